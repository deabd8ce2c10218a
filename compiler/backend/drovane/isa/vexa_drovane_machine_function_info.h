#ifndef VEXA_DROVANE_MACHINE_FUNCTION_INFO_H
#define VEXA_DROVANE_MACHINE_FUNCTION_INFO_H

// What the Drovane target keeps per machine function: the function kind,
// the module's and the function's records, the regs-vs-threads flag, the
// special registers the function reads and the words frame lowering fills.
// MachineFunction::getInfo makes it on first need.

#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/PseudoSourceValue.h>

#include <memory>
#include <set>
#include <stdint.h>

namespace llvm {
class LLVMContext;
class Module;
} // namespace llvm

// A special register the function reads: a physical register number in
// bits 0-12 and a category bit, 0x4000 or 0x8000 (0x4100-0x4107 name
// R55-R62, 0x8102-0x8106 name R57-R61).
using SpecialPurposeRegs = uint32_t;

// One row per function kind.
struct DrovaneFunctionKindInfo {
    uint32_t Kind;
    uint32_t EntryPoint;
    uint32_t W2;
    uint32_t W3;
    uint32_t W4;
    uint32_t W5;
};

// The row of a kind 0-11; null for any other.
const DrovaneFunctionKindInfo *drovane_function_kind_info(uint32_t kind);
// Kinds 0-7 and 10.
bool drovane_is_entry_kind(uint32_t kind);

namespace llvm {

class DrovaneMachineFunctionInfoBase : public MachineFunctionInfo {
  public:
    explicit DrovaneMachineFunctionInfoBase(MachineFunction &MF);
    ~DrovaneMachineFunctionInfoBase() override;

    MachineFunction *getMachineFunction() const { return MF; }
    uint32_t getFunctionKind() const { return FunctionKind; }
    const Module *getModule() const { return M; }
    LLVMContext *getModuleContext() const { return ModuleContext; }
    const vexa::VexaModuleMetadata *getModuleRecord() const { return ModuleRecord; }
    const Function *getFunction() const { return F; }
    LLVMContext *getFunctionContext() const { return FunctionContext; }
    vexa::VexaFunctionMetadata *getFunctionRecord() const { return FunctionRecord; }
    // The stage block of the function record, with the sub-record of the
    // module's stage, each made when missing (the record too); null when
    // the context's arena cannot provide them. The cached record follows.
    cmpbe_chunk_BFRE *getStageInfo();

    // Set by the formal-argument lowering when it lays out incoming
    // arguments.
    bool ArgumentsLaidOut = false;
    // The incoming-argument stack size, the frame index of the
    // frame-pointer save slot, the frame-pointer offset adjustment.
    uint32_t IncomingArgStackSize = 0;
    int32_t FPSaveFrameIndex = 0;
    uint32_t FPOffsetAdjust = 0;
    // 0 while the function is held to the 32-register thread mode.
    uint32_t RegsVsThreads = 1;
    uint32_t PointerSize = 8;
    uint32_t Word2 = 2;
    // For a variadic function: 1, and the stack offset where the variable
    // arguments start (the end of the fixed ones), which VASTART writes
    // into the va_list; both set by the formal-argument lowering.
    uint32_t VarArgsFlag = 0;
    uint32_t VarArgsOffset = 0;

  private:
    MachineFunction *MF;
    uint32_t FunctionKind;
    const Module *M;
    LLVMContext *ModuleContext;
    const vexa::VexaModuleMetadata *ModuleRecord;
    const Function *F;
    LLVMContext *FunctionContext;
    vexa::VexaFunctionMetadata *FunctionRecord;
};

class DrovaneMachineFunctionInfo : public DrovaneMachineFunctionInfoBase {
  public:
    explicit DrovaneMachineFunctionInfo(MachineFunction &MF);
    ~DrovaneMachineFunctionInfo() override;

    // 1 when the subtarget lacks numregsvsnumthreads; with it, 0 for the
    // callable kinds 8, 9 and 11 and 1 for every other.
    static uint32_t computeRegsVsThreadsFlag(const DrovaneMachineFunctionInfo &Info, const MachineFunction &MF);
    // The clause dependency slots MI waits on by its nature (bit k is slot k).
    bool getDepSlotMask(const llvm::MachineInstr &MI, uint32_t &Mask, unsigned MessageType) const;
    // The memory the target's memory intrinsics access, one value for the
    // function, made on first need.
    const PseudoSourceValue *getIntrinsicMemoryValue();

    std::set<SpecialPurposeRegs> SpecialRegs;
    std::set<uint32_t> SecondSet;

  private:
    std::unique_ptr<PseudoSourceValue> IntrinsicMemory;
};

} // namespace llvm

// The function's info, made on first need.
llvm::DrovaneMachineFunctionInfo &drovane_function_info(const llvm::MachineFunction &MF);

#endif
