// Compute dispatches and memory barriers on whole contexts with declared
// compute programs: the group limits before the empty dispatch, the
// indirect checks after the program check, the compute batch a dispatch
// records into (and abandons), and what each barrier flushes or records.
// Then what draws and dispatches owe their batches: the accounting that
// flushes a full render batch, and their resources as the batch's
// dependencies and retained instances.

#include <GLES3/gl32.h>
// Has to stand before gl2ext.h, which declares the extension entry points only when this is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include <string.h>

#include <vector>

#include "deps/vexa_cdeps.h"
#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/draw/vexa_gfx_cmd_upload.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/draw/vexa_gfx_stage_resources.h"
#include "gfx/program/vexa_gfx_program.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_dispatch.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_tables.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_sampler.h"
#include "gles/objects/vexa_gles_texture_view.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "gles/objects/vexa_gles_vertex_hw.h"
#include "gles/objects/vexa_gles_vertex_messages.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_hw_format.h"
#include "tests/gfx/gfx_test_allocator.h"
#include "tests/gles/framebuffer/vexa_gles_program_fixture.h"
#include "tests/gles/objects/vexa_gles_record_seams.h"

namespace {

const GlesProgramTest::Error kNoError = {GLES_ERROR_NONE, ""};
// To GLSL the //! lines are plain comments; the compiler behind these tests takes a program's
// declarations from them, here a local size of 4 x 1 x 1.
const char kCompute[] = "#version 310 es\n//! local_size 4 1 1\n";

// Keeps a copy of each record, so tests can read them after the call that made them has returned,
// along with the command buffer each one went to.
struct Recorded {
    struct Barrier {
        gfx_command_buffer *buffer;
        gfx_barrier_record record;
    };
    std::vector<Barrier> barriers;
    // What the barrier call answers.
    uint32_t barrier_status = 0;
};
// The hook receives no user data, so it finds the running test's record through this pointer. It
// is set while a GlesDispatchTest is set up and null otherwise.
Recorded *recorded = nullptr;

// Notes the barrier before answering, so a barrier made to fail is counted too.
uint32_t on_barrier(gfx_command_buffer *buffer, const gfx_barrier_record *record)
{
    recorded->barriers.push_back({buffer, *record});
    return recorded->barrier_status;
}

// Flattens a record to source, destination, flags, by-region and view mask in that order. An
// expected {1, 1, 0, 1, 0} thus means source 1, destination 1, no flags, by region, no view mask.
std::vector<uint8_t> bytes_of(const gfx_barrier_record &r)
{
    return {r.source, r.destination, r.flags, r.by_region, r.view_mask};
}

// Base of the dispatch and draw tests. Calls run on the real context a_, while barriers end in
// recorded_ and the back end's binds, pushes, draws and dispatches in seams_, whose status fields
// let a test make one of them fail.
class GlesDispatchTest : public GlesDeclaredProgramTest {
  protected:
    void SetUp() override
    {
        GlesDeclaredProgramTest::SetUp();
        // The pointer is set before the hook goes in and cleared after it is taken out, so
        // on_barrier can't run with a null `recorded`.
        recorded = &recorded_;
        glesp_dispatch_set_barrier_hook(on_barrier);
    }

    void TearDown() override
    {
        glesp_dispatch_set_barrier_hook(nullptr);
        recorded = nullptr;
        GlesDeclaredProgramTest::TearDown();
    }

    // A current program whose vertices fill `size` bytes of varying
    // memory: the 16-byte position record, then a vec4 and a vec2 for 40.
    void UseVertexSize(uint32_t size)
    {
        static const char kPlainVertex[] = "#version 310 es\n//! in vec4 position\n";
        static const char kPlain[] = "#version 310 es\n//! out vec4 colour\n";
        static const char kVertex[] = "#version 310 es\n//! out vec4 a @0\n//! out vec2 b @1\n";
        static const char kFragment[] = "#version 310 es\n//! in vec4 a @0\n//! in vec2 b @1\n//! out vec4 colour\n";
        // The size follows from the declared varyings: 16 bytes for the position alone, and 16 +
        // 16 + 8 = 40 with a vec4 and a vec2. Other sizes have no program here.
        ASSERT_TRUE(size == 16 || size == 40);
        GLuint program = size == 16 ? Program(a_, {{GL_VERTEX_SHADER, kPlainVertex}, {GL_FRAGMENT_SHADER, kPlain}})
                                    : Program(a_, {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
        ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
        gles_program_use(a_, program);
        ASSERT_EQ(take_error(a_), kNoError);
        // Makes sure that the program really has the size later byte counts are worked out from.
        ASSERT_EQ(gles_draw_vertex_output_size(a_), size);
    }

    void UseCompute()
    {
        GLuint program = Program(a_, {{GL_COMPUTE_SHADER, kCompute}});
        ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
        gles_program_use(a_, program);
        ASSERT_EQ(take_error(a_), kNoError);
    }

    // A buffer of `size` bytes bound to `target` (index `slot`).
    gles_buffer *Buffer(GLenum target, uint32_t slot, GLsizeiptr size)
    {
        GLuint name = 0;
        gles_gen_buffers(a_, 1, &name);
        gles_bind_buffer(a_, target, name);
        // Fills the buffer with 32-bit ones, rounding the size up to whole words. Used as an
        // indirect command, 12 bytes read as one group in each dimension.
        std::vector<uint32_t> words(static_cast<size_t>(size + 3) / 4, 1);
        gles_buffer_data(a_, target, size, words.data(), GL_STATIC_DRAW);
        EXPECT_EQ(take_error(a_), kNoError);
        // `slot` has to be the index that belongs to `target`; with another one the caller would
        // get whatever is bound there.
        return a_->buffer_state->generic[slot];
    }
    gles_buffer *IndirectBuffer(GLsizeiptr size)
    {
        return Buffer(GL_DISPATCH_INDIRECT_BUFFER, GLES_BUFFER_TARGET_DISPATCH_INDIRECT, size);
    }

    gles_frame_state *fs() { return a_->frame_state; }
    gles_render_stream *stream() { return a_->fb.draw->render_stream; }

    // A render batch open for the draw framebuffer.
    gles_cmd_batch *BeginFrame()
    {
        // Also works with a frame already open, in which case tests get the batch that is there.
        // The batch can be null only if the frame did not open, so callers check it.
        EXPECT_TRUE(gles_fb_begin_frame(a_, a_->fb.draw));
        return gles_fb_get_render_batch(a_->fb.draw);
    }

    // The draw state, emptied as a draw begins.
    gles_draw_call_state *Draw()
    {
        // Lists left from an earlier draw would be recorded again or hide a repeat, so they are
        // emptied first. The state is one object of the context: a pointer from an earlier call
        // sees the reset too.
        gles_draw_call_state *draw = gles_draw_get_state(a_);
        if (draw != nullptr)
            gles_draw_call_reset(draw);
        return draw;
    }

    Recorded recorded_;
    GlesRecordSeams seams_;
};

TEST_F(GlesDispatchTest, GroupLimitsComeBeforeTheEmptyDispatch)
{
    // The limit is 65535 in each dimension. The first two rows also have a zero, which would make
    // them empty dispatches, yet the limit error wins. {65535, 65536, 65536} breaks the limit
    // twice and reports y, so the dimensions are judged in the order x, y, z.
    const struct {
        GLuint x, y, z;
        Error error;
    } cases[] = {
        {65536, 0, 1, {GLES_ERROR_INVALID_VALUE, "the number of work groups in x dimension exceeds the maximum limit"}},
        {0, 70000, 1, {GLES_ERROR_INVALID_VALUE, "the number of work groups in y dimension exceeds the maximum limit"}},
        {1,
         1,
         0xFFFFFFFFu,
         {GLES_ERROR_INVALID_VALUE, "the number of work groups in z dimension exceeds the maximum limit"}},
        {65535,
         65536,
         65536,
         {GLES_ERROR_INVALID_VALUE, "the number of work groups in y dimension exceeds the maximum limit"}},
        // Empty: nothing else is checked, not even the program.
        {0, 1, 1, kNoError},
        {65535, 65535, 0, kNoError},
        {1, 1, 1, {GLES_ERROR_INVALID_OPERATION, "there is no active compute shader for the compute dispatch"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        gles_dispatch_compute(a_, c.x, c.y, c.z);
        EXPECT_EQ(take_error(a_), c.error);
    }
    // Neither the refused nor the empty dispatches may open a compute batch.
    EXPECT_TRUE(seams_.dispatches.empty());
    EXPECT_EQ(fs()->compute_batch, nullptr);
}

TEST_F(GlesDispatchTest, DispatchesGoIntoOneComputeBatch)
{
    UseCompute();
    // 65535 is the largest count that passes, the other side of the limit tested above.
    gles_dispatch_compute(a_, 3, 2, 65535);
    ASSERT_EQ(take_error(a_), kNoError);
    ASSERT_EQ(seams_.dispatches.size(), 1u);
    const gfx_dispatch_params &first = seams_.dispatches[0];
    EXPECT_EQ(first.groups[0], 3u);
    EXPECT_EQ(first.groups[1], 2u);
    EXPECT_EQ(first.groups[2], 65535u);
    EXPECT_EQ(first.indirect, 0u);
    gles_cmd_batch *batch = fs()->compute_batch;
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->kind, GLES_CMD_BATCH_COMPUTE);

    gles_dispatch_compute(a_, 1, 1, 1);
    EXPECT_EQ(seams_.dispatches.size(), 2u);
    EXPECT_EQ(fs()->compute_batch, batch) << "the batch stays open";
    // The dispatch's stages are not a draw's: the next draw gathers again.
    EXPECT_EQ(a_->draw_state->program_prepared, 0u);
}

TEST_F(GlesDispatchTest, AFailedRecordingAbandonsTheComputeBatch)
{
    UseCompute();
    gles_dispatch_compute(a_, 1, 1, 1);
    ASSERT_NE(fs()->compute_batch, nullptr);
    // The compute pipeline fails to bind.
    seams_.bind_status = 2;
    // The first dispatch left its pipeline bound, and a bound pipeline is not bound again.
    // Clearing it forces the bind that bind_status makes fail.
    fs()->compute.pipelines.compute = nullptr;
    gles_dispatch_compute(a_, 1, 1, 1);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    EXPECT_EQ(fs()->compute_batch, nullptr);
    seams_.bind_status = 0;
    gles_dispatch_compute(a_, 1, 1, 1);
    EXPECT_NE(fs()->compute_batch, nullptr) << "the next dispatch begins a new one";
    // The first and the third dispatch were recorded; the second stopped at its pipeline.
    EXPECT_EQ(seams_.dispatches.size(), 2u) << "the failed one recorded no dispatch";
    EXPECT_EQ(take_error(a_), kNoError);
}

TEST_F(GlesDispatchTest, IndirectDispatchesCheckTheProgramFirstThenTheBuffer)
{
    // The offset is negative as well, but without a compute program it isn't looked at.
    gles_dispatch_compute_indirect(a_, -4);
    EXPECT_EQ(take_error(a_),
              Error(GLES_ERROR_INVALID_OPERATION, "there is no active compute shader for the compute dispatch"));
    UseCompute();
    gles_dispatch_compute_indirect(a_, 0);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "buffer with indirect commands is not bound"));

    // Exactly one command: three 32-bit group counts.
    gles_buffer *buffer = IndirectBuffer(12);
    ASSERT_NE(buffer, nullptr);
    // With 12 bytes only offset 0 leaves room for the 12-byte command: 4 + 12 = 16 is too far and
    // 16 starts beyond the end. Offset 2 would also run over, yet reports its alignment, and -4 is
    // aligned but negative. So the order is sign, alignment, range.
    const struct {
        GLintptr offset;
        Error error;
    } cases[] = {
        {-4, {GLES_ERROR_INVALID_VALUE, "<offset> is negative"}},
        {2, {GLES_ERROR_INVALID_VALUE, "invalid buffer offset alignment"}},
        {4,
         {GLES_ERROR_INVALID_OPERATION,
          "<offset> + <size> define a region of memory that extends beyond the allocated buffer"}},
        {16,
         {GLES_ERROR_INVALID_OPERATION,
          "<offset> + <size> define a region of memory that extends beyond the allocated buffer"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        gles_dispatch_compute_indirect(a_, c.offset);
        EXPECT_EQ(take_error(a_), c.error);
    }
    EXPECT_TRUE(seams_.dispatches.empty());

    gles_dispatch_compute_indirect(a_, 0);
    ASSERT_EQ(take_error(a_), kNoError);
    ASSERT_EQ(seams_.dispatches.size(), 1u);
    const gfx_dispatch_params &command = seams_.dispatches[0];
    // Group counts are not copied into an indirect dispatch; it carries the buffer's GPU address
    // and the offset separately.
    EXPECT_EQ(command.indirect, 1u);
    EXPECT_EQ(command.indirect_offset, 0u);
    EXPECT_EQ(command.indirect_address, gles_buffer_get_gpu_address(buffer));
    EXPECT_NE(command.indirect_address, 0u);
    EXPECT_GE(a_->draw_state->read_count, 1u) << "the indirect buffer is read";
}

TEST_F(GlesDispatchTest, InvalidBarrierBitsAreRefused)
{
    // No bits at all is an error, and one unknown bit spoils a mask that also has a valid one. The
    // by-region call takes fewer bits: command and vertex attribute barriers are valid for
    // gles_memory_barrier but refused there.
    const struct {
        bool by_region;
        GLbitfield bits;
    } cases[] = {
        {false, 0},
        {false, 0x10},
        {false, 0x8000},
        {false, GL_SHADER_STORAGE_BARRIER_BIT | 0x10},
        {true, 0},
        {true, GL_COMMAND_BARRIER_BIT},
        {true, GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.by_region << " " << c.bits);
        if (c.by_region)
            gles_memory_barrier_by_region(a_, c.bits);
        else
            gles_memory_barrier(a_, c.bits);
        EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<barriers> has invalid barrier bit set"));
    }
    EXPECT_TRUE(recorded_.barriers.empty());
}

TEST_F(GlesDispatchTest, FullTextureAndFragmentSideBarriersFlushTheFrame)
{
    // All bits, a texture fetch and a texture update end the frame whatever else is set. A storage
    // barrier does so when the draw flags carry the fragment property;
    // ShaderBarriersOrderTheRenderPassAndTheComputeBatch covers the same bit without it.
    const struct {
        GLbitfield bits;
        bool fragment_property;
    } cases[] = {
        {GL_ALL_BARRIER_BITS, false},
        {GL_TEXTURE_FETCH_BARRIER_BIT, false},
        {GL_TEXTURE_UPDATE_BARRIER_BIT | GL_UNIFORM_BARRIER_BIT, false},
        {GL_SHADER_STORAGE_BARRIER_BIT, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        // The previous round flushed its frame, so each round opens another.
        ASSERT_NE(BeginFrame(), nullptr);
        if (c.fragment_property)
            a_->draw_flags |= GLES_DRAW_FRAGMENT_PROPERTY;
        gles_memory_barrier(a_, c.bits);
        // The flag was set by hand and is removed before the next round, which would otherwise
        // flush because of it.
        a_->draw_flags &= ~GLES_DRAW_FRAGMENT_PROPERTY;
        EXPECT_EQ(take_error(a_), kNoError);
        EXPECT_EQ(gles_fb_get_render_batch(a_->fb.draw), nullptr) << "flushed";
    }
    // The flush takes the place of a barrier, so none is recorded.
    EXPECT_TRUE(recorded_.barriers.empty());
}

TEST_F(GlesDispatchTest, ShaderBarriersOrderTheRenderPassAndTheComputeBatch)
{
    UseCompute();
    // Not a render pass but a non-null address that makes the stream look as if it were inside
    // one. Nothing may read through it, so the real value is put back straight after each barrier
    // call.
    gfx_render_pass_desc *const pass = reinterpret_cast<gfx_render_pass_desc *>(&recorded_);
    const std::vector<uint8_t> render = {1, 1, 0, 1, 0};
    const std::vector<uint8_t> compute = {4, 4, 4, 1, 0};
    // A shader-side bit gives a render record when a pass is open and a compute record when a
    // compute batch is open, in that order. Vertex attribute barriers concern the render side, so
    // the open compute batch gets none. Buffer update, pixel buffer, framebuffer and client mapped
    // bits record nothing even with both open.
    const struct {
        GLbitfield bits;
        bool in_pass;
        bool compute_open;
        std::vector<std::vector<uint8_t>> records; // render first
    } cases[] = {
        {GL_SHADER_STORAGE_BARRIER_BIT, true, true, {render, compute}},
        {GL_SHADER_STORAGE_BARRIER_BIT, false, true, {compute}},
        {GL_SHADER_IMAGE_ACCESS_BARRIER_BIT, true, false, {render}},
        {GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, true, true, {render}},
        {GL_ELEMENT_ARRAY_BARRIER_BIT | GL_TRANSFORM_FEEDBACK_BARRIER_BIT, false, true, {}},
        {GL_BUFFER_UPDATE_BARRIER_BIT | GL_PIXEL_BUFFER_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT, true, true, {}},
        {GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT_EXT, true, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        recorded_.barriers.clear();
        // The compute batch carries over between rows, so it is opened or submitted only where the
        // row wants the other state.
        if (c.compute_open && fs()->compute_batch == nullptr)
            gles_dispatch_compute(a_, 1, 1, 1);
        if (!c.compute_open) {
            ASSERT_EQ(gles_frame_submit_compute_batch(a_), 0u);
        }
        ASSERT_EQ(fs()->compute_batch != nullptr, c.compute_open);
        // Without a pass wanted, the stream keeps its own value, which stands for "outside a
        // pass".
        gfx_render_pass_desc *saved = stream()->commands.current_pass;
        if (c.in_pass)
            stream()->commands.current_pass = pass;
        gles_memory_barrier(a_, c.bits);
        stream()->commands.current_pass = saved;
        EXPECT_EQ(take_error(a_), kNoError);
        ASSERT_EQ(recorded_.barriers.size(), c.records.size());
        for (size_t i = 0; i < c.records.size(); i++) {
            EXPECT_EQ(bytes_of(recorded_.barriers[i].record), c.records[i]);
            // The two kinds differ in their bytes, so the expected record also tells which command
            // buffer it belongs to.
            gfx_command_buffer *expected = c.records[i] == render ? &stream()->commands : &fs()->compute;
            EXPECT_EQ(recorded_.barriers[i].buffer, expected);
        }
    }
}

TEST_F(GlesDispatchTest, AFailedRenderBarrierEndsTheCall)
{
    UseCompute();
    gles_dispatch_compute(a_, 1, 1, 1);
    gfx_render_pass_desc *saved = stream()->commands.current_pass;
    // With a pass and a compute batch both open, this barrier would normally give two records.
    stream()->commands.current_pass = reinterpret_cast<gfx_render_pass_desc *>(&recorded_);
    recorded_.barriers.clear();
    // Status codes become messages: 1 is GPU memory, 2 is CPU memory and 3 is a failed execution.
    // The tests with failing binds, pushes and draws use the same codes.
    recorded_.barrier_status = 2;
    gles_memory_barrier(a_, GL_ATOMIC_COUNTER_BARRIER_BIT);
    stream()->commands.current_pass = saved;
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    EXPECT_EQ(recorded_.barriers.size(), 1u) << "no compute barrier after";
}

TEST_F(GlesDispatchTest, AnIdleBufferReadIsNotTrackedAndItsNextUpdateRenamesIt)
{
    gles_buffer *buffer = Buffer(GL_ARRAY_BUFFER, GLES_BUFFER_TARGET_ARRAY, 64);
    gles_cmd_batch *batch = BeginFrame();
    ASSERT_NE(batch, nullptr);
    gles_draw_call_state *draw = Draw();
    ASSERT_TRUE(gles_buffer_use_for_read(buffer, draw, 0, GLES_DRAW_LIST_READ));
    ASSERT_TRUE(gles_draw_record_resources(a_, draw, batch, 0));
    // Nothing was writing the buffer, so the batch adds no dependency to its tracker. The state
    // says instead that the next update should take a new instance, which leaves the old contents
    // to the batch.
    EXPECT_EQ(buffer->tracker.state, CDEPS_STATE_RENEW);
    EXPECT_FALSE(gles_tracker_has_any_dependency_on(&buffer->tracker, batch->event1));
    EXPECT_FALSE(gles_tracker_has_any_dependency_on(&buffer->tracker, batch->event));
    EXPECT_EQ(draw->barrier, 0u);

    cobj_instance *before = buffer->backing;
    // Keeps the old instance alive, because a freed one could come back at the same address and
    // make the pointer comparison below fail.
    cobj_instance_retain(before);
    GlesStepRecorder::get().reset();
    std::vector<uint8_t> bytes(64, 7);
    // Replaces all 64 bytes, so no old contents have to be carried over into the new instance.
    gles_buffer_sub_data(a_, GL_ARRAY_BUFFER, 0, 64, bytes.data());
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_NE(buffer->backing, before) << "a new instance";
    // A wait for the batch's read would have submitted the batch first.
    EXPECT_EQ(gles_fb_get_render_batch(a_->fb.draw), batch) << "no wait";
    cobj_instance_release(before);
}

TEST_F(GlesDispatchTest, BusyReadsWaitForTheirChainAndFirstChainWritesAskForABarrier)
{
    // The buffer was written by the batch's first chain. A read in that same chain can't wait for
    // its own jobs and asks for a barrier; a read in the second chain needs none.
    const struct {
        int32_t chain;
        bool barrier;
    } cases[] = {{0, true}, {1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chain);
        gles_buffer *buffer = Buffer(GL_ARRAY_BUFFER, GLES_BUFFER_TARGET_ARRAY, 64);
        gles_cmd_batch *batch = BeginFrame();
        ASSERT_NE(batch, nullptr);
        // Written earlier in the batch by its first chain (a captured buffer).
        ASSERT_EQ(gles_frame_add_write_dependency(a_, &buffer->tracker, batch->deps[0], batch->event1, batch), 0u);
        gles_draw_call_state *draw = Draw();
        // Two bindings of the same buffer record it once.
        ASSERT_TRUE(gles_buffer_use_for_read(buffer, draw, c.chain, GLES_DRAW_LIST_READ));
        ASSERT_TRUE(gles_buffer_use_for_read(buffer, draw, c.chain, GLES_DRAW_LIST_READ));
        EXPECT_EQ(draw->read_count, 1u);
        ASSERT_TRUE(gles_draw_record_resources(a_, draw, batch, 0));
        EXPECT_EQ(draw->barrier != 0, c.barrier);
        // After the recording the tracker holds the event of the chain that read: event1 for chain
        // 0, the batch's own event for chain 1.
        EXPECT_EQ(buffer->tracker.filter_event, c.chain == 0 ? batch->event1 : batch->event);
        EXPECT_EQ(buffer->tracker.state, CDEPS_STATE_NORMAL);
        // Closes the batch, so the next row starts without this row's write in its frame.
        ASSERT_EQ(gles_fb_flush(a_->fb.draw, 1, 0), 0u);
    }
}

TEST_F(GlesDispatchTest, TheBatchRetainsFirstChainWritesAndCapturedReads)
{
    gles_buffer *buffer = Buffer(GL_ARRAY_BUFFER, GLES_BUFFER_TARGET_ARRAY, 64);
    cobj_instance *instance = buffer->backing;
    // Two things keep an instance alive through the batch: a write in a render batch's first chain
    // and a read marked GLES_DRAW_ACCESS_RETAIN. A write in the second chain, a compute write and
    // a plain read leave the count as it was.
    const struct {
        bool compute;
        int32_t chain;
        uint32_t list;
        int32_t access;
        bool retained;
    } cases[] = {
        {false, 0, GLES_DRAW_LIST_WRITE, GLES_DRAW_ACCESS_BUFFER, true},
        {false, 1, GLES_DRAW_LIST_WRITE, GLES_DRAW_ACCESS_BUFFER, false},
        {true, 0, GLES_DRAW_LIST_WRITE, GLES_DRAW_ACCESS_BUFFER, false},
        {false, 1, GLES_DRAW_LIST_READ, GLES_DRAW_ACCESS_RETAIN, true},
        {false, 0, GLES_DRAW_LIST_READ, GLES_DRAW_ACCESS_BUFFER, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.compute << " " << c.chain << " " << c.list << " " << c.access);
        gles_cmd_batch *batch = nullptr;
        if (c.compute) {
            ASSERT_TRUE(gles_frame_ensure_compute_batch(a_));
            batch = fs()->compute_batch;
        } else {
            batch = BeginFrame();
        }
        ASSERT_NE(batch, nullptr);
        gles_draw_call_state *draw = Draw();
        ASSERT_TRUE(gles_draw_add_resource(draw, c.chain, c.list, instance, c.access, &buffer->tracker));
        // Taken after the entry was added, so the difference below is what the recording itself
        // retained.
        const uint32_t before = __atomic_load_n(&instance->refcount, __ATOMIC_ACQUIRE);
        ASSERT_TRUE(gles_draw_record_resources(a_, draw, batch, c.compute ? 1 : 0));
        EXPECT_EQ(__atomic_load_n(&instance->refcount, __ATOMIC_ACQUIRE), before + (c.retained ? 1u : 0u));
        if (c.list == GLES_DRAW_LIST_WRITE) {
            // A render batch's first chain signals event1; its second chain and compute batches
            // signal the batch's event.
            cmar_event *event = !c.compute && c.chain == 0 ? batch->event1 : batch->event;
            EXPECT_TRUE(gles_tracker_has_dependency_on(&buffer->tracker, event));
        }
        // The batch lets its references go when it is done.
        ASSERT_EQ(c.compute ? gles_frame_submit_compute_batch(a_) : gles_fb_flush(a_->fb.draw, 1, 0), 0u);
        // Submitting alone doesn't finish the work. After the wait the count must be back at its
        // earlier value, or the batch would keep the instance for good.
        ASSERT_EQ(gles_frame_finish(a_), 0u);
        EXPECT_EQ(__atomic_load_n(&instance->refcount, __ATOMIC_ACQUIRE), before);
    }
}

// A distinct use of `n` taken as a list entry's instance; never read.
cobj_instance *FakeInstance(uint32_t n)
{
    // n + 1 keeps entry 0 from being null, and the factor 64 gives distinct aligned addresses: 64,
    // 128, 192. They point to nothing, so entries made with them must not reach a call that
    // records resources.
    return reinterpret_cast<cobj_instance *>(uintptr_t(n + 1) * 64);
}

// The lists stop at their capacities: a new entry is refused and the list
// is left as it was, a repeat of the last entry is still dropped as such.
TEST_F(GlesDispatchTest, FullResourceListsRefuseNewEntriesAndKeepTheirContents)
{
    gles_draw_call_state *draw = Draw();
    ASSERT_NE(draw, nullptr);
    const struct {
        uint32_t list;
        uint32_t capacity;
        const uint32_t *count;
        const gles_draw_resource_entry *entries;
    } cases[] = {
        {GLES_DRAW_LIST_READ, GLES_DRAW_READ_CAPACITY, &draw->read_count, draw->reads},
        {GLES_DRAW_LIST_WRITE, GLES_DRAW_WRITE_CAPACITY, &draw->write_count, draw->writes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        // Each instance differs from the one before, so none is dropped as a repeat and the list
        // ends exactly full.
        for (uint32_t i = 0; i < c.capacity; i++)
            ASSERT_TRUE(gles_draw_add_resource(draw, 0, c.list, FakeInstance(i), GLES_DRAW_ACCESS_BUFFER, nullptr));
        // Three tries on a full list: a new instance fails, the last instance under the other
        // chain counts as new and fails, and an exact repeat of the last entry succeeds because it
        // needs no room.
        EXPECT_FALSE(
            gles_draw_add_resource(draw, 0, c.list, FakeInstance(c.capacity), GLES_DRAW_ACCESS_BUFFER, nullptr));
        EXPECT_FALSE(
            gles_draw_add_resource(draw, 1, c.list, FakeInstance(c.capacity - 1), GLES_DRAW_ACCESS_BUFFER, nullptr))
            << "the other job chain is another use";
        EXPECT_TRUE(
            gles_draw_add_resource(draw, 0, c.list, FakeInstance(c.capacity - 1), GLES_DRAW_ACCESS_BUFFER, nullptr))
            << "a repeat";
        EXPECT_EQ(*c.count, c.capacity);
        EXPECT_EQ(c.entries[c.capacity - 1].instance, FakeInstance(c.capacity - 1));
    }
    EXPECT_TRUE(gles_draw_add_resource(draw, 0, 2, FakeInstance(0), GLES_DRAW_ACCESS_BUFFER, nullptr))
        << "no such list: nothing added";
    int object = 0;
    // The callbacks do nothing, so an int on the stack can stand as the retained object. Unlike
    // resources, the same object is taken again each time, which is how one address fills the
    // list.
    auto none = [](void *) {};
    for (uint32_t i = 0; i < GLES_DRAW_RETAIN_CAPACITY; i++)
        ASSERT_TRUE(gles_draw_retain_object(draw, &object, none, none));
    EXPECT_FALSE(gles_draw_retain_object(draw, &object, none, none));
    EXPECT_EQ(draw->retained_count, GLES_DRAW_RETAIN_CAPACITY);
    // The next draw or dispatch starts from empty lists.
    gles_draw_call_reset(draw);
    EXPECT_EQ(draw->read_count + draw->write_count + draw->retained_count, 0u);
}

TEST_F(GlesDispatchTest, ABatchUsingAnotherOpenBatchsWorkSubmitsThatOneFirst)
{
    gles_buffer *buffer = Buffer(GL_ARRAY_BUFFER, GLES_BUFFER_TARGET_ARRAY, 64);
    // The compute batch writes what a draw then reads.
    ASSERT_TRUE(gles_frame_ensure_compute_batch(a_));
    gles_cmd_batch *compute = fs()->compute_batch;
    // The write is entered on the tracker without recording a dispatch. It is enough to make the
    // buffer look like the open compute batch's output.
    ASSERT_EQ(gles_frame_add_write_dependency(a_, &buffer->tracker, compute->deps[0], compute->event, compute), 0u);
    gles_cmd_batch *render = BeginFrame();
    gles_draw_call_state *draw = Draw();
    ASSERT_TRUE(gles_buffer_use_for_read(buffer, draw, 0, GLES_DRAW_LIST_READ));
    ASSERT_TRUE(gles_draw_record_resources(a_, draw, render, 0));
    // Waiting for a batch that is still open would wait for work not yet handed over, so recording
    // the read submits the compute batch and leaves the render batch open.
    EXPECT_EQ(fs()->compute_batch, nullptr) << "the compute batch went first";
    EXPECT_EQ(gles_fb_get_render_batch(a_->fb.draw), render);

    // And the other way: a dispatch reading what the open frame writes.
    ASSERT_EQ(gles_frame_add_write_dependency(a_, &buffer->tracker, render->deps[0], render->event1, render), 0u);
    ASSERT_TRUE(gles_frame_ensure_compute_batch(a_));
    draw = Draw();
    ASSERT_TRUE(gles_buffer_use_for_read(buffer, draw, 0, GLES_DRAW_LIST_READ));
    ASSERT_TRUE(gles_draw_record_resources(a_, draw, fs()->compute_batch, 1));
    EXPECT_EQ(gles_fb_get_render_batch(a_->fb.draw), nullptr) << "the frame went first";
    EXPECT_NE(fs()->compute_batch, nullptr);
    EXPECT_EQ(take_error(a_), kNoError);
}

TEST_F(GlesDispatchTest, IndirectDrawsAndEstimatedBytesAreCountedOnTheRenderBatch)
{
    // The estimate is the vertex count rounded up to a multiple of 4, times the vertex size, times
    // the instances, rounded up to 64 bytes. For 5 vertices of 40 bytes and 3 instances that is 8
    // x 40 x 3 = 960, already 15 x 64. Without a program the size is 0 and so is the estimate.
    // Only indirect draws raise the draw count.
    const struct {
        uint32_t vertex_size; // of the current program, 0 for none
        int32_t count;
        int32_t instances;
        uint8_t indirect;
        uint64_t bytes;
        uint32_t draws;
    } cases[] = {
        {0, 300, 2, 0, 0, 0},           {0, 3, 2, 1, 0, 1},
        {16, 3, 2, 0, 128, 0},          // 4 vertices x 16 bytes x 2, a multiple of 64
        {40, 1, 1, 0, 192, 0},          // 4 x 40 = 160, rounded up
        {40, 5, 3, 1, 960, 1},          // 8 x 40 x 3
        {16, 0x10000, 0x1000, 0, 0, 0}, // 2^32 wraps
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertex_size << " " << c.count << " " << c.instances);
        if (c.vertex_size != 0)
            UseVertexSize(c.vertex_size);
        else
            gles_program_use(a_, 0);
        ASSERT_EQ(gles_draw_vertex_output_size(a_), c.vertex_size);
        gles_cmd_batch *batch = BeginFrame();
        ASSERT_NE(batch, nullptr);
        // The rows share one batch, so each compares how far the totals moved and not the totals.
        const uint64_t bytes = batch->estimated_size;
        const uint32_t draws = batch->draw_count;
        gles_draw_call_state *draw = Draw();
        ASSERT_TRUE(gles_draw_account_batch(a_, draw, c.count, c.instances, c.indirect));
        EXPECT_EQ(batch->estimated_size - bytes, c.bytes);
        EXPECT_EQ(batch->draw_count - draws, c.draws);
        EXPECT_EQ(draw->account_pending, 0u);
        // Accounting on the open batch left nothing pending, so this call must not add the draw a
        // second time.
        gles_draw_account_pending(a_, draw);
        EXPECT_EQ(batch->draw_count - draws, c.draws) << "counted once";
    }
    // A compute program draws no vertices.
    UseCompute();
    EXPECT_EQ(gles_draw_vertex_output_size(a_), 0u);
}

TEST_F(GlesDispatchTest, AFullRenderBatchIsFlushedAndTheDrawCountsOnTheNextOne)
{
    // The limits are 2000 indirect draws and 0x16C51EB7 bytes. A total of 1999 + 1 draws flushes
    // at once. Bytes have to pass their limit: 64 below it plus this draw's 64 lands exactly on it
    // and stays, 63 below it is one byte over and flushes.
    const struct {
        uint32_t draws;
        uint64_t bytes;
        uint8_t indirect;
        bool flushed;
    } cases[] = {
        {1998, 0, 1, false},
        {1999, 0, 1, true},  // the 2000th indirect draw
        {1999, 0, 0, false}, // ordinary draws do not count
        {0, 0x16C51EB7 - 64, 0, false},
        {0, 0x16C51EB7 - 63, 0, true},
    };
    // One vertex of the program's 16 bytes is estimated at 64.
    UseVertexSize(16);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.draws << " " << c.bytes << " " << int(c.indirect));
        gles_cmd_batch *batch = BeginFrame();
        ASSERT_NE(batch, nullptr);
        // Puts the batch just below a limit without recording thousands of draws.
        batch->draw_count = c.draws;
        batch->estimated_size = c.bytes;
        gles_draw_call_state *draw = Draw();
        ASSERT_TRUE(gles_draw_account_batch(a_, draw, 1, 1, c.indirect));
        EXPECT_EQ(gles_fb_get_render_batch(a_->fb.draw) == nullptr, c.flushed);
        // The draw's share can't go to the batch that was just flushed, so it stays pending until
        // the next batch is open.
        EXPECT_EQ(draw->account_pending != 0, c.flushed);
        if (!c.flushed) {
            ASSERT_EQ(gles_fb_flush(a_->fb.draw, 1, 0), 0u);
            continue;
        }
        gles_cmd_batch *next = BeginFrame();
        ASSERT_NE(next, nullptr);
        gles_draw_account_pending(a_, draw);
        // The new batch starts from zero and carries only the draw that caused the flush: 64
        // bytes, and one draw if it was indirect.
        EXPECT_EQ(next->draw_count, c.indirect != 0 ? 1u : 0u);
        EXPECT_EQ(next->estimated_size, 64u);
        EXPECT_EQ(draw->account_pending, 0u);
        ASSERT_EQ(gles_fb_flush(a_->fb.draw, 1, 0), 0u);
    }
}

TEST_F(GlesDispatchTest, AFailedFlushEndsTheDraw)
{
    gles_cmd_batch *batch = BeginFrame();
    ASSERT_NE(batch, nullptr);
    // One indirect draw short of the limit, so the accounting has to flush, and the recorder makes
    // that flush fail.
    batch->draw_count = 1999;
    GlesStepRecorder::get().failing.insert("gles_fb_flush");
    GlesStepRecorder::get().status = 2;
    EXPECT_FALSE(gles_draw_account_batch(a_, Draw(), 3, 1, 1));
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
}

TEST_F(GlesDispatchTest, AChangedTopologyMarksThePrimitiveState)
{
    gles_primitive_block *block = &gles_state_get_blocks(a_)->primitive_block;
    // Points the block at a local mask, so only the bits set by the calls below are seen. The old
    // pointer is put back at the end because the local one dies with the test.
    uint16_t *saved = block->header.change_mask;
    uint16_t mask = 0;
    block->header.change_mask = &mask;
    // Only a change marks the state: the second call with the same value has to leave the mask at
    // zero.
    gles_draw_set_topology(a_, 5);
    EXPECT_EQ(block->topology, 5u);
    EXPECT_EQ(mask & GLES_STATE_CHANGE_PRIMITIVE, GLES_STATE_CHANGE_PRIMITIVE);
    mask = 0;
    gles_draw_set_topology(a_, 5);
    EXPECT_EQ(mask, 0u) << "unchanged";
    block->header.change_mask = saved;
}

// The whole draw on a default framebuffer over a colour surface: the
// draw's frame is opened, its resources recorded, its topology stored and
// the recording reached.
class GlesDrawRecordTest : public GlesDispatchTest {
  protected:
    void SetUp() override
    {
        GlesDispatchTest::SetUp();
        cobj_format format = cobj_gpu_format_make_format(26, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
        colour_ = cobj_image_surface_create(device_, 0xF, 16, 16, 1, format, COBJ_USAGE_TEXEL);
        ASSERT_NE(colour_, nullptr);
        cdeps_tracker_init(&tracker_, device_);
        buffers_ = gles_surface_buffers_create(device_);
        ASSERT_NE(buffers_, nullptr);
        eglp_surface_buffers_desc desc = {};
        // Gives the colour slot the image together with its tracker, so the frame's work on the
        // surface is tracked through tracker_.
        desc.slots[GLES_SURFACE_SLOT_COLOUR] = {1, &colour_->base, &tracker_, 0, 0, nullptr, nullptr, nullptr};
        ASSERT_EQ(gles_surface_buffers_set(buffers_, &desc), 0u);
        // The same buffers serve as draw and read surface.
        ASSERT_EQ(gles_context_bind_egl_surfaces(a_, buffers_, nullptr, 0, buffers_, nullptr, 0), 0u);
        gles_fb_set_binding(a_, 0, a_->fb.default_draw);
    }

    // The contexts go before the surfaces they hold.
    void TearDown() override
    {
        if (a_ != nullptr) {
            (void)gles_context_unbind_egl_surfaces(a_);
            // Both pointers are cleared after the contexts are destroyed, so that the base
            // TearDown doesn't destroy them again.
            gles_context_destroy(b_);
            b_ = nullptr;
            gles_context_destroy(a_);
            a_ = nullptr;
        }
        if (buffers_ != nullptr)
            gles_surface_buffers_destroy(device_, buffers_);
        cdeps_tracker_term(&tracker_);
        if (colour_ != nullptr)
            cobj_template_release(&colour_->base);
        GlesDispatchTest::TearDown();
    }

    cobj_image_surface_template *colour_ = nullptr;
    cdeps_tracker tracker_ = {};
    gles_surface_buffers *buffers_ = nullptr;
};

TEST_F(GlesDrawRecordTest, ADrawRecordsIntoTheFrameItsVertexSetUpOpens)
{
    GLuint program = Linked(a_);
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    gles_program_use(a_, program);
    gles_draw_arrays(a_, GL_TRIANGLE_STRIP, 0, 3);
    EXPECT_EQ(take_error(a_), kNoError);
    ASSERT_EQ(seams_.draws.size(), 1u);
    // Drawn from the seams: the call went the whole way through the vertex set-up to the draw
    // command.
    EXPECT_EQ(seams_.draws[0].count, 3u);
    EXPECT_NE(a_->draw_state->program_prepared, 0u);
    EXPECT_NE(gles_fb_get_render_batch(a_->fb.draw), nullptr);
    uint32_t primitive = 0, topology = 0;
    // The expected topology comes from the mapping the draw uses, not from a number written here.
    ASSERT_TRUE(gles_draw_mode_codes(GL_TRIANGLE_STRIP, &primitive, &topology));
    EXPECT_EQ(gles_state_get_blocks(a_)->primitive_block.topology, topology);

    // A dispatch in between leaves the next draw its own stages.
    UseCompute();
    gles_dispatch_compute(a_, 1, 1, 1);
    EXPECT_EQ(seams_.dispatches.size(), 1u);
    // The graphics program is made current again after the dispatch, which had left
    // program_prepared at 0, so this draw gathers its stages anew.
    gles_program_use(a_, program);
    gles_draw_arrays(a_, GL_TRIANGLE_STRIP, 0, 3);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(seams_.draws.size(), 2u);
}

TEST_F(GlesDrawRecordTest, ADrawWithALinkedProgramRecordsTheBackEndsDrawCommand)
{
    GLuint program = Linked(a_);
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    gles_program_use(a_, program);
    // The back end's own calls, not the seams'.
    glesp_record_seams_reset();
    gles_draw_arrays(a_, GL_TRIANGLES, 0, 3);
    ASSERT_EQ(take_error(a_), kNoError);
    gfx_command_buffer *commands = &a_->fb.draw->render_stream->commands;
    EXPECT_EQ(commands->pipelines.graphics, &a_->draw_state->graphics_pipeline.bound);
    EXPECT_EQ(commands->draw.state.view_vertices[0], 3u) << "the draw's vertices went to the pass";
    gles_draw_arrays(a_, GL_TRIANGLES, 0, 6);
    ASSERT_EQ(take_error(a_), kNoError);
    // The pass sums the vertices of its draws: 3 + 6 = 9.
    EXPECT_EQ(commands->draw.state.view_vertices[0], 9u);
}

// The viewport and the scissor box the context holds are what the back
// end's draws take, again after each change and with the test switched off.
TEST_F(GlesDrawRecordTest, DrawsTakeTheViewportAndTheScissorBoxOfTheContext)
{
    GLuint program = Linked(a_);
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    gles_program_use(a_, program);
    glesp_record_seams_reset();
    gfx_command_buffer *commands = &a_->fb.draw->render_stream->commands;
    // Boxes are x, y, width, height. The box at -10 with a width of 50 ends at 40, so cut at zero
    // it is 40 wide. It is not cut to the viewport or to the 16 x 16 surface: {3, 4, 20, 10}
    // passes unchanged. With the test off the box the context still holds is ignored for the
    // widest one.
    const struct {
        const char *name;
        bool test;
        int32_t scissor[4];
        int32_t viewport[4];
        int32_t want[4]; // the box the draw takes
    } steps[] = {
        {"scissored", true, {3, 4, 20, 10}, {1, 2, 30, 40}, {3, 4, 20, 10}},
        {"moved box", true, {5, 6, 7, 8}, {1, 2, 30, 40}, {5, 6, 7, 8}},
        {"moved viewport", true, {5, 6, 7, 8}, {0, 0, 16, 16}, {5, 6, 7, 8}},
        {"partly left of the surface", true, {-10, -10, 50, 50}, {0, 0, 16, 16}, {0, 0, 40, 40}},
        {"test off", false, {5, 6, 7, 8}, {0, 0, 16, 16}, {0, 0, 16383, 16383}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        (step.test ? gles2_enable : gles2_disable)(a_, GL_SCISSOR_TEST);
        gles_scissor(a_, step.scissor[0], step.scissor[1], step.scissor[2], step.scissor[3]);
        gles_viewport(a_, step.viewport[0], step.viewport[1], step.viewport[2], step.viewport[3]);
        // Each step draws again, because the back end takes over the values with a draw and not
        // with the state call.
        gles_draw_arrays(a_, GL_TRIANGLES, 0, 3);
        ASSERT_EQ(take_error(a_), kNoError);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(commands->draw.state.scissor[i], step.want[i]) << "word " << i;
        const gfx_draw_viewport &v = commands->draw_state.viewport;
        EXPECT_EQ(v.x, float(step.viewport[0]));
        EXPECT_EQ(v.y, float(step.viewport[1]));
        EXPECT_EQ(v.width, float(step.viewport[2]));
        EXPECT_EQ(v.height, float(step.viewport[3]));
    }
}

// Draws of programs with tessellation or geometry stages reach the back
// end, which records their compute passes ahead of the draw's tiler job.
TEST_F(GlesDrawRecordTest, TessellationAndGeometryDrawsRecordTheirComputePasses)
{
    static const char kVertex[] = "#version 320 es\n//! in vec4 position\n";
    static const char kControl[] = "#version 320 es\n//! stage tess_control\n";
    static const char kEvaluation[] = "#version 320 es\n//! stage tess_evaluation\n";
    static const char kGeometry[] = "#version 320 es\n//! stage geometry\n";
    static const char kFragment[] = "#version 320 es\n//! out vec4 colour\n";
    // One row for each kind of extra stage. The tag of the first job tells which stage's pass was
    // recorded: the stage tag base plus the stage kind.
    struct Case {
        const char *name;
        std::vector<std::pair<GLenum, const char *>> shaders;
        GLenum mode;
        uint32_t first_tag; // of the passes' first job
    };
    const Case cases[] = {
        {"tessellation",
         {{GL_VERTEX_SHADER, kVertex},
          {GL_TESS_CONTROL_SHADER, kControl},
          {GL_TESS_EVALUATION_SHADER, kEvaluation},
          {GL_FRAGMENT_SHADER, kFragment}},
         GL_PATCHES,
         GFX_TAG_STAGE + GFX_STAGE_KIND_TESS_CONTROL},
        {"geometry",
         {{GL_VERTEX_SHADER, kVertex}, {GL_GEOMETRY_SHADER, kGeometry}, {GL_FRAGMENT_SHADER, kFragment}},
         GL_POINTS, // the stand-in compiler's geometry stage takes points
         GFX_TAG_STAGE + GFX_STAGE_KIND_GEOMETRY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GLuint program = Program(a_, c.shaders);
        ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
        gles_program_use(a_, program);
        glesp_record_seams_reset();
        // Four vertices with a patch size of 4 are one patch. The geometry row draws points, for
        // which the patch size has no meaning.
        gles_patch_parameteri(a_, GL_PATCH_VERTICES, 4);
        gles_draw_arrays(a_, c.mode, 0, 4);
        ASSERT_EQ(take_error(a_), kNoError) << "the back end records the draw";
        gfx_command_buffer *commands = &a_->fb.draw->render_stream->commands;
        const gfx_pass_context &passes = commands->draw.passes;
        // Checked before jobs[0] is read, since a draw without these stages has no such jobs.
        ASSERT_NE(passes.job_count, 0u);
        EXPECT_EQ(passes.jobs[0].tag, c.first_tag);
        EXPECT_EQ(commands->overruns, 0u);
        if (passes.tess_record != nullptr) {
            const auto *tess = reinterpret_cast<const tess_description *>(passes.tess_record);
            EXPECT_EQ(tess->input_points_per_patch, 4u) << "the context's patch size";
        }
        // The tessellation record exists for the patches draw and must be absent for the geometry
        // draw.
        EXPECT_EQ(passes.tess_record != nullptr, c.mode == GL_PATCHES);
        // GL only marks a current program for deletion, so it is taken out of use first.
        gles_program_use(a_, 0);
        gles_program_delete(a_, program);
    }
}

// A draw while transform feedback captures the linked program's varyings
// records the capture pass: its prepare and plain capture jobs come first,
// with the captured outputs' descriptors and the buffer's stride from the
// link.
TEST_F(GlesDrawRecordTest, ACapturingDrawRecordsTheCapturePassFromTheLinkedVaryings)
{
    static const char kVertex[] = "#version 310 es\n//! in vec4 position\n//! out vec3 v\n";
    static const char kFragment[] = "#version 310 es\n//! out vec4 colour\n";
    GLuint program = CapturingProgram(a_, kVertex, kFragment, {"v"});
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    gles_program_use(a_, program);
    GLuint buffer = 0;
    gles_gen_buffers(a_, 1, &buffer);
    // Binding to index 0 also sets the general transform feedback binding, which is the one
    // gles_buffer_data fills next.
    gles_bind_buffer_base(a_, GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
    // Seven vertices of 12 bytes.
    gles_buffer_data(a_, GL_TRANSFORM_FEEDBACK_BUFFER, 7 * 12, nullptr, GL_STATIC_DRAW);
    gles_begin_transform_feedback(a_, GL_POINTS);
    ASSERT_EQ(take_error(a_), kNoError);
    glesp_record_seams_reset();
    gles_draw_arrays(a_, GL_POINTS, 0, 4);
    ASSERT_EQ(take_error(a_), kNoError) << "the back end records the draw";

    gfx_command_buffer *commands = &a_->fb.draw->render_stream->commands;
    const gfx_pass_context &passes = commands->draw.passes;
    // One job prepares the capture and one copies. Points without indices need no reordering,
    // hence the plain kind.
    ASSERT_EQ(passes.job_count, 2u);
    EXPECT_EQ(passes.jobs[0].tag, uint32_t(GFX_TAG_CAPTURE_SETUP));
    EXPECT_EQ(passes.jobs[1].tag, uint32_t(GFX_TAG_CAPTURE_PLAIN)) << "points without indices copy in order";
    EXPECT_EQ(commands->overruns, 0u);
    ASSERT_NE(passes.capture_record, nullptr);
    const auto *desc = reinterpret_cast<const xfb_description *>(passes.capture_record);
    EXPECT_EQ(desc->buffer_strides[0], 12u) << "one vec3 a vertex";
    EXPECT_EQ(desc->buffer_strides[1], 0u);
    // The limit comes from the buffer and not from the draw: 84 bytes / 12 = 7 points, although 4
    // are drawn.
    EXPECT_EQ(passes.primitive_limit, 7u) << "seven strides hold seven points";

    // The captured output's descriptor sits at its varying's index: buffer
    // 0, offset 0, three components; the vertex stage's other outputs are
    // not captured.
    const auto *state = static_cast<const gfx_program_state *>(a_->draw_state->program);
    ASSERT_NE(state, nullptr);
    const gfx_program_variant &variant = state->variants[0];
    ASSERT_NE(variant.capture_output_count, 0u);
    uint32_t captured = 0;
    for (uint32_t o = 0; o < variant.capture_output_count; o++) {
        // A descriptor word holds the buffer index in its low 9 bits, the 22-bit format from bit
        // 10 and the offset in the upper 32 bits. Outputs that are not captured carry the
        // unused-attribute format and are skipped.
        const uint64_t word = variant.capture_outputs[o];
        if ((word >> 10 & 0x3FFFFFu) == cobj_hw_format_unused_attribute())
            continue;
        captured++;
        EXPECT_EQ(word & 0x1FFu, 0u) << o;
        EXPECT_EQ(word >> 32, 0u) << o;
        EXPECT_EQ(word >> 10 & 0x3FFFFFu, cobj_hw_format_for_component_count(3)) << o;
    }
    // Without this count the loop would also pass if each output were marked unused.
    EXPECT_EQ(captured, 1u);
    // GL refuses to change the program while transform feedback is active, so it ends before the
    // program is put away.
    gles_end_transform_feedback(a_);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_program_use(a_, 0);
    gles_program_delete(a_, program);
}

// A draw whose reads do not fit its list ends with GL_OUT_OF_MEMORY
// before anything of it is recorded: the batch gains nothing, no buffer is
// bound, and the index buffer its vertex set-up had moved to is bound by
// the next draw rather than taken as bound.
TEST_F(GlesDrawRecordTest, AReadListOverflowEndsTheDrawWithNothingOfItRecorded)
{
    UseVertexSize(16);
    GLuint names[2] = {};
    gles_gen_buffers(a_, 2, names);
    gles_bind_buffer(a_, GL_ARRAY_BUFFER, names[0]);
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 256, nullptr, GL_STATIC_DRAW);
    gles_vertex_attrib_pointer(a_, 0, 4, GL_FLOAT, 0, 0, 16, nullptr);
    gles_enable_vertex_attrib_array(a_, 0);
    const uint16_t indices[8] = {0, 1, 2, 2, 1, 3, 3, 0};
    gles_bind_buffer(a_, GL_ELEMENT_ARRAY_BUFFER, names[1]);
    gles_buffer_data(a_, GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    // Mask 1 marks attribute location 0 as read by the program; without it the vertex buffer would
    // not become one of the draw's reads.
    gles_vertex_set_program_inputs(a_, 1, 0, 0, 0);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_buffer *element = gles_vertex_array_get_bound(a_)->element_buffer;
    ASSERT_NE(element, nullptr);
    const uint64_t address = gles_buffer_get_gpu_address(element);
    gles_draw_elements(a_, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
    ASSERT_EQ(take_error(a_), kNoError);
    ASSERT_EQ(seams_.draws.size(), 1u);
    // A reference into the command buffer, so it shows later changes by itself. The bound address
    // is stored aligned with the remainder beside it, and the sum is where the indices start.
    const gfx_index_binding &bound = a_->fb.draw->render_stream->commands.draw_state.index_buffer;
    EXPECT_EQ(bound.address + bound.misalignment, address);
    gles_cmd_batch *batch = gles_fb_get_render_batch(a_->fb.draw);
    ASSERT_NE(batch, nullptr);
    // The count before the failing set-up, to show afterwards that the batch gained nothing.
    const uint32_t resources = batch->resources.count;

    // The next draw's set-up, 6 bytes into the indices, finds its read
    // list full once its index buffer is read (a repeat of the last entry).
    gles_draw_call_state *draw = Draw();
    // Takes all places but one with distinct entries of the second chain; the index buffer then
    // gets the last place. In the set-up its read is a repeat and passes, and the next read, the
    // vertex buffer's, finds no room.
    for (uint32_t i = 0; i + 1 < GLES_DRAW_READ_CAPACITY; i++)
        ASSERT_TRUE(
            gles_draw_add_resource(draw, 1, GLES_DRAW_LIST_READ, FakeInstance(i), GLES_DRAW_ACCESS_BUFFER, nullptr));
    ASSERT_TRUE(gles_buffer_use_for_read(element, draw, 0, GLES_DRAW_LIST_READ));
    uint8_t range_known = 0;
    // Called directly because a draw call would empty the lists first. The 6 is the byte offset of
    // the fourth 16-bit index.
    EXPECT_FALSE(gles_draw_prepare_vertices(a_, draw, GLES_INDEX_U16, 6, 3, 1, 0, &range_known, 0, 0, 0, 0));
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    EXPECT_EQ(draw->read_count, GLES_DRAW_READ_CAPACITY);
    EXPECT_EQ(gles_fb_get_render_batch(a_->fb.draw), batch);
    EXPECT_EQ(batch->resources.count, resources);
    EXPECT_EQ(bound.address + bound.misalignment, address) << "nothing bound";

    // The draw itself starts from empty lists and binds its index buffer.
    gles_draw_elements(a_, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, reinterpret_cast<const void *>(6));
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(seams_.draws.size(), 2u);
    EXPECT_EQ(bound.address + bound.misalignment, address + 6);
}

// A pipeline's draws are estimated from its graphics programs, also after
// one of its dispatches made the compute program the frame's current one.
TEST_F(GlesDrawRecordTest, APipelinesDrawsCountItsGraphicsProgramsVertexMemory)
{
    // The trailing 1 makes each program separable, which a pipeline's stages need. The vertex
    // program's outputs give 16 + 16 + 8 = 40 bytes.
    GLuint vertex = Program(a_, {{GL_VERTEX_SHADER, "#version 310 es\n//! out vec4 a @0\n//! out vec2 b @1\n"}}, 1);
    GLuint fragment = Program(
        a_, {{GL_FRAGMENT_SHADER, "#version 310 es\n//! in vec4 a @0\n//! in vec2 b @1\n//! out vec4 colour\n"}}, 1);
    GLuint compute = Program(a_, {{GL_COMPUTE_SHADER, kCompute}}, 1);
    for (GLuint p : {vertex, fragment, compute})
        ASSERT_EQ(ProgramInt(a_, p, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, p);
    GLuint pipeline = 0;
    gles_pipeline_gen(a_, 1, &pipeline);
    gles_pipeline_use_program_stages(a_, pipeline, GL_VERTEX_SHADER_BIT, vertex);
    gles_pipeline_use_program_stages(a_, pipeline, GL_FRAGMENT_SHADER_BIT, fragment);
    gles_pipeline_use_program_stages(a_, pipeline, GL_COMPUTE_SHADER_BIT, compute);
    gles_pipeline_bind(a_, pipeline);
    gles_draw_arrays(a_, GL_TRIANGLES, 0, 3);
    ASSERT_EQ(take_error(a_), kNoError);
    ASSERT_EQ(seams_.draws.size(), 1u);
    EXPECT_EQ(gles_draw_vertex_output_size(a_), 40u);
    // The dispatch goes through the same pipeline and must not change what its draws are estimated
    // from.
    gles_dispatch_compute(a_, 1, 1, 1);
    ASSERT_EQ(take_error(a_), kNoError);
    ASSERT_EQ(seams_.dispatches.size(), 1u);
    EXPECT_EQ(gles_draw_vertex_output_size(a_), 40u);
    gles_cmd_batch *batch = gles_fb_get_render_batch(a_->fb.draw);
    ASSERT_NE(batch, nullptr);
    const uint64_t before = batch->estimated_size;
    gles_draw_arrays(a_, GL_TRIANGLES, 0, 3);
    ASSERT_EQ(take_error(a_), kNoError);
    // Three vertices count as four: 4 x 40 = 160, and 192 is the next multiple of 64.
    EXPECT_EQ(batch->estimated_size - before, 192u) << "4 x 40, rounded up to 64";
}

TEST_F(GlesDrawRecordTest, ADrawCountsItsProgramsVertexMemoryOnTheBatch)
{
    UseVertexSize(40);
    gles_draw_arrays(a_, GL_TRIANGLES, 0, 3); // opens the frame
    ASSERT_EQ(take_error(a_), kNoError);
    gles_cmd_batch *batch = gles_fb_get_render_batch(a_->fb.draw);
    ASSERT_NE(batch, nullptr);
    const uint64_t before = batch->estimated_size;
    gles_draw_arrays_instanced(a_, GL_TRIANGLES, 0, 6, 2);
    ASSERT_EQ(take_error(a_), kNoError);
    ASSERT_EQ(seams_.draws.size(), 2u);
    EXPECT_EQ(gles_fb_get_render_batch(a_->fb.draw), batch);
    // Six vertices count as eight. 640 is a multiple of 64 already, so nothing is added.
    EXPECT_EQ(batch->estimated_size - before, 8u * 40u * 2u);
}

} // namespace

// What a draw records after its resources, over the recording seams:
// the pipeline, the constants of the stages whose uniforms moved, the
// resource tables whose bindings moved, and the draw command.
class GlesDrawCommandTest : public GlesDrawRecordTest {
  protected:
    void SetUp() override
    {
        GlesDrawRecordTest::SetUp();
        // An ASSERT in the base SetUp returns only from that function, so without this check the
        // set-up would go on with members that were never filled.
        if (HasFatalFailure())
            return;
        program_ = Program(a_, {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
        ASSERT_EQ(ProgramInt(a_, program_, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program_);
        gles_program_use(a_, program_);
        ASSERT_EQ(take_error(a_), kNoError);
        for (gfx_descriptor_binding &b : bindings_) {
            b.kind = GFX_DESC_UNIFORM_BUFFER;
            b.count = 1;
        }
        // The layout describes two uniform-buffer bindings of one descriptor each. It points into
        // bindings_, so both live as members for the whole test.
        gfx_descriptor_set_layout_init(&layout_, bindings_, 2, true, 0);
        // Runs after the link and before the first draw, so the first table is already built with
        // the layout given here.
        AdoptResult();
    }

    // The compiler's stand-in binds no resources: the uniform block of the
    // current link result is given the use a compiled fragment stage's link
    // gives it (GPU stage 4, binding 1), and that stage a table of two
    // uniform-buffer bindings.
    void AdoptResult()
    {
        // Takes the layout off the program state adopted earlier, before another one is taken.
        // That state must still be alive: in the relink test the open batch holds the old
        // executable.
        RestoreLayout();
        result_ = a_->program_state->current_result;
        ASSERT_NE(result_, nullptr);
        gles_resource_binding_table *t = result_->bindings;
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->counts[GLES_BINDING_UNIFORM_BLOCKS], 1u);
        gles_resource_binding &light = t->entries[GLES_BINDING_UNIFORM_BLOCKS][0];
        light.use_count = 1;
        // One use: fragment stage, binding 1. Stage mask 3 is the one for uniform blocks, and the
        // stage's bit there is what makes a moved block rebuild that stage's table.
        light.uses[0] = {kFragmentStage, 1, 0, 0};
        t->stage_masks[3] |= 1u << kFragmentStage;
        program_state_ = static_cast<gfx_program_state *>(cpom_program_get_gpu_state(result_->executable));
        ASSERT_NE(program_state_, nullptr);
        saved_layout_ = program_state_->set_layouts[kFragmentStage];
        program_state_->set_layouts[kFragmentStage] = &layout_;
    }

    // Puts the program's own layout back. Clearing program_state_ makes a second call do nothing,
    // so both AdoptResult and TearDown can call it.
    void RestoreLayout()
    {
        if (program_state_ != nullptr)
            program_state_->set_layouts[kFragmentStage] = saved_layout_;
        program_state_ = nullptr;
    }

    void TearDown() override
    {
        // layout_ is a member of this fixture, so the program state must stop pointing at it
        // before the base destroys the contexts.
        RestoreLayout();
        GlesDrawRecordTest::TearDown();
    }

    void DrawOnce()
    {
        gles_draw_arrays(a_, GL_TRIANGLES, 0, 3);
        EXPECT_EQ(take_error(a_), kNoError);
    }
    GLint Location(const char *name) { return gles_program_get_uniform_location(a_, program_, name); }
    // The set indices bound so far.
    std::vector<uint32_t> SetIndices() const
    {
        // Collects the sets in bind order since the last seams_.clear(), failed binds included.
        std::vector<uint32_t> sets;
        for (const auto &s : seams_.sets)
            sets.push_back(s.set_index);
        return sets;
    }

    // A uniform for each stage and a uniform block for the fragment stage, so that a change can be
    // traced to the one stage it belongs to.
    static constexpr const char *kVertex = "#version 310 es\n"
                                           "//! in vec4 position\n"
                                           "//! uniform vec4 scale\n";
    static constexpr const char *kFragment = "#version 310 es\n"
                                             "//! out vec4 colour\n"
                                             "//! uniform vec4 tint\n"
                                             "//! block Light vec4 direction\n";
    static const uint32_t kFragmentStage = 4;
    GLuint program_ = 0;
    gles_link_result *result_ = nullptr;
    gfx_program_state *program_state_ = nullptr;
    gfx_descriptor_binding bindings_[2] = {};
    gfx_descriptor_set_layout layout_ = {};
    gfx_descriptor_set_layout *saved_layout_ = nullptr;
};

TEST_F(GlesDrawCommandTest, TheSecondOfTwoIdenticalDrawsRecordsOnlyItsCommand)
{
    const GLuint block = gles_program_get_uniform_block_index(a_, program_, "Light");
    GLint binding = -1;
    // Asks for the block's binding point instead of assuming one, then puts the buffer there.
    gles_program_get_active_uniform_block_iv(a_, program_, block, GL_UNIFORM_BLOCK_BINDING, &binding);
    ASSERT_GE(binding, 0);
    GLuint light = 0;
    gles_gen_buffers(a_, 1, &light);
    gles_bind_buffer_base(a_, GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), light);
    const std::vector<uint8_t> bytes(64, 3);
    gles_buffer_data(a_, GL_UNIFORM_BUFFER, 64, bytes.data(), GL_STATIC_DRAW);
    ASSERT_EQ(take_error(a_), kNoError);
    DrawOnce();
    ASSERT_EQ(seams_.draws.size(), 1u);
    EXPECT_EQ(seams_.pipeline_binds.size(), 1u);
    // Hardware stage codes: vertex 0, fragment 4.
    EXPECT_EQ(seams_.pushed_stages(), (std::vector<uint32_t>{0, 4}));
    // The constants go to the stream's command buffer, in blocks that are a multiple of 16 bytes
    // long.
    for (const auto &p : seams_.pushes) {
        EXPECT_EQ(p.buffer, &stream()->commands);
        EXPECT_NE(p.size, 0u);
        EXPECT_EQ(p.size % 16, 0u);
    }
    ASSERT_EQ(SetIndices(), (std::vector<uint32_t>{kFragmentStage})) << "the uniform block's stage";
    const gfx_descriptor_set &set = seams_.sets[0].set;
    EXPECT_EQ(seams_.sets[0].bind_point, GFX_BIND_POINT_GRAPHICS);
    EXPECT_EQ(set.layout, &layout_);
    ASSERT_NE(set.memory, nullptr);
    // Descriptor 1 is the block's binding point's uniform-buffer
    // descriptor; descriptor 0 is not used.
    uint64_t words[2];
    // Two descriptors of 8 bytes. The block's use names binding 1, so its descriptor is the second
    // word and the first stays zero.
    memcpy(words, set.memory, sizeof words);
    EXPECT_EQ(words[0], 0u);
    EXPECT_NE(fs()->uniform_buffers[binding], 0u) << "the bound buffer's descriptor";
    EXPECT_EQ(words[1], fs()->uniform_buffers[binding]);

    // From here the seams show the second draw alone. Nothing changed in between, so the command
    // is all it may record.
    seams_.clear();
    DrawOnce();
    EXPECT_EQ(seams_.draws.size(), 1u);
    EXPECT_TRUE(seams_.pushes.empty()) << "no constant moved";
    EXPECT_TRUE(seams_.sets.empty()) << "no binding moved";
    EXPECT_TRUE(seams_.pipeline_binds.empty());
}

TEST_F(GlesDrawCommandTest, AChangedUniformPushesOnlyItsStageAgain)
{
    DrawOnce();
    seams_.clear();
    const GLfloat tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    gles_uniform4fv(a_, Location("tint"), 1, tint);
    ASSERT_EQ(take_error(a_), kNoError);
    DrawOnce();
    ASSERT_EQ(seams_.pushed_stages(), (std::vector<uint32_t>{4}));
    const std::vector<uint8_t> &data = seams_.pushes[0].data;
    bool found = false;
    // Where `tint` lies in the pushed block isn't fixed by the test, so it is searched for in
    // steps of 4 bytes.
    for (size_t at = 0; at + sizeof tint <= data.size() && !found; at += 4)
        found = memcmp(data.data() + at, tint, sizeof tint) == 0;
    EXPECT_TRUE(found) << "the pushed block holds the new value";
    EXPECT_TRUE(seams_.sets.empty());

    seams_.clear();
    // The other stage's uniform: only the vertex block, stage 0, is pushed now.
    gles_uniform4f(a_, Location("scale"), 2, 2, 2, 2);
    DrawOnce();
    EXPECT_EQ(seams_.pushed_stages(), (std::vector<uint32_t>{0}));
    seams_.clear();
    gles_uniform4f(a_, Location("scale"), 2, 2, 2, 2);
    DrawOnce();
    EXPECT_TRUE(seams_.pushes.empty()) << "the same value is no change";
}

TEST_F(GlesDrawCommandTest, AMovedBindingRebuildsTheTablesOfItsStagesOnly)
{
    DrawOnce();
    const std::vector<uint32_t> first = SetIndices();
    ASSERT_EQ(first, (std::vector<uint32_t>{kFragmentStage}));
    seams_.clear();
    GLuint block = gles_program_get_uniform_block_index(a_, program_, "Light");
    ASSERT_NE(block, GL_INVALID_INDEX);
    // Moving the block to binding point 3 changes which descriptor the table needs but no uniform
    // value, so the table is built again and no constants are pushed.
    gles_program_uniform_block_binding(a_, program_, block, 3);
    ASSERT_EQ(take_error(a_), kNoError);
    DrawOnce();
    EXPECT_EQ(SetIndices(), first) << "the stages that use the block";
    EXPECT_TRUE(seams_.pushes.empty());
}

TEST_F(GlesDrawCommandTest, AFailedTableBindIsBuiltAgainByTheNextDraw)
{
    DrawOnce();
    ASSERT_EQ(SetIndices(), (std::vector<uint32_t>{kFragmentStage}));
    GLuint block = gles_program_get_uniform_block_index(a_, program_, "Light");
    ASSERT_NE(block, GL_INVALID_INDEX);
    gles_program_uniform_block_binding(a_, program_, block, 3);
    ASSERT_EQ(take_error(a_), kNoError);
    // The pipeline stays bound in this batch: only the table bind fails.
    seams_.clear();
    seams_.bind_status = 2;
    gles_draw_arrays(a_, GL_TRIANGLES, 0, 3);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    EXPECT_TRUE(seams_.pipeline_binds.empty());
    // The seam notes a bind before it answers with the failure, so the tried set is visible
    // although the draw ended there.
    EXPECT_EQ(SetIndices(), (std::vector<uint32_t>{kFragmentStage})) << "the bind was tried";
    EXPECT_TRUE(seams_.draws.empty());
    seams_.bind_status = 0;
    seams_.clear();
    // The failed draw must not have stored the new binding version; otherwise this draw would take
    // the table as current and run with the old one.
    DrawOnce();
    EXPECT_EQ(SetIndices(), (std::vector<uint32_t>{kFragmentStage})) << "the failed table is bound again";
    EXPECT_EQ(seams_.draws.size(), 1u);
    seams_.clear();
    DrawOnce();
    EXPECT_TRUE(seams_.sets.empty()) << "and kept once bound";
}

TEST_F(GlesDrawCommandTest, ARelinkInTheBatchRebuildsTablesWhoseVersionsMatch)
{
    DrawOnce();
    ASSERT_EQ(SetIndices(), (std::vector<uint32_t>{kFragmentStage}));
    uint32_t counters[GLES_BINDING_KINDS];
    // Saves the versions the bound table was built from. After the relink they are written over
    // the new table's counters, which leaves the changed program as the only sign that the table
    // is out of date.
    memcpy(counters, result_->bindings->change_counters, sizeof counters);
    const void *old_executable = result_->executable;
    gles_program_link(a_, program_);
    ASSERT_EQ(ProgramInt(a_, program_, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program_);
    // The link made another result and program state, so the block use and the layout have to be
    // put in again.
    AdoptResult();
    // The open batch still holds the old executable, so the new one can't lie at its address and
    // the pointers can be compared.
    ASSERT_NE(result_->executable, old_executable);
    // The new table took the old one's place and so its versions.
    memcpy(result_->bindings->change_counters, counters, sizeof counters);
    seams_.clear();
    DrawOnce();
    EXPECT_EQ(SetIndices(), (std::vector<uint32_t>{kFragmentStage})) << "the new program's table";
    ASSERT_EQ(seams_.sets.size(), 1u);
    EXPECT_EQ(seams_.sets[0].set.layout, &layout_);
    EXPECT_EQ(seams_.draws.size(), 1u);
}

TEST_F(GlesDrawCommandTest, ANewBatchStartsFromNothing)
{
    DrawOnce();
    const size_t tables = seams_.sets.size();
    // The flush ends the batch, and with it what was recorded as bound: the next draw pushes both
    // stages and binds each table again though no state changed.
    ASSERT_EQ(gles_fb_flush(a_->fb.draw, 1, 0), 0u);
    seams_.clear();
    DrawOnce();
    EXPECT_EQ(seams_.pushed_stages(), (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(seams_.sets.size(), tables);
    EXPECT_EQ(seams_.draws.size(), 1u);
}

TEST_F(GlesDrawCommandTest, FailedPushesAndTableBindsEndTheDraw)
{
    seams_.push_status = 1;
    gles_draw_arrays(a_, GL_TRIANGLES, 0, 3);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate GPU memory"));
    EXPECT_TRUE(seams_.draws.empty());
    seams_.push_status = 0;
    DrawOnce();
    // seams_ was not cleared after the failed draw, so a stage that had been noted or kept from it
    // would make this list differ from {0, 4}.
    EXPECT_EQ(seams_.pushed_stages(), (std::vector<uint32_t>{0, 4})) << "nothing was kept of the failed push";

    // In a new batch nothing is bound yet, so the draw has to bind and meets the failing status.
    ASSERT_EQ(gles_fb_flush(a_->fb.draw, 1, 0), 0u);
    seams_.clear();
    seams_.bind_status = 2;
    gles_draw_arrays(a_, GL_TRIANGLES, 0, 3);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    EXPECT_TRUE(seams_.draws.empty());

    // The last step fails alone: binds and pushes go through and the draw command returns 3. The
    // batch is marked drawn all the same.
    seams_.bind_status = 0;
    seams_.draw_status = 3;
    gles_draw_arrays(a_, GL_TRIANGLES, 0, 3);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "execution failed"));
    EXPECT_EQ(gles_fb_get_render_batch(a_->fb.draw)->drawn, 1u);
}

TEST_F(GlesDrawCommandTest, TheCommandCarriesTheDrawsParameters)
{
    DrawOnce();
    // DrawOnce opened the frame and prepared the state; the rows below reuse it and vary only the
    // command.
    gles_draw_call_state *draw = a_->draw_state;
    // {count or address, instances, first, base vertex, indexed, indirect,
    // range known, range start, end, indirect offset}, then what the back
    // end gets: count, first, base, range flag.
    const struct {
        const char *name;
        uint64_t count_or_address;
        uint32_t instances, first;
        int32_t base_vertex;
        uint8_t indexed, indirect, range;
        uint32_t start, end;
        uint64_t offset;
        uint32_t count, first_out, base_out;
        uint8_t range_out;
    } cases[] = {
        {"arrays", 7, 2, 5, 0, 0, 0, 0, 0, 0, 0, 7, 5, 0, 0},
        {"arrays ignore a range", 4, 1, 1, 0, 0, 0, 1, 2, 3, 0, 4, 1, 0, 0},
        {"indexed with a range", 6, 1, 0, -2, 1, 0, 1, 4, 9, 0, 6, 0, static_cast<uint32_t>(-2), 1},
        {"indexed without one", 6, 3, 0, 5, 1, 0, 0, 4, 9, 0, 6, 0, 5, 0},
        {"indirect", 0x123450000ull, 0, 0, 0, 1, 1, 1, 0, 0, 40, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gles_draw_command command = {};
        // An indirect command leaves `count` at zero, which is what the back end must then
        // receive.
        if (c.indirect != 0)
            command.indirect_address = c.count_or_address;
        else
            command.count = static_cast<uint32_t>(c.count_or_address);
        command.instance_count = c.instances;
        command.first = c.first;
        command.base_vertex = c.base_vertex;
        command.indexed = c.indexed;
        command.indirect = c.indirect;
        command.indirect_offset = c.offset;
        command.draw_count = 1;
        command.range_valid = c.range;
        command.range_start = c.start;
        command.range_end = c.end;
        seams_.clear();
        ASSERT_TRUE(gles_draw_record(a_, draw, &command));
        ASSERT_EQ(seams_.draws.size(), 1u);
        const gfx_draw_params &p = seams_.draws[0];
        EXPECT_EQ(p.count, c.count);
        EXPECT_EQ(p.instance_count, c.indirect != 0 ? 0u : c.instances);
        EXPECT_EQ(p.first, c.first_out);
        EXPECT_EQ(p.base, c.base_out);
        EXPECT_EQ(p.indirect_address, c.indirect != 0 ? c.count_or_address : 0u);
        EXPECT_EQ(p.indirect_offset, c.offset);
        EXPECT_EQ(p.indexed, c.indexed);
        EXPECT_EQ(p.indirect, c.indirect);
        EXPECT_EQ(p.index_range, c.range_out);
        EXPECT_EQ(p.min_index, c.range_out != 0 ? c.start : 0u);
        EXPECT_EQ(p.max_index, c.range_out != 0 ? c.end : 0u);
    }
}

TEST_F(GlesDrawCommandTest, AReadOfEarlierWritesPutsABarrierBeforeTheDraw)
{
    DrawOnce();
    gles_draw_call_state *draw = a_->draw_state;
    gles_draw_command command = {};
    command.count = 3;
    command.instance_count = 1;
    // Set by hand in place of recording a read of the batch's earlier writes.
    draw->barrier = 1;
    recorded_.barriers.clear();
    seams_.clear();
    ASSERT_TRUE(gles_draw_record(a_, draw, &command));
    ASSERT_EQ(recorded_.barriers.size(), 1u);
    EXPECT_EQ(recorded_.barriers[0].buffer, &stream()->commands);
    EXPECT_EQ(bytes_of(recorded_.barriers[0].record), (std::vector<uint8_t>{1, 1, 0, 1, 0}));
    EXPECT_EQ(seams_.draws.size(), 1u);

    // A failed barrier ends the draw, which still counts as drawn.
    recorded_.barrier_status = 1;
    gles_cmd_batch *batch = gles_fb_get_render_batch(a_->fb.draw);
    // The earlier draws already set this, so it is cleared to see the failing draw set it.
    batch->drawn = 0;
    seams_.clear();
    EXPECT_FALSE(gles_draw_record(a_, draw, &command));
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate GPU memory"));
    EXPECT_TRUE(seams_.draws.empty());
    EXPECT_EQ(batch->drawn, 1u);

    // The hook would still answer 1, so the success shows that without the flag the barrier call
    // isn't made.
    draw->barrier = 0;
    recorded_.barriers.clear();
    EXPECT_TRUE(gles_draw_record(a_, draw, &command));
    EXPECT_TRUE(recorded_.barriers.empty());
}

TEST_F(GlesDrawCommandTest, RasterizerDiscardLeavesTheContentsUnwritten)
{
    const struct {
        bool discard;
        bool written;
    } cases[] = {{false, true}, {true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.discard);
        // A fresh frame each round, so the written mask holds nothing from the round before.
        ASSERT_EQ(gles_fb_flush(a_->fb.draw, 1, 0), 0u);
        if (c.discard)
            gles2_enable(a_, GL_RASTERIZER_DISCARD);
        else
            gles2_disable(a_, GL_RASTERIZER_DISCARD);
        ASSERT_EQ(take_error(a_), kNoError);
        seams_.clear();
        DrawOnce();
        EXPECT_EQ(seams_.draws.size(), 1u) << "the draw is recorded either way";
        EXPECT_EQ((stream()->content.written & GLES_FB_MASK_COLOUR(0)) != 0, c.written);
    }
}

TEST_F(GlesDrawCommandTest, TheBatchKeepsTheExecutableItRunsOnce)
{
    cpom_program_executable *executable = gles_program_get_current_executable(a_);
    ASSERT_NE(executable, nullptr);
    // The count before the first draw; the program and others may hold references of their own, so
    // only differences are checked.
    const uint32_t before = executable->ref.count.load();
    DrawOnce();
    EXPECT_EQ(executable->ref.count.load(), before + 1);
    DrawOnce();
    EXPECT_EQ(executable->ref.count.load(), before + 1) << "once per batch";
    // Flush and finish let the old batch drop its reference. If it didn't, the draw after them
    // would bring the count to before + 2.
    ASSERT_EQ(gles_fb_flush(a_->fb.draw, 1, 0), 0u);
    ASSERT_EQ(gles_frame_finish(a_), 0u);
    DrawOnce();
    EXPECT_EQ(executable->ref.count.load(), before + 1) << "the finished batch let it go, the new one keeps it";
}

TEST_F(GlesDrawCommandTest, DrawsBindThePipelineBuiltFromTheProgramAndTheRenderState)
{
    DrawOnce();
    ASSERT_EQ(seams_.pipeline_binds.size(), 1u);
    // The pipeline lives at a fixed place in the draw state and is rebuilt there, so `bound` also
    // shows the later builds.
    const gfx_graphics_pipeline *bound = &a_->draw_state->graphics_pipeline.bound;
    EXPECT_EQ(seams_.pipeline_binds[0], bound);
    ASSERT_NE(bound->pipeline, nullptr);
    EXPECT_EQ(bound->layout, program_state_->resource_layout);
    // Stage bits 0 and 4.
    EXPECT_EQ(bound->stages.stage_mask & 0x11u, 0x11u) << "vertex and fragment";
    EXPECT_EQ(bound->pipeline->input_assembly.topology, gles_state_get_blocks(a_)->primitive_block.topology);
    EXPECT_EQ(bound->pipeline->front_ccw, 1);

    // Render state the pipeline holds builds and binds it again; state it
    // does not hold (a uniform, the blend colour) does not.
    struct Case {
        const char *name;
        void (*change)(gles_context *);
        bool rebuilt;
    } cases[] = {
        {"front face", [](gles_context *c) { gles_front_face(c, GL_CW); }, true},
        {"same front face", [](gles_context *c) { gles_front_face(c, GL_CW); }, false},
        {"depth function", [](gles_context *c) { gles_depth_func(c, GL_GREATER); }, true},
        {"blend colour", [](gles_context *c) { gles_blend_color(c, 0.5f, 0.5f, 0.5f, 1.0f); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seams_.clear();
        c.change(a_);
        ASSERT_EQ(take_error(a_), kNoError);
        DrawOnce();
        EXPECT_EQ(seams_.draws.size(), 1u);
        EXPECT_EQ(seams_.pipeline_binds.size(), c.rebuilt ? 1u : 0u);
    }
    EXPECT_EQ(bound->pipeline->front_ccw, 0);
    // A points draw changes the topology the pipeline holds.
    seams_.clear();
    // No state call this time: the mode of the draw alone changes the topology, which is part of
    // the pipeline.
    gles_draw_arrays(a_, GL_POINTS, 0, 3);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(seams_.pipeline_binds.size(), 1u);
    EXPECT_EQ(bound->pipeline->input_assembly.topology, GFX_TOPOLOGY_POINTS);

    // A new batch's memory holds a pipeline built again.
    ASSERT_EQ(gles_fb_flush(a_->fb.draw, 1, 0), 0u);
    seams_.clear();
    gles_draw_arrays(a_, GL_POINTS, 0, 3);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(seams_.pipeline_binds.size(), 1u);
}

TEST_F(GlesDrawCommandTest, ThePipelineTakesTheAttributeLayoutOfTheVertexState)
{
    GLuint vbo = 0;
    gles_gen_buffers(a_, 1, &vbo);
    gles_bind_buffer(a_, GL_ARRAY_BUFFER, vbo);
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 256, nullptr, GL_STATIC_DRAW);
    // A stride of 32 and an offset of 16 are not what tightly packed floats would have, so a value
    // filled in by default would be noticed.
    gles_vertex_attrib_pointer(a_, 0, 4, GL_FLOAT, 0, 0, 32, reinterpret_cast<const void *>(16));
    gles_enable_vertex_attrib_array(a_, 0);
    ASSERT_EQ(take_error(a_), kNoError);
    // The compiler's stand-in declares no vertex inputs: location 0 is
    // given as read.
    gles_vertex_set_program_inputs(a_, 1, 0, 0, 0);
    DrawOnce();
    ASSERT_EQ(seams_.pipeline_binds.size(), 1u);
    const gles_vertex_hw_state *hw = a_->vertex_frame.current;
    ASSERT_NE(hw, nullptr);
    ASSERT_EQ(hw->enabled_mask, 1u) << "location 0 is read";
    const gfx_graphics_pipeline_state &ps = a_->draw_state->graphics_pipeline;
    ASSERT_EQ(ps.pipeline.vertex_input, &ps.vertex_template);
    // One attribute at location 0, fed by one binding. The attribute names its binding by slot,
    // which has to be the slot the template really fills.
    EXPECT_EQ(ps.vertex_template.attribute_mask, 1u);
    ASSERT_EQ(ps.vertex_template.binding_count, 1u);
    EXPECT_EQ(ps.vertex_template.bindings[0].stride, 32u);
    EXPECT_EQ(ps.vertex_template.attributes[0].binding, ps.vertex_template.bindings[0].slot);
    // The vertex state reports changes through this pointer, and the build clears the bits once it
    // has copied the layout. A bit left set would rebuild the pipeline with each draw.
    EXPECT_EQ(hw->layout.dirty, &a_->vertex_frame.layout_dirty);
    EXPECT_EQ(a_->vertex_frame.layout_dirty, 0u) << "the pipeline took the layout";

    // The same layout keeps the pipeline; a new stride builds it again.
    seams_.clear();
    DrawOnce();
    EXPECT_TRUE(seams_.pipeline_binds.empty());
    // Only the stride differs from the earlier call, 48 in place of 32, and that is enough for
    // another build.
    gles_vertex_attrib_pointer(a_, 0, 4, GL_FLOAT, 0, 0, 48, reinterpret_cast<const void *>(16));
    DrawOnce();
    EXPECT_EQ(seams_.pipeline_binds.size(), 1u);
    EXPECT_EQ(ps.vertex_template.bindings[0].stride, 48u);
    EXPECT_EQ(a_->vertex_frame.layout_dirty, 0u);
    // So does a new divisor alone.
    seams_.clear();
    gles_vertex_attrib_divisor(a_, 0, 2);
    ASSERT_EQ(take_error(a_), kNoError);
    DrawOnce();
    EXPECT_EQ(seams_.pipeline_binds.size(), 1u);
    // The divisor change must keep the stride set before it.
    EXPECT_EQ(ps.vertex_template.bindings[0].stride, 48u);
    EXPECT_EQ(ps.vertex_template.bindings[0].divisor, 2u);
    seams_.clear();
    DrawOnce();
    EXPECT_TRUE(seams_.pipeline_binds.empty());
}

TEST_F(GlesDrawCommandTest, APipelineWithoutMemoryEndsTheDrawOutOfMemory)
{
    TestAllocator failing;
    // The first GPU allocation, number 0, fails. gpu_calls ends at 1, so the build gave up there
    // and asked for nothing more.
    failing.fail_gpu = 0;
    glesp_draw_set_pipeline_allocator(&failing);
    gles_draw_arrays(a_, GL_TRIANGLES, 0, 3);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    EXPECT_TRUE(seams_.draws.empty());
    EXPECT_TRUE(seams_.pipeline_binds.empty());
    EXPECT_TRUE(seams_.pushes.empty()) << "nothing after the pipeline";
    EXPECT_EQ(failing.gpu_calls, 1) << "its render-state block";
    ASSERT_NE(a_->vertex_frame.current, nullptr);
    // The dirty bit may be cleared only by a build that succeeded; cleared earlier, the next
    // pipeline would miss the layout.
    EXPECT_EQ(a_->vertex_frame.layout_dirty & GLES_VERTEX_LAYOUT_DIRTY, GLES_VERTEX_LAYOUT_DIRTY)
        << "no pipeline took the vertex state's layout";

    // The next draw builds it.
    glesp_draw_set_pipeline_allocator(nullptr);
    DrawOnce();
    EXPECT_EQ(seams_.draws.size(), 1u);
    EXPECT_EQ(seams_.pipeline_binds.size(), 1u);
    EXPECT_EQ(a_->vertex_frame.layout_dirty, 0u);
}

TEST_F(GlesDrawCommandTest, DispatchesBindTheComputePipelineOfTheirProgramOnce)
{
    // The local sizes differ, 4 x 2 and 8 x 1, which tells below whose pipeline is bound.
    GLuint first = Program(a_, {{GL_COMPUTE_SHADER, "#version 310 es\n//! local_size 4 2 1\n"}});
    GLuint second = Program(a_, {{GL_COMPUTE_SHADER, "#version 310 es\n//! local_size 8 1 1\n"}});
    ASSERT_EQ(ProgramInt(a_, first, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, first);
    ASSERT_EQ(ProgramInt(a_, second, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, second);
    gles_program_use(a_, first);
    gles_dispatch_compute(a_, 1, 1, 1);
    gles_dispatch_compute(a_, 1, 1, 1);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(seams_.dispatches.size(), 2u);
    const gfx_compute_pipeline *bound = &a_->draw_state->compute_pipeline.bound;
    // Two dispatches and a single bind, of the pipeline object in the draw state.
    ASSERT_EQ(seams_.pipeline_binds, (std::vector<const void *>{bound}));
    ASSERT_NE(bound->program, nullptr);
    EXPECT_EQ(bound->program->local_size[0], 4u);
    EXPECT_EQ(bound->program->local_size[1], 2u);
    // The object stays the same and its contents change, so the new program is recognised by its
    // local size and by the second bind.
    gles_program_use(a_, second);
    gles_dispatch_compute(a_, 1, 1, 1);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(seams_.pipeline_binds.size(), 2u);
    EXPECT_EQ(bound->program->local_size[0], 8u);
    // The next compute batch binds it again.
    ASSERT_EQ(gles_frame_submit_compute_batch(a_), 0u);
    gles_dispatch_compute(a_, 1, 1, 1);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(seams_.pipeline_binds.size(), 3u);
}

TEST_F(GlesDrawCommandTest, DispatchesPushTheComputeStageOnceAndRecordTheirGroups)
{
    GLuint program = Program(a_, {{GL_COMPUTE_SHADER, "#version 310 es\n//! local_size 4 1 1\n//! uniform vec4 k\n"}});
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    gles_program_use(a_, program);
    gles_dispatch_compute(a_, 3, 2, 1);
    ASSERT_EQ(take_error(a_), kNoError);
    ASSERT_EQ(seams_.dispatches.size(), 1u);
    EXPECT_EQ(seams_.dispatches[0].groups[0], 3u);
    EXPECT_EQ(seams_.dispatches[0].groups[1], 2u);
    EXPECT_EQ(seams_.dispatches[0].groups[2], 1u);
    EXPECT_EQ(seams_.dispatches[0].indirect, 0u);
    ASSERT_EQ(seams_.pushed_stages(), (std::vector<uint32_t>{GFX_PUSH_STAGE_COMPUTE}));
    // Compute constants go to the frame's compute command buffer, not to the render stream.
    EXPECT_EQ(seams_.pushes[0].buffer, &fs()->compute);
    seams_.clear();
    gles_dispatch_compute(a_, 1, 1, 1);
    EXPECT_TRUE(seams_.pushes.empty());
    EXPECT_TRUE(seams_.pipeline_binds.empty());
    // A changed uniform brings the push back, while the pipeline stays as it is.
    gles_uniform4f(a_, gles_program_get_uniform_location(a_, program, "k"), 1, 2, 3, 4);
    gles_dispatch_compute(a_, 1, 1, 1);
    EXPECT_EQ(seams_.pushed_stages(), (std::vector<uint32_t>{GFX_PUSH_STAGE_COMPUTE}));

    // A failed push abandons the batch; a failed dispatch command keeps it.
    seams_.push_status = 2;
    // The new values make a push necessary; with unchanged ones the failing status would never be
    // met.
    gles_uniform4f(a_, gles_program_get_uniform_location(a_, program, "k"), 5, 6, 7, 8);
    gles_dispatch_compute(a_, 1, 1, 1);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    EXPECT_EQ(fs()->compute_batch, nullptr);
    seams_.push_status = 0;
    seams_.dispatch_status = 3;
    // The abandoned batch took its state with it, so this dispatch opens another, pushes again and
    // fails only at the command. At that point the batch is complete up to the dispatch and is
    // kept.
    gles_dispatch_compute(a_, 1, 1, 1);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "execution failed"));
    EXPECT_NE(fs()->compute_batch, nullptr);
}

// Stage tables of hand-made sampler, image and default-uniform uses over the
// frame's unit records, read back where the back end's stage resources
// place each kind's arrays.
class GlesDrawTableTest : public GlesDrawCommandTest {
  protected:
    void SetUp() override
    {
        GlesDrawCommandTest::SetUp();
        if (HasFatalFailure())
            return;
        // The draw opens the batch and the stream that Bind records into.
        DrawOnce();
        batch_ = gles_fb_get_render_batch(a_->fb.draw);
        ASSERT_NE(batch_, nullptr);
        // Bindings 0-1 textures, 2-3 samplers, 4-5 images, 6-7 default-
        // uniform blocks of 40 and 16 bytes: descriptors 0 and 1 of each.
        const uint8_t kinds[8] = {GFX_DESC_TEXTURE,         GFX_DESC_TEXTURE,        GFX_DESC_SAMPLER,
                                  GFX_DESC_SAMPLER,         GFX_DESC_STORAGE_IMAGE,  GFX_DESC_STORAGE_IMAGE,
                                  GFX_DESC_INLINE_UNIFORMS, GFX_DESC_INLINE_UNIFORMS};
        const uint32_t counts[8] = {1, 1, 1, 1, 1, 1, 40, 16};
        for (uint32_t i = 0; i < 8; i++) {
            table_bindings_[i].kind = kinds[i];
            table_bindings_[i].count = counts[i];
        }
        // Both stages share this layout, so the same offsets apply to each table and a descriptor
        // written for the wrong stage is seen as a non-zero entry.
        gfx_descriptor_set_layout_init(&table_layout_, table_bindings_, 8, true, 0);
        program_state_->set_layouts[kFragmentStage] = &table_layout_;
        saved_vertex_layout_ = program_state_->set_layouts[kVertexStage];
        program_state_->set_layouts[kVertexStage] = &table_layout_;

        // The slots below get pointers into this fixture, so their real contents are saved here
        // and put back in TearDown.
        saved_texture_ = Unit();
        saved_image_ = Image();
        // Each byte tells its place, from 0xA0 up to 0xBF for 32 bytes, so a descriptor copied to
        // a wrong offset or in part doesn't match.
        for (uint32_t i = 0; i < sizeof view_.bytes; i++)
            view_.bytes[i] = static_cast<uint8_t>(0xA0 + i);
        Sampler(&sampler_, 4.0f, GFX_MIPMAP_LINEAR);
        Unit().view = nullptr;
        Unit().descriptor = &view_;
        Unit().sampler = &sampler_;
        Unit().levels = 5;
        Unit().yuv_valid = 0;
        gfx_storage_image_record &image = Image().descriptor;
        for (uint32_t i = 0; i < sizeof image.buffer; i++)
            image.buffer[i] = static_cast<uint8_t>(0x40 + i);
        // The low bits are set to 0x1FF on purpose: the table has to replace them with the image's
        // own slot number and keep the rest.
        image.attribute = 0xABCDE000ull | 0x1FF;
        image.size_m1[0] = 3;
        image.size_m1[1] = 4;
        image.size_m1[2] = 5;

        // A sampler of the fragment stage at texture 1 and sampler 1, an
        // image of the vertex stage at image 1.
        samplers_[0].use_count = 1;
        // The use names binding 1 for the texture and binding 3 for the sampler. Among the
        // bindings of their kinds each is the second, hence descriptor 1. The image's binding 5 is
        // the second image in the same way.
        samplers_[0].uses[0] = {kFragmentStage, 1, kFragmentStage, 3};
        // The value of a sampler or image binding is the unit slot its records are taken from.
        samplers_[0].value = kSlot;
        images_[0].use_count = 1;
        images_[0].uses[0] = {kVertexStage, 5, 0, 0};
        images_[0].value = kImageUnit;
        table_.entries[GLES_BINDING_SAMPLERS] = samplers_;
        table_.counts[GLES_BINDING_SAMPLERS] = 1;
        table_.stage_masks[1] = 1u << kFragmentStage;
        table_.stage_masks[0] = 1u << kFragmentStage;
        table_.entries[GLES_BINDING_IMAGES] = images_;
        table_.counts[GLES_BINDING_IMAGES] = 1;
        table_.stage_masks[2] = 1u << kVertexStage;
        result_.bindings = &table_;
        stages_.results[GLES_PIPELINE_SLOT_VERTEX] = &result_;
        stages_.results[GLES_PIPELINE_SLOT_FRAGMENT] = &result_;
        // The set bits ask for a build whatever the stored versions say, since nothing has been
        // bound from this state yet.
        bound_.force_mask = 0x1F;
    }

    void TearDown() override
    {
        // The level count 0xFFFF is what saved_texture_ starts with, so it tells that SetUp
        // stopped before saving. Restoring then would write empty records over the real ones.
        if (program_state_ != nullptr && saved_texture_.levels != 0xFFFF) {
            // Must come before the base TearDown, which puts back the fragment layout and clears
            // program_state_, and before the contexts go, since the unit still points at view_ and
            // sampler_.
            program_state_->set_layouts[kVertexStage] = saved_vertex_layout_;
            Unit() = saved_texture_;
            Image() = saved_image_;
        }
        GlesDrawCommandTest::TearDown();
    }

    gles_frame_texture_slot &Unit() { return fs()->unit_slots.textures[kSlot]; }
    gles_frame_image_slot &Image() { return fs()->unit_slots.images[kImageUnit]; }
    // Rebuilds the descriptor at the same address. Nothing is told of the change, so a test either
    // writes the unit again or forces the next build.
    static void Sampler(gles_sampler_desc *desc, float max_lod, uint8_t mipmap)
    {
        memset(&desc->object.record, 0, sizeof desc->object.record);
        gfx_sampler_params params = {};
        params.max_lod = max_lod;
        params.mipmap_mode = mipmap;
        params.max_anisotropy = 1.0f;
        gfx_sampler_desc_build(&desc->object.record, &params);
    }

    // Binds the tables of the moved stages -> the stage indices bound.
    std::vector<uint32_t> Bind()
    {
        // Cleared first, so the returned indices are those of this bind alone.
        seams_.clear();
        EXPECT_EQ(gles_draw_bind_programs(a_, &stages_, program_state_, batch_, &stream()->commands, 0, &bound_), 0u);
        return SetIndices();
    }
    // The stage resources the back end reads of the table bound at `stage`.
    gfx_stage_resources Placed(uint32_t stage)
    {
        gfx_stage_resources placed = {};
        uint8_t *memory = nullptr;
        // Finds the memory bound for the stage in the last Bind. A stage that was not bound gives
        // an empty result, as ASSERT can't be used in a function that returns a value.
        for (const auto &s : seams_.sets)
            if (s.set_index == stage)
                memory = static_cast<uint8_t *>(s.set.memory);
        EXPECT_NE(memory, nullptr) << "stage " << stage;
        if (memory == nullptr)
            return placed;
        // Lays out the arrays of each kind with the back end's own function, so the tests read the
        // table the way the back end does.
        for (uint32_t kind : {GFX_DESC_SAMPLER, GFX_DESC_TEXTURE, GFX_DESC_STORAGE_IMAGE, GFX_DESC_INLINE_UNIFORMS})
            gfx_stage_resources_place_kind(&placed, kind, table_layout_.kinds[kind].count,
                                           memory + table_layout_.kinds[kind].offset);
        return placed;
    }
    static std::vector<uint8_t> At(const void *base, uint64_t offset, uint64_t count)
    {
        const auto *p = static_cast<const uint8_t *>(base) + offset;
        return std::vector<uint8_t>(p, p + count);
    }
    // Reads the 16-bit float at `index`. The conversion returns the bits of a 32-bit float, which
    // are copied into one.
    static float Half(const void *record, uint32_t index)
    {
        uint16_t h = 0;
        memcpy(&h, static_cast<const uint8_t *>(record) + 2 * index, sizeof h);
        const uint32_t bits = cobj_half_to_float(h);
        float f = 0;
        memcpy(&f, &bits, sizeof f);
        return f;
    }

    static const uint32_t kVertexStage = 0;
    // 2D textures of unit 3; a test that binds a real texture for this slot has to select
    // GL_TEXTURE3.
    static constexpr uint32_t kSlot = GLES_TEXTURE_UNIT_SLOT(GLES_TEXTURE_KIND_2D, 3);
    static const uint32_t kImageUnit = 2;
    gles_cmd_batch *batch_ = nullptr;
    gfx_descriptor_binding table_bindings_[8] = {};
    gfx_descriptor_set_layout table_layout_ = {};
    gfx_descriptor_set_layout *saved_vertex_layout_ = nullptr;
    gles_frame_texture_slot saved_texture_ = {nullptr, 0, nullptr, 0xFFFF, 0, {}, nullptr, {}};
    gles_frame_image_slot saved_image_ = {};
    gfx_texture_descriptor view_ = {};
    gles_sampler_desc sampler_ = {};
    gles_resource_binding samplers_[2] = {};
    gles_resource_binding images_[1] = {};
    gles_resource_binding_table table_ = {};
    gles_link_result result_ = {};
    gles_draw_stage_set stages_ = {};
    gles_draw_bound_state bound_ = {};
};

TEST_F(GlesDrawTableTest, ASamplerUseWritesItsUnitsRecordsIntoItsOwnStagesTableOnly)
{
    ASSERT_EQ(Bind(), (std::vector<uint32_t>{kVertexStage, kFragmentStage}));
    const gfx_stage_resources fragment = Placed(kFragmentStage);
    ASSERT_NE(fragment.textures, nullptr);
    const std::vector<uint8_t> view(view_.bytes, view_.bytes + 32);
    const std::vector<uint8_t> sampler(sampler_.object.record.desc, sampler_.object.record.desc + 32);
    // Descriptor 1 lies one element into each array: 32 bytes for a texture and for its sampler,
    // and 16, 4, 24 and 1 bytes for the side arrays. Element 0 has to stay zero.
    EXPECT_EQ(At(fragment.textures, 32, 32), view) << "texture 1: the unit's view";
    EXPECT_EQ(At(fragment.texture_side16, 16, 16), std::vector<uint8_t>(sampler.begin(), sampler.begin() + 16));
    EXPECT_EQ(At(fragment.texture_side4, 4, 4), (std::vector<uint8_t>{5, 0, 0, 0})) << "its levels";
    EXPECT_EQ(At(fragment.texture_side24, 24, 24), std::vector<uint8_t>(24, 0)) << "no conversion";
    EXPECT_EQ(At(fragment.texture_side1, 1, 1), std::vector<uint8_t>{0});
    EXPECT_EQ(At(fragment.samplers, 32, 32), sampler) << "sampler 1: the unit's sampler";
    EXPECT_EQ(At(fragment.sampler_side, 1, 1), std::vector<uint8_t>{2}) << "mipmapped";
    EXPECT_EQ(At(fragment.textures, 0, 32), std::vector<uint8_t>(32, 0)) << "texture 0 is not used";
    EXPECT_EQ(At(fragment.samplers, 0, 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(At(fragment.image_buffers, 32, 32), std::vector<uint8_t>(32, 0)) << "the image is the vertex stage's";

    const gfx_stage_resources vertex = Placed(kVertexStage);
    ASSERT_NE(vertex.textures, nullptr);
    EXPECT_EQ(At(vertex.textures, 0, 64), std::vector<uint8_t>(64, 0)) << "no sampler in the vertex stage";
    EXPECT_EQ(At(vertex.samplers, 0, 64), std::vector<uint8_t>(64, 0));
    const gfx_storage_image_record &image = Image().descriptor;
    EXPECT_EQ(At(vertex.image_buffers, 32, 32), At(image.buffer, 0, 32)) << "image 1";
    // Three sizes less one, 3, 4 and 5, as 32-bit words, with a fourth word of zero.
    EXPECT_EQ(At(vertex.image_sizes, 16, 16), (std::vector<uint8_t>{3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
    uint64_t attribute = 0;
    memcpy(&attribute, At(vertex.image_attributes, 8, 8).data(), sizeof attribute);
    EXPECT_EQ(attribute, 0xABCDE000ull | 2u) << "its attribute slots start at 2 x 1";
    EXPECT_EQ(At(vertex.image_buffers, 0, 32), std::vector<uint8_t>(32, 0));

    // Each default-uniform block: the address of its data after its
    // descriptor unit, and its data units - 1 (none for a 16-byte block).
    for (const gfx_stage_resources *placed : {&fragment, &vertex}) {
        // The 40 bytes round up to 48: a 16-byte descriptor and two data units of 16. So the
        // second block starts at 48 and its data address is 64. A word holds the address divided
        // by 16 from bit 12 up, and the unit count less one below it.
        const auto *units = reinterpret_cast<const uint8_t *>(placed->inline_blocks);
        uint64_t words[2] = {};
        memcpy(&words[0], units, 8);
        memcpy(&words[1], units + 48, 8);
        const uint64_t base = reinterpret_cast<uint64_t>(units);
        EXPECT_EQ(words[0], ((base + 16) >> 4) << 12 | 1u) << "40 bytes: two data units";
        EXPECT_EQ(words[1], ((base + 64) >> 4) << 12 | 0u) << "16 bytes: the descriptor only";
    }
}

TEST_F(GlesDrawTableTest, AYCbCrUnitWritesTheConversionRowOfItsColourSpaceAndRange)
{
    const struct {
        uint32_t kind, range, row;
    } rows[] = {{2, 0, 1}, {2, 1, 2}, {3, 0, 3}, {3, 1, 4}, {4, 0, 5}, {4, 1, 6}, {0, 1, 0}, {1, 0, 0}, {5, 0, 0}};
    // Kinds 2 to 4 have a row for each range: row = 2 * (kind - 2) + range + 1, so kind 3 with
    // range 1 gives 4. Other kinds give row 0, the identity.
    for (const auto &r : rows)
        EXPECT_EQ(gles_draw_ycbcr_row(r.kind, r.range), r.row) << r.kind << " " << r.range;

    Unit().yuv_valid = 1;
    // The first two bytes, kind 2 and range 1, choose row 2.
    const uint8_t bt709_narrow[4] = {2, 1, 0, 1};
    memcpy(Unit().yuv, bt709_narrow, sizeof bt709_narrow);
    ASSERT_EQ(Bind(), (std::vector<uint32_t>{kVertexStage, kFragmentStage}));
    // The row of texture 1 starts 24 bytes in. It holds twelve halves, four for each of R, G and
    // B.
    const void *row = static_cast<const uint8_t *>(Placed(kFragmentStage).texture_side24) + 24;
    // R from Y, Cb, Cr and the offset; then G and B.
    EXPECT_NEAR(Half(row, 0), 255.0 / 219.0, 2e-3);
    EXPECT_EQ(Half(row, 1), 0.0f);
    EXPECT_NEAR(Half(row, 2), 1.5748 * 255.0 / 224.0, 2e-3);
    EXPECT_NEAR(Half(row, 3), -16.0 / 219.0 - 1.5748 * 255.0 / 224.0 * 128.0 / 255.0, 2e-3);
    EXPECT_NEAR(Half(row, 5), -2.0 * 0.0722 * 0.9278 / 0.7152 * 255.0 / 224.0, 2e-3);
    EXPECT_NEAR(Half(row, 9), 1.8556 * 255.0 / 224.0, 2e-3);
    EXPECT_EQ(Half(row, 10), 0.0f);

    // Full-range BT.601 and the identity row.
    EXPECT_NEAR(Half(gles_draw_ycbcr_coefficients(3), 2), 1.402, 2e-3);
    EXPECT_NEAR(Half(gles_draw_ycbcr_coefficients(3), 9), 1.772, 2e-3);
    EXPECT_EQ(Half(gles_draw_ycbcr_coefficients(3), 0), 1.0f);
    EXPECT_NEAR(Half(gles_draw_ycbcr_coefficients(5), 2), 2.0 * (1.0 - 0.2627), 2e-3);
    for (uint32_t i = 0; i < GLES_YCBCR_HALVES; i++)
        EXPECT_EQ(Half(gles_draw_ycbcr_coefficients(0), i), i % 5 == 0 && i < 12 ? 1.0f : 0.0f) << i;
}

TEST_F(GlesDrawTableTest, ThePerUseByteOfASamplerFollowsItsLevelRangeAndMipmapMode)
{
    // The byte needs a level range of at least two 256ths: 0.004 is about 1.02 of them and counts
    // as one level. Above that the mipmap mode decides.
    const struct {
        float max_lod;
        uint8_t mipmap;
        uint8_t byte;
    } cases[] = {
        {0.0f, GFX_MIPMAP_LINEAR, 0},    // one level
        {0.004f, GFX_MIPMAP_LINEAR, 0},  // below two 256ths
        {4.0f, GFX_MIPMAP_NONE, 1},      // levels without a mipmap mode
        {4.0f, GFX_MIPMAP_LINEAR, 2},    // with one
        {4.0f, GFX_MIPMAP_BASE_ONLY, 0}, // the base level alone
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.max_lod);
        Sampler(&sampler_, c.max_lod, c.mipmap);
        EXPECT_EQ(gles_draw_sampler_use_byte(sampler_.object.record.desc), c.byte) << int(c.mipmap);
        // The sampler was rebuilt in place, which moves no version, so the build has to be forced
        // for the new byte to reach the table.
        bound_.force_mask = 0x1F;
        Bind();
        EXPECT_EQ(At(Placed(kFragmentStage).sampler_side, 1, 1), std::vector<uint8_t>{c.byte});
    }
    // A unit without a sampler samples with the device's default.
    Unit().sampler = nullptr;
    bound_.force_mask = 0x1F;
    Bind();
    uint8_t fallback[GFX_SAMPLER_DESC_SIZE];
    gfx_default_sampler_desc_init(fallback);
    EXPECT_EQ(At(Placed(kFragmentStage).samplers, 32, 32), At(fallback, 0, 32));
}

TEST_F(GlesDrawTableTest, UnchangedBindingsRebuildNoTableAndAMovedTextureOnlyTheSamplerStages)
{
    // The image goes: written image units would rebuild the vertex stage.
    table_.counts[GLES_BINDING_IMAGES] = 0;
    // A vertex-stage user of a uniform block takes the image's place, so each stage depends on one
    // kind: samplers for the fragment stage, uniform blocks for the vertex stage.
    gles_resource_binding block = {};
    block.use_count = 1;
    block.uses[0] = {kVertexStage, 0, 0, 0};
    table_.entries[GLES_BINDING_UNIFORM_BLOCKS] = &block;
    table_.counts[GLES_BINDING_UNIFORM_BLOCKS] = 1;
    table_.stage_masks[3] = 1u << kVertexStage;
    ASSERT_EQ(Bind(), (std::vector<uint32_t>{kVertexStage, kFragmentStage}));
    // The first bind stored the versions and cleared the force bits; a second one right after it
    // finds both unchanged.
    EXPECT_TRUE(Bind().empty()) << "nothing moved";

    const std::vector<uint32_t> samplers = {kFragmentStage};
    table_.change_counters[GLES_BINDING_SAMPLERS]++;
    EXPECT_EQ(Bind(), samplers) << "a sampler's unit changed";
    // The descriptor rebuilt in place and written again.
    Sampler(&sampler_, 2.0f, GFX_MIPMAP_LINEAR);
    // The pointer is the one the slot already holds. Writing it again must still count as a
    // change, because the contents behind it are new.
    gles_frame_set_unit_sampler(a_, kSlot, &sampler_);
    EXPECT_EQ(Bind(), samplers) << "a unit's record was written";
    EXPECT_TRUE(Bind().empty());
    GLuint texture = 0;
    gles_gen_textures(a_, 1, &texture);
    gles_bind_texture(a_, GL_TEXTURE_2D, texture);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(Bind(), samplers) << "a texture was bound";
    GLuint buffer = 0;
    gles_gen_buffers(a_, 1, &buffer);
    gles_bind_buffer(a_, GL_UNIFORM_BUFFER, buffer);
    gles_buffer_data(a_, GL_UNIFORM_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    // The block's value is 0, so binding point 0 is the one its table reads.
    gles_bind_buffer_base(a_, GL_UNIFORM_BUFFER, 0, buffer);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(Bind(), (std::vector<uint32_t>{kVertexStage})) << "a uniform buffer was bound";
    EXPECT_TRUE(Bind().empty());
    gles_bind_buffer_base(a_, GL_UNIFORM_BUFFER, 0, buffer);
    EXPECT_TRUE(Bind().empty()) << "the same binding again moves no descriptor";

    // The dispatch side's tables learn of the write too.
    Sampler(&sampler_, 4.0f, GFX_MIPMAP_LINEAR);
    gles_frame_set_unit_sampler(a_, kSlot, &sampler_);
    (void)Bind();
    EXPECT_NE(a_->draw_state->bound[GLES_DRAW_BOUND_COMPUTE].force_kinds[0] & (1u << GLES_BINDING_SAMPLERS), 0u);
}

TEST_F(GlesDrawTableTest, ASamplerParameterRebuildsTheSamplerStagesOfDrawsAndDispatches)
{
    // The unit's slot holds the texture's own sampler descriptor, which a
    // parameter rebuilds in place without writing the slot.
    table_.counts[GLES_BINDING_IMAGES] = 0;
    GLuint texture = 0;
    gles_gen_textures(a_, 1, &texture);
    // Unit 3, to match the slot the sampler binding reads.
    gles_active_texture(a_, GL_TEXTURE3);
    gles_bind_texture(a_, GL_TEXTURE_2D, texture);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_texture *t = a_->texture_state->bindings[GLES_TEXTURE_KIND_2D][3];
    ASSERT_NE(t, nullptr);
    // Put in by hand, as a draw would otherwise resolve the unit's sampler.
    Unit().sampler = t->sampler_desc;
    (void)Bind();
    // The bind before took in the texture change, so from here only the parameter can cause a
    // rebuild.
    EXPECT_TRUE(Bind().empty());
    const std::vector<uint32_t> samplers = {kFragmentStage};
    gles_tex_parameteri(a_, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(Bind(), samplers) << "the wrap mode moved the texture's sampler descriptor";
    EXPECT_TRUE(Bind().empty());
    EXPECT_NE(a_->draw_state->bound[GLES_DRAW_BOUND_COMPUTE].force_kinds[0] & (1u << GLES_BINDING_SAMPLERS), 0u)
        << "dispatch tables learn of it too";
}

TEST_F(GlesDrawTableTest, DrawsOfAProgramWithoutSamplersRebuildNothingForABoundTexture)
{
    DrawOnce();
    // The draw before brought the tables back in line with the fixture's changed layout; its binds
    // are not what this test counts.
    seams_.clear();
    GLuint texture = 0;
    gles_gen_textures(a_, 1, &texture);
    gles_bind_texture(a_, GL_TEXTURE_2D, texture);
    DrawOnce();
    DrawOnce();
    EXPECT_TRUE(seams_.sets.empty()) << "the program's only table is its uniform block's";
    EXPECT_EQ(seams_.draws.size(), 2u);
}

// A program table of hand-made uniform-block uses, one block per stage
// given, its change counter starting at `version`.
struct FakeProgramTable {
    gles_resource_binding blocks[4] = {};
    gles_link_result result = {};
    gles_resource_binding_table table = {};
    // Builds a table whose block n is used by the n-th given stage at binding n. The table and the
    // result point into the object itself, so it must not be copied or moved, and four stages are
    // the most it holds.
    FakeProgramTable(std::initializer_list<uint32_t> stages, uint32_t version)
    {
        uint32_t n = 0;
        for (uint32_t stage : stages) {
            blocks[n].use_count = 1;
            blocks[n].uses[0] = {stage, n, 0, 0};
            blocks[n++].value = 0;
            table.stage_masks[3] |= 1u << stage;
        }
        table.entries[GLES_BINDING_UNIFORM_BLOCKS] = blocks;
        table.counts[GLES_BINDING_UNIFORM_BLOCKS] = n;
        // All counters start at `version`, so the stored versions tell which program's table
        // filled a slot.
        for (uint32_t &c : table.change_counters)
            c = version;
        result.bindings = &table;
    }
};

TEST_F(GlesDrawCommandTest, APipelineBindsEachProgramsTablesOnceInItsOwnSlot)
{
    DrawOnce();
    gles_cmd_batch *batch = gles_fb_get_render_batch(a_->fb.draw);
    ASSERT_NE(batch, nullptr);
    // The versions 11 and 22 are the marks looked for in the two slots.
    FakeProgramTable both({0, 4}, 11), tessellation({1, 2}, 22);
    const struct {
        const char *name;
        // Programs are taken in the order of their first stage and each binds its stages together.
        // That is why the second row gives {0, 4, 1, 2} and not stage order: the vertex program
        // comes first with its fragment stage, the tessellation program second.
        gles_link_result *stages[5]; // vertex .. fragment
        std::vector<uint32_t> sets;
        uint32_t slot1_version;
    } cases[] = {
        {"vertex and fragment of one program", {&both.result, nullptr, nullptr, nullptr, &both.result}, {0, 4}, 0},
        {"a second program between",
         {&both.result, &tessellation.result, &tessellation.result, nullptr, &both.result},
         {0, 4, 1, 2},
         22},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gles_draw_stage_set stages = {};
        // Stages without a program stay null and are passed over.
        for (uint32_t i = 0; i < 5; i++)
            stages.results[GLES_PIPELINE_SLOT_VERTEX + i] = c.stages[i];
        gles_draw_bound_state bound = {};
        bound.force_mask = 0x1F;
        seams_.clear();
        EXPECT_EQ(gles_draw_bind_programs(a_, &stages, nullptr, batch, &stream()->commands, 0, &bound), 0u);
        EXPECT_EQ(SetIndices(), c.sets);
        EXPECT_EQ(bound.table_versions[0][GLES_BINDING_UNIFORM_BLOCKS], 11u);
        // With a single program the second slot is never filled and keeps its zero.
        EXPECT_EQ(bound.table_versions[1][GLES_BINDING_UNIFORM_BLOCKS], c.slot1_version);
        // The bit of the first slot must be gone after its build, or the next bind would build its
        // tables again.
        EXPECT_EQ(bound.force_mask & 1u, 0u);

        // Unchanged: nothing again; a moved binding of one program: its
        // stages only.
        seams_.clear();
        EXPECT_EQ(gles_draw_bind_programs(a_, &stages, nullptr, batch, &stream()->commands, 0, &bound), 0u);
        EXPECT_TRUE(seams_.sets.empty());
        both.table.change_counters[GLES_BINDING_UNIFORM_BLOCKS]++;
        EXPECT_EQ(gles_draw_bind_programs(a_, &stages, nullptr, batch, &stream()->commands, 0, &bound), 0u);
        EXPECT_EQ(SetIndices(), (std::vector<uint32_t>{0, 4}));
        // Both rows share this table, so the counter goes back to the 11 the next row expects.
        both.table.change_counters[GLES_BINDING_UNIFORM_BLOCKS] = 11;
    }

    // The first failing bind ends the binding.
    gles_draw_stage_set stages = {};
    stages.results[GLES_PIPELINE_SLOT_VERTEX] = &both.result;
    stages.results[GLES_PIPELINE_SLOT_TESS_CONTROL] = &tessellation.result;
    gles_draw_bound_state bound = {};
    bound.force_mask = 0x1F;
    seams_.clear();
    seams_.bind_status = 1;
    // The status comes back unchanged, and the list shows that the tessellation control stage was
    // not tried after stage 0 failed.
    EXPECT_EQ(gles_draw_bind_programs(a_, &stages, nullptr, batch, &stream()->commands, 0, &bound), 1u);
    EXPECT_EQ(SetIndices(), (std::vector<uint32_t>{0}));
}
