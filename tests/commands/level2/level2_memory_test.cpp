// Every allocation of a run failing in turn: parse and the clock commands
// report or stop, and leave no pool memory or open file behind.

#include <string>
#include <vector>

#include "commands/level2/level2.h"
#include "tests/commands/level2/level2_files_fixture.h"

namespace level2_files_test {
namespace {

class Level2MemoryTest : public Level2FilesFixture {
 protected:
  void SetUp() override {
    Level2FilesFixture::SetUp();
    Write("fs0", "sfo.txt", "ShellCommand, \"ls\"\r\nFileInfo,\"a\",\"1\"\r\nFileInfo,\"b\",\"2\"\r\n");
  }

  // Runs the command once to count its allocations, then once per
  // allocation with that one failing.
  void Sweep(CommandHandler handler, const std::vector<std::u16string> &args) {
    SCOPED_TRACE(Narrow(args[0]) + (args.size() > 1 ? " " + Narrow(args[1]) : ""));
    unsigned before = host::AllocationCount();
    Run(handler, args);
    unsigned count = host::AllocationCount() - before;
    ASSERT_GT(count, 0u);
    for (unsigned n = 1; n <= count; ++n) {
      size_t outstanding = host::PoolAllocationsOutstanding();
      SetArgs(args);
      StdOutText.clear();
      host::FailAllocationAfter(n);
      (void)handler(nullptr, host::SystemTable());
      host::FailAllocationAfter(0);
      ReleaseShellStrings();
      EXPECT_EQ(host::PoolAllocationsOutstanding(), outstanding) << "allocation " << n << " of " << count;
      EXPECT_EQ(host::OpenVolumeFiles(), 0u) << "allocation " << n << " of " << count;
    }
  }
};

TEST_F(Level2MemoryTest, ParseLeavesNothingBehind) {
  Sweep(CommandParse, {u"parse", u"sfo.txt", u"FileInfo", u"2"});
  Sweep(CommandParse, {u"parse", u"sfo.txt", u"FileInfo", u"3", u"-i", u"2", u"-s", u"1"});
}

TEST_F(Level2MemoryTest, ClockCommandsLeaveNothingBehind) {
  Sweep(CommandDate, {u"date", u"-sfo"});
  Sweep(CommandDate, {u"date", u"1/2/2020"});
  Sweep(CommandTime, {u"time", u"-d"});
  Sweep(CommandTime, {u"time", u"10:11:12", u"-tz", u"-60", u"-d", u"1"});
  Sweep(CommandTimezone, {u"timezone", u"-l"});
  Sweep(CommandTimezone, {u"timezone", u"-s", u"-7:00"});
  Sweep(CommandTimezone, {u"timezone", u"-f"});
}

}  // namespace
}  // namespace level2_files_test
