#!/usr/bin/env python3
"""Writes resources/FormIcons.txt: the 12 x 12 colour icons ('cicn' 130 to
137) the form painters draw check boxes and radio buttons with.

130 to 133 are the check box off, on, off grey and on grey; 134 to 137 the
radio button in the same order. The grey box stands for a disabled part
while drawing and a pressed one while tracking: its inside is the button
face grey instead of white. A tri-state check box shows 132 for its third
state. Outside a radio button's circle nothing is drawn (the mask leaves
it out).

Run from the top folder: python3 tools/icons/MakeFormIcons.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from MakeLookIcons import BLACK, WHITE, blank, disc, write_icons  # noqa: E402

SHADOW = (136, 136, 136)   # the standard button shadow
FACE = (221, 221, 221)     # the standard button face
DARK = (68, 68, 68)
SIZE = 12


def check_box(on, grey):
    """A framed square; on: a tick three pixels thick."""
    p = blank(SIZE, SIZE)
    frame = SHADOW if grey else BLACK
    for y in range(SIZE):
        for x in range(SIZE):
            edge = x in (0, SIZE - 1) or y in (0, SIZE - 1)
            p[y][x] = frame if edge else (FACE if grey else WHITE)
    if on:
        ink = DARK if grey else BLACK
        for i, (x, y) in enumerate([(2, 5), (3, 6), (4, 7), (5, 6), (6, 5), (7, 4), (8, 3)]):
            for d in range(3):
                p[y + d - 1][x + 1] = ink
    return p


def radio_button(on, grey):
    """A circle with a rim; on: a dot of four pixels across in the middle."""
    p = blank(SIZE, SIZE)
    for (x, y), ring in disc(SIZE, 4.6).items():
        if ring:
            p[y][x] = SHADOW if grey else BLACK
        else:
            p[y][x] = FACE if grey else WHITE
    if on:
        ink = DARK if grey else BLACK
        for (x, y), _ in disc(4, 2).items():
            p[y + 4][x + 4] = ink
    return p


def icons():
    out = []
    for base, draw, name in ((130, check_box, "CheckBox"), (134, radio_button, "RadioButton")):
        for offset, (on, grey) in enumerate(((False, False), (True, False), (False, True), (True, True))):
            label = name + ("On" if on else "Off") + ("Grey" if grey else "")
            out.append((base + offset, label, draw(on, grey)))
    return out


def main():
    write_icons("FormIcons.txt", "The form painters' check box and radio button icons, 12 x 12 pixels.",
                "MakeFormIcons.py", icons())


if __name__ == "__main__":
    main()
