#pragma once
// Growing pool strings and reading text files (UCS-2 with a byte-order mark,
// or ASCII) line by line.

#include "uefi/uefi.h"
#include "uefi/shell.h"

// Appends Count characters of Src (0: all of it) to the pool string *Dest,
// whose capacity in bytes is *CurSize (0 starts a new string; the old one is
// not freed). With CurSize NULL, *Dest becomes a fresh copy (the duplicate
// idiom, *Dest NULL on entry). Src NULL changes nothing. Returns *Dest, or NULL
// when memory ran out (*Dest is then left as it was).
CHAR16 *WStrGrowAppend(CHAR16 **Dest, UINTN *CurSize, const CHAR16 *Src, UINTN Count);

// Reads one line (up to LF, which is consumed; CRs at its end dropped) into
// Buffer of *Size bytes. At the file's start the mark decides *Ascii. A line
// that does not fit gives EFI_BUFFER_TOO_SMALL with the size needed; without
// Truncate the position goes back so the caller can retry, with Truncate the
// rest of the line is skipped.
[[nodiscard]] EFI_STATUS TextLineRead(SHELL_FILE_HANDLE Handle, CHAR16 *Buffer, UINTN *Size, BOOLEAN Truncate,
                                      BOOLEAN *Ascii);
// The next line in a new pool buffer (empty at the end of the file), or NULL.
CHAR16 *TextLineReadAlloc(SHELL_FILE_HANDLE Handle, BOOLEAN *Ascii);

// Reads a file's lines (as TextLineRead splits them) through a buffer of
// large reads, instead of a firmware call per character. It reads ahead, so
// nothing else may read the handle while it is in use.
class TextLineReader {
 public:
  // Ascii: the encoding when the handle is not at the file's start (no mark to decide it).
  TextLineReader(SHELL_FILE_HANDLE Handle, BOOLEAN Ascii);
  TextLineReader(const TextLineReader &) = delete;
  TextLineReader &operator=(const TextLineReader &) = delete;
  ~TextLineReader();
  // No line is left (FALSE after a failed read, which Next then reports).
  BOOLEAN AtEnd();
  // The next line in a new pool string (empty at the end), or NULL with
  // *Status saying why.
  CHAR16 *Next(EFI_STATUS *Status);
  BOOLEAN Ascii() const { return Ascii_; }

 private:
  [[nodiscard]] EFI_STATUS Begin();
  [[nodiscard]] EFI_STATUS Fill(UINTN Want);
  BOOLEAN CharTake(CHAR16 *Char);

  SHELL_FILE_HANDLE Handle_;
  BOOLEAN Ascii_;
  BOOLEAN Started_ = FALSE;
  BOOLEAN MarkAhead_ = FALSE;  // the byte-order mark is next
  BOOLEAN Ended_ = FALSE;
  EFI_STATUS Error_ = EFI_SUCCESS;
  UINT8 *Buffer_ = NULL;
  UINTN Filled_ = 0;
  UINTN At_ = 0;
  CHAR16 *Line_ = NULL;
  UINTN LineChars_ = 0;
};
