// Tests of the GIF decoder: a table of hand-built streams, each decoded in
// one piece, one byte per call and in 7-byte pieces with the same calls
// expected every time; LZW details through gif_lzw_reset and gif_lzw_code;
// streams from the test encoder decoded back to their pixels; damaged and
// hostile input; the decoder's life cycle.
#include "gif/gif_decoder.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "debug_counter.h"
#include "gif_recorder.h"
#include "gif_writer.h"

namespace {

// LZW data from (code, width) pairs, in sub-blocks of at most 255 bytes.
std::vector<uint8_t> codes(const std::vector<std::pair<uint32_t, uint32_t>> &list)
{
    gif_bit_writer writer;
    for (const auto &code : list)
        writer.put(code.first, code.second);
    std::vector<uint8_t> out;
    gif_put_sub_blocks(out, writer.finish());
    return out;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An image descriptor at (0, 0) with the given size and packed field.
std::vector<uint8_t> descriptor(uint32_t width, uint32_t height, uint8_t packed)
{
    std::vector<uint8_t> out = {0x2C, 0, 0, 0, 0};
    gif_put16(out, width);
    gif_put16(out, height);
    out.push_back(packed);
    return out;
}

const std::vector<uint8_t> TRAILER = {0x3B};

struct expected_image {
    uint16_t width;
    uint16_t height;
    bool interlaced;
    bool local;
    bool ended;
    std::vector<uint8_t> raster;  // width x height
    std::vector<uint16_t> rows;
    uint64_t pixels;
};

struct decoder_case {
    const char *name;
    std::vector<uint8_t> bytes;
    std::vector<expected_image> images;
    size_t consumed;  // bytes gif_feed takes; SIZE_MAX for all of them
    uint32_t state;   // after the last byte, before gif_finish
};

std::vector<decoder_case> decoder_cases()
{
    std::vector<decoder_case> cases;

    // 2 x 2, no global table, a local table of 4 colours. Minimum code
    // size 2: clear 4, end 5, first free code 6, codes of 3 bits until
    // next_code reaches 8, then 4 bits.
    cases.push_back({"no global table, 4 colours, code size grows at 8",
                     gif_header(2, 2, -1) + descriptor(2, 2, 0x81) + std::vector<uint8_t>(12, 7) +
                         std::vector<uint8_t>{2} +
                         codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}}) + TRAILER,
                     {{2, 2, false, true, true, {0, 1, 2, 3}, {0, 1}, 4}},
                     SIZE_MAX,
                     GIF_DONE});

    // 3 x 1: after code 1, code 6 is next_code itself, not yet in the
    // table: the previous string "1" plus its own first pixel, "1 1".
    cases.push_back({"code equal to next_code",
                     gif_header(3, 1, 1) + descriptor(3, 1, 0x00) + std::vector<uint8_t>{2} +
                         codes({{4, 3}, {1, 3}, {6, 3}, {5, 3}}) + TRAILER,
                     {{3, 1, false, false, true, {1, 1, 1}, {0}, 3}},
                     SIZE_MAX,
                     GIF_DONE});

    // Rows come in interlace order; each row's pixel is its row number.
    {
        std::vector<uint8_t> bytes = gif_header(1, 10, 3);
        gif_image_layout layout;
        layout.width = 1;
        layout.height = 10;
        layout.interlaced = true;
        layout.min_code_size = 4;
        gif_put_image(bytes, layout, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9});
        bytes.push_back(0x3B);
        cases.push_back({"interlaced, height 10",
                         bytes,
                         {{1, 10, true, false, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}, 10}},
                         SIZE_MAX,
                         GIF_DONE});
    }
    {
        std::vector<uint8_t> bytes = gif_header(2, 3, 1);
        gif_image_layout layout;
        layout.width = 2;
        layout.height = 3;
        layout.interlaced = true;
        gif_put_image(bytes, layout, {0, 0, 2, 2, 1, 1});
        bytes.push_back(0x3B);
        cases.push_back({"interlaced, height 3",
                         bytes,
                         {{2, 3, true, false, true, {0, 0, 1, 1, 2, 2}, {0, 2, 1}, 6}},
                         SIZE_MAX,
                         GIF_DONE});
    }

    // Every kind of extension before the image, and stray bytes between
    // blocks, leave the image as it is.
    {
        std::vector<uint8_t> bytes = gif_header(2, 1, 1);
        // Application extension: an 11-byte block and two data sub-blocks.
        bytes = bytes + std::vector<uint8_t>{0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                             3, 1, 0, 0, 2, 0xAA, 0xBB, 0};
        // Comment extension without any sub-block.
        bytes = bytes + std::vector<uint8_t>{0x21, 0xFE, 0};
        // Stray bytes where a block introducer belongs are skipped.
        bytes = bytes + std::vector<uint8_t>{0x00, 0x55, 0x2B};
        // Graphic control: transparent colour 1, which changes no pixel.
        bytes = bytes + std::vector<uint8_t>{0x21, 0xF9, 4, 0x01, 0x10, 0x00, 0x01, 0};
        // Plain text extension and an unknown label, skipped alike.
        bytes = bytes + std::vector<uint8_t>{0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0, 2, 'h', 'i', 0};
        bytes = bytes + std::vector<uint8_t>{0x21, 0x99, 1, 0x3B, 0};
        // A comment after the graphic control, then the image.
        bytes = bytes + std::vector<uint8_t>{0x21, 0xFE, 1, '!', 0};
        bytes = bytes + descriptor(2, 1, 0x00) + std::vector<uint8_t>{2} +
                codes({{4, 3}, {1, 3}, {0, 3}, {5, 3}}) + TRAILER;
        cases.push_back({"extensions and stray bytes are skipped", bytes,
                         {{2, 1, false, false, true, {1, 0}, {0}, 2}}, SIZE_MAX, GIF_DONE});
    }

    // A graphic control whose data runs on in a further sub-block.
    cases.push_back({"graphic control with an extra sub-block",
                     gif_header(1, 1, 0) + std::vector<uint8_t>{0x21, 0xF9, 4, 0, 0, 0, 0, 2, 9, 9, 0} +
                         descriptor(1, 1, 0x00) + std::vector<uint8_t>{2} + codes({{4, 3}, {1, 3}, {5, 3}}) +
                         TRAILER,
                     {{1, 1, false, false, true, {1}, {0}, 1}},
                     SIZE_MAX,
                     GIF_DONE});

    // Bytes after the trailer are not consumed.
    {
        std::vector<uint8_t> bytes = gif_header(1, 1, 0) + descriptor(1, 1, 0x00) + std::vector<uint8_t>{2} +
                                     codes({{4, 3}, {1, 3}, {5, 3}}) + TRAILER;
        size_t trailer_end = bytes.size();
        bytes = bytes + std::vector<uint8_t>{'j', 'u', 'n', 'k', 0x2C};
        cases.push_back({"bytes after the trailer", bytes, {{1, 1, false, false, true, {1}, {0}, 1}}, trailer_end,
                         GIF_DONE});
    }

    // Two images into the same sink, each from (0, 0); the second has its
    // own table.
    {
        std::vector<uint8_t> bytes = gif_header(4, 4, 1);
        gif_image_layout first;
        first.width = 3;
        first.height = 2;
        gif_put_image(bytes, first, {1, 1, 1, 0, 1, 0});
        gif_image_layout second;
        second.width = 2;
        second.height = 2;
        second.local_bits = 2;
        second.min_code_size = 3;
        gif_put_image(bytes, second, {7, 6, 5, 4});
        bytes.push_back(0x3B);
        cases.push_back({"two images, the second with a local table",
                         bytes,
                         {{3, 2, false, false, true, {1, 1, 1, 0, 1, 0}, {0, 1}, 6},
                          {2, 2, false, true, true, {7, 6, 5, 4}, {0, 1}, 4}},
                         SIZE_MAX,
                         GIF_DONE});
    }

    // A file cut short in the middle of the image data: the pixels so far,
    // and no image_end.
    cases.push_back({"cut short",
                     gif_header(4, 1, 1) + descriptor(4, 1, 0x00) + std::vector<uint8_t>{2} +
                         std::vector<uint8_t>{10, 0x0C},  // a 10-byte sub-block of which 1 byte came: clear, 1
                     {{4, 1, false, false, false, {1, 0, 0, 0}, {}, 1}},
                     SIZE_MAX,
                     GIF_IMAGE_DATA});

    // What an encoder writes for a single pixel: clear, 0, end, and then
    // zero bits up to the byte boundary. Those padding bits would read as
    // two more codes 0; the end code stops the image's codes instead.
    cases.push_back({"padding after the end code",
                     gif_header(1, 1, 0) + descriptor(1, 1, 0x00) +
                         std::vector<uint8_t>{2, 2, 0x44, 0x01, 0} + TRAILER,
                     {{1, 1, false, false, true, {0}, {0}, 1}},
                     SIZE_MAX,
                     GIF_DONE});

    // The end code right after the clear code: an image without pixels.
    cases.push_back({"no pixels",
                     gif_header(2, 2, 0) + descriptor(2, 2, 0x00) + std::vector<uint8_t>{2} +
                         codes({{4, 3}, {5, 3}}) + TRAILER,
                     {{2, 2, false, false, true, {0, 0, 0, 0}, {}, 0}},
                     SIZE_MAX,
                     GIF_DONE});

    // A minimum code size the 4096-entry table cannot take: the image is
    // read to its end without a pixel, and the next image decodes.
    for (uint8_t size : {12, 255}) {
        std::vector<uint8_t> bytes = gif_header(2, 1, 1) + descriptor(2, 1, 0x00) + std::vector<uint8_t>{size} +
                                     std::vector<uint8_t>{3, 0xFF, 0xFF, 0xFF, 2, 0x12, 0x34, 0};
        bytes = bytes + descriptor(2, 1, 0x00) + std::vector<uint8_t>{2} + codes({{4, 3}, {1, 3}, {1, 3}, {5, 3}}) +
                TRAILER;
        cases.push_back({size == 12 ? "minimum code size 12" : "minimum code size 255",
                         bytes,
                         {{2, 1, false, false, true, {0, 0}, {}, 0}, {2, 1, false, false, true, {1, 1}, {0}, 2}},
                         SIZE_MAX,
                         GIF_DONE});
    }

    // Damaged data, 4 x 1. Code 7 is above next_code (6) and its entry was
    // never written: one pixel of index 0, no entry added. Being all ones
    // at 3 bits, it also widens the codes that follow to 4 bits.
    cases.push_back({"code above next_code",
                     gif_header(4, 1, 1) + descriptor(4, 1, 0x00) + std::vector<uint8_t>{2} +
                         codes({{4, 3}, {1, 3}, {7, 3}, {1, 4}, {5, 4}}) + TRAILER,
                     {{4, 1, false, false, true, {1, 0, 1, 0}, {}, 3}},
                     SIZE_MAX,
                     GIF_DONE});

    // Damaged data making a chain that loops: the first code is 6, whose
    // entry was never written (one pixel 0); then 6 again is next_code, so
    // its entry becomes (pixel 0, prefix 6): itself. Expanding it stops
    // when the 4096-code stack is full. The image goes on after that: code
    // 1 adds entry 7, next_code reaches 8 and the end code takes 4 bits.
    {
        std::vector<uint8_t> raster(2 * 4096, 0);
        raster[4097] = 1;
        cases.push_back({"chain that loops",
                         gif_header(4096, 2, 1) + descriptor(4096, 2, 0x00) + std::vector<uint8_t>{2} +
                             codes({{4, 3}, {6, 3}, {6, 3}, {1, 3}, {5, 4}}) + TRAILER,
                         {{4096, 2, false, false, true, raster, {0}, 4098}},
                         SIZE_MAX,
                         GIF_DONE});
    }

    // A sub-block whose first 40 codes are clear codes: the codes after
    // them are decoded like any others, whole or in pieces.
    {
        std::vector<std::pair<uint32_t, uint32_t>> list(40, {4, 3});
        list.insert(list.end(), {{1, 3}, {0, 3}, {5, 3}});
        cases.push_back({"many clear codes first",
                         gif_header(2, 1, 1) + descriptor(2, 1, 0x00) + std::vector<uint8_t>{2} + codes(list) +
                             TRAILER,
                         {{2, 1, false, false, true, {1, 0}, {0}, 2}},
                         SIZE_MAX,
                         GIF_DONE});
    }

    // More data than the image holds: the rows past its height are
    // delivered like any other. (next_code reaches 8 after the fourth code.)
    cases.push_back({"data beyond the image",
                     gif_header(2, 1, 1) + descriptor(2, 1, 0x00) + std::vector<uint8_t>{2} +
                         codes({{4, 3}, {1, 3}, {0, 3}, {1, 3}, {1, 4}, {5, 4}}) + TRAILER,
                     {{2, 1, false, false, true, {1, 0}, {0, 1}, 4}},
                     SIZE_MAX,
                     GIF_DONE});
    return cases;
}

void expect_images(const decode_result &result, const decoder_case &c)
{
    EXPECT_EQ(result.recording.calls_outside_image, 0u);
    ASSERT_EQ(result.recording.images.size(), c.images.size());
    for (size_t i = 0; i < c.images.size(); i++) {
        SCOPED_TRACE("image " + std::to_string(i));
        const recorded_image &got = result.recording.images[i];
        const expected_image &want = c.images[i];
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_EQ(got.interlaced, want.interlaced);
        EXPECT_EQ(got.local, want.local);
        EXPECT_EQ(got.ended, want.ended);
        EXPECT_EQ(got.raster, want.raster);
        EXPECT_EQ(got.rows, want.rows);
        EXPECT_EQ(got.pixels, want.pixels);
    }
}

TEST(GifDecoder, TableOfStreamsWholeByteByByteAndInPieces)
{
    for (const decoder_case &c : decoder_cases()) {
        SCOPED_TRACE(c.name);
        size_t consumed = c.consumed == SIZE_MAX ? c.bytes.size() : c.consumed;
        decode_result whole = decode_gif(c.bytes, 0, true);
        EXPECT_EQ(whole.consumed, consumed);
        EXPECT_EQ(whole.state, c.state);
        expect_images(whole, c);
        for (size_t piece : {1, 7}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            decode_result split = decode_gif(c.bytes, piece, true);
            EXPECT_EQ(split.consumed, consumed);
            EXPECT_EQ(split.state, c.state);
            EXPECT_EQ(split.recording.events, whole.recording.events);
        }
    }
}

TEST(GifDecoder, FourColourCodeSizesThroughTheLzwCalls)
{
    test_decoder holder;
    gif_decoder *decoder = holder.decoder.get();
    gif_recording recording;
    gif_begin(decoder, &recorder_sink, &recording);
    decoder->descriptor[4] = 8;  // an image 8 wide for the pixels
    decoder->descriptor[5] = 0;
    decoder->descriptor[6] = 1;
    decoder->descriptor[7] = 0;
    decoder->descriptor[8] = 0;
    recorder_image_begin(decoder);
    decoder->x = 0;
    decoder->y = 0;
    decoder->count = 0;
    decoder->min_code_size = 2;
    gif_lzw_reset(decoder);
    EXPECT_EQ(decoder->clear_code, 4);
    EXPECT_EQ(decoder->end_code, 5);
    EXPECT_EQ(decoder->next_code, 6);
    EXPECT_EQ(decoder->code_size, 3);
    EXPECT_EQ(decoder->prev_code, GIF_NO_CODE);

    gif_lzw_code(decoder, 4);  // a clear code first is ignored
    gif_lzw_code(decoder, 2);  // the first code adds nothing
    EXPECT_EQ(decoder->next_code, 6);
    EXPECT_EQ(decoder->first_code, 2);
    gif_lzw_code(decoder, 3);  // adds 6 = "2 3"
    EXPECT_EQ(decoder->next_code, 7);
    EXPECT_EQ(decoder->code_size, 3);
    gif_lzw_code(decoder, 6);  // adds 7 = "3 2"; next_code reaches 8
    EXPECT_EQ(decoder->next_code, 8);
    EXPECT_EQ(decoder->code_size, 4);
    EXPECT_EQ(decoder->table[6].suffix, 3);
    EXPECT_EQ(decoder->table[6].prefix, 2);
    EXPECT_EQ(decoder->table[7].suffix, 2);
    EXPECT_EQ(decoder->table[7].prefix, 3);
    gif_lzw_code(decoder, 8);  // next_code itself: "2 3" + "2"
    EXPECT_EQ(decoder->next_code, 9);
    EXPECT_EQ(decoder->prev_code, 8);
    EXPECT_EQ(recording.images[0].raster, (std::vector<uint8_t>{2, 3, 2, 3, 2, 3, 2, 0}));
    EXPECT_EQ(recording.images[0].pixels, 7u);

    gif_lzw_code(decoder, 4);  // clear: back to the roots and 3 bits
    EXPECT_EQ(decoder->next_code, 6);
    EXPECT_EQ(decoder->code_size, 3);
    EXPECT_EQ(decoder->count, 0);
    EXPECT_EQ(decoder->prev_code, GIF_NO_CODE);
}

// Streams from the test encoder decode back to their pixels: sizes, colour
// counts, interlacing, sub-block sizes, and both ways of going on once the
// table is full (a clear code, or codes with the table frozen).
TEST(GifDecoder, EncodedImagesDecodeToTheirPixels)
{
    struct shape {
        uint32_t width, height, min_code_size, colours;
        bool interlaced;
        size_t block;
        gif_table_full when_full;
    };
    const shape shapes[] = {
        {1, 1, 2, 2, false, 255, gif_table_full::clear},
        {7, 3, 2, 4, true, 1, gif_table_full::clear},
        {33, 17, 3, 8, false, 5, gif_table_full::clear},
        {64, 64, 8, 256, false, 255, gif_table_full::clear},
        {128, 100, 8, 256, false, 255, gif_table_full::freeze},
        {300, 200, 2, 2, true, 255, gif_table_full::freeze},
        {300, 200, 2, 3, false, 17, gif_table_full::clear},
        {97, 61, 5, 32, true, 255, gif_table_full::freeze},
    };
    for (const shape &s : shapes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " min " +
                     std::to_string(s.min_code_size) + (s.when_full == gif_table_full::freeze ? " frozen" : ""));
        std::vector<uint8_t> pixels = gif_noise((size_t)s.width * s.height, s.colours, s.width);
        // Runs of one colour now and then give long strings and codes equal
        // to next_code.
        for (size_t i = 0; i + 40 < pixels.size(); i += 97)
            for (size_t j = 0; j < 40; j++)
                pixels[i + j] = pixels[i];
        gif_image_layout layout;
        layout.width = s.width;
        layout.height = s.height;
        layout.interlaced = s.interlaced;
        layout.min_code_size = s.min_code_size;
        layout.block = s.block;
        layout.when_full = s.when_full;
        std::vector<uint8_t> bytes = gif_header(s.width, s.height, 7);
        gif_put_image(bytes, layout, pixels);
        bytes.push_back(0x3B);

        for (size_t piece : {0, 1, 13}) {
            decode_result result = decode_gif(bytes, piece);
            EXPECT_EQ(result.consumed, bytes.size());
            ASSERT_EQ(result.recording.images.size(), 1u);
            const recorded_image &image = result.recording.images[0];
            EXPECT_TRUE(image.ended);
            EXPECT_EQ(image.pixels, pixels.size());
            EXPECT_EQ(image.rows.size(), s.height);
            // Pixels were given in delivery order; put them in row order.
            std::vector<uint8_t> rows_in_order(pixels.size());
            for (size_t r = 0; r < image.rows.size(); r++)
                std::copy(pixels.begin() + r * s.width, pixels.begin() + (r + 1) * s.width,
                          rows_in_order.begin() + (size_t)image.rows[r] * s.width);
            EXPECT_EQ(image.raster, rows_in_order) << "pieces of " << piece;
        }
    }
}

// With the table frozen, the end of the image sees next_code at 4096.
TEST(GifDecoder, FrozenTableStaysFull)
{
    std::vector<uint8_t> pixels = gif_noise(100 * 100, 256, 3);
    gif_image_layout layout;
    layout.width = 100;
    layout.height = 100;
    layout.min_code_size = 8;
    layout.when_full = gif_table_full::freeze;
    std::vector<uint8_t> bytes = gif_header(100, 100, 7);
    gif_put_image(bytes, layout, pixels);

    struct seen {
        uint16_t next_code = 0;
        uint8_t code_size = 0;
    } at_end;
    static const gif_pixel_sink sink = {
        .image_begin = [](gif_decoder *) {},
        .image_end =
            [](gif_decoder *decoder) {
                seen *s = static_cast<seen *>(decoder->sink_data);
                s->next_code = decoder->next_code;
                s->code_size = decoder->code_size;
            },
        .row_done = [](gif_decoder *, uint16_t) {},
        .pixel = [](gif_decoder *, uint16_t, uint16_t, uint8_t) {},
        .pixel_run = nullptr,
    };
    test_decoder holder;
    gif_begin(holder.decoder.get(), &sink, &at_end);
    EXPECT_EQ(gif_feed(holder.decoder.get(), bytes.data(), (uint32_t)bytes.size()), bytes.size());
    EXPECT_EQ(at_end.next_code, GIF_MAX_CODES);
    EXPECT_EQ(at_end.code_size, 12);
}

TEST(GifDecoder, ColourTablesHoldEachByteInBothHalves)
{
    std::vector<uint8_t> bytes = gif_header(1, 1, 1) + descriptor(1, 1, 0x81) +
                                 std::vector<uint8_t>{0x12, 0x34, 0x56, 0xFF, 0x00, 0x80, 0, 0, 0, 0, 0, 0} +
                                 std::vector<uint8_t>{2} + codes({{4, 3}, {1, 3}, {5, 3}}) + TRAILER;
    for (size_t piece : {0, 1, 2}) {
        test_decoder holder;
        gif_decoder *decoder = holder.decoder.get();
        gif_recording recording;
        gif_begin(decoder, &recorder_sink, &recording);
        for (size_t at = 0; at < bytes.size(); at += piece ? piece : bytes.size())
            gif_feed(decoder, bytes.data() + at, (uint32_t)std::min(piece ? piece : bytes.size(), bytes.size() - at));
        // The header's table is (i, 255 - i, i / 2).
        EXPECT_EQ(decoder->global_colours[3].red, 3 * 257);
        EXPECT_EQ(decoder->global_colours[3].green, 252 * 257);
        EXPECT_EQ(decoder->global_colours[3].blue, 1 * 257);
        EXPECT_EQ(decoder->local_colours[0].red, 0x1212);
        EXPECT_EQ(decoder->local_colours[0].green, 0x3434);
        EXPECT_EQ(decoder->local_colours[0].blue, 0x5656);
        EXPECT_EQ(decoder->local_colours[1].red, 0xFFFF);
        EXPECT_EQ(decoder->local_colours[1].green, 0x0000);
        EXPECT_EQ(decoder->local_colours[1].blue, 0x8080);
        ASSERT_EQ(recording.images.size(), 1u);
        EXPECT_TRUE(recording.images[0].local);
    }
}

// The record is not cleared by its users; whatever it held before must not
// show in what a stream, damaged or not, decodes to.
TEST(GifDecoder, GarbageInTheRecordDoesNotShow)
{
    for (const decoder_case &c : decoder_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint64_t> events[2];
        for (int fill = 0; fill < 2; fill++) {
            std::unique_ptr<gif_decoder> decoder(new gif_decoder);
            memset(decoder.get(), fill ? 0xFF : 0x00, sizeof(gif_decoder));
            gif_recording recording;
            recording.keep_events = true;
            gif_begin(decoder.get(), &recorder_sink, &recording);
            gif_feed(decoder.get(), c.bytes.data(), (uint32_t)c.bytes.size());
            events[fill] = recording.events;
        }
        EXPECT_EQ(events[0], events[1]);
    }
}

// A header may claim any size up to 65535 x 65535; the decoder allocates
// nothing for it and does only what the data asks. A width of 0 ends a row
// only when the 16-bit column wraps.
TEST(GifDecoder, HugeAndEmptySizesCostOnlyWhatTheDataAsks)
{
    gif_image_layout layout;
    layout.width = 65535;
    layout.height = 65535;
    layout.min_code_size = 8;
    std::vector<uint8_t> bytes = gif_header(65535, 65535, 7);
    gif_put_image(bytes, layout, gif_noise(70000, 256, 9));
    bytes.push_back(0x3B);
    decode_result huge = decode_gif(bytes);
    EXPECT_EQ(huge.consumed, bytes.size());
    ASSERT_EQ(huge.recording.images.size(), 1u);
    EXPECT_EQ(huge.recording.images[0].pixels, 70000u);
    EXPECT_EQ(huge.recording.images[0].rows, (std::vector<uint16_t>{0}));
    EXPECT_TRUE(huge.recording.images[0].ended);

    layout.width = 0;
    layout.height = 3;
    bytes = gif_header(0, 3, 7);
    gif_put_image(bytes, layout, gif_noise(70000, 256, 9));
    decode_result empty = decode_gif(bytes);
    ASSERT_EQ(empty.recording.images.size(), 1u);
    EXPECT_EQ(empty.recording.images[0].pixels, 70000u);
    EXPECT_EQ(empty.recording.images[0].rows, (std::vector<uint16_t>{0}));
    EXPECT_EQ(empty.recording.images[0].outside, 70000u);
}

TEST(GifDecoder, FinishedDecoderConsumesNothing)
{
    std::vector<uint8_t> bytes = gif_header(1, 1, 0) + descriptor(1, 1, 0x00) + std::vector<uint8_t>{2} +
                                 codes({{4, 3}, {1, 3}, {5, 3}}) + TRAILER;
    test_decoder holder;
    gif_decoder *decoder = holder.decoder.get();
    gif_recording recording;
    gif_begin(decoder, &recorder_sink, &recording);
    EXPECT_EQ(gif_feed(decoder, bytes.data(), 20), 20u);
    gif_finish(decoder);
    EXPECT_EQ(decoder->state, (uint32_t)GIF_DONE);
    EXPECT_EQ(gif_feed(decoder, bytes.data() + 20, (uint32_t)bytes.size() - 20), 0u);
    EXPECT_TRUE(recording.images.empty());

    // After the trailer, too; and a new gif_begin starts over.
    gif_begin(decoder, &recorder_sink, &recording);
    EXPECT_EQ(gif_feed(decoder, bytes.data(), (uint32_t)bytes.size()), bytes.size());
    EXPECT_EQ(gif_feed(decoder, bytes.data(), (uint32_t)bytes.size()), 0u);
    ASSERT_EQ(recording.images.size(), 1u);
    EXPECT_TRUE(recording.images[0].ended);
}

// A sink may finish the decoder, for instance once it has the first image:
// nothing after the piece of image data in hand is decoded.
TEST(GifDecoder, SinkThatFinishesStopsTheDecode)
{
    std::vector<uint8_t> bytes = gif_header(2, 1, 1);
    gif_image_layout layout;
    layout.width = 2;
    gif_put_image(bytes, layout, {1, 0});
    gif_put_image(bytes, layout, {0, 1});
    bytes.push_back(0x3B);
    static const gif_pixel_sink sink = {
        .image_begin = recorder_image_begin,
        .image_end =
            [](gif_decoder *decoder) {
                recorder_image_end(decoder);
                gif_finish(decoder);
            },
        .row_done = recorder_row_done,
        .pixel = recorder_pixel,
        .pixel_run = nullptr,
    };
    test_decoder holder;
    gif_recording recording;
    gif_begin(holder.decoder.get(), &sink, &recording);
    uint32_t consumed = gif_feed(holder.decoder.get(), bytes.data(), (uint32_t)bytes.size());
    EXPECT_LT(consumed, bytes.size());
    ASSERT_EQ(recording.images.size(), 1u);
    EXPECT_EQ(recording.images[0].raster, (std::vector<uint8_t>{1, 0}));
}

// A state outside 1 to 12 is a programming error: reported, and the bytes
// have no effect.
TEST(GifDecoder, UnknownStateIsReportedAndChangesNothing)
{
    test_decoder holder;
    gif_decoder *decoder = holder.decoder.get();
    gif_recording recording;
    gif_begin(decoder, &recorder_sink, &recording);
    for (uint32_t state : {0u, 13u}) {
        decoder->state = state;
        const uint8_t bytes[] = {0x2C, 0x21, 0x3B};
        debug_break_counter breaks;
        EXPECT_EQ(gif_feed(decoder, bytes, sizeof bytes), sizeof bytes);
        EXPECT_EQ(breaks.reports(), 3u);
        EXPECT_EQ(decoder->state, state);
    }
    EXPECT_TRUE(recording.images.empty());
}

}  // namespace
