// The display-less back end: its named colour-buffer formats, the check of
// application display descriptions, the default display and the window and
// pixmap support it gives EGL's built-in configurations. Runs over the
// build's own table, as applications of the display-less library do.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/winsys/linux/vexa_dummy.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "tests/egl/egl_unload.h"
#include "tests/support/vexa_config_override.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// Reads the characters at 0 to 3 with no length check, so a shorter code has to be padded by its
// caller: "R8  " carries two spaces to make four.
constexpr uint32_t Fourcc(const char *s)
{
    return eglp_fourcc(s[0], s[1], s[2], s[3]);
}

// The table's names carry this prefix. The cases below list only what follows it, and a lookup
// without it finds nothing.
const std::string kPrefix = "EGL_COLOR_BUFFER_FORMAT_";

// ---- Format names ----

TEST(EglDummyFormat, EveryNameIsFoundAndTriplesAreUnique)
{
    // Sets drop repeated values, so their sizes at the end show whether two entries share a triple
    // or a name.
    std::set<std::tuple<uint32_t, uint64_t, uint32_t>> triples;
    std::set<std::string> names;
    for (const dummy_format_entry &e : dummy_format_table) {
        triples.insert({e.fourcc, e.modifier, e.yuv_info});
        names.insert(e.name);
        uint32_t fourcc = 0, yuv = 0;
        uint64_t modifier = 0;
        // A failed lookup ends the test here, since the outputs would then say nothing about the
        // entry. On success the triple just returned, not the table's own, goes into the reverse
        // lookup, which closes the circle from name to triple to name.
        ASSERT_EQ(vexa_dummy_drm_format_from_env_string(e.name, &fourcc, &modifier, &yuv), 1) << e.name;
        EXPECT_EQ(std::make_tuple(fourcc, modifier, yuv), std::make_tuple(e.fourcc, e.modifier, e.yuv_info)) << e.name;
        EXPECT_STREQ(vexa_dummy_drm_format_to_env_string(fourcc, modifier, yuv), e.name);
    }
    // With 152 entries in the table, one repeated triple would leave 151 here. Adding or removing
    // a format means changing both counts.
    EXPECT_EQ(triples.size(), 152u);
    EXPECT_EQ(names.size(), 152u);
    // Pins one entry to its place, so a reordered table shows up even though the lookups above
    // would still agree.
    EXPECT_EQ(std::string(dummy_format_table[2].name), kPrefix + "ABGR8888");
}

TEST(EglDummyFormat, NamesGiveTheirTriples)
{
    struct Case {
        const char *suffix;
        const char *fourcc;
        uint64_t modifier;
        uint32_t yuv;
    };
    // These triples are written out by hand. The round trip above compares the table only with
    // itself and would accept a wrong fourcc, modifier or yuv value as long as it was used both
    // ways.
    const Case cases[] = {
        {"L8", "R8  ", 0, 0},
        {"BGR565", "BG16", 0, 0},
        {"ABGR16161616_FLOAT", "AB4H", 0, 0},
        {"YV12_BT2020_WIDE", "YV12", 0, 0x10003},
        {"NV21_BT601_NARROW", "NV21", 0, 0x1},
        {"ABGR8888_QFBC", "AB24", 0x800000000000051, 0},
        {"BGR565_QFBC_WIDEBLK_TILED", "BG16", 0x800000000000152, 0},
        {"ABGR2101010_QFBC_SPLITBLK_WIDEBLK", "AB30", 0x800000000000072, 0},
        {"YUV420_8BIT_BT709_WIDE_QFBC_SPLITBLK_TILED", "YU08", 0x800000000000161, 0x10002},
        {"YUV422_8BIT_BT601_NARROW_QFBC", "YUYV", 0x800000000000041, 0x1},
        {"YUV422_10BIT_QFBC_WIDEBLK", "Y210", 0x800000000000042, 0x10003},
        {"P010", "P010", 0, 0x10003},
    };
    for (const Case &c : cases) {
        uint32_t fourcc = 0, yuv = 0;
        uint64_t modifier = 0;
        std::string name = kPrefix + c.suffix;
        ASSERT_EQ(vexa_dummy_drm_format_from_env_string(name.c_str(), &fourcc, &modifier, &yuv), 1) << name;
        EXPECT_EQ(fourcc, Fourcc(c.fourcc)) << name;
        EXPECT_EQ(modifier, c.modifier) << std::hex << name;
        EXPECT_EQ(yuv, c.yuv) << std::hex << name;
    }
}

TEST(EglDummyFormat, TextsThatNameNoEntryLeaveTheOutputsAlone)
{
    // In order: a name outside the table, a missing prefix, a trailing space, a name one character
    // short, lower case, the empty text and no text. A match is therefore exact and
    // case-sensitive, and null is answered like an unknown name.
    const char *texts[] = {
        "EGL_COLOR_BUFFER_FORMAT_INVALID",
        "ABGR8888",
        "EGL_COLOR_BUFFER_FORMAT_ABGR8888 ", // names are compared whole
        "EGL_COLOR_BUFFER_FORMAT_ABGR888",
        "egl_color_buffer_format_abgr8888",
        "",
        nullptr,
    };
    for (const char *text : texts) {
        // 7, 8 and 9 are three different start values, so an output that was cleared, overwritten
        // or swapped with another is noticed after the failed lookup.
        uint32_t fourcc = 7, yuv = 9;
        uint64_t modifier = 8;
        EXPECT_EQ(vexa_dummy_drm_format_from_env_string(text, &fourcc, &modifier, &yuv), 0)
            << (text != nullptr ? text : "(null)");
        EXPECT_EQ(std::make_tuple(fourcc, modifier, yuv), std::make_tuple(7u, uint64_t{8}, 9u));
    }
}

TEST(EglDummyFormat, TriplesGiveTheirNames)
{
    struct Case {
        const char *fourcc;
        uint64_t modifier;
        uint32_t yuv;
        const char *suffix;
    };
    // A triple without a name gives the prefixed INVALID text, not null. The test above shows that
    // this text is refused on the way back, so it can't be turned into a triple again.
    const Case cases[] = {
        {"AB24", 0, 0, "ABGR8888"},
        {"NV12", 0, 0x10002, "NV12_BT709_WIDE"},
        {"YUYV", 0, 0x10001, "YUYV_BT601_WIDE"}, // the earlier of the two YUYV names
        {"NV12", 0, 0, "INVALID"},
        {"AB24", 0x820000000000001, 0, "INVALID"}, // fixed-rate layouts have no names
        {"AB24", 0x800000000000041, 0, "INVALID"}, // RGB QFBC carries the colour transform
        {"ZZZZ", 0, 0, "INVALID"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vexa_dummy_drm_format_to_env_string(Fourcc(c.fourcc), c.modifier, c.yuv), kPrefix + c.suffix)
            << c.fourcc << " " << std::hex << c.modifier << " " << c.yuv;
}

TEST(EglDummyFormat, BytesPerPixelOfTheFirstPlane)
{
    struct Case {
        const char *fourcc;
        uint64_t modifier;
        int32_t bytes;
    };
    // The answer covers one plane only, so "NV12" gives 1 although its chroma lies in a second
    // plane. -1 stands for no whole number of bytes to offer: an unknown fourcc, "YU08" and
    // "YU10", and the layouts with a modifier. "AB24" gives 4 with modifier 0 but -1 with
    // 0x800000000000051.
    const Case cases[] = {
        {"NV12", 0, 1},
        {"R8  ", 0, 1},
        {"RA15", 0, 2},
        {"YUYV", 0, 2},
        {"P210", 0, 2},
        {"BG24", 0, 3},
        {"RG24", 0, 3},
        {"AB24", 0, 4},
        {"AB30", 0, 4},
        {"Y410", 0, 4},
        {"Y210", 0, 8},
        {"AB4H", 0, 8},
        {"YU08", 0, -1},
        {"YU10", 0, -1},
        {"ZZZZ", 0, -1},
        {"AB24", 0x800000000000051, -1},
        {"BG24", 0x820000000000001, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dummy_fourcc_bytes_per_pixel(Fourcc(c.fourcc), c.modifier), c.bytes)
            << c.fourcc << " " << std::hex << c.modifier;
}

// ---- Probe ----

dummy_native_display Description(int32_t width, int32_t height, const char *fourcc)
{
    // Starting from zero leaves the modifier and the yuv value at 0, so a test sets only the
    // fields it is about.
    dummy_native_display d = {};
    d.width = width;
    d.height = height;
    d.fourcc = Fourcc(fourcc);
    return d;
}

TEST(EglDummyProbe, DescriptionsNeedASizeAndAUsableFormat)
{
    struct Case {
        dummy_native_display description;
        int32_t valid;
    };
    // The two variants differ from a plain description in one field besides the fourcc, to show
    // that a modifier or a yuv value doesn't make a description unusable.
    dummy_native_display qfbc = Description(64, 64, "AB24");
    qfbc.modifier = 0x800000000000051;
    dummy_native_display yuv = Description(64, 64, "NV12");
    yuv.yuv_info = 0x10002;
    const Case cases[] = {
        {Description(64, 32, "AB24"), 1},
        {Description(1, 1, "RG16"), 1},
        {yuv, 1},
        {qfbc, 1},
        {Description(0, 32, "AB24"), 0},
        {Description(64, -1, "AB24"), 0},
        {Description(64, 32, "ZZZZ"), 0},
    };
    // The probe is called straight through the back end's table, so no EGL display has to exist
    // and the result code can be told apart from the verdict.
    const egl_winsys_implementation *t = egl_winsys_get_implementation_linux();
    for (const Case &c : cases) {
        // The probe gets a copy, which is compared byte by byte with the untouched case
        // afterwards.
        dummy_native_display d = c.description;
        // 7 is neither verdict, so a probe that forgot to write its answer would fail for both
        // kinds of case.
        int32_t valid = 7;
        // An unusable description is still a successful probe: the refusal is found in valid
        // alone, and callers have to look at both.
        EXPECT_EQ(t->probe_native_display(&d, nullptr, &valid), EGL_SUCCESS);
        EXPECT_EQ(valid, c.valid) << d.width << "x" << d.height << " " << std::hex << d.fourcc;
        EXPECT_EQ(memcmp(&d, &c.description, sizeof d), 0) << "the probe leaves the description as it is";
    }
    int32_t valid = 7;
    EXPECT_EQ(t->probe_native_display(nullptr, nullptr, &valid), EGL_SUCCESS);
    EXPECT_EQ(valid, 1) << "no description: the default display";
    // A list holding only its terminator counts as no list at all.
    const int32_t empty[] = {EGL_NONE};
    valid = 7;
    EXPECT_EQ(t->probe_native_display(nullptr, empty, &valid), EGL_SUCCESS);
    EXPECT_EQ(valid, 1);
    // One real attribute is enough for an error, and valid then keeps its old 7: the output means
    // something only after EGL_SUCCESS.
    const int32_t attributes[] = {EGL_WIDTH, 1, EGL_NONE};
    valid = 7;
    EXPECT_EQ(t->probe_native_display(nullptr, attributes, &valid), EGL_BAD_ATTRIBUTE);
    EXPECT_EQ(valid, 7);
}

// ---- Displays and configurations through EGL ----

class EglDummyTest : public KgateTest {
  protected:
    // The filter variable is cleared before a display is opened. A value inherited from the
    // caller's environment would take windows away from configurations that the tests expect to
    // have them.
    void SetUp() override
    {
        KgateTest::SetUp();
        unsetenv("VEXA_EGL_DUMMY_CONFIG_FORMAT");
    }

    // Displays go first, while the library is still loaded, then the library, and the base fixture
    // last because it was set up first. The variable and the settings belong to the process and
    // would otherwise reach the next test.
    void TearDown() override
    {
        for (EGLDisplay d : opened)
            EXPECT_EQ(eglTerminate(d), EGL_TRUE);
        unsetenv("VEXA_EGL_DUMMY_CONFIG_FORMAT");
        vexa_test::set_setting("VEXA_EGL_DUMMY_DISPLAY_WIDTH", nullptr);
        vexa_test::set_setting("VEXA_EGL_DUMMY_DISPLAY_HEIGHT", nullptr);
        egl_test_unload_library();
        KgateTest::TearDown();
    }

    // Opens and initialises a display and notes it for TearDown, so tests don't terminate it
    // themselves. The checks are EXPECTs because gtest's ASSERTs can't be used in a function that
    // returns a value.
    EGLDisplay Open(void *native)
    {
        EGLDisplay d = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(native));
        EXPECT_NE(d, EGL_NO_DISPLAY);
        EXPECT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
        opened.push_back(d);
        return d;
    }

    // Asks twice, first with no array to learn the count, then with one of that size. The
    // EGLConfig handles are the library's own configuration pointers, so the result can be read
    // directly and must not be freed.
    static std::vector<const eglp_config *> Configs(EGLDisplay d)
    {
        EGLint n = 0;
        EXPECT_EQ(eglGetConfigs(d, nullptr, 0, &n), EGL_TRUE);
        std::vector<EGLConfig> v(static_cast<size_t>(n));
        EXPECT_EQ(eglGetConfigs(d, v.data(), n, &n), EGL_TRUE);
        std::vector<const eglp_config *> out;
        for (EGLint i = 0; i < n; i++)
            out.push_back(static_cast<const eglp_config *>(v[static_cast<size_t>(i)]));
        return out;
    }

    // Goes to the library's getter instead of eglGetConfigAttrib, which also serves internal
    // attributes such as EGLP_FORMAT_VARIANT. The odd start value makes a getter that wrote
    // nothing easy to spot.
    static int32_t Attr(const eglp_config *c, int32_t attribute)
    {
        int32_t value = -12345;
        EXPECT_EQ(eglp_config_get_attribute(c, attribute, &value), 1u) << std::hex << attribute;
        return value;
    }

    // Compares for equality, unlike eglChooseConfig, where a requested size is a minimum.
    static bool Sizes(const eglp_config *c, int32_t r, int32_t g, int32_t b, int32_t a)
    {
        return Attr(c, EGL_RED_SIZE) == r && Attr(c, EGL_GREEN_SIZE) == g && Attr(c, EGL_BLUE_SIZE) == b &&
               Attr(c, EGL_ALPHA_SIZE) == a;
    }

    std::vector<EGLDisplay> opened;
};

TEST_F(EglDummyTest, DefaultDisplayIsFilledFromTheSettings)
{
    EGLDisplay d = Open(EGL_DEFAULT_DISPLAY);
    // This points at the one shared description, not at a snapshot. The loop below reads the same
    // pointer again and sees the values of the latest initialisation.
    const dummy_native_display *dflt = dummy_default_display();
    EXPECT_EQ(dflt->width, 4096);
    EXPECT_EQ(dflt->height, 4096);
    EXPECT_EQ(dflt->fourcc, Fourcc("AB24"));
    EXPECT_EQ(dflt->modifier, 0u);
    EXPECT_EQ(dflt->yuv_info, 0u);
    EXPECT_EQ(dflt->bytes_per_pixel, 4);
    EXPECT_EQ(dflt->memory, nullptr);

    // Each initialisation of a default display reads the settings again.
    struct Case {
        const char *text;
        int32_t width;
    };
    // Numbers follow C's prefixes: 0x780 is 7*256 + 8*16 = 1920 and 017 is 8 + 7 = 15. The empty
    // text and "nan" keep the default of 4096, while "wide" gives 0. Of eleven digits the first
    // nine count, and a negative number is stored as given.
    const Case cases[] = {
        {"1920", 1920}, {"0x780", 1920}, {"", 4096},    {"wide", 0}, {"12345678901", 123456789},
        {"-5", -5},     {"017", 15},     {"nan", 4096},
    };
    const egl_winsys_implementation *t = egl_winsys_get_implementation_linux();
    vexa_test::set_setting("VEXA_EGL_DUMMY_DISPLAY_HEIGHT", "600");
    for (const Case &c : cases) {
        vexa_test::set_setting("VEXA_EGL_DUMMY_DISPLAY_WIDTH", c.text);
        // Calls the back end again for the display that EGL has already initialised, which gives a
        // separate handle each round. It is released at the end of the round, apart from the one
        // EGL holds.
        void *handle = t->display_init(nullptr, static_cast<egl_display *>(d), nullptr);
        ASSERT_NE(handle, nullptr) << c.text;
        // A null description in the handle marks the default display, whose values are found
        // through dummy_default_display instead.
        EXPECT_EQ(static_cast<dummy_display *>(handle)->native_display, nullptr);
        EXPECT_EQ(dflt->width, c.width) << '"' << c.text << '"';
        EXPECT_EQ(dflt->height, 600);
        t->display_term(handle);
    }
    // As with the probe, attributes are refused, here by a null handle because there is no result
    // code.
    const int32_t attributes[] = {EGL_WIDTH, 1, EGL_NONE};
    EXPECT_EQ(t->display_init(nullptr, static_cast<egl_display *>(d), attributes), nullptr);
}

TEST_F(EglDummyTest, UnusableDescriptionsGiveNoDisplay)
{
    dummy_native_display descriptions[] = {Description(0, 32, "AB24"), Description(64, 32, "ZZZZ")};
    for (dummy_native_display &desc : descriptions) {
        // Reading the error also resets it, so the check two lines down sees only what
        // eglGetDisplay left behind.
        eglGetError();
        EXPECT_EQ(eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(&desc)), EGL_NO_DISPLAY);
        // Finding no display is not an EGL error. The caller learns of the refusal from the
        // returned handle alone.
        EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    }
    dummy_native_display good = Description(64, 32, "AB24");
    EGLDisplay d = Open(&good);
    void *handle = egl_get_winsys_display(static_cast<egl_display *>(d));
    ASSERT_NE(handle, nullptr);
    // The handle stores the address of the application's description, not a copy of it.
    EXPECT_EQ(static_cast<dummy_display *>(handle)->native_display, &good);
    EXPECT_EQ(static_cast<dummy_display *>(handle)->display, d);
    EXPECT_EQ(good.fourcc, Fourcc("AB24")) << "initialisation leaves the description as it is";
}

TEST_F(EglDummyTest, PlatformDisplaysAreRefused)
{
    auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    ASSERT_NE(get, nullptr);
    // The description is a good one, so the refusals below can only come from the platform value.
    dummy_native_display good = Description(64, 32, "AB24");
    const EGLenum platforms[] = {EGL_PLATFORM_GBM_KHR, EGL_PLATFORM_WAYLAND_KHR, EGL_PLATFORM_X11_KHR, 0};
    for (EGLenum platform : platforms) {
        EXPECT_EQ(get(platform, &good, nullptr), EGL_NO_DISPLAY);
        // Unlike eglGetDisplay above, this entry does report an error along with EGL_NO_DISPLAY.
        EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER) << std::hex << platform;
    }
}

TEST_F(EglDummyTest, DisplayExtensionsStartWithTheBackEnds)
{
    EGLDisplay d = Open(EGL_DEFAULT_DISPLAY);
    const char *extensions = eglQueryString(d, EGL_EXTENSIONS);
    ASSERT_NE(extensions, nullptr);
    const std::string own = "EGL_KHR_partial_update EGL_EXT_swap_buffers_with_damage "
                            "EGL_KHR_swap_buffers_with_damage EGL_KHR_image_pixmap EGL_QOR_surface_compression "
                            "EGL_QOR_surface_compression_fixed_rate_16 EGL_QOR_surface_compression_fixed_rate_24 "
                            "EGL_QOR_surface_compression_fixed_rate_32";
    // The extra character has to be a space. It shows that the last name ends there, rather than
    // being the start of a longer one, and that further extensions follow the back end's own.
    EXPECT_EQ(std::string(extensions).substr(0, own.size() + 1), own + " ") << extensions;
}

TEST_F(EglDummyTest, EveryConfigurationGetsWindows)
{
    EGLDisplay d = Open(EGL_DEFAULT_DISPLAY);
    std::vector<const eglp_config *> configs = Configs(d);
    ASSERT_EQ(configs.size(), EGLP_DEFAULT_CONFIG_COUNT);
    uint32_t variants = 0, pixmaps = 0;
    for (const eglp_config *c : configs) {
        int32_t type = Attr(c, EGL_SURFACE_TYPE);
        int32_t id = Attr(c, EGL_CONFIG_ID);
        EXPECT_TRUE(type & EGL_WINDOW_BIT) << id;
        EXPECT_TRUE(type & EGL_PBUFFER_BIT) << id;
        EXPECT_EQ(Attr(c, EGL_MAX_SWAP_INTERVAL), 0) << id;
        EXPECT_EQ(Attr(c, EGL_NATIVE_VISUAL_ID), 0) << id;
        // Only bit 0 of the attribute marks the variant. The counter below requires exactly one
        // such configuration.
        bool variant = (Attr(c, EGLP_FORMAT_VARIANT) & 1) != 0;
        variants += variant;
        EXPECT_EQ((type & EGL_SWAP_BEHAVIOR_PRESERVED_BIT) != 0, !variant) << id;
        EXPECT_EQ(Attr(c, EGL_NATIVE_VISUAL_TYPE), variant ? 1 : 0) << id;
        // All three colours must exceed 8 bits: 10,10,10,2 is deep, 5,6,5 is not. Deep
        // configurations get no pixmaps, except the variant, which has them whatever its sizes.
        bool deep = Attr(c, EGL_RED_SIZE) > 8 && Attr(c, EGL_GREEN_SIZE) > 8 && Attr(c, EGL_BLUE_SIZE) > 8;
        EXPECT_EQ((type & EGL_PIXMAP_BIT) != 0, variant || !deep) << id;
        pixmaps += (type & EGL_PIXMAP_BIT) != 0;
        if (Sizes(c, 16, 16, 16, 16) || Sizes(c, 10, 10, 10, 2)) {
            EXPECT_FALSE(type & EGL_PIXMAP_BIT) << id;
        }
    }
    EXPECT_EQ(variants, 1u);
    // The two left out are the deep configurations that are not the variant. A new deep entry in
    // the built-in table would change this number.
    EXPECT_EQ(pixmaps, EGLP_DEFAULT_CONFIG_COUNT - 2);
}

TEST_F(EglDummyTest, ConfigFormatFilterGivesWindowsToItsSizesOnly)
{
    struct Case {
        const char *filter;
        // A lone -1 leaves the other three at 0, which is harmless because only the first is
        // tested before the sizes are ignored.
        int32_t sizes[4]; // of the configurations with windows; -1: all of them
    };
    // A filter needs four numbers. "8,8,8" has three and "eight" none, so both act as if no filter
    // were set.
    const Case cases[] = {
        {"8,8,8,8", {8, 8, 8, 8}},
        {"5,6,5,0", {5, 6, 5, 0}},
        {"8,8,8", {-1}},
        {"eight", {-1}},
    };
    // EGL gives the same display for the same native pointer, so each round uses an element of its
    // own and gets a new display with freshly built configurations.
    dummy_native_display descriptions[4] = {};
    for (size_t k = 0; k < 4; k++) {
        const Case &c = cases[k];
        // Has to be set before Open, because initialising the display is what applies the filter
        // to its configurations.
        setenv("VEXA_EGL_DUMMY_CONFIG_FORMAT", c.filter, 1);
        descriptions[k] = Description(16, 16, "AB24");
        EGLDisplay d = Open(&descriptions[k]);
        uint32_t windows = 0;
        for (const eglp_config *cfg : Configs(d)) {
            int32_t type = Attr(cfg, EGL_SURFACE_TYPE);
            bool chosen = c.sizes[0] < 0 || Sizes(cfg, c.sizes[0], c.sizes[1], c.sizes[2], c.sizes[3]);
            EXPECT_EQ((type & EGL_WINDOW_BIT) != 0, chosen) << c.filter << " config " << Attr(cfg, EGL_CONFIG_ID);
            windows += chosen;
            if (!chosen) {
                // Equality, not a bit test: a configuration the filter passes over has neither
                // windows nor pixmaps nor preserved swaps.
                EXPECT_EQ(type, EGL_PBUFFER_BIT) << c.filter;
                // Identifiers count from 1 in the order of the built-in table, so identifier 1 is
                // element 0. A passed-over configuration still has the swap interval listed there,
                // while one with windows is set to 0.
                EXPECT_EQ(Attr(cfg, EGL_MAX_SWAP_INTERVAL),
                          eglp_default_configs[Attr(cfg, EGL_CONFIG_ID) - 1].max_swap_interval)
                    << "kept its own";
            } else {
                EXPECT_EQ(Attr(cfg, EGL_MAX_SWAP_INTERVAL), 0) << c.filter;
            }
        }
        EXPECT_GT(windows, 1u) << c.filter << ": configurations after a mismatch are examined too";
    }
}

} // namespace
