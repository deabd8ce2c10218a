// Query objects over whole contexts: names and messages, the batches a
// result waits for, in-order completion per class and the timer results.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <string.h>

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "gfx/blit/vexa_blit_query.h"
#include "gfx/core/vexa_gfx_query_pool.h"
#include "gfx/draw/vexa_gfx_cmd_query.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_query.h"
#include "platform/kgate/vexa_kgate.h"
#include "tests/gles/framebuffer/vexa_gles_render_stream_fixture.h"

namespace {

// Fixture for tests that call the GL entry points and then look at the context behind them. Query
// writes are captured through a hook in the order they are recorded, and the values a GPU would
// leave in memory are stored by the test itself. A typical test begins a query, stores values,
// ends it, and then uses the completion mode of device 0 to decide when its batches count as done.
class GlesQueryTest : public GlesRenderStreamTest {
  protected:
    void SetUp() override
    {
        GlesRenderStreamTest::SetUp();
        // The gl* functions take no context argument, so the fixture's context has to be the
        // current one before a test calls any of them.
        gles_current_context = ctx_;
        gfxp_blit_set_query_hook(record_write, this);
    }

    void TearDown() override
    {
        // The completion mode belongs to the device, not to the fixture. A failed ASSERT leaves a
        // test early, possibly in manual mode, so the mode is put back here, before the base
        // teardown runs.
        EXPECT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
        GlesRenderStreamTest::TearDown();
        // The hook holds a pointer to this object, so it has to be cleared before the object is
        // destroyed. It stays in place during the base teardown, while writes_ still exists to
        // take any late write.
        gfxp_blit_set_query_hook(nullptr, nullptr);
    }

    // A query write the GPU would run: the stream it is recorded on and
    // the query slot it writes.
    struct Write {
        uint32_t stream;
        const gfx_query_slot *slot;
        // Slots compare by address, not by contents, so comparing two vectors of writes checks the
        // stream, the exact slot and the order of recording together.
        bool operator==(const Write &other) const { return stream == other.stream && slot == other.slot; }
        // GoogleTest finds this by argument lookup and uses it to print the elements when two
        // vectors of writes differ.
        friend void PrintTo(const Write &w, std::ostream *os)
        {
            *os << "{stream " << w.stream << ", slot " << static_cast<const void *>(w.slot) << "}";
        }
    };

    static void record_write(const gfx_blit_query_call *call, void *data)
    {
        // The hook is a plain function pointer, hence the static function: `data` is the `this`
        // given in SetUp. Calls of another kind are dropped, so the tests compare query writes
        // alone.
        if (call->kind == GFX_BLIT_QUERY_WRITE)
            static_cast<GlesQueryTest *>(data)->writes_.push_back({call->stream, call->slot});
    }

    // The writes recorded since the last call.
    std::vector<Write> take_writes() { return std::exchange(writes_, {}); }

    // Filled by record_write and emptied by take_writes, so each comparison sees just what was
    // recorded since the one before it.
    std::vector<Write> writes_;

    // Reserves a name only. The object behind it comes with the first successful begin or counter
    // call, which is why glIsQuery is still false for a name fresh from here.
    GLuint gen()
    {
        GLuint id = 0;
        glGenQueries(1, &id);
        EXPECT_NE(id, 0u);
        return id;
    }

    // Gives the tests the object behind a name, for state that GL has no query for, such as the
    // events it waits on.
    gles_query *object(GLuint id)
    {
        return static_cast<gles_query *>(gles_namespace_get_object(&ctx_->fb.queries->names, id));
    }

    // The first GL error with its message, both cleared.
    std::pair<GLenum, uint32_t> error()
    {
        // Read before glGetError, because that call clears the message along with the error.
        uint32_t message = ctx_->error_message;
        return {glGetError(), message};
    }

    GLuint available(GLuint id)
    {
        // Starts at 7, which is neither answer, so a call that fails without writing its output
        // cannot pass for 0 or 1.
        GLuint value = 7;
        glGetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &value);
        return value;
    }

    // A query of `type` begun as `id` while a frame of `fb` is open.
    gles_query *begin_in_frame(gles_framebuffer *fb, GLenum target, uint32_t type, GLuint *id)
    {
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has
        // one to return. `type` indexes the active array and has to match `target`; a begin that
        // was refused shows up as the wrong entry there, which callers check for null.
        EXPECT_TRUE(gles_fb_ensure_frame(ctx_, fb));
        *id = gen();
        glBeginQuery(target, *id);
        return ctx_->fb.queries->active[type];
    }

    // What the GPU would write for query `index`: counter queries get the
    // value in their first counter and their availability word set, the
    // others the value itself.
    static void set(gfx_query_pool *pool, uint32_t index, uint64_t value)
    {
        // The block address is used directly as a CPU pointer, so the value is in place as soon as
        // this returns, whatever the state of the batch.
        const gfx_query_slot &slot = pool->slots[index];
        uint8_t *block = reinterpret_cast<uint8_t *>(slot.block_address);
        const uint64_t one = 1;
        // For example, a count of 12 goes in after the counter header and a 1 goes into the
        // availability word. Without that word the block would hold a count but not be marked as
        // written.
        if (slot.type == GFX_QUERY_TYPE_COUNTERS || slot.type == GFX_QUERY_TYPE_COUNTERS_ALWAYS) {
            memcpy(block + GFX_QUERY_COUNTER_HEADER, &value, sizeof value);
            memcpy(block + GFX_QUERY_AVAILABILITY, &one, sizeof one);
        } else {
            memcpy(block, &value, sizeof value);
        }
    }
};

// All the table's cases run while `a` is active on GL_ANY_SAMPLES_PASSED. That is what makes the
// second any-samples begin and the early result request fail, so `a` is ended only after the loop.
TEST_F(GlesQueryTest, BeginAndEndReportTheirMessages)
{
    colour_fb();
    GLuint a = gen(), b = gen(), stamp = gen();
    const GLuint never = 4242;
    struct Case {
        const char *what;
        std::function<void()> call;
        GLenum error;
        uint32_t message;
    };
    glBeginQuery(GL_ANY_SAMPLES_PASSED, a);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Only an output address for the calls below, which are all expected to fail; its value is not
    // checked.
    GLuint result = 0;
    const Case cases[] = {
        {"other any-samples target", [&] { glBeginQuery(GL_ANY_SAMPLES_PASSED_CONSERVATIVE, b); }, GL_INVALID_OPERATION,
         147},
        {"bad target", [&] { glBeginQuery(GL_TIMESTAMP_EXT, b); }, GL_INVALID_ENUM, 53},
        {"name 0", [&] { glBeginQuery(GL_PRIMITIVES_GENERATED, 0); }, GL_INVALID_OPERATION, 150},
        {"never generated", [&] { glBeginQuery(GL_PRIMITIVES_GENERATED, never); }, GL_INVALID_OPERATION, 148},
        {"result while active", [&] { glGetQueryObjectuiv(a, GL_QUERY_RESULT, &result); }, GL_INVALID_OPERATION, 151},
        {"generated, never begun", [&] { glGetQueryObjectuiv(b, GL_QUERY_RESULT, &result); }, GL_INVALID_OPERATION,
         152},
        {"bad pname", [&] { glGetQueryObjectuiv(a, GL_CURRENT_QUERY, &result); }, GL_INVALID_ENUM, 11},
        {"no output", [&] { glGetQueryObjectuiv(a, GL_QUERY_RESULT, nullptr); }, GL_INVALID_VALUE, 61},
        {"end of an empty slot", [&] { glEndQuery(GL_TIME_ELAPSED_EXT); }, GL_INVALID_OPERATION, 150},
        {"counter on another target", [&] { glQueryCounterEXT(stamp, GL_TIME_ELAPSED_EXT); }, GL_INVALID_ENUM, 53},
        {"negative count", [&] { glGenQueries(-1, &result); }, GL_INVALID_VALUE, 64},
    };
    // error() clears the state after each case, so one failure cannot hide the next. The cases
    // also depend on refused calls changing nothing: `b` is refused in two begins and must still
    // be without an object when its result is asked for.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(error(), std::make_pair(c.error, c.message));
    }
    // A name counts as a query from its begin on, even while the query is still active.
    EXPECT_EQ(glIsQuery(a), GL_TRUE);
    EXPECT_EQ(glIsQuery(b), GL_FALSE) << "generated, never begun";
    EXPECT_EQ(glIsQuery(0), GL_FALSE);
    glEndQuery(GL_ANY_SAMPLES_PASSED);

    // The two any-samples types share a class, and so a name.
    glBeginQuery(GL_ANY_SAMPLES_PASSED_CONSERVATIVE, a);
    glEndQuery(GL_ANY_SAMPLES_PASSED_CONSERVATIVE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // A timestamp name is not a time-elapsed one.
    glQueryCounterEXT(stamp, GL_TIMESTAMP_EXT);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBeginQuery(GL_TIME_ELAPSED_EXT, stamp);
    EXPECT_EQ(error(), std::make_pair(GLenum(GL_INVALID_OPERATION), 149u));
    EXPECT_EQ(ctx_->draw_flags & GLES_DRAW_TIMER_QUERY, 0u) << "the refused begin leaves no timer bit";
    // The same rule seen from the other side: `a` became an any-samples object at its first begin,
    // so a primitives target refuses it with the same message as the timer case.
    glBeginQuery(GL_PRIMITIVES_GENERATED, a);
    EXPECT_EQ(error(), std::make_pair(GLenum(GL_INVALID_OPERATION), 149u));

    // Both names have objects by now, one from a begin and one from a counter call, so the delete
    // covers both ways of making one.
    GLuint ids[2] = {a, stamp};
    glDeleteQueries(2, ids);
    EXPECT_EQ(glIsQuery(a), GL_FALSE);
    glDeleteQueries(1, nullptr);
    EXPECT_EQ(error(), std::make_pair(GLenum(GL_INVALID_VALUE), 59u));
}

TEST_F(GlesQueryTest, AQueryHasALabelOnceItIsAnObject)
{
    colour_fb();
    GLuint id = gen();
    // A length of -1 means the label ends at its terminator. The same call is made before and
    // after the first begin, so the object is the only thing that differs between the two.
    glObjectLabel(GL_QUERY, id, -1, "occlusion");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE)) << "a generated name has no object";
    glBeginQuery(GL_ANY_SAMPLES_PASSED, id);
    glEndQuery(GL_ANY_SAMPLES_PASSED);
    glObjectLabel(GL_QUERY, id, -1, "occlusion");
    char label[16] = {};
    GLsizei length = 0;
    glGetObjectLabel(GL_QUERY, id, sizeof(label), &length, label);
    EXPECT_STREQ(label, "occlusion");
    // The length leaves out the terminator: "occlusion" has 9 characters, and the 16-byte buffer
    // holds it whole.
    EXPECT_EQ(length, 9);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlesQueryTest, QueryivGivesCounterBitsAndTheActiveName)
{
    colour_fb();
    const GLenum targets[6] = {GL_ANY_SAMPLES_PASSED,
                               GL_ANY_SAMPLES_PASSED_CONSERVATIVE,
                               GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN,
                               GL_PRIMITIVES_GENERATED,
                               GL_TIME_ELAPSED_EXT,
                               GL_TIMESTAMP_EXT};
    for (GLenum target : targets) {
        // `current` starts at 9 so that the 0 expected below has to be written by the call. `bits`
        // starts at 0, which matches neither 32 nor 64.
        GLint bits = 0, current = 9;
        glGetQueryiv(target, GL_QUERY_COUNTER_BITS_EXT, &bits);
        glGetQueryiv(target, GL_CURRENT_QUERY, &current);
        EXPECT_EQ(bits, target == GL_TIME_ELAPSED_EXT || target == GL_TIMESTAMP_EXT ? 64 : 32) << target;
        EXPECT_EQ(current, 0) << target;
    }
    GLuint id = gen();
    glBeginQuery(GL_PRIMITIVES_GENERATED, id);
    GLint current = 0;
    glGetQueryiv(GL_PRIMITIVES_GENERATED, GL_CURRENT_QUERY, &current);
    EXPECT_EQ(current, static_cast<GLint>(id));
    // The draw flag follows the active query: set by the begin, and cleared again by the end as
    // checked below.
    EXPECT_NE(ctx_->draw_flags & GLES_DRAW_PRIMS_GENERATED_QUERY, 0u);
    glEndQuery(GL_PRIMITIVES_GENERATED);
    glGetQueryiv(GL_PRIMITIVES_GENERATED, GL_CURRENT_QUERY, &current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(ctx_->draw_flags & GLES_DRAW_PRIMS_GENERATED_QUERY, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The query is ended while its frame is still open, so the two zero answers have different causes:
// the first call has to submit the frame, and the second finds nothing to submit but a batch that
// has not completed.
TEST_F(GlesQueryTest, AvailabilitySubmitsTheFrameAndWaitsForTheGpu)
{
    gles_framebuffer *fb = colour_fb();
    GLuint id = 0;
    gles_query *query = begin_in_frame(fb, GL_ANY_SAMPLES_PASSED, GLES_QUERY_ANY_SAMPLES, &id);
    ASSERT_NE(query, nullptr);
    set(&query->pool, 0, 1);
    glEndQuery(GL_ANY_SAMPLES_PASSED);
    ASSERT_NE(fs_->stream.batch, nullptr) << "the frame the query counted in is still open";

    // Manual mode has to be on before the first request, because that request submits the frame
    // and immediate completion could already make the answer 1.
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    EXPECT_EQ(available(id), 0u);
    EXPECT_EQ(fs_->stream.batch, nullptr) << "asking submitted the frame";
    EXPECT_EQ(available(id), 0u) << "the GPU holds the batch";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Back to immediate completion before the result is asked for, since GL_QUERY_RESULT waits for
    // the batch.
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    GLuint64 result = 0;
    glGetQueryObjectui64vEXT(id, GL_QUERY_RESULT, &result);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(available(id), 1u);
    GLint signed_available = 0;
    glGetQueryObjectivEXT(id, GL_QUERY_RESULT_AVAILABLE, &signed_available);
    EXPECT_EQ(signed_available, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The two any-samples targets have separate active entries but share a class. The first query
// waits for the open frame, and the second, with no batch of its own, can only be held back by the
// first.
TEST_F(GlesQueryTest, QueriesOfAClassCompleteInTheOrderTheyEnded)
{
    gles_framebuffer *fb = colour_fb();
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    GLuint first = gen(), second = gen();
    glBeginQuery(GL_ANY_SAMPLES_PASSED, first);
    glEndQuery(GL_ANY_SAMPLES_PASSED);
    // The second one is ended where no batch can take it: it waits only for
    // the first.
    fb->needs_validation = 1;
    glBeginQuery(GL_ANY_SAMPLES_PASSED_CONSERVATIVE, second);
    set(&ctx_->fb.queries->active[GLES_QUERY_ANY_SAMPLES_CONSERVATIVE]->pool, 0, 1);
    glEndQuery(GL_ANY_SAMPLES_PASSED_CONSERVATIVE);
    // With no render event, the unavailable answer on the next line cannot come from the second
    // query's own work.
    EXPECT_EQ(object(second)->record.render_event, nullptr) << "the end skipped the framebuffer";
    EXPECT_EQ(available(second), 0u) << "the first query's batch has not run";
    EXPECT_NE(fs_->stream.batch, nullptr) << "the second query does not depend on the frame";

    GLuint result = 0;
    // Availability left the frame open, but a result has to be produced. This call therefore
    // brings the first query to completion on the way, and no call in the test asks for the first
    // one's result.
    glGetQueryObjectuiv(second, GL_QUERY_RESULT, &result);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(available(first), 1u) << "the second result came after the first";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Put back so that the teardown meets the framebuffer in its ordinary state.
    fb->needs_validation = 0;
}

// The render batch is open when the query begins and the compute batch is opened afterwards, so
// the test covers both ways a batch gets its timer pool: from the begin, and from the batch's own
// creation.
TEST_F(GlesQueryTest, TimeElapsedAddsTheTicksOfARenderFrameAndADispatch)
{
    gles_framebuffer *fb = colour_fb();
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    GLuint id = gen();
    glBeginQuery(GL_TIME_ELAPSED_EXT, id);
    EXPECT_NE(ctx_->draw_flags & GLES_DRAW_TIMER_QUERY, 0u);
    gfx_query_pool *render = gles_cmd_batch_get_query_pool(fs_->stream.batch, -1);
    ASSERT_NE(render, nullptr);
    ASSERT_TRUE(gles_frame_ensure_compute_batch(ctx_));
    gfx_query_pool *compute = gles_cmd_batch_get_query_pool(fs_->compute_batch, -1);
    ASSERT_NE(compute, nullptr) << "the new batch resumed the timer";
    // Values are read in pairs of start and end. The render pool gives 300 - 100 = 200 and 60 - 10
    // = 50, together 250; the compute pool gives 55 - 5 = 50. The second render pair lies below
    // the first, so taking the last value minus the first would give a wrong sum.
    const uint64_t render_values[4] = {100, 300, 10, 60}, compute_values[2] = {5, 55};
    for (uint32_t i = 0; i < 4; i++)
        set(render, i, render_values[i]);
    for (uint32_t i = 0; i < 2; i++)
        set(compute, i, compute_values[i]);
    glEndQuery(GL_TIME_ELAPSED_EXT);
    EXPECT_EQ(ctx_->draw_flags & GLES_DRAW_TIMER_QUERY, 0u);

    GLuint64 result = 0;
    glGetQueryObjectui64vEXT(id, GL_QUERY_RESULT, &result);
    EXPECT_EQ(fs_->stream.batch, nullptr);
    EXPECT_EQ(fs_->compute_batch, nullptr);
    // The expected value repeats the conversion in single precision and then drops the fraction:
    // 300 ticks times 38.46154 is about 11538.46, so 11538. Doing the sum in double could round
    // differently for other tick counts.
    EXPECT_EQ(result, static_cast<uint64_t>(static_cast<float>(250 + 50) * 38.46154f));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlesQueryTest, AQueryActiveAcrossFramesWaitsForEachOfThem)
{
    gles_framebuffer *fb = colour_fb();
    GLuint id = gen();
    // No frame is open yet, so both timer pools below come from frames opened while the query is
    // already active.
    glBeginQuery(GL_TIME_ELAPSED_EXT, id);
    uint64_t ticks = 0;
    // The two frames run from 1000 to 1010 and from 1000 to 1020. The result must be the sum, 30
    // ticks, or 1153 after conversion, and not the ticks of the last frame alone.
    for (uint64_t frame_ticks : {10u, 20u}) {
        ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
        gfx_query_pool *pool = gles_cmd_batch_get_query_pool(fs_->stream.batch, -1);
        ASSERT_NE(pool, nullptr) << "every new frame gets a timer pool";
        set(pool, 0, 1000);
        set(pool, 1, 1000 + frame_ticks);
        ticks += frame_ticks;
        // Only the first frame is submitted inside the loop, and the device holds it. The second
        // stays open until availability is asked for after the end.
        if (frame_ticks == 10u) {
            // Submitted while the query is active: the query waits for it,
            // once however many flush points see the frame.
            ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
            ASSERT_EQ(gles_query_attach_active_to_frame(ctx_, fb, 1), 0u);
            ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
        }
    }
    glEndQuery(GL_TIME_ELAPSED_EXT);
    EXPECT_EQ(available(id), 0u) << "the first frame is still on the GPU";
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    GLuint64 result = 0;
    glGetQueryObjectui64vEXT(id, GL_QUERY_RESULT, &result);
    EXPECT_EQ(result, static_cast<uint64_t>(static_cast<float>(ticks) * 38.46154f));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlesQueryTest, OcclusionCountsIntoItsPoolInEveryFrameItSpans)
{
    gles_framebuffer *fb = colour_fb();
    GLuint id = 0;
    gles_query *query = begin_in_frame(fb, GL_ANY_SAMPLES_PASSED, GLES_QUERY_ANY_SAMPLES, &id);
    ASSERT_NE(query, nullptr);
    // A reference into the stream, not a copy, so the checks after the submit and the reopen see
    // the state of the frame that is current then.
    const gfx_occlusion_record &counter = fs_->stream.commands.draw.occlusion;
    EXPECT_EQ(counter.slot, &query->pool.slots[0]);
    EXPECT_EQ(counter.mode, GFX_OCCLUSION_MODE_COUNT);
    EXPECT_EQ(counter.active, 1u);

    // Submitted directly, as a hazard between batches does: the query
    // still waits for the frame.
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    ASSERT_EQ(gles_fb_submit_frame(fb), 0u);
    ASSERT_EQ(fs_->stream.batch, nullptr);
    EXPECT_EQ(__atomic_load_n(&query->pending, __ATOMIC_ACQUIRE), 2u) << "begun, plus the submitted frame";

    // The new frame has to be pointed at the query again without another begin, or samples drawn
    // in it would go uncounted.
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    EXPECT_EQ(counter.slot, &query->pool.slots[0]) << "the next frame counts into the same pool";
    EXPECT_EQ(counter.active, 1u);
    set(&query->pool, 0, 1); // what the frames' sample counting wrote
    glEndQuery(GL_ANY_SAMPLES_PASSED);
    // The end detaches the counter from the open frame at once, although the query itself cannot
    // be collected until both frames have completed.
    EXPECT_EQ(counter.active, 0u);
    EXPECT_EQ(counter.slot, nullptr);
    EXPECT_EQ(fs_->active_queries[0], nullptr);

    EXPECT_EQ(available(id), 0u) << "the first frame is still on the GPU";
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    GLuint result = 0;
    glGetQueryObjectuiv(id, GL_QUERY_RESULT, &result);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlesQueryTest, PrimitiveCountersPointAtTheirQueryInEveryFrame)
{
    struct Case {
        GLenum target;
        uint32_t type;
        // The counts differ between the two cases, so a value read from the other query's pool
        // would not pass.
        uint64_t count;
    } cases[] = {{GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, GLES_QUERY_XFB_WRITTEN, 12},
                 {GL_PRIMITIVES_GENERATED, GLES_QUERY_PRIMS_GENERATED, 40}};
    gles_framebuffer *fb = colour_fb();
    // Both references stay bound to the stream while frames come and go, so one set of checks
    // serves every frame.
    const gfx_draw_state &draw = fs_->stream.commands.draw_state;
    const gfx_query_target &generated = fs_->stream.prims_generated;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        GLuint id = 0;
        gles_query *query = begin_in_frame(fb, c.target, c.type, &id);
        ASSERT_NE(query, nullptr);
        gfx_query_slot *slot = &query->pool.slots[0];
        // Written primitives are the draw state's active query, generated
        // ones the stream's counter target.
        const bool written = c.type == GLES_QUERY_XFB_WRITTEN;
        // Round 0 looks at the frame the query began in. It is then flushed and a new one opened
        // with the query still active, and round 1 expects the same slot to be attached there.
        for (int frame = 0; frame < 2; frame++) {
            if (written) {
                EXPECT_EQ(draw.query, gfx_query_slot_draw_query(slot));
                EXPECT_EQ(draw.query_active, 1u);
                EXPECT_EQ(generated.slot, nullptr);
            } else {
                EXPECT_EQ(generated.slot, slot);
                EXPECT_EQ(draw.query_active, 0u);
            }
            if (frame == 0) {
                ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
                ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
            }
        }
        set(&query->pool, 0, c.count);
        glEndQuery(c.target);
        EXPECT_EQ(draw.query_active, 0u);
        EXPECT_EQ(generated.slot, nullptr);
        // Only the written-primitives query goes through the draw state's query record, so only
        // that one has an `ended` mark to look at.
        if (written) {
            EXPECT_EQ(gfx_query_slot_draw_query(slot)->ended, 1u) << "the end was recorded";
        }
        GLuint64 result = 0;
        glGetQueryObjectui64vEXT(id, GL_QUERY_RESULT, &result);
        EXPECT_EQ(result, c.count);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Both batches are open before the begin, so one begin and one end must each write once per batch,
// render before compute. The vector comparisons fix that order as well as the slots.
TEST_F(GlesQueryTest, TimerWritesGoOnEachBatchsStreamAndRoundTheRenderPass)
{
    gles_framebuffer *fb = colour_fb();
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    ASSERT_TRUE(gles_frame_ensure_compute_batch(ctx_));
    GLuint id = gen();
    glBeginQuery(GL_TIME_ELAPSED_EXT, id);
    gfx_query_pool *render = gles_cmd_batch_get_query_pool(fs_->stream.batch, -1);
    gfx_query_pool *compute = gles_cmd_batch_get_query_pool(fs_->compute_batch, -1);
    ASSERT_NE(render, nullptr);
    ASSERT_NE(compute, nullptr);
    const std::vector<Write> begun = {{GFX_QUERY_STREAM_RENDER, &render->slots[0]},
                                      {GFX_QUERY_STREAM_COMPUTE, &compute->slots[0]}};
    EXPECT_EQ(take_writes(), begun);
    // The end writes slot 1 of each pool, closing the pair that slot 0 opened. Slots 2 and 3 of
    // the render pool are not touched yet.
    glEndQuery(GL_TIME_ELAPSED_EXT);
    const std::vector<Write> ended = {{GFX_QUERY_STREAM_RENDER, &render->slots[1]},
                                      {GFX_QUERY_STREAM_COMPUTE, &compute->slots[1]}};
    EXPECT_EQ(take_writes(), ended);

    // The compute batch holds no GPU work and completes (giving back its
    // pool) without waiting for the GPU: its values are set before it is
    // submitted.
    const uint64_t render_values[4] = {1000, 1070, 2000, 2400}, compute_values[2] = {50, 80};
    for (uint32_t i = 0; i < 2; i++)
        set(compute, i, compute_values[i]);
    // Asking submits both batches; the GPU holds the frame while the values
    // its writes stand for are set.
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    EXPECT_EQ(available(id), 0u);
    ASSERT_EQ(fs_->stream.batch, nullptr);
    ASSERT_EQ(fs_->compute_batch, nullptr);
    // These two writes appear only with the submission, on the render pass stream, after the query
    // has already ended. The end itself recorded just the pair inside the batch.
    const std::vector<Write> pass = {{GFX_QUERY_STREAM_RENDER_PASS, &render->slots[2]},
                                     {GFX_QUERY_STREAM_RENDER_PASS, &render->slots[3]}};
    EXPECT_EQ(take_writes(), pass) << "queries 2 and 3 on the primary, the compute batch adds none";
    // The pool pointer taken earlier is still good here because the held frame has not completed,
    // and so has not given its pool back.
    for (uint32_t i = 0; i < 4; i++)
        set(render, i, render_values[i]);
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    GLuint64 result = 0;
    glGetQueryObjectui64vEXT(id, GL_QUERY_RESULT, &result);
    // The pairs give 1070 - 1000 = 70 and 2400 - 2000 = 400 for the frame, and 80 - 50 = 30 for
    // the dispatch batch. That is 500 ticks, which convert to 19230.
    EXPECT_EQ(result, static_cast<uint64_t>(static_cast<float>(70 + 400 + 30) * 38.46154f));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Two dispatch batches follow each other inside one query. The first leaves before the end, so its
// ticks must be kept until the second one's are added.
TEST_F(GlesQueryTest, ADispatchBatchSubmittedMidQueryCountsItsTicks)
{
    gles_framebuffer *fb = colour_fb();
    GLuint id = gen();
    glBeginQuery(GL_TIME_ELAPSED_EXT, id);
    ASSERT_TRUE(gles_frame_ensure_compute_batch(ctx_));
    gfx_query_pool *first = gles_cmd_batch_get_query_pool(fs_->compute_batch, -1);
    ASSERT_NE(first, nullptr) << "the new batch resumed the timer";
    // The batch holds no GPU work, so it completes (and gives back its pool)
    // without waiting for the GPU: what the GPU would write is set, and the
    // slots are named, before it is submitted.
    const std::vector<Write> submitted = {{GFX_QUERY_STREAM_COMPUTE, &first->slots[0]},
                                          {GFX_QUERY_STREAM_COMPUTE, &first->slots[1]}};
    set(first, 0, 10);
    set(first, 1, 25);
    // Submitted while the query is active, as a hazard submits it.
    ASSERT_EQ(gles_frame_submit_compute_batch(ctx_), 0u);
    // Submitting the batch records the closing write without any glEndQuery, so the first batch
    // has a complete pair of its own.
    EXPECT_EQ(take_writes(), submitted) << "its share ends before it is submitted";

    ASSERT_TRUE(gles_frame_ensure_compute_batch(ctx_));
    gfx_query_pool *second = gles_cmd_batch_get_query_pool(fs_->compute_batch, -1);
    ASSERT_NE(second, nullptr);
    set(second, 0, 100);
    set(second, 1, 140);
    // Query 1 is written even where the framebuffer awaits revalidation:
    // the batch is read all the same.
    fb->needs_validation = 1;
    // The end has to close the second batch's pair although the framebuffer is marked for
    // validation. Without slot 1 the batch would have a start and no end to subtract it from.
    glEndQuery(GL_TIME_ELAPSED_EXT);
    fb->needs_validation = 0;
    const std::vector<Write> ended = {{GFX_QUERY_STREAM_COMPUTE, &second->slots[0]},
                                      {GFX_QUERY_STREAM_COMPUTE, &second->slots[1]}};
    EXPECT_EQ(take_writes(), ended);
    // When such batches complete is not the test's to say: only the ticks of
    // both are checked.
    GLuint64 result = 0;
    glGetQueryObjectui64vEXT(id, GL_QUERY_RESULT, &result);
    // 25 - 10 = 15 ticks from the first batch and 140 - 100 = 40 from the second make 55, which
    // convert to 2115.
    EXPECT_EQ(result, static_cast<uint64_t>(static_cast<float>(15 + 40) * 38.46154f));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A result request whose transfer batch cannot be submitted drops that
// batch: its events complete, the query's share of it is collected and the
// request answers instead of leaving the batch open to wait on for ever.
TEST_F(GlesQueryTest, ATransferBatchThatFailsToSubmitIsDroppedForTheResult)
{
    colour_fb();
    // Opened before the query begins, so that the query takes a share in this batch and its
    // completion depends on it.
    ASSERT_TRUE(gles_frame_begin_transfer_batch(ctx_));
    GLuint id = gen();
    glBeginQuery(GL_TIME_ELAPSED_EXT, id);
    glEndQuery(GL_TIME_ELAPSED_EXT);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gles_query *query = object(id);
    ASSERT_NE(query, nullptr);
    ASSERT_EQ(query->record.transfer_event, fs_->transfer_batch->event) << "the query waits for the transfer batch";

    // Stands in for the queue submission and returns a non-zero status without doing anything, so
    // the batch never reaches the queue. The lambda captures nothing, which lets it convert to a
    // plain function pointer.
    glesp_frame_seams_current.submit = [](gfx_queue *, gfx_job_chain_list *const *, uint32_t, uint8_t,
                                          cmar_dependency_list *const *, const uint64_t *const *, const uint32_t *,
                                          cmar_event **, uint32_t) -> uint32_t { return 2; };
    // The answer is kept in a variable so that the real submission function is back in place
    // before the checks and the teardown.
    const GLuint answer = available(id);
    glesp_frame_seams_reset();
    EXPECT_EQ(fs_->transfer_batch, nullptr) << "the batch that failed is dropped";
    // Available here means that nothing is left to wait for, not that the GPU ran the batch; the
    // error below is what tells the caller about the failure.
    EXPECT_EQ(answer, 1u) << "its share is collected once its events complete";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY)) << "the failed submission is reported";
}

TEST_F(GlesQueryTest, ACounterWithoutAFrameOpensOneOnTheDrawFramebuffer)
{
    gles_framebuffer *fb = colour_fb();
    ASSERT_EQ(fs_->stream.batch, nullptr);
    GLuint id = gen();
    glQueryCounterEXT(id, GL_TIMESTAMP_EXT);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_NE(fs_->stream.batch, nullptr);
    EXPECT_EQ(fs_->stream.owner, fb);
    // A timestamp is a single write and not a span, so the query never becomes active and later
    // batches have no timer to resume.
    EXPECT_EQ(ctx_->draw_flags & GLES_DRAW_TIMER_QUERY, 0u);
    gles_query *query = object(id);
    ASSERT_NE(query, nullptr);
    // The slot belongs to the query's own pool, unlike time-elapsed queries, whose values lie in
    // pools held by the batches.
    const std::vector<Write> stamp = {{GFX_QUERY_STREAM_RENDER, &query->pool.slots[0]}};
    EXPECT_EQ(take_writes(), stamp) << "the timestamp is written in the frame's contents";
    set(&query->pool, 0, 1000);
    GLuint64 result = 0;
    glGetQueryObjectui64vEXT(id, GL_QUERY_RESULT, &result);
    // One absolute value is converted, with no start to subtract: 1000 ticks give 38461 after the
    // fraction is dropped.
    EXPECT_EQ(result, static_cast<uint64_t>(1000.0f * 38.46154f));
    // Re-used once collected: the same object.
    glQueryCounterEXT(id, GL_TIMESTAMP_EXT);
    EXPECT_EQ(object(id), query);
    // The second counter call opened work whose result is not read, so it is finished here before
    // the error check and the teardown.
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
