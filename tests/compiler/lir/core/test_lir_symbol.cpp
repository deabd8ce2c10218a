// Module symbols: creation and the one shared name, exact lookup by kind,
// member lists, typed internal symbols and the semantics query.

#include <string>
#include <vector>

#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// The tests create symbols through the module and check them both by lookup and by walking the
// per-kind lists directly, so a symbol missing from its list is noticed even if creation
// succeeded.
class LirSymbol : public lir_test::IrTest {
  protected:
    // Uses EXPECT_NE because the fatal form cannot be used in a function that returns a value;
    // after a failure the caller still gets the null pointer.
    lir_symbol *make(const char *name, uint32_t kind, uint64_t size = 4, uint32_t alignment = 4)
    {
        lir_symbol *s = lir_module_new_symbol(&context, name, kind, size, alignment);
        EXPECT_NE(s, nullptr);
        return s;
    }

    // Follows the links of one kind's list, so the vector shows the order in which the module
    // keeps its symbols.
    std::vector<lir_symbol *> list(uint32_t kind) const
    {
        std::vector<lir_symbol *> out;
        for (lir_symbol_entry *e = module->symbols[kind]; e != nullptr; e = e->next)
            out.push_back(e->symbol);
        return out;
    }

    // The callers set just the fields they test and rely on the rest of the memory being zero,
    // such as the null pointers in a type descriptor. No constructor runs.
    template <typename T> T *zeroed() { return static_cast<T *>(cmpbep_pool_alloc(&pool, sizeof(T))); }
};

TEST_F(LirSymbol, OnlyTheBoundingBoxIsSharedByName)
{
    lir_symbol *box = make("gl_BoundingBox", 1);
    EXPECT_EQ(make("gl_BoundingBox", 1), box);
    // Sharing needs the kind to match as well: the same name under kind 0 makes a new symbol.
    lir_symbol *other_kind = make("gl_BoundingBox", 0);
    EXPECT_NE(other_kind, box);
    lir_symbol *first = make("var", 1);
    lir_symbol *second = make("var", 1);
    EXPECT_NE(first, second);
    // With two symbols of the same name, lookup gives the one made first.
    EXPECT_EQ(lir_module_find_symbol(&context, "var", 1), first);
    EXPECT_EQ(list(1), (std::vector<lir_symbol *>{box, first, second})) << "creation order";
    EXPECT_EQ(list(0), std::vector<lir_symbol *>{other_kind});
}

TEST_F(LirSymbol, LookupIsExactAndKindTenSearchesKindSeven)
{
    lir_symbol *seven = make("buf", 7);
    // A symbol of kind 10 is created but listed nowhere, while a lookup for kind 10 reads the list
    // of kind 7. So "buf" is found under both kinds, and "tenth" under neither.
    lir_symbol *ten = make("tenth", 10);
    struct Case {
        const char *name;
        uint32_t kind;
        lir_symbol *want;
    } cases[] = {
        {"buf", 7, seven},   {"buf", 10, seven},   {"bu", 7, nullptr},     {"bufx", 7, nullptr},
        {"buf", 6, nullptr}, {"buf", 11, nullptr}, {"tenth", 10, nullptr}, {"tenth", 7, nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lir_module_find_symbol(&context, c.name, c.kind), c.want) << c.name << " kind " << c.kind;
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(ten->storage_kind, 10u);
    EXPECT_EQ(list(7), std::vector<lir_symbol *>{seven}) << "kind 10 goes in no list";
}

TEST_F(LirSymbol, AFreshSymbolReadsItsDefaults)
{
    struct Case {
        uint32_t alignment;
        uint32_t stored;
    } cases[] = {{0, 1}, {1, 1}, {16, 16}};
    for (const Case &c : cases) {
        // The size needs more than 32 bits, so cutting it short would be noticed. An alignment of
        // 0 is stored as 1, and other values are kept.
        lir_symbol *s = make("s", 5, 1ull << 40, c.alignment);
        EXPECT_EQ(s->alignment, c.stored);
        EXPECT_EQ(s->size, 1ull << 40);
        EXPECT_EQ(s->storage_kind, 5u);
        // All bits set means that no address is given yet; 0 could not mark this, as it can be an
        // offset.
        EXPECT_EQ(s->address, ~uint64_t(0));
        EXPECT_EQ(s->semantics, 0u);
        EXPECT_EQ(s->flags, 0u);
        EXPECT_EQ(s->members, nullptr);
        EXPECT_EQ(s->type_desc, nullptr);
        ASSERT_NE(s->metadata, nullptr);
        EXPECT_EQ(lir_metadata_get_int(s->metadata, "gfx.location"), 0xffffu);
    }
    // The name is the symbol's own copy.
    char name[] = "copied";
    lir_symbol *s = make(name, 5);
    // Changing the caller's buffer after the call must not change the symbol's name.
    name[0] = 'X';
    EXPECT_STREQ(s->name, "copied");
}

TEST_F(LirSymbol, WithoutAModuleNothingIsListed)
{
    context.module = nullptr;
    lir_symbol *s = lir_module_new_symbol(&context, "alone", 9, 4, 4);
    // Put back before the checks: list reads the fixture's own module pointer, and whatever runs
    // later finds the context as it was.
    context.module = module;
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(list(9).empty());
}

TEST_F(LirSymbol, MemberListsEndInNull)
{
    lir_node *a = node(entry);
    lir_node *b = node(entry);
    lir_node *members[] = {a, b};
    struct Case {
        uint32_t count;
        std::vector<lir_node *> want;
    } cases[] = {{0, {nullptr}}, {1, {a, nullptr}}, {2, {a, b, nullptr}}};
    // A count of 0 still gives a list, holding just the closing null, whereas a symbol made
    // without members has a null pointer there. Reading count + 1 entries takes in the terminator.
    for (const Case &c : cases) {
        lir_symbol *s =
            lir_module_new_symbol_with_members(&context, "cnst_alloca_0", 8, 0xffffffffu, 0, c.count, members);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->members, nullptr);
        EXPECT_EQ(std::vector<lir_node *>(s->members, s->members + c.count + 1), c.want);
        EXPECT_EQ(s->size, 0xffffffffull);
        EXPECT_EQ(s->alignment, 1u);
    }
    // All three symbols have the same name and each one is listed, so this way of making symbols
    // does not share by name either.
    EXPECT_EQ(list(8).size(), 3u);
}

TEST_F(LirSymbol, TypedSymbolsAreMadeOnceWithALeafDescriptor)
{
    struct Case {
        const char *name;
        lir_type type;
        uint32_t flag;
        uint32_t scalar_type;
        uint32_t lanes;
        uint32_t scalar_size;
    } cases[] = {
        {"gl_vexa_IndexBuffer", lir_type_make(2, 2, 1), 0, 3, 1, 2},
        {"signed4", lir_type_make(2, 2, 4), 1, 2, 4, 2},
        {"short2", lir_type_make(2, 1, 2), 0, 3, 2, 1},
        {"long1", lir_type_make(2, 3, 1), 1, 2, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lir_symbol *s = lir_module_get_typed_symbol(&context, c.name, 0, 98, c.type, c.flag);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->size, 1u);
        EXPECT_EQ(s->alignment, 1u);
        EXPECT_EQ(s->semantics, 98u);
        EXPECT_TRUE(lir_metadata_get_flag(s->metadata, "gfx.is_used"));
        ASSERT_NE(s->type_desc, nullptr);
        const cmpbe_chunk_TPGE *leaf = s->type_desc->tpge;
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(s->type_desc->tpar, nullptr);
        EXPECT_EQ(s->type_desc->tpib, nullptr);
        std::vector<uint32_t> got = {leaf->scalar_type, leaf->vector_size,   leaf->scalar_size, leaf->precision,
                                     leaf->stride,      leaf->aux_qualifier, leaf->component};
        EXPECT_EQ(got, (std::vector<uint32_t>{c.scalar_type, c.lanes, c.scalar_size, 1, 1, 10, 0}));

        // The caller then sets the buffer up; asking again changes nothing.
        s->size = 4;
        s->alignment = 4;
        cmpbe_chunk_TYPE *desc = s->type_desc;
        // Semantics, type and flag all differ from the first request. Name and kind decide the
        // match, and the symbol made first comes back with its descriptor untouched.
        EXPECT_EQ(lir_module_get_typed_symbol(&context, c.name, 0, 7, lir_type_make(4, 2, 4), 1), s);
        EXPECT_EQ(s->size, 4u);
        EXPECT_EQ(s->semantics, 98u);
        EXPECT_EQ(s->type_desc, desc);
        EXPECT_EQ(leaf->scalar_type, c.scalar_type);
    }
}

TEST_F(LirSymbol, SemanticsAreFoundThroughArraysOfArrays)
{
    // A block of two members, the second with semantics 5.
    auto *members = static_cast<cmpbe_chunk_TPSE *>(cmpbep_pool_alloc(&pool, 2 * sizeof(cmpbe_chunk_TPSE)));
    auto *block = zeroed<cmpbe_chunk_TPIB>();
    block->nof_members = 2;
    block->tpse = members;
    auto *block_type = zeroed<cmpbe_chunk_TYPE>();
    block_type->tpib = block;
    // Two levels of arrays over it.
    auto *inner = zeroed<cmpbe_chunk_TPAR>();
    // The element type is copied by value, so each level has to be complete before it is put into
    // the next. The copies still point to the same block, so later changes to its members are seen
    // at every level.
    inner->element_type = *block_type;
    auto *inner_type = zeroed<cmpbe_chunk_TYPE>();
    inner_type->tpar = inner;
    auto *outer = zeroed<cmpbe_chunk_TPAR>();
    outer->element_type = *inner_type;
    auto *outer_type = zeroed<cmpbe_chunk_TYPE>();
    outer_type->tpar = outer;

    lir_symbol *s = make("blocks", 9);
    EXPECT_FALSE(lir_symbol_has_semantics(s)) << "no type, no semantics";
    // The same block is reached directly, through one array and through two, and must answer alike
    // each time.
    for (cmpbe_chunk_TYPE *type : {block_type, inner_type, outer_type}) {
        s->type_desc = type;
        // Cleared first, because the previous round left the 5 in place.
        members[1].semantics = 0;
        EXPECT_FALSE(lir_symbol_has_semantics(s));
        members[1].semantics = 5;
        EXPECT_TRUE(lir_symbol_has_semantics(s));
    }
    // The second member still has semantics 5 but is no longer counted. With a count of 0, the 3
    // set on the first member is skipped in the same way.
    block->nof_members = 1;
    EXPECT_FALSE(lir_symbol_has_semantics(s)) << "only the counted members are read";
    block->nof_members = 0;
    members[0].semantics = 3;
    EXPECT_FALSE(lir_symbol_has_semantics(s));
    // The symbol's own semantics are enough, even with a block that has no counted members.
    s->semantics = 27;
    EXPECT_TRUE(lir_symbol_has_semantics(s));
}

} // namespace
