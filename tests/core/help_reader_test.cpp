// The help-file reader: built-in pages and ".man" files on a host volume.

#include "core/help_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/editor_fixture.h"
#include "tests/support/hii_package.h"

namespace editor_test {
namespace {

// A built-in page as the string packages hold it: CR LF lines.
const std::u16string DemoPage =
    u".TH demo 0 \"Shows a demo.\"\r\n"
    u"text before any section\r\n"
    u".SH NAME\r\n"
    u"Shows a demo.\r\n"
    u".SH SYNOPSIS\r\n"
    u"demo [-a]\r\n"
    u"# a comment inside a section\r\n"
    u".SH DESCRIPTION\r\n"
    u"NOTES:\r\n"
    u"  1. Nothing.\r\n"
    u".SH EXAMPLES\r\n"
    u"  * demo -a\r\n"
    u".TH other 0 \"Another page.\"\r\n"
    u".SH NAME\r\n"
    u"Another.\r\n";

// One request for sections with its expected answer, run against the built-in page and the help
// file. Sections come back in page order, so "SYNOPSIS,NAME" equals "NAME,SYNOPSIS". Names must
// match whole, so "NAM" finds nothing. Comment lines and text before the first section are left
// out.
struct SectionCase {
  const char16_t *Sections;  // nullptr: all
  EFI_STATUS Status;
  // Null means that no text may be handed out, as in the cases that end in EFI_NOT_FOUND.
  const char16_t *Text;
};

// Both sources hold the same page, so both answer the same.
const SectionCase SectionCases[] = {
    {u"NAME", EFI_SUCCESS, u"Shows a demo.\r\n"},
    {u"NAME,SYNOPSIS", EFI_SUCCESS, u"Shows a demo.\r\ndemo [-a]\r\n"},
    {u"SYNOPSIS,NAME", EFI_SUCCESS, u"Shows a demo.\r\ndemo [-a]\r\n"},
    {u"DESCRIPTION", EFI_SUCCESS, u"NOTES:\r\n  1. Nothing.\r\n"},
    {nullptr, EFI_SUCCESS, u"Shows a demo.\r\ndemo [-a]\r\nNOTES:\r\n  1. Nothing.\r\n  * demo -a\r\n"},
    {u"OPTIONS", EFI_NOT_FOUND, nullptr},
    {u"NAM", EFI_NOT_FOUND, nullptr},
};

// Fixture that brings up the command registry on top of the editor fixture. Tests either register
// a built-in page with RegisterDemo or write a help file with WriteMan, then ask through Help.
class HelpReaderTest : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    ASSERT_EQ(CommandRegistryInit(ImageHandle, host::SystemTable()), EFI_SUCCESS);
  }
  void TearDown() override {
    // Teardown runs in reverse order of setup. The registry goes first because its "demo" entry
    // refers to the package list that is unregistered next.
    EXPECT_EQ(CommandRegistryTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    // Null in tests that never called RegisterDemo.
    if (PageHandle != nullptr) {
      EXPECT_EQ(HiiPackageListUnregister(PageHandle), EFI_SUCCESS);
    }
    EditorFixture::TearDown();
  }

  // Static, so that it can be passed to CommandAdd as a plain function pointer.
  static UINT32 DemoHandler(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return 0; }
  static const CHAR16 *DemoFile() { return u"Demo"; }

  // Registers "demo" with DemoPage (or Page) as its built-in help.
  void RegisterDemo(const std::u16string &Page = DemoPage) {
    // Kept in a member, so the package bytes last as long as the fixture and not just for this
    // call.
    Package = support_test::StringPackage({u"english", Page});
    static constexpr EFI_GUID guid = {0x1c0f5a2e, 0x7d41, 0x4b6a, {0x8e, 0x10, 0x5f, 0x22, 0x3b, 0x91, 0x0c, 0x47}};
    PageHandle = HiiPackageListRegister(&guid, ImageHandle, Package.data(), NULL);
    ASSERT_NE(PageHandle, nullptr);
    // The last argument, 2, is the string number of the page: "english" is string 1 of the package
    // and Page is string 2. A failed ASSERT in this helper leaves only the helper, and the calling
    // test goes on.
    ASSERT_EQ(CommandAdd(u"demo", DemoHandler, DemoFile, 0, u"Test", TRUE, PageHandle, 2), EFI_SUCCESS);
  }

  // Text in the file's form: "ascii" or "ucs2" (with a byte-order mark).
  void WriteMan(const std::string &name, const std::u16string &text, const std::string &form) {
    // Any form other than "ascii" is written as UCS-2.
    WriteHostFile(name, form == "ascii" ? test_text::Narrow(text) : test_text::Ucs2File(text));
  }

  // Copies of what HelpTextGet returned, so tests need not release pool memory. HasText tells a
  // missing text from an empty one.
  struct Got {
    EFI_STATUS Status;
    std::u16string Text;
    bool HasText;
    std::u16string Brief;
  };
  Got Help(const CHAR16 *File, const CHAR16 *Command, const CHAR16 *Sections, bool WantBrief = false) {
    CHAR16 untouched = 0;
    // Starts at the address of a local, so a call that never sets the output can be told from one
    // that sets it to null. Both count as no text.
    CHAR16 *text = &untouched;
    CHAR16 *brief = nullptr;
    Got got{};
    got.Status = HelpTextGet(File, Command, Sections, WantBrief ? &brief : nullptr, &text);
    got.HasText = text != nullptr;
    // This check has to come before the release below, which would otherwise be given a stack
    // address.
    if (text == &untouched) {
      got.HasText = false;
    } else if (text != nullptr) {
      got.Text = text;
      PoolRelease(text);
    }
    // Handled apart from the text, so a brief description is released even when no text came back.
    if (brief != nullptr) {
      got.Brief = brief;
      PoolRelease(brief);
    }
    return got;
  }

  std::vector<UINT8> Package;
  EFI_HII_HANDLE PageHandle = nullptr;
};

TEST_F(HelpReaderTest, BuiltInSections) {
  int index = 0;
  for (const SectionCase &c : SectionCases) {
    SCOPED_TRACE(index++);
    const CHAR16 *cursor = DemoPage.c_str();
    // The title search comes first because it moves the cursor past the ".TH" line, and the
    // section search starts from there. That is why each case begins with a fresh cursor.
    ASSERT_EQ(BuiltInHelpTitle(&cursor, u"demo", nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(cursor).substr(0, 8), u"text bef");
    CHAR16 *text = nullptr;
    UINTN size = 0;
    // The search ends at the next ".TH" line, so even the request for all sections does not pick
    // up "Another." from the second page.
    EXPECT_EQ(BuiltInHelpSections(cursor, c.Sections, &text, &size), c.Status);
    if (c.Text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else if (text != nullptr) {
      EXPECT_EQ(std::u16string(text), c.Text);
      // The size is in bytes and covers at least the text with its terminator. For "Shows a demo."
      // with its line end that is (15 + 1) * 2 = 32.
      EXPECT_GE(size, (std::u16string(c.Text).size() + 1) * 2);
    } else {
      ADD_FAILURE() << "no text";
    }
    if (text != nullptr) PoolRelease(text);
  }
}

TEST_F(HelpReaderTest, BuiltInTitle) {
  const CHAR16 *cursor = DemoPage.c_str();
  CHAR16 *brief = nullptr;
  UINTN size = 0;
  ASSERT_EQ(BuiltInHelpTitle(&cursor, u"other", &brief, &size), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(brief), u"Another page.");
  // 13 characters and a terminator make 14 * 2 = 28 bytes. The quotes around the description are
  // not part of it.
  EXPECT_EQ(size, 28u);
  EXPECT_EQ(std::u16string(cursor), u".SH NAME\r\nAnother.\r\n");
  PoolRelease(brief);

  // The title word must match exactly, case included.
  for (const CHAR16 *name : {u"dem", u"Demo", u"demo "}) {
    cursor = DemoPage.c_str();
    EXPECT_EQ(BuiltInHelpTitle(&cursor, name, nullptr, nullptr), EFI_NOT_FOUND);
    // A failed search leaves the cursor where it was, so the caller can try another name on the
    // same page.
    EXPECT_EQ(cursor, DemoPage.c_str());
  }

  // A brief description without its closing quote.
  const std::u16string broken = u".TH demo 0 \"Shows a demo.\r\n.SH NAME\r\nShows a demo.\r\n";
  cursor = broken.c_str();
  // The title is found but its description cannot be read, which is reported apart from a missing
  // title.
  EXPECT_EQ(BuiltInHelpTitle(&cursor, u"demo", &brief, &size), EFI_DEVICE_ERROR);

  cursor = DemoPage.c_str();
  // The description and its size go together: both may be null, as above, but one without the
  // other is refused.
  EXPECT_EQ(BuiltInHelpTitle(&cursor, u"demo", &brief, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BuiltInHelpTitle(nullptr, u"demo", nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BuiltInHelpTitle(&cursor, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // Here the text and size outputs are both required. Only the section list may be null.
  EXPECT_EQ(BuiltInHelpSections(cursor, nullptr, nullptr, &size), EFI_INVALID_PARAMETER);
  CHAR16 *text = nullptr;
  EXPECT_EQ(BuiltInHelpSections(cursor, nullptr, &text, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HelpReaderTest, BuiltInHelpComesFirst) {
  RegisterDemo();
  // A file of the group's name is not looked at while the built-in page exists.
  WriteMan("Demo.man", u".TH demo 0 \"From the file.\"\r\n.SH NAME\r\nFrom the file.\r\n", "ascii");
  Got got = Help(u"Demo", u"demo", u"NAME", true);
  EXPECT_EQ(got.Status, EFI_SUCCESS);
  EXPECT_EQ(got.Text, u"Shows a demo.\r\n");
  EXPECT_EQ(got.Brief, u"Shows a demo.");

  // The title exists but the section does not. The brief description is withheld too, so a caller
  // gets nothing to release on failure.
  got = Help(u"Demo", u"demo", u"OPTIONS", true);
  EXPECT_EQ(got.Status, EFI_NOT_FOUND);
  EXPECT_FALSE(got.HasText);
  EXPECT_EQ(got.Brief, u"");
  EXPECT_EQ(State->OpenHandles, 0);
}

TEST_F(HelpReaderTest, BuiltInTitleWithoutClosingQuoteIsDeviceError) {
  RegisterDemo(u".TH demo 0 \"Shows a demo.\r\n.SH NAME\r\nShows a demo.\r\n");
  Got got = Help(u"Demo", u"demo", u"NAME");
  EXPECT_EQ(got.Status, EFI_DEVICE_ERROR);
  EXPECT_FALSE(got.HasText);
}

// The same page as a help file, in both text forms.
class ManFileTest : public HelpReaderTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ManFileTest, Sections) {
  std::u16string file;
  // The expected texts still end their lines in CR LF, so the reader has to supply the line ends
  // itself instead of copying them from the file.
  for (char16_t c : DemoPage)
    if (c != u'\r') file += c;  // the file may end its lines in LF alone
  // No built-in page is registered in this test, so the lookup goes on to the file.
  WriteMan("Demo.man", file, GetParam());
  int index = 0;
  for (const SectionCase &c : SectionCases) {
    SCOPED_TRACE(index++);
    Got got = Help(u"Demo", u"demo", c.Sections, true);
    EXPECT_EQ(got.Status, c.Status);
    if (c.Text == nullptr) {
      EXPECT_FALSE(got.HasText);
    } else {
      EXPECT_EQ(got.Text, c.Text);
      // A brief description from a file keeps its quotes, while the built-in page gives it without
      // them.
      EXPECT_EQ(got.Brief, u"\"Shows a demo.\"");
    }
  }
  EXPECT_EQ(State->OpenHandles, 0);
}

TEST_P(ManFileTest, TimeIsNotTimezone) {
  WriteMan("TimeCmds.man",
           u"# time commands\r\n"
           u".TH timezone 0 \"Sets the time zone.\"\r\n"
           u".SH NAME\r\n"
           u"Zone text.\r\n"
           u".TH time 0 \"Sets the time.\"\r\n"
           u".SH NAME\r\n"
           u"Time text.\r\n"
           u".SH SYNOPSIS\r\n"
           u"time [hh:mm[:ss]]\r\n",
           GetParam());
  // The "timezone" page stands first, so a search that only compared the beginning of the title
  // would stop there and return the wrong text.
  Got got = Help(u"TimeCmds", u"time", nullptr, true);
  EXPECT_EQ(got.Status, EFI_SUCCESS);
  EXPECT_EQ(got.Text, u"Time text.\r\ntime [hh:mm[:ss]]\r\n");
  EXPECT_EQ(got.Brief, u"\"Sets the time.\"");
  // A name that already ends in ".man" is used as it stands.
  got = Help(u"TimeCmds.man", u"timezone", nullptr);
  EXPECT_EQ(got.Text, u"Zone text.\r\n");
  EXPECT_EQ(Help(u"TimeCmds", u"tim", nullptr).Status, EFI_NOT_FOUND);
}

TEST_P(ManFileTest, LongLineIsCut) {
  std::u16string longLine(600, u'x');
  WriteMan("Long.man", u".TH long 0 \"Long.\"\r\n.SH NAME\r\n" + longLine + u"\r\nshort\r\n", GetParam());
  Got got = Help(u"Long", u"long", u"NAME");
  EXPECT_EQ(got.Status, EFI_SUCCESS);
  // 511 characters of the line are kept and the other 89 are dropped, not carried over to a new
  // line. The line after it is still read whole.
  EXPECT_EQ(got.Text, std::u16string(511, u'x') + u"\r\nshort\r\n");
}

INSTANTIATE_TEST_SUITE_P(Forms, ManFileTest, ::testing::Values("ascii", "ucs2"));

TEST_F(HelpReaderTest, ManFileSearch) {
  std::filesystem::create_directories(Folder / "help");
  std::filesystem::create_directories(Folder / "work");
  WriteMan("help/Cmds.man", u".TH cmd 0 \"C.\"\r\n.SH NAME\r\nFound along path.\r\n", "ascii");
  State->Cwd = u"fs0:\\work\\";

  // Neither as named, nor under "cwd", nor along "path".
  Got got = Help(u"Cmds", u"cmd", nullptr);
  EXPECT_EQ(got.Status, EFI_NOT_FOUND);
  EXPECT_FALSE(got.HasText);

  // The file lies in the second directory, so the search has to go on after the first one fails.
  State->Env[u"path"] = u"fs0:\\;fs0:\\help";
  got = Help(u"Cmds", u"cmd", nullptr);
  EXPECT_EQ(got.Status, EFI_SUCCESS);
  EXPECT_EQ(got.Text, u"Found along path.\r\n");

  SHELL_FILE_HANDLE handle = nullptr;
  EXPECT_EQ(ManFileOpenOnPath(nullptr, &handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ManFileOpenOnPath(u"", &handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ManFileOpenOnPath(u"Absent.man", &handle), EFI_NOT_FOUND);
  EXPECT_EQ(Help(nullptr, u"cmd", nullptr).Status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(Help(u"Cmds", nullptr, nullptr).Status, EFI_INVALID_PARAMETER);
  // The section list and the brief description may be null, but the place for the text may not.
  EXPECT_EQ(HelpTextGet(u"Cmds", u"cmd", nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(State->OpenHandles, 0);
}

TEST_F(HelpReaderTest, ManFileAtTheRootOfTheImageDevice) {
  WriteMan("Root.man", u".TH rooted 0 \"R.\"\r\n.SH NAME\r\nAt the root.\r\n", "ascii");
  std::filesystem::create_directories(Folder / "work");
  State->Cwd = u"fs0:\\work\\";
  // The file is on the volume, but its root is neither the current directory nor on the path, so
  // it is not found yet.
  EXPECT_EQ(Help(u"Root", u"rooted", nullptr).Status, EFI_NOT_FOUND);

  ShellCoreState.ImageDevicePath = State->VolumePath;
  Got got = Help(u"Root", u"rooted", nullptr);
  // Cleared right after the call, so that the global shell state does not keep pointing at a path
  // that belongs to the fixture.
  ShellCoreState.ImageDevicePath = nullptr;
  ++State->OpenHandles;  // opened past the stand-in, closed through it
  EXPECT_EQ(got.Status, EFI_SUCCESS);
  EXPECT_EQ(got.Text, u"At the root.\r\n");
}

TEST_F(HelpReaderTest, ManFileNames) {
  struct Case {
    const char16_t *Name, *Made;
  };
  const Case cases[] = {
      {u"ShellCommands", u"ShellCommands.man"}, {u"x.man", u"x.man"}, {u"x.MAN", u"x.MAN.man"},
      {u"man", u"man.man"},                     {u".man", u".man"},   {u"", u".man"},
  };
  // The suffix test needs the dot and is case-sensitive: "man" becomes "man.man" and "x.MAN"
  // becomes "x.MAN.man", while ".man" stays as it is. An empty name gives just the suffix.
  for (const Case &c : cases) {
    CHAR16 *made = ManFileNameMake(c.Name);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::u16string(made), c.Made);
    PoolRelease(made);
  }
  EXPECT_EQ(ManFileNameMake(nullptr), nullptr);
}

}  // namespace
}  // namespace editor_test
