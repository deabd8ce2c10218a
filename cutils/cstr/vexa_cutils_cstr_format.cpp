#include <limits.h>
#include <string.h>

#include "cutils/cstr/vexa_cutils_cstr.h"
#include "cutils/cstr/vexa_cutils_cstr_format.h"

namespace {

enum cutilsp_length {
    CUTILSP_LEN_NONE,
    CUTILSP_LEN_HH,
    CUTILSP_LEN_H,
    CUTILSP_LEN_L,
    CUTILSP_LEN_LL,
    CUTILSP_LEN_Z,
    CUTILSP_LEN_T
};

bool cutilsp_is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Integer fields: spaces, prefix, zeros, digits, spaces.
void cutilsp_format_integer(cutilsp_sink *sink, const cutilsp_field *field, uint64_t magnitude, const char *prefix,
                            uint32_t base, bool upper, int32_t min_digits)
{
    const char *digit_chars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    int32_t n = 0;
    // A zero with a minimum digit count of 0 prints no digits at all.
    while (magnitude != 0) {
        digits[n++] = digit_chars[magnitude % base];
        magnitude /= base;
    }
    int64_t zeros = min_digits > n ? min_digits - n : 0;
    int64_t prefix_len = static_cast<int64_t>(strlen(prefix));
    int64_t body = prefix_len + zeros + n;
    int64_t pad = field->width > body ? field->width - body : 0;
    if ((field->flags & (CUTILSP_FLAG_LEFT | CUTILSP_FLAG_ZERO)) == 0)
        cutilsp_sink_repeat(sink, ' ', pad);
    cutilsp_sink_write(sink, prefix, static_cast<size_t>(prefix_len));
    if (field->flags & CUTILSP_FLAG_ZERO)
        zeros += pad;
    cutilsp_sink_repeat(sink, '0', zeros);
    while (n > 0)
        cutilsp_sink_put(sink, digits[--n]);
    if (field->flags & CUTILSP_FLAG_LEFT)
        cutilsp_sink_repeat(sink, ' ', pad);
}

void cutilsp_format_padded(cutilsp_sink *sink, const cutilsp_field *field, const char *text, size_t len)
{
    int64_t pad = field->width > static_cast<int64_t>(len) ? field->width - static_cast<int64_t>(len) : 0;
    if ((field->flags & CUTILSP_FLAG_LEFT) == 0)
        cutilsp_sink_repeat(sink, ' ', pad);
    cutilsp_sink_write(sink, text, len);
    if (field->flags & CUTILSP_FLAG_LEFT)
        cutilsp_sink_repeat(sink, ' ', pad);
}

int64_t cutilsp_arg_signed(va_list *args, cutilsp_length len)
{
    switch (len) {
    case CUTILSP_LEN_HH:
        return static_cast<int8_t>(va_arg(*args, int));
    case CUTILSP_LEN_H:
        return static_cast<int16_t>(va_arg(*args, int));
    case CUTILSP_LEN_NONE:
        return va_arg(*args, int32_t);
    default:
        return va_arg(*args, long long);
    }
}

uint64_t cutilsp_arg_unsigned(va_list *args, cutilsp_length len)
{
    switch (len) {
    case CUTILSP_LEN_HH:
        return static_cast<uint8_t>(va_arg(*args, unsigned int));
    case CUTILSP_LEN_H:
        return static_cast<uint16_t>(va_arg(*args, unsigned int));
    case CUTILSP_LEN_NONE:
        return va_arg(*args, uint32_t);
    default:
        return va_arg(*args, unsigned long long);
    }
}

void cutilsp_parse_flags(const char **fmt, cutilsp_field *field)
{
    for (;; (*fmt)++) {
        switch (**fmt) {
        case '-':
            field->flags |= CUTILSP_FLAG_LEFT;
            break;
        case '0':
            field->flags |= CUTILSP_FLAG_ZERO;
            break;
        case '+':
            field->flags |= CUTILSP_FLAG_PLUS;
            break;
        case ' ':
            field->flags |= CUTILSP_FLAG_SPACE;
            break;
        case '#':
            field->flags |= CUTILSP_FLAG_ALT;
            break;
        default:
            return;
        }
    }
}

void cutilsp_parse_width(const char **fmt, va_list *args, cutilsp_field *field)
{
    const char *f = *fmt;
    if (*f == '*') {
        int32_t w = va_arg(*args, int32_t);
        if (w < 0) {
            field->flags |= CUTILSP_FLAG_LEFT;
            w = w == INT32_MIN ? INT32_MAX : -w;
        }
        field->width = w;
        *fmt = f + 1;
        return;
    }
    while (cutilsp_is_digit(*f)) {
        if (field->width > 214748363) {
            // The digit that does not fit becomes the conversion
            // character, which no conversion accepts.
            field->width = INT32_MAX;
            break;
        }
        field->width = field->width * 10 + (*f - '0');
        f++;
    }
    *fmt = f;
}

void cutilsp_parse_precision(const char **fmt, va_list *args, cutilsp_field *field)
{
    const char *f = *fmt;
    if (*f != '.')
        return;
    f++;
    if (*f == '*') {
        int32_t p = va_arg(*args, int32_t);
        field->precision = p < 0 ? -1 : p;
        *fmt = f + 1;
        return;
    }
    bool negative = false;
    if (*f == '-') {
        negative = true;
        f++;
    }
    int32_t p = 0;
    // Same bound as the width: a digit that does not fit ends the
    // precision and fails as the conversion character.
    while (cutilsp_is_digit(*f) && p <= 214748363) {
        p = p * 10 + (*f - '0');
        f++;
    }
    field->precision = negative ? -1 : p;
    *fmt = f;
}

cutilsp_length cutilsp_parse_length(const char **fmt)
{
    const char *f = *fmt;
    cutilsp_length len = CUTILSP_LEN_NONE;
    size_t used = 1;
    if (f[0] == 'h' && f[1] == 'h') {
        len = CUTILSP_LEN_HH;
        used = 2;
    } else if (f[0] == 'h') {
        len = CUTILSP_LEN_H;
    } else if (f[0] == 'l' && f[1] == 'l') {
        len = CUTILSP_LEN_LL;
        used = 2;
    } else if (f[0] == 'l') {
        len = CUTILSP_LEN_L;
    } else if (f[0] == 'z') {
        len = CUTILSP_LEN_Z;
    } else if (f[0] == 't') {
        len = CUTILSP_LEN_T;
    } else {
        used = 0;
    }
    *fmt = f + used;
    return len;
}

bool cutilsp_convert_signed(cutilsp_sink *sink, cutilsp_field *field, cutilsp_length len, va_list *args,
                            int32_t min_digits)
{
    if (len == CUTILSP_LEN_Z)
        return false;
    int64_t v = cutilsp_arg_signed(args, len);
    const char *prefix = v < 0                                 ? "-"
                         : (field->flags & CUTILSP_FLAG_PLUS)  ? "+"
                         : (field->flags & CUTILSP_FLAG_SPACE) ? " "
                                                               : "";
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    cutilsp_format_integer(sink, field, magnitude, prefix, 10, false, min_digits);
    return true;
}

bool cutilsp_convert_unsigned(cutilsp_sink *sink, cutilsp_field *field, char conv, cutilsp_length len, va_list *args,
                              int32_t min_digits)
{
    if (len == CUTILSP_LEN_T)
        return false;
    uint64_t v = cutilsp_arg_unsigned(args, len);
    const char *prefix = "";
    uint32_t base = 10;
    if (conv == 'o') {
        base = 8;
        if (field->flags & CUTILSP_FLAG_ALT) {
            prefix = "0";
            min_digits = min_digits > 0 && field->precision >= 0 ? min_digits - 1 : 0;
        }
    } else if (conv != 'u') {
        base = 16;
        if ((field->flags & CUTILSP_FLAG_ALT) && v != 0)
            prefix = conv == 'x' ? "0x" : "0X";
    }
    cutilsp_format_integer(sink, field, v, prefix, base, conv == 'X', min_digits);
    return true;
}

bool cutilsp_convert_string(cutilsp_sink *sink, const cutilsp_field *field, cutilsp_length len, va_list *args)
{
    if (len != CUTILSP_LEN_NONE)
        return false;
    const char *s = va_arg(*args, const char *);
    if (s == nullptr)
        s = "(null)";
    // Bounded by the precision: the string need not be terminated within it.
    size_t n = 0;
    if (field->precision >= 0) {
        while (n < static_cast<size_t>(field->precision) && s[n] != 0)
            n++;
    } else {
        n = strlen(s);
    }
    cutilsp_format_padded(sink, field, s, n);
    return true;
}

bool cutilsp_convert_count(const cutilsp_sink *sink, cutilsp_length len, va_list *args)
{
    if (len == CUTILSP_LEN_HH || len == CUTILSP_LEN_H)
        return false;
    if (len == CUTILSP_LEN_NONE)
        *va_arg(*args, int32_t *) = static_cast<int32_t>(sink->count);
    else
        *va_arg(*args, int64_t *) = sink->count;
    return true;
}

// One conversion of a parsed field; false when the length does not go with it
// or the character is no conversion.
bool cutilsp_convert(cutilsp_sink *sink, cutilsp_field *field, char conv, cutilsp_length len, va_list *args)
{
    int32_t min_digits = field->precision >= 0 ? field->precision : 1;
    switch (conv) {
    case 'd':
    case 'i':
        return cutilsp_convert_signed(sink, field, len, args, min_digits);
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        return cutilsp_convert_unsigned(sink, field, conv, len, args, min_digits);
    case 'p': {
        if (len != CUTILSP_LEN_NONE)
            return false;
        uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(*args, void *));
        field->flags &= ~CUTILSP_FLAG_ZERO;
        cutilsp_format_integer(sink, field, v, "0x", 16, false, field->precision >= 0 ? field->precision : 16);
        return true;
    }
    case 'c': {
        if (len != CUTILSP_LEN_NONE)
            return false;
        char c = static_cast<char>(va_arg(*args, int32_t));
        cutilsp_format_padded(sink, field, &c, 1);
        return true;
    }
    case 's':
        return cutilsp_convert_string(sink, field, len, args);
    case 'n':
        return cutilsp_convert_count(sink, len, args);
    case 'f':
        cutilsp_format_double(sink, field, va_arg(*args, double));
        return true;
    default:
        return false;
    }
}

// Returns false on a format error; *fmt is left after the conversion.
bool cutilsp_format_one(cutilsp_sink *sink, const char **fmt, va_list *args)
{
    const char *f = *fmt;
    cutilsp_field field = {0, 0, -1};
    cutilsp_parse_flags(&f, &field);
    cutilsp_parse_width(&f, args, &field);
    cutilsp_parse_precision(&f, args, &field);
    cutilsp_length len = cutilsp_parse_length(&f);

    char conv = *f;
    if (conv == 0)
        return false;
    *fmt = f + 1;

    if (field.flags & CUTILSP_FLAG_PLUS)
        field.flags &= ~CUTILSP_FLAG_SPACE;
    if (field.flags & CUTILSP_FLAG_LEFT)
        field.flags &= ~CUTILSP_FLAG_ZERO;
    if (field.precision >= 0 && strchr("diouxXp", conv) != nullptr)
        field.flags &= ~CUTILSP_FLAG_ZERO;
    return cutilsp_convert(sink, &field, conv, len, args);
}

} // namespace

int32_t cutils_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    cutilsp_sink sink = {buffer, size, 0};
    bool ok = true;
    va_list ap;
    va_copy(ap, args);
    const char *f = format;
    while (*f != 0) {
        if (*f != '%') {
            cutilsp_sink_put(&sink, *f++);
            continue;
        }
        f++;
        if (*f == '%') {
            cutilsp_sink_put(&sink, '%');
            f++;
            continue;
        }
        if (!cutilsp_format_one(&sink, &f, &ap)) {
            ok = false;
            break;
        }
    }
    va_end(ap);
    if (size > 0)
        *sink.next = 0;
    if (!ok)
        return -1;
    // A length the signed count cannot hold is a failure, never a wrapped
    // or clipped count that would pass for a real length.
    if (sink.count > INT32_MAX)
        return -1;
    return static_cast<int32_t>(sink.count);
}

int32_t cutils_snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t n = cutils_vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}
