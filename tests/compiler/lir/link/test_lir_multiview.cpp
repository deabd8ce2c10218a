// transform_for_multiview on hand-built vertex shaders: the loop over the
// views with and without disabled views, the per-view arrays of the
// view-dependent outputs, the writes of the others after the loop, and the
// taint walk through branches and private storage.

#include <gtest/gtest.h>

#include <vector>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Hand-builds vertex shaders that read a view index and store outputs, runs
// transform_for_multiview, and checks the loop and the output layout it leaves. A test sets the
// view count and mask with views(), declares symbols with output(), wires the body from
// read_view(), attribute() and write(), and closes it with exits() before the run. Outputs that
// depend on the view become arrays indexed by a loop phi, which view_index() digs out of the
// store. Node pointers taken before the run are compared afterwards, so the tests also pin down
// which nodes survive and which are replaced.
const lir_type kI16 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1);
const lir_type kI32s = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type kF32x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
// The second argument is the storage space. It matches the number given to the symbols these
// pointers address: 1 for outputs, 5 for private variables, 9 for the built-in uniforms.
const lir_type kOutput = lir_type_make_pointer(LIR_SIZE_CLASS_32, 1);
const lir_type kPrivate = lir_type_make_pointer(LIR_SIZE_CLASS_32, 5);
const lir_type kUniform = lir_type_make_pointer(LIR_SIZE_CLASS_32, 9);

class MultiviewTest : public lir_test::PassTest {
  protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, because the lines below use its context and
        // module.
        PassTest::SetUp();
        target.kind = LIR_SHADER_VERTEX;
        // The symbol is two bytes in size, which fits the 16-bit load in read_view().
        view_id = lir_module_new_symbol(&context, "gl_vexa_ViewID", 9, 2, 2);
        ASSERT_NE(view_id, nullptr);
        view_id->semantics = 22;
        // The table slot, 21, is one below the semantics value, 22. read_view() reads through this
        // same symbol.
        module->builtin_uniforms[21] = view_id;
    }

    // Bit i of the mask turns view i off, so 5 disables views 0 and 2. Both keys are set even when
    // the mask is zero. Call this after SetUp, as a rebuilt module has neither.
    void views(uint64_t n, uint64_t disabled)
    {
        ASSERT_TRUE(lir_metadata_set_int(module->metadata, "gfx.vert.num_views", n));
        ASSERT_TRUE(lir_metadata_set_int(module->metadata, "gfx.vert.disabled_views_mask", disabled));
    }

    // Declares a 16-byte output with a four-lane leaf type. The descriptor chunks come from the
    // pool, so no test frees them.
    lir_symbol *output(const char *name)
    {
        lir_symbol *s = lir_module_new_symbol(&context, name, 1, 16, 16);
        EXPECT_NE(s, nullptr);
        auto *type = static_cast<cmpbe_chunk_TYPE *>(cmpbep_pool_alloc(&pool, sizeof(cmpbe_chunk_TYPE)));
        auto *leaf = static_cast<cmpbe_chunk_TPGE *>(cmpbep_pool_alloc(&pool, sizeof(cmpbe_chunk_TPGE)));
        // Clearing the chunks leaves tpar null, so a tpar found after the run shows that the pass
        // turned the output into an array.
        memset(type, 0, sizeof(*type));
        memset(leaf, 0, sizeof(*leaf));
        leaf->vector_size = 4;
        type->tpge = leaf;
        s->type_desc = type;
        return s;
    }

    // The source of view dependence in these tests. The result is 16 bits wide, so users widen it
    // with a ZEXT; after the pass, operand 0 of that ZEXT is a loop phi instead of this load.
    lir_node *read_view(lir_block *b)
    {
        lir_node *p = lir_node_new_symbol_pointer(&context, b, kUniform, view_id);
        lir_node *n = lir_node_new_binary(&context, b, CMPBE_OP_MEM_194, kI16, p, constant(b, 0));
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The only operand is a constant location, so nothing leads from the view index to this value.
    // Tests use it for outputs that should stay as they are.
    lir_node *attribute(lir_block *b, uint32_t location)
    {
        lir_node *n = lir_node_new_unary(&context, b, CMPBE_OP_PURE_READ_F, kF32x4, constant(b, location));
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The address is operand 0 and the value operand 1, the order that view_index() and the
    // assertions rely on. The store yields no value and is pinned to the end of the block, so
    // successive writes keep their order.
    lir_node *write(lir_block *b, lir_symbol *s, lir_node *value)
    {
        lir_node *a = lir_node_new_symbol_address(&context, b, kOutput, s);
        lir_node *w = lir_node_new_binary(&context, b, CMPBE_OP_OUTPUT_STORE_F, 0, a, value);
        EXPECT_NE(w, nullptr);
        lir_node_pin_to_block_end(w, b);
        return w;
    }

    void exits(lir_block *b)
    {
        // An exit takes no condition and no successors. Setting the terminator returns the
        // function on success, which is what the assertion compares.
        ASSERT_EQ(lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_EXIT, nullptr, nullptr, nullptr), fn);
    }

    static bool view_dependent(const lir_symbol *s)
    {
        return lir_metadata_get_flag(s->metadata, "gfx.is_view_dependent");
    }

    // The incoming value of a phi from a block.
    static lir_node *incoming(const lir_node *phi, const lir_block *from)
    {
        // Only operand edges with a nonzero incoming field carry a phi's values. A block that does
        // not lead into the phi yields null, which callers either assert against or pass to
        // const_value().
        for (const lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u))
            if (u->incoming != 0 && lirp_edge_source(u) == from)
                return lir_use_source(u);
        return nullptr;
    }

    static const lir_block *lirp_edge_source(const lir_use *u)
    {
        // The first end of a control-flow edge is the block it leaves. The ends are stored
        // generically, hence the cast.
        return reinterpret_cast<const lir_block *>(u->cfg_edge->header.ends[0]);
    }

    static int64_t const_value(const lir_node *n)
    {
        // Null and non-constant nodes give -1. The expected values here are zero or more, so a
        // wrong graph shows up as a failed comparison and not as a null dereference.
        return n != nullptr && n->opcode == CMPBE_OP_CONSTANT ? lir_const_get_lane_int(n, 0) : -1;
    }

    // The index of a per-view write: the widened loop value under the
    // addressing node over the symbol address.
    static lir_node *view_index(const lir_node *write, const lir_symbol *s)
    {
        const lir_node *address = lir_node_get_operand(write, 0);
        // Accepts just one address shape, ACCESS_CHAIN(SYMBOL_ADDRESS s, ZEXT index). A store that
        // still addresses the symbol directly returns null, which is how a test notices that the
        // output was not made per-view.
        if (address->opcode != CMPBE_OP_ACCESS_CHAIN || lir_node_num_operands(address) != 2)
            return nullptr;
        const lir_node *base = lir_node_get_operand(address, 0);
        const lir_node *index = lir_node_get_operand(address, 1);
        if (base->opcode != CMPBE_OP_SYMBOL_ADDRESS || base->payload.symbol != s || index->opcode != CMPBE_OP_ZEXT ||
            index->type != kI32s)
            return nullptr;
        // Steps under the widening, so the caller gets the loop value itself and can compare it
        // with the phis.
        return lir_node_get_operand(index, 0);
    }

    lir_symbol *view_id = nullptr;
};

// gl_Position from the view index, a colour from an attribute only, over
// view counts and disabled masks.
TEST_F(MultiviewTest, LoopsOverTheViewsWithPerViewOutputs)
{
    // enabled and skips are worked out by hand from the first two fields. Four views with mask 5
    // lose views 0 and 2, leaving two and needing a skip path. Two views with mask 4 lose none,
    // because bit 2 is beyond the last view.
    struct Case {
        uint32_t views;
        uint32_t disabled;
        uint32_t enabled;
        bool skips;
    };
    const Case cases[] = {
        {2, 0, 2, false}, // none disabled
        {3, 2, 2, true},  // view 1 off
        {2, 4, 2, false}, // a disabled bit above the views counts for nothing
        {4, 5, 2, true},  // views 0 and 2 off
    };
    for (const Case &c : cases) {
        // Packs the case into one number for the failure trace: four views with mask 5 print as
        // 405.
        SCOPED_TRACE(c.views * 100 + c.disabled);
        TearDown();
        SetUp();
        views(c.views, c.disabled);
        lir_symbol *position = output("gl_Position");
        lir_symbol *colour = output("colour");
        lir_block *e = entry;
        lir_node *view = read_view(e);
        lir_node *wide = lir_node_new_unary(&context, e, CMPBE_OP_ZEXT, kI32s, view);
        // The position depends on the view through two steps, the ZEXT and this add, so the
        // dependence has to be followed along the chain of users.
        lir_node *pos_value = lir_node_new_binary(&context, e, CMPBE_OP_ADD, kI32s, wide, constant(e, 7));
        lir_node *pos_write = write(e, position, pos_value);
        lir_node *colour_value = attribute(e, 1);
        lir_node *colour_write = write(e, colour, colour_value);
        exits(e);
        // Saved before the run. The colour must keep this very descriptor, while the position gets
        // a new one whose element is the old leaf.
        const cmpbe_chunk_TYPE *colour_type = colour->type_desc;
        const cmpbe_chunk_TPGE *leaf = position->type_desc->tpge;

        ASSERT_TRUE(run("transform_for_multiview"));
        lir_cfg *cfg = fn->cfg;
        EXPECT_TRUE(lir_metadata_get_flag(module->metadata, "gfx.vert.multiview_disables_IDVS"));
        EXPECT_TRUE(view_dependent(position));
        EXPECT_FALSE(view_dependent(colour));

        // The position is an array of the enabled views, of the old type.
        ASSERT_NE(position->type_desc->tpar, nullptr);
        EXPECT_EQ(position->type_desc->tpar->array_size, c.enabled);
        EXPECT_EQ(position->type_desc->tpar->element_type.tpge, leaf);
        // Disabled views take no space: three views with mask 2 give 2 * 16 = 32 bytes.
        EXPECT_EQ(position->size, 16u * c.enabled);
        EXPECT_EQ(colour->type_desc, colour_type);
        EXPECT_EQ(colour->size, 16u);

        // The pass puts a new entry before the old block and a new exit after it, so e is neither
        // of them any more.
        lir_block *o = cfg->entry;
        lir_block *p = cfg->exit;
        ASSERT_NE(o, e);
        ASSERT_NE(p, e);
        EXPECT_EQ(p->term_kind, CMPBE_TERM_KIND_EXIT);
        // The position store is the original node with a rewritten address, so the pointer from
        // before the run still finds it.
        lir_node *index = view_index(pos_write, position);
        ASSERT_NE(index, nullptr);
        ASSERT_EQ(index->opcode, CMPBE_OP_PHI);

        if (!c.skips) {
            // The counter is a phi of the old entry, which is also the
            // latch: next = v + 1 < n loops back to it, else to P.
            EXPECT_EQ(lir_test::succs(o), (std::vector<std::pair<lir_block *, uint32_t>>{{e, 0}}));
            // With no view to skip, one phi serves both as the view index and as the array index
            // of the outputs.
            lir_node *v = index;
            EXPECT_EQ(v->block, e);
            EXPECT_EQ(lir_node_get_operand(wide, 0), v);
            EXPECT_EQ(const_value(incoming(v, o)), 0);
            lir_node *next = incoming(v, e);
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(next->opcode, CMPBE_OP_ADD);
            EXPECT_EQ(lir_node_get_operand(next, 0), v);
            lir_node *cond = lir_block_get_terminator_value(e);
            ASSERT_NE(cond, nullptr);
            EXPECT_EQ(cond->opcode, CMPBE_OP_ICMP);
            EXPECT_EQ(cond->payload.imm.value, uint32_t(LIR_CMP_ULT));
            // The test is at the bottom of the loop and uses the incremented value. With two
            // views, v = 0 gives next = 1 and loops, and v = 1 gives next = 2 and leaves.
            EXPECT_EQ(lir_node_get_operand(cond, 0), next);
            EXPECT_EQ(const_value(lir_node_get_operand(cond, 1)), c.views);
            EXPECT_EQ(lir_test::succs(e), (std::vector<std::pair<lir_block *, uint32_t>>{{p, 0}, {e, 1}}));
            // The colour is written once, after the loop; the old write
            // went with the sweep.
            std::vector<lir_node *> after = nodes_of(fn, CMPBE_OP_OUTPUT_STORE_F);
            ASSERT_EQ(after.size(), 2u);
            // One of the two remaining stores is the position's and the other is the colour's new
            // one; the order of the list is not assumed.
            lir_node *moved = after[0] == pos_write ? after[1] : after[0];
            EXPECT_NE(moved, colour_write);
            EXPECT_EQ(moved->block, p);
            // Only the store moves. Its value is still computed in the loop body, which is fine
            // because that body runs on every path to the exit block.
            EXPECT_EQ(lir_node_get_operand(moved, 1), colour_value);
            EXPECT_EQ(lir_node_get_operand(moved, 0)->payload.symbol, colour);
            continue;
        }
        // O -> H; H skips to L for a disabled view, else runs the body E;
        // E (the old exit) -> L; L loops to H while next < n, else to P.
        std::vector<std::pair<lir_block *, uint32_t>> from_o = lir_test::succs(o);
        ASSERT_EQ(from_o.size(), 1u);
        lir_block *h = from_o[0].first;
        std::vector<std::pair<lir_block *, uint32_t>> from_h = lir_test::succs(h);
        ASSERT_EQ(from_h.size(), 2u);
        EXPECT_EQ(from_h[0].first, e);
        lir_block *l = from_h[1].first;
        EXPECT_EQ(lir_test::succs(e), (std::vector<std::pair<lir_block *, uint32_t>>{{l, 0}}));
        EXPECT_EQ(lir_test::succs(l), (std::vector<std::pair<lir_block *, uint32_t>>{{p, 0}, {h, 1}}));
        // The skip condition is (1 << v) & disabled. For mask 5, v = 2 gives 4 & 5 = 4 and the
        // view is skipped, while v = 1 gives 2 & 5 = 0 and the body runs.
        lir_node *skip = lir_block_get_terminator_value(h);
        ASSERT_EQ(skip->opcode, CMPBE_OP_INT_TO_BOOL);
        lir_node *masked = lir_node_get_operand(skip, 0);
        ASSERT_EQ(masked->opcode, CMPBE_OP_AND);
        EXPECT_EQ(const_value(lir_node_get_operand(masked, 1)), c.disabled);
        lir_node *bit = lir_node_get_operand(masked, 0);
        ASSERT_EQ(bit->opcode, CMPBE_OP_SHL);
        EXPECT_EQ(const_value(lir_node_get_operand(bit, 0)), 1);
        // The shift amount is the view counter, which gives the test a handle on it without
        // searching the phis.
        lir_node *v = lir_node_get_operand(bit, 1);
        // The view index reads the counter, the outputs the index q of the
        // enabled views, which only the body's path increments.
        EXPECT_EQ(lir_node_get_operand(wide, 0), v);
        // Two counters are needed so that the arrays have no holes. With four views and mask 5, v
        // runs from 0 to 3, while q is 0 for view 1 and 1 for view 3.
        lir_node *q = index;
        ASSERT_NE(q, v);
        EXPECT_EQ(q->block, h);
        EXPECT_EQ(const_value(incoming(q, o)), 0);
        EXPECT_EQ(const_value(incoming(v, o)), 0);
        // The latch merges q unchanged from the skip edge with q + 1 from the body, and the
        // header's q takes that merged value on the next pass.
        lir_node *w = incoming(q, l);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(incoming(w, h), q);
        lir_node *q1 = incoming(w, e);
        ASSERT_NE(q1, nullptr);
        EXPECT_EQ(q1->opcode, CMPBE_OP_ADD);
        EXPECT_EQ(lir_node_get_operand(q1, 0), q);
        // The view counter advances in the latch, which both paths reach, so a skipped view is
        // still counted.
        lir_node *next = incoming(v, l);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(lir_node_get_operand(next, 0), v);
        lir_node *cond = lir_block_get_terminator_value(l);
        EXPECT_EQ(lir_node_get_operand(cond, 0), next);
        // The bound is the total number of views, not the enabled ones, because v also steps
        // through the disabled ones.
        EXPECT_EQ(const_value(lir_node_get_operand(cond, 1)), c.views);
        // After the loop nothing of the body is available: the colour is
        // written on each pass through the body instead.
        EXPECT_EQ(colour_write->opcode, CMPBE_OP_OUTPUT_STORE_F);
        EXPECT_EQ(colour_write->block, e);
    }
}

// An if on the view index taints the phis of its join up to and including
// the immediate post-dominator, not beyond.
TEST_F(MultiviewTest, BranchOnTheViewTaintsTheJoinPhis)
{
    // No view is disabled, so the body runs on each pass and a view-independent write can move
    // behind the loop.
    views(2, 0);
    lir_symbol *joined = output("joined");
    lir_symbol *later = output("later");
    lir_block *e = entry;
    lir_block *b1 = block();
    lir_block *b2 = block();
    lir_block *j = block();
    lir_block *k = block();
    lir_node *cond = lir_node_new_unary(&context, e, CMPBE_OP_INT_TO_BOOL, kI16, read_view(e));
    lir_node *attr = attribute(e, 0);
    terminate(e, cond, b1, b2);
    lir_node *one = constant(b1, 1);
    terminate(b1, nullptr, j);
    lir_node *two = constant(b2, 2);
    terminate(b2, nullptr, j);
    // Both incoming values are constants, so the view can reach this phi only through the choice
    // of branch.
    lir_node *merged = phi_of(j, kI32s, {{one, b1}, {two, b2}});
    terminate(j, nullptr, k);
    // This phi sits one block past the join and has a single incoming value, an attribute. It is
    // the control: the same diamond must not taint it.
    lir_node *passed = phi_of(k, kF32x4, {{attr, j}});
    lir_node *w1 = write(k, joined, merged);
    lir_node *w2 = write(k, later, passed);
    exits(k);

    ASSERT_TRUE(run("transform_for_multiview"));
    EXPECT_TRUE(view_dependent(joined));
    EXPECT_FALSE(view_dependent(later));
    EXPECT_NE(view_index(w1, joined), nullptr);
    EXPECT_EQ(joined->type_desc->tpar->array_size, 2u);
    std::vector<lir_node *> stores = nodes_of(fn, CMPBE_OP_OUTPUT_STORE_F);
    ASSERT_EQ(stores.size(), 2u);
    // The store that is not w1 must be a new node in the exit block, since the original w2 is
    // replaced when the write moves out of the loop.
    lir_node *moved = stores[0] == w1 ? stores[1] : stores[0];
    EXPECT_NE(moved, w2);
    EXPECT_EQ(moved->block, fn->cfg->exit);
    EXPECT_EQ(lir_node_get_operand(moved, 1), passed);
    EXPECT_EQ(later->size, 16u);
}

// A view-dependent value stored into a private variable taints the later
// reads of it; a value stored elsewhere does not.
TEST_F(MultiviewTest, PrivateStorageCarriesTheTaint)
{
    views(2, 0);
    lir_symbol *through = output("through");
    lir_symbol *plain = output("plain");
    lir_symbol *tmp = lir_module_new_symbol(&context, "tmp", 5, 4, 4);
    lir_symbol *other = lir_module_new_symbol(&context, "other", 5, 4, 4);
    lir_block *e = entry;
    lir_block *b = block();
    lir_node *view = lir_node_new_unary(&context, e, CMPBE_OP_ZEXT, kI32s, read_view(e));
    lir_node *slot = lir_node_new_symbol_address(&context, e, kPrivate, tmp);
    // The store goes through an added zero offset and not through the slot directly, so its
    // address has to be traced back to the symbol.
    lir_node *at = lir_node_new_binary(&context, e, CMPBE_OP_ADD, kPrivate, slot, constant(e, 0));
    lir_node *store = lir_node_new_binary(&context, e, CMPBE_OP_STORE, 0, at, view);
    lir_node_pin_to_block_end(store, e);
    lir_node *other_slot = lir_node_new_symbol_address(&context, e, kPrivate, other);
    // Storage in the same space that receives only a constant. It shows that being private is not
    // enough to taint a variable.
    lir_node *store2 = lir_node_new_binary(&context, e, CMPBE_OP_STORE, 0, other_slot, constant(e, 3));
    lir_node_pin_to_block_end(store2, e);
    terminate(e, nullptr, b);
    // The load has no operand that leads to the stored value; the dependence passes through the
    // memory of tmp. It also sits in a later block than the store.
    lir_node *load = lir_node_new_unary(&context, b, CMPBE_OP_LOAD, kI32s, slot);
    lir_node_pin_to_block_end(load, b);
    lir_node *load2 = lir_node_new_unary(&context, b, CMPBE_OP_LOAD, kI32s, other_slot);
    lir_node_pin_to_block_end(load2, b);
    write(b, through, load);
    write(b, plain, load2);
    exits(b);

    ASSERT_TRUE(run("transform_for_multiview"));
    EXPECT_TRUE(view_dependent(through));
    EXPECT_FALSE(view_dependent(plain));
    // The tainted output doubles to one 16-byte element for each of the two views, while the other
    // keeps its single element.
    EXPECT_EQ(through->size, 32u);
    EXPECT_EQ(plain->size, 16u);
}

// A store through the built-in table's read of a symbol's address taints
// every address of that symbol in the symbol space, and so its reads.
TEST_F(MultiviewTest, TableStoreTaintsTheSymbolAddresses)
{
    const lir_type kTable = lir_type_make_pointer(LIR_SIZE_CLASS_32, 7);
    const lir_type kSymbolSpace = lir_type_make_pointer(LIR_SIZE_CLASS_32, 10);
    views(2, 0);
    lir_symbol *table = lir_module_new_symbol(&context, "table", 9, 64, 4);
    // Slot 0 is the entry that makes this symbol the built-in table for the pass; the view index
    // already occupies slot 21.
    module->builtin_uniforms[0] = table;
    lir_symbol *data = lir_module_new_symbol(&context, "data", 7, 4, 4);
    lir_symbol *unrelated = lir_module_new_symbol(&context, "unrelated", 7, 4, 4);
    lir_symbol *through = output("through");
    lir_symbol *plain = output("plain");
    lir_block *e = entry;
    lir_node *view = lir_node_new_unary(&context, e, CMPBE_OP_ZEXT, kI32s, read_view(e));
    lir_node *slot = lir_node_new_symbol_address(&context, e, kSymbolSpace, data);
    // The symbol address is wrapped in an access chain without an index, so finding the symbol
    // behind the table read means looking through the chain.
    lir_node *chain = lir_node_new_unary(&context, e, CMPBE_OP_ACCESS_CHAIN, kSymbolSpace, slot);
    lir_node *tp = lir_node_new_symbol_pointer(&context, e, kUniform, table);
    // The address of data is the offset operand of this read, and the result is a pointer in
    // another space. A store through that pointer names data only by way of this operand.
    lir_node *entry_read = lir_node_new_binary(&context, e, CMPBE_OP_MEM_194, kTable, tp, chain);
    lir_node *at = lir_node_new_binary(&context, e, CMPBE_OP_ADD, kTable, entry_read, constant(e, 0));
    lir_node *store = lir_node_new_binary(&context, e, CMPBE_OP_STORE, 0, at, view);
    lir_node_pin_to_block_end(store, e);
    // Asks for the address of data afresh instead of reusing the table's pointer, so the load is
    // tied to the store by the symbol alone.
    lir_node *again = lir_node_new_symbol_address(&context, e, kSymbolSpace, data);
    lir_node *load = lir_node_new_unary(&context, e, CMPBE_OP_LOAD, kI32s, again);
    lir_node_pin_to_block_end(load, e);
    // Same space and type as data but never stored to, which guards against tainting the whole
    // symbol space.
    lir_node *other = lir_node_new_symbol_address(&context, e, kSymbolSpace, unrelated);
    lir_node *load2 = lir_node_new_unary(&context, e, CMPBE_OP_LOAD, kI32s, other);
    lir_node_pin_to_block_end(load2, e);
    write(e, through, load);
    write(e, plain, load2);
    exits(e);

    ASSERT_TRUE(run("transform_for_multiview"));
    EXPECT_TRUE(view_dependent(through));
    EXPECT_FALSE(view_dependent(plain));
}

// With MultiviewIDVS every output is per-view without any analysis, and
// the module is not told that multiview disables IDVS.
TEST_F(MultiviewTest, MultiviewIdvsMakesEveryOutputPerView)
{
    set_feature(HWFEAT_MULTIVIEW_IDVS, true);
    // Mask 1 turns off view 0, leaving views 1 and 2, hence the array size of 2 and the 32 bytes
    // checked below.
    views(3, 1);
    lir_symbol *colour = output("colour");
    lir_symbol *layer = output("layer");
    lir_block *e = entry;
    lir_node *view = read_view(e);
    lir_node *user = lir_node_new_unary(&context, e, CMPBE_OP_ZEXT, kI32s, view);
    // The colour comes from an attribute alone, so without the feature it would be left as a
    // single element.
    lir_node *w = write(e, colour, attribute(e, 0));
    write(e, layer, user);
    exits(e);

    ASSERT_TRUE(run("transform_for_multiview"));
    EXPECT_FALSE(lir_metadata_get_flag(module->metadata, "gfx.vert.multiview_disables_IDVS"));
    EXPECT_TRUE(view_dependent(colour));
    EXPECT_EQ(colour->type_desc->tpar->array_size, 2u);
    EXPECT_EQ(colour->size, 32u);
    EXPECT_TRUE(view_dependent(layer));
    EXPECT_EQ(layer->size, 32u);
    lir_node *q = view_index(w, colour);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->opcode, CMPBE_OP_PHI);
    // The widened view index must not read the output index. With view 0 off, view 1 writes
    // element 0 and view 2 writes element 1, so the two phis differ whenever the body runs.
    EXPECT_NE(lir_node_get_operand(user, 0), q);
    EXPECT_EQ(lir_node_get_operand(user, 0)->opcode, CMPBE_OP_PHI);
}

} // namespace
