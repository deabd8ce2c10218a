// The stand-in compile entry points: shader texts with declaration lines
// compile to stage binaries that read back with what they declared, a
// "fail" line or a malformed declaration fails the shader with its log,
// and any other text fails as before.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "compiler/interface/vexa_ccomp_compile.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "tests/compiler/vbs2/vbs2_test_util.h"

namespace {

// The compile request takes its memory functions as callbacks with a 32-bit size; malloc and free
// stand behind them.
void *request_alloc(uint32_t size)
{
    return malloc(size);
}
void request_free(void *block)
{
    free(block);
}

// What a compile returned, copied out so that it outlives the result it came from. Entry k of logs
// and binaries belongs to shader k, and both stay empty when the call gives no result array. A
// status of -1 means no call has filled it in.
struct Compiled {
    int status = -1;
    std::vector<std::string> logs;
    std::vector<std::vector<uint8_t>> binaries;
};

// Runs the texts through one compile call and collects a log and a binary for each. stages needs
// an entry per text, since the call gets a single count for its arrays. The default phases take a
// shader all the way to a stage binary; a test passes fewer to stop early or to start from an
// intermediate.
Compiled Compile(const std::vector<std::string> &texts, const std::vector<uint32_t> &stages,
                 uint32_t phases = CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END)
{
    cmpbe_v2_compile_request request{};
    request.alloc = request_alloc;
    request.free = request_free;
    std::vector<const char *> sources;
    std::vector<uint64_t> lengths;
    std::vector<cmpbe_v2_shader_options> options(texts.size());
    for (const std::string &t : texts) {
        // Points into the caller's strings, which stay alive for the call. The length goes along
        // with each pointer.
        sources.push_back(t.data());
        lengths.push_back(t.size());
    }
    // Stays null if the call hands back nothing, and the loop below is then skipped.
    cmpbe_v2_compilation_result *result = nullptr;
    Compiled out;
    out.status = cmpbe_v2_compile_multiple_shaders(&request, uint32_t(texts.size()), sources.data(), lengths.data(),
                                                   options.data(), stages.data(), phases, 0, nullptr, &result);
    for (size_t k = 0; result != nullptr && k < texts.size(); k++) {
        out.logs.push_back(result[k].info_log != nullptr ? result[k].info_log : "");
        auto *b = static_cast<const uint8_t *>(result[k].binary);
        // A failed shader has a null binary, which becomes an empty vector: the size is added just
        // for a non-null pointer.
        out.binaries.emplace_back(b, b + (b != nullptr ? result[k].binary_size : 0));
    }
    // The logs and binaries were copied above, so nothing in out refers to the memory released
    // here.
    cmpbe_v2_free_compilation_result(result);
    return out;
}

// Builds the string from the stored size and does not look for a terminator.
std::string Name(const cmpbe_chunk_STRI &s)
{
    return std::string(reinterpret_cast<const char *>(s.data), s.size);
}

// Finds the symbols and version common to the stages, whichever stage record the root carries. It
// takes the first record that is set and gives null when there is none; callers use the result
// unchecked, so they need a root with a stage record.
const cmpbe_chunk_CMMN *Common(const cmpbe_chunk_VBS2 *root)
{
    if (root->cver != nullptr)
        return &root->cver->cmmn;
    if (root->cfra != nullptr)
        return &root->cfra->cmmn;
    if (root->ccom != nullptr)
        return &root->ccom->cmmn;
    if (root->ctsc != nullptr)
        return &root->ctsc->cmmn;
    if (root->ctse != nullptr)
        return &root->ctse->cmmn;
    return root->cgeo != nullptr ? &root->cgeo->cmmn : nullptr;
}

// Keeps the order of the set, so comparing the result checks the order of the symbols as well as
// their names.
std::vector<std::string> Names(const cmpbe_chunk_SSYM &set)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < set.count; i++)
        names.push_back(Name(set.symb[i].name));
    return names;
}

using Strings = std::vector<std::string>;

TEST(CcompCompileStandinTest, DeclarationsBecomeTheStageBinarysSymbols)
{
    // Each "//!" line declares one symbol. The number after @ is a location for the input, and a
    // binding for the sampler, the image and the block. weights, uv, mvp and tint leave it out to
    // cover that path too.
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
    // The language number follows the #version line: 310 es gives 4 here, while other tests see 2
    // for 300 es and 1 without a line.
    EXPECT_EQ(common->vela.lang, 4u);

    EXPECT_EQ(Names(common->sinp), (Strings{"position", "weights"}));
    EXPECT_EQ(common->sinp.symb[0].location, 3u);
    EXPECT_NE(common->sinp.symb[0].flags & (1u << 1), 0u) << "a location was given";
    EXPECT_EQ(common->sinp.symb[1].flags & (1u << 1), 0u);
    ASSERT_NE(common->sinp.symb[1].type.tpma, nullptr);
    // mat3x2 is three columns of two components, so the column type is a vec2.
    EXPECT_EQ(common->sinp.symb[1].type.tpma->nof_columns, 3u);
    EXPECT_EQ(common->sinp.symb[1].type.tpma->column_type.vector_size, 2u);

    // gl_Position is not declared in the text; the vertex stage adds it after the declared
    // outputs.
    EXPECT_EQ(Names(common->sout), (Strings{"uv", "gl_Position"}));
    EXPECT_EQ(common->sout.symb[1].semantics, 64u);

    // The default block: mvp in slots 0-3, tint[3] in 4-6, the block too.
    EXPECT_EQ(Names(common->suni), (Strings{"mvp", "tint", "Lights"}));
    EXPECT_EQ(common->suni.symb[0].address, 0u);
    // Addresses in the default block count bytes, 16 to a slot: mvp has four columns and fills 0
    // to 63, so tint starts at 64. Its three elements add 48, which makes the buffer 112 bytes.
    EXPECT_EQ(common->suni.symb[1].address, 64u);
    ASSERT_NE(common->suni.symb[1].type.tpar, nullptr);
    EXPECT_EQ(common->suni.symb[1].type.tpar->array_size, 3u);
    // Lights is listed among the uniforms but adds nothing to the default block's size.
    ASSERT_EQ(common->ubuf.count, 1u);
    EXPECT_EQ(common->ubuf.sizes[0], 112u);
    const cmpbe_chunk_TPIB *block = common->suni.symb[2].type.tpib;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(common->suni.symb[2].binding, 2u);
    // The upper 16 bits of a block's address hold its buffer number, which is separate from the
    // binding given with @2.
    EXPECT_EQ(common->suni.symb[2].address >> 16, 14u) << "the first buffer after the reserved ones";
    ASSERT_EQ(block->nof_members, 2u);
    EXPECT_EQ(Name(block->tpse[1].name), "power");
    // colour is a vec4 and takes bytes 0 to 15, so power follows at 16.
    EXPECT_EQ(block->tpse[1].offset, 16u);

    ASSERT_EQ(common->ssmp.count, 1u);
    EXPECT_EQ(Name(common->ssmp.symb[0].name), "sky");
    EXPECT_EQ(common->ssmp.symb[0].binding, 5u);
    // The binding and the address are different things: sky asks for binding 5 but is the first
    // sampler and so gets slot 0.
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
TEST(CcompCompileStandinTest, UniformLocationsAndUnusedUniforms)
{
    // Mixes used and unused, plain and opaque, single and array uniforms, so that the order and
    // the gaps in the addresses show what takes storage. On the plain uniforms @ is a location, on
    // the sampler a binding.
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
    // Samplers go to a set of their own, and an unused plain uniform is still listed in its
    // declared place.
    ASSERT_EQ(Names(common->suni), (Strings{"lit", "spare", "after"}));
    const cmpbe_chunk_SYMB *u = common->suni.symb;
    EXPECT_EQ(u[0].location, 5u);
    EXPECT_NE(u[0].flags & (1u << 1), 0u);
    EXPECT_NE(u[0].flags & (1u << 2), 0u) << "used";
    EXPECT_EQ(u[1].location, 9u);
    EXPECT_EQ(u[1].flags & (1u << 2), 0u) << "unused";
    EXPECT_EQ(u[1].address, 0xFFFFFFFFu) << "no storage";
    // lit fills bytes 0 to 15 and after follows at once. Had spare's two elements been given
    // storage, after would sit at 48.
    EXPECT_EQ(u[2].address, 16u) << "the unused array takes no slots";
    EXPECT_EQ(u[2].flags & (1u << 1), 0u);
    ASSERT_EQ(common->ssmp.count, 3u);
    EXPECT_EQ(common->ssmp.symb[0].flags & (1u << 2), 0u);
    EXPECT_EQ(common->ssmp.symb[0].binding, 4u) << "an opaque uniform keeps its binding";
    // Binding slots in declaration order, one per element.
    EXPECT_EQ(common->ssmp.symb[0].address, 0u) << "an opaque uniform keeps its slot";
    // idle has slot 0, the two elements of pair take 1 and 2, and camera comes next at 3.
    EXPECT_EQ(common->ssmp.symb[1].address, 1u);
    EXPECT_EQ(common->ssmp.symb[2].address, 3u);
}

TEST(CcompCompileStandinTest, StagesTakeTheirOwnRecords)
{
    // Three shaders in one call, each with its own stage; the binaries come back in the same
    // order.
    Compiled c = Compile({"//! out vec4 colour\n//! out uvec2 ids @2\n", "//! local_size 8 4 2\n",
                          "//! stage fragment\n//! out vec4 colour\n"},
                         {CMPBE_STAGE_FRAGMENT, CMPBE_STAGE_COMPUTE, CMPBE_STAGE_VERTEX});
    ASSERT_EQ(c.status, 0);
    // One stream per binary, since the three roots are used side by side below.
    vbs2test::TestStream fs, cs, moved;
    cmpbe_chunk_VBS2 *f = nullptr, *k = nullptr, *m = nullptr;
    ASSERT_EQ(vbs2test::read_binary(fs, c.binaries[0], &f), 0u);
    ASSERT_EQ(vbs2test::read_binary(cs, c.binaries[1], &k), 0u);
    ASSERT_EQ(vbs2test::read_binary(moved, c.binaries[2], &m), 0u);

    ASSERT_NE(f->cfra, nullptr);
    EXPECT_EQ(Common(f)->vela.lang, 1u) << "no #version line: 1.00";
    EXPECT_EQ(Common(f)->sout.count, 0u) << "fragment outputs have their own record";
    ASSERT_NE(f->cfra->output_vars, nullptr);
    ASSERT_EQ(f->cfra->output_vars->nb_outputs, 2u);
    EXPECT_EQ(Name(f->cfra->output_vars->outputs[0].name), "colour");
    // An output without @ gets location 0 here, and ids keeps the 2 it asked for.
    EXPECT_EQ(f->cfra->output_vars->outputs[0].location, 0u);
    EXPECT_EQ(f->cfra->output_vars->outputs[1].location, 2u);

    ASSERT_NE(k->ccom, nullptr);
    ASSERT_NE(k->ccom->kern.workgroup_size, nullptr);
    // The numbers of local_size are x, y and z in that order: 8, 4 and 2.
    EXPECT_EQ(k->ccom->kern.workgroup_size->x, 8u);
    EXPECT_EQ(k->ccom->kern.workgroup_size->z, 2u);

    // A "stage" line writes a fragment binary for the vertex shader.
    ASSERT_NE(m->cfra, nullptr);
    // The stage named in the text wins over the one passed to the call, and the binary holds no
    // vertex record beside it.
    EXPECT_EQ(m->cver, nullptr);
    ASSERT_NE(m->cfra->output_vars, nullptr);
}

TEST(CcompCompileStandinTest, FailuresCarryTheirLogs)
{
    // The log has to match as a whole. "fail" lines are joined in order, each ended by a newline.
    // A malformed declaration is reported with its keyword and its line, counted from 1 with blank
    // lines included: the vec5 uniform follows an empty second line and is reported at 0:3.
    struct Case {
        const char *text;
        const char *log;
    } cases[] = {
        {"//! fail 0:4: S0032: no default precision\n//! fail second line\n",
         "0:4: S0032: no default precision\nsecond line\n"},
        {"//! in vec4 a\n\n//! uniform vec5 b\n", "0:3: S0001: 'uniform' : malformed declaration\n"},
        {"//! in sampler2D s\n", "0:1: S0001: 'in' : malformed declaration\n"},
        {"//! block B vec4\n", "0:1: S0001: 'block' : malformed declaration\n"},
        {"//! uniform vec4 v[0]\n", "0:1: S0001: 'uniform' : malformed declaration\n"},
        {"//! stage pixel\n", "0:1: S0001: 'stage' : malformed declaration\n"},
        {"void main() { gl_FragColor = vec4(1.0); }\n",
         "0:0: L0000: The shader compiler is not available in this build\n"},
    };
    for (const Case &k : cases) {
        Compiled c = Compile({k.text}, {CMPBE_STAGE_FRAGMENT});
        EXPECT_EQ(c.status, 3) << k.text;
        // Stops before the indexing below if the call gave no result for the shader.
        ASSERT_EQ(c.logs.size(), 1u);
        EXPECT_EQ(c.logs[0], k.log) << k.text;
        EXPECT_TRUE(c.binaries[0].empty()) << k.text;
    }

    // One failing shader fails the call; the other still has its binary.
    Compiled both = Compile({"//! out vec4 c\n", "//! fail broken\n"}, {CMPBE_STAGE_FRAGMENT, CMPBE_STAGE_VERTEX});
    // The status speaks for the whole call, so a caller has to look at each result to see which
    // shader failed. Results keep their places: 0 has the binary and 1 has the log.
    EXPECT_EQ(both.status, 3);
    EXPECT_FALSE(both.binaries[0].empty());
    EXPECT_EQ(both.logs[1], "broken\n");
}

TEST(CcompCompileStandinTest, AnEmptyMainCompilesToAStageWithoutSymbols)
{
    // Neither text has a "//!" line. An empty main is accepted all the same, with a #version line
    // or with blanks in its place.
    Compiled c = Compile({"#version 300 es\nvoid main () {}\n", "               \nvoid main () {}\n"},
                         {CMPBE_STAGE_FRAGMENT, CMPBE_STAGE_VERTEX});
    ASSERT_EQ(c.status, 0);
    vbs2test::TestStream fs, vs;
    cmpbe_chunk_VBS2 *f = nullptr, *v = nullptr;
    ASSERT_EQ(vbs2test::read_binary(fs, c.binaries[0], &f), 0u);
    ASSERT_EQ(vbs2test::read_binary(vs, c.binaries[1], &v), 0u);
    ASSERT_NE(f->cfra, nullptr);
    EXPECT_EQ(Common(f)->vela.lang, 2u);
    // Without outputs the record is left out altogether, so a reader has to check for null before
    // asking for a count.
    EXPECT_EQ(f->cfra->output_vars, nullptr);
    // The output added by the vertex stage is there even when the text declares nothing.
    EXPECT_EQ(Names(Common(v)->sout), (Strings{"gl_Position"}));
}

TEST(CcompCompileStandinTest, TheFrontEndHandsTheTextOnAndTheBackEndCompilesIt)
{
    const std::string text = "//! out vec4 colour\n";
    // Without the back-end phase no stage binary is made; the result's binary is the shader text
    // itself, byte for byte.
    Compiled front = Compile({text}, {CMPBE_STAGE_FRAGMENT}, CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END);
    ASSERT_EQ(front.status, 0);
    std::string intermediate(front.binaries[0].begin(), front.binaries[0].end());
    EXPECT_EQ(intermediate, text);
    // The intermediate goes in as an ordinary source, with the back-end phase alone.
    Compiled back = Compile({intermediate}, {CMPBE_STAGE_FRAGMENT}, CMPBE_PHASE_BACK_END);
    ASSERT_EQ(back.status, 0);
    // The first four bytes tell a stage binary from text that was merely passed on.
    EXPECT_EQ(std::string(back.binaries[0].begin(), back.binaries[0].begin() + 4), "VBS2");
}

} // namespace
