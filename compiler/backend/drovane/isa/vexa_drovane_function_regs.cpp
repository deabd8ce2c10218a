// The special registers of a function: those every function has, the
// fast-access uniforms, and the special-purpose registers its lowering
// recorded as read.

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"

using namespace llvm;

namespace {

// A special-purpose register key holds the register number in bits 0-12.
constexpr SpecialPurposeRegs SpecialRegNumberMask = 0x1FFF;

} // namespace

BitVector DrovaneRegisterInfo::getSpecialRegs(const MachineFunction &MF) const
{
    BitVector Set(getNumRegs());
    for (unsigned R = 1; R < getNumRegs(); ++R)
        if (drovane_is_fixed_special_reg(R))
            Set.set(R);
    for (MCPhysReg R : Drovane::FAU32RegsRegClass)
        Set.set(R);
    for (SpecialPurposeRegs Key : drovane_function_info(MF).SpecialRegs) {
        const unsigned Reg = Key & SpecialRegNumberMask;
        if (Reg != 0 && Reg < getNumRegs())
            Set.set(Reg);
    }
    return Set;
}
