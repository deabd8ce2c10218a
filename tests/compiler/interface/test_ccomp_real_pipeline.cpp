// GLES shaders through the back end's real pipelines: the module the
// compile hands the back end, copied at the start of the default pipeline,
// then run through the pipeline the selection picks for its GPU and kind,
// as far as the instruction selector: it takes the IR passes' output but
// not yet every target intrinsic of a shader.

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <llvm/ADT/SmallString.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/backend/vexa_backend.h"
#include "compiler/backend/vexa_backend_pipelines.h"
#include "compiler/backend/vexa_backend_standin.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/interface/ccomp_test_compile.h"
#include "tests/compiler/lir/lir_corpus_files.h"

namespace {

const uint32_t kAll = CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END;

struct Handed {
    // As bitcode: the compile's context goes with the compile.
    std::string bitcode;
    std::string triple, cpu, features;
    unsigned kind = 0;
};
std::mutex handed_mutex;
Handed handed;

vexa_backend_standin_action CopyModule(const vexa_backend_standin_run &run, std::string *)
{
    std::lock_guard<std::mutex> lock(handed_mutex);
    handed.bitcode.clear();
    llvm::raw_string_ostream stream(handed.bitcode);
    llvm::WriteBitcodeToFile(*run.module, stream);
    stream.flush();
    handed.triple = run.target_machine->getTargetTriple().str();
    handed.cpu = run.target_machine->getTargetCPU().str();
    handed.features = run.target_machine->getTargetFeatureString().str();
    handed.kind = run.pipeline_kind;
    return VEXA_BACKEND_STANDIN_EMIT;
}

// Vector arithmetic wider than a word, which the pipelines' scalariser cuts
// into word-sized pieces.
const char kFragment[] = "#version 300 es\n"
                         "precision mediump float;\n"
                         "in vec4 shade;\n"
                         "uniform vec4 tint;\n"
                         "out vec4 colour;\n"
                         "void main() { colour = shade * tint + vec4(0.25); }\n";
const char kVertex[] = "#version 300 es\n"
                       "in vec4 position;\n"
                       "uniform vec4 scale;\n"
                       "out vec4 shade;\n"
                       "void main() { shade = position + scale; gl_Position = position * scale; }\n";

size_t vector_arithmetic(const llvm::Module &module)
{
    size_t count = 0;
    for (const llvm::Function &f : module)
        for (const llvm::BasicBlock &block : f)
            for (const llvm::Instruction &i : block)
                count += i.getType()->isVectorTy() && llvm::isa<llvm::BinaryOperator>(i) &&
                         i.getType()->getPrimitiveSizeInBits().getFixedSize() > 32;
    return count;
}

// The module of a compile of text for the stage on the GPU, in context;
// the machine it was compiled for in machine.
std::unique_ptr<llvm::Module> handed_module(const char *text, uint32_t stage, uint32_t gpu_id,
                                            llvm::LLVMContext &context,
                                            std::unique_ptr<llvm::DrovaneTargetMachine> *machine)
{
    vexa_backend_standin_set_hook(CopyModule);
    cmpbe_v2_compile_request request = ccomp_test::counting_request();
    request.gpu_id = gpu_id;
    ccomp_test::Compiled compiled = ccomp_test::compile(request, {{text, stage}}, kAll, {{}});
    vexa_backend_standin_set_hook(nullptr);
    EXPECT_EQ(compiled.status, 0) << compiled.logs[0];
    if (compiled.status != 0)
        return nullptr;
    llvm::Expected<std::unique_ptr<llvm::Module>> parsed =
        llvm::parseBitcodeFile(llvm::MemoryBufferRef(handed.bitcode, "shader"), context);
    if (!parsed) {
        ADD_FAILURE() << llvm::toString(parsed.takeError());
        return nullptr;
    }
    *machine = drovane_test_machine(handed.triple.c_str(), handed.cpu.c_str(), handed.features.c_str());
    if (*machine == nullptr)
        return nullptr;
    drovane_set_shader_kind(machine->get(), handed.kind);
    (*parsed)->setDataLayout((*machine)->createDataLayout());
    return std::move(*parsed);
}

// The recipe the selection picks for the machine's GPU and the kind.
VexaRecipe selected_recipe(const llvm::TargetMachine &machine, unsigned kind, const char **name)
{
    llvm::StringRef cpu = machine.getTargetCPU();
    VexaPipelineBuilder build = select_pipeline_builder(cpu.data(), cpu.size(), kind, machine.getTargetTriple());
    const VexaPipelineInfo *info = vexa_backend_pipelines();
    while (build != nullptr && info->build != build)
        info++;
    *name = build != nullptr ? info->name : "";
    return build != nullptr ? vexa_backend_recipe(info->id) : VexaRecipe();
}

// Assembles the recipe for the machine and runs it over the module; the
// assembly's or the run's failure, empty when there is none.
std::string run_recipe(const VexaRecipe &recipe, llvm::DrovaneTargetMachine &machine, llvm::Module &module)
{
    VexaPassManager pm;
    llvm::SmallString<64> object;
    llvm::raw_svector_ostream out(object);
    std::string error;
    if (!vexa_backend_assemble_pipeline(pm, recipe, machine, nullptr, llvm::CGFT_ObjectFile, out, &error))
        return "assembly: " + error;
    pm.run(module);
    return pm.getFailureMessage().getValueOr("");
}

// The recipe without its instruction selector and what follows it; false
// when it has none.
bool cut_before_selector(VexaRecipe *recipe)
{
    std::vector<VexaRecipeEntry> &last = recipe->entries.back().members;
    auto selector = std::find_if(last.begin(), last.end(),
                                 [](const VexaRecipeEntry &e) { return e.kind == VexaRecipeKind::InstSelector; });
    if (selector == last.end())
        return false;
    last.erase(selector, last.end());
    return true;
}

TEST(CcompRealPipeline, GlesShadersRunTheirPipelinesUpToSelection)
{
    struct Case {
        const char *text;
        uint32_t stage;
        uint32_t gpu_id;
        const char *builder;
    };
    const Case cases[] = {
        {kVertex, CMPBE_STAGE_VERTEX, 0x0e0003, "build_pipeline_vertex"},
        {kVertex, CMPBE_STAGE_VERTEX, 0x0c0001, "build_pipeline_vertex_gx01"},
        {kFragment, CMPBE_STAGE_FRAGMENT, 0x0e0003, "build_pipeline_fragment"},
        {kFragment, CMPBE_STAGE_FRAGMENT, 0x0c0001, "build_pipeline_fragment_gx01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stage == CMPBE_STAGE_FRAGMENT ? "fragment" : "vertex") + " on " +
                     std::to_string(c.gpu_id));
        llvm::LLVMContext context;
        std::unique_ptr<llvm::DrovaneTargetMachine> machine;
        std::unique_ptr<llvm::Module> module = handed_module(c.text, c.stage, c.gpu_id, context, &machine);
        ASSERT_NE(module, nullptr);
        const char *name = nullptr;
        VexaRecipe recipe = selected_recipe(*machine, handed.kind, &name);
        EXPECT_STREQ(name, c.builder);
        ASSERT_TRUE(cut_before_selector(&recipe));
        size_t wide = vector_arithmetic(*module);
        ASSERT_NE(wide, 0u);
        EXPECT_EQ(run_recipe(recipe, *machine, *module), "");
        EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
        // The IR passes ran: the scalariser cut the wide vector arithmetic.
        EXPECT_LT(vector_arithmetic(*module), wide);
    }
}

// An output block whose members carry their own locations: the node rules
// meet a variant-selection operand that is no call.
TEST(CcompRealPipeline, BlockMemberLocationsRunUpToSelection)
{
    const std::string text = lir_corpus::read_file(CCOMP_ESSL_CORPUS_DIR "/accept_es310_block_member_locations.vert");
    ASSERT_FALSE(text.empty());
    llvm::LLVMContext context;
    std::unique_ptr<llvm::DrovaneTargetMachine> machine;
    std::unique_ptr<llvm::Module> module = handed_module(text.c_str(), CMPBE_STAGE_VERTEX, 0x0e0003, context, &machine);
    ASSERT_NE(module, nullptr);
    const char *name = nullptr;
    VexaRecipe recipe = selected_recipe(*machine, handed.kind, &name);
    ASSERT_TRUE(cut_before_selector(&recipe));
    EXPECT_EQ(run_recipe(recipe, *machine, *module), "");
    EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
}

// A vertex shader that writes nothing reaches the selector with nothing it
// cannot take yet: the whole pipeline runs, its machine code checked by
// LLVM's machine verifier right after selection.
TEST(CcompRealPipeline, AnEmptyVertexShaderRunsTheWholePipeline)
{
    llvm::initializeMachineVerifierPassPass(*llvm::PassRegistry::getPassRegistry());
    for (uint32_t gpu_id : {0x0e0003u, 0x0c0001u}) {
        SCOPED_TRACE(gpu_id);
        llvm::LLVMContext context;
        std::unique_ptr<llvm::DrovaneTargetMachine> machine;
        std::unique_ptr<llvm::Module> module =
            handed_module("#version 300 es\nvoid main() {}\n", CMPBE_STAGE_VERTEX, gpu_id, context, &machine);
        ASSERT_NE(module, nullptr);
        const char *name = nullptr;
        VexaRecipe recipe = selected_recipe(*machine, handed.kind, &name);
        std::vector<VexaRecipeEntry> &last = recipe.entries.back().members;
        auto finalize =
            std::find_if(last.begin(), last.end(), [](const VexaRecipeEntry &e) { return e.name == "finalize-isel"; });
        ASSERT_NE(finalize, last.end());
        last.insert(finalize + 1, VexaRecipeEntry::pass("machineverifier"));
        EXPECT_EQ(run_recipe(recipe, *machine, *module), "");
    }
}

} // namespace
