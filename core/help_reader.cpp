// The help-file reader: pages in the ".TH"/".SH" format, built in or in ".man" files.

#include "core/help_reader.h"

#include "core/protocol_file.h"
#include "core/shell_state.h"
#include "support/binding.h"
#include "support/path.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/device_path.h"
#include "utility/pool.h"
#include "utility/status.h"
#include "utility/string.h"

namespace {

// Bytes of one help-file line, terminator included; longer lines are cut.
constexpr UINTN ManLineBytes = 1024;

// The loop stops at the first difference, and the terminator of a shorter Text counts as one, so
// nothing behind it is read.
BOOLEAN StartsWith(const CHAR16 *Text, const CHAR16 *Prefix) {
  for (; *Prefix != 0; ++Text, ++Prefix)
    if (*Text != *Prefix) return FALSE;
  return TRUE;
}

BOOLEAN IsLineBreak(CHAR16 Char) { return Char == u'\r' || Char == u'\n'; }

// Name (Length characters) occurs in Sections followed by ',' or the end.
BOOLEAN SectionSelected(const CHAR16 *Sections, const CHAR16 *Name, UINTN Length) {
  if (Sections == NULL) return TRUE;
  for (const CHAR16 *at = Sections; *at != 0; ++at) {
    // Equality over Length characters means at[Length] still lies inside Sections. With Sections
    // u"NAME,OPTIONS" and the name OPTIONS (7), the match is at index 5, where at[7] is the
    // terminator; the name OPT fails there because at[3] is 'I'.
    if (WStrCompareN(at, Name, Length) == 0 && (at[Length] == 0 || at[Length] == u',')) return TRUE;
  }
  // A heading without a name counts as selected under any list, so its lines are kept.
  return Length == 0;
}

// Appends Count characters (0 is allowed) and CR LF; FALSE when memory ran out.
BOOLEAN LineAppend(CHAR16 **Text, UINTN *Size, const CHAR16 *Line, UINTN Count) {
  // A count of 0 makes WStrGrowAppend take the whole string, which the CR LF call below relies on.
  // An empty line must therefore skip this call and add only its line end.
  if (Count > 0 && WStrGrowAppend(Text, Size, Line, Count) == NULL) return FALSE;
  return WStrGrowAppend(Text, Size, u"\r\n", 0) != NULL;
}

VOID TextDrop(CHAR16 **Text, UINTN *Size) {
  if (*Text != NULL) PoolRelease(*Text);
  *Text = NULL;
  *Size = 0;
}

// Pool copy of Count characters; NULL when no memory.
CHAR16 *CopyOf(const CHAR16 *Source, UINTN Count) {
  auto *copy = static_cast<CHAR16 *>(PoolAllocCleared((Count + 1) * sizeof(CHAR16)));
  if (copy != NULL) WStrCopyN(copy, Source, Count);
  return copy;
}

// One help-file line into Line (ManLineBytes); an overlong line comes back cut.
[[nodiscard]] EFI_STATUS ManLineRead(SHELL_FILE_HANDLE Handle, CHAR16 *Line, BOOLEAN *Ascii) {
  UINTN size = ManLineBytes;
  EFI_STATUS status = TextLineRead(Handle, Line, &size, TRUE, Ascii);
  // Both file readers return on any error, so passing this status on would lose the whole page
  // over one long line.
  return status == EFI_BUFFER_TOO_SMALL ? EFI_SUCCESS : status;
}

// Opens Name at the root of the device the shell image came from.
[[nodiscard]] EFI_STATUS ManFileOpenOnImageDevice(const CHAR16 *Name, SHELL_FILE_HANDLE *Handle) {
  if (ShellCoreState.ImageDevicePath == NULL) return EFI_NOT_FOUND;
  EFI_DEVICE_PATH_PROTOCOL *file = DpForFile(NULL, Name);
  if (file == NULL) return EFI_OUT_OF_RESOURCES;
  EFI_DEVICE_PATH_PROTOCOL *full = DpConcat(ShellCoreState.ImageDevicePath, file);
  PoolRelease(file);
  if (full == NULL) return EFI_OUT_OF_RESOURCES;
  // FileOpenByDevicePath gets the address of the path pointer and can move it. cursor takes that
  // change, so full still points at the start of the pool block when it is released.
  EFI_DEVICE_PATH_PROTOCOL *cursor = full;
  EFI_STATUS status = FileOpenByDevicePath(&cursor, Handle, EFI_FILE_MODE_READ, 0);
  PoolRelease(full);
  return status;
}

// A failed read hands back no brief description either.
[[nodiscard]] EFI_STATUS BriefDropOnError(EFI_STATUS Status, CHAR16 **Brief) {
  // This matters when the title was found and its description allocated, but the sections then
  // failed. HelpTextGet sets *Brief to NULL first, so whatever is released here was allocated
  // during the same call.
  if (EFI_ERROR(Status) && Brief != NULL && *Brief != NULL) {
    PoolRelease(*Brief);
    *Brief = NULL;
  }
  return Status;
}

}  // namespace

CHAR16 *ManFileNameMake(const CHAR16 *Name) {
  if (Name == NULL) return NULL;
  UINTN length = WStrLength(Name);
  // The length test comes first, as Name + length - 4 would point before the start of a shorter
  // name. For u"ls" total is 2 + 4 = 6 and 7 characters are allocated; for u"ls.man" total stays 6
  // and nothing is appended.
  BOOLEAN hasExtension = length >= 4 && WStrCompare(Name + length - 4, u".man") == 0;
  UINTN total = length + (hasExtension ? 0 : 4);
  auto *name = static_cast<CHAR16 *>(PoolAllocCleared((total + 1) * sizeof(CHAR16)));
  if (name == NULL) return NULL;
  WStrCopy(name, Name);
  if (!hasExtension) WStrAppend(name, u".man");
  return name;
}

[[nodiscard]] EFI_STATUS ManFileOpenOnPath(const CHAR16 *FileName, SHELL_FILE_HANDLE *Handle) {
  if (FileName == NULL || FileName[0] == 0 || Handle == NULL) return EFI_INVALID_PARAMETER;
  CHAR16 *found = NULL;
  // found is a pool string owned here, so it is released whether the open works or not.
  RETURN_IF_ERROR(ShellFileLocate(FileName, &found));
  EFI_STATUS status = ShellHandleOpen(found, Handle, EFI_FILE_MODE_READ, 0);
  PoolRelease(found);
  return status;
}

[[nodiscard]] EFI_STATUS BuiltInHelpTitle(const CHAR16 **Cursor, const CHAR16 *CommandName, CHAR16 **Brief,
                                          UINTN *BriefSize) {
  if (Cursor == NULL || *Cursor == NULL || CommandName == NULL) return EFI_INVALID_PARAMETER;
  if (Brief != NULL && BriefSize == NULL) return EFI_INVALID_PARAMETER;

  UINTN nameLength = WStrLength(CommandName);
  // The text ".TH " takes 4 characters, " 0 " takes 3 and the terminator 1, hence nameLength + 8.
  // The blank behind the name keeps ls from matching the title of a longer name.
  PoolPtr<CHAR16> needle(static_cast<CHAR16 *>(PoolAllocCleared((nameLength + 8) * sizeof(CHAR16))));
  if (!needle) return EFI_OUT_OF_RESOURCES;
  WStrCopy(needle.Get(), u".TH ");
  WStrAppend(needle.Get(), CommandName);
  WStrAppend(needle.Get(), u" 0 ");
  const CHAR16 *title = WStrFind(*Cursor, needle.Get());
  if (title == NULL) return EFI_NOT_FOUND;

  // Steps over the whole needle. In .TH ls 0 "List files." that is 2 + 7 = 9 characters, so start
  // is at the opening quote and the loop below moves it to the L.
  const CHAR16 *start = title + nameLength + 7;
  while (*start == u' ' || *start == u'0' || *start == u'1' || *start == u'"') ++start;
  const CHAR16 *end = start;
  while (*end != 0 && *end != u'"') ++end;
  // Without a closing quote the search has run to the end of the whole page. *Brief and *Cursor
  // are still untouched at this point.
  if (*end == 0) return EFI_DEVICE_ERROR;

  if (Brief != NULL) {
    *Brief = CopyOf(start, (UINTN)(end - start));
    if (*Brief == NULL) return EFI_OUT_OF_RESOURCES;
    *BriefSize = ((UINTN)(end - start) + 1) * sizeof(CHAR16);
  }

  // BuiltInHelpSections stops at a ".TH" line, so a cursor left on this title would give no text.
  // The rest of the title line and the blanks and line breaks behind it are skipped.
  const CHAR16 *next = end + 1;
  while (*next != 0 && !IsLineBreak(*next)) ++next;
  while (*next == u' ' || IsLineBreak(*next)) ++next;
  *Cursor = next;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS BuiltInHelpSections(const CHAR16 *Cursor, const CHAR16 *Sections, CHAR16 **Text,
                                             UINTN *TextSize) {
  if (Cursor == NULL || Text == NULL || TextSize == NULL) return EFI_INVALID_PARAMETER;
  *Text = NULL;
  *TextSize = 0;
  BOOLEAN selected = FALSE;
  BOOLEAN appended = FALSE;

  // Each pass handles one line. Line breaks in a row are skipped first, so blank lines of a
  // built-in page do not reach the output.
  for (const CHAR16 *line = Cursor;;) {
    while (IsLineBreak(*line)) ++line;
    if (*line == 0) break;
    const CHAR16 *end = line;
    while (*end != 0 && !IsLineBreak(*end)) ++end;

    if (line[0] == u'#') {
      // comment
    } else if (StartsWith(line, u".TH")) {
      // The next title begins another page, whose sections must not be mixed into this one.
      break;
    } else if (StartsWith(line, u".SH ")) {
      const CHAR16 *name = line + 4;
      const CHAR16 *nameEnd = name;
      while (*nameEnd != 0 && *nameEnd != u' ' && !IsLineBreak(*nameEnd)) ++nameEnd;
      // The name ends at the first blank, so ".SH NAME extra" is looked up as NAME. Each heading
      // decides afresh, and lines before the first heading are dropped because selected starts as
      // FALSE.
      selected = SectionSelected(Sections, name, (UINTN)(nameEnd - name));
    } else if (selected) {
      if (!LineAppend(Text, TextSize, line, (UINTN)(end - line))) {
        TextDrop(Text, TextSize);
        return EFI_OUT_OF_RESOURCES;
      }
      appended = TRUE;
    }

    const CHAR16 *pair = WStrFind(line, u"\r\n");
    // The last line needs no CR LF: it has already been handled above.
    if (pair == NULL) break;
    line = pair + 2;
  }
  return appended ? EFI_SUCCESS : EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS ManFileTitle(SHELL_FILE_HANDLE Handle, const CHAR16 *CommandName, CHAR16 **Brief,
                                      UINTN *BriefSize, BOOLEAN *Ascii) {
  if (Handle == NULL || CommandName == NULL || Ascii == NULL) return EFI_INVALID_PARAMETER;
  if (Brief != NULL && BriefSize == NULL) return EFI_INVALID_PARAMETER;
  PoolPtr<CHAR16> line(static_cast<CHAR16 *>(PoolAllocCleared(ManLineBytes)));
  if (!line) return EFI_OUT_OF_RESOURCES;
  UINTN nameLength = WStrLength(CommandName);

  while (!ShellHandleFullyRead(Handle)) {
    EFI_STATUS status = ManLineRead(Handle, line.Get(), Ascii);
    if (EFI_ERROR(status)) return status;
    const CHAR16 *text = line.Get();
    if (text[0] == u'#' || !StartsWith(text, u".TH ")) continue;
    // The blank behind the name is tested too: for ls, ".TH lsblk 0" agrees over two characters
    // but has 'b' at text[6].
    if (WStrCompareN(text + 4, CommandName, nameLength) != 0 || text[4 + nameLength] != u' ') continue;

    const CHAR16 *brief = text + 4 + nameLength;
    while (*brief == u' ' || *brief == u'0' || *brief == u'1') ++brief;
    if (Brief != NULL) {
      UINTN length = WStrLength(brief);
      *Brief = CopyOf(brief, length);
      if (*Brief == NULL) return EFI_OUT_OF_RESOURCES;
      *BriefSize = (length + 1) * sizeof(CHAR16);
    }
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS ManFileSections(SHELL_FILE_HANDLE Handle, const CHAR16 *Sections, CHAR16 **Text,
                                         UINTN *TextSize, BOOLEAN Ascii) {
  if (Handle == NULL || Text == NULL || TextSize == NULL) return EFI_INVALID_PARAMETER;
  *Text = NULL;
  *TextSize = 0;
  PoolPtr<CHAR16> line(static_cast<CHAR16 *>(PoolAllocCleared(ManLineBytes)));
  if (!line) return EFI_OUT_OF_RESOURCES;
  BOOLEAN selected = FALSE;
  BOOLEAN appended = FALSE;

  while (!ShellHandleFullyRead(Handle)) {
    // Reading goes on from behind the title, not from the start of the file, so the text form has
    // to come from ManFileTitle.
    EFI_STATUS status = ManLineRead(Handle, line.Get(), &Ascii);
    if (EFI_ERROR(status)) {
      TextDrop(Text, TextSize);
      return status;
    }
    const CHAR16 *text = line.Get();
    if (text[0] == u'#') continue;
    if (StartsWith(text, u".TH")) break;
    if (StartsWith(text, u".SH")) {
      const CHAR16 *name = text + 3;
      while (*name == u' ') ++name;
      selected = SectionSelected(Sections, name, WStrLength(name));
    } else if (selected) {
      if (!LineAppend(Text, TextSize, text, WStrLength(text))) {
        TextDrop(Text, TextSize);
        return EFI_OUT_OF_RESOURCES;
      }
      appended = TRUE;
    }
  }
  return appended ? EFI_SUCCESS : EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS HelpTextGet(const CHAR16 *HelpFileName, const CHAR16 *CommandName, const CHAR16 *Sections,
                                     CHAR16 **Brief, CHAR16 **HelpText) {
  if (HelpFileName == NULL || CommandName == NULL || HelpText == NULL) return EFI_INVALID_PARAMETER;
  *HelpText = NULL;
  if (Brief != NULL) *Brief = NULL;
  UINTN briefSize = 0;
  UINTN textSize = 0;

  CHAR16 *builtIn = NULL;
  // A page that could not be read for memory is no missing page.
  if (CommandBuiltInHelpRead(CommandName, &builtIn) == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  // A built-in page is final: if its title or the wanted sections are not found, that error is
  // returned and no ".man" file is tried.
  if (builtIn != NULL) {
    const CHAR16 *cursor = builtIn;
    EFI_STATUS status = BuiltInHelpTitle(&cursor, CommandName, Brief, &briefSize);
    if (!EFI_ERROR(status)) status = BuiltInHelpSections(cursor, Sections, HelpText, &textSize);
    PoolRelease(builtIn);
    return BriefDropOnError(status, Brief);
  }

  PoolPtr<CHAR16> name(ManFileNameMake(HelpFileName));
  if (!name) return EFI_INVALID_PARAMETER;
  ShellHandleGuard handle;
  EFI_STATUS status = ManFileOpenOnPath(name.Get(), handle.Receive());
  if (EFI_ERROR(status)) {
    EFI_STATUS rootStatus = ManFileOpenOnImageDevice(name.Get(), handle.Receive());
    // Without an image device there was no second attempt.
    if (ShellCoreState.ImageDevicePath != NULL) status = rootStatus;
  }
  if (EFI_ERROR(status)) return status;

  BOOLEAN ascii = FALSE;
  status = ManFileTitle(handle.Get(), CommandName, Brief, &briefSize, &ascii);
  // The order matters: ManFileTitle leaves the handle behind the title and sets ascii, and this
  // call depends on both. If the title fails, *HelpText stays NULL.
  if (!EFI_ERROR(status)) status = ManFileSections(handle.Get(), Sections, HelpText, &textSize, ascii);
  return BriefDropOnError(status, Brief);
}
