// type: ASCII and UCS-2 files, chunks, failures and CTRL-C.
#include <gtest/gtest.h>

#include <string>

#include "tests/commands/level3/level3_fixture.h"
#include "utility/library.h"

namespace level3_test {
namespace {

using test_text::Ucs2Bytes;
using test_text::Ucs2File;

// Runs type on host files of known bytes and compares the console with the characters expected.
// File text reaches the console only, while the message for a missing name appears on standard
// output as well. Long inputs repeat a short run of letters, so a character lost or shown twice
// where two chunks meet shifts what follows and breaks the comparison. Failures come from missing
// names, a directory, a replaced read function and a break signalled beforehand.
std::u16string Letters(UINTN count) {
  std::u16string text;
  for (UINTN i = 0; i < count; ++i) text += (char16_t)(u'a' + i % 26);
  return text;
}

// Fails without touching the size or the buffer, so type gets no data from it.
EFI_STATUS EFIAPI FailingRead(SHELL_FILE_HANDLE, UINTN *, VOID *) { return EFI_DEVICE_ERROR; }

using Level3TypeTest = Level3CoreFixture;

TEST_F(Level3TypeTest, ShowsFilesInTheFormTheirFirstBytesOrTheOptionsGive) {
  // The explicit length keeps the zero byte, which a plain literal would end at; as ASCII it shows
  // as a dot.
  WriteHostFile("zero.txt", std::string("AB\0C", 4));
  WriteHostFile("high.txt", "\xE9\x80\xFF");
  WriteHostFile("marked.txt", Ucs2File(u"Hi"));
  WriteHostFile("plain16.txt", Ucs2Bytes(u"Hi"));
  // In a UCS-2 file a zero character ends the text, so "cd" is not shown.
  WriteHostFile("nul16.txt", Ucs2File(std::u16string(u"ab\0cd", 5)));
  WriteHostFile("empty.txt", "");
  // With no option, the mark FF FE selects UCS-2 and is not shown. Either option overrides that
  // test, and the mark then appears as text. Unmarked UCS-2 reads as ASCII: 'H', 0, 'i', 0 gives
  // "H.i.". Even an empty file gets its line end.
  struct Case {
    std::vector<std::u16string> Args;
    std::u16string Expected;
  } cases[] = {
      {{u"type", u"zero.txt"}, u"AB.C\r\n"},
      // Bytes widen as unsigned values.
      {{u"type", u"high.txt"}, u"\u00E9\u0080\u00FF\r\n"},
      {{u"type", u"marked.txt"}, u"Hi\r\n"},
      {{u"type", u"-u", u"marked.txt"}, u"\uFEFFHi\r\n"},
      {{u"type", u"-a", u"marked.txt"}, u"\u00FF\u00FEH.i.\r\n"},
      {{u"type", u"plain16.txt"}, u"H.i.\r\n"},
      {{u"type", u"-u", u"plain16.txt"}, u"Hi\r\n"},
      {{u"type", u"nul16.txt"}, u"ab\r\n"},
      {{u"type", u"empty.txt"}, u"\r\n"},
      {{u"type", u"zero.txt", u"marked.txt"}, u"AB.C\r\nHi\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf8(c.Args.back()));
    EXPECT_EQ(Run(c.Args), SHELL_SUCCESS);
    EXPECT_EQ(ConsoleText(), c.Expected);
    EXPECT_EQ(Out(), "") << "the text goes to the console, not standard output";
  }
}

TEST_F(Level3TypeTest, FilesCrossingTheChunkShowEveryCharacterOnce) {
  std::string ascii;
  for (int i = 0; i < 2500; ++i) ascii += (char)('A' + i % 23);
  WriteHostFile("long.txt", ascii);
  // Chunks are 1000 bytes, so this file ends exactly on a boundary, while the 2500-byte one ends
  // with half a chunk.
  WriteHostFile("exact.txt", ascii.substr(0, 2000));
  // With the mark this is 2402 bytes: two full chunks and 402 bytes more.
  WriteHostFile("long16.txt", Ucs2File(Letters(1200)));
  WriteHostFile("odd16.txt", Ucs2File(Letters(499)) + Ucs2Bytes(u"Z"));

  Run({u"type", u"long.txt"});
  EXPECT_EQ(ConsoleText(), test_text::Widen(ascii) + u"\r\n");
  Run({u"type", u"exact.txt"});
  EXPECT_EQ(ConsoleText(), std::u16string(ascii.begin(), ascii.begin() + 2000) + u"\r\n");
  Run({u"type", u"long16.txt"});
  EXPECT_EQ(ConsoleText(), Letters(1200) + u"\r\n");
  // The mark and 499 characters fill the first chunk exactly; the last one comes alone.
  Run({u"type", u"odd16.txt"});
  EXPECT_EQ(ConsoleText(), Letters(499) + u"Z\r\n");
}

TEST_F(Level3TypeTest, AMissingNameEndsTheCommand) {
  WriteHostFile("a.txt", "first");
  WriteHostFile("b.txt", "second");
  // Names are handled in turn: a.txt is already shown when nofile fails, and b.txt is never
  // reached.
  EXPECT_EQ(Run({u"type", u"a.txt", u"nofile", u"b.txt"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. The file 'nofile' did not open.\r\n");
  EXPECT_EQ(ConsoleText(), u"first\r\nError. The file 'nofile' did not open.\r\n");
}

TEST_F(Level3TypeTest, ADirectoryFailsAndLaterNamesAreNotShown) {
  std::filesystem::create_directories(Folder / "sub");
  WriteHostFile("a.txt", "first");
  EXPECT_EQ(Run({u"type", u"sub", u"a.txt"}), SHELL_NOT_FOUND);
  EXPECT_EQ(ConsoleText(), u"'sub' is a directory.\r\n");
}

TEST_F(Level3TypeTest, AReadErrorIsReportedAfterTheLineEnd) {
  WriteHostFile("a.txt", "first");
  // The replacement goes in before Rebind, so that the binding is renewed with the failing
  // function in place.
  Shell().ReadFile = FailingRead;
  Rebind();
  EXPECT_EQ(Run({u"type", u"a.txt"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(ConsoleText(), u"\r\nType operation was not successful on 'a.txt'. Error. Device Error\r\n.");
}

TEST_F(Level3TypeTest, RefusesBothFormsAndNoName) {
  WriteHostFile("a.txt", "first");
  EXPECT_EQ(Run({u"type", u"-a", u"-u", u"a.txt"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument '-a & -u' is incorrect.\r\n");
  EXPECT_EQ(Run({u"type"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too few arguments specified.\r\n");
  // An option does not count as a name.
  EXPECT_EQ(Run({u"type", u"-a"}), SHELL_INVALID_PARAMETER);
}

TEST_F(Level3TypeTest, CtrlCStopsBeforeTheNextFile) {
  WriteHostFile("a.txt", "first");
  ASSERT_EQ(LibBootServices->SignalEvent(Shell().ExecutionBreak), EFI_SUCCESS);
  EXPECT_EQ(Run({u"type", u"a.txt"}), SHELL_ABORTED);
  // Not even a line end is printed for the file.
  EXPECT_EQ(ConsoleText(), u"");
}

}  // namespace
}  // namespace level3_test
