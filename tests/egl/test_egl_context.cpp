// EGL contexts and the thread's current binding: creation with versions,
// attributes and share contexts, destruction while current elsewhere,
// queries, surfaceless eglMakeCurrent, thread release and exit, and
// termination deferred by a current context. Each test initialises
// displays of its own and leaves them terminated.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/vexa_buildinfo.h"
#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_winsys.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "tests/egl/egl_unload.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// Only its address matters: display_init returns it as a window-system handle that is not null.
int g_handle;

// The smallest table these tests need: it accepts every native display and offers no configuration
// callbacks, so the built-in configurations are used as they are.
egl_winsys_implementation MakeTable()
{
    egl_winsys_implementation t{};
    t.probe_native_display = [](void *, const int32_t *, int32_t *valid) -> int32_t {
        *valid = 1;
        return EGL_SUCCESS;
    };
    t.display_init = [](void *, egl_display *, const int32_t *) -> void * { return &g_handle; };
    t.display_term = [](void *) {};
    return t;
}
const egl_winsys_implementation g_table = MakeTable();

// One thread's turn after another's, without sleeping.
class Turns {
  public:
    // The turn is changed under the lock, so a thread between its check and its wait cannot miss
    // the wake-up.
    void Give(int turn)
    {
        std::lock_guard<std::mutex> lock(m_);
        turn_ = turn;
        cv_.notify_all();
    }
    // Waits for an exact turn. The number is kept, so a Give that comes before the Await is not
    // lost, but a turn must not be passed on before its waiter has seen it. The tests hand turns
    // back and forth to guarantee that.
    void Await(int turn)
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return turn_ == turn; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    // No thread awaits 0, so the first Await blocks until some thread gives a turn.
    int turn_ = 0;
};

class EglContextTest : public KgateTest {
  protected:
    void SetUp() override { KgateTest::SetUp(); }

    // The main thread's binding has to end before the displays do, because a current context
    // defers termination and the state would then not be 0.
    void TearDown() override
    {
        eglMakeCurrent(EGL_NO_DISPLAY, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // The release is made through a real display as well. Neither result is checked, since
        // there may be nothing to release.
        if (!opened.empty())
            eglMakeCurrent(opened[0], EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        for (EGLDisplay d : opened)
            EXPECT_EQ(eglTerminate(d), EGL_TRUE);
        // A separate pass after all terminations: state 0 means that nothing is still deferred.
        // The display structure can still be read after its termination.
        for (EGLDisplay d : opened)
            EXPECT_EQ(static_cast<egl_display *>(d)->state, 0u);
        eglp_winsys_set_default(nullptr);
        egl_test_unload_library();
        KgateTest::TearDown();
    }

    EGLDisplay Open()
    {
        // Each call uses a new native handle and so gets a display with no contexts or bindings
        // from earlier tests.
        static uintptr_t next = 0x63000;
        eglp_winsys_set_default(&g_table);
        EGLDisplay d = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(next++));
        EXPECT_NE(d, EGL_NO_DISPLAY);
        EXPECT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
        opened.push_back(d);
        return d;
    }

    // Takes the list by value so that the end mark can be added to its own copy; an empty list
    // becomes a bare EGL_NONE. It checks nothing itself, so that callers can test refusals and
    // read the error.
    static EGLContext Create(EGLDisplay d, std::vector<EGLint> list, EGLContext share = EGL_NO_CONTEXT,
                             EGLConfig config = EGL_NO_CONFIG_KHR)
    {
        list.push_back(EGL_NONE);
        return eglCreateContext(d, config, share, list.data());
    }

    static EGLint Query(EGLDisplay d, EGLContext c, EGLint attribute)
    {
        EGLint v = -12345;
        EXPECT_EQ(eglQueryContext(d, c, attribute, &v), EGL_TRUE) << std::hex << attribute;
        return v;
    }

    // A context handle is the address of its egl_context. Reading through it is valid only while
    // the context's list or a binding still holds a reference.
    static egl_context *C(EGLContext c) { return static_cast<egl_context *>(c); }

    // Counts bindings on the display over all threads. It is read without a lock, so the tests
    // call it when no other thread is binding or releasing.
    static uint32_t Bindings(EGLDisplay d) { return static_cast<egl_display *>(d)->current_binding_count; }

    // Tells whether the display still knows the context, by trying a query on it.
    static bool Listed(EGLDisplay d, EGLContext c)
    {
        EGLint v = 0;
        bool ok = eglQueryContext(d, c, EGL_CONFIG_ID, &v) == EGL_TRUE;
        // Clears the EGL_BAD_CONTEXT of a failed lookup, so that it does not turn up in the
        // caller's next error check.
        eglGetError();
        return ok;
    }

    std::vector<EGLDisplay> opened;
};

TEST_F(EglContextTest, VersionsAgainstTheRenderableTypes)
{
    EGLDisplay d = Open();
    struct Case {
        EGLint major, minor;
        bool accepted;
    };
    // Unlisted minors such as 2.1 and 1.2 are refused and not rounded. The 256 rows guard against
    // a version being cut to eight bits, where 3.256 would pass as 3.0.
    const Case cases[] = {{1, 0, true},  {1, 1, true},   {2, 0, true},    {3, 0, true},   {3, 1, true},
                          {3, 2, true},  {3, 3, false},  {2, 1, false},   {1, 2, false},  {4, 0, false},
                          {0, 0, false}, {-1, 0, false}, {3, 256, false}, {256, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        EGLContext ctx = Create(d, {EGL_CONTEXT_CLIENT_VERSION, c.major, EGL_CONTEXT_MINOR_VERSION_KHR, c.minor});
        // The error is read straight after the creation, before the queries below can replace it.
        EXPECT_EQ(eglGetError(), c.accepted ? EGL_SUCCESS : EGL_BAD_MATCH);
        ASSERT_EQ(ctx != EGL_NO_CONTEXT, c.accepted);
        if (ctx != EGL_NO_CONTEXT) {
            EXPECT_EQ(Query(d, ctx, EGL_CONTEXT_CLIENT_VERSION), c.major);
            EXPECT_EQ(Query(d, ctx, EGL_CONTEXT_MINOR_VERSION_KHR), c.minor);
            EXPECT_EQ(Query(d, ctx, EGL_CONFIG_ID), 0) << "no configuration";
            EXPECT_EQ(eglDestroyContext(d, ctx), EGL_TRUE);
        }
    }

    // A configuration limits the versions to its renderable types.
    EGLConfig configs[1];
    EGLint n = 0;
    ASSERT_EQ(eglGetConfigs(d, configs, 1, &n), EGL_TRUE);
    const EGLint es2_only[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    // Written directly into the display's own configuration, so it holds for each later use of
    // that handle on this display.
    eglp_config_set_attributes(static_cast<eglp_config *>(configs[0]), es2_only);
    // An empty list asks for version 1.0, which needs the ES1 bit that was just removed.
    EXPECT_EQ(Create(d, {}, EGL_NO_CONTEXT, configs[0]), EGL_NO_CONTEXT) << "1.0 by default";
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
    EGLContext es2 = Create(d, {EGL_CONTEXT_CLIENT_VERSION, 2}, EGL_NO_CONTEXT, configs[0]);
    ASSERT_NE(es2, EGL_NO_CONTEXT);
    EXPECT_EQ(Query(d, es2, EGL_CONFIG_ID), 1);
    EXPECT_EQ(eglDestroyContext(d, es2), EGL_TRUE);
    // An address four bytes into an element is not a handle, even though it lies within the table.
    EXPECT_EQ(Create(d, {}, EGL_NO_CONTEXT, static_cast<char *>(configs[0]) + 4), EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetError(), EGL_BAD_CONFIG);
}

TEST_F(EglContextTest, AttributeRefusalsAndPriority)
{
    EGLDisplay d = Open();
    // Each list has one fault, either a value outside the attribute's range or an attribute that
    // context creation does not take.
    const std::vector<EGLint> refused[] = {
        {EGL_CONTEXT_FLAGS_KHR, 2},
        {EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT, 2},
        {EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT, 0},
        {EGL_CONTEXT_PRIORITY_LEVEL_IMG, EGL_NONE},
        {EGL_CONFIG_ID, 1},
    };
    for (const auto &list : refused) {
        SCOPED_TRACE(testing::Message() << std::hex << list[0]);
        EXPECT_EQ(Create(d, list), EGL_NO_CONTEXT);
        EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
    }

    // The GLES side numbers the levels differently: medium is 0, high is 1 and low is 2. The EGL
    // query must translate them back to the level asked for.
    const struct {
        EGLint level;
        uint32_t gles;
    } priorities[] = {
        {EGL_CONTEXT_PRIORITY_HIGH_IMG, 1}, {EGL_CONTEXT_PRIORITY_MEDIUM_IMG, 0}, {EGL_CONTEXT_PRIORITY_LOW_IMG, 2}};
    for (const auto &p : priorities) {
        // The flags attribute is given twice, first with the debug bit and then with 0, to show
        // that the values are combined and not replaced.
        EGLContext c =
            Create(d, {EGL_CONTEXT_PRIORITY_LEVEL_IMG, p.level, EGL_CONTEXT_FLAGS_KHR, 1, EGL_CONTEXT_FLAGS_KHR, 0});
        ASSERT_NE(c, EGL_NO_CONTEXT);
        EXPECT_EQ(gles_context_get_priority(C(c)->gles), p.gles);
        EXPECT_EQ(Query(d, c, EGL_CONTEXT_PRIORITY_LEVEL_IMG), p.level);
        EXPECT_EQ(C(c)->gles->debug_context, 1) << "a later 0 does not clear the debug flag";
        EXPECT_EQ(Query(d, c, EGL_CONTEXT_CLIENT_TYPE), EGL_OPENGL_ES_API);
        EXPECT_EQ(Query(d, c, EGL_RENDER_BUFFER), EGL_NONE) << "not current";
        EGLint v = 0;
        // EGL_WIDTH belongs to surfaces, so a context query refuses it.
        EXPECT_EQ(eglQueryContext(d, c, EGL_WIDTH, &v), EGL_FALSE);
        EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
        EXPECT_EQ(eglQueryContext(d, c, EGL_CONFIG_ID, nullptr), EGL_FALSE);
        EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
        EXPECT_EQ(eglDestroyContext(d, c), EGL_TRUE);
        // The old handle is only looked up in the display's list, where it no longer appears; the
        // test itself must not read through it any more.
        EXPECT_EQ(eglQueryContext(d, c, EGL_CONFIG_ID, &v), EGL_FALSE);
        EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT) << "gone from the list";
        EXPECT_EQ(eglDestroyContext(d, c), EGL_FALSE);
        EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
    }
}

TEST_F(EglContextTest, ShareContextsHandTheirVersionOn)
{
    EGLDisplay d = Open();
    EGLDisplay other = Open();
    EGLContext es31 = Create(d, {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_CONTEXT_MINOR_VERSION_KHR, 1});
    EGLContext es1 = Create(d, {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_CONTEXT_MINOR_VERSION_KHR, 1});
    ASSERT_NE(es31, EGL_NO_CONTEXT);
    ASSERT_NE(es1, EGL_NO_CONTEXT);

    // Version 2 is asked for and 3.1 comes back: with a share context the new one takes over its
    // version, and both end up in one share group.
    EGLContext adopted = Create(d, {EGL_CONTEXT_CLIENT_VERSION, 2}, es31);
    ASSERT_NE(adopted, EGL_NO_CONTEXT);
    EXPECT_EQ(Query(d, adopted, EGL_CONTEXT_CLIENT_VERSION), 3);
    EXPECT_EQ(Query(d, adopted, EGL_CONTEXT_MINOR_VERSION_KHR), 1);
    EXPECT_EQ(gles_context_get_share_group(C(adopted)->gles), gles_context_get_share_group(C(es31)->gles));

    // The reverse of the last case is refused: a request for version 1 cannot take over 3.1.
    EXPECT_EQ(Create(d, {EGL_CONTEXT_CLIENT_VERSION, 1}, es31), EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT) << "GLES1 cannot share with GLES2+";

    // Here a request for 2 is accepted and becomes 1.1, the share context's version, so it is the
    // version taken over that has to fit.
    EGLContext gles1 = Create(d, {EGL_CONTEXT_CLIENT_VERSION, 2}, es1);
    ASSERT_NE(gles1, EGL_NO_CONTEXT);
    EXPECT_EQ(Query(d, gles1, EGL_CONTEXT_CLIENT_VERSION), 1);
    EXPECT_EQ(Query(d, gles1, EGL_CONTEXT_MINOR_VERSION_KHR), 1);
    EXPECT_EQ(gles_context_get_major_version(C(gles1)->gles), 1u);

    EXPECT_EQ(Create(d, {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT, 1}, es31),
              EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH) << "robustness differs from the share context's";

    EXPECT_EQ(Create(other, {EGL_CONTEXT_CLIENT_VERSION, 3}, es31), EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT) << "a share context of another display";
    // The count is back to the list's one reference after a successful creation and three refused
    // ones. The living context that shares with es31 holds none of its own.
    EXPECT_EQ(C(es31)->refcount, 1u) << "the share context's references given back";

    for (EGLContext c : {gles1, adopted, es1, es31})
        EXPECT_EQ(eglDestroyContext(d, c), EGL_TRUE);
}

TEST_F(EglContextTest, FailedKernelStreamStillGivesAContext)
{
    EGLDisplay d = Open();
    EGLContext with = Create(d, {});
    ASSERT_NE(with, EGL_NO_CONTEXT);
    EXPECT_EQ(C(with)->stream_valid, 1);
    // Set after the first context is made, so that the failure falls on the second one and the
    // first shows the normal case.
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 24, EIO, 0, 1), 0u);
    EGLContext without = Create(d, {});
    ASSERT_NE(without, EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    // The failure is recorded here and not reported: creation succeeds, no EGL error is raised,
    // and the export queue exists all the same.
    EXPECT_EQ(C(without)->stream_valid, 0);
    EXPECT_NE(C(without)->export_queue, nullptr);
    EXPECT_EQ(eglDestroyContext(d, without), EGL_TRUE);
    EXPECT_EQ(eglDestroyContext(d, with), EGL_TRUE);
}

TEST_F(EglContextTest, SurfacelessBindingFollowsEveryBindAndRelease)
{
    EGLDisplay d = Open();
    EGLContext a = Create(d, {EGL_CONTEXT_CLIENT_VERSION, 3});
    EGLContext b = Create(d, {EGL_CONTEXT_CLIENT_VERSION, 2});
    ASSERT_NE(a, EGL_NO_CONTEXT);
    ASSERT_NE(b, EGL_NO_CONTEXT);

    // Only the first binding sets viewport and scissor (to 0 x 0 without a
    // draw surface).
    gles_context *ga = C(a)->gles;
    EXPECT_EQ(C(a)->first_bind_pending, 1);
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, a), EGL_TRUE);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_EQ(gles_current_context, ga);
    EXPECT_EQ(C(a)->first_bind_pending, 0);
    // The flag is kept per context, so binding one leaves the other's first binding still to come.
    EXPECT_EQ(C(b)->first_bind_pending, 1);
    EXPECT_EQ(eglGetCurrentContext(), a);
    EXPECT_EQ(eglGetCurrentDisplay(), d);
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), EGL_NO_SURFACE);
    EXPECT_EQ(Bindings(d), 1u);
    EXPECT_EQ(C(a)->current, 1);

    // Binding another context releases the one before it in the same call. The count stays at 1
    // because it counts bindings, not contexts used.
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, b), EGL_TRUE);
    EXPECT_EQ(gles_current_context, C(b)->gles);
    EXPECT_EQ(C(a)->current, 0);
    EXPECT_EQ(Bindings(d), 1u);
    EXPECT_EQ(C(b)->first_bind_pending, 0);
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, a), EGL_TRUE);
    EXPECT_EQ(gles_current_context, ga);
    // Binding what is already current must not take a second reference, or the release at the end
    // would leave the count above 1.
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, a), EGL_TRUE) << "again: the same binding";
    EXPECT_EQ(Bindings(d), 1u);
    EXPECT_EQ(C(a)->refcount, 2u) << "the list's and the binding's";

    // Another thread has a slot of its own.
    std::thread([&] {
        // The current context is kept per thread, so a new thread starts with none, whatever the
        // main thread has bound.
        EXPECT_EQ(gles_current_context, nullptr);
        EXPECT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, a), EGL_FALSE);
        EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS) << "current on the main thread";
        // The main thread gave b up when it went back to a, so it is free to be taken here.
        ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, b), EGL_TRUE);
        EXPECT_EQ(gles_current_context, C(b)->gles);
        EXPECT_EQ(Bindings(d), 2u);
        ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
        EXPECT_EQ(gles_current_context, nullptr);
    }).join();
    // The other thread's bind and release have left this thread's slot as it was.
    EXPECT_EQ(gles_current_context, ga);

    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    EXPECT_EQ(gles_current_context, nullptr);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetCurrentDisplay(), EGL_NO_DISPLAY);
    EXPECT_EQ(Bindings(d), 0u);
    // The binding's reference is gone and the list's is left; destroying the context gives that
    // one back.
    EXPECT_EQ(C(a)->refcount, 1u);
    EXPECT_EQ(eglDestroyContext(d, a), EGL_TRUE);
    EXPECT_EQ(eglDestroyContext(d, b), EGL_TRUE);
}

TEST_F(EglContextTest, MakeCurrentRefusals)
{
    EGLDisplay d = Open();
    EGLDisplay other = Open();
    EGLContext a = Create(d, {});
    EGLContext foreign = Create(other, {});
    ASSERT_NE(a, EGL_NO_CONTEXT);
    // A value that is no surface. It is passed as a handle and nothing here reads through it.
    auto *junk = reinterpret_cast<EGLSurface>(0x4321);

    // A release needs no initialised display.
    EGLDisplay idle = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(0x63FFF));
    // Never initialised, so it is not added to the list of opened displays.
    ASSERT_NE(idle, EGL_NO_DISPLAY);
    EXPECT_EQ(eglMakeCurrent(idle, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);

    struct Case {
        EGLDisplay display;
        EGLSurface draw, read;
        EGLContext context;
        EGLint error;
    };
    // The combination is judged before the handles: one surface without the other, or surfaces
    // without a context, is EGL_BAD_MATCH even though the surface is junk. Only a complete set
    // gets as far as EGL_BAD_SURFACE. The display comes first of all.
    const Case cases[] = {
        {reinterpret_cast<EGLDisplay>(0x99), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT, EGL_BAD_DISPLAY},
        {idle, EGL_NO_SURFACE, EGL_NO_SURFACE, a, EGL_NOT_INITIALIZED},
        {d, junk, EGL_NO_SURFACE, a, EGL_BAD_MATCH},
        {d, EGL_NO_SURFACE, junk, a, EGL_BAD_MATCH},
        {d, junk, junk, EGL_NO_CONTEXT, EGL_BAD_MATCH},
        {d, junk, junk, a, EGL_BAD_SURFACE},
        {d, EGL_NO_SURFACE, EGL_NO_SURFACE, foreign, EGL_BAD_CONTEXT},
        {d, EGL_NO_SURFACE, EGL_NO_SURFACE, reinterpret_cast<EGLContext>(0x5), EGL_BAD_CONTEXT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.error);
        EXPECT_EQ(eglMakeCurrent(c.display, c.draw, c.read, c.context), EGL_FALSE);
        EXPECT_EQ(eglGetError(), c.error);
        // A refused call must leave the thread without a binding, as it was before, and the
        // display's count untouched.
        EXPECT_EQ(gles_current_context, nullptr);
        EXPECT_EQ(Bindings(d), 0u);
    }

    // Two conditions in turn: without a current context the error names the context, and with a
    // surfaceless one it names the surface.
    EXPECT_EQ(eglSwapInterval(d, 1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, a), EGL_TRUE);
    EXPECT_EQ(eglSwapInterval(d, 1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE) << "no surface is current";
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    EXPECT_EQ(eglDestroyContext(d, a), EGL_TRUE);
    EXPECT_EQ(eglDestroyContext(other, foreign), EGL_TRUE);
}

TEST_F(EglContextTest, DestroyWhileCurrentElsewhereWaitsForTheRelease)
{
    EGLDisplay d = Open();
    EGLContext c = Create(d, {EGL_CONTEXT_CLIENT_VERSION, 3});
    ASSERT_NE(c, EGL_NO_CONTEXT);
    // Taken before the thread starts, so that the thread can compare against it after the context
    // has left the list.
    gles_context *gles = C(c)->gles;
    Turns turns;
    // Turn 1 says the context is bound, turn 2 that the main thread has destroyed it, and turn 3
    // that this thread has released it.
    std::thread t([&] {
        ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c), EGL_TRUE);
        turns.Give(1);
        turns.Await(2);
        // Deleted but still current here: the GLES context is still ours.
        EXPECT_EQ(gles_current_context, gles);
        EXPECT_EQ(eglGetCurrentContext(), c);
        EXPECT_EQ(gles_context_get_major_version(gles_current_context), 3u);
        // Still valid to read, because the binding holds a reference. The release on the next line
        // gives up the last one, and after it c must not be read through.
        EXPECT_EQ(C(c)->current, 1);
        ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
        turns.Give(3);
    });
    turns.Await(1);
    // Destruction does not wait for the other thread: it takes the context off the list and
    // returns, while the binding stays counted.
    EXPECT_EQ(eglDestroyContext(d, c), EGL_TRUE) << "at once";
    EXPECT_FALSE(Listed(d, c));
    EXPECT_EQ(Bindings(d), 1u);
    turns.Give(2);
    turns.Await(3);
    t.join();
    EXPECT_EQ(Bindings(d), 0u) << "destroyed by the release (asan checks it is freed once)";
}

TEST_F(EglContextTest, ReleaseThreadAndThreadExitEndBindings)
{
    EGLDisplay d = Open();
    EGLContext a = Create(d, {});
    EGLContext b = Create(d, {});
    std::thread([&] {
        ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, a), EGL_TRUE);
        // Destroyed while current on the same thread: the binding keeps it alive until
        // eglReleaseThread ends that binding and with it the context.
        EXPECT_EQ(eglDestroyContext(d, a), EGL_TRUE);
        EXPECT_EQ(eglReleaseThread(), EGL_TRUE);
        EXPECT_EQ(gles_current_context, nullptr);
        EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "a fresh thread state";
    }).join();
    EXPECT_EQ(Bindings(d), 0u);

    // This thread ends without releasing anything, so it is its exit that has to give up the
    // binding.
    std::thread([&] { ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, b), EGL_TRUE); }).join();
    EXPECT_EQ(Bindings(d), 0u) << "the exiting thread gave its binding back";
    EXPECT_EQ(C(b)->current, 0);
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, b), EGL_TRUE) << "free for another thread";
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    EXPECT_EQ(eglDestroyContext(d, b), EGL_TRUE);
}

TEST_F(EglContextTest, TerminationWaitsForTheCurrentContext)
{
    EGLDisplay d = Open();
    EGLContext a = Create(d, {});
    // Never made current and never destroyed by the test, so the termination has to clean it up.
    EGLContext idle = Create(d, {});
    ASSERT_NE(idle, EGL_NO_CONTEXT);
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, a), EGL_TRUE);
    // Succeeds at once, but the display goes to state 2, a termination still waiting for the
    // binding to end.
    ASSERT_EQ(eglTerminate(d), EGL_TRUE);
    EXPECT_EQ(static_cast<egl_display *>(d)->state, 2u);
    EXPECT_EQ(gles_current_context, C(a)->gles) << "still usable";
    EGLint v = 0;
    // Although the context still works for GLES calls, the display counts as not initialised for
    // EGL calls that need it, including binding the same context again.
    EXPECT_EQ(eglQueryContext(d, a, EGL_CONFIG_ID, &v), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
    EXPECT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, a), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
    // A release is let through in this state; if it were refused like a bind, the termination
    // could never complete.
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    EXPECT_EQ(static_cast<egl_display *>(d)->state, 0u) << "the release completed the termination";
    EXPECT_EQ(eglp_find_unterminated_state(static_cast<egl_display *>(d)), 0u);

    // The exit of the thread holding the context completes it too.
    ASSERT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
    EGLContext b = Create(d, {});
    Turns turns;
    // Returns without releasing its context, so the thread's exit has to end the binding and then
    // finish the termination.
    std::thread t([&] {
        ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, b), EGL_TRUE);
        turns.Give(1);
        turns.Await(2);
    });
    turns.Await(1);
    ASSERT_EQ(eglTerminate(d), EGL_TRUE);
    EXPECT_EQ(static_cast<egl_display *>(d)->state, 2u);
    turns.Give(2);
    t.join();
    // The display stays in the opened list: TearDown terminates it again, which EGL allows for a
    // display that is not initialised.
    EXPECT_EQ(static_cast<egl_display *>(d)->state, 0u);
}

TEST_F(EglContextTest, GlesContextLookupForOtherApis)
{
    EGLDisplay d = Open();
    EGLContext c = Create(d, {});
    EXPECT_EQ(eglp_context_get_gles_context(static_cast<egl_display *>(d), c), C(c)->gles);
    // Both arguments are checked against what the library knows, so a wrong display or context
    // gives null and no EGL call has to succeed first.
    EXPECT_EQ(eglp_context_get_gles_context(static_cast<egl_display *>(d), reinterpret_cast<void *>(0x8)), nullptr);
    EXPECT_EQ(eglp_context_get_gles_context(reinterpret_cast<egl_display *>(0x10), c), nullptr);
    EXPECT_EQ(eglDestroyContext(d, c), EGL_TRUE);
    EXPECT_EQ(eglp_context_get_gles_context(static_cast<egl_display *>(d), c), nullptr);
}

// Threads binding contexts of their own while another destroys contexts.
TEST_F(EglContextTest, ConcurrentBindingAndDestruction)
{
    EGLDisplay d = Open();
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::vector<EGLContext> own(kThreads);
    // One context for each binding thread, all made up front, since a context can be current on
    // only one thread at a time.
    for (EGLContext &c : own)
        c = Create(d, {EGL_CONTEXT_CLIENT_VERSION, 2});
    // The threads count failures in an atomic instead of using test assertions, and the total is
    // checked after they have all been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
        threads.emplace_back([&, i] {
            for (int r = 0; r < kRounds; r++) {
                // The second test runs only if the bind succeeded; it makes sure this thread sees
                // its own context while the others bind theirs.
                if (eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, own[i]) != EGL_TRUE ||
                    gles_current_context != C(own[i])->gles)
                    failures++;
                if (eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) != EGL_TRUE)
                    failures++;
            }
        });
    // Creates and destroys contexts on the same display all the while, so that the list changes as
    // the other threads look their contexts up in it.
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds; r++) {
            EGLContext c = Create(d, {});
            if (c == EGL_NO_CONTEXT || eglDestroyContext(d, c) != EGL_TRUE)
                failures++;
        }
    });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // 4 threads with 40 rounds make 160 binds and 160 releases, so a single lost update would
    // leave the count off 0.
    EXPECT_EQ(Bindings(d), 0u);
    for (EGLContext c : own) {
        EXPECT_EQ(C(c)->refcount, 1u);
        EXPECT_EQ(eglDestroyContext(d, c), EGL_TRUE);
    }
    // An empty list shows that none of the 40 short-lived contexts was left behind either.
    EXPECT_EQ(static_cast<egl_display *>(d)->contexts.head, nullptr);
}

// What a GLES client prints first: the strings of the context it made
// current through EGL.
TEST_F(EglContextTest, ClientReadsTheStringsOfItsCurrentContext)
{
    EGLDisplay d = Open();
    const std::string version = buildinfo_get_version_string();
    // Asking for version 3 without a minor gives a context whose string says 3.2. The last member
    // is the number of spaces in the extension string, so adding or removing an extension means
    // changing it.
    const struct {
        EGLint client_version;
        const char *version;
        size_t extensions;
    } cases[] = {{3, "OpenGL ES 3.2 ", 96}, {1, "OpenGL ES-CM 1.1 ", 52}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.client_version);
        EGLContext ctx = Create(d, {EGL_CONTEXT_CLIENT_VERSION, c.client_version});
        ASSERT_NE(ctx, EGL_NO_CONTEXT);
        // glGetString answers for the current context, so the binding has to come before the
        // strings are read.
        ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx), EGL_TRUE);
        EXPECT_STREQ(reinterpret_cast<const char *>(glGetString(GL_VENDOR)), "Qor");
        const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
        EXPECT_TRUE(renderer != nullptr && renderer[0] != '\0');
        // The prefix ends in a space and the build's version string follows it directly, so the
        // whole string is compared.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(glGetString(GL_VERSION))), c.version + version);
        std::string extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
        EXPECT_EQ(static_cast<size_t>(std::count(extensions.begin(), extensions.end(), ' ')), c.extensions);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // Released before the destruction, so the context goes away at once and the next case
        // starts with nothing current.
        ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
        EXPECT_EQ(eglDestroyContext(d, ctx), EGL_TRUE);
    }
}

} // namespace
