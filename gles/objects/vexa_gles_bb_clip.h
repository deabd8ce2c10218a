#ifndef VEXA_GLES_BB_CLIP_H
#define VEXA_GLES_BB_CLIP_H

// Bounding-box clip classification for companion components that cull or
// clip objects by their box before drawing them.

#include <stdint.h>

#include "osu/platform_dummy/vexa_export.h"

// Plane mask bits: 0 x = +w, 1 x = -w, 2 y = +w, 3 y = -w, 4 z = +w,
// 5 z = -w; only the planes in the mask (0 to 63) are tested.
#define GLES_BB_PLANE_MASK_ALL 0x3Fu

// Transforms the eight corners of `box` (min x, min y, min z, max x, max y,
// max z) by the column-major 4x4 `matrix` and classifies them against the
// planes in `plane_mask`: bits 0-5 the planes every corner lies outside of,
// bits 8-13 the planes some corner lies outside of, both bytes repeated in
// bits 16-31. A corner is outside when strictly beyond |w|.
VEXA_EXPORT uint32_t gles_vertexp_bb_neon_transform_and_produce_clip_bits(uint32_t plane_mask, const float *box,
                                                                          const float *matrix);

#endif
