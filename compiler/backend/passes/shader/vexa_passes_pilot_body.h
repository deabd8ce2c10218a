#ifndef VEXA_PASSES_PILOT_BODY_H
#define VEXA_PASSES_PILOT_BODY_H

// The body of the pilot function "__aux_pilot__": the entry code that finds
// the FAU buffer (and, for a driver that hands the pilot its descriptor
// block, the uniform remap table), and the values the candidate analysis
// chose, rebuilt operands first: uniform-buffer loads become address
// arithmetic over the remap table (with bounds checks under robustness),
// some texture operations are re-emitted with another level-of-detail
// mode, anything else is copied.

#include "compiler/backend/passes/shader/vexa_passes_pilot_candidates.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/IR/IRBuilder.h>

#include <utility>

namespace vexa {

struct VexaPilotBuilder {
    llvm::IRBuilder<> B;
    llvm::Function *Pilot;
    llvm::Module *M;
    VexaPilotFlags Flags;
    llvm::Value *FauBufferAddress = nullptr;
    // "uniform_remap_ptr", or "srt_root" under the resource-table layout.
    llvm::Value *Table = nullptr;
    llvm::Value *BufferCount = nullptr; // with robustness
    // (buffer, mode) -> (base pointer, size in bytes or null).
    llvm::DenseMap<std::pair<llvm::Value *, llvm::Value *>, std::pair<llvm::Value *, llvm::Value *>> BufferCache;

    // At the end of the pilot's "entry" block.
    VexaPilotBuilder(llvm::Function &Pilot, const VexaPilotFlags &Flags);
};

// The entry code for the stage kind of `vexa_module_stage_index`; returns
// the FAU buffer address (a 64-bit integer).
llvm::Value *vexa_pilot_emit_entry(VexaPilotBuilder &Builder, unsigned StageKind);

llvm::Value *vexa_pilot_materialize(VexaPilotBuilder &Builder, llvm::Value *V, VexaPilotValueMap &Map);
llvm::Value *vexa_pilot_clone_instruction(VexaPilotBuilder &Builder, llvm::Instruction *I,
                                          llvm::ArrayRef<llvm::Value *> Operands);
// P unchanged when Flag is null; otherwise P with its upper 32 bits
// replaced by 0x88000000 where Flag holds.
llvm::Value *vexa_pilot_poison_address(VexaPilotBuilder &Builder, llvm::Value *P, llvm::Value *Flag);
llvm::LoadInst *vexa_pilot_load_named(VexaPilotBuilder &Builder, llvm::Value *Pointer, const llvm::Twine &Name);

} // namespace vexa

#endif
