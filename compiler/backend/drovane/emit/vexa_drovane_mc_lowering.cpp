// Operand lowering for the tuple slots of the clause assembly.

#include "compiler/backend/drovane/emit/vexa_drovane_mc_lowering.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/CodeGen/MachineOperand.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalValue.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCRegisterInfo.h>

using namespace llvm;

namespace {

// A block or jump-table reference: selector 2 goes out as (0, mode 3).
DrovaneExprArgs pLabelArgs(const MCExpr *E, uint32_t Selector)
{
    // The selector is zeroed because the mode alone now tells the case apart. Selector 1, by
    // contrast, goes out as (1, plain).
    if (Selector == 2)
        return {E, 0, DROVANE_OPERAND_MODE_SELECTOR2};
    return {E, Selector, DROVANE_OPERAND_MODE_PLAIN};
}

} // namespace

unsigned drovane_fit_register_width(unsigned reg, unsigned widthClass, const MCRegisterInfo &MRI)
{
    // This test precedes the class lookups, so these registers are never narrowed or split,
    // whatever the width class.
    if (drovane_is_temp_reg(reg))
        return reg;
    if (widthClass == 0) {
        if (MRI.getRegClass(Drovane::GPRegsRegClassID).contains(reg))
            return reg;
        // getSubReg answers 0 when the register has no such part. The register is then passed on
        // unchanged and no error is raised here.
        unsigned Sub = MRI.getSubReg(reg, Drovane::subreg_0);
        return Sub != 0 ? Sub : reg;
    }
    if (MRI.getRegClass(Drovane::GP64RegsRegClassID).contains(reg))
        return reg;
    // The first 64-bit half (for Qk, D2k: number 2r - 245).
    unsigned Sub = MRI.getSubReg(reg, Drovane::subreg_0_subreg_1);
    return Sub != 0 ? Sub : reg;
}

// The value is converted whatever its own format, and a loss of precision is accepted without
// notice. 1.0 gives 0x3F800000 at width class 0 and 0x3FF0000000000000 at the others.
int64_t drovane_fp_immediate_bits(const ConstantFP &value, unsigned widthClass)
{
    APFloat V = value.getValueAPF();
    bool LosesInfo = false;
    if (widthClass != 0) {
        V.convert(APFloat::IEEEdouble(), APFloat::rmNearestTiesToEven, &LosesInfo);
        return static_cast<int64_t>(V.bitcastToAPInt().getZExtValue());
    }
    V.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &LosesInfo);
    return static_cast<int64_t>(V.bitcastToAPInt().getZExtValue() & 0xFFFFFFFFu);
}

DrovaneExprArgs drovane_symbol_operand_args(const MachineOperand &MO, MCSymbol *symbol, uint32_t selector,
                                            MCContext &ctx)
{
    // The offset becomes part of the expression and not a separate operand, so a table reference
    // with offset 4 is lowered as table+4.
    const MCExpr *E = MCSymbolRefExpr::create(symbol, ctx);
    if (MO.getOffset() != 0)
        E = MCBinaryExpr::createAdd(E, MCConstantExpr::create(MO.getOffset(), ctx), ctx);
    // The declaration test has to come before the selector test. A global that is only declared
    // keeps selector 2 as it is, with the external mode, while a defined one would have it turned
    // into (0, mode 3).
    if (MO.isGlobal() && MO.getGlobal()->isDeclaration())
        return {E, selector, DROVANE_OPERAND_MODE_EXTERNAL};
    if (selector == 2)
        return {E, 0, DROVANE_OPERAND_MODE_SELECTOR2};
    return {E, selector, DROVANE_OPERAND_MODE_SYMBOL};
}

bool drovane_operand_expr_args(const MachineOperand &MO, DrovaneOperandSymbolFn symbolOf, MCContext &ctx,
                               DrovaneExprArgs &out)
{
    uint32_t F = MO.getTargetFlags();
    switch (MO.getType()) {
    case MachineOperand::MO_Immediate:
        // An immediate without flags needs no expression. Here, as for the unsupported kinds,
        // false leaves `out` untouched.
        if (F == 0)
            return false;
        out = {MCConstantExpr::create(MO.getImm(), ctx), F, DROVANE_OPERAND_MODE_PLAIN};
        return true;
    case MachineOperand::MO_MachineBasicBlock:
    case MachineOperand::MO_JumpTableIndex:
        out = pLabelArgs(MCSymbolRefExpr::create(symbolOf(MO), ctx), F);
        return true;
    case MachineOperand::MO_ConstantPoolIndex:
    case MachineOperand::MO_GlobalAddress:
        out = drovane_symbol_operand_args(MO, symbolOf(MO), F, ctx);
        return true;
    case MachineOperand::MO_ExternalSymbol: {
        const char *Name = MO.getSymbolName();
        // The name is resolved in the context directly, without symbolOf, and a null name is read
        // as an empty one. The external mode is used whatever the selector.
        out = {MCSymbolRefExpr::create(ctx.getOrCreateSymbol(Name ? Name : ""), ctx), F, DROVANE_OPERAND_MODE_EXTERNAL};
        return true;
    }
    default:
        return false;
    }
}

DrovaneOperandLowering drovane_lower_operand(const MachineOperand &MO, unsigned opcode, const MCRegisterInfo &MRI,
                                             MCContext &ctx, DrovaneOperandSymbolFn symbolOf, MCOperand &out)
{
    // The width follows from the opcode alone, so the caller has to pass the opcode that is really
    // emitted, after any rewriting.
    unsigned Width = drovane_instr_width_class(opcode);
    if (MO.isReg()) {
        if (MO.isImplicit())
            return DROVANE_OPERAND_SKIPPED;
        out = MCOperand::createReg(drovane_fit_register_width(MO.getReg(), Width, MRI));
        return DROVANE_OPERAND_LOWERED;
    }
    if (MO.isFPImm()) {
        out = MCOperand::createImm(drovane_fp_immediate_bits(*MO.getFPImm(), Width));
        return DROVANE_OPERAND_LOWERED;
    }
    // A flagged immediate falls through on purpose: its flags are a selector, which a plain
    // immediate operand has no room for.
    if (MO.isImm() && MO.getTargetFlags() == 0) {
        out = MCOperand::createImm(MO.getImm());
        return DROVANE_OPERAND_LOWERED;
    }
    DrovaneExprArgs A;
    // Registers, floating-point constants and plain immediates have returned by now, so false can
    // only mean a kind that slots do not carry. The caller decides whether that is an error.
    if (!drovane_operand_expr_args(MO, symbolOf, ctx, A))
        return DROVANE_OPERAND_UNSUPPORTED;
    out = MCOperand::createExpr(DrovaneMCExpr::create(A.Expr, A.Selector, A.Mode, ctx));
    return DROVANE_OPERAND_LOWERED;
}
