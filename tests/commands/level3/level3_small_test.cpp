// cls, alias, pause and getmtc.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/commands/level3/level3_fixture.h"

namespace level3_test {
namespace {

// Checks cls through the console's attribute and cells, alias through the records in ExtraState,
// pause through queued keys and the exit request, and getmtc through the firmware's counter.
// FailingSetAlias and FailingCount take the place of the real services to force errors. State that
// one run leaves behind, such as an exit request or a replaced boot service, is reset by the test
// itself so that later checks start clean.
EFI_STATUS EFIAPI FailingSetAlias(const CHAR16 *, const CHAR16 *, BOOLEAN, BOOLEAN) { return EFI_OUT_OF_RESOURCES; }

// The service signature has no room for a context, so the test passes the wanted status through
// this variable and sets it before each run.
EFI_STATUS CountResult = EFI_SUCCESS;
// Leaves the count unwritten, so a caller must not print it when an error is returned.
EFI_STATUS EFIAPI FailingCount(UINT64 *) { return CountResult; }

using Level3ClsTest = Level3Fixture;

TEST_F(Level3ClsTest, ColourSetsBackgroundAndComplementaryForeground) {
  // The high digit is the background c and the low digit is 15 - c. For c = 2 that is background 2
  // and foreground 13, giving 0x2D.
  const UINTN expected[] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
  for (UINTN c = 0; c < 8; ++c) {
    std::u16string digit(1, (char16_t)(u'0' + c));
    Console->Out()->OutputString(Console->Out(), u"junk");
    EXPECT_EQ(Run({u"cls", digit}), SHELL_SUCCESS);
    EXPECT_EQ((UINTN)Console->Out()->Mode->Attribute, expected[c]) << c;
    EXPECT_EQ(Console->ScreenUtf8(), "") << "cleared";
    // This cell lies away from the junk text. It takes the new colour only if the attribute is set
    // before the screen is cleared.
    EXPECT_EQ(Console->Cells()[3][3].Attribute, expected[c]);
  }
}

TEST_F(Level3ClsTest, WithoutColourClearsInThePresentAttribute) {
  Console->Out()->SetAttribute(Console->Out(), 0x1E);
  Console->Out()->OutputString(Console->Out(), u"junk");
  EXPECT_EQ(Run({u"cls"}), SHELL_SUCCESS);
  EXPECT_EQ(Console->ScreenUtf8(), "");
  EXPECT_EQ(Console->Out()->Mode->Attribute, 0x1E);
}

TEST_F(Level3ClsTest, RefusesBadColoursAndASecondArgument) {
  // The argument must be exactly one digit from 0 to 7: "8" is just out of range, "a" is no digit,
  // and "01" is refused for its length although its value would fit.
  for (const char16_t *bad : {u"8", u"01", u"a", u"12"}) {
    EXPECT_EQ(Run({u"cls", bad}), SHELL_INVALID_PARAMETER);
    EXPECT_EQ(Out(), "Error. The argument '" + Utf8(bad) + "' is incorrect.\r\n");
  }
  EXPECT_EQ(Run({u"cls", u"-1"}), SHELL_INVALID_PARAMETER);  // by the parser
  EXPECT_EQ(Out(), "Error. The argument '-1' is incorrect.\r\n");
  // A known attribute is set first. Had colour 1 been applied before the arguments were counted,
  // it would read 0x1E afterwards.
  Console->Out()->SetAttribute(Console->Out(), 0x07);
  EXPECT_EQ(Run({u"cls", u"1", u"2"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
  EXPECT_EQ(Console->Out()->Mode->Attribute, 0x07) << "nothing changed";
}

class Level3AliasTest : public Level3Fixture {
 protected:
  void SetUp() override {
    Level3Fixture::SetUp();
    // Makes dir a built-in alias. The fixture's SetAlias denies changes to those, so the store is
    // filled directly instead of through it.
    ASSERT_EQ(AliasAdd(u"ls", u"dir"), EFI_SUCCESS);
    // Built-in aliases are stored volatile at start-up.
    ExtraState.Aliases[u"dir"] = {u"ls", true};
    // Both containers need the name: listing walks AliasOrder, while lookups go to Aliases.
    ExtraState.AliasOrder.push_back(u"dir");
  }
};

TEST_F(Level3AliasTest, ListsBuiltInsPlainAndVolatileOnesStarred) {
  EXPECT_EQ(Run({u"alias", u"-v", u"fs", u"floppy"}), SHELL_SUCCESS);
  EXPECT_TRUE(ExtraState.Aliases.at(u"fs").Volatile);
  EXPECT_EQ(Run({u"alias", u"keep", u"ls -r"}), SHELL_SUCCESS);
  EXPECT_FALSE(ExtraState.Aliases.at(u"keep").Volatile);

  EXPECT_EQ(Run({u"alias"}), SHELL_SUCCESS);
  // Names are right-aligned to twelve columns including the star's place. The star marks volatile
  // aliases except built-in ones: dir is stored volatile too, yet appears plain.
  EXPECT_EQ(Out(),
            "         dir:ls\r\n"
            "*         fs:floppy\r\n"
            "        keep:ls -r\r\n");
  // "-v" and "-d" alone also list.
  Run({u"alias", u"-d"});
  EXPECT_EQ(Out().substr(0, 16), "         dir:ls\r");
}

TEST_F(Level3AliasTest, DeletesSilentlyAndRefusesToOverwrite) {
  Run({u"alias", u"fs", u"floppy"});
  // The command does not ask for replacement, so the store denies a second definition and keeps
  // the first.
  EXPECT_EQ(Run({u"alias", u"fs", u"other"}), SHELL_ACCESS_DENIED);
  EXPECT_EQ(Out(), "Error. Access denied.\r\n");
  EXPECT_EQ(ExtraState.Aliases.at(u"fs").Command, u"floppy");

  EXPECT_EQ(Run({u"alias", u"-d", u"fs", u"ignored"}), SHELL_SUCCESS);
  EXPECT_EQ(ExtraState.Aliases.count(u"fs"), 0u);
  EXPECT_EQ(Run({u"alias", u"-d", u"nosuch"}), SHELL_SUCCESS);
  EXPECT_EQ(Run({u"alias", u"-d", u"dir"}), SHELL_SUCCESS) << "built-in: refused silently";
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(ExtraState.Aliases.count(u"dir"), 1u);
  EXPECT_EQ(Run({u"alias", u"dir", u"x"}), SHELL_ACCESS_DENIED);
}

TEST_F(Level3AliasTest, CountsItsArguments) {
  EXPECT_EQ(Run({u"alias", u"fs"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too few arguments specified.\r\n");
  EXPECT_EQ(Run({u"alias", u"a", u"b", u"c"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
  // The one alias left is dir from SetUp; neither refused line stored anything.
  EXPECT_EQ(ExtraState.Aliases.size(), 1u);
}

TEST_F(Level3AliasTest, AStoreFailureIsADeviceError) {
  State->Shell.SetAlias = FailingSetAlias;
  // The status is generalised to a device error, while the message still names the store's own
  // reason.
  EXPECT_EQ(Run({u"alias", u"a", u"b"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out(), "Error: Out of Resources\r\n");
}

TEST_F(Level3AliasTest, NoAliasesPrintsNothing) {
  // With both emptied, GetAlias(NULL) answers a null pointer, which the command must take as an
  // empty list and not as a failure.
  ExtraState.Aliases.clear();
  ExtraState.AliasOrder.clear();
  EXPECT_EQ(Run({u"alias"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "");
}

using Level3PauseTest = Level3Fixture;

TEST_F(Level3PauseTest, OutsideAScriptIsRefused) {
  EXPECT_EQ(Run({u"pause"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Out(), "Error.  This command is not allowed outside of scripts.\r\n");
  // Before the options are parsed.
  EXPECT_EQ(Run({u"pause", u"-zz"}), SHELL_UNSUPPORTED);
}

TEST_F(Level3PauseTest, QuitEndsTheScriptAnyOtherKeyContinues) {
  ExtraState.InScript = true;
  struct Case {
    char16_t Key;
    UINT32 Status;
    bool Exit;
  } cases[] = {{u'q', SHELL_ABORTED, true}, {u'Q', SHELL_ABORTED, true}, {u'x', SHELL_SUCCESS, false},
               {u'\r', SHELL_SUCCESS, false}};
  for (const Case &c : cases) {
    // The key is queued before the run because pause waits for one.
    TypeKeys(std::u16string(1, c.Key));
    EXPECT_EQ(Run({u"pause"}), c.Status) << (char)c.Key;
    EXPECT_EQ(Out().rfind("Enter 'q' to quit, any other key to continue:\r\n", 0), 0u);
    EXPECT_EQ(ExitRequested() != FALSE, c.Exit);
    if (c.Exit) {
      EXPECT_TRUE(ExitScriptOnly());
      EXPECT_EQ(ExitRequestCode(), 0u);
      // The exit request outlives the run. Left set, it would make the following 'x' case look
      // like a quit.
      ExitRequestToggle(FALSE, 0);
    }
  }
}

TEST_F(Level3PauseTest, QuietWaitsWithoutThePromptAndCountsArguments) {
  ExtraState.InScript = true;
  TypeKeys(u"k");
  EXPECT_EQ(Run({u"pause", u"-q"}), SHELL_SUCCESS);
  EXPECT_EQ(Out().find("Enter"), std::string::npos);
  // An empty key buffer shows that the key was consumed, so -q drops the prompt but not the wait.
  EXPECT_EQ(Console->KeysBuffered(), 0u);

  // No key is queued here: the argument count has to be refused before any waiting begins.
  EXPECT_EQ(Run({u"pause", u"now"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
  EXPECT_FALSE(ExitRequested());
}

using Level3GetMtcTest = Level3Fixture;

TEST_F(Level3GetMtcTest, TwoCountsIncreaseAndPrintAsSixteenHexDigits) {
  EXPECT_EQ(Run({u"getmtc"}), SHELL_SUCCESS);
  std::string first = Out();
  EXPECT_EQ(Run({u"getmtc"}), SHELL_SUCCESS);
  std::string second = Out();
  // Sixteen digits plus carriage return and line feed make 18 characters.
  ASSERT_EQ(first.size(), 18u);
  ASSERT_EQ(second.size(), 18u);
  EXPECT_EQ(first.substr(16), "\r\n");
  // The first character outside the set must be the carriage return at index 16, which also rules
  // out lower-case digits and a prefix.
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), 16u) << first;
  EXPECT_GT(std::strtoull(second.c_str(), nullptr, 16), std::strtoull(first.c_str(), nullptr, 16));
}

TEST_F(Level3GetMtcTest, RefusesAnArgumentAndMapsFirmwareErrors) {
  EXPECT_EQ(Run({u"getmtc", u"x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");

  auto saved = LibBootServices->GetNextMonotonicCount;
  LibBootServices->GetNextMonotonicCount = FailingCount;
  // Security violation keeps its own shell status; the invalid parameter case shows another error
  // becoming a device error.
  const std::pair<EFI_STATUS, UINT32> cases[] = {
      {EFI_DEVICE_ERROR, SHELL_DEVICE_ERROR},
      {EFI_SECURITY_VIOLATION, SHELL_SECURITY_VIOLATION},
      {EFI_INVALID_PARAMETER, SHELL_DEVICE_ERROR},
  };
  for (const auto &[status, shellStatus] : cases) {
    CountResult = status;
    EXPECT_EQ(Run({u"getmtc"}), shellStatus);
    EXPECT_EQ(Out(), "");
  }
  // The checks above are EXPECTs, which do not leave the test on failure, so this restore is still
  // reached.
  LibBootServices->GetNextMonotonicCount = saved;
}

}  // namespace
}  // namespace level3_test
