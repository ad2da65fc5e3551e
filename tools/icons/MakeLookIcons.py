#!/usr/bin/env python3
"""Writes resources/LookIcons.txt: the colour icons ('cicn') the graphics
layer draws by name, drawn here pixel by pixel.

Each icon is an 8-bit indexed pixel map with its colour table (entry 0
white, then the colours it uses), a mask (the pixels drawn) and a one-bit
image (its dark pixels: the shape the disabled and embossed modes draw).
Pixels outside the mask are colour 0, white, so that the colour image
leaves what lies under the icon alone.

The grow box is 'cicn' 9010; the check boxes and radio buttons of the
Windows and palette looks (13 or 12 pixels square, nine states each) and
the arrows (Windows 4 × 7 or 7 × 4, Macintosh 14 × 14) follow from 9020,
and after them the menu items' check, bullet and mixed marks.

Run from the top folder: python3 tools/icons/MakeLookIcons.py
"""
import os

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
GREY = (128, 128, 128)
SILVER = (192, 192, 192)
SHADOW = (136, 136, 136)
PALE_BLUE = (204, 204, 255)
DEEP_BLUE = (51, 51, 153)


def blank(width, height):
    return [[None] * width for _ in range(height)]


def grow_box():
    """The window's size grip: three ridges along the diagonal, each a
    highlight line over two shadow lines, in the bottom right corner."""
    size = 16
    pixels = blank(size, size)
    for start in (17, 21, 25):
        for y in range(size):
            for x in range(size):
                s = x + y
                if s == start:
                    pixels[y][x] = WHITE
                elif s in (start + 1, start + 2):
                    pixels[y][x] = GREY
    return pixels


STATES = ["Normal", "Checked", "Mixed", "PushedNormal", "PushedChecked", "PushedMixed",
          "DisabledNormal", "DisabledChecked", "DisabledMixed"]


def check_mark(pixels, left, top, ink):
    """A tick seven pixels wide and three thick, its foot at (left + 2, top + 4)."""
    for i, (x, y) in enumerate([(0, 2), (1, 3), (2, 4), (3, 3), (4, 2), (5, 1), (6, 0)]):
        for d in range(3):
            pixels[top + y + d][left + x] = ink


def win_check(state):
    """A 13 × 13 sunken box: grey and black edges above and left, white and
    silver below and right; white inside, silver when pushed or disabled."""
    size = 13
    p = blank(size, size)
    disabled = state.startswith("Disabled")
    inside = SILVER if disabled or state.startswith("Pushed") else WHITE
    for y in range(size):
        for x in range(size):
            if x == 0 or y == 0:
                p[y][x] = GREY if x < size - 1 and y < size - 1 else WHITE
            elif x == size - 1 or y == size - 1:
                p[y][x] = WHITE
            elif x == 1 or y == 1:
                p[y][x] = BLACK if x < size - 2 and y < size - 2 else SILVER
            elif x == size - 2 or y == size - 2:
                p[y][x] = SILVER
            else:
                p[y][x] = inside
    if state.endswith("Checked"):
        check_mark(p, 3, 3, GREY if disabled else BLACK)
    elif state.endswith("Mixed"):
        check_mark(p, 3, 3, GREY)
    return p


def disc(size, inside_radius):
    """Pixels of a disc: (x, y) → distance class 0 inside, 1 on the rim."""
    c = (size - 1) / 2.0
    out = {}
    for y in range(size):
        for x in range(size):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d <= c + 0.3:
                out[(x, y)] = 0 if d <= inside_radius else 1
    return out


def win_radio(state):
    """A 12 × 12 sunken circle: its upper left rim grey, its lower right white."""
    size = 12
    p = blank(size, size)
    disabled = state.startswith("Disabled")
    inside = SILVER if disabled or state.startswith("Pushed") else WHITE
    c = (size - 1) / 2.0
    for (x, y), ring in disc(size, c - 1.5).items():
        if ring:
            p[y][x] = GREY if x + y < size - 1 else WHITE
        else:
            p[y][x] = inside
    if state.endswith("Checked") or state.endswith("Mixed"):
        ink = GREY if disabled or state.endswith("Mixed") else BLACK
        for y in range(4, 8):
            for x in range(4, 8):
                if (x, y) not in ((4, 4), (7, 4), (4, 7), (7, 7)):
                    p[y][x] = ink
    return p


def cop_check(state):
    """The palette look's 13 × 13 box: a black frame (grey when disabled),
    white inside (pale blue when pushed) and a deep blue tick."""
    size = 13
    p = blank(size, size)
    disabled = state.startswith("Disabled")
    frame = SHADOW if disabled else BLACK
    inside = PALE_BLUE if state.startswith("Pushed") else WHITE
    for y in range(size):
        for x in range(size):
            edge = x in (0, size - 1) or y in (0, size - 1)
            p[y][x] = frame if edge else inside
    if state.endswith("Checked"):
        check_mark(p, 3, 3, SHADOW if disabled else DEEP_BLUE)
    elif state.endswith("Mixed"):
        for y in range(5, 8):
            for x in range(3, 10):
                p[y][x] = SHADOW
    return p


def cop_radio(state):
    size = 13
    p = blank(size, size)
    disabled = state.startswith("Disabled")
    frame = SHADOW if disabled else BLACK
    inside = PALE_BLUE if state.startswith("Pushed") else WHITE
    for (x, y), ring in disc(size, (size - 1) / 2.0 - 1).items():
        p[y][x] = frame if ring else inside
    if state.endswith("Checked") or state.endswith("Mixed"):
        ink = SHADOW if disabled or state.endswith("Mixed") else DEEP_BLUE
        for (x, y), _ in disc(5, 3).items():
            p[y + 4][x + 4] = ink
    return p


def arrow(direction, width, height, length):
    """A solid black triangle pointing the way, `length` pixels across at its
    base, centred in a width × height icon (outside it: no mask)."""
    p = blank(width, height)
    rows = (length + 1) // 2
    for k in range(rows):
        span = length - 2 * k
        for i in range(span):
            if direction in ("Top", "Bottom"):
                x = (width - length) // 2 + k + i
                y = (height - rows) // 2 + (rows - 1 - k if direction == "Top" else k)
            else:
                y = (height - length) // 2 + k + i
                x = (width - rows) // 2 + (rows - 1 - k if direction == "Left" else k)
            p[y][x] = BLACK
    return p


def menu_mark(kind):
    """A menu item's 13 × 13 mark, ink only: a tick, a bullet (a disc five
    pixels across) or the mixed state (a bar seven wide and two high)."""
    size = 13
    p = blank(size, size)
    if kind == "Check":
        check_mark(p, 3, 3, BLACK)
    elif kind == "Bullet":
        for (x, y) in disc(5, 3):
            p[4 + y][4 + x] = BLACK
    else:
        for y in (5, 6):
            for x in range(3, 10):
                p[y][x] = BLACK
    return p


def icons():
    out = [(9010, "GrowWin95", grow_box())]
    next_id = 9020
    for family, build in (("WinCheck", win_check), ("WinRadio", win_radio),
                          ("CopCheck", cop_check), ("CopRadio", cop_radio)):
        for state in STATES:
            out.append((next_id, family + state, build(state)))
            next_id += 1
    for direction in ("Left", "Right", "Top", "Bottom"):
        vertical = direction in ("Top", "Bottom")
        out.append((next_id, "Arrow" + direction,
                    arrow(direction, 7 if vertical else 4, 4 if vertical else 7, 7)))
        next_id += 1
        out.append((next_id, "Arrow" + direction + "Mac", arrow(direction, 14, 14, 7)))
        next_id += 1
    for kind in ("Check", "Bullet", "Mixed"):
        out.append((next_id, "Win" + kind, menu_mark(kind)))
        next_id += 1
    return out


def words(values):
    return " ".join("%04X" % v for v in values)


def rows_hex(rows):
    return ["    hex " + " ".join("%02X" % b for b in row) for row in rows]


def bit_rows(width, height, on):
    """Rows of a one-bit map, rounded to an even byte count."""
    row_bytes = ((width + 15) // 16) * 2
    rows = []
    for y in range(height):
        row = [0] * row_bytes
        for x in range(width):
            if on(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(row)
    return row_bytes, rows


def icon_source(icon_id, name, pixels):
    height, width = len(pixels), len(pixels[0])
    colors = [WHITE] + sorted({p for row in pixels for p in row if p is not None and p != WHITE})
    index = {c: i for i, c in enumerate(colors)}
    mask_bytes, mask = bit_rows(width, height, lambda x, y: pixels[y][x] is not None)
    # The one-bit image: the dark pixels, the shape the disabled modes draw.
    image_bytes, image = bit_rows(
        width, height, lambda x, y: pixels[y][x] is not None and sum(pixels[y][x]) < 3 * 160)
    lines = ['resource \'cicn\' %d "%s" purgeable' % (icon_id, name)]
    lines.append("    # pixel map: address, row bytes (a pixel map), bounds")
    lines.append("    u32 0")
    lines.append("    u16 0x%04X" % (0x8000 | width))
    lines.append("    i16 0 0 %d %d" % (height, width))
    lines.append("    u16 0 0          # version, pack type")
    lines.append("    u32 0 0x00480000 0x00480000  # pack size, 72 dpi both ways")
    lines.append("    u16 0 8 1 8      # indexed, 8 bits a pixel, one component of 8")
    lines.append("    u32 0 0 0        # plane bytes, colour table, reserved")
    lines.append("    # mask and one-bit image records, data handle")
    for row_bytes in (mask_bytes, image_bytes):
        lines.append("    u32 0")
        lines.append("    u16 %d" % row_bytes)
        lines.append("    i16 0 0 %d %d" % (height, width))
    lines.append("    u32 0")
    lines.append("    # mask rows")
    lines += rows_hex(mask)
    lines.append("    # one-bit image rows")
    lines += rows_hex(image)
    lines.append("    # colour table: seed, flags, entries less one, then value, red, green, blue")
    lines.append("    u32 0")
    lines.append("    u16 0 %d" % (len(colors) - 1))
    for i, (r, g, b) in enumerate(colors):
        lines.append("    u16 %d 0x%04X 0x%04X 0x%04X" % (i, r * 257, g * 257, b * 257))
    lines.append("    # pixel rows")
    lines += rows_hex([[0 if p is None else index[p] for p in row] for row in pixels])
    lines.append("end")
    return "\n".join(lines)


def write_icons(file_name, comment, script, icon_list):
    """Writes resources/<file_name>: the comment, then each (id, name,
    pixels) of the list as a 'cicn' resource."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = [
        "# " + comment,
        "# Generated by tools/icons/%s: edit the script, not this file." % script,
        "",
    ]
    for icon_id, name, pixels in icon_list:
        out.append(icon_source(icon_id, name, pixels))
        out.append("")
    with open(os.path.join(root, "resources", file_name), "w") as f:
        f.write("\n".join(out))


def main():
    write_icons("LookIcons.txt", "Colour icons the graphics layer draws by name.", "MakeLookIcons.py", icons())


if __name__ == "__main__":
    main()
