// Null-tolerant byte and string routines used instead of the standard
// library's. Stateless and callable from any thread. Text is single bytes;
// case folding knows only ASCII letters.
#pragma once

#include <stdint.h>

uint32_t cstr_length(const char *text);
// Unbounded copy including the terminator; a null source gives "".
void cstr_copy(char *destination, const char *source);
// Overlap-safe copy. The destination comes first (unlike mem_copy).
void *bytes_move(void *destination, const void *source, uint32_t count);
void *bytes_fill(void *destination, uint8_t value, uint32_t count);
// Exactly count bytes; a zero byte does not stop either comparison.
int32_t bytes_compare(const void *first, const void *second, uint32_t count);
int32_t ascii_compare_nocase(const void *first, const void *second, uint32_t count);
// Inline: parsers call it for every byte of a name.
inline uint8_t ascii_upper(uint8_t byte)
{
    return (byte >= 'a' && byte <= 'z') ? uint8_t(byte - ('a' - 'A')) : byte;
}
