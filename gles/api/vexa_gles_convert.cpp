// State value conversion through one 11 x 11 table of element conversions,
// indexed by source and destination type.
//
// Every float-to-integer path saturates before it converts: a float outside
// the destination's range, or a NaN, has no defined integer conversion.

#include "gles/api/vexa_gles_convert.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

typedef void (*glesp_convert_fn)(void *dst, const void *src, uint32_t count);

// Elements are read and written one at a time through memcpy: the arrays of
// the queries need not be aligned, and an in-place conversion between types
// of one size reads each element before its slot is written.
template <typename Src, typename Dst, Dst (*Rule)(Src)> void glesp_each(void *dst, const void *src, uint32_t count)
{
    unsigned char *out = static_cast<unsigned char *>(dst);
    const unsigned char *in = static_cast<const unsigned char *>(src);
    for (uint32_t i = 0; i < count; i++) {
        Src value;
        memcpy(&value, in + static_cast<size_t>(i) * sizeof(Src), sizeof(Src));
        Dst result = Rule(value);
        memcpy(out + static_cast<size_t>(i) * sizeof(Dst), &result, sizeof(Dst));
    }
}

template <size_t Size> void glesp_copy(void *dst, const void *src, uint32_t count)
{
    memmove(dst, src, static_cast<size_t>(count) * Size);
}

template <typename Src, typename Mid, typename Dst, Mid (*First)(Src), Dst (*Then)(Mid)> Dst glesp_then(Src value)
{
    return Then(First(value));
}

// N: the nearest float.
template <typename I> float glesp_to_float(I value)
{
    return static_cast<float>(value);
}

// U: unit-scaled integers divided by their scale in double precision.
template <typename I> float glesp_unit_to_float(I value)
{
    constexpr double scale = std::is_signed<I>::value ? 2147483647.0 : 4294967295.0;
    return static_cast<float>(static_cast<double>(value) / scale);
}

// R: the nearest integer, ties to even (the caller runs it in
// round-to-nearest mode), saturated to the destination. The upper bound is
// inclusive: 2^31 itself does not fit a signed 32-bit integer.
template <typename D> D glesp_round(float value)
{
    constexpr int bits = std::numeric_limits<D>::digits;
    constexpr double upper = 2.0 * static_cast<double>(static_cast<D>(1) << (bits - 1));
    constexpr double lower = std::is_signed<D>::value ? -upper : 0.0;
    if (std::isnan(value))
        return 0;
    if (value <= lower)
        return std::numeric_limits<D>::min();
    if (value >= upper)
        return std::numeric_limits<D>::max();
    return static_cast<D>(std::nearbyint(static_cast<double>(value)));
}

// S: scaled onto the unit-scaled range, truncated. Signed destinations stop
// at -2147483647 so that -1.0 and 1.0 are symmetric; the 64-bit codes use
// the 32-bit scales.
template <typename D> D glesp_scale(float value)
{
    if constexpr (std::is_signed<D>::value) {
        if (std::isnan(value))
            return 0;
        if (value <= -1.0f)
            return -2147483647;
        if (value > 1.0f)
            return 2147483647;
        return static_cast<D>(static_cast<int32_t>(static_cast<double>(value) * 2147483647.0));
    } else {
        if (!(value > 0.0f))
            return 0;
        if (value > 1.0f)
            return 4294967295u;
        return static_cast<D>(static_cast<uint32_t>(static_cast<double>(value) * 4294967295.0));
    }
}

// B: -0.0 is zero; a NaN is not.
template <typename Src> uint8_t glesp_to_boolean(Src value)
{
    return value != 0 ? 1 : 0;
}

// T.
template <typename D> D glesp_from_boolean(uint8_t value)
{
    return value != 0 ? static_cast<D>(1) : static_cast<D>(0);
}

int32_t glesp_boolean_to_fixed(uint8_t value)
{
    return value != 0 ? 65536 : 0;
}

// X: scaled by 65536 in single precision and truncated toward zero.
int32_t glesp_float_to_fixed(float value)
{
    float scaled = value * 65536.0f;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (scaled <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

// W: signed sources sign-extend, unsigned ones zero-extend; the 64-bit
// destinations take the bits alike.
template <typename Src> int64_t glesp_widen(Src value)
{
    return static_cast<int64_t>(value);
}

// K: the 64-bit value taken as unsigned, so every negative one saturates.
uint32_t glesp_narrow(uint64_t value)
{
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

float glesp_fixed(int32_t value)
{
    return gles_fixed_to_float(value);
}

constexpr glesp_convert_fn C1 = glesp_copy<1>;
constexpr glesp_convert_fn C4 = glesp_copy<4>;
constexpr glesp_convert_fn C8 = glesp_copy<8>;

template <typename I> constexpr glesp_convert_fn N = glesp_each<I, float, glesp_to_float<I>>;
template <typename I> constexpr glesp_convert_fn U = glesp_each<I, float, glesp_unit_to_float<I>>;
template <typename D> constexpr glesp_convert_fn R = glesp_each<float, D, glesp_round<D>>;
template <typename D> constexpr glesp_convert_fn S = glesp_each<float, D, glesp_scale<D>>;
template <typename I> constexpr glesp_convert_fn B = glesp_each<I, uint8_t, glesp_to_boolean<I>>;
template <typename D> constexpr glesp_convert_fn T = glesp_each<uint8_t, D, glesp_from_boolean<D>>;
constexpr glesp_convert_fn TX = glesp_each<uint8_t, int32_t, glesp_boolean_to_fixed>;
constexpr glesp_convert_fn X = glesp_each<float, int32_t, glesp_float_to_fixed>;
template <typename I>
constexpr glesp_convert_fn NX =
    glesp_each<I, int32_t, glesp_then<I, float, int32_t, glesp_to_float<I>, glesp_float_to_fixed>>;
template <typename I>
constexpr glesp_convert_fn UX =
    glesp_each<I, int32_t, glesp_then<I, float, int32_t, glesp_unit_to_float<I>, glesp_float_to_fixed>>;
constexpr glesp_convert_fn F = glesp_each<int32_t, float, glesp_fixed>;
template <typename D>
constexpr glesp_convert_fn FR = glesp_each<int32_t, D, glesp_then<int32_t, float, D, glesp_fixed, glesp_round<D>>>;
template <typename D>
constexpr glesp_convert_fn FS = glesp_each<int32_t, D, glesp_then<int32_t, float, D, glesp_fixed, glesp_scale<D>>>;
template <typename I> constexpr glesp_convert_fn W = glesp_each<I, int64_t, glesp_widen<I>>;
constexpr glesp_convert_fn K = glesp_each<uint64_t, uint32_t, glesp_narrow>;

// Rows: source float, int, unit int, uint, unit uint, boolean, fixed, int64,
// unit int64, uint64, unit uint64; columns: the destinations in that order.
// clang-format off
const glesp_convert_fn glesp_conversions[GLES_VALUE_TYPE_COUNT][GLES_VALUE_TYPE_COUNT] = {
    {C4, R<int32_t>, S<int32_t>, R<uint32_t>, S<uint32_t>, B<float>, X, R<int64_t>, S<int64_t>, R<uint64_t>, S<uint64_t>},
    {N<int32_t>, C4, C4, C4, C4, B<int32_t>, NX<int32_t>, W<int32_t>, W<int32_t>, W<int32_t>, W<int32_t>},
    {U<int32_t>, C4, C4, C4, C4, B<int32_t>, UX<int32_t>, W<int32_t>, W<int32_t>, W<int32_t>, W<int32_t>},
    {N<uint32_t>, C4, C4, C4, C4, B<uint32_t>, NX<uint32_t>, W<uint32_t>, W<uint32_t>, W<uint32_t>, W<uint32_t>},
    {U<uint32_t>, C4, C4, C4, C4, B<uint32_t>, UX<uint32_t>, W<uint32_t>, W<uint32_t>, W<uint32_t>, W<uint32_t>},
    {T<float>, T<int32_t>, T<int32_t>, T<uint32_t>, T<uint32_t>, C1, TX, T<int64_t>, T<int64_t>, T<uint64_t>, T<uint64_t>},
    {F, FR<int32_t>, FS<int32_t>, FR<uint32_t>, FS<uint32_t>, B<int32_t>, C4, FR<int64_t>, FS<int64_t>, FR<uint64_t>, FS<uint64_t>},
    {N<int64_t>, K, K, K, K, B<int64_t>, NX<int64_t>, C8, C8, C8, C8},
    {U<int64_t>, K, K, K, K, B<int64_t>, UX<int64_t>, C8, C8, C8, C8},
    {N<uint64_t>, K, K, K, K, B<uint64_t>, NX<uint64_t>, C8, C8, C8, C8},
    {U<uint64_t>, K, K, K, K, B<uint64_t>, UX<uint64_t>, C8, C8, C8, C8},
};
// clang-format on

// Whether the conversion rounds a floating-point result, which must happen
// in round-to-nearest mode whatever mode the application's thread has set.
// Fixed point to float is built from the bits and needs no mode.
bool glesp_conversion_rounds(uint32_t src, uint32_t dst)
{
    if (src == dst || src == GLES_VALUE_BOOLEAN || dst == GLES_VALUE_BOOLEAN)
        return false;
    if (src == GLES_VALUE_FIXED && dst == GLES_VALUE_FLOAT)
        return false;
    return src == GLES_VALUE_FLOAT || src == GLES_VALUE_FIXED || dst == GLES_VALUE_FLOAT || dst == GLES_VALUE_FIXED;
}

} // namespace

void gles_convert_values(void *dst, gles_value_type dst_type, const void *src, gles_value_type src_type, uint32_t count)
{
    if (dst_type >= GLES_VALUE_TYPE_COUNT || src_type >= GLES_VALUE_TYPE_COUNT || count == 0)
        return;
    glesp_convert_fn convert = glesp_conversions[src_type][dst_type];
    if (!glesp_conversion_rounds(src_type, dst_type)) {
        convert(dst, src, count);
        return;
    }
    int mode = fegetround();
    if (mode != FE_TONEAREST)
        fesetround(FE_TONEAREST);
    convert(dst, src, count);
    if (mode != FE_TONEAREST)
        fesetround(mode);
}

uint32_t gles_value_type_size(gles_value_type type)
{
    if (type == GLES_VALUE_BOOLEAN)
        return 1;
    if (type >= GLES_VALUE_INT64 && type <= GLES_VALUE_UNIT_UINT64)
        return 8;
    return 4;
}

float gles_fixed_to_float(int32_t value)
{
    if (value == 0)
        return 0.0f;
    // The float is assembled from the magnitude's bits: its leading one sets
    // the exponent, the 23 bits below it the mantissa, lower bits dropped.
    uint32_t sign = value < 0 ? 0x80000000u : 0u;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    uint32_t zeros = static_cast<uint32_t>(__builtin_clz(magnitude));
    uint32_t below = magnitude & ~(0x80000000u >> zeros);
    uint32_t mantissa = zeros < 8 ? below >> (8 - zeros) : below << (zeros - 8);
    uint32_t bits = sign | ((142u - zeros) << 23) | mantissa;
    float result;
    memcpy(&result, &bits, sizeof(result));
    return result;
}
