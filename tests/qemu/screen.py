#!/usr/bin/env python3
"""screen.py LOG [COLS ROWS]: the final screen of a raw serial log, as a VT100
terminal with autowrap shows it (the kind of terminal U-Boot's serial console
drives): one line per row, trailing blanks dropped.

Only what starts after U-Boot's "Booting /" line is drawn. Handled: printable
text with deferred wrap (writing the last column leaves the cursor there until
the next character), CR, LF and BS, cursor position (CSI H / f), erase in
display and line (CSI J, CSI K), save and restore (ESC 7, ESC 8); other
sequences (colours, modes, reports) change nothing on the screen."""
import re
import sys


class Screen:
    def __init__(self, cols, rows):
        self.cols, self.rows = cols, rows
        self.cells = [[" "] * cols for _ in range(rows)]
        self.x = self.y = 0
        self.pending = False  # the last column was written; wrap at the next character
        self.saved = (0, 0)

    def scroll(self):
        self.cells.pop(0)
        self.cells.append([" "] * self.cols)

    def newline(self):
        if self.y == self.rows - 1:
            self.scroll()
        else:
            self.y += 1

    def put(self, ch):
        if self.pending:
            self.x = 0
            self.newline()
            self.pending = False
        self.cells[self.y][self.x] = ch
        if self.x == self.cols - 1:
            self.pending = True
        else:
            self.x += 1

    def csi(self, params, final):
        nums = [int(p) if p else 0 for p in params.split(";")] if params else []
        arg = lambda i, d: nums[i] if len(nums) > i and nums[i] else d
        if final in "HfJK":
            # Colours keep a pending wrap; moving or erasing ends it.
            self.pending = False
        if final in "Hf":
            self.y = min(arg(0, 1), self.rows) - 1
            self.x = min(arg(1, 1), self.cols) - 1
        elif final == "J":
            mode = arg(0, 0)
            if mode == 2:
                self.cells = [[" "] * self.cols for _ in range(self.rows)]
            elif mode == 0:
                self.cells[self.y][self.x:] = [" "] * (self.cols - self.x)
                for r in range(self.y + 1, self.rows):
                    self.cells[r] = [" "] * self.cols
        elif final == "K":
            mode = arg(0, 0)
            if mode == 0:
                self.cells[self.y][self.x:] = [" "] * (self.cols - self.x)
            elif mode == 2:
                self.cells[self.y] = [" "] * self.cols

    def feed(self, text):
        seq = re.compile(r"\x1b\[([0-9;?]*)([ -/]*)([@-~])|\x1b([78])|\x1b[()#].|\x1b.", re.S)
        i = 0
        while i < len(text):
            ch = text[i]
            if ch == "\x1b":
                m = seq.match(text, i)
                if not m:
                    break
                if m.group(3) and not m.group(2) and not m.group(1).startswith("?"):
                    self.csi(m.group(1), m.group(3))
                elif m.group(4) == "7":
                    self.saved = (self.x, self.y)
                elif m.group(4) == "8":
                    self.x, self.y = self.saved
                    self.pending = False
                i = m.end()
                continue
            if ch == "\r":
                self.x, self.pending = 0, False
            elif ch == "\n":
                self.newline()
                self.pending = False
            elif ch == "\b":
                if self.x > 0:
                    self.x -= 1
                self.pending = False
            elif ch >= " " and ch != "\x7f":
                self.put(ch)
            i += 1

    def lines(self):
        return ["".join(row).rstrip() for row in self.cells]


def main():
    if len(sys.argv) not in (2, 4):
        sys.exit("usage: screen.py LOG [COLS ROWS]")
    cols, rows = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) == 4 else (80, 25)
    data = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
    m = re.search(r"^Booting /[^\n]*\n", data, re.M)
    screen = Screen(cols, rows)
    screen.feed(data[m.end():] if m else data)
    for line in screen.lines():
        print(line)


if __name__ == "__main__":
    main()
