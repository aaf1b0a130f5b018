#include "support/text.h"

#include "support/binding.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

constexpr CHAR16 ByteOrderMark = 0xFEFF;

}  // namespace

CHAR16 *WStrGrowAppend(CHAR16 **Dest, UINTN *CurSize, const CHAR16 *Src, UINTN Count) {
  if (Src == NULL) return *Dest;
  if (CurSize != NULL && *CurSize == 0) *Dest = NULL;
  UINTN length = WStrLength(Src);
  if (Count == 0 || Count > length) Count = length;

  if (CurSize != NULL) {
    UINTN used = *Dest == NULL ? sizeof(CHAR16) : WStrBytes(*Dest);
    UINTN needed = used + Count * sizeof(CHAR16);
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
    ++count;
    if (Buffer != NULL && (count + 1) * sizeof(CHAR16) <= *Size) {
      Buffer[count - 1] = c;
      Buffer[count] = 0;
    }
  }

  if ((count + 1) * sizeof(CHAR16) > *Size) {
    *Size = (count + 1) * sizeof(CHAR16);
    if (!Truncate) shell->SetFilePosition(Handle, start);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer != NULL)
    for (UINTN end = count; end > 0 && Buffer[end - 1] == u'\r'; --end) Buffer[end - 1] = 0;
  return status;
}

CHAR16 *TextLineReadAlloc(SHELL_FILE_HANDLE Handle, BOOLEAN *Ascii) {
  UINTN size = 0;
  if (TextLineRead(Handle, NULL, &size, FALSE, Ascii) != EFI_BUFFER_TOO_SMALL) return NULL;
  auto *line = static_cast<CHAR16 *>(PoolAllocCleared(size));
  if (line == NULL) return NULL;
  if (EFI_ERROR(TextLineRead(Handle, line, &size, FALSE, Ascii))) {
    PoolRelease(line);
    return NULL;
  }
  return line;
}
