// The compile entry points: the phases a mask asks for, the front end's
// verdicts in the logs, the shader's interface in the binary, the settings
// the contexts get, and a clean end after any failed allocation.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_standin_stage.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/text/vexa_lir_text.h"
#include "compiler/lir/vexa_lir.h"
#include "tests/compiler/interface/ccomp_test_compile.h"

namespace {

using ccomp_test::Compiled;
using ccomp_test::CountingAllocator;
using ccomp_test::Shader;
using Strings = std::vector<std::string>;

// Default mask of the Compile helper: front, middle and back end in one call, so a successful
// compile ends in a stage binary instead of intermediate text.
const uint32_t kAll = CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END;

// SetUp clears the allocator's counters before it builds the request, and TearDown demands that no
// counted block is still live. A test that calls the interface directly must therefore release its
// result before it ends.
class CcompCompileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        CountingAllocator::reset();
        request = ccomp_test::counting_request();
    }
    void TearDown() override
    {
        // The hook outlives a test, and a failed ASSERT returns from the test body early. Clearing
        // it here keeps a recording or refusing hook out of the tests that follow.
        lir2llvm_set_test_hook(nullptr);
        EXPECT_EQ(CountingAllocator::live.load(), 0) << "a block of the caller's allocator was not released";
    }
    // Passes the fixture's request as it stands at that moment, so a test changes the fields of
    // request first and then compiles. The Compiled it returns holds no counted block: the
    // allocation test finds the live count at 0 while its Compiled is still in scope.
    Compiled Compile(const std::vector<Shader> &shaders, uint32_t phases = kAll)
    {
        return ccomp_test::compile(request, shaders, phases);
    }

    // GoogleTest builds a new fixture object for each test, so settings changed here do not carry
    // over from one test to the next. Within a test they stay set for the later compiles.
    cmpbe_v2_compile_request request;
};

// A root read from a binary, kept alive with its stream.
struct Binary {
    vbs2test::TestStream stream;
    cmpbe_chunk_VBS2 *root = nullptr;
    const cmpbe_chunk_CMMN *common = nullptr;
    // The check is an EXPECT because ASSERT macros return from the function they stand in, which a
    // constructor does not allow. After a failed read root and common may still be null, so a test
    // asserts root before it follows it.
    explicit Binary(const std::vector<uint8_t> &bytes)
    {
        EXPECT_EQ(vbs2test::read_binary(stream, bytes, &root), 0u) << "not a VBS2 binary";
        if (root != nullptr)
            common = ccomp_test::common_of(root);
    }
};

// Bad counts and bad stage ids are turned down before any work: status 3, the result pointer set
// to null, and no call of the allocator.
TEST_F(CcompCompileTest, CallsOutsideTheInterfaceGiveThreeAndNoResult)
{
    struct Case {
        const char *what;
        uint32_t count;
        uint32_t stage;
    } cases[] = {
        {"no shader", 0, CMPBE_STAGE_VERTEX},
        {"nine shaders", 9, CMPBE_STAGE_VERTEX},
        {"stage id 0", 1, 0},
        {"stage id 7", 2, 7},
        {"stage id far off", 1, 0x80000001u},
    };
    // The allocator's counters are not reset between cases. A call count of 0 after the last case
    // thus covers the whole table.
    for (const Case &c : cases) {
        std::vector<const char *> sources(c.count, "void main() {}");
        // 14 is the length of "void main() {}" without its terminator, so the sources themselves
        // are well formed and the count or the stage id is what gets the call refused.
        std::vector<uint64_t> lengths(c.count, 14);
        std::vector<uint32_t> stages(c.count, CMPBE_STAGE_VERTEX);
        // back() on an empty vector is undefined, hence the test for 0. Just the last stage is
        // replaced: with two shaders the list is vertex, 7, so a check that looked at the first
        // shader alone would miss it.
        if (c.count != 0)
            stages.back() = c.stage;
        std::vector<cmpbe_v2_shader_options> options(c.count);
        cmpbe_v2_compilation_result sentinel{};
        // Starts out non-null, so finding null afterwards proves that the failing call wrote the
        // pointer and did not merely leave it alone.
        cmpbe_v2_compilation_result *result = &sentinel;
        EXPECT_EQ(cmpbe_v2_compile_multiple_shaders(&request, c.count, sources.data(), lengths.data(), options.data(),
                                                    stages.data(), kAll, 0, nullptr, &result),
                  3)
            << c.what;
        EXPECT_EQ(result, nullptr) << c.what;
        EXPECT_EQ(CountingAllocator::calls.load(), 0) << c.what << ": nothing is allocated";
    }
    // Freeing a null result has to be harmless, because that is what a refused call hands its
    // caller.
    cmpbe_v2_free_compilation_result(nullptr);
}

// Every allocation of a call in turn refused, once or from then on: the call
// ends with 2 or 3 (and with no result when the first one is refused) and
// gives back everything it took.
TEST_F(CcompCompileTest, AnAllocatorFailingAtAnyCallEndsCleanly)
{
    // The three configurations take different allocation paths: two shaders with a worker thread
    // and timing records, the same pair on the calling thread without timing, and a compile that
    // stops at intermediate text.
    struct Config {
        const char *what;
        uint32_t phases;
        uint8_t single_threaded;
        uint8_t time_phases;
    } configs[] = {
        {"pair on the worker, timed", kAll, 0, 1},
        {"pair on the caller", kAll, 1, 0},
        {"front end to text", CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END, 1, 1},
    };
    const std::vector<Shader> pair = {{ccomp_test::vertex_300(), CMPBE_STAGE_VERTEX},
                                      {ccomp_test::fragment_300(), CMPBE_STAGE_FRAGMENT}};
    for (const Config &config : configs) {
        // With false a single allocation is refused and later ones succeed, which exercises the
        // cleanup after an isolated failure. With true the refusals go on, so the error path
        // itself has to manage without memory.
        for (bool from : {false, true}) {
            SCOPED_TRACE(std::string(config.what) + (from ? ", every call from one on" : ", one call"));
            request.single_threaded = config.single_threaded;
            request.time_phases = config.time_phases;
            // Besides zeroing the counts, this must drop the fail_at and fail_from left by the
            // previous pass, or the clean compile below would run into a refusal.
            CountingAllocator::reset();
            Compiled clean = Compile(pair, config.phases);
            ASSERT_EQ(clean.status, 0) << clean.logs[0] << clean.logs[1];
            // The number of allocations in an undisturbed compile bounds the loop below. If it is
            // 50, calls 1 to 50 are refused in turn, one compile for each. The ASSERT after it
            // keeps the loop from passing with next to nothing tested.
            const int64_t needed = CountingAllocator::calls.load();
            ASSERT_GT(needed, 10);
            for (int64_t at = 1; at <= needed; at++) {
                // The reset comes before the two settings, so that call numbers start from 1 again
                // for this compile and the new refusal is not wiped out.
                CountingAllocator::reset();
                CountingAllocator::fail_at = at;
                CountingAllocator::fail_from = from;
                Compiled c = Compile(pair, config.phases);
                // Timing records that cannot be allocated leave their phase
                // untimed, and the compile goes on.
                if (c.status == 0 && config.time_phases) {
                    // Success despite a refusal is accepted when timing is on, and then the
                    // timings must differ from the clean run's to show what was lost. Without
                    // timing, status 0 falls through to the ASSERT below and fails the test.
                    EXPECT_TRUE(c.timings != clean.timings) << "call " << at << " refused, nothing missing";
                    ASSERT_EQ(CountingAllocator::live.load(), 0) << "call " << at << " leaked";
                    continue;
                }
                ASSERT_TRUE(c.status == 2 || c.status == 3) << "call " << at << " gave " << c.status;
                // When the very first allocation is refused there is no result to carry a log, so
                // the status must be 2 and nothing is handed out. Later refusals may also end as
                // 3.
                if (at == 1) {
                    EXPECT_EQ(c.status, 2);
                    EXPECT_FALSE(c.handed_out);
                }
                // This is an ASSERT because the next round resets the counters. Stopping here
                // keeps the number of the call that leaked in the message.
                ASSERT_EQ(CountingAllocator::live.load(), 0) << "call " << at << " leaked";
            }
        }
    }
}

// Each faulty shader must fail with 3, count at least one error, give no binary and start its log
// with a positioned message. Shaders that compile are checked at the end for the opposite: an
// empty log and a count of 0.
TEST_F(CcompCompileTest, FrontEndErrorsComeBackInTheLog)
{
    struct Case {
        const char *what;
        uint32_t stage;
        const char *text;
        // Lines count from 1 and include the #version line: in the type error, "int i = 1.5;" is
        // the fifth line of the text. 0 means that the reported line is not compared, as a missing
        // main has no line of its own.
        int line;
    } cases[] = {
        {"syntax error", CMPBE_STAGE_VERTEX, "void main()\n{\n  gl_Position = vec4(1.0) +;\n}\n", 3},
        {"type error", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() {\n  int i = 1.5;\n  c = vec4(i);\n}\n",
         5},
        {"unknown identifier", CMPBE_STAGE_VERTEX, "void main() {\n  gl_Position = where;\n}\n", 2},
        {"no main", CMPBE_STAGE_FRAGMENT, "precision mediump float;\n", 0},
    };
    // Matches a message such as "0:3: " followed by a capital letter, four digits, a colon and
    // some text. The first group captures the line number, which is 3 here.
    const std::regex prefix("^0:([0-9]+): [A-Z][0-9]{4}: .+");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Compiled out = Compile({{c.text, c.stage}});
        EXPECT_EQ(out.status, 3);
        ASSERT_EQ(out.logs.size(), 1u);
        EXPECT_GE(out.errors[0], 1u);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out.logs[0], m, prefix)) << out.logs[0];
        if (c.line != 0) {
            EXPECT_EQ(std::stoi(m[1]), c.line) << out.logs[0];
        }
        EXPECT_TRUE(out.binaries[0].empty());
    }
    // A shader the front end takes has an empty log and no errors.
    Compiled good = Compile({{ccomp_test::fragment_300(), CMPBE_STAGE_FRAGMENT}});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.logs[0], "");
    EXPECT_EQ(good.errors[0], 0u);
}

// The first four bytes of the token form. The comparisons that use it take four characters, so the
// array's own terminator is not part of the match.
const char token_header[] = "BIR\x01";

// These two work on the plain heap, so reading a text back in a test does not touch the counts of
// CountingAllocator. A size of 0 asks for one byte, since malloc(0) may return null and would look
// like a failed allocation.
void *TextAlloc(uint32_t size)
{
    return malloc(size != 0 ? size : 1);
}

void TextFree(void *block)
{
    free(block);
}

// The early list's mark in a token form: 0 or 1, -1 when it does not read.
int EarlyMark(const std::string &text)
{
    lir_context *context = lir_context_read_text(text.data(), text.size(), TextAlloc, TextFree, nullptr);
    if (context == nullptr)
        return -1;
    // The flag is read before the context is destroyed, because the module and its metadata are
    // reached through it. Reducing it to 0 or 1 keeps it apart from the -1 of an unreadable text,
    // so a test expecting 0 does not pass on garbage.
    const int mark = lir_metadata_get_flag(context->module->metadata, CMPBEP_STANDIN_EARLY_KEY) ? 1 : 0;
    lir_context_destroy(context);
    return mark;
}

// Compiles one shader to three stopping points, then feeds the intermediate texts back in as
// sources with other masks. Work resumed from a text must end in the same bytes as the compile
// done in one go.
TEST_F(CcompCompileTest, ThePhaseMaskChoosesTheWork)
{
    const std::string vertex = ccomp_test::vertex_300();
    Compiled front = Compile({{vertex, CMPBE_STAGE_VERTEX}}, CMPBE_PHASE_FRONT_END);
    Compiled early = Compile({{vertex, CMPBE_STAGE_VERTEX}}, CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END);
    Compiled whole = Compile({{vertex, CMPBE_STAGE_VERTEX}});
    ASSERT_EQ(front.status, 0);
    ASSERT_EQ(early.status, 0);
    ASSERT_EQ(whole.status, 0);
    const std::string after_front = ccomp_test::text_of(front.binaries[0]);
    const std::string after_early = ccomp_test::text_of(early.binaries[0]);
    // Intermediate text (the token form), not a stage binary; the early
    // passes leave their mark.
    EXPECT_EQ(after_front.compare(0, 4, token_header), 0);
    // The front end alone leaves the mark unset. The case with mask 6 below depends on this, since
    // it has to run the early list itself.
    EXPECT_EQ(EarlyMark(after_front), 0);
    EXPECT_EQ(EarlyMark(after_early), 1);
    // sizeof counts the terminator, so the search is for nine bytes: the eight letters and a zero
    // byte. A longer name that merely begins with "position" does not match.
    EXPECT_NE(after_early.find(std::string("position", sizeof "position")), std::string::npos)
        << "the attribute's symbol";
    Binary binary(whole.binaries[0]);
    ASSERT_NE(binary.root, nullptr);

    // The number at the start of a description is the mask's value: 1 for the front end, 2 for the
    // middle end, 4 for the back end. So 6 is middle and back, and 5 is front and back with the
    // middle end left out.
    struct Case {
        const char *what;
        std::string text;
        uint32_t phases;
        int status;
        const char *binary; // a prefix, "" for none
    } cases[] = {
        {"4 finishes the early text", after_early, CMPBE_PHASE_BACK_END, 0, "VBS2"},
        {"6 runs the early list on the text first", after_front, CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END, 0,
         "VBS2"},
        {"2 gives the text after the early list", after_front, CMPBE_PHASE_MIDDLE_END, 0, "BIR\x01"},
        {"4 on GLSL ES text", vertex, CMPBE_PHASE_BACK_END, 3, ""},
        {"5 has no text for the back end", vertex, CMPBE_PHASE_FRONT_END | CMPBE_PHASE_BACK_END, 3, ""},
        {"0 does nothing", vertex, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Compiled out = Compile({{c.text, CMPBE_STAGE_VERTEX}}, c.phases);
        EXPECT_EQ(out.status, c.status) << out.logs[0];
        const std::string got = ccomp_test::text_of(out.binaries[0]);
        // Intermediate text and stage binaries are told apart by their first four bytes, so a
        // prefix is enough here. Failing cases skip both checks on the output, which they are not
        // asked about.
        if (c.status == 0 && c.binary[0] != '\0') {
            EXPECT_EQ(got.compare(0, strlen(c.binary), c.binary), 0) << got;
        }
        if (c.status == 0 && c.binary[0] == '\0') {
            EXPECT_EQ(got, "");
        }
        // Wrapped in a std::string because comparing two char pointers would compare addresses.
        // Both ways of resuming, from the text after the front end and from the one after the
        // early list, are held to the whole compile's binary.
        if (std::string(c.binary) == "VBS2") {
            EXPECT_EQ(out.binaries[0], whole.binaries[0]) << "the same binary as the whole compile";
        }
        // Tests for the exact mask and not for the bit: mask 6 contains the middle end too, but
        // its output is a stage binary that EarlyMark cannot read.
        if (c.phases == CMPBE_PHASE_MIDDLE_END) {
            EXPECT_EQ(EarlyMark(got), 1);
        }
    }

    // The token form is the only one written: a compact request fails the
    // compile with a line saying so, not as a lack of memory.
    request.compact_lir_text = 1;
    Compiled compact = Compile({{vertex, CMPBE_STAGE_VERTEX}}, CMPBE_PHASE_FRONT_END);
    EXPECT_EQ(compact.status, 3);
    EXPECT_NE(compact.logs[0].find("compact intermediate text"), std::string::npos) << compact.logs[0];
    EXPECT_TRUE(compact.binaries[0].empty());
}

// What the front end found reaches the stage binary: the globals of every
// language version, with their locations and bindings.
TEST_F(CcompCompileTest, TheShadersInterfaceReachesTheBinary)
{
    // Without a #version line the text is GLSL ES 1.00, which is why it uses attribute and
    // varying. The uniform spare is declared but not read, for the check of the flag bit further
    // down.
    const char *vertex_100 = "attribute vec4 position;\n"
                             "attribute vec2 uv;\n"
                             "varying vec2 v_uv;\n"
                             "uniform mat4 mvp;\n"
                             "uniform vec4 spare;\n"
                             "void main() { v_uv = uv; gl_Position = mvp * position; }\n";
    const char *fragment_310 = "#version 310 es\n"
                               "precision mediump float;\n"
                               "in vec2 v_uv;\n"
                               "layout(location = 1) out vec4 colour;\n"
                               "layout(binding = 3) uniform sampler2D picture;\n"
                               "uniform float gain[2];\n"
                               "layout(std140, binding = 2) uniform Light { vec4 tint; float power; };\n"
                               "void main() { colour = texture(picture, v_uv) * gain[1] * tint * power; }\n";
    const char *compute_310 = "#version 310 es\n"
                              "layout(local_size_x = 8, local_size_y = 4) in;\n"
                              "void main() {}\n";
    // Three stages and two language versions go through a single call. Binaries come back in the
    // order of the sources: 0 is the vertex, 1 the fragment and 2 the compute shader.
    Compiled c = Compile(
        {{vertex_100, CMPBE_STAGE_VERTEX}, {fragment_310, CMPBE_STAGE_FRAGMENT}, {compute_310, CMPBE_STAGE_COMPUTE}});
    ASSERT_EQ(c.status, 0) << c.logs[0] << c.logs[1] << c.logs[2];

    Binary v(c.binaries[0]);
    ASSERT_NE(v.root, nullptr);
    ASSERT_NE(v.root->cver, nullptr);
    EXPECT_EQ(v.common->vela.lang, 1u);
    EXPECT_EQ(ccomp_test::names_of(v.common->sinp), (Strings{"position", "uv"}));
    // shader_names_of leaves gl_Position out of its list although the output table holds it, so
    // the built-in is looked up by name on the next line.
    EXPECT_EQ(ccomp_test::shader_names_of(v.common->sout), (Strings{"v_uv"}));
    EXPECT_NE(ccomp_test::symbol_named(v.common->sout, "gl_Position"), nullptr);
    ASSERT_EQ(ccomp_test::shader_names_of(v.common->suni), (Strings{"mvp", "spare"}));
    const cmpbe_chunk_SYMB *mvp = ccomp_test::symbol_named(v.common->suni, "mvp");
    const cmpbe_chunk_SYMB *spare = ccomp_test::symbol_named(v.common->suni, "spare");
    ASSERT_NE(mvp, nullptr);
    ASSERT_NE(spare, nullptr);
    // Bit 2 of the flags separates the uniforms the shader reads from those it merely declares. An
    // unread uniform stays in the table with that bit clear.
    EXPECT_NE(mvp->flags & (1u << 2), 0u) << "mvp is read";
    EXPECT_EQ(spare->flags & (1u << 2), 0u) << "spare is not";
    ASSERT_NE(mvp->type.tpma, nullptr);
    EXPECT_EQ(mvp->type.tpma->nof_columns, 4u);

    Binary f(c.binaries[1]);
    ASSERT_NE(f.root, nullptr);
    ASSERT_NE(f.root->cfra, nullptr);
    EXPECT_EQ(f.common->vela.lang, 4u);
    EXPECT_EQ(ccomp_test::names_of(f.common->sinp), (Strings{"v_uv"}));
    ASSERT_NE(f.root->cfra->output_vars, nullptr);
    // The count is asserted and not just expected, because the following lines index the first
    // output.
    ASSERT_EQ(f.root->cfra->output_vars->nb_outputs, 1u);
    EXPECT_EQ(ccomp_test::stri(f.root->cfra->output_vars->outputs[0].name), "colour");
    EXPECT_EQ(f.root->cfra->output_vars->outputs[0].location, 1u);
    ASSERT_EQ(f.common->ssmp.count, 1u);
    EXPECT_EQ(ccomp_test::stri(f.common->ssmp.symb[0].name), "picture");
    EXPECT_EQ(f.common->ssmp.symb[0].binding, 3u);
    // The block declares its members; they are no uniforms of their own.
    ASSERT_EQ(ccomp_test::shader_names_of(f.common->suni), (Strings{"gain", "Light"}));
    const cmpbe_chunk_SYMB *gain = ccomp_test::symbol_named(f.common->suni, "gain");
    const cmpbe_chunk_SYMB *light = ccomp_test::symbol_named(f.common->suni, "Light");
    ASSERT_NE(gain->type.tpar, nullptr);
    // The size is the declared one, 2, although the shader reads gain[1] alone.
    EXPECT_EQ(gain->type.tpar->array_size, 2u);
    const cmpbe_chunk_TPIB *block = light->type.tpib;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(light->binding, 2u);
    ASSERT_EQ(block->nof_members, 2u);
    EXPECT_EQ(ccomp_test::stri(block->tpse[0].name), "tint");
    EXPECT_EQ(ccomp_test::stri(block->tpse[1].name), "power");

    Binary k(c.binaries[2]);
    ASSERT_NE(k.root, nullptr);
    ASSERT_NE(k.root->ccom, nullptr);
    ASSERT_NE(k.root->ccom->kern.workgroup_size, nullptr);
    EXPECT_EQ(k.root->ccom->kern.workgroup_size->x, 8u);
    EXPECT_EQ(k.root->ccom->kern.workgroup_size->y, 4u);
    // The shader gives no local_size_z, and GLSL ES sets an omitted dimension to 1.
    EXPECT_EQ(k.root->ccom->kern.workgroup_size->z, 1u);
}

// What the contexts of a call see when their back end runs.
struct Seen {
    uint32_t kind = 0;
    uint8_t finite_math = 0;
    uint8_t unsafe_math = 0;
    uint8_t signed_zeros = 0;
    uint32_t backend = 0;
    uint8_t statistics_gate = 0;
    uint8_t print = 0;
    uint8_t collect = 0;
    uint8_t time = 0;
    // The pointers in this record are compared by address with objects of the test and are not
    // followed, so it does not matter that the contexts are gone by then.
    void *user_value = nullptr;
    const void *request = nullptr;
    uint32_t variant_requests = 0;
    uint64_t disabled_views = 0;
    const void *variant_data = nullptr;
    const lir_target *target = nullptr;
};
// A global, since the hook is a plain function without a user argument. It keeps its entries from
// test to test, so a test that records clears it first. Appending takes no lock, which is why the
// test with two shaders compiles single-threaded.
std::vector<Seen> seen;

// Copies out what the context and the run request hold at this moment, one entry for each context
// that reaches the hook. Returning 1 lets the compile go on, whereas 0 makes the pass fail, as
// RefuseTheModule shows.
int RecordContext(lir_context *context, const lir_run_request *run, llvm::Module *)
{
    Seen s;
    const essl_compiler_options *o = context->target->options;
    s.kind = context->target->kind;
    s.finite_math = o->finite_math;
    s.unsafe_math = o->unsafe_math;
    s.signed_zeros = o->signed_zeros;
    s.backend = context->backend;
    s.statistics_gate = context->statistics_gate;
    s.print = run->print;
    s.collect = run->collect;
    s.time = run->time;
    s.user_value = context->user_value;
    s.request = context->module->request;
    s.variant_requests = context->variant_request_count;
    s.disabled_views = lir_metadata_get_int(context->module->metadata, "gfx.vert.disabled_views_mask");
    s.variant_data = o->variant_data;
    s.target = context->target;
    seen.push_back(s);
    return 1;
}

// A vertex output with a declared location is written at the index of that
// location behind the position's two (0 and 1), whichever other outputs the
// shader writes, so separately compiled code that is joined shares one
// output table; the point size comes behind the last declared location,
// and an output without one takes a free index.
TEST_F(CcompCompileTest, VertexOutputsWithALocationTakeItsIndex)
{
    const char *vertex_310 = "#version 310 es\n"
                             "layout(location = 0) in vec4 position;\n"
                             "layout(location = 4) out vec4 far;\n"
                             "layout(location = 1) out float near;\n"
                             "out vec2 loose;\n"
                             "void main() { far = position; near = position.x; loose = position.yz;\n"
                             "              gl_Position = position; gl_PointSize = 2.0; }\n";
    // Shares just the location of far with the first shader. If indices were handed out densely,
    // far would move down here because near, loose and the point size are absent; the test demands
    // 6 in both.
    const char *only_far = "#version 310 es\n"
                           "layout(location = 0) in vec4 position;\n"
                           "layout(location = 4) out vec4 far;\n"
                           "void main() { far = position; gl_Position = position; }\n";
    Compiled c = Compile({{vertex_310, CMPBE_STAGE_VERTEX}, {only_far, CMPBE_STAGE_VERTEX}});
    ASSERT_EQ(c.status, 0) << c.logs[0] << c.logs[1];
    for (uint32_t k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        Binary v(c.binaries[k]);
        ASSERT_NE(v.root, nullptr);
        ASSERT_NE(v.root->cver, nullptr);
        const cmpbe_chunk_SYMB *far = ccomp_test::symbol_named(v.common->sout, "far");
        ASSERT_NE(far, nullptr);
        EXPECT_EQ(far->location, 4u);
        // Location 4 plus the two indices of the position gives 6.
        EXPECT_EQ(far->address, 6u);
        const cmpbe_chunk_SYMB *position = ccomp_test::symbol_named(v.common->sout, "gl_Position");
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(position->address, 1u);
        // The second shader has no near, loose or gl_PointSize, so the rest applies to the first
        // one.
        if (k == 1)
            continue;
        const cmpbe_chunk_SYMB *near = ccomp_test::symbol_named(v.common->sout, "near");
        const cmpbe_chunk_SYMB *loose = ccomp_test::symbol_named(v.common->sout, "loose");
        ASSERT_NE(near, nullptr);
        ASSERT_NE(loose, nullptr);
        // Location 1 plus 2 gives 3, even though near is declared after far.
        EXPECT_EQ(near->address, 3u);
        EXPECT_NE(loose->address, 0xffffffffu);
        const cmpbe_chunk_SYMB *size = ccomp_test::symbol_named(v.common->sout, "gl_PointSize");
        ASSERT_NE(size, nullptr);
        // One past the last declared location: 4 plus 2 plus 1.
        EXPECT_EQ(size->address, 7u);
        // Which free index loose gets is left open. It just must not collide with the position,
        // near, far or the point size.
        for (uint32_t taken : {1u, 3u, 6u, 7u})
            EXPECT_NE(loose->address, taken);
    }
}

// Sets request fields, shader options and variant requests to recognisable values, then checks
// through the recording hook what each of the two contexts received.
TEST_F(CcompCompileTest, ContextsGetTheRequestsSettings)
{
    seen.clear();
    lir2llvm_set_test_hook(RecordContext);
    int user = 0;
    request.user_value = &user;
    request.disabled_views_mask = 0x6;
    request.collect_statistics = 1;
    request.time_phases = 1;
    // Both shaders run on the calling thread in the order given, so seen[0] is the vertex shader
    // and seen[1] the fragment shader.
    request.single_threaded = 1;
    const std::string vertex = ccomp_test::vertex_300();
    const std::string fragment = ccomp_test::fragment_300();
    // These point into the two strings above, which must stay alive until the call returns.
    const char *sources[] = {vertex.c_str(), fragment.c_str()};
    const uint64_t lengths[] = {vertex.size(), fragment.size()};
    const uint32_t stages[] = {CMPBE_STAGE_VERTEX, CMPBE_STAGE_FRAGMENT};
    // The fragment shader runs on the SPIR-V context; the vertex shader's
    // options say nothing of the float rules, which the compile relaxes.
    essl_compiler_options spirv;
    cmpbe_v2_init_options(&spirv, 0, nullptr);
    cmpbe_v2_set_option_value(&spirv, ESSL_OPTION_ESSL_ON_SPIRV, 1);
    // Set to 1 on purpose: the context is later expected to show 0, which proves that the compile
    // relaxes the rule even when the caller's options ask for signed zeros.
    spirv.signed_zeros = 1;
    // The first entry stays zeroed, so the vertex shader is compiled with a null options pointer
    // and lands on the GLES context.
    cmpbe_v2_shader_options options[2] = {};
    options[1].options = &spirv;
    int description = 0;
    // The descriptions differ, one being an address and the other null, so the check on
    // variant_data can tell that the first request's is used for both shaders.
    cmpbe_v2_variant_request variants[2] = {{0x0, &description, 1}, {0x100, nullptr, 0}};
    cmpbe_v2_compilation_result *result = nullptr;
    // Called directly because the fixture's helper has no parameter for variant requests; take
    // then turns the raw result into a Compiled.
    int status =
        cmpbe_v2_compile_multiple_shaders(&request, 2, sources, lengths, options, stages, kAll, 2, variants, &result);
    Compiled c = ccomp_test::take(status, result, 2);
    ASSERT_EQ(c.status, 0) << c.logs[0] << c.logs[1];
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, LIR_SHADER_VERTEX);
    EXPECT_EQ(seen[1].kind, LIR_SHADER_FRAGMENT);
    for (const Seen &s : seen) {
        SCOPED_TRACE(s.kind);
        EXPECT_EQ(s.finite_math, 1);
        EXPECT_EQ(s.unsafe_math, 1);
        EXPECT_EQ(s.user_value, &user);
        EXPECT_EQ(s.statistics_gate, 1);
        EXPECT_EQ(s.print, 0);
        EXPECT_EQ(s.collect, 1);
        EXPECT_EQ(s.time, 1);
        EXPECT_EQ(s.variant_requests, 2u);
        EXPECT_EQ(s.disabled_views, 0x6u);
        EXPECT_EQ(s.variant_data, &description) << "the first variant request's description";
    }
    // The contexts differ in the request pointer as well: the GLES module has none, while the
    // SPIR-V module points at the caller's request itself.
    EXPECT_EQ(seen[0].backend, LIR_BACKEND_GLES);
    EXPECT_EQ(seen[0].request, nullptr);
    EXPECT_EQ(seen[1].backend, LIR_BACKEND_SPIRV);
    EXPECT_EQ(seen[1].signed_zeros, 0);
    EXPECT_EQ(seen[1].request, &request);
    // The contexts saw finite_math as 1 while this record still has 0, so the relaxed rules were
    // written to a copy.
    EXPECT_EQ(spirv.finite_math, 0) << "the caller's record is not written";
}

// A target the caller gives is the compile's, with the back end it names.
int backend_calls = 0;
// Counts the call and hands its arguments on unchanged to the default back end, so the compile
// still yields a real binary that can be read back.
int CountingBackend(cmpbep_pool *pool, void *pass_state, void *user, lir_target *target, lir_module *module,
                    cmpbep_word_buffer *output, essl_compiler_options *options)
{
    backend_calls++;
    return cmpbep_default_backend(pool, pass_state, user, target, module, output, options);
}

TEST_F(CcompCompileTest, ATargetOverrideIsUsedWithItsBackEnd)
{
    seen.clear();
    backend_calls = 0;
    lir2llvm_set_test_hook(RecordContext);
    essl_compiler_options target_options;
    cmpbe_v2_init_options(&target_options, 0, nullptr);
    // The members not set below stay zero. The target refers to target_options and the shader
    // options refer to the target, so all three have to live until the compile has finished.
    lir_target target{};
    target.kind = LIR_SHADER_FRAGMENT;
    target.options = &target_options;
    target.layout_version = LIR_TARGET_LAYOUT_VERSION;
    target.entry_point = 1;
    target.backend = CountingBackend;
    cmpbe_v2_shader_options options{};
    options.target_override = &target;
    Compiled c = ccomp_test::compile(request, {{ccomp_test::fragment_300(), CMPBE_STAGE_FRAGMENT}}, kAll, {options});
    ASSERT_EQ(c.status, 0) << c.logs[0];
    ASSERT_EQ(seen.size(), 1u);
    // Compares addresses: the context works on the caller's target itself and not on a copy of it.
    EXPECT_EQ(seen[0].target, &target);
    EXPECT_EQ(backend_calls, 1);
    Binary binary(c.binaries[0]);
    EXPECT_NE(binary.root, nullptr);
}

// Kinds without names of their own, here the blend kind, 0 and 99, fall back to the compute names
// for textures, storage buffers and colour space. For image sizes there is no fallback and the
// answer is null.
TEST(CcompStageNames, BuiltInArrayNamesByShaderKind)
{
    struct Case {
        uint32_t kind;
        const char *suffix; // NULL: the kind takes the compute names
        bool image_sizes;
    } cases[] = {
        {LIR_SHADER_VERTEX, "Vertex", true},
        {LIR_SHADER_FRAGMENT, "Fragment", true},
        {LIR_SHADER_COMPUTE, "Compute", true},
        {LIR_SHADER_TESS_CONTROL, "TessCtrl", true},
        {LIR_SHADER_TESS_EVALUATION, "TessEval", true},
        {LIR_SHADER_GEOMETRY, "Geometry", true},
        {LIR_SHADER_BLEND, nullptr, false},
        {0, nullptr, false},
        {99, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string suffix = c.suffix != nullptr ? c.suffix : "Compute";
        const char *image = cmpbep_stage_image_sizes_name(c.kind);
        if (c.image_sizes) {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(std::string(image), "gl_vexa_ImageSizes" + suffix);
        } else {
            EXPECT_EQ(image, nullptr);
        }
        EXPECT_EQ(std::string(cmpbep_stage_texture_sizes_name(c.kind)), "gl_vexa_TextureSizes" + suffix);
        EXPECT_EQ(std::string(cmpbep_stage_ssbo_name(c.kind)), "gl_vexa_SSBO" + suffix);
        EXPECT_EQ(std::string(cmpbep_stage_color_space_name(c.kind)), "gl_vexa_ColorSpaceCoeff" + suffix);
    }
    // Indexed by stage id: stage 2 gives kind 5 and stage 5 gives kind 2. Stage ids 0 and 7, which
    // the compile call refuses, give kind 0.
    const uint32_t kinds[] = {0, 1, 5, 6, 7, 2, 4, 0};
    for (uint32_t stage = 0; stage < 8; stage++)
        EXPECT_EQ(cmpbep_shader_kind_of_stage(stage), kinds[stage]) << stage;
}

// Returns 0, which fails the pass, as soon as it is handed a module; a call without one is let
// through.
int RefuseTheModule(lir_context *, const lir_run_request *, llvm::Module *module)
{
    return module == nullptr ? 1 : 0;
}

// A failure in the middle end fails the compile with a line that says
// where; a shader text the token-form reader does not take says so too.
TEST_F(CcompCompileTest, MiddleEndFailuresFailTheCompileWithALogLine)
{
    lir2llvm_set_test_hook(RefuseTheModule);
    Compiled refused = Compile({{ccomp_test::fragment_300(), CMPBE_STAGE_FRAGMENT}});
    // Removed before the second compile, so that the failure there comes from the unreadable text
    // and not from the hook.
    lir2llvm_set_test_hook(nullptr);
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.errors[0], 1u);
    // rfind with position 0 can match at the start of the log alone, so this tests for a prefix
    // and leaves room for further lines after it.
    EXPECT_EQ(refused.logs[0].rfind("0:1: F0002: Internal compiler error: The compiler pass 'lir2llvm' failed\n", 0),
              0u)
        << refused.logs[0];
    EXPECT_TRUE(refused.binaries[0].empty());

    // The text opens with the token form's four bytes but has no module behind them, so a matching
    // header alone must not be enough. The space ends the \x01 escape; a hex digit there would be
    // taken into it.
    Compiled unread = Compile({{"BIR\x01 not a module", CMPBE_STAGE_FRAGMENT}}, CMPBE_PHASE_BACK_END);
    EXPECT_EQ(unread.status, 3);
    EXPECT_EQ(unread.logs[0].rfind("0:1: F0002: Internal compiler error: the intermediate text cannot be read\n", 0),
              0u)
        << unread.logs[0];
}

} // namespace
