// A pixel sink for tests that keeps, per image, what the decoder delivered:
// the descriptor's size and flags, the W x H index raster, the order of the
// rows reported and the counts of pixel calls, including those outside the
// image; on request also every call in order. The same sink with the
// pixel_run slot records each run as the pixel calls it stands for, and
// counts runs that reach past their row. Also the helpers that feed a
// decoder whole or in pieces.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "gif/gif_decoder.h"

struct recorded_image {
    uint16_t width = 0;
    uint16_t height = 0;
    bool interlaced = false;
    bool local = false;
    bool ended = false;       // image_end was called
    uint64_t pixels = 0;      // pixel calls
    uint64_t outside = 0;     // pixel calls outside width x height
    std::vector<uint8_t> raster;  // width x height, 0 where no pixel came
    std::vector<uint16_t> rows;   // row_done arguments in order
    std::vector<gif_colour> colours;  // the table the image's indexes refer to
};

// One sink call: kind, then x and y or the row, then the index.
enum : uint64_t { EVENT_BEGIN = 1, EVENT_END = 2, EVENT_ROW = 3, EVENT_PIXEL = 4 };

inline uint64_t gif_event(uint64_t kind, uint32_t a = 0, uint32_t b = 0, uint32_t index = 0)
{
    return kind << 56 | (uint64_t)a << 32 | (uint64_t)b << 8 | index;
}

struct gif_recording {
    std::vector<recorded_image> images;
    uint64_t calls_outside_image = 0;  // row or pixel calls with no image begun
    uint64_t runs_past_row = 0;        // pixel_run calls that reach past their row's end
    bool keep_events = false;
    std::vector<uint64_t> events;
};

inline gif_recording &recording_of(gif_decoder *decoder)
{
    return *static_cast<gif_recording *>(decoder->sink_data);
}

inline void recorder_image_begin(gif_decoder *decoder)
{
    recorded_image image;
    image.width = gif_image_width(decoder);
    image.height = gif_image_height(decoder);
    image.interlaced = (decoder->descriptor[8] & GIF_FLAG_INTERLACED) != 0;
    image.local = (decoder->descriptor[8] & GIF_FLAG_COLOUR_TABLE) != 0;
    // Small enough for every test image; larger ones keep no raster.
    if ((uint64_t)image.width * image.height <= 4096u * 4096u)
        image.raster.assign((size_t)image.width * image.height, 0);
    gif_recording &recording = recording_of(decoder);
    if (recording.keep_events)
        recording.events.push_back(gif_event(EVENT_BEGIN, image.width, image.height));
    recording.images.push_back(std::move(image));
}

// The colour table is complete once the first row or the end arrives.
inline void recorder_take_colours(gif_decoder *decoder, recorded_image &image)
{
    if (!image.colours.empty())
        return;
    const gif_colour *table = image.local ? decoder->local_colours : decoder->global_colours;
    image.colours.assign(table, table + 256);
}

inline void recorder_image_end(gif_decoder *decoder)
{
    gif_recording &recording = recording_of(decoder);
    if (recording.keep_events)
        recording.events.push_back(gif_event(EVENT_END));
    if (recording.images.empty()) {
        recording.calls_outside_image++;
        return;
    }
    recorder_take_colours(decoder, recording.images.back());
    recording.images.back().ended = true;
}

inline void recorder_row_done(gif_decoder *decoder, uint16_t row)
{
    gif_recording &recording = recording_of(decoder);
    if (recording.keep_events)
        recording.events.push_back(gif_event(EVENT_ROW, row));
    if (recording.images.empty()) {
        recording.calls_outside_image++;
        return;
    }
    recorder_take_colours(decoder, recording.images.back());
    recording.images.back().rows.push_back(row);
}

inline void recorder_pixel(gif_decoder *decoder, uint16_t x, uint16_t y, uint8_t index)
{
    gif_recording &recording = recording_of(decoder);
    if (recording.keep_events)
        recording.events.push_back(gif_event(EVENT_PIXEL, x, y, index));
    if (recording.images.empty()) {
        recording.calls_outside_image++;
        return;
    }
    recorded_image &image = recording.images.back();
    image.pixels++;
    if (x < image.width && y < image.height) {
        if (!image.raster.empty())
            image.raster[(size_t)y * image.width + x] = index;
    } else {
        image.outside++;
    }
}

inline void recorder_pixel_run(gif_decoder *decoder, uint16_t x, uint16_t y, const uint8_t *indexes, uint32_t count)
{
    gif_recording &recording = recording_of(decoder);
    // A width of 0 makes rows of 65536 pixels.
    uint32_t row_length = gif_image_width(decoder) ? gif_image_width(decoder) : 0x10000;
    if (count == 0 || x + count > row_length)
        recording.runs_past_row++;
    for (uint32_t i = 0; i < count; i++)
        recorder_pixel(decoder, (uint16_t)(x + i), y, indexes[i]);
}

const gif_pixel_sink recorder_sink = {
    .image_begin = recorder_image_begin,
    .image_end = recorder_image_end,
    .row_done = recorder_row_done,
    .pixel = recorder_pixel,
    .pixel_run = nullptr,
};

const gif_pixel_sink recorder_run_sink = {
    .image_begin = recorder_image_begin,
    .image_end = recorder_image_end,
    .row_done = recorder_row_done,
    .pixel = recorder_pixel,
    .pixel_run = recorder_pixel_run,
};

// A decoder record that starts out full of garbage, as the users that do not
// clear it see it, so a read of a field the stream has not set shows.
struct test_decoder {
    test_decoder()
    {
        memset(decoder.get(), 0xA5, sizeof(gif_decoder));
    }
    std::unique_ptr<gif_decoder> decoder{new gif_decoder};
};

struct decode_result {
    gif_recording recording;
    uint32_t consumed = 0;
    uint32_t state = 0;  // decoder state after the last feed, before gif_finish
};

// Feeds `bytes` in pieces of `piece` bytes (0: all at once) and finishes.
inline decode_result decode_gif(const uint8_t *bytes, size_t length, size_t piece = 0, bool keep_events = false,
                                const gif_pixel_sink *sink = &recorder_sink)
{
    decode_result result;
    result.recording.keep_events = keep_events;
    test_decoder holder;
    gif_decoder *decoder = holder.decoder.get();
    gif_begin(decoder, sink, &result.recording);
    size_t step = piece ? piece : (length ? length : 1);
    for (size_t at = 0; at < length; at += step) {
        uint32_t count = (uint32_t)(length - at < step ? length - at : step);
        uint32_t taken = gif_feed(decoder, bytes + at, count);
        result.consumed += taken;
        if (taken < count)
            break;
    }
    result.state = decoder->state;
    gif_finish(decoder);
    return result;
}

inline decode_result decode_gif(const std::vector<uint8_t> &bytes, size_t piece = 0, bool keep_events = false,
                                const gif_pixel_sink *sink = &recorder_sink)
{
    return decode_gif(bytes.data(), bytes.size(), piece, keep_events, sink);
}
