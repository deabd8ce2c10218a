// GLES contexts on a device context over the kgate stand-in: creation and
// destruction over the context modules, the device module, reset status,
// blob cache and the hooks.

#include <gtest/gtest.h>

// This has to stand ahead of the GL header, because a macro that selects declarations only affects
// headers read after it.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>

#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_entry.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/objects/vexa_gles_xfb_hw.h"
#include "memory/vexa_cmem.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// The GLES layer's load-time set-up has built the internal programs'
// layouts before any test runs; nothing here builds them.
TEST(GlesStaticInit, BuiltinSetLayoutsAreReadyAtLoad)
{
    // In these three tables the index goes with the number of bindings: entry 16 counts 16
    // textures, entry 3 has 3 buffers, and entry 2 takes 2 * (32 + 16 + 8) = 112.
    EXPECT_EQ(gfx_builtin_texture_layouts[16].kinds[1].count, 16u);
    EXPECT_EQ(gfx_builtin_storage_buffer_layouts[3].binding_count, 3u);
    EXPECT_EQ(gfx_builtin_storage_image_layouts[2].total_size, 2u * (32 + 16 + 8));
}

// Gives each test a fresh device context and a recorder that logs named steps and can be told to
// fail them. Tests own the GLES contexts they create and destroy them before the body ends, since
// TearDown releases only the device.
class GlesContextTest : public KgateTest {
  protected:
    // The recorder is installed before the device context is created, so it is already in place
    // for the steps of that creation. A failed assertion here skips the test body, but TearDown
    // still runs.
    void SetUp() override
    {
        KgateTest::SetUp();
        add_device(0);
        rec().install();
        device_ = cctx_device_context_create(3);
        ASSERT_NE(device_, nullptr);
    }

    // The current context is cleared first, so a test that stopped half-way cannot leave its
    // pointer to the next one. The step hook stays set until the device is released, and the base
    // fixture goes last, mirroring SetUp.
    void TearDown() override
    {
        gles_current_context = nullptr;
        // Null when SetUp failed before or while making the device context.
        if (device_ != nullptr)
            cctx_release(device_);
        gles_step_hook_set(nullptr);
        KgateTest::TearDown();
    }

    // Creates a context with minor version, debug flag, priority and creator flag all zero. The
    // result is null when creation fails, and otherwise the caller must destroy it.
    gles_context *create(uint32_t major, gles_context *share = nullptr, uint8_t robust = 0, uint8_t lose = 0)
    {
        return gles_context_create(device_, share, major, 0, 0, robust, lose, 0, 0);
    }

    // The recorder is one shared object, so its log and its set of failing steps outlive a single
    // creation. Tests call reset() to drop both before they look at the next one.
    static GlesStepRecorder &rec() { return GlesStepRecorder::get(); }

    cctx_device_context *device_ = nullptr;
};

TEST_F(GlesContextTest, MajorVersionSelectsTheApiAndItsTable)
{
    struct Case {
        uint32_t major;
        uint32_t api_kind;
        const gles_ops_table *ops;
        uint32_t reported_major;
    };
    // Majors 2 and 3 lead to the same API kind and the same table, and both report 3. Only major 1
    // has a table of its own.
    const Case cases[] = {{1, 0, gles_get_ops_table_gles1(), 1},
                          {2, 1, gles_get_ops_table_gles2(), 3},
                          {3, 1, gles_get_ops_table_gles2(), 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.major);
        // The trailing arguments are mostly non-zero, so the fields checked below must have been
        // filled from them and not merely left cleared.
        gles_context *ctx = gles_context_create(device_, nullptr, c.major, 1, 1, 0, 0, 2, 1);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->api_kind, c.api_kind);
        EXPECT_EQ(ctx->ops, c.ops);
        EXPECT_EQ(gles_context_get_major_version(ctx), c.reported_major);
        EXPECT_EQ(ctx->minor_version, 1u);
        EXPECT_EQ(ctx->entry_point_id, 0u);
        EXPECT_EQ(ctx->debug_context, 1u);
        EXPECT_EQ(gles_context_get_priority(ctx), 2u);
        EXPECT_EQ(ctx->queue_priority, 2u);
        EXPECT_EQ(ctx->creator_flag, 1u);
        EXPECT_EQ(ctx->heap, &cmemp_state(device_)->default_heap);
        // The scratch area begins directly behind the context structure, so growing the structure
        // moves it.
        EXPECT_EQ(ctx->draw_scratch, static_cast<void *>(ctx + 1));
        EXPECT_EQ(ctx->blob_cache, nullptr);
        EXPECT_NE(ctx->cpu_queue, nullptr);
        // The caller receives its own reference to the event and has to release it. A context that
        // has been given no work yet reads status 0.
        cmar_event *event = gles_context_get_user_event(ctx);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(cmar_event_get_status(event), 0);
        cmar_event_release(event);
        gles_context_destroy(ctx);
    }
    // Majors on either side of the range 1 to 3 are refused with null.
    EXPECT_EQ(create(0), nullptr);
    EXPECT_EQ(create(4), nullptr);
}

TEST_F(GlesContextTest, ModulesMatchTheApiAndUnwindInReverse)
{
    gles_context *ctx = create(1);
    ASSERT_NE(ctx, nullptr);
    // Module 9 made the fixed-function record with its caches reserved.
    ASSERT_NE(ctx->gles1_state, nullptr);
    EXPECT_EQ(gles1_get_state(ctx)->cache_entry_counts[0], 16u);
    EXPECT_EQ(ctx->sampler_state, nullptr) << "no sampler module on OpenGL ES 1.1";
    // Drops the steps logged during creation, so that the check below sees the teardown alone.
    rec().reset();
    gles_context_destroy(ctx);
    // Every module of OpenGL ES 1.1 is real: none leaves a stand-in term.
    EXPECT_EQ(rec().ending_with("_term"), std::vector<std::string>());

    // A failing fixed-function module on OpenGL ES 1.1 undoes modules 7, 6,
    // 5, 2, 1 and 0 (all real, and so unseen here) and runs no later one.
    rec().reset();
    // Makes the named step fail the next time it is reached, which ends the creation part-way.
    rec().failing.insert("gfx_resource_layout_add");
    EXPECT_EQ(create(1), nullptr);
    const std::vector<std::string> unwound = {};
    EXPECT_EQ(rec().ending_with("_term"), unwound);
    // The render state is made before the modules, so seeing it destroyed shows that the unwinding
    // went past the modules to the very start.
    EXPECT_TRUE(rec().called("gles_frame_state_destroy"));

    // A failing transform feedback module on OpenGL ES 2.0-3.2 (its default
    // object gets no back-end record) undoes the framebuffers, vertex
    // arrays, samplers, textures, renderbuffers, buffers, queries and
    // programs (all real, and so unseen here).
    rec().reset();
    rec().failing.insert("gles_xfb_hw_create");
    EXPECT_EQ(create(3), nullptr);
    // Proves that creation got as far as the injected step. Without this, a null from some earlier
    // failure would pass as well.
    EXPECT_TRUE(rec().called("gles_xfb_hw_create"));
    const std::vector<std::string> unwound2 = {};
    EXPECT_EQ(rec().ending_with("_term"), unwound2);
}

TEST_F(GlesContextTest, EarlyFailuresUndoWhatWasMade)
{
    // The steps are tried one at a time, each from a clean recorder. The two sync steps are also
    // failed through the sync code's own fault hook, which returns 2 for the chosen step and 0 for
    // the others.
    for (const char *step : {"gles_frame_state_create", "sync_slab", "sync_queue"}) {
        SCOPED_TRACE(step);
        rec().reset();
        rec().failing.insert(step);
        // The share group fails at its sync kind's slab; the sync module,
        // the first after the render state, fails its queue.
        bool group_made = std::string(step) == "sync_queue";
        if (std::string(step) == "sync_slab")
            glesp_sync_set_fault_hook([](const char *s) { return std::string(s) == "sync_slab" ? 2u : 0u; });
        if (group_made)
            glesp_sync_set_fault_hook([](const char *s) { return std::string(s) == "sync_queue" ? 2u : 0u; });
        EXPECT_EQ(create(2), nullptr);
        // Cleared on every turn, or the fault would still be set for the next step and for the
        // final creation.
        glesp_sync_set_fault_hook(nullptr);
    }
    // Nothing of the failed attempts is left behind: the device still works.
    rec().reset();
    // This succeeds only because reset() has also emptied the set of failing steps.
    gles_context *ctx = create(2);
    ASSERT_NE(ctx, nullptr);
    gles_context_destroy(ctx);
}

TEST_F(GlesContextTest, FirstContextMakesThePlaceholderImages)
{
    gles_device_state *state = gles_device_get_state(device_);
    // The device module has already made its back end at this point, but the placeholder images
    // wait for the first context.
    EXPECT_EQ(state->placeholders_made, 0u);
    EXPECT_NE(state->backend, nullptr);
    gles_context *a = create(3);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(state->placeholders_made, 1u);
    // Kept so that the second context can be shown to reuse the images and not make new ones.
    cobj_composite_instance *first = state->placeholders[0][0];
    for (auto &row : state->placeholders) {
        for (cobj_composite_instance *instance : row)
            EXPECT_NE(instance, nullptr);
    }
    // Kinds of one shape share the instance of their template.
    EXPECT_EQ(state->placeholders[1][1], state->placeholders[1][7]);
    // Kinds of different shapes must not share an instance.
    EXPECT_NE(state->placeholders[1][0], state->placeholders[1][1]);
    // The second context uses another API and no share group, yet finds the same images, because
    // they belong to the device state and not to a context or group.
    gles_context *b = create(1, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(state->placeholders[0][0], first);
    EXPECT_NE(state->cpu_executor, nullptr);
    gles_context_destroy(b);
    gles_context_destroy(a);
}

TEST_F(GlesContextTest, ResetIsReportedOncePerContext)
{
    // All three contexts ask for robustness and loss on reset. The sibling joins the first one's
    // share group, while the third has a group of its own and serves as the control.
    gles_context *guilty = create(3, nullptr, 1, 1);
    ASSERT_NE(guilty, nullptr);
    gles_context *sibling = create(3, guilty, 1, 1);
    ASSERT_NE(sibling, nullptr);
    gles_context *other = create(3, nullptr, 1, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(gles_context_get_share_group(sibling), gles_context_get_share_group(guilty));
    EXPECT_EQ(gles_get_graphics_reset_status(guilty), static_cast<GLenum>(GL_NO_ERROR));

    gles_context_mark_lost(guilty);
    // Reading the status consumes it: the first read gives the reset and the second gives no
    // error. The context that was marked reads guilty, and the one that merely shares its group
    // reads unknown.
    EXPECT_EQ(gles_get_graphics_reset_status(guilty), static_cast<GLenum>(GL_GUILTY_CONTEXT_RESET));
    EXPECT_EQ(gles_get_graphics_reset_status(guilty), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(gles_get_graphics_reset_status(sibling), static_cast<GLenum>(GL_UNKNOWN_CONTEXT_RESET));
    EXPECT_EQ(gles_get_graphics_reset_status(sibling), static_cast<GLenum>(GL_NO_ERROR));
    // A loss stays within its share group.
    EXPECT_EQ(gles_get_graphics_reset_status(other), static_cast<GLenum>(GL_NO_ERROR));

    // The sibling is blocked by the group's mark through the entries.
    gles_current_context = sibling;
    // The sibling's own flag is still clear, so the refusal below can only come from the mark on
    // the group.
    EXPECT_EQ(sibling->context_lost, 0u);
    // The GL entry points take no context argument and act on the current one. On a lost context
    // this call makes no shader and returns 0.
    EXPECT_EQ(glCreateShader(GL_VERTEX_SHADER), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_CONTEXT_LOST));
    // The sibling's reset was already consumed by the direct read above. The context remains lost
    // even though the status now reads no error.
    EXPECT_EQ(glGetGraphicsResetStatus(), static_cast<GLenum>(GL_NO_ERROR));
    // Unset before the contexts are destroyed, so the pointer does not dangle.
    gles_current_context = nullptr;

    gles_context_destroy(other);
    gles_context_destroy(sibling);
    gles_context_destroy(guilty);
}

TEST_F(GlesContextTest, MarkLostNeedsTheLoseOnResetStrategy)
{
    gles_context *ctx = create(3, nullptr, 1, 0);
    ASSERT_NE(ctx, nullptr);
    // Without the strategy the mark does nothing at all: the context flag, the group flag and the
    // reset counter keep their zeros, so contexts sharing the group would not notice either.
    gles_context_mark_lost(ctx);
    EXPECT_EQ(ctx->context_lost, 0u);
    EXPECT_EQ(ctx->share_group->group_context_lost, 0u);
    EXPECT_EQ(ctx->share_group->reset_counter, 0u);
    EXPECT_EQ(gles_get_graphics_reset_status(ctx), static_cast<GLenum>(GL_NO_ERROR));
    gles_context_destroy(ctx);
}

// Blob cache functions whose effects can be recognised. They are static and so carry no object,
// which is why the results are kept in static members.
struct BlobLog {
    static inline int sets = 0;
    static inline long last_key_size = 0;
    static void set(const void *, long key_size, const void *, long)
    {
        sets++;
        last_key_size = key_size;
    }
    // Doubles the key size, so a returned value proves both that this function ran and that it was
    // given the right size: 5 gives 10.
    static long get(const void *, long key_size, void *, long) { return key_size * 2; }
};

TEST_F(GlesContextTest, BlobCacheNeedsBothFunctions)
{
    gles_context *ctx = create(3);
    ASSERT_NE(ctx, nullptr);
    gles_context_set_blob_cache_callbacks(ctx, BlobLog::set, nullptr);
    EXPECT_EQ(ctx->blob_cache, nullptr);
    gles_context_set_blob_cache_callbacks(ctx, nullptr, BlobLog::get);
    EXPECT_EQ(ctx->blob_cache, nullptr);
    gles_context_set_blob_cache_callbacks(ctx, BlobLog::set, BlobLog::get);
    // The pointer is either null or refers to the table inside the context itself, so there is no
    // separate allocation to free.
    ASSERT_EQ(ctx->blob_cache, &ctx->blob_cache_callbacks);
    EXPECT_EQ(ctx->blob_cache->user_data, ctx);
    int key = 0;
    // The table's entries take a fifth argument that the functions above lack. The call therefore
    // passes through an adapter, with the context as its user data.
    ctx->blob_cache->set(&key, 4, &key, 4, ctx->blob_cache->user_data);
    EXPECT_EQ(BlobLog::sets, 1);
    EXPECT_EQ(BlobLog::last_key_size, 4);
    EXPECT_EQ(ctx->blob_cache->get(&key, 5, &key, 4, ctx->blob_cache->user_data), 10);
    // Passing null for both functions turns the cache off again.
    gles_context_set_blob_cache_callbacks(ctx, nullptr, nullptr);
    EXPECT_EQ(ctx->blob_cache, nullptr);
    gles_context_destroy(ctx);
}

TEST_F(GlesContextTest, HooksAndShareVersion)
{
    gles_context *ctx = create(3);
    ASSERT_NE(ctx, nullptr);
    // Only the four quarter turns are accepted, with result 0. An angle of 360 is refused with 3
    // and not wrapped round to 0.
    for (uint32_t angle : {0u, 90u, 180u, 270u})
        EXPECT_EQ(gles_default_framebuffer_set_orientation(ctx, 0, angle, 1), 0u);
    for (uint32_t angle : {45u, 360u, 91u})
        EXPECT_EQ(gles_default_framebuffer_set_orientation(ctx, 1, angle, 0), 3u);
    EXPECT_EQ(gles_context_flush_for_egl(ctx, 1, 0), 1u);
    // The flush reports 1 on success, and turns to 0 once its step is made to fail.
    rec().failing.insert("gles_fb_flush_for_egl");
    EXPECT_EQ(gles_context_flush_for_egl(ctx, 1, 0), 0u);

    gles_context *gles1 = create(1);
    ASSERT_NE(gles1, nullptr);
    struct Case {
        uint32_t major;
        const gles_context *share;
        uint32_t major_out;
        uint32_t minor_out;
    };
    // Set by hand to a value that differs from both the requested minor 7 and the default 0, so
    // the result shows where it came from.
    ctx->minor_version = 2;
    // A request for major 2 or 3 takes over the share context's reported version: 2.7 becomes 3.2
    // with the first context and 1.0 with the other. A request for major 1 is left alone and stays
    // 1.7.
    const Case cases[] = {{1, ctx, 1, 7}, {2, ctx, 3, 2}, {3, gles1, 1, 0}, {2, gles1, 1, 0}};
    for (const Case &c : cases) {
        uint32_t major = c.major, minor = 7;
        gles_context_adopt_share_version(&major, &minor, c.share);
        EXPECT_EQ(major, c.major_out);
        EXPECT_EQ(minor, c.minor_out);
    }
    gles_context_destroy(gles1);
    gles_context_destroy(ctx);
}

TEST_F(GlesContextTest, CapabilityValues)
{
    EXPECT_EQ(gles_get_num_compressed_texture_formats(), 69u);
    const uint32_t *formats = gles_get_compressed_texture_formats();
    EXPECT_EQ(formats[0], 0x8B90u);
    EXPECT_EQ(formats[10], 0x8D64u);
    EXPECT_EQ(formats[13], 0x9278u);
    EXPECT_EQ(formats[21], 0x93B0u);
    // Index 68 is the last of the 69 entries; the other checks sample fixed positions in the list.
    EXPECT_EQ(formats[68], 0x93E9u);
    EXPECT_EQ(gles_get_max_samples(), 16u);
    // The reported limit is lower than the real one, and the list of sample counts below still
    // begins at 16.
    EXPECT_EQ(gles_get_reported_max_samples(), 4u);
    // Fatal on a mismatch, because index 3 is read next.
    ASSERT_EQ(gles_get_num_sample_counts(), 4u);
    EXPECT_EQ(gles_get_sample_counts()[0], 16);
    EXPECT_EQ(gles_get_sample_counts()[3], 1);
    EXPECT_EQ(gles_get_shader_binary_formats()[0], 0x8F60u);
    EXPECT_EQ(gles_get_program_binary_formats()[0], 0x8F61u);

    gles_context *ctx = create(3);
    ASSERT_NE(ctx, nullptr);
    // An index equal to the count is one past the end. It yields null and leaves an error in the
    // context for the next query.
    EXPECT_EQ(gles_get_extension_string(ctx, gles_get_num_extensions()), nullptr);
    EXPECT_EQ(gles_get_error(ctx), static_cast<GLenum>(GL_INVALID_VALUE));
    gles_context_destroy(ctx);
}

// Has the signature of a back-end initialiser but touches none of its arguments. Its non-zero
// result makes the device module's set-up fail.
uint32_t failing_backend_init(gfx_backend_context *, const gfx_host_allocator *, cctx_device_context *, uint32_t,
                              uint8_t)
{
    return 2;
}

TEST_F(GlesContextTest, DeviceModuleMakesTheBackEndContextOrFails)
{
    // The state record survives the module being brought down, so this pointer stays usable
    // throughout the test.
    gles_device_state *state = gles_device_get_state(device_);
    ASSERT_NE(state->backend, nullptr);
    EXPECT_EQ(state->backend->ctx, device_);
    // Brought down and up again on the same device: a failing back end
    // leaves nothing behind, and the module can then come up.
    gles_device_state_term(device_);
    EXPECT_EQ(state->backend, nullptr);
    EXPECT_FALSE(glesp_device_state_init_with(device_, failing_backend_init));
    EXPECT_EQ(state->backend, nullptr);
    // Coming up again after the failure matters because the fixture still releases this device
    // context in TearDown.
    ASSERT_TRUE(gles_device_state_init(device_));
    ASSERT_NE(state->backend, nullptr);
    // A working context shows that the second set-up is complete, beyond the back-end pointer
    // being set.
    gles_context *ctx = create(3);
    ASSERT_NE(ctx, nullptr);
    gles_context_destroy(ctx);
}

} // namespace
