#ifndef VEXA_BACKEND_PIPELINE_BUILDER_H
#define VEXA_BACKEND_PIPELINE_BUILDER_H

// Pipeline assembly: a recipe (data: nested entry list, release pairs,
// analysis list) becomes the passes, groups and tables of one pass
// manager. Every registered name of a recipe stands for one pass object,
// created at its first position when the recipe is read top to bottom with
// the groups expanded in place; later positions share it. Recipe names are
// resolved through one name table (vexa_backend_pipeline_names.h), and the
// analyses this LLVM's passes require beyond what a recipe places are
// inserted while assembling, so recipes stay as written.

#include "compiler/backend/pipeline/vexa_backend_pass_manager.h"

#include <llvm/ADT/StringMap.h>
#include <llvm/Support/CodeGen.h>

#include <string>
#include <vector>

namespace llvm {
class LLVMTargetMachine;
class PassInfo;
class TargetLibraryInfoImpl;
class raw_pwrite_stream;
} // namespace llvm

enum class VexaRecipeKind : unsigned char {
    Pass,          // created by its registered name
    FunctionGroup, // members run function by function
    LoopGroup,     // members run loop by loop; only inside a function group
    InstSelector,  // the target machine's instruction selector
    AsmPrinter,    // the target's printer over the output stream
};

struct VexaRecipeEntry {
    VexaRecipeKind kind = VexaRecipeKind::Pass;
    // The name as recipes spell it (Pass only).
    std::string name;
    // Found by this identifier instead of by name when set (Pass only):
    // for a pass of this library whose name another copy of the library
    // in the process registers too.
    const void *id = nullptr;
    std::vector<VexaRecipeEntry> members;

    static VexaRecipeEntry pass(std::string Name, const void *ID = nullptr);
    static VexaRecipeEntry functionGroup(std::vector<VexaRecipeEntry> Members);
    static VexaRecipeEntry loopGroup(std::vector<VexaRecipeEntry> Members);
    static VexaRecipeEntry instSelector();
    static VexaRecipeEntry asmPrinter();
};

// After every run of the key pass, the analyses listed lose their results.
struct VexaReleasePair {
    std::string key;
    std::vector<std::string> analyses;
};

struct VexaRecipe {
    std::vector<VexaRecipeEntry> entries;
    // In order; a repeated key keeps its first list.
    std::vector<VexaReleasePair> releases;
    // The passes whose results stay available after they ran.
    std::vector<std::string> analyses;
};

// A new pass from the record's default constructor, with the record.
VexaPassEntry make_pass_entry(const llvm::PassInfo *Info);

// One position as assembled, the inserted analyses and companions in
// place: a pass (by the name the recipe spells; none for the selector and
// printer) or a group with its members.
struct VexaAssembledEntry {
    VexaRecipeKind kind = VexaRecipeKind::Pass;
    std::string name;
    llvm::Pass *pass = nullptr;
    std::vector<VexaAssembledEntry> members;
};

// What an assembly made, for callers that configure or inspect passes.
struct VexaAssembly {
    // Every pass created for a recipe name (and for an inserted analysis),
    // by the name the recipe spells.
    llvm::StringMap<llvm::Pass *> passes;
    llvm::Pass *instSelector = nullptr;
    llvm::Pass *asmPrinter = nullptr;
    // The top-level list handed to the pass manager.
    std::vector<VexaAssembledEntry> entries;
};

// Fills PM: the code-generation set-up entries (TTI, library information,
// TM's pass configuration, machine module information), then the recipe,
// its release table and its analysis set. Without LibraryInfo the own
// architectures' library information is used. False, with a message in
// Error, when a name of the recipe is not registered or the recipe nests
// what the pass manager cannot run (a function group below top level, a
// loop group outside a function group, the selector or printer outside a
// function group): nothing is added to PM then. Also false when the recipe
// has a selector position and TM makes no selector, or a printer position
// and no printer can be made: PM then holds the set-up entries only. A
// name of the release pairs or the analysis list that stands at no
// position is left out.
bool vexa_backend_assemble_pipeline(VexaPassManager &PM, const VexaRecipe &Recipe, llvm::LLVMTargetMachine &TM,
                                    llvm::TargetLibraryInfoImpl *LibraryInfo, llvm::CodeGenFileType FileType,
                                    llvm::raw_pwrite_stream &Out, std::string *Error = nullptr,
                                    VexaAssembly *Made = nullptr);

#endif
