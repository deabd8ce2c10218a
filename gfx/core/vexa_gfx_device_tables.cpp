// Constant GPU tables of the device: sample positions in every
// orientation, the default samplers and the float ramps.

#include <string.h>

#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Sample positions in 1/256 pixel, (x, y); pairs beyond a pattern's count
// are (0, 0).
constexpr uint8_t gfxp_positions[GFX_SAMPLE_PATTERNS][16][2] = {
    {{128, 128}},
    {{64, 64}, {192, 64}, {64, 192}, {192, 192}},
    {{96, 32}, {224, 96}, {32, 160}, {160, 224}},
    {{144, 80}, {112, 176}, {208, 144}, {80, 48}, {48, 208}, {16, 112}, {176, 240}, {240, 16}},
    {{144, 144},
     {112, 80},
     {80, 160},
     {192, 112},
     {48, 96},
     {160, 208},
     {208, 176},
     {176, 48},
     {96, 224},
     {128, 16},
     {64, 32},
     {32, 192},
     {0, 128},
     {240, 64},
     {224, 240},
     {16, 0}},
};

constexpr uint32_t gfxp_pixel_centre = 0x800080;

// Counts of the three float ramps.
constexpr uint32_t gfxp_ramp_counts[3] = {470, 134, 66};

} // namespace

void gfxp_sample_table_words(uint32_t orientation, uint32_t pattern, uint32_t words[GFX_SAMPLE_TABLE_WORDS])
{
    const uint32_t samples = cobj_sample_pattern_to_sample_count(pattern);
    for (uint32_t k = 0; k < GFX_SAMPLE_TABLE_WORDS - 1; k++) {
        if (orientation == 0 && k >= samples) {
            words[k] = gfxp_pixel_centre;
            continue;
        }
        uint32_t x = k < 16 ? gfxp_positions[pattern][k][0] : 0;
        uint32_t y = k < 16 ? gfxp_positions[pattern][k][1] : 0;
        uint32_t high = y, low = x;
        if ((orientation & 1u) != 0) {
            high = x;
            low = y;
        }
        if ((orientation & 2u) != 0)
            low = 256 - low;
        if ((orientation & 4u) != 0)
            high = 256 - high;
        words[k] = high << 16 | low;
    }
    words[GFX_SAMPLE_TABLE_WORDS - 1] = gfxp_pixel_centre;
}

uint32_t gfx_device_build_sample_positions(gfx_device *device)
{
    for (uint32_t orientation = 0; orientation < GFX_SAMPLE_ORIENTATIONS; orientation++) {
        for (uint32_t pattern = 0; pattern < GFX_SAMPLE_PATTERNS; pattern++) {
            uint32_t words[GFX_SAMPLE_TABLE_WORDS];
            gfxp_sample_table_words(orientation, pattern, words);
            uint32_t status = gfxp_device_upload(
                device, &device->heap, &device->sample_positions[orientation * 5 + pattern], words, sizeof words, 6);
            if (status != 0)
                return status;
        }
    }
    return 0;
}

void gfxp_default_samplers(uint8_t out[GFX_DEFAULT_SAMPLERS * GFX_SAMPLER_DESC_SIZE])
{
    constexpr uint32_t group = 8 * GFX_SAMPLER_DESC_SIZE;
    uint8_t desc[GFX_SAMPLER_DESC_SIZE];
    gfx_default_sampler_desc_init(desc);
    for (uint32_t i = 0; i < 16; i++) {
        uint8_t *d = out + i * GFX_SAMPLER_DESC_SIZE;
        memcpy(d, desc, sizeof desc);
        // The second group filters.
        if (i >= 8)
            d[3] &= static_cast<uint8_t>(~GFX_SAMPLER_BYTE3_NEAREST);
    }
    // The last two groups repeat the first two with 0-to-1 coordinates.
    memcpy(out + 2 * group, out, 2 * group);
    for (uint32_t i = 16; i < GFX_DEFAULT_SAMPLERS; i++)
        out[i * GFX_SAMPLER_DESC_SIZE + 3] |= GFX_SAMPLER_BYTE3_NORMALISED;
}

uint32_t gfxp_device_const_tables(gfx_device *device)
{
    for (uint32_t t = 0; t < 3; t++) {
        const uint32_t count = gfxp_ramp_counts[t];
        float values[gfxp_ramp_counts[0] + 1];
        // From 0 up to exactly 1.0 over the first `count` values; the last
        // repeats 1.0 so that a reader may look one past the end.
        for (uint32_t i = 0; i < count; i++)
            values[i] = static_cast<float>(i) / static_cast<float>(count - 1);
        values[count] = 1.0f;
        gfx_const_table &table = device->const_tables[t];
        uint32_t status =
            gfxp_device_upload(device, &device->second_heap, &table.mem, values, (count + 1) * sizeof(float), 6);
        if (status != 0)
            return status;
        table.count = count;
    }
    return 0;
}
