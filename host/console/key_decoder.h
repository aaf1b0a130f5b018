#pragma once
// Bytes from a terminal or standard input turned into keys: UTF-8 characters,
// control characters and the escape sequences terminals send for the cursor,
// editing and function keys.

#include <string>
#include <vector>

#include "host/console/keys.h"

namespace host::console {

class KeyDecoder {
 public:
  // Decodes one byte; finished keys are appended to *out.
  void Feed(unsigned char byte, std::vector<KeyStroke> *out);
  void Feed(const std::string &bytes, std::vector<KeyStroke> *out);
  // True while a sequence is incomplete (an ESC may still be a key of its own).
  bool Pending() const { return state_ != State::Ground || utf8Need_ != 0; }
  // Nothing more came in time: a lone ESC is the Esc key, an unfinished
  // sequence is given up (Esc, then its bytes as characters).
  void Flush(std::vector<KeyStroke> *out);

 private:
  enum class State { Ground, Escape, Csi, Ss3, CsiBracket };
  void Ground(unsigned char byte, std::vector<KeyStroke> *out);
  void FinishCsi(unsigned char final, std::vector<KeyStroke> *out);

  State state_ = State::Ground;
  std::string params_;      // CSI parameter bytes
  bool lastWasCr_ = false;  // CR LF is one Enter
  char32_t utf8_ = 0;
  int utf8Need_ = 0;
};

}  // namespace host::console
