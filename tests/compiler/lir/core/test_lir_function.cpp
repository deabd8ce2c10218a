// Functions and the module: the function list and lookup, the call graph
// and recursion search, parameter, call and exit nodes, node destruction
// and deep clones.

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

using lir_test::check_invariants;
using lir_test::incoming_over;
using lir_test::succs;

// Builds functions with the module's own constructors and checks the function list, the call
// graph, parameter, call and exit nodes, node destruction and cloning. The first fixture creates
// functions with an entry block and links them by call nodes; lir_module_find_recursion then turns
// those nodes into graph edges and rewrites the list, which the helpers read back as names. The
// second fixture adds a branching function that the clone tests copy and compare with its source.
// The search depends on the target set in SetUp, because with a zero entry_point it leaves the
// module as it was.
class LirFunction : public lir_test::IrTest {
  protected:
    // The base SetUp runs first, and the target is then attached to the context. The context keeps
    // a pointer to the member, which lives as long as the test.
    void SetUp() override
    {
        IrTest::SetUp();
        target.entry_point = 1;
        context.target = &target;
    }

    // Gives the function an entry block at once, because call() puts its node in cfg->entry. The
    // checks are EXPECTs since gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    lir_function *add(const char *name, uint32_t is_entry = 0)
    {
        lir_function *f = lir_module_add_function(&context, 0, nullptr, name, is_entry, 0, nullptr);
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            EXPECT_NE(lir_block_new(&context, f), nullptr);
        }
        return f;
    }

    // Adds a call node and makes no graph edge itself; the edges appear when search() runs.
    void call(lir_function *caller, lir_function *callee)
    {
        ASSERT_NE(lir_node_new_call(&context, caller->cfg->entry, callee, 0, nullptr), nullptr);
    }

    std::vector<std::string> listed() const
    {
        std::vector<std::string> out;
        for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
            out.push_back(e->function->name);
        return out;
    }

    // Heads and next links at index 1 run over a function's outgoing calls, and ends[1] is the
    // callee. The cast back from the graph node holds only while header sits at the very start of
    // lir_function.
    static std::vector<std::string> callees(const lir_function *f)
    {
        std::vector<std::string> out;
        for (cmpbep_graph_edge *e = f->calls.heads[1]; e != nullptr; e = e->next[1])
            out.push_back(reinterpret_cast<lir_function *>(e->ends[1])->name);
        return out;
    }

    int search()
    {
        // 7 is neither 0 nor 1, so a search that left the flag unwritten would show up in the
        // caller's comparison. The return value of 1 is not the answer about recursion.
        int found = 7;
        EXPECT_EQ(lir_module_find_recursion(&context, &found), 1);
        return found;
    }

    lir_target target{};
};

TEST_F(LirFunction, CreationFillsTheRecordAndOnlyAddingListsIt)
{
    const lir_type params[] = {lir_type_make(2, 2, 1), lir_type_make(4, 1, 4)};
    const lir_type rets[] = {lir_type_make(4, 2, 3)};
    lir_function *f = lir_function_new(&context, 1, rets, "fresh", 9, 2, params);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "fresh");
    EXPECT_EQ(f->module, module);
    EXPECT_EQ(f->live_count, 1u);
    EXPECT_NE(f->metadata, nullptr);
    // lir_function_new stores the 9 as given, whereas lir_module_add_function below turns its 5
    // into 1.
    EXPECT_EQ(f->is_entry, 9);
    EXPECT_EQ(f->cfg->entry, nullptr);
    EXPECT_EQ(f->cfg->exit, nullptr);
    EXPECT_EQ(f->cfg->po_count, 0u);
    ASSERT_EQ(f->param_count, 2u);
    EXPECT_EQ(f->param_types[1], params[1]);
    // The types are filled in at creation, but the node slots stay null until parameter nodes are
    // made.
    EXPECT_EQ(f->param_nodes[0], nullptr);
    EXPECT_EQ(f->param_nodes[1], nullptr);
    EXPECT_EQ(f->ret_types[0], rets[0]);
    // f has the module set but was never added to its list, so lookups by name would not meet it.
    EXPECT_TRUE(listed().empty());

    lir_function *g = lir_module_add_function(&context, 0, nullptr, "g", 5, 0, nullptr);
    lir_function *h = lir_module_add_function(&context, 0, nullptr, "h", 0, 0, nullptr);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g->is_entry, 1) << "reduced to 0 or 1";
    EXPECT_EQ(g->ret_types, nullptr);
    EXPECT_NE(g->param_types, nullptr) << "allocated even without parameters";
    EXPECT_NE(g->param_nodes, nullptr);
    EXPECT_EQ(listed(), (std::vector<std::string>{"g", "h"}));
    EXPECT_NE(g->metadata, h->metadata);
}

TEST_F(LirFunction, LookupMatchesWholeNamesOnly)
{
    add("main");
    // Shares its first four letters with "main" and is added twice, which sets up both the prefix
    // cases and the duplicate case.
    lir_function *first = add("mainly");
    add("mainly");
    struct Case {
        const char *name;
        // "mai" and "mainl" are shorter than a listed name and "mainlyx" is longer, so a
        // comparison limited to the length of either string would wrongly accept one of them.
        bool found;
    } cases[] = {{"main", true}, {"mai", false}, {"mainl", false}, {"mainly", true}, {"mainlyx", false}, {"", false}};
    for (const Case &c : cases) {
        lir_function *f = lir_module_find_function(&context, c.name);
        EXPECT_EQ(f != nullptr, c.found) << '"' << c.name << '"';
        if (f != nullptr) {
            EXPECT_STREQ(f->name, c.name);
        }
    }
    EXPECT_EQ(lir_module_find_function(&context, "mainly"), first) << "the first of two of a name";
}

TEST_F(LirFunction, TheSearchRebuildsTheCallGraphAndOrdersCalleesFirst)
{
    lir_function *g = add("G");
    lir_function *unused = add("unused");
    lir_function *e = add("E", 1);
    lir_function *h = add("H");
    // E calls G twice and H once, so a graph with one edge per call node would list G twice below.
    call(e, g);
    call(e, g);
    call(e, h);
    call(unused, h);
    // A stale edge from an earlier search goes.
    ASSERT_NE(cmpbep_graph_add_edge(module->call_graph, &h->header, &unused->header, 0), nullptr);

    EXPECT_EQ(search(), 0);
    // G appears once despite two calls, and the callee called last comes first.
    EXPECT_EQ(callees(e), (std::vector<std::string>{"H", "G"}));
    EXPECT_TRUE(callees(h).empty());
    EXPECT_TRUE(callees(g).empty());
    // The walk starts at the entry E and lists a function after its callees, taking H before G as
    // in the edge order. No entry reaches "unused", so it falls off the list.
    EXPECT_EQ(listed(), (std::vector<std::string>{"H", "G", "E"}));
    // This counts call nodes, not graph edges, so both of E's calls to G are in it.
    EXPECT_EQ(g->call_count, 2u);

    // The dropped function stays in memory and keeps its own edge.
    EXPECT_EQ(callees(unused), std::vector<std::string>{"H"});
    // A second search sees the same program and gives the same list.
    EXPECT_EQ(search(), 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"H", "G", "E"}));
}

TEST_F(LirFunction, CyclesSetTheFlag)
{
    struct Case {
        const char *what;
        // Caller and callee as indices into f0 to f3, in the order the call nodes are made. That
        // order matters for the expected list.
        std::vector<std::pair<int, int>> calls;
        std::vector<int> entries;
        int found;
        // The list after the search. In the diamond f0 calls f1 and then f2, so f2 is walked first
        // and brings f3 with it; f1 follows and f0 closes: f3, f2, f1, f0.
        std::vector<std::string> list;
    } cases[] = {
        {"a self call", {{0, 0}}, {0}, 1, {"f0"}},
        {"A -> B -> A", {{0, 1}, {1, 0}}, {0}, 1, {"f1", "f0"}},
        {"a callee of two entries", {{0, 2}, {1, 2}}, {0, 1}, 0, {"f2", "f0", "f1"}},
        {"a diamond of calls", {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {0}, 0, {"f3", "f2", "f1", "f0"}},
        {"a cycle below the entry", {{0, 1}, {1, 2}, {2, 1}}, {0}, 1, {"f2", "f1", "f0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the list, so that functions of the previous case, which reuse the same names,
        // take no part in this search.
        module->functions = nullptr;
        std::vector<lir_function *> fs;
        // Four functions are made for every case. Those that no entry reaches are dropped, which
        // is why the self call leaves just f0.
        for (int i = 0; i < 4; i++) {
            bool is_entry = false;
            for (int k : c.entries)
                is_entry |= k == i;
            fs.push_back(add(("f" + std::to_string(i)).c_str(), is_entry));
        }
        for (auto [from, to] : c.calls)
            call(fs[from], fs[to]);
        EXPECT_EQ(search(), c.found);
        EXPECT_EQ(listed(), c.list);
    }
}

TEST_F(LirFunction, AZeroCheckWordTouchesNothing)
{
    lir_function *e = add("E", 1);
    call(e, e);
    add("other");
    // E calls itself and "other" is unreachable, so a search that ran would set the flag, add an
    // edge and drop a function. None of that happens, yet the call still returns 1.
    target.entry_point = 0;
    int found = 7;
    EXPECT_EQ(lir_module_find_recursion(&context, &found), 1);
    EXPECT_EQ(found, 7);
    EXPECT_EQ(listed(), (std::vector<std::string>{"E", "other"}));
    EXPECT_TRUE(callees(e).empty());
    target.entry_point = 1;
    EXPECT_EQ(lir_module_find_recursion(&context, nullptr), 1) << "the flag is optional";
    // With the check word restored the list is rewritten even though no flag was passed: "other"
    // is gone.
    EXPECT_EQ(listed(), std::vector<std::string>{"E"});
}

TEST_F(LirFunction, ParameterCallAndExitNodes)
{
    const lir_type params[] = {lir_type_make(2, 2, 1), lir_type_make(4, 2, 2)};
    // The params array also serves as the return types, of which just the first is used.
    lir_function *f = lir_module_add_function(&context, 1, params, "f", 0, 2, params);
    ASSERT_NE(f, nullptr);
    lir_block *b = lir_block_new(&context, f);
    // Parameter 1 is made before parameter 0, which shows that the slot follows the index and not
    // the order of creation.
    lir_node *p1 = lir_node_new_parameter(&context, b, params[1], 1);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->opcode, CMPBE_OP_PARAMETER);
    EXPECT_EQ(p1->payload.parameter_index, 1u);
    EXPECT_EQ(f->param_nodes[1], p1);
    EXPECT_EQ(f->param_nodes[0], nullptr);

    lir_node *args[] = {p1, lir_node_new_parameter(&context, b, params[0], 0)};
    lir_node *c = lir_node_new_call(&context, b, fn, 2, args);
    ASSERT_NE(c, nullptr);
    // The call itself has type 0. A returned value is read through a separate call-result node
    // that takes the call as its operand.
    EXPECT_EQ(c->type, 0u);
    EXPECT_EQ(c->payload.call.function, fn);
    EXPECT_EQ(fn->call_count, 1u);
    EXPECT_EQ(lir_node_get_operand(c, 0), args[0]);
    EXPECT_EQ(lir_node_get_operand(c, 1), args[1]);
    lir_node *r = lir_node_new_call_result(&context, b, params[0], c, 3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_CALL_RESULT);
    EXPECT_EQ(r->payload.imm.value, 3u);
    EXPECT_EQ(lir_node_get_operand(r, 0), c);

    struct Case {
        // Number of returned values. Zero is a case of its own, since the exit block then gets no
        // RETURN_VALUES node.
        uint32_t count;
    } cases[] = {{3}, {0}};
    lir_node *values[] = {r, p1, args[1]};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.count);
        lir_block *x = lir_block_new(&context, f);
        ASSERT_EQ(lir_block_make_exit(&context, x, k.count, values), f);
        // The second round makes another exit block, so this also checks that the latest one takes
        // over as cfg->exit.
        EXPECT_EQ(f->cfg->exit, x);
        EXPECT_EQ(x->term_kind, CMPBE_TERM_KIND_EXIT);
        lir_node *rv = lir_block_get_terminator_value(x);
        if (k.count == 0) {
            EXPECT_EQ(rv, nullptr);
            continue;
        }
        ASSERT_NE(rv, nullptr);
        EXPECT_EQ(rv->opcode, CMPBE_OP_RETURN_VALUES);
        EXPECT_EQ(rv->type, 0x40202u);
        EXPECT_EQ(rv->block, x);
        ASSERT_EQ(lir_node_num_operands(rv), 3u);
        for (uint32_t i = 0; i < 3; i++)
            EXPECT_EQ(lir_node_get_operand(rv, i), values[i]);
    }
    check_invariants(f);
}

TEST_F(LirFunction, DestroyingNodesEmptiesEveryBlock)
{
    lir_block *b = block();
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, entry, b, 0), nullptr);
    lir_node *x = node(entry);
    lir_node *y = node(b);
    // y in b uses x in entry, so destruction has to cope with an operand that crosses blocks,
    // whichever block goes first.
    use(y, 0, x);
    node(b);
    // The counter belongs to the module, so the test compares it with its value just before the
    // call. Three nodes were made, one in entry and two in b.
    uint64_t free_before = module->nodes_free;
    lir_function_destroy_nodes(fn);
    EXPECT_EQ(module->nodes_free, free_before + 3);
    EXPECT_EQ(entry->first_node, nullptr);
    EXPECT_EQ(b->first_node, nullptr);
    EXPECT_EQ(b->node_count, 0u);
    EXPECT_EQ(fn->unused_head, nullptr);
    EXPECT_NE(lir_block_find_edge(entry, b), nullptr) << "edges stay";
}

class LirClone : public LirFunction {
  protected:
    // entry: parameter, alloca, a store pinned after a call, a branch whose
    // taken edge goes to t; t and f meet at j, whose phi takes values of
    // both; j exits with the phi. t carries a reference to f.
    void build()
    {
        const lir_type params[] = {lir_type_make(2, 2, 1)};
        // Every build() makes a new function and overwrites the pointers below, so a test may call
        // it repeatedly and work on an unaltered source each time.
        src = lir_module_add_function(&context, 1, params, "src", 1, 1, params);
        ASSERT_NE(src, nullptr);
        ASSERT_TRUE(lir_metadata_set_int(src->metadata, "max_nodes_in_bb", 9));
        // Set to a non-zero value so that the copy's 0 shows the flag was deliberately left
        // behind, not merely equal.
        src->read_from_text = 1;
        e = lir_block_new(&context, src);
        t = lir_block_new(&context, src);
        f = lir_block_new(&context, src);
        j = lir_block_new(&context, src);
        param = lir_node_new_parameter(&context, e, params[0], 0);
        alloca_node = lir_node_new_alloca(&context, e, lir_type_make_pointer(3, 0), 16, 4);
        ASSERT_NE(alloca_node, nullptr);
        callee = add("callee");
        lir_node *c = lir_node_new_call(&context, e, callee, 1, &param);
        // The call is pinned before the store, so their order in the block agrees with the
        // ordering edge added between them.
        lir_node_pin_to_block_end(c, e);
        store = lir_node_new(e, CMPBE_OP_STORE, 0);
        use(store, 0, alloca_node);
        use(store, 1, param);
        lir_node_pin_to_block_end(store, e);
        ASSERT_NE(lir_node_add_order_edge(src, c, store), nullptr);
        // Sets one lane bit, 1u << 3 = 8, which the copy must carry over.
        store->flags |= 1u << 3;
        lir_node *cond = lir_node_new(e, CMPBE_OP_ADD, lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1));
        // t is passed first and is the taken target. Its edge carries 1 and the one to f carries
        // 0, which the copy test uses to tell the two blocks apart.
        ASSERT_NE(lir_block_set_terminator(&context, e, CMPBE_TERM_KIND_BRD, cond, t, f), nullptr);
        ASSERT_NE(lir_block_set_terminator(&context, t, CMPBE_TERM_KIND_JUMP, nullptr, j, nullptr), nullptr);
        ASSERT_NE(lir_block_set_terminator(&context, f, CMPBE_TERM_KIND_JUMP, nullptr, j, nullptr), nullptr);
        in_t = node(t);
        use(in_t, 0, param);
        lir_node *p = phi(j);
        ASSERT_NE(lir_phi_add_incoming(&context, j, p, in_t, t), nullptr);
        ASSERT_NE(lir_phi_add_incoming(&context, j, p, param, f), nullptr);
        ASSERT_NE(lir_block_make_exit(&context, j, 1, &p), nullptr);
        // One reference names a block and the other a node, so the clone has to translate both
        // kinds to their images.
        t->refs[0] = f;
        t->refs[1] = in_t;
    }

    lir_function *src = nullptr;
    lir_function *callee = nullptr;
    lir_block *e = nullptr;
    lir_block *t = nullptr;
    lir_block *f = nullptr;
    lir_block *j = nullptr;
    lir_node *param = nullptr;
    lir_node *alloca_node = nullptr;
    lir_node *store = nullptr;
    lir_node *in_t = nullptr;
};

TEST_F(LirClone, TheCopyKeepsShapeOrderAndFlags)
{
    build();
    // Cloning src copies its call node too, so the callee must gain exactly one call.
    uint32_t calls_before = callee->call_count;
    lir_function *copy = lir_function_clone(&context, "copy", src);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name, "copy");
    EXPECT_EQ(copy->is_entry, 1);
    EXPECT_EQ(copy->read_from_text, 0) << "the text reader's flag is not copied";
    EXPECT_EQ(lir_metadata_get_int(copy->metadata, "max_nodes_in_bb"), 9u);
    EXPECT_NE(copy->metadata, src->metadata);
    EXPECT_EQ(lir_module_find_function(&context, "copy"), nullptr) << "not listed";
    EXPECT_EQ(callee->call_count, calls_before + 1);
    EXPECT_EQ(copy->cfg->block_count, 4u);

    // Blocks by their place in the dominator-tree walk: the entry first.
    lir_block *ce = copy->cfg->entry;
    ASSERT_NE(ce, nullptr);
    auto branch = succs(ce);
    ASSERT_EQ(branch.size(), 2u);
    EXPECT_EQ(branch[0].second, 0u);
    EXPECT_EQ(branch[1].second, 1u) << "the taken edge stays second";
    lir_block *ct = branch[1].first;
    lir_block *cf = branch[0].first;
    // The branch's edge value picked ct, and matching post-order numbers confirm that it is t's
    // counterpart and not f's.
    EXPECT_EQ(ct->po_number, t->po_number);
    EXPECT_EQ(ce->term_kind, CMPBE_TERM_KIND_BRD);
    ASSERT_EQ(succs(ct).size(), 1u);
    lir_block *cj = succs(ct)[0].first;
    EXPECT_EQ(succs(cf)[0].first, cj);
    EXPECT_EQ(copy->cfg->exit, cj);
    EXPECT_EQ(cj->term_kind, CMPBE_TERM_KIND_EXIT);
    EXPECT_EQ(ct->refs[0], cf);

    // Nodes: the parameter slot, the alloca set, pinning, order and flags.
    lir_node *cparam = copy->param_nodes[0];
    ASSERT_NE(cparam, nullptr);
    EXPECT_EQ(cparam->block, ce);
    EXPECT_EQ(cmpbep_ptr_set_count(&copy->allocas), 1u);
    std::vector<uint32_t> opcodes;
    for (lir_node *n = ce->first_node; n != nullptr; n = n->next)
        opcodes.push_back(n->opcode);
    // The expected order is read from the source block itself, so the check still holds if build()
    // gains nodes in entry.
    std::vector<uint32_t> want;
    for (lir_node *n = e->first_node; n != nullptr; n = n->next)
        want.push_back(n->opcode);
    EXPECT_EQ(opcodes, want);
    // The store may be last or next to last in the block, so both places are tried before the
    // opcode is asserted.
    lir_node *cstore = ce->last_node->opcode == CMPBE_OP_STORE ? ce->last_node : ce->last_node->prev;
    ASSERT_EQ(cstore->opcode, CMPBE_OP_STORE);
    EXPECT_TRUE(lir_node_is_pinned(cstore));
    // Masked to the lane bits, because the flags word holds other bits as well.
    EXPECT_EQ(cstore->flags & LIR_NODE_LANE_MASK, 1u << 3);
    ASSERT_NE(lir_node_first_order_pred(cstore), nullptr);
    EXPECT_EQ(lir_use_source(lir_node_first_order_pred(cstore))->opcode, CMPBE_OP_CALL);
    // The predecessor must be the call's copy in ce. An edge left pointing at the source
    // function's call would fail here.
    EXPECT_EQ(lir_use_source(lir_node_first_order_pred(cstore))->block, ce);
    EXPECT_EQ(lir_node_get_operand(cstore, 1), cparam);
    EXPECT_EQ(ct->refs[1], ct->first_node) << "a node reference goes to the node's copy";

    // The join's phi takes each value over the copied edge.
    lir_node *cphi = cj->phis != nullptr ? cj->phis->node : nullptr;
    ASSERT_NE(cphi, nullptr);
    // ct's value is its own copied node, while the value from cf is the parameter copied in entry.
    // Swapped edges would exchange the two.
    EXPECT_EQ(incoming_over(cphi, lir_block_find_edge(ct, cj)), ct->first_node);
    EXPECT_EQ(incoming_over(cphi, lir_block_find_edge(cf, cj)), cparam);
    lir_node *rv = lir_block_get_terminator_value(cj);
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(lir_node_get_operand(rv, 0), cphi);
    check_invariants(copy);
    check_invariants(src);
}

TEST_F(LirClone, SubtreesCanTurnParametersIntoUndefs)
{
    build();
    // Dominators are computed first, since the child sets on the next line are taken from that
    // tree.
    ASSERT_TRUE(lir_function_compute_dominators(&pool, src));
    cmpbep_ptr_set *children = lir_cfg_dom_children(&pool, src->cfg);
    ASSERT_NE(children, nullptr);
    lir_function *into = add("into");
    cutils_ptrdict *map = cmpbep_ptrdict_new(&pool);
    // The final 1 asks for undefs in place of parameters. The map collects source-to-copy pairs
    // for blocks as well as nodes and is how the test finds the images.
    ASSERT_TRUE(lir_clone_block_subtree(&context, map, children, into, e, 1));
    void *image = nullptr;
    // A result of 0 means the key was found. The parameter has an image, but "into" gets no
    // parameter node in its slot.
    ASSERT_EQ(cutils_ptrdict_get(map, reinterpret_cast<uintptr_t>(param), &image), 0u);
    EXPECT_EQ(static_cast<lir_node *>(image)->opcode, CMPBE_OP_UNDEF);
    EXPECT_EQ(into->param_nodes[0], nullptr);
    // Every block the entry dominates came along.
    for (lir_block *b : {e, t, f, j})
        EXPECT_EQ(cutils_ptrdict_get(map, reinterpret_cast<uintptr_t>(b), &image), 0u);
}

TEST_F(LirClone, MissingImagesFailTheClone)
{
    struct Case {
        const char *what;
        bool unreachable_block;
        bool foreign_ref;
    } cases[] = {{"a block the dominator tree does not reach", true, false},
                 {"a block reference to another function", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build();
        // The new block has no incoming edge, so the dominator walk from the entry never visits it
        // and no copy of it is made.
        if (c.unreachable_block)
            lir_block_new(&context, src);
        if (c.foreign_ref)
            t->refs[0] = entry;
        // In both cases something has no image, and the clone returns null instead of a partly
        // linked function.
        EXPECT_EQ(lir_function_clone(&context, "copy", src), nullptr);
    }
}

TEST_F(LirClone, DeepDominatorTreesNeedNoRecursion)
{
    // The blocks form one line of jumps, so the dominator tree is 50000 levels deep. A walk that
    // called itself once per level would risk running out of stack.
    constexpr uint32_t N = 50000;
    lir_function *chain = add("chain");
    lir_block *prev = chain->cfg->entry;
    lir_node *value = lir_node_new(prev, CMPBE_OP_ADD, lir_type_make(2, 2, 1));
    for (uint32_t i = 0; i < N; i++) {
        lir_block *b = lir_block_new(&context, chain);
        ASSERT_NE(lir_block_set_terminator(&context, prev, CMPBE_TERM_KIND_JUMP, nullptr, b, nullptr), nullptr);
        lir_node *next = lir_node_new(b, CMPBE_OP_ADD, lir_type_make(2, 2, 1));
        // Each value uses the one from the block before, so the operand chain is as long as the
        // block chain. A clone that followed operands by recursion would be caught too.
        ASSERT_TRUE(lir_node_add_operand(next, 0, value));
        value = next;
        prev = b;
    }
    ASSERT_NE(lir_block_make_exit(&context, prev, 1, &value), nullptr);
    lir_function *copy = lir_function_clone(&context, "copy", chain);
    ASSERT_NE(copy, nullptr);
    // The chain's own entry block comes on top of the N added ones: 50001.
    EXPECT_EQ(copy->cfg->block_count, N + 1);
    lir_node *rv = lir_block_get_terminator_value(copy->cfg->exit);
    ASSERT_NE(rv, nullptr);
    // The last value is defined in the exit block. Finding its operand in the copy's exit shows
    // that the end of the chain was relinked to copied nodes.
    EXPECT_EQ(lir_node_get_operand(rv, 0)->block, copy->cfg->exit);
}

} // namespace
