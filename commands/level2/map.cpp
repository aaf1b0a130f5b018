// map: lists the mapping table, creates a name for a device (by handle number
// or by another of its mappings), deletes names, rebuilds the default names
// and names new file systems.

#include "commands/level2/level2.h"
#include "strings/level2_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/handle_info.h"
#include "support/map.h"
#include "support/number.h"
#include "support/registry.h"
#include "uefi/block_io.h"
#include "uefi/device_path.h"
#include "uefi/file.h"
#include "utility/device_path.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Lists the mappings of devices and changes the mapping table. CommandMap reads the options and
// takes one of three routes: deletion, a rebuild or extension followed by a listing, or a plain
// listing that may first create a name. MapListDevices visits the file system handles, then the
// remaining block devices, and passes each to MapShowDevice, which reads the device's names as one
// list separated by semicolons and prints it if MapNamesPassFilter accepts it. Creation and
// deletion end in the shell's SetMap. Lack of memory travels up as its own status, so a listing
// cut short is not taken for an empty one.
constexpr ParamTableRow MapParams[] = {
    {u"-d", ParamRowValue}, {u"-r", ParamRowFlag}, {u"-v", ParamRowFlag}, {u"-c", ParamRowFlag},
    {u"-f", ParamRowFlag},  {u"-u", ParamRowFlag}, {u"-t", ParamRowValue}, {u"-sfo", ParamRowFlag},
    {NULL, ParamRowEnd}};

// Turns the type typed after -t into a wildcard pattern. The pattern is held against names already
// trimmed of trailing digits and colon, so "hd*" meets "HD0a1:" as "HD0a".
struct TypePatternRow {
  const CHAR16 *Prefix;  // the first two characters of a type, compared exactly
  const CHAR16 *Pattern;
};

constexpr TypePatternRow TypePatterns[] = {{u"cd", u"cd*"}, {u"hd", u"hd*"}, {u"fp", u"fp*"}};

// The patterns a consistent name is recognised by (names trimmed of their numbers).
constexpr const CHAR16 *ConsistentPatterns[] = {u"HD*", u"CD*", u"F*", u"FP*"};
constexpr const CHAR16 *DefaultNames[] = {u"FS", u"BLK"};

// The handles carrying Guid, in the firmware's order. EFI_OUT_OF_RESOURCES
// when the buffer cannot be had; EFI_NOT_FOUND for none.
[[nodiscard]] EFI_STATUS HandlesByProtocol(const EFI_GUID *Guid, EFI_HANDLE **Handles, UINTN *Count) {
  *Handles = NULL;
  *Count = 0;
  // The size is asked for without a buffer, so EFI_BUFFER_TOO_SMALL is the good answer here. A
  // success with no room given means there is nothing to return and becomes EFI_NOT_FOUND.
  UINTN size = 0;
  EFI_STATUS status = LibBootServices->LocateHandle(ByProtocol, Guid, NULL, &size, NULL);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  auto *handles = static_cast<EFI_HANDLE *>(PoolAlloc(size));
  if (handles == NULL) return EFI_OUT_OF_RESOURCES;
  // This call can still fail, for instance when handles were added since the size was taken. The
  // outputs then keep their NULL and 0; on success the caller frees *Handles.
  status = LibBootServices->LocateHandle(ByProtocol, Guid, NULL, &size, handles);
  if (EFI_ERROR(status)) {
    PoolRelease(handles);
    return status;
  }
  *Handles = handles;
  *Count = size / sizeof(EFI_HANDLE);
  return EFI_SUCCESS;
}

BOOLEAN EndsWithColon(const CHAR16 *Text) {
  UINTN length = WStrLength(Text);
  return length > 0 && Text[length - 1] == u':';
}

// Case-insensitive wild-card match; a plain case-insensitive compare
// without the collation protocol.
BOOLEAN WildCardMatch(const CHAR16 *Text, const CHAR16 *Pattern) {
  if (CollationProtocol != NULL) return CollationProtocol->MetaiMatch(CollationProtocol, Text, Pattern);
  return RegistryNameCompare(Text, Pattern) == 0;
}

// A pool copy of Name with ":" appended when missing; NULL without memory.
// Characters of a mapping name compared on the stack (longer ones take pool).
constexpr UINTN MapNameCompareChars = 64;

CHAR16 *MapNameWithColon(const CHAR16 *Name) {
  UINTN length = WStrLength(Name);
  // Two extra characters hold the colon and the terminator: "fs0" has length 3 and gets 5. The
  // cleared memory supplies the terminator.
  auto *copy = static_cast<CHAR16 *>(PoolAllocCleared((length + 2) * sizeof(CHAR16)));
  if (copy == NULL) return NULL;
  WStrCopy(copy, Name);
  if (!EndsWithColon(copy)) copy[length] = u':';
  return copy;
}

// A new name: at least one letter or digit, then at most one ":".
BOOLEAN MapNameAcceptable(const CHAR16 *Name) {
  // One trailing colon is left out of the check: "fs0:" is tested as "fs0", ":" comes to length 0
  // and is refused, and "a::" is refused for the colon still among its 2 characters.
  UINTN length = WStrLength(Name);
  if (EndsWithColon(Name)) --length;
  return length > 0 && MapNameIsAlnum(Name, length);
}

// Shell status codes have the numbers of the matching EFI errors without the error bit; EFIERR
// sets that bit so the value can be printed as an EFI status.
[[nodiscard]] EFI_STATUS ShellStatusAsEfi(UINT32 Status) { return EFIERR((UINTN)Status); }

// Creates the mapping Name for Target; prints the failure's message.
[[nodiscard]] UINT32 MapCreate(const CHAR16 *Name, const CHAR16 *Target) {
  // A Target that reads as a hexadecimal number is tried as a handle first, so "1F" means handle
  // 31. If that gives no handle, Target has to be a mapping name, recognised by its closing colon.
  EFI_HANDLE handle = NULL;
  UINT64 number = 0;
  // Handle numbers are shown and read in hexadecimal everywhere.
  if (Target[0] != 0 && ShellScanNumberCheck(Target, TRUE, FALSE) &&
      !EFI_ERROR(ShellScanNumber(Target, &number, TRUE, FALSE)) && number <= (UINT64)(UINTN)-1)
    handle = HandleWithNumber((UINTN)number);
  if (handle == NULL && !EndsWithColon(Target)) {
    CommandMessage(Level2Group, STR_L2_ARG_INCORRECT, Target);
    return SHELL_INVALID_PARAMETER;
  }
  if (!MapNameAcceptable(Name)) {
    CommandMessage(Level2Group, STR_L2_ARG_INCORRECT, Name);
    CommandMessage(Level2Group, STR_L2_INCORRECT_PARAM);
    return SHELL_INVALID_PARAMETER;
  }
  UINT32 result = handle != NULL ? MapCreateFromHandle(handle, Name) : MapCreateFromMapping(Target, Name);
  if (result == SHELL_SUCCESS) return result;
  if (result == SHELL_DEVICE_ERROR)
    CommandMessage(Level2Group, STR_MAP_NO_TARGET, Target);
  else if (result == SHELL_INVALID_PARAMETER)
    CommandMessage(Level2Group, STR_L2_INCORRECT_PARAM);
  else
    CommandMessage(Level2Group, STR_L2_ERROR_STATUS, ShellStatusAsEfi(result));
  return result;
}

// "Not found" at the row of the header just printed.
VOID NothingShownReport(const CHAR16 *Sname) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  INT32 column = out->Mode->CursorColumn, row = out->Mode->CursorRow - 1;
  if (row < 0) column = row = -1;
  // Best effort, as every group message (CommandMessage).
  if (Sname != NULL)
    (void)StdOutPrintHiiAt(column, row, NULL, STR_MAP_NOT_FOUND, Level2StringPackage, Sname);
  else
    (void)StdOutPrintHiiAt(column, row, NULL, STR_MAP_NONE, Level2StringPackage);
}

}  // namespace

// Stops at Count or at the terminator, whichever comes first. Nothing to check counts as a pass,
// so a caller that must refuse an empty name tests the length itself, as MapNameAcceptable does.
BOOLEAN MapNameIsAlnum(const CHAR16 *Text, UINTN Count) {
  for (UINTN i = 0; i < Count && Text[i] != 0; ++i) {
    CHAR16 c = Text[i];
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) return FALSE;
  }
  return TRUE;
}

// Returns at the first element that matches; empty elements are skipped. With Match given, the
// caller receives a pool copy to free, in trimmed form if Trim is set. With WildCard off the
// comparison is exact, case included. FALSE can also mean that a copy could not be allocated.
BOOLEAN NameListMatch(const CHAR16 *List, const CHAR16 *Pattern, CHAR16 **Match, BOOLEAN WildCard, BOOLEAN Trim,
                      CHAR16 Separator) {
  if (List == NULL) return FALSE;
  const CHAR16 *element = List;
  while (*element != 0) {
    while (*element == Separator) ++element;
    if (*element == 0) break;
    UINTN length = 0;
    while (element[length] != 0 && element[length] != Separator) ++length;
    // A name only compared is copied to the stack: a compare that needs no
    // memory cannot miss a name for want of it.
    CHAR16 local[MapNameCompareChars];
    // At most 63 characters plus the terminator fit the stack buffer. A copy handed out through
    // Match must outlive the loop, so it comes from the pool whatever its length.
    const BOOLEAN onStack = Match == NULL && length < MapNameCompareChars;
    auto *copy = onStack ? local : static_cast<CHAR16 *>(PoolAllocCleared((length + 1) * sizeof(CHAR16)));
    if (copy == NULL) return FALSE;
    for (UINTN i = 0; i < length; ++i) copy[i] = element[i];
    copy[length] = 0;
    // Digits and colons are cut from the end until another character turns up: "FS0:" becomes
    // "FS", but "HD0a1:" stops at "HD0a".
    if (Trim) {
      UINTN end = length;
      while (end > 0 && ((copy[end - 1] >= u'0' && copy[end - 1] <= u'9') || copy[end - 1] == u':')) copy[--end] = 0;
    }
    BOOLEAN matched = WildCard ? WildCardMatch(copy, Pattern) : WStrCompare(copy, Pattern) == 0;
    if (matched) {
      if (Match != NULL)
        *Match = copy;
      else if (!onStack)
        PoolRelease(copy);
      return TRUE;
    }
    if (!onStack) PoolRelease(copy);
    element += length;
  }
  return FALSE;
}

// The filters are alternatives: a device passes as soon as one of them accepts one of its names,
// and with none of them set it is turned down.
BOOLEAN MapNamesPassFilter(const CHAR16 *Names, const CHAR16 *Sname, const CHAR16 *TypePattern, BOOLEAN Normal,
                           BOOLEAN Consist) {
  if (Sname != NULL) {
    // On the stack, as in NameListMatch, when it fits.
    CHAR16 local[MapNameCompareChars];
    const UINTN length = WStrLength(Sname);
    PoolPtr<CHAR16> pooled;
    const CHAR16 *pattern = local;
    // The test counts the colon that may be added: 62 characters, the colon and the terminator
    // fill the 64 exactly. The colon matters because names are compared untrimmed here, so "fs0"
    // has to become "fs0:" to fit "FS0:".
    if (length + 1 < MapNameCompareChars) {
      WStrCopy(local, Sname);
      if (!EndsWithColon(local)) {
        local[length] = u':';
        local[length + 1] = 0;
      }
    } else {
      pooled.Reset(MapNameWithColon(Sname));
      pattern = pooled.Get();
    }
    if (pattern != NULL && NameListMatch(Names, pattern, NULL, TRUE, FALSE, u';')) return TRUE;
  }
  if (Consist)
    for (const CHAR16 *pattern : ConsistentPatterns)
      if (NameListMatch(Names, pattern, NULL, TRUE, TRUE, u';')) return TRUE;
  if (Normal)
    for (const CHAR16 *name : DefaultNames)
      if (NameListMatch(Names, name, NULL, FALSE, TRUE, u';')) return TRUE;
  return TypePattern != NULL && NameListMatch(Names, TypePattern, NULL, TRUE, TRUE, u';');
}

// The first node that identifies the medium ends the walk; a path without one gives the "unknown"
// string. The caller frees the result.
CHAR16 *MediaTypeNameOf(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  EFI_STRING_ID id = STR_MAP_MEDIA_UNKNOWN;
  for (const EFI_DEVICE_PATH_PROTOCOL *node = DevicePath; node != NULL && !DpNodeIsAnyEnd(node);
       node = DpNodeAfter(node)) {
    if (DpNodeType(node) == MEDIA_DEVICE_PATH && DpNodeSubType(node) == 1) {
      id = STR_MAP_MEDIA_HARDDISK;
      break;
    }
    if (DpNodeType(node) == MEDIA_DEVICE_PATH && DpNodeSubType(node) == 2) {
      id = STR_MAP_MEDIA_CDROM;
      break;
    }
    if (DpNodeType(node) == ACPI_DEVICE_PATH && DpNodeSize(node) >= 8) {
      // Put together byte by byte, lowest first, because device path nodes need not be aligned.
      // Four bytes ending in 04 06 give the upper half 0x0604 tested below.
      UINT32 hid = 0;
      const UINT8 *bytes = reinterpret_cast<const UINT8 *>(node) + 4;
      for (UINTN i = 0; i < 4; ++i) hid |= (UINT32)bytes[i] << (8 * i);
      if ((hid >> 16) == 0x0604) {
        id = STR_MAP_MEDIA_FLOPPY;
        break;
      }
    }
    // A node shorter than its own header cannot lead to the next one; with a size of 0 the walk
    // would stay on it for ever.
    if (DpNodeSize(node) < 4) break;
  }
  return HiiStringLookup(Level2StringPackage, id, NULL);
}

// The first messaging node settles the answer, whatever follows it: subtype 2 (SCSI) or 5 (USB)
// counts as removable, another does not. Without such a node the result is FALSE.
BOOLEAN MediaIsRemovable(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  for (const EFI_DEVICE_PATH_PROTOCOL *node = DevicePath; node != NULL && !DpNodeIsAnyEnd(node);
       node = DpNodeAfter(node)) {
    if (DpNodeType(node) == MESSAGING_DEVICE_PATH) return DpNodeSubType(node) == 2 || DpNodeSubType(node) == 5;
    if (DpNodeSize(node) < 4) break;
  }
  return FALSE;
}

namespace {

// A listing cut short for want of memory.
[[nodiscard]] UINT32 MapNoMemory() {
  CommandMessage(Level2Group, STR_L2_NO_MEMORY);
  return SHELL_OUT_OF_RESOURCES;
}

}  // namespace

// EFI_NOT_FOUND stands for a device without a path, without names or filtered out, and callers
// pass over it. EFI_OUT_OF_RESOURCES ends the listing and can come after the device's main line
// has been printed.
[[nodiscard]] EFI_STATUS MapShowDevice(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *TypePattern, BOOLEAN Sfo,
                         const CHAR16 *Sname, EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *path = DpInstalledOn(Handle);
  if (path == NULL) return EFI_NOT_FOUND;
  // GetMapFromDevicePath moves the pointer it is given, so it works on a copy and path still names
  // the whole device path below.
  EFI_DEVICE_PATH_PROTOCOL *cursor = path;
  // Reset first, so that an EFI_OUT_OF_RESOURCES found after the call stems from this read and not
  // an earlier one.
  EnvReadStatus = EFI_NOT_FOUND;
  const CHAR16 *names = ShellBinding.Shell->GetMapFromDevicePath(&cursor);
  // A device whose names could not be read is not one without names.
  if (names == NULL && EnvReadStatus == EFI_OUT_OF_RESOURCES) return EnvReadStatus;
  if (names == NULL || !MapNamesPassFilter(names, Sname, TypePattern, Normal, Consist)) return EFI_NOT_FOUND;

  // The first name is shown apart from the rest: "FS0:;HD0a1:" gives first "FS0:" and others
  // "HD0a1:".
  UINTN firstLength = 0;
  while (names[firstLength] != 0 && names[firstLength] != u';') ++firstLength;
  PoolPtr<CHAR16> first(static_cast<CHAR16 *>(PoolAllocCleared((firstLength + 1) * sizeof(CHAR16))));
  if (!first) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < firstLength; ++i) first[i] = names[i];
  const CHAR16 *others = names[firstLength] == u';' ? names + firstLength + 1 : u"";
  PoolPtr<CHAR16> text(PathToTextProtocol != NULL ? PathToTextProtocol->ConvertDevicePathToText(path, TRUE, FALSE)
                                                  : NULL);
  if (PathToTextProtocol != NULL && !text) return EFI_OUT_OF_RESOURCES;
  const CHAR16 *pathText = text ? text.Get() : u"";

  if (Sfo) {
    CommandMessage(Level2Group, STR_MAP_SFO_ENTRY, first.Get(), pathText, others);
    return EFI_SUCCESS;
  }
  CommandMessage(Level2Group, STR_MAP_ENTRY, first.Get(), others, pathText);
  if (Verbose && TypePattern == NULL) {
    PoolPtr<CHAR16> media(MediaTypeNameOf(path));
    PoolPtr<CHAR16> removable(
        HiiStringLookup(Level2StringPackage, MediaIsRemovable(path) ? STR_MAP_YES : STR_MAP_NO, NULL));
    // The strings are the group's own: only memory keeps one from being found.
    if (!media || !removable) return EFI_OUT_OF_RESOURCES;
    CommandMessage(Level2Group, STR_MAP_VERBOSE, (UINT32)HandleNumberOf(Handle), media ? media.Get() : u"",
                   removable ? removable.Get() : u"", ShellCwdGet(first.Get()));
  }
  return EFI_SUCCESS;
}

[[nodiscard]] UINT32 MapListDevices(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *Type, BOOLEAN Sfo,
                      const CHAR16 *Sname, BOOLEAN Header) {
  const CHAR16 *typePattern = NULL;
  if (Type != NULL) {
    // Two characters are compared, so "hd" and "hd1" both pick "hd*", while "HD" picks nothing and
    // is refused.
    for (const TypePatternRow &row : TypePatterns)
      if (WStrCompareN(Type, row.Prefix, 2) == 0) typePattern = row.Pattern;
    if (typePattern == NULL) {
      CommandMessage(Level2Group, STR_L2_ARG_INCORRECT, Type);
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (Header) {
    if (Sfo)
      CommandMessage(Level2Group, STR_L2_SFO_HEADER, u"map");
    else
      CommandMessage(Level2Group, STR_MAP_HEADER);
  }

  BOOLEAN shown = FALSE;
  EFI_HANDLE *handles = NULL;
  UINTN count = 0;
  EFI_STATUS status = HandlesByProtocol(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &handles, &count);
  if (status == EFI_OUT_OF_RESOURCES) return SHELL_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < count && status != EFI_OUT_OF_RESOURCES; ++i) {
    status = MapShowDevice(Verbose, Consist, Normal, typePattern, Sfo, Sname, handles[i]);
    if (!EFI_ERROR(status)) shown = TRUE;
  }
  if (handles != NULL) PoolRelease(handles);
  if (status == EFI_OUT_OF_RESOURCES) return MapNoMemory();

  status = HandlesByProtocol(&EFI_BLOCK_IO_PROTOCOL_GUID, &handles, &count);
  if (status == EFI_OUT_OF_RESOURCES) return SHELL_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < count; ++i) {
    // A block device that also carries a file system was visited in the first pass and would be
    // listed twice.
    if (!EFI_ERROR(LibBootServices->OpenProtocol(handles[i], &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, NULL,
                                                 LibImageHandle, NULL, EFI_OPEN_PROTOCOL_TEST_PROTOCOL)))
      continue;
    status = MapShowDevice(Verbose, Consist, Normal, typePattern, Sfo, Sname, handles[i]);
    if (status == EFI_OUT_OF_RESOURCES) break;
    if (!EFI_ERROR(status)) shown = TRUE;
  }
  if (handles != NULL) PoolRelease(handles);
  if (status == EFI_OUT_OF_RESOURCES) return MapNoMemory();

  if (!shown) NothingShownReport(Sname);
  return SHELL_SUCCESS;
}

// Runs one listing for each type: "hd,cd" gives a pass for "hd" with the header and one for "cd"
// without it. A refused type does not stop the later ones, and the first failure is returned.
[[nodiscard]] UINT32 MapListByTypes(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *Types, BOOLEAN Sfo,
                      const CHAR16 *Sname) {
  if (Types == NULL) return MapListDevices(Verbose, Consist, Normal, NULL, Sfo, Sname, TRUE);
  UINT32 result = SHELL_SUCCESS;
  BOOLEAN header = TRUE;
  for (const CHAR16 *piece = Types; *piece != 0;) {
    UINTN length = 0;
    while (piece[length] != 0 && piece[length] != u',') ++length;
    // An empty piece ends the walk, so "hd,,cd" lists just "hd".
    if (length == 0) break;
    PoolPtr<CHAR16> type(static_cast<CHAR16 *>(PoolAllocCleared((length + 1) * sizeof(CHAR16))));
    if (!type) return SHELL_OUT_OF_RESOURCES;
    for (UINTN i = 0; i < length; ++i) type[i] = piece[i];
    UINT32 status = MapListDevices(Verbose, Consist, Normal, type.Get(), Sfo, Sname, header);
    if (result == SHELL_SUCCESS) result = status;
    header = FALSE;
    piece += length;
    if (*piece == u',') ++piece;
  }
  return result;
}

// Removes the first name on the device that matches, so one call takes at most one name from it.
// Sname is used as typed, with no colon added.
[[nodiscard]] EFI_STATUS MapDeleteOnHandle(const CHAR16 *Sname, EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *path = DpInstalledOn(Handle);
  if (path == NULL) return EFI_NOT_FOUND;
  EFI_DEVICE_PATH_PROTOCOL *cursor = path;
  const CHAR16 *names = ShellBinding.Shell->GetMapFromDevicePath(&cursor);
  CHAR16 *match = NULL;
  if (names == NULL || !NameListMatch(names, Sname, &match, TRUE, FALSE, u';')) return EFI_NOT_FOUND;
  EFI_STATUS status = ShellBinding.Shell->SetMap(NULL, match);
  PoolRelease(match);
  return status;
}

// Visits each handle with a device path, so a wildcard can delete names on several devices. One
// deletion is enough for success; failures on single handles are not reported one by one.
[[nodiscard]] EFI_STATUS MapDelete(const CHAR16 *Sname) {
  EFI_HANDLE *handles = NULL;
  UINTN count = 0;
  EFI_STATUS status = HandlesByProtocol(&EFI_DEVICE_PATH_PROTOCOL_GUID, &handles, &count);
  if (status == EFI_NOT_FOUND) return EFI_NOT_FOUND;
  if (EFI_ERROR(status)) return status;
  BOOLEAN deleted = FALSE;
  for (UINTN i = 0; i < count; ++i)
    if (!EFI_ERROR(MapDeleteOnHandle(Sname, handles[i]))) deleted = TRUE;
  PoolRelease(handles);
  return deleted ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Checks the name itself, as it can be called without MapCreate. An empty Name would become ":"
// and pass the check on its 0 characters, so callers must refuse it first.
[[nodiscard]] UINT32 MapCreateFromHandle(EFI_HANDLE Handle, const CHAR16 *Name) {
  PoolPtr<CHAR16> name(MapNameWithColon(Name));
  if (!name) return SHELL_OUT_OF_RESOURCES;
  if (!MapNameIsAlnum(name.Get(), WStrLength(name.Get()) - 1)) return SHELL_INVALID_PARAMETER;
  EFI_DEVICE_PATH_PROTOCOL *path = NULL;
  if (EFI_ERROR(LibBootServices->OpenProtocol(Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<VOID **>(&path),
                                              LibImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      path == NULL)
    return SHELL_DEVICE_ERROR;
  if (EFI_ERROR(ShellBinding.Shell->SetMap(path, name.Get()))) return SHELL_DEVICE_ERROR;
  return SHELL_SUCCESS;
}

[[nodiscard]] UINT32 MapCreateFromMapping(const CHAR16 *Target, const CHAR16 *Name) {
  PoolPtr<CHAR16> name(MapNameWithColon(Name));
  if (!name) return SHELL_OUT_OF_RESOURCES;
  if (!MapNameIsAlnum(name.Get(), WStrLength(name.Get()) - 1)) return SHELL_INVALID_PARAMETER;
  const EFI_DEVICE_PATH_PROTOCOL *path = ShellBinding.Shell->GetDevicePathFromMap(Target);
  if (path == NULL) return SHELL_INVALID_PARAMETER;
  if (EFI_ERROR(ShellBinding.Shell->SetMap(path, name.Get()))) return SHELL_DEVICE_ERROR;
  return SHELL_SUCCESS;
}

// -d is settled first and conflicts with the other options except -sfo. The rebuilding and
// filtering options come next and end in a listing, so a first argument beside them is a filter
// and a second is not used; a mapping is created when none of these options is given.
[[nodiscard]] UINT32 CommandMap(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level2Group, MapParams, FALSE, &params, &result)) return result;
  if (params.Has(u"-?")) return SHELL_SUCCESS;
  if (params.Count() > 3) {
    CommandMessage(Level2Group, STR_L2_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *sname = params.Positional(1);
  const CHAR16 *target = params.Positional(2);
  BOOLEAN verbose = params.Has(u"-v"), consist = params.Has(u"-c"), normal = params.Has(u"-f");
  BOOLEAN rebuild = params.Has(u"-r"), addMissing = params.Has(u"-u"), typed = params.Has(u"-t");
  BOOLEAN sfo = params.Has(u"-sfo");

  if (params.Has(u"-d")) {
    if (rebuild || verbose || consist || normal || addMissing || typed) {
      CommandMessage(Level2Group, STR_L2_CONFLICT);
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *name = params.Value(u"-d");
    if (name == NULL) {
      CommandMessage(Level2Group, STR_L2_TOO_FEW);
      return SHELL_INVALID_PARAMETER;
    }
    EFI_STATUS status = MapDelete(name);
    if (status == EFI_SUCCESS) return SHELL_SUCCESS;
    if (status == EFI_NOT_FOUND) {
      CommandMessage(Level2Group, STR_MAP_NOT_FOUND, name);
      return SHELL_INVALID_PARAMETER;
    }
    CommandMessage(Level2Group, STR_L2_ERROR_STATUS, status);
    return SHELL_UNSUPPORTED;
  }

  if (rebuild || consist || normal || addMissing || typed) {
    EFI_STATUS status = EFI_SUCCESS;
    // Rebuilding comes first so that -u adds names to the fresh table; a failed rebuild skips the
    // adding.
    if (rebuild) status = MapTableRebuild();
    if (!EFI_ERROR(status) && addMissing) status = MapAddMissing();
    if (EFI_ERROR(status)) {
      CommandMessage(Level2Group, STR_L2_ERROR_STATUS, status);
      return SHELL_UNSUPPORTED;
    }
    const CHAR16 *types = params.Value(u"-t");
    if (!consist && !normal && types == NULL) return MapListDevices(verbose, TRUE, TRUE, NULL, sfo, sname, TRUE);
    return MapListByTypes(verbose, consist, normal, types, sfo, sname);
  }

  // With the arguments "data 1F" this names handle 31 "data:", then falls through to list that
  // name.
  if (sname != NULL && target != NULL) {
    result = MapCreate(sname, target);
    if (result != SHELL_SUCCESS) return result;
  }
  if (sname != NULL) return MapListDevices(FALSE, FALSE, FALSE, NULL, sfo, sname, TRUE);
  return MapListDevices(verbose, TRUE, TRUE, NULL, sfo, NULL, TRUE);
}
