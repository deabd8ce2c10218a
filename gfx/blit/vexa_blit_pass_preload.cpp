// The per-view framebuffer records of a render pass: the preload state
// each one prepares from the pass's create record for the depth and
// stencil preloads it forces, and the preload draws a view writes into the
// pre-frame slots of its framebuffer descriptor.

#include <string.h>

#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// The pre-frame draw array's address in a framebuffer descriptor.
constexpr gfx_desc_field gfxp_pre_frame_field = {24, 0, 64};

struct gfxp_view_framebuffer_hook {
    gfx_blit_view_framebuffer_hook hook;
    void *data;
    // The number the next hook call receives. It counts from 0 since the hook was last set and
    // stands still while no hook is set.
    uint32_t calls;
};

// Shared by the record builds of all passes, so the call numbers run across passes and views.
gfxp_view_framebuffer_hook gfxp_hook = {nullptr, nullptr, 0};

// Field v of the result is the v-th view of the mask's field of `word`,
// whole (a clear-and-load group stays 0x6); the fields of no view are 0.
// Without a mask the word is the pass's own.
uint32_t gfxp_groups_by_view(uint32_t word, uint32_t view_mask)
{
    // Callers with no mask keep their groups where they are, so view k then reads field k
    // directly.
    if (view_mask == 0)
        return word;
    uint32_t out = 0, k = 0;
    // Eight groups of four bits fill the word, so mask bits above 7 have no group and are ignored.
    for (uint32_t v = 0; v < 8; v++) {
        if ((view_mask >> v & 1u) == 0)
            continue;
        // With mask 0b101 and word 0x301, view 0 puts 1 in field 0 and view 2 puts 3 in field 1,
        // giving 0x31.
        out |= (word >> (4 * v) & 0xFu) << (4 * k);
        k++;
    }
    return out;
}

uint32_t gfxp_format_flags(uint16_t format)
{
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(format);
    // An unknown format counts as having neither depth nor stencil, so it forces no preload.
    return f != nullptr ? f->flags : 0;
}

void gfxp_attachment(gfx_preload_attachment *out, const gfx_attachment_entry &entry)
{
    memset(out, 0, sizeof *out);
    if (entry.filled == 0 || entry.surfaces == nullptr)
        return;
    // Borrowed, not copied: the entry's surfaces must outlive the target. It points at the first
    // view's planes.
    out->planes = &entry.surfaces[0].planes;
    static_assert(sizeof entry.layer_words <= sizeof out->layout, "the layer words fit the layout block");
    memcpy(out->layout, entry.layer_words, sizeof entry.layer_words);
    // Format in the low half, layout above it: format 0x12 with layout 3 gives 0x00030012.
    out->descriptor_word = uint32_t(entry.format) | uint32_t(entry.layout) << 16;
}

} // namespace

void gfxp_blit_set_view_framebuffer_hook(gfx_blit_view_framebuffer_hook hook, void *data)
{
    gfxp_hook = {hook, data, 0};
}

gfx_view_framebuffer_head *gfx_view_framebuffer_get(uint8_t *record)
{
    return reinterpret_cast<gfx_view_framebuffer_head *>(record);
}

const gfx_view_framebuffer_head *gfx_view_framebuffer_get(const uint8_t *record)
{
    return reinterpret_cast<const gfx_view_framebuffer_head *>(record);
}

void gfx_blit_preload_pass_desc(gfx_preload_pass_desc *desc, const gfx_subpass_create *create)
{
    memset(desc, 0, sizeof *desc);
    // Colours beyond the preload limit are dropped here, which keeps the loop inside the fixed
    // array.
    const uint32_t count = create->colour_count < GFX_PRELOAD_COLOURS ? create->colour_count : GFX_PRELOAD_COLOURS;
    desc->colour_count = uint8_t(count);
    desc->partial_area = create->partial_area;
    for (uint32_t k = 0; k < count; k++) {
        const gfx_attachment_record &c = create->colour[k];
        gfx_preload_attachment_desc *a = &desc->colour[k];
        a->format = c.format;
        a->candidate = create->colour_candidate[k];
        // Packed by view order, as in gfx_blit_view_framebuffer_variant, so both number the views
        // of a sparse mask alike.
        a->state = gfxp_groups_by_view(c.load[0], create->view_mask);
        a->resolved = create->colour_resolved[k];
    }
    desc->depth_stencil_format = create->depth.format;
    desc->depth_stencil_candidate = create->depth_candidate;
    desc->depth_state = gfxp_groups_by_view(create->depth.load[0], create->view_mask);
    desc->stencil_state = gfxp_groups_by_view(create->depth.load[1], create->view_mask);
    desc->depth_stencil_resolved = create->depth_resolved;
}

uint32_t gfx_blit_view_framebuffer_variant(const gfx_subpass_create *create, uint32_t view)
{
    // The view limit also keeps the shift below in range: view 8 would shift a 32-bit word by 32,
    // which is undefined.
    if (create->depth.state != 1 || view >= 8)
        return 0;
    const uint32_t flags = gfxp_format_flags(create->depth.format);
    auto loads = [&](uint32_t word) {
        const uint32_t field = gfxp_groups_by_view(word, create->view_mask) >> (4 * view) & 0xFu;
        // Isolates the lowest set bit, the operation that comes first: 0x6 gives 0x2 and 0x4 stays
        // 0x4. A group of several operations therefore counts as a load only when the load is its
        // lowest bit.
        return (field & (0u - field)) == GFX_OPS_CODE_LOAD;
    };
    uint32_t code = 0;
    if ((flags & COBJ_GPU_FORMAT_DEPTH) != 0 && loads(create->depth.load[0]))
        code |= GFX_VIEW_FRAMEBUFFER_DEPTH;
    if ((flags & COBJ_GPU_FORMAT_STENCIL) != 0 && loads(create->depth.load[1]))
        code |= GFX_VIEW_FRAMEBUFFER_STENCIL;
    return code;
}

void gfx_blit_view_framebuffer_release(uint8_t record[GFX_VIEW_FRAMEBUFFER_RECORD_SIZE])
{
    // Must come before the memset, which would wipe the state the release works from. The zeroed
    // record can then be built or released again.
    gfx_preload_state_release(&gfx_view_framebuffer_get(record)->preload);
    memset(record, 0, GFX_VIEW_FRAMEBUFFER_RECORD_SIZE);
}

uint32_t gfx_blit_view_framebuffer_init(uint8_t record[GFX_VIEW_FRAMEBUFFER_RECORD_SIZE], gfx_device *device,
                                        const gfx_subpass_create *create, uint32_t pattern, uint32_t samples,
                                        uint32_t variant_code)
{
    // Lets a built record be rebuilt without leaking its old preload state. It also means the
    // record must be zeroed before its first build, since its bytes are read here as a state.
    gfx_blit_view_framebuffer_release(record);
    gfx_view_framebuffer_head *head = gfx_view_framebuffer_get(record);
    head->variant_code = variant_code;
    if (gfxp_hook.hook != nullptr) {
        // Asked before any preparation, so a failing status leaves the preload state and per_view
        // zero, with only the variant code set.
        const uint32_t status = gfxp_hook.hook(gfxp_hook.calls++, variant_code, gfxp_hook.data);
        if (status != 0)
            return status;
    }
    gfx_preload_pass_desc desc;
    gfx_blit_preload_pass_desc(&desc, create);
    // Clamped because a plain cast would wrap: 300 samples become 255 here, not 44.
    const uint8_t sample_count = uint8_t(samples < 255 ? samples : 255);
    const uint32_t status = gfx_preload_prepare(&head->preload, device, &desc, pattern, sample_count,
                                                uint8_t(variant_code & (GFX_PRELOAD_DEPTH | GFX_PRELOAD_STENCIL)));
    // Copied after a failed preparation too, so only the returned status tells whether the build
    // succeeded.
    head->per_view = head->preload.requirement;
    return status;
}

void gfx_blit_preload_target(gfx_preload_target *target, const gfx_pass_begin_record *pass, const gfx_pass_views *views)
{
    memset(target, 0, sizeof *target);
    target->width = pass->width;
    target->height = pass->height;
    memcpy(target->area, views->area, sizeof target->area);
    target->view_mask = pass->view_mask;
    for (uint32_t k = 0; k < GFX_PRELOAD_COLOURS; k++)
        gfxp_attachment(&target->colour[k], pass->entries[k]);
    gfxp_attachment(&target->depth, pass->entries[GFX_PASS_ENTRY_DEPTH]);
    gfxp_attachment(&target->stencil, pass->entries[GFX_PASS_ENTRY_STENCIL]);
    static_assert(sizeof target->clear_colours == sizeof pass->clear.colour, "eight colours of four words");
    memcpy(target->clear_colours, pass->clear.colour, sizeof target->clear_colours);
    // Copies the bits as they are, with no numeric conversion between the two fields.
    memcpy(&target->depth_clear, &pass->clear.depth, sizeof target->depth_clear);
    target->stencil_clear = pass->clear.stencil;
}

uint32_t gfx_blit_view_preload_emit(uint8_t *record, const gfx_pass_begin_record *pass, gfx_cmd_cursor *cursor,
                                    gfx_device *device, gfx_pass_views *views, uint32_t view, uint8_t mode_flag)
{
    // gfx_pass_framebuffer_descriptors_build fills these pointers, so it has to run first; a view
    // without a descriptor draws nothing and reports 0.
    if (view >= GFX_PASS_MAX_VIEWS || views->framebuffer[view] == nullptr)
        return 0;
    gfx_view_framebuffer_head *head = gfx_view_framebuffer_get(record);
    gfx_preload_target target;
    gfx_blit_preload_target(&target, pass, views);

    // Only this view's record is read: the others may stay unset.
    gfx_preload_view_record records[GFX_PASS_MAX_VIEWS];
    memset(records, 0, sizeof records);
    uint8_t *descriptor = views->framebuffer[view];
    records[view].descriptor = descriptor;
    // The address stored in the descriptor is used as a CPU pointer, so the draw array must be
    // reachable by the CPU at that same address.
    records[view].pre_frame = reinterpret_cast<uint8_t *>(gfx_desc_get(descriptor, gfxp_pre_frame_field));
    gfx_preload_frame frame = {};
    frame.device = device;
    frame.width = pass->width;
    frame.height = pass->height;
    frame.views = records;
    // The target, the records and the frame live on this stack and hold only for the call, while
    // max_tls belongs to the pass and carries over from view to view.
    return gfx_preload_emit(&head->preload, &target, cursor, &frame, &views->max_tls, view, mode_flag);
}
