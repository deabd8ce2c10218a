// The fragment stage's lowerings: the epilogues with their coverage words
// and colour, depth/stencil and pixel-local-storage writes, the framebuffer
// and per-sample reads, and the interpolated input reads. Shapes are checked
// on shaders through the front end; the loops and the sample and offset
// arithmetic run in the evaluator, with a callback that serves the tile
// reads, the GPU-supplied values and loads and stores on fake memory.

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <map>
#include <vector>

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/gen/vexa_lir_gen_fragment.h"
#include "compiler/lir/gen/vexa_lir_gen_tile.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"
#include "tests/compiler/lir/lir_gen_fixture.h"

namespace {

using namespace lir_gen_test;

// Ends in a newline and joins the literal after it, so a test supplies just declarations and main.
// The default mediump is what makes unqualified floats 16 bits wide in the expected types below.
#define FS "#version 300 es\nprecision mediump float;\n"

// The first id gets an extra discard of empty coverage in the entry function when the shader
// discards; the second gets none and is the default of fragment_shader.
const uint32_t gpu_with_issue_1 = 0x120100;
const uint32_t gpu_without_issue_1 = 0x1e0000;

// Shorthand for an expected integer type. Types compare as plain values with ==, so the result can
// stand directly in an EXPECT_EQ.
lir_type ints(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, size_class, lanes);
}

lir_type floats(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes);
}

// What the GPU and memory give a run.
struct Machine {
    // Served for SYSVAL_76. The default marks samples 0 to 3 as covered.
    uint32_t coverage = 0xf;
    // Served for SAMPLE_INFO. The lowerings take the covered samples from bits 0 to 15 and the
    // sample number from bits 16 to 20, so 0x50020 means sample 5 with mask 0x20.
    uint32_t sample_info = 0;
    // Sample s of the render target reads as colour[s] in every lane.
    std::vector<float> colour;
    // The masks of the tile reads, in order.
    std::vector<uint32_t> read_masks;
    // One entry per stored value, keyed by its exact address and holding the bits of its lanes.
    // Nothing is modelled by bytes: a load finds a value only at the address it was stored under,
    // with the lanes it was stored with.
    std::map<uint64_t, std::vector<uint64_t>> memory;
    // Advanced by 0x100 before it is handed out, so the first alloca gets 0x1100. The distinct
    // addresses keep the variables of a run apart in memory, well below the sample position table.
    uint64_t next_alloca = 0x1000;
    // Base of the sample position table. A test fills the entry for sample n at this address plus
    // n.
    uint64_t positions = 0x80000;
    // Lanes of the loads of module symbols, by symbol.
    std::map<const lir_symbol *, std::vector<uint64_t>> symbol_values;
    // Bytes of the driver's uniforms by symbol, lowest byte first; the conversion_descriptor and
    // rotation helpers fill it.
    lir_gen_eval::Memory uniforms;
    // Points at the uniforms of this very object, so a Machine is handed on by reference. A copy
    // would go on reading the uniforms of the Machine it was copied from.
    lir_gen_eval::Callback base{&uniforms, {}};
};

// Number of the top set bit: 0x9 gives 3. The mask must not be zero, since the search has no lower
// end; the tile read tests for that before it calls.
uint32_t highest_bit(uint32_t mask)
{
    uint32_t bit = 31;
    while ((mask >> bit & 1u) == 0)
        bit--;
    return bit;
}

// Gives the evaluator the results that depend on hardware or memory. Each case works from the
// operands' evaluated lanes, writes the result's bits with store and returns whether it could. A
// false return means that no value is known, for instance for a load from an address nothing was
// stored at.
bool machine_callback(lir_node *node, void *data)
{
    Machine &m = *static_cast<Machine *>(data);
    const uint32_t lanes = lir_type_get_vector_width(node->type);
    const uint32_t size = lir_type_get_element_size(node->type);
    // The operand as the evaluator has valued it, so that its lanes read as constants. Where the
    // shape of the graph matters, as for a load's symbol address, the node's own operand is taken
    // instead.
    auto view = [node](uint32_t i) { return lir_eval_operand_view(node, i); };
    switch (node->opcode) {
    case CMPBE_OP_SYSVAL_76:
        return lir_gen_eval::store(node, {m.coverage});
    case CMPBE_OP_SAMPLE_INFO:
        return lir_gen_eval::store(node, {m.sample_info});
    case CMPBE_OP_SAMPLE_POSITIONS_ADDRESS:
        return lir_gen_eval::store(node, {m.positions});
    case CMPBE_OP_ALLOCA:
        m.next_alloca += 0x100;
        return lir_gen_eval::store(node, {m.next_alloca});
    case CMPBE_OP_STORE: {
        lir_node *address = view(0);
        lir_node *value = view(1);
        std::vector<uint64_t> bits;
        for (uint32_t i = 0; i < lir_type_get_vector_width(value->type); i++)
            bits.push_back(lir_const_get_lane_bits(value, i));
        // Replaces the whole earlier value at this address, as a variable updated in a loop needs:
        // the next load sees the lanes of the latest store.
        m.memory[lir_const_get_lane_bits(address, 0)] = bits;
        return true;
    }
    case CMPBE_OP_LOAD: {
        lir_node *pointer = lir_node_get_operand(node, 0);
        // A module symbol has no numeric address here, so the lookup goes by the symbol in the raw
        // operand and must come before the address is read as a number. A symbol the test gave no
        // value makes the load fail.
        if (pointer->opcode == CMPBE_OP_SYMBOL_ADDRESS) {
            auto found = m.symbol_values.find(pointer->payload.symbol);
            return found != m.symbol_values.end() && lir_gen_eval::store(node, found->second);
        }
        // An address without an entry is refused rather than read as zero, so a lowering that
        // computes a wrong address cannot pass by accident.
        auto found = m.memory.find(lir_const_get_lane_bits(view(0), 0));
        return found != m.memory.end() && lir_gen_eval::store(node, found->second);
    }
    case CMPBE_OP_TILE_READ: {
        // The hardware's pick among several samples is its own; these reads
        // take the highest covered one.
        const uint32_t mask = static_cast<uint32_t>(lir_const_get_lane_bits(view(2), 0));
        // Recorded ahead of the checks below, so the list also shows a read that is then refused.
        m.read_masks.push_back(mask);
        // An empty mask selects no sample, and highest_bit could not handle it. A sample past the
        // end of colour has no value to give.
        if (mask == 0 || highest_bit(mask) >= m.colour.size())
            return false;
        const float c = m.colour[highest_bit(mask)];
        // The same colour goes to the lanes in the width of the read's own type. An integer tile
        // read would get float bits here; the runs in this suite evaluate float reads.
        const uint64_t bits = size == LIR_SIZE_CLASS_16 ? lir_gen_eval::f16_bits(c) : lir_gen_eval::f32_bits(c);
        return lir_gen_eval::store(node, std::vector<uint64_t>(lanes, bits));
    }
    case CMPBE_OP_MEM_186:
    case CMPBE_OP_MEM_187:
    case CMPBE_OP_PURE_READ_F:
        // The interpolated reads' values are not what these runs look at.
        return lir_gen_eval::store(node, std::vector<uint64_t>(lanes, 0));
    case CMPBE_OP_ATEST:
        // Alpha leaves the coverage as it is in these runs.
        return lir_gen_eval::store(node, {lir_const_get_lane_bits(view(1), 0)});
    // Divided lane by lane in host floats. For 16-bit lanes the operands are widened first and the
    // quotient is rounded back to binary16, so small exact results such as 5.0 / 2.0 stay exact.
    case CMPBE_OP_FDIV: {
        std::vector<uint64_t> out;
        for (uint32_t i = 0; i < lanes; i++) {
            const uint64_t a = lir_const_get_lane_bits(view(0), i);
            const uint64_t b = lir_const_get_lane_bits(view(1), i);
            if (size == LIR_SIZE_CLASS_16)
                out.push_back(lir_gen_eval::f16_bits(lir_gen_eval::bits_f16(a) / lir_gen_eval::bits_f16(b)));
            else
                out.push_back(lir_gen_eval::f32_bits(lir_gen_eval::bits_f32(a) / lir_gen_eval::bits_f32(b)));
        }
        return lir_gen_eval::store(node, out);
    }
    // The rest, uniform reads among them, goes to the callback shared with the other generator
    // tests, which gets this run's uniforms through base.
    default:
        return lir_gen_eval::callback(node, &m.base);
    }
}

// Fixture with two ways of testing. Either generate lowers a whole shader and the test searches
// the module for nodes, or single builders are called on a new block, whose nodes are then
// inspected or evaluated. In both, fragment_shader comes first, because it sets up the session and
// context that the helpers use.
class LirGenFragment : public LirGen {
  protected:
    // First function marked as the entry, or nullptr if there is none. The coverage mask and the
    // epilogue's nodes are looked for here, apart from those of the shader's own functions.
    lir_function *entry_function()
    {
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
            if (e->function->is_entry)
                return e->function;
        return nullptr;
    }

    // Collects nodes from the whole module, in the order of functions, then blocks, then nodes
    // within a block. The count therefore covers the entry function as well as the shader's own
    // functions.
    std::vector<lir_node *> nodes(uint32_t opcode)
    {
        std::vector<lir_node *> found;
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next) {
            lir_block_iter iter;
            lir_function_blocks_list_begin(e->function, &iter);
            for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
                for (lir_node *node = block->first_node; node != nullptr; node = node->next)
                    if (node->opcode == opcode)
                        found.push_back(node);
        }
        return found;
    }

    // The same search within one block, for tests that call builders themselves and care just
    // about what those added.
    static std::vector<lir_node *> block_nodes(const lir_block *block, uint32_t opcode)
    {
        std::vector<lir_node *> found;
        for (lir_node *node = block->first_node; node != nullptr; node = node->next)
            if (node->opcode == opcode)
                found.push_back(node);
        return found;
    }

    static lir_node *op(const lir_node *node, uint32_t i) { return lir_node_get_operand(node, i); }

    // Compares lane 0 alone, so for a vector constant it says nothing about the other lanes. A
    // null node or one that is no constant gives false, which lets it be used on an operand
    // without a check first.
    static bool is_int(const lir_node *node, int64_t value)
    {
        return node != nullptr && node->opcode == CMPBE_OP_CONSTANT && lir_const_get_lane_int(node, 0) == value;
    }

    // The array behind a swizzle is longer than a narrow vector needs; just the entries for lanes
    // the type has are returned, so they compare equal to a short expected list.
    static std::vector<int32_t> selectors(const lir_node *swizzle)
    {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < lir_type_get_vector_width(swizzle->type); i++)
            out.push_back(swizzle->payload.swizzle.sel[i]);
        return out;
    }

    // A fragment shader through the front end with the given GPU, ready for
    // generation or for builders run one by one.
    void fragment_shader(const std::string &source, uint32_t gpu = gpu_without_issue_1)
    {
        // Must run before the GPU id is set, as the id is written into the session's options.
        // Tests change further options and front-end results at the same point: after this call
        // and before generate or the first builder.
        prepare(source, fragment);
        session.target->options->gpu.gpu_id = gpu;
    }

    // Runs a one-block function whose result build makes; the blocks build
    // adds are followed by the run.
    std::vector<uint64_t> run(Machine &machine, lir_type result, const std::function<lir_node *(lir_block *)> &build)
    {
        // Declares one result of the given type. The function is built by hand and returns what
        // build makes, which turns a single lowering into something with a number to compare.
        lir_function *f = lir_function_new(context, 1, &result, "run", 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        lir_block *b = lir_block_new(context, f);
        lir_node *last = build(b);
        // Without a node there is nothing to return from the function, so the run ends here with a
        // failure. Builders use this too: a lambda returns nullptr when the lowering did not give
        // the opcode it expects.
        if (last == nullptr) {
            ADD_FAILURE() << "nothing built";
            return {};
        }
        EXPECT_EQ(last->type, result);
        EXPECT_NE(lir_block_make_exit(context, last->block, 1, &last), nullptr);
        lir_node *out = nullptr;
        bool incomplete = false;
        EXPECT_TRUE(lir_eval_function(context, context->pool, f, 1, &out, 10000, &incomplete, machine_callback,
                                      &machine, nullptr, nullptr));
        EXPECT_FALSE(incomplete);
        std::vector<uint64_t> lanes;
        // No lanes are returned if the evaluation stopped early or gave nothing, so the caller's
        // comparison fails instead of reading a null node.
        if (incomplete || out == nullptr)
            return lanes;
        for (uint32_t i = 0; i < lir_type_get_vector_width(out->type); i++)
            lanes.push_back(lir_const_get_lane_bits(out, i));
        return lanes;
    }

    // Runs what build makes with a generation state in a new function; the
    // result is returned from the block generation ends in.
    std::vector<uint64_t> run_state(Machine &machine, lir_type result,
                                    const std::function<lir_node *(lir_gen_state *)> &build)
    {
        // Unlike run, this hands build a generation state, which lowerings need that open blocks
        // of their own, such as the loop over the samples.
        lir_gen_state *s = state();
        lir_function *f = lir_function_new(context, 1, &result, "run", 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        s->function = f;
        // Both start at the new block. A lowering may move block on as it splits the control flow,
        // while entry_block stays where it is.
        s->block = s->entry_block = lir_block_new(context, f);
        lir_node *last = build(s);
        if (last == nullptr) {
            ADD_FAILURE() << "nothing built";
            return {};
        }
        EXPECT_EQ(last->type, result);
        // The exit goes into the block where generation stopped. A value left in an earlier block
        // would mean that the lowering did not move its result and the state on together.
        EXPECT_EQ(last->block, s->block);
        EXPECT_NE(lir_block_make_exit(context, s->block, 1, &last), nullptr);
        lir_node *out = nullptr;
        bool incomplete = false;
        EXPECT_TRUE(lir_eval_function(context, context->pool, f, 1, &out, 10000, &incomplete, machine_callback,
                                      &machine, nullptr, nullptr));
        EXPECT_FALSE(incomplete);
        std::vector<uint64_t> lanes;
        for (uint32_t i = 0; out != nullptr && !incomplete && i < lir_type_get_vector_width(out->type); i++)
            lanes.push_back(lir_const_get_lane_bits(out, i));
        return lanes;
    }

    // The tile's conversion descriptor as the driver supplies it.
    void conversion_descriptor(Machine &m, uint32_t word)
    {
        // Uniform 10 holds the word that a tile read's descriptor is loaded from. The ASSERT
        // leaves this helper alone, not the test that called it.
        lir_symbol *symbol = lir_get_builtin_uniform(context, 10);
        ASSERT_NE(symbol, nullptr);
        // Lowest byte first: 0x1234 becomes 0x34, 0x12, 0, 0.
        m.uniforms[symbol] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    }

    // A rotation uniform's four binary16 values.
    void rotation(Machine &m, uint32_t identifier, std::vector<float> values)
    {
        // The identifier picks the matrix: the tests use 25 for interpolation offsets, and 24 and
        // 26 for the fragment and point coordinates. Its values are the rows of a 2x2 matrix, so
        // {0, -1, 1, 0} takes (x, y) to (-y, x) where it is applied to an offset.
        lir_symbol *symbol = lir_get_builtin_uniform(context, identifier);
        ASSERT_NE(symbol, nullptr);
        std::vector<uint8_t> bytes;
        for (float v : values) {
            // Two bytes for each value, low byte first, so a matrix of four values fills eight
            // bytes.
            const uint16_t h = lir_gen_eval::f16_bits(v);
            bytes.push_back(uint8_t(h));
            bytes.push_back(uint8_t(h >> 8));
        }
        m.uniforms[symbol] = bytes;
    }

    // The interpolated reads of the module with their descriptors.
    std::vector<std::pair<uint32_t, int64_t>> input_reads()
    {
        // Pairs of opcode and descriptor, the latter from operand 1. They are grouped by opcode,
        // not in program order, and the reads at an offset or a sample, MEM_186 and MEM_187, are
        // not among them.
        std::vector<std::pair<uint32_t, int64_t>> out;
        for (uint32_t opcode : {CMPBE_OP_PURE_READ_F, CMPBE_OP_PURE_READ_S, CMPBE_OP_PURE_READ_U})
            for (lir_node *read : nodes(opcode))
                out.emplace_back(opcode, lir_const_get_lane_int(op(read, 1), 0));
        return out;
    }

    // Takes a front-end type from the session's type store, so fragment_shader must have run.
    // Precision 2 lowers to 16 bits and 3 to 32 bits.
    essl_type *essl(uint32_t kind, uint32_t lanes, uint32_t precision, uint32_t is_unsigned = 0)
    {
        essl_type *type = essl_type_store_get(session.frontend->types, kind, lanes, precision, is_unsigned);
        EXPECT_NE(type, nullptr);
        return type;
    }

    // A generation state whose current and entry block is a new block of a
    // new function.
    lir_gen_state *state_in_new_block()
    {
        // For builders whose nodes are inspected and not run: the function has no results and gets
        // no exit.
        lir_gen_state *s = state();
        // Stands in for the list of result types, which is empty because the count passed is 0.
        const lir_type none = 0;
        lir_function *f = lir_function_new(context, 0, &none, "builders", 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        s->function = f;
        s->block = s->entry_block = lir_block_new(context, f);
        EXPECT_NE(s->block, nullptr);
        return s;
    }
};

// ---- outputs, coverage and discard ----

TEST_F(LirGenFragment, ColourWritesTakeTheOpcodeOfTheOutputAndRecordTheirLocations)
{
    // The option is switched after the front end has run, so both rounds lower the same shader and
    // differ just in the recorded metadata.
    for (const bool on_spirv : {false, true}) {
        fragment_shader(FS "layout(location = 2) out highp uvec4 o;\nvoid main() { o = uvec4(1u, 2u, 3u, 4u); }\n");
        session.target->options->essl_on_spirv = on_spirv ? 1 : 0;
        ASSERT_EQ(generate(), 1) << on_spirv;
        const std::vector<lir_node *> writes = nodes(CMPBE_OP_COLOR_WRITE_INT);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_TRUE(nodes(CMPBE_OP_COLOR_WRITE).empty());
        // Operand 1 of a colour write is the location, operand 0 the colour and operand 2 the
        // coverage word.
        EXPECT_TRUE(is_int(op(writes[0], 1), 2));
        EXPECT_EQ(lir_type_get_vector_width(op(writes[0], 0)->type), 4u);
        // An integer colour has no alpha: the test sees 0.0.
        const lir_node *coverage = op(writes[0], 2);
        ASSERT_EQ(coverage->opcode, CMPBE_OP_ATEST);
        EXPECT_EQ(op(coverage, 0)->opcode, CMPBE_OP_CONSTANT);
        // Location 2 is recorded as bit 2, 0x4, and only with essl_on_spirv set; otherwise the
        // entry stays at 0.
        EXPECT_EQ(lir_metadata_get_int(module_metadata(), "gfx.written_resources"), on_spirv ? 0x4u : 0u);
        // The shader writes neither depth nor stencil, so no emit stands between the coverage and
        // the colour write.
        EXPECT_TRUE(nodes(CMPBE_OP_EFFECT_70).empty());
    }
}

TEST_F(LirGenFragment, ANarrowColourRepeatsItsFirstLaneAndGivesItAsAlpha)
{
    // A colour write takes four lanes, so a narrower output is widened by a swizzle whose spare
    // lanes repeat lane 0. A vec2 (a, b) becomes (a, b, a, a) by the selectors {0, 1, 0, 0}.
    struct Case {
        const char *type;
        std::vector<int32_t> lanes;
    };
    for (const Case &c : {Case{"vec2", {0, 1, 0, 0}}, Case{"float", {0, 0, 0, 0}}, Case{"vec3", {0, 1, 2, 0}}}) {
        fragment_shader(std::string(FS "uniform ") + c.type + " u;\nout " + c.type + " o;\nvoid main() { o = u; }\n");
        ASSERT_EQ(generate(), 1) << c.type;
        const std::vector<lir_node *> writes = nodes(CMPBE_OP_COLOR_WRITE);
        ASSERT_EQ(writes.size(), 1u);
        lir_node *value = op(writes[0], 0);
        ASSERT_EQ(value->opcode, CMPBE_OP_SWIZZLE) << c.type;
        EXPECT_EQ(selectors(value), c.lanes) << c.type;
        lir_node *coverage = op(writes[0], 2);
        ASSERT_EQ(coverage->opcode, CMPBE_OP_ATEST);
        lir_node *alpha = op(coverage, 0);
        ASSERT_EQ(alpha->opcode, CMPBE_OP_SWIZZLE);
        // Alpha is lane 3 of the widened colour, not of the shader's value. For an output of fewer
        // than four lanes it is therefore the first component.
        EXPECT_EQ(op(alpha, 0), value);
        EXPECT_EQ(selectors(alpha), std::vector<int32_t>{3}) << c.type;
        EXPECT_EQ(op(coverage, 1)->opcode, CMPBE_OP_SYSVAL_76);
    }
}

TEST_F(LirGenFragment, CoverageWordByEarlyTestsAndAlphaToCoverage)
{
    // The three forms of the coverage word: the alpha test on the colour's own alpha, the same
    // test with a constant 0.0, and the incoming mask with no test at all.
    enum Shape { alpha_test, zero_alpha_test, bare_mask };
    struct Case {
        bool early;
        bool disable_alpha_to_coverage;
        Shape shape;
    };
    // Without early tests the colour's alpha is used whatever the alpha-to-coverage setting. With
    // them the coverage is settled before the colour is known, so a constant takes alpha's place,
    // and turning alpha to coverage off drops the test as well.
    const Case cases[] = {
        {false, false, alpha_test}, {false, true, alpha_test}, {true, false, zero_alpha_test}, {true, true, bare_mask}};
    for (const Case &c : cases) {
        fragment_shader(FS "out vec4 o;\nuniform vec4 u;\nvoid main() { o = u; }\n");
        // Both settings are written straight into the front end's result, which saves a shader
        // source with the matching layout and extension for each row.
        session.result->layout.early_fragment_tests = c.early ? 1 : 0;
        session.result->extensions->disable_alpha_to_coverage = c.disable_alpha_to_coverage ? 1 : 0;
        ASSERT_EQ(generate(), 1);
        const std::vector<lir_node *> writes = nodes(CMPBE_OP_COLOR_WRITE);
        ASSERT_EQ(writes.size(), 1u);
        lir_node *coverage = op(writes[0], 2);
        const std::vector<lir_node *> masks = nodes(CMPBE_OP_SYSVAL_76);
        ASSERT_EQ(masks.size(), 1u);
        // The mask is read once, in the entry function's first block, ahead of the shader's own
        // code.
        EXPECT_EQ(masks[0]->block, entry_function()->cfg->entry);
        switch (c.shape) {
        case alpha_test:
            ASSERT_EQ(coverage->opcode, CMPBE_OP_ATEST);
            EXPECT_EQ(op(coverage, 0)->opcode, CMPBE_OP_SWIZZLE);
            EXPECT_EQ(op(coverage, 1), masks[0]);
            break;
        case zero_alpha_test:
            ASSERT_EQ(coverage->opcode, CMPBE_OP_ATEST);
            // With early tests the alpha test also sits in the first block, so the coverage is
            // final before the shader's code runs. This is possible because its alpha is a
            // constant.
            EXPECT_EQ(coverage->block, entry_function()->cfg->entry);
            EXPECT_EQ(op(coverage, 0)->opcode, CMPBE_OP_CONSTANT);
            // The constant is a 16-bit scalar, the same type alpha has for a mediump colour.
            EXPECT_EQ(op(coverage, 0)->type, floats(LIR_SIZE_CLASS_16, 1));
            EXPECT_EQ(lir_const_get_lane_float(op(coverage, 0), 0), 0.0);
            break;
        case bare_mask:
            EXPECT_EQ(coverage, masks[0]);
            break;
        }
    }
}

TEST_F(LirGenFragment, EmptyCoverageIsDiscardedOnlyWhereTheGpuNeedsItAndTheShaderDiscards)
{
    // The extra discard needs both conditions. The two middle rows each drop one of them, to show
    // that neither is enough alone.
    struct Case {
        uint32_t gpu;
        bool discards;
        bool extra;
    };
    const Case cases[] = {{gpu_with_issue_1, true, true},
                          {gpu_with_issue_1, false, false},
                          {gpu_without_issue_1, true, false},
                          {gpu_without_issue_1, false, false}};
    for (const Case &c : cases) {
        fragment_shader(std::string(FS "out vec4 o;\nuniform float u;\nvoid main() { ") +
                            (c.discards ? "if (u > 0.0) discard; " : "") + "o = vec4(1.0); }\n",
                        c.gpu);
        ASSERT_EQ(generate(), 1);
        // Counts just the discards in the entry function. The one the shader writes itself is
        // lowered in another function: in the third row it exists and this count is still 0.
        uint32_t in_entry = 0;
        for (lir_node *discard : nodes(CMPBE_OP_EFFECT_29)) {
            lir_block_iter iter;
            lir_function_blocks_list_begin(entry_function(), &iter);
            for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter))
                if (discard->block == b) {
                    in_entry++;
                    lir_node *empty = op(discard, 0);
                    // The added discard fires when the coverage after the alpha test equals zero,
                    // that is when no sample is left to write.
                    ASSERT_EQ(empty->opcode, CMPBE_OP_ICMP);
                    EXPECT_EQ(empty->payload.imm.value, uint32_t(LIR_CMP_EQ));
                    EXPECT_EQ(op(empty, 0)->opcode, CMPBE_OP_ATEST);
                    EXPECT_TRUE(is_int(op(empty, 1), 0));
                }
        }
        EXPECT_EQ(in_entry, c.extra ? 1u : 0u) << c.gpu << " " << c.discards;
    }
}

TEST_F(LirGenFragment, DepthAndStencilEmitWidensDepthAndNarrowsStencil)
{
    fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
    // The builders are called by hand on a block of their own, which gives control over the width
    // of each value.
    lir_gen_state *s = state_in_new_block();
    lir_node *coverage = lir_gen_load_coverage_mask(context, s->block);
    ASSERT_NE(coverage, nullptr);
    // With neither depth nor stencil written there is nothing to emit, and the coverage word comes
    // back as the same node.
    EXPECT_EQ(lir_gen_depth_stencil_emit(context, s->block, nullptr, nullptr, coverage), coverage);

    lir_node *half_depth = lir_build_float_const(context, s->block, 1, LIR_SIZE_CLASS_16, 0.5);
    // 0x1ff does not fit in a byte. The emit takes eight bits of stencil, so the value has to pass
    // through a truncation, which would leave 0xff.
    lir_node *stencil = lir_build_int_const(context, s->block, 0x1ff, 1, LIR_SIZE_CLASS_32);
    lir_node *emit = lir_gen_depth_stencil_emit(context, s->block, half_depth, stencil, coverage);
    ASSERT_NE(emit, nullptr);
    ASSERT_EQ(emit->opcode, CMPBE_OP_EFFECT_70);
    // The emit gives a 32-bit integer like the coverage it takes in, so the writes that follow can
    // use it in the coverage's place.
    EXPECT_EQ(emit->type, ints(LIR_SIZE_CLASS_32, 1));
    ASSERT_EQ(op(emit, 0)->opcode, CMPBE_OP_FEXT);
    EXPECT_EQ(op(emit, 0)->type, floats(LIR_SIZE_CLASS_32, 1));
    ASSERT_EQ(op(emit, 1)->opcode, CMPBE_OP_TRUNC);
    EXPECT_EQ(op(emit, 1)->type, ints(LIR_SIZE_CLASS_8, 1));
    EXPECT_EQ(op(emit, 2), coverage);

    // A 32-bit depth goes as it is; the absent value is an undef.
    lir_node *depth = lir_build_float_const(context, s->block, 1, LIR_SIZE_CLASS_32, 0.5);
    // No conversion node may appear here: the operand has to be the very node passed in.
    emit = lir_gen_depth_stencil_emit(context, s->block, depth, nullptr, coverage);
    ASSERT_NE(emit, nullptr);
    EXPECT_EQ(op(emit, 0), depth);
    EXPECT_EQ(op(emit, 1)->opcode, CMPBE_OP_UNDEF);
    emit = lir_gen_depth_stencil_emit(context, s->block, nullptr, stencil, coverage);
    ASSERT_NE(emit, nullptr);
    EXPECT_EQ(op(emit, 0)->opcode, CMPBE_OP_UNDEF);
    // A stencil byte is taken as it is.
    lir_node *byte = lir_build_int_const(context, s->block, 0x7f, 1, LIR_SIZE_CLASS_8);
    emit = lir_gen_depth_stencil_emit(context, s->block, nullptr, byte, coverage);
    ASSERT_NE(emit, nullptr);
    EXPECT_EQ(op(emit, 1), byte);
}

// Pixel local storage is written into the tile: no colour writes, the
// coverage without alpha, the location in the coverage word.
TEST_F(LirGenFragment, PixelLocalStorageEpilogueWritesTheTileOnly)
{
    fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
    // Set on purpose: with this option a colour write records its location in
    // gfx.written_resources. The final check for 0 then shows that the tile writes do not record
    // theirs, and not merely that recording was off.
    session.target->options->essl_on_spirv = 1;
    // The shader's own output expression serves for both slots filled below, so no
    // pixel-local-storage shader has to be compiled.
    essl_node *expression = session.result->entry_outputs[0];
    ASSERT_NE(expression, nullptr);
    lir_gen_state *s = state_in_new_block();
    // The outputs are read back through the module's symbols, so these must be declared before the
    // epilogue evaluates the expression.
    ASSERT_TRUE(lir_gen_declare_all_globals(s, session.result, context));
    // Cleared first, so that just the two slots set below count as written.
    for (uint32_t i = 0; i < LIR_GEN_OUTPUT_SLOTS; i++)
        s->outputs[i] = nullptr;
    // One location within the tile's range and one beyond it: slot 2 gives a write and slot 5
    // gives none.
    s->outputs[2] = expression;
    s->outputs[5] = expression;
    // A depth value makes the epilogue build an emit, which lets the test follow the coverage from
    // the mask through the alpha test and the emit into the tile write.
    lir_node *depth = lir_build_float_const(context, s->block, 1, LIR_SIZE_CLASS_32, 0.5);
    ASSERT_TRUE(lir_gen_fragment_epilogue_pls(s, depth, nullptr));
    EXPECT_TRUE(block_nodes(s->block, CMPBE_OP_COLOR_WRITE).empty());
    const std::vector<lir_node *> masks = block_nodes(s->block, CMPBE_OP_SYSVAL_76);
    ASSERT_EQ(masks.size(), 1u);
    const std::vector<lir_node *> emits = block_nodes(s->block, CMPBE_OP_EFFECT_70);
    ASSERT_EQ(emits.size(), 1u);
    lir_node *coverage = op(emits[0], 2);
    ASSERT_EQ(coverage->opcode, CMPBE_OP_ATEST);
    // The alpha is a constant here, since pixel local storage has no colour to take it from.
    EXPECT_EQ(op(coverage, 0)->opcode, CMPBE_OP_CONSTANT);
    EXPECT_EQ(op(coverage, 1), masks[0]);
    // Locations past 3 have no tile slot.
    const std::vector<lir_node *> writes = block_nodes(s->block, CMPBE_OP_TILE_WRITE);
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(op(writes[0], 2)->opcode, CMPBE_OP_OR);
    // The location is added to the emit's result and not to the coverage before it, so the tile
    // write depends on the depth having been emitted.
    EXPECT_EQ(op(op(writes[0], 2), 0), emits[0]);
    EXPECT_TRUE(is_int(op(op(writes[0], 2), 1), 2 << 18));
    EXPECT_EQ(lir_metadata_get_int(module_metadata(), "gfx.written_resources"), 0u);
}

TEST_F(LirGenFragment, ADepthWriteFeedsTheColourWritesThroughTheEmit)
{
    fragment_shader(FS "out vec4 o;\nuniform float u;\nvoid main() { o = vec4(1.0); gl_FragDepth = u; }\n");
    ASSERT_EQ(generate(), 1);
    const std::vector<lir_node *> emits = nodes(CMPBE_OP_EFFECT_70);
    ASSERT_EQ(emits.size(), 1u);
    // Only depth is written, so the stencil operand is an undef.
    EXPECT_EQ(op(emits[0], 1)->opcode, CMPBE_OP_UNDEF);
    const std::vector<lir_node *> writes = nodes(CMPBE_OP_COLOR_WRITE);
    ASSERT_EQ(writes.size(), 1u);
    // The colour write takes the emit's result as its coverage word. This dependence puts the
    // depth ahead of the colour.
    EXPECT_EQ(op(writes[0], 2), emits[0]);
}

// The shader's gl_SampleMask applies on a multisampled target only.
TEST_F(LirGenFragment, SampleMaskAppliesOnlyWhenTheTargetIsMultisampled)
{
    struct Case {
        uint32_t coverage;
        uint32_t written;
        uint16_t sample_buffers;
        uint32_t expected;
    };
    // With the uniform at 0 the shader's mask is ignored, so 0xf stays 0xf although 0x5 was
    // written. With 0xffff the two are combined: 0x3 and 0x6 leave 0x2, hence a written bit cannot
    // bring back a sample that was not covered.
    const Case cases[] = {{0xf, 0x5, 0, 0xf}, {0xf, 0x5, 0xffff, 0x5}, {0x3, 0x6, 0xffff, 0x2}, {0x0, 0xff, 0, 0}};
    for (const Case &c : cases) {
        fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
        // Symbol and flag are made by hand, as the compiled shader does not write gl_SampleMask.
        // The flag makes the lowering look for a symbol of this name, and the machine then serves
        // its value by symbol.
        lir_symbol *mask = lir_module_new_symbol(context, "gl_SampleMask", 5, 4, 4);
        ASSERT_NE(mask, nullptr);
        ASSERT_TRUE(lir_metadata_set_flag(module_metadata(), "coverage_modified", true));
        Machine m;
        m.coverage = c.coverage;
        m.symbol_values[mask] = {c.written};
        lir_symbol *buffers = lir_get_builtin_uniform(context, 18);
        ASSERT_NE(buffers, nullptr);
        // Uniform 18 is 16 bits wide and tells the lowering at run time whether the target is
        // multisampled, so one compiled shader serves both kinds of target.
        m.uniforms[buffers] = {uint8_t(c.sample_buffers), uint8_t(c.sample_buffers >> 8)};
        const std::vector<uint64_t> out = run(m, ints(LIR_SIZE_CLASS_32, 1), [&](lir_block *b) {
            lir_node *coverage = lir_gen_load_coverage_mask(context, b);
            return coverage != nullptr ? lir_gen_apply_alpha_and_sample_mask(context, b, nullptr, coverage) : nullptr;
        });
        EXPECT_EQ(out, std::vector<uint64_t>{c.expected}) << c.coverage << " " << c.written;
    }
    // Without the symbol the coverage cannot be built.
    fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
    // The flag says that the mask was written, yet no symbol of that name exists. The builder must
    // report this with nullptr rather than leave the mask out.
    ASSERT_TRUE(lir_metadata_set_flag(module_metadata(), "coverage_modified", true));
    lir_gen_state *s = state_in_new_block();
    lir_node *coverage = lir_gen_load_coverage_mask(context, s->block);
    EXPECT_EQ(lir_gen_apply_alpha_and_sample_mask(context, s->block, nullptr, coverage), nullptr);
}

TEST_F(LirGenFragment, PixelLocalStorageWritesCarryTheFormatDescriptorAndLocation)
{
    struct Case {
        uint32_t format;
        uint32_t location;
        bool v7;
        uint32_t size_class;
        uint32_t descriptor;
    };
    // The first part of the descriptor depends on the format and feature 75. The second is the
    // word that the tile read test lists for each type: 0x3000000 for an unsigned value of 32 bits
    // and 0x4000000 for a signed one of 16. The values written here are integers throughout, so
    // the number kind comes from the format and the width from the value.
    const Case cases[] = {
        {3, 1, false, LIR_SIZE_CLASS_32, 0x47688u | 0x3000000u},
        {3, 0, true, LIR_SIZE_CLASS_16, 0x47000u | 0x5000000u},
        {0, 0, false, LIR_SIZE_CLASS_32, 0x485B20u | 0x3000000u},
        {4, 2, true, LIR_SIZE_CLASS_16, 0xCC010u | 0x4000000u},
        {7, 3, false, LIR_SIZE_CLASS_16, 0xBB688u},
        {11, 1, true, LIR_SIZE_CLASS_32, 0x59010u | 0x1000000u},
    };
    for (const Case &c : cases) {
        fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
        hwfeat_set_feature(session.target->options->gpu.features, 75, c.v7);
        lir_gen_state *s = state_in_new_block();
        // The access node keeps a pointer to this local, so it has to live until the write has
        // been built.
        essl_var_decl member{};
        member.qualifiers.pls_format = c.format;
        // The member select has no operand: the lowering is to find the format through the member
        // alone.
        essl_node *access = essl_node_new_unary(session.frontend->pool, ESSL_OP_MEMBER_SELECT, nullptr);
        ASSERT_NE(access, nullptr);
        access->datum.member = &member;
        EXPECT_EQ(essl_symbol_pls_format(access), c.format);
        const lir_type type = ints(c.size_class, 4);
        // All bits are set, so the value goes beyond the ten and two bits that the RGB10_A2UI
        // lanes can hold.
        lir_node *value = lir_build_int_const_of_type(context, s->block, type, 0xffffffffu);
        lir_node *coverage = lir_gen_load_coverage_mask(context, s->block);
        ASSERT_TRUE(lir_gen_pls_output_write(s, access, value, c.location, coverage));
        const std::vector<lir_node *> writes = block_nodes(s->block, CMPBE_OP_TILE_WRITE);
        ASSERT_EQ(writes.size(), 1u);
        lir_node *write = writes[0];
        EXPECT_EQ(write->type, type);
        EXPECT_TRUE(is_int(op(write, 0), 1));
        EXPECT_TRUE(is_int(op(write, 1), 128));
        EXPECT_TRUE(is_int(op(write, 3), c.descriptor)) << c.format;
        // Location 0 would add nothing, so the coverage goes in without an OR. Location 2 adds 2
        // << 18, which is 0x80000.
        if (c.location == 0) {
            EXPECT_EQ(op(write, 2), coverage);
        } else {
            ASSERT_EQ(op(write, 2)->opcode, CMPBE_OP_OR);
            EXPECT_TRUE(is_int(op(op(write, 2), 1), int64_t(c.location) << 18));
        }
        lir_node *written = op(write, 4);
        // Just this format packs integers into fields narrower than their lanes. The others pass
        // the value on as the same node.
        if (c.format != LIR_GEN_PLS_FORMAT_RGB10_A2UI) {
            EXPECT_EQ(written, value);
            continue;
        }
        ASSERT_EQ(written->opcode, CMPBE_OP_AND);
        lir_node *mask = op(written, 1);
        EXPECT_EQ(mask->type, type);
        // Ten bits for each of the first three lanes and two for the last: 1023, 1023, 1023 and 3.
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(lir_const_get_lane_bits(mask, i), i == 3 ? 3u : 1023u);
    }
}

TEST_F(LirGenFragment, DiscardRecordsThatTheShaderDiscards)
{
    fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
    lir_gen_state *s = state_in_new_block();
    // Checked before the call, so the flag seen afterwards must come from the discard itself.
    EXPECT_FALSE(lir_metadata_get_flag(module_metadata(), "frag_has_kill"));
    // Without a condition the builder makes its own 16-bit boolean, so the node has the same
    // operands as a conditional discard.
    lir_node *discard = lir_gen_discard(context, s->block, nullptr);
    ASSERT_NE(discard, nullptr);
    EXPECT_TRUE(lir_metadata_get_flag(module_metadata(), "frag_has_kill"));
    EXPECT_EQ(op(discard, 0)->type, lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_16, 1));
    EXPECT_EQ(op(discard, 1), op(discard, 2));
    EXPECT_TRUE(is_int(op(discard, 1), 0));
}

// ---- framebuffer fetch and per-sample inputs ----

TEST_F(LirGenFragment, LastFragColourAveragesTheCoveredSamples)
{
    struct Case {
        uint32_t sample_info;
        std::vector<uint32_t> masks;
        float average;
    };
    // Sample s holds s + 1 in every lane.
    const Case cases[] = {
        {0x0009, {0x9, 0x1}, (1.0f + 4.0f) / 2.0f},
        {0x0001, {0x1}, 1.0f},
        {(2u << 16) | 0x0007, {0x7, 0x3, 0x1}, (1.0f + 2.0f + 3.0f) / 3.0f},
        {0x8000, {0x8000}, 16.0f},
    };
    for (const Case &c : cases) {
        fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
        Machine m;
        m.sample_info = c.sample_info;
        // One colour for each of the 16 samples a mask can name, so a read of sample 15 in the
        // last row finds its value of 16.
        for (uint32_t s = 0; s < 16; s++)
            m.colour.push_back(float(s + 1));
        // The lowering loads this word for its tile reads, so the run needs it to exist. Its value
        // does not affect the result, as the machine looks at the mask alone.
        conversion_descriptor(m, 0x1234);
        essl_symbol colour{};
        colour.builtin_id = 43;
        colour.type = essl(ESSL_TYPE_FLOAT, 4, 2);
        // Cleared so that the check at the end sees the lowering set it.
        session.result->color_read = 0;
        const std::vector<uint64_t> out = run_state(m, floats(LIR_SIZE_CLASS_16, 4), [&](lir_gen_state *s) {
            return lir_gen_fragment_builtin_input(s, &colour);
        });
        ASSERT_EQ(out.size(), 4u);
        // Exact comparison is right here: 2.5, 1, 2 and 16 all have exact binary16 forms.
        for (uint64_t lane : out)
            EXPECT_EQ(lir_gen_eval::bits_f16(lane), c.average) << c.sample_info;
        EXPECT_EQ(m.read_masks, c.masks) << c.sample_info;
        EXPECT_EQ(session.result->color_read, 1u);
    }
}

TEST_F(LirGenFragment, TileReadConversionWordsBySignednessAndType)
{
    struct Case {
        lir_type type;
        bool is_signed;
        uint32_t added;
    };
    // With four lanes a float has a word of its own for each width and its signedness does not
    // matter. The one- and two-lane floats in the last row take the 0x4000000 and 0x5000000 words,
    // chosen by signedness.
    const Case cases[] = {
        {floats(LIR_SIZE_CLASS_16, 4), true, 0},          {floats(LIR_SIZE_CLASS_32, 4), true, 0x1000000},
        {ints(LIR_SIZE_CLASS_32, 4), true, 0x2000000},    {ints(LIR_SIZE_CLASS_32, 4), false, 0x3000000},
        {ints(LIR_SIZE_CLASS_16, 4), true, 0x4000000},    {ints(LIR_SIZE_CLASS_16, 4), false, 0x5000000},
        {floats(LIR_SIZE_CLASS_32, 2), false, 0x5000000}, {floats(LIR_SIZE_CLASS_16, 1), true, 0x4000000},
    };
    for (const bool on_spirv : {false, true})
        for (const Case &c : cases) {
            fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
            session.target->options->essl_on_spirv = on_spirv ? 1 : 0;
            // A value with bits in both halves, set before the read. With essl_on_spirv the high
            // half is dropped and bit 3 is added for target 3, giving 0x9; without it the entry is
            // left as it was.
            ASSERT_TRUE(lir_metadata_set_int(module_metadata(), "gfx.read_resources", 0x10001));
            lir_gen_state *s = state_in_new_block();
            lir_node *mask = lir_build_int_const(context, s->block, 1, 1, LIR_SIZE_CLASS_32);
            lir_node *read = lir_gen_tile_read(s, s->block, c.type, c.is_signed, 3, mask);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->type, c.type);
            EXPECT_TRUE(is_int(op(read, 0), 3));
            EXPECT_TRUE(is_int(op(read, 1), 255));
            EXPECT_EQ(op(read, 2), mask);
            lir_node *word = op(read, 3);
            // An addend of zero leaves the loaded descriptor as it is, without an OR.
            if (c.added == 0) {
                EXPECT_EQ(word->opcode, CMPBE_OP_MEM_194);
            } else {
                ASSERT_EQ(word->opcode, CMPBE_OP_OR);
                EXPECT_EQ(op(word, 0)->opcode, CMPBE_OP_MEM_194);
                EXPECT_TRUE(is_int(op(word, 1), c.added));
            }
            // The signedness byte of the payload is checked for integer reads, where it tells the
            // two kinds apart.
            if (lir_type_get_kind(c.type) == LIR_TYPE_KIND_INT) {
                EXPECT_EQ(read->payload.bytes[1], c.is_signed ? 1u : 0u);
            }
            // Recorded as 16 bits, the earlier reads kept.
            EXPECT_EQ(lir_metadata_get_int(module_metadata(), "gfx.read_resources"), on_spirv ? 0x9u : 0x10001u);
        }
}

TEST_F(LirGenFragment, FramebufferFetchOfAnOutputReadsItsTypeAtItsLocation)
{
    struct Case {
        uint32_t kind;
        uint32_t precision;
        uint32_t is_unsigned;
        bool array;
        lir_type read;
        uint32_t added;
        bool is_signed;
    };
    // Precision picks the width: mediump reads at 16 bits and highp at 32. The array row checks
    // that the read takes the element's type, since one read fetches one output.
    const Case cases[] = {
        {ESSL_TYPE_INT, 3, 0, false, ints(LIR_SIZE_CLASS_32, 4), 0x2000000, true},
        {ESSL_TYPE_INT, 3, 1, false, ints(LIR_SIZE_CLASS_32, 4), 0x3000000, false},
        {ESSL_TYPE_FLOAT, 2, 0, false, floats(LIR_SIZE_CLASS_16, 4), 0, true},
        {ESSL_TYPE_FLOAT, 3, 0, true, floats(LIR_SIZE_CLASS_32, 4), 0x1000000, true},
    };
    for (const Case &c : cases) {
        fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
        session.target->options->essl_on_spirv = 1;
        lir_gen_state *s = state_in_new_block();
        // A symbol built by hand with nothing but its type set; the location comes in as an
        // argument.
        essl_symbol output{};
        output.type = essl(c.kind, 4, c.precision, c.is_unsigned);
        if (c.array)
            output.type = essl_type_new_array(session.frontend->pool, output.type, 4);
        ASSERT_NE(output.type, nullptr);
        lir_node *read = lir_gen_last_frag_data_read(s, s->block, &output, 1);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->opcode, CMPBE_OP_TILE_READ);
        EXPECT_EQ(read->type, c.read);
        EXPECT_TRUE(is_int(op(read, 0), 1));
        lir_node *mask = op(read, 2);
        // The read takes the whole covered set at once, the low 16 bits of the sample word. There
        // is no loop and no averaging as for the last fragment colour.
        ASSERT_EQ(mask->opcode, CMPBE_OP_AND);
        EXPECT_EQ(op(mask, 0)->opcode, CMPBE_OP_SAMPLE_INFO);
        EXPECT_TRUE(is_int(op(mask, 1), 0xffff));
        lir_node *word = op(read, 3);
        if (c.added == 0) {
            EXPECT_EQ(word->opcode, CMPBE_OP_MEM_194);
        } else {
            EXPECT_TRUE(word->opcode == CMPBE_OP_OR && is_int(op(word, 1), c.added));
        }
        if (c.kind == ESSL_TYPE_INT) {
            EXPECT_EQ(read->payload.bytes[1], c.is_signed ? 1u : 0u);
        }
        // Location 1 is recorded as bit 1.
        EXPECT_EQ(lir_metadata_get_int(module_metadata(), "gfx.read_resources"), 0x2u);
    }
}

TEST_F(LirGenFragment, PerSampleInputsComeFromTheSampleWord)
{
    struct Case {
        uint32_t word;
        uint32_t mask;
        uint32_t id;
        bool helper;
    };
    // The mask is the low half of the word, the number the five bits above it. A helper invocation
    // is one with an empty mask, whatever the other bits hold. The rows with 0xffe00000 fill the
    // bits above the number to show that they are cut off.
    const Case cases[] = {
        {(5u << 16) | 0x20, 0x20, 5, false},
        {0, 0, 0, true},
        {0xffe00000u | (3u << 16), 0, 3, true},
        {0xffe00000u | (31u << 16) | 0xffff, 0xffff, 31, false},
    };
    for (const Case &c : cases) {
        fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
        Machine m;
        m.sample_info = c.word;
        EXPECT_EQ(run(m, ints(LIR_SIZE_CLASS_32, 1), [&](lir_block *b) { return lir_gen_sample_mask_in(context, b); }),
                  std::vector<uint64_t>{c.mask});
        EXPECT_EQ(run(m, ints(LIR_SIZE_CLASS_32, 1), [&](lir_block *b) { return lir_gen_sample_id(context, b); }),
                  std::vector<uint64_t>{c.id});
        const std::vector<uint64_t> helper = run(m, lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1),
                                                 [&](lir_block *b) { return lir_gen_helper_invocation(context, b); });
        ASSERT_EQ(helper.size(), 1u);
        // Compared with zero only, so the test does not depend on which bit pattern stands for
        // true.
        EXPECT_EQ(helper[0] != 0, c.helper) << c.word;
        // Two 16-bit entries in 1/256 pixel at the table plus the index.
        m.memory[m.positions + c.id] = {uint16_t(int16_t(-64)), 128};
        // The entries are signed: 0xffc0 is -64, and -64 / 256 gives -0.25, while 128 / 256 gives
        // 0.5. The load must ask for exactly the table's address plus the sample number, 0x80005
        // for number 5, or the machine refuses it.
        const std::vector<uint64_t> position =
            run(m, floats(LIR_SIZE_CLASS_16, 2), [&](lir_block *b) { return lir_gen_sample_position(context, b); });
        ASSERT_EQ(position.size(), 2u);
        EXPECT_EQ(lir_gen_eval::bits_f16(position[0]), -0.25f);
        EXPECT_EQ(lir_gen_eval::bits_f16(position[1]), 0.5f);
    }
}

TEST_F(LirGenFragment, LastDepthAndStencilContinueInTheBlockTheirReadEndsIn)
{
    struct Case {
        uint32_t gpu;
        uint32_t id;
        uint32_t kind;
        bool new_block;
    };
    // GPUs with hardware issue 4 walk the samples in a loop of their own.
    const Case cases[] = {{0x0c0000, 44, ESSL_TYPE_FLOAT, true},
                          {0x0c0000, 45, ESSL_TYPE_INT, true},
                          {0x110000, 44, ESSL_TYPE_FLOAT, false},
                          {0x110000, 45, ESSL_TYPE_INT, false}};
    for (const Case &c : cases) {
        fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n", c.gpu);
        lir_gen_state *s = state_in_new_block();
        // Kept for comparison, as the lowering may move the state's current block on.
        lir_block *start = s->block;
        essl_symbol input{};
        input.builtin_id = c.id;
        input.type = essl(c.kind, 1, 3);
        lir_node *value = lir_gen_fragment_builtin_input(s, &input);
        ASSERT_NE(value, nullptr);
        // Code generated next goes into the state's current block, so the value has to be there,
        // whether or not the read opened new blocks.
        EXPECT_EQ(value->block, s->block);
        EXPECT_EQ(s->block != start, c.new_block) << c.gpu << " " << c.id;
        EXPECT_EQ(value->type, lir_gen_type_of(input.type));
    }
}

// ---- interpolated inputs ----

TEST_F(LirGenFragment, InterpolationDescriptorsByQualifierAndLocation)
{
    struct Case {
        uint32_t interpolation;
        uint32_t auxiliary;
        bool location_2;
        int64_t descriptor;
    };
    // The descriptor is a sum. Interpolation gives 16 for the values 0 and 1, 24 for 2 (flat) and
    // 0 for 3 (noperspective). Auxiliary 1 (centroid) adds 32, 3 adds 64 and 2 adds nothing. The
    // last argument adds 64 as well, unless centroid has already chosen the location: {0, 1, true}
    // stays at 48.
    const Case cases[] = {
        {0, 0, false, 16}, {2, 0, false, 24}, {3, 0, false, 0},  {1, 0, false, 16}, {0, 1, false, 48},
        {2, 1, false, 56}, {3, 1, false, 32}, {0, 3, false, 80}, {2, 3, false, 88}, {3, 3, false, 64},
        {0, 0, true, 80},  {2, 0, true, 88},  {3, 0, true, 64},  {0, 1, true, 48},  {0, 2, false, 16},
    };
    fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
    lir_gen_state *s = state_in_new_block();
    lir_node *input = lir_build_int_const(context, s->block, 0, 1, LIR_SIZE_CLASS_32);
    for (const Case &c : cases) {
        lir_node *read = lir_gen_varying_read(context, s->block, floats(LIR_SIZE_CLASS_32, 4), true, c.interpolation,
                                              c.auxiliary, input, c.location_2);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->opcode, CMPBE_OP_PURE_READ_F);
        EXPECT_EQ(op(read, 0), input);
        EXPECT_TRUE(is_int(op(read, 1), c.descriptor)) << c.interpolation << " " << c.auxiliary << " " << c.location_2;
    }
    struct Kind {
        lir_type type;
        bool is_signed;
        uint32_t opcode;
        lir_type read;
    };
    // The opcode follows the number kind and, for integers, the sign. A float ignores the sign and
    // is read at its own width, so a 16-bit float needs no conversion.
    const Kind kinds[] = {
        {ints(LIR_SIZE_CLASS_32, 2), true, CMPBE_OP_PURE_READ_S, ints(LIR_SIZE_CLASS_32, 2)},
        {ints(LIR_SIZE_CLASS_32, 1), false, CMPBE_OP_PURE_READ_U, ints(LIR_SIZE_CLASS_32, 1)},
        // A mediump integer is read at 32 bits and truncated.
        {ints(LIR_SIZE_CLASS_16, 3), true, CMPBE_OP_PURE_READ_S, ints(LIR_SIZE_CLASS_32, 3)},
        {ints(LIR_SIZE_CLASS_8, 4), false, CMPBE_OP_PURE_READ_U, ints(LIR_SIZE_CLASS_32, 4)},
        {floats(LIR_SIZE_CLASS_16, 2), false, CMPBE_OP_PURE_READ_F, floats(LIR_SIZE_CLASS_16, 2)},
    };
    for (const Kind &k : kinds) {
        lir_node *value = lir_gen_varying_read(context, s->block, k.type, k.is_signed, 2, 0, input, false);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->type, k.type);
        lir_node *read = value;
        // Where the read is wider than the type asked for, the result is the truncation and the
        // read is its operand.
        if (k.read != k.type) {
            ASSERT_EQ(value->opcode, CMPBE_OP_TRUNC);
            read = op(value, 0);
        }
        EXPECT_EQ(read->opcode, k.opcode);
        EXPECT_EQ(read->type, k.read);
    }
}

TEST_F(LirGenFragment, InputReadsChooseTheirLocationByPerSampleShadingAndTheGpu)
{
    // The last member has a default, so rows whose input is a plain v can leave it out; the array
    // rows read w[1].
    struct Case {
        const char *declaration;
        bool per_sample;
        bool feature_57;
        uint32_t opcode;
        int64_t descriptor;
        const char *read = "v";
    };
    // Shading once per pixel adds 64 to the descriptor: flat goes from 24 to 88 and smooth from 16
    // to 80. With per-sample shading a smooth input keeps the 64 just where feature 57 is present,
    // and a flat one drops it even then. Centroid stays at 48.
    const Case cases[] = {
        {"flat in highp uint w[2];", true, false, CMPBE_OP_PURE_READ_U, 24, "w[1]"},
        {"flat in highp int w[2];", true, false, CMPBE_OP_PURE_READ_S, 24, "w[1]"},
        {"flat in highp int v;", true, true, CMPBE_OP_PURE_READ_S, 24},
        {"flat in highp int v;", false, true, CMPBE_OP_PURE_READ_S, 88},
        {"flat in highp uint v;", true, false, CMPBE_OP_PURE_READ_U, 24},
        {"in highp float v;", true, true, CMPBE_OP_PURE_READ_F, 80},
        {"in highp float v;", true, false, CMPBE_OP_PURE_READ_F, 16},
        {"in highp float v;", false, false, CMPBE_OP_PURE_READ_F, 80},
        {"centroid in highp float v;", true, true, CMPBE_OP_PURE_READ_F, 48},
    };
    for (const Case &c : cases) {
        fragment_shader(std::string("#version 300 es\nprecision mediump float;\n") + c.declaration +
                        "\nout vec4 o;\nvoid main() { o = vec4(float(" + c.read + ")); }\n");
        // Both are set after the front end and before generate, so rows with the same declaration
        // differ in nothing but these two settings.
        session.result->per_sample_shading = c.per_sample ? 1 : 0;
        hwfeat_set_feature(session.target->options->gpu.features, 57, c.feature_57);
        ASSERT_EQ(generate(), 1) << c.declaration;
        const std::vector<std::pair<uint32_t, int64_t>> reads = input_reads();
        ASSERT_EQ(reads.size(), 1u) << c.declaration;
        EXPECT_EQ(reads[0].first, c.opcode) << c.declaration;
        EXPECT_EQ(reads[0].second, c.descriptor) << c.declaration << " " << c.per_sample << " " << c.feature_57;
    }
}

TEST_F(LirGenFragment, InterpolateAtCalls)
{
    struct Case {
        const char *declaration;
        const char *call;
        uint32_t opcode;
        int64_t descriptor_or_base;
    };
    // Operand 1 is the full descriptor for a plain read and the interpolation's base for the reads
    // at an offset or a sample. A constant zero offset is the pixel's centre, so the second row
    // turns into a plain read with descriptor 16.
    const Case cases[] = {
        {"in vec4 v;", "interpolateAtCentroid(v)", CMPBE_OP_PURE_READ_F, 48},
        {"in vec4 v;", "interpolateAtOffset(v, vec2(0.0))", CMPBE_OP_PURE_READ_F, 16},
        {"in vec4 v;", "interpolateAtOffset(v, u2)", CMPBE_OP_MEM_186, 16},
        {"in vec4 v;", "interpolateAtSample(v, n)", CMPBE_OP_MEM_187, 16},
    };
    for (const Case &c : cases) {
        // Version 3.20, because the interpolateAt functions are part of the core language there.
        // The offset and the sample come from uniforms, so they cannot be folded away.
        fragment_shader(std::string("#version 320 es\nprecision mediump float;\nuniform vec2 u2;\nuniform int n;\n") +
                        c.declaration + "\nout vec4 o;\nvoid main() { o = " + c.call + "; }\n");
        ASSERT_EQ(generate(), 1) << c.call;
        const std::vector<lir_node *> found = nodes(c.opcode);
        ASSERT_EQ(found.size(), 1u) << c.call;
        EXPECT_TRUE(is_int(op(found[0], 1), c.descriptor_or_base)) << c.call;
        EXPECT_EQ(found[0]->type, floats(LIR_SIZE_CLASS_16, 4));
        // For the zero offset this confirms that no offset read is left beside the plain one.
        if (c.opcode != CMPBE_OP_MEM_186) {
            EXPECT_TRUE(nodes(CMPBE_OP_MEM_186).empty()) << c.call;
        }
    }
}

TEST_F(LirGenFragment, FlatInputsIgnoreTheSampleAndTheOffsetAndNoperspectiveOnesReadLinearly)
{
    fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
    lir_gen_state *s = state_in_new_block();
    lir_node *input = lir_build_int_const(context, s->block, 0, 1, LIR_SIZE_CLASS_32);
    lir_node *sample = lir_build_int_const(context, s->block, 3, 1, LIR_SIZE_CLASS_32);
    lir_node *offset = lir_build_float_const(context, s->block, 2, LIR_SIZE_CLASS_32, 0.25);
    const lir_type type = floats(LIR_SIZE_CLASS_32, 4);
    // A flat value is the same all over the primitive, so both calls come down to a plain read
    // with descriptor 24 and leave no node that takes the sample or the offset.
    for (lir_node *read : {lir_gen_interpolate_at_sample(context, s->block, type, 2, input, sample),
                           lir_gen_interpolate_at_offset(context, s->block, type, 2, input, offset)}) {
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->opcode, CMPBE_OP_PURE_READ_F);
        EXPECT_TRUE(is_int(op(read, 1), 24));
    }
    EXPECT_TRUE(block_nodes(s->block, CMPBE_OP_MEM_186).empty());
    EXPECT_TRUE(block_nodes(s->block, CMPBE_OP_MEM_187).empty());
    lir_node *centroid = lir_gen_interpolate_at_centroid(context, s->block, type, 3, input);
    ASSERT_NE(centroid, nullptr);
    // Linear interpolation has base 0, so just centroid's 32 remains.
    EXPECT_TRUE(is_int(op(centroid, 1), 32));
    for (lir_node *read : {lir_gen_interpolate_at_sample(context, s->block, type, 3, input, sample),
                           lir_gen_interpolate_at_offset(context, s->block, type, 3, input, offset)}) {
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->opcode == CMPBE_OP_MEM_186 || read->opcode == CMPBE_OP_MEM_187);
        // The base is 0 here, where a perspective-correct input has 16.
        EXPECT_TRUE(is_int(op(read, 1), 0));
    }
}

TEST_F(LirGenFragment, OffsetsEncodeAsBiasedFixedPointAfterTheRotation)
{
    struct Case {
        float x;
        float y;
        std::vector<float> rotation;
        uint32_t size_class;
        uint32_t packed;
    };
    const std::vector<float> identity = {1.0f, 0.0f, 0.0f, 1.0f};
    const std::vector<float> quarter_turn = {0.0f, -1.0f, 1.0f, 0.0f};
    // Each rotated coordinate becomes (v + 0.5) * 256, with x in the low half and y in the high
    // half. So 0.25 gives 192, 0.0 gives 128 and -0.5 gives 0. In the last row (0.125, -0.25)
    // turns into (0.25, 0.125), which encodes as 192 and 160. Rotating after the encoding would
    // turn the bias as well.
    const Case cases[] = {
        {-0.5f, -0.5f, identity, LIR_SIZE_CLASS_32, 0},
        {0.25f, 0.0f, identity, LIR_SIZE_CLASS_32, 192u | (128u << 16)},
        {0.25f, 0.0f, identity, LIR_SIZE_CLASS_16, 192u | (128u << 16)},
        {0.125f, -0.25f, identity, LIR_SIZE_CLASS_16, 160u | (64u << 16)},
        // (x, y) becomes (-y, x).
        {0.25f, 0.0f, quarter_turn, LIR_SIZE_CLASS_32, 128u | (192u << 16)},
        {0.125f, -0.25f, quarter_turn, LIR_SIZE_CLASS_16, 192u | (160u << 16)},
    };
    for (const Case &c : cases) {
        fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
        Machine m;
        rotation(m, 25, c.rotation);
        const std::vector<uint64_t> out = run(m, ints(LIR_SIZE_CLASS_32, 1), [&](lir_block *b) -> lir_node * {
            const double lanes[2] = {c.x, c.y};
            lir_node *parts[2] = {};
            // Each part repeats its value in both lanes, so it does not matter which lane of a
            // part the combine takes for x or y.
            for (uint32_t i = 0; i < 2; i++)
                parts[i] = lir_build_float_const(context, b, 2, c.size_class, lanes[i]);
            lir_swizzle row;
            lir_swizzle_identity(&row, 2);
            lir_node *offset = lir_build_combine(context, b, floats(c.size_class, 2), lir_swizzle_low(&row),
                                                 lir_swizzle_high(&row), 2, parts);
            lir_node *input = lir_build_int_const(context, b, 0, 1, LIR_SIZE_CLASS_32);
            lir_node *read = lir_gen_interpolate_at_offset(context, b, floats(LIR_SIZE_CLASS_32, 4), 0, input, offset);
            // Returns the packed offset operand and not the read, so the run evaluates the
            // encoding. Another opcode gives nullptr, which run reports as a failure.
            return read != nullptr && read->opcode == CMPBE_OP_MEM_186 ? op(read, 2) : nullptr;
        });
        EXPECT_EQ(out, std::vector<uint64_t>{c.packed}) << c.x << " " << c.y;
    }
}

TEST_F(LirGenFragment, SampleNumbersGoToTheHighHalf)
{
    struct Case {
        uint32_t size_class;
        uint64_t sample;
    };
    // The number is widened to 32 bits before it is shifted; in its own 8 or 16 bits it would be
    // shifted out. Sample 5 becomes 0x50000.
    for (const Case c : {Case{LIR_SIZE_CLASS_32, 5}, Case{LIR_SIZE_CLASS_16, 15}, Case{LIR_SIZE_CLASS_8, 3}}) {
        fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
        Machine m;
        const std::vector<uint64_t> out = run(m, ints(LIR_SIZE_CLASS_32, 1), [&](lir_block *b) -> lir_node * {
            lir_node *input = lir_build_int_const(context, b, 0, 1, LIR_SIZE_CLASS_32);
            lir_node *sample = lir_build_int_const(context, b, c.sample, 1, c.size_class);
            lir_node *read = lir_gen_interpolate_at_sample(context, b, floats(LIR_SIZE_CLASS_16, 2), 0, input, sample);
            return read != nullptr && read->opcode == CMPBE_OP_MEM_187 ? op(read, 2) : nullptr;
        });
        EXPECT_EQ(out, std::vector<uint64_t>{c.sample << 16});
    }
}

TEST_F(LirGenFragment, FragCoordAndPointCoordTurnWithTheDisplay)
{
    struct Case {
        std::vector<float> rotation;
        uint32_t size_class;
        std::vector<float> frag_coord;
        std::vector<float> point_coord;
    };
    const std::vector<float> identity = {1.0f, 0.0f, 0.0f, 1.0f};
    const std::vector<float> quarter_turn = {0.0f, -1.0f, 1.0f, 0.0f};
    // In: gl_FragCoord (3, 5, 0.5, 1), gl_PointCoord (0.75, 0.5).
    const Case cases[] = {
        {identity, LIR_SIZE_CLASS_32, {3.0f, 5.0f, 0.5f, 1.0f}, {0.75f, 0.5f}},
        {identity, LIR_SIZE_CLASS_16, {3.0f, 5.0f, 0.5f, 1.0f}, {0.75f, 0.5f}},
        {quarter_turn, LIR_SIZE_CLASS_32, {-5.0f, 3.0f, 0.5f, 1.0f}, {0.5f, 0.25f}},
        {quarter_turn, LIR_SIZE_CLASS_16, {-5.0f, 3.0f, 0.5f, 1.0f}, {0.5f, 0.25f}},
    };
    // Builds a vector from one constant per lane. Each constant repeats its value over the full
    // width, and selector i picks part i for lane i.
    auto vector = [this](lir_block *b, uint32_t size_class, std::vector<float> lanes) {
        std::vector<lir_node *> parts;
        for (float v : lanes)
            parts.push_back(lir_build_float_const(context, b, uint32_t(lanes.size()), size_class, v));
        lir_swizzle row;
        lir_swizzle_identity(&row, 0);
        for (uint32_t i = 0; i < lanes.size(); i++)
            row.sel[i] = int8_t(i);
        return lir_build_combine(context, b, floats(size_class, uint32_t(lanes.size())), lir_swizzle_low(&row),
                                 lir_swizzle_high(&row), uint32_t(parts.size()), parts.data());
    };
    auto decode = [](uint32_t size_class, const std::vector<uint64_t> &lanes) {
        std::vector<float> out;
        for (uint64_t lane : lanes)
            out.push_back(size_class == LIR_SIZE_CLASS_16 ? lir_gen_eval::bits_f16(lane)
                                                          : lir_gen_eval::bits_f32(lane));
        return out;
    };
    for (const Case &c : cases) {
        fragment_shader(FS "out vec4 o;\nvoid main() { o = vec4(1.0); }\n");
        Machine m;
        // Both matrices are filled alike, so one machine serves the two runs below.
        rotation(m, 24, c.rotation);
        rotation(m, 26, c.rotation);
        const std::vector<uint64_t> frag = run(m, floats(c.size_class, 4), [&](lir_block *b) {
            return lir_gen_rotate_frag_coord(context, vector(b, c.size_class, {3.0f, 5.0f, 0.5f, 1.0f}));
        });
        EXPECT_EQ(decode(c.size_class, frag), c.frag_coord);
        const std::vector<uint64_t> point = run(m, floats(c.size_class, 2), [&](lir_block *b) {
            return lir_gen_rotate_point_coord(context, vector(b, c.size_class, {0.75f, 0.5f}));
        });
        EXPECT_EQ(decode(c.size_class, point), c.point_coord);
    }
}

TEST_F(LirGenFragment, FragCoordReadsAreRotated)
{
    // The shader is highp, so the coordinate is read and rotated at 32 bits.
    fragment_shader("#version 300 es\nprecision highp float;\nout vec4 o;\nvoid main() { o = gl_FragCoord; }\n");
    ASSERT_EQ(generate(), 1);
    const std::vector<std::pair<uint32_t, int64_t>> reads = input_reads();
    ASSERT_EQ(reads.size(), 1u);
    bool rotated = false;
    // The rotated coordinate is a combine of three operands: two carry the new x and y, and the
    // third is the interpolated read itself, which still supplies z and w. Finding this shape
    // shows that the shader does not get the raw read.
    for (lir_node *combine : nodes(CMPBE_OP_COMBINE))
        rotated |= lir_node_num_operands(combine) == 3 && op(combine, 2)->opcode == CMPBE_OP_PURE_READ_F;
    EXPECT_TRUE(rotated);
}

// ---- running out of memory ----

// Every allocation of the epilogue, the interpolated and rotated reads and
// the interpolateAt* lowerings can fail; each failure fails the unit.
TEST_F(LirGenFragment, RunningOutOfMemoryFailsTheUnitAtEveryStep)
{
    // One shader that reaches many of the lowerings: the discard with its extra test for empty
    // coverage, the three interpolateAt calls, a mediump flat integer that needs a truncation,
    // both rotated coordinates, an integer and a float colour, and a depth write.
    const char *source = "#version 320 es\nprecision mediump float;\nuniform vec2 u2;\nuniform int n;\n"
                         "in vec4 v;\nflat in mediump int k;\nlayout(location = 1) out highp uvec4 q;\nlayout(location "
                         "= 0) out vec4 o;\n"
                         "void main() { if (u2.x > 0.0) discard; o = interpolateAtOffset(v, u2) + "
                         "interpolateAtSample(v, n) + interpolateAtCentroid(v) + gl_FragCoord + vec4(gl_PointCoord, "
                         "float(k), 0.0); q = uvec4(1u); gl_FragDepth = u2.y; }\n";
    // The shader is prepared again for each attempt, because a failed generation leaves a
    // half-built module behind. The GPU id is the one that adds the empty-coverage discard, so its
    // allocations are covered too.
    EXPECT_GT(sweep_heap_budgets(16384, [&] { fragment_shader(source, gpu_with_issue_1); }), 0);
    // These counts look at the module left after the sweep. They show that the lowerings meant to
    // be covered really took place, so the sweep did not pass over a shader that had lost them.
    EXPECT_EQ(nodes(CMPBE_OP_MEM_186).size(), 1u);
    EXPECT_EQ(nodes(CMPBE_OP_MEM_187).size(), 1u);
    EXPECT_EQ(nodes(CMPBE_OP_COLOR_WRITE_INT).size(), 1u);
    EXPECT_EQ(nodes(CMPBE_OP_EFFECT_70).size(), 1u);
}

} // namespace
