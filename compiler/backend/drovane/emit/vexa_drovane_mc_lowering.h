#ifndef VEXA_DROVANE_MC_LOWERING_H
#define VEXA_DROVANE_MC_LOWERING_H

// Machine operands to MC operands for a tuple slot: registers fitted to the
// slot instruction's width, floating-point constants as their IEEE bit
// patterns, symbolic operands as target expressions carrying the operand's
// selector (its target flags) and a mode for the encoder and object writer.

#include <llvm/ADT/STLExtras.h>

#include <cstdint>

namespace llvm {
class ConstantFP;
class MachineOperand;
class MCContext;
class MCExpr;
class MCOperand;
class MCRegisterInfo;
class MCSymbol;
} // namespace llvm

// Modes of the lowered expressions.
enum : uint32_t {
    DROVANE_OPERAND_MODE_PLAIN = 0,
    DROVANE_OPERAND_MODE_EXTERNAL = 1,
    DROVANE_OPERAND_MODE_SYMBOL = 2,
    DROVANE_OPERAND_MODE_SELECTOR2 = 3,
};

// What DrovaneMCExpr::create is handed for a symbolic operand.
struct DrovaneExprArgs {
    const llvm::MCExpr *Expr = nullptr;
    uint32_t Selector = 0;
    uint32_t Mode = 0;
};

enum DrovaneOperandLowering {
    DROVANE_OPERAND_LOWERED,
    // Implicit registers have no place in the slot.
    DROVANE_OPERAND_SKIPPED,
    // Kinds outside what slots carry (frame indices, masks, metadata, ...).
    DROVANE_OPERAND_UNSUPPORTED,
};

// The symbol the printer names an operand by: the block's, the jump table's,
// the constant-pool entry's or the global's.
using DrovaneOperandSymbolFn = llvm::function_ref<llvm::MCSymbol *(const llvm::MachineOperand &)>;

// The register an instruction of the width class (0 32-bit, 1 and 3
// 64-bit) names for r: T0-T7 stay; at width 0 a non-GPRegs register becomes
// its first 32-bit element, otherwise a non-GP64Regs register its first
// 64-bit half.
unsigned drovane_fit_register_width(unsigned reg, unsigned widthClass, const llvm::MCRegisterInfo &MRI);

// The IEEE bits of the constant: the double pattern at width classes other
// than 0, else the single pattern (a double rounded to nearest, ties to
// even) in the low 32 bits.
int64_t drovane_fp_immediate_bits(const llvm::ConstantFP &value, unsigned widthClass);

// A reference to the symbol (plus the operand's offset when nonzero), with
// mode 1 for a global that is only declared, else selector 2 as (0, mode 3)
// and any other selector with mode 2.
DrovaneExprArgs drovane_symbol_operand_args(const llvm::MachineOperand &MO, llvm::MCSymbol *symbol, uint32_t selector,
                                            llvm::MCContext &ctx);

// The expression arguments of a symbolic or flagged operand; false for
// registers, plain and floating-point immediates and unsupported kinds.
bool drovane_operand_expr_args(const llvm::MachineOperand &MO, DrovaneOperandSymbolFn symbolOf, llvm::MCContext &ctx,
                               DrovaneExprArgs &out);

// The MC operand of MO in a slot of the opcode.
DrovaneOperandLowering drovane_lower_operand(const llvm::MachineOperand &MO, unsigned opcode,
                                             const llvm::MCRegisterInfo &MRI, llvm::MCContext &ctx,
                                             DrovaneOperandSymbolFn symbolOf, llvm::MCOperand &out);

#endif
