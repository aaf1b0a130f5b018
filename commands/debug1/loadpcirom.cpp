// loadpcirom: loads and starts the UEFI driver images of PCI option-ROM
// files, then connects every top-level device (unless -nc).

#include "commands/debug1/loadpcirom.h"
#include "strings/debug1_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/handle_info.h"
#include "support/shell_status.h"
#include "uefi/decompress.h"
#include "uefi/pci.h"
#include "utility/device_path.h"
#include "utility/file.h"
#include "utility/library.h"
#include "utility/list.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"

namespace {

constexpr ParamTableRow LoadPciRomParams[] = {{u"-nc", ParamRowFlag}, {NULL, ParamRowEnd}};

constexpr UINTN RomUnit = 512;
constexpr UINT16 EfiSubsystemBootDriver = 11;
constexpr UINT16 EfiSubsystemRuntimeDriver = 12;
// The name of one image, "FILE[i]"; longer names are cut.
constexpr UINTN ImageNameBytes = 560;

// CTRL-C during one command; checking consumes the signal, so it is remembered.
class BreakWatch {
 public:
  BOOLEAN Requested() {
    if (!Seen_) Seen_ = ShellBreakRequested();
    return Seen_;
  }

 private:
  BOOLEAN Seen_ = FALSE;
};

// Little-endian fields of the ROM, read only after their bounds were checked.
UINT16 Field16(const UINT8 *At) { return (UINT16)(At[0] | (At[1] << 8)); }
UINT32 Field32(const UINT8 *At) { return (UINT32)Field16(At) | ((UINT32)Field16(At + 2) << 16); }

// The decompressed form of a compressed driver image in a new pool buffer,
// or NULL when anything on the way fails (the image is then skipped).
UINT8 *ImageDecompress(const UINT8 *Image, UINTN Size, UINT32 *OutSize) {
  EFI_DECOMPRESS_PROTOCOL *decompress = NULL;
  if (Size > 0xFFFFFFFFu ||
      EFI_ERROR(LibBootServices->LocateProtocol(&EFI_DECOMPRESS_PROTOCOL_GUID, NULL,
                                                reinterpret_cast<VOID **>(&decompress))) ||
      decompress == NULL)
    return NULL;
  UINT32 destinationSize = 0, scratchSize = 0;
  if (EFI_ERROR(decompress->GetInfo(decompress, Image, (UINT32)Size, &destinationSize, &scratchSize))) return NULL;
  PoolPtr<UINT8> destination(static_cast<UINT8 *>(PoolAllocCleared(destinationSize)));
  PoolPtr<UINT8> scratch(static_cast<UINT8 *>(PoolAllocCleared(scratchSize)));
  if (!destination || !scratch) return NULL;
  if (EFI_ERROR(decompress->Decompress(decompress, Image, (UINT32)Size, destination.Get(), destinationSize,
                                       scratch.Get(), scratchSize)))
    return NULL;
  *OutSize = destinationSize;
  return destination.Release();
}

// Loads and starts one driver image of the chain; TRUE when it started.
BOOLEAN DriverImageRun(const UINT8 *Image, UINTN Size, const CHAR16 *FileName, UINTN Index) {
  CHAR16 name[ImageNameBytes / sizeof(CHAR16)];
  (void)WStrFormat(name, sizeof name, u"%s[%d]", FileName, (INT32)Index);  // a cut name still names the image
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path(DpForFile(NULL, name));
  EFI_HANDLE image = NULL;
  EFI_STATUS status = LibBootServices->LoadImage(TRUE, LibImageHandle, path.Get(), const_cast<UINT8 *>(Image),
                                                 Size, &image);
  if (EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_LOADPCIROM_LOAD_FAIL, FileName, (INT32)Index, status);
    return FALSE;
  }
  status = LibBootServices->StartImage(image, NULL, NULL);
  if (EFI_ERROR(status)) {
    CommandMessage(Debug1Group, STR_LOADPCIROM_START_FAIL, FileName, (INT32)Index, status);
    return FALSE;
  }
  return TRUE;
}

// TRUE when h is a top-level device: no image, no driver, no parent.
[[nodiscard]] EFI_STATUS TopLevelDeviceCheck(EFI_HANDLE Handle, BOOLEAN *Connect) {
  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  HandleRelationMask *masks = NULL;
  EFI_STATUS status = HandleRelationScan(NULL, Handle, &count, &handles, &masks);
  if (EFI_ERROR(status)) return status;
  HandleRelationMask own = 0;
  BOOLEAN hasParent = FALSE;
  for (UINTN i = 0; i < count; ++i) {
    // NOTE: found by value, not by index: a connection may have added handles.
    if (handles[i] == Handle) own = masks[i];
    if ((masks[i] & HandleRelationParent) != 0) hasParent = TRUE;
  }
  *Connect = !hasParent && (own & (HandleRelationImage | HandleRelationDriverBinding)) == 0 &&
             (own & HandleRelationDevice) != 0;
  if (handles != NULL) PoolRelease(handles);
  if (masks != NULL) PoolRelease(masks);
  return EFI_SUCCESS;
}

// Connects drivers to every top-level device, recursively.
[[nodiscard]] EFI_STATUS ControllersConnectAll(BreakWatch *Break) {
  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  EFI_STATUS status = LibBootServices->LocateHandleBuffer(AllHandles, NULL, NULL, &count, &handles);
  if (EFI_ERROR(status)) return status;
  PoolPtr<EFI_HANDLE> owned(handles);
  for (UINTN k = 0; k < count; ++k) {
    if (Break->Requested()) return EFI_ABORTED;
    BOOLEAN connect = FALSE;
    EFI_STATUS checked = TopLevelDeviceCheck(handles[k], &connect);
    if (EFI_ERROR(checked)) return checked;
    if (connect) status = LibBootServices->ConnectController(handles[k], NULL, NULL, TRUE);
  }
  return status;
}

// Reads a whole file into a new pool buffer.
[[nodiscard]] EFI_STATUS RomFileRead(EFI_SHELL_FILE_INFO *File, PoolPtr<UINT8> *Buffer, UINTN *Size) {
  UINT64 fileSize = 0;
  if (File->Info != NULL) {
    fileSize = File->Info->FileSize;
  } else {
    EFI_STATUS status = ShellBinding.Shell->GetFileSize(File->Handle, &fileSize);
    if (EFI_ERROR(status)) return status;
  }
  if (fileSize >= (UINT64)(UINTN)-1) return EFI_OUT_OF_RESOURCES;
  // One byte more, so that an empty file still has a buffer.
  Buffer->Reset(static_cast<UINT8 *>(PoolAllocCleared((UINTN)fileSize + 1)));
  if (!*Buffer) return EFI_OUT_OF_RESOURCES;
  UINTN size = (UINTN)fileSize;
  EFI_STATUS status = size != 0 ? ShellBinding.Shell->ReadFile(File->Handle, &size, Buffer->Get()) : EFI_SUCCESS;
  if (EFI_ERROR(status)) return status;
  *Size = size;
  return EFI_SUCCESS;
}

// Loads every file of the list; the command's status.
[[nodiscard]] UINT32 RomFilesLoad(EFI_SHELL_FILE_INFO *List, BreakWatch *Break) {
  UINT32 result = SHELL_SUCCESS;
  ListLink *head = reinterpret_cast<ListLink *>(&List->Link);
  if (ListHasNoEntries(head)) {
    CommandMessage(Debug1Group, STR_GEN_FILE_REQ);
    return SHELL_NOT_FOUND;
  }
  for (ListLink *node = ListFirst(head); !ListIsHead(head, node) && !Break->Requested();
       node = ListNext(head, node)) {
    auto *file = reinterpret_cast<EFI_SHELL_FILE_INFO *>(node);
    if (EFI_ERROR(file->Status)) {
      CommandMessage(Debug1Group, STR_GEN_FILE_OPEN_FAIL, file->FullName, file->Status);
      result = SHELL_INVALID_PARAMETER;
      continue;
    }
    if (RawFileIsDirectory(file->Handle) == EFI_SUCCESS) {
      CommandMessage(Debug1Group, STR_GEN_NO_DIR, file->FullName);
      result = SHELL_INVALID_PARAMETER;
      continue;
    }
    PoolPtr<UINT8> buffer;
    UINTN size = 0;
    EFI_STATUS status = RomFileRead(file, &buffer, &size);
    if (EFI_ERROR(status)) {
      CommandMessage(Debug1Group, STR_GEN_READ_FAIL, file->FullName, status);
      result = status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
      continue;
    }
    status = PciRomImagesLoad(buffer.Get(), size, file->FullName);
    CommandMessage(Debug1Group, STR_LOADPCIROM_LOAD_RESULT, file->FullName, status);
  }
  return result;
}

}  // namespace

EFI_STATUS PciRomImagesLoad(const UINT8 *RomBuffer, UINTN RomSize, const CHAR16 *FileName) {
  EFI_STATUS result = EFI_NOT_FOUND;
  UINTN offset = 0;
  for (UINTN index = 0; offset < RomSize; ++index) {
    const UINT8 *rom = RomBuffer + offset;
    const UINTN left = RomSize - offset;
    if (left < 2 || Field16(rom) != PCI_EXPANSION_ROM_HEADER_SIGNATURE) {
      CommandMessage(Debug1Group, STR_LOADPCIROM_CORRUPT, FileName, (INT32)index);
      return result;
    }
    // A damaged chain ends the walk quietly.
    if (left < sizeof(EFI_PCI_EXPANSION_ROM_HEADER)) return result;
    const UINTN pcir = Field16(rom + EFI_OFFSET(EFI_PCI_EXPANSION_ROM_HEADER, PcirOffset));
    if (pcir == 0 || pcir % 4 != 0 || pcir + sizeof(PCI_DATA_STRUCTURE) > left) return result;
    const UINT8 *data = rom + pcir;
    const UINTN imageLength = (UINTN)Field16(data + EFI_OFFSET(PCI_DATA_STRUCTURE, ImageLength)) * RomUnit;
    if (Field32(data) != PCI_DATA_STRUCTURE_SIGNATURE || imageLength == 0 || imageLength > left) return result;
    const UINT8 codeType = data[EFI_OFFSET(PCI_DATA_STRUCTURE, CodeType)];
    const UINT8 indicator = data[EFI_OFFSET(PCI_DATA_STRUCTURE, Indicator)];

    const UINT32 efiSignature = Field32(rom + EFI_OFFSET(EFI_PCI_EXPANSION_ROM_HEADER, EfiSignature));
    const UINT16 subsystem = Field16(rom + EFI_OFFSET(EFI_PCI_EXPANSION_ROM_HEADER, EfiSubsystem));
    if (codeType == PCI_CODE_TYPE_EFI_IMAGE && efiSignature == EFI_PCI_EXPANSION_ROM_HEADER_EFISIGNATURE &&
        (subsystem == EfiSubsystemBootDriver || subsystem == EfiSubsystemRuntimeDriver)) {
      const UINTN initSize =
          (UINTN)Field16(rom + EFI_OFFSET(EFI_PCI_EXPANSION_ROM_HEADER, InitializationSize)) * RomUnit;
      const UINTN imageAt = Field16(rom + EFI_OFFSET(EFI_PCI_EXPANSION_ROM_HEADER, EfiImageHeaderOffset));
      const UINT16 compression = Field16(rom + EFI_OFFSET(EFI_PCI_EXPANSION_ROM_HEADER, CompressionType));
      if (initSize <= imageLength && imageAt < initSize && compression <= EFI_PCI_EXPANSION_ROM_HEADER_COMPRESSED) {
        const UINT8 *image = rom + imageAt;
        UINTN imageSize = initSize - imageAt;
        PoolPtr<UINT8> decompressed;
        if (compression == EFI_PCI_EXPANSION_ROM_HEADER_COMPRESSED) {
          UINT32 size = 0;
          decompressed.Reset(ImageDecompress(image, imageSize, &size));
          image = decompressed.Get();
          imageSize = size;
        }
        if (image != NULL && DriverImageRun(image, imageSize, FileName, index)) result = EFI_SUCCESS;
      }
    }
    if ((indicator & PCI_ROM_INDICATOR_LAST_IMAGE) != 0) break;
    offset += imageLength;
  }
  return result;
}

UINT32 CommandLoadPciRom(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  // The shell binds the support library at start; this command does not again.
  if (!CommandParse(Debug1Group, LoadPciRomParams, FALSE, &params, &result)) return result;
  if (params.Count() < 2) {
    CommandMessage(Debug1Group, STR_GEN_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }

  BreakWatch breakWatch;
  EFI_SHELL_FILE_INFO *list = NULL;
  for (UINTN index = 1; index < params.Count(); ++index) {
    const CHAR16 *name = params.Positional(index);
    // NOTE: read-only: a ROM file is only ever read.
    EFI_STATUS status = ShellExpandFileArg(name, EFI_FILE_MODE_READ, &list);
    if (EFI_ERROR(status)) {
      CommandMessage(Debug1Group, STR_GEN_FILE_OPEN_FAIL, name, status);
      result = SHELL_ACCESS_DENIED;
    }
  }
  if (result == SHELL_SUCCESS) {
    if (list == NULL) {
      CommandMessage(Debug1Group, STR_GEN_FILE_REQ);
      result = SHELL_NOT_FOUND;
    } else {
      result = RomFilesLoad(list, &breakWatch);
    }
  }
  // Closing files opened only for reading loses nothing.
  if (list != NULL) (void)ShellExpandedListFree(&list);
  if (!params.Has(u"-nc")) {
    // Connecting is a courtesy after loading; its outcome is not the command's.
    (void)ControllersConnectAll(&breakWatch);
  }
  return breakWatch.Requested() ? SHELL_ABORTED : result;
}
