// geometry_static_vertex_count through the runner: constant counts of the
// counting function become "geometry_info.*" entries and precomputed
// offsets in the output function; anything else lowers the count and index
// slots of both functions to addresses in the output buffers.

#include <gtest/gtest.h>

#include <string.h>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Builds small modules by hand, runs the pass over them and checks the metadata and nodes it
// leaves. Each test starts from two functions, an output function and a counting function flagged
// in its metadata, and fills them through the helpers that make slots, loads and stores. The slots
// are joined to their function by a selector operand, 1 for counting and 0 for output. A test
// gives both functions a terminator before the run, then looks either for geometry_info entries
// and a single remaining function, or for slots lowered to buffer addresses in what is left.
const lir_type kSlot = lir_type_make_pointer(LIR_SIZE_CLASS_64, 7);

// The base fixture's function plays the output function, and the counting function is added after
// it, so the output function stays at the head of the module's list. Tests depend on that order
// when they look at module->functions.
class GeometryCountTest : public lir_test::PassTest {
  protected:
    void SetUp() override
    {
        PassTest::SetUp();
        output = fn;
        output_entry = entry;
        count = add_function("count");
        ASSERT_NE(count, nullptr);
        // This flag is the only mark the fixture puts on the counting function. It has to be set
        // before the pass runs.
        ASSERT_TRUE(lir_metadata_set_flag(count->metadata, "gfx.geometry_count", true));
        count_entry = block(count);
        // Both uniforms are kept as symbols, so that the helpers can build references to them and
        // element_reads can recognize them by pointer.
        driver = lir_get_builtin_uniform(&context, 8);
        primitives = lir_get_builtin_uniform(&context, 17);
        ASSERT_NE(driver, nullptr);
        ASSERT_NE(primitives, nullptr);
    }

    // The selector is a constant node rather than a flag on the slot, so the pass has to read the
    // operand to learn which buffer a slot belongs to.
    lir_node *selector(lir_block *b, bool counting)
    {
        return lir_build_bool_const(&context, b, counting ? 1 : 0, 1, LIR_SIZE_CLASS_64);
    }

    lir_node *vertex_slot(lir_block *b, bool counting)
    {
        return lir_node_new_unary(&context, b, CMPBE_OP_GEOM_225, kSlot, selector(b, counting));
    }

    // Operand 0 is the layer and operand 1 the selector. The layer may be any 32-bit node, which
    // lets tests pass constants, a minimum or a loaded value.
    lir_node *index_slot(lir_block *b, lir_node *layer, bool counting)
    {
        return lir_node_new_binary(&context, b, CMPBE_OP_GEOM_226, kSlot, layer, selector(b, counting));
    }

    // Pinning to the block end fixes the place of the store among the other pinned nodes, so the
    // order in which a test calls the helpers is the order of the side effects.
    lir_node *store(lir_block *b, lir_node *address, lir_node *value)
    {
        lir_node *s = lir_node_new_binary_imm(&context, b, CMPBE_OP_STORE, kI32, 4, address, value);
        EXPECT_NE(s, nullptr);
        lir_node_pin_to_block_end(s, b);
        return s;
    }

    // Pinned like a store, because a load that could move past a store to the same slot would read
    // another running count.
    lir_node *load(lir_block *b, lir_node *address)
    {
        lir_node *l = lir_node_new_unary_imm(&context, b, CMPBE_OP_LOAD, kI32, 4, address);
        EXPECT_NE(l, nullptr);
        lir_node_pin_to_block_end(l, b);
        return l;
    }

    // slot += k, as the emulation counts.
    void add_to(lir_block *b, lir_node *slot, uint32_t k)
    {
        // The load is an argument of the store call, so it is created and pinned before the store.
        // Two calls on one slot therefore accumulate: adding 3 and then 2 leaves 5 more than the
        // slot held.
        store(b, slot, lir_node_new_binary(&context, b, CMPBE_OP_ADD, kI32, load(b, slot), constant(b, k)));
    }

    // The address is itself a MEM_194 result typed as a slot pointer, made from the symbol's
    // pointer and an integer reference to the same symbol. The count is then stored through it.
    void store_primitives(lir_block *b, uint32_t value)
    {
        lir_node *pointer = lir_node_new_symbol_pointer(&context, b, lir_type_make_pointer(2, 9), primitives);
        lir_node *ref = lir_node_new_symbol_int_ref(&context, b, kI32, primitives);
        store(b, lir_node_new_binary(&context, b, CMPBE_OP_MEM_194, kSlot, pointer, ref), constant(b, value));
    }

    // An element read of built-in uniform 8.
    lir_node *element(lir_block *b, uint32_t index)
    {
        lir_node *pointer = lir_node_new_symbol_pointer(&context, b, lir_type_make_pointer(2, 9), driver);
        // Pointer in operand 0 and constant index in operand 1 is the shape that element_reads
        // searches for; change the two together.
        return lir_node_new_binary(&context, b, CMPBE_OP_MEM_194, kI32, pointer, constant(b, index));
    }

    // The output function reads the vertex slot and the index slot of layer
    // 1, as its emission does.
    void output_body(uint32_t layer = 1)
    {
        // Both loads and the limit are summed into the returned value, so each of them has a use
        // when the pass runs.
        lir_node *v = load(output_entry, vertex_slot(output_entry, false));
        lir_node *i = load(output_entry, index_slot(output_entry, constant(output_entry, layer), false));
        lir_node *limit = element(output_entry, 76);
        lir_node *sum = lir_node_new_binary(&context, output_entry, CMPBE_OP_ADD, kI32, v, i);
        returns(output_entry, lir_node_new_binary(&context, output_entry, CMPBE_OP_ADD, kI32, sum, limit));
    }

    // The counting function returns no values, so a plain exit ends it. Call this after the last
    // node of the entry block has been added.
    void finish_count() { ASSERT_NE(lir_block_make_exit(&context, count_entry, 0, nullptr), nullptr); }

    // True if even one entry was written, so a run that leaves partial results also counts as
    // having the info. The primitives count is looked up both as a string and as an integer, so
    // that an entry of either kind is noticed.
    bool has_geometry_info() const
    {
        const lir_metadata *md = module->metadata;
        return lir_metadata_get_flag(md, "geometry_info.is_present") ||
               lir_metadata_get_int(md, "geometry_info.nof_layers") != 0 ||
               lir_metadata_get_int(md, "geometry_info.nof_vertices") != 0 ||
               lir_metadata_get_string(md, "geometry_info.index_counts") != nullptr ||
               lir_metadata_get_string(md, "geometry_info.nof_primitives_generated") != nullptr ||
               lir_metadata_get_int(md, "geometry_info.nof_primitives_generated") != 0;
    }

    // Decodes one layer's count from the byte entry, four bytes per layer with the lowest byte
    // first. For layer 1 of 04 00 00 00 05 00 00 00 it reads bytes 4 to 7 and returns 5. A layer
    // at or past nof_layers gives 0xffffffff, which no test expects as a count.
    uint32_t index_count(uint32_t layer) const
    {
        const uint32_t layers =
            static_cast<uint32_t>(lir_metadata_get_int(module->metadata, "geometry_info.nof_layers"));
        std::vector<uint8_t> bytes(4 * layers);
        EXPECT_NE(lir_metadata_get_bytes(module->metadata, "geometry_info.index_counts", bytes.data(), 4 * layers),
                  nullptr);
        if (layer >= layers)
            return 0xffffffffu;
        // The top byte is cast before the shift because a byte promotes to a signed int, where
        // shifting a value of 128 or more by 24 would reach the sign bit.
        return bytes[4 * layer] | bytes[4 * layer + 1] << 8 | bytes[4 * layer + 2] << 16 |
               static_cast<uint32_t>(bytes[4 * layer + 3]) << 24;
    }

    size_t function_count() const
    {
        size_t n = 0;
        for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
            n++;
        return n;
    }

    // Slot nodes that still have uses.
    static size_t live_slots(const lir_function *f)
    {
        // A slot node that is still in the function but has no uses is not counted, so the tests
        // ask only that nothing depends on a slot any more.
        size_t n = 0;
        for (uint32_t op : {CMPBE_OP_GEOM_225, CMPBE_OP_GEOM_226})
            for (lir_node *s : nodes_of(f, op))
                n += lir_node_num_uses(s) != 0;
        return n;
    }

    // Reads of element index of built-in uniform 8.
    size_t element_reads(const lir_function *f, uint64_t index) const
    {
        // The opcodes are compared before the payload and the lane bits are read, since those
        // fields have meaning only for a symbol pointer and a constant. Reads with a computed
        // index are left out of the count.
        size_t n = 0;
        for (lir_node *r : nodes_of(f, CMPBE_OP_MEM_194)) {
            lir_node *p = lir_node_get_operand(r, 0);
            lir_node *at = lir_node_get_operand(r, 1);
            n += p->opcode == CMPBE_OP_SYMBOL_POINTER && p->payload.symbol == driver &&
                 at->opcode == CMPBE_OP_CONSTANT && lir_const_get_lane_bits(at, 0) == index;
        }
        return n;
    }

    lir_function *output = nullptr;
    lir_block *output_entry = nullptr;
    lir_function *count = nullptr;
    lir_block *count_entry = nullptr;
    lir_symbol *driver = nullptr;
    lir_symbol *primitives = nullptr;
};

TEST_F(GeometryCountTest, ConstantCountsBecomeMetadataAndOffsets)
{
    store(count_entry, vertex_slot(count_entry, true), constant(count_entry, 6));
    // Layer 1 is counted in two steps and before layer 0, so the expected result 4, 5 shows that
    // the counts are summed per layer and listed by layer number, not by program order.
    lir_node *layer1 = index_slot(count_entry, constant(count_entry, 1), true);
    add_to(count_entry, layer1, 3);
    add_to(count_entry, layer1, 2);
    add_to(count_entry, index_slot(count_entry, constant(count_entry, 0), true), 4);
    store_primitives(count_entry, 2);
    finish_count();
    output_body();
    ASSERT_TRUE(run("geometry_static_vertex_count"));

    const lir_metadata *md = module->metadata;
    EXPECT_TRUE(lir_metadata_get_flag(md, "geometry_info.is_present"));
    EXPECT_EQ(lir_metadata_get_int(md, "geometry_info.nof_vertices"), 6u);
    EXPECT_EQ(lir_metadata_get_int(md, "geometry_info.nof_primitives_generated"), 2u);
    EXPECT_EQ(lir_metadata_get_int(md, "geometry_info.nof_layers"), 2u);
    EXPECT_EQ(index_count(0), 4u);
    EXPECT_EQ(index_count(1), 5u);
    // The string form is a dollar sign and the hex digits of the same bytes: 04000000 is 4 for
    // layer 0 and 05000000 is 5 for layer 1.
    EXPECT_STREQ(lir_metadata_get_string(md, "geometry_info.index_counts"), "$0400000005000000");

    // The counting function is gone; the output function reads its slots
    // from a table of starts in its entry block.
    ASSERT_EQ(function_count(), 1u);
    EXPECT_EQ(module->functions->function, output);
    EXPECT_EQ(live_slots(output), 0u);
    std::vector<lir_node *> allocas = nodes_of(output, CMPBE_OP_ALLOCA);
    ASSERT_EQ(allocas.size(), 1u);
    // Two layers with one 4-byte start each make 8 bytes.
    EXPECT_EQ(allocas[0]->payload.alloca.size, 8u);
    EXPECT_EQ(allocas[0]->type, lir_type_make_pointer(LIR_SIZE_CLASS_64, 5));
    // One start per layer with a count, pinned and in order.
    size_t table_stores = 0;
    for (lir_node *s : nodes_of(output, CMPBE_OP_STORE)) {
        EXPECT_TRUE(lir_node_is_pinned(s));
        table_stores++;
    }
    EXPECT_EQ(table_stores, 2u);
    // The layer limit reads as 255.
    EXPECT_EQ(element_reads(output, 76), 0u);
}

TEST_F(GeometryCountTest, LayerAboveTheLimitCountsAsLayer255)
{
    store(count_entry, vertex_slot(count_entry, true), constant(count_entry, 3));
    // Layer 300 is clamped to the limit of 255, so the highest layer is 255 and nof_layers becomes
    // 255 + 1 = 256. Layers without a count, such as 1, read as zero.
    add_to(count_entry, index_slot(count_entry, constant(count_entry, 300), true), 7);
    store_primitives(count_entry, 1);
    finish_count();
    output_body();
    ASSERT_TRUE(run("geometry_static_vertex_count"));
    EXPECT_EQ(lir_metadata_get_int(module->metadata, "geometry_info.nof_layers"), 256u);
    EXPECT_EQ(index_count(255), 7u);
    EXPECT_EQ(index_count(1), 0u);
}

TEST_F(GeometryCountTest, LayerCombinedWithTheLimitIsStatic)
{
    store(count_entry, vertex_slot(count_entry, true), constant(count_entry, 3));
    // With the limit read as 255, min(2, 255) is 2, so the layer is a constant after all and the
    // module gets 2 + 1 = 3 layers. Without that substitution the layer would depend on a memory
    // read.
    lir_node *layer = lir_node_new_binary(&context, count_entry, CMPBE_OP_UMIN, kI32, constant(count_entry, 2),
                                          element(count_entry, 76));
    add_to(count_entry, index_slot(count_entry, layer, true), 1);
    store_primitives(count_entry, 1);
    finish_count();
    output_body();
    ASSERT_TRUE(run("geometry_static_vertex_count"));
    EXPECT_EQ(lir_metadata_get_int(module->metadata, "geometry_info.nof_layers"), 3u);
    EXPECT_EQ(index_count(2), 1u);
}

// The dynamic cases: both functions address the output buffers and no
// "geometry_info.*" entry is written.
TEST_F(GeometryCountTest, NonConstantLayerOrLoopTakesTheDynamicPath)
{
    // Each case breaks one condition of the static path: a layer that is not constant, a vertex
    // count stored inside a loop, one stored in a block that may be skipped, no vertex count at
    // all, and no primitives count.
    enum Case { kLayerFromLoad, kCountInLoop, kConditionalCount, kNoCountStore, kNoPrimitives };
    for (Case c : {kLayerFromLoad, kCountInLoop, kConditionalCount, kNoCountStore, kNoPrimitives}) {
        SCOPED_TRACE(c);
        // gtest has already run SetUp once for this test, so that state is torn down and rebuilt
        // to give every case a fresh module.
        TearDown();
        SetUp();
        // The block that receives the index count, the primitives count and the exit. It moves to
        // the join block when the case adds control flow.
        lir_block *last = count_entry;
        if (c == kCountInLoop || c == kConditionalCount) {
            lir_block *body = block(count);
            lir_block *exit = block(count);
            // The condition is a constant 1, yet both branch cases are still expected to end on
            // the dynamic path.
            lir_node *flag = lir_build_bool_const(&context, count_entry, 1, 1, LIR_SIZE_CLASS_32);
            terminate(count_entry, flag, body, exit);
            if (c == kCountInLoop) {
                // The edge back to the entry block closes the loop. In the other case the body
                // falls through to the exit and the store is merely conditional.
                terminate(body, flag, count_entry, exit);
            } else {
                terminate(body, nullptr, exit);
            }
            store(body, vertex_slot(body, true), constant(body, 3));
            last = exit;
        } else if (c != kNoCountStore) {
            store(count_entry, vertex_slot(count_entry, true), constant(count_entry, 3));
        }
        lir_node *layer = c == kLayerFromLoad ? load(last, lir_node_new_symbol_address(&context, last, kSlot, driver))
                                              : constant(last, 1);
        add_to(last, index_slot(last, layer, true), 2);
        if (c != kNoPrimitives)
            store_primitives(last, 1);
        ASSERT_NE(lir_block_make_exit(&context, last, 0, nullptr), nullptr);
        output_body();
        ASSERT_TRUE(run("geometry_static_vertex_count"));
        EXPECT_FALSE(has_geometry_info());
        EXPECT_EQ(function_count(), 2u);
        EXPECT_EQ(live_slots(count), 0u);
        EXPECT_EQ(live_slots(output), 0u);
        // Selector 0 (the output function's) addresses the buffer of
        // element 8, any other selector the one of element 0.
        EXPECT_EQ(element_reads(output, 8), 2u);
        EXPECT_EQ(element_reads(output, 0), 0u);
        // A lower bound, because the number of slots varies: each case has an index slot here, but
        // kNoCountStore has no vertex slot.
        EXPECT_GE(element_reads(count, 0), 1u);
        EXPECT_EQ(element_reads(count, 8), 0u);
        EXPECT_TRUE(nodes_of(output, CMPBE_OP_ALLOCA).empty());
    }
}

// The invocation index: a.y * w + a.x, and with two invocations or more
// that times the count plus the local invocation id.
TEST_F(GeometryCountTest, InvocationTermOnlyWithTwoInvocationsOrMore)
{
    // 0 and 1 must give the same address, and 3 is a value that needs the extra term. For a = (2,
    // 1) and w = 10 the index is 1 * 10 + 2 = 12; with 3 invocations it is 12 * 3 = 36 plus the
    // local id.
    for (uint64_t invocations : {0u, 1u, 3u}) {
        SCOPED_TRACE(invocations);
        TearDown();
        SetUp();
        // Set after SetUp, which makes the module that holds this entry.
        ASSERT_TRUE(lir_metadata_set_int(module->metadata, "gfx.geom.invocations", invocations));
        lir_node *v = load(output_entry, vertex_slot(output_entry, false));
        returns(output_entry, v);
        // The counting function stays empty, so nothing is static and the address arithmetic
        // remains in the output function to be inspected.
        finish_count();
        ASSERT_TRUE(run("geometry_static_vertex_count"));
        EXPECT_EQ(live_slots(output), 0u);
        EXPECT_EQ(nodes_of(output, CMPBE_OP_WORKGROUP_ID).size(), 1u);
        EXPECT_EQ(nodes_of(output, CMPBE_OP_LOCAL_INVOCATION_ID).size(), invocations >= 2 ? 1u : 0u);
        // The address: base + zext(index) * 4, base the index buffer's
        // pointer (element 8) for the output's selector.
        lir_node *address = lir_node_get_operand(v, 0);
        ASSERT_EQ(address->opcode, CMPBE_OP_ADD);
        EXPECT_EQ(address->type, kSlot);
        lir_node *base = lir_node_get_operand(address, 0);
        ASSERT_EQ(base->opcode, CMPBE_OP_MEM_194);
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(base, 1), 0), 8u);
        lir_node *bytes = lir_node_get_operand(address, 1);
        ASSERT_EQ(bytes->opcode, CMPBE_OP_MUL);
        EXPECT_EQ(lir_node_get_operand(bytes, 0)->opcode, CMPBE_OP_ZEXT);
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(bytes, 1), 0), 4u);
        lir_node *index = lir_node_get_operand(lir_node_get_operand(bytes, 0), 0);
        ASSERT_EQ(index->opcode, CMPBE_OP_ADD);
        if (invocations >= 2) {
            EXPECT_EQ(lir_node_get_operand(index, 1)->opcode, CMPBE_OP_SWIZZLE);
            lir_node *scaled = lir_node_get_operand(index, 0);
            ASSERT_EQ(scaled->opcode, CMPBE_OP_MUL);
            EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(scaled, 1), 0), invocations);
        } else {
            // a.y * w + a.x.
            lir_node *row = lir_node_get_operand(index, 0);
            ASSERT_EQ(row->opcode, CMPBE_OP_MUL);
            EXPECT_EQ(lir_node_get_operand(row, 1)->opcode, CMPBE_OP_MEM_194);
        }
    }
}

TEST_F(GeometryCountTest, SpirvNeedsNoPrimitivesCount)
{
    // The primitives count is left out on purpose. On the fixture's default backend the same
    // omission leads to the dynamic path, as kNoPrimitives shows.
    context.backend = LIR_BACKEND_SPIRV;
    store(count_entry, vertex_slot(count_entry, true), constant(count_entry, 5));
    add_to(count_entry, index_slot(count_entry, constant(count_entry, 0), true), 5);
    finish_count();
    // Only layer 0 has a count here, so the output function reads that layer instead of the
    // default 1.
    output_body(0);
    ASSERT_TRUE(run("geometry_static_vertex_count"));
    EXPECT_TRUE(lir_metadata_get_flag(module->metadata, "geometry_info.is_present"));
    EXPECT_EQ(lir_metadata_get_int(module->metadata, "geometry_info.nof_vertices"), 5u);
    EXPECT_EQ(lir_metadata_get_string(module->metadata, "geometry_info.nof_primitives_generated"), nullptr);
    EXPECT_EQ(lir_metadata_get_int(module->metadata, "geometry_info.nof_primitives_generated"), 0u);
    EXPECT_EQ(function_count(), 1u);
}

// Without a counting function nothing is static: the output function
// addresses the buffers.
TEST_F(GeometryCountTest, ModuleWithoutCountFunctionTakesTheDynamicPath)
{
    finish_count();
    // Cutting the list after its first entry drops the counting function only if the output
    // function comes first, so that is checked before the cut.
    ASSERT_EQ(module->functions->function, output);
    module->functions->next = nullptr;
    output_body();
    ASSERT_TRUE(run("geometry_static_vertex_count"));
    EXPECT_FALSE(has_geometry_info());
    EXPECT_EQ(function_count(), 1u);
    EXPECT_EQ(live_slots(output), 0u);
    EXPECT_EQ(element_reads(output, 8), 2u);
}

} // namespace
