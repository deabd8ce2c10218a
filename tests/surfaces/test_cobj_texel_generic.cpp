// The generic converter against a reference computed here from the formats'
// component descriptions, between every pair of a fixed set of formats; and
// the fast path against the converter wherever both apply.

#include <fenv.h>
#include <math.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "surfaces/vexa_cobj_texel.h"
#include "surfaces/vexa_cobj_texel_internal.h"

namespace {

// Checks texel conversion between host images against a second implementation written here. The
// reference function works on one component at a time: it takes the raw source bits and the two
// component descriptions and gives the bits the destination should hold, or says that the pair
// cannot be converted. The pair tests fill an image from texels, run the converter, then pull
// fields out with get_bits and compare them. Later tests cover the fast path, the component setup
// codes, depth clamping and the rounding mode. The helpers keep no state between calls, so a
// failing pair repeats with the same data.
cobj_format fmt(uint32_t code, uint32_t order, uint32_t layout = COBJ_LAYOUT_LINEAR)
{
    return (cobj_format)order | (cobj_format)code << 12 | (cobj_format)layout << 23;
}

struct Named {
    const char *name;
    cobj_format f;
};

// The pair loops use this list for both source and destination, so 30 entries give 900 ordered
// pairs, a format with itself included. A new entry is picked up by both loops, and its types must
// be ones that reference handles.
const Named kFormats[] = {
    {"R8", fmt(0xA3, 0)},       {"RGBA8", fmt(0xBB, 0)},   {"BGRA8", fmt(0xBB, 4)},      {"RGBX8", fmt(0xBB, 16)},
    {"BGRX8", fmt(0xBB, 20)},   {"RGB8", fmt(0xB3, 16)},   {"RGB565", fmt(0x40, 0)},     {"RGB5A1", fmt(0x41, 0)},
    {"A1RGB5", fmt(0x42, 0)},   {"RGBA4", fmt(0xBA, 0)},   {"RGB10A2", fmt(0x43, 0)},    {"RGBA16", fmt(0xBC, 0)},
    {"R16", fmt(0xA4, 0)},      {"R32", fmt(0xA5, 0)},     {"RGBA8S", fmt(0x7B, 0)},     {"R16S", fmt(0x64, 0)},
    {"RGB10A2S", fmt(0x45, 0)}, {"RGBA8UI", fmt(0x9B, 0)}, {"R16UI", fmt(0x84, 0)},      {"R32UI", fmt(0x85, 0)},
    {"RGBA8I", fmt(0xDB, 0)},   {"R16I", fmt(0xC4, 0)},    {"R16F", fmt(0xC7, 0)},       {"RGBA16F", fmt(0xDF, 0)},
    {"R32F", fmt(0xA7, 0)},     {"RGBA32F", fmt(0xBF, 0)}, {"R11G11B10F", fmt(0x59, 0)}, {"RGB5hi", fmt(0xE0, 0)},
    {"RGB8hi", fmt(0xF1, 0)},   {"RG8", fmt(0xAB, 0)},
};

uint32_t bpb_bytes(cobj_format f)
{
    return cobj_format_get_plane_bits_per_block(&f, 0) / 8;
}

// The component fields of a texel as a little-endian bit string.
uint32_t get_bits(const uint8_t *t, uint32_t pos, uint32_t size)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; ++i)
        v |= (uint64_t)((t[(pos + i) / 8] >> ((pos + i) % 8)) & 1) << i;
    return (uint32_t)v;
}

// Clears each target bit before setting it, so neighbouring fields in a shared byte survive. A
// 6-bit field at position 5 changes bits 5 to 7 of byte 0 and bits 0 to 2 of byte 1.
void put_bits(uint8_t *t, uint32_t pos, uint32_t size, uint32_t v)
{
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t b = pos + i;
        t[b / 8] = (uint8_t)((t[b / 8] & ~(1u << (b % 8))) | (((v >> i) & 1) << (b % 8)));
    }
}

// One channel flattened for bit access: pos counts from bit 0 of the texel's first byte, and pad
// is the number of low bits inside size that carry no significant value.
struct Comp {
    uint32_t type, size, pad, pos;
};

Comp comp(const cobj_component_layout &l, int c)
{
    const auto &ch = l.channel[c];
    // Padding is taken only for the high-bit type and is 0 for the rest, so the later arithmetic
    // can use pad without testing the type first.
    uint32_t pad = (ch.type == COBJ_TYPE_UNORM_HIGH) ? ch.padding : 0;
    // The word index is scaled to bits before the offset is added: word 2 of 8-bit words (log2 of
    // 3) at offset 0 starts at bit 16.
    return {ch.type, ch.size, pad, ((uint32_t)ch.word << l.log2_word_bits) + ch.bit_offset};
}

uint32_t f2b(float f)
{
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}
float b2f(uint32_t b)
{
    float f;
    memcpy(&f, &b, 4);
    return f;
}

// Widens 16, 11 and 10-bit floats through the library's bit converters; any other width is taken
// as the bits of a 32-bit float.
float decode_float(uint32_t v, uint32_t w)
{
    return b2f(w == 16   ? cobj_half_to_float(v)
               : w == 11 ? cobj_float11_to_float(v)
               : w == 10 ? cobj_float10_to_float(v)
                         : v);
}

uint32_t encode_float(float f, uint32_t w)
{
    uint32_t b = f2b(f);
    return w == 16   ? cobj_float_to_half(b)
           : w == 11 ? cobj_float_to_float11(b)
           : w == 10 ? cobj_float_to_float10(b)
                     : b;
}

typedef unsigned __int128 u128;

// The 64 case is split off because shifting a 64-bit value by 64 is undefined in C++. ones(0) is 0
// and ones(5) is 31.
uint64_t ones(uint32_t n)
{
    return n >= 64 ? ~0ull : (1ull << n) - 1;
}

// The value the destination component should hold, or false when the pair
// of component types has no conversion.
bool reference(const Comp &s, const Comp &d, uint32_t v, uint32_t *out)
{
    *out = 0;
    // A constant destination component stores no bits, so the pair is accepted whatever the source
    // is, and the result of 0 is not compared.
    if (d.type == COBJ_TYPE_ZERO || d.type == COBJ_TYPE_ONE)
        return true;
    if (d.type < 2 || d.type > 9)
        return false;
    // Equal type and size means a bit copy, decided before any rescale. An 8-bit snorm 0x80
    // therefore stays 0x80, although the snorm case below would clamp it to -127.
    if (s.type == d.type && s.size == d.size) {
        *out = v;
        return true;
    }
    uint32_t m = d.size;
    switch (s.type) {
    case COBJ_TYPE_ZERO:
        return true;
    // A source component that is constantly one has no stored bits; the answer is the destination
    // type's own encoding of one, and v is ignored.
    case COBJ_TYPE_ONE:
        switch (d.type) {
        case COBJ_TYPE_SNORM:
            *out = (uint32_t)ones(m - 1);
            return true;
        case COBJ_TYPE_UNORM:
            *out = (uint32_t)ones(m);
            return true;
        // One has its padding clear: 8 bits with 3 of padding give 0xF8.
        case COBJ_TYPE_UNORM_HIGH:
            *out = (uint32_t)(ones(m) & ~ones(d.pad));
            return true;
        case COBJ_TYPE_UINT:
        case COBJ_TYPE_SINT:
            *out = 1;
            return true;
        case COBJ_TYPE_FLOAT:
            *out = encode_float(1.0f, m);
            return true;
        default:
            *out = 0xFFFFFFFFu;
            return true;
        }
    // Integers saturate instead of wrapping, so 300 into 8 bits gives 255. There is no conversion
    // to the signed type or to a normalized one.
    case COBJ_TYPE_UINT:
        if (d.type != COBJ_TYPE_UINT)
            return false;
        *out = (uint32_t)std::min<uint64_t>(v, ones(m));
        return true;
    case COBJ_TYPE_SINT: {
        if (d.type != COBJ_TYPE_SINT)
            return false;
        // Sign extension by hand: when the top bit is set, 2^size is subtracted, so the 8-bit 0xFF
        // becomes 255 - 256 = -1.
        int64_t x = (int64_t)v - ((v >> (s.size - 1)) & 1 ? (int64_t)1 << s.size : 0);
        int64_t lo = -((int64_t)1 << (m - 1)), hi = ((int64_t)1 << (m - 1)) - 1;
        // The clamp comes before the mask, or high bits would be cut off and the sign could flip.
        // A 16-bit -200 going to 8 bits is held at -128 and stored as 0x80.
        x = x < lo ? lo : x > hi ? hi : x;
        *out = (uint32_t)((uint64_t)x & ones(m));
        return true;
    }
    case COBJ_TYPE_SNORM: {
        if (d.type != COBJ_TYPE_SNORM)
            return false;
        int64_t x = (int64_t)v - ((v >> (s.size - 1)) & 1 ? (int64_t)1 << s.size : 0);
        uint64_t S = ones(s.size - 1), D = ones(m - 1);
        uint64_t mag = (uint64_t)(x < 0 ? -x : x);
        // The most negative code lies one step beyond -1.0. Holding it at S makes the 8-bit -128
        // count as -127, which becomes 0x8001 in 16 bits.
        if (mag > S)
            mag = S;
        // Works on the magnitude, so the division truncates toward zero for both signs. A 16-bit
        // -300 going to 8 bits gives 300 * 127 / 32767 = 1, stored as 0xFF after the sign is put
        // back.
        uint64_t r = (uint64_t)((u128)mag * D / S);
        *out = (uint32_t)(x < 0 && r ? (ones(m) + 1 - r) & ones(m) : r);
        return true;
    }
    case COBJ_TYPE_UNORM: {
        uint64_t S = ones(s.size);
        if (d.type == COBJ_TYPE_FLOAT) {
            *out = encode_float((float)((double)v / (double)S), m);
            return true;
        }
        if (d.type != COBJ_TYPE_UNORM && d.type != COBJ_TYPE_UNORM_HIGH && d.type != COBJ_TYPE_SNORM)
            return false;
        // Counts only the significant bits: a snorm gives one up to its sign, and a high-bit field
        // gives up its padding. For example, 200 of 255 into 5 bits over 3 of padding is 200 * 248
        // / 255 = 194: the top five bits hold 24 and the low three the fraction.
        uint32_t b = d.type == COBJ_TYPE_SNORM ? m - 1 : m - d.pad;
        // The rescale truncates and carries the fraction into the padding.
        *out = (uint32_t)((u128)v * (ones(b) << d.pad) / S);
        return true;
    }
    case COBJ_TYPE_UNORM_HIGH: {
        // The source's one is its significant bits shifted above the padding, 248 for 5 bits over
        // 3. A code with padding bits set can exceed that, which is why the results below are
        // capped.
        uint64_t S = ones(s.size - s.pad) << s.pad;
        if (d.type == COBJ_TYPE_FLOAT) {
            float f = (float)((double)v / (double)S);
            *out = encode_float(f > 1.0f ? 1.0f : f, m);
            return true;
        }
        if (d.type != COBJ_TYPE_UNORM && d.type != COBJ_TYPE_UNORM_HIGH && d.type != COBJ_TYPE_SNORM)
            return false;
        bool snorm = d.type == COBJ_TYPE_SNORM;
        uint32_t b = snorm ? m - 1 : m - d.pad;
        // D is the destination's one. Unlike the plain unorm case this rescale rounds: 128 of 248
        // into 8 bits is 131.6 and gives 132, where truncation would give 131.
        uint64_t D = ones(b) << d.pad;
        uint64_t max = snorm ? ones(m - 1) : D;
        // Rounded to nearest and held at the destination's one.
        uint64_t r = (uint64_t)(((u128)2 * v * D + S) / ((u128)2 * S));
        *out = (uint32_t)std::min(r, max);
        return true;
    }
    case COBJ_TYPE_FLOAT: {
        // Floats of equal width have already returned as a bit copy, so a float destination here
        // has another width and is encoded again.
        float f = decode_float(v, s.size);
        if (d.type == COBJ_TYPE_FLOAT) {
            *out = encode_float(f, m);
            return true;
        }
        if (d.type != COBJ_TYPE_UNORM && d.type != COBJ_TYPE_UNORM_HIGH)
            return false;
        double one = d.type == COBJ_TYPE_UNORM ? (double)ones(m) : (double)(ones(m) & ~ones(d.pad));
        // NaN is handled by itself because both range comparisons below are false for it, and it
        // would reach the conversion to an integer.
        if (isnan(f)) {
            *out = 0;
            return true;
        }
        // Clamping first turns infinities into 0 or one and keeps the product within the field.
        // Adding 0.5 before floor rounds halves up: 0.5 into 8 bits is 127.5 and gives 128.
        double c = f < 0 ? 0.0 : f > 1 ? 1.0 : f;
        *out = (uint32_t)floor(c * one + 0.5);
        return true;
    }
    default:
        return false;
    }
}

std::vector<uint8_t> texels(size_t bytes)
{
    std::vector<uint8_t> v(bytes);
    // The fixed seed gives the same bytes on each call. The top byte of the state is used because
    // the low bits of a generator modulo 2^32 repeat after short periods.
    uint32_t seed = 99;
    for (size_t i = 0; i < bytes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = (uint8_t)(seed >> 24);
    }
    // Edge values in the first texels: zeros, ones, and the top bit alone per byte.
    for (size_t i = 0; i < 16 && i < bytes; ++i) {
        v[i] = 0;
        if (i + 16 < bytes)
            v[i + 16] = 0xFF;
        if (i + 32 < bytes)
            v[i + 32] = 0x80;
    }
    return v;
}

// Floats with NaN or infinite values convert through encoders whose NaN
// payloads need not match bit for bit; compare NaN-ness there.
bool float_match(const Comp &d, uint32_t got, uint32_t want)
{
    if (d.type != COBJ_TYPE_FLOAT)
        return got == want;
    float g = decode_float(got, d.size), w = decode_float(want, d.size);
    // A NaN must meet a NaN, whatever its payload. Other values are compared as bits below, so -0
    // and +0 do not match.
    if (isnan(g) || isnan(w))
        return isnan(g) && isnan(w);
    return got == want;
}

TEST(CobjTexelGeneric, EveryPairAgainstReference)
{
    const uint32_t W = 8, H = 8;
    int checked_pairs = 0, refused_pairs = 0;
    for (const Named &sn : kFormats)
        for (const Named &dn : kFormats) {
            uint32_t sb = bpb_bytes(sn.f), db = bpb_bytes(dn.f);
            // The 0xCD fill shows whether a refused conversion wrote anything, and exposes bits a
            // successful one failed to clear.
            std::vector<uint8_t> src = texels(W * H * sb), dst(W * H * db, 0xCD);
            // Element and row steps are in bits: a 4-byte texel in rows of 8 gives 32 and 256.
            cobj_host_image si{(uint64_t)(uintptr_t)src.data(), (int32_t)sb * 8, (int32_t)(W * sb * 8), 0, sn.f};
            cobj_host_image di{(uint64_t)(uintptr_t)dst.data(), (int32_t)db * 8, (int32_t)(W * db * 8), 0, dn.f};
            uint32_t region[6] = {0, 0, 0, W, H, 1}, origin[3] = {0, 0, 0};

            cobj_component_layout sl, dl;
            cobj_format_get_component_layout(&sn.f, &sl);
            cobj_format_get_component_layout(&dn.f, &dl);
            // Stored high-bit values keep their padding clear.
            for (uint32_t t = 0; t < W * H; ++t)
                for (int c = 0; c < 4; ++c) {
                    Comp s = comp(sl, c);
                    // Padding sits at the low end of the field, so clearing pad bits from pos
                    // turns 0xFF into 0xF8, exactly the source's one.
                    if (s.type == COBJ_TYPE_UNORM_HIGH)
                        put_bits(&src[t * sb], s.pos, s.pad, 0);
                }
            // Support depends on the component types and not on the value, so a probe with 0 is
            // enough. One refused channel refuses the whole pair.
            bool supported = true;
            uint32_t dummy;
            for (int c = 0; c < 4; ++c)
                supported = supported && reference(comp(sl, c), comp(dl, c), 0, &dummy);

            int rc = cobj_texel_convert_generic(&di, origin, &si, region);
            SCOPED_TRACE(std::string(sn.name) + " -> " + dn.name);
            if (!supported) {
                EXPECT_EQ(rc, 3);
                EXPECT_EQ(dst, std::vector<uint8_t>(W * H * db, 0xCD));
                ++refused_pairs;
                continue;
            }
            ASSERT_EQ(rc, 0);
            ++checked_pairs;
            for (uint32_t t = 0; t < W * H; ++t) {
                std::vector<uint8_t> want(db, 0);
                for (int c = 0; c < 4; ++c) {
                    Comp s = comp(sl, c), d = comp(dl, c);
                    if (d.size == 0)
                        continue;
                    // A constant source has no bits to read; reference goes by its type and
                    // ignores this 0.
                    uint32_t v = s.size ? get_bits(&src[t * sb], s.pos, s.size) : 0, r;
                    reference(s, d, v, &r);
                    uint32_t got = get_bits(&dst[t * db], d.pos, d.size);
                    // A rescale into a high-bit field may leave any fraction in
                    // its padding; only the significant bits are defined.
                    uint32_t keep = (uint32_t)ones(d.size);
                    if (d.type == COBJ_TYPE_UNORM_HIGH && s.type == COBJ_TYPE_UNORM)
                        keep &= ~(uint32_t)ones(d.pad);
                    ASSERT_TRUE(float_match(d, got & keep, r & keep))
                        << "texel " << t << " channel " << c << " in " << std::hex << v << " got " << got << " want "
                        << r;
                    // Stores the value that was read back, not the expected one, so tolerated
                    // differences in padding or NaN payload do not fail the whole-texel comparison
                    // below.
                    put_bits(want.data(), d.pos, d.size, got);
                }
                // Bits outside every channel are written as zero.
                ASSERT_EQ(0, memcmp(want.data(), &dst[t * db], db)) << "texel " << t;
            }
        }
    // These floors keep the test from passing when nearly all pairs end up on one side.
    EXPECT_GT(checked_pairs, 300);
    EXPECT_GT(refused_pairs, 50);
}

TEST(CobjTexelGeneric, FastPathAgreesWithConverter)
{
    // An odd width leaves texels over after any even-sized group, so row tails are exercised too.
    const uint32_t W = 19, H = 3;
    int compared = 0;
    for (const Named &sn : kFormats)
        for (const Named &dn : kFormats) {
            if (cobj_texel_class_for_formats(&dn.f, &sn.f) < 0)
                continue;
            uint32_t sb = bpb_bytes(sn.f), db = bpb_bytes(dn.f);
            std::vector<uint8_t> src = texels(W * H * sb), fast(W * H * db, 0), slow(W * H * db, 0);
            cobj_host_image si{(uint64_t)(uintptr_t)src.data(), (int32_t)sb * 8, (int32_t)(W * sb * 8), 0, sn.f};
            cobj_host_image fi{(uint64_t)(uintptr_t)fast.data(), (int32_t)db * 8, (int32_t)(W * db * 8), 0, dn.f};
            // Copying the image and changing only its base gives both paths the same strides and
            // format.
            cobj_host_image gi = fi;
            gi.base = (uint64_t)(uintptr_t)slow.data();
            uint32_t region[6] = {0, 0, 0, W, H, 1}, origin[3] = {0, 0, 0};
            SCOPED_TRACE(std::string(sn.name) + " -> " + dn.name);
            ASSERT_EQ(cobj_texel_copy_fast(&fi, origin, &si, region), 0);
            if (cobj_texel_convert_generic(&gi, origin, &si, region) != 0)
                continue; // the raw copies also move formats the converter refuses
            cobj_component_layout sl, dl;
            cobj_format_get_component_layout(&sn.f, &sl);
            cobj_format_get_component_layout(&dn.f, &dl);
            for (uint32_t t = 0; t < W * H; ++t)
                for (int c = 0; c < 4; ++c) {
                    // The fast path moves bytes whatever their data type; the two
                    // agree where the component types do.
                    Comp s = comp(sl, c), d = comp(dl, c);
                    // A constant one going to a unorm is compared as well, since the fast path has
                    // to fill that channel itself, as when an RGBX source feeds an RGBA
                    // destination.
                    if (d.size && (s.type == d.type || (s.type == COBJ_TYPE_ONE && d.type == COBJ_TYPE_UNORM))) {
                        ASSERT_EQ(get_bits(&fast[t * db], d.pos, d.size), get_bits(&slow[t * db], d.pos, d.size))
                            << "texel " << t << " channel " << c;
                    }
                }
            ++compared;
        }
    EXPECT_GT(compared, 30);
}

TEST(CobjTexelGeneric, ComponentRefusals)
{
    cobj_conversion r;
    // A 1-bit snorm has no magnitude bits: its one would be 2^0 - 1 = 0, leaving nothing to scale
    // by.
    EXPECT_EQ(cobjp_texel_conversion_setup(&r, {COBJ_TYPE_SNORM, 1, 0}, {COBJ_TYPE_SNORM, 8, 0}, false), 8);
    EXPECT_EQ(cobjp_texel_conversion_setup(&r, {COBJ_TYPE_UNORM, 8, 0}, {COBJ_TYPE_SNORM, 1, 0}, false), 8);
    // Even a 1-bit snorm source whose destination is absent is refused.
    EXPECT_EQ(cobjp_texel_conversion_setup(&r, {COBJ_TYPE_SNORM, 1, 0}, {COBJ_TYPE_ZERO, 0, 0}, false), 8);
    EXPECT_EQ(cobjp_texel_conversion_setup(&r, {COBJ_TYPE_UINT, 8, 0}, {COBJ_TYPE_SINT, 8, 0}, false), 3);
    EXPECT_EQ(cobjp_texel_conversion_setup(&r, {COBJ_TYPE_FIXED, 32, 16}, {COBJ_TYPE_FLOAT, 32, 0}, false), 3);
    // With the last argument true, identical float components still take the float conversion;
    // with false they are kept as they are.
    EXPECT_EQ(cobjp_texel_conversion_setup(&r, {COBJ_TYPE_FLOAT, 32, 0}, {COBJ_TYPE_FLOAT, 32, 0}, true), 0);
    EXPECT_EQ(r.kind, (uint32_t)COBJ_CONV_FLOAT);
    EXPECT_EQ(cobjp_texel_conversion_setup(&r, {COBJ_TYPE_FLOAT, 32, 0}, {COBJ_TYPE_FLOAT, 32, 0}, false), 0);
    EXPECT_EQ(r.kind, (uint32_t)COBJ_CONV_KEEP);
}

// A 32-bit float depth component is clamped to [0, 1] on the way; NaN passes.
TEST(CobjTexelGeneric, DepthClamp)
{
    cobj_format d32 = fmt(0x4C, 0) | (cobj_format)1 << 27;
    float in[5] = {-0.5f, 0.25f, 1.0f, 3.0f, NAN}, out[5] = {};
    cobj_host_image si{(uint64_t)(uintptr_t)in, 32, 5 * 32, 0, d32};
    cobj_host_image di{(uint64_t)(uintptr_t)out, 32, 5 * 32, 0, d32};
    uint32_t region[6] = {0, 0, 0, 5, 1, 1}, origin[3] = {0, 0, 0};
    // Both sides share one format, so a plain byte copy would let -0.5 and 3.0 through unchanged.
    ASSERT_EQ(cobj_host_image_copy(&di, origin, &si, region), 0);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.25f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_TRUE(isnan(out[4]));
}

// The rescales run under round-to-nearest and leave the caller's mode as it
// was.
TEST(CobjTexelGeneric, RoundingModeForcedAndRestored)
{
    cobj_format r8 = fmt(0xA3, 0), r32f = fmt(0xA7, 0);
    uint8_t in[256];
    for (int i = 0; i < 256; ++i)
        in[i] = (uint8_t)i;
    float near_out[256] = {}, up_out[256] = {};
    uint32_t region[6] = {0, 0, 0, 256, 1, 1}, origin[3] = {0, 0, 0};
    cobj_host_image si{(uint64_t)(uintptr_t)in, 8, 256 * 8, 0, r8};
    cobj_host_image di{(uint64_t)(uintptr_t)near_out, 32, 256 * 32, 0, r32f};
    // This first run is the baseline, so it has to come before the rounding mode is changed.
    ASSERT_EQ(cobj_texel_convert_generic(&di, origin, &si, region), 0);
    ASSERT_EQ(fesetround(FE_UPWARD), 0);
    di.base = (uint64_t)(uintptr_t)up_out;
    int rc = cobj_texel_convert_generic(&di, origin, &si, region);
    int mode = fegetround();
    // The mode is read and then reset before any assertion on the results, because a failing
    // ASSERT returns at once and would leave upward rounding on for later tests.
    fesetround(FE_TONEAREST);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(mode, FE_UPWARD);
    EXPECT_EQ(0, memcmp(near_out, up_out, sizeof near_out));
    EXPECT_EQ(near_out[255], 1.0f);
    EXPECT_EQ(near_out[0], 0.0f);
}

} // namespace
