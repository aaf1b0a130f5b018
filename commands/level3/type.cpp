// type: prints files to the console output, as ASCII or UCS-2 text.

#include "commands/level3/level3.h"
#include "strings/level3_strings.h"
#include "support/binding.h"
#include "support/registry.h"
#include "utility/file.h"
#include "utility/list.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"

namespace {

// Shows the named files on the firmware console, one fixed-size chunk at a time. CommandType
// checks the options and passes the names to Level3FileArgsEach, whose callback hands each list to
// TypeOneList. That reports the entries it can't show and gives the rest to TypeFilePrint, which
// settles the encoding on the first chunk and converts through TypeAsciiChunk or TypeUcs2Chunk,
// both ending in TypeTextWrite. The result code is threaded through these calls, so a later
// success does not wipe out an earlier failure.
constexpr ParamTableRow TypeParams[] = {
    {u"-a", ParamRowFlag},
    {u"-u", ParamRowFlag},
    {NULL, ParamRowEnd},
};

constexpr UINT16 ByteOrderMark = 0xFEFF;
constexpr UINTN TypeCharsPerChunk = Level3FileBufferBytes / sizeof(CHAR16);

// Text to the console as it stands. Only memory that ran out fails the
// command: output the console refuses has nowhere else to go.
[[nodiscard]] EFI_STATUS TypeTextWrite(const CHAR16 *Text) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  // A missing console and an empty string both count as written, so an empty last chunk does no
  // harm.
  if (out == NULL || Text[0] == 0) return EFI_SUCCESS;
  EFI_STATUS status = out->OutputString(out, Text);
  return status == EFI_OUT_OF_RESOURCES ? status : EFI_SUCCESS;
}

// Each byte one character (widened as unsigned), a zero byte a period.
[[nodiscard]] EFI_STATUS TypeAsciiChunk(const UINT8 *Bytes, UINTN Size, CHAR16 *Text) {
  // Text needs room for Size + 1 characters. The period keeps a zero byte from ending the string
  // early: 41 00 42 comes out as A.B.
  for (UINTN i = 0; i < Size; ++i) Text[i] = Bytes[i] == 0 ? u'.' : (CHAR16)Bytes[i];
  Text[Size] = 0;
  return TypeTextWrite(Text);
}

// The characters read, up to the first NUL among them.
[[nodiscard]] EFI_STATUS TypeUcs2Chunk(const UINT8 *Bytes, UINTN Count, CHAR16 *Text) {
  // The copy makes room for the terminator, which a full read buffer has no space for.
  MemCopyBytes(Text, Bytes, Count * sizeof(CHAR16));
  Text[Count] = 0;
  return TypeTextWrite(Text);
}

[[nodiscard]] UINT32 TypeOneList(EFI_SHELL_FILE_INFO *List, BOOLEAN Ascii, BOOLEAN Ucs2, UINT32 Status, Level3BreakWatch *Break) {
  ListLink *head = reinterpret_cast<ListLink *>(&List->Link);
  for (ListLink *node = ListFirst(head); !ListIsHead(head, node) && !Break->Requested();
       node = ListNext(head, node)) {
    auto *file = reinterpret_cast<EFI_SHELL_FILE_INFO *>(node);
    // The handle is queried only after a good open. Otherwise the open's error stands in, which
    // can't be mistaken for the EFI_SUCCESS that means a directory.
    EFI_STATUS isDirectory = EFI_ERROR(file->Status) ? file->Status : RawFileIsDirectory(file->Handle);
    if (file->Status == EFI_OUT_OF_RESOURCES || isDirectory == EFI_OUT_OF_RESOURCES) {
      Status = Level3NoMemory();
    } else if (EFI_ERROR(file->Status)) {
      CommandMessage(Level3Group, STR_L3_FILE_WONT_OPEN, file->FileName, file->Status);
      Status = SHELL_NOT_FOUND;
    } else if (isDirectory == EFI_SUCCESS) {
      CommandMessage(Level3Group, STR_L3_IS_DIRECTORY, file->FileName);
      Status = SHELL_NOT_FOUND;
    } else {
      EFI_STATUS printed = TypeFilePrint(file->Handle, Ascii, Ucs2);
      if (EFI_ERROR(printed)) {
        CommandMessage(Level3Group, STR_L3_TYPE_FAILED, file->FileName, printed);
        Status = printed == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
      }
    }
  }
  return Status;
}

}  // namespace

[[nodiscard]] EFI_STATUS TypeFilePrint(SHELL_FILE_HANDLE Handle, BOOLEAN Ascii, BOOLEAN Ucs2) {
  PoolPtr<UINT8> buffer(static_cast<UINT8 *>(PoolAllocCleared(Level3FileBufferBytes)));
  // One character per byte at most, and the terminator.
  PoolPtr<CHAR16> text(static_cast<CHAR16 *>(PoolAlloc((Level3FileBufferBytes + 1) * sizeof(CHAR16))));
  if (!buffer || !text) return EFI_OUT_OF_RESOURCES;

  EFI_STATUS status = ShellHandleSeek(Handle, 0);
  UINTN size = Level3FileBufferBytes;
  BOOLEAN first = TRUE;
  // A full read means there may be more. A file of exactly one buffer gets a second read of size
  // 0, which prints nothing and ends the loop.
  while (!EFI_ERROR(status) && size == Level3FileBufferBytes) {
    MemFillZero(buffer.Get(), Level3FileBufferBytes);
    size = Level3FileBufferBytes;
    status = ShellHandleRead(Handle, &size, buffer.Get());
    if (EFI_ERROR(status)) break;
    UINTN skip = 0;
    if (first && !Ascii && !Ucs2) {
      // Bytes FF FE load as 0xFEFF and select UCS-2 with the mark skipped; anything else, a file
      // under two bytes included, is ASCII. The choice is kept in by-value parameters, so it holds
      // for later chunks but not for the next file.
      if (size >= sizeof(UINT16) && Load16Unaligned(buffer.Get()) == ByteOrderMark) {
        Ucs2 = TRUE;
        skip = 1;
      } else {
        Ascii = TRUE;
      }
    }
    first = FALSE;
    if (Ascii) {
      status = TypeAsciiChunk(buffer.Get(), size, text.Get());
    } else {
      // The division drops an odd last byte: 7 bytes give 3 characters. skip is 1 only when at
      // least two bytes were read, so count - skip can't wrap.
      UINTN count = size / sizeof(CHAR16);
      if (count > TypeCharsPerChunk) count = TypeCharsPerChunk;
      status = TypeUcs2Chunk(buffer.Get() + skip * sizeof(CHAR16), count - skip, text.Get());
    }
  }
  // The line end goes out even after a failed read, but the file's own error is the one returned.
  EFI_STATUS ended = TypeTextWrite(u"\r\n");
  return EFI_ERROR(status) ? status : ended;
}

[[nodiscard]] UINT32 CommandType(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level3Group, TypeParams, FALSE, &params, &result)) return result;

  const BOOLEAN ascii = params.Has(u"-a"), ucs2 = params.Has(u"-u");
  if (ascii && ucs2) {
    CommandMessage(Level3Group, STR_L3_ARG_INCORRECT, u"-a & -u");
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Positional(1) == NULL) {
    CommandMessage(Level3Group, STR_L3_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }

  // After a failure the later names are expanded but not shown.
  return Level3FileArgsEach(params, EFI_FILE_MODE_READ, STR_L3_FILE_NOT_OPEN, STR_L3_FILE_NOT_FOUND,
                            [ascii, ucs2](EFI_SHELL_FILE_INFO *List, UINT32 Result, Level3BreakWatch *Break) {
                              return TypeOneList(List, ascii, ucs2, Result, Break);
                            });
}
