// Compares the decoder with giflib, the reference decoder, on a corpus of
// GIF files that ImageMagick writes at build time (make_corpus.sh): every
// image's size, flags, colour table and index raster must match, whole and
// fed one byte per call, and every image must get exactly one pixel call per
// pixel and one row_done per row, in interlace order where it applies. The
// same holds for streams from the test encoder, which also writes what
// ImageMagick does not: a table that fills and goes on without a clear
// code, every minimum code size, one-byte sub-blocks.
#include <gif_lib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gif_recorder.h"
#include "gif_writer.h"

namespace {

std::vector<uint8_t> read_file(const std::filesystem::path &path)
{
    // Binary mode keeps every byte as stored, with no line-end translation. A path that cannot be
    // opened gives an empty vector, not an error.
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A read position over bytes owned by the caller. `at` counts the bytes already handed out and
// stays at or below the vector's size.
struct memory_reader {
    const std::vector<uint8_t> *bytes;
    size_t at;
};

// giflib's input callback. UserData is the reader passed to DGifOpen, and each call continues
// where the last one stopped. Near the end it copies only what is left and returns that smaller
// count, which giflib takes as a failed read, so a truncated stream cannot read past the vector.
int read_memory(GifFileType *file, GifByteType *into, int count)
{
    memory_reader *reader = static_cast<memory_reader *>(file->UserData);
    size_t left = reader->bytes->size() - reader->at;
    size_t take = std::min(left, (size_t)count);
    memcpy(into, reader->bytes->data() + reader->at, take);
    reader->at += take;
    return (int)take;
}

// Builds the order in which rows must be reported. With height 5 and interlacing, the passes give
// 0, then 4, then 2, then 1 and 3; a pass whose first row is not below the height adds nothing.
// The counter is 32 bits wide because a 16-bit one could wrap before reaching a height near 65535.
std::vector<uint16_t> expected_rows(uint16_t height, bool interlaced)
{
    std::vector<uint16_t> rows;
    if (!interlaced) {
        for (uint32_t row = 0; row < height; row++)
            rows.push_back((uint16_t)row);
        return rows;
    }
    const uint32_t first[4] = {0, 4, 2, 1};
    const uint32_t step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++)
        for (uint32_t row = first[pass]; row < height; row += step[pass])
            rows.push_back((uint16_t)row);
    return rows;
}

// `ours` must hold at least ColorCount entries, as it is indexed by giflib's count.
void expect_same_colours(const std::vector<gif_colour> &ours, const ColorMapObject *theirs)
{
    ASSERT_NE(theirs, nullptr);
    for (int i = 0; i < theirs->ColorCount; i++) {
        const GifColorType &colour = theirs->Colors[i];
        // Multiplying by 257 repeats the byte in both halves of a 16-bit value, so 0x80 becomes
        // 0x8080 and 255 becomes 65535, the full range.
        EXPECT_EQ(ours[i].red, colour.Red * 257) << "colour " << i;
        EXPECT_EQ(ours[i].green, colour.Green * 257) << "colour " << i;
        EXPECT_EQ(ours[i].blue, colour.Blue * 257) << "colour " << i;
    }
}

// Decodes the bytes again with giflib and checks the recording against the result. The ASSERT
// lines leave this function early where a later line would index with a count or size that did not
// match.
void compare_with_giflib(const std::vector<uint8_t> &bytes, const gif_recording &ours)
{
    // giflib keeps the address of this reader, so it has to live until the file is closed.
    memory_reader reader{&bytes, 0};
    int error = 0;
    GifFileType *gif = DGifOpen(&reader, read_memory, &error);
    ASSERT_NE(gif, nullptr) << "giflib error " << error;
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << "giflib error " << gif->Error;
    EXPECT_EQ(ours.calls_outside_image, 0u);
    ASSERT_EQ(ours.images.size(), (size_t)gif->ImageCount);
    for (int i = 0; i < gif->ImageCount; i++) {
        SCOPED_TRACE("image " + std::to_string(i));
        const SavedImage &theirs = gif->SavedImages[i];
        const recorded_image &image = ours.images[i];
        ASSERT_EQ(image.width, theirs.ImageDesc.Width);
        ASSERT_EQ(image.height, theirs.ImageDesc.Height);
        EXPECT_EQ(image.interlaced, theirs.ImageDesc.Interlace);
        EXPECT_EQ(image.local, theirs.ImageDesc.ColorMap != nullptr);
        EXPECT_TRUE(image.ended);
        EXPECT_EQ(image.pixels, (uint64_t)image.width * image.height);
        EXPECT_EQ(image.outside, 0u);
        EXPECT_EQ(image.rows, expected_rows(image.height, image.interlaced));
        // A local table takes the place of the global one for its image. The flag used to choose
        // was itself compared with giflib above.
        expect_same_colours(image.colours, image.local ? theirs.ImageDesc.ColorMap : gif->SColorMap);
        size_t size = (size_t)image.width * image.height;
        ASSERT_EQ(image.raster.size(), size);
        // Stops at the first difference, so a bad image gives one message instead of one per
        // pixel. At width 150, index 1234 is reported as x=34, y=8. DGifSlurp stores interlaced
        // images in top-to-bottom order, so the raster must be in that order too.
        size_t mismatch = 0;
        while (mismatch < size && image.raster[mismatch] == theirs.RasterBits[mismatch])
            mismatch++;
        EXPECT_EQ(mismatch, size) << "first differing pixel at x=" << mismatch % image.width
                                  << " y=" << mismatch / image.width;
    }
    // Closing frees the saved images and colour maps that the loop refers to, so it comes last.
    DGifCloseFile(gif, &error);
}

TEST(GifGiflibCompare, EveryCorpusImageMatchesGiflibWholeAndByteByByte)
{
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(GIF_CORPUS_DIR))
        if (entry.path().extension() == ".gif")
            files.push_back(entry.path());
    // Directory order is unspecified; sorting makes each run visit the files in the same order.
    std::sort(files.begin(), files.end());
    // Without a lower limit, an empty corpus directory would pass with nothing compared.
    ASSERT_GE(files.size(), 30u) << "corpus missing in " << GIF_CORPUS_DIR;

    size_t images = 0;
    for (const auto &path : files) {
        SCOPED_TRACE(path.filename().string());
        std::vector<uint8_t> bytes = read_file(path);
        // Only this decode is checked against giflib. The split decodes below are checked against
        // it, which ties them to giflib indirectly.
        decode_result whole = decode_gif(bytes);
        EXPECT_EQ(whole.consumed, bytes.size());
        EXPECT_EQ(whole.state, (uint32_t)GIF_DONE);
        compare_with_giflib(bytes, whole.recording);
        images += whole.recording.images.size();

        // Byte by byte, and in runs whole and byte by byte, the same pixels.
        for (auto [piece, sink] : {std::pair{1, &recorder_sink}, {0, &recorder_run_sink}, {1, &recorder_run_sink}}) {
            SCOPED_TRACE(std::string(sink == &recorder_run_sink ? "runs" : "pixels") + ", pieces of " +
                         std::to_string(piece));
            // A piece of 1 feeds single bytes and 0 feeds the stream whole. Pixel and run sinks
            // must leave equal rasters, row orders and pixel counts.
            decode_result split = decode_gif(bytes, piece, false, sink);
            EXPECT_EQ(split.consumed, whole.consumed);
            EXPECT_EQ(split.recording.runs_past_row, 0u);
            ASSERT_EQ(split.recording.images.size(), whole.recording.images.size());
            for (size_t i = 0; i < whole.recording.images.size(); i++) {
                EXPECT_EQ(split.recording.images[i].raster, whole.recording.images[i].raster) << "image " << i;
                EXPECT_EQ(split.recording.images[i].rows, whole.recording.images[i].rows) << "image " << i;
                EXPECT_EQ(split.recording.images[i].pixels, whole.recording.images[i].pixels) << "image " << i;
            }
        }
    }
    printf("compared %zu images in %zu files\n", images, files.size());
}

TEST(GifGiflibCompare, EncoderStreamsMatchGiflib)
{
    struct shape {
        uint32_t width, height, min_code_size;
        bool interlaced;
        size_t block;
        gif_table_full when_full;
    };
    std::vector<shape> shapes;
    // Each code size gets one plain image that clears a full table and one interlaced image that
    // freezes it.
    for (uint32_t size = 2; size <= 8; size++) {
        shapes.push_back({150, 110, size, false, 255, gif_table_full::clear});
        shapes.push_back({150, 110, size, true, 255, gif_table_full::freeze});
    }
    // One-byte sub-blocks put a length byte between all data bytes, so any code that spans two
    // bytes also spans two sub-blocks.
    shapes.push_back({333, 222, 8, false, 1, gif_table_full::freeze});
    shapes.push_back({333, 222, 2, false, 7, gif_table_full::freeze});
    for (const shape &s : shapes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " min " +
                     std::to_string(s.min_code_size) + (s.when_full == gif_table_full::freeze ? " frozen" : ""));
        std::vector<uint8_t> pixels = gif_noise((size_t)s.width * s.height, 1u << s.min_code_size, s.min_code_size);
        // Overwrites 60 pixels in every 211 with a single value: 0 to 59, then 211 to 270, and so
        // on. Such runs build long strings and make the encoder send a code that the decoder is
        // only just about to define. The bound on `i` keeps the inner loop inside the vector.
        for (size_t i = 0; i + 60 < pixels.size(); i += 211)
            for (size_t j = 0; j < 60; j++)
                pixels[i + j] = pixels[i];
        gif_image_layout layout;
        layout.width = s.width;
        layout.height = s.height;
        layout.interlaced = s.interlaced;
        layout.min_code_size = s.min_code_size;
        layout.block = s.block;
        layout.when_full = s.when_full;
        // Size bits of 7 give 256 colours, enough for indexes of every code size used here.
        std::vector<uint8_t> bytes = gif_header(s.width, s.height, 7);
        gif_put_image(bytes, layout, pixels);
        // The GIF trailer byte; the consumed count below includes it.
        bytes.push_back(0x3B);
        decode_result ours = decode_gif(bytes);
        EXPECT_EQ(ours.consumed, bytes.size());
        compare_with_giflib(bytes, ours.recording);
    }
}

}  // namespace
