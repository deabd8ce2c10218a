// The compute passes of draws: tessellation and geometry-shader emulation,
// transform-feedback capture, query passes, draw-call jobs with the index
// scan, and adjacency removal. They take no preloaded uniform registers of
// their own here and set no shader flags.

#include "gfx/blit/precompiled/vexa_blit_precompiled.h"

namespace {

// shader, workgroup, workgroup-local bytes, thread-storage bytes, registers, code bytes
#define GFXP_PASS(name, x, y, z, local, tls, registers, code)                                                          \
    {                                                                                                                  \
        GFXP_SHADER(name), {x, y, z}, local, tls, registers, 0, 0, 0, 0, code, GFXP_NO_DATA_SECTION                    \
    }

// Builds a constant table of compute shaders, with one row holding a shader's resource needs and
// code size, and exports it through a single family object together with a code buffer sized from
// the same table. GFXP_PASS fills the columns a pass does not vary, so a row states just what
// differs: TESS_PASS1_ISOLINE gives a 1x1x1 workgroup, no local memory, 32 bytes of thread
// storage, 32 registers and 3264 bytes of code. Rows are positional, so swapping two numbers still
// compiles. Workgroup-local memory is shared by the whole group: 512 bytes across 32 invocations
// is 16 bytes each, and 128 bytes is 4 each.
constexpr gfxp_compute_row gfxp_rows[] = {
    // Tessellation.
    GFXP_PASS(TESS_PASS1_ISOLINE, 1, 1, 1, 0, 32, 32, 3264),
    GFXP_PASS(TESS_PASS1_TRIANGLE, 1, 1, 1, 0, 0, 32, 4256),
    GFXP_PASS(TESS_PASS1_QUAD, 1, 1, 1, 0, 96, 64, 4960),
    GFXP_PASS(TESS_PASS1_GEOMETRY_TRIANGLE, 1, 1, 1, 0, 0, 32, 4272),
    GFXP_PASS(TESS_PASS1_GEOMETRY_QUAD, 1, 1, 1, 0, 96, 64, 4928),
    GFXP_PASS(TESS_PASS2_PATCH_DEFAULT, 32, 1, 1, 512, 0, 32, 1904),
    GFXP_PASS(TESS_PASS2_BLOCK_DEFAULT, 32, 1, 1, 512, 0, 32, 1808),
    GFXP_PASS(TESS_PASS2_SUM_DEFAULT, 1, 1, 1, 0, 0, 32, 560),
    GFXP_PASS(TESS_PASS3_INDEX_ISOLINE, 1, 1, 1, 0, 0, 32, 496),
    GFXP_PASS(TESS_PASS3_INDEX_TRIANGLE, 1, 1, 1, 0, 0, 32, 992),
    GFXP_PASS(TESS_PASS3_INDEX_QUAD, 1, 1, 1, 0, 0, 32, 992),
    GFXP_PASS(TESS_PASS3_INDEX_TRIANGLE_TRIANGLEOUT, 1, 1, 1, 0, 0, 32, 1808),
    GFXP_PASS(TESS_PASS3_INDEX_QUAD_TRIANGLEOUT, 1, 1, 1, 0, 0, 64, 2672),
    GFXP_PASS(TESS_PASS3_INDEX_GEOMETRY_TRIANGLE_TRIANGLEOUT, 1, 1, 1, 0, 0, 32, 1856),
    GFXP_PASS(TESS_PASS3_INDEX_GEOMETRY_QUAD_TRIANGLEOUT, 1, 1, 1, 0, 0, 64, 2736),
    GFXP_PASS(TESS_PASS3_POINT_ISOLINE, 1, 1, 1, 0, 0, 32, 1360),
    GFXP_PASS(TESS_PASS3_POINT_TRIANGLE, 1, 1, 1, 0, 0, 32, 2208),
    GFXP_PASS(TESS_PASS3_POINT_QUAD, 1, 1, 1, 0, 0, 64, 3472),
    GFXP_PASS(TESS_PASS4_INDEX_DEFAULT, 1, 1, 1, 0, 0, 32, 992),
    GFXP_PASS(TESS_PASS4_INDEX_GEOMETRY, 1, 1, 1, 0, 0, 32, 1152),
    GFXP_PASS(TESS_PASS4_POINT_DEFAULT, 1, 1, 1, 0, 0, 32, 6496),
    // Geometry-shader emulation.
    GFXP_PASS(GEOM_REORDER_DEFAULT, 1, 1, 1, 0, 32, 64, 68400),
    GFXP_PASS(GEOM_LAYER_DEFAULT, 32, 1, 1, 128, 0, 32, 1552),
    GFXP_PASS(GEOM_BLOCK_DEFAULT, 32, 1, 1, 128, 0, 32, 1424),
    GFXP_PASS(GEOM_SUM_DEFAULT, 1, 1, 1, 0, 0, 32, 496),
    GFXP_PASS(GEOM_ALLOCATOR_DEFAULT, 1, 1, 1, 0, 0, 32, 6960),
    // Transform feedback.
    GFXP_PASS(XFB_PREPARE_DEFAULT, 1, 1, 1, 0, 0, 32, 4784),
    GFXP_PASS(XFB_CAPTURE_FAST_DEFAULT, 1, 1, 1, 0, 0, 32, 384),
    GFXP_PASS(XFB_CAPTURE_SLOW_DEFAULT, 1, 1, 1, 0, 64, 32, 16928),
    // Queries.
    GFXP_PASS(PG_QUERY_PREPARE_DEFAULT, 1, 1, 1, 0, 0, 32, 928),
    GFXP_PASS(PG_QUERY_DEFAULT, 1, 1, 1, 0, 0, 32, 2960),
    GFXP_PASS(COPY_QUERY_POOL_RESULTS_DEFAULT, 1, 1, 1, 0, 0, 32, 880),
    GFXP_PASS(COPY_QUERY_POOL_RESULTS_XFB_DEFAULT, 1, 1, 1, 0, 0, 32, 592),
    // Draw-call jobs and the index scan.
    GFXP_PASS(DRAWCALLS_JOB_DEFAULT, 1, 1, 1, 0, 0, 64, 4576),
    GFXP_PASS(DRAWCALLS_JOB_INDIRECT, 1, 1, 1, 0, 24, 64, 9968),
    GFXP_PASS(DRAWCALLS_JOB_TESSGEOM, 1, 1, 1, 0, 176, 64, 58592),
    GFXP_PASS(INDEX_SCAN_DEFAULT, 128, 1, 1, 0, 0, 32, 12864),
    // Adjacency removal.
    GFXP_PASS(REMOVE_ADJACENCY_DEFAULT, 1, 1, 1, 0, 32, 32, 8128),
    // The pass-2 allocator jobs of tessellation.
    GFXP_PASS(TESS_PASS2_ALLOCATOR_JOB_DEFAULT, 1, 1, 1, 0, 0, 32, 8128),
    GFXP_PASS(TESS_PASS2_ALLOCATOR_JOB_IDVS, 1, 1, 1, 0, 0, 32, 7408),
    GFXP_PASS(TESS_PASS2_ALLOCATOR_JOB_GEOMETRY, 1, 1, 1, 0, 8, 64, 52064),
};

#undef GFXP_PASS

// The bound is computed from the table during compilation, which is why the table must be
// constexpr; a const table filled at run time could not size this array. Changing a row's code
// size therefore needs no second edit here. With static storage and no initializer, the buffer
// starts out as zeros.
uint8_t gfxp_code[gfxp_code_bytes(gfxp_rows)];

} // namespace

// This is the one object defined outside the unnamed namespace, so the table and buffer can be
// reached from elsewhere only through it. A namespace-scope const has internal linkage by default
// in C++, so it needs an earlier extern declaration to be linked from other sources. Rows, row
// count and buffer must come from the same table. Both arrays have static storage, so they last as
// long as the program.
const gfxp_compute_family gfxp_pass_family = {gfxp_rows, gfxp_row_count(gfxp_rows), gfxp_code};
