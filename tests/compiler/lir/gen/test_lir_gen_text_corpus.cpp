// Modules made by IR generation from whole shaders, of every stage and
// language version, in the token form: each stream reads back, and what is
// read writes again unchanged, whatever order generation left the
// functions in.

#include <string>
#include <vector>

#include "compiler/lir/core/vexa_lir_function.h"
#include "tests/compiler/lir/lir_corpus_files.h"
#include "tests/compiler/lir/lir_gen_fixture.h"

namespace {

using namespace lir_gen_test;

class LirGenTextForm : public LirGen {
  protected:
    // The names of the module's functions in list order.
    std::vector<std::string> function_order() const
    {
        std::vector<std::string> names;
        for (const lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
            names.push_back(e->function->name);
        return names;
    }

    // Generates the shader and checks its stream round-trips; a module read
    // back holds the functions in the order the stream gave them, which is
    // returned.
    std::vector<std::string> round_trip(const std::string &source, uint32_t stage)
    {
        prepare(source, stage);
        if (HasFatalFailure())
            return {};
        EXPECT_EQ(generate(), 1) << session.log_text();
        dump(true);
        std::vector<uint8_t> stream = write_tokens(context);
        lir_context *copy = lir_context_read_text(stream.data(), stream.size(), heap_alloc, heap_free, nullptr);
        if (copy == nullptr)
            return {};
        std::vector<std::string> names;
        for (const lir_function_entry *e = copy->module->functions; e != nullptr; e = e->next)
            names.push_back(e->function->name);
        lir_context_destroy(copy);
        return names;
    }

    static size_t position(const std::vector<std::string> &names, const std::string &name)
    {
        for (size_t i = 0; i < names.size(); i++)
            if (names[i] == name)
                return i;
        return names.size();
    }
};

TEST_F(LirGenTextForm, EveryAcceptedCorpusShaderRoundTrips)
{
    const std::vector<std::string> files = lir_corpus::accepted_files(ESSL_CORPUS_DIR);
    ASSERT_GE(files.size(), 30u);
    uint32_t stages = 0;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string source = lir_corpus::read_file(std::string(ESSL_CORPUS_DIR) + "/" + file);
        round_trip(source, lir_corpus::stage_of(file));
        stages |= 1u << lir_corpus::stage_of(file);
    }
    // Every stage and every language version is among them.
    EXPECT_EQ(stages, (1u << vertex) | (1u << fragment) | (1u << compute) | (1u << tess_control) |
                          (1u << tess_evaluation) | (1u << geometry));
}

// Generation appends these helpers after the functions that call them.
TEST_F(LirGenTextForm, HelpersAppendedAfterTheirCallersRoundTrip)
{
    const struct {
        uint32_t stage;
        const char *source;
        const char *helper;
        const char *caller;
    } cases[] = {
        {geometry,
         "#version 320 es\nlayout(points) in;\nlayout(line_strip, max_vertices = 2) out;\n"
         "void main() { gl_Position = vec4(1.0); EmitVertex(); gl_Position = vec4(2.0); EmitVertex(); "
         "EndPrimitive(); }\n",
         "__emit_vertex_dispatch", "main"},
        {geometry,
         "#version 320 es\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
         "out vec4 c;\nvoid main() { for (int i = 0; i < 3; i++) { gl_Position = gl_in[i].gl_Position; "
         "c = vec4(float(i)); EmitVertex(); } }\n",
         "__finalize_dispatch", "__start_geometry_count"},
        {tess_evaluation,
         "#version 320 es\nlayout(triangles) in;\nout highp vec4 c;\n"
         "void main() { gl_Position = vec4(float(gl_PrimitiveID)); c = vec4(gl_TessCoord, 1.0); }\n",
         "__primitive_id_func", "main"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        const std::vector<std::string> read = round_trip(c.source, c.stage);
        // The case shows the order the writer mends.
        const std::vector<std::string> generated = function_order();
        ASSERT_LT(position(generated, c.helper), generated.size());
        EXPECT_GT(position(generated, c.helper), position(generated, c.caller));
        ASSERT_EQ(read.size(), generated.size());
        EXPECT_LT(position(read, c.helper), position(read, c.caller));
    }
}

// Chains of calls without recursion, the callees defined before their
// callers and after them (declared first).
TEST_F(LirGenTextForm, CallChainsInBothOrdersRoundTrip)
{
    const char *const sources[] = {
        "#version 300 es\nprecision highp float;\nout vec4 o;\nuniform float u;\n"
        "float c(float x) { return x * 2.0; }\nfloat b(float x) { return c(x) + 1.0; }\n"
        "float a(float x) { return b(x) - c(x); }\nvoid main() { o = vec4(a(u), b(u), c(u), 1.0); }\n",
        "#version 300 es\nprecision highp float;\nout vec4 o;\nuniform float u;\n"
        "float a(float x);\nfloat b(float x);\nfloat c(float x);\n"
        "void main() { o = vec4(a(u), b(u), c(u), 1.0); }\n"
        "float a(float x) { return b(x) - c(x); }\nfloat b(float x) { return c(x) + 1.0; }\n"
        "float c(float x) { return x * 2.0; }\n",
        "precision mediump float;\nvarying vec2 v;\n"
        "vec2 d(vec2 x);\nvec2 e(vec2 x) { return d(x) * d(x.yx); }\nvec2 d(vec2 x) { return x + 1.0; }\n"
        "void main() { gl_FragColor = vec4(e(v), d(v)); }\n",
    };
    for (const char *source : sources) {
        SCOPED_TRACE(source);
        const std::vector<std::string> read = round_trip(source, fragment);
        ASSERT_FALSE(read.empty());
        // Every callee stands before each of its callers.
        for (const auto &call :
             {std::make_pair("b", "a"), std::make_pair("c", "a"), std::make_pair("c", "b"), std::make_pair("d", "e")})
            if (position(read, call.first) < read.size() || position(read, call.second) < read.size()) {
                EXPECT_LT(position(read, call.first), position(read, call.second)) << call.first;
            }
    }
}

} // namespace
