// The copy-image helper: set-up of its compute records, the path decision,
// the requirement of a pass, and the compute pass with its element formats,
// uniform block, image bindings or attribute block, and its chain.

#include "gfx/blit/vexa_blit_copy_image.h"

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/blit/vexa_blit_hook.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_internal_resources.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_hw_format.h"

// Turns an image-copy request into either a dispatched compute job or a call to the fragment
// functions. Set-up loads the compute programs once and keeps one worst-case memory figure for
// them. For a pass, prepare stores the chosen path in the helper, requirement reads that path to
// size the reservation, and emit reads it again to write the work, so the three must run in that
// order for the same request. The compute plan depends on the request alone: prepare builds it to
// test for a missing program, and emit builds it again instead of finding it in the helper.
const uint8_t gfx_copy_image_shader_ids[GFX_COPY_PROGRAMS] = {
    GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT,
    GFX_SHADER_COPY_IMAGE_DEFAULT,
    GFX_SHADER_COPY_IMAGE_DSTBLOCKSIZE1X1,
    GFX_SHADER_COPY_IMAGE_DSTBLOCKSIZE4X4,
    GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE1X1,
    GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE1X1_DSTBLOCKSIZE1X1,
    GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE1X1_DSTBLOCKSIZE4X4,
    GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4,
    GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE1X1,
    GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE4X4,
};

namespace {

// Twelve 32-bit words, matching the list gfx_copy_image_plan copies for the image copy; the memory
// copy's sixteen words take the 64 bytes below. Set-up sizes its memory from the same two
// constants, so they must change together with the lists.
constexpr uint32_t gfxp_image_uniform_bytes = 48;
constexpr uint32_t gfxp_memory_uniform_bytes = 64;
constexpr uint32_t gfxp_image_bindings = 2;
// Two 16-byte buffer descriptors at offsets 0 and 16, then two 8-byte attribute words at 32 and
// 40.
constexpr uint32_t gfxp_attribute_block_bytes = 48;
constexpr uint32_t gfxp_attribute_block_alignment = 32;
// The attribute block and its alignment slack.
constexpr uint32_t gfxp_compute_extra_bytes = 88;
constexpr uint32_t gfxp_compute_alignment = 32;
constexpr uint32_t gfxp_fragment_job_alignment = 64;
constexpr uint8_t gfxp_chain_usage = 8;
constexpr uint32_t gfxp_workgroup = 8;
// The largest destination rectangle that stays on the compute path when drawing would also be
// possible: 256 x 256 is exactly 65536 texels and is computed, 257 x 256 is 65792 and is drawn.
constexpr uint32_t gfxp_compute_texels = 0x10000;
constexpr uint32_t gfxp_renderable = 0x80; // of the tiled capability word
constexpr uint8_t gfxp_main_vertex_components = 2;
constexpr uint8_t gfxp_preload_vertex_components = 2;
constexpr uint32_t gfxp_main_uniform_bytes = 8;

static_assert(sizeof(gfx_copy_view) == 128, "128-byte views");

gfx_blit_hook<gfx_copy_image_hook> gfxp_hook = {nullptr, nullptr};

// A format without a description has no flags, so it counts as neither block-compressed nor YUV.
uint32_t gfxp_format_flags(uint16_t format)
{
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(format);
    return f != nullptr ? f->flags : 0;
}

// One side for which this holds is enough to turn the whole pass into a memory copy.
bool gfxp_blocked(uint16_t format)
{
    return (gfxp_format_flags(format) & COBJ_GPU_FORMAT_BLOCK_COMPRESSED) != 0 ||
           cobj_gpu_format_is_packed_yuv(format) != 0;
}

// The compressed framebuffer layouts, and any layout the compute copy does
// not know, are drawn.
bool gfxp_compressed_layout(uint8_t layout)
{
    return layout != COBJ_LAYOUT_KIND_LINEAR && layout != COBJ_LAYOUT_KIND_TILED;
}

// Rounds down, so 24 gives 4. __builtin_clz is undefined for zero, hence the separate case. A
// caller that needs an exact power of two has to check for it, as gfx_copy_element_format does.
uint32_t gfxp_log2(uint32_t v)
{
    return v == 0 ? 0 : 31u - uint32_t(__builtin_clz(v));
}

// A block format: the plane's own format for a multi-plane YUV format.
uint16_t gfxp_block_format(uint16_t format, uint8_t aspect)
{
    if ((gfxp_format_flags(format) & COBJ_GPU_FORMAT_YUV) != 0 && cobj_gpu_format_get_plane_count(format, nullptr) > 1)
        return cobj_gpu_format_get_yuv_plane_format(format, cobj_aspect_to_plane_index(aspect));
    return format;
}

void gfxp_block_size(uint16_t format, uint8_t aspect, uint32_t *width, uint32_t *height)
{
    const uint16_t block = gfxp_block_format(format, aspect);
    // The width comes back in the low 32 bits and the height in the high 32 bits. A zero half is
    // replaced by 1 below, because gfx_copy_image_plan divides by both.
    const uint64_t size = cobj_gpu_format_get_block_size(&block, 0);
    *width = uint32_t(size) != 0 ? uint32_t(size) : 1;
    *height = uint32_t(size >> 32) != 0 ? uint32_t(size >> 32) : 1;
}

// Tile class of a side: 1 for tiles of one block, 2 for 4 x 4 blocks, else 0.
uint32_t gfxp_tile_class(uint32_t tile_log2)
{
    if (tile_log2 == 0)
        return 1;
    // Log2 width 2 in the low byte and log2 height 2 in the high byte. Another shape, such as 4 x
    // 1 with the value 2, gets class 0; its real tile size still reaches the shader in the last
    // four uniform words.
    return tile_log2 == (2u | 2u << 8) ? 2 : 0;
}

// Log2 tile width and height in blocks (low and high byte); a linear side
// has tiles of one block.
uint32_t gfxp_tile_log2(const gfx_copy_image_side &side)
{
    if (side.layout != COBJ_LAYOUT_KIND_TILED)
        return 0;
    return cobj_gpu_format_get_plane_tile_shape(&side.format, COBJ_LAYOUT_KIND_TILED, 0);
}

uint32_t gfxp_row_blocks(const gfx_copy_image_side &side)
{
    // The stride is in bytes, so 1024 with 16-byte blocks gives 64 blocks. A format that reports
    // no block size gives 0 instead of a division by zero.
    const uint32_t bytes = cobj_gpu_format_get_plane_bytes_per_block(side.format, 0);
    return bytes != 0 ? side.view.planes[0].row_stride / bytes : 0;
}

// The memory one side's descriptors point at: its view made a plane set.
gfx_plane_set gfxp_plane_set(const gfx_copy_view &view)
{
    gfx_plane_set set;
    memset(&set, 0, sizeof set);
    memcpy(set.planes, view.planes, sizeof set.planes);
    return set;
}

// Binding `slot` of the image copy: buffer pair, size record and attribute
// word in the resource table's storage-image block.
void gfxp_bind_image(gfx_internal_resources *record, uint32_t slot, const gfx_copy_image_side &side,
                     const gfx_copy_element &element)
{
    const uint32_t p = cobj_aspect_to_plane_index(side.aspect);
    // Without disjoint planes the descriptor starts at plane 0 and reaches
    // plane p by its offset. With them plane p's own record already
    // addresses the pass's level and layer, so only the element's offset
    // remains.
    uint32_t offset = element.offset;
    // With plane 1 lying 4096 bytes after plane 0 and an element offset of 0, the result is 4096.
    // The distance is kept in 32 bits, so plane p has to lie after plane 0 and within 4 GiB of it.
    if (!side.disjoint)
        offset += uint32_t(side.view.planes[p].address - side.view.planes[0].address);
    const gfx_plane_set set = gfxp_plane_set(side.view);
    // The view refers to the local plane set by pointer, so the set has to stay alive until the
    // descriptor is built.
    const gfx_plane_set *sets[1] = {&set};
    gfx_image_view_desc view = {};
    view.view_type = GFX_VIEW_2D;
    view.aspect = side.aspect;
    view.layout = side.layout == COBJ_LAYOUT_KIND_TILED ? GFX_LAYOUT_INTERLEAVED : GFX_LAYOUT_LINEAR;
    view.format = side.format;
    // The extent runs from the image's origin to the last texel of the rectangle, not just over
    // the rectangle, because the shader gets the rectangle's start separately as an offset in the
    // uniforms.
    view.width = side.rect[2] + 1;
    view.height = side.rect[3] + 1;
    view.depth = 1;
    view.layers = 1;
    view.levels = 1;
    view.samples = 1;
    view.surfaces_per_level = 1;
    view.surfaces = sets;
    // Must agree with the offset chosen above: either the planes have their own records, or plane
    // p is reached by distance from plane 0, not both.
    view.per_plane = side.disjoint;
    for (uint8_t i = 0; i < 4; i++)
        view.swizzle[i] = i;
    gfx_storage_image_record out;
    memset(&out, 0, sizeof out);
    gfx_storage_image_desc_build(&out, &view, nullptr, true, offset);
    // The shader reads the element's unsigned-integer texels.
    const uint64_t address = set.planes[side.disjoint ? p : 0].address;
    // Each image owns a pair of buffers, so slot 1 refers to buffer 2. The attribute's offset also
    // carries the low six bits of the address: 0x1050 with offset 0 gives 16.
    out.attribute = gfx_attribute_desc_word(2 * slot, false, cobj_gpu_format_get_hw_format(element.format),
                                            uint32_t(address & 63) + offset);

    gfx_stage_resources *stage = &record->stage;
    memcpy(static_cast<uint8_t *>(stage->image_buffers) + GFX_IMAGE_BUFFER_BYTES * slot, out.buffer,
           GFX_IMAGE_BUFFER_BYTES);
    uint8_t *size = static_cast<uint8_t *>(stage->image_sizes) + 16u * slot;
    // Clears the whole 16-byte slot first, so that bytes not covered by size_m1 do not keep what
    // the memory held before.
    memset(size, 0, 16);
    memcpy(size, out.size_m1, sizeof out.size_m1);
    memcpy(static_cast<uint8_t *>(stage->image_attributes) + 8u * slot, &out.attribute, 8);
}

// One side of the memory copy's attribute block: buffer at `buffer`,
// attribute at `attribute`.
void gfxp_attribute_side(uint8_t *buffer, uint8_t *attribute, uint32_t index, const gfx_copy_image_side &side,
                         const gfx_copy_element &element)
{
    const gfx_plane &plane = side.view.planes[0];
    const uint32_t misalignment = uint32_t(plane.address & 63);
    // The stride is one plane-0 block, so an index into the buffer counts blocks. The size grows
    // by the element offset and is summed in 64 bits, then saturated, so it cannot wrap to a small
    // value.
    gfx_buffer_desc_write(buffer, GFX_BUFFER_1D, plane.address,
                          cobj_gpu_format_get_plane_bytes_per_block(side.format, 0),
                          gfx_mem_size_saturate(uint64_t(element.offset) + plane.size));
    // The index names this side's buffer within the block, 0 for the source and 1 for the
    // destination, and has to match the order in which the buffers are laid out.
    const uint64_t word = gfx_attribute_desc_word(index, false, element.hw_format, misalignment + element.offset);
    memcpy(attribute, &word, 8);
}

// The three gfxp_op functions adapt the untyped stage table to the typed functions. The casts are
// unchecked: helper must point to a gfx_copy_image_helper and params to a gfx_copy_image_request.
uint32_t gfxp_op_prepare(void *helper, const void *params)
{
    return gfx_copy_image_prepare(static_cast<gfx_copy_image_helper *>(helper),
                                  static_cast<const gfx_copy_image_request *>(params));
}

gfx_mem_requirements gfxp_op_requirement(void *helper, gfx_job_chain_list *stream)
{
    return gfx_copy_image_requirement(static_cast<gfx_copy_image_helper *>(helper), stream);
}

void gfxp_op_emit(void *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream, const void *params)
{
    gfx_copy_image_emit(static_cast<gfx_copy_image_helper *>(helper), cursor, stream,
                        static_cast<const gfx_copy_image_request *>(params));
}

} // namespace

const gfx_internal_op gfx_copy_image_op = {gfxp_op_prepare, gfxp_op_requirement, gfxp_op_emit};

void gfxp_copy_image_set_hook(gfx_copy_image_hook hook, void *data)
{
    // Replaces the previous hook, which is shared by all helpers; a null function turns it off.
    gfxp_hook = {hook, data};
}

uint16_t gfx_copy_element_format(uint32_t bits, uint32_t count)
{
    static const uint16_t ids[4][4] = {{16, 23, 30, 44}, {80, 87, 94, 101}, {108, 115, 122, 129}, {132, 135, 138, 141}};
    // Widths of 8, 16, 32 and 64 give 3 to 6, which become table rows 0 to 3. For 16 bits and two
    // components the result is ids[1][1], 87.
    const uint32_t row = gfxp_log2(bits);
    // Comparing the power with bits rejects widths such as 24, which the rounded-down logarithm
    // would otherwise place in the 16-bit row. A width of 0 fails the lower bound.
    if (count < 1 || count > 4 || row < 3 || row > 6 || (1u << row) != bits)
        return 0;
    return ids[row - 3][count - 1];
}

void gfx_copy_image_element(uint16_t format, uint8_t aspect, gfx_copy_element *out)
{
    // The defaults already describe a stencil element, a single 8-bit component, so the stencil
    // branch sets only the offset.
    uint8_t bits = 8, count = 1, offset = 0;
    // A depth aspect on a format in none of these groups is handled as a whole block further down.
    const bool depth16 = format == 150 || format == 154, depth24 = format == 151 || format == 155;
    const bool depth32 = format == 152 || format == 157;
    if (aspect == GFX_ASPECT_DEPTH && (depth16 || depth24 || depth32)) {
        // There is no 24-bit component, so 24-bit depth moves as three 8-bit ones, which leaves
        // the fourth byte of the block alone.
        bits = depth16 ? 16 : depth24 ? 8 : 32;
        count = depth24 ? 3 : 1;
    } else if (aspect == GFX_ASPECT_STENCIL) {
        // Stencil follows the depth bytes: 3 for format 155, 4 for 157 and 2 for 154. Other
        // formats hold it at the start.
        offset = format == 155 ? 3 : format == 157 ? 4 : format == 154 ? 2 : 0;
    } else {
        // Any other aspect moves the whole block: the widest components
        // that divide it.
        const uint32_t b = cobj_gpu_format_get_plane_bytes_per_block(format, cobj_aspect_to_plane_index(aspect));
        // A 16-byte block becomes four 32-bit components, a 6-byte block three of 16 bits and a
        // 3-byte block three of 8 bits.
        if (b % 4 == 0) {
            bits = 32;
            count = uint8_t(b / 4);
        } else if (b % 2 == 0) {
            bits = 16;
            count = uint8_t(b / 2);
        } else {
            count = uint8_t(b);
        }
    }
    out->bits = bits;
    out->count = count;
    out->offset = offset;
    // A count outside 1 to 4 gives format 0 here.
    out->format = gfx_copy_element_format(bits, count);
    out->hw_format = cobj_hw_format_for_component_type(gfxp_log2(bits), count, 1);
}

// The source rectangle alone decides how much is moved. Of the destination rectangle only the
// first corner is used, so a different size there has no effect on the plan.
void gfx_copy_image_plan(const gfx_copy_image_request *request, gfx_copy_compute_plan *plan)
{
    memset(plan, 0, sizeof *plan);
    const gfx_copy_image_side &s = request->source, &d = request->destination;

    // 1. Blocks of the rectangle and the workgroups over them.
    uint32_t sw = 1, sh = 1, dw = 1, dh = 1;
    gfxp_block_size(s.format, s.aspect, &sw, &sh);
    gfxp_block_size(d.format, d.aspect, &dw, &dh);
    // A rectangle narrower than a block still moves one.
    const uint32_t across = s.rect[2] >= s.rect[0] ? (s.rect[2] + sw - s.rect[0]) / sw : 0;
    // Rounds up, since the corners are inclusive: rows 0 to 9 with 4-row blocks give (9 + 4 - 0) /
    // 4 = 3. An inverted rectangle gives 0, which the next line raises to 1.
    const uint32_t down = s.rect[3] >= s.rect[1] ? (s.rect[3] + sh - s.rect[1]) / sh : 0;
    const uint32_t blocks[2] = {across > 1 ? across : 1, down > 1 ? down : 1};
    // Ten blocks need (10 + 7) / 8 = 2 groups. The groups can reach past the rectangle, so the
    // exact block counts are passed in the first two uniform words.
    plan->groups[0] = (blocks[0] + gfxp_workgroup - 1) / gfxp_workgroup;
    plan->groups[1] = (blocks[1] + gfxp_workgroup - 1) / gfxp_workgroup;
    plan->groups[2] = 1;

    // 2. and 3. Elements and variant.
    gfx_copy_image_element(s.format, s.aspect, &plan->source);
    gfx_copy_image_element(d.format, d.aspect, &plan->destination);
    plan->memory_copy = gfxp_blocked(s.format) || gfxp_blocked(d.format);

    uint32_t *u = plan->uniforms;
    // Texel corners become block indices, rounded down: x0 = 8 in a format with 4-texel blocks is
    // block 2. Each side uses its own block size, so the same texel position can give different
    // indices.
    const uint32_t offsets[4] = {s.rect[0] / sw, s.rect[1] / sh, d.rect[0] / dw, d.rect[1] / dh};
    if (!plan->memory_copy) {
        plan->record = 0;
        plan->uniform_bytes = gfxp_image_uniform_bytes;
        // Block counts, source offset and destination offset each start a group of four words,
        // with the unused words zero.
        const uint32_t words[12] = {blocks[0], blocks[1], 0,          0,          offsets[0], offsets[1],
                                    0,         0,         offsets[2], offsets[3], 0,          0};
        memcpy(u, words, sizeof words);
        return;
    }
    const uint32_t st = gfxp_tile_log2(s), dt = gfxp_tile_log2(d);
    // The result must match the order of gfx_copy_image_shader_ids. A source with 4 x 4 tiles and
    // a linear destination give 1 + 3 x 2 + 1 = 8, the program for 4 x 4 source and 1 x 1
    // destination tiles. Two linear sides give 5.
    plan->record = uint8_t(1 + 3 * gfxp_tile_class(st) + gfxp_tile_class(dt));
    plan->uniform_bytes = gfxp_memory_uniform_bytes;
    // The first, second and third groups start as in the image copy, but words 2 and 3 now hold
    // the row lengths in blocks, and a fourth group holds log2 tile width and height, source
    // first.
    const uint32_t words[16] = {blocks[0],
                                blocks[1],
                                gfxp_row_blocks(s),
                                gfxp_row_blocks(d),
                                offsets[0],
                                offsets[1],
                                0,
                                0,
                                offsets[2],
                                offsets[3],
                                0,
                                0,
                                st & 0xffu,
                                st >> 8 & 0xff,
                                dt & 0xffu,
                                dt >> 8 & 0xffu};
    memcpy(u, words, sizeof words);
}

void gfx_copy_image_init(gfx_copy_image_helper *helper, gfx_device *device, uint8_t image_source, uint8_t mode)
{
    // Has to be set before gfx_copy_image_setup_compute runs, which loads the programs from it.
    helper->device = device;
    helper->image_source = image_source;
    gfx_internal_pipeline *pipeline = &helper->pipeline;
    pipeline->device = device;
    pipeline->mode = mode;
    // The two arguments chosen by image_source are complementary: exactly one of them is 1.
    gfx_internal_pipeline_setup_main(pipeline, gfxp_main_vertex_components, 1, image_source == 0 ? 1 : 0,
                                     image_source != 0 ? 1 : 0, gfxp_main_uniform_bytes);
    gfx_internal_pipeline_setup_preload(pipeline, gfxp_preload_vertex_components);
    gfx_copy_image_setup_compute(helper, mode);
}

void gfx_copy_image_setup_compute(gfx_copy_image_helper *helper, uint8_t mode)
{
    // Kept apart from the pipeline's mode, because jobs must be written with the mode they were
    // sized with here.
    helper->compute_mode = mode;
    helper->compute_missing = 0;
    gfx_mem_requirements resources = {}, jobs = {};
    for (uint32_t i = 0; i < GFX_COPY_PROGRAMS; i++) {
        // A program that fails to load does not stop the set-up. Its bit is recorded and prepare
        // refuses a pass that needs it, while passes using other records still work. A null device
        // marks all ten, 0x3ff.
        gfx_compute_program *program = &helper->programs[i];
        if (helper->device == nullptr ||
            !gfx_compute_program_from_builtin(program, helper->device, gfx_copy_image_shader_ids[i]))
            helper->compute_missing |= uint16_t(1u << i);
        // The descriptors of the record's resources.
        gfx_size_alignment a = {0, 0};
        // Sized with the two image bindings whichever variant the record is.
        gfx_internal_resources_size(&a, i == 0 ? gfxp_image_uniform_bytes : gfxp_memory_uniform_bytes,
                                    &gfx_builtin_storage_image_layouts[gfxp_image_bindings]);
        gfx_mem_requirements r = {};
        gfx_mem_requirements_add_gpu(&r, gfx_mem_size_saturate(a.size), uint32_t(a.alignment));
        // Resources and jobs are maximised separately, so their combination covers a record even
        // when the largest resources and the largest job belong to different records.
        gfx_mem_requirements_max(&resources, &r);
        // The job with its own thread storage.
        gfx_dispatch_requirements d = {};
        gfx_aux_job job;
        gfx_aux_job_init(&job, program, true, mode != 0, nullptr);
        if (helper->device != nullptr)
            gfx_aux_job_size(&job, &d, helper->device);
        gfx_dispatch_storage_requirement(&d.memory, &d);
        gfx_mem_requirements_max(&jobs, &d.memory);
    }
    gfx_mem_requirements compute = resources;
    gfx_mem_requirements_merge(&compute, &jobs);
    // Added once, after the maxima, for the attribute block that emit places behind the other
    // resources in a memory copy.
    gfx_mem_requirements_add_gpu(&compute, gfxp_compute_extra_bytes, gfxp_compute_alignment);
    helper->compute = compute;
}

void gfx_copy_image_release(gfx_copy_image_helper *helper)
{
    gfx_internal_pipeline_release(&helper->pipeline);
}

uint8_t gfx_copy_image_path(const gfx_copy_image_request *request)
{
    const gfx_copy_image_side &s = request->source, &d = request->destination;
    // Tested first because neither the copy classes nor the size matter here: the compute path
    // handles linear and tiled layouts only.
    if (gfxp_compressed_layout(d.layout) || gfxp_compressed_layout(s.layout))
        return GFX_COPY_PATH_FRAGMENT;
    const uint16_t cls = cobj_gpu_format_get_copy_class(s.format);
    // Sides of different copy classes cannot be drawn here, so they are computed whatever their
    // size.
    if (cls != cobj_gpu_format_get_copy_class(d.format))
        return GFX_COPY_PATH_COMPUTE;
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(cls);
    if (f == nullptr || (f->tiled_features & gfxp_renderable) == 0)
        return GFX_COPY_PATH_COMPUTE;
    // Widened before the arithmetic: a 65536 x 65536 rectangle has 2^32 texels, which would wrap
    // to 0 in 32 bits and look small enough for compute.
    const uint64_t texels = (uint64_t(d.rect[2]) - d.rect[0] + 1) * (uint64_t(d.rect[3]) - d.rect[1] + 1);
    return texels <= gfxp_compute_texels ? GFX_COPY_PATH_COMPUTE : GFX_COPY_PATH_FRAGMENT;
}

uint32_t gfx_copy_image_prepare(gfx_copy_image_helper *helper, const gfx_copy_image_request *request)
{
    if (gfxp_hook.fn != nullptr)
        gfxp_hook.fn(request, gfxp_hook.data);
    // Only the pipeline takes the request's mode; the compute records keep the one from set-up.
    helper->pipeline.mode = request->mode;
    helper->path = gfx_copy_image_path(request);
    if (helper->path == GFX_COPY_PATH_FRAGMENT)
        return gfx_copy_image_prepare_fragment(helper, request);
    // A record without its program would dispatch nothing.
    gfx_copy_compute_plan plan;
    // Built only to learn which record the pass will use, so that a missing program is reported
    // here, before emit, which has no way to report failure on this path.
    gfx_copy_image_plan(request, &plan);
    return (helper->compute_missing >> plan.record & 1u) != 0 ? GFX_INTERNAL_STATUS_NO_PROGRAM : 0;
}

// Depends on the path left by the last prepare. On the compute path the figure is the stored worst
// case, so the request is not needed.
gfx_mem_requirements gfx_copy_image_requirement(gfx_copy_image_helper *helper, gfx_job_chain_list *stream)
{
    gfx_mem_requirements r;
    uint8_t kind = GFX_CHAIN_GPU;
    if (helper->path == GFX_COPY_PATH_COMPUTE) {
        r = helper->compute;
    } else {
        kind = GFX_CHAIN_FRAGMENT;
        r = gfx_internal_pipeline_requirement(&helper->pipeline);
        // The fragment job is counted on top of what the pipeline itself asks for.
        gfx_mem_requirements_add_gpu(&r, GFX_INTERNAL_FRAGMENT_JOB_BYTES, gfxp_fragment_job_alignment);
    }
    // A new chain takes a whole record of host memory.
    if (!gfx_internal_chain_reuse(stream, kind, gfxp_chain_usage))
        gfx_internal_chain_size(&r);
    return r;
}

void gfx_copy_image_emit(gfx_copy_image_helper *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream,
                         const gfx_copy_image_request *request)
{
    if (helper->path == GFX_COPY_PATH_FRAGMENT)
        gfx_copy_image_emit_fragment(helper, cursor, stream, request);
    else
        (void)gfx_copy_image_emit_compute(helper, cursor, stream, request);
}

// Nothing is checked here: prepare must have accepted the request, and the cursor must have room
// for what gfx_copy_image_requirement returned.
uint16_t gfx_copy_image_emit_compute(gfx_copy_image_helper *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream,
                                     const gfx_copy_image_request *request)
{
    gfx_copy_compute_plan plan;
    gfx_copy_image_plan(request, &plan);

    // 4. and 5. The uniform block and the memory it reads.
    gfx_internal_resources record;
    memset(&record, 0, sizeof record);
    gfx_stage_memory sm = {cursor->gpu, nullptr, nullptr};
    // A memory copy asks for no image bindings, because its attribute block is built by hand
    // below.
    gfx_internal_resources_storage_images(&record, &sm, plan.uniform_bytes, plan.memory_copy ? 0 : gfxp_image_bindings);
    memcpy(record.uniform_data, plan.uniforms, plan.uniform_bytes);
    if (!plan.memory_copy) {
        gfxp_bind_image(&record, 0, request->source, plan.source);
        gfxp_bind_image(&record, 1, request->destination, plan.destination);
    } else {
        // Layout 0: no images; the shader reads two attribute buffers.
        record.stage.image_buffers = nullptr;
        record.stage.image_attributes = nullptr;
        // Rounds up to a multiple of 32: an address ending in 0x48 moves to 0x60, and an aligned
        // one stays. The skipped bytes come out of the extra bytes reserved at set-up.
        const uintptr_t at = (reinterpret_cast<uintptr_t>(sm.cursor) + gfxp_attribute_block_alignment - 1) &
                             ~uintptr_t(gfxp_attribute_block_alignment - 1);
        uint8_t *b = reinterpret_cast<uint8_t *>(at);
        memset(b, 0, gfxp_attribute_block_bytes);
        // The source takes buffer 0 and the destination buffer 1, the same sides as image slots 0
        // and 1 in the other variant.
        gfxp_attribute_side(b, b + 32, 0, request->source, plan.source);
        gfxp_attribute_side(b + 16, b + 40, 1, request->destination, plan.destination);
        // The shader's attribute pointers lead straight into the block: buffers at its start,
        // attribute words after both of them.
        record.stage.fallback_attribute_buffers = b;
        record.stage.fallback_attributes = b + 32;
        sm.cursor = b + gfxp_attribute_block_bytes;
    }
    // Must come before the chain and the job are written, as both take memory from the same cursor
    // and would otherwise overwrite the uniforms and descriptors.
    cursor->gpu = sm.cursor;

    // 6. The stream's compute chain, or a new one.
    gfx_job_chain *chain = gfx_internal_chain_get(cursor, stream, GFX_CHAIN_GPU, gfxp_chain_usage);

    // 7. The job, with no dependency on the one before it.
    const uint8_t mode = helper->compute_mode;
    gfx_aux_job job;
    // Same arguments as in set-up, so the job fits the size computed there.
    gfx_aux_job_init(&job, &helper->programs[plan.record], true, mode != 0, nullptr);
    gfx_dispatch_memory memory = {cursor, nullptr, {cursor->heap_address, cursor->dedicated_address}};
    const uint16_t index =
        gfx_aux_job_write(&job, chain, false, false, helper->device, &memory, plan.groups, &record.stage);
    // Hands the storage addresses back to the shared cursor, so that the next pass continues from
    // where this job left them.
    cursor->heap_address = memory.storage[0];
    cursor->dedicated_address = memory.storage[1];
    return index;
}
