#!/usr/bin/env python3
"""Writes resources/CompressionTestImage.txt: 'PICT' 9000, the test image
the image compression dialog shows, 100 x 100 pixels drawn here: a colour
ramp (red across, green down) under a blue disc and a white bar, so that
losses of colour and of edges both show.

The picture is version 2: the header, one direct-bits opcode (0x009A) whose
rows are the red, green and blue planes packed with PackBits, and the end.

Run from the repository root: python3 tools/icons/MakeCompressionTestImage.py
"""

SIZE = 100


def pixel(x, y):
    if (x - 62) ** 2 + (y - 40) ** 2 <= 22 ** 2:
        return (40, 60, 220)
    if 70 <= y < 80 and 10 <= x < 90:
        return (255, 255, 255)
    return (x * 255 // (SIZE - 1), y * 255 // (SIZE - 1), 96)


def pack_bits(data):
    """PackBits: runs of 2 or more equal bytes as (1 - n, byte), the rest
    as literal groups of at most 128 bytes (n - 1, bytes)."""
    out = []
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run >= 2:
            out += [(256 - (run - 1)) & 0xFF, data[i]]
            i += run
            continue
        start = i
        while i < len(data) and i - start < 128:
            if i + 1 < len(data) and data[i + 1] == data[i]:
                break
            i += 1
        out += [i - start - 1] + list(data[start:i])
    return out


def words(*values):
    out = []
    for v in values:
        out += [(v >> 8) & 0xFF, v & 0xFF]
    return out


def longs(*values):
    out = []
    for v in values:
        out += words((v >> 16) & 0xFFFF, v & 0xFFFF)
    return out


def picture():
    body = words(0x0011, 0x02FF, 0x0C00, 0xFFFE, 0) + longs(0x00480000, 0x00480000)
    body += words(0, 0, SIZE, SIZE) + longs(0)
    row_bytes = 4 * SIZE
    body += words(0x009A) + longs(0xFF) + words(0x8000 | row_bytes) + words(0, 0, SIZE, SIZE)
    body += words(0, 4) + longs(0, 0x00480000, 0x00480000) + words(16, 32, 3, 8) + longs(0, 0, 0)
    body += words(0, 0, SIZE, SIZE) + words(0, 0, SIZE, SIZE) + words(0)
    for y in range(SIZE):
        row = [pixel(x, y) for x in range(SIZE)]
        planes = [p[0] for p in row] + [p[1] for p in row] + [p[2] for p in row]
        packed = pack_bits(planes)
        body += words(len(packed)) + packed
    if len(body) % 2:
        body.append(0)
    body += words(0x00FF)
    size = 10 + len(body)
    return words(size & 0xFFFF, 0, 0, SIZE, SIZE) + body


def main():
    data = picture()
    out = ["# Made by tools/icons/MakeCompressionTestImage.py; edit the script, not this file.",
           "# The image compression dialog's test image, 100 x 100 direct bits.",
           "",
           "resource 'PICT' 9000 \"Compression test image\""]
    for i in range(0, len(data), 32):
        out.append("    hex " + " ".join("%02X" % b for b in data[i:i + 32]))
    out += ["end", ""]
    with open("resources/CompressionTestImage.txt", "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
