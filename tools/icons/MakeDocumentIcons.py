#!/usr/bin/env python3
"""Writes resources/DocumentIcons.txt: the generic document icon the shell
layer answers for a file's icon ('cicn' "GenericDocument", 32 x 32, and
"GenericDocumentSmall", 16 x 16): a white sheet with a folded corner and
lines of text, framed in black.

Run from the top folder: python3 tools/icons/MakeDocumentIcons.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from MakeLookIcons import BLACK, WHITE, blank, write_icons  # noqa: E402

SHADE = (192, 192, 192)
INK = (51, 51, 153)


def sheet(size):
    """The sheet: its left and right edges a sixth of the size in, its
    folded corner a quarter of the size, text lines every few rows."""
    p = blank(size, size)
    left, right = size // 6, size - 1 - size // 6
    fold = size // 4
    for y in range(size):
        for x in range(left, right + 1):
            if x - (right - fold) > y:
                continue  # cut off by the fold
            edge = x in (left, right) or y in (0, size - 1) or x - (right - fold) == y
            p[y][x] = BLACK if edge else WHITE
    # The folded corner's back.
    for y in range(fold + 1):
        for x in range(right - fold, right - fold + y + 1):
            if p[y][x] == WHITE:
                p[y][x] = SHADE
        p[fold][right - fold + y] = BLACK
        p[y][right - fold] = BLACK
    step = 3 if size >= 32 else 2
    for y in range(fold + step, size - step, step):
        for x in range(left + 2 + size // 16, right - 1 - size // 16):
            if p[y][x] == WHITE:
                p[y][x] = INK
    return p


def main():
    write_icons("DocumentIcons.txt",
                "The generic document icon the shell layer answers for a file's icon.",
                "MakeDocumentIcons.py",
                [(1600, "GenericDocument", sheet(32)), (1601, "GenericDocumentSmall", sheet(16))])


if __name__ == "__main__":
    main()
