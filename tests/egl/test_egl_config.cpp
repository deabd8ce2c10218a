// EGL configurations: the built-in set as a window system adjusts it, the
// configurations made from native formats, eglGetConfigs,
// eglGetConfigAttrib and eglChooseConfig with its filters and sort. Each
// test initialises a display of its own over a window-system table whose
// configuration slots it sets, and terminates it at the end.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_winsys.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "tests/egl/egl_unload.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

constexpr int32_t kWsAttribute = 0x3400; // a window system's own attribute

// What the table's callbacks answer with, reached through g_ws. A test fills it before Open,
// because the library asks for attributes, formats and updates while it initialises the display.
// The vectors must not be resized while a display is open: the callbacks hand out pointers into
// them, and configurations keep pointers to their format records.
struct ConfigWinsys {
    // Edits the attribute lists in place, one list per configuration in table order. When left
    // empty, the lists go back unchanged.
    std::function<void(int32_t **, uint32_t)> update;
    std::vector<egl_winsys_config_attribute> attributes;
    std::vector<eglp_native_format> formats;
    bool offer_formats = false;
    uint64_t pixmap_format = 0;
};
// The callbacks are plain function pointers, so their lambdas cannot capture the fixture and find
// its state here instead. SetUp points it at the running test's ws and TearDown clears it.
ConfigWinsys *g_ws = nullptr;

// Builds a table whose optional slots stay null unless asked for, so that a test can also show how
// the library behaves without them.
egl_winsys_implementation MakeTable(bool native_formats, bool pixmaps)
{
    // The braces zero the structure, which is what makes each slot not assigned below a null
    // pointer.
    egl_winsys_implementation t{};
    t.probe_native_display = [](void *, const int32_t *, int32_t *valid) -> int32_t {
        *valid = 1;
        return EGL_SUCCESS;
    };
    t.display_init = [](void *, egl_display *, const int32_t *) -> void * { return g_ws; };
    t.display_term = [](void *) {};
    // data() of an empty vector need not be null, so the empty case is spelled out as a null
    // pointer with count 0.
    t.get_native_config_info = [](void *, egl_winsys_config_attribute **out, uint32_t *count) {
        *out = g_ws->attributes.empty() ? nullptr : g_ws->attributes.data();
        *count = static_cast<uint32_t>(g_ws->attributes.size());
    };
    t.update_configs = [](void *, int32_t **lists, uint32_t count) {
        // Calling an empty std::function throws, so a test that sets no update must be caught
        // here.
        if (g_ws->update)
            g_ws->update(lists, count);
    };
    if (pixmaps)
        t.match_native_pixmap = [](void *, void *, const void *) -> uint64_t { return g_ws->pixmap_format; };
    // Hands out the same attributes as get_native_config_info, together with the format records
    // from which configurations are then made in place of the built-in set.
    if (native_formats)
        t.get_native_config_formats = [](void *, egl_winsys_config_attribute **out, uint32_t *count, void **records,
                                         uint32_t *record_count) {
            *out = g_ws->attributes.empty() ? nullptr : g_ws->attributes.data();
            *count = static_cast<uint32_t>(g_ws->attributes.size());
            *records = g_ws->formats.data();
            *record_count = static_cast<uint32_t>(g_ws->formats.size());
        };
    return t;
}
// The tables have static storage because Open hands their addresses to the library as the default
// window system, and displays may go on using them until they are terminated.
const egl_winsys_implementation g_table = MakeTable(false, false);
const egl_winsys_implementation g_pixmap_table = MakeTable(false, true);
const egl_winsys_implementation g_native_table = MakeTable(true, false);

// Sets the value of `attribute` in one attribute list; false when absent.
bool SetInList(int32_t *list, int32_t attribute, int32_t value)
{
    // Lists are attribute and value pairs ended by EGL_NONE in an attribute's place. Stepping by
    // two matters because EGL_NONE is also a legal value, for example that of EGL_CONFIG_CAVEAT,
    // and must not end the walk there.
    for (; list[0] != EGL_NONE; list += 2)
        if (list[0] == attribute) {
            list[1] = value;
            return true;
        }
    return false;
}

// Returns the value paired with the attribute, or -12345 when the list lacks it. No test expects
// that number, so a missing attribute shows up as a failed comparison.
int32_t InList(const int32_t *list, int32_t attribute)
{
    for (; list[0] != EGL_NONE; list += 2)
        if (list[0] == attribute)
            return list[1];
    return -12345;
}

// Adds the window bit to every built-in configuration, as a window system
// with windows does.
void AllWindows(int32_t **lists, uint32_t count)
{
    // The bit is added to the old value, so pbuffer support stays. Without it the default
    // selection, which asks for EGL_WINDOW_BIT, would match none of the built-in configurations.
    for (uint32_t i = 0; i < count; i++)
        SetInList(lists[i], EGL_SURFACE_TYPE, InList(lists[i], EGL_SURFACE_TYPE) | EGL_WINDOW_BIT);
}

class EglConfigTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        g_ws = &ws;
    }

    // Displays are terminated first, while the window-system table, the loaded library and the
    // kernel fixture are still in place; those are then taken down in the reverse order of their
    // use.
    void TearDown() override
    {
        for (EGLDisplay d : opened)
            EXPECT_EQ(eglTerminate(d), EGL_TRUE);
        eglp_winsys_set_default(nullptr);
        egl_test_unload_library();
        g_ws = nullptr;
        KgateTest::TearDown();
    }

    // A new display over `table`, initialised.
    EGLDisplay Open(const egl_winsys_implementation *table = &g_table)
    {
        // eglGetDisplay gives the same display for the same native handle, so the counter runs on
        // across tests and no test meets the configurations of an earlier one.
        static uintptr_t next = 0x62000;
        // The default must be set before eglGetDisplay, since the new display takes its window
        // system from it.
        eglp_winsys_set_default(table);
        EGLDisplay d = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(next++));
        EXPECT_NE(d, EGL_NO_DISPLAY);
        EXPECT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
        // Remembered so that TearDown terminates it; a test that terminates a display itself must
        // take it out of this list.
        opened.push_back(d);
        return d;
    }

    // Asks for the count with a null array, then for that many handles, in the order of the
    // display's table.
    static std::vector<EGLConfig> All(EGLDisplay d)
    {
        EGLint n = 0;
        EXPECT_EQ(eglGetConfigs(d, nullptr, 0, &n), EGL_TRUE);
        std::vector<EGLConfig> v(static_cast<size_t>(n));
        EXPECT_EQ(eglGetConfigs(d, v.data(), n, &n), EGL_TRUE);
        v.resize(static_cast<size_t>(n));
        return v;
    }

    // Runs the selection twice, once for the count and once for the handles, in sorted order. A
    // null attribute list asks for the defaults.
    static std::vector<EGLConfig> Choose(EGLDisplay d, const EGLint *attributes)
    {
        // If the call fails, n stays -1: the vector then holds one slot and the second call is
        // given size 0, so nothing is written past the end.
        EGLint n = -1;
        EXPECT_EQ(eglChooseConfig(d, attributes, nullptr, 0, &n), EGL_TRUE) << std::hex << eglGetError();
        // One slot more than the count is offered, so a second pass that finds an extra match is
        // caught by the comparison of the counts instead of being cut off.
        std::vector<EGLConfig> v(static_cast<size_t>(n > 0 ? n : 0) + 1);
        EGLint written = -1;
        EXPECT_EQ(eglChooseConfig(d, attributes, v.data(), n + 1, &written), EGL_TRUE);
        EXPECT_EQ(written, n) << "the same matches with and without an array";
        v.resize(static_cast<size_t>(written > 0 ? written : 0));
        return v;
    }

    // The start value is one no attribute has, so a call that succeeds without writing still fails
    // the caller's comparison.
    static EGLint Attr(EGLDisplay d, EGLConfig c, EGLint attribute)
    {
        EGLint v = -12345;
        EXPECT_EQ(eglGetConfigAttrib(d, c, attribute, &v), EGL_TRUE) << std::hex << attribute;
        return v;
    }

    // Turns handles into configuration ids, keeping their order, so that expectations can be
    // written as plain numbers.
    static std::vector<EGLint> Ids(EGLDisplay d, const std::vector<EGLConfig> &configs)
    {
        std::vector<EGLint> ids;
        for (EGLConfig c : configs)
            ids.push_back(Attr(d, c, EGL_CONFIG_ID));
        return ids;
    }

    ConfigWinsys ws;
    std::vector<EGLDisplay> opened;
};

TEST_F(EglConfigTest, GetConfigsCountsWhatTheWindowSystemKept)
{
    // The back end drops ids 3 and 7 by clearing their surface type, and
    // tries to change colour sizes, which are input only.
    ws.update = [](int32_t **lists, uint32_t count) {
        // The back end sees the full built-in table, before anything is dropped, so index i is
        // configuration id i + 1.
        ASSERT_EQ(count, 26u);
        for (uint32_t i = 0; i < count; i++) {
            EXPECT_EQ(InList(lists[i], EGL_SURFACE_TYPE), EGL_PBUFFER_BIT);
            EXPECT_EQ(InList(lists[i], EGL_CONFIG_CAVEAT), EGL_NONE);
            EXPECT_EQ(InList(lists[i], EGL_RED_SIZE), eglp_default_configs[i].red_size);
            EXPECT_EQ(InList(lists[i], EGLP_FORMAT_VARIANT), eglp_default_configs[i].format_variant);
            // This and the next write must have no effect: the red size and the format variant are
            // read back from the library below and must be the old ones.
            SetInList(lists[i], EGL_RED_SIZE, 1);
            SetInList(lists[i], EGLP_FORMAT_VARIANT, 7);
            // A different value per configuration, which shows later whether values moved together
            // with the configuration they belong to.
            SetInList(lists[i], EGL_NATIVE_VISUAL_ID, 100 + static_cast<int32_t>(i));
            // Indexes 2 and 6 are ids 3 and 7. The bit set here is none of window, pixmap or
            // pbuffer, so no kind of surface is left and the configuration is dropped.
            if (i == 2 || i == 6)
                SetInList(lists[i], EGL_SURFACE_TYPE, EGL_SWAP_BEHAVIOR_PRESERVED_BIT);
        }
    };
    EGLDisplay d = Open();

    EGLint n = -1;
    ASSERT_EQ(eglGetConfigs(d, nullptr, 0, &n), EGL_TRUE);
    EXPECT_EQ(n, 24);
    std::vector<EGLConfig> all = All(d);
    std::vector<EGLint> ids = Ids(d, all);
    std::vector<EGLint> expected;
    // Ids are not handed out again after a drop: the two removed leave gaps, and 26 - 2 = 24
    // remain.
    for (EGLint id = 1; id <= 26; id++)
        if (id != 3 && id != 7)
            expected.push_back(id);
    EXPECT_EQ(ids, expected) << "table order kept";
    // The list now starts with ids 1, 2, 4, 5, so index 3 is id 5, which was list 4 in the
    // callback and got visual id 100 + 4 = 104. Index 2 is id 4, with 103.
    EXPECT_EQ(Attr(d, all[3], EGL_RED_SIZE), 5) << "id 5 keeps its own red size";
    EXPECT_EQ(Attr(d, all[3], EGL_NATIVE_VISUAL_ID), 104) << "values from the caveat on are taken back";
    EXPECT_EQ(Attr(d, all[2], EGL_NATIVE_VISUAL_ID), 103) << "a moved configuration takes its own values";
    EXPECT_EQ(static_cast<eglp_config *>(all[0])->format_variant, 0);

    // Four slots for a request of three: the last must stay null, which shows that the size given
    // bounds the writes.
    std::vector<EGLConfig> some(4, nullptr);
    ASSERT_EQ(eglGetConfigs(d, some.data(), 3, &n), EGL_TRUE);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::vector<EGLConfig>(all.begin(), all.begin() + 3),
              std::vector<EGLConfig>(some.begin(), some.begin() + 3));
    EXPECT_EQ(some[3], nullptr);

    // A handle value that no configuration has, so that any write would show. A negative size is
    // no error; it behaves as size 0 with an array, and the count becomes 0.
    EGLConfig untouched = reinterpret_cast<EGLConfig>(0x5A5A);
    n = 9;
    ASSERT_EQ(eglGetConfigs(d, &untouched, -1, &n), EGL_TRUE);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(untouched, reinterpret_cast<EGLConfig>(0x5A5A)) << "size -1 writes nothing";

    EXPECT_EQ(eglGetConfigs(d, nullptr, 0, nullptr), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    EXPECT_EQ(eglChooseConfig(d, nullptr, nullptr, 0, nullptr), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
}

// A display is checked in two steps: an unknown handle gives EGL_BAD_DISPLAY, and a known one that
// is not initialised gives EGL_NOT_INITIALIZED.
TEST_F(EglConfigTest, EntriesCheckTheirDisplay)
{
    EGLint n = 0;
    EXPECT_EQ(eglGetConfigs(reinterpret_cast<EGLDisplay>(0x77), nullptr, 0, &n), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
    EGLDisplay d = Open();
    std::vector<EGLConfig> all = All(d);
    ASSERT_EQ(eglTerminate(d), EGL_TRUE);
    // The display is terminated already, so TearDown must not count it among those it still has to
    // end.
    opened.clear();
    EXPECT_EQ(eglChooseConfig(d, nullptr, nullptr, 0, &n), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
    EGLint v = 0;
    // The handle is from before the termination. The display's state is checked first, so the
    // error names the display and not the configuration.
    EXPECT_EQ(eglGetConfigAttrib(d, all[0], EGL_RED_SIZE, &v), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
}

TEST_F(EglConfigTest, WindowSystemAttributesTravelWithTheirConfiguration)
{
    // An attribute of the window system's own: its number, default value 7, match rule 1 and a
    // validator that eglChooseConfig asks about the value requested. This one turns down 99 alone.
    ws.attributes = {{static_cast<uint32_t>(kWsAttribute), 7, 1, [](uint32_t, uint32_t v) { return v != 99 ? 1 : 0; }}};
    ws.update = [](int32_t **lists, uint32_t count) {
        AllWindows(lists, count);
        for (uint32_t i = 0; i < count; i++) {
            EXPECT_EQ(InList(lists[i], kWsAttribute), 7) << "the window system's default";
            // Each list gets its own index, so that a value left behind by a move would be seen.
            SetInList(lists[i], kWsAttribute, static_cast<int32_t>(i));
        }
        // Id 1 goes, so the entry at index i is id i + 2 and must still hold i + 1: the first one
        // left is id 2 with value 1.
        SetInList(lists[0], EGL_SURFACE_TYPE, 0); // dropped: every slice moves down
    };
    EGLDisplay d = Open();
    std::vector<EGLConfig> all = All(d);
    ASSERT_EQ(all.size(), 25u);
    for (size_t i = 0; i < all.size(); i++)
        EXPECT_EQ(Attr(d, all[i], kWsAttribute), static_cast<EGLint>(i + 1)) << "configuration id " << i + 2;

    // Match rule 1: at least.
    const EGLint at_least[] = {kWsAttribute, 20, EGL_NONE};
    std::vector<EGLint> ids = Ids(d, Choose(d, at_least));
    // The selection returns its own sort order, and this check is about membership, so the ids are
    // put in rising order first. Values 20 to 25 belong to ids 21 to 26, and the default component
    // type leaves out id 24.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<EGLint>{21, 22, 23, 25, 26})) << "20 and up, without the float configuration";

    const EGLint refused[] = {kWsAttribute, 99, EGL_NONE};
    EGLint n = 0;
    EXPECT_EQ(eglChooseConfig(d, refused, nullptr, 0, &n), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE) << "the validator's refusal";
}

TEST_F(EglConfigTest, GetConfigAttribRefusals)
{
    EGLDisplay d = Open();
    // A second initialised display supplies a handle that is real but belongs to another table.
    EGLDisplay other = Open();
    std::vector<EGLConfig> all = All(d);
    EXPECT_EQ(Attr(d, all[4], EGL_RED_SIZE), 5);
    EXPECT_EQ(Attr(d, all[4], EGL_GREEN_SIZE), 6);
    EXPECT_EQ(Attr(d, all[23], EGL_COLOR_COMPONENT_TYPE_EXT), EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT);
    EXPECT_EQ(Attr(d, all[0], EGL_YUV_ORDER_EXT), EGL_NONE);
    EXPECT_EQ(Attr(d, all[0], EGL_MAX_PBUFFER_PIXELS), 67108864);

    struct Case {
        EGLConfig config;
        EGLint attribute;
        // When false, a null pointer is passed for the value.
        bool value_pointer;
        EGLint error;
    };
    // Handles are addresses of elements in the display's table, so byte offsets make wrong ones.
    // From the second element, going back two sizes lands one element before the table; one size
    // after all[25] is just past its end. The offsets 4 and half a size fall inside an element.
    // This relies on all 26 configurations being kept.
    char *base = static_cast<char *>(all[1]);
    const Case cases[] = {
        {all[0], EGLP_FORMAT_VARIANT, true, EGL_BAD_ATTRIBUTE},
        {all[0], 0x7777, true, EGL_BAD_ATTRIBUTE},
        {all[0], EGL_RED_SIZE, false, EGL_BAD_PARAMETER},
        {base + sizeof(eglp_config) / 2, EGL_RED_SIZE, true, EGL_BAD_CONFIG},
        {base + 4, EGL_RED_SIZE, true, EGL_BAD_CONFIG},
        {base - 2 * sizeof(eglp_config), EGL_RED_SIZE, true, EGL_BAD_CONFIG},
        {static_cast<char *>(all[25]) + sizeof(eglp_config), EGL_RED_SIZE, true, EGL_BAD_CONFIG},
        {All(other)[0], EGL_RED_SIZE, true, EGL_BAD_CONFIG},
        {nullptr, EGL_RED_SIZE, true, EGL_BAD_CONFIG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.attribute << " " << c.config);
        // A refused call must leave the caller's variable alone, so it starts with a value that
        // can be compared afterwards.
        EGLint v = -5;
        EXPECT_EQ(eglGetConfigAttrib(d, c.config, c.attribute, c.value_pointer ? &v : nullptr), EGL_FALSE);
        EXPECT_EQ(eglGetError(), c.error);
        EXPECT_EQ(v, -5);
    }
}

TEST_F(EglConfigTest, DefaultSelectionAndColourSort)
{
    ws.update = AllWindows;
    EGLDisplay d = Open();

    // A null list asks for the defaults, which include window surfaces and fixed-point components;
    // the float configuration, one of the 26, drops out.
    std::vector<EGLConfig> matches = Choose(d, nullptr);
    EXPECT_EQ(matches.size(), 25u) << "every window-capable fixed-point RGB configuration";
    for (EGLConfig c : matches) {
        EXPECT_NE(Attr(d, c, EGL_SURFACE_TYPE) & EGL_WINDOW_BIT, 0);
        EXPECT_NE(Attr(d, c, EGL_RENDERABLE_TYPE) & EGL_OPENGL_ES_BIT, 0);
        EXPECT_EQ(Attr(d, c, EGL_COLOR_BUFFER_TYPE), EGL_RGB_BUFFER);
    }
    EXPECT_EQ(Attr(d, matches[0], EGL_BUFFER_SIZE), 16) << "no colour size asked: smaller buffers first";
    // Two configurations share the smallest buffer size and no depth or stencil preference was
    // given, so the first two ids pin down the order among the 5-6-5 ones.
    EXPECT_EQ(Ids(d, std::vector<EGLConfig>(matches.begin(), matches.begin() + 2)), (std::vector<EGLint>{5, 6}));

    // Only the requested red size counts towards the colour bits.
    const EGLint red[] = {EGL_RED_SIZE, 1, EGL_NONE};
    std::vector<EGLint> reds;
    for (EGLConfig c : Choose(d, red))
        reds.push_back(Attr(d, c, EGL_RED_SIZE));
    EXPECT_TRUE(std::is_sorted(reds.begin(), reds.end(), std::greater<EGLint>())) << "larger red first";
    EXPECT_EQ(reds.front(), 10);
    // Finds where the 5-bit reds begin and makes sure no 8-bit red follows, which checks the
    // grouping without naming ids.
    auto first_565 = std::find(reds.begin(), reds.end(), 5);
    EXPECT_EQ(std::count(first_565, reds.end(), 8), 0) << "every 8-8-8 before every 5-6-5";

    // Fewer samples first among otherwise equal configurations.
    const EGLint rgba[] = {EGL_RED_SIZE,   8,  EGL_GREEN_SIZE,   8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                           EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    // Sizes in a request are minimums, so each match has at least 8-8-8-8 colour and 24/8 depth
    // and stencil.
    EXPECT_EQ(Ids(d, Choose(d, rgba)), (std::vector<EGLint>{3, 4, 17, 20}));

    EGLint n = 0;
    // Three slots for a request of two: the count is cut to 2, the best two are returned, and the
    // third slot stays null.
    std::vector<EGLConfig> two(3, nullptr);
    ASSERT_EQ(eglChooseConfig(d, rgba, two.data(), 2, &n), EGL_TRUE);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(Ids(d, {two[0], two[1]}), (std::vector<EGLint>{3, 4}));
    EXPECT_EQ(two[2], nullptr);
    ASSERT_EQ(eglChooseConfig(d, rgba, two.data(), -3, &n), EGL_TRUE);
    EXPECT_EQ(n, 0);
}

TEST_F(EglConfigTest, CaveatSortsFirstWhateverTheSizes)
{
    ws.update = [](int32_t **lists, uint32_t count) {
        AllWindows(lists, count);
        // List indexes are ids less one: 24, 0 and 8 are ids 25, 1 and 9.
        SetInList(lists[24], EGL_CONFIG_CAVEAT, EGL_SLOW_CONFIG); // 10-10-10-2
        SetInList(lists[0], EGL_CONFIG_CAVEAT, EGL_NON_CONFORMANT_CONFIG);
        SetInList(lists[8], EGL_CONFIG_CAVEAT, EGL_SLOW_CONFIG);
    };
    EGLDisplay d = Open();
    const EGLint red[] = {EGL_RED_SIZE, 1, EGL_NONE};
    std::vector<EGLint> ids = Ids(d, Choose(d, red));
    ASSERT_EQ(ids.size(), 25u);
    // The caveat is compared before colour. Id 25 has the largest red and would lead the list, yet
    // it comes after all without a caveat. Within the slow pair, red decides again, so 25 stands
    // before 9.
    EXPECT_EQ(std::vector<EGLint>(ids.end() - 3, ids.end()), (std::vector<EGLint>{25, 9, 1}))
        << "slow configurations after all others, non-conformant last";

    const EGLint slow[] = {EGL_CONFIG_CAVEAT, EGL_SLOW_CONFIG, EGL_NONE};
    // No colour size is asked for this time, so the two slow ones swap places compared with the
    // red request.
    ids = Ids(d, Choose(d, slow));
    EXPECT_EQ(ids, (std::vector<EGLint>{9, 25})) << "the exact filter; smaller buffer first";
}

TEST_F(EglConfigTest, ConfigIdIgnoresEveryOtherAttribute)
{
    ws.update = AllWindows;
    EGLDisplay d = Open();
    // On their own, the level, surface type and buffer type values here would be refused, and no
    // configuration has 64 bits of red. The id overrides them all, both those listed before it and
    // the one after it.
    const EGLint junk[] = {
        EGL_LEVEL, EGL_DONT_CARE, EGL_SURFACE_TYPE, 0x8000, EGL_RED_SIZE, 64, EGL_CONFIG_ID, 5, EGL_COLOR_BUFFER_TYPE,
        0,         EGL_NONE};
    EXPECT_EQ(Ids(d, Choose(d, junk)), (std::vector<EGLint>{5}));
    // An id that no configuration has is a successful call with no matches, not an error.
    const EGLint missing[] = {EGL_CONFIG_ID, 99, EGL_NONE};
    EXPECT_TRUE(Choose(d, missing).empty());
}

TEST_F(EglConfigTest, SelectionFiltersAndRefusals)
{
    ws.update = AllWindows;
    EGLDisplay d = Open();
    // The default selection is the yardstick for rows whose attribute should change nothing or
    // remove one configuration, so those rows hold without naming the number.
    const size_t plain = Choose(d, nullptr).size();

    struct Case {
        std::vector<EGLint> list;
        EGLint error; // EGL_SUCCESS: `matches` configurations
        size_t matches;
    };
    // A value outside an attribute's range is an error, while a legal value that nothing meets is
    // success with count 0. The pbuffer limits and the native visual id are ignored, so even
    // impossible values leave the count at plain. EGL_DONT_CARE for the component type lets the
    // float configuration in, making 26. The pixmap row finds nothing because this display's table
    // has no match callback.
    const Case cases[] = {
        {{EGL_LEVEL, EGL_DONT_CARE}, EGL_BAD_ATTRIBUTE, 0},
        {{EGL_SURFACE_TYPE, 0x8000}, EGL_BAD_ATTRIBUTE, 0},
        {{EGL_COLOR_BUFFER_TYPE, 0}, EGL_BAD_ATTRIBUTE, 0},
        {{EGL_BIND_TO_TEXTURE_RGB, 2}, EGL_BAD_ATTRIBUTE, 0},
        {{EGL_CONFIG_CAVEAT, EGL_PBUFFER_BIT}, EGL_BAD_ATTRIBUTE, 0},
        {{EGL_RENDERABLE_TYPE, 0x80}, EGL_BAD_ATTRIBUTE, 0},
        {{EGL_TRANSPARENT_TYPE, 0}, EGL_BAD_ATTRIBUTE, 0},
        {{0x7777, 1}, EGL_BAD_ATTRIBUTE, 0},
        // The filter that fails comes after one that leaves nothing.
        {{EGL_RED_SIZE, 100, EGL_LEVEL, EGL_DONT_CARE}, EGL_BAD_ATTRIBUTE, 0},
        {{EGL_MAX_PBUFFER_WIDTH, 1 << 30, EGL_NATIVE_VISUAL_ID, 77}, EGL_SUCCESS, plain},
        {{EGL_MAX_PBUFFER_HEIGHT, 1 << 30, EGL_MAX_PBUFFER_PIXELS, -4}, EGL_SUCCESS, plain},
        {{EGL_CONFORMANT, EGL_OPENGL_ES_BIT}, EGL_SUCCESS, plain - 1},
        {{EGL_COLOR_COMPONENT_TYPE_EXT, EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT}, EGL_SUCCESS, 1},
        {{EGL_COLOR_COMPONENT_TYPE_EXT, EGL_DONT_CARE}, EGL_SUCCESS, 26},
        {{EGL_SAMPLES, 16}, EGL_SUCCESS, 3},
        {{EGL_SAMPLE_BUFFERS, 1, EGL_SAMPLES, 4}, EGL_SUCCESS, 12},
        {{EGL_BIND_TO_TEXTURE_RGB, 1, EGL_DEPTH_SIZE, 1}, EGL_SUCCESS, 9},
        {{EGL_ALPHA_MASK_SIZE, 8}, EGL_SUCCESS, 3},
        {{EGL_LEVEL, 1}, EGL_SUCCESS, 0},
        {{EGL_SURFACE_TYPE, EGL_PIXMAP_BIT}, EGL_SUCCESS, 0},
        {{EGL_SURFACE_TYPE, EGL_DONT_CARE, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT_KHR}, EGL_SUCCESS, plain},
        {{EGL_COLOR_BUFFER_TYPE, EGL_YUV_BUFFER_EXT}, EGL_SUCCESS, 0},
        {{EGL_MATCH_NATIVE_PIXMAP, 0x1234}, EGL_SUCCESS, 0},
    };
    for (const Case &c : cases) {
        // The rows leave out the end mark, so it is added to a copy; without it the library would
        // read past the list.
        std::vector<EGLint> list = c.list;
        list.push_back(EGL_NONE);
        SCOPED_TRACE(testing::Message() << std::hex << list[0] << " " << list[1]);
        EGLint n = -1;
        EGLBoolean ok = eglChooseConfig(d, list.data(), nullptr, 0, &n);
        // Reading the error also resets it to EGL_SUCCESS, so rows do not disturb one another.
        EXPECT_EQ(eglGetError(), c.error);
        if (c.error != EGL_SUCCESS) {
            EXPECT_EQ(ok, EGL_FALSE);
            // A refused call must not write the count, even when an earlier attribute in the list
            // had already ruled out everything.
            EXPECT_EQ(n, -1);
        } else {
            EXPECT_EQ(ok, EGL_TRUE);
            EXPECT_EQ(static_cast<size_t>(n), c.matches);
        }
    }
}

TEST_F(EglConfigTest, NativePixmapMatchesByTheWindowSystemsFormat)
{
    ws.update = [](int32_t **lists, uint32_t count) {
        // Replaces the surface type instead of adding to it: no configuration supports windows, so
        // the requests below have to name EGL_PIXMAP_BIT in place of the default window bit.
        for (uint32_t i = 0; i < count; i++)
            SetInList(lists[i], EGL_SURFACE_TYPE, EGL_PIXMAP_BIT | EGL_PBUFFER_BIT);
    };
    // The format the match callback reports. The callback ignores the pixmap handle it is given,
    // so 0x1234 in the lists is only a placeholder.
    ws.pixmap_format = egl_cobj_surface_format_create(eglp_fourcc('R', 'G', '1', '6'), 0, 0);
    ASSERT_NE(ws.pixmap_format, 0u);
    EGLDisplay d = Open(&g_pixmap_table);
    const EGLint list[] = {EGL_SURFACE_TYPE, EGL_PIXMAP_BIT, EGL_MATCH_NATIVE_PIXMAP, 0x1234, EGL_NONE};
    std::vector<EGLint> ids = Ids(d, Choose(d, list));
    EXPECT_EQ(ids, (std::vector<EGLint>{5, 6, 7, 8, 18, 21})) << "the 5-6-5 configurations";

    // Can be changed while the display is open because the callback reads the field at each
    // selection.
    ws.pixmap_format = egl_cobj_surface_format_create(eglp_fourcc('A', 'B', '2', '4'), 0, 0);
    const EGLint rgba[] = {EGL_SURFACE_TYPE, EGL_PIXMAP_BIT, EGL_MATCH_NATIVE_PIXMAP, 0x1234, EGL_ALPHA_SIZE, 8,
                           EGL_NONE};
    ids = Ids(d, Choose(d, rgba));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<EGLint>{1, 2, 3, 4, 17, 20}));
}

TEST_F(EglConfigTest, CompanionReplacesTheConfigurations)
{
    EGLDisplay d = Open();
    ASSERT_EQ(All(d).size(), 26u);
    // Replaces the table of an initialised display with three blank configurations. Handles taken
    // earlier are no longer usable, so the list is fetched again.
    eglp_display_create_default_configs(static_cast<egl_display *>(d), 3);
    std::vector<EGLConfig> all = All(d);
    ASSERT_EQ(all.size(), 3u);
    for (EGLConfig c : all) {
        // The three share id 1, so neither the id nor a lookup by it can tell them apart.
        EXPECT_EQ(Attr(d, c, EGL_CONFIG_ID), 1);
        EXPECT_EQ(Attr(d, c, EGL_SURFACE_TYPE), EGL_WINDOW_BIT);
        EXPECT_EQ(Attr(d, c, EGL_RENDERABLE_TYPE), EGL_OPENGL_ES_BIT);
        EXPECT_EQ(Attr(d, c, EGL_RED_SIZE), 0);
        EXPECT_EQ(Attr(d, c, EGL_YUV_PLANE_BPP_EXT), EGL_NONE);
        EXPECT_EQ(Attr(d, c, EGL_COLOR_COMPONENT_TYPE_EXT), EGL_COLOR_COMPONENT_TYPE_FIXED_EXT);
    }
    // The first EGL_NONE is the caveat's value and the second ends the list.
    const EGLint red[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_CONFIG_CAVEAT, EGL_NONE, EGL_NONE};
    eglp_config_set_attributes(static_cast<eglp_config *>(all[1]), red);
    // A null list is accepted and changes nothing: the red size set one line earlier is still
    // found by the selection below.
    eglp_config_set_attributes(static_cast<eglp_config *>(all[1]), nullptr);
    EXPECT_EQ(Ids(d, Choose(d, nullptr)).size(), 3u);
    const EGLint want_red[] = {EGL_RED_SIZE, 8, EGL_NONE};
    EXPECT_EQ(Choose(d, want_red), std::vector<EGLConfig>{all[1]});
    const EGLint by_id[] = {EGL_CONFIG_ID, 1, EGL_NONE};
    EXPECT_EQ(Choose(d, by_id).size(), 3u) << "equal ids all match";
}

// Configurations that share an id are told apart by the sort's other keys:
// each row gives three otherwise equal configurations one differing
// attribute (with one more held equal), and the sort puts the smaller first.
TEST_F(EglConfigTest, EqualIdsSortByTheirOtherKeys)
{
    EGLDisplay d = Open();
    auto *display = static_cast<egl_display *>(d);
    // In each row the smallest value is at index 1, the middle one at 2 and the largest at 0, so
    // neither table order nor its reverse gives the expected result by chance.
    const struct {
        EGLint attribute;
        EGLint values[3];
        EGLint held, held_value; // the same in all three
    } rows[] = {
        {EGL_SAMPLES, {8, 2, 4}, EGL_SAMPLE_BUFFERS, 1},
        {EGL_DEPTH_SIZE, {24, 0, 16}, EGL_STENCIL_SIZE, 8},
        {EGL_STENCIL_SIZE, {8, 0, 4}, EGL_DEPTH_SIZE, 24},
        {EGL_ALPHA_MASK_SIZE, {8, 0, 4}, EGL_SAMPLES, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.attribute);
        // Fresh configurations for each row, so that values set by the row before cannot decide
        // the order. The table's address may change, which is why display->configs is read again
        // below.
        eglp_display_create_default_configs(display, 3);
        ASSERT_EQ(display->config_count, 3u);
        for (uint32_t i = 0; i < 3; i++) {
            const EGLint list[] = {row.attribute, row.values[i], row.held, row.held_value, EGL_NONE};
            eglp_config_set_attributes(&display->configs[i], list);
        }
        // For samples {8, 2, 4} the order is 2, 4, 8, which is indexes 1, 2, 0.
        const std::vector<EGLConfig> sorted = {&display->configs[1], &display->configs[2], &display->configs[0]};
        EXPECT_EQ(Choose(d, nullptr), sorted);
    }
}

// Native formats: what each record asks for, in order, then the groups no
// record asked for.
TEST_F(EglConfigTest, NativeFormatsMakeTheirOwnConfigurations)
{
    // Pairs that belong to one record alone. They are laid over that configuration's defaults, so
    // its window-system attribute becomes 9 where the others have 4.
    const int32_t own[] = {kWsAttribute, 9, EGL_CONFIG_CAVEAT, EGL_SLOW_CONFIG, EGL_NONE};
    ws.attributes = {{static_cast<uint32_t>(kWsAttribute), 4, 0, nullptr}};
    const uint32_t xb24 = eglp_fourcc('X', 'B', '2', '4');
    const uint32_t bg24 = eglp_fourcc('B', 'G', '2', '4');
    const uint32_t nv12 = eglp_fourcc('N', 'V', '1', '2');
    const uint32_t ab24 = eglp_fourcc('A', 'B', '2', '4');
    // After the format and its flags, the first record's values come back below as swap interval
    // limit 4, visual id 33, visual type 2 and format variant 1; the last member is the record's
    // own attribute list, null when it has none.
    ws.formats = {
        {xb24, EGLP_NATIVE_WINDOW | EGLP_NATIVE_PIXMAP, 0, 4, 33, 2, 1, nullptr},
        {bg24, EGLP_NATIVE_WINDOW, 1, 1, 34, 0, 0, nullptr}, // shares both groups with XB24
        {nv12, EGLP_NATIVE_WINDOW, 1, 1, 0, 0, 0, nullptr},
        {ab24, EGLP_NATIVE_WINDOW | EGLP_NATIVE_SINGLE, 1, 1, 0, 0, 0, own},
    };
    EGLDisplay d = Open(&g_native_table);
    std::vector<EGLConfig> all = All(d);
    // Ids run from 1 without gaps across records and leftover groups; the index arithmetic below
    // depends on it.
    for (size_t i = 0; i < all.size(); i++)
        ASSERT_EQ(Attr(d, all[i], EGL_CONFIG_ID), static_cast<EGLint>(i + 1));

    // XB24 and BG24 each: the groups of 8-8-8, depth/stencil 0/0 then 24/8.
    const EGLint ds[][3] = {{0, 0, 0}, {0, 0, 4}, {24, 8, 0}, {24, 8, 4}, {24, 8, 8}, {24, 8, 16}};
    // Two records with six depth, stencil and sample combinations each.
    ASSERT_GE(all.size(), 12u);
    // i / 6 picks the record and i % 6 the combination: index 8 is BG24 with depth 24, stencil 8
    // and no samples.
    for (size_t i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        auto *c = static_cast<eglp_config *>(all[i]);
        // Compares addresses, not contents: a configuration points at the window system's own
        // record, so the records must outlive the display.
        EXPECT_EQ(c->native_record, &ws.formats[i / 6]);
        EXPECT_EQ(Attr(d, all[i], EGL_DEPTH_SIZE), ds[i % 6][0]);
        EXPECT_EQ(Attr(d, all[i], EGL_STENCIL_SIZE), ds[i % 6][1]);
        EXPECT_EQ(Attr(d, all[i], EGL_SAMPLES), ds[i % 6][2]);
        EXPECT_EQ(Attr(d, all[i], EGL_SAMPLE_BUFFERS), ds[i % 6][2] != 0 ? 1 : 0);
        EXPECT_EQ(Attr(d, all[i], EGL_RED_SIZE), 8);
        EXPECT_EQ(Attr(d, all[i], EGL_ALPHA_SIZE), 0);
        EXPECT_EQ(Attr(d, all[i], EGL_BUFFER_SIZE), 24);
        EXPECT_EQ(Attr(d, all[i], EGL_BIND_TO_TEXTURE_RGB), 1);
        EXPECT_EQ(Attr(d, all[i], EGL_CONFORMANT), 0x45);
        EXPECT_EQ(Attr(d, all[i], kWsAttribute), 4);
    }
    EXPECT_EQ(Attr(d, all[0], EGL_SURFACE_TYPE), EGL_PBUFFER_BIT | EGL_WINDOW_BIT | EGL_PIXMAP_BIT);
    EXPECT_EQ(Attr(d, all[0], EGL_MAX_SWAP_INTERVAL), 4);
    EXPECT_EQ(Attr(d, all[0], EGL_NATIVE_VISUAL_ID), 33);
    EXPECT_EQ(Attr(d, all[0], EGL_NATIVE_VISUAL_TYPE), 2);
    EXPECT_EQ(static_cast<eglp_config *>(all[0])->format_variant, 1);
    // BG24's record carries no pixmap flag, so unlike XB24 it has no pixmap bit; the pbuffer bit
    // is there without being asked for.
    EXPECT_EQ(Attr(d, all[6], EGL_SURFACE_TYPE), EGL_PBUFFER_BIT | EGL_WINDOW_BIT);

    // NV12: one configuration per conversion word the GPU takes.
    const uint32_t words[] = {0x1, 0x10001, 0x2, 0x10002, 0x3, 0x10003};
    // One entry for every two words, since each standard comes in limited and full range: w / 2
    // turns indexes 2 and 3 into the 709 entry.
    const EGLint csc[] = {EGL_YUV_CSC_STANDARD_601_EXT, EGL_YUV_CSC_STANDARD_709_EXT, EGL_YUV_CSC_STANDARD_2020_EXT};
    size_t at = 12;
    for (size_t w = 0; w < 6; w++) {
        // A word the surface format code turns down has no configuration, so the position in the
        // list must not move on. This keeps the test valid whichever words are supported.
        if (egl_cobj_surface_format_create(nv12, 0, words[w]) == 0)
            continue;
        SCOPED_TRACE(testing::Message() << "word " << std::hex << words[w]);
        ASSERT_LT(at, all.size());
        auto *c = static_cast<eglp_config *>(all[at]);
        EXPECT_EQ(c->yuv_fourcc, nv12);
        EXPECT_EQ(c->yuv_conversion, words[w]);
        EXPECT_EQ(c->yuv, 1);
        EXPECT_EQ(Attr(d, all[at], EGL_COLOR_BUFFER_TYPE), EGL_YUV_BUFFER_EXT);
        EXPECT_EQ(Attr(d, all[at], EGL_SURFACE_TYPE), EGL_WINDOW_BIT) << "no YUV pbuffers";
        EXPECT_EQ(Attr(d, all[at], EGL_MAX_PBUFFER_WIDTH), 0);
        EXPECT_EQ(Attr(d, all[at], EGL_RENDERABLE_TYPE), 0x44);
        EXPECT_EQ(Attr(d, all[at], EGL_BIND_TO_TEXTURE_RGB), 0);
        EXPECT_EQ(Attr(d, all[at], EGL_BUFFER_SIZE), 8);
        EXPECT_EQ(Attr(d, all[at], EGL_YUV_ORDER_EXT), EGL_YUV_ORDER_YUV_EXT);
        EXPECT_EQ(Attr(d, all[at], EGL_YUV_NUMBER_OF_PLANES_EXT), 2);
        EXPECT_EQ(Attr(d, all[at], EGL_YUV_SUBSAMPLE_EXT), EGL_YUV_SUBSAMPLE_4_2_0_EXT);
        EXPECT_EQ(Attr(d, all[at], EGL_YUV_CSC_STANDARD_EXT), csc[w / 2]);
        // The 0x10000 bit selects the range: word 0x10003 is expected as standard 2020 with full
        // range, and 0x3 as the same standard with limited range.
        EXPECT_EQ(Attr(d, all[at], EGL_YUV_DEPTH_RANGE_EXT),
                  (words[w] & 0x10000) != 0 ? EGL_YUV_DEPTH_RANGE_FULL_EXT : EGL_YUV_DEPTH_RANGE_LIMITED_EXT);
        at++;
    }
    ASSERT_GT(at, 12u) << "NV12 is supported linear";

    // The single AB24 configuration, with its own pairs over the defaults.
    ASSERT_LT(at, all.size());
    // The single flag yields one configuration without depth, where XB24 and BG24 got six each.
    EXPECT_EQ(Attr(d, all[at], EGL_ALPHA_SIZE), 8);
    EXPECT_EQ(Attr(d, all[at], EGL_BIND_TO_TEXTURE_RGBA), 0) << "single configurations bind to no texture";
    EXPECT_EQ(Attr(d, all[at], EGL_DEPTH_SIZE), 0);
    EXPECT_EQ(Attr(d, all[at], kWsAttribute), 9);
    EXPECT_EQ(Attr(d, all[at], EGL_CONFIG_CAVEAT), EGL_SLOW_CONFIG);
    at++;

    // Then the groups no record asked for, pbuffers only; the 8-8-8 groups
    // were asked for and do not come again.
    EXPECT_GT(all.size(), at);
    for (; at < all.size(); at++) {
        auto *c = static_cast<eglp_config *>(all[at]);
        EXPECT_EQ(c->native_record, nullptr);
        // No record means no window-system surface, so pbuffers are the one kind these can have.
        EXPECT_EQ(c->surface_type, EGL_PBUFFER_BIT);
        EXPECT_FALSE(c->red_size == 8 && c->alpha_size == 0) << "configuration " << at + 1;
    }

    // Native YUV configurations are left out by the default buffer type, so a client has to ask
    // for EGL_YUV_BUFFER_EXT to reach them.
    const EGLint yuv[] = {EGL_COLOR_BUFFER_TYPE, EGL_YUV_BUFFER_EXT, EGL_RENDERABLE_TYPE, 0x40, EGL_NONE};
    for (EGLConfig c : Choose(d, yuv))
        EXPECT_EQ(static_cast<eglp_config *>(c)->yuv_fourcc, nv12);
}

} // namespace
