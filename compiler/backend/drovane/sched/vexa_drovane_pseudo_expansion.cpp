// Operand rewrites of the scheduling pseudo instructions.

#include "compiler/backend/drovane/sched/vexa_drovane_pseudo_expansion.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/IR/Constants.h>

#include <cstdint>

using namespace llvm;

namespace {

// k when the single-precision bits are a positive normal 2^k.
bool pow2Exponent(uint32_t Bits, int32_t &K)
{
    // For 8.0f, 0x41000000, the exponent field is 130 and the mantissa is zero, so K becomes 3. On
    // false K is left untouched.
    const uint32_t Exponent = (Bits >> 23) & 0xFF;
    if ((Bits >> 31) != 0 || Exponent == 0 || Exponent == 0xFF || (Bits & 0x7FFFFF) != 0)
        return false;
    K = int32_t(Exponent) - 127;
    return true;
}

// Widening to single precision is exact and makes half subnormals normal, so 0x0001, which is
// 2^-24, is accepted with K = -24.
bool halfPow2Exponent(uint16_t Half, int32_t &K)
{
    bool LosesInfo = false;
    APFloat Value(APFloat::IEEEhalf(), APInt(16, Half));
    Value.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &LosesInfo);
    return pow2Exponent(uint32_t(Value.bitcastToAPInt().getZExtValue()), K);
}

// The operand must be an immediate of either kind. An integer immediate is taken as the raw bit
// pattern, cut to its low 32 bits.
uint32_t operandBits(const MachineOperand &MO)
{
    if (MO.isFPImm()) {
        bool LosesInfo = false;
        APFloat Value = MO.getFPImm()->getValueAPF();
        Value.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &LosesInfo);
        return uint32_t(Value.bitcastToAPInt().getZExtValue());
    }
    return uint32_t(uint64_t(MO.getImm()));
}

} // namespace

void drovane_fold_pow2_operand(MachineInstr &MI)
{
    const unsigned Index = MI.getDesc().getNumDefs() + 2;
    if (Index >= MI.getNumOperands())
        return;
    MachineOperand &MO = MI.getOperand(Index);
    if (!MO.isImm() && !MO.isFPImm())
        return;
    const uint32_t Bits = operandBits(MO);
    int32_t Result = 0;
    const unsigned Opcode = MI.getOpcode();
    if (Opcode == drovane_opcode(1128) || Opcode == drovane_opcode(1526)) {
        int32_t K = 0;
        if (pow2Exponent(Bits, K))
            Result = K;
    } else {
        int32_t Low = 0, High = 0;
        // One half that is no power of two leaves the whole result at 0. The mask stops a negative
        // low exponent from spilling into the high half: 0x44003800 (4.0 and 0.5) gives 2 and -1,
        // packed as 0x0002FFFF.
        if (halfPow2Exponent(uint16_t(Bits), Low) && halfPow2Exponent(uint16_t(Bits >> 16), High))
            Result = int32_t((uint32_t(High) << 16) | (uint32_t(Low) & 0xFFFF));
    }
    // This must run once per instruction: a second run would read the exponent as float bits, and
    // 3 is a subnormal pattern, so it would turn into 0.
    MO.ChangeToImmediate(int64_t(Result));
}

bool drovane_is_move_opcode(unsigned opcode)
{
    for (unsigned N : {285u, 601u, 602u, 979u, 980u})
        if (opcode == drovane_opcode(N))
            return true;
    return false;
}

bool drovane_is_zero_move(const MachineInstr &MI)
{
    if (!drovane_is_move_opcode(MI.getOpcode()))
        return false;
    const unsigned Index = MI.getDesc().getNumDefs();
    if (Index >= MI.getNumOperands())
        return false;
    const MachineOperand &MO = MI.getOperand(Index);
    // A floating-point immediate does not count, even when its value is 0.0.
    return MO.isImm() && MO.getImm() == 0;
}
