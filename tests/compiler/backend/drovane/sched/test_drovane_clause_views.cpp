// Clause views over the clause bundles of a block: slots and tuples (NOPs
// take slots, the clause-start instruction none), slot numbers running on
// from clause to clause, message and branch, header fields written back,
// and the registry's index and reset.

#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/sched/vexa_drovane_clause_view.h"
#include "tests/compiler/backend/drovane/drovane_sched_fixture.h"

#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/CodeGen/TargetOpcodes.h>

#include <string>
#include <vector>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

struct DrovaneClauseViews : DrovaneSchedFunction {
    void SetUp() override { machine(); }

    // A clause bundle: the clause-start instruction with Header, then the
    // instructions of the opcodes given; returns the clause-start one.
    MachineInstr *clause(uint64_t Header, std::initializer_list<unsigned> Opcodes,
                         std::vector<MachineInstr *> *Members = nullptr)
    {
        MachineInstr *Start = bare(342, {int64_t(Header)});
        for (unsigned N : Opcodes) {
            MachineInstr *MI = desc(N).getNumOperands() == 0 ? bare(N) : inst(N, {Op::CreateReg(R1, false)});
            if (Members)
                Members->push_back(MI);
        }
        finalizeBundle(*MBB, Start->getIterator(), MBB->instr_end());
        return Start;
    }
    using Op = MachineOperand;

    DrovaneClauseBundleView &view(DrovaneClauseRegistry &R, unsigned K)
    {
        return *static_cast<DrovaneClauseBundleView *>(R.views.at(K));
    }
};

TEST_F(DrovaneClauseViews, SlotsTuplesAndNumbering)
{
    const uint64_t Default = drovane_default_header_word();
    std::vector<MachineInstr *> First, Second;
    MachineInstr *Start1 = clause(Default, {979, 601, 979}, &First);
    MachineInstr *Start2 = clause(Default, {985, 607, 986, 608}, &Second);
    DrovaneClauseRegistry R(MBB);
    R.buildFromBlock();
    ASSERT_EQ(R.views.size(), 2u);

    DrovaneClauseBundleView &A = view(R, 0);
    EXPECT_EQ(A.firstSlot, 0);
    EXPECT_EQ(A.bundle, &*std::prev(Start1->getIterator()));
    EXPECT_EQ(A.bundle->getOpcode(), unsigned(TargetOpcode::BUNDLE));
    EXPECT_EQ(A.header, Start1);
    EXPECT_EQ(A.instrs, First);
    EXPECT_EQ(A.numTuples(), 2u);
    SmallVector<MachineInstr *, 2> T;
    A.getTupleInstrs(1, T);
    ASSERT_EQ(T.size(), 1u);
    EXPECT_EQ(T[0], First[2]);
    T.clear();
    A.getTupleInstrs(0, T);
    EXPECT_EQ(T.size(), 2u);
    T.clear();
    A.getTupleInstrs(2, T);
    EXPECT_TRUE(T.empty());
    EXPECT_EQ(A.registry, &R);
    EXPECT_EQ(A.slotUnitClasses, (std::vector<int>{1, 2}));
    EXPECT_EQ(A.widthClass, 3);
    EXPECT_EQ(A.getHeaderWord(), Default);

    // The NOP fillers take slots and the numbering goes on.
    DrovaneClauseBundleView &B = view(R, 1);
    EXPECT_EQ(B.firstSlot, 3);
    EXPECT_EQ(B.header, Start2);
    EXPECT_EQ(B.instrs, Second);
    EXPECT_EQ(B.numTuples(), 2u);
    EXPECT_EQ(B.messageInstr, nullptr);
    EXPECT_EQ(B.branchInstr, nullptr);
    EXPECT_EQ(B.messageType, DROVANE_NO_MESSAGE);

    for (unsigned K = 0; K < 3; ++K) {
        ASSERT_EQ(R.slotIndex.count(First[K]), 1u);
        EXPECT_EQ(R.slotIndex[First[K]].clause, &A);
        EXPECT_EQ(R.slotIndex[First[K]].slot, int32_t(K));
    }
    EXPECT_EQ(R.slotIndex[Second[3]].clause, &B);
    EXPECT_EQ(R.slotIndex[Second[3]].slot, 6);
    EXPECT_EQ(R.slotIndex.count(Start1), 0u);
    EXPECT_EQ(R.slotIndex.size(), 7u);

    EXPECT_EQ(A.getTargetMachine(), &MF->getTarget());
    EXPECT_EQ(R.getTargetMachine(), &MF->getTarget());
    EXPECT_EQ(DrovaneClauseRegistry().getTargetMachine(), nullptr);
}

TEST_F(DrovaneClauseViews, UnitClassesDecideTheSlots)
{
    std::vector<MachineInstr *> Members;
    clause(drovane_default_header_word(), {979, 979, 601}, &Members);
    // A cached class wins over the descriptor's: class 0 takes no slot.
    vexa_mi::setUnitClass(*Members[1], 0);
    vexa_mi::setUnitClassKnown(*Members[1]);
    DrovaneClauseRegistry R(MBB, 1);
    R.buildFromBlock();
    ASSERT_EQ(R.views.size(), 1u);
    EXPECT_EQ(view(R, 0).instrs, (std::vector<MachineInstr *>{Members[0], Members[2]}));
    EXPECT_EQ(view(R, 0).numTuples(), 1u);
    // The slot-order flag puts the ADD slot first.
    EXPECT_EQ(view(R, 0).slotUnitClasses, (std::vector<int>{2, 1}));
}

TEST_F(DrovaneClauseViews, MessageAndBranch)
{
    std::vector<MachineInstr *> Members;
    clause(drovane_default_header_word(), {979, 1093, 985, 548}, &Members);
    uint16_t Load = drovane_instr_message_type(*Members[1]);
    ASSERT_LT(Load & 0x1Fu, 16u) << "1093 carries a message";
    DrovaneClauseRegistry R(MBB);
    R.buildFromBlock();
    ASSERT_EQ(R.views.size(), 1u);
    DrovaneClauseBundleView &V = view(R, 0);
    EXPECT_EQ(V.messageInstr, Members[1]);
    EXPECT_EQ(V.messageType, drovane_clause_message_type({Members[0], Members[1]}, 0));
    EXPECT_EQ(V.branchInstr, Members[3]);
}

TEST_F(DrovaneClauseViews, TheMessageInstructionInEitherSlot)
{
    // 1093 sends a message; the tuple's other instruction does not. In the
    // FMA slot it stays the message once its ADD partner is read.
    const struct {
        std::initializer_list<unsigned> Opcodes;
        unsigned Message;
    } Cases[] = {
        {{1093, 979}, 0}, {{979, 1093}, 1}, {{1093}, 0}, {{979, 979, 1093, 985}, 2}, {{979, 979, 985, 1093}, 3}};
    for (const auto &C : Cases) {
        MBB = MF->CreateMachineBasicBlock();
        MF->push_back(MBB);
        std::vector<MachineInstr *> Members;
        clause(drovane_default_header_word(), C.Opcodes, &Members);
        DrovaneClauseRegistry R(MBB);
        R.buildFromBlock();
        ASSERT_EQ(R.views.size(), 1u);
        DrovaneClauseBundleView &V = view(R, 0);
        EXPECT_EQ(V.messageInstr, Members[C.Message]) << C.Message;
        const unsigned First = C.Message & ~1u;
        const MachineInstr *Pair[2] = {Members[First], First + 1 < Members.size() ? Members[First + 1] : nullptr};
        EXPECT_EQ(V.messageType, drovane_clause_message_type(Pair, 0)) << C.Message;
        EXPECT_LT(V.messageType & 0x1Fu, 16u) << C.Message;
    }
}

TEST_F(DrovaneClauseViews, HeaderFields)
{
    const uint64_t Default = drovane_default_header_word();
    std::string E;
    const uint64_t Pc = drovane_encode_header_field(Default, HF_BR_PC, {}, E);
    ASSERT_TRUE(E.empty());
    uint64_t Wide = drovane_encode_header_field(Default, 2, {}, E);
    ASSERT_TRUE(E.empty());
    ASSERT_NE(drovane_decode_modifier(0, Wide, 2), 0u);

    MachineInstr *Plain = clause(Default, {979});
    MachineInstr *Flow = clause(Pc, {979});
    clause(Wide, {980});
    DrovaneClauseRegistry R(MBB);
    R.buildFromBlock();
    ASSERT_EQ(R.views.size(), 3u);
    // Field 2 in the word read gives width class 1.
    EXPECT_EQ(view(R, 2).widthClass, 1);
    EXPECT_EQ(view(R, 0).widthClass, 3);

    // Field 1 chooses width class 0 and writes back the unchanged word.
    DrovaneClauseBundleView &A = view(R, 0);
    EXPECT_TRUE(A.setHeaderField(1, {}));
    EXPECT_EQ(A.widthClass, 0);
    EXPECT_EQ(uint64_t(Plain->getOperand(0).getImm()), Default);
    // Field 2 is encoded, stored and chooses width class 1.
    EXPECT_TRUE(A.setHeaderField(2, {}));
    EXPECT_EQ(A.widthClass, 1);
    EXPECT_EQ(A.headerWord, Wide);
    EXPECT_EQ(uint64_t(Plain->getOperand(0).getImm()), Wide);
    EXPECT_EQ(A.getHeaderWord(), Wide);

    // eos cannot join br_pc: the view keeps the reason, nothing changes
    // and nothing reaches the error stream.
    DrovaneClauseBundleView &B = view(R, 1);
    EXPECT_EQ(B.headerError, "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(B.setHeaderField(HF_EOS, {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(B.headerError.rfind("Invalid ShaderFlow flags combination.", 0), 0u) << B.headerError;
    EXPECT_EQ(uint64_t(Flow->getOperand(0).getImm()), Pc);
    EXPECT_EQ(B.headerWord, Pc);
    EXPECT_EQ(B.widthClass, 3);
}

TEST_F(DrovaneClauseViews, ResetAndEmptyBlocks)
{
    DrovaneClauseRegistry Empty(MBB);
    Empty.buildFromBlock();
    EXPECT_TRUE(Empty.views.empty());
    // Instructions outside any bundle make no clause.
    inst(979, {MachineOperand::CreateReg(R1, false)});
    Empty.buildFromBlock();
    EXPECT_TRUE(Empty.views.empty());

    clause(drovane_default_header_word(), {979, 601});
    DrovaneClauseRegistry R(MBB);
    R.buildFromBlock();
    ASSERT_EQ(R.views.size(), 1u);
    SUnit Unit;
    R.placements[&Unit] = {R.views[0], 4};
    R.reset();
    EXPECT_TRUE(R.views.empty());
    EXPECT_TRUE(R.placements.empty());
    EXPECT_TRUE(R.slotIndex.empty());
    // A reset registry builds again.
    R.buildFromBlock();
    EXPECT_EQ(R.views.size(), 1u);
}

} // namespace
