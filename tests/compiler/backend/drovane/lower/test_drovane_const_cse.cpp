// "DrovaneConstCSE" on machine functions under the verifier, and the node
// predicates of the selection-DAG scheduler.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/lower/vexa_drovane_const_cse.h"
#include "tests/compiler/backend/drovane/drovane_dag_fixture.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Wraps the text of the basic blocks in a complete MIR document. The IR module has to define f
// because the machine function is matched to it by name. Body sits inside a YAML block scalar, so
// its lines must be indented, and it must end with a newline because the closing "..." is appended
// directly. Since tracksRegLiveness is on, a body that reads a physical register such as $r1 has
// to list it in liveins.
std::string pFunction(const std::string &Body)
{
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n" + Body +
           "...\n";
}

// Resumes one character after the last hit, so overlapping matches count: "aa" is found twice in
// "aaa".
size_t pCount(const std::string &Text, const std::string &What)
{
    size_t N = 0;
    for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1))
        ++N;
    return N;
}

// One input body with the texts expected after the pass. A definition prints with its class and a
// use does not, so "%1:gpregs" in Absent matches only the defining instruction.
struct CSECase {
    const char *Name;
    std::string Body;
    // Texts the function holds afterwards, and texts it no longer holds.
    std::vector<std::string> Present;
    std::vector<std::string> Absent;
};

// Runs the cases on one shared target machine. The trace puts the case name into a failure
// reported from inside the helper, which would otherwise not say which body it came from.
// ASSERT_NE returns from this function only, not from the calling test.
void pRunCases(const std::vector<CSECase> &Cases)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    for (const CSECase &C : Cases) {
        SCOPED_TRACE(C.Name);
        drovane_expect_mir(*TM, pFunction(C.Body), {"DrovaneConstCSE"}, C.Present, C.Absent);
    }
}

TEST(DrovaneConstCSE, DominatedMovesOfOneConstantAndClassReadTheFirst)
{
    // The key is the constant together with the register class, not the opcode, so moves by
    // different units can share an entry. Where a move is expected to go, a later instruction
    // reads its result; that reader must now name the kept register. In the first case %2 reads %1
    // on input and %0 afterwards. In the COPY case the sub-register index has to survive the
    // rewrite.
    pRunCases({
        {"a move of 5 into GPRegs in a dominated block goes",
         "  bb.0:\n    successors: %bb.1\n    %0:gpregs = DRV0979 5, 0, 0\n"
         "  bb.1:\n    %1:gpregs = DRV0979 5, 0, 0\n    %2:gpregs = DRV0760 %1, 0, 0\n    DRV0302\n",
         {"%0:gpregs = DRV0979 5, 0, 0", "%2:gpregs = DRV0760 %0, 0, 0"},
         {"%1:gpregs"}},
        {"the ADD-unit move of the same constant and class is the same entry",
         "  bb.0:\n    %0:gpregs = DRV0979 5, 0, 0\n    %1:gpregs = DRV0601 5, 0, 0\n"
         "    %2:gpregs = DRV0760 %1, 0, 0\n    DRV0302\n",
         {"%2:gpregs = DRV0760 %0, 0, 0"},
         {"DRV0601"}},
        {"the 64-bit pseudo move and the FMA-unit one into GP64Regs are the same entry",
         "  bb.0:\n    %0:gp64regs = DRV0285 5, 0, 0\n    %1:gp64regs = DRV0980 5, 0, 0\n"
         "    %2:gpregs = COPY %1.subreg_0\n    DRV0302\n",
         {"%0:gp64regs = DRV0285 5, 0, 0", "%2:gpregs = COPY %0.subreg_0"},
         {"DRV0980"}},
        {"a move into GP64Regs is another class",
         "  bb.0:\n    successors: %bb.1\n    %0:gpregs = DRV0979 5, 0, 0\n"
         "  bb.1:\n    %1:gp64regs = DRV0980 5, 0, 0\n    %2:gpregs = DRV0760 %0, 0, 0\n    DRV0302\n",
         {"%0:gpregs = DRV0979 5, 0, 0", "%1:gp64regs = DRV0980 5, 0, 0"},
         {}},
        {"another value is another constant",
         "  bb.0:\n    %0:gpregs = DRV0979 5, 0, 0\n    %1:gpregs = DRV0979 6, 0, 0\n    DRV0302\n",
         {"%0:gpregs = DRV0979 5", "%1:gpregs = DRV0979 6"},
         {}},
        {"the low and high half selects of one uniform are two keys; the same select twice is one",
         "  bb.0:\n    %0:gpregs = DRV0979 target-flags(w0) &u1, 0, 0\n"
         "    %1:gpregs = DRV0979 target-flags(w1) &u1, 0, 0\n"
         "    %2:gpregs = DRV0979 target-flags(w1) &u1, 0, 0\n    %3:gpregs = DRV0760 %2, 0, 0\n    DRV0302\n",
         {"%0:gpregs = DRV0979 target-flags(w0) &u1", "%1:gpregs = DRV0979 target-flags(w1) &u1",
          "%3:gpregs = DRV0760 %1, 0, 0"},
         {"%2:gpregs"}},
        {"a move whose source is a register is no constant move",
         "  bb.0:\n    liveins: $r1\n    %0:gpregs = COPY $r1\n    %1:gpregs = DRV0979 %0, 0, 0\n"
         "    %2:gpregs = DRV0979 %0, 0, 0\n    DRV0302\n",
         {"%1:gpregs = DRV0979 %0", "%2:gpregs = DRV0979 %0"},
         {}},
    });
}

// Neither sibling dominates the other or the join. If %2 in bb.3 were replaced by %0, the path
// through bb.2 would reach a register that was never defined. None of the three results has a
// reader, so the case also shows that an unread move is left in place.
TEST(DrovaneConstCSE, SiblingBlocksKeepTheirOwnMoves)
{
    // bb.1 and bb.2 are siblings under bb.0; bb.3 joins them.
    pRunCases({{"siblings and the join",
                "  bb.0:\n    successors: %bb.1, %bb.2\n    DRV0386 %bb.2, 0, 0\n"
                "  bb.1:\n    successors: %bb.3\n    %0:gpregs = DRV0979 5, 0, 0\n    DRV0548 %bb.3, 0, 0\n"
                "  bb.2:\n    successors: %bb.3\n    %1:gpregs = DRV0979 5, 0, 0\n"
                "  bb.3:\n    %2:gpregs = DRV0979 5, 0, 0\n    DRV0302\n",
                {"%0:gpregs = DRV0979 5", "%1:gpregs = DRV0979 5", "%2:gpregs = DRV0979 5"},
                {}}});
}

TEST(DrovaneConstCSE, AKeptRegisterFeedingAPhiOfAnotherBlockKeepsTheLaterMove)
{
    // Virtual registers are numbered in the order they first appear.
    const std::string Head = "  bb.0:\n    successors: %bb.1\n    %0:gpregs = DRV0979 5, 0, 0\n"
                             "    %1:gpregs = DRV0760 %0, 0, 0\n";
    // What decides is where the kept register is read. In the first case %0 has its ordinary
    // reader in bb.0 and a PHI reader in bb.1, and the second move stays. One more ordinary reader
    // in bb.1 is enough to let it go. In the loop the PHI reading %2 is in the block that defines
    // %2, which does not hold the later move back; the entry value is 1 rather than 5 so that %0
    // is no match for either move.
    pRunCases({
        {"read in its own block and by a successor's PHI: the later move stays",
         Head + "  bb.1:\n    %2:gpregs = PHI %0, %bb.0\n    %3:gpregs = DRV0979 5, 0, 0\n"
                "    %4:gpregs = DRV0760 %3, 0, 0\n    DRV0302\n",
         {"%2:gpregs = PHI %0, %bb.0", "%3:gpregs = DRV0979 5, 0, 0", "%4:gpregs = DRV0760 %3"},
         {}},
        {"also read by an ordinary instruction of another block: the later move goes",
         Head + "  bb.1:\n    %2:gpregs = PHI %0, %bb.0\n    %3:gpregs = DRV0760 %0, 0, 0\n"
                "    %4:gpregs = DRV0979 5, 0, 0\n    %5:gpregs = DRV0760 %4, 0, 0\n    DRV0302\n",
         {"%2:gpregs = PHI %0, %bb.0", "%5:gpregs = DRV0760 %0"},
         {"%4:gpregs"}},
        {"read only by a PHI of its own block (a one-block loop): the later move goes",
         "  bb.0:\n    successors: %bb.1\n    %0:gpregs = DRV0979 1, 0, 0\n"
         "  bb.1:\n    successors: %bb.1, %bb.2\n    %1:gpregs = PHI %0, %bb.0, %2, %bb.1\n"
         "    %2:gpregs = DRV0979 5, 0, 0\n    %3:gpregs = DRV0979 5, 0, 0\n    %4:gpregs = DRV0760 %3, 0, 0\n"
         "    DRV0386 %bb.1, 0, 0\n"
         "  bb.2:\n    DRV0302\n",
         {"%1:gpregs = PHI %0, %bb.0, %2, %bb.1", "%4:gpregs = DRV0760 %2"},
         {"%3:gpregs"}},
    });
}

TEST(DrovaneConstCSE, PlainCopiesOfOneClassGo)
{
    // A copy goes only when both sides are whole virtual registers of one class, and its readers
    // then take the source. The second body gathers the copies that must stay: %1 takes a part of
    // a wider register, %2 comes from a physical register, %3 changes class, and the last one
    // writes a physical register.
    pRunCases({
        {"a copy between two GPRegs registers",
         "  bb.0:\n    liveins: $r1\n    %0:gpregs = COPY $r1\n    %1:gpregs = COPY %0\n"
         "    %2:gpregs = DRV0760 %1, 0, 0\n    DRV0302\n",
         {"%0:gpregs = COPY $r1", "%2:gpregs = DRV0760 %0, 0, 0"},
         {"%1:gpregs"}},
        {"a copy of a sub-register, one between classes and one of a physical register stay",
         "  bb.0:\n    liveins: $r1, $d1\n    %0:gp64regs = COPY $d1\n    %1:gpregs = COPY %0.subreg_1\n"
         "    %2:gpregs = COPY $r1\n    %3:fau32regs = COPY %2\n    $r2 = COPY %1\n"
         "    %4:gpregs = DRV0760 %1, 0, 0\n    DRV0302\n",
         {"%1:gpregs = COPY %0.subreg_1", "%2:gpregs = COPY $r1", "%3:fau32regs = COPY %2", "$r2 = COPY %1"},
         {}},
    });
}

TEST(DrovaneConstCSE, AFunctionWithoutCandidatesIsUnchanged)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    const std::string Mir = pFunction("  bb.0:\n    liveins: $r1\n    %0:gpregs = COPY $r1\n"
                                      "    %1:gpregs = DRV0760 %0, 0, 0\n    DRV0302\n");
    // A run without passes gives the baseline in the driver's own output form, so differences
    // between the handwritten text and the printed one cannot upset the comparison.
    VexaMirRun Before = vexa_mir_run(*TM, Mir, {});
    VexaMirRun After = vexa_mir_run(*TM, Mir, {"DrovaneConstCSE"});
    ASSERT_TRUE(After.Ran) << After.Errors;
    EXPECT_EQ(After.VerifyFailures, 0u) << After.Errors;
    EXPECT_EQ(After.Mir, Before.Mir);
    // Two empty results would also compare equal; finding the instruction once shows that the
    // output really holds the function.
    EXPECT_EQ(pCount(After.Mir, "DRV0760"), 1u);
}

TEST(DrovaneConstCSE, TheArgumentCreatesThePass)
{
    // Looks the pass up by its argument string, the same name the other tests put in their pass
    // lists.
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("DrovaneConstCSE"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), StringRef(""));
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    // LLVM identifies a pass by the address of its ID, so this compares pointers: the registered
    // entry and the exported ID must be the same object.
    EXPECT_EQ(Info->getTypeInfo(), drovane_const_cse_id());
    // The registered constructor returns a heap-allocated pass that the caller owns, hence the
    // unique_ptr.
    std::unique_ptr<Pass> P(Info->getNormalCtor()());
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->getPassName(), StringRef("Vexa Constant CSE"));
}

// Builds machine nodes without operands and with a single i32 result, which is enough for
// predicates that look at the opcode alone.
struct SchedDag : DrovaneDagFunction {
    SDNode *machineNode(unsigned N) { return DAG->getMachineNode(drovane_opcode(N), DL, MVT::i32); }
};

TEST(DrovaneDAGScheduler, ThePredicatesAnswerForTheirMachineOpcodesOnly)
{
    SchedDag D;
    ASSERT_NE(D.DAG, nullptr);
    // A is the expected answer of the 177/407 predicate and B that of the 184/185 one. The
    // neighbours 178, 406 and 186 would expose a range comparison used in place of the exact
    // opcodes.
    const struct {
        unsigned Opcode;
        bool A;
        bool B;
    } Cases[] = {
        {177, true, false},  {407, true, false},  {184, false, true},  {185, false, true},
        {178, false, false}, {406, false, false}, {186, false, false}, {979, false, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Opcode);
        SUnit U(D.machineNode(C.Opcode), 0);
        EXPECT_EQ(drovane_dag_sched_is_opcode_177_407(&U), C.A);
        EXPECT_EQ(drovane_dag_sched_is_opcode_184_185(&U), C.B);
    }
    // Nodes not selected yet are neither; so are a unit without a node and
    // none at all.
    SDValue Constant = D.DAG->getConstant(1, D.DL, MVT::i32);
    // A node that is not selected yet carries an ISD opcode, and LLVM allows getMachineOpcode only
    // on machine nodes. The predicates therefore have to ask for the node kind first.
    SUnit NotSelected(Constant.getNode(), 1);
    EXPECT_FALSE(drovane_dag_sched_is_opcode_177_407(&NotSelected));
    EXPECT_FALSE(drovane_dag_sched_is_opcode_184_185(&NotSelected));
    SDNode *Generic = D.DAG->getNode(ISD::ADD, D.DL, MVT::i32, Constant, Constant).getNode();
    SUnit Plain(Generic, 2);
    EXPECT_FALSE(drovane_dag_sched_is_opcode_177_407(&Plain));
    // A default-constructed unit is a placeholder with a null node, so the node pointer must be
    // tested before its opcode is read, and the unit pointer before that.
    SUnit Empty;
    EXPECT_FALSE(drovane_dag_sched_is_opcode_177_407(&Empty));
    EXPECT_FALSE(drovane_dag_sched_is_opcode_184_185(&Empty));
    EXPECT_FALSE(drovane_dag_sched_is_opcode_177_407(nullptr));
}

} // namespace
