// The rules of the tessellation and geometry emulation chains.

#include "gfx/blit/precompiled/vexa_blit_emulation_passes.h"

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

// Any mode other than triangles or quads falls through to the isoline value, so a byte such as 7
// still yields a valid shader id. gfx_tess_binds_connectivity_length and gfx_tess_pass_uniforms
// spell out the same fallback themselves, and the three must stay in agreement.
uint32_t gfxe_by_domain(uint8_t mode, uint32_t isolines, uint32_t triangles, uint32_t quads)
{
    return mode == GFX_TESS_DOMAIN_TRIANGLES ? triangles : mode == GFX_TESS_DOMAIN_QUADS ? quads : isolines;
}

} // namespace

// Fills every slot of `out`. The domain picks among the pass-1 and pass-3 shaders, a following
// geometry shader changes pass 1, the allocator and both index passes, and point mode changes only
// the index passes. The remaining slots are the same for every draw.
void gfx_tess_select_passes(const gfx_tess_variant_facts *f, gfx_tess_passes *out)
{
    const uint8_t m = f->primitive_mode;
    const bool g = f->geometry, pm = f->point_mode != 0;
    // Isolines have no geometry variant: mode 0 gives the isoline shader whether or not `g` is
    // set.
    out->shader[GFX_TESS_PASS1] = gfxe_by_domain(
        m, GFX_SHADER_TESS_PASS1_ISOLINE, g ? GFX_SHADER_TESS_PASS1_GEOMETRY_TRIANGLE : GFX_SHADER_TESS_PASS1_TRIANGLE,
        g ? GFX_SHADER_TESS_PASS1_GEOMETRY_QUAD : GFX_SHADER_TESS_PASS1_QUAD);
    out->shader[GFX_TESS_PASS2_PATCH] = GFX_SHADER_TESS_PASS2_PATCH_DEFAULT;
    out->shader[GFX_TESS_PASS2_BLOCK] = GFX_SHADER_TESS_PASS2_BLOCK_DEFAULT;
    out->shader[GFX_TESS_PASS2_SUM] = GFX_SHADER_TESS_PASS2_SUM_DEFAULT;
    // A geometry shader wins over `eval_idvs`, which is looked at only when `geometry` is false.
    out->shader[GFX_TESS_PASS_ALLOCATOR] =
        g ? GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_GEOMETRY
          : (f->eval_idvs ? GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_IDVS : GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_DEFAULT);
    // Point mode is tested before geometry, so a point-mode draw takes the plain variant even with
    // a geometry shader behind it. Triangles with geometry and no point mode give
    // GEOMETRY_TRIANGLE_TRIANGLEOUT; the same draw in point mode gives INDEX_TRIANGLE.
    out->shader[GFX_TESS_PASS3_INDEX] =
        gfxe_by_domain(m, GFX_SHADER_TESS_PASS3_INDEX_ISOLINE,
                       pm ? GFX_SHADER_TESS_PASS3_INDEX_TRIANGLE
                          : (g ? GFX_SHADER_TESS_PASS3_INDEX_GEOMETRY_TRIANGLE_TRIANGLEOUT
                               : GFX_SHADER_TESS_PASS3_INDEX_TRIANGLE_TRIANGLEOUT),
                       pm ? GFX_SHADER_TESS_PASS3_INDEX_QUAD
                          : (g ? GFX_SHADER_TESS_PASS3_INDEX_GEOMETRY_QUAD_TRIANGLEOUT
                               : GFX_SHADER_TESS_PASS3_INDEX_QUAD_TRIANGLEOUT));
    out->shader[GFX_TESS_PASS3_POINT] = gfxe_by_domain(
        m, GFX_SHADER_TESS_PASS3_POINT_ISOLINE, GFX_SHADER_TESS_PASS3_POINT_TRIANGLE, GFX_SHADER_TESS_PASS3_POINT_QUAD);
    const bool isolines = m != GFX_TESS_DOMAIN_TRIANGLES && m != GFX_TESS_DOMAIN_QUADS;
    // This condition holds exactly when pass 3 above took one of its GEOMETRY variants. The two
    // index passes therefore switch together; a change to one test needs the same change in the
    // other.
    out->shader[GFX_TESS_PASS4_INDEX] =
        g && !pm && !isolines ? GFX_SHADER_TESS_PASS4_INDEX_GEOMETRY : GFX_SHADER_TESS_PASS4_INDEX_DEFAULT;
    out->shader[GFX_TESS_PASS4_POINT] = GFX_SHADER_TESS_PASS4_POINT_DEFAULT;
}

bool gfx_tess_binds_connectivity_length(const gfx_tess_variant_facts *f, uint32_t pass)
{
    const bool isolines = f->primitive_mode != GFX_TESS_DOMAIN_TRIANGLES && f->primitive_mode != GFX_TESS_DOMAIN_QUADS;
    // Repeats the condition under which gfx_tess_select_passes picks a TRIANGLEOUT index shader.
    // Pass 1 is refused here as well, although its shader does not depend on point mode.
    if (isolines || f->point_mode != 0)
        return false;
    return pass == GFX_TESS_PASS1 || pass == GFX_TESS_PASS3_INDEX;
}

void gfx_tess_pass_uniforms(const gfx_tess_uniform_facts *f, tess_pass_uniforms *out)
{
    // The early return below relies on this: without it the viewport fields and the line width
    // would keep whatever the caller's memory held.
    memset(out, 0, sizeof *out);
    const bool isolines = f->primitive_mode != GFX_TESS_DOMAIN_TRIANGLES && f->primitive_mode != GFX_TESS_DOMAIN_QUADS;
    // Point mode is tested first, so isolines in point mode give 0 and not 1. Vertex order matters
    // only for triangles and quads, where 0 gives 2 and any other value gives 3.
    if (f->point_mode != 0)
        out->output_primitive = 0;
    else if (isolines)
        out->output_primitive = 1;
    else
        out->output_primitive = f->vertex_order == 0 ? 2 : 3;
    // Spacing 1 and 3 trade places while 0 and 2 keep their value. A spacing of 4 or more would
    // index past the table and is given 0 instead.
    static const int32_t partitioning[] = {0, 3, 2, 1};
    out->partitioning = f->spacing < 4 ? partitioning[f->spacing] : 0;
    out->bbox_test_enabled = f->bbox_location ? 1u : 0u;
    // Only the line test needs the viewport; it is the only one with a
    // width to widen the box by.
    if (!isolines || !f->bbox_location)
        return;
    out->viewport_size[0] = f->viewport_pixels[0];
    out->viewport_size[1] = f->viewport_pixels[1];
    float x = f->viewport[0], y = f->viewport[1], w = f->viewport[2], h = f->viewport[3];
    // Mirrors the rectangle by moving its origin and negating its height. On a surface 1080 high,
    // y = 0 and h = 1080 become y = 1080 and h = -1080, which gives a scale of -540 and an offset
    // of 540 below. This has to come before the scale and offset are formed.
    if (f->y_flipped) {
        y = float(f->surface_height) - y;
        h = -h;
    }
    const float n = f->depth_range[0], far = f->depth_range[1];
    // With `clip_depth` the input depth runs from -1 to 1, otherwise from 0 to 1; both ends must
    // land on the depth range. For a range of 0 to 1 the first case gives scale 0.5 and offset
    // 0.5, the second scale 1 and offset 0.
    const float sz = f->clip_depth ? (far - n) / 2 : far - n;
    const float oz = f->clip_depth ? (n + far) / 2 : n;
    // Maps -1..1 onto the rectangle: x = 0 and w = 1920 give scale 960 and offset 960, so -1 lands
    // on 0 and 1 on 1920. Row 0 of the matrix takes the scale, row 1 the offset.
    const float scale[4] = {w / 2, h / 2, sz, 0};
    const float offset[4] = {x + w / 2, y + h / 2, oz, 0};
    memcpy(out->viewport_transform[0], scale, sizeof scale);
    memcpy(out->viewport_transform[1], offset, sizeof offset);
    out->half_line_width = f->line_width / 2;
}

// Writes 11 jobs, or 10 when the evaluation stage runs in IDVS, which is why `out` must have room
// for GFX_TESS_CHAIN_MAX. `desc` is not cleared: fields not assigned here keep what the caller put
// in them.
uint32_t gfx_tess_record_chain(const gfx_tess_variant_facts *f, const gfx_tess_chain_addresses *a,
                               gfx_chain_job out[GFX_TESS_CHAIN_MAX], tess_description *desc)
{
    gfx_tess_passes passes;
    gfx_tess_select_passes(f, &passes);
    uint32_t n = 0;
    out[n++] = {GFX_JOB_POSITION_TESS_CONTROL, 0, 0};
    // Turns a pass index into a job position by plain addition, so the gfx_tess_pass enum and the
    // job positions from PASS1 on must keep the same order without gaps.
    for (uint32_t p = 0; p < GFX_TESS_PASS_COUNT; p++) {
        const uint32_t position = GFX_JOB_POSITION_TESS_PASS1 + p;
        out[n++] = {position, passes.shader[p], gfx_draw_job_dependency(position)};
    }
    // Linked after the pass-4 point job, the evaluation job also waits for
    // the index job: it reads both expanded buffers.
    if (!f->eval_idvs)
        out[n++] = {GFX_JOB_POSITION_TESS_EVALUATION, 0, GFX_JOB_POSITION_TESS_PASS4_INDEX};

    // `jobs` is indexed by distance from the control job, not by the order of writing into `out`.
    // The caller has to fill it by the same rule, control at index 0 and pass 1 at index 1.
    const auto job = [a](uint32_t position) {
        return gpu_address_make(a->jobs[position - GFX_JOB_POSITION_TESS_CONTROL]);
    };
    // Without a geometry shader the field is left as the caller set it, not written as 0.
    if (f->geometry)
        desc->geom_address = gpu_address_make(a->geom_description);
    // The allocator, the two pass-4 jobs and the evaluation job are part of the chain but get no
    // address in the description here.
    desc->ctrl_job_address = job(GFX_JOB_POSITION_TESS_CONTROL);
    desc->pass1_job_address = job(GFX_JOB_POSITION_TESS_PASS1);
    desc->pass2_patch_job_address = job(GFX_JOB_POSITION_TESS_PASS2_PATCH);
    desc->pass2_block_job_address = job(GFX_JOB_POSITION_TESS_PASS2_BLOCK);
    desc->pass2_sum_job_address = job(GFX_JOB_POSITION_TESS_PASS2_SUM);
    desc->pass3_index_job_address = job(GFX_JOB_POSITION_TESS_PASS3_INDEX);
    desc->pass3_point_job_address = job(GFX_JOB_POSITION_TESS_PASS3_POINT);
    desc->pass_abd_address = gpu_address_make(a->pass_abd);
    desc->semantic_address = gpu_address_make(a->semantic);
    desc->ctrl_out_abd_address = gpu_address_make(a->ctrl_out_abd);
    desc->ctrl_out_abd_count = a->ctrl_out_abd_count;
    desc->input_points_per_patch = a->input_points_per_patch;
    desc->output_points_per_patch = a->output_points_per_patch;
    return n;
}

namespace {

// GFXE_NONE marks a location that gets the unused-attribute format; its `count` is then never
// read.
enum : uint8_t { GFXE_NONE, GFXE_FLOAT, GFXE_UINT };
struct gfxe_element {
    uint8_t type;
    uint8_t count;
};

// The types of the shared locations, as the passes' inputs declare them.
const gfxe_element gfxe_tess_locations[GFX_TESS_PASS_LOCATIONS] = {
    {GFXE_NONE, 1}, {GFXE_FLOAT, 4}, {GFXE_FLOAT, 2}, {GFXE_FLOAT, 4}, {GFXE_FLOAT, 4}, {GFXE_UINT, 2},
    {GFXE_UINT, 4}, {GFXE_UINT, 4},  {GFXE_UINT, 4},  {GFXE_UINT, 4},  {GFXE_UINT, 4},  {GFXE_UINT, 4},
    {GFXE_UINT, 1}, {GFXE_UINT, 1},  {GFXE_UINT, 1},  {GFXE_UINT, 4},  {GFXE_UINT, 2},  {GFXE_UINT, 4}};
const gfxe_element gfxe_geom_locations[GFX_GEOM_PASS_LOCATIONS] = {
    {GFXE_UINT, 1}, {GFXE_UINT, 1}, {GFXE_UINT, 1}, {GFXE_UINT, 1}};

// Writes one descriptor per element, GFX_ATTRIBUTE_BYTES apart. The index `i` is also passed to
// the packer, so each table numbers its attributes from 0.
void gfxe_attributes(uint8_t *out, const gfxe_element *elements, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        const gfxe_element e = elements[i];
        const uint32_t format = e.type == GFXE_FLOAT  ? cobj_hw_format_for_special_type(5, e.count)
                                : e.type == GFXE_UINT ? cobj_hw_format_for_component_type(5, e.count, 0)
                                                      : cobj_hw_format_unused_attribute();
        gfx_attribute_pack(out + GFX_ATTRIBUTE_BYTES * i, i, format, 0);
    }
}

} // namespace

void gfx_emulation_pass_attributes(uint8_t out[GFX_EMULATION_PASS_ATTRIBUTES_BYTES])
{
    // The packer keeps bit 9 of what it writes over.
    memset(out, 0, GFX_EMULATION_PASS_ATTRIBUTES_BYTES);
    gfxe_attributes(out, gfxe_tess_locations, GFX_TESS_PASS_LOCATIONS);
    // The geometry block starts after 18 descriptors of 8 bytes, at byte 144, and its 4
    // descriptors end the array at 176. Its locations count from 0 again because this is a
    // separate call.
    gfxe_attributes(out + GFX_GEOM_PASS_ATTRIBUTES_OFFSET, gfxe_geom_locations, GFX_GEOM_PASS_LOCATIONS);
}

// Decides two independent things: counting comes from the program's flag alone, reordering from
// the primitive type, the tessellation chain and the draw's own request.
void gfx_geom_select_passes(const gfx_geom_facts *f, gfx_geom_passes *out)
{
    out->counting = (f->program_flags & GFX_PROGRAM_FLAG_DYNAMIC_COUNT) != 0;
    switch (f->input_primitive_type) {
    case 2:  // line loop
    case 3:  // line strip
    case 5:  // triangle strip
    case 6:  // triangle fan
    case 8:  // line strip with adjacency
    case 10: // triangle strip with adjacency
        out->reorder = true;
        break;
    // Points need no reordering by themselves; they get it only when the tessellation chain feeds
    // the geometry shader.
    case GFX_GEOM_PRIMITIVE_POINTS:
        out->reorder = f->tessellation;
        break;
    default:
        out->reorder = false;
        break;
    }
    // The draw's flag can only add the pass. Clearing it does not drop a reorder that the
    // primitive type calls for.
    out->reorder = out->reorder || f->reorder_flag;
}

void gfx_geom_reorder_uniforms(const gfx_geom_facts *f, uint64_t geom_address, geom_reorder_uniforms *out)
{
    // The 64-bit address is split with the low word first: 0x1200000040 becomes 0x40 and 0x12.
    out->geom_desc_address[0] = uint32_t(geom_address);
    out->geom_desc_address[1] = uint32_t(geom_address >> 32);
    out->primitive_type = f->input_primitive_type;
    // Indices are implicit only when nothing supplies them. A tessellated draw has them from the
    // chain even when the draw itself is not indexed, and for the same reason it takes the chain's
    // restart value and not the draw's.
    out->implicit_indices = !f->indexed && !f->tessellation ? 1u : 0u;
    out->restart_index = f->tessellation ? GFX_GEOM_TESS_RESTART_INDEX : f->restart_index;
}

// Doubles as a size query: with `out` null or too small the return value is the same as after a
// write, so the caller has to compare it with its own buffer size to know whether anything was
// stored. For counts {3, 4} the array is {a, 2, 7, b, 3, 4} and the result 24.
uint32_t gfx_geom_static_counts(uint32_t a, uint32_t b, const uint32_t *counts, uint32_t n, uint32_t *out,
                                uint32_t out_words)
{
    // Widened before adding, since `n` close to the 32-bit limit would otherwise wrap to a tiny
    // size and pass the capacity test.
    const uint64_t words = uint64_t(n) + 4;
    // The byte count has to fit the 32-bit result. The largest `n` that does is 0x3FFFFFFB, giving
    // 0xFFFFFFFC bytes; one more gives 0, which no valid array returns because the four header
    // words alone take 16.
    if (words * 4 > 0xffffffffull)
        return 0;
    if (out == nullptr || out_words < words)
        return uint32_t(words * 4);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; i++) {
        out[4 + i] = counts[i];
        sum += counts[i];
    }
    out[0] = a;
    out[1] = n;
    out[2] = sum;
    out[3] = b;
    return uint32_t(words * 4);
}

// The length runs from 1 job (output only) to 7 (reorder, five counting jobs, output). Counting
// and static counts exclude each other, and the description fields written follow that choice; the
// others stay as the caller left them.
uint32_t gfx_geom_record_chain(const gfx_geom_facts *f, const gfx_geom_chain_addresses *a,
                               gfx_chain_job out[GFX_GEOM_CHAIN_MAX], geom_description *desc, non_rmu_buffer_t *values)
{
    gfx_geom_passes passes;
    gfx_geom_select_passes(f, &passes);
    // Indexed by distance from the reorder position, so index 0 belongs to the reorder job even in
    // a draw that does not run it, and the other addresses do not shift down.
    const auto job = [a](uint32_t position) {
        return gpu_address_make(a->jobs[position - GFX_JOB_POSITION_GEOM_REORDER]);
    };

    desc->first_tiler_job_address = gpu_address_make(a->first_tiler_job);
    desc->non_rmu_buffer_address = gpu_address_make(a->non_rmu_buffer);
    // A counting draw finds its counts at run time, so it is given address 0 here in place of the
    // static array.
    desc->static_count_address = gpu_address_make(passes.counting ? 0 : a->static_counts);
    desc->shader_uses_layers = a->shader_uses_layers;
    desc->invocations_per_primitive = a->invocations_per_primitive;
    desc->input_primitive_type = f->input_primitive_type;
    // Only the second and third dimensions are set here; element 0 is left alone.
    values->NumWorkGroups_g[1] = 1;
    values->NumWorkGroups_g[2] = 1;
    // A command buffer without layers still renders one.
    values->LayerMax = a->layer_count != 0 ? a->layer_count - 1 : 0;

    uint32_t n = 0;
    if (passes.reorder) {
        out[n++] = {GFX_JOB_POSITION_GEOM_REORDER, GFX_SHADER_GEOM_REORDER_DEFAULT, 0};
        desc->reorder_job_address = job(GFX_JOB_POSITION_GEOM_REORDER);
    }
    if (passes.counting) {
        // The first entry is 0 because the count job runs the application's own shader. The loop
        // adds the index to GEOM_COUNT, so table and job positions must share one order: count,
        // layer, block, sum, allocator.
        static const uint32_t shaders[] = {0, GFX_SHADER_GEOM_LAYER_DEFAULT, GFX_SHADER_GEOM_BLOCK_DEFAULT,
                                           GFX_SHADER_GEOM_SUM_DEFAULT, GFX_SHADER_GEOM_ALLOCATOR_DEFAULT};
        for (uint32_t i = 0; i < 5; i++)
            out[n++] = {GFX_JOB_POSITION_GEOM_COUNT + i, shaders[i], 0};
        desc->count_job_address = job(GFX_JOB_POSITION_GEOM_COUNT);
        desc->layer_job_address = job(GFX_JOB_POSITION_GEOM_LAYER);
        desc->block_job_address = job(GFX_JOB_POSITION_GEOM_BLOCK);
        desc->sum_job_address = job(GFX_JOB_POSITION_GEOM_SUM);
        desc->pass_abd_address = gpu_address_make(a->pass_abd);
    } else {
        // Without counting, the output buffers are already known, so their descriptors go straight
        // into the description.
        desc->out_semantic_address = gpu_address_make(a->out_semantic);
        desc->out_abd_address = gpu_address_make(a->out_abd);
        desc->out_abd_count = a->out_abd_count;
    }
    out[n++] = {GFX_JOB_POSITION_GEOM_OUTPUT, 0, 0};
    desc->output_job_address = job(GFX_JOB_POSITION_GEOM_OUTPUT);
    return n;
}

bool gfx_remove_adjacency_needed(uint32_t primitive_type, bool geometry)
{
    // Types 7 to 10 inclusive; the test depends on the four adjacency types being consecutive.
    return !geometry && primitive_type >= GFX_PRIMITIVE_LINES_ADJACENCY &&
           primitive_type <= GFX_PRIMITIVE_TRIANGLE_STRIP_ADJACENCY;
}

bool gfx_remove_adjacency_record_pass(const gfx_adjacency_facts *f, const gfx_remove_adjacency_addresses *a,
                                      gfx_remove_adjacency_pass *out)
{
    // Tested before the first write, which keeps `out` untouched when the result is false.
    if (!gfx_remove_adjacency_needed(f->primitive_type, f->geometry))
        return false;
    out->uniforms.primitive_type = f->primitive_type;
    out->uniforms.implicit_indices = f->indexed ? 0u : 1u;
    out->uniforms.restart_index = f->restart_index;
    out->bindings[0] = a->jit_region;
    out->bindings[1] = a->parameters;
    out->bindings[2] = a->tiler_job;
    out->index_descriptor = f->indexed;
    out->job = {GFX_JOB_POSITION_ADJACENCY, GFX_SHADER_REMOVE_ADJACENCY_DEFAULT, 0};
    return true;
}

void gfx_xfb_bind_passes(uint32_t out[GFX_XFB_PASSES])
{
    out[0] = GFX_SHADER_XFB_PREPARE_DEFAULT;
    out[1] = GFX_SHADER_XFB_CAPTURE_FAST_DEFAULT;
    out[2] = GFX_SHADER_XFB_CAPTURE_SLOW_DEFAULT;
}

namespace {

// Vertices per captured primitive, 0 for a mode that captures none.
uint32_t gfxe_xfb_vertices(uint32_t mode)
{
    switch (mode) {
    case GFX_XFB_MODE_POINTS:
        return 1;
    case GFX_XFB_MODE_LINES:
        return 2;
    case GFX_XFB_MODE_TRIANGLES:
        return 3;
    default:
        return 0;
    }
}

bool gfxe_xfb_bound(const gfx_xfb_buffer &b)
{
    // Bound is decided by address alone. The two capacity functions below go by the stride
    // instead.
    return b.address != 0;
}

} // namespace

// Example for triangles: 1000 bytes at stride 12 hold 83 whole elements, hence 27 primitives. If
// another buffer holds only 20, the result is 20.
uint32_t gfx_xfb_max_primitives(const gfx_xfb_buffer buffers[GFX_XFB_BUFFERS], uint32_t mode)
{
    const uint32_t per_primitive = gfxe_xfb_vertices(mode);
    uint32_t limit = GFX_XFB_NO_LIMIT;
    // An unknown mode gives 0 vertices per primitive; the loop is then skipped, which avoids a
    // division by zero and returns GFX_XFB_NO_LIMIT.
    for (uint32_t k = 0; k < GFX_XFB_BUFFERS && per_primitive != 0; k++) {
        const gfx_xfb_buffer &b = buffers[k];
        if (b.stride == 0)
            continue;
        const uint32_t v = b.size / b.stride / per_primitive;
        if (v < limit)
            limit = v;
    }
    return limit;
}

// Counts vertices where gfx_xfb_max_primitives counts primitives. The same 83 elements give 83 -
// 83 % 3 = 81 vertices for triangles, which is 27 times 3.
uint32_t gfx_xfb_capture_vertices(const gfx_xfb_buffer buffers[GFX_XFB_BUFFERS], uint32_t mode)
{
    uint32_t m = GFX_XFB_NO_LIMIT;
    for (uint32_t k = 0; k < GFX_XFB_BUFFERS; k++) {
        const gfx_xfb_buffer &b = buffers[k];
        // A buffer without a stride holds no whole element to count.
        if (b.stride != 0 && b.size / b.stride < m)
            m = b.size / b.stride;
    }
    // The start value is still there when no buffer had a stride. It must not leave as a count,
    // since the result is used as a size.
    if (m == GFX_XFB_NO_LIMIT)
        return 0;
    const uint32_t per_primitive = gfxe_xfb_vertices(mode);
    // Points need no rounding, and the test for more than 1 also keeps an unknown mode, with 0 per
    // primitive, away from the remainder.
    return per_primitive > 1 ? m - m % per_primitive : m;
}

bool gfx_xfb_slow_path(uint32_t program_flags, bool indexed, uint32_t primitive_type)
{
    const bool t = (program_flags & GFX_PROGRAM_FLAG_TESS_EVAL) != 0;
    const bool g = (program_flags & GFX_PROGRAM_FLAG_GEOMETRY) != 0;
    return t || g || indexed || (primitive_type != 0 && primitive_type != 1 && primitive_type != 4);
}

// Settles the path first, then the uniforms, the bindings of both passes and finally the jobs and
// description. `out` is cleared as a whole, `desc` is not.
void gfx_xfb_record_passes(const gfx_xfb_facts *f, const gfx_xfb_addresses *a, gfx_xfb_passes *out,
                           xfb_description *desc)
{
    memset(out, 0, sizeof *out);
    const bool t = (f->program_flags & GFX_PROGRAM_FLAG_TESS_EVAL) != 0;
    const bool g = (f->program_flags & GFX_PROGRAM_FLAG_GEOMETRY) != 0;
    // Tessellation is checked here because gfx_remove_adjacency_needed knows only about the
    // geometry shader.
    const bool adjacency_removed = !t && gfx_remove_adjacency_needed(f->primitive_type, g);
    // The draw's primitives come from the emulation, not from its indices.
    const bool emulated = t || g || adjacency_removed;
    // An emulated draw is always slow: tessellation and geometry force it, and adjacency types 7
    // to 10 are not among 0, 1 and 4. The emulated cases below can therefore rely on the slow
    // path.
    out->slow = gfx_xfb_slow_path(f->program_flags, f->indexed, f->primitive_type);
    // Slow does not imply an index buffer: a triangle strip without indices takes the slow path
    // and still ends at NONE.
    out->index_input = !out->slow   ? GFX_XFB_INDEX_NONE
                       : emulated   ? GFX_XFB_INDEX_EMULATED
                       : f->indexed ? GFX_XFB_INDEX_DRAW
                                    : GFX_XFB_INDEX_NONE;
    out->prepare_shader = GFX_SHADER_XFB_PREPARE_DEFAULT;
    out->capture_shader = out->slow ? GFX_SHADER_XFB_CAPTURE_SLOW_DEFAULT : GFX_SHADER_XFB_CAPTURE_FAST_DEFAULT;

    out->prepare.is_slow_path = out->slow ? 1u : 0u;
    out->prepare.has_tess = t ? 1u : 0u;
    out->prepare.has_geom = g ? 1u : 0u;
    out->prepare.adjacency_removed = adjacency_removed ? 1u : 0u;
    out->prepare.copy_positions_in = f->copy_positions_in ? 1u : 0u;
    out->prepare.max_primitives = gfx_xfb_max_primitives(f->buffers, f->mode);

    out->capture.num_attributes = f->num_attributes;
    if (out->slow) {
        out->capture.has_index_buffer = emulated || f->indexed ? 1u : 0u;
        // Emulated indices use their own restart value, so the draw's setting must not reach the
        // pass in that case.
        out->capture.restart_index = emulated ? GFX_GEOM_TESS_RESTART_INDEX : f->restart_index;
        out->capture_uniform_bytes = uint32_t(sizeof out->capture);
    } else {
        // The fast pass is given only the leading part of the same structure, so the fields it
        // reads must stay at its front.
        out->capture_uniform_bytes = GFX_XFB_FAST_UNIFORM_BYTES;
    }

    // Every binding the prepare pass declares; those the draw has no
    // buffer for point nowhere rather than at address 0.
    uint64_t *p = out->prepare_bindings;
    // Must come before the assignments below, which replace the default only for bindings the draw
    // really has.
    for (uint32_t b = 0; b < GFX_XFB_BINDINGS; b++)
        p[b] = GFX_XFB_NO_BUFFER;
    p[7] = 0; // declared by none of the passes
    p[0] = a->description;
    p[1] = a->state;
    p[2] = a->outputs;
    const bool two_values = f->query_active && f->query_type == GFX_XFB_QUERY_TWO_VALUES;
    if (f->query_active)
        p[3] = a->query_result;
    if (two_values) {
        // The second and third query addresses lie 8 and 16 bytes after the one in binding 3.
        // Other query types leave both bindings at GFX_XFB_NO_BUFFER.
        p[12] = a->query_result + 8;
        p[13] = a->query_result + 16;
    }
    if (emulated) {
        p[4] = a->tiler_job;
        p[5] = a->index_buffer;
    }
    if (g)
        p[6] = a->geom_description;
    // The four carried position buffers take bindings 8 to 11, right before the extra query
    // bindings at 12 and 13.
    if (f->copy_positions_in)
        for (uint32_t k = 0; k < GFX_XFB_BUFFERS; k++)
            p[8 + k] = a->positions_in[k];
    out->positions_consumed = f->copy_positions_in;

    out->capture_bindings[0] = a->description;
    if (out->slow) {
        out->capture_bindings[1] = a->state;
        static const uint32_t query_bindings[] = {3, 12, 13};
        // Copied from the finished prepare bindings, so with no active query the GFX_XFB_NO_BUFFER
        // values carry over too.
        for (uint32_t b : query_bindings)
            out->capture_bindings[b] = p[b];
        out->capture_binding_count = GFX_XFB_BINDINGS;
    } else {
        out->capture_binding_count = 1;
    }

    // Both jobs have the same position, so only their order in the array tells that prepare comes
    // before capture.
    out->jobs[0] = {GFX_JOB_POSITION_XFB, out->prepare_shader, 0};
    out->jobs[1] = {GFX_JOB_POSITION_XFB, out->capture_shader, 0};

    desc->xfb_capture_job_address = gpu_address_make(a->capture_job);
    // Strides of unbound buffers are not written and keep their earlier value in the description.
    for (uint32_t k = 0; k < GFX_XFB_BUFFERS; k++)
        if (gfxe_xfb_bound(f->buffers[k]))
            desc->buffer_strides[k] = f->buffers[k].stride;
}

bool gfx_pg_query_record_passes(const gfx_pg_query_facts *f, const gfx_pg_query_addresses *a, gfx_pg_query_passes *out)
{
    // Precedes the memset, so a refused draw leaves `out` exactly as it was.
    if (f->program_flags & GFX_PROGRAM_FLAG_DYNAMIC_COUNT)
        return false;
    memset(out, 0, sizeof *out);
    const bool t = (f->program_flags & GFX_PROGRAM_FLAG_TESS_EVAL) != 0;
    const bool g = (f->program_flags & GFX_PROGRAM_FLAG_GEOMETRY) != 0;
    // Unlike gfx_remove_adjacency_needed, this holds with a geometry shader as well: a draw of
    // type 7 with geometry sets both flags, 2 | 4 = 6.
    const bool adjacency = f->primitive_type >= GFX_PRIMITIVE_LINES_ADJACENCY &&
                           f->primitive_type <= GFX_PRIMITIVE_TRIANGLE_STRIP_ADJACENCY;
    out->flags =
        (t ? GFX_PG_FLAG_TESS : 0u) | (g ? GFX_PG_FLAG_GEOMETRY : 0u) | (adjacency ? GFX_PG_FLAG_ADJACENCY : 0u);
    out->index_input = t || g ? GFX_PG_INDEX_EMULATED : f->indexed ? GFX_PG_INDEX_DRAW : GFX_PG_INDEX_NONE;
    out->prepare_bindings[0] = a->description;
    out->prepare_binding_count = 1;
    // A plain draw binds the description alone. Otherwise all four bindings count, and binding 2
    // stays 0 from the memset when there is no geometry shader.
    if (adjacency || t || g) {
        out->prepare_bindings[1] = a->tiler_job;
        out->prepare_bindings[3] = a->index_descriptors;
        if (g)
            out->prepare_bindings[2] = a->geom_description;
        out->prepare_binding_count = GFX_PG_PREPARE_BINDINGS;
    }
    // The count pass takes the description at 0 and the result at 4; bindings 1 to 3 remain 0
    // here.
    out->count_bindings[0] = a->description;
    out->count_bindings[4] = a->result;
    out->jobs[0] = {GFX_JOB_POSITION_PG_PREPARE, GFX_SHADER_PG_QUERY_PREPARE_DEFAULT, 0};
    out->jobs[1] = {GFX_JOB_POSITION_PG_COUNT, GFX_SHADER_PG_QUERY_DEFAULT, 0};
    return true;
}
