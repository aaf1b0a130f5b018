#pragma once
// Console stand-ins over shell files: a text input whose keys are a file's
// UCS-2 characters, and a text output that appends every string to a file.
// Neither opens or closes its file.

#include "uefi/uefi.h"
#include "uefi/shell.h"

struct FileKeySource {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol;
  SHELL_FILE_HANDLE File;
  EFI_HANDLE Handle;
};

struct FileTextSink {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;
  SHELL_FILE_HANDLE File;
  EFI_HANDLE Handle;
};

// The protocol is the record's first member, so the result is the record too.
// NULL when File or Handle is NULL or when it cannot be made.
EFI_SIMPLE_TEXT_INPUT_PROTOCOL *FileKeySourceCreate(SHELL_FILE_HANDLE File, EFI_HANDLE *Handle);
[[nodiscard]] EFI_STATUS FileKeySourceDestroy(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Source);
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *FileTextSinkCreate(SHELL_FILE_HANDLE File, EFI_HANDLE *Handle);
[[nodiscard]] EFI_STATUS FileTextSinkDestroy(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Sink);
