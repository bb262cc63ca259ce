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

// Both folders must exist: a replay of a folder that went missing (moved,
// renamed) would pass without checking anything. The seeds folder must also
// hold files; the regressions folder is empty until the fuzzer finds something.
void replay_folder(const std::string &folder, bool may_be_empty)
{
    std::filesystem::path path = std::filesystem::path(PW_SOURCE_DIR) / folder;
    std::error_code error;
    ASSERT_TRUE(std::filesystem::is_directory(path, error)) << path;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file() && entry.path().filename() != ".gitkeep")
            files.push_back(entry.path());
    if (!may_be_empty) {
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
    replay_folder("fuzz/html/corpus", false);
}

TEST(HtmlReplay, Regressions)
{
    replay_folder("fuzz/html/regressions", true);
}

}  // namespace
