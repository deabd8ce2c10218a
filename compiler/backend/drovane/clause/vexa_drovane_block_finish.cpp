// Finishing a scheduled block: the scheduling pseudos become the real
// instructions they stood for, an empty block gets one clause, and every
// clause becomes one bundle headed by its clause start.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_constants.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"
#include "compiler/backend/drovane/sched/vexa_drovane_pseudo_expansion.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Constants.h>

#include <cstdint>

using namespace llvm;

namespace {

// Turns the scheduling pseudos of a block into real instructions and then wraps each clause in a
// bundle. drovane_finish_block runs three steps whose order matters: expansion, filling a block
// that is empty, and bundling, which cuts the block at each opcode 342. Filling supplies the
// clause start that bundling looks for, since a block without one is left unbundled. The expansion
// helpers build the replacement in front of the old instruction and erase the old one last,
// because the operands they copy still live in it.
enum : uint32_t {
    RoleDest = DROVANE_ROLE_DEST0,
    RoleA = DROVANE_ROLE_SRC0,
    RoleB = DROVANE_ROLE_SRC0 + 1,
    RoleC = DROVANE_ROLE_SRC0 + 2,
};

// The operand of a role; null when the instruction has none.
MachineOperand *roleOperand(MachineInstr &MI, uint32_t Role)
{
    const uint32_t Index = drovane_operand_index_for_role(&MI.getDesc(), Role);
    return Index < MI.getNumOperands() ? &MI.getOperand(Index) : nullptr;
}

// The low four bits of the trailing immediate: the temporary the result is
// forwarded through (0 for none).
uint64_t trailingNibble(MachineInstr &MI)
{
    const MachineOperand *T = roleOperand(MI, DROVANE_ROLE_TRAILING);
    return T != nullptr && T->isImm() ? uint64_t(T->getImm()) & 0xFu : 0u;
}

// A copy of a source operand for a new instruction: a register read twice
// is not killed by either read.
MachineOperand sourceCopy(const MachineOperand *MO)
{
    // A missing source still takes up a place, as the immediate 0, so the operands after it keep
    // their positions in the new row.
    if (MO == nullptr)
        return MachineOperand::CreateImm(0);
    MachineOperand Copy = *MO;
    if (Copy.isReg()) {
        Copy.setIsKill(false);
        Copy.setIsDead(false);
    }
    return Copy;
}

// The destination as it was (a missing one becomes the immediate 0).
// A discarded result stays discarded, in the discard register of the new
// row's width (a 32-bit pseudo may become a 64-bit row).
void addDestination(MachineInstrBuilder &New, const MachineOperand *Dest)
{
    New.add(Dest != nullptr ? *Dest : MachineOperand::CreateImm(0));
    MachineOperand &Added = New->getOperand(New->getNumOperands() - 1);
    if (Added.isReg() && (Added.getReg() == Drovane::RN || Added.getReg() == Drovane::DN))
        Added.setReg(drovane_discard_register(drovane_flags_width_class(New->getDesc().TSFlags)));
}

// A class recorded on the instruction itself wins; the opcode's descriptor flags are the fallback
// when none is recorded.
unsigned unitClass(const MachineInstr &MI)
{
    if (vexa_mi::isUnitClassKnown(MI))
        return vexa_mi::getUnitClass(MI);
    return drovane_flags_unit_class(MI.getDesc().TSFlags);
}

// The new instruction takes over the debug location of At but none of its operands. At stays in
// the block, and the caller has to erase it.
MachineInstr *buildBefore(MachineInstr &At, unsigned Opcode)
{
    MachineBasicBlock &MBB = *At.getParent();
    const TargetInstrInfo &TII = *MBB.getParent()->getSubtarget().getInstrInfo();
    return BuildMI(MBB, At.getIterator(), At.getDebugLoc(), TII.get(Opcode));
}

MachineInstr *insertNop(MachineBasicBlock &MBB, MachineBasicBlock::instr_iterator At, unsigned Opcode)
{
    MachineFunction &MF = *MBB.getParent();
    MachineInstr *Nop = MF.CreateMachineInstr(MF.getSubtarget().getInstrInfo()->get(Opcode), DebugLoc());
    MBB.insert(At, Nop);
    drovane_mi_init_unit_class(*Nop, MF.getSubtarget());
    return Nop;
}

// The NOPs of an empty tuple of a clause without alternative NOPs (985,
// 607).
void insertNopTuple(MachineBasicBlock &MBB, MachineBasicBlock::instr_iterator At)
{
    const DrovaneTuple Empty(false);
    insertNop(MBB, At, Empty.Fma.Opcode);
    insertNop(MBB, At, Empty.Add.Opcode);
}

bool isZeroSource(const MachineOperand &MO)
{
    if (MO.isImm())
        return DrovaneConstant::fromOperand(MO).value == 0;
    // Only positive zero counts. A source of -0.0 is reported as non-zero.
    if (MO.isFPImm()) {
        const APFloat &Value = MO.getFPImm()->getValueAPF();
        return Value.isZero() && !Value.isNegative();
    }
    return false;
}

bool hasZeroSource(MachineInstr &MI)
{
    for (uint32_t Role = DROVANE_ROLE_SRC0; Role < DROVANE_ROLE_MOD0; ++Role) {
        const MachineOperand *MO = roleOperand(MI, Role);
        if (MO != nullptr && isZeroSource(*MO))
            return true;
    }
    return false;
}

// Number is a table number that must pass through drovane_opcode first; comparing it directly with
// getOpcode() would mix two numberings.
bool isOpcode(const MachineInstr &MI, unsigned Number)
{
    return MI.getOpcode() == drovane_opcode(Number);
}

// The real instruction each plain renamed pseudo stands for; 0 for none.
unsigned renamedOpcode(unsigned Opcode)
{
    // Both columns hold table numbers and are mapped on use: the pseudo 1124 becomes
    // drovane_opcode(445).
    static const unsigned Table[][2] = {{1124, 445}, {1125, 447}, {1126, 448}, {1127, 450}, {1447, 603},
                                        {1448, 605}, {1128, 550}, {1129, 552}, {1526, 803}, {1527, 805}};
    for (const auto &Row : Table)
        if (Opcode == drovane_opcode(Row[0]))
            return drovane_opcode(Row[1]);
    return 0;
}

bool isPow2Pseudo(unsigned Opcode)
{
    return Opcode == drovane_opcode(1128) || Opcode == drovane_opcode(1129);
}

} // namespace

// Operands are copied one by one in their old order, so the new opcode must accept the same
// layout. The memory operands go along too, as later alias queries depend on them. MI is gone on
// return, and callers must continue with the returned instruction.
MachineInstr *drovane_rebuild_with_opcode(MachineInstr &MI, unsigned opcode)
{
    MachineInstr *New = buildBefore(MI, opcode);
    MachineFunction &MF = *MI.getMF();
    for (const MachineOperand &MO : MI.operands())
        New->addOperand(MF, MO);
    New->cloneMemRefs(MF, MI);
    MI.eraseFromParent();
    return New;
}

MachineInstr *drovane_expand_two_source_pseudo(MachineInstr &MI, unsigned opcode, bool swapped)
{
    const MachineOperand *A = roleOperand(MI, RoleA);
    const MachineOperand *B = roleOperand(MI, RoleB);
    // The low four bits of 0x5410 are clear, so the OR simply places the temporary there: a
    // trailing nibble of 3 gives 0x5413.
    const int64_t Control = int64_t(0x5410u | trailingNibble(MI));
    MachineInstrBuilder New(*MI.getMF(), buildBefore(MI, opcode));
    addDestination(New, roleOperand(MI, RoleDest));
    New.add(sourceCopy(A)).addImm(0).add(sourceCopy(B)).addImm(0);
    // The first pair of sources is always A, B. With swapped set, just this second pair turns
    // round, giving A, B, B, A instead of A, B, A, B.
    New.add(sourceCopy(swapped ? B : A)).addImm(0).add(sourceCopy(swapped ? A : B)).addImm(0);
    New.addImm(Control);
    MI.eraseFromParent();
    return New;
}

// Chooses between two forms and returns the iterator at which the caller's walk must go on. The
// short form needs a 607 NOP right behind MI and no source that is already zero; in every other
// case one instruction with a constant zero source is built.
MachineBasicBlock::iterator drovane_expand_zero_source_pseudo(MachineInstr &MI, unsigned opcode, unsigned secondOpcode)
{
    MachineBasicBlock &MBB = *MI.getParent();
    MachineBasicBlock::iterator Next = std::next(MI.getIterator());
    if (!hasZeroSource(MI) && Next != MBB.end() && isOpcode(*Next, 607)) {
        // Its ADD-slot form takes the NOP's place; an FMA-slot NOP fills the
        // slot it leaves.
        MachineInstr &Nop = *Next;
        // Steps over the NOP before it is erased below; otherwise the caller would resume at a
        // deleted instruction.
        ++Next;
        insertNop(MBB, MI.getIterator(), drovane_opcode(985));
        drovane_rebuild_with_opcode(MI, secondOpcode);
        Nop.eraseFromParent();
        return Next;
    }
    // A trailing nibble of 2 gives 0x4912.
    const int64_t Control = int64_t(0x4910u | trailingNibble(MI));
    MachineInstrBuilder New(*MI.getMF(), buildBefore(MI, opcode));
    addDestination(New, roleOperand(MI, RoleDest));
    // The sources are reordered: C comes first, then a pair of zeros where the two-source form has
    // its second source, then A and B.
    New.add(sourceCopy(roleOperand(MI, RoleC))).addImm(0).addImm(0).addImm(0);
    New.add(sourceCopy(roleOperand(MI, RoleA))).addImm(0);
    New.add(sourceCopy(roleOperand(MI, RoleB))).addImm(0);
    New.addImm(Control);
    MI.eraseFromParent();
    return Next;
}

// Replaces a zero move by opcode 536 reading one temporary twice, namely the temporary that the
// preceding instruction forwards its result through. False means that no such instruction or
// trailing immediate exists, and then MI is left untouched.
bool drovane_rewrite_zero_move(MachineInstr &MI)
{
    MachineBasicBlock &MBB = *MI.getParent();
    if (MI.getIterator() == MBB.begin())
        return false;
    MachineInstr &Prev = *std::prev(MI.getIterator());
    // The clause start's only operand is its header word, not a trailing
    // value to name a temporary in.
    MachineOperand *Trailing = isOpcode(Prev, 342) ? nullptr : roleOperand(Prev, DROVANE_ROLE_TRAILING);
    if (Trailing == nullptr || !Trailing->isImm())
        return false;
    uint64_t Nibble = uint64_t(Trailing->getImm()) & 0xFu;
    // A nibble that is already set is kept, since other instructions may read that temporary. With
    // none set, 8 is written into the low four bits alone, so 0x5410 becomes 0x5418.
    if (Nibble == 0) {
        Trailing->setImm(int64_t((uint64_t(Trailing->getImm()) & ~uint64_t(0xF)) | 8u));
        Nibble = 8;
    }
    // Nibble 0 means none, so numbering starts at 1: nibble 1 is T0 itself and nibble 8 is T0 + 7.
    const unsigned Temporary = Drovane::T0 - 1 + unsigned(Nibble);
    const MachineOperand *MoveTrailing = roleOperand(MI, DROVANE_ROLE_TRAILING);
    const int64_t TrailingValue = MoveTrailing != nullptr && MoveTrailing->isImm() ? MoveTrailing->getImm() : 0;
    MachineInstrBuilder New(*MI.getMF(), buildBefore(MI, drovane_opcode(536)));
    addDestination(New, roleOperand(MI, RoleDest));
    New.addReg(Temporary).addImm(0).addReg(Temporary).addImm(0).addImm(TrailingValue);
    MI.eraseFromParent();
    return true;
}

void drovane_expand_block_pseudos(MachineBasicBlock &MBB, DenseSet<const MachineInstr *> *folded)
{
    for (MachineBasicBlock::iterator I = MBB.begin(); I != MBB.end();) {
        MachineInstr &MI = *I;
        MachineBasicBlock::iterator Next = std::next(I);
        const unsigned Opcode = MI.getOpcode();
        // The folded set holds pow2 pseudos whose operand was converted earlier. Its erase call
        // both tests for MI and drops it, so a second fold is avoided and the set keeps no pointer
        // to an instruction about to be deleted. Folding edits MI in place and therefore comes
        // before the rebuild.
        if (const unsigned Real = renamedOpcode(Opcode)) {
            // The scheduler may have put the exponent form in already.
            if (isPow2Pseudo(Opcode) && (folded == nullptr || !folded->erase(&MI)))
                drovane_fold_pow2_operand(MI);
            drovane_rebuild_with_opcode(MI, Real);
        } else if (Opcode == drovane_opcode(1522) || Opcode == drovane_opcode(1524)) {
            // 1524 is the swapped twin of 1522, just as 1525 is of 1523 below.
            drovane_expand_two_source_pseudo(MI, drovane_opcode(727), Opcode == drovane_opcode(1524));
        } else if (Opcode == drovane_opcode(1523) || Opcode == drovane_opcode(1525)) {
            drovane_expand_two_source_pseudo(MI, drovane_opcode(735), Opcode == drovane_opcode(1525));
        } else if (Opcode == drovane_opcode(1528)) {
            // The helper may erase the instruction behind MI, so its returned iterator has to
            // replace the Next taken above.
            Next = drovane_expand_zero_source_pseudo(MI, drovane_opcode(729), drovane_opcode(603));
        } else if (Opcode == drovane_opcode(1529)) {
            Next = drovane_expand_zero_source_pseudo(MI, drovane_opcode(736), drovane_opcode(605));
        } else if (!isOpcode(MI, 342) && !drovane_is_nop_opcode(Opcode) && unitClass(MI) == DROVANE_UNIT_SECOND &&
                   drovane_is_zero_move(MI)) {
            // The walk runs front to back, so the preceding instruction already has its final
            // opcode and trailing value here. A false result is ignored, and the move then stays
            // as it is.
            drovane_rewrite_zero_move(MI);
        }
        I = Next;
    }
}

// Returns true only when it added something. The clause start must come first, as bundling begins
// a clause there and takes the two NOPs as its body.
bool drovane_fill_empty_block(MachineBasicBlock &MBB)
{
    if (!MBB.empty())
        return false;
    MachineFunction &MF = *MBB.getParent();
    const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
    BuildMI(MBB, MBB.end(), DebugLoc(), TII.get(drovane_opcode(342))).addImm(int64_t(drovane_default_header_word()));
    insertNopTuple(MBB, MBB.instr_end());
    return true;
}

namespace {

bool hasClauseStart(const MachineBasicBlock &MBB)
{
    // instrs() also visits instructions inside bundles; a plain walk over the block would stop at
    // bundle heads and miss a clause start within one.
    for (const MachineInstr &MI : MBB.instrs())
        if (isOpcode(MI, 342))
            return true;
    return false;
}

// Bundles that an earlier step left dissolve: each clause is bundled anew.
void dissolveBundles(MachineBasicBlock &MBB)
{
    // All links are cut before any BUNDLE head is erased, because erasing a head that is still
    // linked deletes its whole bundle.
    for (MachineInstr &MI : MBB.instrs())
        if (MI.isBundledWithPred())
            MI.unbundleFromPred();
    for (MachineBasicBlock::instr_iterator I = MBB.instr_begin(); I != MBB.instr_end();) {
        MachineInstr &MI = *I++;
        if (MI.isBundle())
            MI.eraseFromParent();
    }
}

} // namespace

void drovane_bundle_clauses(MachineBasicBlock &MBB)
{
    if (!hasClauseStart(MBB))
        return;
    dissolveBundles(MBB);
    MachineFunction &MF = *MBB.getParent();
    MachineInstr *Start = nullptr;
    // True until the current clause shows an instruction with a unit class or a NOP. A clause that
    // ends with it still true gets a NOP pair.
    bool NoUnit = true;
    SmallVector<MachineBasicBlock *, 4> Targets;
    // Closes the clause running from Start up to End. The NOPs go in first so that the new bundle
    // includes them, and finalizeBundle then places the BUNDLE head directly in front of Start.
    auto Close = [&](MachineBasicBlock::instr_iterator End) {
        if (NoUnit)
            insertNopTuple(MBB, End);
        finalizeBundle(MBB, Start->getIterator(), End);
        MachineInstr &Header = *std::prev(Start->getIterator());
        // Branch targets are repeated on the head so that code looking only at bundle heads can
        // still find them.
        for (MachineBasicBlock *Target : Targets)
            Header.addOperand(MF, MachineOperand::CreateMBB(Target));
        Targets.clear();
    };
    for (MachineBasicBlock::instr_iterator I = MBB.instr_begin(); I != MBB.instr_end();) {
        MachineInstr &MI = *I++;
        if (unitClass(MI) != DROVANE_UNIT_NONE || drovane_is_nop_opcode(MI.getOpcode()))
            NoUnit = false;
        if (MI.isBranch())
            for (const MachineOperand &MO : MI.operands())
                if (MO.isMBB())
                    Targets.push_back(MO.getMBB());
        if (!isOpcode(MI, 342))
            continue;
        // A new clause start ends the clause before it: in start, X, start, Y the second start
        // closes the first two instructions.
        if (Start != nullptr)
            Close(MI.getIterator());
        Start = &MI;
        NoUnit = true;
    }
    // No further start follows the last clause, so it is closed here. Start cannot be null, since
    // hasClauseStart found one above.
    Close(MBB.instr_end());
}

void drovane_finish_block(MachineBasicBlock &MBB, DenseSet<const MachineInstr *> *folded)
{
    // Must precede bundling, as this walk moves from bundle head to bundle head and would not see
    // pseudos inside.
    drovane_expand_block_pseudos(MBB, folded);
    drovane_fill_empty_block(MBB);
    drovane_bundle_clauses(MBB);
}
