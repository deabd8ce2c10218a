/*
 * Removes repeated constant moves and plain virtual register copies from a machine function. The
 * pass walks the dominator tree from the root, so a constant found in the table was moved into its
 * register by a dominating instruction, and later moves of it can read that register instead.
 * Table maps a constant and register class to a position in Stack, and the Stack entries of a
 * block leave both once its subtree is done. The functions at the end create the pass and the DAG
 * scheduler and test scheduling units for given opcodes.
 */
#include "compiler/backend/drovane/lower/vexa_drovane_const_cse.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineDominators.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/CodeGen/SchedulerRegistry.h>
#include <llvm/CodeGen/SelectionDAGNodes.h>

#include <utility>

using namespace llvm;

namespace {

// The constant moves, by Drovane opcode: the pseudo 285, the ADD-unit
// moves 601 / 602 and the FMA-unit moves 979 / 980.
constexpr unsigned ConstMoveOpcodes[] = {285, 601, 602, 979, 980};

bool pIsConstantMove(const MachineInstr &MI)
{
    bool Listed = false;
    for (unsigned N : ConstMoveOpcodes)
        Listed |= MI.getOpcode() == drovane_opcode(N);
    if (!Listed || MI.getNumOperands() < 2)
        return false;
    const MachineOperand &Def = MI.getOperand(0);
    // The constant has to be operand 1, since processMove() builds its key from that operand
    // alone.
    return Def.isReg() && Def.isDef() && Def.getReg().isVirtual() && !MI.getOperand(1).isReg();
}

// A copy between two virtual registers of one class, without sub-registers.
// An undefined source is left alone: its readers would read a register
// nothing defines.
bool pIsPlainCopy(const MachineInstr &MI, const MachineRegisterInfo &MRI)
{
    if (!MI.isCopy() || MI.getNumOperands() != 2)
        return false;
    const MachineOperand &Dst = MI.getOperand(0);
    const MachineOperand &Src = MI.getOperand(1);
    if (!Src.isReg() || Src.isUndef() || !Dst.getReg().isVirtual() || !Src.getReg().isVirtual())
        return false;
    if (Dst.getSubReg() != 0 || Src.getSubReg() != 0)
        return false;
    // replaceRegWith() renames operands without checking classes, so a copy across classes has to
    // stay.
    return MRI.getRegClass(Dst.getReg()) == MRI.getRegClass(Src.getReg());
}

// The constant and the class of the register it is moved into.
struct ConstCSEKey {
    MachineOperand Operand;
    unsigned ClassID;
};

// Lets MachineOperand serve in a DenseMap key. The empty and tombstone keys use the class numbers
// ~0u and ~0u - 1, which no real register class may have.
struct ConstCSEKeyInfo {
    static ConstCSEKey getEmptyKey() { return {MachineOperand::CreateImm(0), ~0u}; }
    static ConstCSEKey getTombstoneKey() { return {MachineOperand::CreateImm(0), ~0u - 1}; }
    static unsigned getHashValue(const ConstCSEKey &K)
    {
        return detail::combineHashValue(static_cast<unsigned>(hash_value(K.Operand)), K.ClassID);
    }
    static bool isEqual(const ConstCSEKey &A, const ConstCSEKey &B)
    {
        if (A.ClassID != B.ClassID)
            return false;
        // The two special keys differ by class alone.
        return A.ClassID >= ~0u - 1 || A.Operand.isIdenticalTo(B.Operand);
    }
};

// Block tells the walk which entries to drop when it leaves that block.
struct ConstCSEScopeEntry {
    ConstCSEKey Key;
    Register Reg;
    const MachineBasicBlock *Block;
};

// The block a use of Reg counts in: a PHI's use counts in the predecessor
// it names for the first operand that reads Reg.
const MachineBasicBlock *pUseBlock(const MachineInstr &Use, Register Reg)
{
    if (!Use.isPHI())
        return Use.getParent();
    // Operand 0 of a PHI is its result; after it, value and predecessor block alternate.
    for (unsigned I = 1; I + 1 < Use.getNumOperands(); ++I) {
        const MachineOperand &MO = Use.getOperand(I);
        if (MO.isReg() && MO.getReg() == Reg && Use.getOperand(I + 1).isMBB())
            return Use.getOperand(I + 1).getMBB();
    }
    return Use.getParent();
}

class DrovaneConstCSE : public MachineFunctionPass {
  public:
    static char ID;
    DrovaneConstCSE() : MachineFunctionPass(ID) {}

    StringRef getPassName() const override { return "Vexa Constant CSE"; }

    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.addRequired<MachineDominatorTree>();
        // Only instructions are removed, so blocks and edges stay as they are.
        AU.setPreservesCFG();
        MachineFunctionPass::getAnalysisUsage(AU);
    }

    bool runOnMachineFunction(MachineFunction &MF) override
    {
        MRI = &MF.getRegInfo();
        // One pass object serves many functions, and entries left over would name registers of
        // another one.
        Table.clear();
        Stack.clear();
        MachineDomTreeNode *Root = getAnalysis<MachineDominatorTree>().getRootNode();
        if (Root == nullptr)
            return false;
        // Depth first in the tree's child order, without recursion: the
        // entries a block pushed are popped once its subtree is done.
        bool Changed = processBlock(*Root->getBlock());
        // Each item holds a tree node and the number of its next child to enter. For a root with
        // children A and B, A's constants are popped before B is processed, while the root's
        // remain visible to both.
        SmallVector<std::pair<MachineDomTreeNode *, unsigned>, 16> Work;
        Work.push_back({Root, 0});
        while (!Work.empty()) {
            MachineDomTreeNode *Node = Work.back().first;
            unsigned Next = Work.back().second;
            if (Next < Node->getNumChildren()) {
                // The count is advanced before the push, after which back() is the child's item.
                ++Work.back().second;
                MachineDomTreeNode *Child = *(Node->begin() + Next);
                Changed |= processBlock(*Child->getBlock());
                Work.push_back({Child, 0});
                continue;
            }
            // The children have already popped their entries, so this block's own lie on top.
            while (!Stack.empty() && Stack.back().Block == Node->getBlock()) {
                Table.erase(Stack.back().Key);
                Stack.pop_back();
            }
            Work.pop_back();
        }
        return Changed;
    }

  private:
    bool processBlock(MachineBasicBlock &MBB)
    {
        bool Changed = false;
        // The iterator moves on before the body runs, because the body may erase MI.
        for (MachineInstr &MI : make_early_inc_range(MBB)) {
            if (pIsConstantMove(MI)) {
                Changed |= processMove(MI);
            } else if (pIsPlainCopy(MI, *MRI)) {
                Register Src = MI.getOperand(1).getReg();
                // In SSA form a register on Stack is defined by a constant move, not by a copy, so
                // this cannot rename a kept one.
                MRI->replaceRegWith(MI.getOperand(0).getReg(), Src);
                // Src now lives on to the readers of the copy, so its old kill flags may come too
                // early.
                MRI->clearKillFlags(Src);
                MI.eraseFromParent();
                Changed = true;
            }
        }
        return Changed;
    }

    bool processMove(MachineInstr &MI)
    {
        Register Dst = MI.getOperand(0).getReg();
        ConstCSEKey Key{MI.getOperand(1), MRI->getRegClass(Dst)->getID()};
        auto Found = Table.find(Key);
        if (Found == Table.end()) {
            Table.insert({Key, static_cast<uint32_t>(Stack.size())});
            // The position stored in Table just above is the one this push fills, so the two steps
            // must stay together.
            Stack.push_back({Key, Dst, MI.getParent()});
            return false;
        }
        Register Kept = Stack[Found->second].Reg;
        // The duplicate stays, and the table goes on naming the first register for later moves.
        if (!mayReuse(Kept))
            return false;
        MRI->replaceRegWith(Dst, Kept);
        MRI->clearKillFlags(Kept);
        MI.eraseFromParent();
        return true;
    }

    // A kept register that feeds a PHI but is otherwise read only in its own
    // block keeps its later duplicates when the PHI lies in another block.
    bool mayReuse(Register Kept) const
    {
        const MachineInstr *Def = MRI->getVRegDef(Kept);
        const MachineBasicBlock *Home = Def != nullptr ? Def->getParent() : nullptr;
        bool Outside = false, Phi = false;
        for (const MachineInstr &Use : MRI->use_nodbg_instructions(Kept)) {
            Phi |= Use.isPHI();
            // A PHI that names Home as predecessor counts as a use in Home, even if the PHI itself
            // sits elsewhere.
            Outside |= pUseBlock(Use, Kept) != Home;
            if (Outside && Phi)
                break;
        }
        // Once a non-local use or the lack of a PHI is established, sharing is allowed.
        if (!Phi || Outside)
            return true;
        // Here every use counts in Home. If a PHI in block 2 takes Kept from its home, block 1,
        // the parents differ and the answer is false; a PHI in Home itself does not prevent reuse.
        for (const MachineInstr &Use : MRI->use_nodbg_instructions(Kept))
            if (Use.getParent() != Home)
                return false;
        return true;
    }

    MachineRegisterInfo *MRI = nullptr;
    DenseMap<ConstCSEKey, uint32_t, ConstCSEKeyInfo> Table;
    SmallVector<ConstCSEScopeEntry, 16> Stack;
};

char DrovaneConstCSE::ID = 0;

bool pIsMachineNodeOf(const SUnit *SU, unsigned A, unsigned B)
{
    // A scheduling unit wraps either a machine instruction or a DAG node, and getNode() may be
    // called only for the latter.
    if (SU == nullptr || SU->isInstr())
        return false;
    const SDNode *N = SU->getNode();
    if (N == nullptr || !N->isMachineOpcode())
        return false;
    // The machine opcode exists only on selected nodes, hence the test above.
    unsigned Opcode = N->getMachineOpcode();
    return Opcode == drovane_opcode(A) || Opcode == drovane_opcode(B);
}

} // namespace

// The caller takes ownership, normally by adding the pass to a pass manager.
MachineFunctionPass *createDrovaneConstCSE()
{
    return new DrovaneConstCSE();
}

// LLVM identifies a pass by the address of its ID; the value stored there does not matter.
const void *drovane_const_cse_id()
{
    return &DrovaneConstCSE::ID;
}

ScheduleDAGSDNodes *createDrovaneDAGScheduler(SelectionDAGISel *IS, CodeGenOpt::Level Level)
{
    // LLVM's bottom-up list scheduler that aims at low register pressure.
    return createBURRListDAGScheduler(IS, Level);
}

bool drovane_dag_sched_is_opcode_177_407(const SUnit *SU)
{
    return pIsMachineNodeOf(SU, 177, 407);
}

bool drovane_dag_sched_is_opcode_184_185(const SUnit *SU)
{
    return pIsMachineNodeOf(SU, 184, 185);
}
