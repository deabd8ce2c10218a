// Clause assembly: slot-takers fill tuples in member order with NOPs where
// nothing goes (the alternative NOPs for a 64-bit header), a DBG_VALUE that
// takes a slot keeps its NOP, 1114-1121 go out as 644-651, a pre-encoded
// first member gives bytes only, and long clauses leave the inline storage.

#include "compiler/backend/drovane/emit/vexa_drovane_clause_assembly.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_splits.h"
#include "tests/compiler/backend/drovane/drovane_bundle_fixture.h"

#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCSymbol.h>

#include <vector>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

// Builds machine bundles headed by a bare 342 instruction, has drovane_assemble_clause turn each
// into a DrovaneClause, and compares the resulting tuples with the expected opcodes, operands and
// source positions. A test opens a bundle with bare, appends members, and passes what close
// returns to assemble, which fills the clause. Each tuple has an Fma and an Add slot, and opcodes
// flattens them into one list that can be compared as a whole. Tests that loop call machine() at
// the start of each round.
struct DrovaneClauseAssembly : DrovaneBundleFunction {
    // MCContext holds plain pointers to the target machine's assembler, register and subtarget
    // info. As a member of the derived fixture it is destroyed before the base part.
    std::unique_ptr<MCContext> MC;

    void SetUp() override
    {
        // The base fixture has to be set up first, because the next statement already reads TM.
        DrovaneBundleFunction::SetUp();
        MC = std::make_unique<MCContext>(TM->getTargetTriple(), TM->getMCAsmInfo(), TM->getMCRegisterInfo(),
                                         TM->getMCSubtargetInfo());
    }

    // Fills K from the bundle at Head. The result is null for a clause that goes out as tuples and
    // a blob when the first member is pre-encoded. Every symbol request is answered with the same
    // symbol, s, so a test can recognise it by name inside an expression.
    const DrovaneGpuCodeBlob *assemble(MachineInstr &Head, DrovaneClause &K)
    {
        return drovane_assemble_clause(
            Head, *TM->getMCSubtargetInfo(), *TM->getMCRegisterInfo(), *MC,
            [&](const MachineOperand &) { return MC->getOrCreateSymbol("s"); }, K);
    }

    // The slot opcodes of the clause as Drovane numbers, tuple by tuple.
    static std::vector<unsigned> opcodes(const DrovaneClause &K)
    {
        std::vector<unsigned> Out;
        for (const DrovaneTuple &T : K.Tuples) {
            // Subtracting drovane_opcode(0) leaves the Drovane number. Fma goes before Add, so
            // entries 2i and 2i + 1 of the list are the two slots of tuple i.
            Out.push_back(T.Fma.Opcode - drovane_opcode(0));
            Out.push_back(T.Add.Opcode - drovane_opcode(0));
        }
        return Out;
    }
};

using V = std::vector<unsigned>;

TEST_F(DrovaneClauseAssembly, SlotsAndNops)
{
    // Sets bits 35 to 38 of the header, the value with which padding goes out as 986 and 608
    // instead of 985 and 607.
    const uint64_t Wide = uint64_t(0xF) << 35;
    struct Case {
        uint64_t Header;
        std::vector<unsigned> Members;
        // In the order opcodes() lists them, two entries per tuple, so the length is even.
        std::vector<unsigned> Want;
    };
    // Three members need two tuples: 713 and 371 fill the first, the second 713 opens the next,
    // and its Add slot is padded with 607, or 608 under the Wide header. No members still give one
    // tuple, with a NOP in both slots. In the last row 607 and 985 are members themselves and stay
    // in the order given, although as padding they would stand the other way round.
    const Case Cases[] = {
        {0, {}, {985, 607}},
        {Wide, {}, {986, 608}},
        {0, {713, 371, 713}, {713, 371, 713, 607}},
        {Wide, {713, 371, 713}, {713, 371, 713, 608}},
        {0, {607, 985}, {607, 985}},
    };
    for (const Case &C : Cases) {
        machine();
        // The header is handed over as a signed 64-bit value and has to come back in K.Header with
        // the same bits.
        MachineInstr *Start = bare(342, {int64_t(C.Header)});
        for (unsigned N : C.Members)
            member(N);
        MachineInstr *Head = close(Start);
        DrovaneClause K;
        EXPECT_EQ(assemble(*Head, K), nullptr);
        EXPECT_EQ(K.Header, C.Header);
        // &C - Cases is the index of the failing row.
        EXPECT_EQ(opcodes(K), C.Want) << &C - Cases;
    }
}

// Three instructions follow the header, but two of them are marked as unit class 0. That leaves
// 713 alone in the tuple, with the NOP 607 beside it.
TEST_F(DrovaneClauseAssembly, ClassZeroMembersTakeNoSlot)
{
    MachineInstr *Start = bare(342, {0});
    MachineInstr *Copy = BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(TargetOpcode::COPY), R2).addReg(R3);
    // COPY is a target-independent opcode, so its class is recorded on the instruction itself:
    // known, and 0.
    vexa_mi::setUnitClassKnown(*Copy);
    vexa_mi::setUnitClass(*Copy, 0);
    member(713);
    // A known class 0 wins over the descriptor's class.
    MachineInstr *Known = member(371);
    vexa_mi::setUnitClassKnown(*Known);
    vexa_mi::setUnitClass(*Known, 0);
    MachineInstr *Head = close(Start);
    DrovaneClause K;
    assemble(*Head, K);
    EXPECT_EQ(opcodes(K), (V{713, 607}));
}

// Checks that the walk over the members stops at the end of the bundle. Both halves put something
// behind it that would change the result: 1534 as a first member would yield a blob, and the
// members of a following bundle would show up where the NOP 607 is expected.
TEST_F(DrovaneClauseAssembly, AHeaderAloneGivesOneNopTupleAndNoBytes)
{
    // The pre-encoded instruction after the bundle belongs to no clause.
    MachineInstr *Head = clause(0, {});
    member(1534);
    DrovaneClause K;
    EXPECT_EQ(assemble(*Head, K), nullptr);
    EXPECT_EQ(opcodes(K), (V{985, 607}));
    // Nor do the members of the next bundle count.
    machine();
    Head = clause(0, {713});
    clause(0, {371, 713});
    DrovaneClause L;
    assemble(*Head, L);
    EXPECT_EQ(opcodes(L), (V{713, 607}));
}

TEST_F(DrovaneClauseAssembly, SlotInstructionsWithAnEmissionExpansionAreReplaced)
{
    // An instruction whose one-part expansion exchanges its two sources and
    // their modifier lists.
    unsigned Opcode = 0;
    // Takes the lowest number from 354 to 1964 that has a table entry with an alternative of kind
    // 0x02 and a non-zero unit class, so that the instruction takes a slot. The entry is tested
    // for null before its fields are read, and Opcode == 0 in the loop condition ends the search
    // at the first match.
    for (unsigned N = 354; N <= 1964 && Opcode == 0; ++N) {
        const DrovaneInstrTableEntry *E = drovane_instr_table_entry(drovane_opcode(N));
        if (E != nullptr && drovane_entry_alternative(*E) >= 0 && E->AlternativeKind == 0x02 &&
            drovane_unit_class(drovane_opcode(N)) != 0)
            Opcode = N;
    }
    // The lines below use the table entry of Opcode without a null test, so the test has to end
    // here if the search found nothing.
    ASSERT_NE(Opcode, 0u);
    // The alternative is negative when there is none. The search let through values from 0 up, so
    // the conversion to unsigned keeps the index.
    const DrovaneSplitPart *P =
        drovane_split_part(unsigned(drovane_entry_alternative(*drovane_instr_table_entry(drovane_opcode(Opcode)))));
    MachineInstr *Start = bare(342, {0});
    // All sources and modifiers differ, so an exchange shows. The first register is marked as a
    // definition only if the descriptor has one, since the opcode found by the search is not
    // fixed.
    BuildMI(*MBB, MBB->end(), DebugLoc(), desc(Opcode))
        .addReg(R1, desc(Opcode).getNumDefs() > 0 ? RegState::Define : 0)
        .addReg(R2)
        .addImm(0x111)
        .addReg(R3)
        .addImm(0x222)
        .addImm(0);
    MachineInstr *Head = close(Start);
    DrovaneClause K;
    assemble(*Head, K);
    ASSERT_EQ(K.Tuples.size(), 1u);
    const DrovaneSlot &S = K.Tuples[0].Fma;
    EXPECT_EQ(S.Opcode, P->Opcode);
    ASSERT_EQ(S.Operands.size(), 6u);
    // R2 and its 0x111 stood at positions 1 and 2 and are now expected at 3 and 4, while R3 moves
    // from 3 to 1.
    EXPECT_EQ(S.Operands[1].getReg(), unsigned(R3));
    EXPECT_EQ(S.Operands[3].getReg(), unsigned(R2));
    EXPECT_EQ(S.Operands[4].getImm(), 0x111);
    EXPECT_EQ(K.Tuples[0].Add.Opcode, drovane_opcode(607));
}

TEST_F(DrovaneClauseAssembly, DebugValueTakingASlotShiftsTheRest)
{
    MachineInstr *Start = bare(342, {0});
    MachineInstr *Dbg = MF->CreateMachineInstr(TII->get(TargetOpcode::DBG_VALUE), DebugLoc(), true);
    MBB->push_back(Dbg);
    vexa_mi::setUnitClassKnown(*Dbg);
    // Any class other than 0 takes a slot. The DBG_VALUE therefore uses up the first Fma slot,
    // which goes out as 985. Then 713 moves on to the Add slot, 371 opens a second tuple, and 607
    // pads its end. Without the DBG_VALUE, 713 and 371 would share one tuple.
    vexa_mi::setUnitClass(*Dbg, 1);
    member(713);
    member(371);
    MachineInstr *Head = close(Start);
    DrovaneClause K;
    assemble(*Head, K);
    EXPECT_EQ(opcodes(K), (V{985, 713, 371, 607}));
    // The slot has the empty operand list of a NOP; nothing of the DBG_VALUE is carried into it.
    EXPECT_TRUE(K.Tuples[0].Fma.Operands.empty());
}

TEST_F(DrovaneClauseAssembly, SlotsKeepTheSourcePositionOfTheirInstruction)
{
    DIBuilder DIB(*M);
    DIFile *File = DIB.createFile("shader.frag", "/src");
    DICompileUnit *CU = DIB.createCompileUnit(dwarf::DW_LANG_C, File, "vexa", false, "", 0);
    DISubprogram *InFile = DIB.createFunction(CU, "f", "", File, 3, DIB.createSubroutineType({}), 3, DINode::FlagZero,
                                              DISubprogram::SPFlagDefinition);
    // A null file makes this a scope that has positions but no file name to give.
    DISubprogram *NoFile = DIB.createFunction(CU, "g", "", nullptr, 0, DIB.createSubroutineType({}), 0,
                                              DINode::FlagZero, DISubprogram::SPFlagDefinition);
    DIB.finalize();

    MachineInstr *Start = bare(342, {0});
    // The three members cover the three cases in slot order: a full location for the first Fma
    // slot, none for its Add slot, and a location in the scope without a file for the Fma slot of
    // the second tuple.
    member(713)->setDebugLoc(DILocation::get(Ctx, 12, 7, InFile));
    member(371);
    member(713)->setDebugLoc(DILocation::get(Ctx, 4, 2, NoFile));
    MachineInstr *Head = close(Start);
    DrovaneClause K;
    assemble(*Head, K);
    ASSERT_EQ(K.Tuples.size(), 2u);
    EXPECT_EQ(K.Tuples[0].Fma.File, "shader.frag");
    EXPECT_EQ(K.Tuples[0].Fma.Line, 12u);
    EXPECT_EQ(K.Tuples[0].Fma.Column, 7u);
    // No location: nothing stored.
    EXPECT_TRUE(K.Tuples[0].Add.File.empty());
    EXPECT_EQ(K.Tuples[0].Add.Line, 0u);
    // A scope without a file gives an empty name but keeps line and column.
    EXPECT_TRUE(K.Tuples[1].Fma.File.empty());
    EXPECT_EQ(K.Tuples[1].Fma.Line, 4u);
    EXPECT_EQ(K.Tuples[1].Fma.Column, 2u);
}

TEST_F(DrovaneClauseAssembly, OperandsFollowTheExplicitOnes)
{
    MachineInstr *Start = bare(342, {0});
    MachineInstr *MI = member(713);
    // Has to be counted before R9 is added, because getNumOperands includes implicit operands.
    unsigned Explicit = MI->getNumOperands();
    // The two flags make R9 a use rather than a definition, and implicit. The slot must end up
    // with as many operands as if it had not been added.
    MI->addOperand(*MF, MachineOperand::CreateReg(R9, false, true));
    MachineInstr *Head = close(Start);
    DrovaneClause K;
    assemble(*Head, K);
    ASSERT_EQ(K.Tuples.size(), 1u);
    const auto &Ops = K.Tuples[0].Fma.Operands;
    ASSERT_EQ(Ops.size(), Explicit);
    ASSERT_TRUE(Ops[0].isReg());
    EXPECT_EQ(Ops[0].getReg(), unsigned(R0));
    ASSERT_TRUE(Ops[1].isReg());
    EXPECT_EQ(Ops[1].getReg(), unsigned(R1));
}

TEST_F(DrovaneClauseAssembly, BlockOperandsBecomeTargetExpressions)
{
    // Selector f is handed on as (f, mode 0), selector 2 as (0, mode 3).
    const struct {
        unsigned Flags, Selector, Mode;
    } Cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 3}};
    for (const auto &C : Cases) {
        machine();
        MachineBasicBlock *Target = MF->CreateMachineBasicBlock();
        MF->push_back(Target);
        MachineInstr *Start = bare(342, {0});
        MachineInstr *MI = inst(713, {MachineOperand::CreateMBB(Target, C.Flags)});
        ASSERT_TRUE(MI->getOperand(1).isMBB());
        MachineInstr *Head = close(Start);
        DrovaneClause K;
        // Read after the call returns, so the callback has to be given a reference to an operand
        // that still exists then, not to a temporary.
        const MachineOperand *Named = nullptr;
        // Called directly because the callback in assemble() does not record which operand it was
        // asked about.
        drovane_assemble_clause(
            *Head, *TM->getMCSubtargetInfo(), *TM->getMCRegisterInfo(), *MC,
            [&](const MachineOperand &MO) {
                Named = &MO;
                return MC->getOrCreateSymbol("s");
            },
            K);
        // The printer is asked for the block's own symbol.
        ASSERT_NE(Named, nullptr);
        EXPECT_EQ(Named->getMBB(), Target);
        // The selector and mode are asked for separately; of the expression stored in the clause
        // only the inner symbol is looked at.
        DrovaneExprArgs A;
        ASSERT_TRUE(drovane_operand_expr_args(
            MI->getOperand(1), [&](const MachineOperand &) { return MC->getOrCreateSymbol("s"); }, *MC, A));
        EXPECT_EQ(A.Selector, C.Selector) << C.Flags;
        EXPECT_EQ(A.Mode, C.Mode) << C.Flags;
        ASSERT_EQ(K.Tuples.size(), 1u);
        const auto &Ops = K.Tuples[0].Fma.Operands;
        ASSERT_GE(Ops.size(), 2u);
        ASSERT_TRUE(Ops[1].isExpr()) << C.Flags;
        const auto *E = dyn_cast<DrovaneMCExpr>(Ops[1].getExpr());
        ASSERT_NE(E, nullptr) << C.Flags;
        // The inner expression has to be the bare symbol reference, with no offset added around
        // it.
        const auto *Ref = dyn_cast<MCSymbolRefExpr>(E->getInner());
        ASSERT_NE(Ref, nullptr);
        EXPECT_EQ(Ref->getSymbol().getName(), "s");
    }
}

TEST_F(DrovaneClauseAssembly, OpcodeRewriteInEitherSlot)
{
    // 1114 + k goes out as 644 + k.
    for (unsigned K = 0; K < 8; ++K) {
        // A number of unit class 0 would take no slot, and the front of the list would then be a
        // NOP, so the class is checked first.
        ASSERT_NE(drovane_unit_class(drovane_opcode(1114 + K)), 0u) << K;
        machine();
        MachineInstr *Start = bare(342, {0});
        MachineInstr *MI = member(1114 + K);
        MachineInstr *Head = close(Start);
        DrovaneClause C;
        assemble(*Head, C);
        EXPECT_EQ(opcodes(C).front(), 644 + K) << K;
        // The rewrite changes the machine instruction as well as the slot, so whoever reads MI
        // after the assembly sees the new opcode.
        EXPECT_EQ(MI->getOpcode(), drovane_opcode(644 + K)) << K;
    }
    // With Second set, 713 takes the Fma slot and pushes 1117 into the Add slot. As 1117 is 1114 +
    // 3, it has to come out as 644 + 3 = 647 in both places.
    for (bool Second : {false, true}) {
        machine();
        MachineInstr *Start = bare(342, {0});
        if (Second)
            member(713);
        MachineInstr *MI = member(1117);
        MachineInstr *Head = close(Start);
        DrovaneClause K;
        assemble(*Head, K);
        ASSERT_EQ(K.Tuples.size(), 1u);
        EXPECT_EQ((Second ? K.Tuples[0].Add : K.Tuples[0].Fma).Opcode, drovane_opcode(647));
        EXPECT_EQ(MI->getOpcode(), drovane_opcode(647));
    }
}

TEST_F(DrovaneClauseAssembly, PreencodedFirstMemberGivesItsBytes)
{
    for (unsigned N : {1534u, 1537u}) {
        machine();
        MachineInstr *Head = clause(0, {N, 713});
        DrovaneClause K;
        const DrovaneGpuCodeBlob *Blob = assemble(*Head, K);
        ASSERT_NE(Blob, nullptr) << N;
        // Compared by address: the result is the table's own blob for this opcode and subtarget.
        EXPECT_EQ(Blob, drovane_gpu_code_blob(drovane_opcode(N), *TM->getMCSubtargetInfo()));
        EXPECT_GT(Blob->Length, 0u);
        // The 713 behind the pre-encoded member leaves no trace, and there is not even the NOP
        // tuple that a header alone gets.
        EXPECT_TRUE(K.Tuples.empty());
    }
    // Later in the clause it is an ordinary member.
    machine();
    MachineInstr *Head = clause(0, {713, 1534});
    DrovaneClause K;
    EXPECT_EQ(assemble(*Head, K), nullptr);
    EXPECT_FALSE(K.Tuples.empty());
}

TEST_F(DrovaneClauseAssembly, LongClausesLeaveTheInlineStorage)
{
    // Eight tuples still fit in the clause record.
    {
        MachineInstr *Start = bare(342, {0});
        // Sixteen members in pairs of 713 and 371 make exactly eight tuples.
        for (unsigned K = 0; K < 16; ++K)
            member(K % 2 == 0 ? 713 : 371);
        MachineInstr *Head = close(Start);
        DrovaneClause K;
        assemble(*Head, K);
        ASSERT_EQ(K.Tuples.size(), 8u);
        const char *Data = reinterpret_cast<const char *>(K.Tuples.data());
        const char *Self = reinterpret_cast<const char *>(&K);
        // The comparison is by byte address: while the inline storage is in use, the tuple array
        // starts inside the bytes of K itself.
        EXPECT_TRUE(Data >= Self && Data < Self + sizeof(K));
    }
    machine();
    MachineInstr *Start = bare(342, {0});
    // Eighteen members make nine tuples, one more than the record holds inline.
    for (unsigned K = 0; K < 9; ++K) {
        member(713);
        member(371);
    }
    MachineInstr *Head = close(Start);
    DrovaneClause K;
    assemble(*Head, K);
    ASSERT_EQ(K.Tuples.size(), 9u);
    // The tuples now live outside the clause record.
    const char *Data = reinterpret_cast<const char *>(K.Tuples.data());
    const char *Self = reinterpret_cast<const char *>(&K);
    EXPECT_TRUE(Data < Self || Data >= Self + sizeof(K));
    // Index 8 is the tuple that no longer fitted inline, so its slots are checked too.
    EXPECT_EQ(K.Tuples[8].Fma.Opcode, drovane_opcode(713));
    EXPECT_EQ(K.Tuples[8].Add.Opcode, drovane_opcode(371));
}

} // namespace
