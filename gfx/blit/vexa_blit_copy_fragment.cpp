// The copy-image helper's fragment path: the view formats of both sides,
// the mode and programs of a pass with their caches, and the pass itself:
// a framebuffer over the destination with the destination's preload in
// pre-frame slot 0 when texels around the rectangle's blocks must be kept,
// the copy in slot 1, one fragment job and, after a preload, a cache flush.

#include <string.h>

#include "gfx/blend/vexa_gfx_blend_state.h"
#include "gfx/blit/glsl/vexa_blit_glsl.h"
#include "gfx/blit/vexa_blit_copy_image.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_fragment_state.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

constexpr uint32_t gfxp_no_program = GFX_INTERNAL_STATUS_NO_PROGRAM;
constexpr uint16_t gfxp_depth24 = 151;
constexpr uint16_t gfxp_packed_depth_stencil = 155;
constexpr uint8_t gfxp_chain_usage = 8;
// The linear-layout code 2 in bits 23 to 26 of a surface format word.
constexpr uint32_t gfxp_linear_layout_word = 1u << 24;

uint32_t gfxp_format_flags(uint16_t format)
{
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(format);
    return f != nullptr ? f->flags : 0;
}

bool gfxp_depth_and_stencil(uint16_t format)
{
    const uint32_t both = COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL;
    return (gfxp_format_flags(format) & both) == both;
}

// Depth and stencil formats drawn as colour texels of their size.
uint16_t gfxp_class_map(uint16_t format)
{
    switch (format) {
    case 150:
        return 19;
    case 151:
    case 152:
    case 155:
        return 40;
    case 153:
        return 12;
    default:
        return format;
    }
}

// The plane's own format for a plane of a multi-plane YUV format, else the
// copy class of `cls_of`.
uint16_t gfxp_side_view(const gfx_copy_image_side &side, uint16_t cls_of)
{
    if ((gfxp_format_flags(side.format) & COBJ_GPU_FORMAT_YUV) != 0 &&
        cobj_gpu_format_get_plane_count(side.format, nullptr) > 1)
        return cobj_gpu_format_get_yuv_plane_format(side.format, cobj_aspect_to_plane_index(side.aspect));
    return cobj_gpu_format_get_copy_class(cls_of);
}

void gfxp_block_size(uint16_t format, uint32_t *width, uint32_t *height)
{
    const uint64_t size = cobj_gpu_format_get_block_size(&format, 0);
    // A format without a block size divides by 1.
    *width = uint32_t(size) != 0 ? uint32_t(size) : 1;
    *height = uint32_t(size >> 32) != 0 ? uint32_t(size >> 32) : 1;
}

gfx_view_header gfxp_header(const gfx_copy_image_side &side)
{
    gfx_view_header h = {};
    h.format = side.format;
    h.layout = side.layout;
    h.flags = side.view_flags;
    return h;
}

void gfxp_fragment_flags(gfx_renderer_state *state, const gfx_program_variant *program, bool extra)
{
    const gfx_fragment_attachment_record records[GFX_ATTACHMENT_RECORDS] = {};
    gfx_program_fragment_info info;
    gfx_program_fragment_info_get(program, &info);
    gfx_state_update_fragment_flags(state->image, records, info.property_flags, 1, extra);
}

// One target of `format` when `colour`, else none.
uint32_t gfxp_blend(gfx_blend_state *blend, bool colour, const uint16_t *format)
{
    gfx_blend_description d = {};
    d.target_count = colour ? 1 : 0;
    d.enabled_mask = colour ? 1 : 0;
    d.formats = colour ? format : nullptr;
    d.sample_count = 1;
    d.control_bit17 = 0;
    d.outputs = nullptr;
    d.write_mask = 15;
    return gfx_blend_state_build(blend, &d);
}

// The preload program kind of a destination of view format `view` in
// `mode`.
uint8_t gfxp_preload_kind(uint16_t view, uint8_t mode)
{
    if (mode == GFX_ASPECT_COLOUR)
        return GFX_COPY_PRELOAD_COLOUR;
    if (gfxp_depth_and_stencil(view))
        return GFX_COPY_PRELOAD_DEPTH_STENCIL;
    return mode == GFX_ASPECT_DEPTH ? GFX_COPY_PRELOAD_DEPTH : GFX_COPY_PRELOAD_STENCIL;
}

// The preload of a destination of view format `view` in `mode`.
uint32_t gfxp_select_preload(gfx_copy_image_helper *h, uint16_t view, uint8_t mode)
{
    gfx_internal_pipeline *pipeline = &h->pipeline;
    // One view format can be loaded as colour and as depth or stencil:
    // the kind is part of the key.
    const uint8_t kind = gfxp_preload_kind(view, mode);
    if (h->preload_program != nullptr && h->preload_format == view && h->preload_kind == kind)
        return 0;
    const gfx_program_variant *program = nullptr;
    if (kind == GFX_COPY_PRELOAD_COLOUR) {
        const uint16_t formats[GFX_GLSL_TARGETS] = {view};
        program = gfx_glsl_get_colour_load(h->device, formats, 0, 1, 0, nullptr);
    } else if (kind == GFX_COPY_PRELOAD_DEPTH_STENCIL) {
        program = gfx_glsl_get_depth_stencil_load(h->device, view, 0, 0, 0, 0);
    } else if (kind == GFX_COPY_PRELOAD_DEPTH) {
        program = gfx_glsl_get_depth_load(h->device, 0, 0, 0);
    } else {
        program = gfx_glsl_get_stencil_load(h->device, 0, 0, 0);
    }
    h->preload_kind = kind;
    h->preload_program = program;
    if (program == nullptr)
        return gfxp_no_program;
    gfx_renderer_state_init(program, 0, &h->preload_state, (kind & GFX_ASPECT_DEPTH) != 0,
                            (kind & GFX_ASPECT_STENCIL) != 0);
    h->preload_format = view;
    const uint32_t status =
        gfxp_blend(&pipeline->preload_draw.blend, kind == GFX_COPY_PRELOAD_COLOUR, &h->preload_format);
    if (status != 0) {
        // A state that failed to build is not kept for the next pass.
        h->preload_format = 0;
        return status;
    }
    gfxp_fragment_flags(&h->preload_state, program, true);
    return 0;
}

uint32_t gfxp_select_main(gfx_copy_image_helper *h, uint16_t source_view, uint16_t destination_view, uint8_t mode)
{
    const gfx_program_variant *program = h->layout_mismatch != 0
                                             ? gfx_glsl_get_convert_copy(h->device)
                                             : gfx_glsl_get_copy(h->device, source_view, mode, h->image_source);
    if (program == nullptr)
        return gfxp_no_program;
    if (h->main_source_format == source_view && h->main_destination_format == destination_view &&
        h->main_mode == mode && h->main_program == program)
        return 0;
    h->main_program = program;
    gfx_renderer_state_init(program, 0, &h->main_state, (mode & GFX_ASPECT_DEPTH) != 0,
                            (mode & GFX_ASPECT_STENCIL) != 0);
    const bool colour = (gfxp_format_flags(source_view) & (COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL)) == 0;
    // The blend state reads the format through the pointer while it builds.
    const uint16_t format = source_view;
    const uint32_t status = gfxp_blend(&h->pipeline.main_draw.blend, colour, &format);
    if (status != 0) {
        h->main_source_format = 0;
        h->main_destination_format = 0;
        return status;
    }
    h->main_source_format = source_view;
    h->main_destination_format = destination_view;
    h->main_mode = mode;
    return 0;
}

// The texture slot over one side's view.
void gfxp_texture(gfx_internal_texture *t, uint16_t format, const gfx_copy_image_side &side, uint32_t width,
                  uint32_t height, uint8_t aspect)
{
    gfx_internal_texture_from_view(t, format, side.view_flags, side.layout, width, height, 1, nullptr, aspect,
                                   &side.view);
    t->view_word_b = side.format;
}

} // namespace

void gfx_copy_image_select_view_formats(gfx_copy_image_helper *helper, const gfx_copy_image_request *request,
                                        uint16_t *source_view, uint16_t *destination_view)
{
    const gfx_copy_image_side &s = request->source, &d = request->destination;
    const bool source_qfbc = s.layout == COBJ_LAYOUT_KIND_QFBC, destination_qfbc = d.layout == COBJ_LAYOUT_KIND_QFBC;
    if (source_qfbc && destination_qfbc) {
        *source_view = *destination_view = gfxp_class_map(cobj_gpu_format_get_compressible_variant(d.format));
    } else if (source_qfbc) {
        *source_view = *destination_view = gfxp_class_map(s.format);
    } else if (destination_qfbc) {
        *source_view = *destination_view = gfxp_class_map(d.format);
    } else {
        *source_view = gfxp_side_view(s, d.format);
        *destination_view = gfxp_side_view(d, d.format);
    }
    helper->layout_mismatch = source_qfbc && destination_qfbc && s.format != d.format ? 1 : 0;
}

uint32_t gfx_copy_image_prepare_fragment(gfx_copy_image_helper *helper, const gfx_copy_image_request *request)
{
    const gfx_copy_image_side &s = request->source, &d = request->destination;
    gfx_internal_pipeline *pipeline = &helper->pipeline;

    // 1. and 2. The view formats and the mode: only the packed depth-stencil
    // format is drawn as depth or stencil.
    gfx_internal_pipeline_begin(pipeline);
    uint16_t source_view = 0, destination_view = 0;
    gfx_copy_image_select_view_formats(helper, request, &source_view, &destination_view);
    uint8_t mode = GFX_ASPECT_COLOUR;
    const bool single = s.aspect == GFX_ASPECT_DEPTH || s.aspect == GFX_ASPECT_STENCIL;
    if (single && s.format == gfxp_packed_depth_stencil) {
        source_view = gfxp_packed_depth_stencil;
        destination_view = d.format == gfxp_depth24 ? gfxp_packed_depth_stencil : d.format;
        mode = s.aspect;
    } else if (single && d.format == gfxp_packed_depth_stencil) {
        source_view = s.format == gfxp_depth24 ? gfxp_packed_depth_stencil : s.format;
        destination_view = gfxp_packed_depth_stencil;
        mode = s.aspect;
    }

    // 3. and 4. The preload of the destination.
    const gfx_view_header header = gfxp_header(d);
    gfx_internal_pipeline_check_preload(pipeline, &header, d.aspect, d.width, d.height, d.rect);
    if (pipeline->preload) {
        const uint32_t status = gfxp_select_preload(helper, destination_view, mode);
        if (status != 0)
            return status;
        gfx_internal_pipeline_add_preload(pipeline, helper->preload_program);
    }

    // 5. to 7. The copy.
    const uint32_t status = gfxp_select_main(helper, source_view, destination_view, mode);
    if (status != 0)
        return status;
    if (pipeline->preload)
        gfxp_fragment_flags(&helper->main_state, helper->main_program, false);
    gfx_internal_pipeline_add_main(pipeline, helper->main_program, &pipeline->main_draw.blend);
    return 0;
}

void gfx_copy_image_uniforms(const gfx_copy_image_request *request, uint32_t words[2])
{
    words[0] = cobj_gpu_format_get_hw_format(request->source.format) | gfxp_linear_layout_word;
    words[1] = cobj_gpu_format_get_hw_format(request->destination.format) | gfxp_linear_layout_word;
}

void gfx_copy_image_write_fragment(gfx_copy_image_helper *h, gfx_cmd_cursor *cursor,
                                   const gfx_copy_image_request *request, gfx_fbd_result *result)
{
    const gfx_copy_image_side &s = request->source, &d = request->destination;
    gfx_internal_pipeline *pipeline = &h->pipeline;

    // 1. The rectangles in blocks.
    uint32_t sw = 1, sh = 1, dw = 1, dh = 1;
    gfxp_block_size(s.format, &sw, &sh);
    gfxp_block_size(d.format, &dw, &dh);
    const uint32_t source_blocks[4] = {s.rect[0] / sw, s.rect[1] / sh, s.rect[2] / sw, s.rect[3] / sh};
    const uint32_t destination_blocks[4] = {d.rect[0] / dw, d.rect[1] / dh, d.rect[2] / dw, d.rect[3] / dh};

    // 2. The framebuffer: the whole destination when it is loaded first,
    // else just what the rectangle reaches.
    uint32_t width, height, rect[4];
    if (pipeline->preload) {
        width = d.width;
        height = d.height;
        memcpy(rect, pipeline->preload_rect, sizeof rect);
        if (rect[2] > width - 1)
            rect[2] = width - 1;
        if (rect[3] > height - 1)
            rect[3] = height - 1;
    } else {
        width = destination_blocks[2] + 1;
        height = destination_blocks[3] + 1;
        memcpy(rect, destination_blocks, sizeof rect);
    }

    // 3. A plane of a multi-plane destination is drawn as that plane.
    const uint8_t aspect = cobj_aspect_to_plane_index(d.aspect) != 0 ? d.aspect : h->main_mode;

    // 6. The framebuffer descriptor.
    const gfx_view_header header = gfxp_header(d);
    memset(result, 0, sizeof *result);
    gfx_internal_pipeline_write_framebuffer(pipeline, cursor, width, height, rect, h->main_destination_format, aspect,
                                            &header, &d.view, 1, result);
    if ((result->flags & GFX_FBD_RESULT_ROUNDED) != 0) {
        width = (width + 15) & ~15u;
        height = (height + 15) & ~15u;
    }

    // 7. The destination's own texels into slot 0.
    if (pipeline->preload) {
        const float x0 = float(pipeline->preload_rect[0]), y0 = float(pipeline->preload_rect[1]);
        const float x1 = float(pipeline->preload_rect[2] + 1 < d.width ? pipeline->preload_rect[2] + 1 : d.width);
        const float y1 = float(pipeline->preload_rect[3] + 1 < d.height ? pipeline->preload_rect[3] + 1 : d.height);
        const float vertices[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
        gfx_internal_texture texture;
        gfxp_texture(&texture, h->preload_format, d, width, height, h->preload_kind);
        gfx_internal_preload_draw_emit(cursor, result, h->device, &h->preload_state, &pipeline->preload_draw,
                                       h->preload_program, width, height, vertices, &texture, rect);
    }

    // 8. The copy into slot 1, in blocks of both sides.
    const float x0 = float(source_blocks[0]), y0 = float(source_blocks[1]);
    const float x1 = float(source_blocks[2] + 1), y1 = float(source_blocks[3] + 1);
    const float vertices[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    const bool plane = s.aspect == 0x10 || s.aspect == 0x20 || s.aspect == 0x40;
    gfx_internal_texture texture;
    gfxp_texture(&texture, h->layout_mismatch != 0 ? s.format : h->main_source_format, s, s.width, s.height,
                 h->main_mode == GFX_ASPECT_COLOUR && plane ? s.aspect : h->main_mode);
    uint32_t uniforms[2];
    gfx_copy_image_uniforms(request, uniforms);
    gfx_internal_draw draw = {};
    draw.device = h->device;
    draw.renderer_state = &h->main_state;
    draw.width = width;
    draw.height = height;
    draw.vertices = vertices;
    draw.uniforms = uniforms;
    draw.textures = &texture;
    draw.flags = GFX_INTERNAL_DRAW_SAMPLER_BIT1;
    memcpy(draw.rect, destination_blocks, sizeof draw.rect);
    gfx_internal_draw_place_state(cursor, &draw, &h->main_state, &pipeline->main_draw.blend);
    gfx_internal_slot_mode(result, 1, 1);
    uint8_t *slot = gfx_internal_slot_descriptor(result, 1);
    gfx_texture_descriptor_build(&pipeline->main_draw.desc, &draw, h->main_program, cursor, slot, 1, 0);
    slot[1] &= uint8_t(~GFX_INTERNAL_SLOT_EXTEND_BIT);
}

void gfx_copy_image_emit_fragment(gfx_copy_image_helper *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream,
                                  const gfx_copy_image_request *request)
{
    gfx_fbd_result result;
    gfx_copy_image_write_fragment(helper, cursor, request, &result);
    // 4. and 5. The stream's fragment chain, or a new one, and the job.
    gfx_job_chain *chain = gfx_internal_chain_get(cursor, stream, GFX_CHAIN_FRAGMENT, gfxp_chain_usage);
    gfx_internal_fragment_job_emit(cursor, chain, &result);
    // 9. After a preload, the flush behind the job in the same chain.
    gfx_internal_pipeline_emit_cache_flush(&helper->pipeline, cursor, stream);
}
