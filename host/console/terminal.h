#pragma once
// The real terminal behind the Terminal front end, and the plain stream writer
// of the Plain front end.

#include <string>
#include <vector>

#include "host/console/text_grid.h"

namespace host::console {

enum class ReadResult { Data, Timeout, End };

// Waits up to timeoutMs (-1: for ever) for bytes on fd and appends what is
// there. End: the other side closed (or the descriptor failed).
ReadResult ReadBytes(int fd, int timeoutMs, std::string *bytes);

// Writes all of data (EINTR and short writes retried; errors dropped).
void WriteAll(int fd, const std::string &data);

// A terminal in raw mode showing a text grid. Construction saves the terminal
// state and switches to raw input (no echo, no line editing, no signals from
// CTRL-C / CTRL-\, no flow control from CTRL-S / CTRL-Q, CR not turned into LF).
// The saved state comes back on Restore, destruction, exit(), the usual
// termination signals, and, through a small watcher process, even when the
// process ends with _exit or is killed.
class Terminal {
 public:
  Terminal(int inFd, int outFd);
  ~Terminal();
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;

  bool Raw() const { return raw_; }
  // Draws what changed since the last call (everything after a resize).
  void Draw(const TextGrid &grid);
  void Restore();

 private:
  int in_, out_;
  bool raw_ = false;
  bool restored_ = false;
  int watcherPipe_ = -1;
  int watcherPid_ = -1;
  unsigned termColumns_ = 0, termRows_ = 0;
  unsigned gridColumns_ = 0, gridRows_ = 0;
  unsigned lastRows_ = 0;
  std::vector<Cell> shown_;
  std::vector<bool> known_;
  unsigned long drawn_ = ~0ul;
};

// What the Plain front end writes for a string: a serial log's view.
std::string PlainText(const char16_t *text);

}  // namespace host::console
