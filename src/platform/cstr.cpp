/*
 * Byte-at-a-time loops: the cstr_ routines stop at a zero byte, while the others go by the
 * caller's count alone.
 */
#include "platform/cstr.h"

uint32_t cstr_length(const char *text)
{
    if (!text)
        return 0;
    uint32_t length = 0;
    while (text[length])
        length++;
    return length;
}

void cstr_copy(char *destination, const char *source)
{
    if (!destination)
        return;
    if (source)
        while (*source)
            *destination++ = *source++;
    *destination = 0;
}

void *bytes_move(void *destination, const void *source, uint32_t count)
{
    uint8_t *to = static_cast<uint8_t *>(destination);
    const uint8_t *from = static_cast<const uint8_t *>(source);
    if (to == from)
        return destination;
    // The direction keeps source bytes from being overwritten before they are read: 4 bytes moving
    // from offset 2 to offset 0 must go upwards, from 0 to 2 downwards.
    if (from > to) {
        for (uint32_t i = 0; i < count; i++)
            to[i] = from[i];
    } else {
        // The test sees i before the decrement, so i runs from count - 1 down to 0.
        for (uint32_t i = count; i-- > 0;)
            to[i] = from[i];
    }
    return destination;
}

void *bytes_fill(void *destination, uint8_t value, uint32_t count)
{
    if (!destination)
        return destination;
    uint8_t *to = static_cast<uint8_t *>(destination);
    for (uint32_t i = 0; i < count; i++)
        to[i] = value;
    return destination;
}

int32_t bytes_compare(const void *first, const void *second, uint32_t count)
{
    const uint8_t *a = static_cast<const uint8_t *>(first);
    const uint8_t *b = static_cast<const uint8_t *>(second);
    for (uint32_t i = 0; i < count; i++)
        if (a[i] != b[i])
            return int32_t(a[i]) - int32_t(b[i]);
    return 0;
}

int32_t ascii_compare_nocase(const void *first, const void *second, uint32_t count)
{
    const uint8_t *a = static_cast<const uint8_t *>(first);
    const uint8_t *b = static_cast<const uint8_t *>(second);
    for (uint32_t i = 0; i < count; i++) {
        // Folded bytes compare as signed values: 0xE9 becomes -23 and sorts before 'A' (65),
        // whereas bytes_compare places it after.
        int8_t x = int8_t(ascii_upper(a[i]));
        int8_t y = int8_t(ascii_upper(b[i]));
        if (x != y)
            return int32_t(x) - int32_t(y);
    }
    return 0;
}
