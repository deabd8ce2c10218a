// EGL pbuffer and pixmap surfaces: creation with its size, texture and
// attribute rules, pixmaps through the window-system table, queries and
// attributes, texture images, the buffers handed to GLES with the
// multisample companion, destruction deferred while current, the surface
// steps of eglMakeCurrent, termination, eglCopyBuffers and the wait
// entries. Each test initialises a display of its own over the fake window
// system and leaves it terminated.

#include "egl/src/vexa_egl_api.h"

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_surface.h"
#include "egl/src/vexa_egl_winsys.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "surfaces/vexa_cobj_host_image.h"
#include "surfaces/vexa_cobj_region.h"
#include "tests/egl/egl_unload.h"
#include "tests/support/vexa_egl_fake_winsys.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// Exercises EGL surfaces through the public entry points and then looks behind the handles at the
// library's own records. Open installs the fake window system and initialises a display, Config
// picks and adapts a configuration, and Pbuffer, Pixmap and Context create objects from it. The
// fake supplies the answers for pixmaps and counts the calls made to its table, so tests can tell
// whether a refusal came before or after the window system was asked. TearDown depends on order:
// release what is current, terminate the displays, check that no surface is left, and only then
// remove the fake.
class EglSurfaceTest : public KgateTest {
  protected:
    void TearDown() override
    {
        // The step hook is cleared first so that none of the calls below runs under a hook a test
        // left behind.
        gles_step_hook_set(nullptr);
        eglMakeCurrent(EGL_NO_DISPLAY, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // A test stopped by a failed ASSERT can leave a context current. Its binding would defer
        // the termination below, and the check for state 0 would then fail for a second,
        // misleading reason.
        if (!opened.empty())
            eglMakeCurrent(opened[0], EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (fake.pixmap_buffer != nullptr)
            egl_color_buffer_release(fake.pixmap_buffer);
        fake.pixmap_buffer = nullptr;
        for (EGLDisplay d : opened)
            EXPECT_EQ(eglTerminate(d), EGL_TRUE);
        for (EGLDisplay d : opened) {
            EXPECT_EQ(static_cast<egl_display *>(d)->state, 0u);
            EXPECT_EQ(static_cast<egl_display *>(d)->surfaces.head, nullptr) << "every surface destroyed";
        }
        // Termination still ends pixmap surfaces through the fake's table, so the fake has to stay
        // installed until the loops above are done.
        fake.uninstall();
        egl_test_unload_library();
        KgateTest::TearDown();
    }

    EGLDisplay Open()
    {
        // The counter is static, so every call passes a new native display value: 0x64000, then
        // 0x64001 and so on, across tests in one process. A repeated value could find an earlier
        // test's display again.
        static uintptr_t next = 0x64000;
        fake.install();
        EGLDisplay d = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(next++));
        EXPECT_NE(d, EGL_NO_DISPLAY);
        EXPECT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
        fake.display = static_cast<egl_display *>(d);
        opened.push_back(d);
        return d;
    }

    // The built-in configuration of that id, made to serve pixmaps too.
    static eglp_config *Config(EGLDisplay d, int32_t id)
    {
        // Each call writes the surface type anew. Bits a test has set on a configuration are lost
        // if it is fetched again, so such a test must keep the pointer it already has.
        auto *display = static_cast<egl_display *>(d);
        for (uint32_t i = 0; i < display->config_count; i++) {
            eglp_config *c = &display->configs[i];
            if (c->config_id == id) {
                const EGLint both[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT | EGL_PIXMAP_BIT, EGL_NONE};
                eglp_config_set_attributes(c, both);
                return c;
            }
        }
        // This failure does not stop the test, so the caller gets null and has to cope with it or
        // assert.
        ADD_FAILURE() << "no configuration " << id;
        return nullptr;
    }

    // The list is taken by value and terminated here; callers pass bare name and value pairs
    // without EGL_NONE.
    static EGLSurface Pbuffer(EGLDisplay d, eglp_config *c, std::vector<EGLint> list)
    {
        list.push_back(EGL_NONE);
        return eglCreatePbufferSurface(d, c, list.data());
    }

    static EGLSurface Pixmap(EGLDisplay d, eglp_config *c, uintptr_t pixmap, std::vector<EGLint> list = {})
    {
        list.push_back(EGL_NONE);
        return eglCreatePixmapSurface(d, c, static_cast<EGLNativePixmapType>(pixmap), list.data());
    }

    // The start value doubles as a marker. Some attributes succeed without writing anything, and
    // then -12345 comes back, which the query table below expects for pbuffer attributes asked of
    // a pixmap.
    static EGLint Query(EGLDisplay d, EGLSurface s, EGLint attribute)
    {
        EGLint v = -12345;
        EXPECT_EQ(eglQuerySurface(d, s, attribute, &v), EGL_TRUE) << std::hex << attribute;
        return v;
    }

    // The context is made without a configuration, so tests can pair it with surfaces of their
    // choice. Without a share argument it starts a share group of its own, which the texture tests
    // rely on.
    static EGLContext Context(EGLDisplay d, EGLint version = 2, EGLContext share = EGL_NO_CONTEXT)
    {
        const EGLint list[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
        return eglCreateContext(d, EGL_NO_CONFIG_KHR, share, list);
    }

    // The handle is the record's address. The cast checks nothing, so it must not be followed
    // after the surface has been destroyed.
    static eglp_surface *S(EGLSurface s) { return static_cast<eglp_surface *>(s); }
    // Counts the current context and each distinct surface bound with it: a context with one
    // surface for draw and read gives 2, with two surfaces 3.
    static uint32_t Bindings(EGLDisplay d) { return static_cast<egl_display *>(d)->current_binding_count; }

    egl_fake_winsys fake;
    std::vector<EGLDisplay> opened;
};

// Runs a table of attribute lists through creation, comparing the error, the allocated buffer and
// the reported size. The steps after the table change the configurations for good, so they have to
// come last and build on each other.
TEST_F(EglSurfaceTest, PbufferSizesAndTextureRules)
{
    EGLDisplay d = Open();
    eglp_config *rgba = Config(d, 1); // binds RGBA textures
    eglp_config *rgb = Config(d, 9);  // binds RGB textures
    ASSERT_NE(rgba, nullptr);
    ASSERT_NE(rgb, nullptr);
    // The buffer size is what was allocated, the reported size what a query returns. They differ
    // where a side is 0: a 0 x 7 pbuffer sits in a 1 x 7 buffer and still reports width 0.
    struct Case {
        const char *name;
        eglp_config *config;
        std::vector<EGLint> list;
        EGLint error;
        uint32_t buffer_w, buffer_h;
        EGLint reported_w, reported_h;
    };
    const EGLint wide[] = {EGL_WIDTH, 16384, EGL_HEIGHT, 4096};
    const EGLint rgba_2d[] = {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA, EGL_TEXTURE_TARGET, EGL_TEXTURE_2D};
    auto with = [](std::initializer_list<std::vector<EGLint>> parts) {
        std::vector<EGLint> all;
        for (const auto &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<EGLint> w(std::begin(wide), std::end(wide));
    const std::vector<EGLint> t(std::begin(rgba_2d), std::end(rgba_2d));
    const std::vector<EGLint> largest = {EGL_LARGEST_PBUFFER, 1};
    // A side may be at most 8192. With EGL_LARGEST_PBUFFER and no texture each side is cut alone,
    // so 16384 x 4096 becomes 8192 x 4096. With a texture format the aspect ratio is kept: the
    // same request becomes 8192 x 2048, 16384 x 32768 is divided by 4 to 4096 x 8192, and 100 x
    // 16384 is halved to 50 x 8192.
    const Case cases[] = {
        {"0 x 0", rgba, {}, EGL_SUCCESS, 1, 1, 0, 0},
        {"0 x 7", rgba, {EGL_HEIGHT, 7}, EGL_SUCCESS, 1, 7, 0, 7},
        {"too wide", rgba, w, EGL_BAD_ATTRIBUTE, 0, 0, 0, 0},
        {"too wide, largest, RGBA 2D", rgba, with({w, largest, t}), EGL_SUCCESS, 8192, 2048, 8192, 2048},
        {"too wide, largest, no texture", rgba, with({w, largest}), EGL_SUCCESS, 8192, 4096, 8192, 4096},
        {"both too big, largest, RGBA 2D", rgba, with({{EGL_WIDTH, 16384, EGL_HEIGHT, 32768}, largest, t}), EGL_SUCCESS,
         4096, 8192, 4096, 8192},
        {"too high", rgba, {EGL_WIDTH, 100, EGL_HEIGHT, 16384}, EGL_BAD_ATTRIBUTE, 0, 0, 0, 0},
        {"too high, largest, RGBA 2D", rgba, with({{EGL_WIDTH, 100, EGL_HEIGHT, 16384}, largest, t}), EGL_SUCCESS, 50,
         8192, 50, 8192},
        {"too high, largest", rgba, with({{EGL_WIDTH, 100, EGL_HEIGHT, 16384}, largest}), EGL_SUCCESS, 100, 8192, 100,
         8192},
        {"negative width", rgba, {EGL_WIDTH, -1}, EGL_BAD_PARAMETER, 0, 0, 0, 0},
        {"RGB without a target", rgb, {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGB}, EGL_BAD_MATCH, 0, 0, 0, 0},
        {"RGB 2D",
         rgb,
         {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGB, EGL_TEXTURE_TARGET, EGL_TEXTURE_2D},
         EGL_SUCCESS,
         1,
         1,
         0,
         0},
        {"RGB on an RGBA-only config",
         rgba,
         {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGB, EGL_TEXTURE_TARGET, EGL_TEXTURE_2D},
         EGL_BAD_MATCH,
         0,
         0,
         0,
         0},
        {"RGBA on an RGB-only config", rgb, t, EGL_BAD_MATCH, 0, 0, 0, 0},
        {"target without a format", rgba, {EGL_TEXTURE_TARGET, EGL_TEXTURE_2D}, EGL_BAD_MATCH, 0, 0, 0, 0},
        {"unknown format", rgba, {EGL_TEXTURE_FORMAT, EGL_RGB_BUFFER}, EGL_BAD_ATTRIBUTE, 0, 0, 0, 0},
        {"not a pbuffer attribute", rgba, {EGL_RENDER_BUFFER, EGL_BACK_BUFFER}, EGL_BAD_ATTRIBUTE, 0, 0, 0, 0},
        {"ignored attributes", rgba, {EGL_MAX_PBUFFER_WIDTH, 1, EGL_NATIVE_VISUAL_ID, 5}, EGL_SUCCESS, 1, 1, 0, 0},
        {"sRGB on 5-6-5", Config(d, 5), {EGL_GL_COLORSPACE_KHR, EGL_GL_COLORSPACE_SRGB_KHR}, EGL_BAD_MATCH, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EGLSurface s = Pbuffer(d, c.config, c.list);
        // The error is read straight after the creation, because a later EGL call replaces it.
        EXPECT_EQ(eglGetError(), c.error);
        ASSERT_EQ(s != EGL_NO_SURFACE, c.error == EGL_SUCCESS);
        if (s == EGL_NO_SURFACE)
            continue;
        EXPECT_EQ(egl_color_buffer_get_width(S(s)->surface_buffer), c.buffer_w);
        EXPECT_EQ(egl_color_buffer_get_height(S(s)->surface_buffer), c.buffer_h);
        EXPECT_EQ(Query(d, s, EGL_WIDTH), c.reported_w);
        EXPECT_EQ(Query(d, s, EGL_HEIGHT), c.reported_h);
        EXPECT_EQ(eglDestroySurface(d, s), EGL_TRUE);
    }

    // The pixel limit, and configurations that cannot serve.
    const EGLint few_pixels[] = {EGL_MAX_PBUFFER_PIXELS, 99, EGL_NONE};
    // 10 x 10 is 100 pixels, one more than the limit of 99, although each side alone is well
    // within range.
    eglp_config_set_attributes(rgba, few_pixels);
    EXPECT_EQ(Pbuffer(d, rgba, {EGL_WIDTH, 10, EGL_HEIGHT, 10}), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
    const EGLint pixmap_only[] = {EGL_SURFACE_TYPE, EGL_PIXMAP_BIT, EGL_NONE};
    // The configuration loses its pbuffer bit here, so from now on it is of use only for the calls
    // that fail on something else.
    eglp_config_set_attributes(rgba, pixmap_only);
    EXPECT_EQ(Pbuffer(d, rgba, {}), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
    // Never initialised, and 0x64FFF lies far beyond the values Open hands out, so it is no
    // display of another test.
    EGLDisplay closed = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(0x64FFF));
    EXPECT_EQ(eglCreatePbufferSurface(closed, rgba, nullptr), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
    EXPECT_EQ(eglCreatePbufferSurface(reinterpret_cast<EGLDisplay>(0x77), rgba, nullptr), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
    // The address lies within the configuration array but not at the start of an entry. Being in
    // range is not enough to count as a configuration.
    EXPECT_EQ(Pbuffer(d, reinterpret_cast<eglp_config *>(reinterpret_cast<char *>(rgb) + 4), {}), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_CONFIG);
    const EGLint no_es[] = {EGL_RENDERABLE_TYPE, EGL_OPENVG_BIT, EGL_NONE};
    eglp_config_set_attributes(rgb, no_es);
    // The value 0 is the attribute's default. It is refused all the same, since naming the
    // attribute is what needs an OpenGL ES configuration.
    EXPECT_EQ(Pbuffer(d, rgb, {EGL_MIPMAP_TEXTURE, 0}), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE) << "texture attributes need OpenGL ES rendering";
}

// Compares one pbuffer and one pixmap over the same attributes, then sets attributes and reads
// them back. Later parts change the configuration under the living surfaces.
TEST_F(EglSurfaceTest, QueriesAndAttributes)
{
    EGLDisplay d = Open();
    eglp_config *c = Config(d, 1);
    EGLSurface p = Pbuffer(d, c,
                           {EGL_WIDTH, 16, EGL_HEIGHT, 8, EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA, EGL_TEXTURE_TARGET,
                            EGL_TEXTURE_2D, EGL_MIPMAP_TEXTURE, 1});
    ASSERT_NE(p, EGL_NO_SURFACE);
    EGLSurface x = Pixmap(d, c, 0x51);
    ASSERT_NE(x, EGL_NO_SURFACE) << std::hex << eglGetError();

    // The pixmap's 64 x 32 comes from the fake's buffer, not from an attribute list.
    const struct {
        EGLint attribute;
        EGLint pbuffer, pixmap; // -12345: left untouched
    } table[] = {
        {EGL_CONFIG_ID, 1, 1},
        {EGL_WIDTH, 16, 64},
        {EGL_HEIGHT, 8, 32},
        {EGL_LARGEST_PBUFFER, 0, -12345},
        {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA, -12345},
        {EGL_TEXTURE_TARGET, EGL_TEXTURE_2D, -12345},
        {EGL_MIPMAP_TEXTURE, 1, -12345},
        {EGL_MIPMAP_LEVEL, 0, -12345},
        {EGL_RENDER_BUFFER, EGL_BACK_BUFFER, EGL_SINGLE_BUFFER},
        {EGL_VG_COLORSPACE, EGL_VG_COLORSPACE_sRGB, EGL_VG_COLORSPACE_sRGB},
        {EGL_VG_ALPHA_FORMAT, EGL_VG_ALPHA_FORMAT_NONPRE, EGL_VG_ALPHA_FORMAT_NONPRE},
        {EGL_HORIZONTAL_RESOLUTION, -1, -1},
        {EGL_VERTICAL_RESOLUTION, -1, -1},
        {EGL_PIXEL_ASPECT_RATIO, -1, -1},
        {EGL_SWAP_BEHAVIOR, EGL_BUFFER_DESTROYED, EGL_BUFFER_DESTROYED},
        {EGL_MULTISAMPLE_RESOLVE, EGL_MULTISAMPLE_RESOLVE_DEFAULT, EGL_MULTISAMPLE_RESOLVE_DEFAULT},
        {EGLP_DISCARD_SAMPLES, 0, 0},
    };
    // Clearing the record makes the count after the loop cover the table's queries alone, not the
    // creation of the pixmap.
    fake.calls.clear();
    for (const auto &row : table) {
        SCOPED_TRACE(testing::Message() << std::hex << row.attribute);
        EXPECT_EQ(Query(d, p, row.attribute), row.pbuffer);
        EXPECT_EQ(eglGetError(), EGL_SUCCESS);
        EXPECT_EQ(Query(d, x, row.attribute), row.pixmap);
        EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    }
    EXPECT_EQ(fake.count("query_window_attribute"), 0u) << "resolutions of other surfaces than windows are -1";

    EGLint v = 0;
    // In each row the error must come with EGL_FALSE. The last three surfaces are no usable
    // handles, and the query has to say so rather than follow them.
    const struct {
        EGLSurface surface;
        EGLint attribute;
        EGLint *out;
        EGLint error;
    } refused[] = {
        {p, EGL_BUFFER_AGE_KHR, &v, EGL_BAD_SURFACE}, // not the thread's draw surface
        {p, EGL_SURFACE_TYPE, &v, EGL_BAD_ATTRIBUTE},
        {p, EGL_WIDTH, nullptr, EGL_BAD_PARAMETER},
        {EGLP_SURFACE_PLACEHOLDER, EGL_WIDTH, &v, EGL_BAD_SURFACE},
        {nullptr, EGL_WIDTH, &v, EGL_BAD_SURFACE},
        {reinterpret_cast<EGLSurface>(0x77), EGL_WIDTH, &v, EGL_BAD_SURFACE},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(eglQuerySurface(d, r.surface, r.attribute, r.out), EGL_FALSE);
        EXPECT_EQ(eglGetError(), r.error);
    }

    // Attributes.
    const struct {
        // The stored column is what a query returns afterwards, whether the set succeeded or not.
        // A mipmap level is clamped, not refused: 20 becomes 13 and -1 becomes 0. The upper bound
        // does not depend on the surface, as a 16 x 8 image has no level beyond 4. Refused rows
        // must leave the old value in place.
        EGLSurface surface;
        EGLint attribute, value, error, stored;
    } sets[] = {
        {p, EGL_MIPMAP_LEVEL, 20, EGL_SUCCESS, 13},
        {p, EGL_MIPMAP_LEVEL, -1, EGL_SUCCESS, 0},
        {p, EGL_MIPMAP_LEVEL, 5, EGL_SUCCESS, 5},
        {p, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED, EGL_BAD_MATCH, EGL_BUFFER_DESTROYED},
        {p, EGL_SWAP_BEHAVIOR, EGL_BACK_BUFFER, EGL_BAD_ATTRIBUTE, EGL_BUFFER_DESTROYED},
        {p, EGL_MULTISAMPLE_RESOLVE, EGL_MULTISAMPLE_RESOLVE_BOX, EGL_BAD_MATCH, EGL_MULTISAMPLE_RESOLVE_DEFAULT},
        {p, EGL_MULTISAMPLE_RESOLVE, 0, EGL_BAD_ATTRIBUTE, EGL_MULTISAMPLE_RESOLVE_DEFAULT},
        {x, EGL_RENDER_BUFFER, EGL_BACK_BUFFER, EGL_BAD_ATTRIBUTE, EGL_SINGLE_BUFFER},
    };
    for (const auto &s : sets) {
        SCOPED_TRACE(testing::Message() << std::hex << s.attribute << " " << s.value);
        EXPECT_EQ(eglSurfaceAttrib(d, s.surface, s.attribute, s.value), s.error == EGL_SUCCESS);
        EXPECT_EQ(eglGetError(), s.error);
        EXPECT_EQ(Query(d, s.surface, s.attribute), s.stored);
    }
    // With the configuration's bits the other values are taken.
    const EGLint bits[] = {
        EGL_SURFACE_TYPE,
        EGL_PBUFFER_BIT | EGL_PIXMAP_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT | EGL_MULTISAMPLE_RESOLVE_BOX_BIT, EGL_NONE};
    // The surface is older than these bits, yet the values refused above are now accepted. The
    // configuration is thus consulted at the time of the set, not copied at creation.
    eglp_config_set_attributes(c, bits);
    EXPECT_EQ(eglSurfaceAttrib(d, p, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED), EGL_TRUE);
    EXPECT_EQ(Query(d, p, EGL_SWAP_BEHAVIOR), EGL_BUFFER_PRESERVED);
    EXPECT_EQ(eglSurfaceAttrib(d, p, EGL_MULTISAMPLE_RESOLVE, EGL_MULTISAMPLE_RESOLVE_BOX), EGL_TRUE);
    EXPECT_EQ(Query(d, p, EGL_MULTISAMPLE_RESOLVE), EGL_MULTISAMPLE_RESOLVE_BOX);
    // The placeholder passes the check but has nothing to set or copy.
    EXPECT_EQ(eglSurfaceAttrib(d, EGLP_SURFACE_PLACEHOLDER, EGL_MIPMAP_LEVEL, 1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EXPECT_EQ(eglCopyBuffers(d, EGLP_SURFACE_PLACEHOLDER, 0x51), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    // Destroying is the exception: the placeholder counts as success here, while setting an
    // attribute or copying fails.
    EXPECT_EQ(eglDestroySurface(d, EGLP_SURFACE_PLACEHOLDER), EGL_TRUE);
    const EGLint no_es[] = {EGL_RENDERABLE_TYPE, EGL_OPENVG_BIT, EGL_NONE};
    // Again the living surface follows its configuration: without OpenGL ES rendering the mipmap
    // level that could be set before is refused.
    eglp_config_set_attributes(c, no_es);
    EXPECT_EQ(eglSurfaceAttrib(d, p, EGL_MIPMAP_LEVEL, 1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);

    EXPECT_EQ(eglDestroySurface(d, p), EGL_TRUE);
    // The record is gone, so the stale handle must be refused here and in the query below.
    EXPECT_EQ(eglDestroySurface(d, p), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EXPECT_EQ(eglQuerySurface(d, p, EGL_WIDTH, &v), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EXPECT_EQ(eglDestroySurface(d, x), EGL_TRUE);
}

// Follows a pixmap from its identifier to the window-system table and back, checking that each
// failure gives back exactly what had been created up to then.
TEST_F(EglSurfaceTest, PixmapsThroughTheTable)
{
    EGLDisplay d = Open();
    eglp_config *c = Config(d, 1);
    // A display-less pixmap identifier is a 32-bit integer, sign-extended.
    EGLSurface s = Pixmap(d, c, 0x80000001u);
    ASSERT_NE(s, EGL_NO_SURFACE);
    ASSERT_EQ(fake.pixmaps.size(), 1u);
    // Bit 31 of 0x80000001 is set, so as a signed 32-bit number it is negative and its upper half
    // fills with ones when widened to 64 bits.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fake.pixmaps[0]), static_cast<uintptr_t>(0xFFFFFFFF80000001ull));
    EXPECT_EQ(egl_get_winsys_surface(static_cast<egl_display *>(d), s), fake.pixmaps[0]);
    EXPECT_EQ(egl_get_winsys_surface(static_cast<egl_display *>(d), EGLP_SURFACE_PLACEHOLDER), nullptr);
    EXPECT_EQ(Pixmap(d, c, 0x80000001u), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ALLOC) << "a second surface on one pixmap";
    // The count stays at 1: the duplicate is noticed before the table is asked for another
    // surface.
    EXPECT_EQ(fake.count("create_pixmap_surface"), 1u);

    // The fields from layers to buffers_result are answers the fake is told to give; the error is
    // what EGL must make of them.
    struct Case {
        const char *name;
        uint32_t layers;
        int32_t protect;
        int32_t buffers_result;
        EGLint error;
    };
    const Case cases[] = {
        {"two layers", 2, 0, EGLP_SUCCESS, EGL_BAD_NATIVE_PIXMAP},
        {"protected", 1, 1, EGLP_SUCCESS, EGL_BAD_ACCESS},
        {"no buffers", 1, 0, EGLP_BAD_ALLOC, EGL_BAD_NATIVE_PIXMAP},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake.calls.clear();
        fake.pixmap_layers = k.layers;
        fake.pixmap_protected = k.protect;
        fake.color_buffers_result = k.buffers_result;
        EXPECT_EQ(Pixmap(d, c, 0x52), EGL_NO_SURFACE);
        EXPECT_EQ(eglGetError(), k.error);
        EXPECT_EQ(fake.count("create_pixmap_surface"), 1u);
        // These failures come after the window-system surface exists, so each must end it again.
        // One creation without a matching destruction would be a leak.
        EXPECT_EQ(fake.count("destroy_surface"), 1u);
    }
    // The fake lives for the whole test, so its normal answers have to be back before more pixmaps
    // are made.
    fake.pixmap_layers = 1;
    fake.pixmap_protected = 0;
    fake.color_buffers_result = EGLP_SUCCESS;

    // The configuration must match the pixmap's components.
    fake.calls.clear();
    EXPECT_EQ(Pixmap(d, Config(d, 5), 0x53), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
    // A mismatch with the configuration is found from the pixmap alone, before a window-system
    // surface is created, so there is nothing to undo.
    EXPECT_EQ(fake.count("create_pixmap_surface"), 0u);
    EXPECT_EQ(Pixmap(d, c, 0x53, {EGL_TEXTURE_FORMAT, EGL_NO_TEXTURE}), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE) << "not a pixmap attribute";
    EXPECT_EQ(Pixmap(d, c, 0x53, {EGLP_DISCARD_SAMPLES, 1}), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH) << "discarding samples needs a multisampled configuration";

    fake.calls.clear();
    EXPECT_EQ(eglDestroySurface(d, s), EGL_TRUE);
    EXPECT_EQ(fake.count("destroy_surface"), 1u);
    // The same identifier was refused while the first surface lived; destroying that surface must
    // lift the block.
    s = Pixmap(d, c, 0x80000001u);
    EXPECT_NE(s, EGL_NO_SURFACE) << "the pixmap is free again";
    EXPECT_EQ(eglDestroySurface(d, s), EGL_TRUE);
}

// Looks at the slots through which GLES receives a surface's images, for a multisampled, a plain
// and a sample-discarding surface.
TEST_F(EglSurfaceTest, BuffersHandedToGlesWithTheCompanion)
{
    EGLDisplay d = Open();
    eglp_config *msaa = Config(d, 4); // 4 samples, depth and stencil
    ASSERT_EQ(msaa->samples, 4);
    EGLSurface s = Pbuffer(d, msaa, {EGL_WIDTH, 32, EGL_HEIGHT, 16});
    ASSERT_NE(s, EGL_NO_SURFACE);
    egl_color_buffer *buffer = S(s)->surface_buffer;
    EXPECT_EQ(cobj_format_layout(egl_color_buffer_get_format(buffer)), static_cast<uint32_t>(COBJ_LAYOUT_TILED));
    // The companion is the image with 4 samples per pixel; its sample count is read as the
    // surface's depth. GLES draws into it through the colour slot, while the buffer's own
    // single-sampled surface is named as the target of the resolve.
    cobj_template *companion = buffer->msaa_surface;
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(cobj_surface_get_depth(companion), 4u);
    EXPECT_EQ(cobj_surface_get_width(companion), 32u);
    const gles_surface_buffers *g = S(s)->gles_buffers;
    EXPECT_EQ(g->surfaces[GLES_SURFACE_SLOT_COLOUR], companion);
    EXPECT_EQ(g->resolve_colour, buffer->surface);
    ASSERT_NE(g->surfaces[GLES_SURFACE_SLOT_DEPTH], nullptr);
    EXPECT_EQ(g->surfaces[GLES_SURFACE_SLOT_DEPTH], g->surfaces[GLES_SURFACE_SLOT_STENCIL]) << "one image for both";
    EXPECT_EQ(cobj_surface_get_depth(g->surfaces[GLES_SURFACE_SLOT_DEPTH]), 4u);
    EXPECT_EQ(cobj_surface_get_format(g->surfaces[GLES_SURFACE_SLOT_DEPTH]), 0x884D010u);
    // The depth slot shares the surface's tracker rather than having one of its own.
    EXPECT_EQ(g->trackers[GLES_SURFACE_SLOT_DEPTH], S(s)->tracker);
    EXPECT_EQ(g->kinds[GLES_SURFACE_SLOT_COLOUR], GLES_SURFACE_KIND_MULTISAMPLE);

    // Another hand-over keeps the companion.
    ASSERT_EQ(eglp_surface_setup_gles_buffers(S(s)), EGL_SUCCESS);
    // A new companion on each hand-over would drop what had been rendered into the old one.
    EXPECT_EQ(buffer->msaa_surface, companion);
    EXPECT_EQ(g->surfaces[GLES_SURFACE_SLOT_COLOUR], companion);

    // Without depth, stencil or samples only the colour slot is filled.
    EGLSurface plain = Pbuffer(d, Config(d, 1), {EGL_WIDTH, 8, EGL_HEIGHT, 8});
    ASSERT_NE(plain, EGL_NO_SURFACE);
    const gles_surface_buffers *pg = S(plain)->gles_buffers;
    EXPECT_EQ(pg->surfaces[GLES_SURFACE_SLOT_COLOUR], S(plain)->surface_buffer->surface);
    EXPECT_EQ(pg->surfaces[GLES_SURFACE_SLOT_DEPTH], nullptr);
    EXPECT_EQ(pg->kinds[GLES_SURFACE_SLOT_COLOUR], GLES_SURFACE_KIND_SINGLE);
    EXPECT_EQ(S(plain)->surface_buffer->msaa_surface, nullptr);

    // A pixmap that discards its samples renders single-sampled.
    fake.pixmap_format = fake.format;
    // The configuration has 4 samples, and the fake's pixmap format was set just above because a
    // pixmap has to match its configuration.
    EGLSurface x = Pixmap(d, msaa, 0x61, {EGLP_DISCARD_SAMPLES, 1});
    ASSERT_NE(x, EGL_NO_SURFACE) << std::hex << eglGetError();
    EXPECT_EQ(S(x)->gles_buffers->kinds[GLES_SURFACE_SLOT_COLOUR], GLES_SURFACE_KIND_SINGLE);
    EXPECT_EQ(S(x)->surface_buffer->msaa_surface, nullptr);
    // The depth image must follow the colour image down to one sample, whatever the configuration
    // says, as both are rendered to together.
    EXPECT_EQ(cobj_surface_get_depth(S(x)->gles_buffers->surfaces[GLES_SURFACE_SLOT_DEPTH]), 1u);
    for (EGLSurface each : {s, plain, x})
        EXPECT_EQ(eglDestroySurface(d, each), EGL_TRUE);

    EXPECT_EQ(eglp_call_config_get_color_buffer_format(Config(d, 5)),
              egl_cobj_surface_format_create(eglp_fourcc('R', 'G', '1', '6'), 0, 0));
    // Only the red size is set, a combination no format fits. The answer is then 0, so callers
    // must treat 0 as no format.
    eglp_config odd{};
    odd.red_size = 3;
    EXPECT_EQ(eglp_call_config_get_color_buffer_format(&odd), 0u);
}

// Walks one context through a series of bindings, checking the binding count, the reference counts
// and the default framebuffers at each step. The steps build on each other, because the surfaces
// left current by one are the starting point of the next.
TEST_F(EglSurfaceTest, MakeCurrentWithPbuffers)
{
    EGLDisplay d = Open();
    eglp_config *c = Config(d, 1);
    EGLSurface a = Pbuffer(d, c, {EGL_WIDTH, 16, EGL_HEIGHT, 8});
    EGLSurface b = Pbuffer(d, c, {EGL_WIDTH, 4, EGL_HEIGHT, 4});
    EGLContext ctx = Context(d);
    ASSERT_NE(a, EGL_NO_SURFACE);
    ASSERT_NE(b, EGL_NO_SURFACE);
    ASSERT_NE(ctx, EGL_NO_CONTEXT);

    // Draw = read is bound once.
    ASSERT_EQ(eglMakeCurrent(d, a, a, ctx), EGL_TRUE);
    EXPECT_EQ(Bindings(d), 2u);
    // One reference from the creation and one from the binding. Being both draw and read adds one,
    // not two.
    EXPECT_EQ(S(a)->refcount, 2);
    EXPECT_EQ(S(a)->current, 1);
    gles_context *gles = static_cast<egl_context *>(ctx)->gles;
    // Index 0 is the draw framebuffer and index 1 the read framebuffer; here both use the same
    // images.
    EXPECT_EQ(gles_fb_get_default(gles, 0)->surfaces, S(a)->gles_buffers);
    EXPECT_EQ(gles_fb_get_default(gles, 1)->surfaces, S(a)->gles_buffers);
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), a);
    EXPECT_EQ(gles_fb_get_default(gles, 0)->colour_space, 0u);
    EXPECT_EQ(Query(d, a, 0x34B0), EGL_SURFACE_COMPRESSION_FIXED_RATE_NONE_EXT) << "the draw surface's compression";
    EGLint v = 0;
    EXPECT_EQ(eglQuerySurface(d, b, 0x34B0, &v), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE) << "only for the draw surface";

    // Different draw and read, keeping the old read bound.
    ASSERT_EQ(eglMakeCurrent(d, b, a, ctx), EGL_TRUE);
    // The context and two different surfaces. Surface a was draw and read before and is read only
    // now, so its one reference carries over.
    EXPECT_EQ(Bindings(d), 3u);
    EXPECT_EQ(S(a)->refcount, 2) << "kept, not bound again";
    EXPECT_EQ(gles_fb_get_default(gles, 0)->surfaces, S(b)->gles_buffers);
    EXPECT_EQ(gles_fb_get_default(gles, 1)->surfaces, S(a)->gles_buffers);

    // A current pbuffer is destroyed once released.
    EXPECT_EQ(eglDestroySurface(d, b), EGL_TRUE);
    // The destroy call returns at once and only marks the record, which is why it can still be
    // read here.
    EXPECT_EQ(S(b)->deleted, 1);
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), b);
    EXPECT_EQ(gles_fb_get_default(gles, 0)->surfaces, S(b)->gles_buffers) << "still usable while current";
    EXPECT_EQ(eglMakeCurrent(d, b, b, ctx), EGL_FALSE) << "a deleted surface cannot be bound anew";
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    // Replacing the binding drops the last reference to b. From here on its handle may be compared
    // with the list but not followed.
    ASSERT_EQ(eglMakeCurrent(d, a, a, ctx), EGL_TRUE);
    EXPECT_EQ(Bindings(d), 2u);
    EXPECT_EQ(eglp_surface_is_listed(static_cast<egl_display *>(d), b), 0u) << "destroyed at its release";

    // The placeholder passes validation but has nothing to bind.
    EXPECT_EQ(eglMakeCurrent(d, EGLP_SURFACE_PLACEHOLDER, a, ctx), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EXPECT_EQ(eglMakeCurrent(d, a, EGLP_SURFACE_PLACEHOLDER, ctx), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), a) << "the binding is kept";

    // An sRGB pbuffer renders through its sRGB format.
    EGLSurface srgb = Pbuffer(d, c, {EGL_WIDTH, 4, EGL_HEIGHT, 4, EGL_GL_COLORSPACE_KHR, EGL_GL_COLORSPACE_SRGB_KHR});
    ASSERT_NE(srgb, EGL_NO_SURFACE);
    EXPECT_NE(egl_color_buffer_get_format(S(srgb)->surface_buffer), egl_color_buffer_get_format(S(a)->surface_buffer));
    // Each default framebuffer takes the colour space of its own surface, so an sRGB draw surface
    // does not change how the linear read surface is treated.
    ASSERT_EQ(eglMakeCurrent(d, srgb, a, ctx), EGL_TRUE);
    EXPECT_EQ(gles_fb_get_default(gles, 0)->colour_space, 1u);
    EXPECT_EQ(gles_fb_get_default(gles, 1)->colour_space, 0u);
    // Releases the sRGB surface first, so that destroying it takes effect immediately.
    ASSERT_EQ(eglMakeCurrent(d, a, a, ctx), EGL_TRUE);
    EXPECT_EQ(eglDestroySurface(d, srgb), EGL_TRUE);

    // A protected read surface needs a protected draw surface.
    EGLSurface p = Pbuffer(d, c, {EGL_WIDTH, 4, EGL_HEIGHT, 4});
    ASSERT_NE(p, EGL_NO_SURFACE);
    // Protection is written straight into the buffer record and taken back below, once the surface
    // is no longer current.
    S(p)->surface_buffer->is_protected = 1;
    EXPECT_EQ(eglMakeCurrent(d, a, p, ctx), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS);
    EXPECT_EQ(eglMakeCurrent(d, p, a, ctx), EGL_TRUE) << "the other way round is allowed";
    // Everything is released on this thread, so the other thread can bind p and the count can
    // reach 0 at the end.
    EXPECT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    S(p)->surface_buffer->is_protected = 0;
    EXPECT_EQ(Bindings(d), 0u);

    // A surface current on another thread cannot be bound here; the
    // thread's exit gives its binding back.
    EGLContext other = Context(d);
    // The first promise tells this thread that the surface is bound over there; the second keeps
    // the holder alive. Without them the refusal below could be tested before the binding or after
    // the thread's exit.
    std::promise<void> bound, done;
    std::thread holder([&] {
        EXPECT_EQ(eglMakeCurrent(d, p, p, other), EGL_TRUE);
        bound.set_value();
        done.get_future().wait();
    });
    bound.get_future().wait();
    EXPECT_EQ(eglMakeCurrent(d, p, p, ctx), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS);
    // Succeeds although the surface is current elsewhere. The destruction is then due when the
    // holder lets go.
    EXPECT_EQ(eglDestroySurface(d, p), EGL_TRUE);
    done.set_value();
    // The checks below need the thread to have ended, since it never releases its binding itself.
    holder.join();
    EXPECT_EQ(Bindings(d), 0u);
    EXPECT_EQ(eglp_surface_is_listed(static_cast<egl_display *>(d), p), 0u) << "destroyed by the thread's exit";

    EXPECT_EQ(eglDestroySurface(d, a), EGL_TRUE);
    EXPECT_EQ(eglDestroyContext(d, ctx), EGL_TRUE);
}

// Follows a pbuffer's binding to a texture from both sides: the surface's record in EGL and the
// size of the texture's level in GLES.
TEST_F(EglSurfaceTest, TextureImagesOfPbuffers)
{
    EGLDisplay d = Open();
    eglp_config *c = Config(d, 1);
    EGLSurface s = Pbuffer(
        d, c, {EGL_WIDTH, 8, EGL_HEIGHT, 8, EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA, EGL_TEXTURE_TARGET, EGL_TEXTURE_2D});
    EGLSurface plain = Pbuffer(d, c, {EGL_WIDTH, 8, EGL_HEIGHT, 8});
    EGLSurface x = Pixmap(d, c, 0x71);
    ASSERT_NE(s, EGL_NO_SURFACE);
    ASSERT_NE(plain, EGL_NO_SURFACE);
    ASSERT_NE(x, EGL_NO_SURFACE);

    // Without a current context: success, nothing bound.
    EXPECT_EQ(eglBindTexImage(d, s, EGL_BACK_BUFFER), EGL_TRUE);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    // EGL_TRUE alone does not prove a binding; without a context the record stays unbound.
    EXPECT_EQ(S(s)->bound, 0);
    EXPECT_EQ(eglReleaseTexImage(d, s, EGL_BACK_BUFFER), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE) << "never bound";

    EGLContext ctx = Context(d);
    // A separate surface keeps the context current, because s cannot be a draw surface while a
    // texture uses it.
    EGLSurface draw = Pbuffer(d, c, {EGL_WIDTH, 8, EGL_HEIGHT, 8});
    ASSERT_EQ(eglMakeCurrent(d, draw, draw, ctx), EGL_TRUE);
    // Binding and releasing check the buffer, the kind of surface and its texture format alike, so
    // one expected error serves both calls.
    const struct {
        EGLSurface surface;
        EGLint buffer;
        EGLint error;
    } refused[] = {
        {s, EGL_SINGLE_BUFFER, EGL_BAD_PARAMETER},
        {x, EGL_BACK_BUFFER, EGL_BAD_SURFACE},
        {plain, EGL_BACK_BUFFER, EGL_BAD_MATCH},
        {draw, EGL_BACK_BUFFER, EGL_BAD_MATCH},
        {EGLP_SURFACE_PLACEHOLDER, EGL_BACK_BUFFER, EGL_BAD_SURFACE},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(eglBindTexImage(d, r.surface, r.buffer), EGL_FALSE);
        EXPECT_EQ(eglGetError(), r.error);
        EXPECT_EQ(eglReleaseTexImage(d, r.surface, r.buffer), EGL_FALSE);
        EXPECT_EQ(eglGetError(), r.error);
    }

    ASSERT_EQ(eglBindTexImage(d, s, EGL_BACK_BUFFER), EGL_TRUE);
    EXPECT_EQ(S(s)->bound, 1);
    // The share group is stored with the binding, since a texture name means something only within
    // its group.
    EXPECT_EQ(S(s)->bound_share_group, gles_context_get_share_group(static_cast<egl_context *>(ctx)->gles));
    EXPECT_EQ(eglBindTexImage(d, s, EGL_BACK_BUFFER), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS) << "bound already";
    // The call reports success and yet changes nothing, so the return value does not tell a caller
    // whether the level was taken.
    EXPECT_EQ(eglSurfaceAttrib(d, s, EGL_MIPMAP_LEVEL, 4), EGL_TRUE);
    EXPECT_EQ(Query(d, s, EGL_MIPMAP_LEVEL), 0) << "no effect while bound";
    EXPECT_EQ(eglMakeCurrent(d, s, s, ctx), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS) << "a pbuffer bound to a texture";

    // Another share group cannot release it.
    EGLContext stranger = Context(d);
    // This context was created without sharing, so it belongs to another group than the one
    // recorded.
    ASSERT_EQ(eglMakeCurrent(d, draw, draw, stranger), EGL_TRUE);
    EXPECT_EQ(eglReleaseTexImage(d, s, EGL_BACK_BUFFER), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    ASSERT_EQ(eglMakeCurrent(d, draw, draw, ctx), EGL_TRUE);

    // GLES refusals. A sibling context's own default texture holds no
    // binding to release.
    EGLContext sibling = Context(d, 2, ctx);
    // Sharing covers named textures, but texture 0 belongs to each context alone. The group
    // matches here, and the release still fails because the sibling's own texture 0 was never
    // bound to the pbuffer.
    ASSERT_EQ(eglMakeCurrent(d, draw, draw, sibling), EGL_TRUE);
    EXPECT_EQ(eglReleaseTexImage(d, s, EGL_BACK_BUFFER), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EXPECT_EQ(S(s)->bound, 1);
    ASSERT_EQ(eglMakeCurrent(d, draw, draw, ctx), EGL_TRUE);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 8) << "the default texture samples the pbuffer";
    EXPECT_EQ(eglReleaseTexImage(d, s, EGL_BACK_BUFFER), EGL_TRUE);
    EXPECT_EQ(S(s)->bound, 0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    // Width 0 means that the level has no image any more: the release takes the pbuffer away from
    // the texture, not just from EGL's record.
    EXPECT_EQ(width, 0);
    EXPECT_EQ(eglReleaseTexImage(d, s, EGL_BACK_BUFFER), EGL_TRUE) << "not bound now: nothing to do";

    // Level 13 of an 8 x 8 pbuffer is beyond the texture's size limit; an
    // immutable texture does not match.
    ASSERT_EQ(eglSurfaceAttrib(d, s, EGL_MIPMAP_LEVEL, 13), EGL_TRUE);
    // An 8 texel wide image at level 13 belongs to a level 0 of 8 * 8192 = 65536 texels. The level
    // is a legal attribute value, so the refusal comes with the binding and not with the set.
    EXPECT_EQ(eglBindTexImage(d, s, EGL_BACK_BUFFER), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ALLOC);
    EXPECT_EQ(S(s)->bound, 0);
    ASSERT_EQ(eglSurfaceAttrib(d, s, EGL_MIPMAP_LEVEL, 0), EGL_TRUE);
    GLuint names[2] = {};
    glGenTextures(2, names);
    glBindTexture(GL_TEXTURE_2D, names[0]);
    // Storage allocated this way fixes the texture's images, so a pbuffer cannot take their place.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8);
    EXPECT_EQ(eglBindTexImage(d, s, EGL_BACK_BUFFER), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
    EXPECT_EQ(S(s)->bound, 0);

    // The binding records the texture's name; deleting it ends the binding.
    glBindTexture(GL_TEXTURE_2D, names[1]);
    ASSERT_EQ(eglBindTexImage(d, s, EGL_BACK_BUFFER), EGL_TRUE);
    EXPECT_EQ(S(s)->bound_texture, names[1]);
    // Deleting a bound texture also puts texture 0 back on the target. That is why the next
    // binding records the name 0.
    glDeleteTextures(2, names);
    EXPECT_EQ(S(s)->bound, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // EGL's end of a binding GLES dropped.
    ASSERT_EQ(eglBindTexImage(d, s, EGL_BACK_BUFFER), EGL_TRUE);
    EXPECT_EQ(S(s)->bound_texture, 0u);
    // Name 0 matches but the null group does not, so nothing may happen. The next call passes the
    // recorded group and ends the binding.
    eglp_release_tex_image_binding(S(s)->bound_texture, nullptr);
    EXPECT_EQ(S(s)->bound, 1) << "another share group's texture";
    eglp_release_tex_image_binding(S(s)->bound_texture, S(s)->bound_share_group);
    EXPECT_EQ(S(s)->bound, 0);

    // A surface destroyed while bound releases its binding first.
    ASSERT_EQ(eglBindTexImage(d, s, EGL_BACK_BUFFER), EGL_TRUE);
    // The texture must let go before the surface's memory does. Width 0 afterwards shows that it
    // no longer refers to the destroyed pbuffer.
    EXPECT_EQ(eglDestroySurface(d, s), EGL_TRUE);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 0);

    // With nothing current, the destructions below are immediate rather than deferred.
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    for (EGLSurface each : {plain, x, draw})
        EXPECT_EQ(eglDestroySurface(d, each), EGL_TRUE);
}

// Terminates the same display twice: first with idle surfaces, which go at once, then with one
// surface current, which holds the termination back.
TEST_F(EglSurfaceTest, TerminationDestroysSurfacesOrWaitsForTheirBinding)
{
    EGLDisplay d = Open();
    eglp_config *c = Config(d, 1);
    EGLSurface idle = Pbuffer(d, c, {});
    EGLSurface x = Pixmap(d, c, 0x81);
    ASSERT_NE(idle, EGL_NO_SURFACE);
    ASSERT_NE(x, EGL_NO_SURFACE);
    EXPECT_NE(eglp_find_unterminated_state(static_cast<egl_display *>(d)) & 0x10u, 0u);
    fake.calls.clear();
    ASSERT_EQ(eglTerminate(d), EGL_TRUE);
    // The pbuffer has no window-system surface, so of the two surfaces destroyed only the pixmap's
    // reaches the table.
    EXPECT_EQ(fake.count("destroy_surface"), 1u) << "the pixmap's window-system surface ended";
    EXPECT_EQ(static_cast<egl_display *>(d)->surfaces.head, nullptr);

    ASSERT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
    // The configuration is looked up again after the new initialisation instead of using the
    // pointer from before the termination.
    c = Config(d, 1);
    EGLSurface bound = Pbuffer(d, c, {});
    EGLSurface other = Pbuffer(d, c, {});
    EGLContext ctx = Context(d);
    ASSERT_EQ(eglMakeCurrent(d, bound, bound, ctx), EGL_TRUE);
    ASSERT_EQ(eglTerminate(d), EGL_TRUE);
    // State 2 is a termination still pending and 0 a finished one. eglTerminate returns EGL_TRUE
    // in both cases, so only the state tells them apart.
    EXPECT_EQ(static_cast<egl_display *>(d)->state, 2u) << "deferred by the binding";
    EXPECT_EQ(eglp_surface_is_listed(static_cast<egl_display *>(d), other), 0u) << "not current: destroyed";
    EXPECT_EQ(eglp_surface_is_listed(static_cast<egl_display *>(d), bound), 1u);
    // The surface is still listed, so its record may be read; it is merely marked and goes with
    // the release.
    EXPECT_EQ(S(bound)->deleted, 1);
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    EXPECT_EQ(static_cast<egl_display *>(d)->state, 0u) << "completed by the release";
    EXPECT_EQ(static_cast<egl_display *>(d)->surfaces.head, nullptr);
}

// Writes a known pattern into a pbuffer, copies it into a pixmap and compares the pixels one by
// one, then runs the refusals.
TEST_F(EglSurfaceTest, CopyBuffersIntoAPixmap)
{
    EGLDisplay d = Open();
    eglp_config *c = Config(d, 1);
    EGLSurface s = Pbuffer(d, c, {EGL_WIDTH, 64, EGL_HEIGHT, 32});
    EGLSurface small = Pbuffer(d, c, {EGL_WIDTH, 8, EGL_HEIGHT, 8});
    EGLContext ctx = Context(d);
    ASSERT_NE(s, EGL_NO_SURFACE);
    EXPECT_EQ(eglCopyBuffers(d, s, 0x91), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE) << "not the thread's draw surface";

    // The pbuffer's contents, written through its current instance.
    ASSERT_EQ(eglMakeCurrent(d, s, s, ctx), EGL_TRUE);
    // Each pixel gets its own value, so a shifted or swapped row shows. The low bits hold the
    // index and the top byte repeats its low 8 bits: index 300 gives 0x2C00012C.
    std::vector<uint32_t> pixels(64 * 32);
    for (uint32_t i = 0; i < pixels.size(); i++)
        pixels[i] = 0x01000000u * (i & 0xFF) + i;
    // The instance comes with a reference, given back as soon as the pixels are written.
    cobj_instance *instance = cobj_template_get_instance(S(s)->surface_buffer->surface);
    ASSERT_NE(instance, nullptr);
    cobj_region region;
    cobj_region_init(&region, instance);
    cobj_host_image host{};
    host.base = reinterpret_cast<uintptr_t>(pixels.data());
    // The pitches are in bits: 32 for a pixel and 64 * 32 = 2048 for a row, which is the 256 bytes
    // that 64 pixels take in the vector.
    host.element_pitch = 32;
    host.row_pitch = 64 * 32;
    host.format = fake.format;
    ASSERT_EQ(cobj_region_write(&region, &host), 0);
    cobj_instance_release(instance);

    // The buffer is left in the fake's field, from where TearDown releases it, even if an
    // assertion ends the test early.
    fake.pixmap_buffer = fake.make_buffer();
    ASSERT_NE(fake.pixmap_buffer, nullptr);
    ASSERT_EQ(eglCopyBuffers(d, s, 0x91), EGL_TRUE) << std::hex << eglGetError();
    ASSERT_EQ(egl_color_buffer_map(fake.pixmap_buffer), EGL_SUCCESS);
    const auto *base = static_cast<const uint8_t *>(egl_color_buffer_get_mapped_address(fake.pixmap_buffer, 0));
    // Rows are found by the buffer's own stride, which may be longer than the 256 bytes of pixels
    // in a row.
    const uint32_t stride = egl_color_buffer_get_line_stride(fake.pixmap_buffer, 0);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 0; x < 64; x++) {
            uint32_t v;
            memcpy(&v, base + y * stride + x * 4, 4);
            // Mismatches are counted and checked once, so a broken copy gives one failure rather
            // than up to 2048.
            wrong += v != pixels[y * 64 + x];
        }
    EXPECT_EQ(wrong, 0u);
    egl_color_buffer_unmap(fake.pixmap_buffer);

    // Refusals.
    EXPECT_EQ(eglCopyBuffers(d, s, 0), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_PIXMAP);
    fake.pixmap_layers = 2;
    EXPECT_EQ(eglCopyBuffers(d, s, 0x91), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_PIXMAP);
    fake.pixmap_layers = 1;
    // Only the thread's draw surface can be copied, so the small one has to be current before its
    // size can be the reason for a refusal.
    ASSERT_EQ(eglMakeCurrent(d, small, small, ctx), EGL_TRUE);
    EXPECT_EQ(eglCopyBuffers(d, small, 0x91), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH) << "sizes differ";
    S(small)->surface_buffer->is_protected = 1;
    // The sizes still differ, yet the error is now EGL_BAD_ACCESS: protection is checked ahead of
    // the size.
    EXPECT_EQ(eglCopyBuffers(d, small, 0x91), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS);
    S(small)->surface_buffer->is_protected = 0;

    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    for (EGLSurface each : {s, small})
        EXPECT_EQ(eglDestroySurface(d, each), EGL_TRUE);
}

// Covers the wait entries with and without a context, then the calls other components use to hold
// and inspect a surface.
TEST_F(EglSurfaceTest, WaitsAndClientBuffers)
{
    EGLDisplay d = Open();
    EXPECT_EQ(eglWaitClient(), EGL_TRUE);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_EQ(eglWaitGL(), EGL_TRUE);
    EXPECT_EQ(eglQueryAPI(), EGL_OPENGL_ES_API);
    fake.calls.clear();
    EXPECT_EQ(eglWaitNative(EGL_CORE_NATIVE_ENGINE), EGL_TRUE) << "no current context";
    // Without a context the wait succeeds without reaching the table.
    EXPECT_EQ(fake.count("wait_native"), 0u);

    EGLContext ctx = Context(d);
    // A context is enough for the waits; no surface needs to be bound.
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx), EGL_TRUE);
    EXPECT_EQ(eglWaitClient(), EGL_TRUE);
    EXPECT_EQ(eglWaitNative(EGL_CORE_NATIVE_ENGINE), EGL_TRUE);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    fake.wait_native_result = 0;
    EXPECT_EQ(eglWaitNative(EGL_CORE_NATIVE_ENGINE), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    // The count includes the successful and the failing wait, but not the one made without a
    // context.
    EXPECT_EQ(fake.count("wait_native"), 2u);
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);

    // No surface and no error: a caller cannot tell from eglGetError that nothing was made. A bad
    // display is still reported.
    EXPECT_EQ(eglCreatePbufferFromClientBuffer(d, EGL_OPENVG_IMAGE, nullptr, nullptr, nullptr), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_EQ(eglCreatePbufferFromClientBuffer(reinterpret_cast<EGLDisplay>(0x77), EGL_OPENVG_IMAGE, nullptr, nullptr,
                                               nullptr),
              EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);

    // The exports companion components validate surfaces with.
    auto *display = static_cast<egl_display *>(d);
    EGLSurface s = Pbuffer(d, Config(d, 1), {});
    EXPECT_EQ(egl_check_surface_valid_and_retain(display, EGLP_SURFACE_PLACEHOLDER), EGL_SUCCESS);
    EXPECT_EQ(egl_check_surface_valid_and_retain(display, reinterpret_cast<void *>(0x99)), EGL_BAD_SURFACE);
    ASSERT_EQ(egl_check_surface_valid_and_retain(display, s), EGL_SUCCESS);
    // The check takes a reference on success, so each EGL_SUCCESS has to be paired with a release.
    EXPECT_EQ(S(s)->refcount, 2);
    egl_surface_release(s);
    EXPECT_EQ(S(s)->refcount, 1);
    // The placeholder passed the check above, so its release has to be accepted too, though there
    // is no count to lower.
    egl_surface_release(EGLP_SURFACE_PLACEHOLDER);
    // Starts at 7 so that the 0 checked below must have been written by the call.
    uint32_t compressed = 7;
    EXPECT_EQ(vexa_egl_surface_get_front_buffer_rendering_supported(s, &compressed), 1u);
    EXPECT_EQ(compressed, 0u) << "a tiled pbuffer";
    const uint64_t tiled = S(s)->surface_buffer->format;
    // The layout sits in the four bits from bit 23 up. They are cleared and replaced, and the rest
    // of the format stays. With this layout bit 35 decides: without it front buffer rendering is
    // unsupported, with it supported.
    const uint64_t qfbc = (tiled & ~(0xFull << 23)) | uint64_t{COBJ_LAYOUT_QFBC} << 23;
    const struct {
        uint64_t format;
        uint32_t supported;
    } layouts[] = {{qfbc, 0}, {qfbc | 1ull << 35, 1}};
    for (const auto &l : layouts) {
        // Only the description changes, not the memory behind it, so the tiled format has to be
        // restored before the surface is used or destroyed.
        S(s)->surface_buffer->format = l.format;
        EXPECT_EQ(vexa_egl_surface_get_front_buffer_rendering_supported(s, &compressed), l.supported);
        EXPECT_EQ(compressed, 1u);
    }
    S(s)->surface_buffer->format = tiled;
    EXPECT_EQ(vexa_egl_surface_get_front_buffer_rendering_supported(EGLP_SURFACE_PLACEHOLDER, &compressed), 0u);
    EXPECT_EQ(eglp_wait_buffer_displayed(display, s), 1u) << "a pbuffer has no frames on their way";
    // An unknown handle gives 0, which sets it apart from a valid surface that has nothing to wait
    // for.
    EXPECT_EQ(eglp_wait_buffer_displayed(display, reinterpret_cast<void *>(0x99)), 0u);
    EXPECT_EQ(eglDestroySurface(d, s), EGL_TRUE);
}

TEST_F(EglSurfaceTest, DestructionWaitsForEveryReference)
{
    EGLDisplay d = Open();
    auto *display = static_cast<egl_display *>(d);
    EGLSurface s = Pbuffer(d, Config(d, 1), {EGL_WIDTH, 8, EGL_HEIGHT, 8});
    ASSERT_NE(s, EGL_NO_SURFACE);
    // A companion component holds the surface while another thread destroys
    // it: the record stays whole until the reference is given back.
    ASSERT_EQ(egl_check_surface_valid_and_retain(display, s), EGL_SUCCESS);
    // The destruction runs on its own thread and is joined only after the release, since it may
    // have to wait for the reference held here.
    std::thread destroyer([&] { EXPECT_EQ(eglDestroySurface(d, s), EGL_TRUE); });
    // Waits until the other thread has marked the surface. Without this the check below could run
    // first, succeed and take a second reference that nobody gives back.
    while (eglp_surface_is_deleted(s) == 0)
        std::this_thread::yield();
    EXPECT_EQ(egl_check_surface_valid_and_retain(display, s), EGL_BAD_SURFACE) << "deleted";
    // Reading the record is allowed only because this thread still holds its reference; after the
    // release the handle must not be followed.
    EXPECT_EQ(egl_color_buffer_get_width(S(s)->surface_buffer), 8) << "still whole";
    egl_surface_release(s);
    destroyer.join();
    EXPECT_EQ(display->surfaces.head, nullptr);
}

} // namespace
