// The rules of the adjacency removal, transform-feedback capture and
// primitives-generated query passes: when each runs, which variant, the
// uniforms and storage buffers it is given, and the description fields the
// back end writes.

#include <gtest/gtest.h>

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_emulation_passes.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"

namespace {

// Checks the decisions made while recording three kinds of emulation pass, without running a
// shader. Each test builds a small struct of facts about the draw and a struct of made-up
// addresses, calls the record function, and compares the pass struct it fills: shader, uniforms,
// bindings and job position. The addresses are plain distinct numbers that are compared but not
// followed, so a swapped binding shows up as the wrong constant. Where a pass must not be
// recorded, the output is seeded with 99 beforehand to show that it was left alone.
constexpr uint32_t kTess = GFX_PROGRAM_FLAG_TESS_EVAL;
constexpr uint32_t kGeom = GFX_PROGRAM_FLAG_GEOMETRY;

// The pass runs for primitive types 7 to 10 in the table, and only when no geometry shader is
// there to consume the adjacent vertices. The same type 9 therefore appears twice, once refused
// and once recorded.
TEST(BlitAdjacencyRemoval, RunsForAdjacencyWithoutAGeometryShader)
{
    struct Case {
        const char *name;
        uint32_t type;
        bool geometry, indexed;
        bool runs;
        uint32_t implicit;
    } cases[] = {
        {"triangles with adjacency and a geometry shader", 9, true, true, false, 0},
        {"triangles with adjacency alone, indexed", 9, false, true, true, 0},
        {"lines with adjacency, not indexed", 7, false, false, true, 1},
        {"triangle strip with adjacency", 10, false, false, true, 1},
        {"line strip with adjacency", 8, false, true, true, 0},
        {"plain triangles", 4, false, true, false, 0},
        {"triangle fan", 6, false, false, false, 0},
    };
    const gfx_remove_adjacency_addresses a = {0x1000, 0x2000, 0x3000};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gfx_remove_adjacency_needed(c.type, c.geometry), c.runs);
        gfx_remove_adjacency_pass p = {};
        // A marker value: a refused pass must return false before touching its output.
        p.job.position = 99;
        const gfx_adjacency_facts f = {c.type, c.geometry, c.indexed, 0xFFFFu};
        ASSERT_EQ(gfx_remove_adjacency_record_pass(&f, &a, &p), c.runs);
        if (!c.runs) {
            EXPECT_EQ(p.job.position, 99u) << "nothing written";
            continue;
        }
        EXPECT_EQ(p.uniforms.primitive_type, c.type);
        // The opposite of indexed: a draw without an index buffer has its indices implied by the
        // vertex order, and then no index descriptor is asked for either.
        EXPECT_EQ(p.uniforms.implicit_indices, c.implicit);
        EXPECT_EQ(p.uniforms.restart_index, 0xFFFFu);
        EXPECT_EQ(p.index_descriptor, c.indexed);
        EXPECT_EQ(p.bindings[0], 0x1000u) << "the region";
        EXPECT_EQ(p.bindings[1], 0x2000u) << "the parameters";
        EXPECT_EQ(p.bindings[2], 0x3000u) << "the tiler job";
        EXPECT_EQ(p.job.position, uint32_t(GFX_JOB_POSITION_ADJACENCY));
        EXPECT_EQ(p.job.shader, uint32_t(GFX_SHADER_REMOVE_ADJACENCY_DEFAULT));
    }
}

// The fast path takes only plain lists: points, lines or triangles, not indexed and with neither
// tessellation nor geometry. One deviation is enough for the slow path, as the indexed triangles
// show.
TEST(BlitXfbCapture, BindsThreeProgramsAndChoosesThePath)
{
    uint32_t programs[GFX_XFB_PASSES];
    gfx_xfb_bind_passes(programs);
    EXPECT_EQ(programs[0], uint32_t(GFX_SHADER_XFB_PREPARE_DEFAULT));
    EXPECT_EQ(programs[1], uint32_t(GFX_SHADER_XFB_CAPTURE_FAST_DEFAULT));
    EXPECT_EQ(programs[2], uint32_t(GFX_SHADER_XFB_CAPTURE_SLOW_DEFAULT));
    struct Case {
        const char *name;
        uint32_t flags;
        bool indexed;
        uint32_t type;
        bool slow;
    } cases[] = {
        {"points", 0, false, 0, false},
        {"lines", 0, false, 1, false},
        {"triangles", 0, false, 4, false},
        {"line loop", 0, false, 2, true},
        {"triangle strip", 0, false, 5, true},
        {"indexed triangles", 0, true, 4, true},
        {"tessellation", kTess, false, 4, true},
        {"geometry", kGeom, false, 0, true},
        {"lines with adjacency", 0, false, 7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gfx_xfb_slow_path(c.flags, c.indexed, c.type), c.slow);
        // The facts are otherwise zero, so the path follows from the three fields set here and
        // must agree with the direct query above.
        gfx_xfb_facts f = {};
        f.program_flags = c.flags;
        f.indexed = c.indexed;
        f.primitive_type = c.type;
        gfx_xfb_addresses a = {};
        gfx_xfb_passes p;
        xfb_description d = {};
        gfx_xfb_record_passes(&f, &a, &p, &d);
        EXPECT_EQ(p.slow, c.slow);
        EXPECT_EQ(p.prepare.is_slow_path, c.slow ? 1u : 0u);
        EXPECT_EQ(p.capture_shader,
                  uint32_t(c.slow ? GFX_SHADER_XFB_CAPTURE_SLOW_DEFAULT : GFX_SHADER_XFB_CAPTURE_FAST_DEFAULT));
        // The slow capture reads three 32-bit uniforms and the fast one a single one. The slow
        // pass also binds 14 buffers, the same number of slots as the prepare pass uses up to
        // index 13, against one for the fast pass.
        EXPECT_EQ(p.capture_uniform_bytes, c.slow ? 12u : 4u);
        EXPECT_EQ(p.capture_binding_count, c.slow ? 14u : 1u);
    }
}

// The limit is the number of whole primitives that fit in the tightest buffer, and the described
// vertices are that number times the vertices per primitive. With 100 bytes at stride 12 there is
// room for 8 whole vertices, which makes 2 triangles and so 6 vertices, or 4 lines and so 8
// vertices.
TEST(BlitXfbCapture, MaxPrimitivesAndDescribedVertices)
{
    struct Case {
        const char *name;
        // Each entry is address, size in bytes and stride. A buffer with stride 0 is passed over
        // instead of dividing by it, and if no buffer limits the capture the result stays
        // 0xFFFFFFFF with 0 vertices. In the last case 300 / 4 gives 25 triangles and 36 / 4 gives
        // 3, so the third buffer decides although the second is empty.
        gfx_xfb_buffer buffers[4];
        uint32_t mode;
        uint32_t max_primitives, vertices;
    } cases[] = {
        {"no buffer", {}, GFX_XFB_MODE_TRIANGLES, 0xFFFFFFFFu, 0},
        {"stride 0 limits nothing", {{0x1000, 64, 0}}, GFX_XFB_MODE_POINTS, 0xFFFFFFFFu, 0},
        {"100 bytes at stride 12, triangles", {{0x1000, 100, 12}}, GFX_XFB_MODE_TRIANGLES, 2, 6},
        {"stride 0 beside a limiting buffer", {{0x1000, 64, 0}, {0x2000, 100, 12}}, GFX_XFB_MODE_LINES, 4, 8},
        {"7 strides as lines", {{0x1000, 7 * 16, 16}, {0x2000, 800, 8}}, GFX_XFB_MODE_LINES, 3, 6},
        {"7 strides as points", {{0x1000, 7 * 16, 16}}, GFX_XFB_MODE_POINTS, 7, 7},
        {"an unknown mode skips every buffer", {{0x1000, 100, 12}}, 3, 0xFFFFFFFFu, 8},
        {"the smallest buffer wins", {{0x1000, 300, 4}, {}, {0x3000, 36, 4}}, GFX_XFB_MODE_TRIANGLES, 3, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gfx_xfb_max_primitives(c.buffers, c.mode), c.max_primitives);
        // The vertex count does not always follow from the primitive limit: for the unknown mode 3
        // the limit is the unlimited value, yet 100 / 12 still gives 8 vertices.
        EXPECT_EQ(gfx_xfb_capture_vertices(c.buffers, c.mode), c.vertices);
        gfx_xfb_facts f = {};
        f.mode = c.mode;
        memcpy(f.buffers, c.buffers, sizeof f.buffers);
        gfx_xfb_addresses a = {};
        gfx_xfb_passes p;
        xfb_description d = {};
        gfx_xfb_record_passes(&f, &a, &p, &d);
        // The record function must carry the same limit into the prepare uniforms as the direct
        // call returns.
        EXPECT_EQ(p.prepare.max_primitives, c.max_primitives);
    }
}

// The result address is set even without an active query, so the bindings must depend on
// query_active and not on the address. A query of two values uses three 64-bit words from 0x9000:
// written at +0, needed at +8 and availability at +16. A query of one value binds just the first.
TEST(BlitXfbCapture, QueryBindingsPointNowhereWithoutAQuery)
{
    // An unused binding gets this marker and not 0, because the shader slot is still described.
    constexpr uint64_t kNone = GFX_XFB_NO_BUFFER;
    constexpr uint64_t kResult = 0x9000;
    struct Case {
        const char *name;
        bool active;
        uint32_t type;
        uint64_t written, needed, availability;
    } cases[] = {
        {"no query", false, 0, kNone, kNone, kNone},
        {"a query of one value", true, 2, kResult, kNone, kNone},
        {"a query of two values", true, GFX_XFB_QUERY_TWO_VALUES, kResult, kResult + 8, kResult + 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gfx_xfb_facts f = {};
        f.indexed = true; // the slow pass reads the counters too
        f.primitive_type = 4;
        f.query_active = c.active;
        f.query_type = c.type;
        gfx_xfb_addresses a = {};
        a.description = 0x100;
        a.state = 0x200;
        a.outputs = 0x300;
        a.query_result = kResult;
        gfx_xfb_passes p;
        xfb_description d = {};
        gfx_xfb_record_passes(&f, &a, &p, &d);
        EXPECT_EQ(p.prepare_bindings[0], 0x100u);
        EXPECT_EQ(p.prepare_bindings[1], 0x200u);
        EXPECT_EQ(p.prepare_bindings[2], 0x300u);
        EXPECT_EQ(p.prepare_bindings[3], c.written);
        EXPECT_EQ(p.prepare_bindings[12], c.needed);
        EXPECT_EQ(p.prepare_bindings[13], c.availability);
        // The query counters keep the same binding numbers in both passes, so the capture pass
        // must repeat the prepare pass's choice.
        for (uint32_t b : {3u, 12u, 13u})
            EXPECT_EQ(p.capture_bindings[b], p.prepare_bindings[b]) << "slow pass binding " << b;
        EXPECT_EQ(p.capture_bindings[0], 0x100u);
        EXPECT_EQ(p.capture_bindings[1], 0x200u);
        EXPECT_EQ(p.capture_bindings[2], 0u) << "not the slow pass's";
    }
}

// Follows the index source through the record function. Adjacency removal, tessellation and
// geometry produce their own index buffer and the passes read that one; otherwise the draw's index
// buffer is used, or none.
TEST(BlitXfbCapture, EmulatedPrimitivesAndCarriedPositions)
{
    struct Case {
        const char *name;
        uint32_t flags, type;
        bool indexed;
        // Emulated indices come with the restart value 0xFFFFFFFF whatever the draw asked for,
        // while the other slow cases keep the draw's 0xFFFF. The geometry case does not count as
        // adjacency removed, since that shader takes the adjacent vertices itself.
        uint32_t adjacency_removed, index_input, has_index, restart;
    } cases[] = {
        {"adjacency removed", 0, 9, false, 1, GFX_XFB_INDEX_EMULATED, 1, 0xFFFFFFFFu},
        {"geometry over adjacency", kGeom, 9, true, 0, GFX_XFB_INDEX_EMULATED, 1, 0xFFFFFFFFu},
        {"tessellation", kTess, 4, false, 0, GFX_XFB_INDEX_EMULATED, 1, 0xFFFFFFFFu},
        {"indexed strip", 0, 5, true, 0, GFX_XFB_INDEX_DRAW, 1, 0xFFFFu},
        {"plain strip", 0, 5, false, 0, GFX_XFB_INDEX_NONE, 0, 0xFFFFu},
        {"fast triangles", 0, 4, false, 0, GFX_XFB_INDEX_NONE, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gfx_xfb_facts f = {};
        f.program_flags = c.flags;
        f.primitive_type = c.type;
        f.indexed = c.indexed;
        f.restart_index = 0xFFFFu;
        f.copy_positions_in = true;
        f.num_attributes = 5;
        f.buffers[0] = {0x4000, 64, 16};
        f.buffers[2] = {0x6000, 64, 0};
        gfx_xfb_addresses a = {};
        a.tiler_job = 0x700;
        a.index_buffer = 0x800;
        a.geom_description = 0x900;
        for (uint32_t k = 0; k < 4; k++)
            a.positions_in[k] = 0xA00 + 4 * k;
        a.capture_job = 0xB00;
        gfx_xfb_passes p;
        xfb_description d = {};
        gfx_xfb_record_passes(&f, &a, &p, &d);
        const bool emulated = c.index_input == GFX_XFB_INDEX_EMULATED;
        EXPECT_EQ(p.prepare.adjacency_removed, c.adjacency_removed);
        EXPECT_EQ(p.prepare.has_tess, (c.flags & kTess) ? 1u : 0u);
        EXPECT_EQ(p.prepare.has_geom, (c.flags & kGeom) ? 1u : 0u);
        EXPECT_EQ(p.index_input, c.index_input);
        // The tiler job and the index buffer are bound together, and only when the indices are
        // emulated.
        EXPECT_EQ(p.prepare_bindings[4], emulated ? 0x700u : GFX_XFB_NO_BUFFER);
        EXPECT_EQ(p.prepare_bindings[5], emulated ? 0x800u : GFX_XFB_NO_BUFFER);
        EXPECT_EQ(p.prepare_bindings[6], (c.flags & kGeom) ? 0x900u : GFX_XFB_NO_BUFFER);
        EXPECT_EQ(p.capture.num_attributes, 5u);
        // The two fields are compared for the slow path alone, so the last two values of the fast
        // triangles row are not used.
        if (p.slow) {
            EXPECT_EQ(p.capture.has_index_buffer, c.has_index);
            EXPECT_EQ(p.capture.restart_index, c.restart);
        }
        // Carried positions are bound and used up.
        EXPECT_EQ(p.prepare.copy_positions_in, 1u);
        EXPECT_TRUE(p.positions_consumed);
        for (uint32_t k = 0; k < 4; k++)
            EXPECT_EQ(p.prepare_bindings[8 + k], 0xA00u + 4 * k);
        // The description: the capture job and the bound buffers' strides.
        EXPECT_EQ(gpu_address_value(d.xfb_capture_job_address), 0xB00u);
        EXPECT_EQ(d.buffer_strides[0], 16u);
        // Buffer 1 is not bound and buffer 2 is bound with stride 0; both give a stride of 0 in
        // the description.
        EXPECT_EQ(d.buffer_strides[1], 0u);
        EXPECT_EQ(d.buffer_strides[2], 0u);
        EXPECT_EQ(p.jobs[0].position, uint32_t(GFX_JOB_POSITION_XFB));
        EXPECT_EQ(p.jobs[1].position, uint32_t(GFX_JOB_POSITION_XFB));
    }
    // With zeroed facts no positions are carried: the four slots must hold the marker, and the
    // caller must not be told that the positions were used up.
    gfx_xfb_facts f = {};
    gfx_xfb_addresses a = {};
    gfx_xfb_passes p;
    xfb_description d = {};
    gfx_xfb_record_passes(&f, &a, &p, &d);
    EXPECT_FALSE(p.positions_consumed);
    for (uint32_t k = 0; k < 4; k++)
        EXPECT_EQ(p.prepare_bindings[8 + k], GFX_XFB_NO_BUFFER) << "nothing carried";
}

// The uniform flags add up as 1 for tessellation, 2 for geometry and 4 for an adjacency type, so
// tessellation with geometry gives 3. A geometry shader with a dynamic count is the one case
// refused.
TEST(BlitPgQuery, PassesFlagsBindingsAndIndexInput)
{
    struct Case {
        const char *name;
        uint32_t flags, type;
        bool indexed;
        bool records;
        uint32_t uniform_flags, index_input, prepare_bindings;
        bool geom_bound;
    } cases[] = {
        {"dynamic geometry count", kGeom | GFX_PROGRAM_FLAG_DYNAMIC_COUNT, 4, false, false, 0, 0, 0, false},
        {"plain non-indexed", 0, 4, false, true, 0, GFX_PG_INDEX_NONE, 1, false},
        {"plain indexed", 0, 4, true, true, 0, GFX_PG_INDEX_DRAW, 1, false},
        {"lines with adjacency", 0, 7, true, true, 4, GFX_PG_INDEX_DRAW, 4, false},
        {"tessellation and geometry", kTess | kGeom, 4, false, true, 3, GFX_PG_INDEX_EMULATED, 4, true},
        {"geometry", kGeom, 1, true, true, 2, GFX_PG_INDEX_EMULATED, 4, true},
    };
    const gfx_pg_query_addresses a = {0x100, 0x200, 0x300, 0x400, 0x500};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const gfx_pg_query_facts f = {c.flags, c.type, c.indexed};
        gfx_pg_query_passes p = {};
        p.flags = 99;
        ASSERT_EQ(gfx_pg_query_record_passes(&f, &a, &p), c.records);
        if (!c.records) {
            EXPECT_EQ(p.flags, 99u) << "nothing written";
            continue;
        }
        EXPECT_EQ(p.flags, c.uniform_flags);
        EXPECT_EQ(p.index_input, c.index_input);
        // A plain draw needs one prepare binding. Adjacency, tessellation and geometry raise it to
        // four, and slot 2 is then filled only if a geometry shader is present.
        EXPECT_EQ(p.prepare_binding_count, c.prepare_bindings);
        EXPECT_EQ(p.prepare_bindings[0], 0x100u);
        if (c.prepare_bindings > 1) {
            EXPECT_EQ(p.prepare_bindings[1], 0x200u);
            EXPECT_EQ(p.prepare_bindings[3], 0x400u);
            EXPECT_EQ(p.prepare_bindings[2], c.geom_bound ? 0x300u : 0u);
        }
        EXPECT_EQ(p.count_bindings[0], 0x100u);
        EXPECT_EQ(p.count_bindings[4], 0x500u);
        EXPECT_EQ(p.jobs[0].position, uint32_t(GFX_JOB_POSITION_PG_PREPARE));
        EXPECT_EQ(p.jobs[0].shader, uint32_t(GFX_SHADER_PG_QUERY_PREPARE_DEFAULT));
        EXPECT_EQ(p.jobs[1].position, uint32_t(GFX_JOB_POSITION_PG_COUNT));
        EXPECT_EQ(p.jobs[1].shader, uint32_t(GFX_SHADER_PG_QUERY_DEFAULT));
    }
}

} // namespace
