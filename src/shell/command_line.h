// The program's one optional argument: a URL or a local path to open at
// start-up, as File > Open URL... or File > Open... would. Platform-free.
#pragma once

#include <stdint.h>

// Copies the first argument after the program name in a whole command line
// (quotes group words, as the platform's own programs read them) into
// destination, cut to capacity - 1 bytes and always terminated. Answers the
// argument's whole length (capacity or more when it was cut); 0 when there
// is none.
uint32_t command_line_argument(const char *command_line, char *destination, uint32_t capacity);

// Does the text name a URL (a scheme of two or more letters, digits, '+',
// '-' or '.', starting with a letter, then ':') rather than a local path?
// "C:\page.html" is a path: one letter before the colon is a drive.
bool command_line_is_url(const char *text);
