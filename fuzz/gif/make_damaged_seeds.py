#!/usr/bin/env python3
"""Writes damaged GIFs into corpus/, made from the valid seeds there (run
make_seeds.sh first; the results are kept in the repository like the valid
seeds). Each kind of damage starts the fuzzer where decoders tend to go
wrong: files cut short at many offsets, sub-block lengths that overrun the
data or stop short of it, minimum code sizes from 0 to 255, damaged headers
and descriptors, runs of clear codes, and flipped bits in the image data.
The same seeds give the same files."""

import os
import random
import sys

TRAILER = 0x3B


def image_data_blocks(data):
    """Offsets of the image descriptor, of the minimum code size byte and
    of every image data sub-block length byte, image by image, for a
    well-formed file."""
    images = []
    at = 13
    if data[10] & 0x80:
        at += 3 * (2 << (data[10] & 7))
    while at < len(data):
        introducer = data[at]
        if introducer == 0x21:
            at += 2
            while at < len(data) and data[at] != 0:
                at += 1 + data[at]
            at += 1
        elif introducer == 0x2C:
            descriptor_at = at
            packed = data[at + 9]
            at += 10
            if packed & 0x80:
                at += 3 * (2 << (packed & 7))
            code_size_at = at
            at += 1
            lengths = []
            while at < len(data) and data[at] != 0:
                lengths.append(at)
                at += 1 + data[at]
            at += 1
            images.append((descriptor_at, code_size_at, lengths))
        else:
            break
    return images


def cut_offsets(length):
    """Offsets spread over the file, the header and its first blocks
    included."""
    offsets = {1, 6, 10, 13, 14, length // 3, length // 2, length - 2, length - 1}
    return sorted(o for o in offsets if 0 < o < length)


def damaged(data, rng):
    images = image_data_blocks(data)
    out = {}
    for offset in cut_offsets(len(data)):
        out[f"cut{offset}"] = data[:offset]
    if not images:
        return out
    descriptor_at, code_size_at, lengths = images[0]
    if lengths:
        first = lengths[0]
        # A length running past the data: the next blocks are read as data.
        over = bytearray(data)
        over[first] = 255
        out["overrun"] = over
        # A length short of the data: the rest is read as blocks.
        short = bytearray(data)
        short[first] = max(1, data[first] // 2)
        out["short"] = short
        # Flipped bits in the data.
        flipped = bytearray(data)
        for _ in range(4):
            at = first + 1 + rng.randrange(data[first])
            flipped[at] ^= 1 << rng.randrange(8)
        out["flipped"] = flipped
    for size in (0, 1, 11, 12, 255):
        bad = bytearray(data)
        bad[code_size_at] = size
        out[f"codesize{size}"] = bad
    # Header: a global table flag and size that disagree with the file, a
    # logical screen of zero size.
    header = bytearray(data)
    header[10] ^= 0x80
    out["globalflag"] = header
    header = bytearray(data)
    header[10] = (header[10] & ~7) | (~header[10] & 7)
    out["globalsize"] = header
    # Descriptor: width 0, a huge height, interlaced and local flags flipped.
    for label, offset, value in (("width0", 5, 0), ("height65535", 7, 0xFF)):
        bad = bytearray(data)
        bad[descriptor_at + offset] = value
        bad[descriptor_at + offset + 1] = value
        out[label] = bad
    bad = bytearray(data)
    bad[descriptor_at + 9] ^= 0xC0
    out["packed"] = bad
    return out


def clear_code_runs():
    """Images whose first sub-block starts with many clear codes, then a
    few pixels; one more with clear codes across two sub-blocks."""
    out = {}
    header = b"GIF89a" + bytes([4, 0, 1, 0, 0x81, 0, 0]) + bytes(range(12))
    descriptor = bytes([0x2C, 0, 0, 0, 0, 4, 0, 1, 0, 0])
    for clears in (31, 32, 33, 64, 200):
        bits = 0
        count = 0
        # After 1, 2 and 3 next_code reaches 8 and the codes take 4 bits.
        for code, width in [(4, 3)] * clears + [(1, 3), (2, 3), (3, 3), (0, 4), (5, 4)]:
            bits |= code << count
            count += width
        data = bits.to_bytes((count + 7) // 8, "little")
        blocks = b""
        for at in range(0, len(data), 255):
            piece = data[at:at + 255]
            blocks += bytes([len(piece)]) + piece
        out[f"clears{clears}"] = header + descriptor + bytes([2]) + blocks + bytes([0, TRAILER])
    return out


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    sources = sys.argv[1:] or ["interlaced.gif", "frames.gif", "noise256.gif", "wide.gif"]
    rng = random.Random(16)
    written = {}
    for source in sources:
        with open(os.path.join(folder, source), "rb") as file:
            data = bytes(file.read())
        stem = os.path.splitext(source)[0]
        for label, bytes_out in damaged(data, rng).items():
            written[f"damaged-{stem}-{label}.gif"] = bytes(bytes_out)
    for label, bytes_out in clear_code_runs().items():
        written[f"damaged-{label}.gif"] = bytes_out
    for name, bytes_out in written.items():
        with open(os.path.join(folder, name), "wb") as file:
            file.write(bytes_out)
    print(f"{len(written)} damaged seeds written to {folder}")


if __name__ == "__main__":
    main()
