// Console input and output over shell files.

#include "core/text_stream.h"

#include "core/file_objects.h"
#include "support/prompt.h"
#include "tests/core/file_fixture.h"
#include "utility/file.h"

namespace core_file_test {
namespace {

using TextStream = FileFixture;

// Stores size() * 2 bytes, so u"ab" becomes 4 bytes with no terminator counted, and rewinds so
// that the first read starts at the first character. The caller closes the file.
SHELL_FILE_HANDLE MemoryFileWith(const std::u16string &text) {
  SHELL_FILE_HANDLE file = MemoryFileCreate(TRUE);
  UINTN size = text.size() * sizeof(CHAR16);
  EXPECT_EQ(WriteFile(file, &size, text.data()), EFI_SUCCESS);
  EXPECT_EQ(SetFilePosition(file, 0), EFI_SUCCESS);
  return file;
}

// Waits for a key as a prompt does, then reads it.
EFI_STATUS WaitAndRead(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in, EFI_INPUT_KEY *key) {
  // A start value other than 0 lets the index check below show that the wait really wrote it. With
  // one event in the list, 0 is the index a successful wait gives.
  UINTN index = 9;
  EFI_STATUS status = LibBootServices->WaitForEvent(1, &in->WaitForKey, &index);
  EXPECT_EQ(status, EFI_SUCCESS) << "the wait must end";
  EXPECT_EQ(index, 0u);
  return in->ReadKeyStroke(in, key);
}

TEST_F(TextStream, KeysAreTheFilesCharactersAndTheEndIsAnError) {
  SHELL_FILE_HANDLE file = MemoryFileWith(u"ab");
  EFI_HANDLE handle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = FileKeySourceCreate(file, &handle);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(handle, nullptr);
  VOID *installed = nullptr;
  ASSERT_EQ(LibBootServices->HandleProtocol(handle, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &installed), EFI_SUCCESS);
  // The handle must carry the very instance that was returned, so code that finds the protocol by
  // handle and code that holds the pointer share one source.
  EXPECT_EQ(installed, in);
  EXPECT_EQ(in->Reset(in, TRUE), EFI_SUCCESS);

  for (CHAR16 want : {u'a', u'b'}) {
    // ScanCode starts at 7 so that the check for 0 proves the read filled in the whole key and not
    // just its character.
    EFI_INPUT_KEY key = {7, 0};
    EXPECT_EQ(WaitAndRead(in, &key), EFI_SUCCESS);
    EXPECT_EQ(key.ScanCode, 0);
    EXPECT_EQ(key.UnicodeChar, want);
  }
  // At the end the wait still ends, and the read says there is no key.
  EFI_INPUT_KEY key = {0, u'z'};
  // Two reads in a row, one after a wait and one without, show that the end is a lasting state and
  // not a single report.
  EXPECT_TRUE(EFI_ERROR(WaitAndRead(in, &key)));
  EXPECT_TRUE(EFI_ERROR(in->ReadKeyStroke(in, &key)));
  EXPECT_EQ(in->ReadKeyStroke(in, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(in->ReadKeyStroke(nullptr, &key), EFI_INVALID_PARAMETER);

  EXPECT_EQ(FileKeySourceDestroy(in), EFI_SUCCESS);
  // The file stays open.
  EXPECT_EQ(SetFilePosition(file, 0), EFI_SUCCESS);
  // The source borrows the file, so closing it stays with the test and comes after the source is
  // gone.
  EXPECT_EQ(AsFile(file)->Close(AsFile(file)), EFI_SUCCESS);
}

TEST_F(TextStream, TheNulFileGivesNoKeyAndNeverHangs) {
  EFI_HANDLE handle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = FileKeySourceCreate(&NullDeviceFile, &handle);
  ASSERT_NE(in, nullptr);
  // Several rounds matter: an event signalled just once would pass the first wait and block the
  // second.
  for (int round = 0; round < 3; ++round) {
    EFI_INPUT_KEY key = {};
    EXPECT_TRUE(EFI_ERROR(WaitAndRead(in, &key)));
  }
  EXPECT_EQ(FileKeySourceDestroy(in), EFI_SUCCESS);
  // Creation needs both a file and a place for the handle. Either one missing gives a null source,
  // not a status.
  EXPECT_EQ(FileKeySourceCreate(nullptr, &handle), nullptr);
  EXPECT_EQ(FileKeySourceCreate(&NullDeviceFile, nullptr), nullptr);
  EXPECT_EQ(FileKeySourceDestroy(nullptr), EFI_INVALID_PARAMETER);
}

// Prompts read the console input, which -noconsolein makes a key source over NUL.
TEST_F(TextStream, APromptOverAnExhaustedInputTakesItsWayOut) {
  EFI_HANDLE handle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = FileKeySourceCreate(&NullDeviceFile, &handle);
  ASSERT_NE(in, nullptr);
  EFI_SYSTEM_TABLE *table = host::SystemTable();
  // The table is shared with the code under test, so the old input is kept here and put back
  // before the source is destroyed. Otherwise ConIn would point at a dead protocol.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *savedIn = table->ConIn;
  table->ConIn = in;
  struct Case {
    AskUserKind Kind;
    AskUserReply Reply;
  };
  // With no key to read, each kind falls back to a fixed reply: AskUserQuitContinue gives Quit,
  // the two kinds with Cancel give Cancel, and AskUserAnyKey gives Continue, while
  // AskUserEnterToContinue gives None.
  const Case cases[] = {
      {AskUserYesNo, AskUserNone},          {AskUserYesNoCancel, AskUserCancel},
      {AskUserYesNoAllCancel, AskUserCancel}, {AskUserQuitContinue, AskUserQuit},
      {AskUserEnterToContinue, AskUserNone}, {AskUserAnyKey, AskUserContinue},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Kind));
    VOID *answer = nullptr;
    // The status reports the end of input, yet a reply is still allocated. The caller has to
    // release it even though the call did not return success.
    EXPECT_EQ(ShellAskUser(c.Kind, nullptr, &answer), EFI_END_OF_FILE);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*static_cast<AskUserReply *>(answer), c.Reply);
    PoolRelease(answer);
  }
  // Free text has no default reply, so the result pointer stays null and there is nothing to
  // release.
  VOID *text = nullptr;
  EXPECT_EQ(ShellAskUser(AskUserFreeText, nullptr, &text), EFI_END_OF_FILE);
  EXPECT_EQ(text, nullptr);
  table->ConIn = savedIn;
  EXPECT_EQ(FileKeySourceDestroy(in), EFI_SUCCESS);
}

TEST_F(TextStream, SinkAppendsStringsWithoutTerminatorsOrTranslation) {
  SHELL_FILE_HANDLE file = MemoryFileCreate(TRUE);
  EFI_HANDLE handle = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = FileTextSinkCreate(file, &handle);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(out->Mode, nullptr);
  EXPECT_EQ(out->OutputString(out, u"one\n"), EFI_SUCCESS);
  // The screen calls from here to Reset succeed but must leave no bytes in the file. The
  // comparison at the end would show any they wrote between the two strings.
  EXPECT_EQ(out->SetAttribute(out, 0x1F), EFI_SUCCESS);
  EXPECT_EQ(out->ClearScreen(out), EFI_SUCCESS);
  EXPECT_EQ(out->SetCursorPosition(out, 3, 4), EFI_SUCCESS);
  EXPECT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
  EXPECT_EQ(out->TestString(out, u"x"), EFI_SUCCESS);
  EXPECT_EQ(out->Reset(out, TRUE), EFI_SUCCESS);
  EXPECT_EQ(out->OutputString(out, u"two\r\n"), EFI_SUCCESS);
  UINTN columns = 0, rows = 0;
  EXPECT_EQ(out->QueryMode(out, 0, &columns, &rows), EFI_UNSUPPORTED);
  EXPECT_EQ(out->SetMode(out, 0), EFI_UNSUPPORTED);
  // The mode stays at its zeros although attribute 0x1F and column 3 were set above: the sink
  // accepts these calls without tracking them.
  EXPECT_EQ(out->Mode->Attribute, 0);
  EXPECT_EQ(out->Mode->CursorColumn, 0);
  EXPECT_EQ(FileTextSinkDestroy(out), EFI_SUCCESS);

  ASSERT_EQ(SetFilePosition(file, 0), EFI_SUCCESS);
  CHAR16 buffer[32] = {};
  // Sizes are in bytes: 64 are offered, and the read lowers this to what it got. "one\n" and
  // "two\r\n" make 9 characters, so 18 bytes are expected and size / 2 is 9. A stored terminator
  // or an added carriage return would change that.
  UINTN size = sizeof(buffer);
  ASSERT_EQ(ReadFile(file, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(buffer, size / 2), u"one\ntwo\r\n");
  EXPECT_EQ(AsFile(file)->Close(AsFile(file)), EFI_SUCCESS);
  EXPECT_EQ(FileTextSinkCreate(nullptr, &handle), nullptr);
  EXPECT_EQ(FileTextSinkDestroy(nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace core_file_test
