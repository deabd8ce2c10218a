// EGL displays, thread state, strings, eglGetProcAddress and the hook
// registry, over a small window-system table of the test's own. Displays
// live for the whole process, so each test uses native displays of its own
// and leaves every display it initialised terminated.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_winsys.h"
#include "gles/api/vexa_gles_entry.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "tests/egl/egl_fixture.h"
#include "tests/egl/egl_unload.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// Native displays the fake probe treats specially.
void *const kNotMine = reinterpret_cast<void *>(0xBAD0);
void *const kProbeFails = reinterpret_cast<void *>(0xBAD1);

// The state behind the window-system table. The table holds plain function pointers, so its
// callbacks can capture nothing and have to reach this through a global. The counters are atomic
// because display_term can run on a second thread while the test thread reads terms.
struct FakeWinsys {
    std::atomic<int> inits{0};
    std::atomic<int> terms{0};
    bool init_fails = false;
    // display_init ends the process with this status (0: it does not), as
    // Xlib does on a broken connection; display_term then says so.
    int init_exit = 0;
    // SetUp does not reset this field, unlike the others, so a test that changes it has to put it
    // back before it ends. The names are separated by single spaces, with none at the end.
    const char *extensions = "EGL_FAKE_one EGL_FAKE_two";
};
FakeWinsys g_fake;

// Value-initialising t leaves each member not assigned here null. The lambdas capture nothing,
// which is what lets them convert to the table's function pointers; a capture would stop this from
// compiling.
egl_winsys_implementation MakeTable()
{
    egl_winsys_implementation t{};
    // There are two ways to refuse a display. An error return leaves *valid unwritten and is what
    // eglGetError later reports; a success return with *valid at 0 means the display is not this
    // window system's, and eglGetDisplay then gives no display and no error.
    t.probe_native_display = [](void *native, const int32_t *, int32_t *valid) -> int32_t {
        if (native == kProbeFails)
            return EGL_BAD_NATIVE_WINDOW;
        *valid = native != kNotMine;
        return EGL_SUCCESS;
    };
    // Counts only when it succeeds, so a refused initialisation needs no matching display_term in
    // the balance TearDown checks. The pointer returned is the one egl_get_winsys_display hands
    // back, which the tests compare with &g_fake.
    t.display_init = [](void *, egl_display *, const int32_t *) -> void * {
        if (g_fake.init_fails)
            return nullptr;
        if (g_fake.init_exit != 0)
            exit(g_fake.init_exit);
        g_fake.inits++;
        return &g_fake;
    };
    // Prints only when init_exit is set. The death test matches this text on stderr to learn that
    // another display was terminated during the exit.
    t.display_term = [](void *) {
        g_fake.terms++;
        if (g_fake.init_exit != 0)
            fprintf(stderr, "display_term\n");
    };
    t.get_extension_string = [](void *) { return g_fake.extensions; };
    return t;
}
const egl_winsys_implementation g_table = MakeTable();

// Makes a native display value that the fake only compares and never reads through. Small n stay
// clear of the two special values, for example Native(1) is 0x10001. A test needs numbers no other
// test uses, since a display made for one is found again later in the process.
void *Native(uintptr_t n)
{
    return reinterpret_cast<void *>(0x10000 + n);
}

egl_display *D(EGLDisplay d)
{
    return static_cast<egl_display *>(d);
}

// Brackets each test with a fresh fake and a balance check. SetUp installs the table before it
// asks for the default display, and TearDown compares the counters before it removes the table and
// unloads the library.
class EglDisplayTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        g_fake.inits = 0;
        g_fake.terms = 0;
        g_fake.init_fails = false;
        g_fake.init_exit = 0;
        eglp_winsys_set_default(&g_table);
        // The default display is the oldest of the process.
        dflt = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        ASSERT_NE(dflt, EGL_NO_DISPLAY);
    }

    void TearDown() override
    {
        // Removed first, so a test that installed a hook, even one that stopped early, does not
        // pass it on to the next test.
        eglp_display_terminate_wait_hook_set(nullptr);
        // A display left initialised shows here as one more init than term, and a display_term
        // called twice shows as the reverse.
        EXPECT_EQ(g_fake.inits.load(), g_fake.terms.load()) << "display_init and display_term unbalanced";
        eglp_winsys_set_default(nullptr);
        egl_test_unload_library();
        KgateTest::TearDown();
    }

    EGLDisplay dflt = EGL_NO_DISPLAY;
};

} // namespace

TEST_F(EglDisplayTest, ErrorIsPerThreadAndResetByReading)
{
    // The refused call sets an error and leaves the bound API at OpenGL ES. The eglQueryAPI call
    // after it succeeds and replaces the error, so the eglGetError below reads EGL_SUCCESS
    // although nothing had read the first one.
    EXPECT_EQ(eglBindAPI(EGL_OPENVG_API), EGL_FALSE);
    EXPECT_EQ(eglQueryAPI(), static_cast<EGLenum>(EGL_OPENGL_ES_API));
    EXPECT_EQ(eglGetError(), EGL_SUCCESS) << "eglQueryAPI sets the error too";

    // Sets an error on this thread that must survive the other thread's work. That thread starts
    // with EGL_SUCCESS and then fails a call of its own; after the join this thread still reads
    // its EGL_BAD_PARAMETER once, and the second read gives EGL_SUCCESS.
    EXPECT_EQ(eglBindAPI(EGL_OPENVG_API), EGL_FALSE);
    EGLint other = 0;
    std::thread t([&] {
        other = eglGetError();
        eglGetCurrentSurface(0x1234);
        // Left set: the exiting thread frees its state.
    });
    t.join();
    EXPECT_EQ(other, EGL_SUCCESS);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);

    EXPECT_EQ(eglBindAPI(EGL_OPENGL_ES_API), EGL_TRUE);
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);

    bool released = false;
    std::thread never([&] { released = eglReleaseThread() == EGL_TRUE; });
    never.join();
    EXPECT_TRUE(released) << "a thread that never called EGL";
}

TEST_F(EglDisplayTest, DefaultDisplayKeepsItsHandleAcrossTermination)
{
    EXPECT_EQ(eglGetDisplay(EGL_DEFAULT_DISPLAY), dflt);
    EXPECT_EQ(eglp_find_unterminated_state(D(dflt)), 0u);

    EGLint major = 0, minor = 0;
    ASSERT_EQ(eglInitialize(dflt, &major, &minor), EGL_TRUE);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 4);
    EXPECT_EQ(eglp_find_unterminated_state(D(dflt)), 7u);
    EXPECT_EQ(eglp_has_display_terminated(D(dflt)), 0u);
    EXPECT_EQ(D(dflt)->device_context, cctxp_global_peek()) << "the oldest display shares the process-wide context";
    EXPECT_EQ(egl_get_winsys_display(D(dflt)), &g_fake);

    // Again on an initialised display: no second display_init.
    ASSERT_EQ(eglInitialize(dflt, nullptr, nullptr), EGL_TRUE);
    EXPECT_EQ(g_fake.inits.load(), 1);

    // Initialisation is not counted: one eglTerminate undoes both eglInitialize calls above, so
    // the state returns to 0 and terms is 1.
    ASSERT_EQ(eglTerminate(dflt), EGL_TRUE);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_EQ(eglp_find_unterminated_state(D(dflt)), 0u);
    EXPECT_EQ(eglp_has_display_terminated(D(dflt)), 1u);
    EXPECT_EQ(g_fake.terms.load(), 1);

    EXPECT_EQ(eglGetDisplay(EGL_DEFAULT_DISPLAY), dflt);
    ASSERT_EQ(eglInitialize(dflt, &major, &minor), EGL_TRUE);
    EXPECT_EQ(eglp_find_unterminated_state(D(dflt)), 7u);
    ASSERT_EQ(eglTerminate(dflt), EGL_TRUE);
    // Must not reach display_term again. The test has made two display_init calls and two
    // display_term calls by now, and a third would fail the balance check in TearDown.
    EXPECT_EQ(eglTerminate(dflt), EGL_TRUE) << "terminating an uninitialised display succeeds";
}

TEST_F(EglDisplayTest, ProbeDecidesWhichNativeDisplaysGetOne)
{
    // Both native displays get EGL_NO_DISPLAY, and only the error tells them apart: a probe that
    // says no leaves EGL_SUCCESS, while a probe that fails passes its own code through.
    EXPECT_EQ(eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(kNotMine)), EGL_NO_DISPLAY);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_EQ(eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(kProbeFails)), EGL_NO_DISPLAY);
    EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_WINDOW);

    EGLDisplay a = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(Native(1)));
    EXPECT_NE(a, EGL_NO_DISPLAY);
    EXPECT_NE(a, dflt);
    EXPECT_EQ(eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(Native(1))), a);

    // A table without a probe has only the default display.
    egl_winsys_implementation bare{};
    eglp_winsys_set_default(&bare);
    EXPECT_EQ(eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(Native(2))), EGL_NO_DISPLAY);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    // Even the default display is refused when a non-empty attribute list meets a table with no
    // function to handle one. The temporary vector lives until the end of the full expression, so
    // the pointer is good for the whole call.
    EXPECT_EQ(eglp_display_get_or_create(EGL_DEFAULT_DISPLAY, &bare, std::vector<int32_t>{1, 2, EGL_NONE}.data()),
              nullptr);
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
}

TEST_F(EglDisplayTest, PlatformAttributesFindTheirDisplay)
{
    const int32_t a1[] = {0x3100, 1, EGL_NONE};
    const int32_t a1b2[] = {0x3100, 1, 0x3101, 2, EGL_NONE};
    const int32_t a2[] = {0x3100, 2, EGL_NONE};
    const int32_t empty[] = {EGL_NONE};
    void *native = Native(10);

    egl_display *plain = eglp_display_get_or_create(native, &g_table, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(eglp_display_get_or_create(native, &g_table, empty), plain) << "an empty list is no list";

    egl_display *with = eglp_display_get_or_create(native, &g_table, a1);
    ASSERT_NE(with, nullptr);
    EXPECT_NE(with, plain);
    // A longer list still finds the display whose stored pairs it contains: {0x3100, 1} was
    // stored, and the extra pair {0x3101, 2} does not make a new display. A different value for
    // the same name does, as a2 shows below.
    EXPECT_EQ(eglp_display_get_or_create(native, &g_table, a1b2), with);
    EXPECT_EQ(eglp_display_get_or_create(native, &g_table, a1), with);
    egl_display *other = eglp_display_get_or_create(native, &g_table, a2);
    EXPECT_NE(other, with);
    EXPECT_NE(other, plain);
    // The stored copy is the display's own.
    ASSERT_NE(with->platform_attributes, nullptr);
    EXPECT_NE(with->platform_attributes, a1);
    // Compares all three integers, the terminating EGL_NONE included, so the copy has to be a
    // complete list.
    EXPECT_EQ(std::memcmp(with->platform_attributes, a1, sizeof(a1)), 0);
    // eglGetDisplay passes no attributes, so it has to pick the plain display although two others
    // now share the same native display.
    EXPECT_EQ(eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(native)), plain);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
}

TEST_F(EglDisplayTest, InitializeRefusesWhatItCannotUse)
{
    EXPECT_EQ(eglInitialize(EGL_NO_DISPLAY, nullptr, nullptr), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
    // A handle that is not null but was never given out. An int is much smaller than an
    // egl_display, so a check that read display fields through this pointer would run past it.
    int not_a_display = 0;
    EXPECT_EQ(eglInitialize(&not_a_display, nullptr, nullptr), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
    EXPECT_EQ(eglTerminate(&not_a_display), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);

    EGLDisplay d = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(Native(20)));
    g_fake.init_fails = true;
    EGLint major = 0;
    EXPECT_EQ(eglInitialize(d, &major, nullptr), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
    // A failed eglInitialize leaves the caller's version variables as they were.
    EXPECT_EQ(major, 0);
    EXPECT_EQ(eglp_find_unterminated_state(D(d)), 0u) << "the failure gives the device context back";
    EXPECT_EQ(egl_check_display_valid_and_retain(D(d)), EGL_NOT_INITIALIZED);

    // The failure is not lasting: the same handle initialises once display_init works again.
    g_fake.init_fails = false;
    ASSERT_EQ(eglInitialize(d, &major, nullptr), EGL_TRUE);
    EXPECT_EQ(major, 1);
    ASSERT_EQ(eglTerminate(d), EGL_TRUE);
}

// The unload hook runs on the thread that exits, here inside eglInitialize
// with that display's mutex held: it terminates the other displays and
// leaves that one, and the process ends with the window system's status.
TEST_F(EglDisplayTest, AnExitInsideInitialisationUnloadsWithoutWaiting)
{
    // In this style the child process runs the test binary again and goes through this test from
    // its start, so it has its own displays and its own g_fake. Nothing inside the EXPECT_EXIT
    // statement changes the parent's counters, and the parent's balance check holds.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EGLDisplay d = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(Native(25)));
    ASSERT_NE(d, EGL_NO_DISPLAY);
    EXPECT_EXIT(
        {
            // A hang is the fault: end it as a signal rather than waiting.
            alarm(30);
            if (eglInitialize(dflt, nullptr, nullptr) == EGL_TRUE) {
                // Set only after dflt is initialised, or that first call would already exit. The
                // next eglInitialize then ends the process with 7 from within display_init. If
                // either call returns without doing what is expected, the exit(1) below gives the
                // wrong status and the test fails.
                g_fake.init_exit = 7;
                eglInitialize(d, nullptr, nullptr);
            }
            exit(1);
        },
        testing::ExitedWithCode(7), "display_term");
}

TEST_F(EglDisplayTest, LaterDisplaysOwnTheirDeviceContext)
{
    EGLDisplay second = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(Native(30)));
    ASSERT_EQ(eglInitialize(dflt, nullptr, nullptr), EGL_TRUE);
    ASSERT_EQ(eglInitialize(second, nullptr, nullptr), EGL_TRUE);
    cctx_device_context *shared = D(dflt)->device_context;
    cctx_device_context *own = D(second)->device_context;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(shared, cctxp_global_peek());
    // Initialising both displays at once shows that the second does not borrow the first one's
    // context. Its count of 1 means that terminating it drops the last reference, and its pointer
    // is null afterwards.
    EXPECT_NE(own, shared);
    EXPECT_EQ(own->refcount, 1) << "held by the display alone";
    // The extension string lives in the display's own device context.
    EXPECT_NE(D(second)->extension_string, nullptr);
    ASSERT_EQ(eglTerminate(second), EGL_TRUE);
    ASSERT_EQ(eglTerminate(dflt), EGL_TRUE);
    EXPECT_EQ(D(second)->device_context, nullptr);
}

namespace {
// At namespace scope because the wait hook is a plain function pointer and its lambda cannot
// capture a local.
std::atomic<int> g_waiting{0};
}

TEST_F(EglDisplayTest, TerminationWaitsForEntryPointsUsingTheDisplay)
{
    EGLDisplay d = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(Native(40)));
    ASSERT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
    // An entry point on this thread is using the display.
    ASSERT_EQ(egl_check_display_valid_and_retain(D(d)), EGL_SUCCESS);

    // Cleared before the hook is installed and the thread started. Clearing it later could wipe
    // out the hook's signal and leave the loop below spinning for ever.
    g_waiting = 0;
    eglp_display_terminate_wait_hook_set([](egl_display *) { g_waiting = 1; });
    std::atomic<bool> returned{false};
    std::thread terminator([&] {
        EXPECT_EQ(eglTerminate(d), EGL_TRUE);
        returned = true;
    });
    while (g_waiting.load() == 0)
        std::this_thread::yield();
    // The terminator is past the point of no return but cannot get past
    // the semaphore while the use is held.
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(g_fake.terms.load(), 0);
    // A refused retain takes no use of the display, so the single release further down is enough
    // to let the terminator go on.
    EXPECT_EQ(egl_check_display_valid_and_retain(D(d)), EGL_NOT_INITIALIZED) << "no new use while terminating";
    EXPECT_EQ(eglInitialize(d, nullptr, nullptr), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
    // Gives back the use taken before the thread started. It has to come before the join:
    // eglTerminate waits for this release, so joining first would deadlock.
    egl_display_release(D(d));
    terminator.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(g_fake.terms.load(), 1);
    EXPECT_EQ(eglp_find_unterminated_state(D(d)), 0u);
}

TEST_F(EglDisplayTest, QueryStringAnswersPerDisplay)
{
    EXPECT_EQ(eglQueryString(EGL_NO_DISPLAY, EGL_VENDOR), nullptr);
    EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
    // The handle is known but not initialised, which gives a different error from the
    // EGL_NO_DISPLAY case above.
    EXPECT_EQ(eglQueryString(dflt, EGL_VENDOR), nullptr);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);

    ASSERT_EQ(eglInitialize(dflt, nullptr, nullptr), EGL_TRUE);
    EXPECT_STREQ(eglQueryString(dflt, EGL_VENDOR), "Qor");
    EXPECT_STREQ(eglQueryString(dflt, EGL_VERSION), "1.4 Drovane-\"" VEXA_RELEASE_ID "\"");
    EXPECT_STREQ(eglQueryString(dflt, EGL_CLIENT_APIS), "OpenGL_ES");
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_EQ(eglQueryString(dflt, EGL_DRAW), nullptr);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);

    // The window system's names first, then the display list.
    std::string ext = eglQueryString(dflt, EGL_EXTENSIONS);
    // rfind with position 0 tests for a prefix. The space that ends the pattern makes sure the
    // last name is matched whole and not as the start of a longer one.
    EXPECT_EQ(ext.rfind("EGL_FAKE_one EGL_FAKE_two EGL_KHR_config_attribs EGL_KHR_image ", 0), 0u) << ext;
    // The last name is 33 characters long, so this also shows that the list ends without a
    // trailing space.
    EXPECT_EQ(ext.substr(ext.size() - 33), "EGL_EXT_create_context_robustness");
    // With EGL_NO_DISPLAY the extension query succeeds where the vendor query failed: it returns
    // the client list, which has none of the window system's names.
    std::string client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EXPECT_EQ(client, "EGL_EXT_client_extensions EGL_EXT_platform_base EGL_KHR_client_get_all_proc_addresses");
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    ASSERT_EQ(eglTerminate(dflt), EGL_TRUE);

    // A window system without names contributes nothing.
    g_fake.extensions = nullptr;
    // The names were changed while the display was terminated, so the new initialisation works
    // with the null pointer. The list must then begin with the first display name and no leading
    // space.
    ASSERT_EQ(eglInitialize(dflt, nullptr, nullptr), EGL_TRUE);
    EXPECT_EQ(std::string(eglQueryString(dflt, EGL_EXTENSIONS)).rfind("EGL_KHR_config_attribs ", 0), 0u);
    ASSERT_EQ(eglTerminate(dflt), EGL_TRUE);
    g_fake.extensions = "EGL_FAKE_one EGL_FAKE_two";
}

TEST_F(EglDisplayTest, ExtensionStringNeverWritesPastItsBuffer)
{
    ASSERT_EQ(eglInitialize(dflt, nullptr, nullptr), EGL_TRUE);
    uint32_t length = 0;
    // A null buffer asks for the size only. The length written back counts the terminator, hence
    // the + 1 below.
    ASSERT_EQ(eglp_hooks_build_extension_string(nullptr, &length, D(dflt)), EGL_SUCCESS);
    EXPECT_EQ(length, std::strlen(D(dflt)->extension_string) + 1);
    // One byte short, and short by the terminator only (exact heap blocks, so
    // a write past the end is caught).
    for (uint32_t shortfall : {1u, 2u, 30u}) {
        std::vector<char> buf(length - shortfall);
        // Passed by pointer, because the same parameter is read as the capacity here and written
        // as the needed size in the query above. It is set afresh for each round.
        uint32_t capacity = length - shortfall;
        EXPECT_EQ(eglp_hooks_build_extension_string(buf.data(), &capacity, D(dflt)), EGL_BAD_ALLOC) << shortfall;
    }
    std::vector<char> exact(length);
    uint32_t capacity = length;
    ASSERT_EQ(eglp_hooks_build_extension_string(exact.data(), &capacity, D(dflt)), EGL_SUCCESS);
    EXPECT_STREQ(exact.data(), D(dflt)->extension_string);
    ASSERT_EQ(eglTerminate(dflt), EGL_TRUE);
}

TEST_F(EglDisplayTest, ProcAddressesResolveEglThenGl)
{
    EXPECT_EQ(eglGetProcAddress("eglCreateImageKHR"), reinterpret_cast<void (*)(void)>(eglCreateImageKHR));
    // The public name and the function behind it differ here, so the lookup goes by the table's
    // entry and not by the symbol's own name.
    EXPECT_EQ(eglGetProcAddress("eglGetPlatformDisplayEXT"),
              reinterpret_cast<void (*)(void)>(eglp_get_platform_display));
    EXPECT_EQ(eglGetProcAddress("eglgetdisplay"), nullptr);
    EXPECT_EQ(eglGetProcAddress("eglNoSuchEntry"), nullptr);
    EXPECT_EQ(eglGetProcAddress(nullptr), nullptr);
    auto gl = eglGetProcAddress("glDrawArrays");
    EXPECT_NE(gl, nullptr);
    // Names that are not EGL entries go on to the GL lookup, and both routes have to give the same
    // pointer.
    EXPECT_EQ(gl, gles_get_proc_address(nullptr, "glDrawArrays"));
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);

    uint32_t count = 0;
    const eglp_proc_entry *entries = nullptr;
    eglp_get_proc_entries(&count, &entries);
    ASSERT_EQ(count, EGLP_PROC_TABLE_SIZE);
    // The stored length leaves out the terminator and has to agree with the name. Looking each
    // name up again also catches a duplicate: if two entries shared a name with different
    // functions, one of them would fail the last check.
    for (uint32_t i = 0; i < count; i++) {
        EXPECT_EQ(entries[i].length, std::strlen(entries[i].name)) << entries[i].name;
        EXPECT_NE(entries[i].fn, nullptr) << entries[i].name;
        EXPECT_EQ(eglGetProcAddress(entries[i].name), entries[i].fn) << entries[i].name;
    }
}

// Only a name equal to an entry's finds it, with the tables built and
// without them (no thread state: the constant table is searched).
TEST_F(EglDisplayTest, ProcAddressLookupIsExact)
{
    using Fn = void (*)(void);
    const Fn create_context = reinterpret_cast<Fn>(eglCreateContext);
    const Fn query_surface = reinterpret_cast<Fn>(eglQuerySurface);
    const Fn draw_arrays = gles_get_proc_address(nullptr, "glDrawArrays");
    ASSERT_NE(draw_arrays, nullptr);
    struct Case {
        const char *name;
        Fn expected;
    };
    // The misses sit close to real names: a valid name with characters or a space added, and a
    // valid name one character short. A lookup that compared only a prefix, or only the stored
    // length, would wrongly find some of them.
    const Case cases[] = {
        {"eglCreateContext", create_context},
        {"eglQuerySurface", query_surface},
        {"glDrawArrays", draw_arrays},
        {"eglCreateContextXYZ", nullptr},
        {"eglCreateContext ", nullptr},
        {"eglQuerySurface64KHR", nullptr},
        {"eglQueryDmaBufModifiersEXTX", nullptr},
        {"glDrawArraysFoo", nullptr},
        {"eglCreateContex", nullptr},
        {"egl", nullptr},
        {"glDrawArray", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    auto check_all = [&](const char *path) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(path) + ": " + (c.name != nullptr ? c.name : "(null)"));
            EXPECT_EQ(eglGetProcAddress(c.name), c.expected);
        }
    };
    // Gives this thread a state, and with it the built tables, so that the first pass searches
    // those.
    ASSERT_NE(eglp_thread_state_get(), nullptr);
    check_all("collected entries");

    ASSERT_EQ(eglReleaseThread(), EGL_TRUE);
    pthread_mutex_t *m = osup_mutex_static_get(EGLP_MUTEX_THREADS);
    osup_mutex_lock(m);
    // With 0 registrations allowed the hook tables cannot be built, so no thread state can be made
    // and the lookup has to use the constant table. The setting is shared, so it is changed under
    // the threads mutex and put back to -1 below.
    eglp_hooks_fail_registration_after(0);
    osup_mutex_unlock(m);
    ASSERT_EQ(eglp_thread_state_get(), nullptr) << "the seam must leave this thread without a state";
    check_all("constant table");
    osup_mutex_lock(m);
    eglp_hooks_fail_registration_after(-1);
    osup_mutex_unlock(m);
    ASSERT_NE(eglp_thread_state_get(), nullptr);
}

TEST_F(EglDisplayTest, EntriesNotBuiltStillCheckTheirDisplay)
{
    // The null configuration is also unusable, yet the error is about the display: the display is
    // checked first. The eglSwapBuffers call shows the same order, with EGL_NOT_INITIALIZED
    // reported rather than anything about the missing surface.
    EXPECT_EQ(eglCreateContext(EGL_NO_DISPLAY, nullptr, EGL_NO_CONTEXT, nullptr), EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
    EXPECT_EQ(eglSwapBuffers(dflt, EGL_NO_SURFACE), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
    EXPECT_EQ(eglWaitClient(), EGL_TRUE);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
}

namespace {
// Records the order in which cleanups run. It is a global because the cleanup callbacks are plain
// function pointers.
std::vector<std::string> g_cleanups;
int32_t NoAnswer(void *)
{
    return EGL_BAD_PARAMETER;
}
} // namespace

TEST_F(EglDisplayTest, HookRegistryFreesEveryHookWhenBuiltInsFail)
{
    pthread_mutex_t *m = osup_mutex_static_get(EGLP_MUTEX_THREADS);
    // The tables exist while this thread has a state: a late kind-2 hook is
    // refused.
    ASSERT_NE(eglp_thread_state_get(), nullptr);
    osup_mutex_lock(m);
    eglp_hook *late = nullptr;
    EXPECT_EQ(eglp_hook_register(NoAnswer, 2, 1, 1, &late), EGL_BAD_ALLOC);
    EXPECT_EQ(late, nullptr);
    osup_mutex_unlock(m);

    // Without thread states the tables are gone.
    ASSERT_EQ(eglReleaseThread(), EGL_TRUE);
    // From here until the end of the registry calls the threads mutex stays held, so no other
    // thread can build or release the tables between one step and its count check.
    g_cleanups.clear();
    osup_mutex_lock(m);
    EXPECT_EQ(eglp_hooks_count(), 0u);
    eglp_hook *early = nullptr;
    ASSERT_EQ(eglp_hook_register(NoAnswer, 0, 5, 2, &early), EGL_SUCCESS);
    eglp_hook_set_cleanup(early, nullptr, [](void *) { g_cleanups.push_back("first"); });
    eglp_hook_set_cleanup(early, nullptr, [](void *) { g_cleanups.push_back("second"); });
    EXPECT_EQ(g_cleanups, std::vector<std::string>{"first"}) << "a replaced cleanup runs at once";

    // A full build registers four hooks, so each of these limits stops it part way, 3 at the last
    // one. Every failure has to leave the count at 0. The first round also frees the early hook,
    // which runs its remaining cleanup, "second".
    for (int32_t allowed : {0, 2, 3}) {
        eglp_hooks_fail_registration_after(allowed);
        EXPECT_EQ(eglp_hooks_init(), EGL_BAD_ALLOC) << allowed;
        EXPECT_EQ(eglp_hooks_count(), 0u) << allowed;
        eglp_hooks_fail_registration_after(-1);
        if (allowed == 0) {
            EXPECT_EQ(g_cleanups, (std::vector<std::string>{"first", "second"}));
        }
    }
    // Built again on demand, the same way.
    ASSERT_EQ(eglp_hooks_init(), EGL_SUCCESS);
    EXPECT_EQ(eglp_hooks_count(), 4u);
    eglp_hooks_release();
    EXPECT_EQ(eglp_hooks_count(), 0u);
    osup_mutex_unlock(m);
    // Still two entries: the later failures and the full build did not run the early hook's
    // cleanups again.
    EXPECT_EQ(g_cleanups.size(), 2u);
}

TEST(EglAttributes, ListsAreSearchedAndMerged)
{
    const int32_t list[] = {EGL_RED_SIZE, 5, EGL_GREEN_SIZE, 6, EGL_RED_SIZE, 8, EGL_NONE};
    int32_t v = 0;
    EXPECT_EQ(eglp_attrib_list_find(list, EGL_RED_SIZE, &v), 1u);
    EXPECT_EQ(v, 5) << "the first pair wins";
    EXPECT_EQ(eglp_attrib_list_find(nullptr, EGL_RED_SIZE, &v), 0u);
    // A missing attribute comes back as EGL_BAD_ATTRIBUTE in place of a value, not through a
    // separate status.
    EXPECT_EQ(eglp_get_attribute_value(list, EGL_BLUE_SIZE), EGL_BAD_ATTRIBUTE);
    EXPECT_EQ(eglp_check_attribute_present(list, EGL_GREEN_SIZE), 1u);
    EXPECT_EQ(eglp_check_attribute_present(nullptr, EGL_GREEN_SIZE), 0u);

    int32_t selection[] = {EGL_RED_SIZE, 0, EGL_DEPTH_SIZE, 0, EGL_NONE};
    // EGL_NATIVE_VISUAL_ID is not in the selection, yet the merge succeeds. In the last call below
    // EGL_GREEN_SIZE is missing too, and that one is refused. The red size goes from 0 to 4 and
    // then 8, the opposite of the search above, where the first pair wins.
    const int32_t user[] = {EGL_RED_SIZE, 4, EGL_NATIVE_VISUAL_ID, 9, EGL_RED_SIZE, 8, EGL_NONE};
    EXPECT_EQ(eglp_attrib_list_merge(user, selection), EGL_SUCCESS);
    EXPECT_EQ(selection[1], 8) << "a later pair wins";
    EXPECT_EQ(eglp_attrib_list_merge(nullptr, selection), EGL_SUCCESS);
    EXPECT_EQ(eglp_attrib_list_merge(list, selection), EGL_BAD_ATTRIBUTE);
}

TEST(EglAttributes, SurfaceAttributesAreCheckedAgainstTheConfiguration)
{
    // Three configurations that differ in what they can render and in their surface bits. The same
    // attribute can so pass on one and fail on another: linear colour space needs its bit, which
    // vg has and es lacks, and EGL_TEXTURE_RGB is refused on vg, which has no OpenGL ES 2 bit.
    const eglp_config es = egl_test::config(0, 0, EGL_OPENGL_ES2_BIT, EGL_PBUFFER_BIT);
    const eglp_config vg = egl_test::config(0, 0, EGL_OPENVG_BIT, EGL_PBUFFER_BIT | EGL_VG_COLORSPACE_LINEAR_BIT);
    const eglp_config ms = egl_test::config(4, 1, EGL_OPENGL_ES2_BIT, EGL_PBUFFER_BIT | EGL_VG_ALPHA_FORMAT_PRE_BIT);
    struct Case {
        const eglp_config *config;
        int32_t attribute, value, expected;
    };
    const Case cases[] = {
        {&es, EGL_WIDTH, 0, EGL_SUCCESS},
        {&es, EGL_HEIGHT, -1, EGL_BAD_PARAMETER},
        {&es, EGL_LARGEST_PBUFFER, 2, EGL_BAD_ATTRIBUTE},
        {&es, EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGB, EGL_SUCCESS},
        {&vg, EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGB, EGL_BAD_ATTRIBUTE},
        {&vg, EGL_TEXTURE_FORMAT, EGL_NO_TEXTURE, EGL_SUCCESS},
        {&vg, EGL_TEXTURE_TARGET, EGL_TEXTURE_2D, EGL_BAD_ATTRIBUTE},
        {&es, EGL_MIPMAP_TEXTURE, 1, EGL_SUCCESS},
        {&vg, EGL_MIPMAP_TEXTURE, 1, EGL_BAD_ATTRIBUTE},
        {&es, EGL_RENDER_BUFFER, EGL_SINGLE_BUFFER, EGL_SUCCESS},
        {&es, EGL_RENDER_BUFFER, EGL_NONE, EGL_BAD_ATTRIBUTE},
        {&es, EGL_VG_COLORSPACE, EGL_VG_COLORSPACE_LINEAR, EGL_BAD_MATCH},
        {&vg, EGL_VG_COLORSPACE, EGL_VG_COLORSPACE_LINEAR, EGL_SUCCESS},
        {&es, EGL_VG_ALPHA_FORMAT, EGL_VG_ALPHA_FORMAT_PRE, EGL_BAD_MATCH},
        {&ms, EGL_VG_ALPHA_FORMAT, EGL_VG_ALPHA_FORMAT_PRE, EGL_SUCCESS},
        {&es, 0x3286, 1, EGL_BAD_MATCH},
        {&ms, 0x3286, 1, EGL_SUCCESS},
        {&ms, 0x3286, 2, EGL_BAD_ATTRIBUTE},
        {&es, EGL_COLOR_COMPONENT_TYPE_EXT, EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT, EGL_SUCCESS},
        {&es, EGL_GL_COLORSPACE_KHR, 0, EGL_BAD_ATTRIBUTE},
        // The display-less build knows window-surface compression.
        {&es, EGL_SURFACE_COMPRESSION_EXT, 0x34B6, EGL_SUCCESS},
        {&es, EGL_SURFACE_COMPRESSION_EXT, 0x34B7, EGL_BAD_ATTRIBUTE},
        {&es, 0x7777, -5, EGL_SUCCESS},
    };
    for (const Case &c : cases) {
        // The case sits between a pair that passes and one that fails with EGL_BAD_ATTRIBUTE. A
        // good case lets the check run on to that last pair; a bad one must stop it early, so
        // EGL_HEIGHT -1 gives EGL_BAD_PARAMETER.
        const int32_t list[] = {EGL_WIDTH, 16, c.attribute, c.value, EGL_LARGEST_PBUFFER, 7, EGL_NONE};
        EXPECT_EQ(eglp_surface_check_attributes(c.config, list),
                  c.expected == EGL_SUCCESS ? EGL_BAD_ATTRIBUTE : c.expected)
            << std::hex << c.attribute << " " << c.value << " (the first failing pair decides)";
        // Needed as well, because in the longer list a case that passes and one that fails with
        // EGL_BAD_ATTRIBUTE give the same result.
        const int32_t alone[] = {c.attribute, c.value, EGL_NONE};
        EXPECT_EQ(eglp_surface_check_attributes(c.config, alone), c.expected) << std::hex << c.attribute;
    }
    const int32_t empty[] = {EGL_NONE};
    EXPECT_EQ(eglp_surface_check_attributes(&es, empty), EGL_SUCCESS);
}
