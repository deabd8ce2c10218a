// The generated sources of the colour clears and loads, the single-aspect
// copies, the depth and stencil loads and per-sample copies, and the
// resolves: each request's
// text against its golden file, the front end's verdict on every kind, and
// the getters' programs compiled from those texts.

#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/blit/glsl/vexa_blit_glsl_gen.h"
#include "tests/gfx/blit/blit_fixture.h"
#include "tests/gfx/blit/blit_glsl_frontend.h"

namespace {

using namespace blit_test;

// An enabled target of a request: index and the record's fields.
struct On {
    uint32_t index;
    // This order differs from the record's, which starts with the tile format and has the enabled
    // flag in the middle. Records puts the fields in their places.
    uint8_t int_class, mode, tile_format, tile_format_valid, apply_pq;
};

// Eight records with `on` enabled; the others zero.
struct Records {
    // The index is not checked, so it has to be below GFX_GLSL_TARGETS. If two entries name the
    // same target, the later one replaces the earlier.
    explicit Records(const std::vector<On> &on)
    {
        memset(t, 0, sizeof t);
        // The literal 1 is the enabled flag: being listed is what enables a target, and those not
        // listed stay zero from the memset.
        for (const On &o : on)
            t[o.index] = {o.tile_format, o.int_class, o.mode, 1, o.tile_format_valid, o.apply_pq};
    }
    gfx_glsl_target_desc t[GFX_GLSL_TARGETS];
};

// Reads in binary mode so that line ends reach the comparison unchanged. A file that cannot be
// opened gives a marker with its name, since an empty result would match a generator that wrote
// nothing.
std::string Golden(const std::string &name)
{
    std::ifstream in(std::string(BLIT_GOLDEN_DIR) + "/" + name + ".glsl", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return in ? text.str() : "<no golden file " + name + ">";
}

// The requests whose texts the golden files hold. No enabled target means
// no records at all (the requests by kind).
struct Request {
    // The file's name without directory or extension. Requests that are not compared with a file
    // leave it empty.
    const char *golden;
    uint8_t kind;
    uint32_t pattern;
    // An empty list means a null pointer is passed, not eight disabled records.
    std::vector<On> on;
};

// Requests that share a golden name have to write the same text, as kinds 5 and 7 do, or kind 9
// with a target and kind 16 without records. In the depth and stencil loads, mode bit 1 concerns
// depth and bit 2 stencil: kind 8 writes its plain text for modes 0 and 2 and the discard for 1,
// kind 12 writes the discard for 2, and kind 10 needs 3 for it.
const Request kRequests[] = {
    {"clear_none", 0, 0, {}},
    {"clear_targets_0_2", 0, 0, {{0, 0, 0, 0, 0, 0}, {2, 2, 0, 0, 0, 0}}},
    {"clear_target_7_signed", 0, 0, {{7, 1, 0, 0, 0, 0}}},
    {"yuv_clear_first_of_two", 34, 0, {{1, 2, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}}},
    {"colour_load_one", 5, 0, {{0, 0, 0, 0, 0, 0}}},
    {"colour_load_one", 7, 0, {{0, 0, 0, 0, 0, 0}}},
    {"colour_load_clear_target_1", 5, 0, {{0, 2, 0, 0, 0, 0}, {1, 0, 3, 0, 0, 0}, {3, 1, 0, 0, 0, 0}}},
    {"colour_load_clear_target_1", 7, 0, {{0, 2, 0, 0, 0, 0}, {1, 0, 3, 0, 0, 0}, {3, 1, 0, 0, 0, 0}}},
    {"ms_colour_load_clear", 6, 2, {{0, 1, 3, 0, 0, 0}, {2, 0, 1, 0, 0, 0}}},
    {"ms_colour_load_unsigned", 6, 3, {{0, 2, 0, 0, 0, 0}}},
    {"depth_load", 8, 0, {{0, 0, 0, 0, 0, 0}}},
    {"depth_load", 8, 0, {{0, 0, 2, 0, 0, 0}}},
    {"depth_load_discard", 8, 0, {{0, 0, 1, 0, 0, 0}}},
    {"ms_depth_load", 9, 2, {{0, 0, 0, 0, 0, 0}}},
    {"ms_depth_load", 16, 2, {}},
    {"ms_depth_load_discard", 9, 3, {{0, 0, 1, 0, 0, 0}}},
    {"stencil_load", 12, 0, {{0, 0, 0, 0, 0, 0}}},
    {"stencil_load", 12, 0, {{0, 0, 1, 0, 0, 0}}},
    {"stencil_load_discard", 12, 0, {{0, 0, 2, 0, 0, 0}}},
    {"ms_stencil_load", 13, 2, {{0, 0, 0, 0, 0, 0}}},
    {"ms_stencil_load", 17, 3, {}},
    {"ms_stencil_load_discard", 13, 2, {{0, 0, 2, 0, 0, 0}}},
    {"depth_stencil_load", 10, 0, {{0, 0, 0, 0, 0, 0}}},
    {"depth_stencil_load_clear_depth", 10, 0, {{0, 0, 1, 0, 0, 0}}},
    {"depth_stencil_load_clear_stencil", 10, 0, {{0, 0, 2, 0, 0, 0}}},
    {"depth_stencil_load_discard", 10, 0, {{0, 0, 3, 0, 0, 0}}},
    {"depth_stencil_load_block_only", 10, 0, {{0, 0, 4, 0, 0, 0}}},
    {"ms_depth_stencil_load", 11, 2, {{0, 0, 0, 0, 0, 0}}},
    {"ms_depth_stencil_load", 18, 2, {}},
    {"ms_depth_stencil_load_clear_depth", 11, 2, {{0, 0, 1, 0, 0, 0}}},
    {"ms_depth_stencil_load_discard", 11, 3, {{0, 0, 3, 0, 0, 0}}},
    {"packed_depth_stencil_load", 14, 0, {{0, 0, 0, 0, 0, 0}}},
    {"packed_depth_stencil_load_clear_stencil", 14, 0, {{0, 0, 2, 0, 0, 0}}},
    {"packed_depth_stencil_load_discard", 14, 0, {{0, 0, 3, 0, 0, 0}}},
    {"ms_packed_depth_stencil_load", 15, 2, {{0, 0, 0, 0, 0, 0}}},
    {"ms_packed_depth_stencil_load", 19, 2, {}},
    {"ms_packed_depth_stencil_load_clear_depth", 15, 2, {{0, 0, 1, 0, 0, 0}}},
    {"ms_packed_depth_stencil_load_block_only", 15, 3, {{0, 0, 5, 0, 0, 0}}},
    {"tile_resolve_4x", 30, 2, {{0, 0, 0, 0, 1, 0}}},
    {"tile_resolve_mixed_8x", 30, 3, {{0, 0, 0, 1, 1, 0}, {2, 0, 0, 2, 1, 0}, {5, 0, 0, 3, 1, 0}}},
    {"tile_resolve_16x", 30, 4, {{0, 0, 0, 2, 1, 0}}},
    {"tile_resolve_single", 30, 0, {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0}}},
    {"tile_resolve_single", 31, 0, {{0, 0, 0, 0, 1, 1}, {1, 0, 0, 1, 1, 0}}},
    {"tile_resolve_single", 32, 0, {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 1}}},
    {"tile_resolve_single", 33, 0, {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0}}},
    {"tile_resolve_10bit", 30, 0, {{0, 0, 0, 4, 1, 1}, {1, 0, 0, 4, 1, 0}}},
    {"tile_resolve_pq_linear", 31, 0, {{0, 0, 0, 4, 1, 1}, {2, 0, 0, 4, 1, 0}}},
    {"tile_resolve_pq_srgb", 32, 0, {{1, 0, 0, 4, 1, 1}}},
    {"tile_resolve_pq_gamma22", 33, 0, {{0, 0, 0, 4, 1, 1}, {1, 0, 0, 4, 1, 1}}},
    {"tile_resolve_10bit_no_pq", 33, 0, {{3, 0, 0, 4, 1, 0}}},
    {"sample_resolve_8x", 35, 3, {{0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {3, 2, 0, 0, 0, 0}}},
    {"sample_resolve_4x", 35, 2, {{0, 0, 0, 0, 0, 0}}},
    {"sample_resolve_single", 35, 0, {{0, 0, 0, 0, 0, 0}}},
    {"depth_copy", 1, 0, {}},
    {"stencil_copy", 4, 0, {}},
    {"float_copy", 20, 0, {}},
    {"float_image_copy", 21, 0, {}},
    {"convert_copy", 22, 0, {}},
    {"uint_copy", 23, 0, {}},
    {"uint_image_copy", 24, 0, {}},
    {"sint_copy", 25, 0, {}},
    {"sint_image_copy", 26, 0, {}},
    {"depth_image_copy", 27, 0, {}},
    {"stencil_int32_image_copy", 28, 0, {}},
    {"stencil_int8_image_copy", 29, 0, {}},
};

// The records live on this function's stack, so they are valid just for the call to Generate. A
// caller that wants to know whether the text was cut passes a length.
std::string Generated(const Request &r, uint64_t *length = nullptr)
{
    Records records(r.on);
    return Generate(r.kind, r.on.empty() ? nullptr : records.t, r.pattern, length);
}

// The kinds of these families.
const std::set<int> kKinds = {0,  1,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                              19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};

TEST(BlitGlslSourcesTest, EachRequestWritesItsGoldenText)
{
    std::set<int> kinds;
    for (const Request &r : kRequests) {
        SCOPED_TRACE(std::string(r.golden) + " kind " + std::to_string(r.kind));
        uint64_t length = 0;
        const std::string text = Generated(r, &length);
        EXPECT_EQ(text, Golden(r.golden));
        // The length counts bytes that did not fit as well, so it equals the size of the text just
        // when nothing was lost.
        EXPECT_EQ(length, text.size()) << "nothing cut";
        kinds.insert(r.kind);
    }
    // The sets are compared both ways: a family kind without a golden request fails, and so does a
    // request whose kind is not in the list.
    EXPECT_EQ(kinds, kKinds) << "every kind has a golden text";
}

// Requests beyond the golden ones: every mode, class, tile format and
// sample count each kind distinguishes, and target sets with gaps.
std::vector<Request> Sweep()
{
    std::vector<Request> all(std::begin(kRequests), std::end(kRequests));
    // Going by the golden names, a pattern is the base-two logarithm of the sample count: 2 is 4x,
    // 3 is 8x and 4 is 16x.
    const uint32_t patterns[] = {0, 2, 3, 4};
    // Twelve kinds, six modes and four patterns make 288 requests. Modes 4 and 5 go past the two
    // aspect bits, as in the block_only golden texts.
    for (uint8_t kind = 8; kind <= 19; kind++)
        for (uint8_t mode = 0; mode <= 5; mode++)
            for (uint32_t pattern : patterns)
                all.push_back({"", kind, pattern, {{0, 0, mode, 0, 0, 0}}});
    // Targets 1, 4 and 7 leave gaps at the start and in between. Target 4 takes the class after c,
    // wrapping from 2 to 0, so that classes are mixed within one source: for c = 2 the three are
    // 2, 0 and 2.
    for (uint8_t kind : {0, 5, 6, 7, 34, 35})
        for (uint8_t c = 0; c <= 2; c++)
            for (uint8_t mode : {0, 3})
                for (uint32_t pattern : patterns)
                    all.push_back(
                        {"",
                         kind,
                         pattern,
                         {{1, c, mode, 0, 0, 0}, {4, uint8_t((c + 1) % 3), 0, 0, 0, 0}, {7, 2, mode, 0, 0, 0}}});
    // The PQ flag is set on targets 0 and 7 but not on 3, so a source with tile format 4 has
    // outputs with the transfer and one without.
    for (uint8_t kind = 30; kind <= 33; kind++)
        for (uint8_t tile = 0; tile <= 4; tile++)
            for (uint32_t pattern : patterns)
                all.push_back(
                    {"", kind, pattern, {{0, 0, 0, tile, 1, 1}, {3, 0, 0, tile, 1, 0}, {7, 0, 0, tile, 1, 1}}});
    return all;
}

TEST(BlitGlslSourcesTest, TheFrontEndAcceptsEverySourceAsAFragmentShader)
{
    // The check can fail: an empty source and one slip of a name are
    // refused.
    EXPECT_NE(FrontEndVerdict(""), "");
    std::string slip = Golden("clear_targets_0_2");
    // Both strings are 15 characters long. Target 1 is not enabled in this text, so clear_color_1
    // has no declaration. If the golden text lost the searched words, find would return npos and
    // replace would throw, so the check cannot pass on an unchanged text.
    slip.replace(slip.find("= clear_color_2"), 15, "= clear_color_1");
    EXPECT_NE(FrontEndVerdict(slip), "");

    for (const Request &r : Sweep()) {
        const std::string text = Generated(r);
        ASSERT_FALSE(text.empty()) << int(r.kind);
        // An empty verdict means the source was accepted; otherwise it holds the reason, and the
        // message adds the source itself.
        EXPECT_EQ(FrontEndVerdict(text), "") << "kind " << int(r.kind) << " pattern " << r.pattern << "\n" << text;
    }
}

TEST(BlitGlslSourcesTest, TheLargestRequestsOfTheGettersFitTheBuffer)
{
    // Eight targets where a getter can ask for eight, at the most samples;
    // the sample-average resolve has one target.
    auto eight = [](uint8_t int_class, uint8_t mode, uint8_t tile, uint8_t valid, uint8_t pq) {
        std::vector<On> on;
        // Fills targets 0 to 7 with the same fields. The parameters come in the order of On
        // without its index.
        for (uint32_t i = 0; i < GFX_GLSL_TARGETS; i++)
            on.push_back({i, int_class, mode, tile, valid, pq});
        return on;
    };
    // The classes, modes and formats here are those that ask for the most text: cleared targets,
    // sampled loads and the PQ transfer. Kind 31 has pattern 0 because its key keeps no pattern.
    const Request largest[] = {
        {"", 0, 0, eight(2, 0, 0, 0, 0)},  {"", 6, 4, eight(2, 3, 0, 0, 0)},  {"", 5, 4, eight(2, 3, 0, 0, 0)},
        {"", 30, 4, eight(0, 0, 2, 1, 0)}, {"", 31, 0, eight(0, 0, 4, 1, 1)}, {"", 35, 4, {{0, 2, 0, 0, 0, 0}}},
        {"", 11, 4, {{0, 0, 1, 0, 0, 0}}},
    };
    for (const Request &r : largest) {
        uint64_t length = 0;
        const std::string text = Generated(r, &length);
        // The comparison is strict because the terminator needs a byte too: a length equal to the
        // buffer's size already means a cut text.
        EXPECT_LT(length, uint64_t(GFX_GLSL_SOURCE_SIZE)) << "kind " << int(r.kind);
        EXPECT_EQ(length, text.size());
        EXPECT_EQ(FrontEndVerdict(text), "") << "kind " << int(r.kind);
    }
}

TEST(BlitGlslSourcesTest, UniformBlocksHaveTheLayoutTheirFillersWrite)
{
    const struct {
        const char *what;
        Request request;
        // Byte offsets by member name. Members that are not listed are not checked.
        std::map<std::string, int64_t> offsets;
    } cases[] = {
        {"the clear packs its enabled targets",
         {"", 0, 0, {{0, 0, 0, 0, 0, 0}, {2, 2, 0, 0, 0, 0}}},
         {{"clear_color_0", 0}, {"clear_color_2", 16}}},
        {"the colour load's block has one layout",
         {"", 6, 2, {{5, 1, 3, 0, 0, 0}}},
         {{"clear_color0", 0},
          {"clear_color5", 80},
          {"clear_color7", 112},
          {"render_area_min_x", 128},
          {"render_area_min_y", 132},
          {"render_area_max_x", 136},
          {"render_area_max_y", 140}}},
        {"the depth and stencil loads",
         {"", 15, 2, {{0, 0, 1, 0, 0, 0}}},
         {{"render_area_min_x", 0},
          {"render_area_min_y", 4},
          {"render_area_max_x", 8},
          {"render_area_max_y", 12},
          {"clear_depth", 16},
          {"clear_stencil", 20}}},
        {"the PQ table's size", {"", 31, 0, {{0, 0, 0, 4, 1, 1}}}, {{"lut_size_m1", 0}}},
        {"the converting copy's two words", {"", 22, 0, {}}, {{"store_descriptor", 0}, {"load_descriptor", 4}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, int64_t> offsets;
        // This call also fills the map. It has to succeed first, since the offsets of a refused
        // source would mean nothing.
        ASSERT_EQ(FrontEndVerdict(Generated(c.request), &offsets), "");
        for (const auto &want : c.offsets) {
            // The name is looked for before it is read, because the map's index operator inserts a
            // zero for a missing name, and that would pass for a member expected at offset 0.
            ASSERT_EQ(offsets.count(want.first), 1u) << want.first;
            EXPECT_EQ(offsets[want.first], want.second) << want.first;
        }
    }
}

TEST(BlitGlslSourcesTest, RecordsTheKeyLeavesOutChangeNoText)
{
    // Pairs of requests with one text: a field the key drops or a record
    // the program does not read.
    const struct {
        const char *what;
        // The two requests differ in something the text must not depend on. In the pair about an
        // unset tile format, b holds format 4 with its valid flag at 0, and an integer class of 2
        // besides, and still has to match format 0.
        Request a, b;
    } same[] = {
        {"a disabled target 0 asks for no test", {"", 8, 0, {}}, {"", 8, 0, {{1, 0, 1, 0, 0, 0}}}},
        {"kind 30 ignores the PQ flag", {"", 30, 0, {{0, 0, 0, 4, 1, 0}}}, {"", 30, 0, {{0, 0, 0, 4, 1, 1}}}},
        {"a tile format that was not set reads as 0",
         {"", 30, 2, {{0, 0, 0, 0, 1, 0}}},
         {"", 30, 2, {{0, 2, 0, 4, 0, 0}}}},
        {"a tile format past the table reads as 0",
         {"", 30, 2, {{0, 0, 0, 0, 1, 0}}},
         {"", 30, 2, {{0, 0, 0, 7, 1, 0}}}},
        {"an integer class past the names reads as float",
         {"", 35, 2, {{0, 0, 0, 0, 0, 0}}},
         {"", 35, 2, {{0, 3, 0, 0, 0, 0}}}},
        {"the pattern of a single-sampled colour load",
         {"", 5, 0, {{0, 1, 3, 0, 0, 0}}},
         {"", 5, 3, {{0, 1, 3, 0, 0, 0}}}},
    };
    for (const auto &c : same) {
        SCOPED_TRACE(c.what);
        // If such a pair had different texts, two requests with one key would share whichever
        // program was cached first, and the other would run the wrong shader.
        EXPECT_EQ(Generated(c.a), Generated(c.b));
    }

    // Records of disabled targets are records without targets, whatever
    // their fields hold.
    gfx_glsl_target_desc off[GFX_GLSL_TARGETS];
    memset(off, 0, sizeof off);
    // The fourth field, enabled, is the one left at zero; a generator that looked at another field
    // without testing it would write a different text.
    off[0] = {4, 2, 3, 0, 1, 1};
    for (uint8_t kind : {0, 5, 8, 30, 35})
        EXPECT_EQ(Generate(kind, off, 2), Generate(kind, nullptr, 2)) << int(kind);
    EXPECT_EQ(Generate(0, off, 0), Golden("clear_none"));

    // Records for target 0 alone are read in the depth and stencil loads:
    // the mode of target 1 tests nothing.
    EXPECT_EQ(Generated({"", 10, 0, {{0, 0, 0, 0, 0, 0}, {1, 0, 3, 0, 0, 0}}}), Golden("depth_stencil_load"));
    // Nothing to write: a YUV clear without a target, and the depth and
    // stencil load's generator asked for a kind it does not serve.
    EXPECT_EQ(Generated({"", 34, 0, {}}), "");
    // The generators are called directly from here on, without the Generate helper, so the buffer
    // has to be emptied by hand before the first append.
    gfx_glsl_source_buffer buffer;
    buffer.length = 0;
    buffer.text[0] = '\0';
    // Target 0 is enabled, so when nothing is written the reason is the kind and not a missing
    // target.
    Records one({{0, 0, 1, 0, 0, 0}});
    for (uint8_t kind : {8, 9, 12, 16, 19})
        gfx_glsl_gen_depth_stencil_load(kind, one.t, 0, &buffer);
    // The generator appends to one buffer for the five kinds, so a single check after the loop
    // finds output from any of them.
    EXPECT_EQ(buffer.length, 0u);
    // Nor do the copies' generators for a kind of another family.
    for (uint8_t kind : {0, 1, 4, 19, 27, 30})
        gfx_glsl_gen_colour_copy(kind, nullptr, 0, &buffer);
    for (uint8_t kind : {0, 2, 3, 5, 20, 27})
        gfx_glsl_gen_depth_stencil_copy(kind, nullptr, 0, &buffer);
    for (uint8_t kind : {0, 1, 4, 20, 26, 30})
        gfx_glsl_gen_image_depth_stencil_copy(kind, nullptr, 0, &buffer);
    // The buffer is still the one from above: one byte from any of the three copy generators would
    // show here.
    EXPECT_EQ(buffer.length, 0u);
    // The copies read no records: a request with them writes the same text.
    for (uint8_t kind : {1, 4, 20, 22, 26, 29})
        EXPECT_EQ(Generate(kind, one.t, 3), Generate(kind, nullptr, 0)) << int(kind);
}

class BlitGlslSourceProgramTest : public BlitTest {};

// The getters run while the table below is built, in the order of its rows. The compiler hook
// therefore has to exist before the table, and its sources are read after it.
TEST_F(BlitGlslSourceProgramTest, GettersCompileTheTextsOfTheirKinds)
{
    Compiler compiler(fragment);
    constexpr uint16_t kFloat = 40, kUnsigned = 23, kD24S8 = 155, kDepth32 = 151, k10Bit = 266, kStencil8 = 153;
    // The mask 0x05 picks targets 0 and 2, so the unsigned format at index 2 gives the class of
    // the golden request, and the formats outside the mask have no effect.
    const uint16_t clear[8] = {kFloat, kFloat, kUnsigned, kFloat, kFloat, kFloat, kFloat, kFloat};
    // With target mask 0x05 and PQ mask 0x03, target 0 gets the transfer, target 2 does not, and
    // the PQ bit of target 1 falls away because that target is not in use. That is the request
    // behind tile_resolve_pq_linear.
    const uint16_t tiles[8] = {k10Bit, k10Bit, k10Bit, kFloat, kFloat, kFloat, kFloat, kFloat};
    const uint16_t floats[8] = {kFloat, 110, kFloat, kFloat, kFloat, kFloat, kFloat, kFloat};
    const struct {
        const char *golden;
        // The argument after the pattern in the depth and stencil getters picks the single-sampled
        // kinds: the depth load with pattern 2 and a 1 there compiles depth_load_discard, and with
        // pattern 3 and a 0 the per-sample text.
        gfx_program_variant *program;
    } cases[] = {
        {"clear_targets_0_2", gfx_glsl_get_clear(device, clear, 0x05)},
        {"colour_load_one", gfx_glsl_get_colour_resolve(device, kFloat, 0, 1)},
        {"colour_load_one", gfx_glsl_get_colour_resolve(device, kFloat, 1, 1)},
        {"sample_resolve_single", gfx_glsl_get_colour_resolve(device, kFloat, 0, 2)},
        {"ms_colour_load_unsigned", gfx_glsl_get_colour_sample_copy(device, kUnsigned, 3)},
        {"depth_load_discard", gfx_glsl_get_depth_load(device, 2, 1, 1)},
        {"ms_depth_load_discard", gfx_glsl_get_depth_load(device, 3, 0, 1)},
        {"stencil_load_discard", gfx_glsl_get_stencil_load(device, 0, 0, 1)},
        {"ms_stencil_load", gfx_glsl_get_stencil_load(device, 2, 0, 0)},
        {"depth_stencil_load_clear_stencil", gfx_glsl_get_depth_stencil_load(device, kDepth32, 0, 0, 0, 1)},
        {"ms_depth_stencil_load_discard", gfx_glsl_get_depth_stencil_load(device, kDepth32, 3, 0, 1, 1)},
        {"ms_packed_depth_stencil_load_clear_depth", gfx_glsl_get_depth_stencil_load(device, kD24S8, 2, 0, 1, 0)},
        {"packed_depth_stencil_load_discard", gfx_glsl_get_depth_stencil_load(device, kD24S8, 2, 1, 1, 1)},
        {"ms_depth_load", gfx_glsl_get_ms_depth_copy(device, 2)},
        {"ms_stencil_load", gfx_glsl_get_ms_stencil_copy(device, 3)},
        {"ms_depth_stencil_load", gfx_glsl_get_ms_depth_stencil_copy(device, kDepth32, 2)},
        {"ms_packed_depth_stencil_load", gfx_glsl_get_ms_depth_stencil_copy(device, kD24S8, 2)},
        {"tile_resolve_single", gfx_glsl_get_tile_resolve(device, floats, 0x03, 0)},
        {"tile_resolve_pq_linear", gfx_glsl_get_tile_resolve_pq(device, tiles, 0x05, 0, 0x03)},
        {"tile_resolve_pq_srgb", gfx_glsl_get_tile_resolve_pq(device, tiles, 0x02, 2, 0x02)},
        {"float_copy", gfx_glsl_get_copy(device, kFloat, 1, 0)},
        {"uint_image_copy", gfx_glsl_get_copy(device, kUnsigned, 1, 1)},
        {"depth_copy", gfx_glsl_get_copy(device, kDepth32, 2, 0)},
        {"stencil_copy", gfx_glsl_get_copy(device, kD24S8, 4, 0)},
        {"depth_image_copy", gfx_glsl_get_copy(device, kD24S8, 2, 1)},
        {"stencil_int32_image_copy", gfx_glsl_get_copy(device, kD24S8, 4, 1)},
        {"stencil_int8_image_copy", gfx_glsl_get_copy(device, kStencil8, 4, 1)},
        {"convert_copy", gfx_glsl_get_convert_copy(device)},
    };
    const std::vector<std::string> sources = compiler.Sources();
    // As many compiles as rows means that no row was served from a program made for another one. A
    // mismatch ends the test, since the checks below rely on it.
    ASSERT_EQ(sources.size(), std::size(cases)) << "one compile per key";
    // A set, because rows with the same golden text compile it more than once. The rows are
    // checked for membership, not for their position.
    std::set<std::string> compiled(sources.begin(), sources.end());
    std::set<gfx_program_variant *> programs;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.golden);
        ASSERT_NE(c.program, nullptr);
        EXPECT_EQ(compiled.count(Golden(c.golden)), 1u);
        programs.insert(c.program);
    }
    // The two rows of colour_load_one compile equal texts and still have to return different
    // programs, because their keys differ.
    EXPECT_EQ(programs.size(), std::size(cases)) << "one text, several keys, several programs";
}

TEST_F(BlitGlslSourceProgramTest, TheDriversCompilerBuildsAProgramOfEveryFamily)
{
    // No compile hook: the sources go through the driver's own compiler.
    constexpr uint16_t kFloat = 40, kUnsigned = 23, kSigned = 17, kD24S8 = 155, kDepth32 = 151, k10Bit = 266;
    // One format of each integer class. The clear and the loads use the mask 0x07 and so declare
    // outputs of three types in one shader.
    const uint16_t colours[8] = {kFloat, kUnsigned, kSigned, kFloat, kFloat, kFloat, kFloat, kFloat};
    const uint16_t tiles[8] = {k10Bit, k10Bit, kFloat, kFloat, kFloat, kFloat, kFloat, kFloat};
    // Targets 0 and 2 are cleared and target 1 is loaded, so both paths stand in one source.
    const uint8_t clears[8] = {1, 0, 1, 0, 0, 0, 0, 0};
    const struct {
        // Names the row in the failure message, as a null program tells nothing about its source.
        const char *what;
        gfx_program_variant *program;
    } cases[] = {
        {"clear", gfx_glsl_get_clear(device, colours, 0x07)},
        {"colour load per sample", gfx_glsl_get_colour_load(device, colours, 2, 0x07, 0, clears)},
        {"colour load", gfx_glsl_get_colour_load(device, colours, 0, 0x07, 0, clears)},
        {"integer sample-average resolve", gfx_glsl_get_colour_resolve(device, kSigned, 0, 8)},
        {"depth load", gfx_glsl_get_depth_load(device, 0, 0, 1)},
        {"stencil load per sample", gfx_glsl_get_stencil_load(device, 3, 0, 1)},
        {"depth and stencil load", gfx_glsl_get_depth_stencil_load(device, kDepth32, 2, 0, 1, 1)},
        {"packed depth and stencil load", gfx_glsl_get_depth_stencil_load(device, kD24S8, 0, 0, 0, 1)},
        {"per-sample packed copy", gfx_glsl_get_ms_depth_stencil_copy(device, kD24S8, 3)},
        {"tile resolve", gfx_glsl_get_tile_resolve(device, colours, 0x09, 4)},
        {"tile resolve to PQ", gfx_glsl_get_tile_resolve_pq(device, tiles, 0x03, 3, 0x01)},
        {"signed colour copy", gfx_glsl_get_copy(device, kSigned, 1, 0)},
        {"signed colour copy from an image", gfx_glsl_get_copy(device, kSigned, 1, 1)},
        {"depth copy", gfx_glsl_get_copy(device, kDepth32, 2, 0)},
        {"stencil copy", gfx_glsl_get_copy(device, kD24S8, 4, 0)},
        {"depth copy from an image", gfx_glsl_get_copy(device, kD24S8, 2, 1)},
        {"8-bit stencil copy from an image", gfx_glsl_get_copy(device, 153, 4, 1)},
        {"converting copy", gfx_glsl_get_convert_copy(device)},
    };
    // The expectations are not fatal, so one family that fails to build does not hide the result
    // of those after it.
    for (const auto &c : cases)
        EXPECT_NE(c.program, nullptr) << c.what;
}

} // namespace
