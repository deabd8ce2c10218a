#ifndef VEXA_PASSES_GLOBAL_VAR_ALLOC_H
#define VEXA_PASSES_GLOBAL_VAR_ALLOC_H

// VexaGlobalVarAlloc: deletes the global variables nothing uses (sweep by
// sweep, never the built-in library's "__bifl_psv_const_init"), then, for a
// compute or tessellation-control module, lays the workgroup-local globals
// (address space 3) out in one block: largest alignment first, each
// re-created as an external declaration carrying its byte offset, the
// block's size written into the stage record. A kernel's block starts at
// byte 1, so that no variable sits at offset 0. Registered as
// "VexaGlobalVarAlloc".

#include <llvm/Pass.h>

#include <stdint.h>

namespace llvm {
class DataLayout;
class GlobalVariable;
} // namespace llvm

namespace vexa {

class VexaGlobalVarAlloc : public llvm::ModulePass {
  public:
    static char ID;
    VexaGlobalVarAlloc();

    bool runOnModule(llvm::Module &M) override;

  private:
    const llvm::DataLayout *DL = nullptr;
    uint32_t StartOffset = 0;
};

llvm::ModulePass *createVexaGlobalVarAllocPass();

// A global's byte offset in the workgroup-local block. LLVM's
// GlobalVariable has no field for it, so it rides on the declaration as
// the metadata "vexa.local_offset"; nothing else should read or write
// that metadata.
void vexa_set_global_allocated_offset(llvm::GlobalVariable &GV, uint64_t Offset);
// False, with Offset 0, for a global that was given no offset.
bool vexa_global_allocated_offset(const llvm::GlobalVariable &GV, uint64_t &Offset);

} // namespace vexa

#endif
