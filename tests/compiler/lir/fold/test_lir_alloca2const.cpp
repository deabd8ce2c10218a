// The alloca2const pass: allocations filled with constants and then only
// read become constant-data symbols with their chunk constants in the
// symbol-initialiser block, shared between allocations of one function
// with the same bytes; every shape that could observe a store after a load,
// a non-constant byte, an address that escapes or a store past the end
// keeps the allocation as it is.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "compiler/lir/core/vexa_lir_build.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// The two pointer types differ in width as well as in their second argument: 32 bits here, 64 bits
// for kConstData. A converted address therefore changes type along its whole computation, and its
// offsets have to be widened.
const lir_type kPrivate = lir_type_make_pointer(LIR_SIZE_CLASS_32, 5);
const lir_type kConstData = lir_type_make_pointer(LIR_SIZE_CLASS_64, 8);
const lir_type kI8 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 1);
// Two 32-bit lanes make an 8-byte store, wide enough to start inside a 16-byte allocation and end
// outside it.
const lir_type kI32x2 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 2);

// The protected helpers build and inspect small functions. The public methods each build one shape
// that the table-driven test at the end calls through a member pointer; they have to be public
// because the test body is in a derived class, which may not form a pointer to a protected member
// by naming this class.
class LirAlloca2Const : public lir_test::PassTest {
  protected:
    lir_node *alloca_of(uint64_t size, lir_block *b = nullptr)
    {
        lir_node *a = lir_node_new_alloca(&context, b != nullptr ? b : entry, kPrivate, size, 4);
        // The helpers that return a node use EXPECT, since the ASSERT macros return without a
        // value and compile only in void functions.
        EXPECT_NE(a, nullptr);
        return a;
    }

    // Puts the base in operand 0 and the constant in operand 1, and always creates a new node, so
    // nested calls give a real chain of additions and not one folded offset.
    lir_node *at(lir_block *b, lir_node *base, uint32_t offset)
    {
        lir_node *n = lir_node_new_binary(&context, b, CMPBE_OP_ADD, kPrivate, base, constant(b, offset));
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The store takes its type from the value, so the constant's type decides how many bytes are
    // written: a kI8 constant writes one byte, a kI32x2 constant eight.
    lir_node *store(lir_block *b, lir_node *address, lir_node *value)
    {
        lir_node *n = lir_build_store(&context, b, CMPBE_OP_STORE, value->type, 4, 0, address, value);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // A store of a 32-bit constant at a byte offset.
    lir_node *store_at(lir_block *b, lir_node *a, uint32_t offset, uint64_t value, lir_type type = kI32)
    {
        // Offset 0 stores straight to the allocation, without an addition, so the tests cover both
        // bare and offset addresses.
        return store(b, offset == 0 ? a : at(b, a, offset), constant(b, value, type));
    }

    lir_node *load(lir_block *b, lir_node *address, lir_type type = kI32)
    {
        // The 4 is the alignment, which the first test reads back from the replacement load.
        lir_node *n = lir_build_load(&context, b, CMPBE_OP_LOAD, type, 4, address);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The constant-data symbols of the module, in creation order.
    std::vector<lir_symbol *> tables() const
    {
        std::vector<lir_symbol *> out;
        // The list belongs to the module, not to the current function, so tables made for every
        // function built so far are counted.
        for (lir_symbol_entry *e = module->symbols[8]; e != nullptr; e = e->next)
            out.push_back(e->symbol);
        return out;
    }

    // The bytes of a table's chunk constants, checking their shapes.
    static std::vector<uint8_t> bytes_of(const lir_symbol *s)
    {
        std::vector<uint8_t> out;
        // The member array ends with a null pointer. Chunks are appended in array order, so a
        // 20-byte table made of 16 and 4 lanes comes back as one run of 20 bytes.
        for (lir_node *const *m = s->members; *m != nullptr; m++) {
            EXPECT_EQ((*m)->opcode, CMPBE_OP_CONSTANT);
            EXPECT_EQ(lir_type_get_kind((*m)->type), LIR_TYPE_KIND_INT);
            EXPECT_EQ(lir_type_get_element_size((*m)->type), LIR_SIZE_CLASS_8);
            const uint8_t *lanes = (*m)->payload.lanes;
            out.insert(out.end(), lanes, lanes + lir_type_get_size_bytes((*m)->type));
        }
        return out;
    }

    // Gives the lane count of each chunk, which shows how the table was split; the joined bytes
    // alone would not.
    static std::vector<uint32_t> chunk_lanes(const lir_symbol *s)
    {
        std::vector<uint32_t> out;
        for (lir_node *const *m = s->members; *m != nullptr; m++)
            out.push_back(lir_type_get_vector_width((*m)->type));
        return out;
    }

    // Whether the allocation survived untouched: still an alloca, its
    // stores still stores of it.
    void expect_kept(const lir_node *a, const std::vector<lir_node *> &stores)
    {
        EXPECT_EQ(a->opcode, CMPBE_OP_ALLOCA);
        // No table may exist anywhere in the module, so this also fails if some other allocation
        // of the shape was converted.
        EXPECT_TRUE(tables().empty());
        for (const lir_node *s : stores)
            EXPECT_EQ(s->opcode, CMPBE_OP_STORE);
    }

  public:
    // The shapes that keep an allocation of 16 bytes, each in the current
    // function, with the stores that must stay.
    void store_after_load(lir_node *a, std::vector<lir_node *> *stores)
    {
        stores->push_back(store_at(entry, a, 0, 1));
        lir_node *v = load(entry, a);
        // This store writes bytes 4 to 7 while the load reads bytes 0 to 3. They don't overlap,
        // yet the allocation is kept: the order of the store and the load is enough.
        stores->push_back(store_at(entry, a, 4, 2));
        returns(entry, v);
    }

    void store_beside_load(lir_node *a, std::vector<lir_node *> *stores)
    {
        lir_block *then_b = block(), *join = block();
        // The join is also reached directly from the entry block, so the load may run without the
        // store having run, and no single set of bytes is right for both paths.
        terminate(entry, constant(entry, 1, kBool), then_b, join);
        stores->push_back(store_at(then_b, a, 0, 1));
        terminate(then_b, nullptr, join);
        returns(join, load(join, a));
    }

    void store_of_loaded_value(lir_node *a, std::vector<lir_node *> *stores)
    {
        // Both operands are constants and the sum would be 3, but the stored node is an addition
        // and not a constant, and the pass is expected not to evaluate it.
        lir_node *sum = node(entry, CMPBE_OP_ADD);
        use(sum, 0, constant(entry, 1));
        use(sum, 1, constant(entry, 2));
        stores->push_back(store(entry, a, sum));
        returns(entry, load(entry, a));
    }

    void store_through_two_additions(lir_node *a, std::vector<lir_node *> *stores)
    {
        // The two additions come to offset 8, well inside the 16 bytes, and the value is constant.
        // Only the chain in the store's address keeps the allocation; loads through such a chain
        // do convert.
        stores->push_back(store(entry, at(entry, at(entry, a, 4), 4), constant(entry, 3)));
        returns(entry, load(entry, a));
    }

    void address_to_call(lir_node *a, std::vector<lir_node *> *stores)
    {
        lir_function *callee = lir_function_new(&context, 0, nullptr, "callee", 0, 0, nullptr);
        ASSERT_NE(callee, nullptr);
        stores->push_back(store_at(entry, a, 0, 1));
        // The single argument is the allocation's address, through which the callee could write.
        ASSERT_NE(lir_build_call(&context, entry, callee, 1, &a), nullptr);
        returns(entry, load(entry, a));
    }

    void address_to_atomic(lir_node *a, std::vector<lir_node *> *stores)
    {
        stores->push_back(store_at(entry, a, 0, 1));
        // The atomic both reads and writes through the address, so the memory can't be constant
        // data even though the only plain store is a constant.
        lir_node *atomic = lir_build_binary(&context, entry, CMPBE_OP_ATOMIC_ADD, kI32, a, constant(entry, 1));
        ASSERT_NE(atomic, nullptr);
        returns(entry, atomic);
    }

    void address_stored(lir_node *a, std::vector<lir_node *> *stores)
    {
        stores->push_back(store_at(entry, a, 0, 1));
        // The holder is a second allocation, and what is stored in it is an address, not a
        // constant. It must stay as well, since expect_kept accepts no table at all.
        lir_node *holder = alloca_of(8);
        stores->push_back(store(entry, holder, a));
        returns(entry, load(entry, a));
    }

    void store_past_end(lir_node *a, std::vector<lir_node *> *stores)
    {
        stores->push_back(store_at(entry, a, 0, 1));
        // Eight bytes from offset 12 end at 20, past the 16 allocated, although the first four are
        // in range.
        stores->push_back(store_at(entry, a, 12, 0x0102030405060708ull, kI32x2));
        returns(entry, load(entry, a));
    }

    void store_below_start(lir_node *a, std::vector<lir_node *> *stores)
    {
        // As a 32-bit value 0xfffffffc is -4, so the store lands just below the allocation; read
        // as unsigned, it is far past the end.
        stores->push_back(store_at(entry, a, 0xfffffffcu, 1));
        returns(entry, load(entry, a));
    }

    void address_through_phi(lir_node *a, std::vector<lir_node *> *stores)
    {
        stores->push_back(store_at(entry, a, 0, 1));
        lir_block *next = block();
        terminate(entry, nullptr, next);
        // The phi has one incoming edge and can only be the allocation's address, but the pass is
        // not expected to look through it.
        lir_node *p = phi_of(next, kPrivate, {{a, entry}});
        returns(next, load(next, p));
    }

    void address_as_offset(lir_node *a, std::vector<lir_node *> *stores)
    {
        stores->push_back(store_at(entry, a, 0, 1));
        // The sum equals the address that at() would build for offset 4, but the allocation is
        // operand 1 here. Only the operand order sets this apart from a load that converts.
        lir_node *sum = lir_node_new_binary(&context, entry, CMPBE_OP_ADD, kPrivate, constant(entry, 4), a);
        ASSERT_NE(sum, nullptr);
        returns(entry, load(entry, sum));
    }

    // Used by store_beside_load above its declaration, which works because member function bodies
    // see the complete class.
    const lir_type kBool = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);
};

TEST_F(LirAlloca2Const, AConstantArrayBecomesOneTableOfSixteenAndFourByteChunks)
{
    // int a[5] = {1, 2, 3, 4, 5} element by element, then a[2] read in the
    // next block.
    lir_node *a = alloca_of(20);
    for (uint32_t i = 0; i < 5; i++)
        store_at(entry, a, 4 * i, i + 1);
    lir_block *use_b = block();
    terminate(entry, nullptr, use_b);
    lir_node *value = load(use_b, at(use_b, a, 8));
    lir_node *r = returns(use_b, value);
    // The id has to be saved before the run, because the pass removes the allocation and the
    // table's name is built from the id.
    const uint32_t id = a->header.id;

    ASSERT_TRUE(run("alloca2const"));
    std::vector<lir_symbol *> t = tables();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(std::string(t[0]->name), "cnst_alloca_" + std::to_string(id));
    EXPECT_EQ(t[0]->storage_kind, 8u);
    EXPECT_EQ(t[0]->size, 20u);
    EXPECT_EQ(t[0]->alignment, 1u);
    EXPECT_EQ(chunk_lanes(t[0]), (std::vector<uint32_t>{16, 4}));
    std::vector<uint8_t> expected(20, 0);
    // Each element is stored little-endian: the value i + 1 sits in the first of its four bytes
    // and the other three stay zero.
    for (uint32_t i = 0; i < 5; i++)
        expected[4 * i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(bytes_of(t[0]), expected);
    for (lir_node *const *m = t[0]->members; *m != nullptr; m++)
        EXPECT_EQ((*m)->block, context.init_block) << "chunks live with the symbol initialisers";

    EXPECT_TRUE(nodes_of(fn, CMPBE_OP_STORE).empty()) << "the stores are gone";
    EXPECT_TRUE(nodes_of(fn, CMPBE_OP_ALLOCA).empty()) << "the allocation is gone";
    // The load is found again through the return's operand, since the pass replaces it; the old
    // pointer is only compared, not followed.
    lir_node *read = lir_node_get_operand(r, 0);
    ASSERT_EQ(read->opcode, CMPBE_OP_LOAD);
    EXPECT_NE(read, value) << "a new load";
    EXPECT_FALSE(lir_node_is_pinned(read)) << "constant data needs no ordering";
    EXPECT_EQ(lir_node_first_order_pred(read), nullptr);
    EXPECT_EQ(read->payload.imm.value, 4u) << "the alignment is kept";
    lir_node *address = lir_node_get_operand(read, 0);
    ASSERT_EQ(address->opcode, CMPBE_OP_ADD);
    EXPECT_EQ(address->type, kConstData);
    lir_node *base = lir_node_get_operand(address, 0);
    ASSERT_EQ(base->opcode, CMPBE_OP_SYMBOL_ADDRESS);
    EXPECT_EQ(base->payload.symbol, t[0]);
    EXPECT_EQ(base->type, kConstData);
    lir_node *offset = lir_node_get_operand(address, 1);
    ASSERT_EQ(offset->opcode, CMPBE_OP_ZEXT) << "a 32-bit offset is widened for the 64-bit pointer";
    EXPECT_EQ(offset->type, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1));
}

TEST_F(LirAlloca2Const, LoadsThroughAChainOfAdditionsAreRetypedAlongIt)
{
    lir_node *a = alloca_of(16);
    // Offset 12 is what the load reaches in two steps, 4 and then 8, so it reads the stored 7.
    store_at(entry, a, 12, 7);
    lir_node *inner = at(entry, a, 4);
    lir_node *outer = at(entry, inner, 8);
    lir_node *r = returns(entry, load(entry, outer));

    ASSERT_TRUE(run("alloca2const"));
    ASSERT_EQ(tables().size(), 1u);
    lir_node *read = lir_node_get_operand(r, 0);
    // Unlike the load, the additions are changed in place: the same nodes remain, with a new type,
    // widened offsets and the symbol's address as the innermost base.
    EXPECT_EQ(lir_node_get_operand(read, 0), outer) << "the address computation is kept";
    for (lir_node *n : {inner, outer}) {
        EXPECT_EQ(n->type, kConstData);
        EXPECT_EQ(lir_node_get_operand(n, 1)->opcode, CMPBE_OP_ZEXT);
    }
    EXPECT_EQ(lir_node_get_operand(inner, 0)->opcode, CMPBE_OP_SYMBOL_ADDRESS);
}

TEST_F(LirAlloca2Const, StoresOnlyOrLoadsOnlyConvertToo)
{
    // Loaded but never stored: all zeros. Stored but never loaded: the
    // stores simply go.
    lir_node *zeros = alloca_of(8);
    lir_node *r = returns(entry, load(entry, at(entry, zeros, 4)));
    lir_node *unread = alloca_of(4);
    store_at(entry, unread, 0, 9);

    ASSERT_TRUE(run("alloca2const"));
    std::vector<lir_symbol *> t = tables();
    // The allocation that is never read still gets a table of its own.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(bytes_of(t[0]), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(chunk_lanes(t[0]), (std::vector<uint32_t>{8}));
    // The value 9 fills only the low byte of its little-endian 32-bit store.
    EXPECT_EQ(bytes_of(t[1]), (std::vector<uint8_t>{9, 0, 0, 0}));
    EXPECT_EQ(lir_node_get_operand(r, 0)->opcode, CMPBE_OP_LOAD);
    EXPECT_TRUE(nodes_of(fn, CMPBE_OP_STORE).empty());
}

TEST_F(LirAlloca2Const, IdenticalTablesAreSharedWithinAFunctionOnly)
{
    // Two allocations with the same bytes in main and one more in a second
    // function; a third in main with other bytes.
    std::vector<lir_node *> reads;
    lir_node *values[3] = {};
    for (int i = 0; i < 3; i++) {
        lir_node *a = alloca_of(4);
        // The first two allocations hold 5 and the third holds 6, so main needs two tables for
        // three allocations.
        store_at(entry, a, 0, i == 2 ? 6 : 5);
        values[i] = load(entry, a);
    }
    // The additions keep all three loads in use, and their operands are how the replaced loads are
    // found after the run.
    lir_node *sum = node(entry, CMPBE_OP_ADD);
    use(sum, 0, values[0]);
    use(sum, 1, values[1]);
    lir_node *total = node(entry, CMPBE_OP_ADD);
    use(total, 0, sum);
    use(total, 1, values[2]);
    returns(entry, total);
    // Saved because switch_to makes another function current, and main's stores are checked at the
    // end.
    lir_function *main_fn = fn;
    switch_to("other");
    lir_node *b = alloca_of(4);
    store_at(entry, b, 0, 5);
    lir_node *r_other = returns(entry, load(entry, b));

    ASSERT_TRUE(run("alloca2const"));
    std::vector<lir_symbol *> t = tables();
    ASSERT_EQ(t.size(), 3u) << "one shared in main, one other in main, one in the second function";
    // These loads have no offset, so operand 0 is the symbol address itself and carries the symbol
    // directly.
    auto symbol_of_read = [](lir_node *read) { return lir_node_get_operand(read, 0)->payload.symbol; };
    EXPECT_EQ(symbol_of_read(lir_node_get_operand(sum, 0)), symbol_of_read(lir_node_get_operand(sum, 1)));
    EXPECT_NE(symbol_of_read(lir_node_get_operand(sum, 0)), symbol_of_read(lir_node_get_operand(total, 1)));
    lir_symbol *other = symbol_of_read(lir_node_get_operand(r_other, 0));
    EXPECT_NE(other, symbol_of_read(lir_node_get_operand(sum, 0)));
    // The bytes match although the symbols differ, which shows that sharing stops at the function
    // and not at a difference in content.
    EXPECT_EQ(bytes_of(other), bytes_of(symbol_of_read(lir_node_get_operand(sum, 0))));
    EXPECT_TRUE(nodes_of(main_fn, CMPBE_OP_STORE).empty());
}

TEST_F(LirAlloca2Const, LaterStoresInReversePostOrderWin)
{
    lir_node *a = alloca_of(4);
    // Fills all four bytes with 0x11. The one-byte stores in the next block then replace bytes 1
    // and 3, giving 11 22 11 33; applying the blocks in the other order would leave 0x11
    // everywhere.
    store_at(entry, a, 0, 0x11111111);
    lir_block *next = block();
    terminate(entry, nullptr, next);
    store_at(next, a, 1, 0x22, kI8);
    store_at(next, a, 3, 0x33, kI8);
    returns(next, load(next, a));

    ASSERT_TRUE(run("alloca2const"));
    ASSERT_EQ(tables().size(), 1u);
    EXPECT_EQ(bytes_of(tables()[0]), (std::vector<uint8_t>{0x11, 0x22, 0x11, 0x33}));
}

// Each shape keeps the allocation and its stores.
TEST_F(LirAlloca2Const, ShapesThatKeepTheAllocation)
{
    struct Case {
        const char *name;
        void (LirAlloca2Const::*build)(lir_node *a, std::vector<lir_node *> *stores);
    };
    static const Case cases[] = {
        {"a store after a load in one block", &LirAlloca2Const::store_after_load},
        {"a store in a block that does not dominate a load", &LirAlloca2Const::store_beside_load},
        {"a store of a value that is not a constant", &LirAlloca2Const::store_of_loaded_value},
        {"a store through an addition on an addition", &LirAlloca2Const::store_through_two_additions},
        {"the address passed to a call", &LirAlloca2Const::address_to_call},
        {"the address used by an atomic", &LirAlloca2Const::address_to_atomic},
        {"the address stored as a value", &LirAlloca2Const::address_stored},
        {"a store reaching past the end", &LirAlloca2Const::store_past_end},
        {"a store at a negative offset", &LirAlloca2Const::store_below_start},
        {"a phi of the address", &LirAlloca2Const::address_through_phi},
        {"the address added as the offset", &LirAlloca2Const::address_as_offset},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own function in the same module, so the functions of earlier cases
        // are still there when the pass runs again, and a table made for one of them would fail
        // the current case too.
        switch_to(c.name);
        // The shapes count on this size: the store past the end starts at 12 and crosses 16.
        lir_node *a = alloca_of(16);
        std::vector<lir_node *> stores;
        (this->*c.build)(a, &stores);
        ASSERT_TRUE(run("alloca2const"));
        expect_kept(a, stores);
    }
}

} // namespace
