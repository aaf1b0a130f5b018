/*
 * Asks the user one question and waits for the keys that settle it. ShellAskUser prints the
 * prompt, then reads keys through KeyRead, echoes them and turns them into a reply code or a
 * growing text, depending on the kind of question. When the input can give no more keys, the loops
 * end and StuckReplySet picks a way out for the kinds that have one. The result goes to the caller
 * in pool memory, or is freed here when the caller wants none.
 */
#include "support/prompt.h"

#include "support/print.h"
#include "support/text.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/pool.h"

namespace {

struct AnswerKey {
  CHAR16 Upper;
  AskUserReply Reply;
};

// Keys are listed in upper case because ShellAskUser folds the typed character before comparing; a
// lower-case entry would never match.
constexpr AnswerKey YesNoKeys[] = {{u'Y', AskUserYes}, {u'N', AskUserNo}};
constexpr AnswerKey YesNoCancelKeys[] = {{u'Y', AskUserYes}, {u'N', AskUserNo}, {u'C', AskUserCancel}};
constexpr AnswerKey YesNoAllCancelKeys[] = {
    {u'Y', AskUserYes}, {u'N', AskUserNo}, {u'A', AskUserAll}, {u'C', AskUserCancel}};

struct KeySet {
  const AnswerKey *Keys;
  UINTN Count;
};

template <UINTN N>
constexpr KeySet SetOf(const AnswerKey (&Keys)[N]) {
  return {Keys, N};
}

KeySet AnswerKeysOf(AskUserKind Kind) {
  switch (Kind) {
    case AskUserYesNo: return SetOf(YesNoKeys);
    case AskUserYesNoCancel: return SetOf(YesNoCancelKeys);
    case AskUserYesNoAllCancel: return SetOf(YesNoAllCancelKeys);
    default: return {NULL, 0};
  }
}

CHAR16 Upper(CHAR16 c) { return (c >= u'a' && c <= u'z') ? (CHAR16)(c - u'a' + u'A') : c; }

// One key from the console input; the key is cleared first, so a failed read
// gives no character. *Stuck: the wait itself failed, or the input reports
// its end (a file-based input read through), so no key will come.
[[nodiscard]] EFI_STATUS KeyRead(CHAR16 *Char, BOOLEAN *Stuck) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = LibSystemTable->ConIn;
  *Char = 0;
  UINTN index = 0;
  EFI_STATUS status = LibBootServices->WaitForEvent(1, &in->WaitForKey, &index);
  *Stuck = EFI_ERROR(status);
  if (*Stuck) return status;
  EFI_INPUT_KEY key = {0, 0};
  // The wait can end without a complete key to read. Such a failure does not set *Stuck, so the
  // loops in ShellAskUser simply wait again.
  status = in->ReadKeyStroke(in, &key);
  *Stuck = status == EFI_END_OF_FILE;
  // An arrow key, for example, succeeds with UnicodeChar 0, so it is neither echoed nor matched.
  if (!EFI_ERROR(status)) *Char = key.UnicodeChar;
  return status;
}

// A question no key can answer takes its way out.
VOID StuckReplySet(AskUserKind Kind, AskUserReply *Reply) {
  if (Reply == NULL) return;
  if (Kind == AskUserYesNoCancel || Kind == AskUserYesNoAllCancel) *Reply = AskUserCancel;
  if (Kind == AskUserQuitContinue) *Reply = AskUserQuit;
}

VOID Echo(CHAR16 Char) {
  if (Char != 0) (void)StdOutPrintAt(-1, -1, u"%c", (int)Char);  // only the echo: the key itself counts
}

}  // namespace

[[nodiscard]] EFI_STATUS ShellAskUser(AskUserKind Kind, const CHAR16 *Prompt, VOID **Answer) {
  EFI_STATUS status = EFI_UNSUPPORTED;
  AskUserReply *reply = NULL;
  if (Kind != AskUserFreeText) {
    // AskUserYes is 0, so a cleared cell already reads as a yes; AskUserNone must be stored before
    // the key loops test it.
    reply = static_cast<AskUserReply *>(PoolAllocCleared(sizeof(AskUserReply)));
    if (reply == NULL) return EFI_OUT_OF_RESOURCES;
    *reply = AskUserNone;
  }
  CHAR16 *text = NULL;
  UINTN textSize = 0;
  BOOLEAN textStarted = FALSE;

  if (Kind <= AskUserAnyKey) {
    if (Prompt != NULL) (void)StdOutPrintAt(-1, -1, u"%s", Prompt);  // the answer still comes from the keys
    CHAR16 c = 0;
    BOOLEAN stuck = FALSE;
    switch (Kind) {
      case AskUserYesNo:
      case AskUserYesNoCancel:
      case AskUserYesNoAllCancel: {
        KeySet keys = AnswerKeysOf(Kind);
        while (*reply == AskUserNone && !stuck) {
          status = KeyRead(&c, &stuck);
          if (EFI_ERROR(status)) continue;
          Echo(c);
          for (UINTN i = 0; i < keys.Count; ++i)
            if (Upper(c) == keys.Keys[i].Upper) *reply = keys.Keys[i].Reply;
        }
        break;
      }
      case AskUserFreeText:
        while (!stuck) {
          status = KeyRead(&c, &stuck);
          if (EFI_ERROR(status)) continue;
          Echo(c);
          if (c == u'\r') break;
          const CHAR16 one[2] = {c, 0};
          if (WStrGrowAppend(&text, &textSize, one, c == 0 ? 0 : 1) == NULL) {
            status = EFI_OUT_OF_RESOURCES;
            break;
          }
          textStarted = TRUE;
        }
        break;
      case AskUserQuitContinue:
        // One key decides: 'q' or 'Q' quits, anything else continues. A failed read leaves c at 0
        // and so continues too, unless the input is stuck.
        status = KeyRead(&c, &stuck);
        Echo(c);
        *reply = Upper(c) == u'Q' ? AskUserQuit : AskUserContinue;
        break;
      case AskUserEnterToContinue:
        while (!stuck) {
          status = KeyRead(&c, &stuck);
          if (EFI_ERROR(status)) continue;
          Echo(c);
          if (c == u'\r') {
            *reply = AskUserContinue;
            break;
          }
        }
        break;
      case AskUserAnyKey:
        status = KeyRead(&c, &stuck);
        *reply = AskUserContinue;
        break;
    }
    // Comes after the switch so that a stuck quit question ends as AskUserQuit, replacing the
    // AskUserContinue stored above. A stuck yes/no question keeps AskUserNone.
    if (stuck) StuckReplySet(Kind, reply);
  }

  // Free text has no cell and the other kinds have no text, so at most one of these two blocks
  // writes *Answer.
  if (Answer != NULL && reply != NULL) {
    *Answer = reply;
  } else if (reply != NULL) {
    PoolRelease(reply);
  }
  if (textStarted && Answer != NULL) {
    *Answer = text;
  } else if (text != NULL) {
    PoolRelease(text);
  }
  (void)StdOutPrintAt(-1, -1, u"\r\n");  // ends the echoed line; the answer is in already
  return status;
}

[[nodiscard]] EFI_STATUS ShellAskUserHii(AskUserKind Kind, EFI_STRING_ID StringId, EFI_HII_HANDLE HiiHandle,
                                         VOID **Answer) {
  CHAR16 *prompt = HiiStringLookup(HiiHandle, StringId, NULL);
  EFI_STATUS status = ShellAskUser(Kind, prompt, Answer);
  // Freed only now, as ShellAskUser prints from it.
  if (prompt != NULL) PoolRelease(prompt);
  return status;
}
