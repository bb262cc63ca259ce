#!/usr/bin/env python3
"""Writes the sprite sheet GIF from its text description.

    make_sprites.py [--check] [DESCRIPTION [GIF]]

DESCRIPTION (default sprites.txt beside this script) names a palette of up to
256 colours, one character each, the sheet's size, the colour of every pixel
no cell sets, and then cells of 16 x 16 pixels drawn one character per pixel.
The GIF (default sprites.gif beside it) is a GIF89a file with one image and a
global colour table. With --check nothing is written: the exit status is 1
when the GIF on disk differs from what the description gives.
"""
import os
import sys

CELL = 16


def fail(where, message):
    sys.exit(f"{where}: {message}")


def read_description(path):
    palette = {}  # character -> (index, rgb)
    width = height = None
    fill = None
    cells = []    # (x, y, name, rows)
    with open(path, encoding="ascii") as source:
        lines = source.read().split("\n")
    number = 0
    while number < len(lines):
        line = lines[number]
        number += 1
        where = f"{path}:{number}"
        if not line.strip() or line.startswith(";"):
            continue
        word, _, rest = line.partition(" ")
        if word == "colour":
            if len(rest) < 8 or rest[1] != " ":
                fail(where, "expected 'colour C RRGGBB description'")
            char, rgb = rest[0], rest[2:8]
            if char in palette:
                fail(where, f"'{char}' is defined twice")
            palette[char] = (len(palette), bytes.fromhex(rgb))
        elif word == "size":
            width, height = (int(value) for value in rest.split())
            if width % CELL or height % CELL:
                fail(where, f"the sheet must be whole {CELL} x {CELL} cells")
        elif word == "fill":
            fill = rest.strip()
        elif word == "cell":
            x, y, name = rest.split(" ", 2)
            rows = lines[number:number + CELL]
            for offset, row in enumerate(rows):
                if len(row) != CELL or any(char not in palette for char in row):
                    fail(f"{path}:{number + offset + 1}",
                         f"a cell row is {CELL} characters of the palette")
            if len(rows) != CELL:
                fail(where, f"a cell has {CELL} rows")
            cells.append((int(x), int(y), name, rows))
            number += CELL
        else:
            fail(where, f"unknown line '{word}'")
    if width is None or fill not in palette or not 2 <= len(palette) <= 256:
        fail(path, "needs 'size', a 'fill' colour of the palette and 2 to 256 colours")
    return palette, width, height, fill, cells


def render(palette, width, height, fill, cells):
    indexes = [[palette[fill][0]] * width for _ in range(height)]
    taken = set()
    for x, y, name, rows in cells:
        if x % CELL or y % CELL or not (0 <= x < width and 0 <= y < height):
            fail(name, f"cell ({x}, {y}) is not on the {CELL}-pixel grid of the sheet")
        if (x, y) in taken:
            fail(name, f"cell ({x}, {y}) is drawn twice")
        taken.add((x, y))
        for row_number, row in enumerate(rows):
            for column, char in enumerate(row):
                indexes[y + row_number][x + column] = palette[char][0]
    return indexes


def lzw_codes(pixels, min_code_size):
    """The image's LZW codes with the width each is written at."""
    clear = 1 << min_code_size
    end = clear + 1

    def fresh_table():
        return {(index,): index for index in range(clear)}, clear + 2, min_code_size + 1

    table, next_code, code_size = fresh_table()
    yield clear, code_size
    string = ()
    for pixel in pixels:
        longer = string + (pixel,)
        if longer in table:
            string = longer
            continue
        yield table[string], code_size
        # The reader adds this entry one code later than the writer, so it
        # widens its codes only once the entry before this one is in use.
        table[longer] = next_code
        next_code += 1
        if next_code - 1 == 1 << code_size and code_size < 12:
            code_size += 1
        if next_code == 4096:
            yield clear, code_size
            table, next_code, code_size = fresh_table()
        string = (pixel,)
    if string:
        yield table[string], code_size
    yield end, code_size


def lzw_bytes(pixels, min_code_size):
    out = bytearray()
    buffer = bits = 0
    for code, size in lzw_codes(pixels, min_code_size):
        buffer |= code << bits
        bits += size
        while bits >= 8:
            out.append(buffer & 0xFF)
            buffer >>= 8
            bits -= 8
    if bits:
        out.append(buffer & 0xFF)
    return bytes(out)


def encode_gif(palette, indexes):
    height, width = len(indexes), len(indexes[0])
    table_bits = max(1, (len(palette) - 1).bit_length())  # 2 ** table_bits entries
    colours = bytearray(3 << table_bits)
    for index, rgb in palette.values():
        colours[3 * index:3 * index + 3] = rgb
    min_code_size = max(2, table_bits)
    data = lzw_bytes([index for row in indexes for index in row], min_code_size)
    out = bytearray(b"GIF89a")
    out += width.to_bytes(2, "little") + height.to_bytes(2, "little")
    out += bytes([0x80 | (table_bits - 1) << 4 | (table_bits - 1), 0, 0])
    out += colours
    out += b"\x2c" + bytes(4) + width.to_bytes(2, "little") + height.to_bytes(2, "little") + b"\x00"
    out.append(min_code_size)
    for start in range(0, len(data), 255):
        piece = data[start:start + 255]
        out.append(len(piece))
        out += piece
    out += b"\x00\x3b"
    return bytes(out)


def main(arguments):
    check = "--check" in arguments
    paths = [argument for argument in arguments if argument != "--check"]
    here = os.path.dirname(os.path.abspath(__file__))
    description = paths[0] if paths else os.path.join(here, "sprites.txt")
    target = paths[1] if len(paths) > 1 else os.path.join(here, "sprites.gif")
    palette, width, height, fill, cells = read_description(description)
    gif = encode_gif(palette, render(palette, width, height, fill, cells))
    if check:
        with open(target, "rb") as existing:
            if existing.read() != gif:
                sys.exit(f"{target} is out of date: run {sys.argv[0]}")
        return
    with open(target, "wb") as out:
        out.write(gif)


if __name__ == "__main__":
    main(sys.argv[1:])
