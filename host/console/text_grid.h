#pragma once
// The screen behind simple text output: a grid of {character, attribute}
// cells, the mode record the protocol publishes (kept current by every call),
// the list of text modes, and a raw transcript of everything written.

#include <string>
#include <utility>
#include <vector>

#include "host/console/console.h"
#include "uefi/uefi.h"

namespace host::console {

struct TextModeSize {
  unsigned Columns, Rows;
  bool operator==(const TextModeSize &) const = default;
};

// 80x25 first (mode 0), then 80x50 and 100x31; a start size not among them is
// added as the last mode.
std::vector<TextModeSize> StandardModes(unsigned startColumns, unsigned startRows,
                                        unsigned *startMode);

class TextGrid {
 public:
  // The mode record lives at *record when given (the protocol's Mode must stay
  // readable after the grid is gone), else inside the grid.
  TextGrid(std::vector<TextModeSize> modes, unsigned startMode,
           SIMPLE_TEXT_OUTPUT_MODE *record = nullptr);
  TextGrid(const TextGrid &) = delete;
  TextGrid &operator=(const TextGrid &) = delete;

  SIMPLE_TEXT_OUTPUT_MODE *ModeRecord() { return &mode_; }
  const SIMPLE_TEXT_OUTPUT_MODE &ModeRecord() const { return mode_; }
  unsigned Columns() const { return columns_; }
  unsigned Rows() const { return rows_; }

  // The members' behaviour, arguments already checked for NULL.
  void Write(const char16_t *text);
  static bool Displayable(char16_t c);
  [[nodiscard]] EFI_STATUS QueryMode(UINTN mode, UINTN *columns, UINTN *rows) const;
  [[nodiscard]] EFI_STATUS SetMode(UINTN mode);
  [[nodiscard]] EFI_STATUS SetAttribute(UINTN attribute);
  void Clear();
  [[nodiscard]] EFI_STATUS SetCursor(UINTN column, UINTN row);
  void EnableCursor(bool visible) {
    mode_.CursorVisible = visible;
    ++generation_;
  }
  void Reset();

  const Cell &At(unsigned column, unsigned row) const { return cells_[row * columns_ + column]; }
  // Grows on every change of a cell, the cursor or the size (for redraws).
  unsigned long Generation() const { return generation_; }
  const std::u16string &Transcript() const { return transcript_; }
  void ClearTranscript() { transcript_.clear(); }

  std::vector<std::u16string> Screen() const;
  std::vector<std::vector<Cell>> Cells() const;
  // Rows in UTF-8, trailing blanks cut, each ended by '\n'; blank rows at the
  // bottom are left out (an empty screen is "").
  std::string Text() const;
  // Text() with colours: each row as "| text", followed, when any of its cells
  // has another attribute than 0x07, by "f " + one foreground hex digit per cell
  // and "b " + one background digit per cell. Rows are cut after their last
  // cell that is not a blank in attribute 0x07; such rows at the bottom are left out.
  std::string TextWithAttributes() const;
  // The last non-blank rows, for messages.
  std::string LastLines(unsigned count) const;

 private:
  void Resize(TextModeSize size);
  void ScrollUp();
  void LineFeed();
  void Put(char16_t c);

  std::vector<TextModeSize> modes_;
  unsigned columns_ = 0, rows_ = 0;
  std::vector<Cell> cells_;
  SIMPLE_TEXT_OUTPUT_MODE own_{};
  SIMPLE_TEXT_OUTPUT_MODE &mode_;
  std::u16string transcript_;
  unsigned long generation_ = 0;
};

std::string Utf8(char16_t c);
std::string Utf8(std::u16string_view text);

}  // namespace host::console
