// The LIR evaluator: the run driver (budget, phis, jumps, results, the run
// outcomes), value buffers, operand views and stores, and the arithmetic,
// select, reinterpretation, reduction, lane-width, swizzle, combine, shift,
// sign-bit, float conversion, float minimum and maximum, ceiling, ldexp,
// special-function, bit, rounding, clamp, dot-product and comparison
// handlers through the dispatcher, and the dispatcher's whole table.

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/eval/vexa_lir_evalp.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_mathfn.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "compiler/lir/text/vexa_lir_text.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// The second argument is a size class, the power of two of the lane's bytes up to class 3: 0, 1
// and 2 give lanes of 1, 2 and 4 bytes.
const lir_type I8 = lir_type_make(LIR_TYPE_KIND_INT, 0, 1);
const lir_type I16 = lir_type_make(LIR_TYPE_KIND_INT, 1, 1);
const lir_type I32 = lir_type_make(LIR_TYPE_KIND_INT, 2, 1);

// Classes 0 to 3 are lanes of 8, 16, 32 and 64 bits. Some cases pass class 4 on purpose: its lanes
// also take eight bytes, so constants of it can be built, but add and select, for example, have no
// rule for it.
lir_type int_type(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, size_class, lanes);
}

// Class 1 is read as binary16, class 2 as binary32 and class 3 as binary64. There is no float
// format for class 0, so the cases that want an 8-bit refusal use int_type instead.
lir_type float_type(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes);
}

// Reads the packed lanes of a constant, each widened with zeros to 64 bits. The copy goes to the
// low bytes of v, which counts on a little-endian host. The node must carry a lane payload, as
// built constants and the results of a run do; a computed node keeps its value in its evaluation
// buffer instead.
std::vector<uint64_t> lanes_of(const lir_node *n)
{
    std::vector<uint64_t> out;
    uint32_t bytes = lir_size_class_bytes(lir_type_get_element_size(n->type));
    for (uint32_t i = 0; i < lir_type_get_vector_width(n->type); i++) {
        uint64_t v = 0;
        memcpy(&v, n->payload.lanes + i * bytes, bytes);
        out.push_back(v);
    }
    return out;
}

// ok is the driver's return value and turns false when the pool cannot supply memory. incomplete
// says that the run stopped before it finished the function. A run that merely stops is still ok,
// so a test has to look at both.
struct RunResult {
    bool ok;
    bool incomplete;
};

// Counts and records the nodes the run reports.
struct Trace {
    // Reports in run order: a node inside a loop appears once for each round. values runs parallel
    // to nodes, with the same index for the same report.
    std::vector<lir_node *> nodes;
    std::vector<uint64_t> values;
    // A negative number never refuses. Otherwise that many reports are accepted and the next one
    // is refused: with 1, the first call sees a size of 1 and passes, the second sees 2 and
    // returns false. The refused node has been recorded by then.
    int refuse_at = -1;
    // The value is copied at the moment of the report, because a later round can give the same
    // node another value. Returning false asks the driver to stop.
    static bool after(lir_node *node, void *data)
    {
        Trace *t = static_cast<Trace *>(data);
        t->nodes.push_back(node);
        uint64_t v = 0;
        uint32_t size = lir_type_get_size_bytes(node->type);
        // A value under eight bytes fills only the low part of v and leaves zeros above. A wider
        // one is cut to its first eight bytes, so for two or more 32-bit lanes the recorded word
        // holds lanes 0 and 1 together.
        memcpy(&v, lirp_eval_buffer(node), size < 8 ? size : 8);
        t->values.push_back(v);
        return t->refuse_at < 0 || static_cast<int>(t->nodes.size()) <= t->refuse_at;
    }
    size_t count(const lir_node *n) const
    {
        size_t c = 0;
        for (lir_node *x : nodes)
            c += x == n;
        return c;
    }
    // One value for each round in which the node was reported, oldest first; a node that never ran
    // gives an empty vector.
    std::vector<uint64_t> values_of(const lir_node *n) const
    {
        std::vector<uint64_t> out;
        for (size_t i = 0; i < nodes.size(); i++)
            if (nodes[i] == n)
                out.push_back(values[i]);
        return out;
    }
};

// Builds small functions in the base fixture's context and runs them on its pool. A test makes the
// function, then its blocks, then constants and operations, closes each block with exit or jump,
// and calls run. For a single operation eval does the whole of this and returns the lanes.
class LirEval : public lir_test::ModuleTest {
  protected:
    // results lists the types the exits return, in order. An empty list makes a function that
    // returns nothing, which suits tests that only look at what the callbacks saw.
    lir_function *function(std::vector<lir_type> results)
    {
        lir_function *f =
            lir_function_new(&context, static_cast<uint32_t>(results.size()), results.data(), "simf", 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        return f;
    }

    // The buffer is zeroed first, so lanes that are not given are zero, and values beyond the
    // type's lane count are dropped. Other tests count on both: the dynamic extract passes sixteen
    // values for a vector of three lanes. The 128 bytes hold the widest type used here, sixteen
    // lanes of eight bytes.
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

    // operands[i] becomes operand i. The types are taken as they come, which lets a test pair a
    // result with operand lanes that the evaluator has no path for.
    lir_node *op(lir_block *b, uint32_t opcode, lir_type type, std::vector<lir_node *> operands)
    {
        lir_node *n = node(b, opcode, type);
        for (uint32_t i = 0; i < operands.size(); i++)
            use(n, i, operands[i]);
        return n;
    }

    // An exit with values takes one step of the run's budget; an exit without values takes none. A
    // failed assertion in this helper leaves only the helper, so the test itself would go on with
    // a block that has no exit.
    void exit(lir_block *b, std::vector<lir_node *> values)
    {
        ASSERT_NE(lir_block_make_exit(&context, b, static_cast<uint32_t>(values.size()), values.data()), nullptr);
    }

    // A null condition makes the jump unconditional. With a condition, taken is the edge for true
    // and other the edge for false, and either may be null: the run then stops if it needs that
    // edge.
    void jump(lir_block *b, lir_node *condition, lir_block *taken, lir_block *other = nullptr)
    {
        ASSERT_NE(lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_JUMP, condition, taken, other), nullptr);
    }

    // Gives the phi its value for arrivals from pred. In the tests here the jumps that create the
    // edges are set before the incoming values are added.
    void incoming(lir_block *b, lir_node *phi, lir_node *value, lir_block *pred)
    {
        ASSERT_NE(lir_phi_add_incoming(&context, b, phi, value, pred), nullptr);
    }

    // Besides returning the outcome, each call checks that the run left nothing behind: no visit
    // mark held in the graph and no current node in the context. This must hold for stopped runs
    // as well as finished ones. A test that holds marks itself, or that runs a function of another
    // context, calls lir_eval_function directly.
    RunResult run(lir_function *f, int32_t steps, uint32_t max_results = 0, lir_node **results = nullptr,
                  Trace *trace = nullptr, lir_eval_callback unhandled = nullptr, void *unhandled_data = nullptr)
    {
        bool incomplete = false;
        bool ok = lir_eval_function(&context, &pool, f, max_results, results, steps, &incomplete, unhandled,
                                    unhandled_data, trace != nullptr ? Trace::after : nullptr, trace);
        EXPECT_EQ(f->node_graph->slot_flags, 0u) << "the run's visit mark is released";
        EXPECT_EQ(context.eval_node, nullptr);
        return {ok, incomplete};
    }

    // One operation over constant operands, returned: its lanes, or nothing
    // when the run did not finish.
    // setup fills the node's payload (immediate, selectors) before the run.
    std::optional<std::vector<uint64_t>> eval(uint32_t opcode, lir_type type,
                                              std::vector<std::pair<lir_type, std::vector<uint64_t>>> operands,
                                              const std::function<void(lir_node *)> &setup = nullptr)
    {
        lir_function *f = function({type});
        lir_block *b = block(f);
        std::vector<lir_node *> values;
        for (auto &o : operands)
            values.push_back(constant(b, o.first, o.second));
        lir_node *n = op(b, opcode, type, values);
        if (setup)
            setup(n);
        exit(b, {n});
        lir_node *result = nullptr;
        // A hundred steps are far more than a few constants, one operation and the return need. An
        // incomplete run therefore means that the dispatcher refused the node and, with no
        // callback to turn to, the driver stopped.
        RunResult r = run(f, 100, 1, &result);
        EXPECT_TRUE(r.ok);
        // result is still null after a stopped run and must not be read.
        if (r.incomplete)
            return std::nullopt;
        // Results come back as constants of the returned node's type, which is what lets lanes_of
        // read them through the payload.
        EXPECT_EQ(result->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(result->type, type);
        return lanes_of(result);
    }

    // Both operands have the result's type. Operations whose operands differ from the result in
    // lane size or count go through eval.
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
    // A marker that is compared but never followed. It shows whether a stopped run wrote to the
    // caller's array, which a null start value could not tell from a written null.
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
    // The trace is shared by these runs, and the two before added nothing, so the single entry is
    // this run's constant.
    EXPECT_EQ(trace.nodes.size(), 1u);
    EXPECT_FALSE(run(f, 2, 1, &result, &trace).incomplete);
    EXPECT_EQ(lanes_of(result), std::vector<uint64_t>{7});
}

// With no nodes and no values to return there is nothing to count, so even a budget of 0 reaches
// the end. In the test above the return of one value took a step of its own.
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
    EXPECT_FALSE(run(f, 0).incomplete);
    // Any other kind stops.
    for (uint32_t kind : {CMPBE_TERM_KIND_UNKNOWN, CMPBE_TERM_KIND_BRD, CMPBE_TERM_KIND_BRND, CMPBE_TERM_KIND_CALL}) {
        // The kind is written straight into the finished block. The budget of 10 makes sure that
        // the kind, not the step count, is what stops the run.
        b->term_kind = kind;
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
        lir_block *e = block(f), *header = block(f), *out = block(f);
        lir_node *zero = constant(e, I16, {0}), *one = constant(e, I16, {1});
        jump(e, nullptr, header);
        // The loop is circular: n reads c, and c takes n on the way back. So the phi is made empty
        // first, the sum is built on it, and the incoming values follow once both jumps into the
        // header are set.
        c = lir_node_new_phi(&context, header, I16);
        ASSERT_NE(c, nullptr);
        n = op(header, CMPBE_OP_ADD, I16, {c, one});
        jump(header, n, header, out);
        incoming(header, c, zero, e);
        incoming(header, c, n, header);
        exit(out, {n});
    }
    // Kept for the tests: how often n was reported is the number of finished rounds.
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
        EXPECT_EQ(trace.nodes.size(), static_cast<size_t>(budget)) << budget;
        // Take a budget of 5: the two constants leave 3 steps, which are one whole round (phi and
        // sum) and one more phi, so n was reported (5 - 2) / 2 = 1 time. The guard is needed for
        // 0, where (0 - 2) / 2 is -1 and would turn into a huge size_t.
        size_t rounds = budget < 2 ? 0 : static_cast<size_t>((budget - 2) / 2);
        EXPECT_EQ(trace.count(n), rounds) << budget;
        EXPECT_EQ(result, nullptr);
    }
    // 2 + 256 x 2 nodes and the return.
    lir_node *result = nullptr;
    // 514 steps pay for the constants and all 256 rounds but not for the return, so this run stops
    // one step short; 515 is the smallest budget that finishes.
    EXPECT_TRUE(run(f, 514, 1, &result).incomplete);
    RunResult r = run(f, 515, 1, &result);
    EXPECT_FALSE(r.incomplete);
    ASSERT_NE(result, nullptr);
    // After 255 rounds n is 0xff and the jump still goes back. One more addition gives 0x100,
    // whose low byte is zero although the lane is not.
    EXPECT_EQ(lanes_of(result), std::vector<uint64_t>{0x100}) << "low byte 0 leaves the loop";
}

// No edge leads into the entry block at the start of a run, so a phi there has no predecessor to
// pick a value by. The run stops before it reports a node, and this counts as a stop, not as a
// failure.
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
    lir_node *k = lir_node_new_phi(&context, header, I8);
    lir_node *next = op(header, CMPBE_OP_ADD, I8, {k, step});
    jump(header, next, header, out);
    incoming(header, x, one, e);
    // x and y each take the other's value from the round before. The phis of a block must
    // therefore read their inputs before any of them is written. If x were stored first, y would
    // read the new x, its own old value, and both would be 2 from the second round on.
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
    // The pairs are (1, 2), (2, 1) and (1, 2). next goes 254, 255 and then wraps to 0 in eight
    // bits, which ends the loop after the third round, with the values back in their first order.
    EXPECT_EQ(trace.values_of(x), (std::vector<uint64_t>{1, 2, 1}));
    EXPECT_EQ(trace.values_of(y), (std::vector<uint64_t>{2, 1, 2}));
    EXPECT_EQ(trace.values_of(next), (std::vector<uint64_t>{254, 255, 0}));
    EXPECT_EQ(lanes_of(results[0]), std::vector<uint64_t>{1});
    EXPECT_EQ(lanes_of(results[1]), std::vector<uint64_t>{2});
}

TEST_F(LirEval, MaxResultsBoundsTheFilledEntries)
{
    lir_function *f = function({I32, I32, I32});
    lir_block *b = block(f);
    exit(b, {constant(b, I32, {10}), constant(b, I32, {11}), constant(b, I32, {12})});
    // A marker that must survive in the entries the driver does not fill.
    lir_node *sentinel = reinterpret_cast<lir_node *>(0x10);
    struct Case {
        uint32_t max_results;
        uint32_t filled;
    };
    // The filled count is the smaller of max_results and the number of returned values: asked for
    // 5, a function with three results fills three entries and leaves the last two alone, and with
    // 0 nothing is written.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{5, 3}}) {
        lir_node *results[5] = {sentinel, sentinel, sentinel, sentinel, sentinel};
        RunResult r = run(f, 10, c.max_results, results);
        ASSERT_FALSE(r.incomplete);
        for (uint32_t i = 0; i < 5; i++) {
            if (i < c.filled) {
                // An assertion that ends the test, since the next lines read through the pointer
                // and the marker is no node.
                ASSERT_NE(results[i], sentinel);
                EXPECT_EQ(results[i]->opcode, CMPBE_OP_CONSTANT);
                EXPECT_EQ(lanes_of(results[i]), std::vector<uint64_t>{10 + i});
            } else {
                EXPECT_EQ(results[i], sentinel) << c.max_results << " " << i;
            }
        }
    }
}

// Sixteen lanes of eight bytes give a buffer of 128 bytes, and the compare goes over the whole of
// it, so clearing only the first lane or the first few words would show.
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
    lir_type b4 = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 4);
    struct Case {
        std::vector<uint64_t> lanes;
        uint64_t want;
    };
    // Only bits 0 to 7 of lane 0 decide. 0x100 and 0x80000000 are non-zero lanes with a zero low
    // byte and take the other edge, and so does a zero lane 0 followed by three lanes of ones. 1
    // is enough to take the first edge.
    const Case cases[] = {
        {{0xffffffff, 0, 0, 0}, 1}, {{0, 0xffffffff, 0xffffffff, 0xffffffff}, 2},
        {{0x100, 0, 0, 0}, 2},      {{0x1, 0, 0, 0}, 1},
        {{0x80000000, 0, 0, 0}, 2},
    };
    for (const Case &c : cases) {
        lir_function *f = function({I32});
        lir_block *e = block(f), *t = block(f), *o = block(f);
        jump(e, constant(e, b4, c.lanes), t, o);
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
    // The condition is 1, so the run needs the edge that is null. It must stop there and not fall
    // back to the block o, which would finish the function.
    jump(e, constant(e, I32, {1}), nullptr, o);
    exit(o, {});
    RunResult r = run(f, 10);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.incomplete);
    // Two blocks without nodes jumping at each other never use the budget.
    lir_function *g = function({});
    lir_block *a = block(g), *b = block(g);
    jump(a, nullptr, b);
    jump(b, nullptr, a);
    // The budget counts nodes, and these two blocks have none, so a thousand steps would never run
    // out. The driver has to notice the cycle by itself, or this call would not return.
    r = run(g, 1000);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.incomplete);
}

// ---- Nodes nothing evaluates, and the callbacks

struct Offer {
    // Must be set before the run, because the callback dispatches the node a second time through
    // it.
    lir_context *context = nullptr;
    int calls = 0;
    // The callback's answer. True tells the driver that the buffer now holds the node's value and
    // the run may go on; false stops it.
    bool accept = true;
    uint32_t value = 0;
    bool redispatch_refused = false;
    bool buffer_kept = false;
    // Stands in for an evaluator. The order inside matters: the 0xaa pattern goes in first, then
    // the second dispatch and the check of the pattern, and only then the supplied value, which
    // would otherwise be taken for a change made by the dispatcher.
    static bool unhandled(lir_node *node, void *data)
    {
        Offer *o = static_cast<Offer *>(data);
        o->calls++;
        uint8_t *buffer = lirp_eval_buffer(node);
        uint32_t size = lir_type_get_size_bytes(node->type);
        // The dispatcher refuses it again and leaves the buffer alone.
        memset(buffer, 0xaa, size);
        // The dispatch runs before the right-hand side is looked at, so this also checks that a
        // refusal leaves no current node behind in the context.
        o->redispatch_refused = !lir_eval_node(o->context, node) && o->context->eval_node == nullptr;
        // Looks at the first and the last byte only. The size test comes first because buffer[size
        // - 1] would lie outside the buffer for a size of 0.
        o->buffer_kept = size > 0 && buffer[0] == 0xaa && buffer[size - 1] == 0xaa;
        // value fills at most the first four bytes. In a wider type the rest would keep the 0xaa
        // pattern, so the supplied values are used with 32-bit nodes.
        memcpy(buffer, &o->value, size < 4 ? size : 4);
        return o->accept;
    }
};

TEST_F(LirEval, NodesNotEvaluableGoToTheCallback)
{
    // The codes share one outcome although they differ in kind: a float subtraction with two
    // operands, a parameter whose value comes from outside the function, and codes given as plain
    // numbers, which have no operands here.
    for (uint32_t opcode : {uint32_t(CMPBE_OP_FSUB), uint32_t(CMPBE_OP_PARAMETER), 220u, 235u, 255u}) {
        lir_function *f = function({I32});
        lir_block *b = block(f);
        lir_node *x = constant(b, I32, {5});
        lir_node *n = opcode == CMPBE_OP_FSUB ? op(b, opcode, I32, {x, x}) : node(b, opcode, I32);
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
        // One offer, then the stop: the driver neither repeats the offer nor goes on to the sum
        // behind the node.
        EXPECT_EQ(refuse.calls, 1);
        // One that supplies the value lets it go on.
        Offer supply;
        supply.context = &context;
        // 37 and the constant 5 make the 42 expected below, which shows that the sum read the
        // bytes the callback wrote.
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
    // With 0 the report of the constant is refused and the trace holds one node; with 1 the sum is
    // refused and it holds two. In the second case the sum had already been computed, yet no
    // result is handed out.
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
    // Two reports for three steps: the constant and the sum.
    EXPECT_EQ(all.nodes.size(), 2u);
}

TEST_F(LirEval, NoFreeVisitMarkStopsBeforeAnyNode)
{
    lir_function *f = function({I32});
    lir_block *b = block(f);
    exit(b, {constant(b, I32, {1})});
    // Takes every mark the graph has to give, so that the driver cannot get one for itself.
    uint32_t marks[CMPBEP_GRAPH_MARK_SLOTS];
    for (uint32_t &m : marks)
        m = cmpbep_graph_new_visit_mark(f->node_graph);
    Trace trace;
    bool incomplete = false;
    lir_node *result = nullptr;
    // run cannot be used here, because it expects the mark flags to be 0 afterwards, while the
    // marks taken above must still be held. The missing mark counts as a stop and not as a
    // failure: the call returns true with incomplete set.
    EXPECT_TRUE(
        lir_eval_function(&context, &pool, f, 1, &result, 10, &incomplete, nullptr, nullptr, Trace::after, &trace));
    EXPECT_TRUE(incomplete);
    EXPECT_TRUE(trace.nodes.empty());
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(f->node_graph->slot_flags, 7u) << "the other walks keep their slots";
    for (uint32_t m : marks)
        cmpbep_graph_release_visit_mark(f->node_graph, m);
    // With the marks given back the same function finishes, so the failed attempt left nothing in
    // the way.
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
    // A parameter of 1 goes through t: v is 1 + 5 = 6 and r is 6 + 1 = 7.
    ASSERT_FALSE(run(f, 20, 1, &result, nullptr, Offer::unhandled, &param).incomplete);
    EXPECT_EQ(lanes_of(result), std::vector<uint64_t>{7});
    // Both are saved now, because the third run gives r another buffer and hands out another
    // result.
    uint8_t *first_r = lirp_eval_buffer(r);
    lir_node *first_result = result;
    // Through o, v has no value of the run: the run stops rather than
    // read v's old buffer.
    param.value = 0;
    // Starts null, so that an entry filled by the stopped run would show.
    lir_node *second = nullptr;
    RunResult s = run(f, 20, 1, &second, nullptr, Offer::unhandled, &param);
    EXPECT_TRUE(s.ok);
    EXPECT_TRUE(s.incomplete);
    EXPECT_EQ(second, nullptr);
    // Through t again: new buffers, however the old ones were scribbled on,
    // and the first run's results still read as they were.
    memset(first_r, 0xee, 4);
    memset(lirp_eval_buffer(v), 0xee, 4);
    param.value = 1;
    ASSERT_FALSE(run(f, 20, 1, &second, nullptr, Offer::unhandled, &param).incomplete);
    EXPECT_EQ(lanes_of(second), std::vector<uint64_t>{7});
    EXPECT_NE(lirp_eval_buffer(r), first_r);
    // A result is a view and no copy: the first result's lanes are r's first buffer itself, and
    // the 0xee bytes written above appear in it. A caller may rely on a result only while that
    // buffer lives and nobody writes to it.
    EXPECT_NE(second, first_result);
    EXPECT_EQ(lanes_of(first_result), std::vector<uint64_t>{0xeeeeeeee}) << "the old view points at the old buffer";
}

// Allocation callbacks that fail after a number of chunks.
int chunks_left = 0;
// Uses up one chunk for each call and returns null once the count is gone. The count is shared by
// the whole file, so the test sets it again for each new pool.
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
    // The loop has no end condition of its own. It breaks at the first count that lets the run
    // finish, and the assertion below ends the test if even 19 chunks are not enough.
    for (int chunks = 1;; chunks++) {
        ASSERT_LT(chunks, 20);
        cmpbep_allocator failing;
        cmpbep_allocator_init(&failing, failing_alloc, lir_test::test_free);
        cmpbep_pool small;
        // Set before the pool is initialised, since that draws on the same count. The loop starts
        // at 1 and not 0 because the initialisation itself has to succeed; with 1 it is the run
        // that fails.
        chunks_left = chunks;
        ASSERT_EQ(cmpbep_pool_init(&small, 128, &failing), 1);
        bool incomplete = false;
        lir_node *result = nullptr;
        bool ok =
            lir_eval_function(&context, &small, f, 1, &result, 10, &incomplete, nullptr, nullptr, nullptr, nullptr);
        // The visit mark belongs to the function's graph and not to the pool, so destroying the
        // pool would not give it back. Each failing path of the driver has to release it.
        EXPECT_EQ(f->node_graph->slot_flags, 0u);
        if (ok) {
            EXPECT_FALSE(incomplete);
            ASSERT_NE(result, nullptr);
            // Lane 1 is 2 + 2. It is read before the pool is destroyed, as the lanes lie in the
            // pool's memory.
            EXPECT_EQ(lanes_of(result)[1], 4u);
            cmpbep_pool_destroy(&small);
            break;
        }
        failures++;
        EXPECT_TRUE(incomplete) << chunks;
        EXPECT_EQ(result, nullptr) << chunks;
        cmpbep_pool_destroy(&small);
    }
    // Asks for failures at three or more different chunk counts, so that the allocation errors
    // were met at several stages of the run and not only at its first request.
    EXPECT_GE(failures, 3);
}

// ---- Views and stores

TEST_F(LirEval, OperandViewsReadLikeConstants)
{
    // A callback that looks at the operand views in the middle of a run, while the operand buffers
    // are live. The views are slots in the context, one for each operand index, and a request for
    // an index fills its slot anew. A view is therefore good only until the same index is asked
    // for again, by whichever node.
    struct Probe {
        lir_context *context;
        lir_node *a, *b, *k;
        bool checked = false;
        static bool unhandled(lir_node *node, void *data)
        {
            Probe *p = static_cast<Probe *>(data);
            // Operand 1 is asked for before operand 0 and both are read afterwards, which shows
            // that filling one slot leaves the other alone.
            lir_node *v1 = lir_eval_operand_view(node, 1);
            lir_node *v0 = lir_eval_operand_view(node, 0);
            EXPECT_EQ(v1, &p->context->eval_views[1]);
            EXPECT_EQ(v0, &p->context->eval_views[0]);
            EXPECT_EQ(v1->opcode, CMPBE_OP_CONSTANT);
            EXPECT_EQ(v1->type, p->b->type);
            // The view points at the operand's own buffer, so no lanes are copied and a later
            // change of the buffer would show through the view.
            EXPECT_EQ(v1->payload.lanes, lirp_eval_buffer(p->b));
            EXPECT_EQ(lir_const_get_lane_bits(v0, 2), 0x33u) << "read as a constant";
            EXPECT_EQ(lir_const_get_lane_bits(v1, 0), 0x1234u);
            // Operand 1 again: the same slot; views of other indices hold.
            EXPECT_EQ(lir_eval_operand_view(node, 1), v1);
            EXPECT_EQ(v0->type, p->a->type);
            // Operand 1 of another node takes the slot over.
            EXPECT_EQ(lir_eval_operand_view(p->b, 1), v1);
            // Operand 1 of the sum is the constant k, so the slot now names k. v1 is the same
            // pointer as before, but it reads 0x234 where it read 0x1234.
            EXPECT_EQ(v1->payload.lanes, lirp_eval_buffer(p->k));
            EXPECT_EQ(lir_const_get_lane_bits(v1, 0), 0x234u);
            // The node has two operands, so index 2 is already past its end. Both calls must give
            // null and not a slot that still holds another node's operand.
            EXPECT_EQ(lir_eval_operand_view(node, 2), nullptr);
            EXPECT_EQ(lir_eval_operand_view(node, 16), nullptr);
            p->checked = true;
            return true;
        }
    };
    lir_function *f = function({});
    lir_block *b = block(f);
    // b stays null here and is filled in two lines below, once the sum exists. 0x1000 + 0x234
    // gives the 0x1234 that the callback expects.
    Probe probe{&context, constant(b, int_type(0, 4), {0x11, 0x22, 0x33, 0x44}), nullptr, constant(b, I16, {0x234})};
    lir_node *computed = op(b, CMPBE_OP_ADD, I16, {constant(b, I16, {0x1000}), probe.k});
    probe.b = computed;
    // The subtraction has no evaluator, so the run offers it to the callback with its operands
    // computed. Nothing reads its value, and the exit returns nothing.
    op(b, CMPBE_OP_FSUB, I32, {probe.a, computed});
    exit(b, {});
    ASSERT_FALSE(run(f, 10, 0, nullptr, nullptr, Probe::unhandled, &probe).incomplete);
    EXPECT_TRUE(probe.checked);
}

// The stores work on a bare node with a type and a buffer, so no context and no run are needed.
// They take the lane type as an argument of their own: its lane count says how much is written,
// while the node's own type sets the limit.
TEST(LirEvalStore, LaneCountOfTheTypeWithinTheBuffer)
{
    // Twice the eight bytes that the node's type of two 32-bit lanes covers. The second half is
    // there to catch a store that runs past the end.
    uint8_t buffer[16];
    lir_node node{};
    node.type = int_type(2, 2);
    lirp_eval_set_buffer(&node, buffer);
    // The stores reach the node through this pointer and return it. When it is null, as in the
    // last check, they return null and have nowhere to write.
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
    // 0xee marks the bytes a store must leave alone. The 64-bit row asks for two lanes, 16 bytes,
    // but the node covers only 8, so the second lane is dropped. The 16-bit row writes three
    // lanes, 6 bytes, and the last two bytes keep their pattern.
    const Case cases[] = {
        {"32-bit lanes of the node's type",
         [&] { return lir_eval_store_lanes_32(&current, node.type, lanes32); },
         {1, 0, 0, 0, 2, 0, 0, 0}},
        {"a type of one lane",
         [&] { return lir_eval_store_lanes_32(&current, int_type(2, 1), lanes32); },
         {1, 0, 0, 0, 0xee, 0xee, 0xee, 0xee}},
        {"64-bit lanes stop at the buffer's end",
         [&] { return lir_eval_store_lanes_64(&current, int_type(3, 2), lanes64); },
         {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
        {"16-bit lanes",
         [&] { return lir_eval_store_lanes_16(&current, int_type(1, 3), lanes16); },
         {0xaa, 0xaa, 0xbb, 0xbb, 0xcc, 0xcc, 0xee, 0xee}},
        {"8-bit lanes",
         [&] { return lir_eval_store_lanes_8(&current, int_type(0, 2), lanes8); },
         {9, 8, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}},
        {"no lanes",
         [&] { return lir_eval_store_lanes_8(&current, int_type(0, 0), lanes8); },
         {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}},
    };
    for (const Case &c : cases) {
        // Filled again for each case, or the bytes of the case before would pass as written.
        memset(buffer, 0xee, sizeof buffer);
        EXPECT_EQ(c.store(), &node) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), c.want) << c.what;
        EXPECT_EQ(buffer[8], 0xee) << c.what;
    }
    current = nullptr;
    EXPECT_EQ(lir_eval_store_lanes_32(&current, node.type, lanes32), nullptr);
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
    // 200 + 100 is 300, or 0x12c, and the low byte 0x2c is 44. 300 * 300 is 90000, less 65536 is
    // 24464. 0xffff times itself is -1 times -1 in 16 bits, so 1. In the last row only lane 15
    // differs in its second operand: 15 - 16 is -1, or 255.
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

// No input may trap, although the host's own division would on two of them. A zero divisor gives
// all ones at the lane's width, for signed and unsigned lanes alike, and the smallest signed value
// divided by -1 gives itself back.
TEST_F(LirEval, DivisionRulesAtEveryLaneSize)
{
    // The smallest signed value of each lane width, the one whose negation does not fit.
    const uint64_t m8 = 0x80, m16 = 0x8000, m32 = 0x80000000u, m64 = 1ull << 63;
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type;
        std::vector<uint64_t> a, b, want;
    };
    // Signed quotients go toward zero. In the 8-bit row 0xf9 is -7, and -7 / 2 gives -3, 0xfd, not
    // -4; 0x81 is -127, and divided by 127 it gives -1. In the 32-bit row 100 / -10 is -10,
    // 0xfffffff6. Zero divisors sit beside ordinary ones, so a bad lane must not spoil its
    // neighbours.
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
    // 0x33800000 is 2^-24, half a step above 1.0. From 0x3f800000 the tie goes back to the even
    // pattern, from 0x3f800001 it goes up to 0x3f800002. In the f32 product, (1 + 2^-12) squared
    // is 1 + 2^-11 + 2^-24, again a tie, and goes to the even 0x3f801000. The f16 product is 3 *
    // -2 = -6.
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
    // NaNs keep their fraction, and signalling ones stay signalling: 0x7c01 becomes 0xfc01. A
    // negation computed as 0 - x would turn them quiet and would give +0 for +0, where -0 is
    // wanted.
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
    // The first six are 1, 3, -5, 0, infinity and the smallest subnormal. The loop below then adds
    // patterns from 1.0 up to 1.125 in odd steps, so that many different low bits reach the
    // models.
    std::vector<uint64_t> inputs = {0x3f800000, 0x40400000, 0xc0a00000, 0, 0x7f800000, 0x00000001};
    for (uint32_t x = 0x3f800000; x < 0x3f900000; x += 0x111)
        inputs.push_back(x);
    // Rounds the count up to a multiple of sixteen and pads with 1.0. The loop below takes sixteen
    // inputs at a time, and its iterators would otherwise run past the end in the last batch.
    inputs.resize((inputs.size() + 15) / 16 * 16, 0x3f800000);
    // Both variants of the target: with and without instruction table 2;
    // the evaluator reads the target's features, so they differ somewhere.
    const lir_type f32x16 = float_type(2, 16);
    std::vector<uint64_t> seen[2];
    for (bool table2 : {false, true}) {
        // Both features are set before the model is created, because it takes them over at that
        // point. The evaluator has to arrive at the same variant from the same options.
        set_feature(HWFEAT_FAMILY_DROVANE, true);
        set_feature(48, table2);
        drovane_eval_context *model = softfloat_target_context_new(options.gpu.features);
        ASSERT_NE(model, nullptr);
        for (size_t i = 0; i < inputs.size(); i += 16) {
            std::vector<uint64_t> x(inputs.begin() + i, inputs.begin() + i + 16);
            auto rcp = eval(CMPBE_OP_RCP, f32x16, {{f32x16, x}});
            auto rsq = eval(CMPBE_OP_RSQRT, f32x16, {{f32x16, x}});
            ASSERT_TRUE(rcp.has_value() && rsq.has_value());
            for (size_t k = 0; k < 16; k++) {
                // The expected lanes are the model's own output and not literals, so this holds
                // the evaluator to the model and does not judge the model.
                EXPECT_EQ((*rcp)[k], drovane_eval_rcp(static_cast<uint32_t>(x[k]), model)) << std::hex << x[k];
                EXPECT_EQ((*rsq)[k], drovane_eval_rsqrt(static_cast<uint32_t>(x[k]), model)) << std::hex << x[k];
                seen[table2].push_back((*rcp)[k]);
            }
        }
        drovane_eval_context_free(model);
    }
    // Without this check the test would also pass if the table feature had no effect on either
    // side.
    EXPECT_NE(seen[0], seen[1]);
    // The reciprocals of 1 and -2 in binary16 are 1 and -0.5, exact values that can be written
    // down. The binary64 forms after it are approximations and are compared with the softfloat
    // functions instead.
    auto h = eval(CMPBE_OP_RCP, float_type(1, 2), {{float_type(1, 2), {0x3c00, 0xc000}}});
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(*h, (std::vector<uint64_t>{0x3c00, 0xb800}));
    auto d = eval(CMPBE_OP_RCP, float_type(3, 1), {{float_type(3, 1), {0x4000000000000000ull}}});
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ((*d)[0], softfloat_f64_rcp_approx(0x4000000000000000ull));
    auto q = eval(CMPBE_OP_RSQRT, float_type(3, 1), {{float_type(3, 1), {0x4010000000000000ull}}});
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ((*q)[0], softfloat_f64_rsqrt_approx(0x4010000000000000ull));
}

TEST_F(LirEval, ExactWidenings)
{
    auto h = eval(CMPBE_OP_FEXT, float_type(2, 3), {{float_type(1, 3), {0x3c00, 0x0001, 0xfc00}}});
    ASSERT_TRUE(h.has_value());
    // 0x0001 is the smallest binary16 subnormal, 2^-24, which is an ordinary number in binary32:
    // 0x33800000. The exponent has to be worked out anew, not just moved over.
    EXPECT_EQ(*h, (std::vector<uint64_t>{0x3f800000, 0x33800000, 0xff800000}));
    auto s = eval(CMPBE_OP_FEXT, float_type(3, 2), {{float_type(2, 2), {0x3f800001, 0x00000001}}});
    ASSERT_TRUE(s.has_value());
    // The smallest binary32 subnormal is 2^-149 and becomes a normal binary64 number; the exponent
    // field 0x36a is 874, and 874 - 1023 is -149.
    EXPECT_EQ(*s, (std::vector<uint64_t>{0x3ff0000020000000ull, 0x36a0000000000000ull}));
    // binary16 to binary64 goes through both widenings.
    auto d = eval(CMPBE_OP_FEXT, float_type(3, 2), {{float_type(1, 2), {0x3c00, 0x0001}}});
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, (std::vector<uint64_t>{0x3ff0000000000000ull, 0x3e70000000000000ull}));
}

TEST_F(LirEval, LaneSizesWithoutARuleAreNotEvaluated)
{
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type;
        uint32_t operands;
    };
    // The refusals have to come from the operation's rules and not from the buffers: class 4 lanes
    // take eight bytes like class 3, so the values would fit.
    const Case cases[] = {
        {"f16 rsqrt", CMPBE_OP_RSQRT, float_type(1, 1), 1},
        {"8-bit rcp", CMPBE_OP_RCP, int_type(0, 1), 1},
        {"8-bit rsqrt", CMPBE_OP_RSQRT, int_type(0, 1), 1},
        {"8-bit fadd", CMPBE_OP_FADD, int_type(0, 1), 2},
        {"8-bit fmul", CMPBE_OP_FMUL, int_type(0, 1), 2},
        {"8-bit fneg", CMPBE_OP_FNEG, int_type(0, 1), 1},
        {"class 4 add", CMPBE_OP_ADD, lir_type_make(LIR_TYPE_KIND_INT, 4, 1), 2},
        {"class 4 select", CMPBE_OP_SELECT, lir_type_make(LIR_TYPE_KIND_INT, 4, 1), 3},
        {"class 4 bitcast", CMPBE_OP_BITCAST, lir_type_make(LIR_TYPE_KIND_INT, 4, 1), 1},
        {"class 4 all-lanes reduction", CMPBE_OP_BITCMP_ALL, lir_type_make(LIR_TYPE_KIND_INT, 4, 1), 2},
        {"class 4 any-lane reduction", CMPBE_OP_BITCMP_ANY, lir_type_make(LIR_TYPE_KIND_INT, 4, 1), 2},
        {"class 4 projection", CMPBE_OP_PROJECT_W, lir_type_make(LIR_TYPE_KIND_FLOAT, 4, 1), 1},
    };
    for (const Case &c : cases) {
        // Parentheses, so this makes c.operands copies of one operand. Each has the result's own
        // type, which leaves the lane size as the only reason for a refusal.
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

// ---- Select, reinterpretation, boolean widening and reductions

const uint64_t ONES = ~0ull;

// A true lane that an operation writes is all ones at its width. As inputs to a widening or
// conversion other non-zero patterns count as true as well, which the rows with 0x80 or 0x100
// check.
lir_type bool_type(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_BOOL, size_class, lanes);
}

TEST_F(LirEval, SelectTakesOperandZeroWhereTheMaskIsSet)
{
    struct Case {
        const char *what;
        lir_type type;
        std::vector<uint64_t> a, b, mask, want;
    };
    // The choice is made bit by bit, (a & mask) | (b & ~mask). In the first row 0x1234 & 0x0f0f is
    // 0x0204 and 0xabcd & 0xf0f0 is 0xa0c0, together 0xa2c4. A mask lane that is neither all ones
    // nor zero thus mixes the two values inside a lane.
    const Case cases[] = {
        {"16-bit bits mixed", int_type(1, 1), {0x1234}, {0xabcd}, {0x0f0f}, {0xa2c4}},
        {"8-bit boolean masks", int_type(0, 3), {1, 2, 3}, {4, 5, 6}, {0xff, 0, 0xff}, {1, 5, 3}},
        {"32-bit", int_type(2, 2), {0xffffffff, 7}, {0, 9}, {0x80000001, 0}, {0x80000001, 9}},
        {"64-bit halves",
         int_type(3, 1),
         {0x1111111111111111ull},
         {0x2222222222222222ull},
         {0xffffffff00000000ull},
         {0x1111111122222222ull}},
    };
    for (const Case &c : cases) {
        // The mask comes last, as the third operand, and has the same lane size as the values it
        // chooses between.
        auto got = eval(CMPBE_OP_SELECT, c.type, {{c.type, c.a}, {c.type, c.b}, {c.type, c.mask}});
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(*got, c.want) << c.what;
    }
}

TEST_F(LirEval, BitcastRereadsTheOperandsBytes)
{
    struct Case {
        const char *what;
        lir_type type, operand;
        std::vector<uint64_t> a, want;
    };
    // The bytes are carried over in memory order, lane 0 first, so two 32-bit lanes 1 and 2 read
    // as 0x0000000200000001. The first row needs 16 result bytes from a 12-byte operand, so the
    // upper half of its second lane has to come from nowhere and is zero.
    const Case cases[] = {
        {"3 x 32 as 2 x 64: the high half past the operand is zero",
         int_type(3, 2),
         int_type(2, 3),
         {1, 2, 3},
         {0x0000000200000001ull, 3}},
        {"64 as 4 x 16", int_type(1, 4), int_type(3, 1), {0x0004000300020001ull}, {1, 2, 3, 4}},
        {"the operand's trailing bytes dropped", int_type(2, 2), int_type(2, 4), {1, 2, 3, 4}, {1, 2}},
        {"float bits as an integer", int_type(2, 1), float_type(2, 1), {0x3f800000}, {0x3f800000}},
        {"16 x 8 as 2 x 64",
         int_type(3, 2),
         int_type(0, 16),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {0x0807060504030201ull, 0x100f0e0d0c0b0a09ull}},
    };
    for (const Case &c : cases) {
        auto got = eval(CMPBE_OP_BITCAST, c.type, {{c.operand, c.a}});
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(*got, c.want) << c.what;
    }
}

TEST_F(LirEval, BooleanWideningAndBooleansToFloat)
{
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type, operand;
        std::vector<uint64_t> a;
        // Nothing stands for a pair of lane sizes that must be refused, which is a result to check
        // like any other.
        std::optional<std::vector<uint64_t>> want;
    };
    // Widening needs a result lane strictly wider than the operand's; equal or narrower lanes are
    // refused and not copied. The conversion to float has no such limit, as a lane only becomes 0
    // or 1.0 in the result's format: 64-bit to 64-bit and 32-bit down to binary16 both work. -0
    // never appears.
    const Case cases[] = {
        {"8 to 16, a non-canonical true",
         CMPBE_OP_BOOL_WIDEN,
         bool_type(1, 3),
         bool_type(0, 3),
         {1, 0, 0x80},
         std::vector<uint64_t>{0xffff, 0, 0xffff}},
        {"8 to 64", CMPBE_OP_BOOL_WIDEN, bool_type(3, 2), bool_type(0, 2), {0xff, 0}, std::vector<uint64_t>{ONES, 0}},
        {"16 to 32",
         CMPBE_OP_BOOL_WIDEN,
         bool_type(2, 2),
         bool_type(1, 2),
         {0, 0x100},
         std::vector<uint64_t>{0, 0xffffffff}},
        {"16 to 64", CMPBE_OP_BOOL_WIDEN, bool_type(3, 1), bool_type(1, 1), {0x8000}, std::vector<uint64_t>{ONES}},
        {"32 to 64",
         CMPBE_OP_BOOL_WIDEN,
         bool_type(3, 2),
         bool_type(2, 2),
         {0x80000000, 0},
         std::vector<uint64_t>{ONES, 0}},
        {"32 to 32 is no widening", CMPBE_OP_BOOL_WIDEN, bool_type(2, 1), bool_type(2, 1), {1}, std::nullopt},
        {"64 to 32 is no widening", CMPBE_OP_BOOL_WIDEN, bool_type(2, 1), bool_type(3, 1), {1}, std::nullopt},
        {"8-bit 0x80 and 0 to binary32",
         CMPBE_OP_BOOL_TO_FLOAT,
         float_type(2, 2),
         bool_type(0, 2),
         {0x80, 0},
         std::vector<uint64_t>{0x3f800000, 0}},
        {"32-bit lanes to binary16",
         CMPBE_OP_BOOL_TO_FLOAT,
         float_type(1, 3),
         bool_type(2, 3),
         {0, 2, 0xffffffff},
         std::vector<uint64_t>{0, 0x3c00, 0x3c00}},
        {"64-bit lanes to binary64",
         CMPBE_OP_BOOL_TO_FLOAT,
         float_type(3, 2),
         bool_type(3, 2),
         {1ull << 63, 0},
         std::vector<uint64_t>{0x3ff0000000000000ull, 0}},
        {"16-bit lanes to binary64",
         CMPBE_OP_BOOL_TO_FLOAT,
         float_type(3, 1),
         bool_type(1, 1),
         {1},
         std::vector<uint64_t>{0x3ff0000000000000ull}},
        {"no 8-bit float format", CMPBE_OP_BOOL_TO_FLOAT, int_type(0, 1), bool_type(0, 1), {1}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(c.opcode, c.type, {{c.operand, c.a}}), c.want) << c.what;
}

TEST_F(LirEval, BitPatternReductionsAtEveryLaneSize)
{
    struct Case {
        const char *what;
        uint32_t opcode;
        // Goes into the node's immediate. 0 asks for equal lanes, and other values ask for unequal
        // ones, as the row with 7 shows.
        uint32_t flag;
        std::vector<uint64_t> a, b;
        bool holds;
    };
    const Case cases[] = {
        {"all equal of (1, 2), (1, 3)", CMPBE_OP_BITCMP_ALL, 0, {1, 2}, {1, 3}, false},
        {"any unequal of (1, 2), (1, 3)", CMPBE_OP_BITCMP_ANY, 1, {1, 2}, {1, 3}, true},
        {"all equal of equal vectors", CMPBE_OP_BITCMP_ALL, 0, {5, 6}, {5, 6}, true},
        {"any unequal of equal vectors", CMPBE_OP_BITCMP_ANY, 1, {5, 6}, {5, 6}, false},
        {"all unequal, any non-zero flag", CMPBE_OP_BITCMP_ALL, 7, {1, 2}, {3, 4}, true},
        {"all unequal fails on one equal lane", CMPBE_OP_BITCMP_ALL, 1, {1, 2}, {3, 2}, false},
        {"any equal in the last lane", CMPBE_OP_BITCMP_ANY, 0, {1, 2}, {3, 2}, true},
        {"any equal of none", CMPBE_OP_BITCMP_ANY, 0, {1, 2}, {3, 4}, false},
    };
    for (uint32_t size_class = 0; size_class < 4; size_class++) {
        // All ones at the lane's width: for class 1, (1 << 16) - 1 = 0xffff. Class 3 needs its own
        // branch because a shift by 64 is undefined.
        const uint64_t mask = size_class == 3 ? ONES : (1ull << (8 << size_class)) - 1;
        lir_type type = int_type(size_class, 2);
        for (const Case &c : cases) {
            auto got =
                eval(c.opcode, type, {{type, c.a}, {type, c.b}}, [&](lir_node *n) { n->payload.imm.value = c.flag; });
            ASSERT_TRUE(got.has_value()) << c.what << " " << size_class;
            uint64_t want = c.holds ? mask : 0;
            // A reduction has a single answer, but it is written to both lanes of the result, so
            // that it can serve as a mask for the whole vector.
            EXPECT_EQ(*got, (std::vector<uint64_t>{want, want})) << c.what << " " << size_class;
        }
    }
    // Raw bits: +0 and -0 differ, a NaN equals itself.
    lir_type f = float_type(2, 2);
    auto got = eval(CMPBE_OP_BITCMP_ALL, f, {{f, {0, 0x7fc00001}}, {f, {0x80000000, 0x7fc00001}}});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (std::vector<uint64_t>{0, 0}));
    // The lane comparators called on their own, with all ones for true. They compare bits, so a
    // NaN equals itself; flag 3 asks for unequal, and 1 against 1 gives 0.
    EXPECT_EQ(lir_eval_lane_eq_32(0, 0x7fc00001, 0x7fc00001), 0xffffffffu);
    EXPECT_EQ(lir_eval_lane_eq_32(3, 1, 1), 0u);
    EXPECT_EQ(lir_eval_lane_eq_64(0, 1, 1ull << 32), 0u);
    EXPECT_EQ(lir_eval_lane_eq_64(2, 1, 1ull << 32), ONES);
}

// Counts comparator calls, to see the reductions stop at the deciding lane.
int comparisons = 0;
// Leaves the answer to the real comparator, so the reduction takes the same decisions as it would
// without the count.
uint64_t counting_cmp64(uint32_t flag, uint64_t a, uint64_t b)
{
    comparisons++;
    return lir_eval_lane_eq_64(flag, a, b);
}
uint32_t counting_cmp32(uint32_t flag, uint32_t a, uint32_t b)
{
    comparisons++;
    return lir_eval_lane_eq_32(flag, a, b);
}

TEST_F(LirEval, ReductionsStopAtTheDecidingLane)
{
    // Calls a reduction handler from inside a run, where the operand buffers are live, and hands
    // it a counting comparator that the dispatcher would not use.
    struct Probe {
        lir_context *context;
        bool all;
        uint64_t lane0 = 0;
        static bool unhandled(lir_node *node, void *data)
        {
            Probe *p = static_cast<Probe *>(data);
            // The handler is called directly and not by the dispatcher, so the current node has to
            // be set by hand. It is cleared again afterwards because run expects none at the end.
            p->context->eval_node = node;
            lir_node *r = p->all ? lir_eval_cmp_all_64(p->context, node, counting_cmp64)
                                 : lir_eval_cmp_any_32(p->context, node, counting_cmp32);
            p->context->eval_node = nullptr;
            // lane0 starts at zero, so after a 4-byte copy its upper half is zero and it can be
            // compared with 0xffffffff.
            memcpy(&p->lane0, lirp_eval_buffer(node), p->all ? 8 : 4);
            return r == node;
        }
    };
    for (bool all : {true, false}) {
        lir_type type = int_type(all ? 3 : 2, 4);
        lir_function *f = function({});
        lir_block *b = block(f);
        // Lane 1 decides both: unequal for all-equal, equal for any-equal.
        lir_node *n = op(b, CMPBE_OP_FSUB, type,
                         {constant(b, type, {1, 2, 3, 4}), constant(b, type, {all ? 1u : 9u, all ? 9u : 2u, 3, 4})});
        // Flag 0 asks for equal lanes in both forms.
        n->payload.imm.value = 0;
        exit(b, {});
        Probe probe{&context, all};
        comparisons = 0;
        ASSERT_FALSE(run(f, 10, 0, nullptr, nullptr, Probe::unhandled, &probe).incomplete) << all;
        // Lane 0 leaves both questions open: 1 equals 1 for the all form, and 1 differs from 9 for
        // the any form. Lane 1 settles both, so lanes 2 and 3, which are equal, must not be
        // compared any more.
        EXPECT_EQ(comparisons, 2) << all;
        EXPECT_EQ(probe.lane0, all ? 0u : 0xffffffffu) << all;
    }
}

TEST_F(LirEval, DerivativeIsZero)
{
    // The operand lanes are all different and non-zero as given, so a handler that copied its
    // operand or took a difference of lanes would show. Types with fewer lanes drop the surplus
    // values.
    for (lir_type type : {float_type(1, 4), float_type(2, 3), float_type(3, 2)}) {
        auto got = eval(CMPBE_OP_TEX_162, type, {{type, {0x3c00, 0x4000, 0x4200, 0x4400}}});
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, std::vector<uint64_t>(lir_type_get_vector_width(type), 0));
    }
}

// ---- Lane-width conversions

TEST_F(LirEval, LaneWidthConversions)
{
    // 33 bits long, so that a cut to 32, 16 or 8 bits loses something in each case.
    const uint64_t x = 0x123456789ull;
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type, operand;
        std::vector<uint64_t> a;
        std::optional<std::vector<uint64_t>> want;
    };
    using L = std::vector<uint64_t>;
    // The signed narrowing clamps where a truncation keeps the low bits: 40000 becomes 32767 and
    // -40000 becomes 0x8000, but 0xabcd1234 is cut to 0x1234. In the 16-bit row typed as 32, the
    // bytes 0x34 and 0x78 are written side by side and read back as 0x7834. Zero extension also
    // accepts equal lane sizes and then copies; sign extension does not.
    const Case cases[] = {
        {"bool to int 8 to 32",
         CMPBE_OP_BOOL_TO_INT,
         int_type(2, 4),
         bool_type(0, 4),
         {0, 1, 0x80, 0xff},
         L{0, 1, 1, 1}},
        {"bool to int 64 to 8", CMPBE_OP_BOOL_TO_INT, int_type(0, 2), bool_type(3, 2), {1ull << 40, 0}, L{1, 0}},
        {"bool to int 16 to 16", CMPBE_OP_BOOL_TO_INT, int_type(1, 2), bool_type(1, 2), {0xffff, 0}, L{1, 0}},
        {"int to bool 32 to 8",
         CMPBE_OP_INT_TO_BOOL,
         bool_type(0, 3),
         int_type(2, 3),
         {0, 2, 0xffffffff},
         L{0, 0xff, 0xff}},
        {"int to bool 32 to 64", CMPBE_OP_INT_TO_BOOL, bool_type(3, 2), int_type(2, 2), {0, 2}, L{0, ONES}},
        {"int to bool 8 to 16", CMPBE_OP_INT_TO_BOOL, bool_type(1, 2), int_type(0, 2), {0x80, 0}, L{0xffff, 0}},
        {"trunc 64 to 32", CMPBE_OP_TRUNC, int_type(2, 1), int_type(3, 1), {x}, L{0x23456789}},
        {"trunc 64 to 16", CMPBE_OP_TRUNC, int_type(1, 1), int_type(3, 1), {x}, L{0x6789}},
        {"trunc 64 to 8", CMPBE_OP_TRUNC, int_type(0, 1), int_type(3, 1), {x}, L{0x89}},
        {"trunc 32 to 16", CMPBE_OP_TRUNC, int_type(1, 2), int_type(2, 2), {0xabcd1234, 5}, L{0x1234, 5}},
        {"trunc 16 to 8", CMPBE_OP_TRUNC, int_type(0, 1), int_type(1, 1), {0x1234}, L{0x34}},
        // A 64-bit result of a 64-bit operand takes the 32-bit path: two
        // packed 32-bit lanes over the zeroed buffer.
        {"trunc 64 typed as 64 writes 32-bit lanes",
         CMPBE_OP_TRUNC,
         int_type(3, 2),
         int_type(3, 2),
         {x, 0xaaaabbbbccccddddull},
         L{0xccccdddd23456789ull, 0}},
        {"trunc 16 typed as 32 writes 8-bit lanes",
         CMPBE_OP_TRUNC,
         int_type(2, 2),
         int_type(1, 2),
         {0x1234, 0x5678},
         L{0x7834, 0}},
        {"bool narrow 32 to 16", CMPBE_OP_BOOL_NARROW, bool_type(1, 2), bool_type(2, 2), {0xffffffff, 0}, L{0xffff, 0}},
        {"bool narrow 64 to 8", CMPBE_OP_BOOL_NARROW, bool_type(0, 2), bool_type(3, 2), {ONES, 0}, L{0xff, 0}},
        {"snarrow 32 to 16",
         CMPBE_OP_SNARROW_SAT,
         int_type(1, 4),
         int_type(2, 4),
         {40000, static_cast<uint32_t>(-40000), static_cast<uint32_t>(-32768), 1234},
         L{32767, 0x8000, 0x8000, 1234}},
        {"snarrow 64 to 32",
         CMPBE_OP_SNARROW_SAT,
         int_type(2, 3),
         int_type(3, 3),
         {1ull << 31, static_cast<uint64_t>(-(1ll << 31) - 1), static_cast<uint64_t>(-5)},
         L{0x7fffffff, 0x80000000, 0xfffffffb}},
        {"snarrow 16 to 8",
         CMPBE_OP_SNARROW_SAT,
         int_type(0, 3),
         int_type(1, 3),
         {200, 0xff38, 0xff80},
         L{127, 0x80, 0x80}},
        {"sext 8 to 32", CMPBE_OP_SEXT, int_type(2, 2), int_type(0, 2), {0x80, 0x7f}, L{0xffffff80, 0x7f}},
        {"sext 8 to 16", CMPBE_OP_SEXT, int_type(1, 1), int_type(0, 1), {0xfe}, L{0xfffe}},
        {"sext 16 to 64", CMPBE_OP_SEXT, int_type(3, 1), int_type(1, 1), {0x8000}, L{0xffffffffffff8000ull}},
        {"sext 32 to 64",
         CMPBE_OP_SEXT,
         int_type(3, 2),
         int_type(2, 2),
         {0x7fffffff, 0x80000000},
         L{0x7fffffff, 0xffffffff80000000ull}},
        {"zext 8 to 32", CMPBE_OP_ZEXT, int_type(2, 1), int_type(0, 1), {0x80}, L{0x80}},
        {"zext 16 to 64", CMPBE_OP_ZEXT, int_type(3, 1), int_type(1, 1), {0xffff}, L{0xffff}},
        {"zext 8 to 8 copies", CMPBE_OP_ZEXT, int_type(0, 2), int_type(0, 2), {0xff, 0x80}, L{0xff, 0x80}},
        {"zext 32 to 32 copies", CMPBE_OP_ZEXT, int_type(2, 1), int_type(2, 1), {0xdeadbeef}, L{0xdeadbeef}},
        {"zext 64 to 64 copies", CMPBE_OP_ZEXT, int_type(3, 1), int_type(3, 1), {ONES - 1}, L{ONES - 1}},
        {"four lanes of eight",
         CMPBE_OP_SEXT,
         int_type(2, 4),
         int_type(0, 8),
         {1, 0xff, 3, 0x80, 5, 6, 7, 8},
         L{1, 0xffffffff, 3, 0xffffff80}},
        // Pairs without a path.
        {"trunc of 8-bit lanes", CMPBE_OP_TRUNC, int_type(0, 1), int_type(0, 1), {1}, std::nullopt},
        {"bool narrow of 8-bit lanes", CMPBE_OP_BOOL_NARROW, bool_type(1, 1), bool_type(0, 1), {1}, std::nullopt},
        {"snarrow of 8-bit lanes", CMPBE_OP_SNARROW_SAT, int_type(0, 1), int_type(0, 1), {1}, std::nullopt},
        {"sext 32 to 32", CMPBE_OP_SEXT, int_type(2, 1), int_type(2, 1), {1}, std::nullopt},
        {"sext 32 to 16", CMPBE_OP_SEXT, int_type(1, 1), int_type(2, 1), {1}, std::nullopt},
        {"sext 64 to 64", CMPBE_OP_SEXT, int_type(3, 1), int_type(3, 1), {1}, std::nullopt},
        {"zext 32 to 16", CMPBE_OP_ZEXT, int_type(1, 1), int_type(2, 1), {1}, std::nullopt},
        {"zext 64 to 32", CMPBE_OP_ZEXT, int_type(2, 1), int_type(3, 1), {1}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(c.opcode, c.type, {{c.operand, c.a}}), c.want) << c.what;
}

// ---- Swizzle and combine

// The selector bytes given, the rest unused.
std::function<void(lir_node *)> selectors(std::vector<int8_t> bytes)
{
    // The bytes are captured by value because the returned function outlives the argument. The
    // whole selector array is set to -1 first, the mark of an unused lane, so nothing left from
    // the node's creation can act as a selector.
    return [bytes](lir_node *n) {
        memset(n->payload.swizzle.sel, -1, sizeof n->payload.swizzle.sel);
        for (size_t i = 0; i < bytes.size(); i++)
            n->payload.swizzle.sel[i] = bytes[i];
    };
}

TEST_F(LirEval, SwizzleSelectsFillsAndCopiesIdentities)
{
    const std::vector<uint64_t> four = {10, 20, 30, 40};
    struct Case {
        const char *what;
        lir_type type, operand;
        std::vector<uint64_t> a;
        std::vector<int8_t> sel;
        std::optional<std::vector<uint64_t>> want;
    };
    using L = std::vector<uint64_t>;
    // The bytes {0, -1, 2, 3} give 20 in lane 1 when operand and result both have four lanes,
    // because they then count as an identity and the operand is copied. With five operand lanes
    // there is no identity, and lane 1 is filled from lane 0 with 10. The fill lane is that of the
    // first byte other than -1; when that byte is -2, it names no lane and lane 0 is used.
    const Case cases[] = {
        {"reversed", int_type(2, 4), int_type(2, 4), four, {3, 2, 1, 0}, L{40, 30, 20, 10}},
        {"an unused lane takes the first used selector's lane",
         int_type(2, 3),
         int_type(2, 4),
         four,
         {-1, 1, 3},
         L{20, 20, 40}},
        {"no lane used: lane 0", int_type(2, 2), int_type(2, 4), four, {-1, -1}, L{10, 10}},
        {"identity with an unused lane", int_type(2, 4), int_type(2, 4), four, {0, -1, 2, 3}, L{10, 20, 30, 40}},
        {"the same bytes on two lanes fill", int_type(2, 2), int_type(2, 4), four, {0, -1}, L{10, 10}},
        {"the same bytes over five lanes fill",
         int_type(2, 4),
         int_type(2, 5),
         {10, 20, 30, 40, 50},
         {0, -1, 2, 3},
         L{10, 10, 30, 40}},
        {"-2 is unused but breaks the identity",
         int_type(2, 4),
         int_type(2, 4),
         four,
         {0, -2, 2, 3},
         L{10, 10, 30, 40}},
        {"a first byte of -2 fills from lane 0",
         int_type(2, 4),
         int_type(2, 4),
         four,
         {-1, -2, 3, -1},
         L{10, 10, 40, 10}},
        {"8-bit lanes", int_type(0, 3), int_type(0, 2), {0xaa, 0xbb}, {1, 1, 0}, L{0xbb, 0xbb, 0xaa}},
        {"64-bit lanes", int_type(3, 2), int_type(3, 3), {ONES, 2, 3}, {2, 0}, L{3, ONES}},
        {"binary16 lanes", float_type(1, 2), float_type(1, 2), {0x3c00, 0xbc00}, {1, 0}, L{0xbc00, 0x3c00}},
        {"a class above 64 bits moves 64-bit lanes", int_type(4, 2), int_type(4, 2), {1, ONES}, {1, 0}, L{ONES, 1}},
        {"a lane at the operand's count", int_type(2, 2), int_type(2, 4), four, {0, 4}, std::nullopt},
        {"selector 67", int_type(2, 2), int_type(2, 4), four, {67, 0}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(CMPBE_OP_SWIZZLE, c.type, {{c.operand, c.a}}, selectors(c.sel)), c.want) << c.what;
}

TEST_F(LirEval, CombineTakesEachLaneFromItsOperand)
{
    lir_type v4 = int_type(2, 4);
    const std::vector<std::pair<lir_type, std::vector<uint64_t>>> two = {{v4, {1, 2, 3, 4}}, {v4, {5, 6, 7, 8}}};
    struct Case {
        const char *what;
        std::vector<int8_t> sel;
        std::optional<std::vector<uint64_t>> want;
    };
    // A selector names an operand, never a lane: result lane i comes from lane i of that operand.
    // (0, 1, 1, 0) therefore takes 1 and 4 from the first and 6 and 7 from the second. A single
    // bad selector refuses the whole node, even if the other lanes are good.
    const Case cases[] = {
        {"(0, 1, 1, 0)", {0, 1, 1, 0}, std::vector<uint64_t>{1, 6, 7, 4}},
        {"all from b", {1, 1, 1, 1}, std::vector<uint64_t>{5, 6, 7, 8}},
        {"an operand the node lacks", {0, 2, 0, 0}, std::nullopt},
        {"a negative index", {0, 1, -1, 0}, std::nullopt},
        {"index 20", {20, 0, 0, 0}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(CMPBE_OP_COMBINE, v4, two, selectors(c.sel)), c.want) << c.what;
    // 16-bit lanes of three operands.
    lir_type h3 = int_type(1, 3);
    // Lane 0 comes from the third operand, 7, lane 1 from the first, 2, and lane 2 from the
    // second, 6.
    auto got = eval(CMPBE_OP_COMBINE, h3, {{h3, {1, 2, 3}}, {h3, {4, 5, 6}}, {h3, {7, 8, 9}}}, selectors({2, 0, 1}));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (std::vector<uint64_t>{7, 2, 6}));
}

// A token stream whose selector byte comes from the reader's character
// rule: 'z' reads as 67, 'K' as 20.
struct TokenStream {
    // A stream begins with these four bytes. What follows is a row of varints, with text written
    // in between as plain bytes.
    std::vector<uint8_t> b{'B', 'I', 'R', 1};
    // Appends one varint and returns the stream, so calls can be chained in the order of the text.
    // Ten bytes are the most a 64-bit value needs at seven bits a byte.
    TokenStream &tok(uint64_t value)
    {
        uint8_t out[10];
        b.insert(b.end(), out, out + lir_text_encode_varint(value, out));
        return *this;
    }
    // A number takes two varints, the token that announces it and then the value.
    TokenStream &num(uint64_t value) { return tok(LIR_TOKEN_INT).tok(value); }
    TokenStream &val(uint64_t id) { return tok(LIR_TOKEN_VALUE).tok(id); }
    // The characters follow the token as raw bytes and a zero ends them, so the text must not hold
    // a zero itself.
    TokenStream &str(uint32_t kind, const std::string &text)
    {
        tok(kind);
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        return *this;
    }
    // Writes the left side of a definition. Opcodes share the number space of the tokens and start
    // at a base, so the opcode is added to it.
    TokenStream &def(uint64_t id, uint32_t opcode)
    {
        return val(id).tok(LIR_TOKEN_COLON).tok(LIR_TOKEN_OPCODE_BASE + opcode);
    }
    TokenStream &v2i32()
    {
        return tok(LIR_TOKEN_VECTOR_OPEN)
            .num(2)
            .tok(LIR_TOKEN_VECTOR_OF)
            .tok(LIR_TOKEN_I32)
            .tok(LIR_TOKEN_VECTOR_CLOSE);
    }
    // function "main"() entry { bb0: %1 = (10, 20); %2 = (30, 40); %3 = op; return }
    static std::vector<uint8_t> with(uint32_t opcode, const std::string &lanes)
    {
        TokenStream s;
        s.tok(LIR_TOKEN_FUNCTION).str(LIR_TOKEN_NAME, "main").tok(LIR_TOKEN_PAREN_OPEN).tok(LIR_TOKEN_PAREN_CLOSE);
        s.tok(LIR_TOKEN_ENTRY).tok(LIR_TOKEN_BRACE_OPEN).str(LIR_TOKEN_LABEL, "bb0");
        // The values are id * 10 and id * 10 + 5, so %1 is (10, 15) and %2 is (20, 25). The four
        // numbers differ, which lets a result lane be traced to the operand and lane it came from.
        for (uint64_t id : {1, 2}) {
            s.def(id, CMPBE_OP_CONSTANT).v2i32().tok(LIR_TOKEN_PAREN_OPEN).num(id * 10);
            s.tok(LIR_TOKEN_COMMA).num(id * 10 + 5).tok(LIR_TOKEN_PAREN_CLOSE);
        }
        s.def(3, opcode).v2i32();
        // The token tells the reader which kind of selector the text holds. The text has one
        // character for each result lane.
        s.str(opcode == CMPBE_OP_SWIZZLE ? LIR_TOKEN_SWIZZLE_LANES : LIR_TOKEN_COMBINE_LANES, lanes).val(1);
        // A combine has a second operand to choose from; a swizzle reads only %1.
        if (opcode == CMPBE_OP_COMBINE)
            s.tok(LIR_TOKEN_COMMA).val(2);
        s.tok(LIR_TOKEN_OPCODE_BASE + CMPBE_OP_RETURN_VALUES).tok(LIR_TOKEN_BRACE_CLOSE);
        return s.b;
    }
};

TEST_F(LirEval, ReadSelectorsOutOfRangeAreNotEvaluated)
{
    struct Case {
        uint32_t opcode;
        const char *lanes;
        std::optional<std::vector<uint64_t>> want;
    };
    // "10" on the swizzle exchanges the lanes of %1 and gives (15, 10). On the combine it takes
    // lane 0 of %2 and lane 1 of %1 and gives (20, 15). The other two rows are accepted by the
    // reader, so the evaluator is the one that has to refuse a lane or operand the node does not
    // have.
    const Case cases[] = {
        {CMPBE_OP_SWIZZLE, "10", std::vector<uint64_t>{15, 10}},
        {CMPBE_OP_SWIZZLE, "z0", std::nullopt},
        {CMPBE_OP_COMBINE, "10", std::vector<uint64_t>{20, 15}},
        {CMPBE_OP_COMBINE, "0K", std::nullopt},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> data = TokenStream::with(c.opcode, c.lanes);
        // The reader makes a context of its own, so the function is evaluated with that context,
        // and only the pool is the fixture's. This is why run, which passes the fixture's context,
        // is not used.
        lir_context *read =
            lir_context_read_text(data.data(), data.size(), lir_test::test_alloc, lir_test::test_free, nullptr);
        ASSERT_NE(read, nullptr) << c.lanes;
        lir_function *f = read->module->functions->function;
        Trace trace;
        bool incomplete = false;
        EXPECT_TRUE(
            lir_eval_function(read, &pool, f, 0, nullptr, 10, &incomplete, nullptr, nullptr, Trace::after, &trace));
        EXPECT_EQ(incomplete, !c.want.has_value()) << c.lanes;
        // The two constants are reported in either case; the operation adds a third report only
        // when it was evaluated.
        ASSERT_EQ(trace.nodes.size(), c.want ? 3u : 2u) << c.lanes;
        if (c.want) {
            lir_node *n = trace.nodes[2];
            EXPECT_EQ(n->opcode, c.opcode);
            std::vector<uint64_t> got(2);
            for (uint32_t i = 0; i < 2; i++) {
                uint32_t lane = 0;
                memcpy(&lane, lirp_eval_buffer(n) + 4 * i, 4);
                got[i] = lane;
            }
            EXPECT_EQ(got, *c.want) << c.lanes;
        }
        // The nodes in the trace belong to this context, so they are looked at before it goes.
        lir_context_destroy(read);
    }
}

// ---- Shifts and sign bits

TEST_F(LirEval, ArithmeticShiftRightByTheCountModuloTheWidth)
{
    struct Case {
        const char *what;
        lir_type type;
        std::vector<uint64_t> a, count, want;
    };
    // 33 in a 32-bit lane shifts by 1, and 0x80000000 becomes 0xc0000000; a count of 32 leaves the
    // lane as it is. In 8 bits 9 also shifts by 1, so 0x80 becomes 0xc0. The 16-bit count 0xffff
    // is taken as 15: a negative lane is filled with its sign, and 0x4000 is shifted away to 0.
    const Case cases[] = {
        {"32-bit",
         int_type(2, 4),
         {static_cast<uint32_t>(-8), 0xffffffff, 0x1234, 0x80000000},
         {1, 31, 32, 33},
         {static_cast<uint32_t>(-4), 0xffffffff, 0x1234, 0xc0000000}},
        {"8-bit -128 by 9", int_type(0, 2), {0x80, 0x7f}, {9, 8}, {0xc0, 0x7f}},
        {"16-bit count -1 shifts by 15", int_type(1, 2), {0x8000, 0x4000}, {0xffff, 0xffff}, {0xffff, 0}},
        {"64-bit", int_type(3, 2), {1ull << 63, 0x100}, {63, 64 + 4}, {ONES, 0x10}},
    };
    for (const Case &c : cases) {
        auto got = eval2(CMPBE_OP_ASHR, c.type, c.a, c.count);
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(*got, c.want) << c.what;
    }
}

TEST_F(LirEval, LeadingSignBitsIncludeTheSignBit)
{
    struct Case {
        lir_type type;
        std::vector<uint64_t> a, want;
    };
    // The sign bit counts itself, so the result is never 0. 0xf0 starts with four ones and gives
    // 4, 0x40 starts with 01 and gives 1. 0 and all ones consist of sign bits only and give the
    // full width, 32 in a 32-bit lane.
    const Case cases[] = {
        {int_type(2, 5), {0, 0xffffffff, 1, 1u << 30, 0x80000000}, {32, 32, 31, 1, 1}},
        {int_type(0, 3), {0xf0, 0x40, 0xc0}, {4, 1, 2}},
        {int_type(1, 2), {255, 0xff00}, {8, 8}},
        {int_type(3, 3), {0, 1, ~0ull << 1}, {64, 63, 63}},
    };
    for (const Case &c : cases) {
        auto got = eval(CMPBE_OP_CLS, c.type, {{c.type, c.a}});
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want);
    }
}

// ---- Conversions with a float lane

uint64_t double_bits(double d)
{
    uint64_t v;
    // Copies the bytes, since reading a double through an integer pointer would break the aliasing
    // rules.
    memcpy(&v, &d, sizeof v);
    return v;
}

// One conversion case: the operand's and the result's types, the operand
// lanes, the rounding immediate and the lanes (nothing: not evaluated).
struct ConversionCase {
    const char *what;
    uint32_t opcode;
    lir_type type, operand;
    std::vector<uint64_t> a;
    // Goes into the node's immediate: 0 rounds up, 1 down, 2 toward zero and 3 to nearest with
    // ties to even. The narrowing cases also pass 4 and 7, which act as toward zero.
    uint32_t mode;
    std::optional<std::vector<uint64_t>> want;
};

class LirEvalConvert : public LirEval {
  protected:
    void check(const ConversionCase &c)
    {
        // The reference to c is good for long enough, because eval calls the function before it
        // returns.
        auto got = eval(c.opcode, c.type, {{c.operand, c.a}}, [&c](lir_node *n) { n->payload.imm.value = c.mode; });
        EXPECT_EQ(got, c.want) << c.what << ", mode " << c.mode;
    }
};

typedef std::vector<uint64_t> Lanes;

TEST_F(LirEvalConvert, NarrowingsUnderTheMappedRoundingMode)
{
    // The operand's size picks the path. A binary32 operand narrows to binary16 even when the
    // result is typed as binary32, and the lane then holds 0x3c00 with zeros above it. Only a
    // binary64 operand looks at the result's size, to choose between binary32 and binary16.
    const uint32_t f = CMPBE_OP_FTRUNC;
    // 1 + 2^-23 and 1 + 3 x 2^-12 in binary32, 1 + 2^-52 in binary64.
    const uint64_t one_ulp = 0x3f800001, three_quarters = 0x3f801800, d_one_ulp = 0x3ff0000000000001ull;
    // One step above 1.0 in binary16 is 2^-10. An excess of 3 * 2^-12 is three quarters of that
    // step, so nearest goes up to 0x3c01 and toward zero stays; an excess of 2^-23 moves the
    // result under mode 0 alone. 0x47800000 is 65536, above the largest binary16 number 65504:
    // nearest gives infinity, toward zero gives 65504, 0x7bff.
    const ConversionCase cases[] = {
        {"f32 1 + 2^-23 up", f, float_type(1, 1), float_type(2, 1), {one_ulp}, 0, Lanes{0x3c01}},
        {"f32 1 + 2^-23 down", f, float_type(1, 1), float_type(2, 1), {one_ulp}, 1, Lanes{0x3c00}},
        {"f32 1 + 2^-23 toward zero", f, float_type(1, 1), float_type(2, 1), {one_ulp}, 2, Lanes{0x3c00}},
        {"f32 1 + 2^-23 nearest", f, float_type(1, 1), float_type(2, 1), {one_ulp}, 3, Lanes{0x3c00}},
        {"f32 3/4 ulp nearest", f, float_type(1, 1), float_type(2, 1), {three_quarters}, 3, Lanes{0x3c01}},
        {"mode 7 is toward zero", f, float_type(1, 1), float_type(2, 1), {three_quarters}, 7, Lanes{0x3c00}},
        {"mode 4 is toward zero", f, float_type(1, 1), float_type(2, 1), {three_quarters}, 4, Lanes{0x3c00}},
        {"f32 to f16 whatever the result's size",
         f,
         float_type(2, 1),
         float_type(2, 1),
         {0x3f800000},
         3,
         Lanes{0x3c00}},
        {"f32 overflow nearest and toward zero",
         f,
         float_type(1, 2),
         float_type(2, 2),
         {0x47800000, 0xc7800000},
         3,
         Lanes{0x7c00, 0xfc00}},
        {"f32 overflow toward zero",
         f,
         float_type(1, 2),
         float_type(2, 2),
         {0x47800000, 0xc7800000},
         2,
         Lanes{0x7bff, 0xfbff}},
        {"f64 to f16 up", f, float_type(1, 1), float_type(3, 1), {d_one_ulp}, 0, Lanes{0x3c01}},
        {"f64 to f16 nearest", f, float_type(1, 1), float_type(3, 1), {d_one_ulp}, 3, Lanes{0x3c00}},
        {"f64 to f32 up",
         f,
         float_type(2, 2),
         float_type(3, 2),
         {d_one_ulp, d_one_ulp | 1ull << 63},
         0,
         Lanes{0x3f800001, 0xbf800000}},
        {"f64 to f32 down",
         f,
         float_type(2, 2),
         float_type(3, 2),
         {d_one_ulp, d_one_ulp | 1ull << 63},
         1,
         Lanes{0x3f800000, 0xbf800001}},
        {"an f16 operand is no narrowing", f, float_type(2, 1), float_type(1, 1), {0x3c00}, 3, std::nullopt},
        {"an 8-bit operand is no narrowing", f, float_type(1, 1), int_type(0, 1), {1}, 3, std::nullopt},
        {"f16 1365/4096 widened exactly",
         CMPBE_OP_FEXT,
         float_type(3, 1),
         float_type(1, 1),
         {0x3555},
         2,
         Lanes{double_bits(0.333251953125)}},
    };
    for (const ConversionCase &c : cases)
        check(c);
}

TEST_F(LirEvalConvert, FloatToBooleanIsZeroOnlyForZeros)
{
    const uint32_t b = CMPBE_OP_FLOAT_TO_BOOL;
    // The sign bit has to be left out of the test, since -0 is false although its pattern is not
    // zero. NaNs, signalling ones among them, and the smallest subnormals are true. The last f32
    // input is -1.
    const ConversionCase cases[] = {
        {"f32 to 32-bit",
         b,
         bool_type(2, 5),
         float_type(2, 5),
         {0, 0x80000000, 0x7fc00000, 0x00000001, 0xbf800000},
         3,
         Lanes{0, 0, 0xffffffff, 0xffffffff, 0xffffffff}},
        {"f16 to 8-bit", b, bool_type(0, 3), float_type(1, 3), {0x8000, 0x0001, 0x7c01}, 3, Lanes{0, 0xff, 0xff}},
        {"f64 to 64-bit", b, bool_type(3, 2), float_type(3, 2), {1ull << 63, 1}, 3, Lanes{0, ONES}},
        {"f64 to 16-bit", b, bool_type(1, 2), float_type(3, 2), {0, 0xfff0000000000000ull}, 3, Lanes{0, 0xffff}},
        {"no 8-bit float operand", b, bool_type(2, 1), int_type(0, 1), {1}, 3, std::nullopt},
    };
    for (const ConversionCase &c : cases)
        check(c);
}

TEST_F(LirEvalConvert, FloatToIntegerSaturates)
{
    const uint32_t s = CMPBE_OP_FLOAT_TO_SINT, u = CMPBE_OP_FLOAT_TO_UINT;
    // The binary32 patterns of 300, -300, a quiet NaN and 2.5. The last lies halfway between two
    // integers, so each rounding mode can be told from the clamping.
    const uint64_t f300 = 0x43960000, fm300 = 0xc3960000, nan = 0x7fc00000, f2_5 = 0x40200000;
    const uint64_t d1e10 = double_bits(1e10);
    // Values out of range go to the nearest end, so 300 gives 127 and -300 gives 0x80 in 8 bits,
    // and -5 gives 0 unsigned. A NaN gives 0 and not an end of the range. 2.5 becomes 2 to
    // nearest, as ties go to even, and 3 upwards; -2.5 downwards is -3, 0xfffffffd.
    const ConversionCase cases[] = {
        {"f32 300, -300, NaN to 8-bit",
         s,
         int_type(0, 3),
         float_type(2, 3),
         {f300, fm300, nan},
         3,
         Lanes{127, 0x80, 0}},
        {"f64 1e10 to 16-bit",
         s,
         int_type(1, 2),
         float_type(3, 2),
         {d1e10, d1e10 | 1ull << 63},
         3,
         Lanes{0x7fff, 0x8000}},
        {"f64 1e10 to 32-bit", s, int_type(2, 1), float_type(3, 1), {d1e10}, 3, Lanes{0x7fffffff}},
        {"f32 2.5 nearest", s, int_type(2, 1), float_type(2, 1), {f2_5}, 3, Lanes{2}},
        {"f32 2.5 up", s, int_type(2, 1), float_type(2, 1), {f2_5}, 0, Lanes{3}},
        {"f32 2.5 down", s, int_type(2, 1), float_type(2, 1), {f2_5}, 1, Lanes{2}},
        {"f32 2.5 toward zero", s, int_type(2, 1), float_type(2, 1), {f2_5}, 2, Lanes{2}},
        {"f16 -2.5 down, widened to 32 bits", s, int_type(2, 1), float_type(1, 1), {0xc100}, 1, Lanes{0xfffffffd}},
        {"f16 65504 and -inf to 64-bit",
         s,
         int_type(3, 2),
         float_type(1, 2),
         {0x7bff, 0xfc00},
         3,
         Lanes{65504, 1ull << 63}},
        {"f16 to 8-bit", s, int_type(0, 2), float_type(1, 2), {0x5bf8, 0xd800}, 3, Lanes{127, 0x80}},
        {"f32 to 64-bit, 2^40", s, int_type(3, 1), float_type(2, 1), {0x53800000}, 3, Lanes{1ull << 40}},
        {"f32 -5 and 70000 to unsigned 16-bit",
         u,
         int_type(1, 2),
         float_type(2, 2),
         {0xc0a00000, 0x4788b800},
         3,
         Lanes{0, 65535}},
        {"f16 +inf to unsigned 16-bit", u, int_type(1, 1), float_type(1, 1), {0x7c00}, 3, Lanes{65535}},
        {"f16 to unsigned 8-bit", u, int_type(0, 3), float_type(1, 3), {0x5bf8, 0x5c00, 0x7e00}, 3, Lanes{255, 255, 0}},
        {"f64 1e10 to unsigned 32-bit", u, int_type(2, 1), float_type(3, 1), {d1e10}, 3, Lanes{0xffffffff}},
        {"f64 1e10 to unsigned 64-bit", u, int_type(3, 1), float_type(3, 1), {d1e10}, 3, Lanes{10000000000ull}},
        {"f32 2.5 unsigned up", u, int_type(2, 1), float_type(2, 1), {f2_5}, 0, Lanes{3}},
        {"no 8-bit float operand", s, int_type(2, 1), int_type(0, 1), {1}, 3, std::nullopt},
    };
    for (const ConversionCase &c : cases)
        check(c);
}

TEST_F(LirEvalConvert, IntegerToFloatRoundsTwiceThroughTheWiderFormat)
{
    const uint32_t s = CMPBE_OP_SINT_TO_FLOAT, u = CMPBE_OP_UINT_TO_FLOAT;
    // 2^60 + 2^36 + 1: binary64 drops the 1, which leaves a binary32 tie.
    const uint64_t twice = (1ull << 60) + (1ull << 36) + 1;
    // binary32 steps near 2^60 are 2^37 wide. Once binary64 has dropped the 1, 2^36 is exactly
    // half a step and the tie goes to the even 0x5d800000; a single rounding would have given
    // 0x5d800001. 2049 lies between 2048 and 2050 in binary16, so nearest gives 0x6800 and up
    // gives 0x6801. 65535 overflows to infinity under nearest only.
    std::vector<ConversionCase> cases = {
        {"signed 32-bit -1", s, float_type(2, 1), int_type(2, 1), {0xffffffff}, 3, Lanes{0xbf800000}},
        {"signed 8-bit -128 to f16", s, float_type(1, 1), int_type(0, 1), {0x80}, 3, Lanes{0xd800}},
        {"signed 16-bit to f64", s, float_type(3, 1), int_type(1, 1), {0xffff}, 3, Lanes{double_bits(-1.0)}},
        {"signed 32-bit 2049 to f16 nearest", s, float_type(1, 1), int_type(2, 1), {2049}, 3, Lanes{0x6800}},
        {"signed 32-bit 2049 to f16 up", s, float_type(1, 1), int_type(2, 1), {2049}, 0, Lanes{0x6801}},
        {"signed 64-bit 2^53 + 1 up",
         s,
         float_type(3, 1),
         int_type(3, 1),
         {(1ull << 53) + 1},
         0,
         Lanes{double_bits(9007199254740994.0)}},
        {"signed 64-bit to f32 rounds twice", s, float_type(2, 1), int_type(3, 1), {twice}, 3, Lanes{0x5d800000}},
        {"signed 64-bit to f16 rounds twice",
         s,
         float_type(1, 1),
         int_type(3, 1),
         {0xffffffffffffffffull},
         3,
         Lanes{0xbc00}},
        {"unsigned 8-bit 255 to f16", u, float_type(1, 1), int_type(0, 1), {255}, 3, Lanes{0x5bf8}},
        {"unsigned 16-bit 65535 nearest", u, float_type(1, 1), int_type(1, 1), {65535}, 3, Lanes{0x7c00}},
        {"unsigned 16-bit 65535 toward zero", u, float_type(1, 1), int_type(1, 1), {65535}, 2, Lanes{0x7bff}},
        {"unsigned 32-bit all ones toward zero",
         u,
         float_type(2, 1),
         int_type(2, 1),
         {0xffffffff},
         2,
         Lanes{0x4f7fffff}},
        {"unsigned 32-bit all ones nearest", u, float_type(2, 1), int_type(2, 1), {0xffffffff}, 3, Lanes{0x4f800000}},
        {"unsigned 64-bit to f32 rounds twice", u, float_type(2, 1), int_type(3, 1), {twice}, 3, Lanes{0x5d800000}},
        {"unsigned 8-bit to f64", u, float_type(3, 1), int_type(0, 1), {0xff}, 3, Lanes{double_bits(255.0)}},
        {"no 8-bit float result", s, int_type(0, 1), int_type(2, 1), {1}, 3, std::nullopt},
        {"no 8-bit float result, unsigned", u, int_type(0, 1), int_type(2, 1), {1}, 3, std::nullopt},
    };
    // Zero has to become +0 in each mode. Rounding down is the risky one, since a difference that
    // comes out as zero is -0 there.
    for (uint32_t mode = 0; mode < 4; mode++)
        cases.push_back({"signed 32-bit 0", s, float_type(2, 1), int_type(2, 1), {0}, mode, Lanes{0}});
    for (const ConversionCase &c : cases)
        check(c);
}

// ---- Float absolute value, minimum, maximum, ceiling and ldexp

TEST_F(LirEval, AbsoluteValueMinimumAndMaximum)
{
    // nan1 is quiet and nan2 is signalling, and their fractions differ, so a result shows which
    // operand it was taken from and whether its bits were touched.
    const uint64_t nan1 = 0x7fc00001, nan2 = 0x7f800002, two = 0x40000000, one = 0x3f800000;
    const uint64_t pz = 0, nz = 0x80000000;
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type;
        std::vector<uint64_t> a, b;
        std::optional<std::vector<uint64_t>> want;
    };
    // With two NaNs FMAX and FMIN return the second operand, while FMAX_NAN returns the first; the
    // bits are passed on as they are, even signalling ones. Zeros of either sign count as equal:
    // FMAX and FMAX_NAN then keep a, FMIN gives b. So the order of the operands shows in the
    // result and they must not be exchanged.
    const Case cases[] = {
        {"fabs f32: NaN's fraction kept, -0",
         CMPBE_OP_FABS,
         float_type(2, 2),
         {0xffc00123, nz},
         {},
         Lanes{0x7fc00123, 0}},
        {"fabs f16 and f64", CMPBE_OP_FABS, float_type(1, 1), {0x8001}, {}, Lanes{0x0001}},
        {"fabs f64", CMPBE_OP_FABS, float_type(3, 1), {0xfff0000000000000ull}, {}, Lanes{0x7ff0000000000000ull}},
        {"fmax_num ignores NaNs",
         CMPBE_OP_FMAX,
         float_type(2, 3),
         {nan1, two, nan1},
         {two, nan1, nan2},
         Lanes{two, two, nan2}},
        {"fmax_num of zeros keeps a", CMPBE_OP_FMAX, float_type(2, 2), {nz, pz}, {pz, nz}, Lanes{nz, pz}},
        {"fmax_num orders",
         CMPBE_OP_FMAX,
         float_type(2, 2),
         {one, 0xbf800000},
         {two, 0xc0000000},
         Lanes{two, 0xbf800000}},
        {"fmax_nan passes NaNs",
         CMPBE_OP_FMAX_NAN,
         float_type(2, 3),
         {one, nan1, nan2},
         {nan2, nan2, nan1},
         Lanes{nan2, nan1, nan2}},
        {"fmax_nan of zeros keeps a", CMPBE_OP_FMAX_NAN, float_type(2, 2), {nz, two}, {pz, one}, Lanes{nz, two}},
        {"fmin_num",
         CMPBE_OP_FMIN,
         float_type(2, 3),
         {0x40400000, nz, nan1},
         {0xbf800000, pz, nan2},
         Lanes{0xbf800000, pz, nan2}},
        {"fmin_num ignores one NaN", CMPBE_OP_FMIN, float_type(2, 2), {nan1, one}, {two, nan1}, Lanes{two, one}},
        {"fmax_num f16", CMPBE_OP_FMAX, float_type(1, 2), {0x7e00, 0x3c00}, {0xbc00, 0x4000}, Lanes{0xbc00, 0x4000}},
        {"fmin_num f64",
         CMPBE_OP_FMIN,
         float_type(3, 2),
         {double_bits(-0.0), double_bits(1.0)},
         {double_bits(0.0), double_bits(0.5)},
         Lanes{double_bits(0.0), double_bits(0.5)}},
        {"no 8-bit fabs", CMPBE_OP_FABS, int_type(0, 1), {1}, {}, std::nullopt},
        {"no 8-bit fmax_num", CMPBE_OP_FMAX, int_type(0, 1), {1}, {2}, std::nullopt},
        {"no 8-bit fmax_nan", CMPBE_OP_FMAX_NAN, int_type(0, 1), {1}, {2}, std::nullopt},
        {"no 8-bit fmin_num", CMPBE_OP_FMIN, int_type(0, 1), {1}, {2}, std::nullopt},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<lir_type, std::vector<uint64_t>>> operands = {{c.type, c.a}};
        // An empty b marks the one-operand rows.
        if (!c.b.empty())
            operands.push_back({c.type, c.b});
        EXPECT_EQ(eval(c.opcode, c.type, operands), c.want) << c.what;
    }
}

TEST_F(LirEval, CeilingAndLdexp)
{
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type;
        std::vector<uint64_t> a, n;
        std::optional<std::vector<uint64_t>> want;
    };
    const uint32_t L = CMPBE_OP_LDEXP, Z = CMPBE_OP_LDEXP_RTZ;
    // The exponents are signed lanes of the value's own size: -3 is 0xfffffffd here, and 0xffff in
    // a binary16 row is -1, which turns 1.0 into 0.5, 0x3800.
    const uint64_t minus3 = 0xfffffffd, minus149 = static_cast<uint32_t>(-149);
    // 1.5 * 2^-149 lies between one and two of the smallest binary32 subnormals: nearest takes the
    // even 2, toward zero takes 1. 1.0 * 2^16 is too large for binary16 and gives infinity or
    // 0x7bff by the same choice. The ceiling of -0.5 is -0, and unlike the minimum and maximum it
    // turns a signalling NaN quiet: 0x7f800001 to 0x7fc00001.
    const Case cases[] = {
        {"ceil f32",
         CMPBE_OP_CEIL,
         float_type(2, 5),
         {0xbf000000, 0x3e800000, 0x40000000, 0xff800000, 0x7f800001},
         {},
         Lanes{0x80000000, 0x3f800000, 0x40000000, 0xff800000, 0x7fc00001}},
        {"ceil f16 65504 and -1.5", CMPBE_OP_CEIL, float_type(1, 2), {0x7bff, 0xbe00}, {}, Lanes{0x7bff, 0xbc00}},
        {"ceil f64 1.25", CMPBE_OP_CEIL, float_type(3, 1), {double_bits(1.25)}, {}, Lanes{double_bits(2.0)}},
        {"no 8-bit ceil", CMPBE_OP_CEIL, int_type(0, 1), {1}, {}, std::nullopt},
        {"f32 1.0 by -3", L, float_type(2, 1), {0x3f800000}, {minus3}, Lanes{0x3e000000}},
        {"f32 1.0 by -3 toward zero", Z, float_type(2, 1), {0x3f800000}, {minus3}, Lanes{0x3e000000}},
        {"f32 1.5 by -149 nearest", L, float_type(2, 1), {0x3fc00000}, {minus149}, Lanes{2}},
        {"f32 1.5 by -149 toward zero", Z, float_type(2, 1), {0x3fc00000}, {minus149}, Lanes{1}},
        {"f16 1.0 by 16 nearest", L, float_type(1, 1), {0x3c00}, {16}, Lanes{0x7c00}},
        {"f16 1.0 by 16 toward zero", Z, float_type(1, 1), {0x3c00}, {16}, Lanes{0x7bff}},
        {"f16 1.0 by lane 0xffff", L, float_type(1, 1), {0x3c00}, {0xffff}, Lanes{0x3800}},
        {"f32 zeros and infinities unchanged",
         L,
         float_type(2, 2),
         {0x80000000, 0x7f800000},
         {100, minus149},
         Lanes{0x80000000, 0x7f800000}},
        {"no f64 ldexp", L, float_type(3, 1), {double_bits(1.0)}, {1}, std::nullopt},
        {"no 8-bit ldexp", Z, int_type(0, 1), {1}, {1}, std::nullopt},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<lir_type, std::vector<uint64_t>>> operands = {{c.type, c.a}};
        if (!c.n.empty())
            operands.push_back({c.type, c.n});
        EXPECT_EQ(eval(c.opcode, c.type, operands), c.want) << c.what;
    }
}

// ---- Special functions through the special-function unit model

TEST_F(LirEval, SpecialFunctionsThroughTheUnitModel)
{
    const uint64_t pinf = 0x7f800000, ninf = 0xff800000, nan = 0x7fc00000, one = 0x3f800000;
    struct Case {
        const char *what;
        uint32_t opcode;
        std::vector<uint64_t> a, want;
    };
    // 0x43000000 is 128, and 2^128 is just above the binary32 range, so infinity. 0xc3160000 is
    // -150, and 2^-150 gives 0. The logarithm of a zero of either sign is minus infinity, and the
    // root of -0 keeps its sign.
    const Case cases[] = {
        {"exp2", CMPBE_OP_EXP2, {0, 0x43000000, pinf, 0xc3160000, ninf}, {one, pinf, pinf, 0, 0}},
        {"log2", CMPBE_OP_LOG2, {one, 0, 0x80000000, pinf}, {0, ninf, ninf, pinf}},
        {"sqrt", CMPBE_OP_SQRT, {0x80000000, pinf, 0}, {0x80000000, pinf, 0}},
    };
    for (const Case &c : cases) {
        lir_type type = float_type(2, static_cast<uint32_t>(c.a.size()));
        EXPECT_EQ(eval(c.opcode, type, {{type, c.a}}), std::optional<std::vector<uint64_t>>(c.want)) << c.what;
    }
    // Accepts each NaN pattern: with the sign masked off, it is above the pattern of infinity. The
    // exact bits the model returns for an invalid input are not fixed here.
    auto is_nan = [](uint64_t x) { return (x & 0x7fffffff) > 0x7f800000; };
    auto log = eval(CMPBE_OP_LOG2, float_type(2, 1), {{float_type(2, 1), {0xbf800000}}});
    ASSERT_TRUE(log.has_value());
    EXPECT_TRUE(is_nan((*log)[0])) << "log2 of -1";
    auto root = eval(CMPBE_OP_SQRT, float_type(2, 1), {{float_type(2, 1), {0xc0800000}}});
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(is_nan((*root)[0])) << "sqrt of -4";

    // Exponent 0, or base 1, give 1.0 whatever the other operand.
    const std::vector<uint64_t> others = {0x40000000, nan, pinf, ninf, 0, 0x80000000, 0xc0400000, 0x00000001};
    // These rules come before the NaN rule: both checks pass a NaN as the other operand and still
    // expect 1.0. Zeros, infinities, a negative number and a subnormal are among the others.
    lir_type pow_type = float_type(2, static_cast<uint32_t>(others.size()));
    std::vector<uint64_t> zeros(others.size(), 0), ones(others.size(), one);
    EXPECT_EQ(eval(CMPBE_OP_POW, pow_type, {{pow_type, others}, {pow_type, zeros}}),
              std::optional<std::vector<uint64_t>>(ones))
        << "x to the power 0";
    EXPECT_EQ(eval(CMPBE_OP_POW, pow_type, {{pow_type, ones}, {pow_type, others}}),
              std::optional<std::vector<uint64_t>>(ones))
        << "1 to the power y";
}

TEST_F(LirEval, SpecialFunctionLanesAreTheModelsOwn)
{
    // Inputs across the range: each lane is the model's first output word
    // (pow: the stage, then its finish on the 64-bit product of words 2, 3).
    const std::vector<uint64_t> xs = {0x3f800001, 0x40490fdb, 0x3e99999a, 0x00800000, 0x00000003, 0x7f7fffff,
                                      0x42c80000, 0xc1200000, 0x3f3504f3, 0x41f00000, 0x3a83126f, 0x4b000001};
    const std::vector<uint64_t> ys = {0x40000000, 0x3f000000, 0xbfc00000, 0x41200000, 0x3e800000, 0xc2c80000,
                                      0x3dcccccd, 0x40400000, 0x42f00000, 0xbf800000, 0x3f7fffff, 0x00000001};
    lir_type type = float_type(2, static_cast<uint32_t>(xs.size()));
    const std::pair<uint32_t, int32_t> unary[] = {
        {CMPBE_OP_EXP2, SFU_CODE_EXP2}, {CMPBE_OP_LOG2, SFU_CODE_LOG2}, {CMPBE_OP_SQRT, SFU_CODE_SQRT}};
    // The model takes and fills four words for each call, so the lanes are evaluated one by one
    // with the input in word 0 and the second operand zero.
    for (auto [opcode, code] : unary) {
        std::vector<uint64_t> want;
        for (uint64_t x : xs) {
            uint32_t in[4] = {static_cast<uint32_t>(x)}, none[4] = {}, out[4] = {};
            sfu_eval(code, in, none, out, 3);
            want.push_back(out[0]);
        }
        EXPECT_EQ(eval(opcode, type, {{type, xs}}), std::optional<std::vector<uint64_t>>(want)) << opcode;
    }
    std::vector<uint64_t> want;
    for (size_t i = 0; i < xs.size(); i++) {
        uint32_t a[4] = {static_cast<uint32_t>(xs[i])}, b[4] = {static_cast<uint32_t>(ys[i])}, w[4] = {};
        sfu_eval(SFU_CODE_POW, a, b, w, 3);
        // The cast comes before the multiplication, or the product would be cut to 32 bits. The
        // finish takes the low word first and the high word second, beside the first two words of
        // the stage.
        uint64_t p = static_cast<uint64_t>(w[2]) * w[3];
        uint32_t c[4] = {w[0], w[1]}, d[4] = {static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32)}, out[4] = {};
        sfu_eval(SFU_CODE_FLUT_IT2, c, d, out, 3);
        want.push_back(out[0]);
    }
    EXPECT_EQ(eval(CMPBE_OP_POW, type, {{type, xs}, {type, ys}}), std::optional<std::vector<uint64_t>>(want));
    // Integral powers of two and small squares come out exact.
    lir_type two = float_type(2, 2);
    // 2 to the power 3 is 8, 0x41000000, and 3 to the power 2 is 9, 0x41100000. These literals do
    // not come from the model, so they also catch an error shared by the evaluator and the
    // expectation above.
    EXPECT_EQ(eval(CMPBE_OP_POW, two, {{two, {0x40000000, 0x40400000}}, {two, {0x40400000, 0x40000000}}}),
              std::optional<std::vector<uint64_t>>(Lanes{0x41000000, 0x41100000}));
}

TEST_F(LirEval, SpecialFunctionsOfOtherFormatsAreNotEvaluated)
{
    // Class 2 is left out because it is the one size these functions are computed at. The operands
    // are 0, an input with a plain result there, so a refusal is due to the format.
    for (uint32_t size_class : {0u, 1u, 3u})
        for (uint32_t opcode : {uint32_t(CMPBE_OP_EXP2), uint32_t(CMPBE_OP_LOG2), uint32_t(CMPBE_OP_SQRT)}) {
            lir_type type = float_type(size_class, 1);
            EXPECT_FALSE(eval(opcode, type, {{type, {0}}}).has_value()) << opcode << " at class " << size_class;
            EXPECT_FALSE(eval(CMPBE_OP_POW, type, {{type, {0}}, {type, {0}}}).has_value()) << "pow at " << size_class;
        }
}

// ---- The dispatcher's table, bit operations, roundings, clamps, dot and
// comparisons

// Offers a node to the dispatcher under another code, from the driver's
// callback (where the operand views are live), and supplies a value.
struct Probe {
    lir_context *context = nullptr;
    uint32_t code = 0;
    bool evaluated = false;
    bool buffer_kept = false;
    bool cleared = false;
    static bool unhandled(lir_node *node, void *data)
    {
        Probe *p = static_cast<Probe *>(data);
        uint8_t *buffer = lirp_eval_buffer(node);
        uint32_t size = lir_type_get_size_bytes(node->type);
        memset(buffer, 0xaa, size);
        // The node bears the tested code only for the one dispatch. It is put back at once because
        // the driver goes on with this node after the callback returns.
        uint32_t saved = node->opcode;
        node->opcode = p->code;
        p->evaluated = lir_eval_node(p->context, node);
        node->opcode = saved;
        p->cleared = p->context->eval_node == nullptr;
        // Compares the whole buffer, since a refused code could have begun to write anywhere in
        // it. For a code that was evaluated the answer means nothing and is not used.
        p->buffer_kept = true;
        for (uint32_t k = 0; k < size; k++)
            p->buffer_kept = p->buffer_kept && buffer[k] == 0xaa;
        // Accepts in each case, so the run reaches its end even for refused codes and the verdict
        // is read from the fields.
        return true;
    }
};

TEST_F(LirEval, EveryCodeEvaluatesAsTheOperationTableSays)
{
    // Goes over each value of a byte, so codes without an operation are covered too; the table has
    // to refuse them just as the dispatcher does.
    for (uint32_t code = 0; code < 256; code++) {
        // Operand 0 of the size class the conversion is defined from for
        // 32-bit results; every other operand 32-bit.
        uint32_t from = 2;
        // The result has 32-bit lanes. The widening group needs a narrower operand and gets 16-bit
        // lanes, the narrowing group needs a wider one and gets 64-bit lanes. With 32-bit operands
        // these codes would be refused for their lane sizes, and the test would say nothing about
        // their handlers.
        switch (code) {
        case CMPBE_OP_WIDEN_HIGH:
        case CMPBE_OP_BOOL_WIDEN:
        case CMPBE_OP_SEXT:
        case CMPBE_OP_ZEXT:
            from = 1;
            break;
        case CMPBE_OP_NARROW_HIGH:
        case CMPBE_OP_UNARROW_SAT:
        case CMPBE_OP_TRUNC:
        case CMPBE_OP_SNARROW_SAT:
        case CMPBE_OP_BOOL_NARROW:
        case CMPBE_OP_FTRUNC:
            from = 3;
            break;
        default:
            break;
        }
        const lir_type type = int_type(2, 4);
        lir_function *f = function({type});
        lir_block *b = block(f);
        lir_node *x = constant(b, int_type(from, 4), {0x3f800000, 0x40000000, 2, 3});
        lir_node *y = constant(b, type, {1, 2, 3, 4});
        lir_node *z = constant(b, type, {5, 6, 7, 8});
        // Not evaluable itself, so the run offers it to the probe.
        lir_node *n = op(b, CMPBE_OP_FSUB, type, {x, y, z});
        exit(b, {n});
        Probe probe;
        probe.context = &context;
        probe.code = code;
        lir_node *result = nullptr;
        RunResult r = run(f, 100, 1, &result, nullptr, Probe::unhandled, &probe);
        ASSERT_TRUE(r.ok && !r.incomplete) << code;
        // The expectation is looked up and not listed, so table and dispatcher are held to each
        // other: a handler added without a table entry fails here, and so does an entry without a
        // handler.
        bool want = lir_opcode_eval_family(code, 2, from) != LIR_EVAL_NONE;
        EXPECT_EQ(probe.evaluated, want) << code << " " << (code < 236 ? lir_opcode_name(code) : "");
        EXPECT_TRUE(probe.cleared) << code;
        if (!want) {
            EXPECT_TRUE(probe.buffer_kept) << "a refused code leaves the buffer alone: " << code;
        }
    }
}

TEST_F(LirEval, DispatcherLaneRules)
{
    const lir_type i8x4 = int_type(0, 4), i32x4 = int_type(2, 4), i16x4 = int_type(1, 4);
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type;
        std::vector<std::pair<lir_type, std::vector<uint64_t>>> operands;
        std::optional<Lanes> want;
    };
    // A bound of one lane applies to each lane of the value. Widening to the high part puts the
    // operand in the top bits, 0xab to 0xab00, and narrowing takes the top bits back, 0x1234 to
    // 0x12. The unsigned narrowing reads 0xff80 as 65408 and not as -128, so it clamps to 0xff and
    // not to 0.
    const Case cases[] = {
        {"smax with a one-lane bound",
         CMPBE_OP_SMAX,
         i32x4,
         {{i32x4, {1, 7, 0xfffffffbu, 5}}, {I32, {5}}},
         Lanes{5, 7, 5, 5}},
        {"smin with a one-lane bound",
         CMPBE_OP_SMIN,
         i8x4,
         {{i8x4, {1, 7, 0xfb, 0x80}}, {I8, {5}}},
         Lanes{1, 5, 0xfb, 0x80}},
        {"umax 0xff bound",
         CMPBE_OP_UMAX,
         i8x4,
         {{i8x4, {0, 7, 0x80, 0xff}}, {I8, {0xff}}},
         Lanes{0xff, 0xff, 0xff, 0xff}},
        {"umin lane-wise",
         CMPBE_OP_UMIN,
         i16x4,
         {{i16x4, {1, 0x8000, 3, 9}}, {i16x4, {2, 1, 0xffff, 9}}},
         Lanes{1, 1, 3, 9}},
        {"smax signed lane-wise",
         CMPBE_OP_SMAX,
         int_type(3, 2),
         {{int_type(3, 2), {ONES, 1}}, {int_type(3, 2), {0, 1ull << 63}}},
         Lanes{0, 1}},
        {"widen_high 8 to 16", CMPBE_OP_WIDEN_HIGH, int_type(1, 1), {{I8, {0xab}}}, Lanes{0xab00}},
        {"widen_high 8 to 64", CMPBE_OP_WIDEN_HIGH, int_type(3, 1), {{I8, {0xab}}}, Lanes{0xab00000000000000ull}},
        {"widen_high 32 to 64",
         CMPBE_OP_WIDEN_HIGH,
         int_type(3, 1),
         {{I32, {0x12345678}}},
         Lanes{0x1234567800000000ull}},
        {"widen_high to equal lanes", CMPBE_OP_WIDEN_HIGH, I16, {{I16, {1}}}, std::nullopt},
        {"narrow_high 16 to 8", CMPBE_OP_NARROW_HIGH, I8, {{I16, {0x1234}}}, Lanes{0x12}},
        {"narrow_high 64 to 16", CMPBE_OP_NARROW_HIGH, I16, {{int_type(3, 1), {0xbeef000000000000ull}}}, Lanes{0xbeef}},
        {"narrow_high 32 to 8", CMPBE_OP_NARROW_HIGH, I8, {{I32, {0xab123456}}}, Lanes{0xab}},
        {"narrow_high to wider lanes", CMPBE_OP_NARROW_HIGH, I32, {{I16, {1}}}, std::nullopt},
        {"sat_narrow_u clamps",
         CMPBE_OP_UNARROW_SAT,
         int_type(1, 2),
         {{int_type(2, 2), {0x12345, 0x1234}}},
         Lanes{0xffff, 0x1234}},
        {"sat_narrow_u 64 to 32", CMPBE_OP_UNARROW_SAT, I32, {{int_type(3, 1), {1ull << 32}}}, Lanes{0xffffffffu}},
        {"sat_narrow_u reads unsigned", CMPBE_OP_UNARROW_SAT, I8, {{I16, {0xff80}}}, Lanes{0xff}},
    };
    for (const Case &c : cases) {
        auto got = eval(c.opcode, c.type, c.operands);
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_F(LirEval, BitCountsShiftsAndBitwiseForms)
{
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type;
        Lanes a, b, want;
    };
    // Counts wrap at the lane's width: in 8 bits a shift by 8 changes nothing and one by 9 shifts
    // by 1. The leading zeros of 0 are the full width. ANDNOT and ORNOT invert the second operand:
    // 0xf0 & ~0x3c is 0xc0, and 1 | ~0xfffffff0 is 0xf. Lanes with equal operands are included
    // because x with x has a fixed answer for these forms.
    const Case cases[] = {
        {"clz 8", CMPBE_OP_CLZ, int_type(0, 3), {0, 0x80, 1}, {}, {8, 0, 7}},
        {"clz 16", CMPBE_OP_CLZ, int_type(1, 3), {0, 1, 0x8000}, {}, {16, 15, 0}},
        {"clz 32", CMPBE_OP_CLZ, int_type(2, 2), {0, 0x10000}, {}, {32, 15}},
        {"clz 64", CMPBE_OP_CLZ, int_type(3, 2), {0, 1}, {}, {64, 63}},
        {"popcount", CMPBE_OP_POPCOUNT, int_type(1, 3), {0xffff, 0, 0x8001}, {}, {16, 0, 2}},
        {"popcount 64", CMPBE_OP_POPCOUNT, int_type(3, 1), {ONES}, {}, {64}},
        {"lshr 8 no sign fill", CMPBE_OP_LSHR, int_type(0, 3), {0x80, 0x80, 0x80}, {7, 8, 9}, {1, 0x80, 0x40}},
        {"lshr 32 modulo",
         CMPBE_OP_LSHR,
         int_type(2, 2),
         {0x80000000u, 0x80000000u},
         {32, 33},
         {0x80000000u, 0x40000000u}},
        {"shl 16", CMPBE_OP_SHL, int_type(1, 2), {0x8001, 0x8001}, {1, 16}, {2, 0x8001}},
        {"shl 64", CMPBE_OP_SHL, int_type(3, 2), {1, 3}, {63, 64}, {1ull << 63, 3}},
        {"and", CMPBE_OP_AND, int_type(0, 2), {0xf0, 0x5a}, {0x3c, 0x5a}, {0x30, 0x5a}},
        {"andnot x x", CMPBE_OP_ANDNOT, int_type(0, 2), {0xf0, 0x5a}, {0x3c, 0x5a}, {0xc0, 0}},
        {"nand x x", CMPBE_OP_NAND, int_type(1, 2), {0xf0f0, 0x1234}, {0xff00, 0x1234}, {0x0fff, 0xedcb}},
        {"nor", CMPBE_OP_NOR, int_type(1, 1), {0xf000}, {0x000f}, {0x0ff0}},
        {"or", CMPBE_OP_OR, int_type(2, 1), {0xf0000000u}, {0x0f}, {0xf000000fu}},
        {"ornot", CMPBE_OP_ORNOT, int_type(2, 1), {0x1}, {0xfffffff0u}, {0xf}},
        {"xnor x x", CMPBE_OP_XNOR, int_type(3, 2), {5, 0xff}, {5, 0x0f}, {ONES, ~0xf0ull}},
        {"xor", CMPBE_OP_XOR, int_type(3, 1), {ONES}, {1}, {~1ull}},
    };
    for (const Case &c : cases) {
        // An empty b marks the counting operations, which have one operand.
        auto got = c.b.empty() ? eval(c.opcode, c.type, {{c.type, c.a}}) : eval2(c.opcode, c.type, c.a, c.b);
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(*got, c.want) << c.what;
    }
}

TEST_F(LirEval, SignedClampAndDynamicExtract)
{
    struct Clamp {
        uint32_t size_class;
        uint64_t x, lo, hi, want;
    };
    const uint64_t m1_32 = 0xffffffffu;
    // Two rows have lo = 4 above hi = 1 and fix the order of the tests. 3 is below lo and gives 4;
    // 9 is not below lo but above hi and gives 1. A maximum followed by a minimum would give 1 for
    // both, and the other order 4 for both, so the clamp cannot be rewritten as such a pair.
    const Clamp clamps[] = {
        {2, 5, 0, 3, 3},
        {2, 0xfffffffbu, 0, 3, 0},
        {2, 2, 0, 3, 2},
        {2, 9, 4, 1, 1},
        {2, 3, 4, 1, 4},
        {2, m1_32, 0, 3, 0},
        {1, 0x8000, 0xfff0, 5, 0xfff0},
        {3, ONES, ONES - 1, 3, ONES},
        {0, 0x80, 0xf0, 0x10, 0xf0},
        {0, 0x7f, 0, 0x10, 0x10},
    };
    for (const Clamp &c : clamps) {
        lir_type t = int_type(c.size_class, 1);
        auto got = eval(CMPBE_OP_SCLAMP, t, {{t, {c.x}}, {t, {c.lo}}, {t, {c.hi}}});
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, Lanes{c.want}) << c.size_class << " " << c.x << " " << c.lo << " " << c.hi;
    }
    struct Extract {
        lir_type vector;
        uint64_t index;
        uint64_t want;
    };
    const lir_type v3 = int_type(2, 3), v4 = int_type(2, 4), b16 = int_type(0, 16);
    // The index is cut to the bits that number the lanes, and a lane still past the end reads lane
    // 0. With three lanes, 5 & 3 is 1 and gives 11, while 7 & 3 is 3, past the end, and gives lane
    // 0. A remainder by 3 would give lane 2 for 5. With four lanes 0xffffffff gives lane 3.
    const Extract extracts[] = {
        {v3, 3, 10}, {v3, 5, 11}, {v3, 7, 10}, {v3, 2, 12}, {v4, 6, 12}, {v4, 0xffffffffu, 13}, {b16, 0x13, 13},
    };
    for (const Extract &e : extracts) {
        uint32_t size_class = lir_type_get_element_size(e.vector);
        lir_type one = int_type(size_class, 1);
        Lanes v;
        // Lane k holds 10 + k. Sixteen values are always passed, and constant keeps as many as the
        // vector has lanes.
        for (uint64_t k = 0; k < 16; k++)
            v.push_back(10 + k);
        auto got = eval(CMPBE_OP_EXTRACT, one, {{e.vector, v}, {one, {e.index}}});
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, Lanes{e.want}) << lir_type_get_vector_width(e.vector) << " " << e.index;
    }
}

// The projections divide the whole vector by one of its own lanes, so that lane becomes 1. With W
// it is lane 3: (2, 4, 6, 2) gives (1, 2, 3, 1). With Y it is lane 1: (2, 2, 4, 8) gives (1, 1, 2,
// 4). With Z it is lane 2: (2, 4, 2, 0) gives (1, 2, 1, 0). The divisor must be read before its
// lane is overwritten.
TEST_F(LirEval, RoundingsClampsAndProjections)
{
    const uint64_t nz = 0x80000000u, snan = 0x7f800001u, qnan = 0x7fc00001u;
    const uint64_t m05 = 0xbf000000u, m1 = 0xbf800000u, one = 0x3f800000u, two = 0x40000000u;
    struct Case {
        const char *what;
        uint32_t opcode;
        lir_type type;
        Lanes a;
        std::optional<Lanes> want;
    };
    const lir_type f32x4 = float_type(2, 4), f16x4 = float_type(1, 4), f64x2 = float_type(3, 2);
    // Ties separate the roundings: 2.5 goes to 2 under round_even and to 3 under round_away, -2.5
    // to -3. FSAT clamps to 0 and 1, FSAT_POS only from below, and both turn -0 into +0;
    // FSAT_SIGNED clamps to -1 and 1 and keeps -0. A NaN is not clamped to a bound but comes out
    // quiet.
    const Case cases[] = {
        {"floor", CMPBE_OP_FLOOR, f32x4, {m05, nz, 0x3fc00000u, snan}, Lanes{m1, nz, one, qnan}},
        {"trunc", CMPBE_OP_ROUND_ZERO, f32x4, {m05, 0xbfc00000u, 0x7f800000u, snan}, Lanes{nz, m1, 0x7f800000u, qnan}},
        {"round_even",
         CMPBE_OP_ROUND_EVEN,
         f32x4,
         {0x3f000000u, 0x40200000u, 0x40600000u, snan},
         Lanes{0, two, 0x40800000u, qnan}},
        {"round_away",
         CMPBE_OP_ROUND,
         f32x4,
         {0x3f000000u, 0x40200000u, 0xc0200000u, snan},
         Lanes{one, 0x40400000u, 0xc0400000u, qnan}},
        {"floor f16", CMPBE_OP_FLOOR, f16x4, {0xb800, 0x8000, 0x3e00, 0x7c01}, Lanes{0xbc00, 0x8000, 0x3c00, 0x7e01}},
        {"round_away f64",
         CMPBE_OP_ROUND,
         f64x2,
         {0xc004000000000000ull, 0xfff0000000000000ull},
         Lanes{0xc008000000000000ull, 0xfff0000000000000ull}},
        {"floor of 8-bit lanes", CMPBE_OP_FLOOR, int_type(0, 1), {1}, std::nullopt},
        {"fsat f32", CMPBE_OP_FSAT, f32x4, {nz, 0x3fc00000u, snan, 0x7f800000u}, Lanes{0, one, qnan, one}},
        {"fsat f16", CMPBE_OP_FSAT, f16x4, {0x8000, 0x3e00, 0x7c01, 0xfc00}, Lanes{0, 0x3c00, 0x7e01, 0}},
        {"fsat f64", CMPBE_OP_FSAT, f64x2, {1ull << 63, 0x3fe0000000000000ull}, Lanes{0, 0x3fe0000000000000ull}},
        {"fclamp_pos f32",
         CMPBE_OP_FSAT_POS,
         f32x4,
         {nz, 0xc0000000u, 0x7f800000u, snan},
         Lanes{0, 0, 0x7f800000u, qnan}},
        {"fclamp_pos f64",
         CMPBE_OP_FSAT_POS,
         f64x2,
         {0xc008000000000000ull, 0x4008000000000000ull},
         Lanes{0, 0x4008000000000000ull}},
        {"fclamp_pos f16", CMPBE_OP_FSAT_POS, f16x4, {0x8000, 0xc000, 0x4000, 0x7c00}, Lanes{0, 0, 0x4000, 0x7c00}},
        {"fsat_signed f32",
         CMPBE_OP_FSAT_SIGNED,
         f32x4,
         {nz, 0xc0400000u, 0x40400000u, snan},
         Lanes{nz, m1, one, qnan}},
        {"fsat_signed f16",
         CMPBE_OP_FSAT_SIGNED,
         f16x4,
         {0x8000, 0xc200, 0x3800, 0x7c01},
         Lanes{0x8000, 0xbc00, 0x3800, 0x7e01}},
        {"fsat of 8-bit lanes", CMPBE_OP_FSAT, int_type(0, 1), {1}, std::nullopt},
        {"project_w f32",
         CMPBE_OP_PROJECT_W,
         f32x4,
         {two, 0x40800000u, 0x40c00000u, two},
         Lanes{one, two, 0x40400000u, one}},
        {"project_y f16",
         CMPBE_OP_PROJECT_Y,
         f16x4,
         {0x4000, 0x4000, 0x4400, 0x4800},
         Lanes{0x3c00, 0x3c00, 0x4000, 0x4400}},
        {"project_z f64",
         CMPBE_OP_PROJECT_Z,
         float_type(3, 4),
         {0x4000000000000000ull, 0x4010000000000000ull, 0x4000000000000000ull, 0},
         Lanes{0x3ff0000000000000ull, 0x4000000000000000ull, 0x3ff0000000000000ull, 0}},
    };
    for (const Case &c : cases) {
        auto got = eval(c.opcode, c.type, {{c.type, c.a}});
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_F(LirEval, DotProductRoundsEveryStep)
{
    const uint64_t pinf = 0x7f800000u;
    struct Case {
        const char *what;
        lir_type operands;
        Lanes a, b;
        // The bits of the single result lane, or nothing when the node must be refused.
        std::optional<uint64_t> want;
    };
    // The first row is 4 + 10 + 18 = 32. The sum starts at +0: two products of -0 added to each
    // other alone would stay -0. 0x7e967699 is about 1e38, and ten times that overflows, so the
    // products round to opposite infinities and their sum is a NaN; a wide sum rounded once at the
    // end would have given 0.
    const Case cases[] = {
        {"1*4 + 2*5 + 3*6",
         float_type(2, 3),
         {0x3f800000u, 0x40000000u, 0x40400000u},
         {0x40800000u, 0x40a00000u, 0x40c00000u},
         0x42000000u},
        {"-0 products give +0", float_type(2, 2), {0x80000000u, 0}, {0, 0x80000000u}, 0},
        {"overflow then NaN",
         float_type(2, 2),
         {0x7e967699u, 0x7e967699u},
         {0x41200000u, 0xc1200000u},
         softfloat_f32_add(pinf, 0xff800000u, 3, 0)},
        {"opposite infinities",
         float_type(2, 2),
         {pinf, pinf},
         {0x3f800000u, 0xbf800000u},
         softfloat_f32_add(pinf, 0xff800000u, 3, 0)},
        {"f16 1*2 + 3*0.5", float_type(1, 2), {0x3c00, 0x4200}, {0x4000, 0x3800}, 0x4300},
        {"f64 lanes are not evaluated", float_type(3, 2), {1, 2}, {3, 4}, std::nullopt},
    };
    for (const Case &c : cases) {
        // The result has one lane of the operands' size, whatever their lane count is.
        lir_type one = lir_type_make(LIR_TYPE_KIND_FLOAT, lir_type_get_element_size(c.operands), 1);
        auto got = eval(CMPBE_OP_DOT, one, {{c.operands, c.a}, {c.operands, c.b}});
        if (!c.want) {
            EXPECT_FALSE(got.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(*got, Lanes{*c.want}) << c.what;
    }
    // The overflowing product rounds to +infinity on its own, unfused.
    EXPECT_EQ(softfloat_f64_to_f32(softfloat_f32_mul_to_f64(0x7e967699u, 0x41200000u, 0), 3), pinf);
}

TEST_F(LirEval, ComparisonsByConditionCode)
{
    const uint64_t nan = 0x7fc00000u, pz = 0, nz = 0x80000000u, one = 0x3f800000u, two = 0x40000000u;
    struct Case {
        const char *what;
        uint32_t opcode;
        // Goes into the immediate. Integer codes are 0 to 9: eq, ne, then signed ge, gt, le, lt,
        // then unsigned ge, gt, le, lt. Float codes are 10 to 15: eq, ne, ge, gt, le, lt. The bit
        // comparison reads the number as a flag instead: 0 for equal, others for unequal.
        uint32_t code;
        lir_type type;
        Lanes a, b;
        // One answer for each lane. In the ALL and ANY rows the same answer is repeated, since a
        // reduction writes it to the whole vector.
        std::vector<bool> want;
    };
    const lir_type f32x4 = float_type(2, 4), i8x4 = int_type(0, 4), i64x2 = int_type(3, 2);
    // A NaN lane is false under each float code except ne, and ge is thus not the opposite of lt.
    // +0 and -0 are equal as floats but unequal for the bit comparison. A code past the last one
    // acts as the last: 99 compares as lt and 42 as unsigned lt. In 8 bits 0x80 is -128 when
    // signed and 128 when unsigned, which tells slt from ult.
    const Case cases[] = {
        // a:   NaN   +0   -0   1      b: NaN   -0   +0   2
        {"fcmp eq", CMPBE_OP_FCMP, 10, f32x4, {nan, pz, nz, one}, {nan, nz, pz, two}, {false, true, true, false}},
        {"fcmp ne", CMPBE_OP_FCMP, 11, f32x4, {nan, pz, nz, one}, {nan, nz, pz, two}, {true, false, false, true}},
        {"fcmp ge", CMPBE_OP_FCMP, 12, f32x4, {nan, pz, nz, one}, {nan, nz, pz, two}, {false, true, true, false}},
        {"fcmp gt", CMPBE_OP_FCMP, 13, f32x4, {nan, pz, nz, two}, {nan, nz, pz, one}, {false, false, false, true}},
        {"fcmp le", CMPBE_OP_FCMP, 14, f32x4, {nan, pz, nz, one}, {nan, nz, pz, two}, {false, true, true, true}},
        {"fcmp lt", CMPBE_OP_FCMP, 15, f32x4, {nan, pz, nz, one}, {nan, nz, pz, two}, {false, false, false, true}},
        {"fcmp above 15 is lt",
         CMPBE_OP_FCMP,
         99,
         f32x4,
         {nan, pz, nz, one},
         {nan, nz, pz, two},
         {false, false, false, true}},
        {"fcmp ge of a number and a NaN",
         CMPBE_OP_FCMP,
         12,
         f32x4,
         {one, nan, one, one},
         {nan, one, one, pz},
         {false, false, true, true}},
        {"fcmp f16 lt", CMPBE_OP_FCMP, 15, float_type(1, 2), {0xbc00, 0x7e00}, {0x3c00, 0x3c00}, {true, false}},
        {"fcmp f64 gt",
         CMPBE_OP_FCMP,
         13,
         float_type(3, 2),
         {0x4000000000000000ull, 0x7ff8000000000000ull},
         {0x3ff0000000000000ull, 0},
         {true, false}},
        {"icmp 8-bit", CMPBE_OP_ICMP, 5, i8x4, {0x80, 1, 5, 0xff}, {1, 0x80, 5, 0}, {true, false, false, true}},
        {"icmp 8-bit ult", CMPBE_OP_ICMP, 9, i8x4, {0x80, 1, 5, 0xff}, {1, 0x80, 5, 0}, {false, true, false, false}},
        {"icmp above 9 is ult",
         CMPBE_OP_ICMP,
         42,
         i8x4,
         {0x80, 1, 5, 0xff},
         {1, 0x80, 5, 0},
         {false, true, false, false}},
        {"icmp eq", CMPBE_OP_ICMP, 0, i8x4, {0x80, 1, 5, 0xff}, {1, 0x80, 5, 0}, {false, false, true, false}},
        {"icmp ne", CMPBE_OP_ICMP, 1, i8x4, {0x80, 1, 5, 0xff}, {1, 0x80, 5, 0}, {true, true, false, true}},
        {"icmp sge", CMPBE_OP_ICMP, 2, i8x4, {0x80, 1, 5, 0xff}, {1, 0x80, 5, 0}, {false, true, true, false}},
        {"icmp sgt", CMPBE_OP_ICMP, 3, i8x4, {0x80, 1, 5, 0xff}, {1, 0x80, 5, 0}, {false, true, false, false}},
        {"icmp sle", CMPBE_OP_ICMP, 4, i8x4, {0x80, 1, 5, 0xff}, {1, 0x80, 5, 0}, {true, false, true, true}},
        {"icmp uge", CMPBE_OP_ICMP, 6, i8x4, {0x80, 1, 5, 0xff}, {1, 0x80, 5, 0}, {true, false, true, true}},
        {"icmp ugt", CMPBE_OP_ICMP, 7, i8x4, {0x80, 1, 5, 0xff}, {1, 0x80, 5, 0}, {true, false, false, true}},
        {"icmp ule", CMPBE_OP_ICMP, 8, i8x4, {0x80, 1, 5, 0xff}, {1, 0x80, 5, 0}, {false, true, true, false}},
        {"icmp 64-bit slt", CMPBE_OP_ICMP, 5, i64x2, {ONES, 1ull << 63}, {0, ONES}, {true, true}},
        {"icmp 32-bit all-ones is -1", CMPBE_OP_ICMP, 5, int_type(2, 1), {0xffffffffu}, {0}, {true}},
        {"cmp_bits equal",
         CMPBE_OP_BITCMP,
         0,
         f32x4,
         {nan, pz, nz, one},
         {nan, nz, pz, one},
         {true, false, false, true}},
        {"cmp_bits unequal",
         CMPBE_OP_BITCMP,
         3,
         f32x4,
         {nan, pz, nz, one},
         {nan, nz, pz, one},
         {false, true, true, false}},
        {"fcmp_all fails in lane 2",
         CMPBE_OP_FCMP_ALL,
         14,
         f32x4,
         {pz, one, two, nz},
         {one, one, one, one},
         {false, false, false, false}},
        {"fcmp_all holds",
         CMPBE_OP_FCMP_ALL,
         14,
         f32x4,
         {pz, one, nz, nz},
         {one, one, one, one},
         {true, true, true, true}},
        {"fcmp_any of a NaN lane",
         CMPBE_OP_FCMP_ANY,
         11,
         f32x4,
         {one, one, nan, one},
         {one, one, one, one},
         {true, true, true, true}},
        {"fcmp_any of none",
         CMPBE_OP_FCMP_ANY,
         10,
         f32x4,
         {nan, one, nan, two},
         {nan, two, one, one},
         {false, false, false, false}},
        {"icmp_all", CMPBE_OP_ICMP_ALL, 6, i8x4, {5, 5, 5, 5}, {1, 2, 3, 5}, {true, true, true, true}},
        {"icmp_all fails", CMPBE_OP_ICMP_ALL, 2, i8x4, {5, 5, 0x80, 5}, {1, 2, 3, 5}, {false, false, false, false}},
        {"icmp_any", CMPBE_OP_ICMP_ANY, 0, i64x2, {1, 2}, {3, 2}, {true, true}},
        {"icmp_any of none", CMPBE_OP_ICMP_ANY, 0, i64x2, {1, 2}, {3, 4}, {false, false}},
    };
    for (const Case &c : cases) {
        auto got =
            eval(c.opcode, c.type, {{c.type, c.a}, {c.type, c.b}}, [&](lir_node *n) { n->payload.imm.value = c.code; });
        ASSERT_TRUE(got.has_value()) << c.what;
        uint32_t size_class = lir_type_get_element_size(c.type);
        // A true lane is all ones at its width, 0xff for class 0. 64-bit lanes need their own
        // branch, since 1ull << 64 is undefined.
        const uint64_t mask = size_class == 3 ? ONES : (1ull << (8 << size_class)) - 1;
        Lanes want;
        for (bool w : c.want)
            want.push_back(w ? mask : 0);
        EXPECT_EQ(*got, want) << c.what;
    }
    // Float comparisons of 8-bit lanes are not evaluated.
    EXPECT_FALSE(eval(CMPBE_OP_FCMP, int_type(0, 1), {{int_type(0, 1), {1}}, {int_type(0, 1), {1}}}).has_value());
}

} // namespace
