// Formatted text into a buffer, as snprintf writes it, for the trace, the
// console and the few lines printed with the standard library. The program
// formats its own: the C library's formatted print for Windows carries a
// floating-point formatter that the program never uses, and it made up an
// eighth of the executable.
//
// Conversions: c s d i u o x X p %, with the flags - + space # 0, a width
// and a precision (digits or *), and the lengths hh h l ll z j t; %p writes
// an address the way the platform's C library does. Floating point and %n
// are not supported: such a directive is a programming error (debug_break)
// and is written out as it stands.
#pragma once

#include <stdarg.h>
#include <stddef.h>

// Writes at most size - 1 characters and a terminating zero (nothing when
// size is 0) and answers the length of the whole text, as snprintf does.
// (MinGW's compilers take "printf" for the Windows C library's own
// directives, which lack hh, z, j and t.)
int cstr_format(char *out, size_t size, const char *format, ...)
#if defined(__MINGW32__)
    __attribute__((format(gnu_printf, 3, 4)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

int cstr_vformat(char *out, size_t size, const char *format, va_list arguments);
