// The location rules of interface blocks and fragment outputs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/compiler/essl/essl_verdict_cases.h"

namespace {

using essl_test::expect_verdicts;
using essl_test::FrontendSession;
using essl_test::global_named;
using essl_test::VerdictCase;

const uint32_t vertex = 1;
const uint32_t fragment = 2;

// Each of these prefixes starts with its own #version line, so a shader uses exactly one of them
// and puts it first.
const std::string es300 = "#version 300 es\nprecision mediump float;\n";
// Sets no default precision. Vertex shaders have one built in for float, while the fragment rows
// add their own precision line after this prefix.
const std::string io_blocks = "#version 310 es\n#extension GL_OES_shader_io_blocks : enable\n";
// Raises the highest output location from 3 to 7, as the rows with locations 7 and 8 show.
const std::string increased = "#version 310 es\n#extension GL_QOR_increased_rt : enable\nprecision mediump float;\n";
const std::string pls = "#version 300 es\n#extension GL_EXT_shader_pixel_local_storage : enable\n"
                        "precision mediump float;\n";
// Written in the vertex shaders so that the warning about an unwritten gl_Position stays out of
// their logs.
const std::string position = "gl_Position = vec4(0.0);";

// One output may go without a location. With two, both need one, and the order of the located and
// the unlocated declaration makes no difference.
TEST(EsslLocations, FragmentOutputs)
{
    // An array is checked element by element: a[3] from location 1 takes 1, 2 and 3 and fits,
    // while from location 2 it needs 4, and that element's location is the one named in the
    // message. a[2] from location 0 takes 0 and 1, so b at 1 collides with its second element.
    const VerdictCase cases[] = {
        {fragment, es300 + "out vec4 a;\nvoid main() { a = vec4(1.0); }\n", nullptr, 0},
        {fragment, es300 + "out vec4 a;\nout vec4 b;\nvoid main() {}\n",
         "S0060: Multiple output variables defined. Location must be specified for all outputs.\n", 1},
        {fragment, es300 + "layout(location = 1) out vec4 a;\nout vec4 b;\nvoid main() {}\n",
         "S0060: Multiple output variables defined. Location must be specified for all outputs.\n", 1},
        {fragment, es300 + "out vec4 b;\nlayout(location = 1) out vec4 a;\nvoid main() {}\n",
         "S0060: Multiple output variables defined. Location must be specified for all outputs.\n", 1},
        {fragment, es300 + "layout(location = 0) out vec4 a;\nlayout(location = 1) out vec4 b;\nvoid main() {}\n",
         nullptr, 0},
        {fragment, es300 + "layout(location = 2) out vec4 a;\nlayout(location = 2) out vec4 b;\nvoid main() {}\n",
         "S0059: Invalid layout qualifier ('location = 2') for variable 'b'. Same location value was used earlier\n",
         1},
        {fragment, es300 + "layout(location = 4) out vec4 a;\nvoid main() {}\n",
         "S0059: Invalid layout qualifier ('location = 4', maximum allowed value is 3) for variable 'a'\n", 1},
        {fragment, increased + "layout(location = 7) out vec4 a;\nvoid main() {}\n", nullptr, 0},
        {fragment, increased + "layout(location = 8) out vec4 a;\nvoid main() {}\n",
         "S0059: Invalid layout qualifier ('location = 8', maximum allowed value is 7) for variable 'a'\n", 1},
        // An array claims one location per element; the third is past 3.
        {fragment, es300 + "layout(location = 1) out vec4 a[3];\nvoid main() {}\n", nullptr, 0},
        {fragment, es300 + "layout(location = 2) out vec4 a[3];\nvoid main() {}\n",
         "S0059: Invalid layout qualifier ('location = 4', maximum allowed value is 3) for variable 'a'\n", 1},
        {fragment, es300 + "layout(location = 0) out vec4 a[2];\nlayout(location = 1) out vec4 b;\nvoid main() {}\n",
         "Same location value was used earlier\n", 1},
        // An unlocated array takes 0 upwards, and so leaves outputs unlocated.
        {fragment, es300 + "out vec4 a[2];\nvoid main() {}\n", nullptr, 0},
    };
    expect_verdicts(cases);
}

TEST(EsslLocations, AnOutputWithoutLocationGetsZero)
{
    FrontendSession s;
    ASSERT_TRUE(s.run(es300 + "out vec4 a;\nvoid main() { a = vec4(1.0); }\n", fragment)) << s.log_text();
    // The location given by default is written back into the symbol's qualifiers, so later readers
    // need no special case for an output declared without one.
    EXPECT_EQ(global_named(s, "a")->qualifiers.location, 0u);
}

// Calls the claim function directly on the checker left by a finished run. The order matters: the
// placeholder claim on slot 2 comes first, and the named claim on the same slot then succeeds
// because the slot was left free.
TEST(EsslLocations, PlaceholderNamesClaimNoSlot)
{
    FrontendSession s;
    ASSERT_TRUE(s.run(es300 + "layout(location = 1) out vec4 a;\nvoid main() {}\n", fragment)) << s.log_text();
    essl_typecheck_context *checker = &s.frontend->checker;
    // The checker keeps its outputs as untyped pointers to declaration nodes. The one for a is
    // reused for the extra claims, which need a declaration but bring their own names.
    essl_node *declaration = static_cast<essl_node *>(checker->outputs.items[0]);
    EXPECT_EQ(checker->output_slots[1].state, ESSL_OUTPUT_SLOT_EXPLICIT);
    EXPECT_EQ(checker->output_slots[1].variable, global_named(s, "a"));
    // The numbers after the name are its length, 5, and the slot, 2. The claim reports success and
    // yet takes nothing.
    ASSERT_TRUE(essl_claim_output_location(checker, declaration, "<tmp>", 5, 2, ESSL_OUTPUT_SLOT_EXPLICIT));
    EXPECT_EQ(checker->output_slots[2].state, ESSL_OUTPUT_SLOT_FREE);
    ASSERT_TRUE(essl_claim_output_location(checker, declaration, "b", 1, 2, ESSL_OUTPUT_SLOT_IMPLICIT));
    EXPECT_EQ(checker->output_slots[2].state, ESSL_OUTPUT_SLOT_IMPLICIT);
    // An implicit claim meeting a taken slot is the several-outputs case.
    EXPECT_FALSE(essl_claim_output_location(checker, declaration, "c", 1, 1, ESSL_OUTPUT_SLOT_IMPLICIT));
    EXPECT_NE(s.log_text().find("Multiple output variables defined"), std::string::npos) << s.log_text();
}

TEST(EsslLocations, BlockMembersFollowTheBlockLocation)
{
    FrontendSession s;
    // Each member starts where the one before it ends. The vec4 takes 3, the mat4 takes one
    // location per column, 4 to 7, the array of two takes 8 and 9, and d gets 10.
    ASSERT_TRUE(s.run(io_blocks + "layout(location = 3) out Block { vec4 a; mat4 b; vec4 c[2]; vec4 d; } blk;\n" +
                          "void main() { " + position + " }\n",
                      vertex))
        << s.log_text();
    const essl_type *block = global_named(s, "blk")->type;
    std::vector<uint64_t> locations;
    // The member list is in declaration order, so the collected locations can be compared with the
    // expected ones as a whole.
    for (const essl_var_decl *m = block->members; m != nullptr; m = m->next)
        locations.push_back(m->qualifiers.location);
    EXPECT_EQ(locations, (std::vector<uint64_t>{3, 4, 8, 10}));
}

TEST(EsslLocations, BlockMemberRules)
{
    const std::string main = "void main() { " + position + " }\n";
    const std::string fmain = "void main() {}\n";
    // The first member decides whether all members or none carry a location. Vertex outputs may go
    // up to 31 and fragment inputs up to 30. In the overlap row a[2] covers 4 and 5, so b at 5 and
    // d at 4 both collide while c at 6 doesn't, which makes two errors. In the last row the huge
    // array covers 31 as well, so only b is reported.
    const VerdictCase cases[] = {
        {vertex, io_blocks + "out Block { layout(location = 0) vec4 a; vec4 b; } blk;\n" + main,
         "S0060: Location must be specified for all members because the first member has a location specified.\n", 1},
        {vertex, io_blocks + "out Block { vec4 a; layout(location = 2) vec4 b; } blk;\n" + main,
         "S0060: Location must not be specified for any of the member because the first member does not have a "
         "location specified.\n",
         1},
        {vertex, io_blocks + "out Block { vec4 a; vec4 b; } blk;\n" + main, nullptr, 0},
        {vertex, io_blocks + "out Block { layout(location = 31) vec4 a; } blk;\n" + main, nullptr, 0},
        {vertex, io_blocks + "out Block { layout(location = 32) vec4 a; } blk;\n" + main,
         "S0059: Invalid layout qualifier ('location = 32', maximum allowed value is 31)'\n", 1},
        {fragment, io_blocks + "precision mediump float;\nin Block { layout(location = 31) vec4 a; } blk;\n" + fmain,
         "S0059: Invalid layout qualifier ('location = 31', maximum allowed value is 30)'\n", 1},
        {fragment, io_blocks + "precision mediump float;\nin Block { layout(location = 30) vec4 a; } blk;\n" + fmain,
         nullptr, 0},
        // From a block location the running location passes the limit.
        {vertex, io_blocks + "layout(location = 30) out Block { vec4 a; vec4 b; vec4 c; } blk;\n" + main,
         "S0059: Invalid layout qualifier ('location = 32', maximum allowed value is 31)'\n", 1},
        // Overlaps are reported and the members after them still visited.
        {vertex,
         io_blocks +
             "out Block { layout(location = 4) vec4 a[2]; layout(location = 5) vec4 b; "
             "layout(location = 6) vec4 c; layout(location = 4) vec4 d; } blk;\n" +
             main,
         "S0059: Invalid layout qualifier ('location = 5' specified earlier in the block).'\n", 2},
        // A member past 31 locations marks only what a 32-bit mask holds.
        {vertex,
         io_blocks + "out Block { layout(location = 0) vec4 a[100000]; layout(location = 31) vec4 b; } blk;\n" + main,
         "S0059: Invalid layout qualifier ('location = 31' specified earlier in the block).'\n", 1},
    };
    expect_verdicts(cases);
}

TEST(EsslLocations, OverlapsNameTheHighestLocation)
{
    FrontendSession s;
    // The mat3 takes 4, 5 and 6, and b[2] takes 5 and 6. They share two locations, and the message
    // names the higher one, 6.
    EXPECT_FALSE(s.run(io_blocks + "out Block { layout(location = 4) mat3 a; layout(location = 5) vec2 b[2]; } blk;\n" +
                           "void main() { " + position + " }\n",
                       vertex));
    EXPECT_NE(s.log_text().find("'location = 6' specified earlier"), std::string::npos) << s.log_text();
}

TEST(EsslLocations, LocalStorageAndRegularOutputs)
{
    const std::string block = "__pixel_localEXT Local { layout(rgba8) highp vec4 color; } local;\n";
    // What counts is what the shader writes. Writing only the block, or only o at location 0, is
    // accepted. Once the block is written it holds location 0, so an o declared there collides
    // even if it is never written. At location 1 there is no collision, but writing both is still
    // an error.
    const VerdictCase cases[] = {
        {fragment, pls + block + "layout(location = 1) out vec4 o;\nvoid main() { local.color = vec4(0.0); }\n",
         nullptr, 0},
        {fragment,
         pls + block + "layout(location = 1) out vec4 o;\nvoid main() { local.color = vec4(0.0); o = vec4(1.0); }\n",
         "L0001: It is an error to write to the regular output variable 'o' and the local storage block 'local'\n", 1},
        {fragment, pls + block + "layout(location = 0) out vec4 o;\nvoid main() { local.color = vec4(0.0); }\n",
         "Same location value was used earlier\n", 1},
        {fragment, pls + block + "layout(location = 0) out vec4 o;\nvoid main() { o = vec4(0.0); }\n", nullptr, 0},
    };
    expect_verdicts(cases);
}

TEST(EsslLocations, ALocalStorageBlockWithoutInstanceNameIsOneOutput)
{
    FrontendSession s;
    EXPECT_FALSE(s.run(pls +
                           "__pixel_localEXT Local { layout(rgba8) highp vec4 color; layout(rg16f) highp vec2 f; };\n" +
                           "layout(location = 1) out vec4 o;\nvoid main() { color = vec4(0.0); o = vec4(1.0); }\n",
                       fragment));
    // The block has two members but is one entry, and o is the other.
    EXPECT_EQ(s.frontend->checker.outputs.count, 2u);
    // The write error also has to appear once for the block and not once for each of its members.
    EXPECT_EQ(essl_test::occurrences(s.log_text(), "It is an error to write to the regular output variable 'o' and "
                                                   "the local storage block"),
              1u)
        << s.log_text();
}

// A yuv output allows no other output beside it. An array of two counts as several outputs even
// though it is one declaration, and a write to gl_FragDepth is refused with a message of its own.
// Each shader runs in its own session so that its log can be searched separately.
TEST(EsslLocations, YuvOutputStandsAlone)
{
    const std::string yuv = "#version 300 es\n#extension GL_EXT_YUV_target : enable\nprecision mediump float;\n";
    const char *const message =
        "S0060: Illegal to declare multiple fragment outputs when using the 'yuv' layout qualifier.\n";
    FrontendSession s;
    ASSERT_TRUE(s.run(yuv + "layout(yuv) out vec4 a;\nvoid main() {}\n", fragment)) << s.log_text();
    EXPECT_EQ(s.frontend->layout.yuv_output, 1u);
    FrontendSession t;
    EXPECT_FALSE(t.run(yuv + "layout(yuv) out vec4 a;\nlayout(location = 1) out vec4 b;\nvoid main() {}\n", fragment));
    EXPECT_NE(t.log_text().find(message), std::string::npos) << t.log_text();
    FrontendSession u;
    EXPECT_FALSE(u.run(yuv + "layout(yuv) out vec4 a[2];\nvoid main() {}\n", fragment));
    EXPECT_NE(u.log_text().find(message), std::string::npos) << u.log_text();
    FrontendSession v;
    EXPECT_FALSE(v.run(yuv + "layout(yuv) out vec4 a;\nvoid main() { gl_FragDepth = 0.5; }\n", fragment));
    EXPECT_NE(v.log_text().find("gl_FragDepth is written to while using yuv output format"), std::string::npos)
        << v.log_text();
}

} // namespace
