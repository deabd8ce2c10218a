// Finishing a scheduled block: the pseudo rewrites, the empty block's
// clause and the clause bundles with their branch targets.

#include "tests/compiler/backend/drovane/drovane_postra_fixture.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/mc/vexa_drovane_splits.h"
#include "compiler/backend/drovane/sched/vexa_drovane_pseudo_expansion.h"

#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Type.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace llvm;

namespace {

struct DrovaneBlockFinish : DrovanePostRAFixture {
    MachineOperand fp(float V) const
    {
        return MachineOperand::CreateFPImm(ConstantFP::get(M->getContext(), APFloat(V)));
    }
    // The block's bundle-level instructions by opcode number.
    std::vector<unsigned> opcodes() const
    {
        std::vector<unsigned> Out;
        for (const MachineInstr &MI : *MBB)
            Out.push_back(MI.getOpcode() - drovane_opcode(0));
        return Out;
    }
    // Every instruction, members included, by opcode number; a BUNDLE
    // header is 0.
    std::vector<unsigned> instrs() const
    {
        std::vector<unsigned> Out;
        for (const MachineInstr &MI : MBB->instrs())
            Out.push_back(MI.isBundle() ? 0u : MI.getOpcode() - drovane_opcode(0));
        return Out;
    }
    // The operands as text: registers by name, immediates by value.
    std::vector<std::string> operands(const MachineInstr &MI) const
    {
        std::vector<std::string> Out;
        for (const MachineOperand &MO : MI.operands()) {
            if (MO.isReg())
                Out.push_back(TRI->getName(MO.getReg()));
            else if (MO.isImm())
                Out.push_back(std::to_string(MO.getImm()));
            else
                Out.push_back("?");
        }
        return Out;
    }
    // The two-source pseudos' trailing nibble.
    static constexpr int64_t Nibble = 5;
    // Pseudo n defining R1 from the two sources, with as many further
    // sources (immediates 0) as its descriptor holds, so that the trailing
    // value stands where the descriptor has it.
    void makeFull(unsigned n, const MachineOperand &A, const MachineOperand &B, int64_t Trailing)
    {
        const MCInstrDesc &D = desc(n);
        MachineInstrBuilder MI = BuildMI(*MBB, MBB->end(), DebugLoc(), D).addReg(Drovane::R1, RegState::Define);
        MI.add(A).addImm(0).add(B).addImm(0);
        for (unsigned K = 2; K < (D.getNumOperands() - D.getNumDefs() - 1) / 2; ++K)
            MI.addImm(0).addImm(0);
        MI.addImm(Trailing);
        drovane_mi_init_unit_class(*MI, MF->getSubtarget());
    }
};

TEST_F(DrovaneBlockFinish, PowerOfTwoPseudosTakeTheExponent)
{
    struct Case {
        const char *Name;
        unsigned Pseudo;
        MachineOperand Source;
        unsigned Real;
        int64_t Expected;
    } Cases[] = {
        {"0.25 is 2^-2", 1128, fp(0.25f), 550, -2},
        {"3.0 is no power of two", 1128, fp(3.0f), 550, 0},
        {"an integer immediate read as a float: 8.0", 1128, imm(0x41000000), 550, 3},
        {"halves 2.0 (low) and 0.5 (high)", 1129, imm(0x38004000), 552, int64_t(int32_t(0xFFFF0001u))},
        {"a half that is no power of two", 1129, imm(0x38004200), 552, 0},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        MBB->clear();
        make(C.Pseudo, {Drovane::R1}, {reg(Drovane::R2), C.Source}, 3);
        drovane_expand_block_pseudos(*MBB, nullptr);
        ASSERT_EQ(opcodes(), std::vector<unsigned>{C.Real});
        const MachineInstr &MI = MBB->front();
        ASSERT_EQ(MI.getNumOperands(), 6u);
        EXPECT_EQ(MI.getOperand(0).getReg(), Drovane::R1);
        EXPECT_EQ(MI.getOperand(1).getReg(), Drovane::R2);
        ASSERT_TRUE(MI.getOperand(3).isImm());
        EXPECT_EQ(MI.getOperand(3).getImm(), C.Expected);
        EXPECT_EQ(MI.getOperand(5).getImm(), 3);
    }
}

TEST_F(DrovaneBlockFinish, ExponentFormTheSchedulerMadeIsNotFoldedAgain)
{
    MachineInstr *MI = make(1128, {Drovane::R1}, {reg(Drovane::R2), fp(0.25f)});
    drovane_fold_pow2_operand(*MI);
    ASSERT_EQ(MI->getOperand(3).getImm(), -2);
    DenseSet<const MachineInstr *> Folded = {MI};
    drovane_expand_block_pseudos(*MBB, &Folded);
    ASSERT_EQ(opcodes(), std::vector<unsigned>{550});
    EXPECT_EQ(MBB->front().getOperand(3).getImm(), -2) << "folding -2 again would give 0";
    EXPECT_TRUE(Folded.empty());
}

TEST_F(DrovaneBlockFinish, RenamedPseudosKeepTheirOperands)
{
    const unsigned Table[][2] = {{1124, 445}, {1125, 447}, {1126, 448}, {1127, 450},
                                 {1447, 603}, {1448, 605}, {1526, 803}, {1527, 805}};
    for (const auto &Row : Table) {
        SCOPED_TRACE(Row[0]);
        MBB->clear();
        make(Row[0], {Drovane::R1}, {reg(Drovane::R2), reg(Drovane::R3)}, 7);
        // Keeps its place between its neighbours.
        make(765, {Drovane::R4}, {reg(Drovane::R5)});
        drovane_expand_block_pseudos(*MBB, nullptr);
        ASSERT_EQ(opcodes(), (std::vector<unsigned>{Row[1], 765}));
        EXPECT_EQ(operands(MBB->front()), (std::vector<std::string>{"R1", "R2", "0", "R3", "0", "7"}));
    }
    // 1526 and 1527 are renamed only: their constants stay as they are.
    for (unsigned Pseudo : {1526u, 1527u}) {
        SCOPED_TRACE(Pseudo);
        MBB->clear();
        make(Pseudo, {Drovane::R1}, {reg(Drovane::R2), imm(0x3E800000)});
        drovane_expand_block_pseudos(*MBB, nullptr);
        ASSERT_TRUE(MBB->front().getOperand(3).isImm());
        EXPECT_EQ(MBB->front().getOperand(3).getImm(), 0x3E800000);
    }
}

// The four-source forms; a discarded result (the 32-bit pseudo's RN) goes
// to the discard register of the real row's width: DN for the 64-bit 727
// and 735, whose destination takes no word register.
TEST_F(DrovaneBlockFinish, TwoSourcePseudos)
{
    struct Case {
        unsigned Pseudo;
        unsigned Real;
        bool Swapped;
        unsigned Dest;
        const char *Expected;
    } Cases[] = {{1522, 727, false, Drovane::R1, "R1"}, {1523, 735, false, Drovane::R1, "R1"},
                 {1524, 727, true, Drovane::R1, "R1"},  {1525, 735, true, Drovane::R1, "R1"},
                 {1523, 735, false, Drovane::RN, "DN"}, {1522, 727, false, Drovane::RN, "DN"}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Pseudo) + " into " + C.Expected);
        MBB->clear();
        // Sources past the two the rewrite reads are immediates 0, as many as
        // the pseudo's descriptor holds.
        const MCInstrDesc &D = desc(C.Pseudo);
        MachineInstrBuilder MI = BuildMI(*MBB, MBB->end(), DebugLoc(), D).addReg(C.Dest, RegState::Define);
        MI.addReg(Drovane::R2).addImm(0).addReg(Drovane::R3).addImm(0);
        for (unsigned K = 2; K < (D.getNumOperands() - D.getNumDefs() - 1) / 2; ++K)
            MI.addImm(0).addImm(0);
        MI.addImm(0x30 | Nibble);
        drovane_expand_block_pseudos(*MBB, nullptr);
        ASSERT_EQ(opcodes(), std::vector<unsigned>{C.Real});
        const std::string A = "R2", B = "R3";
        const std::vector<std::string> Expected = {C.Expected, A,
                                                   "0",        B,
                                                   "0",        C.Swapped ? B : A,
                                                   "0",        C.Swapped ? A : B,
                                                   "0",        std::to_string(0x5410 | Nibble)};
        EXPECT_EQ(operands(MBB->front()), Expected);
    }
}

TEST_F(DrovaneBlockFinish, ZeroSourcePseudos)
{
    // Without a zero source and before an ADD-slot NOP: the ADD-slot form
    // behind an FMA-slot NOP, the old NOP gone.
    make(1528, {Drovane::R1}, {reg(Drovane::R2), reg(Drovane::R3)}, Nibble);
    bare(607);
    make(765, {Drovane::R4}, {reg(Drovane::R5)});
    drovane_expand_block_pseudos(*MBB, nullptr);
    EXPECT_EQ(opcodes(), (std::vector<unsigned>{985, 603, 765}));
    EXPECT_EQ(operands(*std::next(MBB->begin())), (std::vector<std::string>{"R1", "R2", "0", "R3", "0", "5"}));

    struct Case {
        const char *Name;
        unsigned Pseudo;
        MachineOperand Second;
        std::vector<unsigned> Expected;
    } Cases[] = {
        {"an immediate 0", 1528, imm(0), {729, 607}},         {"+0.0", 1528, fp(0.0f), {729, 607}},
        {"-0.0 is no zero", 1528, fp(-0.0f), {985, 603}},     {"1529 with a zero", 1529, imm(0), {736, 607}},
        {"1529 without", 1529, reg(Drovane::R3), {985, 605}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        MBB->clear();
        make(C.Pseudo, {Drovane::R1}, {reg(Drovane::R2), C.Second}, Nibble);
        bare(607);
        drovane_expand_block_pseudos(*MBB, nullptr);
        EXPECT_EQ(opcodes(), C.Expected);
    }

    // The full form: destination, third source (none here: 0), 0, 0, 0,
    // a, 0, b, 0, control.
    MBB->clear();
    make(1528, {Drovane::R1}, {reg(Drovane::R2), imm(0)}, Nibble);
    drovane_expand_block_pseudos(*MBB, nullptr);
    ASSERT_EQ(opcodes(), std::vector<unsigned>{729});
    EXPECT_EQ(operands(MBB->front()), (std::vector<std::string>{"R1", "0", "0", "0", "0", "R2", "0", "0", "0",
                                                                std::to_string(0x4910 | Nibble)}));

    // Without a zero source and nothing after it, as the last instruction.
    MBB->clear();
    make(1528, {Drovane::R1}, {reg(Drovane::R2), reg(Drovane::R3)}, Nibble);
    drovane_expand_block_pseudos(*MBB, nullptr);
    EXPECT_EQ(opcodes(), std::vector<unsigned>{729});
}

TEST_F(DrovaneBlockFinish, FourSourceFormsHaveTheShapeOfTheirRows)
{
    // The encoder walks the rewritten instruction by its descriptor: the
    // control word must land on the trailing role, and no operand may lie
    // past the row's end (a temporary the control names would go unseen).
    struct Case {
        unsigned Pseudo;
        unsigned Real;
        int64_t Control;
    } Cases[] = {{1522, 727, 0x5410}, {1523, 735, 0x5410}, {1524, 727, 0x5410},
                 {1525, 735, 0x5410}, {1528, 729, 0x4910}, {1529, 736, 0x4910}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Pseudo);
        MBB->clear();
        makeFull(C.Pseudo, reg(Drovane::R2), imm(0), Nibble);
        drovane_expand_block_pseudos(*MBB, nullptr);
        ASSERT_EQ(opcodes(), std::vector<unsigned>{C.Real});
        const MachineInstr &MI = MBB->front();
        EXPECT_EQ(MI.getNumOperands(), MI.getDesc().getNumOperands());
        const uint32_t Trailing = drovane_operand_index_for_role(&MI.getDesc(), DROVANE_ROLE_TRAILING);
        ASSERT_LT(Trailing, MI.getNumOperands());
        ASSERT_TRUE(MI.getOperand(Trailing).isImm());
        EXPECT_EQ(MI.getOperand(Trailing).getImm(), C.Control | Nibble);
        // Not swapped, the third source role holds the pseudo's first.
        if (C.Pseudo == 1524 || C.Pseudo == 1525)
            continue;
        const uint32_t Third = drovane_operand_index_for_role(&MI.getDesc(), DROVANE_ROLE_SRC0 + 2);
        ASSERT_LT(Third, MI.getNumOperands());
        ASSERT_TRUE(MI.getOperand(Third).isReg());
        EXPECT_EQ(MI.getOperand(Third).getReg(), unsigned(Drovane::R2));
    }
}

TEST_F(DrovaneBlockFinish, EveryRewriteFitsItsRow)
{
    // Each pseudo of the rewrite table, with the 32-bit registers the
    // scheduler gave it: what comes out has as many operands as its row,
    // and each register lies in the class its row gives the operand (a
    // 64-bit row would encode R2 as a register pair). 727 and 735 are
    // still 64-bit rows (the table says why); no other rewrite may be.
    const MachineOperand Second[] = {reg(Drovane::R3), imm(0)};
    const unsigned Pseudos[] = {1124, 1125, 1126, 1127, 1128, 1129, 1447, 1448,
                                1522, 1523, 1524, 1525, 1526, 1527, 1528, 1529};
    std::set<unsigned> OtherClass;
    for (unsigned Pseudo : Pseudos)
        for (const MachineOperand &S : Second) {
            SCOPED_TRACE(Pseudo);
            MBB->clear();
            makeFull(Pseudo, reg(Drovane::R2), S, Nibble);
            // The NOP after it, which a zero-source pseudo may take.
            bare(607);
            drovane_expand_block_pseudos(*MBB, nullptr);
            for (const MachineInstr &MI : *MBB) {
                const MCInstrDesc &D = MI.getDesc();
                const unsigned N = MI.getOpcode() - drovane_opcode(0);
                SCOPED_TRACE(N);
                EXPECT_GE(N, 354u) << "a pseudo is left";
                ASSERT_EQ(MI.getNumOperands(), D.getNumOperands());
                for (unsigned K = 0; K < D.getNumOperands(); ++K) {
                    const MachineOperand &MO = MI.getOperand(K);
                    if (MO.isReg() && D.OpInfo[K].RegClass >= 0 &&
                        !TRI->getRegClass(unsigned(D.OpInfo[K].RegClass))->contains(MO.getReg()))
                        OtherClass.insert(N);
                }
            }
        }
    EXPECT_EQ(OtherClass, (std::set<unsigned>{727, 735}));
}

TEST_F(DrovaneBlockFinish, SplitFmaPartsFinishIntoRowsOfTheirShapeOnThisGpu)
{
    // The FMA part of every two-part split is a scheduling pseudo; what
    // block finishing makes of it must be encodable: its operands those of
    // its row, its opcode one the GPU has.
    unsigned Splits = 0;
    for (unsigned n = 1540; n <= 1963; ++n) {
        const DrovaneInstrTableEntry *E = drovane_instr_table_entry(drovane_opcode(n));
        if (E == nullptr || drovane_entry_alternative(*E) < 0 || (E->AlternativeKind & 7u) != 1 ||
            drovane_entry_part_count(*E) != 2)
            continue;
        ++Splits;
        const unsigned Part = drovane_split_part(unsigned(drovane_entry_alternative(*E)))->Opcode;
        SCOPED_TRACE(n);
        MBB->clear();
        make(Part - drovane_opcode(0), {Drovane::R1}, {reg(Drovane::R2), reg(Drovane::R3)}, Nibble);
        drovane_expand_block_pseudos(*MBB, nullptr);
        const MachineInstr &MI = MBB->back();
        EXPECT_EQ(MI.getNumOperands(), MI.getDesc().getNumOperands()) << MI.getOpcode() - drovane_opcode(0);
        EXPECT_TRUE(drovane_is_opcode_available(MI.getOpcode(), MF->getSubtarget()))
            << MI.getOpcode() - drovane_opcode(0);
    }
    EXPECT_EQ(Splits, 416u);
}

TEST_F(DrovaneBlockFinish, ZeroMoveReadsTheForwardingTemporary)
{
    struct Case {
        const char *Name;
        int64_t PrevTrailing;
        int64_t PrevAfter;
        const char *Temporary;
    } Cases[] = {
        {"a neighbour forwarding nothing is set to T7", 0x20, 0x28, "T7"},
        {"a neighbour forwarding through T2 keeps it", 0x23, 0x23, "T2"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        MBB->clear();
        MachineInstr *Prev = make(765, {Drovane::R4}, {reg(Drovane::R5), reg(Drovane::R6)}, C.PrevTrailing);
        make(601, {Drovane::R1}, {imm(0)}, 9);
        drovane_expand_block_pseudos(*MBB, nullptr);
        ASSERT_EQ(opcodes(), (std::vector<unsigned>{765, 536}));
        EXPECT_EQ(Prev->getOperand(Prev->getNumOperands() - 1).getImm(), C.PrevAfter);
        EXPECT_EQ(operands(MBB->back()), (std::vector<std::string>{"R1", C.Temporary, "0", C.Temporary, "0", "9"}));
    }
    // A move of anything else, and a zero move with no neighbour to name a
    // temporary, stay.
    MBB->clear();
    make(601, {Drovane::R1}, {imm(1)});
    make(601, {Drovane::R2}, {reg(Drovane::R3)});
    drovane_expand_block_pseudos(*MBB, nullptr);
    EXPECT_EQ(opcodes(), (std::vector<unsigned>{601, 601}));
    MBB->clear();
    make(601, {Drovane::R1}, {imm(0)});
    drovane_expand_block_pseudos(*MBB, nullptr);
    EXPECT_EQ(opcodes(), std::vector<unsigned>{601});
    // An FMA-slot move of 0 is no ADD-slot zero move.
    MBB->clear();
    make(765, {Drovane::R4}, {reg(Drovane::R5), reg(Drovane::R6)}, 0x20);
    make(979, {Drovane::R1}, {imm(0)}, 9);
    ASSERT_EQ(drovane_flags_unit_class(desc(979).TSFlags), 1u);
    drovane_expand_block_pseudos(*MBB, nullptr);
    EXPECT_EQ(opcodes(), (std::vector<unsigned>{765, 979}));
}

TEST_F(DrovaneBlockFinish, EmptyBlockEndsAsOneNopClause)
{
    drovane_finish_block(*MBB, nullptr);
    EXPECT_EQ(instrs(), (std::vector<unsigned>{0, 342, 985, 607}));
    ASSERT_EQ(MBB->size(), 4u);
    const MachineInstr &Start = *std::next(MBB->instr_begin());
    EXPECT_EQ(uint64_t(Start.getOperand(0).getImm()), drovane_default_header_word());
    EXPECT_TRUE(MBB->front().isBundle());
    EXPECT_EQ(std::distance(MBB->begin(), MBB->end()), 1);
}

TEST_F(DrovaneBlockFinish, ClausesBecomeBundles)
{
    // A clause of only unit-class-0 instructions gets the NOP tuple; one
    // with slotted instructions does not.
    unsigned ClassZero = 285;
    ASSERT_EQ(drovane_flags_unit_class(desc(ClassZero).TSFlags), 0u);
    bare(342, {7});
    make(ClassZero, {Drovane::R1}, {reg(Drovane::R2)});
    bare(342, {8});
    make(765, {Drovane::R3}, {reg(Drovane::R4)});
    make(671, {Drovane::R5}, {reg(Drovane::R6)});
    bare(342, {9});
    bare(985);
    bare(607);
    drovane_bundle_clauses(*MBB);
    EXPECT_EQ(instrs(), (std::vector<unsigned>{0, 342, ClassZero, 985, 607, 0, 342, 765, 671, 0, 342, 985, 607}));
    std::vector<int64_t> Headers;
    for (const MachineInstr &B : *MBB) {
        ASSERT_TRUE(B.isBundle());
        Headers.push_back(std::next(B.getIterator())->getOperand(0).getImm());
    }
    EXPECT_EQ(Headers, (std::vector<int64_t>{7, 8, 9}));
}

TEST_F(DrovaneBlockFinish, BranchTargetsGoOnTheClauseHeader)
{
    MachineBasicBlock *A = MF->CreateMachineBasicBlock();
    MachineBasicBlock *B = MF->CreateMachineBasicBlock();
    MF->push_back(A);
    MF->push_back(B);
    bare(342, {1});
    make(765, {Drovane::R3}, {reg(Drovane::R4)});
    BuildMI(*MBB, MBB->end(), DebugLoc(), desc(548)).addMBB(A).addImm(0).addImm(0);
    bare(342, {2});
    make(765, {Drovane::R3}, {reg(Drovane::R4)});
    BuildMI(*MBB, MBB->end(), DebugLoc(), desc(548)).addMBB(B).addImm(0).addImm(0);
    ASSERT_TRUE(desc(548).isBranch());
    drovane_bundle_clauses(*MBB);
    std::vector<std::vector<MachineBasicBlock *>> Targets;
    for (const MachineInstr &Header : *MBB) {
        ASSERT_TRUE(Header.isBundle());
        std::vector<MachineBasicBlock *> Blocks;
        for (const MachineOperand &MO : Header.operands())
            if (MO.isMBB())
                Blocks.push_back(MO.getMBB());
        Targets.push_back(Blocks);
    }
    EXPECT_EQ(Targets, (std::vector<std::vector<MachineBasicBlock *>>{{A}, {B}}));
}

TEST_F(DrovaneBlockFinish, BlockWithoutClauseStartStaysUnbundled)
{
    make(765, {Drovane::R3}, {reg(Drovane::R4)});
    make(671, {Drovane::R5}, {reg(Drovane::R6)});
    drovane_bundle_clauses(*MBB);
    EXPECT_EQ(instrs(), (std::vector<unsigned>{765, 671}));
}

TEST_F(DrovaneBlockFinish, EarlierBundlesAreFormedAnew)
{
    MachineInstr *Start = bare(342, {1});
    make(765, {Drovane::R3}, {reg(Drovane::R4)});
    MachineInstr *Second = bare(342, {2});
    make(671, {Drovane::R5}, {reg(Drovane::R6)});
    // A bundle across both clause starts, as a stray earlier step might
    // leave it.
    finalizeBundle(*MBB, Start->getIterator(), MBB->instr_end());
    drovane_bundle_clauses(*MBB);
    EXPECT_EQ(instrs(), (std::vector<unsigned>{0, 342, 765, 0, 342, 671}));
    EXPECT_TRUE(Second->isBundledWithPred());
    EXPECT_TRUE(std::prev(Second->getIterator())->isBundle());
}

} // namespace
