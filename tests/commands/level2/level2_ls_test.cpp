// ls: the attribute filter, the listing's lines, colours and totals, the
// recursion, and the standard-format records.

#include <functional>
#include <string>
#include <vector>

#include "commands/level2/level2.h"
#include "tests/commands/level2/level2_files_fixture.h"
#include "utility/library.h"

namespace level2_files_test {
namespace {

// The tests check LsEntryShown on its own with plain attribute values, and then CommandLs on a
// small tree under fs0:\d whose sizes, attributes and times are all fixed. SetUp writes the files
// on the host and then sets attributes and times through the shell, because the expected lines
// contain them literally. Most checks read the printed text, while the colour tests look at the
// console's cells, which hold the attribute of every character. These short names stand for the
// attribute bits in the tables and calls below.
constexpr UINT64 A = EFI_FILE_ARCHIVE, D = EFI_FILE_DIRECTORY, H = EFI_FILE_HIDDEN, R = EFI_FILE_READ_ONLY,
                 S = EFI_FILE_SYSTEM;

TEST(LsEntryShown, FollowsTheAttributeRules) {
  struct Case {
    UINT64 Attribute, Mask;
    UINTN Letters;
    bool Shown;
  };
  // With no letters the mask decides: 0 leaves out hidden and system entries, and 0x37, the sum of
  // the five bits, shows everything. From two letters on, the count and not the mask selects the
  // exact comparison. That is why R | H against mask R passes with one letter but fails with two,
  // where the extra H is no longer ignored.
  const Case cases[] = {
      {A, 0, 0, true},           {A | H, 0, 0, false},      {S, 0, 0, false},          {D, 0, 0, true},
      {A | H | S, 0x37, 0, true}, {A | H | S, 0x37, 5, true},
      // one letter: that bit, whatever else is set
      {R | H | A, R, 1, true},   {R, R, 1, true},           {A, R, 1, false},          {D | H, H, 1, true},
      // more letters: exactly those, archive aside
      {R | H, R | H, 2, true},   {R | H | A, R | H, 2, true}, {R | H | S, R | H, 2, false}, {R, R | H, 2, false},
      {R, R, 2, true},           {R | H, R, 2, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(LsEntryShown(c.Attribute, c.Mask, c.Letters), c.Shown)
        << std::hex << c.Attribute << " mask " << c.Mask << " letters " << c.Letters;
}

class Level2LsTest : public Level2FilesFixture {
 protected:
  void SetUp() override {
    Level2FilesFixture::SetUp();
    // The three visible files have 1234, 6 and 5 bytes, which gives the 1,245 expected in the
    // totals; the hidden file's single byte must not be added.
    Write("fs0", "d/A.EFI", std::string(1234, 'a'));
    Write("fs0", "d/x.Nsh", "echo\r\n");
    Write("fs0", "d/plain.txt", "12345");
    Write("fs0", "d/hid.txt", "h");
    Write("fs0", "d/sub/deep.txt", "deep");
    Write("fs0", "d/sub/more/m.txt", "m");
    Write("fs0", "d/.hidden/in.txt", "in");
    SetAttributes(u"fs0:\\d\\hid.txt", A | H);
    SetAttributes(u"fs0:\\d\\.hidden", D | H);
    // The three stamps share no date or time field down to the minutes, so a mix-up between them
    // shows in the output.
    EFI_TIME create = {2021, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0};
    EFI_TIME access = {2022, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0};
    EFI_TIME modify = {2023, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0};
    // The times are set once every entry exists, because creating a file changes the modification
    // time of its directory.
    for (const char16_t *name : {u"fs0:\\d\\A.EFI", u"fs0:\\d\\x.Nsh", u"fs0:\\d\\plain.txt", u"fs0:\\d\\hid.txt",
                                 u"fs0:\\d\\sub", u"fs0:\\d\\.hidden", u"fs0:\\d"})
      SetTimes(name, create, access, modify);
  }

  // The record is read, changed by the callback and written back whole, so the fields the callback
  // leaves alone keep their values. The record has to be released and the handle closed here. A
  // failed assertion leaves only this helper, and the calling test goes on.
  void SetInfo(const std::u16string &name, const std::function<void(EFI_FILE_INFO *)> &change) {
    SHELL_FILE_HANDLE handle = nullptr;
    ASSERT_EQ(Shell().OpenFileByName(name.c_str(), &handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE),
              EFI_SUCCESS);
    EFI_FILE_INFO *info = Shell().GetFileInfo(handle);
    ASSERT_NE(info, nullptr);
    change(info);
    EXPECT_EQ(Shell().SetFileInfo(handle, info), EFI_SUCCESS);
    PoolRelease(info);
    Shell().CloseFile(handle);
  }
  // The value replaces all attribute bits, so a directory needs D passed again, as in D | H for
  // .hidden.
  void SetAttributes(const std::u16string &name, UINT64 attributes) {
    SetInfo(name, [&](EFI_FILE_INFO *info) { info->Attribute = attributes; });
  }
  void SetTimes(const std::u16string &name, EFI_TIME create, EFI_TIME access, EFI_TIME modify) {
    SetInfo(name, [&](EFI_FILE_INFO *info) {
      info->CreateTime = create;
      info->LastAccessTime = access;
      info->ModificationTime = modify;
    });
  }

  // The attribute of the first cell of the screen row that shows Name last.
  UINT8 NameAttribute(const std::u16string &name) {
    auto screen = Console->Screen();
    auto cells = Console->Cells();
    // Searching from the bottom finds the latest listing when the screen still shows an earlier
    // one.
    for (size_t row = screen.size(); row-- > 0;) {
      // The two blanks belong to the search: they tie the match to the start of a name, so "efi"
      // is not found inside ".efi". Adding 2 then skips them to reach the name's first cell.
      size_t at = screen[row].find(u"  " + name);
      if (at != std::u16string::npos) return cells[row][at + 2].Attribute;
    }
    ADD_FAILURE() << "no row shows " << Narrow(name);
    return 0;
  }
};

TEST_F(Level2LsTest, ListsEntriesWithTotalsAndNoHiddenOnes) {
  EXPECT_EQ(Run(CommandLs, {u"ls", u"fs0:\\d"}), SHELL_SUCCESS);
  std::string out = Out();
  EXPECT_EQ(out.substr(0, out.find("\r\n")), "Directory of: fs0:\\d\\");
  // The listing shows the modification time, month first and without its 15 seconds.
  EXPECT_NE(out.find("\r\n11/12/2023  13:14               1,234  A.EFI\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n11/12/2023  13:14 <DIR>             0  sub\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("hid.txt"), std::string::npos);
  EXPECT_EQ(out.find(".hidden"), std::string::npos);
  EXPECT_NE(out.find("\r\n          3 File(s)       1,245 bytes\r\n"), std::string::npos) << out;
}

TEST_F(Level2LsTest, MarksReadOnlyEntries) {
  SetAttributes(u"fs0:\\d\\plain.txt", A | R);
  EXPECT_EQ(Run(CommandLs, {u"ls", u"fs0:\\d\\plain.txt"}), SHELL_SUCCESS);
  EXPECT_NE(Out().find("\r\n11/12/2023  13:14       r           5  plain.txt\r\n"), std::string::npos) << Out();
  // One letter asks for that bit alone, so plain.txt passes with its archive bit set too, and
  // A.EFI, which is not read-only, drops out.
  EXPECT_EQ(Run(CommandLs, {u"ls", u"-ar", u"fs0:\\d"}), SHELL_SUCCESS);
  EXPECT_NE(Out().find("plain.txt"), std::string::npos);
  EXPECT_EQ(Out().find("A.EFI"), std::string::npos);
}

TEST_F(Level2LsTest, ColoursImagesScriptsAndDirectories) {
  EXPECT_EQ(Run(CommandLs, {u"ls", u"fs0:\\d"}), SHELL_SUCCESS);
  UINT8 plain = NameAttribute(u"plain.txt");
  // The low four bits hold the text colour and 0x70 the background, so only the text colour may
  // differ from a plain name.
  EXPECT_EQ(NameAttribute(u"A.EFI"), (plain & 0x70) | EFI_GREEN);
  EXPECT_EQ(NameAttribute(u"x.Nsh"), (plain & 0x70) | EFI_GREEN);
  EXPECT_EQ(NameAttribute(u"sub"), (plain & 0x70) | EFI_BLUE);
}

TEST_F(Level2LsTest, ShortNamesAreNeverTakenForImages) {
  Write("fs0", "e/.efi", "x");
  Write("fs0", "e/efi", "x");
  EXPECT_EQ(Run(CommandLs, {u"ls", u"fs0:\\e"}), SHELL_SUCCESS);
  // ".efi" consists of the whole four-character extension and is coloured as an image. "efi" is
  // shorter than the extension and keeps the normal colour.
  UINT8 plain = NameAttribute(u"efi");
  EXPECT_NE(plain & 0x0F, EFI_GREEN);
  EXPECT_EQ(NameAttribute(u".efi"), (plain & 0x70) | EFI_GREEN);
}

TEST_F(Level2LsTest, RecursesDepthFirstIntoHiddenDirectoriesButNotDots) {
  EXPECT_EQ(Run(CommandLs, {u"ls", u"-r", u"fs0:\\d"}), SHELL_SUCCESS);
  std::vector<std::string> headings;
  std::string out = Out();
  // "Directory of: " has 14 characters, so each heading is cut from there to the end of its line.
  for (size_t at = out.find("Directory of: "); at != std::string::npos; at = out.find("Directory of: ", at + 1))
    headings.push_back(out.substr(at + 14, out.find("\r\n", at) - at - 14));
  // The order shows the recursion: .hidden is entered although the listing of d leaves it out, and
  // more comes directly after its parent sub. No heading ends in a dot entry.
  EXPECT_EQ(headings, (std::vector<std::string>{"fs0:\\d\\", "fs0:\\d\\.hidden\\", "fs0:\\d\\sub\\",
                                                "fs0:\\d\\sub\\more\\"}));
}

TEST_F(Level2LsTest, WritesStandardFormatRecords) {
  EXPECT_EQ(Run(CommandLs, {u"ls", u"-sfo", u"fs0:\\d\\A.EFI"}), SHELL_SUCCESS);
  std::string out = Out();
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(out.substr(start, end - start));
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_EQ(lines[0], "ShellCommand, \"ls\"");
  EXPECT_EQ(lines[1].substr(0, 12), "VolumeInfo,\"");
  EXPECT_NE(lines[1].find("\",\"FALSE\",\""), std::string::npos) << lines[1];
  // The second number is the space taken on the volume: 1234 bytes round up to three blocks of
  // 512, or 1,536. The records write the day first, so 12 November is 12/11/2023 here and
  // 11/12/2023 in the plain listing.
  EXPECT_EQ(lines[2],
            "FileInfo,\"fs0:\\d\\A.EFI\",\"1,234\",\"1,536\",\"a\",\"03:04:05\",\"02/01/2021\",\"05:06:07\","
            "\"04/03/2022\",\"13:14:15\",\"12/11/2023\"");
}

TEST_F(Level2LsTest, RecursiveRecordsAddOnlyFileInfoLines) {
  // A bare -a lifts the attribute filter, so the hidden entries get records too.
  EXPECT_EQ(Run(CommandLs, {u"ls", u"-sfo", u"-r", u"-a", u"fs0:\\d"}), SHELL_SUCCESS);
  std::string out = Out();
  size_t headers = 0, volumes = 0, files = 0, other = 0;
  for (size_t start = 0, end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = out.substr(start, end - start);
    if (line.rfind("ShellCommand, ", 0) == 0) ++headers;
    else if (line.rfind("VolumeInfo,", 0) == 0) ++volumes;
    else if (line.rfind("FileInfo,", 0) == 0) ++files;
    else ++other;
  }
  EXPECT_EQ(headers, 1u);
  EXPECT_EQ(volumes, 1u);
  EXPECT_EQ(other, 0u) << out;
  EXPECT_NE(out.find("FileInfo,\"fs0:\\d\\sub\\more\\m.txt\""), std::string::npos);
  EXPECT_NE(out.find("FileInfo,\"fs0:\\d\\.hidden\\in.txt\""), std::string::npos);
  // The tree below d has ten named entries, so the bound holds with or without records for the dot
  // entries.
  EXPECT_GT(files, 8u);
}

TEST_F(Level2LsTest, RefusalsAndEmptyResults) {
  // One unknown letter refuses the whole argument, although "a" alone would be accepted.
  EXPECT_EQ(Run(CommandLs, {u"ls", u"-ax", u"fs0:\\d"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument '-ax' is incorrect.\r\n");
  // No fs0:\e exists in this test, so the number of arguments is checked before the second path is
  // looked up.
  EXPECT_EQ(Run(CommandLs, {u"ls", u"fs0:\\d", u"fs0:\\e"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
  EXPECT_EQ(Run(CommandLs, {u"ls", u"fs0:\\d\\nosuch*"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. No matching files were found.\r\n");
  // This holds for both runs that follow: neither the default listing nor a relative name can be
  // resolved any more.
  NoCurrentDirectory();
  EXPECT_EQ(Run(CommandLs, {u"ls"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. No current directory is specified.\r\n");
  EXPECT_EQ(Run(CommandLs, {u"ls", u"d"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. No current directory is specified.\r\n");
}

TEST_F(Level2LsTest, ListsTheCurrentDirectoryByDefault) {
  Cd(u"fs0:", u"\\d\\sub\\");
  EXPECT_EQ(Run(CommandLs, {u"ls"}), SHELL_SUCCESS);
  std::string out = Out();
  EXPECT_EQ(out.substr(0, out.find("\r\n")), "Directory of: fs0:\\d\\sub\\");
  EXPECT_NE(out.find("  deep.txt\r\n"), std::string::npos);
  EXPECT_EQ(Run(CommandLs, {u"ls", u"*.txt"}), SHELL_SUCCESS);
  // The heading keeps the pattern behind the directory it was resolved against.
  EXPECT_EQ(Out().substr(0, Out().find("\r\n")), "Directory of: fs0:\\d\\sub\\*.txt");
}

// It has the signature and calling convention of the runtime service, because its address is put
// into the services table.
EFI_STATUS EFIAPI FailingGetTime(EFI_TIME *, EFI_TIME_CAPABILITIES *) { return EFI_DEVICE_ERROR; }

TEST_F(Level2LsTest, WarnsAboutTheClockAndListsAnyway) {
  EFI_GET_TIME saved = LibRuntimeServices->GetTime;
  LibRuntimeServices->GetTime = FailingGetTime;
  UINT32 status = Run(CommandLs, {u"ls", u"fs0:\\d\\sub"});
  // The real service goes back before any check, so neither a failed check nor a later test meets
  // the failing one.
  LibRuntimeServices->GetTime = saved;
  EXPECT_EQ(status, SHELL_SUCCESS);
  const std::string warning = "Warning. UEFI function 'gRT->GetTime' returned: Device Error.\r\n";
  EXPECT_EQ(Out().substr(0, warning.size()), warning);
  EXPECT_NE(Out().find("  deep.txt\r\n"), std::string::npos);
}

}  // namespace
}  // namespace level2_files_test
