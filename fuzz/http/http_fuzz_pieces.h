// How the http fuzz target cuts its input: the first two bytes seed the
// piece sizes, the rest is the response. Shared with the test that replays
// the inputs the fuzzer kept, so a replay cuts exactly as the fuzzer did.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct http_fuzz_pieces {
    uint32_t seed;    // never 0
    uint32_t random;

    explicit http_fuzz_pieces(const uint8_t *input)
    {
        seed = uint32_t(input[0]) | uint32_t(input[1]) << 8;
        if (seed == 0)
            seed = 1;
        random = seed | 1;
    }

    // Size of the next piece when `left` bytes remain: 1 to the seed's low
    // byte (at least 1).
    size_t next(size_t left)
    {
        random = random * 1103515245u + 12345u;
        uint32_t largest = seed & 0xFF ? seed & 0xFF : 1;
        size_t piece = 1 + (random >> 16) % largest;
        return piece < left ? piece : left;
    }
};

enum { HTTP_FUZZ_HEADER = 2 };
