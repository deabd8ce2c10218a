// Target states: compare-and-dirty setters, format classes, the
// fixed-function check and encoder, blend descriptors and summaries.

#include <functional>

#include "tests/gfx/blend_fixture.h"

using namespace blend_test;

namespace {

// Tests how a blend target turns its settings into a 16-byte hardware descriptor. Setters store
// values and mark the descriptor dirty. Prepare settles the format class, picks either the
// fixed-function codes or a shader entry, and clears the mark, and the descriptor writer then
// packs that result. Tests therefore set the format and state first, prepare, and only then read
// words. Some replace prepare with classify followed by the fixed-function check. The last tests
// cover summaries over several targets, merging them into render state, and the shader request.
constexpr uint8_t kSrcColor = CBLEND_FACTOR(CBLEND_OPERAND_SRC_COLOR, false);           // 6
// The values follow operand * 4 + 2, plus 1 for the one-minus form. Constant alpha is operand 5,
// so 5 * 4 + 2 = 22, and source colour gives 6 plain and 7 inverted. ZERO and ONE lie outside this
// scheme as 0 and 1, which is why some tables below use bare numbers.
constexpr uint8_t kOneMinusSrcColor = CBLEND_FACTOR(CBLEND_OPERAND_SRC_COLOR, true);    // 7
constexpr uint8_t kDstColor = CBLEND_FACTOR(CBLEND_OPERAND_DST_COLOR, false);           // 10
constexpr uint8_t kSrcAlpha = CBLEND_FACTOR(CBLEND_OPERAND_SRC_ALPHA, false);           // 14
constexpr uint8_t kOneMinusSrcAlpha = CBLEND_FACTOR(CBLEND_OPERAND_SRC_ALPHA, true);    // 15
constexpr uint8_t kConstantAlpha = CBLEND_FACTOR(CBLEND_OPERAND_CONSTANT_ALPHA, false); // 22

uint16_t Rgba8()
{
    return FindFormat(COBJ_TYPE_UNORM, 8, 8, 8, 8, false);
}

} // namespace

TEST_F(BlendTest, SettersMarkTheDescriptorOnlyOnAChange)
{
    struct Case {
        const char *name;
        std::function<void(cblend_target_state *)> set;
        // Equations, factors and constants have no effect on the output while blending is off, so
        // those rows expect the descriptor to stay clean then. The other rows expect a mark in
        // both states.
        bool needs_blending; // a change counts only while blending is on
    };
    // Each value must differ from the target's default, or the compare in the setter would find no
    // change. The write mask starts at 15, for example, so 7 counts as a change.
    const Case cases[] = {
        {"write mask", [](cblend_target_state *t) { cblend_target_set_write_mask(t, 7); }, false},
        {"rgb equation", [](cblend_target_state *t) { cblend_target_set_rgb_equation(t, 1); }, true},
        {"rgb factors", [](cblend_target_state *t) { cblend_target_set_rgb_factors(t, kSrcAlpha, 15); }, true},
        {"alpha equation", [](cblend_target_state *t) { cblend_target_set_alpha_equation(t, 2); }, true},
        {"alpha factors", [](cblend_target_state *t) { cblend_target_set_alpha_factors(t, 0, 1); }, true},
        {"constants", [](cblend_target_state *t) { cblend_target_set_constants(t, 0.5f, 0.5f, 0.5f, 1); }, true},
        {"logic enable", [](cblend_target_state *t) { cblend_target_set_logic_op_enable(t, true); }, false},
        {"bit 11", [](cblend_target_state *t) { cblend_target_set_control_bit11(t, true); }, false},
        {"srgb write", [](cblend_target_state *t) { cblend_target_set_srgb_write(t, false); }, false},
        {"target index", [](cblend_target_state *t) { cblend_target_set_target_index(t, 2, 3, true, false); }, false},
        {"dst alpha mode", [](cblend_target_state *t) { cblend_target_set_dst_alpha_mode(t, 1); }, false},
    };
    for (bool blending : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (blending ? " with blending" : " without blending"));
            cblend_target_state t;
            cblend_target_init(&t, ctx);
            cobj_format f = Format(Rgba8());
            cblend_target_set_format(&t, &f, 0, false);
            // Blending is switched before the first prepare, so the mark this causes is already
            // cleared when the setter under test runs.
            cblend_target_set_blend_enable(&t, blending);
            ASSERT_EQ(Prepare(&t), 0u);
            ASSERT_FALSE(t.descriptor_dirty);
            c.set(&t);
            EXPECT_EQ(t.descriptor_dirty != 0, blending || !c.needs_blending);
            // Clears the mark left by the first call. Without this step the second call could not
            // show that an equal value leaves the descriptor clean.
            ASSERT_EQ(Prepare(&t), 0u);
            c.set(&t);
            EXPECT_FALSE(t.descriptor_dirty) << "the same value again";
            cblend_target_release(&t);
        }
    }
}

TEST_F(BlendTest, SettersKeepTheWordsInStep)
{
    cblend_target_state *t = Targets(1);
    // Defaults: ONE, ZERO for both, write mask 15, logic operation COPY.
    EXPECT_EQ(t->equation_word, (1u << 13) | (1u << 24));
    // The write mask sits from bit 13 and the logic operation from bit 1, where COPY is 3. Bit 0,
    // the logic enable, is still clear.
    EXPECT_EQ(t->control_word, (15u << 13) | (3u << 1));
    cblend_target_set_blend_enable(t, true);
    cblend_target_set_rgb_equation(t, CBLEND_EQ_REVERSE_SUBTRACT);
    cblend_target_set_rgb_factors(t, kSrcAlpha, kOneMinusSrcAlpha);
    cblend_target_set_alpha_equation(t, CBLEND_EQ_MAX);
    // Constant alpha (operand 5) is written as selector 6.
    cblend_target_set_alpha_factors(t, kConstantAlpha, CBLEND_FACTOR_ONE);
    // Each factor takes a one-minus bit followed by a three-bit selector: bits 13 and 14-16 for
    // the rgb source, 17 and 18-20 for the rgb destination, 24 and 25-27 for the alpha source, 28
    // and up for the alpha destination. One minus source alpha as destination is thus (1 << 17) |
    // (3 << 18). ONE is written as the inverse of selector 0, so it sets only the one-minus bit.
    // Bit 6 is blending on, and the equations start at bits 8 and 21.
    EXPECT_EQ(t->equation_word,
              (1u << 6) | (2u << 8) | (3u << 14) | (1u << 17) | (3u << 18) | (4u << 21) | (6u << 25) | (1u << 28));
    // Advanced alpha equations do not fit the word's alpha field.
    cblend_target_set_alpha_equation(t, 9);
    // The field keeps the 4 of the earlier MAX. Had 9 been masked into three bits, it would read
    // 1, a different and valid equation.
    EXPECT_EQ((t->equation_word >> 21) & 7, 4u);
    cblend_target_set_write_mask(t, 5);
    cblend_target_set_logic_op_enable(t, true);
    cblend_target_set_logic_op(t, 6);
    cblend_target_set_target_index(t, 5, 6, false, true);
    // Logic enable is bit 0, operation 6 starts at bit 1, mask 5 at bit 13 and target index 5 at
    // bit 24. Index 5 of 6 targets gives 5 << 24, and bit 27 sits just above the three index bits.
    EXPECT_EQ(t->control_word, 1u | (6u << 1) | (5u << 13) | (5u << 24) | (1u << 27));
    // The same index and flags with a target count of 1: the count alone decides that everything
    // from bit 24 up is dropped.
    cblend_target_set_target_index(t, 5, 1, false, true);
    EXPECT_EQ(t->control_word >> 24, 0u) << "a lone target carries no index";
}

// The expected codes fit the form A + B * C. The low digit is A (1 zero, 2 source, 3 destination),
// the middle one B (0 source minus destination, 2 source, 3 destination), and 8 added to either
// negates it. The top digit is C, with 8 added for one-minus. Source-alpha over is 0x503:
// destination + (source - destination) * source alpha, which equals the usual two-product form
// with a single multiply.
TEST_F(BlendTest, EncodesEquations)
{
    struct Case {
        uint32_t eq;
        uint8_t src, dst;
        uint16_t code;
    } cases[] = {
        {CBLEND_EQ_ADD, CBLEND_FACTOR_ONE, CBLEND_FACTOR_ZERO, 0x122},
        {CBLEND_EQ_ADD, CBLEND_FACTOR_ZERO, CBLEND_FACTOR_ONE, 0x931},
        {CBLEND_EQ_ADD, kDstColor, kSrcColor, 0x431},                      // 12928
        {CBLEND_EQ_SUBTRACT, kDstColor, kOneMinusSrcColor, 0x43B},         // 14977
        {CBLEND_EQ_REVERSE_SUBTRACT, kDstColor, kOneMinusSrcColor, 0x4B3}, // 14978
        {CBLEND_EQ_ADD, kSrcAlpha, kOneMinusSrcAlpha, 0x503},
        {CBLEND_EQ_SUBTRACT, CBLEND_FACTOR_ONE, CBLEND_FACTOR_ONE, 0x9B2},
        {CBLEND_EQ_REVERSE_SUBTRACT, CBLEND_FACTOR_ONE, kSrcAlpha, 0x53A},
    };
    // The expected code depends on both factors together with the equation: the same
    // destination-colour and one-minus-source-colour pair gives 0x43B for subtract and 0x4B3 for
    // reverse subtract, where the negation moves from A to B.
    for (const Case &c : cases)
        EXPECT_EQ(cblend_encode_equation(c.eq, c.src, c.dst), c.code)
            << "eq " << c.eq << " src " << int(c.src) << " dst " << int(c.dst);
}

TEST_F(BlendTest, BlendingOffRunsTheReplaceCodesWithoutAShader)
{
    cblend_target_state *t = Target(Rgba8());
    // Equations set while blending is off change nothing.
    cblend_target_set_rgb_equation(t, CBLEND_EQ_MAX);
    cblend_target_set_write_mask(t, 3);
    // A non-null marker that is never dereferenced. It proves that prepare writes null to the
    // output when no shader is needed, instead of leaving it untouched.
    cblend_cache_entry *entry = reinterpret_cast<cblend_cache_entry *>(1);
    bool changed = false;
    ASSERT_EQ(cblend_target_prepare(t, &entry, &changed), 0u);
    EXPECT_TRUE(changed);
    EXPECT_EQ(entry, nullptr);
    // 0x122 is the code for ADD with ONE and ZERO, so the source replaces the destination even
    // though the stored rgb equation is MAX.
    EXPECT_EQ(t->rgb_code, 0x122);
    EXPECT_EQ(t->alpha_code, 0x122);
    EXPECT_EQ(Hook().calls, 0u);
    uint8_t d[16];
    cblend_target_write_descriptor(t, true, false, d);
    // The rgb code fills bits 0-11, the alpha code bits 12-23, and the write mask bits 28-31: mask
    // 3 with 0x122 twice gives 0x30122122.
    EXPECT_EQ(Word(d, 4), 0x30122122u) << "codes and the write mask";
    // The low two bits of the second half select the path. Across these tests 0 is a shader, 1 an
    // opaque pass-through, 2 fixed function and 3 a disabled target. Replace codes alone would
    // allow 1, but mask 3 has to preserve two channels.
    EXPECT_EQ(Word64(d, 8) & 3, 2u) << "fixed function, not opaque with a partial mask";
    // Nothing changed since: nothing to do.
    ASSERT_EQ(cblend_target_prepare(t, &entry, &changed), 0u);
    EXPECT_FALSE(changed);
}

// The destination is needed when the mask leaves out a channel that the format has while still
// writing another. Mask 7 leaves out alpha: rgba8 must read the old alpha back, while rgb8 and
// rgb565 have none to keep. Mask 0 writes nothing, so it needs no read either.
TEST_F(BlendTest, PartialWriteMaskReadsTheDestinationOnlyWhereItHolds)
{
    struct Case {
        const char *name;
        uint16_t format;
        uint8_t mask;
        bool reads;
    } cases[] = {
        {"rgba8, rgb", Rgba8(), 7, true},
        {"rgb8, rgb", FindFormat(COBJ_TYPE_UNORM, 8, 8, 8, 0, false), 7, false},
        {"rgb565, rgb", FindFormat(COBJ_TYPE_UNORM, 5, 6, 5, 0, false), 7, false},
        {"rgb565, rg", FindFormat(COBJ_TYPE_UNORM, 5, 6, 5, 0, false), 3, true},
        {"rgba8, all", Rgba8(), 15, false},
        {"rgba8, none", Rgba8(), 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cblend_target_state t;
        cblend_target_init(&t, ctx);
        cobj_format f = Format(c.format);
        cblend_target_set_format(&t, &f, 0, false);
        cblend_target_set_write_mask(&t, c.mask);
        ASSERT_EQ(Prepare(&t), 0u);
        EXPECT_EQ((t.flags & CBLEND_FLAG_READS_DESTINATION) != 0, c.reads);
        uint8_t d[16];
        cblend_target_write_descriptor(&t, true, false, d);
        // The prepared flag must also reach bit 0 of the descriptor's first byte, so both are
        // checked for each case.
        EXPECT_EQ(d[0] & 1, c.reads ? 1 : 0);
        cblend_target_release(&t);
    }
}

TEST_F(BlendTest, MinMaxAndAdvancedEquationsTakeAShader)
{
    // MIN and MAX plus 5 and 15 from the advanced range. The factors are ONE and ONE throughout,
    // so it is the equation that rules out the fixed-function blender.
    for (uint32_t eq : {uint32_t(CBLEND_EQ_MIN), uint32_t(CBLEND_EQ_MAX), 5u, 15u}) {
        SCOPED_TRACE(eq);
        cblend_target_state t;
        cblend_target_init(&t, ctx);
        cobj_format f = Format(Rgba8());
        cblend_target_set_format(&t, &f, 0, false);
        Blend(&t, eq, CBLEND_FACTOR_ONE, CBLEND_FACTOR_ONE);
        ASSERT_EQ(Prepare(&t), 0u);
        ASSERT_NE(t.entry, nullptr);
        EXPECT_FALSE(t.flags & CBLEND_FLAG_FIXED_FUNCTION);
        EXPECT_TRUE(t.flags & CBLEND_FLAG_READS_DESTINATION);
        // The descriptor points at the shader.
        cblend_target_set_shader_word(&t, 0x12345678);
        // Prepares again after the shader word has changed, so that the descriptor written below
        // carries the new word.
        ASSERT_EQ(Prepare(&t), 0u);
        uint8_t d[16];
        cblend_target_write_descriptor(&t, true, false, d);
        // The second half packs three things: the path in bits 0-1, the 34-bit shader word from
        // bit 2, and bits 4-31 of the shader's address from bit 36.
        uint64_t mode = Word64(d, 8);
        EXPECT_EQ(mode & 3, 0u);
        EXPECT_EQ((mode >> 2) & 0x3FFFFFFFFull, 0x12345678ull >> 0);
        EXPECT_EQ(mode >> 36, (t.entry->gpu_address >> 4) & 0xFFFFFFFull);
        // The descriptor drops the low four address bits, so the entry must be aligned at least
        // that far. An alignment of 128 satisfies this, and no address bits are lost at the
        // bottom.
        EXPECT_EQ(t.entry->gpu_address % 128, 0u);
        cblend_target_release(&t);
    }
    // The same equations the blender can run take none.
    cblend_target_state *t = Target(Rgba8());
    Blend(t, CBLEND_EQ_ADD, kSrcAlpha, kOneMinusSrcAlpha);
    ASSERT_EQ(Prepare(t), 0u);
    EXPECT_EQ(t->entry, nullptr);
    EXPECT_EQ(t->rgb_code, 0x503);
    uint8_t d[16];
    cblend_target_write_descriptor(t, true, false, d);
    // The full mask 0xF sits above two copies of 0x503, because Blend gave rgb and alpha the same
    // equation and factors.
    EXPECT_EQ(Word(d, 4), 0xF0503503u);
    EXPECT_EQ(Word64(d, 8) & 3, 2u);
    EXPECT_EQ(d[1] & 2, 2) << "blending on";
}

TEST_F(BlendTest, FixedFunctionCheckRejectsWhatTheBlenderCannotRun)
{
    struct Case {
        const char *name;
        std::function<void(cblend_target_state *)> set;
        bool possible;
        // Rows that give no code keep -1, which no encoded value can equal, so the loop checks
        // only whether fixed function is possible.
        int32_t rgb_code = -1, alpha_code = -1; // checked when not -1
    };
    constexpr uint8_t kConstantColor = CBLEND_FACTOR(CBLEND_OPERAND_CONSTANT_COLOR, false);
    constexpr uint8_t kOneMinusConstantColor = CBLEND_FACTOR(CBLEND_OPERAND_CONSTANT_COLOR, true);
    auto mode = [](uint32_t m, uint32_t eq, uint8_t src, uint8_t dst) {
        // Captures by value because the returned function runs after this call's parameters are
        // gone. The destination-alpha mode is set along with the equation, so one row describes
        // both.
        return [=](cblend_target_state *t) {
            cblend_target_set_dst_alpha_mode(t, m);
            Blend(t, eq, src, dst);
        };
    };
    // The modes rewrite factors before encoding. For source-alpha over, mode 1 turns 14 and 15
    // into ONE and ZERO, giving the replace code 0x122. Mode 2 turns only the source factor into
    // ONE, giving 0xD32: source + destination * one minus source alpha. Order matters for colour
    // products: destination colour with source colour reduces to one product, 0x431, but the
    // swapped pair would need source squared plus destination squared.
    const Case cases[] = {
        {"no destination-alpha mode", mode(0, CBLEND_EQ_ADD, kSrcAlpha, kOneMinusSrcAlpha), true, 0x503, 0x503},
        // Mode 1: source alpha is 1 on both sides (its one-minus form 0).
        {"mode 1, source alpha over", mode(1, CBLEND_EQ_ADD, kSrcAlpha, kOneMinusSrcAlpha), true, 0x122, 0x122},
        {"mode 1, source alpha as destination factor", mode(1, CBLEND_EQ_ADD, CBLEND_FACTOR_ONE, kSrcAlpha), true,
         0x932, 0x932},
        // Mode 2: only the source side, and the constant colour is read as
        // the constant alpha, one-minus kept.
        {"mode 2, source alpha over", mode(2, CBLEND_EQ_ADD, kSrcAlpha, kOneMinusSrcAlpha), true, 0xD32, 0xD32},
        {"mode 2, constant colour", mode(2, CBLEND_EQ_ADD, kConstantColor, CBLEND_FACTOR_ZERO), true, 0x721, 0x721},
        {"mode 2, one minus constant colour", mode(2, CBLEND_EQ_ADD, CBLEND_FACTOR_ONE, kOneMinusConstantColor), true,
         0xF32, 0xF32},
        {"mode 0, one minus constant colour", mode(0, CBLEND_EQ_ADD, CBLEND_FACTOR_ONE, kOneMinusConstantColor), false},
        {"logic copy", [](cblend_target_state *t) { cblend_target_set_logic_op_enable(t, true); }, true},
        {"logic xor",
         [](cblend_target_state *t) {
             cblend_target_set_logic_op_enable(t, true);
             cblend_target_set_logic_op(t, 6);
         },
         false},
        {"control bit 7", [](cblend_target_state *t) { t->control_bit7 = 1; }, false},
        {"colour times source colour", [](cblend_target_state *t) { Blend(t, CBLEND_EQ_ADD, kSrcColor, kDstColor); },
         false},
        {"destination colour times source colour",
         [](cblend_target_state *t) { Blend(t, CBLEND_EQ_ADD, kDstColor, kSrcColor); }, true},
        {"constant alpha on one target",
         [](cblend_target_state *t) { Blend(t, CBLEND_EQ_ADD, kConstantAlpha, CBLEND_FACTOR_ZERO); }, true},
        {"constant alpha on one of two targets",
         [](cblend_target_state *t) {
             // This is the blend that the previous row accepts on a lone target. Only the target
             // count of 2 set next changes the answer, so the constant limits fixed function when
             // there are several targets.
             Blend(t, CBLEND_EQ_ADD, kConstantAlpha, CBLEND_FACTOR_ZERO);
             cblend_target_set_target_index(t, 0, 2, true, false);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cblend_target_state t;
        cblend_target_init(&t, ctx);
        cobj_format f = Format(Rgba8());
        cblend_target_set_format(&t, &f, 0, false);
        c.set(&t);
        // The format is classified before the check, and prepare is not called, so the result is
        // the check's own answer and the codes are the ones it left in the target.
        cblend_target_classify_format(&t);
        EXPECT_EQ(cblend_target_check_fixed_function(&t), c.possible);
        if (c.rgb_code != -1) {
            EXPECT_EQ(t.rgb_code, c.rgb_code);
        }
        if (c.alpha_code != -1) {
            EXPECT_EQ(t.alpha_code, c.alpha_code);
        }
    }
}

TEST_F(BlendTest, FormatsTakeTheirClass)
{
    // Class and flags do not follow from the channel list alone. An sRGB format written as linear
    // falls back to class 0, the class of plain rgba8. rgb565 counts four components yet has no
    // alpha flag. Normalised and integer formats clamp their constants, float formats do not, and
    // signed normalised ones also carry the signed flag.
    struct Case {
        const char *name;
        uint16_t format;
        bool srgb_write;
        uint32_t format_class;
        uint8_t count;
        uint8_t flags; // of needs-conversion, has-alpha, clamp, signed
    } cases[] = {
        {"rgba8", Rgba8(), true, 0, 4, CBLEND_FLAG_HAS_ALPHA | CBLEND_FLAG_CLAMP_CONSTANTS},
        {"srgb8 alpha8", FindFormat(COBJ_TYPE_UNORM, 8, 8, 8, 8, true), true, 47, 4,
         CBLEND_FLAG_HAS_ALPHA | CBLEND_FLAG_CLAMP_CONSTANTS},
        {"srgb8 alpha8 written linear", FindFormat(COBJ_TYPE_UNORM, 8, 8, 8, 8, true), false, 0, 4,
         CBLEND_FLAG_HAS_ALPHA | CBLEND_FLAG_CLAMP_CONSTANTS},
        {"rgb565", FindFormat(COBJ_TYPE_UNORM, 5, 6, 5, 0, false), true, 2, 4, CBLEND_FLAG_CLAMP_CONSTANTS},
        {"rgba8 snorm", FindFormat(COBJ_TYPE_SNORM, 8, 8, 8, 8, false), true, 40, 4,
         CBLEND_FLAG_NEEDS_CONVERSION | CBLEND_FLAG_HAS_ALPHA | CBLEND_FLAG_CLAMP_CONSTANTS |
             CBLEND_FLAG_SIGNED_CONSTANTS},
        {"rgba8 uint", FindFormat(COBJ_TYPE_UINT, 8, 8, 8, 8, false), true, 20, 4,
         CBLEND_FLAG_NEEDS_CONVERSION | CBLEND_FLAG_HAS_ALPHA | CBLEND_FLAG_CLAMP_CONSTANTS},
        {"r16 float", FindFormat(COBJ_TYPE_FLOAT, 16, 0, 0, 0, false), true, 6, 1, CBLEND_FLAG_NEEDS_CONVERSION},
        {"rgba32 float", FindFormat(COBJ_TYPE_FLOAT, 32, 32, 32, 32, false), true, 12, 4,
         CBLEND_FLAG_NEEDS_CONVERSION | CBLEND_FLAG_HAS_ALPHA},
        {"r11 g11 b10 float", FindFormat(COBJ_TYPE_FLOAT, 11, 11, 10, 0, false), true, 13, 3,
         CBLEND_FLAG_NEEDS_CONVERSION},
    };
    // Limits the comparison to the flags that depend on the format. Others, such as
    // reads-destination or fixed-function, may also be set by prepare and would break an exact
    // match.
    const uint8_t watched = CBLEND_FLAG_NEEDS_CONVERSION | CBLEND_FLAG_HAS_ALPHA | CBLEND_FLAG_CLAMP_CONSTANTS |
                            CBLEND_FLAG_SIGNED_CONSTANTS;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cblend_target_state t;
        cblend_target_init(&t, ctx);
        cobj_format f = Format(c.format);
        cblend_target_set_format(&t, &f, 0, false);
        // Set before prepare because it takes part in choosing the class: the same sRGB format
        // yields 47 with it on and 0 with it off.
        cblend_target_set_srgb_write(&t, c.srgb_write);
        ASSERT_EQ(Prepare(&t), 0u);
        EXPECT_EQ(cblend_target_get_class(&t), c.format_class);
        EXPECT_EQ(t.component_count, c.count);
        EXPECT_EQ(t.flags & watched, c.flags);
        cblend_target_release(&t);
    }
}

TEST_F(BlendTest, ConversionWordsFollowTheClass)
{
    const uint16_t rgba8 = Rgba8(), srgb = FindFormat(COBJ_TYPE_UNORM, 8, 8, 8, 8, true);
    const uint16_t rgb565 = FindFormat(COBJ_TYPE_UNORM, 5, 6, 5, 0, false);
    const uint16_t rgba32f = FindFormat(COBJ_TYPE_FLOAT, 32, 32, 32, 32, false);
    struct Case {
        uint16_t format;
        bool bit11;
        uint32_t code; // bits 12-19, 0 for the format's own word
        bool srgb_bit;
    } cases[] = {
        {rgba8, false, 0xED000, false}, {srgb, false, 0xED000, true}, {rgb565, false, 0xE2000, false},
        {rgb565, true, 0xE3000, false}, {rgba32f, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        cblend_target_state t;
        cblend_target_init(&t, ctx);
        cobj_format f = Format(c.format);
        uint32_t hw = cobj_format_to_hw_pixel_format(&f);
        cblend_target_set_format(&t, &f, 0, false);
        cblend_target_set_control_bit11(&t, c.bit11);
        ASSERT_EQ(Prepare(&t), 0u);
        // With a class code, bits 0-7 and 12-20 of the hardware format are cleared and the code
        // goes into bits 12-19, so rgba8 has 0xED there. Without one the format's own word stays,
        // apart from bit 20. That bit marks sRGB and is added back below only where the row asks
        // for it.
        uint32_t expected = c.code != 0 ? (hw & ~0x1FF0FFu) | c.code : hw & ~(1u << 20);
        if (c.srgb_bit)
            expected |= 1u << 20;
        EXPECT_EQ(t.conversion_word, expected);
        EXPECT_EQ((t.flags & CBLEND_FLAG_NO_CONVERSION_WORD) != 0, c.code == 0);
        // The second argument goes in from bit 24, and only the low 22 bits of the stored word are
        // kept beneath it.
        EXPECT_EQ(cblend_target_conversion_word(&t, 5), (expected & 0x3FFFFF) | 5u << 24);
        uint32_t draw = cblend_target_conversion_word_for_draw(&t, 5);
        // For a draw, rgb565 gets 0x10 in the low byte in place of the stored value. The other
        // formats keep the low byte unchanged.
        EXPECT_EQ(draw & 0xFF, c.format == rgb565 ? 0x10u : expected & 0xFF);
        // In the pass-through descriptor.
        uint8_t d[16];
        cblend_target_write_descriptor(&t, true, false, d);
        EXPECT_EQ(Word(d, 12), cblend_target_conversion_word(&t, t.sample_field));
        cblend_target_release(&t);
    }
    // This target never had a format set, so the conversion word comes from a fixed fallback
    // instead of a class or hardware format.
    cblend_target_state *t = Targets(1);
    EXPECT_EQ(cblend_target_conversion_word(t, 1), 0x349D000u) << "no format";
}

TEST_F(BlendTest, FixedFunctionConstantIsWrittenInTheFormatsPrecision)
{
    // The value is alpha scaled to the format's largest channel value and shifted to fill 16 bits.
    // With 8 bits, 255 * 0.5 * 256 = 32640. rgb565 is held at 10 bits, so the scale is 1023 and
    // the shift 6. With 4 bits the scale is 15 and the shift 12. Alpha 2.0 is clamped first, since
    // 255 * 2 * 256 would not fit in the 16 bits.
    struct Case {
        uint16_t format;
        float alpha;
        uint32_t value;
    } cases[] = {
        {Rgba8(), 0.5f, 32640},                                         // 255 * 0.5 * 256
        {Rgba8(), 2.0f, 65280},                                         // clamped to 1
        {FindFormat(COBJ_TYPE_UNORM, 5, 6, 5, 0, false), 0.25f, 16368}, // 1023 * 0.25 * 64
        {FindFormat(COBJ_TYPE_UNORM, 4, 4, 4, 4, false), 1.0f, 61440},  // 15 * 4096
        {FindFormat(COBJ_TYPE_FLOAT, 16, 0, 0, 0, false), 0.5f, 0},     // no fixed-point form
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        cblend_target_state t;
        cblend_target_init(&t, ctx);
        cobj_format f = Format(c.format);
        cblend_target_set_format(&t, &f, 0, false);
        cblend_target_set_blend_enable(&t, true);
        cblend_target_set_rgb_factors(&t, kConstantAlpha, CBLEND_FACTOR_ZERO);
        // The three colour values differ from each other and from alpha, so the expected results
        // can come only from the alpha component.
        cblend_target_set_constants(&t, 0.1f, 0.2f, 0.3f, c.alpha);
        // Classification comes first because it supplies the clamping and precision that the
        // constant depends on. The check's answer is ignored: the r16 float row still writes a
        // descriptor and must show 0 in the constant.
        cblend_target_classify_format(&t);
        (void)cblend_target_check_fixed_function(&t);
        uint8_t d[16];
        cblend_target_write_descriptor(&t, true, false, d);
        EXPECT_EQ(Word(d, 0) >> 16, c.value);
        cblend_target_release(&t);
    }
}

TEST_F(BlendTest, DescriptorFlagsAndDisabledTargets)
{
    cblend_target_state *t = Target(FindFormat(COBJ_TYPE_UNORM, 8, 8, 8, 8, true));
    cblend_target_set_control_bit11(t, true);
    cblend_target_set_target_index(t, 3, 4, true, false);
    ASSERT_EQ(Prepare(t), 0u);
    uint8_t d[16];
    cblend_target_write_descriptor(t, true, false, d);
    // In byte 1, bit 1 is blending, bit 2 the sRGB write and bit 3 control bit 11. The blending
    // bit is set even for a plain replace, and below it drops only when the destination is kept as
    // it is.
    EXPECT_EQ(d[1] & 0xE, 0x2 | 0x4 | 0x8) << "blending on, sRGB write, bit 11";
    EXPECT_EQ((Word64(d, 8) >> 16) & 0xF, 3u);
    EXPECT_EQ(Word64(d, 8) & 3, 1u) << "opaque pass-through";

    // ZERO, ONE keeps the destination: the blender is off for it.
    Blend(t, CBLEND_EQ_ADD, CBLEND_FACTOR_ZERO, CBLEND_FACTOR_ONE);
    ASSERT_EQ(Prepare(t), 0u);
    cblend_target_write_descriptor(t, true, false, d);
    // 0x931 is zero + destination * one, so the codes themselves keep the destination. The cleared
    // blending bit below says the same to the hardware.
    EXPECT_EQ(Word(d, 4) & 0xFFFFFF, 0x931931u);
    EXPECT_EQ(d[1] & 2, 0);

    // With the first flag false the target's state is ignored: the sRGB write, bit 11 and index 3
    // set above all vanish, leaving zeros and path 3.
    cblend_target_write_descriptor(t, false, false, d);
    const uint8_t off[16] = {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(d, off, 16), 0);
}

TEST_F(BlendTest, DefaultAndRetargetedDescriptors)
{
    uint8_t d[16];
    cblend_default_descriptor(d);
    EXPECT_EQ(Word(d, 0), 0x00000200u);
    EXPECT_EQ(Word(d, 4), 0xF0122122u);
    EXPECT_EQ(Word(d, 8), 0x00000019u);
    EXPECT_EQ(Word(d, 12), 0u);

    uint8_t src[16], out[16];
    memcpy(src, d, 16);
    // Clears the blending bit in the source copy, so finding it set in the output proves that the
    // retarget adds it and does not merely copy it.
    src[1] = 0;
    cblend_descriptor_retarget(src, true, 6, out);
    EXPECT_EQ(out[1] & 2, 2);
    EXPECT_EQ((Word64(out, 8) >> 16) & 0xF, 6u);
    EXPECT_EQ(Word(out, 4), Word(src, 4));
    // Disabling gives the same 16 bytes as a disabled target's own descriptor, and neither the
    // source nor index 6 shows through.
    cblend_descriptor_retarget(src, false, 6, out);
    EXPECT_EQ(Word64(out, 0), 0u);
    EXPECT_EQ(Word64(out, 8), 3u);
}

TEST_F(BlendTest, SummariesOfSeveralTargets)
{
    struct Pair {
        uint32_t eq;
        uint8_t src, dst;
    };
    struct Case {
        const char *name;
        Pair first, second;
        uint32_t second_mode;
        // Expected values of the third and fourth summary bytes. They are independent: the
        // advanced row sets only the first, the replace row only the second. The mixed-modes row
        // repeats the pairs of the first row with mode 2 on one target, and that alone turns both
        // off.
        bool a, b;
    } cases[] = {
        {"premultiplied over", {0, 14, 15}, {0, 14, 15}, 0, true, true},
        {"advanced and zero-source", {7, 1, 0}, {2, 0, 1}, 0, true, false},
        {"replace", {0, 1, 0}, {1, 1, 0}, 0, false, true},
        {"mixed modes", {0, 14, 15}, {0, 14, 15}, 2, false, false},
        {"neither", {0, 6, 10}, {0, 1, 0}, 0, false, false},
    };
    cblend_target_state *t = Targets(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Pair *p[2] = {&c.first, &c.second};
        for (int i = 0; i < 2; i++) {
            // Writes the fields directly, without setters or prepare, so the summary is shown to
            // depend on the raw equations, factors and modes. Rgb and alpha always match here.
            t[i].rgb_equation = t[i].alpha_equation = p[i]->eq;
            t[i].rgb_src = t[i].alpha_src = p[i]->src;
            t[i].rgb_dst = t[i].alpha_dst = p[i]->dst;
        }
        t[1].dst_alpha_mode = c.second_mode;
        // Starts from 9, a value no summary byte takes, so a byte that the function failed to
        // write would show up.
        uint8_t out[4] = {9, 9, 9, 9};
        cblend_targets_summarise_first(2, t, out);
        EXPECT_EQ(out[0], 0) << "no shader held";
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], c.a);
        EXPECT_EQ(out[3], c.b);
    }
    // The mixed row had mode 2 on one target and byte 1 stayed 0. With both targets in mode 2 it
    // becomes 1.
    t[0].dst_alpha_mode = 2;
    t[1].dst_alpha_mode = 2;
    uint8_t out[4];
    cblend_targets_summarise_first(2, t, out);
    EXPECT_EQ(out[1], 1);
    uint8_t rsd[64];
    memset(rsd, 0, sizeof rsd);
    rsd[38] = 0x3;
    rsd[34] = 0x15;
    // Merges into a render state that already has bits set. Bit 1 of byte 38 is cleared, 0x3 to
    // 0x1, while byte 34 keeps its 0x15 and gains the two summaries in bits 6 and 7.
    cblend_targets_summarise_into(2, t, rsd);
    EXPECT_EQ(rsd[38], 0x1) << "mode 2 clears the multisample flag";
    EXPECT_EQ(rsd[34], 0x15 | (out[2] << 6) | (out[3] << 7));
}

TEST_F(BlendTest, RenderStateRegisterAllocationCoversTheBlendShaders)
{
    // Bits 4-5 of byte 17: 0 is 64 registers, 2 is 32, others none. The
    // allocation grows to what the held blend shaders need and never drops
    // below what the fragment program already asked for.
    struct Case {
        uint8_t code;
        uint16_t need; // 0: no blend shader held
        uint8_t expected;
    } cases[] = {
        {2, 16, 2}, {2, 48, 0}, {0, 16, 0}, {0, 48, 0}, {1, 16, 2}, {3, 48, 0}, {1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int(c.code) << ", need " << c.need);
        cblend_target_state t[2];
        // A stand-alone entry on the stack with only its register count filled in, which is all
        // this case varies about a blend shader.
        cblend_cache_entry shader = {};
        shader.register_count = c.need;
        for (cblend_target_state &target : t)
            cblend_target_init(&target, ctx);
        // Only the second target holds a shader, so the allocation is right only if the search
        // goes past the first target.
        t[1].entry = c.need != 0 ? &shader : nullptr;
        uint8_t rsd[64];
        memset(rsd, 0, sizeof rsd);
        // 0xC5 has bits 4-5 clear, so the code can be placed there: code 2 gives 0xE5. A need of
        // 48 exceeds 32 registers and moves it to code 0, giving 0xC5. With no shader held, even
        // code 1 must stay as it is.
        rsd[17] = uint8_t(0xC5 | c.code << 4);
        cblend_targets_summarise_into(2, t, rsd);
        EXPECT_EQ((rsd[17] >> 4) & 3, c.expected);
        EXPECT_EQ(rsd[17] & 0xCF, 0xC5) << "the other bits of the byte stay";
        // Drops the borrowed pointer before the local entry goes out of scope; the target does not
        // own it.
        t[1].entry = nullptr;
    }
}

TEST_F(BlendTest, RequestsCarryTheClassesAndClampedConstants)
{
    struct Case {
        const char *name;
        uint16_t format;
        float lo, hi; // what -2 and 2 become
    } cases[] = {
        {"unorm", Rgba8(), 0.0f, 1.0f},
        {"snorm", FindFormat(COBJ_TYPE_SNORM, 8, 8, 8, 8, false), -1.0f, 1.0f},
        {"float", FindFormat(COBJ_TYPE_FLOAT, 16, 16, 16, 16, false), -2.0f, 2.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cblend_target_state t;
        cblend_target_init(&t, ctx);
        cobj_format f = Format(c.format);
        cblend_target_set_format(&t, &f, 8, false);
        cblend_target_set_constants(&t, -2.0f, 2.0f, 0.5f, 0.25f);
        // Must run before the request is made, because the clamp and signed flags it sets decide
        // how the constants are limited.
        cblend_target_classify_format(&t);
        cblend_request r;
        cblend_target_make_request(&t, &r);
        EXPECT_EQ(r.equation & 0x3F, cblend_target_get_class(&t));
        // The field holds the base-two logarithm of the sample count, so the 8 passed with the
        // format becomes 3.
        EXPECT_EQ((r.control >> 8) & 7, 3u) << "8 samples";
        // The lower limit tells the classes apart: -2 becomes 0 for unorm and -1 for snorm, and
        // float keeps it. The third constant, 0.5, lies inside each range and must pass through
        // unchanged.
        EXPECT_EQ(r.constants[0], c.lo);
        EXPECT_EQ(r.constants[1], c.hi);
        EXPECT_EQ(r.constants[2], 0.5f);
        cblend_target_release(&t);
    }
}
