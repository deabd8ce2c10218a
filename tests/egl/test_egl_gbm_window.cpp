// The GBM back end of EGL over the stand-in DRM device: displays of GBM
// devices, window visuals, window surfaces on GBM surfaces with their swaps
// and the client's locks, and buffer objects as EGL images. The GPU work of
// a frame is a user event set as the GFX queue's last event and completed
// by hand.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_image.h"
#include "egl/src/vexa_egl_surface.h"
#include "egl/src/winsys/gbm/vexa_gbm.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "platform/drm/vexa_drm.h"
#include "tests/egl/egl_gpu_events.h"
#include "tests/egl/egl_unload.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// The tests call this table directly for what the EGL entry points do not let through, such as a
// null surface or an unknown target.
const egl_winsys_implementation *Table()
{
    return egl_winsys_get_implementation_gbm();
}

// Holds one initialized display with a configuration and a context, and records whatever else the
// helpers make, so that TearDown can take everything down in order even after a failed assertion.
class GbmWindowTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        vexa_drm_override(&vexa_drm_ops_standin);
        vexa_drm_standin_reset();
        drm_fd = vexa_drm_standin_open();
        ASSERT_GE(drm_fd, 0);
        gbm = gbm_create_device(drm_fd);
        ASSERT_NE(gbm, nullptr);
        d = Display(gbm);
        ASSERT_NE(d, EGL_NO_DISPLAY);
        c = Config(d);
        ASSERT_NE(c, nullptr);
        const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        ctx = eglCreateContext(d, c, EGL_NO_CONTEXT, version);
        ASSERT_NE(ctx, EGL_NO_CONTEXT);
    }

    void TearDown() override
    {
        // Unbinding comes first, since a current context would keep its surfaces alive through the
        // calls below.
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // Completes the frames still pending, so that the destruction of the windows does not wait
        // for work that nothing else would finish. A test may have destroyed the context already,
        // hence the null.
        egl_test_complete_frames(ctx != EGL_NO_CONTEXT ? Gles() : nullptr, gpu, &completed);
        for (auto &w : windows)
            eglDestroySurface(w.first, w.second);
        for (cmar_event *e : gpu)
            cmar_event_release(e);
        if (ctx != EGL_NO_CONTEXT)
            eglDestroyContext(d, ctx);
        // Covers displays a test has terminated itself; EGL lets a display be terminated again and
        // returns true.
        for (EGLDisplay display : displays)
            EXPECT_EQ(eglTerminate(display), EGL_TRUE);
        // EGL goes before the GBM objects, because its displays hold the devices and its windows
        // use the surfaces.
        egl_test_unload_library();
        for (gbm_surface *s : surfaces)
            gbm_surface_destroy(s);
        for (gbm_device *g : devices)
            gbm_device_destroy(g);
        gbm_device_destroy(gbm);
        // Has to be read before the reset below, which would hide a buffer object that was left
        // behind.
        EXPECT_EQ(vexa_drm_standin_handle_count(), 0u) << "every buffer object destroyed";
        vexa_drm_standin_reset();
        vexa_drm_override(nullptr);
        KgateTest::TearDown();
    }

    // Gives back a display that is ready for use or none at all; one that fails to initialize is
    // not recorded for termination.
    EGLDisplay Display(gbm_device *device)
    {
        EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_GBM_KHR, device, nullptr);
        if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr) == EGL_TRUE) {
            displays.push_back(display);
            return display;
        }
        return EGL_NO_DISPLAY;
    }

    // An RGBA 8888 configuration that renders OpenGL ES 2 into windows.
    static eglp_config *Config(EGLDisplay display)
    {
        const EGLint want[] = {EGL_RED_SIZE,
                               8,
                               EGL_GREEN_SIZE,
                               8,
                               EGL_BLUE_SIZE,
                               8,
                               EGL_ALPHA_SIZE,
                               8,
                               EGL_SURFACE_TYPE,
                               EGL_WINDOW_BIT,
                               EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_ES2_BIT,
                               EGL_NONE};
        EGLConfig config = nullptr;
        EGLint n = 0;
        // eglChooseConfig succeeds with a count of 0 when nothing matches, so the count is checked
        // as well.
        if (eglChooseConfig(display, want, &config, 1, &n) != EGL_TRUE || n != 1)
            return nullptr;
        return static_cast<eglp_config *>(config);
    }

    // The default format is the visual of the configuration chosen by Config, so a window can be
    // made on the surface as it is. Recorded surfaces are destroyed in TearDown after EGL is gone.
    gbm_surface *Surface(uint32_t format = gbmp_fourcc("AR24"), uint32_t width = 64, uint32_t height = 32)
    {
        gbm_surface *s = gbm_surface_create(gbm, width, height, format, GBM_BO_USE_RENDERING);
        if (s != nullptr)
            surfaces.push_back(s);
        return s;
    }

    // A window is kept together with its display, because the tests use two displays and
    // eglDestroySurface needs the right one. A refusal is returned and not reported, since some
    // tests expect it.
    EGLSurface Window(EGLDisplay display, EGLConfig config, gbm_surface *s)
    {
        EGLSurface w = eglCreateWindowSurface(display, config, reinterpret_cast<EGLNativeWindowType>(s), nullptr);
        if (w != EGL_NO_SURFACE)
            windows.emplace_back(display, w);
        return w;
    }

    // Takes the window off the list as well, so that TearDown does not destroy it again. Erasing
    // invalidates the iterator, hence the return straight after it.
    void Destroy(EGLSurface w)
    {
        for (auto it = windows.begin(); it != windows.end(); ++it) {
            if (it->second == w) {
                EXPECT_EQ(eglDestroySurface(it->first, w), EGL_TRUE);
                windows.erase(it);
                return;
            }
        }
    }

    // A window surface on the GBM surface, current with the context.
    EGLSurface Current(gbm_surface *s)
    {
        EGLSurface w = Window(d, c, s);
        // The ASSERT macros need a function without a result, so the failure is added by hand and
        // the test goes on.
        if (eglMakeCurrent(d, w, w, ctx) != EGL_TRUE)
            ADD_FAILURE() << "not current: " << std::hex << eglGetError();
        return w;
    }

    gles_context *Gles() const { return static_cast<egl_context *>(ctx)->gles; }

    // The window's next buffer acquired (the age query does it) and a frame
    // swapped. GBM's colour buffers are not thread-safe, so the swap waits
    // until the frame is presented: its GPU work is complete beforehand.
    void Frame(EGLSurface w) { egl_test_frame(d, w, Gles(), &gpu, &completed); }

    // The window's buffer for the next frame, acquired by EGL.
    gbm_bo *Acquired(EGLSurface w)
    {
        // The query is made for its side effect of acquiring a buffer; the age itself is not
        // looked at.
        EGLint age = -1;
        EXPECT_EQ(eglQuerySurface(d, w, EGL_BUFFER_AGE_KHR, &age), EGL_TRUE);
        egl_color_buffer *b = static_cast<eglp_surface *>(w)->surface_buffer;
        return b != nullptr ? static_cast<gbm_bo *>(egl_color_buffer_get_private_data(b)) : nullptr;
    }

    // Lists the buffer states from the head of the list, where a newly allocated buffer is put, so
    // the newest comes first. The surface's mutex is held for the walk, as the list may change
    // while EGL works on it.
    static std::vector<int32_t> States(gbm_surface *s)
    {
        std::vector<int32_t> states;
        pthread_mutex_lock(&s->mutex);
        for (winsys_list_node *n = s->buffers.head; n != nullptr; n = n->next)
            states.push_back(gbmp_bo_from_link(n)->surface_state);
        pthread_mutex_unlock(&s->mutex);
        return states;
    }

    int drm_fd = -1;
    gbm_device *gbm = nullptr;
    EGLDisplay d = EGL_NO_DISPLAY;
    eglp_config *c = nullptr;
    EGLContext ctx = EGL_NO_CONTEXT;
    std::vector<EGLDisplay> displays;
    // Devices beyond the fixture's own, which is destroyed separately.
    std::vector<gbm_device *> devices;
    std::vector<gbm_surface *> surfaces;
    std::vector<std::pair<EGLDisplay, EGLSurface>> windows;
    // One event for the GPU work of each frame; the references are released in TearDown once the
    // windows are gone.
    std::vector<cmar_event *> gpu;
    // The events that were completed already, so that a test and TearDown can both run through the
    // list without completing one twice.
    std::set<cmar_event *> completed;
};

TEST_F(GbmWindowTest, OnlyUsableDevicesGiveDisplays)
{
    EXPECT_EQ(eglGetPlatformDisplayEXT(EGL_PLATFORM_GBM_KHR, nullptr, nullptr), EGL_NO_DISPLAY);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS) << "no device is not an error";
    // The device is the same one that gave a display in SetUp, so the refusal is due to the
    // attribute list.
    const EGLint attributes[] = {EGL_PLATFORM_GBM_KHR, 1, EGL_NONE};
    EXPECT_EQ(eglGetPlatformDisplayEXT(EGL_PLATFORM_GBM_KHR, gbm, attributes), EGL_NO_DISPLAY);
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);

    // A device of its own is needed, because EGL gives back the existing display for a device it
    // knows.
    gbm_device *refusing = gbm_create_device(drm_fd);
    ASSERT_NE(refusing, nullptr);
    devices.push_back(refusing);
    vexa_drm_standin_fault_set(VEXA_DRM_FAULT_SET_VERSION, 0, EACCES, 0, 1);
    EXPECT_EQ(eglGetPlatformDisplayEXT(EGL_PLATFORM_GBM_KHR, refusing, nullptr), EGL_NO_DISPLAY);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS) << "interface 1.1 refused";

    // Without a bus id the display cannot start, and gives its device back.
    gbm_device *anonymous = gbm_create_device(drm_fd);
    ASSERT_NE(anonymous, nullptr);
    devices.push_back(anonymous);
    vexa_drm_standin_set_busid(nullptr);
    EGLDisplay nameless = eglGetPlatformDisplayEXT(EGL_PLATFORM_GBM_KHR, anonymous, nullptr);
    // The display is handed out all the same; the bus id is missed when it is initialized.
    ASSERT_NE(nameless, EGL_NO_DISPLAY);
    EXPECT_EQ(eglInitialize(nameless, nullptr, nullptr), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
    // The creator's reference is the one left, so the failed initialization gave back what the
    // display had taken.
    EXPECT_EQ(anonymous->refcount, 1);
}

TEST_F(GbmWindowTest, DisplaysServeTheirDevicesBusIdAndMagic)
{
    EXPECT_EQ(gbm->refcount, 2) << "the display holds the device";
    const char *extensions = eglQueryString(d, EGL_EXTENSIONS);
    ASSERT_NE(extensions, nullptr);
    EXPECT_NE(strstr(extensions, "EGL_KHR_partial_update"), nullptr) << extensions;
    void *ws = egl_get_winsys_display(static_cast<egl_display *>(d));
    EXPECT_STREQ(Table()->get_native_device(ws), "pci:0000:00:02.0");

    // A second opening of the node plays the client: its magic is made known to the device through
    // the display, as a compositor does for the programs that connect to it.
    int other = vexa_drm_standin_open();
    ASSERT_GE(other, 0);
    drm_magic_t magic = 0;
    ASSERT_EQ(vexa_drm()->get_magic(other, &magic), 0);
    EXPECT_EQ(Table()->auth_magic(ws, magic), EGL_SUCCESS) << "a client of the device";
    // This number was not handed to any client, so the device refuses it, and EGL reports an
    // access error.
    EXPECT_EQ(Table()->auth_magic(ws, magic + 100), EGL_BAD_ACCESS);
    vexa_drm()->close(other);
}

TEST_F(GbmWindowTest, VisualsFollowTheComponentSizes)
{
    // The two bits are given or withheld together, so they are compared as one mask.
    const int32_t window = EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT;
    const struct {
        const char *what;
        int32_t red, green, blue, alpha, variant;
        int32_t visual;
    } cases[] = {
        {"RGBA 8888", 8, 8, 8, 8, 0, static_cast<int32_t>(gbmp_fourcc("AR24"))},
        {"RGB 888", 8, 8, 8, 0, 0, static_cast<int32_t>(gbmp_fourcc("XR24"))},
        {"RGB 565", 5, 6, 5, 0, 0, static_cast<int32_t>(gbmp_fourcc("RG16"))},
        {"RGBA 5551", 5, 5, 5, 1, 0, static_cast<int32_t>(gbmp_fourcc("AR15"))},
        {"RGBA 4444", 4, 4, 4, 4, 0, static_cast<int32_t>(gbmp_fourcc("AR12"))},
        {"blue first", 8, 8, 8, 8, 2, static_cast<int32_t>(gbmp_fourcc("AB24"))},
        {"a variant without scan-out", 8, 8, 8, 8, 1, -1},
        {"RGB 10-10-10", 10, 10, 10, 2, 0, -1},
        {"16-bit float", 16, 16, 16, 16, 0, -1},
        {"no red", 0, 8, 8, 8, 0, -1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        // The back end fills in the list in place. It starts with pbuffer support and a visual of
        // 0, so window support or a visual found afterwards was written by the call.
        int32_t list[] = {EGL_RED_SIZE,
                          k.red,
                          EGL_GREEN_SIZE,
                          k.green,
                          EGL_BLUE_SIZE,
                          k.blue,
                          EGL_ALPHA_SIZE,
                          k.alpha,
                          EGLP_FORMAT_VARIANT,
                          k.variant,
                          EGL_NATIVE_VISUAL_ID,
                          0,
                          EGL_NATIVE_VISUAL_TYPE,
                          0,
                          EGL_SURFACE_TYPE,
                          EGL_PBUFFER_BIT,
                          EGL_NONE};
        int32_t *lists[] = {list};
        Table()->update_configs(nullptr, lists, 1);
        // Indices 11, 13 and 15 are the values behind visual id, visual type and surface type. A
        // format without a visual gets -1 as its id, keeps type 0 and gains no window bits; one
        // with a visual gets type -1.
        EXPECT_EQ(list[11], k.visual);
        EXPECT_EQ(list[15] & window, k.visual != -1 ? window : 0);
        EXPECT_EQ(list[13], k.visual != -1 ? -1 : 0);
    }
    EXPECT_NE(c->surface_type & EGL_WINDOW_BIT, 0) << "the display's RGBA 8888 configurations serve windows";
    // The same rule seen from outside, on a configuration that went through the display's own
    // start.
    EXPECT_EQ(c->native_visual_id, static_cast<int32_t>(gbmp_fourcc("AR24")));
}

TEST_F(GbmWindowTest, OneWindowSurfacePerGbmSurface)
{
    gbm_surface *s = Surface();
    ASSERT_NE(s, nullptr);
    EGLSurface w = Window(d, c, s);
    ASSERT_NE(w, EGL_NO_SURFACE);
    // This field marks the surface as taken. It is set when the window is made and cleared when it
    // is destroyed, which is what lets the second display in later on.
    EXPECT_EQ(s->display, static_cast<egl_display *>(d));
    EGLint width = 0, height = 0;
    EXPECT_EQ(eglQuerySurface(d, w, EGL_WIDTH, &width), EGL_TRUE);
    EXPECT_EQ(eglQuerySurface(d, w, EGL_HEIGHT, &height), EGL_TRUE);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);

    // Another display of the same DRM device.
    gbm_device *second = gbm_create_device(drm_fd);
    ASSERT_NE(second, nullptr);
    devices.push_back(second);
    EGLDisplay d2 = Display(second);
    ASSERT_NE(d2, EGL_NO_DISPLAY);
    eglp_config *c2 = Config(d2);
    ASSERT_NE(c2, nullptr);
    // The configuration matches the surface's format here too, so the refusal can come from
    // nothing but the existing window.
    EXPECT_EQ(Window(d2, c2, s), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_WINDOW) << "the surface backs a window already";
    Destroy(w);
    EXPECT_EQ(s->display, nullptr);
    EXPECT_NE(Window(d2, c2, s), EGL_NO_SURFACE) << "free again";

    gbm_surface *rgb565 = Surface(gbmp_fourcc("RG16"));
    ASSERT_NE(rgb565, nullptr);
    // The surface is unused, so this time it is the format that does not fit the configuration.
    EXPECT_EQ(Window(d, c, rgb565), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH) << "16-bit buffers for an 8888 configuration";

    // Starts as a non-null pointer, so the null checked below must have been written by the
    // failing call.
    void *out = &out;
    void *ws = egl_get_winsys_display(static_cast<egl_display *>(d));
    EXPECT_EQ(Table()->create_window_surface(ws, nullptr, nullptr, c, 0, &out, 0, EGL_NONE), EGL_BAD_NATIVE_WINDOW);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Table()->create_window_surface(ws, rgb565, nullptr, c, 0, &out, 1, EGL_NONE), EGL_BAD_ALLOC);
}

TEST_F(GbmWindowTest, SwapsWithoutLocksKeepOneFrontBufferAndReuseTheOther)
{
    gbm_surface *s = Surface();
    ASSERT_NE(s, nullptr);
    EGLSurface w = Current(s);
    EXPECT_EQ(gbm_surface_has_free_buffers(s), 0) << "nothing acquired at creation";
    // Acquires the first buffer and presents it, which leaves a single buffer in the front state.
    Frame(w);
    EXPECT_EQ(States(s), (std::vector<int32_t>{GBMP_BO_FRONT}));
    gbm_bo *first = gbm_surface_nolock_front_buffer(s);
    ASSERT_NE(first, nullptr);
    // The first buffer is still the front one while this frame is drawn, so a second is allocated.
    // Its presentation then frees the first.
    Frame(w);
    EXPECT_EQ(States(s), (std::vector<int32_t>{GBMP_BO_FRONT, GBMP_BO_FREE})) << "the older one is free again";
    // Looking without a lock leaves the state as it is, so the following frames go on as if the
    // client had not asked.
    gbm_bo *second = gbm_surface_nolock_front_buffer(s);
    EXPECT_NE(second, first);
    // With one buffer free and one in front nothing new is needed, and two buffers are enough for
    // a client that takes no locks.
    EXPECT_EQ(Acquired(w), first) << "and reused next";
    EXPECT_EQ(States(s).size(), 2u);
    EXPECT_EQ(gbm_bo_get_width(first), 64u);
    EXPECT_EQ(gbm_bo_get_format(first), gbmp_fourcc("AR24"));
}

TEST_F(GbmWindowTest, TheClientsLockMakesEglAllocateAnotherBuffer)
{
    gbm_surface *s = Surface();
    ASSERT_NE(s, nullptr);
    EGLSurface w = Current(s);
    Frame(w);
    gbm_bo *locked = gbm_surface_lock_front_buffer(s);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(gbm_surface_lock_front_buffer(s), nullptr) << "no new presentation";
    // The sole buffer is locked, so EGL has none to reuse and allocates one; it is listed first.
    gbm_bo *next = Acquired(w);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, locked);
    EXPECT_EQ(States(s), (std::vector<int32_t>{GBMP_BO_ACQUIRED, GBMP_BO_LOCKED}));

    // The window goes while the client holds its buffer: the buffer stays
    // the client's until released.
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    // The frame's GPU work must be complete before the window is destroyed. The events are noted
    // as completed, so TearDown passes over them.
    for (cmar_event *e : gpu)
        egl_test_complete_once(&completed, e);
    Destroy(w);
    // The buffer EGL had acquired went with the window, and the locked one stayed in the list.
    EXPECT_EQ(States(s), (std::vector<int32_t>{GBMP_BO_LOCKED}));
    EXPECT_EQ(gbm_bo_get_height(locked), 32u);
    gbm_surface_release_buffer(s, locked);
    // With the window gone, a released buffer is destroyed and not kept as free for reuse.
    EXPECT_TRUE(States(s).empty());
}

TEST_F(GbmWindowTest, ImagesOfOneBufferObjectShareItsColourBuffer)
{
    gbm_bo *bo = gbm_bo_create(gbm, 32, 16, gbmp_fourcc("AR24"), GBM_BO_USE_RENDERING);
    ASSERT_NE(bo, nullptr);
    EGLImageKHR a = eglCreateImageKHR(d, EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR, bo, nullptr);
    ASSERT_NE(a, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
    // The first image wraps the buffer object in a colour buffer and stores it there; the images
    // after it find it and share its surface.
    egl_color_buffer *shared = bo->color_buffer;
    ASSERT_NE(shared, nullptr);
    EGLImageKHR b = eglCreateImageKHR(d, EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR, bo, nullptr);
    ASSERT_NE(b, EGL_NO_IMAGE_KHR);
    EXPECT_EQ(bo->color_buffer, shared);
    EXPECT_EQ(static_cast<egl_image *>(a)->planes[0], static_cast<egl_image *>(b)->planes[0]) << "one surface";
    // One reference is the creator's and one the colour buffer's. The two images add none of their
    // own, since they share that colour buffer.
    EXPECT_EQ(bo->refcount, 2) << "the colour buffer holds the buffer object";
    EXPECT_EQ(eglDestroyImageKHR(d, a), EGL_TRUE);
    EXPECT_EQ(eglDestroyImageKHR(d, b), EGL_TRUE);
    EGLImageKHR again = eglCreateImageKHR(d, EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR, bo, nullptr);
    ASSERT_NE(again, EGL_NO_IMAGE_KHR);
    // The same pointer after both images were destroyed, so a client that wraps a buffer object
    // again for each frame does not pay for a new wrap.
    EXPECT_EQ(bo->color_buffer, shared) << "the cache outlives the images";
    EXPECT_EQ(eglDestroyImageKHR(d, again), EGL_TRUE);

    // The image survives its buffer object; both go with the last user.
    EGLImageKHR last = eglCreateImageKHR(d, EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR, bo, nullptr);
    ASSERT_NE(last, EGL_NO_IMAGE_KHR);
    // Gives up the creator's reference; from here on the image alone keeps the memory, and bo must
    // not be used.
    gbm_bo_destroy(bo);
    EXPECT_EQ(vexa_drm_standin_handle_count(), 1u) << "the image keeps the buffer";
    EXPECT_EQ(eglDestroyImageKHR(d, last), EGL_TRUE);
    EXPECT_EQ(vexa_drm_standin_handle_count(), 0u);
}

TEST_F(GbmWindowTest, ADisplaysImageColourBuffersGoWithIt)
{
    gbm_bo *bo = gbm_bo_create(gbm, 32, 16, gbmp_fourcc("XR24"), 0);
    ASSERT_NE(bo, nullptr);
    gbm_device *second = gbm_create_device(drm_fd);
    ASSERT_NE(second, nullptr);
    devices.push_back(second);
    EGLDisplay d2 = Display(second);
    ASSERT_NE(d2, EGL_NO_DISPLAY);

    EGLImageKHR mine = eglCreateImageKHR(d, EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR, bo, nullptr);
    ASSERT_NE(mine, EGL_NO_IMAGE_KHR);
    // The buffer object has room for one cached colour buffer, and the first display to make an
    // image takes it.
    egl_color_buffer *cached = bo->color_buffer;
    EGLImageKHR theirs = eglCreateImageKHR(d2, EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR, bo, nullptr);
    ASSERT_NE(theirs, EGL_NO_IMAGE_KHR);
    EXPECT_EQ(bo->color_buffer, cached) << "another display's buffer is its own";
    // The second display makes a colour buffer outside the cache, so the two images have different
    // surfaces for the same memory.
    EXPECT_NE(static_cast<egl_image *>(theirs)->planes[0], static_cast<egl_image *>(mine)->planes[0]);
    EXPECT_EQ(eglDestroyImageKHR(d, mine), EGL_TRUE);
    EXPECT_EQ(eglDestroyImageKHR(d2, theirs), EGL_TRUE);

    // Terminating the display gives back what its colour buffer held.
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    // The context goes before the display is terminated, as a current or living one would keep
    // resources in use. The member is cleared because TearDown would destroy the context again.
    EXPECT_EQ(eglDestroyContext(d, ctx), EGL_TRUE);
    ctx = EGL_NO_CONTEXT;
    EXPECT_EQ(eglTerminate(d), EGL_TRUE);
    // The cache is emptied with the display, and the reference it held on the buffer object is
    // returned, so the creator's is the one left.
    EXPECT_EQ(bo->color_buffer, nullptr);
    EXPECT_EQ(bo->refcount, 1);
    EGLImageKHR fresh = eglCreateImageKHR(d2, EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR, bo, nullptr);
    ASSERT_NE(fresh, EGL_NO_IMAGE_KHR);
    // With the place empty again, the second display's new colour buffer is stored there, unlike
    // its earlier one.
    EXPECT_NE(bo->color_buffer, nullptr) << "cached for the remaining display";
    EXPECT_EQ(eglDestroyImageKHR(d2, fresh), EGL_TRUE);
    gbm_bo_destroy(bo);

    // Called on the table directly: a target other than the native pixmap and a null buffer object
    // are both refused, and the group stays null.
    void *ws = egl_get_winsys_display(static_cast<egl_display *>(d2));
    egl_color_buffer_group *group = nullptr;
    EXPECT_EQ(Table()->get_native_color_buffers(ws, 0x1234, nullptr, nullptr, nullptr, &group), EGL_BAD_PARAMETER);
    EXPECT_EQ(Table()->get_native_color_buffers(ws, EGL_NATIVE_PIXMAP_KHR, nullptr, nullptr, nullptr, &group),
              EGL_BAD_PARAMETER);
    EXPECT_EQ(group, nullptr);
}

} // namespace
