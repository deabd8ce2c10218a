/*
 * Groups the messages of types 13 and 14 in a fragment shader so that neighbours with the same
 * interpolation mode set it once and then retrieve it. Each block is handled on its own: movable
 * messages are recorded, sorted by mode, marked as setting or continuing a mode, and hoisted to
 * the top with the definitions they need. In the entry block up to two of them can be replaced by
 * preloaded live-in registers, whose descriptors end up in the function's stage record. Type 13
 * messages may then be split into a position message and a read. While the blocks are walked, the
 * pass notes whether the whole function agrees on one mode, and only after the last block can it
 * reduce the function to that mode.
 */
#include "compiler/backend/drovane/passes/vexa_drovane_update_mode.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_fold.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineDominators.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>

#include <algorithm>

using namespace llvm;

namespace {

// Modifier families and values the pass reads and writes.
enum : unsigned {
    FamilyCombine = 43,
    FamilyFormat = 65,
    FamilyLod = 113,
    FamilySkip = 114,
    FamilyVector = 124,
    ValueCenter = 62,
    ValueCentroid = 63,
    ValueClobber = 67,
    ValueComputedLod = 68,
    ValueConditional = 69,
    ValueF16 = 77,
    ValueF32 = 78,
    ValueRetrieve = 133,
    ValueSample = 143,
    ValueSkip = 149,
    ValueStore = 155,
    ValueV2 = 167,
};
// Opcodes differ in which number they accept for the same purpose; pFamily picks the first
// accepted one. The cleared families are a subset of the kind families, so an opcode that takes
// neither 91 nor 117 keeps its kind value in continueMode.
const unsigned KindFamilies[] = {90, 91, 116, 117};
const unsigned ClearedKindFamilies[] = {91, 117};
const unsigned ModeFamilies[] = {115, 118};

constexpr unsigned O(unsigned n)
{
    return drovane_opcode(n);
}

// Only the low five bits are the type: 0x2D reads as 13.
unsigned pMessageType(const MachineInstr &MI)
{
    return drovane_instr_message_type(MI) & 0x1Fu;
}

// Null when the opcode has no operand of that role or the instruction carries too few operands, so
// callers test the result before using it.
MachineOperand *pRole(MachineInstr &MI, uint32_t Role)
{
    uint32_t Index = drovane_operand_index_for_role(&MI.getDesc(), Role);
    return Index != DROVANE_NO_OPERAND && Index < MI.getNumOperands() ? &MI.getOperand(Index) : nullptr;
}

const MachineOperand *pRole(const MachineInstr &MI, uint32_t Role)
{
    return pRole(const_cast<MachineInstr &>(MI), Role);
}

// An instruction without an immediate trailing operand answers 0, which reads as a list with no
// entries.
uint64_t pList(const MachineInstr &MI)
{
    const MachineOperand *T = pRole(MI, DROVANE_ROLE_TRAILING);
    return T != nullptr && T->isImm() ? uint64_t(T->getImm()) : 0;
}

void pSetList(MachineInstr &MI, uint64_t List)
{
    if (MachineOperand *T = pRole(MI, DROVANE_ROLE_TRAILING))
        if (T->isImm())
            T->setImm(int64_t(List));
}

// Bits 4 to 7 of the list hold the number of entries, and bytes 1 to 7 hold the entries. In
// 0x9B3E20 the count is 2 and the entries are 0x3E (62) and 0x9B (155). The bound of 7 matters
// because the count field can say up to 15, and a shift by 64 or more is undefined.
bool pHolds(uint64_t List, unsigned Id)
{
    unsigned Count = unsigned(List >> 4) & 0xF;
    for (unsigned K = 1; K <= Count && K <= 7; ++K)
        if (((List >> (8 * K)) & 0xFF) == Id)
            return true;
    return false;
}

// The first of the families that the opcode's trailing list allows.
unsigned pFamily(const MachineInstr &MI, ArrayRef<unsigned> Families)
{
    for (unsigned F : Families)
        if (drovane_trailing_accepts(MI.getOpcode(), F))
            return F;
    return DROVANE_FAMILY_NOT_ACCEPTED;
}

unsigned pFamilyValue(const MachineInstr &MI, unsigned Family)
{
    return Family == DROVANE_FAMILY_NOT_ACCEPTED ? 0 : drovane_modlist_get(pList(MI), Family);
}

// The list without the family's values, the others in their order, and
// `Id` (when not 0) last.
void pPut(MachineInstr &MI, unsigned Family, unsigned Id)
{
    if (Family == DROVANE_FAMILY_NOT_ACCEPTED)
        return;
    uint64_t List = pList(MI);
    SmallVector<unsigned, 7> Ids;
    unsigned Count = unsigned(List >> 4) & 0xF;
    for (unsigned K = 1; K <= Count && K <= 7; ++K) {
        unsigned Old = unsigned(List >> (8 * K)) & 0xFF;
        // A list of just this one entry gives the entry back only when it belongs to the family,
        // which is how membership is tested.
        if (drovane_modlist_get(drovane_modlist_make({Old}), Family) != Old)
            Ids.push_back(Old);
    }
    if (Id != 0)
        Ids.push_back(Id);
    // The low nibble of byte 0 is not part of the list.
    pSetList(MI, drovane_modlist_make(Ids) | (List & 0xF));
}

// Messages whose opcode accepts this family are left out of the grouping. processBlock and
// keepOneMode must use the same test, or the second would edit messages the first never judged.
bool pAllowsCombine(const MachineInstr &MI)
{
    return pFamily(MI, {FamilyCombine}) != DROVANE_FAMILY_NOT_ACCEPTED;
}

bool pIsR61Copy(const MachineInstr *Def)
{
    return Def != nullptr && Def->isCopy() && Def->getOperand(1).isReg() &&
           Def->getOperand(1).getReg() == Drovane::R61 && Def->getOperand(1).getSubReg() == 0;
}

// The immediate a source holds: its own, or that of the first source of
// the instruction defining it (through copies of such registers).
int64_t pImmediate(const MachineOperand &MO, const MachineRegisterInfo &MRI, unsigned Depth = 0)
{
    // A result of 0 is also the answer when no immediate can be found: for a physical register,
    // several definitions, or a chain deeper than the limit. Callers can't tell this from a real
    // 0.
    if (MO.isImm())
        return MO.getImm();
    if (!MO.isReg() || !MO.getReg().isVirtual() || Depth > 8)
        return 0;
    const MachineInstr *Def = MRI.getUniqueVRegDef(MO.getReg());
    if (Def == nullptr)
        return 0;
    const MachineOperand *Src =
        Def->isCopy() || Def->isRegSequence() ? &Def->getOperand(1) : pRole(*Def, DROVANE_ROLE_SRC0);
    return Src != nullptr ? pImmediate(*Src, MRI, Depth + 1) : 0;
}

int64_t pSourceImmediate(const MachineInstr &MI, unsigned K, const MachineRegisterInfo &MRI)
{
    const MachineOperand *S = pRole(MI, DROVANE_ROLE_SRC0 + K);
    return S != nullptr ? pImmediate(*S, MRI) : 0;
}

// Sorts the interpolation value into 0 for center, 1 for centroid, 2 for sample or no value at
// all, and 3 for anything else. The numbers are also the first sort key in processBlock, so center
// messages come first.
unsigned pKind(const MachineInstr &MI)
{
    unsigned V = pFamilyValue(MI, pFamily(MI, KindFamilies));
    if (V == 0 || V == ValueSample)
        return 2;
    if (V == ValueCenter)
        return 0;
    return V == ValueCentroid ? 1 : 3;
}

// What the pass needs to know of one message to compare and order it. MI becomes null once the
// message has been preloaded. SourceFlag marks a type 13 message or a source copied from R61;
// otherwise SourceValue holds the source's immediate. For kind 0 neither is filled in, because the
// source does not affect the mode.
struct MessageRecord {
    MachineInstr *MI;
    uint64_t List;
    unsigned Kind;
    bool Type13;
    bool SourceFlag;
    uint64_t SourceValue;
};

// A message continues the mode of the one before it when the two are of
// one kind and, past kind 0, read the same kind of source.
bool pSameMode(const MessageRecord &A, const MessageRecord &B)
{
    if (A.Kind != B.Kind)
        return false;
    // Two kind 2 messages with immediates 3 and 3 match, while 3 and 4 do not. When both have the
    // flag set the values are not compared.
    return A.Kind == 0 || (A.SourceFlag == B.SourceFlag && (A.SourceFlag || A.SourceValue == B.SourceValue));
}

// Adds an implicit definition of HiddenReg, the register through which the messages' mode state is
// shown to the compiler.
void pAddHidden(MachineInstr &MI, bool Dead)
{
    MI.addOperand(MachineOperand::CreateReg(Drovane::HiddenReg, true, true, false, Dead));
}

void pRemoveHidden(MachineInstr &MI)
{
    // Goes from the last operand down, since removing one shifts those after it.
    for (unsigned I = MI.getNumOperands(); I-- > 0;) {
        const MachineOperand &MO = MI.getOperand(I);
        if (MO.isReg() && MO.isImplicit() && MO.getReg() == Drovane::HiddenReg)
            MI.RemoveOperand(I);
    }
}

// The preload live-in register of a slot for a result of Bits bits; 0 when
// there is none.
MCRegister pPreloadRegister(unsigned Slot, unsigned Bits)
{
    static const MCRegister Table[2][4] = {{Drovane::R0, Drovane::D0, Drovane::P0, Drovane::Q0},
                                           {Drovane::R4, Drovane::D2, Drovane::P2, Drovane::Q1}};
    if (Slot > 1 || Bits % 32 != 0 || Bits < 32 || Bits > 128)
        return MCRegister();
    return Table[Slot][Bits / 32 - 1];
}

class DrovaneUpdateMode : public MachineFunctionPass {
  public:
    static char ID;
    DrovaneUpdateMode() : MachineFunctionPass(ID) {}

    StringRef getPassName() const override { return "DrovaneUpdateMode"; }
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.addRequired<MachineDominatorTree>();
        AU.setPreservesCFG();
        MachineFunctionPass::getAnalysisUsage(AU);
    }
    bool runOnMachineFunction(MachineFunction &MF) override;

  private:
    MachineFunction *MF = nullptr;
    const DrovaneSubtarget *ST = nullptr;
    const TargetInstrInfo *TII = nullptr;
    const TargetRegisterInfo *TRI = nullptr;
    MachineRegisterInfo *MRI = nullptr;
    MachineDominatorTree *MDT = nullptr;
    // Stays true as long as each message seen in the function could share one mode; a single
    // misfit clears it for good.
    bool AllAgree = true;
    bool HaveFirst = false;
    // A copy of the first record of the function, used for comparing kind and source. Its MI may
    // have been erased since and must not be followed.
    MessageRecord First = {};
    bool EntryPreloaded = false;

    bool applies() const;
    bool processBlock(MachineBasicBlock &MBB, bool Entry, SmallVectorImpl<uint16_t> &Descriptors);
    bool collect(MachineInstr &MI, SetVector<MachineInstr *> &Defs);
    bool builtFromImmediates(Register Reg, SetVector<MachineInstr *> &Defs, unsigned Depth);
    MessageRecord makeRecord(MachineInstr &MI) const;
    bool preloadable(const MessageRecord &R) const;
    bool preload(MessageRecord &R, unsigned Slot, uint16_t Descriptor, SmallVectorImpl<uint16_t> &Descriptors);
    // The virtual register holding the live-in value of Phys, its entry
    // copy made when missing; none when one of another class holds it.
    Register liveIn(MCRegister Phys, const TargetRegisterClass &RC);
    void continueMode(MachineInstr &MI);
    void hoist(MachineBasicBlock &MBB, const SetVector<MachineInstr *> &Defs, ArrayRef<MessageRecord> Records);
    bool rewrite13(MachineInstr &MI);
    bool dominatesEveryExit(const MachineBasicBlock &MBB) const;
    void keepOneMode();
    void storeDescriptors(ArrayRef<uint16_t> Descriptors);
};

char DrovaneUpdateMode::ID = 0;

bool DrovaneUpdateMode::applies() const
{
    // Fragment shaders at the optimising levels only, as the pass
    // configuration adds it; run by name elsewhere it leaves code alone.
    const auto &TM = static_cast<const DrovaneTargetMachine &>(MF->getTarget());
    const uint32_t Kind = TM.getShaderKind();
    const CodeGenOpt::Level Level = TM.getOptLevel();
    // Clearing bit 3 lets kinds 2 and 10 through the first test; 7 is accepted by itself.
    return ((Kind & ~8u) == 2 || Kind == 7) && (Level == CodeGenOpt::Default || Level == CodeGenOpt::Aggressive);
}

// Answers whether Reg comes from immediates alone, through copies, opcode 979 moves and
// REG_SEQUENCEs, and adds the definitions on the way to Defs. On failure Defs may already hold
// some inputs of a REG_SEQUENCE whose later input failed, so callers pass a scratch set. The depth
// limit bounds the recursion.
bool DrovaneUpdateMode::builtFromImmediates(Register Reg, SetVector<MachineInstr *> &Defs, unsigned Depth)
{
    if (!Reg.isVirtual() || Depth > 16)
        return false;
    MachineInstr *Def = MRI->getUniqueVRegDef(Reg);
    if (Def == nullptr)
        return false;
    bool Ok = false;
    if (Def->isCopy()) {
        const MachineOperand &Src = Def->getOperand(1);
        Ok = Src.isImm() || (Src.isReg() && builtFromImmediates(Src.getReg(), Defs, Depth + 1));
    } else if (Def->getOpcode() == O(979)) {
        const MachineOperand *Src = pRole(*Def, DROVANE_ROLE_SRC0);
        Ok = Src != nullptr && Src->isImm();
    } else if (Def->isRegSequence()) {
        Ok = true;
        for (unsigned I = 1; Ok && I < Def->getNumOperands(); I += 2) {
            const MachineOperand &In = Def->getOperand(I);
            Ok = In.isImm() || (In.isReg() && builtFromImmediates(In.getReg(), Defs, Depth + 1));
        }
    }
    // Inputs first, so that the hoist keeps every definition above its use.
    if (Ok)
        Defs.insert(Def);
    return Ok;
}

// Decides whether a message can be moved to the top of its block and, if so, adds what has to move
// with it. It can't when its opcode takes no mode family, its mode is ValueClobber, or a source is
// neither an immediate, a copy of R61, nor built from immediates.
bool DrovaneUpdateMode::collect(MachineInstr &MI, SetVector<MachineInstr *> &Defs)
{
    const unsigned Mode = pFamily(MI, ModeFamilies);
    if (Mode == DROVANE_FAMILY_NOT_ACCEPTED || pFamilyValue(MI, Mode) == ValueClobber)
        return false;
    // Merged into Defs only when both sources pass, so that a rejected message causes no
    // definitions to be hoisted.
    SetVector<MachineInstr *> Met;
    for (unsigned K = 0; K < 2; ++K) {
        const MachineOperand *S = pRole(MI, DROVANE_ROLE_SRC0 + K);
        if (S == nullptr || S->isImm())
            continue;
        if (!S->isReg() || !S->getReg().isVirtual())
            return false;
        MachineInstr *Def = MRI->getUniqueVRegDef(S->getReg());
        if (pIsR61Copy(Def))
            Met.insert(Def);
        else if (!builtFromImmediates(S->getReg(), Met, 0))
            return false;
    }
    for (MachineInstr *Def : Met)
        Defs.insert(Def);
    return true;
}

MessageRecord DrovaneUpdateMode::makeRecord(MachineInstr &MI) const
{
    MessageRecord R = {&MI, pList(MI), pKind(MI), pMessageType(MI) == 13, false, 0};
    if (R.Kind == 0)
        return R;
    if (R.Type13) {
        // Past kind 0, type 13 messages count as reading the same source as R61 readers, whatever
        // their own operands hold.
        R.SourceFlag = true;
        return R;
    }
    const MachineOperand *S = pRole(MI, DROVANE_ROLE_SRC0);
    if (S != nullptr && S->isReg() && S->getReg().isVirtual() && pIsR61Copy(MRI->getUniqueVRegDef(S->getReg())))
        R.SourceFlag = true;
    else
        R.SourceValue = S != nullptr ? uint64_t(pImmediate(*S, *MRI)) : 0;
    return R;
}

bool DrovaneUpdateMode::preloadable(const MessageRecord &R) const
{
    return R.Kind == 0 || (ST->isa_implements_sample_location_message_preloads && R.Kind == 2 && R.SourceFlag);
}

// Replaces a message by the live-in register of its slot. All checks that can fail come before the
// descriptor is added, because the number of descriptors is the next free slot and has to stay in
// step with the preloads made.
bool DrovaneUpdateMode::preload(MessageRecord &R, unsigned Slot, uint16_t Descriptor,
                                SmallVectorImpl<uint16_t> &Descriptors)
{
    MachineInstr &MI = *R.MI;
    const MachineOperand *Dst = pRole(MI, DROVANE_ROLE_DEST0);
    if (Dst == nullptr || !Dst->isReg() || !Dst->getReg().isVirtual())
        return false;
    const Register Result = Dst->getReg();
    const TargetRegisterClass *RC = MRI->getRegClass(Result);
    const MCRegister Phys = pPreloadRegister(Slot, TRI->getRegSizeInBits(*RC));
    if (!Phys)
        return false;
    const Register LiveIn = liveIn(Phys, *RC);
    if (!LiveIn)
        return false;
    Descriptors.push_back(Descriptor);
    // Erased before the result is renamed: replaceRegWith also rewrites definitions, and the
    // message would otherwise become a second definition of the live-in register.
    MI.eraseFromParent();
    MRI->replaceRegWith(Result, LiveIn);
    R.MI = nullptr;
    return true;
}

Register DrovaneUpdateMode::liveIn(MCRegister Phys, const TargetRegisterClass &RC)
{
    Register LiveIn = MRI->getLiveInVirtReg(Phys);
    if (LiveIn && MRI->getRegClass(LiveIn) != &RC)
        return Register();
    MachineBasicBlock &Entry = MF->front();
    if (!LiveIn) {
        LiveIn = MRI->createVirtualRegister(&RC);
        MRI->addLiveIn(Phys, LiveIn);
    }
    // The entry block's leading copies hold the live-in values.
    if (MRI->getVRegDef(LiveIn) == nullptr)
        BuildMI(Entry, Entry.begin(), DebugLoc(), TII->get(TargetOpcode::COPY), LiveIn).addReg(Phys);
    if (!Entry.isLiveIn(Phys))
        Entry.addLiveIn(Phys);
    return LiveIn;
}

// Makes a message reuse the mode set before it: the mode becomes ValueRetrieve, and a kind value
// in family 91 or 117 is dropped.
void DrovaneUpdateMode::continueMode(MachineInstr &MI)
{
    pPut(MI, pFamily(MI, ModeFamilies), ValueRetrieve);
    pPut(MI, pFamily(MI, ClearedKindFamilies), 0);
}

void DrovaneUpdateMode::hoist(MachineBasicBlock &MBB, const SetVector<MachineInstr *> &Defs,
                              ArrayRef<MessageRecord> Records)
{
    // Below the PHIs and the leading copies from physical registers (the
    // entry block's live-in copies), which the sources may read.
    MachineBasicBlock::iterator At = MBB.getFirstNonPHI();
    while (At != MBB.end() && At->isCopy() && At->getOperand(1).isReg() && At->getOperand(1).getReg().isPhysical())
        ++At;
    // Definitions that already stand above the insertion point are left there, since moving them
    // down could put them below their readers.
    SmallPtrSet<MachineInstr *, 16> Above;
    for (auto It = MBB.begin(); It != At; ++It)
        Above.insert(&*It);
    SmallVector<MachineInstr *, 16> Order;
    // Definitions go first, inputs before users, and then the messages in sorted order. A
    // definition in another block is skipped; in SSA form it already dominates its reader.
    for (MachineInstr *Def : Defs)
        if (Def->getParent() == &MBB && !Above.count(Def))
            Order.push_back(Def);
    for (const MessageRecord &R : Records)
        Order.push_back(R.MI);
    for (MachineInstr *MI : Order) {
        // The instruction is already in the right place, so the insertion point steps past it.
        // With the order B, A and the point at A, B is moved before A and A then stays.
        if (At != MBB.end() && &*At == MI) {
            ++At;
            continue;
        }
        MBB.splice(At, &MBB, MI->getIterator());
    }
}

bool DrovaneUpdateMode::dominatesEveryExit(const MachineBasicBlock &MBB) const
{
    // Exits are blocks without successors. A function that has none, such as an endless loop,
    // answers true.
    for (const MachineBasicBlock &Exit : *MF)
        if (Exit.succ_empty() && !MDT->dominates(&MBB, &Exit))
            return false;
    return true;
}

// Replaces a type 13 message by two instructions: one that computes a 64-bit pair, and one that
// reads both halves and defines the old result. It applies when the sample positions can be used,
// or when the hardware issue flag is set and the block does not dominate each exit.
bool DrovaneUpdateMode::rewrite13(MachineInstr &MI)
{
    const uint64_t List = pList(MI);
    const bool SampleLocations = ST->isa_implements_sample_location_message_preloads;
    // A retrieving message, or one that both interpolates at the center and
    // stores the mode, keeps its own sample positions.
    const bool SamplePath =
        SampleLocations && !pHolds(List, ValueRetrieve) && !(pHolds(List, ValueCenter) && pHolds(List, ValueStore));
    if (!SamplePath && !(ST->hw_issue_gx06_1157 && !dominatesEveryExit(*MI.getParent())))
        return false;
    const MachineOperand *Dst = pRole(MI, DROVANE_ROLE_DEST0);
    if (Dst == nullptr || !Dst->isReg())
        return false;

    // The initial values are those of the sample path. The second case keeps opcode 1352 and
    // follows the old list; the third uses opcode 1252 with the center position, and stores unless
    // the message was retrieving.
    unsigned Opcode = 1352, A = ValueStore, B = ValueSample;
    if (!SamplePath && SampleLocations) {
        B = pHolds(List, ValueCenter) ? unsigned(ValueCenter) : 0u;
        A = pHolds(List, ValueStore) ? ValueStore : ValueRetrieve;
    } else if (!SamplePath) {
        Opcode = 1252;
        B = ValueCenter;
        A = pHolds(List, ValueRetrieve) ? ValueRetrieve : ValueStore;
    }
    SmallVector<unsigned, 4> Codes = {A};
    if (B != 0)
        Codes.push_back(B);
    Codes.push_back(ValueF32);
    Codes.push_back(ValueV2);

    MachineBasicBlock &MBB = *MI.getParent();
    const DebugLoc &DL = MI.getDebugLoc();
    // The sample locations arrive in R61, read through its live-in copy.
    const Register Locations = SamplePath ? liveIn(Drovane::R61, Drovane::GPRegsRegClass) : Register();
    // Has to be settled before the first instruction is built, so that a refusal leaves the old
    // message as it was.
    if (SamplePath && !Locations)
        return false;
    const Register Pair = MRI->createVirtualRegister(&Drovane::GP64RegsRegClass);
    MachineInstrBuilder P = BuildMI(MBB, MI, DL, TII->get(O(Opcode)), Pair);
    // Source 0 names where the locations come from; without one it is 0.
    if (SamplePath)
        P.addReg(Locations);
    else if (SampleLocations)
        P.addReg(Drovane::RN);
    else
        P.addImm(0);
    // The immediate of the old message's first source moves to a later operand here, because
    // source 0 now names the locations. It is 0 when none was found.
    P.addImm(0).addImm(pSourceImmediate(MI, 0, *MRI)).addImm(0).addImm(int64_t(drovane_modlist_make(Codes)));
    // A storing message defines the hidden register, a retrieving one reads it.
    P.addReg(Drovane::HiddenReg, A == ValueStore ? RegState::ImplicitDefine : RegState::Implicit);

    const Register Result = Dst->getReg();
    const bool Wide = TRI->getRegSizeInBits(Result, *MRI) == 64;
    const bool Lod = pHolds(List, ValueComputedLod);
    // The opcode depends on the result's size and on the LOD choice: a 64-bit result gives 1509
    // with a computed LOD and 1511 without, other sizes 1510 and 1512.
    const unsigned Read = Wide ? (Lod ? 1509 : 1511) : (Lod ? 1510 : 1512);
    SmallVector<unsigned, 2> ReadCodes;
    if (pHolds(List, ValueSkip))
        ReadCodes.push_back(ValueSkip);
    if (Lod)
        ReadCodes.push_back(ValueComputedLod);
    // The old result register is reused, so its readers need no change, but the old message must
    // go to keep a single definition.
    BuildMI(MBB, MI, DL, TII->get(O(Read)), Result)
        .addReg(Pair, 0, Drovane::subreg_0)
        .addImm(0)
        .addReg(Pair, 0, Drovane::subreg_1)
        .addImm(0)
        .addImm(int64_t(drovane_modlist_make(ReadCodes)));
    MI.eraseFromParent();
    return true;
}

// Works in a fixed order: record, sort, preload, mark, hoist, then rewrite type 13. Marking
// compares neighbours and so needs the sorted list without the preloaded messages; hoisting puts
// the messages into the order that the marks assume.
bool DrovaneUpdateMode::processBlock(MachineBasicBlock &MBB, bool Entry, SmallVectorImpl<uint16_t> &Descriptors)
{
    bool Changed = false;
    SmallVector<MessageRecord, 8> Records;
    SetVector<MachineInstr *> Defs;
    for (MachineInstr &MI : MBB) {
        const unsigned Type = pMessageType(MI);
        if ((Type != 13 && Type != 14) || pAllowsCombine(MI))
            continue;
        Changed = true;
        if (!collect(MI, Defs)) {
            // A message that can't be moved stays where it is and sets its own mode. One of these
            // rules out keepOneMode for the whole function.
            AllAgree = false;
            pAddHidden(MI, true);
            continue;
        }
        Records.push_back(makeRecord(MI));
        const MessageRecord &R = Records.back();
        if (!HaveFirst) {
            First = R;
            HaveFirst = true;
        }
        // Only kinds 0 and 2 can agree. A function with a single centroid message fails here even
        // though it is compared with itself.
        if (!(R.Kind == First.Kind && (R.Kind == 0 || (R.Kind == 2 && R.SourceFlag == First.SourceFlag &&
                                                       (R.SourceFlag || R.SourceValue == First.SourceValue)))))
            AllAgree = false;
    }

    // Brings messages that can share a mode next to each other. Kinds 2, 0, 2 become 0, 2, 2: the
    // first two set a mode, and the third continues it if its source matches. Within equal sources
    // type 14 comes before type 13, and the stable sort keeps program order for the rest.
    std::stable_sort(Records.begin(), Records.end(), [](const MessageRecord &A, const MessageRecord &B) {
        if (A.Kind != B.Kind)
            return A.Kind < B.Kind;
        if (A.SourceFlag != B.SourceFlag)
            return A.SourceFlag;
        if (uint32_t(A.SourceValue) != uint32_t(B.SourceValue))
            return uint32_t(A.SourceValue) < uint32_t(B.SourceValue);
        return !A.Type13 && B.Type13;
    });

    unsigned Preloaded = 0;
    if (Entry && ST->messagepreloaddescriptor) {
        // Two rounds over the records, so that type 13 messages get the two slots first and type
        // 14 messages take what is left.
        for (bool Type13 : {true, false})
            for (MessageRecord &R : Records) {
                if (Descriptors.size() >= 2 || R.MI == nullptr || R.Type13 != Type13 || !preloadable(R))
                    continue;
                uint16_t Descriptor = 0;
                if (Type13)
                    Descriptor = drovane_preload_descriptor_13(*R.MI, *MRI, *TRI);
                else if (!drovane_preload_descriptor_14(*R.MI, *MRI, &Descriptor))
                    continue;
                if (preload(R, unsigned(Descriptors.size()), Descriptor, Descriptors))
                    ++Preloaded;
            }
        // The code below follows MI in each record, so the preloaded ones have to be gone by then.
        Records.erase(remove_if(Records, [](const MessageRecord &R) { return R.MI == nullptr; }), Records.end());
    }
    EntryPreloaded |= Entry && Preloaded > 0;

    for (size_t I = 0; I < Records.size(); ++I) {
        const MessageRecord &R = Records[I];
        MachineInstr &MI = *R.MI;
        // The first record has no neighbour before it; whether it can continue a mode depends on
        // the preloads alone.
        if (I == 0) {
            if (Preloaded > 0 && preloadable(R)) {
                continueMode(MI);
            } else if (!ST->hw_issue_gx01_8248 && R.Kind == 1 && R.SourceFlag && Preloaded > 0 &&
                       !ST->isa_implements_sample_location_message_preloads) {
                pPut(MI, pFamily(MI, ModeFamilies), ValueConditional);
                pAddHidden(MI, false);
            } else {
                pAddHidden(MI, true);
            }
        } else if (pSameMode(R, Records[I - 1])) {
            continueMode(MI);
        } else {
            pAddHidden(MI, true);
        }
    }
    if (!Records.empty())
        hoist(MBB, Defs, Records);

    // Collected first because rewrite13 inserts and erases instructions, which would upset a walk
    // over the block. Unlike the grouping above, this takes type 13 messages whose opcode accepts
    // the combine family as well.
    SmallVector<MachineInstr *, 8> Type13;
    for (MachineInstr &MI : MBB)
        if (pMessageType(MI) == 13)
            Type13.push_back(&MI);
    for (MachineInstr *MI : Type13)
        Changed |= rewrite13(*MI);
    return Changed || Preloaded > 0;
}

// Runs when the whole function agrees on one mode. Without a preload, the first grouped message of
// the entry block keeps its own setting; after a preload there is no such exception. The others
// are turned into retrieving messages and lose their HiddenReg operands.
void DrovaneUpdateMode::keepOneMode()
{
    bool Exempt = !EntryPreloaded;
    for (MachineBasicBlock &MBB : *MF)
        for (MachineInstr &MI : MBB) {
            const unsigned Type = pMessageType(MI);
            if ((Type != 13 && Type != 14) || pAllowsCombine(MI))
                continue;
            if (Exempt && &MBB == &MF->front()) {
                Exempt = false;
                continue;
            }
            if (!pHolds(pList(MI), ValueRetrieve))
                pPut(MI, pFamily(MI, ModeFamilies), ValueRetrieve);
            pRemoveHidden(MI);
        }
}

// Expects at least one descriptor; the caller checks this. Descriptor 0 belongs to slot 0, and an
// unused second slot is written as 0.
void DrovaneUpdateMode::storeDescriptors(ArrayRef<uint16_t> Descriptors)
{
    Function &F = MF->getFunction();
    vexa::DrovaneFunctionMetadataRef Ref(F);
    cmpbe_chunk_BFRE *Stage = Ref.getStageInfo();
    if (Stage != nullptr && Stage->pdsc == nullptr)
        Stage->pdsc = static_cast<cmpbe_chunk_PDSC *>(vexa::allocateRecord(F.getContext(), sizeof(cmpbe_chunk_PDSC)));
    if (Stage == nullptr || Stage->pdsc == nullptr) {
        // The messages have already been erased in favour of live-in registers, so a descriptor
        // that can't be stored must be reported as an error, not dropped.
        F.getContext().emitError("cannot record the message preloads of " + F.getName());
        return;
    }
    Stage->pdsc->varying0 = Descriptors[0];
    Stage->pdsc->varying1 = Descriptors.size() > 1 ? Descriptors[1] : 0;
}

bool DrovaneUpdateMode::runOnMachineFunction(MachineFunction &Fn)
{
    MF = &Fn;
    if (!applies())
        return false;
    ST = &Fn.getSubtarget<DrovaneSubtarget>();
    TII = ST->getInstrInfo();
    TRI = ST->getRegisterInfo();
    MRI = &Fn.getRegInfo();
    MDT = &getAnalysis<MachineDominatorTree>();
    // The pass object can serve many functions, so what was learned from the last one is reset.
    AllAgree = true;
    HaveFirst = false;
    EntryPreloaded = false;

    bool Changed = false;
    SmallVector<uint16_t, 2> Descriptors;
    for (MachineBasicBlock &MBB : Fn)
        Changed |= processBlock(MBB, &MBB == &Fn.front(), Descriptors);
    // Has to wait until each block has been processed, since a message in the last one can still
    // clear AllAgree.
    if (Changed && AllAgree)
        keepOneMode();
    if (!Descriptors.empty())
        storeDescriptors(Descriptors);
    return Changed;
}

} // namespace

// Packs a type 13 message into 16 bits. With first source 1, second source 2, a 64-bit result, no
// skip and no computed LOD it gives 0x10, then 0x12, 0x112, 0x312 and finally 0x8312.
uint16_t drovane_preload_descriptor_13(const MachineInstr &MI, const MachineRegisterInfo &MRI,
                                       const TargetRegisterInfo &TRI)
{
    const uint16_t H = uint16_t(pSourceImmediate(MI, 0, MRI));
    const uint32_t I = uint32_t(pSourceImmediate(MI, 1, MRI)) & 0xFFFF;
    const MachineOperand *Dst = pRole(MI, DROVANE_ROLE_DEST0);
    const unsigned J =
        Dst != nullptr && Dst->isReg() && Dst->getReg().isVirtual() ? TRI.getRegSizeInBits(Dst->getReg(), MRI) : 0;
    uint32_t D = uint32_t(int32_t(int16_t(uint16_t(H << 4))));
    D &= ~uint32_t(0x180);
    D |= 2;
    D |= I << 7;
    // Comes after the second source has been shifted in: a value of 4 would reach bit 9, which
    // belongs to the result size.
    D &= ~uint32_t(0x600);
    if (J != 128)
        D |= 0x200;
    D &= ~uint32_t(0x4000);
    if (pFamilyValue(MI, FamilySkip) == ValueSkip)
        D |= 0x4000;
    D &= 0x7FFF;
    if (pFamilyValue(MI, FamilyLod) != ValueComputedLod)
        D |= 0x8000;
    return uint16_t(D);
}

// Packs a type 14 message, or answers false and leaves the descriptor unwritten when the format is
// neither F16 nor F32 or the index is out of range. Format F32, index 3 and ValueV2 give 0x1, 0x30
// and 0x800, together 0x831.
bool drovane_preload_descriptor_14(const MachineInstr &MI, const MachineRegisterInfo &MRI, uint16_t *descriptor)
{
    const unsigned Format = pFamilyValue(MI, FamilyFormat);
    if (Format != ValueF16 && Format != ValueF32)
        return false;
    uint32_t Base = Format == ValueF16 ? 513u : 1u;
    const bool TwoSources = pRole(MI, DROVANE_ROLE_SRC0 + 1) != nullptr;
    // The index is the second source when the opcode has two, else the first. Being unsigned, a
    // negative immediate turns into a huge number and fails the range test as well.
    const uint64_t L = uint64_t(pSourceImmediate(MI, TwoSources ? 1 : 0, MRI));
    if (L > 31)
        return false;
    // Indexed by the distance from ValueV2: 167 gives 1, 174 gives 2 and 176 gives 3. The other
    // values in the range give 0, the same as having no vector value.
    static const uint32_t Vectors[10] = {1, 0, 0, 0, 0, 0, 0, 2, 0, 3};
    const unsigned V = pFamilyValue(MI, FamilyVector);
    if (V >= ValueV2 && V < ValueV2 + 10)
        Base |= Vectors[V - ValueV2] << 11;
    *descriptor = uint16_t(((L & 0xFFFF) << 4) | Base);
    return true;
}

MachineFunctionPass *createDrovaneUpdateMode()
{
    return new DrovaneUpdateMode();
}

const void *drovane_update_mode_id()
{
    return &DrovaneUpdateMode::ID;
}
