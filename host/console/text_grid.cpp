// The text grid: cursor movement, wrapping and scrolling as the firmware's
// text consoles do it.

#include "host/console/text_grid.h"

#include <algorithm>

namespace host::console {

namespace {

// Models a text screen in memory: characters land in a grid of cells at the cursor, and both
// cursor and attribute live in the mode record rather than in separate fields. Write feeds text to
// Put and LineFeed, which wrap and scroll. A mode change runs through Resize and Clear, so it also
// blanks the screen and homes the cursor. Changes to the picture raise a generation number that a
// drawing caller can compare. The text dumps are derived from the cells, with LastLines built on
// Text and Text on Screen.
constexpr UINT8 kDefaultAttribute = 0x07;

const char kHex[] = "0123456789abcdef";

}  // namespace

// Each UTF-16 unit is encoded alone into one to three bytes; 0x20ac, for example, gives 0xe2 0x82
// 0xac.
std::string Utf8(char16_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
  return out;
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += Utf8(c);
  return out;
}

std::vector<TextModeSize> StandardModes(unsigned startColumns, unsigned startRows,
                                        unsigned *startMode) {
  std::vector<TextModeSize> modes = {{80, 25}, {80, 50}, {100, 31}};
  const TextModeSize start{startColumns, startRows};
  *startMode = 0;
  for (unsigned i = 0; i < modes.size(); ++i)
    if (modes[i] == start) {
      *startMode = i;
      return modes;
    }
  // A start size of 100x31 is found above as mode 2, while 120x40 is appended here and becomes
  // mode 3.
  modes.push_back(start);
  *startMode = static_cast<unsigned>(modes.size() - 1);
  return modes;
}

// The reference is bound once, so a record passed in must outlive the grid. startMode must be a
// valid index into modes, as it is used unchecked.
TextGrid::TextGrid(std::vector<TextModeSize> modes, unsigned startMode,
                   SIMPLE_TEXT_OUTPUT_MODE *record)
    : modes_(std::move(modes)), mode_(record ? *record : own_) {
  mode_ = SIMPLE_TEXT_OUTPUT_MODE{};
  mode_.MaxMode = static_cast<INT32>(modes_.size());
  mode_.Mode = static_cast<INT32>(startMode);
  mode_.Attribute = kDefaultAttribute;
  mode_.CursorVisible = TRUE;
  // Comes last because the blanking inside it takes the attribute from the record, which has to be
  // set by then.
  Resize(modes_[startMode]);
}

void TextGrid::Resize(TextModeSize size) {
  columns_ = size.Columns;
  rows_ = size.Rows;
  cells_.assign(static_cast<size_t>(columns_) * rows_, Cell{});
  // The assign above only sets the size. Clear gives the blanks the current attribute and homes
  // the cursor, which could lie outside a smaller grid.
  Clear();
}

void TextGrid::Clear() {
  for (Cell &cell : cells_) cell = Cell{u' ', static_cast<UINT8>(mode_.Attribute)};
  mode_.CursorColumn = 0;
  mode_.CursorRow = 0;
  ++generation_;
}

void TextGrid::ScrollUp() {
  // The ranges overlap, which std::copy allows because the destination starts before the source.
  // The freed bottom row then takes the current attribute, not that of the row above.
  std::copy(cells_.begin() + columns_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns_, cells_.end(),
            Cell{u' ', static_cast<UINT8>(mode_.Attribute)});
}

// The column is left alone, so text needs a carriage return as well to start at the left edge.
void TextGrid::LineFeed() {
  if (mode_.CursorRow + 1 < static_cast<INT32>(rows_)) {
    ++mode_.CursorRow;
  } else {
    ScrollUp();
  }
}

// Writing the last column wraps at once, so the bottom-right cell scrolls the
// screen (what callers that repaint a whole screen leave out).
void TextGrid::Put(char16_t c) {
  cells_[mode_.CursorRow * columns_ + mode_.CursorColumn] = {c, static_cast<UINT8>(mode_.Attribute)};
  // With 80 columns, a write at column 79 raises this to 80, which becomes column 0 of the next
  // row. The cell index above relies on the cursor being inside the grid.
  if (++mode_.CursorColumn >= static_cast<INT32>(columns_)) {
    mode_.CursorColumn = 0;
    LineFeed();
  }
}

void TextGrid::Write(const char16_t *text) {
  const size_t start = transcript_.size();
  for (const char16_t *p = text; *p; ++p) {
    const char16_t c = *p;
    switch (c) {
      case CHAR_CARRIAGE_RETURN:
        mode_.CursorColumn = 0;
        break;
      case CHAR_LINEFEED:
        LineFeed();
        break;
      case CHAR_BACKSPACE:
        // Only the cursor moves: the cell keeps its character, and at column 0 there is no step
        // back to the previous row.
        if (mode_.CursorColumn > 0) --mode_.CursorColumn;
        break;
      default:
        Put(c);
        break;
    }
  }
  // The raw text is kept, control characters included, so its length tells whether anything was
  // written; an empty string leaves the generation as it was.
  transcript_.append(text, text + (std::char_traits<char16_t>::length(text)));
  if (transcript_.size() != start) ++generation_;
}

bool TextGrid::Displayable(char16_t c) {
  // Tested first because these three lie below 0x20 and the next line would refuse them, as it
  // does a tab.
  if (c == CHAR_CARRIAGE_RETURN || c == CHAR_LINEFEED || c == CHAR_BACKSPACE) return true;
  if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return false;
  if (c >= 0xd800 && c <= 0xdfff) return false;
  return c != 0xfffe && c != 0xffff;
}

EFI_STATUS TextGrid::QueryMode(UINTN mode, UINTN *columns, UINTN *rows) const {
  if (mode >= modes_.size()) return EFI_UNSUPPORTED;
  *columns = modes_[mode].Columns;
  *rows = modes_[mode].Rows;
  return EFI_SUCCESS;
}

EFI_STATUS TextGrid::SetMode(UINTN mode) {
  if (mode >= modes_.size()) return EFI_UNSUPPORTED;
  mode_.Mode = static_cast<INT32>(mode);
  Resize(modes_[mode]);
  return EFI_SUCCESS;
}

EFI_STATUS TextGrid::SetAttribute(UINTN attribute) {
  // Accepts only values within the low seven bits: 0x7f passes, while 0x80 gives 0xff and is
  // refused.
  if ((attribute | 0x7f) != 0x7f) return EFI_UNSUPPORTED;
  // Affects only cells written or blanked from now on, so nothing visible changes and the
  // generation stays put.
  mode_.Attribute = static_cast<INT32>(attribute);
  return EFI_SUCCESS;
}

EFI_STATUS TextGrid::SetCursor(UINTN column, UINTN row) {
  if (column >= columns_ || row >= rows_) return EFI_UNSUPPORTED;
  mode_.CursorColumn = static_cast<INT32>(column);
  mode_.CursorRow = static_cast<INT32>(row);
  ++generation_;
  return EFI_SUCCESS;
}

void TextGrid::Reset() {
  // Set before Clear so that the blanks take the default attribute. The text mode and the
  // transcript are kept.
  mode_.Attribute = kDefaultAttribute;
  mode_.CursorVisible = TRUE;
  Clear();
}

std::vector<std::u16string> TextGrid::Screen() const {
  std::vector<std::u16string> rows;
  for (unsigned r = 0; r < rows_; ++r) {
    std::u16string row;
    for (unsigned c = 0; c < columns_; ++c) row += At(c, r).Char;
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::vector<Cell>> TextGrid::Cells() const {
  std::vector<std::vector<Cell>> rows;
  for (unsigned r = 0; r < rows_; ++r)
    rows.emplace_back(cells_.begin() + r * columns_, cells_.begin() + (r + 1) * columns_);
  return rows;
}

std::string TextGrid::Text() const {
  std::string out, pending;
  for (const std::u16string &row : Screen()) {
    const size_t end = row.find_last_not_of(u' ');
    const std::u16string_view kept = end == std::u16string::npos
                                         ? std::u16string_view()
                                         : std::u16string_view(row).substr(0, end + 1);
    // Rows wait here until one with text follows, which keeps blank rows in the middle and drops
    // those at the end: "a", "", "b", "" gives "a\n\nb\n".
    pending += Utf8(kept) + "\n";
    if (!kept.empty()) {
      out += pending;
      pending.clear();
    }
  }
  return out;
}

std::string TextGrid::TextWithAttributes() const {
  std::string out, pending;
  for (unsigned r = 0; r < rows_; ++r) {
    unsigned used = 0;
    bool coloured = false;
    for (unsigned c = 0; c < columns_; ++c) {
      const Cell &cell = At(c, r);
      const bool plain = cell.Attribute == kDefaultAttribute;
      // A blank in another attribute counts as content, because its colour shows on the screen.
      if (cell.Char != u' ' || !plain) used = c + 1;
      if (!plain) coloured = true;
    }
    std::string text = "| ", fg = "f ", bg = "b ";
    for (unsigned c = 0; c < used; ++c) {
      const Cell &cell = At(c, r);
      // The three strings grow in step, so the digits line up under their character: an 'A' in
      // attribute 0x1e adds 'A', 'e' and '1'.
      text += Utf8(cell.Char);
      fg += kHex[cell.Attribute & 0x0f];
      bg += kHex[(cell.Attribute >> 4) & 0x07];
    }
    pending += (used ? text : std::string("|")) + "\n";
    if (coloured) pending += fg + "\n" + bg + "\n";
    if (used) {
      out += pending;
      pending.clear();
    }
  }
  return out;
}

std::string TextGrid::LastLines(unsigned count) const {
  std::vector<std::string> lines;
  std::string text = Text();
  size_t pos = 0;
  while (pos < text.size()) {
    // Text ends each row with a newline, so the search finds one for the last row too.
    size_t nl = text.find('\n', pos);
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  std::string out;
  // Compared before subtracting because the sizes are unsigned: 3 lines with a count of 5 start at
  // 0 instead of wrapping round.
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    out += "  | " + lines[i] + "\n";
  return out;
}

}  // namespace host::console
