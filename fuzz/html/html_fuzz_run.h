// Runs one fuzz input: byte 0 picks the character set (0 to 3), bytes 1 to
// 4 are the sizes of the pieces (each plus 1, used in turn), the rest is the
// HTML, parsed through a real document. Returns false when the tree is not
// sound, a misuse was reported through debug_break, or a handle leaked.
#pragma once

#include <stddef.h>
#include <stdint.h>

bool html_fuzz_run(const uint8_t *data, size_t size);
