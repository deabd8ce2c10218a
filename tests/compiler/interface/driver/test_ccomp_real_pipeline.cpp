// GLES shaders through the back end's real pipelines, the one the
// selection picks for the GPU and kind: a copy of the module the compile
// hands the back end as far as the instruction selector (which takes the IR
// passes' output but not yet every target intrinsic of a shader), and the
// compile's own module through selection and the machine verifier, and
// through the whole pipeline to a VBS2 object.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <llvm/ADT/SmallString.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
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

#include "compiler/backend/drovane/emit/vexa_drovane_metadata_emitter.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/pipeline/vexa_backend_pipelines.h"
#include "compiler/backend/vexa_backend.h"
#include "compiler/interface/driver/vexa_ccomp_backend_hook.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_crash_guard.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_vbs2_records.h"
#include "tests/compiler/interface/ccomp_corpus_shaders.h"
#include "tests/compiler/interface/ccomp_glsl_corpus_list.h"
#include "tests/compiler/interface/ccomp_glsl_generator.h"
#include "tests/compiler/interface/ccomp_test_compile.h"
#include "tests/compiler/lir/lir_corpus_files.h"
#include "tests/support/vexa_drovane_clause_decoder.h"
#include "tests/support/vexa_drovane_code_record.h"
#include "tests/support/vexa_machine_verifier_finding.h"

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

cmpbep_backend_run_action CopyModule(const cmpbep_backend_run &run, std::string *)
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
    return CMPBEP_BACKEND_RUN_PIPELINE;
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
    cmpbep_backend_set_run_hook(CopyModule);
    cmpbe_v2_compile_request request = ccomp_test::counting_request();
    request.gpu_id = gpu_id;
    ccomp_test::Compiled compiled = ccomp_test::compile(request, {{text, stage}}, kAll, {{}});
    cmpbep_backend_set_run_hook(nullptr);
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

// The whole pipeline the selection picks, run by the back end's hook on the
// compile's own module: in its own context, where the module's records
// live (a copy through bitcode into another context keeps only their
// text, and the object writer finds no stage record there). The machine
// verifier checks the code after every machine pass.
struct WholeRun {
    std::string failure;
    std::string object;
    // The module's symbol names, as the compile handed them over.
    std::vector<std::string> symbols;
    // The render-target output names of the module's options record.
    std::vector<std::string> render_targets;
    // The render targets the first defined function's record says it
    // writes, as the compile handed it over.
    std::vector<u32> entry_targets;
    unsigned kind = 0;
    // What the run wrote to the process's error stream: nothing, also when
    // it fails.
    std::string error_stream;
    // Counted right after the verifier when the run stops there.
    size_t machine_instructions = 0, machine_stores = 0, machine_loads = 0;
    // With print_text: the text printer's output in place of the object.
    std::string text;
    // With print_text: what differs between the text and printed_codes.
    std::string text_differs;
};
WholeRun whole_run;
// Set: the run prints the code as text instead of writing an object, and
// checks the text against these codes on the run's own machine.
bool print_text = false;
std::vector<std::vector<uint8_t>> printed_codes, printed_datas;
// Set: what is checked is the text so edited.
std::function<std::string(const std::string &)> edit_text;
// Set: the run stops right after the verifier and counts the machine code.
bool stop_after_verifier = false;
// Cleared: the machine verifier does not follow the machine passes.
bool verify_machine_code = true;

// Counts the selected instructions that store, and that load, into
// whole_run.
class CountMachineCode : public llvm::MachineFunctionPass {
  public:
    static char ID;
    CountMachineCode() : llvm::MachineFunctionPass(ID) {}
    bool runOnMachineFunction(llvm::MachineFunction &function) override
    {
        for (const llvm::MachineBasicBlock &block : function)
            for (const llvm::MachineInstr &instruction : block) {
                whole_run.machine_instructions++;
                whole_run.machine_stores += instruction.mayStore();
                whole_run.machine_loads += instruction.mayLoad();
            }
        return false;
    }
};
char CountMachineCode::ID = 0;
llvm::RegisterPass<CountMachineCode> count_machine_code("ccomp-test-count-machine-code", "Count machine code");

// While it lives, what is written to the process's error stream goes to
// a temporary file, whose text the destructor hands over.
class ErrorStreamCapture {
  public:
    explicit ErrorStreamCapture(std::string *text) : text_(text)
    {
        fflush(stderr);
        file_ = tmpfile();
        saved_ = file_ != nullptr ? dup(STDERR_FILENO) : -1;
        if (saved_ >= 0)
            dup2(fileno(file_), STDERR_FILENO);
    }
    ~ErrorStreamCapture()
    {
        if (saved_ < 0) {
            if (file_ != nullptr)
                fclose(file_);
            return;
        }
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        rewind(file_);
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, file_)) != 0;)
            text_->append(buffer, n);
        fclose(file_);
    }
    ErrorStreamCapture(const ErrorStreamCapture &) = delete;
    ErrorStreamCapture &operator=(const ErrorStreamCapture &) = delete;

  private:
    std::string *text_;
    FILE *file_ = nullptr;
    int saved_ = -1;
};

cmpbep_backend_run_action RunWholePipeline(const cmpbep_backend_run &run, std::string *)
{
    std::lock_guard<std::mutex> lock(handed_mutex);
    whole_run = WholeRun();
    whole_run.kind = run.pipeline_kind;
    for (const vexa::VexaSymbolMD &symbol : vexa::getSymbolMDs(*run.module))
        if (const vexa::VexaSymbol *record = symbol.getRecord())
            whole_run.symbols.push_back(drovane_record_text(record->name).str());
    if (const vexa::VexaModuleMetadata *record = vexa::vexa_module_record(*run.module))
        if (record->momd != nullptr)
            for (u32 i = 0; record->momd->syms != nullptr && i < record->momd->nof_syms; i++)
                whole_run.render_targets.push_back(drovane_record_text(record->momd->syms[i]).str());
    for (const llvm::Function &f : *run.module) {
        const cmpbe_chunk_EBIN *r = vexa::getFunctionMD(f).getRecord();
        if (f.isDeclaration() || r == nullptr || r->bfre == nullptr || r->bfre->spdf == nullptr)
            continue;
        const cmpbe_chunk_SPDf &targets = *r->bfre->spdf;
        for (u32 i = 0; targets.rt_index != nullptr && i < targets.rt_count; i++)
            whole_run.entry_targets.push_back(targets.rt_index[i]);
        break;
    }
    auto &machine = static_cast<llvm::DrovaneTargetMachine &>(*run.target_machine);
    const char *name = nullptr;
    VexaRecipe recipe = selected_recipe(machine, run.pipeline_kind, &name);
    std::vector<VexaRecipeEntry> &last = recipe.entries.back().members;
    auto finalize =
        std::find_if(last.begin(), last.end(), [](const VexaRecipeEntry &e) { return e.name == "finalize-isel"; });
    if (finalize == last.end()) {
        whole_run.failure = "no finalize-isel in the recipe";
        return CMPBEP_BACKEND_RUN_NOTHING;
    }
    if (stop_after_verifier) {
        last.erase(finalize + 1, last.end());
        last.push_back(VexaRecipeEntry::pass("ccomp-test-count-machine-code", &CountMachineCode::ID));
    }
    VexaPassManager pm;
    pm.setVerifyMachineCode(verify_machine_code);
    llvm::SmallString<256> object;
    llvm::raw_svector_ostream out(object);
    std::string error;
    if (!vexa_backend_assemble_pipeline(pm, recipe, machine, nullptr,
                                        print_text ? llvm::CGFT_AssemblyFile : llvm::CGFT_ObjectFile, out, &error)) {
        whole_run.failure = "assembly: " + error;
        return CMPBEP_BACKEND_RUN_NOTHING;
    }
    // LLVM's fatal errors ("Cannot select") and crashes end this compile,
    // not the test: the guard hands over the reason, and the error stream
    // must stay clean.
    std::string fatal;
    bool finished = false;
    {
        ErrorStreamCapture capture(&whole_run.error_stream);
        finished = vexa::vexa_run_crash_guarded(
            [&] {
                pm.run(*run.module);
                whole_run.failure = pm.getFailureMessage().getValueOr("");
            },
            &fatal);
    }
    // The verifier writes its report to the error stream: the failure
    // carries it.
    if (finished && !whole_run.failure.empty() && !whole_run.error_stream.empty())
        whole_run.failure += "\n" + whole_run.error_stream;
    if (!finished) {
        whole_run.failure = "fatal: " + fatal;
        return CMPBEP_BACKEND_RUN_NOTHING;
    }
    (print_text ? whole_run.text : whole_run.object).assign(object.begin(), object.end());
    if (print_text && whole_run.failure.empty())
        whole_run.text_differs = vexa_test::drovane_check_text(
            machine, edit_text ? edit_text(whole_run.text) : whole_run.text, printed_codes, printed_datas);
    return CMPBEP_BACKEND_RUN_NOTHING;
}

// Compiles text for the stage on the GPU with the hook above in place of
// the back end's own pipeline.
void compile_through_whole_pipeline(const char *text, uint32_t stage, uint32_t gpu_id,
                                    const cmpbe_v2_shader_options &options = {})
{
    cmpbep_backend_set_run_hook(RunWholePipeline);
    cmpbe_v2_compile_request request = ccomp_test::counting_request();
    request.gpu_id = gpu_id;
    ccomp_test::Compiled compiled = ccomp_test::compile(request, {{text, stage}}, kAll, {options});
    cmpbep_backend_set_run_hook(nullptr);
    std::lock_guard<std::mutex> lock(handed_mutex);
    if (whole_run.kind == 0 && !compiled.logs.empty())
        whole_run.failure = "before the back end: " + compiled.logs[0];
}

// Every compile passes the machine verifier after every machine pass: a
// finding fails the test with the verifier's report.
void expect_no_finding(const std::string &name, const std::string &finding, const std::string &failure)
{
    EXPECT_EQ(finding, "") << name << ": " << failure.substr(0, 2000);
}

// Compiles as compile_through_whole_pipeline does, with the verifier after
// every machine pass, and expects no finding; a refused compile is compiled again
// without the verifier, so that what the caller checks of the object holds.
// True when the verifier refused it.
bool compile_verified(const std::string &name, const char *text, uint32_t stage, uint32_t gpu_id,
                      const cmpbe_v2_shader_options &options = {})
{
    compile_through_whole_pipeline(text, stage, gpu_id, options);
    std::string finding;
    {
        std::lock_guard<std::mutex> lock(handed_mutex);
        finding = vexa_test::first_verifier_finding(whole_run.failure);
        expect_no_finding(name, finding, whole_run.failure);
    }
    if (finding.empty())
        return false;
    verify_machine_code = false;
    compile_through_whole_pipeline(text, stage, gpu_id, options);
    verify_machine_code = true;
    return true;
}

std::string record_text(const cmpbe_chunk_STRI &text)
{
    return drovane_record_text(text).str();
}

std::vector<std::string> names_of(const cmpbe_chunk_SSYM &list)
{
    std::vector<std::string> names;
    for (u32 i = 0; i < list.count; i++)
        names.push_back(record_text(list.symb[i].name));
    return names;
}

bool holds(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A vertex shader that writes nothing and the shaders above run the whole
// pipeline on both GPUs and write a VBS2 object whose stage record (and no
// other stage's) holds a binary with its code and the module's symbols: a
// vertex shader's outputs with its position, also when nothing writes it,
// a fragment shader's varying among its inputs and its colour its one
// output variable.
TEST(CcompRealPipeline, GlesShadersCompileToVbs2Objects)
{
    struct Case {
        const char *what;
        const char *text;
        uint32_t stage;
        // Outputs of a vertex shader besides gl_Position, inputs of a
        // fragment shader.
        std::vector<std::string> names;
    };
    const Case cases[] = {{"empty vertex", "#version 300 es\nvoid main() {}\n", CMPBE_STAGE_VERTEX, {}},
                          {"vertex", kVertex, CMPBE_STAGE_VERTEX, {"shade"}},
                          {"fragment", kFragment, CMPBE_STAGE_FRAGMENT, {"shade"}}};
    for (const Case &c : cases)
        for (uint32_t gpu_id : {0x0e0003u, 0x0c0001u}) {
            SCOPED_TRACE(std::string(c.text) + " on " + std::to_string(gpu_id));
            compile_verified(std::string("objects: ") + c.what + " " + ccomp_corpus::listed_gpu_name(gpu_id), c.text,
                             c.stage, gpu_id);
            std::lock_guard<std::mutex> lock(handed_mutex);
            EXPECT_EQ(whole_run.failure, "");
            ASSERT_FALSE(whole_run.object.empty());
            llvm::SmallVector<char, 0> bytes(whole_run.object.begin(), whole_run.object.end());
            DrovaneVbs2ReadBack read(bytes);
            ASSERT_EQ(read.Status, 0u);
            ASSERT_NE(read.Root, nullptr);
            const bool vertex = c.stage == CMPBE_STAGE_VERTEX;
            ASSERT_EQ(read.Root->cver != nullptr, vertex);
            ASSERT_EQ(read.Root->cfra != nullptr, !vertex);
            EXPECT_EQ(read.Root->ccom, nullptr);
            const cmpbe_chunk_CMMN &common = vertex ? read.Root->cver->cmmn : read.Root->cfra->cmmn;
            ASSERT_GE(common.nof_ebin, 1u);
            ASSERT_NE(common.ebin, nullptr);
            // The entry's code: at least the clause that ends the program.
            EXPECT_NE(common.ebin[0].objc.size, 0u);
            // The stage's symbol lists hold symbols the module carried.
            for (const cmpbe_chunk_SSYM *list :
                 {&common.sinp, &common.sout, &common.suni, &common.simg, &common.ssmp, &common.s3bo})
                for (const std::string &symbol : names_of(*list))
                    EXPECT_TRUE(holds(whole_run.symbols, symbol)) << symbol;
            if (vertex) {
                const std::vector<std::string> outputs = names_of(common.sout);
                EXPECT_TRUE(holds(outputs, "gl_Position"));
                for (const std::string &output : c.names)
                    EXPECT_TRUE(holds(outputs, output)) << output;
                continue;
            }
            const std::vector<std::string> inputs = names_of(common.sinp);
            for (const std::string &input : c.names)
                EXPECT_TRUE(holds(inputs, input)) << input;
            ASSERT_NE(read.Root->cfra->output_vars, nullptr);
            ASSERT_EQ(read.Root->cfra->output_vars->nb_outputs, 1u);
            EXPECT_EQ(record_text(read.Root->cfra->output_vars->outputs[0].name), "colour");
        }
}

// The first entry of an object's fragment stage; null when the object
// does not read back to one.
const cmpbe_chunk_EBIN *fragment_entry(const DrovaneVbs2ReadBack &read)
{
    if (read.Status != 0 || read.Root == nullptr || read.Root->cfra == nullptr)
        return nullptr;
    const cmpbe_chunk_CMMN &common = read.Root->cfra->cmmn;
    return common.nof_ebin >= 1 ? common.ebin : nullptr;
}

// Fragment shaders writing their colour in each way the languages have
// compile through their whole pipelines to objects with a fragment stage:
// the module names as render-target outputs only symbols it carries
// (version 1.00's gl_FragColor and gl_FragData are plain globals, not
// outputs, and its one colour is the entry's render target 0), and an array
// output names each render target it covers.
TEST(CcompRealPipeline, FragmentColourOutputsNameTheirRenderTargets)
{
    struct Case {
        const char *what;
        const char *text;
        std::vector<std::string> render_targets;
        std::vector<u32> entry_targets;
    };
    const Case cases[] = {
        {"gl_FragColor",
         "precision mediump float;\nuniform vec4 tint;\nvoid main() { gl_FragColor = tint * 0.5; }\n",
         {},
         {0}},
        // The do-nothing fragment program of a pipeline without a fragment
        // stage.
        {"nothing written", "void main () {}\n", {}, {0}},
        {"gl_FragData",
         "precision mediump float;\nuniform vec4 tint;\nvoid main() { gl_FragData[0] = tint; }\n",
         {},
         {0}},
        {"an output variable", kFragment, {"colour"}, {0}},
        {"an array output",
         "#version 300 es\nprecision mediump float;\nuniform vec4 tint;\nlayout(location = 0) out vec4 colours[2];\n"
         "void main() { colours[0] = tint; colours[1] = tint * 0.5; }\n",
         {"colours", "colours"},
         {0, 1}},
    };
    for (const Case &c : cases)
        for (uint32_t gpu_id : {0x0e0003u, 0x0c0001u}) {
            SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(gpu_id));
            compile_verified(std::string("colour: ") + c.what + " " + ccomp_corpus::listed_gpu_name(gpu_id), c.text,
                             CMPBE_STAGE_FRAGMENT, gpu_id);
            std::lock_guard<std::mutex> lock(handed_mutex);
            EXPECT_EQ(whole_run.failure, "");
            EXPECT_EQ(whole_run.render_targets, c.render_targets);
            for (const std::string &name : whole_run.render_targets)
                EXPECT_TRUE(holds(whole_run.symbols, name)) << name;
            EXPECT_EQ(whole_run.entry_targets, c.entry_targets);
            ASSERT_FALSE(whole_run.object.empty());
            llvm::SmallVector<char, 0> bytes(whole_run.object.begin(), whole_run.object.end());
            DrovaneVbs2ReadBack read(bytes);
            const cmpbe_chunk_EBIN *entry = fragment_entry(read);
            ASSERT_NE(entry, nullptr);
            EXPECT_NE(entry->objc.size, 0u);
            EXPECT_NE(entry->bfre, nullptr);
        }
}

// The shaders above through selection on both GPUs: every node selected,
// the machine verifier content with the code, each output the text writes
// a store of its own and each input a load.
TEST(CcompRealPipeline, GlesShadersPassSelectionAndTheMachineVerifier)
{
    struct Case {
        const char *text;
        uint32_t stage;
        uint32_t gpu_id;
        // Written by the text: the varying and gl_Position, or the colour.
        size_t outputs;
        // Read by the text besides uniforms: the position, or the varying.
        size_t inputs;
    };
    const Case cases[] = {
        {kVertex, CMPBE_STAGE_VERTEX, 0x0e0003, 2, 1},
        {kVertex, CMPBE_STAGE_VERTEX, 0x0c0001, 2, 1},
        {kFragment, CMPBE_STAGE_FRAGMENT, 0x0e0003, 1, 1},
        {kFragment, CMPBE_STAGE_FRAGMENT, 0x0c0001, 1, 1},
    };
    stop_after_verifier = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stage == CMPBE_STAGE_FRAGMENT ? "fragment" : "vertex") + " on " +
                     std::to_string(c.gpu_id));
        compile_through_whole_pipeline(c.text, c.stage, c.gpu_id);
        std::lock_guard<std::mutex> lock(handed_mutex);
        EXPECT_EQ(whole_run.failure, "");
        EXPECT_GE(whole_run.machine_stores, c.outputs);
        EXPECT_GE(whole_run.machine_loads, c.inputs);
        EXPECT_GT(whole_run.machine_instructions, whole_run.machine_stores + whole_run.machine_loads);
    }
    stop_after_verifier = false;
}

// The math expansions emit rows of their own (pow's logarithm and
// exponential, the half exp2): no GPU model the driver supports refuses one
// of them as not valid on the target, and a compile that emission reaches
// writes an object on every model, the default GPU among them. The few
// compiles that stop before emission for causes of their own are listed
// with the message they stop with.
TEST(CcompRealPipeline, NoSupportedGpuRefusesARowOfTheMathExpansions)
{
    const char *const pow_high = "#version 300 es\nprecision highp float;\nin vec2 v;\nout vec4 colour;\n"
                                 "void main() { colour = vec4(pow(v.x, v.y)); }\n";
    const char *const exp2_half = "#version 300 es\nprecision mediump float;\nin vec2 v;\nout vec4 colour;\n"
                                  "void main() { colour = vec4(exp2(v.x), exp2(v.y), 0.0, 1.0); }\n";
    const char *const pow_half = "#version 300 es\nprecision mediump float;\nin vec2 v;\nout vec4 colour;\n"
                                 "void main() { colour = vec4(pow(v.x, v.y)); }\n";
    // One model of each Drovane processor, the default GPU first.
    const uint32_t gpus[] = {HWFEAT_DEFAULT_GPU_ID, 0x120000, 0x0f0000, 0x130000, 0x0d0100, 0x0e0003, 0x0c0000};
    struct Stop {
        const char *text;
        uint32_t gpu_id; // 0: every model
        const char *message;
    };
    // Two immediates in one instruction that no constant budget takes, and
    // the half power's target intrinsics without a selection.
    const Stop stops[] = {{pow_high, 0x0c0000, "no clause slot takes the instruction"},
                          {exp2_half, 0, "no clause slot takes the instruction"},
                          {pow_half, 0, "Cannot select: target intrinsic"}};
    std::vector<std::string> failed;
    for (const char *text : {pow_high, exp2_half, pow_half})
        for (uint32_t gpu_id : gpus) {
            cmpbe_v2_compile_request request = ccomp_test::counting_request();
            request.gpu_id = gpu_id;
            std::string stderr_text;
            ccomp_test::Compiled compiled;
            {
                ErrorStreamCapture capture(&stderr_text);
                compiled = ccomp_test::compile(request, {{text, CMPBE_STAGE_FRAGMENT}}, kAll);
            }
            const std::string log = compiled.logs.empty() ? "" : compiled.logs[0];
            const bool built = compiled.status == 0 && !compiled.binaries.empty() && !compiled.binaries[0].empty();
            const std::string what = std::to_string(gpu_id) + " " + text + ": " + log;
            if (log.find("not valid on this target") != std::string::npos) {
                failed.push_back(what);
                continue;
            }
            if (built && log.empty())
                continue;
            bool listed = false;
            for (const Stop &stop : stops)
                listed |= stop.text == text && (stop.gpu_id == 0 || stop.gpu_id == gpu_id) &&
                          log.find(stop.message) != std::string::npos;
            if (!listed)
                failed.push_back(what);
        }
    EXPECT_EQ(failed, std::vector<std::string>{});
}

// The blitter's stencil copy on Gx01, compiled again and again in one
// process, each compile in a context of its own: every compile ends as the
// first did, with the same object bytes or the same failure. Its machine
// functions are freed and made anew at addresses the earlier ones had,
// which once let a compile inherit an earlier one's instruction state.
TEST(CcompRealPipeline, RepeatedCompilesOfOneShaderAgree)
{
    const std::string text = lir_corpus::read_file(CCOMP_BLIT_GOLDEN_DIR "/stencil_copy.glsl");
    ASSERT_FALSE(text.empty());
    essl_compiler_options options;
    cmpbe_v2_init_options(&options, 0x0c0001, nullptr);
    cmpbe_v2_set_option_value(&options, ESSL_OPTION_ESSL_ON_SPIRV, 1);
    cmpbe_v2_set_option_value(&options, ESSL_OPTION_GFX_HAL, 1);
    cmpbe_v2_shader_options block{};
    block.options = &options;
    WholeRun first;
    bool refused = false;
    for (int i = 0; i < 64; i++) {
        whole_run = WholeRun();
        // The first with the verifier (and, when it refuses, again without
        // it, as the rest then are).
        if (i == 0)
            refused = compile_verified("repeated: stencil_copy.glsl gx01", text.c_str(), CMPBE_STAGE_FRAGMENT, 0x0c0001,
                                       block);
        else
            compile_through_whole_pipeline(text.c_str(), CMPBE_STAGE_FRAGMENT, 0x0c0001, block);
        verify_machine_code = !refused;
        std::lock_guard<std::mutex> lock(handed_mutex);
        ASSERT_NE(whole_run.kind, 0u) << whole_run.failure;
        if (i == 0) {
            first = whole_run;
            continue;
        }
        ASSERT_EQ(whole_run.failure, first.failure) << "compile " << i;
        ASSERT_TRUE(whole_run.object == first.object) << "compile " << i << ": the object differs";
    }
    verify_machine_code = true;
}

// The project's own shaders (the front end's accepted corpus and the
// blitter's programs) through the whole pipeline on both GPUs: a table of
// where each compile stops, and the compiles listed in
// ccomp_real_pipeline_objects.txt must write an object that reads back,
// whose code decodes to the clauses the code emitter encoded.
// Where a failed compile stopped, without its node and register numbers,
// so that compiles stopping at the same place count together.
std::string stop_reason(const std::string &failure)
{
    std::string line = failure.substr(0, failure.find('\n'));
    const std::string prefix = "LLVM ERROR: ";
    size_t at = line.find(prefix);
    if (at != std::string::npos)
        line = line.substr(0, line.find(':')) + ": " + line.substr(at + prefix.size());
    // "Cannot select: <node>: <type> = <operation> <operands>": the type
    // and the operation.
    static const std::regex selection("Cannot select: [^:]*: ([^=]*= (<<[^>]*>>|[^ <]*)).*");
    line = std::regex_replace(line, selection, "Cannot select: $1");
    // "no clause slot takes the instruction DRVnnnn <operands>": the row.
    static const std::regex slot("(no clause slot takes the instruction [^ ]*) .*");
    line = std::regex_replace(line, slot, "$1");
    return line.empty() ? "no object" : line;
}

// After selection, a copy from a register of the first defined class that
// nothing defines: a read the machine verifier finds, in any shader.
class UndefinedRead : public llvm::MachineFunctionPass {
  public:
    static char ID;
    UndefinedRead() : llvm::MachineFunctionPass(ID) {}
    bool runOnMachineFunction(llvm::MachineFunction &function) override
    {
        llvm::MachineRegisterInfo &registers = function.getRegInfo();
        for (llvm::MachineBasicBlock &block : function)
            for (llvm::MachineInstr &instruction : block) {
                if (instruction.getNumOperands() == 0 || !instruction.getOperand(0).isReg() ||
                    !instruction.getOperand(0).isDef() || !instruction.getOperand(0).getReg().isVirtual())
                    continue;
                const llvm::TargetRegisterClass *type = registers.getRegClass(instruction.getOperand(0).getReg());
                const llvm::Register read = registers.createVirtualRegister(type);
                llvm::BuildMI(block, std::next(instruction.getIterator()), llvm::DebugLoc(),
                              function.getSubtarget().getInstrInfo()->get(llvm::TargetOpcode::COPY),
                              registers.createVirtualRegister(type))
                    .addReg(read);
                return true;
            }
        return false;
    }
};
char UndefinedRead::ID = 0;
llvm::RegisterPass<UndefinedRead> undefined_read("ccomp-test-undefined-read", "ccomp-test-undefined-read");

// The GPU's own pipeline with the read above after selection and the
// verifier after every machine pass; its failure fails the run.
cmpbep_backend_run_action RunWithUndefinedRead(const cmpbep_backend_run &run, std::string *failure)
{
    auto &machine = static_cast<llvm::DrovaneTargetMachine &>(*run.target_machine);
    const char *name = nullptr;
    VexaRecipe recipe = selected_recipe(machine, run.pipeline_kind, &name);
    std::vector<VexaRecipeEntry> &last = recipe.entries.back().members;
    auto finalize =
        std::find_if(last.begin(), last.end(), [](const VexaRecipeEntry &e) { return e.name == "finalize-isel"; });
    if (finalize == last.end()) {
        *failure = "no finalize-isel in the recipe";
        return CMPBEP_BACKEND_RUN_FAIL;
    }
    last.insert(finalize + 1, VexaRecipeEntry::pass("ccomp-test-undefined-read", &UndefinedRead::ID));
    VexaPassManager pm;
    pm.setVerifyMachineCode(true);
    llvm::SmallString<256> object;
    llvm::raw_svector_ostream out(object);
    if (!vexa_backend_assemble_pipeline(pm, recipe, machine, nullptr, llvm::CGFT_ObjectFile, out, failure)) {
        *failure = "assembly: " + *failure;
        return CMPBEP_BACKEND_RUN_FAIL;
    }
    pm.run(*run.module);
    *failure = pm.getFailureMessage().getValueOr("the verifier found nothing");
    return CMPBEP_BACKEND_RUN_FAIL;
}

// A compile the machine verifier refuses: the shader's log names the pass,
// the finding, the instruction and its operand; the error stream stays
// empty, with no LLVM error or report there.
TEST(CcompRealPipeline, AVerifierFindingIsInTheLogNotOnTheErrorStream)
{
    for (const auto &c :
         {std::make_pair(kVertex, CMPBE_STAGE_VERTEX), std::make_pair(kFragment, CMPBE_STAGE_FRAGMENT)}) {
        SCOPED_TRACE(c.second == CMPBE_STAGE_FRAGMENT ? "fragment" : "vertex");
        cmpbep_backend_set_run_hook(RunWithUndefinedRead);
        cmpbe_v2_compile_request request = ccomp_test::counting_request();
        request.gpu_id = 0x0e0003;
        testing::internal::CaptureStderr();
        ccomp_test::Compiled compiled = ccomp_test::compile(request, {{c.first, c.second}}, kAll, {{}});
        const std::string errors = testing::internal::GetCapturedStderr();
        cmpbep_backend_set_run_hook(nullptr);
        EXPECT_NE(compiled.status, 0);
        ASSERT_EQ(compiled.logs.size(), 1u);
        const std::string &log = compiled.logs[0];
        for (const char *named :
             {"Bad machine code after ccomp-test-undefined-read in function ",
              "1 machine code error, the first after ccomp-test-undefined-read: Reading virtual register without a def",
              " = COPY ", ", operand 1: "})
            EXPECT_NE(log.find(named), std::string::npos) << named << " in\n" << log;
        EXPECT_EQ(vexa_test::first_verifier_finding(log),
                  "after ccomp-test-undefined-read: Reading virtual register without a def (COPY operand 1)");
        EXPECT_EQ(errors, "");
    }
}

TEST(CcompRealPipeline, VerifierFindingsAreNamed)
{
    const std::string failure = "Bad machine code after Late Pass in function f\n\n# After Late Pass\n"
                                "*** Bad machine code: Illegal physical register for instruction ***\n"
                                "- function:    f\n- basic block: %bb.0 entry (0x1)\n"
                                "- instruction: $rn = DRV0735 $d0, 0, $d31, 0, 21521\n- operand 0:   $rn\n"
                                "*** Bad machine code: Missing mayLoad flag ***\n";
    EXPECT_EQ(vexa_test::first_verifier_finding(failure),
              "after Late Pass: Illegal physical register for instruction (DRV0735 operand 0)");
    EXPECT_EQ(vexa_test::first_verifier_finding("# After P\n*** Bad machine code: Missing mayStore flag ***\n"
                                                "- function:    g\n- basic block: %bb.0\n"
                                                "- instruction: %1:gpregs = DRV0323 %0:gpregs, 0\n"),
              "after P: Missing mayStore flag (DRV0323)");
    // The summary a failure or a log carries names the same finding.
    EXPECT_EQ(vexa_test::first_verifier_finding(
                  "Bad machine code after Late Pass in function f: 2 machine code errors, the first after Late "
                  "Pass: Illegal physical register for instruction\nafter Late Pass: Illegal physical register for "
                  "instruction: function f, block %bb.0 entry, instruction $rn = DRV0735 $d0, 0, $d31, 0, 21521, "
                  "operand 0: $rn\nafter Late Pass: Missing mayLoad flag: function f, block %bb.0 entry, "
                  "instruction DRV0323 $r1, 0"),
              "after Late Pass: Illegal physical register for instruction (DRV0735 operand 0)");
    EXPECT_EQ(vexa_test::first_verifier_finding("x\nafter P: Missing mayStore flag: function g, block %bb.0, "
                                                "instruction %1:gpregs = DRV0323 %0:gpregs, 0"),
              "after P: Missing mayStore flag (DRV0323)");
    EXPECT_EQ(vexa_test::first_verifier_finding("fatal: LLVM ERROR: Cannot select: x"), "");
}

TEST(CcompRealPipeline, CorpusThroughWholePipelines)
{
    vexa_test::drovane_code_record_install();
    size_t verified = 0;
    const std::vector<std::string> listed = ccomp_corpus::listed_compiles(CCOMP_REAL_PIPELINE_OBJECTS);
    ASSERT_FALSE(listed.empty()) << CCOMP_REAL_PIPELINE_OBJECTS;
    const std::set<std::string> must(listed.begin(), listed.end());
    const std::vector<ccomp_corpus::Shader> shaders = ccomp_corpus::load(CCOMP_ESSL_CORPUS_DIR, CCOMP_BLIT_GOLDEN_DIR);
    ASSERT_FALSE(shaders.empty());
    std::map<std::string, std::vector<std::string>> stops;
    std::set<std::string> seen;
    size_t objects = 0;
    // A GPU of every model, the first two as the lists have long named them.
    const uint32_t models[] = {0x0e0003u, 0x0c0001u, 0x0d0101u, 0x130000u, 0x0f0000u, 0x120100u};
    for (const ccomp_corpus::Shader &shader : shaders)
        for (uint32_t gpu_id : models) {
            if (!shader.accept)
                continue;
            const std::string compile = shader.name + " " + ccomp_corpus::listed_gpu_name(gpu_id);
            seen.insert(compile);
            essl_compiler_options options;
            // The options carry the GPU: a compile takes it from them.
            ccomp_corpus::init_options(shader, &options, gpu_id);
            cmpbe_v2_shader_options block{};
            block.options = &options;
            // With the verifier after every machine pass: content.
            whole_run = WholeRun();
            compile_through_whole_pipeline(shader.text.c_str(), shader.stage, gpu_id, block);
            {
                std::lock_guard<std::mutex> lock(handed_mutex);
                const std::string finding = vexa_test::first_verifier_finding(whole_run.failure);
                expect_no_finding(compile, finding, whole_run.failure);
                verified += finding.empty() && whole_run.failure.empty();
                // A refused compile goes on without the verifier, for its
                // object.
                verify_machine_code = finding.empty();
            }
            // Compiled twice: a compile's outcome does not depend on what
            // ran before it in the process.
            whole_run = WholeRun();
            compile_through_whole_pipeline(shader.text.c_str(), shader.stage, gpu_id, block);
            const WholeRun first = whole_run;
            whole_run = WholeRun();
            vexa_test::drovane_code_record_start();
            compile_through_whole_pipeline(shader.text.c_str(), shader.stage, gpu_id, block);
            std::vector<vexa_test::EncodedRun> encoded = vexa_test::drovane_code_record_take();
            std::lock_guard<std::mutex> lock(handed_mutex);
            // LLVM's fatal messages name nodes by address: where each stopped.
            EXPECT_EQ(stop_reason(whole_run.failure), stop_reason(first.failure)) << compile;
            EXPECT_TRUE(whole_run.object == first.object) << compile << ": the second object differs";
            EXPECT_EQ(whole_run.error_stream, "") << compile;
            bool reads_back = false;
            if (whole_run.failure.empty() && !whole_run.object.empty()) {
                llvm::SmallVector<char, 0> bytes(whole_run.object.begin(), whole_run.object.end());
                DrovaneVbs2ReadBack read(bytes);
                reads_back = read.Status == 0 && read.Root != nullptr && ccomp_test::common_of(read.Root) != nullptr;
            }
            const std::string reason =
                reads_back ? "object"
                           : stop_reason(whole_run.failure.empty() ? "object does not read back" : whole_run.failure);
            objects += reads_back;
            stops[reason].push_back(compile);
            // The object's code is the clauses the code emitter encoded.
            std::vector<std::vector<uint8_t>> codes;
            if (reads_back) {
                ASSERT_TRUE(vexa_test::drovane_object_codes(
                    std::vector<uint8_t>(whole_run.object.begin(), whole_run.object.end()), &codes))
                    << compile;
                EXPECT_EQ(vexa_test::drovane_check_code(codes, &encoded), "") << compile;
            }
            verify_machine_code = true;
            if (must.count(compile) != 0) {
                EXPECT_TRUE(reads_back) << compile << ": " << whole_run.failure;
            }
        }
    for (const std::string &compile : must)
        EXPECT_NE(seen.count(compile), 0u) << "listed but not in the corpus: " << compile;
    std::vector<std::pair<size_t, std::string>> order;
    for (const auto &stop : stops)
        order.emplace_back(stop.second.size(), stop.first);
    std::sort(order.rbegin(), order.rend());
    std::cout << objects << " of " << seen.size() << " compiles write an object\n";
    std::cout << verified << " of " << seen.size() << " compiles pass the machine verifier after every pass\n";
    for (const auto &entry : order) {
        std::cout << entry.first << "  " << entry.second << "\n";
        for (const std::string &compile : stops[entry.second])
            std::cout << "      " << compile << "\n";
    }
}

// What one compile's object and the text printer's output of the same
// compile (edited, where an edit is given) make of each other.
struct PrintedCompile {
    // False: the compile wrote no object that reads back.
    bool object = false;
    std::string failure, text;
    // "" when the printed clauses assemble, instruction by instruction, to
    // what the object's code decodes to, and to its bytes.
    std::string differs;
};

PrintedCompile compile_printed(const char *text, uint32_t stage, uint32_t gpu_id, const cmpbe_v2_shader_options &block,
                               const std::function<std::string(const std::string &)> &edit = nullptr)
{
    PrintedCompile out;
    verify_machine_code = false;
    whole_run = WholeRun();
    compile_through_whole_pipeline(text, stage, gpu_id, block);
    verify_machine_code = true;
    printed_codes.clear();
    printed_datas.clear();
    if (!whole_run.failure.empty() ||
        !vexa_test::drovane_object_codes(std::vector<uint8_t>(whole_run.object.begin(), whole_run.object.end()),
                                         &printed_codes, &printed_datas))
        return out;
    out.object = true;
    print_text = true;
    edit_text = edit;
    whole_run = WholeRun();
    compile_through_whole_pipeline(text, stage, gpu_id, block);
    print_text = false;
    edit_text = nullptr;
    out.failure = whole_run.failure;
    out.text = whole_run.text;
    out.differs = whole_run.text_differs;
    return out;
}

// Two edits of a printed text the check must see: a clause header and a
// tuple the object does not have.
const std::function<std::string(const std::string &)> text_edits[] = {
    [](const std::string &text) {
        std::string changed = text;
        const size_t at = text.find("clause 0x") + 17;
        changed[at] = changed[at] == '1' ? '2' : '1';
        return changed;
    },
    [](const std::string &text) {
        const size_t at = text.find("\t{");
        return std::string(text).insert(at, text.substr(at, text.find('\n', at) - at + 1));
    },
};

// Every object of the corpus against the text printer's output of the same
// compile.
TEST(CcompRealPipeline, PrintedCorpusAgreesWithItsObjects)
{
    vexa_test::drovane_code_record_install();
    const std::vector<ccomp_corpus::Shader> shaders = ccomp_corpus::load(CCOMP_ESSL_CORPUS_DIR, CCOMP_BLIT_GOLDEN_DIR);
    ASSERT_FALSE(shaders.empty());
    size_t compared = 0, compiles = 0;
    for (const ccomp_corpus::Shader &shader : shaders)
        for (uint32_t gpu_id : {0x0e0003u, 0x0c0001u}) {
            if (!shader.accept)
                continue;
            SCOPED_TRACE(shader.name + " " + ccomp_corpus::listed_gpu_name(gpu_id));
            essl_compiler_options options;
            ccomp_corpus::init_options(shader, &options, gpu_id);
            cmpbe_v2_shader_options block{};
            block.options = &options;
            const PrintedCompile printed = compile_printed(shader.text.c_str(), shader.stage, gpu_id, block);
            if (!printed.object)
                continue;
            ++compiles;
            ASSERT_EQ(printed.failure, "");
            ASSERT_NE(printed.text.find("clause 0x"), std::string::npos) << printed.text;
            EXPECT_EQ(printed.differs, "") << printed.text;
            compared += printed.differs.empty();
            if (compiles == 1) {
                for (const auto &edit : text_edits) {
                    EXPECT_NE(compile_printed(shader.text.c_str(), shader.stage, gpu_id, block, edit).differs, "");
                }
            }
        }
    // The corpus's every object was compared.
    EXPECT_GT(compiles, 100u);
    std::cout << compared << " of " << compiles << " printed objects agree with their code\n";
}

// The generated GLSL ES corpus's shaders the same way, each on its own (the
// linked program's other stage left out) on the GPU model its share falls
// to: every 7th program, about 2,000 of 14,098, for the test's time;
// VEXA_GLSL_CORPUS_SAMPLE=1 compares them all.
TEST(CcompRealPipeline, PrintedGlslCorpusAgreesWithItsObjects)
{
    vexa_test::drovane_code_record_install();
    const std::vector<ccomp_glsl::Program> programs = ccomp_glsl::generate();
    ASSERT_GT(programs.size(), 10000u);
    const char *sample = getenv("VEXA_GLSL_CORPUS_SAMPLE");
    const size_t stride = sample != nullptr && atoi(sample) > 0 ? size_t(atoi(sample)) : 7;
    size_t compared = 0, compiles = 0, tried = 0, with_data = 0;
    std::vector<std::string> differing;
    for (size_t i = 0; i < programs.size(); i++) {
        const ccomp_glsl::Program &program = programs[i];
        // Every constant array read at a dynamic index (a data block after
        // the code), besides the sample.
        const bool data_block =
            program.name.find("const-") != std::string::npos && program.name.find("[int]") != std::string::npos;
        if (i % stride != 0 && !data_block)
            continue;
        const ccomp_glsl::CorpusGpu &gpu = ccomp_glsl::kCorpusGpus[ccomp_glsl::share_of(program.name)];
        const uint32_t stage = program.stage == ccomp_glsl::kVertex     ? CMPBE_STAGE_VERTEX
                               : program.stage == ccomp_glsl::kFragment ? CMPBE_STAGE_FRAGMENT
                                                                        : CMPBE_STAGE_COMPUTE;
        essl_compiler_options options;
        cmpbe_v2_init_options(&options, gpu.id, nullptr);
        cmpbe_v2_shader_options block{};
        block.options = &options;
        ++tried;
        const PrintedCompile printed = compile_printed(program.shader.c_str(), stage, gpu.id, block);
        if (!printed.object)
            continue;
        ++compiles;
        const std::string compile = program.name + " " + gpu.name;
        if (!printed.failure.empty() || !printed.differs.empty())
            differing.push_back(compile + ": " + (printed.failure.empty() ? printed.differs : printed.failure));
        else
            ++compared;
        const bool carries_data = std::any_of(printed_datas.begin(), printed_datas.end(),
                                              [](const std::vector<uint8_t> &data) { return !data.empty(); });
        if (data_block && carries_data && printed.text.find("\t.data_block\t") != std::string::npos)
            ++with_data;
    }
    // The dynamic-index forms do reach the data block path.
    EXPECT_GT(with_data, 0u);
    std::string some;
    for (size_t k = 0; k < differing.size() && k < 30; k++)
        some += "\n  " + differing[k];
    EXPECT_TRUE(differing.empty()) << differing.size() << " printed objects differ from their code:" << some;
    // Most of the sample writes objects (the rest are the corpus's listed
    // failures and the shaders that need their link).
    EXPECT_GT(compiles, tried / 2);
    std::cout << compared << " of " << compiles << " printed objects agree with their code (" << tried
              << " programs, every " << stride << "th and the dynamic-index constant arrays; " << with_data
              << " with data)\n";
}

// A shader of the stage whose operations once had no selection.
struct OperationCase {
    const char *what;
    uint32_t stage;
    const char *text;
};
struct NamedGpu {
    uint32_t id;
    const char *name;
};
// A GPU of every model: Gx01, Gx02, Gx03, Gx04, Gx05, Gx06.
const NamedGpu every_model[] = {{0x0c0001, "Gx01"}, {0x0e0003, "Gx02"}, {0x0d0101, "Gx03"},
                                {0x130000, "Gx04"}, {0x0f0000, "Gx05"}, {0x120100, "Gx06"}};

// The blend messages of a code object, in order: for each, whether it
// sends four 32-bit lanes (1111) rather than four 16-bit ones (1110). The
// messages are known by their rows' fixed bits in the ADD slot.
std::vector<bool> blend_messages(const std::vector<uint8_t> &code)
{
    std::vector<bool> found;
    std::vector<vexa_test::DecodedClause> clauses;
    std::string error;
    EXPECT_TRUE(vexa_test::decode_code(code.data(), code.size(), &clauses, &error)) << error;
    const uint64_t narrow = drovane_fixed_encoding(drovane_opcode(1110));
    const uint64_t wide = drovane_fixed_encoding(drovane_opcode(1111));
    auto is = [](uint32_t add, uint64_t fixed) { return (add & uint32_t(fixed >> 32)) == uint32_t(fixed); };
    for (const vexa_test::DecodedClause &clause : clauses)
        for (unsigned t = 0; t < clause.tuples; t++) {
            if (is(clause.add(t), wide))
                found.push_back(true);
            else if (is(clause.add(t), narrow))
                found.push_back(false);
        }
    return found;
}

// A fragment shader's colour outputs leave it as blend messages, one per
// output, of the width of its colour, in the order the outputs are written;
// the object's fragment record has one render target per message, with its
// location, and every message but the last has a return point in the code.
TEST(CcompRealPipeline, FragmentOutputsAreBlendMessages)
{
    struct Case {
        const char *what;
        const char *text;
        std::vector<u32> targets;
        std::vector<bool> wide;
    };
    const Case cases[] = {
        {"one mediump output",
         "#version 300 es\nprecision mediump float;\nuniform vec4 tint;\nout vec4 colour;\n"
         "void main() { colour = tint * 0.5; }\n",
         {0},
         {false}},
        {"two highp outputs",
         "#version 300 es\nprecision highp float;\nuniform vec4 tint;\n"
         "layout(location = 0) out vec4 a;\nlayout(location = 1) out vec4 b;\n"
         "void main() { a = tint; b = tint * 2.0; }\n",
         {0, 1},
         {true, true}},
        {"four outputs of both widths",
         "#version 300 es\nprecision mediump float;\nuniform highp vec4 h;\nuniform vec4 m;\n"
         "layout(location = 0) out highp vec4 a;\nlayout(location = 1) out vec4 b;\n"
         "layout(location = 2) out highp uvec4 c;\nlayout(location = 3) out vec4 d;\n"
         "void main() { a = h; b = m * 0.5; c = uvec4(h * 255.0); d = m + 1.0; }\n",
         {0, 1, 2, 3},
         {true, false, true, false}},
    };
    for (const Case &c : cases)
        for (const NamedGpu &gpu :
             {NamedGpu{0x0e0003, "Gx02"}, NamedGpu{0x0c0001, "Gx01"}, NamedGpu{0x130000, "Gx04"}}) {
            SCOPED_TRACE(std::string(c.what) + " on " + gpu.name);
            compile_verified(std::string("blend: ") + c.what + " " + ccomp_corpus::listed_gpu_name(gpu.id), c.text,
                             CMPBE_STAGE_FRAGMENT, gpu.id);
            std::lock_guard<std::mutex> lock(handed_mutex);
            ASSERT_EQ(whole_run.failure, "");
            llvm::SmallVector<char, 0> bytes(whole_run.object.begin(), whole_run.object.end());
            DrovaneVbs2ReadBack read(bytes);
            ASSERT_NE(fragment_entry(read), nullptr);
            const cmpbe_chunk_EBIN &entry = *fragment_entry(read);
            ASSERT_NE(entry.bfre, nullptr);
            ASSERT_NE(entry.bfre->spdf, nullptr);
            const cmpbe_chunk_SPDf &fragment = *entry.bfre->spdf;
            ASSERT_EQ(fragment.rt_count, c.targets.size());
            ASSERT_NE(fragment.rt_index, nullptr);
            ASSERT_NE(fragment.return_addr, nullptr);
            const std::vector<uint8_t> code(static_cast<const uint8_t *>(entry.objc.data),
                                            static_cast<const uint8_t *>(entry.objc.data) + entry.objc.size);
            for (u32 i = 0; i < fragment.rt_count; i++) {
                EXPECT_EQ(fragment.rt_index[i], c.targets[i]) << i;
                // The code goes on after each message but the last, at an
                // address inside the code and past the start.
                if (i + 1 < fragment.rt_count) {
                    EXPECT_GT(fragment.return_addr[i], 0u) << i;
                    EXPECT_LT(fragment.return_addr[i], code.size()) << i;
                    EXPECT_EQ(fragment.return_addr[i] % 16, 0u) << i;
                }
            }
            EXPECT_EQ(blend_messages(code), c.wide);
        }
}

// Each case through the whole pipeline on each GPU: selected, content to
// the machine verifier after every machine pass and written as an object that reads back.
void expect_objects(const std::vector<OperationCase> &cases, const std::vector<NamedGpu> &gpus)
{
    for (const OperationCase &c : cases)
        for (const NamedGpu &gpu : gpus) {
            SCOPED_TRACE(std::string(c.what) + " on " + gpu.name);
            whole_run = WholeRun();
            compile_verified(std::string("operations: ") + c.what + " " + ccomp_corpus::listed_gpu_name(gpu.id), c.text,
                             c.stage, gpu.id);
            std::lock_guard<std::mutex> lock(handed_mutex);
            EXPECT_EQ(whole_run.failure, "");
            ASSERT_FALSE(whole_run.object.empty());
            llvm::SmallVector<char, 0> bytes(whole_run.object.begin(), whole_run.object.end());
            DrovaneVbs2ReadBack read(bytes);
            ASSERT_EQ(read.Status, 0u);
            ASSERT_NE(read.Root, nullptr);
            const cmpbe_chunk_CMMN *common = ccomp_test::common_of(read.Root);
            ASSERT_NE(common, nullptr);
            ASSERT_GE(common->nof_ebin, 1u);
            EXPECT_NE(common->ebin[0].objc.size, 0u);
        }
}

// GLSL ES integer operations and conversions that once had no selection
// (integer abs, the operators on the packed lanes of mediump ints, the
// quotient and remainder of ints and uints, by constants too, ints of
// mediump and lowp converted to floats), in vertex and fragment shaders at
// each precision, on a GPU of every model.
TEST(CcompRealPipeline, IntegerOperationsCompileOnEveryGpu)
{
    const std::vector<OperationCase> cases = {
        {"abs of an ivec4", CMPBE_STAGE_VERTEX,
         "#version 300 es\nuniform ivec4 v;\nflat out ivec4 o;\n"
         "void main() { o = abs(v); gl_Position = vec4(0.0); }\n"},
        {"abs of a mediump ivec4", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision mediump float;\nflat in ivec4 v;\nout ivec4 c;\nvoid main() { c = abs(v); }\n"},
        {"abs of a lowp int", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision mediump float;\nflat in lowp int a;\nout ivec4 c;\n"
         "void main() { c = ivec4(abs(a)); }\n"},
        {"integer operators on mediump ivec4", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision mediump float;\nflat in ivec4 a;\nflat in ivec4 b;\nout ivec4 c;\n"
         "void main() { c = a + b * a - (a & b) + (a << 2) + (b >> 1) + (a ^ b | b); }\n"},
        {"quotients and remainders of ivec4 and uvec4", CMPBE_STAGE_VERTEX,
         "#version 300 es\nuniform ivec4 a;\nuniform ivec4 b;\nuniform uvec4 u;\nuniform uvec4 w;\n"
         "flat out ivec4 c;\nflat out uvec4 d;\n"
         "void main() { c = a / b + a % b; d = u / w + u % w; gl_Position = vec4(0.0); }\n"},
        {"quotients and remainders of mediump ints", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision mediump float;\nflat in ivec2 a;\nflat in uvec2 u;\nout ivec4 c;\n"
         "void main() { c = ivec4(a.x / a.y, a.x % a.y, int(u.x / u.y), int(u.x % u.y)); }\n"},
        {"quotients and remainders of highp ints", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision highp float;\nprecision highp int;\nflat in ivec2 a;\nflat in uvec2 u;\n"
         "out ivec4 c;\nvoid main() { c = ivec4(a.x / a.y, a.x % a.y, int(u.x / u.y), int(u.x % u.y)); }\n"},
        {"a mediump loop counter to a highp float", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision highp float;\nuniform int n;\nflat in uint j;\nout vec4 c;\n"
         "void main() { float s = 0.0; for (int i = 0; i < n; i++) s += float(i); c = vec4(s, float(j), 0.0, "
         "1.0); }\n"},
        {"ints of each precision to mediump floats", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision mediump float;\nflat in highp int k;\nflat in highp uint j;\n"
         "flat in lowp int l;\nflat in uint m;\nout vec4 c;\n"
         "void main() { c = vec4(float(k), float(j), float(l), float(m)); }\n"},
        // Two constant operands in one instruction once fitted no clause's
        // constant budget.
        {"a mediump int's remainder by 7 beside its quotient by 4", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision mediump float;\nuniform int k;\nout vec4 c;\n"
         "void main() { c = vec4(float(k % 7), float(k / 4), 0.0, 1.0); }\n"},
    };
    expect_objects(cases, {std::begin(every_model), std::end(every_model)});
}

// Float operations that once had no selection: the negation of a vec3
// (uniform and varying), the rounding, square root, quotient and mod of
// mediump floats, inverse square roots and base-2 logarithms, a mediump
// vec2 put into a vec4, isnan and isinf, normalized vectors in sums, a
// vec3 storage-buffer element, and exp, log and pow with a variable
// exponent, on a GPU of every model (Gx01 among them, which has no base-2
// table rows).
TEST(CcompRealPipeline, FloatOperationsCompile)
{
    const std::vector<OperationCase> cases = {
        {"the negation of a uniform vec3", CMPBE_STAGE_VERTEX,
         "#version 300 es\nuniform vec3 v;\nout vec3 o;\nvoid main() { o = -v; gl_Position = vec4(0.0); }\n"},
        {"the negation of a varying vec3", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision highp float;\nin vec3 v;\nout vec4 c;\nvoid main() { c = vec4(-v, 1.0); }\n"},
        {"mediump rounding, square root, quotient and mod", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision mediump float;\nin vec4 v;\nout vec4 c;\n"
         "void main() { c = vec4(floor(v.x) + ceil(v.y) + trunc(v.z) + round(v.w) + roundEven(v.x), sqrt(v.y), "
         "v.z / v.w, mod(v.x, v.y) + fract(v.z)); }\n"},
        {"inverse square roots and base-2 logarithms of each precision", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision mediump float;\nin vec4 v;\nin highp vec2 h;\nout vec4 c;\n"
         "void main() { c = vec4(inversesqrt(v.x), inversesqrt(h.x), log2(v.y), log2(h.y)); }\n"},
        {"a mediump vec2 put into a vec4", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision mediump float;\nin vec4 v;\nin vec2 w;\nout vec4 c;\n"
         "void main() { vec4 t = vec4(0.0); t.zw = w; c = t + vec4(v.xy * w, v.zw); }\n"},
        {"isnan and isinf", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision highp float;\nin vec4 v;\nout vec4 c;\n"
         "void main() { c = vec4(isnan(v.z) ? 1.0 : 0.0, isinf(v.x) ? 1.0 : 0.0, 0.0, 1.0); }\n"},
        // The combine fuses normalize's zero-wins products with the sums
        // after them into the zero-wins multiply-add.
        {"a normalized vec3 plus a vec3", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision highp float;\nuniform vec3 v;\nuniform vec3 w;\nout vec4 c;\n"
         "void main() { c = vec4(normalize(v) + w, 1.0); }\n"},
        {"a normalized vec4 minus a vec4 in a compute shader", CMPBE_STAGE_COMPUTE,
         "#version 310 es\nlayout(local_size_x = 1) in;\nuniform vec4 v;\nuniform vec4 w;\n"
         "layout(std430, binding = 0) buffer R { highp vec4 f[]; } r;\n"
         "void main() { r.f[0] = normalize(v) - w; }\n"},
        {"an ES 1.00 normalized vec2 plus a vec2", CMPBE_STAGE_VERTEX,
         "uniform vec2 v;\nuniform vec2 w;\nvarying vec2 o;\n"
         "void main() { o = normalize(v) + w; gl_Position = vec4(0.0); }\n"},
        // The third element's address of each vec3 access, whose two stores
        // have no partner to merge with.
        {"a vec3 storage-buffer element from the next one", CMPBE_STAGE_COMPUTE,
         "#version 310 es\nlayout(local_size_x = 1) in;\nbuffer B { vec3 v[]; } b;\n"
         "void main() { uint i = gl_GlobalInvocationID.x; b.v[i] = b.v[i + 1u] + vec3(1, 2, 3); }\n"},
        {"exp and log", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision highp float;\nin vec4 v;\nout vec4 c;\n"
         "void main() { c = vec4(exp(v.x), log(v.y), 0.0, 1.0); }\n"},
        {"pow with a variable exponent", CMPBE_STAGE_FRAGMENT,
         "#version 300 es\nprecision highp float;\nin vec2 v;\nout vec4 c;\nvoid main() { c = vec4(pow(v.x, v.y)); "
         "}\n"},
        {"pow in a vertex shader", CMPBE_STAGE_VERTEX,
         "#version 300 es\nuniform vec2 v;\nout float o;\nvoid main() { o = pow(v.x, v.y); gl_Position = vec4(0.0); "
         "}\n"},
    };
    expect_objects(cases, {std::begin(every_model), std::end(every_model)});
}

} // namespace

// Storage-buffer atomics of a compute shader, whose old value is tied to
// the value sent: each compiles and its object reads back, with the machine
// verifier content after every machine pass.
TEST(CcompRealPipeline, StorageBufferAtomicsCompile)
{
    const char *head = "#version 310 es\nlayout(local_size_x = 1) in;\n"
                       "layout(std430, binding = 0) buffer B { uint u; int i; uint o[4]; } b;\n";
    const std::vector<std::string> bodies = {
        "void main() { b.o[0] = atomicAdd(b.u, 1u); }\n",
        "void main() { atomicAdd(b.u, 1u); }\n",
        "void main() { b.o[1] = uint(atomicMin(b.i, 3)) + atomicMax(b.u, 5u); }\n",
        "void main() { b.o[2] = atomicExchange(b.u, 7u) + atomicCompSwap(b.u, 7u, 9u); }\n",
        "void main() { b.o[3] = atomicAnd(b.u, 6u) ^ atomicOr(b.u, 1u) ^ atomicXor(b.u, 2u); }\n",
    };
    const char *what[] = {"atomicAdd's old value", "atomicAdd without its old value", "atomicMin and atomicMax",
                          "atomicExchange and atomicCompSwap", "atomicAnd, atomicOr and atomicXor"};
    std::vector<std::string> texts;
    for (const std::string &body : bodies)
        texts.push_back(head + body);
    std::vector<OperationCase> cases;
    for (size_t k = 0; k < texts.size(); ++k)
        cases.push_back({what[k], CMPBE_STAGE_COMPUTE, texts[k].c_str()});
    expect_objects(cases, {std::begin(every_model), std::end(every_model)});
}

// Shared-variable atomics, whose address reaches the message through the
// conversion out of the workgroup space: a variable, an element at a
// constant offset and one at a varying index, each through the whole
// pipeline into an object that reads back, on a GPU of every model.
TEST(CcompRealPipeline, SharedVariableAtomicsCompile)
{
    const char *head = "#version 310 es\nlayout(local_size_x = 4) in;\n"
                       "layout(std430, binding = 0) buffer B { uint o[4]; } b;\n"
                       "shared uint s;\nshared int t[4];\n";
    const std::vector<std::string> bodies = {
        "void main() { b.o[0] = atomicAdd(s, 1u); }\n",
        "void main() { b.o[1] = uint(atomicMin(t[2], 3) + atomicMax(t[3], 5)); }\n",
        "void main() { b.o[2] = atomicExchange(s, 7u) + atomicCompSwap(s, 7u, 9u); }\n",
        "void main() { uint k = gl_LocalInvocationIndex; "
        "b.o[k] = uint(atomicAnd(t[k], 6) ^ atomicOr(t[k], 1) ^ atomicXor(t[k], 2)); }\n",
    };
    const char *what[] = {"shared atomicAdd", "shared atomicMin and atomicMax at constant elements",
                          "shared atomicExchange and atomicCompSwap",
                          "shared atomicAnd, atomicOr and atomicXor at a varying element"};
    std::vector<std::string> texts;
    for (const std::string &body : bodies)
        texts.push_back(head + body);
    std::vector<OperationCase> cases;
    for (size_t k = 0; k < texts.size(); ++k)
        cases.push_back({what[k], CMPBE_STAGE_COMPUTE, texts[k].c_str()});
    expect_objects(cases, {std::begin(every_model), std::end(every_model)});
}

// The corpus's geometry and tessellation shaders (which read their inputs
// through the whole-index load on Gx01) through the whole pipeline on a GPU
// of every model: each writes an object that reads back and whose first
// binary holds code.
TEST(CcompRealPipeline, GeometryAndTessellationShadersCompileOnEveryModel)
{
    const std::vector<ccomp_corpus::Shader> shaders = ccomp_corpus::load(CCOMP_ESSL_CORPUS_DIR, CCOMP_BLIT_GOLDEN_DIR);
    size_t tried = 0;
    for (const ccomp_corpus::Shader &shader : shaders) {
        if (!shader.accept || (shader.stage != CMPBE_STAGE_GEOMETRY && shader.stage != CMPBE_STAGE_TESS_CONTROL &&
                               shader.stage != CMPBE_STAGE_TESS_EVALUATION))
            continue;
        for (const NamedGpu &gpu : every_model) {
            SCOPED_TRACE(shader.name + " on " + gpu.name);
            tried++;
            essl_compiler_options options;
            ccomp_corpus::init_options(shader, &options, gpu.id);
            cmpbe_v2_shader_options block{};
            block.options = &options;
            whole_run = WholeRun();
            // The verifier's findings are the refusal list's business.
            verify_machine_code = false;
            compile_through_whole_pipeline(shader.text.c_str(), shader.stage, gpu.id, block);
            verify_machine_code = true;
            std::lock_guard<std::mutex> lock(handed_mutex);
            EXPECT_EQ(whole_run.failure, "");
            if (whole_run.object.empty())
                continue;
            llvm::SmallVector<char, 0> bytes(whole_run.object.begin(), whole_run.object.end());
            DrovaneVbs2ReadBack read(bytes);
            ASSERT_EQ(read.Status, 0u);
            const cmpbe_chunk_CMMN *common = ccomp_test::common_of(read.Root);
            ASSERT_NE(common, nullptr);
            ASSERT_GE(common->nof_ebin, 1u);
            EXPECT_NE(common->ebin[0].objc.size, 0u);
        }
    }
    // Nine such shaders on six models.
    EXPECT_GE(tried, 6u * 9u);
}

// A mediump compare the branch takes to its layout successor, with the
// other path after it: the selection's half compare-and-branch (390) goes
// through the floating-point branch fix-up, which leaves the explicit
// compare 767 ({lt, m1}) and the branch 380 on its h0 lane ({eq}) in the
// object, under the verifier after every machine pass.
TEST(CcompRealPipeline, HalfCompareBranchGoesThroughTheFixup)
{
    vexa_test::drovane_code_record_install();
    // A packed modifier list: the count in bits 4-7, a value a byte.
    auto list = [](std::initializer_list<uint64_t> values) {
        uint64_t packed = uint64_t(values.size()) << 4;
        unsigned at = 8;
        for (uint64_t v : values) {
            packed |= v << at;
            at += 8;
        }
        return std::to_string(packed);
    };
    const char *text = "#version 300 es\nprecision mediump float;\nuniform float a;\nuniform float b;\n"
                       "uniform sampler2D s;\nout vec4 c;\nvoid main() {\n  vec4 v = vec4(0.0);\n"
                       "  if (a < b) {\n    v = texture(s, vec2(a, b));\n    if (v.x > 0.5) discard;\n  }\n"
                       "  c = v;\n}\n";
    for (uint32_t gpu_id : {0x0e0003u, 0x0c0001u}) {
        SCOPED_TRACE(ccomp_corpus::listed_gpu_name(gpu_id));
        essl_compiler_options options;
        cmpbe_v2_init_options(&options, gpu_id, nullptr);
        cmpbe_v2_shader_options block{};
        block.options = &options;
        whole_run = WholeRun();
        compile_through_whole_pipeline(text, CMPBE_STAGE_FRAGMENT, gpu_id, block);
        EXPECT_EQ(whole_run.failure, "");
        const PrintedCompile printed = compile_printed(text, CMPBE_STAGE_FRAGMENT, gpu_id, block);
        ASSERT_TRUE(printed.object) << printed.failure;
        EXPECT_EQ(printed.differs, "") << printed.text;
        const size_t compare = printed.text.find("DRV0767 ");
        ASSERT_NE(compare, std::string::npos) << printed.text;
        const std::string compare_line = printed.text.substr(compare, printed.text.find('\n', compare) - compare);
        EXPECT_NE(compare_line.find(", 0, " + list({106, 107}) + " "), std::string::npos) << compare_line;
        const size_t branch = printed.text.find("DRV0380 ", compare);
        ASSERT_NE(branch, std::string::npos) << printed.text;
        const std::string branch_line = printed.text.substr(branch, printed.text.find('\n', branch) - branch);
        EXPECT_NE(branch_line.find(", " + list({86}) + ", pcrel("), std::string::npos) << branch_line;
        EXPECT_NE(branch_line.find(", 0, " + list({73}) + " "), std::string::npos) << branch_line;
        EXPECT_EQ(printed.text.find("DRV0390 "), std::string::npos) << printed.text;
    }
}
