// Bounding-box clip classification of the eight corners of a box.

#include "gles/objects/vexa_gles_bb_clip.h"

#include <math.h>

namespace {

// The outside bits of one clip-space position; a comparison with a NaN is
// false, so such a corner is outside of nothing.
uint32_t glesp_outside_bits(const float clip[4])
{
    float w = fabsf(clip[3]);
    uint32_t bits = 0;
    for (uint32_t axis = 0; axis < 3; axis++) {
        if (clip[axis] > w)
            bits |= 1u << (2 * axis);
        if (clip[axis] < -w)
            bits |= 2u << (2 * axis);
    }
    return bits;
}

} // namespace

uint32_t gles_vertexp_bb_neon_transform_and_produce_clip_bits(uint32_t plane_mask, const float *box,
                                                              const float *matrix)
{
    plane_mask &= GLES_BB_PLANE_MASK_ALL;
    if (plane_mask == 0)
        return 0;
    uint32_t all = plane_mask;
    uint32_t any = 0;
    for (uint32_t corner = 0; corner < 8; corner++) {
        const float x = box[(corner & 1u) != 0 ? 3 : 0];
        const float y = box[(corner & 2u) != 0 ? 4 : 1];
        const float z = box[(corner & 4u) != 0 ? 5 : 2];
        float clip[4];
        for (uint32_t r = 0; r < 4; r++)
            clip[r] = matrix[12 + r] + x * matrix[r] + y * matrix[4 + r] + z * matrix[8 + r];
        uint32_t bits = glesp_outside_bits(clip) & plane_mask;
        all &= bits;
        any |= bits;
    }
    uint32_t low = all | (any << 8);
    return low | (low << 16);
}
