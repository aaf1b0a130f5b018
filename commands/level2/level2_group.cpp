// The level-2 command group: its string package, commands and built-in
// aliases, the frame its handlers share and the helpers several of them use.

#include "commands/level2/level2.h"
#include "strings/level2_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/path.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/pool.h"
#include "utility/string.h"

EFI_HII_HANDLE Level2StringPackage = NULL;

namespace {

constexpr CommandGroupRow Level2Commands[] = {
    {u"attrib", CommandAttrib, TRUE, STR_HELP_ATTRIB}, {u"cd", CommandCd, TRUE, STR_HELP_CD},
    {u"cp", CommandCp, TRUE, STR_HELP_CP},             {u"load", CommandLoad, TRUE, STR_HELP_LOAD},
    {u"map", CommandMap, TRUE, STR_HELP_MAP},          {u"mkdir", CommandMkdir, TRUE, STR_HELP_MKDIR},
    {u"mv", CommandMv, TRUE, STR_HELP_MV},             {u"parse", CommandParse, TRUE, STR_HELP_PARSE},
    {u"reset", CommandReset, TRUE, STR_HELP_RESET},    {u"set", CommandSet, TRUE, STR_HELP_SET},
    {u"ls", CommandLs, TRUE, STR_HELP_LS},             {u"rm", CommandRm, TRUE, STR_HELP_RM},
    {u"vol", CommandVol, TRUE, STR_HELP_VOL},
};

// The clock commands keep their own names up to level 3 (at that level as
// their minimum); above it they become prefixed ones from level 2 on.
constexpr BOOLEAN Level2ClockNamesOwn = ShellSupportLevel <= 3;
constexpr UINT32 Level2ClockMinLevel = Level2ClockNamesOwn ? ShellSupportLevel : 2;

constexpr CommandGroupRow Level2ClockCommands[] = {
    {Level2ClockNamesOwn ? u"date" : u"l2date", CommandDate, TRUE, STR_HELP_DATE},
    {Level2ClockNamesOwn ? u"time" : u"l2time", CommandTime, TRUE, STR_HELP_TIME},
    {Level2ClockNamesOwn ? u"timezone" : u"l2timezone", CommandTimezone, TRUE, STR_HELP_TIMEZONE},
};

struct BuiltInAliasPair {
  const CHAR16 *Command;
  const CHAR16 *Alias;
};

constexpr BuiltInAliasPair Level2Aliases[] = {
    {u"rm", u"del"},     {u"ls", u"dir"},     {u"cp", u"copy"}, {u"mkdir", u"md"},
    {u"cd ..", u"cd.."}, {u"cd \\", u"cd\\"}, {u"mv", u"ren"},
};

}  // namespace

const CHAR16 *Level2HelpFileName() { return u"ShellCommands"; }

EFI_STATUS Level2CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  if (ShellSupportLevel < 2) return EFI_SUCCESS;
  EFI_STATUS status =
      CommandGroupPackageAdd(&Level2PackageGuid, ImageHandle, Level2StringPackageData, &Level2StringPackage);
  if (EFI_ERROR(status)) return status;
  // Out of memory fails the group, and so the shell's start: a shell without
  // "set" runs a script loop that waits on it for ever (tests/oom/cases/flow.nsh).
  status = CommandGroupCommandsAdd(Level2Commands, sizeof(Level2Commands) / sizeof(Level2Commands[0]),
                                   Level2HelpFileName, 2, Level2StringPackage);
  for (const BuiltInAliasPair &pair : Level2Aliases)
    if (AliasAdd(pair.Command, pair.Alias) == EFI_OUT_OF_RESOURCES) status = EFI_OUT_OF_RESOURCES;
  EFI_STATUS clock =
      CommandGroupCommandsAdd(Level2ClockCommands, sizeof(Level2ClockCommands) / sizeof(Level2ClockCommands[0]),
                              Level2HelpFileName, Level2ClockMinLevel, Level2StringPackage);
  return EFI_ERROR(status) ? status : clock;
}

EFI_STATUS Level2CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return CommandGroupPackageRemove(&Level2StringPackage);
}

// --- Frame -----------------------------------------------------------------------

BOOLEAN Level2Start(const ParamTableRow *Table, BOOLEAN EnsureProtocols, BOOLEAN AllowNumbers, CommandParams *Params,
                    UINT32 *Result) {
  (void)ShellSupportEnsureBound();
  if (EnsureProtocols) (void)CommandRegistryEnsureProtocols();
  return CommandParamParse(Table, AllowNumbers, Level2StringPackage, STR_L2_ARG_INCORRECT, SHELL_OUT_OF_RESOURCES,
                           Params, Result);
}

// --- Shared helpers ----------------------------------------------------------------

CHAR16 *PathMakeAbsolute(const CHAR16 *Path) {
  CHAR16 *result = NULL;
  UINTN size = 0;
  BOOLEAN hasColon = FALSE;
  for (const CHAR16 *c = Path; *c != 0; ++c)
    if (*c == u':') hasColon = TRUE;
  if (!hasColon) {
    const CHAR16 *cwd = ShellBinding.Shell != NULL ? ShellBinding.Shell->GetCurDir(NULL) : NULL;
    if (cwd != NULL) {
      if (WStrGrowAppend(&result, &size, cwd, 0) == NULL) return NULL;
      if (Path[0] == u'\\') {
        while (PathToParent(result)) {
        }
        ++Path;
      }
    }
  }
  if (WStrGrowAppend(&result, &size, Path, 0) == NULL) {
    if (result != NULL) PoolRelease(result);
    return NULL;
  }
  if (result == NULL) {
    // An empty path without a current directory.
    result = static_cast<CHAR16 *>(PoolAllocCleared(sizeof(CHAR16)));
    if (result == NULL) return NULL;
  }
  PathNormalize(result);
  UINTN length = WStrLength(result);
  while (length > 0 && result[length - 1] == u'*') result[--length] = 0;
  return result;
}

EFI_STATUS PathParentsVerify(const CHAR16 *Path) {
  PoolPtr<CHAR16> parent(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Path), Path)));
  if (!parent) return EFI_OUT_OF_RESOURCES;
  UINTN length = WStrLength(parent.Get());
  while (length > 0 && parent[length - 1] != u'\\') parent[--length] = 0;
  if (length > 0) parent[--length] = 0;
  if (length == 0) return EFI_SUCCESS;

  EFI_STATUS status = PathParentsVerify(parent.Get());
  if (!EFI_ERROR(status) && parent[length - 1] != u':') {
    SHELL_FILE_HANDLE handle = NULL;
    status = ShellHandleOpen(parent.Get(), &handle, EFI_FILE_MODE_READ, 0);
    if (!EFI_ERROR(status) && handle != NULL) (void)ShellHandleClose(&handle);
  }
  return status;
}

CHAR16 *WStrFirstMismatchNoCase(const CHAR16 *A, const CHAR16 *B, UINTN Count) {
  for (UINTN i = 0; i < Count; ++i)
    if (WCharUpper(A[i]) != WCharUpper(B[i])) return const_cast<CHAR16 *>(&A[i]);
  return NULL;
}

BOOLEAN DigitGroupsCheck(const CHAR16 *Text, CHAR16 Separator, UINTN MinSeparators, UINTN MaxSeparators,
                         BOOLEAN AllowMinus) {
  if (AllowMinus && *Text == u'-') ++Text;
  if (*Text < u'0' || *Text > u'9') return FALSE;
  UINTN separators = 0;
  for (++Text; *Text != 0; ++Text) {
    if (*Text == Separator) {
      if (++separators > MaxSeparators) return FALSE;
    } else if (*Text < u'0' || *Text > u'9') {
      return FALSE;
    }
  }
  return separators >= MinSeparators;
}

const CHAR16 *DigitGroupRead(const CHAR16 *Text, CHAR16 Separator, UINT32 *Value, BOOLEAN *Present) {
  UINT64 value = 0;
  *Present = FALSE;
  for (; *Text >= u'0' && *Text <= u'9'; ++Text) {
    *Present = TRUE;
    value = value * 10 + (UINT64)(*Text - u'0');
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
  }
  *Value = (UINT32)value;
  if (*Text == Separator) ++Text;
  return Text;
}

EFI_FILE_SYSTEM_INFO *VolumeInfoRead(EFI_FILE_PROTOCOL *File, UINTN *Capacity, EFI_STATUS *Status) {
  UINTN size = 0;
  *Status = File->GetInfo(File, &EFI_FILE_SYSTEM_INFO_ID, &size, NULL);
  if (*Status != EFI_BUFFER_TOO_SMALL || size == 0) {
    if (!EFI_ERROR(*Status) || *Status == EFI_BUFFER_TOO_SMALL) *Status = EFI_DEVICE_ERROR;
    return NULL;
  }
  UINTN capacity = (size > SIZE_OF_EFI_FILE_SYSTEM_INFO ? size : SIZE_OF_EFI_FILE_SYSTEM_INFO);
  capacity = (capacity + 1) / sizeof(CHAR16) * sizeof(CHAR16) + sizeof(CHAR16);
  auto *info = static_cast<EFI_FILE_SYSTEM_INFO *>(PoolAllocCleared(capacity));
  if (info == NULL) {
    *Status = EFI_OUT_OF_RESOURCES;
    return NULL;
  }
  *Status = File->GetInfo(File, &EFI_FILE_SYSTEM_INFO_ID, &size, info);
  if (EFI_ERROR(*Status)) {
    PoolRelease(info);
    return NULL;
  }
  if (size <= SIZE_OF_EFI_FILE_SYSTEM_INFO) info->VolumeLabel[0] = 0;
  *Capacity = capacity;
  return info;
}

EFI_STATUS Level2ClockRead(EFI_TIME *Time) {
  EFI_STATUS status = LibRuntimeServices->GetTime(Time, NULL);
  if (EFI_ERROR(status)) Level2Message(STR_L2_UEFI_WARNING, u"gRT->GetTime", status);
  return status;
}
