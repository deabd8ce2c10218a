// Symbol address allocation: offsets in layout order, vertex slots, class
// placement with the resource-table encodings, collection into classes and
// type-tree counting.

#include <string.h>

#include <string>
#include <vector>

#include "compiler/lir/core/addr/vexa_lir_addr.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "cutils/vexa_cutils_dict.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// Builds small symbols and type trees by hand, files them into the class sets of a lir_addr_state
// and checks the addresses, sizes and class memberships that come back. Some tests run one
// allocation step on a set made with set_of; others fill state.classes and run
// lir_addr_assign_locations, varying the options, features, backend and metadata that steer it.
// The collection test goes through both stages: lir_addr_collect_symbols fills the classes, then
// the assignment uses them. The last tests walk type descriptions and size built-in uniforms
// without touching the state.
class LirAddr : public lir_test::ModuleTest {
  protected:
    // The base fixture goes first, because the context and pool it prepares are stored in the
    // state here. The class sets are bound to that pool, so a test can insert into them straight
    // away.
    void SetUp() override
    {
        ModuleTest::SetUp();
        state.context = &context;
        state.pool = &pool;
        for (cmpbep_ptr_set &set : state.classes)
            cmpbep_ptr_set_init(&set, &pool);
    }

    // Marks the symbol used by hand by default, in place of the collection step that would set the
    // flag. Pass false to test how unused symbols are treated, or to let lir_addr_collect_symbols
    // do the marking.
    lir_symbol *sym(const char *name, uint32_t kind, uint64_t size, uint32_t alignment, bool used = true)
    {
        lir_symbol *s = lir_module_new_symbol(&context, name, kind, size, alignment);
        EXPECT_NE(s, nullptr);
        if (used)
            s->flags |= LIR_SYMBOL_USED;
        return s;
    }

    // Inserts from left to right. The offset tests don't depend on that order, since the
    // assignment sorts, but the vertex tests do: free slots are handed out in insertion order.
    cmpbep_ptr_set *set_of(std::initializer_list<lir_symbol *> symbols)
    {
        cmpbep_ptr_set *set = cmpbep_ptr_set_new(&pool);
        for (lir_symbol *s : symbols)
            EXPECT_TRUE(cmpbep_ptr_set_insert(set, s));
        return set;
    }

    bool in_class(lir_addr_class c, const lir_symbol *s) const
    {
        return cmpbep_ptr_set_contains(&state.classes[c], s) != 0;
    }

    // Does no clearing of its own, so the type trees count on the pool's memory arriving zeroed.
    // This matters because the kind of a type shows in which of its chunk pointers is set.
    template <typename T> T *zeroed() { return static_cast<T *>(cmpbep_pool_alloc(&pool, sizeof(T))); }

    // The size class is a power of two in bytes: 3 lanes of class 2 take 3 * 4 = 12 bytes, and 2
    // lanes of class 1 take 2 * 2 = 4.
    cmpbe_chunk_TYPE *leaf_type(uint8_t lanes, uint32_t size_class)
    {
        auto *t = zeroed<cmpbe_chunk_TYPE>();
        t->tpge = zeroed<cmpbe_chunk_TPGE>();
        t->tpge->vector_size = lanes;
        t->tpge->scalar_size = size_class;
        return t;
    }

    // Copies the element description by value, while the chunk pointers inside the copy stay
    // shared. Leaf pointers can therefore still be compared after nesting.
    cmpbe_chunk_TYPE *array_of(const cmpbe_chunk_TYPE *element, uint32_t count)
    {
        auto *t = zeroed<cmpbe_chunk_TYPE>();
        t->tpar = zeroed<cmpbe_chunk_TPAR>();
        t->tpar->array_size = count;
        t->tpar->element_type = *element;
        return t;
    }

    // Members are stored in list order, so a member's position in the list is the constant index
    // that selects it in an access chain.
    cmpbe_chunk_TYPE *block_of(std::initializer_list<const cmpbe_chunk_TYPE *> members, uint32_t layout = 0)
    {
        auto *t = zeroed<cmpbe_chunk_TYPE>();
        t->tpib = zeroed<cmpbe_chunk_TPIB>();
        t->tpib->layout = layout;
        t->tpib->nof_members = static_cast<uint32_t>(members.size());
        t->tpib->tpse =
            static_cast<cmpbe_chunk_TPSE *>(cmpbep_pool_alloc(&pool, members.size() * sizeof(cmpbe_chunk_TPSE)));
        uint32_t i = 0;
        for (const cmpbe_chunk_TYPE *m : members)
            t->tpib->tpse[i++].type = *m;
        return t;
    }

    lir_addr_state state{};
};

TEST_F(LirAddr, OffsetsGoLargestFirstThenByName)
{
    // Listed first but placed second: large fills bytes 0 to 15, small starts at 16, and the end
    // is 16 + 4 = 20, not rounded up to the alignment.
    lir_symbol *small = sym("small", 2, 4, 16);
    lir_symbol *large = sym("large", 2, 16, 16);
    uint64_t end = 0;
    ASSERT_TRUE(lir_symbols_assign_offsets(0, set_of({small, large}), &end));
    EXPECT_EQ(large->address, 0u);
    EXPECT_EQ(small->address, 16u);
    EXPECT_EQ(end, 20u);

    // With equal sizes the name decides, whatever the insertion order: from 4, a takes 4, ab takes
    // 4 + 8 = 12 and b takes 20.
    lir_symbol *b = sym("b", 2, 8, 4);
    lir_symbol *a = sym("a", 2, 8, 4);
    lir_symbol *ab = sym("ab", 2, 8, 4);
    ASSERT_TRUE(lir_symbols_assign_offsets(4, set_of({b, ab, a}), &end));
    EXPECT_EQ(std::vector<uint64_t>({a->address, ab->address, b->address}), (std::vector<uint64_t>{4, 12, 20}));
    EXPECT_GT(lir_symbol_layout_compare(small, large), 0) << "> 0: the second goes first";
    EXPECT_LT(lir_symbol_layout_compare(a, b), 0);
    EXPECT_EQ(lir_symbol_layout_compare(a, a), 0);

    // Unused symbols are skipped, their alignment still taken; kept and
    // already placed ones keep their rules.
    lir_symbol *unused = sym("unused", 2, 4, 8, false);
    // The start of 3 is rounded up to 8 for the alignment, but the four bytes of the symbol are
    // not added.
    ASSERT_TRUE(lir_symbols_assign_offsets(3, set_of({unused}), &end));
    EXPECT_EQ(end, 8u) << "the aligned start";
    EXPECT_EQ(unused->address, LIR_SYMBOL_UNPLACED);
    // The keep_symbol flag stands in for the used flag, so kept takes bytes 0 to 3. The placed
    // symbol stays at 77 and its 100 bytes do not move the end, which is 4.
    lir_symbol *kept = sym("kept", 2, 4, 4, false);
    ASSERT_TRUE(lir_metadata_set_flag(kept->metadata, "keep_symbol", true));
    lir_symbol *placed = sym("placed", 2, 100, 4);
    placed->address = 77;
    ASSERT_TRUE(lir_symbols_assign_offsets(0, set_of({kept, placed}), &end));
    EXPECT_EQ(kept->address, 0u);
    EXPECT_EQ(placed->address, 77u);
    EXPECT_EQ(end, 4u);

    // An array of structures advances by alignment times element count.
    lir_symbol *structs = sym("structs", 2, 1000, 32);
    auto *element = zeroed<cmpbe_chunk_TYPE>();
    element->tpst = zeroed<cmpbe_chunk_TPST>();
    structs->type_desc = array_of(element, 3);
    // While nof_members is zero, the end is 32 * 3 = 96 and the declared size of 1000 plays no
    // part.
    ASSERT_TRUE(lir_symbols_assign_offsets(0, set_of({structs}), &end));
    EXPECT_EQ(end, 96u);
    element->tpst->nof_members = 2;
    structs->type_desc = array_of(element, 3);
    // The first run placed this symbol and placed symbols are skipped, so without this reset the
    // second run would add nothing to the end.
    structs->address = LIR_SYMBOL_UNPLACED;
    ASSERT_TRUE(lir_symbols_assign_offsets(0, set_of({structs}), &end));
    EXPECT_EQ(end, 1000u) << "a non-zero second word takes the size";
}

TEST_F(LirAddr, VertexInputsTakeExplicitSlotsFirstThenFreeRuns)
{
    lir_symbol *fixed = sym("fixed", 0, 2, 1);
    ASSERT_TRUE(lir_metadata_set_int(fixed->metadata, "gfx.location", 3));
    lir_symbol *second = sym("second", 0, 2, 1);
    // With 3 and 4 held by fixed and 0 and 1 by second, slot 2 is free but too short for a run of
    // three, so this input gets 5, 6 and 7.
    lir_symbol *third = sym("third", 0, 3, 1);
    lir_symbol *unused = sym("unused", 0, 1, 1, false);
    // Lacks the used flag, yet its gfx.is_used metadata lets it in, and its slot comes from the
    // names table instead of the search.
    lir_symbol *by_name = sym("by_name", 0, 1, 1, false);
    ASSERT_TRUE(lir_metadata_set_flag(by_name->metadata, "gfx.is_used", true));
    // Gets 8 although slot 2 is still free: the search goes on from the end of the last run and
    // does not return to earlier gaps.
    lir_symbol *empty = sym("empty", 0, 0, 1);
    cutils_strdict names;
    cutils_strdict_init(&names, nullptr, nullptr, nullptr);
    // The slot number itself is stored in the value pointer, so there is no object behind it to
    // own or free.
    ASSERT_EQ(cutils_strdict_insert(&names, "by_name", reinterpret_cast<void *>(uintptr_t(9)), false), 0u);
    ASSERT_TRUE(lir_symbols_assign_vertex_locations(0, set_of({fixed, second, third, unused, by_name, empty}), &names));
    cutils_strdict_term(&names);
    EXPECT_EQ(fixed->address, 3u);
    EXPECT_EQ(second->address, 0u);
    EXPECT_EQ(third->address, 5u) << "restarts behind the taken slots 3 and 4";
    EXPECT_EQ(unused->address, LIR_SYMBOL_UNPLACED);
    EXPECT_EQ(by_name->address, 9u);
    EXPECT_EQ(empty->address, 8u) << "the first free slot, not taken";

    // Slots run from 0 to 31, and an address of 32 means there is no slot. The base is added to
    // the location before the check: 4 + 2 = 6 fits, while 30 + 5 = 35 becomes 32. An input of
    // size 2 at location 31 keeps 31, so its first slot decides.
    struct Case {
        const char *what;
        uint32_t base;
        uint64_t location;
        uint64_t size;
        uint64_t want;
    } cases[] = {
        {"location 31 of size 2", 0, 31, 2, 31},
        {"beyond the last slot", 0, 32, 1, 32},
        {"base added", 4, 2, 1, 6},
        {"base pushing it beyond", 30, 5, 1, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lir_symbol *s = sym("v", 0, c.size, 1);
        ASSERT_TRUE(lir_metadata_set_int(s->metadata, "gfx.location", c.location));
        lir_symbol *next = sym("w", 0, 1, 1);
        ASSERT_TRUE(lir_symbols_assign_vertex_locations(c.base, set_of({s, next}), nullptr));
        EXPECT_EQ(s->address, c.want);
        EXPECT_EQ(next->address, c.base) << "the search starts at the base";
    }
    // Thirty-two one-slot inputs fill every slot; the next finds none.
    std::vector<lir_symbol *> all;
    cmpbep_ptr_set *full = cmpbep_ptr_set_new(&pool);
    // Slots follow insertion order here, not the names: sorted as text, in31 would come before in4
    // and could not end up at slot 31.
    for (int i = 0; i < 33; i++) {
        all.push_back(sym(("in" + std::to_string(i)).c_str(), 0, 1, 1));
        ASSERT_TRUE(cmpbep_ptr_set_insert(full, all.back()));
    }
    ASSERT_TRUE(lir_symbols_assign_vertex_locations(0, full, nullptr));
    EXPECT_EQ(all[31]->address, 31u);
    EXPECT_EQ(all[32]->address, 32u);
}

TEST_F(LirAddr, PrivateSpaceSizesGrowByTheirPadding)
{
    // The padding is added once per space, not per symbol: sizes 8 and 2 give 10 + 16 = 26. For k6
    // it depends on the backend, 4 + 16 = 20 on GLES but 4 + 1 = 5 on SPIR-V. A space with no
    // symbols stays at 0, without padding.
    struct Case {
        const char *what;
        std::vector<uint64_t> k5;
        std::vector<uint64_t> k6;
        uint32_t backend;
        uint32_t size5;
        uint32_t size6;
    } cases[] = {
        {"nothing placed", {}, {}, LIR_BACKEND_GLES, 0, 0}, {"one 8-byte symbol", {8}, {}, LIR_BACKEND_GLES, 24, 0},
        {"k6 on gles", {}, {4}, LIR_BACKEND_GLES, 0, 20},   {"k6 on spirv", {}, {4}, LIR_BACKEND_SPIRV, 0, 5},
        {"both", {8, 2}, {4}, LIR_BACKEND_GLES, 26, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (cmpbep_ptr_set &set : state.classes)
            cmpbep_ptr_set_init(&set, &pool);
        // The module is shared by all cases, so the sizes are cleared to keep a case that expects
        // 0 from seeing the value left by the one before.
        module->storage_sizes[0] = module->storage_sizes[1] = 0;
        context.backend = c.backend;
        for (uint64_t size : c.k5)
            ASSERT_TRUE(cmpbep_ptr_set_insert(&state.classes[LIR_ADDR_K5], sym("p", 5, size, 1)));
        for (uint64_t size : c.k6)
            ASSERT_TRUE(cmpbep_ptr_set_insert(&state.classes[LIR_ADDR_K6], sym("q", 6, size, 1)));
        ASSERT_TRUE(lir_addr_assign_locations(&state, false, false, false));
        EXPECT_EQ(module->storage_sizes[0], c.size5);
        EXPECT_EQ(module->storage_sizes[1], c.size6);
    }
}

TEST_F(LirAddr, BuiltInUniformsGoToTheirTablesWithGfxHal)
{
    options.gfx_hal = 1;
    // Where a base and an offset are combined, turning the tables on moves the base from 0x90000
    // to 0x10000 and keeps the offset: semantics 17 goes from 0x90030 to 0x10030. Semantics 1, 6
    // and 12 have the same address in both modes.
    struct Case {
        uint32_t semantics;
        uint64_t without_tables;
        uint64_t with_tables;
    } cases[] = {
        {17, 0x90000 + 48, 0x10000 + 48}, {7, 0x90000 + 132, 0x10000 + 132}, {1, 0, 0}, {6, 0x50000, 0x50000},
        {12, 0xb0000, 0xb0000},           {27, 0x90000 + 32, 0x10000 + 32},
    };
    for (bool tables : {false, true}) {
        SCOPED_TRACE(tables ? "with resource tables" : "without resource tables");
        set_feature(HWFEAT_SHADER_RESOURCE_TABLES, tables);
        // Fresh sets and fresh symbols are needed for the second mode, as symbols placed in the
        // first round would keep their addresses.
        for (cmpbep_ptr_set &set : state.classes)
            cmpbep_ptr_set_init(&set, &pool);
        std::vector<lir_symbol *> builtins;
        for (const Case &c : cases) {
            builtins.push_back(sym("builtin", 9, 4, 4));
            builtins.back()->semantics = c.semantics;
            ASSERT_TRUE(cmpbep_ptr_set_insert(&state.classes[LIR_ADDR_K9P], builtins.back()));
        }
        lir_symbol *plain = sym("plain", 9, 4, 4);
        // Has the same semantics as a built-in that does get placed, so the missing used flag
        // alone explains why it stays unplaced.
        lir_symbol *unused_builtin = sym("unused", 9, 4, 4, false);
        unused_builtin->semantics = 17;
        ASSERT_TRUE(cmpbep_ptr_set_insert(&state.classes[LIR_ADDR_K9P], plain));
        ASSERT_TRUE(cmpbep_ptr_set_insert(&state.classes[LIR_ADDR_K9P], unused_builtin));
        ASSERT_TRUE(lir_addr_assign_locations(&state, false, false, false));
        for (size_t i = 0; i < builtins.size(); i++) {
            EXPECT_EQ(builtins[i]->address, tables ? cases[i].with_tables : cases[i].without_tables)
                << "semantics " << cases[i].semantics;
        }
        EXPECT_EQ(plain->address, tables ? 0u : 0xd0000u);
        EXPECT_EQ(unused_builtin->address, LIR_SYMBOL_UNPLACED);
    }
    // Semantics 98 has an offset of its own, while 99 and 0 both fall to 132, the value that
    // semantics 7 gets above.
    EXPECT_EQ(lir_builtin_offset(98), 124u);
    EXPECT_EQ(lir_builtin_offset(99), 132u);
    EXPECT_EQ(lir_builtin_offset(0), 132u);
}

TEST_F(LirAddr, BlocksTakeTablesInLayoutOrder)
{
    options.gfx_hal = 1;
    cmpbe_chunk_TYPE *member = leaf_type(4, 2);
    cmpbe_chunk_TYPE *block = block_of({member});
    // One table step is 0x10000. The block array big spans 2 * 3 = 6 tables, 14 to 19, so next
    // gets 20. The rmu, per_view and push blocks go to fixed tables chosen by semantics or the
    // push-constant flag and use up no number, so last gets 21.
    struct Case {
        const char *name;
        uint64_t size;
        uint32_t semantics;
        bool push_constant;
        cmpbe_chunk_TYPE *type;
        uint64_t want;
    } cases[] = {
        // Sorted by size: big (an array of 2 x 3 blocks) first, then the rest.
        {"big", 64, 0, false, array_of(array_of(block, 3), 2), 14 * 0x10000},
        {"next", 32, 0, false, block, 20 * 0x10000},
        {"rmu", 16, 8, false, block, 0x70000},
        {"per_view", 16, 9, false, block, 0x80000},
        {"push", 8, 0, true, block, 0xa0000},
        {"last", 4, 0, false, block, 21 * 0x10000},
    };
    std::vector<lir_symbol *> symbols;
    for (const Case &c : cases) {
        lir_symbol *s = sym(c.name, 9, c.size, 4);
        s->semantics = c.semantics;
        s->type_desc = c.type;
        if (c.push_constant) {
            ASSERT_TRUE(lir_metadata_set_flag(s->metadata, "gfx.is_push_constant", true));
        }
        symbols.push_back(s);
    }
    // Inserted smallest first: the placement sorts them.
    for (size_t i = symbols.size(); i-- > 0;)
        ASSERT_TRUE(cmpbep_ptr_set_insert(&state.classes[LIR_ADDR_K9B], symbols[i]));
    ASSERT_TRUE(lir_addr_assign_locations(&state, false, false, false));
    for (size_t i = 0; i < symbols.size(); i++)
        EXPECT_EQ(symbols[i]->address, cases[i].want) << cases[i].name;

    // Programs from SPIR-V text leave their plain blocks unplaced.
    ASSERT_TRUE(lir_metadata_set_string(module->metadata, "gfx.lang_desc", "VERSION_SPIRV"));
    lir_symbol *spirv = sym("spirv", 9, 4, 4);
    spirv->type_desc = block;
    cmpbep_ptr_set_init(&state.classes[LIR_ADDR_K9B], &pool);
    ASSERT_TRUE(cmpbep_ptr_set_insert(&state.classes[LIR_ADDR_K9B], spirv));
    ASSERT_TRUE(lir_addr_assign_locations(&state, false, false, false));
    EXPECT_EQ(spirv->address, LIR_SYMBOL_UNPLACED);

    // Without gfx_hal the flags choose plain offsets.
    options.gfx_hal = 0;
    lir_symbol *b2 = sym("b2", 9, 4, 4);
    lir_symbol *p2 = sym("p2", 9, 4, 4);
    lir_symbol *s3 = sym("s3", 3, 4, 4);
    // Started afresh so that b2 is the sole member; the K9P and K3 sets are still empty at this
    // point.
    cmpbep_ptr_set_init(&state.classes[LIR_ADDR_K9B], &pool);
    ASSERT_TRUE(cmpbep_ptr_set_insert(&state.classes[LIR_ADDR_K9B], b2));
    ASSERT_TRUE(cmpbep_ptr_set_insert(&state.classes[LIR_ADDR_K9P], p2));
    ASSERT_TRUE(cmpbep_ptr_set_insert(&state.classes[LIR_ADDR_K3], s3));
    // With these flags K9B starts at 0x10000 and K3 at 0, while the K9P symbol is left unplaced.
    // Each class counts from its own start, so s3 is not pushed behind b2.
    ASSERT_TRUE(lir_addr_assign_locations(&state, false, true, true));
    EXPECT_EQ(b2->address, 0x10000u);
    EXPECT_EQ(p2->address, LIR_SYMBOL_UNPLACED);
    EXPECT_EQ(s3->address, 0u);
}

TEST_F(LirAddr, CollectionFilesReferencedSymbolsByKind)
{
    // The symbols below are created without the used flag, so that finding it set later proves the
    // collection did it.
    cmpbe_chunk_TYPE *block = block_of({leaf_type(1, 2)});
    lir_symbol *input = sym("in", 0, 4, 4, false);
    lir_symbol *placed_input = sym("placed_in", 0, 4, 4, false);
    placed_input->address = 2;
    lir_symbol *sampler = sym("tex", 4, 4, 4, false);
    lir_symbol *ubo = sym("ubo", 9, 16, 4, false);
    ubo->type_desc = array_of(block, 2);
    lir_symbol *inline_ubo = sym("inline", 9, 16, 4, false);
    inline_ubo->type_desc = block;
    ASSERT_TRUE(lir_metadata_set_flag(inline_ubo->metadata, "gfx.is_inline_block", true));
    lir_symbol *uniform = sym("u", 9, 4, 4, false);
    // Not referenced from the function: target is reached through the address operand of an ADD
    // inside the constant data, and direct through an address that is itself a member. Both must
    // be found by following the members of cdata.
    lir_symbol *named_by_constant = sym("target", 5, 4, 4, false);
    lir_symbol *named_by_address = sym("direct", 7, 4, 4, false);
    lir_symbol *cdata = nullptr;
    lir_symbol *unreferenced_block = sym("unreferenced", 9, 4, 4, false);
    // Its layout word is 1 where ubo has 0, and the checks below expect this block not to receive
    // gfx.is_used.
    unreferenced_block->type_desc = block_of({leaf_type(1, 2)}, 1);
    lir_symbol *kept = sym("kept", 9, 4, 4, false);
    ASSERT_TRUE(lir_metadata_set_flag(kept->metadata, "keep_symbol", true));
    lir_symbol *with_data = sym("data", 9, 4, 4, false);
    // Any non-null pointer will do, as the test needs only the presence of data to have the symbol
    // collected and marked used without a reference.
    with_data->data = &pool;
    lir_symbol *ignored = sym("ignored", 9, 4, 4, false);

    lir_function *f = lir_module_add_function(&context, 0, nullptr, "main", 1, 0, nullptr);
    lir_block *b = lir_block_new(&context, f);
    const lir_type ptr = lir_type_make_pointer(3, 0);
    {
        // The contents of constant data live outside the shader's functions.
        lir_node *k = lir_build_int_const(&context, entry, 4, 1, 3);
        lir_node *addr = lir_node_new_symbol_address(&context, entry, ptr, named_by_constant);
        lir_node *sum = lir_node_new_binary(&context, entry, CMPBE_OP_ADD, ptr, k, addr);
        lir_node *direct = lir_node_new_symbol_address(&context, entry, ptr, named_by_address);
        lir_node *members[] = {k, sum, direct};
        cdata = lir_module_new_symbol_with_members(&context, "cnst_alloca_0", 8, 12, 4, 3, members);
        ASSERT_NE(cdata, nullptr);
    }
    // Includes placed_input, so its absence from K0 comes from its earlier address and not from a
    // missing reference.
    for (lir_symbol *s : {input, placed_input, sampler, ubo, inline_ubo, uniform, cdata})
        ASSERT_NE(lir_node_new_symbol_pointer(&context, b, ptr, s), nullptr);
    ASSERT_NE(lir_node_new_symbol_int_ref(&context, b, lir_type_make(2, 2, 1), uniform), nullptr);

    ASSERT_TRUE(lir_addr_collect_symbols(&state));
    // The alignment column shows what collection changes: the ordinary block goes from 4 to
    // 0x10000, one table step, and the inline block to 32. The others keep the 4 they were created
    // with.
    struct Want {
        lir_symbol *symbol;
        lir_addr_class cls;
        uint32_t alignment;
    } wants[] = {
        {input, LIR_ADDR_K0, 4},
        {sampler, LIR_ADDR_K4, 4},
        {ubo, LIR_ADDR_K9B, 0x10000},
        {inline_ubo, LIR_ADDR_K9B, 32},
        {uniform, LIR_ADDR_K9P, 4},
        {cdata, LIR_ADDR_K8, 4},
        {named_by_constant, LIR_ADDR_K5, 4},
        {named_by_address, LIR_ADDR_K7, 4},
        {kept, LIR_ADDR_K9P, 4},
        {with_data, LIR_ADDR_K9P, 4},
    };
    for (const Want &w : wants) {
        SCOPED_TRACE(w.symbol->name);
        EXPECT_TRUE(in_class(w.cls, w.symbol));
        EXPECT_EQ(w.symbol->alignment, w.alignment);
    }
    for (lir_symbol *s : {input, sampler, ubo, uniform, cdata, named_by_constant, with_data})
        EXPECT_TRUE(s->flags & LIR_SYMBOL_USED) << s->name;
    EXPECT_FALSE(kept->flags & LIR_SYMBOL_USED) << "kept, not used";
    EXPECT_FALSE(in_class(LIR_ADDR_K0, placed_input)) << "an input placed before stays out";
    EXPECT_FALSE(in_class(LIR_ADDR_K9P, ignored));
    EXPECT_FALSE(in_class(LIR_ADDR_K9P, unreferenced_block));
    EXPECT_TRUE(lir_metadata_get_flag(ubo->metadata, "gfx.is_used")) << "member information marks blocks used";
    EXPECT_FALSE(lir_metadata_get_flag(unreferenced_block->metadata, "gfx.is_used")) << "unless its flag bit is set";

    // Unused symbols release their names in the resource table.
    lir_named_resource resources[] = {{"tex", 0}, {"ignored", 0}, {"ubo", 0}};
    module->named_resources = resources;
    module->named_resource_count = 3;
    // Has to follow the collection, which filled the class sets and the used flags this step works
    // from.
    ASSERT_TRUE(lir_addr_assign_locations(&state, true, true, true));
    EXPECT_EQ(resources[0].used, 1);
    EXPECT_EQ(resources[1].used, 0);
    EXPECT_EQ(resources[2].used, 1);
}

TEST_F(LirAddr, TypeTreesCountLeavesOrBytes)
{
    cmpbe_chunk_TYPE *vec3 = leaf_type(3, 2);
    cmpbe_chunk_TYPE *half2 = leaf_type(2, 1);
    auto *matrix = zeroed<cmpbe_chunk_TYPE>();
    matrix->tpma = zeroed<cmpbe_chunk_TPMA>();
    matrix->tpma->nof_columns = 4;
    matrix->tpma->column_type.vector_size = 4;
    matrix->tpma->column_type.scalar_size = 2;
    // Leaves add up to 1 + 5 + 4 = 10 and bytes to 12 + 20 + 64 = 96. Sizes are summed without
    // padding, so the 12-byte vector is not rounded up to 16.
    cmpbe_chunk_TYPE *block = block_of({vec3, array_of(half2, 5), matrix});
    struct Case {
        const char *what;
        const cmpbe_chunk_TYPE *type;
        uint64_t leaves;
        uint64_t bytes;
    } cases[] = {
        {"a leaf", vec3, 1, 12},
        {"an array of arrays", array_of(array_of(half2, 3), 2), 6, 24},
        {"a packed matrix", matrix, 4, 64},
        {"a block", block, 1 + 5 + 4, 12 + 20 + 64},
        {"an array of blocks", array_of(block, 2), 20, 192},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lir_symtype_count(c.type, false), c.leaves);
        EXPECT_EQ(lir_symtype_count(c.type, true), c.bytes);
    }
    // Sums the members in front of index 2, that is 12 for the vector and 4 * 5 = 20 for the
    // array.
    EXPECT_EQ(lir_symtype_count_members(block, 2, true), 32u);
    EXPECT_EQ(lir_symtype_count_members(block, 0, true), 0u);
    EXPECT_EQ(lir_symtype_count_members(vec3, 1, true), 0u) << "no member list";
}

TEST_F(LirAddr, AccessChainsEndAtTheirLeaf)
{
    cmpbe_chunk_TYPE *vec3 = leaf_type(3, 2);
    cmpbe_chunk_TYPE *half2 = leaf_type(2, 1);
    auto *matrix = zeroed<cmpbe_chunk_TYPE>();
    matrix->tpma = zeroed<cmpbe_chunk_TPMA>();
    matrix->tpma->column_type.vector_size = 4;
    cmpbe_chunk_TYPE *block = block_of({vec3, array_of(half2, 5), matrix});
    lir_symbol *s = sym("b", 9, 64, 4);
    s->type_desc = array_of(block, 2);
    const lir_type ptr = lir_type_make_pointer(3, 9);
    lir_node *base = lir_node_new_symbol_address(&context, entry, ptr, s);
    auto k = [&](uint64_t v) { return lir_build_int_const(&context, entry, v, 1, 2); };
    // Operand 0 is the base and the indices start at operand 1. As the symbol is an array of
    // blocks, the first index picks a block, the second a member, and a third goes into that
    // member's array or matrix.
    auto chain = [&](std::initializer_list<lir_node *> indices) {
        lir_node *n = lir_node_new(entry, CMPBE_OP_ACCESS_CHAIN, ptr);
        use(n, 0, base);
        uint32_t i = 1;
        for (lir_node *x : indices)
            use(n, i++, x);
        return n;
    };
    lir_node *dynamic = node(entry);
    // An array index may be dynamic because all elements share one type. The result is the very
    // chunk built above, not a copy, so pointers are compared.
    EXPECT_EQ(lir_node_addressed_leaf(chain({k(1), k(1), dynamic})), half2->tpge);
    EXPECT_EQ(lir_node_addressed_leaf(chain({dynamic, k(0)})), vec3->tpge);
    EXPECT_EQ(lir_node_addressed_leaf(chain({k(0), k(2), k(1)})), &matrix->tpma->column_type);
    EXPECT_EQ(lir_node_addressed_leaf(chain({k(0), k(3)})), nullptr) << "no such member";
    EXPECT_EQ(lir_node_addressed_leaf(chain({k(0), dynamic})), nullptr) << "members need constants";
    EXPECT_EQ(lir_node_addressed_leaf(chain({k(0)})), nullptr) << "a block is no leaf";
    // A bare symbol address resolves too when the symbol's own type is a leaf; a node that
    // addresses nothing gives null.
    lir_symbol *plain = sym("plain", 9, 4, 4);
    plain->type_desc = vec3;
    EXPECT_EQ(lir_node_addressed_leaf(lir_node_new_symbol_address(&context, entry, ptr, plain)), vec3->tpge);
    EXPECT_EQ(lir_node_addressed_leaf(node(entry)), nullptr);
}

TEST_F(LirAddr, BuiltInArraysAreSizedByTheirCounts)
{
    // The counts multiply the base sizes: built-in 6 becomes 24 * 5 * 3 = 360 in all three modes.
    // With tables, built-ins 1 and 3 keep their single-entry size, and built-in 2 grows only with
    // gfx_hal, from 4 to 8.
    struct Case {
        bool tables;
        bool gfx_hal;
        std::vector<uint64_t> sizes;
    } cases[] = {
        // Built-ins 1, 2, 3 and 6 (16 or 8 with gfx_hal, 4, 16 and 24 bytes)
        // after counts 2, 5 (x3 for 6) and 3.
        {false, false, {16 * 2, 4, 16 * 3, 24 * 15}},
        {true, false, {16, 4, 16, 24 * 15}},
        {false, true, {8 * 2, 4 * 2, 16 * 3, 24 * 15}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "tables " << c.tables << " gfx_hal " << c.gfx_hal);
        // Forgets the built-ins of the previous case, so they are made anew under the new options.
        // Otherwise sizes that were already multiplied would be multiplied again.
        memset(module->builtin_uniforms, 0, sizeof module->builtin_uniforms);
        set_feature(HWFEAT_SHADER_RESOURCE_TABLES, c.tables);
        options.gfx_hal = c.gfx_hal;
        ASSERT_TRUE(lir_size_builtin_uniform_arrays(&context, 2, 5, 3));
        std::vector<uint64_t> sizes;
        for (uint32_t id : {1u, 2u, 3u, 6u})
            sizes.push_back(lir_get_builtin_uniform(&context, id)->size);
        EXPECT_EQ(sizes, c.sizes);
    }
    // Runs on the built-ins left by the last case, where number 1 has 8 * 2 = 16 bytes. A zero
    // count must leave that size alone instead of reducing it to 0.
    ASSERT_TRUE(lir_size_builtin_uniform_arrays(&context, 0, 0, 0));
    EXPECT_EQ(lir_get_builtin_uniform(&context, 1)->size, 8u * 2) << "zero counts change nothing";
    // Valid numbers run from 1 to 29; the values on either side give null.
    EXPECT_EQ(lir_get_builtin_uniform(&context, 0), nullptr);
    EXPECT_EQ(lir_get_builtin_uniform(&context, 30), nullptr);
    EXPECT_EQ(lir_get_builtin_uniform(&context, 29)->semantics, 29u);
}

} // namespace
