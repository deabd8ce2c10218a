// "drovane-fp-branch-fixup" on machine functions under the verifier, and
// the role-aware instruction builder it makes its instructions with.

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_sched_fixture.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Packs modifier ids into the single integer that a list operand holds and prints it in decimal,
// the form in which immediates appear in machine function text.
std::string pList(std::initializer_list<unsigned> Ids)
{
    return std::to_string(drovane_modlist_make(Ids));
}

// bb.0 ends in `Branch` and `Tail`; bb.1 follows it in layout, bb.2 is the
// other block.
std::string pFunction(const std::string &Branch, const std::string &Tail)
{
    // %0 and %1 are the only virtual registers defined here, so the first register a pass creates
    // prints as %2. An empty Tail leaves its line out, and bb.0 then falls through to bb.1.
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n"
           "  bb.0:\n    successors: %bb.1, %bb.2\n    liveins: $r1, $r2\n"
           "    %0:gpregs = COPY $r1\n    %1:gpregs = COPY $r2\n    " +
           Branch + "\n" + (Tail.empty() ? "" : "    " + Tail + "\n") +
           "  bb.1:\n    DRV0302\n  bb.2:\n    DRV0302\n...\n";
}

// Operand order is source, list, source, list, target block, a 0, and last the condition as a
// one-entry list. The sources are fixed to the %0 and %1 that pFunction defines.
std::string pCompare(const char *Opcode, std::initializer_list<unsigned> A, std::initializer_list<unsigned> B,
                     const char *Target, unsigned Condition)
{
    return std::string(Opcode) + " %0, " + pList(A) + ", %1, " + pList(B) + ", " + Target + ", 0, " +
           pList({Condition});
}

TEST(DrovaneFPBranchFixup, OrderedComparesBecomeCompareAndBranch)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // The expected trailing immediate is spelled out as bits, so the packed layout is compared
    // too: the low byte is 0x20, the condition id starts at bit 8 and the M1 id at bit 16. The
    // casts widen the ids to 64 bits before the shifts.
    const std::string Trailing = std::to_string(0x20u | uint64_t(DROVANE_MOD_LT) << 8 | uint64_t(DROVANE_MOD_M1) << 16);
    const std::string TrailingGt =
        std::to_string(0x20u | uint64_t(DROVANE_MOD_GT) << 8 | uint64_t(DROVANE_MOD_M1) << 16);
    // In the first case the compare keeps lt and writes %2, while the new branch tests eq and goes
    // to %bb.2, the old unconditional target. Control reaches %bb.1, the old conditional target,
    // by falling through. Lane ids are translated on the way: H0 becomes 87 and H1 becomes 91 in
    // the compare's lists.
    struct Case {
        const char *Name;
        std::string Branch;
        std::vector<std::string> Present;
    } Cases[] = {
        {"390 lt: lanes to both halves, a branch on h0",
         pCompare("DRV0390", {DROVANE_MOD_H0}, {DROVANE_MOD_H1}, "%bb.1", DROVANE_MOD_LT),
         {"%2:gpregs = DRV0767 %0, " + pList({87}) + ", %1, " + pList({91}) + ", " + Trailing,
          "DRV0380 %2, " + pList({DROVANE_MOD_H0}) + ", %bb.2, 0, " + pList({DROVANE_MOD_EQ})}},
        {"391 gt: lanes kept, a source without one gets the empty list, no modifier on the branch",
         pCompare("DRV0391", {DROVANE_MOD_H1}, {}, "%bb.1", DROVANE_MOD_GT),
         {"%2:gpregs = DRV0765 %0, " + pList({DROVANE_MOD_H1}) + ", %1, 0, " + TrailingGt,
          "DRV0381 %2, 0, %bb.2, 0, " + pList({DROVANE_MOD_EQ})}},
        {"ge and le are ordered too", pCompare("DRV0390", {}, {}, "%bb.1", 83), {"DRV0767 %0, 0, %1, 0, ", "DRV0380"}},
        {"le", pCompare("DRV0391", {}, {}, "%bb.1", 102), {"DRV0765 %0, 0, %1, 0, ", "DRV0381"}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The tail is the unconditional branch to the other block. Together with a conditional
        // target of bb.1, the next block in layout, it gives the shape that the pass rewrites.
        VexaMirRun Run = vexa_mir_run(*TM, pFunction(C.Branch, "DRV0548 %bb.2, 0, 0"), {"drovane-fp-branch-fixup"});
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        // Fragments may stop early: the ge and le cases end before the trailing immediate, so they
        // check the opcode and sources but not the packed condition.
        for (const std::string &P : C.Present)
            EXPECT_NE(Run.Mir.find(P), std::string::npos) << P << "\n" << Run.Mir;
        // The unconditional branch has to go as well, since its target has moved into the new
        // conditional branch and bb.1 is reached by falling through.
        EXPECT_EQ(Run.Mir.find("DRV0548"), std::string::npos) << Run.Mir;
        EXPECT_EQ(Run.Mir.find("DRV0390 "), std::string::npos) << Run.Mir;
        EXPECT_EQ(Run.Mir.find("DRV0391 "), std::string::npos) << Run.Mir;
    }
}

TEST(DrovaneFPBranchFixup, OtherShapesStayAsTheyAre)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // Each row breaks one condition of the rewrite: the kind of condition, the target being the
    // layout successor, a block that analyzeBranch understands, or a floating-point opcode.
    struct Case {
        const char *Name;
        std::string Mir;
    } Cases[] = {
        {"eq", pFunction(pCompare("DRV0390", {}, {}, "%bb.1", DROVANE_MOD_EQ), "DRV0548 %bb.2, 0, 0")},
        {"ne", pFunction(pCompare("DRV0391", {}, {}, "%bb.1", 113), "DRV0548 %bb.2, 0, 0")},
        {"a target other than the layout successor",
         pFunction(pCompare("DRV0390", {}, {}, "%bb.2", DROVANE_MOD_LT), "DRV0548 %bb.1, 0, 0")},
        {"a lone conditional branch falling through",
         pFunction(pCompare("DRV0390", {}, {}, "%bb.2", DROVANE_MOD_LT), "")},
        {"a block analyzeBranch refuses (an indirect branch)",
         pFunction(pCompare("DRV0390", {}, {}, "%bb.1", DROVANE_MOD_LT), "DRV1131 %0, 0, 0")},
        {"an integer compare-and-branch",
         pFunction("DRV0392 %0, 0, %1, 0, %bb.1, 0, " + pList({DROVANE_MOD_LT}), "DRV0548 %bb.2, 0, 0")},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The reference is the same text parsed and printed with no pass run. The raw input would
        // not do, because the printer lays a function out in its own way.
        VexaMirRun Before = vexa_mir_run(*TM, C.Mir, {});
        VexaMirRun Run = vexa_mir_run(*TM, C.Mir, {"drovane-fp-branch-fixup"});
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        EXPECT_EQ(Run.Mir, Before.Mir);
    }
}

// Supplies an empty function "f" to build into. No verifier runs on it, so the tests below may
// write instructions that are checked only for the shape of their operands.
struct BuilderFunction : DrovaneMachineFunction {
    BuilderFunction() { machine("f"); }
    // Builders from separate calls keep their own cursor and flags but write into the same block
    // and register info. At is the instruction that new ones are placed before.
    DrovaneInstrBuilder builder(MachineInstr *At = nullptr)
    {
        return DrovaneInstrBuilder(*MBB, At, DebugLoc(), *MF->getSubtarget().getInstrInfo(), MF->getRegInfo(), Ctx);
    }
};

TEST(DrovaneInstrBuilder, OperandsFollowTheRoles)
{
    BuilderFunction Fn;
    ASSERT_NE(Fn.MF, nullptr);
    DrovaneInstrBuilder B = Fn.builder();
    // A builder starts in the finished state, with no descriptor and its cursor at the end values;
    // begin or beginWithResult has to come before any operand.
    EXPECT_TRUE(B.Finished);
    EXPECT_EQ(B.Desc, nullptr);
    EXPECT_EQ(B.Cursor.filter, uint32_t(DROVANE_FILTER_DONE));
    EXPECT_EQ(B.Cursor.role, uint32_t(DROVANE_ROLE_END));

    // Zero is no virtual register, so a nonzero value afterwards shows that beginWithResult
    // created one and handed it back.
    uint32_t R = 0;
    B.beginWithResult(Drovane::DRV0767, &R);
    ASSERT_NE(R, 0u);
    EXPECT_EQ(Fn.MF->getRegInfo().getRegClass(R), &Drovane::GPRegsRegClass);
    EXPECT_FALSE(B.Finished);
    // A killed source becomes a plain use.
    MachineOperand Src = MachineOperand::CreateReg(R, false, false, true);
    // A source takes two operands, the register and its modifier list. With one result, two
    // sources and the trailing list that makes 1 + 2 + 2 + 1 = 6.
    B.addOperand(Src, DROVANE_MOD_H1);
    B.addReg(R, 0);
    // Both source roles are filled, so the cursor is at its end although the instruction is still
    // open; the trailing operand is left to finish.
    EXPECT_TRUE(B.Cursor.atEnd());
    // Pushed after the instruction was begun, yet it still counts, because flags are applied in
    // finish.
    B.FlagStack.push_back(MachineInstr::FmNoNans);
    B.finish(DROVANE_MOD_EQ);
    EXPECT_TRUE(B.Finished);
    // Bound to the instruction and not to the builder: B.MI moves on at the next begin, while MI
    // is used below as an insertion point.
    MachineInstr &MI = *B.MI;
    ASSERT_EQ(MI.getNumOperands(), 6u);
    EXPECT_TRUE(MI.getOperand(0).isDef());
    EXPECT_FALSE(MI.getOperand(1).isKill());
    EXPECT_EQ(MI.getOperand(2).getImm(), int64_t(drovane_modlist_make({DROVANE_MOD_H1})));
    EXPECT_EQ(MI.getOperand(4).getImm(), 0);
    EXPECT_EQ(MI.getOperand(5).getImm(), int64_t(drovane_modlist_make({DROVANE_MOD_EQ})));
    EXPECT_EQ(MI.getFlags(), unsigned(MachineInstr::FmNoNans));

    // No sources and no trailing operand: finish adds nothing but still
    // applies the flags.
    B.begin(Drovane::DRV0985);
    EXPECT_TRUE(B.Cursor.atEnd());
    B.finish(DROVANE_MOD_EQ);
    EXPECT_TRUE(B.Finished);
    EXPECT_EQ(B.MI->getNumOperands(), 0u);
    // The flag pushed for the first instruction was not popped, so it applies to this one too.
    EXPECT_EQ(B.MI->getFlags(), unsigned(MachineInstr::FmNoNans));

    // A 64-bit opcode gets a 64-bit result; new instructions go before the
    // insertion point.
    uint32_t Wide = 0;
    DrovaneInstrBuilder Before = Fn.builder(&MI);
    Before.beginWithResult(Drovane::DRV0806, &Wide).finish(0);
    EXPECT_EQ(Fn.MF->getRegInfo().getRegClass(Wide), &Drovane::GP64RegsRegClass);
    // The new instruction sits directly before MI, with nothing between them.
    EXPECT_EQ(&*std::next(Before.MI->getIterator()), &MI);
    // A block operand is copied whole.
    B.begin(Drovane::DRV0380).addReg(R, DROVANE_MOD_H0).addOperand(MachineOperand::CreateMBB(Fn.MBB), 0).finish(0);
    // Register, its list, block, the 0 that follows the block, and the trailing operand.
    ASSERT_EQ(B.MI->getNumOperands(), 5u);
    EXPECT_TRUE(B.MI->getOperand(2).isMBB());
}

TEST(DrovaneInstrBuilder, InserterOperationsWriteTheirOperandKinds)
{
    BuilderFunction Fn;
    ASSERT_NE(Fn.MF, nullptr);
    MachineRegisterInfo &MRI = Fn.MF->getRegInfo();
    // One register of each width, because addLow and addHigh read one 32-bit word of a 64-bit
    // register through subreg_0 and subreg_1.
    Register Wide = MRI.createVirtualRegister(&Drovane::GP64RegsRegClass);
    Register Narrow = MRI.createVirtualRegister(&Drovane::GPRegsRegClass);
    DrovaneInstrBuilder B = Fn.builder();

    // Word reads keep their sub-register; code 0 is the empty list.
    B.begin(Drovane::DRV0767).addDef(Narrow).addLow(Wide, DROVANE_MOD_H1).addHigh(Wide, 0).finish(0);
    MachineInstr *MI = B.MI;
    // addDef writes a single operand without a list, so the sources start at index 1 and their
    // lists are at 2 and 4.
    ASSERT_EQ(MI->getNumOperands(), 6u);
    EXPECT_TRUE(MI->getOperand(0).isDef());
    EXPECT_EQ(MI->getOperand(0).getSubReg(), 0u);
    EXPECT_EQ(MI->getOperand(1).getReg(), Wide);
    EXPECT_FALSE(MI->getOperand(1).isDef());
    EXPECT_EQ(MI->getOperand(1).getSubReg(), unsigned(Drovane::subreg_0));
    EXPECT_EQ(MI->getOperand(2).getImm(), int64_t(drovane_modlist_one(DROVANE_MOD_H1)));
    EXPECT_EQ(MI->getOperand(3).getSubReg(), unsigned(Drovane::subreg_1));
    EXPECT_EQ(MI->getOperand(4).getImm(), 0);

    // Code 114 on a register; an immediate gets the empty list.
    B.begin(Drovane::DRV0767).addDef(Narrow).addRegWithCode114(Narrow).addImm(-7).finish(0);
    MI = B.MI;
    ASSERT_EQ(MI->getNumOperands(), 6u);
    EXPECT_EQ(MI->getOperand(1).getSubReg(), 0u);
    EXPECT_EQ(MI->getOperand(2).getImm(), int64_t(drovane_modlist_one(114)));
    EXPECT_EQ(MI->getOperand(3).getImm(), -7);
    EXPECT_EQ(MI->getOperand(4).getImm(), 0);

    // A block operand takes the same place as one given whole.
    B.begin(Drovane::DRV0380).addReg(Narrow).addMBB(Fn.MBB).finish(0);
    // Called without a code, addReg still writes a list operand, the empty one, which keeps the
    // block at index 2.
    ASSERT_EQ(B.MI->getNumOperands(), 5u);
    EXPECT_EQ(B.MI->getOperand(2).getMBB(), Fn.MBB);
    EXPECT_EQ(B.MI->getOperand(1).getImm(), 0);

    // Nothing is written once the instruction is finished.
    B.addDef(Narrow).addImm(1);
    EXPECT_EQ(B.MI->getNumOperands(), 5u);
}

} // namespace
