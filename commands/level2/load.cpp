// load: loads driver images from files, starts them and connects every
// controller afterwards (unless -nc).

#include "commands/level2/level2.h"
#include "strings/level2_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/registry.h"
#include "uefi/loaded_image.h"
#include "utility/library.h"
#include "utility/pool.h"

namespace {

// Turns each argument into a list of files and starts the driver images among them. CommandLoad
// expands the argument and hands each file to LoadOneImage, which loads it, checks that it is a
// driver, starts it and, without -nc, runs ControllersConnectAll before the next file is tried.
// One bad file does not stop the rest: the first error is kept and decides the exit status at the
// end.
constexpr ParamTableRow LoadParams[] = {{u"-nc", ParamRowFlag}, {NULL, ParamRowEnd}};

// UEFI loads applications as EfiLoaderCode, so they fail this test.
BOOLEAN IsDriverCodeType(EFI_MEMORY_TYPE Type) { return Type == EfiBootServicesCode || Type == EfiRuntimeServicesCode; }

}  // namespace

[[nodiscard]] EFI_STATUS ControllersConnectAll() {
  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  // The array is a snapshot of the handles, and its buffer is the caller's to free. The TRUE
  // passed to ConnectController below makes each connect go on into the child handles.
  EFI_STATUS status = LibBootServices->LocateHandleBuffer(AllHandles, NULL, NULL, &count, &handles);
  if (EFI_ERROR(status)) return status;
  // A controller no driver takes is no failure of load.
  for (UINTN i = 0; i < count; ++i) (void)LibBootServices->ConnectController(handles[i], NULL, NULL, TRUE);
  PoolRelease(handles);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS LoadOneImage(const CHAR16 *FileName, BOOLEAN Connect) {
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path(ShellBinding.Shell->GetDevicePathFromFilePath(FileName));
  if (!path) return EFI_INVALID_PARAMETER;

  EFI_HANDLE image = NULL;
  // With no source buffer given, LoadImage reads the file through the device path.
  EFI_STATUS status = LibBootServices->LoadImage(FALSE, LibImageHandle, path.Get(), NULL, 0, &image);
  if (EFI_ERROR(status)) {
    CommandMessage(Level2Group, STR_LOAD_NOT_IMAGE, FileName);
    return status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *loaded = NULL;
  status = LibBootServices->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<VOID **>(&loaded));
  if (EFI_ERROR(status) || loaded == NULL || !IsDriverCodeType(loaded->ImageCodeType)) {
    CommandMessage(Level2Group, STR_LOAD_NOT_DRIVER, FileName);
    // Exit on an image that never started unloads it.
    (void)LibBootServices->Exit(image, EFI_INVALID_PARAMETER, 0, NULL);
    return EFI_INVALID_PARAMETER;
  }
  // Copied out before StartImage, since loaded belongs to the image and may be gone once it has
  // run.
  UINT64 base = (UINT64)(UINTN)loaded->ImageBase;
  status = LibBootServices->StartImage(image, NULL, NULL);
  if (EFI_ERROR(status)) {
    CommandMessage(Level2Group, STR_LOAD_START_ERROR, FileName, status);
    return status;
  }
  CommandMessage(Level2Group, STR_LOAD_LOADED, FileName, base, status);
  return Connect ? ControllersConnectAll() : status;
}

[[nodiscard]] UINT32 CommandLoad(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level2Group, LoadParams, FALSE, &params, &result))
    return result == SHELL_INVALID_PARAMETER ? result : SHELL_DEVICE_ERROR;
  if (params.Has(u"-?")) return SHELL_SUCCESS;
  if (params.Count() < 2) {
    CommandMessage(Level2Group, STR_L2_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }

  BOOLEAN connect = !params.Has(u"-nc");
  EFI_STATUS firstError = EFI_SUCCESS;
  for (UINTN index = 1; index < params.Count(); ++index) {
    const CHAR16 *argument = params.Positional(index);
    EFI_SHELL_FILE_INFO *list = NULL;
    if (EFI_ERROR(ShellExpandFileArg(argument, EFI_FILE_MODE_READ, &list)) || list == NULL) {
      CommandMessage(Level2Group, STR_L2_FILE_NOT_FOUND, argument);
      result = SHELL_NOT_FOUND;
      continue;
    }
    // The list head is a sentinel without a file; the cast to a node works because Link is the
    // first field.
    for (LIST_ENTRY *link = list->Link.ForwardLink; link != &list->Link; link = link->ForwardLink) {
      auto *node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
      EFI_STATUS status = LoadOneImage(node->FullName, connect);
      if (EFI_ERROR(status) && !EFI_ERROR(firstError)) firstError = status;
    }
    EFI_STATUS freed = ShellExpandedListFree(&list);
    if (EFI_ERROR(freed) && !EFI_ERROR(firstError)) firstError = freed;
  }
  // SHELL_NOT_FOUND from a missing argument wins over a load error, whichever came first.
  if (EFI_ERROR(firstError) && result == SHELL_SUCCESS) result = SHELL_DEVICE_ERROR;
  return result;
}
