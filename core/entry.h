#pragma once
// The image entry, the shell's main function and its start-up steps.

#include "uefi/uefi.h"
#include "support/param.h"

// Build settings read at start-up.
inline constexpr UINT32 MinimumFirmwareRevision = 0;
inline constexpr BOOLEAN PageBreakDefault = FALSE;
inline constexpr BOOLEAN InsertModeDefault = TRUE;
inline constexpr UINT64 ConsoleHistoryScreens = 3;
inline constexpr BOOLEAN InteractiveBelowLevel3 = FALSE;
inline constexpr UINT32 ShellFeatureSwitches[3] = {0, 1, 0};

// The start-up options, in the order they are matched.
inline constexpr ParamTableRow StartupOptionTable[] = {
    {u"-nostartup", ParamRowFlag},   {u"-startup", ParamRowFlag},    {u"-noconsoleout", ParamRowFlag},
    {u"-noconsolein", ParamRowFlag}, {u"-nointerrupt", ParamRowFlag}, {u"-nomap", ParamRowFlag},
    {u"-noversion", ParamRowFlag},   {u"-delay", ParamRowValue},     {NULL, ParamRowEnd},
};

// Package-list GUID of the core's string package.
inline constexpr EFI_GUID ShellCorePackageGuid = {
    0x7c04a583, 0x9e3e, 0x4f1c, {0xad, 0x65, 0xe0, 0x52, 0x68, 0xd0, 0xb4, 0xd1}};

[[nodiscard]] EFI_STATUS ImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// The first failure of the command groups or the protocol-name messages.
[[nodiscard]] EFI_STATUS LibraryConstructorsRun(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
VOID LibraryDestructorsRun(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] EFI_STATUS ShellEntryRun(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] EFI_STATUS ShellMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Pool copies of the image's device path and file path (the caller frees them).
[[nodiscard]] EFI_STATUS ImagePathsGet(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_DEVICE_PATH_PROTOCOL **FilePath);
// Fills Options, Delay, FileName and FileArgs of ShellCoreState.
[[nodiscard]] EFI_STATUS StartupOptionsParse();
[[nodiscard]] EFI_STATUS StartupScriptRun(EFI_DEVICE_PATH_PROTOCOL *ImageDevicePath,
                                          EFI_DEVICE_PATH_PROTOCOL *ImageFilePath);
[[nodiscard]] EFI_STATUS BreakKeysRegister();
[[nodiscard]] EFI_STATUS PauseKeysRegister();
[[nodiscard]] EFI_STATUS EFIAPI ControlKeyNotify(EFI_KEY_DATA *KeyData);

// Swaps a console pointer pair of the system table and recomputes its CRC.
VOID SystemTableConInSet(EFI_HANDLE Handle, EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn);
VOID SystemTableConOutSet(EFI_HANDLE Handle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut);
