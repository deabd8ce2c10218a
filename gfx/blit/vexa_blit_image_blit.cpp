// The image blit helper: program selection with its caches, the pass's
// framebuffer, readback and main draws, the coordinate transform, and the
// pass's chain with its fragment and cache-flush jobs.

#include "gfx/blit/vexa_blit_image_blit.h"

#include <math.h>
#include <string.h>

#include "gfx/blend/vexa_gfx_blend_state.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_fragment_state.h"
#include "gfx/draw/vexa_gfx_resource_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// A pass with no program for its formats or aspect.
constexpr uint32_t gfxp_unsupported = GFX_INTERNAL_STATUS_NO_PROGRAM;
// Eight floats, the size of the coefficient array that gfx_blit_image_transform fills and the main
// draw takes as its uniforms.
constexpr uint32_t gfxp_uniform_bytes = 32;
// The main draw gets no vertex array; its sampling position comes from the uniforms alone.
constexpr uint8_t gfxp_main_vertex_components = 0;
// x, y and the slice coordinate of each of the four corners built in gfx_blit_image_write.
constexpr uint8_t gfxp_preload_vertex_components = 3;
constexpr uint32_t gfxp_fragment_alignment = 64;
constexpr uint8_t gfxp_chain_usage = 8;
// Destinations of this format take the D24 variants of the combined depth and stencil programs, in
// the main draw and in the readback.
constexpr uint16_t gfxp_packed_depth_stencil = 155;

// YUV colour standards of a conversion word's first byte.
constexpr uint8_t gfxp_bt709 = 2;
constexpr uint8_t gfxp_bt601 = 3;
constexpr uint8_t gfxp_bt2020 = 4;

// A format without a descriptor yields no flags, so the callers treat it as neither YUV nor depth
// nor stencil.
uint32_t gfxp_format_flags(uint16_t format)
{
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(format);
    return f != nullptr ? f->flags : 0;
}

// Gives null for a missing device, an identifier past the table or an empty entry. Both selectors
// turn that null into gfxp_unsupported.
const gfx_program_variant *gfxp_builtin(const gfx_device *device, uint32_t id)
{
    return device != nullptr && id < GFX_BUILTIN_PROGRAM_COUNT ? device->builtin_programs[id] : nullptr;
}

// The renderer state of a draw writing the aspect, and its blend state:
// one target for colour, none otherwise.
uint32_t gfxp_draw_states(gfx_internal_slot *slot, gfx_renderer_state *state, const gfx_program_variant *program,
                          uint8_t aspect, const uint16_t *format)
{
    // The aspect is a bit set, so a combined pass switches on the depth and the stencil write
    // together.
    gfx_renderer_state_init(program, 0, state, (aspect & GFX_ASPECT_DEPTH) != 0, (aspect & GFX_ASPECT_STENCIL) != 0);
    // Compared for equality and not as a bit: the description names a target only when colour is
    // the whole aspect. Target and mask must agree, one target with bit 0 set, or none with an
    // empty mask.
    const bool colour = aspect == GFX_ASPECT_COLOUR;
    gfx_blend_description d = {};
    d.target_count = colour ? 1 : 0;
    d.enabled_mask = colour ? 1 : 0;
    d.formats = format;
    d.sample_count = 1;
    d.control_bit17 = 0;
    d.outputs = nullptr;
    d.write_mask = 15;
    return gfx_blend_state_build(&slot->blend, &d);
}

// Refreshes the fragment flags inside an already initialised state image, so it has to follow
// gfxp_draw_states for the same program. The attachment records passed are all zero, which leaves
// the program's property flags and `extra` as the varying inputs. The readback passes true, the
// main draw of a preloading pass false.
void gfxp_fragment_flags(gfx_renderer_state *state, const gfx_program_variant *program, bool extra)
{
    const gfx_fragment_attachment_record records[GFX_ATTACHMENT_RECORDS] = {};
    gfx_program_fragment_info info;
    gfx_program_fragment_info_get(program, &info);
    gfx_state_update_fragment_flags(state->image, records, info.property_flags, 1, extra);
}

uint32_t gfxp_select_preload(gfx_blit_image_helper *h, const gfx_blit_parameters *p)
{
    const uint16_t format = p->destination_header.format;
    if (h->preload_valid && h->preload_format == format && h->preload_aspect == p->aspect)
        return 0;
    // Until the selection succeeds the next pass selects again.
    h->preload_valid = 0;
    // Stored before the states are built, because gfxp_draw_states is given the address of this
    // field as its format list.
    h->preload_format = format;
    uint32_t id = 0;
    uint8_t loaded = 0;
    if (gfx_blit_image_preload_shader(p->aspect, format, &id, &loaded) != 0)
        return gfxp_unsupported;
    // The identifier was only chosen from the format and aspect; the device may still have no
    // program under it, which ends the selection with the valid flag at 0.
    const gfx_program_variant *program = gfxp_builtin(h->device, id);
    if (program == nullptr)
        return gfxp_unsupported;
    h->preload_program = program;
    // Keeps the aspect the readback really loads, which can be wider than the pass's own.
    // gfx_blit_image_write builds the readback's texture with it, so program and texture agree.
    h->preload_aspect = loaded;
    const uint32_t status =
        gfxp_draw_states(&h->pipeline.preload_draw, &h->preload_state, program, loaded, &h->preload_format);
    if (status != 0)
        return status;
    gfxp_fragment_flags(&h->preload_state, program, true);
    h->preload_valid = 1;
    return 0;
}

uint32_t gfxp_select_main(gfx_blit_image_helper *h, const gfx_blit_parameters *p)
{
    const uint16_t destination = p->destination_header.format;
    // The same test as in gfx_blit_image_main_shader: the program depends on whether the source
    // has more than one slice, not on how many. Depths 3 and 5 therefore share one selection.
    const uint8_t is_3d = p->source_depth > 1;
    if (h->main_valid && h->main_aspect == p->aspect && h->main_destination_format == destination &&
        h->main_source_format == p->source_format && h->main_3d == is_3d)
        return 0;
    // Cleared before the keys change, and set again only at the end. Any early return below thus
    // leaves keys that cannot match, and the next pass starts over.
    h->main_valid = 0;
    h->main_aspect = p->aspect;
    h->main_destination_format = destination;
    h->main_source_format = p->source_format;
    h->main_3d = is_3d;
    uint32_t id = 0;
    if (gfx_blit_image_main_shader(p->aspect, destination, p->source_format, p->source_depth, p->source_conversion,
                                   &id) != 0)
        return gfxp_unsupported;
    // A null program must stop here, since the state initialisation below is handed the pointer.
    const gfx_program_variant *program = gfxp_builtin(h->device, id);
    if (program == nullptr)
        return gfxp_unsupported;
    h->main_program = program;
    const uint32_t status =
        gfxp_draw_states(&h->pipeline.main_draw, &h->main_state, program, p->aspect, &h->main_destination_format);
    if (status != 0)
        return status;
    h->main_valid = 1;
    return 0;
}

// t of the pass's slice within the destination's slice range.
float gfxp_slice_t(const gfx_blit_parameters *p)
{
    // Widened to 64 bits before subtracting, so that distant corners cannot overflow. With z from
    // 0 to 3, slice 1 gives (1 + 0.5) / 4 = 0.375, the centre of the second of four slices; the +
    // 1 is there because both ends are inclusive.
    const int64_t range = int64_t(p->destination_box[1][2]) - p->destination_box[0][2];
    return float((double(p->slice) + 0.5) / double((range < 0 ? -range : range) + 1));
}

// These three adapters only restore the types behind the untyped pointers of gfx_internal_op. The
// helper passed in must be a gfx_blit_image_helper and the parameters a gfx_blit_parameters, as
// nothing checks them.
uint32_t gfxp_op_prepare(void *helper, const void *params)
{
    return gfx_blit_image_prepare(static_cast<gfx_blit_image_helper *>(helper),
                                  static_cast<const gfx_blit_parameters *>(params));
}

gfx_mem_requirements gfxp_op_requirement(void *helper, gfx_job_chain_list *stream)
{
    return gfx_blit_image_requirement(static_cast<gfx_blit_image_helper *>(helper), stream);
}

void gfxp_op_emit(void *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream, const void *params)
{
    gfx_blit_image_emit(static_cast<gfx_blit_image_helper *>(helper), cursor, stream,
                        static_cast<const gfx_blit_parameters *>(params));
}

} // namespace

// The order is prepare, then requirement, then emit: the requirement reads the pipeline that
// prepare set up, and emit writes with the programs and states that prepare chose.
const gfx_internal_op gfx_blit_image_op = {gfxp_op_prepare, gfxp_op_requirement, gfxp_op_emit};

// Computes an identifier from blocks of consecutive programs, so the order of the identifier list
// is part of this function's contract. On failure `id` is left unwritten.
uint32_t gfx_blit_image_main_shader(uint8_t aspect, uint16_t destination_format, uint16_t source_format,
                                    uint32_t source_depth, const uint32_t *conversion, uint32_t *id)
{
    const uint32_t third = source_depth > 1 ? 1 : 0;
    switch (aspect) {
    case GFX_ASPECT_COLOUR:
        // YUV sources are handled before the integer classes and look at neither the destination
        // format nor the source depth.
        if ((gfxp_format_flags(source_format) & COBJ_GPU_FORMAT_YUV) != 0) {
            if (conversion == nullptr)
                return gfxp_unsupported;
            // For a word of 0x0103 the standard is 3 and the range 1, which picks the program one
            // past the BT601 full-range one.
            const uint8_t standard = uint8_t(*conversion & 0xffu), range = uint8_t(*conversion >> 8 & 0xffu);
            // The range is added to an identifier below, so a value above 1 would run into another
            // standard's programs.
            if (range > 1)
                return gfxp_unsupported;
            uint32_t first = 0;
            if (standard == gfxp_bt601)
                first = GFX_SHADER_BLIT_IMAGE_COLOR_YUV_BT601FULL;
            else if (standard == gfxp_bt709)
                first = GFX_SHADER_BLIT_IMAGE_COLOR_YUV_BT709FULL;
            else if (standard == gfxp_bt2020)
                first = GFX_SHADER_BLIT_IMAGE_COLOR_YUV_BT2020FULL;
            else
                return gfxp_unsupported;
            *id = first + range;
            return 0;
        }
        *id = (third ? GFX_SHADER_BLIT_IMAGE_COLOR_T3D_INONE_ONONE : GFX_SHADER_BLIT_IMAGE_COLOR_T2D_INONE_ONONE) +
              3 * cobj_gpu_format_integer_class(source_format) + cobj_gpu_format_integer_class(destination_format);
        return 0;
    // For the depth and stencil aspects the 3D program must directly follow its 2D one, since
    // `third` is simply added.
    case GFX_ASPECT_DEPTH:
        *id = GFX_SHADER_BLIT_IMAGE_DEPTH_T2D + third;
        return 0;
    case GFX_ASPECT_STENCIL:
        *id = GFX_SHADER_BLIT_IMAGE_STENCIL_T2D + third;
        return 0;
    case GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL:
        *id = (destination_format == gfxp_packed_depth_stencil ? GFX_SHADER_BLIT_IMAGE_D24S8_T2D
                                                               : GFX_SHADER_BLIT_IMAGE_DEPTH_STENCIL_T2D) +
              third;
        return 0;
    default:
        return gfxp_unsupported;
    }
}

// Chooses the readback by destination alone; the source plays no part. `loaded_aspect` is written
// even when the result is a failure, `id` only on success.
uint32_t gfx_blit_image_preload_shader(uint8_t aspect, uint16_t format, uint32_t *id, uint8_t *loaded_aspect)
{
    const uint8_t both = GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL;
    const uint32_t flags = gfxp_format_flags(format);
    // Both format flags are required for the widening. A depth-only format keeps its aspect and
    // falls to the plain depth readback below.
    if ((aspect == GFX_ASPECT_DEPTH || aspect == GFX_ASPECT_STENCIL) && (flags & COBJ_GPU_FORMAT_DEPTH) != 0 &&
        (flags & COBJ_GPU_FORMAT_STENCIL) != 0)
        aspect = both; // a combined format is loaded whole
    *loaded_aspect = aspect;
    switch (aspect) {
    case GFX_ASPECT_COLOUR: {
        // Class 1 takes the signed and class 2 the unsigned integer output; every other class
        // shares the last program.
        const uint32_t c = cobj_gpu_format_integer_class(format);
        *id = c == 1   ? GFX_SHADER_READBACK_1X_UNRESOLVED_COLOR_MRT1_OSINT
              : c == 2 ? GFX_SHADER_READBACK_1X_UNRESOLVED_COLOR_MRT1_OUINT
                       : GFX_SHADER_READBACK_1X_UNRESOLVED_COLOR_MRT1_ONONE;
        return 0;
    }
    case GFX_ASPECT_DEPTH:
        *id = GFX_SHADER_READBACK_1X_UNRESOLVED_DEPTH;
        return 0;
    case GFX_ASPECT_STENCIL:
        *id = GFX_SHADER_READBACK_1X_UNRESOLVED_STENCIL;
        return 0;
    case GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL:
        *id = format == gfxp_packed_depth_stencil ? GFX_SHADER_READBACK_1X_UNRESOLVED_DEPTH_STENCIL_D24
                                                  : GFX_SHADER_READBACK_1X_UNRESOLVED_DEPTH_STENCIL;
        return 0;
    default:
        return gfxp_unsupported;
    }
}

// Works in double and narrows to float only when storing, so large coordinates lose little before
// the subtraction. The box values are used as they are, without dividing by the source size, so
// the result is in the units of source_box.
void gfx_blit_image_transform(const gfx_blit_parameters *p, float coef[8])
{
    const int32_t *d0 = p->destination_box[0], *d1 = p->destination_box[1];
    double sx0 = p->source_box[0][0], sx1 = p->source_box[1][0];
    double sy0 = p->source_box[0][1], sy1 = p->source_box[1][1];
    // After this exchange sx0 and sx1 hold the source's y range, because destination X walks along
    // source y in a transposed pass. The matrix below puts the rows back in source order.
    if (p->transpose) {
        double t = sx0;
        sx0 = sy0;
        sy0 = t;
        t = sx1;
        sx1 = sy1;
        sy1 = t;
    }
    // Destination pixel X reads the source at x0 + sx (X - x0 + 0.5): its centre.
    const double sx = (sx1 - sx0) / (double(d1[0]) - d0[0] + 1);
    const double sy = (sy1 - sy0) / (double(d1[1]) - d0[1] + 1);
    const double ox = sx0 - sx * (double(d0[0]) - 0.5);
    const double oy = sy0 - sy * (double(d0[1]) - 0.5);
    const double t = gfxp_slice_t(p);
    // Interpolates between the source's z corners by the pass's position. For a source from 0 to 8
    // and t = 0.375 the slice is 3.
    const double s = double(p->source_box[0][2]) * (1 - t) + double(p->source_box[1][2]) * t;
    const double rows[2][4] = {{sx, 0, ox, 0}, {0, sy, oy, s}};
    // Row 0 yields source x and row 1 source y. When transposed, source x depends on destination Y
    // alone and source y on X alone, hence the coefficients off the diagonal. The slice stays in
    // the last place of row 1 either way.
    const double transposed[2][4] = {{0, sy, oy, 0}, {sx, 0, ox, s}};
    const double(*m)[4] = p->transpose ? transposed : rows;
    for (uint32_t r = 0; r < 2; r++)
        for (uint32_t c = 0; c < 4; c++)
            coef[4 * r + c] = float(m[r][c]);
}

void gfx_blit_image_init(gfx_blit_image_helper *helper, gfx_device *device, uint8_t mode)
{
    helper->chain = nullptr;
    gfx_blit_image_setup(helper, device, mode);
}

// Sets the device, the mode and the two draw layouts, but touches neither the valid flags nor the
// cached programs. The memory must therefore be zeroed before the first use, or a stray valid flag
// could pass for a finished selection.
void gfx_blit_image_setup(gfx_blit_image_helper *helper, gfx_device *device, uint8_t mode)
{
    helper->device = device;
    helper->pipeline.device = device;
    helper->pipeline.mode = mode;
    // The component count and the uniform size given here have to match what gfx_blit_image_write
    // supplies: no vertices and eight floats for the main draw, three floats per corner for the
    // readback.
    gfx_internal_pipeline_setup_main(&helper->pipeline, gfxp_main_vertex_components, 1, 1, 0, gfxp_uniform_bytes);
    gfx_internal_pipeline_setup_preload(&helper->pipeline, gfxp_preload_vertex_components);
}

void gfx_blit_image_release(gfx_blit_image_helper *helper)
{
    gfx_internal_pipeline_release(&helper->pipeline);
}

uint32_t gfx_blit_image_prepare(gfx_blit_image_helper *helper, const gfx_blit_parameters *params)
{
    // With the record empty, the gfx_blit_image_requirement call that follows counts the space of
    // this pass's new chain.
    helper->chain = nullptr;
    return gfx_blit_image_select(helper, params);
}

// Resets the pipeline, decides whether a readback is needed, then picks the programs. The readback
// is added before the main draw. A failure returns at once with the pipeline partly filled, so the
// caller must not go on to emit.
uint32_t gfx_blit_image_select(gfx_blit_image_helper *h, const gfx_blit_parameters *p)
{
    gfx_internal_pipeline *pipeline = &h->pipeline;
    // The mode comes from each pass and replaces the one given at set-up, so it has to be stored
    // before the pipeline begins.
    pipeline->mode = p->mode;
    gfx_internal_pipeline_begin(pipeline);
    const int32_t(*box)[3] = p->destination_box;
    // The signed corners become unsigned here and again in gfx_blit_image_write, so the box must
    // not contain negative coordinates.
    const uint32_t rect[4] = {uint32_t(box[0][0]), uint32_t(box[0][1]), uint32_t(box[1][0]), uint32_t(box[1][1])};
    gfx_internal_pipeline_check_preload(pipeline, &p->destination_header, p->aspect, p->destination_width,
                                        p->destination_height, rect);
    // gfx_blit_image_write tests the same flag later, so the readback program chosen here is the
    // one it will draw with.
    if (pipeline->preload) {
        const uint32_t status = gfxp_select_preload(h, p);
        if (status != 0)
            return status;
        gfx_internal_pipeline_add_preload(pipeline, h->preload_program);
    }
    const uint32_t status = gfxp_select_main(h, p);
    if (status != 0)
        return status;
    if (pipeline->preload)
        gfxp_fragment_flags(&h->main_state, h->main_program, false);
    gfx_internal_pipeline_add_main(pipeline, h->main_program, &pipeline->main_draw.blend);
    return 0;
}

// Must run after a successful selection, since the pipeline's figure depends on the draws added
// there. The fragment job is added on top, with a sum in 64 bits that saturates instead of
// wrapping to a small size.
gfx_mem_requirements gfx_blit_image_requirement(gfx_blit_image_helper *helper, gfx_job_chain_list *)
{
    gfx_mem_requirements r = gfx_internal_pipeline_requirement(&helper->pipeline);
    r.gpu_size = gfx_mem_size_saturate(uint64_t(r.gpu_size) + GFX_INTERNAL_FRAGMENT_JOB_BYTES);
    // Only ever raises the alignment; a stricter one from the pipeline is kept.
    if (r.gpu_alignment < gfxp_fragment_alignment)
        r.gpu_alignment = gfxp_fragment_alignment;
    // Emit creates a chain for each pass, and prepare has just cleared the record, so the chain's
    // own bytes are included.
    if (helper->chain == nullptr)
        gfx_internal_chain_size(&r);
    return r;
}

// Writes the framebuffer first, because its result supplies the slots that both draws are built
// into and the flag that decides the draw size. It uses the formats, programs and states left by
// gfx_blit_image_select for the same parameters.
void gfx_blit_image_write(gfx_blit_image_helper *h, gfx_cmd_cursor *cursor, const gfx_blit_parameters *p,
                          gfx_fbd_result *result)
{
    gfx_internal_pipeline *pipeline = &h->pipeline;
    const int32_t(*box)[3] = p->destination_box;

    // 1. The framebuffer: the whole destination when it is loaded first,
    // else just what the box reaches.
    uint32_t width, height, rect[4];
    if (pipeline->preload) {
        width = p->destination_width;
        height = p->destination_height;
        memcpy(rect, pipeline->preload_rect, sizeof rect);
        // The rectangle's corners are inclusive and may reach past the image. On an image 100
        // wide, a right edge of 111 becomes 99.
        if (rect[2] > width - 1)
            rect[2] = width - 1;
        if (rect[3] > height - 1)
            rect[3] = height - 1;
    } else {
        // The last pixel is inclusive, so a box from 10 to 19 needs a width of 20. The rectangle
        // still begins at 10, and the pixels before it stay outside.
        width = uint32_t(box[1][0]) + 1;
        height = uint32_t(box[1][1]) + 1;
        const uint32_t r[4] = {uint32_t(box[0][0]), uint32_t(box[0][1]), uint32_t(box[1][0]), uint32_t(box[1][1])};
        memcpy(rect, r, sizeof rect);
    }
    memset(result, 0, sizeof *result);
    gfx_internal_pipeline_write_framebuffer(pipeline, cursor, width, height, rect, h->main_destination_format,
                                            h->main_aspect, &p->destination_header, &p->destination_view, 1, result);
    // Known only once the framebuffer is written. From here on width and height serve the draws
    // alone: 100 becomes 112, while 96 stays 96.
    if ((result->flags & GFX_FBD_RESULT_ROUNDED) != 0) {
        width = (width + 15) & ~15u;
        height = (height + 15) & ~15u;
    }
    const float t = gfxp_slice_t(p);

    // 2. The readback of the destination into slot 0.
    if (pipeline->preload) {
        const float x0 = float(rect[0]), y0 = float(rect[1]);
        // Turns the inclusive edge into an exclusive one and limits it by the image's real size.
        // The local width cannot be used for this, as it may just have been rounded up.
        const float x1 = float(rect[2] + 1 < p->destination_width ? rect[2] + 1 : p->destination_width);
        const float y1 = float(rect[3] + 1 < p->destination_height ? rect[3] + 1 : p->destination_height);
        // Four corners in the order top left, top right, bottom left, bottom right, each carrying
        // the same slice coordinate.
        const float vertices[12] = {x0, y0, t, x1, y0, t, x0, y1, t, x1, y1, t};
        gfx_internal_texture texture;
        // The texture is the destination itself, seen through the same view the framebuffer was
        // written with, so the readback fetches the slice that this pass is about to overwrite.
        gfx_internal_texture_from_view(&texture, p->destination_header.format, p->destination_header.flags,
                                       p->destination_header.layout, p->destination_width, p->destination_height,
                                       p->destination_depth, nullptr, h->preload_aspect, &p->destination_view);
        gfx_internal_preload_draw_emit(cursor, result, h->device, &h->preload_state, &pipeline->preload_draw,
                                       h->preload_program, width, height, vertices, &texture, rect);
    }

    // 3. and 4. The transform and the main draw into slot 1.
    float coef[8];
    gfx_blit_image_transform(p, coef);
    gfx_internal_texture texture;
    gfx_internal_texture_from_view(&texture, p->source_format, p->source_view_word, p->source_view_byte,
                                   p->source_width, p->source_height, p->source_depth, p->source_conversion, p->aspect,
                                   &p->source_surface);
    // The vertex pointer stays null, which fits the main draw's zero vertex components. The draw
    // borrows `coef` and `texture` from this stack frame, so its pointers are good only until the
    // function returns.
    gfx_internal_draw draw = {};
    draw.device = h->device;
    draw.renderer_state = &h->main_state;
    draw.width = width;
    draw.height = height;
    draw.uniforms = coef;
    draw.textures = &texture;
    draw.transposed = p->transpose;
    draw.flags = p->filter ? GFX_INTERNAL_DRAW_SAMPLER_BIT1 : 0;
    // The exact box, even when the framebuffer covers the larger readback rectangle. The pixels
    // between the two are left to the readback in slot 0.
    const uint32_t r[4] = {uint32_t(box[0][0]), uint32_t(box[0][1]), uint32_t(box[1][0]), uint32_t(box[1][1])};
    memcpy(draw.rect, r, sizeof draw.rect);
    // Comes after the selection has finished changing main_state, as it is the state and the blend
    // state that are placed for this draw.
    gfx_internal_draw_place_state(cursor, &draw, &h->main_state, &pipeline->main_draw.blend);
    gfx_internal_slot_mode(result, 1, 1);
    uint8_t *slot = gfx_internal_slot_descriptor(result, 1);
    gfx_texture_descriptor_build(&pipeline->main_draw.desc, &draw, h->main_program, cursor, slot, 1, 0);
    // Done after the build call, which is handed the same slot, so that the bit is clear in the
    // finished descriptor.
    slot[1] &= uint8_t(~GFX_INTERNAL_SLOT_EXTEND_BIT);
}

// The framebuffer and draws are written before the chain exists, because the fragment job needs
// the finished result. The cache flush goes to the stream and not to this chain, after the job
// whose output it follows.
void gfx_blit_image_emit(gfx_blit_image_helper *h, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream,
                         const gfx_blit_parameters *params)
{
    gfx_fbd_result result;
    gfx_blit_image_write(h, cursor, params, &result);
    // Each pass has a chain of its own, in pass order.
    h->chain = gfx_job_chain_new(cursor, GFX_CHAIN_FRAGMENT, gfxp_chain_usage, 0);
    // The chain is appended to the stream as soon as it exists, so the stream's order is the order
    // of the emit calls.
    gfx_job_chain_append(stream, h->chain);
    gfx_internal_fragment_job_emit(cursor, h->chain, &result);
    gfx_internal_pipeline_emit_cache_flush(&h->pipeline, cursor, stream);
}

void gfx_blit_image_reset(gfx_blit_image_helper *helper)
{
    helper->chain = nullptr;
}
