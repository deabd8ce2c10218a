// Lane selectors, the lane nodes and lane tracing.

#include "tests/compiler/lir/lir_test_ir.h"

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"

namespace {

using lir_test::IrTest;

// A row from its leading selectors, the rest unused.
lir_swizzle row(std::initializer_list<int> sel)
{
    // All 16 selectors are set to -1 first, so positions the list does not reach read as unused.
    // The list may hold at most 16 entries.
    lir_swizzle s;
    for (uint32_t i = 0; i < 16; i++)
        s.sel[i] = -1;
    uint32_t i = 0;
    for (int v : sel)
        s.sel[i++] = static_cast<int8_t>(v);
    return s;
}

// Drops the unused selectors at the end but keeps those in between, so {-1, 1, -1, 3} stays as it
// is and an empty row becomes an empty vector. That lets the expected rows be written short.
std::vector<int> sels(const lir_swizzle &s)
{
    std::vector<int> out(s.sel, s.sel + 16);
    while (!out.empty() && out.back() == -1)
        out.pop_back();
    return out;
}

// The functions under test take a row as two 64-bit words. The low word carries selectors 0 to 7
// and the high word 8 to 15.
uint64_t lo(const lir_swizzle &s)
{
    return lir_swizzle_low(&s);
}

uint64_t hi(const lir_swizzle &s)
{
    return lir_swizzle_high(&s);
}

TEST(LirSwizzleValue, WordsHoldSelectorIInBits8i)
{
    // Selector 0 lands in the lowest byte, hence the reversed look of the words. The last selector
    // is -1 and shows as 0xff at the top of the high word.
    lir_swizzle s = row({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, -1});
    EXPECT_EQ(lo(s), 0x0706050403020100ull);
    EXPECT_EQ(hi(s), 0xff0e0d0c0b0a0908ull);
    lir_swizzle t;
    lir_swizzle_set(&t, lo(s), hi(s));
    EXPECT_EQ(sels(t), sels(s));
    // The loop reaches position 15 as well, where the byte 0xff must be read back as -1 and not as
    // 255.
    for (uint32_t i = 0; i < 16; i++)
        EXPECT_EQ(lir_swizzle_get(lo(s), hi(s), i), s.sel[i]);
}

TEST(LirSwizzleValue, Makers)
{
    lir_swizzle s;
    // Each maker overwrites the whole row.
    std::vector<std::pair<const char *, std::vector<int>>> got;
    // Records the row a maker returns and then fills it with 0x55, so that the next maker starts
    // from garbage. A position it fails to write would show up as 85 in the next result.
    auto take = [&](const char *what, lir_swizzle *r) {
        got.push_back({what, sels(*r)});
        for (uint32_t i = 0; i < 16; i++)
            r->sel[i] = 0x55;
    };
    // The first maker has no earlier call of take to dirty the row for it.
    for (uint32_t i = 0; i < 16; i++)
        s.sel[i] = 0x55;
    take("identity 3", lir_swizzle_identity(&s, 3));
    take("identity 0", lir_swizzle_identity(&s, 0));
    take("single lane 2", lir_swizzle_single_lane(&s, 2));
    // The padding repeats lane 0 instead of leaving positions unused: two lanes padded to four
    // give {0, 1, 0, 0}.
    take("padded 2 of 4", lir_swizzle_identity_padded(&s, 2, 4));
    take("sequence 5, 3", lir_swizzle_sequence(&s, 5, 3));
    // Each set bit selects its own position. 0xa has bits 1 and 3 set and gives {-1, 1, -1, 3}, so
    // the lanes are not packed together.
    take("mask 0b1010", lir_swizzle_from_lane_mask(&s, 0xa));
    take("mask 0x8001", lir_swizzle_from_lane_mask(&s, 0x8001));
    const std::vector<std::vector<int>> want = {{0, 1, 2},
                                                {},
                                                {2},
                                                {0, 1, 0, 0},
                                                {5, 6, 7},
                                                {-1, 1, -1, 3},
                                                {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 15}};
    // The results are matched by position, so the list of wanted rows must follow the order of the
    // calls above.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(got[i].second, want[i]) << got[i].first;
}

TEST(LirSwizzleValue, Queries)
{
    lir_swizzle s = row({-1, 1, -1, 3, 7});
    EXPECT_EQ(lir_swizzle_first_used(&s, 0, 16), 1);
    // The range is half open: positions 2 and 3 are searched here, while the search from 2 to 3
    // further down sees just the unused position 2 and gives -1.
    EXPECT_EQ(lir_swizzle_first_used(&s, 2, 4), 3);
    EXPECT_EQ(lir_swizzle_first_used(&s, 5, 16), -1);
    EXPECT_EQ(lir_swizzle_first_used(&s, 2, 3), -1);
    // The bits stand for positions, not for the lanes selected. Positions 1, 3 and 4 are in use,
    // which is 2 + 8 + 16 = 0x1a; the selector 7 at position 4 sets no bit 7.
    EXPECT_EQ(lir_swizzle_used_lane_mask(lo(s), hi(s)), 0x1au);
    EXPECT_FALSE(lir_swizzle_is_empty(lo(s), hi(s)));
    lir_swizzle empty = row({});
    EXPECT_TRUE(lir_swizzle_is_empty(lo(empty), hi(empty)));
    EXPECT_EQ(lir_swizzle_used_lane_mask(lo(empty), hi(empty)), 0u);

    lir_swizzle id = row({0, 1, 2, 9});
    EXPECT_TRUE(lir_swizzle_is_identity_prefix(lo(id), hi(id), 3));
    EXPECT_FALSE(lir_swizzle_is_identity_prefix(lo(id), hi(id), 4));
    // A prefix of length 0 has nothing to check, so it holds even for a row that starts with an
    // unused position.
    EXPECT_TRUE(lir_swizzle_is_identity_prefix(lo(s), hi(s), 0));
    EXPECT_FALSE(lir_swizzle_is_identity_or_unused(lo(id), hi(id)));
    EXPECT_FALSE(lir_swizzle_is_identity_or_unused(lo(s), hi(s))) << "lane 4 selects 7";
    lir_swizzle holes = row({0, -1, 2, -1, 4});
    // Puts a selector in the high word as well, so both words have to be looked at.
    holes.sel[15] = 15;
    EXPECT_TRUE(lir_swizzle_is_identity_or_unused(lo(holes), hi(holes)));
    EXPECT_TRUE(lir_swizzle_equal(lo(s), hi(s), lo(row({-1, 1, -1, 3, 7})), hi(row({-1, 1, -1, 3, 7}))));
    EXPECT_FALSE(lir_swizzle_equal(lo(s), hi(s), lo(holes), hi(holes)));
    lir_swizzle high_only = row({});
    // This row differs from the empty one in the high word alone; comparing the low words would
    // call them equal.
    high_only.sel[12] = 1;
    EXPECT_FALSE(lir_swizzle_equal(lo(empty), hi(empty), lo(high_only), hi(high_only)));

    lir_swizzle sel;
    lir_swizzle c = row({2, 0, 2, 1, 2});
    // Positions 0, 2 and 4 of c select lane 2. Each of them holds its own number in the result,
    // and the other positions are unused.
    EXPECT_EQ(sels(*lir_swizzle_lanes_selecting(&sel, lo(c), hi(c), 2)), (std::vector<int>{0, -1, 2, -1, 4}));
}

TEST(LirSwizzleValue, InvertComposeResize)
{
    lir_swizzle s = row({2, 0, -1, 2});
    // Works in place. Position 0 selects 2, position 1 selects 0 and position 3 selects 2 again,
    // so entry 2 is first 0 and then 3, and entry 0 is 1. No position selects 1, so that entry is
    // unused.
    lir_swizzle_invert(&s);
    EXPECT_EQ(sels(s), (std::vector<int>{1, -1, 3})) << "a later position overwrites";

    lir_swizzle out;
    lir_swizzle outer = row({2, 0});
    lir_swizzle inner = row({3, 2, 1, 0});
    // The outer row picks from the inner one: inner[2] is 1 and inner[0] is 3, which gives {1, 3}.
    // The return value is the composed selector of position 15, here -1 because the outer row does
    // not use it.
    EXPECT_EQ(lir_swizzle_compose(lo(outer), hi(outer), lo(inner), hi(inner), &out), -1);
    EXPECT_EQ(sels(out), (std::vector<int>{1, 3}));
    lir_swizzle full_outer = row({});
    full_outer.sel[15] = 0;
    EXPECT_EQ(lir_swizzle_compose(lo(full_outer), hi(full_outer), lo(inner), hi(inner), &out), 3)
        << "the last selector comes back";

    struct Case {
        std::vector<int> in;
        uint32_t from, to;
        std::vector<int> want;
    } cases[] = {
        {{0, 1}, 2, 1, {0, 1, 2, 3}},
        {{2, 3}, 1, 2, {1}},
        {{1, -1, 0}, 3, 1, {4, 5, 6, 7, -1, -1, -1, -1, 0, 1, 2, 3}},
        {{-1, 5, 4, -1}, 1, 2, {2, 2}},
        {{7, 6, 5, 4, 3, 2, 1, 0, 8}, 1, 0, {16, 17}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0, 2, {0, 1, 2, 3}},
        {{3}, 2, 2, {3}},
    };
    // Sizes are given as powers of two. Going down, each lane splits: from 3 to 1 a selector s
    // becomes 4s to 4s + 3, and an unused lane becomes four unused ones. Going up, a group of
    // lanes merges into one, and a used selector in the group decides: {-1, 5} from 1 to 2 gives 5
    // / 2 = 2.
    for (const Case &c : cases) {
        lir_swizzle in = row({});
        for (size_t i = 0; i < c.in.size(); i++)
            in.sel[i] = static_cast<int8_t>(c.in[i]);
        EXPECT_EQ(sels(*lir_swizzle_resize(lo(in), hi(in), c.from, c.to, &out)), c.want)
            << "from " << c.from << " to " << c.to;
    }

    struct Mask {
        uint32_t mask, from, to, want;
    } masks[] = {{0x3, 1, 2, 0x1},  {0x6, 1, 2, 0x3},   {0x5, 2, 1, 0x33}, {0x1, 3, 1, 0xf},
                 {0xf0, 0, 2, 0x2}, {0x100, 2, 1, 0x0}, {0x81, 2, 2, 0x81}};
    // Masks follow the same scaling. Going up, one set bit is enough for the wider lane, so 0x6
    // from 1 to 2 gives 0x3. Going down, each bit is doubled, so 0x5 from 2 to 1 gives 0x33. Bit 8
    // of 0x100 would land on bits 16 and 17, past the 16 lanes, and is dropped.
    for (const Mask &m : masks)
        EXPECT_EQ(lir_lane_mask_resize(m.mask, m.from, m.to), m.want) << m.mask << " " << m.from << "->" << m.to;
}

class LirLaneNodes : public IrTest {};

TEST_F(LirLaneNodes, CombineFillsUnusedLanesFromTheirNeighbours)
{
    lir_node *a = node(entry, CMPBE_OP_ADD, lir_type_make(4, 2, 4));
    lir_node *b = node(entry, CMPBE_OP_ADD, lir_type_make(4, 2, 4));
    // Lane 1 takes the 1 on its left and lane 2 the 0 on its right. The type has four lanes, so
    // the selector at position 4 is dropped even though it is in use.
    lir_swizzle s = row({1, -1, -1, 0, 1, -1});
    // The null entry keeps its slot. Node b therefore stays operand 2, and selectors that name
    // operands by number keep their meaning.
    lir_node *ops[] = {a, nullptr, b};
    lir_node *c = lir_build_combine(&context, entry, lir_type_make(4, 2, 4), lo(s), hi(s), 3, ops);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->opcode, CMPBE_OP_COMBINE);
    EXPECT_EQ(sels(c->payload.swizzle), (std::vector<int>{1, 1, 0, 0})) << "lanes past the type stay unused";
    EXPECT_EQ(lir_node_num_operands(c), 2u) << "a NULL entry adds no edge";
    EXPECT_EQ(lir_node_get_operand(c, 0), a);
    EXPECT_EQ(lir_node_get_operand(c, 2), b);
    EXPECT_EQ(entry->last_node, c);
}

TEST_F(LirLaneNodes, SplatAndBroadcast)
{
    lir_node *v4 = node(entry, CMPBE_OP_ADD, lir_type_make(4, 1, 4));
    uint32_t count = entry->node_count;
    // The value already has the wanted number of lanes, so it is returned as it is, and the node
    // count below confirms that the block did not grow.
    EXPECT_EQ(lir_build_splat(&context, v4, 4), v4);
    EXPECT_EQ(entry->node_count, count) << "no node made";

    // The source sits outside the entry block to show that the splat is placed in the block of its
    // source.
    lir_block *other = block();
    lir_node *s = node(other, CMPBE_OP_ADD, lir_type_make(2, 2, 1));
    lir_node *sp = lir_build_splat(&context, s, 3);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->block, other);
    EXPECT_EQ(sp->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(sp->type, lir_type_make(2, 2, 3));
    EXPECT_EQ(sels(sp->payload.swizzle), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(lir_node_get_operand(sp, 0), s);

    // The result takes the lane count of the given type and not that of the source: lane 3 of four
    // is repeated twice.
    lir_node *bc = lir_build_broadcast_lane(&context, v4, lir_type_make(4, 1, 2), 3);
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->type, lir_type_make(4, 1, 2));
    EXPECT_EQ(sels(bc->payload.swizzle), (std::vector<int>{3, 3}));

    lir_swizzle yx = row({1, 0});
    lir_node *sw = lir_node_new_swizzle(&context, entry, lir_type_make(4, 1, 2), lo(yx), hi(yx), v4);
    EXPECT_EQ(sels(sw->payload.swizzle), (std::vector<int>{1, 0}));
    EXPECT_EQ(lir_node_get_operand(sw, 0), v4);
}

TEST_F(LirLaneNodes, TracingFollowsCombinesSwizzlesAndOneConversion)
{
    const lir_type f4 = lir_type_make(4, 2, 4);
    lir_node *src = node(entry, CMPBE_OP_ADD, lir_type_make(4, 1, 4));
    lir_node *conv = node(entry, CMPBE_OP_FEXT, f4);
    use(conv, 0, src);
    lir_swizzle wzyx = row({3, 2, -1, 0});
    // A plain swizzle keeps its unused lane, unlike a combine, which fills it. The check of lane 2
    // further down depends on that hole.
    lir_node *sw = lir_node_new_swizzle(&context, entry, f4, lo(wzyx), hi(wzyx), conv);
    lir_node *other = node(entry, CMPBE_OP_ADD, f4);
    lir_swizzle pick = row({1, 0, 0, -1});
    lir_node *ops[] = {other, sw};
    lir_node *comb = lir_build_combine(&context, entry, f4, lo(pick), hi(pick), 2, ops);
    ASSERT_NE(comb, nullptr);
    lir_node *dflt = node(entry);

    struct Case {
        uint32_t lane;
        bool stop;
        lir_node *want;
        uint32_t lane_out;
        lir_node *conv_out;
    } cases[] = {
        // Lane 0: combine operand 1, swizzle lane 0 selects 3, through the
        // conversion to the source.
        {0, false, src, 3, conv},
        {1, false, other, 1, nullptr},
        {0, true, sw, 0, nullptr},
    };
    for (const Case &c : cases) {
        // The lane goes in as the one asked for and comes out as the lane of the returned node, so
        // each case needs its own copy.
        uint32_t lane = c.lane;
        lir_node *recorded = nullptr;
        EXPECT_EQ(lir_node_trace_lane(comb, &lane, &recorded, dflt, c.stop), c.want) << c.lane;
        EXPECT_EQ(lane, c.lane_out);
        EXPECT_EQ(recorded, c.conv_out);
    }
    // Swizzle lane 2 is unused: the default, at lane 0.
    uint32_t lane = 2;
    lir_node *recorded = nullptr;
    EXPECT_EQ(lir_node_trace_lane(sw, &lane, &recorded, dflt, false), dflt);
    EXPECT_EQ(lane, 0u);
    // A second conversion ends the trace at it.
    lir_node *conv2 = node(entry, CMPBE_OP_FTRUNC, lir_type_make(4, 1, 4));
    use(conv2, 0, conv);
    lane = 1;
    recorded = nullptr;
    EXPECT_EQ(lir_node_trace_lane(conv2, &lane, &recorded, dflt, false), conv);
    EXPECT_EQ(recorded, conv2);
    // A bitcast from another lane size or from a pointer ends it too.
    lir_node *cast = node(entry, CMPBE_OP_BITCAST, lir_type_make(2, 2, 2));
    lir_node *wide = node(entry, CMPBE_OP_ADD, lir_type_make(2, 3, 1));
    use(cast, 0, wide);
    lir_node *cast2 = node(entry, CMPBE_OP_BITCAST, lir_type_make(2, 3, 1));
    lir_node *ptr = node(entry, CMPBE_OP_ADD, lir_type_make_pointer(3, 1));
    use(cast2, 0, ptr);
    // Here just the kind of value differs. Lane size and count are the same on both sides, so the
    // cast counts as a conversion that can be passed and is recorded.
    lir_node *cast3 = node(entry, CMPBE_OP_BITCAST, lir_type_make(4, 2, 2));
    lir_node *ints = node(entry, CMPBE_OP_ADD, lir_type_make(2, 2, 2));
    use(cast3, 0, ints);
    for (lir_node *c : {cast, cast2}) {
        recorded = nullptr;
        EXPECT_EQ(lir_node_trace_lane(c, &lane, &recorded, dflt, false), c);
        EXPECT_EQ(recorded, nullptr);
    }
    recorded = nullptr;
    EXPECT_EQ(lir_node_trace_lane(cast3, &lane, &recorded, dflt, false), ints);
    EXPECT_EQ(recorded, cast3);
}

// Two conversions are the same when opcode, immediate and the kinds and sizes of both types agree.
// The lane count may differ, except for bitcasts.
TEST_F(LirLaneNodes, SameConversion)
{
    // Every call makes a new source node, so a positive answer cannot come from two conversions
    // sharing their operand.
    auto conv = [&](uint32_t opcode, lir_type type, uint32_t imm, lir_type from) {
        lir_node *src = node(entry, CMPBE_OP_ADD, from);
        lir_node *n = node(entry, opcode, type);
        n->payload.imm.value = imm;
        use(n, 0, src);
        return n;
    };
    const lir_type f2 = lir_type_make(4, 2, 2), f4 = lir_type_make(4, 2, 4), i4 = lir_type_make(2, 2, 4);
    const lir_type h2 = lir_type_make(4, 1, 2), h4 = lir_type_make(4, 1, 4);
    lir_node *a = conv(CMPBE_OP_FLOAT_TO_SINT, i4, 3, f4);
    // Two missing conversions count as the same, and a missing one differs from any present one,
    // so callers can compare results of a trace that recorded none.
    EXPECT_TRUE(lir_node_same_conversion(nullptr, nullptr));
    EXPECT_FALSE(lir_node_same_conversion(a, nullptr));
    EXPECT_FALSE(lir_node_same_conversion(nullptr, a));
    struct Case {
        lir_node *b;
        bool same;
    } cases[] = {
        {conv(CMPBE_OP_FLOAT_TO_SINT, lir_type_make(2, 2, 2), 3, f2), true},
        {conv(CMPBE_OP_FLOAT_TO_SINT, i4, 2, f4), false},
        {conv(CMPBE_OP_FLOAT_TO_UINT, i4, 3, f4), false},
        {conv(CMPBE_OP_FLOAT_TO_SINT, i4, 3, h4), false},
        {conv(CMPBE_OP_FLOAT_TO_SINT, lir_type_make(2, 1, 4), 3, f4), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lir_node_same_conversion(a, c.b), c.same);
    // A bitcast wants the very same types.
    lir_node *b1 = conv(CMPBE_OP_BITCAST, i4, 0, f4);
    // The immediates 0 and 9 differ and the answer is still yes, so a bitcast's immediate is not
    // compared. The next line has the same lane size in two lanes instead of four, which is enough
    // to tell two bitcasts apart.
    EXPECT_TRUE(lir_node_same_conversion(b1, conv(CMPBE_OP_BITCAST, i4, 9, f4)));
    EXPECT_FALSE(lir_node_same_conversion(b1, conv(CMPBE_OP_BITCAST, lir_type_make(2, 2, 2), 0, f2)));
    EXPECT_FALSE(lir_node_same_conversion(b1, conv(CMPBE_OP_BITCAST, i4, 0, h2)));
}

} // namespace
