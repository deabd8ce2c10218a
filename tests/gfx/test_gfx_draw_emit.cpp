// Draw emission, in-pass clears and the draw's scissor rectangle: what is
// written into command memory and the draw record, and what is filed. Every
// emission runs against a cursor whose end is the reservation the
// requirements asked for, so debug builds stop on an overrun.

#include <math.h>
#include <memory>

#include "gfx/draw/vexa_gfx_clear_rects.h"
#include "gfx/draw/vexa_gfx_draw_emit.h"
#include "gfx/submit/vexa_gfx_job_sorter.h"
#include "tests/gfx/gfx_pipeline_fixture.h"
#include "tests/gfx/gfx_record_fixture.h"

namespace {

using gfx_test::Address;
using gfx_test::Get;

// Copies the four bytes out instead of casting the pointer, so a float can be read at any byte
// offset of command memory without alignment or aliasing trouble.
float GetFloat(const uint8_t *p, uint32_t byte)
{
    float f;
    memcpy(&f, p + byte, 4);
    return f;
}

// Exposes the sign of zero: -0.0f == 0.0f holds as a float comparison, but their bits are
// 0x80000000 and 0. Tests that care which zero was written compare through this.
uint32_t Bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Holds one emission state that lives across several Draw calls in a test. A draw leaves
// viewport_desc and sysvals in the state and later draws reuse them, so a test that changes their
// inputs must set both to null before it draws again.
class GfxDrawEmitTest : public GfxRecordFixture<GfxTest> {
  protected:
    void SetUp() override
    {
        // The base has to run first, because the sorter and the context below are set up from its
        // device.
        GfxRecordFixture<GfxTest>::SetUp();
        gfx_test::PlainPipeline(&pipeline, &program);
        sorter.reset(new gfx_job_sorter);
        gfx_job_sorter_init(sorter.get(), device);
        memset(&ctx, 0, sizeof ctx);
        ctx.device_flags = device->flags;
        ctx.view_count = 1;
        ctx.first_draw = 1;
        ctx.sorter = sorter.get();
        // Each view gets its own addresses, such as 0x1000 and 0x100000 for view 0 and 0x2000 and
        // 0x200000 for view 1, so a value taken from the wrong view shows up in a comparison.
        for (uint32_t v = 0; v < GFX_EMIT_MAX_VIEWS; v++) {
            ctx.views[v].tiler_context = 0x1000 * (v + 1);
            ctx.views[v].local_storage = 0x100000 * (v + 1);
            chains[v] = {};
            chains[v].job_counter = 1;
            ctx.views[v].chain = &chains[v];
        }
        memset(&state, 0, sizeof state);
        // The state only points at members of the fixture, which therefore have to outlive every
        // emission made with it.
        state.jobs = &ctx;
        state.memory = &memory;
        state.width = 400;
        state.height = 300;
        state.layer_count = 1;
        // Covers x 10 to 109 and y 20 to 69 with depth 0.25 to 0.75. The values all differ, so
        // swapped fields cannot pass unnoticed.
        state.viewport = {10, 20, 100, 50, 0.25f, 0.75f};
        // The box is x, y, width, height. Its origin stays 0 from the memset, so by default it
        // spans the whole 400 x 300 pass and cuts nothing off the viewport.
        state.scissor[2] = 400;
        state.scissor[3] = 300;
        state.stages[0] = &stage;
        cursor.gpu = gpu + 4096;
    }

    // Reserves what the requirements ask for and emits against that end.
    gfx_mem_requirements Draw(const gfx_draw_params &params)
    {
        // The size depends on what the state already holds, so it is asked for again before each
        // draw, with nothing changed between the question and the emission.
        gfx_mem_requirements r = gfx_draw_mem_requirements(&pipeline, &state, &params, &list);
        Reserve(r);
        gfx_draw_emit(&pipeline, &cursor, &state, &list, &params);
        EXPECT_LE(cursor.gpu, cursor.gpu_end) << "emission stays inside its reservation";
        return r;
    }

    // Rounds the cursor up to the requested alignment and ends it exactly gpu_size bytes later,
    // with no slack. With alignment 64, an address ending in 0x1010 moves to 0x1040. An alignment
    // of 0 or 1 leaves the cursor where it is; any other has to be a power of two for the mask to
    // work.
    void Reserve(const gfx_mem_requirements &r)
    {
        uintptr_t a = r.gpu_alignment > 1 ? r.gpu_alignment : 1;
        cursor.gpu = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(cursor.gpu) + a - 1) & ~(a - 1));
        // Kept so that a test can walk the latest reservation from its beginning, as FirstJob
        // does.
        start = cursor.gpu;
        cursor.gpu_end = cursor.gpu + r.gpu_size;
    }

    // This is the record of the latest draw only. A pointer needed from an earlier draw has to be
    // saved before the next Draw.
    uint8_t *Record() const { return state.record; }

    uint8_t *RecordPtr(uint32_t offset) const { return gfx_test::Ptr(Get(Record(), offset, 8)); }

    // A direct draw of one instance without indices. Everything else is zero, so a test sets just
    // the fields it is about.
    static gfx_draw_params Plain(uint32_t count = 3)
    {
        gfx_draw_params p = {};
        p.count = count;
        p.instance_count = 1;
        return p;
    }

    // The pipeline reaches this program, so a change such as program.capture = 1 takes effect
    // without rebuilding the pipeline.
    gfx_pipeline_program program = {};
    gfx_pipeline pipeline;
    std::unique_ptr<gfx_job_sorter> sorter;
    gfx_draw_emit_context ctx;
    gfx_draw_emit_state state;
    // Emission writes the reserved uniform buffer words in here, which is where tests look for the
    // addresses of the system values and vertex parameters.
    gfx_stage_resources stage = {};
    gfx_job_chain chains[GFX_EMIT_MAX_VIEWS];
    uint8_t *start = nullptr;
};

TEST_F(GfxDrawEmitTest, ViewportDescriptorOfAPassWithoutSizeIsListedAndKept)
{
    // A zero size means the pass's dimensions are not known yet.
    state.width = state.height = 0;
    Draw(Plain());
    uint8_t *desc = RecordPtr(GFX_DRAW_RECORD_VIEWPORT);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc, state.viewport_desc);
    EXPECT_EQ(state.patches.head, desc) << "listed for patching once the size is known";
    EXPECT_EQ(Address(desc) % 32, 0u);
    // These are the bit patterns of minus infinity here and plus infinity at byte 8, so the bounds
    // restrict nothing while the size is open.
    EXPECT_EQ(Get(desc, 0, 4), 0xFF800000u);
    EXPECT_EQ(Get(desc, 8, 4), 0x7F800000u);
    EXPECT_EQ(GetFloat(desc, 16), 0.25f);
    EXPECT_EQ(GetFloat(desc, 20), 0.75f);
    EXPECT_EQ(Get(desc, 24, 8), Get(desc, GFX_VIEWPORT_PENDING_SCISSOR, 8)) << "the scissor's second slot";
    EXPECT_EQ(Get(desc, 24, 2), 10u);
    // The corners are inclusive: 20 + 50 - 1 = 69.
    EXPECT_EQ(Get(desc, 30, 2), 69u);

    // The next pass's first draw links its descriptor in front.
    state.viewport_desc = nullptr;
    // With both cached blocks forgotten, the next draw has to write new ones. The patch list is
    // left alone, so the old descriptor must still be reachable from the new head.
    state.sysvals = nullptr;
    Draw(Plain());
    EXPECT_EQ(state.patches.head, RecordPtr(GFX_DRAW_RECORD_VIEWPORT));
    EXPECT_EQ(gfx_desc_get(state.patches.head, GFX_VIEWPORT_PATCH_LINK), Address(desc));
}

TEST_F(GfxDrawEmitTest, ScissorOfAPassWithoutSizeFitsTheDescriptorsCorners)
{
    // Unbounded axes end at the 16-bit corners; a box beyond them is empty.
    struct Case {
        const char *name;
        gfx_draw_viewport viewport;
        // Minimum x, minimum y, maximum x, maximum y, all inclusive. The first case gives 10 + 100
        // - 1 = 109 and 20 + 50 - 1 = 69. In the second, 10 + 100000 - 1 does not fit 16 bits and
        // stops at 0xFFFF. The third starts at 70000, above 65535, and becomes the empty
        // rectangle, written as minimum 1 and maximum 0.
        uint32_t expect[4];
    } cases[] = {
        {"inside", {10, 20, 100, 50, 0, 1}, {10, 20, 109, 69}},
        {"past the corners", {10, 20, 100000, 200000, 0, 1}, {10, 20, 0xFFFF, 0xFFFF}},
        {"beyond them", {70000, 20, 100, 50, 0, 1}, {1, 1, 0, 0}},
    };
    state.width = state.height = 0;
    // The largest signed extent keeps the scissor from cutting anything, so the viewport alone
    // decides the result.
    state.scissor[2] = state.scissor[3] = 0x7FFFFFFF;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.viewport = c.viewport;
        state.viewport_desc = nullptr;
        state.sysvals = nullptr;
        Draw(Plain());
        ASSERT_NE(state.viewport_desc, nullptr);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(Get(state.viewport_desc, 24 + 2 * i, 2), c.expect[i]) << i;
    }
}

TEST_F(GfxDrawEmitTest, KnownSizeAndScissorLeaveTheSlotEmptyAndUnchangedDrawsShareBlocks)
{
    gfx_mem_requirements first = Draw(Plain());
    EXPECT_EQ(Get(Record(), GFX_DRAW_RECORD_VIEWPORT, 8), 0u);
    EXPECT_EQ(state.patches.head, nullptr);
    // Saved so that the second draw can be checked to reuse the very same blocks.
    uint8_t *desc = state.viewport_desc, *sysvals = state.sysvals;
    ASSERT_NE(desc, nullptr);
    ASSERT_NE(sysvals, nullptr);
    EXPECT_EQ(stage.reserved_uniform_buffers[GFX_RESERVED_UBO_SYSVALS], gfx_uniform_buffer_word(Address(sysvals), 9));

    // Nothing changed since the first draw, so this one needs neither a viewport descriptor nor
    // system values, and its record still fits the sorter's current draw block. The difference in
    // size must be exactly those three parts.
    gfx_mem_requirements second = Draw(Plain());
    EXPECT_EQ(state.viewport_desc, desc);
    EXPECT_EQ(state.sysvals, sysvals);
    EXPECT_EQ(first.gpu_size - second.gpu_size,
              GFX_VIEWPORT_RESERVE + GFX_SYSVALS_RESERVE + sorter->requirements.memory.gpu_size)
        << "neither the shared blocks nor a new draw block are asked for again";
    EXPECT_EQ(stage.reserved_uniform_buffers[GFX_RESERVED_UBO_SYSVALS], gfx_uniform_buffer_word(Address(sysvals), 9));
    EXPECT_EQ(stage.reserved_uniform_buffers[GFX_RESERVED_UBO_VERTEX_PARAMS],
              gfx_uniform_buffer_word(Get(Record(), GFX_DRAW_RECORD_VERTEX_PARAMS, 8), 7));
}

// The draw state's box is signed: a box that starts left of or above the
// surface keeps the part of it that lies on the surface, and only a box
// wholly outside is empty.
TEST_F(GfxDrawEmitTest, AScissorStartingAtANegativeEdgeKeepsItsPartOnTheSurface)
{
    struct Case {
        const char *name;
        // x, y, width, height. In the first case -5 + 50 - 1 = 44 and -10 + 40 - 1 = 29, with both
        // minimums raised to 0. In "x negative only", -1 + 2 - 1 = 0 leaves a single column. In
        // "ends at the edge", -50 + 50 = 0 means that the last column is -1, so nothing remains.
        int32_t box[4];
        uint32_t expect[4];
    } cases[] = {
        {"x and y negative", {-5, -10, 50, 40}, {0, 0, 44, 29}}, {"x negative only", {-1, 7, 2, 3}, {0, 7, 0, 9}},
        {"wholly left", {-60, 0, 50, 40}, {1, 1, 0, 0}},         {"ends at the edge", {-50, 0, 50, 40}, {1, 1, 0, 0}},
        {"wholly above", {0, -41, 50, 40}, {1, 1, 0, 0}},        {"inside", {3, 4, 5, 6}, {3, 4, 7, 9}},
    };
    // The viewport covers the whole surface, so only the scissor shapes the rectangle.
    state.viewport = {0, 0, 400, 300, 0, 1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        memcpy(state.scissor, c.box, sizeof state.scissor);
        // Without this reset the draw would reuse the previous case's descriptor and the new box
        // would never be written.
        state.viewport_desc = nullptr;
        state.sysvals = nullptr;
        Draw(Plain());
        ASSERT_NE(state.viewport_desc, nullptr);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(Get(state.viewport_desc, 24 + 2 * i, 2), c.expect[i]) << i;
    }
}

TEST_F(GfxDrawEmitTest, AnEmptyScissorKeepsTheDescriptorInTheRecord)
{
    // The flag alone makes the rectangle empty here, since the box still spans the whole pass.
    // Although the size is known, the record then carries the descriptor's address, where a
    // non-empty scissor leaves that slot 0.
    state.scissor_empty = 1;
    Draw(Plain());
    uint8_t *desc = RecordPtr(GFX_DRAW_RECORD_VIEWPORT);
    ASSERT_NE(desc, nullptr);
    // Minimum x 1 lies above maximum x 0, which is how an empty rectangle is stored.
    EXPECT_EQ(Get(desc, 24, 2), 1u);
    EXPECT_EQ(Get(desc, 28, 2), 0u);
}

// The hexadecimal digits in a field's name are the byte offset in the system value block at which
// the test expects it. The two arrays hold half floats.
struct SysvalCase {
    uint8_t transform;
    float m00, m04, m0c, m1c, t10, t14;
    uint16_t m[4], n[4];
    float x50, y54;
};

TEST_F(GfxDrawEmitTest, SystemValuesFollowTheSurfaceTransform)
{
    // Viewport (10, 20, 100, 50) in a 400 x 300 pass.
    const uint16_t P = 0x3C00, M = 0xBC00;
    // 0x3C00 and 0xBC00 are 1 and -1 as half floats. Untransformed, the scales are 100 / 2 = 50
    // and 50 / 2 = 25, and the centre is (10 + 50, 20 + 25) = (60, 45). Flipping x negates the
    // scale and mirrors the centre to 400 - 60 = 340; flipping y gives 300 - 45 = 255. Rotation
    // swaps the centre to (45, 60) and moves the scales to 0x0C and 0x1C. With all three bits the
    // centre is (400 - 45, 300 - 60) = (355, 240).
    const SysvalCase cases[] = {
        {0, 50, 25, 0, 0, 60, 45, {P, 0, 0, P}, {P, 0, 0, P}, 0, 0},
        {GFX_TRANSFORM_FLIP_X, -50, 25, -0.0f, 0, 340, 45, {M, 0, 0, P}, {M, 0, 0, P}, -400, 0},
        {GFX_TRANSFORM_FLIP_Y, 50, -25, 0, -0.0f, 60, 255, {P, 0, 0, M}, {P, 0, 0, M}, 0, -300},
        {GFX_TRANSFORM_ROTATE, 0, 0, 25, 50, 45, 60, {0, P, P, 0}, {0, M, M, 0}, 0, 0},
        {GFX_TRANSFORM_ROTATE | GFX_TRANSFORM_FLIP_X, -0.0f, 0, -25, 50, 355, 60, {0, P, M, 0}, {0, P, M, 0}, -400, 0},
        {7, -0.0f, -0.0f, -25, -50, 355, 240, {0, M, M, 0}, {0, P, P, 0}, -400, -300},
    };
    // Two different values, so the half floats 0x3C00 (1.0) at 0x58 and 0x4000 (2.0) at 0x5A show
    // which word went where.
    pipeline.line_words[0] = 1.0f;
    pipeline.line_words[1] = 2.0f;
    for (const SysvalCase &c : cases) {
        SCOPED_TRACE(int(c.transform));
        state.transform = c.transform;
        uint8_t b[GFX_SYSVALS_SIZE] = {};
        // Called directly on a local buffer, so this needs no reservation and leaves no block
        // cached in the state.
        gfx_draw_sysvals_fill(&pipeline, &state, b);
        // Compared as bits because several entries expect -0.0f, which a float comparison would
        // accept as 0.
        EXPECT_EQ(Bits(GetFloat(b, 0x00)), Bits(c.m00));
        EXPECT_EQ(Bits(GetFloat(b, 0x04)), Bits(c.m04));
        EXPECT_EQ(Bits(GetFloat(b, 0x0C)), Bits(c.m0c));
        EXPECT_EQ(Bits(GetFloat(b, 0x1C)), Bits(c.m1c));
        EXPECT_EQ(GetFloat(b, 0x10), c.t10);
        EXPECT_EQ(GetFloat(b, 0x14), c.t14);
        for (uint32_t i = 0; i < 4; i++) {
            EXPECT_EQ(Get(b, 0x38 + 2 * i, 2), c.m[i]) << i;
            EXPECT_EQ(Get(b, 0x40 + 2 * i, 2), c.m[i]) << i;
            EXPECT_EQ(Get(b, 0x48 + 2 * i, 2), c.n[i]) << i;
        }
        EXPECT_EQ(Bits(GetFloat(b, 0x50)), Bits(c.x50));
        EXPECT_EQ(Bits(GetFloat(b, 0x54)), Bits(c.y54));
        // Depth scale is far minus near, 0.75 - 0.25 = 0.5, and the offset at 0x18 is the near
        // value.
        EXPECT_EQ(GetFloat(b, 0x08), 0.5f);
        EXPECT_EQ(GetFloat(b, 0x18), 0.25f);
        EXPECT_EQ(Get(b, 0x58, 2), 0x3C00u);
        EXPECT_EQ(Get(b, 0x5A, 2), 0x4000u);
        EXPECT_EQ(Get(b, 0x68, 2), 0xFFFFu) << "vertex and fragment slots only";
        EXPECT_EQ(Get(b, 0x82, 2), 1u);
        EXPECT_EQ(Get(b, 0x84, 2), 1u);
    }

    // This flag selects the symmetric depth range. With 0.25 to 1.0 the scale is (1.0 - 0.25) / 2
    // = 0.375 and the offset (0.25 + 1.0) / 2 = 0.625, while 0x6C, 0x70 and 0x74 still hold the
    // plain near, far and their difference.
    state.device_word = GFX_DEVICE_FLAG_GL_CONVENTIONS;
    state.viewport.near_depth = 0.25f;
    state.viewport.far_depth = 1.0f;
    uint8_t b[GFX_SYSVALS_SIZE] = {};
    gfx_draw_sysvals_fill(&pipeline, &state, b);
    EXPECT_EQ(GetFloat(b, 0x08), 0.375f) << "symmetric depth halves the scale";
    EXPECT_EQ(GetFloat(b, 0x18), 0.625f) << "and takes the middle of the range";
    EXPECT_EQ(GetFloat(b, 0x6C), 0.25f);
    EXPECT_EQ(GetFloat(b, 0x70), 1.0f);
    EXPECT_EQ(GetFloat(b, 0x74), 0.75f);
}

TEST_F(GfxDrawEmitTest, DrawWordsAndVertexParameters)
{
    // The record is expected to hold 0x40000 + 12 = 0x4000C as the address and 600 / 2 = 300 as
    // the count; the offset of 12 is not taken off the 600 bytes.
    state.index_buffer = {0x40000, 12, 600, 2, GFX_INDEX_16};
    struct Case {
        const char *name;
        gfx_draw_params params;
        // Without indices, the first vertex and base instance are the third and fourth parameter
        // words, 5 and 7. With indices they are the fourth and fifth, 4 and 9, which is why 20
        // bytes are copied instead of 16. An indirect draw writes 0 for both.
        uint32_t first, base_instance, indirect_word;
        uint32_t copied; // parameter bytes copied, 0: indirect
    } cases[] = {
        {"plain", {3, 2, 5, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 7, 0, 16},
        {"indexed", {6, 1, 8, 4, 9, 0, 0, 0, 1, 0, 0, 1, 0, 5}, 4, 9, 0, 20},
        {"indirect", {0, 0, 0, 0, 0, 0x80000, 0x40, 0xABCD, 1, 1, 0, 0, 0, 0}, 0, 0, 0xABCD, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.sysvals = nullptr;
        state.viewport_desc = nullptr;
        Draw(c.params);
        const uint8_t *vp = RecordPtr(GFX_DRAW_RECORD_VERTEX_PARAMS);
        EXPECT_EQ(Address(vp) % 16, 0u);
        EXPECT_EQ(Get(vp, GFX_VERTEX_PARAMS_FIRST, 4), c.first);
        EXPECT_EQ(Get(vp, GFX_VERTEX_PARAMS_BASE_INSTANCE, 4), c.base_instance);
        EXPECT_EQ(Get(vp, GFX_VERTEX_PARAMS_INDIRECT, 4), c.indirect_word);
        const uint8_t *words = RecordPtr(GFX_DRAW_RECORD_PARAMETERS);
        // A direct draw copies the leading bytes of gfx_draw_params as they are, so the order of
        // those fields is part of the format. An indirect draw copies nothing and points the
        // record at the buffer itself, 0x80000 + 0x40.
        if (c.copied != 0)
            EXPECT_EQ(memcmp(words, &c.params, c.copied), 0);
        else
            EXPECT_EQ(Address(words), 0x80040u);
        const bool indexed = c.params.indexed != 0;
        EXPECT_EQ(Get(Record(), GFX_DRAW_RECORD_INDEX_BUFFER, 8), indexed ? 0x4000Cu : 0u);
        EXPECT_EQ(Get(Record(), GFX_DRAW_RECORD_INDEX_SIZE, 4), indexed ? 2u : 0u);
        EXPECT_EQ(Get(Record(), GFX_DRAW_RECORD_INDEX_COUNT, 4), indexed ? 300u : 0u);
    }
}

TEST_F(GfxDrawEmitTest, IndexScanVariantsOfDrawsWithoutAKnownRange)
{
    struct Case {
        uint8_t index_size, index_type, restart;
        uint32_t base_vertex;
        uint8_t indirect, known;
        // The expected numbers fit 0, 1 or 2 for 16, 32 or 8-bit indices, plus 3 for restart, plus
        // 6 for a base vertex or an indirect draw. So 8-bit with restart and base 3 is 2 + 3 + 6 =
        // 11, and 32-bit indirect is 1 + 6 = 7. A known range gives -1, for no scan.
        int32_t variant;
    } cases[] = {
        {1, GFX_INDEX_8, 1, 3, 0, 0, 11}, {2, GFX_INDEX_16, 0, 0, 0, 0, 0}, {4, GFX_INDEX_32, 0, 0, 1, 0, 7},
        {2, GFX_INDEX_16, 1, 0, 0, 0, 3}, {1, GFX_INDEX_8, 1, 3, 0, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variant);
        pipeline.input_assembly.restart = c.restart;
        state.index_buffer = {0x40000, 0, 256, c.index_size, c.index_type};
        gfx_draw_params p = Plain(6);
        p.indexed = 1;
        p.base = c.base_vertex;
        p.indirect = c.indirect;
        p.index_range = c.known;
        // Set in every case, although the record may take these values only when index_range says
        // that they are known.
        p.min_index = 2;
        p.max_index = 40;
        Draw(p);
        EXPECT_EQ(int32_t(Get(Record(), GFX_DRAW_RECORD_SCAN_VARIANT, 4)), c.variant);
        EXPECT_EQ(Get(Record(), GFX_DRAW_RECORD_RESTART_MASK, 4) != 0, c.restart != 0);
        // An unknown range starts inverted, with the largest minimum and the smallest maximum, so
        // any index a scan meets can narrow it.
        EXPECT_EQ(Get(Record(), GFX_DRAW_RECORD_MIN_INDEX, 4), c.known ? 2u : 0xFFFFFFFFu);
        EXPECT_EQ(Get(Record(), GFX_DRAW_RECORD_MAX_INDEX, 4), c.known ? 40u : 0u);
    }
    const gfx_draw_params plain = Plain();
    EXPECT_EQ(gfx_draw_index_scan_variant(1, 0, &plain), -1) << "a non-indexed draw scans nothing";
}

TEST_F(GfxDrawEmitTest, EveryDrawTakesItsOwnRecordAndOnlyUnknownRangesAreScanned)
{
    Draw(Plain());
    gfx_draw_block *block = sorter->block;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->draw_count, 1u) << "a draw without indices is counted too";
    EXPECT_EQ(block->scan_count, 0u);
    state.index_buffer = {0x40000, 0, 256, 2, GFX_INDEX_16};
    gfx_draw_params p = Plain(6);
    p.indexed = 1;
    Draw(p);
    // Records lie side by side in the block, so the second draw's begins one GFX_DRAW_RECORD_SIZE
    // after the first.
    EXPECT_EQ(state.record, block->records + GFX_DRAW_RECORD_SIZE) << "the first draw's record is kept";
    EXPECT_EQ(block->draw_count, 2u);
    EXPECT_EQ(block->scan_count, 1u);
    // The record is the description the block's draw-call job reads.
    drawcall_description d;
    // Reading the raw bytes back through the job's own structure checks that the record's offsets
    // and that structure agree, so one cannot be changed without the other.
    memcpy(&d, state.record, sizeof d);
    EXPECT_EQ(gpu_address_value(d.vertex_job_address), reinterpret_cast<uint64_t>(ctx.vertex_job));
    EXPECT_EQ(gpu_address_value(d.tiler_job_address), reinterpret_cast<uint64_t>(ctx.tiler_job));
    EXPECT_EQ(d.index_size, 2u);
    // Counted in indices, not bytes: 256 / 2 = 128.
    EXPECT_EQ(d.index_buffer_size, 128u);
    EXPECT_EQ(d.index_shader_variant, 0u) << "16-bit, no restart, no offset";
    EXPECT_EQ(d.index_scan_minimum, 0xFFFFFFFFu);
    EXPECT_EQ(d.index_scan_maximum, 0u);
    p.index_range = 1;
    Draw(p);
    EXPECT_EQ(block->draw_count, 3u);
    EXPECT_EQ(block->scan_count, 1u) << "a known range needs no scan";
}

TEST_F(GfxDrawEmitTest, JobsAreWrittenRecordedAndFiled)
{
    Draw(Plain());
    ASSERT_NE(ctx.vertex_job, nullptr);
    ASSERT_NE(ctx.tiler_job, nullptr);
    EXPECT_EQ(RecordPtr(GFX_DRAW_RECORD_VERTEX_JOB), ctx.vertex_job);
    EXPECT_EQ(RecordPtr(GFX_DRAW_RECORD_TILER_JOB), ctx.tiler_job);
    EXPECT_EQ(int32_t(Get(Record(), GFX_DRAW_RECORD_SCAN_VARIANT, 4)), -1);
    EXPECT_NE(Get(ctx.vertex_job, 18, 2), 0u) << "the sorter gave the vertex job an identifier";
    // Bytes 18 and 19 of a job hold its identifier and bytes 20 and 21 the one it depends on. The
    // identifier must not be 0, or this equality could hold between two jobs that were never
    // linked.
    EXPECT_EQ(Get(ctx.tiler_job, 20, 2), Get(ctx.vertex_job, 18, 2)) << "the tiler job waits for it";
    EXPECT_EQ(state.pass_vertices, 3u);
    EXPECT_EQ(state.view_vertices[0], 3u);
    EXPECT_EQ(state.first_draw, 0u);
}

TEST_F(GfxDrawEmitTest, DrawKindWords)
{
    struct Case {
        uint8_t flags;
        uint32_t instances;
        uint8_t indirect;
        // A sum of bits: 1 for a draw, 4 for instancing, 8 for geometry or tessellation, 16 for
        // indirect. Any instance count but 1 sets the instancing bit, so 0 instances with
        // tessellation give 1 + 4 + 8 = 13. An indirect draw sets it even with a count of 1,
        // giving 1 + 4 + 16 = 21.
        uint32_t kind;
    } cases[] = {
        {0, 1, 0, 1},  {GFX_PIPELINE_GEOMETRY, 1, 0, 9},  {0, 4, 0, 5}, {GFX_PIPELINE_TESSELLATION, 0, 0, 13},
        {0, 1, 1, 21}, {GFX_PIPELINE_GEOMETRY, 1, 1, 29},
    };
    for (const Case &c : cases) {
        pipeline.flags = c.flags;
        gfx_draw_params p = Plain();
        p.instance_count = c.instances;
        p.indirect = c.indirect;
        EXPECT_EQ(gfx_draw_kind(&pipeline, &state, &p), c.kind);
    }
    int query = 0;
    state.query = &query;
    pipeline.flags = 0;
    const gfx_draw_params plain = Plain();
    EXPECT_EQ(gfx_draw_kind(&pipeline, &state, &plain),
              GFX_DRAW_KIND_DRAW | GFX_DRAW_KIND_INSTANCED | GFX_DRAW_KIND_CAPTURE)
        << "counting without the counting variant instances the draw and gives it a query description";
    // The query is removed so that the capture bit can now come only from feedback, which needs
    // both a bound buffer and a program that captures.
    state.query = nullptr;
    state.feedback_bound = 1;
    EXPECT_EQ(gfx_draw_kind(&pipeline, &state, &plain), GFX_DRAW_KIND_DRAW) << "the program captures nothing";
    program.capture = 1;
    EXPECT_EQ(gfx_draw_kind(&pipeline, &state, &plain), GFX_DRAW_KIND_DRAW | GFX_DRAW_KIND_CAPTURE)
        << "a capture description";
}

TEST_F(GfxDrawEmitTest, RasteriserDiscardWithNothingToCountEmitsNothing)
{
    pipeline.discard = 1;
    const gfx_draw_params p = Plain();
    gfx_mem_requirements r = gfx_draw_mem_requirements(&pipeline, &state, &p, &list);
    const gfx_mem_requirements zero = {};
    EXPECT_EQ(memcmp(&r, &zero, sizeof r), 0);
    // With discard on and no query, the emission must be a no-op: the cursor stays put, no system
    // values are cached in the state and the sorter opens no block. Zero requirements would leave
    // no room for any of these.
    uint8_t *before = cursor.gpu;
    gfx_draw_emit(&pipeline, &cursor, &state, &list, &p);
    EXPECT_EQ(cursor.gpu, before);
    EXPECT_EQ(state.sysvals, nullptr);
    EXPECT_EQ(sorter->block, nullptr);

    int query = 0;
    state.query = &query;
    EXPECT_GT(gfx_draw_mem_requirements(&pipeline, &state, &p, &list).gpu_size, 0u) << "an active query still counts";
}

TEST_F(GfxDrawEmitTest, GeometryRequirementsGrowWithLayers)
{
    const gfx_draw_params p = Plain();
    const gfx_mem_requirements plain = gfx_draw_mem_requirements(&pipeline, &state, &p, &list);
    pipeline.flags = GFX_PIPELINE_GEOMETRY;
    // Without a per-layer table the draw's 56-byte node joins the list's
    // host-side node list: host memory, none of the GPU's.
    const gfx_mem_requirements node = gfx_draw_mem_requirements(&pipeline, &state, &p, &list);
    EXPECT_GE(node.host_size, plain.host_size + 56);
    const uint32_t base = node.gpu_size;
    EXPECT_EQ(base, plain.gpu_size);
    // With the table, the layers cost GPU memory instead: three of them add 344 * 3 - 336 = 696
    // bytes to the base.
    state.per_layer_table = 1;
    state.layer_count = 3;
    gfx_mem_requirements r = gfx_draw_mem_requirements(&pipeline, &state, &p, &list);
    EXPECT_EQ(r.gpu_size, base + 344 * 3 - 336);
    EXPECT_GE(r.gpu_alignment, 64u);
}

#ifndef NDEBUG
TEST_F(GfxDrawEmitTest, EmissionPastItsReservationStops)
{
    const gfx_draw_params p = Plain();
    gfx_mem_requirements r = gfx_draw_mem_requirements(&pipeline, &state, &p, &list);
    // Only the two shared blocks fit, so the emission has to stop when it reaches the jobs. The
    // test is built only without NDEBUG because the check exists only in debug builds.
    r.gpu_size = GFX_VIEWPORT_RESERVE + GFX_SYSVALS_RESERVE; // no room for the jobs
    Reserve(r);
    EXPECT_DEATH(gfx_draw_emit(&pipeline, &cursor, &state, &list, &p), "");
}
#endif

// ---- In-pass clears ---------------------------------------------------------

class GfxClearRectsTest : public GfxDrawEmitTest {
  protected:
    void SetUp() override
    {
        GfxDrawEmitTest::SetUp();
        memset(&object, 0, sizeof object);
        gfx_clear_object_init(&object, device);
        memset(&record, 0, sizeof record);
    }

    // The record keeps the caller's pointer to the rectangles, so the array has to live until the
    // emission has read it. As with Draw, the requirements are asked for against the same state
    // and record that are then emitted.
    void Clear(const gfx_clear_rect *rects, uint32_t count)
    {
        record.rects = rects;
        record.rect_count = count;
        requirements = gfx_clear_rects_mem_requirements(&object, &state, &record);
        Reserve(requirements);
        gfx_clear_rects_emit(&object, &cursor, &list, &state, &record);
        EXPECT_LE(cursor.gpu, cursor.gpu_end);
    }

    // The first clear job of the reservation.
    uint8_t *FirstJob() const
    {
        uint8_t *p = start;
        // Steps through the reservation 16 bytes at a time until it meets a tiler job with 15 at
        // byte 16 of its body. The result points past the 16-byte header, and the GFX_CLEAR_JOB
        // offsets count from there. It is meaningful only after a Clear that wrote at least one
        // job.
        while (p < cursor.gpu && !(Get(p, 8, 8) == GFX_JOB_TILER && Get(p + 16, 16, 1) == 15))
            p += 16;
        return p + 16;
    }

    gfx_clear_object object;
    gfx_clear_attachments_record record;
    gfx_mem_requirements requirements = {};
};

TEST_F(GfxClearRectsTest, TemplateOfTheClearJob)
{
    EXPECT_EQ(object.job_template[GFX_CLEAR_JOB_TYPE], 15u);
    EXPECT_EQ(object.job_template[GFX_CLEAR_JOB_DRAW_MODE], GFX_DRAW_MODE_TRIANGLES);
    EXPECT_EQ(object.job_template[GFX_CLEAR_JOB_FLAGS] & 1u, 1u);
    EXPECT_EQ(object.blend.device, device);
}

TEST_F(GfxClearRectsTest, OneDepthRectangleOnOneLayer)
{
    record.depth_flag = 1;
    record.depth_value = 0.5f;
    // Two inclusive corners, then the first and last layer. Columns 0 to 9 are ten pixels wide, so
    // the vertices below reach 10.
    const gfx_clear_rect rect = {0, 0, 9, 9, 0, 0};
    Clear(&rect, 1);
    // The second part is 96 bytes for the one rectangle plus 656 for its layer, 752 in all.
    EXPECT_EQ(requirements.gpu_size, 336u + 752u);
    uint8_t *job = FirstJob();
    const float *v = reinterpret_cast<const float *>(gfx_test::Ptr(Get(job, GFX_CLEAR_JOB_VERTICES, 8)));
    // Two triangles that share the diagonal from (10, 0) to (0, 10).
    const float expect[6][2] = {{0, 0}, {10, 0}, {0, 10}, {0, 10}, {10, 0}, {10, 10}};
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(v[4 * i], expect[i][0]) << i;
        EXPECT_EQ(v[4 * i + 1], expect[i][1]) << i;
        EXPECT_EQ(v[4 * i + 2], 0.5f) << "drawn at the depth value";
        EXPECT_EQ(v[4 * i + 3], 1.0f);
    }
    // The job stores the vertex count plus one: 6 + 1 = 7.
    EXPECT_EQ(Get(job, GFX_CLEAR_JOB_COUNT, 4), 7u);
    EXPECT_EQ(gfx_desc_get(job, GFX_TILER_CONTEXT), ctx.views[0].tiler_context);
    const uint8_t *viewport = gfx_test::Ptr(Get(job, GFX_TILER_JOB_VIEWPORT, 8));
    // The clear's viewport covers the whole 400 x 300 pass, not the draw viewport in the state;
    // the last column is 400 - 1 = 399.
    EXPECT_EQ(Get(viewport, 28, 2), 399u);
    EXPECT_EQ(Get(viewport, 30, 2), 299u);
    EXPECT_EQ(GetFloat(viewport, 20), 1.0f);
    EXPECT_EQ(state.viewport_desc, nullptr) << "draws keep their own descriptor";
    EXPECT_NE(Get(job, GFX_TILER_JOB_RENDER_STATE, 8), 0u);
}

TEST_F(GfxClearRectsTest, ThreeRectanglesAndTheLayersTheyReach)
{
    // With no layer count in the state, it has to come from the rectangles. The first reaches
    // layer 1, so two layers are needed.
    state.layer_count = 0;
    const gfx_clear_rect rects[3] = {{0, 0, 3, 3, 0, 1}, {4, 4, 7, 7, 0, 0}, {8, 8, 9, 9, 0, 0}};
    Clear(rects, 3);
    EXPECT_EQ(gfx_clear_layer_count(&object, &state, &record), 2u);
    // Layer 0 takes all three rectangles, 96 * 3 + 656 = 944 bytes, and layer 1 only the first,
    // 752 bytes. The total is 336 + 944 + 752 + 56 = 2088.
    EXPECT_EQ(requirements.gpu_size, 336u + (96 * 3 + 656) + (96 + 656) + 56);
    uint8_t *job = FirstJob();
    EXPECT_EQ(Get(job, GFX_CLEAR_JOB_COUNT, 4), 19u) << "18 vertices";
    EXPECT_EQ(Get(job, GFX_CLEAR_JOB_COUNT2, 4), 19u);
    const float *v = reinterpret_cast<const float *>(gfx_test::Ptr(Get(job, GFX_CLEAR_JOB_VERTICES, 8)));
    // Vertex 17 is the last corner of the third rectangle, so its x is 9 + 1 = 10.
    EXPECT_EQ(v[4 * 17], 10.0f);
    EXPECT_EQ(v[4 * 17 + 2], 0.0f) << "no depth clear: z is 0";
    // Layer 1 is copied later from its node.
    auto *node = static_cast<gfx_view_aux_node *>(list.view_aux_nodes);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind, GFX_CLEAR_AUX_KIND);
    EXPECT_EQ(node->reserved[0], 1u);
    // Only one rectangle reaches layer 1, so its job counts 6 + 1 vertices where layer 0 has 18 +
    // 1.
    EXPECT_EQ(Get(static_cast<uint8_t *>(node->draw_record), GFX_CLEAR_JOB_COUNT, 4), 7u);
}

TEST_F(GfxClearRectsTest, ColourValuesAreThePushConstantsOfTheClearProgram)
{
    gfx_clear_program program_record = {};
    program_record.tls_bytes = 64;
    object.program = &program_record;
    // Attachments 1 and 3 are cleared while 0 and 2 are not, which shows whether skipped
    // attachments leave gaps in the constants.
    record.colour_flags[1] = 1;
    record.colour_flags[3] = 1;
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    memcpy(record.colours[1], red, 16);
    memcpy(record.colours[3], blue, 16);
    const gfx_clear_rect rect = {0, 0, 9, 9, 0, 0};
    Clear(&rect, 1);
    EXPECT_EQ(state.max_tls, 64u);
    EXPECT_GT(requirements.gpu_size, 336u + 752u);
    uint8_t *render_state = gfx_test::Ptr(Get(FirstJob(), GFX_TILER_JOB_RENDER_STATE, 8));
    // The push constants follow the render state.
    const uint8_t *push = render_state + GFX_RENDER_STATE_SIZE;
    // Looks for the red value in 16-byte steps, the size of one colour, since its exact distance
    // from the render state is not fixed here.
    while (memcmp(push, red, 16) != 0 && push < cursor.gpu)
        push += 16;
    ASSERT_LT(push, cursor.gpu);
    // Blue follows red directly, so the values are packed and attachment 2 takes up no room
    // between them.
    EXPECT_EQ(memcmp(push + 16, blue, 16), 0) << "in attachment order";
}

} // namespace
