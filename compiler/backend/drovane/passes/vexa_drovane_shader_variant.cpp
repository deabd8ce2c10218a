/*
 * Makes a variant of a machine function for those entries of its record's mask list that contain
 * VariantBit. runOnFunction splits the list and then clones the function, rewrites it in place, or
 * takes the bit out of the masks when the function is not eligible. Both rewriting paths pass each
 * instruction through the same hooks, shouldEraseInstr and replaceInstr, and the no-ATest variant
 * at the end supplies its own eligibility test and replacement. The hooks work on either path
 * because mapRegister returns registers unchanged until cloneFunction sets CloneRegInfo, and from
 * then on gives the clone's counterparts.
 */
#include "compiler/backend/drovane/passes/vexa_drovane_shader_variant.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <llvm/ADT/PostOrderIterator.h>
#include <llvm/CodeGen/MachineConstantPool.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineJumpTableInfo.h>
#include <llvm/CodeGen/MachineMemOperand.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/PseudoSourceValue.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/MathExtras.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <cstring>
#include <vector>

using namespace llvm;

namespace {

// The mask list in place: Words never outnumber the list they came from.
void pSetMasks(cmpbe_chunk_FNMD &Fnmd, const std::vector<uint32_t> &Words)
{
    // An empty vector may have a null data pointer, which memcpy must not get; in that case only
    // the count changes, to zero.
    if (!Words.empty())
        std::memcpy(Fnmd.tvar, Words.data(), Words.size() * sizeof(uint32_t));
    Fnmd.nof_tvar = static_cast<uint32_t>(Words.size());
}

// A value without an entry, or whose entry has become null, stands for itself. Globals take this
// way, since the clone lives in the same module and shares them.
const Value *pMapValue(const Value *V, ValueToValueMapTy &VMap)
{
    auto It = VMap.find(V);
    return It != VMap.end() && It->second ? static_cast<const Value *>(It->second) : V;
}

// The frame objects of From in To, at the same indices, so that frame-index
// operands and fixed-stack values of the copied code stay meaningful.
void pCopyFrame(const MachineFrameInfo &From, MachineFrameInfo &To, ValueToValueMapTy &VMap)
{
    // Fixed objects get the indices -1, -2 and so on in order of creation, so the walk must go
    // downwards from -1: three objects are created here as -1, -2 and -3.
    for (int I = -1; I >= -static_cast<int>(From.getNumFixedObjects()); --I)
        To.CreateFixedObject(From.getObjectSize(I), From.getObjectOffset(I), From.isImmutableObjectIndex(I),
                             From.isAliasedObjectIndex(I));
    for (int I = 0; I < From.getObjectIndexEnd(); ++I) {
        const AllocaInst *Old = From.getObjectAllocation(I);
        const auto *Alloca = Old ? dyn_cast<AllocaInst>(pMapValue(Old, VMap)) : nullptr;
        int New = From.isVariableSizedObjectIndex(I)
                      ? To.CreateVariableSizedObject(From.getObjectAlign(I), Alloca)
                      : To.CreateStackObject(From.getObjectSize(I), From.getObjectAlign(I),
                                             From.isSpillSlotObjectIndex(I), Alloca, From.getStackID(I));
        // A dead object is still created first, to use up its index, and only then removed.
        // Skipping it would shift each later object down by one and redirect the frame-index
        // operands that name them.
        if (From.isDeadObjectIndex(I))
            To.RemoveStackObject(New);
    }
    To.setHasCalls(From.hasCalls());
    To.setAdjustsStack(From.adjustsStack());
    To.setFrameAddressIsTaken(From.isFrameAddressTaken());
    To.setReturnAddressIsTaken(From.isReturnAddressTaken());
    To.setHasVAStart(From.hasVAStart());
    // The objects created above raise the maximum alignment only as far as they need themselves;
    // the old function may have asked for more.
    To.ensureMaxAlignment(From.getMaxAlign());
}

// The constant pool and the jump tables of From in To, at the same indices,
// so that the copied code's constant-pool and jump-table operands keep
// their entries. Entries of From's pool never share with one another, so
// adding them again in order gives the same indices.
void pCopyTables(const MachineFunction &From, MachineFunction &To,
                 const DenseMap<const MachineBasicBlock *, MachineBasicBlock *> &Blocks)
{
    for (const MachineConstantPoolEntry &Entry : From.getConstantPool()->getConstants()) {
        // Such an entry keeps its value in the other member of Val, so ConstVal must not be read
        // from it; compilation stops instead.
        if (Entry.isMachineConstantPoolEntry())
            report_fatal_error("Drovane variant: no copy of a target constant-pool entry");
        To.getConstantPool()->getConstantPoolIndex(Entry.Val.ConstVal, Entry.getAlign());
    }
    const MachineJumpTableInfo *Tables = From.getJumpTableInfo();
    if (Tables == nullptr)
        return;
    MachineJumpTableInfo &Into = *To.getOrCreateJumpTableInfo(Tables->getEntryKind());
    for (const MachineJumpTableEntry &Table : Tables->getJumpTables()) {
        std::vector<MachineBasicBlock *> Targets;
        // Blocks must already hold a counterpart for each target, since lookup returns null for an
        // unknown block. Order and repeated targets are kept, because the position in the table is
        // what the jump selects by.
        for (MachineBasicBlock *Target : Table.MBBs)
            Targets.push_back(Blocks.lookup(Target));
        Into.createJumpTableIndex(Targets);
    }
}

} // namespace

void DrovaneShaderVariantPass::getAnalysisUsage(AnalysisUsage &AU) const
{
    // runOnFunction receives the IR function and fetches the machine code from the module info.
    // That info owns the old and the cloned machine functions, so it has to outlive the pass.
    AU.addRequired<MachineModuleInfoWrapperPass>();
    AU.addPreserved<MachineModuleInfoWrapperPass>();
}

// Returns true once at least one mask contains the bit, even if the code itself stays as it was.
// With Bit 4 and the masks 1, 5 and 6, an eligible F keeps 1 and its clone gets 5 and 6; with 5
// and 6 alone there is nothing left for a plain version, so F itself is rewritten.
bool DrovaneShaderVariantPass::runOnFunction(Function &F)
{
    if (F.isDeclaration())
        return false;
    MachineModuleInfo &MMI = getAnalysis<MachineModuleInfoWrapperPass>().getMMI();
    MachineFunction &MF = MMI.getOrCreateMachineFunction(F);
    RegInfo = MF.getSubtarget().getRegisterInfo();
    OldRegInfo = &MF.getRegInfo();
    // The pass object serves many functions. A register map left from the last one would send this
    // function's virtual registers, which reuse the same numbers, to registers of another
    // function.
    CloneRegInfo = nullptr;
    RegisterMap.clear();

    // The record as F carries it now; the info may have been made before
    // F had one.
    DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    vexa::VexaFunctionMetadata *Record = vexa::getFunctionMD(F).getRecord();
    if (Record == nullptr)
        Record = Info.getFunctionRecord();
    // The masks have 32 bits. A VariantBit with nothing in its low 32 bits becomes 0 here, which
    // matches no mask, and the function is left alone.
    const uint32_t Bit = static_cast<uint32_t>(VariantBit);
    if (Record != nullptr && (Record->variants_done & Bit) != 0)
        return false;

    std::vector<uint32_t> Without, With;
    if (Record != nullptr && Record->fnmd != nullptr && Record->fnmd->tvar != nullptr)
        for (uint32_t I = 0; I < Record->fnmd->nof_tvar; ++I)
            (Record->fnmd->tvar[I] & Bit ? With : Without).push_back(Record->fnmd->tvar[I]);
    if (With.empty())
        return false;

    if (isEligible(MF)) {
        if (!Without.empty()) {
            MachineFunction *Clone = cloneFunction(*F.getParent(), MMI, F);
            vexa::VexaFunctionMetadata *CloneRecord = vexa::getFunctionMD(Clone->getFunction()).getRecord();
            // The clone sits directly behind F in the module, so a pass manager walking the
            // functions comes to it next. All its masks contain the bit, and without this mark it
            // would be transformed and renamed a second time. F needs no mark, as its remaining
            // masks lack the bit.
            CloneRecord->variants_done |= Bit;
            // Narrowing the two lists separately relies on cloneFunction having given the clone a
            // record of its own. Each list is a part of the old one and so fits in its place.
            pSetMasks(*CloneRecord->fnmd, With);
            pSetMasks(*Record->fnmd, Without);
            finishVariant(*Clone);
        } else {
            transformInPlace(MMI, F);
            Record->variants_done |= Bit;
            finishVariant(MF);
        }
    } else if (isPowerOf2_64(VariantBit)) {
        // Masks that asked for the bit alone go; the others lose it.
        std::vector<uint32_t> Kept;
        // The new list is gathered apart and written back after the loop, which still reads the
        // old one. With Bit 4, the masks 1, 4 and 6 become 1 and 2. Equal results are not merged,
        // and the list may end up empty.
        for (uint32_t I = 0; I < Record->fnmd->nof_tvar; ++I)
            if (Record->fnmd->tvar[I] != Bit)
                Kept.push_back(Record->fnmd->tvar[I] & ~Bit);
        pSetMasks(*Record->fnmd, Kept);
    }
    return true;
}

MachineFunction *DrovaneShaderVariantPass::transformInPlace(MachineModuleInfo &MMI, Function &F)
{
    F.setName(F.getName() + getVariantSuffix());
    MachineFunction &MF = MMI.getOrCreateMachineFunction(F);
    for (MachineBasicBlock &MBB : MF) {
        for (MachineBasicBlock::iterator I = MBB.begin(), E = MBB.end(); I != E;) {
            MachineInstr &MI = *I;
            MachineBasicBlock::iterator Next = std::next(I);
            if (shouldEraseInstr(MI) || replaceInstr(MI, MBB, Next))
                MBB.erase(I);
            I = Next;
        }
    }
    return &MF;
}

// Physical registers and register 0 pass through unchanged. A virtual register gets its
// counterpart the first time it is met, and the map makes all later uses and definitions agree on
// it, so the clone's numbers follow the order of the copying and may differ from the old ones.
Register DrovaneShaderVariantPass::mapRegister(Register R)
{
    if (CloneRegInfo == nullptr || !R.isVirtual())
        return R;
    auto It = RegisterMap.find(R);
    if (It != RegisterMap.end())
        return Register(It->second);
    // A generic register has a bank or just a type, but no class. Its counterpart is created
    // incomplete and then takes over the type, if there is a valid one.
    const TargetRegisterClass *RC =
        OldRegInfo->getRegBankOrNull(R) != nullptr ? nullptr : OldRegInfo->getRegClassOrNull(R);
    Register New =
        RC != nullptr ? CloneRegInfo->createVirtualRegister(RC) : CloneRegInfo->createIncompleteVirtualRegister();
    if (RC == nullptr && OldRegInfo->getType(R).isValid())
        CloneRegInfo->setType(New, OldRegInfo->getType(R));
    RegisterMap[R] = New;
    return New;
}

MachineMemOperand *DrovaneShaderVariantPass::cloneMemOperand(const MachineMemOperand &MMO, const MachineFunction &OldMF,
                                                             MachineFunction &Clone, ValueToValueMapTy &VMap)
{
    const MachinePointerInfo &Old = MMO.getPointerInfo();
    MachinePointerInfo New;
    if (const auto *V = Old.V.dyn_cast<const Value *>()) {
        New = MachinePointerInfo(pMapValue(V, VMap), Old.Offset, Old.StackID);
    } else if (const auto *PSV = Old.V.dyn_cast<const PseudoSourceValue *>()) {
        // Pseudo source values belong to the manager of one machine function, so each known kind
        // is asked for again from the clone's manager instead of keeping a pointer into the old
        // function.
        PseudoSourceValueManager &Values = Clone.getPSVManager();
        const PseudoSourceValue *Mapped = PSV;
        switch (PSV->kind()) {
        case PseudoSourceValue::Stack:
            Mapped = Values.getStack();
            break;
        case PseudoSourceValue::GOT:
            Mapped = Values.getGOT();
            break;
        case PseudoSourceValue::JumpTable:
            Mapped = Values.getJumpTable();
            break;
        case PseudoSourceValue::ConstantPool:
            Mapped = Values.getConstantPool();
            break;
        case PseudoSourceValue::FixedStack:
            // The old frame index is still right here because pCopyFrame created the objects at
            // the same indices.
            Mapped = Values.getFixedStack(cast<FixedStackPseudoSourceValue>(PSV)->getFrameIndex());
            break;
        case PseudoSourceValue::GlobalValueCallEntry:
            Mapped = Values.getGlobalValueCallEntry(cast<GlobalValuePseudoSourceValue>(PSV)->getValue());
            break;
        case PseudoSourceValue::ExternalSymbolCallEntry:
            Mapped = Values.getExternalSymbolCallEntry(cast<ExternalSymbolPseudoSourceValue>(PSV)->getSymbol());
            break;
        default:
            // The target's own value belongs to the function's info, and
            // the old function's goes with it.
            if (PSV == drovane_function_info(OldMF).getIntrinsicMemoryValue())
                Mapped = drovane_function_info(Clone).getIntrinsicMemoryValue();
            break;
        }
        New = MachinePointerInfo(Mapped, Old.Offset);
    }
    // The constructors derive the address space from the value, which need not be what the old
    // operand recorded, and an operand without a value has passed through neither branch. Setting
    // the three fields again covers both cases.
    New.Offset = Old.Offset;
    New.AddrSpace = Old.AddrSpace;
    New.StackID = Old.StackID;
    // The base alignment is passed on, not the effective one, because the offset is applied to it
    // whenever the alignment is asked for: base 16 at offset 4 yields 4.
    return Clone.getMachineMemOperand(New, MMO.getFlags(), MMO.getMemoryType(), MMO.getBaseAlign(), MMO.getAAInfo(),
                                      MMO.getRanges(), SyncScope::System, AtomicOrdering::NotAtomic,
                                      AtomicOrdering::NotAtomic);
}

void DrovaneShaderVariantPass::cloneInstr(MachineInstr &MI, MachineFunction &Clone, MachineBasicBlock &To,
                                          const DenseMap<const MachineBasicBlock *, MachineBasicBlock *> &Blocks,
                                          ValueToValueMapTy &VMap)
{
    // The last argument keeps the constructor from adding the descriptor's implicit operands. They
    // are among MI's operands and would otherwise appear twice.
    MachineInstr *New = Clone.CreateMachineInstr(MI.getDesc(), MI.getDebugLoc(), true);
    To.push_back(New);
    for (const MachineOperand &MO : MI.operands()) {
        if (MO.isMBB()) {
            New->addOperand(Clone, MachineOperand::CreateMBB(Blocks.lookup(MO.getMBB()), MO.getTargetFlags()));
        } else if (MO.isReg()) {
            // The flags are passed one by one because the register changes. Ties between operands
            // are not copied; addOperand sets them again from the descriptor, which needs the
            // operands in their old order.
            MachineOperand Op = MachineOperand::CreateReg(mapRegister(MO.getReg()), MO.isDef(), MO.isImplicit(),
                                                          MO.isKill(), MO.isDead(), MO.isUndef(), MO.isEarlyClobber(),
                                                          MO.getSubReg(), MO.isDebug(), MO.isInternalRead());
            Op.setTargetFlags(MO.getTargetFlags());
            New->addOperand(Clone, Op);
        } else {
            // Frame, constant-pool and jump-table indices can be copied as they are, since the
            // clone's tables were filled at the same indices.
            New->addOperand(Clone, MO);
        }
    }
    // Just these three flags carry over; fast-math flags, for example, do not.
    New->setFlags(MI.getFlags() & (MachineInstr::IsExact | MachineInstr::NoFPExcept | MachineInstr::NoMerge));
    SmallVector<MachineMemOperand *, 2> Refs;
    for (const MachineMemOperand *MMO : MI.memoperands())
        Refs.push_back(cloneMemOperand(*MMO, *MI.getMF(), Clone, VMap));
    if (!Refs.empty())
        New->setMemRefs(Clone, Refs);
}

MachineFunction *DrovaneShaderVariantPass::cloneFunction(Module &M, MachineModuleInfo &MMI, Function &F)
{
    ValueToValueMapTy VMap;
    // VMap now leads from F's arguments, allocas and other values to those of the copy; the frame
    // objects and memory operands below are translated with it.
    Function *NewF = CloneFunction(&F, VMap);
    M.getFunctionList().splice(std::next(F.getIterator()), M.getFunctionList(), NewF->getIterator());
    NewF->setName(F.getName() + getVariantSuffix());
    // Before anything reads the clone's record: its own copy, not F's.
    if (!vexa::vexa_copy_function_metadata(F, *NewF, M))
        report_fatal_error("Allocation failed");

    MachineFunction &OldMF = *MMI.getMachineFunction(F);
    MachineFunction &Clone = MMI.getOrCreateMachineFunction(*NewF);
    // From here on mapRegister creates registers in the clone. This has to come before the first
    // instruction is copied or replaced, or old register numbers would end up in the new code.
    CloneRegInfo = &Clone.getRegInfo();
    pCopyFrame(OldMF.getFrameInfo(), Clone.getFrameInfo(), VMap);

    DenseMap<const MachineBasicBlock *, MachineBasicBlock *> Blocks;
    // All blocks are created before any is filled, in the old layout order, so that forward
    // branches, jump tables and successor lists find their targets.
    for (MachineBasicBlock &Old : OldMF) {
        MachineBasicBlock *New = Clone.CreateMachineBasicBlock();
        Clone.push_back(New);
        if (Old.hasAddressTaken())
            New->setHasAddressTaken();
        Blocks[&Old] = New;
    }
    pCopyTables(OldMF, Clone, Blocks);
    // This order visits only blocks that can be reached from the entry. The others stay in the
    // clone as empty blocks without successors or live-ins.
    ReversePostOrderTraversal<MachineFunction *> Order(&OldMF);
    for (MachineBasicBlock *Old : Order) {
        MachineBasicBlock *New = Blocks.lookup(Old);
        for (MachineInstr &MI : Old->instrs()) {
            // MI still belongs to the old function and stays there. A replacement is appended to
            // the new block, and the hook must take its registers through mapRegister.
            if (shouldEraseInstr(MI) || replaceInstr(MI, *New, New->end()))
                continue;
            cloneInstr(MI, Clone, *New, Blocks, VMap);
        }
        for (MachineBasicBlock *Succ : Old->successors())
            New->addSuccessor(Blocks.lookup(Succ));
        // Block live-ins are physical registers and need no mapping, unlike the virtual halves of
        // the function's live-ins below.
        for (const MachineBasicBlock::RegisterMaskPair &LiveIn : Old->liveins())
            New->addLiveIn(LiveIn);
    }
    for (const std::pair<MCRegister, Register> &LiveIn : OldRegInfo->liveins())
        CloneRegInfo->addLiveIn(LiveIn.first, LiveIn.second ? mapRegister(LiveIn.second) : Register());

    DrovaneMachineFunctionInfo &OldInfo = drovane_function_info(OldMF);
    DrovaneMachineFunctionInfo &NewInfo = drovane_function_info(Clone);
    // The info is copied field by field, so a new field that later passes read from the clone
    // needs its own line here. FPSaveFrameIndex stays valid because the frame indices are the
    // same.
    NewInfo.Word2 = OldInfo.Word2;
    NewInfo.RegsVsThreads = OldInfo.RegsVsThreads;
    NewInfo.PointerSize = OldInfo.PointerSize;
    NewInfo.SpecialRegs = OldInfo.SpecialRegs;
    NewInfo.ArgumentsLaidOut = OldInfo.ArgumentsLaidOut;
    NewInfo.IncomingArgStackSize = OldInfo.IncomingArgStackSize;
    NewInfo.FPSaveFrameIndex = OldInfo.FPSaveFrameIndex;
    NewInfo.FPOffsetAdjust = OldInfo.FPOffsetAdjust;
    // Reserved registers are kept per function, and the clone's set must be frozen before it can
    // be queried.
    CloneRegInfo->freezeReservedRegs(Clone);

    // The clone resumes after this pass, named by the suffix.
    vexa::VexaFunctionMetadata *Record = vexa::getFunctionMD(*NewF).getRecord();
    LLVMContext &Ctx = NewF->getContext();
    if (Record != nullptr && Record->fnmd == nullptr)
        Record->fnmd = static_cast<cmpbe_chunk_FNMD *>(vexa::allocateRecord(Ctx, sizeof(cmpbe_chunk_FNMD)));
    const char *Suffix = getVariantSuffix();
    size_t Length = std::strlen(Suffix);
    // The text is stored without a terminating zero, so readers have to go by the size. The
    // assignment below replaces whatever name the copied record brought along.
    auto *Text = static_cast<u8 *>(vexa::allocateRecord(Ctx, Length));
    if (Record == nullptr || Record->fnmd == nullptr || Text == nullptr)
        report_fatal_error("Allocation failed");
    std::memcpy(Text, Suffix, Length);
    Record->fnmd->late_codegen.size = static_cast<uint32_t>(Length);
    Record->fnmd->late_codegen.data = Text;

    // set adds the old properties to those the clone has already; it comes last, when the code
    // they describe is in place.
    Clone.getProperties().set(OldMF.getProperties());
    return &Clone;
}

char DrovaneNoATestVariant::ID = 0;

// Accepts short functions only: 32 instructions pass and the 33rd fails, with debug instructions
// counted too. A single 407 rules the function out, as does a second instruction of message type
// 2. The walk runs backwards, but the direction affects only how early it stops, not the answer.
bool DrovaneNoATestVariant::isEligible(MachineFunction &MF)
{
    unsigned Count = 0, Blends = 0;
    for (auto B = MF.rbegin(), BE = MF.rend(); B != BE; ++B) {
        for (auto I = B->rbegin(), IE = B->rend(); I != IE; ++I) {
            if (++Count > 32 || I->getOpcode() == drovane_opcode(407))
                return false;
            if ((drovane_instr_message_type(*I) & 0x1F) == 2 && ++Blends > 1)
                return false;
        }
    }
    return true;
}

// Returning true tells the caller that MI is dealt with: transformInPlace then erases it and
// cloneFunction does not copy it. On false it is kept or cloned as it is.
bool DrovaneNoATestVariant::replaceInstr(MachineInstr &MI, MachineBasicBlock &MBB, MachineBasicBlock::iterator Where)
{
    // Only the low five bits decide, so 0x20 counts as 0 and is replaced, while 0x22 counts as 2
    // and is not.
    if ((drovane_instr_message_type(MI) & 0x1F) != 0)
        return false;
    uint32_t D = drovane_operand_index_for_role(&MI.getDesc(), DROVANE_ROLE_DEST0);
    uint32_t S = drovane_operand_index_for_role(&MI.getDesc(), DROVANE_ROLE_SRC0);
    // Without a register destination and first source there is no copy to
    // make; the test stays.
    if (D == DROVANE_NO_OPERAND || S == DROVANE_NO_OPERAND || D >= MI.getNumOperands() || S >= MI.getNumOperands() ||
        !MI.getOperand(D).isReg() || !MI.getOperand(S).isReg())
        return false;
    const MachineOperand &Dst = MI.getOperand(D), &Src = MI.getOperand(S);
    const TargetInstrInfo *TII = MBB.getParent()->getSubtarget().getInstrInfo();
    // The copy takes over the first source alone; MI's other operands go with it. The source gets
    // no kill flag, which is correct even if the register is read again later.
    BuildMI(MBB, Where, MI.getDebugLoc(), TII->get(TargetOpcode::COPY))
        .addReg(mapRegister(Dst.getReg()), RegState::Define, Dst.getSubReg())
        .addReg(mapRegister(Src.getReg()), 0, Src.getSubReg());
    return true;
}

FunctionPass *createDrovaneNoATestVariant()
{
    return new DrovaneNoATestVariant();
}

// LLVM identifies a pass by the address of its ID, not by the value stored there.
const void *drovane_no_atest_variant_id()
{
    return &DrovaneNoATestVariant::ID;
}
