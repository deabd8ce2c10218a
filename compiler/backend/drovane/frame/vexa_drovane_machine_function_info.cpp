// The per-function information: kind and records taken when the info is
// made, the words the lowering and frame lowering fill later.

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace {

constexpr DrovaneFunctionKindInfo KindTable[vexa::DrovaneFunctionKinds] = {
    {0, 1, 1, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {2, 1, 0, 0, 0, 0},  {3, 1, 0, 0, 0, 0},
    {4, 1, 0, 0, 0, 0}, {5, 1, 0, 0, 0, 0}, {6, 1, 0, 0, 0, 0},  {7, 1, 1, 0, 0, 0},
    {8, 0, 2, 0, 0, 0}, {9, 0, 2, 0, 1, 0}, {10, 1, 2, 1, 0, 0}, {11, 0, 2, 1, 2, 1},
};

} // namespace

const DrovaneFunctionKindInfo *drovane_function_kind_info(uint32_t kind)
{
    return kind < vexa::DrovaneFunctionKinds ? &KindTable[kind] : nullptr;
}

bool drovane_is_entry_kind(uint32_t kind)
{
    const DrovaneFunctionKindInfo *Row = drovane_function_kind_info(kind);
    return Row != nullptr && Row->EntryPoint != 0;
}

DrovaneMachineFunctionInfoBase::DrovaneMachineFunctionInfoBase(MachineFunction &MF)
    : MF(&MF), FunctionKind(vexa::drovane_function_kind(MF.getFunction())), M(MF.getFunction().getParent()),
      ModuleContext(M ? &M->getContext() : nullptr), ModuleRecord(M ? vexa::vexa_module_record(*M) : nullptr),
      F(&MF.getFunction()), FunctionContext(&MF.getFunction().getContext()),
      FunctionRecord(vexa::getFunctionMD(MF.getFunction()).getRecord())
{
}

// The function is being freed (its information goes first): its
// instructions' side table goes with it. Left behind, the table would be
// taken for that of a later function made at the same address for an IR
// function at the same address, and that function's instructions would
// inherit the unit classes and alternatives of whatever instruction once
// lay where they are, so that the same input compiled differently from run
// to run.
DrovaneMachineFunctionInfoBase::~DrovaneMachineFunctionInfoBase()
{
    vexa_mi_state_release(*MF);
}

cmpbe_chunk_BFRE *DrovaneMachineFunctionInfoBase::getStageInfo()
{
    vexa::DrovaneFunctionMetadataRef Ref(MF->getFunction());
    cmpbe_chunk_BFRE *Block = Ref.getStageInfo();
    if (Ref.getRecord())
        FunctionRecord = Ref.getRecord();
    return Block;
}

DrovaneMachineFunctionInfo::DrovaneMachineFunctionInfo(MachineFunction &MF) : DrovaneMachineFunctionInfoBase(MF)
{
    RegsVsThreads = computeRegsVsThreadsFlag(*this, MF);
    // The machine's one subtarget, which the flag above reads too.
    PointerSize = static_cast<const DrovaneTargetMachine &>(MF.getTarget()).getSubtargetImpl()->Pointers32 ? 4 : 8;
}

DrovaneMachineFunctionInfo::~DrovaneMachineFunctionInfo() = default;

const PseudoSourceValue *DrovaneMachineFunctionInfo::getIntrinsicMemoryValue()
{
    if (!IntrinsicMemory)
        IntrinsicMemory = std::make_unique<PseudoSourceValue>(PseudoSourceValue::TargetCustom,
                                                              *getMachineFunction()->getSubtarget().getInstrInfo());
    return IntrinsicMemory.get();
}

uint32_t DrovaneMachineFunctionInfo::computeRegsVsThreadsFlag(const DrovaneMachineFunctionInfo &Info,
                                                              const MachineFunction &MF)
{
    const auto &TM = static_cast<const DrovaneTargetMachine &>(MF.getTarget());
    if (!TM.getTargetFeatureFlags()->numregsvsnumthreads)
        return 1;
    uint32_t Kind = Info.getFunctionKind();
    return Kind == 8 || Kind == 9 || Kind == vexa::DrovaneSubroutineKind ? 0 : 1;
}

DrovaneMachineFunctionInfo &drovane_function_info(const MachineFunction &MF)
{
    // The info belongs to the function whatever constness the asker has.
    return *const_cast<MachineFunction &>(MF).getInfo<DrovaneMachineFunctionInfo>();
}
