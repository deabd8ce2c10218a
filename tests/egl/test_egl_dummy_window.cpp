// Windows of the display-less back end: the format chosen from the
// configuration, the compression request and the pattern setting, the window
// size, and the hand-over of the two buffers between acquisition and
// present. Runs over the build's own table.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <semaphore.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_surface.h"
#include "egl/src/winsys/linux/vexa_dummy.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "surfaces/vexa_cobj_format.h"
#include "tests/egl/egl_unload.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// Shorter codes have to be padded with blanks to four characters, as in "R8  ".
constexpr uint32_t Fourcc(const char *s)
{
    return eglp_fourcc(s[0], s[1], s[2], s[3]);
}

constexpr int32_t kNoCompression = 0x34B1;
// The compression value of a window whose creator made no request. Setup turns it into
// kNoCompression when the configuration's sizes have a listed format, and leaves it alone
// otherwise.
constexpr int32_t kNotGiven = 0x3004;
// Serves both as the attribute that requests compression at creation and as the one that queries
// the result.
constexpr int32_t kCompressionQuery = 0x34B0;
const char kPattern[] = "VEXA_EGL_DUMMY_WINDOW_FORMAT";
const char kSelected[] = "VEXA_EGL_DUMMY_WINDOW_FORMAT_SELECTED";

// 1 when windows of the fourcc can be compressed at the fixed rate of the
// modifier: the format has the layout and colour buffers can hold it.
bool FixedRateServed(const char *fourcc, uint64_t modifier)
{
    // The tests derive their expectations from this answer, so they hold whether or not the build
    // can compress the format.
    uint64_t format = egl_cobj_surface_format_create(Fourcc(fourcc), modifier, 0);
    return format != 0 && egl_color_buffer_validate_format(format) != 0;
}

std::string Selected()
{
    // The text "(unset)" keeps a variable that was never written apart from one holding a name.
    // The value is copied into a string, because the pointer from getenv may not survive a later
    // change of the environment.
    const char *v = getenv(kSelected);
    return v != nullptr ? v : "(unset)";
}

class EglDummyWindowTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        ClearEnvironment();
        description = {};
        description.width = 1920;
        description.height = 1080;
        description.fourcc = Fourcc("AB24");
        // 64 bytes are far less than a frame needs. The memory serves only as a recognisable
        // address, and a present through the table would write past its end.
        description.memory = frame;
        display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(&description));
        ASSERT_NE(display, EGL_NO_DISPLAY);
        ASSERT_EQ(eglInitialize(display, nullptr, nullptr), EGL_TRUE);
        egl = static_cast<egl_display *>(display);
        handle = static_cast<dummy_display *>(egl_get_winsys_display(egl));
        ASSERT_NE(handle, nullptr);
        // Marks stay on configurations from test to test otherwise.
        for (uint32_t i = 0; i < egl->config_count; i++)
            eglp_config_set_any_format(&egl->configs[i], 0);
    }

    void TearDown() override
    {
        EXPECT_EQ(eglTerminate(display), EGL_TRUE);
        ClearEnvironment();
        egl_test_unload_library();
        KgateTest::TearDown();
    }

    // Runs before and after each test. The selected name is cleared as well, because window setup
    // writes it into the environment.
    static void ClearEnvironment()
    {
        unsetenv(kPattern);
        unsetenv(kSelected);
        unsetenv("VEXA_PREROTATE");
    }

    // The first configuration with these colour sizes that serves windows.
    eglp_config *Config(int32_t r, int32_t g, int32_t b, int32_t a)
    {
        // Returns a pointer into the display's own list, valid while the display is open. Without
        // a match the test is marked as failed, yet the caller still gets the first configuration
        // and can go on.
        for (uint32_t i = 0; i < egl->config_count; i++) {
            eglp_config *c = &egl->configs[i];
            if (c->red_size == r && c->green_size == g && c->blue_size == b && c->alpha_size == a &&
                (c->surface_type & EGL_WINDOW_BIT) != 0)
                return c;
        }
        ADD_FAILURE() << "no configuration " << r << g << b << a;
        return &egl->configs[0];
    }

    // A window made straight through the table, as EGL's surface creation
    // does.
    dummy_window *Make(dummy_native_window *native, const eglp_config *config, int32_t compression = kNoCompression)
    {
        // The window keeps reading the native window, which therefore has to outlive it. Windows
        // are not recorded here, so each test destroys its own.
        void *out = nullptr;
        EXPECT_EQ(table->create_window_surface(handle, native, nullptr, config, 0, &out, 0, compression), EGL_SUCCESS);
        return static_cast<dummy_window *>(out);
    }

    // What EGL does with an acquired buffer: reads its age, sets it to 1.
    egl_color_buffer *Acquire(dummy_window *w, int32_t *age)
    {
        egl_color_buffer *b = nullptr;
        EXPECT_EQ(table->acquire_buffer(handle, w, &b), EGL_SUCCESS);
        // On failure the age keeps the caller's value, which is why several callers start it at
        // -1.
        if (b != nullptr) {
            *age = egl_color_buffer_get_age(b);
            egl_color_buffer_set_age(b, 1);
        }
        return b;
    }

    // Only the hand-over is exercised: the count goes back and the reference from Acquire is
    // dropped, without any copy into the display's memory.
    static void Present(dummy_window *w, egl_color_buffer *b)
    {
        dummy_window_buffer_presented(w);
        egl_color_buffer_release(b);
    }

    // 2 for a new window, one less for each buffer that is held and 0 when the next acquisition
    // would wait.
    static int FreeBuffers(dummy_window *w)
    {
        int value = -1;
        sem_getvalue(&w->free_buffers, &value);
        return value;
    }

    const egl_winsys_implementation *table = egl_winsys_get_implementation_linux();
    uint8_t frame[64] = {};
    dummy_native_display description = {};
    EGLDisplay display = EGL_NO_DISPLAY;
    egl_display *egl = nullptr;
    dummy_display *handle = nullptr;
};

// ---- Format selection ----

TEST_F(EglDummyWindowTest, ConfigurationSizesPickTheFirstCandidate)
{
    struct Case {
        int32_t sizes[4];
        const char *fourcc;
        int32_t bytes;
    };
    const Case cases[] = {
        {{8, 8, 8, 8}, "BA24", 4},    {{8, 8, 8, 0}, "XB24", 4},     {{5, 6, 5, 0}, "BG16", 2},
        {{10, 10, 10, 2}, "AB30", 4}, {{16, 16, 16, 16}, "AB4H", 8}, {{5, 5, 5, 1}, "AB15", 2},
        {{4, 4, 4, 4}, "AB12", 2},    {{3, 3, 2, 0}, "AB24", 4},     {{8, 0, 0, 0}, "R8  ", 1},
    };
    // A copy, so the sizes can be altered without touching the display's own configurations.
    eglp_config base = *Config(8, 8, 8, 8);
    // Sizes 3, 3, 2, 0 have no format of their own and fall back to AB24. The description says
    // NV12 at that point, so the fallback does not come from the display.
    for (const Case &c : cases) {
        eglp_config config = base;
        config.red_size = c.sizes[0];
        config.green_size = c.sizes[1];
        config.blue_size = c.sizes[2];
        config.alpha_size = c.sizes[3];
        // Values that no case expects, so the checks below prove that setup has overwritten both
        // of them.
        description.fourcc = Fourcc("NV12");
        description.bytes_per_pixel = 99;
        dummy_window w = {};
        w.compression = kNoCompression;
        ASSERT_EQ(dummy_window_setup(handle, &w, nullptr, &config), EGL_SUCCESS) << c.fourcc;
        EXPECT_EQ(w.fourcc, Fourcc(c.fourcc)) << c.fourcc;
        EXPECT_EQ(w.modifier, 0u);
        EXPECT_EQ(w.yuv_info, 0u);
        EXPECT_EQ(w.bytes_per_pixel, c.bytes) << c.fourcc;
        EXPECT_EQ(description.fourcc, Fourcc(c.fourcc)) << "the description takes the window's format";
        EXPECT_EQ(description.bytes_per_pixel, c.bytes);
        EXPECT_EQ(w.memory, frame);
        // No native window was passed, so the window takes the size of the display.
        EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1920u, 1080u));
        EXPECT_EQ(std::make_pair(w.display_width, w.display_height), std::make_pair(1920, 1080));
        EXPECT_EQ(w.buffer_count, 2u);
        EXPECT_EQ(w.acquire_index, 0u);
        EXPECT_EQ(Selected(), "(unset)") << "without a pattern nothing is reported";
    }
}

TEST_F(EglDummyWindowTest, CompressionTakesTheFixedRateModifierTheFormatHas)
{
    // The value 0x34B5 stands for class 2, so this is the modifier such a request leads to.
    const uint64_t class2 = DUMMY_FIXED_RATE_MODIFIER | 2;
    bool accepted = FixedRateServed("BA24", class2);
    struct Case {
        int32_t sizes[4];
        int32_t compression;
        uint64_t modifier;
        int32_t left; // the compression value afterwards
    };
    // A request that the format cannot serve falls back to no modifier and reports kNoCompression.
    // Sizes 3, 3, 2, 0 take the fallback format, where the request is not looked at and stays as
    // it was, even at 0x34B5.
    const Case cases[] = {
        {{8, 8, 8, 8}, 0x34B5, accepted ? class2 : 0, accepted ? 0x34B5 : kNoCompression},
        {{8, 8, 8, 8}, kNoCompression, 0, kNoCompression},
        {{8, 8, 8, 8}, kNotGiven, 0, kNoCompression},
        {{3, 3, 2, 0}, kNotGiven, 0, kNotGiven},
        {{3, 3, 2, 0}, 0x34B5, 0, 0x34B5},
    };
    eglp_config base = *Config(8, 8, 8, 8);
    for (const Case &c : cases) {
        eglp_config config = base;
        config.red_size = c.sizes[0];
        config.green_size = c.sizes[1];
        config.blue_size = c.sizes[2];
        config.alpha_size = c.sizes[3];
        dummy_window w = {};
        w.compression = c.compression;
        ASSERT_EQ(dummy_window_setup(handle, &w, nullptr, &config), EGL_SUCCESS);
        EXPECT_EQ(w.modifier, c.modifier) << std::hex << c.compression;
        EXPECT_EQ(w.compression, c.left) << std::hex << c.compression;
        EXPECT_EQ(description.modifier, c.modifier);
        // Both formats in the table take 4 bytes per pixel when linear, and -1 tells that a
        // compressed layout has no such number.
        int32_t bytes = c.modifier != 0 ? -1 : 4;
        EXPECT_EQ(w.bytes_per_pixel, bytes) << "a modified layout has no bytes per pixel";
        EXPECT_EQ(description.bytes_per_pixel, bytes);
    }
    // Whichever compression class the surface asks for, the format takes the
    // first that it has, or none.
    for (int32_t compression : {0x34B4, 0x34B5, 0x34B6}) {
        // The class is put into the low bits of the modifier: 0x34B5 with BG16 gives class 2.
        uint64_t modifier = DUMMY_FIXED_RATE_MODIFIER | dummy_fixed_rate_class(compression, Fourcc("BG16"));
        bool has = FixedRateServed("BG16", modifier);
        dummy_window w = {};
        w.compression = compression;
        ASSERT_EQ(dummy_window_setup(handle, &w, nullptr, Config(5, 6, 5, 0)), EGL_SUCCESS);
        EXPECT_EQ(w.modifier, has ? modifier : 0u) << std::hex << compression;
        EXPECT_EQ(w.compression, has ? compression : kNoCompression);
    }
}

TEST(EglDummyFixedRate, ClassesOfCompressionValuesAndFourccs)
{
    struct Case {
        int32_t compression;
        const char *fourcc;
        uint32_t rate;
    };
    // RGB fourccs give the class itself, and YUV ones repeat it in the next four bits, so class 2
    // becomes 0x22. Both 0x34B2 and 0x34B4 lead to class 1, while 0 means that there is no fixed
    // rate.
    const Case cases[] = {
        {0x34B2, "BA24", 1},    {0x34B4, "BA24", 1},    {0x34B5, "BG16", 2},    {0x34B6, "AB30", 3},
        {0x34B4, "NV12", 0x11}, {0x34B5, "YUYV", 0x22}, {0x34B6, "P010", 0x33}, {0x34B5, "UYVY", 0x22},
        {0x34B1, "BA24", 0},    {0x3004, "NV12", 0},    {0x34B3, "BA24", 0},    {0, "AB24", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dummy_fixed_rate_class(c.compression, Fourcc(c.fourcc)), c.rate)
            << std::hex << c.compression << " " << c.fourcc;
}

TEST(EglDummyFormatKey, PropertiesOfTheFormatWord)
{
    uint64_t abgr = egl_cobj_surface_format_create(Fourcc("AB24"), 0, 0);
    uint64_t rgb565 = egl_cobj_surface_format_create(Fourcc("BG16"), 0, 0);
    uint64_t nv12 = egl_cobj_surface_format_create(Fourcc("NV12"), 0, 1);
    uint64_t qfbc = egl_cobj_surface_format_create(Fourcc("AB24"), 0x800000000000051, 0);
    ASSERT_NE(abgr, 0u);
    ASSERT_NE(nv12, 0u);
    ASSERT_NE(qfbc, 0u);
    // The key packs the layout and sRGB bits into bits 0 to 7, the component order into 8 to 15,
    // the sizes into 16 to 35 and a YUV mark into bit 36. Differences in higher fields thus
    // outweigh those in lower ones.
    uint64_t key = dummy_format_key(abgr);
    EXPECT_EQ((key >> 16) & 0xFFFFF, 0x8888u) << "sizes of red, green, blue and alpha";
    EXPECT_EQ((key >> 8) & 0xFF, abgr & 0xFF) << "the component order";
    EXPECT_EQ(key >> 36, 0u);
    EXPECT_EQ(key & 0xFF, 0u) << "linear and not sRGB";
    // One hexadecimal digit per component: 5, 6 and 5 bits with a leading 0 for the missing alpha.
    EXPECT_EQ((dummy_format_key(rgb565) >> 16) & 0xFFFFF, 0x0565u);
    // sRGB is bit 20 of the format word and ends up as bit 1 of the key.
    EXPECT_EQ(dummy_format_key(abgr | 1ull << 20) & 0x2, 0x2u) << "sRGB";

    uint64_t yuv = dummy_format_key(nv12);
    EXPECT_EQ(yuv >> 36, 1u);
    cobj_format f = nv12;
    // For YUV formats the size field holds the sum over the planes. NV12 has 8 bits per luma block
    // and 16 per chroma block, which makes 24.
    uint64_t total = 0;
    for (uint32_t p = 0; p < cobj_format_get_plane_count(&f); p++)
        total += cobj_format_get_plane_bits_per_block(&f, p);
    EXPECT_EQ((yuv >> 16) & 0xFFFFF, total & 0xFFFFF);

    uint64_t compressed = dummy_format_key(qfbc);
    EXPECT_EQ(compressed & 0x80, 0x80u) << "the compressed layout";
    // Takes the bits that the compressed key has beyond the plain one and removes the three layout
    // bits, after which nothing may remain.
    EXPECT_EQ(compressed & ~key & ~0xE0ull, 0u) << "only layout bits are added";
}

TEST_F(EglDummyWindowTest, PatternOverridesTheChoiceAndMarksTheConfiguration)
{
    struct Case {
        const char *pattern;
        const char *selected;
        const char *fourcc;
        uint32_t mark;
    };
    // Matching ignores case, as "abgr8888$" finds the upper-case name. A pattern without a match
    // reports INVALID, keeps the configuration's BA24 and clears the mark. The unclosed
    // parenthesis in "(abgr" is handled differently: BA24 is kept as well, but reported by its
    // name, and the mark is set.
    const Case cases[] = {
        {"abgr8888$", "EGL_COLOR_BUFFER_FORMAT_ABGR8888", "AB24", 1},
        {"XBGR8888", "EGL_COLOR_BUFFER_FORMAT_XBGR8888", "XB24", 1},
        {"no_such_format", "EGL_COLOR_BUFFER_FORMAT_INVALID", "BA24", 0},
        {"(abgr", "EGL_COLOR_BUFFER_FORMAT_BGRA8888", "BA24", 1},
    };
    eglp_config *config = Config(8, 8, 8, 8);
    for (const Case &c : cases) {
        // Starts from the opposite of the expected mark, so that a setup which leaves it alone
        // would fail.
        eglp_config_set_any_format(config, c.mark ? 0 : 1);
        setenv(kPattern, c.pattern, 1);
        dummy_window w = {};
        w.compression = kNoCompression;
        ASSERT_EQ(dummy_window_setup(handle, &w, nullptr, config), EGL_SUCCESS);
        EXPECT_EQ(Selected(), c.selected) << c.pattern;
        EXPECT_EQ(w.fourcc, Fourcc(c.fourcc)) << c.pattern;
        EXPECT_EQ(description.fourcc, Fourcc(c.fourcc)) << c.pattern;
        EXPECT_EQ(config->any_format, c.mark) << c.pattern;
    }

    // A compressed entry: the one whose properties add least to the
    // configuration's format, with no bytes per pixel.
    setenv(kPattern, "QFBC", 1);
    dummy_window w = {};
    w.compression = kNoCompression;
    ASSERT_EQ(dummy_window_setup(handle, &w, nullptr, config), EGL_SUCCESS);
    std::string name = Selected();
    EXPECT_NE(name.find("_QFBC"), std::string::npos) << name;
    uint32_t fourcc = 0, yuv = 0;
    uint64_t modifier = 0;
    // The reported name has to lead back to the same fourcc, modifier and YUV word that the window
    // was given.
    ASSERT_EQ(vexa_dummy_drm_format_from_env_string(name.c_str(), &fourcc, &modifier, &yuv), 1) << name;
    EXPECT_EQ(std::make_tuple(w.fourcc, w.modifier, w.yuv_info), std::make_tuple(fourcc, modifier, yuv));
    EXPECT_EQ(yuv, 0u) << "an RGB entry adds less than a YUV one: " << name;
    EXPECT_NE(modifier, 0u);
    EXPECT_EQ(w.bytes_per_pixel, -1);
    EXPECT_EQ(description.bytes_per_pixel, -1);
    // The key of the format that the configuration alone would give. Masking it out of a
    // candidate's key leaves what the candidate adds, and the smallest number wins. The YUV mark
    // at bit 36 makes any YUV entry lose to an RGB one.
    uint64_t reference = dummy_format_key(egl_cobj_surface_format_create(Fourcc("BA24"), 0, 0));
    uint64_t won = dummy_format_key(egl_cobj_surface_format_create(fourcc, modifier, yuv)) & ~reference;
    for (const dummy_format_entry &e : dummy_format_table) {
        uint64_t format = egl_cobj_surface_format_create(e.fourcc, e.modifier, e.yuv_info);
        // Entries that cannot be rendered to are no candidates, so a smaller key among them would
        // not count against the winner.
        if (strstr(e.name, "QFBC") == nullptr || format == 0 || egl_color_buffer_validate_render_target(format) == 0)
            continue;
        // Equality is allowed, as the winner is in the table itself and other entries may add just
        // as much.
        EXPECT_LE(won, dummy_format_key(format) & ~reference) << e.name;
    }
}

TEST_F(EglDummyWindowTest, MarkedConfigurationTakesAnyFormatAtCreation)
{
    // The pattern gives a 5,6,5 configuration an 8888 window, which EGL's
    // compatibility check accepts because of the mark.
    setenv(kPattern, "ABGR8888$", 1);
    EGLConfig config = Config(5, 6, 5, 0);
    EGLSurface s = eglCreateWindowSurface(display, config, 0, nullptr);
    ASSERT_NE(s, EGL_NO_SURFACE) << std::hex << eglGetError();
    EXPECT_EQ(description.fourcc, Fourcc("AB24"));
    EXPECT_EQ(static_cast<eglp_config *>(config)->any_format, 1u);
    EXPECT_EQ(eglDestroySurface(display, s), EGL_TRUE);

    // A pattern that selects nothing clears it again; without the setting
    // it is left alone.
    setenv(kPattern, "^$", 1);
    s = eglCreateWindowSurface(display, config, 0, nullptr);
    ASSERT_NE(s, EGL_NO_SURFACE);
    EXPECT_EQ(description.fourcc, Fourcc("BG16"));
    EXPECT_EQ(static_cast<eglp_config *>(config)->any_format, 0u);
    EXPECT_EQ(eglDestroySurface(display, s), EGL_TRUE);
    // Sets the mark by hand to show that a creation without the pattern setting neither sets nor
    // clears it.
    eglp_config_set_any_format(static_cast<eglp_config *>(config), 1);
    unsetenv(kPattern);
    s = eglCreateWindowSurface(display, config, 0, nullptr);
    ASSERT_NE(s, EGL_NO_SURFACE);
    EXPECT_EQ(static_cast<eglp_config *>(config)->any_format, 1u);
    EXPECT_EQ(eglDestroySurface(display, s), EGL_TRUE);
}

TEST_F(EglDummyWindowTest, DefaultDisplayTakesTheWindowFormat)
{
    // The default display is a second one beside the fixture's. TearDown does not know of it, so
    // the test terminates it itself.
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    ASSERT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
    auto *h = static_cast<dummy_display *>(egl_get_winsys_display(static_cast<egl_display *>(d)));
    const dummy_native_display *dflt = dummy_default_display();
    // Window setup writes into this shared description, so the starting value holds only if the
    // changes of earlier tests have been undone.
    ASSERT_EQ(dflt->fourcc, Fourcc("AB24"));
    dummy_window w = {};
    w.compression = kNoCompression;
    ASSERT_EQ(dummy_window_setup(h, &w, nullptr, Config(5, 6, 5, 0)), EGL_SUCCESS);
    EXPECT_EQ(dflt->fourcc, Fourcc("BG16"));
    EXPECT_EQ(dflt->bytes_per_pixel, 2);
    // The default display has no memory behind it, and a window without a native window takes its
    // size of 4096 by 4096.
    EXPECT_EQ(w.memory, nullptr);
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(4096u, 4096u));
    EXPECT_EQ(eglTerminate(d), EGL_TRUE);
}

TEST_F(EglDummyWindowTest, ConcurrentCreationsKeepTheEnvironmentWhole)
{
    // Creations on several threads write the process environment and the
    // default display while others read the environment.
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    ASSERT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
    auto *h = static_cast<dummy_display *>(egl_get_winsys_display(static_cast<egl_display *>(d)));
    setenv(kPattern, "8888$", 1);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Looked up before the threads start, so they share plain pointers and do no searching of
    // their own.
    const eglp_config *configs[] = {Config(8, 8, 8, 8), Config(5, 6, 5, 0)};
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 20; k++) {
                // Thread 3 only reads the environment. VEXA_PREROTATE is unset, so any rotation
                // but 0 counts as a failure. The other three make 20 windows each, thread 0 on the
                // default display and threads 1 and 2 on the fixture's.
                if (t == 3) {
                    failures += dummy_get_prerotation() != 0;
                    continue;
                }
                void *out = nullptr;
                // Lives for one round, which is long enough because the window is destroyed before
                // the round ends.
                dummy_native_window native = {16, 16};
                if (table->create_window_surface(t == 0 ? h : handle, &native, nullptr, configs[k % 2], 0, &out, 0,
                                                 kNoCompression) != EGL_SUCCESS) {
                    failures++;
                    // Nothing was created, so there is nothing to destroy.
                    continue;
                }
                table->destroy_surface(t == 0 ? h : handle, out);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    uint32_t fourcc = 0, yuv = 0;
    uint64_t modifier = 0;
    // Whichever thread wrote last, the variable has to hold one complete name from the table and
    // not a mixture of two.
    EXPECT_EQ(vexa_dummy_drm_format_from_env_string(Selected().c_str(), &fourcc, &modifier, &yuv), 1) << Selected();
    // Both lists end up empty, so no link was lost while windows were added and removed side by
    // side.
    EXPECT_EQ(h->windows.head, nullptr);
    EXPECT_EQ(handle->windows.head, nullptr);
    EXPECT_EQ(eglTerminate(d), EGL_TRUE);
}

// ---- Window surfaces ----

TEST_F(EglDummyWindowTest, WindowSizeComesFromTheNativeWindowOrTheDisplay)
{
    EGLConfig config = Config(8, 8, 8, 8);
    // A native window of 0 stands for none, so the surface is as large as the display.
    EGLSurface s = eglCreateWindowSurface(display, config, 0, nullptr);
    ASSERT_NE(s, EGL_NO_SURFACE) << std::hex << eglGetError();
    EGLint value = 0;
    EXPECT_EQ(eglQuerySurface(display, s, EGL_WIDTH, &value), EGL_TRUE);
    EXPECT_EQ(value, 1920);
    EXPECT_EQ(eglQuerySurface(display, s, EGL_HEIGHT, &value), EGL_TRUE);
    EXPECT_EQ(value, 1080);
    EXPECT_EQ(eglDestroySurface(display, s), EGL_TRUE);
    EXPECT_EQ(handle->windows.head, nullptr) << "destruction unlinks the window";

    struct Case {
        uint16_t width, height;
        EGLint error;
    };
    // The display's size itself is still accepted, while one row more, 1081, is refused as a bad
    // native window. A width of 0 passes that check and fails later, when the buffers are
    // allocated.
    const Case cases[] = {
        {2000, 100, EGL_BAD_NATIVE_WINDOW},
        {100, 1081, EGL_BAD_NATIVE_WINDOW},
        {1920, 1080, EGL_SUCCESS},
        {640, 480, EGL_SUCCESS},
        {0, 480, EGL_BAD_ALLOC},
    };
    for (const Case &c : cases) {
        dummy_native_window native = {c.width, c.height};
        // Reading the error also resets it, so the next read reports on this creation alone.
        eglGetError();
        s = eglCreateWindowSurface(display, config, reinterpret_cast<EGLNativeWindowType>(&native), nullptr);
        EXPECT_EQ(eglGetError(), c.error) << c.width << "x" << c.height;
        if (c.error != EGL_SUCCESS) {
            EXPECT_EQ(s, EGL_NO_SURFACE);
            EXPECT_EQ(handle->windows.head, nullptr) << "nothing left behind";
            continue;
        }
        ASSERT_NE(s, EGL_NO_SURFACE);
        EXPECT_EQ(eglQuerySurface(display, s, EGL_WIDTH, &value), EGL_TRUE);
        EXPECT_EQ(value, c.width);
        EXPECT_EQ(eglDestroySurface(display, s), EGL_TRUE);
    }

    void *out = reinterpret_cast<void *>(1);
    // The 1 in front of the compression value asks for a protected window.
    EXPECT_EQ(table->create_window_surface(handle, nullptr, nullptr, Config(8, 8, 8, 8), 0, &out, 1, kNoCompression),
              EGL_BAD_ALLOC)
        << "no protected windows";
    EXPECT_EQ(handle->windows.head, nullptr);
}

TEST_F(EglDummyWindowTest, CurrentWindowsAnswerCompressionAndAgeThroughEgl)
{
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext ctx = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, version);
    ASSERT_NE(ctx, EGL_NO_CONTEXT);
    EGLConfig config = Config(8, 8, 8, 8);
    uint64_t class2 = DUMMY_FIXED_RATE_MODIFIER | 2;
    bool accepted = FixedRateServed("BA24", class2);
    struct Case {
        std::vector<EGLint> attributes;
        EGLint compression;
    };
    const Case cases[] = {
        {{EGL_NONE}, kNoCompression},
        {{kCompressionQuery, 0x34B5, EGL_NONE}, accepted ? 0x34B5 : kNoCompression},
    };
    for (const Case &c : cases) {
        // Declared inside the loop, so the surface has to be gone before the round ends.
        dummy_native_window native = {320, 200};
        EGLSurface s = eglCreateWindowSurface(display, config, reinterpret_cast<EGLNativeWindowType>(&native),
                                              c.attributes.data());
        ASSERT_NE(s, EGL_NO_SURFACE) << std::hex << eglGetError();
        // Binding the surface makes EGL acquire its first buffer, which is why one of the two
        // remains free below.
        ASSERT_EQ(eglMakeCurrent(display, s, s, ctx), EGL_TRUE) << std::hex << eglGetError();
        EGLint value = -1;
        EXPECT_EQ(eglQuerySurface(display, s, kCompressionQuery, &value), EGL_TRUE);
        EXPECT_EQ(value, c.compression);
        EXPECT_EQ(eglQuerySurface(display, s, EGL_BUFFER_AGE_KHR, &value), EGL_TRUE);
        EXPECT_EQ(value, 0) << "a new buffer";
        auto *w = static_cast<dummy_window *>(egl_get_winsys_surface(egl, s));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->modifier, c.compression == 0x34B5 ? class2 : 0u);
        EXPECT_EQ(FreeBuffers(w), 1) << "EGL holds one buffer";
        // EGL puts off destroying a surface that is still current. Unbinding first makes the
        // destruction take effect at once, while the native window still exists.
        EXPECT_EQ(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
        EXPECT_EQ(eglDestroySurface(display, s), EGL_TRUE);
    }
    EXPECT_EQ(eglDestroyContext(display, ctx), EGL_TRUE);
}

TEST_F(EglDummyWindowTest, QueriesAnswerSizeAndCompressionOnly)
{
    dummy_native_window native = {640, 480};
    // Created without a compression request, yet the query below answers kNoCompression, because
    // setup has settled the value.
    dummy_window *w = Make(&native, Config(8, 8, 8, 8), kNotGiven);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(handle->windows.head, &w->link);
    EXPECT_EQ(table->query_window_attribute(w, EGL_WIDTH), 640);
    EXPECT_EQ(table->query_window_attribute(w, EGL_HEIGHT), 480);
    EXPECT_EQ(table->query_window_attribute(w, kCompressionQuery), kNoCompression);
    // The table has no answer for these attributes and says so with EGL_UNKNOWN.
    for (int32_t attribute : {EGL_PROTECTED_CONTENT_EXT, EGL_HORIZONTAL_RESOLUTION, EGL_PIXEL_ASPECT_RATIO})
        EXPECT_EQ(table->query_window_attribute(w, attribute), EGL_UNKNOWN) << std::hex << attribute;
    // Both buffers exist as soon as the window does. Age 0 says that they have no content yet.
    for (uint32_t i = 0; i < 2; i++) {
        EXPECT_EQ(egl_color_buffer_get_width(w->buffers[i]), 640);
        EXPECT_EQ(egl_color_buffer_get_age(w->buffers[i]), 0);
        EXPECT_EQ(egl_color_buffer_get_y_inversion(w->buffers[i]), 1u);
    }
    table->destroy_surface(handle, w);
    // Destroying a null window is accepted and changes nothing.
    table->destroy_surface(handle, nullptr);
    EXPECT_EQ(handle->windows.head, nullptr);
}

TEST_F(EglDummyWindowTest, BuffersAlternateWithTheirAges)
{
    dummy_native_window native = {640, 480};
    dummy_window *w = Make(&native, Config(8, 8, 8, 8));
    ASSERT_NE(w, nullptr);
    // The index starts at 0 and moves on before it is used, so buffer 1 comes first.
    const uint32_t indices[] = {1, 0, 1, 0, 1};
    // Each buffer is new the first time. Frame 0 leaves buffer 1 at age 1, frame 1 uses buffer 0
    // meanwhile, and in frame 2 buffer 1 comes back with age 2.
    const int32_t ages[] = {0, 0, 2, 2, 2};
    for (size_t k = 0; k < 5; k++) {
        int32_t age = -1;
        egl_color_buffer *b = Acquire(w, &age);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b, w->buffers[indices[k]]) << "frame " << k;
        EXPECT_EQ(age, ages[k]) << "frame " << k;
        Present(w, b);
    }
    EXPECT_EQ(FreeBuffers(w), 2);

    // A release hands the same buffer out again.
    int32_t age = -1;
    egl_color_buffer *b = Acquire(w, &age);
    // Acquire has set the age to 1 although nothing was drawn, so it goes back to 0 before the
    // buffer is returned.
    egl_color_buffer_set_age(b, 0);
    // Takes back both the count and the step of the index. With the count alone, the next
    // acquisition would hand out the other buffer.
    table->release_buffer(handle, w, b);
    egl_color_buffer_release(b);
    egl_color_buffer *again = Acquire(w, &age);
    EXPECT_EQ(again, b);
    EXPECT_EQ(age, 0);
    Present(w, again);
    table->destroy_surface(handle, w);
}

TEST_F(EglDummyWindowTest, ResizeReplacesEachBufferAtItsNextAcquisition)
{
    dummy_native_window native = {640, 480};
    dummy_window *w = Make(&native, Config(8, 8, 8, 8));
    ASSERT_NE(w, nullptr);
    int32_t age = -1;
    // Gives both buffers content at the old size, so an age of 0 further down can only come from a
    // replacement.
    for (int k = 0; k < 2; k++)
        Present(w, Acquire(w, &age));
    // Changed in place, as the window holds the address of this object.
    native = {320, 240};
    EXPECT_EQ(table->query_window_attribute(w, EGL_WIDTH), 320) << "the query reads the native window";
    egl_color_buffer *old0 = w->buffers[0];
    // A buffer is compared with the window size when its own turn comes, so it takes two
    // acquisitions to replace both.
    for (int k = 0; k < 2; k++) {
        egl_color_buffer *b = Acquire(w, &age);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(egl_color_buffer_get_width(b), 320);
        EXPECT_EQ(egl_color_buffer_get_height(b), 240);
        EXPECT_EQ(age, 0) << "a replacement has no content";
        Present(w, b);
    }
    EXPECT_NE(w->buffers[0], old0);
    EXPECT_EQ(std::make_pair(w->width, w->height), std::make_pair(320u, 240u));
    // Buffer 1 has its turn again, one frame after buffer 0, and its new content is now two frames
    // old.
    Present(w, Acquire(w, &age));
    EXPECT_EQ(age, 2) << "then the ages count again";

    // A window size of 0 keeps the buffer it has.
    native = {0, 240};
    egl_color_buffer *b = Acquire(w, &age);
    EXPECT_EQ(egl_color_buffer_get_width(b), 320);
    Present(w, b);
    table->destroy_surface(handle, w);
}

TEST_F(EglDummyWindowTest, PrerotationExchangesTheBufferSizes)
{
    struct Case {
        const char *text;
        uint32_t rotation;
        int64_t width, height;
    };
    // Only the exact texts "90", "180" and "270" count. "45" and "090" give no rotation, just like
    // a missing setting. Quarter turns make buffers of 480 by 640 for a window of 640 by 480.
    const Case cases[] = {
        {"90", 270, 480, 640}, {"180", 180, 640, 480}, {"270", 90, 480, 640},
        {"45", 0, 640, 480},   {"090", 0, 640, 480},   {nullptr, 0, 640, 480},
    };
    for (const Case &c : cases) {
        if (c.text != nullptr)
            setenv("VEXA_PREROTATE", c.text, 1);
        else
            unsetenv("VEXA_PREROTATE");
        EXPECT_EQ(dummy_get_prerotation(), c.rotation);
        dummy_native_window native = {640, 480};
        dummy_window *w = Make(&native, Config(8, 8, 8, 8));
        ASSERT_NE(w, nullptr);
        for (uint32_t i = 0; i < 2; i++) {
            EXPECT_EQ(egl_color_buffer_get_width(w->buffers[i]), c.width) << c.text;
            EXPECT_EQ(egl_color_buffer_get_height(w->buffers[i]), c.height) << c.text;
            EXPECT_EQ(egl_color_buffer_get_rotation(w->buffers[i]), c.rotation) << c.text;
        }
        int32_t age = -1;
        egl_color_buffer *b = Acquire(w, &age);
        // The size check has to compare the exchanged sizes. Otherwise a 480 by 640 buffer would
        // look wrong for a 640 by 480 window and be replaced at every acquisition.
        EXPECT_EQ(b, w->buffers[1]) << "no replacement at the window's own size";
        EXPECT_EQ(egl_color_buffer_get_rotation(b), c.rotation);
        EXPECT_EQ(table->query_window_attribute(w, EGL_WIDTH), 640) << "the size is never exchanged";
        Present(w, b);
        table->destroy_surface(handle, w);
    }

    // A change of rotation at the same size keeps the buffer but not its
    // content.
    setenv("VEXA_PREROTATE", "180", 1);
    dummy_native_window native = {640, 480};
    dummy_window *w = Make(&native, Config(8, 8, 8, 8));
    int32_t age = -1;
    // Three frames use buffers 1, 0 and 1. Both then have content, and buffer 0 is next.
    for (int k = 0; k < 3; k++)
        Present(w, Acquire(w, &age));
    ASSERT_EQ(age, 2);
    // Neither 180 nor 0 exchanges the sides, so the buffer still fits, but its old content is
    // turned the wrong way and its age has to go back to 0.
    setenv("VEXA_PREROTATE", "0", 1);
    egl_color_buffer *before = w->buffers[0];
    egl_color_buffer *b = Acquire(w, &age);
    EXPECT_EQ(b, before);
    EXPECT_EQ(age, 0);
    EXPECT_EQ(egl_color_buffer_get_rotation(b), 0u);
    Present(w, b);
    table->destroy_surface(handle, w);
}

TEST_F(EglDummyWindowTest, ThirdAcquisitionWaitsForAPresentOrARelease)
{
    dummy_native_window native = {64, 32};
    dummy_window *w = Make(&native, Config(8, 8, 8, 8));
    ASSERT_NE(w, nullptr);
    int32_t age = -1;
    // Holds both buffers at once, so the count is 0 and a further acquisition has to wait.
    egl_color_buffer *first = Acquire(w, &age);
    egl_color_buffer *second = Acquire(w, &age);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FreeBuffers(w), 0);

    std::atomic<bool> done{false};
    egl_color_buffer *third = nullptr;
    std::thread waiter([&] {
        // Blocks until a count comes back. The result is read only after the join, so third needs
        // no lock.
        EXPECT_EQ(table->acquire_buffer(handle, w, &third), EGL_SUCCESS);
        done = true;
    });
    EXPECT_FALSE(done.load()) << "no buffer is free";
    // Gives back one count, which is what lets the waiting thread go on.
    Present(w, first);
    waiter.join();
    EXPECT_TRUE(done.load());
    // The order is 1, 0, 1, so the third acquisition returns to the buffer that was acquired
    // first.
    EXPECT_EQ(third, first);
    EXPECT_EQ(FreeBuffers(w), 0);

    // A failed acquisition gives back what it took.
    Present(w, second);
    Present(w, third);
    // No longer fits the 1920 wide display, so the replacement fails after the acquisition has
    // already taken a count and moved the index.
    native = {2000, 32};
    // A value other than null, to show that the failed call itself writes null.
    egl_color_buffer *b = reinterpret_cast<egl_color_buffer *>(1);
    EXPECT_EQ(table->acquire_buffer(handle, w, &b), EGL_BAD_ALLOC) << "wider than the display";
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(FreeBuffers(w), 2);
    // Back to the size that the buffers have, so the next acquisitions hand them out without
    // replacing them.
    native = {64, 32};
    b = Acquire(w, &age);
    // Buffer 1 was handed out last, so 0 is due. Had the failed call kept its step, buffer 1 would
    // come again.
    EXPECT_EQ(b, w->buffers[0]) << "the failed acquisition's index was given back";
    egl_color_buffer *c = Acquire(w, &age);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(FreeBuffers(w), 0);
    Present(w, b);
    Present(w, c);
    table->destroy_surface(handle, w);
}

} // namespace
