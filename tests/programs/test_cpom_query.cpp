// Vertex attribute binding check, interface masks and the query tables of
// linked programs.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "cutils/vexa_cutils_dict.h"
#include "programs/link/vexa_cpom_attributes.h"
#include "programs/link/vexa_cpom_limits.h"
#include "programs/link/vexa_cpom_query.h"
#include "tests/programs/cpom_link_builder.h"

namespace {

using namespace linktest;

// The dictionary hands its allocator a context pointer as first argument. AttributeTest passes
// nullptr for it and this adapter ignores it. The memory comes from malloc, so DictFree must stay
// the matching release.
void *DictAlloc(void *, size_t n)
{
    return malloc(n);
}
void DictFree(void *p)
{
    free(p);
}

// Runs the binding check on one vertex stage. The name-to-location dictionary and the limit table
// belong to the fixture, not to a single Check call, so bindings and limits set once apply to each
// later Check in the same test until the test changes them.
class AttributeTest : public LinkTest {
  protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        cutils_strdict_init(&bindings, nullptr, DictAlloc, DictFree);
        // The other limits stay 0. With 8 attributes the valid locations are 0 to 7, and the
        // expected values in the tests below build on that unless they set another limit.
        limits[CPOM_LIMIT_VERTEX_ATTRIBS] = 8;
    }
    void TearDown() override
    {
        cutils_strdict_term(&bindings);
        LinkTest::TearDown();
    }
    void Bind(const char *name, uintptr_t location)
    {
        // The location travels in the pointer value itself, so there is no storage behind it to
        // keep alive or free. A failed ASSERT here leaves only Bind; the calling test carries on.
        ASSERT_EQ(cutils_strdict_insert(&bindings, name, reinterpret_cast<void *>(location), true), 0u);
    }
    // Builds a fresh program around the inputs, gathers its symbols and returns the status of the
    // binding check: 0 on success, 3 for the refusals tested here. A caller that passes no map
    // gets a local pointer as the destination, because only one test looks at the map.
    uint32_t Check(const std::vector<Symbol> &inputs, uint32_t language = 2, const int32_t **map = nullptr)
    {
        // Starts each call from a clean link state, so that one test can check several input sets
        // in a row.
        Reset();
        Stage vs;
        vs.sets[kInputs] = inputs;
        Program p(r);
        p.Add(kVertex, vs, language);
        // 99 is none of the statuses the tests expect, so a failure while gathering cannot pass
        // for a result of the check itself.
        if (Gather(p) != 0)
            return 99;
        const int32_t *ignored;
        return cpomp_attribute_check_bindings_map(ctx, &StageList(kVertex, CPOM_STAGE_LIST_INPUTS), &bindings, &log,
                                                  language, limits.data(), map != nullptr ? map : &ignored);
    }

    cutils_strdict bindings;
    std::vector<uint32_t> limits = std::vector<uint32_t>(CPOM_LIMIT_TABLE_SIZE, 0);
};

TEST_F(AttributeTest, BoundLocationsMustNotAlias)
{
    // The two names share location 3 while their stored locations 0 and 1 differ, so the conflict
    // comes from the bindings alone.
    Bind("a", 3);
    Bind("b", 3);
    std::vector<Symbol> inputs = {Symbol{"a", r.vec(4), kUsed, 0, 0}, Symbol{"b", r.vec(4), kUsed, 0, 1}};
    EXPECT_EQ(Check(inputs), 3u);
    EXPECT_EQ(LogText(), " Attribute aliasing not permitted\n");
    EXPECT_EQ(Check(inputs, 1), 0u) << "GLSL ES 1.00 enters bindings unchecked";
    EXPECT_EQ(LogText(), "");
}

TEST_F(AttributeTest, ExplicitLocations)
{
    Symbol at_limit{"x", r.vec(4), kUsed, 0, 0};
    // The limit is 8, so 8 is the first location past the end. The message prints the highest
    // valid location, 8 - 1 = 7, not the limit.
    at_limit.location = 8;
    EXPECT_EQ(Check({at_limit}), 3u);
    EXPECT_EQ(LogText(), " Explicit location '8' assigned to vertex input 'x' is larger than the max supported "
                         "value, '7'\n\n");

    // A binary location outside the maps is refused instead of reserved.
    Symbol bad{"y", r.vec(4), kUsed, 0, 100};
    // Location 2 is within 0 to 7, so the refusal can only come from the stored location 100.
    bad.location = 2;
    EXPECT_EQ(Check({bad}), 3u);
    EXPECT_EQ(LogText(), "L0003 Attribute y exceeded the maximum attribute size\n");

    Symbol first{"p", r.vec(4), kUsed, 0, 2}, second{"q", r.vec(4), kUsed, 0, 2};
    // No name is bound in this test: explicit locations alone must lead to the same aliasing error
    // as bound ones.
    first.location = second.location = 2;
    EXPECT_EQ(Check({first, second}), 3u);
    EXPECT_EQ(LogText(), " Attribute aliasing not permitted\n");
}

// The map is indexed by the assigned location and holds the stored one. The mat4, stored at 1 to
// 4, takes locations 0 to 3, so entries 0 to 3 read 1, 2, 3, 4. Then v2 (stored at 5) gets
// location 4 and v1 (stored at 0) gets location 5.
TEST_F(AttributeTest, FittingTakesLargestNeedsFirstAndBuiltinsGoHigh)
{
    const int32_t *map = nullptr;
    std::vector<Symbol> inputs = {Symbol{"v1", r.vec(2), kUsed, 0, 0}, Symbol{"m", r.mat(4, 4), kUsed, 0, 1},
                                  Symbol{"v2", r.vec(2), kUsed, 0, 5},
                                  Symbol{"gl_VertexID", r.basic(2, 1), kUsed, 0, 6}};
    // The pointer is read after Check has returned, so the map must not live in Check's locals. It
    // has to be read before the next Check, which resets the link state.
    ASSERT_EQ(Check(inputs, 2, &map), 0u);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(std::vector<int32_t>(map, map + 6), (std::vector<int32_t>{1, 2, 3, 4, 5, 0}))
        << "mat4 at 0-3, then the last declared vec2, then the first";
    // The upper half starts at index 8, right behind the 8 application locations, so gl_VertexID,
    // stored at 6, uses up none of them.
    EXPECT_EQ(map[8], 6) << "built-ins fit in the upper half";

    // The mat4 needs all four locations, which leaves none for the vec2.
    limits[CPOM_LIMIT_VERTEX_ATTRIBS] = 4;
    EXPECT_EQ(Check({Symbol{"m", r.mat(4, 4), kUsed, 0, 0}, Symbol{"v", r.vec(2), kUsed, 0, 4}}), 3u);
    EXPECT_EQ(LogText(), "L0003 Not able to fit attributes\n");
}

TEST_F(AttributeTest, RangeCheckReportsEveryAttribute)
{
    // With 16 locations, a at 16 lies just outside. b starts inside at 15, but its two columns
    // cover 15 and 16, so the check has to look at the end of the range as well. The input stored
    // at 0xFFFFFFFF has no location and must be skipped, not reported.
    limits[CPOM_LIMIT_VERTEX_ATTRIBS] = 16;
    EXPECT_EQ(Check({Symbol{"a", r.vec(4), kUsed, 0, 16}, Symbol{"b", r.mat(2, 2), kUsed, 0, 15},
                     Symbol{"unstored", r.vec(4), kUsed, 0, 0xFFFFFFFFu}},
                    1),
              3u);
    EXPECT_EQ(LogText(), "L0004 Attribute a exceeded the maximum attribute size\n"
                         "L0004 Attribute b exceeded the maximum attribute size\n");
}

TEST_F(AttributeTest, BoundLocationsBeyondTheMaps)
{
    // Location 20 is beyond the limit of 8 although the stored location 0 is fine. The second half
    // turns this round: location 1 is valid and the stored location 40 is not, which has its own
    // message.
    Bind("far", 20);
    EXPECT_EQ(Check({Symbol{"far", r.vec(4), kUsed, 0, 0}}), 3u);
    EXPECT_EQ(LogText(), "L0003 Attribute far exceeded the maximum attribute size\n");
    // Bindings outlive a Check, so the old entry is dropped by hand. The dictionary stays usable
    // after the clear and needs no second init.
    cutils_strdict_clear(&bindings);
    Bind("near", 1);
    EXPECT_EQ(Check({Symbol{"near", r.vec(4), kUsed, 0, 40}}), 3u);
    EXPECT_EQ(LogText(), "L0003 The initial offset for attribute near exceed the maximum attribute size.\n");
}

TEST_F(LinkTest, LocationMasksAndPassThrough)
{
    Stage vs, fs;
    // The mat3 covers locations 2 to 4, which gives bits 0x1C, and a_pos at 6 adds 0x40, together
    // 0x5C. The input without a stored location must add no bit.
    vs.sets[kInputs] = {Symbol{"m", r.mat(3, 3), kUsed, 0, 2}, Symbol{"a_pos", r.basic(1, 4, 1), kUsed, 0, 6},
                        Symbol{"none", r.vec(4), kUsed, 0, 0xFFFFFFFFu}};
    vs.sets[kOutputs] = {Symbol{"v_pos", r.basic(1, 4, 1), kUsed, 0, 0}};
    // Both entries name the same output and the same source and differ only in the offset, 0 and
    // 4. They must stay two pairs and not be merged.
    vs.pass_through = {{"v_pos", 0, "a_pos"}, {"v_pos", 4, "a_pos"}};
    fs.sets[kInputs] = {Symbol{"v_pos", r.basic(1, 4, 1), kUsed, 0, 0}};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    ASSERT_EQ(Link(p), 0u);

    // A copy of the list header, cut to its first entry. Lowering fill on the copy leaves the
    // stage's own list whole, which the second mask shows.
    cpom_symbol_list single = StageList(kVertex, CPOM_STAGE_LIST_INPUTS);
    single.fill = 1;
    EXPECT_EQ(cpom_symbol_list_location_mask(&single), 0x1Cu) << "mat3 stored at 2";
    EXPECT_EQ(cpom_symbol_list_location_mask(&StageList(kVertex, CPOM_STAGE_LIST_INPUTS)), 0x5Cu);

    // References, not copies: resolving writes the pairs into these entries, and the mask
    // computation and the checks below read them from there.
    cpom_symbol_list &inputs = input.stage_lists[kVertex][CPOM_STAGE_LIST_INPUTS];
    cpom_symbol_list &varyings = input.program_lists[CPOM_PROGRAM_LIST_PAIRS];
    // Turns the names in the pass-through table into symbol pointers in both directions. The
    // varying's pairs lead to a_pos, and a_pos, the second input, gets pairs that lead back to
    // v_pos.
    ASSERT_EQ(cpom_link_resolve_name_references(&arena, &inputs, &varyings), 0u);
    ASSERT_EQ(varyings.entries[0].pair_count, 2u);
    EXPECT_EQ(varyings.entries[0].pairs[1].offset, 4u);
    EXPECT_STREQ(varyings.entries[0].pairs[0].symbol->name, "a_pos");
    ASSERT_EQ(inputs.entries[1].pair_count, 2u);
    EXPECT_STREQ(inputs.entries[1].pairs[0].symbol->name, "v_pos");

    cpom_linked_program *linked = cpom_linked_program_create(ctx, input.stage_mask);
    ASSERT_NE(linked, nullptr);
    // Needs the pairs resolved above. Only a_pos is copied through, so each of the three masks
    // holds just its bit, 1 << 6 = 0x40, and nothing of the mat3 at 2 to 4.
    cpom_link_reference_masks(linked, &inputs, &varyings);
    EXPECT_EQ(linked->values.reference_masks[0], 0x40u);
    EXPECT_EQ(linked->values.reference_masks[1], 0x40u) << "a_pos has precision 1";
    EXPECT_EQ(linked->values.reference_masks[2], 0x40u) << "copied to a varying of precision 1";
    EXPECT_EQ(linked->values.pass_through_pairs, 2u);
    cpom_linked_program_release(linked);

    // The table still holds the names after resolving, so one can be spoiled and the step run
    // again. The pair count goes back to 0 first, so that the second run starts without the old
    // pairs.
    varyings.entries[0].table[0].right_name = "nothing";
    varyings.entries[0].pair_count = 0;
    EXPECT_EQ(cpom_link_resolve_name_references(&arena, &inputs, &varyings), 3u);
}

TEST(CpomFragmentOutputs, WordsFromTheChosenCodeBinary)
{
    cmpbe_chunk_EBIN code[2] = {};
    cmpbe_chunk_CFRA fragment = {};
    uint32_t word, mask, bits, count;
    // With no code binary to read, the masks are 0 but the count is still 1.
    cpom_fragment_output_masks(&fragment, &word, &mask, &bits, &count);
    EXPECT_EQ(std::vector<uint32_t>({word, mask, bits, count}), (std::vector<uint32_t>{0, 0, 0, 1}));

    fragment.cmmn.nof_ebin = 2;
    fragment.cmmn.ebin = code;
    // In the first row bits 0 and 2 are set only in the second binary, yet they shape the word, so
    // the second is the one chosen. The next two rows have flags only in the first. The value 0x5
    // has bits 0 and 2 set: groups 0 and 2 of four mask bits are filled, giving 0x0F0F, and the
    // count is one past the highest bit, 3.
    struct {
        uint32_t first_flags, second_flags, rt;
        std::vector<uint32_t> expected; // word, mask, bits, count
    } cases[] = {
        {1u << 29, (1u << 23) | (1u << 2) | 1, 0x5, {0x100000F, 0x0F0F, 0x5, 3}},
        {1u << 8, 0, 0x1, {0, 0xFF, 0x1, 2}},
        {(1u << 2) | (1u << 4), 0, 0, {0x10000 * 0xFF + 0x1000000, 0xF, 0, 1}},
        {(1u << 29) | (1u << 23), (1u << 29) | (1u << 23), 0, {0, 0, 0, 1}},
    };
    for (const auto &c : cases) {
        code[0].fsha.flags = c.first_flags;
        code[1].fsha.flags = c.second_flags;
        // Both binaries get the same value, so only the flags can tell which one was chosen.
        code[0].rt_num = code[1].rt_num = c.rt;
        cpom_fragment_output_masks(&fragment, &word, &mask, &bits, &count);
        EXPECT_EQ(std::vector<uint32_t>({word, mask, bits, count}), c.expected) << c.first_flags;
    }
}

// Adds the query tables to the linked program of the base fixture. The tables are built from the
// resources and locations of that program, so they are torn down before it.
class QueryTest : public LinkedProgramTest {
  protected:
    void TearDown() override
    {
        cpom_resource_tables_term(&tables);
        LinkedProgramTest::TearDown();
    }
    uint32_t Build(const Program &p)
    {
        // Ending the old tables and zeroing the struct allows repeated builds. The first call ends
        // a struct that was only zero-initialised, so the term function has to accept that state
        // too.
        cpom_resource_tables_term(&tables);
        tables = {};
        uint32_t status = Locate(p);
        return status != 0
                   ? status
                   : cpom_resource_tables_build(ctx, &tables, &linked->resources, &linked->locations, input.stage_mask);
    }
    // Walks the active resources by index until the table returns null. The bound of 1000 ends the
    // loop even if null never comes. Names of 64 characters or more would be cut to fit the
    // buffer.
    std::vector<std::string> Names(const cpom_symbol_table &t)
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < 1000; i++) {
            char buffer[64];
            int64_t address = 0;
            if (cpom_symbol_table_get_active(&t, i, buffer, sizeof buffer, &address) == nullptr)
                break;
            names.push_back(buffer);
        }
        return names;
    }
    cpom_resource_tables tables{};
};

TEST_F(QueryTest, UniformNamesAndLocations)
{
    Stage vs;
    // Locations follow the leaves in order: a takes 0 to 2, s.x takes 3 and s.y takes 4 and 5. In
    // memory s starts at 16, and its vec4 array is aligned to 16 behind the vec2, so s.y lies at
    // 16 + 16.
    vs.sets[kUniforms] = {
        Symbol{"a", r.array(r.vec(1), 3), kUsed, 0, 0},
        Symbol{"s", r.structure("S", {{"x", r.vec(2)}, {"y", r.array(r.vec(4), 2)}}), kUsed, 0, 16},
        Symbol{"gl_vexa_tb_icd", r.vec(4), kUsed, 0, 64},
        Symbol{"abcdef", r.vec(4), kUsed, 0, 80},
        Symbol{"idle", r.vec(4), 0, 0, 96},
    };
    Program p(r);
    p.Add(kVertex, vs);
    ASSERT_EQ(Build(p), 0u);
    const cpom_symbol_table &u = tables.uniforms;
    EXPECT_EQ(Names(u), (std::vector<std::string>{"a[0]", "s.x", "s.y[0]", "abcdef"}))
        << "internal uniforms are never active";
    EXPECT_EQ(u.active, 4u);
    // Here s counts once as a declared name, while the active count above has s.x and s.y[0]
    // separately.
    EXPECT_EQ(u.named_used, 3u);

    // Starting at -2, which no lookup is expected to give, shows that the first refused name
    // really stores -1.
    int32_t plain = -2, first = -2, bad = -2;
    EXPECT_NE(cpom_symbol_table_find_location(&u, "a", &plain), nullptr);
    EXPECT_NE(cpom_symbol_table_find_location(&u, "a[0]", &first), nullptr);
    EXPECT_EQ(plain, first);
    EXPECT_EQ(cpom_symbol_table_remap_location(&u, first), 0);
    // The refused forms are a leading zero, a negative index, an index one past the last element
    // 2, a missing closing bracket and an undeclared name.
    for (const char *name : {"a[01]", "a[-1]", "a[3]", "a[", "b"}) {
        EXPECT_EQ(cpom_symbol_table_find_location(&u, name, &bad), nullptr) << name;
        EXPECT_EQ(bad, -1) << name;
    }
    int32_t y1 = -1;
    ASSERT_NE(cpom_symbol_table_find_location(&u, "s.y[1]", &y1), nullptr);
    EXPECT_EQ(cpom_symbol_table_remap_location(&u, y1), 5);
    EXPECT_EQ(cpom_symbol_table_remap_location(&u, 1000), -1);

    EXPECT_EQ(cpom_symbol_table_max_name_length(&u), 6u);
    u.symbols[2]->used_mask = 0x02; // even when a stage would use it
    ASSERT_STREQ(u.symbols[2]->name, "gl_vexa_tb_icd");
    EXPECT_EQ(cpom_symbol_table_max_name_length(&u), 6u) << "gl_vexa names do not count";
    // Put back to unused before the index lookups, which expect abcdef at 3, right after a[0], s.x
    // and s.y[0].
    u.symbols[2]->used_mask = 0;
    EXPECT_EQ(cpom_symbol_table_index_of_name(&u, "abcdef"), 3);
    EXPECT_EQ(cpom_symbol_table_index_of_name(&u, "a"), 0);
    EXPECT_EQ(cpom_symbol_table_index_of_name(&u, "s.y[0]"), 2);
    EXPECT_EQ(cpom_symbol_table_index_of_name(&u, "idle"), -1);

    char four[4];
    int64_t address = 0;
    // Four bytes hold three characters and the terminator, so the name is cut but stays
    // terminated.
    ASSERT_NE(cpom_symbol_table_get_active(&u, 3, four, sizeof four, &address), nullptr);
    EXPECT_STREQ(four, "abc");
    EXPECT_EQ(address, 80);
    address = 0;
    uint32_t length = 0;
    ASSERT_NE(cpom_symbol_table_get_active_symbol(&u, 2, &address, &length), nullptr);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(address, 16 + 16);
    address = 0;
    // Index 4 is one past the last active uniform. The address was set to 0 before, so the -1 must
    // have been written by the failed call.
    EXPECT_EQ(cpom_symbol_table_get_active(&u, 4, four, sizeof four, &address), nullptr);
    EXPECT_EQ(address, -1);
}

TEST_F(QueryTest, BlockInstancesAndStorageMembers)
{
    Stage fs;
    // Three instances of one block, each a single vec4 of 16 bytes. They are named after the block
    // B, not after the instance name.
    fs.sets[kUniforms] = {Symbol{"B", r.array(r.block({{"m", r.vec(4)}}, "inst"), 3), kUsed, 0, 0}};
    // A block member's top-level array lists its first element only, sized
    // or not, and whatever its elements are.
    fs.sets[kStorage] = {
        Symbol{"Buf",
               r.block({{"x", r.vec(1), kUsed},
                        {"arr", r.array(r.vec(1), 0), kUsed},
                        {"grid", r.array(r.array(r.vec(1), 2), 3), kUsed},
                        {"s", r.array(r.structure("S", {{"a", r.vec(2)}, {"b", r.vec(1)}}), 4), kUsed}},
                       "b"),
               kUsed, 0, 0}};
    Program p(r);
    p.Add(kFragment, fs);
    ASSERT_EQ(Build(p), 0u);

    const cpom_block_table &b = tables.uniform_blocks;
    EXPECT_EQ(b.instances, 3u);
    char name[16];
    for (uint32_t i = 0; i < 3; i++) {
        ASSERT_EQ(cpom_block_table_get_name(&b, i, name, sizeof name), 4);
        EXPECT_EQ(std::string(name), "B[" + std::to_string(i) + "]");
    }
    EXPECT_EQ(cpom_block_table_get_name(&b, 3, name, sizeof name), -1);
    EXPECT_EQ(cpom_block_table_get_name(&b, 0, name, 0), 0);
    // This length counts the terminator, "B[2]" plus one. The maximum below and the value returned
    // by the name query do not.
    EXPECT_EQ(cpom_block_table_name_length(&b, 2), 5u);
    EXPECT_EQ(cpom_block_table_max_name_length(&b), 4u);
    EXPECT_EQ(cpom_block_table_index_of_name(&b, "B"), 0);
    EXPECT_EQ(cpom_block_table_index_of_name(&b, "B[2]"), 2);
    EXPECT_EQ(cpom_block_table_index_of_name(&b, "B[3]"), -1);
    EXPECT_EQ(cpom_block_table_get_data_size(&b, 1), 16);
    EXPECT_EQ(cpom_block_table_get_data_size(&b, 3), -1);
    EXPECT_TRUE(cpom_block_table_is_referenced_by(&b, 0, kFragment));
    EXPECT_FALSE(cpom_block_table_is_referenced_by(&b, 0, kVertex));

    const cpom_symbol *buf = tables.storage_blocks.symbols[0];
    ASSERT_EQ(buf->a.member_count, 4u);
    EXPECT_EQ(buf->c.members[1]->kind, CPOM_KIND_ARRAY);
    // A view made by hand that borrows the symbol array of the storage block table. It owns
    // nothing and must not be ended, and it is valid only as long as the tables are.
    cpom_symbol_table buffer_variables = {};
    buffer_variables.kind = CPOM_TABLE_STORAGE_BLOCKS;
    buffer_variables.count = tables.storage_blocks.count;
    buffer_variables.symbols = tables.storage_blocks.symbols;
    const std::vector<std::string> names = Names(buffer_variables);
    EXPECT_EQ(names, (std::vector<std::string>{"Buf.x", "Buf.arr[0]", "Buf.grid[0][0]", "Buf.s[0].a", "Buf.s[0].b"}))
        << "an unsized array member is listed once";
    EXPECT_EQ(cpom_symbol_count_resources(buf, CPOM_TABLE_STORAGE_BLOCKS, false), names.size())
        << "the count and the enumeration agree";
    EXPECT_EQ(cpom_symbol_table_index_of_name(&buffer_variables, "Buf.s[0].b"), 4);
    // Elements after the first are not listed, so asking for one by name finds nothing although
    // the array has four.
    EXPECT_EQ(cpom_symbol_table_index_of_name(&buffer_variables, "Buf.s[1].b"), -1);
    ASSERT_NE(cpom_symbol_table_get_buffer_variable(&buffer_variables, 1), nullptr);
    EXPECT_EQ(cpom_symbol_table_get_buffer_variable(&tables.uniforms, 0), nullptr);
}

TEST_F(QueryTest, PerVertexInputsCountAsTheyAreNamed)
{
    // A geometry stage's inputs are arrayed per vertex: that array level
    // gives the name its leading [0] and no resources of its own.
    Stage gs;
    gs.sets[kInputs] = {Symbol{"v", r.array(r.vec(4), 3), kUsed, 0, 0},
                        Symbol{"g", r.array(r.array(r.vec(1), 2), 3), kUsed, 0, 16}};
    Program p(r);
    p.Add(CPOM_SLOT_GEOMETRY, gs);
    ASSERT_EQ(Build(p), 0u);
    const std::vector<std::string> names = Names(tables.inputs);
    EXPECT_EQ(names, (std::vector<std::string>{"v[0]", "g[0][0]"}));
    EXPECT_EQ(tables.inputs.active, names.size()) << "the count and the enumeration agree";
}

TEST_F(QueryTest, CounterBuffers)
{
    Stage fs;
    Symbol single{"c", r.counter(0)}, pair{"pair", r.array(r.counter(8), 2)}, other{"other", r.counter(0)};
    other.binding = 2;
    fs.sets[kUniforms] = {single, pair, other};
    Program p(r);
    p.Add(kFragment, fs);
    ASSERT_EQ(Build(p), 0u);
    const cpom_counter_buffer_list &l = tables.counter_buffers;
    ASSERT_EQ(l.count, 2u);
    // The array at offset 8 has its second counter at 12, and four bytes more make 16. The active
    // count below takes that array as one counter.
    EXPECT_EQ(cpom_counter_buffer_list_get_data_size(&l, 0), 16u) << "offsets 0 and 8 + 4";
    EXPECT_EQ(cpom_counter_buffer_list_get_active_count(&l, 0), 2);
    EXPECT_EQ(cpom_atomic_buffer_list_get_binding(&l, 1), 2);
    EXPECT_EQ(cpom_counter_buffer_list_index_of_binding(&l, 2), 1);
    // Index 2 is past the end: the count query answers -1, the size query 0.
    EXPECT_EQ(cpom_counter_buffer_list_get_active_count(&l, 2), -1);
    EXPECT_EQ(cpom_counter_buffer_list_get_data_size(&l, 2), 0u);
    EXPECT_TRUE(cpom_counter_buffer_list_is_referenced_by(&l, 0, kFragment));
    EXPECT_EQ(cpom_counter_buffer_list_max_active(&l), 2u);
    int32_t indices[4] = {-1, -1, -1, -1};
    // The counters are reported by their index, and other is the third one declared, hence 2.
    EXPECT_EQ(cpom_counter_buffer_get_active_counters(&tables, 1, indices), 1u);
    EXPECT_EQ(indices[0], 2);
    EXPECT_EQ(cpom_counter_table_get_offset(&tables.atomic_counters, 1), 8);
}

TEST(CpomXfbTable, CoversAndLongestName)
{
    char a[] = "pos", b[] = "longer_name";
    char *names[] = {a, b};
    // The second entry has -1 at both ends, which marks no location. A plain range test would find
    // -1 inside it, so a query for -1 must be turned down separately. The first range includes
    // both ends, 4 to 6.
    int32_t first[] = {4, -1}, last[] = {6, -1};
    cpom_xfb_table t = {};
    t.count = 2;
    t.names = names;
    t.first_locations = first;
    t.last_locations = last;
    EXPECT_TRUE(cpom_xfb_table_covers(&t, 5));
    EXPECT_FALSE(cpom_xfb_table_covers(&t, 7));
    EXPECT_FALSE(cpom_xfb_table_covers(&t, -1));
    EXPECT_EQ(cpom_xfb_table_max_name_length(&t), 11u);
}

} // namespace
