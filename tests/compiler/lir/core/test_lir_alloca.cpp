// The alloca use walkers: loads, stores and escapes through address
// arithmetic, and the retyping of an address chain.

#include <set>
#include <vector>

#include "compiler/lir/core/vexa_lir_alloca.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

using lir_test::check_invariants;

class LirAlloca : public lir_test::IrTest {
  protected:
    void SetUp() override
    {
        IrTest::SetUp();
        int owner = 0;
        lir_alloca_use_info_init(&info, &pool, &owner);
        address = lir_node_new_alloca(&context, entry, ptr32, 64, 4);
        ASSERT_NE(address, nullptr);
    }

    // Every use of the address, as the pass calls the walk.
    bool classify_all()
    {
        for (lir_use *u = lir_node_first_use(address); u != nullptr; u = lir_use_next_out(u))
            if (!lir_alloca_classify_use(&info, address, lir_use_target(u), u->incoming ? UINT32_MAX : u->index))
                return false;
        return true;
    }

    static std::set<void *> members(const cmpbep_ptr_set *set)
    {
        std::set<void *> out;
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, set);
        while (void *p = cmpbep_ptr_set_iter_next(&it))
            out.insert(p);
        return out;
    }

    lir_node *load(lir_block *b, lir_node *p) { return lir_node_new_unary_imm(&context, b, CMPBE_OP_LOAD, i32, 4, p); }
    lir_node *store(lir_block *b, lir_node *p, lir_node *v)
    {
        return lir_node_new_binary_imm(&context, b, CMPBE_OP_STORE, i32, 4, p, v);
    }
    lir_node *add(lir_block *b, lir_node *p, lir_node *offset)
    {
        return lir_node_new_binary(&context, b, CMPBE_OP_ADD, p->type, p, offset);
    }

    const lir_type i32 = lir_type_make(LIR_TYPE_KIND_INT, 2, 1);
    const lir_type i64 = lir_type_make(LIR_TYPE_KIND_INT, 3, 1);
    const lir_type ptr32 = lir_type_make_pointer(2, 0);
    lir_alloca_use_info info{};
    lir_node *address = nullptr;
};

TEST_F(LirAlloca, LoadsAndStoresThroughAdditionsDoNotEscape)
{
    lir_block *other = block();
    lir_node *value = node(entry);
    lir_node *l1 = load(entry, address);
    lir_node *s1 = store(entry, address, value);
    lir_node *a1 = add(entry, address, node(entry));
    lir_node *l2 = load(other, a1);
    lir_node *a2 = add(other, a1, node(other));
    lir_node *s2 = store(other, a2, value);
    ASSERT_TRUE(classify_all());
    EXPECT_EQ(info.escaped, 0);
    EXPECT_EQ(members(&info.loads), (std::set<void *>{l1, l2}));
    EXPECT_EQ(members(&info.stores), (std::set<void *>{s1, s2}));
    EXPECT_EQ(members(&info.load_blocks), (std::set<void *>{entry, other}));
    EXPECT_EQ(members(&info.store_blocks), (std::set<void *>{entry, other}));
    EXPECT_EQ(members(&info.stores).count(a1), 0u) << "additions are followed, not recorded";
}

TEST_F(LirAlloca, EveryOtherUseEscapes)
{
    struct Case {
        const char *what;
        int shape;
    } cases[] = {{"stored as a value", 0},
                 {"passed to a call", 1},
                 {"compared", 2},
                 {"a phi input", 3},
                 {"stored as a value behind an addition", 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lir_alloca_use_info_init(&info, &pool, nullptr);
        address = lir_node_new_alloca(&context, entry, ptr32, 16, 4);
        lir_node *other = node(entry, CMPBE_OP_ADD, ptr32);
        switch (c.shape) {
        case 0:
            store(entry, other, address);
            break;
        case 1:
            lir_node_new_call(&context, entry, fn, 1, &address);
            break;
        case 2:
            lir_node_new_binary_imm(&context, entry, 24, lir_type_make(1, 2, 1), 0, address, other);
            break;
        case 3: {
            lir_block *join = block();
            ASSERT_NE(lir_cfg_add_edge(fn->cfg, entry, join, 0), nullptr);
            ASSERT_NE(lir_phi_add_incoming(&context, join, phi(join), address, entry), nullptr);
            break;
        }
        default:
            store(entry, other, add(entry, address, node(entry)));
            break;
        }
        load(entry, address);
        ASSERT_TRUE(classify_all());
        EXPECT_EQ(info.escaped, 1);
        EXPECT_EQ(cmpbep_ptr_set_count(&info.loads), 1u) << "the other uses are still classified";
    }
}

TEST_F(LirAlloca, ManyAdditionsOutgrowTheInlineWorklist)
{
    // One addition with hundreds of users, each an addition with a load,
    // and a deep chain of additions behind it.
    std::set<void *> loads;
    lir_node *wide = add(entry, address, node(entry));
    lir_node *chain = wide;
    for (int i = 0; i < 300; i++) {
        loads.insert(load(entry, add(entry, wide, node(entry))));
        chain = add(entry, chain, node(entry));
    }
    loads.insert(load(entry, chain));
    ASSERT_TRUE(classify_all());
    EXPECT_EQ(info.escaped, 0);
    EXPECT_EQ(members(&info.loads), loads);
}

TEST_F(LirAlloca, RetypingWidensNarrowOffsetsAndStopsAtOtherUsers)
{
    lir_symbol symbol{};
    lir_node *base = lir_node_new_symbol_address(&context, entry, ptr32, &symbol);
    lir_node *off32 = node(entry, CMPBE_OP_ADD, i32);
    lir_node *off16 = node(entry, CMPBE_OP_ADD, lir_type_make(2, 1, 1));
    lir_node *off64 = node(entry, CMPBE_OP_ADD, i64);
    lir_node *a1 = add(entry, base, off32);
    lir_node *a2 = add(entry, a1, off64);
    lir_node *a3 = add(entry, a2, off16);
    lir_node *l = load(entry, a3);
    lir_node *behind_load = add(entry, l, off32);
    const lir_type ptr64 = lir_type_make_pointer(3, 8);
    uint32_t nodes = entry->node_count;

    ASSERT_TRUE(lir_pointer_chain_retype(&context, base, ptr64));
    for (lir_node *n : {base, a1, a2, a3})
        EXPECT_EQ(n->type, ptr64);
    EXPECT_EQ(l->type, i32) << "a load ends the walk";
    EXPECT_EQ(behind_load->type, i32);
    EXPECT_EQ(entry->node_count, nodes + 2) << "one extension per narrow offset";
    for (lir_node *a : {a1, a3}) {
        lir_node *wide = lir_node_get_operand(a, 1);
        EXPECT_EQ(wide->opcode, CMPBE_OP_ZEXT);
        EXPECT_EQ(wide->type, i64);
        EXPECT_EQ(wide->block, entry);
    }
    EXPECT_EQ(lir_node_get_operand(lir_node_get_operand(a1, 1), 0), off32);
    EXPECT_EQ(lir_node_get_operand(a2, 1), off64);
    EXPECT_EQ(lir_node_get_operand(behind_load, 1), off32);

    // A second pass finds every offset 64-bit already.
    nodes = entry->node_count;
    ASSERT_TRUE(lir_pointer_chain_retype(&context, base, ptr64));
    EXPECT_EQ(entry->node_count, nodes);
    // Other opcodes are left as they are.
    ASSERT_TRUE(lir_pointer_chain_retype(&context, l, ptr64));
    EXPECT_EQ(l->type, i32);
    check_invariants(fn);
}

} // namespace
