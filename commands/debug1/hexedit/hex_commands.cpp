// The hex editor's commands (go to an offset, save, quit, select, cut,
// paste, the three opens, help) and the tables that bind them to control
// and function keys.

#include "commands/debug1/hexedit/hex_editor.h"

#include "commands/debug1/debug1.h"
#include "commands/debug1/debug1_routines.h"
#include "strings/debug1_strings.h"
#include "support/binding.h"
#include "support/number.h"
#include "support/print.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/sort.h"
#include "utility/string.h"

namespace {

constexpr UINTN NameAnswerChars = 100;
// Eight hexadecimal digits reach FFFFFFFF, so the offsets, sizes and block counts asked for with
// this limit fit in 32 bits.
constexpr UINTN OffsetAnswerChars = 8;
// Sixteen hexadecimal digits cover a whole 64-bit block number.
constexpr UINTN BlockAnswerChars = 16;
constexpr UINTN SavePromptMaxChars = 49;
constexpr UINTN SavePromptKeptChars = 46;
constexpr CHAR16 HelpExitKey = 23;  // Ctrl-W
constexpr UINT64 OpenRead = EFI_FILE_MODE_READ;

constexpr CHAR16 ModifiedQuestion[] = u"Buffer modified. Save (Yes/No/Cancel) ? ";
constexpr CHAR16 DangerousQuestion[] = u"Dangerous to save disk/mem buffer. Save (Yes/No/Cancel) ? ";

// Entry i is printed on 0-based screen row i + 1, which leaves the top row to the title. The order
// here is the order on the screen, and the blank entries hold their rows, so adding or removing
// one moves all that follow.
constexpr EFI_STRING_ID HexHelpLines[] = {
    STR_HEXEDIT_HELP_HEADING, STR_HEXEDIT_HELP_BLANK, STR_HEXEDIT_HELP_COLUMNS, STR_HEXEDIT_HELP_RULE,
    STR_HEXEDIT_HELP_GOTO,    STR_HEXEDIT_HELP_SAVE,  STR_HEXEDIT_HELP_EXIT,    STR_HEXEDIT_HELP_START,
    STR_HEXEDIT_HELP_END,     STR_HEXEDIT_HELP_CUT,   STR_HEXEDIT_HELP_PASTE,   STR_HEXEDIT_HELP_OPEN_FILE,
    STR_HEXEDIT_HELP_OPEN_DISK, STR_HEXEDIT_HELP_OPEN_MEMORY, STR_HEXEDIT_HELP_BLANK, STR_HEXEDIT_HELP_QUIT,
    STR_HEXEDIT_HELP_BLANK,   STR_HEXEDIT_HELP_BLANK, STR_HEXEDIT_HELP_BLANK,   STR_HEXEDIT_HELP_BLANK,
    STR_HEXEDIT_HELP_BLANK,   STR_HEXEDIT_HELP_BLANK, STR_HEXEDIT_HELP_RULE,
};

HexDocument &Doc() { return HexDoc(); }

BOOLEAN DiskOrMemory() { return Doc().Kind == EditorFileDisk || Doc().Kind == EditorFileMemory; }

// The prompt and the capacity must be set before the read. The answer stays in the input bar's
// buffer and the next Ask replaces it, so a caller that still needs it after another question must
// copy it first.
[[nodiscard]] EFI_STATUS Ask(const CHAR16 *Prompt, UINTN MaxChars) {
  RETURN_IF_ERROR(EditorPromptSetText(Prompt));
  RETURN_IF_ERROR(EditorPromptSetCapacity(MaxChars));
  return EditorPromptRead(HexEditor.Rows, HexEditor.Columns);
}

// A Yes/No/Cancel question: *Answer 'Y', 'N' or 'C'; other letters ask
// again. EFI_NOT_READY after ESC.
[[nodiscard]] EFI_STATUS AskYesNoCancel(const CHAR16 *Prompt, CHAR16 *Answer) {
  *Answer = 0;
  for (;;) {
    // Any error leaves through this line, including the EFI_NOT_READY that stands for ESC.
    RETURN_IF_ERROR(Ask(Prompt, 1));
    // Enter without a letter gives character 0, which matches none of the three and so asks again.
    CHAR16 c = WCharUpper(EditorPromptAnswer()[0]);
    if (c == u'Y' || c == u'N' || c == u'C') {
      *Answer = c;
      return EFI_SUCCESS;
    }
  }
}

// Asks until the answer is a hexadecimal number (other than 0 when NonZero).
[[nodiscard]] EFI_STATUS AskNumber(const CHAR16 *Prompt, UINTN MaxChars, BOOLEAN NonZero, UINT64 *Value) {
  for (;;) {
    RETURN_IF_ERROR(Ask(Prompt, MaxChars));
    UINT64 value = 0;
    // Text that is not a number and a refused 0 are treated alike: the same question comes up
    // again without a message.
    if (!EFI_ERROR(ShellScanNumber(EditorPromptAnswer(), &value, TRUE, FALSE)) && (!NonZero || value != 0)) {
      *Value = value;
      return EFI_SUCCESS;
    }
  }
}

// Adds the disk and memory ranges the document holds, so that callers supply only the path.
// HexActionSave passes NULL for a disk or memory buffer.
[[nodiscard]] EFI_STATUS SaveAs(const CHAR16 *Path) {
  const HexDocument &d = Doc();
  return HexDocumentSave(Path, d.DiskSource->Device, d.DiskSource->FirstBlock, d.DiskSource->BlockCount,
                         d.MemorySource->Address, d.MemorySource->Length);
}

// What a command that leaves the buffer decided about its changes.
enum class LeaveChoice { Go, Stop };

// Asks to save a modified buffer before it is left. Disk blocks and memory
// are asked the same question as Save asks, before anything is written.
LeaveChoice SaveBeforeLeaving(EFI_STATUS *Status, BOOLEAN *Saved) {
  *Status = EFI_SUCCESS;
  *Saved = FALSE;
  if (!Doc().Changed) return LeaveChoice::Go;
  CHAR16 answer = 0;
  EFI_STATUS status = AskYesNoCancel(DiskOrMemory() ? DangerousQuestion : ModifiedQuestion, &answer);
  // ESC and Cancel stop with *Status still EFI_SUCCESS, so the calling command ends quietly and
  // the buffer stays open. Only a failed question or a failed save puts an error there.
  if (status == EFI_NOT_READY || answer == u'C') return LeaveChoice::Stop;
  if (EFI_ERROR(status)) {
    *Status = status;
    return LeaveChoice::Stop;
  }
  if (answer == u'Y') {
    status = SaveAs(Doc().FileSource->Path);
    if (EFI_ERROR(status)) {
      *Status = status;
      return LeaveChoice::Stop;
    }
    *Saved = TRUE;
  }
  // Reached after a save that worked, or after N, in which case the caller goes on and the changes
  // are given up.
  return LeaveChoice::Go;
}

}  // namespace

// Offset and size carry different things by kind: first block and block count for a disk, address
// and length for memory. A file passes only its path and memory has no name; what does not apply
// stays NULL or 0.
VOID HexTitleDraw() {
  const HexDocument &d = Doc();
  const CHAR16 *name = NULL;
  UINTN offset = 0, size = 0;
  if (d.Kind == EditorFileBytes) {
    name = d.FileSource->Path;
  } else if (d.Kind == EditorFileDisk) {
    name = d.DiskSource->Device;
    offset = static_cast<UINTN>(d.DiskSource->FirstBlock);
    size = static_cast<UINTN>(d.DiskSource->BlockCount);
  } else if (d.Kind == EditorFileMemory) {
    offset = static_cast<UINTN>(d.MemorySource->Address);
    size = d.MemorySource->Length;
  }
  (void)EditorTitleDraw(name, d.Kind, d.FileSource->ReadOnly, d.Changed, HexEditor.Columns, HexEditor.Rows, offset,
                        size);  // always succeeds
}

// Paints the help over the document, holds the editor in its own key loop until Ctrl-W, then has
// the document drawn again.
[[nodiscard]] EFI_STATUS HexActionHelp() {
  for (UINTN i = 0; i < RowCount(HexHelpLines); ++i) {
    PoolPtr<CHAR16> text(HiiStringLookup(Debug1StringPackage, HexHelpLines[i], NULL));
    // A string that cannot be found skips its row, and the other lines keep their places.
    if (!text) continue;
    // A help row the console refuses is painted over by the rows anyway.
    (void)StdOutPrintAt(0, static_cast<INT32>(i + 1), u"%E%s%N", text.Get());
  }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = LibSystemTable->ConIn;
  for (;;) {
    EFI_INPUT_KEY key = {};
    // ReadKeyStroke does not wait: it returns an error while no key is pending, so the loop polls.
    // Keys other than Ctrl-W are read and dropped.
    if (!EFI_ERROR(in->ReadKeyStroke(in, &key)) && key.UnicodeChar == HelpExitKey) break;
  }
  // The help has overwritten many rows, so redrawing the caret's row alone would leave help text
  // on the screen.
  HexRedrawAllRows = TRUE;
  HexRedrawCaretRow = FALSE;
  return HexDocumentRedraw();
}

[[nodiscard]] EFI_STATUS HexActionGoTo() {
  EFI_STATUS status = EFI_SUCCESS;
  do {
    status = Ask(u"Go To Offset: ", OffsetAnswerChars);
    if (status == EFI_NOT_READY) return EFI_SUCCESS;
    if (EFI_ERROR(status)) return status;
  } while (EditorPromptAnswer()[0] == 0);
  UINT64 offset = 0;
  // The offset has to name an existing byte: in a document of 100h bytes FFh is the last one
  // accepted, and an empty document accepts none.
  if (EFI_ERROR(ShellScanNumber(EditorPromptAnswer(), &offset, TRUE, FALSE)) || offset >= HexDocumentSize()) {
    HexMessage(u"Invalid Offset");
    return EFI_SUCCESS;
  }
  UINTN at = static_cast<UINTN>(offset);
  // Offsets count from 0 but rows and columns from 1: offset 0 is row 1, column 1, and offset
  // HexRowBytes is row 2, column 1.
  HexCaretMoveTo(at / HexRowBytes + 1, at % HexRowBytes + 1, TRUE);
  HexRedrawAllRows = TRUE;
  HexRedrawPointerCell = TRUE;
  HexRedrawCaretRow = FALSE;
  return EFI_SUCCESS;
}

// Has two separate paths. A disk or memory buffer goes back where it came from, after a length
// check and one question. Otherwise the user is asked for a name, which must pass the name rules,
// the read-only checks and, for another existing file, the overwrite question before anything is
// written.
[[nodiscard]] EFI_STATUS HexActionSave() {
  HexDocument &d = Doc();
  if (DiskOrMemory()) {
    if (!d.Changed) return EFI_SUCCESS;
    if (!HexLengthKept()) {
      HexMessage(u"Disk/Mem Buffer Length should not be changed");
      return EFI_BAD_BUFFER_SIZE;
    }
    CHAR16 answer = 0;
    EFI_STATUS status = AskYesNoCancel(DangerousQuestion, &answer);
    // ESC, N and C all end the command without writing, and that counts as success.
    if (status == EFI_NOT_READY || (!EFI_ERROR(status) && answer != u'Y')) return EFI_SUCCESS;
    if (EFI_ERROR(status)) return status;
    status = SaveAs(NULL);
    // EFI_BAD_BUFFER_SIZE is returned without this message.
    if (EFI_ERROR(status) && status != EFI_BAD_BUFFER_SIZE) HexMessage(u"BufferSave: Problems Writing");
    return status;
  }

  const CHAR16 *current = d.FileSource->Path == NULL ? u"" : d.FileSource->Path;
  PoolPtr<CHAR16> prompt(WStrConcatFormat(NULL, u"File to Save: [%s]", current));
  if (!prompt) return EFI_OUT_OF_RESOURCES;
  // The fixed text takes 16 characters, so a 40-character path makes a prompt of 56. It is cut to
  // 46 characters plus "...]", 50 in all. A string over the limit has at least 50 characters, so
  // the copy and its terminator stay inside the allocation.
  if (WStrLength(prompt.Get()) > SavePromptMaxChars) WStrCopy(prompt.Get() + SavePromptKeptChars, u"...]");
  EFI_STATUS status = Ask(prompt.Get(), NameAnswerChars);
  if (status == EFI_NOT_READY) return EFI_SUCCESS;
  if (EFI_ERROR(status)) return status;
  const CHAR16 *answer = EditorPromptAnswer();
  // Enter alone keeps the current name shown in the brackets.
  const CHAR16 *chosen = answer[0] != 0 ? answer : current;
  // The overwrite question below reuses the input bar's answer buffer, so the name must be copied
  // before it is asked.
  PoolPtr<CHAR16> name(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(chosen), chosen)));
  if (!name) return EFI_OUT_OF_RESOURCES;
  if (!FileNamePassesRules(name.Get())) {
    HexMessage(u"Invalid File Name");
    return EFI_SUCCESS;
  }
  const CHAR16 *nameText = name.Get();
  // The comparison takes pointers to the strings, hence the nameText variable. Saving under the
  // current name skips the overwrite question and is refused only for a read-only file.
  if (WStrPtrCollate(&nameText, &current) == 0) {
    if (d.FileSource->ReadOnly) {
      HexMessage(u"Access Denied");
      return EFI_SUCCESS;
    }
  } else {
    ShellHandleGuard file;
    // A name that does not open is treated as new and goes straight to the save.
    if (!EFI_ERROR(ShellHandleOpen(name.Get(), file.Receive(), OpenRead, 0)) && file) {
      PoolPtr<EFI_FILE_INFO> info(ShellHandleInfoGet(file.Get()));
      (void)file.Close();  // only read
      // NOTE: a file whose information cannot be read is not taken for a
      // writable one: the overwrite question decides.
      if (info && (info->Attribute & EFI_FILE_READ_ONLY) != 0) {
        HexMessage(u"Access Denied");
        return EFI_SUCCESS;
      }
      CHAR16 reply = 0;
      status = AskYesNoCancel(u"File exists. Overwrite (Yes/No/Cancel) ? ", &reply);
      if (status == EFI_NOT_READY || (!EFI_ERROR(status) && reply != u'Y')) return EFI_SUCCESS;
      if (EFI_ERROR(status)) return status;
    }
  }
  return EFI_ERROR(SaveAs(name.Get())) ? EFI_LOAD_ERROR : EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexActionQuit() {
  EFI_STATUS status = EFI_SUCCESS;
  BOOLEAN saved = FALSE;
  if (SaveBeforeLeaving(&status, &saved) == LeaveChoice::Stop) return status;
  // Nothing is closed or freed here; the command only raises the flag.
  HexQuit = TRUE;
  return EFI_SUCCESS;
}

// Marks are byte numbers from 1, and 0 means not set. This command and HexActionMarkEnd each check
// against the other mark, so that MarkFirst never ends up beyond MarkLast; HexActionCut needs that
// order for its subtraction.
[[nodiscard]] EFI_STATUS HexActionMarkStart() {
  UINTN p = HexCaretByteNumber();
  // The append position holds no byte, so it cannot start a block. With the end at byte 10, a
  // start at 12 is refused, while a start at 10 selects that single byte.
  if (HexCaretAtAppend() || (HexEditor.MarkLast != 0 && HexEditor.MarkLast < p)) {
    HexMessage(u"Invalid Block Start");
    return EFI_LOAD_ERROR;
  }
  HexEditor.MarkFirst = p;
  HexRedrawAllRows = TRUE;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexActionMarkEnd() {
  UINTN p = HexCaretByteNumber();
  if (HexCaretAtAppend()) {
    HexMessage(u"Invalid Block End");
    return EFI_LOAD_ERROR;
  }
  // The mirror of the check in HexActionMarkStart: an unset start accepts any end, and a start at
  // byte 12 refuses an end at 10.
  if (HexEditor.MarkFirst != 0 && HexEditor.MarkFirst > p) {
    HexMessage(u"Invalid Block End");
    return EFI_SUCCESS;
  }
  HexEditor.MarkLast = p;
  HexRedrawAllRows = TRUE;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexActionCut() {
  if (HexEditor.MarkFirst == 0 || HexEditor.MarkLast == 0) {
    HexMessage(u"No Block is Selected");
    return EFI_NOT_FOUND;
  }
  // Both marked bytes belong to the block: marks 5 and 8 give a count of 4.
  UINTN count = HexEditor.MarkLast - HexEditor.MarkFirst + 1;
  // Allocated before the removal, so that running out of memory here leaves the document and the
  // marks as they were.
  PoolPtr<UINT8> bytes(static_cast<UINT8 *>(PoolAllocCleared(count)));
  if (!bytes) return EFI_OUT_OF_RESOURCES;
  UINTN before = HexDocumentSize();
  // The marks count from 1 and the removal takes an offset from 0, hence the minus 1.
  EFI_STATUS status = HexBytesRemove(HexEditor.MarkFirst - 1, count, bytes.Get());
  // NOTE: a selection that outlived a shortening of the document removes
  // nothing; the cut buffer then keeps what it held.
  if (HexDocumentSize() == before) {
    HexMessage(u"Nothing Was Cut");
    // The removal may report success although the size did not change; the caller then gets
    // EFI_NOT_FOUND instead.
    return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  }
  (void)HexCutBufferSet(bytes.Release(), count);  // always succeeds
  HexRedrawAllRows = TRUE;
  HexRedrawCaretRow = FALSE;
  Doc().Changed = TRUE;
  // The marked bytes are gone, and the old numbers would now select whatever moved up into their
  // place.
  HexEditor.MarkFirst = 0;
  HexEditor.MarkLast = 0;
  return status;
}

[[nodiscard]] EFI_STATUS HexActionPaste() {
  UINT8 *bytes = NULL;
  UINTN count = HexCutBufferGet(&bytes);
  if (count == 0 || bytes == NULL) {
    HexMessage(u"Nothing to Paste");
    return EFI_SUCCESS;
  }
  const HexDocument &d = Doc();
  // Must be worked out before the insertion, which can change the row's size. The other rows stay
  // as they are only when this is the last row and it ends at least one byte short of full: 3
  // bytes taking 4 more qualify if 7 is at most HexRowBytes - 1.
  BOOLEAN onlyThisRow = HexLineIsLast(d.ActiveRow) && d.ActiveRow->Size + count <= HexRowBytes - 1;
  // A paste that finds no memory leaves the rows it could build.
  (void)HexBytesInsert(HexCaretByteNumber() - 1, count, bytes);
  HexRedrawCaretRow = onlyThisRow;
  HexRedrawAllRows = !onlyThisRow;
  Doc().Changed = TRUE;
  return EFI_SUCCESS;
}

// The kind is noted first because, once the save question is passed, a way out that opens no new
// file goes through HexDocumentReopen with it.
[[nodiscard]] EFI_STATUS HexActionOpenFile() {
  EditorFileKind previous = Doc().Kind;
  EFI_STATUS status = EFI_SUCCESS;
  BOOLEAN saved = FALSE;
  if (SaveBeforeLeaving(&status, &saved) == LeaveChoice::Stop) return status;
  // The title shows whether the buffer is modified, so it is drawn again before the next question
  // holds the screen.
  if (saved) HexTitleDraw();
  for (;;) {
    status = EditorPromptSetText(u"File Name to Open: ");
    if (EFI_ERROR(status)) {
      (void)HexDocumentReopen(previous);  // the failure to report is the prompt's
      return status;
    }
    status = EditorPromptSetCapacity(NameAnswerChars);
    if (!EFI_ERROR(status)) status = EditorPromptRead(HexEditor.Rows, HexEditor.Columns);
    // ESC arrives here too, and the result of the reopening becomes the result of the command.
    if (EFI_ERROR(status)) return HexDocumentReopen(previous);
    if (EditorPromptAnswer()[0] != 0) break;
  }
  if (!FileNamePassesRules(EditorPromptAnswer())) {
    (void)HexDocumentReopen(previous);  // its own message stands when it fails
    HexMessage(u"Invalid File Name");
    return EFI_SUCCESS;
  }
  const HexDocument &d = Doc();
  status = HexDocumentOpen(EditorPromptAnswer(), d.DiskSource->Device, d.DiskSource->FirstBlock,
                           d.DiskSource->BlockCount, d.MemorySource->Address, d.MemorySource->Length,
                           EditorFileBytes, FALSE);
  if (EFI_ERROR(status)) {
    (void)HexDocumentReopen(previous);  // as above
    return EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}

// Collects the device, the first block and the count before it opens anything, so ESC at any of
// these questions leaves the current document in place.
[[nodiscard]] EFI_STATUS HexActionOpenDisk() {
  EditorFileKind previous = Doc().Kind;
  EFI_STATUS status = EFI_SUCCESS;
  BOOLEAN saved = FALSE;
  if (SaveBeforeLeaving(&status, &saved) == LeaveChoice::Stop) return status;
  if (saved) HexTitleDraw();
  do {
    status = Ask(u"Block Device to Open: ", NameAnswerChars);
    if (status == EFI_NOT_READY) return EFI_SUCCESS;
    if (EFI_ERROR(status)) return status;
  } while (EditorPromptAnswer()[0] == 0);
  const CHAR16 *answer = EditorPromptAnswer();
  // The two number questions reuse the answer buffer, so the device name needs a copy of its own.
  PoolPtr<CHAR16> device(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(answer), answer)));
  if (!device) return EFI_OUT_OF_RESOURCES;
  UINT64 first = 0, count = 0;
  status = AskNumber(u"First Block No.: ", BlockAnswerChars, FALSE, &first);
  if (status == EFI_NOT_READY) return EFI_SUCCESS;
  if (EFI_ERROR(status)) return status;
  // A count of 0 is asked again, whereas block 0 is a valid first block.
  status = AskNumber(u"Number of Blocks: ", OffsetAnswerChars, TRUE, &count);
  if (status == EFI_NOT_READY) return EFI_SUCCESS;
  if (EFI_ERROR(status)) return status;
  if (EFI_ERROR(HexDocumentOpen(NULL, device.Get(), first, count, 0, 0, EditorFileDisk, FALSE))) {
    (void)HexDocumentReopen(previous);  // the open's message stands
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexActionOpenMemory() {
  EditorFileKind previous = Doc().Kind;
  EFI_STATUS status = EFI_SUCCESS;
  BOOLEAN saved = FALSE;
  if (SaveBeforeLeaving(&status, &saved) == LeaveChoice::Stop) return status;
  if (saved) HexTitleDraw();
  UINT64 offset = 0, size = 0;
  status = AskNumber(u"Starting Offset: ", OffsetAnswerChars, FALSE, &offset);
  if (status == EFI_NOT_READY) return EFI_SUCCESS;
  if (EFI_ERROR(status)) return status;
  status = AskNumber(u"Buffer Size: ", OffsetAnswerChars, TRUE, &size);
  if (status == EFI_NOT_READY) return EFI_SUCCESS;
  if (EFI_ERROR(status)) return status;
  // Tests the last address of the range: offset FFFFFFF0 with size 10h ends at FFFFFFFF and
  // passes, size 11h does not. The size is not 0, so subtracting 1 cannot wrap, and two values of
  // at most eight digits cannot overflow the 64-bit sum.
  if (offset + size - 1 > 0xFFFFFFFFull) {
    HexMessage(u"Invalid parameter");
    return EFI_LOAD_ERROR;
  }
  if (EFI_ERROR(HexDocumentOpen(NULL, NULL, 0, 0, offset, static_cast<UINTN>(size), EditorFileMemory, FALSE))) {
    HexMessage(u"Read Device Error!");
    (void)HexDocumentReopen(previous);  // a reopening that fails leaves its own message
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

// --- Key tables ----------------------------------------------------------------------

const EditorCommandHandler HexControlKeys[EditorControlKeyCount] = {
    /* 0 */ NULL,
    /* Ctrl-A */ NULL,
    /* Ctrl-B */ NULL,
    /* Ctrl-C */ NULL,
    /* Ctrl-D */ HexActionMarkEnd,
    /* Ctrl-E */ HexActionHelp,
    /* Ctrl-F */ NULL,
    /* Ctrl-G */ HexActionGoTo,
    /* Ctrl-H */ NULL,
    /* Ctrl-I (Tab) */ HexActionOpenDisk,
    /* Ctrl-J */ NULL,
    /* Ctrl-K */ NULL,
    /* Ctrl-L */ NULL,
    /* Ctrl-M (Enter) */ HexActionOpenMemory,
    /* Ctrl-N */ NULL,
    /* Ctrl-O */ HexActionOpenFile,
    /* Ctrl-P */ NULL,
    /* Ctrl-Q */ HexActionQuit,
    /* Ctrl-R */ NULL,
    /* Ctrl-S */ HexActionSave,
    /* Ctrl-T */ HexActionMarkStart,
    /* Ctrl-U */ NULL,
    /* Ctrl-V */ HexActionPaste,
    /* Ctrl-W */ NULL,
    /* Ctrl-X */ HexActionCut,
    /* Ctrl-Y */ NULL,
    /* Ctrl-Z */ NULL,
};

// Position alone binds the key, so inserting or moving a row rebinds those after it, whatever
// label ids they carry. The handlers also appear in HexControlKeys; help has a control key only.
const EditorKeyRow HexFunctionKeys[] = {
    {STR_HEXEDIT_KEY_GOTO, STR_EDIT_LABEL_F1, HexActionGoTo},
    {STR_HEXEDIT_KEY_SAVE, STR_EDIT_LABEL_F2, HexActionSave},
    {STR_HEXEDIT_KEY_EXIT, STR_EDIT_LABEL_F3, HexActionQuit},
    {STR_HEXEDIT_KEY_START, STR_EDIT_LABEL_F4, HexActionMarkStart},
    {STR_HEXEDIT_KEY_END, STR_EDIT_LABEL_F5, HexActionMarkEnd},
    {STR_HEXEDIT_KEY_CUT, STR_EDIT_LABEL_F6, HexActionCut},
    {STR_HEXEDIT_KEY_PASTE, STR_EDIT_LABEL_F7, HexActionPaste},
    {STR_HEXEDIT_KEY_OPEN_FILE, STR_EDIT_LABEL_F8, HexActionOpenFile},
    {STR_HEXEDIT_KEY_OPEN_DISK, STR_EDIT_LABEL_F9, HexActionOpenDisk},
    {STR_HEXEDIT_KEY_OPEN_MEMORY, STR_EDIT_LABEL_F10, HexActionOpenMemory},
    {0, 0, NULL},
};
