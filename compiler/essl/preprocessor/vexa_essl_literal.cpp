/*
 * Turns the text of integer and floating point literals into 32-bit values by integer arithmetic.
 * One scanner reads both kinds into a big integer and a decimal exponent. An integer literal takes
 * the low 32 bits of that number; a float literal is scaled by a power of ten, rounded to binary64
 * and then narrowed. The text has to end in a zero byte, since the scanner stops on characters and
 * the lengths passed in serve the messages alone. Each literal parser works in a scratch pool that
 * is destroyed before it returns.
 */
#include "compiler/essl/preprocessor/vexa_essl_literal.h"

#include <string.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

const uint64_t essl_psign_bit = 1ull << 63;
// Exponent bits all set and fraction zero; the sign bit is or-ed in where it is used.
const uint64_t essl_pinfinity = 0x7FF0000000000000ull;
// Larger exponents only make infinity or zero, whatever the digits.
const int64_t essl_pexponent_limit = 2000000000;

bool essl_pis_space(char c)
{
    // 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. Written out, the
    // test does not depend on the locale as isspace does.
    return c == ' ' || (c >= 9 && c <= 13);
}

bool essl_pis_digit(char c)
{
    return c >= '0' && c <= '9';
}

// 0-15 for a hexadecimal digit, -1 otherwise.
int essl_phex_value(char c)
{
    if (essl_pis_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// How the digits of one text accumulate. An integer literal's significand
// stops growing once it is above 0xFFFFFFFF (its verdict cannot change after
// that); a float literal's keeps ESSL_LITERAL_SIGNIFICANT_DIGITS digits and
// remembers whether a dropped one was non-zero, so a literal of a million
// digits costs no more than one of 800.
struct essl_pdigits {
    cmpbep_pool *pool;
    essl_bigint *value;
    // Set when hexadecimal and octal forms are allowed; chooses the saturating path over the
    // digit-counting one.
    bool integer;
    bool saturated;
    bool dropped_non_zero;
    // Counts the float digits kept from the first non-zero one on; it stays 0 for an integer.
    uint32_t significant;
    // The power of ten that value still has to be multiplied by: 1.25 is held as 125 and -2.
    int64_t exponent;
};

// Makes value * radix + digit. False means that memory ran out, while a digit skipped after
// saturation counts as success.
bool essl_pappend(essl_pdigits *d, uint32_t radix, uint32_t digit)
{
    if (d->saturated)
        return true;
    if (!essl_bigint_mul_small_add(d->pool, d->value, radix, digit))
        return false;
    // 4294967295 has 32 bits and goes on; 4294967296 has 33 and saturates. From then on just the
    // length is meaningful, which is what the integer parser tests.
    d->saturated = essl_bigint_bit_length(d->value) > 32;
    return true;
}

bool essl_pdecimal_digit(essl_pdigits *d, uint32_t digit, bool fraction)
{
    if (d->integer) {
        if (fraction)
            d->exponent--;
        return essl_pappend(d, 10, digit);
    }
    // Leading zeros use up no significant digits, but after the point they still move the
    // exponent: 0.005 skips three zeros, two of them fractional, and ends as 5 with exponent -3.
    if (d->significant == 0 && digit == 0) {
        if (fraction)
            d->exponent--;
        return true;
    }
    if (d->significant < ESSL_LITERAL_SIGNIFICANT_DIGITS) {
        d->significant++;
        if (fraction)
            d->exponent--;
        return essl_bigint_mul_small_add(d->pool, d->value, 10, digit);
    }
    if (digit != 0)
        d->dropped_non_zero = true;
    // A dropped digit before the point still makes the number ten times larger, so the exponent
    // has to grow. One after the point leaves the scale alone.
    if (!fraction)
        d->exponent++;
    return true;
}

// 0x digits or octal digits after the leading 0, one u suffix, then the end.
bool essl_pradix_tail(essl_pdigits *d, const char *p, uint32_t radix)
{
    for (;; p++) {
        // The zero byte has no hexadecimal value, so it ends the loop. A digit too large for the
        // radix ends it as well: 019 stops at the 9 and then fails the end test.
        const int digit = essl_phex_value(*p);
        if (digit < 0 || static_cast<uint32_t>(digit) >= radix)
            break;
        if (!essl_pappend(d, radix, static_cast<uint32_t>(digit)))
            return false;
    }
    if (*p == 'u' || *p == 'U')
        p++;
    return *p == '\0';
}

// False means malformed text or no memory. A decimal text may end at a character the loop does not
// know, so the suffix of 1.5f is passed over, while the forms with a leading 0 insist on the zero
// byte.
bool essl_pscan(essl_pdigits *d, const char *p, int hex_octal_allowed, int *negative)
{
    while (essl_pis_space(*p))
        p++;
    if (*p == '\0')
        return false;
    if (*p == '-' || *p == '+') {
        *negative = *p == '-';
        p++;
        if (*p == '\0')
            return false;
    }
    // Here a leading 0 is a prefix and not a decimal digit: 0 and 0u pass, and 08 fails, because
    // the 8 is neither an octal digit nor the end.
    if (hex_octal_allowed && *p == '0') {
        p++;
        if (*p == 'x' || *p == 'X')
            return essl_pradix_tail(d, p + 1, 16);
        if (*p >= '0' && *p <= '7')
            return essl_pradix_tail(d, p, 8);
        if (*p == 'u' || *p == 'U')
            p++;
        return *p == '\0';
    }
    bool fraction = false;
    bool digit_seen = false;
    if (essl_pis_digit(*p)) {
        if (!essl_pdecimal_digit(d, static_cast<uint32_t>(*p - '0'), false))
            return false;
        digit_seen = true;
    } else if (*p == '.' && (essl_pis_digit(p[1]) || p[1] == 'e' || p[1] == 'E'))
        fraction = true;
    else
        return false;
    for (p++;; p++) {
        if (essl_pis_digit(*p)) {
            if (!essl_pdecimal_digit(d, static_cast<uint32_t>(*p - '0'), fraction))
                return false;
            digit_seen = true;
            continue;
        }
        if (*p == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (*p != 'e' && *p != 'E')
            break;
        p++;
        const bool minus = *p == '-';
        if (*p == '-' || *p == '+')
            p++;
        if (!essl_pis_digit(*p))
            return false;
        // Saturates far above any exponent that can leave a finite non-zero
        // value, however many digits come before it: a text of 5000 digits
        // may well carry e-4999.
        int64_t magnitude = 0;
        // The last multiplication starts below 2000000000, so magnitude stays under 20000000000
        // and cannot overflow. Further digits are read and ignored.
        for (; essl_pis_digit(*p); p++)
            if (magnitude < essl_pexponent_limit)
                magnitude = magnitude * 10 + (*p - '0');
        // Added and not assigned, because fraction digits have already moved the exponent: 1.25e3
        // gives -2 + 3 = 1, and 125 times 10 is 1250.
        d->exponent += minus ? -magnitude : magnitude;
        return true;
    }
    return digit_seen;
}

// significand55 must have its top bit at bit 54: 53 bits to keep, then guard and round, while
// sticky tells whether anything non-zero lies below. Rounds to nearest with ties to even: on an
// exact tie, adding pattern & 1 leaves the last bit 0.
uint64_t essl_pround_to_f64(uint64_t sign, uint64_t significand55, int64_t biased_exponent, bool sticky)
{
    // Such a value is below half the smallest subnormal. The test also keeps the shift counts
    // further down under 64.
    if (biased_exponent < -54)
        return sign;
    if (biased_exponent > 2046)
        return sign | essl_pinfinity;
    uint64_t pattern;
    uint64_t guard;
    uint64_t round;
    if (biased_exponent >= 1) {
        // The mask removes the leading 1, which binary64 implies for normal numbers.
        pattern = sign | static_cast<uint64_t>(biased_exponent) << 52 | ((significand55 >> 2) & ((1ull << 52) - 1));
        guard = (significand55 >> 1) & 1;
        round = significand55 & 1;
    } else {
        // Subnormal: the bits shifted out become guard, round and sticky.
        const unsigned shift = static_cast<unsigned>(1 - biased_exponent);
        // At a biased exponent of -52 the leading bit is worth 2^-1075, half the smallest
        // subnormal. The shift is 53, pattern holds no fraction bits and guard is 1, so an exact
        // tie goes to zero and anything larger to the smallest subnormal.
        pattern = sign | significand55 >> (shift + 2);
        guard = (significand55 >> (shift + 1)) & 1;
        round = (significand55 >> shift) & 1;
        sticky = sticky || (significand55 & ((1ull << shift) - 1)) != 0;
    }
    // The carry may reach the exponent field: the next binade, or infinity.
    if (guard != 0)
        pattern += (round != 0 || sticky) ? 1 : (pattern & 1);
    return pattern;
}

// 10 to the power, by squaring.
essl_bigint *essl_ppower_of_ten(cmpbep_pool *pool, uint64_t power)
{
    essl_bigint *result = essl_bigint_new(pool);
    essl_bigint *base = essl_bigint_new(pool);
    if (result == nullptr || base == nullptr || !essl_bigint_set_i64(pool, result, 1) ||
        !essl_bigint_set_i64(pool, base, 10))
        return nullptr;
    // For power 5, binary 101, result takes 10, base becomes 100 and then 10000, and result ends
    // as 100000. Power 0 skips the loop and gives 1.
    for (unsigned bit = 0; bit < 63 && (power >> bit) != 0; bit++) {
        if (((power >> bit) & 1) != 0 && (result = essl_bigint_mul(pool, result, base)) == nullptr)
            return nullptr;
        // Base is not squared once the top bit is reached, which spares the largest
        // multiplication.
        if ((power >> (bit + 1)) != 0 && (base = essl_bigint_mul(pool, base, base)) == nullptr)
            return nullptr;
    }
    return result;
}

// floor(power * log2(10)) from below: 10^power is at least 2 to this.
int64_t essl_pbinary_digits_of_ten(int64_t power)
{
    // The factor lies just under log2(10), and power must not be negative, or the division would
    // round up. For 10 it gives 33, and 2^33 is below 10^10.
    return power * 3321928 / 1000000;
}

// s must not be zero, and its contents may be changed by the shifts. False means that memory ran
// out.
bool essl_pconvert(cmpbep_pool *pool, essl_bigint *s, int32_t exponent, uint64_t sign, uint64_t *bits)
{
    // s is at least 2^(length - 1) and below 2^length. For 1e400 the first test sees 0 + 1328 and
    // gives infinity; for 1e-400 the second sees 1 - 1328 and gives zero. Without them an exponent
    // near the limit would ask for a gigantic power.
    const int64_t length = essl_bigint_bit_length(s);
    // Beyond the range, at once: no power of ten is built for them.
    if (exponent > 0 && length - 1 + essl_pbinary_digits_of_ten(exponent) >= 1024) {
        *bits = sign | essl_pinfinity;
        return true;
    }
    if (exponent < 0 && length - essl_pbinary_digits_of_ten(-static_cast<int64_t>(exponent)) <= -1075) {
        *bits = sign;
        return true;
    }
    essl_bigint *power =
        essl_ppower_of_ten(pool, static_cast<uint64_t>(exponent < 0 ? -static_cast<int64_t>(exponent) : exponent));
    if (power == nullptr)
        return false;
    int64_t scale = 0;
    int sticky = 0;
    if (exponent > 0) {
        if ((s = essl_bigint_mul(pool, s, power)) == nullptr)
            return false;
    } else if (exponent < 0) {
        // Enough bits that the quotient has at least 54 of its own.
        scale = static_cast<int64_t>(essl_bigint_bit_length(power)) - length + 54;
        // A long s already yields enough quotient bits without a shift.
        if (scale < 0)
            scale = 0;
        if (!essl_bigint_shift_left(pool, s, static_cast<uint32_t>(scale)) ||
            (s = essl_bigint_divide(pool, s, power, &sticky)) == nullptr)
            return false;
    }
    // The leading bit is worth 2^(n - 1 - scale). For 0.5, s is 5 and power is 10: scale is 4 - 3
    // + 54 = 55, the quotient 2^54 has n = 55, and the biased exponent becomes 54 - 55 + 1023 =
    // 1022.
    const int64_t n = essl_bigint_bit_length(s);
    if (n > 55) {
        int dropped = 0;
        if ((s = essl_bigint_shift_right_sticky(pool, s, static_cast<uint32_t>(n - 55), &dropped)) == nullptr)
            return false;
        // Bits lost here join the division remainder; rounding needs to know just whether
        // something was lost.
        sticky = sticky || dropped;
    } else if (!essl_bigint_shift_left(pool, s, static_cast<uint32_t>(55 - n)))
        return false;
    *bits = essl_pround_to_f64(sign, essl_bigint_low64(s), n - 1 - scale + 1023, sticky != 0);
    return true;
}

// The log keeps its own copy of the text, so the placeholder needs none.
int essl_pfail(essl_error_log *log, uint32_t code, uint32_t position, const char *format, const char *text,
               int32_t length)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // %.*s takes an int length before the text. A negative length becomes 0, since printf would
    // treat a negative precision as none and read on to the zero byte.
    _essl_error_report(log, code, position, format, static_cast<int>(length > 0 ? length : 0), text);
#pragma GCC diagnostic pop
    return 0;
}

} // namespace

int essl_scan_number(cmpbep_pool *pool, const char *text, int hex_octal_allowed, int *negative, essl_bigint *value,
                     int32_t *exponent)
{
    *negative = 0;
    *exponent = 0;
    if (!essl_bigint_set_i64(pool, value, 0))
        return 0;
    essl_pdigits digits{pool, value, hex_octal_allowed != 0, false, false, 0, 0};
    if (!essl_pscan(&digits, text, hex_octal_allowed, negative))
        return 0;
    // One non-zero digit after the kept ones stands for all that were
    // dropped: no rounding boundary lies between the two values.
    if (digits.dropped_non_zero) {
        if (!essl_bigint_mul_small_add(pool, value, 10, 1))
            return 0;
        digits.exponent--;
    }
    // Brings the exponent into the range of int32_t before the cast below; 2000000000 is less than
    // 2147483647.
    if (digits.exponent > essl_pexponent_limit)
        digits.exponent = essl_pexponent_limit;
    if (digits.exponent < -essl_pexponent_limit)
        digits.exponent = -essl_pexponent_limit;
    *exponent = static_cast<int32_t>(digits.exponent);
    return 1;
}

int essl_decimal_to_f64(cmpbep_pool *pool, const char *text, uint64_t *bits)
{
    int negative = 0;
    int32_t exponent = 0;
    essl_bigint *s = essl_bigint_new(pool);
    if (s == nullptr || !essl_scan_number(pool, text, 0, &negative, s, &exponent))
        return 0;
    const uint64_t sign = negative ? essl_psign_bit : 0;
    uint64_t pattern = sign;
    // Zero has no leading bit to normalise on, so it skips the conversion and keeps the bare sign:
    // -0.0 becomes 0x8000000000000000.
    if (!essl_bigint_is_zero(s) && !essl_pconvert(pool, s, exponent, sign, &pattern))
        return 0;
    *bits = pattern;
    return 1;
}

int essl_f64_store(double *out, uint64_t bits)
{
    // Copies the bit pattern; a cast would convert the integer's numeric value instead.
    memcpy(out, &bits, sizeof(*out));
    return 1;
}

int essl_parse_integer_literal(cmpbep_pool *pool, essl_error_log *log, uint32_t code, uint32_t version,
                               uint32_t position, const char *text, int32_t length, uint32_t *value)
{
    if (value != nullptr)
        *value = 0;
    cmpbep_pool scratch;
    if (!cmpbep_pool_init(&scratch, 0, cmpbep_pool_get_allocator(pool))) {
        _essl_error_set_out_of_memory(log);
        return 0;
    }
    int negative = 0;
    int32_t exponent = 0;
    essl_bigint *number = essl_bigint_new(&scratch);
    const bool scanned = number != nullptr && essl_scan_number(&scratch, text, 1, &negative, number, &exponent);
    const bool too_long = scanned && essl_bigint_bit_length(number) > 32;
    // Has to be read before the scratch pool that holds number is destroyed.
    uint32_t low = scanned ? static_cast<uint32_t>(essl_bigint_low64(number)) : 0;
    cmpbep_pool_destroy(&scratch);
    if (!scanned)
        return essl_pfail(log, code, position, "Error while parsing integer literal '%.*s'\n", text, length);
    // ESSL 1.00 clamps an oversized literal to 0xFFFFFFFF whatever its sign, and later versions
    // reject it; the version bits ascend, so > compares them. A negative number that fits wraps
    // modulo 2^32, so -1 becomes 0xFFFFFFFF.
    if (too_long) {
        if (version > ESSL_VERSION_100)
            return essl_pfail(log, ESSL_ERROR_CODE_LITERAL_TOO_LONG, position, "Integer literal '%.*s' is too long\n",
                              text, length);
        low = 0xFFFFFFFFu;
    } else if (negative)
        low = 0u - low;
    if (value != nullptr)
        *value = low;
    return 1;
}

int essl_parse_float_literal(cmpbep_pool *pool, essl_error_log *log, uint32_t code, uint32_t position, const char *text,
                             int32_t length, float *value)
{
    // Set first, so a caller that ignores a failure reads 0.0.
    if (value != nullptr)
        *value = 0.0f;
    cmpbep_pool scratch;
    if (!cmpbep_pool_init(&scratch, 0, cmpbep_pool_get_allocator(pool))) {
        _essl_error_set_out_of_memory(log);
        return 0;
    }
    uint64_t bits = 0;
    // Range is no error: 1e400 arrives here as infinity and 1e-400 as zero, and both count as
    // converted.
    const bool converted = essl_decimal_to_f64(&scratch, text, &bits);
    cmpbep_pool_destroy(&scratch);
    if (!converted)
        return essl_pfail(log, code, position, "Error while parsing floating point literal '%.*s'\n", text, length);
    // Narrowed in software: the application's rounding mode has no say.
    const uint32_t narrowed = softfloat_f64_to_f32(bits, 3);
    if (value != nullptr)
        memcpy(value, &narrowed, sizeof(*value));
    return 1;
}
