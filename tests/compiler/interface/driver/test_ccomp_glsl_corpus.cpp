// The generated GLSL ES corpus (ccomp_glsl_generator.h: every built-in
// function at each parameter type and precision, every operator on each
// type it takes, the texture lookups and conversions, the statement and
// data forms, in vertex, fragment and compute shaders, and version 1.00's
// forms) compiled and linked
// through the compile entry, each program on one of the GPU models that
// have pipelines, in turn (every model compiles a sixth of the corpus, in
// a test of its own; all of them every program on request). A program
// links when each of its stages gives a binary that
// reads back through the VBS2 reader, whose code decodes through the tests'
// clause decoder to the clauses the code emitter encoded. Those that do not
// link are listed, with the first line of their log, in
// ccomp_glsl_corpus_failures.txt: the test fails when a listed program
// links (take it off the list) or an unlisted one does not, and no compile
// writes anything to the error stream. Every compile runs the machine
// verifier after every machine pass: the test fails on a compile it
// refuses (whose link then counts neither way). It prints the counts by
// family, by GPU and by cause.
//
// Settings (environment):
//   VEXA_GLSL_CORPUS_WRITE=1   rewrites the list from this run instead of
//                              comparing with it: the compiles this run
//                              made get their entries anew, the others
//                              keep theirs. After a change to the back end,
//                              in the build directory, one model after
//                              the other (never two at once):
//                              VEXA_GLSL_CORPUS_WRITE=1 tests/compiler/interface/test_ccomp_glsl_corpus
//   VEXA_GLSL_CORPUS_GPUS=all  compiles every program on every GPU model
//                              (six times the default's compiles)
//   VEXA_GLSL_CORPUS_SAMPLE=N  compiles every Nth program only (default 1;
//                              8 under AddressSanitizer, whose build is
//                              several times slower)
//   VEXA_GLSL_CORPUS_VERIFY=0  compiles without the machine verifier

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "tests/compiler/interface/ccomp_glsl_corpus_list.h"
#include "tests/compiler/interface/ccomp_glsl_generator.h"
#include "tests/compiler/interface/ccomp_test_compile.h"
#include "tests/support/vexa_drovane_code_record.h"
#include "tests/support/vexa_machine_verifier_finding.h"
#include "tests/support/vexa_machine_verifier_on.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CCOMP_CORPUS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CCOMP_CORPUS_ASAN 1
#endif

namespace {

const uint32_t kAll = CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END;

using ccomp_glsl::kCorpusGpuCount;
using ccomp_glsl::kCorpusGpus;

unsigned sample_stride()
{
    const char *text = getenv("VEXA_GLSL_CORPUS_SAMPLE");
    if (text != nullptr && atoi(text) > 0)
        return unsigned(atoi(text));
#ifdef CCOMP_CORPUS_ASAN
    return 8;
#else
    return 1;
#endif
}

// The cause a reason counts under: a selection failure by its type and
// operation, a clause-slot refusal by its row.
std::string cause_of(const std::string &reason)
{
    static const std::regex selection(".*Cannot select: t#: ([^=]*= (<<[^>]*>>|[^ <]*)).*");
    static const std::regex slot(".*(no clause slot takes the instruction).* (DRV[0-9]+) .*");
    static const std::regex intrinsic(".*Cannot select: (target intrinsic %[^ ]*).*");
    std::string cause = std::regex_replace(reason, selection, "Cannot select: $1");
    cause = std::regex_replace(cause, slot, "$1 $2");
    return std::regex_replace(cause, intrinsic, "Cannot select: $1");
}

using ccomp_glsl::Listed;
using ccomp_glsl::read_list;
using ccomp_glsl::reason_of;

struct Outcome {
    bool linked = false;
    std::string reason;
    // What the decoder found wrong with the written code; "" when nothing.
    std::string code;
    // The machine verifier's first finding that the log names; "" when none.
    std::string finding;
};

Outcome compile_program(const ccomp_glsl::Program &program, uint32_t gpu_id)
{
    std::vector<ccomp_test::Shader> texts;
    if (program.stage == ccomp_glsl::kVertex)
        texts = {{program.shader, CMPBE_STAGE_VERTEX}, {program.partner, CMPBE_STAGE_FRAGMENT}};
    else if (program.stage == ccomp_glsl::kFragment)
        texts = {{program.partner, CMPBE_STAGE_VERTEX}, {program.shader, CMPBE_STAGE_FRAGMENT}};
    else
        texts = {{program.shader, CMPBE_STAGE_COMPUTE}};
    const size_t tested = program.stage == ccomp_glsl::kFragment ? 1 : 0;
    std::vector<essl_compiler_options> options(texts.size());
    std::vector<cmpbe_v2_shader_options> blocks(texts.size());
    for (size_t k = 0; k < texts.size(); k++) {
        cmpbe_v2_init_options(&options[k], gpu_id, nullptr);
        blocks[k] = cmpbe_v2_shader_options{};
        blocks[k].options = &options[k];
    }
    cmpbe_v2_compile_request request = ccomp_test::counting_request();
    request.gpu_id = gpu_id;
    vexa_test::drovane_code_record_start();
    ccomp_test::Compiled compiled = ccomp_test::compile(request, texts, kAll, blocks);
    std::vector<vexa_test::EncodedRun> runs = vexa_test::drovane_code_record_take();
    Outcome outcome;
    if (compiled.status != 0 || compiled.logs.size() != texts.size()) {
        std::string log = compiled.logs.size() > tested ? compiled.logs[tested] : "";
        for (size_t k = 0; log.empty() && k < compiled.logs.size(); k++)
            log = compiled.logs[k];
        outcome.reason = reason_of(log);
        outcome.finding = vexa_test::first_verifier_finding(log);
        return outcome;
    }
    std::vector<std::vector<std::vector<uint8_t>>> codes(texts.size());
    for (size_t k = 0; k < texts.size(); k++)
        if (k >= compiled.binaries.size() || !vexa_test::drovane_object_codes(compiled.binaries[k], &codes[k])) {
            outcome.reason = "a binary that does not read back";
            return outcome;
        }
    outcome.linked = true;
    // Each stage's code is the front of one thread's run; two stages
    // compiled on one thread follow each other in either order.
    std::vector<size_t> order(texts.size());
    for (size_t k = 0; k < order.size(); k++)
        order[k] = k;
    for (bool first = true; first || std::next_permutation(order.begin(), order.end()); first = false) {
        std::vector<vexa_test::EncodedRun> left = runs;
        std::string problem;
        for (size_t k : order)
            if (problem.empty())
                problem = vexa_test::drovane_check_code(codes[k], &left);
        if (first || problem.empty())
            outcome.code = problem;
        if (problem.empty())
            break;
    }
    return outcome;
}

// One GPU model's share of the corpus, a test of its own: CTest runs the
// models' tests side by side, each in a process of its own (a compile that
// ends in a fatal error leaves its back-end objects allocated for good).
class CcompGlslCorpus : public ::testing::TestWithParam<size_t> {};

TEST_P(CcompGlslCorpus, ProgramsLinkOrAreListed)
{
    vexa_test::drovane_code_record_install();
    const size_t own_gpu = GetParam();
    const std::vector<ccomp_glsl::Program> programs = ccomp_glsl::generate();
    ASSERT_GT(programs.size(), 10000u);
    const unsigned stride = sample_stride();
    const bool write = getenv("VEXA_GLSL_CORPUS_WRITE") != nullptr;
    ASSERT_TRUE(write || std::ifstream(CCOMP_GLSL_CORPUS_FAILURES).good()) << CCOMP_GLSL_CORPUS_FAILURES;
    const Listed listed = read_list(CCOMP_GLSL_CORPUS_FAILURES);

    // VEXA_GLSL_CORPUS_FAMILY=<family>: the programs of one family alone
    // (the list keeps the others' lines).
    const char *family_setting = getenv("VEXA_GLSL_CORPUS_FAMILY");
    const char *gpus_setting = getenv("VEXA_GLSL_CORPUS_GPUS");
    const bool every_gpu = gpus_setting != nullptr && std::string(gpus_setting) == "all";
    // What the list will say: the entries of the compiles this run does
    // not make, and this run's failures.
    Listed fails;
    for (const auto &entry : listed)
        fails.insert(entry);
    std::vector<std::string> unlisted, now_linking, bad_code;
    std::map<std::string, std::pair<size_t, size_t>> by_family;
    std::map<std::string, size_t> by_cause;
    size_t compiles = 0, links = 0;
    const char *verify_setting = getenv("VEXA_GLSL_CORPUS_VERIFY");
    const bool verify = verify_setting == nullptr || std::string(verify_setting) != "0";
    std::unique_ptr<vexa_test::MachineVerifierOn> verifier_on;
    if (verify)
        verifier_on = std::make_unique<vexa_test::MachineVerifierOn>();
    // Each compile's error stream is read on its own: anything there is a
    // compile writing there, a verifier report included (its findings
    // belong in the log, where a refusal is read).
    std::vector<std::string> refused;
    std::string error_stream;
    for (size_t i = 0; i < programs.size(); i += stride) {
        const ccomp_glsl::Program &program = programs[i];
        if (family_setting != nullptr && program.family != family_setting)
            continue;
        if (every_gpu || ccomp_glsl::share_of(program.name) == own_gpu) {
            const ccomp_glsl::CorpusGpu &gpu = kCorpusGpus[own_gpu];
            testing::internal::CaptureStderr();
            const Outcome outcome = compile_program(program, gpu.id);
            const std::string errors = testing::internal::GetCapturedStderr();
            const std::string compile = program.name + " " + gpu.name;
            compiles++;
            const std::string &finding = outcome.finding;
            if (error_stream.size() < 2000)
                error_stream += errors;
            if (!finding.empty()) {
                refused.push_back(compile + ": " + finding);
                continue;
            }
            fails.erase(compile);
            links += outcome.linked;
            const std::string family = program.family + "/" + ccomp_glsl::stage_name(program.stage);
            by_family[family].first++;
            by_family[family].second += outcome.linked;
            if (!outcome.code.empty())
                bad_code.push_back(compile + ": " + outcome.code);
            const bool is_listed = listed.count(compile) != 0;
            if (!outcome.linked) {
                fails[compile] = outcome.reason;
                by_cause[cause_of(outcome.reason)]++;
                if (!is_listed)
                    unlisted.push_back(compile + ": " + outcome.reason);
            } else if (is_listed) {
                now_linking.push_back(compile);
            }
        }
    }
    std::cout << links << " of " << compiles << " compiles link (" << programs.size() << " programs";
    if (stride != 1)
        std::cout << ", every " << stride << "th compiled";
    std::cout << (every_gpu ? ", all" : ", a sixth") << " on " << kCorpusGpus[own_gpu].name << ")\n  by family:\n";
    for (const auto &f : by_family)
        std::cout << "    " << f.first << ": " << f.second.second << " of " << f.second.first << "\n";
    std::vector<std::pair<size_t, std::string>> causes;
    for (const auto &c : by_cause)
        causes.emplace_back(c.second, c.first);
    std::sort(causes.rbegin(), causes.rend());
    std::cout << "  failures by cause:\n";
    for (const auto &c : causes)
        std::cout << "    " << c.first << "  " << c.second << "\n";

    EXPECT_EQ(error_stream.substr(0, 2000), "") << "the compiles wrote to the error stream";
    auto some = [](const std::vector<std::string> &list) {
        std::string text;
        for (size_t k = 0; k < list.size() && k < 40; k++)
            text += "\n  " + list[k];
        return list.size() > 40 ? text + "\n  ... " + std::to_string(list.size() - 40) + " more" : text;
    };
    EXPECT_TRUE(bad_code.empty()) << bad_code.size()
                                  << " objects whose code is not what was encoded:" << some(bad_code);
    if (verify)
        std::cout << compiles - refused.size() << " of " << compiles
                  << " compiles pass the machine verifier after every machine pass\n";
    EXPECT_TRUE(refused.empty()) << refused.size()
                                 << " compiles the machine verifier refuses, by first finding:" << some(refused);
    if (write) {
        ccomp_glsl::write_list(
            CCOMP_GLSL_CORPUS_FAILURES,
            "# Programs of the generated GLSL ES corpus that do not link, \"<program> <gpus>: <first log line>\",\n"
            "# in the corpus's order. Written by VEXA_GLSL_CORPUS_WRITE=1 test_ccomp_glsl_corpus.\n",
            programs, fails);
        std::cout << "wrote " << CCOMP_GLSL_CORPUS_FAILURES << "\n";
        return;
    }
    EXPECT_TRUE(unlisted.empty()) << unlisted.size() << " compiles fail and are not listed:" << some(unlisted);
    EXPECT_TRUE(now_linking.empty()) << now_linking.size() << " listed compiles link now; take them off the list"
                                     << " (VEXA_GLSL_CORPUS_WRITE=1 rewrites it):" << some(now_linking);
    // The list names programs of the corpus only.
    std::set<std::string> all;
    for (const ccomp_glsl::Program &program : programs)
        all.insert(program.name);
    std::vector<std::string> stale;
    for (const auto &entry : listed)
        if (all.count(entry.first.substr(0, entry.first.find(' '))) == 0)
            stale.push_back(entry.first);
    EXPECT_TRUE(stale.empty()) << "listed programs the corpus does not have:" << some(stale);
}

// GLES 3.2 programs with a geometry stage and with the two tessellation
// stages link on a GPU of every model: each stage's binary holds code.
TEST(CcompGlslPrograms, GeometryAndTessellationProgramsLink)
{
    const std::string vertex = "#version 320 es\nin highp vec4 position;\nout highp vec4 v;\n"
                               "void main() {\n    v = position * 2.0;\n    gl_Position = position;\n}\n";
    const std::string geometry =
        "#version 320 es\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
        "in highp vec4 v[];\nout highp vec4 g;\nvoid main() {\n"
        "    for (int i = 0; i < 3; i++) {\n        g = v[i] + vec4(1.0);\n"
        "        gl_Position = gl_in[i].gl_Position;\n        EmitVertex();\n    }\n"
        "    EndPrimitive();\n}\n";
    const std::string control = "#version 320 es\nlayout(vertices = 3) out;\nin highp vec4 v[];\nout highp vec4 c[];\n"
                                "void main() {\n    c[gl_InvocationID] = v[gl_InvocationID];\n"
                                "    gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
                                "    gl_TessLevelInner[0] = 2.0;\n    gl_TessLevelOuter[0] = 2.0;\n"
                                "    gl_TessLevelOuter[1] = 2.0;\n    gl_TessLevelOuter[2] = 2.0;\n}\n";
    const std::string evaluation = "#version 320 es\nlayout(triangles) in;\nin highp vec4 c[];\nout highp vec4 g;\n"
                                   "void main() {\n    g = c[0] * gl_TessCoord.x + c[1] * gl_TessCoord.y + c[2] * "
                                   "gl_TessCoord.z;\n    gl_Position = gl_in[0].gl_Position * gl_TessCoord.x;\n}\n";
    const std::string fragment = "#version 320 es\nprecision highp float;\nin highp vec4 g;\n"
                                 "layout(location = 0) out highp vec4 o;\nvoid main() {\n    o = g;\n}\n";
    const struct {
        const char *name;
        std::vector<ccomp_test::Shader> shaders;
    } programs[] = {
        {"geometry",
         {{vertex, CMPBE_STAGE_VERTEX}, {geometry, CMPBE_STAGE_GEOMETRY}, {fragment, CMPBE_STAGE_FRAGMENT}}},
        {"tessellation",
         {{vertex, CMPBE_STAGE_VERTEX},
          {control, CMPBE_STAGE_TESS_CONTROL},
          {evaluation, CMPBE_STAGE_TESS_EVALUATION},
          {fragment, CMPBE_STAGE_FRAGMENT}}},
    };
    for (const ccomp_glsl::CorpusGpu &gpu : kCorpusGpus)
        for (const auto &program : programs) {
            SCOPED_TRACE(std::string(program.name) + " on " + gpu.name);
            std::vector<essl_compiler_options> options(program.shaders.size());
            std::vector<cmpbe_v2_shader_options> blocks(program.shaders.size());
            for (size_t k = 0; k < program.shaders.size(); k++) {
                cmpbe_v2_init_options(&options[k], gpu.id, nullptr);
                blocks[k] = cmpbe_v2_shader_options{};
                blocks[k].options = &options[k];
            }
            cmpbe_v2_compile_request request = ccomp_test::counting_request();
            request.gpu_id = gpu.id;
            ccomp_test::Compiled compiled = ccomp_test::compile(request, program.shaders, kAll, blocks);
            std::string logs;
            for (const std::string &log : compiled.logs)
                logs += log;
            ASSERT_EQ(compiled.status, 0) << logs;
            ASSERT_EQ(compiled.binaries.size(), program.shaders.size());
            for (size_t k = 0; k < program.shaders.size(); k++) {
                std::vector<std::vector<uint8_t>> codes;
                ASSERT_TRUE(vexa_test::drovane_object_codes(compiled.binaries[k], &codes)) << k;
                ASSERT_FALSE(codes.empty()) << k;
                EXPECT_FALSE(codes[0].empty()) << k;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Gpus, CcompGlslCorpus, ::testing::Range(size_t(0), kCorpusGpuCount),
                         [](const ::testing::TestParamInfo<size_t> &info) { return kCorpusGpus[info.param].name; });

// The generator's own promises: names are unique and blank-free (the list
// is split at the first blank), every family and stage is there, each
// version the languages have, and each precision.
TEST(CcompGlslGenerator, TheGeneratorCoversTheLanguages)
{
    const std::vector<ccomp_glsl::Program> programs = ccomp_glsl::generate();
    std::set<std::string> names, kinds;
    for (const ccomp_glsl::Program &program : programs) {
        EXPECT_TRUE(names.insert(program.name).second) << program.name;
        EXPECT_EQ(program.name.find(' '), std::string::npos) << program.name;
        EXPECT_EQ(program.partner.empty(), program.stage == ccomp_glsl::kCompute) << program.name;
        kinds.insert(program.family + "/" + ccomp_glsl::stage_name(program.stage));
        kinds.insert("version " + std::to_string(program.version));
    }
    for (const char *kind : {"builtin/vert",        "builtin/frag",       "builtin/comp",       "operator/vert",
                             "operator/frag",       "operator/comp",      "texture/vert",       "texture/frag",
                             "texture/comp",        "es100-builtin/vert", "es100-builtin/frag", "es100-operator/vert",
                             "es100-operator/frag", "es100-texture/frag", "atomic/vert",        "atomic/frag",
                             "atomic/comp",         "version 100",        "version 300",        "version 310",
                             "version 320"})
        EXPECT_EQ(kinds.count(kind), 1u) << kind;
    // A readonly storage member passed straight to a user function's in
    // parameter, in both stages that have storage blocks.
    for (const char *stage : {"frag", "comp"}) {
        const std::string name = std::string("call/") + stage + "/310/none/in(readonly,vec4)";
        const auto at = std::find_if(programs.begin(), programs.end(),
                                     [&name](const ccomp_glsl::Program &p) { return p.name == name; });
        ASSERT_NE(at, programs.end()) << name;
        EXPECT_NE(at->shader.find("readonly buffer Data"), std::string::npos) << at->shader;
        EXPECT_NE(at->shader.find("scale(m.d[1], a0)"), std::string::npos) << at->shader;
    }
    // A few signatures that must be there, at every precision.
    for (const char *precision : {"lowp", "mediump", "highp"})
        for (const std::string &program :
             {"builtin/frag/300/" + std::string(precision) + "/abs(ivec2)",
              "builtin/vert/300/" + std::string(precision) + "/normalize(vec3)",
              "builtin/comp/320/" + std::string(precision) + "/fma(vec4,vec4,vec4)",
              "operator/frag/300/" + std::string(precision) + "/int%int",
              "operator/vert/300/" + std::string(precision) + "/float(int)",
              "operator/comp/310/" + std::string(precision) + "/mat3x2*mat4x3",
              "builtin/frag/320/" + std::string(precision) + "/interpolateAtOffset(vec2,vec2)",
              "texture/frag/300/" + std::string(precision) + "/texture(sampler2DShadow,vec3,float)",
              "es100-builtin/frag/100/" + std::string(precision) + "/pow(vec3,vec3)"})
            EXPECT_EQ(names.count(program), 1u) << program;
    // The atomic operations on each kind of memory, in the stages that have it.
    for (const char *program :
         {"atomic/frag/310/none/atomicAdd(buffer,int)", "atomic/vert/310/none/atomicCompSwap(buffer,uint)",
          "atomic/comp/310/none/atomicMin(shared,int)", "atomic/frag/320/none/imageAtomicMax(uimage2D)",
          "atomic/comp/320/none/imageAtomicCompSwap(iimage2D)", "atomic/vert/320/none/imageAtomicExchange(image2D)",
          "atomic/frag/310/none/atomicCounterIncrement", "atomic/comp/310/none/atomicCounter"})
        EXPECT_EQ(names.count(program), 1u) << program;
    EXPECT_EQ(names.count("atomic/frag/310/none/atomicAdd(shared,int)"), 0u) << "shared variables are compute's";
    // The statement and data forms, in the stages and versions that have them.
    for (const char *kind :
         {"statement/vert", "statement/frag", "statement/comp", "es100-statement/vert", "es100-statement/frag"})
        EXPECT_EQ(kinds.count(kind), 1u) << kind;
    for (const char *program :
         {"statement/frag/300/highp/uvec3<<=ivec3", "es100-statement/vert/100/mediump/mat3*=mat3",
          "statement/comp/310/lowp/vec4*=mat4", "statement/vert/300/highp/mat2x3++",
          "statement/frag/300/none/switch-fallthrough-default", "es100-statement/frag/100/none/discard",
          "statement/comp/310/none/array-of-arrays-constructor", "statement/comp/310/none/buffer-vec3[]/std430",
          "statement/comp/310/none/buffer-struct-uvec3[]/std140", "statement/frag/300/none/uniform-block-ivec3",
          "statement/vert/300/highp/struct-varying", "statement/frag/300/highp/struct-varying"})
        EXPECT_EQ(names.count(program), 1u) << program;
    // Forms a stage or version does not have are not made.
    for (const char *program :
         {"statement/vert/300/none/discard", "statement/frag/310/none/buffer-vec3[]/std430",
          "es100-statement/frag/100/none/switch-fallthrough-default", "es100-statement/vert/100/highp/uint+=uint"})
        EXPECT_EQ(names.count(program), 0u) << program;
}

} // namespace
