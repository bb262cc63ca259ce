// Builds GIF streams for tests: an LZW encoder whose code widths follow the
// decoding rule (a code is as wide as the decoder's table then needs), with
// a choice of what to do when the table fills, and helpers that lay out
// headers, colour tables, extensions and images with data sub-blocks of a
// chosen size.
#pragma once

#include <stdint.h>

#include <map>
#include <utility>
#include <vector>

// Packs codes of given widths, least significant bit first.
struct gif_bit_writer {
    std::vector<uint8_t> bytes;
    uint32_t pending = 0;
    uint32_t pending_bits = 0;

    void put(uint32_t code, uint32_t width)
    {
        pending |= code << pending_bits;
        pending_bits += width;
        while (pending_bits >= 8) {
            bytes.push_back((uint8_t)pending);
            pending >>= 8;
            pending_bits -= 8;
        }
    }

    std::vector<uint8_t> finish()
    {
        if (pending_bits > 0)
            bytes.push_back((uint8_t)pending);
        pending = 0;
        pending_bits = 0;
        return bytes;
    }
};

enum class gif_table_full {
    clear,   // send a clear code when the table is full
    freeze,  // go on with the full table and never clear
};

// LZW-encodes colour indexes (each below 2 to the power min_code_size, which
// is at least 2) into the bytes of an image's data, without sub-blocks.
inline std::vector<uint8_t> gif_lzw_encode(const std::vector<uint8_t> &indexes, uint32_t min_code_size,
                                           gif_table_full when_full = gif_table_full::clear)
{
    const uint32_t clear = 1u << min_code_size;
    gif_bit_writer writer;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> strings;
    uint32_t next = clear + 2;          // the encoder's next free code
    uint32_t decoder_next = clear + 2;  // the decoder's, one code behind
    uint32_t width = min_code_size + 1;
    bool first_code = true;

    auto reset = [&]() {
        strings.clear();
        next = clear + 2;
        decoder_next = clear + 2;
        width = min_code_size + 1;
        first_code = true;
    };
    auto emit = [&](uint32_t code) {
        writer.put(code, width);
        if (first_code) {
            first_code = false;
            return;
        }
        if (decoder_next < 4096)
            decoder_next++;
        if (decoder_next >= (1u << width) && width < 12)
            width++;
    };

    writer.put(clear, width);
    if (!indexes.empty()) {
        uint32_t string = indexes[0];
        for (size_t i = 1; i < indexes.size(); i++) {
            auto found = strings.find({string, indexes[i]});
            if (found != strings.end()) {
                string = found->second;
                continue;
            }
            emit(string);
            if (next < 4096) {
                strings[{string, indexes[i]}] = next++;
            } else if (when_full == gif_table_full::clear) {
                writer.put(clear, width);
                reset();
            }
            string = indexes[i];
        }
        emit(string);
    }
    writer.put(clear + 1, width);
    return writer.finish();
}

// Appends data as sub-blocks of at most `block` bytes and the terminator.
inline void gif_put_sub_blocks(std::vector<uint8_t> &out, const std::vector<uint8_t> &data, size_t block = 255)
{
    for (size_t at = 0; at < data.size(); at += block) {
        size_t size = data.size() - at < block ? data.size() - at : block;
        out.push_back((uint8_t)size);
        out.insert(out.end(), data.begin() + at, data.begin() + at + size);
    }
    out.push_back(0);
}

inline void gif_put16(std::vector<uint8_t> &out, uint32_t value)
{
    out.push_back((uint8_t)value);
    out.push_back((uint8_t)(value >> 8));
}

// A colour table of 2 << size_bits entries: entry i is (i, 255 - i, i / 2).
inline void gif_put_colour_table(std::vector<uint8_t> &out, uint32_t size_bits)
{
    for (uint32_t i = 0; i < (2u << size_bits); i++) {
        out.push_back((uint8_t)i);
        out.push_back((uint8_t)(255 - i));
        out.push_back((uint8_t)(i / 2));
    }
}

// "GIF89a", the logical screen and, when global_bits >= 0, a global colour
// table of 2 << global_bits entries.
inline std::vector<uint8_t> gif_header(uint32_t width, uint32_t height, int global_bits)
{
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    gif_put16(out, width);
    gif_put16(out, height);
    out.push_back(global_bits >= 0 ? (uint8_t)(0x80 | 0x70 | global_bits) : 0x00);
    out.push_back(0);  // background colour
    out.push_back(0);  // aspect ratio
    if (global_bits >= 0)
        gif_put_colour_table(out, (uint32_t)global_bits);
    return out;
}

struct gif_image_layout {
    uint32_t width = 1;
    uint32_t height = 1;
    bool interlaced = false;
    int local_bits = -1;  // >= 0: a local table of 2 << local_bits entries
    uint32_t min_code_size = 2;
    size_t block = 255;   // data sub-block size
    gif_table_full when_full = gif_table_full::clear;
};

// An image descriptor, its local table and its data, encoded from indexes
// given in delivery order (row by row as the rows come, so interlaced
// images take their rows in interlace order).
inline void gif_put_image(std::vector<uint8_t> &out, const gif_image_layout &layout, const std::vector<uint8_t> &indexes)
{
    out.push_back(0x2C);
    gif_put16(out, 0);
    gif_put16(out, 0);
    gif_put16(out, layout.width);
    gif_put16(out, layout.height);
    uint8_t packed = layout.interlaced ? 0x40 : 0x00;
    if (layout.local_bits >= 0)
        packed |= (uint8_t)(0x80 | layout.local_bits);
    out.push_back(packed);
    if (layout.local_bits >= 0)
        gif_put_colour_table(out, (uint32_t)layout.local_bits);
    out.push_back((uint8_t)layout.min_code_size);
    gif_put_sub_blocks(out, gif_lzw_encode(indexes, layout.min_code_size, layout.when_full), layout.block);
}

// Deterministic pseudo-random indexes below `colours`.
inline std::vector<uint8_t> gif_noise(size_t count, uint32_t colours, uint32_t seed)
{
    std::vector<uint8_t> out(count);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; i++) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out[i] = (uint8_t)(state % colours);
    }
    return out;
}
