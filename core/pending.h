#pragma once
// Interim declarations of functions other core files define, until their
// headers land. Each group names the header that will take it over.

#include "uefi/uefi.h"
#include "uefi/shell.h"

// core/command_line.h
CHAR16 *FreeListAdd(CHAR16 *String);
EFI_STATUS PromptAndRun();
EFI_STATUS CommandLineRun(const CHAR16 *Line);
EFI_STATUS BuiltInAliasesStore();

// core/parameters.h
EFI_STATUS ParametersCreate(EFI_SHELL_PARAMETERS_PROTOCOL **Instance, BOOLEAN *RootShell);
EFI_STATUS ParametersDestroy(EFI_SHELL_PARAMETERS_PROTOCOL *Instance);

// core/script.h
EFI_STATUS ScriptRunFile(const CHAR16 *Path);
EFI_STATUS ScriptRunFromHandle(SHELL_FILE_HANDLE FileHandle, const CHAR16 *Name);

// core/protocol_file.h
EFI_STATUS FileOpenByDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath, SHELL_FILE_HANDLE *FileHandle,
                                UINT64 OpenMode, UINT64 Attributes);

// core/file_objects.h and core/text_stream.h
extern EFI_FILE_PROTOCOL NullDeviceFile;
EFI_SIMPLE_TEXT_INPUT_PROTOCOL *FileKeySourceCreate(SHELL_FILE_HANDLE File, EFI_HANDLE *Handle);
EFI_STATUS FileKeySourceDestroy(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Source);

// core/help_reader.h
EFI_STATUS HelpTextGet(const CHAR16 *HelpFileName, const CHAR16 *CommandName, const CHAR16 *Sections,
                       CHAR16 **Brief, CHAR16 **HelpText);

// support/ handle parsing
EFI_STATUS ProtocolNamesInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS ProtocolNamesTeardown(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
