#ifndef VEXA_PASSES_FEATURE_PRESENCE_H
#define VEXA_PASSES_FEATURE_PRESENCE_H

// VexaFeaturePresence ("Vexa Feature Presence"): which hardware features
// each entry function uses, from its calls of Drovane intrinsics and of
// printf, its memory writes, the module's symbols and its workgroup size,
// with what its subroutines use carried up to it. The low 30 bits of a
// function's word go into fsha.flags; bit 30 allows merging workgroups and
// bit 31 killing pixels ahead (their bfre flags). A caller keeps a flag
// only while every subroutine it reaches passes that flag's test too: a
// barrier or a tile-reading depth write in a callee forbids it as much as
// in the entry. The pass changes no instruction.

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/Pass.h>

#include <stdint.h>

namespace llvm {
class Function;
class Module;
class Value;
} // namespace llvm

namespace vexa {

// A function's feature word; a missing function reads as 0.
using VexaFeatureMap = llvm::SmallDenseMap<const llvm::Function *, uint32_t, 4>;

constexpr uint32_t VexaFeatureBits = 0x3FFFFFFFu;
constexpr uint32_t VexaFeatureMergeWorkgroups = 0x40000000u;
constexpr uint32_t VexaFeatureForwardPixelKill = 0x80000000u;

// ORs Bits into the word of every function that uses a declaration of one
// of the listed intrinsics (every use is a call).
void vexa_feature_mark_callers(llvm::Module &M, const intrinsic::ID (&Ids)[2], uint32_t Bits, VexaFeatureMap &Map);
void vexa_feature_mark_callers(llvm::Module &M, const intrinsic::ID (&Ids)[4], uint32_t Bits, VexaFeatureMap &Map);
void vexa_feature_mark_callers(llvm::Module &M, intrinsic::ID Id, uint32_t Bits, VexaFeatureMap &Map);
// With the bit of synchronising operations, 0x10000.
void vexa_feature_mark_callers(llvm::Module &M, intrinsic::ID Id, VexaFeatureMap &Map);

// Whether V, or a value its operands reach, reads the tile or the
// attributes (1512, 1514, 1575, 1576, 1607, 1635, 1636); such a read whose
// constant operand 0 has bits 8 to 15 at 128 or more does not count, but its
// operands do. Values already in Visited add nothing; every instruction
// walked is added (constants and arguments end the walk).
bool vexa_depends_on_intrinsic_read(llvm::SmallPtrSetImpl<const llvm::Value *> &Visited, const llvm::Value *V);

// The stage index of a module record: compute 3, fragment 1, vertex 0,
// tessellation control 4, tessellation evaluation 5, geometry 6, blend 2,
// tested in this order; 7 for none or no record.
uint32_t vexa_module_stage_index(const VexaModuleMetadata *Record);

class VexaFeaturePresence : public llvm::ModulePass {
  public:
    static char ID;
    VexaFeaturePresence();

    llvm::StringRef getPassName() const override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True in every case.
    bool runOnModule(llvm::Module &M) override;
};

llvm::ModulePass *createVexaFeaturePresencePass();

} // namespace vexa

#endif
