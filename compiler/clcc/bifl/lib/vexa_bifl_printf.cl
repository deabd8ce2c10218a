// printf: the kernel formats the message, the runtime prints it.
//
// The printf buffer (its address in __bifl_printf_buffer): uint32 capacity
// N of the data area (a power of two), uint32 write position, advanced
// atomically, then the data area from byte 8 on, used as a ring: byte i of
// a message goes to data[(start + i) & (N - 1)].
//
// A message is formatted into a private buffer of 128 bytes; its length L
// reserves L bytes of the ring, and the bytes are copied there. A longer
// message is formatted a second time, straight into its place in the ring.
// The variable-argument side (the entry point and the argument readers) is
// in vexa_bifl_printf_args.ll.

#include "vexa_bifl_interface.h"

#define BIFL_PRIVATE_MESSAGE 128

// The formatter and its larger conversions stay functions of their own:
// inlined into one another they make a function of thousands of blocks
// and tens of thousands of values, whose compile (and machine-code check
// after every pass) grows with their product.
#define BIFL_OUT_OF_LINE __attribute__((noinline))

int __bifl_va_int(private void *list);
long __bifl_va_long(private void *list);
float __bifl_va_float(private void *list);
constant char *__bifl_va_string(private void *list);
ulong __bifl_va_pointer(private void *list);

#define BIFL_VECTOR_READERS(type, lane)                                                                            \
    void __bifl_get_arg_##type##_2(private void *list, private lane *lanes);                                       \
    void __bifl_get_arg_##type##_3(private void *list, private lane *lanes);                                       \
    void __bifl_get_arg_##type##_4(private void *list, private lane *lanes);                                       \
    void __bifl_get_arg_##type##_8(private void *list, private lane *lanes);                                       \
    void __bifl_get_arg_##type##_16(private void *list, private lane *lanes);
BIFL_VECTOR_READERS(char, long)
BIFL_VECTOR_READERS(uchar, long)
BIFL_VECTOR_READERS(short, long)
BIFL_VECTOR_READERS(ushort, long)
BIFL_VECTOR_READERS(int, long)
BIFL_VECTOR_READERS(uint, long)
BIFL_VECTOR_READERS(long, long)
BIFL_VECTOR_READERS(ulong, long)
BIFL_VECTOR_READERS(half, float)
BIFL_VECTOR_READERS(float, float)

// Where the message goes: byte i to out[(start + i) & mask] while i is
// below space; length counts every byte, also those past space.
typedef struct {
    generic char *out;
    uint start;
    uint mask;
    uint space;
    uint length;
} __bifl_format_sink;

enum {
    BIFL_LEFT = 1,
    BIFL_PLUS = 2,
    BIFL_SPACE = 4,
    BIFL_ALTERNATE = 8,
    BIFL_ZERO = 16,
};

// Length modifiers.
enum {
    BIFL_NONE = 0,
    BIFL_HH = 1,
    BIFL_H = 2,
    BIFL_HL = 3,
    BIFL_L = 4,
};

typedef struct {
    uint flags;
    int width;     // 0 for none
    int precision; // -1 for none
    uint modifier;
    uint lanes; // 0 for a scalar
    char conversion;
} __bifl_format_conversion;

void __bifl_format_string_emit_char(private __bifl_format_sink *sink, char c)
{
    if (sink->length < sink->space)
        sink->out[(sink->start + sink->length) & sink->mask] = c;
    sink->length++;
}

void __bifl_format_string_emit_chars(private __bifl_format_sink *sink, char c, int count)
{
    for (int i = 0; i < count; i++)
        __bifl_format_string_emit_char(sink, c);
}

// A converted value padded to the field width: its prefix (sign, "0x"),
// `leading` zeros, `head`, `trailing` zeros, then `tail` (an exponent).
static void __bifl_format_emit_field(private __bifl_format_sink *sink, const private __bifl_format_conversion *conv,
                                     const private char *prefix, int prefix_length, int leading,
                                     const private char *head, int head_length, int trailing,
                                     const private char *tail, int tail_length)
{
    const int body = leading + head_length + trailing + tail_length;
    int pad = conv->width - prefix_length - body;
    if (pad < 0)
        pad = 0;
    const bool left = (conv->flags & BIFL_LEFT) != 0;
    // Zero padding for numbers, not left-justified; a precision turns it
    // off for the integer conversions.
    const char k = conv->conversion;
    const bool integer = k == 'd' || k == 'i' || k == 'u' || k == 'o' || k == 'x' || k == 'X' || k == 'p';
    const bool zero_pad = !left && (conv->flags & BIFL_ZERO) != 0 && k != 's' && k != 'c' &&
                          !(integer && conv->precision >= 0);
    if (!left && !zero_pad)
        __bifl_format_string_emit_chars(sink, ' ', pad);
    for (int i = 0; i < prefix_length; i++)
        __bifl_format_string_emit_char(sink, prefix[i]);
    if (zero_pad)
        __bifl_format_string_emit_chars(sink, '0', pad);
    __bifl_format_string_emit_chars(sink, '0', leading);
    for (int i = 0; i < head_length; i++)
        __bifl_format_string_emit_char(sink, head[i]);
    __bifl_format_string_emit_chars(sink, '0', trailing);
    for (int i = 0; i < tail_length; i++)
        __bifl_format_string_emit_char(sink, tail[i]);
    if (left)
        __bifl_format_string_emit_chars(sink, ' ', pad);
}

// A converted value: its prefix (sign, "0x"), then zeros up to `zeros`
// digits, then its digits, padded to the field width.
void __bifl_format_string_emit_number(private __bifl_format_sink *sink, const private __bifl_format_conversion *conv,
                                      const private char *prefix, int prefix_length, const private char *digits,
                                      int digit_count, int zeros)
{
    const int leading = zeros > digit_count ? zeros - digit_count : 0;
    __bifl_format_emit_field(sink, conv, prefix, prefix_length, leading, digits, digit_count, 0, 0, 0);
}

uint __bifl_format_string_parse_flags(constant char *format, private uint *at)
{
    uint flags = 0;
    for (;;) {
        const char c = format[*at];
        const uint flag = c == '-' ? BIFL_LEFT
                        : c == '+' ? BIFL_PLUS
                        : c == ' ' ? BIFL_SPACE
                        : c == '#' ? BIFL_ALTERNATE
                        : c == '0' ? BIFL_ZERO
                                   : 0u;
        if (flag == 0)
            return flags;
        flags |= flag;
        (*at)++;
    }
}

// The largest width or precision taken: past it a field is as good as
// the widest, and the lengths of a field stay far from int's range.
#define BIFL_FIELD_LIMIT 1000000

static int __bifl_format_string_number(constant char *format, private uint *at)
{
    int value = 0;
    while (format[*at] >= '0' && format[*at] <= '9') {
        value = value * 10 + (format[*at] - '0');
        if (value > BIFL_FIELD_LIMIT)
            value = BIFL_FIELD_LIMIT;
        (*at)++;
    }
    return value;
}

// "*" takes the width from the arguments; a negative one left-justifies.
void __bifl_format_string_parse_width(constant char *format, private uint *at, private __bifl_format_conversion *conv,
                                      private void *list)
{
    if (format[*at] == '*') {
        (*at)++;
        int width = __bifl_va_int(list);
        if (width < 0) {
            conv->flags |= BIFL_LEFT;
            width = width == INT_MIN ? INT_MAX : -width;
        }
        conv->width = width > BIFL_FIELD_LIMIT ? BIFL_FIELD_LIMIT : width;
        return;
    }
    conv->width = __bifl_format_string_number(format, at);
}

// ".*" takes the precision from the arguments; a negative one is none.
void __bifl_format_string_parse_precision(constant char *format, private uint *at, private __bifl_format_conversion *conv,
                                          private void *list)
{
    conv->precision = -1;
    if (format[*at] != '.')
        return;
    (*at)++;
    if (format[*at] == '*') {
        (*at)++;
        const int precision = __bifl_va_int(list);
        conv->precision = precision < 0 ? -1 : precision > BIFL_FIELD_LIMIT ? BIFL_FIELD_LIMIT : precision;
        return;
    }
    conv->precision = __bifl_format_string_number(format, at);
}

// "v2", "v3", "v4", "v8" or "v16"; false for any other count after "v".
bool __bifl_format_string_parse_vector(constant char *format, private uint *at, private __bifl_format_conversion *conv)
{
    conv->lanes = 0;
    if (format[*at] != 'v')
        return true;
    (*at)++;
    const int lanes = __bifl_format_string_number(format, at);
    conv->lanes = (uint)lanes;
    return lanes == 2 || lanes == 3 || lanes == 4 || lanes == 8 || lanes == 16;
}

void __bifl_format_string_parse_modifier(constant char *format, private uint *at, private __bifl_format_conversion *conv)
{
    conv->modifier = BIFL_NONE;
    const char c = format[*at];
    if (c == 'h') {
        (*at)++;
        conv->modifier = BIFL_H;
        if (format[*at] == 'h') {
            (*at)++;
            conv->modifier = BIFL_HH;
        } else if (format[*at] == 'l') {
            (*at)++;
            conv->modifier = BIFL_HL;
        }
    } else if (c == 'l') {
        (*at)++;
        conv->modifier = BIFL_L;
        // "ll" is long too.
        if (format[*at] == 'l')
            (*at)++;
    }
}

// Digits of `value` in a power-of-two base (1 << shift), most significant
// first; the shared core of octal and hexadecimal.
void __bifl_format_string_format_binary(private __bifl_format_sink *sink, const private __bifl_format_conversion *conv,
                                        ulong value, uint shift, bool upper, const private char *prefix,
                                        int prefix_length)
{
    constant char *lower_digits = "0123456789abcdef";
    constant char *upper_digits = "0123456789ABCDEF";
    char digits[64];
    int count = 0;
    char reversed[64];
    for (ulong v = value; v != 0; v >>= shift)
        reversed[count++] = (upper ? upper_digits : lower_digits)[v & ((1ul << shift) - 1)];
    for (int i = 0; i < count; i++)
        digits[i] = reversed[count - 1 - i];
    int zeros = conv->precision < 0 ? 1 : conv->precision;
    if (value == 0 && conv->precision == 0)
        zeros = 0;
    // "#" with octal makes the first digit a 0.
    if (shift == 3 && (conv->flags & BIFL_ALTERNATE) != 0 && zeros <= count)
        zeros = count + 1;
    __bifl_format_string_emit_number(sink, conv, prefix, prefix_length, digits, count, zeros);
}

void __bifl_format_string_format_u(private __bifl_format_sink *sink, const private __bifl_format_conversion *conv,
                                   ulong value, const private char *prefix, int prefix_length)
{
    char digits[24];
    char reversed[24];
    int count = 0;
    for (ulong v = value; v != 0; v /= 10)
        reversed[count++] = (char)('0' + v % 10);
    for (int i = 0; i < count; i++)
        digits[i] = reversed[count - 1 - i];
    int zeros = conv->precision < 0 ? 1 : conv->precision;
    if (value == 0 && conv->precision == 0)
        zeros = 0;
    __bifl_format_string_emit_number(sink, conv, prefix, prefix_length, digits, count, zeros);
}

static int __bifl_format_string_sign(const private __bifl_format_conversion *conv, bool negative, private char *prefix)
{
    if (negative) {
        prefix[0] = '-';
        return 1;
    }
    if ((conv->flags & BIFL_PLUS) != 0) {
        prefix[0] = '+';
        return 1;
    }
    if ((conv->flags & BIFL_SPACE) != 0) {
        prefix[0] = ' ';
        return 1;
    }
    return 0;
}

void __bifl_format_string_format_d(private __bifl_format_sink *sink, const private __bifl_format_conversion *conv,
                                   long value)
{
    char prefix[1];
    const int prefix_length = __bifl_format_string_sign(conv, value < 0, prefix);
    const ulong magnitude = value < 0 ? 0ul - (ulong)value : (ulong)value;
    __bifl_format_string_format_u(sink, conv, magnitude, prefix, prefix_length);
}

void __bifl_format_string_format_o(private __bifl_format_sink *sink, const private __bifl_format_conversion *conv,
                                   ulong value)
{
    __bifl_format_string_format_binary(sink, conv, value, 3, false, 0, 0);
}

void __bifl_format_string_format_hex(private __bifl_format_sink *sink, const private __bifl_format_conversion *conv,
                                     ulong value)
{
    const bool upper = conv->conversion == 'X';
    char prefix[2] = {'0', upper ? 'X' : 'x'};
    const int prefix_length = (conv->flags & BIFL_ALTERNATE) != 0 && value != 0 ? 2 : 0;
    __bifl_format_string_format_binary(sink, conv, value, 4, upper, prefix, prefix_length);
}

void __bifl_format_string_format_c(private __bifl_format_sink *sink, const private __bifl_format_conversion *conv, int c)
{
    const char text[1] = {(char)c};
    __bifl_format_conversion plain = *conv;
    plain.precision = -1;
    __bifl_format_string_emit_number(sink, &plain, 0, 0, text, 1, 0);
}

void __bifl_format_string_format_s(private __bifl_format_sink *sink, const private __bifl_format_conversion *conv,
                                   constant char *text)
{
    if (text == 0)
        text = "(null)";
    int length = 0;
    while (text[length] != 0 && (conv->precision < 0 || length < conv->precision))
        length++;
    int pad = conv->width > length ? conv->width - length : 0;
    const bool left = (conv->flags & BIFL_LEFT) != 0;
    if (!left)
        __bifl_format_string_emit_chars(sink, ' ', pad);
    for (int i = 0; i < length; i++)
        __bifl_format_string_emit_char(sink, text[i]);
    if (left)
        __bifl_format_string_emit_chars(sink, ' ', pad);
}

void __bifl_format_string_format_p(private __bifl_format_sink *sink, const private __bifl_format_conversion *conv,
                                   ulong address)
{
    char prefix[2] = {'0', 'x'};
    __bifl_format_conversion hex = *conv;
    hex.precision = -1;
    __bifl_format_string_format_binary(sink, &hex, address, 4, false, prefix, 2);
}

// The exact decimal expansion of a finite float: `digits` holds its
// integer digits (at least one) followed by every fraction digit up to the
// last nonzero one; `point` is the number of integer digits.
// The fraction digits the floating-point conversions hold; a float has
// no nonzero digit past them, so a longer precision adds zeros only, and
// the buffers below are sized by it.
#define BIFL_FLOAT_PRECISION 150

typedef struct {
    char digits[48 + 152 + BIFL_FLOAT_PRECISION + 50];
    int count;
    int point;
} __bifl_decimal;

BIFL_OUT_OF_LINE static void __bifl_decimal_of(float magnitude, private __bifl_decimal *d)
{
    const uint bits = as_uint(magnitude) & 0x7fffffffu;
    uint exponent = bits >> 23;
    uint mantissa = bits & 0x7fffffu;
    int scale; // value = mantissa * 2^scale
    if (exponent == 0) {
        scale = -149;
    } else {
        mantissa |= 0x800000u;
        scale = (int)exponent - 150;
    }
    // Integer part in 32-bit limbs, least significant first (below 2^128).
    uint integer[5] = {0, 0, 0, 0, 0};
    // Fraction: numerator over 2^fraction_bits, fraction_bits at most 149.
    uint fraction[6] = {0, 0, 0, 0, 0, 0};
    int fraction_bits = 0;
    if (scale >= 0) {
        const int word = scale / 32, bit = scale % 32;
        integer[word] |= mantissa << bit;
        if (bit != 0 && word + 1 < 5)
            integer[word + 1] |= mantissa >> (32 - bit);
    } else {
        fraction_bits = -scale;
        if (fraction_bits < 32)
            integer[0] = mantissa >> fraction_bits;
        const uint kept = fraction_bits >= 32 ? mantissa : mantissa & ((1u << fraction_bits) - 1u);
        fraction[0] = kept;
    }
    // Integer digits by repeated division by 10.
    char reversed[48];
    int count = 0;
    for (;;) {
        ulong remainder = 0;
        bool nonzero = false;
        for (int i = 4; i >= 0; i--) {
            const ulong current = (remainder << 32) | integer[i];
            integer[i] = (uint)(current / 10);
            remainder = current % 10;
            nonzero |= integer[i] != 0;
        }
        reversed[count++] = (char)('0' + remainder);
        if (!nonzero)
            break;
    }
    for (int i = 0; i < count; i++)
        d->digits[i] = reversed[count - 1 - i];
    d->point = count;
    // Fraction digits: multiply by 10, the bits past fraction_bits are the
    // next digit.
    int total = count;
    for (;;) {
        bool nonzero = false;
        for (int i = 0; i < 6; i++)
            nonzero |= fraction[i] != 0;
        if (!nonzero)
            break;
        ulong carry = 0;
        for (int i = 0; i < 6; i++) {
            const ulong product = (ulong)fraction[i] * 10 + carry;
            fraction[i] = (uint)product;
            carry = product >> 32;
        }
        const int word = fraction_bits / 32, bit = fraction_bits % 32;
        uint digit = fraction[word] >> bit;
        if (bit != 0 && word + 1 < 6)
            digit |= fraction[word + 1] << (32 - bit);
        fraction[word] &= bit == 0 ? 0u : (1u << bit) - 1u;
        for (int i = word + 1; i < 6; i++)
            fraction[i] = 0;
        d->digits[total++] = (char)('0' + digit);
    }
    d->count = total;
}

// Rounds the expansion to `keep` digits (ties to even); a carry out of the
// first digit adds one and moves the point. The digits past `keep` are
// dropped.
static void __bifl_decimal_round(private __bifl_decimal *d, int keep)
{
    if (keep >= d->count) {
        for (int i = d->count; i < keep; i++)
            d->digits[i] = '0';
        d->count = keep;
        return;
    }
    if (keep < 0) {
        // Below half of the first kept place: nothing is left.
        d->count = 0;
        return;
    }
    const char next = d->digits[keep];
    bool sticky = false;
    for (int i = keep + 1; i < d->count; i++)
        sticky |= d->digits[i] != '0';
    const bool odd = keep > 0 && ((d->digits[keep - 1] - '0') & 1) != 0;
    const bool up = next > '5' || (next == '5' && (sticky || odd));
    d->count = keep;
    if (!up)
        return;
    int i = keep - 1;
    while (i >= 0 && d->digits[i] == '9')
        d->digits[i--] = '0';
    if (i >= 0) {
        d->digits[i]++;
        return;
    }
    for (int j = keep; j > 0; j--)
        d->digits[j] = d->digits[j - 1];
    d->digits[0] = '1';
    d->count = keep + 1;
    d->point++;
}

// The place of the first nonzero digit: its power of ten; 0 for zero.
static int __bifl_decimal_exponent(const private __bifl_decimal *d)
{
    for (int i = 0; i < d->count; i++)
        if (d->digits[i] != '0')
            return d->point - 1 - i;
    return 0;
}

BIFL_OUT_OF_LINE static void __bifl_format_fixed(private __bifl_format_sink *sink,
                                                 const private __bifl_format_conversion *conv,
                                private __bifl_decimal *d, int precision, bool strip, const private char *prefix,
                                int prefix_length)
{
    // Zeros past the digits held; stripping takes them first.
    int extra = precision > BIFL_FLOAT_PRECISION && !strip ? precision - BIFL_FLOAT_PRECISION : 0;
    if (precision > BIFL_FLOAT_PRECISION)
        precision = BIFL_FLOAT_PRECISION;
    __bifl_decimal_round(d, d->point + precision);
    char text[48 + BIFL_FLOAT_PRECISION + 2];
    int n = 0;
    for (int i = 0; i < d->point; i++)
        text[n++] = d->digits[i];
    int fraction = precision;
    if (strip)
        while (fraction > 0 && d->digits[d->point + fraction - 1] == '0')
            fraction--;
    if (fraction > 0 || extra > 0 || (conv->flags & BIFL_ALTERNATE) != 0)
        text[n++] = '.';
    for (int i = 0; i < fraction; i++)
        text[n++] = d->digits[d->point + i];
    // The leading zeros of the integer part go, but one.
    int first = 0;
    while (first < d->point - 1 && text[first] == '0')
        first++;
    __bifl_format_emit_field(sink, conv, prefix, prefix_length, 0, text + first, n - first, extra, 0, 0);
}

// The exponent part: the letter, its sign and at least `min_digits`
// decimal digits (at most three: a float's exponents stay below 1000).
static int __bifl_format_exponent_tail(private char *tail, char letter, int exponent, int min_digits)
{
    int t = 0;
    tail[t++] = letter;
    tail[t++] = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100)
        tail[t++] = (char)('0' + magnitude / 100);
    if (magnitude >= 10 || min_digits >= 2)
        tail[t++] = (char)('0' + magnitude / 10 % 10);
    tail[t++] = (char)('0' + magnitude % 10);
    return t;
}

BIFL_OUT_OF_LINE static void __bifl_format_exponent(private __bifl_format_sink *sink,
                                                    const private __bifl_format_conversion *conv,
                                   private __bifl_decimal *d, int precision, bool strip, bool upper,
                                   const private char *prefix, int prefix_length)
{
    int extra = precision > BIFL_FLOAT_PRECISION && !strip ? precision - BIFL_FLOAT_PRECISION : 0;
    if (precision > BIFL_FLOAT_PRECISION)
        precision = BIFL_FLOAT_PRECISION;
    const bool zero = __bifl_decimal_exponent(d) == 0 && d->digits[d->point - 1] == '0';
    int exponent = zero ? 0 : __bifl_decimal_exponent(d);
    // The digits from the first nonzero one, rounded to precision + 1.
    const int first = d->point - 1 - exponent;
    __bifl_decimal_round(d, first + precision + 1);
    // A carry may have made a new first digit.
    if (!zero)
        exponent = __bifl_decimal_exponent(d);
    const int lead = d->point - 1 - exponent;
    char text[8 + BIFL_FLOAT_PRECISION];
    int n = 0;
    text[n++] = d->digits[lead];
    int fraction = precision;
    if (strip)
        while (fraction > 0 && d->digits[lead + fraction] == '0')
            fraction--;
    if (fraction > 0 || extra > 0 || (conv->flags & BIFL_ALTERNATE) != 0)
        text[n++] = '.';
    for (int i = 1; i <= fraction; i++)
        text[n++] = d->digits[lead + i];
    char tail[6];
    const int t = __bifl_format_exponent_tail(tail, upper ? 'E' : 'e', exponent, 2);
    __bifl_format_emit_field(sink, conv, prefix, prefix_length, 0, text, n, extra, tail, t);
}

// The float tests by their bits, so that no call is left for the
// compiler to expand.
static bool __bifl_is_nan(float value)
{
    return (as_uint(value) & 0x7fffffffu) > 0x7f800000u;
}

static bool __bifl_is_inf(float value)
{
    return (as_uint(value) & 0x7fffffffu) == 0x7f800000u;
}

static bool __bifl_is_negative(float value)
{
    return (as_uint(value) >> 31) != 0 && !__bifl_is_nan(value);
}

// "inf" and "nan" in the case of the conversion, padded with blanks.
static bool __bifl_format_conversionial(private __bifl_format_sink *sink, const private __bifl_format_conversion *conv,
                                  float value, const private char *prefix, int prefix_length)
{
    if (!__bifl_is_inf(value) && !__bifl_is_nan(value))
        return false;
    const bool upper = conv->conversion >= 'A' && conv->conversion <= 'Z';
    char text[3];
    if (__bifl_is_nan(value)) {
        text[0] = upper ? 'N' : 'n';
        text[1] = upper ? 'A' : 'a';
        text[2] = upper ? 'N' : 'n';
    } else {
        text[0] = upper ? 'I' : 'i';
        text[1] = upper ? 'N' : 'n';
        text[2] = upper ? 'F' : 'f';
    }
    __bifl_format_conversion blank = *conv;
    blank.flags &= ~(uint)BIFL_ZERO;
    __bifl_format_string_emit_number(sink, &blank, prefix, prefix_length, text, 3, 0);
    return true;
}

// %f %F %e %E %g %G, exactly rounded from the float's value.
BIFL_OUT_OF_LINE void __bifl_format_string_format_f(private __bifl_format_sink *sink,
                                                    const private __bifl_format_conversion *conv,
                                   float value)
{
    char prefix[1];
    const int prefix_length = __bifl_format_string_sign(conv, __bifl_is_negative(value), prefix);
    if (__bifl_format_conversionial(sink, conv, value, prefix, prefix_length))
        return;
    __bifl_decimal d;
    __bifl_decimal_of(as_float(as_uint(value) & 0x7fffffffu), &d);
    const char c = conv->conversion;
    int precision = conv->precision < 0 ? 6 : conv->precision;
    if (c == 'f' || c == 'F') {
        __bifl_format_fixed(sink, conv, &d, precision, false, prefix, prefix_length);
        return;
    }
    if (c == 'e' || c == 'E') {
        __bifl_format_exponent(sink, conv, &d, precision, false, c == 'E', prefix, prefix_length);
        return;
    }
    // %g: the exponent the %e form would have decides.
    if (precision == 0)
        precision = 1;
    const bool strip = (conv->flags & BIFL_ALTERNATE) == 0;
    __bifl_decimal rounded;
    __bifl_decimal_of(as_float(as_uint(value) & 0x7fffffffu), &rounded);
    const bool zero = __bifl_decimal_exponent(&rounded) == 0 && rounded.digits[rounded.point - 1] == '0';
    int exponent = zero ? 0 : __bifl_decimal_exponent(&rounded);
    // No float has as many significant digits as the digits held.
    const int significant = precision < BIFL_FLOAT_PRECISION ? precision : BIFL_FLOAT_PRECISION;
    __bifl_decimal_round(&rounded, rounded.point - 1 - exponent + significant);
    if (!zero)
        exponent = __bifl_decimal_exponent(&rounded);
    if (exponent < precision && exponent >= -4)
        __bifl_format_fixed(sink, conv, &d, precision - 1 - exponent, strip, prefix, prefix_length);
    else
        __bifl_format_exponent(sink, conv, &d, precision - 1, strip, c == 'G', prefix, prefix_length);
}

// %a %A: 0x1.hhhhhhp+d, subnormals normalised; without a precision as many
// hexadecimal digits as the value needs.
BIFL_OUT_OF_LINE void __bifl_format_string_format_a(private __bifl_format_sink *sink,
                                                    const private __bifl_format_conversion *conv,
                                   float value)
{
    const bool upper = conv->conversion == 'A';
    char prefix[3];
    int prefix_length = __bifl_format_string_sign(conv, __bifl_is_negative(value), prefix);
    if (__bifl_format_conversionial(sink, conv, value, prefix, prefix_length))
        return;
    prefix[prefix_length++] = '0';
    prefix[prefix_length++] = upper ? 'X' : 'x';
    const uint bits = as_uint(value) & 0x7fffffffu;
    int exponent = (int)(bits >> 23);
    // 24 fraction bits (six digits) after the leading 1.
    ulong fraction = (ulong)(bits & 0x7fffffu) << 1;
    uint lead = 1;
    if (bits == 0) {
        lead = 0;
        exponent = 0;
    } else if (exponent == 0) {
        exponent = -126;
        while ((fraction & 0x1000000ul) == 0) {
            fraction <<= 1;
            exponent--;
        }
        fraction &= 0xfffffful;
    } else {
        exponent -= 127;
    }
    int digits = 6;
    if (conv->precision >= 0 && conv->precision < 6) {
        // Round to the precision, ties to even.
        const int drop = 4 * (6 - conv->precision);
        const ulong halfway = 1ul << (drop - 1);
        const ulong rest = fraction & ((1ul << drop) - 1);
        fraction >>= drop;
        if (rest > halfway || (rest == halfway && (fraction & 1) != 0))
            fraction++;
        if (fraction >> (4 * conv->precision) != 0) {
            fraction &= (1ul << (4 * conv->precision)) - 1;
            lead++;
        }
        digits = conv->precision;
    } else if (conv->precision < 0) {
        while (digits > 0 && (fraction & 0xf) == 0) {
            fraction >>= 4;
            digits--;
        }
    }
    constant char *hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[32];
    int n = 0;
    text[n++] = (char)('0' + lead);
    // Digits past the value's own are zeros.
    const int extra = conv->precision > 6 ? conv->precision - 6 : 0;
    if (digits > 0 || extra > 0 || (conv->flags & BIFL_ALTERNATE) != 0)
        text[n++] = '.';
    for (int i = digits - 1; i >= 0; i--)
        text[n++] = hex[(fraction >> (4 * i)) & 0xf];
    char tail[6];
    const int t = __bifl_format_exponent_tail(tail, upper ? 'P' : 'p', exponent, 1);
    __bifl_format_emit_field(sink, conv, prefix, prefix_length, 0, text, n, extra, tail, t);
}

// The lanes of a vector argument, widened, by the conversion's type.
BIFL_OUT_OF_LINE static bool __bifl_read_vector(private void *list, const private __bifl_format_conversion *conv,
                                                bool is_float,
                               bool is_signed, private long *integers, private float *floats)
{
#define BIFL_BY_LANES(type, out)                                                                                   \
    switch (conv->lanes) {                                                                                         \
    case 2:                                                                                                        \
        __bifl_get_arg_##type##_2(list, out);                                                                      \
        return true;                                                                                               \
    case 3:                                                                                                        \
        __bifl_get_arg_##type##_3(list, out);                                                                      \
        return true;                                                                                               \
    case 4:                                                                                                        \
        __bifl_get_arg_##type##_4(list, out);                                                                      \
        return true;                                                                                               \
    case 8:                                                                                                        \
        __bifl_get_arg_##type##_8(list, out);                                                                      \
        return true;                                                                                               \
    default:                                                                                                       \
        __bifl_get_arg_##type##_16(list, out);                                                                     \
        return true;                                                                                               \
    }
    if (is_float) {
        if (conv->modifier == BIFL_H)
            BIFL_BY_LANES(half, floats)
        // "hl" and none are float; there is no double.
        if (conv->modifier == BIFL_HL || conv->modifier == BIFL_NONE)
            BIFL_BY_LANES(float, floats)
        return false;
    }
    switch (conv->modifier) {
    case BIFL_HH:
        if (is_signed)
            BIFL_BY_LANES(char, integers)
        BIFL_BY_LANES(uchar, integers)
    case BIFL_H:
        if (is_signed)
            BIFL_BY_LANES(short, integers)
        BIFL_BY_LANES(ushort, integers)
    case BIFL_HL:
        if (is_signed)
            BIFL_BY_LANES(int, integers)
        BIFL_BY_LANES(uint, integers)
    case BIFL_L:
        if (is_signed)
            BIFL_BY_LANES(long, integers)
        BIFL_BY_LANES(ulong, integers)
    default:
        // A vector of integers needs its lane size.
        return false;
    }
#undef BIFL_BY_LANES
}

// An integer of the modifier's size from its widened form.
static long __bifl_narrow(long value, uint modifier, bool is_signed)
{
    switch (modifier) {
    case BIFL_HH:
        return is_signed ? (long)(char)value : (long)(uchar)value;
    case BIFL_H:
        return is_signed ? (long)(short)value : (long)(ushort)value;
    case BIFL_L:
        return value;
    default:
        return is_signed ? (long)(int)value : (long)(uint)value;
    }
}

BIFL_OUT_OF_LINE static void __bifl_format_integer(private __bifl_format_sink *sink,
                                                   const private __bifl_format_conversion *conv,
                                  long value)
{
    switch (conv->conversion) {
    case 'd':
    case 'i':
        __bifl_format_string_format_d(sink, conv, value);
        break;
    case 'u':
        __bifl_format_string_format_u(sink, conv, (ulong)value, 0, 0);
        break;
    case 'o':
        __bifl_format_string_format_o(sink, conv, (ulong)value);
        break;
    default:
        __bifl_format_string_format_hex(sink, conv, (ulong)value);
        break;
    }
}

static void __bifl_format_float(private __bifl_format_sink *sink, const private __bifl_format_conversion *conv, float value)
{
    if (conv->conversion == 'a' || conv->conversion == 'A')
        __bifl_format_string_format_a(sink, conv, value);
    else
        __bifl_format_string_format_f(sink, conv, value);
}

// Formats into the sink; the message's length, or -1 for a conversion the
// format may not hold (what went before it is written).
static int __bifl_format(private __bifl_format_sink *sink, constant char *format, private void *list)
{
    uint at = 0;
    for (;;) {
        const char c = format[at++];
        if (c == 0)
            return (int)sink->length;
        if (c != '%') {
            __bifl_format_string_emit_char(sink, c);
            continue;
        }
        if (format[at] == '%') {
            at++;
            __bifl_format_string_emit_char(sink, '%');
            continue;
        }
        __bifl_format_conversion conv;
        conv.flags = __bifl_format_string_parse_flags(format, &at);
        __bifl_format_string_parse_width(format, &at, &conv, list);
        __bifl_format_string_parse_precision(format, &at, &conv, list);
        if (!__bifl_format_string_parse_vector(format, &at, &conv))
            return -1;
        __bifl_format_string_parse_modifier(format, &at, &conv);
        conv.conversion = format[at];
        if (conv.conversion == 0)
            return -1;
        at++;
        const char k = conv.conversion;
        const bool is_integer = k == 'd' || k == 'i' || k == 'u' || k == 'o' || k == 'x' || k == 'X';
        const bool is_float = k == 'f' || k == 'F' || k == 'e' || k == 'E' || k == 'g' || k == 'G' || k == 'a' ||
                              k == 'A';
        const bool is_signed = k == 'd' || k == 'i';
        if (conv.lanes != 0) {
            if (!is_integer && !is_float)
                return -1;
            long integers[16];
            float floats[16];
            if (!__bifl_read_vector(list, &conv, is_float, is_signed, integers, floats))
                return -1;
            for (uint lane = 0; lane < conv.lanes; lane++) {
                if (lane != 0)
                    __bifl_format_string_emit_char(sink, ',');
                if (is_float)
                    __bifl_format_float(sink, &conv, floats[lane]);
                else
                    __bifl_format_integer(sink, &conv, integers[lane]);
            }
            continue;
        }
        if (is_integer) {
            const long value = conv.modifier == BIFL_L ? __bifl_va_long(list) : (long)__bifl_va_int(list);
            __bifl_format_integer(sink, &conv, __bifl_narrow(value, conv.modifier, is_signed));
        } else if (is_float) {
            __bifl_format_float(sink, &conv, __bifl_va_float(list));
        } else if (k == 'c') {
            __bifl_format_string_format_c(sink, &conv, __bifl_va_int(list));
        } else if (k == 's') {
            __bifl_format_string_format_s(sink, &conv, __bifl_va_string(list));
        } else if (k == 'p') {
            __bifl_format_string_format_p(sink, &conv, __bifl_va_pointer(list));
        } else {
            return -1;
        }
    }
}

// The message of `format` and `list`: byte i to out[(start + i) &
// (capacity - 1)] for i below space. The full length, or -1. Out of line:
// printf formats a long message twice.
BIFL_OUT_OF_LINE int __bifl_format_string_buf(generic char *out, uint start, uint capacity, uint space,
                                              constant char *format, private void *list)
{
    __bifl_format_sink sink = {out, start, capacity - 1, space, 0};
    return __bifl_format(&sink, format, list);
}

// printf's body; `first` and `second` are two lists over the same
// arguments.
int __bifl_printf_lists(constant char *format, private void *first, private void *second)
{
    global uint *buffer = (global uint *)__bifl_printf_buffer;
    // No buffer, or none with room: nothing can land.
    if (buffer == 0)
        return -1;
    const uint capacity = *(volatile global uint *)buffer;
    char message[BIFL_PRIVATE_MESSAGE];
    const int length = __bifl_format_string_buf(message, 0, BIFL_PRIVATE_MESSAGE, BIFL_PRIVATE_MESSAGE, format, first);
    if (length < 0)
        return -1;
    if (length == 0 || capacity == 0)
        return 0;
    const uint start = atomic_add((volatile global uint *)&buffer[1], (uint)length);
    global char *data = (global char *)(buffer + 2);
    if (length <= BIFL_PRIVATE_MESSAGE) {
        for (int i = 0; i < length; i++)
            data[(start + (uint)i) & (capacity - 1)] = message[i];
    } else {
        __bifl_format_string_buf(data, start, capacity, (uint)length, format, second);
    }
    return 0;
}
