// The stand-in back end's stage binaries: shader texts with declaration
// lines compile through the entry points to stage binaries that read back
// with what they declared, and a "fail" line or a malformed declaration
// fails the shader with its log.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_standin_stage.h"
#include "tests/compiler/interface/ccomp_test_compile.h"

namespace {

using ccomp_test::common_of;
using ccomp_test::Compiled;
using ccomp_test::names_of;
using ccomp_test::shader_names_of;
using ccomp_test::stri;
using ccomp_test::symbol_named;

Compiled Compile(const std::vector<std::string> &texts, const std::vector<uint32_t> &stages,
                 uint32_t phases = CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END)
{
    std::vector<ccomp_test::Shader> shaders;
    // The two lists run in parallel: stages must have an entry for each text, as it is indexed
    // without a check.
    for (size_t k = 0; k < texts.size(); k++)
        shaders.push_back({texts[k], stages[k]});
    return ccomp_test::compile(ccomp_test::counting_request(), shaders, phases);
}

std::string Name(const cmpbe_chunk_STRI &s)
{
    return stri(s);
}

const cmpbe_chunk_CMMN *Common(const cmpbe_chunk_VBS2 *root)
{
    return common_of(root);
}

std::vector<std::string> Names(const cmpbe_chunk_SSYM &set)
{
    return names_of(set);
}

using Strings = std::vector<std::string>;

TEST(CcompStandinStageTest, DeclarationsBecomeTheStageBinarysSymbols)
{
    const std::string vertex = "#version 310 es\n"
                               "//! in vec4 position @3\n"
                               "//! in mat3x2 weights\n"
                               "//! out vec2 uv\n"
                               "//! uniform mat4 mvp\n"
                               "//! uniform vec4 tint[3]\n"
                               "//! uniform samplerCube sky @5\n"
                               "//! uniform image2D picture @1\n"
                               "//! block Lights @2 vec4 colour float power\n"
                               "void main() {}\n";
    Compiled c = Compile({vertex}, {CMPBE_STAGE_VERTEX});
    ASSERT_EQ(c.status, 0) << c.logs[0];
    EXPECT_EQ(c.logs[0], "");
    vbs2test::TestStream ts;
    cmpbe_chunk_VBS2 *root = nullptr;
    ASSERT_EQ(vbs2test::read_binary(ts, c.binaries[0], &root), 0u);
    ASSERT_NE(root->cver, nullptr);
    const cmpbe_chunk_CMMN *common = Common(root);
    // The language number follows the #version line: 310 es reads back as 4, and the tests below
    // see 2 for 300 es and 1 where a fragment shader has no such line.
    EXPECT_EQ(common->vela.lang, 4u);

    EXPECT_EQ(Names(common->sinp), (Strings{"position", "weights"}));
    EXPECT_EQ(common->sinp.symb[0].location, 3u);
    EXPECT_NE(common->sinp.symb[0].flags & (1u << 1), 0u) << "a location was given";
    // Bit 1 of the flags tells a given location from none, which the location field could not do
    // alone since 0 is a valid location.
    EXPECT_EQ(common->sinp.symb[1].flags & (1u << 1), 0u);
    // Attribute addresses: the explicit location, then the lowest free
    // slots (three for the matrix).
    EXPECT_EQ(common->sinp.symb[0].address, 3u);
    // position holds slot 3, which leaves slots 0 to 2 free, just wide enough for the three
    // columns of weights. The matrix thus lands in front of an input declared before it.
    EXPECT_EQ(common->sinp.symb[1].address, 0u);
    ASSERT_NE(common->sinp.symb[1].type.tpma, nullptr);
    // mat3x2 is three columns of two components, so the column count comes first in the name and
    // the vector size second.
    EXPECT_EQ(common->sinp.symb[1].type.tpma->nof_columns, 3u);
    EXPECT_EQ(common->sinp.symb[1].type.tpma->column_type.vector_size, 2u);

    // The text never declares gl_Position; a vertex stage gets it added behind the declared
    // outputs, which is why it is looked up at index 1.
    EXPECT_EQ(Names(common->sout), (Strings{"uv", "gl_Position"}));
    EXPECT_EQ(common->sout.symb[1].semantics, 64u);

    // The default block: mvp in slots 0-3, tint[3] in 4-6, the block too.
    EXPECT_EQ(Names(common->suni), (Strings{"mvp", "tint", "Lights"}));
    EXPECT_EQ(common->suni.symb[0].address, 0u);
    // Addresses in the default block are in bytes: mvp fills four slots of 16 bytes, so tint
    // starts at 64.
    EXPECT_EQ(common->suni.symb[1].address, 64u);
    ASSERT_NE(common->suni.symb[1].type.tpar, nullptr);
    EXPECT_EQ(common->suni.symb[1].type.tpar->array_size, 3u);
    ASSERT_EQ(common->ubuf.count, 1u);
    // The default block ends behind tint: 64 bytes for mvp and 3 * 16 for the array make 112.
    // Lights is listed among the uniforms but adds nothing to this size.
    EXPECT_EQ(common->ubuf.sizes[0], 112u);
    const cmpbe_chunk_TPIB *block = common->suni.symb[2].type.tpib;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(common->suni.symb[2].binding, 2u);
    // The upper 16 bits of a block's address hold its buffer number, which is separate from the
    // binding 2 written in the text.
    EXPECT_EQ(common->suni.symb[2].address >> 16, 14u) << "the first buffer after the reserved ones";
    ASSERT_EQ(block->nof_members, 2u);
    EXPECT_EQ(Name(block->tpse[1].name), "power");
    // The vec4 in front takes bytes 0 to 15, so the float follows at 16.
    EXPECT_EQ(block->tpse[1].offset, 16u);

    ASSERT_EQ(common->ssmp.count, 1u);
    EXPECT_EQ(Name(common->ssmp.symb[0].name), "sky");
    EXPECT_EQ(common->ssmp.symb[0].binding, 5u);
    // Binding and address are two different numbers: the text asks for binding 5, while the
    // address counts binding slots from 0 in the order of declaration.
    EXPECT_EQ(common->ssmp.symb[0].address, 0u);
    ASSERT_NE(common->ssmp.symb[0].type.tpsa, nullptr);
    EXPECT_EQ(common->ssmp.symb[0].type.tpsa->kind, 7u);
    ASSERT_EQ(common->simg.count, 1u);
    EXPECT_EQ(Name(common->simg.symb[0].name), "picture");
    ASSERT_NE(common->simg.symb[0].type.tpsa, nullptr);
    EXPECT_EQ(common->simg.symb[0].type.tpsa->kind, 49u);
    ASSERT_EQ(common->nof_ebin, 1u);
    EXPECT_NE(common->ebin[0].objc.size, 0u) << "machine code for the GPU program build";
}

// Plain uniforms may carry a location; unused ones are declared without
// use and, unless opaque, without storage.
TEST(CcompStandinStageTest, UniformLocationsAndUnusedUniforms)
{
    const std::string fragment = "#version 310 es\n"
                                 "//! out vec4 colour\n"
                                 "//! uniform vec4 lit @5\n"
                                 "//! unused uniform vec4 spare[2] @9\n"
                                 "//! unused uniform sampler2D idle @4\n"
                                 "//! uniform sampler2D pair[2]\n"
                                 "//! uniform samplerExternalOES camera\n"
                                 "//! uniform vec2 after\n";
    Compiled c = Compile({fragment}, {CMPBE_STAGE_FRAGMENT});
    ASSERT_EQ(c.status, 0) << c.logs[0];
    vbs2test::TestStream ts;
    cmpbe_chunk_VBS2 *root = nullptr;
    ASSERT_EQ(vbs2test::read_binary(ts, c.binaries[0], &root), 0u);
    const cmpbe_chunk_CMMN *common = Common(root);
    // The set lists plain uniforms alone; idle, pair and camera go to the sampler set, so the
    // indices below count within each set and not by text line.
    ASSERT_EQ(Names(common->suni), (Strings{"lit", "spare", "after"}));
    const cmpbe_chunk_SYMB *u = common->suni.symb;
    EXPECT_EQ(u[0].location, 5u);
    EXPECT_NE(u[0].flags & (1u << 1), 0u);
    EXPECT_NE(u[0].flags & (1u << 2), 0u) << "used";
    EXPECT_EQ(u[1].location, 9u);
    EXPECT_EQ(u[1].flags & (1u << 2), 0u) << "unused";
    EXPECT_EQ(u[1].address, 0xFFFFFFFFu) << "no storage";
    // lit fills bytes 0 to 15 and after follows at once. Had spare been given storage, its two
    // vec4 would have pushed after to 48.
    EXPECT_EQ(u[2].address, 16u) << "the unused array takes no slots";
    EXPECT_EQ(u[2].flags & (1u << 1), 0u);
    ASSERT_EQ(common->ssmp.count, 3u);
    EXPECT_EQ(common->ssmp.symb[0].flags & (1u << 2), 0u);
    EXPECT_EQ(common->ssmp.symb[0].binding, 4u) << "an opaque uniform keeps its binding";
    // Binding slots in declaration order, one per element.
    EXPECT_EQ(common->ssmp.symb[0].address, 0u) << "an opaque uniform keeps its slot";
    // idle holds slot 0 though it is unused, pair takes 1 and 2 for its two elements, and camera
    // therefore gets 3.
    EXPECT_EQ(common->ssmp.symb[1].address, 1u);
    EXPECT_EQ(common->ssmp.symb[2].address, 3u);
}

TEST(CcompStandinStageTest, StagesTakeTheirOwnRecords)
{
    // Three shaders go through one call, and each gets a binary at its own index. The third is
    // passed as a vertex shader, but its "stage" line asks for a fragment binary.
    Compiled c = Compile({"//! out vec4 colour\n//! out uvec2 ids @2\n", "//! local_size 8 4 2\n",
                          "//! stage fragment\n//! out vec4 colour\n"},
                         {CMPBE_STAGE_FRAGMENT, CMPBE_STAGE_COMPUTE, CMPBE_STAGE_VERTEX});
    ASSERT_EQ(c.status, 0);
    vbs2test::TestStream fs, cs, moved;
    cmpbe_chunk_VBS2 *f = nullptr, *k = nullptr, *m = nullptr;
    ASSERT_EQ(vbs2test::read_binary(fs, c.binaries[0], &f), 0u);
    ASSERT_EQ(vbs2test::read_binary(cs, c.binaries[1], &k), 0u);
    ASSERT_EQ(vbs2test::read_binary(moved, c.binaries[2], &m), 0u);

    ASSERT_NE(f->cfra, nullptr);
    EXPECT_EQ(Common(f)->vela.lang, 1u) << "no #version line: 1.00";
    EXPECT_EQ(Common(f)->sout.count, 0u) << "fragment outputs have their own record";
    ASSERT_NE(f->cfra->output_vars, nullptr);
    // The record is checked for null and for its count before the outputs are indexed; a fragment
    // shader without outputs has no such record at all, as the test of the empty main shows.
    ASSERT_EQ(f->cfra->output_vars->nb_outputs, 2u);
    EXPECT_EQ(Name(f->cfra->output_vars->outputs[0].name), "colour");
    // An output without "@" reads back with location 0; ids keeps the 2 it was given.
    EXPECT_EQ(f->cfra->output_vars->outputs[0].location, 0u);
    EXPECT_EQ(f->cfra->output_vars->outputs[1].location, 2u);

    ASSERT_NE(k->ccom, nullptr);
    ASSERT_NE(k->ccom->kern.workgroup_size, nullptr);
    EXPECT_EQ(k->ccom->kern.workgroup_size->x, 8u);
    EXPECT_EQ(k->ccom->kern.workgroup_size->z, 2u);

    // A "stage" line writes a fragment binary for the vertex shader.
    ASSERT_NE(m->cfra, nullptr);
    EXPECT_EQ(m->cver, nullptr);
    ASSERT_NE(m->cfra->output_vars, nullptr);
}

TEST(CcompStandinStageTest, FailuresCarryTheirLogs)
{
    struct Case {
        const char *text;
        const char *log;
        uint32_t errors;
    } cases[] = {
        {"//! fail 0:4: S0032: no default precision\n//! fail second line\n",
         "0:4: S0032: no default precision\n0:2: S0001: second line\n", 2},
        {"//! in vec4 a\n\n//! uniform vec5 b\n", "0:3: S0001: 'uniform' : malformed declaration\n", 1},
        {"//! in sampler2D s\n", "0:1: S0001: 'in' : malformed declaration\n", 1},
        {"//! block B vec4\n", "0:1: S0001: 'block' : malformed declaration\n", 1},
        {"//! uniform vec4 v[0]\n", "0:1: S0001: 'uniform' : malformed declaration\n", 1},
        {"//! stage pixel\n", "0:1: S0001: 'stage' : malformed declaration\n", 1},
        {"//! fail 3:9: F0003: a code the log knows\n", "3:9: F0003: a code the log knows\n", 1},
    };
    for (const Case &k : cases) {
        Compiled c = Compile({k.text}, {CMPBE_STAGE_FRAGMENT});
        EXPECT_EQ(c.status, 3) << k.text;
        // The log and error entries are read by index below, so a wrong count has to end the test
        // here.
        ASSERT_EQ(c.logs.size(), 1u);
        EXPECT_EQ(c.logs[0], k.log) << k.text;
        EXPECT_EQ(c.errors[0], k.errors) << k.text;
        EXPECT_TRUE(c.binaries[0].empty()) << k.text;
    }

    // The declarations are checked before the back end: the first failing
    // shader ends the call, and the one after it is not looked at.
    Compiled both = Compile({"//! fail broken\n", "//! out vec4 c\n"}, {CMPBE_STAGE_VERTEX, CMPBE_STAGE_FRAGMENT});
    EXPECT_EQ(both.status, 3);
    EXPECT_EQ(both.logs[0], "0:1: S0001: broken\n");
    EXPECT_TRUE(both.binaries[0].empty());
    // The second shader is well formed and still gets neither a binary nor a log, since the call
    // ended at the first.
    EXPECT_TRUE(both.binaries[1].empty());
    EXPECT_EQ(both.logs[1], "");
}

TEST(CcompStandinStageTest, AnEmptyMainCompilesToAStageWithoutSymbols)
{
    // The second text has a line of blanks where the first has its #version line; it must compile
    // all the same.
    Compiled c = Compile({"#version 300 es\nvoid main () {}\n", "               \nvoid main () {}\n"},
                         {CMPBE_STAGE_FRAGMENT, CMPBE_STAGE_VERTEX});
    ASSERT_EQ(c.status, 0) << c.logs[0] << c.logs[1];
    vbs2test::TestStream fs, vs;
    cmpbe_chunk_VBS2 *f = nullptr, *v = nullptr;
    ASSERT_EQ(vbs2test::read_binary(fs, c.binaries[0], &f), 0u);
    ASSERT_EQ(vbs2test::read_binary(vs, c.binaries[1], &v), 0u);
    ASSERT_NE(f->cfra, nullptr);
    EXPECT_EQ(Common(f)->vela.lang, 2u);
    // Without a declared output the fragment record carries a null pointer, not an empty list, so
    // a reader has to test it before use.
    EXPECT_EQ(f->cfra->output_vars, nullptr);
    // The output set is not empty here, as the next line finds gl_Position in it; shader_names_of
    // leaves that name out, where Names would list it.
    EXPECT_EQ(shader_names_of(Common(v)->sout), Strings{});
    EXPECT_NE(symbol_named(Common(v)->sout, "gl_Position"), nullptr);
}

// Stopping after the early passes gives the text form, which the back end
// alone finishes into the binary the whole compile makes.
TEST(CcompStandinStageTest, TheTextFormCarriesTheDeclarationsToTheBackEnd)
{
    const std::string text = "#version 310 es\n//! out vec4 colour @1\n//! uniform vec4 tint\n";
    // Without the back-end phase the binary slot holds the intermediate text in place of a stage
    // binary, and the call still succeeds.
    Compiled front = Compile({text}, {CMPBE_STAGE_FRAGMENT}, CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END);
    ASSERT_EQ(front.status, 0) << front.logs[0];
    std::string intermediate = ccomp_test::text_of(front.binaries[0]);
    // The length is given explicitly and only the first four bytes are compared, as the rest of
    // the form follows behind them.
    EXPECT_EQ(intermediate.compare(0, 4, std::string("BIR\x01", 4)), 0) << "the token form";
    EXPECT_NE(intermediate.find(text), std::string::npos) << "the declarations travel whole";
    // The intermediate text goes back in as if it were a shader source, with the back-end phase
    // alone.
    Compiled back = Compile({intermediate}, {CMPBE_STAGE_FRAGMENT}, CMPBE_PHASE_BACK_END);
    ASSERT_EQ(back.status, 0) << back.logs[0];
    Compiled whole = Compile({text}, {CMPBE_STAGE_FRAGMENT});
    ASSERT_EQ(whole.status, 0);
    // Comparing every byte also demands that the result does not depend on the road taken or on
    // the run; anything variable written into the binary would break this.
    EXPECT_EQ(back.binaries[0], whole.binaries[0]);
    EXPECT_EQ(ccomp_test::text_of(back.binaries[0]).compare(0, 4, "VBS2"), 0);
}

// A module built in LIR directly declares nothing: the symbol records the
// compiler made fill the sets of their address spaces, behind anything
// declared.
struct RecordSetCase {
    // One stage with its declaration text and the names expected in each set, in order. The order
    // matters, because declared symbols must come before the compiler's own.
    const char *name;
    uint32_t stage;
    const char *declarations;
    Strings inputs, outputs, uniforms, images, samplers;
};

TEST(CcompStandinStageTest, CompilerMadeRecordsFillTheSetsOfTheirAddressSpaces)
{
    // The address space alone decides the set, apart from "var", which is an input of a fragment
    // shader and an output of a vertex shader. "tls" belongs to none of the five sets and must
    // appear nowhere, so no case lists it.
    const struct {
        const char *name;
        uint32_t space;
    } made[] = {{"attr", 104}, {"var", 105}, {"uni", 100}, {"img", 106}, {"smp", 107}, {"tls", 3}};
    cmpbe_chunk_SYMD details[6] = {};
    cmpbe_chunk_TPGE leaf = {};
    leaf.scalar_type = 1;
    leaf.vector_size = 4;
    leaf.scalar_size = 2;
    // The vector gets its full size here and never grows, so the pointers taken into it in the
    // loop stay valid through all the cases. The details and the leaf type are pointed at in the
    // same way and must live as long.
    std::vector<cmpbe_chunk_SYMB> records(6);
    std::vector<const cmpbe_chunk_SYMB *> pointers;
    for (size_t i = 0; i < records.size(); i++) {
        details[i].addressspace = made[i].space;
        // The name is a length and a pointer to the literal, without the closing zero.
        records[i].name.size = uint32_t(strlen(made[i].name));
        records[i].name.data = reinterpret_cast<uint8_t *>(const_cast<char *>(made[i].name));
        records[i].type.tpge = &leaf;
        // The index serves as address, so each record can be recognised after the round trip:
        // "smp" is the fifth and carries 4.
        records[i].address = uint32_t(i);
        records[i].symd = &details[i];
        pointers.push_back(&records[i]);
    }
    const RecordSetCase cases[] = {
        {"fragment", CMPBE_STAGE_FRAGMENT, "", {"attr", "var"}, {}, {"uni"}, {"img"}, {"smp"}},
        {"vertex", CMPBE_STAGE_VERTEX, "", {"attr"}, {"gl_Position", "var"}, {"uni"}, {"img"}, {"smp"}},
        {"behind the declared ones",
         CMPBE_STAGE_FRAGMENT,
         "//! uniform vec4 tint\n",
         {"attr", "var"},
         {},
         {"tint", "uni"},
         {"img"},
         {"smp"}},
    };
    for (const RecordSetCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        std::vector<uint8_t> binary;
        // The same records are passed for each case, so the call must leave them as they were for
        // the next one to get the same names. The declaration text is passed with its length,
        // which is 0 in the first two cases.
        ASSERT_EQ(
            cmpbep_standin_compile_stage(c.declarations, strlen(c.declarations), c.stage, &log, &binary, &pointers),
            uint32_t(CMPBEP_STANDIN_COMPILED))
            << log;
        vbs2test::TestStream ts;
        cmpbe_chunk_VBS2 *root = nullptr;
        ASSERT_EQ(vbs2test::read_binary(ts, binary, &root), 0u);
        const cmpbe_chunk_CMMN *common = Common(root);
        ASSERT_NE(common, nullptr);
        EXPECT_EQ(Names(common->sinp), c.inputs);
        EXPECT_EQ(Names(common->sout), c.outputs);
        EXPECT_EQ(Names(common->suni), c.uniforms);
        EXPECT_EQ(Names(common->simg), c.images);
        EXPECT_EQ(Names(common->ssmp), c.samplers);
        ASSERT_EQ(common->ssmp.count, 1u);
        // The stage compiler must not hand out a slot of its own here: a sampler declared in the
        // text would have got 0, as the only one in its set.
        EXPECT_EQ(common->ssmp.symb[0].address, 4u) << "the record as it was made";
    }
}

} // namespace
