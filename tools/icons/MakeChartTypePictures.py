#!/usr/bin/env python3
"""Writes resources/ChartTypePictures.txt: the 24 x 24 pictures 14900 to
14930 that show each chart type and style in the type dialog and on the
style page of the graph creation dialog.

  14900-14905  areas: overlapping, stacked, stacked to 100 %, and the same
               three lying on their side
  14906-14913  columns, columns crossing at the middle, bars, bars crossing
               at the middle, stacked columns, columns to 100 %, stacked
               bars, bars to 100 %
  14914        picture columns (columns built of small blocks)
  14915-14917  lines with dots, lines with square markers, lines alone
  14918        pie
  14919        polar
  14920-14929  3D columns, their tops, 3D lines, 3D areas, surface, its
               mesh, triangles, flipped triangles, spikes, square markers
  14930        XY markers

Each is a version-2 picture of colour and shape opcodes (RGBFgCol, PnSize,
Line, PaintRect, FrameRect, PaintOval, FrameOval, PaintArc, PaintPoly,
FramePoly) on a white ground.

Run from the top folder: python3 tools/icons/MakeChartTypePictures.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from MakeFormPictures import color, frame_rect, paint_poly, paint_rect, picture, rect, source, words  # noqa: E402

SIDE = 24
BLACK = (0, 0, 0)
WHITE = (0xFFFF, 0xFFFF, 0xFFFF)
GREY = (0xBBBB, 0xBBBB, 0xBBBB)
BLUE = (0x2222, 0x4444, 0xCCCC)
DARK_BLUE = (0x1111, 0x2222, 0x7777)
RED = (0xCCCC, 0x2222, 0x2222)
DARK_RED = (0x7777, 0x1111, 0x1111)
GREEN = (0x2222, 0x9999, 0x3333)
ORANGE = (0xEEEE, 0x8888, 0x1111)


def pen(size):
    return words(0x0007, size, size)


def line(a, b):
    return words(0x0020, a[0], a[1], b[0], b[1])


def paint_oval(r):
    return words(0x0051) + rect(*r)


def frame_oval(r):
    return words(0x0050) + rect(*r)


def paint_arc(r, start, angle):
    return words(0x0061) + rect(*r) + words(start & 0xFFFF, angle & 0xFFFF)


def frame_poly(points):
    body = paint_poly(points)
    return words(0x0070) + body[2:]


def ground():
    return color(WHITE) + paint_rect((0, 0, SIDE, SIDE))


# Plot units: x along the categories, y along the values, both 0 to 19.
# Standing charts grow up from the bottom axis, lying ones right from the
# left axis.
def at(x, y, lying):
    return (21 - x, 3 + y) if lying else (21 - y, 3 + x)


def box(x0, y0, x1, y1, lying):
    a, b = at(x0, y0, lying), at(x1, y1, lying)
    return paint_rect((min(a[0], b[0]), min(a[1], b[1]), max(a[0], b[0]), max(a[1], b[1])))


def axes(lying=False, middle=False):
    body = color(BLACK)
    if middle:
        # The value axis crosses the category axis half way up.
        body += paint_rect((11, 2, 12, 22)) if not lying else paint_rect((2, 12, 22, 13))
        body += paint_rect((2, 2, 22, 3)) if not lying else paint_rect((21, 2, 22, 22))
        return body
    return body + paint_rect((2, 2, 22, 3)) + paint_rect((21, 2, 22, 22))


def areas(mode, lying):
    back = [3, 9, 6, 12, 10]
    front = [6, 4, 8, 5, 7]
    xs = [0, 5, 10, 14, 19]
    body = ground()
    if mode == "overlap":
        lower, upper = front, back
        series = [(RED, [0] * 5, upper), (BLUE, [0] * 5, lower)]
    else:
        top = [f + b for f, b in zip(front, back)]
        if mode == "percent":
            top = [19] * 5
            front = [7, 6, 11, 7, 9]
        series = [(BLUE, [0] * 5, front), (RED, front, top)]
    for ink, base, height in series:
        points = [at(x, y, lying) for x, y in zip(xs, height)] + [at(x, y, lying) for x, y in reversed(list(zip(xs, base)))]
        points.append(points[0])
        body += color(ink) + paint_poly(points)
    return body + axes(lying)


def columns(mode, lying):
    body = ground()
    heights = [(7, 12), (10, 5), (13, 8)]
    for i, (a, b) in enumerate(heights):
        x = 1 + 6 * i
        if mode == "cluster":
            body += color(BLUE) + box(x, 0, x + 2, a, lying) + color(RED) + box(x + 2, 0, x + 4, b, lying)
        elif mode == "cross":
            up, down = [(9, 4), (6, 7), (8, 3)][i]
            body += color(BLUE) + box(x, 9, x + 2, 9 + up, lying) + color(RED) + box(x + 2, 9 - down, x + 4, 9, lying)
        else:
            if mode == "percent":
                a, b = [(8, 11), (13, 6), (5, 14)][i]
            body += color(BLUE) + box(x, 0, x + 4, a, lying) + color(RED) + box(x, a, x + 4, a + b, lying)
    return body + axes(lying, mode == "cross")


def picture_columns():
    body = ground()
    for i, blocks in enumerate((2, 4, 3)):
        x = 2 + 6 * i
        for n in range(blocks):
            y = 1 + 5 * n
            body += color(ORANGE) + box(x, y, x + 4, y + 4, False) + color(BLACK)
            a, b = at(x, y, False), at(x + 4, y + 4, False)
            body += frame_rect((b[0], a[1], a[0], b[1]))
    return body + axes()


def lines(marks):
    body = ground()
    series = [(BLUE, [4, 9, 7, 14, 12]), (RED, [10, 6, 12, 9, 17])]
    xs = [0, 5, 10, 14, 19]
    for ink, ys in series:
        points = [at(x, y, False) for x, y in zip(xs, ys)]
        body += color(ink) + pen(2 if marks == "none" else 1)
        for a, b in zip(points, points[1:]):
            body += line(a, b)
        for v, h in points:
            if marks == "dots":
                body += paint_rect((v - 1, h - 1, v + 1, h + 1))
            elif marks == "squares":
                body += paint_rect((v - 2, h - 2, v + 2, h + 2))
    return body + pen(1) + axes()


def pie():
    r = (2, 2, 22, 22)
    body = ground()
    for ink, start, angle in ((BLUE, 0, 140), (RED, 140, 100), (GREEN, 240, 70), (ORANGE, 310, 50)):
        body += color(ink) + paint_arc(r, start, angle)
    return body + color(BLACK) + frame_oval(r)


def polar():
    body = ground() + color(GREY) + frame_oval((2, 2, 22, 22)) + frame_oval((7, 7, 17, 17))
    body += line((2, 12), (22, 12)) + line((12, 2), (12, 22))
    shape = [(4, 12), (10, 19), (16, 16), (19, 12), (12, 6), (4, 12)]
    return body + color(BLUE) + pen(2) + frame_poly(shape) + pen(1)


def markers():
    body = ground() + color(BLUE)
    for v, h in ((16, 6), (12, 9), (14, 13), (8, 12), (6, 18), (10, 17)):
        body += paint_rect((v - 1, h - 1, v + 2, h + 2))
    body += color(RED)
    for v, h in ((18, 10), (15, 17), (5, 7)):
        body += paint_oval((v - 2, h - 2, v + 2, h + 2))
    return body + axes()


# The 3D pictures stand on a floor seen from above and to the right.
FLOOR = [(21, 1), (21, 15), (15, 23), (15, 9), (21, 1)]


def floor():
    return color(GREY) + paint_poly(FLOOR) + color(BLACK) + frame_poly(FLOOR)


def block(v, h, height, face, side, tops_only=False):
    """A column whose front face is 4 wide at (bottom v, left h)."""
    top = v - height
    body = []
    if not tops_only:
        body += color(face) + paint_rect((top, h, v, h + 4))
        body += color(side) + paint_poly([(top, h + 4), (v, h + 4), (v - 2, h + 6), (top - 2, h + 6), (top, h + 4)])
    body += color(side if tops_only else WHITE) + paint_poly([(top, h), (top, h + 4), (top - 2, h + 6), (top - 2, h + 2), (top, h)])
    if tops_only:
        body += color(face) + frame_poly([(top, h), (top, h + 4), (top - 2, h + 6), (top - 2, h + 2), (top, h)])
    return body


def columns_3d(tops_only):
    body = ground() + floor()
    for v, h, height, face, side in ((18, 11, 11, RED, DARK_RED), (18, 17, 7, RED, DARK_RED),
                                     (20, 4, 8, BLUE, DARK_BLUE), (20, 10, 13, BLUE, DARK_BLUE)):
        body += block(v, h, height, face, side, tops_only)
    return body


def ribbon(points, depth, ink, fill):
    """A strip along the points, as deep as depth going back and right."""
    body = []
    for (v0, h0), (v1, h1) in zip(points, points[1:]):
        quad = [(v0, h0), (v1, h1), (v1 - depth, h1 + depth), (v0 - depth, h0 + depth), (v0, h0)]
        body += color(fill) + paint_poly(quad) + color(ink) + frame_poly(quad)
    return body


def lines_3d():
    back = [(16, 6), (9, 11), (12, 15), (6, 20)]
    front = [(17, 2), (12, 7), (15, 11), (9, 16)]
    return ground() + floor() + ribbon(back, 2, DARK_RED, RED) + ribbon(front, 2, DARK_BLUE, BLUE)


def areas_3d():
    body = ground() + floor()
    for shape, ink in (([(18, 5), (9, 9), (12, 13), (6, 17), (18, 21)], RED),
                       ([(21, 1), (13, 4), (16, 9), (10, 14), (21, 15)], BLUE)):
        body += color(ink) + paint_poly(shape + [shape[0]]) + color(BLACK) + frame_poly(shape + [shape[0]])
    return body


def surface(mesh_only):
    # A 4 x 4 grid of heights drawn as quads from the back, coloured by
    # height: blue low, green middling, orange high.
    heights = [[2, 4, 6, 4], [3, 7, 9, 5], [4, 8, 11, 6], [2, 5, 7, 3]]

    def point(row, column):
        return (21 - 2 * row - heights[row][column], 2 + 4 * column + 3 * row)

    body = ground() + floor()
    inks = [BLUE, GREEN, ORANGE]
    for row in range(2, -1, -1):
        for column in range(3):
            quad = [point(row, column), point(row, column + 1), point(row + 1, column + 1), point(row + 1, column)]
            quad.append(quad[0])
            if not mesh_only:
                top = max(heights[row][column], heights[row + 1][column + 1], heights[row][column + 1])
                body += color(inks[min(2, top // 4)]) + paint_poly(quad)
            body += color(DARK_BLUE if mesh_only else BLACK) + frame_poly(quad)
    return body


def triangles(flipped):
    body = ground() + floor()
    for v, h, height, face in ((18, 11, 10, RED), (18, 17, 6, RED), (20, 4, 7, BLUE), (20, 10, 12, BLUE)):
        if flipped:
            shape = [(v - height, h), (v - height, h + 5), (v, h + 2), (v - height, h)]
        else:
            shape = [(v, h), (v, h + 5), (v - height, h + 2), (v, h)]
        body += color(face) + paint_poly(shape) + color(BLACK) + frame_poly(shape)
    return body


def spikes(squares):
    body = ground() + floor()
    for v, h, height, ink in ((17, 12, 9, RED), (17, 18, 6, RED), (20, 5, 8, BLUE), (19, 10, 13, BLUE), (16, 15, 11, GREEN)):
        if squares:
            body += color(ink) + paint_rect((v - height - 2, h - 2, v - height + 2, h + 2))
        else:
            body += color(ink) + pen(2) + line((v, h), (v - height, h)) + pen(1)
    return body


def pictures():
    return [
        (14900, "Areas", areas("overlap", False)),
        (14901, "Stacked areas", areas("stacked", False)),
        (14902, "Areas stacked to 100 %", areas("percent", False)),
        (14903, "Horizontal areas", areas("overlap", True)),
        (14904, "Horizontal stacked areas", areas("stacked", True)),
        (14905, "Horizontal areas stacked to 100 %", areas("percent", True)),
        (14906, "Columns", columns("cluster", False)),
        (14907, "Columns crossing at the middle", columns("cross", False)),
        (14908, "Bars", columns("cluster", True)),
        (14909, "Bars crossing at the middle", columns("cross", True)),
        (14910, "Stacked columns", columns("stacked", False)),
        (14911, "Columns stacked to 100 %", columns("percent", False)),
        (14912, "Stacked bars", columns("stacked", True)),
        (14913, "Bars stacked to 100 %", columns("percent", True)),
        (14914, "Pictures", picture_columns()),
        (14915, "Lines", lines("dots")),
        (14916, "Lines with markers", lines("squares")),
        (14917, "Lines without markers", lines("none")),
        (14918, "Pie", pie()),
        (14919, "Polar", polar()),
        (14920, "3D columns", columns_3d(False)),
        (14921, "3D column tops", columns_3d(True)),
        (14922, "3D lines", lines_3d()),
        (14923, "3D areas", areas_3d()),
        (14924, "3D surface", surface(False)),
        (14925, "3D surface mesh", surface(True)),
        (14926, "3D triangles", triangles(False)),
        (14927, "3D flipped triangles", triangles(True)),
        (14928, "3D spikes", spikes(False)),
        (14929, "3D square markers", spikes(True)),
        (14930, "XY markers", markers()),
    ]


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = ["# The pictures of the chart types and their styles, shown by the type",
           "# dialog and the graph creation dialog's style page.",
           "# Generated by tools/icons/MakeChartTypePictures.py: edit the script, not this file.",
           ""]
    for number, name, body in pictures():
        out += source(number, name, picture(SIDE, SIDE, body)) + [""]
    with open(os.path.join(root, "resources", "ChartTypePictures.txt"), "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
