// The getters of generated programs: the kind, pattern and target records
// each asks for, and the program it hands back.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gfx/blit/blit_fixture.h"

namespace {

using namespace blit_test;

// Format ids by integer class, and the depth and stencil ids.
constexpr uint16_t kFloat = 40, kUnsigned = 23, kSigned = 17;
// 155 holds depth and stencil together, so the depth-stencil load asks for kinds 14 and 15 with
// it, against 10 and 11 with 151.
constexpr uint16_t kD24S8 = 155, kDepth32 = 151, kStencil8 = 153;

// A target as a getter should fill it; unnamed fields stay 0.
struct Want {
    // Only the index is required, so {1, 2} reads as target 1 with integer class 2 and mode 0. The
    // classes expected below are 0 for float, 1 for signed and 2 for unsigned formats.
    Want(uint32_t i, uint8_t c = 0, uint8_t m = 0, uint8_t tile = 0, uint8_t valid = 0, uint8_t pq = 0)
        : index(i), int_class(c), mode(m), tile_format(tile), tile_format_valid(valid), apply_pq(pq)
    {
    }
    uint32_t index;
    uint8_t int_class, mode, tile_format, tile_format_valid, apply_pq;
};

// Each test calls getters and works back from the returned program to the generator call behind
// it, then compares that call with the expected request.
class BlitGlslGetterTest : public BlitTest {
  protected:
    void SetUp() override
    {
        BlitTest::SetUp();
        compiler = std::make_unique<Compiler>(fragment);
        generator = std::make_unique<Generator>();
    }
    void TearDown() override
    {
        // Release runs in the opposite order to SetUp: generator, compiler, then the base fixture,
        // so nothing outlives what was set up before it.
        generator.reset();
        compiler.reset();
        BlitTest::TearDown();
    }

    // The generator call that made `program`: the request whose key the
    // cache holds it under.
    bool Request(gfx_program_variant *program, GenCall *out)
    {
        // The search goes newest first and matches by cache lookup, because a returned program
        // need not come from the last call. In the 155, 151, 155 sequence below, the third search
        // has to step past the newer call for 151.
        std::vector<GenCall> calls = generator->Calls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            const uint64_t key = gfx_glsl_program_key(it->kind, it->has_targets ? it->targets : nullptr, it->pattern);
            if (cache->ops->lookup(cache, key) == program) {
                *out = *it;
                return true;
            }
        }
        // *out is left untouched here, so a caller may read it only after a true result.
        return false;
    }

    // The request that made `program`, checked for its kind and pattern.
    bool Asked(gfx_program_variant *program, uint8_t kind, uint32_t pattern, GenCall *call)
    {
        EXPECT_NE(program, nullptr);
        // Null is caught before Request, whose comparison would accept it if a lookup came back
        // null.
        if (program == nullptr || !Request(program, call)) {
            ADD_FAILURE() << "no request made this program";
            return false;
        }
        // A wrong kind or pattern is reported without returning false, so the caller still
        // compares the records and one run shows all the mismatches.
        EXPECT_EQ(int(call->kind), int(kind));
        EXPECT_EQ(call->pattern, pattern);
        return true;
    }

    // A program asked for with target records: the enabled ones as `targets`
    // say, every other record zero.
    void Expect(const char *what, gfx_program_variant *program, uint8_t kind, uint32_t pattern,
                const std::vector<Want> &targets)
    {
        SCOPED_TRACE(what);
        GenCall call;
        if (!Asked(program, kind, pattern, &call))
            return;
        // A failed ASSERT leaves this helper only; the test body goes on to its next getter.
        ASSERT_TRUE(call.has_targets);
        gfx_glsl_target_desc want[GFX_GLSL_TARGETS];
        memset(want, 0, sizeof want);
        // The values follow the field order of the record, not that of Want: tile format first,
        // and enabled fixed at 1 as the fourth.
        for (const Want &w : targets)
            want[w.index] = {w.tile_format, w.int_class, w.mode, 1, w.tile_format_valid, w.apply_pq};
        // Disabled records are compared too. A stray value in one would not change the key, so the
        // lookup alone could not reveal it.
        for (uint32_t i = 0; i < GFX_GLSL_TARGETS; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(call.targets[i].enabled, want[i].enabled);
            EXPECT_EQ(call.targets[i].int_class, want[i].int_class);
            EXPECT_EQ(call.targets[i].mode, want[i].mode);
            EXPECT_EQ(call.targets[i].tile_format, want[i].tile_format);
            EXPECT_EQ(call.targets[i].tile_format_valid, want[i].tile_format_valid);
            EXPECT_EQ(call.targets[i].apply_pq, want[i].apply_pq);
        }
    }
    // A program asked for by kind alone.
    void ExpectByKind(const char *what, gfx_program_variant *program, uint8_t kind, uint32_t pattern)
    {
        SCOPED_TRACE(what);
        GenCall call;
        if (Asked(program, kind, pattern, &call)) {
            EXPECT_FALSE(call.has_targets);
        }
    }

    static uint16_t YuvFormat()
    {
        // The search starts at 1 because 0 is the answer for "none found", which the caller rules
        // out before using the id.
        for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++) {
            const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
            if (d != nullptr && (d->flags & COBJ_GPU_FORMAT_YUV) != 0)
                return id;
        }
        return 0;
    }

    std::unique_ptr<Compiler> compiler;
    std::unique_ptr<Generator> generator;
};

TEST_F(BlitGlslGetterTest, ClearsAndColourLoads)
{
    const uint16_t yuv = YuvFormat();
    ASSERT_NE(yuv, 0u);
    const uint16_t formats[8] = {kFloat, kUnsigned, kSigned, yuv, kFloat, kFloat, kFloat, kFloat};
    // Flags are set for targets 2 and 7. In a colour load a set flag becomes mode 3 and a clear
    // one mode 0.
    const uint8_t clears[8] = {0, 0, 1, 0, 0, 0, 0, 1};
    Expect("clear of three targets", gfx_glsl_get_clear(device, formats, 0x07), 0, 0, {{0, 0}, {1, 2}, {2, 1}});
    // Mask 0x0b is binary 1011, so targets 0, 1 and 3. Target 3 holds the YUV format and moves the
    // kind from 0 to 34, while its class stays 0. The call above passes the same array, but mask
    // 0x07 leaves target 3 out, so its format must not count there.
    Expect("a YUV target makes the YUV clear", gfx_glsl_get_clear(device, formats, 0x0b), 34, 0,
           {{0, 0}, {1, 2}, {3, 0}});
    // Mask 0x05 picks targets 0 and 2. Pattern 2 with a resolve argument of 0 gives kind 6; the
    // next call changes that argument to 1 and gets kind 5 with the same records.
    Expect("colour load per sample with a clear", gfx_glsl_get_colour_load(device, formats, 2, 0x05, 0, clears), 6, 2,
           {{0, 0, 0}, {2, 1, 3}});
    Expect("resolved colour load keeps the pattern", gfx_glsl_get_colour_load(device, formats, 2, 0x05, 1, clears), 5,
           2, {{0, 0, 0}, {2, 1, 3}});
    // 0x82 has bits 1 and 7 set. A null clear array has to give mode 0 for both targets.
    Expect("single-sampled colour load, no clears", gfx_glsl_get_colour_load(device, formats, 0, 0x82, 0, nullptr), 5,
           0, {{1, 2, 0}, {7, 0, 0}});
    // Moving the array on by two puts clears[2], which is 1, at target 0, so its mode is 3 where
    // the calls above expect 0.
    Expect("each target reads its own clear flag", gfx_glsl_get_colour_load(device, formats, 0, 0x01, 0, clears + 2), 5,
           0, {{0, 0, 3}});
    // 0xffff has no entry in the format table and is expected to fall back to class 0, while
    // target 0 beside it still gets class 2.
    const uint16_t past_table[8] = {kUnsigned, 0xffff};
    Expect("a format id past the table is not an integer format",
           gfx_glsl_get_colour_load(device, past_table, 0, 0x03, 0, nullptr), 5, 0, {{0, 2, 0}, {1, 0, 0}});
    // The last two arguments are a flag and the sample count. 2 samples give pattern 0 and 4 give
    // pattern 2, both with kind 35.
    Expect("colour resolve of 2 samples", gfx_glsl_get_colour_resolve(device, kUnsigned, 0, 2), 35, 0, {{0, 2}});
    Expect("colour resolve of 4 samples", gfx_glsl_get_colour_resolve(device, kSigned, 1, 4), 35, 2, {{0, 1}});
    // One sample leaves nothing to resolve, so kind 35 gives way to 5 or 7 and the flag decides
    // which.
    Expect("one sample with the flag", gfx_glsl_get_colour_resolve(device, kFloat, 1, 1), 5, 0, {{0, 0}});
    Expect("one sample without it", gfx_glsl_get_colour_resolve(device, kFloat, 0, 1), 7, 0, {{0, 0}});
    Expect("colour sample copy", gfx_glsl_get_colour_sample_copy(device, kUnsigned, 3), 6, 3, {{0, 2}});
}

TEST_F(BlitGlslGetterTest, DepthAndStencilLoads)
{
    // In these loads mode holds the clears as bits: 1 for depth, 2 for stencil, 3 for both. The
    // argument before the clear asks for a resolved load, which turns kind 9 into 8.
    Expect("depth load per sample", gfx_glsl_get_depth_load(device, 3, 0, 1), 9, 3, {{0, 0, 1}});
    Expect("resolved depth load", gfx_glsl_get_depth_load(device, 3, 1, 0), 8, 3, {{0, 0, 0}});
    Expect("stencil load with its clear", gfx_glsl_get_stencil_load(device, 0, 0, 1), 12, 0, {{0, 0, 2}});
    Expect("stencil load per sample", gfx_glsl_get_stencil_load(device, 2, 0, 0), 13, 2, {{0, 0, 0}});
    // The last two arguments are the depth clear and the stencil clear, in that order, so 1, 0
    // gives mode 1.
    Expect("packed depth-stencil per sample, depth clear", gfx_glsl_get_depth_stencil_load(device, kD24S8, 2, 0, 1, 0),
           15, 2, {{0, 0, 1}});
    Expect("packed depth-stencil single-sampled", gfx_glsl_get_depth_stencil_load(device, kD24S8, 0, 0, 0, 0), 14, 0,
           {{0, 0, 0}});
    Expect("two textures per sample, both clears", gfx_glsl_get_depth_stencil_load(device, kDepth32, 4, 0, 1, 1), 11, 4,
           {{0, 0, 3}});
    Expect("two textures resolved, stencil clear", gfx_glsl_get_depth_stencil_load(device, kDepth32, 4, 1, 0, 1), 10, 4,
           {{0, 0, 2}});
}

TEST_F(BlitGlslGetterTest, CopiesByAspectFormatAndSource)
{
    // Aspect is a bit: 1 for colour, 2 for depth, 4 for stencil. For colour the integer class of
    // the format picks the kind; for image copies of stencil the format id does, 28 for 155 and 29
    // for 153.
    const struct {
        const char *what;
        uint16_t format;
        uint8_t aspect, image, kind;
    } copies[] = {
        {"float colour", kFloat, 1, 0, 20},
        {"float colour image", kFloat, 1, 1, 21},
        {"unsigned colour", kUnsigned, 1, 0, 23},
        {"unsigned colour image", kUnsigned, 1, 1, 24},
        {"signed colour", kSigned, 1, 0, 25},
        {"signed colour image", kSigned, 1, 1, 26},
        {"depth", kDepth32, 2, 0, 1},
        {"depth of 155 from an image", kD24S8, 2, 1, 27},
        {"stencil", kStencil8, 4, 0, 4},
        {"stencil 153 from an image", kStencil8, 4, 1, 29},
        {"stencil of 155 from an image", kD24S8, 4, 1, 28},
    };
    for (const auto &c : copies)
        ExpectByKind(c.what, gfx_glsl_get_copy(device, c.format, c.aspect, c.image), c.kind, 0);
    ExpectByKind("converting copy", gfx_glsl_get_convert_copy(device), 22, 0);
    ExpectByKind("per-sample depth copy", gfx_glsl_get_ms_depth_copy(device, 3), 16, 3);
    ExpectByKind("per-sample stencil copy", gfx_glsl_get_ms_stencil_copy(device, 2), 17, 2);
    ExpectByKind("per-sample copy of 155", gfx_glsl_get_ms_depth_stencil_copy(device, kD24S8, 2), 19, 2);
    ExpectByKind("then of 151", gfx_glsl_get_ms_depth_stencil_copy(device, kDepth32, 2), 18, 2);
    // This repeats the first request after one for another format, so it must give back the
    // program of kind 19, not the one made last.
    ExpectByKind("and of 155 again", gfx_glsl_get_ms_depth_stencil_copy(device, kD24S8, 2), 19, 2);

    // Combinations without a program ask for none.
    const size_t calls = generator->Calls().size();
    // 151 has no image copy for either aspect, 3 and 6 combine two aspect bits, and 0 names no
    // aspect.
    const struct {
        uint16_t format;
        uint8_t aspect, image;
    } none[] = {{kDepth32, 2, 1}, {kDepth32, 4, 1}, {kFloat, 3, 0}, {kD24S8, 6, 0}, {kFloat, 0, 0}};
    for (const auto &n : none)
        EXPECT_EQ(gfx_glsl_get_copy(device, n.format, n.aspect, n.image), nullptr)
            << n.format << " aspect " << int(n.aspect) << " image " << int(n.image);
    // An unchanged count catches a getter that generates a program and still returns null.
    EXPECT_EQ(generator->Calls().size(), calls);
}

TEST_F(BlitGlslGetterTest, TileResolvesByTileFormat)
{
    const uint16_t formats[8] = {110, 148, 149, 266, kFloat, 117, 124, 131};
    // Target 4 expects tile format 0 with the valid flag at 1; the flag is what tells that format
    // from a record without one.
    Expect("tile formats 1, 2, 3, 4 and 0", gfx_glsl_get_tile_resolve(device, formats, 0x1f, 2), 30, 2,
           {{0, 0, 0, 1, 1}, {1, 0, 0, 2, 1}, {2, 0, 0, 3, 1}, {3, 0, 0, 4, 1}, {4, 0, 0, 0, 1}});
    Expect("the other 32-bit float formats", gfx_glsl_get_tile_resolve(device, formats, 0xe0, 0), 30, 0,
           {{5, 0, 0, 1, 1}, {6, 0, 0, 1, 1}, {7, 0, 0, 1, 1}});
    // Mask 0x09 enables targets 0 and 3, and PQ mask 0x0c names 2 and 3. Only target 3 is in both
    // and gets apply_pq; target 2 must stay a zero record.
    Expect("PQ from linear input", gfx_glsl_get_tile_resolve_pq(device, formats, 0x09, 0, 0x0c), 31, 0,
           {{0, 0, 0, 1, 1, 0}, {3, 0, 0, 4, 1, 1}});
    Expect("PQ from sRGB input", gfx_glsl_get_tile_resolve_pq(device, formats, 0x08, 2, 0x08), 32, 0,
           {{3, 0, 0, 4, 1, 1}});
    Expect("PQ from gamma-2.2 input", gfx_glsl_get_tile_resolve_pq(device, formats, 0x08, 3, 0x08), 33, 0,
           {{3, 0, 0, 4, 1, 1}});
    // The kind follows the transfer argument, not the PQ mask: with a mask of 0 it is still 31,
    // and only apply_pq drops to 0.
    Expect("any other transfer is linear", gfx_glsl_get_tile_resolve_pq(device, formats, 0x08, 7, 0x00), 31, 0,
           {{3, 0, 0, 4, 1, 0}});
}

} // namespace
