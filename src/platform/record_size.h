// The one place that knows record sizes depend on the pointer width.
//
// The records that carry pointers, handles or pointer-sized message
// parameters are laid out for 32-bit pointers: a 32-bit build has them at
// exactly those sizes. A 64-bit build widens each such field to 8 bytes,
// with the padding that follows. Every such record states both sizes next
// to its definition in a compile-time check, through size_for_pointers, so
// each build proves its own layout and a field added, moved or widened by
// accident stops the build. Platform-free: any tree may include it.
#pragma once

#include <stddef.h>

static_assert(sizeof(void *) == 4 || sizeof(void *) == 8, "pointers are 32 or 64 bits wide");

constexpr size_t size_for_pointers(size_t with_32_bit_pointers, size_t with_64_bit_pointers)
{
    return sizeof(void *) == 4 ? with_32_bit_pointers : with_64_bit_pointers;
}
