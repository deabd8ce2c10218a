// The fused multiply-adds the instruction evaluators compute with: binary64
// and binary16 a x b + c rounded once, and the binary32 form in which a zero
// factor makes the product a signed zero whatever the other factor.

#include "compiler/lir/sfu/vexa_lir_softfloatp.h"

namespace {

typedef softfloatp_h H;
typedef softfloatp_s S;
typedef softfloatp_d D;
typedef unsigned __int128 u128;

u128 shift_right_jam(u128 x, int64_t n)
{
    if (n <= 0)
        return x;
    if (n >= 128)
        return x != 0;
    return (x >> n) | (u128)((x & (((u128)1 << n) - 1)) != 0);
}

int clz128(u128 x)
{
    uint64_t hi = (uint64_t)(x >> 64);
    return hi ? softfloatp_clz<uint64_t>(hi) : 64 + softfloatp_clz<uint64_t>((uint64_t)x);
}

// a x b + c of finite nonzero binary64 values, rounded once: the 106-bit
// product and c placed with their leading ones near bit 124 of a 128-bit
// word (low bits zero), the smaller shifted down with its lost bits kept
// as a sticky bit, so that one rounding of the exact sum follows.
uint64_t fma_finite(uint64_t a, uint64_t b, uint64_t c, int mode)
{
    int32_t ea, eb, ec;
    u128 p = (u128)softfloatp_unpack<D>(a, &ea) * softfloatp_unpack<D>(b, &eb);
    u128 x = p << 20, y = (u128)softfloatp_unpack<D>(c, &ec) << 72;
    // Each word's value is word x 2^(lsb exponent).
    int64_t lx = (int64_t)ea + eb - 2 * (D::bias + D::frac_bits) - 20;
    int64_t ly = (int64_t)ec - (D::bias + D::frac_bits) - 72;
    unsigned sx = (unsigned)((a ^ b) >> 63), sy = (unsigned)(c >> 63);
    int64_t lsb;
    if (lx >= ly) {
        y = shift_right_jam(y, lx - ly);
        lsb = lx;
    } else {
        x = shift_right_jam(x, ly - lx);
        lsb = ly;
    }
    u128 sum;
    unsigned sign;
    if (sx == sy) {
        sum = x + y;
        sign = sx;
    } else if (x >= y) {
        sum = x - y;
        sign = sx;
    } else {
        sum = y - x;
        sign = sy;
    }
    if (sum == 0)
        return mode == 1 ? D::sign : 0;
    int z = clz128(sum);
    sum <<= z;
    uint64_t w = (uint64_t)(sum >> 64) | ((uint64_t)sum != 0);
    // w x 2^(lsb - z + 64) is the value; round_pack reads w x 2^(e - bias - 63).
    int64_t e = lsb - z + 64 + D::bias + 63;
    return softfloatp_round_pack<D, uint64_t>(sign, e, w, mode);
}

bool zero_or_inf_d(uint64_t x)
{
    uint64_t m = x & D::mag;
    return m == 0 || m == D::inf;
}

} // namespace

uint64_t softfloat_f64_fma(uint64_t a, uint64_t b, uint64_t c, softfloat_round_mode mode, uint64_t product_payload,
                           uint64_t sum_payload)
{
    mode = softfloatp_mode(mode, 4);
    if (softfloatp_any_nan<D>(a, b, c))
        return softfloatp_fma_nan<D>(a, b, c, true);
    uint64_t ma = a & D::mag, mb = b & D::mag, mc = c & D::mag;
    if (mc == D::inf && ma != D::inf && mb != D::inf)
        return c;
    if (zero_or_inf_d(a) || zero_or_inf_d(b) || zero_or_inf_d(c)) {
        // A product of two finite nonzero values meets a zero c: the product
        // rounded once, a zero of the product's sign when it underflows.
        if (ma != 0 && mb != 0 && ma != D::inf && mb != D::inf)
            return softfloat_f64_mul(a, b, mode, product_payload);
        return softfloat_f64_add(softfloat_f64_mul(a, b, mode, product_payload), c, mode, sum_payload);
    }
    return fma_finite(a, b, c, mode);
}

uint32_t softfloat_f16_fma(uint32_t a, uint32_t b, uint32_t c, softfloat_round_mode mode, uint32_t product_payload,
                           uint32_t sum_payload)
{
    mode = softfloatp_mode(mode, 4);
    uint16_t ha = (uint16_t)a, hb = (uint16_t)b, hc = (uint16_t)c;
    if (softfloatp_any_nan<H>(ha, hb, hc))
        return softfloatp_fma_nan<H>(ha, hb, hc, true);
    // The binary32 product of two binary16 values is exact, and so is c
    // widened: one rounding of their sum to binary16 is the fused result.
    uint32_t p = softfloat_f16_mul_to_f32(ha, hb, (product_payload & H::mag) << 13);
    if (softfloatp_is_nan<S>(p))
        p &= S::mag;
    return softfloat_f32_add_to_f16(p, softfloat_f16_to_f32(hc), mode, sum_payload);
}

uint32_t softfloat_f32_fma_zero_safe(uint32_t a, uint32_t b, uint32_t c, softfloat_round_mode mode, uint32_t payload)
{
    mode = softfloatp_mode(mode, 4);
    if ((a & S::mag) == 0 || (b & S::mag) == 0)
        return softfloat_f32_add((a ^ b) & S::sign, c, mode, payload);
    bool na = softfloatp_is_nan<S>(a), nb = softfloatp_is_nan<S>(b), nc = softfloatp_is_nan<S>(c);
    if (na && nb)
        return softfloat_f32_add(a, c, mode, payload);
    if (!na && !nb && !nc)
        return softfloat_f64_add_to_f32(softfloat_f32_mul_to_f64(a, b, (uint64_t)payload << 29),
                                        softfloat_f32_to_f64(c), mode, payload);
    // One NaN among the factors, quietened, against c quietened: c wins
    // when the factors hold none or its signed key is at least as great.
    uint32_t qc = c | S::quiet;
    if (!na && !nb)
        return qc;
    uint32_t w = (na ? a : b) | S::quiet;
    if (nc && !softfloatp_skey_lt<S>(qc, w))
        return qc;
    return w;
}
