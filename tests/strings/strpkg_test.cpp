// Runs tools/strpkg.py and checks its output against string packages laid
// out by hand from the HII format.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef PYTHON3_EXECUTABLE
// A build that knows its interpreter defines this beforehand; the bare name is looked up through
// PATH by the shell that Run starts.
#define PYTHON3_EXECUTABLE "python3"
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Low byte first, so 0x1234 becomes 34 12.
void PutU16(Bytes& out, uint16_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8);
}

// Low byte first again: 0x04000102 becomes 02 01 00 04, which puts the top byte of the package
// word last.
void PutU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}

// The length prefix, then EFI_HII_STRING_PACKAGE_HDR, one SIBT_STRING_UCS2
// block per string and SIBT_END.
Bytes ExpectedPackage(const std::string& language, const std::vector<std::u16string>& strings) {
  // The blocks are built first because their total size goes into the length fields ahead of them.
  Bytes blocks;
  for (const auto& s : strings) {
    // The text ends with a two-byte NUL, so an empty string still takes three bytes: 14 00 00.
    blocks.push_back(0x14);
    for (char16_t c : s) PutU16(blocks, c);
    PutU16(blocks, 0);
  }
  blocks.push_back(0x00);

  // The sum follows the fields in order: package word, HdrSize, StringInfoOffset, a window of 16
  // CHAR16s, LanguageName, then the language tag in single bytes with its NUL. For "en-US" that is
  // 46 + 5 + 1 = 52.
  const uint32_t hdrSize = 4 + 4 + 4 + 16 * 2 + 2 + uint32_t(language.size()) + 1;
  const uint32_t length = hdrSize + uint32_t(blocks.size());
  Bytes out;
  // The prefix counts its own four bytes, so it is 4 more than the length inside the package.
  PutU32(out, length + 4);
  // The length has the low 24 bits and the package type the top 8, so this holds for packages
  // below 16 MiB.
  PutU32(out, length | (0x04u << 24));  // EFI_HII_PACKAGE_STRINGS
  PutU32(out, hdrSize);                 // HdrSize
  // The string blocks start right after the header, which makes the offset equal to the header
  // size.
  PutU32(out, hdrSize);                 // StringInfoOffset
  out.insert(out.end(), 32, 0);         // LanguageWindow
  PutU16(out, 1);                       // LanguageName
  out.insert(out.end(), language.begin(), language.end());
  out.push_back(0);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// A file that is missing reads as an empty vector. ExpectedPackage never returns one, so a
// comparison with it then fails.
Bytes ReadBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Binary mode keeps CR LF as it stands. For an empty file the insertion sets the fail bit on ss,
// but str() still returns the empty text.
std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Binary mode passes the line ends and the UTF-8 mark of the test sources through unchanged. The
// stream closes on return, so the text is on disk before Run starts the tool.
void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// Gives each test a directory of its own for sources, outputs and the captured standard error.
class StrPkgTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("strpkg_" + std::to_string(getpid()) + "_" + info->name());
    // Clears what an earlier process with the same id may have left; a missing directory is no
    // error here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The tool's exit status; its standard error is kept in Stderr().
  int Run(const fs::path& source, const std::string& options) {
    // The quotes keep blanks in the paths together. The options go in as they are, so callers
    // quote the paths inside them.
    std::string cmd = std::string("'") + PYTHON3_EXECUTABLE + "' '" + STRPKG_TOOL + "' '" +
                      source.string() + "' " + options + " 2> '" + (dir_ / "stderr").string() +
                      "'";
    // std::system returns a wait status, not an exit code. A child that could not be started or
    // was ended by a signal becomes -1, which matches neither the 0 nor the 1 the tests expect.
    int status = std::system(cmd.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  // The redirection truncates the file, so this is the output of the latest Run.
  std::string Stderr() { return ReadText(dir_ / "stderr"); }
  fs::path Path(const std::string& name) { return dir_ / name; }

  fs::path dir_;
};

const fs::path kFixture = fs::path(TESTS_SOURCE_DIR) / "strings" / "fixture.txt";

// The order counts: the package stores no ids, so a string's place, from 1, is its id. The ids and
// the count of 7 in the header test below go with this list.
const std::vector<std::u16string> kFixtureStrings = {
    u"english",
    u"%EError. %NToo many arguments.\r\n",
    u"  two blanks before, one after ",
    u"\ta\\b\"c\"\r\n",
    u"",
    u".TH demo 0 \"Demo page\"\r\n\r\n# not a comment here\r\n",
    u"caf\u00E9 \u20AC",
};

TEST_F(StrPkgTool, FixtureBinaryMatchesHandBuiltPackage) {
  // Asserted, since without a successful run there is no output worth comparing.
  ASSERT_EQ(Run(kFixture, "--binary '" + Path("out.bin").string() + "'"), 0) << Stderr();
  EXPECT_EQ(ReadBytes(Path("out.bin")), ExpectedPackage("en-US", kFixtureStrings));
}

// Source forms that must give the same package as their plain spelling.
TEST_F(StrPkgTool, SourceVariantsBuildExpectedPackages) {
  struct Case {
    const char* what;
    std::string source;
    std::string language;
    std::vector<std::u16string> strings;
  };
  // Quoted lines under one id are joined, so "x " and "y" give "x y", and the page option ends a
  // line with CR LF. The tag fr-FR-x has seven characters, so its header is 54 bytes instead of
  // 52.
  const Case cases[] = {
      {"default language", "#package P\n@A\n\"english\"\n", "en-US", {u"english"}},
      {"other language changes the header size", "#package P\n#language fr-FR-x\n@A\n\"fr\"\n",
       "fr-FR-x", {u"fr"}},
      {"CR LF lines, UTF-8 mark, indented lines and comments",
       "\xEF\xBB\xBF#package P\r\n  // c\r\n\t# c\r\n@A\r\n  \"x \"\r\n# c\r\n  \"y\"  \r\n@B page\r\n\"z\"\r\n",
       "en-US", {u"x y", u"z\r\n"}},
      {"explicit ids that match", "#package P\n@A =1\n\"a\"\n@B =2 page\n\"b\"\n", "en-US",
       {u"a", u"b\r\n"}},
      {"highest UCS-2 character", "#package P\n@A\n\"\xEF\xBF\xBD\"\n", "en-US", {u"\uFFFD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(Path("src.txt"), c.source);
    // out.bin still holds the previous case's package until the tool rewrites it, so the status is
    // checked before the bytes.
    ASSERT_EQ(Run(Path("src.txt"), "--binary '" + Path("out.bin").string() + "'"), 0) << Stderr();
    EXPECT_EQ(ReadBytes(Path("out.bin")), ExpectedPackage(c.language, c.strings));
  }
}

TEST_F(StrPkgTool, HeaderAndSourceCarryIdsAndTheSameBytes) {
  const auto header = Path("fixture_strings.h");
  const auto source = Path("fixture_strings.cpp");
  // One run writes all three outputs, so the array and the binary compared below come from the
  // same source.
  ASSERT_EQ(Run(kFixture, "--header '" + header.string() + "' --source '" + source.string() +
                              "' --binary '" + Path("out.bin").string() + "'"),
            0)
      << Stderr();

  const std::string h = ReadText(header);
  EXPECT_NE(h.find("#pragma once"), std::string::npos);
  EXPECT_NE(h.find("#include \"uefi/base.h\""), std::string::npos);
  EXPECT_NE(h.find("extern const UINT8 FixtureStringPackageData[];"), std::string::npos);
  EXPECT_NE(h.find("inline constexpr UINT16 FixtureStringCount = 7;"), std::string::npos);
  const char* ids[] = {"STR_FIXTURE_LANGUAGE", "STR_FIXTURE_JOINED", "STR_FIXTURE_BLANKS",
                       "STR_FIXTURE_ESCAPES",  "STR_FIXTURE_EMPTY",  "STR_FIXTURE_PAGE",
                       "STR_FIXTURE_WIDE"};
  for (size_t i = 0; i < std::size(ids); ++i) {
    // The closing semicolon is part of the search, so an id of 1 is not found in a line that says
    // 10 or 12.
    std::string line =
        std::string("inline constexpr UINT16 ") + ids[i] + " = " + std::to_string(i + 1) + ";";
    EXPECT_NE(h.find(line), std::string::npos) << line;
  }

  // The array initialiser holds exactly the binary's bytes.
  const std::string cpp = ReadText(source);
  // The generated source includes the header by its file name, without the directory given on the
  // command line.
  EXPECT_NE(cpp.find("#include \"fixture_strings.h\""), std::string::npos);
  const auto open = cpp.find("const UINT8 FixtureStringPackageData[] = {");
  ASSERT_NE(open, std::string::npos);
  // Cut at the first closing brace after the array opens, so hex numbers elsewhere in the source
  // are not collected.
  const std::string body = cpp.substr(open, cpp.find("};", open) - open);
  Bytes parsed;
  // Group 1 holds the two digits without the prefix, as stoi gets them below: 0x0A gives 10.
  std::regex hex("0x([0-9A-Fa-f]{2})");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), hex); it != std::sregex_iterator();
       ++it)
    parsed.push_back(uint8_t(std::stoi((*it)[1].str(), nullptr, 16)));
  EXPECT_EQ(parsed, ReadBytes(Path("out.bin")));
}

// Each bad source fails with FILE:LINE and writes no output.
TEST_F(StrPkgTool, BadSourcesFailWithTheirLine) {
  struct Case {
    const char* what;
    std::string source;
    int line;
  };
  const Case cases[] = {
      {"duplicate id", "#package P\n@A\n\"a\"\n\n@A\n\"b\"\n", 5},
      {"bad escape", "#package P\n@A\n\"ok\"\n\"a\\qb\"\n", 4},
      {"escaped NUL", "#package P\n@A\n\"a\\0\"\n", 3},
      {"unknown directive", "#package P\n#lang en-US\n@A\n\"a\"\n", 2},
      {"directive after the first string", "#package P\n@A\n\"a\"\n#language en-US\n", 4},
      {"missing closing quote", "#package P\n@A\n\"a\n", 3},
      {"closing quote escaped", "#package P\n@A\n\"a\\\"\n", 3},
      {"text after the closing quote", "#package P\n@A\n\"a\" b\n", 3},
      {"unquoted text", "#package P\n@A\nhello\n", 3},
      {"text before the first string", "#package P\n\"a\"\n@A\n\"a\"\n", 2},
      {"string without text", "#package P\n@A\n@B\n\"b\"\n", 2},
      {"raw tab in text", "#package P\n@A\n\"a\tb\"\n", 3},
      {"character above U+FFFF", "#package P\n@A\n\"\xF0\x9F\x98\x80\"\n", 3},
      {"invalid UTF-8", "#package P\n@A\n\"\xC3\x28\"\n", 3},
      {"id number that does not match", "#package P\n@A\n\"a\"\n@B =3\n\"b\"\n", 4},
      {"unknown option", "#package P\n@A pages\n\"a\"\n", 2},
      {"name not an identifier", "#package P\n@1A\n\"a\"\n", 2},
      {"missing package", "@A\n\"a\"\n", 1},
      {"no strings", "#package P\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto src = Path("bad.txt");
    const auto bin = Path("bad.bin");
    // Removes what an earlier case may have written, so the check at the end speaks for this case.
    fs::remove(bin);
    WriteText(src, c.source);
    EXPECT_EQ(Run(src, "--binary '" + bin.string() + "'"), 1);
    EXPECT_NE(Stderr().find(src.string() + ":" + std::to_string(c.line) + ":"), std::string::npos)
        << Stderr();
    EXPECT_FALSE(fs::exists(bin));
  }
}

// There is no line to report here, so the test looks at the status and the absent output.
TEST_F(StrPkgTool, MissingSourceFails) {
  EXPECT_EQ(Run(Path("absent.txt"), "--binary '" + Path("out.bin").string() + "'"), 1);
  EXPECT_FALSE(fs::exists(Path("out.bin")));
}

}  // namespace
