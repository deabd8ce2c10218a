// Pinned instructions: those whose varying sources must be read where the
// selector put them. LLVM 14's TargetInstrInfo has no hook through which
// machine LICM or machine CSE would ask, so the answer is carried by the
// instruction itself: a live definition and a read of ImpReg, a register in
// no class. A read of a register something defines is not invariant for
// LICM, and an instruction reading and writing one physical register is
// never a CSE candidate.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace {

// The source (0-5) whose operand pins the instruction, by family.
enum class PinRule { Never, Source0, Source1, Source2, Source2OrModule };

bool inRanges(unsigned n, std::initializer_list<std::pair<unsigned, unsigned>> ranges)
{
    for (const auto &R : ranges)
        if (n >= R.first && n <= R.second)
            return true;
    return false;
}

PinRule pinRule(unsigned n)
{
    if (inRanges(n, {{398, 399}, {566, 566}, {1395, 1418}}))
        return PinRule::Source1;
    if (inRanges(n, {{560, 560}, {1283, 1326}}))
        return PinRule::Source0;
    if (inRanges(n, {{567, 567}, {1133, 1162}, {1229, 1234}, {1483, 1508}, {1667, 1696}, {1757, 1757}}))
        return PinRule::Source2;
    if (inRanges(n, {{569, 569}, {1193, 1222}, {1727, 1756}, {1759, 1759}}))
        return PinRule::Source2OrModule;
    return PinRule::Never;
}

// Whether source 0 or 1 of a module-ruled family pins, by the module's stage
// and shader variant.
bool modulePins(const Module &M, unsigned source)
{
    const vexa::VexaModuleMetadata *Record = vexa::vexa_module_record(M);
    if (Record != nullptr && Record->ccom != nullptr)
        return false;
    const cmpbe_chunk_CMMN *Common = vexa::vexa_module_stage_common(Record);
    if (Common != nullptr) {
        switch (Common->vela.lang) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 8:
            return false;
        case 7:
            return source == 0;
        default:
            break;
        }
    }
    return source <= 1;
}

bool operandPins(const Module &M, PinRule rule, unsigned source)
{
    switch (rule) {
    case PinRule::Source0:
        return source == 0;
    case PinRule::Source1:
        return source == 1;
    case PinRule::Source2:
        return source == 2;
    case PinRule::Source2OrModule:
        return source == 2 || (source <= 1 && modulePins(M, source));
    case PinRule::Never:
        break;
    }
    return false;
}

} // namespace

bool DrovaneInstrInfo::isPinnedInstr(const Module &M, const MachineInstr &MI) const
{
    unsigned Opcode = MI.getOpcode();
    if (Opcode < drovane_opcode(354) || Opcode > drovane_opcode(1964))
        return false;
    PinRule Rule = pinRule(Opcode - drovane_opcode(0));
    if (Rule == PinRule::Never)
        return false;
    const MCInstrDesc &D = MI.getDesc();
    uint32_t First = drovane_operand_index_for_role(&D, DROVANE_ROLE_SRC0);
    uint32_t Trailing = drovane_operand_index_for_role(&D, DROVANE_ROLE_TRAILING);
    if (First == DROVANE_NO_OPERAND)
        return false;
    uint32_t End = Trailing == DROVANE_NO_OPERAND ? MI.getNumOperands() : Trailing;
    StringRef Prefix = drovane_uniform_name_prefix();
    // Standard layout: source s at the first source + 2s.
    for (uint32_t P = First; P < End && P < MI.getNumOperands(); P += 2) {
        const MachineOperand &MO = MI.getOperand(P);
        if (MO.isImm())
            continue;
        if (MO.isSymbol() && StringRef(MO.getSymbolName()).startswith(Prefix))
            continue;
        if (operandPins(M, Rule, (P - First) / 2))
            return true;
    }
    return false;
}

bool drovane_is_pin_marked(const MachineInstr &MI)
{
    bool Def = false, Use = false;
    for (const MachineOperand &MO : MI.implicit_operands()) {
        if (!MO.isReg() || MO.getReg() != Drovane::ImpReg)
            continue;
        Def |= MO.isDef();
        Use |= MO.isUse();
    }
    return Def && Use;
}

unsigned drovane_mark_pinned_instrs(MachineFunction &MF)
{
    const auto &TII = static_cast<const DrovaneInstrInfo &>(*MF.getSubtarget().getInstrInfo());
    const Module &M = *MF.getFunction().getParent();
    unsigned Marked = 0;
    for (MachineBasicBlock &MBB : MF) {
        for (MachineInstr &MI : MBB) {
            if (drovane_is_pin_marked(MI) || !TII.isPinnedInstr(M, MI))
                continue;
            // The read is undef: nothing before it defines ImpReg.
            MI.addOperand(MF, MachineOperand::CreateReg(Drovane::ImpReg, true, true));
            MI.addOperand(MF, MachineOperand::CreateReg(Drovane::ImpReg, false, true, false, false, true));
            ++Marked;
        }
    }
    return Marked;
}
