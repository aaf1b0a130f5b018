// Terminal byte decoding. The sequences are the common xterm / VT220 / Linux
// console ones; anything unknown is swallowed rather than typed as junk.

#include "host/console/key_decoder.h"

#include <cstdlib>

namespace host::console {

namespace {

// Turns a byte stream into keys with a small state machine that keeps its place between calls, so
// a sequence may be split over several reads. Ground handles characters and control codes and
// starts an escape sequence; Feed follows the sequence and hands CSI ones to FinishCsi, which
// looks the key up in the tables here. A byte that breaks a sequence goes back to Ground after
// state_ has been reset. The caller must use Flush once input pauses, because until then an ESC
// alone cannot be told from the start of a sequence.
constexpr unsigned char kEsc = 0x1b;
constexpr char16_t kReplacement = 0xfffd;

// "ESC [ n ~" keys by n.
UINT16 TildeKey(int n) {
  // Terminals disagree on Home and End, so 1 and 7, and likewise 4 and 8, give the same key. The
  // numbering skips 16 and 22, which reach the default; SCAN_NULL makes FinishCsi drop the
  // sequence.
  switch (n) {
    case 1: case 7: return SCAN_HOME;
    case 2: return SCAN_INSERT;
    case 3: return SCAN_DELETE;
    case 4: case 8: return SCAN_END;
    case 5: return SCAN_PAGE_UP;
    case 6: return SCAN_PAGE_DOWN;
    case 11: return SCAN_F1;
    case 12: return SCAN_F2;
    case 13: return SCAN_F3;
    case 14: return SCAN_F4;
    case 15: return SCAN_F5;
    case 17: return SCAN_F6;
    case 18: return SCAN_F7;
    case 19: return SCAN_F8;
    case 20: return SCAN_F9;
    case 21: return SCAN_F10;
    case 23: return SCAN_F11;
    case 24: return SCAN_F12;
    default: return SCAN_NULL;
  }
}

// Final letters shared by "ESC [ x", "ESC [ 1 ; m x" and "ESC O x".
UINT16 LetterKey(unsigned char final) {
  switch (final) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    case 'P': return SCAN_F1;
    case 'Q': return SCAN_F2;
    case 'R': return SCAN_F3;
    case 'S': return SCAN_F4;
    default: return SCAN_NULL;
  }
}

// The xterm modifier parameter: 1 + (shift 1 | alt 2 | ctrl 4).
UINT32 ModifierBits(int m) {
  // 0 means the parameter was absent and 1 means no modifier. For "ESC [ 1 ; 6 A" m is 6, bits is
  // 5, and the result is shift with control.
  if (m < 2) return 0;
  const int bits = m - 1;
  UINT32 result = 0;
  if (bits & 1) result |= EFI_LEFT_SHIFT_PRESSED;
  if (bits & 2) result |= EFI_LEFT_ALT_PRESSED;
  if (bits & 4) result |= EFI_LEFT_CONTROL_PRESSED;
  return result;
}

}  // namespace

void KeyDecoder::Feed(const std::string &bytes, std::vector<KeyStroke> *out) {
  for (unsigned char b : bytes) Feed(b, out);
}

void KeyDecoder::Feed(unsigned char byte, std::vector<KeyStroke> *out) {
  switch (state_) {
    case State::Ground:
      Ground(byte, out);
      return;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
        params_.clear();
      } else if (byte == 'O') {
        state_ = State::Ss3;
      } else if (byte == kEsc) {
        out->push_back(ScanKey(SCAN_ESC));  // ESC ESC: the first one was a key
      } else {
        out->push_back(ScanKey(SCAN_ESC));
        state_ = State::Ground;
        Ground(byte, out);
      }
      return;
    case State::Csi:
      // Directly after "ESC [" a second '[' is the Linux console's form for F1 to F5; after a
      // parameter it counts as a final byte.
      if (byte == '[' && params_.empty()) {
        state_ = State::CsiBracket;
      } else if (byte >= 0x20 && byte <= 0x3f) {
        params_ += static_cast<char>(byte);
      } else if (byte >= 0x40 && byte <= 0x7e) {
        state_ = State::Ground;
        FinishCsi(byte, out);
      } else {
        // The reset comes first because Ground may move the state on: an ESC here starts a new
        // sequence.
        state_ = State::Ground;  // broken sequence: drop it, keep the byte
        Ground(byte, out);
      }
      return;
    case State::Ss3: {
      // One byte ends this form. An unknown printable byte is swallowed, while a control byte
      // still counts as input of its own.
      state_ = State::Ground;
      const UINT16 scan = LetterKey(byte);
      if (scan != SCAN_NULL) out->push_back(ScanKey(scan));
      else if (byte < 0x20) Ground(byte, out);
      return;
    }
    case State::CsiBracket:
      state_ = State::Ground;
      // The scan codes for F1 to F5 are consecutive, so 'C' gives SCAN_F1 + 2, which is F3.
      if (byte >= 'A' && byte <= 'E') out->push_back(ScanKey(SCAN_F1 + (byte - 'A')));
      else if (byte < 0x20) Ground(byte, out);
      return;
  }
}

void KeyDecoder::Ground(unsigned char byte, std::vector<KeyStroke> *out) {
  // The flag covers just the byte directly after a CR, so it is saved and cleared before anything
  // else: CR, x, LF gives two Enters.
  const bool afterCr = lastWasCr_;
  lastWasCr_ = false;
  if (utf8Need_ != 0) {
    if ((byte & 0xc0) == 0x80) {
      utf8_ = (utf8_ << 6) | (byte & 0x3f);
      if (--utf8Need_ == 0) {
        // A key holds one 16-bit unit. F0 9F 98 80 decodes to U+1F600, above 0xffff, and becomes
        // one replacement character.
        const bool bmp = utf8_ <= 0xffff && !(utf8_ >= 0xd800 && utf8_ <= 0xdfff);
        out->push_back(CharKey(bmp ? static_cast<char16_t>(utf8_) : kReplacement));
      }
      return;
    }
    utf8Need_ = 0;  // cut short: what came so far is lost
    // No return follows: the byte that cut the character short is decoded below in its own right,
    // so E2 82 41 gives a replacement character and then 'A'.
    out->push_back(CharKey(kReplacement));
  }
  if (byte >= 0x80) {
    if ((byte & 0xe0) == 0xc0) {
      utf8_ = byte & 0x1f;
      utf8Need_ = 1;
    } else if ((byte & 0xf0) == 0xe0) {
      utf8_ = byte & 0x0f;
      utf8Need_ = 2;
    } else if ((byte & 0xf8) == 0xf0) {
      utf8_ = byte & 0x07;
      utf8Need_ = 3;
    } else {
      out->push_back(CharKey(kReplacement));
    }
    return;
  }
  switch (byte) {
    case kEsc:
      state_ = State::Escape;
      return;
    case 0x7f:
    case 0x08:
      out->push_back(CharKey(CHAR_BACKSPACE));
      return;
    case 0x0d:
      lastWasCr_ = true;
      out->push_back(CharKey(kEnter));
      return;
    case 0x0a:
      if (!afterCr) out->push_back(CharKey(kEnter));
      return;
    case 0x09:
      out->push_back(CharKey(CHAR_TAB));
      return;
    case 0x00:
      return;
    default:
      break;
  }
  // Backspace, Tab, LF and CR were taken above. 0x03 becomes 'a' + 3 - 1 = 'c' with control.
  if (byte >= 0x01 && byte <= 0x1a) {
    out->push_back(CtrlKey(static_cast<char16_t>(u'a' + byte - 1)));
    return;
  }
  out->push_back(CharKey(byte));
}

void KeyDecoder::FinishCsi(unsigned char final, std::vector<KeyStroke> *out) {
  // Parameters: "n" or "n;m" (digits only; anything else is not a key we know).
  int first = 0, second = 0;
  bool ok = true, seenSemicolon = false;
  for (char c : params_) {
    if (c >= '0' && c <= '9') {
      int &target = seenSemicolon ? second : first;
      // The bound stops growth at four digits, so a long run of digits cannot overflow int.
      if (target < 1000) target = target * 10 + (c - '0');
    } else if (c == ';' && !seenSemicolon) {
      seenSemicolon = true;
    } else {
      ok = false;
    }
  }
  if (!ok) return;
  KeyStroke key;
  if (final == '~') {
    key.Scan = TildeKey(first);
  } else if (final == 'Z') {
    key = {SCAN_NULL, CHAR_TAB, EFI_LEFT_SHIFT_PRESSED};
  } else {
    key.Scan = LetterKey(final);
  }
  if (key.Scan == SCAN_NULL && key.Char == 0) return;
  // Without a ';' second is 0 and adds nothing; the shift already set for 'Z' is kept.
  key.Modifiers |= ModifierBits(second);
  out->push_back(key);
}

void KeyDecoder::Flush(std::vector<KeyStroke> *out) {
  // A half-received character and an open escape sequence do not occur together, since Ground
  // clears utf8Need_ before it acts on an ESC.
  if (utf8Need_ != 0) {
    utf8Need_ = 0;
    out->push_back(CharKey(kReplacement));
  }
  switch (state_) {
    case State::Ground:
      return;
    case State::Escape:
      out->push_back(ScanKey(SCAN_ESC));
      break;
    case State::Csi:
      out->push_back(ScanKey(SCAN_ESC));
      out->push_back(CharKey(u'['));
      for (char c : params_) out->push_back(CharKey(static_cast<char16_t>(c)));
      break;
    case State::Ss3:
      out->push_back(ScanKey(SCAN_ESC));
      out->push_back(CharKey(u'O'));
      break;
    case State::CsiBracket:
      out->push_back(ScanKey(SCAN_ESC));
      out->push_back(CharKey(u'['));
      out->push_back(CharKey(u'['));
      break;
  }
  state_ = State::Ground;
}

}  // namespace host::console
