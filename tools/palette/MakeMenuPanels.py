#!/usr/bin/env python3
"""Writes resources/MenuPanels.txt: what the colour and pattern menus show,
'pltt' 9000 (the colour menu's 256 cells: the classic system palette of
MakePalettes.py) and 'PAT#' 9000 (the pattern menu's 35 fill patterns, one
for each cell after the first).

Run from the repository root: python3 tools/palette/MakeMenuPanels.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from MakePalettes import resource as palette_resource, system_palette  # noqa: E402

# The 8 × 8 ordered-dither matrix: level n sets the pixels whose rank is
# below n, so densities grow evenly.
BAYER = [
    [0, 32, 8, 40, 2, 34, 10, 42],
    [48, 16, 56, 24, 50, 18, 58, 26],
    [12, 44, 4, 36, 14, 46, 6, 38],
    [60, 28, 52, 20, 62, 30, 54, 22],
    [3, 35, 11, 43, 1, 33, 9, 41],
    [51, 19, 59, 27, 49, 17, 57, 25],
    [15, 47, 7, 39, 13, 45, 5, 37],
    [63, 31, 55, 23, 61, 29, 53, 21],
]


def pattern(on):
    """Eight rows, the leftmost pixel the high bit."""
    return [sum(0x80 >> x for x in range(8) if on(x, y)) for y in range(8)]


def patterns():
    out = []
    # Black, then greys from dark to light.
    for level in (64, 56, 48, 40, 32, 24, 16, 12, 8, 4, 2):
        out.append(pattern(lambda x, y, n=level: BAYER[y][x] < n))
    # Lines: horizontal, vertical and both diagonals, dense and sparse.
    for step in (2, 4, 8):
        out.append(pattern(lambda x, y, s=step: y % s == 0))
    for step in (2, 4, 8):
        out.append(pattern(lambda x, y, s=step: x % s == 0))
    for step in (4, 8):
        out.append(pattern(lambda x, y, s=step: (x + y) % s == 0))
    for step in (4, 8):
        out.append(pattern(lambda x, y, s=step: (x - y) % s == 0))
    # Grids and cross-hatching.
    for step in (4, 8):
        out.append(pattern(lambda x, y, s=step: x % s == 0 or y % s == 0))
    out.append(pattern(lambda x, y: (x + y) % 8 == 0 or (x - y) % 8 == 0))
    out.append(pattern(lambda x, y: (x + y) % 4 == 0 or (x - y) % 4 == 0))
    # Checks, bricks, weave, crosses and thick stripes.
    out.append(pattern(lambda x, y: (x // 2 + y // 2) % 2 == 0))
    out.append(pattern(lambda x, y: (x // 4 + y // 4) % 2 == 0))
    out.append(pattern(lambda x, y: y % 4 == 3 or (x == (0 if y < 4 else 4))))
    out.append(pattern(lambda x, y: (y < 4 and x < 4 and y % 2 == 0) or (y >= 4 and x >= 4 and x % 2 == 0)))
    out.append(pattern(lambda x, y: (x % 4 == 1 and y % 4 < 3) or (y % 4 == 1 and x % 4 < 3)))
    out.append(pattern(lambda x, y: x % 4 < 2 and y % 4 < 2 and (x // 4 + y // 4) % 2 == 0))
    out.append(pattern(lambda x, y: y % 8 < 4))
    out.append(pattern(lambda x, y: x % 8 < 4))
    out.append(pattern(lambda x, y: (x + y) % 8 < 4))
    out.append(pattern(lambda x, y: (x - y) % 8 < 4))
    assert len(out) == 35, len(out)
    return out


def pattern_resource(rid, name, items):
    lines = [f"resource 'PAT#' {rid} \"{name}\""]
    lines.append(f"    u16 {len(items)}              # the pattern count")
    for i, rows in enumerate(items):
        lines.append("    hex " + " ".join("%02X" % r for r in rows) + f"  # {i + 1}")
    lines.append("end")
    return "\n".join(lines)


def main():
    out = ["# Made by tools/palette/MakeMenuPanels.py; edit the script, not this file.",
           "# The colour menu's cells (the 256-colour system palette) and the",
           "# pattern menu's 35 fill patterns (8 rows each, the leftmost pixel the",
           "# high bit).",
           "",
           palette_resource(9000, "Colour menu", system_palette()),
           "",
           pattern_resource(9000, "Pattern menu", patterns()),
           ""]
    with open("resources/MenuPanels.txt", "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
