#!/usr/bin/env python3
"""Writes resources/DebuggerIcons.txt: the 12 x 12 colour icons the
debugger's lists show beside methods, breakpoints and catches.

871 a method, 869 an object method, 870 a form method, 693 code run for a
plug-in or evaluated by the runtime explorer; 851 a stored breakpoint, 879 a
temporary one, 878 a disabled breakpoint or catch.

Run from the top folder: python3 tools/icons/MakeDebuggerIcons.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from MakeLookIcons import BLACK, WHITE, blank, disc, write_icons  # noqa: E402

SIZE = 12
RED = (221, 0, 0)
ORANGE = (238, 136, 0)
GREY = (136, 136, 136)
BLUE = (51, 51, 153)
GREEN = (0, 136, 68)
PAPER = (255, 255, 204)


def page(ink, fill):
    """A sheet with a folded corner and three text lines."""
    p = blank(SIZE, SIZE)
    for y in range(SIZE):
        for x in range(1, SIZE - 1):
            edge = x in (1, SIZE - 2) or y in (0, SIZE - 1)
            p[y][x] = ink if edge else fill
    for y in (3, 5, 7, 9):
        for x in range(3, SIZE - 3):
            p[y][x] = ink
    return p


def framed(ink, fill, mark):
    """A framed square holding a mark of the ink (a window for a form)."""
    p = blank(SIZE, SIZE)
    for y in range(SIZE):
        for x in range(SIZE):
            edge = x in (0, SIZE - 1) or y in (0, SIZE - 1, 2)
            p[y][x] = ink if edge else fill
    for (x, y) in mark:
        p[y][x] = ink
    return p


def dot(colour, ring):
    """A disc with a darker ring."""
    p = blank(SIZE, SIZE)
    for (x, y), on_ring in disc(SIZE, 4.6).items():
        p[y][x] = ring if on_ring else colour
    return p


def gear():
    """Code of another module: a square with a plug."""
    p = blank(SIZE, SIZE)
    for y in range(2, SIZE - 2):
        for x in range(2, SIZE - 2):
            edge = x in (2, SIZE - 3) or y in (2, SIZE - 3)
            p[y][x] = BLACK if edge else GREEN
    for x in (4, 7):
        for y in (0, 1):
            p[y][x] = BLACK
    return p


def icons():
    object_mark = [(x, 6) for x in range(3, 9)] + [(x, 8) for x in range(3, 7)]
    form_mark = [(x, y) for x in range(3, 9) for y in (5, 9)] + [(3, y) for y in range(5, 10)]
    return [
        (693, "PluginCode", gear()),
        (851, "Breakpoint", dot(RED, BLACK)),
        (869, "ObjectMethod", framed(BLUE, WHITE, object_mark)),
        (870, "FormMethod", framed(BLUE, PAPER, form_mark)),
        (871, "Method", page(BLACK, WHITE)),
        (878, "DisabledEntry", dot(WHITE, GREY)),
        (879, "TemporaryBreakpoint", dot(ORANGE, BLACK)),
    ]


def main():
    write_icons("DebuggerIcons.txt", "The icons of the debugger's lists.", "MakeDebuggerIcons.py", icons())


if __name__ == "__main__":
    main()
