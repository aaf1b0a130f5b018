// The real shell core with the level-1 group (the file conditions and file
// sets need its names and file lists), a script built by hand on the script
// stack, and a small runner that walks the script the way the shell core does (%0-%9 and index variables replaced, "^"
// escapes, flow-control words dispatched, the current line stepped when unmoved).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/level1/level1.h"
#include "commands/groups.h"
#include "host/platform.h"
#include "support/registry.h"
#include "tests/commands/core_shell_fixture.h"
#include "tests/support/shell_fixture.h"
#include "utility/list.h"
#include "utility/pool.h"
#include "tests/common/text.h"

namespace level1_test {

using test_text::Narrow;
using test_text::Widen;

class Level1Fixture : public commands_test::CoreShellFixture {
 protected:
  void SetUp() override {
    CoreShellFixture::SetUp();
    ASSERT_EQ(CommandGroupRegister(Level1Group, ImageHandle), EFI_SUCCESS);
  }

  void TearDown() override {
    (void)CommandGroupUnregister(Level1Group);
    CoreShellFixture::TearDown();
  }

  // Pushes a script; an empty text is an empty line (counted, not kept).
  ActiveScript *PushScript(const std::vector<std::string> &lines, const std::vector<std::string> &args = {"test.nsh"}) {
    auto *script = static_cast<ActiveScript *>(PoolAllocCleared(sizeof(ActiveScript)));
    script->Name = support_test::PoolCopy(u"test.nsh");
    script->Argc = args.size();
    if (!args.empty()) {
      script->Argv = static_cast<CHAR16 **>(PoolAllocCleared(args.size() * sizeof(CHAR16 *)));
      for (size_t i = 0; i < args.size() && i < 10; ++i) script->Argv[i] = support_test::PoolCopy(Widen(args[i].c_str()));
    }
    ListInit(&script->Lines);
    ListInit(&script->IndexVariables);
    UINTN number = 0;
    for (const std::string &text : lines) {
      ++number;
      if (text.empty()) continue;
      auto *line = static_cast<ScriptStatement *>(PoolAllocCleared(sizeof(ScriptStatement)));
      line->LineNumber = number;
      line->Text = support_test::PoolCopy(Widen(text.c_str()));
      ListPushBack(&script->Lines, &line->Link);
    }
    script->CurrentLine = reinterpret_cast<ScriptStatement *>(ListFirst(&script->Lines));
    EXPECT_EQ(ScriptStackPushPop(script), script);
    return script;
  }

  ScriptStatement *LineAt(ActiveScript *script, UINTN number) {
    for (ListLink *node = ListFirst(&script->Lines); !ListIsHead(&script->Lines, node);
         node = ListNext(&script->Lines, node))
      if (reinterpret_cast<ScriptStatement *>(node)->LineNumber == number) return reinterpret_cast<ScriptStatement *>(node);
    ADD_FAILURE() << "no line " << number;
    return nullptr;
  }

  // The current line's number; 0 past the end.
  static UINTN Current(ActiveScript *script) {
    return ScriptIsPastEnd(script) ? 0 : script->CurrentLine->LineNumber;
  }

  // Runs a handler with the given Argv (the command word first); returns its
  // status and leaves its output in Out.
  UINT32 Run(CommandHandler handler, const std::vector<std::string> &argv) {
    std::vector<std::u16string> words;
    for (const std::string &word : argv) words.push_back(Widen(word.c_str()));
    UINT32 status = RunHandler(handler, words);
    Out = Narrow(StdOutText);
    return status;
  }

  static CommandHandler FlowHandler(const std::u16string &word) {
    struct Row {
      const char16_t *Word;
      CommandHandler Handler;
    };
    static const Row rows[] = {{u"for", CommandFor},     {u"endfor", CommandEndfor}, {u"if", CommandIf},
                               {u"else", CommandElse},   {u"endif", CommandEndif},   {u"goto", CommandGoto},
                               {u"shift", CommandShift}, {u"exit", CommandExit},     {u"stall", CommandStall}};
    std::u16string lower = support_test::Lower(word);
    for (const Row &row : rows)
      if (lower == row.Word) return row.Handler;
    return nullptr;
  }

  static std::vector<std::u16string> Split(const std::u16string &line) {
    std::vector<std::u16string> words;
    std::u16string word;
    bool quoted = false, any = false;
    for (size_t i = 0; i < line.size(); ++i) {
      char16_t c = line[i];
      if (c == u'^' && i + 1 < line.size()) {
        word += line[++i];
        any = true;
      } else if (c == u'"') {
        quoted = !quoted;
        any = true;
      } else if (c == u' ' && !quoted) {
        if (any) words.push_back(word);
        word.clear();
        any = false;
      } else {
        word += c;
        any = true;
      }
    }
    if (any) words.push_back(word);
    return words;
  }

  // With SkipAfterCaret an occurrence right after '^' stays, as the shell's own expansion does.
  static void ReplaceAll(std::u16string &text, const std::u16string &find, const std::u16string &with,
                         bool skipAfterCaret = false) {
    for (size_t at = text.find(find); at != std::u16string::npos;) {
      if (skipAfterCaret && at > 0 && text[at - 1] == u'^') {
        at = text.find(find, at + find.size());
        continue;
      }
      text.replace(at, find.size(), with);
      at = text.find(find, at + with.size());
    }
  }

  // Runs the pushed script to its end, a failing flow-control line or an exit
  // request. "echo" lines add their words, joined by blanks, to the result;
  // every printed message is appended to Out.
  std::vector<std::string> RunScript(ActiveScript *script, int maxSteps = 1000) {
    std::vector<std::string> echoed;
    Out.clear();
    for (int step = 0; step < maxSteps && !ScriptIsPastEnd(script); ++step) {
      ScriptStatement *saved = script->CurrentLine;
      std::u16string text = saved->Text;
      for (int k = (int)std::min<UINTN>(script->Argc, 10) - 1; k >= 0; --k)
        ReplaceAll(text, u"%" + std::u16string(1, (char16_t)(u'0' + k)),
                   script->Argv[k] != nullptr ? std::u16string(script->Argv[k]) : u"");
      for (char16_t k = u'1'; k <= u'9'; ++k) ReplaceAll(text, std::u16string(u"%") + k, u"\"\"");
      for (ListLink *node = ListFirst(&script->IndexVariables); !ListIsHead(&script->IndexVariables, node);
           node = ListNext(&script->IndexVariables, node)) {
        auto *variable = reinterpret_cast<IndexVariable *>(node);
        ReplaceAll(text, variable->Name, variable->Value, true);
      }
      std::vector<std::u16string> words = Split(text);
      bool stop = false;
      if (!words.empty() && words[0][0] != u':') {
        if (support_test::Lower(words[0]) == u"echo") {
          std::u16string joined;
          for (size_t i = 1; i < words.size(); ++i) joined += (i > 1 ? u" " : u"") + words[i];
          echoed.push_back(Narrow(joined));
        } else if (CommandHandler handler = FlowHandler(words[0])) {
          std::vector<std::string> argv;
          for (auto &w : words) argv.push_back(Narrow(w));
          std::string before = Out;
          UINT32 status = Run(handler, argv);
          Out = before + Out;
          LastStatus = status;
          std::u16string lower = support_test::Lower(words[0]);
          bool flow = lower != u"shift" && lower != u"stall" && lower != u"exit";
          stop = (flow && status != SHELL_SUCCESS) || ExitRequested();
        } else {
          echoed.push_back("?" + Narrow(words[0]));
        }
      }
      if (stop) break;
      if (script->CurrentLine == saved) {
        script->CurrentLine = reinterpret_cast<ScriptStatement *>(ListNext(&script->Lines, &saved->Link));
        if (!ScriptIsPastEnd(script)) script->CurrentLine->Reset = TRUE;
      }
    }
    return echoed;
  }

  static std::vector<std::string> VariableNames(ActiveScript *script) {
    std::vector<std::string> names;
    for (ListLink *node = ListFirst(&script->IndexVariables); !ListIsHead(&script->IndexVariables, node);
         node = ListNext(&script->IndexVariables, node))
      names.push_back(Narrow(reinterpret_cast<IndexVariable *>(node)->Name));
    return names;
  }

  std::string Out;
  UINT32 LastStatus = 0;
};

}  // namespace level1_test
