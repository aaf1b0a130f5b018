// Growing strings and reading text files line by line.
#include "support/text.h"
#include "support/registry.h"
#include "tests/common/text.h"
#include "tests/support/shell_fixture.h"

namespace support_test {
namespace {

using test_text::Ucs2File;
using test_text::Widen;

// Checks the text helpers against real files: reading a line into a caller's buffer, reading it
// into a fresh pool block, reading through a buffered reader, and growing a string by appending.
// Each reading test writes exact bytes to the host folder, opens them through the shell binding
// and compares the lines and the encoding flag. Handles and returned lines must be released in the
// test, because the fixture's TearDown counts both.
class TextTest : public ShellFixture {
 protected:
  SHELL_FILE_HANDLE Open(const std::string &name, const std::string &bytes) {
    WriteHostFile(name, bytes);
    SHELL_FILE_HANDLE handle = nullptr;
    std::u16string path = u"fs0:\\" + Widen(name);
    EXPECT_EQ(ShellHandleOpen(path.c_str(), &handle, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    return handle;
  }

  std::vector<std::u16string> AllLines(SHELL_FILE_HANDLE handle, UINT64 size, BOOLEAN *ascii) {
    std::vector<std::u16string> lines;
    // Stops by file position, since at the end of the file the line read returns an empty string
    // rather than null and would never end the loop.
    for (UINT64 pos = 0; ShellBinding.Shell->GetFilePosition(handle, &pos) == EFI_SUCCESS && pos < size;) {
      CHAR16 *line = TextLineReadAlloc(handle, ascii);
      if (line == nullptr) break;
      lines.push_back(line);
      PoolRelease(line);
    }
    return lines;
  }
};

TEST_F(TextTest, Ucs2FileWithTheMark) {
  std::string bytes = Ucs2File(u"abc\r\nde\n\nlast");
  SHELL_FILE_HANDLE handle = Open("u.txt", bytes);
  // Starts with the opposite of the expected answer, so the check fails if the reader never sets
  // the flag.
  BOOLEAN ascii = TRUE;
  auto lines = AllLines(handle, bytes.size(), &ascii);
  EXPECT_FALSE(ascii);
  // The CR before a line feed is dropped, an empty line is kept, and the last line needs no line
  // feed.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"abc", u"de", u"", u"last"}));
  CHAR16 *end = TextLineReadAlloc(handle, &ascii);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(std::u16string(end), u"") << "an empty string at the end of the file";
  PoolRelease(end);
  EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);
}

TEST_F(TextTest, AsciiFileWithoutTheMark) {
  std::string bytes = "one\ntwo\r\r\n\xE9t\xE9";
  SHELL_FILE_HANDLE handle = Open("a.txt", bytes);
  BOOLEAN ascii = FALSE;
  auto lines = AllLines(handle, bytes.size(), &ascii);
  EXPECT_TRUE(ascii);
  // Both CRs after "two" go, and byte 0xE9 becomes the character U+00E9 unchanged in value.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"one", u"two", u"\u00e9t\u00e9"}));
  EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);
}

TEST_F(TextTest, ASmallBufferAnswersTheSizeAndTheRetryReadsTheSameLine) {
  SHELL_FILE_HANDLE handle = Open("s.txt", Ucs2File(u"abcdef\r\nnext\r\n"));
  BOOLEAN ascii = TRUE;
  CHAR16 buffer[16];
  UINTN size = 4 * sizeof(CHAR16);
  // The failed read must put the file position back, or the retry would begin in the middle of the
  // line.
  EXPECT_EQ(TextLineRead(handle, buffer, &size, FALSE, &ascii), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 8u * sizeof(CHAR16)) << "abcdef, the CR and a terminator";
  EXPECT_EQ(TextLineRead(handle, buffer, &size, FALSE, &ascii), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), u"abcdef");
  // A buffer of exactly the line as read (its CR counts) and a terminator is enough.
  size = 6 * sizeof(CHAR16);
  EXPECT_EQ(TextLineRead(handle, buffer, &size, FALSE, &ascii), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), u"next");
  EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);
}

TEST_F(TextTest, TruncateKeepsTheStartAndSkipsTheRest) {
  SHELL_FILE_HANDLE handle = Open("t.txt", "abcdef\nxy\n");
  BOOLEAN ascii = FALSE;
  CHAR16 buffer[16];
  UINTN size = 4 * sizeof(CHAR16);
  // With truncation the status still tells that the line did not fit. Four characters of room hold
  // "abc" and a terminator, and the position moves past the line feed, so the next read gives
  // "xy".
  EXPECT_EQ(TextLineRead(handle, buffer, &size, TRUE, &ascii), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  size = sizeof(buffer);
  EXPECT_EQ(TextLineRead(handle, buffer, &size, TRUE, &ascii), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), u"xy");
  EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);
}

TEST_F(TextTest, BufferedReaderSplitsAsTheLineReadDoes) {
  // 65539 characters, so the line feed lies beyond the first 64 KiB and the reader must join
  // pieces.
  const std::string chunkLine(64 * 1024 + 3, 'x');  // longer than one read
  const std::string cases[] = {
      "",
      "\n",
      "one\ntwo\r\r\n\xE9t\xE9",
      "a\r\n\r\n\nb\n",
      std::string("nul\0inside\nnext", 15),
      Ucs2File(u""),
      Ucs2File(u"abc\r\nde\n\nlast"),
      Ucs2File(u"odd") + "z",  // a byte left over
      "\xFF",
      chunkLine + "\n" + chunkLine,
      Ucs2File(std::string(40000, 'u') + "\r\nend\n"),
  };
  int index = 0;
  for (const std::string &bytes : cases) {
    SCOPED_TRACE(index);
    const std::string name = "r" + std::to_string(index++) + ".txt";
    // The reference: a line at a time until the position reaches the end.
    SHELL_FILE_HANDLE handle = Open(name, bytes);
    std::vector<std::u16string> want;
    BOOLEAN wantAscii = FALSE;
    while (!ShellHandleFullyRead(handle)) {
      CHAR16 *line = TextLineReadAlloc(handle, &wantAscii);
      ASSERT_NE(line, nullptr);
      want.push_back(line);
      PoolRelease(line);
    }
    EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);

    handle = Open(name, bytes);
    std::vector<std::u16string> got;
    {
      // The inner scope ends the reader before its handle is closed.
      TextLineReader reader(handle, FALSE);
      while (!reader.AtEnd()) {
        EFI_STATUS status = EFI_DEVICE_ERROR;
        CHAR16 *line = reader.Next(&status);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(status, EFI_SUCCESS);
        got.push_back(line);
        PoolRelease(line);
      }
      // An empty file gives no lines, so wantAscii was never set by a read and there is nothing to
      // compare.
      if (!want.empty()) EXPECT_EQ(reader.Ascii(), wantAscii);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);
  }
}

TEST_F(TextTest, RefusesMissingArguments) {
  BOOLEAN ascii = FALSE;
  UINTN size = 0;
  EXPECT_EQ(TextLineRead(nullptr, nullptr, &size, FALSE, &ascii), EFI_INVALID_PARAMETER);
  // NulFile serves as a handle that is not null, which leaves the missing size as the reason for
  // refusal.
  EXPECT_EQ(TextLineRead(&NulFile, nullptr, nullptr, FALSE, &ascii), EFI_INVALID_PARAMETER);
  EXPECT_EQ(TextLineReadAlloc(nullptr, &ascii), nullptr);
}

TEST_F(TextTest, GrowAppend) {
  CHAR16 *copy = nullptr;
  ASSERT_NE(WStrGrowAppend(&copy, nullptr, u"text", 0), nullptr);
  EXPECT_EQ(std::u16string(copy), u"text");
  PoolRelease(copy);

  // An address that cannot be read or freed: the append must go by the capacity of 0 and ignore
  // the old pointer.
  CHAR16 *s = reinterpret_cast<CHAR16 *>(1);  // a size of 0 starts a new string
  UINTN capacity = 0;
  ASSERT_NE(WStrGrowAppend(&s, &capacity, u"ab", 0), nullptr);
  EXPECT_EQ(std::u16string(s), u"ab");
  // A count of 2 takes "cd" from the source, while the count of 0 above took the whole of it.
  ASSERT_NE(WStrGrowAppend(&s, &capacity, u"cdef", 2), nullptr);
  EXPECT_EQ(std::u16string(s), u"abcd");
  ASSERT_NE(WStrGrowAppend(&s, &capacity, u"xy", 9), nullptr) << "fewer when the source is shorter";
  EXPECT_EQ(std::u16string(s), u"abcdxy");
  // Capacity is in bytes and includes the terminator: six characters and one more make 7.
  EXPECT_GE(capacity, 7 * sizeof(CHAR16));
  EXPECT_EQ(WStrGrowAppend(&s, &capacity, nullptr, 0), s);
  // Many small appends force repeated growth; 6 characters and 200 more give 206, or 207 with the
  // terminator.
  for (int i = 0; i < 200; ++i) ASSERT_NE(WStrGrowAppend(&s, &capacity, u"z", 1), nullptr);
  EXPECT_EQ(std::u16string(s).size(), 206u);
  EXPECT_GE(capacity, 207 * sizeof(CHAR16));
  PoolRelease(s);

  // An empty source still leaves a terminated string.
  CHAR16 *empty = nullptr;
  UINTN emptySize = 0;
  ASSERT_NE(WStrGrowAppend(&empty, &emptySize, u"", 0), nullptr);
  EXPECT_EQ(empty[0], 0);
  PoolRelease(empty);
}

TEST_F(TextTest, GrowAppendOutOfPoolKeepsTheOldString) {
  CHAR16 *s = nullptr;
  UINTN capacity = 0;
  ASSERT_NE(WStrGrowAppend(&s, &capacity, u"ab", 0), nullptr);
  CHAR16 *before = s;
  host::FailAllocationAfter(1);
  // The new text needs 21 characters with its terminator, so the append has to allocate. When that
  // fails, the pointer and the old text must remain usable.
  EXPECT_EQ(WStrGrowAppend(&s, &capacity, u"a much longer text", 0), nullptr);
  // Turned off again before the test goes on, so the forced failure does not reach later
  // allocations.
  host::FailAllocationAfter(0);
  EXPECT_EQ(s, before);
  EXPECT_EQ(std::u16string(s), u"ab");
  PoolRelease(s);
}

}  // namespace
}  // namespace support_test
