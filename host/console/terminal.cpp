// Raw terminal handling and drawing. The terminal state is global to the
// process, so one saved copy is kept where the exit and signal paths find it.

#include "host/console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::console {

namespace {

// What the exit and signal paths restore (async-signal-safe calls only).
struct SavedTerminal {
  // Set once the other fields are filled and cleared by the first restore, so a handler that runs
  // outside that span does nothing.
  volatile sig_atomic_t Active = 0;
  int InFd = -1, OutFd = -1;
  struct termios State;
};
SavedTerminal gSaved;
// Set by the SIGWINCH handler and consumed by Draw, because building strings and drawing is not
// allowed inside a signal handler.
volatile sig_atomic_t gResized = 0;
bool gHandlersInstalled = false;

constexpr char kLeave[] = "\x1b[0m\x1b[?25h\r\n";

void RestoreSaved() {
  if (!gSaved.Active) return;
  // Cleared before the work starts, so a signal arriving midway or the later atexit call does not
  // restore a second time.
  gSaved.Active = 0;
  tcsetattr(gSaved.InFd, TCSAFLUSH, &gSaved.State);
  ssize_t ignored = write(gSaved.OutFd, kLeave, sizeof(kLeave) - 1);
  (void)ignored;
}

void OnTerminate(int sig) {
  RestoreSaved();
  // With the default action back, raising the signal again ends the process by that signal, which
  // is what its parent then sees in the wait status.
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnResize(int) { gResized = 1; }

void InstallHandlers() {
  // Handlers and the atexit entry belong to the process, so a second Terminal must not add them
  // again.
  if (gHandlersInstalled) return;
  gHandlersInstalled = true;
  std::atexit(RestoreSaved);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) signal(sig, OnTerminate);
  signal(SIGWINCH, OnResize);
}

// A child that waits for our end (its pipe closes however we go) and then
// puts the terminal back. It keeps only the two terminal descriptors and the pipe.
int StartWatcher(int inFd, int outFd, const struct termios &state, int *pipeOut) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    // These can reach the whole process group, child included. Ignoring SIGTTOU also lets the
    // tcsetattr below succeed when the child is in the background.
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGTTOU, SIGWINCH}) signal(sig, SIG_IGN);
    // The inherited copy of the write end has to go too: while the child held it, the read below
    // could not see end of file.
    for (int fd = 0; fd < 1024; ++fd)
      if (fd != fds[0] && fd != inFd && fd != outFd) close(fd);
    char byte;
    while (read(fds[0], &byte, 1) < 0 && errno == EINTR) {
    }
    struct termios now;
    // Put back only what is still raw: a clean exit has restored it already.
    if (tcgetattr(inFd, &now) == 0 && !(now.c_lflag & ICANON)) {
      tcsetattr(inFd, TCSAFLUSH, &state);
      ssize_t ignored = write(outFd, kLeave, sizeof(kLeave) - 1);
      (void)ignored;
    }
    // _exit skips the atexit entry and the stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  close(fds[0]);
  // A program started through exec must not inherit the write end, or the watcher would keep
  // waiting after this process has ended.
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  *pipeOut = fds[1];
  return pid;
}

// EFI colours are blue-green-red ordered, ANSI ones red-green-blue.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The low four bits pick the foreground and the next three the background, with foregrounds 8 to
// 15 using the bright codes from 90. Attribute 0x1e has foreground 14 and background 1, which
// gives "0;93;44".
std::string Sgr(UINT8 attribute) {
  const int fg = attribute & 0x0f, bg = (attribute >> 4) & 0x07;
  const int fgCode = fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8];
  char buffer[32];
  snprintf(buffer, sizeof buffer, "\x1b[0;%d;%dm", fgCode, 40 + kAnsiColour[bg]);
  return buffer;
}

// The grid counts from 0, while the escape sequence counts from 1 and takes the row first: column
// 4, row 2 becomes "3;5".
std::string MoveTo(unsigned column, unsigned row) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "\x1b[%u;%uH", row + 1, column + 1);
  return buffer;
}

std::string Glyph(char16_t c) {
  // Control characters and surrogate halves are drawn as a blank, so the cell keeps its column and
  // cannot act as a terminal command.
  if (c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0xd800 && c <= 0xdfff)) return " ";
  return Utf8(c);
}

}  // namespace

ReadResult ReadBytes(int fd, int timeoutMs, std::string *bytes) {
  struct pollfd p = {fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return ReadResult::End;
  if (ready == 0) return ReadResult::Timeout;
  if (!(p.revents & POLLIN)) return ReadResult::End;  // hang-up or error with nothing to read
  char buffer[256];
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  // Zero bytes means end of file. EAGAIN means a non-blocking descriptor had nothing after all,
  // which counts as a timeout so that the caller may try again.
  if (n <= 0) return n < 0 && errno == EAGAIN ? ReadResult::Timeout : ReadResult::End;
  bytes->append(buffer, static_cast<size_t>(n));
  return ReadResult::Data;
}

void WriteAll(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

Terminal::Terminal(int inFd, int outFd) : in_(inFd), out_(outFd) {
  struct termios state;
  if (!isatty(in_) || tcgetattr(in_, &state) != 0) return;  // not a terminal: draw only
  gSaved.InFd = in_;
  gSaved.OutFd = out_;
  gSaved.State = state;
  InstallHandlers();
  // Started before the switch to raw mode and given the original state. If it cannot be started,
  // both members stay at -1 and Restore skips them.
  watcherPid_ = StartWatcher(in_, out_, state, &watcherPipe_);
  struct termios raw = state;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Set before tcsetattr, so a signal landing between the two still restores; the other order
  // would leave a moment with the terminal raw and nothing to undo it.
  gSaved.Active = 1;
  raw_ = tcsetattr(in_, TCSAFLUSH, &raw) == 0;
  WriteAll(out_, "\x1b[0m\x1b[2J\x1b[H");
}

Terminal::~Terminal() { Restore(); }

void Terminal::Restore() {
  if (restored_) return;
  restored_ = true;
  // The second branch covers a failed switch to raw mode, where Active was set but raw_ stayed
  // false.
  if (raw_) {
    WriteAll(out_, "\x1b[0m\x1b[?25h" + MoveTo(0, lastRows_) + "\r\n");
    gSaved.Active = 0;
    tcsetattr(in_, TCSAFLUSH, &gSaved.State);
  } else if (gSaved.Active && gSaved.InFd == in_) {
    RestoreSaved();
  }
  // Closing the write end is what ends the watcher's read, so it must come before waitpid, which
  // would otherwise block for ever. The terminal mode is put back earlier still, so the watcher
  // can see that ICANON is on again and leave it alone.
  if (watcherPipe_ >= 0) {
    close(watcherPipe_);
    watcherPipe_ = -1;
  }
  if (watcherPid_ > 0) {
    int status;
    while (waitpid(watcherPid_, &status, 0) < 0 && errno == EINTR) {
    }
    watcherPid_ = -1;
  }
}

void Terminal::Draw(const TextGrid &grid) {
  if (restored_) return;
  bool full = false;
  if (gResized || termColumns_ == 0) {
    // Cleared before the size is asked for, so a resize arriving in between sets it again and is
    // picked up by the next call.
    gResized = 0;
    struct winsize size {};
    if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col && size.ws_row) {
      termColumns_ = size.ws_col;
      termRows_ = size.ws_row;
    } else {
      termColumns_ = 80;
      termRows_ = 25;
    }
    full = true;
  }
  if (grid.Columns() != gridColumns_ || grid.Rows() != gridRows_) {
    gridColumns_ = grid.Columns();
    gridRows_ = grid.Rows();
    full = true;
  }
  if (!full && grid.Generation() == drawn_) return;
  drawn_ = grid.Generation();
  std::string out = "\x1b[?25l";
  if (full) {
    out += "\x1b[0m\x1b[2J";
    shown_.assign(static_cast<size_t>(gridColumns_) * gridRows_, Cell{});
    // Kept apart from shown_ because a default Cell could equal a real one; after a clear, a cell
    // counts as drawn only once it has been sent.
    known_.assign(shown_.size(), false);
  }
  const unsigned columns = std::min(gridColumns_, termColumns_);
  const unsigned rows = std::min(gridRows_, termRows_);
  lastRows_ = rows;
  // Neither -1 nor ~0u equals a real attribute or position, so the first changed cell sends both a
  // move and a colour.
  int attribute = -1;
  unsigned atColumn = ~0u, atRow = ~0u;
  for (unsigned r = 0; r < rows; ++r) {
    for (unsigned c = 0; c < columns; ++c) {
      const size_t i = static_cast<size_t>(r) * gridColumns_ + c;
      const Cell &cell = grid.At(c, r);
      if (known_[i] && shown_[i].Char == cell.Char && shown_[i].Attribute == cell.Attribute) continue;
      // Printing advances the cursor, so neighbouring changes share one move: changes at columns
      // 3, 4 and 9 of a row cost two.
      if (atColumn != c || atRow != r) out += MoveTo(c, r);
      if (attribute != cell.Attribute) {
        attribute = cell.Attribute;
        out += Sgr(cell.Attribute);
      }
      out += Glyph(cell.Char);
      shown_[i] = cell;
      known_[i] = true;
      atColumn = c + 1 < termColumns_ ? c + 1 : ~0u;  // the last column leaves the cursor unsure
      atRow = r;
    }
  }
  const SIMPLE_TEXT_OUTPUT_MODE &mode = grid.ModeRecord();
  out += "\x1b[0m";
  // The grid may be larger than the terminal, so the cursor is held inside the part that is drawn.
  out += MoveTo(std::min<unsigned>(mode.CursorColumn, columns ? columns - 1 : 0),
                std::min<unsigned>(mode.CursorRow, rows ? rows - 1 : 0));
  if (mode.CursorVisible) out += "\x1b[?25h";
  WriteAll(out_, out);
}

std::string PlainText(const char16_t *text) {
  std::string out;
  for (const char16_t *p = text; *p; ++p) {
    const char16_t c = *p;
    // Carriage return falls among the dropped controls, so "a\r\nb" comes out as "a\nb".
    if (c == CHAR_LINEFEED || c == CHAR_TAB) out += static_cast<char>(c);
    else if (c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0xd800 && c <= 0xdfff)) continue;
    else out += Utf8(c);
  }
  return out;
}

}  // namespace host::console
