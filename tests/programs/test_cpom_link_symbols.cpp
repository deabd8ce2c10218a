// Gathering the stages' symbol sets into trees and merging them into
// program lists, on binaries written and read back through VBS2.

#include <gtest/gtest.h>

#include "tests/programs/cpom_link_builder.h"

namespace {

using namespace linktest;

// Checks how the symbols of separate stages are gathered into per-stage lists and then merged into
// program lists, and how those lists are ordered, split by kind and walked. Each test describes
// its stages with the record builder, adds them to a Program and calls Gather for the stage lists
// alone or Link for the merged lists as well. Gathering runs twice over the same input, first to
// measure and then to fill an arena of the measured size. A second program in the same test needs
// a Reset in between, because input and arena belong to the fixture.
TEST_F(LinkTest, UniformSharedByTwoStagesIsListedOnce)
{
    Stage vs, fs;
    vs.sets[linktest::kUniforms] = {Symbol{"u_color", r.vec(4), kUsed, 0, 16}, Symbol{"u_unused", r.vec(2), 0, 0, 32},
                                    Symbol{"gl_vexa_internal", r.vec(4), kUsed, 0, 48}};
    fs.sets[linktest::kUniforms] = {Symbol{"u_color", r.vec(4), kUsed, 0, 64}, Symbol{"u_frag", r.vec(1), kUsed, 0, 0}};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    ASSERT_EQ(Link(p), 0u);

    const cpom_symbol_list &uniforms = ProgramList(CPOM_MERGE_DEFAULT_UNIFORMS);
    // The merged list keeps the order of first appearance: the vertex stage's three symbols, then
    // the one that only the fragment stage adds.
    ASSERT_EQ(Names(uniforms), (std::vector<std::string>{"u_color", "u_unused", "gl_vexa_internal", "u_frag"}));
    const cpom_symbol *color = Find(uniforms, "u_color");
    // Masks hold one bit per stage slot. Vertex is slot 1 and fragment slot 5, so 0x02 | 0x20
    // gives 0x22.
    EXPECT_EQ(color->declared_mask, 0x22);
    EXPECT_EQ(color->used_mask, 0x22);
    EXPECT_EQ(color->stage_values[kVertex], 16);
    EXPECT_EQ(color->stage_values[kFragment], 64);
    // A stage without the symbol reads -1 and not 0, because 0 is a real address: u_frag sits
    // there.
    EXPECT_EQ(color->stage_values[CPOM_SLOT_GEOMETRY], -1);
    EXPECT_EQ(Find(uniforms, "gl_vexa_internal")->used_mask, 0) << "internal uniforms are never used by the program";

    // Used symbols move to the front and both groups keep their earlier order. u_frag therefore
    // passes u_unused and gl_vexa_internal, which stay in sequence.
    ASSERT_EQ(cpom_symbol_list_order_active_first(ctx, &input.program_lists[CPOM_MERGE_DEFAULT_UNIFORMS]), 0u);
    EXPECT_EQ(Names(uniforms), (std::vector<std::string>{"u_color", "u_frag", "u_unused", "gl_vexa_internal"}));
}

// Located symbols come first by rising location, so z1 at 1 precedes z3 at 3. The rest follow in
// byte order of their names, where 'B' (0x42) is below '_' (0x5F) and '_' below 'a' (0x61). Names
// starting with gl_ close the list, although plain byte order would place them after "a" as well
// as before "z".
TEST_F(LinkTest, SeparableInputsOrderByLocationThenName)
{
    Stage fs;
    auto in = [&](const char *name, int location) {
        Symbol s{name, r.vec(4), kUsed, 0, 0};
        s.location = location;
        return s;
    };
    fs.sets[linktest::kInputs] = {in("gl_FragCoord", -1),  in("a", -1), in("z3", 3), in("B", -1), in("z1", 1),
                                  in("gl_PointCoord", -1), in("_x", -1)};
    Program p(r);
    p.Add(kFragment, fs);
    ASSERT_EQ(Link(p), 0u);
    ASSERT_EQ(cpom_symbol_list_order_interface(ctx, &input.program_lists[CPOM_PROGRAM_LIST_INPUTS]), 0u);
    EXPECT_EQ(Names(ProgramList(CPOM_PROGRAM_LIST_INPUTS)),
              (std::vector<std::string>{"z1", "z3", "B", "_x", "a", "gl_FragCoord", "gl_PointCoord"}));
}

TEST_F(LinkTest, LocationCountsOfMatricesAndSamplers)
{
    Stage vs;
    vs.sets[linktest::kInputs] = {Symbol{"m3", r.mat(3, 3)}, Symbol{"rm23", r.mat(2, 3, true)},
                                  Symbol{"cm23", r.mat(2, 3)}, Symbol{"arr", r.array(r.mat(2, 2), 3)}};
    vs.sets[linktest::kUniforms] = {Symbol{"um3", r.mat(3, 3)},
                                    Symbol{"ublock", r.block({{"x", r.mat(4, 4)}, {"y", r.vec(4)}}, "inst")}};
    vs.sets[linktest::kSamplers] = {Symbol{"s2d", r.sampler(1)}, Symbol{"sext", r.sampler(63 | 0x80)},
                                    Symbol{"s74", r.sampler(74)}};
    Program p(r);
    p.Add(kVertex, vs);
    ASSERT_EQ(Gather(p), 0u);

    const cpom_symbol_list &inputs = StageList(kVertex, CPOM_STAGE_LIST_INPUTS);
    // A matrix input takes one location per stored vector: three columns for m3, and 3 elements
    // times 2 columns, or 6, for the array.
    EXPECT_EQ(Find(inputs, "m3")->location_count, 3u);
    EXPECT_EQ(Find(inputs, "rm23")->location_count, 3u) << "one per row when row-major";
    EXPECT_EQ(Find(inputs, "cm23")->location_count, 2u);
    EXPECT_EQ(Find(inputs, "arr")->location_count, 6u);
    // Each stored vector fills 16 bytes. Row-major storage of the 2x3 matrix needs three vectors,
    // 48 bytes, while column-major storage needs two, 32 bytes.
    EXPECT_EQ(Find(inputs, "rm23")->size_value, 48u);
    EXPECT_EQ(Find(inputs, "cm23")->size_value, 32u);

    const cpom_symbol_list &uniforms = StageList(kVertex, CPOM_STAGE_LIST_UNIFORMS);
    // A uniform matrix takes a single location, unlike the same matrix as a vertex input, so the
    // count depends on the set the symbol is in as well as on its type.
    EXPECT_EQ(Find(uniforms, "um3")->location_count, 1u);
    const cpom_symbol *block = Find(uniforms, "ublock");
    EXPECT_EQ(block->location_count, 0u) << "uniform blocks add no member locations";
    EXPECT_EQ(block->size_value, 0x10000u);
    EXPECT_EQ(block->has_instance_name, 1);
    EXPECT_STREQ(block->c.members[1]->name, "y");
    // The address is 16 although the 4x4 matrix in front takes 64 bytes, so it is read from the
    // record and not worked out from the sizes of earlier members.
    EXPECT_EQ(block->c.members[1]->address, 16);

    const cpom_symbol_list &samplers = StageList(kVertex, CPOM_STAGE_LIST_SAMPLERS);
    EXPECT_EQ(Find(samplers, "s2d")->location_count, 1u);
    EXPECT_EQ(Find(samplers, "sext")->location_count, 2u);
    EXPECT_EQ(Find(samplers, "s74")->location_count, 2u);
}

TEST_F(LinkTest, DepthWritingFragmentShaderGetsFragDepthOutput)
{
    Stage fs;
    fs.fragment_outputs = {Symbol{"color", r.vec(4)}};
    fs.fragment_outputs[0].location = 2;
    fs.writes_depth = true;
    Program p(r);
    p.Add(kFragment, fs);
    ASSERT_EQ(Link(p), 0u);

    const cpom_symbol_list &outputs = StageList(kFragment, CPOM_STAGE_LIST_OUTPUTS);
    // No gl_FragDepth was declared. It is made up from the stage's depth-writing flag and appended
    // after the declared outputs, so the indices of those do not shift.
    ASSERT_EQ(Names(outputs), (std::vector<std::string>{"color", "gl_FragDepth"}));
    // The explicit location is held both in the list entry and in the symbol, and the two have to
    // agree.
    EXPECT_EQ(outputs.entries[0].output_location, 2);
    EXPECT_EQ(outputs.entries[0].symbol->location, 2);
    EXPECT_EQ(outputs.entries[0].symbol->used_mask, 0x20);
    const cpom_symbol *depth = outputs.entries[1].symbol;
    EXPECT_EQ(depth->semantics, CPOM_SEMANTICS_FRAG_DEPTH);
    EXPECT_EQ(depth->kind, CPOM_KIND_FLOAT);
    EXPECT_EQ(depth->used_mask, 0x20);
    EXPECT_EQ(Names(ProgramList(CPOM_PROGRAM_LIST_OUTPUTS)), (std::vector<std::string>{"color", "gl_FragDepth"}));

    // The counterpart without the flag: no depth output may appear in the list.
    Stage plain;
    plain.fragment_outputs = {Symbol{"color", r.vec(4)}};
    Program q(r);
    q.Add(kFragment, plain);
    Reset();
    ASSERT_EQ(Gather(q), 0u);
    EXPECT_EQ(Names(StageList(kFragment, CPOM_STAGE_LIST_OUTPUTS)), (std::vector<std::string>{"color"}));
}

// A block that has an array size or an instance name in one stage must have one or the other in
// the other stage too. Either form will do, so an unnamed array of 2 links with a named single
// block, while an array against a plain block gives status 3.
TEST_F(LinkTest, UniformBlockArrayedInOneStageOnlyFails)
{
    auto members = [&] { return std::vector<linktest::Records::Member>{{"v", r.vec(4)}}; };
    struct Case {
        const char *what;
        cmpbe_chunk_TYPE vertex, fragment;
        uint32_t status;
    } cases[] = {
        {"arrayed in one stage", r.array(r.block(members()), 2), r.block(members()), 3},
        {"named in one stage", r.block(members(), "b"), r.block(members()), 3},
        {"arrayed and named", r.array(r.block(members()), 2), r.block(members(), "b"), 0},
        {"plain in both", r.block(members()), r.block(members()), 0},
    };
    for (const Case &c : cases) {
        Stage vs, fs;
        vs.sets[linktest::kUniforms] = {Symbol{"Blk", c.vertex}};
        fs.sets[linktest::kUniforms] = {Symbol{"Blk", c.fragment}};
        Program p(r);
        p.Add(kVertex, vs);
        p.Add(kFragment, fs);
        // The cases share the fixture's input and arena, so the state of the previous link has to
        // go before the next one.
        Reset();
        EXPECT_EQ(Link(p), c.status) << c.what;
    }
}

TEST_F(LinkTest, StagePairMatchesByNameThenLocation)
{
    Stage vs, fs;
    auto var = [&](const char *name, int location, uint32_t address) {
        Symbol s{name, r.vec(4), kUsed, 0, address};
        s.location = location;
        return s;
    };
    // v_a is matched by name. v_loc has no namesake in the fragment stage and falls back to
    // location 4, where it meets f_loc. gl_Position has no partner and stays in the list.
    vs.sets[linktest::kOutputs] = {var("v_a", -1, 0), var("v_loc", 4, 16), var("gl_Position", -1, 32)};
    vs.sets[linktest::kOutputs][2].semantics = CPOM_SEMANTICS_POSITION;
    fs.sets[linktest::kInputs] = {var("f_loc", 4, 48), var("v_a", -1, 64), var("only_fs", -1, 80)};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    ASSERT_EQ(Link(p), 0u);

    const cpom_symbol_list &pair = ProgramList(CPOM_PROGRAM_LIST_PAIRS);
    // Producer symbols come first under their own names, so f_loc does not appear: it was folded
    // into v_loc. The consumer's unmatched symbol is appended and does not make the link fail.
    EXPECT_EQ(Names(pair), (std::vector<std::string>{"v_a", "v_loc", "gl_Position", "only_fs"}));
    const cpom_symbol *by_location = Find(pair, "v_loc");
    EXPECT_EQ(by_location->declared_mask, 0x22) << "a located input with no name match takes the same location";
    // The merged entry carries the address that the fragment stage gave to f_loc, although the
    // entry has the vertex stage's name.
    EXPECT_EQ(by_location->stage_values[kFragment], 48);
    EXPECT_EQ(Find(pair, "v_a")->stage_values[kFragment], 64);
    EXPECT_EQ(Find(pair, "only_fs")->declared_mask, 0x20);
}

TEST_F(LinkTest, MergeTakesLocationBindingAndSemanticsFromLaterStages)
{
    Stage vs, fs;
    // The address 0xFFFFFFFF reads as -1 when signed, which marks a symbol that is declared but
    // has no storage in this stage.
    Symbol declared_only{"tex", r.sampler(1), 0, 0, 0xFFFFFFFFu};
    Symbol stored{"tex", r.sampler(1), kUsed, 0, 8};
    stored.binding = 3;
    stored.location = 5;
    vs.sets[linktest::kSamplers] = {declared_only};
    fs.sets[linktest::kSamplers] = {stored};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    ASSERT_EQ(Link(p), 0u);
    const cpom_symbol *tex = Find(ProgramList(CPOM_MERGE_SAMPLERS), "tex");
    // The vertex stage comes first but has neither binding nor location, so the merged symbol
    // takes both from the fragment stage.
    EXPECT_EQ(tex->binding, 3);
    EXPECT_EQ(tex->location, 5);
    // Just the fragment bit is set, since the vertex stage declares the sampler without storing
    // it.
    EXPECT_EQ(tex->storage_mask, 0x20);
    EXPECT_EQ(tex->stage_values[kVertex], -1);
    EXPECT_EQ(tex->stage_values[kFragment], 8);
    EXPECT_EQ(tex->semantics, 0u);
}

TEST_F(LinkTest, KindsSplitTheUniformSet)
{
    Stage fs;
    fs.sets[linktest::kUniforms] = {Symbol{"plain", r.vec(4)},
                                    Symbol{"Blk", r.block({{"m", r.vec(4)}})},
                                    Symbol{"builtin_block", r.block({{"m", r.vec(4)}})},
                                    Symbol{"counter", r.counter(4)},
                                    Symbol{"counters", r.array(r.counter(8), 2)},
                                    Symbol{"structs", r.array(r.structure("S", {{"x", r.vec(1)}}), 2)}};
    // A block that carries semantics is left out of the merged lists: builtin_block is neither
    // among the plain uniforms nor among the uniform blocks below.
    fs.sets[linktest::kUniforms][2].semantics = 74;
    fs.sets[linktest::kImages] = {Symbol{"img", r.sampler(49)}, Symbol{"notimg", r.sampler(1)},
                                  Symbol{"imgs", r.array(r.sampler(85 | 0x80), 2)}};
    Program p(r);
    p.Add(kFragment, fs);
    ASSERT_EQ(Link(p), 0u);
    // An array is classed by its element type. The array of structures counts as a plain uniform,
    // and the array of counters goes with the atomic counters.
    EXPECT_EQ(Names(ProgramList(CPOM_MERGE_DEFAULT_UNIFORMS)), (std::vector<std::string>{"plain", "structs"}));
    EXPECT_EQ(Names(ProgramList(CPOM_MERGE_UNIFORM_BLOCKS)), (std::vector<std::string>{"Blk"}));
    EXPECT_EQ(Names(ProgramList(CPOM_MERGE_ATOMIC_COUNTERS)), (std::vector<std::string>{"counter", "counters"}));
    // Being in the image set is not enough, because the type is checked too: notimg has a sampler
    // type and is dropped.
    EXPECT_EQ(Names(ProgramList(CPOM_MERGE_IMAGES)), (std::vector<std::string>{"img", "imgs"}));
}

TEST_F(LinkTest, SymbolFlagsBecomeRecordFields)
{
    Stage tcs;
    // This input and the next are both arrays in a tessellation control stage. The per-patch flag
    // keeps this one from being taken as an array over vertices, so per_vertex is 0 here and 1 for
    // the other.
    Symbol patch{"patch_data", r.array(r.vec(4), 2), kUsed | linktest::kPerPatch, 0, 0};
    Symbol arrayed{"per_vertex", r.array(r.vec(4), 32), kUsed, 0, 16};
    Symbol special{"special", r.vec(4), kUsed | kSpecial, 0, 32};
    Symbol coord{"frag_coord_like", r.vec(4), kReferenced, 42, 48};
    Symbol bound{"bound", r.array(r.array(r.vec(1), 2), 3), kUsed | linktest::kInvariant, 0, 64};
    bound.binding = 7;
    tcs.sets[linktest::kInputs] = {patch, arrayed, special, coord, bound};
    Program p(r);
    p.Add(CPOM_SLOT_TESS_CONTROL, tcs);
    ASSERT_EQ(Gather(p), 0u);
    const cpom_symbol_list &in = StageList(CPOM_SLOT_TESS_CONTROL, CPOM_STAGE_LIST_INPUTS);

    const cpom_symbol *ps = Find(in, "patch_data");
    EXPECT_EQ(ps->semantics, CPOM_SEMANTICS_PER_PATCH);
    // The per-patch mark is passed on to the element type, so code that looks at the element alone
    // still sees it.
    EXPECT_EQ(ps->a.element->semantics, CPOM_SEMANTICS_PER_PATCH);
    EXPECT_EQ(ps->per_vertex, 0);
    EXPECT_EQ(Find(in, "per_vertex")->per_vertex, 1);
    EXPECT_EQ(Find(in, "special")->semantics, CPOM_SEMANTICS_SPECIAL);
    EXPECT_EQ(Find(in, "special")->flag3, 1);
    EXPECT_EQ(Find(in, "special")->per_vertex, 0);
    // The symbol has the referenced flag but not the used flag. 0x04 is bit 2, the tessellation
    // control slot.
    EXPECT_EQ(Find(in, "frag_coord_like")->used_mask, 0x04) << "referenced counts as used for this semantics";

    const cpom_symbol *b = Find(in, "bound");
    EXPECT_EQ(b->invariant, 1);
    // Binding and declaration index are copied to every array level, down to the innermost float.
    // The index is 4 because bound is the fifth symbol of its set.
    EXPECT_EQ(b->binding, 7);
    EXPECT_EQ(b->a.element->binding, 7);
    EXPECT_EQ(b->a.element->a.element->binding, 7);
    EXPECT_EQ(b->a.element->a.element->declaration_index, 4u);
    EXPECT_EQ(b->address, 64);
    // 3 outer elements times 2 inner elements times 4 bytes makes 24.
    EXPECT_EQ(b->size_value, 24u);
    EXPECT_EQ(b->e, 8);
}

TEST_F(LinkTest, VertexPassThroughTablesAttachToBothEnds)
{
    Stage vs, fs;
    vs.sets[linktest::kInputs] = {Symbol{"a_pos", r.vec(4)}};
    vs.sets[linktest::kOutputs] = {Symbol{"v_pos", r.vec(4)}, Symbol{"v_other", r.vec(4)}};
    // Each row names an output, an offset in it and the input it is copied from. Two rows belong
    // to v_pos and one to v_other.
    vs.pass_through = {{"v_pos", 0, "a_pos"}, {"v_pos", 8, "a_pos"}, {"v_other", 4, "a_pos"}};
    fs.sets[linktest::kInputs] = {Symbol{"v_pos", r.vec(4)}};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    ASSERT_EQ(Link(p), 0u);

    const cpom_symbol_list &outs = StageList(kVertex, CPOM_STAGE_LIST_OUTPUTS);
    // The two totals agree with the rows above: 2 outputs have rows, and there are 3 rows in all.
    EXPECT_EQ(outs.pass_through[0], 2u);
    EXPECT_EQ(outs.pass_through[1], 3u);
    ASSERT_EQ(outs.entries[0].table_count, 2u);
    EXPECT_STREQ(outs.entries[0].table[0].right_name, "a_pos");
    // Rows of one output keep their order, so the one with offset 8 is second.
    EXPECT_EQ(outs.entries[0].table[1].left_offset, 8u);
    EXPECT_EQ(outs.entries[1].table_count, 1u);
    const cpom_symbol_list &ins = StageList(kFragment, CPOM_STAGE_LIST_INPUTS);
    // The fragment input gets its rows through the matching name v_pos, with the same count as on
    // the vertex side.
    EXPECT_EQ(ins.entries[0].table_count, 2u);
    EXPECT_EQ(ProgramList(CPOM_PROGRAM_LIST_PAIRS).pass_through[0], 2u);

    // Only a vertex-plus-fragment program gets the tables.
    Stage gs;
    gs.sets[linktest::kInputs] = {Symbol{"v_pos", r.array(r.vec(4), 3)}};
    Program q(r);
    q.Add(kVertex, vs);
    q.Add(CPOM_SLOT_GEOMETRY, gs);
    Reset();
    ASSERT_EQ(Link(q), 0u);
    EXPECT_EQ(StageList(kVertex, CPOM_STAGE_LIST_OUTPUTS).entries[0].table_count, 0u);
}

TEST_F(LinkTest, UsageMergeKeepsTheSmallerSizeAndHigherPrecision)
{
    Stage vs, fs;
    // The two ends differ in width and precision: four components at precision 1 here, three at
    // precision 2 in the fragment stage.
    vs.sets[linktest::kOutputs] = {Symbol{"v", r.basic(1, 4, 1)}};
    fs.sets[linktest::kInputs] = {Symbol{"v", r.basic(1, 3, 2)}};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    ASSERT_EQ(Link(p), 0u);
    cpom_symbol *program_entry = input.program_lists[CPOM_PROGRAM_LIST_PAIRS].entries[0].symbol;
    const cpom_symbol *fragment_entry = StageList(kFragment, CPOM_STAGE_LIST_INPUTS).entries[0].symbol;
    // Linking leaves the size of the producer, 4 components of 4 bytes. The entry is narrowed by
    // the separate merge call below, to 3 times 4 bytes, and takes the higher precision 2.
    EXPECT_EQ(program_entry->size_value, 16u);
    cpom_symbol_merge_usage(program_entry, fragment_entry);
    EXPECT_EQ(program_entry->size_value, 12u);
    EXPECT_EQ(program_entry->precision, 2u);

    cpom_symbol_set_block_index(program_entry, 5);
    EXPECT_EQ(program_entry->block_index, 5);
}

// Members are paired by what they are and not by index. The geometry block has no gl_PointSize, so
// its x has index 1 while the vertex block's x has index 2. Pairing by index would shrink
// gl_PointSize from 8 to 4 bytes and leave x at 12.
TEST_F(LinkTest, BlockUsageMergePairsPointSizeOnlyWithItself)
{
    Stage vs, gs;
    linktest::Records::Member position{"gl_Position", r.vec(4), kUsed, CPOM_SEMANTICS_POSITION};
    linktest::Records::Member point{"gl_PointSize", r.basic(1, 2), kUsed, CPOM_SEMANTICS_POINT_SIZE};
    linktest::Records::Member narrow{"gl_Position", r.basic(1, 2), kUsed, CPOM_SEMANTICS_POSITION};
    linktest::Records::Member wide{"x", r.basic(1, 3), kUsed, 0};
    linktest::Records::Member other{"x", r.basic(1, 1), kUsed, 0};
    vs.sets[linktest::kOutputs] = {Symbol{"gl_PerVertex", r.block({position, point, wide}), kUsed, 74, 0}};
    gs.sets[linktest::kInputs] = {Symbol{"gl_PerVertex", r.block({narrow, other}), kUsed, 74, 0}};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(CPOM_SLOT_GEOMETRY, gs);
    // Gathering is enough here, because the merge is called directly on the records of the two
    // stages.
    ASSERT_EQ(Gather(p), 0u);
    cpom_symbol *a = StageList(kVertex, CPOM_STAGE_LIST_OUTPUTS).entries[0].symbol;
    const cpom_symbol *b = StageList(CPOM_SLOT_GEOMETRY, CPOM_STAGE_LIST_INPUTS).entries[0].symbol;
    cpom_symbol_merge_usage(a, b);
    EXPECT_EQ(a->c.members[0]->size_value, 8u) << "gl_Position paired with gl_Position";
    EXPECT_EQ(a->c.members[1]->size_value, 8u) << "gl_PointSize is skipped";
    EXPECT_EQ(a->c.members[2]->size_value, 4u) << "x pairs with x";
}

// Random nested types: the filling pass carves exactly what the measuring
// pass counted, never more.
TEST_F(LinkTest, FillingNeverOutrunsMeasuring)
{
    // The fixed seed makes a failing round repeatable.
    vbs2test::Rng rng{0x9E3779B97F4A7C15ull};
    // A std::function is used because the lambda calls itself for element and member types.
    std::function<cmpbe_chunk_TYPE(int)> random_type = [&](int depth) -> cmpbe_chunk_TYPE {
        // Below depth 3 just the four leaf types can be picked, which bounds the recursion. Up to
        // there arrays, structures and blocks may nest.
        uint32_t pick = rng.below(depth > 3 ? 4 : 8);
        switch (pick) {
        case 0:
            return r.vec(1 + rng.below(4));
        case 1:
            return r.mat(2 + rng.below(3), 2 + rng.below(3), rng.below(2) == 1);
        case 2:
            return r.sampler(rng.below(90));
        case 3:
            return r.counter(4 * rng.below(8));
        case 4:
        case 5:
            // The length may be 0, so empty arrays go through both passes as well.
            return r.array(random_type(depth + 1), rng.below(5));
        default: {
            std::vector<linktest::Records::Member> members;
            // There may be no members at all. The name gets 0 to 8 extra letters so that string
            // lengths, and with them the space to be measured, vary.
            for (uint32_t i = 0, n = rng.below(4); i < n; i++)
                members.push_back({"m" + std::to_string(i) + std::string(rng.below(9), 'x'), random_type(depth + 1),
                                   rng.below(2) ? kUsed : 0u, rng.below(3) == 0 ? 64u : 0u});
            if (pick == 6)
                return r.structure("S" + std::to_string(rng.below(100)), members);
            return r.block(members, rng.below(2) ? "inst" : nullptr, rng.below(4));
        }
        }
    };
    for (int round = 0; round < 40; round++) {
        Program p(r);
        uint32_t slots[] = {kVertex, CPOM_SLOT_TESS_CONTROL, CPOM_SLOT_GEOMETRY, kFragment};
        for (uint32_t slot : slots) {
            Stage s;
            for (int set = 0; set < linktest::kSetCount; set++)
                for (uint32_t i = 0, n = rng.below(4); i < n; i++)
                    s.sets[set].push_back(Symbol{"s" + std::to_string(set) + "_" + std::to_string(i), random_type(0),
                                                 rng.below(64), rng.below(80), 4 * i});
            // Fragment outputs and depth writing are set for the fragment slot alone, which also
            // brings the made-up depth output into the measured size.
            if (slot == kFragment) {
                s.fragment_outputs.push_back(Symbol{"o", random_type(2)});
                s.writes_depth = rng.below(2) == 1;
            }
            p.Add(slot, s);
        }
        Reset();
        ASSERT_EQ(Gather(p), 0u) << "round " << round;
        // Equality checks both directions: the fill neither overran the measured size nor left
        // part of it unused.
        EXPECT_EQ(arena.position, arena.end) << "round " << round;
    }
}

TEST_F(LinkTest, FillFailsCleanlyWhenTheArenaIsShort)
{
    Stage vs;
    vs.sets[linktest::kUniforms] = {Symbol{"s", r.structure("S", {{"a", r.vec(4)}, {"b", r.mat(2, 2)}})}};
    Program p(r);
    p.Add(kVertex, vs);
    // The two passes are run by hand here, so that the measured size can be changed between them.
    p.Fill(&input);
    cpom_link_arena_init(&arena);
    // No memory has been allocated yet, so this call just adds up the size in arena.measured.
    ASSERT_EQ(cpom_link_gather_symbols(ctx, &arena, &input, nullptr), 0u);
    // Four bytes too few is enough for the second pass to run out. It must report status 2 and
    // leave the position within the block.
    arena.measured -= 4;
    ASSERT_EQ(cpom_link_arena_allocate(ctx, &arena, &input), 0u);
    EXPECT_EQ(cpom_link_gather_symbols(ctx, &arena, &input, nullptr), 2u);
    EXPECT_LE(arena.position, arena.end);
}

TEST_F(LinkTest, IteratorWalksTheKindsStages)
{
    Stage st;
    Program p(r);
    for (uint32_t slot : {1u, 2u, 3u, 4u, 5u})
        p.Add(slot, st);
    p.Fill(&input);

    // Each case gives a kind, a mask of stages, the slots expected in order and the program list
    // that the merge writes to.
    struct {
        uint32_t kind;
        uint8_t mask;
        std::vector<uint32_t> slots;
        cpom_symbol_list *program;
    } cases[] = {
        {CPOM_MERGE_SAMPLERS, 0x3E, {1, 2, 3, 4, 5}, &input.program_lists[CPOM_MERGE_SAMPLERS]},
        {CPOM_MERGE_PROGRAM_INPUTS, 0x3E, {1}, &input.program_lists[CPOM_PROGRAM_LIST_INPUTS]},
        {CPOM_MERGE_PROGRAM_OUTPUTS, 0x3E, {5}, &input.program_lists[CPOM_PROGRAM_LIST_OUTPUTS]},
        {CPOM_MERGE_STAGE_PAIR, 0x06, {1, 2}, &input.program_lists[CPOM_PROGRAM_LIST_PAIRS]},
        {CPOM_MERGE_STAGE_PAIR, 0x30, {4, 5}, &input.program_lists[CPOM_PROGRAM_LIST_PAIRS + 3]},
    };
    for (const auto &c : cases) {
        cpom_link_iter it;
        cpom_link_iter_init(&it, &input, c.kind, c.mask);
        EXPECT_EQ(cpom_link_iter_program_list(&it), c.program) << c.kind;
        std::vector<uint32_t> seen;
        while (cpom_link_iter_valid(&it)) {
            uint32_t slot;
            cpom_symbol_list *list = cpom_link_iter_next(&it, &slot);
            seen.push_back(slot);
            if (c.kind == CPOM_MERGE_STAGE_PAIR) {
                // The slot was pushed just above, so a size of 1 means the first stage of the
                // pair. That one is the producer and gives its outputs; the second gives its
                // inputs.
                uint32_t expected = seen.size() == 1 ? CPOM_STAGE_LIST_OUTPUTS : CPOM_STAGE_LIST_INPUTS;
                EXPECT_EQ(list, &input.stage_lists[slot][expected]);
            }
        }
        EXPECT_EQ(seen, c.slots) << c.kind;
        // The loop has run the iterator to its end, so being valid again shows that rewinding
        // restores the start.
        cpom_link_iter_rewind(&it);
        EXPECT_TRUE(cpom_link_iter_valid(&it));
    }
}

} // namespace
