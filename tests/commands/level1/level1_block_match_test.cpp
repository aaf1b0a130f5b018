// The block matcher: the same answers as a walk from the current line, and a
// cost per line that does not grow with the depth of the nesting.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/commands/level1/level1_fixture.h"

namespace level1_test {
namespace {

using Level1BlockMatchTest = Level1Fixture;

std::u16string FirstWordLower(const ScriptStatement *line) {
  std::u16string text = line->Text;
  size_t start = text.find_first_not_of(u' ');
  if (start == std::u16string::npos) return u"";
  return support_test::Lower(text.substr(start, text.find(u' ', start) - start));
}

// The walk the matcher stands for: from the line after the current one, in the
// search's direction, each opening word deepens and a closing one ends a block.
const ScriptStatement *Walk(ActiveScript *script, bool forward, const std::u16string &close,
                            const std::u16string &open) {
  UINTN depth = 1;
  ListLink *head = &script->Lines;
  for (ListLink *link = forward ? ListNext(head, &script->CurrentLine->Link) : ListPrev(head, &script->CurrentLine->Link);
       !ListIsHead(head, link); link = forward ? ListNext(head, link) : ListPrev(head, link)) {
    std::u16string word = FirstWordLower(reinterpret_cast<ScriptStatement *>(link));
    if (word == open)
      ++depth;
    else if (word == close && depth > 0)
      --depth;
    if (depth == 0) return reinterpret_cast<ScriptStatement *>(link);
  }
  return nullptr;
}

TEST_F(Level1BlockMatchTest, EverySearchFindsWhatAWalkFinds) {
  struct Search {
    bool Forward;
    const char16_t *Close;
    const char16_t *Open;
  };
  // The searches the flow-control commands make.
  const Search searches[] = {{true, u"endif", u"if"},   {false, u"if", u"endif"},  {false, u"if", u"else"},
                             {true, u"endfor", u"for"}, {false, u"for", u"endfor"}};
  const char *const texts[] = {"if a == a then", "  IF b == c then", "else", "endif", "  EndIf", "for %a in x",
                               "ENDFOR", "endfor", "echo x", "ifx", "endifendif"};
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> lines(1 + random() % 24);
    for (std::string &line : lines) line = texts[random() % (sizeof(texts) / sizeof(texts[0]))];
    ActiveScript *script = PushScript(lines);
    for (UINTN number = 1; number <= lines.size(); ++number) {
      for (const Search &search : searches) {
        script->CurrentLine = LineAt(script, number);
        const ScriptStatement *want = Walk(script, search.Forward, search.Close, search.Open);
        BOOLEAN found = BlockSearch(search.Forward ? ListNext : ListPrev, search.Close, search.Open, nullptr, script,
                                    FALSE, FALSE, FALSE);
        std::string shown;
        for (const std::string &line : lines) shown += line + "; ";
        ASSERT_EQ(found != FALSE, want != nullptr) << shown << " line " << number << " " << Narrow(search.Open);
        if (want != nullptr) EXPECT_EQ(script->CurrentLine, want) << round << " line " << number;
      }
    }
    ScriptStackPushPop(nullptr);
  }
}

// Ifs with their else, nested Depth deep, and every 50th level a loop (each
// with a variable of its own); the innermost line echoes.
std::vector<std::string> NestedScript(int depth) {
  std::vector<std::string> lines;
  for (int level = 0; level < depth; ++level)
    lines.push_back(level % 50 == 49 ? std::string("for %") + char('a' + level / 50) + " in x" : "if a == a then");
  lines.push_back("echo deep");
  for (int level = depth - 1; level >= 0; --level) {
    if (level % 50 == 49) {
      lines.push_back("endfor");
    } else {
      lines.push_back("else");
      lines.push_back("echo no");
      lines.push_back("endif");
    }
  }
  return lines;
}

TEST_F(Level1BlockMatchTest, DeepNestingCostsNoMorePerLineThanShallowNesting) {
  double perLine[2] = {};
  const int depths[2] = {100, 800};
  for (int k = 0; k < 2; ++k) {
    std::vector<std::string> lines = NestedScript(depths[k]);
    ActiveScript *script = PushScript(lines);
    unsigned before = host::AllocationCount();
    EXPECT_EQ(RunScript(script, 100000), std::vector<std::string>{"deep"}) << Out;
    perLine[k] = double(host::AllocationCount() - before) / double(lines.size());
    EXPECT_TRUE(ScriptIsPastEnd(script));
    ScriptStackPushPop(nullptr);
  }
  // A matcher that walked to each match would cost about eight times as much per line.
  EXPECT_LT(perLine[1], perLine[0] * 1.3) << perLine[0] << " " << perLine[1];
}

}  // namespace
}  // namespace level1_test
