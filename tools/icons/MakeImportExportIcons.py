#!/usr/bin/env python3
"""Writes resources/ImportExportIcons.txt: the 16 x 16 colour icons of the
import and export editors.

431-435 the pages of advanced options (delimiters, pads, titles and lines,
column formats, characters); 441 and 442 the column sources (fields, a
form); 500 a table and 501 a form in the lists; 806 a column's format
button; 1150 + type the column and field types 0 to 30.

Run from the top folder: python3 tools/icons/MakeImportExportIcons.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from MakeLookIcons import BLACK, WHITE, blank, write_icons  # noqa: E402

SIZE = 16
GREY = (136, 136, 136)
BLUE = (51, 51, 153)
GREEN = (0, 136, 68)
RED = (204, 34, 0)
ORANGE = (238, 136, 0)
PURPLE = (119, 51, 153)
TEAL = (0, 119, 136)
PAPER = (255, 255, 204)


def box(ink, fill, inset=1):
    p = blank(SIZE, SIZE)
    for y in range(inset, SIZE - inset):
        for x in range(inset, SIZE - inset):
            edge = x in (inset, SIZE - 1 - inset) or y in (inset, SIZE - 1 - inset)
            p[y][x] = ink if edge else fill
    return p


def with_rows(p, ink, rows, left=4, right=12):
    for y in rows:
        for x in range(left, right):
            p[y][x] = ink
    return p


def with_columns(p, ink, columns, top=4, bottom=12):
    for x in columns:
        for y in range(top, bottom):
            p[y][x] = ink
    return p


def table():
    p = box(BLUE, WHITE)
    for x in range(1, SIZE - 1):
        for y in (2, 3):
            p[y][x] = BLUE
    with_rows(p, BLUE, (6, 9, 12), 2, SIZE - 2)
    return with_columns(p, BLUE, (6, 10), 2, SIZE - 2)


def form():
    p = box(GREEN, PAPER)
    with_rows(p, GREEN, (4, 5), 3, 13)
    with_rows(p, GREY, (8, 11), 3, 7)
    return with_rows(p, BLACK, (8, 11), 8, 13)


def gear():
    p = blank(SIZE, SIZE)
    for y in range(SIZE):
        for x in range(SIZE):
            d = (x - 7.5) ** 2 + (y - 7.5) ** 2
            if d <= 12:
                p[y][x] = WHITE if d <= 4 else GREY
            elif d <= 30 and (abs(x - 7.5) < 1.6 or abs(y - 7.5) < 1.6):
                p[y][x] = GREY
    return p


def page(mark):
    p = box(BLACK, WHITE, 2)
    for (x, y) in mark:
        p[y][x] = RED
    return p


# The colour of a type's square and its inner mark.
TYPE_LOOKS = {
    0: (BLUE, "rows"), 2: (BLUE, "page"), 1: (GREEN, "dots"), 8: (GREEN, "dot"), 9: (GREEN, "dots"),
    25: (GREEN, "dots"), 4: (ORANGE, "grid"), 11: (ORANGE, "hand"), 6: (PURPLE, "check"),
    3: (TEAL, "hill"), 30: (TEAL, "block"), 7: (RED, "rows"),
}


def type_icon(kind):
    colour, mark = TYPE_LOOKS.get(kind, (GREY, "none"))
    p = box(colour, WHITE)
    if mark == "rows":
        with_rows(p, colour, (5, 8, 11))
    elif mark == "page":
        with_rows(p, colour, (4, 6, 8, 10, 12))
    elif mark == "dots":
        for (x, y) in ((5, 7), (8, 7), (11, 7), (5, 10), (8, 10), (11, 10)):
            p[y][x] = colour
    elif mark == "dot":
        for y in (6, 7, 8, 9):
            for x in (7, 8):
                p[y][x] = colour
    elif mark == "grid":
        with_rows(p, colour, (5, 8, 11), 3, 13)
        with_columns(p, colour, (6, 9), 3, 13)
    elif mark == "hand":
        with_columns(p, colour, (7,), 4, 9)
        with_rows(p, colour, (8,), 7, 11)
    elif mark == "check":
        for (x, y) in ((4, 8), (5, 9), (6, 10), (7, 9), (8, 8), (9, 7), (10, 6), (11, 5)):
            p[y][x] = colour
    elif mark == "hill":
        for x in range(3, 13):
            for y in range(12 - min(x - 3, 12 - x) // 1, 13):
                p[y][x] = colour
    elif mark == "block":
        for y in range(5, 11):
            for x in range(5, 11):
                p[y][x] = colour
    return p


def icons():
    pages = [
        (431, "Delimiters", page([(x, 7) for x in (5, 8, 11)] + [(x, 10) for x in (5, 8, 11)])),
        (432, "Pads", page([(x, 8) for x in range(4, 12)])),
        (433, "TitlesAndLines", page([(x, 5) for x in range(4, 12)] + [(4, y) for y in range(7, 13)])),
        (434, "ColumnFormats", page([(x, y) for x in (6, 10) for y in range(5, 12)])),
        (435, "Characters", page([(x, 11) for x in range(5, 11)] + [(x, 5) for x in range(5, 11)] +
                                 [(5, y) for y in range(5, 12)])),
        (441, "FieldMode", table()),
        (442, "FormMode", form()),
        (500, "Table", table()),
        (501, "Form", form()),
        (806, "FormatButton", gear()),
    ]
    types = [(1150 + kind, "Type%d" % kind, type_icon(kind)) for kind in range(31)]
    return pages + types


def main():
    write_icons("ImportExportIcons.txt", "The icons of the import and export editors.", "MakeImportExportIcons.py",
                icons())


if __name__ == "__main__":
    main()
