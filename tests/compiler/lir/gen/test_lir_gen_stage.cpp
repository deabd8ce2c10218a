// The built-in inputs of the stages, the vertex slots of tessellation and
// geometry shaders and the geometry shader's emulation. Values are run in
// the evaluator with a callback that serves what it leaves to its caller:
// the values the GPU supplies, the driver's words and index tables, symbol
// addresses, loads, stores and atomics on fake memory, the geometry words of
// 225 and 226, and the calls between the runtime functions with their
// parameters (each callee run as a run of its own, since the evaluator runs
// one function).

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/gen/vexa_lir_gen_fragment.h"
#include "compiler/lir/gen/vexa_lir_gen_stage.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"
#include "tests/compiler/lir/lir_gen_fixture.h"

namespace {

using namespace lir_gen_test;

const lir_type int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
// The integer types the tests ask the built-ins for; an int16 request checks the narrowed result
// that a mediump variable gets.
const lir_type int16 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1);

// Identifier of the built-in uniform whose byte offsets most tests fill, such as 48 for the
// primitives per instance or 100 to 108 for the work group offset.
const uint32_t non_rmu = 8;
// Fake address handed to the runtime as its index buffer. It lies well above the symbol addresses,
// which grow from 0x1000, and above the geometry words at 0x90000 and 0xa0000, so the regions in
// the one memory map stay apart.
const uint64_t index_buffer = 0x100000;
// Fake address of the word that the counting pass adds its primitives to; runtime() stores it in
// built-in uniform 17.
const uint64_t primitives_counter = 0x200000;

lir_type ints(uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, lanes);
}

// The fake GPU and memory of a run.
struct Machine {
    lir_context *context = nullptr;
    // Lanes of the nullary GPU-supplied values by opcode.
    std::map<uint32_t, std::vector<uint64_t>> gpu_values;
    // Words of the driver's indexed input tables, by symbol.
    std::map<const lir_symbol *, std::vector<uint32_t>> tables;
    // 32-bit words by address.
    std::map<uint64_t, uint32_t> memory;
    std::map<const lir_symbol *, uint64_t> addresses;
    // Advanced before it is used, so the first address handed out is 0x1100. Symbols and allocas
    // draw from the same counter and therefore cannot share an address.
    uint64_t next_address = 0x1000;
    // Arguments of the calls being run, innermost last.
    std::vector<std::vector<uint64_t>> arguments;
    // Keyed by the call node, because a call's result is read by a separate node that names the
    // call as its operand. Running the same call node again replaces the entry.
    std::map<const lir_node *, uint64_t> call_results;
    std::vector<std::string> calls;
    // (output, vertex, value) of the indexed output stores.
    std::vector<std::tuple<const lir_symbol *, uint32_t, uint32_t>> outputs;
    // Number of atomic adds run, which lets a test tell an add of 0 from no add at all.
    uint32_t atomics = 0;
    lir_gen_eval::Memory uniforms;
    // Serves whatever machine_callback does not handle itself. It holds a pointer to this object's
    // uniforms, and assigning one Machine to another copies the pointer of the source, so
    // machine_callback points it at the right map again before use.
    lir_gen_eval::Callback base{&uniforms, {}};

    // Gives a symbol an address on first use and the same one from then on. The geometry
    // accumulators depend on this: several runtime functions and the test itself must reach the
    // same word, even after the memory map has been cleared.
    uint64_t address_of(const lir_symbol *symbol)
    {
        auto found = addresses.find(symbol);
        if (found != addresses.end())
            return found->second;
        next_address += 0x100;
        addresses[symbol] = next_address;
        return next_address;
    }
};

// Address of the vertex count word that opcode 225 yields. The output pass uses 0x90000 and the
// counting pass 0x90008, so a test can seed the one and check the other.
uint64_t vertex_word(bool counting)
{
    return 0x90000 + (counting ? 8 : 0);
}

// Address of a layer's index count word that opcode 226 yields. Layers are 0x10 apart with the
// counting word 8 bytes in, so layer 3 has 0xa0030 for output and 0xa0038 for counting.
uint64_t index_word(uint32_t layer, bool counting)
{
    return 0xa0000 + layer * 0x10 + (counting ? 8 : 0);
}

// Reads one lane of an operand as raw bits. An operand without a view gives all ones rather than
// 0, so a load through it looks up an address that no test sets up.
uint64_t lane(lir_node *node, uint32_t operand, uint32_t i = 0)
{
    lir_node *view = lir_eval_operand_view(node, operand);
    return view != nullptr ? lir_const_get_lane_bits(view, i) : ~uint64_t(0);
}

// Declared ahead because the two functions call each other: run_function hands this callback to
// the evaluator, and the callback runs a callee through run_function.
bool machine_callback(lir_node *node, void *data);

// Runs the function (no arguments beyond those pushed) to its end.
bool run_function(Machine &m, lir_function *function, lir_node **result)
{
    // Starts as true, so a run counts as finished only when the evaluator has said so.
    bool incomplete = true;
    lir_node *out = nullptr;
    if (!lir_eval_function(m.context, m.context->pool, function, 1, &out, 100000, &incomplete, machine_callback, &m,
                           nullptr, nullptr) ||
        incomplete)
        return false;
    // The output is written on success alone; callers that run a function for its effects on
    // memory pass null.
    if (result != nullptr)
        *result = out;
    return true;
}

// Returns false for a value the test has not supplied, which makes the run fail instead of going
// on with a made-up zero. Stores, calls and atomics act on the Machine at once, so their effects
// stay even if the run fails later.
bool machine_callback(lir_node *node, void *data)
{
    Machine &m = *static_cast<Machine *>(data);
    const uint32_t lanes = lir_type_get_vector_width(node->type);
    switch (node->opcode) {
    case CMPBE_OP_WORKGROUP_ID:
    case CMPBE_OP_LOCAL_INVOCATION_ID:
    case CMPBE_OP_GLOBAL_INVOCATION_ID:
    case CMPBE_OP_SUBGROUP_INVOCATION_ID:
    case CMPBE_OP_VERTEX_ID:
    case CMPBE_OP_SYSVAL_73:
    case CMPBE_OP_PRIMITIVE_ID: {
        // A GPU value that the test forgot to set fails here, which also shows when a built-in
        // reads a different GPU value than the test expects.
        auto found = m.gpu_values.find(node->opcode);
        return found != m.gpu_values.end() && lir_gen_eval::store(node, found->second);
    }
    case CMPBE_OP_SYMBOL_ADDRESS:
        return lir_gen_eval::store(node, {m.address_of(node->payload.symbol)});
    case CMPBE_OP_ALLOCA:
        // An alloca gets a new address each time it is run, unlike a symbol, so storage from an
        // earlier call is not seen again by a later one.
        m.next_address += 0x100;
        return lir_gen_eval::store(node, {m.next_address});
    case CMPBE_OP_PARAMETER:
        // Parameters are answered from the innermost call. Outside a call, or with an index past
        // the arguments passed, the node is refused.
        return !m.arguments.empty() && node->payload.parameter_index < m.arguments.back().size() &&
               lir_gen_eval::store(node, {m.arguments.back()[node->payload.parameter_index]});
    case CMPBE_OP_CALL: {
        lir_function *callee = node->payload.call.function;
        std::vector<uint64_t> arguments;
        // Lane 0 of each operand is what gets passed on, so this serves scalar parameters such as
        // addresses and 32-bit values; a vector argument would lose its other lanes.
        for (uint32_t i = 0; i < lir_node_num_operands(node); i++)
            arguments.push_back(lane(node, i));
        // Recorded before the callee runs, so in the list a caller comes before the functions it
        // calls.
        m.calls.push_back(callee->name);
        // The arguments must be in place before the callee runs, since its parameter nodes read
        // the last entry, and must go again afterwards whether or not the run succeeded, so that
        // the caller sees its own once more.
        m.arguments.push_back(arguments);
        lir_node *out = nullptr;
        const bool done = run_function(m, callee, &out);
        m.arguments.pop_back();
        // A result is kept just for callees that return something. For the others no entry is
        // made, and a node asking for their result fails the run.
        if (done && out != nullptr && callee->ret_count != 0)
            m.call_results[node] = lir_const_get_lane_bits(out, 0);
        return done;
    }
    case CMPBE_OP_CALL_RESULT: {
        // Operand 0 is the call node itself, the key under which the call left its value.
        auto found = m.call_results.find(lir_node_get_operand(node, 0));
        return found != m.call_results.end() && lir_gen_eval::store(node, {found->second});
    }
    case CMPBE_OP_LOAD: {
        // Reading a word that nothing has written fails the run. Tests therefore have to seed the
        // words the driver would provide, even with 0.
        auto found = m.memory.find(lane(node, 0));
        return found != m.memory.end() && lir_gen_eval::store(node, {found->second});
    }
    case CMPBE_OP_STORE:
        // Memory is kept in 32-bit words under their exact address, so a store leaves the low 32
        // bits of lane 0 and a load finds them under that same address.
        m.memory[lane(node, 0)] = static_cast<uint32_t>(lane(node, 1));
        return true;
    case CMPBE_OP_ATOMIC_ADD: {
        // Unlike a plain load, the atomic starts a missing word at 0, so counters need no seeding.
        // The node's value is the word before the addition.
        const uint32_t old = m.memory[lane(node, 0)];
        m.memory[lane(node, 0)] = old + static_cast<uint32_t>(lane(node, 1));
        m.atomics++;
        return lir_gen_eval::store(node, {old});
    }
    case CMPBE_OP_GEOM_225:
        // The operand is the counting flag; the node yields the address of the word and not its
        // content, so loads and stores through it go to the fake memory.
        return lir_gen_eval::store(node, {vertex_word(lane(node, 0) != 0)});
    case CMPBE_OP_GEOM_226:
        return lir_gen_eval::store(node, {index_word(static_cast<uint32_t>(lane(node, 0)), lane(node, 1) != 0)});
    case CMPBE_OP_OUTPUT_STORE_INDEXED_S:
        // Indexed outputs are logged in order instead of being written to memory, so a test can
        // check which vertex received which value.
        m.outputs.emplace_back(lir_node_get_operand(node, 0)->payload.symbol, static_cast<uint32_t>(lane(node, 1)),
                               static_cast<uint32_t>(lane(node, 2)));
        return true;
    case CMPBE_OP_INPUT_LOAD_INDEXED_U:
    case CMPBE_OP_INPUT_LOAD_INDEXED_S:
    case CMPBE_OP_PURE_READ_U:
    case CMPBE_OP_PURE_READ_S:
    case CMPBE_OP_PURE_READ_F: {
        auto found = m.tables.find(lir_node_get_operand(node, 0)->payload.symbol);
        // The pure reads name a location, not an element: element 0.
        const bool indexed =
            node->opcode == CMPBE_OP_INPUT_LOAD_INDEXED_U || node->opcode == CMPBE_OP_INPUT_LOAD_INDEXED_S;
        // Position of the first word, counted in elements as wide as the node's type: element 1 of
        // a two-lane read starts at word 2, element 2 of a three-lane read at word 6. A read
        // running past the end of the table fails the run.
        const uint64_t first = (indexed ? lane(node, 1) : 0) * lanes;
        if (found == m.tables.end() || first + lanes > found->second.size())
            return false;
        return lir_gen_eval::store(node, std::vector<uint64_t>(found->second.begin() + long(first),
                                                               found->second.begin() + long(first + lanes)));
    }
    default:
        // The machine may have been assigned afresh since it was made.
        m.base.memory = &m.uniforms;
        return lir_gen_eval::callback(node, &m.base);
    }
}

class LirGenStage : public LirGen {
  protected:
    // The context is taken after prepare has run. The rest of the machine is left alone, and its
    // tables and uniforms are keyed by symbols, so a test that prepares several shaders assigns a
    // fresh Machine after each and sets the context again.
    void shader(const std::string &source, uint32_t stage)
    {
        prepare(source, stage);
        machine.context = context;
    }

    // Byte offset of a built-in uniform, little endian.
    void uniform_word(uint32_t identifier, uint32_t offset, uint64_t value, uint32_t bytes = 4)
    {
        lir_symbol *symbol = lir_get_builtin_uniform(context, identifier);
        ASSERT_NE(symbol, nullptr);
        uniform_bytes(symbol, offset, value, bytes);
    }

    // Writes the low bytes of the value at the offset and leaves the other bytes of the uniform as
    // they were, so a test can set several words in any order. At most 8 bytes fit, the size of
    // the value.
    void uniform_bytes(const lir_symbol *symbol, uint32_t offset, uint64_t value, uint32_t bytes)
    {
        std::vector<uint8_t> &data = machine.uniforms[symbol];
        // Growing fills the gap with zeros: setting offset 100 first makes bytes 0 to 99 read as
        // 0.
        if (data.size() < offset + bytes)
            data.resize(offset + bytes, 0);
        memcpy(data.data() + offset, &value, bytes);
    }

    // Width 16 has no feature of its own here: it is what the tests expect when both flags are
    // clear. Both are written on every call, so a test can change the width halfway.
    void warp(uint32_t width)
    {
        feature(HWFEAT_ARCH_WARP_WIDTH_4, width == 4);
        feature(HWFEAT_ARCH_WARP_WIDTH_8, width == 8);
    }

    void set_int(const char *key, uint64_t value) { ASSERT_TRUE(lir_metadata_set_int(module_metadata(), key, value)); }

    void feature(uint32_t index, bool on = true)
    {
        // The feature is written in both directions, so a round of a loop can switch off what the
        // round before switched on.
        hwfeat_set_feature(session.target->options->gpu.features, index, on ? 1 : 0);
    }

    // A driver table: a stage-input symbol with its words.
    lir_symbol *table(const char *name, std::vector<uint32_t> words, uint32_t kind = 0)
    {
        lir_symbol *symbol = lir_module_new_symbol(context, name, kind, 1, 1);
        EXPECT_NE(symbol, nullptr);
        // The words belong to this symbol and not to its name, so a run finds them only if the
        // generated code reads this very symbol.
        machine.tables[symbol] = std::move(words);
        return symbol;
    }

    // Runs a one-block function returning what build makes (in the block
    // it ends in).
    std::vector<uint64_t> run(lir_type result, const std::function<lir_node *(lir_block *)> &build)
    {
        // Every run gets a function of its own, so a test can change features or metadata and ask
        // for the same built-in again.
        lir_function *f = lir_function_new(context, 1, &result, "run", 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        lir_block *b = lir_block_new(context, f);
        // build may add blocks and finish in another one than it was given, which is why the exit
        // below goes into the block of the returned node.
        lir_node *last = build(b);
        if (last == nullptr) {
            ADD_FAILURE() << "nothing built";
            return {};
        }
        // The type must match exactly: a 16-bit value returned for a 32-bit request fails here
        // even if its bits are right.
        EXPECT_EQ(last->type, result);
        EXPECT_NE(lir_block_make_exit(context, last->block, 1, &last), nullptr);
        lir_node *out = nullptr;
        if (!run_function(machine, f, &out) || out == nullptr) {
            ADD_FAILURE() << "the run did not complete";
            return {};
        }
        // Lanes come back as raw bits, so float results have to be compared with the bit patterns
        // of the expected floats.
        std::vector<uint64_t> lanes;
        for (uint32_t i = 0; i < lir_type_get_vector_width(out->type); i++)
            lanes.push_back(lir_const_get_lane_bits(out, i));
        return lanes;
    }

    // Generates one built-in input as the whole body of a function and runs it, so the result
    // depends on nothing but the metadata, features, uniforms and GPU values set before the call.
    std::vector<uint64_t> input(uint32_t builtin, lir_type type)
    {
        return run(type, [&](lir_block *b) { return lir_gen_stage_builtin_input(context, b, builtin, type); });
    }

    // Collects the nodes of one opcode in list order, block by block. Tests use the count to see
    // how often something was generated and the order to compare sequences of calls.
    static std::vector<lir_node *> nodes(lir_function *function, uint32_t opcode)
    {
        std::vector<lir_node *> found;
        lir_block_iter iter;
        lir_function_blocks_list_begin(function, &iter);
        for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
            for (lir_node *node = block->first_node; node != nullptr; node = node->next)
                if (node->opcode == opcode)
                    found.push_back(node);
        return found;
    }

    Machine machine;
};

// ---- built-in inputs ----

TEST_F(LirGenStage, LocalInvocationIndexAndSubgroupId)
{
    shader("#version 310 es\nlayout(local_size_x = 8, local_size_y = 4, local_size_z = 2) in;\nvoid main() { }\n",
           compute);
    set_int("workgroup_size.x", 8);
    set_int("workgroup_size.y", 4);
    set_int("workgroup_size.z", 2);
    // The linear index of (3, 2, 1) in an 8 × 4 × 2 group is 3 + 2 × 8 + 1 × 8 × 4 = 51.
    machine.gpu_values[CMPBE_OP_LOCAL_INVOCATION_ID] = {3, 2, 1};
    warp(16);
    EXPECT_EQ(input(51, int32), std::vector<uint64_t>{51});
    // Warp width 16: subgroup 51 / 16 = 3, cut to 16 bits for a mediump
    // variable.
    EXPECT_EQ(input(86, int32), std::vector<uint64_t>{3});
    EXPECT_EQ(input(86, int16), std::vector<uint64_t>{3});
    // The identifiers in the variable's own lanes: 16-bit ones cut.
    EXPECT_EQ(input(53, int32), std::vector<uint64_t>{3});
    EXPECT_EQ(input(53, int16), std::vector<uint64_t>{3});
    // All three lanes keep their order when the whole identifier is asked for at 16 bits.
    EXPECT_EQ(input(49, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 3)), (std::vector<uint64_t>{3, 2, 1}));
}

TEST_F(LirGenStage, SubgroupCountsAndSizeFollowTheWarpWidth)
{
    shader("#version 310 es\nlayout(local_size_x = 8, local_size_y = 4, local_size_z = 2) in;\nvoid main() { }\n",
           compute);
    set_int("workgroup_size.x", 8);
    set_int("workgroup_size.y", 4);
    set_int("workgroup_size.z", 2);
    warp(16);
    // The group has 8 × 4 × 2 = 64 invocations, which makes 64 / 16 = 4 subgroups here and 64 / 8
    // = 8 once the width is changed below.
    EXPECT_EQ(input(87, int32), std::vector<uint64_t>{4});
    EXPECT_EQ(input(85, int32), std::vector<uint64_t>{16});
    warp(8);
    EXPECT_EQ(input(87, int32), std::vector<uint64_t>{8});
    EXPECT_EQ(input(85, int16), std::vector<uint64_t>{8});
    EXPECT_EQ(input(88, int16), std::vector<uint64_t>{0});
    EXPECT_EQ(input(84, int32), std::vector<uint64_t>{0});
}

TEST_F(LirGenStage, SubgroupMasksOfInvocationFiveAtWarpWidthEight)
{
    shader("#version 310 es\nlayout(local_size_x = 8) in;\nvoid main() { }\n", compute);
    warp(8);
    machine.gpu_values[CMPBE_OP_SUBGROUP_INVOCATION_ID] = {5};
    // With invocation 5 of 8 the masks are: equal, bit 5; greater or equal, bits 5 to 7; greater,
    // bits 6 and 7; less or equal, bits 0 to 5; less, bits 0 to 4. The upper ones must stop at the
    // warp width, so no bit above 7 may be set.
    const std::pair<uint32_t, uint32_t> cases[] = {{89, 0x20}, {90, 0xe0}, {91, 0xc0}, {92, 0x3f}, {93, 0x1f}};
    for (const auto &c : cases) {
        const std::vector<uint64_t> lanes = input(c.first, ints(4));
        ASSERT_EQ(lanes.size(), 4u) << c.first;
        // Lane 0 alone is compared, as the other three have no defined value.
        EXPECT_EQ(lanes[0], c.second) << c.first;
    }
    // Lanes past the warp are undefined: a combine with an undef.
    lir_function *f = lir_function_new(context, 0, nullptr, "shape", 0, 0, nullptr);
    lir_block *b = lir_block_new(context, f);
    lir_node *mask = lir_gen_stage_builtin_input(context, b, 90, ints(4));
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask->opcode, CMPBE_OP_COMBINE);
    EXPECT_EQ(lir_node_get_operand(mask, 1)->opcode, CMPBE_OP_UNDEF);
    // Lane 0 selects operand 0, the mask, and lanes 1 to 3 all select operand 1, the undef.
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(mask->payload.swizzle.sel[i], i == 0 ? 0 : 1) << i;
}

TEST_F(LirGenStage, WorkGroupOffsetOnlyInComputeShadersWithTheOption)
{
    struct Case {
        uint32_t stage;
        bool option;
        std::vector<uint64_t> group;
        std::vector<uint64_t> global;
    };
    // The first case adds the offset (10, 20, 30) to group (2, 3, 4). The other two change one
    // condition each, the option and the stage, and expect the GPU's values unchanged.
    const Case cases[] = {
        {compute, true, {12, 23, 34}, {85, 86, 67}},
        {compute, false, {2, 3, 4}, {5, 6, 7}},
        {tess_control, true, {2, 3, 4}, {5, 6, 7}},
    };
    for (const Case &c : cases) {
        shader(c.stage == compute ? "#version 310 es\nlayout(local_size_x = 8) in;\nvoid main() { }\n"
                                  : "#version 320 es\nlayout(vertices = 3) out;\nvoid main() { }\n",
               c.stage);
        // The uniforms of the round before are keyed by that round's symbols, so the machine
        // starts empty for the new shader.
        machine = Machine();
        machine.context = context;
        session.target->options->workgroup_offset = c.option ? 1 : 0;
        // The size is set for the tessellation control case too, so the offset could be computed
        // there and its absence comes from the stage.
        set_int("workgroup_size.x", 8);
        set_int("workgroup_size.y", 4);
        set_int("workgroup_size.z", 2);
        machine.gpu_values[CMPBE_OP_WORKGROUP_ID] = {2, 3, 4};
        machine.gpu_values[CMPBE_OP_GLOBAL_INVOCATION_ID] = {5, 6, 7};
        uniform_word(non_rmu, 100, 10);
        uniform_word(non_rmu, 104, 20);
        uniform_word(non_rmu, 108, 30);
        EXPECT_EQ(input(48, ints(3)), c.group) << c.stage << c.option;
        // g + offset × size: 5 + 10 × 8, 6 + 20 × 4, 7 + 30 × 2.
        EXPECT_EQ(input(50, ints(3)), c.global) << c.stage << c.option;
    }
}

TEST_F(LirGenStage, DriverWordsOfComputeAndVertexInputs)
{
    shader("#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() { }\n", compute);
    // Bytes 32, 36 and 40 are read together as the three lanes of input 46; bytes 88 and 92 are
    // read singly by inputs 82 and 83.
    uniform_word(non_rmu, 32, 7);
    uniform_word(non_rmu, 36, 8);
    uniform_word(non_rmu, 40, 9);
    uniform_word(non_rmu, 88, 1000);
    uniform_word(non_rmu, 92, 2000);
    EXPECT_EQ(input(46, ints(3)), (std::vector<uint64_t>{7, 8, 9}));
    EXPECT_EQ(input(82, int32), std::vector<uint64_t>{1000});
    EXPECT_EQ(input(83, int32), std::vector<uint64_t>{2000});
}

TEST_F(LirGenStage, PatchVerticesInByTessellationStage)
{
    const std::pair<uint32_t, const char *> cases[] = {
        {tess_control, "#version 320 es\nlayout(vertices = 3) out;\nvoid main() { }\n"},
        {tess_evaluation, "#version 320 es\nlayout(triangles) in;\nvoid main() { }\n"}};
    for (const auto &c : cases) {
        shader(c.second, c.first);
        machine = Machine();
        machine.context = context;
        // Both uniforms are filled, with different counts, so reading the other stage's uniform
        // gives a wrong number rather than a failed run: control must return 3 from uniform 14 and
        // evaluation 4 from uniform 15.
        uniform_word(14, 0, 3);
        uniform_word(15, 0, 4);
        EXPECT_EQ(input(54, int32), std::vector<uint64_t>{c.first == tess_control ? 3u : 4u}) << c.first;
    }
}

TEST_F(LirGenStage, TessCoordThirdCoordinateByPrimitiveMode)
{
    // The stored coordinates are fixed point with 0x8000 as 1.0. Mode 1 derives the third
    // coordinate as 1 - 0.25 - 0.5 = 0.25, and mode 2 sets it to 0.
    const lir_type coordinate = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 3);
    // (u, v) = (0x2000, 0x4000), that is (0.25, 0.5).
    const std::pair<uint64_t, float> cases[] = {{1, 0.25f}, {2, 0.0f}};
    for (const auto &c : cases) {
        shader("#version 320 es\nlayout(triangles) in;\nvoid main() { }\n", tess_evaluation);
        machine = Machine();
        machine.context = context;
        set_int("gfx.tess.primitive_mode", c.first);
        // Vertex 1 owns the second pair of words; the zeros before it would show up if the vertex
        // id were ignored.
        table("gl_vexa_TessCoord", {0, 0, 0x2000, 0x4000});
        machine.gpu_values[CMPBE_OP_VERTEX_ID] = {1};
        const std::vector<uint64_t> lanes = input(55, coordinate);
        ASSERT_EQ(lanes.size(), 3u);
        EXPECT_EQ(lanes[0], lir_gen_eval::f32_bits(0.25f)) << c.first;
        EXPECT_EQ(lanes[1], lir_gen_eval::f32_bits(0.5f)) << c.first;
        EXPECT_EQ(lanes[2], lir_gen_eval::f32_bits(c.second)) << c.first;
    }
}

TEST_F(LirGenStage, ViewIndexOfOneViewVertexShaderIsConstant)
{
    shader("#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n", vertex);
    set_int("gfx.vert.num_views", 1);
    lir_function *f = lir_function_new(context, 0, nullptr, "shape", 0, 0, nullptr);
    lir_block *b = lir_block_new(context, f);
    lir_node *view = lir_gen_stage_builtin_input(context, b, 72, int32);
    ASSERT_NE(view, nullptr);
    // A constant node, not just a value of 0, is demanded here, so with one view no uniform is
    // read at all.
    EXPECT_EQ(view->opcode, CMPBE_OP_CONSTANT);
    EXPECT_EQ(lir_const_get_lane_int(view, 0), 0);
    EXPECT_EQ(view->type, int32);
    // Two views read the driver's uniform, 16-bit, widened for a highp
    // variable.
    set_int("gfx.vert.num_views", 2);
    // The uniform holds two bytes, so a 32-bit read of it would find too little data; the value
    // has to be read at 16 bits and then widened.
    uniform_word(22, 0, 1, 2);
    EXPECT_EQ(input(72, int32), std::vector<uint64_t>{1});
    EXPECT_EQ(input(72, int16), std::vector<uint64_t>{1});
}

TEST_F(LirGenStage, FragmentPrimitiveIdWithAndWithoutLayeredRendering)
{
    shader("#version 320 es\nprecision mediump float;\nvoid main() { }\n", fragment);
    feature(HWFEAT_LAYERED_RENDERING);
    lir_function *f = lir_function_new(context, 0, nullptr, "shape", 0, 0, nullptr);
    lir_block *b = lir_block_new(context, f);
    // With the layered rendering feature the id is the bare hardware value, with no emulated id to
    // choose from.
    lir_node *id = lir_gen_fragment_primitive_id(context, b);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->opcode, CMPBE_OP_PRIMITIVE_ID);
    EXPECT_EQ(lir_node_num_operands(id), 0u);

    // "__primitive_id_func" still asks whether a tessellation stage ran.
    ASSERT_NE(lir_gen_stage_builtin_input(context, b, 33, int32), nullptr);
    lir_function *func = lir_module_find_function(context, "__primitive_id_func");
    ASSERT_NE(func, nullptr);
    // The value that ends the entry block is the branch condition, and it must be a read of
    // built-in uniform 21.
    lir_node *test = lir_block_get_terminator_value(func->cfg->entry);
    ASSERT_NE(test, nullptr);
    ASSERT_EQ(test->opcode, CMPBE_OP_MEM_194);
    EXPECT_EQ(lir_node_get_operand(test, 0)->payload.symbol, lir_get_builtin_uniform(context, 21));
    // One function, made once.
    ASSERT_NE(lir_gen_stage_builtin_input(context, b, 33, int32), nullptr);
    // Counted over the whole function list, since a lookup by name would not reveal a second
    // function with the same name.
    uint32_t count = 0;
    for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
        count += std::string(e->function->name) == "__primitive_id_func" ? 1 : 0;
    EXPECT_EQ(count, 1u);

    // Run: after a tessellation stage the id within its instance (23 of 10
    // per instance: 3), else the hardware's.
    machine.gpu_values[CMPBE_OP_PRIMITIVE_ID] = {23};
    uniform_word(non_rmu, 48, 10);
    for (const bool tessellated : {true, false}) {
        // The flag is 16 bits wide, with all bits set for true.
        uniform_word(21, 0, tessellated ? 0xffff : 0, 2);
        EXPECT_EQ(input(33, int32), std::vector<uint64_t>{tessellated ? 3u : 23u}) << tessellated;
    }
}

TEST_F(LirGenStage, FragmentPrimitiveIdWithoutLayeredRenderingPicksTheEmulatedOne)
{
    shader("#version 320 es\nprecision mediump float;\nvoid main() { }\n", fragment);
    feature(HWFEAT_LAYERED_RENDERING, false);
    table("gl_vexa_PrimitiveID", {77}, 1);
    // Both sources hold an id, 23 and 77, so the result tells which of them was picked by uniform
    // 11.
    machine.gpu_values[CMPBE_OP_PRIMITIVE_ID] = {23};
    for (const bool direct : {true, false}) {
        uniform_word(11, 0, direct ? 0xffff : 0, 2);
        EXPECT_EQ(run(int32, [&](lir_block *b) { return lir_gen_fragment_primitive_id(context, b); }),
                  std::vector<uint64_t>{direct ? 23u : 77u})
            << direct;
    }
}

TEST_F(LirGenStage, PrimitiveIdOfTessellationAndGeometryStages)
{
    // Tessellation control: the work group's x.
    shader("#version 320 es\nlayout(vertices = 3) out;\nvoid main() { }\n", tess_control);
    machine.gpu_values[CMPBE_OP_WORKGROUP_ID] = {9, 1, 0};
    EXPECT_EQ(input(33, int32), std::vector<uint64_t>{9});

    // Tessellation evaluation: the primitive index within its instance.
    shader("#version 320 es\nlayout(triangles) in;\nvoid main() { }\n", tess_evaluation);
    machine = Machine();
    machine.context = context;
    // Vertex 4 carries primitive id 25, and with 10 primitives per instance the index within its
    // instance is 25 mod 10 = 5.
    table("gl_vexa_PrimitiveID", {0, 0, 0, 0, 25});
    machine.gpu_values[CMPBE_OP_VERTEX_ID] = {4};
    uniform_word(non_rmu, 48, 10);
    EXPECT_EQ(input(33, int32), std::vector<uint64_t>{5});

    // Geometry after tessellation: the id of the primitive's first vertex.
    shader("#version 320 es\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\nvoid main() { }\n",
           geometry);
    machine = Machine();
    machine.context = context;
    set_int("gfx.geom.in_primitive_mode", 3);
    machine.gpu_values[CMPBE_OP_WORKGROUP_ID] = {1, 0, 0};
    // Primitive 1's vertices are 6, 7, 8; its first vertex index is 1 × 3.
    table("gl_vexa_IndexBufferInGeometry", {0, 1, 2, 6, 7, 8});
    // Word 3 of the index table is vertex 6, and vertex 6 carries id 34, so the result is 34 mod
    // 10 = 4. The zeros around it expose a wrong vertex.
    table("gl_vexa_PrimitiveID", {0, 0, 0, 0, 0, 0, 34, 0, 0});
    uniform_word(non_rmu, 48, 10);
    uniform_word(21, 0, 0xffff, 2);
    EXPECT_EQ(input(33, int32), std::vector<uint64_t>{4});
    // With the tessellation flag clear neither table decides the id: it is the work group's x,
    // here 1.
    uniform_word(21, 0, 0, 2);
    EXPECT_EQ(input(33, int32), std::vector<uint64_t>{1});
}

TEST_F(LirGenStage, FragCoordVaryingMakesItsStageInput)
{
    shader("#version 300 es\nprecision mediump float;\nvoid main() { }\n", fragment);
    lir_function *f = lir_function_new(context, 0, nullptr, "shape", 0, 0, nullptr);
    lir_block *b = lir_block_new(context, f);
    lir_node *read = lir_gen_stage_builtin_input(context, b, 42, lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 4));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->opcode, CMPBE_OP_PURE_READ_F);
    // Operand 1 of a pure read is the location, and 80 is the one expected for the fragment
    // position.
    EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(read, 1), 0), 80);
    lir_symbol *symbol = lir_module_find_symbol(context, "gl_FragCoord", 1);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->semantics, 42u);
    EXPECT_TRUE(lir_metadata_get_flag(symbol->metadata, "gfx.is_used"));
    ASSERT_NE(symbol->type_desc, nullptr);
    ASSERT_NE(symbol->type_desc->tpge, nullptr);
    const cmpbe_chunk_TPGE &leaf = *symbol->type_desc->tpge;
    // The fields are compared as one list so that a failure prints the whole type leaf at once.
    EXPECT_EQ(std::vector<uint32_t>({leaf.scalar_type, leaf.vector_size, leaf.scalar_size, leaf.precision, leaf.stride,
                                     leaf.aux_qualifier}),
              std::vector<uint32_t>({1, 4, 2, 1, 1, 9}));
    // A second read reuses the symbol.
    ASSERT_NE(lir_gen_frag_coord_varying(context, b), nullptr);
    EXPECT_EQ(lir_module_find_symbol(context, "gl_FragCoord", 1), symbol);
}

TEST_F(LirGenStage, FragCoordScaledByTheFragmentSizeWhenAsked)
{
    shader("#version 300 es\nprecision mediump float;\nvoid main() { }\n", fragment);
    const lir_type position = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
    // Turns a float into the word a table holds, widened to the 64 bits in which lanes are
    // returned.
    auto bits = [](float x) {
        uint32_t v;
        memcpy(&v, &x, sizeof v);
        return uint64_t(v);
    };
    machine.context = context;
    lir_symbol *coord = nullptr;
    // Built for its side effect: it creates the gl_FragCoord symbol, which must exist before words
    // can be attached to it. The function itself is not run.
    ASSERT_NE(lir_gen_frag_coord_varying(
                  context, lir_block_new(context, lir_function_new(context, 0, nullptr, "made", 0, 0, nullptr))),
              nullptr);
    coord = lir_module_find_symbol(context, "gl_FragCoord", 1);
    ASSERT_NE(coord, nullptr);
    machine.tables[coord] = {uint32_t(bits(10.5f)), uint32_t(bits(20.5f)), uint32_t(bits(0.25f)),
                             uint32_t(bits(-3.0f))};
    // Without the request's flag the varying is the value.
    cmpbe_v2_compile_request request{};
    const cmpbe_v2_compile_request *saved = context->module->request;
    // The generator consults the module's request while it builds, so a local request stands in
    // whose flag can be changed between two reads.
    context->module->request = &request;
    EXPECT_EQ(input(42, position), (std::vector<uint64_t>{bits(10.5f), bits(20.5f), bits(0.25f), bits(-3.0f)}));
    // Without the flag the size input must not even be declared.
    EXPECT_EQ(lir_module_find_symbol(context, "gl_FragSize", 1), nullptr);
    // With it, x and y take the fragment's width and height; z and w stay.
    request.fragment_size = 1;
    // Again a function that is not run: generating the input with the flag set creates
    // gl_FragSize, whose words are filled in below.
    lir_function *f = lir_function_new(context, 0, nullptr, "probe", 0, 0, nullptr);
    ASSERT_NE(lir_gen_stage_builtin_input(context, lir_block_new(context, f), 42, position), nullptr);
    lir_symbol *size = lir_module_find_symbol(context, "gl_FragSize", 1);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->semantics, 96u);
    ASSERT_NE(size->type_desc, nullptr);
    ASSERT_NE(size->type_desc->tpge, nullptr);
    EXPECT_EQ(size->type_desc->tpge->vector_size, 2u);
    // The size is stored as integers and must be converted before the multiplication: 10.5 × 2 =
    // 21 and 20.5 × 4 = 82.
    machine.tables[size] = {2, 4};
    EXPECT_EQ(input(42, position), (std::vector<uint64_t>{bits(21.0f), bits(82.0f), bits(0.25f), bits(-3.0f)}));
    // A size of 1 × 1 must give back the unscaled position exactly.
    machine.tables[size] = {1, 1};
    EXPECT_EQ(input(42, position), (std::vector<uint64_t>{bits(10.5f), bits(20.5f), bits(0.25f), bits(-3.0f)}));
    // The module would otherwise keep pointing at a local variable that ends with this test.
    context->module->request = saved;
}

// ---- vertex slots ----

TEST_F(LirGenStage, TessellationControlSlots)
{
    shader("#version 320 es\nlayout(vertices = 4) out;\nvoid main() { }\n", tess_control);
    // The two filled entries are the ones the input cases should hit: 5 × 3 + 2 = 17 and 6 × 3 + 2
    // = 20. Any other index reads 0 and gives a visibly wrong slot.
    std::vector<uint32_t> vertices(40, 0);
    vertices[17] = 1000;
    vertices[20] = 2000;
    table("gl_vexa_IndexBuffer", vertices);
    // Input patches have 3 vertices while output patches have 4, so mixing up the two counts
    // changes the result. Offset 24 holds the base added to each index, 28 the stride per instance
    // and 48 the patches per instance.
    uniform_word(14, 0, 3);
    uniform_word(non_rmu, 24, 7);
    uniform_word(non_rmu, 28, 100);
    uniform_word(non_rmu, 48, 10);
    set_int("gfx.tess.n_vertices", 4);
    // Builds the vertex index as a 32-bit constant and returns the slot for it; the two flags
    // choose between input and output and between per-vertex and per-patch data.
    auto slot = [&](uint64_t vertex, bool input, bool patch) {
        return run(int32, [&](lir_block *b) {
            return lir_gen_stage_vertex_slot(context, b, lir_build_int_const(context, b, vertex, 1, 2), input, patch);
        });
    };
    // gl_in[2] of patch 5, instance 0: IndexBuffer[5 × 3 + 2] + 7.
    machine.gpu_values[CMPBE_OP_WORKGROUP_ID] = {5, 0, 0};
    EXPECT_EQ(slot(2, true, false), std::vector<uint64_t>{1007});
    // Instance 1 adds the per-instance stride.
    machine.gpu_values[CMPBE_OP_WORKGROUP_ID] = {6, 1, 0};
    // The index is read at 6 × 3 + 2 = 20, giving 2000, and then 7 and 1 × 100 are added.
    EXPECT_EQ(slot(2, true, false), std::vector<uint64_t>{2107});
    // gl_out[1] of linear patch 3 with 4 vertices: 1 + 3 × 4.
    machine.gpu_values[CMPBE_OP_WORKGROUP_ID] = {3, 0, 0};
    EXPECT_EQ(slot(1, false, false), std::vector<uint64_t>{13});
    // A per-patch output in instance 2 of 10 patches, x 7: 2 × 10 + 7.
    machine.gpu_values[CMPBE_OP_WORKGROUP_ID] = {7, 2, 0};
    EXPECT_EQ(slot(0, false, true), std::vector<uint64_t>{27});
    // For per-patch data the input flag makes no difference, and the vertex index does not enter
    // the result.
    EXPECT_EQ(slot(0, true, true), std::vector<uint64_t>{27});
}

TEST_F(LirGenStage, TessellationEvaluationSlotsSignExtendTheIndex)
{
    shader("#version 320 es\nlayout(triangles) in;\nvoid main() { }\n", tess_evaluation);
    // Vertex 2 belongs to primitive 6, which with 3 vertices per patch starts at slot 18.
    table("gl_vexa_PrimitiveID", {0, 0, 6});
    machine.gpu_values[CMPBE_OP_VERTEX_ID] = {2};
    machine.gpu_values[CMPBE_OP_SYSVAL_73] = {41};
    uniform_word(15, 0, 3);
    // A 16-bit index -1 is sign-extended: -1 + 3 × 6.
    EXPECT_EQ(run(int32,
                  [&](lir_block *b) {
                      // The constant's last argument picks the 16-bit size. Zero extension would
                      // turn the index into 65535 and the slot into 65553.
                      return lir_gen_stage_vertex_slot(context, b, lir_build_int_const(context, b, 0xffff, 1, 1), true,
                                                       false);
                  }),
              std::vector<uint64_t>{17});
    // A per-patch read takes no vertex index, so null is passed and the slot is the primitive id
    // itself.
    EXPECT_EQ(run(int32, [&](lir_block *b) { return lir_gen_stage_vertex_slot(context, b, nullptr, true, true); }),
              std::vector<uint64_t>{6});
    // An output slot comes straight from system value 73, again without an index.
    EXPECT_EQ(run(int32, [&](lir_block *b) { return lir_gen_stage_vertex_slot(context, b, nullptr, false, false); }),
              std::vector<uint64_t>{41});
}

TEST_F(LirGenStage, GeometryInputVerticesByPrimitiveMode)
{
    struct Case {
        uint32_t mode;
        uint32_t vertex;
        uint32_t expected;
    };
    // Primitive 2 of each table; with adjacency its elements are 4 and 5.
    const Case cases[] = {{1, 0, 102}, {2, 1, 205}, {3, 2, 308}, {4, 3, 411}, {6, 4, 616}, {6, 0, 612}};
    for (const Case &c : cases) {
        shader("#version 320 es\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\nvoid main() { }\n",
               geometry);
        machine = Machine();
        machine.context = context;
        set_int("gfx.geom.in_primitive_mode", c.mode);
        // Mode 6 is read as two elements of three words per primitive, while the other modes use
        // one element as wide as the primitive.
        const uint32_t per_element = c.mode == 6 ? 3 : c.mode;
        // Six elements are enough for primitive 2 in every mode; mode 6 needs its elements 4 and
        // 5, which are the last two.
        std::vector<uint32_t> words(per_element * 6, 0);
        for (uint32_t i = 0; i < words.size(); i++)
            words[i] = c.mode * 100 + i;
        table("gl_vexa_IndexBufferInGeometry", words);
        machine.gpu_values[CMPBE_OP_WORKGROUP_ID] = {2, 0, 0};
        EXPECT_EQ(run(int32,
                      [&](lir_block *b) {
                          return lir_gen_geometry_input_vertex(context, b,
                                                               lir_build_int_const(context, b, c.vertex, 1, 2));
                      }),
                  std::vector<uint64_t>{c.expected})
            << c.mode << " " << c.vertex;
    }
}

TEST_F(LirGenStage, GeometrySlotsAndTheGlobalAttributeOffset)
{
    for (const bool offset_feature : {false, true}) {
        shader("#version 320 es\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\nvoid main() { }\n",
               geometry);
        machine = Machine();
        machine.context = context;
        feature(72, offset_feature);
        set_int("gfx.geom.in_primitive_mode", 3);
        // Primitive 1 covers words 3 to 5, so its vertex 1 is 31. The work group's y is the
        // instance, 2, multiplied by the stride of 100 at offset 60; the 5000 at offset 44 is
        // added once.
        table("gl_vexa_IndexBufferInGeometry", {0, 1, 2, 30, 31, 32});
        machine.gpu_values[CMPBE_OP_WORKGROUP_ID] = {1, 2, 0};
        uniform_word(non_rmu, 60, 100);
        uniform_word(non_rmu, 44, 5000);
        // Vertex 31 + 2 × 100 + 5000, and 700 more with the feature.
        const std::vector<uint64_t> slot = run(int32, [&](lir_block *b) {
            lir_node *index = lir_build_int_const(context, b, 1, 1, 2);
            lir_node *s = lir_gen_stage_vertex_slot(context, b, index, true, false);
            // The offset symbol comes into being while the slot is generated, so its value can be
            // set only here, after the generation and before run() evaluates the function.
            lir_symbol *offset = lir_module_find_symbol(context, "gl_vexa_GlobalAttributeOffset", 9);
            if (offset != nullptr)
                uniform_bytes(offset, 0, 700, 4);
            return s;
        });
        EXPECT_EQ(slot, std::vector<uint64_t>{offset_feature ? 5931u : 5231u}) << offset_feature;
        lir_symbol *offset = lir_module_find_symbol(context, "gl_vexa_GlobalAttributeOffset", 9);
        // Without the feature the symbol must not exist, so the uniform appears just in shaders
        // that need it.
        EXPECT_EQ(offset != nullptr, offset_feature);
        if (offset == nullptr)
            continue;
        EXPECT_EQ(offset->size, 4u);
        EXPECT_EQ(offset->alignment, 4u);
        EXPECT_EQ(offset->semantics, 98u);
        EXPECT_EQ(offset->type_desc->tpge->stride, 4u);
        // An absent "srt_index" reads as all ones.
        EXPECT_EQ(lir_metadata_get_int(offset->metadata, "srt_index"), 0u);
    }
}

// ---- geometry emulation ----

class LirGenGeometry : public LirGenStage {
  protected:
    // The runtime over a module of the given output mode, back end and
    // layering; the shader's attribute copy is an empty function.
    void runtime(uint32_t mode, bool spirv = false, bool layered = false)
    {
        // The source declares points; the output mode under test is set as metadata below, so the
        // same small shader serves every mode.
        shader("#version 320 es\nlayout(points) in;\nlayout(points, max_vertices = 4) out;\nvoid main() { }\n",
               geometry);
        machine = Machine();
        machine.context = context;
        context->backend = spirv ? LIR_BACKEND_SPIRV : LIR_BACKEND_GLES;
        set_int("gfx.geom.out_primitive_mode", mode);
        if (layered) {
            ASSERT_TRUE(lir_metadata_set_flag(module_metadata(), "gfx.geom.layered_rendering", true));
            // Two symbols share the name and differ in kind: the copy is the memory the shader
            // writes its layer to, the other is the output that receives it per vertex. Both are
            // made before the runtime is generated, since its layer code depends on them.
            layer_copy = lir_module_new_symbol(context, "gl_Layer", 5, 4, 4);
            layer_output = lir_module_new_symbol(context, "gl_Layer", 1, 1, 1);
            ASSERT_NE(layer_output, nullptr);
        }
        // The output pass calls this function for every emitted vertex, so it has to be in the
        // module and complete before the runtime is generated. Being empty, it leaves a trace just
        // in the list of calls.
        lir_function *copy = lir_module_add_function(context, 0, nullptr, "__global_to_attribute", 0, 0, nullptr);
        ASSERT_NE(copy, nullptr);
        lir_block *b = lir_block_new(context, copy);
        ASSERT_NE(lir_block_make_exit(context, b, 0, nullptr), nullptr);
        ASSERT_TRUE(lir_gen_geometry_runtime(context));
        // Addresses take 8 bytes in the uniforms, unlike the 32-bit words most tests set.
        uniform_word(non_rmu, 16, index_buffer, 8);
        uniform_word(17, 0, primitives_counter, 8);
    }

    // An entry that emits ('v') and ends primitives ('e') in order, with the
    // emulation's set-up, run to its end.
    void entry(const char *steps, bool counting)
    {
        lir_function *f = lir_module_add_function(context, 0, nullptr, counting ? "count" : "output", 1, 0, nullptr);
        ASSERT_NE(f, nullptr);
        lir_block *body = lir_block_new(context, f);
        // Any letter other than 'v' ends the primitive. "vvve" thus makes three emit calls and one
        // end call, all in a single block.
        for (const char *s = steps; *s != '\0'; s++)
            ASSERT_NE(*s == 'v' ? lir_gen_emit_vertex_call(context, body) : lir_gen_end_primitive_call(context, body),
                      nullptr);
        ASSERT_NE(lir_block_make_exit(context, body, 0, nullptr), nullptr);
        // The set-up is applied to a finished function, after its exit exists, because it adds
        // work both before the body and at the end, where the finalizing is done.
        ASSERT_TRUE(lir_gen_geometry_main_setup(context, f, counting));
        EXPECT_EQ(lir_metadata_get_flag(f->metadata, "gfx.geometry_count"), counting);
        ASSERT_TRUE(run_function(machine, f, nullptr)) << steps;
    }

    // Looks a word up without creating it. A missing word fails the test, so an expected 0 means
    // that the code really wrote or added 0.
    uint32_t word(uint64_t address)
    {
        auto found = machine.memory.find(address);
        EXPECT_NE(found, machine.memory.end()) << std::hex << address;
        return found != machine.memory.end() ? found->second : 0;
    }

    // Entries are 32 bits each, so position 20 lies at 0x100000 + 80.
    uint32_t index_entry(uint32_t position) { return word(index_buffer + position * 4ull); }

    // Reads an accumulator by its row in the name table. It shows the value left by the last run,
    // as the accumulators live in the shared memory.
    uint32_t accumulator(uint32_t row)
    {
        lir_symbol *symbol = lir_module_find_symbol(context, lir_gen_geometry_accumulator_names[row], 5);
        EXPECT_NE(symbol, nullptr);
        return symbol != nullptr ? word(machine.address_of(symbol)) : 0;
    }

    // Both stay null unless runtime() was asked for layering.
    lir_symbol *layer_copy = nullptr;
    lir_symbol *layer_output = nullptr;
};

TEST_F(LirGenGeometry, RuntimeFunctionsAndAccumulators)
{
    runtime(3);
    const char *const list_functions[] = {"__emit_vertex_count",  "__end_primitive_count",  "__finalize_count",
                                          "__emit_vertex_output", "__end_primitive_output", "__finalize_output"};
    for (const char *name : list_functions) {
        lir_function *f = lir_module_find_function(context, name);
        ASSERT_NE(f, nullptr) << name;
        // The list functions get their state through parameters, one for each accumulator, while
        // the dispatchers checked below take none.
        EXPECT_EQ(f->param_count, 8u) << name;
    }
    EXPECT_EQ(lir_module_find_function(context, "__capture_layer")->param_count, 3u);
    EXPECT_EQ(lir_module_find_function(context, "__release_layer")->param_count, 1u);
    for (const char *name : {"__emit_vertex_dispatch", "__end_primitive_dispatch", "__finalize_dispatch"})
        EXPECT_EQ(lir_module_find_function(context, name)->param_count, 0u) << name;
    for (uint32_t i = 0; i < LIR_GEN_GEOMETRY_ACCUMULATORS; i++) {
        lir_symbol *symbol = lir_module_find_symbol(context, lir_gen_geometry_accumulator_names[i], 5);
        ASSERT_NE(symbol, nullptr) << i;
        EXPECT_EQ(symbol->size, 4u);
        EXPECT_EQ(symbol->alignment, 4u);
    }
    // Neither gl_Layer nor gl_PrimitiveID: the capture only locks.
    lir_function *capture = lir_module_find_function(context, "__capture_layer");
    // The single store is the one that sets the lock; a captured layer or primitive id would each
    // need a further store.
    EXPECT_EQ(nodes(capture, CMPBE_OP_STORE).size(), 1u);
    EXPECT_TRUE(
        nodes(lir_module_find_function(context, "__emit_vertex_output"), CMPBE_OP_OUTPUT_STORE_INDEXED_S).empty());
}

TEST_F(LirGenGeometry, PointsCountOnePrimitivePerVertex)
{
    runtime(1);
    // EndPrimitive of points does nothing.
    for (const char *name : {"__end_primitive_count", "__end_primitive_output", "__release_layer"}) {
        // An empty function here is one block that holds nothing but its parameters, so calling it
        // cannot change any accumulator.
        lir_function *f = lir_module_find_function(context, name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->cfg->block_count, 1u) << name;
        for (lir_node *n = f->cfg->entry->first_node; n != nullptr; n = n->next)
            EXPECT_EQ(n->opcode, CMPBE_OP_PARAMETER) << name;
    }
    // The end call between the vertices must neither add a restart index nor disturb the counts:
    // three vertices, three indices and three primitives.
    entry("vvev", true);
    EXPECT_EQ(word(primitives_counter), 3u);
    EXPECT_EQ(word(vertex_word(true)), 3u);
    EXPECT_EQ(word(index_word(0, true)), 3u);
    EXPECT_EQ(accumulator(LIR_GEN_GEOMETRY_VERTICES_GENERATED), 0u);
}

TEST_F(LirGenGeometry, LineStripOfThreeWritesThreeIndicesAndARestart)
{
    runtime(2);
    entry("vvve", true);
    // A strip of 3 vertices makes 3 - 1 = 2 lines and needs 3 indices plus 1 restart.
    EXPECT_EQ(word(primitives_counter), 2u);
    EXPECT_EQ(word(vertex_word(true)), 3u);
    EXPECT_EQ(word(index_word(0, true)), 4u);
    // Ending the strip has to release the lock, so that the next strip can capture its own layer.
    EXPECT_EQ(accumulator(LIR_GEN_GEOMETRY_LOCK), 0u);

    // The output pass starts where the driver's counts put it.
    machine.memory[vertex_word(false)] = 10;
    machine.memory[index_word(0, false)] = 20;
    // Drops the calls of the counting pass, so the counts below speak for the output pass alone.
    machine.calls.clear();
    entry("vvve", false);
    EXPECT_EQ(index_entry(20), 10u);
    EXPECT_EQ(index_entry(21), 11u);
    EXPECT_EQ(index_entry(22), 12u);
    EXPECT_EQ(index_entry(23), LIR_GEN_GEOMETRY_RESTART_INDEX);
    // Position 24 must remain unwritten: the strip was ended by the shader, so finalizing adds no
    // second restart.
    EXPECT_EQ(machine.memory.count(index_buffer + 24 * 4), 0u);
    EXPECT_EQ(std::count(machine.calls.begin(), machine.calls.end(), std::string("__global_to_attribute")), 3);
    EXPECT_EQ(std::count(machine.calls.begin(), machine.calls.end(), std::string("__emit_vertex_output")), 3);
    EXPECT_EQ(std::count(machine.calls.begin(), machine.calls.end(), std::string("__emit_vertex_count")), 0);
    // The output pass counts no primitives.
    EXPECT_EQ(word(primitives_counter), 2u);
}

TEST_F(LirGenGeometry, TriangleStripOfTwoCountsNoPrimitive)
{
    runtime(3);
    entry("vve", true);
    // Two vertices make no triangle, yet the counter's word must exist, so the pass still performs
    // its add, of 0.
    EXPECT_EQ(word(primitives_counter), 0u);
    EXPECT_EQ(accumulator(LIR_GEN_GEOMETRY_VERTICES_GENERATED), 0u);
    // Two strips of 4 and 3: 2 + 1.
    machine.memory.clear();
    entry("vvvvevvve", true);
    EXPECT_EQ(word(primitives_counter), 3u);
    // Both strips take a restart: (4 + 1) + (3 + 1) = 9 indices.
    EXPECT_EQ(word(index_word(0, true)), 9u);
}

TEST_F(LirGenGeometry, FinalizeClosesAStripLeftOpen)
{
    runtime(3);
    // No end call is given, so the fourth index can come only from the finalizing step.
    entry("vvv", true);
    EXPECT_EQ(word(primitives_counter), 1u);
    EXPECT_EQ(word(index_word(0, true)), 4u);
    // The output pass loads its start positions, and a word that was not written would fail the
    // run, so even a start of 0 is stored.
    machine.memory[vertex_word(false)] = 0;
    machine.memory[index_word(0, false)] = 0;
    entry("vvv", false);
    EXPECT_EQ(index_entry(2), 2u);
    EXPECT_EQ(index_entry(3), LIR_GEN_GEOMETRY_RESTART_INDEX);
    EXPECT_EQ(accumulator(LIR_GEN_GEOMETRY_LOCK), 0u);
    // A closed strip is not closed twice.
    machine.memory.clear();
    machine.memory[vertex_word(false)] = 0;
    machine.memory[index_word(0, false)] = 0;
    entry("vvve", false);
    EXPECT_EQ(index_entry(3), LIR_GEN_GEOMETRY_RESTART_INDEX);
    EXPECT_EQ(machine.memory.count(index_buffer + 4 * 4), 0u);
}

TEST_F(LirGenGeometry, SpirvHasSixAccumulatorsAndNoPrimitiveCounter)
{
    runtime(2, true);
    for (const char *name : {"__emit_vertex_count", "__end_primitive_count", "__finalize_count", "__emit_vertex_output",
                             "__end_primitive_output", "__finalize_output"})
        EXPECT_EQ(lir_module_find_function(context, name)->param_count, 6u) << name;
    EXPECT_EQ(lir_module_find_symbol(context, "alloca_VerticesGenerated", 5), nullptr);
    EXPECT_EQ(lir_module_find_symbol(context, "alloca_PrimitivesGenerated", 5), nullptr);
    entry("vvve", true);
    // No atomic may be run at all, not even one that adds 0; vertices and indices are still
    // counted as usual.
    EXPECT_EQ(machine.atomics, 0u);
    EXPECT_EQ(machine.memory.count(primitives_counter), 0u);
    EXPECT_EQ(word(vertex_word(true)), 3u);
    EXPECT_EQ(word(index_word(0, true)), 4u);
}

TEST_F(LirGenGeometry, LayeredRenderingCountsPerLayerAndClampsTheLayer)
{
    runtime(2, false, true);
    ASSERT_NE(layer_copy, nullptr);
    // The shader's layer is 7 and the bound at offset 76 is 3, so everything below must happen in
    // layer min(7, 3) = 3.
    machine.memory[machine.address_of(layer_copy)] = 7;
    uniform_word(non_rmu, 76, 3);
    // The driver clears the per-layer count words before the counting pass.
    machine.memory[index_word(3, true)] = 0;
    entry("vvve", true);
    // Counted in layer 3's word; the entry writes no index count back.
    EXPECT_EQ(word(index_word(3, true)), 4u);
    // Layer 0's word would be the target if the layer were ignored, or if the unlayered write-back
    // took place.
    EXPECT_EQ(machine.memory.count(index_word(0, true)), 0u);
    // Vertices share one count over all layers; just the indices are split by layer.
    EXPECT_EQ(word(vertex_word(true)), 3u);
    lir_function *capture = lir_module_find_function(context, "__capture_layer");
    const std::vector<lir_node *> clamps = nodes(capture, CMPBE_OP_UMIN);
    // One clamp is expected, and its bound must be read from the driver's word at run time rather
    // than be a constant.
    ASSERT_EQ(clamps.size(), 1u);
    lir_node *bound = lir_node_get_operand(clamps[0], 1);
    ASSERT_EQ(bound->opcode, CMPBE_OP_MEM_194);
    EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(bound, 1), 0), 76);

    machine.memory[vertex_word(false)] = 5;
    // The index start is seeded for layer 3 alone, so a load for another layer would fail the run.
    machine.memory[index_word(3, false)] = 40;
    // The strip is left open, so finalizing must put the restart in the captured layer's range, at
    // 42.
    entry("vv", false);
    EXPECT_EQ(index_entry(40), 5u);
    EXPECT_EQ(index_entry(41), 6u);
    EXPECT_EQ(index_entry(42), LIR_GEN_GEOMETRY_RESTART_INDEX);
    // Every vertex carries the clamped layer.
    ASSERT_EQ(machine.outputs.size(), 2u);
    // The vertex in each record is the output slot, 5 and then 6, and the value is the clamped 3
    // rather than the shader's 7.
    for (uint32_t i = 0; i < 2; i++)
        EXPECT_EQ(machine.outputs[i], std::make_tuple(static_cast<const lir_symbol *>(layer_output), 5 + i, 3u));
}

TEST_F(LirGenGeometry, ShadersThroughTheFrontEnd)
{
    // EmitVertex and EndPrimitive become calls of the dispatchers; the two
    // wrappers get their set-up, the attribute copy none.
    prepare("#version 320 es\nlayout(points) in;\nlayout(line_strip, max_vertices = 2) out;\n"
            "void main() { gl_Position = vec4(1.0); EmitVertex(); EmitVertex(); EndPrimitive(); }\n",
            geometry);
    ASSERT_EQ(generate(), 1);
    lir_function *main_function = lir_module_find_function(context, "main");
    ASSERT_NE(main_function, nullptr);
    std::vector<std::string> called;
    // The nodes are collected in program order, so comparing the names also checks the order of
    // the calls.
    for (lir_node *call : nodes(main_function, CMPBE_OP_CALL))
        called.push_back(call->payload.call.function->name);
    EXPECT_EQ(called, (std::vector<std::string>{"__emit_vertex_dispatch", "__emit_vertex_dispatch",
                                                "__end_primitive_dispatch"}));
    lir_function *count = lir_module_find_function(context, "__start_geometry_count");
    lir_function *output = lir_module_find_function(context, "__start_geometry_output");
    lir_function *copy = lir_module_find_function(context, "__global_to_attribute");
    ASSERT_NE(count, nullptr);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(lir_metadata_get_flag(count->metadata, "gfx.geometry_count"));
    EXPECT_FALSE(lir_metadata_get_flag(output->metadata, "gfx.geometry_count"));
    // One atomic in the counting wrapper adds up the whole run's primitives at once; the emit
    // functions do not touch the shared counter per vertex.
    EXPECT_EQ(nodes(count, CMPBE_OP_ATOMIC_ADD).size(), 1u);
    EXPECT_EQ(nodes(output, CMPBE_OP_GEOM_225).size(), 1u);
    // The copy function runs within the output pass for every vertex, so set-up code in it would
    // start the accumulators over in the middle of a strip.
    EXPECT_TRUE(nodes(copy, CMPBE_OP_GEOM_225).empty());
}

TEST_F(LirGenGeometry, RunningOutOfMemoryFailsTheShader)
{
    // Writes a layer, emits a vertex and ends the strip, so one small shader has all three kinds
    // of geometry code to generate.
    const char *source = "#version 320 es\nlayout(points) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                         "void main() { gl_Layer = 1; EmitVertex(); EndPrimitive(); }\n";
    EXPECT_GT(sweep_heap_budgets(4000, [&] { prepare(source, geometry); }), 0);
}

} // namespace
