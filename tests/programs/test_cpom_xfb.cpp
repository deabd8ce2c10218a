// Resource name paths and transform-feedback varyings.

#include <gtest/gtest.h>

#include "programs/link/vexa_cpom_name_path.h"
#include "programs/link/vexa_cpom_xfb.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "tests/programs/cpom_link_builder.h"

namespace {

using namespace linktest;

// Links one vertex program per test and then runs captures against its output list. The table,
// request and log are members that Capture reuses, so a test can make several captures in a row
// and inspect the last one.
class XfbTest : public LinkTest {
  protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        // Every limit starts at 64, enough for the captures here that are meant to succeed (v and
        // m together take 20 components). Tests of a limit lower just the entries they need, and a
        // new fixture per test keeps that from leaking.
        limits.assign(128, 64);
        Stage vs;
        // The last number of each symbol is its location. An array takes one location per element
        // and a matrix one per column, so pos covers 4 to 6 and m covers 8 to 11.
        vs.sets[linktest::kOutputs] = {
            Symbol{"gl_vexa_XFB_Position", r.vec(4), kUsed, 0, 0},
            Symbol{"pos", r.array(r.vec(4), 3), kUsed, 0, 4},
            Symbol{"m", r.mat(4, 4), kUsed, 0, 8},
            Symbol{"v", r.vec(4), kUsed, 0, 12},
            Symbol{"s", r.structure("S", {{"a", r.vec(2)}, {"b", r.vec(3)}}), kUsed, 0, 16},
            Symbol{"sa", r.array(r.structure("T", {{"c", r.vec(1)}}), 2), kUsed, 0, 20},
            // Outputs whose storage the capturing stage has not set apart:
            // w at v's location, q at pos[1]'s.
            Symbol{"w", r.vec(4), kUsed, 0, 12},
            Symbol{"q", r.vec(4), kUsed, 0, 5},
            Symbol{"gl_vexa_XFB_PointSize", r.basic(1, 1, 2), kUsed, 0, 24},
        };
        Program p(r);
        p.Add(kVertex, vs);
        ASSERT_EQ(Link(p), 0u);
    }
    void TearDown() override
    {
        // The table is released before the base fixture tears down what the capture was linked
        // with.
        cpom_xfb_table_term(&table);
        LinkTest::TearDown();
    }

    // Mode 0 is checked against the interleaved limit and mode 1 against the separate ones, as the
    // messages in ComponentLimits show. Without limits a null pointer is passed, which turns the
    // checks off.
    uint32_t Capture(std::vector<const char *> names, uint32_t mode = 0, bool with_limits = true)
    {
        // Dropping the earlier table and log first makes each capture independent. On the first
        // call the table is still value-initialised, so terminating a zeroed table has to work.
        cpom_xfb_table_term(&table);
        cpom_log_clear(&log);
        // The names move into a member because the request only points at the array. The pointer
        // is taken after the move and stays valid until the next Capture.
        request_names = std::move(names);
        request = {static_cast<uint32_t>(request_names.size()), request_names.data(), mode};
        return cpom_link_transform_feedback(ctx, &table, &ProgramList(CPOM_PROGRAM_LIST_OUTPUTS), kVertex, &request,
                                            with_limits ? limits.data() : nullptr, &log);
    }

    std::vector<uint32_t> limits;
    std::vector<const char *> request_names;
    cpom_xfb_request request{};
    cpom_xfb_table table{};
};

TEST_F(XfbTest, BuiltinsResolveToTheirInternalCopies)
{
    // The element comes before its array here, while a later test lists the array first:
    // containment is refused in either order. The captures that follow also show that a refusal
    // does not spoil the next request.
    ASSERT_EQ(Capture({"gl_Position", "gl_PointSize", "pos[1]", "pos"}, 1), 3u) << "pos[1] lies inside pos";
    cpom_symbol_list &outputs = input.program_lists[CPOM_PROGRAM_LIST_OUTPUTS];
    // Shrinks the point size, so that the scalar size of 2 expected below can only come from the
    // promotion. This counts on the linked list ending with the point size, the last output SetUp
    // adds.
    outputs.entries[outputs.fill - 1].symbol->a.scalar_size = 1;
    ASSERT_EQ(Capture({"gl_Position", "gl_PointSize", "m"}), 0u);
    ASSERT_EQ(table.count, 3u);
    EXPECT_STREQ(table.names[0], "gl_Position");
    const cpom_symbol *position = Find(ProgramList(CPOM_PROGRAM_LIST_OUTPUTS), "gl_vexa_XFB_Position");
    // The table keeps the requested name but points at the internal copy's symbol, the very entry
    // of the linked output list.
    EXPECT_EQ(table.symbols[0], position);
    EXPECT_EQ(position->semantics, CPOM_SEMANTICS_XFB_POSITION);
    EXPECT_EQ(table.symbols[1]->semantics, CPOM_SEMANTICS_XFB_POINT_SIZE);
    EXPECT_EQ(table.first_locations[0], 0);
    EXPECT_EQ(table.last_locations[0], 0);
    // m starts at location 8 and has four columns, so its last location is 8 + 4 - 1 = 11. A plain
    // vector has equal first and last locations.
    EXPECT_EQ(table.first_locations[2], 8);
    EXPECT_EQ(table.last_locations[2], 11) << "a matrix spans its columns";
    EXPECT_EQ(table.symbols[1]->precision, 1u) << "promoted for capture";
    EXPECT_EQ(table.symbols[1]->a.scalar_size, 2u);
    EXPECT_EQ(table.stage, kVertex);
    EXPECT_EQ(LogText(), "");
}

TEST_F(XfbTest, RequestsTheRulesRefuse)
{
    struct Case {
        const char *what;
        std::vector<const char *> names;
        // Compared character for character, spacing included. Duplicates are logged once per pair:
        // three entries of v give 3 x 2 / 2 = 3 messages, while w named twice in the next test
        // gives one.
        std::string log;
    } cases[] = {
        {"array and its element",
         {"pos", "pos[1]"},
         " An entry of the transform feedback varying array is an element of an array which is already captured: "
         "pos[1] iscontained in pos.\n"},
        {"duplicate",
         {"v", "v", "v"},
         " More than one entry in the transform feedback varying array refers to the same output variable v.\n"
         " More than one entry in the transform feedback varying array refers to the same output variable v.\n"
         " More than one entry in the transform feedback varying array refers to the same output variable v.\n"},
        {"subscript past the array",
         {"pos[3]"},
         " Variable specified in the transform feedback varyings array is not declared as an output in the vertex "
         "shader.\n"},
        {"unknown name",
         {"v", "nope"},
         " Variable specified in the transform feedback varyings array is not declared as an output in the vertex "
         "shader.\n"},
        {"structure",
         {"s"},
         " Variable s specified in the transform feedback varying array is of type struct.\nStruct members must be "
         "specified individually.\n"},
        {"array of structures",
         {"sa"},
         " Variable sa specified in the transform feedback varying array is of type array of struct.\nStruct members "
         "of array elements must be specified individually.\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Capture(c.names), 3u) << c.what;
        EXPECT_EQ(LogText(), c.log) << c.what;
        // A refused request leaves no partial table, even where some of its names, such as v
        // beside nope, resolved.
        EXPECT_EQ(table.count, 0u) << c.what;
        EXPECT_EQ(table.names, nullptr) << c.what;
    }
    // Each location is the variable's base plus the offset of the path: s.b is 16 + 1, sa[1].c is
    // 20 + 1 and pos[2] is 4 + 2.
    EXPECT_EQ(Capture({"s.b", "sa[1].c", "pos[2]"}), 0u) << "members and elements one by one";
    EXPECT_EQ(table.first_locations[0], 17) << "after the used member a";
    EXPECT_EQ(table.first_locations[1], 21);
    EXPECT_EQ(table.first_locations[2], 6);
}

// Duplicates and containment are of one variable: another variable that
// shares a location is captured beside it.
TEST_F(XfbTest, OtherVariablesAtTheSameLocationAreCapturedToo)
{
    struct Case {
        std::vector<const char *> names;
        uint32_t result;
        std::string log;
    } cases[] = {
        {{"v", "w"}, 0, ""},
        {{"w", "v", "gl_Position"}, 0, ""},
        {{"pos", "q"}, 0, ""},
        {{"q", "pos[1]"}, 0, ""},
        {{"w", "w"},
         3,
         " More than one entry in the transform feedback varying array refers to the same output variable w.\n"},
        {{"q", "pos", "pos[1]"},
         3,
         " An entry of the transform feedback varying array is an element of an array which is already captured: "
         "pos[1] iscontained in pos.\n"},
    };
    for (const Case &c : cases) {
        // The trace reads two names, so each case must list at least two.
        SCOPED_TRACE(c.names[0] + std::string(", ") + c.names[1]);
        EXPECT_EQ(Capture(c.names), c.result);
        EXPECT_EQ(LogText(), c.log);
        // Success stores one table entry per requested name; refusal stores none.
        EXPECT_EQ(table.count, c.result == 0 ? c.names.size() : 0u);
    }
    // v and w both sit at location 12, so only the symbol pointers tell them apart.
    ASSERT_EQ(Capture({"v", "w"}), 0u);
    EXPECT_EQ(table.first_locations[0], table.first_locations[1]);
    EXPECT_NE(table.symbols[0], table.symbols[1]);
}

TEST_F(XfbTest, ComponentLimits)
{
    // v has 4 components and m has 16. Their sum of 20 exceeds 19 but passes at exactly 20, so the
    // limit itself is allowed.
    limits[CPOM_LIMIT_XFB_INTERLEAVED_COMPONENTS] = 19;
    EXPECT_EQ(Capture({"v", "m"}), 3u);
    EXPECT_EQ(LogText(), " The total number of components to capture is 20 and is greater than theconstant "
                         "GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS = 19.\n");
    limits[CPOM_LIMIT_XFB_INTERLEAVED_COMPONENTS] = 20;
    EXPECT_EQ(Capture({"v", "m"}), 0u);

    // Separate mode checks the number of varyings (3 against 2) and the largest single varying (16
    // for m against 4). Both messages come from one call, so the first failure does not hide the
    // second.
    limits[CPOM_LIMIT_XFB_SEPARATE_ATTRIBS] = 2;
    limits[CPOM_LIMIT_XFB_SEPARATE_COMPONENTS] = 4;
    EXPECT_EQ(Capture({"v", "m", "pos[0]"}, 1), 3u);
    EXPECT_EQ(LogText(), " The number of variables specified in varyings is 3 and is greater than the constant "
                         "GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS = 2.\n"
                         " The number of components to capture in any output in varyings is 16 and is greater than "
                         "the constant GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS = 4.\n");
    EXPECT_EQ(Capture({"v", "pos[0]"}, 1), 0u);
}

TEST_F(XfbTest, WithoutLimitsNothingIsChecked)
{
    // The unknown name still takes a table slot, with a null symbol and location -1, so entries
    // keep the positions of the request. The repeated v is accepted too.
    EXPECT_EQ(Capture({"nope", "v", "v"}, 0, false), 0u);
    ASSERT_EQ(table.count, 3u);
    EXPECT_EQ(table.symbols[0], nullptr);
    EXPECT_EQ(table.first_locations[0], -1);
    EXPECT_EQ(table.first_locations[1], 12);
    EXPECT_NE(table.symbols[1]->precision, 1u) << "no promotion unless every name resolved";

    // The next call bypasses Capture, so the old table has to be released by hand. A null request
    // succeeds and yields an empty table.
    cpom_xfb_table_term(&table);
    EXPECT_EQ(cpom_link_transform_feedback(ctx, &table, &ProgramList(CPOM_PROGRAM_LIST_OUTPUTS), kVertex, nullptr,
                                           limits.data(), &log),
              0u);
    EXPECT_EQ(table.count, 0u);
}

TEST_F(XfbTest, NamePaths)
{
    const cpom_symbol_list &outputs = ProgramList(CPOM_PROGRAM_LIST_OUTPUTS);
    struct {
        const char *name;
        bool resolves;
        // Locations from the start of the variable to the named part: s.b is 1 because a takes one
        // location before it, and sa[1].c is 1 because element 0 takes one.
        uint32_t offset;
    } cases[] = {
        {"pos", true, 0},
        {"pos[0]", true, 0},
        {"pos[2]", true, 2},
        {"pos[01]", false, 0},
        {"pos[-1]", false, 0},
        {"pos[3]", false, 0},
        {"pos[1", false, 0},
        {"pos[]", false, 0},
        {"pos[1]x", false, 0},
        {"v[0]", false, 0},
        {"s.a", true, 0},
        {"s.b", true, 1},
        {"s.", false, 0},
        {"s.c", false, 0},
        {"v.x", false, 0},
        {"", false, 0},
        {"sa[1].c", true, 1},
        {"sa.c", false, 0},
        {"pos[99999999999]", false, 0},
    };
    for (const auto &c : cases) {
        cpom_name_path path{};
        EXPECT_EQ(cpom_name_path_resolve(&outputs, c.name, &path), c.resolves) << c.name;
        // For a refused name only the return value is checked; what the path then holds is not
        // relied on.
        if (c.resolves) {
            EXPECT_EQ(path.offset, c.offset) << c.name;
        }
    }

    // Members of a block without an instance name are found by their own names.
    Stage fs;
    fs.sets[linktest::kUniforms] = {Symbol{"Blk", r.block({{"first", r.vec(4), kUsed}, {"second", r.vec(4)}})}};
    Program p(r);
    p.Add(CPOM_SLOT_FRAGMENT, fs);
    // SetUp has already linked the vertex program, so the state is reset before the second link.
    // The outputs reference above belongs to the first link and is not used past this point.
    Reset();
    ASSERT_EQ(Link(p), 0u);
    cpom_name_path path{};
    // The path reports both ends: top is the enclosing block and element the member found in it.
    // The block's own name does not resolve, even though it is the name of the list entry.
    ASSERT_TRUE(cpom_name_path_resolve(&ProgramList(CPOM_MERGE_UNIFORM_BLOCKS), "second", &path));
    EXPECT_STREQ(path.top->name, "Blk");
    EXPECT_STREQ(path.element->name, "second");
    EXPECT_FALSE(cpom_name_path_resolve(&ProgramList(CPOM_MERGE_UNIFORM_BLOCKS), "Blk", &path));
}

} // namespace
