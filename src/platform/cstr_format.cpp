// The formatter behind cstr_format: one pass over the format, each
// directive read into a spec and written through an output that counts
// everything and stores what fits.
#include "platform/cstr_format.h"

#include <stdint.h>

#include "platform/debug.h"

namespace {

// Once room is 0, at stays where it is and only length grows, which leaves at on the byte kept for
// the terminator.
struct output {
    char *at;
    size_t room;  // characters that may still be stored, the zero excluded
    int length;   // characters of the whole text so far
};

void put(output *out, char c)
{
    if (out->room > 0) {
        *out->at++ = c;
        out->room--;
    }
    out->length++;
}

// Goes by count alone, so the text needs no terminator; the digit buffers and the single character
// of %c have none.
void put_run(output *out, const char *text, int count)
{
    for (int i = 0; i < count; i++)
        put(out, text[i]);
}

void put_padding(output *out, char c, int count)
{
    for (int i = 0; i < count; i++)
        put(out, c);
}

// One bit for each flag, so that a directive can carry several. Where they conflict, put_number
// lets '-' win over '0' and '+' win over a space.
enum : uint8_t { FLAG_LEFT = 1, FLAG_PLUS = 2, FLAG_SPACE = 4, FLAG_ALTERNATE = 8, FLAG_ZERO = 16 };
enum length_kind : uint8_t { LENGTH_INT, LENGTH_CHAR, LENGTH_SHORT, LENGTH_LONG, LENGTH_LONG_LONG, LENGTH_SIZE,
                             LENGTH_MAX, LENGTH_DIFFERENCE };

struct spec {
    uint8_t flags;
    int width;      // -1 when none was given
    int precision;  // -1 when none was given
    length_kind length;
    char conversion;
};

// With no digit at hand it stores 0 and does not move, which is how a bare point comes to mean
// precision 0.
const char *read_number(const char *at, int *value)
{
    int number = 0;
    while (*at >= '0' && *at <= '9') {
        // Stops the value at nine digits so that it cannot overflow an int, while the remaining
        // digits are still skipped: 12345678901 reads as 123456789.
        if (number < 100000000)
            number = number * 10 + (*at - '0');
        at++;
    }
    *value = number;
    return at;
}

// Reads the directive after its '%'; answers where it ends.
const char *read_spec(const char *at, va_list *arguments, spec *directive)
{
    directive->flags = 0;
    // Flags may come in any order and repeat. A leading 0 is taken here, before the width is read,
    // so %010d means the zero flag and a width of 10.
    for (;; at++) {
        if (*at == '-')
            directive->flags |= FLAG_LEFT;
        else if (*at == '+')
            directive->flags |= FLAG_PLUS;
        else if (*at == ' ')
            directive->flags |= FLAG_SPACE;
        else if (*at == '#')
            directive->flags |= FLAG_ALTERNATE;
        else if (*at == '0')
            directive->flags |= FLAG_ZERO;
        else
            break;
    }
    if (*at == '*') {
        directive->width = va_arg(*arguments, int);
        // A negative width argument means left alignment in its absolute value, so -8 acts like
        // %-8d. INT32_MIN has no positive counterpart in an int and becomes 0.
        if (directive->width < 0) {
            directive->flags |= FLAG_LEFT;
            directive->width = directive->width == INT32_MIN ? 0 : -directive->width;
        }
        at++;
    } else if (*at >= '0' && *at <= '9') {
        at = read_number(at, &directive->width);
    } else {
        directive->width = -1;
    }
    directive->precision = -1;
    if (*at == '.') {
        at++;
        if (*at == '*') {
            int precision = va_arg(*arguments, int);
            // A negative precision argument counts as none given, which also leaves the zero flag
            // in force.
            directive->precision = precision < 0 ? -1 : precision;
            at++;
        } else {
            at = read_number(at, &directive->precision);
        }
    }
    directive->length = LENGTH_INT;
    switch (*at) {
    case 'h':
        directive->length = at[1] == 'h' ? LENGTH_CHAR : LENGTH_SHORT;
        at += at[1] == 'h' ? 2 : 1;
        break;
    case 'l':
        directive->length = at[1] == 'l' ? LENGTH_LONG_LONG : LENGTH_LONG;
        at += at[1] == 'l' ? 2 : 1;
        break;
    case 'z':
        directive->length = LENGTH_SIZE;
        at++;
        break;
    case 'j':
        directive->length = LENGTH_MAX;
        at++;
        break;
    case 't':
        directive->length = LENGTH_DIFFERENCE;
        at++;
        break;
    }
    // If the format ends inside a directive, conversion is 0 and the position stays on the
    // terminator. The loop in cstr_vformat then writes the fragment through its default case and
    // stops, rather than running past the end.
    directive->conversion = *at;
    return *at ? at + 1 : at;
}

// The list comes by pointer so that each fetch also advances the caller's position. Char and short
// arguments arrive promoted to int, so they are fetched as int and then narrowed: %hhd of 300
// gives 44.
int64_t signed_argument(va_list *arguments, length_kind length)
{
    switch (length) {
    case LENGTH_CHAR:
        return static_cast<signed char>(va_arg(*arguments, int));
    case LENGTH_SHORT:
        return static_cast<short>(va_arg(*arguments, int));
    case LENGTH_LONG:
        return va_arg(*arguments, long);
    case LENGTH_LONG_LONG:
        return va_arg(*arguments, long long);
    case LENGTH_SIZE:
    case LENGTH_DIFFERENCE:
        return va_arg(*arguments, ptrdiff_t);
    case LENGTH_MAX:
        return va_arg(*arguments, intmax_t);
    default:
        return va_arg(*arguments, int);
    }
}

uint64_t unsigned_argument(va_list *arguments, length_kind length)
{
    switch (length) {
    case LENGTH_CHAR:
        return static_cast<unsigned char>(va_arg(*arguments, unsigned));
    case LENGTH_SHORT:
        return static_cast<unsigned short>(va_arg(*arguments, unsigned));
    case LENGTH_LONG:
        return va_arg(*arguments, unsigned long);
    case LENGTH_LONG_LONG:
        return va_arg(*arguments, unsigned long long);
    case LENGTH_SIZE:
    case LENGTH_DIFFERENCE:
        return va_arg(*arguments, size_t);
    case LENGTH_MAX:
        return va_arg(*arguments, uintmax_t);
    default:
        // Fetching as unsigned widens with zeros, so %x of -1 prints ffffffff and not sixteen
        // digits.
        return va_arg(*arguments, unsigned);
    }
}

// Writes text of count characters within the directive's width.
void put_padded(output *out, const spec &directive, const char *text, int count)
{
    // The width only ever adds spaces and never cuts the text; the zero flag has no effect here.
    int padding = directive.width > count ? directive.width - count : 0;
    if (!(directive.flags & FLAG_LEFT))
        put_padding(out, ' ', padding);
    put_run(out, text, count);
    if (directive.flags & FLAG_LEFT)
        put_padding(out, ' ', padding);
}

// A number: sign or prefix, the precision's leading zeros, the digits,
// all within the width (zeros after the sign when the 0 flag asks).
void put_number(output *out, const spec &directive, uint64_t magnitude, bool negative, bool is_signed)
{
    char conversion = directive.conversion;
    unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
    const char *digit_set = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // Room enough for the longest case, a 64-bit value in octal, which takes 22 digits.
    char digits[24];
    int count = 0;
    // Digits are stored from the end of the buffer backwards, lowest first, so they read in order.
    // Zero produces none; its single 0 comes from the default precision of 1 below, and an
    // explicit precision of 0 therefore prints nothing for it.
    for (uint64_t rest = magnitude; rest != 0; rest /= base)
        digits[sizeof digits - 1 - count++] = digit_set[rest % base];
    int precision = directive.precision < 0 ? 1 : directive.precision;
    int zeros = precision > count ? precision - count : 0;
    // The alternate form of octal begins with a zero (a number's digits never do).
    if (base == 8 && (directive.flags & FLAG_ALTERNATE) && zeros == 0)
        zeros = 1;
    // Two characters are enough because a sign needs is_signed, and the hexadecimal callers pass
    // false for it.
    char prefix[2];
    int prefix_count = 0;
    if (is_signed && negative)
        prefix[prefix_count++] = '-';
    else if (is_signed && (directive.flags & FLAG_PLUS))
        prefix[prefix_count++] = '+';
    else if (is_signed && (directive.flags & FLAG_SPACE))
        prefix[prefix_count++] = ' ';
    else if (base == 16 && (directive.flags & FLAG_ALTERNATE) && magnitude != 0) {
        prefix[prefix_count++] = '0';
        prefix[prefix_count++] = conversion;
    }
    int body = prefix_count + zeros + count;
    int padding = directive.width > body ? directive.width - body : 0;
    // Zero fill turns the padding into leading zeros after the sign; '-' or an explicit precision
    // disables it. For %+06d of 42 the body is 3 long, so 3 padding places become zeros and the
    // result is +00042.
    bool zero_fill = (directive.flags & FLAG_ZERO) && !(directive.flags & FLAG_LEFT) && directive.precision < 0;
    if (zero_fill) {
        zeros += padding;
        padding = 0;
    }
    if (!(directive.flags & FLAG_LEFT))
        put_padding(out, ' ', padding);
    put_run(out, prefix, prefix_count);
    put_padding(out, '0', zeros);
    put_run(out, digits + sizeof digits - count, count);
    if (directive.flags & FLAG_LEFT)
        put_padding(out, ' ', padding);
}

void put_integer(output *out, const spec &directive, va_list *arguments)
{
    if (directive.conversion == 'd' || directive.conversion == 'i') {
        int64_t value = signed_argument(arguments, directive.length);
        // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude does
        // not fit the signed type.
        uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
        put_number(out, directive, magnitude, value < 0, true);
    } else {
        put_number(out, directive, unsigned_argument(arguments, directive.length), false, false);
    }
}

void put_string(output *out, const spec &directive, const char *text)
{
    if (!text)
        text = "(null)";
    int count = 0;
    while (text[count] && (directive.precision < 0 || count < directive.precision))
        count++;
    put_padded(out, directive, text, count);
}

// An address as the platform's C library writes it. Under Windows a plain
// %p writes all of a pointer's hexadecimal digits in lower case, and one
// with flags, a width or a precision writes as %x would with them;
// elsewhere it is 0x and the digits without leading zeros, or (nil) for a
// null pointer, within the width.
void put_pointer(output *out, const spec &directive, const void *pointer)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
    char text[2 + 2 * sizeof value];
    int count = 0;
#if defined(_WIN32)
    if (directive.flags != 0 || directive.width >= 0 || directive.precision >= 0) {
        spec hexadecimal = directive;
        hexadecimal.conversion = 'x';
        put_number(out, hexadecimal, value, false, false);
        return;
    }
    // Starts at the highest four bits, a shift of 60 for an 8-byte pointer, and so keeps leading
    // zeros.
    for (int shift = 8 * int(sizeof value) - 4; shift >= 0; shift -= 4)
        text[count++] = "0123456789abcdef"[(value >> shift) & 15];
#else
    if (!value) {
        put_padded(out, directive, "(nil)", 5);
        return;
    }
    char digits[2 * sizeof value];
    int digit_count = 0;
    // Digits come out lowest first; the loop below copies them back in reverse.
    for (; value != 0; value >>= 4)
        digits[digit_count++] = "0123456789abcdef"[value & 15];
    text[count++] = '0';
    text[count++] = 'x';
    while (digit_count > 0)
        text[count++] = digits[--digit_count];
#endif
    put_padded(out, directive, text, count);
}

}  // namespace

int cstr_vformat(char *out, size_t size, const char *format, va_list arguments)
{
    // One byte is held back for the terminator. With size 0 nothing is stored, yet the length is
    // still counted.
    output text = {out, size > 0 ? size - 1 : 0, 0};
    va_list rest;
    // The helpers need a pointer to the list, and where va_list is an array type a parameter of
    // that type has decayed to a pointer, so its address would have the wrong type. A local copy
    // avoids this.
    va_copy(rest, arguments);
    const char *at = format ? format : "";
    while (*at) {
        if (*at != '%') {
            put(&text, *at++);
            continue;
        }
        // Remembers the '%' so that the default case can write the directive out whole.
        const char *start = at++;
        spec directive;
        at = read_spec(at, &rest, &directive);
        switch (directive.conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            put_integer(&text, directive, &rest);
            break;
        case 'c': {
            // A zero character is stored and counted like any other, so the text may continue
            // after it.
            char c = char(va_arg(rest, int));
            put_padded(&text, directive, &c, 1);
            break;
        }
        case 's':
            put_string(&text, directive, va_arg(rest, const char *));
            break;
        case 'p':
            put_pointer(&text, directive, va_arg(rest, const void *));
            break;
        case '%':
            // Any flags or width read with it are ignored: %5% writes a single '%'.
            put(&text, '%');
            break;
        default:
            debug_break();
            put_run(&text, start, int(at - start));
            break;
        }
    }
    va_end(rest);
    // The reserved byte is still free here: with size 4, "hello" stores "hel" and the zero, and
    // the answer is 5.
    if (size > 0)
        *text.at = 0;
    return text.length;
}

int cstr_format(char *out, size_t size, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = cstr_vformat(out, size, format, arguments);
    va_end(arguments);
    return length;
}
