// Operand lowering for tuple slots: implicit registers dropped, registers
// fitted to the slot's width, floating-point bit patterns, and the selector
// and mode handed to the target expression for each symbolic kind.

#include "compiler/backend/drovane/emit/vexa_drovane_mc_lowering.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"

#include <llvm/ADT/Triple.h>
#include <llvm/CodeGen/MachineOperand.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCRegisterInfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

// The first instruction opcode of the width class.
unsigned pOpcodeOfWidth(unsigned Width)
{
    // Searches upwards and passes over numbers of unit class 0, which take no slot. The result is
    // a target opcode, not the Drovane number N.
    for (unsigned N = 354; N < 1965; ++N)
        if (drovane_unit_class(drovane_opcode(N)) != 0 && drovane_instr_width_class(drovane_opcode(N)) == Width)
            return drovane_opcode(N);
    // Zero means that no instruction of this width was found; SetUp asserts against it.
    return 0;
}

// Lowers operands made by hand, without a machine function around them. The order of the members
// matters, since they are destroyed in reverse: MC points to MRI and MAI and is declared after
// them, and M lives in Ctx.
struct DrovaneMCLowering : ::testing::Test {
    MCRegisterInfo MRI;
    MCAsmInfo MAI;
    std::unique_ptr<MCContext> MC;
    LLVMContext Ctx;
    Module M{"m", Ctx};
    unsigned Op32 = 0, Op64 = 0;

    void SetUp() override
    {
        drovane_init_mc_register_info(&MRI, false);
        MC = std::make_unique<MCContext>(Triple("drovane"), &MAI, &MRI, nullptr);
        Op32 = pOpcodeOfWidth(0);
        Op64 = pOpcodeOfWidth(1);
        // A fatal failure in SetUp also keeps the test body from running, so no test goes on with
        // opcode 0.
        ASSERT_NE(Op32, 0u);
        ASSERT_NE(Op64, 0u);
    }

    MCSymbol *sym(const char *Name) { return MC->getOrCreateSymbol(Name); }

    // Lowers MO as an operand of Opcode, whose width class decides the register width and the
    // floating-point format. Out is written when the result is DROVANE_OPERAND_LOWERED; for
    // skipped and unsupported operands it keeps its old value.
    DrovaneOperandLowering lower(const MachineOperand &MO, unsigned Opcode, MCOperand &Out)
    {
        return drovane_lower_operand(
            MO, Opcode, MRI, *MC, [&](const MachineOperand &) { return sym("s"); }, Out);
    }

    // "name", "name + offset" or the constant of an expression.
    static std::string text(const MCExpr *E)
    {
        std::string S;
        raw_string_ostream OS(S);
        E->print(OS, nullptr);
        return OS.str();
    }
};

TEST_F(DrovaneMCLowering, RegisterWidths)
{
    struct Case {
        unsigned Reg;
        bool Wide;
        unsigned Want;
    };
    // Qk covers D2k, and Dk begins at R2k. At 64 bits Q3 therefore becomes D6. At 32 bits the
    // lowest register is taken: D5 becomes R10 and Q3 becomes R12. D7 at 64 bits and R5 at 32 bits
    // already fit, and T3 is left alone at either width.
    const Case Cases[] = {
        {T3, true, T3}, {T3, false, T3}, {Q2, true, D4},  {Q0, true, D0},   {Q3, true, D6},
        {D7, true, D7}, {D0, false, R0}, {R5, false, R5}, {D5, false, R10}, {Q3, false, R12},
    };
    for (const Case &C : Cases) {
        // Each row is checked twice, on the fitting function alone and through the whole operand
        // lowering.
        EXPECT_EQ(drovane_fit_register_width(C.Reg, C.Wide ? 1 : 0, MRI), C.Want) << C.Reg;
        MCOperand Out;
        ASSERT_EQ(lower(MachineOperand::CreateReg(C.Reg, false), C.Wide ? Op64 : Op32, Out), DROVANE_OPERAND_LOWERED);
        ASSERT_TRUE(Out.isReg());
        EXPECT_EQ(Out.getReg(), C.Want) << C.Reg;
    }
    // Width class 3 (no unit class) is 64-bit too; Qk is D2k, 2k - 245 apart.
    EXPECT_EQ(drovane_fit_register_width(Q2, 3, MRI), D4);
    EXPECT_EQ(unsigned(D4), 2 * unsigned(Q2) - 245);
}

TEST_F(DrovaneMCLowering, ImplicitRegistersAndUnsupportedKinds)
{
    // Preset to 99 so that the last two checks can tell that none of the four rejected operands
    // wrote to Out.
    MCOperand Out = MCOperand::createImm(99);
    EXPECT_EQ(lower(MachineOperand::CreateReg(R1, false, true), Op32, Out), DROVANE_OPERAND_SKIPPED);
    EXPECT_EQ(lower(MachineOperand::CreateReg(R1, true, true), Op32, Out), DROVANE_OPERAND_SKIPPED);
    EXPECT_EQ(lower(MachineOperand::CreateFI(2), Op32, Out), DROVANE_OPERAND_UNSUPPORTED);
    EXPECT_EQ(lower(MachineOperand::CreateCFIIndex(1), Op32, Out), DROVANE_OPERAND_UNSUPPORTED);
    EXPECT_TRUE(Out.isImm());
    EXPECT_EQ(Out.getImm(), 99);
}

TEST_F(DrovaneMCLowering, FloatingPointImmediates)
{
    struct Case {
        bool Single;
        double Value;
        bool Wide;
        uint64_t Want;
    };
    // The instruction's width decides the format, not the type of the constant. A float 1.0 in a
    // 64-bit instruction goes out as the double pattern 0x3FF0000000000000, and a double 0.1 in a
    // 32-bit one is rounded to the float pattern 0x3DCCCCCD.
    const Case Cases[] = {
        {true, 1.0, false, 0x3F800000u},  {true, 1.0, true, 0x3FF0000000000000u},
        {false, 0.1, false, 0x3DCCCCCDu}, {false, 0.1, true, 0x3FB999999999999Au},
        {true, -2.0, false, 0xC0000000u},
    };
    for (const Case &C : Cases) {
        ConstantFP *V =
            C.Single ? ConstantFP::get(Ctx, APFloat(float(C.Value))) : ConstantFP::get(Ctx, APFloat(C.Value));
        MCOperand Out;
        ASSERT_EQ(lower(MachineOperand::CreateFPImm(V), C.Wide ? Op64 : Op32, Out), DROVANE_OPERAND_LOWERED);
        ASSERT_TRUE(Out.isImm());
        // Comparing all 64 bits also shows that a 32-bit pattern is not sign-extended: -2.0 has to
        // stay 0xC0000000 with the upper half zero.
        EXPECT_EQ(uint64_t(Out.getImm()), C.Want) << C.Value << " " << C.Wide;
    }
}

TEST_F(DrovaneMCLowering, Immediates)
{
    MCOperand Out;
    // Needs 41 bits but goes to a 32-bit instruction, and has to arrive whole: immediates are not
    // cut to the instruction's width.
    MachineOperand Big = MachineOperand::CreateImm(int64_t(1) << 40);
    ASSERT_EQ(lower(Big, Op32, Out), DROVANE_OPERAND_LOWERED);
    ASSERT_TRUE(Out.isImm());
    EXPECT_EQ(Out.getImm(), int64_t(1) << 40);
    MachineOperand Flagged = MachineOperand::CreateImm(16);
    // A target flag turns the immediate into an expression. The constant 16 with flag 1 gives
    // selector 1 and mode 0.
    Flagged.setTargetFlags(1);
    DrovaneExprArgs A;
    ASSERT_TRUE(drovane_operand_expr_args(
        Flagged, [&](const MachineOperand &) { return sym("s"); }, *MC, A));
    EXPECT_EQ(text(A.Expr), "16");
    EXPECT_EQ(A.Selector, 1u);
    EXPECT_EQ(A.Mode, 0u);
    ASSERT_EQ(lower(Flagged, Op32, Out), DROVANE_OPERAND_LOWERED);
    ASSERT_TRUE(Out.isExpr());
    EXPECT_TRUE(isa<DrovaneMCExpr>(Out.getExpr()));
    // Without a target flag an immediate has no expression arguments, which the false result tells
    // the caller.
    EXPECT_FALSE(drovane_operand_expr_args(
        Big, [&](const MachineOperand &) { return sym("s"); }, *MC, A));
}

TEST_F(DrovaneMCLowering, SymbolicOperands)
{
    Type *I32 = Type::getInt32Ty(Ctx);
    // Creating a global with M as its first argument inserts it into the module, which then owns
    // it. The initialiser is what makes this one a definition; the null one below leaves a
    // declaration.
    auto *Defined = new GlobalVariable(M, I32, false, GlobalValue::ExternalLinkage, ConstantInt::get(I32, 0), "def");
    auto *Declared = new GlobalVariable(M, I32, false, GlobalValue::ExternalLinkage, nullptr, "decl");
    struct Case {
        MachineOperand MO;
        const char *Text;
        uint32_t Selector, Mode;
    };
    // In these rows flag 2 becomes selector 0 with mode 3 for defined globals, constant pools and
    // jump tables, while a declared global and an external symbol keep it as selector 2 with mode
    // 1. Any other flag is itself the selector, and the mode follows the kind: 2 for a defined
    // global or a constant pool, 1 for a declared global or an external symbol, 0 for a jump
    // table.
    const Case Cases[] = {
        {MachineOperand::CreateGA(Defined, 8, 1), "s+8", 1, 2}, {MachineOperand::CreateGA(Declared, 8, 1), "s+8", 1, 1},
        {MachineOperand::CreateGA(Defined, 0, 2), "s", 0, 3},   {MachineOperand::CreateGA(Declared, 0, 2), "s", 2, 1},
        {MachineOperand::CreateGA(Defined, 0, 0), "s", 0, 2},   {MachineOperand::CreateCPI(3, 4, 2), "s+4", 0, 3},
        {MachineOperand::CreateCPI(3, 0, 5), "s", 5, 2},        {MachineOperand::CreateJTI(1, 2), "s", 0, 3},
        {MachineOperand::CreateJTI(1, 1), "s", 1, 0},           {MachineOperand::CreateES("ext", 2), "ext", 2, 1},
        {MachineOperand::CreateES(nullptr, 0), "", 0, 1},
    };
    for (const Case &C : Cases) {
        DrovaneExprArgs A;
        ASSERT_TRUE(drovane_operand_expr_args(
            C.MO, [&](const MachineOperand &) { return sym("s"); }, *MC, A))
            << C.Text;
        std::string T = text(A.Expr);
        // Spaces are removed so that the comparison does not depend on how the expression printer
        // sets them.
        T.erase(std::remove(T.begin(), T.end(), ' '), T.end());
        EXPECT_EQ(T, C.Text);
        EXPECT_EQ(A.Selector, C.Selector) << C.Text << " " << &C - Cases;
        EXPECT_EQ(A.Mode, C.Mode) << C.Text << " " << &C - Cases;
        MCOperand Out;
        ASSERT_EQ(lower(C.MO, Op64, Out), DROVANE_OPERAND_LOWERED);
        EXPECT_TRUE(Out.isExpr() && isa<DrovaneMCExpr>(Out.getExpr()));
    }
}

} // namespace
