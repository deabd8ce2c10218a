// Decimal conversion of doubles without the C library: the binary value is
// carried into a 64-bit decimal significand m x 10^e, trading the bits lost
// on the way for a small correction, then rounded to the precision.

#include <string.h>

#include "cutils/cstr/vexa_cutils_cstr_format.h"

namespace {

constexpr uint64_t CUTILSP_MUL10_LIMIT = 0x199999999999999aull;

uint32_t cutilsp_clz64(uint64_t v)
{
    return v == 0 ? 64 : static_cast<uint32_t>(__builtin_clzll(v));
}

uint64_t cutilsp_correction(uint32_t error_sum, uint64_t m)
{
    uint32_t product = error_sum * 3u * static_cast<uint32_t>(m >> 48);
    return product >> 17;
}

// The remainders dropped while dividing by ten are as often negative as
// positive, so their sum and its correction are signed: an unsigned sum that
// ended below zero would wrap and add up to 32767 to the digits. The sum
// stays within 5 x 971 steps, so sum x 3 x (m >> 48) fits in 32 signed bits.
uint64_t cutilsp_signed_correction(int32_t error_sum, uint64_t m)
{
    int32_t product = static_cast<int32_t>(static_cast<int64_t>(error_sum) * 3 * static_cast<int64_t>(m >> 48));
    return static_cast<uint64_t>(static_cast<int64_t>(product >> 17));
}

void cutilsp_format_special(cutilsp_sink *sink, const cutilsp_field *field, const char *sign, const char *text)
{
    int64_t len = static_cast<int64_t>(strlen(sign)) + 3;
    int64_t pad = field->width > len ? field->width - len : 0;
    if ((field->flags & CUTILSP_FLAG_LEFT) == 0)
        cutilsp_sink_repeat(sink, ' ', pad);
    cutilsp_sink_write(sink, sign, strlen(sign));
    cutilsp_sink_write(sink, text, 3);
    if (field->flags & CUTILSP_FLAG_LEFT)
        cutilsp_sink_repeat(sink, ' ', pad);
}

} // namespace

void cutilsp_format_double(cutilsp_sink *sink, const cutilsp_field *field, double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    bool negative = (bits >> 63) != 0;
    uint32_t biased = static_cast<uint32_t>(bits >> 52) & 0x7ffu;
    uint64_t m = bits & ((1ull << 52) - 1);
    const char *sign = negative                              ? "-"
                       : (field->flags & CUTILSP_FLAG_PLUS)  ? "+"
                       : (field->flags & CUTILSP_FLAG_SPACE) ? " "
                                                             : "";

    if (biased == 0x7ff) {
        cutilsp_format_special(sink, field, sign, m == 0 ? "inf" : "nan");
        return;
    }

    int32_t n;
    if (biased == 0) {
        n = -1074;
    } else {
        m |= 1ull << 52;
        n = static_cast<int32_t>(biased) - 1075;
    }
    int32_t e = 0;
    uint32_t error_sum = 0;

    if (n < 0) {
        for (int32_t i = 0; i < -n; i++) {
            if ((m & 1) != 0 && m < CUTILSP_MUL10_LIMIT) {
                m *= 10;
                e--;
            }
            if ((m & 1) != 0)
                error_sum += 1u << (cutilsp_clz64(m) % 32);
            m >>= 1;
        }
        m += cutilsp_correction(error_sum, m);
    } else if (n > 0) {
        int32_t dropped = 0;
        for (int32_t i = 0; i < n; i++) {
            if ((m >> 63) != 0) {
                uint64_t r = m % 10;
                dropped += r <= 4 ? static_cast<int32_t>(r) : static_cast<int32_t>(r) - 10;
                m = (m / 10 + (r > 4 ? 1 : 0)) << 1;
                e++;
            } else {
                m <<= 1;
            }
        }
        m += cutilsp_signed_correction(dropped, m);
    }

    int32_t precision = field->precision >= 0 ? field->precision : 6;
    if (static_cast<int64_t>(e) < -static_cast<int64_t>(precision)) {
        int64_t k = -static_cast<int64_t>(precision) - e;
        if (k > 19) {
            m = 0;
        } else {
            uint64_t d = 1;
            for (int64_t i = 0; i < k; i++)
                d *= 10;
            uint64_t q = m / d;
            uint64_t r = m % d;
            if (r > d / 2 || (r == d / 2 && (q & 1) != 0))
                q++;
            m = q;
        }
        e = -precision;
    }

    // Digits from the lowest position up, built backwards. The exponent
    // stays within about 350 decimal positions of the point either way, so
    // the buffer holds every digit that is not a trailing zero.
    char buf[512];
    size_t pos = sizeof buf;
    bool point = precision > 0 || (field->flags & CUTILSP_FLAG_ALT) != 0;
    for (int64_t q = e < 0 ? e : 0; pos > 0; q++) {
        if (q == 0 && point) {
            buf[--pos] = '.';
            if (pos == 0)
                break;
        }
        if (q < e) {
            // Integer positions below the significand.
            buf[--pos] = '0';
            continue;
        }
        buf[--pos] = static_cast<char>('0' + m % 10);
        m /= 10;
        if (q >= 0 && m == 0)
            break;
    }
    int64_t trailing = 0;
    if (e > -static_cast<int64_t>(precision))
        trailing = e > 0 ? precision : precision + static_cast<int64_t>(e);

    int64_t digits_len = static_cast<int64_t>(sizeof buf - pos);
    int64_t body = static_cast<int64_t>(strlen(sign)) + digits_len + trailing;
    int64_t pad = field->width > body ? field->width - body : 0;
    if ((field->flags & (CUTILSP_FLAG_LEFT | CUTILSP_FLAG_ZERO)) == 0)
        cutilsp_sink_repeat(sink, ' ', pad);
    cutilsp_sink_write(sink, sign, strlen(sign));
    if (field->flags & CUTILSP_FLAG_ZERO)
        cutilsp_sink_repeat(sink, '0', pad);
    cutilsp_sink_write(sink, buf + pos, static_cast<size_t>(digits_len));
    cutilsp_sink_repeat(sink, '0', trailing);
    if (field->flags & CUTILSP_FLAG_LEFT)
        cutilsp_sink_repeat(sink, ' ', pad);
}
