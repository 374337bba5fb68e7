#!/usr/bin/env python3
"""Reads `tmux capture-pane -p -e` on stdin and prints cells of the screen with their colours.

usage: grid.py ROW COL COUNT    prints one line: the text, then |fg|bg of each run of cells
                                 in the form  TEXT|fg|bg  where fg and bg are SGR colour
                                 numbers (30-37, 90-97 / 40-47, 100-107, or 'd' for default)
       grid.py ROW COL COUNT --cells   prints one line per cell: char fg bg
Rows and columns count from 1. tmux reports no colour right of a row's last written cell.
"""
import re
import sys

SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def parse(lines):
    grid = []
    for line in lines:
        fg, bg = "d", "d"
        bold = False
        row = []
        pos = 0
        for m in SGR.finditer(line):
            for ch in line[pos:m.start()]:
                row.append((ch, fg, bg))
            pos = m.end()
            params = [p for p in re.split(r"[;:]", m.group(1))] or ["0"]
            i = 0
            while i < len(params):
                p = int(params[i] or 0)
                if p == 0:
                    fg, bg, bold = "d", "d", False
                elif p == 1:
                    bold = True
                elif 30 <= p <= 37 or 90 <= p <= 97:
                    fg = str(p)
                elif p == 39:
                    fg = "d"
                elif 40 <= p <= 47 or 100 <= p <= 107:
                    bg = str(p)
                elif p == 49:
                    bg = "d"
                elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == "5":
                    n = int(params[i + 2])
                    val = (str(30 + n) if n < 8 else str(82 + n)) if p == 38 else (
                        str(40 + n) if n < 8 else str(92 + n))
                    if p == 38:
                        fg = val
                    else:
                        bg = val
                    i += 2
                i += 1
        for ch in line[pos:]:
            row.append((ch, fg, bg))
        grid.append(row)
    return grid


def main():
    row, col, count = (int(a) for a in sys.argv[1:4])
    per_cell = "--cells" in sys.argv
    grid = parse(sys.stdin.read().split("\n"))
    cells = []
    line = grid[row - 1] if row - 1 < len(grid) else []
    for c in range(col - 1, col - 1 + count):
        cells.append(line[c] if c < len(line) else (" ", "d", "d"))
    if per_cell:
        for ch, fg, bg in cells:
            print(ch, fg, bg)
        return
    text = "".join(ch for ch, _, _ in cells)
    runs = []
    for ch, fg, bg in cells:
        if runs and runs[-1][0] == (fg, bg):
            continue
        runs.append(((fg, bg), None))
    print(text + "".join("|%s|%s" % r[0] for r in runs))


if __name__ == "__main__":
    main()
