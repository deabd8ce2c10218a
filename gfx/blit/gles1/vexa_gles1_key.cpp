// Equality of the fixed-function keys, which the draw path's caches use to
// confirm a hash hit.

#include "gfx/blit/gles1/vexa_gles1_key.h"

uint32_t gles1_combine_argument_count(uint32_t function)
{
    static const uint8_t counts[8] = {1, 2, 2, 2, 3, 2, 2, 2};
    return counts[function & 7u];
}

// The cache's dictionary is keyed by a hash that cannot stand in for word 1
// (a collision would share one program across alpha functions) nor for the
// point size (hashed as an integer, yet built into the shader when points are
// smoothed), so both are compared here.
uint32_t gles1_fragment_key_equal(const uint32_t *a, const uint32_t *b)
{
    if (a[0] != b[0] || a[1] != b[1])
        return 0;
    for (uint32_t k = 0, stages = a[0] & 0xFFFFu; stages != 0; k++, stages >>= 2) {
        if ((stages & 3u) != 0 && (a[2 + 2 * k] != b[2 + 2 * k] || a[3 + 2 * k] != b[3 + 2 * k]))
            return 0;
    }
    if ((a[0] >> 31) != 0 && a[18] != b[18])
        return 0;
    return 1;
}

uint32_t gles1_vertex_key_equal(const uint32_t *a, const uint32_t *b)
{
    return a[0] == b[0] && a[1] == b[1] ? 1u : 0u;
}
