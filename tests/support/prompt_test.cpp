// Questions answered from scripted console keys, with the system's own prompts.
#include "support/prompt.h"
#include "tests/support/hii_package.h"
#include "tests/support/shell_fixture.h"
#include "utility/hii.h"

namespace support_test {
namespace {

// Keys are queued before a question is asked, since the question reads until it has its answer.
// What comes back depends on the kind: an AskUserReply cell for a choice, a CHAR16 text for free
// text. Ask reads the cell as a reply, so free-text cases call ShellAskUser themselves.
class PromptTest : public ShellFixture {
 protected:
  // Asks and returns the reply; the cell is freed here.
  AskUserReply Ask(AskUserKind kind, const CHAR16 *prompt, EFI_STATUS *status = nullptr) {
    VOID *answer = nullptr;
    EFI_STATUS s = ShellAskUser(kind, prompt, &answer);
    if (status) *status = s;
    EXPECT_NE(answer, nullptr);
    // EXPECT_NE reports a missing cell but does not stop the function, so this return keeps the
    // null from being read below.
    if (answer == nullptr) return AskUserNone;
    AskUserReply reply = *static_cast<AskUserReply *>(answer);
    PoolRelease(answer);
    return reply;
  }
};

// Keys that do not fit are echoed and passed over: with "Qa" the four-way question writes Q, goes
// on, and takes a. Letters count in either case. The quit question differs, as a key other than q
// means continue. An echoed Enter adds one "\r" before the closing "\r\n".
TEST_F(PromptTest, TheSystemsQuestionsAndTheirAnswers) {
  const char16_t *const overwrite =
      u"Destination file already exists.  Overwrite? %BY%Nes, %BN%No, %BA%Nll, %BC%Nancel ";
  struct {
    AskUserKind Kind;
    const char16_t *Prompt;
    std::u16string Keys;
    AskUserReply Reply;
    std::u16string Written;  // prompt without markers, echo, closing line
  } cases[] = {
      {AskUserEnterToContinue, u"%NPress ENTER to continue:%E", u"x\r", AskUserContinue,
       u"Press ENTER to continue:x\r\r\n"},
      {AskUserQuitContinue, u"%NPress ENTER to continue or 'Q' break:%E", u"q", AskUserQuit,
       u"Press ENTER to continue or 'Q' break:q\r\n"},
      {AskUserQuitContinue, u"%NPress ENTER to continue or 'Q' break:%E", u"\r", AskUserContinue,
       u"Press ENTER to continue or 'Q' break:\r\r\n"},
      {AskUserYesNoAllCancel, overwrite, u"Qa", AskUserAll,
       u"Destination file already exists.  Overwrite? Yes, No, All, Cancel Qa\r\n"},
      {AskUserYesNoAllCancel, overwrite, u"C", AskUserCancel,
       u"Destination file already exists.  Overwrite? Yes, No, All, Cancel C\r\n"},
      {AskUserQuitContinue, u"Enter 'q' to quit, any other key to continue:\r\n", u"z", AskUserContinue,
       u"Enter 'q' to quit, any other key to continue:\r\nz\r\n"},
      {AskUserYesNo, nullptr, u"xY", AskUserYes, u"xY\r\n"},
      {AskUserYesNo, nullptr, u"n", AskUserNo, u"n\r\n"},
      {AskUserYesNoCancel, nullptr, u"ac", AskUserCancel, u"ac\r\n"},
      {AskUserYesNoCancel, nullptr, u"y", AskUserYes, u"y\r\n"},
      {AskUserAnyKey, nullptr, u"k", AskUserContinue, u"\r\n"},  // the key is not echoed
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Keys));
    State->StdOutText.clear();
    TypeKeys(c.Keys);
    // Starts as a status that is not expected, so the success checked below must have come from
    // the call.
    EFI_STATUS status = EFI_ABORTED;
    EXPECT_EQ(Ask(c.Kind, c.Prompt, &status), c.Reply);
    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(State->StdOutText, c.Written);
  }
}

TEST_F(PromptTest, ThePromptsColoursActOnTheConsole) {
  TypeKeys(u"y");
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  out->SetAttribute(out, 0x07);
  out->ClearScreen(out);
  // "Overwrite? " fills cells 0 to 10, so Y stands in cell 11 and the first character after %N in
  // cell 12. The reply is not looked at, because this case is about the cells.
  Ask(AskUserYesNoAllCancel, u"Overwrite? %BY%Nes");
  auto cells = Console->Cells();
  EXPECT_EQ(cells[0][11].Char, u'Y');
  EXPECT_EQ(cells[0][11].Attribute, 0x01);
  EXPECT_EQ(cells[0][12].Attribute, 0x07);
  EXPECT_EQ(out->Mode->Attribute, 0x07);
}

TEST_F(PromptTest, FreeTextCollectsKeysUpToEnter) {
  // The backspace is kept as a character of the text. Enter ends the text and is echoed, but is
  // not part of it.
  TypeKeys(u"ab\bc\r");
  VOID *answer = nullptr;
  ASSERT_EQ(ShellAskUser(AskUserFreeText, u"Name: ", &answer), EFI_SUCCESS);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(answer)), u"ab\bc") << "no line editing";
  PoolRelease(answer);
  EXPECT_EQ(State->StdOutText, u"Name: ab\bc\r\r\n");
}

TEST_F(PromptTest, FreeTextWithOnlyEnterLeavesTheAnswerAlone) {
  TypeKeys(u"\r");
  CHAR16 mine[] = u"unchanged";
  // Points at a local array, not at pool memory. Success does not mean that a text was handed out,
  // so a caller has to set the pointer beforehand and may release it only if it has changed.
  VOID *answer = mine;
  EXPECT_EQ(ShellAskUser(AskUserFreeText, nullptr, &answer), EFI_SUCCESS);
  EXPECT_EQ(answer, mine);
}

TEST_F(PromptTest, AKeyWithoutACharacterStartsAnEmptyText) {
  // The character of this key stays zero. It still makes the call hand out a text, though an empty
  // one, whereas Enter alone hands out none.
  EFI_KEY_DATA up{};
  up.Key.ScanCode = 0x01;
  Console->QueueKey(up);
  TypeKeys(u"\r");
  VOID *answer = nullptr;
  EXPECT_EQ(ShellAskUser(AskUserFreeText, nullptr, &answer), EFI_SUCCESS);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(answer)), u"");
  PoolRelease(answer);
}

TEST_F(PromptTest, WithoutAnAnswerCellTheQuestionIsStillAsked) {
  // z does not fit and is passed over, so the question is really played to its end even though the
  // reply has nowhere to go.
  TypeKeys(u"zn");
  EXPECT_EQ(ShellAskUser(AskUserYesNo, u"Sure? ", nullptr), EFI_SUCCESS);
  EXPECT_EQ(State->StdOutText, u"Sure? zn\r\n");
  TypeKeys(u"hi\r");
  EXPECT_EQ(ShellAskUser(AskUserFreeText, nullptr, nullptr), EFI_SUCCESS);
}

TEST_F(PromptTest, KeysComeFromTheConsoleNotStandardInput) {
  State->Parameters.StdIn = &NulFile;  // a redirected input that would give nothing
  TypeKeys(u"y");
  EXPECT_EQ(Ask(AskUserYesNo, nullptr), AskUserYes);
}

// The console input's ReadKeyStroke, failing on chosen calls.
EFI_INPUT_READ_KEY RealReadKey = nullptr;
int ReadCalls = 0;
// The number of the call that is to fail, counted from 1 since ReadCalls was last set to 0.
// ReadCalls is raised before the comparison, so a 0 here matches no call.
int FailingCall = 0;
// Fails without calling the real function, so the waiting key stays in the console's queue for a
// later read.
EFI_STATUS EFIAPI FlakyReadKey(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  if (++ReadCalls == FailingCall) return EFI_DEVICE_ERROR;
  return RealReadKey(This, Key);
}

TEST_F(PromptTest, AFailedKeyReadAddsNothingAndTheQuestionGoesOn) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = LibSystemTable->ConIn;
  RealReadKey = in->ReadKeyStroke;
  in->ReadKeyStroke = FlakyReadKey;
  ReadCalls = 0;
  // The failure falls after a has been taken. If the old key data were used again, the text would
  // hold a second a.
  FailingCall = 2;
  TypeKeys(u"ab\r");
  VOID *answer = nullptr;
  EXPECT_EQ(ShellAskUser(AskUserFreeText, nullptr, &answer), EFI_SUCCESS);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(answer)), u"ab") << "the earlier key is not taken again";
  PoolRelease(answer);

  // A one-key question whose read fails sees no key: continue, and the failure.
  ReadCalls = 0;
  // The very first read fails, so the waiting q is not seen. Had it been seen, the reply would be
  // quit.
  FailingCall = 1;
  TypeKeys(u"q");
  State->StdOutText.clear();
  EFI_STATUS status = EFI_SUCCESS;
  EXPECT_EQ(Ask(AskUserQuitContinue, nullptr, &status), AskUserContinue);
  EXPECT_EQ(status, EFI_DEVICE_ERROR);
  EXPECT_EQ(State->StdOutText, u"\r\n");
  // The real function must be back before the last question, which takes the same q that the
  // failed read left in the queue.
  in->ReadKeyStroke = RealReadKey;
  EXPECT_EQ(Ask(AskUserQuitContinue, nullptr), AskUserQuit) << "the key is still there";
}

TEST_F(PromptTest, AnUnknownKindAsksNothing) {
  VOID *answer = nullptr;
  EXPECT_EQ(ShellAskUser(static_cast<AskUserKind>(7), u"never shown", &answer), EFI_UNSUPPORTED);
  // The cell is handed out although the status is an error, so a caller has to release it in this
  // case too.
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(*static_cast<AskUserReply *>(answer), AskUserNone) << "never reads as yes";
  PoolRelease(answer);
  EXPECT_EQ(State->StdOutText, u"\r\n");
}

TEST_F(PromptTest, OutOfPoolForTheCell) {
  host::FailAllocationAfter(1);
  VOID *answer = nullptr;
  // No key is queued, and the empty output shows that the call gave up before printing the prompt.
  // Without memory for the reply the question is not asked.
  EXPECT_EQ(ShellAskUser(AskUserYesNo, u"x", &answer), EFI_OUT_OF_RESOURCES);
  host::FailAllocationAfter(0);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(State->StdOutText, u"");
}

TEST_F(PromptTest, HiiPromptsAndMissingStrings) {
  static constexpr EFI_GUID listGuid = {0x22222222, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 5}};
  auto package = StringPackage({u"english", u"%NPress ENTER to continue:%E"});
  EFI_HII_HANDLE hii = HiiPackageListRegister(&listGuid, NULL, package.data(), NULL);
  ASSERT_NE(hii, nullptr);
  TypeKeys(u"\r");
  VOID *answer = nullptr;
  EXPECT_EQ(ShellAskUserHii(AskUserEnterToContinue, 2, hii, &answer), EFI_SUCCESS);
  EXPECT_EQ(*static_cast<AskUserReply *>(answer), AskUserContinue);
  PoolRelease(answer);
  EXPECT_EQ(State->StdOutText, u"Press ENTER to continue:\r\r\n");

  State->StdOutText.clear();
  TypeKeys(u"\r");
  // An unknown string is no error here: the question runs without a prompt, Enter still ends it,
  // and the reply cell is left out as well.
  EXPECT_EQ(ShellAskUserHii(AskUserEnterToContinue, 77, hii, nullptr), EFI_SUCCESS);
  EXPECT_EQ(State->StdOutText, u"\r\r\n") << "no prompt";
  EXPECT_EQ(HiiPackageListUnregister(hii), EFI_SUCCESS);
}

}  // namespace
}  // namespace support_test
