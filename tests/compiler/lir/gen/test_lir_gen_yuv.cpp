// rgb_2_yuv and yuv_2_rgb in LIR: inline columns for a constant standard,
// the constant tables for a run-time one, both run in the evaluator.

#include <gtest/gtest.h>

#include <string>

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/gen/vexa_lir_gen_yuv.h"
#include "compiler/lir/sfu/vexa_lir_yuv.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"

namespace {

using lir_gen_eval::bits_f16;
using lir_gen_eval::bits_f32;
using lir_gen_eval::f16_bits;
using lir_gen_eval::f32_bits;

// The two colour types double as a switch in the helpers below, which take 16-bit lanes for hvec3
// and 32-bit lanes otherwise.
const lir_type vec3 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 3);
const lir_type hvec3 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 3);
const lir_type word = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);

// Builds conversions and runs them. convert() is the centre: it builds colour and standard in the
// evaluator's block, generates the conversion, hands over the table bytes through memory and the
// run-time standard through cb.given, and returns the lanes as floats. Other tests build into
// entry and inspect the nodes.
class LirGenYuv : public lir_test::ModuleTest {
  protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // The members of the constant tables are created in context.init_block, so a run-time
        // conversion needs this function and block to exist beforehand.
        lir_function *init = lir_function_new(&context, 0, nullptr, "__sym_init_dummy_func", 1, 0, nullptr);
        ASSERT_NE(init, nullptr);
        context.init_block = lir_block_new(&context, init);
        ASSERT_NE(context.init_block, nullptr);
    }

    lir_node *colour(lir_block *b, lir_type t, const float (&c)[3])
    {
        // Large enough for three 32-bit lanes. Lanes are packed tightly by width: lane 2 starts at
        // byte 8 for vec3 and at byte 4 for hvec3.
        uint8_t bytes[16] = {};
        for (uint32_t i = 0; i < 3; i++) {
            if (t == hvec3) {
                uint16_t h = f16_bits(c[i]);
                memcpy(bytes + 2 * i, &h, 2);
            } else {
                uint32_t w = f32_bits(c[i]);
                memcpy(bytes + 4 * i, &w, 4);
            }
        }
        return lir_build_const_from_bytes(&context, b, t, bytes);
    }

    // A run-time standard: a node the evaluator is told the value of.
    lir_node *runtime_standard(lir_block *b, lir_type t, uint64_t code)
    {
        // The copy keeps the generator from seeing a constant, which would select the inline path.
        // Its source is 0, but the evaluator uses the given value: with code 5 the node counts as
        // 5.
        lir_node *source = lir_build_int_const(&context, b, 0, 1, lir_type_get_element_size(t));
        lir_node *n = source != nullptr ? lir_node_new_unary(&context, b, CMPBE_OP_COPY, t, source) : nullptr;
        if (n != nullptr)
            cb.given[n] = {code};
        return n;
    }

    // The table's bytes from its member constants, for the evaluator's
    // loads.
    void map_table(const lir_symbol *table)
    {
        std::vector<uint8_t> bytes;
        // The member list ends with a null pointer. Members are appended in order without padding,
        // each with the byte size of its own type.
        for (lir_node **m = table->members; m != nullptr && *m != nullptr; m++) {
            const uint32_t size = lir_type_get_size_bytes((*m)->type);
            bytes.insert(bytes.end(), (*m)->payload.lanes, (*m)->payload.lanes + size);
        }
        // Ties the layout to the symbol: 24 members of 12 bytes must make up a size of 288.
        EXPECT_EQ(bytes.size(), table->size);
        memory[table] = bytes;
    }

    std::vector<float> convert(lir_type t, const float (&c)[3], int to_yuv, bool runtime, uint64_t code,
                               lir_type standard_type = word)
    {
        // Set on each call, so that loads in the evaluator find the bytes that map_table stores.
        cb.memory = &memory;
        auto lanes = lir_gen_eval::run(&context, &pool, t, cb, [&](lir_block *b) -> lir_node * {
            lir_node *value = colour(b, t, c);
            lir_node *standard = runtime ? runtime_standard(b, standard_type, code)
                                         : lir_build_int_const_of_type(&context, b, standard_type, code);
            if (value == nullptr || standard == nullptr)
                return nullptr;
            lir_node *r = lir_gen_builtin_yuv_convert(&context, b, value, standard, to_yuv);
            // The table symbol appears during generation, so its bytes can be mapped no earlier
            // than here, and must be before the evaluator runs the loads.
            if (runtime && r != nullptr)
                for (lir_symbol_entry *e = module->symbols[8]; e != nullptr; e = e->next)
                    map_table(e->symbol);
            return r;
        });
        std::vector<float> out;
        for (uint64_t l : lanes)
            out.push_back(t == hvec3 ? bits_f16(l) : bits_f32(l));
        return out;
    }

    // Kind 8 holds the constant tables, so 0 means that a conversion was done inline.
    uint32_t tables() const
    {
        uint32_t n = 0;
        for (lir_symbol_entry *e = module->symbols[8]; e != nullptr; e = e->next)
            n++;
        return n;
    }

    static uint32_t count(const lir_block *b, uint32_t opcode)
    {
        uint32_t n = 0;
        for (const lir_node *x = b->first_node; x != nullptr; x = x->next)
            n += x->opcode == opcode;
        return n;
    }

    // Keyed by table symbol; the entries remain between calls of convert(), and a repeated mapping
    // replaces the bytes.
    lir_gen_eval::Memory memory;
    lir_gen_eval::Callback cb{};
};

// Pins the shape of the inline form: three lanes are spread by swizzles, multiplied by three
// matrix columns and summed, and the offset column is added last.
TEST_F(LirGenYuv, ConstantStandardBuildsInlineColumns)
{
    lir_node *value = colour(entry, vec3, {0.5f, 0.25f, 0.75f});
    lir_node *standard = lir_build_int_const(&context, entry, 1, 1, LIR_SIZE_CLASS_32);
    ASSERT_NE(standard, nullptr);
    lir_node *r = lir_gen_builtin_yuv_convert(&context, entry, value, standard, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, vec3);
    EXPECT_EQ(tables(), 0u);
    EXPECT_EQ(count(entry, CMPBE_OP_SWIZZLE), 3u);
    EXPECT_EQ(count(entry, CMPBE_OP_FMUL), 3u);
    EXPECT_EQ(count(entry, CMPBE_OP_FADD), 3u);
    // The colour, the standard and four columns.
    EXPECT_EQ(count(entry, CMPBE_OP_CONSTANT), 6u);
    EXPECT_EQ(count(entry, CMPBE_OP_LOAD), 0u);
    // The last addition's second operand is the offset column.
    ASSERT_EQ(r->opcode, CMPBE_OP_FADD);
    lir_node *offsets = lir_node_get_operand(r, 1);
    ASSERT_EQ(offsets->opcode, CMPBE_OP_CONSTANT);
    ASSERT_EQ(offsets->type, vec3);
    const float want[3] = {-0.70374902f, 0.53121133f, -0.88947451f};
    // Compared as bits, so the rounding to 32 bits must be exact. For full-range BT.601 the red
    // offset is -1.402 x 128 / 255 = -0.70374902.
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(static_cast<uint32_t>(lir_const_get_lane_bits(offsets, i)), f32_bits(want[i])) << i;
}

TEST_F(LirGenYuv, ConstantStandardsConvertAsTheirMatrix)
{
    // Expected values follow from the standards: neutral chroma of 128/255 cancels the offsets, so
    // a grey of 0.5 gives 0.5 in all lanes. In the identity case the chroma 0.5 becomes about
    // -0.0022. The 16-bit case has a wider tolerance, as neighbouring values just above 0.5 are
    // already about 0.0005 apart.
    struct Case {
        const char *what;
        lir_type type;
        int to_yuv;
        uint64_t code;
        float in[3];
        float want[3];
        float tolerance;
    } cases[] = {
        // White in the narrow range: Y 235/255, neutral chroma.
        {"rgb_2_yuv BT.601 narrow, white", vec3, 1, 0, {1, 1, 1}, {235.f / 255, 128.f / 255, 128.f / 255}, 1e-6f},
        {"rgb_2_yuv BT.709 full, black", vec3, 1, 3, {0, 0, 0}, {0, 0.501960784f, 0.501960784f}, 1e-6f},
        {"yuv_2_rgb BT.601 full, grey", vec3, 0, 1, {0.5f, 128.f / 255, 128.f / 255}, {0.5f, 0.5f, 0.5f}, 1e-6f},
        {"yuv_2_rgb identity narrow",
         vec3,
         0,
         7,
         {16.f / 255, 0.5f, 1},
         {0, 0.5f / (224.f / 255) - 128.f / 224, 1 / (224.f / 255) - 128.f / 224},
         1e-6f},
        {"binary16 lanes", hvec3, 0, 1, {0.5f, 128.f / 255, 128.f / 255}, {0.5f, 0.5f, 0.5f}, 2e-3f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> out = convert(c.type, c.in, c.to_yuv, false, c.code);
        ASSERT_EQ(out.size(), 3u);
        for (uint32_t i = 0; i < 3; i++)
            EXPECT_NEAR(out[i], c.want[i], c.tolerance) << "lane " << i;
    }
    EXPECT_EQ(tables(), 0u);
}

// Checks which tables are created, how they are laid out and when they are reused; the numeric
// results are left to the next test.
TEST_F(LirGenYuv, RuntimeStandardReadsOneTablePerDirectionAndWidth)
{
    lir_node *value = colour(entry, vec3, {0.5f, 0.25f, 0.75f});
    lir_node *standard = runtime_standard(entry, word, 0);
    ASSERT_NE(lir_gen_builtin_yuv_convert(&context, entry, value, standard, 0), nullptr);
    lir_symbol *table = lir_module_find_symbol(&context, "$$yuv2rgb_32", 8);
    ASSERT_NE(table, nullptr);
    // Six standards of four columns, with 12 bytes to a column.
    EXPECT_EQ(table->size, 288u);
    EXPECT_EQ(table->alignment, 1u);
    uint32_t members = 0;
    for (lir_node **m = table->members; *m != nullptr; m++, members++) {
        EXPECT_EQ((*m)->type, vec3);
        EXPECT_EQ((*m)->block, context.init_block) << "member " << members;
    }
    EXPECT_EQ(members, 24u);
    // One load for each column of the chosen standard.
    EXPECT_EQ(count(entry, CMPBE_OP_LOAD), 4u);
    // Member 4 s + 3 is standard s's offset column.
    double m[12];
    cmpbep_yuv_conversion_matrix(m, 2, 0, 8);
    // Member 11 is 4 x 2 + 3, the offset column of standard 2. Lane 1 is its second row, which is
    // m[7] in the matrix stored row by row with four entries to a row.
    EXPECT_EQ(lir_const_get_lane_bits(table->members[11], 1), lir_double_to_float_bits(m[7]));

    // A second conversion of the same kind reuses it.
    ASSERT_NE(lir_gen_builtin_yuv_convert(&context, entry, value, standard, 0), nullptr);
    EXPECT_EQ(tables(), 1u);
    // The other direction and the other width have tables of their own.
    ASSERT_NE(lir_gen_builtin_yuv_convert(&context, entry, value, standard, 1), nullptr);
    lir_node *half = colour(entry, hvec3, {0.5f, 0.25f, 0.75f});
    ASSERT_NE(lir_gen_builtin_yuv_convert(&context, entry, half, standard, 0), nullptr);
    EXPECT_EQ(tables(), 3u);
    EXPECT_NE(lir_module_find_symbol(&context, "$$rgb2yuv_32", 8), nullptr);
    lir_symbol *small = lir_module_find_symbol(&context, "$$yuv2rgb_16", 8);
    ASSERT_NE(small, nullptr);
    // Again 24 columns, now of three 16-bit lanes, so 6 bytes each.
    EXPECT_EQ(small->size, 144u);
}

TEST_F(LirGenYuv, RuntimeStandardMatchesTheConstantOneAndStaysInTheTable)
{
    const float in[3] = {0.25f, 0.75f, 0.375f};
    for (lir_type t : {vec3, hvec3}) {
        for (int to_yuv : {0, 1}) {
            for (uint64_t code = 0; code < LIR_GEN_YUV_TABLE_STANDARDS; code++) {
                SCOPED_TRACE(testing::Message()
                             << (t == vec3 ? "binary32" : "binary16") << " to_yuv " << to_yuv << " code " << code);
                std::vector<float> inline_result = convert(t, in, to_yuv, false, code);
                std::vector<float> table_result = convert(t, in, to_yuv, true, code);
                ASSERT_EQ(table_result.size(), 3u);
                // Exact equality without a tolerance: reading the columns from the table must give
                // the same bits as building them inline.
                EXPECT_EQ(table_result, inline_result);
            }
            // Past the table (unsigned, so negative codes too): the last
            // standard it holds. A 16-bit standard is widened first.
            std::vector<float> last = convert(t, in, to_yuv, true, LIR_GEN_YUV_TABLE_STANDARDS - 1);
            // Codes 6 and 7 are the first past the table. At run time they end at its last entry,
            // whereas a constant 7 is built inline with a matrix of its own.
            for (uint64_t code : {6ull, 7ull, 1000ull, 0xFFFFFFFFull}) {
                SCOPED_TRACE(code);
                EXPECT_EQ(convert(t, in, to_yuv, true, code), last);
            }
            // Holds for either way of widening: 0xFFFF becomes 65535 or 0xFFFFFFFF, and both lie
            // past the table.
            EXPECT_EQ(convert(t, in, to_yuv, true, 0xFFFF, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1)),
                      last);
        }
    }
}

// Goes through lir_gen_operation to check that the two operation numbers reach the converter with
// the right direction.
TEST_F(LirGenYuv, BuiltinCallsRouteByDirection)
{
    essl_type colour_type{};
    colour_type.kind = ESSL_TYPE_FLOAT;
    colour_type.vector_size = 3;
    colour_type.precision = 3;
    for (uint32_t op : {LIR_GEN_OP_RGB_2_YUV, LIR_GEN_OP_YUV_2_RGB}) {
        SCOPED_TRACE(op);
        essl_node *call = essl_node_new(&pool, ESSL_NODE_BUILTIN_CALL, 2);
        ASSERT_NE(call, nullptr);
        call->type = &colour_type;
        call->op.number = op;
        call->child_count = 2;
        lir_node *value = colour(entry, vec3, {1, 1, 1});
        lir_node *code = lir_build_int_const(&context, entry, 0, 1, LIR_SIZE_CLASS_32);
        lir_node *const operands[2] = {value, code};
        // The state is zeroed, and the context and the block are the two fields this call is
        // given. The operands are passed as an array, so the call node's children stay unset.
        lir_gen_state s{};
        s.context = &context;
        s.block = entry;
        lir_node *r = lir_gen_operation(&s, call, operands);
        ASSERT_NE(r, nullptr);
        // The offset column tells the direction: Y 16/255 toward YUV.
        lir_node *offsets = lir_node_get_operand(r, 1);
        ASSERT_EQ(offsets->opcode, CMPBE_OP_CONSTANT);
        double m[12];
        cmpbep_yuv_conversion_matrix(m, 0, op == LIR_GEN_OP_RGB_2_YUV, 8);
        // m[3] is the offset of the first row, which differs between the two directions, so a
        // swapped direction would show here.
        EXPECT_EQ(lir_const_get_lane_bits(offsets, 0), lir_double_to_float_bits(m[3]));
    }
}

} // namespace
