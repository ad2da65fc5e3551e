#!/usr/bin/env python3
"""Writes resources/Palettes.txt: the engine's colour palettes 'pltt' 1010
(colour codes 256-511) and 2000 (the palette the engine's windows use), both
the classic 256-colour system palette.

Run from the repository root: python3 tools/palette/MakePalettes.py
"""

CUBE = [0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00]
RAMP = [0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11]


def system_palette():
    colours = []
    for r in CUBE:
        for g in CUBE:
            for b in CUBE:
                colours.append((r, g, b))
    colours.pop()  # the cube's black comes last
    for ramp in range(4):
        for level in RAMP:
            colours.append(tuple(level if ramp == 3 or ramp == c else 0 for c in range(3)))
    colours.append((0, 0, 0))
    assert len(colours) == 256
    return colours


def resource(rid, name, colours):
    lines = [f"resource 'pltt' {rid} \"{name}\""]
    lines.append(f"    u16 {len(colours)}              # the entry count")
    lines.append("    zeros 14")
    for i, (r, g, b) in enumerate(colours):
        lines.append(f"    u16 0x{r * 257:04X} 0x{g * 257:04X} 0x{b * 257:04X} 0 0  # {i}")
        lines.append("    zeros 6")
    lines.append("end")
    return "\n".join(lines)


def main():
    colours = system_palette()
    out = ["# Made by tools/palette/MakePalettes.py; edit the script, not this file.",
           "# The classic 256-colour system palette: the 6 x 6 x 6 cube from white",
           "# down, then ramps of red, green, blue and grey, and black last. Each",
           "# entry: its RGB colour, usage and tolerance words, six spare bytes.",
           "",
           resource(1010, "Colour codes", colours),
           "",
           resource(2000, "Engine windows", colours),
           ""]
    with open("resources/Palettes.txt", "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
