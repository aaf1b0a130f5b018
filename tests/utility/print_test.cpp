// The formatter: one table of conversions run through wide, 8-bit and
// count-only modes, then the buffer limits and the public forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/text.h"
#include "uefi/uefi.h"
#include "utility/library.h"
#include "utility/print.h"
#include "tests/utility/format_cases.h"

namespace format_cases {
// Shows the case's format in test names' parameters instead of raw bytes.
void PrintTo(const FormatCase &c, std::ostream *os) {
  *os << '"';
  for (const char16_t *p = c.Format; *p != 0; ++p) {
    if (*p == u'\n') *os << "\\n";
    else if (*p == u'\r') *os << "\\r";
    else *os << (char)*p;
  }
  *os << '"';
}
}  // namespace format_cases

namespace {

using format_cases::FormatCase;
using format_cases::Cases;

using test_text::Narrow;

// Each row of Cases goes through the four tests below. A row's Call supplies the arguments for its
// own format, so a test picks just the buffer, its size in characters, the flags and the format
// text.
class FormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, WideOutput) {
  const FormatCase &c = GetParam();
  CHAR16 buffer[128];
  UINTN n = c.Call(buffer, 128, FormatOutputWide | FormatInputWide, c.Format);
  EXPECT_EQ(std::u16string(buffer), c.Expected);
  EXPECT_EQ(n, std::u16string(c.Expected).size());
}

TEST_P(FormatTable, Narrow8BitOutput) {
  const FormatCase &c = GetParam();
  std::string format = Narrow(c.Format);
  CHAR8 buffer[128];
  // Flags of 0 mean that both the format and the output are 8-bit, so the format has to be
  // narrowed before the call.
  UINTN n = c.Call(buffer, 128, 0, format.c_str());
  EXPECT_EQ(std::string(buffer), Narrow(c.Expected));
  EXPECT_EQ(n, std::u16string(c.Expected).size());
}

TEST_P(FormatTable, CountOnlyMatchesPrint) {
  const FormatCase &c = GetParam();
  EXPECT_EQ(c.Call(NULL, 0, FormatOutputWide | FormatInputWide | FormatCountOnly, c.Format), std::u16string(c.Expected).size());
}

// Cut at every size: always a prefix of the full text, always terminated.
TEST_P(FormatTable, EverySizeIsCutCleanly) {
  const FormatCase &c = GetParam();
  const std::u16string expected = c.Expected;
  // Runs up to the first size that holds the whole text and its NUL. For a three-character text
  // the sizes 1 to 4 give 0, 1, 2 and 3 characters.
  for (UINTN size = 1; size <= expected.size() + 1; ++size) {
    std::vector<CHAR16> buffer(size + 4, u'#');
    UINTN n = c.Call(buffer.data(), size, FormatOutputWide | FormatInputWide, c.Format);
    UINTN want = std::min<UINTN>(size - 1, expected.size());
    ASSERT_EQ(n, want) << "size " << size;
    EXPECT_EQ(std::u16string(buffer.data()), expected.substr(0, want)) << "size " << size;
    for (UINTN i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], u'#') << "wrote past the end at size " << size;
  }
}

// Test names allow only letters, digits and underscores, so a case is named by its index and not
// by its format.
std::string CaseName(const ::testing::TestParamInfo<FormatCase> &info) { return "Case" + std::to_string(info.index); }

INSTANTIATE_TEST_SUITE_P(Conversions, FormatTable, ::testing::ValuesIn(Cases), CaseName);

TEST(FormatWide, BufferSizeIsInBytesAndCut) {
  CHAR16 buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // 10 bytes are five CHAR16 cells: four characters and the NUL in buffer[4], so buffer[5] stays
  // as it was.
  EXPECT_EQ(WStrFormat(buffer, 10, u"%s", u"abcdefghijklmnopqrst"), 4u);
  EXPECT_EQ(std::u16string(buffer), u"abcd");
  EXPECT_EQ(buffer[5], u'#');

  // An odd size rounds down to whole characters.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(WStrFormat(buffer, 11, u"abcdefgh"), 4u);
  EXPECT_EQ(std::u16string(buffer), u"abcd");
  EXPECT_EQ(buffer[5], u'#');
}

TEST(FormatWide, TooSmallBuffersWriteNothingOrOnlyTheNul) {
  CHAR16 buffer[4] = {u'#', u'#', u'#', u'#'};
  // One byte cannot hold even a NUL, so the buffer is not touched; two bytes hold just the NUL,
  // which the last call writes.
  EXPECT_EQ(WStrFormat(buffer, 1, u"abc"), 0u);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(WStrFormat(buffer, 0, u"abc"), 0u);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(WStrFormat(buffer, 2, u"abc"), 0u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], u'#');
}

TEST(FormatWide, UnalignedBufferIsWrittenLowByteFirst) {
  // The alignment is needed so that raw + 1 is surely an odd address; without it raw itself could
  // be odd.
  alignas(2) UINT8 raw[12] = {};
  // The size here counts characters, not bytes: 5 of them span raw[1] to raw[10], inside the
  // array. 'A', 0x1234 and the NUL fill raw[1] to raw[6].
  EXPECT_EQ(FormatWithFlags(raw + 1, 5, FormatOutputWide | FormatInputWide, u"A%c", (INT32)0x1234), 2u);
  EXPECT_EQ(raw[1], 'A');
  EXPECT_EQ(raw[2], 0);
  EXPECT_EQ(raw[3], 0x34);
  EXPECT_EQ(raw[4], 0x12);
  EXPECT_EQ(raw[5], 0);
  EXPECT_EQ(raw[6], 0);
}

TEST(Format8Bit, WideArgumentsKeepTheirLowByte) {
  CHAR8 buffer[16];
  // U+0141 keeps 0x41, which is 'A', and 0x0145 keeps 0x45, which is 'E'.
  EXPECT_EQ(Str8Format(buffer, sizeof buffer, "%s|%a|%c", u"\u0141b", "cd", (INT32)0x0145), 7u);
  EXPECT_EQ(std::string(buffer), "Ab|cd|E");
  EXPECT_EQ(Str8Format(buffer, 5, "%a", "abcdefgh"), 4u);
  EXPECT_EQ(std::string(buffer), "abcd");
}

TEST(Format8Bit, HighBytesOfAnAsciiArgumentWidenUnsigned) {
  CHAR16 buffer[8];
  // Widened as a signed char, 0xE9 would become 0xFFE9.
  EXPECT_EQ(WStrFormat(buffer, sizeof buffer, u"%a", "\xE9"), 1u);
  EXPECT_EQ(buffer[0], 0x00E9);
}

TEST(Format8Bit, GuidOfUnalignedRecord) {
  alignas(8) UINT8 raw[sizeof(EFI_GUID) + 1];
  // Copied bytewise, since storing an EFI_GUID through the odd address raw + 1 would itself be a
  // misaligned access.
  std::memcpy(raw + 1, &EFI_GLOBAL_VARIABLE, sizeof(EFI_GUID));
  CHAR8 buffer[64];
  Str8Format(buffer, sizeof buffer, "%g", reinterpret_cast<const EFI_GUID *>(raw + 1));
  EXPECT_STREQ(buffer, "8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
}

// A helper that hands the same list to two formatting calls in a row.
UINTN FormatTwice(CHAR16 *first, CHAR16 *second, UINTN size, const CHAR16 *format, ...) {
  VA_LIST args;
  VA_START(args, format);
  // One VA_START serves all three calls. That works only while each callee reads from its own copy
  // of args; otherwise the next call could start past the last argument.
  UINTN length = WStrFormatLength(format, args);
  WStrFormatV(first, size, format, args);
  WStrFormatV(second, size, format, args);
  VA_END(args);
  return length;
}

TEST(FormatVaList, CallerListIsNotConsumed) {
  CHAR16 first[64], second[64];
  UINTN length = FormatTwice(first, second, sizeof first, u"%d-%s-%lx", (INT32)12, u"mid", (UINT64)0xABCDEF0123ULL);
  EXPECT_EQ(std::u16string(first), u"12-mid-ABCDEF0123");
  EXPECT_EQ(std::u16string(second), u"12-mid-ABCDEF0123");
  EXPECT_EQ(length, 17u);
}

TEST(FormatLength, CountsWhatPrintWouldWriteUnlimited) {
  auto length = [](const CHAR16 *format, ...) {
    VA_LIST args;
    VA_START(args, format);
    UINTN n = WStrFormatLength(format, args);
    VA_END(args);
    return n;
  };
  EXPECT_EQ(length(u"%2s", u"abcde"), 5u);
  EXPECT_EQ(length(u"%10s", u"abcde"), 10u);
  // The line feed goes out as CR LF, which makes three format characters count as four.
  EXPECT_EQ(length(u"a\nb"), 4u);
  std::u16string big(9000, u'x');
  EXPECT_EQ(length(u"%s!", big.c_str()), 9001u);
}

TEST(FormatEngineModes, CountOnlyIgnoresAnyBuffer) {
  CHAR16 buffer[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(FormatWithFlags(buffer, 4, FormatOutputWide | FormatInputWide | FormatCountOnly, u"%d", (INT32)123456), 6u);
  EXPECT_EQ(buffer[0], u'#');
}

TEST(FormatEngineModes, HugeWidthIsCutAtTheBufferAndCountedWithoutWriting) {
  CHAR16 buffer[8];
  // This is 2 to the power 62 on a 64-bit build. The count has to be worked out by arithmetic, as
  // stepping through that many spaces would not end in practice.
  const UINTN huge = (UINTN)1 << (sizeof(UINTN) * 8 - 2);
  // Sixteen bytes leave room for seven characters, all of them padding, so the digit is never
  // reached.
  EXPECT_EQ(WStrFormat(buffer, sizeof buffer, u"%*d", huge, (INT32)1), 7u);
  EXPECT_EQ(std::u16string(buffer), u"       ");
  EXPECT_EQ(FormatWithFlags(NULL, 0, FormatOutputWide | FormatInputWide | FormatCountOnly, u"%*d", huge, (INT32)1),
            huge);
}

TEST(FormatEngineModes, WideFormatIntoNarrowOutput) {
  CHAR8 buffer[16];
  EXPECT_EQ(FormatWithFlags(buffer, sizeof buffer, FormatInputWide, u"x=%d\n", (INT32)3), 5u);
  EXPECT_STREQ(buffer, "x=3\r\n");
}

TEST(StatusNames, TableHasTheDocumentedRows) {
  // Error rows sit at the UEFI error number plus 4: Load Error is 1 and lands in row 5, Not Found
  // 14 in row 18, Protocol Error 24 in row 28.
  EXPECT_STREQ(StatusNameTable[0], "Success");
  EXPECT_STREQ(StatusNameTable[5], "Load Error");
  EXPECT_STREQ(StatusNameTable[18], "Not Found");
  EXPECT_STREQ(StatusNameTable[28], "Protocol Error");
}

// A minimal firmware for the pool-taking forms: a pool that can be made to
// fail and that counts what is outstanding, and a console that records text.
class PoolFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The firmware callbacks are plain functions with no reference to the fixture, so they find
    // the running test through Self, which has to be set before the code under test makes a call.
    Self = this;
    Boot.AllocatePool = Allocate;
    Boot.FreePool = Free;
    Console.OutputString = Output;
    System.ConOut = &Console;
    System.BootServices = &Boot;
    // The globals are saved before they are replaced, so TearDown can put them back for the next
    // test.
    SavedSystem = LibSystemTable;
    SavedBoot = LibBootServices;
    LibSystemTable = &System;
    LibBootServices = &Boot;
  }
  void TearDown() override {
    EXPECT_TRUE(Outstanding.empty()) << "pool buffers leaked";
    LibSystemTable = SavedSystem;
    LibBootServices = SavedBoot;
    Self = nullptr;
  }

  static EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
    // Recorded before the failure check, so a refused request shows up too.
    Self->LastType = Type;
    Self->LastSize = Size;
    if (Self->FailAllocations) return EFI_OUT_OF_RESOURCES;
    *Buffer = std::malloc(Size);
    std::memset(*Buffer, 0xA5, Size);  // not cleared, as the firmware's pool
    Self->Outstanding[*Buffer] = Size;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Free(VOID *Buffer) {
    // Erasing must remove exactly one entry: 0 means a second free or a pointer that never came
    // from Allocate.
    EXPECT_EQ(Self->Outstanding.erase(Buffer), 1u);
    std::free(Buffer);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Output(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *Text) {
    EXPECT_EQ(This, &Self->Console);
    Self->Printed += Text;
    // Counted even when OutputStatus is an error, which lets a test tell a refused write from one
    // that was never tried.
    ++Self->Writes;
    return Self->OutputStatus;
  }

  // Leaves Printed and Writes alone, so text sent here cannot be mistaken for output on Console.
  static EFI_STATUS EFIAPI Discard(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, const CHAR16 *) { return EFI_SUCCESS; }

  // Frees a string the code under test handed out.
  std::u16string Take(CHAR16 *s) {
    std::u16string out = s;
    Free(s);
    return out;
  }

  static inline PoolFormatTest *Self = nullptr;
  EFI_BOOT_SERVICES Boot{};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Console{};
  EFI_SYSTEM_TABLE System{};
  EFI_SYSTEM_TABLE *SavedSystem = nullptr;
  EFI_BOOT_SERVICES *SavedBoot = nullptr;
  std::map<VOID *, UINTN> Outstanding;
  bool FailAllocations = false;
  EFI_STATUS OutputStatus = EFI_SUCCESS;
  EFI_MEMORY_TYPE LastType = EfiReservedMemoryType;
  UINTN LastSize = 0;
  std::u16string Printed;
  int Writes = 0;
};

TEST_F(PoolFormatTest, ConsolePrintWritesToConOutWithLineEnds) {
  EXPECT_EQ(ConsoleFormatPrint(u"%s=%d\n", u"x", (INT32)3), 5u);
  EXPECT_EQ(Printed, u"x=3\r\n");
  EXPECT_EQ(LastType, EfiBootServicesData);
  // The request is for the full print buffer plus a NUL, two bytes a character, however short the
  // text is.
  EXPECT_EQ(LastSize, (ConsolePrintBufferChars + 1) * 2);
}

TEST_F(PoolFormatTest, ConsolePrintKeepsColourMarkersAndCutsAt8000) {
  // %% becomes a single percent sign, so the markers pass through as %E and %N and count towards
  // the 7.
  EXPECT_EQ(ConsoleFormatPrint(u"%%E%s%%N", u"err"), 7u);
  EXPECT_EQ(Printed, u"%Eerr%N");

  Printed.clear();
  std::u16string big(9000, u'y');
  EXPECT_EQ(ConsoleFormatPrint(u"%s", big.c_str()), ConsolePrintBufferChars);
  EXPECT_EQ(Printed, big.substr(0, ConsolePrintBufferChars));
}

TEST_F(PoolFormatTest, ConsolePrintFollowsConOutAtTheTimeOfTheCall) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL other{};
  // Swapped after SetUp: a print that kept an earlier console pointer would raise Writes.
  System.ConOut = &other;
  other.OutputString = Discard;
  EXPECT_EQ(ConsoleFormatPrint(u"abc"), 3u);
  EXPECT_EQ(Writes, 0);
}

TEST_F(PoolFormatTest, ConsolePrintFailures) {
  // The console refuses: 0, and the buffer is still freed (TearDown checks).
  OutputStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(ConsoleFormatPrint(u"abc"), 0u);
  EXPECT_EQ(Writes, 1);

  // Nothing formatted: the console is not called.
  OutputStatus = EFI_SUCCESS;
  EXPECT_EQ(ConsoleFormatPrint(u"%a", ""), 0u);
  EXPECT_EQ(Writes, 1);

  // No memory: nothing printed.
  FailAllocations = true;
  EXPECT_EQ(ConsoleFormatPrint(u"abc"), 0u);
  EXPECT_EQ(Writes, 1);
}

TEST_F(PoolFormatTest, ConsolePrintVWithoutConsoleOnlyFormats) {
  auto print = [](const CHAR16 *format, ...) {
    VA_LIST args;
    VA_START(args, format);
    UINTN n = ConsoleFormatPrintV(format, NULL, args);
    VA_END(args);
    return n;
  };
  EXPECT_EQ(print(u"%d", (INT32)12345), 5u);
  EXPECT_EQ(Writes, 0);
}

TEST_F(PoolFormatTest, ConcatFormatBuildsANewString) {
  EXPECT_EQ(Take(WStrConcatFormat(NULL, u"x=%d", (INT32)3)), u"x=3");
  // Exactly sized: (3 + 1) * 2 is 8 bytes here and (5 + 1) * 2 is 12 below.
  EXPECT_EQ(LastSize, 8u);

  const CHAR16 ab[] = u"ab";
  EXPECT_EQ(Take(WStrConcatFormat(ab, u"x=%d", (INT32)3)), u"abx=3");
  EXPECT_EQ(LastSize, 12u);
  // The prefix stays the caller's and is neither changed nor freed; freeing ab would also trip the
  // check in Free.
  EXPECT_EQ(std::u16string(ab), u"ab");

  // Several arguments of mixed widths survive the count-then-print double use.
  EXPECT_EQ(Take(WStrConcatFormat(u">", u"%s %lx %r %g", u"s", (UINT64)0x123456789ULL, EFI_NOT_FOUND,
                                  &EFI_GLOBAL_VARIABLE)),
            u">s 123456789 Not Found 8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
  EXPECT_EQ(Take(WStrConcatFormat(u"", u"")), u"");
}

TEST_F(PoolFormatTest, ConcatFormatOutOfMemoryGivesNull) {
  FailAllocations = true;
  const CHAR16 ab[] = u"ab";
  EXPECT_EQ(WStrConcatFormat(ab, u"%d", (INT32)1), nullptr);
  EXPECT_EQ(std::u16string(ab), u"ab");
}

}  // namespace
