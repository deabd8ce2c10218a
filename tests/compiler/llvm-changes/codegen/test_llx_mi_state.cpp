// The machine instructions' alternative opcode and unit class: initial
// values of new, cloned and recycled instructions, and the independence of
// the class, its flag and the descriptor.

#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "tests/compiler/llvm-changes/llx_machine.h"

#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

#include <gtest/gtest.h>

using namespace llvm;

namespace {

// Checks the alternative opcode, unit class and known flag that the vexa_mi accessors keep for a
// machine instruction. The fixture parses a small module, and tests make instructions in the first
// block of f with build(), give them non-initial values with determine(), then clone, move, erase
// or release and look at what is left. Values are held in a table per function, which TearDown
// releases while Mod still keeps the function alive.
class LlxMIState : public ::testing::Test {
  protected:
    LlxMachineModule Mod{kLlxVoidFunctionMir};
    MachineFunction *MF = nullptr;
    MachineBasicBlock *MBB = nullptr;
    const TargetInstrInfo *TII = nullptr;

    void SetUp() override
    {
        // On failure MF stays null and the test body is not run, but TearDown still is.
        ASSERT_TRUE(Mod.ok());
        MF = &Mod.function("f");
        MBB = &MF->front();
        TII = MF->getSubtarget().getInstrInfo();
    }
    void TearDown() override
    {
        if (MF != nullptr)
            vexa_mi_state_release(*MF);
    }

    // Inserts at the front of the block, so a later build() stands before an earlier one. KILL is
    // a target-independent opcode, which suits any subtarget.
    MachineInstr *build(unsigned Opcode = TargetOpcode::KILL)
    {
        return BuildMI(*MBB, MBB->begin(), DebugLoc(), TII->get(Opcode));
    }

    // The initial state is -1 for the opcode, class 0 and the flag down. Class 0 alone does not
    // say whether a class was determined; the flag does.
    static void expectInitial(const MachineInstr &MI)
    {
        EXPECT_EQ(vexa_mi::getAltOpcode(MI), -1);
        EXPECT_FALSE(vexa_mi::isUnitClassKnown(MI));
        EXPECT_EQ(vexa_mi::getUnitClass(MI), 0u);
    }

    // Picks three values that all differ from the initial ones, so a lost or leaked entry is
    // visible in each field.
    static void determine(MachineInstr &MI)
    {
        vexa_mi::setUnitClass(MI, 2);
        vexa_mi::setUnitClassKnown(MI);
        vexa_mi::setAltOpcode(MI, 77);
    }
};

TEST_F(LlxMIState, NewInstructionAndIndependentFields)
{
    MachineInstr *MI = build();
    expectInitial(*MI);
    vexa_mi::setUnitClass(*MI, 2);
    // Storing a class must not raise the flag; it has its own setter.
    EXPECT_FALSE(vexa_mi::isUnitClassKnown(*MI));
    EXPECT_EQ(vexa_mi::getAltOpcode(*MI), -1);
    vexa_mi::setUnitClassKnown(*MI);
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 2u);
    EXPECT_TRUE(vexa_mi::isUnitClassKnown(*MI));
    // Changing 2 to 7 must leave the flag up.
    vexa_mi::setUnitClass(*MI, 7);
    EXPECT_TRUE(vexa_mi::isUnitClassKnown(*MI));
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 7u);
    vexa_mi::setAltOpcode(*MI, -1);
    EXPECT_EQ(vexa_mi::getAltOpcode(*MI), -1);
    // Another instruction of the same function has its own entry.
    expectInitial(*build());
}

TEST_F(LlxMIState, CloneStartsFreshSourceKeepsValues)
{
    MachineInstr *Src = build();
    determine(*Src);
    MachineInstr *Copy = MF->CloneMachineInstr(Src);
    // The clone has to be in a block before it is checked: a detached instruction answers initial
    // values anyway, so the check would prove nothing.
    MBB->insert(MBB->begin(), Copy);
    expectInitial(*Copy);
    EXPECT_EQ(vexa_mi::getAltOpcode(*Src), 77);
    EXPECT_EQ(vexa_mi::getUnitClass(*Src), 2u);
    EXPECT_TRUE(vexa_mi::isUnitClassKnown(*Src));
    // Nothing of the new fields takes part in an instruction's identity.
    EXPECT_TRUE(Copy->isIdenticalTo(*Src));
}

TEST_F(LlxMIState, BundleClonesStartFresh)
{
    MachineInstr *A = build();
    MachineInstr *B = BuildMI(*MBB, std::next(A->getIterator()), DebugLoc(), TII->get(TargetOpcode::KILL));
    // The range is half-open, so it covers A and B. A BUNDLE header goes in front of them, making
    // three instructions.
    finalizeBundle(*MBB, A->getIterator(), std::next(B->getIterator()));
    MachineInstr *Head = &*MBB->begin();
    ASSERT_TRUE(Head->isBundle());
    expectInitial(*Head);
    determine(*Head);
    determine(*A);
    determine(*B);
    // The clone is inserted before Head, so walking from Clone to Head visits just the copies.
    MachineInstr &Clone = MF->cloneMachineInstrBundle(*MBB, MBB->begin(), *Head);
    ASSERT_TRUE(Clone.isBundle());
    unsigned Seen = 0;
    // getIterator gives an iterator that steps into bundles; a block's normal iterator would jump
    // over A and B.
    for (auto I = Clone.getIterator(), E = Head->getIterator(); I != E; ++I, ++Seen)
        expectInitial(*I);
    EXPECT_EQ(Seen, 3u);
    EXPECT_EQ(vexa_mi::getAltOpcode(*A), 77);
    EXPECT_EQ(vexa_mi::getUnitClass(*B), 2u);
}

TEST_F(LlxMIState, SetDescKeepsAllThree)
{
    MachineInstr *MI = build();
    determine(*MI);
    // Replaces the descriptor in place, so the instruction and its entry stay the same while the
    // opcode changes.
    MI->setDesc(TII->get(TargetOpcode::IMPLICIT_DEF));
    EXPECT_EQ(MI->getOpcode(), unsigned(TargetOpcode::IMPLICIT_DEF));
    EXPECT_EQ(vexa_mi::getAltOpcode(*MI), 77);
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 2u);
    EXPECT_TRUE(vexa_mi::isUnitClassKnown(*MI));
}

TEST_F(LlxMIState, RecycledAddressAnswersInitialValues)
{
    MachineInstr *MI = build();
    determine(*MI);
    const MachineInstr *Old = MI;
    MI->eraseFromParent();
    // The recycler hands the erased record out again first.
    MachineInstr *New = build();
    // Must hold for the test to mean anything: at a new address, initial values would not show
    // that the old entry was dropped.
    ASSERT_EQ(New, Old);
    expectInitial(*New);
}

TEST_F(LlxMIState, MovesWithinTheFunctionKeepValues)
{
    MachineInstr *MI = build();
    determine(*MI);
    MachineBasicBlock *Other = MF->CreateMachineBasicBlock();
    MF->push_back(Other);
    // A splice inside one function changes the block but keeps the entry.
    Other->splice(Other->end(), MBB, MI->getIterator());
    EXPECT_EQ(vexa_mi::getAltOpcode(*MI), 77);
    // Out of every block there is nowhere to keep them.
    MI->removeFromParent();
    expectInitial(*MI);
    // A write to a detached instruction is dropped, so the flag still reads false afterwards.
    vexa_mi::setUnitClassKnown(*MI);
    EXPECT_FALSE(vexa_mi::isUnitClassKnown(*MI));
    // Putting it back does not restore the 77 from before the removal.
    Other->push_back(MI);
    expectInitial(*MI);
}

TEST_F(LlxMIState, ReleaseDropsTheTable)
{
    MachineInstr *MI = build();
    determine(*MI);
    // TearDown releases again later, so release must cope with being called more than once for a
    // function.
    vexa_mi_state_release(*MF);
    expectInitial(*MI);
    // A new table is made on the next write, with its delegate.
    determine(*MI);
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 2u);
    // Erasing must still clear the entry after the table was remade; otherwise the next build()
    // could reuse the address and read the old values.
    MI->eraseFromParent();
    expectInitial(*build());
}

} // namespace
