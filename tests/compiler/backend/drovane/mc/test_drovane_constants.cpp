// Constant sources: records from operands (words of immediates, floats
// through double, FAU names, declared globals), which records share a
// clause constant, the collection over an instruction's sources, the
// two-globals tests and the FMA slot's free zeros.

#include "compiler/backend/drovane/mc/vexa_drovane_constants.h"
#include "compiler/backend/drovane/mc/vexa_drovane_splits.h"
#include "tests/compiler/backend/drovane/drovane_sched_fixture.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>

using namespace llvm;

namespace {

using Op = MachineOperand;

// Sets the word selection on an operand built by a factory that takes no flags, such as CreateImm.
// In these tests 0 reads the whole value, 1 its low word and 2 its high word. The operand comes in
// by value, so the caller's copy keeps its flags.
Op pFlagged(Op O, unsigned Flags)
{
    O.setTargetFlags(Flags);
    return O;
}

// of() and collect() wrap the two entry points: one operand to one record, and an instruction's
// sources to a list. SetUp calls machine() before each test body, and the bodies then add their
// globals and instructions to M and MBB.
struct DrovaneConstants : DrovaneSchedFunction {
    void SetUp() override { machine(); }

    // Without an initializer LLVM treats the variable as a declaration, with one as a definition,
    // and the records tell the two apart. The constructor inserts the variable into M, which then
    // owns it, so the bare new needs no delete.
    GlobalVariable *global(const char *Name, bool Declared)
    {
        Type *Ty = Type::getInt32Ty(Ctx);
        return new GlobalVariable(*M, Ty, false, GlobalValue::ExternalLinkage,
                                  Declared ? nullptr : ConstantInt::get(Ty, 0), Name);
    }
    Op fp(const APFloat &V, unsigned Flags = 0) { return pFlagged(Op::CreateFPImm(ConstantFP::get(Ctx, V)), Flags); }
    static Op imm(int64_t V, unsigned Flags = 0) { return pFlagged(Op::CreateImm(V), Flags); }
    static Op reg() { return Op::CreateReg(Drovane::R1, false); }
    static DrovaneConstant of(const Op &O) { return DrovaneConstant::fromOperand(O); }

    // Starts from an empty list on each call. A test that needs entries in the list beforehand has
    // to call drovane_collect_constant_operands itself.
    SmallVector<DrovaneConstant, 4> collect(MachineInstr *MI, unsigned UnitClass, bool SkipUniforms = false)
    {
        SmallVector<DrovaneConstant, 4> L;
        drovane_collect_constant_operands(*MI, UnitClass, SkipUniforms, L);
        return L;
    }
};

TEST_F(DrovaneConstants, RecordsFromOperands)
{
    // The two words differ, 5 above and 3 below, so a wrong word selection shows in the value.
    const int64_t Split = int64_t(5) << 32 | 3;
    GlobalVariable *Declared = global("g_decl", true);
    GlobalVariable *Defined = global("g_def", false);
    // The name u5 makes this global a uniform even though it is also only declared, so the uniform
    // check has to come before the one for declared globals.
    GlobalVariable *UniformDeclared = global("u5", true);
    Type *PPC = Type::getPPC_FP128Ty(Ctx);
    struct Case {
        const char *What;
        Op Operand;
        int32_t Kind;
        uint64_t Value;
    };
    // A whole float keeps its own 32 bits, 0x3F800000 for 1.0f, but selecting a word widens it to
    // double first: 0x3FF0000000000000 gives 0x3FF00000 as the high word and 0 as the low one. The
    // low word of -1 is zero-extended to 0xFFFFFFFF. A uniform's value is 0x80 plus its index, so
    // u3 gives 0x83, while u200 is out of range and falls back to a symbolic record with value 0.
    const Case Cases[] = {
        {"low word", imm(Split, 1), DrovaneConstantNumeric, 3},
        {"high word", imm(Split, 2), DrovaneConstantNumeric, 5},
        {"whole", imm(Split), DrovaneConstantNumeric, uint64_t(Split)},
        {"low word of -1", imm(-1, 1), DrovaneConstantNumeric, 0xFFFFFFFFu},
        {"1.0f", fp(APFloat(1.0f)), DrovaneConstantNumeric, 0x3F800000u},
        {"1.0", fp(APFloat(1.0)), DrovaneConstantNumeric, 0x3FF0000000000000u},
        {"1.0f widened, high word", fp(APFloat(1.0f), 2), DrovaneConstantNumeric, 0x3FF00000u},
        {"1.0f widened, low word", fp(APFloat(1.0f), 1), DrovaneConstantNumeric, 0},
        {"-0.0f", fp(APFloat(-0.0f)), DrovaneConstantNumeric, 0x80000000u},
        {"half 1.0 as double", fp(APFloat(APFloat::IEEEhalf(), "1.0")), DrovaneConstantNumeric, 0x3FF0000000000000u},
        {"double-double through its first element", Op::CreateFPImm(cast<ConstantFP>(ConstantFP::get(PPC, 1.5))),
         DrovaneConstantNumeric, 0x3FF8000000000000u},
        {"uniform symbol", Op::CreateES("u3"), DrovaneConstantUniform, 0x83},
        {"uniform global over declared", Op::CreateGA(UniformDeclared, 0), DrovaneConstantUniform, 0x85},
        {"special FAU symbol", Op::CreateES("lane_id"), DrovaneConstantUniform, 1},
        {"uniform index past the registers", Op::CreateES("u200"), DrovaneConstantSymbolic, 0},
        {"other symbol", Op::CreateES("table"), DrovaneConstantSymbolic, 0},
        {"declared global", Op::CreateGA(Declared, 8), DrovaneConstantExternalGlobal, 0},
        {"defined global", Op::CreateGA(Defined, 0), DrovaneConstantSymbolic, 0},
        {"block", Op::CreateMBB(MBB), DrovaneConstantSymbolic, 0},
        {"register", reg(), DrovaneConstantSymbolic, 0},
    };
    for (const Case &C : Cases) {
        DrovaneConstant E = of(C.Operand);
        EXPECT_EQ(E.kind, C.Kind) << C.What;
        EXPECT_EQ(E.value, C.Value) << C.What;
        // The record keeps the operand it came from, flags included. Symbolic records depend on
        // this, since their value is 0 and only the operand tells them apart.
        EXPECT_TRUE(E.operand.isIdenticalTo(C.Operand)) << C.What;
    }
}

TEST_F(DrovaneConstants, SameSource)
{
    GlobalVariable *G = global("g", false);
    GlobalVariable *H = global("h", false);
    GlobalVariable *U3 = global("u3", true);
    MachineBasicBlock *Other = MF->CreateMachineBasicBlock();
    // Inserting the block hands its ownership to the function. It is there only to give a block
    // operand that differs from MBB.
    MF->push_back(Other);
    struct Case {
        const char *What;
        Op A, B;
        bool Same;
    };
    // Numbers compare by their selected value: 7 whole and 7 low are both 7, but the high word is
    // 0. Zero and +0.0f share their bits, while -0.0f has the sign bit set. The kind counts as
    // well, so u3 does not match the number 0x83. Pool entries compare by the sum of index and
    // offset, 1 + 2 against 2 + 1. A register matches nothing, not even the same register.
    const Case Cases[] = {
        {"7 whole and low", imm(7), imm(7, 1), true},
        {"7 whole and high", imm(7), imm(7, 2), false},
        {"7 low and high", imm(7, 1), imm(7, 2), false},
        {"0 and +0.0f (same bits)", imm(0), fp(APFloat(0.0f)), true},
        {"0 and -0.0f", imm(0), fp(APFloat(-0.0f)), false},
        {"u3 symbol and global", Op::CreateES("u3"), Op::CreateGA(U3, 0), true},
        {"u3 whole and high", Op::CreateES("u3"), Op::CreateES("u3", 2), false},
        {"u3 and u4", Op::CreateES("u3"), Op::CreateES("u4"), false},
        {"uniform and number", Op::CreateES("u3"), imm(0x83), false},
        {"symbol names, offsets aside", Op::CreateES("tab", 0), pFlagged(Op::CreateES("tab"), 1), true},
        {"symbol names differ", Op::CreateES("tab"), Op::CreateES("tab2"), false},
        {"global and offset", Op::CreateGA(G, 4), Op::CreateGA(G, 4), true},
        {"global, other offset", Op::CreateGA(G, 4), Op::CreateGA(G, 8), false},
        {"other global", Op::CreateGA(G, 0), Op::CreateGA(H, 0), false},
        {"global and symbol of its name", Op::CreateGA(G, 0), Op::CreateES("g"), false},
        {"one block", Op::CreateMBB(MBB), Op::CreateMBB(MBB), true},
        {"two blocks", Op::CreateMBB(MBB), Op::CreateMBB(Other), false},
        {"frame indexes", Op::CreateFI(2), Op::CreateFI(2), true},
        {"pool index plus offset", Op::CreateCPI(1, 2), Op::CreateCPI(2, 1), true},
        {"pool sums differ", Op::CreateCPI(1, 2), Op::CreateCPI(1, 3), false},
        {"jump tables", Op::CreateJTI(1), Op::CreateJTI(3), false},
        {"registers never", reg(), reg(), false},
    };
    for (const Case &C : Cases) {
        // Both directions are checked, because the answer must not depend on which record asks.
        // The true argument asks for strict words.
        EXPECT_EQ(of(C.A).isSameSource(of(C.B), true), C.Same) << C.What;
        EXPECT_EQ(of(C.B).isSameSource(of(C.A), true), C.Same) << C.What;
    }
    // Without strict words a uniform's word is not looked at; numbers keep
    // theirs.
    EXPECT_TRUE(of(Op::CreateES("u3")).isSameSource(of(Op::CreateES("u3", 2)), false));
    // The high word of 7 is 0, so the two values differ whatever the flag says.
    EXPECT_FALSE(of(imm(7)).isSameSource(of(imm(7, 2)), false));
}

TEST_F(DrovaneConstants, ZerosByUnitClass)
{
    // 733 is a four-source FMA-slot instruction.
    MachineInstr *MI = inst(733, {imm(0), fp(APFloat(0.0f)), fp(APFloat(-0.0f)), reg()});
    // In class 1 the integer zero and +0.0f take no entry and the register adds none. Only -0.0f
    // is left, as its bits are 0x80000000.
    SmallVector<DrovaneConstant, 4> First = collect(MI, 1);
    ASSERT_EQ(First.size(), 1u);
    EXPECT_EQ(First[0].kind, DrovaneConstantNumeric);
    EXPECT_EQ(First[0].value, 0x80000000u);
    // The instruction's own class is the FMA slot's.
    EXPECT_EQ(collect(MI, 0).size(), 1u);

    // In class 2 a zero needs an entry like other numbers. The integer zero and +0.0f have the
    // same bits and share one, and the record keeps the first operand seen, the immediate.
    SmallVector<DrovaneConstant, 4> Second = collect(MI, 2);
    ASSERT_EQ(Second.size(), 2u);
    EXPECT_EQ(Second[0].value, 0u);
    EXPECT_TRUE(Second[0].operand.isImm());
    EXPECT_EQ(Second[1].value, 0x80000000u);

    // A selected word of zero is free too; the other word is not.
    MachineInstr *Words = inst(733, {imm(int64_t(5) << 32, 1), imm(int64_t(5) << 32, 2), reg(), reg()});
    SmallVector<DrovaneConstant, 4> L = collect(Words, 1);
    ASSERT_EQ(L.size(), 1u);
    EXPECT_EQ(L[0].value, 5u);
}

TEST_F(DrovaneConstants, SymbolsUniformsAndWhatAddsNothing)
{
    GlobalVariable *G = global("g", false);
    GlobalVariable *U3 = global("u3", true);
    // A symbolic high-word read brings its low word; the later low-word read
    // is then nothing new.
    MachineInstr *Halves = inst(733, {Op::CreateGA(G, 0, 2), Op::CreateGA(G, 0, 1), reg(), reg()});
    SmallVector<DrovaneConstant, 4> L = collect(Halves, 2);
    ASSERT_EQ(L.size(), 2u);
    // The high-word read comes first and the low word it brings along follows it. The order
    // matters to code that walks the list by index.
    EXPECT_EQ(L[0].operand.getTargetFlags(), 2u);
    EXPECT_EQ(L[1].kind, DrovaneConstantSymbolic);
    EXPECT_EQ(L[1].operand.getTargetFlags(), 1u);
    EXPECT_EQ(L[1].operand.getGlobal(), G);

    // One uniform by symbol and by global; skipped on request.
    MachineInstr *Uniforms = inst(733, {Op::CreateES("u3"), Op::CreateGA(U3, 0), imm(9), reg()});
    // The symbol and the global both name u3 and share one entry, so the three constant sources
    // give two entries.
    L = collect(Uniforms, 2);
    ASSERT_EQ(L.size(), 2u);
    EXPECT_EQ(L[0].kind, DrovaneConstantUniform);
    EXPECT_EQ(L[1].value, 9u);
    L = collect(Uniforms, 2, true);
    ASSERT_EQ(L.size(), 1u);
    EXPECT_EQ(L[0].value, 9u);

    // Entries already listed stay, and what they cover is not added again.
    SmallVector<DrovaneConstant, 4> Pre;
    // The 9 is already listed and is not repeated, and the unrelated symbol keeps its place. Only
    // the uniform is new, and it goes to the end, making three.
    Pre.push_back(of(imm(9)));
    Pre.push_back(of(Op::CreateES("other")));
    drovane_collect_constant_operands(*Uniforms, 2, false, Pre);
    ASSERT_EQ(Pre.size(), 3u);
    EXPECT_EQ(Pre[0].value, 9u);
    EXPECT_STREQ(Pre[1].operand.getSymbolName(), "other");
    EXPECT_EQ(Pre[2].kind, DrovaneConstantUniform);

    // Registers and frame indexes add nothing, nor does a source encoded in
    // the instruction word (the call 1654's first source).
    EXPECT_TRUE(collect(inst(733, {reg(), Op::CreateFI(0), reg(), Op::CreateFI(1)}), 2).empty());
    // The 3 is encoded in the instruction itself and needs no clause constant, so just the 40 is
    // collected.
    L = collect(inst(1654, {imm(3), imm(40)}), 2);
    ASSERT_EQ(L.size(), 1u);
    EXPECT_EQ(L[0].value, 40u);
    // The sources end at the trailing operand also when implicit operands
    // (a call's pieces keep theirs) follow it: its temporary number is no
    // constant.
    MachineInstr *CallPiece = inst(553, {reg(), Op::CreateGA(G, 0, 2)});
    // The trailing operand is the last explicit one, so its index has to come from the explicit
    // count. If the collection ran up to the last operand of the whole list instead, the 5 would
    // show up as a third, numeric entry.
    CallPiece->getOperand(CallPiece->getNumExplicitOperands() - 1).setImm(5);
    CallPiece->addOperand(Op::CreateReg(Drovane::R0, false, /*isImp=*/true));
    L = collect(CallPiece, 2);
    ASSERT_EQ(L.size(), 2u);
    EXPECT_EQ(L[0].operand.getTargetFlags(), 2u);
    EXPECT_EQ(L[1].operand.getTargetFlags(), 1u);
    // Nor does an instruction without sources or without operands.
    EXPECT_TRUE(collect(inst(985), 2).empty());
    // Built directly from the descriptor, with no explicit operands added, so the collection must
    // cope with having no trailing operand to stop at.
    MachineInstr *Empty = BuildMI(*MBB, MBB->end(), DebugLoc(), desc(343));
    EXPECT_TRUE(collect(Empty, 2).empty());
}

TEST_F(DrovaneConstants, TwoGlobals)
{
    // A and B are declared only, as the two-globals tests count declared globals and ignore
    // defined ones.
    GlobalVariable *A = global("a", true);
    GlobalVariable *B = global("b", true);
    GlobalVariable *Defined = global("c", false);
    struct Case {
        const char *What;
        unsigned FlagsA, FlagsB;
        bool Two, TwoLow;
    };
    // Two different declared globals are enough for the first test in every row. The second also
    // needs both to be read other than through the high word, so a flag of 2 on either side makes
    // it false.
    const Case Cases[] = {
        {"both whole", 0, 0, true, true},
        {"whole and low", 0, 1, true, true},
        {"one read only through its high word", 0, 2, true, false},
        {"both high", 2, 2, true, false},
    };
    for (const Case &C : Cases) {
        SmallVector<DrovaneConstant, 4> L =
            collect(inst(733, {Op::CreateGA(A, 0, C.FlagsA), Op::CreateGA(B, 0, C.FlagsB), reg(), reg()}), 2);
        // A declared global's high word brings no low word along.
        EXPECT_EQ(L.size(), 2u) << C.What;
        EXPECT_EQ(drovane_constants_have_two_globals(L), C.Two) << C.What;
        EXPECT_EQ(drovane_constants_have_two_global_low_reads(L), C.TwoLow) << C.What;
    }
    // Only A counts here. The second global is defined, and the symbol "b" is not a global operand
    // even though a declared global has that name.
    SmallVector<DrovaneConstant, 4> L =
        collect(inst(733, {Op::CreateGA(A, 0), Op::CreateGA(Defined, 0), Op::CreateES("b"), reg()}), 2);
    EXPECT_FALSE(drovane_constants_have_two_globals(L));
    EXPECT_FALSE(drovane_constants_have_two_global_low_reads(L));
}

TEST_F(DrovaneConstants, FreeZero)
{
    // Instruction 733 belongs to the FMA slot, so class 0, which stands for the instruction's own
    // class, behaves like class 1 in the first row.
    const MCInstrDesc &D = desc(733);
    const int64_t High5 = int64_t(5) << 32;
    struct Case {
        const char *What;
        Op Operand;
        unsigned UnitClass;
        bool Free;
    };
    // The selected bits must all be zero. 5 << 32 passes with its low word and fails with its high
    // word, and -0.0 fails because of its sign bit. A symbol called "zero" is not a number,
    // whatever its name.
    const Case Cases[] = {
        {"integer zero", imm(0), 0, true},
        {"+0.0", fp(APFloat(0.0)), 1, true},
        {"-0.0", fp(APFloat(-0.0f)), 1, false},
        {"zero low word", imm(High5, 1), 1, true},
        {"non-zero high word", imm(High5, 2), 1, false},
        {"one", imm(1), 1, false},
        {"zero in the ADD slot", imm(0), 2, false},
        {"register", reg(), 1, false},
        {"zero symbol", Op::CreateES("zero"), 1, false},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_operand_is_free_zero(D, 1, C.Operand, C.UnitClass), C.Free) << C.What;
    // A split instruction asks the part that reads the operand.
    const MCInstrDesc &Split = desc(1665);
    // The walk starts after the definitions and takes every second operand, and the condition I +
    // 1 < getNumOperands() leaves out the last one. With class 0 a zero is free exactly where
    // drovane_operand_unit_class gives 1 for that operand, so the answer can change from one
    // operand to the next within an instruction.
    for (unsigned I = Split.getNumDefs(); I + 1 < Split.getNumOperands(); I += 2)
        EXPECT_EQ(drovane_operand_is_free_zero(Split, I, imm(0), 0), drovane_operand_unit_class(Split, I) == 1) << I;
}

} // namespace
