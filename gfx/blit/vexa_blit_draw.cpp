// Emission of internal draws, their renderer state and full-surface quads.

#include "gfx/blit/vexa_blit_draw.h"

#include <math.h>
#include <string.h>

#include "gfx/blend/vexa_gfx_blend_state.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_resource_desc.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

// Draw descriptor fields an internal draw sets itself; the resource
// fields are the stage resources'.
constexpr gfx_desc_field gfxp_dd_flags = {0, 0, 8};
constexpr gfx_desc_field gfxp_dd_flags1 = {1, 0, 8};
constexpr gfx_desc_field gfxp_dd_renderer_state = {56, 0, 64};
constexpr gfx_desc_field gfxp_dd_viewport = {96, 0, 64};
// This bit is ORed into the descriptor's first byte, so the other bits the caller put there
// survive.
constexpr uint8_t gfxp_dd_emitted = 0x02;

constexpr uint32_t gfxp_fragment_type = 10;
// Blocks lie this many bytes apart from the start of the device's default samplers.
constexpr uint32_t gfxp_sampler_block_bytes = 256;
// The vertex float format of internal quads.
constexpr uint32_t gfxp_float_type = 5;

// The packed depth-stencil format, sampled as the colour format of its bits.
constexpr uint16_t gfxp_packed_depth_stencil = 155;
// Used only when depth and stencil are viewed together. A view of one aspect alone keeps the
// depth-stencil format.
constexpr uint16_t gfxp_packed_as_colour = 40;
constexpr uint8_t gfxp_aspect_depth_stencil = 6;

uint64_t gfxp_address(const void *p)
{
    return reinterpret_cast<uint64_t>(p);
}

// Rounds the cursor up to the alignment, which must be a power of two, and leaves it just past the
// taken bytes. With the cursor at 0x1010, 48 bytes aligned to 64 start at 0x1040 and the cursor
// ends at 0x1070. The caller must have reserved the room, padding included.
uint8_t *gfxp_take(uint8_t **cursor, uint64_t size, uint64_t alignment)
{
    const uint64_t at = (gfxp_address(*cursor) + alignment - 1) & ~(alignment - 1);
    *cursor = reinterpret_cast<uint8_t *>(at + size);
    return reinterpret_cast<uint8_t *>(at);
}

// View bytes other than tiled and compressed are read as linear.
uint8_t gfxp_layout_code(uint8_t view_byte)
{
    switch (view_byte) {
    case GFX_INTERNAL_LAYOUT_TILED:
        return GFX_LAYOUT_INTERLEAVED;
    case GFX_INTERNAL_LAYOUT_COMPRESSED:
        return GFX_LAYOUT_BLOCK_COMPRESSED;
    default:
        return GFX_LAYOUT_LINEAR;
    }
}

// The back end's view of one internal texture: one level, one layer, the
// description's samples.
struct gfxp_view {
    // The description points into its neighbours: at the surface list, which points at the planes,
    // and at the conversion record. A copied gfxp_view would still point at the original, so build
    // it in place and keep it alive while its description is read.
    gfx_image_view_desc desc;
    gfx_plane_set planes;
    const gfx_plane_set *surfaces[1];
    cobj_yuv_sampler_info conversion;
};

void gfxp_view_build(gfxp_view *v, const gfx_internal_texture &t, uint8_t samples)
{
    // Fields that are not set below have to read as zero or null, the conversion pointer among
    // them.
    memset(v, 0, sizeof *v);
    memcpy(v->planes.planes, t.surface, sizeof t.surface);
    v->surfaces[0] = &v->planes;
    gfx_image_view_desc &d = v->desc;
    d.view_type = t.depth == 1 ? GFX_VIEW_2D : GFX_VIEW_3D;
    d.aspect = t.aspect;
    d.format = t.format;
    // Both aspects at once are read as raw colour bits, so the format and the aspect have to
    // change together.
    if (t.format == gfxp_packed_depth_stencil && t.aspect == gfxp_aspect_depth_stencil) {
        d.format = gfxp_packed_as_colour;
        d.aspect = GFX_ASPECT_COLOUR;
    }
    d.layout = gfxp_layout_code(t.view_byte);
    d.width = t.width;
    d.height = t.height & 0xFFFFu;
    d.depth = t.depth & 0xFFFFu;
    d.layers = 1;
    d.levels = 1;
    d.samples = samples;
    d.surfaces_per_level = 1;
    d.surfaces = v->surfaces;
    d.per_plane = 1;
    memcpy(d.swizzle, t.swizzle, sizeof d.swizzle);
    if (t.conversion != nullptr) {
        v->conversion.format_id = t.format;
        // Only the low two bits of byte 2 count. The word 0x00010102 holds standard 2, range 1 and
        // siting 1.
        v->conversion.siting = uint8_t((*t.conversion >> 16) & 3u);
        d.conversion = &v->conversion;
    }
}

// A conversion word alone is not enough: the format must also have a description that marks it as
// YUV. The view takes its siting from the word in either case; this test only decides whether a
// matrix is written.
bool gfxp_converts(const gfx_internal_texture &t)
{
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(t.format);
    return t.conversion != nullptr && f != nullptr && (f->flags & COBJ_GPU_FORMAT_YUV) != 0;
}

// The sampler block of the draw flags: (bit 1, bit 0) = (1, 0) block 0,
// (0, 0) block 1, (1, 1) block 2, (0, 1) block 3.
uint8_t *gfxp_sampler_block(const gfx_device *device, uint8_t flags)
{
    const uint32_t bit0 = flags & GFX_INTERNAL_DRAW_SAMPLER_BIT0;
    const uint32_t bit1 = (flags & GFX_INTERNAL_DRAW_SAMPLER_BIT1) >> 1;
    // Both bits are 0 or 1, so the unsigned subtraction cannot wrap. Flags 0x2 give block 0 at the
    // base address, and flags 0x1 give 2 + 1 = block 3, 768 bytes further on.
    const uint64_t block = device->default_samplers.address + gfxp_sampler_block_bytes * (2 * bit0 + (1 - bit1));
    return reinterpret_cast<uint8_t *>(block);
}

// Maps a texture's index to its place in the descriptor tables. An index past the layout's
// bindings stands for itself.
uint32_t gfxp_slot(const gfx_descriptor_set_layout *layout, uint32_t i)
{
    return i < layout->binding_count ? layout->bindings[i].offset : i;
}

// Spreads one texture over parallel tables that share the index s, with entries of 32, 16, 4, 24
// and 1 bytes. The texture area is indexed by i instead, so the two must not be swapped when a
// layout reorders its bindings.
void gfxp_texture_entries(gfx_internal_resources *res, const gfx_internal_texture &t, const gfxp_view &view, uint32_t i,
                          uint32_t s)
{
    gfx_stage_resources &stage = res->stage;
    uint8_t *slot = res->texture_area + uint64_t(i) * res->texture_stride;
    const gfx_texture_payload payload = {slot, gfxp_address(slot), res->texture_stride};
    gfx_texture_desc_record record;
    gfx_texture_desc_build(&record, &view.desc, slot != nullptr ? &payload : nullptr);
    memcpy(static_cast<uint8_t *>(stage.textures) + 32u * s, record.hw.bytes, 32);
    // Copies the record's own first 16 bytes, so this table depends on the order of the record's
    // leading fields.
    memcpy(static_cast<uint8_t *>(stage.texture_side16) + 16u * s, &record, 16);
    memcpy(static_cast<uint8_t *>(stage.texture_side4) + 4u * s, &record.levels, 4);
    // A texture without conversion leaves its 24-byte entry unwritten. A matrix is twelve half
    // floats, which fill the entry exactly.
    if (gfxp_converts(t)) {
        const uint32_t word = *t.conversion;
        const uint32_t entry = gfx_yuv_conversion_entry(uint8_t(word), uint8_t(word >> 8));
        memcpy(static_cast<uint8_t *>(stage.texture_side24) + 24u * s, gfx_yuv_conversion_table[entry], 24);
    }
    stage.texture_side1[s] = 0;
}

// The storage-image counterpart of gfxp_texture_entries, again with one index for its tables. The
// low nine bits of the attribute are replaced by the buffer slot: image 3 owns slots 6 and 7, so
// its attribute names 6.
void gfxp_image_entries(gfx_internal_resources *res, const gfxp_view &view, uint32_t s)
{
    gfx_stage_resources &stage = res->stage;
    gfx_storage_image_record record;
    gfx_storage_image_desc_build(&record, &view.desc, nullptr, false, 0);
    memcpy(static_cast<uint8_t *>(stage.image_buffers) + 32u * s, record.buffer, GFX_IMAGE_BUFFER_BYTES);
    memcpy(static_cast<uint8_t *>(stage.image_sizes) + 16u * s, record.size_m1, sizeof record.size_m1);
    // Each image takes two attribute-buffer slots; its attribute names the
    // first.
    const uint64_t attribute = (record.attribute & ~uint64_t(0x1FF)) | ((2u * s) & 0x1FFu);
    memcpy(static_cast<uint8_t *>(stage.image_attributes) + 8u * s, &attribute, 8);
}

void gfxp_vertex_buffer(gfx_internal_resources *res, uint8_t **cursor, const gfx_internal_draw *draw,
                        uint32_t components, uint8_t extend)
{
    // The buffer record and its attribute are taken as one piece, because the attribute pointer
    // set at the end is found by stepping over the buffer record.
    uint8_t *records = gfxp_take(cursor, GFX_BUFFER_DESC_SIZE + GFX_ATTRIBUTE_DESC_SIZE, 32);
    uint8_t *vertices = gfxp_take(cursor, 16u * components, 64);
    if (draw->vertices != nullptr)
        memcpy(vertices, draw->vertices, 16u * components);
    // The extension works on the copy in command memory, so the caller's vertices stay as they
    // were. It needs at least two components per vertex.
    if (extend)
        gfx_quad_extend(reinterpret_cast<float *>(vertices), components, draw->rect, draw->width, draw->height,
                        draw->transposed);
    // Four vertices of 4-byte floats: with 4 components the stride is 16 bytes and the whole quad
    // takes 64.
    gfx_buffer_desc_write(records, GFX_BUFFER_1D, gfxp_address(vertices), 4u * components, 16u * components);
    const uint64_t attribute =
        gfx_attribute_desc_word(0, false, cobj_hw_format_for_special_type(gfxp_float_type, components), 0);
    memcpy(records + GFX_BUFFER_DESC_SIZE, &attribute, sizeof attribute);
    // The fragment stage reads the quad as its vertex input.
    res->stage.fallback_attribute_buffers = records;
    res->stage.fallback_attributes = records + GFX_BUFFER_DESC_SIZE;
}

// The fragment stage's push uniforms are its constant block.
gfx_draw_program gfxp_draw_program(const gfx_program_fragment_info &info)
{
    gfx_draw_program draw;
    // The push records of the other stage types stay zero; only the fragment entry is filled.
    memset(&draw, 0, sizeof draw);
    draw.slot_flags = info.slot_flags;
    gfx_push_uniform_record &push = draw.push[gfxp_fragment_type];
    push.words = info.constant_words;
    push.offset = info.constant_offset;
    push.prepared = info.constant_data;
    push.prepared_size = info.constant_size;
    return draw;
}

} // namespace

// Works in two phases. The viewport and the descriptor's own fields come first and are written for
// every draw; the resource tables, textures, quad and fragment pointers follow only for a full
// build. The descriptor fields are merged into `draw_desc`, so the caller must have initialised
// it. The draw's renderer state must already be placed, since its address is copied here.
void gfx_texture_descriptor_build(gfx_pipeline_desc *desc, const gfx_internal_draw *draw,
                                  const gfx_program_variant *program, gfx_cmd_cursor *allocation, uint8_t *draw_desc,
                                  uint8_t extend, uint8_t viewport_only)
{
    // 1. The viewport record.
    uint8_t *viewport = gfxp_cursor_take_gpu(allocation, GFX_VIEWPORT_DESC_SIZE, GFX_VIEWPORT_DESC_ALIGNMENT);
    gfx_viewport_desc_init(viewport, draw->rect);
    if (draw->viewport_out != nullptr)
        *draw->viewport_out = gfxp_address(viewport);

    // 2. The draw descriptor's own fields.
    gfx_desc_set(draw_desc, gfxp_dd_flags, gfx_desc_get(draw_desc, gfxp_dd_flags) | gfxp_dd_emitted);
    // The bit is cleared before it is copied, so a reused descriptor does not keep an old one. A
    // byte of 0x07 with draw flags 0 becomes 0x03. The sampler bits of the draw flags are masked
    // out.
    const uint64_t byte1 = gfx_desc_get(draw_desc, gfxp_dd_flags1);
    gfx_desc_set(draw_desc, gfxp_dd_flags1,
                 (byte1 & ~uint64_t(GFX_INTERNAL_DRAW_DESCRIPTOR_BIT)) |
                     (draw->flags & GFX_INTERNAL_DRAW_DESCRIPTOR_BIT));
    gfx_desc_set(draw_desc, gfxp_dd_renderer_state, draw->renderer_state_address);
    gfx_desc_set(draw_desc, gfxp_dd_viewport, gfxp_address(viewport));
    // Returning here leaves the description's resources and the rest of the draw descriptor
    // untouched, and only the viewport record has been taken from the allocation.
    if (program == nullptr || viewport_only)
        return;

    // 3. Resource tables; the uniforms are written once, into the area the
    // resources reserve for them.
    const bool images = gfx_pipeline_desc_uses_images(desc);
    // Storage images use the compute resource set, sampled textures the draw set. Zeroing it drops
    // the pointers of an earlier build.
    gfx_internal_resources *res = images ? &desc->compute_resources : &desc->draw_resources;
    memset(res, 0, sizeof *res);
    // The builders below advance this copy of the two cursors. Take nothing from `allocation`
    // until they are stored back at the end, or the ranges would overlap.
    gfx_stage_memory memory = {allocation->gpu, nullptr, static_cast<uint8_t *>(allocation->arena)};
    const uint32_t uniform_bytes = desc->uniform_bytes;
    if (images) {
        gfx_internal_resources_storage_images(res, &memory, uniform_bytes, desc->texture_count);
    } else {
        // The first texture's plane count is passed on for the whole draw. Without textures the
        // array is not touched, so it may be null.
        const uint32_t planes = desc->texture_count != 0 ? cobj_gpu_format_get_plane_count(draw->textures[0].format,
                                                                                           draw->textures[0].layout)
                                                         : 0;
        gfx_internal_resources_textures(res, &memory, uniform_bytes, desc->texture_count, desc->sample_count,
                                        gfxp_sampler_block(draw->device, draw->flags), planes);
    }
    // The copy needs a size, a source and a reserved area; if one is missing it is skipped.
    if (uniform_bytes != 0 && draw->uniforms != nullptr && res->uniform_data != nullptr)
        memcpy(res->uniform_data, draw->uniforms, uniform_bytes);

    // 4. Textures, as many as the layout has room for.
    const uint32_t kind = images ? GFX_DESC_STORAGE_IMAGE : GFX_DESC_TEXTURE;
    const uint32_t entries = res->layout->kinds[kind].count;
    for (uint32_t i = 0; i < desc->texture_count && i < entries; i++) {
        const gfx_internal_texture &t = draw->textures[i];
        // An empty slot is skipped rather than ending the loop, so later textures keep their own
        // index and binding.
        if (t.aspect == 0)
            continue;
        gfxp_view view;
        gfxp_view_build(&view, t, desc->sample_count);
        const uint32_t s = gfxp_slot(res->layout, i);
        if (images)
            gfxp_image_entries(res, view, s);
        else
            gfxp_texture_entries(res, t, view, i, s);
    }

    // 5. The quad.
    if (desc->vertex_components != 0)
        gfxp_vertex_buffer(res, &memory.cursor, draw, desc->vertex_components, extend);

    // 6. The fragment stage's resource pointers.
    gfx_program_fragment_info info;
    // By now the stage must be complete, the quad's fallback attributes included, because the
    // calls below turn it into the draw descriptor's pointers.
    gfx_program_fragment_info_get(program, &info);
    const gfx_draw_program draw_program = gfxp_draw_program(info);
    if (images) {
        gfx_stage_resources_build_ubo_table(&res->stage, &memory, &info.stage);
        gfx_stage_resources_fill_draw_descriptor(&res->stage, &memory, &draw_program, gfxp_fragment_type, draw_desc);
    } else {
        gfx_internal_resources_fill_fragment(res, &memory, &info.stage, &draw_program, draw_desc);
    }
    // Hands back what the tables, the quad and the pointer tables used, so the next draw starts
    // behind them. The check comes last to cover the whole draw.
    allocation->gpu = memory.cursor;
    allocation->arena = memory.second_cursor;
    gfx_cmd_cursor_check(allocation);
}

// Starts from the program's template and overwrites single fields, so whatever is not set below
// keeps the template's value. The result is only a CPU image until gfx_internal_draw_place_state
// copies it into command memory.
void gfx_renderer_state_init(const gfx_program_variant *program, uint8_t multisample, gfx_renderer_state *state,
                             uint8_t depth_write, uint8_t stencil_write)
{
    gfx_program_fragment_info info;
    gfx_program_fragment_info_get(program, &info);
    state->fragment = info.record;
    uint8_t *r = state->image;
    if (info.renderer_state != nullptr)
        memcpy(r, info.renderer_state, GFX_RENDERER_STATE_BYTES);
    else
        memset(r, 0, GFX_RENDERER_STATE_BYTES);

    gfx_desc_set(r, {35, 0, 3}, 7);
    // Written for both values, so a depth write in the template does not survive when the draw
    // asks for none.
    gfx_desc_set(r, {35, 3, 1}, depth_write != 0);
    // Without a stencil write these fields are left to the template, not cleared.
    if (stencil_write) {
        gfx_desc_set(r, {38, 0, 1}, 1);
        gfx_desc_set(r, {18, 12, 1}, 1);
        gfx_desc_set(r, {36, 0, 16}, 0xFFFF);
        // Write mask 0xFF, function 7 and the three operations 1.
        gfx_desc_set(r, {40, 8, 20}, 0x24FFF);
        // The same 20 bits as before: bits 0 to 7 are the mask, bits 8 to 10 hold 7, and bits 11,
        // 14 and 17 each start a three-bit operation of value 1.
        gfx_desc_set(r, {44, 8, 20}, 0x24FFF);
    }
    gfx_desc_set(r, {32, 0, 16}, 0xFFFF);
    gfx_desc_set(r, {34, 0, 1}, multisample != 0);
    gfx_desc_set(r, {34, 2, 1}, multisample != 0);
    // A depth or stencil write sets bits 4 to 8 as one field. Otherwise two two-bit fields inside
    // that range each get 2 and bit 4 stays as the template has it; from a zero template the
    // halfword becomes 0x140.
    if (depth_write || stencil_write) {
        gfx_desc_set(r, {18, 4, 5}, 0x1F);
    } else {
        gfx_desc_set(r, {18, 5, 2}, 2);
        gfx_desc_set(r, {18, 7, 2}, 2);
    }
}

// Reads only the first and last vertex, derives the values at the surface's edges and rebuilds the
// four corners from them. The rectangle must not be reversed, so that its extent is at least one
// pixel and the divisions hold.
void gfx_quad_extend(float *v, uint64_t n, const uint32_t rect[4], uint32_t width, uint32_t height, uint8_t transposed)
{
    const bool t = (transposed & 1u) != 0;
    const float x0 = float(t ? rect[1] : rect[0]);
    // The rectangle's ends are inclusive, so adding 1 gives the far edge of its last pixel.
    const float x1 = float(t ? rect[3] : rect[2]) + 1.0f;
    const float y0 = float(t ? rect[0] : rect[1]);
    const float y1 = float(t ? rect[2] : rect[3]) + 1.0f;
    const float wx = float(t ? height : width);
    const float wy = float(t ? width : height);
    float *v0 = v, *v1 = v + n, *v2 = v + 2 * n, *v3 = v + 3 * n;
    // These are read before the writes below, which replace the same vertices in place.
    const float a = v0[0], b = v3[0], c = v0[1], e = v3[1];
    // The values at 0 and at the far edge of the linear map through the
    // rectangle's two ends.
    const float xlo = fmaf(x1, a, -(x0 * b)) / (x1 - x0);
    const float ylo = fmaf(y1, c, -(y0 * e)) / (y1 - y0);
    // The map passes through xlo at 0 and b at x1, so its slope is (b - xlo) / x1. For pixels 10
    // to 19 of a width of 40 mapped to 0 to 1, xlo is (20 * 0 - 10 * 1) / 10 = -1 and xhi is -1 +
    // 40 * 2 / 20 = 3.
    const float xhi = xlo + wx * (b - xlo) / x1;
    const float yhi = ylo + wy * (e - ylo) / y1;
    v0[0] = xlo;
    v0[1] = ylo;
    v3[0] = xhi;
    v3[1] = yhi;
    if (!t) {
        v1[0] = xhi;
        v1[1] = ylo;
        v2[0] = xlo;
        v2[1] = yhi;
    } else {
        // With the axes swapped, vertex 1 is still the corner at far x and near y, but now its
        // second component runs along x and takes the far value.
        v1[0] = xlo;
        v1[1] = yhi;
        v2[0] = xhi;
        v2[1] = ylo;
    }
}

// Takes the state and its blend descriptors as one block, since the blend address is derived from
// the state's. It must run before the draw is built, which copies the state address into the draw
// descriptor.
void gfx_internal_draw_place_state(gfx_cmd_cursor *allocation, gfx_internal_draw *draw, const gfx_renderer_state *state,
                                   const gfx_blend_state *blend)
{
    uint8_t *image =
        gfxp_cursor_take_gpu(allocation, GFX_RENDERER_STATE_BYTES + size_t(GFX_BLEND_DESC_SIZE) * blend->target_count,
                             GFX_RENDERER_STATE_ALIGNMENT);
    // The state is copied first because the blend emission is handed this image as well as the
    // space behind it; a later copy could undo what it writes there.
    memcpy(image, state->image, GFX_RENDERER_STATE_BYTES);
    const gfx_blend_emission emission = {image, image + GFX_RENDERER_STATE_BYTES, 1};
    gfx_blend_state_emit(blend, &emission);
    // The draw keeps the caller's pointer beside the address of the copy, so changing `state`
    // afterwards does not alter what was placed.
    draw->renderer_state = state;
    draw->renderer_state_address = reinterpret_cast<uint64_t>(image);
    draw->blend_address = draw->renderer_state_address + GFX_RENDERER_STATE_BYTES;
    draw->blend_target_count = blend->target_count;
}

void gfx_internal_draw_state_size(gfx_mem_requirements *requirements, uint32_t blend_targets)
{
    // The sum is formed in 64 bits and then saturated, so a large total cannot wrap to a small
    // size.
    requirements->gpu_size =
        gfx_mem_size_saturate(uint64_t(requirements->gpu_size) + GFX_RENDERER_STATE_BYTES +
                              GFX_RENDERER_STATE_ALIGNMENT + uint64_t(GFX_BLEND_DESC_SIZE) * blend_targets);
    // The alignment is only ever raised, which keeps a stricter demand from other contributors.
    if (requirements->gpu_alignment < GFX_RENDERER_STATE_ALIGNMENT)
        requirements->gpu_alignment = GFX_RENDERER_STATE_ALIGNMENT;
}
