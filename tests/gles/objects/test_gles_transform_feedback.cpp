// Transform feedback objects on whole contexts with linked programs: names
// and binding, the capture entries' checks in their order, the state
// machine with the draw flag, a relink seen at resume, deletion of active
// objects, whole-buffer bindings, and what a draw gets of the capture.

#include <memory>
#include <vector>

#include "gfx/draw/vexa_gfx_cmd_xfb.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_query.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_transform_feedback.h"
#include "gles/objects/vexa_gles_vertex_hw.h"
#include "gles/objects/vexa_gles_xfb_hw.h"
#include "tests/gles/framebuffer/vexa_gles_program_fixture.h"
#include "tests/gles/objects/vexa_gles_draw_target.h"

namespace {

using Error = GlesProgramTest::Error;
const Error kNoError = {GLES_ERROR_NONE, ""};

Error invalid_operation(const char *text)
{
    return {GLES_ERROR_INVALID_OPERATION, text};
}

// The tests compare these texts in full together with the error code, so a change of wording in
// the library has to be repeated here.
const Error kAlreadyActive = invalid_operation("transform feedback operation is already active");
const Error kAlreadyInactive = invalid_operation("transform feedback operation is already inactive");
const Error kCannotPause =
    invalid_operation("transform feedback operation is not active or is active and already paused");
const Error kCannotResume = invalid_operation("transform feedback operation is not active or is active and not paused");
const Error kBindActive =
    invalid_operation("cannot bind a new transform feedback object while the currently bound transform feedback "
                      "object has transform feedback operation that is active and not paused.");
// Both begin and resume raise this when no program is current, so it also stands for the
// missing-program case.
const Error kNoVertex = invalid_operation("the current active program does not have a vertex shader to be used by XFB");
const Error kProgramChanged =
    invalid_operation("the program associated with transform feedback object has been changed");
const Error kDrawMode =
    invalid_operation("<mode> is not compatible with the primitive mode for current transform feedback operation");

const char kVertex[] = "#version 310 es\n"
                       "//! in vec4 position\n"
                       "//! out vec4 v\n";
const char kFragment[] = "#version 310 es\n"
                         "//! out vec4 colour\n";

// Fixture for two contexts of one share group, a_ and b_, with a linked capturing program made in
// a_. Programs can be used and relinked from either context, while transform feedback names belong
// to one context. SetUp does not make the program current, so a test that captures calls
// gles_program_use itself and can first check what happens without a program.
class GlesTransformFeedbackTest : public GlesDeclaredProgramTest {
  protected:
    void SetUp() override
    {
        // The base has to run first, because it provides the contexts that CapturingProgram needs.
        GlesDeclaredProgramTest::SetUp();
        program_ = CapturingProgram(a_);
        ASSERT_EQ(ProgramInt(a_, program_, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program_);
        // Starts every test with no pending error, so the first take_error in a test reports only
        // what that test did.
        ASSERT_EQ(take_error(a_), kNoError);
    }

    // A program capturing "v" interleaved into one buffer, linked.
    GLuint CapturingProgram(gles_context *ctx)
    {
        return GlesDeclaredProgramTest::CapturingProgram(ctx, kVertex, kFragment, {"v"});
    }

    // A buffer of `size` bytes (none: no storage) bound to capture point 0.
    GLuint CaptureBuffer(int64_t size)
    {
        // The indexed binding goes to whichever transform feedback object is bound at the time, so
        // a test that wants the buffer on a named object binds that object before calling this.
        // Binding by index also sets the general binding of the target, which is why
        // gles_buffer_data below reaches the new buffer without another bind.
        GLuint buffer = 0;
        gles_gen_buffers(a_, 1, &buffer);
        gles_bind_buffer_base(a_, GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
        // A negative size skips the call, leaving the buffer without storage, whereas 0 would
        // still go through gles_buffer_data.
        if (size >= 0)
            gles_buffer_data(a_, GL_TRANSFORM_FEEDBACK_BUFFER, size, nullptr, GL_STATIC_DRAW);
        return buffer;
    }

    // Reads the flag that draws look at rather than asking the object, so it is false for a
    // capture that is active but paused.
    bool capturing() const { return (a_->draw_flags & GLES_DRAW_XFB_CAPTURING) != 0; }

    // A complete draw framebuffer whose frame is open.
    void OpenFrame()
    {
        // The target is kept in the fixture and not in a local, because the framebuffer of a_ goes
        // on using it after this helper returns.
        colour_ = gles_test_bind_draw_target(a_, device_);
        ASSERT_TRUE(gles_fb_begin_frame(a_, a_->fb.draw));
        ASSERT_NE(gles_fb_get_render_batch(a_->fb.draw), nullptr);
    }

    void TearDown() override
    {
        // With a draw target, the context must go before colour_ is reset, since its framebuffer
        // may still refer to the target. Clearing a_ keeps the base TearDown from destroying the
        // context a second time. A test without a target leaves a_ to the base.
        if (a_ != nullptr && colour_ != nullptr) {
            gles_context_destroy(a_);
            a_ = nullptr;
        }
        colour_.reset();
        GlesDeclaredProgramTest::TearDown();
    }

    uint32_t pool_references() const
    {
        // No pool exists until the first capture, which counts as 0 here. From then on the context
        // accounts for one reference and each living capture state for one more: 2 during a single
        // capture, and 1 again once its state has been given back.
        const gles_transform_feedback_pool *pool = a_->transform_feedback_state->pool;
        return pool != nullptr ? __atomic_load_n(&pool->refcount, __ATOMIC_RELAXED) : 0u;
    }

    std::unique_ptr<GlesFakeAttachable> colour_;

    GLuint program_ = 0;
};

TEST_F(GlesTransformFeedbackTest, NamesAreMadeOnFirstBindAndTheDefaultTakesOverDeletedOnes)
{
    GLuint ids[2] = {};
    // The count is checked before anything is written, and a valid count with a null pointer is
    // the next error. Both refusals leave ids untouched, so the real call after them starts from
    // zeros.
    gles_gen_transform_feedbacks(a_, -1, ids);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<n> is negative"));
    gles_gen_transform_feedbacks(a_, 1, nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "output buffer pointer is NULL"));
    gles_gen_transform_feedbacks(a_, 2, ids);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_NE(ids[0], 0u);
    EXPECT_EQ(gles_is_transform_feedback(a_, ids[0]), GL_FALSE) << "no object before the first bind";

    // The buffer target has a similar name but selects buffers, so it is refused here even though
    // the name itself is valid.
    gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK_BUFFER, ids[0]);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<target> must be GL_TRANSFORM_FEEDBACK"));
    // A name that was never generated is refused instead of being created on the fly, and the
    // default object stays bound.
    gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK, ids[1] + 100);
    EXPECT_EQ(take_error(a_), invalid_operation("the name has not been generated"));
    EXPECT_EQ(gles_transform_feedback_get_bound_name(a_), 0u);

    gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK, ids[0]);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(gles_transform_feedback_get_bound_name(a_), ids[0]);
    EXPECT_EQ(gles_is_transform_feedback(a_, ids[0]), GL_TRUE);
    EXPECT_EQ(gles_is_transform_feedback(b_, ids[0]), GL_FALSE) << "names are per context";
    EXPECT_EQ(gles_is_transform_feedback(a_, 0), GL_FALSE);
    // A label length of -1 means a null-terminated string. The length read back is 7, the
    // characters of "capture" without the terminator.
    gles_object_label(a_, GL_TRANSFORM_FEEDBACK, ids[0], -1, "capture");
    char text[16] = {};
    GLsizei length = 0;
    gles_get_object_label(a_, GL_TRANSFORM_FEEDBACK, ids[0], sizeof(text), &length, text);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_STREQ(text, "capture");
    EXPECT_EQ(length, 7);

    // Bindings belong to the object: the default object keeps its own.
    GLuint buffer = CaptureBuffer(16);
    EXPECT_EQ(gles_buffer_get_indexed_binding_name(a_, GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK, 0), buffer);
    // Name 0 selects the default object, which has nothing at point 0 because the buffer was bound
    // while ids[0] was current. Going back to ids[0] brings its binding back unchanged.
    gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK, 0);
    EXPECT_EQ(gles_buffer_get_indexed_binding_name(a_, GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK, 0), 0u);
    gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK, ids[0]);
    EXPECT_EQ(gles_buffer_get_indexed_binding_name(a_, GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK, 0), buffer);

    gles_delete_transform_feedbacks(a_, 1, nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "input buffer pointer is NULL"));
    // The list mixes the default object, the currently bound object and an unknown name. 0 and 777
    // are skipped without an error, and deleting the bound ids[0] makes the default object
    // current.
    const GLuint doomed[3] = {0, ids[0], 777};
    gles_delete_transform_feedbacks(a_, 3, doomed);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(gles_transform_feedback_get_bound_name(a_), 0u);
    EXPECT_EQ(gles_is_transform_feedback(a_, ids[0]), GL_FALSE);
    // Deletion gives up the name as well as the object, so binding it again fails as for a name
    // never generated.
    gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK, ids[0]);
    EXPECT_EQ(take_error(a_), invalid_operation("the name has not been generated"));
}

TEST_F(GlesTransformFeedbackTest, CaptureEntriesCheckInOrderAndKeepTheDrawFlag)
{
    // No program is current yet, so an enum error here shows that the mode is checked before the
    // program. With a valid mode the missing vertex shader is reported next.
    gles_begin_transform_feedback(a_, GL_LINE_STRIP);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<primitiveMode> is invalid"));
    gles_begin_transform_feedback(a_, GL_TRIANGLES);
    EXPECT_EQ(take_error(a_), kNoVertex);
    gles_end_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kAlreadyInactive);
    gles_pause_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kCannotPause);
    gles_resume_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kCannotResume);

    gles_program_use(a_, program_);
    gles_begin_transform_feedback(a_, GL_TRIANGLES);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_TRUE(capturing());
    EXPECT_EQ(gles_transform_feedback_is_active(a_), 1u);
    // The mode is valid but differs from the running capture's, and the answer is about the
    // capture being active, not about the mode.
    gles_begin_transform_feedback(a_, GL_POINTS);
    EXPECT_EQ(take_error(a_), kAlreadyActive);
    gles_resume_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kCannotResume);

    GLuint other = 0;
    gles_gen_transform_feedbacks(a_, 1, &other);
    // The refused bind leaves the default object current, so the pause that follows still acts on
    // the running capture.
    gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK, other);
    EXPECT_EQ(take_error(a_), kBindActive);

    gles_pause_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_FALSE(capturing());
    EXPECT_EQ(gles_transform_feedback_is_paused(a_), 1u);
    gles_pause_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kCannotPause);

    // A paused capture lets another object be bound, and comes back.
    gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK, other);
    EXPECT_EQ(take_error(a_), kNoError);
    // The query is about the bound object. The default object's capture is still active, only
    // paused, but the newly bound one has none.
    EXPECT_EQ(gles_transform_feedback_is_active(a_), 0u);
    gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK, 0);
    gles_resume_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_TRUE(capturing());

    // While the capture is there, the program cannot be relinked here.
    gles_program_link(a_, program_);
    EXPECT_EQ(take_error(a_), invalid_operation("cannot link a program used by transform feedback object"));

    gles_end_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_FALSE(capturing());
    EXPECT_EQ(gles_transform_feedback_is_active(a_), 0u);
    gles_end_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kAlreadyInactive);
    // The same link that was refused a few lines up now succeeds, so ending the capture must have
    // dropped the use that begin counted on the program.
    gles_program_link(a_, program_);
    EXPECT_EQ(take_error(a_), kNoError) << "the capture let go of the program";
}

TEST_F(GlesTransformFeedbackTest, ResumeRefusesAChangedProgram)
{
    gles_program_use(a_, program_);
    gles_begin_transform_feedback(a_, GL_POINTS);
    gles_pause_transform_feedback(a_);
    ASSERT_EQ(take_error(a_), kNoError);

    // Another program current: refused until the capturing one is back.
    GLuint second = CapturingProgram(a_);
    gles_program_use(a_, second);
    gles_resume_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kProgramChanged);
    // With no program at all the missing vertex shader is reported, not the changed program, so
    // that check comes first.
    gles_program_use(a_, 0);
    gles_resume_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kNoVertex);
    gles_program_use(a_, program_);

    // The other context of the share group relinks it while paused.
    gles_program_link(b_, program_);
    ASSERT_EQ(take_error(b_), kNoError);
    ASSERT_EQ(ProgramInt(b_, program_, GL_LINK_STATUS), GL_TRUE);
    gles_resume_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kProgramChanged);
    EXPECT_FALSE(capturing());
    // A refused resume leaves the capture paused but still active, so it can be ended without
    // getting the old link back.
    gles_end_transform_feedback(a_);
    EXPECT_EQ(take_error(a_), kNoError);
}

TEST_F(GlesTransformFeedbackTest, DeletingAListWithAnActiveObjectDeletesNone)
{
    GLuint ids[3] = {};
    gles_gen_transform_feedbacks(a_, 3, ids);
    // Binding creates the objects, and the order leaves ids[1] bound last. The capture therefore
    // runs on the middle entry of the list: a deletion that checked entries one at a time would
    // already have removed ids[0] before meeting the active one.
    for (GLuint id : {ids[2], ids[0], ids[1]})
        gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK, id);
    gles_program_use(a_, program_);
    gles_begin_transform_feedback(a_, GL_LINES);
    ASSERT_EQ(take_error(a_), kNoError);

    gles_delete_transform_feedbacks(a_, 3, ids);
    EXPECT_EQ(take_error(a_),
              invalid_operation("cannot delete a transform feedback object which has transform feedback operation "
                                "active"));
    // The whole list is checked before anything is deleted, so the inactive neighbours survive
    // too, and the binding does not move.
    for (GLuint id : ids)
        EXPECT_EQ(gles_is_transform_feedback(a_, id), GL_TRUE) << id;
    EXPECT_EQ(gles_transform_feedback_get_bound_name(a_), ids[1]);

    // Paused is still active; ended it goes with the rest.
    gles_pause_transform_feedback(a_);
    gles_delete_transform_feedbacks(a_, 3, ids);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
    // ids[1] is still bound after both refusals, so resume and end reach the capture that blocked
    // the deletion.
    gles_resume_transform_feedback(a_);
    gles_end_transform_feedback(a_);
    gles_delete_transform_feedbacks(a_, 3, ids);
    EXPECT_EQ(take_error(a_), kNoError);
    for (GLuint id : ids)
        EXPECT_EQ(gles_is_transform_feedback(a_, id), GL_FALSE) << id;
    EXPECT_EQ(gles_transform_feedback_get_bound_name(a_), 0u);
}

TEST_F(GlesTransformFeedbackTest, WholeBufferBindingsReportZeroButCaptureTheBuffersSize)
{
    // The buffer is bound before it has storage and gets its 64 bytes afterwards. The binding
    // cannot have stored a size, so the size has to be taken from the buffer when it is needed.
    GLuint buffer = CaptureBuffer(-1);
    gles_buffer_data(a_, GL_TRANSFORM_FEEDBACK_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    ASSERT_EQ(take_error(a_), kNoError);
    // A whole-buffer binding reports 0 to the application, as GL asks, while the capture side sees
    // the real 64 bytes.
    EXPECT_EQ(gles_buffer_get_indexed_binding_size(a_, GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK, 0, 1), 0);
    EXPECT_EQ(gles_transform_feedback_get_binding_size(a_, 0), 64u);

    gles_program_use(a_, program_);
    gles_begin_transform_feedback(a_, GL_TRIANGLES);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_transform_feedback *xfb = gles_get_transform_feedback(a_);
    gles_buffer *record = gles_transform_feedback_get_binding_buffer(a_, 0);
    ASSERT_NE(record, nullptr);
    uint64_t address = 0;
    uint64_t size = 0;
    glesp_xfb_hw_get_buffer(xfb->hw, 0, &address, &size);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(address, gles_buffer_get_gpu_address(record));
    EXPECT_NE(address, 0u);
    EXPECT_EQ(glesp_xfb_hw_is_capturing(xfb->hw), 1u);
    // The capture holds the storage instance itself, not just the buffer object, so the memory
    // being written is pinned until the end of the capture.
    EXPECT_EQ(xfb->captured[0], record->backing);
    for (uint32_t i = 1; i < GLES_BUFFER_XFB_BINDINGS; i++) {
        glesp_xfb_hw_get_buffer(xfb->hw, i, &address, &size);
        // Both values are unsigned, so a sum of 0 stands for an empty address and an empty size in
        // one check. The program captures into one buffer only, so the other points stay empty.
        EXPECT_EQ(address + size, 0u) << i;
        EXPECT_EQ(xfb->captured[i], nullptr) << i;
    }

    // The captured instance becomes a write of the draw, against the
    // buffer's tracker.
    gles_draw_call_state *draw = gles_draw_get_state(a_);
    ASSERT_NE(draw, nullptr);
    // The draw state belongs to the context, so the test measures the growth from the current
    // count and puts the count back afterwards, instead of leaving an extra write behind.
    const uint32_t writes = draw->write_count;
    gles_transform_feedback_add_written_buffers(a_, draw);
    ASSERT_EQ(draw->write_count, writes + 1);
    EXPECT_EQ(draw->writes[writes].instance, record->backing);
    EXPECT_EQ(draw->writes[writes].tracker, &record->tracker);
    EXPECT_EQ(draw->writes[writes].access, GLES_DRAW_ACCESS_RETAIN);
    EXPECT_EQ(draw->writes[writes].batch_index, 0);
    draw->write_count = writes;

    // The draw's mode must fit the capture's.
    EXPECT_TRUE(gles_transform_feedback_check_draw_mode(a_, GL_TRIANGLE_FAN));
    EXPECT_FALSE(gles_transform_feedback_check_draw_mode(a_, GL_LINES));
    EXPECT_EQ(take_error(a_), kDrawMode);

    gles_end_transform_feedback(a_);
    EXPECT_EQ(xfb->captured[0], nullptr);
    EXPECT_EQ(glesp_xfb_hw_is_capturing(xfb->hw), 0u);
    (void)buffer;
}

TEST_F(GlesTransformFeedbackTest, ARangeBeyondTheBufferIsCappedAtItsEnd)
{
    GLuint buffer = CaptureBuffer(64);
    // The range asks for bytes 32 to 288 of a 64-byte buffer. The bind accepts it, and begin caps
    // the size to 64 - 32 = 32 while the start address keeps its offset of 32.
    gles_bind_buffer_range(a_, GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer, 32, 256);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_program_use(a_, program_);
    gles_begin_transform_feedback(a_, GL_POINTS);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_transform_feedback *xfb = gles_get_transform_feedback(a_);
    uint64_t address = 0;
    uint64_t size = 0;
    glesp_xfb_hw_get_buffer(xfb->hw, 0, &address, &size);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(address, gles_buffer_get_gpu_address(gles_transform_feedback_get_binding_buffer(a_, 0)) + 32);
    gles_end_transform_feedback(a_);
}

TEST_F(GlesTransformFeedbackTest, AFailedStartLeavesTheObjectInactiveWithNothingCaptured)
{
    // The frame must be open, because begin enters the capture state into a render batch only when
    // there is one, and that is the step made to fail here.
    OpenFrame();
    CaptureBuffer(64);
    gles_program_use(a_, program_);
    gles_cmd_batch *batch = gles_fb_get_render_batch(a_->fb.draw);
    // Taken before the failing begin, so the later comparison shows that nothing stays attached to
    // the batch.
    const uint32_t resources = batch->resources.count;
    // The batch cannot take the capture state.
    GlesStepRecorder::get().status = 2;
    GlesStepRecorder::get().failing.insert("gles_frame_xfb_start");
    gles_begin_transform_feedback(a_, GL_TRIANGLES);
    // Removed straight after the call, so that only this begin fails and the later steps of the
    // test run normally.
    GlesStepRecorder::get().failing.erase("gles_frame_xfb_start");
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    gles_transform_feedback *xfb = gles_get_transform_feedback(a_);
    // Begin has already set up part of the object when the step fails, so each piece is checked
    // for having been undone: the state flags, the pinned storage, the program, the pool state and
    // the frame's own slot.
    EXPECT_EQ(xfb->active, 0u);
    EXPECT_EQ(xfb->primitive_mode, 0u);
    EXPECT_EQ(xfb->captured[0], nullptr);
    EXPECT_EQ(xfb->program, nullptr);
    EXPECT_FALSE(capturing());
    EXPECT_EQ(glesp_xfb_hw_get_state(xfb->hw), nullptr);
    EXPECT_EQ(pool_references(), 1u) << "the state went back to the pool";
    EXPECT_EQ(batch->resources.count, resources);
    EXPECT_EQ(a_->frame_state->active_xfb, nullptr);
    EXPECT_EQ(a_->frame_state->stream.commands.draw.capture.active, 0u);
    // A use of the program left over from the failed begin would make this link fail as it does
    // during a running capture.
    gles_program_link(a_, program_);
    EXPECT_EQ(take_error(a_), kNoError) << "no use of the program was counted";

    // An object made on bind whose back-end record cannot be made.
    GLuint id = 0;
    gles_gen_transform_feedbacks(a_, 1, &id);
    GlesStepRecorder::get().status = 2;
    GlesStepRecorder::get().failing.insert("gles_xfb_hw_create");
    // The name was generated, but making its object fails, so the bind as a whole fails and the
    // default object stays current.
    gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK, id);
    GlesStepRecorder::get().failing.erase("gles_xfb_hw_create");
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    EXPECT_EQ(gles_transform_feedback_get_bound_name(a_), 0u);
}

TEST_F(GlesTransformFeedbackTest, PrimitiveCodesOfTheHardware)
{
    // The three modes a capture can begin with have codes 0 to 2. Any other mode tried here, such
    // as GL_LINE_LOOP, gives 3.
    const uint32_t cases[][2] = {{GL_POINTS, 0}, {GL_LINES, 1}, {GL_TRIANGLES, 2}, {GL_LINE_LOOP, 3}, {GL_PATCHES, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(gles_xfb_hw_primitive_code(c[0]), c[1]) << c[0];
    uint32_t size = 0;
    uint32_t alignment = 0;
    // Pins the sizes that other code relies on: a 16-byte record aligned to 4, which the record
    // address of a live state is also checked against, and a capture state of 128 bytes.
    gles_xfb_hw_record_layout(&size, &alignment);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(alignment, 4u);
    EXPECT_EQ(gles_xfb_capture_state_size(), 128u);
}

TEST_F(GlesTransformFeedbackTest, ACaptureStateHoldsTheBuffersAndStopsOnlyWhenCapturing)
{
    CaptureBuffer(64);
    gles_program_use(a_, program_);
    EXPECT_EQ(pool_references(), 0u) << "the pool comes with the first capture";
    gles_begin_transform_feedback(a_, GL_TRIANGLES);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_transform_feedback *xfb = gles_get_transform_feedback(a_);
    gles_xfb_capture_state *state = glesp_xfb_hw_get_state(xfb->hw);
    ASSERT_NE(state, nullptr);
    // Only the transform feedback object holds the state, since no frame was opened and so no
    // batch took a reference.
    EXPECT_EQ(state->refcount, 1u);
    EXPECT_EQ(state->hw.mode, GLES_XFB_HW_TRIANGLES);
    EXPECT_EQ(state->hw.buffers[0].address,
              gles_buffer_get_gpu_address(gles_transform_feedback_get_binding_buffer(a_, 0)));
    EXPECT_EQ(state->hw.buffers[0].size, 64u);
    EXPECT_EQ(state->hw.buffers[1].address + state->hw.buffers[1].size, 0u);
    EXPECT_NE(state->hw.record, 0u);
    EXPECT_EQ(state->hw.record % 4u, 0u);
    EXPECT_EQ(pool_references(), 2u);
    // No batch is open: only the frame's slot names the state.
    gles_frame_state *frame = a_->frame_state;
    EXPECT_EQ(frame->active_xfb, state);
    EXPECT_EQ(frame->stream.commands.draw.capture.active, 0u);

    // Pausing empties the frame's slot but leaves the state with the object. That is why resuming
    // can put the same state back without taking another one from the pool.
    gles_pause_transform_feedback(a_);
    EXPECT_EQ(frame->active_xfb, nullptr);
    EXPECT_EQ(glesp_xfb_hw_is_capturing(xfb->hw), 0u);
    gles_resume_transform_feedback(a_);
    EXPECT_EQ(frame->active_xfb, state);
    EXPECT_EQ(glesp_xfb_hw_get_state(xfb->hw), state) << "resuming keeps the capture state";
    EXPECT_EQ(state->refcount, 1u);
    gles_pause_transform_feedback(a_);
    // Ending a paused capture stops nothing more and drops the state.
    gles_end_transform_feedback(a_);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(frame->active_xfb, nullptr);
    EXPECT_EQ(glesp_xfb_hw_get_state(xfb->hw), nullptr);
    EXPECT_EQ(pool_references(), 1u);
}

TEST_F(GlesTransformFeedbackTest, TheBatchACaptureBeganInKeepsItsStateAfterTheEnd)
{
    OpenFrame();
    CaptureBuffer(64);
    gles_program_use(a_, program_);
    gles_begin_transform_feedback(a_, GL_POINTS);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_xfb_capture_state *state = glesp_xfb_hw_get_state(gles_get_transform_feedback(a_)->hw);
    ASSERT_NE(state, nullptr);
    // One reference is the object's and the other the open batch's, which took the state up when
    // the capture began.
    EXPECT_EQ(state->refcount, 2u);
    EXPECT_EQ(state->hw.mode, GLES_XFB_HW_POINTS);
    // The stream's draws capture through the state.
    const gfx_cmd_capture &capture = a_->frame_state->stream.commands.draw.capture;
    EXPECT_EQ(capture.active, 1u);
    EXPECT_EQ(capture.state.record, state->hw.record);
    EXPECT_EQ(capture.state.buffers[0].address, state->hw.buffers[0].address);
    EXPECT_EQ(capture.state.buffers[0].size, 64u);
    EXPECT_EQ(capture.state.mode, GLES_XFB_HW_POINTS);
    EXPECT_EQ(capture.offsets[0], GFX_XFB_OFFSET_NONE);
    gles_end_transform_feedback(a_);
    EXPECT_EQ(capture.active, 0u);
    EXPECT_EQ(a_->frame_state->active_xfb, nullptr);
    // The object's reference is gone and the batch's remains, which is also what keeps state
    // readable at this point. The pool count of 2 agrees: the context's reference and the state
    // that is still out.
    EXPECT_EQ(state->refcount, 1u);
    EXPECT_EQ(pool_references(), 2u);
    // The batch lets go once it is done.
    ASSERT_EQ(gles_fb_flush(a_->fb.draw, 1, 0), 0u);
    ASSERT_EQ(gles_frame_finish(a_), 0u);
    EXPECT_EQ(pool_references(), 1u);
}

TEST_F(GlesTransformFeedbackTest, EveryNewRenderBatchTakesUpTheActiveCapture)
{
    // The target is bound without opening a frame, so the capture begins with no batch around and
    // each frame has to pick it up from the frame's slot.
    colour_ = gles_test_bind_draw_target(a_, device_);
    CaptureBuffer(64);
    gles_program_use(a_, program_);
    gles_begin_transform_feedback(a_, GL_TRIANGLES);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_xfb_capture_state *state = glesp_xfb_hw_get_state(gles_get_transform_feedback(a_)->hw);
    ASSERT_NE(state, nullptr);
    const gfx_cmd_capture &capture = a_->frame_state->stream.commands.draw.capture;

    // Two frames in turn: each batch keeps the state and captures through it,
    // and a submitted frame's command buffer lets go of it.
    for (uint32_t frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(gles_fb_begin_frame(a_, a_->fb.draw));
        // Opening the frame adds the batch's reference to the object's own, giving 2. The flush
        // switches the stream's capture off, and the count is back at 1 after the finish, ready
        // for the same steps in the next round.
        EXPECT_EQ(state->refcount, 2u);
        EXPECT_EQ(capture.active, 1u);
        EXPECT_EQ(capture.state.record, state->hw.record);
        EXPECT_EQ(capture.state.mode, GLES_XFB_HW_TRIANGLES);
        ASSERT_EQ(gles_fb_flush(a_->fb.draw, 1, 0), 0u);
        EXPECT_EQ(capture.active, 0u);
        ASSERT_EQ(gles_frame_finish(a_), 0u);
        EXPECT_EQ(state->refcount, 1u) << "the done batch let go";
    }

    // A batch that cannot take the state up abandons its frame.
    GlesStepRecorder::get().status = 2;
    // The same step that begin uses also serves a newly opened batch, so making it fail reaches
    // the take-up inside gles_fb_begin_frame.
    GlesStepRecorder::get().failing.insert("gles_frame_xfb_start");
    EXPECT_FALSE(gles_fb_begin_frame(a_, a_->fb.draw));
    GlesStepRecorder::get().failing.erase("gles_frame_xfb_start");
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    EXPECT_EQ(gles_fb_get_render_batch(a_->fb.draw), nullptr);
    // The failed frame leaves no reference and no batch behind, but the frame's slot still names
    // the state, so the capture itself is not ended by it.
    EXPECT_EQ(state->refcount, 1u);
    EXPECT_EQ(a_->frame_state->active_xfb, state) << "the capture stays active";

    // A paused capture is not taken up.
    gles_pause_transform_feedback(a_);
    ASSERT_TRUE(gles_fb_begin_frame(a_, a_->fb.draw));
    EXPECT_EQ(capture.active, 0u);
    EXPECT_EQ(state->refcount, 1u);
    gles_end_transform_feedback(a_);
    ASSERT_EQ(take_error(a_), kNoError);
}

TEST_F(GlesTransformFeedbackTest, ADrawReadingWhatACaptureWroteInTheBatchHasABarrier)
{
    OpenFrame();
    GLuint captured = CaptureBuffer(64);
    // A second buffer of the same size that no capture writes, used as the counterexample further
    // down.
    GLuint other = 0;
    gles_gen_buffers(a_, 1, &other);
    gles_bind_buffer(a_, GL_ARRAY_BUFFER, other);
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    gles_program_use(a_, program_);
    gles_begin_transform_feedback(a_, GL_POINTS);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_cmd_batch *batch = gles_fb_get_render_batch(a_->fb.draw);
    ASSERT_NE(batch, nullptr);
    gles_draw_call_state *draw = gles_draw_get_state(a_);
    ASSERT_NE(draw, nullptr);
    // The capturing draw writes the buffer.
    gles_draw_call_reset(draw);
    gles_transform_feedback_add_written_buffers(a_, draw);
    ASSERT_TRUE(gles_draw_record_resources(a_, draw, batch, 0));
    EXPECT_EQ(draw->barrier, 0u);
    // The capture is over before the reading draws, so the barrier has to come from the write
    // noted in the batch and not from a capture still running.
    gles_end_transform_feedback(a_);

    // Draws reading a buffer as vertices: the captured one needs the
    // barrier, another one does not.
    GLuint vao = 0;
    gles_gen_vertex_arrays(a_, 1, &vao);
    gles_bind_vertex_array(a_, vao);
    const struct {
        GLuint buffer;
        uint8_t barrier;
    } cases[] = {{other, 0}, {captured, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.buffer);
        gles_bind_buffer(a_, GL_ARRAY_BUFFER, c.buffer);
        gles_vertex_attrib_pointer(a_, 0, 4, GL_FLOAT, 0, 0, 16, nullptr);
        gles_enable_vertex_attrib_array(a_, 0);
        ASSERT_EQ(take_error(a_), kNoError);
        // The inputs are set by hand, since the draw is prepared step by step here instead of
        // through a draw entry. Mask 0x1 selects attribute 0, the one just enabled, which gives
        // the single read expected below.
        gles_vertex_set_program_inputs(a_, 0x1, 0, 0, 0);
        gles_draw_call_reset(draw);
        uint8_t known = 0;
        ASSERT_TRUE(gles_draw_prepare_vertices(a_, draw, 0, 0, 3, 1, 0, &known, 0, 0, 0, 0));
        ASSERT_EQ(draw->read_count, 1u);
        ASSERT_TRUE(gles_draw_record_resources(a_, draw, batch, 0));
        EXPECT_EQ(draw->barrier, c.barrier);
    }
}

TEST_F(GlesTransformFeedbackTest, ContextsEndActiveCapturesWhenDestroyed)
{
    GLuint id = 0;
    gles_gen_transform_feedbacks(a_, 1, &id);
    gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK, id);
    CaptureBuffer(64);
    gles_program_use(a_, program_);
    gles_begin_transform_feedback(a_, GL_TRIANGLES);
    // Pausing is what allows the default object to be bound next. Both objects then have an active
    // capture on the same program, one paused with the 64-byte buffer and one running with the
    // 32-byte buffer.
    gles_pause_transform_feedback(a_);
    gles_bind_transform_feedback(a_, GL_TRANSFORM_FEEDBACK, 0);
    CaptureBuffer(32);
    gles_begin_transform_feedback(a_, GL_POINTS);
    ASSERT_EQ(take_error(a_), kNoError);
    // Both captures hold the program, the buffers and their instances; the
    // context lets go of all of them (the sanitizers see any leak).
    gles_context_destroy(a_);
    // Keeps TearDown from destroying the context again. The program lives on in the share group,
    // so b_ can still link it.
    a_ = nullptr;
    gles_program_link(b_, program_);
    EXPECT_EQ(take_error(b_), kNoError);
}

} // namespace
