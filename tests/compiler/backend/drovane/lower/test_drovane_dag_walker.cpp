// The selection-DAG walker base and the two source-modifier walks after
// selection, on a selection DAG of the Drovane target machine.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isel/vexa_drovane_source_modifier_fold.h"
#include "compiler/backend/drovane/lower/vexa_drovane_dag_walker.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "tests/compiler/backend/drovane/drovane_dag_fixture.h"

#include <llvm/Analysis/OptimizationRemarkEmitter.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Builds small graphs for the walkers. The inherited constructors let a test pass a feature
// string. Each source of an instruction is followed by its modifier list, an i64 target constant,
// so source 0 is operand 0 and its list is operand 1.
struct DagFunction : DrovaneDagFunction {
    using DrovaneDagFunction::DrovaneDagFunction;

    SDValue leaf()
    {
        // A fresh register for each leaf keeps two leaves apart; the DAG would merge identical
        // nodes into one.
        Register R = MF->getRegInfo().createVirtualRegister(&Drovane::GPRegsRegClass);
        return DAG->getCopyFromReg(DAG->getEntryNode(), DL, R, MVT::i32);
    }
    SDValue wrap(unsigned Kind, SDValue V) { return DAG->getNode(Kind, DL, MVT::i32, V); }
    SDValue list(std::initializer_list<unsigned> Ids)
    {
        return DAG->getTargetConstant(drovane_modlist_make(Ids), DL, MVT::i64);
    }
    // A two-source instruction {s0, m0, s1, m1, trailing}.
    SDNode *instr(unsigned Opcode, SDValue A, SDValue B, uint64_t ListA = 0, uint64_t Trailing = 0)
    {
        // Only source 0's list and the trailing list can be preset; source 1's list starts empty.
        SDValue Ops[] = {A, DAG->getTargetConstant(ListA, DL, MVT::i64), B, DAG->getTargetConstant(0, DL, MVT::i64),
                         DAG->getTargetConstant(Trailing, DL, MVT::i64)};
        return DAG->getMachineNode(Opcode, DL, MVT::i32, Ops);
    }
    bool alive(const SDNode *N) const
    {
        // Only addresses are compared and N is never dereferenced, so this may be asked about a
        // node that has already been deleted.
        for (const SDNode &X : DAG->allnodes())
            if (&X == N)
                return true;
        return false;
    }
};

uint64_t pList(const SDNode *N, unsigned Index)
{
    // The cast demands a constant operand, so Index must name a list (1, 3 or 4) and not a source.
    return cast<ConstantSDNode>(N->getOperand(Index))->getZExtValue();
}

// Records the order of visits; on request replaces one node and deletes it
// when another is visited, or reports a change.
class RecordingWalker : public DrovaneDAGWalker {
  public:
    RecordingWalker(SelectionDAG &DAG, uint32_t TopDown) : DrovaneDAGWalker(DAG, TopDown) {}

    bool visit(SDNode *N) override
    {
        Order.push_back(N);
        if (N == DeleteWhen && Victim != nullptr) {
            // The uses have to move to the replacement first, because RemoveDeadNode may only take
            // a node that nothing reads.
            DAG.ReplaceAllUsesWith(Victim, Replacement.getNode());
            DAG.RemoveDeadNode(Victim);
        }
        // Reports a change without making one, which lets a test trigger the cleanup in run() on
        // its own.
        if (SetChanged)
            Changed = true;
        return false;
    }
    void finish() override { ++Finished; }

    // The pointers may outlive their nodes, so the tests only compare them.
    std::vector<SDNode *> Order;
    SDNode *DeleteWhen = nullptr, *Victim = nullptr;
    SDValue Replacement;
    bool SetChanged = false;
    unsigned Finished = 0;
};

TEST(DrovaneDAGWalker, VisitsEveryNodeOnceInItsOrder)
{
    DagFunction Fn;
    ASSERT_NE(Fn.DAG, nullptr);
    SDValue X = Fn.leaf();
    // Shared is read by both the MUL and the SUB, so a walk along the operands reaches it twice;
    // it must still be visited once.
    SDValue Shared = Fn.DAG->getNode(ISD::ADD, Fn.DL, MVT::i32, X, X);
    SDValue A = Fn.DAG->getNode(ISD::MUL, Fn.DL, MVT::i32, Shared, X);
    SDValue Root = Fn.DAG->getNode(ISD::SUB, Fn.DL, MVT::i32, A, Shared);
    Fn.DAG->setRoot(Root);
    // The recording walker leaves this graph untouched, so both directions run on the same six
    // nodes.
    for (uint32_t TopDown : {0u, 1u}) {
        SCOPED_TRACE(TopDown);
        RecordingWalker W(*Fn.DAG, TopDown);
        W.run();
        EXPECT_EQ(W.Finished, 1u);
        // SUB, MUL, ADD, CopyFromReg, EntryToken, the register.
        ASSERT_EQ(W.Order.size(), 6u);
        EXPECT_EQ(std::count(W.Order.begin(), W.Order.end(), Shared.getNode()), 1);
        // A node that was not visited would get position 6, the end of the list.
        auto Pos = [&W](SDValue V) { return std::find(W.Order.begin(), W.Order.end(), V.getNode()) - W.Order.begin(); };
        if (TopDown) {
            EXPECT_EQ(Pos(Root), 0);
            EXPECT_LT(Pos(A), Pos(Shared));
        } else {
            EXPECT_EQ(Pos(Root), 5);
            EXPECT_LT(Pos(Shared), Pos(A));
            EXPECT_LT(Pos(X), Pos(Shared));
        }
    }

    // The smallest graph: the entry token has no operands, so it is the first and last node of the
    // walk.
    Fn.DAG->setRoot(Fn.DAG->getEntryNode());
    RecordingWalker Lone(*Fn.DAG, 0);
    Lone.run();
    ASSERT_EQ(Lone.Order.size(), 1u);
    EXPECT_EQ(Lone.Order[0], Fn.DAG->getEntryNode().getNode());
}

TEST(DrovaneDAGWalker, BottomUpSkipsADeletedOperand)
{
    DagFunction Fn;
    ASSERT_NE(Fn.DAG, nullptr);
    SDValue X = Fn.leaf(), Y = Fn.leaf();
    SDValue First = Fn.DAG->getNode(ISD::ADD, Fn.DL, MVT::i32, X, X);
    SDValue Second = Fn.DAG->getNode(ISD::MUL, Fn.DL, MVT::i32, Y, Y);
    Fn.DAG->setRoot(Fn.DAG->getNode(ISD::SUB, Fn.DL, MVT::i32, First, Second));
    RecordingWalker W(*Fn.DAG, 0);
    // The first operand is done before the second: deleting the second then
    // leaves it on the worklist.
    W.DeleteWhen = First.getNode();
    W.Victim = Second.getNode();
    // Y is already an operand of the victim. After the replacement the root reads Y directly, so Y
    // stays alive when Second is removed.
    W.Replacement = Y;
    W.run();
    EXPECT_EQ(std::count(W.Order.begin(), W.Order.end(), Second.getNode()), 0);
    EXPECT_EQ(W.Order.back(), Fn.DAG->getRoot().getNode());
}

TEST(DrovaneDAGWalker, DeadNodesGoOnlyAfterAChange)
{
    DagFunction Fn;
    ASSERT_NE(Fn.DAG, nullptr);
    SDValue X = Fn.leaf();
    Fn.DAG->setRoot(Fn.DAG->getNode(ISD::ADD, Fn.DL, MVT::i32, X, X));
    // This node reads X but nothing reads it, so it is in the DAG's node list yet cannot be
    // reached from the root. The walk itself never meets it; only a sweep for dead nodes can
    // remove it.
    SDNode *Dead = Fn.DAG->getNode(ISD::MUL, Fn.DL, MVT::i32, X, X).getNode();
    RecordingWalker Quiet(*Fn.DAG, 1);
    Quiet.run();
    EXPECT_TRUE(Fn.alive(Dead));
    RecordingWalker Changing(*Fn.DAG, 1);
    Changing.SetChanged = true;
    Changing.run();
    EXPECT_FALSE(Fn.alive(Dead));
}

TEST(DrovaneSourceModifierFold, WrapperTable)
{
    // Source wrappers 299-308, result wrappers 299, 300 and 309-312.
    for (unsigned K = 0; K < 14; ++K) {
        uint32_t Word = DrovaneModifierWrapperTable[K];
        EXPECT_EQ(Word & 1, K <= 9 ? 1u : 0u) << K;
        EXPECT_EQ((Word >> 1) & 1, (K <= 1 || K >= 10) ? 1u : 0u) << K;
        // Bits 2 to 25 hold a start index and the top six bits a length in bytes, at 4 bytes an
        // item. The runs must follow each other without gaps: one that starts at 3 with 8 bytes
        // covers items 3 and 4, so the next starts at 5.
        unsigned First = (Word >> 2) & 0xFFFFFF, Bytes = Word >> 26;
        EXPECT_LE(First + Bytes / 4, 21u) << K;
        if (K > 0) {
            uint32_t Prev = DrovaneModifierWrapperTable[K - 1];
            EXPECT_EQ(First, ((Prev >> 2) & 0xFFFFFF) + (Prev >> 26) / 4) << K;
        }
    }
    EXPECT_EQ(drovane_modifier_wrapper_word(DrovaneISD::MOD_B2), DrovaneModifierWrapperTable[3]);
    // A node that is no wrapper gets 0, which has neither the source nor the result bit.
    EXPECT_EQ(drovane_modifier_wrapper_word(ISD::ADD), 0u);
}

TEST(DrovaneSourceModifierFold, ChainsFoldIntoTheReadingSource)
{
    DagFunction Fn;
    ASSERT_NE(Fn.DAG, nullptr);
    SDValue X = Fn.leaf(), Y = Fn.leaf();
    // 354: source 0 has families 17, 76 and 132; source 1 has 76.
    SDNode *Both = Fn.instr(Drovane::DRV0354, Fn.wrap(DrovaneISD::MOD_NEG, Fn.wrap(DrovaneISD::MOD_ABS, X)), Y);
    SDValue InnerNeg = Fn.wrap(DrovaneISD::MOD_NEG, X);
    // One list cannot take neg a second time, so folding stops after the outer neg and the inner
    // one stays as the source. Dropping it as well would leave a single negation where the graph
    // had two.
    SDNode *Twice = Fn.instr(Drovane::DRV0354, Fn.wrap(DrovaneISD::MOD_NEG, InnerNeg), Y);
    // A byte lane has no family on 354's sources; 706's source 0 has 62.
    SDValue Byte = Fn.wrap(DrovaneISD::MOD_B1, X);
    SDNode *Kept = Fn.instr(Drovane::DRV0354, Byte, Y);
    SDNode *Lane62 = Fn.instr(Drovane::DRV0706, Fn.wrap(DrovaneISD::MOD_B2, X), Y);
    // Result wrappers are never folded here.
    SDValue Clamp = Fn.wrap(DrovaneISD::MOD_CLAMP_0_1, X);
    SDNode *Result = Fn.instr(Drovane::DRV0354, Clamp, Y);
    SDValue Ops[] = {SDValue(Both, 0), SDValue(Twice, 0), SDValue(Kept, 0), SDValue(Lane62, 0), SDValue(Result, 0)};
    // The token factor is only a common root, which puts all five instructions within reach of the
    // walk.
    Fn.DAG->setRoot(Fn.DAG->getNode(ISD::TokenFactor, Fn.DL, MVT::Other, Ops));

    DrovaneSourceModifierFoldWalker W(*Fn.DAG, 1);
    W.run();
    EXPECT_TRUE(W.changed());
    EXPECT_EQ(Both->getOperand(0), X);
    EXPECT_EQ(pList(Both, 1), drovane_modlist_make({DROVANE_MOD_NEG, DROVANE_MOD_ABS}));
    EXPECT_EQ(Twice->getOperand(0), InnerNeg);
    EXPECT_EQ(pList(Twice, 1), drovane_modlist_make({DROVANE_MOD_NEG}));
    EXPECT_EQ(Kept->getOperand(0), Byte);
    EXPECT_EQ(pList(Kept, 1), 0u);
    EXPECT_EQ(Lane62->getOperand(0), X);
    EXPECT_EQ(drovane_modlist_get(pList(Lane62, 1), 62), 38u);
    EXPECT_EQ(Result->getOperand(0), Clamp);
    EXPECT_EQ(pList(Result, 1), 0u);
}

TEST(DrovaneSourceModifierFold, IllegalFoldsAreUndone)
{
    DagFunction Fn;
    ASSERT_NE(Fn.DAG, nullptr);
    SDValue X = Fn.leaf(), Y = Fn.leaf();
    // 701's derived field needs `conditional` in its trailing list.
    SDValue Abs = Fn.wrap(DrovaneISD::MOD_ABS, X);
    SDNode *Illegal = Fn.instr(Drovane::DRV0701, Abs, Y);
    // Same opcode and same wrapper as above; the trailing list is what makes this fold legal.
    SDNode *Legal = Fn.instr(Drovane::DRV0701, Fn.wrap(DrovaneISD::MOD_ABS, Y), X, 0,
                             drovane_modlist_make({DROVANE_MOD_CONDITIONAL}));
    // 700 is legal for one source order only: accepted.
    SDNode *SomeOrders = Fn.instr(Drovane::DRV0700, Fn.wrap(DrovaneISD::MOD_NEG, X), Y);
    SDValue Ops[] = {SDValue(Illegal, 0), SDValue(Legal, 0), SDValue(SomeOrders, 0)};
    Fn.DAG->setRoot(Fn.DAG->getNode(ISD::TokenFactor, Fn.DL, MVT::Other, Ops));
    DrovaneSourceModifierFoldWalker W(*Fn.DAG, 1);
    W.run();
    // An undone fold must put back both the source and the list. With the wrapper gone and the
    // list empty, the abs would be lost.
    EXPECT_EQ(Illegal->getOperand(0), Abs);
    EXPECT_EQ(pList(Illegal, 1), 0u);
    EXPECT_EQ(Legal->getOperand(0), Y);
    EXPECT_EQ(pList(Legal, 1), drovane_modlist_make({DROVANE_MOD_ABS}));
    EXPECT_EQ(SomeOrders->getOperand(0), X);
    EXPECT_EQ(pList(SomeOrders, 1), drovane_modlist_make({DROVANE_MOD_NEG}));
}

// On a GPU with hw_issue_gx02_753 source 0 of 378, 380 and 382 must select
// h1: folding h0 there is refused, h1 is taken.
TEST(DrovaneSourceModifierFold, HardwareIssueNeedsH1OnSourceZero)
{
    // The second run switches the feature off and expects both folds to succeed, which shows that
    // the refusal of h0 comes from the feature and not from the opcode.
    for (const char *Features : {"", "-hw_issue_gx02_753"}) {
        SCOPED_TRACE(Features);
        DagFunction Fn(Features);
        ASSERT_NE(Fn.DAG, nullptr);
        SDValue X = Fn.leaf(), Y = Fn.leaf();
        SDValue H0 = Fn.wrap(DrovaneISD::MOD_H0, X);
        SDNode *Low = Fn.instr(Drovane::DRV0382, H0, Y);
        SDNode *High = Fn.instr(Drovane::DRV0382, Fn.wrap(DrovaneISD::MOD_H1, X), Y);
        SDValue Ops[] = {SDValue(Low, 0), SDValue(High, 0)};
        Fn.DAG->setRoot(Fn.DAG->getNode(ISD::TokenFactor, Fn.DL, MVT::Other, Ops));
        DrovaneSourceModifierFoldWalker W(*Fn.DAG, 1);
        W.run();
        bool Issue = *Features == '\0';
        // When the fold is refused, the instruction keeps reading the H0 wrapper node itself and
        // its list stays empty.
        EXPECT_EQ(Low->getOperand(0), Issue ? H0 : X);
        EXPECT_EQ(pList(Low, 1), Issue ? 0u : drovane_modlist_make({DROVANE_MOD_H0}));
        EXPECT_EQ(High->getOperand(0), X);
        EXPECT_EQ(pList(High, 1), drovane_modlist_make({DROVANE_MOD_H1}));
    }
}

// Selects a wrapper as 354 {its operand, 0, the second leaf, 0, 0}.
class TestMatcher : public DrovaneWrapperMatcher {
  public:
    TestMatcher(SelectionDAG &DAG, SDValue Other) : DAG(DAG), Other(Other) {}
    void selectNode(SDNode *N) override
    {
        ++Calls;
        SDLoc DL(N);
        SDValue Zero = DAG.getTargetConstant(0, DL, MVT::i64);
        // Both modifier lists start at 0, so an entry found in them later was put there by the
        // walk and not by this matcher.
        SDValue Ops[] = {N->getOperand(0), Zero, Other, Zero, Zero};
        // SelectNodeTo hands the new instruction to the readers of N, so Reader needs no rewiring
        // here.
        DAG.SelectNodeTo(N, Drovane::DRV0354, MVT::i32, Ops);
    }
    SelectionDAG &DAG;
    SDValue Other;
    unsigned Calls = 0;
};

TEST(DrovaneSourceModifierFold, LeftWrappersAreSelectedAndFolded)
{
    DagFunction Fn;
    ASSERT_NE(Fn.DAG, nullptr);
    SDValue X = Fn.leaf(), Y = Fn.leaf();
    // The source read by Reader is neg(neg(abs(x))). The fold walk takes the outer neg and stops
    // at the second, leaving neg(abs(x)) as a wrapper that still has to become an instruction.
    SDValue Inner = Fn.wrap(DrovaneISD::MOD_NEG, Fn.wrap(DrovaneISD::MOD_ABS, X));
    SDNode *Reader = Fn.instr(Drovane::DRV0354, Fn.wrap(DrovaneISD::MOD_NEG, Inner), Y);
    SDValue Clamp = Fn.wrap(DrovaneISD::MOD_CLAMP_0_INF, Y);
    SDValue Ops[] = {SDValue(Reader, 0), Clamp};
    Fn.DAG->setRoot(Fn.DAG->getNode(ISD::TokenFactor, Fn.DL, MVT::Other, Ops));

    DrovaneSourceModifierFoldWalker Fold(*Fn.DAG, 1);
    Fold.run();
    // The selection walk below depends on this state, so the test stops here if the first walk
    // left something else.
    ASSERT_EQ(Reader->getOperand(0), Inner);
    TestMatcher Matcher(*Fn.DAG, Y);
    DrovaneWrapperSelectWalker Select(*Fn.DAG, 1, Matcher);
    Select.run();
    EXPECT_TRUE(Select.changed());
    // The inner neg became an instruction that took the abs below it; the
    // clamp is the result-wrapper walk's.
    EXPECT_EQ(Matcher.Calls, 1u);
    // The instruction is fetched through its reader, which also proves that Reader now uses the
    // selected node.
    SDNode *Selected = Reader->getOperand(0).getNode();
    ASSERT_TRUE(Selected->isMachineOpcode());
    EXPECT_EQ(Selected->getMachineOpcode(), unsigned(Drovane::DRV0354));
    EXPECT_EQ(Selected->getOperand(0), X);
    EXPECT_EQ(pList(Selected, 1), drovane_modlist_make({DROVANE_MOD_ABS}));
    EXPECT_FALSE(Clamp->isMachineOpcode());
}

} // namespace
