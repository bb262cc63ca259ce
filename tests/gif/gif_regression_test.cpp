// Replays the fuzzer's seeds and the inputs it found faults with: each is
// decoded whole and in pieces of several sizes from one byte up, with the
// same sink calls every time, none outside an image, and every byte up to
// the trailer consumed; a sink that takes pixels in runs sees the same
// pixels, in runs that stay within their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gif_recorder.h"
#include "gif_writer.h"

namespace {

std::vector<std::filesystem::path> files_in(const std::filesystem::path &folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

void replay(const std::filesystem::path &path)
{
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    decode_result whole = decode_gif(bytes, 0, true);
    EXPECT_EQ(whole.recording.calls_outside_image, 0u);
    if (whole.state != GIF_DONE) {
        EXPECT_EQ(whole.consumed, bytes.size());
    }
    for (size_t piece : {1, 2, 3, 7, 13, 16, 64, 256}) {
        decode_result split = decode_gif(bytes, piece, true);
        EXPECT_EQ(split.consumed, whole.consumed) << "pieces of " << piece;
        EXPECT_EQ(split.recording.events, whole.recording.events) << "pieces of " << piece;
    }
    for (size_t piece : {0, 1, 7}) {
        decode_result runs = decode_gif(bytes, piece, true, &recorder_run_sink);
        EXPECT_EQ(runs.consumed, whole.consumed) << "runs, pieces of " << piece;
        EXPECT_EQ(runs.recording.events, whole.recording.events) << "runs, pieces of " << piece;
        EXPECT_EQ(runs.recording.runs_past_row, 0u) << "runs, pieces of " << piece;
    }
}

TEST(GifRegression, FuzzSeedsDecode)
{
    std::vector<std::filesystem::path> files = files_in(std::filesystem::path(PW_SOURCE_DIR) / "fuzz/gif/corpus");
    ASSERT_FALSE(files.empty());
    for (const auto &path : files)
        replay(path);
}

TEST(GifRegression, FuzzFindsStayFixed)
{
    std::vector<std::filesystem::path> files =
        files_in(std::filesystem::path(PW_SOURCE_DIR) / "fuzz/gif/regressions");
    ASSERT_FALSE(files.empty());
    for (const auto &path : files)
        replay(path);
}

// What a sink that shows only `width` x `height` receives: image begins and
// ends, rows inside that height, and pixels inside both, a run's pixels as
// single ones. With `bound` the decoder is told the shown size at each image
// header; with `runs` the sink takes pixels in runs. `outside` counts the
// calls that a told decoder makes outside the shown size for an image larger
// than it, where it is to do no pixel work at all.
struct shown_recording {
    uint16_t width, height;
    bool bound, runs;
    std::vector<uint64_t> events;
    uint64_t outside = 0;
};

void shown_events(const std::vector<uint8_t> &bytes, shown_recording &recording, size_t piece)
{
    struct sink {
        static shown_recording &of(gif_decoder *decoder) { return *static_cast<shown_recording *>(decoder->sink_data); }
        static bool bounded(gif_decoder *decoder)
        {
            return of(decoder).bound &&
                   (gif_image_width(decoder) > of(decoder).width || gif_image_height(decoder) > of(decoder).height);
        }
        static void image_begin(gif_decoder *decoder)
        {
            of(decoder).events.push_back(gif_event(1));
            if (of(decoder).bound)
                gif_set_shown_size(decoder, of(decoder).width, of(decoder).height);
        }
        static void image_end(gif_decoder *decoder) { of(decoder).events.push_back(gif_event(2)); }
        static void row_done(gif_decoder *decoder, uint16_t row)
        {
            if (row < of(decoder).height)
                of(decoder).events.push_back(gif_event(3, row));
            else
                of(decoder).outside += bounded(decoder);
        }
        static void pixel(gif_decoder *decoder, uint16_t x, uint16_t y, uint8_t index)
        {
            if (x < of(decoder).width && y < of(decoder).height)
                of(decoder).events.push_back(gif_event(4, x, y, index));
            else
                of(decoder).outside += bounded(decoder);
        }
        static void pixel_run(gif_decoder *decoder, uint16_t x, uint16_t y, const uint8_t *indexes, uint32_t count)
        {
            for (uint32_t i = 0; i < count; i++)
                pixel(decoder, uint16_t(x + i), y, indexes[i]);
        }
    };
    static const gif_pixel_sink pixels = {sink::image_begin, sink::image_end, sink::row_done, sink::pixel, nullptr};
    static const gif_pixel_sink runs = {sink::image_begin, sink::image_end, sink::row_done, sink::pixel,
                                        sink::pixel_run};
    // Filled, not cleared: damaged data that reads fields no byte has set
    // must read the same either way.
    std::vector<uint8_t> state(sizeof(gif_decoder), 0xA5);
    gif_decoder *decoder = reinterpret_cast<gif_decoder *>(state.data());
    gif_begin(decoder, recording.runs ? &runs : &pixels, &recording);
    for (size_t at = 0; at < bytes.size(); at += piece)
        gif_feed(decoder, bytes.data() + at, uint32_t(std::min(piece, bytes.size() - at)));
}

// A flat image of one colour, as an encoder codes it: long strings, so that
// the strings cross the shown size's edges mid-way.
std::vector<uint8_t> flat_gif(uint16_t width, uint16_t height, bool interlaced)
{
    std::vector<uint8_t> out = gif_header(width, height, 1);
    gif_image_layout layout;
    layout.width = width;
    layout.height = height;
    layout.interlaced = interlaced;
    gif_put_image(out, layout, std::vector<uint8_t>(size_t(width) * height, 1));
    out.push_back(0x3B);
    return out;
}

// A decoder told the shown size delivers exactly what falls inside it, in
// the same order, as one that is not told, and nothing outside it for an
// image larger than it, one pixel at a time and in runs: over the fuzzer's seeds and finds
// (damaged data included), flat and noisy images, plain and interlaced, and
// several shown sizes from nothing to larger than the image; whole and in
// pieces.
TEST(GifRegression, ShownSizeDeliversTheSameInsideIt)
{
    std::vector<std::vector<uint8_t>> inputs;
    for (const char *folder : {"fuzz/gif/corpus", "fuzz/gif/regressions"})
        for (const auto &path : files_in(std::filesystem::path(PW_SOURCE_DIR) / folder)) {
            std::ifstream in(path, std::ios::binary);
            inputs.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    ASSERT_GT(inputs.size(), 10u);
    for (bool interlaced : {false, true}) {
        inputs.push_back(flat_gif(3000, 40, interlaced));
        inputs.push_back(flat_gif(70, 900, interlaced));
        std::vector<uint8_t> noisy = gif_header(300, 50, 2);
        gif_image_layout layout;
        layout.width = 300;
        layout.height = 50;
        layout.interlaced = interlaced;
        gif_put_image(noisy, layout, gif_noise(300 * 50, 16, 5));
        noisy.push_back(0x3B);
        inputs.push_back(noisy);
    }
    const uint16_t sizes[][2] = {{0, 0}, {0, 9}, {3, 2}, {1, 1}, {5, 300}, {300, 5}, {17, 13}, {64, 64}, {100, 80}};
    size_t compared = 0;
    for (size_t input = 0; input < inputs.size(); input++) {
        SCOPED_TRACE("input " + std::to_string(input));
        for (const auto &size : sizes) {
            for (size_t piece : {inputs[input].size() + 1, size_t(7)}) {
                shown_recording untold{size[0], size[1], false, false, {}};
                shown_events(inputs[input], untold, piece);
                for (bool runs : {false, true}) {
                    shown_recording told{size[0], size[1], true, runs, {}};
                    shown_events(inputs[input], told, piece);
                    ASSERT_EQ(told.events, untold.events)
                        << size[0] << " x " << size[1] << ", pieces of " << piece << (runs ? ", runs" : "");
                    EXPECT_EQ(told.outside, 0u) << size[0] << " x " << size[1] << (runs ? ", runs" : "");
                    compared += !told.events.empty();
                }
            }
        }
    }
    EXPECT_GT(compared, 500u);
}

}  // namespace
