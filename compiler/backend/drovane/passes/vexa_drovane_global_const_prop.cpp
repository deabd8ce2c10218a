/*
 * Replaces registers that hold known constants by the constants themselves, as far as each
 * instruction can read them. A walk over the dominator tree first maps registers to constants and
 * records which of them meet in one instruction; ranking that conflict graph decides who goes
 * first when not all fit. Each block is then rewritten, and moves left with one reader elsewhere
 * are sunk towards it. Constants that exceeded an instruction's limit wait in a queue, which is
 * served last from uniform slots laid out for the module. The code relies on SSA form, with one
 * definition for each virtual register.
 */
#include "compiler/backend/drovane/passes/vexa_drovane_global_const_prop.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_constants.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/sched/vexa_drovane_fau_placer.h"
#include "compiler/backend/passes/alloc/vexa_passes_fau.h"
#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"
#include "compiler/backend/passes/support/vexa_passes_machine.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/ADT/DepthFirstIterator.h>
#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/CodeGen/MachineDominators.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineLoopInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <algorithm>

using namespace llvm;

void DrovaneConstConflictGraph::clear()
{
    Nodes.clear();
    NodeIndex.clear();
    Edges.clear();
}

// The index handed to try_emplace is the position that push_back fills next, so a new register's
// index and its node agree. Indices stay valid until clear().
unsigned DrovaneConstConflictGraph::nodeFor(unsigned Reg, bool &Existed)
{
    auto Inserted = NodeIndex.try_emplace(Reg, Nodes.size());
    Existed = !Inserted.second;
    if (!Existed)
        Nodes.push_back({Reg, 0});
    return Inserted.first->second;
}

// Adds an undirected edge once: the swap makes (7, 3) and (3, 7) the same pair. The scan over the
// edges is needed only if both registers were known, because a node just created cannot have an
// edge yet. A duplicate must not raise the degrees, or rank() could not bring them back to zero.
void DrovaneConstConflictGraph::addEdge(unsigned RegA, unsigned RegB)
{
    if (RegB < RegA)
        std::swap(RegA, RegB);
    bool HadA = false, HadB = false;
    unsigned A = nodeFor(RegA, HadA);
    unsigned B = nodeFor(RegB, HadB);
    if (HadA && HadB)
        for (const Edge &E : Edges)
            if (E.Active && ((E.A == A && E.B == B) || (E.A == B && E.B == A)))
                return;
    ++Nodes[A].Degree;
    ++Nodes[B].Degree;
    Edges.push_back({A, B, true});
}

unsigned DrovaneConstConflictGraph::degree(unsigned Reg) const
{
    auto Found = NodeIndex.find(Reg);
    return Found == NodeIndex.end() ? 0 : Nodes[Found->second].Degree;
}

// Repeatedly takes the register with the most open conflicts, gives it the next lower rank from ~0
// down and removes its edges. With edges 1-2 and 1-3, register 1 gets ~0; 2 and 3 then have degree
// 0 and get no rank, which rankOf reads as 0. Lower ranks are served first, so the register in
// conflict with many others is the one likely to stay a register. The edges are used up, so a
// second call would rank nothing.
void DrovaneConstConflictGraph::rank(DenseMap<unsigned, uint32_t> &Ranks)
{
    uint32_t Rank = ~0u;
    for (;;) {
        unsigned Best = Nodes.size();
        // The >= lets the later node win a tie. Nodes of degree 0 are passed over, which also
        // keeps a ranked node from being picked again and ends the loop.
        for (unsigned I = 0; I < Nodes.size(); ++I)
            if (Nodes[I].Degree != 0 && (Best == Nodes.size() || Nodes[I].Degree >= Nodes[Best].Degree))
                Best = I;
        if (Best == Nodes.size())
            return;
        Ranks[Nodes[Best].Reg] = Rank--;
        for (Edge &E : Edges) {
            if (!E.Active || (E.A != Best && E.B != Best))
                continue;
            E.Active = false;
            --Nodes[E.A].Degree;
            --Nodes[E.B].Degree;
        }
    }
}

namespace {

// Its address is the pass identity, used by the constructor and by drovane_global_const_prop_id().
char GlobalConstPropID = 0;

// Two separate number spaces: LowHalf and HighHalf are target flags on a constant operand, SubReg0
// and SubReg1 are sub-register indices on a register operand.
enum : unsigned { LowHalf = 1, HighHalf = 2, SubReg0 = 1, SubReg1 = 3 };

bool pIsMove(unsigned Opcode)
{
    switch (Opcode) {
    case Drovane::DRV0285:
    case Drovane::DRV0601:
    case Drovane::DRV0602:
    case Drovane::DRV0979:
    case Drovane::DRV0980:
        return true;
    default:
        return false;
    }
}

bool pIsNumericOperand(const MachineOperand &MO)
{
    return MO.isImm() || MO.isFPImm();
}

bool pIsSymbolicOperand(const MachineOperand &MO)
{
    return MO.isSymbol() || MO.isGlobal();
}

StringRef pSymbolName(const MachineOperand &MO)
{
    const char *Name = MO.getSymbolName();
    return Name ? StringRef(Name) : StringRef();
}

// Takes the operand by value so that the entry in the constant map keeps its own flags.
MachineOperand pWithFlags(MachineOperand MO, unsigned Flags)
{
    MO.setTargetFlags(Flags);
    return MO;
}

// The constant a use of a mapped register reads through its sub-register
// index: a symbol's low or high word by target flags, an immediate's word
// by value.
MachineOperand pAdjustToSubReg(const MachineOperand &Mapped, unsigned SubReg)
{
    // Index 0 reads the whole register.
    if (SubReg == 0)
        return Mapped;
    if (Mapped.isSymbol() || Mapped.isGlobal() || Mapped.isMBB())
        return pWithFlags(Mapped, SubReg == SubReg0 ? LowHalf : HighHalf);
    if (Mapped.isImm()) {
        // For 0x1122334455667788 the low word is 0x55667788 and the high word 0x11223344. The low
        // word is zero-extended and the high word keeps the sign: -1 gives 0xFFFFFFFF and -1.
        MachineOperand MO = Mapped;
        if (SubReg == SubReg0)
            MO.setImm(int64_t(uint64_t(Mapped.getImm()) & 0xFFFFFFFFu));
        else if (SubReg == SubReg1)
            MO.setImm(Mapped.getImm() >> 32);
        return MO;
    }
    return Mapped;
}

// A numeric constant whose bits above bit 35 are clear, or a word read of
// anything but a uniform slot: it takes half a slot.
bool pIsHalfSlot(const DrovaneConstant &C)
{
    if (C.kind == DrovaneConstantNumeric)
        return (C.value >> 36) == 0;
    if (drovane_constant_is_uniform_slot(C))
        return false;
    return !C.operand.isReg() && C.operand.getTargetFlags() != 0;
}

bool pContains(ArrayRef<DrovaneConstant> List, const DrovaneConstant &C)
{
    return llvm::any_of(List, [&](const DrovaneConstant &E) { return E.isSameSource(C, true); });
}

// The one instruction of MI's block that reads its results, PHIs aside;
// null when there is none or more than one.
const MachineInstr *pSingleLocalUser(const MachineInstr &MI, const MachineRegisterInfo &MRI)
{
    const MachineInstr *User = nullptr;
    for (const MachineOperand &Def : MI.defs()) {
        if (!Def.isReg() || !Def.getReg().isVirtual())
            continue;
        for (const MachineInstr &U : MRI.use_nodbg_instructions(Def.getReg())) {
            if (U.getParent() != MI.getParent() || U.isPHI())
                continue;
            if (User != nullptr && User != &U)
                return nullptr;
            User = &U;
        }
    }
    return User;
}

bool pIsBranch(const MachineInstr &MI)
{
    return MI.isBranch(MachineInstr::AnyInBundle);
}

// One source operand that reads a mapped register, with the constant already narrowed to the
// sub-register it reads.
struct UseRecord {
    unsigned Index;
    MachineOperand Constant;
};

// One distinct constant with all the operands that read it, so that it is charged once and
// replaced everywhere or nowhere. Reg is the register of the first such operand and supplies the
// rank.
struct Candidate {
    DrovaneConstant Constant;
    SmallVector<unsigned, 4> Operands;
    Register Reg;
};

// A candidate that went over the limit of its instruction, kept until placeQueued. MI stays valid
// in the meantime, because blocks are only changed by rewriting operands and by splicing, which
// does not reallocate instructions.
struct QueueEntry {
    MachineInstr *MI;
    DrovaneConstant Constant;
    SmallVector<unsigned, 4> Operands;
    Register Reg;
    DrovaneConstant Other;
};

class DrovaneGlobalConstProp : public MachineFunctionPass {
  public:
    DrovaneGlobalConstProp() : MachineFunctionPass(GlobalConstPropID)
    {
        // The required analyses must be registered before the pass manager can look them up.
        PassRegistry &Registry = *PassRegistry::getPassRegistry();
        initializeMachineDominatorTreePass(Registry);
        initializeMachineLoopInfoPass(Registry);
    }

    StringRef getPassName() const override { return "Drovane Global Constant Propagation"; }

    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.addRequired<MachineDominatorTree>();
        AU.addRequired<MachineLoopInfo>();
        AU.addPreserved<MachineLoopInfo>();
        // Operands are rewritten and moves shifted between existing blocks, but no block or edge
        // changes.
        AU.setPreservesCFG();
        MachineFunctionPass::getAnalysisUsage(AU);
    }

    bool runOnMachineFunction(MachineFunction &MF) override;

  private:
    // Null for a physical register or one with no known constant. The pointer is into the map, so
    // it must not be kept across a mapReg.
    const MachineOperand *mapped(Register Reg) const
    {
        if (!Reg.isVirtual())
            return nullptr;
        auto Found = ConstRegs.find(Register::virtReg2Index(Reg));
        return Found == ConstRegs.end() ? nullptr : &Found->second;
    }
    // By value: a copy's constant is read from the map itself, which the
    // insertion may grow and move.
    void mapReg(Register Reg, MachineOperand MO) { ConstRegs.try_emplace(Register::virtReg2Index(Reg), MO); }
    uint32_t rankOf(Register Reg) const
    {
        auto Found = Ranks.find(Reg);
        return Found == Ranks.end() ? 0 : Found->second;
    }

    void analyse(const MachineInstr &MI);
    bool processBlock(MachineBasicBlock &MBB);
    void processInstruction(MachineInstr &MI, SmallSetVector<MachineInstr *, 8> &Defs, bool &Changed);
    bool placeQueued(Module &M, bool AllowNumeric);

    MachineRegisterInfo *MRI = nullptr;
    MachineLoopInfo *MLI = nullptr;
    const MCSubtargetInfo *STI = nullptr;
    bool Pointers32 = false;
    // Keyed by virtual register index, whereas Ranks below is keyed by the full register number,
    // as the graph is.
    DenseMap<unsigned, MachineOperand> ConstRegs;
    DrovaneConstConflictGraph Graph;
    DenseMap<unsigned, uint32_t> Ranks;
    SmallVector<QueueEntry, 32> Queue;
};

// Learns from one instruction: a move of a non-register source or a copy of a mapped register
// extends the constant map, anything else adds conflict edges between the constants it reads. A
// copy can only be resolved if its source was visited before, hence the dominator order in
// runOnMachineFunction.
void DrovaneGlobalConstProp::analyse(const MachineInstr &MI)
{
    if (pIsMove(MI.getOpcode())) {
        uint32_t Src = drovane_operand_index_for_role(&MI.getDesc(), DROVANE_ROLE_SRC0);
        if (Src < MI.getNumOperands() && !MI.getOperand(Src).isReg() && MI.getNumExplicitDefs() != 0 &&
            MI.getOperand(0).isReg() && MI.getOperand(0).getReg().isVirtual())
            mapReg(MI.getOperand(0).getReg(), MI.getOperand(Src));
        return;
    }
    if (MI.isCopy()) {
        const MachineOperand &Dst = MI.getOperand(0);
        const MachineOperand &Src = MI.getOperand(1);
        const MachineOperand *Mapped = mapped(Src.getReg());
        if (Mapped == nullptr || !Dst.getReg().isVirtual())
            return;
        const TargetRegisterClass *DstRC = MRI->getRegClassOrNull(Dst.getReg());
        const TargetRegisterClass *SrcRC = MRI->getRegClassOrNull(Src.getReg());
        // A copy from a 64-bit to a 32-bit register names one word by target flag: sub-register 3
        // gives HighHalf, 0 or 1 gives LowHalf. Between registers of one class the constant passes
        // unchanged; other class pairs are not tracked.
        if (DstRC == &Drovane::GPRegsRegClass && SrcRC == &Drovane::GP64RegsRegClass && !Mapped->isFPImm())
            mapReg(Dst.getReg(), pWithFlags(*Mapped, Src.getSubReg() > 1 ? HighHalf : LowHalf));
        else if (DstRC != nullptr && DstRC == SrcRC)
            mapReg(Dst.getReg(), *Mapped);
        return;
    }
    // Holds pointers into ConstRegs, which is sound because nothing is inserted from here to the
    // end of the method.
    struct Entry {
        Register Reg;
        const MachineOperand *Constant;
    };
    SmallVector<Entry, 8> Numeric, Symbolic;
    for (unsigned I = MI.getNumExplicitDefs(); I < MI.getNumOperands(); ++I) {
        const MachineOperand &MO = MI.getOperand(I);
        if (!MO.isReg() || MO.isDef())
            continue;
        const MachineOperand *C = mapped(MO.getReg());
        if (C == nullptr)
            continue;
        // A mapped basic block is neither numeric nor symbolic and takes no part in conflicts.
        if (pIsNumericOperand(*C))
            Numeric.push_back({MO.getReg(), C});
        else if (pIsSymbolicOperand(*C))
            Symbolic.push_back({MO.getReg(), C});
    }
    for (size_t A = 0; A < Symbolic.size(); ++A) {
        for (size_t B = A + 1; B < Symbolic.size(); ++B) {
            const Entry &X = Symbolic[A], &Y = Symbolic[B];
            if (X.Reg == Y.Reg)
                continue;
            // One external symbol read through two registers is one source.
            if (X.Constant->isSymbol() && Y.Constant->isSymbol() &&
                pSymbolName(*X.Constant) == pSymbolName(*Y.Constant))
                continue;
            Graph.addEdge(X.Reg, Y.Reg);
        }
    }
    // A number conflicts with every symbol beside it, but two numbers get no edge;
    // processInstruction can count two 32-bit constants as one slot.
    for (const Entry &N : Numeric)
        for (const Entry &S : Symbolic)
            Graph.addEdge(N.Reg, S.Reg);
}

// Chooses which mapped sources of MI become constants. Those that cost no slot go straight to
// Replace; the others become candidates and are added to List, the constants MI reads, one by one
// while the limit holds. Operands are rewritten only at the end, so the selection sees the
// original registers throughout. The definitions of replaced registers go to Defs for processBlock
// to sink.
void DrovaneGlobalConstProp::processInstruction(MachineInstr &MI, SmallSetVector<MachineInstr *, 8> &Defs,
                                                bool &Changed)
{
    const MCInstrDesc &Desc = MI.getDesc();
    const unsigned NumDefs = Desc.getNumDefs();
    const uint16_t Message = drovane_instr_message_type(MI);
    SmallVector<UseRecord, 6> Uses;
    DrovaneSourceOperands Sources = drovane_source_operands(MI);
    // Sources stand at every second operand index, with another operand between them.
    for (unsigned I = Sources.First; I < Sources.End; I += 2) {
        const MachineOperand &MO = MI.getOperand(I);
        // A tied source must stay the same register as its result, so it cannot become a constant.
        if (!MO.isReg() || MO.isTied() || !MO.getReg().isVirtual())
            continue;
        const MachineOperand *C = mapped(MO.getReg());
        if (C == nullptr)
            continue;
        // The message takes this source from its own selector.
        if ((Message & 0x1F) < 16 && (Message & 0x80) != 0 && ((Message >> 8) & 3u) == I)
            continue;
        Uses.push_back({I, pAdjustToSubReg(*C, MO.getSubReg())});
    }
    if (Uses.empty())
        return;

    SmallVector<DrovaneConstant, 4> List;
    unsigned UnitClass = vexa_mi::getUnitClass(MI);
    drovane_collect_constant_operands(MI, vexa_mi::getAltOpcode(MI) >= 0 ? DROVANE_UNIT_SECOND : UnitClass, false,
                                      List);

    // Replace points into Uses, which must not grow from here on.
    SmallVector<const UseRecord *, 6> Replace;
    SmallVector<Candidate, 4> Candidates;
    for (const UseRecord &U : Uses) {
        if (drovane_operand_is_free_zero(Desc, U.Index, U.Constant, 0)) {
            Replace.push_back(&U);
            continue;
        }
        // Turns the operand index into a source number: with one result, operand 3 is source (3 -
        // 1) / 2 = 1.
        if (const DrovaneSourceInfo *Info =
                drovane_find_source_info(&Desc, DROVANE_ROLE_SRC0 + (U.Index - NumDefs) / 2)) {
            // A field of the instruction word takes the value.
            if (Info->Width != 0) {
                Replace.push_back(&U);
                continue;
            }
            // The source reads registers only.
            if ((Info->ClassWord & 0xF8u) == 0)
                continue;
        }
        DrovaneConstant C = DrovaneConstant::fromOperand(U.Constant);
        // The instruction reads this constant already, so another read of it takes no further
        // room.
        if (pContains(List, C)) {
            Replace.push_back(&U);
            continue;
        }
        Register Reg = MI.getOperand(U.Index).getReg();
        if (C.kind == DrovaneConstantUniform) {
            // A uniform defined outside the loop that only feeds this
            // FMA-slot instruction's branch stays in its register there.
            const MachineInstr *Def = MRI->getVRegDef(Reg);
            if (Def != nullptr && MLI->getLoopDepth(Def->getParent()) < MLI->getLoopDepth(MI.getParent())) {
                const MachineInstr *User = pSingleLocalUser(MI, *MRI);
                if (User != nullptr && pIsBranch(*User) && UnitClass == DROVANE_UNIT_FIRST)
                    continue;
            }
        }
        auto Same = llvm::find_if(Candidates, [&](const Candidate &K) { return K.Constant.isSameSource(C, true); });
        if (Same != Candidates.end())
            Same->Operands.push_back(U.Index);
        else
            Candidates.push_back({C, {U.Index}, Reg});
    }

    const bool ListWasEmpty = List.empty();
    // If MI already reads constants, those that take half a slot go first. Then the lower rank
    // wins, so a register without conflicts (0) precedes one ranked ~0, and at equal rank the
    // constant with more operands goes first. The order matters, as the loop below stops at the
    // first candidate that does not fit.
    std::sort(Candidates.begin(), Candidates.end(), [&](const Candidate &X, const Candidate &Y) {
        if (!ListWasEmpty) {
            bool HX = pIsHalfSlot(X.Constant), HY = pIsHalfSlot(Y.Constant);
            if (HX != HY)
                return HX;
        }
        uint32_t RX = rankOf(X.Reg), RY = rankOf(Y.Reg);
        if (RX != RY)
            return RX < RY;
        return X.Operands.size() > Y.Operands.size();
    });

    const bool Wide = drovane_flags_width_class(Desc.TSFlags) != 0;
    // The candidate joins List before the checks, so they judge the instruction as it would
    // become. A break leaves this candidate and all later ones in their registers; List is not
    // rolled back, since it is not read after the loop.
    for (const Candidate &K : Candidates) {
        if (!pContains(List, K.Constant))
            List.push_back(K.Constant);
        // Reading the high word of a symbol counts its low word as well. In an instruction that is
        // not wide, the two alone come to (2 + 1) / 2 = 1 slot.
        if (K.Constant.kind == DrovaneConstantSymbolic && (K.Constant.operand.getTargetFlags() & HighHalf) != 0) {
            DrovaneConstant Low = K.Constant;
            Low.operand.setTargetFlags(LowHalf);
            if (!pContains(List, Low))
                List.push_back(Low);
        }
        // A uniform counts once however often it is read, everything else by the entry. Three
        // other constants and one uniform come to (3 + 1) / 2 + 1 = 3 sources, or to 3 + 1 = 4 if
        // the instruction is wide.
        unsigned Others = 0;
        SmallVector<uint32_t, 4> Uniforms;
        for (const DrovaneConstant &E : List) {
            if (E.kind != DrovaneConstantUniform)
                ++Others;
            else if (!llvm::is_contained(Uniforms, uint32_t(E.value)))
                Uniforms.push_back(uint32_t(E.value));
        }
        // Two 32-bit constants share one 64-bit slot.
        if (!Wide)
            Others = (Others + 1) / 2;
        if (Others + Uniforms.size() > drovane_max_fau_sources()) {
            MachineInstr *Group[1] = {&MI};
            if (vexa::vexa_fau_solve_conflicts_option() != 0 && drovane_fau_group_eligible(Group, 1, List, true)) {
                // Other is a constant that MI reads beside the candidate: the first in List, or
                // the second if the first is the candidate itself. If the candidate is alone,
                // Other equals it, and placeQueued then asks for one constant only.
                const DrovaneConstant &Other =
                    List[0].isSameSource(K.Constant, true) && List.size() > 1 ? List[1] : List[0];
                Queue.push_back({&MI, K.Constant, K.Operands, K.Reg, Other});
            }
            break;
        }
        // The limit on globals depends on the pointer size. Failing it ends the selection without
        // queueing the candidate.
        if (Pointers32 ? drovane_constants_have_two_globals(List) : drovane_constants_have_two_global_low_reads(List))
            break;
        for (const UseRecord &U : Uses)
            if (llvm::is_contained(K.Operands, U.Index))
                Replace.push_back(&U);
    }

    for (const UseRecord *U : Replace) {
        MachineOperand &MO = MI.getOperand(U->Index);
        // The definition has to be looked up before the assignment, which overwrites the register.
        // Defs is a set that keeps insertion order, so a move feeding several operands is handled
        // once and the order of sinking is stable.
        if (MO.isReg() && MO.getReg().isVirtual()) {
            MachineInstr *Def = MRI->getVRegDef(MO.getReg());
            if (Def != nullptr && !Def->isPHI())
                Defs.insert(Def);
        }
        vexa::vexa_mo_assign(MO, U->Constant);
        Changed = true;
    }
}

// Rewrites all instructions before it looks at the moves: a move may have lost some readers in
// this block, and whether just one is left is known only after the last of them. A move with no
// reader left is not erased here.
bool DrovaneGlobalConstProp::processBlock(MachineBasicBlock &MBB)
{
    bool Changed = false;
    SmallSetVector<MachineInstr *, 8> Defs;
    for (MachineInstr &MI : MBB) {
        // Must precede the test below, which reads the unit class, and processInstruction, which
        // reads it again.
        drovane_mi_init_unit_class(MI, *STI);
        if (vexa_mi::getUnitClass(MI) != DROVANE_UNIT_NONE)
            processInstruction(MI, Defs, Changed);
    }
    // A move whose one remaining reader lies in another block goes there,
    // unless that would take it into a deeper loop.
    for (MachineInstr *Def : Defs) {
        if (Def->getNumExplicitDefs() == 0 || !Def->getOperand(0).isReg())
            continue;
        Register Reg = Def->getOperand(0).getReg();
        if (!Reg.isVirtual() || !MRI->hasOneUse(Reg))
            continue;
        MachineInstr *User = MRI->use_begin(Reg)->getParent();
        MachineBasicBlock *To = User->getParent();
        // A PHI reads its value at the end of a predecessor, so a move placed in the PHI's own
        // block would come too late.
        if (User->isPHI() || To == Def->getParent() || MLI->getLoopDepth(Def->getParent()) < MLI->getLoopDepth(To))
            continue;
        // The start of the block, after its PHIs, precedes the reader wherever it stands. If the
        // move is a copy, its source is still defined there, as that definition dominates the old
        // place and so the new one.
        To->splice(To->getFirstNonPHI(), Def->getParent(), Def->getIterator());
        Changed = true;
    }
    return Changed;
}

// Serves the queue with one placer, so all entries draw on the same allocator. An entry that
// cannot be placed keeps its registers. The layout is written back to the module once, and only if
// an operand was changed.
bool DrovaneGlobalConstProp::placeQueued(Module &M, bool AllowNumeric)
{
    if (Queue.empty())
        return false;
    DrovaneFAUConstantPlacer Placer(M, AllowNumeric);
    Placer.allocator.init(M, 64, 0);
    bool Changed = false;
    for (QueueEntry &E : Queue) {
        vexa::VexaFAURequest Request;
        SmallVector<DrovaneConstant, 2> Constants = {E.Constant};
        // Naming the same constant twice would ask for two places where one is enough.
        if (!E.Other.isSameSource(E.Constant, true))
            Constants.push_back(E.Other);
        MachineInstr *Group[1] = {E.MI};
        if (!Placer.tryPlace(Group, 1, Constants, Request))
            continue;
        int32_t Slot = -1;
        Placer.apply(Group, 1, Request, Slot);
        // The slot holds the instruction's other constant; without one
        // named, the candidate keeps its register.
        if (Slot < 0)
            continue;
        bool Uniform = drovane_constant_is_uniform_slot(E.Constant);
        unsigned Half = LowHalf;
        // The position in the request tells the half of the slot: the second source is read as the
        // high word, the first as the low word. A uniform is matched by FAU index and word,
        // anything else by its low 32 bits.
        for (size_t P = 0; P < Request.Sources.size(); ++P) {
            const vexa::VexaFAUSource &S = Request.Sources[P];
            bool Match = Uniform ? !S.IsConstant && S.Value == drovane_fau_index(unsigned(E.Constant.value)) &&
                                       S.LowWord == drovane_constant_reads_low_word(E.Constant)
                                 : S.IsConstant && S.Value == uint32_t(E.Constant.value);
            if (Match) {
                Half = P == 1 ? HighHalf : LowHalf;
                break;
            }
        }
        // The operand becomes the name of the uniform register, with the half as target flag; all
        // operands that read the constant get the same name.
        MachineOperand Name = MachineOperand::CreateES(drovane_uniform_reg_name(unsigned(Slot)), Half);
        for (unsigned I : E.Operands)
            vexa::vexa_mo_assign(E.MI->getOperand(I), Name);
        Changed = true;
    }
    if (Changed)
        Placer.allocator.writeLayout(M);
    return Changed;
}

bool DrovaneGlobalConstProp::runOnMachineFunction(MachineFunction &MF)
{
    MRI = &MF.getRegInfo();
    MLI = &getAnalysis<MachineLoopInfo>();
    STI = &MF.getSubtarget();
    Pointers32 = static_cast<const DrovaneSubtarget &>(MF.getSubtarget()).Pointers32;
    // The pass object serves one function after another, and virtual register numbers start anew
    // in each, so old entries would match unrelated registers.
    ConstRegs.clear();
    Ranks.clear();
    Graph.clear();
    Queue.clear();

    MachineDominatorTree &MDT = getAnalysis<MachineDominatorTree>();
    // Preorder visits a definition before the uses it dominates, so chains of copies resolve in
    // one walk. Unreachable blocks are not in the tree and add no constants, though processBlock
    // still visits them.
    for (MachineDomTreeNode *Node : depth_first(MDT.getRootNode()))
        for (const MachineInstr &MI : *Node->getBlock())
            analyse(MI);
    // Needs the conflicts of the whole function, and must be done before the first block is
    // rewritten, since the sort there reads the ranks.
    Graph.rank(Ranks);

    bool Changed = false;
    for (MachineBasicBlock &MBB : MF)
        Changed |= processBlock(MBB);

    // Numbers go into new slots only where the program's constants may
    // live in FAU.
    Module &M = *MF.getFunction().getParent();
    std::optional<uint32_t> Shader = vexa::drovane_module_shader_variant(M);
    bool ConstantToFAU = Shader && (*Shader == 3 || *Shader == 5);
    // The queue is served even if numbers are not allowed; the flag is passed to the placer, which
    // then works without them. The compound assignment does not short-circuit, so the call happens
    // whatever Changed holds.
    Changed |= placeQueued(M, *drovane_options().C2FProp && ConstantToFAU);
    return Changed;
}

} // namespace

MachineFunctionPass *createDrovaneGlobalConstProp()
{
    return new DrovaneGlobalConstProp();
}

const void *drovane_global_const_prop_id()
{
    return &GlobalConstPropID;
}
