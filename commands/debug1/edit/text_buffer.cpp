// The text editor's buffer: lines with their own endings, loaded from and
// saved to ASCII and UCS-2 files.

#include "commands/debug1/edit/text_editor.h"

#include "commands/debug1/debug1_routines.h"
#include "commands/debug1/editor_save.h"
#include "support/binding.h"
#include "support/env.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

// Holds the document as a linked list of lines and moves it between disk and memory. A load reads
// the whole file, turns its bytes into CHAR16 text, splits that into lines which remember their
// own line break, and resets the positions. A save walks the list and turns the lines back into
// bytes through a staging buffer. The functions work on the one buffer inside TextEditor, so
// TextBufferInit comes before the others and TextBufferCleanup last. Redraw flags tell the screen
// code what a load has changed.
constinit TextEditorRecord TextEditor = {};
constinit TextBufferBackupRecord TextBufferBackup = {};
constinit BOOLEAN TextRedrawAll = FALSE;
constinit BOOLEAN TextRedrawLine = FALSE;
constinit BOOLEAN TextRedrawMouse = FALSE;

namespace {

constexpr UINT64 OpenRead = EFI_FILE_MODE_READ;
constexpr UINT64 OpenReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINT64 OpenCreate = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINTN StagingBytes = 2 * 1024 * 1024;
constexpr UINT8 ByteOrderMark[] = {0xFF, 0xFE};

TextBuffer &Buf() { return TextEditor.Buffer; }

VOID Message(const CHAR16 *Text) { TextMessage(Text); }

CHAR16 *Copy(const CHAR16 *Text) { return static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Text), Text)); }

BOOLEAN SameName(const CHAR16 *A, const CHAR16 *B) { return A != NULL && B != NULL && WStrCompare(A, B) == 0; }

// The message of a name that cannot be opened or created, by status.
VOID OpenFailureMessage(EFI_STATUS Status) {
  if (Status == EFI_WRITE_PROTECTED || Status == EFI_ACCESS_DENIED || Status == EFI_NO_MEDIA ||
      Status == EFI_MEDIA_CHANGED)
    Message(u"Access Denied");
  else if (Status == EFI_DEVICE_ERROR || Status == EFI_VOLUME_CORRUPTED || Status == EFI_VOLUME_FULL)
    Message(u"Disk Error");
  else
    Message(u"Invalid File Name or Current-working-directory");
}

// A new line of Count characters linked at the end.
TextBufferLine *LineAppendText(const CHAR16 *Chars, UINTN Count, TextLineEnding Ending) {
  TextBufferLine *line = TextBufferLineAppend();
  if (line == NULL) return NULL;
  // TextBufferLineAppend has already given the line an empty string, so a Count of 0 needs no
  // allocation. Otherwise the new text is complete before the old string is released.
  if (Count > 0) {
    auto *text = static_cast<CHAR16 *>(PoolAlloc((Count + 1) * sizeof(CHAR16)));
    if (text == NULL) return NULL;  // the line stays, empty: the load fails
    MemCopyBytes(text, Chars, Count * sizeof(CHAR16));
    text[Count] = 0;
    PoolRelease(line->Buffer);
    line->Buffer = text;
  }
  line->Size = Count;
  line->Capacity = Count;
  line->Ending = Ending;
  return line;
}

// Splits Text into lines at CR, LF, CR LF and LF CR, each keeping its ending.
[[nodiscard]] EFI_STATUS LinesSplit(const CHAR16 *Text, UINTN Length) {
  // The text a, CR LF, b gives the line a ending in CR LF and the line b with no ending. Two LFs
  // in a row do not pair up, so each ends a line. An empty text gives no line at all, and
  // TextBufferLoad then adds one.
  UINTN start = 0;
  while (start < Length) {
    UINTN end = start;
    while (end < Length && Text[end] != 0x0D && Text[end] != 0x0A) ++end;
    TextLineEnding ending = TextEndingNone;
    UINTN next = end;
    if (end < Length) {
      BOOLEAN cr = Text[end] == 0x0D;
      CHAR16 pair = cr ? 0x0A : 0x0D;
      if (end + 1 < Length && Text[end + 1] == pair) {
        ending = cr ? TextEndingCrLf : TextEndingLfCr;
        next = end + 2;
      } else {
        ending = cr ? TextEndingCr : TextEndingLf;
        next = end + 1;
      }
    }
    if (LineAppendText(Text + start, end - start, ending) == NULL) return EFI_OUT_OF_RESOURCES;
    // A break that ends the text leaves one more, empty line.
    if (ending != TextEndingNone && next == Length && LineAppendText(u"", 0, TextEndingNone) == NULL)
      return EFI_OUT_OF_RESOURCES;
    start = next;
  }
  return EFI_SUCCESS;
}

// The file's bytes as characters: UCS-2 after a byte-order mark, else one
// character per byte. *Kind tells which.
[[nodiscard]] EFI_STATUS TextDecode(const UINT8 *Data, UINTN Size, CHAR16 **Text, UINTN *Length,
                                    EditorFileKind *Kind) {
  // The bytes FF FE 41 00 start with the mark and give one character, A, as (4 - 2) / 2 is 1. The
  // bytes 41 42 have no mark and give two characters. Behind the mark the bytes must come in
  // pairs, so an odd size is refused.
  BOOLEAN ucs2 = Size >= 2 && Data[0] == ByteOrderMark[0] && Data[1] == ByteOrderMark[1];
  if (ucs2 && Size % 2 != 0) {
    Message(u"File Format Wrong");
    return EFI_LOAD_ERROR;
  }
  UINTN length = ucs2 ? (Size - 2) / 2 : Size;
  // The extra element stays 0 from the cleared allocation and ends the text; it also keeps an
  // empty file from asking for 0 bytes. The caller has to free *Text.
  auto *text = static_cast<CHAR16 *>(PoolAllocCleared((length + 1) * sizeof(CHAR16)));
  if (text == NULL) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < length; ++i)
    text[i] = ucs2 ? static_cast<CHAR16>(Data[2 + 2 * i] | (Data[3 + 2 * i] << 8)) : Data[i];
  *Text = text;
  *Length = length;
  *Kind = ucs2 ? EditorFileUcs2 : EditorFileAscii;
  return EFI_SUCCESS;
}

VOID PositionsReset() {
  TextBuffer &b = Buf();
  b.ScreenPos = {2, 1};
  b.TopLeft = {1, 1};
  b.FilePos = {1, 1};
  b.MousePos = {2, 1};
}

// --- Saving --------------------------------------------------------------------

// Writes the buffer's content (mark, lines and endings) to an open file.
class ContentWriter {
 public:
  explicit ContentWriter(SHELL_FILE_HANDLE File) : File_(File) {}

  [[nodiscard]] EFI_STATUS Write(UINTN *Lines) {
    TextBuffer &b = Buf();
    BOOLEAN wide = b.FileKind == EditorFileUcs2;
    if (wide) RETURN_IF_ERROR(Out(ByteOrderMark, sizeof(ByteOrderMark)));
    Stage_.Reset(static_cast<UINT8 *>(PoolAllocCleared(StagingBytes)));
    if (!Stage_) return EFI_OUT_OF_RESOURCES;
    UINTN count = 0;
    TextLineEnding current = TextEndingCrLf;
    UINTN unit = wide ? 2 : 1;
    for (TextBufferLine *line = b.FirstLine; line != NULL; line = TextLineNext(line)) {
      // A line without an ending of its own follows its surroundings: after a line ending in LF it
      // is written with LF too. CR LF serves until the first ending is met.
      if (line->Ending != TextEndingNone) current = line->Ending;
      UINTN bytes = line->Size * unit;
      // The 4 bytes are the longest ending, CR LF in UCS-2. Reserving them together with the line
      // means the ending copied below fits without a check of its own.
      if (StagingBytes - Used_ < bytes + 4) RETURN_IF_ERROR(Flush());
      if (bytes + 4 > StagingBytes) {
        // NOTE: a line larger than the staging buffer goes out in pieces.
        for (UINTN done = 0; done < line->Size;) {
          UINTN n = line->Size - done;
          // For UCS-2 a piece is at most 1048576 characters, which is the full 2 MiB. Used_ is 0
          // before each piece, since the flush above and the one in each pass empty the staging
          // buffer.
          if (n * unit > StagingBytes) n = StagingBytes / unit;
          Stage(line->Buffer + done, n, wide);
          RETURN_IF_ERROR(Flush());
          done += n;
        }
      } else {
        Stage(line->Buffer, line->Size, wide);
      }
      // The last line gets no ending. A file that ends in a break was loaded with one more, empty
      // line, so its final break is still written, as the ending of the line before.
      if (TextLineNext(line) != NULL) {
        UINT8 ending[4];
        UINT8 length = 0;
        TextLineEndingBytes(current, ending, &length);
        MemCopyBytes(Stage_.Get() + Used_, ending, length);
        Used_ += length;
      }
      ++count;
    }
    RETURN_IF_ERROR(Flush());
    *Lines = count;
    return EFI_SUCCESS;
  }

 private:
  // Appends without checking for room, as Write has made sure that the characters fit. Wide
  // characters go low byte first, so 0x1234 is stored as 34 12.
  VOID Stage(const CHAR16 *Chars, UINTN Count, BOOLEAN Wide) {
    UINT8 *to = Stage_.Get() + Used_;
    if (Wide) {
      for (UINTN i = 0; i < Count; ++i) {
        to[2 * i] = static_cast<UINT8>(Chars[i]);
        to[2 * i + 1] = static_cast<UINT8>(Chars[i] >> 8);
      }
      Used_ += Count * 2;
    } else {
      Used_ += TextCharsNarrow(Chars, Count, to);
    }
  }
  [[nodiscard]] EFI_STATUS Flush() {
    EFI_STATUS status = Out(Stage_.Get(), Used_);
    Used_ = 0;
    return status;
  }
  [[nodiscard]] EFI_STATUS Out(const VOID *Data, UINTN Size) {
    if (Size == 0) return EFI_SUCCESS;
    UINTN written = Size;
    EFI_STATUS status = ShellHandleWrite(File_, &written, Data);
    // A write that succeeds but takes fewer bytes than asked is reported as a full volume, so it
    // is not mistaken for a complete one.
    if (!EFI_ERROR(status) && written != Size) status = EFI_VOLUME_FULL;
    return status;
  }

  SHELL_FILE_HANDLE File_;
  PoolPtr<UINT8> Stage_;
  UINTN Used_ = 0;
};

VOID HandleDelete(ShellHandleGuard *File) {
  // Released from the guard first, because ShellHandleDelete gives up the handle itself and the
  // guard must not close it again.
  SHELL_FILE_HANDLE handle = File->Release();
  // The file was being given up; a delete that fails leaves nothing better to do.
  if (handle != NULL) (void)ShellHandleDelete(&handle);
}

VOID NameDelete(const CHAR16 *Name) {
  ShellHandleGuard file;
  if (!EFI_ERROR(ShellHandleOpen(Name, file.Receive(), OpenReadWrite, 0))) HandleDelete(&file);
}

// Creates Name with Attributes and writes the content; a file that could not
// be written whole is deleted again. EFI_LOAD_ERROR for a failed create or
// write, EFI_OUT_OF_RESOURCES without memory.
[[nodiscard]] EFI_STATUS ContentWriteNew(const CHAR16 *Name, UINT64 Attributes, UINTN *Lines) {
  ShellHandleGuard file;
  if (EFI_ERROR(ShellHandleOpen(Name, file.Receive(), OpenCreate, Attributes)) || !file) {
    Message(u"Create File Failed");
    return EFI_LOAD_ERROR;
  }
  ContentWriter writer(file.Get());
  EFI_STATUS status = writer.Write(Lines);
  if (EFI_ERROR(status)) {
    HandleDelete(&file);
    return status == EFI_OUT_OF_RESOURCES ? status : EFI_LOAD_ERROR;
  }
  // The close writes what the file still holds back.
  if (EFI_ERROR(file.Close())) {
    NameDelete(Name);
    return EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}

struct ContentJob {
  UINT64 Attributes;
  UINTN *Lines;
};

EFI_STATUS ContentJobWrite(const CHAR16 *Name, VOID *Context) {
  ContentJob *job = static_cast<ContentJob *>(Context);
  return ContentWriteNew(Name, job->Attributes, job->Lines);
}

[[nodiscard]] EFI_STATUS ContentReplace(const CHAR16 *Name, UINT64 Attributes, UINTN *Lines) {
  // The job lives on this function's stack, so the callback must be done with it before
  // EditorFileReplace returns.
  ContentJob job = {Attributes, Lines};
  return EditorFileReplace(Name, u"EDIT%03d.TMP", ContentJobWrite, &job, Message);
}

}  // namespace

// --- Records -----------------------------------------------------------------------

[[nodiscard]] EFI_STATUS TextBufferInit() {
  TextBuffer &b = Buf();
  b = {};
  b.FileKind = EditorFileUcs2;
  b.InsertMode = TRUE;
  TextBufferBackup = {};
  TextBufferBackup.FileKind = EditorFileUcs2;
  TextBufferBackup.InsertMode = TRUE;
  b.FilePath = UnusedNewFileName(u"txt");
  if (b.FilePath == NULL) return EFI_LOAD_ERROR;
  b.LineList = static_cast<ListLink *>(PoolAllocCleared(sizeof(ListLink)));
  if (b.LineList == NULL) return EFI_OUT_OF_RESOURCES;
  ListInit(b.LineList);
  b.ScreenPos = {2, 1};
  TextRedrawAll = FALSE;
  TextRedrawLine = FALSE;
  TextRedrawMouse = FALSE;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextBufferCleanup() {
  TextBuffer &b = Buf();
  // Each pointer is tested and then set to NULL, so this also works after an init that stopped
  // halfway, and a second call finds nothing to free.
  if (b.LineList != NULL) {
    (void)TextBufferLinesFree();  // always succeeds
    PoolRelease(b.LineList);
    b.LineList = NULL;
  }
  if (b.FilePath != NULL) PoolRelease(b.FilePath);
  b.FilePath = NULL;
  if (TextBufferBackup.FilePath != NULL) PoolRelease(TextBufferBackup.FilePath);
  TextBufferBackup.FilePath = NULL;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextBufferBackupTake() {
  TextBuffer &b = Buf();
  TextBufferBackupRecord &k = TextBufferBackup;
  k.MousePos = b.MousePos;
  // The backup owns its own copy of the name, since TextBufferNameSet frees the buffer's string
  // while the backup is still to be compared with it.
  if (k.FilePath != NULL) PoolRelease(k.FilePath);
  // Without memory the backup has no name, and the next refresh redraws the title.
  k.FilePath = b.FilePath == NULL ? NULL : Copy(b.FilePath);
  k.InsertMode = b.InsertMode;
  k.FileKind = b.FileKind;
  k.FilePos = b.FilePos;
  k.TopLeft = b.TopLeft;
  k.Modified = b.Modified;
  k.ReadOnly = b.ReadOnly;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextBufferLinesFree() {
  TextBuffer &b = Buf();
  while (!ListHasNoEntries(b.LineList)) {
    ListLink *link = ListFirst(b.LineList);
    ListUnlink(link);
    // The cast relies on Link being the first member of TextBufferLine. The line is unlinked
    // before it is freed, so the list does not point at released memory.
    TextLineFree(reinterpret_cast<TextBufferLine *>(link));
  }
  ListInit(b.LineList);
  b.FirstLine = NULL;
  b.CaretLine = NULL;
  b.LineCount = 0;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextBufferClear() {
  (void)TextBufferLinesFree();  // always succeeds
  Buf().Modified = FALSE;
  return EFI_SUCCESS;
}

// The caller gets a line that is already linked and counted, with an empty string in Buffer
// instead of NULL. Both allocations come before the linking, so a failure leaves the list as it
// was.
TextBufferLine *TextBufferLineAppend() {
  TextBuffer &b = Buf();
  auto *line = static_cast<TextBufferLine *>(PoolAllocCleared(sizeof(TextBufferLine)));
  if (line == NULL) return NULL;
  line->Signature = TextLineSignature;
  line->Buffer = Copy(u"");
  if (line->Buffer == NULL) {
    PoolRelease(line);
    return NULL;
  }
  ListPushBack(b.LineList, &line->Link);
  ++b.LineCount;
  if (b.FirstLine == NULL) b.FirstLine = line;
  return line;
}

[[nodiscard]] EFI_STATUS TextBufferNameSet(const CHAR16 *Name) {
  if (!FileNamePassesRules(Name)) return EFI_INVALID_PARAMETER;
  // The copy is made before the old string is freed, so a lack of memory keeps the old name, and
  // Name may even point at FilePath itself.
  CHAR16 *copy = Copy(Name);
  if (copy == NULL) return EFI_OUT_OF_RESOURCES;
  TextBuffer &b = Buf();
  if (b.FilePath != NULL) PoolRelease(b.FilePath);
  b.FilePath = copy;
  return EFI_SUCCESS;
}

VOID TextBufferMarkModified() { Buf().Modified = TRUE; }

TextBufferLine *TextLineAfter(UINTN Count, TextBufferLine *From, ListLink *Head) {
  if (From == NULL || Head == NULL) return NULL;
  ListLink *link = &From->Link;
  // The list is a ring through Head, which is no line itself. Reaching it means that fewer than
  // Count lines follow, and the answer is NULL. A Count of 0 gives From back.
  for (UINTN i = 0; i < Count; ++i) {
    link = link->Next;
    if (link == Head) return NULL;
  }
  return reinterpret_cast<TextBufferLine *>(link);
}

TextBufferLine *TextLineBefore(UINTN Count, TextBufferLine *From, ListLink *Head) {
  if (From == NULL || Head == NULL) return NULL;
  ListLink *link = &From->Link;
  for (UINTN i = 0; i < Count; ++i) {
    link = link->Prev;
    if (link == Head) return NULL;
  }
  return reinterpret_cast<TextBufferLine *>(link);
}

TextBufferLine *TextLineAtOffset(INTN Count) {
  TextBuffer &b = Buf();
  // Offsets are relative to the caret line: 3 is three lines down, -2 is two lines up, and 0 goes
  // to TextLineBefore, which returns the caret line itself.
  if (Count > 0) return TextLineAfter(static_cast<UINTN>(Count), b.CaretLine, b.LineList);
  return TextLineBefore(static_cast<UINTN>(-Count), b.CaretLine, b.LineList);
}

TextBufferLine *TextLineStep(INTN Count) {
  TextBufferLine *line = TextLineAtOffset(Count);
  if (line != NULL) Buf().CaretLine = line;
  return line;
}

TextBufferLine *TextLineNext(TextBufferLine *Line) { return TextLineAfter(1, Line, Buf().LineList); }

TextBufferLine *TextLineDuplicate(const TextBufferLine *Line) {
  auto *copy = static_cast<TextBufferLine *>(PoolAllocCleared(sizeof(TextBufferLine)));
  if (copy == NULL) return NULL;
  copy->Buffer = static_cast<CHAR16 *>(PoolAlloc((Line->Size + 1) * sizeof(CHAR16)));
  if (copy->Buffer == NULL) {
    PoolRelease(copy);
    return NULL;
  }
  MemCopyBytes(copy->Buffer, Line->Buffer, Line->Size * sizeof(CHAR16));
  copy->Buffer[Line->Size] = 0;
  copy->Signature = Line->Signature;
  copy->Size = Line->Size;
  copy->Capacity = Line->Size;
  copy->Ending = Line->Ending;
  // The copied link names the original's neighbours, but they do not point back at the copy, so it
  // is not part of the list until a caller puts it there.
  copy->Link = Line->Link;
  return copy;
}

VOID TextLineFree(TextBufferLine *Line) {
  if (Line == NULL) return;
  if (Line->Buffer != NULL) PoolRelease(Line->Buffer);
  PoolRelease(Line);
}

VOID TextLineEndingBytes(TextLineEnding Ending, UINT8 Out[4], UINT8 *Length) {
  // Both tables are indexed by the TextLineEnding value, so their order must follow the
  // enumeration. CR LF in a UCS-2 file gives 0D 00 0A 00 and a length of 4; TextEndingNone and
  // values out of range give a length of 0.
  static constexpr UINT8 Bytes[][2] = {{0, 0}, {0x0A, 0}, {0x0D, 0}, {0x0D, 0x0A}, {0x0A, 0x0D}};
  static constexpr UINT8 Counts[] = {0, 1, 1, 2, 2};
  *Length = 0;
  if (Ending <= TextEndingNone || Ending > TextEndingLfCr) return;
  BOOLEAN wide = Buf().FileKind == EditorFileUcs2;
  for (UINT8 i = 0; i < Counts[Ending]; ++i) {
    Out[(*Length)++] = Bytes[Ending][i];
    if (wide) Out[(*Length)++] = 0;
  }
}

UINTN TextCharsNarrow(const CHAR16 *Source, UINTN Count, UINT8 *Dest) {
  for (UINTN i = 0; i < Count; ++i) Dest[i] = static_cast<UINT8>(Source[i]);
  return Count;
}

// --- Loading and saving ----------------------------------------------------------------

[[nodiscard]] EFI_STATUS TextBufferLoad(const CHAR16 *Name, BOOLEAN Quiet) {
  TextBuffer &b = Buf();
  ShellHandleGuard file;
  EFI_STATUS status = ShellHandleOpen(Name, file.Receive(), OpenRead, 0);
  if (status == EFI_NOT_FOUND) {
    // A new file: the name must be one the volume takes.
    status = ShellHandleOpen(Name, file.Receive(), OpenCreate, 0);
    if (EFI_ERROR(status)) {
      OpenFailureMessage(status);
      return status;
    }
    // The create was a test of the name, so the empty file is removed again; the first save makes
    // the real one.
    SHELL_FILE_HANDLE handle = file.Release();
    status = ShellHandleDelete(&handle);
    if (status == EFI_WARN_DELETE_FAILURE) status = EFI_ACCESS_DENIED;
    if (EFI_ERROR(status)) {
      Message(u"Access Denied");
      return status;
    }
    b.ReadOnly = FALSE;
    if (!SameName(Name, b.FilePath)) RETURN_IF_ERROR(TextBufferNameSet(Name));
    (void)TextBufferClear();  // always succeeds
  } else if (EFI_ERROR(status)) {
    OpenFailureMessage(status);
    return status;
  } else {
    if (!file) {
      Message(u"Disk Error");
      return EFI_LOAD_ERROR;
    }
    PoolPtr<EFI_FILE_INFO> info(ShellHandleInfoGet(file.Get()));
    if (!info) {
      Message(u"Disk Error");
      return EFI_LOAD_ERROR;
    }
    if ((info->Attribute & EFI_FILE_DIRECTORY) != 0) {
      Message(u"Directory Can Not Be Edited");
      return EFI_INVALID_PARAMETER;
    }
    UINTN size = static_cast<UINTN>(info->FileSize);
    // Protects the size + 1 below: a size that a 32-bit UINTN would cut off, or one whose
    // increment would wrap to 0, is refused.
    if (static_cast<UINT64>(size) != info->FileSize || size == static_cast<UINTN>(-1)) return EFI_OUT_OF_RESOURCES;
    PoolPtr<UINT8> data(static_cast<UINT8 *>(PoolAllocCleared(size + 1)));
    if (!data) return EFI_OUT_OF_RESOURCES;
    UINTN read = size;
    status = ShellHandleRead(file.Get(), &read, data.Get());
    file.Reset();
    if (EFI_ERROR(status)) {
      Message(u"Read File Failed");
      return EFI_LOAD_ERROR;
    }
    CHAR16 *text = NULL;
    UINTN length = 0;
    EditorFileKind kind = EditorFileAscii;
    RETURN_IF_ERROR(TextDecode(data.Get(), read, &text, &length, &kind));
    PoolPtr<CHAR16> owned(text);
    data.Reset();
    // The buffer changes from here on; a failure before this point leaves the old document in
    // place.
    b.ReadOnly = (info->Attribute & EFI_FILE_READ_ONLY) != 0;
    b.FileKind = kind;
    if (!SameName(Name, b.FilePath)) RETURN_IF_ERROR(TextBufferNameSet(Name));
    (void)TextBufferClear();  // always succeeds
    RETURN_IF_ERROR(LinesSplit(text, length));
  }

  PositionsReset();
  if (!Quiet) {
    // Counted before the empty line below is added, so an empty file reports 0 Lines Read.
    CHAR16 *message = WStrConcatFormat(NULL, u"%d Lines Read", static_cast<INT32>(b.LineCount));
    if (message == NULL) return EFI_OUT_OF_RESOURCES;
    Message(message);
    PoolRelease(message);
  }
  b.CaretLine = b.FirstLine;
  // A loaded document is not left without a caret line, so an empty one gets a single empty line.
  if (b.CaretLine == NULL) {
    b.CaretLine = TextBufferLineAppend();
    if (b.CaretLine == NULL) return EFI_OUT_OF_RESOURCES;
  }
  b.Modified = FALSE;
  TextRedrawAll = TRUE;
  TextRedrawMouse = TRUE;
  TextRedrawLine = FALSE;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextBufferSave(const CHAR16 *Name) {
  TextBuffer &b = Buf();
  if (SameName(Name, b.FilePath)) {
    // Saving an unchanged buffer under its own name does nothing; under another name the content
    // is written even if unmodified.
    if (!b.Modified) return EFI_SUCCESS;
    if (b.ReadOnly) {
      Message(u"Read Only File Can Not Be Saved");
      return EFI_SUCCESS;
    }
  }
  UINT64 attributes = 0;
  BOOLEAN exists = FALSE;
  {
    // This open tells whether the file exists and whether it is a directory. The guard's block
    // ends before the write, so the handle is not held while the file is replaced.
    ShellHandleGuard file;
    EFI_STATUS status = ShellHandleOpen(Name, file.Receive(), OpenReadWrite, 0);
    if (!EFI_ERROR(status) && file) {
      PoolPtr<EFI_FILE_INFO> info(ShellHandleInfoGet(file.Get()));
      if (info && (info->Attribute & EFI_FILE_DIRECTORY) != 0) {
        Message(u"Directory Can Not Be Saved");
        return EFI_LOAD_ERROR;
      }
      if (info) attributes = info->Attribute & ~EFI_FILE_READ_ONLY;
      exists = TRUE;
    } else if (status != EFI_NOT_FOUND) {
      // What cannot be opened for writing cannot be written either.
      Message(u"Create File Failed");
      return EFI_LOAD_ERROR;
    }
  }
  UINTN lines = 0;
  // Modified is cleared after this line, so a failed save leaves the buffer marked as changed.
  RETURN_IF_ERROR(exists ? ContentReplace(Name, attributes, &lines) : ContentWriteNew(Name, attributes, &lines));

  b.Modified = FALSE;
  CHAR16 *message = WStrConcatFormat(NULL, u"%d Lines Wrote", static_cast<INT32>(lines));
  if (message != NULL) {
    Message(message);
    PoolRelease(message);
  }
  if (!SameName(Name, b.FilePath)) {
    EFI_STATUS status = TextBufferNameSet(Name);
    // The file is written; a buffer that cannot take the name keeps its own.
    if (status == EFI_OUT_OF_RESOURCES) return status;
  }
  // The buffer now stands for a file that was just written, so a read-only mark from the loaded
  // one no longer applies.
  b.ReadOnly = FALSE;
  return EFI_SUCCESS;
}
