// The plain front end over pipes and the terminal front end over a
// pseudo-terminal: bytes in become keys, the screen goes out, and the terminal
// is put back afterwards.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "console_fixture.h"

namespace consoletest {
namespace {

// Thrown by the end-of-input callback to leave a wait that would otherwise have nothing to return.
// It has no base class, so a handler for std::exception does not catch it.
struct InputEnded {};

// Collects what can be read without blocking for long. waitMs applies to the first chunk; after
// that it drops to 0, so the loop ends once nothing more is ready. The default of 0 suits output
// that has already been written.
std::string Drain(int fd, int waitMs = 0) {
  std::string all;
  char buffer[4096];
  struct pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    all.append(buffer, n);
    waitMs = 0;
  }
  return all;
}

class PlainTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(input_), 0);
    ASSERT_EQ(pipe(output_), 0);
  }
  void TearDown() override {
    // The console goes first because it still holds two of these descriptors.
    ConsoleTest::TearDown();
    for (int fd : {input_[0], input_[1], output_[0], output_[1]})
      if (fd >= 0) close(fd);
  }
  void StartPlain(const std::string &typed, unsigned pollLimit = 10000) {
    // All input is written before the console starts and then the write end is closed, so the
    // reader meets the end of input right after the last byte. The text has to fit in the pipe's
    // buffer, as nobody is reading yet.
    ASSERT_EQ(write(input_[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(input_[1]);
    // Keeps TearDown from closing the descriptor a second time.
    input_[1] = -1;
    host::ConsoleOptions options;
    options.FrontEnd = host::ConsoleFrontEnd::Plain;
    options.InputFd = input_[0];
    options.OutputFd = output_[1];
    options.IdlePollLimit = pollLimit;
    options.InputEnded = [] { throw InputEnded{}; };
    Start(options);
  }
  int input_[2] = {-1, -1}, output_[2] = {-1, -1};
};

TEST_F(PlainTest, StandardInputBecomesKeysAndEndOfInputEndsTheRun) {
  StartPlain("ls\r\n\x1b[A\x1b");
  EXPECT_EQ(WaitKey().UnicodeChar, u'l');
  EXPECT_EQ(WaitKey().UnicodeChar, u's');
  // "\r\n" gives one key: the line feed after the return is swallowed, and the next key is already
  // the arrow.
  EXPECT_EQ(WaitKey().UnicodeChar, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(WaitKey().ScanCode, SCAN_UP);
  EXPECT_EQ(WaitKey().ScanCode, SCAN_ESC);  // a lone ESC at the end of input
  UINTN index;
  // The keys are used up, so this wait runs the callback, and its exception passes out through
  // WaitForEvent.
  EXPECT_THROW(bs->WaitForEvent(1, &in->WaitForKey, &index), InputEnded);
}

TEST_F(PlainTest, PollingAtEndOfInputEndsTheRunAfterTheBound) {
  // With a limit of 3, three reads answer EFI_NOT_READY and the fourth throws, so a program that
  // polls without waiting still comes to an end.
  StartPlain("", 3);
  EFI_INPUT_KEY key;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  EXPECT_THROW(in->ReadKeyStroke(in, &key), InputEnded);
}

TEST_F(PlainTest, OutputIsWhatASerialLogShows) {
  StartPlain("");
  out->SetAttribute(out, 0x1f);
  Print(u"Shell> ab\bc\r\n\u00e9\tx");
  out->SetCursorPosition(out, 5, 5);
  out->ClearScreen(out);
  Print(u"\r\nend\n");
  // The backspace is dropped without erasing, as 'b' was never overwritten: "ab\bc" logs as "abc".
  // Carriage returns go too, U+00E9 becomes two UTF-8 bytes, the tab stays, and the attribute,
  // cursor and clear calls add nothing.
  EXPECT_EQ(Drain(output_[0]), "Shell> abc\n\xc3\xa9\tx\nend\n");
  // The grid is still kept.
  EXPECT_EQ(console->ScreenUtf8(), "\nend\n");
}

// The master side plays the user and the screen, and the slave side is the terminal given to the
// console. before_ keeps the slave's settings from before any console touched them, for the
// comparisons after shutdown.
class TerminalTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    // Must come before the closes, since the console restores its settings through slave_.
    ConsoleTest::TearDown();
    close(master_);
    close(slave_);
  }
  void StartTerminal() {
    host::ConsoleOptions options;
    options.FrontEnd = host::ConsoleFrontEnd::Terminal;
    options.InputFd = slave_;
    options.OutputFd = slave_;
    options.EscapeTimeoutMs = 20;
    Start(options);
  }
  void Type(const std::string &bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int master_ = -1, slave_ = -1;
  struct termios before_ {};
};

TEST_F(TerminalTest, RawKeysArriveAndTheTerminalIsPutBack) {
  StartTerminal();
  struct termios raw {};
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  // With these flags off, Ctrl-C arrives as byte 0x03 and not as a signal, 0x13 and 0x11 do not
  // pause the output, and a return is not turned into a line feed.
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));

  int calls = 0;
  // The callback must convert to a plain function pointer, so it cannot capture calls. A static
  // pointer can be used without a capture.
  static int *gCalls;
  gCalls = &calls;
  EFI_KEY_DATA ctrlC{{0, u'c'}, {0x80000008, 0}};
  VOID *handle;
  ASSERT_EQ(inEx->RegisterKeyNotify(
                inEx, &ctrlC, [](EFI_KEY_DATA *) EFIAPI -> EFI_STATUS { ++*gCalls; return EFI_SUCCESS; },
                &handle),
            EFI_SUCCESS);
  // The literal is split after \x11 because a hex escape takes in every hex digit that follows,
  // and 'a' is one.
  Type("\x03\x13\x11" "a\x7f\r\x1b[3~\x1bOP");
  const EFI_KEY_DATA first = WaitKeyEx();
  EXPECT_EQ(first.Key.UnicodeChar, u'c');
  EXPECT_EQ(first.KeyState.KeyShiftState, 0x80000008u);
  // The notification ran once, and the key was still delivered to the reader.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(WaitKeyEx().Key.UnicodeChar, u's');
  EXPECT_EQ(WaitKeyEx().Key.UnicodeChar, u'q');
  EXPECT_EQ(WaitKey().UnicodeChar, u'a');
  EXPECT_EQ(WaitKey().UnicodeChar, CHAR_BACKSPACE);
  EXPECT_EQ(WaitKey().UnicodeChar, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(WaitKey().ScanCode, SCAN_DELETE);
  EXPECT_EQ(WaitKey().ScanCode, SCAN_F1);
  // Sent alone: ESC also begins the sequences above, so it becomes a key of its own only when
  // nothing follows within the 20 ms set in StartTerminal.
  Type("\x1b");
  EXPECT_EQ(WaitKey().ScanCode, SCAN_ESC);  // after the escape timeout

  // Done here and not left to TearDown, so that the restored settings can be compared while the
  // slave is still open.
  console.reset();
  struct termios after {};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
}

TEST_F(TerminalTest, BytesThatMakeNoKeyKeepTheWaitGoing) {
  StartTerminal();
  Type("\x1b[I");  // a focus report: no key
  // The delay lets the wait meet the focus report on its own first. The bytes make the descriptor
  // readable but give no key, so a wait that ended on readable input alone would fail in WaitKey.
  std::thread later([&] {
    usleep(50000);
    Type("z");
  });
  const EFI_INPUT_KEY key = WaitKey();
  later.join();
  EXPECT_EQ(key.UnicodeChar, u'z');
}

TEST_F(TerminalTest, TheGridIsDrawnWithPositionsAndColours) {
  StartTerminal();
  // Takes away what startup drew, so the searches below see later output.
  Drain(master_, 50);
  out->SetAttribute(out, EFI_TEXT_ATTR(EFI_LIGHTRED, EFI_BLUE));
  out->SetCursorPosition(out, 3, 2);
  Print(u"Hello");
  EFI_INPUT_KEY key;
  in->ReadKeyStroke(in, &key);  // a look draws what changed
  const std::string drawn = Drain(master_, 200);
  // UEFI positions count from 0 with the column first, while the escape sequence counts from 1
  // with the row first: column 3, row 2 becomes 3;4.
  EXPECT_NE(drawn.find("\x1b[3;4H"), std::string::npos);
  // 0 resets, 91 is the bright red foreground and 44 the blue background. The text follows at
  // once, as one run.
  EXPECT_NE(drawn.find("\x1b[0;91;44mHello"), std::string::npos);
  console.reset();
  // Shutdown resets the colours and shows the cursor again.
  EXPECT_NE(Drain(master_, 200).find("\x1b[0m\x1b[?25h"), std::string::npos);
}

TEST_F(TerminalTest, AWatcherPutsTheTerminalBackWhenTheProcessDiesHard) {
  // The child puts the shared terminal into raw mode and exits without undoing it. The parent
  // holds the same slave and can watch its settings come back.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    host::PlatformStart();
    host::ConsoleOptions options;
    options.FrontEnd = host::ConsoleFrontEnd::Terminal;
    options.InputFd = slave_;
    options.OutputFd = slave_;
    auto console = host::Console::Install(options);
    (void)console.release();
    _exit(7);  // no destructor, no atexit: only the watcher can restore
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  struct termios after {};
  // Looks up to 100 times, 10 ms apart, so about a second at most. ICANON coming back is the sign
  // that the restore has happened; if it never does, the comparison below fails.
  for (int i = 0; i < 100; ++i) {  // the watcher runs on its own
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    if (after.c_lflag & ICANON) break;
    usleep(10000);
  }
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
}

}  // namespace
}  // namespace consoletest
