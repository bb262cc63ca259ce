// Byte classes and character set conversions.
#include "html/html_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "debug_counter.h"

namespace {

TEST(HtmlEncoding, ByteClasses)
{
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; byte++) {
        bool space = byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
        bool digit = byte >= '0' && byte <= '9';
        bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        // The classes nest: digits and letters are name characters, and attribute names add only
        // the colon and the dollar sign.
        bool name = digit || letter || byte == '-' || byte == '_';
        bool attribute = name || byte == ':' || byte == '$';
        uint8_t b = uint8_t(byte);
        EXPECT_EQ(char_is_space(b), space) << byte;
        EXPECT_EQ(char_is_digit(b), digit) << byte;
        EXPECT_EQ(char_is_letter(b), letter) << byte;
        EXPECT_EQ(char_is_name(b), name) << byte;
        EXPECT_EQ(char_is_attribute_name(b), attribute) << byte;
    }
    // Vertical tab, form feed and the no-break space are not white space.
    EXPECT_FALSE(char_is_space(0x0B));
    EXPECT_FALSE(char_is_space(0x0C));
    EXPECT_FALSE(char_is_space(0xA0));
}

TEST(HtmlEncoding, ParseDecimal)
{
    // Characters that are not digits are skipped and do not end the number, so "1a2" gives 12. The
    // value wraps at 32 bits: 4,294,967,297 is 2 to the power 32 plus 1 and gives 1. Text without
    // digits gives 0.
    const struct {
        std::string text;
        uint32_t value;
    } cases[] = {
        {"0042", 42}, {"1a2", 12}, {"4,294,967,297", 1}, {"", 0}, {"x", 0}, {"4294967295", 4294967295u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_decimal(reinterpret_cast<const uint8_t *>(c.text.data()), uint32_t(c.text.size())), c.value)
            << c.text;
}

TEST(HtmlEncoding, Utf8SequenceLength)
{
    // The ranges cover all 256 byte values without a gap. Length 0 marks bytes that cannot start a
    // sequence: the continuation bytes 0x80 to 0xBF, and 0xFE and 0xFF.
    const struct {
        uint8_t first, last;
        uint32_t length;
    } ranges[] = {
        {0x00, 0x7F, 1}, {0x80, 0xBF, 0}, {0xC0, 0xDF, 2}, {0xE0, 0xEF, 3},
        {0xF0, 0xF7, 4}, {0xF8, 0xFB, 5}, {0xFC, 0xFD, 6}, {0xFE, 0xFF, 0},
    };
    for (const auto &r : ranges)
        for (int lead = r.first; lead <= r.last; lead++)
            EXPECT_EQ(utf8_sequence_length(uint8_t(lead)), r.length) << lead;
}

TEST(HtmlEncoding, Utf8ToAnsi)
{
    // The expected bytes are those of Windows code page 1252. Decoding joins the payload bits
    // without refusing long forms: 0xC1 0x81 gives 1 shifted left by 6, plus 1, which is 0x41 or
    // "A". Only a result of zero or a bad continuation byte fails here.
    const struct {
        std::string sequence;
        std::string ansi;  // empty: the conversion fails
    } cases[] = {
        {"\xC3\xA9", "\xE9"},
        {"\xE2\x82\xAC", "\x80"},  // the euro sign
        {"\xC3\x28", ""},          // bad continuation byte
        {"\xC0\x80", ""},          // overlong zero: the value 0
        {"\xC1\x81", "A"},         // other overlong forms decode
        {"\xC4\x80", "A"},         // a best-fit replacement (A with macron)
        {"\xE4\xB8\x80", "?"},     // not in the code page
        {"\xF0\x9F\x98\x80", "?"}, // 0x1F600 keeps its low 16 bits, 0xF600
        {"\xF0\x90\x82\xA9", "\xA9"},  // 0x100A9 becomes 0x00A9
        {"\xFC\x80\x80\x80\x82\xA9", "\xA9"},  // six bytes, overlong
    };
    for (const auto &c : cases) {
        uint8_t out[8] = {};
        uint32_t written = utf8_to_ansi(out, sizeof out, reinterpret_cast<const uint8_t *>(c.sequence.data()),
                                        uint32_t(c.sequence.size()));
        // The string is built from the returned count, so a failed conversion has to return 0 to
        // equal the empty expectation.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), written), c.ansi) << c.sequence.size();
    }
}

TEST(HtmlEncoding, Utf8ToAnsiRefusesBadLengths)
{
    // The first two bytes form a valid sequence, so it is the length that gets refused and not the
    // content.
    const uint8_t bytes[8] = {0xC3, 0xA9, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    uint8_t out[8];
    for (uint32_t length : {0u, 1u, 7u}) {
        // A new counter for each length, so each refusal must produce exactly one report of its
        // own.
        debug_break_counter breaks;
        EXPECT_EQ(utf8_to_ansi(out, sizeof out, bytes, length), 0u);
        EXPECT_EQ(breaks.reports(), 1u);
    }
}

TEST(HtmlEncoding, MacRomanToLatin1)
{
    // These bytes stand for Mac Roman characters that ISO-8859-1 does not have; the conversion
    // returns 0 for them.
    const uint8_t no_latin1[] = {0xA0, 0xA5, 0xAA, 0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
                                 0xBD, 0xC3, 0xC4, 0xC5, 0xC6, 0xC9, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3,
                                 0xD4, 0xD5, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE2,
                                 0xE3, 0xE4, 0xF0, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFD, 0xFE, 0xFF};
    static_assert(sizeof no_latin1 == 48, "48 bytes have no ISO-8859-1 character");
    int zeros = 0;
    // Counting the zeros over the upper half complements the list check below. If all 48 listed
    // bytes give 0 and the total is 48, the other 80 bytes must give something else.
    for (int byte = 0x80; byte < 256; byte++)
        if (mac_roman_to_latin1(uint8_t(byte)) == 0)
            zeros++;
    EXPECT_EQ(zeros, 48);
    for (uint8_t byte : no_latin1)
        EXPECT_EQ(mac_roman_to_latin1(byte), 0) << int(byte);
    // Printable ASCII maps to itself. The control bytes sampled below, and 0x7F, give 0 instead.
    for (int byte = 0x20; byte < 0x7F; byte++)
        EXPECT_EQ(mac_roman_to_latin1(uint8_t(byte)), byte);
    // Spot checks of actual values, among them 0x8E to 0xE9 (e with acute) and 0xCA to 0xA0 (the
    // no-break space).
    const struct {
        uint8_t mac, latin1;
    } pairs[] = {{0x00, 0}, {0x1F, 0}, {0x7F, 0}, {0x80, 0xC4}, {0x8E, 0xE9}, {0xA7, 0xDF},
                 {0xCA, 0xA0}, {0xD2, 0}, {0xD8, 0xFF}, {0xFC, 0xB8}};
    for (const auto &p : pairs)
        EXPECT_EQ(mac_roman_to_latin1(p.mac), p.latin1) << int(p.mac);
}

TEST(HtmlEncoding, OnlyUtf8AndMacRomanConvert)
{
    // Character sets 1 and 3 need conversion, and only for bytes from 0x80 up, since ASCII is the
    // same in both. For sets 0 and 2 no byte needs it.
    for (int byte = 0; byte < 256; byte++) {
        uint8_t b = uint8_t(byte);
        EXPECT_FALSE(charset_needs_conversion(b, 0));
        EXPECT_FALSE(charset_needs_conversion(b, 2));
        EXPECT_EQ(charset_needs_conversion(b, 1), byte >= 0x80);
        EXPECT_EQ(charset_needs_conversion(b, 3), byte >= 0x80);
    }
}

}  // namespace
