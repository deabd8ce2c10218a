// The X11 back end against an Xvfb and the DRI2 stand-in server in front of
// it: the probe of displays and screens, the DRI2 connection with its
// device and authentication, the display's formats and the configurations'
// visuals, window surfaces with their DRI2 conversation and buffer ages,
// pixmaps, native waits, image targets and dma-buf imports.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_surface.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "platform/drm/vexa_drm.h"
#include "tests/egl/egl_gpu_events.h"
#include "tests/egl/egl_unload.h"
#include "tests/support/vexa_config_override.h"
#include "tests/support/vexa_kgate_fixture.h"
#include "tests/support/vexa_x11_server.h"

// Last: Xlib defines short macros.
#include "egl/src/winsys/x11/vexa_x11.h"

#include <X11/Xlib-xcb.h>

namespace {

using vexa_test::dri2_script;
using vexa_test::dri2_server;
using vexa_test::xvfb;

// The numbers are compared exactly with the display's formats table, with the result of
// match_native_pixmap and with egl_color_buffer_get_format, so a change in how formats are encoded
// shows up in these tests.
constexpr uint64_t kAR24 = 0x10bb004, kXR24 = 0x10bb014, kRG24 = 0x10b3014, kRG16 = 0x1040014;
constexpr uint64_t kAR15 = 0x1041004, kAR12 = 0x10ba004, kC8 = 0x10a30e3;

// Calls through this table reach the back end without the EGL layer. Errors come back as return
// values there, not through eglGetError.
const egl_winsys_implementation *Table()
{
    return egl_winsys_get_implementation_x11();
}

// An X server of one depth with the DRI2 stand-in before it.
struct Server {
    xvfb x;
    dri2_server dri2;
    bool Start(int depth) { return x.start(depth) && dri2.start(x.display()); }
};

int g_x_errors = 0;
// Xlib's default handler ends the process on a protocol error. This one counts the error and
// returns, so a test that provokes one can go on.
int CountError(Display *, XErrorEvent *)
{
    g_x_errors++;
    return 0;
}

// Fixture that shares one server among the tests of a suite and records what each test opens.
// Connections, displays, window surfaces and GPU events go into the vectors below, and TearDown
// takes them apart in dependency order. A test that makes a surface without recording it in
// windows has to destroy it itself.
class X11Test : public KgateTest {
  protected:
    // Runs once for each suite, so X11WindowSlotsTest, which inherits it, gets a server of its
    // own. The static pointer is free again by then, because TearDownTestSuite clears it.
    static void SetUpTestSuite()
    {
        XSetErrorHandler(CountError);
        server = new Server;
        if (!server->Start(24)) {
            // A null pointer records the failed start, which lets SetUp fail each test with a
            // message instead of using a half-started server.
            delete server;
            server = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        KgateTest::SetUp();
        ASSERT_NE(server, nullptr) << "Xvfb and the DRI2 stand-in did not start";
        vexa_drm_override(&vexa_drm_ops_standin);
        vexa_drm_standin_reset();
        Use(*server);
    }

    void TearDown() override
    {
        if (ctx != EGL_NO_CONTEXT) {
            // EGL only marks a surface or context for deletion while it is current. Unbinding
            // first lets the destroy calls below take effect.
            eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            // Needs the context's gles part, so it has to run before eglDestroyContext.
            egl_test_complete_frames(static_cast<egl_context *>(ctx)->gles, gpu, &completed);
        }
        for (auto &w : windows)
            eglDestroySurface(w.first, w.second);
        // The events gathered by Frame are held until here, after the frames have been completed
        // with them.
        for (cmar_event *e : gpu)
            cmar_event_release(e);
        if (ctx != EGL_NO_CONTEXT)
            eglDestroyContext(d, ctx);
        // Only displays that were initialised are in the list, so each termination is expected to
        // succeed. It comes before the native connections are closed, since these displays were
        // created on them.
        for (EGLDisplay display : displays)
            EXPECT_EQ(eglTerminate(display), EGL_TRUE);
        egl_test_unload_library();
        for (Display *x : natives)
            XCloseDisplay(x);
        // Servers of one test go after their clients.
        extra.reset();
        EXPECT_EQ(vexa_drm_standin_handle_count(), 0u) << "every DRI2 buffer closed";
        vexa_drm_standin_reset();
        vexa_drm_override(nullptr);
        vexa_test::set_setting("VEXA_DRM_STANDIN_NAMES", nullptr);
        KgateTest::TearDown();
    }

    // The server clients of the test reach, with its buffers' names.
    void Use(Server &s)
    {
        // Native and Dri2 follow this pointer, so a test that switches servers must call Use
        // before it opens a connection.
        current = &s;
        // The server is shared, so a script with errors from an earlier test would otherwise still
        // apply. Clearing the requests lets a test count from 0; tests that use accepted() or
        // next_name() take a starting value instead.
        s.dri2.set_script(dri2_script());
        s.dri2.clear_requests();
        vexa_test::set_setting("VEXA_DRM_STANDIN_NAMES", s.dri2.names_dir().c_str());
    }

    Display *Native()
    {
        Display *x = XOpenDisplay(current->dri2.display_name().c_str());
        if (x != nullptr)
            natives.push_back(x);
        return x;
    }

    // An initialised EGL display on a new connection, or EGL_NO_DISPLAY.
    EGLDisplay Initialized(Display **native = nullptr)
    {
        Display *x = Native();
        if (native != nullptr)
            *native = x;
        // A null native display would mean the default display to EGL, so a failed connection is
        // turned into EGL_NO_DISPLAY here.
        EGLDisplay display = x != nullptr ? eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, x, nullptr) : EGL_NO_DISPLAY;
        if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE)
            return EGL_NO_DISPLAY;
        // Recorded only after eglInitialize succeeded. After a failure the native connection is
        // still closed by TearDown, but no termination is expected.
        displays.push_back(display);
        return display;
    }

    static EGLConfig Config(EGLDisplay display, int r, int g, int b, int a, EGLint surface = EGL_WINDOW_BIT)
    {
        const EGLint want[] = {EGL_RED_SIZE,   r, EGL_GREEN_SIZE,   g,       EGL_BLUE_SIZE,       b,
                               EGL_ALPHA_SIZE, a, EGL_SURFACE_TYPE, surface, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                               EGL_NONE};
        EGLConfig configs[64];
        EGLint n = 0;
        // eglChooseConfig treats the sizes as minimums: asking for 8, 8, 8, 0 can also return 8,
        // 8, 8, 8. The loop below therefore compares the sizes again, and a configuration without
        // an exact match gives null.
        if (eglChooseConfig(display, want, configs, 64, &n) != EGL_TRUE)
            return nullptr;
        // The first with exactly these sizes.
        for (EGLint i = 0; i < n; i++) {
            // A configuration handle is a pointer to the library's own eglp_config, so the sizes
            // can be read without further EGL calls.
            const auto *c = static_cast<const eglp_config *>(configs[i]);
            if (c->red_size == r && c->green_size == g && c->blue_size == b && c->alpha_size == a)
                return configs[i];
        }
        return nullptr;
    }

    static Window NewWindow(Display *x, unsigned width = 64, unsigned height = 32)
    {
        // XCreateSimpleWindow takes depth and visual from the parent, here the root. The window is
        // 24 bits deep on the shared server and 16 bits deep on a server started with 16.
        Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0, 0);
        // The round trip makes sure the server has created the window before its id is handed on.
        XSync(x, False);
        return w;
    }

    static x11p_display *Handle(EGLDisplay display)
    {
        // Gives the back end's own display, which the table's functions take in place of the EGL
        // one.
        return static_cast<x11p_display *>(egl_get_winsys_display(static_cast<egl_display *>(display)));
    }

    dri2_server &Dri2() { return current->dri2; }

    // Runs one frame on w and adds to gpu and completed, which TearDown needs to finish the work.
    // The tests read the returned number as the age of the frame's buffer.
    EGLint Frame(EGLSurface w) { return egl_test_frame(d, w, static_cast<egl_context *>(ctx)->gles, &gpu, &completed); }

    static Server *server;
    Server *current = nullptr;
    // Set by a test that needs a server of another depth; the shared one goes on running beside
    // it.
    std::unique_ptr<Server> extra;
    EGLDisplay d = EGL_NO_DISPLAY;
    EGLContext ctx = EGL_NO_CONTEXT;
    std::vector<Display *> natives;
    std::vector<EGLDisplay> displays;
    // Each surface is kept with its display, as eglDestroySurface needs both.
    std::vector<std::pair<EGLDisplay, EGLSurface>> windows;
    std::vector<cmar_event *> gpu;
    std::set<cmar_event *> completed;
};

Server *X11Test::server = nullptr;

TEST_F(X11Test, OnlyAScreenOfTheServerIsAnAttribute)
{
    Display *x = Native();
    ASSERT_NE(x, nullptr);
    // With a single screen, 0 is the only number a screen attribute may have, which the refused
    // values 1, 5 and -1 rely on.
    ASSERT_EQ(ScreenCount(x), 1);
    const EGLint screen5[] = {EGL_PLATFORM_X11_SCREEN_EXT, 5, EGL_NONE};
    EXPECT_EQ(eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, x, screen5), EGL_NO_DISPLAY);
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);

    struct Case {
        // True passes the open connection, false passes null and so means the display named by
        // DISPLAY.
        bool native;
        std::vector<int32_t> attributes; // empty: no list
        int32_t result;
        int32_t valid;
    };
    const Case cases[] = {
        {true, {EGL_PLATFORM_X11_SCREEN_EXT, 0, EGL_NONE}, EGL_SUCCESS, 1},
        {true, {EGL_PLATFORM_X11_SCREEN_EXT, 1, EGL_NONE}, EGL_BAD_ATTRIBUTE, -1},
        {true, {EGL_PLATFORM_X11_SCREEN_EXT, -1, EGL_NONE}, EGL_BAD_ATTRIBUTE, -1},
        {true, {EGL_WIDTH, 0, EGL_NONE}, EGL_BAD_ATTRIBUTE, -1},
        {true, {EGL_PLATFORM_X11_SCREEN_EXT, 0, EGL_WIDTH, 1, EGL_NONE}, EGL_BAD_ATTRIBUTE, -1},
        {true, {EGL_NONE}, EGL_SUCCESS, 1},
        {true, {}, EGL_SUCCESS, 1},
        {false, {EGL_PLATFORM_X11_SCREEN_EXT, 0, EGL_NONE}, EGL_SUCCESS, 1},
        {false, {EGL_PLATFORM_X11_SCREEN_EXT, 5, EGL_NONE}, EGL_BAD_ATTRIBUTE, -1},
        {false, {}, EGL_SUCCESS, 1},
    };
    setenv("DISPLAY", Dri2().display_name().c_str(), 1);
    for (const Case &c : cases) {
        // Starts at -1 so that a refusal can be seen to leave the output untouched: the refused
        // cases expect -1, the accepted ones 1. The case with a good screen followed by EGL_WIDTH
        // shows that the list is checked past its first pair.
        int32_t valid = -1;
        EXPECT_EQ(Table()->probe_native_display(c.native ? x : nullptr,
                                                c.attributes.empty() ? nullptr : c.attributes.data(), &valid),
                  c.result)
            << c.native << " " << (c.attributes.empty() ? 0 : c.attributes[0]);
        EXPECT_EQ(valid, c.valid);
    }
    // A default display without attributes is valid without a connection;
    // a screen of it needs one to count the screens.
    const uint32_t before = Dri2().count(vexa_test::DRI2_CONNECT), connected = Dri2().accepted();
    int32_t valid = 0;
    EXPECT_EQ(Table()->probe_native_display(nullptr, nullptr, &valid), EGL_SUCCESS);
    EXPECT_EQ(Dri2().accepted(), connected) << "nothing opened";
    const int32_t screen0[] = {EGL_PLATFORM_X11_SCREEN_EXT, 0, EGL_NONE};
    EXPECT_EQ(Table()->probe_native_display(nullptr, screen0, &valid), EGL_SUCCESS);
    EXPECT_EQ(Dri2().accepted(), connected + 1);
    EXPECT_EQ(Dri2().count(vexa_test::DRI2_CONNECT), before) << "probes connect no DRI2";
    // A screen the probe did not see is refused again.
    const int32_t screen3[] = {EGL_PLATFORM_X11_SCREEN_EXT, 3, EGL_NONE};
    // Calls the initialisation directly, so the check has to be its own and not the probe's. The
    // unchanged connect count below shows that it refuses before any DRI2 connection.
    EXPECT_EQ(Table()->display_init(x, nullptr, screen3), nullptr);
    EXPECT_EQ(Dri2().count(vexa_test::DRI2_CONNECT), before);
    unsetenv("DISPLAY");
}

TEST_F(X11Test, InitialisationNeedsADeviceNodeAndAuthentication)
{
    Display *x = Native();
    ASSERT_NE(x, nullptr);
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, x, nullptr);
    ASSERT_NE(display, EGL_NO_DISPLAY);
    struct Case {
        const char *device;
        bool authenticate;
    };
    // Each refused before any device file is left open.
    const Case refused[] = {
        {"/dev/dri/card0", false}, {"/tmp/card0", true},         {"/dev/dri/../../tmp/card0", true},
        {"/dev/dri/", true},       {"/dev/dri/sub/card0", true}, {"/dev/drix/card0", true},
    };
    // The first case has a good path but is refused authentication. The others would be
    // authenticated, but their path is outside /dev/dri, climbs out of it, names no node, names a
    // subdirectory or merely shares the prefix. The same display is used each time, so a refusal
    // must leave it ready for another try.
    for (const Case &c : refused) {
        dri2_script script;
        script.device = c.device;
        script.authenticate = c.authenticate;
        Dri2().set_script(script);
        EXPECT_EQ(eglInitialize(display, nullptr, nullptr), EGL_FALSE) << c.device;
        EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED) << c.device;
    }
    EXPECT_EQ(vexa_drm_standin_handle_count(), 0u);
    Dri2().set_script(dri2_script());
    EGLint major = 0, minor = 0;
    ASSERT_EQ(eglInitialize(display, &major, &minor), EGL_TRUE);
    displays.push_back(display);
    // Folds both numbers into one comparison: version 1.4 gives 14.
    EXPECT_EQ(major * 10 + minor, 14);
    EXPECT_STREQ(eglQueryString(display, EGL_VENDOR), "Qor");
    const std::string extensions = eglQueryString(display, EGL_EXTENSIONS);
    // Each name once, though the back end repeats a common one.
    for (const char *name : {"EGL_KHR_image_pixmap", "EGL_KHR_partial_update", "EGL_EXT_image_dma_buf_import"}) {
        // The spaces around the name and around the whole string make this a whole-word search
        // that also finds the first and last names.
        const std::string word = std::string(" ") + name + " ";
        const std::string padded = " " + extensions + " ";
        const size_t at = padded.find(word);
        EXPECT_NE(at, std::string::npos) << name;
        // Starts one character on, not behind the word, because neighbouring names share a space.
        // In " A A " the first match is at 0 and the second at 2, which a search from 3 would
        // miss.
        EXPECT_EQ(padded.find(word, at + 1), std::string::npos) << name << " twice in " << extensions;
    }
    // Six refusals and one success each connect, which makes 7. Only the first refusal and the
    // success get as far as authentication, which makes 2.
    EXPECT_EQ(Dri2().count(vexa_test::DRI2_CONNECT), 7u);
    EXPECT_EQ(Dri2().count(vexa_test::DRI2_AUTHENTICATE), 2u) << "no device opened for the others";
}

// The Xvfb behind the stand-in has no DRI2: a display on it is refused,
// and the connection the refusal leaves is still sound (xcb closes one that
// is sent a request of a missing extension, and Xlib then ends the process
// at its next call on it).
TEST_F(X11Test, AServerWithoutDri2IsRefusedAndTheProcessGoesOn)
{
    const std::string plain = ":" + std::to_string(server->x.display());
    const uint32_t accepted = Dri2().accepted();
    Display *x = XOpenDisplay(plain.c_str());
    ASSERT_NE(x, nullptr);
    natives.push_back(x);
    EGLDisplay app = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, x, nullptr);
    ASSERT_NE(app, EGL_NO_DISPLAY);
    setenv("DISPLAY", plain.c_str(), 1);
    // With the default display no connection is handed in, so this covers the display found
    // through DISPLAY as well as the one made from the application's connection.
    EGLDisplay opened_here = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    ASSERT_NE(opened_here, EGL_NO_DISPLAY);
    // Each twice: a refusal leaves the display as it found it.
    for (EGLDisplay display : {app, app, opened_here, opened_here}) {
        EGLint major = 0;
        EXPECT_EQ(eglInitialize(display, &major, nullptr), EGL_FALSE);
        EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
        EXPECT_EQ(major, 0);
        // A refused initialisation must leave nothing to terminate, which is why these displays
        // are not recorded in displays.
        EXPECT_EQ(eglp_find_unterminated_state(static_cast<egl_display *>(display)), 0u);
        // Looks at the application's connection after the other display's refusals too. Xlib
        // shares its connection with xcb, so an error state there would affect later Xlib calls.
        EXPECT_EQ(xcb_connection_has_error(XGetXCBConnection(x)), 0) << "the application's connection broken";
    }
    unsetenv("DISPLAY");
    XSync(x, False);
    EXPECT_EQ(Dri2().accepted(), accepted) << "nothing reached the stand-in";
    EXPECT_EQ(vexa_drm_standin_handle_count(), 0u);
    // The same connection's windows still work.
    Window w = NewWindow(x);
    XWindowAttributes attributes;
    // Needs a reply from the server, so it shows that the connection still carries requests both
    // ways.
    EXPECT_NE(XGetWindowAttributes(x, w, &attributes), 0);
    EXPECT_EQ(attributes.width, 64);
    XDestroyWindow(x, w);
}

TEST_F(X11Test, DisplayFormatsFollowTheScreensVisuals)
{
    d = Initialized();
    ASSERT_NE(d, EGL_NO_DISPLAY);
    // Xvfb at depth 24 has 24- and 32-bit visuals with red at bit 16: no
    // 16-bit one, so those rows follow the depth-32 order.
    const std::vector<uint64_t> expected = {kAR24, kXR24, kXR24, kRG24, kRG16, kAR15, kAR12};
    // Comparing whole vectors checks the length as well, so the table must have exactly seven
    // rows, in this order.
    EXPECT_EQ(std::vector<uint64_t>(Handle(d)->formats, Handle(d)->formats + X11P_FORMAT_COUNT), expected);
    EXPECT_EQ(Handle(d)->screen, 0);
}

TEST_F(X11Test, ConfigurationsGetTheServersVisualsAndPixmapDepths)
{
    Display *x = nullptr;
    d = Initialized(&x);
    ASSERT_NE(d, EGL_NO_DISPLAY);
    // Both bits are expected together on a configuration that got a visual, and the window bit is
    // expected to be missing on one that did not.
    const int32_t window = EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT;
    // Asks the server for the visual with this id and returns its depth, or -1 when there is none.
    // A configuration cannot pass with an id the server does not know.
    auto depth_of = [&](EGLint id) {
        XVisualInfo want = {};
        want.visualid = static_cast<VisualID>(id);
        int n = 0;
        XVisualInfo *v = XGetVisualInfo(x, VisualIDMask, &want, &n);
        int depth = n > 0 ? v[0].depth : -1;
        if (v != nullptr)
            XFree(v);
        return depth;
    };
    struct Case {
        int r, g, b, a;
        int visual_depth; // 0: no visual
        bool pixmap;
    };
    const Case cases[] = {
        {8, 8, 8, 8, 32, true},
        {8, 8, 8, 0, 24, true},
        {5, 6, 5, 0, 0, true}, // Xvfb has 16-bit pixmaps but no 16-bit visual
        {4, 4, 4, 4, 0, true},
    };
    for (const Case &c : cases) {
        // Asks for pbuffer support because the 565 and 4444 configurations lose their window bit
        // on this server. Config's default of EGL_WINDOW_BIT would not find them.
        EGLConfig config = Config(d, c.r, c.g, c.b, c.a, EGL_PBUFFER_BIT);
        ASSERT_NE(config, nullptr) << c.r << c.g << c.b << c.a;
        EGLint id = -1, type = 0, visual_type = 0;
        eglGetConfigAttrib(d, config, EGL_NATIVE_VISUAL_ID, &id);
        eglGetConfigAttrib(d, config, EGL_SURFACE_TYPE, &type);
        eglGetConfigAttrib(d, config, EGL_NATIVE_VISUAL_TYPE, &visual_type);
        EXPECT_EQ((type & EGL_PIXMAP_BIT) != 0, c.pixmap) << c.r << c.g << c.b << c.a;
        // Without a visual the id must be 0 and windows must be ruled out. There is no visual type
        // or depth to compare then, so the rest is skipped.
        if (c.visual_depth == 0) {
            EXPECT_EQ(id, 0) << c.r << c.g << c.b << c.a;
            EXPECT_EQ(type & EGL_WINDOW_BIT, 0);
            continue;
        }
        EXPECT_EQ(type & window, window) << c.r << c.g << c.b << c.a;
        EXPECT_EQ(visual_type, TrueColor);
        EXPECT_EQ(depth_of(id), c.visual_depth) << c.r << c.g << c.b << c.a;
    }
}

TEST_F(X11Test, OnASixteenBitServerRgb888TakesA32BitVisualAndAlphaMisses)
{
    extra = std::make_unique<Server>();
    ASSERT_TRUE(extra->Start(16));
    // Has to come before Initialized, which would otherwise connect to the shared server.
    Use(*extra);
    Display *x = nullptr;
    d = Initialized(&x);
    ASSERT_NE(d, EGL_NO_DISPLAY);
    EGLConfig rgb = Config(d, 8, 8, 8, 0);
    ASSERT_NE(rgb, nullptr) << "an RGB 888 window configuration without a 24-bit visual";
    EGLint id = 0;
    eglGetConfigAttrib(d, rgb, EGL_NATIVE_VISUAL_ID, &id);
    XVisualInfo want = {};
    want.visualid = static_cast<VisualID>(id);
    int n = 0;
    XVisualInfo *v = XGetVisualInfo(x, VisualIDMask, &want, &n);
    ASSERT_EQ(n, 1);
    // The configuration has 24 colour bits and no alpha, yet takes the deeper visual here, so a
    // visual's depth may exceed the sum of the configuration's sizes.
    EXPECT_EQ(v[0].depth, 32);
    XFree(v);
    EXPECT_EQ(Handle(d)->formats[4], kRG16) << "from the 16-bit visual";

    // A 16-bit window has no room for the configuration's alpha: the
    // drawable made for it is destroyed again.
    EGLConfig rgba = Config(d, 8, 8, 8, 8);
    ASSERT_NE(rgba, nullptr);
    Window w = NewWindow(x);
    // The mismatch is found only after a DRI2 drawable has been made for the window. The counts
    // below require one creation and one destruction, with the destruction as the last request.
    EXPECT_EQ(eglCreateWindowSurface(d, rgba, w, nullptr), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
    EXPECT_EQ(Dri2().count(vexa_test::DRI2_CREATE_DRAWABLE), 1u);
    EXPECT_EQ(Dri2().count(vexa_test::DRI2_DESTROY_DRAWABLE), 1u);
    EXPECT_EQ(Dri2().requests().back(), vexa_test::DRI2_DESTROY_DRAWABLE);
    XDestroyWindow(x, w);
}

TEST_F(X11Test, FramesAskForBuffersOnceAndAlternatingBuffersReportAgeTwo)
{
    Display *x = nullptr;
    d = Initialized(&x);
    ASSERT_NE(d, EGL_NO_DISPLAY);
    EGLConfig config = Config(d, 8, 8, 8, 8);
    ASSERT_NE(config, nullptr);
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    ctx = eglCreateContext(d, config, EGL_NO_CONTEXT, version);
    ASSERT_NE(ctx, EGL_NO_CONTEXT);
    const uint32_t first_name = Dri2().next_name();
    Window window = NewWindow(x, 64, 32);
    EGLSurface w = eglCreateWindowSurface(d, config, window, nullptr);
    ASSERT_NE(w, EGL_NO_SURFACE) << std::hex << eglGetError();
    windows.emplace_back(d, w);
    EXPECT_EQ(Dri2().count(vexa_test::DRI2_GET_BUFFERS), 1u) << "creation asks for the size and format";
    ASSERT_EQ(eglMakeCurrent(d, w, w, ctx), EGL_TRUE);
    EGLint width = 0;
    EXPECT_EQ(eglQuerySurface(d, w, EGL_WIDTH, &width), EGL_TRUE);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(eglWaitNative(EGL_CORE_NATIVE_ENGINE), EGL_TRUE);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    // Only the core native engine is accepted; the next number up must fail with EGL_BAD_PARAMETER
    // even though a window surface is current.
    EXPECT_EQ(eglWaitNative(EGL_CORE_NATIVE_ENGINE + 1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);

    std::vector<EGLint> ages;
    std::vector<uint32_t> asked;
    for (int frame = 0; frame < 5; frame++) {
        ages.push_back(Frame(w));
        // A round trip on the connection: the stand-in has seen the present.
        XSync(x, False);
        asked.push_back(Dri2().count(vexa_test::DRI2_GET_BUFFERS));
    }
    // The first frame asks synchronously; every present asks for the next
    // frame's buffers, which the next acquisition collects.
    EXPECT_EQ(asked, (std::vector<uint32_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(Dri2().count(vexa_test::DRI2_SWAP_BUFFERS), 5u);
    // The server alternates between two buffers. Frames one and two each get a new one, with age
    // 0; from the third on each buffer comes back two frames after its last use, with age 2.
    EXPECT_EQ(ages, (std::vector<EGLint>{0, 0, 2, 2, 2}));
    EXPECT_EQ(Dri2().next_name(), first_name + 2) << "two buffers, each wrapped once";
    EXPECT_EQ(vexa_drm_standin_handle_count(), 2u) << "the window's cache holds both";
    // The native window goes first here; its EGL surface is recorded in windows and destroyed
    // later by TearDown.
    XDestroyWindow(x, window);
}

// The slots driven by hand: acquisitions, presents and the cache.
class X11WindowSlotsTest : public X11Test {
  protected:
    void SetUp() override
    {
        X11Test::SetUp();
        d = Initialized(&x);
        ASSERT_NE(d, EGL_NO_DISPLAY);
        config = Config(d, 8, 8, 8, 8);
        ASSERT_NE(config, nullptr);
        window = NewWindow(x, 48, 16);
        // The window's id itself is passed as the pointer value, not the address of a variable.
        // The surface is made through the table, so the EGL layer does not know it and
        // eglTerminate cannot be relied on to free it.
        ASSERT_EQ(Table()->create_window_surface(Handle(d), reinterpret_cast<void *>(window), nullptr, config, 0,
                                                 &surface, 0, 0),
                  EGL_SUCCESS);
    }

    void TearDown() override
    {
        // Has to run before the base class terminates the display and closes the connection. The
        // pointer is null when SetUp stopped before the surface was made.
        if (surface != nullptr)
            Table()->destroy_surface(Handle(d), surface);
        X11Test::TearDown();
    }

    // The EGL layer's part of an acquisition: the age read, then 1.
    int32_t Acquire(egl_color_buffer **out, int32_t *age)
    {
        int32_t result = Table()->acquire_buffer(Handle(d), surface, out);
        // On a failure the age is left alone, and the buffer must not be touched.
        if (result == EGL_SUCCESS) {
            *age = egl_color_buffer_get_age(*out);
            egl_color_buffer_set_age(*out, 1);
        }
        return result;
    }

    Display *x = nullptr;
    EGLConfig config = nullptr;
    Window window = 0;
    // The back end's own surface, not an EGLSurface, so it must not go into windows or to EGL
    // calls.
    void *surface = nullptr;
};

TEST_F(X11WindowSlotsTest, BuffersAreTheServersUpsideDown)
{
    egl_color_buffer *b = nullptr;
    int32_t age = -1;
    ASSERT_EQ(Acquire(&b, &age), EGL_SUCCESS);
    EXPECT_EQ(age, 0) << "a new buffer";
    EXPECT_EQ(egl_color_buffer_get_width(b), 48);
    EXPECT_EQ(egl_color_buffer_get_height(b), 16);
    EXPECT_EQ(egl_color_buffer_get_format(b), kAR24) << "a 24-bit window with the configuration's alpha";
    EXPECT_EQ(egl_color_buffer_get_non_thread_safe(b), 1u);
    auto *data = static_cast<x11p_buffer_private *>(egl_color_buffer_get_private_data(b));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->display, Handle(d));
    // The colour buffer's first row is the last of the server's buffer.
    ASSERT_EQ(egl_color_buffer_map(b), EGL_SUCCESS);
    auto *first_row = static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(b, 0));
    first_row[0] = 0x5A;
    // Has to come before the read below, which goes to the buffer's file and not through the
    // mapping.
    egl_color_buffer_flush_mapping_to_gpu(b);
    uint8_t byte = 0;
    // 48 pixels of 4 bytes make a row of 192 bytes, so the last of the 16 rows starts at 192 * 15
    // = 2880. The byte written to row 0 must turn up there.
    EXPECT_EQ(pread(data->fd, &byte, 1, 48 * 4 * 15), 1);
    EXPECT_EQ(byte, 0x5A);
    egl_color_buffer_unmap(b);
    egl_color_buffer_release(b);
    EXPECT_EQ(Table()->query_window_attribute(surface, EGL_HEIGHT), 16);
    XResizeWindow(x, window, 40, 24);
    // The size is asked of the window again and not kept from creation, so the resize shows
    // without a new surface or frame.
    EXPECT_EQ(Table()->query_window_attribute(surface, EGL_WIDTH), 40);
    EXPECT_EQ(Table()->query_window_attribute(surface, EGL_HEIGHT), 24);
    // The window cannot answer for the buffer age, and -1 says so.
    EXPECT_EQ(Table()->query_window_attribute(surface, EGL_BUFFER_AGE_KHR), -1);
}

TEST_F(X11WindowSlotsTest, AFailedSwapLosesTheNextAcquisition)
{
    egl_color_buffer *b = nullptr;
    int32_t age = -1;
    ASSERT_EQ(Acquire(&b, &age), EGL_SUCCESS);
    dri2_script script;
    script.swap_error = 9; // BadDrawable
    Dri2().set_script(script);
    // The server's refusal arrives only in the reply to the swap, which nobody waits for here. It
    // is reported by the acquisition below, so a caller must not take this 1 as proof of a shown
    // frame.
    EXPECT_EQ(Table()->present_buffer(Handle(d), surface, b, 0, nullptr), 1) << "a present never fails";
    egl_color_buffer_release(b);
    // Any address other than null will do; it is never read and only lets the check below see that
    // a failed acquisition clears the output.
    egl_color_buffer *next = reinterpret_cast<egl_color_buffer *>(&script);
    EXPECT_EQ(Table()->acquire_buffer(Handle(d), surface, &next), EGL_BAD_NATIVE_WINDOW);
    EXPECT_EQ(next, nullptr);
    // The pending replies are collected: the next one asks again, and
    // succeeds.
    EXPECT_EQ(Acquire(&b, &age), EGL_SUCCESS);
    egl_color_buffer_release(b);
    script.swap_error = 0;
    // This time the request for buffers fails itself. The last acquisition was not presented, so
    // no reply is pending and this one has to ask anew.
    script.get_buffers_error = 9;
    Dri2().set_script(script);
    EXPECT_EQ(Table()->acquire_buffer(Handle(d), surface, &next), EGL_BAD_NATIVE_WINDOW);
}

TEST_F(X11WindowSlotsTest, OneBufferNameIsTheSameColourBufferAndReleaseCollectsReplies)
{
    dri2_script script;
    script.alternate = false;
    Dri2().set_script(script);
    std::vector<egl_color_buffer *> got;
    std::vector<int32_t> ages;
    for (int frame = 0; frame < 3; frame++) {
        egl_color_buffer *b = nullptr;
        int32_t age = -1;
        ASSERT_EQ(Acquire(&b, &age), EGL_SUCCESS);
        got.push_back(b);
        ages.push_back(age);
        EXPECT_EQ(Table()->present_buffer(Handle(d), surface, b, 0, nullptr), 1);
        // The test gives up its reference for each frame, yet expects the same object the next
        // time, so the surface's cache must keep it alive. The saved pointers are only compared.
        egl_color_buffer_release(b);
    }
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(got[2], got[0]);
    // The first use has age 0. After that the one buffer always holds the previous frame, so its
    // age is 1.
    EXPECT_EQ(ages, (std::vector<int32_t>{0, 1, 1}));
    XSync(x, False);
    const std::vector<uint8_t> before = Dri2().requests();
    Table()->release_buffer(Handle(d), surface, nullptr);
    EXPECT_EQ(Dri2().requests(), before) << "collecting sends nothing";
    // A cookie of 0 means that no reply is outstanding, so the last present's swap and its request
    // for buffers have both been collected.
    EXPECT_EQ(static_cast<x11p_surface *>(surface)->dri2->buffers_cookie, 0u);
    EXPECT_EQ(static_cast<x11p_surface *>(surface)->dri2->swap_cookie, 0u);
}

TEST_F(X11Test, WindowSurfaceCreationChecksItsArguments)
{
    d = Initialized();
    ASSERT_NE(d, EGL_NO_DISPLAY);
    EGLConfig config = Config(d, 8, 8, 8, 8);
    // Starts as its own address, simply to be other than null, so that the check below can see the
    // refused creation clear it.
    void *out = &out;
    // The 1 near the end is refused with EGL_BAD_ALLOC; the fixture's successful creation passes 0
    // in that place.
    EXPECT_EQ(Table()->create_window_surface(Handle(d), reinterpret_cast<void *>(1), nullptr, config, 0, &out, 1, 0),
              EGL_BAD_ALLOC);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Table()->create_window_surface(Handle(d), nullptr, nullptr, config, 0, &out, 0, 0),
              EGL_BAD_NATIVE_WINDOW);
    // A drawable the server does not know has no buffers.
    EXPECT_EQ(
        Table()->create_window_surface(Handle(d), reinterpret_cast<void *>(0x7FFFFF), nullptr, config, 0, &out, 0, 0),
        EGL_BAD_ALLOC);
    // One destruction over three failed calls: it belongs to the unknown drawable, whose failure
    // shows only once the server is asked for buffers.
    EXPECT_EQ(Dri2().count(vexa_test::DRI2_DESTROY_DRAWABLE), 1u);
    // A failed creation must not stay in the display's list of surfaces.
    EXPECT_EQ(Handle(d)->surfaces.head, nullptr);
}

TEST_F(X11Test, PixmapFormatsFollowDepthAndBytesPerPixel)
{
    Display *x = nullptr;
    d = Initialized(&x);
    ASSERT_NE(d, EGL_NO_DISPLAY);
    struct Case {
        unsigned depth;
        uint32_t depth24_cpp;
        uint64_t format;
    };
    const Case cases[] = {
        {24, 4, kXR24}, {24, 3, kRG24}, {24, 2, 0}, {32, 4, kAR24}, {16, 4, kRG16}, {8, 4, kC8}, {1, 4, 0},
    };
    for (const Case &c : cases) {
        dri2_script script;
        script.depth24_cpp = c.depth24_cpp;
        Dri2().set_script(script);
        Pixmap p = XCreatePixmap(x, DefaultRootWindow(x), 8, 4, c.depth);
        XSync(x, False);
        // Without a configuration, depth and bytes per pixel alone decide, and 0 means that no
        // format fits.
        EXPECT_EQ(Table()->match_native_pixmap(Handle(d), reinterpret_cast<void *>(p), nullptr), c.format)
            << c.depth << " " << c.depth24_cpp;
        XFreePixmap(x, p);
    }
    // Each match makes a temporary drawable to ask about the pixmap. Equal counts show that it is
    // given back for the pixmaps without a format too.
    EXPECT_EQ(Dri2().count(vexa_test::DRI2_CREATE_DRAWABLE), Dri2().count(vexa_test::DRI2_DESTROY_DRAWABLE));
    // With a configuration: its sizes choose among the 16- and 32-bit
    // formats.
    Pixmap p = XCreatePixmap(x, DefaultRootWindow(x), 8, 4, 32);
    XSync(x, False);
    EGLConfig rgba = Config(d, 8, 8, 8, 8, EGL_PIXMAP_BIT), rgb565 = Config(d, 5, 6, 5, 0, EGL_PIXMAP_BIT);
    ASSERT_NE(rgba, nullptr);
    ASSERT_NE(rgb565, nullptr);
    EXPECT_EQ(Table()->match_native_pixmap(Handle(d), reinterpret_cast<void *>(p), rgba), kAR24);
    // The pixmap is 32 bits deep, so the 565 configuration gets 0 although the pixmap has a format
    // of its own.
    EXPECT_EQ(Table()->match_native_pixmap(Handle(d), reinterpret_cast<void *>(p), rgb565), 0u);
    XFreePixmap(x, p);
}

TEST_F(X11Test, PixmapSurfacesAndImagesUseTheFrontBuffer)
{
    Display *x = nullptr;
    d = Initialized(&x);
    ASSERT_NE(d, EGL_NO_DISPLAY);
    EGLConfig config = Config(d, 8, 8, 8, 8, EGL_PIXMAP_BIT);
    ASSERT_NE(config, nullptr);
    Pixmap p = XCreatePixmap(x, DefaultRootWindow(x), 16, 8, 32);
    XSync(x, False);
    EGLSurface s = eglCreatePixmapSurface(d, config, p, nullptr);
    ASSERT_NE(s, EGL_NO_SURFACE) << std::hex << eglGetError();
    EGLint width = 0;
    EXPECT_EQ(eglQuerySurface(d, s, EGL_WIDTH, &width), EGL_TRUE);
    EXPECT_EQ(width, 16);
    // X11 uses 0 for no resource, so this must be refused as a bad pixmap.
    EXPECT_EQ(eglCreatePixmapSurface(d, config, 0, nullptr), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_PIXMAP);

    egl_color_buffer_group *group = nullptr;
    ASSERT_EQ(Table()->get_native_color_buffers(Handle(d), EGL_NATIVE_PIXMAP_KHR, config, reinterpret_cast<void *>(p),
                                                nullptr, &group),
              EGL_SUCCESS);
    ASSERT_EQ(egl_color_buffer_group_get_num_layers(group), 1u);
    egl_color_buffer *b = egl_color_buffer_group_get_layer(group, 0);
    EXPECT_EQ(egl_color_buffer_get_format(b), kAR24);
    // 16 pixels of 4 bytes give 64 bytes a row. Unlike a window's buffer, the pixmap's is not
    // turned upside down.
    EXPECT_EQ(egl_color_buffer_get_line_stride(b, 0), 64u) << "upright, at the server's pitch";
    // The layer is released on its own and the group freed after it; freeing the group alone would
    // not balance the layer taken above.
    egl_color_buffer_release(b);
    egl_color_buffer_group_free(group);
    EXPECT_EQ(Table()->get_native_color_buffers(Handle(d), EGL_GL_TEXTURE_2D_KHR, config, reinterpret_cast<void *>(p),
                                                nullptr, &group),
              EGL_BAD_PARAMETER);
    EGLConfig rgb565 = Config(d, 5, 6, 5, 0, EGL_PIXMAP_BIT);
    // A configuration that does not fit the pixmap is an error here, while match_native_pixmap
    // reports the same mismatch as 0.
    EXPECT_EQ(Table()->get_native_color_buffers(Handle(d), EGL_NATIVE_PIXMAP_KHR, rgb565, reinterpret_cast<void *>(p),
                                                nullptr, &group),
              EGL_BAD_PARAMETER);
    // This surface was not recorded in windows, so it is destroyed here, before its pixmap is
    // freed.
    EXPECT_EQ(eglDestroySurface(d, s), EGL_TRUE);
    XFreePixmap(x, p);
}

TEST_F(X11Test, NativeWaitsImageTargetsAndPlatformHandles)
{
    d = Initialized();
    ASSERT_NE(d, EGL_NO_DISPLAY);
    EXPECT_EQ(Table()->wait_native(Handle(d), EGL_CORE_NATIVE_ENGINE), 1);
    EXPECT_EQ(Table()->wait_native(Handle(d), EGL_CORE_NATIVE_ENGINE + 1), 0);
    EXPECT_EQ(Table()->set_swap_interval, nullptr);
    // Works with a null display, so the back end's list does not depend on the server.
    EXPECT_STREQ(Table()->get_extension_string(nullptr),
                 "EGL_KHR_image_pixmap EGL_KHR_partial_update EGL_EXT_image_dma_buf_import");

    struct Case {
        uint32_t target;
        int32_t attribute;
        int32_t result;
    };
    // The pixmap target fails with EGL_BAD_MATCH even for a plain size attribute, while an
    // attribute unknown to the dma-buf target gives EGL_BAD_PARAMETER. Planes 0 to 2 are the
    // limit: plane 2's pitch is accepted, plane 3's descriptor is not.
    const Case cases[] = {
        {EGL_LINUX_DMA_BUF_EXT, EGL_WIDTH, EGL_SUCCESS},
        {EGL_LINUX_DMA_BUF_EXT, EGL_DMA_BUF_PLANE2_PITCH_EXT, EGL_SUCCESS},
        {EGL_LINUX_DMA_BUF_EXT, EGL_YUV_CHROMA_VERTICAL_SITING_HINT_EXT, EGL_SUCCESS},
        {EGL_NATIVE_PIXMAP_KHR, EGL_HEIGHT, EGL_BAD_MATCH},
        {EGL_LINUX_DMA_BUF_EXT, EGL_DMA_BUF_PLANE3_FD_EXT, EGL_BAD_PARAMETER},
        {EGL_LINUX_DMA_BUF_EXT, EGL_IMAGE_PRESERVED_KHR, EGL_BAD_PARAMETER},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Table()->check_image_target(c.target, c.attribute), c.result) << std::hex << c.attribute;

    // Made-up ids that no server knows. The platform calls get the address of an id, and the
    // conversion must return the id itself as a pointer value, the form the table's surface calls
    // take.
    Window window = 0x1234567;
    Pixmap pixmap = 0x89ABCDE;
    EXPECT_EQ(Table()->convert_platform_window(&window, nullptr, nullptr, nullptr), reinterpret_cast<void *>(window));
    EXPECT_EQ(Table()->convert_platform_pixmap(&pixmap, nullptr, nullptr, nullptr), reinterpret_cast<void *>(pixmap));
}

TEST_F(X11Test, DmaBufImportsCheckTheirAttributes)
{
    d = Initialized();
    ASSERT_NE(d, EGL_NO_DISPLAY);
    int fd = memfd_create("x11-dma-buf", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Room for 64 rows of 256 bytes, 16384 in all. The NV12 case needs less: 4096 bytes for its
    // first plane, then 32 rows of 64 bytes starting at 4096.
    ASSERT_EQ(ftruncate(fd, 64 * 64 * 4), 0);
    const int32_t W = EGL_WIDTH, H = EGL_HEIGHT, F = EGL_LINUX_DRM_FOURCC_EXT, FD0 = EGL_DMA_BUF_PLANE0_FD_EXT,
                  OF0 = EGL_DMA_BUF_PLANE0_OFFSET_EXT, P0 = EGL_DMA_BUF_PLANE0_PITCH_EXT;
    const int32_t FD1 = EGL_DMA_BUF_PLANE1_FD_EXT, OF1 = EGL_DMA_BUF_PLANE1_OFFSET_EXT,
                  P1 = EGL_DMA_BUF_PLANE1_PITCH_EXT;
    const int32_t xr24 = static_cast<int32_t>(eglp_fourcc('X', 'R', '2', '4'));
    const int32_t nv12 = static_cast<int32_t>(eglp_fourcc('N', 'V', '1', '2'));
    struct Case {
        std::vector<int32_t> list;
        bool client_buffer;
        int32_t result;
        uint64_t format;
    };
    // Most failing lists change one thing in a good one. A missing or negative size, a format of
    // 0, a missing or negative offset and a missing second plane of NV12 give EGL_BAD_PARAMETER.
    // Unknown hint values and a second plane on a one-plane format give EGL_BAD_ATTRIBUTE, and a
    // format the import does not take gives EGL_BAD_MATCH.
    const Case cases[] = {
        {{W, 64, H, 64, F, xr24, FD0, fd, OF0, 0, P0, 256, EGL_NONE}, false, EGL_SUCCESS, kXR24},
        {{W, 64, H, 64, F, xr24, FD0, fd, OF0, 0, P0, 256, EGL_NONE}, true, EGL_BAD_PARAMETER, 0},
        {{H, 64, F, xr24, FD0, fd, OF0, 0, P0, 256, EGL_NONE}, false, EGL_BAD_PARAMETER, 0},
        {{W, -1, H, 64, F, xr24, FD0, fd, OF0, 0, P0, 256, EGL_NONE}, false, EGL_BAD_PARAMETER, 0},
        {{W, 64, H, 64, F, 0, FD0, fd, OF0, 0, P0, 256, EGL_NONE}, false, EGL_BAD_PARAMETER, 0},
        {{W, 64, H, 64, F, xr24, EGL_YUV_COLOR_SPACE_HINT_EXT, 1, FD0, fd, OF0, 0, P0, 256, EGL_NONE},
         false,
         EGL_BAD_ATTRIBUTE,
         0},
        {{W, 64, H, 64, F, xr24, EGL_SAMPLE_RANGE_HINT_EXT, 1, FD0, fd, OF0, 0, P0, 256, EGL_NONE},
         false,
         EGL_BAD_ATTRIBUTE,
         0},
        {{W, 64, H, 64, F, xr24, EGL_YUV_CHROMA_HORIZONTAL_SITING_HINT_EXT, 1, FD0, fd, OF0, 0, P0, 256, EGL_NONE},
         false,
         EGL_BAD_ATTRIBUTE,
         0},
        {{W, 64, H, 64, F, static_cast<int32_t>(eglp_fourcc('A', 'R', '3', '0')), FD0, fd, OF0, 0, P0, 256, EGL_NONE},
         false,
         EGL_BAD_MATCH,
         0},
        {{W, 64, H, 64, F, xr24, FD0, fd, OF0, 0, P0, 256, FD1, fd, EGL_NONE}, false, EGL_BAD_ATTRIBUTE, 0},
        {{W, 64, H, 64, F, xr24, FD0, fd, P0, 256, EGL_NONE}, false, EGL_BAD_PARAMETER, 0},
        {{W, 64, H, 64, F, xr24, FD0, fd, OF0, -4, P0, 256, EGL_NONE}, false, EGL_BAD_PARAMETER, 0},
        {{W,
          64,
          H,
          64,
          F,
          nv12,
          EGL_YUV_COLOR_SPACE_HINT_EXT,
          EGL_ITU_REC709_EXT,
          EGL_SAMPLE_RANGE_HINT_EXT,
          EGL_YUV_FULL_RANGE_EXT,
          FD0,
          fd,
          OF0,
          0,
          P0,
          64,
          FD1,
          fd,
          OF1,
          4096,
          P1,
          64,
          EGL_NONE},
         false,
         EGL_SUCCESS,
         0x1026690},
        {{W, 64, H, 64, F, nv12, FD0, fd, OF0, 0, P0, 64, EGL_NONE}, false, EGL_BAD_PARAMETER, 0},
    };
    int marker = 0;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        egl_color_buffer *b = nullptr;
        // A dma-buf import takes no client buffer, so any pointer other than null has to be
        // refused; marker only supplies such an address.
        EXPECT_EQ(x11p_import_dma_buf(static_cast<egl_display *>(d), nullptr, c.client_buffer ? &marker : nullptr,
                                      c.list.data(), &b),
                  c.result)
            << "case " << i;
        // The output must be set on success and stay null on each kind of failure, so a caller can
        // release whatever it finds there.
        EXPECT_EQ(b != nullptr, c.result == EGL_SUCCESS) << "case " << i;
        if (b != nullptr) {
            EXPECT_EQ(egl_color_buffer_get_format(b), c.format) << "case " << i;
            egl_color_buffer_release(b);
        }
    }
    // The test keeps ownership of the descriptor: the cases all pass the same one, also after a
    // successful import and release, so an import must not close it.
    close(fd);
}

} // namespace
