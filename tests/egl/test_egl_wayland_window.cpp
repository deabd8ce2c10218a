// Wayland native windows and window surfaces against the test compositor:
// the wl_egl_window record, window formats, the rotation of at most three
// dumb buffers and their ages, waits for releases and frame callbacks,
// resizes and their attach offsets, damage by surface version, and
// destruction with and without the application's connection.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <limits.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_context.h"
#include "surfaces/vexa_cobj_format.h"
#include "tests/egl/egl_gpu_events.h"
#include "tests/egl/wayland_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace wayland_test;
using vexa_test::wayland_buffer_record;

constexpr uint32_t kAb24 = gbmp_fourcc("AB24");
constexpr uint32_t kXb24 = gbmp_fourcc("XB24");
constexpr uint32_t kBg16 = gbmp_fourcc("BG16");
// The damage extents are logged as decimal text, so the largest int is kept here as a string for
// building expected requests.
const std::string kFull = std::to_string(INT_MAX);

// Only the address matters. The record tests compare it with the window's surface field and send
// no request through it, so a static int is enough and no connection is needed.
wl_surface *FakeSurface()
{
    static int storage;
    return reinterpret_cast<wl_surface *>(&storage);
}

// Stays null until RecordDestroy runs, which is how the reference count test proves that no
// earlier release called the callback. Nothing resets it, so a second test relying on null would
// have to clear it first.
const char *g_destroyed_field = nullptr;
void RecordDestroy(void *field)
{
    g_destroyed_field = static_cast<const char *>(field);
}

// The cast holds only for colour buffers acquired from a Wayland window surface, whose private
// data is the wayland_buffer.
wayland_buffer *Record(egl_color_buffer *b)
{
    return static_cast<wayland_buffer *>(egl_color_buffer_get_private_data(b));
}

// Counts a request by its whole text or by its name followed by a space. "damage" therefore
// matches "damage 0 0 5 5" but not "damage_buffer 0 0 5 5", and a full text such as "attach 0 0 0"
// can be passed as the name.
uint32_t Count(const std::vector<std::string> &requests, const std::string &name)
{
    uint32_t n = 0;
    for (const std::string &r : requests)
        n += r == name || r.rfind(name + " ", 0) == 0 ? 1 : 0;
    return n;
}

// The requests from the last attach to its commit, the commit excluded.
std::vector<std::string> LastAttachToCommit(const std::vector<std::string> &requests)
{
    // Walks back until the entry before `at` is an attach, leaving `at` one past it. For attach,
    // commit, attach, damage, commit it goes from 5 to 3, so copying starts at index 2 and yields
    // the second attach and the damage.
    size_t at = requests.size();
    while (at > 0 && requests[at - 1].rfind("attach ", 0) != 0)
        at--;
    std::vector<std::string> out;
    // With no attach in the log `at` is 0, and the start is moved to the end so that the result is
    // empty instead of beginning at an unrelated request.
    for (size_t i = at > 0 ? at - 1 : requests.size(); i < requests.size() && requests[i] != "commit"; i++)
        out.push_back(requests[i]);
    return out;
}

// Owns one window surface together with the client objects under it. A test that destroys one of
// them itself must set the member to null, since Close destroys whatever is still set.
class WaylandWindowTest : public WaylandTest {
  protected:
    void TearDown() override
    {
        // The surface and the proxies have to go while the base fixture still has the connection
        // and the compositor up.
        Close();
        WaylandTest::TearDown();
    }

    // A window surface of the script's compositor on a window of the size,
    // with a config of the sizes (alpha, red, green, blue).
    bool Open(const wayland_script &script, int32_t width = 64, int32_t height = 32, int32_t alpha = 8, int32_t red = 8,
              int32_t green = 8, int32_t blue = 8)
    {
        // Tests call Open in loops with different scripts, so the objects of the previous round
        // are destroyed before Start runs the next one.
        Close();
        if (!Start(script))
            return false;
        display = Initialized(&native);
        if (display == EGL_NO_DISPLAY)
            return false;
        compositor_proxy = BindCompositor(native, &registry);
        if (compositor_proxy == nullptr)
            return false;
        wsurface = wl_compositor_create_surface(compositor_proxy);
        config = Config(alpha, red, green, blue);
        window = wl_egl_window_create(wsurface, width, height);
        // The && order keeps a null config or window from reaching the surface creation. On
        // failure the objects made so far stay in the members, and Close frees them later.
        return config != nullptr && window != nullptr &&
               Table()->create_window_surface(Handle(display), window, nullptr, config, 0, &surface, 0, EGL_NONE) ==
                   EGL_SUCCESS;
    }

    void Close()
    {
        // Users go before what they use: the EGL surface holds a reference to the window and sends
        // requests on the wl_surface, so it is first. Each pointer is cleared afterwards, which
        // makes a second call, as from Open and then TearDown, do nothing.
        if (surface != nullptr)
            Table()->destroy_surface(Handle(display), surface);
        surface = nullptr;
        if (window != nullptr)
            wl_egl_window_destroy(window);
        window = nullptr;
        if (wsurface != nullptr)
            wl_surface_destroy(wsurface);
        wsurface = nullptr;
        if (compositor_proxy != nullptr)
            wl_compositor_destroy(compositor_proxy);
        compositor_proxy = nullptr;
        if (registry != nullptr)
            wl_registry_destroy(registry);
        registry = nullptr;
    }

    // The first config with exactly these sizes.
    EGLConfig Config(int32_t alpha, int32_t red, int32_t green, int32_t blue)
    {
        // The first call asks only for the number of configs, and the second fills an array of
        // that size.
        EGLint count = 0;
        eglGetConfigs(display, nullptr, 0, &count);
        std::vector<EGLConfig> configs(static_cast<size_t>(count));
        eglGetConfigs(display, configs.data(), count, &count);
        for (EGLConfig c : configs) {
            // The public handle is the address of the config record itself, so its sizes can be
            // read directly. eglChooseConfig would treat sizes as minimums, while these tests need
            // exact ones.
            const auto *p = static_cast<const eglp_config *>(c);
            if (p->alpha_size == alpha && p->red_size == red && p->green_size == green && p->blue_size == blue)
                return c;
        }
        return nullptr;
    }

    // Views the opaque handle as the platform's own record, for tests that check fields with no
    // query of their own.
    wayland_winsys_surface *Surface() const { return static_cast<wayland_winsys_surface *>(surface); }

    // The EGL side's part of an acquisition: the age read, then 1.
    int32_t Acquire(egl_color_buffer **out, int32_t *age = nullptr)
    {
        // The age must be read before it is set to 1, which overwrites it. Setting it marks the
        // buffer as holding the current frame, and the ages the rotation test expects build on
        // that. On failure no buffer is touched.
        int32_t result = Table()->acquire_buffer(Handle(display), surface, out);
        if (result == EGL_SUCCESS) {
            if (age != nullptr)
                *age = egl_color_buffer_get_age(*out);
            egl_color_buffer_set_age(*out, 1);
        }
        return result;
    }

    // The buffer presented and the EGL side's reference given back, then a
    // round trip: the compositor has seen the frame, and what it sent back
    // is queued.
    int32_t Present(egl_color_buffer *b, int32_t count = 1, const int32_t *rects = nullptr)
    {
        // The reference from the acquisition is given up even when the presentation fails, so the
        // caller must not use the buffer afterwards.
        int32_t result = Table()->present_buffer(Handle(display), surface, b, count, rects);
        egl_color_buffer_release(b);
        wl_display_roundtrip(native);
        return result;
    }

    // A whole frame by the slots: the buffer's number at the compositor.
    uint32_t Frame(int32_t *age = nullptr)
    {
        // Zero can stand for failure because the compositor numbers its buffers from 1.
        egl_color_buffer *b = nullptr;
        if (Acquire(&b, age) != EGL_SUCCESS)
            return 0;
        // The number is looked up before Present, which gives back the reference that keeps the
        // buffer usable here.
        const uint32_t number = Number(b);
        return Present(b) == 1 ? number : 0;
    }

    // The compositor's number of a colour buffer's wl_buffer.
    uint32_t Number(egl_color_buffer *b)
    {
        // The request that creates the wl_buffer may still be unsent or unread. After the round
        // trip the compositor has a record of it.
        wl_display_roundtrip(native);
        const uint32_t id = wl_proxy_get_id(reinterpret_cast<wl_proxy *>(Record(b)->buffer));
        // Wayland reuses the ids of destroyed objects, so an old record can carry the same id as a
        // live buffer. Skipping destroyed records leaves the live one.
        for (const wayland_buffer_record &r : compositor->buffers())
            if (r.id == id && !r.destroyed)
                return r.number;
        return 0;
    }

    // Numbers start at 1 and the list at 0. A number of 0 or one past the end makes at() throw
    // instead of reading a wrong record.
    wayland_buffer_record Buffer(uint32_t number) { return compositor->buffers().at(number - 1); }

    EGLDisplay display = EGL_NO_DISPLAY;
    // The application's own connection, separate from the EGLDisplay made on it. One test
    // disconnects it and sets this to null while the EGL surface still exists.
    wl_display *native = nullptr;
    wl_registry *registry = nullptr;
    wl_compositor *compositor_proxy = nullptr;
    wl_surface *wsurface = nullptr;
    wl_egl_window *window = nullptr;
    EGLConfig config = nullptr;
    void *surface = nullptr;
};

} // namespace

TEST(WaylandNativeWindow, CreationNeedsASurfaceAndASize)
{
    // Each refused row breaks one condition: no surface, a zero side or a negative side. The 1x1
    // row marks the smallest size accepted.
    const struct {
        wl_surface *surface;
        int width, height;
        bool made;
    } cases[] = {
        {nullptr, 4, 4, false},        {FakeSurface(), 0, 4, false}, {FakeSurface(), 4, -1, false},
        {FakeSurface(), -3, 4, false}, {FakeSurface(), 1, 1, true},  {FakeSurface(), 640, 480, true},
    };
    for (const auto &k : cases) {
        wl_egl_window *w = wl_egl_window_create(k.surface, k.width, k.height);
        EXPECT_EQ(w != nullptr, k.made) << k.width << "x" << k.height;
        if (w == nullptr)
            continue;
        EXPECT_EQ(w->surface, k.surface);
        EXPECT_EQ(w->width, k.width);
        EXPECT_EQ(w->height, k.height);
        // The values are ORed, so the result is 0 only when all four fields are 0.
        EXPECT_EQ(w->dx | w->dy | w->attached_width | w->attached_height, 0);
        EXPECT_EQ(w->refcount, 1);
        EXPECT_EQ(w->destroy, wl_egl_window_default_destroy);
        // Starting from -1 shows that the call wrote the zeros and did not just leave the
        // variables alone.
        int width = -1, height = -1;
        wl_egl_window_get_attached_size(w, &width, &height);
        EXPECT_EQ(width, 0) << "nothing presented yet";
        EXPECT_EQ(height, 0);
        height = -1;
        // Either output may be null, and the other is still written.
        wl_egl_window_get_attached_size(w, nullptr, &height);
        EXPECT_EQ(height, 0);
        wl_egl_window_destroy(w);
    }
    // A null window still sets the outputs to 0, and null outputs or a null window to destroy are
    // accepted.
    int width = -1, height = -1;
    wl_egl_window_get_attached_size(nullptr, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    wl_egl_window_get_attached_size(nullptr, nullptr, nullptr);
    wl_egl_window_destroy(nullptr);
}

TEST(WaylandNativeWindow, ResizesReplaceTheSizeAndAddOffsets)
{
    wl_egl_window *w = wl_egl_window_create(FakeSurface(), 64, 32);
    ASSERT_NE(w, nullptr);
    // Offsets add up while sizes replace: 3,4 and then 2,-1 give 5,3. A resize with a zero or
    // negative side is dropped whole, so its 9,9 is not added either. The last row changes the
    // size with a zero offset and keeps 5,3.
    const struct {
        int width, height, dx, dy;
        int expect_width, expect_height, expect_dx, expect_dy;
    } steps[] = {
        {32, 16, 3, 4, 32, 16, 3, 4}, {40, 20, 2, -1, 40, 20, 5, 3}, {0, 10, 9, 9, 40, 20, 5, 3},
        {10, -1, 9, 9, 40, 20, 5, 3}, {-4, -4, 9, 9, 40, 20, 5, 3},  {1, 1, 0, 0, 1, 1, 5, 3},
    };
    for (const auto &k : steps) {
        wl_egl_window_resize(w, k.width, k.height, k.dx, k.dy);
        EXPECT_EQ(w->width, k.expect_width) << k.width << "x" << k.height;
        EXPECT_EQ(w->height, k.expect_height);
        EXPECT_EQ(w->dx, k.expect_dx);
        EXPECT_EQ(w->dy, k.expect_dy);
    }
    wl_egl_window_resize(nullptr, 5, 5, 1, 1);
    wl_egl_window_destroy(w);
}

TEST(WaylandNativeWindow, TheLastReferenceDestroysTheRecord)
{
    // A record of our own sees its destroy callback's argument.
    wl_egl_window record{};
    // With its own callback the stack record can reach a count of zero without being freed, so its
    // fields can still be read afterwards.
    record.destroy = RecordDestroy;
    record.refcount = 2;
    EXPECT_EQ(wl_egl_window_retain(&record), &record);
    EXPECT_EQ(record.refcount, 3);
    // Two retained references and the one just added make 3, so the first two releases leave 2 and
    // 1 and must not call the callback.
    for (int32_t left : {2, 1}) {
        wl_egl_window_release(&record);
        EXPECT_EQ(record.refcount, left);
        EXPECT_EQ(g_destroyed_field, nullptr);
    }
    wl_egl_window_release(&record);
    // The argument is the address of the destroy field inside the record, not of the record, so a
    // callback has to work back from the field to find its window.
    EXPECT_EQ(g_destroyed_field, reinterpret_cast<const char *>(&record.destroy)) << "called with its own field";
    // Going away: not revived.
    EXPECT_EQ(wl_egl_window_retain(&record), &record);
    // A retain at zero returns the pointer but does not count, so a matching release cannot run
    // the callback a second time.
    EXPECT_EQ(record.refcount, 0);

    // The application's handle and a user's in either order (the
    // sanitizer build sees a record freed early or never).
    for (bool application_first : {true, false}) {
        wl_egl_window *w = wl_egl_window_create(FakeSurface(), 8, 8);
        ASSERT_NE(w, nullptr);
        wl_egl_window_retain(w);
        if (application_first) {
            wl_egl_window_destroy(w);
            // Reading the record after its destruction is valid only because the retain above
            // still holds it.
            EXPECT_EQ(w->width, 8) << "alive for the other reference";
            wl_egl_window_release(w);
        } else {
            wl_egl_window_release(w);
            EXPECT_EQ(w->refcount, 1);
            wl_egl_window_destroy(w);
        }
    }
}

TEST_F(WaylandWindowTest, SurfacesTakeAWindowFormatOrNone)
{
    ASSERT_TRUE(Open(Script()));
    const auto *base = static_cast<const eglp_config *>(config);
    struct Case {
        int32_t alpha, red, green, blue;
        int32_t result;
        uint32_t fourcc;
        uint32_t bpp;
    };
    const Case cases[] = {
        {8, 8, 8, 8, EGL_SUCCESS, kAb24, 32}, {0, 5, 6, 5, EGL_SUCCESS, kBg16, 16},
        {0, 8, 8, 8, EGL_SUCCESS, kXb24, 32}, {2, 10, 10, 10, EGL_BAD_MATCH, 0, 0},
        {8, 5, 6, 5, EGL_BAD_MATCH, 0, 0},    {0, 10, 10, 10, EGL_BAD_MATCH, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha << "/" << c.red << "/" << c.green << "/" << c.blue);
        // The tested configs are copies of a real one with only the sizes changed, so every size
        // combination can be tried whether or not the display offers it.
        eglp_config crafted = *base;
        crafted.alpha_size = c.alpha;
        crafted.red_size = c.red;
        crafted.green_size = c.green;
        crafted.blue_size = c.blue;
        void *made = nullptr;
        ASSERT_EQ(Table()->create_window_surface(Handle(display), window, nullptr, &crafted, 0, &made, 0, EGL_NONE),
                  c.result);
        if (c.result != EGL_SUCCESS) {
            EXPECT_EQ(made, nullptr);
            // Creation gave the window one reference and the fixture's surface added the second. A
            // refused surface must leave no third one behind, or the window would never be freed.
            EXPECT_EQ(window->refcount, 2) << "only the fixture's surface holds the window";
            continue;
        }
        auto *s = static_cast<wayland_winsys_surface *>(made);
        EXPECT_EQ(s->fourcc, c.fourcc);
        EXPECT_EQ(s->modifier, 0u);
        EXPECT_EQ(s->swap_interval, 1);
        EXPECT_EQ(window->refcount, 3);
        egl_color_buffer *b = nullptr;
        ASSERT_EQ(Table()->acquire_buffer(Handle(display), made, &b), EGL_SUCCESS);
        // Read straight after the acquisition, since that is what allocates the dumb buffer.
        // Element 2 is compared with the bits per pixel, 32 or 16 here.
        uint32_t dumb[4];
        vexa_drm_standin_last_dumb(dumb);
        EXPECT_EQ(dumb[2], c.bpp);
        EXPECT_EQ(egl_color_buffer_get_format(b), egl_cobj_surface_format_create(c.fourcc, 0, 0));
        EXPECT_EQ(egl_color_buffer_get_y_inversion(b), 1u);
        // The compositor's list shows the new buffer only once it has read the request, so the
        // round trip comes before buffers() is looked at.
        ASSERT_GE(wl_display_roundtrip(native), 0);
        const wayland_buffer_record r = compositor->buffers().back();
        EXPECT_EQ(r.format, c.fourcc);
        EXPECT_EQ(r.width, 64);
        EXPECT_EQ(r.height, 32);
        // A row of 64 pixels takes 64 * 32 / 8 = 256 bytes in the 32-bit formats and 64 * 16 / 8 =
        // 128 in the 16-bit one.
        EXPECT_EQ(r.stride, static_cast<uint32_t>(64 * c.bpp / 8));
        EXPECT_EQ(r.modifier, 0u);
        // A buffer that was acquired but not presented goes back to the surface first, and then
        // the caller's own reference is dropped.
        Table()->release_buffer(Handle(display), made, b);
        egl_color_buffer_release(b);
        Table()->destroy_surface(Handle(display), made);
        EXPECT_EQ(window->refcount, 2);
    }
    void *made = nullptr;
    EXPECT_EQ(Table()->create_window_surface(Handle(display), nullptr, nullptr, config, 0, &made, 0, EGL_NONE),
              EGL_BAD_NATIVE_WINDOW);
    // The same call with 1 in place of the 0 before EGL_NONE is refused with a different error,
    // and neither refusal writes to `made`.
    EXPECT_EQ(Table()->create_window_surface(Handle(display), window, nullptr, config, 0, &made, 1, EGL_NONE),
              EGL_BAD_ALLOC);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(Table()->query_window_attribute(surface, EGL_WIDTH), 64);
    EXPECT_EQ(Table()->query_window_attribute(surface, EGL_HEIGHT), 32);
    // An attribute this query does not answer gives -1, which no real width or height can be.
    EXPECT_EQ(Table()->query_window_attribute(surface, EGL_HORIZONTAL_RESOLUTION), -1);
}

TEST_F(WaylandWindowTest, WindowFormatCheckTakesLinearAndSomeCompressedLayouts)
{
    constexpr uint64_t kQfbc = 8ull << 56; // vendor 8, type 0
    // Several rows differ in one bit so that a single rule decides between them. Adding 0x40 turns
    // the refused AB24 layout into an accepted one. Adding 0x20 works in opposite ways: with block
    // value 1 the AB24 row needs it, while the BG16 row is refused because of it.
    const struct {
        const char *what;
        const char *fourcc;
        uint64_t modifier;
        bool passes;
        uint64_t extra = 0; // bits set in the word beyond what the modifier gives
    } cases[] = {
        {"linear RGB", "AB24", 0, true},
        {"linear 5-6-5", "BG16", 0, true},
        {"linear YUV of code 38", "NV12", 0, true},
        {"linear YUV of code 55", "P010", 0, true},
        {"linear YUV of code 42", "Y0L2", 0, true},
        {"linear code 47", "NV15", 0, false},
        {"linear YUV of code 27", "YU08", 0, false},
        {"linear YUV of code 43", "YU10", 0, false},
        {"compressed without bit 28", "AB24", kQfbc | 1, false},
        {"compressed, other block size", "AB24", kQfbc | 1 | 0x40, true},
        {"compressed YUV of code 27", "YU08", kQfbc | 1 | 0x40, true},
        {"compressed blocks 1, code 187 with bit 30", "AB24", kQfbc | 2 | 0x40 | 0x20, true},
        {"compressed blocks 1, code 187 without bit 30", "AB24", kQfbc | 2 | 0x40, false},
        {"compressed blocks 1, code 64 without bit 30", "BG16", kQfbc | 2 | 0x40, true},
        {"compressed blocks 1, code 64 with bit 30", "BG16", kQfbc | 2 | 0x40 | 0x20, false},
        {"compressed blocks 1, YUV", "YU08", kQfbc | 1 | 0x40, false, 1ull << 32},
        {"compressed blocks 4", "AB24", kQfbc | 1 | 0x40, true, 4ull << 32},
    };
    for (const auto &k : cases) {
        const uint32_t fourcc = eglp_fourcc(k.fourcc[0], k.fourcc[1], k.fourcc[2], k.fourcc[3]);
        const uint64_t made = egl_cobj_surface_format_create(fourcc, k.modifier, 0);
        ASSERT_NE(made, 0u) << k.what;
        // Some block values are not produced by the modifiers used here, so those bits are set
        // directly in the finished word.
        const cobj_format format = made | k.extra;
        // Refusals come from the window rules, not from the word.
        ASSERT_NE(cobj_format_is_supported(&format), 0) << k.what;
        EXPECT_EQ(wayland_window_format_check(format), k.passes) << k.what << " " << std::hex << format;
    }
    EXPECT_FALSE(wayland_window_format_check(0)) << "an unsupported word";
}

TEST_F(WaylandWindowTest, BuffersRotateLeastRecentlyAcquiredFirst)
{
    // The compositor keeps the newest `held` buffers; the rotation is one
    // more, and every buffer's age is the rotation's length.
    for (uint32_t held : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << held << " held");
        wayland_script script = Script();
        // The compositor then releases only what the test tells it to, which fixes exactly how
        // many buffers it holds at each frame.
        script.release_on_commit = false;
        ASSERT_TRUE(Open(script));
        // At interval 0 no presentation waits for a frame callback, so only buffer releases
        // influence the order.
        Table()->set_swap_interval(Handle(display), surface, 0);
        const uint32_t rotation = held + 1;
        std::vector<uint32_t> numbers;
        std::vector<int32_t> ages;
        // Four full rounds, 8 frames for a rotation of 2 and 12 for 3, so each buffer is reused
        // several times after its first use.
        for (uint32_t frame = 0; frame < 4 * rotation; frame++) {
            int32_t age = -1;
            numbers.push_back(Frame(&age));
            ages.push_back(age);
            if (numbers.size() > held) {
                // Gives back the oldest buffer beyond the `held` newest. With 2 held, the third
                // frame makes the index 3 - 1 - 2 = 0, so buffer 1 is free for the fourth frame.
                compositor->release(numbers[numbers.size() - 1 - held]);
                ASSERT_GE(wl_display_roundtrip(native), 0);
            }
        }
        for (uint32_t frame = 0; frame < numbers.size(); frame++) {
            // With a rotation of 3, frame 5 must use buffer 5 % 3 + 1 = 3. The first use of each
            // buffer has age 0, as its contents are undefined.
            EXPECT_EQ(numbers[frame], frame % rotation + 1) << "frame " << frame;
            EXPECT_EQ(ages[frame], frame < rotation ? 0 : static_cast<int32_t>(rotation)) << "frame " << frame;
        }
        EXPECT_EQ(compositor->buffers().size(), rotation) << "no buffer beyond the rotation";
        // With every buffer free, the least recently acquired comes first.
        compositor->release_all();
        ASSERT_GE(wl_display_roundtrip(native), 0);
        egl_color_buffer *b = nullptr;
        int32_t age = -1;
        ASSERT_EQ(Acquire(&b, &age), EGL_SUCCESS);
        // After 12 frames with a rotation of 3 this is numbers[9], which is buffer 1, the one
        // whose last acquisition lies furthest back.
        EXPECT_EQ(Number(b), numbers[numbers.size() - rotation]);
        EXPECT_EQ(age, static_cast<int32_t>(rotation));
        Table()->release_buffer(Handle(display), surface, b);
        egl_color_buffer_release(b);
    }
}

TEST_F(WaylandWindowTest, AcquisitionWaitsForAReleaseWhenThreeAreHeld)
{
    wayland_script script = Script();
    script.release_on_commit = false;
    ASSERT_TRUE(Open(script));
    // Without frame callbacks to wait for, a thread found in poll later can only be waiting for a
    // buffer.
    Table()->set_swap_interval(Handle(display), surface, 0);
    for (uint32_t expect : {1u, 2u, 3u})
        ASSERT_EQ(Frame(), expect);

    struct Case {
        const char *what;
        bool error; // a protocol error instead of a release
    };
    // The error case must come last, because a protocol error ends the connection for good.
    for (const Case &c : {Case{"a release", false}, Case{"a protocol error", true}}) {
        SCOPED_TRACE(c.what);
        // The two atomics are read while the thread runs. `got` and `result` are plain variables
        // and may be read only after the join.
        std::atomic<pid_t> tid{0};
        std::atomic<bool> returned{false};
        egl_color_buffer *got = nullptr;
        int32_t result = -1;
        std::thread acquirer([&] {
            tid = ThreadId();
            result = Acquire(&got);
            returned = true;
        });
        // WaitInPoll needs the thread's id, so the test spins until the thread has stored it, just
        // before it starts the acquisition.
        while (tid == 0)
            std::this_thread::yield();
        ASSERT_TRUE(WaitInPoll(tid)) << "the acquisition never waited";
        EXPECT_FALSE(returned) << "returned with every buffer held";
        if (c.error)
            compositor->surface_error();
        else
            compositor->release(2);
        acquirer.join();
        if (c.error) {
            // The error has to end the wait as a release would, but with a failure and the output
            // still null.
            EXPECT_EQ(result, EGL_BAD_ALLOC);
            EXPECT_EQ(got, nullptr);
            break;
        }
        ASSERT_EQ(result, EGL_SUCCESS);
        // Buffer 1 was acquired earlier but is still held, so being free counts before age in the
        // choice.
        EXPECT_EQ(Number(got), 2u) << "the released buffer";
        // Presenting buffer 2 again puts all three back with the compositor, which the error case
        // needs in order to wait.
        ASSERT_EQ(Present(got), 1);
    }
    EXPECT_EQ(compositor->buffers().size(), 3u) << "never a fourth buffer";
    EXPECT_NE(wl_display_get_error(native), 0);
}

TEST_F(WaylandWindowTest, ResizesTakeEffectAtTheNextAcquisition)
{
    wayland_script script = Script();
    ASSERT_TRUE(Open(script)); // each commit releases the buffer it replaces
    Table()->set_swap_interval(Handle(display), surface, 0);
    ASSERT_EQ(Frame(), 1u);
    ASSERT_EQ(Frame(), 2u); // 1 is free, 2 held
    // The first two offsets add up to 5,3. The third resize has a zero size and is ignored along
    // with its 7,7.
    wl_egl_window_resize(window, 32, 16, 3, 4);
    wl_egl_window_resize(window, 32, 16, 2, -1);
    wl_egl_window_resize(window, 0, 0, 7, 7);
    EXPECT_EQ(Table()->query_window_attribute(surface, EGL_WIDTH), 32) << "queries see the new size at once";
    EXPECT_EQ(Table()->query_window_attribute(surface, EGL_HEIGHT), 16);

    egl_color_buffer *b = nullptr;
    ASSERT_EQ(Acquire(&b), EGL_SUCCESS);
    EXPECT_EQ(egl_color_buffer_get_width(b), 32u);
    EXPECT_EQ(egl_color_buffer_get_height(b), 16u);
    const uint32_t third = Number(b);
    EXPECT_EQ(third, 3u);
    // The acquisition drops free buffers of the old size at once. Buffer 2 is still shown by the
    // compositor, so it can go only after its release.
    EXPECT_TRUE(Buffer(1).destroyed) << "the free buffer of the old size";
    EXPECT_FALSE(Buffer(2).destroyed) << "the held one stays";
    int width = 0, height = 0;
    wl_egl_window_get_attached_size(window, &width, &height);
    // Width and height are packed into one number, 64032 here, so that one check covers both. The
    // resize alone must not change this size.
    EXPECT_EQ(width * 1000 + height, 64 * 1000 + 32) << "the size last presented";
    ASSERT_EQ(Present(b), 1);
    // The log gives the buffer number and then the offset, so buffer 3 carries the summed 5,3.
    EXPECT_EQ(LastAttachToCommit(compositor->requests()).front(), "attach 3 5 3");
    wl_egl_window_get_attached_size(window, &width, &height);
    EXPECT_EQ(width * 1000 + height, 32 * 1000 + 16);

    // Buffer 3 was just presented, and buffer 2, though released by that commit, has the old size.
    // Neither can be used, so a fourth is made.
    ASSERT_EQ(Frame(), 4u) << "3 is held";
    EXPECT_TRUE(Buffer(2).destroyed) << "the old size's buffer went when it came back";
    EXPECT_EQ(LastAttachToCommit(compositor->requests()).front(), "attach 4 0 0") << "the offset applied once";
    EXPECT_EQ(Buffer(4).width, 32);
}

TEST_F(WaylandWindowTest, DamageFollowsTheSurfaceVersion)
{
    // Each rectangle is four values, x, y, width and height, so this holds two.
    const int32_t two[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string full = "damage_buffer 0 0 " + kFull + " " + kFull;
    struct Case {
        uint32_t version;
        int32_t count;
        const int32_t *rects;
        std::vector<std::string> expected;
    };
    // wl_surface has damage_buffer only from version 4. Below that the rectangles are dropped and
    // the whole surface is damaged with the older request. At version 4 a zero count or a null
    // pointer also means full damage, even if the other argument is set.
    const Case cases[] = {
        {3, 2, two, {"damage 0 0 " + kFull + " " + kFull}},
        {3, 0, nullptr, {"damage 0 0 " + kFull + " " + kFull}},
        {4, 2, two, {"damage_buffer 1 2 3 4", "damage_buffer 5 6 7 8"}},
        {4, 0, two, {full}},
        {4, 1, nullptr, {full}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.count << " rectangles");
        wayland_script script = Script();
        script.compositor_version = c.version;
        ASSERT_TRUE(Open(script));
        // A wl_surface takes its version from the wl_compositor that created it, so the script's
        // version decides which damage request is allowed.
        EXPECT_EQ(wl_proxy_get_version(reinterpret_cast<wl_proxy *>(wsurface)), c.version);
        egl_color_buffer *b = nullptr;
        ASSERT_EQ(Acquire(&b), EGL_SUCCESS);
        ASSERT_EQ(Present(b, c.count, c.rects), 1);
        std::vector<std::string> between = LastAttachToCommit(compositor->requests());
        ASSERT_FALSE(between.empty());
        // Only the attach is removed before the exact comparison. The interval is still 1 here, so
        // the frame request that goes with it must also lie outside the span from attach to
        // commit.
        between.erase(between.begin());
        EXPECT_EQ(between, c.expected);
        EXPECT_EQ(wl_display_get_error(native), 0) << "no request beyond the version";
    }
}

TEST_F(WaylandWindowTest, SwapIntervalsPaceByFrameCallbacks)
{
    ASSERT_TRUE(Open(Script()));
    ASSERT_NE(Frame(), 0u);
    EXPECT_EQ(Count(compositor->requests(), "frame"), 1u) << "interval 1 asks for a callback";
    EXPECT_EQ(compositor->pending_frames(), 1u);

    // The next presentation waits for it.
    egl_color_buffer *b = nullptr;
    // The acquisition does not wait for the callback. Only the presentation does, so that is the
    // call moved to a thread.
    ASSERT_EQ(Acquire(&b), EGL_SUCCESS);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> returned{false};
    int32_t result = -1;
    std::thread presenter([&] {
        tid = ThreadId();
        result = Table()->present_buffer(Handle(display), surface, b, 1, nullptr);
        returned = true;
    });
    while (tid == 0)
        std::this_thread::yield();
    ASSERT_TRUE(WaitInPoll(tid)) << "the presentation never waited";
    EXPECT_FALSE(returned) << "presented before the previous frame was done";
    compositor->frame_done();
    presenter.join();
    EXPECT_EQ(result, 1);
    egl_color_buffer_release(b);
    // The thread presented without a round trip, so one is needed before its requests can be
    // counted.
    ASSERT_GE(wl_display_roundtrip(native), 0);
    EXPECT_EQ(Count(compositor->requests(), "frame"), 2u);

    // Interval 0 sends no callback and never waits, though the compositor
    // sends no done (the pending one is taken at the first presentation).
    compositor->frame_done();
    Table()->set_swap_interval(Handle(display), surface, 0);
    for (int i = 0; i < 3; i++)
        ASSERT_NE(Frame(), 0u);
    EXPECT_EQ(Count(compositor->requests(), "frame"), 2u);
    EXPECT_EQ(compositor->pending_frames(), 0u);

    // Interval 2 waits like 1; a compositor that never sends done holds a
    // presentation up only until a second passes without events.
    Table()->set_swap_interval(Handle(display), surface, 2);
    // The first frame has no callback to wait for and asks for one. The second waits for that one
    // until the time runs out and then presents anyway.
    ASSERT_NE(Frame(), 0u);
    ASSERT_NE(Frame(), 0u);
    // Two callbacks from the frames at interval 1, none at interval 0 and two at interval 2 make
    // 4.
    EXPECT_EQ(Count(compositor->requests(), "frame"), 4u);
    // The commits are 1 + 1 at interval 1, 3 at interval 0 and 2 at interval 2, so the timed-out
    // presentation was not dropped.
    EXPECT_EQ(Count(compositor->requests(), "commit"), 7u);
}

TEST_F(WaylandWindowTest, DestructionWithTheConnectionWaitsForReleases)
{
    struct Case {
        const char *what;
        bool releases; // at the commit that replaces a buffer
    };
    for (const Case &c : {Case{"a compositor that releases", true}, Case{"one that never does", false}}) {
        SCOPED_TRACE(c.what);
        wayland_script script = Script();
        script.release_on_commit = c.releases;
        script.frame_done_on_commit = true; // done, but read and not dispatched
        ASSERT_TRUE(Open(script));
        ASSERT_NE(Frame(), 0u);
        ASSERT_NE(Frame(), 0u);
        EXPECT_EQ(Surface()->frame_callback != nullptr, true) << "interval 1 left a callback pending";
        // The application's handle goes first; the surface keeps the window.
        wl_egl_window *w = window;
        wl_egl_window_destroy(window);
        window = nullptr;
        EXPECT_EQ(w->refcount, 1);
        // The log is emptied so that the first entries below are the first requests of the
        // destruction.
        compositor->clear_requests();
        // In the second case no release arrives, so the destruction has to give up waiting by
        // itself and still destroy both buffers.
        Table()->destroy_surface(Handle(display), surface);
        surface = nullptr;
        ASSERT_GE(wl_display_roundtrip(native), 0);
        const std::vector<std::string> requests = compositor->requests();
        ASSERT_GE(requests.size(), 2u);
        // A logged buffer number of 0 is a null attach. Committing it takes the last buffer off
        // the surface, so that the compositor has a reason to release it.
        EXPECT_EQ(requests[0], "attach 0 0 0");
        EXPECT_EQ(requests[1], "commit");
        // The second frame could not reuse the buffer still on show, so there are two to destroy.
        EXPECT_EQ(Count(requests, "buffer.destroy"), 2u);
        EXPECT_EQ(Count(requests, "frame"), 0u);
        for (const wayland_buffer_record &r : compositor->buffers())
            EXPECT_TRUE(r.destroyed) << r.number;
        EXPECT_EQ(wl_display_get_error(native), 0);
    }
}

TEST_F(WaylandWindowTest, DestructionAfterTheApplicationDisconnectedFreesEverything)
{
    ASSERT_TRUE(Open(Script()));
    ASSERT_NE(Frame(), 0u);
    ASSERT_NE(Frame(), 0u);
    egl_color_buffer *acquired = nullptr;
    ASSERT_EQ(Acquire(&acquired), EGL_SUCCESS);
    // The acquired buffer is given back before the connection goes, so no buffer is left in the
    // caller's hands when the surface is destroyed.
    Table()->release_buffer(Handle(display), surface, acquired);
    egl_color_buffer_release(acquired);
#if defined(__SANITIZE_ADDRESS__)
    // What the freed connection strands: nothing can free it now.
    for (winsys_list_node *n = Surface()->buffers.head; n != nullptr; n = n->next)
        __lsan_ignore_object(wayland_buffer_from_link(n)->buffer);
    __lsan_ignore_object(Surface()->release_queue);
    __lsan_ignore_object(Surface()->frame_queue);
    __lsan_ignore_object(Surface()->frame_callback);
    __lsan_ignore_object(Handle(display)->sharing);
#endif
    // The application destroys its own proxies while the connection is still valid. The members
    // are cleared so that Close does not touch them again. The window stays set, as it is only a
    // record in client memory and can be destroyed later.
    wl_surface_destroy(wsurface);
    wsurface = nullptr;
    wl_compositor_destroy(compositor_proxy);
    compositor_proxy = nullptr;
    wl_registry_destroy(registry);
    registry = nullptr;
    wl_display_disconnect(native);
    Forget(native);
    native = nullptr;
    // The compositor must have seen the client leave before the surface is destroyed, so the
    // destruction really runs without a connection.
    EXPECT_TRUE(compositor->wait_clients(0));
    // Every buffer's memory goes with the surface (the fixture's checks at
    // the end), and nothing touches the freed connection.
    Table()->destroy_surface(Handle(display), surface);
    surface = nullptr;
    // Zero open handles shows that the buffers' memory was freed even though no request could be
    // sent.
    EXPECT_EQ(vexa_drm_standin_handle_count(), 0u);
}

TEST_F(WaylandWindowTest, EglWindowSurfacesPresentThroughTheCompositor)
{
    wayland_script script = Script();
    script.frame_done_on_commit = true;
    ASSERT_TRUE(Open(script));
    // The surface made through the table goes first, so the window has no surface when EGL creates
    // its own. The table itself accepts a second surface on a window, as the format test shows, so
    // the refusal below comes from the EGL entry point.
    Table()->destroy_surface(Handle(display), surface);
    surface = nullptr;
    ASSERT_GE(wl_display_roundtrip(native), 0);
    // Leaves the first surface's requests out of the counts below.
    compositor->clear_requests();
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext ctx = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    ASSERT_NE(ctx, EGL_NO_CONTEXT);
    EGLSurface w = eglCreateWindowSurface(display, config, reinterpret_cast<EGLNativeWindowType>(window), nullptr);
    ASSERT_NE(w, EGL_NO_SURFACE) << std::hex << eglGetError();
    EXPECT_EQ(eglCreateWindowSurface(display, config, reinterpret_cast<EGLNativeWindowType>(window), nullptr),
              EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ALLOC) << "one surface per window";
    ASSERT_EQ(eglMakeCurrent(display, w, w, ctx), EGL_TRUE);
    EGLint width = 0;
    EXPECT_EQ(eglQuerySurface(display, w, EGL_WIDTH, &width), EGL_TRUE);
    EXPECT_EQ(width, 64);
    // The interval applies to the current draw surface, so this must follow eglMakeCurrent.
    ASSERT_EQ(eglSwapInterval(display, 0), EGL_TRUE);

    gles_context *gles = static_cast<egl_context *>(ctx)->gles;
    // The helper collects GPU events here and the test owns them, so they are released one by one
    // at the end. The set records those already completed.
    std::vector<cmar_event *> gpu;
    std::set<cmar_event *> completed;
    for (int frame = 0; frame < 4; frame++) {
        EGLint age = egl_test_frame(display, w, gles, &gpu, &completed);
        // A new buffer has age 0, and with at most three buffers in rotation none can be older
        // than 3.
        EXPECT_GE(age, 0);
        EXPECT_LE(age, 3);
    }
    ASSERT_GE(wl_display_roundtrip(native), 0);
    std::vector<std::string> requests = compositor->requests();
    // One commit for each of the four frames shows that every swap reached the compositor.
    EXPECT_EQ(Count(requests, "commit"), 4u);
    EXPECT_EQ(Count(requests, "frame"), 0u) << "interval 0";
    EXPECT_LE(compositor->buffers().size(), 3u);
    int attached_width = 0, attached_height = 0;
    wl_egl_window_get_attached_size(window, &attached_width, &attached_height);
    EXPECT_EQ(attached_width, 64);
    EXPECT_EQ(attached_height, 32);

    // EGL puts off destroying a surface that is still current, so it is unbound first. Otherwise
    // the detach checked below would not have been sent yet.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // Events still outstanding are completed before the surface is destroyed, so no unfinished
    // frame is left on its buffers.
    egl_test_complete_frames(gles, gpu, &completed);
    EXPECT_EQ(eglDestroySurface(display, w), EGL_TRUE);
    ASSERT_GE(wl_display_roundtrip(native), 0);
    requests = compositor->requests();
    EXPECT_EQ(Count(requests, "attach 0 0 0"), 1u) << "destruction detaches";
    for (cmar_event *e : gpu)
        cmar_event_release(e);
    EXPECT_EQ(eglDestroyContext(display, ctx), EGL_TRUE);
}
