// The PHI user hoisting of the Sylmark pre-pass, on Drovane machine code:
// the single user of a loop PHI moves above the loop-carried definition;
// PHIs and users that do not qualify are left.

#include "compiler/llvm-changes/ir/vexa_llx_phi_hoist.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/llvm-changes/llx_drovane_machine.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/CodeGen/MachineFunction.h>

#include <gtest/gtest.h>

#include <string>

using namespace llvm;

namespace {

// A one-block loop bb.1 whose PHI %1 takes %0 from the entry and %2 from
// the loop; Body stands between the loop-carried definition and the
// branch. With Three, a second entry block feeds the PHI too.
std::string pLoop(const std::string &Phi, const std::string &Body, bool Three = false)
{
    std::string Head = R"(--- |
  define void @f() !dbg !4 { ret void }
  !llvm.dbg.cu = !{!0}
  !llvm.module.flags = !{!3}
  !0 = distinct !DICompileUnit(language: DW_LANG_C99, file: !1, emissionKind: FullDebug)
  !1 = !DIFile(filename: "a.c", directory: "/")
  !3 = !{i32 2, !"Debug Info Version", i32 3}
  !4 = distinct !DISubprogram(name: "f", scope: !1, file: !1, unit: !0, spFlags: DISPFlagDefinition)
  !5 = !DILocalVariable(name: "x", scope: !4, file: !1)
  !6 = !DILocation(line: 1, scope: !4)
...
---
name: f
tracksRegLiveness: true
body: |
)";
    std::string Entry = Three ? "  bb.0:\n    successors: %bb.3, %bb.1\n    liveins: $r1, $d1\n"
                                "    %0:gpregs = COPY $r1\n    %7:gp64regs = COPY $d1\n    DRV0386 %bb.1, 0, 0\n"
                                "  bb.3:\n    successors: %bb.1\n    %6:gpregs = DRV0979 9, 0, 0\n"
                              : "  bb.0:\n    successors: %bb.1\n    liveins: $r1, $d1\n"
                                "    %0:gpregs = COPY $r1\n    %7:gp64regs = COPY $d1\n";
    return Head + Entry + "  bb.1:\n    successors: %bb.1, %bb.2\n    " + Phi + "\n    %2:gpregs = DRV0979 3, 0, 0\n" +
           Body + "    DRV0386 %bb.1, 0, 0\n  bb.2:\n    DRV0302\n...\n";
}

const char *const kPhi = "%1:gpregs = PHI %0, %bb.0, %2, %bb.1";
const char *const kUser = "    %3:gpregs = COPY %1\n    $r0 = COPY %3\n";

// A load reading %1 into a physical register (so that %1 is its only
// virtual register), with a memory operand of the given kind.
std::string pLoad(const char *Memory)
{
    return std::string("    INLINEASM &\"\", 8 /* mayload */, 10 /* regdef */, def $r5, 9 /* reguse */, %1 :: (") +
           Memory + " (s32))\n    %3:gpregs = COPY $r5\n";
}

struct HoistCase {
    const char *Name;
    std::string Mir;
    bool Moves;
};

TEST(LlxPhiHoist, TheSingleUserMovesAboveTheLoopCarriedDefinitionOnly)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    const HoistCase Cases[] = {
        {"a one-block loop's arithmetic user", pLoop(kPhi, kUser), true},
        {"an invariant load user", pLoop(kPhi, pLoad("dereferenceable invariant load")), true},
        {"three inputs", pLoop("%1:gpregs = PHI %0, %bb.0, %6, %bb.3, %2, %bb.1", kUser, true), false},
        {"a debug use besides the real one",
         pLoop(kPhi, "    DBG_VALUE %1, $noreg, !5, !DIExpression(), debug-location !6\n" + std::string(kUser)), false},
        {"a user reading a second virtual register",
         pLoop(kPhi, "    %3:gp64regs = REG_SEQUENCE %1, %subreg.subreg_0, %2, %subreg.subreg_1\n    $d0 = COPY %3\n"),
         false},
        {"a non-invariant load user", pLoop(kPhi, pLoad("load")), false},
        {"an undefined input", pLoop("%1:gpregs = PHI undef %0, %bb.0, %2, %bb.1", kUser), false},
        {"a user before the definition already",
         pLoop(kPhi, "").replace(pLoop(kPhi, "").find("    %2:gpregs = DRV0979 3"), 0, kUser), false},
    };
    for (const HoistCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        bool Moved = false;
        VexaMirHooks Hooks;
        Hooks.Step = [&](MachineFunction &MF) { Moved = vexa::vexa_phi_hoist_users(MF); };
        LLVMContext Ctx;
        VexaMirRun Run = vexa_mir_run(Ctx, *TM, C.Mir, {}, Hooks);
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        EXPECT_EQ(Moved, C.Moves);
        size_t User = Run.Mir.find(std::string(C.Name).find("load") != std::string::npos ? "INLINEASM" : "= COPY %");
        size_t Def = Run.Mir.find("DRV0979 3, 0, 0");
        ASSERT_NE(User, std::string::npos) << Run.Mir;
        ASSERT_NE(Def, std::string::npos) << Run.Mir;
        if (C.Moves) {
            EXPECT_LT(User, Def) << Run.Mir;
        }
    }
}

TEST(LlxPhiHoist, OnlySylmarkWithoutLivenessRunsThePrePass)
{
    const struct {
        const char *Triple;
        bool LV, LIS, Applies;
    } Cases[] = {{"sylmark---vbs2", false, false, true},  {"sylmark32---vbs2", false, false, true},
                 {"sylmark---vbs2", true, false, false},  {"sylmark---vbs2", false, true, false},
                 {"drovane---vbs2", false, false, false}, {"drovane32---vbs2", false, false, false}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Triple);
        std::unique_ptr<LLVMTargetMachine> TM = llx_drovane_machine_for(C.Triple);
        ASSERT_NE(TM, nullptr);
        bool Applies = !C.Applies;
        VexaMirHooks Hooks;
        Hooks.Step = [&](MachineFunction &MF) { Applies = vexa::vexa_phi_hoist_applies(MF, C.LV, C.LIS); };
        LLVMContext Ctx;
        VexaMirRun Run = vexa_mir_run(Ctx, *TM, pLoop(kPhi, kUser), {}, Hooks);
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Applies, C.Applies);
    }
}

} // namespace
