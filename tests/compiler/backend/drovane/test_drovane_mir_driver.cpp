// Machine functions of the Drovane target through the MIR test driver: the
// target machine's objects are enough for MIR to be read, the registered
// passes to run and the verifier to pass.

#include "drovane_machine.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/Pass.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace llvm;

namespace {

const char VoidFunction[] = R"(
--- |
  define void @f() { ret void }
...
---
name: f
tracksRegLiveness: true
body: |
  bb.0:
...
)";

TEST(DrovaneMirDriver, AVoidFunctionReachesMirAndVerifies)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    VexaMirRun Run = vexa_mir_run(*TM, VoidFunction, {"DrovaneHWIssues", "DrovaneFinalize", "DrovaneStaticInstrCount"});
    EXPECT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    EXPECT_NE(Run.Mir.find("name:            f"), std::string::npos) << Run.Mir;
    EXPECT_NE(Run.Mir.find("bb.0"), std::string::npos) << Run.Mir;
}

TEST(DrovaneMirDriver, StopsAfterTheNamedPass)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // The name after the stop point is never looked up.
    VexaMirRun Run = vexa_mir_run(*TM, VoidFunction, {"DrovaneFinalize", "no-such-pass"}, "DrovaneFinalize");
    EXPECT_TRUE(Run.Ran) << Run.Errors;
    VexaMirRun Unknown = vexa_mir_run(*TM, VoidFunction, {"DrovaneFinalize", "no-such-pass"});
    EXPECT_FALSE(Unknown.Ran);
    EXPECT_NE(Unknown.Errors.find("no pass named no-such-pass"), std::string::npos);
}

// Breaks the function: a copy reads a virtual register nothing defines.
class BreakingPass : public MachineFunctionPass {
  public:
    static char ID;
    BreakingPass() : MachineFunctionPass(ID) {}
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        MachineRegisterInfo &MRI = MF.getRegInfo();
        const TargetRegisterClass *RC = &Drovane::GPRegsRegClass;
        Register Def = MRI.createVirtualRegister(RC);
        Register Undefined = MRI.createVirtualRegister(RC);
        MachineBasicBlock &MBB = MF.front();
        BuildMI(MBB, MBB.end(), DebugLoc(), MF.getSubtarget().getInstrInfo()->get(TargetOpcode::COPY), Def)
            .addReg(Undefined);
        return true;
    }
};
char BreakingPass::ID = 0;
RegisterPass<BreakingPass> BreakingPassRegistration("test-drovane-break", "", false, false);

TEST(DrovaneMirDriver, VerifierFindingsAreCountedNotFatal)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    VexaMirRun Run = vexa_mir_run(*TM, VoidFunction, {"DrovaneFinalize", "test-drovane-break", "DrovaneFinalize"});
    EXPECT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 2u) << Run.Errors;
    EXPECT_NE(Run.Errors.find("after test-drovane-break"), std::string::npos);
    EXPECT_NE(Run.Mir.find("COPY"), std::string::npos);
    // Text that is no MIR ends in a diagnostic.
    VexaMirRun Broken = vexa_mir_run(*TM, "---\nname: f\nbody: |\n  bb.0:\n    NOSUCHOP\n...\n", {});
    EXPECT_FALSE(Broken.Ran);
    EXPECT_FALSE(Broken.Errors.empty());
}

} // namespace
