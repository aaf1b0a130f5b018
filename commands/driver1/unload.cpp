// unload: UnloadImage from the command line, with the loaded-image record and
// the debug file name its PE/COFF or TE headers give.

#include "commands/driver1/driver1.h"
#include "strings/driver1_strings.h"
#include "support/handle_info.h"
#include "support/prompt.h"
#include "uefi/device_path_text.h"
#include "uefi/loaded_image.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/print.h"

namespace {

// Unloads the image behind a handle given on the command line. CommandUnload checks the arguments,
// prints the loaded-image record for -v or -verbose, asks for a yes unless -n is given, and then
// calls UnloadImage. The record has to come first, because it reads from the image that the unload
// may remove. Its debug file name comes from ImageDebugPath, which follows the image's own headers
// through ImageReader, where an offset is checked against the image size before it is read.
constexpr ParamTableRow UnloadParams[] = {
    {u"-n", ParamRowFlag}, {u"-v", ParamRowFlag}, {u"-verbose", ParamRowFlag}, {NULL, ParamRowEnd}};

// The index is the EFI_MEMORY_TYPE value, so the order must follow that enumeration: 1 gives
// EfiLoaderCode.
constexpr const CHAR16 *MemoryTypeNames[] = {
    u"EfiReservedMemoryType",  u"EfiLoaderCode",         u"EfiLoaderData",
    u"EfiBootServicesCode",    u"EfiBootServicesData",   u"EfiRuntimeServicesCode",
    u"EfiRuntimeServicesData", u"EfiConventionalMemory", u"EfiUnusableMemory",
    u"EfiACPIReclaimMemory",   u"EfiACPIMemoryNVS",      u"EfiMemoryMappedIO",
    u"EfiMemoryMappedIOPortSpace", u"EfiPalCode",         u"EfiMaxMemoryType",
};

// Header fields the debug-path reader takes.
constexpr UINT16 DosSignature = 0x5A4D;   // "MZ"
constexpr UINT16 TeSignature = 0x5A56;    // "VZ"
constexpr UINT32 PeSignature = 0x00004550;  // "PE\0\0"
constexpr UINT32 TeHeaderSize = 40;
constexpr UINT32 DebugEntrySize = 28;
constexpr UINT32 DebugTypeCodeView = 2;
// CodeView signatures as a little-endian read gives them: the bytes "NB10" become 0x3031424E.
constexpr UINT32 CodeViewNb10 = 0x3031424E;
constexpr UINT32 CodeViewRsds = 0x53445352;
constexpr UINT32 CodeViewMtoc = 0x434F544D;

// Reads of the image, each refused unless it lies wholly inside it.
class ImageReader {
 public:
  ImageReader(const UINT8 *Base, UINT64 Size) : Base_(Base), Size_(Size) {}
  // Subtracting only after Offset is known to be within Size_ avoids the overflow that Offset +
  // Length could have. With 100 bytes, offset 98 and length 4 fail because only 2 remain. Offsets
  // are signed because the TE adjustment can make them negative.
  BOOLEAN Fits(INT64 Offset, UINT64 Length) const {
    return Offset >= 0 && (UINT64)Offset <= Size_ && Length <= Size_ - (UINT64)Offset;
  }
  BOOLEAN Read16(INT64 Offset, UINT16 *Value) const {
    if (!Fits(Offset, 2)) return FALSE;
    const UINT8 *p = Base_ + Offset;
    *Value = (UINT16)(p[0] | p[1] << 8);
    return TRUE;
  }
  BOOLEAN Read32(INT64 Offset, UINT32 *Value) const {
    if (!Fits(Offset, 4)) return FALSE;
    const UINT8 *p = Base_ + Offset;
    *Value = (UINT32)p[0] | (UINT32)p[1] << 8 | (UINT32)p[2] << 16 | (UINT32)p[3] << 24;
    return TRUE;
  }
  // The NUL-terminated text at Offset, or NULL when the image ends first.
  const CHAR8 *Text(INT64 Offset) const {
    // The result points into the image and is not a copy, so it lasts only as long as the image
    // stays loaded.
    if (!Fits(Offset, 1)) return NULL;
    for (UINT64 at = (UINT64)Offset; at < Size_; ++at)
      if (Base_[at] == 0) return reinterpret_cast<const CHAR8 *>(Base_ + Offset);
    return NULL;
  }

 private:
  const UINT8 *Base_;
  UINT64 Size_;
};

}  // namespace

const CHAR8 *ImageDebugPath(const VOID *ImageBase, UINT64 ImageSize) {
  if (ImageBase == NULL) return NULL;
  const ImageReader image(static_cast<const UINT8 *>(ImageBase), ImageSize);
  INT64 header = 0;
  UINT16 value16 = 0;
  UINT32 value32 = 0;
  // Without a DOS header the PE or TE header is looked for at offset 0.
  if (image.Read16(0, &value16) && value16 == DosSignature) {
    if (!image.Read32(0x3C, &value32)) return NULL;
    header = value32 & 0xFFFF;
  }

  INT64 teAdjust = 0, directory = 0;
  UINT32 directorySize = 0;
  if (image.Read16(header, &value16) && value16 == TeSignature) {
    UINT16 stripped = 0;
    UINT32 address = 0;
    if (!image.Read16(header + 6, &stripped) || !image.Read32(header + 0x20, &address) ||
        !image.Read32(header + 0x24, &directorySize) || address == 0)
      return NULL;
    // TE addresses still count the headers that were stripped, while a 40-byte TE header stands in
    // their place. With 512 bytes stripped the adjustment is -472, so address 4096 is found at
    // offset 3624 when header is 0.
    teAdjust = (INT64)TeHeaderSize - stripped;
    directory = header + address + teAdjust;
  } else if (image.Read32(header, &value32) && value32 == PeSignature) {
    UINT16 machine = 0, optionalMagic = 0;
    if (!image.Read16(header + 4, &machine) || !image.Read16(header + 0x18, &optionalMagic)) return NULL;
    // A known machine type decides the layout, and other machines go by the optional header. The
    // 64-bit branch below also wants 0x20B in the header itself, so an x64 image that says 0x10B
    // there gives NULL.
    const UINT16 magic = machine == 0x8664 || machine == 0x200 ? 0x20B : machine == 0x14C ? 0x10B : optionalMagic;
    INT64 countAt = 0, entryAt = 0;
    if (magic == 0x10B) {
      countAt = header + 0x74;
      entryAt = header + 0xA8;
    } else if (optionalMagic == 0x20B) {
      countAt = header + 0x84;
      entryAt = header + 0xB8;
    } else {
      return NULL;
    }
    UINT32 count = 0, address = 0;
    // The debug directory is entry 6, counted from 0, so at least 7 entries must be present. Its
    // place is the count field plus 4 plus 6 entries of 8 bytes: 0x74 + 52 = 0xA8.
    if (!image.Read32(countAt, &count) || count <= 6 || !image.Read32(entryAt, &address) ||
        !image.Read32(entryAt + 4, &directorySize))
      return NULL;
    directory = address;
  } else {
    return NULL;
  }

  // A directory of 56 bytes gives entries at 0 and 28. An entry outside the image ends the search,
  // so a false directorySize cannot keep the loop going; an unusable record only moves it to the
  // next entry.
  for (UINT64 offset = 0; offset < directorySize; offset += DebugEntrySize) {
    const INT64 entry = directory + (INT64)offset;
    UINT32 type = 0, dataSize = 0, rawData = 0;
    if (!image.Read32(entry + 12, &type) || !image.Read32(entry + 16, &dataSize) ||
        !image.Read32(entry + 20, &rawData))
      return NULL;
    if (type != DebugTypeCodeView || dataSize == 0) continue;
    const INT64 record = (INT64)rawData + teAdjust;
    UINT32 signature = 0;
    if (!image.Read32(record, &signature)) continue;
    // The name follows the fixed part of the record: signature and 16-byte identifier for MTOC,
    // the same and a 4-byte age for RSDS, four 4-byte fields for NB10.
    const INT64 name = signature == CodeViewMtoc   ? record + 20
                       : signature == CodeViewRsds ? record + 24
                       : signature == CodeViewNb10 ? record + 16
                                                   : -1;
    if (name < 0) continue;
    if (const CHAR8 *text = image.Text(name)) return text;
  }
  return NULL;
}

namespace {

// The loaded-image record of the handle; EFI_INVALID_PARAMETER without one.
[[nodiscard]] EFI_STATUS UnloadImageInfoDump(EFI_HANDLE Handle) {
  EFI_LOADED_IMAGE_PROTOCOL *image = NULL;
  if (EFI_ERROR(LibBootServices->OpenProtocol(Handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                              reinterpret_cast<VOID **>(&image), LibImageHandle, NULL,
                                              EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_INVALID_PARAMETER;
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *toText = NULL;
  PoolPtr<CHAR16> path;
  if (!EFI_ERROR(LibBootServices->LocateProtocol(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, NULL,
                                                 reinterpret_cast<VOID **>(&toText))) &&
      image->FilePath != NULL)
    path.Reset(toText->ConvertDevicePathToText(image->FilePath, TRUE, TRUE));
  // A type past the table gives NULL instead of a read beyond its end.
  auto typeName = [](UINT32 Type) { return Type < RowCount(MemoryTypeNames) ? MemoryTypeNames[Type] : NULL; };
  // Addresses show their low 32 bits at both widths; the size is 64 bits wide.
  auto low = [](const VOID *Address) { return (UINT32)(UINTN)Address; };
  CommandMessage(Driver1Group, STR_UNLOAD_VERBOSE, HandleNumberOf(Handle), low(Handle), low(image),
                 low(image->ParentHandle), low(image->SystemTable), low(image->DeviceHandle), path.Get(),
                 ImageDebugPath(image->ImageBase, image->ImageSize), low(image->ImageBase), (UINT64)image->ImageSize,
                 typeName((UINT32)image->ImageCodeType), typeName((UINT32)image->ImageDataType));
  // The record's fields are read up to the message above, so the protocol is released only after
  // it.
  Driver1ProtocolDone(Handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID);
  return EFI_SUCCESS;
}

}  // namespace

UINT32 CommandUnload(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Driver1Group, UnloadParams, FALSE, &params, &result)) return result;
  // The handle is positional 1, so exactly two positionals are needed.
  if (params.Count() > 2) {
    CommandMessage(Driver1Group, STR_DRV_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() < 2) {
    CommandMessage(Driver1Group, STR_DRV_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_HANDLE handle = Driver1HandleArg(params.Positional(1));
  if (handle == NULL) return SHELL_INVALID_PARAMETER;
  // Taken while the handle exists, because the result message needs the number after UnloadImage
  // may have removed it.
  const UINTN number = HandleNumberOf(handle);

  // A handle without a loaded image shows no record; UnloadImage then says why.
  if (params.Has(u"-v") || params.Has(u"-verbose")) (void)UnloadImageInfoDump(handle);
  EFI_STATUS status = EFI_SUCCESS;
  BOOLEAN unload = params.Has(u"-n");
  if (!unload) {
    CommandMessage(Driver1Group, STR_UNLOAD_PROMPT, number);
    VOID *answer = NULL;
    status = ShellAskUser(AskUserYesNo, NULL, &answer);
    // Takes ownership of the answer before the status is looked at, so the reply is freed on every
    // path. A failed prompt or any reply but yes leaves the image loaded.
    PoolPtr<AskUserReply> reply(static_cast<AskUserReply *>(answer));
    unload = !EFI_ERROR(status) && reply.Get() != NULL && *reply == AskUserYes;
  }
  if (unload) {
    status = LibBootServices->UnloadImage(handle);
    PoolPtr<CHAR16> word(HiiStringLookup(Driver1StringPackage, STR_UNLOAD_WORD, NULL));
    CommandMessage(Driver1Group, STR_DRV_HANDLE_RESULT, word.Get(), number, status);
  }
  // After a refusal this is still the status of the prompt, so answering no is not an error in
  // itself.
  return Driver1StatusToShell(status);
}
