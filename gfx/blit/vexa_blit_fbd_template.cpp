// The framebuffer descriptor template: head, extension and render-target
// images from the target descriptions, and its size.

#include <string.h>

#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/blit/vexa_blit_fbd_fields.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_fragment_state.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Head fields.
constexpr gfx_desc_field gfxp_sample_code = {44, 0, 3};
constexpr gfx_desc_field gfxp_target_count = {44, 19, 4};
constexpr gfx_desc_field gfxp_depth_format = {50, 0, 2};
// Extension fields.
constexpr gfx_desc_field gfxp_depth_sample_mode = {13, 0, 2};
constexpr gfx_desc_field gfxp_stencil_write_format = {14, 0, 4};
constexpr gfx_desc_field gfxp_stencil_sample_mode = {15, 0, 2};
// Render-target fields.
constexpr gfx_desc_field gfxp_rt_tile_offset = {0, 4, 12};
constexpr gfx_desc_field gfxp_rt_sample_mode = {5, 4, 2};
constexpr gfx_desc_field gfxp_rt_srgb = {5, 6, 1};

constexpr uint32_t gfxp_block_tiled = 1;
constexpr uint32_t gfxp_device_flag_shift = 3; // of the device's flags word

// Colour formats of the packed depth-stencil format and its relatives.
constexpr uint16_t gfxp_packed = 155;

// Bit 0 of byte 4 is clear, so the target counts as not written, and the top bit of 0x8688 is the
// keep bit. Byte 5 holds block format 2, the linear one, with the device flag in bit 7.
void gfxp_empty_target(uint8_t rt[GFX_FBD_TARGET_BYTES], uint8_t device_flag)
{
    memset(rt, 0, GFX_FBD_TARGET_BYTES);
    rt[3] = 4;
    rt[4] = 0x98;
    rt[5] = uint8_t(2 | device_flag << 7);
    gfx_desc_set(rt, {6, 0, 16}, 0x8688);
}

// A format without a description has no flags, so it is treated as neither sRGB nor YUV.
uint32_t gfxp_format_flags(uint16_t format)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(format);
    return d != nullptr ? d->flags : 0;
}

// 0 single-sampled, 3 per sample, 1 averaged, 0 for formats that cannot be
// averaged.
uint32_t gfxp_sample_mode(uint32_t samples, uint8_t resolve, uint16_t format)
{
    if (samples <= 1)
        return 0;
    // Without a resolve the samples are stored one by one, whatever the format.
    if (resolve == 0)
        return 3;
    return cobj_gpu_format_is_depth_stencil(format) || gfxp_fbd_no_sample_average(format) ? 0 : 1;
}

// What the depth/stencil formats and write-back modes come down to. The two flags and the depth
// format go into the head, the two write formats into the extension.
struct gfxp_depth_stencil {
    uint32_t depth_write_format;   // e
    uint32_t stencil_write_format; // d
    bool depth_written;
    bool stencil_written;
    uint32_t depth_format;
};

// Starts from write format 1 on both sides and a write wherever the mode is 0, then corrects that
// per format. Format 151 with depth written back gives write format 5, depth format 1 and no
// stencil write, whatever the stencil mode says.
gfxp_depth_stencil gfxp_classify(uint16_t f, uint8_t dz, uint8_t sz)
{
    gfxp_depth_stencil c = {1, 1, dz == 0, sz == 0, 0};
    switch (f) {
    case 0:
        // Without a format nothing is written, even if both modes ask for a write-back.
        c.depth_written = c.stencil_written = false;
        break;
    case 150:
        c.stencil_written = false;
        break;
    case 151:
        c = {5, 1, dz == 0, false, 1};
        break;
    case 152:
        c = {14, 1, dz == 0, false, 2};
        break;
    case 153:
        c.depth_written = false;
        break;
    case gfxp_packed:
        // Depth and stencil live in one surface: the depth fields carry it.
        if (dz == 0) {
            // The write format is 5 here unless the stencil is absent (mode 2), which gives 4.
            c = {sz <= 1 ? 5u : 4u, 4, true, false, 1};
        } else if (dz == 1) {
            // Depth is discarded but the stencil may still be kept. As they share a surface,
            // keeping the stencil sets the depth-written flag, not the stencil one.
            c = {sz == 0 ? 5u : 4u, 4, sz == 0, false, 1};
        } else {
            // Only with depth absent does the stencil get its own written flag.
            c = {4, 4, false, sz == 0, 1};
        }
        break;
    case 156:
        c.depth_write_format = 5;
        c.depth_format = 1;
        break;
    case 157:
        c.depth_write_format = 14;
        c.depth_format = 2;
        break;
    default:
        break;
    }
    return c;
}

} // namespace

bool gfxp_fbd_no_sample_average(uint16_t format)
{
    static const uint16_t ranges[][2] = {
        {13, 13}, {16, 17},   {20, 20},   {23, 24},   {27, 27},   {30, 31},   {34, 34},   {37, 38}, {41, 41},
        {44, 45}, {48, 48},   {51, 52},   {55, 55},   {58, 59},   {68, 69},   {74, 77},   {80, 84}, {87, 91},
        {94, 98}, {101, 103}, {108, 110}, {115, 117}, {122, 124}, {129, 131}, {148, 149},
    };
    // The range ends are inclusive: 23 and 24 match, 25 does not.
    for (const auto &r : ranges)
        if (format >= r[0] && format <= r[1])
            return true;
    return false;
}

// Layouts other than tiled and compressed count as linear, the same value an empty target carries.
uint32_t gfxp_fbd_block_format(uint8_t layout)
{
    switch (layout) {
    case GFX_FBD_TILED:
        return 1;
    case GFX_FBD_COMPRESSED:
        return 12;
    default:
        return 2;
    }
}

// Rewrites the first `count` entries and leaves later ones alone. Each enabled entry is packed
// from its format first and then has single fields overwritten, so the packing must stay ahead of
// the field writes.
void gfx_fbd_template_set_colour_targets(gfx_fbd_template *fbd, uint32_t count, const gfx_fbd_target *colour,
                                         uint32_t samples)
{
    // The head cannot express zero targets, so entry 0 has to be a valid empty one.
    if (count == 0)
        gfxp_empty_target(fbd->targets[0], 0);
    for (uint32_t i = 0; i < count && i < GFX_FBD_TARGETS; i++) {
        uint8_t *rt = fbd->targets[i];
        const gfx_fbd_target &t = colour[i];
        // Any value other than 1 gives an empty entry, and the targets behind it keep their index.
        if (t.enabled != 1) {
            gfxp_empty_target(rt, 0);
            continue;
        }
        cobj_gpu_format_pack_rt_descriptor(t.format, t.yuv, reinterpret_cast<gfx_render_target_descriptor *>(rt));
        gfx_desc_set(rt, gfxp_fbd_rt_block_format, gfxp_block_tiled);
        gfx_desc_set(rt, gfxp_rt_sample_mode, gfxp_sample_mode(samples, t.resolve, t.format));
        gfx_desc_set(rt, gfxp_fbd_rt_written, t.write_back == GFX_FBD_WRITE_BACK);
        gfx_desc_set(rt, gfxp_rt_srgb, (gfxp_format_flags(t.format) & COBJ_GPU_FORMAT_SRGB) != 0);
    }
}

// The steps build on each other: the tile-buffer layout needs the packed targets, the CRC decision
// needs the tile code from that layout, and the extension needs the CRC decision. `depth_stencil`
// must not be null, with format 0 for none; `colour` is not read when `count` is 0. The owner's
// bytes and the kind are left alone.
void gfx_fbd_template_build(gfx_fbd_template *fbd, const gfx_device *device, uint32_t count,
                            const gfx_fbd_target *colour, const gfx_fbd_target *depth_stencil, uint32_t samples,
                            uint8_t crc, uint32_t view_mask, uint8_t extent_rounding)
{
    if (count > GFX_FBD_TARGETS)
        count = GFX_FBD_TARGETS;
    const gfx_fbd_target &ds = *depth_stencil;

    // 1. Everything the build derives starts afresh.
    fbd->flags = 0;
    memset(fbd->sources, GFX_FBD_NO_INDEX, sizeof fbd->sources);
    memset(fbd->aliases, GFX_FBD_NO_INDEX, sizeof fbd->aliases);
    fbd->x_alignment = fbd->y_alignment = 1;
    memset(fbd->head, 0, sizeof fbd->head);
    memset(fbd->extension, 0, sizeof fbd->extension);
    // Without a device the flag is 0.
    const uint8_t device_flag = device != nullptr ? uint8_t(device->flags >> gfxp_device_flag_shift & 1u) : 0;
    for (uint8_t *rt : fbd->targets)
        gfxp_empty_target(rt, device_flag);
    memset(fbd->formats, 0, sizeof fbd->formats);

    // 2. What the depth/stencil target writes back.
    const gfxp_depth_stencil c = gfxp_classify(ds.format, ds.write_back, ds.stencil_write_back);

    // 3. The colour targets up to the last enabled one.
    uint32_t n = 0;
    // Gaps are kept: with targets 0 and 2 enabled n becomes 3, and entry 1 stays an empty target.
    for (uint32_t i = 0; i < count; i++)
        if (colour[i].enabled != 0)
            n = i + 1;
    fbd->view_mask = view_mask;
    fbd->count = uint8_t(n);
    // Only a request so far; step 10 may withdraw it.
    if (crc)
        fbd->flags |= GFX_FBD_CRC;
    fbd->depth_stencil_format = ds.format;
    fbd->extent_rounding = extent_rounding;
    for (uint32_t i = 0; i < n; i++)
        fbd->formats[i] = colour[i].format;
    if (count != 0 && (colour[0].flags & 1u) != 0)
        fbd->flags |= GFX_FBD_OVERRIDE;

    // 4. Samples, target count, depth and stencil.
    const uint32_t pattern = cobj_sample_count_to_pattern(samples);
    gfx_desc_set(fbd->head, gfxp_sample_code, pattern);
    gfx_desc_set(fbd->head, gfxp_fbd_sample_pattern, cobj_sample_pattern_sanitise(pattern));
    // The field holds the count less one, so no target and one target both store 0 and eight store
    // 7.
    gfx_desc_set(fbd->head, gfxp_target_count, (n > 1 ? n : 1) - 1);
    gfx_desc_set(fbd->head, gfxp_fbd_depth_written, c.depth_written);
    gfx_desc_set(fbd->head, gfxp_fbd_stencil_written, c.stencil_written);
    gfx_desc_set(fbd->head, gfxp_depth_format, c.depth_format);

    // 5. Colour targets.
    gfx_fbd_template_set_colour_targets(fbd, n, colour, samples);

    // 6. Depth and stencil write formats and sample modes.
    gfx_desc_set(fbd->extension, gfxp_fbd_depth_write_format, c.depth_write_format);
    gfx_desc_set(fbd->extension, gfxp_stencil_write_format, c.stencil_write_format);
    // Depth and stencil share one mode, taken from the combined format.
    const uint32_t ds_mode = gfxp_sample_mode(samples, ds.resolve, ds.format);
    gfx_desc_set(fbd->extension, gfxp_depth_sample_mode, ds_mode);
    gfx_desc_set(fbd->extension, gfxp_stencil_sample_mode, ds_mode);

    // 7. Where the targets come from and which share tile-buffer space.
    fbd->depth_stencil_source = ds.source;
    // Aliasing targets need no space of their own, so the layout below is asked for n less their
    // number. This works only if they stand at the end of the list.
    uint32_t aliased = 0;
    for (uint32_t i = 0; i < n; i++) {
        fbd->sources[i] = colour[i].source;
        fbd->aliases[i] = colour[i].alias;
        aliased += colour[i].alias != GFX_FBD_NO_INDEX ? 1 : 0;
    }

    // 8. YUV targets whose bounds must be even.
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t flags = gfxp_format_flags(colour[i].format);
        if ((flags & COBJ_GPU_FORMAT_YUV) == 0)
            continue;
        // Bounds must be even along each axis on which the format subsamples chroma. One such
        // target is enough for the whole framebuffer.
        if ((flags & COBJ_GPU_FORMAT_CHROMA_H) != 0)
            fbd->x_alignment = 2;
        if ((flags & COBJ_GPU_FORMAT_CHROMA_V) != 0)
            fbd->y_alignment = 2;
    }

    // 9. The tile buffer; when nothing fits the head keeps its zeroes.
    (void)gfx_tile_buffer_layout(nullptr, n - aliased, samples,
                                 reinterpret_cast<gfx_render_target_descriptor *>(fbd->targets), fbd->head);

    // 10. CRC needs tiles of at least 2^8 pixels.
    if (gfx_desc_get(fbd->head, gfxp_fbd_tile_code) < gfxp_fbd_large_tile_code)
        fbd->flags &= uint8_t(~GFX_FBD_CRC);
    // Read after the test above. If the layout failed, the tile code is still 0, so the CRC is
    // dropped then too.
    const bool crc_kept = (fbd->flags & GFX_FBD_CRC) != 0;

    // 11. The aliasing targets, the last ones of the list, take their
    // alias's tile-buffer space.
    for (uint32_t i = n - aliased; i < n; i++) {
        // With four targets of which the last aliases target 0, the layout places three and entry
        // 3 copies entry 0's offset. An index outside the targets is ignored.
        const uint8_t alias = fbd->aliases[i];
        if (alias < GFX_FBD_TARGETS)
            gfx_desc_set(fbd->targets[i], gfxp_rt_tile_offset, gfx_desc_get(fbd->targets[alias], gfxp_rt_tile_offset));
    }

    // 12. The extension, unless neither depth nor stencil is kept and no CRC.
    const bool extension = crc_kept || !(ds.write_back == 1 && ds.stencil_write_back == 1);
    // Mode 1 on both sides is the one case without the extension; an absent depth or stencil (mode
    // 2) still gets it unless a CRC decision made it present already.
    fbd->extension_present = extension;
    gfx_desc_set(fbd->head, gfxp_fbd_extension, extension);

    // 13. What the tiles start from.
    bool keep;
    // With rounding, the tiles are taken to start from existing contents whatever the sources say,
    // and the depth/stencil action flag stays clear.
    if (extent_rounding) {
        keep = true;
    } else {
        // One view with code 4 is enough. The default word 0x88888881 has none, while 0x88888841
        // has it in view 1.
        const bool depth_action = ds.write_back != 0 || gfxp_fbd_has_action(ds.actions[0], 0x4);
        const bool stencil_action = ds.stencil_write_back != 0 || gfxp_fbd_has_action(ds.actions[1], 0x4);
        if (depth_action && stencil_action)
            fbd->flags |= GFX_FBD_DEPTH_STENCIL_ACTION;
        keep = (fbd->flags & GFX_FBD_OVERRIDE) != 0;
        // Entries past the last target were reset to the no-index value in step 1, so scanning the
        // full array adds nothing false.
        for (uint8_t s : fbd->sources)
            keep = keep || s != GFX_FBD_NO_INDEX;
    }
    if (!keep)
        fbd->flags |= GFX_FBD_NOTHING_KEPT;
    if (extension)
        gfx_desc_set(fbd->extension, gfxp_fbd_tile_content, (fbd->flags & GFX_FBD_DEPTH_STENCIL_ACTION) == 0);

    // 14. Written-back targets that are cleared or not cared about keep
    // their tile contents.
    for (uint32_t i = 0; i < n; i++) {
        uint8_t *rt = fbd->targets[i];
        // Targets that are not written keep the bit they got from the packing or from the empty
        // image.
        if (gfx_desc_get(rt, gfxp_fbd_rt_written) == 0)
            continue;
        const uint32_t a = colour[i].actions[0];
        // The template serves all views, so one view with either code sets the bit for the whole
        // target. The default action word has code 1 in view 0 and therefore sets it even when
        // `keep` is false.
        gfx_desc_set(rt, gfxp_fbd_rt_keep, gfxp_fbd_has_action(a, 0x2) || gfxp_fbd_has_action(a, 0x1) ? 1u : keep);
    }
}

void gfx_fbd_size_for_kind(uint8_t kind, gfx_mem_requirements *requirements)
{
    // The descriptor, its two thread-storage descriptors, the kind's
    // blocks and their alignment slack.
    if (requirements->gpu_alignment < 128)
        requirements->gpu_alignment = 128;
    // Adds to the running size, so a caller can sum several framebuffers: two of kind 2 need 3808
    // bytes. Kinds other than 2 share the smaller figure.
    requirements->gpu_size += kind == 2 ? 1904u : 1440u;
}

// Reads the kind, which the build does not set, so the owner must have set it before asking.
void gfx_fbd_template_size(const gfx_fbd_template *fbd, gfx_mem_requirements *requirements)
{
    gfx_fbd_size_for_kind(fbd->kind, requirements);
}
