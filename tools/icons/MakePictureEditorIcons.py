#!/usr/bin/env python3
"""Writes resources/PictureEditorIcons.txt: the picture editor's tool icons
('cicn' 551 to 565, 16 x 16), a 32 x 32 picture icon ('cicn' 550) and the
editor's cursors ('CURS' 551 to 560, 9005 and 9006).

Tool icons, by tool: 551 pencil (1), 552 line (2), 553 rectangle (3), 554
filled rectangle (4), 555 oval (5), 556 filled oval (6), 557 text box (7),
558 eraser (8), 559 pen-colour eyedropper (9), 560 paint bucket (10), 561
rectangle selection (11), 562 oval selection (12), 563 lasso (13), 564 zoom
(14), 565 fill-colour eyedropper (50).

Cursors: 551 pencil, 552 cross, 553 eraser, 554 bucket, 555 over a floating
selection, 556 moving a selection, 557 eyedropper, 558 a locked picture,
559 zoom out, 560 zoom in, 9005 and 9006 the diagonal resize arrows.

Run from the top folder: python3 tools/icons/MakePictureEditorIcons.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from MakeLookIcons import BLACK, WHITE, blank, icon_source  # noqa: E402

GREY = (136, 136, 136)
BLUE = (51, 102, 204)
YELLOW = (255, 204, 51)
GREEN = (51, 153, 51)
RED = (204, 51, 51)
S = 16


def line(p, x0, y0, x1, y1, c):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        x = round(x0 + (x1 - x0) * i / steps)
        y = round(y0 + (y1 - y0) * i / steps)
        if 0 <= y < len(p) and 0 <= x < len(p[0]):
            p[y][x] = c


def rect(p, l, t, r, b, frame, fill=None):
    for y in range(t, b):
        for x in range(l, r):
            edge = x in (l, r - 1) or y in (t, b - 1)
            if edge and frame is not None:
                p[y][x] = frame
            elif not edge and fill is not None:
                p[y][x] = fill


def oval(p, l, t, r, b, frame, fill=None):
    cx, cy = (l + r - 1) / 2, (t + b - 1) / 2
    rx, ry = (r - l) / 2, (b - t) / 2
    for y in range(t, b):
        for x in range(l, r):
            if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 > 1.0:
                continue
            inner = ((x - cx) / max(rx - 1, 0.5)) ** 2 + ((y - cy) / max(ry - 1, 0.5)) ** 2
            if inner > 1.0:
                p[y][x] = frame
            elif fill is not None:
                p[y][x] = fill


def dotted(p, l, t, r, b):
    for y in range(t, b):
        for x in range(l, r):
            if (x in (l, r - 1) or y in (t, b - 1)) and (x + y) % 2 == 0:
                p[y][x] = BLACK


def tool(kind):
    p = blank(S, S)
    rect(p, 0, 0, S, S, None, WHITE)
    for y in range(S):
        p[y][0] = p[y][S - 1] = WHITE
    if kind == "pencil":
        line(p, 3, 12, 11, 4, BLACK)
        line(p, 4, 12, 12, 4, YELLOW)
        line(p, 4, 13, 12, 5, BLACK)
        p[13][2] = BLACK
    elif kind == "line":
        line(p, 2, 13, 13, 2, BLACK)
    elif kind == "rect":
        rect(p, 2, 3, 14, 13, BLACK)
    elif kind == "filled rect":
        rect(p, 2, 3, 14, 13, BLACK, GREY)
    elif kind == "oval":
        oval(p, 2, 3, 14, 13, BLACK)
    elif kind == "filled oval":
        oval(p, 2, 3, 14, 13, BLACK, GREY)
    elif kind == "text":
        line(p, 4, 3, 11, 3, BLACK)
        line(p, 7, 3, 7, 12, BLACK)
        line(p, 8, 3, 8, 12, BLACK)
        line(p, 5, 12, 10, 12, BLACK)
    elif kind == "eraser":
        rect(p, 3, 5, 13, 11, BLACK, WHITE)
        rect(p, 3, 5, 7, 11, BLACK, RED)
    elif kind in ("pen dropper", "fill dropper"):
        line(p, 3, 12, 9, 6, BLACK)
        line(p, 4, 12, 10, 6, BLACK)
        rect(p, 9, 2, 14, 7, BLACK, BLACK)
        p[13][2] = BLUE if kind == "pen dropper" else GREEN
        p[12][2] = p[13][3] = p[13][2]
    elif kind == "bucket":
        rect(p, 3, 5, 11, 13, BLACK, WHITE)
        line(p, 11, 6, 13, 9, BLUE)
        line(p, 12, 6, 13, 10, BLUE)
        line(p, 5, 2, 9, 5, BLACK)
    elif kind == "rect selection":
        dotted(p, 2, 3, 14, 13)
    elif kind == "oval selection":
        q = blank(S, S)
        oval(q, 2, 3, 14, 13, BLACK)
        for y in range(S):
            for x in range(S):
                if q[y][x] == BLACK and (x + y) % 2 == 0:
                    p[y][x] = BLACK
    elif kind == "lasso":
        pts = [(8 + 5 * math.cos(a / 10), 6 + 3.5 * math.sin(a / 10)) for a in range(0, 63)]
        for x, y in pts:
            p[round(y)][round(x)] = BLACK
        line(p, 4, 8, 3, 13, BLACK)
    elif kind == "zoom":
        oval(p, 2, 2, 11, 11, BLACK)
        line(p, 9, 9, 13, 13, BLACK)
        line(p, 10, 9, 13, 12, BLACK)
    return p


TOOLS = [(551, "pencil"), (552, "line"), (553, "rect"), (554, "filled rect"), (555, "oval"),
         (556, "filled oval"), (557, "text"), (558, "eraser"), (559, "pen dropper"), (560, "bucket"),
         (561, "rect selection"), (562, "oval selection"), (563, "lasso"), (564, "zoom"),
         (565, "fill dropper")]


def picture_icon():
    """A framed landscape: sky, a sun, a hill."""
    p = blank(32, 32)
    rect(p, 1, 3, 31, 29, BLACK, (204, 229, 255))
    oval(p, 20, 6, 27, 13, YELLOW, YELLOW)
    for x in range(2, 30):
        top = int(20 - 6 * math.sin((x - 2) / 27 * math.pi))
        for y in range(top, 28):
            p[y][x] = GREEN
    return p


# --- Cursors: 16 rows of data, 16 of mask, the hot spot (v, h) ---

def cursor(draw, hot):
    p = [[0] * 16 for _ in range(16)]
    draw(p)
    data = [sum(0x8000 >> x for x in range(16) if p[y][x]) for y in range(16)]
    # The mask: the shape grown by one pixel, so it shows on any ground.
    mask = []
    for y in range(16):
        row = 0
        for x in range(16):
            if any(0 <= y + dy < 16 and 0 <= x + dx < 16 and p[y + dy][x + dx]
                   for dy in (-1, 0, 1) for dx in (-1, 0, 1)):
                row |= 0x8000 >> x
        mask.append(row)
    return data, mask, hot


def plot(p, pts):
    for x, y in pts:
        if 0 <= x < 16 and 0 <= y < 16:
            p[y][x] = 1


def seg(p, x0, y0, x1, y1):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    plot(p, [(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps)) for i in range(steps + 1)])


def box(p, l, t, r, b):
    seg(p, l, t, r, t), seg(p, l, b, r, b), seg(p, l, t, l, b), seg(p, r, t, r, b)


def magnifier(p, plus):
    for a in range(0, 63):
        plot(p, [(round(6 + 4.5 * math.cos(a / 10)), round(6 + 4.5 * math.sin(a / 10)))])
    seg(p, 9, 9, 14, 14), seg(p, 10, 9, 14, 13)
    seg(p, 4, 6, 8, 6)
    if plus:
        seg(p, 6, 4, 6, 8)


def arrows(p, diagonal_down):
    if diagonal_down:
        seg(p, 2, 2, 13, 13)
        seg(p, 2, 2, 6, 2), seg(p, 2, 2, 2, 6), seg(p, 13, 13, 9, 13), seg(p, 13, 13, 13, 9)
    else:
        seg(p, 13, 2, 2, 13)
        seg(p, 13, 2, 9, 2), seg(p, 13, 2, 13, 6), seg(p, 2, 13, 6, 13), seg(p, 2, 13, 2, 9)


CURSORS = [
    (551, "Pencil", lambda p: (seg(p, 1, 14, 12, 3), seg(p, 3, 14, 14, 3), seg(p, 1, 12, 1, 14),
                               seg(p, 12, 3, 14, 3)), (15 - 1, 1)),
    (552, "Cross", lambda p: (seg(p, 7, 0, 7, 15), seg(p, 0, 7, 15, 7)), (7, 7)),
    (553, "Eraser", lambda p: box(p, 3, 3, 12, 12), (8, 8)),
    (554, "Bucket", lambda p: (box(p, 2, 5, 10, 13), seg(p, 10, 6, 13, 10), seg(p, 4, 1, 8, 5)), (14, 13)),
    (555, "Over a selection", lambda p: (seg(p, 7, 0, 7, 15), seg(p, 0, 7, 15, 7), seg(p, 5, 2, 9, 2),
                                         seg(p, 5, 13, 9, 13), seg(p, 2, 5, 2, 9), seg(p, 13, 5, 13, 9)),
     (7, 7)),
    (556, "Moving a selection", lambda p: (box(p, 3, 3, 12, 12), seg(p, 7, 0, 7, 15), seg(p, 0, 7, 15, 7)),
     (7, 7)),
    (557, "Eyedropper", lambda p: (seg(p, 1, 14, 9, 6), seg(p, 2, 14, 10, 6), box(p, 9, 1, 14, 6)), (14, 1)),
    (558, "Locked", lambda p: ([plot(p, [(round(7 + 6 * math.cos(a / 10)), round(7 + 6 * math.sin(a / 10)))])
                                for a in range(0, 63)], seg(p, 3, 3, 11, 11)), (7, 7)),
    (559, "Zoom out", lambda p: magnifier(p, False), (6, 6)),
    (560, "Zoom in", lambda p: magnifier(p, True), (6, 6)),
    (9005, "Resize top left", lambda p: arrows(p, True), (7, 7)),
    (9006, "Resize top right", lambda p: arrows(p, False), (7, 7)),
]


def cursor_source(cid, name, draw, hot):
    data, mask, (v, h) = cursor(draw, hot)
    lines = ['resource \'CURS\' %d "%s" purgeable' % (cid, name)]
    for rows in (data, mask):
        lines.append("    hex " + " ".join("%04X" % r for r in rows[:8]))
        lines.append("    hex " + " ".join("%04X" % r for r in rows[8:]))
    lines.append("    u16 %d %d         # hot spot" % (v, h))
    lines.append("end")
    return "\n".join(lines)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = [
        "# The picture editor's tool icons, its picture icon and its cursors.",
        "# Generated by tools/icons/MakePictureEditorIcons.py: edit the script, not this file.",
        "",
        icon_source(550, "Picture", picture_icon()),
        "",
    ]
    for icon_id, kind in TOOLS:
        out.append(icon_source(icon_id, "Tool " + kind, tool(kind)))
        out.append("")
    for cid, name, draw, hot in CURSORS:
        out.append(cursor_source(cid, name, draw, hot))
        out.append("")
    with open(os.path.join(root, "resources", "PictureEditorIcons.txt"), "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
