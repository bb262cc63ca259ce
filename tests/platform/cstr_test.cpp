/*
 * Pins the edge cases of the string and byte helpers: null and zero-length input, overlapping
 * moves, and the sign and folding of comparison results. Each test works on small local buffers
 * and shares no state. The bytes around a target are checked too, so a write outside the requested
 * range shows up.
 */
#include "platform/cstr.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

TEST(CstrTest, LengthAndCopyTolerateNull)
{
    EXPECT_EQ(cstr_length(nullptr), 0u);
    EXPECT_EQ(cstr_length(""), 0u);
    EXPECT_EQ(cstr_length("Page Wisp"), 9u);

    char buffer[8] = "garbage";
    cstr_copy(buffer, nullptr);
    EXPECT_STREQ(buffer, "");
    cstr_copy(buffer, "abc");
    EXPECT_STREQ(buffer, "abc");
    cstr_copy(nullptr, "abc");  // nothing happens
}

TEST(CstrTest, FillTouchesExactlyCount)
{
    EXPECT_EQ(bytes_fill(nullptr, 0, 10), nullptr);
    char buffer[6] = "abcde";
    EXPECT_EQ(bytes_fill(buffer + 1, 'x', 3), buffer + 1);
    // The untouched "a" and "e" show that neither neighbour was written.
    EXPECT_STREQ(buffer, "axxxe");
    bytes_fill(buffer, 'y', 0);
    EXPECT_STREQ(buffer, "axxxe");
}

TEST(CstrTest, MoveIsCorrectForOverlapBothWays)
{
    struct {
        int from, to;
        const char *expected;
    } const cases[] = {
        {0, 2, "ababcde"},  // source below destination: copies downwards
        {2, 0, "cdefgfg"},  // source above destination: copies upwards
        {1, 1, "abcdefg"},
    };
    for (const auto &c : cases) {
        char buffer[8] = "abcdefg";
        // Moves five bytes, so even at offset 2 the terminator at index 7 survives. Copying
        // upwards in the first case would overwrite its own source and give "abababa".
        EXPECT_EQ(bytes_move(buffer + c.to, buffer + c.from, 5), buffer + c.to);
        EXPECT_STREQ(buffer, c.expected) << c.from << " -> " << c.to;
    }
    char unchanged[4] = "abc";
    bytes_move(unchanged, unchanged + 1, 0);
    EXPECT_STREQ(unchanged, "abc");
}

TEST(CstrTest, ComparisonsCoverExactlyCountBytes)
{
    // A difference after a zero byte still counts.
    EXPECT_EQ(bytes_compare("ab\0c", "ab\0d", 4), 'c' - 'd');
    // Stops before the fourth byte, where the difference is.
    EXPECT_EQ(bytes_compare("ab\0c", "ab\0d", 3), 0);
    // Unsigned difference for bytes_compare.
    EXPECT_EQ(bytes_compare("\xE9", "\x01", 1), 0xE9 - 0x01);

    EXPECT_EQ(ascii_compare_nocase("Content-Length:", "content-length:", 15), 0);
    // The difference is taken between the upper-case forms.
    EXPECT_EQ(ascii_compare_nocase("a\0x", "A\0y", 3), 'X' - 'Y');
    // No folding beyond ASCII; signed 8-bit difference.
    EXPECT_EQ(ascii_compare_nocase("\xE9", "\xC9", 1), int8_t(0xE9) - int8_t(0xC9));
    // -128 - 65 is -193, which no 8-bit result could hold.
    EXPECT_EQ(ascii_compare_nocase("\x80", "a", 1), int8_t(0x80) - 'A');
}

TEST(CstrTest, UpperFoldsOnlyAsciiLetters)
{
    // An int counter, since a uint8_t could never reach 256 to end the loop.
    for (int byte = 0; byte < 256; byte++) {
        uint8_t expected = (byte >= 'a' && byte <= 'z') ? uint8_t(byte - 32) : uint8_t(byte);
        EXPECT_EQ(ascii_upper(uint8_t(byte)), expected) << byte;
    }
}

}  // namespace
