// A constructor that changes only the signedness of its one argument (or
// keeps the type) gives the argument's bits; the argument's own operation
// keeps its kind; narrow integer outputs widen by their signedness; robust
// indices into local arrays stay in the array. Vertex shaders through the
// front end, IR generation and inlining, run in the evaluator over a byte
// memory; the value the shader gives its output is read back.

#include <stdint.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "tests/compiler/lir/lir_byte_memory.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"
#include "tests/compiler/lir/lir_gen_fixture.h"

namespace {

using namespace lir_gen_test;

// Every alloca and symbol has its own address range over one byte memory.
struct Machine {
    std::map<const void *, uint64_t> bases;
    std::map<uint64_t, uint8_t> bytes;
    uint64_t next = 0x10000;
    // The opcode of a node nothing computed, for the failure message.
    uint32_t refused = 0;
    // The lanes of the last output store, and how many there were.
    std::vector<uint32_t> written;
    uint32_t outputs = 0;

    uint64_t base_of(const void *key)
    {
        auto found = bases.find(key);
        if (found != bases.end())
            return found->second;
        bases.emplace(key, next);
        next += 0x10000;
        return next - 0x10000;
    }
};

// The evaluator leaves integer clamps to its caller: 32-bit lanes here.
bool clamp_lanes(lir_node *node, bool is_signed)
{
    lir_node *views[3];
    for (uint32_t k = 0; k < 3; k++)
        if ((views[k] = lir_eval_operand_view(node, k)) == nullptr)
            return false;
    if (lir_type_get_element_size(node->type) != LIR_SIZE_CLASS_32)
        return false;
    std::vector<uint64_t> lanes;
    for (uint32_t i = 0; i < lir_type_get_vector_width(node->type); i++) {
        // Biased so that one unsigned order serves both.
        const uint32_t bias = is_signed ? 0x80000000u : 0;
        uint32_t x = uint32_t(lir_const_get_lane_bits(views[0], i)) ^ bias;
        const uint32_t lo = uint32_t(lir_const_get_lane_bits(views[1], i)) ^ bias;
        const uint32_t hi = uint32_t(lir_const_get_lane_bits(views[2], i)) ^ bias;
        x = x < lo ? lo : x;
        x = x > hi ? hi : x;
        lanes.push_back(x ^ bias);
    }
    return lir_gen_eval::store(node, lanes);
}

bool machine_step(lir_node *node, void *data)
{
    Machine &m = *static_cast<Machine *>(data);
    switch (node->opcode) {
    case CMPBE_OP_ALLOCA:
        return lir_gen_eval::store(node, {m.base_of(node)});
    case CMPBE_OP_SYMBOL_ADDRESS:
    case CMPBE_OP_SYMBOL_POINTER:
    case CMPBE_OP_SYMBOL_INT_REF:
        return lir_gen_eval::store(node, {m.base_of(node->payload.symbol)});
    case CMPBE_OP_OUTPUT_STORE_S:
    case CMPBE_OP_OUTPUT_STORE_U: {
        lir_node *value = lir_eval_operand_view(node, 1);
        if (value == nullptr)
            return false;
        m.written.clear();
        for (uint32_t i = 0; i < lir_type_get_vector_width(value->type); i++)
            m.written.push_back(uint32_t(lir_const_get_lane_bits(value, i)));
        m.outputs++;
        return true;
    }
    case CMPBE_OP_SCLAMP:
    case CMPBE_OP_UCLAMP:
        return clamp_lanes(node, node->opcode == CMPBE_OP_SCLAMP);
    case CMPBE_OP_MEM_194: {
        // A buffer's address read from the built-in uniform table: one
        // range of its own per entry.
        lir_node *entry = lir_eval_operand_view(node, 1);
        return entry != nullptr &&
               lir_gen_eval::store(node, {0x40000000u + lir_const_get_lane_bits(entry, 0) * 0x100u});
    }
    default:
        if (lir_byte_memory::handles(node->opcode) && lir_byte_memory::step(node, m.bytes))
            return true;
        m.refused = node->opcode;
        return false;
    }
}

class LirGenSignedness : public LirGen {
  protected:
    // The evaluator does not follow calls: user functions are inlined first.
    bool inline_calls()
    {
        for (const char *name : {"legalize_cfg", "split_blocks", "inline_functions"}) {
            const lir_pass *pass = nullptr;
            for (const lir_gles_pass_entry *e = lir_get_gles_early_passes(); e->pass != nullptr && pass == nullptr; e++)
                if (strcmp(e->pass->name, name) == 0)
                    pass = e->pass;
            lir_pass_state state{};
            state.context = context;
            state.module = context->module;
            state.pass_number = 1;
            if (pass == nullptr || !lir_run_pass(&state, pass))
                return false;
        }
        return true;
    }

    // The shader's entry run to its end; the lanes it gave its one output,
    // or empty.
    std::vector<uint32_t> output_lanes(const std::string &source, bool robust = false)
    {
        prepare(source, vertex);
        if (context != nullptr)
            session.target->options->enable_robustness = robust ? 1 : 0;
        if (context == nullptr || generate() != 1 || !inline_calls()) {
            ADD_FAILURE() << session.log_text();
            return {};
        }
        lir_function *entry = nullptr;
        for (lir_function_entry *e = context->module->functions; e != nullptr && entry == nullptr; e = e->next)
            if (strcmp(e->function->name, "__start") == 0)
                entry = e->function;
        if (entry == nullptr) {
            ADD_FAILURE() << "no entry";
            return {};
        }
        Machine m;
        lir_node *results[1] = {};
        bool incomplete = true;
        EXPECT_TRUE(lir_eval_function(context, context->pool, entry, 1, results, 100000, &incomplete, machine_step, &m,
                                      nullptr, nullptr));
        if (incomplete) {
            ADD_FAILURE() << "the run did not end; opcode " << m.refused << " refused";
            return {};
        }
        EXPECT_EQ(m.outputs, 1u);
        return m.written;
    }
};

struct Case {
    // An expression of type uint or int over the locals below.
    const char *expression;
    uint32_t expected;
};

// The locals every case reads, and the values they hold.
const int32_t a = -6, b = 4;
const uint32_t u = 0xFFFFFFFAu, v = 2u;
const float f = -3.5f, g = 3.0e9f;

#define LOCALS                                                                                                         \
    "  highp int a = -6; highp int b = 4; highp uint u = 0xFFFFFFFAu; highp uint v = 2u;\n"                            \
    "  highp float f = -3.5; highp float g = 3.0e9;\n"

// The expression stored in a variable of its type, the variable's bits
// written to the output.
std::string shader(const std::string &functions, const std::string &expression, bool is_unsigned)
{
    const std::string declared = is_unsigned ? "highp uint r = " : "highp int r = ";
    return "#version 310 es\nflat out highp ivec4 o;\n" + functions + "void main() {\n" LOCALS "  " + declared +
           expression + ";\n  o = ivec4(" + (is_unsigned ? "int(r)" : "r") + ", 1, 2, 3);\n}\n";
}

// The argument of a signedness-changing constructor is computed as its own
// type says: division, shifts, min, max, clamp and bitfieldExtract by the
// argument's signedness, float conversions by the inner constructor's.
TEST_F(LirGenSignedness, TheArgumentKeepsItsOwnSignedness)
{
    const std::vector<Case> to_unsigned = {
        {"uint(a / b)", uint32_t(a / b)},
        {"uint(a >> 1)", uint32_t(a >> 1)},
        {"uint(max(a, b))", uint32_t(a > b ? a : b)},
        {"uint(min(a, b))", uint32_t(a < b ? a : b)},
        {"uint(clamp(a, -2, 3))", uint32_t(-2)},
        // Bits 1-3 of -6 are 101: signed, -3.
        {"uint(bitfieldExtract(a, 1, 3))", uint32_t(-3)},
        {"uint(int(f))", uint32_t(int32_t(f))},
        {"uvec2(ivec2(a, a) / ivec2(b, 2)).y", uint32_t(a / 2)},
        // Operations whose bits do not depend on the signedness.
        {"uint(findMSB(a))", 2u},
        // A user function's result, and an operation over it.
        {"uint(quarter(a))", uint32_t(a / 4)},
        {"uint(quarter(a) / 2)", uint32_t(a / 4 / 2)},
    };
    const std::vector<Case> to_signed = {
        {"int(u / v)", u / v},
        {"int(u >> 1u)", u >> 1},
        {"int(max(u, v))", u > v ? u : v},
        {"int(min(u, v))", u < v ? u : v},
        {"int(clamp(u, 1u, 0xFFFFFFF0u))", 0xFFFFFFF0u},
        // Bits 1-3 of 0xFFFFFFFA are 101: unsigned, 5.
        {"int(bitfieldExtract(u, 1, 3))", 5u},
        {"int(uint(g))", uint32_t(g)},
        {"ivec2(uvec2(u, u) >> uvec2(1u, 2u)).y", u >> 2},
        {"int(findMSB(u))", 31u},
        {"int(twice(u) / 4u)", (u * 2u) / 4u},
    };
    const std::string functions = "highp int quarter(highp int x) { return x / 4; }\n"
                                  "highp uint twice(highp uint x) { return x * 2u; }\n";
    for (bool is_unsigned : {true, false})
        for (const Case &c : is_unsigned ? to_unsigned : to_signed) {
            const std::vector<uint32_t> lanes = output_lanes(shader(functions, c.expression, is_unsigned));
            ASSERT_EQ(lanes.size(), 4u) << c.expression;
            EXPECT_EQ(lanes[0], c.expected) << c.expression << " gave 0x" << std::hex << lanes[0];
            EXPECT_EQ(lanes[3], 3u) << c.expression;
        }
}

// Integer outputs of mediump and lowp precision live in 16-bit lanes and
// are written in the 32-bit form: widened by their own signedness, so a
// negative int arrives negative and a large uint stays positive.
TEST_F(LirGenSignedness, NarrowIntegerOutputsWidenByTheirSignedness)
{
    struct WidthCase {
        const char *declarations;
        const char *body;
        std::vector<uint32_t> expected;
    };
    const WidthCase cases[] = {
        {"flat out mediump int o;", "mediump int x = -1; o = x;", {0xFFFFFFFFu}},
        {"flat out lowp int o;", "lowp int x = -2; o = x;", {0xFFFFFFFEu}},
        {"flat out mediump int o;", "mediump int x = 5; o = x - 12;", {uint32_t(-7)}},
        {"flat out mediump ivec2 o;", "mediump ivec2 x = ivec2(-1, -32768); o = x;", {0xFFFFFFFFu, 0xFFFF8000u}},
        {"flat out mediump uint o;", "mediump uint x = 65535u; o = x;", {0x0000FFFFu}},
        {"flat out lowp uvec2 o;", "lowp uvec2 x = uvec2(0x8000u, 1u); o = x;", {0x00008000u, 1u}},
        // A highp value written to a mediump output is narrowed, then
        // widened again with the output's signedness.
        {"flat out mediump int o;", "highp int x = -7; o = x;", {uint32_t(-7)}},
    };
    for (const WidthCase &c : cases) {
        SCOPED_TRACE(c.body);
        const std::vector<uint32_t> lanes =
            output_lanes(std::string("#version 310 es\n") + c.declarations + "\nvoid main() { " + c.body + " }\n");
        EXPECT_EQ(lanes, c.expected);
    }
}

// Under robustness an index past either end of a local array reads and
// writes its last element; in range it is the element itself.
TEST_F(LirGenSignedness, RobustIndicesStayInLocalArrays)
{
    const struct {
        int32_t index;
        uint32_t read;
        uint32_t written_last;
    } cases[] = {{1, 20, 40}, {3, 40, 99}, {4, 40, 99}, {9, 40, 99}, {-1, 40, 99}, {-2147483647 - 1, 40, 99}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        const std::string k = "highp int k = " + std::to_string(c.index) + ";";
        const std::string head = "#version 310 es\nflat out highp ivec2 o;\nvoid main() { " + k +
                                 " highp int a[4] = int[4](10, 20, 30, 40); ";
        const std::vector<uint32_t> read = output_lanes(head + "o = ivec2(a[k], 0); }\n", true);
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0], c.read);
        const std::vector<uint32_t> written = output_lanes(head + "a[k] = 99; o = ivec2(a[3], a[0]); }\n", true);
        ASSERT_EQ(written.size(), 2u);
        EXPECT_EQ(written[0], c.written_last);
        EXPECT_EQ(written[1], 10u) << "the first element is left alone";
    }
}

// A texture read wrapped in a constructor of the other signedness reads
// the texels as its sampler gives them (result kind 1 signed, 2 unsigned).
TEST_F(LirGenSignedness, TextureReadsKeepTheirSamplersResultKind)
{
    struct TextureCase {
        // Held in a variable of the type, converted to the output's.
        const char *type;
        const char *expression;
        uint32_t opcode;
        uint32_t kind;
    };
    const TextureCase cases[] = {
        {"uvec4", "uvec4(texelFetch(i, ivec2(1, 2), 0))", CMPBE_OP_TEX_167, 1},
        {"ivec4", "ivec4(texelFetch(w, ivec2(1, 2), 0))", CMPBE_OP_TEX_167, 2},
        {"uvec4", "uvec4(textureLod(i, vec2(0.5), 0.0))", CMPBE_OP_TEX_166, 1},
        {"ivec4", "ivec4(textureLod(w, vec2(0.5), 0.0))", CMPBE_OP_TEX_166, 2},
        // Without a conversion, for comparison.
        {"ivec4", "texelFetch(i, ivec2(1, 2), 0)", CMPBE_OP_TEX_167, 1},
        {"uvec4", "texelFetch(w, ivec2(1, 2), 0)", CMPBE_OP_TEX_167, 2},
    };
    for (const TextureCase &c : cases) {
        prepare(std::string("#version 310 es\nuniform highp isampler2D i;\nuniform highp usampler2D w;\n"
                            "flat out highp ivec4 o;\nvoid main() { highp ") +
                    c.type + " r = " + c.expression + "; o = ivec4(r); }\n",
                vertex);
        ASSERT_EQ(generate(), 1) << c.expression << session.log_text();
        lir_function *main_function = lir_module_find_function(context, "main");
        ASSERT_NE(main_function, nullptr);
        std::vector<const lir_node *> reads;
        lir_block_iter iter;
        lir_function_blocks_list_begin(main_function, &iter);
        for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
            for (const lir_node *node = block->first_node; node != nullptr; node = node->next)
                if (node->opcode >= CMPBE_OP_TEX_164 && node->opcode <= CMPBE_OP_TEX_167)
                    reads.push_back(node);
        ASSERT_EQ(reads.size(), 1u) << c.expression;
        EXPECT_EQ(reads[0]->opcode, c.opcode) << c.expression;
        EXPECT_EQ(reads[0]->payload.tex.w[1], c.kind) << c.expression;
    }
}

// Whole shaders run the same way, for the values of structures with array
// members passed through calls, and of reads and compound assignments of
// the members of a named storage block that ends in a run-time-sized array.
using LirGenRunValues = LirGenSignedness;

TEST_F(LirGenRunValues, StructuresWithArrayMembersKeepTheirValuesThroughCalls)
{
    const std::string structure = "struct M { highp vec4 c; highp float g[2]; };\n"
                                  "M tint(M m, highp float k) { return M(m.c * k, float[2](m.g[0], m.g[1] * k)); }\n"
                                  "highp float pick(M ms[2]) { return ms[0].g[1] + ms[1].g[0]; }\n";
    const struct {
        const char *body;
        std::vector<uint32_t> expected;
    } cases[] = {
        // The result's array member scaled by the call, and the structure
        // the call was given left as it was.
        {"M a = M(vec4(2.0), float[2](3.0, 5.0)); M b = tint(a, 0.5);\n"
         "o = ivec4(int(b.c.x), int(b.g[0]), int(b.g[1] * 2.0), int(a.g[1]));",
         {1, 3, 5, 5}},
        // An array of such structures as a parameter.
        {"M a[2] = M[2](M(vec4(0.0), float[2](1.0, 2.0)), M(vec4(0.0), float[2](4.0, 8.0)));\n"
         "o = ivec4(int(pick(a)), int(a[1].g[1]), 0, 1);",
         {6, 8, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(output_lanes("#version 310 es\nflat out highp ivec4 o;\n" + structure + "void main() {\n" + c.body +
                               "\n}\n"),
                  c.expected);
    }
}

TEST_F(LirGenRunValues, MembersOfANamedStorageBlockWithARunTimeSizedArray)
{
    const std::string source = "#version 310 es\nflat out highp ivec4 o;\n"
                               "struct P { highp vec4 p; highp vec4 v; };\n"
                               "layout(std430, binding = 0) buffer B { highp float step_size; P ps[]; } state;\n"
                               "void main() {\n"
                               "  state.step_size = 2.0;\n"
                               "  state.ps[1].v = vec4(3.0);\n"
                               "  state.ps[1].p = vec4(1.0);\n"
                               "  state.ps[1].v += vec4(4.0) * state.step_size;\n"
                               "  state.ps[1].p += state.ps[1].v;\n"
                               "  o = ivec4(int(state.step_size), int(state.ps[1].v.x), int(state.ps[1].p.y),\n"
                               "            int(state.ps[0].v.w));\n"
                               "}\n";
    EXPECT_EQ(output_lanes(source), (std::vector<uint32_t>{2, 11, 12, 0}));
}

} // namespace
