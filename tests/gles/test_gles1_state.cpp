// The OpenGL ES 1.1 fixed-function state record on real contexts over the
// kgate stand-in: creation with its defaults, unwinding at every failing
// allocation or step, and the back end's transforms, point and line sizes,
// point parameters, alpha function, programs and texture slots.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "device/vexa_cctx.h"
#include "gfx/program/vexa_gfx_program.h"
#include "gles/api/vexa_gles1_draw.h"
#include "gles/api/vexa_gles1_matrix.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_entry.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "tests/gles/vexa_gles1_context_fixture.h"

namespace {

// Counts what the module allocates and fails the allocation or pool set-up
// numbered `fail_at` (0 first), so every unwinding path can be walked.
struct AllocCounter {
    // Both live counts have to be back at 0 after a context is destroyed or its creation fails;
    // anything above 0 is a leak.
    int live_blocks = 0;
    int live_pools = 0;
    // Blocks and pool set-ups share this one sequence, so a single number picks any step of
    // creation, whichever kind it is.
    int calls = 0;
    // The call numbers start at 0, so -1 matches none of them and nothing is made to fail.
    int fail_at = -1;
    std::map<void *, bool> blocks;

    // The old value is compared before the increment. With `fail_at` = 2 the first two attempts
    // pass, the third fails and later ones pass again, so exactly one step fails per run.
    bool fail_now() { return calls++ == fail_at; }
};
// The hooks take no user pointer, so they find the running test's counter here. It has to be set
// for as long as the hooks are installed, since they dereference it unchecked.
AllocCounter *g_counter = nullptr;

// The chosen failure comes before the heap is touched, so a failed attempt leaves no block behind
// and the counts stay exact.
void *counting_alloc(cmem_heap *heap, uint64_t size)
{
    if (g_counter->fail_now())
        return nullptr;
    void *p = cmem_heap_alloc(heap, size);
    // A real out-of-memory result is passed on uncounted, so it does not upset the balance.
    if (p != nullptr) {
        g_counter->live_blocks++;
        g_counter->blocks[p] = true;
    }
    return p;
}

// Only a pointer recorded by counting_alloc lowers the count; erase returns 0 for others, which
// still go on to the heap. A second free of the same pointer therefore cannot hide a leak by
// lowering the count twice.
void counting_free(void *p)
{
    if (g_counter->blocks.erase(p) != 0)
        g_counter->live_blocks--;
    cmem_heap_free(p);
}

// Every pool set-up is also checked for the channel it is charged to, which is what makes
// channel_bytes() a meaningful measure in the unwinding test.
uint32_t counting_slab_init(cmem_slab_pool *pool, cctx_device_context *ctx, uint64_t size, uint64_t flags)
{
    EXPECT_EQ(flags, CCTX_MEM_CHANNEL_FLAGS(CCTX_CHANNEL_GLES_HOST_MEMORY));
    // Status 0 means success, so 3 reads as a failure. The pool has not been set up at this point
    // and must not be torn down by the caller.
    if (g_counter->fail_now())
        return 3;
    uint32_t status = cmem_slab_init(pool, ctx, size, flags);
    if (status == 0)
        g_counter->live_pools++;
    return status;
}

// Pools are not tracked by address as blocks are. Tearing down a pool whose set-up failed takes
// the count below 0, and the tests' comparison with 0 reports that as well.
void counting_slab_term(cmem_slab_pool *pool)
{
    g_counter->live_pools--;
    cmem_slab_term(pool);
}

// The module is given the address of this table, so it has static storage and outlives each test.
// The entries stand in the order allocate, free, pool set-up, pool tear-down.
const gles1p_alloc_hooks kCountingHooks = {counting_alloc, counting_free, counting_slab_init, counting_slab_term};

class Gles1StateTest : public Gles1ContextTest {
  protected:
    void SetUp() override
    {
        Gles1ContextTest::SetUp();
        // The counter goes in before the hooks, because the first hooked allocation already uses
        // it.
        g_counter = &counter_;
        gles1p_set_alloc_hooks(&kCountingHooks);
    }

    void TearDown() override
    {
        // What the counting hooks allocated goes back through them.
        destroy_context();
        // The hooks come off before the pointer is cleared; in the other order, a hooked call in
        // between would dereference null.
        gles1p_set_alloc_hooks(nullptr);
        g_counter = nullptr;
        Gles1ContextTest::TearDown();
    }

    // Bytes the device accounts to the GLES host-memory channel.
    uint64_t channel_bytes() const
    {
        // The device may have no such channel, and that counts as 0 bytes.
        const cctx_mem_channel *channel = device_->channels[CCTX_CHANNEL_GLES_HOST_MEMORY];
        uint64_t bytes = 0;
        if (channel != nullptr) {
            for (uint32_t i = 0; i < channel->histogram.bucket_count; i++)
                bytes += channel->histogram.buckets[i].bytes;
        }
        return bytes;
    }

    // googletest builds a new fixture object for each test, so the counts start afresh every time.
    AllocCounter counter_;
};

TEST_F(Gles1StateTest, NewContextStartsWithTheDefaults)
{
    make_current();
    const uint8_t *dc = ff_->draw_constants;
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(half_at(dc, GLES1_DC_CURRENT_COLOR + 2 * i), half(1.0f)) << "current colour " << i;
    // The alpha function is kept as the GL enum here, while the fragment key holds a short code
    // for it.
    EXPECT_EQ(ctx_->alpha_test_func, static_cast<uint32_t>(GL_ALWAYS));
    EXPECT_EQ(ctx_->alpha_test_ref, 0.0f);
    EXPECT_EQ((ff_->fragment_key[0] >> 21) & 0x1Fu, 28u);
    EXPECT_EQ((ff_->fragment_key[0] >> 16) & 0x1Fu, 10u) << "colour-array field";
    // The low three of these four bits are the function code, and 7 stands for GL_ALWAYS; the
    // fourth is bit 19, which the alpha function test looks at on its own.
    EXPECT_EQ((ff_->fragment_key[1] >> 16) & 0xFu, 0xFu);
    // The whole word is compared, so no other flag may be set on a new context.
    EXPECT_EQ(ff_->flags, GLES1_FLAG_LIGHTING_DIRTY) << "the lighting uploads at the first draw";
    EXPECT_EQ(ff_->fog_mode, GLES1_FOG_EXP);
    EXPECT_EQ(ff_->fog_density, 1.0f);
    EXPECT_EQ(ff_->fog_end, 1.0f);
    EXPECT_EQ(ff_->material_diffuse[0], 0.8f);
    EXPECT_EQ(ff_->light_model_ambient[3], 1.0f);
    EXPECT_EQ(ff_->point_size, 1.0f);
    EXPECT_EQ(ff_->point_size_max, 1024.0f);
    // Sizes are kept in float and in 16.16 fixed point side by side; 1024.0 is 1024 * 65536 =
    // 67108864.
    EXPECT_EQ(ff_->point_size_max_fixed, 1024 * 65536);
    EXPECT_EQ(floats_at(ff_->constants, GLES1_CB_POINT_ATTENUATION)[0], 1.0f);
    EXPECT_EQ(ff_->texture_env[7].env_mode, GLES1_ENV_MODE_MODULATE);
    EXPECT_EQ(ff_->texture_env[0].rgb_scale, 1u);
    EXPECT_EQ(ctx_->matrix_mode, GLES1_MATRIX_MODELVIEW);
    EXPECT_EQ(ctx_->modelview_depth, 1u);
    // Dithering and multisampling are the two capabilities that OpenGL ES 1.1 starts enabled.
    EXPECT_NE(ctx_->enable_bits & GLES_ENABLE_DITHER, 0u);
    EXPECT_NE(ctx_->enable_bits & GLES_ENABLE_MULTISAMPLE, 0u);

    // The back end's texture slots and constant sources.
    gles1_backend *be = ff_->backend;
    ASSERT_NE(be, nullptr);
    EXPECT_EQ(be->slot_count, 8u);
    EXPECT_EQ(be->slot_generation, 8u);
    EXPECT_EQ(be->slots[5].binding, 13u);
    EXPECT_EQ(be->slots[5].value, 5u);
    EXPECT_EQ(be->tables[0][3].flag, 1u);
    EXPECT_EQ(be->tables[1][3].flag, 0u);
    // The source points at the record's own block and not at a copy, so later writes to the
    // constants are seen through it.
    EXPECT_EQ(be->constant_sources[0].data, ff_->constants);
    EXPECT_EQ(be->constant_sources[0].size, 3396u);
    EXPECT_EQ(be->constant_sources[1].size, 94u);
    // Storing a new value raises the generation by one, from 8 to 9, so a stale copy of the slots
    // can be told by comparing generations.
    gles1_set_texture_slot(ctx_, 5, 42);
    EXPECT_EQ(be->slots[5].value, 42u);
    EXPECT_EQ(be->slot_generation, 9u);

    // OpenGL ES 2.0-3.2 has no record, and its creation allocates nothing here.
    counter_.calls = 0;
    gles_context *es2 = create(3);
    ASSERT_NE(es2, nullptr);
    EXPECT_EQ(es2->gles1_state, nullptr);
    EXPECT_EQ(counter_.calls, 0);
    gles_context_destroy(es2);
}

TEST_F(Gles1StateTest, EveryFailingAllocationUnwindsCreation)
{
    // A successful creation is measured first, and its number of calls then sets the range of the
    // failure loop below.
    counter_.calls = 0;
    const uint64_t channel_idle = channel_bytes();
    gles_context *ok = create(1);
    ASSERT_NE(ok, nullptr);
    const int steps = counter_.calls;
    // Record, pools, three slab pools, two constant blocks, layout, slots.
    EXPECT_EQ(steps, 9);
    EXPECT_GT(counter_.live_blocks, 0);
    EXPECT_EQ(counter_.live_pools, 3);
    // The reserved cache entries are accounted to the GLES host-memory channel.
    EXPECT_GT(channel_bytes(), channel_idle);
    gles_context_destroy(ok);
    EXPECT_EQ(counter_.live_blocks, 0);
    EXPECT_EQ(counter_.live_pools, 0);

    // The baseline is read after a full create and destroy, so whatever such a cycle leaves
    // accounted is part of it and is not taken for a leak.
    const uint64_t channel_before = channel_bytes();
    // With nine steps `n` runs from 0 to 8: at 0 there is nothing to undo yet, at 8 the eight
    // earlier steps have to be unwound.
    for (int n = 0; n < steps; n++) {
        SCOPED_TRACE(n);
        // A fresh counter puts `calls` back to 0. Without that the numbering would carry on from
        // the last round and `fail_at` would no longer name the intended step.
        counter_ = AllocCounter();
        counter_.fail_at = n;
        EXPECT_EQ(create(1), nullptr);
        EXPECT_EQ(counter_.live_blocks, 0);
        EXPECT_EQ(counter_.live_pools, 0);
        EXPECT_EQ(channel_bytes(), channel_before);
    }
    // The back end's layout step can fail too.
    for (const char *step : {"gfx_resource_layout_add"}) {
        SCOPED_TRACE(step);
        // The fresh counter has `fail_at` at -1, so all hooked steps succeed and the failure comes
        // from the named call alone.
        counter_ = AllocCounter();
        rec().reset();
        rec().failing.insert(step);
        EXPECT_EQ(create(1), nullptr);
        EXPECT_EQ(counter_.live_blocks, 0);
        EXPECT_EQ(counter_.live_pools, 0);
        EXPECT_EQ(channel_bytes(), channel_before);
    }
    rec().reset();
    // After all the failures an ordinary creation still has to work, with neither kind of failure
    // armed.
    counter_ = AllocCounter();
    make_current();
}

TEST_F(Gles1StateTest, TransformIncludesTheSurfaceRotation)
{
    make_current();
    // The transform scales by half the viewport, so 100 by 50 shows up below as 50 for x and 25
    // for y.
    glViewport(0, 0, 100, 50);
    struct {
        // Counted in quarter turns: 1 swaps the axes, so the scales move off the diagonal, and 2
        // negates both of them.
        uint32_t rotation;
        // The flip negates row 1 of the projection. For rotation 1 it turns element 1 from 50 to
        // -50 and leaves element 4 at -25; for rotation 2 it turns the -25 of element 5 back to
        // 25.
        uint8_t y_flip;
        uint16_t halves[4];
        float m1, m4; // row 1 column 0, row 0 column 1 of the projection
        float m0, m5;
    } cases[] = {
        {1, 0, {half(0), half(1), half(-1), half(0)}, 50, -25, 0, 0},
        {1, 1, {half(0), half(1), half(1), half(0)}, -50, -25, 0, 0},
        {0, 0, {half(1), half(0), half(0), half(1)}, 0, 0, 50, 25},
        {2, 1, {half(-1), half(0), half(0), half(1)}, 0, 0, -50, 25},
    };
    for (const auto &c : cases) {
        // The cast makes the flip print as a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << c.rotation << " " << int(c.y_flip));
        ctx_->framebuffer_geometry[2] = c.rotation;
        ctx_->framebuffer_y_flip = c.y_flip;
        // The fields above are written directly, so the dirty bit has to be raised by hand;
        // without it the update would leave the old matrices in place.
        ctx_->matrix_dirty |= GLES1_MATRIX_DIRTY_PROJECTION;
        gles1_update_transform(ctx_);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(half_at(ff_->draw_constants, GLES1_DC_ROTATION + 2 * i), c.halves[i]) << i;
        const float *projection = floats_at(ff_->constants, GLES1_CB_PROJECTION);
        const float *mvp = floats_at(ff_->constants, GLES1_CB_MVP);
        EXPECT_EQ(projection[1], c.m1);
        EXPECT_EQ(projection[4], c.m4);
        EXPECT_EQ(projection[0], c.m0);
        EXPECT_EQ(projection[5], c.m5);
        // With an identity projection and the default depth range of 0 to 1, the depth scale is
        // half that range.
        EXPECT_EQ(projection[10], 0.5f);
        // 64 bytes are the 16 floats of one matrix. Multiplying by an identity modelview must
        // leave the projection bit for bit.
        EXPECT_EQ(memcmp(mvp, projection, 64), 0) << "identity modelview";
    }

    // A modelview change: the MVP is projection x modelview, and the normal
    // matrix is due.
    ctx_->framebuffer_geometry[2] = 1;
    ctx_->framebuffer_y_flip = 0;
    ctx_->matrix_dirty |= GLES1_MATRIX_DIRTY_PROJECTION;
    gles1_update_transform(ctx_);
    glTranslatef(1, 0, 0);
    // The flags are cleared so that the normal-matrix bit seen below can only have been raised by
    // this update.
    ff_->flags = 0;
    gles1_update_transform(ctx_);
    EXPECT_EQ(ctx_->matrix_dirty & 3u, 0u);
    EXPECT_NE(ff_->flags & GLES1_FLAG_NORMAL_MATRIX_DIRTY, 0u);
    EXPECT_EQ(floats_at(ff_->constants, GLES1_CB_MODELVIEW)[12], 1.0f);
    const float *mvp = floats_at(ff_->constants, GLES1_CB_MVP);
    // Matrices are stored by columns, so a translation by 1 in x adds column 0 of the projection
    // to column 3: element 12 gets 1 * 0 and element 13 gets 1 * 50.
    EXPECT_EQ(mvp[12], 0.0f);
    EXPECT_EQ(mvp[13], 50.0f) << "the translation is rotated onto y";

    // Nothing changed: nothing is written.
    uint8_t *mvp_bytes = ff_->constants + GLES1_CB_MVP;
    // The pattern differs from the first byte a rebuilt matrix would have: element 0 is 0.0f,
    // whose bytes are all 0.
    memset(mvp_bytes, 0x5A, 64);
    gles1_update_transform(ctx_);
    EXPECT_EQ(mvp_bytes[0], 0x5A);
    // A viewport change alone rebuilds the projection, from the size
    // whatever the origin.
    glViewport(0, 0, 200, 50);
    gles1_update_transform(ctx_);
    // Width 200 gives a half size of 100 in element 1, where rotation 1 puts the x scale.
    EXPECT_EQ(floats_at(ff_->constants, GLES1_CB_PROJECTION)[1], 100.0f);
    glViewport(300, 40, 200, 50);
    gles1_update_transform(ctx_);
    EXPECT_EQ(floats_at(ff_->constants, GLES1_CB_PROJECTION)[1], 100.0f);
    // The height is still 50, so this stays at -25; the new origin 300, 40 does not enter the
    // matrix.
    EXPECT_EQ(floats_at(ff_->constants, GLES1_CB_PROJECTION)[4], -25.0f);
}

TEST_F(Gles1StateTest, AlphaFuncKeepsTheReferenceAndClampsTheHalf)
{
    make_current();
    // The reference is out of range on purpose: the state keeps 2.0 as given, and only the half
    // for the shader is clamped to 1.0.
    glAlphaFunc(GL_GREATER, 2.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(ctx_->alpha_test_func, static_cast<uint32_t>(GL_GREATER));
    EXPECT_EQ(ctx_->alpha_test_ref, 2.0f);
    EXPECT_EQ(half_at(ff_->draw_constants, GLES1_DC_ALPHA_REF), half(1.0f));
    EXPECT_EQ((ff_->fragment_key[1] >> 16) & 7u, 7u) << "the test is off: the key keeps ALWAYS";

    // Switching the test carries the function set while it was off.
    glEnable(GL_ALPHA_TEST);
    // The code is the low three bits of the enum: GL_GREATER is 0x204, which gives 4, and GL_LESS
    // is 0x201, which gives 1.
    EXPECT_EQ((ff_->fragment_key[1] >> 16) & 7u, 4u) << "GL_GREATER";
    glDisable(GL_ALPHA_TEST);
    EXPECT_EQ((ff_->fragment_key[1] >> 16) & 7u, 7u);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_LESS, -0.5f);
    EXPECT_EQ((ff_->fragment_key[1] >> 16) & 7u, 1u);
    EXPECT_NE(ff_->fragment_key[1] & GLES1_FKEY1_ALPHA_BIT19, 0u);
    EXPECT_EQ(half_at(ff_->draw_constants, GLES1_DC_ALPHA_REF), half(0.0f));
    EXPECT_EQ(ctx_->alpha_test_ref, -0.5f);

    // The eight functions run from 0x200 to 0x207, so the first two values lie just outside either
    // end.
    for (GLenum bad : {GLenum(GL_NEVER - 1), GLenum(GL_ALWAYS + 1), GLenum(0)}) {
        glAlphaFunc(bad, 0.25f);
        expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_FUNC);
    }
    // The refused calls passed 0.25, so both the function and the reference must still be those of
    // the last accepted call.
    EXPECT_EQ(ctx_->alpha_test_func, static_cast<uint32_t>(GL_LESS));
    EXPECT_EQ(ctx_->alpha_test_ref, -0.5f);
}

TEST_F(Gles1StateTest, PointParametersAndTheDrawTimePointSize)
{
    make_current();
    glPointParameterf(GL_POINT_SIZE_MIN, -1.0f);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
    // The value is checked before the name: an unknown name with -1.0 reports the bad value, and
    // only with a valid value does the name itself get reported.
    glPointParameterf(0x1234, -1.0f);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
    glPointParameterf(0x1234, 1.0f);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    EXPECT_EQ(ff_->point_size_min, 0.0f);

    glPointParameterf(GL_POINT_SIZE_MIN, 1.5f);
    glPointParameterf(GL_POINT_SIZE_MAX, 64.0f);
    // 1.5 * 65536 is 98304, or 0x18000.
    EXPECT_EQ(ff_->point_size_min_fixed, 0x18000);
    EXPECT_EQ(ff_->point_size_max_fixed, 64 * 65536);
    EXPECT_EQ(raster().point_size_range[0], 1.5f);
    EXPECT_EQ(raster().point_size_range[1], 64.0f);
    glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 2.25f);
    EXPECT_EQ(ff_->point_fade_threshold, 2.25f);
    // 2.25 * 65536 is 147456, or 0x24000.
    EXPECT_EQ(ff_->point_fade_threshold_fixed, 0x24000);

    struct {
        // The maximum is applied first and the minimum last, so the minimum wins when the two
        // cross: size 10 with minimum 10 and maximum 5 drops to 5 and is raised to 10 again.
        float size, min, max, expected;
    } sizes[] = {{100, 1, 64, 64}, {0.5f, 1, 64, 1}, {10, 10, 5, 10}, {3, 10, 5, 10}, {7, 1, 64, 7}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(s.size);
        ff_->point_size = s.size;
        ff_->point_size_min = s.min;
        ff_->point_size_max = s.max;
        // The bit is set beforehand so that the call has to clear it.
        ff_->vertex_key[0] |= GLES1_VKEY0_POINT_SIZE_PER_VERTEX;
        // The primitive code is not the GL enum, in which GL_POINTS is 0: here 1 draws points, 2
        // and 4 draw lines and 5 draws triangles.
        gles1_set_primitive_size(ctx_, 1);
        // Points and lines share one raster field, so a point draw leaves its size in
        // `line_width`.
        EXPECT_EQ(raster().line_width, s.expected);
        EXPECT_EQ(ff_->vertex_key[0] & GLES1_VKEY0_POINT_SIZE_PER_VERTEX, 0u);
    }

    // Per-vertex sizes (the point-size array or distance attenuation) leave
    // the raster block alone.
    ff_->point_size = 100;
    ff_->point_size_max = 64;
    // 9.0 is neither the clamped size 64 nor the line width, so any write to the field shows.
    raster().line_width = 9.0f;
    ctx_->bound_vertex_array->enabled_mask |= 1u << GLES1_SLOT_POINT_SIZE;
    gles1_set_primitive_size(ctx_, 1);
    EXPECT_EQ(raster().line_width, 9.0f);
    EXPECT_NE(ff_->vertex_key[0] & GLES1_VKEY0_POINT_SIZE_PER_VERTEX, 0u);
    // The array is switched off again so that attenuation is the only reason left for a per-vertex
    // size.
    ctx_->bound_vertex_array->enabled_mask &= ~(1u << GLES1_SLOT_POINT_SIZE);
    ff_->vertex_key[0] |= GLES1_VKEY0_POINT_ATTENUATION;
    gles1_set_primitive_size(ctx_, 1);
    EXPECT_EQ(raster().line_width, 9.0f);
    ff_->vertex_key[0] &= ~GLES1_VKEY0_POINT_ATTENUATION;

    // Smooth points set their key bit for point draws only.
    ff_->flags |= GLES1_FLAG_POINT_SMOOTH;
    gles1_set_primitive_size(ctx_, 1);
    EXPECT_NE(ff_->fragment_key[0] & GLES1_FKEY0_SMOOTH_POINT, 0u);
    gles1_set_primitive_size(ctx_, 4);
    EXPECT_EQ(ff_->fragment_key[0] & GLES1_FKEY0_SMOOTH_POINT, 0u);

    // The line width reaches the raster block at the line draw, not at glLineWidth.
    EXPECT_EQ(raster().line_width, 1.0f);
    glLineWidth(3.0f);
    EXPECT_EQ(raster().line_width, 1.0f);
    gles1_set_primitive_size(ctx_, 5);
    EXPECT_EQ(raster().line_width, 1.0f) << "triangles touch no size";
    gles1_set_primitive_size(ctx_, 2);
    EXPECT_EQ(raster().line_width, 3.0f);
}

TEST_F(Gles1StateTest, ProgramsAreCountedAndFailuresReported)
{
    make_current();
    // The executable of a generated pair, on the back end's layout.
    gles1_shader_entry *vertex = nullptr;
    gles1_shader_entry *fragment = nullptr;
    // The caches return 0 on success, while gles1_program_create returns 1 on success and 0 on
    // failure.
    ASSERT_EQ(gles1_vertex_cache_create(ctx_, ff_->vertex_key, &vertex), 0u);
    ASSERT_EQ(gles1_fragment_cache_create(ctx_, ff_->fragment_key, &fragment), 0u);
    gles1_program *program = nullptr;
    ASSERT_EQ(gles1_program_create(ctx_, vertex, fragment, &program), 1u);
    ASSERT_NE(program, nullptr);
    // The single reference belongs to the creator and is handed to the state further down.
    EXPECT_EQ(program->refcount, 1);
    auto *executable = static_cast<cpom_program_executable *>(program->executable);
    ASSERT_NE(executable, nullptr);
    // 0x22 has bits 1 and 5 set, one for each of the two stages.
    EXPECT_EQ(executable->stage_mask, 0x22u) << "vertex and fragment";
    const auto *state = static_cast<const gfx_program_state *>(cpom_program_get_gpu_state(executable));
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state->resource_layout, nullptr) << "the fixed-function layout";
    EXPECT_NE(state->set_layouts[0], nullptr);
    EXPECT_NE(state->set_layouts[1], nullptr);
    EXPECT_EQ(state->set_layouts[2], nullptr);
    gles1_program_bind(ctx_, program);
    EXPECT_EQ(ff_->backend->bound_program, program);
    EXPECT_NE(ff_->backend->program_change_flags & (1u << 8), 0u);
    EXPECT_EQ(ff_->backend->program_bound, 1u);
    // The state holds it; destroying the context releases it.
    ff_->current_program = program;

    rec().failing.insert("cpom_program_executable_from_binaries");
    // The recorded step returns this status when it fails, and the call must turn it into
    // GL_OUT_OF_MEMORY.
    rec().status = 2;
    gles1_program *none = nullptr;
    EXPECT_EQ(gles1_program_create(ctx_, vertex, fragment, &none), 0u);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    // A pair that does not read as binaries builds nothing.
    rec().reset();
    // The entry belongs to the cache, so its real binary is kept and put back at the end.
    // Otherwise the entry would go on pointing at `junk`, which dies with this function.
    void *binary = fragment->binary;
    const uint32_t size = fragment->binary_size;
    const char junk[] = "not a binary";
    fragment->binary = const_cast<char *>(junk);
    fragment->binary_size = sizeof(junk);
    EXPECT_EQ(gles1_program_create(ctx_, vertex, fragment, &none), 0u);
    EXPECT_EQ(none, nullptr);
    // glGetError clears the error it returns, so this one comes from the second attempt and not
    // from the out-of-memory case.
    EXPECT_NE(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    fragment->binary = binary;
    fragment->binary_size = size;
}

TEST_F(Gles1StateTest, ColourArrayAndTextureTargets)
{
    make_current();
    gles1_set_color_array_enabled(ctx_, 1);
    EXPECT_NE(ff_->flags & GLES1_FLAG_COLOR_ARRAY, 0u);
    // Enabling the array sets the flag but leaves this key field at the 10 it had on a new
    // context.
    EXPECT_EQ((ff_->fragment_key[0] >> 16) & 0x1Fu, 10u);
    gles1_set_color_array_enabled(ctx_, 0);
    EXPECT_EQ(ff_->flags & GLES1_FLAG_COLOR_ARRAY, 0u);

    gles1_set_current_color(ctx_, 0.5f, 0.0f, 2.0f, -1.0f);
    // The components are two-byte halves from offset 64, so blue is at 68 and alpha at 70. Unlike
    // the alpha reference they are not clamped: 2.0 and -1.0 are stored as given.
    EXPECT_EQ(half_at(ff_->draw_constants, 64), half(0.5f));
    EXPECT_EQ(half_at(ff_->draw_constants, 68), half(2.0f));
    EXPECT_EQ(half_at(ff_->draw_constants, 70), half(-1.0f));

    gles1_enabled_target list[8];
    uint32_t count = 0;
    EXPECT_EQ(gles1_list_enabled_targets(ctx_, list, &count), 0u);
    EXPECT_EQ(count, 0u);
    // The first index is the target kind and each bit is a unit: 0x5 enables kind 0 on units 0 and
    // 2, and 0x2 enables kind 2 on unit 1.
    ff_->target_enables[0][0] = 0x5;
    ff_->target_enables[2][0] = 0x2;
    count = 1; // appended after what the caller has
    // The return value is not the number of entries added: three are appended, taking the count
    // from 1 to 4, and the call returns 2.
    EXPECT_EQ(gles1_list_enabled_targets(ctx_, list, &count), 2u);
    ASSERT_EQ(count, 4u);
    // Entries come kind by kind, with the units of a kind in rising order.
    EXPECT_EQ(list[1].unit, 0u);
    EXPECT_EQ(list[2].unit, 2u);
    EXPECT_EQ(list[2].kind, 0u);
    EXPECT_EQ(list[3].unit, 1u);
    EXPECT_EQ(list[3].kind, 2u);
    EXPECT_EQ(list[3].value, 1u);
    uint32_t words[3];
    gles1_get_target_enables(ctx_, 2, words);
    EXPECT_EQ(words[0], 0x2u);
}

} // namespace
