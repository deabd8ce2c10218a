// The project's own shaders through the compile entry: the front end's
// corpus (ES 1.00 to 3.20, every stage) and the internal GLSL ES programs
// of the blitter. Every shader the front end accepts goes through IR
// generation, both pass lists and lir2llvm, whose module must pass LLVM's
// verifier and hold lowered bodies (no stand-in declarations), and reach the
// back end so; its token form after the front end and after the early list
// reads back and writes again unchanged.

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/EndianStream.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/interface/driver/vexa_ccomp_backend_hook.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/interface/support/vexa_ccomp_standin_stage.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/text/vexa_lir_text.h"
#include "compiler/lir/vexa_lir.h"
#include "tests/compiler/interface/ccomp_corpus_shaders.h"

namespace {

using Shader = ccomp_corpus::Shader;

const std::vector<Shader> &Corpus()
{
    static const std::vector<Shader> shaders = ccomp_corpus::load(CCOMP_ESSL_CORPUS_DIR, CCOMP_BLIT_GOLDEN_DIR);
    return shaders;
}

void *Alloc(uint32_t size)
{
    return malloc(size != 0 ? size : 1);
}

void Release(void *block)
{
    free(block);
}

// What lir2llvm made of the shader being compiled.
struct Emitted {
    int runs = 0;
    int failed = 0;
    std::string verifier;
    uint32_t defined = 0;
    uint32_t instructions = 0;
    std::string declarations = "<none>";
};
std::mutex g_lock;
Emitted g_emitted;

int Inspect(lir_context *, const lir_run_request *, llvm::Module *module)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_emitted.runs++;
    if (module == nullptr) {
        g_emitted.failed++;
        return 1;
    }
    std::string out;
    llvm::raw_string_ostream stream(out);
    if (llvm::verifyModule(*module, &stream))
        g_emitted.verifier += stream.str();
    for (const llvm::Function &f : *module) {
        if (f.isDeclaration())
            continue;
        g_emitted.defined++;
        g_emitted.instructions += uint32_t(f.getInstructionCount());
    }
    const llvm::NamedMDNode *program = module->getNamedMetadata(CMPBEP_STANDIN_PROGRAM_MD);
    if (program != nullptr && program->getNumOperands() == 1 && program->getOperand(0)->getNumOperands() == 2)
        if (const auto *text = llvm::dyn_cast_or_null<llvm::MDString>(program->getOperand(0)->getOperand(0)))
            g_emitted.declarations = text->getString().str();
    return 1;
}

// What the back end was handed: the module of the compile, which this
// test checks in place of running a pipeline over it (the pipelines have
// tests of their own); the words written instead are the binary.
struct Handed {
    int runs = 0;
    std::string verifier;
    uint32_t defined = 0;
    uint32_t instructions = 0;
};
Handed g_handed;
const uint32_t kWords[] = {0x32534256u, 0x0c0ffee0u};

cmpbep_backend_run_action InspectHanded(const cmpbep_backend_run &run, std::string *)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_handed.runs++;
    std::string out;
    llvm::raw_string_ostream stream(out);
    if (llvm::verifyModule(*run.module, &stream))
        g_handed.verifier += stream.str();
    for (const llvm::Function &f : *run.module) {
        if (f.isDeclaration())
            continue;
        g_handed.defined++;
        g_handed.instructions += uint32_t(f.getInstructionCount());
    }
    for (uint32_t word : kWords)
        llvm::support::endian::write<uint32_t>(*run.out, word, llvm::support::little);
    run.out->flush();
    return CMPBEP_BACKEND_RUN_NOTHING;
}

struct Outcome {
    int status = -1;
    std::string log;
    std::string binary;
};

Outcome Compile(const Shader &shader, uint32_t phases)
{
    cmpbe_v2_compile_request request{};
    request.alloc = Alloc;
    request.free = Release;
    request.single_threaded = 1;
    essl_compiler_options options;
    ccomp_corpus::init_options(shader, &options);
    cmpbe_v2_shader_options block{};
    block.options = &options;
    cmpbe_v2_compilation_result *result = nullptr;
    Outcome out;
    out.status = cmpbe_v2_compile_single_shader(&request, shader.text.data(), shader.text.size(), &block, shader.stage,
                                                phases, 0, nullptr, &result);
    if (result != nullptr) {
        if (result->info_log != nullptr)
            out.log = result->info_log;
        if (result->binary != nullptr)
            out.binary.assign(static_cast<const char *>(result->binary), result->binary_size);
        cmpbep_timing_list_free(result->phase_timings, result->free);
        result->phase_timings = nullptr;
        cmpbe_v2_free_compilation_result(result);
    }
    return out;
}

// The token form read and written again; "" when it does not read.
std::string Rewrite(const std::string &tokens)
{
    lir_context *context = lir_context_read_text(tokens.data(), tokens.size(), Alloc, Release, nullptr);
    if (context == nullptr)
        return "";
    uint32_t size = 0;
    char *text = lir_context_write_text(context, &size, 1, Alloc, Release);
    std::string again = text != nullptr ? std::string(text, size) : "";
    Release(text);
    lir_context_destroy(context);
    return again;
}

class CcompCorpusTest : public ::testing::TestWithParam<size_t> {
  protected:
    void SetUp() override
    {
        g_emitted = Emitted();
        g_handed = Handed();
        lir2llvm_set_test_hook(Inspect);
        cmpbep_backend_set_run_hook(InspectHanded);
    }
    void TearDown() override
    {
        cmpbep_backend_set_run_hook(nullptr);
        lir2llvm_set_test_hook(nullptr);
    }
};

TEST_P(CcompCorpusTest, AcceptedShadersReachAVerifiedLlvmModule)
{
    const Shader &shader = Corpus()[GetParam()];
    SCOPED_TRACE(shader.name);
    Outcome whole = Compile(shader, CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END);
    if (!shader.accept) {
        EXPECT_EQ(whole.status, 3);
        EXPECT_NE(whole.log, "");
        EXPECT_EQ(g_emitted.runs, 0) << "a refused shader reaches no IR emission";
        EXPECT_EQ(g_handed.runs, 0) << "a refused shader reaches no back end";
        return;
    }
    ASSERT_EQ(whole.status, 0) << whole.log;
    EXPECT_EQ(g_emitted.runs, 1);
    EXPECT_EQ(g_emitted.failed, 0);
    EXPECT_EQ(g_emitted.verifier, "");
    EXPECT_GE(g_emitted.defined, 1u);
    EXPECT_GE(g_emitted.instructions, 1u) << "the bodies were lowered";
    EXPECT_EQ(g_emitted.declarations, "") << "no stand-in declarations";
    // The module reaches the back end whole and verified, and what the back
    // end writes is the binary, as written.
    EXPECT_EQ(g_handed.runs, 1);
    EXPECT_EQ(g_handed.verifier, "");
    EXPECT_GE(g_handed.defined, 1u);
    EXPECT_GE(g_handed.instructions, 1u);
    EXPECT_EQ(whole.binary, std::string(reinterpret_cast<const char *>(kWords), sizeof kWords));
}

// Only accepted shaders have a token form to round-trip.
std::vector<size_t> AcceptedShaders()
{
    std::vector<size_t> out;
    for (size_t i = 0; i < Corpus().size(); i++)
        if (Corpus()[i].accept)
            out.push_back(i);
    return out;
}

class CcompCorpusRoundTrip : public CcompCorpusTest {};

TEST_P(CcompCorpusRoundTrip, TheTokenFormRoundTrips)
{
    const Shader &shader = Corpus()[GetParam()];
    SCOPED_TRACE(shader.name);
    for (uint32_t phases : {CMPBE_PHASE_FRONT_END, CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END}) {
        Outcome text = Compile(shader, phases);
        ASSERT_EQ(text.status, 0) << text.log;
        ASSERT_EQ(text.binary.compare(0, 4, std::string("BIR\x01", 4)), 0);
        const std::string again = Rewrite(text.binary);
        EXPECT_FALSE(again.empty()) << "phases " << phases << ": the token form does not read";
        if (!again.empty()) {
            EXPECT_TRUE(again == Rewrite(again)) << "phases " << phases;
        }
    }
}

std::string NameOf(const ::testing::TestParamInfo<size_t> &info)
{
    std::string name = Corpus()[info.param].name;
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CcompCorpusTest, ::testing::Range(size_t(0), Corpus().size()), NameOf);
INSTANTIATE_TEST_SUITE_P(Corpus, CcompCorpusRoundTrip, ::testing::ValuesIn(AcceptedShaders()), NameOf);

TEST(CcompCorpusSize, TheCorpusHasEveryStage)
{
    uint32_t stages = 0;
    for (const Shader &s : Corpus())
        stages |= 1u << s.stage;
    EXPECT_EQ(stages, 0x7eu) << "stages 1 to 6";
    EXPECT_GT(Corpus().size(), 100u);
}

} // namespace
