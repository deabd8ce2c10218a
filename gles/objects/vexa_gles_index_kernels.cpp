// Min/max kernels over index data: several lanes of running minima and
// maxima (which the compiler turns into vector code), reduced at the end and
// merged into the caller's values. The caller passes a multiple of 4
// indices and scans unaligned heads and short tails itself.

#include <stdint.h>

#include "gles/objects/vexa_gles_buffer.h"

namespace {

// Lanes of one step: 32 16-bit indices (four vectors of eight) or 16 32-bit
// ones, then groups of 4.
template <typename T> constexpr uint32_t glesp_step_lanes()
{
    return sizeof(T) == 2 ? 32u : 16u;
}

template <typename T, bool restart>
void glesp_min_max(const T *indices, uint32_t count, uint32_t *minimum, uint32_t *maximum)
{
    constexpr uint32_t lanes = glesp_step_lanes<T>();
    constexpr T all_ones = static_cast<T>(~static_cast<T>(0));
    // Idle lanes start at the type's all-ones, which is not a value seen.
    if (count < 4)
        return;
    T lo[lanes];
    T hi[lanes];
    for (uint32_t l = 0; l < lanes; ++l) {
        lo[l] = all_ones;
        hi[l] = 0;
    }
    uint32_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        for (uint32_t l = 0; l < lanes; ++l) {
            T v = indices[i + l];
            lo[l] = v < lo[l] ? v : lo[l];
            // The restart index counts as 0 for the maximum.
            T m = restart && v == all_ones ? static_cast<T>(0) : v;
            hi[l] = m > hi[l] ? m : hi[l];
        }
    }
    for (; i + 4 <= count; i += 4) {
        for (uint32_t l = 0; l < 4; ++l) {
            T v = indices[i + l];
            lo[l] = v < lo[l] ? v : lo[l];
            T m = restart && v == all_ones ? static_cast<T>(0) : v;
            hi[l] = m > hi[l] ? m : hi[l];
        }
    }
    uint32_t mn = *minimum;
    uint32_t mx = *maximum;
    for (uint32_t l = 0; l < lanes; ++l) {
        mn = lo[l] < mn ? lo[l] : mn;
        mx = hi[l] > mx ? hi[l] : mx;
    }
    *minimum = mn;
    *maximum = mx;
}

} // namespace

void gles_index_min_max_u16(const uint16_t *indices, uint32_t count, uint32_t *minimum, uint32_t *maximum)
{
    glesp_min_max<uint16_t, false>(indices, count, minimum, maximum);
}

void gles_index_min_max_u16_restart(const uint16_t *indices, uint32_t count, uint32_t *minimum, uint32_t *maximum)
{
    glesp_min_max<uint16_t, true>(indices, count, minimum, maximum);
}

void gles_index_min_max_u32(const uint32_t *indices, uint32_t count, uint32_t *minimum, uint32_t *maximum)
{
    glesp_min_max<uint32_t, false>(indices, count, minimum, maximum);
}

void gles_index_min_max_u32_restart(const uint32_t *indices, uint32_t count, uint32_t *minimum, uint32_t *maximum)
{
    glesp_min_max<uint32_t, true>(indices, count, minimum, maximum);
}
