// The mipmap helper: the per-pass requirement over the sixteen programs,
// the plan of a request, and the passes of every level with their draws
// and barrier fragment jobs.

#include "gfx/blit/vexa_blit_mipmap.h"

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/blit/vexa_blit_image.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"

// Indexed by the sum of the gfxp_variant_ bits, so the order is fixed: 1 for 3D, 2 for odd width,
// 4 for odd height, 8 for float output. Index 11 = 8 + 2 + 1 is the 3D, odd-width, F32 program.
const uint32_t gfx_mipmap_shader_ids[GFX_MIPMAP_VARIANTS] = {
    GFX_SHADER_GENERATE_MIPMAP_DEFAULT,   GFX_SHADER_GENERATE_MIPMAP_T3D,
    GFX_SHADER_GENERATE_MIPMAP_WODD,      GFX_SHADER_GENERATE_MIPMAP_T3D_WODD,
    GFX_SHADER_GENERATE_MIPMAP_HODD,      GFX_SHADER_GENERATE_MIPMAP_T3D_HODD,
    GFX_SHADER_GENERATE_MIPMAP_WHODD,     GFX_SHADER_GENERATE_MIPMAP_T3D_WHODD,
    GFX_SHADER_GENERATE_MIPMAP_F32,       GFX_SHADER_GENERATE_MIPMAP_T3D_F32,
    GFX_SHADER_GENERATE_MIPMAP_WODD_F32,  GFX_SHADER_GENERATE_MIPMAP_T3D_WODD_F32,
    GFX_SHADER_GENERATE_MIPMAP_HODD_F32,  GFX_SHADER_GENERATE_MIPMAP_T3D_HODD_F32,
    GFX_SHADER_GENERATE_MIPMAP_WHODD_F32, GFX_SHADER_GENERATE_MIPMAP_T3D_WHODD_F32,
};

namespace {

// u, v and the two slice coordinates of each corner, sixteen floats for the quad in
// gfx_mipmap_emit_pass.
constexpr uint8_t gfxp_vertex_components = 4;
// The two floats of the level's offset.
constexpr uint32_t gfxp_uniform_bytes = 8;
constexpr uint32_t gfxp_job_alignment = 64;
constexpr uint32_t gfxp_state_bytes = 264; // the level's renderer state and blend descriptor, with slack
constexpr uint8_t gfxp_chain_usage = 8;
constexpr uint8_t gfxp_fragment_type = 0x13;
constexpr uint8_t gfxp_variant_3d = 1, gfxp_variant_wodd = 2, gfxp_variant_hodd = 4, gfxp_variant_f32 = 8;

// Both callers of gfx_mipmap_variant pass the requested format, not the copy-class one, so the
// plan checks the very program that the level later uses.
bool gfxp_float_output(uint16_t format)
{
    return format == 110 || format == 117 || format == 131;
}

uint32_t gfxp_max1(uint32_t v)
{
    return v > 1 ? v : 1;
}

void gfxp_max(uint32_t *value, uint32_t other)
{
    if (*value < other)
        *value = other;
}

// The variant is not range-checked here. gfx_mipmap_variant adds each of its four bits at most
// once, so it stays within 0 to 15.
const gfx_program_variant *gfxp_program(const gfx_device *device, uint32_t variant)
{
    return device != nullptr ? device->builtin_programs[gfx_mipmap_shader_ids[variant]] : nullptr;
}

void gfxp_scale(uint32_t *size, uint32_t passes)
{
    *size = gfx_mem_size_saturate(uint64_t(*size) * passes);
}

// Surfaces lie layer by layer with all levels of a layer together. With 4 levels, level 1 of layer
// 2 is entry 1 + 2 * 4 = 9. The product is formed in 64 bits.
const gfx_surface_view *gfxp_surface(const gfx_mipmap_request *r, uint32_t level, uint32_t layer)
{
    return r->surfaces[level + uint64_t(layer) * r->level_count];
}

// Replaces only the surface part of the texture; format, size and swizzle stay as the level set
// them.
void gfxp_texture_surface(gfx_internal_texture *t, const gfx_surface_view *view)
{
    memcpy(t->surface, view->planes, sizeof t->surface);
    memcpy(t->layout, view->layout, sizeof t->layout);
    t->layout_flags = view->layout_flags;
}

// The slice pair of pass j of a source of depth D: the two source slices
// the destination slice averages.
void gfxp_slices(uint32_t depth, uint32_t j, float *za, float *zb)
{
    // For depth 5 and j = 0, e is 2 and q is 0.02, so a = 0.125 and b = 0.375 become 0.14 and
    // 0.38. The q terms pull the range in slightly at both ends. Depth 1, the case of layered
    // images, gives 0.5 for both.
    if ((depth & 1u) != 0) {
        const double e = depth == 1 ? 1.0 : double(depth >> 1);
        const double q = 1.0 / (2.0 * double(depth * depth));
        const double a = (j + 0.25) / e, b = (j + 0.75) / e;
        *za = float(q * (1 - a) + (1 - q) * a);
        *zb = float(q * (1 - b) + (1 - q) * b);
    } else {
        *za = float((2.0 * j + 0.5) / depth);
        *zb = float((2.0 * j + 1.5) / depth);
    }
}

// Carries the two arguments through the untyped pointer of the record callback.
struct gfxp_record_call {
    gfx_mipmap_helper *helper;
    const gfx_mipmap_request *request;
};

void gfxp_record_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    const gfxp_record_call *call = static_cast<const gfxp_record_call *>(data);
    gfx_mipmap_emit(call->helper, cursor, buffer->chains, call->request);
}

} // namespace

// Returns the table index for one level's source size. An offset is written only for an odd axis
// longer than 1; otherwise the caller's old value stays in place.
uint32_t gfx_mipmap_variant(uint32_t width, uint32_t height, uint32_t depth, uint16_t format, float offset[2])
{
    const uint32_t w = gfxp_max1(width >> 1), h = gfxp_max1(height >> 1);
    uint32_t f = depth > 1 ? gfxp_variant_3d : 0;
    // A length of 1 is odd too, but it does not shrink any further and needs no special program.
    if (height > 1 && (height & 1u) != 0) {
        f += gfxp_variant_hodd;
        offset[1] = float((1.0 - 1.0 / double(height * height)) * (0.25 / h));
    }
    if (width > 1 && (width & 1u) != 0) {
        f += gfxp_variant_wodd;
        // Width 5 halves to 2, so the offset is (1 - 1/25) * 0.25 / 2 = 0.12.
        offset[0] = float((1.0 - 1.0 / double(width * width)) * (0.25 / w));
    }
    if (gfxp_float_output(format))
        f += gfxp_variant_f32;
    return f;
}

void gfx_mipmap_init(gfx_mipmap_helper *helper, gfx_device *device, uint8_t)
{
    gfx_mipmap_setup(helper, device);
    memset(helper->job_template, 0, sizeof helper->job_template);
    helper->job_template[GFX_JOB_TYPE.byte] = gfxp_fragment_type;
    helper->job_template[GFX_JOB_BARRIER.byte] |= GFX_JOB_FLAG_BARRIER;
    // Has to follow gfx_mipmap_setup, which assigns per_pass afresh and would drop this addition.
    gfx_mem_requirements_add_gpu(&helper->per_pass, gfxp_state_bytes, gfxp_job_alignment);
}

// Works out what one pass can need at most: the pipeline's base, one fragment job, and the largest
// descriptors among the variants. The plan multiplies this by the number of passes, so no pass has
// to know its program beforehand.
void gfx_mipmap_setup(gfx_mipmap_helper *helper, gfx_device *device)
{
    helper->device = device;
    gfx_internal_pipeline *pipeline = &helper->pipeline;
    pipeline->device = device;
    pipeline->framebuffer_kind = 0;
    pipeline->mode = 0;
    gfx_internal_pipeline_setup_main(pipeline, gfxp_vertex_components, 1, 1, 0, gfxp_uniform_bytes);
    helper->per_pass = pipeline->base;
    gfx_mem_requirements_add_gpu(&helper->per_pass, GFX_INTERNAL_FRAGMENT_JOB_BYTES, gfxp_job_alignment);
    // One reservation serves every level, whatever program it takes.
    gfx_mem_requirements largest = {};
    uint32_t masks = 0, flags = 0;
    for (uint32_t v = 0; v < GFX_MIPMAP_VARIANTS; v++) {
        gfx_mem_requirements r = {};
        gfx_pipeline_descriptor_size(&pipeline->main_draw.desc, &r, gfxp_program(device, v));
        // Walks the structure as an array of 32-bit words from its first member on, so a new field
        // of another size, or one placed before host_size, would break the loop.
        const uint32_t *in = &r.host_size;
        uint32_t *out = &largest.host_size;
        for (uint32_t k = 0; k < sizeof r / sizeof *in; k++)
            gfxp_max(&out[k], in[k]);
        // Gathered separately because the loop's maximum is wrong for bit sets: the maximum of 1
        // and 2 is 2, while the union is 3.
        masks |= r.thread_storage_mask;
        flags |= r.flags;
    }
    // Sizes and alignments are the largest, masks the union.
    largest.thread_storage_mask = masks;
    largest.flags = flags;
    gfx_mem_requirements_merge(&helper->per_pass, &largest);
}

void gfx_mipmap_release(gfx_mipmap_helper *helper)
{
    gfx_internal_pipeline_release(&helper->pipeline);
}

// Checks and counts without recording anything. The totals are cleared first, so after any early
// return pass_count is 0 and gfx_mipmap_emit does nothing.
uint32_t gfx_mipmap_plan(gfx_mipmap_helper *helper, const gfx_mipmap_request *request)
{
    helper->total = {};
    helper->pass_count = 0;
    const uint16_t target = request->copy_class ? cobj_gpu_format_get_copy_class(request->format) : request->format;
    // The blend state depends on the target format only, so requests that share a format reuse it.
    if (target != helper->target_format) {
        gfx_blend_description d = {};
        d.target_count = 1;
        d.enabled_mask = 1;
        d.formats = &target;
        d.sample_count = 1;
        d.control_bit17 = 0;
        d.outputs = nullptr;
        d.write_mask = 15;
        const uint32_t status = gfx_blend_state_build(&helper->pipeline.main_draw.blend, &d);
        if (status != 0) {
            // Forgets the format along with the failed state, so that a later request for the old
            // format builds it again instead of trusting what is left.
            helper->target_format = 0;
            return status;
        }
        helper->target_format = target;
    }
    if (request->level_count < 2)
        return 0;
    // Every level's program must be there before anything is reserved.
    uint32_t w = request->width, h = request->height, d = gfxp_max1(request->depth);
    uint64_t passes = 0;
    for (uint32_t i = 1; i < request->level_count; i++) {
        float offset[2] = {};
        if (gfxp_program(helper->device, gfx_mipmap_variant(w, h, d, request->format, offset)) == nullptr)
            return GFX_INTERNAL_STATUS_NO_PROGRAM;
        w = gfxp_max1(w >> 1);
        h = gfxp_max1(h >> 1);
        d = gfxp_max1(d >> 1);
        // Tests the request's depth, not the current level's. Six layers and four levels give 3 *
        // 6 = 18 passes; a 3D image of depth 8 with four levels gives 4 + 2 + 1 = 7.
        passes += request->depth < 2 ? request->layer_count : d;
    }
    helper->pass_count = passes > UINT32_MAX ? UINT32_MAX : uint32_t(passes);
    gfx_mem_requirements total = helper->per_pass;
    // Only the sizes grow with the passes; alignments, masks and flags hold for one pass and for
    // all of them alike.
    gfxp_scale(&total.host_size, helper->pass_count);
    gfxp_scale(&total.gpu_size, helper->pass_count);
    gfxp_scale(&total.heap_size, helper->pass_count);
    gfxp_scale(&total.dedicated_size, helper->pass_count);
    gfxp_scale(&total.arena_size, helper->pass_count);
    helper->total = total;
    return 0;
}

uint32_t gfx_mipmap_prepare(gfx_mipmap_helper *helper, const gfx_mipmap_request *request, gfx_job_chain_list *)
{
    const uint32_t status = gfx_mipmap_plan(helper, request);
    if (status != 0)
        return status;
    // Added once and after the scaling, because all passes share a single chain.
    gfx_internal_chain_size(&helper->total);
    return 0;
}

gfx_mem_requirements gfx_mipmap_requirement(const gfx_mipmap_helper *helper)
{
    return helper->total;
}

// Fills in what stays the same for the whole request. The draw is pointed at members of the same
// level structure, so that structure must not be copied or moved afterwards. It is expected to be
// zeroed, as fields not set here are left alone.
void gfx_mipmap_build_target(gfx_mipmap_helper *helper, gfx_mipmap_level_state *level,
                             const gfx_mipmap_request *request)
{
    gfx_internal_texture *t = &level->texture;
    memset(t, 0, sizeof *t);
    // Texture and framebuffer both use the target format, which may be the copy class; the
    // requested format is kept next to it in view_word_b.
    t->format = helper->target_format;
    t->view_word_b = request->format;
    t->view_byte = request->view_byte;
    for (uint8_t i = 0; i < 4; i++)
        t->swizzle[i] = i;
    t->aspect = GFX_ASPECT_COLOUR;
    level->header.format = helper->target_format;
    level->header.layout = request->view_byte;
    level->header.flags = 0;
    gfx_internal_draw *draw = &level->draw;
    draw->device = helper->device;
    draw->renderer_state = &level->state;
    draw->vertices = level->vertices;
    draw->uniforms = level->offset;
    draw->textures = t;
    draw->flags = GFX_INTERNAL_DRAW_SAMPLER_BIT0;
}

// Points the texture at the level above and prepares the state. `index` starts at 1, since level 0
// is only ever a source, and the source and destination sizes must already be stored in `level`.
void gfx_mipmap_begin_level(gfx_mipmap_helper *helper, gfx_mipmap_level_state *level, gfx_cmd_cursor *cursor,
                            const gfx_mipmap_request *request, uint32_t index)
{
    const uint32_t *s = level->source;
    gfx_internal_texture *t = &level->texture;
    gfxp_texture_surface(t, gfxp_surface(request, index - 1, 0));
    t->width = s[0];
    t->height = s[1];
    t->depth = s[2];
    // Both corners are inclusive, and the sizes are at least 1, so the subtraction cannot wrap.
    const uint32_t rect[4] = {0, 0, level->destination[0] - 1, level->destination[1] - 1};
    memcpy(level->rect, rect, sizeof rect);
    const gfx_program_variant *program =
        gfxp_program(helper->device, gfx_mipmap_variant(s[0], s[1], s[2], request->format, level->offset));
    // Consecutive levels often share a program, and then the state placed earlier is used again. A
    // 256 by 256 image has even sources all the way down and places it once. The first level
    // always gets past this test, because the program starts as null and the plan has refused null
    // ones.
    if (program == level->program)
        return;
    gfx_renderer_state_init(program, 0, &level->state, 0, 0);
    gfx_internal_draw_place_state(cursor, &level->draw, &level->state, &helper->pipeline.main_draw.blend);
    level->program = program;
}

void gfx_mipmap_emit_pass(gfx_mipmap_helper *helper, gfx_mipmap_level_state *level, gfx_cmd_cursor *cursor,
                          const gfx_mipmap_request *request, uint32_t index, uint32_t pass, gfx_fbd_result *result)
{
    const uint32_t *s = level->source, *d = level->destination;
    gfx_surface_view view;
    float slice = 0;
    // With a single destination slice the pass number selects a layer, in the source and in the
    // destination alike. A 3D level that ends at depth 1 has one pass, so it reads layer 0.
    if (d[2] == 1) {
        gfxp_texture_surface(&level->texture, gfxp_surface(request, index - 1, pass));
        view = *gfxp_surface(request, index, pass);
    } else {
        view = *gfxp_surface(request, index, 0);
        // A 3D level is one surface, so the pass's slice is reached by moving the first plane's
        // address in the local copy. The request's own view stays unchanged.
        view.planes[0].address += uint64_t(int64_t(view.planes[0].layer_stride) * pass);
        slice = float((pass + 0.5) / d[2]);
    }
    gfx_internal_pipeline_write_framebuffer(&helper->pipeline, cursor, d[0], d[1], level->rect, helper->target_format,
                                            GFX_ASPECT_COLOUR, &level->header, &view, 1, result);

    // The vertex data changes with the slice only.
    if (pass == 0 || slice > 0) {
        // An odd axis is pulled in at both ends. Width 5 gives ua = 0.02 and ub = 0.98, which puts
        // the first of two destination pixels at 0.26; the offset of 0.12 on either side of that
        // gives 0.14 and 0.38, the same pair gfxp_slices finds for depth 5. Even widths span 0 to
        // 1.
        const float ua = (s[0] & 1u) != 0 ? float(1.0 / (2.0 * double(s[0] * s[0]))) : 0.0f;
        const float va = (s[1] & 1u) != 0 ? float(1.0 / (2.0 * double(s[1] * s[1]))) : 0.0f;
        const float ub = 1 - ua, vb = 1 - va;
        float za = 0, zb = 0;
        gfxp_slices(s[2], pass, &za, &zb);
        const float v[16] = {ua, va, za, zb, ub, va, za, zb, ua, vb, za, zb, ub, vb, za, zb};
        memcpy(level->vertices, v, sizeof v);
    }

    gfx_internal_draw *draw = &level->draw;
    draw->width = d[0];
    draw->height = d[1];
    memcpy(draw->rect, level->rect, sizeof draw->rect);
    gfx_internal_slot_mode(result, 1, 1);
    gfx_texture_descriptor_build(&helper->pipeline.main_draw.desc, draw, level->program, cursor,
                                 gfx_internal_slot_descriptor(result, 1), 1, 0);
}

// Emits level by level, since each destination is the next level's source. It relies on a
// successful plan for the same request: the space was reserved for exactly those passes, and the
// blend state and target format come from there.
void gfx_mipmap_emit(gfx_mipmap_helper *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream,
                     const gfx_mipmap_request *request)
{
    if (helper->pass_count == 0)
        return;
    gfx_job_chain *chain = gfx_internal_chain_get(cursor, stream, GFX_CHAIN_FRAGMENT, gfxp_chain_usage);
    gfx_mipmap_level_state level;
    // Zeroing also sets the program to null, which makes the first level place its state.
    memset(&level, 0, sizeof level);
    gfx_mipmap_build_target(helper, &level, request);
    uint32_t size[3] = {request->width, request->height, gfxp_max1(request->depth)};
    for (uint32_t i = 1; i < request->level_count; i++) {
        for (uint32_t k = 0; k < 3; k++) {
            level.source[k] = size[k];
            // Halves and rounds down but never below 1, so an axis goes 5, 2, 1, 1 while the
            // others may still shrink.
            level.destination[k] = gfxp_max1(size[k] >> 1);
        }
        gfx_mipmap_begin_level(helper, &level, cursor, request, i);
        // As the plan counted them: the layers, or the destination's slices.
        const uint32_t passes = request->depth < 2 ? request->layer_count : level.destination[2];
        for (uint32_t j = 0; j < passes; j++) {
            gfx_fbd_result result;
            gfx_mipmap_emit_pass(helper, &level, cursor, request, i, j, &result);
            uint8_t *job = gfx_internal_fragment_job_emit(cursor, chain, &result);
            // A level reads what the level before it wrote.
            job[GFX_JOB_BARRIER.byte] |= helper->job_template[GFX_JOB_BARRIER.byte];
        }
        // This level's destination becomes the source of the next; it must happen after all
        // passes, which still read both sizes.
        memcpy(size, level.destination, sizeof size);
    }
}

uint32_t gfx_mipmap_record(gfx_mipmap_helper *helper, gfx_command_buffer *buffer, const gfx_mipmap_request *request)
{
    const uint32_t status = gfx_mipmap_prepare(helper, request, buffer->chains);
    if (status != 0 || helper->pass_count == 0)
        return status;
    const gfx_mem_requirements requirements = gfx_mipmap_requirement(helper);
    // Both this structure and the request belong to the callers' frames, so the callback has to
    // run before gfx_cmd_buffer_record returns.
    gfxp_record_call call = {helper, request};
    return gfx_cmd_buffer_record(buffer, &requirements, gfxp_record_emit, &call);
}

namespace {

// Subresources whose views the record keeps on its stack.
constexpr uint32_t gfxp_stack_subresources = 64;

} // namespace

// Translates an image view into a mipmap request, with one surface view for each layer and level.
// Returns 0 when there is only one level, 3 when the surfaces are not there, 2 when the allocation
// fails, or else the record's status.
uint32_t gfx_blit_mipmaps_record(void *object, gfx_command_buffer *buffer, const gfx_image_view *view, uint8_t flag)
{
    if (view->levels < 2)
        return 0;
    const uint32_t layers = view->range.layer_count != 0 ? view->range.layer_count : 1;
    const uint64_t count = uint64_t(layers) * view->levels;
    // A view that does not hold its subresources cannot be recorded.
    if (view->surfaces == nullptr || count > view->surface_count)
        return 3;
    gfx_surface_view stack_views[gfxp_stack_subresources];
    const gfx_surface_view *stack_pointers[gfxp_stack_subresources];
    gfx_surface_view *views = stack_views;
    const gfx_surface_view **pointers = stack_pointers;
    void *heap = nullptr;
    // Six layers of ten levels, 60 entries, fit on the stack; twelve layers of eight, 96, take the
    // heap.
    if (count > gfxp_stack_subresources) {
        const uint64_t each = sizeof(gfx_surface_view) + sizeof(gfx_surface_view *);
        heap = gfx_host_alloc(&buffer->host_allocator, count * each, 8);
        if (heap == nullptr)
            return 2;
        views = static_cast<gfx_surface_view *>(heap);
        // One allocation holds both arrays, the views first and the pointers right behind them, so
        // one free releases both.
        pointers = reinterpret_cast<const gfx_surface_view **>(views + count);
    }
    for (uint64_t i = 0; i < count; i++) {
        const gfx_surface_desc *surface = view->surfaces[i];
        // An entry without a surface stays all zero but still gets its pointer, which keeps the
        // level and layer indexing intact.
        memset(&views[i], 0, sizeof views[i]);
        if (surface != nullptr) {
            memcpy(views[i].planes, surface->colour.planes, sizeof views[i].planes);
            memcpy(views[i].layout, surface->colour.layout, sizeof surface->colour.layout);
        }
        pointers[i] = &views[i];
    }
    const gfx_surface_desc *first = view->surfaces[0];
    gfx_mipmap_request request = {};
    request.surfaces = pointers;
    request.width = view->width;
    request.height = view->height;
    // The depth comes from the first surface; a missing surface or a depth of 0 counts as 1, which
    // makes the request a layered one.
    request.depth = first != nullptr && first->depth != 0 ? first->depth : 1;
    request.layer_count = layers;
    request.level_count = view->levels;
    request.format = view->format;
    request.view_byte = view->image != nullptr ? uint8_t(view->image->layout) : 0;
    request.copy_class = flag;
    const uint32_t status = gfx_mipmap_record(static_cast<gfx_mipmap_helper *>(object), buffer, &request);
    // Every path after the allocation reaches this point, and the recording no longer needs the
    // views.
    if (heap != nullptr)
        gfx_host_free(&buffer->host_allocator, heap);
    return status;
}
