// The LIR evaluator: the run driver (budget, phis, jumps, results, the run
// outcomes), value buffers, operand views and stores, and the arithmetic
// handlers through the dispatcher.

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <optional>
#include <vector>

#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/eval/vexa_lir_evalp.h"
#include "compiler/lir/vexa_lir_cfg.h"
#include "compiler/lir/vexa_lir_const.h"
#include "compiler/lir/vexa_lir_drovane_eval.h"
#include "compiler/lir/vexa_lir_function.h"
#include "compiler/lir/vexa_lir_mathfn.h"
#include "compiler/lir/vexa_lir_sfu.h"
#include "compiler/lir/vexa_lir_softfloat.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// The second argument is a size class, not a byte count: 0 is one byte, 1 is two, 2 is four and 3
// is eight. The third is the number of lanes.
const lir_type I8 = lir_type_make(LIR_TYPE_KIND_INT, 0, 1);
const lir_type I16 = lir_type_make(LIR_TYPE_KIND_INT, 1, 1);
const lir_type I32 = lir_type_make(LIR_TYPE_KIND_INT, 2, 1);

lir_type int_type(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, size_class, lanes);
}

lir_type float_type(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes);
}

// Returns each lane zero-extended to 64 bits, so expected values are written as raw bits: -3 in 16
// bits is 0xfffd. The node's payload must point at its packed lanes, with a lane size of at most
// eight bytes.
std::vector<uint64_t> lanes_of(const lir_node *n)
{
    std::vector<uint64_t> out;
    uint32_t bytes = lir_size_class_bytes(lir_type_get_element_size(n->type));
    for (uint32_t i = 0; i < lir_type_get_vector_width(n->type); i++) {
        // Only the low bytes are overwritten, so the rest must start as zero. This relies on a
        // little-endian host.
        uint64_t v = 0;
        memcpy(&v, n->payload.lanes + i * bytes, bytes);
        out.push_back(v);
    }
    return out;
}

// The two flags are independent outcomes. A run that stops early because of the budget, a missing
// edge or a node without a value is ok but incomplete; ok is false when the pool runs out of
// memory.
struct RunResult {
    bool ok;
    bool incomplete;
};

// Counts and records the nodes the run reports.
struct Trace {
    std::vector<lir_node *> nodes;
    std::vector<uint64_t> values;
    // The number of nodes to accept before refusing: 0 refuses the first node and 1 the second. A
    // negative value never refuses.
    int refuse_at = -1;
    // Called after each evaluated node. The value is copied at once because a node inside a loop
    // is reported again every round with a different value. Only the first eight bytes are kept,
    // which is enough for the scalars the tests compare.
    static bool after(lir_node *node, void *data)
    {
        Trace *t = static_cast<Trace *>(data);
        t->nodes.push_back(node);
        uint64_t v = 0;
        uint32_t size = lir_type_get_size_bytes(node->type);
        memcpy(&v, lirp_eval_buffer(node), size < 8 ? size : 8);
        t->values.push_back(v);
        // The node has already been recorded at this point, so the one that is refused is still in
        // the list: refuse_at = 1 leaves two entries.
        return t->refuse_at < 0 || static_cast<int>(t->nodes.size()) <= t->refuse_at;
    }
    size_t count(const lir_node *n) const
    {
        size_t c = 0;
        for (lir_node *x : nodes)
            c += x == n;
        return c;
    }
    // The values a node had, in the order it was evaluated, which for a loop node means one per
    // round.
    std::vector<uint64_t> values_of(const lir_node *n) const
    {
        std::vector<uint64_t> out;
        for (size_t i = 0; i < nodes.size(); i++)
            if (nodes[i] == n)
                out.push_back(values[i]);
        return out;
    }
};

class LirEval : public lir_test::ModuleTest {
  protected:
    lir_function *function(std::vector<lir_type> results)
    {
        lir_function *f =
            lir_function_new(&context, static_cast<uint32_t>(results.size()), results.data(), "simf", 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        return f;
    }

    // Builds a constant from lane values given as 64-bit numbers, each cut to the lane size. Lanes
    // not given are zero and surplus ones are ignored. The 128 bytes hold the largest type used
    // here, sixteen lanes of eight bytes.
    lir_node *constant(lir_block *b, lir_type type, std::vector<uint64_t> lanes)
    {
        uint8_t bytes[128] = {};
        uint32_t size = lir_size_class_bytes(lir_type_get_element_size(type));
        for (size_t i = 0; i < lanes.size() && i < lir_type_get_vector_width(type); i++)
            memcpy(bytes + i * size, &lanes[i], size);
        lir_node *n = lir_build_const_from_bytes(&context, b, type, bytes);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // Arguments are evaluated before the call, so constants written inside the operand list are
    // already in the block ahead of the node that uses them. The driver evaluates nodes in block
    // order and depends on that.
    lir_node *op(lir_block *b, uint32_t opcode, lir_type type, std::vector<lir_node *> operands)
    {
        lir_node *n = node(b, opcode, type);
        for (uint32_t i = 0; i < operands.size(); i++)
            use(n, i, operands[i]);
        return n;
    }

    // A fatal gtest assertion may only stand in a function returning void, which is why this
    // helper and the next two return nothing. A failure ends the helper, not the test that called
    // it.
    void exit(lir_block *b, std::vector<lir_node *> values)
    {
        ASSERT_NE(lir_block_make_exit(&context, b, static_cast<uint32_t>(values.size()), values.data()), nullptr);
    }

    // With a null condition the jump is unconditional and goes to the taken block, and the other
    // block stays null.
    void jump(lir_block *b, lir_node *condition, lir_block *taken, lir_block *other = nullptr)
    {
        ASSERT_NE(lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_JUMP, condition, taken, other), nullptr);
    }

    void incoming(lir_block *b, lir_node *phi, lir_node *value, lir_block *pred)
    {
        ASSERT_NE(lir_phi_add_incoming(&context, b, phi, value, pred), nullptr);
    }

    // Runs the evaluator with the fixture's pool and checks after every run that it cleaned up
    // after itself. The first check expects no visit mark to be held by anyone, so a test that
    // holds marks itself must call lir_eval_function directly.
    RunResult run(lir_function *f, int32_t steps, uint32_t max_results = 0, lir_node **results = nullptr,
                  Trace *trace = nullptr, lir_eval_callback unhandled = nullptr, void *unhandled_data = nullptr)
    {
        bool incomplete = false;
        bool ok = lir_eval_function(&context, &pool, f, max_results, results, steps, &incomplete, unhandled,
                                    unhandled_data, trace != nullptr ? Trace::after : nullptr, trace);
        EXPECT_EQ(f->node_graph->slot_flags, 0u) << "the run's visit mark is released";
        // The current node must be cleared when the run ends, whatever ended it, so that a later
        // store cannot write through a stale pointer.
        EXPECT_EQ(context.eval_node, nullptr);
        return {ok, incomplete};
    }

    // One operation over constant operands, returned: its lanes, or nothing
    // when the run did not finish.
    std::optional<std::vector<uint64_t>> eval(uint32_t opcode, lir_type type,
                                              std::vector<std::pair<lir_type, std::vector<uint64_t>>> operands)
    {
        // A new function for each evaluation keeps one case's nodes out of the next. The budget of
        // 100 covers the constants, the operation and the return many times over, so an incomplete
        // run means that the operation itself was not evaluated.
        lir_function *f = function({type});
        lir_block *b = block(f);
        std::vector<lir_node *> values;
        for (auto &o : operands)
            values.push_back(constant(b, o.first, o.second));
        lir_node *n = op(b, opcode, type, values);
        exit(b, {n});
        lir_node *result = nullptr;
        RunResult r = run(f, 100, 1, &result);
        EXPECT_TRUE(r.ok);
        if (r.incomplete)
            return std::nullopt;
        // Results come back as constant nodes, whatever opcode computed them, and carry the type
        // of the returned value.
        EXPECT_EQ(result->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(result->type, type);
        return lanes_of(result);
    }

    // For operations whose two operands both have the result's type. Mixed types have to go
    // through eval.
    std::optional<std::vector<uint64_t>> eval2(uint32_t opcode, lir_type type, std::vector<uint64_t> a,
                                               std::vector<uint64_t> b)
    {
        return eval(opcode, type, {{type, a}, {type, b}});
    }
};

// ---- The driver

TEST_F(LirEval, BudgetZeroStopsBeforeTheFirstNode)
{
    lir_function *f = function({I32});
    lir_block *b = block(f);
    exit(b, {constant(b, I32, {7})});
    Trace trace;
    // A marker address that is never dereferenced. It shows whether an incomplete run wrote to the
    // results array.
    lir_node *result = reinterpret_cast<lir_node *>(0x1);
    RunResult r = run(f, 0, 1, &result, &trace);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.incomplete);
    EXPECT_TRUE(trace.nodes.empty());
    EXPECT_EQ(result, reinterpret_cast<lir_node *>(0x1)) << "results untouched";
    // A negative budget is no budget either.
    EXPECT_TRUE(run(f, -5, 1, &result, &trace).incomplete);
    EXPECT_TRUE(trace.nodes.empty());
    // One node: the constant; the return needs the second.
    EXPECT_TRUE(run(f, 1, 1, &result, &trace).incomplete);
    // The trace was still empty after the two runs before this one, so the single entry comes from
    // the run with a budget of one. The next run adds to the same trace, which is not looked at
    // again.
    EXPECT_EQ(trace.nodes.size(), 1u);
    EXPECT_FALSE(run(f, 2, 1, &result, &trace).incomplete);
    EXPECT_EQ(lanes_of(result), std::vector<uint64_t>{7});
}

// A return that carries values costs one step, but an exit without results has no node to pay for,
// so even a budget of zero reaches the end.
TEST_F(LirEval, EmptyEntryWithAnExitFinishesOnNoBudget)
{
    lir_function *f = function({});
    lir_block *b = block(f);
    exit(b, {});
    RunResult r = run(f, 0);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.incomplete);
    // A return terminator finishes as well, without results.
    b->term_kind = CMPBE_TERM_KIND_RETURN;
    // The kind is overwritten directly on the block, leaving everything else as the exit set it
    // up, so the terminator kind is the only thing that changes between these runs.
    EXPECT_FALSE(run(f, 0).incomplete);
    // Any other kind stops.
    for (uint32_t kind : {CMPBE_TERM_KIND_UNKNOWN, CMPBE_TERM_KIND_BRD, CMPBE_TERM_KIND_BRND, CMPBE_TERM_KIND_CALL}) {
        b->term_kind = kind;
        // The budget of ten is more than the empty block could use, so the stop can only come from
        // the kind.
        RunResult s = run(f, 10);
        EXPECT_TRUE(s.ok);
        EXPECT_TRUE(s.incomplete) << kind;
    }
}

// entry: zero, one; header: c = phi(zero, n), n = c + one, jump n ? header :
// exit; exit returns n. The jump reads only the low byte of lane 0, so the
// 16-bit counter leaves the loop at 0x100.
class LirEvalCounter : public LirEval {
  protected:
    void SetUp() override
    {
        LirEval::SetUp();
        f = function({I16});
        // Declarators are evaluated from left to right, so the entry block is created first and
        // the header second. The same holds for the two constants below, which fixes the order in
        // which the trace reports them.
        lir_block *e = block(f), *header = block(f), *out = block(f);
        lir_node *zero = constant(e, I16, {0}), *one = constant(e, I16, {1});
        jump(e, nullptr, header);
        // The phi is created without incoming values because the one from the back edge, n, uses
        // the phi and does not exist yet. Both edges are added once the jumps are in place.
        c = lir_node_new_phi(&context, header, I16);
        ASSERT_NE(c, nullptr);
        n = op(header, CMPBE_OP_ADD, I16, {c, one});
        jump(header, n, header, out);
        incoming(header, c, zero, e);
        incoming(header, c, n, header);
        exit(out, {n});
    }
    lir_function *f = nullptr;
    lir_node *c = nullptr, *n = nullptr;
};

TEST_F(LirEvalCounter, BudgetBoundsTheRounds)
{
    // Two entry nodes, then two nodes a round: a budget of B completes
    // floor((B - 2) / 2) additions.
    for (int32_t budget : {0, 1, 2, 3, 4, 5, 10, 11, 128, 513}) {
        Trace trace;
        lir_node *result = nullptr;
        RunResult r = run(f, budget, 1, &result, &trace);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.incomplete) << budget;
        // Each reported node costs exactly one step, phis included, so the trace is as long as the
        // budget.
        EXPECT_EQ(trace.nodes.size(), static_cast<size_t>(budget)) << budget;
        size_t rounds = budget < 2 ? 0 : static_cast<size_t>((budget - 2) / 2);
        EXPECT_EQ(trace.count(n), rounds) << budget;
        EXPECT_EQ(result, nullptr);
    }
    // 2 + 256 x 2 nodes and the return.
    lir_node *result = nullptr;
    // 514 steps are just enough for the 256th addition, but the return needs one more.
    EXPECT_TRUE(run(f, 514, 1, &result).incomplete);
    RunResult r = run(f, 515, 1, &result);
    EXPECT_FALSE(r.incomplete);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(lanes_of(result), std::vector<uint64_t>{0x100}) << "low byte 0 leaves the loop";
}

// A phi chooses its value by the block the run came from. The entry has no such block, so the run
// stops before it reports anything, although the budget would have allowed it.
TEST_F(LirEvalCounter, PhiInTheEntryBlockStops)
{
    lir_function *g = function({I32});
    lir_block *b = block(g);
    lir_node *p = lir_node_new_phi(&context, b, I32);
    ASSERT_NE(p, nullptr);
    exit(b, {p});
    Trace trace;
    RunResult r = run(g, 10, 0, nullptr, &trace);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.incomplete);
    EXPECT_TRUE(trace.nodes.empty());
}

// The phis of a block have to read their old values before any of them is written. If x were
// stored first, y would pick up the new x in the second round and both would be 2, where the
// correct values are x = 2 and y = 1.
TEST_F(LirEval, HeaderPhisSwapEveryRound)
{
    // x = phi(1, y), y = phi(2, x); k = phi(253, k + 1) leaves after three
    // rounds (254, 255, 0).
    lir_function *f = function({I32, I32});
    lir_block *e = block(f), *header = block(f), *out = block(f);
    lir_node *one = constant(e, I32, {1}), *two = constant(e, I32, {2});
    lir_node *start = constant(e, I8, {253}), *step = constant(e, I8, {1});
    jump(e, nullptr, header);
    lir_node *x = lir_node_new_phi(&context, header, I32);
    lir_node *y = lir_node_new_phi(&context, header, I32);
    // An 8-bit counter makes the whole value the low byte that the jump tests: 253 + 1 = 254 and
    // 255 keep looping, and the wrap to 0 leaves.
    lir_node *k = lir_node_new_phi(&context, header, I8);
    lir_node *next = op(header, CMPBE_OP_ADD, I8, {k, step});
    jump(header, next, header, out);
    incoming(header, x, one, e);
    incoming(header, x, y, header);
    incoming(header, y, two, e);
    incoming(header, y, x, header);
    incoming(header, k, start, e);
    incoming(header, k, next, header);
    exit(out, {x, y});
    Trace trace;
    lir_node *results[2] = {};
    RunResult r = run(f, 100, 2, results, &trace);
    ASSERT_FALSE(r.incomplete);
    EXPECT_EQ(trace.values_of(x), (std::vector<uint64_t>{1, 2, 1}));
    EXPECT_EQ(trace.values_of(y), (std::vector<uint64_t>{2, 1, 2}));
    EXPECT_EQ(trace.values_of(next), (std::vector<uint64_t>{254, 255, 0}));
    // The exit block sees the phi values of the last round, the third, and not a swap that would
    // belong to a fourth.
    EXPECT_EQ(lanes_of(results[0]), std::vector<uint64_t>{1});
    EXPECT_EQ(lanes_of(results[1]), std::vector<uint64_t>{2});
}

TEST_F(LirEval, MaxResultsBoundsTheFilledEntries)
{
    lir_function *f = function({I32, I32, I32});
    lir_block *b = block(f);
    // A braced list is evaluated from left to right, so the constants are created in the order of
    // the results they are returned as.
    exit(b, {constant(b, I32, {10}), constant(b, I32, {11}), constant(b, I32, {12})});
    lir_node *sentinel = reinterpret_cast<lir_node *>(0x10);
    struct Case {
        uint32_t max_results;
        uint32_t filled;
    };
    // The last case offers more entries than the function has results. Entries 3 and 4 must keep
    // the marker, just like the entries beyond a smaller max_results.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{5, 3}}) {
        lir_node *results[5] = {sentinel, sentinel, sentinel, sentinel, sentinel};
        RunResult r = run(f, 10, c.max_results, results);
        ASSERT_FALSE(r.incomplete);
        for (uint32_t i = 0; i < 5; i++) {
            if (i < c.filled) {
                ASSERT_NE(results[i], sentinel);
                EXPECT_EQ(results[i]->opcode, CMPBE_OP_CONSTANT);
                EXPECT_EQ(lanes_of(results[i]), std::vector<uint64_t>{10 + i});
            } else {
                EXPECT_EQ(results[i], sentinel) << c.max_results << " " << i;
            }
        }
    }
}

// The largest type is used, sixteen lanes of eight bytes, so a fill that covers only part of the
// buffer leaves bytes that the comparison can find.
TEST_F(LirEval, UndefIsAllZeroBytes)
{
    lir_type wide = int_type(3, 16);
    lir_function *f = function({wide});
    lir_block *b = block(f);
    lir_node *u = node(b, CMPBE_OP_UNDEF, wide);
    exit(b, {u});
    lir_node *result = nullptr;
    ASSERT_FALSE(run(f, 10, 1, &result).incomplete);
    EXPECT_EQ(result->type, wide);
    EXPECT_EQ(lir_type_get_size_bytes(result->type), 128u);
    uint8_t zero[128] = {};
    EXPECT_EQ(memcmp(result->payload.lanes, zero, 128), 0);
}

TEST_F(LirEval, JumpFollowsTheLowByteOfLaneZero)
{
    // Size class 2 makes each boolean lane four bytes wide, so a lane can be nonzero while its low
    // byte is zero, as in 0x100 and 0x80000000. Both follow the other edge. The second case shows
    // that lanes 1 to 3 have no say.
    lir_type b4 = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 4);
    struct Case {
        std::vector<uint64_t> lanes;
        uint64_t want;
    };
    const Case cases[] = {
        {{0xffffffff, 0, 0, 0}, 1}, {{0, 0xffffffff, 0xffffffff, 0xffffffff}, 2},
        {{0x100, 0, 0, 0}, 2},      {{0x1, 0, 0, 0}, 1},
        {{0x80000000, 0, 0, 0}, 2},
    };
    for (const Case &c : cases) {
        lir_function *f = function({I32});
        lir_block *e = block(f), *t = block(f), *o = block(f);
        jump(e, constant(e, b4, c.lanes), t, o);
        // Each target returns its own number, so the result tells which edge was followed.
        exit(t, {constant(t, I32, {1})});
        exit(o, {constant(o, I32, {2})});
        lir_node *result = nullptr;
        ASSERT_FALSE(run(f, 10, 1, &result).incomplete);
        EXPECT_EQ(lanes_of(result), std::vector<uint64_t>{c.want}) << std::hex << c.lanes[0];
    }
}

TEST_F(LirEval, MissingEdgesAndEmptyCyclesStop)
{
    // A taken condition with only the other edge.
    lir_function *f = function({});
    lir_block *e = block(f), *o = block(f);
    // The condition is true but there is no taken block. The run has to stop there and must not
    // fall back to the other edge, which would have finished normally.
    jump(e, constant(e, I32, {1}), nullptr, o);
    exit(o, {});
    RunResult r = run(f, 10);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.incomplete);
    // Two blocks without nodes jumping at each other never use the budget.
    lir_function *g = function({});
    // The budget counts nodes, and these blocks have none, so a budget alone would never end this
    // loop. The driver has to notice that it goes round without evaluating anything.
    lir_block *a = block(g), *b = block(g);
    jump(a, nullptr, b);
    jump(b, nullptr, a);
    r = run(g, 1000);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.incomplete);
}

// ---- Nodes nothing evaluates, and the callbacks

struct Offer {
    // The callback receives only the node and this object, so it needs the context here to call
    // the dispatcher again.
    lir_context *context = nullptr;
    int calls = 0;
    bool accept = true;
    uint32_t value = 0;
    bool redispatch_refused = false;
    bool buffer_kept = false;
    // Stands in for the evaluation of a node the dispatcher does not know. It fills the node's
    // buffer with a pattern, offers the node to the dispatcher once more, checks the pattern, and
    // only then writes the value that the run is to go on with.
    static bool unhandled(lir_node *node, void *data)
    {
        Offer *o = static_cast<Offer *>(data);
        o->calls++;
        uint8_t *buffer = lirp_eval_buffer(node);
        uint32_t size = lir_type_get_size_bytes(node->type);
        // The dispatcher refuses it again and leaves the buffer alone.
        memset(buffer, 0xaa, size);
        // The dispatcher must also leave no current node behind when it refuses, or a later store
        // could go to the wrong buffer.
        o->redispatch_refused = !lir_eval_node(o->context, node) && o->context->eval_node == nullptr;
        o->buffer_kept = size > 0 && buffer[0] == 0xaa && buffer[size - 1] == 0xaa;
        // Replaces the pattern with the value, cut to the size of the node. Returning false
        // afterwards stops the run even though a value is in place.
        memcpy(buffer, &o->value, size < 4 ? size : 4);
        return o->accept;
    }
};

TEST_F(LirEval, NodesNotEvaluableGoToTheCallback)
{
    for (uint32_t opcode : {uint32_t(CMPBE_OP_FSUB), uint32_t(CMPBE_OP_PARAMETER), 220u, 235u, 255u}) {
        lir_function *f = function({I32});
        lir_block *b = block(f);
        lir_node *x = constant(b, I32, {5});
        // FSUB is given operands like any binary operation, which shows that having operands with
        // values is not enough to be evaluated. The other opcodes are built without operands.
        lir_node *n = opcode == CMPBE_OP_FSUB ? op(b, opcode, I32, {x, x}) : node(b, opcode, I32);
        // The addition turns the supplied value into 37 + 5 = 42, so the test proves that later
        // nodes really read what the callback wrote.
        exit(b, {op(b, CMPBE_OP_ADD, I32, {n, x})});
        lir_node *result = nullptr;
        // Without a callback the run stops at the node.
        RunResult r = run(f, 10, 1, &result);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.incomplete) << opcode;
        // A callback that refuses stops it too.
        Offer refuse;
        refuse.context = &context;
        refuse.accept = false;
        EXPECT_TRUE(run(f, 10, 1, &result, nullptr, Offer::unhandled, &refuse).incomplete);
        // The callback is asked once per node and not again after it has refused.
        EXPECT_EQ(refuse.calls, 1);
        // One that supplies the value lets it go on.
        Offer supply;
        supply.context = &context;
        supply.value = 37;
        r = run(f, 10, 1, &result, nullptr, Offer::unhandled, &supply);
        ASSERT_FALSE(r.incomplete) << opcode;
        EXPECT_EQ(supply.calls, 1);
        EXPECT_TRUE(supply.redispatch_refused) << opcode;
        EXPECT_TRUE(supply.buffer_kept) << opcode;
        EXPECT_EQ(lanes_of(result), std::vector<uint64_t>{42});
    }
}

TEST_F(LirEval, AfterNodeRefusalStops)
{
    lir_function *f = function({I32});
    lir_block *b = block(f);
    lir_node *x = constant(b, I32, {5});
    exit(b, {op(b, CMPBE_OP_ADD, I32, {x, x})});
    // At 0 the constant is refused and the addition never runs. At 1 the addition has been
    // evaluated, but the refusal still keeps the return from running, so the result stays null.
    for (int refuse_at : {0, 1}) {
        Trace trace;
        trace.refuse_at = refuse_at;
        lir_node *result = nullptr;
        RunResult r = run(f, 10, 1, &result, &trace);
        EXPECT_TRUE(r.incomplete);
        EXPECT_EQ(trace.nodes.size(), static_cast<size_t>(refuse_at + 1));
        EXPECT_EQ(result, nullptr);
    }
    // The return itself is not reported.
    Trace all;
    lir_node *result = nullptr;
    EXPECT_FALSE(run(f, 10, 1, &result, &all).incomplete);
    EXPECT_EQ(all.nodes.size(), 2u);
}

TEST_F(LirEval, NoFreeVisitMarkStopsBeforeAnyNode)
{
    lir_function *f = function({I32});
    lir_block *b = block(f);
    exit(b, {constant(b, I32, {1})});
    // Takes every visit mark slot the graph has, so the run cannot get one of its own. The run is
    // started directly because the checks in run() expect no slot to be in use.
    uint32_t marks[CMPBEP_GRAPH_MARK_SLOTS];
    for (uint32_t &m : marks)
        m = cmpbep_graph_new_visit_mark(f->node_graph);
    Trace trace;
    // Starts as false so that the check below proves the run set it.
    bool incomplete = false;
    lir_node *result = nullptr;
    EXPECT_TRUE(
        lir_eval_function(&context, &pool, f, 1, &result, 10, &incomplete, nullptr, nullptr, Trace::after, &trace));
    EXPECT_TRUE(incomplete);
    EXPECT_TRUE(trace.nodes.empty());
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(f->node_graph->slot_flags, 7u) << "the other walks keep their slots";
    // Once the slots are given back the same function runs to its end, so the refusal left nothing
    // behind.
    for (uint32_t m : marks)
        cmpbep_graph_release_visit_mark(f->node_graph, m);
    EXPECT_FALSE(run(f, 10, 1, &result).incomplete);
}

// entry: p = parameter (from the callback), jump p ? t : o; t: v = p + 5,
// jump j; o: jump j; j: r = v + 1 (v is not a dominating value: only runs
// through t give it one), return r.
TEST_F(LirEval, ASecondRunNeverReadsTheFirstRunsBuffers)
{
    lir_function *f = function({I32});
    lir_block *e = block(f), *t = block(f), *o = block(f), *j = block(f);
    lir_node *p = node(e, CMPBE_OP_PARAMETER, I32);
    // The parameter has no rule in the dispatcher, so the callback decides its value and with it
    // the path. With 1 the run goes through t, where v = 1 + 5 = 6 and r = 7.
    jump(e, p, t, o);
    lir_node *v = op(t, CMPBE_OP_ADD, I32, {p, constant(t, I32, {5})});
    jump(t, nullptr, j);
    jump(o, nullptr, j);
    lir_node *r = op(j, CMPBE_OP_ADD, I32, {v, constant(j, I32, {1})});
    exit(j, {r});
    Offer param;
    param.context = &context;
    param.value = 1;
    lir_node *result = nullptr;
    ASSERT_FALSE(run(f, 20, 1, &result, nullptr, Offer::unhandled, &param).incomplete);
    EXPECT_EQ(lanes_of(result), std::vector<uint64_t>{7});
    // The buffer address is kept because the node points at another buffer after the next run.
    uint8_t *first_r = lirp_eval_buffer(r);
    lir_node *first_result = result;
    // Through o, v has no value of the run: the run stops rather than
    // read v's old buffer.
    param.value = 0;
    // A separate result variable starts as null, so a value left over from the first run cannot
    // pass for one of the second.
    lir_node *second = nullptr;
    RunResult s = run(f, 20, 1, &second, nullptr, Offer::unhandled, &param);
    EXPECT_TRUE(s.ok);
    EXPECT_TRUE(s.incomplete);
    EXPECT_EQ(second, nullptr);
    // Through t again: new buffers, however the old ones were scribbled on,
    // and the first run's results still read as they were.
    memset(first_r, 0xee, 4);
    // Spoils both old buffers. If the third run reused either without writing it again, the result
    // would not be 7.
    memset(lirp_eval_buffer(v), 0xee, 4);
    param.value = 1;
    ASSERT_FALSE(run(f, 20, 1, &second, nullptr, Offer::unhandled, &param).incomplete);
    EXPECT_EQ(lanes_of(second), std::vector<uint64_t>{7});
    // The runs share the fixture's pool, which is not emptied in between, so the first run's
    // buffers stay allocated and the new ones must lie elsewhere.
    EXPECT_NE(lirp_eval_buffer(r), first_r);
    EXPECT_NE(second, first_result);
    EXPECT_EQ(lanes_of(first_result), std::vector<uint64_t>{0xeeeeeeee}) << "the old view points at the old buffer";
}

// Allocation callbacks that fail after a number of chunks.
int chunks_left = 0;
// Lets the first chunks_left calls succeed and fails every later one. The counter goes on below
// zero, so once it has failed it keeps failing until a test sets it again.
void *failing_alloc(uint32_t size)
{
    return chunks_left-- > 0 ? malloc(size) : nullptr;
}

TEST_F(LirEval, PoolExhaustionReturnsFalse)
{
    lir_type wide = int_type(3, 16);
    lir_function *f = function({wide});
    lir_block *b = block(f);
    lir_node *x = constant(b, wide, {1, 2});
    exit(b, {op(b, CMPBE_OP_ADD, wide, {x, x})});
    // Every allocation of the run fails in turn (the first chunk, the views,
    // one buffer after the other) until the pool can supply them all.
    int failures = 0;
    // Each round allows one chunk more, so the point of failure moves through the run. The loop
    // ends at the first run that succeeds, and the limit of 20 turns one that never does into a
    // test failure.
    for (int chunks = 1;; chunks++) {
        ASSERT_LT(chunks, 20);
        cmpbep_allocator failing;
        cmpbep_allocator_init(&failing, failing_alloc, lir_test::test_free);
        cmpbep_pool small;
        // The counter is set before the pool is initialised, so any chunk the initialisation asks
        // for is counted too.
        chunks_left = chunks;
        ASSERT_EQ(cmpbep_pool_init(&small, 128, &failing), 1);
        bool incomplete = false;
        lir_node *result = nullptr;
        bool ok =
            lir_eval_function(&context, &small, f, 1, &result, 10, &incomplete, nullptr, nullptr, nullptr, nullptr);
        // The visit mark must be given back on the failing paths as well. A leaked mark would take
        // a slot from every later walk over this graph.
        EXPECT_EQ(f->node_graph->slot_flags, 0u);
        if (ok) {
            EXPECT_FALSE(incomplete);
            ASSERT_NE(result, nullptr);
            // Lane 1 of the constant is 2, so the sum is 4.
            EXPECT_EQ(lanes_of(result)[1], 4u);
            cmpbep_pool_destroy(&small);
            break;
        }
        failures++;
        EXPECT_TRUE(incomplete) << chunks;
        EXPECT_EQ(result, nullptr) << chunks;
        cmpbep_pool_destroy(&small);
    }
    // At least three failures show that the sweep reached several different allocations and did
    // not just fail on the first.
    EXPECT_GE(failures, 3);
}

// ---- Views and stores

TEST_F(LirEval, OperandViewsReadLikeConstants)
{
    // The checks run inside the callback because the operand views belong to the node being
    // evaluated, and the operands have their buffers only while a run is going on.
    struct Probe {
        lir_context *context;
        lir_node *a, *b, *k;
        bool checked = false;
        static bool unhandled(lir_node *node, void *data)
        {
            Probe *p = static_cast<Probe *>(data);
            // Operand 1 is asked for before operand 0 on purpose: a view's slot depends on the
            // operand index and not on the order of the calls.
            lir_node *v1 = lir_eval_operand_view(node, 1);
            lir_node *v0 = lir_eval_operand_view(node, 0);
            EXPECT_EQ(v1, &p->context->eval_views[1]);
            EXPECT_EQ(v0, &p->context->eval_views[0]);
            EXPECT_EQ(v1->opcode, CMPBE_OP_CONSTANT);
            EXPECT_EQ(v1->type, p->b->type);
            // The view points straight at the operand's buffer and copies nothing, so it costs no
            // allocation and reads whatever the buffer holds.
            EXPECT_EQ(v1->payload.lanes, lirp_eval_buffer(p->b));
            EXPECT_EQ(lir_const_get_lane_bits(v0, 2), 0x33u) << "read as a constant";
            EXPECT_EQ(lir_const_get_lane_bits(v1, 0), 0x1234u);
            // Operand 1 again: the same slot; views of other indices hold.
            EXPECT_EQ(lir_eval_operand_view(node, 1), v1);
            EXPECT_EQ(v0->type, p->a->type);
            // Operand 1 of another node takes the slot over.
            EXPECT_EQ(lir_eval_operand_view(p->b, 1), v1);
            EXPECT_EQ(v1->payload.lanes, lirp_eval_buffer(p->k));
            EXPECT_EQ(lir_const_get_lane_bits(v1, 0), 0x234u);
            // The node has two operands, so index 2 has nothing behind it, and 16 is far past
            // that. Both give null instead of a view of something else.
            EXPECT_EQ(lir_eval_operand_view(node, 2), nullptr);
            EXPECT_EQ(lir_eval_operand_view(node, 16), nullptr);
            p->checked = true;
            return true;
        }
    };
    lir_function *f = function({});
    lir_block *b = block(f);
    // Member b stays null until the addition exists, as it needs k as an operand first. The
    // addition gives 0x1000 + 0x234 = 0x1234, the value the probe reads through view 1.
    Probe probe{&context, constant(b, int_type(0, 4), {0x11, 0x22, 0x33, 0x44}), nullptr, constant(b, I16, {0x234})};
    lir_node *computed = op(b, CMPBE_OP_ADD, I16, {constant(b, I16, {0x1000}), probe.k});
    probe.b = computed;
    // The dispatcher has no rule for FSUB, so this node brings the run into the probe with the
    // constant as operand 0 and the computed value as operand 1. Nothing uses its result.
    op(b, CMPBE_OP_FSUB, I32, {probe.a, computed});
    exit(b, {});
    ASSERT_FALSE(run(f, 10, 0, nullptr, nullptr, Probe::unhandled, &probe).incomplete);
    // Without this the test would also pass if the callback were never called.
    EXPECT_TRUE(probe.checked);
}

TEST(LirEvalStore, LaneCountOfTheTypeWithinTheBuffer)
{
    uint8_t buffer[16];
    lir_node node{};
    // Two lanes of four bytes give the node eight bytes, although the array behind it has sixteen.
    // The stores may use only those eight, and the rest of the array reveals a write that goes too
    // far.
    node.type = int_type(2, 2);
    lirp_eval_set_buffer(&node, buffer);
    // The store functions take the address of the pointer to the current node, so the test can
    // clear that pointer later and see how they react.
    lir_node *current = &node;
    const uint32_t lanes32[16] = {1, 2, 3, 4, 5};
    const uint64_t lanes64[16] = {0x1111111111111111ull, 0x2222222222222222ull, 0x3333333333333333ull};
    const uint16_t lanes16[16] = {0xaaaa, 0xbbbb, 0xcccc};
    const uint8_t lanes8[16] = {9, 8, 7};
    struct Case {
        const char *what;
        std::function<lir_node *()> store;
        std::vector<uint8_t> want;
    };
    // The number of lanes written comes from the type passed in, but the limit comes from the
    // node. In the 64-bit case the type asks for sixteen bytes and the node has eight, so only the
    // first lane is stored.
    const Case cases[] = {
        {"32-bit lanes of the node's type",
         [&] { return lir_eval_store_lanes32(&current, node.type, lanes32); },
         {1, 0, 0, 0, 2, 0, 0, 0}},
        {"a type of one lane",
         [&] { return lir_eval_store_lanes32(&current, int_type(2, 1), lanes32); },
         {1, 0, 0, 0, 0xee, 0xee, 0xee, 0xee}},
        {"64-bit lanes stop at the buffer's end",
         [&] { return lir_eval_store_lanes64(&current, int_type(3, 2), lanes64); },
         {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
        {"16-bit lanes",
         [&] { return lir_eval_store_lanes16(&current, int_type(1, 3), lanes16); },
         {0xaa, 0xaa, 0xbb, 0xbb, 0xcc, 0xcc, 0xee, 0xee}},
        {"8-bit lanes",
         [&] { return lir_eval_store_lanes8(&current, int_type(0, 2), lanes8); },
         {9, 8, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}},
        {"no lanes",
         [&] { return lir_eval_store_lanes8(&current, int_type(0, 0), lanes8); },
         {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}},
    };
    for (const Case &c : cases) {
        // The pattern is renewed for every case, so bytes the store should leave alone still read
        // 0xee.
        memset(buffer, 0xee, sizeof buffer);
        EXPECT_EQ(c.store(), &node) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), c.want) << c.what;
        // Byte 8 is the first one behind the node's eight bytes.
        EXPECT_EQ(buffer[8], 0xee) << c.what;
    }
    // Without a current node there is nowhere to store, and the call must return null without
    // touching memory.
    current = nullptr;
    EXPECT_EQ(lir_eval_store_lanes32(&current, node.type, lanes32), nullptr);
}

// ---- Arithmetic

TEST_F(LirEval, IntegerArithmeticWraps)
{
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type;
        std::vector<uint64_t> a, b, want;
    };
    // Results are kept modulo two to the lane size: 200 + 100 = 300 leaves 44 in 8 bits, and 300 x
    // 300 = 90000 leaves 24464 in 16. The 64-bit product is the square of 2^32 + 1, where 2^64
    // drops out and 2^33 + 1 stays.
    const Case cases[] = {
        {"8-bit 200 + 100", CMPBE_OP_ADD, int_type(0, 2), {200, 1}, {100, 2}, {44, 3}},
        {"16-bit 300 x 300", CMPBE_OP_MUL, int_type(1, 2), {300, 0xffff}, {300, 0xffff}, {24464, 1}},
        {"32-bit 3 - 5", CMPBE_OP_SUB, int_type(2, 1), {3}, {5}, {0xfffffffe}},
        {"64-bit add carries", CMPBE_OP_ADD, int_type(3, 2), {0xffffffff, ~0ull}, {1, 1}, {0x100000000ull, 0}},
        {"64-bit low half of the product",
         CMPBE_OP_MUL,
         int_type(3, 1),
         {0x100000001ull},
         {0x100000001ull},
         {0x200000001ull}},
        {"16 lanes of 8 bits",
         CMPBE_OP_SUB,
         int_type(0, 16),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 16},
         {255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255}},
    };
    for (const Case &c : cases) {
        auto got = eval2(c.opcode, c.type, c.a, c.b);
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(*got, c.want) << c.what;
    }
}

TEST_F(LirEval, DivisionRulesAtEveryLaneSize)
{
    // The most negative value of each lane size. Dividing it by -1 has no representable result,
    // and in C++ that division is undefined, as is one by zero. The evaluator needs its own rule
    // for both.
    const uint64_t m8 = 0x80, m16 = 0x8000, m32 = 0x80000000u, m64 = 1ull << 63;
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type;
        std::vector<uint64_t> a, b, want;
    };
    // Dividing by zero gives all ones, signed or not, and the most negative value over -1 gives
    // itself. Other signed quotients are cut towards zero: 0xfff9 is -7, and -7 / 2 gives -3,
    // which is 0xfffd. A zero divisor in one lane does not disturb its neighbours.
    const Case cases[] = {
        {"sdiv16", CMPBE_OP_SDIV, int_type(1, 4), {7, 0xfff9, m16, 5}, {2, 2, 0xffff, 0}, {3, 0xfffd, m16, 0xffff}},
        {"sdiv8", CMPBE_OP_SDIV, int_type(0, 4), {7, m8, 0xf9, 0x81}, {0, 0xff, 2, 0x7f}, {0xff, m8, 0xfd, 0xff}},
        {"sdiv32",
         CMPBE_OP_SDIV,
         int_type(2, 3),
         {m32, 0xfffffff9u, 100},
         {0xffffffffu, 0, 0xfffffff6u},
         {m32, 0xffffffffu, 0xfffffff6u}},
        {"sdiv64", CMPBE_OP_SDIV, int_type(3, 3), {m64, ~6ull, 1ull << 40}, {~0ull, 2, 0}, {m64, ~2ull, ~0ull}},
        {"udiv32 by 0 in one lane",
         CMPBE_OP_UDIV,
         int_type(2, 4),
         {10, 4, 7, 0xffffffffu},
         {3, 0, 7, 2},
         {3, 4294967295u, 1, 0x7fffffffu}},
        {"udiv16", CMPBE_OP_UDIV, int_type(1, 2), {0xffff, 0x8000}, {0, 3}, {0xffff, 0x2aaa}},
        {"udiv8", CMPBE_OP_UDIV, int_type(0, 2), {0xff, 200}, {0x10, 0}, {0xf, 0xff}},
        {"udiv64", CMPBE_OP_UDIV, int_type(3, 2), {~0ull, 5}, {3, 0}, {0x5555555555555555ull, ~0ull}},
    };
    for (const Case &c : cases) {
        auto got = eval2(c.opcode, c.type, c.a, c.b);
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(*got, c.want) << c.what;
    }
}

TEST_F(LirEval, FloatArithmetic)
{
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type;
        std::vector<uint64_t> a, b, want;
    };
    // 0x33800000 is 2^-24, half a step above 1.0, so the sum is a tie and goes to the even
    // neighbour: down to 0x3f800000 from 1.0, but up to 0x3f800002 from 0x3f800001. The f32
    // product is (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24, again a tie, and drops the last term.
    const Case cases[] = {
        {"f32 1 + 2^-24 ties to even",
         CMPBE_OP_FADD,
         float_type(2, 2),
         {0x3f800000, 0x3f800001},
         {0x33800000, 0x33800000},
         {0x3f800000, 0x3f800002}},
        {"f32 product rounded once", CMPBE_OP_FMUL, float_type(2, 1), {0x3f800800}, {0x3f800800}, {0x3f801000}},
        {"f16 1 + 1", CMPBE_OP_FADD, float_type(1, 1), {0x3c00}, {0x3c00}, {0x4000}},
        {"f16 product", CMPBE_OP_FMUL, float_type(1, 1), {0x4200}, {0xc000}, {0xc600}},
        {"f64 sum",
         CMPBE_OP_FADD,
         float_type(3, 1),
         {0x3ff0000000000000ull},
         {0x3ca0000000000000ull},
         {0x3ff0000000000000ull}},
        {"f64 product",
         CMPBE_OP_FMUL,
         float_type(3, 1),
         {0x4008000000000000ull},
         {0x4000000000000000ull},
         {0x4018000000000000ull}},
        {"inf x 0 is the default NaN", CMPBE_OP_FMUL, float_type(2, 1), {0x7f800000}, {0}, {0x7fc00000}},
    };
    for (const Case &c : cases) {
        auto got = eval2(c.opcode, c.type, c.a, c.b);
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(*got, c.want) << c.what;
    }
}

TEST_F(LirEval, NegateFlipsOnlyTheSignBit)
{
    struct Case {
        lir_type type;
        std::vector<uint64_t> a, want;
    };
    // A NaN keeps its payload and is not quieted, as 0x7c01 becoming 0xfc01 shows, and zero
    // becomes negative zero. Computing 0 - x would guarantee neither, so the operation has to work
    // on the bits.
    const Case cases[] = {
        {float_type(2, 3), {0x7fc00001, 0, 0xff800000}, {0xffc00001, 0x80000000, 0x7f800000}},
        {float_type(1, 2), {0x7c01, 0x8000}, {0xfc01, 0}},
        {float_type(3, 1), {0x7ff0000000000001ull}, {0xfff0000000000001ull}},
    };
    for (const Case &c : cases) {
        auto got = eval(CMPBE_OP_FNEG, c.type, {{c.type, c.a}});
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want);
    }
}

TEST_F(LirEval, ReciprocalsThroughTheGpuModels)
{
    std::vector<uint64_t> inputs = {0x3f800000, 0x40400000, 0xc0a00000, 0, 0x7f800000, 0x00000001};
    // Adds a fine sweep from 1.0 up to 1.125 in steps of 0x111 in the last places, to the special
    // values above: 1, 3, -5, zero, infinity and the smallest subnormal.
    for (uint32_t x = 0x3f800000; x < 0x3f900000; x += 0x111)
        inputs.push_back(x);
    // Rounds the count up to whole groups of sixteen and fills the rest with 1.0, since the loop
    // below always reads sixteen values. Here 6 + 3841 = 3847 inputs become 3856.
    inputs.resize((inputs.size() + 15) / 16 * 16, 0x3f800000);
    // Both variants of the target: with and without instruction table 2;
    // the evaluator reads the target's features, so they differ somewhere.
    const lir_type f32x16 = float_type(2, 16);
    std::vector<uint64_t> seen[2];
    for (bool table2 : {false, true}) {
        set_feature(HWFEAT_FAMILY_DROVANE, true);
        set_feature(48, table2);
        // The reference model is built from the feature words, so it has to come after both
        // set_feature calls. Evaluator and model then work from the same features.
        drovane_eval_context *model = softfloat_target_context_new(options.gpu.features);
        ASSERT_NE(model, nullptr);
        for (size_t i = 0; i < inputs.size(); i += 16) {
            std::vector<uint64_t> x(inputs.begin() + i, inputs.begin() + i + 16);
            auto rcp = eval(CMPBE_OP_RCP, f32x16, {{f32x16, x}});
            auto rsq = eval(CMPBE_OP_RSQRT, f32x16, {{f32x16, x}});
            ASSERT_TRUE(rcp.has_value() && rsq.has_value());
            for (size_t k = 0; k < 16; k++) {
                // The reciprocals are approximations, so they are compared bit for bit with the
                // model and not with an exactly rounded quotient.
                EXPECT_EQ((*rcp)[k], drovane_eval_rcp(static_cast<uint32_t>(x[k]), model)) << std::hex << x[k];
                EXPECT_EQ((*rsq)[k], drovane_eval_rsqrt(static_cast<uint32_t>(x[k]), model)) << std::hex << x[k];
                seen[table2].push_back((*rcp)[k]);
            }
        }
        drovane_eval_context_free(model);
    }
    // If the evaluator and the model both ignored the feature, every comparison above would still
    // pass. This check proves that the feature has an effect on at least one input.
    EXPECT_NE(seen[0], seen[1]);
    auto h = eval(CMPBE_OP_RCP, float_type(1, 2), {{float_type(1, 2), {0x3c00, 0xc000}}});
    ASSERT_TRUE(h.has_value());
    // 1/1 is 0x3c00, and 0xc000 is -2, whose reciprocal -0.5 is 0xb800.
    EXPECT_EQ(*h, (std::vector<uint64_t>{0x3c00, 0xb800}));
    auto d = eval(CMPBE_OP_RCP, float_type(3, 1), {{float_type(3, 1), {0x4000000000000000ull}}});
    ASSERT_TRUE(d.has_value());
    // The 64-bit forms follow the softfloat approximation, so the expected value is taken from
    // that function and not written down as 0.5.
    EXPECT_EQ((*d)[0], softfloat_f64_rcp_approx(0x4000000000000000ull));
    auto q = eval(CMPBE_OP_RSQRT, float_type(3, 1), {{float_type(3, 1), {0x4010000000000000ull}}});
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ((*q)[0], softfloat_f64_rsqrt_approx(0x4010000000000000ull));
}

TEST_F(LirEval, ExactWidenings)
{
    auto h = eval(CMPBE_OP_FEXT, float_type(2, 3), {{float_type(1, 3), {0x3c00, 0x0001, 0xfc00}}});
    ASSERT_TRUE(h.has_value());
    // The 16-bit 0x0001 is the subnormal 2^-24, which is a normal number in 32 bits: 0x33800000.
    // The last lane shows that negative infinity stays infinite.
    EXPECT_EQ(*h, (std::vector<uint64_t>{0x3f800000, 0x33800000, 0xff800000}));
    auto s = eval(CMPBE_OP_FEXT, float_type(3, 2), {{float_type(2, 2), {0x3f800001, 0x00000001}}});
    ASSERT_TRUE(s.has_value());
    // The smallest 32-bit subnormal is 2^-149, so its 64-bit exponent field is 1023 - 149 = 874,
    // which is 0x36a.
    EXPECT_EQ(*s, (std::vector<uint64_t>{0x3ff0000020000000ull, 0x36a0000000000000ull}));
    // binary16 to binary64 is not one of these.
    EXPECT_FALSE(eval(CMPBE_OP_FEXT, float_type(3, 1), {{float_type(1, 1), {0x3c00}}}).has_value());
}

TEST_F(LirEval, LaneSizesWithoutARuleAreNotEvaluated)
{
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type;
        uint32_t operands;
    };
    // Support depends on the opcode and the lane size together: a 16-bit reciprocal is evaluated,
    // as the test of the reciprocals shows, while the 16-bit reciprocal square root is not.
    const Case cases[] = {
        {"f16 rsqrt", CMPBE_OP_RSQRT, float_type(1, 1), 1},
        {"8-bit rcp", CMPBE_OP_RCP, int_type(0, 1), 1},
        {"8-bit rsqrt", CMPBE_OP_RSQRT, int_type(0, 1), 1},
        {"8-bit fadd", CMPBE_OP_FADD, int_type(0, 1), 2},
        {"8-bit fmul", CMPBE_OP_FMUL, int_type(0, 1), 2},
        {"8-bit fneg", CMPBE_OP_FNEG, int_type(0, 1), 1},
        {"class 4 add", CMPBE_OP_ADD, lir_type_make(LIR_TYPE_KIND_INT, 4, 1), 2},
    };
    for (const Case &c : cases) {
        // The parentheses select the constructor that makes the given number of equal elements,
        // here one or two operands of the case's type with 1 in lane 0.
        std::vector<std::pair<lir_type, std::vector<uint64_t>>> operands(c.operands, {c.type, {1}});
        EXPECT_FALSE(eval(c.opcode, c.type, operands).has_value()) << c.what;
    }
}

TEST_F(LirEval, ResultAndOperandLaneCountsDiffer)
{
    // Two result lanes of four-lane operands: only two are written.
    auto narrow =
        eval(CMPBE_OP_ADD, int_type(2, 2), {{int_type(2, 4), {1, 2, 3, 4}}, {int_type(2, 4), {10, 20, 30, 40}}});
    ASSERT_TRUE(narrow.has_value());
    EXPECT_EQ(*narrow, (std::vector<uint64_t>{11, 22}));
    // An operand shorter than the result reads as zeros behind its end.
    auto wide = eval(CMPBE_OP_ADD, int_type(2, 4), {{int_type(2, 4), {1, 2, 3, 4}}, {int_type(2, 2), {10, 20}}});
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(*wide, (std::vector<uint64_t>{11, 22, 3, 4}));
    // A 64-bit widening of 8-bit lanes reads only the operand's bytes.
    auto fext = eval(CMPBE_OP_FEXT, float_type(3, 4), {{int_type(0, 4), {1, 2, 3, 4}}});
    ASSERT_TRUE(fext.has_value());
    EXPECT_EQ((*fext)[1], 0u);
    EXPECT_EQ((*fext)[0], softfloat_f32_to_f64(0x04030201u));
}

} // namespace
