// The loop-nesting forest, the block collections, the single-exit search
// and the counted-loop matchers, on graphs built block by block.

#include <limits.h>

#include <set>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/cfg/vexa_lir_loop.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

class LirLoop : public lir_test::ModuleTest {
  protected:
    void edge(lir_block *from, lir_block *to) { ASSERT_NE(lir_cfg_add_edge(fn->cfg, from, to, 0), nullptr); }

    // Branches on cond: taken 1 to on_true, taken 0 to on_false.
    void branch(lir_block *b, lir_node *cond, lir_block *on_true, lir_block *on_false)
    {
        ASSERT_NE(lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_BRD, cond, on_true, on_false), nullptr);
    }

    lir_loop *compute()
    {
        lir_loop *root = lir_function_compute_loops(&pool, &pool, fn);
        EXPECT_NE(root, nullptr);
        EXPECT_EQ(fn->loops, root);
        return root;
    }

    template <class T> static std::vector<T *> items(const cmpbep_ptr_set *set)
    {
        std::vector<T *> out;
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, set);
        while (void *p = cmpbep_ptr_set_iter_next(&it))
            out.push_back(static_cast<T *>(p));
        return out;
    }

    static std::set<lir_block *> members(const cmpbep_ptr_set *set)
    {
        std::vector<lir_block *> v = items<lir_block>(set);
        return std::set<lir_block *>(v.begin(), v.end());
    }

    lir_node *iconst(lir_block *b, int64_t v)
    {
        return lir_build_int_const(&context, b, static_cast<uint64_t>(v), 1, 2);
    }

    lir_node *icmp(lir_block *b, lir_node *x, lir_node *y, uint32_t code)
    {
        lir_node *n = node(b, CMPBE_OP_ICMP, lir_type_make(1, 2, 1));
        n->payload.imm.value = code;
        use(n, 0, x);
        use(n, 1, y);
        return n;
    }

    lir_node *add(lir_block *b, lir_node *x, lir_node *y)
    {
        lir_node *n = node(b, CMPBE_OP_ADD);
        use(n, 0, x);
        use(n, 1, y);
        return n;
    }
};

TEST_F(LirLoop, AFunctionWithoutLoopsIsAllRoot)
{
    lir_block *a = block();
    lir_block *b = block();
    lir_block *c = block();
    edge(entry, a);
    edge(entry, b);
    edge(a, c);
    edge(b, c);
    lir_loop *root = compute();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, LIR_LOOP_KIND_ROOT);
    EXPECT_EQ(root->header, entry);
    EXPECT_EQ(root->depth, 0u);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(members(&root->blocks), (std::set<lir_block *>{a, b, c}));
    EXPECT_EQ(cmpbep_ptr_set_count(&root->children), 0u);
    for (lir_block *x : {entry, a, b, c}) {
        EXPECT_EQ(x->loop, root) << x->header.id;
        EXPECT_FALSE(lir_block_in_loop(x)) << x->header.id;
    }
    cmpbep_ptr_set leaves;
    cmpbep_ptr_set_init(&leaves, &pool);
    ASSERT_TRUE(lir_loop_collect_leaf_loops(root, &leaves));
    EXPECT_EQ(cmpbep_ptr_set_count(&leaves), 0u);
}

TEST_F(LirLoop, NestedLoopsHaveDepthsAndCollections)
{
    // entry -> h1 -> h2 -> b2 -> {h2, l1}; l1 -> {h1, out}
    lir_block *h1 = block();
    lir_block *h2 = block();
    lir_block *b2 = block();
    lir_block *l1 = block();
    lir_block *out = block();
    edge(entry, h1);
    edge(h1, h2);
    edge(h2, b2);
    edge(b2, h2);
    edge(b2, l1);
    edge(l1, h1);
    edge(l1, out);
    lir_loop *root = compute();
    ASSERT_NE(root, nullptr);
    lir_loop *outer = h1->loop;
    lir_loop *inner = h2->loop;
    ASSERT_NE(outer, root);
    ASSERT_NE(inner, outer);
    EXPECT_EQ(outer->kind, LIR_LOOP_KIND_REDUCIBLE);
    EXPECT_EQ(inner->kind, LIR_LOOP_KIND_REDUCIBLE);
    EXPECT_EQ(outer->depth, 1u);
    EXPECT_EQ(inner->depth, 2u);
    EXPECT_EQ(outer->parent, root);
    EXPECT_EQ(inner->parent, outer);
    EXPECT_EQ(outer->header, h1);
    EXPECT_EQ(inner->header, h2);
    EXPECT_EQ(items<lir_loop>(&root->children), std::vector<lir_loop *>{outer});
    EXPECT_EQ(items<lir_loop>(&outer->children), std::vector<lir_loop *>{inner});
    EXPECT_EQ(members(&root->blocks), (std::set<lir_block *>{h1, out}));
    EXPECT_EQ(members(&outer->blocks), (std::set<lir_block *>{h2, l1}));
    EXPECT_EQ(members(&inner->blocks), (std::set<lir_block *>{b2}));
    EXPECT_EQ(b2->loop, inner);
    EXPECT_EQ(l1->loop, outer);
    EXPECT_EQ(out->loop, root);
    EXPECT_TRUE(lir_block_in_loop(b2));
    EXPECT_FALSE(lir_block_in_loop(out));

    cmpbep_ptr_set body;
    cmpbep_ptr_set_init(&body, &pool);
    ASSERT_TRUE(lir_loop_collect_body_blocks(outer, &body));
    // The inner loop's members first, then the outer loop's own.
    std::vector<lir_block *> body_order = items<lir_block>(&body);
    ASSERT_EQ(body_order.size(), 3u);
    EXPECT_EQ(body_order[0], b2);
    EXPECT_EQ(members(&body), (std::set<lir_block *>{b2, h2, l1}));

    cmpbep_ptr_set all;
    cmpbep_ptr_set_init(&all, &pool);
    ASSERT_TRUE(lir_loop_collect_blocks(&all, outer));
    std::vector<lir_block *> all_order = items<lir_block>(&all);
    ASSERT_EQ(all_order.size(), 4u);
    EXPECT_EQ(all_order[0], h2);
    EXPECT_EQ(all_order[1], b2);
    EXPECT_EQ(all_order[2], h1);
    EXPECT_EQ(members(&all), (std::set<lir_block *>{h1, h2, b2, l1}));

    cmpbep_ptr_set leaves;
    cmpbep_ptr_set_init(&leaves, &pool);
    ASSERT_TRUE(lir_loop_collect_leaf_loops(root, &leaves));
    EXPECT_EQ(items<lir_loop>(&leaves), std::vector<lir_loop *>{inner});
}

TEST_F(LirLoop, SelfLoopsIrreducibleLoopsAndUnreachablePredecessors)
{
    // A self loop.
    lir_block *s = block();
    lir_block *after = block();
    // An irreducible pair entered at both blocks from d.
    lir_block *d = block();
    lir_block *x = block();
    lir_block *y = block();
    lir_block *end = block();
    // A block nothing reaches, jumping into the self loop.
    lir_block *dead = block();
    edge(entry, s);
    edge(s, s);
    edge(s, after);
    edge(after, d);
    edge(d, x);
    edge(d, y);
    edge(x, y);
    edge(y, x);
    edge(y, end);
    edge(dead, s);
    lir_loop *root = compute();
    ASSERT_NE(root, nullptr);

    lir_loop *self = s->loop;
    ASSERT_NE(self, root);
    EXPECT_EQ(self->kind, LIR_LOOP_KIND_REDUCIBLE);
    EXPECT_EQ(self->header, s);
    EXPECT_EQ(cmpbep_ptr_set_count(&self->blocks), 0u);
    EXPECT_EQ(self->parent, root);
    EXPECT_EQ(after->loop, root);

    // Whichever of x and y the walk numbers first heads the loop.
    lir_loop *irr = x->loop;
    ASSERT_NE(irr, root);
    EXPECT_EQ(irr->kind, LIR_LOOP_KIND_IRREDUCIBLE);
    EXPECT_EQ(y->loop, irr);
    lir_block *other = irr->header == x ? y : x;
    EXPECT_EQ(members(&irr->blocks), std::set<lir_block *>{other});
    EXPECT_EQ(end->loop, root);
    EXPECT_EQ(dead->loop, nullptr);
    EXPECT_EQ(members(&root->blocks), (std::set<lir_block *>{s, after, d, irr->header, end}));
}

TEST_F(LirLoop, ALongLoopNeedsNoDeepRecursion)
{
    // One loop of many blocks, walked and merged without the call stack.
    const int n = 20000;
    lir_block *head = block();
    edge(entry, head);
    lir_block *prev = head;
    std::vector<lir_block *> chain;
    for (int i = 0; i < n; i++) {
        lir_block *b = block();
        edge(prev, b);
        chain.push_back(b);
        prev = b;
    }
    edge(prev, head);
    lir_loop *root = compute();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(head->loop, root);
    EXPECT_EQ(cmpbep_ptr_set_count(&head->loop->blocks), static_cast<uint32_t>(n));
    EXPECT_EQ(chain.back()->loop, head->loop);
}

TEST_F(LirLoop, UnionFindCompressesThePath)
{
    uint32_t parents[] = {0, 1, 1, 2, 3, 4};
    EXPECT_EQ(lir_loop_uf_find(parents, 5), 1u);
    for (uint32_t i = 1; i < 6; i++)
        EXPECT_EQ(parents[i], 1u) << i;
    EXPECT_EQ(lir_loop_uf_find(parents, 0), 0u);
}

TEST_F(LirLoop, SingleExit)
{
    // h -> {body, out_h}; body -> l; l -> {h, out_l}; with the header's
    // condition a constant, a value or absent.
    struct Case {
        const char *what;
        int header_cond;  // 0 value, 1 constant true, 2 constant false
        bool break_block; // the body leaves the loop too
        bool single;
        int exiting; // 0 latch, 1 header
    } cases[] = {
        {"header and latch exit", 0, false, false, 0},
        {"header exit never taken", 1, false, true, 0},
        {"header always leaves", 2, false, false, 0},
        {"a break beside the latch exit", 1, true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        lir_block *h = block();
        lir_block *body = block();
        lir_block *l = block();
        lir_block *out_h = block();
        lir_block *out_l = block();
        edge(entry, h);
        lir_node *hc = c.header_cond == 0 ? node(h, CMPBE_OP_ICMP, lir_type_make(1, 2, 1))
                                          : lir_build_bool_const(&context, h, c.header_cond == 1 ? 1 : 0, 1, 2);
        branch(h, hc, body, out_h);
        if (c.break_block) {
            lir_node *bc = node(body, CMPBE_OP_ICMP, lir_type_make(1, 2, 1));
            branch(body, bc, out_h, l);
        } else {
            edge(body, l);
        }
        lir_node *lc = node(l, CMPBE_OP_ICMP, lir_type_make(1, 2, 1));
        branch(l, lc, h, out_l);
        lir_loop *root = compute();
        ASSERT_NE(root, nullptr);
        lir_loop *loop = h->loop;
        ASSERT_NE(loop, root);
        lir_block *exiting = nullptr;
        lir_block *target = nullptr;
        EXPECT_EQ(lir_loop_find_single_exit(loop, &exiting, &target), c.single);
        if (c.single) {
            EXPECT_EQ(exiting, c.exiting == 0 ? l : h);
            EXPECT_EQ(target, c.exiting == 0 ? out_l : out_h);
        }
    }
}

// entry -> h -> l; l: next = i + step; cond next <code> bound; in latch form
// (taken to h) or equality form (taken to out).
TEST_F(LirLoop, CountedLoopPatterns)
{
    struct Case {
        const char *what;
        int64_t start, step, bound;
        uint32_t code;
        bool taken_to_header;
        bool match;
        int32_t low, high;
        uint32_t strict;
    } cases[] = {
        {"i < 8", 0, 1, 8, 5, true, true, 0, 8, 1},
        {"i <= 8", 0, 1, 8, 4, true, true, 0, 8, 0},
        {"unsigned i < 8", 0, 1, 8, 9, true, true, 0, 8, 1},
        {"bound 128", 0, 1, 128, 5, true, false, 0, 0, 0},
        {"bound 127", 0, 1, 127, 5, true, true, 0, 127, 1},
        {"step 2", 0, 2, 8, 5, true, false, 0, 0, 0},
        {"count down i >= 0", 7, -1, 0, 2, true, true, 0, 7, 0},
        {"first test fails", 8, 1, 8, 5, true, false, 0, 0, 0},
        {"start below 0", -1, 1, 8, 5, true, false, 0, 0, 0},
        {"equality exit", 2, 1, 9, 0, false, true, 2, 9, 1},
        {"inequality exit is not the equality form", 2, 1, 9, 1, false, false, 0, 0, 0},
        {"condition code outside 2 to 9", 0, 1, 8, 1, true, false, 0, 0, 0},
        // Going on while the test holds, the test must bound the counter's
        // direction: i + 1 >= 1 counting up holds until i wraps.
        {"counting up against >=", 0, 1, 1, 2, true, false, 0, 0, 0},
        {"counting up against unsigned >", 0, 1, 0, 7, true, false, 0, 0, 0},
        {"counting down against <", 7, -1, 9, 5, true, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        lir_block *h = block();
        lir_block *l = block();
        lir_block *out = block();
        edge(entry, h);
        edge(h, l);
        lir_node *i = phi(h);
        lir_node *next = add(l, i, iconst(l, c.step));
        lir_node *cond = icmp(l, next, iconst(l, c.bound), c.code);
        if (c.taken_to_header)
            branch(l, cond, h, out);
        else
            branch(l, cond, out, h);
        ASSERT_NE(lir_phi_add_incoming(&context, h, i, iconst(entry, c.start), entry), nullptr);
        ASSERT_NE(lir_phi_add_incoming(&context, h, i, next, l), nullptr);
        lir_loop *root = compute();
        ASSERT_NE(root, nullptr);
        lir_node *p = nullptr;
        int32_t low = -5;
        int32_t high = -5;
        uint32_t strict = 5;
        ASSERT_EQ(lir_loop_match_counted(h->loop, l, &p, &low, &high, &strict), c.match);
        if (c.match) {
            EXPECT_EQ(p, i);
            EXPECT_EQ(low, c.low);
            EXPECT_EQ(high, c.high);
            EXPECT_EQ(strict, c.strict);
        }
    }
}

// entry -> h; h: exit when i >= bound (code), else body; body: next = i + step.
// The count is how often the test runs, the one the unroller copies by.
TEST_F(LirLoop, HeaderTripCount)
{
    struct Case {
        const char *what;
        int64_t start, step, bound;
        uint32_t code;
        bool match;
        int32_t count;
    } cases[] = {
        {"i >= 10 from 0 by 1", 0, 1, 10, 2, true, 11},
        {"i >= 9 from 0 by 2: 0, 2, 4, 6, 8 go on", 0, 2, 9, 2, true, 6},
        {"unsigned >=, by 2", 1, 2, 10, 6, true, 6},
        {"by 3 up to 10", 0, 3, 10, 2, true, 5},
        {"a step landing on the bound", 0, 5, 10, 2, true, 3},
        {"starting at the bound", 10, 1, 10, 2, true, 1},
        {"starting past the bound", 12, 1, 10, 2, true, 1},
        {"unsigned: a negative start is past any bound", -1, 1, 10, 6, true, 1},
        {"step 0 never leaves", 0, 0, 10, 2, false, 0},
        {"counting down never leaves", 0, -1, INT32_MAX, 2, false, 0},
        {"wraps before the bound", 0, 2, INT32_MAX, 2, false, 0},
        {"a less-than test", 0, 1, 10, 5, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        lir_block *h = block();
        lir_block *body = block();
        lir_block *out = block();
        edge(entry, h);
        lir_node *i = phi(h);
        lir_node *cond = icmp(h, i, iconst(h, c.bound), c.code);
        branch(h, cond, out, body);
        lir_node *next = add(body, i, iconst(body, c.step));
        edge(body, h);
        ASSERT_NE(lir_phi_add_incoming(&context, h, i, iconst(entry, c.start), entry), nullptr);
        ASSERT_NE(lir_phi_add_incoming(&context, h, i, next, body), nullptr);
        ASSERT_NE(compute(), nullptr);
        lir_node *p = nullptr;
        int32_t count = -7;
        ASSERT_EQ(lir_loop_header_trip_count(h->loop, &p, &count), c.match);
        if (c.match) {
            EXPECT_EQ(p, i);
            EXPECT_EQ(count, c.count);
        }
    }
}

// entry -> h; h: i = phi(start, next), branches on the header test, taken
// to l or out; l: next = i + 1, then the latch test (or a plain jump) back
// to h. out_h, where the header's test leaves when the latch has one too,
// never ends, so that the latch post-dominates the header.
class LirLoopSim : public LirLoop {
  protected:
    enum Test { NONE, NE_BOUND, GE_BOUND_EXITS, TWO_PHIS, DEEP };

    void build(Test header_test, int64_t header_bound, Test latch_test, int64_t latch_bound)
    {
        h = block();
        l = block();
        out = block();
        edge(entry, h);
        i = phi(h);
        j = phi(h);
        lir_block *h_exit = out;
        if (latch_test != NONE) {
            out_h = block();
            edge(out_h, out_h);
            h_exit = out_h;
        }
        header_cond = make_test(h, header_test, header_bound);
        if (header_test == GE_BOUND_EXITS)
            branch(h, header_cond, h_exit, l);
        else
            branch(h, header_cond, l, h_exit);
        lir_node *next = add(l, i, iconst(l, 1));
        lir_node *next_j = add(l, j, iconst(l, 2));
        if (latch_test != NONE)
            branch(l, make_test(l, latch_test, latch_bound), h, out);
        else
            edge(l, h);
        ASSERT_NE(lir_phi_add_incoming(&context, h, i, iconst(entry, 0), entry), nullptr);
        ASSERT_NE(lir_phi_add_incoming(&context, h, i, next, l), nullptr);
        ASSERT_NE(lir_phi_add_incoming(&context, h, j, iconst(entry, 0), entry), nullptr);
        ASSERT_NE(lir_phi_add_incoming(&context, h, j, next_j, l), nullptr);
        ASSERT_NE(lir_block_make_exit(&context, out, 0, nullptr), nullptr);
        ASSERT_NE(compute(), nullptr);
        ASSERT_NE(h->loop, fn->loops);
    }

    lir_node *make_test(lir_block *b, Test t, int64_t bound)
    {
        lir_node *one = iconst(b, 1);
        switch (t) {
        case NE_BOUND:
            return icmp(b, i, iconst(b, bound), 1);
        case GE_BOUND_EXITS:
            return icmp(b, i, iconst(b, bound), 2);
        case TWO_PHIS:
            return icmp(b, i, j, 1);
        case DEEP:
            return icmp(b, add(b, add(b, add(b, i, one), one), one), iconst(b, bound), 1);
        case NONE:
            break;
        }
        return nullptr;
    }

    lir_block *h = nullptr;
    lir_block *l = nullptr;
    lir_block *out = nullptr;
    lir_block *out_h = nullptr;
    lir_node *i = nullptr;
    lir_node *j = nullptr;
    lir_node *header_cond = nullptr;
};

TEST_F(LirLoopSim, TripCountsByRunningTheExitTests)
{
    struct Case {
        const char *what;
        Test header;
        int64_t header_bound;
        Test latch;
        int64_t latch_bound;
        uint32_t minimum;
        bool has_phi;
    } cases[] = {
        {"i != 5 continues five times", NE_BOUND, 5, NONE, 0, 5, true},
        {"leaving on i >= 6 continues six times", GE_BOUND_EXITS, 6, NONE, 0, 6, true},
        {"two header phis", TWO_PHIS, 0, NONE, 0, 0xffffffffu, false},
        {"three operand levels below the compare", DEEP, 9, NONE, 0, 0xffffffffu, false},
        {"more than 128 evaluated nodes", NE_BOUND, 100, NONE, 0, 0xffffffffu, false},
        {"exits counting 7 and 4", NE_BOUND, 4, NE_BOUND, 7, 4, true},
        {"exits counting 3 and 9", NE_BOUND, 9, NE_BOUND, 3, 3, true},
        {"a second exit that cannot be run", TWO_PHIS, 0, NE_BOUND, 7, 7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        build(c.header, c.header_bound, c.latch, c.latch_bound);
        uint32_t minimum = 0;
        lir_node *p = reinterpret_cast<lir_node *>(1);
        ASSERT_TRUE(lir_loop_simulate_trip_count(&context, &pool, h->loop, &minimum, &p));
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(p, c.has_phi ? i : nullptr);
        // The shader's function is left as it was.
        EXPECT_EQ(lir_block_get_terminator_value(h), header_cond);
        lir_test::check_invariants(fn);
    }
}

TEST_F(LirLoopSim, AnExitInsideAnIfIsNotRun)
{
    // h -> {b, out}; b -> {t, l}; t -> {l, out}; l -> h.
    h = block();
    lir_block *b = block();
    lir_block *t = block();
    l = block();
    out = block();
    edge(entry, h);
    i = phi(h);
    header_cond = icmp(h, i, iconst(h, 5), 1);
    branch(h, header_cond, b, out);
    branch(b, node(b, CMPBE_OP_ICMP, lir_type_make(1, 2, 1)), t, l);
    lir_node *inner_cond = icmp(t, i, iconst(t, 3), 1);
    branch(t, inner_cond, l, out);
    lir_node *next = add(l, i, iconst(l, 1));
    edge(l, h);
    ASSERT_NE(lir_phi_add_incoming(&context, h, i, iconst(entry, 0), entry), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, h, i, next, l), nullptr);
    ASSERT_NE(lir_block_make_exit(&context, out, 0, nullptr), nullptr);
    ASSERT_NE(compute(), nullptr);
    uint32_t minimum = 0;
    lir_node *p = reinterpret_cast<lir_node *>(1);
    ASSERT_TRUE(lir_loop_simulate_trip_count(&context, &pool, h->loop, &minimum, &p));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(minimum, 0xffffffffu);
    // Nothing was copied: no condition points at a copy.
    EXPECT_EQ(header_cond->scratch[0], 0u);
    EXPECT_EQ(inner_cond->scratch[0], 0u);
}

// Every operand's definition dominates its use: a phi's operand the end of
// the edge's source, any other the user's block. The number of faults.
int undominated_uses(lir_function *f)
{
    int faults = 0;
    for (cmpbep_graph_node *g = f->cfg->graph->first_node; g != nullptr; g = g->next) {
        lir_block *b = reinterpret_cast<lir_block *>(g);
        std::vector<lir_node *> users;
        for (lir_node *n = b->first_node; n != nullptr; n = n->next)
            users.push_back(n);
        if (b->term_value != nullptr)
            users.push_back(b->term_value);
        for (lir_node *n : users)
            for (const lir_use *u = lir_node_first_operand_edge(n); u != nullptr; u = lir_use_next_in(u)) {
                const lir_node *def = lir_use_source(u);
                const lir_block *at = u->incoming != 0 ? reinterpret_cast<lir_block *>(u->cfg_edge->header.ends[0]) : b;
                if (!lir_block_tree_dominates(def->block, at))
                    faults++;
            }
    }
    return faults;
}

// entry -> h; h -> {l, exit_h}; l -> {h, exit_l}; v is made in l, as a copy
// of the loop body would leave it, and used after the loop without a phi.
TEST_F(LirLoop, OutsideUsesGetPhisOnTheExits)
{
    struct Case {
        const char *what;
        bool separate_exits; // exit_h and exit_l join in a third block
    } cases[] = {{"one exit block", false}, {"two exits joining", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        lir_block *h = block();
        lir_block *l = block();
        lir_block *exit_h = block();
        lir_block *exit_l = c.separate_exits ? block() : exit_h;
        lir_block *join = c.separate_exits ? block() : exit_h;
        edge(entry, h);
        branch(h, node(h, CMPBE_OP_ICMP, lir_type_make(1, 2, 1)), l, exit_h);
        lir_node *v = add(l, iconst(l, 3), iconst(l, 4));
        branch(l, node(l, CMPBE_OP_ICMP, lir_type_make(1, 2, 1)), h, exit_l);
        if (c.separate_exits) {
            edge(exit_h, join);
            edge(exit_l, join);
        }
        lir_node *after = add(join, v, iconst(join, 1));
        ASSERT_NE(lir_block_make_exit(&context, join, 1, &after), nullptr);
        ASSERT_NE(compute(), nullptr);
        ASSERT_TRUE(lir_function_compute_dom_trees(&pool, fn, false));
        EXPECT_GT(undominated_uses(fn), 0);

        ASSERT_TRUE(lir_loop_repair_outside_uses(&context, h->loop, &pool));
        ASSERT_TRUE(lir_function_compute_dom_trees(&pool, fn, false));
        EXPECT_EQ(undominated_uses(fn), 0);
        lir_test::check_invariants(fn);
        // The use after the loop reads a phi of its block that takes v from
        // the latch's side and an undefined value from the header's.
        lir_node *p = lir_node_get_operand(after, 0);
        ASSERT_EQ(p->opcode, CMPBE_OP_PHI);
        EXPECT_EQ(p->block, join);
        std::vector<uint32_t> opcodes;
        for (const lir_use *u = lir_node_first_operand_edge(p); u != nullptr; u = lir_use_next_in(u)) {
            const lir_node *in = lir_use_source(u);
            if (c.separate_exits && in->opcode == CMPBE_OP_PHI) {
                ASSERT_EQ(in->block, exit_l);
                ASSERT_NE(lir_node_first_operand_edge(in), nullptr);
                in = lir_use_source(lir_node_first_operand_edge(in));
            }
            opcodes.push_back(in->opcode);
            if (in->opcode != CMPBE_OP_UNDEF) {
                EXPECT_EQ(in, v);
            }
        }
        std::multiset<uint32_t> got(opcodes.begin(), opcodes.end());
        EXPECT_EQ(got, (std::multiset<uint32_t>{CMPBE_OP_ADD, CMPBE_OP_UNDEF}));
    }
}

} // namespace
