// Replays the fuzzing seeds and every input the fuzzer ever found, with the
// same checks the fuzz target makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "html_fuzz_run.h"

namespace {

void replay_folder(const std::string &folder, bool must_exist)
{
    std::filesystem::path path = std::filesystem::path(PW_SOURCE_DIR) / folder;
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        EXPECT_FALSE(must_exist) << path;
        return;
    }
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    if (must_exist) {
        EXPECT_FALSE(files.empty()) << path;
    }
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        testing::internal::CaptureStdout();
        bool sound = html_fuzz_run(bytes.data(), bytes.size());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(sound) << file;
    }
}

TEST(HtmlReplay, Seeds)
{
    replay_folder("fuzz/html/corpus", true);
}

TEST(HtmlReplay, Regressions)
{
    replay_folder("fuzz/html/regressions", false);
}

}  // namespace
