// GL strings on contexts of a device over the kgate stand-in: vendor, GPU,
// versions, the extension lists with their per-device cache, glGetStringi,
// and the offered entries of the tables for other GPU identities.

#include <gtest/gtest.h>

// Checks the strings that glGetString and glGetStringi return for contexts made current by
// assigning gles_current_context. Each extension string is built on the first query and then kept
// in the device's slot for that API, so comparing pointers shows whether contexts share it. The
// functions that build and index the lists are also run without a device, using an allocator that
// counts requests and can be told to fail. The version texts and GPU name are filled once per
// process, so the two-thread test of that first use runs in a process of its own.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/src/vexa_base.h"
#include "device/vexa_buildinfo.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_device.h"
#include "gles/api/vexa_gles_strings.h"
#include "tests/gles/vexa_gles_device_fixture.h"

namespace {

// The names an extension string lists, with a check of its spacing: one
// space after each name, none doubled, none leading.
std::vector<std::string> split_names(const char *text)
{
    std::vector<std::string> names;
    std::string s(text);
    // The last name is followed by a space as well, so a non-empty list must end in one. An empty
    // list is valid and yields no names.
    EXPECT_TRUE(s.empty() || s.back() == ' ') << "no space after the last name";
    size_t at = 0;
    while (at < s.size()) {
        size_t space = s.find(' ', at);
        // A leading or doubled space makes the search stop where it began, which would give an
        // empty name.
        EXPECT_NE(space, at) << "an empty name at " << at;
        names.push_back(s.substr(at, space - at));
        // Moves past the space. For "A B " the names start at 0 and 2, then the position becomes
        // 4, the length, and the loop ends without an extra empty name.
        at = space + 1;
    }
    return names;
}

// The names withheld from the OpenGL ES 2.0-3.2 list for the fixed identity.
const char *const kWithheld[] = {"GL_EXT_protected_textures",
                                 "GL_EXT_external_buffer",
                                 "GL_EXT_EGL_image_array",
                                 "GL_OES_texture_float_linear",
                                 "GL_QOR_texture_storage_compression",
                                 "GL_QOR_texture_storage_compression_fixed_rate_16",
                                 "GL_QOR_texture_storage_compression_fixed_rate_24",
                                 "GL_QOR_texture_storage_compression_fixed_rate_32"};

// An allocator for the string builders that records what they ask for. The static function
// receives the object as an untyped pointer, so it can be passed as a plain callback with its
// state beside it. Successful blocks come from malloc, and the caller must release them with free.
struct CountingAlloc {
    // Holds the size of the latest request only, so it describes a build that allocates once.
    size_t asked = 0;
    uint32_t calls = 0;
    bool fail = false;

    static void *alloc(void *self, size_t size)
    {
        auto *a = static_cast<CountingAlloc *>(self);
        // Counted before the outcome is decided, so a refused request is included.
        a->calls++;
        a->asked = size;
        return a->fail ? nullptr : malloc(size);
    }
};

// Both readers leave the given context current when they return, so each read in these tests names
// its context instead of relying on the one used before. The casts are needed because GL returns
// unsigned characters.
class GlesStringsTest : public GlesDeviceTest {
  protected:
    // Makes `ctx` current and reads a string through the entry.
    static const char *get(gles_context *ctx, GLenum name)
    {
        gles_current_context = ctx;
        return reinterpret_cast<const char *>(glGetString(name));
    }

    static const char *geti(gles_context *ctx, GLenum name, GLuint index)
    {
        gles_current_context = ctx;
        return reinterpret_cast<const char *>(glGetStringi(name, index));
    }
};

TEST_F(GlesStringsTest, VendorRendererVersionsOfBothGenerations)
{
    // The argument is the requested client version: 3 gives a context that reports OpenGL ES 3.2,
    // and 1 gives one that reports ES-CM 1.1.
    gles_context *es2 = create(3);
    gles_context *es1 = create(1);
    ASSERT_TRUE(es1 != nullptr && es2 != nullptr);
    const std::string version = buildinfo_get_version_string();

    for (gles_context *ctx : {es1, es2}) {
        SCOPED_TRACE(ctx->api_kind);
        EXPECT_STREQ(get(ctx, GL_VENDOR), "Qor");
        EXPECT_STREQ(get(ctx, GL_RENDERER), base_get_gpu_name(device_));
        expect_error(ctx, GLES_ERROR_NONE, 0);
    }
    EXPECT_EQ(std::string(get(es2, GL_VERSION)), "OpenGL ES 3.2 " + version);
    EXPECT_EQ(std::string(get(es1, GL_VERSION)), "OpenGL ES-CM 1.1 " + version);
    EXPECT_STREQ(get(es2, GL_SHADING_LANGUAGE_VERSION), "OpenGL ES GLSL ES 3.20");
    expect_error(es2, GLES_ERROR_NONE, 0);
    // The buffers are filled once: the same text at the same place.
    EXPECT_EQ(get(es2, GL_VERSION), get(es2, GL_VERSION));

    // OpenGL ES 1.1 has no shading language; unknown names fail on both.
    EXPECT_EQ(get(es1, GL_SHADING_LANGUAGE_VERSION), nullptr);
    expect_error(es1, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_NAME);
    for (gles_context *ctx : {es1, es2}) {
        // GL_NUM_EXTENSIONS is an integer query in GL, not a string name, so it must fail here on
        // the newer context too.
        EXPECT_EQ(get(ctx, GL_NUM_EXTENSIONS), nullptr);
        expect_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_NAME);
    }
    // The common strings answer nothing else, and report nothing.
    EXPECT_EQ(gles_get_common_string(es2, GL_VERSION), nullptr);
    expect_error(es2, GLES_ERROR_NONE, 0);
}

TEST_F(GlesStringsTest, ExtensionListsOfBothGenerations)
{
    gles_context *es2 = create(3);
    gles_context *es1 = create(1);
    ASSERT_TRUE(es1 != nullptr && es2 != nullptr);

    const char *text2 = get(es2, GL_EXTENSIONS);
    ASSERT_NE(text2, nullptr);
    std::vector<std::string> names2 = split_names(text2);
    ASSERT_EQ(names2.size(), 96u);
    EXPECT_EQ(gles_get_num_extensions(), 96u);
    // The string and the indexed names agree, in order.
    for (uint32_t i = 0; i < names2.size(); i++)
        EXPECT_EQ(names2[i], geti(es2, GL_EXTENSIONS, i)) << i;
    std::set<std::string> offered(names2.begin(), names2.end());
    // The set drops repeated names, so a duplicate would make it smaller than the 96 names in the
    // list.
    EXPECT_EQ(offered.size(), 96u) << "a name listed twice";
    for (const char *name : kWithheld)
        EXPECT_EQ(offered.count(name), 0u) << name;
    EXPECT_EQ(offered.count("GL_EXT_texture_filter_anisotropic"), 1u);
    EXPECT_EQ(offered.count("GL_EXT_buffer_storage"), 1u);

    std::vector<std::string> names1 = split_names(get(es1, GL_EXTENSIONS));
    ASSERT_EQ(names1.size(), 52u);
    EXPECT_EQ(names1.front(), "GL_OES_byte_coordinates");
    // The first, a middle and the last position are fixed, so a reordered list fails even when its
    // count is still 52.
    EXPECT_EQ(names1[35], "GL_QOR_rgba8");
    EXPECT_EQ(names1.back(), "GL_EXT_texture_filter_anisotropic");
    expect_error(es1, GLES_ERROR_NONE, 0);
    expect_error(es2, GLES_ERROR_NONE, 0);
}

TEST_F(GlesStringsTest, StringiNamesTheOfferedEntriesOnly)
{
    gles_context *ctx = create(3);
    ASSERT_NE(ctx, nullptr);
    EXPECT_STREQ(geti(ctx, GL_EXTENSIONS, 0), "GL_QOR_rgba8");
    // Indices count offered entries only. Names withheld for this GPU take up no number, so 93 has
    // to give the next offered name after 92 and not whatever follows in the underlying table.
    EXPECT_STREQ(geti(ctx, GL_EXTENSIONS, 92), "GL_OES_draw_elements_base_vertex");
    // Past the three withheld entries between them.
    EXPECT_STREQ(geti(ctx, GL_EXTENSIONS, 93), "GL_EXT_buffer_storage");
    EXPECT_STREQ(geti(ctx, GL_EXTENSIONS, 95), "GL_QOR_texture_unnormalized_coordinates");
    expect_error(ctx, GLES_ERROR_NONE, 0);
    // 96 and indices that are negative as signed numbers.
    for (GLuint index : {96u, 103u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        // 96 is one past the last offered name. 103 would be the last index if the eight withheld
        // names counted too, since 96 + 8 = 104, so it catches a bound taken from the full table.
        EXPECT_EQ(geti(ctx, GL_EXTENSIONS, index), nullptr);
        expect_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX);
    }
    for (GLenum name : {GLenum(GL_VENDOR), GLenum(GL_VERSION), GLenum(0)}) {
        // Only GL_EXTENSIONS is indexed, so names that glGetString accepts are refused here, even
        // with index 0.
        EXPECT_EQ(geti(ctx, name, 0), nullptr);
        expect_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_NAME);
    }
}

TEST_F(GlesStringsTest, ContextsOfADeviceShareItsStrings)
{
    // Client versions 3 and 2 use the same API slot, so a and b must return the same pointer. The
    // version 1 contexts share a second string, held in the device's other slot.
    gles_context *a = create(3);
    gles_context *b = create(2);
    gles_context *c = create(1);
    gles_context *d = create(1);
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr && d != nullptr);
    const char *text = get(a, GL_EXTENSIONS);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(get(b, GL_EXTENSIONS), text);
    EXPECT_EQ(gles_device_get_state(device_)->extensions[GLES_API_GLES2], text);
    const char *text1 = get(c, GL_EXTENSIONS);
    ASSERT_NE(text1, nullptr);
    EXPECT_NE(text1, text);
    EXPECT_EQ(get(d, GL_EXTENSIONS), text1);
    EXPECT_EQ(gles_device_get_state(device_)->extensions[GLES_API_GLES1], text1);
}

TEST_F(GlesStringsTest, FailedBuildIsReportedAndRetried)
{
    gles_context *ctx = create(3);
    ASSERT_NE(ctx, nullptr);
    CountingAlloc failing;
    failing.fail = true;
    // Passing the allocator in makes the build fail on demand. The failure must leave the device's
    // slot null, since a stored result would be taken for a finished string and prevent a retry.
    EXPECT_EQ(glesp_get_extensions_string_with(ctx, GLES_API_GLES2, CountingAlloc::alloc, &failing), nullptr);
    EXPECT_EQ(failing.calls, 1u);
    expect_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    EXPECT_EQ(gles_device_get_state(device_)->extensions[GLES_API_GLES2], nullptr);

    // The next query builds it from the device's heap and keeps it.
    const char *text = get(ctx, GL_EXTENSIONS);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(split_names(text).size(), 96u);
    expect_error(ctx, GLES_ERROR_NONE, 0);
    // A cached string is never rebuilt.
    CountingAlloc unused;
    // The cached pointer has to be returned before the allocator is consulted, so the count stays
    // at 0.
    EXPECT_EQ(glesp_get_extensions_string_with(ctx, GLES_API_GLES2, CountingAlloc::alloc, &unused), text);
    EXPECT_EQ(unused.calls, 0u);
}

// The offered entries for other identities and levels: the product's bit
// withholds entries whose mask has it, two identities keep the anisotropic
// entry whatever its mask says, and the level opens the level-1 entries.
TEST(GlesExtensionTables, OfferedEntriesByIdentityAndLevel)
{
    const char *const aniso = "GL_EXT_texture_filter_anisotropic";
    const char *const decode = "GL_EXT_texture_compression_astc_decode_mode";
    const char *const float_linear = "GL_OES_texture_float_linear";
    const char *const compression = "GL_QOR_texture_storage_compression";
    const char *const protected_textures = "GL_EXT_protected_textures";
    // count2 is the expected length of the OpenGL ES 2.0-3.2 list and count1 that of the 1.1 list.
    // The two name lists are checked against the first of these only.
    struct Case {
        uint32_t identity;
        uint8_t level;
        uint32_t count2;
        uint32_t count1;
        std::vector<const char *> offered;
        std::vector<const char *> withheld;
    };
    // For 0x120000, going from level 0 to 1 adds three names, 96 to 99, and leaves the 1.1 list at
    // 52. For 0x140000, level 255 also adds three, 101 to 104, so higher levels open the same
    // number. 0xD0101 and 0xE0003 keep the anisotropic entry, while 0xD0000 and 0xE0004 lose it
    // and have one name fewer in both lists.
    const Case cases[] = {
        {0x120000, 0, 96, 52, {aniso, decode}, {float_linear, compression, protected_textures}},
        {0x120005, 0, 96, 52, {aniso, decode}, {float_linear, compression}},
        {0x120000, 1, 99, 52, {aniso, protected_textures}, {float_linear, compression}},
        {0xD0101, 0, 96, 52, {aniso, decode}, {float_linear, compression}},
        {0xD0000, 0, 95, 51, {decode}, {aniso, float_linear, compression}},
        {0xE0003, 0, 94, 50, {aniso}, {decode, float_linear, compression}},
        {0xE0004, 0, 93, 49, {}, {aniso, decode, float_linear, compression}},
        {0xC0000, 0, 93, 49, {}, {aniso, decode, float_linear}},
        {0x140000, 0, 101, 52, {aniso, decode, float_linear, compression}, {protected_textures}},
        {0x140000, 255, 104, 52, {protected_textures, "GL_EXT_EGL_image_array"}, {}},
        {0x130000, 0, 95, 51, {decode}, {aniso, float_linear, compression}},
        {0x110000, 0, 97, 52, {aniso, float_linear}, {compression}},
        {0x170000, 0, 97, 52, {aniso, float_linear}, {compression}},
        {0x180000, 0, 97, 52, {aniso, float_linear}, {compression}},
        {0x1E0000, 0, 97, 52, {aniso, float_linear}, {compression}},
        {0x190000, 0, 101, 52, {aniso, float_linear, compression}, {}},
        {0x1D0000, 0, 101, 52, {aniso, float_linear, compression}, {}},
    };
    for (const Case &c : cases) {
        // The level is cast because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << std::hex << c.identity << " level " << int(c.level));
        CountingAlloc a;
        char *text = gles2_build_extensions_string(CountingAlloc::alloc, &a, c.identity, c.level);
        ASSERT_NE(text, nullptr);
        // The size requested must be the text plus its terminating zero. The entries counted for
        // the size and those copied must therefore pass the same filter, or the block would be too
        // small or have space left over.
        EXPECT_EQ(a.asked, strlen(text) + 1) << "the block fits the string exactly";
        std::vector<std::string> names = split_names(text);
        // The names are copies, so the block can be freed before they are compared.
        free(text);
        EXPECT_EQ(gles_count_extensions(c.identity, c.level), c.count2);
        ASSERT_EQ(names.size(), c.count2);
        for (uint32_t i = 0; i < c.count2; i++)
            EXPECT_EQ(names[i], gles_extension_by_index(c.identity, c.level, i)) << i;
        // The count is one past the last valid index and must give null. This is the result that
        // marks the end of the list.
        EXPECT_EQ(gles_extension_by_index(c.identity, c.level, c.count2), nullptr);
        std::set<std::string> set(names.begin(), names.end());
        for (const char *name : c.offered)
            EXPECT_EQ(set.count(name), 1u) << name;
        for (const char *name : c.withheld)
            EXPECT_EQ(set.count(name), 0u) << name;

        CountingAlloc a1;
        char *text1 = gles1_build_extensions_string(CountingAlloc::alloc, &a1, c.identity, c.level);
        ASSERT_NE(text1, nullptr);
        EXPECT_EQ(a1.asked, strlen(text1) + 1);
        EXPECT_EQ(split_names(text1).size(), c.count1);
        free(text1);
    }
    CountingAlloc failing;
    failing.fail = true;
    // With no context involved, a failed allocation shows only as a null result.
    EXPECT_EQ(gles1_build_extensions_string(CountingAlloc::alloc, &failing, 0x120000, 0), nullptr);
    EXPECT_EQ(gles2_build_extensions_string(CountingAlloc::alloc, &failing, 0x120000, 0), nullptr);
}

// The version texts and the GPU name are process-wide and filled on first
// use: two threads asking first at once must both see the one text. Exits
// with 0 when they did.
void ask_first_from_two_threads(cctx_device_context *device)
{
    // Both contexts are created here, before the threads start, so the race under test is confined
    // to the string queries.
    gles_context *ctx[2] = {gles_context_create(device, nullptr, 3, 0, 0, 0, 0, 0, 0),
                            gles_context_create(device, nullptr, 1, 0, 0, 0, 0, 0, 0)};
    // Code 2 separates a failed setup from a wrong result, which exits with 1.
    if (ctx[0] == nullptr || ctx[1] == nullptr)
        std::exit(2);
    // Indexed by thread, then by query. Each thread writes only its own row, and the rows are read
    // after both joins, so the array needs no lock.
    const char *seen[2][3] = {};
    auto ask = [&ctx, &seen](int t) {
        // Set inside the thread because the two run at the same time with different contexts. It
        // is cleared again before the thread ends, ahead of the contexts being destroyed.
        gles_current_context = ctx[t];
        const GLenum names[3] = {GL_RENDERER, GL_VERSION, GL_EXTENSIONS};
        for (int i = 0; i < 3; i++)
            seen[t][i] = reinterpret_cast<const char *>(glGetString(names[i]));
        gles_current_context = nullptr;
    };
    std::thread first(ask, 0);
    std::thread second(ask, 1);
    first.join();
    second.join();
    const std::string version = buildinfo_get_version_string();
    // The GPU name must be the same pointer in both threads, as there is one buffer for the
    // process. The version texts differ between the APIs, so each is compared with its own
    // expected content. The extension strings need only exist.
    bool ok = seen[0][0] != nullptr && seen[0][0] == seen[1][0] && seen[0][1] != nullptr && seen[1][1] != nullptr &&
              std::string(seen[0][1]) == "OpenGL ES 3.2 " + version &&
              std::string(seen[1][1]) == "OpenGL ES-CM 1.1 " + version && seen[0][2] != nullptr &&
              seen[1][2] != nullptr;
    // The contexts were created on the device, so they are destroyed before it is released.
    for (gles_context *c : ctx)
        gles_context_destroy(c);
    cctx_release(device);
    std::exit(ok ? 0 : 1);
}

// Run in a fresh process, where nothing has filled the texts yet.
TEST_F(GlesStringsTest, FirstQueriesFromTwoThreads)
{
    // In this style the child runs the test binary afresh instead of continuing from a plain fork,
    // which would inherit any texts that earlier tests had already filled.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cctx_device_context *device = device_;
    EXPECT_EXIT(ask_first_from_two_threads(device), ::testing::ExitedWithCode(0), "");
}

} // namespace
