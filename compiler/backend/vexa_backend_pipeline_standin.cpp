// Stand-in for the back-end pipelines and the pass manager until the
// pipeline recipes, the Drovane code generator and the passes land: every
// pipeline kind gets the same one pass, which writes the stage binary of
// the declarations the module carries (what the compiler's stand-in code
// generation puts there), or of the module's symbol records when it
// declares nothing, into the output stream.

#include "compiler/backend/vexa_backend.h"
#include "compiler/backend/vexa_backend_standin.h"
#include "compiler/interface/vexa_ccomp_standin_stage.h"
#include "compiler/llvm-changes/vexa_llx_metadata.h"

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/EndianStream.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <atomic>
#include <mutex>

using namespace llvm;

namespace {

std::atomic<vexa_backend_standin_hook_fn> StandinHook{nullptr};

const char EmissionArgument[] = "vexa-standin-emit";

class VexaStandinEmission : public ModulePass {
  public:
    static char ID;
    VexaStandinEmission() : ModulePass(ID) {}

    StringRef getPassName() const override { return "Vexa stand-in emission"; }
    void configure(unsigned Kind, unsigned Level, bool Flag, TargetMachine *Machine, raw_pwrite_stream *Stream)
    {
        PipelineKind = Kind;
        OptLevel = Level;
        ModulePipeline = Flag;
        TM = Machine;
        Out = Stream;
    }
    bool runOnModule(Module &M) override;

  private:
    void fail(const std::string &Message) { vexa::vexa_pass_report_failure(*this, Message); }

    unsigned PipelineKind = 0;
    unsigned OptLevel = 0;
    bool ModulePipeline = false;
    TargetMachine *TM = nullptr;
    raw_pwrite_stream *Out = nullptr;
};

char VexaStandinEmission::ID = 0;

bool VexaStandinEmission::runOnModule(Module &M)
{
    if (vexa_backend_standin_hook_fn Hook = StandinHook.load()) {
        vexa_backend_standin_run Run = {&M, TM, Out, PipelineKind, OptLevel, ModulePipeline, this};
        std::string Failure;
        switch (Hook(Run, &Failure)) {
        case VEXA_BACKEND_STANDIN_FAIL:
            fail(Failure);
            return false;
        case VEXA_BACKEND_STANDIN_SKIP:
            return false;
        case VEXA_BACKEND_STANDIN_EMIT:
            break;
        }
    }
    const NamedMDNode *Program = M.getNamedMetadata(CMPBEP_STANDIN_PROGRAM_MD);
    const MDNode *Entry = Program != nullptr && Program->getNumOperands() != 0 ? Program->getOperand(0) : nullptr;
    const MDString *Text = nullptr;
    const ConstantInt *Kind = nullptr;
    if (Entry != nullptr && Entry->getNumOperands() == 2) {
        Text = dyn_cast_or_null<MDString>(Entry->getOperand(0));
        Kind = mdconst::dyn_extract_or_null<ConstantInt>(Entry->getOperand(1));
    }
    if (Text == nullptr || Kind == nullptr) {
        fail("The module carries no declarations to write");
        return false;
    }
    std::vector<uint32_t> Words;
    std::string Log;
    StringRef Source = Text->getString();
    // A module built in LIR directly declares nothing: its symbols are the
    // records the IR emission made.
    std::vector<const cmpbe_chunk_SYMB *> Records;
    const cmpbe_chunk_VBS2 *Root = nullptr;
    if (!cmpbep_standin_declares(Source.data(), Source.size())) {
        for (const vexa::VexaSymbolMD &Symbol : vexa::getSymbolMDs(M))
            if (const vexa::VexaSymbol *Record = Symbol.getRecord())
                Records.push_back(Record);
        // Its stage record says what no line declares.
        if (vexa::VexaModuleMD Module = vexa::getModuleMD(M))
            Root = Module.getRecord();
    }
    uint32_t Outcome = cmpbep_standin_stage_words(
        Source.data(), Source.size(), static_cast<uint32_t>(Kind->getZExtValue()), &Words, &Log, &Records, Root);
    if (Outcome != CMPBEP_STANDIN_COMPILED) {
        fail(Outcome == 0 ? "Out of memory while writing the binary" : StringRef(Log).rtrim('\n').str());
        return false;
    }
    for (uint32_t Word : Words)
        support::endian::write<uint32_t>(*Out, Word, support::little);
    return false;
}

} // namespace

void vexa_backend_standin_set_hook(vexa_backend_standin_hook_fn hook)
{
    StandinHook.store(hook);
}

void vexa_backend_standin_register_passes()
{
    // With the back end's passes, not at load: a shutdown of LLVM before the
    // first compile drops what the library registered at load.
    static std::once_flag Once;
    std::call_once(Once, [] {
        PassRegistry::getPassRegistry()->registerPass(
            *new PassInfo("Vexa stand-in emission", EmissionArgument, &VexaStandinEmission::ID,
                          PassInfo::NormalCtor_t(callDefaultCtor<VexaStandinEmission>), false, false),
            true);
    });
}

bool vexa_add_backend_pipeline(VexaPassManager &PM, unsigned PipelineKind, unsigned OptLevel, bool ModulePipeline,
                               TargetMachine &TM, CodeGenFileType FileType, raw_pwrite_stream &Out,
                               TargetLibraryInfoImpl *LibraryInfo)
{
    // Object files are all the stand-in writes.
    auto *Machine = dynamic_cast<LLVMTargetMachine *>(&TM);
    if (FileType != CGFT_ObjectFile || Machine == nullptr)
        return false;
    // By identity, not by name: another copy of this library in the process
    // registers the same name for its own pass.
    VexaRecipe Recipe;
    Recipe.entries.push_back(VexaRecipeEntry::pass(EmissionArgument, &VexaStandinEmission::ID));
    VexaAssembly Made;
    if (!vexa_backend_assemble_pipeline(PM, Recipe, *Machine, LibraryInfo, FileType, Out, nullptr, &Made))
        return false;
    static_cast<VexaStandinEmission *>(Made.passes.lookup(EmissionArgument))
        ->configure(PipelineKind, OptLevel, ModulePipeline, &TM, &Out);
    return true;
}
