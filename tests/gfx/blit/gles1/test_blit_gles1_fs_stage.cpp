// The texture-environment stages, built into a function of their own and
// run in the LIR evaluator with chosen varyings, uniforms and texels.

#include "tests/gfx/blit/gles1/gles1_fs_eval_fixture.h"

namespace {

using namespace gles1_fs_eval;
using lir_gen_eval::f16_bits;

const float kPrimary[4] = {0.25f, 0.5f, 0.75f, 0.5f};
const float kConstant[4] = {0.6f, 0.5f, 0.5f, 0.2f};

TEST_F(Gles1FsStageTest, NoStageGivesThePrimaryColour)
{
    Final(10);
    Create();
    Halves(GLES1_FS_PRIMARY_COLOR, {0.25f, 0.5f, 0.75f, 1.0f});
    ExpectColor(Run(), {0.25f, 0.5f, 0.75f, 1.0f});
}

TEST_F(Gles1FsStageTest, TwoSidedColourIsIndexedByFacing)
{
    for (uint16_t facing : {uint16_t(0), uint16_t(0xffff)}) {
        SCOPED_TRACE(facing);
        memset(&key, 0, sizeof key);
        gles1_fs_builder_release(builder);
        memory.clear();
        Final(10);
        key.words[0] |= 1u << 29;
        Create();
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
    Stage(0, Combiner(1, 11, 0, 28, 0), Combiner(1, 11, 2, 28, 2));
    Create();
    Halves(GLES1_FS_PRIMARY_COLOR, {0.5f, 0.5f, 1.0f, 0.5f});
    Floats(GLES1_FS_TEXCOORD0, {0.5f, 0.25f, 0.0f, 0.0f});
    lir_node *built = nullptr;
    // Texel = (s, t, s, s) of the two-dimensional kind.
    ExpectColor(Run(&built), {0.25f, 0.125f, 0.5f, 0.25f});
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->opcode, CMPBE_OP_FSAT);
    lir_node *product = lir_node_get_operand(built, 0);
    EXPECT_EQ(product->opcode, CMPBE_OP_FMUL);
    EXPECT_EQ(lir_type_get_vector_width(product->type), 4u);
    // Both halves came from the rgba operand only.
    EXPECT_NE(builder->source_memo[11][4], nullptr);
    EXPECT_EQ(builder->source_memo[11][0], nullptr);
    EXPECT_EQ(builder->source_memo[11][2], nullptr);
}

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
    want.push_back(kPrimary[3]);
    ExpectColor(Run(), want);
    lir_node *flipped = builder->source_memo[11][3];
    ASSERT_NE(flipped, nullptr);
    EXPECT_EQ(gles1_fs_get_source(builder, 11, 3, 0), flipped);
}

TEST_F(Gles1FsStageTest, SpriteWithIdentityRotationSamplesThePointCoordinate)
{
    Final(11);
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
    Floats(GLES1_FS_POINT_COORD, {0.75f, 0.5f});
    ExpectColor(Run(), {0.5f, 0.75f, 0.5f, 0.5f});
}

TEST_F(Gles1FsStageTest, ColourSpaceConversionDotsEachRow)
{
    Final(11);
    key.words[2] |= 3u << 29;
    key.words[3] |= 1u << 30;
    Create();
    Floats(GLES1_FS_TEXCOORD0, {0.5f, 0.25f, 0.0f, 0.0f});
    // Rows of stage 0: swap r and g, b = 0.5 + r.
    std::vector<uint8_t> bytes(192);
    const float rows[3][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0.5f}};
    for (uint32_t r = 0; r < 3; r++)
        for (uint32_t i = 0; i < 4; i++) {
            const uint16_t h = f16_bits(rows[r][i]);
            memcpy(&bytes[8 * r + 2 * i], &h, 2);
        }
    memory[builder->symbols[GLES1_FS_COLOR_SPACE_COEFF]] = bytes;
    // Texel (0.5, 0.25, 0.5, 0.5).
    ExpectColor(Run(), {0.25f, 0.5f, 1.0f, 0.5f});
}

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
        key.words[2] |= c.kind << 29;
        if (c.final_source == 21)
            // Stage 1 reads stage 0's result, which reads stage 1's.
            Stage(0, 0, 0), key.words[2] = Combiner(0, 21, 0), Stage(1, Combiner(0, 28, 0), Combiner(0, 28, 2));
        Create();
        builder->current = builder->blocks[2];
        EXPECT_EQ(gles1_fs_get_source(builder, c.final_source, 4, 8), nullptr);
    }
}

TEST_F(Gles1FsStageTest, OperandsOutOfRangeFail)
{
    Create();
    builder->current = builder->blocks[2];
    lir_node *colour = gles1_fs_read_symbol(builder, GLES1_FS_PRIMARY_COLOR);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(gles1_fs_apply_operand(builder, 6, colour), nullptr);
    EXPECT_EQ(gles1_fs_apply_operand(builder, 7, colour), nullptr);
    EXPECT_EQ(gles1_fs_get_source(builder, 10, 6, 0), nullptr);
    EXPECT_EQ(gles1_fs_build_stage(builder, 8), nullptr);
    EXPECT_EQ(gles1_fs_sample_texture(builder, 8), nullptr);
}

} // namespace
