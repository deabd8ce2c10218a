// The get path of generated programs: the source buffer's append rule, the
// size limit, failures that cache nothing, one program per key and the
// generator each kind goes to.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "gfx/blit/glsl/vexa_blit_glsl_gen.h"
#include "tests/gfx/blit/blit_fixture.h"

namespace {

using namespace blit_test;

// An empty buffer ready for appends: the length is zero, so counting starts from nothing, and the
// first byte is a terminator, so the text reads as an empty string.
struct Source : gfx_glsl_source_buffer {
    Source()
    {
        length = 0;
        text[0] = '\0';
    }
};

TEST(BlitGlslSourceTest, AppendsCountEveryByteAndKeepTheTextTerminated)
{
    // The longest text that is kept whole; one more byte goes to the terminator, so the limit on
    // the length is 5120.
    const std::string almost(5119, 'a');
    const struct {
        const char *what;
        std::vector<std::string> pieces;
        uint64_t length;
        size_t kept; // characters in the text
    } cases[] = {
        {"short pieces", {"abc", "42"}, 5, 5},
        {"exactly the room", {almost}, 5119, 5119},
        {"one byte too many", {almost, "x"}, 5120, 5119},
        {"more after the end", {almost, "x", "yz"}, 5122, 5119},
        {"a piece cut short", {std::string(5000, 'b'), std::string(200, 'c')}, 5200, 5119},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Source s;
        uint64_t returned = 0;
        // The variable keeps the last call's result, which has to be the running total of the
        // pieces and not the size of the last one. Passing them through "%s" keeps their contents
        // from being read as a format.
        for (const std::string &p : c.pieces)
            returned = gfx_glsl_source_append(&s, "%s", p.c_str());
        EXPECT_EQ(returned, c.length);
        EXPECT_EQ(s.length, c.length);
        // strnlen stops at the size of the array, so a lost terminator shows as a wrong count
        // instead of a read past the end. The assertion is fatal because the comparison below
        // needs that terminator.
        ASSERT_EQ(strnlen(s.text, sizeof s.text), c.kept);
        std::string all;
        for (const std::string &p : c.pieces)
            all += p;
        // After 5000 b's and 200 c's the length is 5200, while the text holds 5119 characters: the
        // b's and the first 119 c's. A piece that does not fit is cut, not dropped whole.
        EXPECT_EQ(std::string(s.text), all.substr(0, c.kept));
    }

    // Formatting through the driver's formatter.
    Source f;
    gfx_glsl_source_append(&f, "layout(location = %d) out %s color%i;\n", 3, "vec4", 3);
    gfx_glsl_source_append(&f, "%f", 0.25);
    EXPECT_STREQ(f.text, "layout(location = 3) out vec4 color3;\n0.250000");

    // A format error marks the source as too long, wherever it stood.
    Source e;
    gfx_glsl_source_append(&e, "ok");
    const char *broken = "%";
    // A lone percent sign is an incomplete conversion. Two characters are stored by then, yet the
    // result is exactly 5120: the length is set to the limit, not added to, and the program getter
    // treats that length as too long.
    EXPECT_EQ(gfx_glsl_source_append(&e, broken, 1), 5120u);
    EXPECT_EQ(e.length, 5120u);
}

TEST(BlitGlslGeneratorTest, EachKindGoesToItsFamilysGenerator)
{
    const struct {
        std::vector<uint8_t> kinds;
        gfx_glsl_generator generator;
    } cases[] = {
        {{0}, gfx_glsl_gen_colour_clear},
        {{34}, gfx_glsl_gen_yuv_clear},
        {{5, 6, 7}, gfx_glsl_gen_colour_load},
        {{1, 4}, gfx_glsl_gen_depth_stencil_copy},
        {{20, 21, 22, 23, 24, 25, 26}, gfx_glsl_gen_colour_copy},
        {{27, 28, 29}, gfx_glsl_gen_image_depth_stencil_copy},
        {{8}, gfx_glsl_gen_depth_load},
        {{9}, gfx_glsl_gen_ms_depth_load},
        {{10, 11, 14, 15}, gfx_glsl_gen_depth_stencil_load},
        {{12}, gfx_glsl_gen_stencil_load},
        {{13}, gfx_glsl_gen_ms_stencil_load},
        {{16}, gfx_glsl_gen_ms_depth_copy},
        {{17}, gfx_glsl_gen_ms_stencil_copy},
        {{18}, gfx_glsl_gen_ms_depth_stencil_copy},
        {{19}, gfx_glsl_gen_ms_packed_depth_stencil_copy},
        {{30, 31, 32, 33}, gfx_glsl_gen_tile_resolve},
        {{35}, gfx_glsl_gen_sample_average_resolve},
        {{2, 3, 36, 200, 255}, nullptr},
    };
    uint32_t covered = 0;
    for (const auto &c : cases)
        for (uint8_t kind : c.kinds) {
            EXPECT_EQ(gfx_glsl_generator_of(kind), c.generator) << int(kind);
            // Adds one for a kind below the count and nothing for 36, 200 and 255. Kinds 2 and 3
            // do count, although they map to no generator.
            covered += kind < GFX_GLSL_KIND_COUNT;
        }
    EXPECT_EQ(covered, uint32_t(GFX_GLSL_KIND_COUNT)) << "every kind up to 35 listed once";
}

class BlitGlslProgramTest : public BlitTest {
  protected:
    // Clears the fixture's records and enables target 0 with its other fields zero. The array is
    // shared, so a pointer from an earlier call sees the reset too.
    gfx_glsl_target_desc *One()
    {
        memset(targets, 0, sizeof targets);
        targets[0].enabled = 1;
        return targets;
    }
    gfx_glsl_target_desc targets[GFX_GLSL_TARGETS];
};

TEST_F(BlitGlslProgramTest, SourcesOfUpTo5119BytesCompileAndLongerOnesCacheNothing)
{
    Compiler compiler(fragment);
    Generator generator;
    // Counts are compared with this starting value, so entries the cache already holds do not
    // matter.
    const int32_t entries = Entries();

    generator.length = 5120;
    EXPECT_EQ(gfx_glsl_program_get(device, 5, One(), 0), nullptr);
    EXPECT_TRUE(compiler.Sources().empty()) << "nothing compiled";
    EXPECT_EQ(Entries(), entries);
    // The key is computed from the records One() has just filled, so this looks up exactly what
    // the failed request would have stored.
    EXPECT_EQ(cache->ops->lookup(cache, gfx_glsl_program_key(5, targets, 0)), nullptr);

    // The same key again, one byte shorter. Since the failure left nothing behind, the generator
    // runs a second time, which gives two calls but a single compile.
    generator.length = 5119;
    gfx_program_variant *program = gfx_glsl_program_get(device, 5, One(), 0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(compiler.Sources().size(), 1u);
    EXPECT_EQ(compiler.Sources()[0].size(), 5119u) << "the whole text";
    // rfind with position 0 can match just at the start, so this is a test of the prefix.
    EXPECT_EQ(compiler.Sources()[0].rfind("kind 5 pattern 0", 0), 0u);
    EXPECT_EQ(cache->ops->lookup(cache, gfx_glsl_program_key(5, targets, 0)), program);
    EXPECT_EQ(Entries(), entries + 1);
    EXPECT_EQ(generator.Calls().size(), 2u);

    // Later requests find it without generating or compiling.
    EXPECT_EQ(gfx_glsl_program_get(device, 5, One(), 0), program);
    EXPECT_EQ(generator.Calls().size(), 2u);
    EXPECT_EQ(compiler.Sources().size(), 1u);
}

TEST_F(BlitGlslProgramTest, AFailedCompileIsTriedAgainLater)
{
    Compiler compiler(fragment);
    Generator generator;
    const int32_t entries = Entries();
    // A nonzero status makes the compile fail after its source has been recorded, which is why two
    // sources are counted below.
    compiler.status = 3;
    EXPECT_EQ(gfx_glsl_program_get_by_kind(device, 22, 0), nullptr);
    EXPECT_EQ(Entries(), entries);
    compiler.status = 0;
    gfx_program_variant *program = gfx_glsl_program_get_by_kind(device, 22, 0);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(compiler.Sources().size(), 2u);
    EXPECT_EQ(generator.Calls().size(), 2u);
    EXPECT_FALSE(generator.Last().has_targets) << "no records by kind";
    // The key is written out instead of computed, so a change of its layout shows here. The kind
    // stands from bit 51 upwards.
    EXPECT_EQ(cache->ops->lookup(cache, (22ull << 51) + 133), program);
}

TEST_F(BlitGlslProgramTest, EachKeyHasOneProgram)
{
    Compiler compiler(fragment);
    Generator generator;
    gfx_program_variant *five = gfx_glsl_program_get(device, 5, One(), 0);
    gfx_program_variant *seven = gfx_glsl_program_get(device, 7, One(), 0);
    ASSERT_NE(five, nullptr);
    ASSERT_NE(seven, nullptr);
    EXPECT_NE(five, seven) << "kinds 5 and 7 share a text, not a key";

    // The tile resolves with a PQ transfer keep no pattern.
    gfx_glsl_target_desc *t = One();
    t[0].tile_format_valid = 1;
    t[0].tile_format = 4;
    gfx_program_variant *pq = gfx_glsl_program_get(device, 31, t, 0);
    ASSERT_NE(pq, nullptr);
    // Patterns 0 and 3 give one program for kind 31, while kind 30 below keeps the pattern in its
    // key and gives two.
    EXPECT_EQ(gfx_glsl_program_get(device, 31, t, 3), pq);
    EXPECT_NE(gfx_glsl_program_get(device, 30, t, 3), gfx_glsl_program_get(device, 30, t, 0));

    // A disabled target's fields change nothing.
    gfx_glsl_target_desc *u = One();
    // The fourth field is the enabled flag. Target 4 gets a tile format, a class, a mode and both
    // flags but stays disabled, so the key is still that of target 0 alone.
    u[4] = {3, 2, 1, 0, 1, 1};
    EXPECT_EQ(gfx_glsl_program_get(device, 5, u, 0), five);
    // One by kind is the program of records without targets.
    EXPECT_EQ(gfx_glsl_program_get_by_kind(device, 16, 3), gfx_glsl_program_get(device, 16, nullptr, 3));
}

TEST_F(BlitGlslProgramTest, KindsWithoutAGeneratorHaveNoProgram)
{
    Compiler compiler(fragment);
    Generator generator;
    // Kinds 2 and 3 lie inside the range and 36 and 255 past its end; both getters turn them away
    // before generating or compiling.
    for (uint8_t kind : {2, 3, 36, 255}) {
        EXPECT_EQ(gfx_glsl_program_get(device, kind, One(), 0), nullptr) << int(kind);
        EXPECT_EQ(gfx_glsl_program_get_by_kind(device, kind, 0), nullptr) << int(kind);
    }
    EXPECT_TRUE(generator.Calls().empty());
    EXPECT_TRUE(compiler.Sources().empty());
}

TEST_F(BlitGlslProgramTest, ThreadsMissingOneKeyGetOneProgram)
{
    Compiler compiler(fragment);
    Generator generator;
    // Both threads are inside the generator, past the lookup, before either
    // compiles.
    generator.rendezvous = 2;
    const int32_t entries = Entries();
    // One element for each thread, written without a lock and read after both threads are joined.
    gfx_program_variant *got[2] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; i++)
        threads.emplace_back([&, i] {
            // Records of the thread's own, since the fixture's array is shared and One() rewrites
            // it.
            gfx_glsl_target_desc t[GFX_GLSL_TARGETS];
            memset(t, 0, sizeof t);
            t[0].enabled = 1;
            t[0].int_class = 2;
            got[i] = gfx_glsl_program_get(device, 6, t, 2);
        });
    for (std::thread &t : threads)
        t.join();
    ASSERT_NE(got[0], nullptr);
    // Both threads compile, but the cache gains one entry, so the thread that comes second has to
    // return the program already stored and not its own.
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(generator.Calls().size(), 2u);
    EXPECT_EQ(compiler.Sources().size(), 2u) << "both compiled";
    EXPECT_EQ(Entries(), entries + 1);
}

} // namespace
