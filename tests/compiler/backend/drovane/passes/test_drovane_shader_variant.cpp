// "DrovaneNoATestVariant" on machine functions whose records ask for
// variant masks: in-place edits, clones, the mask rewrite of a function the
// edit does not fit, and the clone through the rest of the machine passes.

#include "compiler/backend/drovane/passes/vexa_drovane_shader_variant.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Function f with the fields Fields, the entry block's Entry lines, then
// a copy of live-in R1 into %0 and an alpha test (1084, message type 0) of
// it into %1, then Blocks.
std::string pFunction(const std::string &Fields, const std::string &Entry, const std::string &Blocks = "")
{
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\n" + Fields +
           "body: |\n  bb.0:\n" + Entry +
           "    liveins: $r1\n    %0:gpregs = COPY $r1\n    %1:gpregs = DRV1084 %0, 0, %0, 0, 0\n" + Blocks + "...\n";
}

// f with a blend (1086, type 2) after the alpha test, then Extra and the end.
std::string pShader(const std::string &Extra = "")
{
    return pFunction("", "", "    %2:gpregs = DRV1086 %1, 0, %0, 0, 0\n" + Extra + "    DRV1132 0\n");
}

// What a run left of each function, seen by the step after the passes.
struct Seen {
    std::vector<uint32_t> Masks;
    uint32_t Done = 0, AuxIdx = 0;
    std::string Resume;
    unsigned Blocks = 0;
    unsigned Copies = 0, AlphaTests = 0;
    std::vector<unsigned> BlockSizes;
};

struct VariantRun {
    VexaMirRun Run;
    // By function name, in module order.
    std::vector<std::string> Order;
    std::map<std::string, Seen> Functions;
};

// The record of f asks for Masks; Done and AuxIdx preset its done mask and
// its auxiliary-binary index.
VariantRun pRun(const std::string &Mir, const char *Masks, std::vector<const char *> Passes = {"DrovaneNoATestVariant"},
                uint32_t Done = 0, uint32_t AuxIdx = 0)
{
    static std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    VariantRun Out;
    vexa::VexaContext Ctx;
    VexaMirHooks Hooks;
    Hooks.Prepare = [&](Module &M) {
        Function &F = *M.getFunction("f");
        vexa::VexaFunctionMetadataAccess Access(Ctx, F);
        ASSERT_TRUE(Access);
        ASSERT_TRUE(Access.setVariantFlags(Masks, strlen(Masks)));
        vexa::VexaFunctionMetadata *R = vexa::getFunctionMD(F).getRecord();
        ASSERT_NE(R, nullptr);
        R->variants_done = Done;
        R->aux_idx = AuxIdx;
    };
    Hooks.Step = [&](MachineFunction &MF) {
        std::string Name = MF.getName().str();
        Out.Order.push_back(Name);
        Seen &S = Out.Functions[Name];
        const vexa::VexaFunctionMetadata *R = vexa::getFunctionMD(MF.getFunction()).getRecord();
        ASSERT_NE(R, nullptr);
        ASSERT_NE(R->fnmd, nullptr);
        for (uint32_t I = 0; I < R->fnmd->nof_tvar; ++I)
            S.Masks.push_back(R->fnmd->tvar[I]);
        S.Done = R->variants_done;
        S.AuxIdx = R->aux_idx;
        S.Resume.assign(reinterpret_cast<const char *>(R->fnmd->late_codegen.data), R->fnmd->late_codegen.size);
        for (MachineBasicBlock &MBB : MF) {
            ++S.Blocks;
            S.BlockSizes.push_back(static_cast<unsigned>(MBB.size()));
            for (MachineInstr &MI : MBB) {
                S.Copies += MI.isCopy() && MI.getOperand(1).getReg().isVirtual();
                S.AlphaTests += MI.getOpcode() == drovane_opcode(1084);
            }
        }
    };
    Out.Run = vexa_mir_run(Ctx, *TM, Mir, Passes, Hooks);
    return Out;
}

using Masks = std::vector<uint32_t>;

// The printed clone after a run on Mir asking for {0, 0x1000}: the text
// from the clone's name on, empty (with the failure reported) when the
// run or the clone went wrong.
std::string pCloneText(const std::string &Mir)
{
    VariantRun V = pRun(Mir, "0$0x1000");
    EXPECT_TRUE(V.Run.Ran) << V.Run.Errors;
    EXPECT_EQ(V.Run.VerifyFailures, 0u) << V.Run.Errors;
    EXPECT_EQ(V.Order, std::vector<std::string>({"f", "f__noatest"}));
    size_t Clone = V.Run.Mir.find("name:            f__noatest");
    EXPECT_NE(Clone, std::string::npos) << V.Run.Mir;
    return Clone == std::string::npos ? std::string() : V.Run.Mir.substr(Clone);
}

TEST(DrovaneNoATestVariant, EveryMaskWithTheBitEditsTheFunctionInPlace)
{
    VariantRun V = pRun(pShader(), "0x1000");
    ASSERT_TRUE(V.Run.Ran) << V.Run.Errors;
    EXPECT_EQ(V.Run.VerifyFailures, 0u) << V.Run.Errors;
    ASSERT_EQ(V.Order, std::vector<std::string>({"f__noatest"}));
    const Seen &F = V.Functions["f__noatest"];
    EXPECT_EQ(F.Masks, Masks({0x1000}));
    EXPECT_EQ(F.Done, 0x1000u);
    EXPECT_EQ(F.AlphaTests, 0u);
    EXPECT_EQ(F.Copies, 1u);
    // The test became destination := source 0; its modifiers and the
    // second source are gone.
    EXPECT_NE(V.Run.Mir.find("%1:gpregs = COPY %0"), std::string::npos) << V.Run.Mir;
    EXPECT_NE(V.Run.Mir.find("DRV1086"), std::string::npos) << V.Run.Mir;
    // An in-place edit needs no resume point.
    EXPECT_EQ(F.Resume, "");
}

TEST(DrovaneNoATestVariant, MasksWithoutTheBitKeepTheFunctionAndTheOthersGoToAClone)
{
    VariantRun V = pRun(pShader(), "0$0x1000$0x1001");
    ASSERT_TRUE(V.Run.Ran) << V.Run.Errors;
    EXPECT_EQ(V.Run.VerifyFailures, 0u) << V.Run.Errors;
    // The clone follows the function in the module.
    ASSERT_EQ(V.Order, std::vector<std::string>({"f", "f__noatest"}));
    const Seen &F = V.Functions["f"];
    const Seen &C = V.Functions["f__noatest"];
    EXPECT_EQ(F.Masks, Masks({0}));
    EXPECT_EQ(F.Done, 0u);
    EXPECT_EQ(F.AlphaTests, 1u);
    EXPECT_EQ(F.Copies, 0u);
    EXPECT_EQ(C.Masks, Masks({0x1000, 0x1001}));
    EXPECT_EQ(C.Done, 0x1000u);
    EXPECT_EQ(C.AlphaTests, 0u);
    EXPECT_EQ(C.Copies, 1u);
    // The back end's pass manager resumes the clone after the pass.
    EXPECT_EQ(C.Resume, "__noatest");
    EXPECT_EQ(F.Resume, "");
}

TEST(DrovaneNoATestVariant, AFunctionTheEditDoesNotFitLosesTheBit)
{
    auto Moves = [](int N) {
        std::string Text;
        for (int I = 0; I < N; ++I)
            Text += "    %" + std::to_string(10 + I) + ":gpregs = DRV0979 1, 0, 0\n";
        return Text;
    };
    const struct Case {
        const char *Name;
        std::string Extra;
        bool Eligible;
    } Cases[] = {
        {"four instructions, one blend", "", true},
        // The live-in copy, the test, the blend and the end, and the moves.
        {"32 instructions", Moves(28), true},
        {"33 instructions", Moves(29), false},
        {"two blends", "    %3:gpregs = DRV1086 %2, 0, %0, 0, 0\n", false},
        {"opcode 407", "    %4:gp64regs = IMPLICIT_DEF\n    %5:gp64regs = DRV0407 %4, 0, %4, 0, 0\n", false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        VariantRun V = pRun(pShader(C.Extra), "0x1000$0x1003");
        ASSERT_TRUE(V.Run.Ran) << V.Run.Errors;
        EXPECT_EQ(V.Run.VerifyFailures, 0u) << V.Run.Errors;
        if (C.Eligible) {
            EXPECT_EQ(V.Order, std::vector<std::string>({"f__noatest"}));
            EXPECT_EQ(V.Functions["f__noatest"].Masks, Masks({0x1000, 0x1003}));
            continue;
        }
        ASSERT_EQ(V.Order, std::vector<std::string>({"f"}));
        const Seen &F = V.Functions["f"];
        EXPECT_EQ(F.Masks, Masks({0x0003}));
        EXPECT_EQ(F.Done, 0u);
        EXPECT_EQ(F.AlphaTests, 1u);
    }
}

TEST(DrovaneNoATestVariant, MasksWithoutTheBitLeaveEverythingAsItWas)
{
    VariantRun V = pRun(pShader(), "0$0x3");
    ASSERT_TRUE(V.Run.Ran) << V.Run.Errors;
    ASSERT_EQ(V.Order, std::vector<std::string>({"f"}));
    EXPECT_EQ(V.Functions["f"].Masks, Masks({0, 3}));
    EXPECT_EQ(V.Functions["f"].AlphaTests, 1u);
}

TEST(DrovaneNoATestVariant, TheDoneBitMakesASecondRunANoOp)
{
    VariantRun V = pRun(pShader(), "0x1000", {"DrovaneNoATestVariant", "DrovaneNoATestVariant"});
    ASSERT_TRUE(V.Run.Ran) << V.Run.Errors;
    EXPECT_EQ(V.Order, std::vector<std::string>({"f__noatest"}));
    VariantRun W = pRun(pShader(), "0$0x1000", {"DrovaneNoATestVariant", "DrovaneNoATestVariant"});
    ASSERT_TRUE(W.Run.Ran) << W.Run.Errors;
    // The clone is made done, so it is never cloned again.
    EXPECT_EQ(W.Order, std::vector<std::string>({"f", "f__noatest"}));
}

TEST(DrovaneNoATestVariant, TheDoneMaskIsARecordFieldOfItsOwnThatTheCloneCarries)
{
    // Another variant already made from f: the clone's copy of the record
    // keeps it and adds its own bit. The binary's auxiliary index is left
    // alone.
    VariantRun V = pRun(pShader(), "0$0x1000", {"DrovaneNoATestVariant"}, 0x1, 7);
    ASSERT_TRUE(V.Run.Ran) << V.Run.Errors;
    ASSERT_EQ(V.Order, std::vector<std::string>({"f", "f__noatest"}));
    EXPECT_EQ(V.Functions["f"].Done, 0x1u);
    EXPECT_EQ(V.Functions["f__noatest"].Done, 0x1001u);
    EXPECT_EQ(V.Functions["f"].AuxIdx, 7u);
    EXPECT_EQ(V.Functions["f__noatest"].AuxIdx, 7u);

    VariantRun W = pRun(pShader(), "0x1000", {"DrovaneNoATestVariant"}, 0, 7);
    ASSERT_TRUE(W.Run.Ran) << W.Run.Errors;
    EXPECT_EQ(W.Functions["f__noatest"].Done, 0x1000u);
    EXPECT_EQ(W.Functions["f__noatest"].AuxIdx, 7u);
}

TEST(DrovaneNoATestVariant, AFunctionAlreadyDoneIsLeftAlone)
{
    for (const char *Masks : {"0x1000", "0$0x1000"}) {
        SCOPED_TRACE(Masks);
        VariantRun V = pRun(pShader(), Masks, {"DrovaneNoATestVariant"}, 0x1000);
        ASSERT_TRUE(V.Run.Ran) << V.Run.Errors;
        ASSERT_EQ(V.Order, std::vector<std::string>({"f"}));
        EXPECT_EQ(V.Functions["f"].AlphaTests, 1u);
        EXPECT_EQ(V.Functions["f"].Done, 0x1000u);
        EXPECT_EQ(V.Functions["f"].Masks.size(), std::string(Masks) == "0x1000" ? 1u : 2u);
    }
}

TEST(DrovaneNoATestVariant, TheCloneKeepsTheIncomingRegisters)
{
    // The function's incoming register, with its virtual register mapped
    // into the clone.
    std::string Mir = pFunction("liveins:\n  - { reg: '$r1', virtual-reg: '%0' }\n", "", "    DRV1132 0\n");
    std::string Text = pCloneText(Mir);
    ASSERT_FALSE(Text.empty());
    EXPECT_NE(Text.find("liveins:\n  - { reg: '$r1', virtual-reg: '%0' }"), std::string::npos) << Text;
}

TEST(DrovaneNoATestVariant, TheCloneKeepsItsConstantsAndJumpTables)
{
    std::string Mir = pFunction("constants:\n  - { id: 0, value: 'float 2.500000e+00', alignment: 4 }\n"
                                "  - { id: 1, value: 'i32 7', alignment: 8 }\n"
                                "jumpTable:\n  kind: block-address\n  entries:\n"
                                "    - { id: 0, blocks: [ '%bb.1', '%bb.0' ] }\n",
                                "    successors: %bb.1\n",
                                "    %2:gpregs = DRV0979 %const.1, 0, 0\n    %3:gpregs = DRV0979 %jump-table.0, 0, 0\n"
                                "  bb.1:\n    DRV1132 0\n");
    std::string Text = pCloneText(Mir);
    ASSERT_FALSE(Text.empty());
    // Same entries at the same indices, the table's blocks the clone's own.
    EXPECT_NE(Text.find("value:           'float 2.500000e+00'"), std::string::npos) << Text;
    EXPECT_NE(Text.find("value:           i32 7\n    alignment:       8"), std::string::npos) << Text;
    EXPECT_NE(Text.find("DRV0979 %const.1, 0, 0"), std::string::npos) << Text;
    EXPECT_NE(Text.find("blocks:          [ '%bb.1', '%bb.0' ]"), std::string::npos) << Text;
    EXPECT_NE(Text.find("DRV0979 %jump-table.0, 0, 0"), std::string::npos) << Text;
}

TEST(DrovaneNoATestVariant, BlocksUnreachableFromTheEntryStayEmptyInTheClone)
{
    std::string Mir = pFunction("", "    successors: %bb.1\n",
                                "  bb.1:\n    DRV1132 0\n  bb.2:\n    %2:gpregs = DRV0979 1, 0, 0\n    DRV1132 0\n");
    VariantRun V = pRun(Mir, "0$0x1000");
    ASSERT_TRUE(V.Run.Ran) << V.Run.Errors;
    EXPECT_EQ(V.Run.VerifyFailures, 0u) << V.Run.Errors;
    ASSERT_EQ(V.Order, std::vector<std::string>({"f", "f__noatest"}));
    EXPECT_EQ(V.Functions["f"].BlockSizes, std::vector<unsigned>({2, 1, 2}));
    // Entry: the live-in copy and the alpha test's copy.
    EXPECT_EQ(V.Functions["f__noatest"].BlockSizes, std::vector<unsigned>({2, 1, 0}));
}

TEST(DrovaneNoATestVariant, TheCloneKeepsFrameObjectsAndMemoryOperands)
{
    std::string Mir =
        pFunction("stack:\n  - { id: 0, size: 16, alignment: 8 }\n", "",
                  "    %2:gpregs = DRV1094 %0, 0, %1, 0, %1, 0, 0 :: (volatile load (s32) from %stack.0, align 8)\n"
                  "    DRV1132 0\n");
    std::string Text = pCloneText(Mir);
    ASSERT_FALSE(Text.empty());
    // The frame object at its index, and the access with its flags, size
    // and alignment, in the clone's own function.
    EXPECT_NE(Text.find("size: 16, alignment: 8"), std::string::npos) << Text;
    EXPECT_NE(Text.find(":: (volatile load (s32) from %stack.0, align 8)"), std::string::npos) << Text;
}

TEST(DrovaneNoATestVariant, TheCloneGoesThroughTheRestOfThePipeline)
{
    VariantRun V = pRun(pShader(), "0$0x1000",
                        {"DrovaneNoATestVariant", "DrovaneIndependentSubregs", "dead-mi-elimination",
                         "phi-node-elimination", "twoaddressinstruction", "regallocfast", "DrovaneInstrPatcher"});
    ASSERT_TRUE(V.Run.Ran) << V.Run.Errors;
    EXPECT_EQ(V.Run.VerifyFailures, 0u) << V.Run.Errors;
    ASSERT_EQ(V.Order, std::vector<std::string>({"f", "f__noatest"}));
    // Both functions are allocated: no virtual register is left.
    EXPECT_EQ(V.Run.Mir.find("%"), std::string::npos) << V.Run.Mir;
    EXPECT_NE(V.Run.Mir.find("name:            f__noatest"), std::string::npos) << V.Run.Mir;
}

} // namespace
