// The steps internal operations share: draw slots and their sizing, the
// preload decision, the requirement of a pass, its framebuffer descriptor
// and thread storage, its fragment and cache-flush jobs and its chain.

#include "gfx/blit/vexa_blit_op.h"

#include <string.h>

#include "gfx/blit/vexa_blit_draw.h"
#include "gfx/blit/vexa_blit_storage.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/draw/vexa_gfx_dispatch.h"
#include "gfx/draw/vexa_gfx_fragment_state.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// The GPU alignment a requirement is raised to when a preload adds the cache-flush job.
constexpr uint32_t gfxp_job_alignment = 64;
constexpr uint8_t gfxp_fragment_type = 0x13;
// Pixel to tile: tiles are 16 pixels a side, so pixel 35 lies in tile 2.
constexpr uint32_t gfxp_tile_shift = 4;
constexpr uint32_t gfxp_pre_frame_slot_bytes = 128;

// Per-view action words: every view of a target kept, or loaded first.
constexpr uint32_t gfxp_action_keep = GFX_FBD_ACTION_DEFAULT;
constexpr uint32_t gfxp_action_load = 0x88888884u;

void gfxp_max(uint32_t *value, uint32_t other)
{
    if (*value < other)
        *value = other;
}

// Descriptor sizes add up over the draws of a pass, but thread storage is a maximum, because the
// framebuffer gets one storage allocation sized by `tls_max` that its draws share.
void gfxp_add_draw(gfx_internal_pipeline *pipeline, const gfx_pipeline_desc *desc, const gfx_program_variant *program,
                   const gfx_blend_state *blend)
{
    gfx_mem_requirements *r = &pipeline->working;
    gfx_pipeline_descriptor_size(desc, r, program);
    gfx_internal_draw_state_size(r, blend->target_count);
    gfx_program_fragment_info info;
    gfx_program_fragment_info_get(program, &info);
    // Within one draw the program's and the blend shader's storage add. With 64 + 32 bytes the
    // draw needs 96, and a later draw of 80 leaves `tls_max` at 96. The sum is taken in 64 bits so
    // that it cannot wrap before it is saturated.
    const uint64_t bytes = uint64_t(info.tls_bytes) + gfx_internal_blend_tls(blend);
    gfxp_max(&pipeline->tls_max, gfx_mem_size_saturate(bytes));
}

// The storage of one area of a requirement: its bytes, alignment and
// size-class mask.
void gfxp_add_storage(uint32_t *bytes, uint32_t *alignment, uint32_t *mask, uint32_t bytes_per_thread,
                      const gfx_device *device, uint8_t sharing)
{
    // The shared and the dedicated area keep these three values under different field names, so
    // they are passed one by one, gathered into the record the sizing call takes and copied back.
    gfx_tls_requirement area = {*bytes, *alignment, *mask};
    gfx_thread_storage_size_add(&area, bytes_per_thread, device, sharing);
    *bytes = area.bytes;
    *alignment = area.alignment;
    *mask = area.mask;
}

// This system numbers depth 2 and stencil 4; the block test reads depth
// from 4 and stencil from 2.
uint32_t gfxp_block_test_aspect(uint8_t aspect)
{
    // Both bits are cleared before either is set, which makes this a true swap: 2 becomes 4, 4
    // becomes 2, 6 stays 6, and the colour and plane bits pass through unchanged.
    uint32_t out = aspect & ~uint32_t(GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL);
    if ((aspect & GFX_ASPECT_DEPTH) != 0)
        out |= GFX_ASPECT_STENCIL;
    if ((aspect & GFX_ASPECT_STENCIL) != 0)
        out |= GFX_ASPECT_DEPTH;
    return out;
}

// `descriptor` is an address held as an integer that the CPU writes through directly, so it must
// point at mapped descriptor memory, as the framebuffer result's storage addresses do.
void gfxp_storage_descriptor(uint64_t descriptor, uint32_t size_class, uint64_t address)
{
    uint8_t *d = reinterpret_cast<uint8_t *>(descriptor);
    gfx_desc_set(d, GFX_TLS_SIZE_LOG2, size_class);
    gfx_desc_set(d, GFX_TLS_ADDRESS, address);
}

// Carries the operation through the single `void *` of the record callback. It lives on the stack
// of `gfx_internal_op_pass` and holds borrowed pointers, so it must not be kept beyond that call.
struct gfxp_op_call {
    const gfx_internal_op *op;
    void *helper;
    const void *params;
};

// Runs inside the reservation. The emission advances `cursor`, and where it ends decides how much
// of the reservation is committed.
void gfxp_op_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    const gfxp_op_call *call = static_cast<const gfxp_op_call *>(data);
    call->op->emit(call->helper, cursor, buffer->chains, call->params);
}

} // namespace

uint32_t gfx_internal_op_pass(gfx_command_buffer *buffer, const gfx_internal_op *op, void *helper, const void *params)
{
    // Has to come before the requirement, which is not given `params` and can size the pass only
    // from what the prepare stored in the helper. A failure returns here, before any memory is
    // reserved.
    const uint32_t status = op->prepare(helper, params);
    if (status != 0)
        return status;
    const gfx_mem_requirements requirements = op->requirement(helper, buffer->chains);
    // The reservation commits the cursors the emission leaves, which hands
    // back what the worst-case sizes did not need.
    gfxp_op_call call = {op, helper, params};
    return gfx_cmd_buffer_record(buffer, &requirements, gfxp_op_emit, &call);
}

// Needs `framebuffer_kind` and `device` already set, since both are read here. The base
// requirement must be filled before the first `gfx_internal_pipeline_begin` copies it.
void gfx_internal_pipeline_setup_main(gfx_internal_pipeline *pipeline, uint8_t vertex_components, uint8_t sample_count,
                                      uint8_t texture_count, uint8_t image_count, uint32_t uniform_bytes)
{
    gfx_fbd_size_for_kind(pipeline->framebuffer_kind, &pipeline->base);
    gfx_pipeline_desc_init(&pipeline->main_draw.desc, vertex_components, sample_count, texture_count, image_count,
                           uniform_bytes);
    gfx_device_get_base_context(&pipeline->main_draw.blend.ctx, pipeline->device);
}

// Leaves the base requirement alone: the framebuffer is counted once, by the main set-up, even
// when an operation uses both draws.
void gfx_internal_pipeline_setup_preload(gfx_internal_pipeline *pipeline, uint8_t vertex_components)
{
    gfx_pipeline_desc_init(&pipeline->preload_draw.desc, vertex_components, 1, 1, 0, 0);
    gfx_device_get_base_context(&pipeline->preload_draw.blend.ctx, pipeline->device);
}

void gfx_internal_pipeline_release(gfx_internal_pipeline *pipeline)
{
    gfx_blend_state_release(&pipeline->main_draw.blend);
    gfx_blend_state_release(&pipeline->preload_draw.blend);
}

// Without this reset the draws of the previous pass would stay in the working sizes and each pass
// would reserve more than the last. The preload flag is not reset; it keeps its value until
// `gfx_internal_pipeline_check_preload` runs again.
void gfx_internal_pipeline_begin(gfx_internal_pipeline *pipeline)
{
    pipeline->working = pipeline->base;
    pipeline->tls_max = 0;
}

// The blend state comes from the caller and may differ from the one in `main_draw`; the
// description is that of `main_draw` in either case.
void gfx_internal_pipeline_add_main(gfx_internal_pipeline *pipeline, const gfx_program_variant *program,
                                    const gfx_blend_state *blend)
{
    gfxp_add_draw(pipeline, &pipeline->main_draw.desc, program, blend);
}

// Sizes with the record's own preload blend state, so that state must be filled in before this
// call: its target count and blend shaders are read here.
void gfx_internal_pipeline_add_preload(gfx_internal_pipeline *pipeline, const gfx_program_variant *program)
{
    gfxp_add_draw(pipeline, &pipeline->preload_draw.desc, program, &pipeline->preload_draw.blend);
}

void gfx_internal_pipeline_check_preload(gfx_internal_pipeline *pipeline, const gfx_view_header *destination,
                                         uint8_t aspect, uint32_t width, uint32_t height, const uint32_t rect[4])
{
    // The early return leaves `preload_rect` as an earlier pass set it, so the rectangle has
    // meaning only while `preload` is nonzero.
    if ((destination->flags & GFX_VIEW_PRELOADABLE) == 0) {
        pipeline->preload = 0;
        return;
    }
    // The block test leaves an aligned rectangle unwritten; rounded out it
    // is itself.
    memcpy(pipeline->preload_rect, rect, sizeof pipeline->preload_rect);
    pipeline->preload =
        uint8_t(gfx_region_block_align(destination->format, destination->flags, gfxp_block_test_aspect(aspect), width,
                                       height, rect, pipeline->preload_rect));
}

// Call it after the pass's draws are added and the preload is decided, as it reads `tls_max` and
// `preload`. It works on a copy, so asking twice does not count the storage or the flush job
// twice.
gfx_mem_requirements gfx_internal_pipeline_requirement(const gfx_internal_pipeline *pipeline)
{
    gfx_mem_requirements r = pipeline->working;
    // Mode 0 sizes the shared area, other modes the dedicated one. For the dedicated area
    // `dedicated_extra` holds the alignment and `flags` the size-class mask.
    if (pipeline->mode == 0)
        gfxp_add_storage(&r.heap_size, &r.heap_alignment, &r.thread_storage_mask, pipeline->tls_max, pipeline->device,
                         1);
    else
        gfxp_add_storage(&r.dedicated_size, &r.dedicated_extra, &r.flags, pipeline->tls_max, pipeline->device, 0);
    if (pipeline->preload) {
        r.gpu_size = gfx_mem_size_saturate(uint64_t(r.gpu_size) + GFX_INTERNAL_CACHE_FLUSH_BYTES);
        gfxp_max(&r.gpu_alignment, gfxp_job_alignment);
    }
    return r;
}

void gfx_internal_pipeline_write_framebuffer(const gfx_internal_pipeline *pipeline, gfx_cmd_cursor *cursor,
                                             uint32_t width, uint32_t height, const uint32_t rect[4], uint16_t format,
                                             uint8_t aspect, const gfx_view_header *destination,
                                             const gfx_surface_view *view, uint32_t sample_count,
                                             gfx_fbd_result *result)
{
    // 1. The one render target.
    const bool colour = (aspect & GFX_ASPECT_COLOUR_PLANES) != 0;
    gfx_fbd_target target = {};
    target.write_back = target.stencil_write_back = GFX_FBD_DISCARD;
    target.source = target.alias = GFX_FBD_NO_INDEX;
    target.actions[0] = target.actions[1] = gfxp_action_keep;
    // Copied while the target is still disabled and discarding. A colour pass hands this copy over
    // as its depth/stencil target, so it must be taken before the branches below fill in `target`.
    gfx_fbd_target none = target;
    // A colour target keeps the default actions even with a preload; its old texels can come from
    // the draw in pre-frame slot 0. The depth/stencil branch instead asks for the load through the
    // actions.
    if (colour) {
        target.format = destination->format;
        target.enabled = 1;
        target.write_back = GFX_FBD_WRITE_BACK;
        target.resolve = sample_count > 1;
    } else {
        // A preloaded pass keeps whatever aspect its format has; one drawn
        // afresh writes only the aspects asked for.
        bool depth = (aspect & GFX_ASPECT_DEPTH) != 0, stencil = (aspect & GFX_ASPECT_STENCIL) != 0;
        // Example: a depth-only pass with a preload on a depth and stencil format loads and writes
        // back both aspects, though `aspect` names depth alone.
        if (pipeline->preload) {
            const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(format);
            // A format without a description counts as having neither aspect, so nothing is loaded
            // and both write-backs become absent.
            const uint32_t flags = f != nullptr ? f->flags : 0;
            depth = (flags & COBJ_GPU_FORMAT_DEPTH) != 0;
            stencil = (flags & COBJ_GPU_FORMAT_STENCIL) != 0;
            if (depth)
                target.actions[0] = gfxp_action_load;
            if (stencil)
                target.actions[1] = gfxp_action_load;
        }
        target.format = format;
        target.enabled = 1;
        target.write_back = depth ? GFX_FBD_WRITE_BACK : GFX_FBD_ABSENT;
        target.stencil_write_back = stencil ? GFX_FBD_WRITE_BACK : GFX_FBD_ABSENT;
    }
    gfx_fbd_template fbd;
    memset(&fbd, 0, sizeof fbd);
    fbd.kind = pipeline->framebuffer_kind;
    // A depth/stencil pass has a colour count of 0, so passing `target` in the colour position as
    // well adds no colour target.
    gfx_fbd_template_build(&fbd, pipeline->device, colour ? 1 : 0, &target, colour ? &none : &target, sample_count, 0,
                           0, 0);

    // 2. The description the writer takes: the view in every slot the
    // target may read.
    gfx_fbd_plane planes[GFX_PLANES];
    gfx_fbd_planes_from(planes, view->planes);
    gfx_fbd_surface surface = {};
    // Points at the local array, so `planes` must stay in scope until `gfx_fbd_emit` below has
    // read it.
    surface.planes = planes;
    surface.layout = destination->layout;
    surface.flags = destination->flags;
    gfx_framebuffer_desc desc;
    memset(&desc, 0, sizeof desc);
    desc.width = width;
    desc.height = height;
    desc.layers = 1;
    memcpy(desc.area, rect, sizeof desc.area);
    // The same surface goes into all three slots; the template built above determines which of
    // them is a target. The actions then differ per slot: depth takes the first word, stencil the
    // second.
    desc.colour[0] = desc.depth = desc.stencil = surface;
    desc.colour[0].actions = target.actions[0];
    desc.depth.actions = target.actions[0];
    desc.stencil.actions = target.actions[1];
    // Fills `result`, whose storage addresses and flags the thread-storage step below reads, so it
    // must run first.
    gfx_fbd_emit(&fbd, pipeline->device, &desc, cursor, result, pipeline->mode, 0, cobj_aspect_to_plane_index(aspect),
                 -1);

    // 3. Thread storage.
    const uint32_t size_class = gfx_thread_storage_class(pipeline->tls_max);
    gfxp_storage_descriptor(result->storage[0], size_class,
                            gfx_thread_storage_place(&cursor->heap_address, pipeline->tls_max, pipeline->device, 1));
    // The second descriptor is written just when the emitted framebuffer reports that it has one.
    if ((result->flags & GFX_FBD_RESULT_SECOND_STORAGE) != 0)
        gfxp_storage_descriptor(
            result->storage[1], size_class,
            gfx_thread_storage_place(&cursor->dedicated_address, pipeline->tls_max, pipeline->device, 0));
}

// Linking appends at the chain's end, so call this after `gfx_internal_fragment_job_emit`. The
// job's bytes were reserved under the same `preload` flag, which must therefore not change between
// the requirement and this call.
void gfx_internal_pipeline_emit_cache_flush(const gfx_internal_pipeline *pipeline, gfx_cmd_cursor *cursor,
                                            gfx_job_chain_list *stream)
{
    // The flush follows the fragment job of the pass in the same chain.
    if (!pipeline->preload || stream->current == nullptr)
        return;
    uint8_t *job = gfx_job_place(cursor, GFX_JOB_SIZE_CACHE_FLUSH, GFX_JOB_CACHE_FLUSH);
    const gfx_job_header header = {};
    gfx_cache_flush_job_write(job, &header, true);
    gfx_job_link(stream->current, job);
}

uint8_t *gfx_internal_slot_descriptor(const gfx_fbd_result *result, uint32_t slot)
{
    // Slots lie back to back: slot 1 starts 128 bytes into the pre-frame array, slot 2 at 256.
    return reinterpret_cast<uint8_t *>(result->pre_frame) + uint64_t(gfxp_pre_frame_slot_bytes) * slot;
}

void gfx_internal_slot_mode(const gfx_fbd_result *result, uint32_t slot, uint32_t mode)
{
    uint8_t *d = reinterpret_cast<uint8_t *>(result->descriptor);
    // Each slot has three bits of the word: slot 0 bits 0 to 2, slot 1 bits 3 to 5, slot 2 bits 6
    // to 8. A mode must be below 8.
    gfx_desc_set(d, {0, uint8_t(3 * slot), 3}, mode);
}

void gfx_internal_preload_draw_emit(gfx_cmd_cursor *cursor, const gfx_fbd_result *result, gfx_device *device,
                                    const gfx_renderer_state *state, gfx_internal_slot *draw_record,
                                    const gfx_program_variant *program, uint32_t width, uint32_t height,
                                    const float *vertices, const gfx_internal_texture *texture, const uint32_t rect[4])
{
    gfx_internal_draw draw = {};
    draw.device = device;
    draw.renderer_state = state;
    draw.width = width;
    draw.height = height;
    draw.vertices = vertices;
    draw.textures = texture;
    draw.flags = GFX_INTERNAL_DRAW_SAMPLER_BIT1;
    memcpy(draw.rect, rect, sizeof draw.rect);
    gfx_internal_draw_place_state(cursor, &draw, state, &draw_record->blend);
    gfx_internal_slot_mode(result, 0, 1);
    uint8_t *slot = gfx_internal_slot_descriptor(result, 0);
    gfx_texture_descriptor_build(&draw_record->desc, &draw, program, cursor, slot, 1, 0);
    // ORed in once the build has written the slot, so the other bits of that byte survive.
    slot[1] |= GFX_INTERNAL_SLOT_EXTEND_BIT;
}

void gfx_internal_texture_from_view(gfx_internal_texture *t, uint16_t format, uint32_t view_word_a, uint8_t view_byte,
                                    uint32_t width, uint32_t height, uint32_t depth, const uint32_t *conversion,
                                    uint8_t aspect, const gfx_surface_view *view)
{
    memset(t, 0, sizeof *t);
    t->format = format;
    t->view_word_a = view_word_a;
    t->view_word_b = format;
    t->view_byte = view_byte;
    t->width = width;
    t->height = height;
    t->depth = depth;
    for (uint8_t i = 0; i < 4; i++)
        t->swizzle[i] = i;
    // Only the pointer is stored, so the conversion words must outlive the texture; the planes and
    // layout are copied and the view need not.
    t->conversion = conversion;
    t->aspect = aspect;
    memcpy(t->surface, view->planes, sizeof t->surface);
    memcpy(t->layout, view->layout, sizeof t->layout);
    t->layout_flags = view->layout_flags;
}

// Reads the area and the tagged framebuffer address from `result`, so the framebuffer must be
// written first.
uint8_t *gfx_internal_fragment_job_emit(gfx_cmd_cursor *cursor, gfx_job_chain *chain, const gfx_fbd_result *result)
{
    uint8_t *job = gfx_job_place(cursor, GFX_JOB_SIZE_FRAGMENT, GFX_JOB_FRAGMENT);
    job[GFX_JOB_TYPE.byte] = gfxp_fragment_type;
    // Tile coordinates in the low 12 bits; the top bits stay as they are.
    gfx_desc_set(job, GFX_FRAGMENT_MIN_X, result->area[0] >> gfxp_tile_shift);
    gfx_desc_set(job, GFX_FRAGMENT_MIN_Y, result->area[1] >> gfxp_tile_shift);
    // Shifting without rounding up gives the tile that contains the pixel: an area from 0 to 63
    // becomes tiles 0 to 3.
    gfx_desc_set(job, GFX_FRAGMENT_MAX_X, result->area[2] >> gfxp_tile_shift);
    gfx_desc_set(job, GFX_FRAGMENT_MAX_Y, result->area[3] >> gfxp_tile_shift);
    gfx_desc_set(job, GFX_FRAGMENT_FRAMEBUFFER, result->tagged);
    gfx_job_link(chain, job);
    return job;
}

// More than a query: on success it may widen the chain's usage mask, so call it when the pass is
// really going into that chain.
bool gfx_internal_chain_reuse(gfx_job_chain_list *stream, uint8_t kind, uint8_t usage)
{
    gfx_job_chain *chain = stream->current;
    if (chain == nullptr || chain->kind != kind)
        return false;
    // Tested before the seal, so a sealed chain still takes work whose usage bits it already has.
    // With mask 1 and usage 3, an unsealed chain becomes 3 and is reused, while a sealed one is
    // refused.
    if ((chain->stream_mask & usage) == usage)
        return true;
    // A sealed chain takes no further kind of work.
    if (chain->start_flag != 0)
        return false;
    chain->stream_mask |= usage;
    return true;
}

gfx_job_chain *gfx_internal_chain_get(gfx_cmd_cursor *cursor, gfx_job_chain_list *stream, uint8_t kind, uint8_t usage)
{
    if (gfx_internal_chain_reuse(stream, kind, usage))
        return stream->current;
    // Takes a chain record from the cursor, so the requirement must have counted one with
    // `gfx_internal_chain_size` whenever the current chain might be refused.
    gfx_job_chain *chain = gfx_job_chain_new(cursor, kind, usage, 0);
    gfx_job_chain_append(stream, chain);
    return chain;
}

void gfx_internal_chain_size(gfx_mem_requirements *requirements)
{
    gfx_mem_requirements_add_host(requirements, sizeof(gfx_job_chain), 8);
}

uint32_t gfx_internal_blend_tls(const gfx_blend_state *blend)
{
    uint32_t bytes = 0;
    // The count is clamped to the array's length, and targets without a blend shader entry are
    // skipped. The result is the largest, not the sum: 16, 48 and 32 give 48, and no targets give
    // 0.
    const uint32_t count = blend->target_count < GFX_BLEND_MAX_TARGETS ? blend->target_count : GFX_BLEND_MAX_TARGETS;
    for (uint32_t i = 0; i < count; i++)
        if (blend->targets[i].entry != nullptr && bytes < blend->targets[i].entry->tls_size)
            bytes = blend->targets[i].entry->tls_size;
    return bytes;
}

void gfx_mem_requirements_max(gfx_mem_requirements *out, const gfx_mem_requirements *in)
{
    // Both masks are combined before the loop, which treats them as plain numbers and overwrites
    // them in `out`. For masks 1 and 2 the maximum would be 2 and lose a size class; the OR gives
    // 3.
    const uint32_t thread_storage_mask = out->thread_storage_mask | in->thread_storage_mask;
    const uint32_t flags = out->flags | in->flags;
    // Walks the structure as an array of 32-bit words, which relies on `host_size` being its first
    // field and every field being a `uint32_t`. A field of another type would be compared wrongly,
    // and a new mask needs its own OR like the two here.
    uint32_t *o = &out->host_size;
    const uint32_t *i = &in->host_size;
    for (uint32_t k = 0; k < sizeof *out / sizeof *o; k++)
        if (o[k] < i[k])
            o[k] = i[k];
    out->thread_storage_mask = thread_storage_mask;
    out->flags = flags;
}

// Sizes and alignments replace what `out` held, while the masks are merged into it. Call it before
// adding other thread storage to `out`, or that storage is lost.
void gfx_dispatch_storage_requirement(gfx_mem_requirements *out, const gfx_dispatch_requirements *dispatch)
{
    out->heap_size = dispatch->storage[0].bytes;
    out->heap_alignment = dispatch->storage[0].alignment;
    out->thread_storage_mask |= dispatch->storage[0].mask;
    out->dedicated_size = dispatch->storage[1].bytes;
    out->dedicated_extra = dispatch->storage[1].alignment;
    out->flags |= dispatch->storage[1].mask;
}
