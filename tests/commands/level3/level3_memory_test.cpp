// Every level-3 command when memory runs out at any of its allocations: no
// crash, no leak, and never a success that skipped work silently.
#include <gtest/gtest.h>

#include <set>

#include "host/platform.h"
#include "tests/commands/level3/level3_fixture.h"

namespace level3_test {
namespace {

class Level3MemoryTest : public Level3Fixture {
 protected:
  void SetUp() override {
    Level3Fixture::SetUp();
    ExtraState.InScript = true;
    ASSERT_EQ(AliasAdd(u"ls", u"dir"), EFI_SUCCESS);
    ExtraState.Aliases[u"dir"] = {u"ls", true};
    ExtraState.AliasOrder.push_back(u"dir");
  }

  UINT32 RunFailingAt(unsigned n, const std::vector<std::u16string> &args) {
    host::FailAllocationAfter(n, true);
    UINT32 status = Run(args);
    host::FailAllocationAfter(0);
    return status;
  }
};

TEST_F(Level3MemoryTest, TheFirstAllocationFailingIsOutOfResources) {
  const std::vector<std::vector<std::u16string>> lines = {
      {u"echo", u"a"}, {u"cls"}, {u"alias"}, {u"pause"}, {u"getmtc"}, {u"help"}, {u"ver", u"-s"},
  };
  for (const auto &line : lines) {
    EXPECT_EQ(RunFailingAt(1, line), SHELL_OUT_OF_RESOURCES) << Utf8(line[0]);
    EXPECT_EQ(Console->KeysBuffered(), 0u);
  }
}

// The commands that open files by name, on the real core.
class Level3CoreMemoryTest : public Level3CoreFixture {
 protected:
  void SetUp() override {
    Level3CoreFixture::SetUp();
    WriteHostFile("a.txt", "text");
  }
};

TEST_F(Level3CoreMemoryTest, TheFirstAllocationFailingIsOutOfResources) {
  const std::vector<std::vector<std::u16string>> lines = {{u"type", u"a.txt"}, {u"touch", u"a.txt"}};
  for (const auto &line : lines) {
    host::FailAllocationAfter(1, true);
    UINT32 status = Run(line);
    host::FailAllocationAfter(0);
    EXPECT_EQ(status, SHELL_OUT_OF_RESOURCES) << Utf8(line[0]);
    EXPECT_EQ(Console->KeysBuffered(), 0u);
  }
}

// type and touch are left to the first case.
TEST_F(Level3MemoryTest, AnyLaterAllocationFailingLeaksNothing) {
  struct Case {
    std::vector<std::u16string> Line;
    std::set<UINT32> Allowed;
  } cases[] = {
      {{u"alias"}, {SHELL_SUCCESS, SHELL_OUT_OF_RESOURCES}},
      {{u"help", u"e*", u"-usage"}, {SHELL_SUCCESS, SHELL_OUT_OF_RESOURCES, SHELL_NOT_FOUND}},
      {{u"help", u"special"}, {SHELL_SUCCESS, SHELL_OUT_OF_RESOURCES}},
      {{u"echo", u"x", u"y"}, {SHELL_SUCCESS, SHELL_OUT_OF_RESOURCES}},
  };
  for (const Case &c : cases) {
    for (unsigned n = 1; n <= 60; ++n) {
      UINT32 status = RunFailingAt(n, c.Line);
      EXPECT_TRUE(c.Allowed.count(status)) << Utf8(c.Line[0]) << " failing at " << n << ": " << status;
    }
  }
}

}  // namespace
}  // namespace level3_test
