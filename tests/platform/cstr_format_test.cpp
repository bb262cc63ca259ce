/*
 * Runs formats through both cstr_format and snprintf and compares text and length, so the C
 * library at hand supplies the expected results. Truncation and unsupported directives are checked
 * against fixed values instead. The unsupported ones go through format_unchecked to cstr_vformat
 * and are also counted as debug breaks, in a counter that outlives a single test and is therefore
 * reset around the check.
 */
#include "platform/cstr_format.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "platform/debug.h"

namespace {

// cstr_format and the C library's snprintf, given the same call, write the
// same text and answer the same length.
#define EXPECT_LIKE_SNPRINTF(...)                                                        \
    do {                                                                                 \
        char expected[256], formatted[256];                                              \
        int expected_length = snprintf(expected, sizeof expected, __VA_ARGS__);          \
        int length = cstr_format(formatted, sizeof formatted, __VA_ARGS__);              \
        EXPECT_STREQ(formatted, expected) << "format " << #__VA_ARGS__;                 \
        EXPECT_EQ(length, expected_length) << "format " << #__VA_ARGS__;                \
    } while (0)

TEST(CstrFormatTest, IntegersWriteAsTheCLibraryWritesThem)
{
    // INT32_MIN has no positive counterpart in 32 bits, so negating it as an int would overflow.
    EXPECT_LIKE_SNPRINTF("%d %d %d %i", 0, 42, -42, INT32_MIN);
    EXPECT_LIKE_SNPRINTF("%ld %lu %lld %llu", -7L, 4000000000UL, static_cast<long long>(INT64_MIN),
                         static_cast<unsigned long long>(UINT64_MAX));
    EXPECT_LIKE_SNPRINTF("%hhd %hhu %hd %hu", static_cast<signed char>(-100), static_cast<unsigned char>(200),
                         static_cast<short>(-30000), static_cast<unsigned short>(60000));
    EXPECT_LIKE_SNPRINTF("%zu %td %jd", size_t(12345), ptrdiff_t(-3), intmax_t(99));
    EXPECT_LIKE_SNPRINTF("%u %x %X %o", 3000000000u, 0xbeefu, 0xbeefu, 8u);
    EXPECT_LIKE_SNPRINTF("[%5d] [%-5d] [%05d] [%+d] [% d] [%+d]", 42, 42, -42, 42, 42, -42);
    // Precision is a minimum number of digits, not counting the sign: -7 with %8.3d is "-007"
    // padded to eight. Zero with precision 0 writes no digits at all.
    EXPECT_LIKE_SNPRINTF("[%.3d] [%8.3d] [%-8.3d] [%.0d] [%.0x]", 7, -7, 7, 0, 0u);
    // Zero gets no 0x prefix, and %#o writes it as a single "0"; 8 becomes "010".
    EXPECT_LIKE_SNPRINTF("[%#x] [%#X] [%#o] [%#o] [%#x]", 255u, 255u, 8u, 0u, 0u);
    // Width never cuts: 0x12345 keeps its five digits under %03X.
    EXPECT_LIKE_SNPRINTF("[%03X] [%02X] [%03X]", 0xabu, 0x5u, 0x12345u);
    // A negative width argument means left-justified, so -6 pads 3 on the right; a negative
    // precision counts as none given.
    EXPECT_LIKE_SNPRINTF("[%*d] [%-*d] [%*d] [%.*d] [%.*d]", 6, 1, 6, 2, -6, 3, 4, 5, -1, 6);
}

TEST(CstrFormatTest, TextCharactersPointersAndPercentWriteAsTheCLibraryWritesThem)
{
    const char *missing = nullptr;
    EXPECT_LIKE_SNPRINTF("[%s] [%8s] [%-8s] [%.3s] [%8.2s] [%s]", "text", "text", "text", "text", "text", "");
    // The C standard does not define %s with null, so the library's own output is the measure
    // here.
    EXPECT_LIKE_SNPRINTF("[%s]", missing);
    EXPECT_LIKE_SNPRINTF("[%c] [%3c] [%-3c] [%%] [100%%]", 'a', 'b', 'c');
    int local = 0;
    // The form of %p is up to the library, which is why no literal text is expected.
    EXPECT_LIKE_SNPRINTF("window %p closing...\n", static_cast<void *>(&local));
    EXPECT_LIKE_SNPRINTF("[%p] [%20p] [%-20p]", static_cast<void *>(nullptr), static_cast<void *>(&local),
                         static_cast<void *>(&local));
    EXPECT_LIKE_SNPRINTF("no directives at all");
}

TEST(CstrFormatTest, OutputIsCutToTheBufferAndTheWholeLengthAnswered)
{
    char buffer[8] = "xxxxxxx";
    // "twelve and 34" has 13 characters; the buffer holds seven of them and the terminator.
    EXPECT_EQ(cstr_format(buffer, sizeof buffer, "%s and %d", "twelve", 34), 13);
    EXPECT_STREQ(buffer, "twelve ");
    // A size of 1 has room for the terminator only.
    EXPECT_EQ(cstr_format(buffer, 1, "%d", 5), 1);
    EXPECT_STREQ(buffer, "");
    buffer[0] = 'y';
    EXPECT_EQ(cstr_format(buffer, 0, "%d", 12345), 5);
    EXPECT_EQ(buffer[0], 'y');  // a buffer of no size is not touched
    // Null with size 0 just measures.
    EXPECT_EQ(cstr_format(nullptr, 0, "%s", "abc"), 3);
}

// Through a function without the format check, which would refuse these.
int format_unchecked(char *out, size_t size, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = cstr_vformat(out, size, format, arguments);
    va_end(arguments);
    return length;
}

TEST(CstrFormatTest, UnsupportedDirectivesAreWrittenAsTheyStand)
{
    debug_break_reset_count();
    char buffer[32];
    // Both directives, the unknown %q and the lone % at the end, are copied, giving 8 characters
    // and one report each.
    EXPECT_EQ(format_unchecked(buffer, sizeof buffer, "a %q b %", 1), 8);
    EXPECT_STREQ(buffer, "a %q b %");
    EXPECT_EQ(debug_break_count(), 2u);
    // Leaves no expected reports behind for a later test to count.
    debug_break_reset_count();
}

}  // namespace
