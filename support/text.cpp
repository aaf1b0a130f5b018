/*
 * Builds growing strings and reads text files line by line through the shell protocol in
 * ShellBinding, 8-bit or UCS-2, handing lines out as CHAR16 text without their line ends.
 * TextLineRead works straight on the handle, a character per read, and leaves its position after
 * the line. TextLineReader instead reads large chunks ahead, so the handle's position runs past
 * the lines handed out and the two must not be mixed on one handle. Both return an empty line at
 * the end of the file, so callers test for the end separately.
 */
#include "support/text.h"

#include "support/binding.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/status.h"
#include "utility/string.h"

namespace {

constexpr CHAR16 ByteOrderMark = 0xFEFF;
// Bytes a line reader asks for per read.
constexpr UINTN ReaderChunkBytes = 64 * 1024;

}  // namespace

// Count 0 takes all of Src. With CurSize, *Dest is extended and a *CurSize of 0 discards the
// pointer first; without it, a fresh exact-fit buffer holds only the new text. When growing fails,
// *Dest and *CurSize keep their values.
CHAR16 *WStrGrowAppend(CHAR16 **Dest, UINTN *CurSize, const CHAR16 *Src, UINTN Count) {
  if (Src == NULL) return *Dest;
  if (CurSize != NULL && *CurSize == 0) *Dest = NULL;
  UINTN length = WStrLength(Src);
  if (Count == 0 || Count > length) Count = length;

  if (CurSize != NULL) {
    UINTN used = *Dest == NULL ? sizeof(CHAR16) : WStrBytes(*Dest);
    UINTN needed = used + Count * sizeof(CHAR16);
    // Sizes are in bytes: appending "abc" to nothing needs 2 + 6 = 8, and one step of 12 gives
    // capacity 12. An empty Src still needs a nonzero step, or the loop below would never end.
    UINTN step = Count == 0 ? sizeof(CHAR16) : 4 * Count;
    UINTN capacity = *CurSize;
    while (capacity < needed) capacity += step;
    if (*Dest == NULL || capacity != *CurSize) {
      auto *grown = static_cast<CHAR16 *>(PoolResize(*Dest == NULL ? 0 : *CurSize, capacity, *Dest));
      if (grown == NULL) return NULL;
      *Dest = grown;
      *CurSize = capacity;
    }
  } else {
    *Dest = static_cast<CHAR16 *>(PoolAllocCleared(Count * sizeof(CHAR16) + sizeof(CHAR16)));
    if (*Dest == NULL) return NULL;
  }
  WStrAppendN(*Dest, Src, Count);
  return *Dest;
}

// *Ascii is an output at position 0, where the first two bytes are probed, and an input anywhere
// else, so callers pass the same variable for every line.
[[nodiscard]] EFI_STATUS TextLineRead(SHELL_FILE_HANDLE Handle, CHAR16 *Buffer, UINTN *Size, BOOLEAN Truncate,
                                      BOOLEAN *Ascii) {
  if (Handle == NULL || Size == NULL || Ascii == NULL) return EFI_INVALID_PARAMETER;
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  if (shell == NULL) return EFI_UNSUPPORTED;
  if (Buffer != NULL && *Size >= sizeof(CHAR16)) Buffer[0] = 0;

  UINT64 start = 0;
  EFI_STATUS status = shell->GetFilePosition(Handle, &start);
  if (EFI_ERROR(status)) return status;
  if (start == 0) {
    CHAR16 mark = 0;
    UINTN markSize = sizeof(mark);
    status = shell->ReadFile(Handle, &markSize, &mark);
    if (!EFI_ERROR(status) && markSize == sizeof(mark) && mark == ByteOrderMark) {
      *Ascii = FALSE;
    } else if (!EFI_ERROR(status) && markSize == sizeof(mark) && (mark & 0xFF00) == 0 && mark != 0) {
      // UCS-2 without its mark (a pipe, or 8-bit text widened by "<a"): a
      // zero high byte, where 8-bit text has its second character.
      *Ascii = FALSE;
      shell->SetFilePosition(Handle, 0);
    } else {
      *Ascii = TRUE;
      shell->SetFilePosition(Handle, 0);
    }
  }

  UINTN count = 0;
  status = EFI_SUCCESS;
  for (;;) {
    UINT8 bytes[2] = {0, 0};
    UINTN want = *Ascii ? 1 : 2;
    UINTN got = want;
    status = shell->ReadFile(Handle, &got, bytes);
    if (EFI_ERROR(status) || got < want) break;
    CHAR16 c = *Ascii ? (CHAR16)bytes[0] : (CHAR16)(bytes[0] | (bytes[1] << 8));
    if (c == u'\n') break;
    // Counting goes on after the buffer is full, so the size reported below covers the whole line.
    ++count;
    if (Buffer != NULL && (count + 1) * sizeof(CHAR16) <= *Size) {
      Buffer[count - 1] = c;
      Buffer[count] = 0;
    }
  }

  if ((count + 1) * sizeof(CHAR16) > *Size) {
    *Size = (count + 1) * sizeof(CHAR16);
    // Rewinding lets the caller retry with the reported size; with Truncate the rest of the line
    // is skipped. "hello" in a 10-byte buffer leaves "hell" and reports 12.
    if (!Truncate) shell->SetFilePosition(Handle, start);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer != NULL)
    for (UINTN end = count; end > 0 && Buffer[end - 1] == u'\r'; --end) Buffer[end - 1] = 0;
  return status;
}

CHAR16 *TextLineReadAlloc(SHELL_FILE_HANDLE Handle, BOOLEAN *Ascii) {
  UINTN size = 0;
  // A size of 0 is always too small, so this pass only measures and rewinds; any other status is a
  // real failure.
  if (TextLineRead(Handle, NULL, &size, FALSE, Ascii) != EFI_BUFFER_TOO_SMALL) return NULL;
  auto *line = static_cast<CHAR16 *>(PoolAllocCleared(size));
  if (line == NULL) return NULL;
  if (EFI_ERROR(TextLineRead(Handle, line, &size, FALSE, Ascii))) {
    PoolRelease(line);
    return NULL;
  }
  return line;
}

TextLineReader::TextLineReader(SHELL_FILE_HANDLE Handle, BOOLEAN Ascii) : Handle_(Handle), Ascii_(Ascii) {}

TextLineReader::~TextLineReader() {
  if (Buffer_ != NULL) PoolRelease(Buffer_);
  if (Line_ != NULL) PoolRelease(Line_);
}

// Makes Want bytes ready at At_ unless the file ends first.
[[nodiscard]] EFI_STATUS TextLineReader::Fill(UINTN Want) {
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  if (shell == NULL || Handle_ == NULL) return EFI_UNSUPPORTED;
  if (Buffer_ == NULL) {
    Buffer_ = static_cast<UINT8 *>(PoolAlloc(ReaderChunkBytes));
    if (Buffer_ == NULL) return EFI_OUT_OF_RESOURCES;
  }
  // Callers want one or two bytes, so at most one unread byte is moved to the front. Success may
  // still leave fewer than Want bytes, which callers must check.
  while (!Ended_ && Filled_ - At_ < Want) {
    UINTN kept = Filled_ - At_;
    if (kept != 0 && At_ != 0) MemCopyBytes(Buffer_, Buffer_ + At_, kept);
    At_ = 0;
    Filled_ = kept;
    UINTN got = ReaderChunkBytes - kept;
    EFI_STATUS status = shell->ReadFile(Handle_, &got, Buffer_ + kept);
    if (EFI_ERROR(status)) return status;
    if (got == 0 || got > ReaderChunkBytes - kept) Ended_ = TRUE;
    else Filled_ += got;
  }
  return EFI_SUCCESS;
}

// At the file's start the mark decides the encoding; it is skipped by the
// first line, so that a file of only the mark still holds one empty line.
[[nodiscard]] EFI_STATUS TextLineReader::Begin() {
  // Set before anything can fail, so the start is examined once and a failure stays in Error_.
  Started_ = TRUE;
  if (ShellBinding.Shell == NULL) return EFI_UNSUPPORTED;
  UINT64 position = 0;
  RETURN_IF_ERROR(ShellBinding.Shell->GetFilePosition(Handle_, &position));
  if (position != 0) return EFI_SUCCESS;
  RETURN_IF_ERROR(Fill(sizeof(CHAR16)));
  Ascii_ = !(Filled_ - At_ >= sizeof(CHAR16) && Load16Unaligned(Buffer_ + At_) == ByteOrderMark);
  MarkAhead_ = !Ascii_;
  return EFI_SUCCESS;
}

// The next character; FALSE at the end of the file (an odd byte left over
// in UCS-2 is dropped) or when a read failed (Error_).
BOOLEAN TextLineReader::CharTake(CHAR16 *Char) {
  UINTN want = Ascii_ ? 1 : sizeof(CHAR16);
  Error_ = Fill(want);
  if (EFI_ERROR(Error_)) return FALSE;
  if (Filled_ - At_ < want) {
    At_ = Filled_;
    return FALSE;
  }
  *Char = Ascii_ ? static_cast<CHAR16>(Buffer_[At_]) : Load16Unaligned(Buffer_ + At_);
  At_ += want;
  return TRUE;
}

// A failure answers FALSE, so a loop goes on to Next, which reports it.
BOOLEAN TextLineReader::AtEnd() {
  if (!Started_ && !EFI_ERROR(Error_)) Error_ = Begin();
  if (!EFI_ERROR(Error_)) Error_ = Fill(1);
  return !EFI_ERROR(Error_) && Filled_ == At_;
}

CHAR16 *TextLineReader::Next(EFI_STATUS *Status) {
  if (!Started_ && !EFI_ERROR(Error_)) Error_ = Begin();
  *Status = Error_;
  if (EFI_ERROR(Error_)) return NULL;
  if (MarkAhead_) {
    At_ += sizeof(CHAR16);
    MarkAhead_ = FALSE;
  }
  UINTN count = 0;
  CHAR16 c = 0;
  while (CharTake(&c) && c != u'\n') {
    // Line_ is scratch space kept between calls; it grows to 128 characters, then doubles, first
    // when the 128th is stored.
    if (count + 1 >= LineChars_) {
      UINTN chars = LineChars_ == 0 ? 128 : 2 * LineChars_;
      auto *grown = static_cast<CHAR16 *>(PoolResize(LineChars_ * sizeof(CHAR16), chars * sizeof(CHAR16), Line_));
      if (grown == NULL) {
        *Status = EFI_OUT_OF_RESOURCES;
        return NULL;
      }
      Line_ = grown;
      LineChars_ = chars;
    }
    Line_[count++] = c;
  }
  *Status = Error_;
  // A failed read drops the partial line.
  if (EFI_ERROR(Error_)) return NULL;
  while (count > 0 && Line_[count - 1] == u'\r') --count;
  // What TextLineRead hands out: the characters up to the first NUL among them.
  UINTN length = 0;
  while (length < count && Line_[length] != 0) ++length;
  auto *line = static_cast<CHAR16 *>(PoolAllocCleared((length + 1) * sizeof(CHAR16)));
  if (line == NULL) {
    *Status = EFI_OUT_OF_RESOURCES;
    return NULL;
  }
  // Line_ may still be NULL when no line so far had a character.
  if (length != 0) MemCopyBytes(line, Line_, length * sizeof(CHAR16));
  return line;
}
