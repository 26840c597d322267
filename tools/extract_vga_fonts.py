#!/usr/bin/env python3
"""Writes display/font_tables.cpp from the code page 437 character sets of a VGA BIOS image.

The image (by default Debian's seabios build of the standard VGA BIOS) holds the 8x8, 8x14
and 8x16 character sets as plain tables: 256 glyphs, one byte per glyph row, leftmost pixel
in the high bit. Each table is found by scanning the whole image for glyphs of known shape and
is then checked as a whole before it is written out; a table that is missing, ambiguous or
malformed stops the script with a message and exit status 1.

Usage: extract_vga_fonts.py [--bios IMAGE] [--output FILE] [--check]
With --check nothing is written: the exit status is 0 when FILE already holds what would be
written, 1 when it differs and 77 when the image is not installed.
"""

import argparse
import pathlib
import sys

DEFAULT_BIOS = "/usr/share/seabios/vgabios-stdvga.bin"
DEFAULT_OUTPUT = pathlib.Path(__file__).resolve().parent.parent / "display" / "font_tables.cpp"

NOT_INSTALLED = 77  # the exit status a test runner reads as "skipped"
GLYPH_COUNT = 256
CELL_HEIGHTS = (8, 14, 16)

BLANK = 0
FULL_BLOCK = 219
LOWER_HALF_BLOCK = 220
LEFT_HALF_BLOCK = 221
RIGHT_HALF_BLOCK = 222
UPPER_HALF_BLOCK = 223
NO_BREAK_SPACE = 255
FIRST_PRINTABLE_ASCII = 33
LAST_PRINTABLE_ASCII = 126

# Row where the lower half block starts, per cell height.
HALF_BLOCK_SPLIT = {8: 4, 14: 7, 16: 7}

# Letters as the VGA character sets draw them, "#" for a set pixel.
KNOWN_LETTERS = {
    8: {
        "E": [
            "#######.",
            ".##...#.",
            ".##.#...",
            ".####...",
            ".##.#...",
            ".##...#.",
            "#######.",
            "........",
        ],
        "A": [
            "..##....",
            ".####...",
            "##..##..",
            "##..##..",
            "######..",
            "##..##..",
            "##..##..",
            "........",
        ],
    },
    14: {
        "E": [
            "........",
            "........",
            "#######.",
            ".##..##.",
            ".##...#.",
            ".##.#...",
            ".####...",
            ".##.#...",
            ".##...#.",
            ".##..##.",
            "#######.",
            "........",
            "........",
            "........",
        ],
        "A": [
            "........",
            "........",
            "...#....",
            "..###...",
            ".##.##..",
            "##...##.",
            "##...##.",
            "#######.",
            "##...##.",
            "##...##.",
            "##...##.",
            "........",
            "........",
            "........",
        ],
    },
    16: {
        "E": [
            "........",
            "........",
            "#######.",
            ".##..##.",
            ".##...#.",
            ".##.#...",
            ".####...",
            ".##.#...",
            ".##.....",
            ".##...#.",
            ".##..##.",
            "#######.",
            "........",
            "........",
            "........",
            "........",
        ],
        "A": [
            "........",
            "........",
            "...#....",
            "..###...",
            ".##.##..",
            "##...##.",
            "##...##.",
            "#######.",
            "##...##.",
            "##...##.",
            "##...##.",
            "##...##.",
            "........",
            "........",
            "........",
            "........",
        ],
    },
}


def rows_of_picture(picture):
    return bytes(int(line.replace("#", "1").replace(".", "0"), 2) for line in picture)


def block_glyphs(height):
    """The block elements, whose shape follows from the cell height alone."""
    split = HALF_BLOCK_SPLIT[height]
    return {
        BLANK: bytes(height),
        FULL_BLOCK: bytes([0xFF] * height),
        LOWER_HALF_BLOCK: bytes([0x00] * split + [0xFF] * (height - split)),
        LEFT_HALF_BLOCK: bytes([0xF0] * height),
        RIGHT_HALF_BLOCK: bytes([0x0F] * height),
        UPPER_HALF_BLOCK: bytes([0xFF] * split + [0x00] * (height - split)),
    }


def known_glyphs(height):
    known = block_glyphs(height)
    for letter, picture in KNOWN_LETTERS[height].items():
        assert len(picture) == height
        known[ord(letter)] = rows_of_picture(picture)
    return known


def glyph(table, height, code):
    return table[code * height : (code + 1) * height]


def find_table(image, height):
    """Offsets of every place in the image where all known glyphs of this height sit."""
    known = known_glyphs(height)
    size = GLYPH_COUNT * height
    # The full block is the rarest shape; look at the others only where it matches.
    full = known[FULL_BLOCK]
    found = []
    start = image.find(full)
    while start != -1:
        offset = start - FULL_BLOCK * height
        if offset >= 0 and offset + size <= len(image):
            table = image[offset : offset + size]
            if all(glyph(table, height, code) == rows for code, rows in known.items()):
                found.append(offset)
        start = image.find(full, start + 1)
    return found


def table_faults(table, height):
    """What is wrong with a table that matched the known glyphs; empty when it is sound."""
    faults = []
    if glyph(table, height, ord(" ")) != bytes(height):
        faults.append("the blank is not empty")
    if glyph(table, height, NO_BREAK_SPACE) != bytes(height):
        faults.append("the no-break space is not empty")
    printable = range(FIRST_PRINTABLE_ASCII, LAST_PRINTABLE_ASCII + 1)
    empty = [code for code in printable if not any(glyph(table, height, code))]
    if empty:
        faults.append(f"printable characters without pixels: {empty}")
    shapes = {glyph(table, height, code) for code in printable}
    if len(shapes) != len(printable):
        faults.append("two printable characters share a shape")
    if glyph(table, height, ord("O")) == glyph(table, height, ord("0")):
        faults.append("O and 0 look the same")
    return faults


def extract(image):
    tables = {}
    for height in CELL_HEIGHTS:
        offsets = find_table(image, height)
        if len(offsets) != 1:
            raise ValueError(f"8x{height}: expected one table, found {len(offsets)} ({offsets})")
        offset = offsets[0]
        table = image[offset : offset + GLYPH_COUNT * height]
        faults = table_faults(table, height)
        if faults:
            raise ValueError(f"8x{height} at byte {offset}: " + "; ".join(faults))
        print(f"8x{height}: table at byte {offset}", file=sys.stderr)
        tables[height] = table
    return tables


def glyph_label(code):
    if FIRST_PRINTABLE_ASCII <= code <= LAST_PRINTABLE_ASCII and chr(code) not in "\\'":
        return f"{code} '{chr(code)}'"
    return str(code)


def table_source(name, table, height):
    # At most eight bytes per line keeps the lines short; the first line names the glyph.
    per_line = 7 if height == 14 else 8
    lines = [f"const uint8_t {name}[256 * {height}] = {{"]
    for code in range(GLYPH_COUNT):
        rows = glyph(table, height, code)
        for first in range(0, height, per_line):
            chunk = ", ".join(f"0x{b:02x}" for b in rows[first : first + per_line]) + ","
            comment = f"  // {glyph_label(code)}" if first == 0 else ""
            lines.append(f"    {chunk}{comment}")
    lines.append("};")
    return "\n".join(lines)


def font_source(tables, bios_name):
    parts = [
        f"// Generated by tools/extract_vga_fonts.py from {bios_name}; do not edit.",
        "// The code page 437 VGA character sets: one byte per glyph row, leftmost pixel in the",
        "// high bit.",
        "",
        '#include "display/font.h"',
        "",
        "// clang-format off",
    ]
    for height in CELL_HEIGHTS:
        parts.append(table_source(f"font8x{height}", tables[height], height))
        parts.append("")
    parts.append("// clang-format on")
    return "\n".join(parts) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bios", default=DEFAULT_BIOS, help="VGA BIOS image to read")
    parser.add_argument("--output", default=str(DEFAULT_OUTPUT), help="C++ file to write")
    parser.add_argument("--check", action="store_true", help="compare with FILE, write nothing")
    args = parser.parse_args()
    bios = pathlib.Path(args.bios)
    if args.check and not bios.exists():
        print(f"extract_vga_fonts: {bios} is not installed", file=sys.stderr)
        return NOT_INSTALLED
    try:
        tables = extract(bios.read_bytes())
    except (OSError, ValueError) as error:
        print(f"extract_vga_fonts: {error}", file=sys.stderr)
        return 1
    source = font_source(tables, bios.name)
    output = pathlib.Path(args.output)
    if args.check:
        same = output.exists() and output.read_text() == source
        print(f"{output} {'matches' if same else 'differs from'} {bios}", file=sys.stderr)
        return 0 if same else 1
    output.write_text(source)
    print(f"wrote {args.output}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
