// The hex editor over the real shell core: the document's digit and caret
// rules, the screen it draws, the pointer's drag selection, its sources
// (files, memory the memory map lists) and the command's arguments.

#include "tests/commands/debug1/edit_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "commands/debug1/hexedit/hex_editor.h"
#include "support/memory_window.h"
#include "support/shell_status.h"
#include "utility/library.h"

namespace debug1_test {
namespace {

// Tests drive the editor in one of two ways. HexEdit runs the whole command with typed keys until
// it returns; Open starts the editor without its loop, so that a test can call the document and
// caret functions itself.
class HexEditTest : public EditFixture {
 protected:
  // The script has to hold everything up to the quit, since the handler returns only when the
  // editor ends. An empty script suits runs that are refused before the editor reads a key.
  UINT32 HexEdit(std::vector<std::u16string> args, const std::string &script) {
    // Snapshots are numbered per run: SnapRow(0, ...) and StatusRow(0) mean the first {Snap} of
    // the latest HexEdit call, even when a test calls it twice.
    SnapBase = Console->Snapshots().size();
    Console->QueueKeys(script);
    // The handler gets the command's own name as argument 0, so the tests list only what follows
    // it.
    args.insert(args.begin(), u"hexedit");
    UINT32 status = RunHandler(CommandHexEdit, args);
    // Keys left over mean that the editor quit earlier than the script expects, for example
    // because a question it should ask never came.
    EXPECT_TRUE(Console->ScriptDone()) << "keys left untyped";
    return status;
  }

  // The editor started on the file t.bin holding Bytes, without its loop.
  void Open(const std::string &bytes) {
    WriteHostFile("t.bin", bytes);
    ASSERT_EQ(HexEditStart(), EFI_SUCCESS);
    // Set as soon as the start has succeeded and before the document is opened, so TearDown ends
    // the editor even when the open below fails.
    Started = true;
    ASSERT_EQ(HexDocumentOpen(u"t.bin", NULL, 0, 0, 0, 0, EditorFileBytes, FALSE), EFI_SUCCESS);
  }
  void TearDown() override {
    // A test that ends the editor itself must clear Started, or it would be ended a second time
    // here.
    if (Started) EXPECT_EQ(HexEditEnd(), EFI_SUCCESS);
    EditFixture::TearDown();
  }
  // Reads the document back through its own flattening into a buffer of exactly the size it
  // reports, so a size that disagrees with the rows shows up as an error or a mismatch.
  std::string DocumentBytes() {
    std::string bytes(HexDocumentSize(), '\0');
    EXPECT_EQ(HexLinesToBytes(reinterpret_cast<UINT8 *>(bytes.data()), bytes.size()), EFI_SUCCESS);
    return bytes;
  }
  bool Started = false;
};

// Values above 0x7F and zeros are kept, because the string grows by one char at a time and no
// terminator is looked for.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Byte i is 'A' + i % 26, so byte 26 is 'A' again. A shorter run is the beginning of a longer one,
// which lets tests build the expected bytes with substr.
std::string Counting(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

// A key carries either a character or a scan code; the other field is zero.
EFI_INPUT_KEY Char(CHAR16 c) { return {SCAN_NULL, c}; }
EFI_INPUT_KEY Scan(UINT16 s) { return {s, 0}; }

// --- Digits and caret --------------------------------------------------------------

struct NibbleCase {
  const char *Name;
  std::string Start;
  // May equal the document's size, which means the append position: offset 3 in a document of
  // three bytes is row 1, byte 4.
  size_t StartOffset;    // the caret is put on this byte's first digit
  bool StartOnLow;       // ...or its second digit
  std::vector<EFI_INPUT_KEY> Keys;
  std::string End;
  // Both count from 1, and Byte goes up to 16.
  UINTN Row, Byte;       // the caret afterwards
  BOOLEAN OnHigh;
};

// Each case opens a new document, puts the caret down, sends the keys through the dispatcher and
// then compares both the bytes and the caret.
TEST_F(HexEditTest, DigitsAndCaretKeysFollowTheTable) {
  const std::string seventeen = Counting(17);
  const std::string thirtyTwo = Counting(32);
  // A digit typed on the second digit moves the old low digit up: 5 on 0xAB gives 0xB5. Appending
  // follows the same rule: 7 at the append position makes the byte 0x07 with the caret on its
  // second digit, and f then turns it into 0x7F. A single digit at the end therefore leaves a
  // whole byte, as 3 leaves 0x03.
  const NibbleCase cases[] = {
      {"two digits replace a byte, caret to the next", Bytes({0, 0}), 0, false, {Char('4'), Char('1')},
       Bytes({0x41, 0}), 1, 2, TRUE},
      {"one digit on the second digit shifts the old low digit up", Bytes({0xAB, 0}), 0, true, {Char('5')},
       Bytes({0xB5, 0}), 1, 2, TRUE},
      {"a digit at the append position adds a byte", Bytes({1, 2, 3}), 3, false, {Char('7')},
       Bytes({1, 2, 3, 7}), 1, 4, FALSE},
      {"the next digit completes it", Bytes({1, 2, 3}), 3, false, {Char('7'), Char('f')}, Bytes({1, 2, 3, 0x7F}),
       1, 5, TRUE},
      {"upper- and lower-case digits alike", Bytes({0}), 0, false, {Char('C'), Char('d')}, Bytes({0xCD}), 1, 2,
       TRUE},
      {"no digit changes nothing", Bytes({0x12}), 0, false, {Char('g'), Char(' '), Char('z')}, Bytes({0x12}), 1, 1,
       TRUE},
      {"the second digit of byte 16 on the last row adds a row", Counting(15), 15, false, {Char('1'), Char('2')},
       Counting(15) + Bytes({0x12}), 2, 1, TRUE},
      {"and the next digit starts a byte there", Counting(15), 15, false, {Char('1'), Char('2'), Char('3')},
       Counting(15) + Bytes({0x12, 0x03}), 2, 1, FALSE},
      {"right at the append position stays", Bytes({1}), 1, false, {Scan(SCAN_RIGHT)}, Bytes({1}), 1, 2, TRUE},
      {"right on byte 16 goes to the next row", thirtyTwo, 15, false, {Scan(SCAN_RIGHT)}, thirtyTwo, 2, 1, TRUE},
      {"left on byte 1 of row 1 stays", Bytes({1}), 0, false, {Scan(SCAN_LEFT)}, Bytes({1}), 1, 1, TRUE},
      {"left on byte 1 goes to byte 16 above", thirtyTwo, 16, false, {Scan(SCAN_LEFT)}, thirtyTwo, 1, 16, TRUE},
      {"up on row 1 stays", Bytes({1}), 0, true, {Scan(SCAN_UP)}, Bytes({1}), 1, 1, FALSE},
      {"down onto a short last row lands on its append position", Counting(21), 11, true, {Scan(SCAN_DOWN)},
       Counting(21), 2, 6, TRUE},
      {"down keeps the digit", thirtyTwo, 2, true, {Scan(SCAN_DOWN)}, thirtyTwo, 2, 3, FALSE},
      {"end of a short row is its append position", Bytes({1, 2, 3}), 0, false, {Scan(SCAN_END)},
       Bytes({1, 2, 3}), 1, 4, TRUE},
      {"end of a full row is byte 16's second digit", thirtyTwo, 0, false, {Scan(SCAN_END)}, thirtyTwo, 1, 16,
       FALSE},
      {"home", thirtyTwo, 20, false, {Scan(SCAN_HOME)}, thirtyTwo, 2, 1, TRUE},
      {"backspace on the first byte does nothing", Bytes({1, 2}), 0, false, {Char(8)}, Bytes({1, 2}), 1, 1, TRUE},
      {"backspace on byte 1 of row 2 removes byte 16", seventeen, 16, false, {Char(8)},
       seventeen.substr(0, 15) + seventeen.substr(16), 1, 16, TRUE},
      {"delete at the append position does nothing", Bytes({1}), 1, false, {Scan(SCAN_DELETE)}, Bytes({1}), 1, 2,
       TRUE},
      {"delete of the only byte leaves an empty document", Bytes({9}), 0, false, {Scan(SCAN_DELETE)}, "", 1, 1,
       TRUE},
      {"delete in the middle closes the gap", Bytes({1, 2, 3}), 1, false, {Scan(SCAN_DELETE)}, Bytes({1, 3}), 1, 2,
       TRUE},
      {"tab, enter and line feed never type", Bytes({1}), 0, false, {Char(9), Char(10), Char(13)}, Bytes({1}), 1,
       1, TRUE},
  };
  for (const NibbleCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Open(c.Start);
    // Offset 15 becomes row 1, byte 16, and offset 16 becomes row 2, byte 1. The last argument is
    // TRUE for the first digit, hence the negation.
    HexCaretMoveTo(c.StartOffset / 16 + 1, c.StartOffset % 16 + 1, !c.StartOnLow);
    for (const EFI_INPUT_KEY &key : c.Keys) EXPECT_EQ(HexKeyDispatch(key), EFI_SUCCESS);
    EXPECT_EQ(DocumentBytes(), c.End);
    EXPECT_EQ(HexDoc().CaretPlace.Row, c.Row);
    EXPECT_EQ(HexDoc().CaretPlace.Byte, c.Byte);
    EXPECT_EQ(HexDoc().OnHighDigit, c.OnHigh);
    // The title takes screen row 1, so the top document row is drawn on screen row 2. With TopRow
    // 1, document row 1 is at cell row 2, and 1 - 2 + 2 gives 1 again; the unsigned subtraction
    // wraps on the way and comes back.
    EXPECT_EQ(HexDoc().TopRow, HexDoc().CaretPlace.Row - HexDoc().CaretCell.Row + 2);
    // Ended inside the loop because the next case calls Open, which starts the editor anew.
    EXPECT_EQ(HexEditEnd(), EFI_SUCCESS);
    Started = false;
  }
}

// A document has size / 16 + 1 rows. Sixteen bytes fill row 1 and still need an empty row 2 to
// hold the append position; 17 bytes put one byte in that row and the count stays 2.
TEST_F(HexEditTest, RowsOfAByteRunEndWithAShortRow) {
  const struct {
    size_t Size;
    UINTN Rows;
  } cases[] = {{0, 1}, {15, 1}, {16, 2}, {17, 2}, {32, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Size);
    Open(Counting(c.Size));
    EXPECT_EQ(HexDoc().RowCount, c.Rows);
    EXPECT_EQ(HexDocumentSize(), c.Size);
    // The count is built as a single character, so a case added here must have at most 9 rows.
    EXPECT_EQ(std::u16string(EditorStatusMessage()), std::u16string(u"") + char16_t(u'0' + c.Rows) + u" Lines Read");
    EXPECT_EQ(HexEditEnd(), EFI_SUCCESS);
    Started = false;
  }
}

TEST_F(HexEditTest, PagesAndScrollingKeepTheViewOnTheCaret) {
  // The 640 bytes fill 40 rows, and row 41 is empty.
  Open(Counting(16 * 40));  // 41 rows, 23 text rows
  EXPECT_EQ(HexCaretPageDown(), EFI_SUCCESS);
  // A page is the 23 text rows: 1 + 23 = 24. The top row moves by the same amount, so the caret
  // keeps its place on the screen.
  EXPECT_EQ(HexDoc().CaretPlace.Row, 24u);
  EXPECT_EQ(HexDoc().TopRow, 24u);
  EXPECT_EQ(HexCaretPageUp(), EFI_SUCCESS);
  EXPECT_EQ(HexDoc().CaretPlace.Row, 1u);
  // One row below the bottom text row scrolls by one.
  HexCaretMoveTo(23, 1, TRUE);
  EXPECT_EQ(HexDoc().CaretCell.Row, 24u);
  HexCaretMoveTo(24, 1, TRUE);
  // With TopRow still 1, document row 24 would fall on screen row 25, below the text. Raising
  // TopRow to 2 puts it at 24 - 2 + 2 = 24.
  EXPECT_EQ(HexDoc().CaretCell.Row, 24u);
  EXPECT_EQ(HexDoc().TopRow, 2u);
  // Page down with three rows left moves three.
  HexCaretMoveTo(38, 1, TRUE);
  EXPECT_EQ(HexCaretPageDown(), EFI_SUCCESS);
  EXPECT_EQ(HexDoc().CaretPlace.Row, 41u);
  // Row 41 holds no bytes, so byte 1, its append position, is the one place the caret can take
  // there.
  EXPECT_EQ(HexDoc().CaretPlace.Byte, 1u);
  // Far above the view: the view starts at row 1 again.
  HexCaretMoveTo(2, 1, TRUE);
  EXPECT_EQ(HexDoc().TopRow, 1u);
  EXPECT_EQ(HexDoc().CaretCell.Row, 3u);
}

// The caret belongs to a byte and not to an offset, so changes in front of it have to move it
// along.
TEST_F(HexEditTest, InsertAndRemoveKeepTheCaretOnItsByte) {
  Open(Counting(20));
  HexCaretMoveTo(1, 3, TRUE);  // offset 2
  const UINT8 five[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(HexBytesInsert(0, 5, five), EFI_SUCCESS);
  EXPECT_EQ(DocumentBytes(), Bytes({1, 2, 3, 4, 5}) + Counting(20));
  // Byte numbers count from 1. The caret was at offset 2; five bytes inserted before it make that
  // offset 7, which is number 8.
  EXPECT_EQ(HexCaretByteNumber(), 8u);
  UINT8 out[3] = {};
  // After the insertion offset 6 holds 'B', so the run is offsets 6 to 8. The caret's byte at
  // offset 7 lies inside it.
  ASSERT_EQ(HexBytesRemove(6, 3, out), EFI_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "BCD");
  EXPECT_EQ(HexCaretByteNumber(), 7u);  // its byte was removed: the run's start
  // The document now has 25 - 3 = 22 bytes, and three bytes from offset 20 would need 23. The
  // whole call is refused and not cut down to the two bytes that exist, as the unchanged size
  // below shows.
  EXPECT_EQ(HexBytesRemove(20, 3, NULL), EFI_LOAD_ERROR);
  EXPECT_EQ(HexDocumentSize(), 22u);
}

// --- The screen --------------------------------------------------------------------

TEST_F(HexEditTest, RowsShowOffsetDigitsAndCharacters) {
  // These are 21 bytes: row 1 takes the five values and A to K, row 2 takes L to P.
  std::string data = Bytes({0x00, 0x01, 0x0A, 0xFF, 0x10}) + "ABCDEFGHIJKLMNOP";
  WriteHostFile("g.bin", data);
  EXPECT_EQ(HexEdit({u"g.bin"}, "{Snap}{Ctrl-Q}"), SHELL_SUCCESS);
  // Screen row 0 of a snapshot is the title, so rows 1 and 2 are the first two document rows.
  std::string row1 = SnapRow(0, 1), row2 = SnapRow(0, 2);
  // The offset of the row's first byte in 8 digits and a blank.
  EXPECT_EQ(row1.substr(0, 9), "00000000 ");
  EXPECT_EQ(row2.substr(0, 9), "00000010 ");
  // Byte i's first digit in column 10 + 3i (11 + 3i from byte 9 on), 1-based.
  for (size_t i = 0; i < 16; ++i) {
    static const char digits[] = "0123456789abcdef";
    unsigned char value = static_cast<unsigned char>(data[i]);
    // Byte 9 and later bytes sit one column further right because of the extra blank between the
    // halves. The final - 1 turns the 1-based column into a string index: i = 8 gives column 35,
    // index 34.
    size_t column = (i < 8 ? 10 + 3 * i : 11 + 3 * i) - 1;
    std::string want = {digits[value >> 4], digits[value & 15]};
    EXPECT_EQ(row1.substr(column, 2), want) << "byte " << i;
  }
  EXPECT_EQ(row1.substr(30, 4), "43  ");  // byte 8, two blanks, byte 9 from column 35
  EXPECT_EQ(row1.substr(34, 3), "44 ");
  // The characters from column 60: '.' below 0x20, U+00FF for 0xFF.
  EXPECT_EQ(row1.substr(59, 3), "...");
  // U+00FF takes two bytes in UTF-8, so from here on string indexes run one ahead of the columns
  // and the next character starts at index 64, not 63.
  EXPECT_EQ(row1.substr(62, 2), "\xC3\xBF");
  EXPECT_EQ(row1.substr(64), ".ABCDEFGHIJK");
  // A short row: blanks after its last byte, characters aligned.
  EXPECT_EQ(row2.substr(9, 15), "4c 4d 4e 4f 50 ");
  // Five bytes use 5 * 3 = 15 characters from index 9, which ends at index 24. The 35 blanks fill
  // the rest up to index 59, where the characters start in a full row too.
  EXPECT_EQ(row2.substr(24, 35), std::string(35, ' '));
  EXPECT_EQ(row2.substr(59), "LMNOP");
  EXPECT_EQ(SnapRow(0, 0).substr(0, 6), " g.bin");  // the empty title text and its blank first
  // The message with its two leading blanks is 14 characters long; 45 more put the first bar in
  // column 60.
  EXPECT_EQ(StatusRow(0), "  2 Lines Read" + std::string(45, ' ') + "|OVR|   Help: Ctrl-E");
}

// The return value says whether the column is a first digit, and the byte number comes back
// through the pointer. A blank gives byte 0: column 12 after byte 1, columns 33 and 34 between the
// halves, and column 58 behind byte 16.
TEST_F(HexEditTest, ColumnsDecodeToBytesAndDigits) {
  const struct {
    UINTN Column;
    UINTN Byte;
    BOOLEAN High;
  } cases[] = {{10, 1, TRUE}, {11, 1, FALSE}, {12, 0, FALSE}, {33, 0, FALSE}, {34, 0, FALSE},
               {35, 9, TRUE}, {36, 9, FALSE}, {56, 16, TRUE}, {57, 16, FALSE}, {58, 0, FALSE}};
  for (const auto &c : cases) {
    // Preset to a number no column can give, so a call that leaves it unset is noticed.
    UINTN byte = 99;
    EXPECT_EQ(HexColumnDecode(c.Column, &byte), c.High) << c.Column;
    EXPECT_EQ(byte, c.Byte) << c.Column;
  }
}

// --- The pointer -------------------------------------------------------------------

class HexPointerTest : public HexEditTest {
 protected:
  void SetUp() override {
    HexEditTest::SetUp();
    // The old console is destroyed before the new one is installed. A plain assignment would run
    // Install first and the old console's destructor after it.
    Console.reset();
    host::ConsoleOptions options;
    options.PointerPlace = host::ConsoleOptions::Pointer::OnConsoleIn;
    Console = host::Console::Install(options);
  }
};

// On 80 x 25 with 4 counts per millimetre: 5 counts are 2 columns, 8 counts a row.
TEST_F(HexPointerTest, ADragSelectsFromThePressedByteToTheReleasedOne) {
  WriteHostFile("d.bin", Counting(40));
  // Press on byte 3 (column 16: 6 columns right), drag to byte 18 (row 2,
  // column 13: 3 columns left), release; then cut the selection.
  EXPECT_EQ(HexEdit({u"d.bin"}, "{Ptr 15 0 L}{Ptr -8 8 L}{Ptr 0 0}{Ctrl-X}{Ctrl-S}\n{Ctrl-Q}"), SHELL_SUCCESS);
  std::string all = Counting(40);
  EXPECT_EQ(HostFile("d.bin"), all.substr(0, 2) + all.substr(18));
}

// 38 counts are 15.2 columns, so the pointer stands at 10 + 15 = 25, the first digit of byte 6.
// Only a drag to another place starts a new selection.
TEST_F(HexPointerTest, APressWithoutMovingKeepsTheSelection) {
  WriteHostFile("d.bin", Counting(40));
  // Select bytes 1-2 with the keys, then press and release on byte 6: the
  // caret moves there, the selection stays, and a cut takes bytes 1-2.
  EXPECT_EQ(HexEdit({u"d.bin"}, "{Ctrl-T}{Right}{Ctrl-D}{Ptr 38 0 L}{Ptr 0 0}{Ctrl-X}{Ctrl-S}\n{Ctrl-Q}"),
            SHELL_SUCCESS);
  EXPECT_EQ(HostFile("d.bin"), Counting(40).substr(2));
}

// 80 counts down are 10 rows, far below the two rows of this document. The caret goes to row 2,
// byte 5, and the digits typed there append a byte.
TEST_F(HexPointerTest, APressOnTheMiddleBlankGoesToByteNineAndPastTheEndToTheAppendPosition) {
  WriteHostFile("d.bin", Counting(20));
  // Column 34 is the blank between the halves: 24 columns right of 10 = 60 counts.
  // Typing 7 there sets byte 9; a press far down lands on the append position.
  EXPECT_EQ(HexEdit({u"d.bin"}, "{Ptr 60 0 L}{Ptr 0 0}77{Ptr 0 80 L}{Ptr 0 0}12{Ctrl-S}\n{Ctrl-Q}"), SHELL_SUCCESS);
  std::string want = Counting(20);
  want[8] = 0x77;
  EXPECT_EQ(HostFile("d.bin"), want + Bytes({0x12}));
}

TEST_F(HexPointerTest, CountsCarryWholeCountsBetweenEvents) {
  Open(Counting(4));
  // The remainder lives in the editor's state, so it is cleared to make the first count start from
  // nothing.
  HexEditor.CarryX = 0;
  // 80 columns, 4 counts per millimetre, 50 mm a screen: one cell after every third count.
  std::vector<INT32> cells;
  for (int i = 0; i < 6; ++i) cells.push_back(HexMouseColumnDelta(1));
  // A cell is 200 / 80 = 2.5 counts. The third count gives a cell and the half count left over is
  // dropped, because the remainder is kept in whole counts. A carry with fractions would give the
  // second cell at the fifth count already.
  EXPECT_EQ(cells, (std::vector<INT32>{0, 0, 1, 0, 0, 1}));
}

// --- Files ---------------------------------------------------------------------------

TEST_F(HexEditTest, AFileSaveKeepsTheOldFileUntilTheNewBytesAreWritten) {
  WriteHostFile("s.bin", "abc");
  // Every write fails: the old file stays as it was and no other file is left.
  Faults.WriteResult = EFI_VOLUME_FULL;
  Faults.WritesBeforeFailure = 0;
  // The failed save leaves the document changed, so quitting asks and needs the n. The second run
  // has no such answer: after a save that worked, Ctrl-Q leaves at once.
  EXPECT_EQ(HexEdit({u"s.bin"}, "41{Ctrl-S}\n{Ctrl-Q}n"), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("s.bin"), "abc");
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"s.bin"}));
  Faults.WriteResult = EFI_SUCCESS;
  EXPECT_EQ(HexEdit({u"s.bin"}, "41{Ctrl-S}\n{Ctrl-Q}"), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("s.bin"), "Abc");
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"s.bin"}));
}

TEST_F(HexEditTest, ADirectoryIsRefusedWithAClearMessage) {
  std::filesystem::create_directories(Folder / "sub");
  EXPECT_EQ(HexEdit({u"sub"}, ""), SHELL_INVALID_PARAMETER);
  std::string out = Out();
  // Only the end of the output is compared, so text printed before the message does not matter.
  EXPECT_TRUE(out.ends_with("sub: Directory Can Not Be Edited\r\n")) << out.substr(out.size() - 40);
}

// The first F6 finds no selection and must change nothing. The second takes "ab" and leaves "cd";
// two pastes then show that pasting does not use up what was cut.
TEST_F(HexEditTest, CutWithoutSelectionFailsAndPasteRepeats) {
  WriteHostFile("c.bin", "abcd");
  EXPECT_EQ(HexEdit({u"c.bin"}, "{F6}{Snap}{Ctrl-T}{Right}{Ctrl-D}{F6}{Ctrl-V}{Ctrl-V}{Ctrl-S}\n{Ctrl-Q}"),
            SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(0).substr(0, 22), "  No Block is Selected");
  EXPECT_EQ(HostFile("c.bin"), "ababcd");
}

// --- Memory --------------------------------------------------------------------------

// The firmware's memory map, merged into spans of touching ranges.
std::vector<std::pair<UINT64, UINT64>> MemorySpans() {
  EFI_BOOT_SERVICES *bs = LibBootServices;
  UINTN size = 0, key = 0, descriptorSize = 0;
  UINT32 version = 0;
  // A call with size 0 fails by design and reports the space needed and the size of a descriptor.
  EXPECT_EQ(bs->GetMemoryMap(&size, nullptr, &key, &descriptorSize, &version), EFI_BUFFER_TOO_SMALL);
  // Room for eight more descriptors, because allocating this buffer can itself add entries to the
  // map before the second call.
  std::vector<UINT8> map(size + 8 * descriptorSize);
  size = map.size();
  EXPECT_EQ(bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data()), &key, &descriptorSize,
                             &version),
            EFI_SUCCESS);
  std::vector<std::pair<UINT64, UINT64>> ranges;
  // The step is the size the firmware reports, which may be larger than the structure known here.
  // Stepping by sizeof would read later descriptors from the wrong place.
  for (UINTN at = 0; at + sizeof(EFI_MEMORY_DESCRIPTOR) <= size; at += descriptorSize) {
    EFI_MEMORY_DESCRIPTOR d;
    std::memcpy(&d, map.data() + at, sizeof d);
    ranges.push_back({d.PhysicalStart, d.PhysicalStart + (d.NumberOfPages << EFI_PAGE_SHIFT)});
  }
  // The map comes in no promised order, and the merge below compares each range only with the span
  // before it.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<UINT64, UINT64>> spans;
  for (auto r : ranges) {
    // Only ranges that touch exactly are joined; a gap of one page keeps two spans apart.
    if (!spans.empty() && spans.back().second == r.first)
      spans.back().second = r.second;
    else
      spans.push_back(r);
  }
  return spans;
}

TEST_F(HexEditTest, MemoryRangesAreCheckedAgainstTheMemoryMap) {
  auto spans = MemorySpans();
  ASSERT_FALSE(spans.empty());
  // On a 32-bit build spans that reach beyond 4 GB cannot be addressed and are left out of the
  // loop.
  const UINT64 addressable = sizeof(UINTN) == 4 ? 0xFFFFFFFFull : ~0ull;
  for (auto [start, end] : spans) {
    if (end - 1 > addressable) continue;
    SCOPED_TRACE(start);
    EXPECT_EQ(MemoryRangePublished(start, end - start), EFI_SUCCESS);  // touching ranges join
    EXPECT_EQ(MemoryRangePublished(end - 1, 1), EFI_SUCCESS);
    // One byte too many is enough to refuse the range. The merging guarantees that the byte at end
    // is not listed by a neighbouring range.
    EXPECT_EQ(MemoryRangePublished(start, end - start + 1), EFI_NOT_FOUND);
    EXPECT_EQ(MemoryRangePublished(end, 1), EFI_NOT_FOUND);
    if (start > 0) EXPECT_EQ(MemoryRangePublished(start - 1, 2), EFI_NOT_FOUND);
  }
  // A length of zero touches nothing and is accepted.
  EXPECT_EQ(MemoryRangePublished(spans[0].first, 0), EFI_SUCCESS);
  EXPECT_EQ(MemoryRangePublished(~0ull, 2), EFI_INVALID_PARAMETER);  // wraps
  if (sizeof(UINTN) == 4) EXPECT_EQ(MemoryRangePublished(0x100000000ull, 1), EFI_INVALID_PARAMETER);
}

// A memory map of one page: the page of a test buffer, so that an edit
// through the editor reaches real memory.
class HexMemoryTest : public HexEditTest {
 protected:
  void SetUp() override {
    HexEditTest::SetUp();
    // The map describes memory in whole pages, so the buffer must start on a page boundary. The
    // second page is left out of the map and serves as memory that must not be reached.
    Page = static_cast<UINT8 *>(std::aligned_alloc(EFI_PAGE_SIZE, 2 * EFI_PAGE_SIZE));
    // Each byte holds the low eight bits of its offset, so a changed byte can be told from its
    // place: offset 0x12 holds 0x12, and the second page starts with 0 again.
    for (int i = 0; i < 2 * EFI_PAGE_SIZE; ++i) Page[i] = static_cast<UINT8>(i);
    // The replacement service is a plain function without a context argument and finds the
    // fixture's page through this pointer.
    Listed = this;
    RealGetMemoryMap = LibBootServices->GetMemoryMap;
    LibBootServices->GetMemoryMap = OnePageMap;
  }
  void TearDown() override {
    // The real service goes back in first, so no later caller is told of a page that is about to
    // be freed.
    LibBootServices->GetMemoryMap = RealGetMemoryMap;
    std::free(Page);
    HexEditTest::TearDown();
  }
  // Keeps to the two-call pattern of the real service: a buffer that is too small or null gets the
  // needed size and EFI_BUFFER_TOO_SMALL.
  static EFI_STATUS EFIAPI OnePageMap(UINTN *MapSize, EFI_MEMORY_DESCRIPTOR *Map, UINTN *Key, UINTN *DescriptorSize,
                                      UINT32 *Version) {
    *DescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR);
    *Version = EFI_MEMORY_DESCRIPTOR_VERSION;
    *Key = 1;
    if (*MapSize < sizeof(EFI_MEMORY_DESCRIPTOR) || Map == nullptr) {
      *MapSize = sizeof(EFI_MEMORY_DESCRIPTOR);
      return EFI_BUFFER_TOO_SMALL;
    }
    *Map = {};
    Map->Type = EfiBootServicesData;
    Map->PhysicalStart = reinterpret_cast<UINTN>(Listed->Page);
    Map->NumberOfPages = 1;
    *MapSize = sizeof(EFI_MEMORY_DESCRIPTOR);
    return EFI_SUCCESS;
  }
  std::u16string Hex(UINT64 value) {
    std::u16string text;
    static const char digits[] = "0123456789ABCDEF";
    // The loop runs at least once, so zero becomes 0x0 and not a bare prefix.
    do {
      text.insert(text.begin(), digits[value & 15]);
      value >>= 4;
    } while (value != 0);
    return u"0x" + text;
  }
  UINT64 Address(size_t offset) { return reinterpret_cast<UINTN>(Page) + offset; }

  inline static HexMemoryTest *Listed = nullptr;
  UINT8 *Page = nullptr;
  EFI_GET_MEMORY_MAP RealGetMemoryMap = nullptr;
};

// The buffer starts at offset 0x10, so a1 goes to Page[0x10] and b2 to Page[0x11]. The bytes on
// both sides of the edit are checked for their old values.
TEST_F(HexMemoryTest, AnEditReachesListedMemoryAfterTheQuestion) {
  EXPECT_EQ(HexEdit({u"-m", Hex(Address(0x10)), u"0x20"}, "{Snap}a1b2{Ctrl-S}{Snap}y{Ctrl-Q}"), SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(1), "Dangerous to save disk/mem buffer. Save (Yes/No/Cancel) ?");
  EXPECT_EQ(Page[0x10], 0xA1);
  EXPECT_EQ(Page[0x11], 0xB2);
  EXPECT_EQ(Page[0x12], 0x12);
  EXPECT_EQ(Page[0x0F], 0x0F);
  // Quitting a changed buffer asks the same question before writing.
  EXPECT_EQ(HexEdit({u"-m", Hex(Address(0x10)), u"0x20"}, "ff{Ctrl-Q}{Snap}n"), SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(0), "Dangerous to save disk/mem buffer. Save (Yes/No/Cancel) ?");
  EXPECT_EQ(Page[0x10], 0xA1);
}

// The second range starts 8 bytes before the end of the listed page and asks for 9, one byte too
// many. The third wraps around the top of the address space. Which of the two messages appears
// depends on the check that fails, so either is accepted.
TEST_F(HexMemoryTest, MemoryOutsideTheMapIsNeverTouched) {
  // The second page of the buffer is not listed: refused, and a range that
  // wraps or ends past the listed page too.
  const std::vector<std::u16string> refused[] = {
      {u"-m", Hex(Address(EFI_PAGE_SIZE)), u"1"},
      {u"-m", Hex(Address(EFI_PAGE_SIZE - 8)), u"9"},
      {u"-m", u"0xFFFFFFFFFFFFFFF0", u"0x20"},
  };
  for (const auto &args : refused) {
    UINT32 status = HexEdit(args, "");
    EXPECT_NE(status, SHELL_SUCCESS);
    std::string out = Out();
    EXPECT_TRUE(out.ends_with("Memory Specified Not Accessible\r\n") || out.ends_with("Invalid parameter\r\n"))
        << out.substr(out.size() > 60 ? out.size() - 60 : 0);
  }
  EXPECT_EQ(Page[EFI_PAGE_SIZE], 0x00);
}

TEST_F(HexMemoryTest, ABufferWhoseLengthChangedIsNotWritten) {
  // A deleted byte: the warning shows once, saving is refused, and Quit's
  // yes is refused the same way; no then leaves memory as it was.
  EXPECT_EQ(HexEdit({u"-m", Hex(Address(0)), u"0x20"}, "{Del}{Snap}{Del}{Snap}{Ctrl-S}{Snap}{Ctrl-Q}y{Snap}{Ctrl-Q}n"),
            SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(0).substr(0, 46), "  Disk/Mem Buffer Length should not be changed");
  // The second deletion shows no warning, and the one from the first is gone from the status row.
  EXPECT_EQ(StatusRow(1).substr(0, 4), "    ");
  EXPECT_EQ(StatusRow(2).substr(0, 46), "  Disk/Mem Buffer Length should not be changed");
  EXPECT_EQ(StatusRow(3).substr(0, 46), "  Disk/Mem Buffer Length should not be changed");
  // Checks the 0x20 bytes of the buffer and one byte behind it.
  for (int i = 0; i < 0x21; ++i) EXPECT_EQ(Page[i], i) << i;
}

// --- Arguments -----------------------------------------------------------------------

TEST_F(HexEditTest, ArgumentErrorsPrintTheirMessages) {
  const struct {
    std::vector<std::u16string> Args;
    const char *Out;
    UINT32 Status;
  } cases[] = {
      {{u"-d", u"fs0", u"0"}, "Error. Too few arguments specified.\r\nError. Too many arguments specified.\r\n",
       SHELL_INVALID_PARAMETER},
      {{u"-d", u"fs0", u"0", u"2", u"3"},
       "Error. Too many arguments specified.\r\nError. Too many arguments specified.\r\n", SHELL_INVALID_PARAMETER},
      {{u"-d", u"fs0", u"zz", u"2"}, "Error. The argument '-d' has incorrect value.\r\n", SHELL_INVALID_PARAMETER},
      {{u"-m", u"zz", u"2"}, "Error. The argument '-m' has incorrect value.\r\n", SHELL_INVALID_PARAMETER},
      {{u"-m", u"0"}, "Error. Too few arguments specified.\r\n", SHELL_INVALID_PARAMETER},
      {{u"-f"}, "Error. Too few arguments specified.\r\n", SHELL_INVALID_PARAMETER},
      {{u"-f", u"a", u"b"}, "Error. Too many arguments specified.\r\nError. Too many arguments specified.\r\n",
       SHELL_INVALID_PARAMETER},
      {{u"a", u"b"}, "Error. Too many arguments specified.\r\n", SHELL_INVALID_PARAMETER},
      {{u"a*b"}, "Error. The argument 'a*b' is incorrect.\r\n", SHELL_INVALID_PARAMETER},
      {{u"-x"}, "Error. The argument '-x' is incorrect.\r\n", SHELL_INVALID_PARAMETER},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(HexEdit(c.Args, ""), c.Status);
    EXPECT_EQ(Out(), c.Out);
  }
}

// NewFile0.bin is taken, so the number goes up to 1. The digits 4a make the byte 0x4A, which is
// 'J'.
TEST_F(HexEditTest, WithoutANameTheFirstFreeNewFileIsEdited) {
  WriteHostFile("NewFile0.bin", "x");
  EXPECT_EQ(HexEdit({}, "{Snap}4a{Ctrl-S}\n{Ctrl-Q}"), SHELL_SUCCESS);
  EXPECT_EQ(SnapRow(0, 0).substr(0, 13), " NewFile1.bin");
  EXPECT_EQ(HostFile("NewFile1.bin"), "J");
}

}  // namespace
}  // namespace debug1_test
