// Symbol type queries over small hand-made trees.

#include <gtest/gtest.h>

#include <deque>

#include "programs/link/vexa_cpom_symbol.h"

namespace {

// Owns the nodes and member lists of a test's trees. Both containers are deques because adding at
// the end leaves existing elements where they are, so pointers handed out earlier stay valid while
// the tree grows. They end with the Trees object.
class Trees {
  public:
    cpom_symbol *node(uint32_t kind)
    {
        nodes_.emplace_back();
        cpom_symbol *s = &nodes_.back();
        s->kind = kind;
        s->location = -1;
        // A non-zero mask makes each new node count as used. Tests that need an unused node clear
        // it themselves.
        s->used_mask = 0x20;
        return s;
    }
    cpom_symbol *vec(uint32_t n)
    {
        cpom_symbol *s = node(CPOM_KIND_FLOAT);
        s->b = static_cast<int32_t>(n);
        // The size in bytes, which array() takes as its stride. Matrices, arrays and aggregates
        // leave it 0, so an array of those gets stride 0.
        s->size_value = 4 * n;
        return s;
    }
    cpom_symbol *mat(uint32_t columns, uint32_t rows, bool row_major = false)
    {
        cpom_symbol *s = node(CPOM_KIND_MATRIX);
        s->b = static_cast<int32_t>(columns);
        s->c.rows = rows;
        s->f.matrix.row_major = row_major;
        return s;
    }
    // The element is referenced, not copied, so later changes to it show in each array built on
    // it. A size of 0 stands for an unsized array.
    cpom_symbol *array(cpom_symbol *element, uint32_t size)
    {
        cpom_symbol *s = node(CPOM_KIND_ARRAY);
        s->a.element = element;
        s->c.array_size = size;
        s->e = static_cast<int32_t>(element->size_value);
        return s;
    }
    cpom_symbol *aggregate(uint32_t kind, std::initializer_list<cpom_symbol *> members)
    {
        cpom_symbol *s = node(kind);
        // The list is stored before its data pointer is taken, because the braces of the caller
        // only live until the call ends. An empty aggregate gets a null member pointer and a count
        // of 0.
        lists_.emplace_back(members);
        s->a.member_count = static_cast<uint32_t>(members.size());
        s->c.members = members.size() != 0 ? lists_.back().data() : nullptr;
        return s;
    }

  private:
    std::deque<cpom_symbol> nodes_;
    std::deque<std::vector<cpom_symbol *>> lists_;
};

TEST(CpomSymbolQuery, CountsOfComponentsSlotsAndLeaves)
{
    Trees t;
    // A matrix takes one slot per column but is a single leaf. For struct {vec2; mat2; float[4]}
    // the slots are 1 + 2 + 4 = 7, the components 2 + 4 + 4 = 10 and the leaves 1 + 1 + 4 = 6. In
    // the last row the slots of one structure, 2^31, still fit, and only the outer [2] brings them
    // to 2^32, so sums and products both have to saturate.
    struct Row {
        const char *what;
        cpom_symbol *s;
        uint32_t slots, components, leaves;
    } rows[] = {
        {"empty structure", t.aggregate(CPOM_KIND_STRUCT, {}), 0, 0, 0},
        {"empty block", t.aggregate(CPOM_KIND_BLOCK, {}), 0, 0, 0},
        {"vec4[3]", t.array(t.vec(4), 3), 3, 12, 3},
        {"mat3", t.mat(3, 3), 3, 9, 1},
        {"mat2x3[2]", t.array(t.mat(2, 3), 2), 4, 12, 2},
        {"struct {vec2; mat2; float[4]}", t.aggregate(CPOM_KIND_STRUCT, {t.vec(2), t.mat(2, 2), t.array(t.vec(1), 4)}),
         7, 10, 6},
        {"nested structure arrays", t.array(t.aggregate(CPOM_KIND_STRUCT, {t.array(t.vec(3), 2)}), 2), 4, 12, 4},
        {"atomic counter", t.node(CPOM_KIND_ATOMIC_COUNTER), 0, 0, 1},
        // Sizes from a stage binary whose products wrap 32 bits: the counts
        // saturate, so that no limit check sees a small number.
        {"vec4[2^30]", t.array(t.vec(4), 1u << 30), 1u << 30, UINT32_MAX, 1u << 30},
        {"vec4[2^16][2^16]", t.array(t.array(t.vec(4), 1u << 16), 1u << 16), UINT32_MAX, UINT32_MAX, UINT32_MAX},
        {"struct {vec4[2^30]; vec4[2^30]}[2]",
         t.array(t.aggregate(CPOM_KIND_STRUCT, {t.array(t.vec(4), 1u << 30), t.array(t.vec(4), 1u << 30)}), 2),
         UINT32_MAX, UINT32_MAX, UINT32_MAX},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(cpom_symbol_slot_count(row.s), row.slots) << row.what;
        EXPECT_EQ(cpom_symbol_component_count(row.s), row.components) << row.what;
        EXPECT_EQ(cpom_symbol_count_leaves(row.s), row.leaves) << row.what;
    }

    cpom_symbol *sampler = t.node(CPOM_KIND_SAMPLER);
    EXPECT_EQ(cpom_symbol_count_leaves(sampler), 1u);
    EXPECT_EQ(cpom_symbol_slot_count(sampler), 0u);
    // The array built below is marked used itself, but its element is not, and the element
    // decides: four unused samplers give no leaf.
    sampler->used_mask = 0;
    EXPECT_EQ(cpom_symbol_count_leaves(sampler), 0u);
    EXPECT_EQ(cpom_symbol_count_leaves(t.array(sampler, 4)), 0u);
}

TEST(CpomSymbolQuery, TypeEquality)
{
    Trees t;
    EXPECT_TRUE(cpom_symbol_types_match(t.vec(3), t.vec(4))) << "vector sizes are not compared";
    EXPECT_FALSE(cpom_symbol_types_match(t.mat(2, 3), t.mat(2, 3, true)));
    EXPECT_TRUE(cpom_symbol_types_match(t.mat(2, 3), t.mat(2, 3)));
    EXPECT_FALSE(cpom_symbol_types_match(t.mat(2, 3), t.mat(3, 2)));
    EXPECT_FALSE(cpom_symbol_types_match(t.array(t.vec(4), 3), t.array(t.vec(4), 2)));
    EXPECT_FALSE(cpom_symbol_types_match(t.array(t.vec(4), 3), t.array(t.mat(2, 2), 3)));

    cpom_symbol *a = t.vec(4), *b = t.vec(4);
    b->location = 2;
    EXPECT_FALSE(cpom_symbol_types_match(a, b)) << "locations differ";
    // The location is made equal again, so that the semantics alone decide the next comparison.
    b->location = -1;
    a->semantics = 64;
    b->semantics = 65;
    EXPECT_FALSE(cpom_symbol_types_match(a, b));
    // The wildcard has to match on either side, hence both argument orders. The value 0, no
    // semantics, is covered too.
    for (uint32_t other : {0u, 64u, 65u, 203u}) {
        b->semantics = other;
        a->semantics = CPOM_SEMANTICS_ANY;
        EXPECT_TRUE(cpom_symbol_types_match(a, b)) << other;
        EXPECT_TRUE(cpom_symbol_types_match(b, a)) << other;
    }

    // s1 and s2 differ only in a vector size and so match. s3 differs in the length of an inner
    // array and s4 lacks a member, so members are compared one by one and their number counts.
    cpom_symbol *s1 = t.aggregate(CPOM_KIND_STRUCT, {t.vec(4), t.array(t.vec(1), 2)});
    cpom_symbol *s2 = t.aggregate(CPOM_KIND_STRUCT, {t.vec(2), t.array(t.vec(1), 2)});
    cpom_symbol *s3 = t.aggregate(CPOM_KIND_STRUCT, {t.vec(2), t.array(t.vec(1), 3)});
    cpom_symbol *s4 = t.aggregate(CPOM_KIND_STRUCT, {t.vec(2)});
    EXPECT_TRUE(cpom_symbol_types_match(s1, s2));
    EXPECT_FALSE(cpom_symbol_types_match(s1, s3));
    EXPECT_FALSE(cpom_symbol_types_match(s1, s4));
    EXPECT_TRUE(cpom_symbol_types_match(t.aggregate(CPOM_KIND_BLOCK, {}), t.aggregate(CPOM_KIND_BLOCK, {})));

    cpom_symbol *c1 = t.node(CPOM_KIND_ATOMIC_COUNTER), *c2 = t.node(CPOM_KIND_ATOMIC_COUNTER);
    c2->a.counter_offset = 4;
    EXPECT_FALSE(cpom_symbol_types_match(c1, c2));
    cpom_symbol *x1 = t.node(CPOM_KIND_SAMPLER), *x2 = t.node(CPOM_KIND_SAMPLER);
    x1->sampler_type = 3;
    x2->sampler_type = 4;
    EXPECT_FALSE(cpom_symbol_types_match(x1, x2));
    EXPECT_FALSE(cpom_symbol_types_match(t.node(0), t.node(0))) << "an unknown kind matches nothing";
}

TEST(CpomSymbolQuery, ArraysBlocksAndCounters)
{
    Trees t;
    cpom_symbol *counter = t.node(CPOM_KIND_ATOMIC_COUNTER);
    EXPECT_FALSE(cpom_symbol_is_counter_array(counter));
    EXPECT_TRUE(cpom_symbol_is_counter_array(t.array(t.array(counter, 2), 3)));

    cpom_symbol *inner = t.array(t.vec(2), 5);
    cpom_symbol *outer = t.array(inner, 3);
    uint32_t count = 0;
    // The count is the product of the sizes passed on the way down, 3 * 5 = 15. For null it is 1,
    // the product of no sizes, so a caller can multiply by it without a special case.
    EXPECT_EQ(cpom_symbol_strip_arrays_count(outer, &count), inner->a.element);
    EXPECT_EQ(count, 15u);
    EXPECT_EQ(cpom_symbol_innermost_array(outer), inner);
    // A symbol that is no array comes back unchanged, not as null.
    EXPECT_EQ(cpom_symbol_innermost_array(inner->a.element), inner->a.element);
    EXPECT_EQ(cpom_symbol_strip_arrays_count(nullptr, &count), nullptr);
    EXPECT_EQ(count, 1u);

    cpom_symbol *position = t.vec(4);
    position->semantics = CPOM_SEMANTICS_XFB_POSITION;
    cpom_symbol *block = t.aggregate(CPOM_KIND_BLOCK, {t.vec(1), position, t.array(t.vec(1), 0)});
    EXPECT_TRUE(cpom_symbol_is_block(t.array(block, 2)));
    EXPECT_EQ(cpom_block_find_position_member(block), position) << "the capture copy when there is no gl_Position";
    // This is the block's own first member, so marking it changes the block in place. Now both
    // kinds of position are present, and the real one wins over the capture copy.
    cpom_symbol *real = block->c.members[0];
    real->semantics = CPOM_SEMANTICS_POSITION;
    EXPECT_EQ(cpom_block_find_position_member(block), real);
    // The same member inside a structure is not found: the search is for blocks only.
    EXPECT_EQ(cpom_block_find_position_member(t.aggregate(CPOM_KIND_STRUCT, {real})), nullptr);
    EXPECT_EQ(cpom_symbol_find_member_by_semantics(block, 99), nullptr);

    EXPECT_EQ(cpom_block_unsized_array_stride(block), 4u) << "an unsized float member";
    EXPECT_EQ(cpom_block_unsized_array_stride(t.aggregate(CPOM_KIND_BLOCK, {t.array(t.vec(1), 3)})), 0u);
    // An empty block has a null member list, so the function must check the count before it looks
    // for a last member.
    EXPECT_EQ(cpom_block_unsized_array_stride(t.aggregate(CPOM_KIND_BLOCK, {})), 0u);
}

TEST(CpomSymbolQuery, ActiveLeavesAndKindNames)
{
    Trees t;
    cpom_symbol *element = t.vec(4);
    cpom_symbol *arr = t.array(element, 2);
    EXPECT_TRUE(cpom_symbol_is_active_leaf(arr));
    // Only the array's own mask is cleared and its element stays used, so the mask of the array
    // node is the one that decides here.
    arr->used_mask = 0;
    EXPECT_FALSE(cpom_symbol_is_active_leaf(arr));
    EXPECT_FALSE(cpom_symbol_is_active_leaf(t.array(t.aggregate(CPOM_KIND_STRUCT, {t.vec(1)}), 2)));

    // Kinds 2 and 4 share one name. 0 and 11 lie just outside the known range of 1 to 10 on either
    // side.
    struct {
        uint32_t kind;
        const char *name;
    } names[] = {{1, "floating-point"}, {2, "integer"},          {3, "boolean"}, {4, "integer"},
                 {5, "sampler"},        {6, "structure"},        {7, "matrix"},  {8, "array"},
                 {9, "atomic counter"}, {10, "interface block"}, {0, "unknown"}, {11, "unknown"}};
    for (const auto &n : names)
        EXPECT_STREQ(cpom_symbol_kind_name(t.node(n.kind)), n.name) << n.kind;
}

TEST(CpomSymbolQuery, BuiltinFragmentInputs)
{
    // The first five rows become typed inputs with mask 0x20. The last three values, though close
    // to them in number, get no type and mask 1.
    struct {
        uint32_t semantics, kind, scalar_size;
        int32_t vector_size;
        uint8_t integer_storage, aux, mask;
    } rows[] = {
        {39, 1, 1, 1, 1, 10, 0x20}, {41, 1, 1, 2, 0, 10, 0x20}, {42, 1, 2, 4, 0, 9, 0x20}, {52, 1, 1, 1, 1, 10, 0x20},
        {68, 1, 1, 1, 0, 0, 0x20},  {40, 0, 0, 0, 0, 0, 1},     {38, 0, 0, 0, 0, 0, 1},    {69, 0, 0, 0, 0, 0, 1},
    };
    for (const auto &row : rows) {
        cpom_symbol s{};
        cpom_symbol_init_builtin(row.semantics, &s);
        EXPECT_EQ(s.kind, row.kind) << row.semantics;
        EXPECT_EQ(s.a.scalar_size, row.scalar_size) << row.semantics;
        EXPECT_EQ(s.b, row.vector_size) << row.semantics;
        EXPECT_EQ(s.c.basic.integer_storage, row.integer_storage) << row.semantics;
        EXPECT_EQ(s.c.basic.aux_qualifier, row.aux) << row.semantics;
        EXPECT_EQ(s.used_mask, row.mask) << row.semantics;
        EXPECT_EQ(s.storage_mask, row.mask) << row.semantics;
        EXPECT_EQ(s.declared_mask, row.mask) << row.semantics;
        // These defaults hold for each row, typed or not. -1 means not assigned, so a 0 here would
        // be taken for a real address, location or binding.
        EXPECT_EQ(s.address, -1);
        EXPECT_EQ(s.location, -1);
        EXPECT_EQ(s.binding, -1);
        EXPECT_EQ(s.block_index, -1);
        EXPECT_EQ(s.stage_values[5], 0);
        EXPECT_EQ(s.location_count, 1u);
        EXPECT_EQ(s.size_value, 1u);
    }
}

TEST(CpomSymbolQuery, PropagationReachesEveryPart)
{
    Trees t;
    cpom_symbol *leaf = t.vec(2);
    // The used masks below the top are cleared because node() sets 0x20, which would remain in the
    // result if the masks were merged. The semantics value 7, in contrast, must be overwritten.
    leaf->used_mask = 0;
    leaf->semantics = 7;
    cpom_symbol *member = t.array(leaf, 2);
    member->used_mask = 0;
    cpom_symbol *sibling = t.vec(1);
    sibling->used_mask = 0;
    cpom_symbol *top = t.aggregate(CPOM_KIND_BLOCK, {member, sibling});
    // The masks are not all alike, so mixing up two fields with different values during
    // propagation would show.
    top->used_mask = 0x06;
    top->storage_mask = 0x02;
    top->declared_mask = 0x06;
    top->referenced_mask = 0x04;
    top->semantics = CPOM_SEMANTICS_PER_PATCH;
    cpom_symbol_propagate_masks(top);
    cpom_symbol_propagate_semantics(top);
    // The leaf sits below the array member, so this also proves that the walk goes through array
    // elements and does not stop at the direct members.
    for (const cpom_symbol *s : {member, leaf, sibling}) {
        EXPECT_EQ(s->used_mask, 0x06);
        EXPECT_EQ(s->storage_mask, 0x02);
        EXPECT_EQ(s->declared_mask, 0x06);
        EXPECT_EQ(s->referenced_mask, 0x04);
        EXPECT_EQ(s->semantics, CPOM_SEMANTICS_PER_PATCH);
    }
}

} // namespace
