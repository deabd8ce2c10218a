// "DrovaneUpdateMode" on fragment machine functions under the verifier:
// which messages are collected, the mode chain, the preloads into the
// function's record, the hoist below the live-in copies, the type-13
// rewrites, and the descriptor rules.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/passes/vexa_drovane_update_mode.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/compiler/backend/drovane/drovane_sched_fixture.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// A packed modifier list of the identifiers.
std::string pList(std::initializer_list<unsigned> Ids)
{
    // The count sits from bit 4 up and the identifiers follow one per byte from bit 8, since K is
    // raised before it is used. {63} gives 0x10 | 0x3F00 = 0x3F10, printed as 16144; {62, 133}
    // gives 0x853E20. Order changes the number, so expected lists must name identifiers in the
    // order the pass writes them. At most seven fit, because an eighth would shift by 64.
    uint64_t L = uint64_t(Ids.size()) << 4;
    unsigned K = 0;
    for (unsigned Id : Ids)
        L |= uint64_t(Id) << (8 * ++K);
    return std::to_string(L);
}

std::string pFunction(const std::string &Body)
{
    // Unlike a helper that opens bb.0 itself, this one expects Body to bring its block labels,
    // successors, live-ins and terminators, since several tests need more than one block.
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n" + Body +
           "...\n";
}

// Identifiers: 62 center, 63 centroid, 67 clobber, 68 computed_lod, 69
// conditional, 78 f32, 133 retrieve, 143 sample, 149 skip, 155 store, 167 v2.
// 1422 is a type-14 message (families 124, 65, 118, 117), 1436 a type-13 one
// (115, 91, 113, 114), 1452 a type-14 one that allows family 43.
std::unique_ptr<DrovaneTargetMachine> pMachine(const char *Cpu = "Gx02.r0p3", const char *Features = "",
                                               uint32_t Kind = 2)
{
    // A failed creation is handed back as null for the caller's ASSERT_NE, because a fatal
    // assertion cannot be used in a function that returns a value. The shader kind has to be set
    // before the run, as it decides whether the pass does anything.
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", Cpu, Features);
    if (TM)
        drovane_set_shader_kind(TM.get(), Kind);
    return TM;
}

size_t pAt(const std::string &Mir, const std::string &Text)
{
    // A text that is not found is reported here and npos is returned. As npos is the largest
    // size_t, a following EXPECT_LT may pass or fail on it, so the first failure is the one to
    // read.
    size_t At = Mir.find(Text);
    EXPECT_NE(At, std::string::npos) << Text << "\n" << Mir;
    return At;
}

// Both messages have the same first operand, 5, and differ in the third, so the pass can let the
// second continue the mode of the first. The input never mentions the hidden register, so finding
// it in the output shows that the pass has worked.
const std::string TwoCentroids = "  bb.0:\n"
                                 "    %0:gpregs = DRV1422 5, 0, 1, 0, " +
                                 pList({63}) +
                                 "\n"
                                 "    %1:gpregs = DRV1422 5, 0, 2, 0, " +
                                 pList({63}) + "\n    DRV0302\n";

TEST(DrovaneUpdateMode, RunsOnlyForFragmentKindsAtTheOptimisingLevels)
{
    struct Case {
        const char *Name;
        uint32_t Kind;
        CodeGenOpt::Level Level;
        bool Runs;
    } Cases[] = {
        {"fragment kind 2 at Default", 2, CodeGenOpt::Default, true},
        {"fragment kind 10 at Aggressive", 10, CodeGenOpt::Aggressive, true},
        {"per-fragment kind 7", 7, CodeGenOpt::Default, true},
        {"vertex kind 1", 1, CodeGenOpt::Default, false},
        {"compute kind 11", 11, CodeGenOpt::Default, false},
        {"fragment at None", 2, CodeGenOpt::None, false},
        {"fragment at Less", 2, CodeGenOpt::Less, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<DrovaneTargetMachine> TM = pMachine("Gx02.r0p3", "", C.Kind);
        ASSERT_NE(TM, nullptr);
        // The level is set on the finished machine before the run, so kind and level vary
        // independently: kind 2 appears at Default, None and Less, and only the first of these may
        // change the function.
        TM->setOptLevel(C.Level);
        VexaMirRun Run = vexa_mir_run(*TM, pFunction(TwoCentroids), {"DrovaneUpdateMode"});
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        // A run that is switched off must still succeed and verify; the one difference is that no
        // message gains a hidden-register operand.
        EXPECT_EQ(Run.Mir.find("hiddenreg") != std::string::npos, C.Runs) << Run.Mir;
    }
}

// The message that starts a mode keeps its list and gains a dead definition of the hidden
// register. One that continues it on the same immediate has 63 replaced by 133 and gains no
// definition. In the register case %1 is followed through the COPY to the move of 5, so it matches
// the immediate 5, yet the operand stays %1.
TEST(DrovaneUpdateMode, ModeChain)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine();
    ASSERT_NE(TM, nullptr);
    struct Case {
        const char *Name;
        std::string Body;
        std::vector<std::string> Present, Absent;
    } Cases[] = {
        {"one collected message starts a mode and keeps its list",
         "  bb.0:\n    %0:gpregs = DRV1422 5, 0, 1, 0, " + pList({63}) + "\n    DRV0302\n",
         {"%0:gpregs = DRV1422 5, 0, 1, 0, " + pList({63}) + ", implicit-def dead $hiddenreg\n"},
         {}},
        {"two centroid messages of one immediate: the second continues the mode",
         TwoCentroids,
         {"%0:gpregs = DRV1422 5, 0, 1, 0, " + pList({63}) + ", implicit-def dead $hiddenreg\n",
          "%1:gpregs = DRV1422 5, 0, 2, 0, " + pList({133}) + "\n"},
         {}},
        {"of two immediates the second starts a mode of its own",
         "  bb.0:\n    %0:gpregs = DRV1422 5, 0, 1, 0, " + pList({63}) + "\n    %1:gpregs = DRV1422 6, 0, 2, 0, " +
             pList({63}) + "\n    DRV0302\n",
         {"%0:gpregs = DRV1422 5, 0, 1, 0, " + pList({63}) + ", implicit-def dead $hiddenreg\n",
          "%1:gpregs = DRV1422 6, 0, 2, 0, " + pList({63}) + ", implicit-def dead $hiddenreg\n"},
         {pList({133})}},
        {"a register built from immediates counts as its immediate",
         "  bb.0:\n    %0:gpregs = DRV0979 5, 0, 0\n    %1:gpregs = COPY %0\n"
         "    %2:gpregs = DRV1422 5, 0, 1, 0, " +
             pList({63}) + "\n    %3:gpregs = DRV1422 %1, 0, 2, 0, " + pList({63}) + "\n    DRV0302\n",
         {"%3:gpregs = DRV1422 %1, 0, 2, 0, " + pList({133}) + "\n"},
         {}},
        {"a clobbering message is not collected",
         "  bb.0:\n    %0:gpregs = DRV1422 5, 0, 1, 0, " + pList({63, 67}) + "\n    DRV0302\n",
         {"%0:gpregs = DRV1422 5, 0, 1, 0, " + pList({63, 67}) + ", implicit-def dead $hiddenreg\n"},
         {}},
        {"a message allowing family 43 is passed over",
         "  bb.0:\n    %0:gpregs = DRV1452 5, 0, 1, 0, " + pList({63}) + "\n    DRV0302\n",
         {"%0:gpregs = DRV1452 5, 0, 1, 0, " + pList({63}) + "\n"},
         {"hiddenreg"}},
        {"the messages are ordered by kind: center before centroid",
         "  bb.0:\n    %0:gpregs = DRV1422 5, 0, 1, 0, " + pList({63}) + "\n    %1:gpregs = DRV1422 5, 0, 2, 0, " +
             pList({62}) + "\n    DRV0302\n",
         {"%1:gpregs = DRV1422 5, 0, 2, 0, " + pList({62}) + ", implicit-def dead $hiddenreg\n    %0:gpregs = "},
         {}},
    };
    // The clobber case keeps its list and still shows the dead definition, so that operand alone
    // does not prove a message was collected. The family 43 case shows neither change. In the
    // ordering case the expected text runs from %1 into %0, which fixes that the center message
    // now stands first.
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        drovane_expect_mir(*TM, pFunction(C.Body), {"DrovaneUpdateMode"}, C.Present, C.Absent);
    }
}

TEST(DrovaneUpdateMode, AgreeingMessagesKeepOneModeOverTheFunction)
{
    // Center messages only: the entry block's first keeps its mode start,
    // every later one continues it, whatever its block.
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine();
    ASSERT_NE(TM, nullptr);
    // The first operands differ here, 5 and 7, and 133 is added behind 62 instead of replacing it.
    // The second message lies in another block and still has no mode start of its own, because
    // nothing between the two asks for a different mode.
    drovane_expect_mir(*TM,
                       pFunction("  bb.0:\n    successors: %bb.1\n    %0:gpregs = DRV1422 5, 0, 1, 0, " + pList({62}) +
                                 "\n  bb.1:\n    %1:gpregs = DRV1422 7, 0, 2, 0, " + pList({62}) + "\n    DRV0302\n"),
                       {"DrovaneUpdateMode"},
                       {"%0:gpregs = DRV1422 5, 0, 1, 0, " + pList({62}) + ", implicit-def dead $hiddenreg\n",
                        "%1:gpregs = DRV1422 7, 0, 2, 0, " + pList({62, 133}) + "\n"},
                       {});
}

// The descriptors are kept in the function's record and are not part of the printed MIR, so a hook
// copies them here. Found stays false when the function has no record for them at all, which
// differs from a record that holds zeros.
struct Preloads {
    bool Found = false;
    unsigned Varying0 = 0, Varying1 = 0;
};

VexaMirRun pRunWithRecord(LLVMContext &Ctx, DrovaneTargetMachine &TM, const std::string &Body, Preloads &Out,
                          bool Presets = false)
{
    VexaMirHooks Hooks;
    // Prepare fills in the record ahead of the pass. An ASSERT inside the lambda leaves the lambda
    // only, so the run goes on after it fails.
    if (Presets)
        Hooks.Prepare = [](Module &M) {
            // A second slot written before: one descriptor must clear it.
            cmpbe_chunk_BFRE *Stage = vexa::DrovaneFunctionMetadataRef(*M.getFunction("f")).getStageInfo();
            ASSERT_NE(Stage, nullptr);
            Stage->pdsc =
                static_cast<cmpbe_chunk_PDSC *>(vexa::allocateRecord(M.getContext(), sizeof(cmpbe_chunk_PDSC)));
            ASSERT_NE(Stage->pdsc, nullptr);
            // Any value other than zero would do: if the pass left the slot alone, the test would
            // read 0x7777 back instead of the 0 it expects.
            Stage->pdsc->varying1 = 0x7777;
        };
    // Out is captured by reference and has to outlive the run, which holds because the callers
    // keep it as a local. The two values are copied, so no test needs to reach into the function
    // afterwards.
    Hooks.Step = [&Out](MachineFunction &MF) {
        const vexa::VexaFunctionMetadata *R = vexa::getFunctionMD(MF.getFunction()).getRecord();
        // Each link can be null, for instance when nothing was preloaded, so the chain is tested
        // from the outside in.
        if (R != nullptr && R->bfre != nullptr && R->bfre->pdsc != nullptr) {
            Out.Found = true;
            Out.Varying0 = R->bfre->pdsc->varying0;
            Out.Varying1 = R->bfre->pdsc->varying1;
        }
    };
    return vexa_mir_run(Ctx, TM, pFunction(Body), {"DrovaneUpdateMode"}, Hooks);
}

TEST(DrovaneUpdateMode, EntryBlockPreloadsTwoMessagesAndKeepsTheThird)
{
    // The CPU matters: this one preloads messages with its default features, while the default CPU
    // of pMachine does not.
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine("Gx03");
    ASSERT_NE(TM, nullptr);
    vexa::VexaContext Ctx;
    Preloads P;
    // Center f32 messages reading component 1, 2 and 3: descriptors
    // (l << 4) | 1.
    const std::string L = pList({62, 78});
    VexaMirRun Run =
        pRunWithRecord(Ctx, *TM,
                       "  bb.0:\n    %0:gpregs = DRV1422 5, 0, 1, 0, " + L + "\n    %1:gpregs = DRV1422 5, 0, 2, 0, " +
                           L + "\n    %2:gpregs = DRV1422 5, 0, 3, 0, " + L +
                           "\n    %3:gpregs = DRV0760 %0, 0, 0\n    %4:gpregs = DRV0760 %1, 0, 0\n"
                           "    %5:gpregs = DRV0760 %2, 0, 0\n    DRV0302\n",
                       P);
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    // The two messages are replaced by values that are already in registers on entry, so R0 and R4
    // have to be declared live into the block for the copies to verify.
    EXPECT_NE(Run.Mir.find("liveins: $r0, $r4\n"), std::string::npos) << Run.Mir;
    const size_t R0 = Run.Mir.find(":gpregs = COPY $r0\n"), R4 = Run.Mir.find(":gpregs = COPY $r4\n");
    ASSERT_NE(R0, std::string::npos) << Run.Mir;
    ASSERT_NE(R4, std::string::npos) << Run.Mir;
    // The readers of the two preloaded results read the live-in copies.
    const std::string V0 =
        Run.Mir.substr(Run.Mir.rfind('%', R0), Run.Mir.find(':', Run.Mir.rfind('%', R0)) - Run.Mir.rfind('%', R0));
    // The number of the copy's register is not fixed, so V0 is cut from the text: from the last %
    // before ":gpregs = COPY $r0" up to the colon, for example "%6". The instruction %3 used to
    // read the first message's result and must now read that register.
    EXPECT_NE(Run.Mir.find("%3:gpregs = DRV0760 " + V0 + ", 0, 0"), std::string::npos) << V0 << "\n" << Run.Mir;
    // A message whose result is preloaded has to disappear, or the value would be requested twice.
    EXPECT_EQ(Run.Mir.find("DRV1422 5, 0, 1,"), std::string::npos) << Run.Mir;
    EXPECT_EQ(Run.Mir.find("DRV1422 5, 0, 2,"), std::string::npos) << Run.Mir;
    // The third continues the mode the preloads began.
    EXPECT_NE(Run.Mir.find("%2:gpregs = DRV1422 5, 0, 3, 0, " + pList({78, 133}) + "\n"), std::string::npos) << Run.Mir;
    EXPECT_TRUE(P.Found);
    // Component 1 gives (1 << 4) | 1 = 0x11 and component 2 gives (2 << 4) | 1 = 0x21, in message
    // order. The record has two slots, which is why the message for component 3 stays in the code.
    EXPECT_EQ(P.Varying0, 0x11u);
    EXPECT_EQ(P.Varying1, 0x21u);
}

TEST(DrovaneUpdateMode, AfterAPreloadACentroidType13MessageTakesConditional)
{
    // The center message is preloaded; the type-13 centroid one left first
    // takes 69 and a live definition of the hidden register.
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine("Gx03");
    ASSERT_NE(TM, nullptr);
    // The list {63} grows to {63, 69}. The definition is expected without "dead", unlike that of a
    // mode start in the tests above, and the comparison is exact enough to tell the two apart. The
    // absent DRV1422 and the copy of R0 show that the center message really was preloaded.
    drovane_expect_mir(
        *TM,
        pFunction("  bb.0:\n    %0:gpregs = DRV1422 5, 0, 1, 0, " + pList({62, 78}) +
                  "\n    %1:gpregs = DRV1436 9, 0, 2, 0, " + pList({63}) + "\n    DRV0302\n"),
        {"DrovaneUpdateMode"},
        {"%1:gpregs = DRV1436 9, 0, 2, 0, " + pList({63, 69}) + ", implicit-def $hiddenreg\n", ":gpregs = COPY $r0\n"},
        {"DRV1422"});
}

TEST(DrovaneUpdateMode, OneDescriptorWritesZeroAsTheSecond)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine("Gx03");
    ASSERT_NE(TM, nullptr);
    vexa::VexaContext Ctx;
    Preloads P;
    // The last argument plants a nonzero second descriptor before the pass runs. The function has
    // a single message, so only the first slot receives a descriptor.
    VexaMirRun Run = pRunWithRecord(
        Ctx, *TM, "  bb.0:\n    %0:gpregs = DRV1422 5, 0, 4, 0, " + pList({62, 77, 174}) + "\n    DRV0302\n", P, true);
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    EXPECT_TRUE(P.Found);
    // f16 (base 513) with v3 (2 << 11) reading component 4.
    EXPECT_EQ(P.Varying0, (4u << 4) | 513u | (2u << 11));
    // Zero here means the pass wrote the slot, since it held 0x7777 before the run.
    EXPECT_EQ(P.Varying1, 0u);
}

TEST(DrovaneUpdateMode, NoPreloadWithoutTheFeatureOrOutsideTheEntryBlock)
{
    vexa::VexaContext Ctx;
    // Each case breaks one condition of a message like the one preloaded above: center, with a
    // format, in the entry block, on a CPU with the feature, and reading a component up to 31. The
    // limit fits the descriptor: 31 << 4 is 0x1F0, while 32 << 4 is 0x200, a bit that the f16 base
    // 513 already uses.
    struct Case {
        const char *Name, *Cpu, *Features;
        std::string Body;
    } Cases[] = {
        {"no message preload descriptors", "Gx02.r0p3", "",
         "  bb.0:\n    %0:gpregs = DRV1422 5, 0, 1, 0, " + pList({62, 78}) + "\n    DRV0302\n"},
        {"a later block", "Gx03", "",
         "  bb.0:\n    successors: %bb.1\n  bb.1:\n    %0:gpregs = DRV1422 5, 0, 1, 0, " + pList({62, 78}) +
             "\n    DRV0302\n"},
        {"a component past 31", "Gx03", "",
         "  bb.0:\n    %0:gpregs = DRV1422 5, 0, 32, 0, " + pList({62, 78}) + "\n    DRV0302\n"},
        {"no format", "Gx03", "", "  bb.0:\n    %0:gpregs = DRV1422 5, 0, 1, 0, " + pList({62}) + "\n    DRV0302\n"},
        {"a centroid message", "Gx03", "",
         "  bb.0:\n    %0:gpregs = DRV1422 5, 0, 1, 0, " + pList({63, 78}) + "\n    DRV0302\n"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<DrovaneTargetMachine> TM = pMachine(C.Cpu, C.Features);
        ASSERT_NE(TM, nullptr);
        // P is new for each case, so a record found in one cannot make the next one fail.
        Preloads P;
        VexaMirRun Run = pRunWithRecord(Ctx, *TM, C.Body, P);
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        EXPECT_NE(Run.Mir.find("DRV1422"), std::string::npos) << Run.Mir;
        // A copy from R0 is the mark of a preload in the text; the record is checked separately,
        // because a descriptor without a copy would be just as wrong.
        EXPECT_EQ(Run.Mir.find("COPY $r0"), std::string::npos) << Run.Mir;
        EXPECT_FALSE(P.Found);
    }
}

TEST(DrovaneUpdateMode, HoistStaysBelowTheLeadingPhysicalCopies)
{
    // A sample message reading the live-in copy of R61 moves to the block
    // start, but below that copy; a copy of R61 further down moves up with
    // the message that reads it. Either way the copy stays above its reader
    // and the unrelated move below both.
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine();
    ASSERT_NE(TM, nullptr);
    const std::string Message = "    %2:gpregs = DRV1422 %1, 0, 1, 0, " + pList({143}) + "\n    DRV0302\n";
    const std::string Copy = "    %1:gpregs = COPY $r61\n", Move = "    %0:gpregs = DRV0979 7, 0, 0\n";
    // The two starts hold the same instructions in both orders. In the first the copy already
    // leads the block and the message must stop below it; in the second the copy has to travel up
    // past the move.
    for (const std::string &Start : {Copy + Move, Move + Copy}) {
        SCOPED_TRACE(Start);
        VexaMirRun Run =
            vexa_mir_run(*TM, pFunction("  bb.0:\n    liveins: $r61\n" + Start + Message), {"DrovaneUpdateMode"});
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        // The search goes by opcode and source, not by result number, because the copy is %1 and
        // the move %0 in whichever order they stand.
        const size_t C = pAt(Run.Mir, "= COPY $r61"), M = pAt(Run.Mir, "= DRV1422"), O = pAt(Run.Mir, "= DRV0979 7");
        EXPECT_LT(C, M);
        EXPECT_LT(M, O);
    }
}

// The message reads only lane 0 of %3, but %3 is built from %1 and %2, so both moves and the
// REG_SEQUENCE have to rise with it. Moving the message alone would put a read above its
// definition. %0 feeds nothing in that chain and must end up below.
TEST(DrovaneUpdateMode, HoistKeepsSourceDefinitionsAboveTheirMessages)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine();
    ASSERT_NE(TM, nullptr);
    VexaMirRun Run =
        vexa_mir_run(*TM,
                     pFunction("  bb.0:\n    %0:gpregs = DRV0979 8, 0, 0\n"
                               "    %1:gpregs = DRV0979 3, 0, 0\n    %2:gpregs = DRV0979 4, 0, 0\n"
                               "    %3:gp64regs = REG_SEQUENCE %1, %subreg.subreg_0, %2, %subreg.subreg_1\n"
                               "    %4:gpregs = DRV1422 %3.subreg_0, 0, 1, 0, " +
                               pList({63}) + "\n    DRV0302\n"),
                     {"DrovaneUpdateMode"});
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    size_t A = pAt(Run.Mir, "%1:gpregs = DRV0979 3"), B = pAt(Run.Mir, "%2:gpregs = DRV0979 4"),
           S = pAt(Run.Mir, "%3:gp64regs = REG_SEQUENCE"), M = pAt(Run.Mir, "%4:gpregs = DRV1422"),
           Other = pAt(Run.Mir, "%0:gpregs = DRV0979 8");
    // The order of %1 and %2 between themselves is left open; each only has to stand above the
    // REG_SEQUENCE that reads both.
    EXPECT_LT(A, S);
    EXPECT_LT(B, S);
    EXPECT_LT(S, M);
    EXPECT_LT(M, Other);
}

TEST(DrovaneUpdateMode, Type13Rewrites)
{
    // A rewritten 1436 becomes two instructions. The producer, 1352 or 1252, takes over the
    // operand 9 and writes a 64-bit pair; the read takes both halves and keeps the old result
    // register, so later readers need no change. The read is 1510 when the list holds 68 and 1512
    // otherwise. A producer list with 155 comes with a definition of the hidden register, one with
    // 133 with a use of it.
    struct Case {
        const char *Name, *Cpu, *Features;
        std::string Body;
        std::vector<std::string> Present, Absent;
    } Cases[] = {
        {"sample locations: producer 1352 on R61 and read 1512",
         "Gx06.r1p0",
         "-messagepreloaddescriptor",
         "  bb.0:\n    %0:gpregs = DRV1436 9, 0, 2, 0, " + pList({149}) + "\n    DRV0302\n",
         {"liveins: $r61\n", ":gpregs = COPY $r61\n", ":gp64regs = DRV1352 %",
          ", 0, 9, 0, " + pList({155, 143, 78, 167}) + ", implicit-def $hiddenreg\n", "%0:gpregs = DRV1512 %",
          ".subreg_0, 0, %", ".subreg_1, 0, " + pList({149}) + "\n"},
         {"DRV1436"}},
        {"sample locations: a retrieving message stays",
         "Gx06.r1p0",
         "-messagepreloaddescriptor",
         "  bb.0:\n    %0:gpregs = DRV1436 9, 0, 2, 0, " + pList({133}) + "\n    DRV0302\n",
         {"DRV1436"},
         {"DRV1352", "DRV1512"}},
        {"sample locations: a center message that does not store is rewritten",
         "Gx06.r1p0",
         "-messagepreloaddescriptor",
         "  bb.0:\n    %0:gpregs = DRV1436 9, 0, 2, 0, " + pList({62}) + "\n    DRV0302\n",
         {":gp64regs = DRV1352 %", ", 0, 9, 0, " + pList({155, 143, 78, 167}) + ", implicit-def $hiddenreg\n",
          "%0:gpregs = DRV1512 %"},
         {"DRV1436"}},
        {"sample locations: a storing message that is not centered is rewritten",
         "Gx06.r1p0",
         "-messagepreloaddescriptor",
         "  bb.0:\n    %0:gpregs = DRV1436 9, 0, 2, 0, " + pList({155, 68}) + "\n    DRV0302\n",
         {":gp64regs = DRV1352 %", ", 0, 9, 0, " + pList({155, 143, 78, 167}) + ", implicit-def $hiddenreg\n",
          "%0:gpregs = DRV1510 %"},
         {"DRV1436"}},
        {"sample locations: a centered storing message stays",
         "Gx06.r1p0",
         "-messagepreloaddescriptor",
         "  bb.0:\n    %0:gpregs = DRV1436 9, 0, 2, 0, " + pList({62, 155}) + "\n    DRV0302\n",
         {"DRV1436"},
         {"DRV1352", "DRV1512"}},
        {"erratum with sample locations: a centered storing message keeps both codes",
         "Gx05",
         "-messagepreloaddescriptor",
         "  bb.0:\n    successors: %bb.1, %bb.2\n    %0:gpregs = DRV0979 1, 0, 0\n    DRV0376 %0, 0, %bb.2, 0, 0\n"
         "  bb.1:\n    %1:gpregs = DRV1436 9, 0, 2, 0, " +
             pList({62, 155}) + "\n    DRV0302\n  bb.2:\n    DRV0302\n",
         {":gp64regs = DRV1352 $rn, 0, 9, 0, " + pList({155, 62, 78, 167}) + ", implicit-def $hiddenreg\n",
          "%1:gpregs = DRV1512 %"},
         {"DRV1436"}},
        {"erratum without sample locations: 1252 with center, in a block not above every exit",
         "Gx02.r0p3",
         "",
         "  bb.0:\n    successors: %bb.1, %bb.2\n    %0:gpregs = DRV0979 1, 0, 0\n    DRV0376 %0, 0, %bb.2, 0, 0\n"
         "  bb.1:\n    %1:gpregs = DRV1436 9, 0, 2, 0, " +
             pList({133, 68}) + "\n    DRV0302\n  bb.2:\n    DRV0302\n",
         {":gp64regs = DRV1252 0, 0, 9, 0, " + pList({133, 62, 78, 167}) + ", implicit $hiddenreg\n",
          "%1:gpregs = DRV1510 %", pList({68}) + "\n"},
         {"DRV1436"}},
        {"erratum with sample locations: 1352 on RN, no second code without center",
         "Gx05",
         "-messagepreloaddescriptor",
         "  bb.0:\n    successors: %bb.1, %bb.2\n    %0:gpregs = DRV0979 1, 0, 0\n    DRV0376 %0, 0, %bb.2, 0, 0\n"
         "  bb.1:\n    %1:gpregs = DRV1436 9, 0, 2, 0, " +
             pList({133}) + "\n    DRV0302\n  bb.2:\n    DRV0302\n",
         {":gp64regs = DRV1352 $rn, 0, 9, 0, " + pList({133, 78, 167}) + ", implicit $hiddenreg\n",
          "%1:gpregs = DRV1512 %"},
         {"DRV1436"}},
        {"erratum: a block above every exit stays",
         "Gx02.r0p3",
         "",
         "  bb.0:\n    %0:gpregs = DRV1436 9, 0, 2, 0, " + pList({133}) + "\n    DRV0302\n",
         {"DRV1436"},
         {"DRV1252"}},
    };
    // The branching cases put the message in bb.1, which a path through bb.2 to the other exit
    // avoids; the last case has a single block, which every path crosses, and stays. The feature
    // string with the minus sign turns message preloading off, so those messages are not taken by
    // a preload instead.
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // CPU and features differ from case to case, so each one needs its own target machine.
        std::unique_ptr<DrovaneTargetMachine> TM = pMachine(C.Cpu, C.Features);
        ASSERT_NE(TM, nullptr);
        // The producers 1252 and 1352 write the 64-bit pair the read takes
        // its halves from.
        drovane_expect_mir(*TM, pFunction(C.Body), {"DrovaneUpdateMode"}, C.Present, C.Absent);
    }
}

using DrovaneUpdateModeRules = DrovaneSchedFunction;

// These checks call the two descriptor functions on single instructions, without running the pass,
// so they cover bit layouts that would be hard to reach through a whole function.
TEST_F(DrovaneUpdateModeRules, DescriptorRules)
{
    // This has to come first: vreg and append work on the function it sets up.
    machine();
    const Register R32 = vreg(Drovane::GPRegsRegClass), R128 = vreg(Drovane::GP128RegsRegClass);
    // The operands follow the order of the MIR text, result, H, 0, I, 0, list, so "DRV1436 9, 0,
    // 2, 0, L" is H = 9 and I = 2. The list is packed as in pList, but added as a number instead
    // of text.
    auto Message = [&](unsigned N, Register Dst, int64_t H, int64_t I, std::initializer_list<unsigned> Ids) {
        uint64_t L = uint64_t(Ids.size()) << 4;
        unsigned K = 0;
        for (unsigned Id : Ids)
            L |= uint64_t(Id) << (8 * ++K);
        return append(drovane_opcode(N))
            .addReg(Dst, RegState::Define)
            .addImm(H)
            .addImm(0)
            .addImm(I)
            .addImm(0)
            .addImm(int64_t(L))
            .getInstr();
    };
    struct Case13 {
        int64_t H, I;
        bool Wide;
        std::initializer_list<unsigned> Ids;
        uint16_t Expected;
    } Cases13[] = {
        // H << 4 = 0x10; bit 1; bit 9 (not 128-bit); bit 15 (no computed_lod).
        {1, 0, false, {}, 0x8212},
        // I lands at bit 7; bits 9 and 10 from it are cleared first.
        {0, 0x7, false, {}, 0x8382},
        // A 128-bit result leaves bit 9; skip sets bit 14; computed_lod clears 15.
        {1, 0, true, {149, 68}, 0x4012},
        // Bits 7 and 8 of H << 4 are cleared; the sign extension stops at bit 14.
        {0xFF8, 0, false, {68}, 0x3A02},
    };
    // First row: 0x10 | 0x2 | 0x200 | 0x8000 = 0x8212. Second: 7 << 7 is 0x380, clearing bit 9
    // leaves 0x180, and the 32-bit result sets bit 9 again, giving 0x8382. Last: 0xFF8 << 4 is
    // 0xFF80, of which bits 11 to 13 remain as 0x3800; with 0x200 and 0x2 that is 0x3A02.
    for (const Case13 &C : Cases13) {
        SCOPED_TRACE(C.H);
        MachineInstr *MI = Message(1436, C.Wide ? R128 : R32, C.H, C.I, C.Ids);
        EXPECT_EQ(drovane_preload_descriptor_13(*MI, *MRI, *TRI), C.Expected);
    }
    // A descriptor is (L << 4) plus 1 for 78 or 0x201 for 77, and 167, 174 and 176 add one, two
    // and three times 0x800. So {5, {78, 174}} gives 0x51 | 0x1000 = 0x1051. There is none for L
    // outside 0 to 31 or for a list without a format. No list here holds 62, so this function does
    // not ask for center.
    struct Case14 {
        int64_t L;
        std::initializer_list<unsigned> Ids;
        bool Has;
        uint16_t Expected;
    } Cases14[] = {
        {3, {78}, true, 0x31},
        {3, {77}, true, 0x201 | 0x30},
        {31, {78, 167}, true, 0x1F1 | 0x800},
        {0, {78, 176}, true, 0x1 | 0x1800},
        {5, {78, 174}, true, 0x51 | 0x1000},
        {32, {78}, false, 0},
        {-1, {78}, false, 0},
        {3, {}, false, 0},
    };
    for (const Case14 &C : Cases14) {
        SCOPED_TRACE(C.L);
        MachineInstr *MI = Message(1422, R32, 5, C.L, C.Ids);
        // The start value differs from every expected descriptor, so a call that returned true
        // without writing D would be noticed.
        uint16_t D = 0xFFFF;
        EXPECT_EQ(drovane_preload_descriptor_14(*MI, *MRI, &D), C.Has);
        // D is compared only after success; what a refused message leaves in it is not part of the
        // rule.
        if (C.Has) {
            EXPECT_EQ(D, C.Expected);
        }
    }
}

} // namespace
