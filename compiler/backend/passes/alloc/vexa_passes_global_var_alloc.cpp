/*
 * Two steps run on the module's globals: a repeated sweep that erases unused ones, for which no
 * stage record is needed, and a layout that walks the surviving workgroup-local ones with a
 * running byte offset. The sweep comes first so that dead variables take no room in the block.
 * Offsets travel as metadata on the new declarations, through the two accessor functions near the
 * end, while the total goes to the stage record.
 */
#include "compiler/backend/passes/alloc/vexa_passes_global_var_alloc.h"

#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/PassRegistry.h>

#include <algorithm>
#include <vector>

using namespace llvm;

namespace vexa {

namespace {

const char OffsetKind[] = "vexa.local_offset";
// The OpenCL runtime fills it whether or not the kernel reads it.
const char BuiltinInterfaceSymbol[] = "__bifl_psv_const_init";
const unsigned WorkgroupLocalSpace = 3;

// Kernels (languages 3 and 5) and modules without a stage start their block
// at 1; a blend module and every other stage at 0.
uint32_t startOffsetOf(const VexaModuleMetadata *Record)
{
    if (!Record)
        return 1;
    if (Record->cble)
        return 0;
    uint32_t Language = 0;
    if (!vexa_module_stage_language(Record, Language))
        return 1;
    return Language == 3 || Language == 5 ? 1 : 0;
}

bool removeDeadGlobals(Module &M)
{
    bool Removed = false;
    // Erasing a global can leave what its initializer used without users.
    for (;;) {
        // Candidates are gathered first, since erasing a global during the walk would invalidate
        // the iterator.
        std::vector<GlobalVariable *> Dead;
        for (GlobalVariable &GV : M.globals()) {
            // Constant expressions that nothing uses any more still count as uses of the global;
            // without dropping them use_empty would keep a dead global alive.
            GV.removeDeadConstantUsers();
            if (GV.use_empty() && GV.getName() != BuiltinInterfaceSymbol)
                Dead.push_back(&GV);
        }
        if (Dead.empty())
            return Removed;
        for (GlobalVariable *GV : Dead)
            GV->eraseFromParent();
        Removed = true;
    }
}

uint64_t alignmentOf(const GlobalVariable &GV)
{
    // No stated alignment gives 0, which sorts last; the layout raises it to 1 before rounding
    // with it.
    MaybeAlign Align = GV.getAlign();
    return Align ? Align->value() : 0;
}

} // namespace

char VexaGlobalVarAlloc::ID = 0;

VexaGlobalVarAlloc::VexaGlobalVarAlloc() : ModulePass(ID) {}

bool VexaGlobalVarAlloc::runOnModule(Module &M)
{
    DL = &M.getDataLayout();
    VexaModuleMetadata *Record = vexa_module_record(M);
    StartOffset = startOffsetOf(Record);

    bool Changed = removeDeadGlobals(M);
    if (!Record || (!Record->ctsc && !Record->ccom))
        return Changed;

    std::vector<GlobalVariable *> Locals;
    for (GlobalVariable &GV : M.globals())
        // A type without a size has no place in the block.
        if (GV.getAddressSpace() == WorkgroupLocalSpace && GV.getValueType()->isSized())
            Locals.push_back(&GV);
    // Stable, so that globals of equal alignment keep their module order.
    std::stable_sort(Locals.begin(), Locals.end(), [](const GlobalVariable *A, const GlobalVariable *B) {
        return alignmentOf(*A) > alignmentOf(*B);
    });

    // In a kernel, a 16-byte global aligned to 16 followed by a 4-byte one aligned to 4 is laid
    // out at 16 and 32, and the block size becomes 36; the skipped bytes at the front count.
    uint64_t Offset = StartOffset;
    for (GlobalVariable *Old : Locals) {
        uint64_t Align = std::max<uint64_t>(alignmentOf(*Old), 1);
        uint64_t At = alignTo(Offset, Align);
        uint64_t Size = DL->getTypeAllocSize(Old->getValueType()).getFixedSize();
        // Appended to the module; the name is uniquified while Old lives.
        auto *New = new GlobalVariable(M, Old->getValueType(), Old->isConstant(), GlobalValue::ExternalLinkage, nullptr,
                                       Old->getName(), nullptr, Old->getThreadLocalMode(), Old->getAddressSpace(),
                                       Old->isExternallyInitialized());
        vexa_set_global_allocated_offset(*New, At);
        // New has the same value type and address space, so the pointer types match as the
        // replacement requires.
        Old->replaceAllUsesWith(New);
        Old->eraseFromParent();
        Offset = At + Size;
    }

    // Without any local the running offset still equals the start, and a kernel must then record
    // 0, not its start byte 1.
    const uint32_t BlockSize = Offset == StartOffset ? 0 : static_cast<uint32_t>(Offset);
    if (Record->ctsc)
        Record->ctsc->workgroup_local_size = BlockSize;
    else
        Record->ccom->kern.workgroup_local_size = BlockSize;
    return true;
}

ModulePass *createVexaGlobalVarAllocPass()
{
    return new VexaGlobalVarAlloc();
}

void vexa_set_global_allocated_offset(GlobalVariable &GV, uint64_t Offset)
{
    LLVMContext &Context = GV.getContext();
    GV.setMetadata(OffsetKind,
                   MDNode::get(Context, ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(Context), Offset))));
}

bool vexa_global_allocated_offset(const GlobalVariable &GV, uint64_t &Offset)
{
    Offset = 0;
    const MDNode *Node = GV.getMetadata(OffsetKind);
    if (!Node || Node->getNumOperands() != 1)
        return false;
    const auto *Value = mdconst::dyn_extract<ConstantInt>(Node->getOperand(0));
    if (!Value)
        return false;
    Offset = Value->getZExtValue();
    return true;
}

namespace {

RegisterPass<VexaGlobalVarAlloc> VexaGlobalVarAllocRegistration("VexaGlobalVarAlloc", "", false, false);

} // namespace

} // namespace vexa
