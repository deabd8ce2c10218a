// The memory, tile and image built-ins and the helper-invocation guard.
// Builders run one by one over a prepared shader's context, their values in
// the evaluator with a callback that keeps atomics on fake memory and
// serves the GPU's sample word; whole shaders through the front end.

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_gen_guard.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/gen/vexa_lir_gen_memory.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"
#include "tests/compiler/lir/lir_gen_fixture.h"

namespace {

using namespace lir_gen_test;

// Gx01 carries hardware issue 8; Gx14 does not.
const uint32_t gpu_with_issue_8 = 0x0c0000;
const uint32_t gpu_without_issue_8 = 0x190000;

// The types that the tests build operands with and compare node types against, each with a single
// lane. raw_pointer is the type the generated addresses must have: a pointer made with other
// arguments, as in the 32-bit load test, has to be bitcast to it first.
const lir_type int16 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1);
const lir_type int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type int64 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1);
const lir_type raw_pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 7);

// A fragment shader without any memory write, so wrappers counted in its module come from the
// builders a test calls by hand.
const char *const fragment_source = "#version 310 es\nprecision highp float;\nout vec4 color;\n"
                                    "void main() { color = vec4(1.0); }\n";

// Fake memory for the atomics and the GPU's sample word.
struct Machine {
    // Bytes of the built-in uniforms, keyed by symbol and filled by uniform_bytes() before a run.
    lir_gen_eval::Memory uniforms;
    // Holds a pointer to the member above, so a copied Machine would still read the uniforms of
    // its source. The fixture keeps one Machine in place and hands out its address.
    lir_gen_eval::Callback base{&uniforms, {}};
    // 32-bit words by byte address. An address that was not set beforehand reads as 0, because the
    // lookup inserts a zero entry.
    std::map<uint64_t, uint32_t> memory;
    // One entry for each atomic that ran, in order. This tells an atomic that was skipped from one
    // that ran and left its word unchanged.
    std::vector<uint64_t> atomic_addresses;
    // Values of the function parameters by index, used when a wrapper is evaluated on its own,
    // without a caller.
    std::vector<uint64_t> arguments;
    // Non-zero stands for a covered sample, so guarded writes run unless a test sets this to 0.
    uint64_t sample_word = 1;
};

// Lane 0 of an operand as currently evaluated. Without a view the result is all ones, which cannot
// be mistaken for address 0 or for a small operand value.
uint64_t lane(lir_node *node, uint32_t operand)
{
    lir_node *view = lir_eval_operand_view(node, operand);
    return view != nullptr ? lir_const_get_lane_bits(view, 0) : ~uint64_t(0);
}

// Gives the evaluator the result of nodes that depend on the fake GPU. A true return means the
// node was handled; false makes its evaluation fail. Whatever has no case here goes on to the
// shared callback.
bool machine_callback(lir_node *node, void *data)
{
    Machine &m = *static_cast<Machine *>(data);
    switch (node->opcode) {
    case CMPBE_OP_SAMPLE_INFO:
        return lir_gen_eval::store(node, {m.sample_word});
    // An index beyond the supplied arguments fails the node instead of making up a value, so a
    // test that forgets an argument shows up as an incomplete run.
    case CMPBE_OP_PARAMETER:
        return node->payload.parameter_index < m.arguments.size() &&
               lir_gen_eval::store(node, {m.arguments[node->payload.parameter_index]});
    // Tile contents are zero in all lanes. Tests that evaluate functions with tile reads check the
    // operands of the read, not the data.
    case CMPBE_OP_TILE_READ:
        return lir_gen_eval::store(node, std::vector<uint64_t>(lir_type_get_vector_width(node->type), 0));
    // Writes are accepted without effect on the fake memory, so a function holding one can be
    // evaluated to its end. The tests look at the operands of the write instead.
    case CMPBE_OP_RESOURCE_WRITE_F:
    case CMPBE_OP_RESOURCE_WRITE_S:
    case CMPBE_OP_RESOURCE_WRITE_U:
        return true;
    // An undefined value still needs some lanes for the run to complete, for example on the path
    // of a wrapper that skips its atomic. The odd pattern makes accidental use visible.
    case CMPBE_OP_UNDEF:
        return lir_gen_eval::store(node, std::vector<uint64_t>(lir_type_get_vector_width(node->type), 0xdead));
    // The atomics share one shape: fetch the old word, store the new one, return the old one. With
    // 10 in memory, an add of 5 stores 15 and returns 10; an or with 0 acts as a plain read.
    case CMPBE_OP_ATOMIC_ADD:
    case CMPBE_OP_ATOMIC_INC:
    case CMPBE_OP_ATOMIC_DEC:
    case CMPBE_OP_ATOMIC_OR: {
        const uint64_t address = lane(node, 0);
        m.atomic_addresses.push_back(address);
        // The lookup inserts 0 for a new address, so an atomic on untouched memory starts from
        // zero.
        const uint32_t old = m.memory[address];
        uint32_t next = old;
        // The increment and decrement take no data operand, so operand 1 is read for the add and
        // the or alone.
        if (node->opcode == CMPBE_OP_ATOMIC_ADD)
            next = old + static_cast<uint32_t>(lane(node, 1));
        else if (node->opcode == CMPBE_OP_ATOMIC_INC)
            next = old + 1;
        else if (node->opcode == CMPBE_OP_ATOMIC_DEC)
            next = old - 1;
        else
            next = old | static_cast<uint32_t>(lane(node, 1));
        m.memory[address] = next;
        return lir_gen_eval::store(node, {old});
    }
    default:
        // The shared callback expects its own Callback structure as data, not a Machine, hence the
        // inner member is passed on.
        return lir_gen_eval::callback(node, &m.base);
    }
}

// Two ways of building are offered. block() gives a lasting function for tests that inspect nodes,
// while run() builds a temporary one and evaluates it. value() and lanes() emit into whichever of
// the two is current, so the same helpers serve both.
class LirGenMemory : public LirGen {
  protected:
    // Prepares the context and then sets the GPU, which the builders consult later. The default
    // GPU needs no guard, so tests of the guard name the other one. The context can be null when
    // preparation runs out of memory, as in the heap sweep, and then there is nothing to set.
    void shader(const std::string &source, uint32_t stage, uint32_t gpu = gpu_without_issue_8)
    {
        prepare(source, stage);
        if (context != nullptr)
            session.target->options->gpu.gpu_id = gpu;
    }

    // Changes the options of the prepared session, so it is called after shader() and before the
    // code under test is generated.
    void feature(uint32_t index, bool on = true)
    {
        hwfeat_set_feature(session.target->options->gpu.features, index, on ? 1 : 0);
    }

    // The block builders work in: the test's function, or the block of a
    // run while it is being built.
    lir_block *block()
    {
        // The function is made on first use and then kept. A test that prepares several shaders
        // has to reset both function and current to null in between, or it would go on building
        // into a block of the previous context.
        if (current == nullptr) {
            function = lir_module_add_function(context, 0, nullptr, "f", 0, 0, nullptr);
            EXPECT_NE(function, nullptr);
            current = lir_block_new(context, function);
        }
        return current;
    }

    lir_node *value(lir_type type, uint64_t fill = 1)
    {
        return lir_build_int_const_of_type(context, block(), type, fill);
    }

    // Builds a vector constant from one number per lane, keeping the low bytes that fit the
    // element. For 16-bit lanes, 0xfffe and 1 become the bytes fe ff 01 00. Copying the low bytes
    // this way relies on a little-endian host.
    lir_node *lanes(lir_type type, const std::vector<uint64_t> &values)
    {
        const uint32_t size = lir_size_class_bytes(lir_type_get_element_size(type));
        // Room for sixteen 64-bit lanes; the tests pass at most four values. Lanes without a value
        // stay zero.
        uint8_t raw[128] = {};
        for (size_t i = 0; i < values.size(); i++)
            memcpy(raw + i * size, &values[i], size);
        return lir_build_const_from_bytes(context, block(), type, raw);
    }

    // Runs a one-block function returning what build makes.
    std::vector<uint64_t> run(lir_type result, const std::function<lir_node *(lir_block *)> &build)
    {
        lir_function *f = lir_function_new(context, 1, &result, "run", 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        lir_block *b = lir_block_new(context, f);
        // While build runs, value() and lanes() must emit into the block of this function, so
        // current is switched and then restored. Without the restore, later builders in the test
        // would add nodes to a function that has already been closed.
        lir_block *saved = current;
        current = b;
        lir_node *last = build(b);
        current = saved;
        // A builder that returned null leaves the block without an exit, so the function cannot be
        // evaluated; the failure is recorded and the result is empty.
        if (last == nullptr) {
            ADD_FAILURE() << "nothing built";
            return {};
        }
        EXPECT_EQ(last->type, result);
        // The exit goes into the block of the last node, which need not be b when a builder has
        // opened further blocks.
        EXPECT_NE(lir_block_make_exit(context, last->block, 1, &last), nullptr);
        return run_function(f, true);
    }

    // Evaluates a finished function with the fake machine and returns the lanes of its single
    // result. Without a result, or after an incomplete run, the vector is empty, so comparisons
    // with expected values fail instead of reading a null node.
    std::vector<uint64_t> run_function(lir_function *f, bool has_result)
    {
        lir_node *out = nullptr;
        // Starts as true, so an evaluator that gives up before writing the flag counts as
        // incomplete.
        bool incomplete = true;
        EXPECT_TRUE(lir_eval_function(context, context->pool, f, 1, &out, 10000, &incomplete, machine_callback,
                                      &machine, nullptr, nullptr));
        EXPECT_FALSE(incomplete);
        std::vector<uint64_t> values;
        if (incomplete || !has_result || out == nullptr)
            return values;
        // The width comes from the evaluated constant, so a result with too many or too few lanes
        // fails the comparison in the caller.
        for (uint32_t i = 0; i < lir_type_get_vector_width(out->type); i++)
            values.push_back(lir_const_get_lane_bits(out, i));
        return values;
    }

    // Collects the nodes of one opcode over the whole function, not just its first block. This
    // matters for wrappers, whose guarded node sits in a block of its own behind the sample test.
    static std::vector<lir_node *> nodes(lir_function *f, uint32_t opcode)
    {
        std::vector<lir_node *> found;
        lir_block_iter iter;
        lir_function_blocks_list_begin(f, &iter);
        for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter))
            for (lir_node *n = b->first_node; n != nullptr; n = n->next)
                if (n->opcode == opcode)
                    found.push_back(n);
        return found;
    }

    // The functions of the module whose names start with the prefix.
    std::vector<lir_function *> functions(const char *prefix)
    {
        // Only the beginning of the name is compared, so "gl_vexa_se_" finds the wrappers of any
        // operator and operand types.
        std::vector<lir_function *> found;
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
            if (strncmp(e->function->name, prefix, strlen(prefix)) == 0)
                found.push_back(e->function);
        return found;
    }

    // The built-in call of the operator in the function's body.
    essl_node *call_of(const char *function_name, uint32_t op)
    {
        essl_symbol *f = defined(function_name);
        // The search starts with a null entry if the function is not defined, and the null check
        // in the loop then ends it with a null result.
        std::vector<essl_node *> pending{f != nullptr ? f->definition : nullptr};
        while (!pending.empty()) {
            // Taking from the back visits the last child first. With several calls of the same
            // operator the last one in the source would be found, so the tests use shaders that
            // call each searched operator once.
            essl_node *n = pending.back();
            pending.pop_back();
            if (n == nullptr)
                continue;
            // The operator number is compared after the kind, as it counts only for built-in
            // calls.
            if (essl_node_kind(n) == ESSL_NODE_BUILTIN_CALL && n->op.number == op)
                return n;
            for (uint32_t i = 0; i < n->child_count; i++)
                pending.push_back(n->children[i]);
        }
        return nullptr;
    }

    // Writes words at a byte offset into the contents of a built-in uniform. The storage grows
    // with zeros as needed and keeps what was written before. Two words at offset 48 make it at
    // least 56 bytes long.
    void uniform_bytes(uint32_t identifier, uint32_t offset, const std::vector<uint32_t> &words)
    {
        lir_symbol *symbol = lir_get_builtin_uniform(context, identifier);
        ASSERT_NE(symbol, nullptr);
        std::vector<uint8_t> &data = machine.uniforms[symbol];
        if (data.size() < offset + words.size() * 4)
            data.resize(offset + words.size() * 4, 0);
        memcpy(data.data() + offset, words.data(), words.size() * 4);
    }

    // Shared by all runs of a test, so memory, uniforms and recorded addresses carry over from one
    // run to the next unless the test clears them.
    Machine machine;
    // Both are null until block() is first called. During run(), current points into the temporary
    // function while function keeps its value.
    lir_function *function = nullptr;
    lir_block *current = nullptr;
};

// ---- the side-effect guard ----

TEST_F(LirGenMemory, GuardAppliesOnlyToFragmentWritesOnGpusWithIssue8)
{
    // The first case meets both conditions. The other three each change one of them, which shows
    // that neither the stage nor the GPU is enough alone.
    struct Case {
        uint32_t stage;
        uint32_t gpu;
        bool guarded;
    } cases[] = {{fragment, gpu_with_issue_8, true},
                 {vertex, gpu_with_issue_8, false},
                 {fragment, gpu_without_issue_8, false},
                 {compute, gpu_with_issue_8, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << c.stage << " gpu " << std::hex << c.gpu);
        // The function of the previous case belongs to an earlier context, so block() has to start
        // afresh.
        function = nullptr;
        current = nullptr;
        shader(c.stage == vertex     ? "#version 310 es\nvoid main() { gl_Position = vec4(0.0); }\n"
               : c.stage == fragment ? fragment_source
                                     : "#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() { }\n",
               c.stage, c.gpu);
        lir_node *image = value(int32, 2);
        // The builder applies the guard itself; the test does not ask for it. What it returns is
        // therefore either the plain write or the call that took its place.
        lir_node *store =
            lir_gen_image_store(context, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4), false, false,
                                block(), image, lanes(lir_type_make(LIR_TYPE_KIND_INT, 2, 2), {1, 2}),
                                value(lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4), 0));
        ASSERT_NE(store, nullptr);
        // An image store has no result to pass on, so the guarded form is the call node itself. An
        // atomic yields a call result instead.
        EXPECT_EQ(store->opcode, c.guarded ? uint32_t(CMPBE_OP_CALL) : uint32_t(CMPBE_OP_RESOURCE_WRITE_F));
        // Each case prepares a new module, so the count covers this case alone.
        EXPECT_EQ(functions("gl_vexa_se_").size(), c.guarded ? 1u : 0u);
        // A read is never guarded.
        lir_node *read =
            lir_gen_image_load(context, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4), false, false, block(),
                               image, lanes(lir_type_make(LIR_TYPE_KIND_INT, 2, 2), {1, 2}));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->opcode, uint32_t(CMPBE_OP_RESOURCE_READ_F));
    }
}

TEST_F(LirGenMemory, AtomicsOfOneShapeShareTheirWrapper)
{
    shader(fragment_source, fragment, gpu_with_issue_8);
    lir_node *pointer = value(raw_pointer, 0x40);
    // The two adds differ in their data, 3 and 4, but not in opcode or operand types. The data
    // travels as an argument, so one wrapper can serve both.
    lir_node *first = lir_gen_atomic_binary(context, block(), int32, CMPBE_OP_ATOMIC_ADD, pointer, value(int32, 3));
    lir_node *second = lir_gen_atomic_binary(context, block(), int32, CMPBE_OP_ATOMIC_ADD, pointer, value(int32, 4));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    char name[64];
    // The name ends with the encodings of the operand types, pointer first and data second. The
    // values are not part of it, which is how the second add finds the wrapper of the first.
    snprintf(name, sizeof name, "gl_vexa_se_ab_%x_%x", lir_type_get_encoding(raw_pointer),
             lir_type_get_encoding(int32));
    ASSERT_EQ(functions("gl_vexa_se_").size(), 1u);
    lir_function *wrapper = lir_module_find_function(context, name);
    ASSERT_NE(wrapper, nullptr) << name;
    // The two parameters are the pointer and the data, and the one return value is the old word.
    // The wrapper must not be marked as an entry point.
    EXPECT_EQ(wrapper->param_count, 2u);
    EXPECT_EQ(wrapper->ret_count, 1u);
    EXPECT_EQ(wrapper->is_entry, 0u);
    for (lir_node *result : {first, second}) {
        // Code that uses the atomic's value sees the call result; its operand 0 leads back to the
        // call.
        EXPECT_EQ(result->opcode, uint32_t(CMPBE_OP_CALL_RESULT));
        lir_node *call = lir_node_get_operand(result, 0);
        ASSERT_EQ(call->opcode, uint32_t(CMPBE_OP_CALL));
        EXPECT_EQ(call->payload.call.function, wrapper);
    }
    EXPECT_EQ(nodes(function, CMPBE_OP_CALL).size(), 2u);
    EXPECT_TRUE(nodes(function, CMPBE_OP_ATOMIC_ADD).empty()) << "the originals became undefs";
    // The wrapper's own count of callers has to follow the calls made, including the one that
    // reused an existing wrapper.
    EXPECT_EQ(wrapper->call_count, 2u);

    // The wrapper runs the atomic only outside helper invocations (a zero
    // sample mask).
    machine.arguments = {0x40, 5};
    machine.memory[0x40] = 10;
    machine.sample_word = 1;
    // The call returns the old word, 10, and leaves 10 + 5 = 15 in memory.
    EXPECT_EQ(run_function(wrapper, true), std::vector<uint64_t>{10});
    EXPECT_EQ(machine.memory[0x40], 15u);
    machine.sample_word = 0;
    // On the skipped path the returned value has no meaning, so only its presence is checked.
    EXPECT_EQ(run_function(wrapper, true).size(), 1u) << "an undefined value";
    EXPECT_EQ(machine.memory[0x40], 15u);
    // One address from the first run and none from the second: the atomic was not executed at all
    // in the helper invocation.
    EXPECT_EQ(machine.atomic_addresses.size(), 1u);
}

// Checks that the call inherits the position of the store it replaces: the order edges, the
// block's record of its last side effect, and the store's payload inside the wrapper.
TEST_F(LirGenMemory, AGuardedStoreIsACallInItsPlace)
{
    shader(fragment_source, fragment, gpu_with_issue_8);
    lir_node *pointer = value(raw_pointer, 0x80);
    lir_node *before = lir_gen_atomic_binary(context, block(), int32, CMPBE_OP_ATOMIC_OR, pointer, value(int32, 1));
    ASSERT_NE(before, nullptr);
    // The or is guarded as well, so its value is a call result and the side effect to be ordered
    // against is the call behind it.
    lir_node *earlier_call = lir_node_get_operand(before, 0);
    // The plain store builder applies the guard too, so code that never asks for one gets it.
    lir_node *store = lir_build_store(context, block(), CMPBE_OP_STORE, int32, 4, 0, pointer, value(int32, 7));
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->opcode, uint32_t(CMPBE_OP_CALL));
    lir_function *wrapper = store->payload.call.function;
    EXPECT_EQ(wrapper->param_count, 2u);
    EXPECT_EQ(wrapper->ret_count, 0u);
    EXPECT_EQ(lir_node_num_operands(store), 2u);
    // Ordered after the earlier call, and the last side effect of its block.
    bool after_earlier = false;
    // The earlier call has to be among the order predecessors. Without that edge nothing would
    // keep the or and the store on the same address in sequence.
    for (lir_use *e = lir_node_first_order_pred(store); e != nullptr; e = lir_use_next_in(e))
        after_earlier = after_earlier || lir_use_source(e) == earlier_call;
    EXPECT_TRUE(after_earlier);
    void *last = nullptr;
    // The dictionary is keyed by the block's address, and a zero return means the key was found.
    // It must name the call: if it still named the replaced store, the next side effect would be
    // ordered after a node that is no longer in the block.
    ASSERT_EQ(cutils_ptrdict_get(context->module->last_side_effect, reinterpret_cast<uintptr_t>(block()), &last), 0);
    EXPECT_EQ(last, store);
    EXPECT_TRUE(nodes(function, CMPBE_OP_STORE).empty());
    ASSERT_EQ(nodes(wrapper, CMPBE_OP_STORE).size(), 1u);
    // The 4 given to the store builder has to reappear on the copy in the wrapper.
    EXPECT_EQ(nodes(wrapper, CMPBE_OP_STORE)[0]->payload.imm.value, 4u) << "the payload is copied";
    // A phi would merge a result of the two paths, and a store has none.
    EXPECT_TRUE(nodes(wrapper, CMPBE_OP_PHI).empty());
}

// A guarded write sets a metadata flag on the module under one back end and leaves it clear under
// the other. A read sets it under neither.
TEST_F(LirGenMemory, OnlyTheSpirvBackEndMarksTheModule)
{
    for (uint32_t backend : {LIR_BACKEND_GLES, LIR_BACKEND_SPIRV}) {
        SCOPED_TRACE(backend);
        function = nullptr;
        current = nullptr;
        shader(fragment_source, fragment, gpu_with_issue_8);
        // The back end is set on the new context, so it has to follow shader() and precede the
        // first write.
        context->backend = backend;
        lir_node *pointer = value(raw_pointer, 0x80);
        EXPECT_FALSE(lir_metadata_get_flag(module_metadata(), "gfx.needs_side_effect_guard"));
        ASSERT_NE(lir_build_load(context, block(), CMPBE_OP_LOAD, int32, 4, pointer), nullptr);
        EXPECT_FALSE(lir_metadata_get_flag(module_metadata(), "gfx.needs_side_effect_guard")) << "a read";
        ASSERT_NE(lir_gen_atomic_binary(context, block(), int32, CMPBE_OP_ATOMIC_ADD, pointer, value(int32, 1)),
                  nullptr);
        // The expectation is a comparison, so the same line demands the flag for SPIR-V and its
        // absence for GLES.
        EXPECT_EQ(lir_metadata_get_flag(module_metadata(), "gfx.needs_side_effect_guard"),
                  backend == LIR_BACKEND_SPIRV);
    }
}

TEST_F(LirGenMemory, WideNodesCarryEveryOperandTypeInTheirName)
{
    shader(fragment_source, fragment, gpu_with_issue_8);
    lir_node *pointer = value(raw_pointer, 0x80);
    lir_node *guarded[2];
    // The two nodes differ only in the type of the fourth operand, int32 and then int16. If the
    // name left that type out, the second node would get a wrapper with the wrong parameter type.
    for (uint32_t i = 0; i < 2; i++) {
        lir_node *node = lir_build_quaternary(context, block(), CMPBE_OP_ATOMIC_CMPXCHG, int32, pointer,
                                              value(int32, 1), value(int32, 2), value(i == 0 ? int32 : int16, 3));
        ASSERT_NE(node, nullptr);
        // Here the guard is called directly on a node made by the generic builder, not reached
        // through one of the memory builders.
        guarded[i] = lir_gen_side_effect_guard(context, node);
        ASSERT_NE(guarded[i], nullptr);
    }
    ASSERT_EQ(functions("gl_vexa_se_").size(), 2u) << "a fourth operand type of its own";
    char name[96];
    // Four type encodings in operand order, of which the last is the int16 of the second node.
    snprintf(name, sizeof name, "gl_vexa_se_ad_%x_%x_%x_%x", lir_type_get_encoding(raw_pointer),
             lir_type_get_encoding(int32), lir_type_get_encoding(int32), lir_type_get_encoding(int16));
    EXPECT_NE(lir_module_find_function(context, name), nullptr) << name;
    EXPECT_NE(lir_node_get_operand(guarded[0], 0)->payload.call.function,
              lir_node_get_operand(guarded[1], 0)->payload.call.function);
    // All four operands become parameters, including the one whose type sets the two wrappers
    // apart.
    EXPECT_EQ(lir_node_get_operand(guarded[1], 0)->payload.call.function->param_count, 4u);
}

// ---- atomics and counters ----

TEST_F(LirGenMemory, CountersReturnTheirValuesAtTheirBindingsEntry)
{
    shader("#version 310 es\nlayout(local_size_x = 1) in;\n"
           "layout(binding = 1, offset = 4) uniform atomic_uint c[3];\n"
           "layout(std430, binding = 0) buffer B { uint r[3]; };\n"
           "void main() { r[0] = atomicCounterIncrement(c[0]); r[1] = atomicCounterDecrement(c[0]);\n"
           "  r[2] = atomicCounter(c[0]); }\n",
           compute);
    essl_symbol *counter = global("c");
    ASSERT_NE(counter, nullptr);
    // The operator numbers of the front end for increment, decrement and read, in this order. Each
    // occurs once in main, as call_of() requires.
    essl_node *increment = call_of("main", 219);
    essl_node *decrement = call_of("main", 218);
    essl_node *read = call_of("main", 217);
    ASSERT_NE(increment, nullptr);
    ASSERT_NE(decrement, nullptr);
    ASSERT_NE(read, nullptr);
    // The counter buffer of binding 1 lies at 0x1000.
    uniform_bytes(5, 8, {0x1000, 0});
    // Base address, declared offset 4 and two elements of 4 bytes: 0x100c.
    const uint64_t element = 0x1000 + 4 + 8;
    machine.memory[element] = 20;
    // The order of the cases matters, since each starts from the word the one before left. The
    // increment returns the old 20 and leaves 21. The decrement finds 21, leaves 20 and must
    // return the new value, 20, although the atomic itself gives the old one. The read leaves 20
    // alone.
    struct Case {
        essl_node *call;
        uint32_t opcode;
        uint64_t result;
        uint32_t after;
    } cases[] = {{increment, CMPBE_OP_ATOMIC_INC, 20, 21},
                 {decrement, CMPBE_OP_ATOMIC_DEC, 20, 20},
                 {read, CMPBE_OP_ATOMIC_OR, 20, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opcode);
        // Cleared for each case, so the check below proves that a single atomic ran and that it
        // hit the right element.
        machine.atomic_addresses.clear();
        EXPECT_EQ(run(int32,
                      [&](lir_block *b) {
                          // Element 2: its byte offset, as the subscript left it.
                          lir_node *pending = lir_build_int_const(context, b, 8, 1, LIR_SIZE_CLASS_32);
                          lir_node *result = lir_gen_atomic_counter(context, b, c.call, counter, &pending, c.opcode);
                          // The offset is handed over by pointer and cleared once it is part of
                          // the address. Left in place, it could be added a second time by whoever
                          // looks at it next.
                          EXPECT_EQ(pending, nullptr) << "the pending offset is consumed";
                          return result;
                      }),
                  std::vector<uint64_t>{c.result});
        EXPECT_EQ(machine.atomic_addresses, std::vector<uint64_t>{element});
        EXPECT_EQ(machine.memory[element], c.after);
    }
}

// The same address arithmetic, now with the offset made by the front end from the subscripts: c[2]
// gives 2 x 4 = 8 and c[0] gives 0.
TEST_F(LirGenMemory, CounterArrayElementsThroughTheFrontEnd)
{
    shader("#version 310 es\nlayout(local_size_x = 1) in;\n"
           "layout(binding = 1, offset = 4) uniform atomic_uint c[3];\n"
           "layout(std430, binding = 0) buffer B { uint r[2]; };\n"
           "void main() { r[0] = atomicCounterIncrement(c[2]); r[1] = atomicCounterDecrement(c[0]); }\n",
           compute);
    ASSERT_EQ(generate(), 1) << session.log_text();
    lir_function *main_function = lir_module_find_function(context, "main");
    ASSERT_NE(main_function, nullptr);
    struct Case {
        uint32_t opcode;
        uint64_t element;
    } cases[] = {{CMPBE_OP_ATOMIC_INC, 8}, {CMPBE_OP_ATOMIC_DEC, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opcode);
        std::vector<lir_node *> found = nodes(main_function, c.opcode);
        ASSERT_EQ(found.size(), 1u);
        lir_node *address = lir_node_get_operand(found[0], 0);
        // The expected shape is base + (declared offset + element offset), with the constants in
        // fixed operand positions that the checks below rely on.
        ASSERT_EQ(address->opcode, uint32_t(CMPBE_OP_ADD));
        lir_node *offset = lir_node_get_operand(address, 1);
        // The declared offset plus the element's (the subscript makes it
        // 64-bit already).
        ASSERT_EQ(offset->opcode, uint32_t(CMPBE_OP_ADD));
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(offset, 0), 0), 4u);
        lir_node *element = lir_node_get_operand(offset, 1);
        EXPECT_EQ(element->type, int64);
        // A constant element stays a plain constant, with no extension node in between, even when
        // it is 0.
        ASSERT_EQ(element->opcode, uint32_t(CMPBE_OP_CONSTANT));
        EXPECT_EQ(lir_const_get_lane_bits(element, 0), c.element);
    }
}

TEST_F(LirGenMemory, CounterElementOffsetIsSignExtendedAndTheReadUnguarded)
{
    shader("#version 310 es\nprecision highp float;\nout vec4 color;\nuniform uint u;\n"
           "void main() { color = vec4(float(u)); }\n",
           fragment, gpu_with_issue_8);
    // A counter of binding 2 and offset 12; the call's type is a uint's.
    essl_symbol declaration{};
    declaration.qualifiers.binding = 2;
    declaration.qualifiers.offset = 12;
    essl_node *call = essl_node_new(session.frontend->pool, ESSL_NODE_BUILTIN_CALL, 0);
    ASSERT_NE(call, nullptr);
    ASSERT_NE(global("u"), nullptr);
    call->type = global("u")->type;
    lir_node *pending = value(int32, 8);
    lir_node *read = lir_gen_atomic_counter(context, block(), call, &declaration, &pending, CMPBE_OP_ATOMIC_OR);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->opcode, uint32_t(CMPBE_OP_ATOMIC_OR)) << "atomicCounter writes nothing: no guard";
    // The first call consumed the offset and cleared the pointer, so the second needs a new one.
    pending = value(int32, 8);
    lir_node *increment = lir_gen_atomic_counter(context, block(), call, &declaration, &pending, CMPBE_OP_ATOMIC_INC);
    ASSERT_NE(increment, nullptr);
    EXPECT_EQ(increment->opcode, uint32_t(CMPBE_OP_CALL_RESULT)) << "the increment is guarded";
    // The read is still the atomic itself, so its address can be followed here. The increment's
    // atomic sits in a wrapper, where the address is a parameter.
    lir_node *address = lir_node_get_operand(read, 0);
    ASSERT_EQ(address->opcode, uint32_t(CMPBE_OP_ADD));
    EXPECT_EQ(address->type, raw_pointer);
    lir_node *offset = lir_node_get_operand(address, 1);
    ASSERT_EQ(offset->opcode, uint32_t(CMPBE_OP_ADD));
    EXPECT_EQ(offset->type, int64);
    EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(offset, 0), 0), 12u);
    lir_node *element = lir_node_get_operand(offset, 1);
    // The 32-bit offset must be widened to 64 bits before it is added to the declared offset,
    // which is why a sign extension appears here and not in the front end test.
    EXPECT_EQ(element->opcode, uint32_t(CMPBE_OP_SEXT));
    EXPECT_EQ(element->type, int64);
    // The binding's entry of gl_vexa_AtomicCounters: 2 x 8.
    lir_node *base = lir_node_get_operand(address, 0);
    // The base address is loaded from the counter table. Its entry is found at binding x 8 bytes,
    // so binding 2 gives 16.
    ASSERT_EQ(base->opcode, uint32_t(CMPBE_OP_MEM_194));
    lir_node *entry = lir_node_get_operand(lir_node_get_operand(base, 1), 1);
    EXPECT_EQ(lir_const_get_lane_bits(entry, 0), 16u);
}

TEST_F(LirGenMemory, BufferAtomicsThroughTheFrontEnd)
{
    shader("#version 310 es\nlayout(local_size_x = 1) in;\n"
           "layout(std430, binding = 0) buffer B { uint u; int s; uint r[4]; };\n"
           "shared uint w;\n"
           "void main() { r[0] = atomicMax(u, 3u); r[1] = uint(atomicMax(s, 3)); r[2] = atomicMin(u, 1u);\n"
           "  r[3] = uint(atomicMin(s, 1)) + atomicCompSwap(u, 1u, 2u) + atomicAdd(w, 1u);\n"
           "  memoryBarrierShared(); barrier(); memoryBarrierImage(); memoryBarrierBuffer(); }\n",
           compute);
    ASSERT_EQ(generate(), 1);
    lir_function *main_function = lir_module_find_function(context, "main");
    ASSERT_NE(main_function, nullptr);
    // Signed and unsigned forms are picked by the type of the variable: u leads to the unsigned
    // minimum and maximum, s to the signed ones. One node of each opcode shows that neither form
    // was used twice. The add on shared memory goes through the same opcode as one on a buffer.
    for (uint32_t opcode :
         {CMPBE_OP_ATOMIC_UMAX, CMPBE_OP_ATOMIC_SMAX, CMPBE_OP_ATOMIC_UMIN, CMPBE_OP_ATOMIC_SMIN, CMPBE_OP_ATOMIC_ADD})
        EXPECT_EQ(nodes(main_function, opcode).size(), 1u) << opcode;
    std::vector<lir_node *> swaps = nodes(main_function, CMPBE_OP_ATOMIC_CMPXCHG);
    ASSERT_EQ(swaps.size(), 1u);
    // The operands are address, compare value and new value. Swapping the last two would still
    // build a valid node, so their constants 1 and 2 are checked.
    ASSERT_EQ(lir_node_num_operands(swaps[0]), 3u);
    EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(swaps[0], 1), 0), 1u) << "compare";
    EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(swaps[0], 2), 0), 2u) << "data";
    std::vector<uint32_t> masks;
    // The four barrier calls end up under two opcodes. The masks are collected by opcode and not
    // in source order, so they are sorted before the comparison.
    for (uint32_t opcode : {CMPBE_OP_BARRIER, CMPBE_OP_BARRIER_PATCH})
        for (lir_node *n : nodes(main_function, opcode)) {
            masks.push_back(n->payload.imm.value);
            EXPECT_EQ(n->payload.imm.flags, 3u) << "both flags";
        }
    std::sort(masks.begin(), masks.end());
    // The largest mask includes the bits of the other three: 203 = 128 + 64 + 8 + 3.
    EXPECT_EQ(masks, (std::vector<uint32_t>{8, 64, 128, 203}));
    EXPECT_EQ(nodes(main_function, CMPBE_OP_BARRIER).size(), 1u);
}

// ---- raw memory and the tile ----

TEST_F(LirGenMemory, Load32AddsA64BitOffsetAsItIs)
{
    shader(fragment_source, fragment);
    // Starts from a pointer of another kind, so the builder has to convert it before adding the
    // offset.
    lir_node *address = value(lir_type_make_pointer(LIR_SIZE_CLASS_64, 1), 0x100);
    for (lir_type offset_type : {int64, int32}) {
        SCOPED_TRACE(offset_type);
        lir_node *offset = value(offset_type, 8);
        lir_node *load = lir_gen_load32(context, block(), int32, address, offset);
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->opcode, uint32_t(CMPBE_OP_LOAD));
        EXPECT_EQ(load->payload.imm.value, 1u);
        lir_node *sum = lir_node_get_operand(load, 0);
        ASSERT_EQ(sum->opcode, uint32_t(CMPBE_OP_ADD));
        EXPECT_EQ(sum->type, raw_pointer);
        EXPECT_EQ(lir_node_get_operand(sum, 0)->opcode, uint32_t(CMPBE_OP_BITCAST));
        lir_node *added = lir_node_get_operand(sum, 1);
        if (offset_type == int64) {
            // The very same node is expected as the addend, so no conversion was put around a
            // 64-bit offset.
            EXPECT_EQ(added, offset);
        } else {
            // A 32-bit offset is sign-extended to the width of the address.
            EXPECT_EQ(added->opcode, uint32_t(CMPBE_OP_SEXT));
            EXPECT_EQ(lir_node_get_operand(added, 0), offset);
        }
    }
    // Without an offset there is no add: the load takes the converted pointer directly.
    lir_node *plain = lir_gen_load32_base(context, block(), int32, address);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(lir_node_get_operand(plain, 0)->opcode, uint32_t(CMPBE_OP_BITCAST));
}

TEST_F(LirGenMemory, Store32IsNeverGuarded)
{
    shader(fragment_source, fragment, gpu_with_issue_8);
    // The address is a 64-bit integer this time and not a pointer.
    lir_node *address = value(int64, 0x100);
    lir_node *store = lir_gen_store32(context, block(), address, value(int32, 4), value(int32, 9));
    ASSERT_NE(store, nullptr);
    // The stage and GPU would call for a guard, and this store still has to come out as a plain
    // one.
    EXPECT_EQ(store->opcode, uint32_t(CMPBE_OP_STORE));
    EXPECT_EQ(store->payload.imm.value, 1u);
    // The builder switches the guard off through this field while it makes its store. If the field
    // stayed set, later stores in the shader would lose their guard unnoticed.
    EXPECT_EQ(context->no_store_wrap, 0u) << "the guard is back for other stores";
    EXPECT_TRUE(functions("gl_vexa_se_").empty());
    // An ordinary store to the same address shows in practice that the guard is active again.
    lir_node *guarded =
        lir_build_store(context, block(), CMPBE_OP_STORE, int32, 4, 0, lir_node_get_operand(store, 0), value(int32, 9));
    ASSERT_NE(guarded, nullptr);
    EXPECT_EQ(guarded->opcode, uint32_t(CMPBE_OP_CALL));
}

TEST_F(LirGenMemory, TileReadsThroughTheFrontEnd)
{
    const std::string source = "#version 310 es\n"
                               "#extension GL_QOR_shader_framebuffer_fetch_raw_explicit : require\n"
                               "#extension GL_QOR_all_samples_equal : require\n"
                               "precision highp float;\nout vec4 color;\n"
                               "void main() { bool e = all_samples_equal(0);\n"
                               "  color = tileBufferReadRGBA16QOR(0, 1) + vec4(tileBufferReadRG11B10QOR(0, 2), 0.0)\n"
                               "    + (e ? vec4(1.0) : vec4(0.0)); }\n";
    for (bool v7 : {false, true}) {
        SCOPED_TRACE(v7);
        shader(source, fragment);
        ASSERT_NE(context, nullptr);
        // The feature selects the descriptor words during generation, so it must be set before
        // generate(). The shader is prepared anew for each setting.
        feature(75, v7);
        ASSERT_EQ(generate(), 1) << session.log_text();
        lir_function *main_function = lir_module_find_function(context, "main");
        ASSERT_NE(main_function, nullptr);
        std::map<uint64_t, lir_node *> reads;
        // Operand 3 holds the descriptor word and serves as the key. Two reads with equal words
        // would fall together, so a map of three entries also proves that the words differ.
        for (lir_node *n : nodes(main_function, CMPBE_OP_TILE_READ))
            reads[lir_const_get_lane_bits(lir_node_get_operand(n, 3), 0)] = n;
        ASSERT_EQ(reads.size(), 3u);
        // For each read, the two settings differ only in the low 12 bits of the word. A word that
        // is not in the map yields a null entry, which the assertions below catch.
        lir_node *rgba16 = reads[v7 ? 0x0509C000u : 0x0509C688u];
        lir_node *rg11b10 = reads[v7 ? 0x00059010u : 0x00059088u];
        lir_node *equal = reads[v7 ? 0x0349D000u : 0x0349D688u];
        ASSERT_NE(rgba16, nullptr);
        ASSERT_NE(rg11b10, nullptr);
        ASSERT_NE(equal, nullptr);
        // The 16-bit lanes are read as integers. The bitcast looked for further down turns them
        // into half floats without changing a bit.
        EXPECT_EQ(rgba16->type, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 4));
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(rgba16, 2), 0), 0xffffu);
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(equal, 0), 0), 250u);
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(equal, 2), 0), 0xffffu);
        bool bitcast_half = false;
        for (lir_node *n : nodes(main_function, CMPBE_OP_BITCAST))
            bitcast_half = bitcast_half || (lir_node_get_operand(n, 0) == rgba16 &&
                                            n->type == lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4));
        EXPECT_TRUE(bitcast_half);
        bool narrowed = false;
        // The path from the tile to the bool is read, bitcast, then narrowing to 16 bits, followed
        // here from the last node back to the first.
        for (lir_node *n : nodes(main_function, CMPBE_OP_BOOL_NARROW)) {
            lir_node *source_node = lir_node_get_operand(n, 0);
            narrowed =
                narrowed || (source_node->opcode == CMPBE_OP_BITCAST && lir_node_get_operand(source_node, 0) == equal &&
                             n->type == lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_16, 1));
        }
        EXPECT_TRUE(narrowed) << "a mediump bool narrows the 32-bit boolean";
    }
}

TEST_F(LirGenMemory, StoreLoadConvertGoesThroughTheTile)
{
    shader(fragment_source, fragment);
    const lir_type vec4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
    // The first descriptor, 0x11, belongs to the write and the second, 0x22, to the read. They
    // differ in value and width, so a mix-up would show.
    lir_node *read =
        lir_gen_store_load_convert(context, block(), vec4, value(int16, 0x11), value(int32, 0x22), value(vec4, 0));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->opcode, uint32_t(CMPBE_OP_TILE_READ));
    EXPECT_EQ(read->type, vec4);
    ASSERT_EQ(nodes(function, CMPBE_OP_TILE_WRITE).size(), 1u);
    lir_node *write = nodes(function, CMPBE_OP_TILE_WRITE)[0];
    EXPECT_EQ(lir_node_get_operand(write, 2)->opcode, uint32_t(CMPBE_OP_SYSVAL_76));
    lir_node *write_word = lir_node_get_operand(write, 3);
    // The tile write takes a 32-bit word, and a 16-bit descriptor must be zero-extended so that
    // its top bit is not smeared into the upper half.
    EXPECT_EQ(write_word->opcode, uint32_t(CMPBE_OP_ZEXT)) << "a 16-bit descriptor widens";
    EXPECT_EQ(write_word->type, int32);
    // The second descriptor is already 32 bits wide and reaches the read unchanged.
    EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(read, 3), 0), 0x22u);
}

TEST_F(LirGenMemory, LocalStorageReadsAtTheMembersWordOffset)
{
    shader(fragment_source, fragment);
    lir_gen_state *gen = state();
    const lir_type pointer = lir_type_make_pointer(LIR_SIZE_CLASS_32, 10);
    // A member two words into the storage gives 2 x 4 = 8 bytes in the upper half of the location,
    // with 1 in the lower half. Without an index the location is just 1. The descriptor varies
    // with the result type and the feature setting.
    struct Case {
        bool indexed;
        bool v7;
        lir_type result;
        uint64_t location;
        uint64_t descriptor;
    } cases[] = {{true, false, int32, (8u << 16) | 1u, 0x485B20u | 0x3000000u},
                 {true, true, int16, (8u << 16) | 1u, 0x485010u | 0x5000000u},
                 {false, false, int32, 1u, 0x485B20u | 0x3000000u}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "indexed " << c.indexed << " v7 " << c.v7);
        feature(75, c.v7);
        // Cleared before each case, so the check at the end shows that this read set it and not an
        // earlier one.
        session.result->local_storage_read = 0;
        lir_node *read = nullptr;
        // The run returns operand 2 of the read, the location, and not the data read. The location
        // is computed from several nodes, so its value is compared and not its shape.
        EXPECT_EQ(run(int32,
                      [&](lir_block *b) {
                          // This builder takes its block from the generator state, not from an
                          // argument, so the state has to point into the function being built.
                          gen->block = b;
                          // The member two words into the storage: base + 2.
                          lir_node *base = lir_node_new_unchained(context, b, CMPBE_OP_SAMPLE_INFO, pointer);
                          lir_node *address = c.indexed ? lir_node_new_binary(context, b, CMPBE_OP_ADD, pointer, base,
                                                                              lir_build_int_const(context, b, 2, 1, 2))
                                                        : base;
                          read = lir_gen_local_storage_read(gen, nullptr, c.result, address);
                          return read != nullptr ? lir_node_get_operand(read, 2) : nullptr;
                      }),
                  std::vector<uint64_t>{c.location});
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->opcode, uint32_t(CMPBE_OP_TILE_READ));
        EXPECT_EQ(read->type, c.result);
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(read, 0), 0), 1u);
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(read, 1), 0), 128u);
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(read, 3), 0), c.descriptor);
        EXPECT_EQ(session.result->local_storage_read, 1u);
    }
}

// ---- images ----

TEST_F(LirGenMemory, ImageCoordinatesPackIntoOneWord)
{
    shader(fragment_source, fragment);
    // Each lane is cut to 16 bits. One or two lanes fit a 32-bit word, three or four need 64 bits.
    // The third lane sits at bit 32, except that a layer moves to bit 48 when resource tables are
    // on. In the last case 0x10001 loses its upper half and becomes 1.
    struct Case {
        std::vector<uint64_t> coordinates;
        uint32_t size_class;
        bool layered;
        bool resource_tables;
        lir_type word;
        uint64_t expected;
    } cases[] = {
        {{5, 7}, LIR_SIZE_CLASS_32, false, false, int32, (7u << 16) | 5u},
        {{9}, LIR_SIZE_CLASS_32, false, false, int32, 9},
        {{10, 20, 3}, LIR_SIZE_CLASS_32, true, false, int64, 10u | (20u << 16) | (uint64_t(3) << 32)},
        {{10, 20, 3}, LIR_SIZE_CLASS_32, true, true, int64, 10u | (20u << 16) | (uint64_t(3) << 48)},
        {{10, 20, 3}, LIR_SIZE_CLASS_16, false, true, int64, 10u | (20u << 16) | (uint64_t(3) << 32)},
        {{1, 2}, LIR_SIZE_CLASS_64, false, false, int32, (2u << 16) | 1u},
        {{0x10001, 2, 3, 4},
         LIR_SIZE_CLASS_32,
         false,
         false,
         int64,
         1u | (2u << 16) | (uint64_t(3) << 32) | (uint64_t(4) << 48)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.coordinates.size() << " lanes, class " << c.size_class << " layered "
                                        << c.layered << " tables " << c.resource_tables);
        // The packing reads the feature from the options, so it is set in both directions for each
        // case and does not leak into the next one.
        feature(HWFEAT_SHADER_RESOURCE_TABLES, c.resource_tables);
        const lir_type type =
            lir_type_make(LIR_TYPE_KIND_INT, c.size_class, static_cast<uint32_t>(c.coordinates.size()));
        EXPECT_EQ(
            run(c.word,
                [&](lir_block *b) { return lir_gen_image_coords(context, b, lanes(type, c.coordinates), c.layered); }),
            std::vector<uint64_t>{c.expected});
    }
}

TEST_F(LirGenMemory, SixtyFourBitCoordinatesNarrowTwice)
{
    shader(fragment_source, fragment);
    lir_node *word =
        lir_gen_image_coords(context, block(), lanes(lir_type_make(LIR_TYPE_KIND_INT, 3, 2), {1, 2}), false);
    ASSERT_NE(word, nullptr);
    // The nodes are followed from the result backwards: the word is a bitcast of two 16-bit lanes,
    // these are truncated from 32-bit lanes, and those from the 64-bit input.
    ASSERT_EQ(word->opcode, uint32_t(CMPBE_OP_BITCAST));
    lir_node *to16 = lir_node_get_operand(word, 0);
    ASSERT_EQ(to16->opcode, uint32_t(CMPBE_OP_TRUNC));
    EXPECT_EQ(lir_type_get_element_size(to16->type), LIR_SIZE_CLASS_16);
    lir_node *to32 = lir_node_get_operand(to16, 0);
    ASSERT_EQ(to32->opcode, uint32_t(CMPBE_OP_TRUNC));
    EXPECT_EQ(lir_type_get_element_size(to32->type), LIR_SIZE_CLASS_32);
}

TEST_F(LirGenMemory, ImageLoadOpcodeByResultKind)
{
    shader(fragment_source, fragment);
    const lir_type coordinates = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 2);
    // The float case passes the signed flag as true and must ignore it; for integers the flag
    // chooses between the signed and unsigned opcode.
    struct Case {
        lir_type result;
        bool is_signed;
        uint32_t opcode;
    } cases[] = {{lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4), true, CMPBE_OP_RESOURCE_READ_F},
                 {lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4), true, CMPBE_OP_RESOURCE_READ_S},
                 {lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4), false, CMPBE_OP_RESOURCE_READ_U}};
    for (const Case &c : cases) {
        lir_node *image = value(int32, 1);
        lir_node *load =
            lir_gen_image_load(context, c.result, c.is_signed, false, block(), image, lanes(coordinates, {5, 7}));
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->opcode, c.opcode);
        EXPECT_EQ(load->type, c.result);
        // The image word is used as it is, while the two coordinates arrive packed in a single
        // 32-bit word.
        EXPECT_EQ(lir_node_get_operand(load, 0), image);
        EXPECT_EQ(lir_node_get_operand(load, 1)->type, int32);
    }
}

// The write opcode takes 32-bit lanes, so 16-bit data has to be extended according to the
// signedness of the image, or negative values would change.
TEST_F(LirGenMemory, NarrowIntegerImageDataWidensBySignedness)
{
    shader(fragment_source, fragment);
    const lir_type data_type = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 4);
    const lir_type wide = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4);
    for (bool is_signed : {true, false}) {
        SCOPED_TRACE(is_signed);
        // Kept outside the lambda, so the node can be inspected after the run, which returns only
        // the widened data.
        lir_node *store = nullptr;
        const std::vector<uint64_t> widened = run(wide, [&](lir_block *b) {
            store = lir_gen_image_store(context, data_type, is_signed, false, b, value(int32, 1),
                                        lanes(lir_type_make(LIR_TYPE_KIND_INT, 2, 2), {1, 2}),
                                        lanes(data_type, {0xfffe, 1, 2, 0x8000}));
            return store != nullptr ? lir_node_get_operand(store, 2) : nullptr;
        });
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->opcode, is_signed ? uint32_t(CMPBE_OP_RESOURCE_WRITE_S) : uint32_t(CMPBE_OP_RESOURCE_WRITE_U));
        EXPECT_EQ(store->type, wide);
        EXPECT_EQ(lir_node_get_operand(store, 2)->opcode,
                  is_signed ? uint32_t(CMPBE_OP_SEXT) : uint32_t(CMPBE_OP_ZEXT));
        // 0xfffe and 0x8000 have their top bit set. Signed they become 0xfffffffe and 0xffff8000,
        // unsigned they keep their value. The lanes 1 and 2 are the same either way.
        EXPECT_EQ(widened, is_signed ? (std::vector<uint64_t>{0xfffffffe, 1, 2, 0xffff8000})
                                     : (std::vector<uint64_t>{0xfffe, 1, 2, 0x8000}));
    }
}

TEST_F(LirGenMemory, ImageSizeReadsTheDriversSizesPlusOne)
{
    shader(fragment_source, fragment);
    // Unit 3: bytes 48 to 55 of the sizes hold width - 1 and height - 1.
    uniform_bytes(3, 48, {63, 31});
    const lir_type ivec2 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 2);
    // The stored 63 and 31 come back as 64 and 32. The size query takes the unit number, 3, and 16
    // bytes per unit lead to offset 48.
    EXPECT_EQ(run(ivec2,
                  [&](lir_block *b) {
                      return lir_gen_image_size(context, ivec2, b, lir_build_int_const(context, b, 3, 1, 2), nullptr, 2,
                                                false);
                  }),
              (std::vector<uint64_t>{64, 32}));
    // A 16-bit result must carry the same numbers, so the narrowing may not disturb the added one.
    const lir_type narrow = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 2);
    EXPECT_EQ(run(narrow,
                  [&](lir_block *b) {
                      return lir_gen_image_size(context, narrow, b, lir_build_int_const(context, b, 3, 1, 2), nullptr,
                                                2, false);
                  }),
              (std::vector<uint64_t>{64, 32}));
}

TEST_F(LirGenMemory, ImageCallsThroughTheFrontEnd)
{
    const std::string source =
        "#version 310 es\n#extension GL_OES_shader_image_atomic : require\nlayout(local_size_x = 1) in;\n"
        "layout(rgba32f, binding = 0) writeonly uniform highp image2DArray a;\n"
        "layout(rgba32f, binding = 3) readonly uniform highp image2DArray b;\n"
        "layout(r32ui, binding = 1) uniform highp uimage2D u;\n"
        "layout(rgba32i, binding = 2) readonly uniform highp iimageCube c;\n"
        "layout(std430, binding = 0) buffer B { uint r[2]; ivec2 s; };\n"
        "void main() { imageStore(a, ivec3(1, 2, 3), imageLoad(b, ivec3(0, 0, 1)));\n"
        "  r[0] = imageAtomicMax(u, ivec2(1, 1), 5u) + imageAtomicCompSwap(u, ivec2(0, 1), 7u, 8u);\n"
        "  s = imageSize(u) + imageSize(c).xy; }\n";
    // Resource tables change how coordinates are packed but not which nodes are made, so both
    // passes share their expectations.
    for (bool tables : {false, true}) {
        SCOPED_TRACE(tables);
        shader(source, compute);
        ASSERT_NE(context, nullptr);
        feature(HWFEAT_SHADER_RESOURCE_TABLES, tables);
        ASSERT_EQ(generate(), 1) << session.log_text();
        lir_function *main_function = lir_module_find_function(context, "main");
        ASSERT_NE(main_function, nullptr);
        EXPECT_EQ(nodes(main_function, CMPBE_OP_RESOURCE_WRITE_F).size(), 1u);
        EXPECT_EQ(nodes(main_function, CMPBE_OP_RESOURCE_READ_F).size(), 1u);
        EXPECT_EQ(nodes(main_function, CMPBE_OP_ATOMIC_UMAX).size(), 1u);
        std::vector<lir_node *> swaps = nodes(main_function, CMPBE_OP_ATOMIC_CMPXCHG);
        ASSERT_EQ(swaps.size(), 1u);
        // An image atomic works on the address of a texel, which this node computes from the image
        // and the coordinates. The swap takes it as its pointer operand.
        EXPECT_EQ(lir_node_get_operand(swaps[0], 0)->opcode, uint32_t(CMPBE_OP_MEM_196));
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(swaps[0], 1), 0), 7u) << "compare";
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(swaps[0], 2), 0), 8u) << "data";
        // One texel address for each of the two image atomics. The load and the store of the other
        // images need none.
        EXPECT_EQ(nodes(main_function, CMPBE_OP_MEM_196).size(), 2u);
    }
}

TEST_F(LirGenMemory, RunningOutOfMemoryFailsTheShader)
{
    const std::string source = "#version 310 es\nprecision highp float;\n"
                               "layout(std430, binding = 0) buffer B { uint u; float f; };\n"
                               "layout(rgba32f, binding = 0) uniform highp writeonly image2D img;\n"
                               "out vec4 color;\n"
                               "void main() { atomicAdd(u, 1u); f = 2.0; imageStore(img, ivec2(1), vec4(f));\n"
                               "  color = vec4(float(atomicAdd(u, 2u))); }\n";
    // The lambda prepares the shader again for each heap budget, with the GPU that needs the
    // guard, so failures while wrappers are being built are covered as well.
    EXPECT_GT(sweep_heap_budgets(20000, [&] { shader(source, fragment, gpu_with_issue_8); }), 0);
    // The shader makes four guarded writes, but the two atomic adds have the same operand types
    // and share a wrapper, which leaves three.
    EXPECT_EQ(functions("gl_vexa_se_").size(), 3u) << "the atomics' wrapper, the store's and the image store's";
}

} // namespace
