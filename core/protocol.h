#pragma once
// The shell's EFI_SHELL_PROTOCOL instance: its member table, installation over
// instances another shell left, removal, and the small flag members.

#include "uefi/uefi.h"
#include "uefi/shell.h"
#include "utility/list.h"

// One shell protocol instance this shell reinstalled over.
struct DisplacedInterface {
  ListLink Link;
  EFI_SHELL_PROTOCOL *Interface;
  EFI_HANDLE Handle;
};

// The static instance (ExecutionBreak NULL until installed).
extern EFI_SHELL_PROTOCOL ShellProtocolInstance;

// *ProtocolOut = the instance on success; NULL -> EFI_INVALID_PARAMETER.
[[nodiscard]] EFI_STATUS ShellProtocolInstall(EFI_SHELL_PROTOCOL **ProtocolOut);
// Puts displaced instances back, closes ExecutionBreak, drops the key notifications.
[[nodiscard]] EFI_STATUS ShellProtocolUninstall(EFI_SHELL_PROTOCOL *Protocol);

[[nodiscard]] EFI_STATUS EFIAPI ShellGetHelpText(const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText);
BOOLEAN EFIAPI ShellIsRootShell();
VOID EFIAPI ShellEnablePageBreak();
VOID EFIAPI ShellDisablePageBreak();
BOOLEAN EFIAPI ShellGetPageBreak();
