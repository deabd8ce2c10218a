// Packing of RGB float data into the shared-exponent GL_RGB9_E5 storage.

#include <math.h>
#include <string.h>

#include "gles/objects/vexa_gles_transfer_layout.h"

namespace {

// The largest value the format holds: 0x1FF x 2^(31 - 15 - 9).
const float kRgb9e5Max = 65408.0f;

float clamp_component(float v)
{
    // NaN fails both comparisons and becomes 0 too.
    if (!(v > 0.0f))
        return 0.0f;
    // Infinity ends here too, at 65408, which is mantissa 511 at exponent 31, so the encoder never
    // needs an exponent above 31.
    return v < kRgb9e5Max ? v : kRgb9e5Max;
}

float as_float(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// Exponent 0 covers zero and subnormals, which have no implied leading bit. For the normal range
// 0x400 puts that bit back: 0x3C00 has exponent 15 and mantissa 0, giving 1024 x 2^-10 = 1.0.
float half_to_float(uint16_t h)
{
    uint32_t sign = h >> 15, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float magnitude;
    if (exponent == 0)
        magnitude = ldexpf(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa != 0 ? NAN : INFINITY;
    else
        magnitude = ldexpf(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
    return sign ? -magnitude : magnitude;
}

} // namespace

// Red fills bits 0-8, green 9-17, blue 18-26 and the exponent 27-31. For (1.0, 0.5, 0) the
// exponent is 16 and the mantissas are 256, 128 and 0, which makes 0x80010100.
uint32_t gles_rgb9e5_encode(float red, float green, float blue)
{
    float c[3] = {clamp_component(red), clamp_component(green), clamp_component(blue)};
    float largest = fmaxf(c[0], fmaxf(c[1], c[2]));
    if (largest == 0.0f)
        return 0;
    int e = 0;
    (void)frexpf(largest, &e); // largest = m x 2^e with m in [0.5, 1)
    // The floor of -16 keeps the stored exponent from going negative; smaller values lose mantissa
    // bits instead.
    int exponent = (e - 1 < -16 ? -16 : e - 1) + 16;
    // Rounding can carry the largest mantissa to 512, which needs a tenth bit. 1.999 at exponent
    // 16 scales to 511.74 and rounds to 512; at exponent 17 it becomes 256 and fits.
    if (floor(ldexp(largest, 24 - exponent) + 0.5) >= 512.0)
        ++exponent;
    uint32_t word = static_cast<uint32_t>(exponent) << 27;
    for (int i = 0; i < 3; ++i) {
        auto mantissa = static_cast<uint32_t>(floor(ldexp(c[i], 24 - exponent) + 0.5));
        word |= (mantissa & 0x1FF) << (9 * i);
    }
    return word;
}

// Element and row pitches are in bits, hence the division by 8, while the slice pitch is in bytes.
void gles_pack_rgb9e5(uint32_t width, uint32_t height, uint32_t depth, const cobj_host_image *destination,
                      const cobj_host_image *source)
{
    for (uint32_t z = 0; z < depth; ++z)
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const auto *in = reinterpret_cast<const uint8_t *>(
                    source->base +
                    (static_cast<int64_t>(x) * source->element_pitch + static_cast<int64_t>(y) * source->row_pitch) /
                        8 +
                    static_cast<int64_t>(z) * source->slice_pitch);
                float rgb[3] = {0.0f, 0.0f, 0.0f};
                for (int i = 0; i < 3; ++i) {
                    // 96 bits per texel means three 32-bit floats, 48 bits three half floats. With
                    // another pitch the colour stays black.
                    if (source->element_pitch == 96) {
                        uint32_t bits;
                        memcpy(&bits, in + 4 * i, sizeof bits);
                        rgb[i] = as_float(bits);
                    } else if (source->element_pitch == 48) {
                        uint16_t bits;
                        memcpy(&bits, in + 2 * i, sizeof bits);
                        rgb[i] = half_to_float(bits);
                    }
                }
                uint32_t word = gles_rgb9e5_encode(rgb[0], rgb[1], rgb[2]);
                auto *out = reinterpret_cast<uint8_t *>(destination->base +
                                                        (static_cast<int64_t>(x) * destination->element_pitch +
                                                         static_cast<int64_t>(y) * destination->row_pitch) /
                                                            8 +
                                                        static_cast<int64_t>(z) * destination->slice_pitch);
                memcpy(out, &word, sizeof word);
            }
}
