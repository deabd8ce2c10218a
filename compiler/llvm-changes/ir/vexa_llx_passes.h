#ifndef VEXA_LLX_PASSES_H
#define VEXA_LLX_PASSES_H

// The project's passes that give LLVM's generic transforms the behaviour the
// Drovane and Sylmark architectures need. LLVM's own passes stay as they
// are; each of these runs beside the LLVM pass whose results it adjusts, and
// does nothing for a module of any other architecture (its target triple is
// read at every run).

#include "compiler/llvm-changes/support/vexa_llx_options.h"

#include <llvm/IR/PassManager.h>
#include <llvm/Support/CommandLine.h>

namespace llvm {
class PassBuilder;
} // namespace llvm

namespace vexa {

// Switch lookup tables in the constant address space: every private
// constant array global named "switch.table.*" that late CFG simplification
// made in address space 0 is moved to address space 1, with its element
// addresses ("switch.gep") and loads ("switch.load"). A table with any
// other use stays where it is.
class DrovaneSwitchTablePass : public llvm::PassInfoMixin<DrovaneSwitchTablePass> {
  public:
    llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &AM);
};

// Multiply-add fusion, run after each instruction combining: a contractable
// fadd of a single-use Drovane multiply (1434) and an addend becomes the
// multiply-add 1567 (operand 0 tried first), an fsub likewise with the
// subtrahend negated (or the second factor, when the multiply is
// subtracted); a negation is never fused. With InsertShuffleCombines false
// (the inexpensive combining), a fixed-width shufflevector becomes plain
// element moves: extracts at 64-bit and inserts at 32-bit indices into an
// undefined vector, undefined lanes left alone.
class DrovaneCombinePass : public llvm::PassInfoMixin<DrovaneCombinePass> {
  public:
    explicit DrovaneCombinePass(bool InsertShuffleCombines = true) : InsertShuffleCombines(InsertShuffleCombines) {}
    llvm::PreservedAnalyses run(llvm::Function &F, llvm::FunctionAnalysisManager &AM);

  private:
    bool InsertShuffleCombines;
};

// Scalar replacement of aggregates (LLVM's SROAPass), then, for a function
// it has changed, with the option "sroa-scalarize-phi" (default true) and an
// own architecture: every phi of a fixed vector wider than 32 bits is split
// into 32-bit sub-vector phis (scalar phis for elements of 32 bits and more)
// named "<phi>.scalar", each incoming value split once (".ext" extracts and
// ".asm" inserts at the end of its block, or at the top of the entry block
// for an argument; constants folded), and the wide value rebuilt before
// each user (".ext", ".ins"). Elements of widths below 32 that do not divide
// 32, and phis fed by an invoke (with the phis joined to them), stay whole.
// The project's pipelines use it where LLVM's would use "sroa".
class DrovaneSROAPass : public llvm::PassInfoMixin<DrovaneSROAPass> {
  public:
    llvm::PreservedAnalyses run(llvm::Function &F, llvm::FunctionAnalysisManager &AM);
};

} // namespace vexa

// The hidden option "sroa-scalarize-phi" (default true) of DrovaneSROAPass,
// read at every run; registered with LLVM's command line on the first call.
vexa::VexaOptionRef<bool> &vexa_sroa_scalarize_phi_option();

// Names the passes for textual pipelines ("drovane-switch-tables", "drovane-combine",
// "drovane-inexpensive-combine" for DrovaneCombinePass(false), "drovane-sroa")
// and
// places them in PB's default pipelines: the fusion after each instruction
// combining, the switch tables at the end of the
// optimisation pipeline, after the last CFG simplification that builds them.
void vexa_register_drovane_passes(llvm::PassBuilder &PB);

#endif
