// The patcher's repeated-source rewrite: a two-source instruction whose
// sources hold one value, with modifiers that are legal in one source order
// only, reads its second source from a copy in the destination (or becomes
// its split form).

#include "compiler/backend/drovane/passes/vexa_drovane_instr_patcher.h"

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_constants.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

#include <utility>

using namespace llvm;

namespace {

// Registers by number only (sub-registers aside); symbols by identity and
// their word selector.
bool pSameValue(const MachineOperand &A, const MachineOperand &B)
{
    if (A.getType() != B.getType())
        return false;
    if (A.isReg())
        return A.getReg() == B.getReg();
    if (A.isImm())
        return A.getImm() == B.getImm();
    return drovane_mo_symbol_equal(A, B) && (A.getTargetFlags() & 3) == (B.getTargetFlags() & 3);
}

// The register a register operand reads.
MCRegister pRead(const TargetRegisterInfo &TRI, const MachineOperand &MO)
{
    return MO.getSubReg() != 0 ? TRI.getSubReg(MO.getReg(), MO.getSubReg()) : MO.getReg().asMCReg();
}

// The list without the codes 0 and 5; the low nibble of byte 0 stays.
uint64_t pWithoutCodes0And5(uint64_t List)
{
    SmallVector<unsigned, 7> Kept;
    for (unsigned I = 0, N = (List >> 4) & 0xF; I < N && I < 7; ++I) {
        unsigned Code = (List >> (8 * (I + 1))) & 0xFF;
        if (Code != 0 && Code != 5)
            Kept.push_back(Code);
    }
    return drovane_modlist_make(Kept) | (List & 0xF);
}

// Operand indices of the two-source layout {destination, source 0,
// modifier 0, source 1, modifier 1, trailing}; false when MI lacks one or
// its destination, modifiers and trailing operand are not of their kinds.
bool pLocate(const MachineInstr &MI, unsigned (&Index)[6])
{
    const uint32_t Roles[6] = {DROVANE_ROLE_DEST0, DROVANE_ROLE_SRC0,     DROVANE_ROLE_SRC0 + 1,
                               DROVANE_ROLE_MOD0,  DROVANE_ROLE_MOD0 + 1, DROVANE_ROLE_TRAILING};
    for (unsigned K = 0; K < 6; ++K) {
        Index[K] = drovane_operand_index_for_role(&MI.getDesc(), Roles[K]);
        if (Index[K] == DROVANE_NO_OPERAND || Index[K] >= MI.getNumOperands())
            return false;
    }
    return MI.getOperand(Index[0]).isReg() && MI.getOperand(Index[3]).isImm() && MI.getOperand(Index[4]).isImm() &&
           MI.getOperand(Index[5]).isImm();
}

} // namespace

bool DrovaneInstrPatcher::rewriteRepeatedSource(DrovaneInstrBuilder &B, MachineInstr &MI, bool splitCheck)
{
    unsigned Index[6];
    if (!pLocate(MI, Index) || !pSameValue(MI.getOperand(Index[1]), MI.getOperand(Index[2])))
        return false;

    // Only modifiers that hold in some source orders but not all need the
    // two sources told apart.
    DrovaneModifierRequest Request;
    DrovaneModifierRequest::initFromInstr(&Request, MI);
    if (drovane_legalize_modifiers(&Request, nullptr) != 1)
        return false;

    if (splitCheck && drovane_mi_alternative_compatible(MI)) {
        SmallVector<DrovaneConstant, 4> Constants;
        drovane_collect_constant_operands(MI, DROVANE_UNIT_SECOND, false, Constants);
        // An opcode without a split form is left for the copy below.
        const auto &Info = static_cast<const DrovaneInstrInfo &>(*MI.getMF()->getSubtarget().getInstrInfo());
        if (Constants.size() <= 2 && Info.expandSplitInstr(MI).second != 0)
            return true;
    }
    return copyRepeatedSource(B, MI);
}

bool DrovaneInstrPatcher::copyRepeatedSource(DrovaneInstrBuilder &B, MachineInstr &MI)
{
    unsigned Index[6];
    if (!pLocate(MI, Index))
        return false;
    const MachineOperand Dst = MI.getOperand(Index[0]);
    const MachineOperand S0 = MI.getOperand(Index[1]);
    const MachineOperand S1 = MI.getOperand(Index[2]);
    const MachineOperand &M0 = MI.getOperand(Index[3]), &M1 = MI.getOperand(Index[4]);
    const MachineOperand &Trailing = MI.getOperand(Index[5]);

    // The copy into the destination must not overwrite what source 0 still
    // reads (one register read through two different sub-registers).
    const TargetRegisterInfo &TRI = *MI.getMF()->getSubtarget().getRegisterInfo();
    if (S0.isReg() && pRead(TRI, S0) != pRead(TRI, S1) && TRI.regsOverlap(Dst.getReg(), pRead(TRI, S0)))
        return false;

    // 760 moves one 32-bit word: a 64-bit destination takes two, each
    // source word read through its sub-register or its word selector.
    SmallVector<std::pair<Register, MachineOperand>, 2> Moves;
    if (Drovane::GP64RegsRegClass.contains(Dst.getReg())) {
        if (!S1.isReg() && S1.getTargetFlags() != 0)
            return false;
        const MachineOperand Whole = S1.isReg() ? MachineOperand::CreateReg(pRead(TRI, S1), false) : S1;
        for (bool High : {false, true}) {
            MachineOperand Word = drovane_patcher_word(TRI, Whole, High);
            if (Word.isReg() && Word.getReg() == 0)
                return false;
            Moves.push_back({drovane_patcher_word(TRI, Dst, High).getReg(), Word});
        }
        // The low move must not overwrite the high word it still reads.
        if (Moves[1].second.isReg() && TRI.regsOverlap(Moves[0].first, Moves[1].second.getReg()))
            return false;
    } else if (Drovane::GPRegsRegClass.contains(Dst.getReg())) {
        MachineOperand Moved = S1;
        if (Moved.isReg()) {
            // Source 0 reads the register after the copy.
            Moved.setIsKill(false);
            Moved.setIsUndef(false);
        }
        Moves.push_back({Dst.getReg(), Moved});
    } else {
        return false;
    }

    for (const auto &Move : Moves) {
        B.begin(drovane_opcode(760)).addDef(Move.first);
        B.MI->addOperand(Move.second);
        B.MI->addOperand(MachineOperand::CreateImm(0));
        B.finish(0);
    }

    B.begin(MI.getOpcode()).addDef(Dst.getReg());
    B.MI->getOperand(0).setIsDead(Dst.isDead());
    B.MI->addOperand(S0);
    B.MI->addOperand(MachineOperand::CreateImm(M0.getImm()));
    B.MI->addOperand(MachineOperand::CreateReg(Dst.getReg(), false, false, true));
    B.MI->addOperand(MachineOperand::CreateImm(int64_t(pWithoutCodes0And5(uint64_t(M1.getImm())))));
    B.finishWithList(uint64_t(Trailing.getImm()));
    MI.eraseFromParent();
    return true;
}
