// The texture-environment stages, built into a function of their own and
// run in the LIR evaluator with chosen varyings, uniforms and texels.

#include "compiler/lir/core/vexa_lir_construct.h"
#include "tests/gfx/blit/gles1/gles1_fs_eval_fixture.h"

namespace {

using namespace gles1_fs_eval;
using lir_gen_eval::f16_bits;

const float kPrimary[4] = {0.25f, 0.5f, 0.75f, 0.5f};
// Lanes g and b sit exactly at 0.5, so in a dot product that subtracts 0.5 first just lane r
// contributes. Alpha 0.2 differs from the dot products expected below, so a lane taken from the
// wrong half shows.
const float kConstant[4] = {0.6f, 0.5f, 0.5f, 0.2f};

TEST_F(Gles1FsStageTest, NoStageGivesThePrimaryColour)
{
    // Source 10 is the primary colour, so the final colour bypasses the combiners. The key has to
    // be complete before Create builds from it, and the inputs can be filled in just afterwards
    // because they are stored under the builder's symbols.
    Final(10);
    Create();
    Halves(GLES1_FS_PRIMARY_COLOR, {0.25f, 0.5f, 0.75f, 1.0f});
    ExpectColor(Run(), {0.25f, 0.5f, 0.75f, 1.0f});
}

TEST_F(Gles1FsStageTest, TwoSidedColourIsIndexedByFacing)
{
    // Facing is a 16-bit boolean: zero, or all ones.
    for (uint16_t facing : {uint16_t(0), uint16_t(0xffff)}) {
        SCOPED_TRACE(facing);
        // Each pass starts from an empty key and a new builder. The memory entries are keyed by
        // symbols of the released builder, so they are dropped with it.
        memset(&key, 0, sizeof key);
        gles1_fs_builder_release(builder);
        memory.clear();
        Final(10);
        // Bit 29 of word 0 makes source 10 read the two-sided colour and the facing in place of
        // the plain primary colour.
        key.words[0] |= 1u << 29;
        Create();
        // Two colours of four halves lie back to back. Facing 0 takes the first four values and
        // 0xffff the second four.
        Halves(GLES1_FS_PRIMARY_COLOR_TWOSIDED, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
        memory[builder->symbols[GLES1_FS_FRONT_FACING]] = {uint8_t(facing), uint8_t(facing >> 8)};
        if (facing == 0)
            ExpectColor(Run(), {0.1f, 0.2f, 0.3f, 0.4f});
        else
            ExpectColor(Run(), {0.5f, 0.6f, 0.7f, 0.8f});
    }
}

TEST_F(Gles1FsStageTest, JointModulateIsOneFourLaneCombine)
{
    Final(20);
    // Function 1 is modulate, source 11 is texel 0 and source 28 is previous, which here resolves
    // to the primary colour. Operand 0 reads rgb and operand 2 alpha, so the halves do the same
    // work on different lanes and can merge. Lane 1 gives 0.25 * 0.5 = 0.125.
    Stage(0, Combiner(1, 11, 0, 28, 0), Combiner(1, 11, 2, 28, 2));
    Create();
    Halves(GLES1_FS_PRIMARY_COLOR, {0.5f, 0.5f, 1.0f, 0.5f});
    Floats(GLES1_FS_TEXCOORD0, {0.5f, 0.25f, 0.0f, 0.0f});
    lir_node *built = nullptr;
    // Texel = (s, t, s, s) of the two-dimensional kind.
    ExpectColor(Run(&built), {0.25f, 0.125f, 0.5f, 0.25f});
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->opcode, CMPBE_OP_FSAT);
    // Look through the clamp: the merge has happened only if the multiply below it is four lanes
    // wide, not two narrower products joined later.
    lir_node *product = lir_node_get_operand(built, 0);
    EXPECT_EQ(product->opcode, CMPBE_OP_FMUL);
    EXPECT_EQ(lir_type_get_vector_width(product->type), 4u);
    // Both halves came from the rgba operand only.
    EXPECT_NE(builder->source_memo[11][4], nullptr);
    // The memo is indexed by source, then operand. Slot 4 is the rgba form; slots 0 and 2 would be
    // filled if the colour and alpha halves had been read separately.
    EXPECT_EQ(builder->source_memo[11][0], nullptr);
    EXPECT_EQ(builder->source_memo[11][2], nullptr);
}

// One dot-product case: the combine function, the scale codes of both halves, and the values
// expected in the three colour lanes and in alpha.
struct Dot3Case {
    const char *name;
    uint32_t function, rgb_scale, alpha_scale;
    float rgb, alpha;
};

TEST_F(Gles1FsStageTest, Dot3ScalesAndLanes)
{
    // x = y = (0.1, 0, 0) after the −0.5: the dot product is 0.01.
    const Dot3Case cases[] = {
        {"dot3 rgb at scale code 1 multiplies by 8", 6, 1, 0, 0.08f, 0.2f},
        {"dot3 rgba fills all lanes", 7, 0, 0, 0.04f, 0.04f},
        {"dot3 rgba alpha by 4 times its scale", 7, 0, 1, 0.04f, 0.08f},
    };
    for (const Dot3Case &c : cases) {
        SCOPED_TRACE(c.name);
        memset(&key, 0, sizeof key);
        gles1_fs_builder_release(builder);
        memory.clear();
        Final(20);
        // The dot product is 4 * 0.01 = 0.04, and scale code 1 doubles it to 0.08. The alpha half
        // is a replace that yields the constant's 0.2, which survives beside function 6. Function
        // 7 overrides it with the dot product, yet still applies the alpha half's own scale code.
        Stage(0, Combiner(c.function, 9, 0, 9, 0, 0, 0, c.rgb_scale), Combiner(0, 9, 2, 0, 0, 0, 0, c.alpha_scale));
        Create();
        Half4(GLES1_FS_CONSTANT_COLOR, kConstant);
        ExpectColor(Run(), {c.rgb, c.rgb, c.rgb, c.alpha});
    }
}

TEST_F(Gles1FsStageTest, InterpolateReusesTheFlippedOperand)
{
    Final(20);
    // a0 = constant, a1 = primary, a2 = texel alpha; the alpha half absent.
    Stage(0, Combiner(4, 9, 0, 10, 0, 11, 2), 0, true, false);
    Create();
    Half4(GLES1_FS_CONSTANT_COLOR, kConstant);
    Halves(GLES1_FS_PRIMARY_COLOR, {kPrimary[0], kPrimary[1], kPrimary[2], kPrimary[3]});
    // Texel (s, t, s, s): its alpha is s = 0.25.
    Floats(GLES1_FS_TEXCOORD0, {0.25f, 0.0f, 0.0f, 0.0f});
    const float a = 0.25f;
    std::vector<float> want;
    for (uint32_t i = 0; i < 3; i++)
        want.push_back(kConstant[i] * a + kPrimary[i] * (1 - a));
    // With the alpha half absent, alpha comes from previous, which is the primary colour here.
    want.push_back(kPrimary[3]);
    ExpectColor(Run(), want);
    // Slot 3 is one minus alpha. The key never names that operand for the texel; the stage built
    // it for the 1 - a2 factor. A later request has to return the same node instead of a second
    // subtraction.
    lir_node *flipped = builder->source_memo[11][3];
    ASSERT_NE(flipped, nullptr);
    EXPECT_EQ(gles1_fs_get_source(builder, 11, 3, 0), flipped);
}

TEST_F(Gles1FsStageTest, SpriteWithIdentityRotationSamplesThePointCoordinate)
{
    Final(11);
    // Bit 29 of word 3 makes stage 0 a sprite: its coordinate comes from the point coordinate
    // turned by the rotation, so texture coordinate 0 needs no value here.
    key.words[3] |= 1u << 29;
    Create();
    const float identity[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    Half4(GLES1_FS_ROTATE, identity);
    Floats(GLES1_FS_POINT_COORD, {0.125f, 0.75f});
    ExpectColor(Run(), {0.125f, 0.75f, 0.125f, 0.125f});
}

TEST_F(Gles1FsStageTest, RotationTurnsTheCoordinateAboutTheCentre)
{
    Final(11);
    key.words[3] |= 1u << 29;
    Create();
    // A quarter turn, column by column: (0, 1), (−1, 0).
    const float quarter[4] = {0.0f, 1.0f, -1.0f, 0.0f};
    Half4(GLES1_FS_ROTATE, quarter);
    // Relative to the centre (0.5, 0.5) the point is (0.25, 0). The matrix sends it to (0, 0.25),
    // and adding the centre back gives (0.5, 0.75). Reading the matrix row by row would give (0.5,
    // 0.25) instead, so the expected colour also fixes the column order.
    Floats(GLES1_FS_POINT_COORD, {0.75f, 0.5f});
    ExpectColor(Run(), {0.5f, 0.75f, 0.5f, 0.5f});
}

TEST_F(Gles1FsStageTest, ColourSpaceConversionDotsEachRow)
{
    Final(11);
    // The top three bits of word 2 hold the texture kind of stage 0. Kind 3 is a two-dimensional
    // texture that may be converted, and bit 30 of word 3 switches the conversion on; both are
    // needed.
    key.words[2] |= 3u << 29;
    key.words[3] |= 1u << 30;
    Create();
    Floats(GLES1_FS_TEXCOORD0, {0.5f, 0.25f, 0.0f, 0.0f});
    // Rows of stage 0: swap r and g, b = 0.5 + r.
    std::vector<uint8_t> bytes(192);
    // Lanes 0 to 2 of a row weigh the texel's r, g and b, and lane 3 is a constant added to the
    // sum. The third row gives 0.5 + 0.5 = 1.0. Alpha is not touched by the rows.
    const float rows[3][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0.5f}};
    for (uint32_t r = 0; r < 3; r++)
        for (uint32_t i = 0; i < 4; i++) {
            const uint16_t h = f16_bits(rows[r][i]);
            // A row is four halves, 8 bytes, and a stage has three rows, 24 bytes. Eight stages
            // make the 192 bytes of the buffer, with stage 0 at the start.
            memcpy(&bytes[8 * r + 2 * i], &h, 2);
        }
    memory[builder->symbols[GLES1_FS_COLOR_SPACE_COEFF]] = bytes;
    // Texel (0.5, 0.25, 0.5, 0.5).
    ExpectColor(Run(), {0.25f, 0.5f, 1.0f, 0.5f});
}

// A key that must be refused: the source of the final colour, the two combiners of stage 0 and the
// texture kind of stage 0.
struct FailCase {
    const char *name;
    uint32_t final_source, rgb, alpha, kind;
};

TEST_F(Gles1FsStageTest, InvalidKeysFail)
{
    const FailCase cases[] = {
        {"a stage naming its own result", 20, Combiner(1, 20, 0, 10, 0), Combiner(0, 28, 2), 0},
        {"a later stage's cycle through previous", 21, Combiner(0, 28, 0), Combiner(0, 28, 2), 0},
        {"operand 6", 20, Combiner(0, 10, 6), Combiner(0, 28, 2), 0},
        {"source 0", 20, Combiner(1, 0, 0, 10, 0), Combiner(0, 28, 2), 0},
        {"source 29", 20, Combiner(0, 29, 0), Combiner(0, 28, 2), 0},
        {"texture kind 7", 20, Combiner(0, 11, 0), Combiner(0, 28, 2), 7},
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.name);
        memset(&key, 0, sizeof key);
        gles1_fs_builder_release(builder);
        Final(c.final_source);
        Stage(0, c.rgb, c.alpha);
        // The kind shares word 2 with the colour combiner of stage 0, so it is merged in after
        // Stage has filled that word.
        key.words[2] |= c.kind << 29;
        if (c.final_source == 21)
            // Stage 1 reads stage 0's result, which reads stage 1's.
            Stage(0, 0, 0), key.words[2] = Combiner(0, 21, 0), Stage(1, Combiner(0, 28, 0), Combiner(0, 28, 2));
        Create();
        // Nodes are built into the builder's current block. Run takes care of that elsewhere; a
        // direct call needs the block chosen first.
        builder->current = builder->blocks[2];
        // A bad key is reported as a null node. For the cyclic keys this also means that the
        // recursion through the sources ends.
        EXPECT_EQ(gles1_fs_get_source(builder, c.final_source, 4, 8), nullptr);
    }
}

TEST_F(Gles1FsStageTest, OperandsOutOfRangeFail)
{
    // The key names nothing invalid here, so the failures below come from the arguments alone.
    Create();
    builder->current = builder->blocks[2];
    lir_node *colour = gles1_fs_read_symbol(builder, GLES1_FS_PRIMARY_COLOR);
    ASSERT_NE(colour, nullptr);
    // Operands run from 0 to 5. Source 10 is valid, so the later request fails through its
    // operand. Stages and textures run from 0 to 7, which makes 8 the first index out of range.
    EXPECT_EQ(gles1_fs_apply_operand(builder, 6, colour), nullptr);
    EXPECT_EQ(gles1_fs_apply_operand(builder, 7, colour), nullptr);
    EXPECT_EQ(gles1_fs_get_source(builder, 10, 6, 0), nullptr);
    EXPECT_EQ(gles1_fs_build_stage(builder, 8), nullptr);
    EXPECT_EQ(gles1_fs_sample_texture(builder, 8), nullptr);
}

// ---- helpers of the tables below ----

const float kStageConstant[4] = {0.5f, 0.25f, 1.0f, 0.75f};

// The expected counterpart of the saturate that ends a stage's combine.
float Clamp01(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// Lane i of v under operand o, as the stages read it.
float Operand(const float v[4], uint32_t o, uint32_t i)
{
    // Operands 2 and 3 spread alpha over the lanes, the others read the lane itself, and odd
    // operands invert. For kConstant, operand 3 gives 1 - 0.2 = 0.8 in any lane. Operands 0 and 4
    // agree here because they differ in width, not in lane values.
    const float x = o == 2 || o == 3 ? v[3] : v[i];
    return (o & 1u) != 0 ? 1.0f - x : x;
}

// Counts within the one block given, following its node list from the first node. An empty block
// gives 0.
uint32_t CountOpcode(const lir_block *block, uint32_t opcode)
{
    uint32_t n = 0;
    for (const lir_node *node = block->first_node; node != nullptr; node = node->next)
        n += node->opcode == opcode ? 1u : 0u;
    return n;
}

// Adds what table-driven tests need to run many keys in one test. The order within a pass is
// Reset, then the key, then Create or CreateWith, then the input values, then Run or a direct
// call.
class Gles1FsStageTableTest : public Gles1FsStageTest {
  protected:
    void Reset()
    {
        memset(&key, 0, sizeof key);
        gles1_fs_builder_release(builder);
        // Between Reset and the next create the pointer is null instead of naming a released
        // builder.
        builder = nullptr;
        memory.clear();
    }
    // The initial previous is a five-bit field at bit 16 of word 0. The old value is cleared
    // first, so this can follow Final and replace what the key already holds. A source above 31
    // would spill into the bits above.
    void SetInitialPrevious(uint32_t source) { key.words[0] = (key.words[0] & ~(31u << 16)) | source << 16; }
    // The override string switches compiler features on or off; a null pointer passes none. The
    // ASSERT leaves only this helper when it fails, not the calling test.
    void CreateWith(const char *overrides)
    {
        builder = gles1_fs_builder_create(&pool, &key, kGpu, overrides);
        ASSERT_NE(builder, nullptr);
    }
    // Constant colour, primary colour and stage constant 0.
    void ThreeColours(const float c[4], const float p[4], const float k[4])
    {
        // These writes go through the builder's symbols, so they must follow the create of the
        // same pass.
        Half4(GLES1_FS_CONSTANT_COLOR, c);
        Half4(GLES1_FS_PRIMARY_COLOR, p);
        Half4(GLES1_FS_STAGE_CONSTANT0, k);
    }
};

struct CombineCase {
    const char *name;
    uint32_t function;
    // Gives one lane of the expected result before clamping. The lambdas in the table capture
    // nothing, which lets them convert to this plain function pointer.
    float (*lane)(float c, float p, float k);
};

TEST_F(Gles1FsStageTableTest, CombineFunctionsOverTheirArguments)
{
    // a0 = constant colour, a1 = primary colour, a2 = stage constant 0.
    const CombineCase cases[] = {
        {"replace", 0, [](float c, float, float) { return c; }},
        {"modulate", 1, [](float c, float p, float) { return c * p; }},
        {"add, clamped above", 2, [](float c, float p, float) { return c + p; }},
        {"add signed", 3, [](float c, float p, float) { return c + p - 0.5f; }},
        {"interpolate", 4, [](float c, float p, float k) { return c * k + p * (1.0f - k); }},
        {"subtract, clamped below", 5, [](float c, float p, float) { return c - p; }},
    };
    for (const CombineCase &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Final(20);
        // Both halves use the same function and sources, with operand 0 for colour and 2 for
        // alpha, so they can be joined into one rgba combine. A function ignores the arguments it
        // has no use for.
        Stage(0, Combiner(c.function, 9, 0, 10, 0, 1, 0), Combiner(c.function, 9, 2, 10, 2, 1, 2));
        Create();
        ThreeColours(kConstant, kPrimary, kStageConstant);
        // Lane 2 is where the clamp matters: add gives 0.5 + 0.75 = 1.25, clamped to 1, and
        // subtract gives 0.5 - 0.75 = -0.25, clamped to 0.
        std::vector<float> want;
        for (uint32_t i = 0; i < 4; i++)
            want.push_back(Clamp01(c.lane(kConstant[i], kPrimary[i], kStageConstant[i])));
        lir_node *built = nullptr;
        ExpectColor(Run(&built), want);
        // The two halves agree: one clamped 4-lane value from rgba reads.
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->opcode, CMPBE_OP_FSAT);
        EXPECT_EQ(lir_type_get_vector_width(built->type), 4u);
        // Replace reads only the constant colour, which is never kept.
        if (c.function != 0) {
            EXPECT_NE(builder->source_memo[10][4], nullptr);
            EXPECT_EQ(builder->source_memo[10][0], nullptr);
            EXPECT_EQ(builder->source_memo[10][2], nullptr);
        }
    }
}

TEST_F(Gles1FsStageTableTest, OperandsSelectAndInvertLanes)
{
    // Replace: the colour half from the constant colour, the alpha half from
    // the primary colour under the operands given.
    const uint32_t pairs[][2] = {{0, 2}, {1, 3}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {0, 5}, {3, 4}};
    for (const auto &pair : pairs) {
        SCOPED_TRACE(testing::Message() << "rgb operand " << pair[0] << ", alpha operand " << pair[1]);
        Reset();
        Final(20);
        Stage(0, Combiner(0, 9, pair[0]), Combiner(0, 10, pair[1]));
        Create();
        ThreeColours(kConstant, kPrimary, kStageConstant);
        // The alpha half is evaluated at lane 3, where operands 2 and 4 pick the same value. The
        // pair (3, 4) gives 1 - 0.2 = 0.8 in the colour lanes and the primary alpha 0.5 in the
        // last.
        ExpectColor(Run(), {Operand(kConstant, pair[0], 0), Operand(kConstant, pair[0], 1),
                            Operand(kConstant, pair[0], 2), Operand(kPrimary, pair[1], 3)});
    }
}

TEST_F(Gles1FsStageTableTest, ThreeLaneArgumentsBesideFourLaneOnesKeepTheirLanes)
{
    const float c[4] = {0.9f, 0.7f, 0.625f, 1.0f};
    const float p[4] = {0.75f, 0.25f, 1.0f, 0.5f};
    // With these values the sum is 0.4 * 0.25 - 0.2 * 0.25 + 0.125 * 0.5 = 0.1125, and four times
    // that is 0.45.
    const float dot =
        4.0f * ((c[0] - 0.5f) * (p[0] - 0.5f) + (c[1] - 0.5f) * (p[1] - 0.5f) + (c[2] - 0.5f) * (p[2] - 0.5f));
    // Operand 0 yields three lanes and operand 4 yields four, so one combine gets arguments of
    // different widths and must pair them lane by lane. In the interpolate row the third argument
    // is inverted, so the weights swap: lane 0 is 0.9 * 0.5 + 0.75 * 0.5 = 0.825.
    struct Case {
        const char *name;
        uint32_t rgb;
        float want[3];
    } cases[] = {
        {"modulate of rgb and rgba", Combiner(1, 9, 0, 10, 4), {c[0] * p[0], c[1] * p[1], c[2] * p[2]}},
        {"dot3 rgb of rgb and rgba", Combiner(6, 9, 0, 10, 4), {dot, dot, dot}},
        {"interpolate of rgb, rgba and one minus rgb",
         Combiner(4, 9, 0, 10, 4, 1, 1),
         {c[0] * (1 - kStageConstant[0]) + p[0] * kStageConstant[0],
          c[1] * (1 - kStageConstant[1]) + p[1] * kStageConstant[1],
          c[2] * (1 - kStageConstant[2]) + p[2] * kStageConstant[2]}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        Final(20);
        // The alpha half differs, so the colour half is combined alone.
        Stage(0, k.rgb, Combiner(0, 10, 2));
        Create();
        ThreeColours(c, p, kStageConstant);
        ExpectColor(Run(), {Clamp01(k.want[0]), Clamp01(k.want[1]), Clamp01(k.want[2]), p[3]});
    }
}

TEST_F(Gles1FsStageTableTest, ScaleCodesMultiplyEachHalf)
{
    // Indexed by scale code. Code 3 multiplies by zero, so that half comes out as 0.
    const float factors[4] = {1.0f, 2.0f, 4.0f, 0.0f};
    const uint32_t codes[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {1, 0}, {0, 3}, {2, 1}};
    for (const auto &code : codes) {
        SCOPED_TRACE(testing::Message() << "rgb scale code " << code[0] << ", alpha scale code " << code[1]);
        Reset();
        Final(20);
        Stage(0, Combiner(1, 9, 0, 10, 0, 0, 0, code[0]), Combiner(1, 9, 2, 10, 2, 0, 0, code[1]));
        Create();
        ThreeColours(kConstant, kPrimary, kStageConstant);
        std::vector<float> want;
        // Lane 3 takes the alpha code, the others the colour code. For codes (2, 1), lane 0 is 0.6
        // * 0.25 * 4 = 0.6 and alpha is 0.2 * 0.5 * 2 = 0.2. Lane 2 would be 1.5 and is clamped to
        // 1.
        for (uint32_t i = 0; i < 4; i++)
            want.push_back(Clamp01(kConstant[i] * kPrimary[i] * factors[code[i == 3 ? 1 : 0]]));
        lir_node *built = nullptr;
        ExpectColor(Run(&built), want);
        ASSERT_NE(built, nullptr);
        // Equal factors scale the one joint value; unequal ones each half.
        EXPECT_EQ(built->opcode, code[0] == code[1] ? uint32_t(CMPBE_OP_FSAT) : uint32_t(CMPBE_OP_COMBINE));
    }
}

TEST_F(Gles1FsStageTableTest, AnAbsentHalfPassesThePreviousValueUnclamped)
{
    // Previous of stage 0 is the primary colour, outside [0, 1] here.
    const float p[4] = {1.5f, 0.5f, 0.25f, 1.5f};
    // Values beyond both ends show where a clamp is applied: a present colour half turns 2.0 into
    // 1 and -1.0 into 0, while a passed-through 1.5 must stay 1.5.
    const float c[4] = {2.0f, 0.5f, -1.0f, 0.375f};
    struct Case {
        const char *name;
        bool rgb_present, alpha_present;
        float want[4];
    } cases[] = {
        {"alpha absent", true, false, {1.0f, 0.5f, 0.0f, p[3]}},
        {"colour absent", false, true, {p[0], p[1], p[2], c[3]}},
        {"both absent", false, false, {p[0], p[1], p[2], p[3]}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        Final(20);
        // Both combiners are written even when their half is absent, so the presence flags alone
        // decide whether they count.
        Stage(0, Combiner(0, 9, 0), Combiner(0, 9, 2), k.rgb_present, k.alpha_present);
        Create();
        ThreeColours(c, p, kStageConstant);
        ExpectColor(Run(), {k.want[0], k.want[1], k.want[2], k.want[3]});
    }
}

TEST_F(Gles1FsStageTableTest, SourcesReadTheirValues)
{
    struct Case {
        const char *name;
        // In the rows that name a source directly, the initial previous is a different source, so
        // reading previous by mistake gives another colour. Source 19 and source 28 in stage 0
        // both lead to the initial previous.
        uint32_t source, initial_previous;
        uint32_t symbol;
    } cases[] = {
        {"source 1: stage constant 0", 1, 10, GLES1_FS_STAGE_CONSTANT0},
        {"source 5: stage constant 4", 5, 10, GLES1_FS_STAGE_CONSTANT0 + 4},
        {"source 8: stage constant 7", 8, 10, GLES1_FS_STAGE_CONSTANT0 + 7},
        {"source 9: constant colour", 9, 10, GLES1_FS_CONSTANT_COLOR},
        {"source 10: primary colour", 10, 9, GLES1_FS_PRIMARY_COLOR},
        {"source 19: the initial previous", 19, 6, GLES1_FS_STAGE_CONSTANT0 + 5},
        {"previous in stage 0: the initial previous", 28, 9, GLES1_FS_CONSTANT_COLOR},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        Final(20);
        SetInitialPrevious(k.initial_previous);
        Stage(0, Combiner(0, k.source, 0), Combiner(0, k.source, 2));
        Create();
        // Every colour symbol its own values.
        const uint32_t symbols[] = {GLES1_FS_CONSTANT_COLOR, GLES1_FS_PRIMARY_COLOR};
        for (uint32_t j = 0; j < 10; j++) {
            const uint32_t symbol = j < 8 ? GLES1_FS_STAGE_CONSTANT0 + j : symbols[j - 8];
            // Lane 0 rises by 1/16 for each symbol, which makes the colours distinct. The largest
            // j, 9, gives (0.5625, 0.5, 0.8125, 0.4375), so the values stay inside [0, 1] and the
            // stage's clamp leaves them alone.
            const float v[4] = {0.0625f * float(j), 0.5f, 0.0625f * float(j) + 0.25f, 1.0f - 0.0625f * float(j)};
            Half4(symbol, v);
        }
        // Maps the expected symbol back to the index its values were made from: 0 to 7 for the
        // stage constants, 8 for the constant colour, 9 for the primary colour.
        const uint32_t j = k.symbol == GLES1_FS_CONSTANT_COLOR
                               ? 8
                               : (k.symbol == GLES1_FS_PRIMARY_COLOR ? 9 : k.symbol - GLES1_FS_STAGE_CONSTANT0);
        ExpectColor(Run(), {0.0625f * float(j), 0.5f, 0.0625f * float(j) + 0.25f, 1.0f - 0.0625f * float(j)});
    }
}

TEST_F(Gles1FsStageTableTest, StagesChainThroughPrevious)
{
    // Stage k adds stage constant k to its previous; the primary colour
    // starts the chain at 0. Final colour 28 is stage 7's result.
    const uint32_t finals[] = {28, 27, 23, 20};
    for (uint32_t final_source : finals) {
        SCOPED_TRACE(final_source);
        Reset();
        Final(final_source);
        for (uint32_t k = 0; k < 8; k++)
            Stage(k, Combiner(2, 28, 0, 1 + k, 0), Combiner(2, 28, 2, 1 + k, 2));
        Create();
        const float zero[4] = {0, 0, 0, 0};
        Half4(GLES1_FS_PRIMARY_COLOR, zero);
        for (uint32_t k = 0; k < 8; k++) {
            // The totals never pass 1, so the clamp in each stage cannot hide a missing or
            // repeated one. After stage 3 the sum is (0.15625, 0.125, 0.25, 0.5); after stage 7 it
            // is (0.5625, 0.25, 0.5, 1.0).
            const float v[4] = {float(k + 1) / 64.0f, 1.0f / 32.0f, 1.0f / 16.0f, 1.0f / 8.0f};
            Half4(GLES1_FS_STAGE_CONSTANT0 + k, v);
        }
        const uint32_t last = final_source == 28 ? 7 : final_source - 20;
        std::vector<float> want(4, 0.0f);
        for (uint32_t k = 0; k <= last; k++) {
            want[0] += float(k + 1) / 64.0f;
            want[1] += 1.0f / 32.0f;
            want[2] += 1.0f / 16.0f;
            want[3] += 1.0f / 8.0f;
        }
        ExpectColor(Run(), want);
    }
}

TEST_F(Gles1FsStageTableTest, SourcesAreBuiltOnceExceptTheUniformConstants)
{
    // Stage 0 = t × t, stage 1 = stage 0 + (1 − t): texel 0 read by both.
    Final(21);
    Stage(0, Combiner(1, 11, 0, 11, 0), Combiner(1, 11, 2, 11, 2));
    Stage(1, Combiner(2, 28, 0, 11, 1), Combiner(2, 28, 2, 11, 3));
    Create();
    Floats(GLES1_FS_TEXCOORD0, {0.5f, 0.25f, 0.0f, 0.0f});
    const float t[4] = {0.5f, 0.25f, 0.5f, 0.5f};
    // Lane 0 is 0.25 + 1 - 0.5 = 0.75, and lane 1 is 0.0625 + 1 - 0.25 = 0.8125.
    std::vector<float> want;
    for (uint32_t i = 0; i < 4; i++)
        want.push_back(Clamp01(Clamp01(t[i] * t[i]) + 1.0f - t[i]));
    ExpectColor(Run(), want);
    // Several reads of texel 0 across two stages must share one sample and one coordinate read.
    // The current block is still the one Run built into, so this count has to come before the
    // direct calls below add nodes.
    EXPECT_EQ(CountOpcode(builder->current, CMPBE_OP_TEX_165), 1u);
    EXPECT_EQ(CountOpcode(builder->current, CMPBE_OP_PURE_READ_F), 1u);

    struct Case {
        uint32_t source;
        bool kept;
    } cases[] = {{1, false}, {8, false}, {9, false}, {10, true}, {11, true}, {20, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.source);
        lir_node *first = gles1_fs_get_source(builder, k.source, 4, 1);
        ASSERT_NE(first, nullptr);
        lir_node *second = gles1_fs_get_source(builder, k.source, 4, 1);
        // A kept source returns the same node twice and sits in its rgba memo slot. The constant
        // sources 1, 8 and 9 give a new node each time and leave the slot without it.
        EXPECT_EQ(first == second, k.kept);
        EXPECT_EQ(builder->source_memo[k.source][4] == first, k.kept);
    }
}

struct KindCase {
    const char *name;
    uint32_t kind, stage;
    bool projection_feature;
    // The projection field expected in the texture node: 0 when the shader has divided the
    // coordinates or there is nothing to divide, 2 for stq and 3 for strq when the sampler
    // divides. Kind 2 stays at 0 even with the feature on.
    uint32_t projection;
    // The evaluator's texel repeats the coordinates it was given, and lanes they do not cover take
    // s. Three coordinates therefore read back as (x, y, z, x) and four as (x, y, z, w).
    float want[4];
};

TEST_F(Gles1FsStageTableTest, TextureKindsShapeTheCoordinates)
{
    // The divisors differ, so the wrong one is visible: s / r is 0.25 while s / q is 0.125.
    const float s = 0.5f, t = 0.25f, r = 2.0f, q = 4.0f;
    const KindCase cases[] = {
        {"2D", 0, 0, false, 0, {s, t, s, s}},
        {"2D with the projection feature", 0, 0, true, 0, {s, t, s, s}},
        {"stq divided", 1, 0, false, 0, {s / r, t / r, 1.0f, s / r}},
        {"stq by the sampler", 1, 0, true, 2, {s, t, r, s}},
        {"strq divided", 2, 0, false, 0, {s / q, t / q, r / q, 1.0f}},
        {"strq divided with the projection feature", 2, 0, true, 0, {s / q, t / q, r / q, 1.0f}},
        {"convertible 2D of stage 5", 3, 5, false, 0, {s, t, s, s}},
        {"convertible stq divided", 4, 0, false, 0, {s / r, t / r, 1.0f, s / r}},
        {"convertible stq by the sampler of stage 3", 4, 3, true, 2, {s, t, r, s}},
        {"convertible strq divided", 5, 0, false, 0, {s / q, t / q, r / q, 1.0f}},
        {"convertible strq by the sampler", 5, 7, true, 3, {s, t, r, q}},
    };
    for (const KindCase &k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        // The texel itself: stage k's combiners stay absent.
        Final(11 + k.stage);
        // Stage k keeps its texture kind in the top three bits of word 2 + 2 * k.
        key.words[2 + 2 * k.stage] |= k.kind << 29;
        // The feature is forced one way or the other, so the outcome does not rest on the default
        // of the GPU chosen.
        CreateWith(k.projection_feature ? "+ISA_implements_texture_projection" : "-ISA_implements_texture_projection");
        Floats(GLES1_FS_TEXCOORD0 + k.stage, {s, t, r, q});
        lir_node *built = nullptr;
        ExpectColor(Run(&built), {k.want[0], k.want[1], k.want[2], k.want[3]});
        ASSERT_NE(built, nullptr);
        ASSERT_EQ(built->opcode, CMPBE_OP_TEX_165);
        EXPECT_EQ(built->payload.tex.w[0], 1u);
        EXPECT_EQ(built->payload.tex.w[1], 0u);
        EXPECT_EQ(built->payload.tex.w[2], 2u);
        EXPECT_EQ(built->payload.tex.w[3], 0u);
        EXPECT_EQ(lir_node_tex_h1(built), k.projection);
        EXPECT_EQ(lir_node_tex_h0(built), 5u);
        // The first two operands must both be the address of the sampler belonging to the sampled
        // stage, as a 16-bit value.
        for (uint32_t i = 0; i < 2; i++) {
            lir_node *sampler = lir_node_get_operand(built, i);
            ASSERT_EQ(sampler->opcode, CMPBE_OP_SYMBOL_ADDRESS);
            EXPECT_EQ(sampler->payload.symbol, builder->symbols[GLES1_FS_STAGE_SAMPLER0 + k.stage]);
            EXPECT_EQ(lir_type_get_element_size(sampler->type), LIR_SIZE_CLASS_16);
        }
        EXPECT_EQ(lir_node_get_operand(built, 3)->type, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1));
        EXPECT_EQ(lir_node_get_operand(built, 4)->type, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1));
        EXPECT_EQ(lir_node_get_operand(built, 5)->type, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 3));
    }
}

TEST_F(Gles1FsStageTableTest, CubeMapsSampleTheConvertedFace)
{
    Final(12);
    // Word 4 is the colour word of stage 1, and kind 6 is a cube map. Source 12, the final colour,
    // is that stage's texel.
    key.words[4] |= 6u << 29;
    Create();
    Floats(GLES1_FS_TEXCOORD0 + 1, {0.5f, -0.25f, 1.0f, 3.0f});
    Record cb;
    cb.memory = &memory;
    lir_node *texel = nullptr, *face = nullptr;
    // The face node exists only once the source is built, while its value must be known before
    // evaluation. The callback therefore builds the texel, finds the cube transform beneath the
    // coordinate swizzle, supplies its result and then returns the node to evaluate.
    std::vector<uint64_t> lanes = RunWith(cb, [&](lir_block *block) -> lir_node * {
        builder->current = block;
        texel = gles1_fs_get_source(builder, 12, 4, 8);
        if (texel == nullptr || texel->opcode != CMPBE_OP_TEX_165)
            return nullptr;
        lir_node *coordinates = lir_node_get_operand(texel, 2);
        face = coordinates->opcode == CMPBE_OP_SWIZZLE ? lir_node_get_operand(coordinates, 0) : nullptr;
        if (face == nullptr || face->opcode != CMPBE_OP_CUBE_TRANSFORM)
            return nullptr;
        // The face coordinates the unit would compute.
        cb.given[face] = {lir_gen_eval::f32_bits(0.375f), lir_gen_eval::f32_bits(0.625f)};
        return texel;
    });
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(lanes.size(), 4u);
    // The lanes come back as raw 16-bit patterns. The expected colour repeats the supplied face
    // coordinates, which shows that the sample uses them and not the direction.
    ExpectColor({bits_f16(lanes[0]), bits_f16(lanes[1]), bits_f16(lanes[2]), bits_f16(lanes[3])},
                {0.375f, 0.625f, 0.375f, 0.375f});
    EXPECT_EQ(face->type, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 2));
    // The transform takes a three-lane direction, so the fourth coordinate, 3.0 here, has no part
    // in it.
    lir_node *direction = lir_node_get_operand(face, 0);
    EXPECT_EQ(direction->type, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 3));
    EXPECT_EQ(lir_node_get_operand(direction, 0)->opcode, CMPBE_OP_PURE_READ_F);
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(texel->payload.tex.w[i], i == 0 ? 1u : 0u) << i;
    EXPECT_EQ(lir_node_tex_h1(texel), 0u);
    EXPECT_EQ(lir_node_tex_h0(texel), 7u);
}

TEST_F(Gles1FsStageTableTest, ColourSpaceConversionTakesTheStageRows)
{
    const float s = 0.5f, t = 0.25f, r = 2.0f, q = 4.0f;
    struct Case {
        const char *name;
        uint32_t kind, stage;
        bool conversion;
        float texel[4];
    } cases[] = {
        {"convertible 2D of stage 1", 3, 1, true, {s, t, s, s}},
        {"convertible stq of stage 2", 4, 2, true, {s / r, t / r, 1.0f, s / r}},
        {"convertible strq of stage 7", 5, 7, true, {s / q, t / q, r / q, 1.0f}},
        {"convertible without the bit", 3, 1, false, {s, t, s, s}},
        {"2D ignores the bit", 0, 1, true, {s, t, s, s}},
        {"stq ignores the bit", 1, 2, true, {s / r, t / r, 1.0f, s / r}},
        {"cube ignores the bit", 6, 3, true, {0, 0, 0, 0}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        Final(11 + k.stage);
        key.words[2 + 2 * k.stage] |= k.kind << 29;
        // Bit 30 of word 3 + 2 * stage asks for conversion. It takes effect for kinds 3 to 5 and
        // must change nothing for the others.
        key.words[3 + 2 * k.stage] |= (k.conversion ? 1u : 0u) << 30;
        CreateWith(nullptr);
        Floats(GLES1_FS_TEXCOORD0 + k.stage, {s, t, r, q});
        // Every stage's rows: row i of stage j picks lane (i + j) % 3 and
        // adds j / 8; only the sampled stage's must be read.
        std::vector<uint8_t> bytes(192);
        for (uint32_t j = 0; j < 8; j++)
            for (uint32_t i = 0; i < 3; i++)
                for (uint32_t l = 0; l < 4; l++) {
                    // In stage 1, row 0 picks lane 1 and adds 0.125, so a texel of (0.5, 0.25,
                    // 0.5, 0.5) becomes (0.375, 0.625, 0.625, 0.5). Rows taken from another stage
                    // would give a different offset.
                    const float v = l == (i + j) % 3 ? 1.0f : (l == 3 ? float(j) / 8.0f : 0.0f);
                    const uint16_t h = f16_bits(v);
                    memcpy(&bytes[24 * j + 8 * i + 2 * l], &h, 2);
                }
        memory[builder->symbols[GLES1_FS_COLOR_SPACE_COEFF]] = bytes;
        // The expected texel of the cube row is a placeholder that is never compared.
        if (k.kind == 6) {
            // The face is the unit's to compute: only the node is looked at,
            // the sample itself, not converted.
            builder->current = builder->blocks[2];
            lir_node *texel = gles1_fs_get_source(builder, 11 + k.stage, 4, 8);
            ASSERT_NE(texel, nullptr);
            EXPECT_EQ(texel->opcode, CMPBE_OP_TEX_165);
            continue;
        }
        std::vector<float> got = Run();
        std::vector<float> want(k.texel, k.texel + 4);
        // The converted value is not clamped: for stage 2, lane 0 is 1.0 + 0.25 = 1.25.
        if (k.conversion && k.kind >= 3)
            for (uint32_t i = 0; i < 3; i++)
                want[i] = k.texel[(i + k.stage) % 3] + float(k.stage) / 8.0f;
        ExpectColor(got, want);
    }
}

// Extends the earlier failure table with the initial previous, the presence of each half, and a
// texture kind that can belong to a stage other than the one with the combiners.
struct BadKeyCase {
    const char *name;
    uint32_t final_source, initial_previous, stage, rgb, alpha;
    bool rgb_present, alpha_present;
    uint32_t kind_stage, kind;
};

TEST_F(Gles1FsStageTableTest, MoreInvalidKeysFail)
{
    const BadKeyCase cases[] = {
        {"source 30", 20, 10, 0, Combiner(0, 30, 0), Combiner(0, 28, 2), true, true, 0, 0},
        {"source 31 in the alpha half", 20, 10, 0, Combiner(0, 10, 0), Combiner(0, 31, 2), true, true, 0, 0},
        {"operand 7", 20, 10, 0, Combiner(0, 10, 7), Combiner(0, 28, 2), true, true, 0, 0},
        {"operand 6 in the alpha half", 20, 10, 0, Combiner(0, 10, 0), Combiner(0, 10, 6), true, true, 0, 0},
        {"source 0 as the third argument of interpolate", 20, 10, 0, Combiner(4, 9, 0, 10, 0), Combiner(0, 28, 2), true,
         true, 0, 0},
        {"an initial previous naming itself", 20, 19, 0, Combiner(0, 28, 0), Combiner(0, 28, 2), true, true, 0, 0},
        {"an initial previous of 0", 20, 0, 0, Combiner(0, 28, 0), Combiner(0, 28, 2), true, true, 0, 0},
        {"an initial previous naming stage 0's result", 20, 20, 0, Combiner(0, 28, 0), Combiner(0, 28, 2), true, true,
         0, 0},
        {"an absent stage over an invalid initial previous", 20, 29, 0, 0, 0, false, false, 0, 0},
        {"texture kind 7 of a stage without combiners", 20, 10, 0, Combiner(1, 14, 0, 10, 0), Combiner(0, 28, 2), true,
         true, 3, 7},
        {"a final colour of source 0", 0, 10, 0, Combiner(0, 10, 0), Combiner(0, 10, 2), true, true, 0, 0},
        {"a final colour of source 29", 29, 10, 0, Combiner(0, 10, 0), Combiner(0, 10, 2), true, true, 0, 0},
    };
    for (const BadKeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Final(c.final_source);
        // An initial previous is itself looked up as a source. Naming 19 therefore leads back to
        // itself, and naming 20 leads to stage 0, which asks for previous again; both have to end
        // in a null node.
        SetInitialPrevious(c.initial_previous);
        Stage(c.stage, c.rgb, c.alpha, c.rgb_present, c.alpha_present);
        // In the kind 7 row, stage 0 reads source 14, the texel of stage 3. The bad kind sits in
        // stage 3's word, so it is met only by following that source.
        key.words[2 + 2 * c.kind_stage] |= c.kind << 29;
        Create();
        builder->current = builder->blocks[2];
        EXPECT_EQ(gles1_fs_get_source(builder, c.final_source, 4, 8), nullptr);
    }
}

TEST_F(Gles1FsStageTableTest, AnInitialPreviousOfPreviousFailsInEveryStage)
{
    // Read from stage 2, previous would be stage 1's result (a constant);
    // the initial previous is stage 0's, where previous is itself.
    for (uint32_t asking : {0u, 2u}) {
        SCOPED_TRACE(asking);
        Reset();
        Final(20 + asking);
        SetInitialPrevious(28);
        Stage(1, Combiner(0, 9, 0), Combiner(0, 9, 2));
        // Source 19 must resolve the same way whichever stage asks. If previous were taken
        // relative to stage 2, the lookup would find stage 1's constant colour and succeed.
        Stage(asking, Combiner(0, 19, 0), Combiner(0, 19, 2));
        Create();
        builder->current = builder->blocks[2];
        EXPECT_EQ(gles1_fs_get_source(builder, 20 + asking, 4, 8), nullptr);
        // The failed lookup must leave no node in the memo, or a later request could pick it up as
        // a valid one.
        EXPECT_EQ(builder->source_memo[19][4], nullptr);
    }
}

// Takes one symbol away from a working key at a time, and expects the source that depends on it to
// return null.
TEST_F(Gles1FsStageTableTest, AMissingSymbolFailsItsSource)
{
    struct Case {
        const char *name;
        uint32_t symbol, source;
        bool sprite, two_sided;
    } cases[] = {
        {"constant colour", GLES1_FS_CONSTANT_COLOR, 9, false, false},
        {"stage constant 3", GLES1_FS_STAGE_CONSTANT0 + 3, 4, false, false},
        {"primary colour", GLES1_FS_PRIMARY_COLOR, 10, false, false},
        {"facing of the two-sided colour", GLES1_FS_FRONT_FACING, 10, false, true},
        {"the two-sided colour", GLES1_FS_PRIMARY_COLOR_TWOSIDED, 10, false, true},
        {"texture coordinate 0", GLES1_FS_TEXCOORD0, 11, false, false},
        {"sampler 0", GLES1_FS_STAGE_SAMPLER0, 11, false, false},
        {"point coordinate", GLES1_FS_POINT_COORD, 11, true, false},
        {"rotation", GLES1_FS_ROTATE, 11, true, false},
        {"colour-space rows", GLES1_FS_COLOR_SPACE_COEFF, 11, false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        Final(k.source);
        key.words[0] |= (k.two_sided ? 1u : 0u) << 29;
        // Stage 0 gets kind 3 with the conversion bit in every row, so that source 11 also needs
        // the colour-space rows. The sprite flag decides whether it reads the point coordinate and
        // rotation or texture coordinate 0.
        key.words[2] |= 3u << 29;
        key.words[3] |= (k.sprite ? 1u : 0u) << 29 | 1u << 30;
        Create();
        builder->current = builder->blocks[2];
        // Create fills the symbol table, so the entry can be removed only after it.
        builder->symbols[k.symbol] = nullptr;
        EXPECT_EQ(gles1_fs_get_source(builder, k.source, 4, 8), nullptr);
    }
}

} // namespace
