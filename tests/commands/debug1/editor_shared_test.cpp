// The editors' shared routines and bars, and the pointer in the text editor.

#include "tests/commands/debug1/edit_fixture.h"

#include "commands/debug1/editor_bars.h"
#include "commands/debug1/debug1_routines.h"
#include "support/shell_status.h"
#include "utility/library.h"
#include "utility/pool.h"

namespace debug1_test {
namespace {

using EditorSharedTest = EditFixture;

// The name is what follows the last backslash or the volume's colon, so "fs0:\dir\" and "fs0:"
// leave an empty one and fail. The limit of 255 characters applies to that part alone: 255 pass
// with or without "fs0:\" in front, while 256 fail.
TEST_F(EditorSharedTest, FileNameRules) {
  struct Case {
    std::u16string Name;
    bool Passes;
  };
  const Case cases[] = {
      {u"fs0:\\dir\\a.txt", true}, {u"fs0:\\dir\\", false},         {u"a*b", false},
      {u"", false},                {std::u16string(255, u'n'), true}, {std::u16string(256, u'n'), false},
      {u"fs0:", false},            {u"a\"b", false},               {u"a|b", false},
      {u"a/b", false},             {u"a<b>", false},               {u"a?", false},
      {u"tab\tname", false},       {u"fs0:\\" + std::u16string(255, u'x'), true},
  };
  for (const Case &c : cases) EXPECT_EQ(FileNamePassesRules(c.Name.c_str()), c.Passes) << test_text::Narrow(c.Name);
}

// Numbers are tried per extension, starting from 0. With NewFile0.txt and NewFile1.txt present the
// txt answer is 2, while bin still gets 0.
TEST_F(EditorSharedTest, UnusedNewFileNameSkipsWhatExists) {
  WriteHostFile("NewFile0.txt", "");
  WriteHostFile("NewFile1.txt", "");
  PoolPtr<CHAR16> name(UnusedNewFileName(u"txt"));
  ASSERT_TRUE(name);
  EXPECT_EQ(std::u16string(name.Get()), u"NewFile2.txt");
  PoolPtr<CHAR16> bin(UnusedNewFileName(u"bin"));
  EXPECT_EQ(std::u16string(bin.Get()), u"NewFile0.bin");
}

TEST_F(EditorSharedTest, LoadFileForEditing) {
  // Size and readOnly start at 99 and TRUE, so the checks for 0 and FALSE pass only if the call
  // writes both outputs itself.
  VOID *buffer = nullptr;
  UINTN size = 99;
  BOOLEAN readOnly = TRUE;
  // A missing name proves creatable and leaves nothing behind.
  ASSERT_EQ(LoadFileForEditing(u"missing.bin", &buffer, &size, &readOnly), EFI_SUCCESS);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(readOnly);
  EXPECT_FALSE(HostExists("missing.bin"));

  // The explicit length of 3 keeps the zero byte in the middle; a plain literal would end the
  // string after its first byte.
  WriteHostFile("data.bin", std::string("\x01\x00\x02", 3));
  std::filesystem::permissions(Folder / "data.bin", std::filesystem::perms::owner_read);
  // The size output is optional, unlike the buffer, whose null pointer is refused at the end of
  // this test. The caller then has to know the length, here 3, and has to release the buffer.
  ASSERT_EQ(LoadFileForEditing(u"data.bin", &buffer, nullptr, &readOnly), EFI_SUCCESS);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::string(static_cast<char *>(buffer), 3), std::string("\x01\x00\x02", 3));
  EXPECT_TRUE(readOnly);
  PoolRelease(buffer);
  std::filesystem::permissions(Folder / "data.bin", std::filesystem::perms::owner_all);

  std::filesystem::create_directories(Folder / "dir");
  EXPECT_EQ(LoadFileForEditing(u"dir", &buffer, &size, &readOnly), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LoadFileForEditing(nullptr, &buffer, &size, &readOnly), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LoadFileForEditing(u"data.bin", nullptr, &size, &readOnly), EFI_INVALID_PARAMETER);
}

TEST_F(EditorSharedTest, ClearScreenRowSparesTheBottomRightCell) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  std::u16string full(80, u'x');
  // Console rows count from 0 and ClearScreenRow counts from 1, so rows 3 and 24 are cleared as 4
  // and 25. The bottom row gets just 79 characters, because a character in its last cell would
  // move the cursor past the corner and scroll the screen.
  for (UINTN row : {3u, 24u}) {
    out->SetCursorPosition(out, 0, row);
    out->OutputString(out, const_cast<CHAR16 *>(full.substr(0, row == 24 ? 79 : 80).c_str()));
  }
  ClearScreenRow(4, 80, 25);
  ClearScreenRow(25, 80, 25);
  std::vector<std::u16string> screen = Console->Screen();
  EXPECT_EQ(screen[3], std::u16string(80, u' '));
  EXPECT_EQ(screen[24], std::u16string(80, u' '));
  // Row 0 counts as row 1.
  out->SetCursorPosition(out, 0, 0);
  out->OutputString(out, const_cast<CHAR16 *>(u"yyy"));
  ClearScreenRow(0, 80, 25);
  EXPECT_EQ(Console->Screen()[0], std::u16string(80, u' '));
}

TEST_F(EditorSharedTest, TitleNameField) {
  ASSERT_EQ(EditorTitleSet(u"T"), EFI_SUCCESS);
  // Trailing blanks are cut from the row, so an expected string ends at its last visible character
  // and padding counts only when something follows it.
  auto title = [&](const CHAR16 *name, EditorFileKind kind, BOOLEAN readOnly, BOOLEAN modified) {
    EXPECT_EQ(EditorTitleDraw(name, kind, readOnly, modified, 80, 25, 0x1F, 0x200), EFI_SUCCESS);
    std::u16string row = Console->Screen()[0];
    return test_text::Narrow(row.substr(0, row.find_last_not_of(u' ') + 1));
  };
  std::string twenty(20, 'a');
  EXPECT_EQ(title(u"fs0:\\aaaaaaaaaaaaaaaaaaaa", EditorFileAscii, FALSE, FALSE), "T " + twenty);
  // A name of 21 characters exceeds the 20 that fit, so 17 are kept, then three dots and three
  // blanks fill the 23 columns. The 11 blanks after them are the room a ReadOnly mark would take.
  EXPECT_EQ(title(u"aaaaaaaaaaaaaaaaaaaab", EditorFileAscii, FALSE, TRUE),
            "T " + std::string(17, 'a') + "...   " + std::string(11, ' ') + "Modified");
  // A path ending in a backslash has no name part, which leaves the 23 columns blank. A null name,
  // in the next check, drops the kind and the marks as well.
  EXPECT_EQ(title(u"fs0:\\dir\\", EditorFileUcs2, TRUE, FALSE), "T " + std::string(23, ' ') + "     UNICODE   ReadOnly");
  EXPECT_EQ(title(nullptr, EditorFileUcs2, TRUE, TRUE), "T");
  // Offset and size are drawn in hexadecimal, and just for the disk kind. The bytes kind puts
  // Modified right after the name field, without the gap the text kinds leave.
  EXPECT_EQ(title(u"disk", EditorFileDisk, FALSE, FALSE), "T disk" + std::string(19, ' ') + "Offset 1F | Size 200");
  EXPECT_EQ(title(u"bytes", EditorFileBytes, FALSE, TRUE), "T bytes" + std::string(18, ' ') + "Modified");
  EditorTitleRelease();
}

TEST_F(EditorSharedTest, InputBar) {
  EditorPromptReset();
  // Keys are queued before the read, which consumes them until Enter, Esc or, with a capacity of
  // 1, the first accepted character. A script without such an end would leave the read waiting.
  auto ask = [&](const CHAR16 *prompt, UINTN max, const std::string &keys) {
    EXPECT_EQ(EditorPromptSetText(prompt), EFI_SUCCESS);
    EXPECT_EQ(EditorPromptSetCapacity(max), EFI_SUCCESS);
    Console->QueueKeys(keys);
    EFI_STATUS status = EditorPromptRead(25, 80);
    return std::make_pair(status, test_text::Narrow(EditorPromptAnswer()));
  };
  EXPECT_EQ(ask(u"Q:", 6, "1234567\n"), std::make_pair(EFI_SUCCESS, std::string("123456")));
  // Backspace on an empty answer is harmless. The rest goes a, ab, a, ac, and nothing of the
  // previous answer "123456" remains.
  EXPECT_EQ(ask(u"Q:", 6, "{Bs}{Bs}ab{Bs}c\n"), std::make_pair(EFI_SUCCESS, std::string("ac")));
  EXPECT_EQ(ask(u"Q:", 6, "\n"), std::make_pair(EFI_SUCCESS, std::string("")));
  EXPECT_EQ(ask(u"Q:", 6, "ab{Esc}"), std::make_pair(EFI_NOT_READY, std::string("")));
  // One character, shown nowhere, for a Yes/No question.
  EXPECT_EQ(ask(u"Go (Yes/No) ?", 1, "{F1}{Ctrl-A}y"), std::make_pair(EFI_SUCCESS, std::string("y")));
  EXPECT_EQ(Console->Screen()[24].substr(0, 15), u"Go (Yes/No) ?  ");
  // A long answer shows its tail, and the cursor stays inside the row.
  std::string longAnswer;
  for (int i = 0; i < 9; ++i) longAnswer += "0123456789";
  Console->QueueKeys("{Snap}");
  auto result = ask(u"Name:", 100, longAnswer + "{Snap}\n");
  EXPECT_EQ(result.second, longAnswer);
  const std::string &snap = Console->Snapshots().back();
  // The snapshot ends with a newline, so the search starts one character before it and finds the
  // newline that precedes the bottom row.
  std::string bottom = snap.substr(snap.rfind('\n', snap.size() - 2) + 1);
  // The prompt and its blank take 6 of the 80 columns and one stays free for the cursor, which
  // leaves 73. Of the 90 characters typed, the first 17 are therefore not shown.
  EXPECT_EQ(bottom, "Name: " + longAnswer.substr(90 - 73) + "\n");
  EditorPromptRelease();
}

EFI_STATUS FailingCommand() { return EFI_DEVICE_ERROR; }

// The two dispatchers treat a failing command differently: the control key path returns success,
// while the function key path passes the error on. A key without a handler is EFI_NOT_FOUND on the
// first and success on the second.
TEST_F(EditorSharedTest, KeyDispatch) {
  static EditorCommandHandler controls[EditorControlKeyCount] = {};
  // The slot index is the control character itself, so slot 2 answers the key {0, 2}, while slot 3
  // stays null.
  controls[2] = FailingCommand;
  const EditorKeyRow rows[] = {{0, 0, FailingCommand}, {0, 0, nullptr}};
  ASSERT_EQ(EditorControlKeysSet(controls), EFI_SUCCESS);
  ASSERT_EQ(EditorFunctionKeysSet(rows), EFI_SUCCESS);
  ASSERT_EQ(EditorStatusReset(), EFI_SUCCESS);
  EXPECT_EQ(EditorControlKeyDispatch({0, 2}), EFI_SUCCESS);  // the command's error stays with it
  EXPECT_EQ(EditorControlKeyDispatch({0, 3}), EFI_NOT_FOUND);
  EXPECT_EQ(EditorControlKeyDispatch({0, 27}), EFI_NOT_FOUND);
  EXPECT_EQ(EditorFunctionKeyDispatch({SCAN_F1, 0}), EFI_DEVICE_ERROR);
  EXPECT_EQ(EditorFunctionKeyDispatch({SCAN_F2, 0}), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(EditorStatusMessage()), u"Unknown Command");
  EditorKeyTablesRelease();
  EditorStatusRelease();
}

TEST_F(EditorSharedTest, PointerWithoutResolutionMovesAndClicks) {
  // The old console is destroyed before the new one is installed. With assignment alone, its
  // destructor would run after Install.
  Console.reset();
  host::ConsoleOptions options;
  options.PointerPlace = host::ConsoleOptions::Pointer::OnConsoleIn;
  options.PointerResolutionX = 0;
  options.PointerResolutionY = 0;
  Console = host::Console::Install(options);
  WriteHostFile("p.txt", "aaa\r\nbbb\r\nccc");
  // Far past the corner: the mark stops at the last cell of the text area,
  // and the click puts the cursor at the end of the last line.
  EXPECT_EQ(Edit({u"p.txt"}, "{Ptr 2000000000 2000000000 L}{Ptr 0 0}{Snap}{Ptr -2000000000 0}{Ptr 0 0 L}{Ptr 0 0}{Snap}{Ctrl-Q}"),
            SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(0).substr(0, 5), " 3,4 ");
  EXPECT_EQ(StatusRow(1).substr(0, 5), " 3,1 ");
}

}  // namespace
}  // namespace debug1_test
