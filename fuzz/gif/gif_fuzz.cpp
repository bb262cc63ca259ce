// libFuzzer target for the GIF decoder. The input is a GIF stream; its last
// byte also chooses how it is cut into pieces (sizes from a small generator
// seeded by that byte, from single bytes up to 4 KB). The input is decoded
// in one piece and in those pieces, each time into a decoder record filled
// with different garbage, the second time into a sink that takes pixels in
// runs; the two decodes must make the same sink calls (a run counting as
// the pixel calls it stands for) and consume the same bytes, every pixel
// must belong to an image and no run may reach past its row.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "gif/gif_decoder.h"

namespace {

struct fuzz_sink_data {
    uint64_t hash = 14695981039346656037ull;
    uint64_t calls = 0;
    bool in_image = false;
};

void mix(fuzz_sink_data *data, uint64_t value)
{
    data->hash = (data->hash ^ value) * 1099511628211ull;
    data->calls++;
}

fuzz_sink_data *data_of(gif_decoder *decoder)
{
    return static_cast<fuzz_sink_data *>(decoder->sink_data);
}

void fuzz_image_begin(gif_decoder *decoder)
{
    data_of(decoder)->in_image = true;
    mix(data_of(decoder), 1ull << 60 | (uint64_t)gif_image_width(decoder) << 16 | gif_image_height(decoder));
}

void fuzz_image_end(gif_decoder *decoder)
{
    if (!data_of(decoder)->in_image)
        __builtin_trap();
    data_of(decoder)->in_image = false;
    mix(data_of(decoder), 2ull << 60);
}

void fuzz_row_done(gif_decoder *decoder, uint16_t row)
{
    if (!data_of(decoder)->in_image)
        __builtin_trap();
    mix(data_of(decoder), 3ull << 60 | row);
}

void fuzz_pixel(gif_decoder *decoder, uint16_t x, uint16_t y, uint8_t index)
{
    if (!data_of(decoder)->in_image)
        __builtin_trap();
    mix(data_of(decoder), 4ull << 60 | (uint64_t)x << 24 | (uint64_t)y << 8 | index);
}

void fuzz_pixel_run(gif_decoder *decoder, uint16_t x, uint16_t y, const uint8_t *indexes, uint32_t count)
{
    uint32_t row_length = gif_image_width(decoder) ? gif_image_width(decoder) : 0x10000;
    if (count == 0 || x + count > row_length)
        __builtin_trap();
    for (uint32_t i = 0; i < count; i++)
        fuzz_pixel(decoder, (uint16_t)(x + i), y, indexes[i]);
}

const gif_pixel_sink fuzz_sink = {
    .image_begin = fuzz_image_begin,
    .image_end = fuzz_image_end,
    .row_done = fuzz_row_done,
    .pixel = fuzz_pixel,
    .pixel_run = nullptr,
};

const gif_pixel_sink fuzz_run_sink = {
    .image_begin = fuzz_image_begin,
    .image_end = fuzz_image_end,
    .row_done = fuzz_row_done,
    .pixel = fuzz_pixel,
    .pixel_run = fuzz_pixel_run,
};

// Decodes into a fresh record filled with `fill`; piece sizes come from
// `seed` (0: the whole input at once).
uint32_t decode(const uint8_t *data, size_t size, uint8_t fill, uint32_t seed, const gif_pixel_sink *sink,
                fuzz_sink_data &sink_data)
{
    gif_decoder *decoder = static_cast<gif_decoder *>(malloc(sizeof(gif_decoder)));
    memset(decoder, fill, sizeof(gif_decoder));
    gif_begin(decoder, sink, &sink_data);
    static const uint32_t limits[8] = {1, 2, 3, 7, 16, 64, 256, 4096};
    uint32_t limit = limits[seed & 7];
    uint32_t state = seed * 2654435761u + 1;
    uint32_t consumed = 0;
    size_t at = 0;
    while (at < size) {
        size_t piece = size - at;
        if (seed != 0) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            size_t choice = 1 + state % limit;
            if (choice < piece)
                piece = choice;
        }
        uint32_t taken = gif_feed(decoder, data + at, (uint32_t)piece);
        if (taken > piece)
            __builtin_trap();
        consumed += taken;
        if (taken < piece)
            break;
        at += piece;
    }
    gif_finish(decoder);
    if (gif_feed(decoder, data, (uint32_t)size) != 0)
        __builtin_trap();
    free(decoder);
    return consumed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    uint32_t seed = data[size - 1] | 0x100;
    fuzz_sink_data whole;
    fuzz_sink_data pieces;
    uint32_t whole_consumed = decode(data, size, 0x00, 0, &fuzz_sink, whole);
    uint32_t pieces_consumed = decode(data, size, 0xA5, seed, &fuzz_run_sink, pieces);
    if (whole_consumed != pieces_consumed || whole.hash != pieces.hash || whole.calls != pieces.calls)
        __builtin_trap();
    return 0;
}
