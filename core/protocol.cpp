// The shell protocol instance, its installation and removal, and the members
// that are only a flag or a hand-over.

#include "core/protocol.h"

#include "core/current_dir.h"
#include "core/help_reader.h"
#include "core/image_start.h"
#include "core/protocol_file.h"
#include "core/protocol_map.h"
#include "core/shell_state.h"
#include "core/variables.h"
#include "support/registry.h"
#include "utility/file.h"
#include "utility/library.h"
#include "utility/pool.h"

// Publishes one statically allocated shell protocol table through the UEFI handle database and
// withdraws it again. Installation creates the break event, then either puts the table on this
// image's handle or swaps it in for every instance it can replace, recording each swap in
// ShellCoreState.Displaced. Removal reads that list to choose between a plain uninstall and
// handing the earlier interfaces back, so install must run first. ExecutionBreak starts NULL
// because an event can only be created at run time. The small members at the end read or write
// flags in the same shared state, or pass a help request on.
EFI_SHELL_PROTOCOL ShellProtocolInstance = {
    .Execute = ShellExecute,
    .GetEnv = ShellGetEnv,
    .SetEnv = ShellSetEnv,
    .GetAlias = ShellGetAlias,
    .SetAlias = ShellSetAlias,
    .GetHelpText = ShellGetHelpText,
    .GetDevicePathFromMap = ShellGetDevicePathFromMap,
    .GetMapFromDevicePath = ShellGetMapFromDevicePath,
    .GetDevicePathFromFilePath = ShellGetDevicePathFromFilePath,
    .GetFilePathFromDevicePath = ShellGetFilePathFromDevicePath,
    .SetMap = ShellSetMap,
    .GetCurDir = ShellGetCurDir,
    .SetCurDir = ShellSetCurDir,
    .OpenFileList = ShellOpenFileList,
    .FreeFileList = ShellFreeFileList,
    .RemoveDupInFileList = ShellRemoveDupInFileList,
    .BatchIsActive = ShellBatchIsActive,
    .IsRootShell = ShellIsRootShell,
    .EnablePageBreak = ShellEnablePageBreak,
    .DisablePageBreak = ShellDisablePageBreak,
    .GetPageBreak = ShellGetPageBreak,
    .GetDeviceName = ShellGetDeviceName,
    .GetFileInfo = GetFileInfo,
    .SetFileInfo = SetFileInfo,
    .OpenFileByName = ShellOpenFileByName,
    .CloseFile = ShellCloseFile,
    .CreateFile = ShellCreateFile,
    .ReadFile = ReadFile,
    .WriteFile = WriteFile,
    .DeleteFile = DeleteFile,
    .DeleteFileByName = ShellDeleteFileByName,
    .GetFilePosition = GetFilePosition,
    .SetFilePosition = SetFilePosition,
    .FlushFile = FlushFile,
    .FindFiles = ShellFindFiles,
    .FindFilesInDir = ShellFindFilesInDir,
    .GetFileSize = GetFileSize,
    .OpenRoot = ShellOpenRoot,
    .OpenRootByHandle = ShellOpenRootByHandle,
    .ExecutionBreak = NULL,
    .MajorVersion = EFI_SHELL_MAJOR_VERSION,
    .MinorVersion = EFI_SHELL_MINOR_VERSION,
};

namespace {

// Reinstalls this shell's instance over every one already present. The
// status of the last step for the last handle.
[[nodiscard]] EFI_STATUS DisplaceExisting(EFI_HANDLE *Handles, UINTN Count) {
  EFI_STATUS status = EFI_SUCCESS;
  for (UINTN index = 0; index < Count; ++index) {
    // Allocated before the handle is touched, so an interface is never replaced without a record
    // to restore it from.
    auto *record = static_cast<DisplacedInterface *>(PoolAllocCleared(sizeof(DisplacedInterface)));
    if (record == NULL) {
      status = EFI_OUT_OF_RESOURCES;
      continue;
    }
    VOID *interface = NULL;
    // A GET_PROTOCOL open needs no matching CloseProtocol, so no path below has to undo it.
    status = LibBootServices->OpenProtocol(Handles[index], &EFI_SHELL_PROTOCOL_GUID, &interface, LibImageHandle,
                                           NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    if (!EFI_ERROR(status)) {
      record->Interface = static_cast<EFI_SHELL_PROTOCOL *>(interface);
      record->Handle = Handles[index];
      status = LibBootServices->ReinstallProtocolInterface(record->Handle, &EFI_SHELL_PROTOCOL_GUID, interface,
                                                           &ShellProtocolInstance);
    }
    // Covers a failed open as well as a failed reinstall. Only handles that really carry the new
    // table may reach the list, since removal reinstalls over each entry.
    if (EFI_ERROR(status)) {
      PoolRelease(record);
      continue;
    }
    ListPushBack(&ShellCoreState.Displaced, &record->Link);
  }
  return status;
}

}  // namespace

// Writes *ProtocolOut only on success. The list is initialised before anything can fail, because
// removal decides its path by whether the list is empty.
[[nodiscard]] EFI_STATUS ShellProtocolInstall(EFI_SHELL_PROTOCOL **ProtocolOut) {
  if (ProtocolOut == NULL) return EFI_INVALID_PARAMETER;
  ListInit(&ShellCoreState.Displaced);
  EFI_STATUS status = LibBootServices->CreateEvent(0, 0, NULL, NULL, &ShellProtocolInstance.ExecutionBreak);
  if (EFI_ERROR(status)) return status;

  UINTN size = 0;
  // Size query: with no buffer, existing instances give EFI_BUFFER_TOO_SMALL and the bytes needed,
  // while none at all gives EFI_NOT_FOUND. Any other status falls through both branches and is
  // returned.
  status = LibBootServices->LocateHandle(ByProtocol, &EFI_SHELL_PROTOCOL_GUID, NULL, &size, NULL);
  if (status == EFI_BUFFER_TOO_SMALL) {
    auto *handles = static_cast<EFI_HANDLE *>(PoolAllocCleared(size));
    if (handles == NULL) return EFI_OUT_OF_RESOURCES;
    status = LibBootServices->LocateHandle(ByProtocol, &EFI_SHELL_PROTOCOL_GUID, NULL, &size, handles);
    // Size is in bytes, so with 8-byte handles a result of 24 means three instances to replace.
    if (!EFI_ERROR(status)) status = DisplaceExisting(handles, size / sizeof(EFI_HANDLE));
    PoolRelease(handles);
  } else if (status == EFI_NOT_FOUND) {
    // InstallProtocolInterface takes the handle by address, so a local copy keeps LibImageHandle
    // out of its reach.
    EFI_HANDLE handle = LibImageHandle;
    status = LibBootServices->InstallProtocolInterface(&handle, &EFI_SHELL_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                                       &ShellProtocolInstance);
  }
  if (!EFI_ERROR(status)) *ProtocolOut = &ShellProtocolInstance;
  return status;
}

// Every step is taken; the first failure is returned.
[[nodiscard]] EFI_STATUS ShellProtocolUninstall(EFI_SHELL_PROTOCOL *Protocol) {
  // Protocol must be the pointer that was installed: the boot services match it against the
  // interface on the handle and refuse a different one.
  if (Protocol == NULL) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = EFI_SUCCESS;
  // The argument is evaluated before the call, so a step runs even after an earlier error. If the
  // uninstall gives EFI_NOT_FOUND and CloseEvent then succeeds, EFI_NOT_FOUND is returned.
  auto keepFirst = [&status](EFI_STATUS step) {
    if (!EFI_ERROR(status)) status = step;
  };
  if (ListHasNoEntries(&ShellCoreState.Displaced)) {
    keepFirst(LibBootServices->UninstallProtocolInterface(LibImageHandle, &EFI_SHELL_PROTOCOL_GUID, Protocol));
  } else {
    while (!ListHasNoEntries(&ShellCoreState.Displaced)) {
      // The cast from list entry to record holds only while Link is the first member of
      // DisplacedInterface.
      auto *record = reinterpret_cast<DisplacedInterface *>(ListFirst(&ShellCoreState.Displaced));
      // Unlinked before the release below, because the link lives inside the record; this also
      // moves the loop towards its end when the reinstall fails.
      ListUnlink(&record->Link);
      keepFirst(LibBootServices->ReinstallProtocolInterface(record->Handle, &EFI_SHELL_PROTOCOL_GUID, Protocol,
                                                            record->Interface));
      PoolRelease(record);
    }
  }
  if (Protocol->ExecutionBreak != NULL) {
    keepFirst(LibBootServices->CloseEvent(Protocol->ExecutionBreak));
    // Cleared so that the event cannot be closed a second time through this table.
    Protocol->ExecutionBreak = NULL;
  }
  VOID *found = NULL;
  // A console without the extended input protocol is no error: the failed open stays out of the
  // status and the key slots are left as they are.
  if (!EFI_ERROR(LibBootServices->OpenProtocol(LibSystemTable->ConsoleInHandle, &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID,
                                               &found, LibImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    auto *inputEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *>(found);
    // A slot never registered has nothing to take back.
    for (VOID *&handle : ShellCoreState.BreakNotify) {
      if (handle != NULL) keepFirst(inputEx->UnregisterKeyNotify(inputEx, handle));
      // Cleared even when unregistering failed, so a handle is offered for removal only once.
      handle = NULL;
    }
    for (VOID *&handle : ShellCoreState.PauseNotify) {
      if (handle != NULL) keepFirst(inputEx->UnregisterKeyNotify(inputEx, handle));
      handle = NULL;
    }
  }
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI ShellGetHelpText(const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText) {
  if (Command == NULL || HelpText == NULL) return EFI_INVALID_PARAMETER;
  // A command without a registered manual file is looked up under its own name. Sections goes on
  // unchecked, and the NULL argument stands for the brief text, which is not wanted here.
  const CHAR16 *manFile = CommandManFileGet(Command);
  return HelpTextGet(manFile != NULL ? manFile : Command, Command, Sections, NULL, HelpText);
}

BOOLEAN EFIAPI ShellIsRootShell() { return ShellCoreState.RootShell; }

// A plain flag, not a count: one disable cancels any number of enables.
VOID EFIAPI ShellEnablePageBreak() { ShellCoreState.PageBreak = TRUE; }

VOID EFIAPI ShellDisablePageBreak() { ShellCoreState.PageBreak = FALSE; }

BOOLEAN EFIAPI ShellGetPageBreak() { return ShellCoreState.PageBreak; }
