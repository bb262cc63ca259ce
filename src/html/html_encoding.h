// Byte classes and character set conversions for the HTML parser. The
// document text is kept in single bytes of the platform's ANSI code page;
// documents declared as ISO-8859-1 or with no character set pass unchanged,
// Mac OS Roman bytes are mapped to ISO-8859-1 and UTF-8 sequences are
// decoded and converted to the ANSI code page. ASCII only, no locale.
#pragma once

#include <stdint.h>

// Bits of html_char_classes.
enum {
    CHAR_SPACE = 0x01,           // space, tab, carriage return, line feed
    CHAR_DIGIT = 0x02,           // 0-9
    CHAR_LETTER = 0x04,          // A-Z, a-z
    CHAR_NAME = 0x08,            // letter, digit, '-', '_'
    CHAR_ATTRIBUTE_NAME = 0x10,  // name byte, ':', '$'
    CHAR_TEXT_BREAK = 0x20,      // ends a plain run of text: white space, '<', '&'
};

extern const uint8_t html_char_classes[256];

inline bool char_is_space(uint8_t byte) { return html_char_classes[byte] & CHAR_SPACE; }
inline bool char_is_digit(uint8_t byte) { return html_char_classes[byte] & CHAR_DIGIT; }
inline bool char_is_letter(uint8_t byte) { return html_char_classes[byte] & CHAR_LETTER; }
inline bool char_is_name(uint8_t byte) { return html_char_classes[byte] & CHAR_NAME; }
inline bool char_is_attribute_name(uint8_t byte) { return html_char_classes[byte] & CHAR_ATTRIBUTE_NAME; }

// Adds up the decimal digits among count bytes, skipping any other byte
// ("1a2" reads 12). No sign; the value wraps modulo 2^32.
uint32_t parse_decimal(const uint8_t *bytes, uint32_t count);

// True when the byte must be converted before it joins the document text:
// charset 1 (UTF-8) or 3 (Mac Roman) and the byte is 0x80 or above.
inline bool charset_needs_conversion(uint8_t byte, uint8_t charset)
{
    return byte >= 0x80 && (charset == 1 || charset == 3);
}

// Length of the UTF-8 sequence a lead byte begins (1 to 6), 0 for a
// continuation byte, 0xFE or 0xFF.
uint32_t utf8_sequence_length(uint8_t lead);

// Decodes one sequence of 2 to 6 bytes and converts its value, cut to one
// UTF-16 unit, to the ANSI code page. Returns the bytes written, 0 for a bad
// continuation byte, the value 0 or a failed conversion. Overlong forms are
// accepted.
uint32_t utf8_to_ansi(uint8_t *destination, uint32_t capacity, const uint8_t *sequence, uint32_t length);

// The ISO-8859-1 byte for a Mac OS Roman byte, 0 when there is none (and for
// control bytes).
uint8_t mac_roman_to_latin1(uint8_t byte);
