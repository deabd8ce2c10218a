#ifndef VEXA_LIR2LLVM_H
#define VEXA_LIR2LLVM_H

// The translation of a compile's LIR module into the LLVM module the back
// end compiles: the pass's frame (the compile's LLVM context, kept for the
// life of the compile context, and a new module on every run) and the
// translator object of one run. Includes LLVM headers.

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <utility>
#include <vector>

#include "compiler/interface/vexa_ccomp_lir.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

struct lir_metadata;

namespace llvm {
class DISubprogram;
} // namespace llvm

// The builder's default fast-math flags for a compile's options and the
// module's "disallow_contract" flag.
llvm::FastMathFlags lir2llvm_fast_math_flags(const essl_compiler_options *options, const lir_metadata *module);

// Turns the LIR module's metadata into the module record's stage and
// options records.
struct GfxMetadataWriter {
    llvm::LLVMContext *context = nullptr;
    cmpbe_chunk_VBS2 *record = nullptr;
    // The common part of the stage record; NULL for a blend shader.
    cmpbe_chunk_CMMN *stage = nullptr;
    lir_module *module = nullptr;
    // Fragment outputs for the function records: {render target, scalar
    // type}.
    std::vector<std::pair<uint32_t, uint32_t>> outputs;
    // "gfx.lang_desc" was present.
    bool languageGiven = false;

    // Fills the record from the compile context's module; false when a
    // record cannot be allocated.
    bool writeModuleRecord(lir_context *k);
};

// The state of one lir2llvm run.
struct Lir2LlvmTranslator {
    llvm::LLVMContext *context = nullptr;
    llvm::Module *module = nullptr;
    lir_pass_state *passState = nullptr;
    llvm::IRBuilder<> *builder = nullptr;
    // The debug subprogram of "main".
    llvm::DISubprogram *mainSubprogram = nullptr;

    // The module's content; false when a step fails.
    bool translateModule();
};

#endif
