// Reading the start-up argument out of the whole command line.
#include "shell/command_line.h"

// Finds the second blank-separated word of a command line by stepping over the program name with
// the same quote rules, and separately tests whether a text begins with a URL scheme.
static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

static bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static bool is_scheme_char(char c)
{
    return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Skips one argument: quoted stretches may hold blanks.
static const char *skip_argument(const char *at)
{
    bool quoted = false;
    for (; *at && (quoted || !is_blank(*at)); at++)
        if (*at == '"')
            quoted = !quoted;
    return at;
}

uint32_t command_line_argument(const char *command_line, char *destination, uint32_t capacity)
{
    if (!destination || capacity == 0)
        return 0;
    destination[0] = 0;
    if (!command_line)
        return 0;
    const char *at = command_line;
    while (is_blank(*at))
        at++;
    at = skip_argument(at);
    while (is_blank(*at))
        at++;
    uint32_t length = 0, stored = 0;
    bool quoted = false;
    // Quotes switch the state and are dropped, so a"b c"d gives ab cd, and an empty quoted pair
    // answers 0 like a missing argument.
    for (; *at && (quoted || !is_blank(*at)); at++) {
        if (*at == '"') {
            quoted = !quoted;
            continue;
        }
        // One byte stays free for the terminator while length counts on: with capacity 4, abcdef
        // stores abc and answers 6.
        if (stored + 1 < capacity)
            destination[stored++] = *at;
        length++;
    }
    destination[stored] = 0;
    return length;
}

bool command_line_is_url(const char *text)
{
    if (!text || !is_letter(text[0]))
        return false;
    uint32_t length = 1;
    while (is_scheme_char(text[length]))
        length++;
    return text[length] == ':' && length >= 2;
}
