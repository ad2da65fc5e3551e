#!/usr/bin/env python3
"""Writes resources/PaletteIcons.txt: the images of the record entry
palette's icon buttons, 'PICT' 665 to 694, three a button (normal, pressed,
disabled, in that order from the button's first number), and the same
images as colour icons ('cicn' of the same numbers), which the palette
draws through the engine's icon cache. The record button takes no click,
so it has no pressed icon: 'cicn' 693 is the debugger's.

| first | button | size |
|---|---|---|
| 665 | next record: a triangle pointing down | 20 x 20 |
| 668 | previous record: a triangle pointing up | 20 x 20 |
| 671 | next page: a page with a triangle pointing right | 24 x 20 |
| 674 | previous page: a page with a triangle pointing left | 24 x 20 |
| 677 | delete the record: a bin | 30 x 24 |
| 680 | cancel: a cross | 30 x 30 |
| 683 | accept: a tick | 30 x 30 |
| 686 | first record: a bar over a triangle pointing up | 20 x 20 |
| 689 | last record: a triangle pointing down over a bar | 20 x 20 |
| 692 | the record itself (takes no click): a small card | 16 x 16 |

Every button is a face in the button grey framed in the shadow grey with
its sign in black. Pressed, the face is the shadow grey, framed in black,
and the sign moves one pixel down and right; disabled, the sign is drawn in
the shadow grey. The pictures use the colour and shape opcodes of
MakeFormPictures.py.

Run from the top folder: python3 tools/icons/MakePaletteIcons.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from MakeFormPictures import color, frame_rect, paint_poly, paint_rect, picture, source  # noqa: E402
from MakeLookIcons import icon_source  # noqa: E402

BLACK = (0, 0, 0)
SHADOW = (0x8888, 0x8888, 0x8888)
FACE = (0xDDDD, 0xDDDD, 0xDDDD)
PAPER = (0xFFFF, 0xFFFF, 0xFFFF)


def moved(shapes, d):
    """Each shape ('rect', 'frame' or 'paper' with (t, l, b, r), or 'poly'
    with [(v, h), ...]) moved by d both ways."""
    out = []
    for kind, data in shapes:
        if kind == "poly":
            out.append((kind, [(v + d, h + d) for v, h in data]))
        else:
            out.append((kind, tuple(x + d for x in data)))
    return out


def sign_body(shapes, ink):
    body = []
    for kind, data in shapes:
        if kind == "paper":
            body += color(PAPER) + paint_rect(data) + color(ink) + frame_rect(data)
        elif kind == "rect":
            body += color(ink) + paint_rect(data)
        elif kind == "frame":
            body += color(ink) + frame_rect(data)
        else:
            body += color(ink) + paint_poly(data + [data[0]])
    return body


def button(width, height, shapes, state):
    whole = (0, 0, height, width)
    if state == "pressed":
        body = color(SHADOW) + paint_rect(whole) + color(BLACK) + frame_rect(whole)
        body += sign_body(moved(shapes, 1), BLACK)
    else:
        body = color(FACE) + paint_rect(whole) + color(SHADOW) + frame_rect(whole)
        body += sign_body(shapes, SHADOW if state == "disabled" else BLACK)
    return picture(width, height, body)


def down(top, bottom, middle, half):
    return ("poly", [(top, middle - half), (top, middle + half), (bottom, middle)])


def up(top, bottom, middle, half):
    return ("poly", [(bottom, middle - half), (bottom, middle + half), (top, middle)])


def page(pointing):
    sheet = ("paper", (3, 4, 17, 15))
    if pointing == "right":
        sign = ("poly", [(6, 16), (14, 16), (10, 20)])
    else:
        sign = ("poly", [(6, 8), (14, 8), (10, 4)])
        sheet = ("paper", (3, 9, 17, 20))
    return [sheet, sign]


def cross():
    return [("poly", [(7, 9), (9, 7), (23, 21), (21, 23)]),
            ("poly", [(21, 7), (23, 9), (9, 23), (7, 21)])]


def tick():
    return [("poly", [(15, 6), (18, 6), (21, 12), (8, 22), (8, 25), (23, 12), (20, 12)]),
            ("poly", [(15, 6), (18, 6), (23, 12), (20, 12)])]


def bin_sign():
    return [("rect", (5, 8, 7, 22)), ("rect", (3, 12, 5, 18)),
            ("frame", (8, 9, 21, 21)), ("rect", (10, 12, 19, 13)), ("rect", (10, 17, 19, 18))]


def card():
    return [("paper", (3, 2, 13, 14)), ("rect", (6, 4, 7, 12)), ("rect", (9, 4, 10, 10))]


BUTTONS = [
    (665, "Next record", 20, 20, [down(6, 14, 10, 5)]),
    (668, "Previous record", 20, 20, [up(6, 14, 10, 5)]),
    (671, "Next page", 24, 20, page("right")),
    (674, "Previous page", 24, 20, page("left")),
    (677, "Delete record", 30, 24, bin_sign()),
    (680, "Cancel", 30, 30, cross()),
    (683, "Accept", 30, 30, tick()),
    (686, "First record", 20, 20, [("rect", (4, 5, 6, 15)), up(8, 15, 10, 5)]),
    (689, "Last record", 20, 20, [down(5, 12, 10, 5), ("rect", (14, 5, 16, 15))]),
    (692, "Record", 16, 16, card()),
]


# --- The same drawing as pixels, for the colour icons ---

def rgb8(c):
    return tuple(v >> 8 for v in c)


def fill_poly(pixels, points, ink):
    """The pixels whose centres lie inside the polygon (v, h points)."""
    n = len(points)
    for y in range(len(pixels)):
        for x in range(len(pixels[0])):
            cy, cx = y + 0.5, x + 0.5
            inside = False
            for i in range(n):
                (v1, h1), (v2, h2) = points[i], points[(i + 1) % n]
                if (v1 > cy) != (v2 > cy) and cx < h1 + (cy - v1) * (h2 - h1) / (v2 - v1):
                    inside = not inside
            if inside:
                pixels[y][x] = ink


def fill_box(pixels, box, ink, framed=False):
    top, left, bottom, right = box
    for y in range(top, bottom):
        for x in range(left, right):
            if not framed or y in (top, bottom - 1) or x in (left, right - 1):
                pixels[y][x] = ink


def button_pixels(width, height, shapes, state):
    pixels = [[rgb8(FACE)] * width for _ in range(height)]
    whole = (0, 0, height, width)
    ink = BLACK
    if state == "pressed":
        fill_box(pixels, whole, rgb8(SHADOW))
        fill_box(pixels, whole, BLACK, True)
        shapes = moved(shapes, 1)
    else:
        fill_box(pixels, whole, rgb8(SHADOW), True)
        ink = rgb8(SHADOW) if state == "disabled" else BLACK
    for kind, data in shapes:
        if kind == "paper":
            fill_box(pixels, data, rgb8(PAPER))
            fill_box(pixels, data, ink, True)
        elif kind == "rect":
            fill_box(pixels, data, ink)
        elif kind == "frame":
            fill_box(pixels, data, ink, True)
        else:
            fill_poly(pixels, data, ink)
    return pixels


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = ["# The record entry palette's button images: normal, pressed and disabled.",
           "# Generated by tools/icons/MakePaletteIcons.py: edit the script, not this file.",
           ""]
    for first, name, width, height, shapes in BUTTONS:
        for offset, state in enumerate(("normal", "pressed", "disabled")):
            out += source(first + offset, "%s %s" % (name, state), button(width, height, shapes, state)) + [""]
    for first, name, width, height, shapes in BUTTONS:
        for offset, state in enumerate(("normal", "pressed", "disabled")):
            if first == 692 and state == "pressed":
                continue
            out += [icon_source(first + offset, "%s %s" % (name, state),
                                button_pixels(width, height, shapes, state)), ""]
    with open(os.path.join(root, "resources", "PaletteIcons.txt"), "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
