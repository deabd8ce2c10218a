// VexaPreRegAlloc: the reserved registers recomputed, no change reported.

#include "compiler/backend/passes/prepare/vexa_passes_pre_regalloc.h"

#include "tests/compiler/backend/passes/passes_machine.h"
#include "tests/compiler/llvm-changes/llx_machine.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

using namespace llvm;

namespace {

// Scans the target's registers for an exact name match. If nothing matches, it returns the
// default, invalid MCRegister, so the caller checks isValid() before using the result.
MCRegister registerNamed(const TargetRegisterInfo &TRI, StringRef Name)
{
    // Number 0 is LLVM's "no register", so the scan starts at 1.
    for (unsigned R = 1; R < TRI.getNumRegs(); ++R)
        if (Name == TRI.getName(R))
            return MCRegister(R);
    return MCRegister();
}

// x86-64 reserves the frame pointer only in functions that need one: a
// variable-sized object makes it reserved.
TEST(PassesPreRegAlloc, TheReservedSetIsRecomputedAndNoChangeIsReported)
{
    PassesMachine Machine(kLlxVoidFunctionMir);
    ASSERT_TRUE(Machine.ok());
    MachineFunction &MF = Machine.function("f");
    MachineRegisterInfo &MRI = MF.getRegInfo();
    const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
    const MCRegister RBP = registerNamed(TRI, "RBP");
    ASSERT_TRUE(RBP.isValid());

    // This freeze sets the baseline: RBP has to be unreserved here, or finding it reserved after
    // the pass would prove nothing.
    MRI.freezeReservedRegs(MF);
    ASSERT_FALSE(MRI.isReserved(RBP));
    // This changes only the frame information. The frozen set stays as it was until something
    // freezes it again, which is what the pass run has to do.
    MF.getFrameInfo().CreateVariableSizedObject(Align(8), nullptr);

    EXPECT_FALSE(Machine.run({vexa::createVexaPreRegAllocPass()}));
    EXPECT_TRUE(MRI.isReserved(RBP));
    // A copy, not a reference, because the next run recomputes the set inside MRI.
    const BitVector AfterFirst = MRI.getReservedRegs();

    // The frame has not changed since the first run, so a second run must arrive at the same set.
    vexa::VexaPreRegAlloc Again;
    EXPECT_FALSE(Again.runOnMachineFunction(MF));
    EXPECT_EQ(MRI.getReservedRegs(), AfterFirst);
}

TEST(PassesPreRegAlloc, ThePassIsFoundByItsArgumentAndPreservesAll)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaPreRegAlloc"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), StringRef(""));
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    EXPECT_FALSE(Info->isAnalysisGroup());
    // LLVM identifies a legacy pass by the address of its static ID, so the pointers are compared
    // and not the values.
    EXPECT_EQ(Info->getTypeInfo(), &vexa::VexaPreRegAlloc::ID);
    std::unique_ptr<Pass> P(Info->createPass());
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->getPassName(), StringRef("Vexa Pre-RegAlloc"));
    AnalysisUsage AU;
    P->getAnalysisUsage(AU);
    EXPECT_TRUE(AU.getPreservesAll());
}

} // namespace
