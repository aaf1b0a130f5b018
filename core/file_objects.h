#pragma once
// The file objects the shell puts behind standard streams: the console, NUL,
// shell variables, in-memory pipe buffers and an ASCII-converting wrapper.
// Each has the shape of EFI_FILE_PROTOCOL.

#include "uefi/uefi.h"
#include "uefi/shell.h"

// Static objects: Close and Delete do nothing.
extern EFI_FILE_PROTOCOL ConsoleInFile;
extern EFI_FILE_PROTOCOL ConsoleOutFile;
extern EFI_FILE_PROTOCOL ConsoleErrFile;
extern EFI_FILE_PROTOCOL NullDeviceFile;

// A console file answers GetInfo of this type with one byte: 0 input, 1 output,
// 2 error. So a nested shell knows its caller's console streams for the console.
inline constexpr EFI_GUID ConsoleFileInfoGuid = {
    0x6f0b2d8e, 0x1c47, 0x4e93, {0xa5, 0x3d, 0x92, 0x18, 0x7e, 0xc4, 0x0b, 0x61}};
// This shell's own console file for a console file of any shell (its caller's);
// any other handle comes back as it is.
SHELL_FILE_HANDLE ConsoleFileOwn(SHELL_FILE_HANDLE Handle);

// Shared trivial members.
[[nodiscard]] EFI_STATUS EFIAPI WrapperOpenFails(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                                                 const CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes);
[[nodiscard]] EFI_STATUS EFIAPI WrapperNoOpSuccess(EFI_FILE_PROTOCOL *This);

// A file over the shell variable Name; NULL for NULL or no memory. Writes
// append; the volatile or persistent form is chosen now.
SHELL_FILE_HANDLE VariableFileCreate(const CHAR16 *Name);
// Unicode FALSE narrows written text to 8 bits.
SHELL_FILE_HANDLE MemoryFileCreate(BOOLEAN Unicode);
// Owns Wrapped; Unicode FALSE converts between UCS-2 callers and an ASCII file.
SHELL_FILE_HANDLE TextConvFileCreate(SHELL_FILE_HANDLE Wrapped, BOOLEAN Unicode);

// The object's members, reached directly by tests and by DeleteFileByName.
[[nodiscard]] EFI_STATUS EFIAPI VariableFileDelete(EFI_FILE_PROTOCOL *This);
// TRUE when Handle is a memory file.
BOOLEAN MemoryFileIs(SHELL_FILE_HANDLE Handle);
// Bytes written so far (the data end), for readers of a pipe.
UINT64 MemoryFileDataSize(SHELL_FILE_HANDLE Handle);
