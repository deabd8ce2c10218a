// Subpass attachment set-up: the attachment records the framebuffer
// builder reads, the sample count and pattern of a pass, the framebuffer
// records of its views, merged resolves, and the colour attachment a draw
// state may preload.

#include <string.h>

#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

constexpr uint32_t GFXP_TILE = 16;

void gfxp_blit_attachment_default(gfx_blit_attachment *a)
{
    // The zeroed kind marks the attachment as unused until gfx_subpass_setup fills it in; the
    // count of loaded attachments skips records whose kind is 0.
    memset(a, 0, sizeof *a);
    a->load = 1;
    a->store = 1;
    a->source_index = GFX_BLIT_NO_INDEX;
    a->target_index = GFX_BLIT_NO_INDEX;
    a->sample_words[0] = a->sample_words[1] = GFX_LOAD_UNDERIVED;
}

// The lowest code of view 0's field: what happens to the attachment first.
uint8_t gfxp_first_code(uint32_t word)
{
    const uint32_t field = word & 0xFu;
    // A value ANDed with its own negation keeps just its lowest set bit: a field of 0x6 gives 0x2.
    // An empty field gives 0.
    return uint8_t(field & (0u - field));
}

bool gfxp_stored(uint8_t store)
{
    return store != ATTACHMENT_STORE_OP_DISCARD;
}

bool gfxp_combined(uint16_t format)
{
    return format == GFX_FORMAT_D24S8 || format == GFX_FORMAT_D32S8;
}

// A combined depth/stencil resolve writes both aspects. When only one of
// them is stored, resolving them together would overwrite the other
// aspect's contents, so that pass resolves depth and stencil apart.
bool gfxp_needs_separate_ds_resolve(const gfx_attachment_record &depth)
{
    if (depth.samples <= 1 || depth.resolve == 0 || !gfxp_combined(depth.format))
        return false;
    // The answer is true only when exactly one aspect is stored, for example depth kept and
    // stencil discarded. If both or neither are stored, one combined resolve loses nothing.
    return gfxp_stored(depth.store[0]) != gfxp_stored(depth.store[1]);
}

// Records are indexed by their variant code shifted down: the depth and
// stencil preloads they force. A view with the pass to itself uses record
// 0 built for its own code; several views each take the record of theirs.
uint32_t gfxp_build_framebuffer_records(gfx_pass_begin_object *begin, const gfx_subpass_create *create,
                                        gfx_device *device)
{
    // The old records are released before any is initialised, because the initialisation below
    // writes over them. This also covers records left by an earlier call that stopped halfway with
    // an error.
    for (uint8_t *record : begin->framebuffers)
        gfx_blit_view_framebuffer_release(record);
    memset(begin->view_records, 0, sizeof begin->view_records);
    if (__builtin_popcount(create->view_mask) > 1) {
        for (uint32_t index = 0; index < GFX_VIEW_FRAMEBUFFER_RECORDS; index++) {
            // Variant codes are even, so the record index is the code divided by two: code 6 lives
            // in record 3, built here from 3 << 1. The lookup further down shifts the same way,
            // and the two must stay in step.
            uint32_t status = gfx_blit_view_framebuffer_init(begin->framebuffers[index], device, create,
                                                             begin->sample_pattern, begin->samples, index << 1);
            if (status != 0)
                return status;
        }
        const uint32_t views = uint32_t(__builtin_popcount(create->view_mask));
        // Here v numbers the views of the mask in order and is not a bit position: mask 0b101 has
        // two views, which fill entries 0 and 1.
        for (uint32_t v = 0; v < views && v < GFX_PASS_MAX_VIEWS; v++)
            begin->view_records[v] = uint8_t(gfx_blit_view_framebuffer_variant(create, v) >> 1);
        return 0;
    }
    // view_records stays all zero on this path, so the single view finds its framebuffer in record
    // 0 whatever its variant code is.
    return gfx_blit_view_framebuffer_init(begin->framebuffers[0], device, create, begin->sample_pattern, begin->samples,
                                          gfx_blit_view_framebuffer_variant(create, 0));
}

} // namespace

// Fills the begin object in a fixed order: defaults, sample count, framebuffer records, depth,
// colours, then merged resolves appended behind the colours. Variant 0 also sets up the programs
// and builds the framebuffer; other variants refresh only the attachment state and masks. A
// nonzero status from the framebuffer records is returned at once, with the attachments still at
// their defaults.
uint32_t gfx_subpass_setup(gfx_pass_begin_object *begin, const gfx_subpass_create *create, gfx_device *device,
                           uint8_t variant)
{
    for (gfx_blit_attachment &a : begin->colour)
        gfxp_blit_attachment_default(&a);
    gfxp_blit_attachment_default(&begin->depth);
    gfxp_blit_attachment_default(&begin->special);
    begin->device = device;
    begin->view_mask = create->view_mask;

    // Depth supplies the count first, and a multisampled colour overrides it, the last one
    // winning. Depth with 4 samples and single-sampled colours gives 4; with no active attachment
    // the result falls back to 1.
    uint32_t samples = create->depth.state == 1 ? create->depth.samples : 0;
    for (uint32_t i = 0; i < create->colour_count; i++) {
        if (create->colour[i].state == 1 && create->colour[i].samples > 1)
            samples = create->colour[i].samples;
    }
    begin->samples = samples != 0 ? samples : 1;
    begin->sample_pattern = cobj_sample_pattern_sanitise(cobj_sample_count_to_pattern(begin->samples));

    if (variant == 0) {
        gfx_blit_subpass_programs_setup(begin);
        // The records are built from begin->samples and begin->sample_pattern, so both must be
        // settled before this call.
        uint32_t status = gfxp_build_framebuffer_records(begin, create, device);
        if (status != 0)
            return status;
        begin->first_framebuffer = begin->framebuffers[0];
        for (uint32_t i = 0; i < 3; i++)
            begin->program_slots[i] = 3 * create->subpass + i;
        memcpy(begin->pass_pointers, create->pass_pointers, sizeof begin->pass_pointers);
    }

    begin->flags = 0;
    const gfx_attachment_record &depth = create->depth;
    if (depth.state == 1) {
        begin->depth.format = depth.format;
        begin->depth.kind = 1;
        // Depth sits in the low four bits and stencil in the high four: load words 0x6 and 0x4
        // reduce to codes 2 and 4 and pack to 0x42. The load check after the framebuffer build
        // splits the byte the same way.
        begin->depth.load = uint8_t(gfxp_first_code(depth.load[0]) | gfxp_first_code(depth.load[1]) << 4);
        begin->depth.store = uint8_t((depth.store[0] & 0xFu) | (depth.store[1] & 0xFu) << 4);
        begin->depth.sample_words[0] = depth.word;
        begin->depth.sample_words[1] = create->depth2.word;
        if (gfxp_needs_separate_ds_resolve(depth))
            begin->flags |= GFX_SUBPASS_SEPARATE_DS_RESOLVE;
    }

    uint32_t count = create->colour_count;
    begin->resolve_mask = begin->keep_mask = begin->preload_mask = 0;
    begin->use_special = 0;
    for (uint32_t i = 0; i < count; i++) {
        const gfx_attachment_record &colour = create->colour[i];
        gfx_blit_attachment *a = &begin->colour[i];
        if (colour.state != 1) {
            // An unused colour keeps its index, so later colours do not move down. Its kind stays
            // 0 and none of its mask bits are set.
            a->sample_words[0] = a->sample_words[1] = GFX_LOAD_DONT_CARE;
            continue;
        }
        a->format = colour.format;
        a->kind = 1;
        a->load = gfxp_first_code(colour.load[0]);
        a->store = colour.store[0];
        a->sample_words[0] = colour.word;
        if (create->resolve[i].state == 1)
            begin->resolve_mask |= uint8_t(1u << i);
        if (gfxp_stored(colour.store[0]))
            begin->keep_mask |= uint8_t(1u << i);
        begin->preload_mask |= uint8_t(1u << i);
        if (i == 0 && create->shared_depth == 1) {
            // The copy must come after the fields of colour 0 are filled in. It differs from
            // colour 0 only in carrying the depth format and the shared_view mark, and
            // gfx_subpass_find_preload_target reads it in place of colour 0.
            begin->special = *a;
            begin->special.format = depth.format;
            begin->special.shared_view = 1;
            begin->use_special = 1;
        }
    }

    const uint32_t merged = gfx_blit_merged_resolves(create);
    const uint32_t resolves = uint32_t(__builtin_popcount(merged));
    begin->resolves_moved = 0;
    if (merged != 0) {
        // The tile buffer writes the resolved colour as one more attachment.
        for (uint32_t i = 0; i < create->colour_count; i++) {
            if ((begin->resolve_mask & (1u << i)) == 0)
                continue;
            const gfx_attachment_record &resolve = create->resolve[i];
            gfx_blit_attachment *a = &begin->colour[count];
            // Resolve records follow the colours in colour order. With 2 colours and only colour 0
            // resolved, the record lands at index 2, both of its index fields say 2, and the count
            // becomes 3.
            a->format = resolve.format;
            a->kind = 1;
            a->load = gfxp_first_code(resolve.load[0]);
            a->store = resolve.store[0];
            a->sample_words[0] = resolve.word;
            a->resolve = 1;
            a->source_index = a->target_index = uint8_t(count);
            count++;
        }
        begin->resolves_moved = uint8_t(resolves);
    }
    begin->colour_count = uint8_t(count);

    if (variant == 0) {
        begin->framebuffer_descriptors =
            gfx_blit_framebuffer_build(&begin->framebuffer, device, count, begin->colour, &begin->depth, begin->samples,
                                       begin->keep_mask != 0, create->view_mask, create->multisample_only);
        uint32_t loaded = 0;
        for (uint32_t i = 0; i < count; i++)
            loaded += begin->colour[i].kind != 0 && begin->colour[i].load == GFX_OPS_CODE_LOAD ? 1 : 0;
        const bool depth_loaded = depth.state == 1 && ((begin->depth.load & 0x0Fu) == GFX_OPS_CODE_LOAD ||
                                                       (begin->depth.load >> 4) == GFX_OPS_CODE_LOAD);
        // The flag needs exactly one loaded colour and neither depth nor stencil loaded; two
        // loaded colours, or one plus a loaded stencil, leave it clear.
        if (loaded == 1 && !depth_loaded)
            begin->flags |= GFX_SUBPASS_SINGLE_LOAD;
        // The capability is known only once the framebuffer is built, so keep_mask is first passed
        // in as a wish and dropped here if it cannot be met. Other variants skip this and retain
        // the mask computed from the store codes.
        if ((begin->framebuffer.capability & GFX_FRAMEBUFFER_CAN_KEEP) == 0)
            begin->keep_mask = 0;
    }
    return 0;
}

// Returns the lowest colour index that qualifies, or -1 when none does. Colours without a view are
// passed over.
int32_t gfx_subpass_find_preload_target(const gfx_pass_begin_object *begin, const gfx_rect *area)
{
    for (uint32_t i = 0; i < GFX_RENDER_PASS_COLOURS; i++) {
        if ((begin->preload_mask & (1u << i)) == 0)
            continue;
        const gfx_blit_attachment &a = i == 0 && begin->use_special ? begin->special : begin->colour[i];
        if (a.view == nullptr)
            continue;
        const int32_t w = int32_t(a.view->width), h = int32_t(a.view->height);
        // The area's right and bottom edges are inclusive, hence the minus one. In a 100x50 view,
        // 0..99 by 0..49 is exact though 99 does not end a tile.
        const bool exact = area->x0 == 0 && area->y0 == 0 && area->x1 == w - 1 && area->y1 == h - 1;
        // An aligned area covers whole 16-pixel tiles: 16..47 passes, since 16 % 16 is 0 and 47 %
        // 16 is 15, while 16..40 fails.
        const bool aligned = area->x0 % GFXP_TILE == 0 && area->y0 % GFXP_TILE == 0 &&
                             area->x1 % GFXP_TILE == GFXP_TILE - 1 && area->y1 % GFXP_TILE == GFXP_TILE - 1;
        // The area matters only for a cleared colour; with any other load code the colour
        // qualifies whatever the area is.
        if (exact || aligned || a.load != GFX_OPS_CODE_CLEAR)
            return int32_t(i);
    }
    return -1;
}

void gfx_render_pass_desc_prepare_samples(gfx_render_pass_desc *desc)
{
    // A description that is already built keeps its words, and one without colours or active depth
    // has nothing to prepare.
    if (desc->built != 0 || (desc->colour_count == 0 && desc->depth.state != 1))
        return;
    auto loads = [](const gfx_attachment_record &r, uint32_t word) {
        return r.state == 1 && (word & GFX_OPS_NEEDS_DATA) != 0;
    };
    bool needs_load = loads(desc->depth, desc->depth.load[0]) || loads(desc->depth, desc->depth.load[1]);
    // The same word goes to each attachment. In attachment records it is the value that
    // gfx_subpass_setup copies into sample_words.
    const uint32_t word = desc->sample_mask == 0 ? GFX_OPS_NEEDS_DATA : GFX_OPS_EMPTY;
    for (uint32_t i = 0; i < desc->colour_count; i++) {
        needs_load = needs_load || loads(desc->colour[i], desc->colour[i].load[0]);
        desc->colour[i].word = word;
    }
    desc->needs_load = needs_load ? 1 : 0;
    const cobj_gpu_format_desc *format = cobj_gpu_format_get_desc(desc->depth.format);
    if (format != nullptr && (format->flags & (COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL)) != 0)
        desc->depth.word = word;
    // A combined format keeps a second word for its other aspect; gfx_subpass_setup reads it from
    // depth2 into sample_words[1].
    if (gfxp_combined(desc->depth.format))
        desc->depth2.word = word;
}
