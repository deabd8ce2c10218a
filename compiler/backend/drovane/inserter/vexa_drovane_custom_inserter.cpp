// The custom inserter: after selection LLVM hands over each pseudo flagged
// for it. The frame sets the builder up before the pseudo, with the
// pseudo's debug location and flags, sends the pseudo to its family, and
// erases what was expanded. Pseudos of families not written yet stay.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter.h"
#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_division.h"

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_length.h"
#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_log_exp.h"
#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_trig.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/Target/TargetMachine.h>

using namespace llvm;

uint32_t DrovaneInserter::reg(unsigned n) const
{
    return uint32_t(MI.getOperand(n).getReg());
}

uint64_t DrovaneInserter::list(unsigned n) const
{
    if (n >= MI.getNumOperands() || !MI.getOperand(n).isImm())
        return 0;
    return uint64_t(MI.getOperand(n).getImm());
}

bool drovane_inserter_table2(const MachineFunction &MF)
{
    if (!MF.getSubtarget<DrovaneSubtarget>().isa_implements_instructions_table2)
        return false;
    const Function &F = MF.getFunction();
    DenormalMode Mode;
    if (F.hasFnAttribute("denormal-fp-math") || F.hasFnAttribute("denormal-fp-math-f32")) {
        Mode = MF.getDenormalMode(APFloat::IEEEsingle());
    } else {
        // LLVM 14 no longer resets the options from the attribute for each
        // function: the options' own mode stands for a function without it.
        const TargetOptions &Options = MF.getTarget().Options;
        Mode = Options.getRawFP32DenormalMode().isValid() ? Options.getRawFP32DenormalMode()
                                                          : Options.getRawFPDenormalMode();
    }
    return Mode.Output == DenormalMode::PositiveZero;
}

DrovaneSplitBlocks drovane_inserter_split(MachineInstr &pseudo, bool withB)
{
    MachineBasicBlock *MBB = pseudo.getParent();
    MachineFunction &MF = *MBB->getParent();
    DrovaneSplitBlocks Blocks{nullptr, nullptr, nullptr};
    MachineFunction::iterator At = std::next(MBB->getIterator());
    Blocks.A = MF.CreateMachineBasicBlock(MBB->getBasicBlock());
    MF.insert(At, Blocks.A);
    if (withB) {
        Blocks.B = MF.CreateMachineBasicBlock(MBB->getBasicBlock());
        MF.insert(At, Blocks.B);
    }
    Blocks.J = MF.CreateMachineBasicBlock(MBB->getBasicBlock());
    MF.insert(At, Blocks.J);

    // What follows the pseudo's bundle goes to J.
    MachineBasicBlock::instr_iterator Last = pseudo.getIterator();
    while (Last->isBundledWithSucc())
        ++Last;
    Blocks.J->splice(Blocks.J->end(), MBB, std::next(Last), MBB->instr_end());
    Blocks.J->transferSuccessorsAndUpdatePHIs(MBB);

    // The block branches to B (J in the two-block form) and jumps to A;
    // A and B end in J.
    MBB->addSuccessor(Blocks.A);
    MBB->addSuccessor(withB ? Blocks.B : Blocks.J);
    Blocks.A->addSuccessor(Blocks.J);
    if (withB)
        Blocks.B->addSuccessor(Blocks.J);
    return Blocks;
}

void drovane_inserter_enter(DrovaneInstrBuilder &B, MachineBasicBlock *block)
{
    B.MBB = block;
    B.InsertPt = block->empty() ? nullptr : &*block->instr_begin();
}

namespace {

bool isMemoryFamily(unsigned n)
{
    return (n >= 164 && n <= 167) || n == 172 || n == 177 || (n >= 178 && n <= 182) || n == 184 || n == 185 ||
           (n >= 309 && n <= 312) || (n >= 317 && n <= 324) || (n >= 1530 && n <= 1532);
}

bool isInt64Family(unsigned n)
{
    return n == 173 || (n >= 186 && n <= 188) || n == 253 || n == 254 || (n >= 265 && n <= 270) || n == 303 || n == 304;
}

// Quotients and remainders, rounding conversions, reciprocals, roots and
// float divisions.
bool isDivisionFamily(unsigned n)
{
    return (n >= 189 && n <= 204) || (n >= 294 && n <= 301) || (n >= 305 && n <= 308) || (n >= 313 && n <= 316) ||
           (n >= 215 && n <= 219) || (n >= 236 && n <= 239) || (n >= 247 && n <= 251) || n == 255 ||
           (n >= 262 && n <= 264);
}

} // namespace

MachineBasicBlock *DrovaneTargetLowering::EmitInstrWithCustomInserter(MachineInstr &MI, MachineBasicBlock *MBB) const
{
    MachineFunction &MF = *MBB->getParent();
    if (MI.getOpcode() < drovane_opcode(164))
        return MBB;
    const unsigned N = MI.getOpcode() - drovane_opcode(0);
    DrovaneInstrBuilder B(*MBB, &MI, MI.getDebugLoc(), *MF.getSubtarget().getInstrInfo(), MF.getRegInfo(),
                          MF.getFunction().getContext());
    // Every new instruction takes the pseudo's flags; the bundle bits stay
    // its own.
    B.FlagStack.back() = MI.getFlags();
    DrovaneInserter I{
        MI, MBB, MF, MF.getSubtarget<DrovaneSubtarget>(), MF.getRegInfo(), B, drovane_inserter_table2(MF)};

    DrovaneInserterResult R{false, MBB};
    if (isMemoryFamily(N)) {
        R = drovane_expand_memory(I, N);
    } else if (isInt64Family(N)) {
        R = drovane_expand_int64(I, N);
    } else if (isDivisionFamily(N)) {
        R = drovane_expand_division(I, N);
    } else if (drovane_is_log_exp_pseudo(N)) {
        R = drovane_expand_log_exp(I, N);
    } else if (drovane_is_length_pseudo(N)) {
        R = drovane_expand_length(I, N);
    } else if (drovane_is_trig_pseudo(N)) {
        R = drovane_expand_trig(I, N);
    }
    if (!R.Handled)
        return MBB;
    // eraseFromParent would take the rest of a bundle with the pseudo.
    MI.eraseFromBundle();
    return R.Block;
}
