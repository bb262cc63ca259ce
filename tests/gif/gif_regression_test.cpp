// Replays the fuzzer's seeds and the inputs it found faults with: each is
// decoded whole and in pieces of several sizes from one byte up, with the
// same sink calls every time, none outside an image, and every byte up to
// the trailer consumed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gif_recorder.h"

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

}  // namespace
