// The viewport transform and the colour-space conversion, built and run in
// the evaluator over the driver-supplied rows they read.

#include <gtest/gtest.h>
#include <math.h>

#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/passes/vexa_lir_gen_transform.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"

namespace {

using lir_gen_eval::bits_f16;
using lir_gen_eval::bits_f32;
using lir_gen_eval::f16_bits;
using lir_gen_eval::f32_bits;

const uint32_t gpu_without_issues = 0x1c0000; // neither 15 nor 16
// With this id the hardware test expects lines to be nudged but a far Y to be left alone.
const uint32_t gpu_issue_16 = 0x110000;
const uint32_t gpu_issues_15_16 = 0x0f0000;

const lir_type vec4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
const lir_type hvec4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4);

// Fixture that runs generated code on constants. The row helpers put uniform bytes into memory
// under the uniform's symbol, and the evaluator reaches them through cb. Rows must be set before a
// run that reads them. Values for nodes that stand in for texture operations go into cb.given.
class LirGenTransform : public lir_test::ModuleTest {
  protected:
    lir_node *constant(lir_block *b, lir_type t, const float (&lanes)[4])
    {
        // Large enough for four binary32 lanes. Four binary16 lanes fill the first 8 bytes and the
        // rest stay zero.
        uint8_t bytes[16] = {};
        for (uint32_t i = 0; i < 4; i++) {
            if (lir_type_get_element_size(t) == LIR_SIZE_CLASS_16) {
                uint16_t h = f16_bits(lanes[i]);
                memcpy(bytes + 2 * i, &h, 2);
            } else {
                uint32_t w = f32_bits(lanes[i]);
                memcpy(bytes + 4 * i, &w, 4);
            }
        }
        return lir_build_const_from_bytes(&context, b, t, bytes);
    }

    // The viewport rows R0, R1 as the uniform's bytes.
    void viewport_rows(const float (&r0)[4], const float (&r1)[4])
    {
        // R0 takes bytes 0 to 15 and R1 bytes 16 to 31, so lane 2 of R1 starts at 16 + 4 * 2 = 24.
        // Setting rows again replaces the earlier bytes.
        std::vector<uint8_t> bytes(32);
        for (uint32_t i = 0; i < 4; i++) {
            uint32_t a = f32_bits(r0[i]), b = f32_bits(r1[i]);
            memcpy(bytes.data() + 4 * i, &a, 4);
            memcpy(bytes.data() + 16 + 4 * i, &b, 4);
        }
        lir_symbol *s = lir_get_builtin_uniform(&context, LIR_GEN_UNIFORM_VIEWPORT_TRANSFORM);
        ASSERT_NE(s, nullptr);
        memory[s] = bytes;
    }

    // The colour-space coefficient rows (three per texture) as the
    // uniform's binary16 bytes.
    void colour_space_rows(const float (&rows)[6][4])
    {
        // Six rows of four 2-byte lanes make 48 bytes. Row 4, lane 1 starts at 8 * 4 + 2 * 1 = 34.
        std::vector<uint8_t> bytes(6 * 8);
        for (uint32_t r = 0; r < 6; r++)
            for (uint32_t k = 0; k < 4; k++) {
                uint16_t h = f16_bits(rows[r][k]);
                memcpy(bytes.data() + 8 * r + 2 * k, &h, 2);
            }
        lir_symbol *coefficients = lir_get_builtin_uniform(&context, LIR_GEN_UNIFORM_COLOR_SPACE_COEFF);
        ASSERT_NE(coefficients, nullptr);
        memory[coefficients] = bytes;
        // Set here because the colour tests start the evaluator themselves and do not go through
        // transform().
        cb.memory = &memory;
    }

    // Runs the viewport transform on one binary32 position and returns its lanes as floats. The
    // caller sets the GPU id and the viewport rows first.
    std::vector<float> transform(const float (&p)[4])
    {
        cb.memory = &memory;
        auto lanes = lir_gen_eval::run(&context, &pool, vec4, cb, [&](lir_block *b) {
            lir_node *position = constant(b, vec4, p);
            // A constant that could not be built ends the build here, so the generator is not
            // handed a null position.
            return position != nullptr ? lir_gen_viewport_transform(&context, position) : nullptr;
        });
        std::vector<float> out;
        // The evaluator returns raw lane bits in 64-bit words, which still have to be read as
        // binary32.
        for (uint64_t l : lanes)
            out.push_back(bits_f32(l));
        return out;
    }

    lir_gen_eval::Memory memory;
    lir_gen_eval::Callback cb{};
};

// Lanes 0 to 2 are the position divided by w, then scaled by R0 and offset by R1; lane 3 is 1 / w.
// The fourth lanes of the rows are cross terms: R0's multiplies y for x', and R1's multiplies x
// for y'. In the rotation case x' = 2 * 1 + 5 * 2 + 10 = 22 and y' = 3 * 2 + 7 * 1 + 20 = 33.
TEST_F(LirGenTransform, ViewportTransformDividesScalesAndClampsDepth)
{
    struct Case {
        const char *what;
        float p[4], r0[4], r1[4];
        float want[4];
    } cases[] = {
        {"w = 2", {1, 2, 3, 2}, {1, 1, 1, 0}, {0, 0, 0, 0}, {0.5f, 1, 1.5f, 0.5f}},
        // |z| = |w| is not greater: the quotient -1 is clamped (it is -1).
        {"z -2 over w 2", {0, 0, -2, 2}, {1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, -1, 0.5f}},
        {"z -3 over w 4 within |w|", {0, 0, -3, 4}, {1, 1, 2, 0}, {0, 0, 1, 0}, {0, 0, -0.5f, 0.25f}},
        {"w = -2", {2, 4, 1, -2}, {1, 1, 1, 0}, {0, 0, 0, 0}, {-1, -2, -0.5f, -0.5f}},
        // x' = 2x + 5y, y' = 3y + 7x; offsets 10 and 20; depth q / 2 + 1/2.
        {"rotation, offsets and depth range", {1, 2, 0.5f, 1}, {2, 3, 0.5f, 5}, {10, 20, 0.5f, 7}, {22, 33, 0.75f, 1}},
    };
    options.gpu.gpu_id = gpu_without_issues;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        viewport_rows(c.r0, c.r1);
        std::vector<float> out = transform(c.p);
        ASSERT_EQ(out.size(), 4u);
        // Exact comparison works because each w is a power of two in magnitude and the results are
        // representable without rounding.
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(out[i], c.want[i]) << "lane " << i;
    }
    // z 3 over w 2: |z| > |w| keeps the quotient 1.5 unclamped.
    viewport_rows({1, 1, 1, 0}, {0, 0, 0, 0});
    // The scale is 1 and the offset 0, so lane 2 shows the quotient itself.
    EXPECT_EQ(transform({0, 0, 3, 2})[2], 1.5f);
}

TEST_F(LirGenTransform, ViewportTransformOfABinary16Position)
{
    // The rows stay binary32 words, narrowed to the position's lanes.
    options.gpu.gpu_id = gpu_without_issues;
    viewport_rows({2, 3, 0.5f, 0}, {10, 20, 0.5f, 0});
    cb.memory = &memory;
    // Started directly, because transform() is fixed to binary32 positions and results.
    auto lanes = lir_gen_eval::run(&context, &pool, hvec4, cb, [&](lir_block *b) {
        lir_node *position = constant(b, hvec4, {1, 2, 1, 2});
        return position != nullptr ? lir_gen_viewport_transform(&context, position) : nullptr;
    });
    ASSERT_EQ(lanes.size(), 4u);
    // Division by w = 2 gives 0.5, 1 and 0.5. Then x' = 0.5 * 2 + 10 = 11, y' = 1 * 3 + 20 = 23,
    // the depth is 0.5 * 0.5 + 0.5 = 0.75, and the last lane is 1 / 2.
    const float want[4] = {11, 23, 0.75f, 0.5f};
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(bits_f16(lanes[i]), want[i]) << "lane " << i;
}

// With w zero a plain reciprocal would be infinite, and negative for -0. The transform has to
// divide by a tiny positive number instead, whichever sign the zero has.
TEST_F(LirGenTransform, ViewportTransformOfZeroWIsFiniteAndPositive)
{
    options.gpu.gpu_id = gpu_without_issues;
    viewport_rows({1, 1, 1, 0}, {0, 0, 0, 0});
    for (float w : {0.0f, -0.0f}) {
        for (float x : {0.0f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << "w " << w << " x " << x);
            std::vector<float> out = transform({x, 1, 1, w});
            ASSERT_EQ(out.size(), 4u);
            for (float v : out)
                EXPECT_TRUE(isfinite(v)) << v;
            EXPECT_GT(out[3], 0.0f);
            // The divisor is c (|x| + |y| + |z|) when that exceeds c.
            const double divisor = 1.78e-15 * (x + 2.0);
            // Multiplying by the divisor brings the huge value back to about 1, which makes the
            // tolerance a relative one.
            EXPECT_NEAR(out[3] * divisor, 1.0, 1e-5);
        }
    }
}

// Two adjustments are tested. For lines, if x or y is integral, both move down by 1/256, so 100
// becomes 99.99609375 and 50.5 becomes 50.49609375. For |y| above 8192 with w' exactly 1, w'
// becomes the next float above 1, whose bits are 0x3F800001; 8192 itself is still near.
TEST_F(LirGenTransform, ViewportTransformHardwareIssues)
{
    struct Case {
        const char *what;
        uint32_t gpu;
        bool lines;
        float p[4];
        float want[4];
    } cases[] = {
        {"lines on integral X", gpu_issue_16, true, {100, 50.5f, 0, 1}, {99.99609375f, 50.49609375f, 0, 1}},
        {"lines on integral Y", gpu_issue_16, true, {100.25f, 7, 0, 1}, {100.24609375f, 6.99609375f, 0, 1}},
        {"lines off the grid", gpu_issue_16, true, {100.5f, 50.5f, 0, 1}, {100.5f, 50.5f, 0, 1}},
        {"triangles", gpu_issue_16, false, {100, 50, 0, 1}, {100, 50, 0, 1}},
        {"lines without the issue", gpu_without_issues, true, {100, 50, 0, 1}, {100, 50, 0, 1}},
        {"far Y with w' 1", gpu_issues_15_16, false, {0, 9000, 0, 1}, {0, 9000, 0, bits_f32(0x3F800001u)}},
        {"far negative Y", gpu_issues_15_16, false, {0, -8200, 0, 1}, {0, -8200, 0, bits_f32(0x3F800001u)}},
        {"near Y", gpu_issues_15_16, false, {0, 8192, 0, 1}, {0, 8192, 0, 1}},
        {"far Y with w' 1/2", gpu_issues_15_16, false, {0, 18000, 0, 2}, {0, 9000, 0, 0.5f}},
        {"far Y without the issue", gpu_issue_16, false, {0, 9000, 0, 1}, {0, 9000, 0, 1}},
    };
    // Unit scale, no offset and no cross terms: a difference from the divided position can come
    // only from the adjustments.
    viewport_rows({1, 1, 1, 0}, {0, 0, 0, 0});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        options.gpu.gpu_id = c.gpu;
        // Written for each case, false included, so a lines case does not carry over into the next
        // one.
        ASSERT_TRUE(lir_metadata_set_flag(module->metadata, "gfx.primitive_type.lines", c.lines));
        std::vector<float> out = transform(c.p);
        ASSERT_EQ(out.size(), 4u);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(out[i], c.want[i]) << "lane " << i;
    }
}

// Each output colour lane is the dot product of a coefficient row with the colour's first three
// lanes, plus the row's fourth lane. Texture 1 owns rows 3 to 5, so the first lane is 1 * 0.5 +
// 0.5 = 1 and the third is 0.125 + 0.0625 + 0.375 - 0.125 = 0.4375. Alpha passes through.
TEST_F(LirGenTransform, ColourSpaceConversionAppliesTheTexturesRowsAndKeepsAlpha)
{
    // Texture 0's rows would scramble everything; texture 1's are used.
    const float rows[6][4] = {
        {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {1, 0, 0, 0.5f}, {0, 2, 0, 0}, {0.25f, 0.25f, 0.5f, -0.125f},
    };
    colour_space_rows(rows);
    // A failed ASSERT in the helper returns from the helper only, so the test has to stop itself
    // before it runs without rows.
    ASSERT_FALSE(HasFatalFailure());
    const float colour[4] = {0.5f, 0.25f, 0.75f, 0.3f};
    const float want[4] = {1.0f, 0.5f, 0.4375f, 0.3f};
    for (lir_type t : {vec4, hvec4}) {
        const bool half = t == hvec4;
        SCOPED_TRACE(half ? "binary16" : "binary32");
        auto lanes = lir_gen_eval::run(&context, &pool, t, cb, [&](lir_block *b) -> lir_node * {
            // The conversion gets no separate texture argument. It has to find this index as the
            // operand of the sample.
            lir_node *index = lir_build_int_const(&context, b, 1, 1, LIR_SIZE_CLASS_16);
            // The sampled colour, standing in for a texture operation on
            // texture 1.
            lir_node *sample = index != nullptr ? lir_node_new_unary(&context, b, CMPBE_OP_COPY, t, index) : nullptr;
            if (sample == nullptr)
                return nullptr;
            std::vector<uint64_t> value;
            for (float c : colour)
                value.push_back(half ? f16_bits(c) : f32_bits(c));
            // The evaluator takes the colour from here, so the integer operand of the copy never
            // serves as the colour.
            cb.given[sample] = value;
            return lir_gen_color_space_convert(&context, b, sample);
        });
        ASSERT_EQ(lanes.size(), 4u);
        for (uint32_t i = 0; i < 4; i++) {
            const float got = half ? bits_f16(lanes[i]) : bits_f32(lanes[i]);
            // 0.3 has no exact binary16 form, so the expected value goes through the same
            // rounding. The other three lanes are exact.
            const float expected = half ? bits_f16(f16_bits(want[i])) : want[i];
            EXPECT_EQ(got, expected) << "lane " << i;
        }
    }
}

// Paths of a colour that meets at a phi: the texture index of each path
// (kShared: one index node for both, kUndefined: no colour on that path).
const int kShared = -1;
// Both markers are negative and so cannot be mistaken for the texture numbers 0 and 1.
const int kUndefined = -2;

// Builds two paths that meet at a phi and converts the phi. The colour's texture is then known
// only per path, and the coefficients have to follow the path that was taken.
TEST_F(LirGenTransform, AColourMetAtAPhiTakesEachPathsTexture)
{
    // Texture 0 keeps the colour, texture 1 mixes its lanes.
    const float rows[6][4] = {
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0.5f}, {0, 2, 0, 0}, {0.25f, 0.25f, 0.5f, -0.125f},
    };
    colour_space_rows(rows);
    ASSERT_FALSE(HasFatalFailure());
    // The values are exact in binary16, and so are the sums.
    const float colours[2][4] = {{0.5f, 0.25f, 0.75f, 0.3f}, {0.125f, 0.5f, 0.25f, 0.9f}};
    // Works out the wanted lanes on the host from rows 3 * texture to 3 * texture + 2. Texture 1
    // with the second colour gives 0.125 + 0.5 = 0.625, 2 * 0.5 = 1 and 0.03125 + 0.125 + 0.125 -
    // 0.125 = 0.15625, with alpha 0.9 kept.
    auto expected = [&](int texture, const float(&c)[4]) {
        std::vector<float> out;
        for (uint32_t k = 0; k < 3; k++) {
            const float *m = rows[3 * texture + k];
            out.push_back(m[0] * c[0] + m[1] * c[1] + m[2] * c[2] + m[3]);
        }
        out.push_back(c[3]);
        return out;
    };
    struct Case {
        const char *what;
        int index[2];
    } cases[] = {
        {"one index node on both paths", {kShared, kShared}},
        {"the same texture on both paths", {1, 1}},
        {"a texture per path", {1, 0}},
        {"a texture per path, the other way", {0, 1}},
        {"no colour on the second path", {1, kUndefined}},
    };
    for (const Case &c : cases) {
        for (uint32_t taken = 0; taken < 2; taken++) {
            // An undefined colour has no result to compare with, so that path is not run. It is
            // still built as the phi's other input when path 0 is taken.
            if (c.index[taken] == kUndefined)
                continue;
            SCOPED_TRACE(testing::Message() << c.what << ", path " << taken);
            // The run follows one path; the other still reaches the phi
            // over its own edge.
            lir_function *f = lir_function_new(&context, 1, &vec4, "run", 1, 0, nullptr);
            ASSERT_NE(f, nullptr);
            lir_block *entry = lir_block_new(&context, f);
            lir_block *paths[2] = {lir_block_new(&context, f), lir_block_new(&context, f)};
            lir_block *join = lir_block_new(&context, f);
            // Lives in entry, which comes before both paths, so either path may use the same node.
            lir_node *shared = lir_build_int_const(&context, entry, 1, 1, LIR_SIZE_CLASS_16);
            ASSERT_NE(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_JUMP, nullptr, paths[taken], nullptr),
                      nullptr);
            // Created before the colours that feed it; each path adds its own input below.
            lir_node *phi = lir_node_new_phi(&context, join, vec4);
            ASSERT_NE(phi, nullptr);
            for (uint32_t p = 0; p < 2; p++) {
                lir_node *colour = nullptr;
                if (c.index[p] == kUndefined) {
                    colour = lir_node_new(paths[p], CMPBE_OP_UNDEF, vec4);
                } else {
                    lir_node *index =
                        c.index[p] == kShared
                            ? shared
                            : lir_build_int_const(&context, paths[p], uint64_t(c.index[p]), 1, LIR_SIZE_CLASS_16);
                    // The sampled colour, standing in for a texture operation.
                    colour = lir_node_new_unary(&context, paths[p], CMPBE_OP_COPY, vec4, index);
                    ASSERT_NE(colour, nullptr);
                    std::vector<uint64_t> value;
                    for (float v : colours[p])
                        value.push_back(f32_bits(v));
                    // Keyed by node, which keeps the colours of the two paths apart.
                    cb.given[colour] = value;
                }
                ASSERT_NE(colour, nullptr);
                ASSERT_NE(lir_block_set_terminator(&context, paths[p], CMPBE_TERM_KIND_JUMP, nullptr, join, nullptr),
                          nullptr);
                // The path that is not taken needs its input too, because it also jumps to join.
                ASSERT_NE(lir_phi_add_incoming(&context, join, phi, colour, paths[p]), nullptr);
            }
            // Built only when both inputs are in place, since the texture indices can be reached
            // only through them.
            lir_node *converted = lir_gen_color_space_convert(&context, join, phi);
            ASSERT_NE(converted, nullptr);
            ASSERT_NE(lir_block_make_exit(&context, join, 1, &converted), nullptr);
            lir_node *out = nullptr;
            bool incomplete = false;
            ASSERT_TRUE(lir_eval_function(&context, &pool, f, 1, &out, 1000, &incomplete, lir_gen_eval::callback, &cb,
                                          nullptr, nullptr));
            // A run that stopped early would have no result worth comparing.
            ASSERT_FALSE(incomplete);
            ASSERT_NE(out, nullptr);
            // The shared index node was built with the value 1, so both paths then use texture 1.
            const int texture = c.index[taken] == kShared ? 1 : c.index[taken];
            const std::vector<float> want = expected(texture, colours[taken]);
            for (uint32_t i = 0; i < 4; i++)
                EXPECT_EQ(bits_f32(lir_const_get_lane_bits(out, i)), want[i]) << "lane " << i;
        }
    }
}

// Refusal is a null result, which callers have to check for. In the test above one undefined path
// was acceptable because the other still named a texture.
TEST_F(LirGenTransform, AColourWithoutATextureIndexIsRefused)
{
    // A phi whose every path is undefined names no texture.
    lir_function *f = lir_function_new(&context, 1, &vec4, "run", 1, 0, nullptr);
    ASSERT_NE(f, nullptr);
    lir_block *entry = lir_block_new(&context, f);
    lir_block *join = lir_block_new(&context, f);
    lir_node *undefined = lir_node_new(entry, CMPBE_OP_UNDEF, vec4);
    ASSERT_NE(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_JUMP, nullptr, join, nullptr), nullptr);
    lir_node *phi = lir_node_new_phi(&context, join, vec4);
    ASSERT_NE(phi, nullptr);
    // This is the phi's only input, so following it leads to no index at all.
    ASSERT_NE(lir_phi_add_incoming(&context, join, phi, undefined, entry), nullptr);
    EXPECT_EQ(lir_gen_color_space_convert(&context, join, phi), nullptr);
    // Nor does a value that is no sample and no phi.
    EXPECT_EQ(lir_gen_color_space_convert(&context, entry, undefined), nullptr);
}

} // namespace
