// The instruction patcher's call expansion on allocated machine functions
// under the verifier: the return-address sequence of kernel modules, call
// form 1113 of graphics modules, and the block split behind a call.

#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/backend/drovane/drovane_fau_records.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Each test wraps one call pseudo-instruction in a small machine function, runs the instruction
// patcher over it and compares the printed result with expected and forbidden texts. A Stage picks
// the module record that is attached before the pass, and that record, not the call itself,
// decides between the return-address sequence and form 1113. Control goes from a table of cases
// through pCheck to pRun, which attaches the record by way of pRecord. Cases share no state, as
// each run builds its own target machine and context.
enum Stage { Kernel, Compute1, Compute3, Compute5, Blend };

void pRecord(llvm::Module &M, enum Stage Kind)
{
    // Kernel adds no record at all, so the patcher's kernel sequence is also what a module without
    // a record gets.
    switch (Kind) {
    case Kernel:
        break;
    case Compute1:
        drovane_test_module_record(M, 1);
        break;
    case Compute3:
        drovane_test_module_record(M, 3);
        break;
    case Compute5:
        drovane_test_module_record(M, 5);
        break;
    // A blend stage starts as a variant 3 record, which by itself counts as a kernel module (see
    // Compute3). Clearing ccom and setting cble makes the difference, so both assignments have to
    // stay together.
    case Blend: {
        vexa::VexaModuleMetadata *R = drovane_test_module_record(M, 3);
        R->ccom = nullptr;
        R->cble = llxMake<cmpbe_chunk_CBLE>(M.getContext());
        break;
    }
    }
}

// Runs the patcher alone, with no pass before it, so the call text has to be in the form the
// patcher expects on entry.
VexaMirRun pRun(const char *Triple, const std::string &Mir, enum Stage Kind)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine(Triple);
    EXPECT_NE(TM, nullptr);
    // EXPECT_NE lets the function go on after a failure, so this return keeps the null machine
    // from being dereferenced below.
    if (TM == nullptr)
        return VexaMirRun();
    vexa::VexaContext Ctx;
    VexaMirHooks Hooks;
    // Kind is captured by value, and the record has to be in place before the pass asks which kind
    // of module it is in.
    Hooks.PrepareIR = [Kind](llvm::Module &M) { pRecord(M, Kind); };
    return vexa_mir_run(Ctx, *TM, Mir, {"DrovaneInstrPatcher"}, Hooks);
}

// Present and Absent hold pieces of the printed function. A trailing newline in a piece pins the
// end of the instruction, so an extra operand there fails the case.
struct Case {
    const char *Name;
    const char *Triple;
    enum Stage Kind;
    std::string Mir;
    std::vector<std::string> Present, Absent;
};

void pCheck(const Case &C)
{
    SCOPED_TRACE(C.Name);
    drovane_expect_run(pRun(C.Triple, C.Mir, C.Kind), C.Present, C.Absent);
}

// The triple sets the pointer width, and it has to agree with the bool given to
// drovane_call_function and with the opcode: 0169 and 0171 go with Wide, 0168 and 0170 with
// Narrow.
const char Wide[] = "drovane---vbs2";
const char Narrow[] = "drovane32---vbs2";

// A killed pair passes its kill flag to both words: D10 is R20 and R21, so 1655 reads killed R21,
// then killed R20. An absent "bb.2" shows that a call ending its block returns to the existing
// bb.1. In the 32-bit register case an instruction follows the call, so the return address is the
// new bb.2, and because that instruction reads R5 again, a kill flag on the branch would be wrong.
TEST(DrovaneInstrPatcherCalls, KernelModulesSetTheReturnAddressAndBranch)
{
    // The return address is D24 with 64-bit pointers (its words R48, R49),
    // R48 with 32-bit ones. 1655 takes the target's high part, then its low
    // part (8 operands); 1654 the one part (6).
    const Case Cases[] = {
        {"register call, last in its block: no split, the successor named",
         Wide,
         Kernel,
         drovane_call_function("DRV0169 killed $d10", true, ""),
         {"$r48 = DRV0979 target-flags(w0) %bb.1, 0, 0\n", "$r49 = DRV0979 target-flags(w1) %bb.1, 0, 0\n",
          "$r63 = DRV1655 killed $r63, 0, killed $r21, 0, killed $r20, 0, 0, implicit $r0\n"},
         {"DRV0169", "bb.2", "implicit-def $d24"}},
        {"global call: the symbol's high then low word",
         Wide,
         Kernel,
         drovane_call_function("DRV0171 @g", true, ""),
         {"$r48 = DRV0979 target-flags(w0) %bb.1, 0, 0\n", "$r49 = DRV0979 target-flags(w1) %bb.1, 0, 0\n",
          "$r63 = DRV1655 killed $r63, 0, target-flags(w1) @g, 0, target-flags(w0) @g, 0, 0, implicit $r0\n"},
         {"DRV0171", "bb.2"}},
        {"32-bit register call; a target that lives on is not killed",
         Narrow,
         Kernel,
         drovane_call_function("DRV0168 $r5, 0", false, "    $r41 = DRV0979 $r5, 0, 0\n"),
         {"$r48 = DRV0979 %bb.2, 0, 0\n", "$r63 = DRV1654 killed $r63, 0, $r5, 0, 0, implicit $r0\n"},
         {"DRV0168", "killed $r5"}},
        {"32-bit global call",
         Narrow,
         Kernel,
         drovane_call_function("DRV0170 @g", false, ""),
         {"$r48 = DRV0979 %bb.1, 0, 0\n", "$r63 = DRV1654 killed $r63, 0, @g, 0, 0, implicit $r0\n"},
         {"DRV0170", "target-flags"}},
        {"shader variant 3 is a kernel module",
         Wide,
         Compute3,
         drovane_call_function("DRV0171 @g", true, ""),
         {"DRV1655 killed $r63, 0, target-flags(w1) @g"},
         {"DRV1113"}},
        {"shader variant 5 is a kernel module",
         Wide,
         Compute5,
         drovane_call_function("DRV0171 @g", true, ""),
         {"DRV1655 killed $r63, 0, target-flags(w1) @g"},
         {"DRV1113"}},
    };
    for (const Case &C : Cases)
        pCheck(C);
}

// The absent 0979 shows that no return address is written here: 1113 takes the target alone, as a
// whole register, pair or symbol, never as two words. The argument registers R6 and R7 stay on as
// implicit uses, which keeps their values live up to the call.
TEST(DrovaneInstrPatcherCalls, GraphicsModulesCallThroughForm1113)
{
    const Case Cases[] = {
        {"register call: the register, the arguments as implicit uses",
         Narrow,
         Compute1,
         drovane_call_function("DRV0168 killed $r5, $r6, $r7", false, ""),
         {"DRV1113 killed $r5, 0, 0, implicit $r0, implicit $r6, implicit $r7\n"},
         {"DRV0168", "DRV0979", "DRV1654", "bb.2"}},
        {"64-bit register call",
         Wide,
         Compute1,
         drovane_call_function("DRV0169 killed $d10", true, ""),
         {"DRV1113 killed $d10, 0, 0, implicit $r0\n"},
         {"DRV0169", "DRV0979", "DRV1655"}},
        {"global calls take the global",
         Wide,
         Compute1,
         drovane_call_function("DRV0171 @g", true, ""),
         {"DRV1113 @g, 0, 0, implicit $r0\n"},
         {"DRV0171", "DRV0979"}},
        {"32-bit global call of a blend stage",
         Narrow,
         Blend,
         drovane_call_function("DRV0170 @g", false, ""),
         {"DRV1113 @g, 0, 0, implicit $r0\n"},
         {"DRV0170", "DRV0979"}},
    };
    for (const Case &C : Cases)
        pCheck(C);
}

TEST(DrovaneInstrPatcherCalls, InstructionsAfterTheCallBeginTheBlockItReturnsTo)
{
    // The two instructions after the call move to a new block between bb.0
    // and bb.1, the return address names it, and the walk goes on there
    // (its 1094 becomes 1093).
    const Case Sequence = {
        "kernel module",
        Wide,
        Kernel,
        drovane_call_function("DRV0169 killed $d10", true,
                              "    $r41 = DRV1094 $r40, 0, $r40, 0, $r40, 0, 0\n    $r42 = DRV0979 $r40, 0, 0\n"),
        {"  bb.0:\n    successors: %bb.2(0x80000000)\n", "$r48 = DRV0979 target-flags(w0) %bb.2, 0, 0\n",
         "$r49 = DRV0979 target-flags(w1) %bb.2, 0, 0\n",
         "DRV1655 killed $r63, 0, killed $r21, 0, killed $r20, 0, 0, implicit $r0\n  \n  bb.2:\n",
         "  bb.2:\n    successors: %bb.1(0x80000000)\n",
         "$r41, $r41 = DRV1093 $r40, 0, $r40, 0, $r40, 0, 0\n    $r42 = DRV0979 $r40, 0, 0\n  \n  bb.1:\n"},
        {"DRV1094"}};
    // The new block is numbered 2 because bb.0 and bb.1 exist already, though it is laid out
    // between them. The edge to bb.1 moves to it, and bb.0 keeps bb.2 as its one successor.
    pCheck(Sequence);
    // The split comes first whatever the form.
    const Case Graphics = {
        "graphics module",
        Wide,
        Compute1,
        drovane_call_function("DRV0169 killed $d10", true, "    $r42 = DRV0979 $r40, 0, 0\n"),
        {"DRV1113 killed $d10, 0, 0, implicit $r0\n  \n  bb.2:\n", "  bb.2:\n    successors: %bb.1(0x80000000)\n"},
        {"DRV0169"}};
    pCheck(Graphics);
}

// With false as the last argument the function has only bb.0, so the kernel sequence has no block
// whose address it could load. The patcher adds an empty one, numbered 1, and makes it the
// successor.
TEST(DrovaneInstrPatcherCalls, CallEndingABlockWithoutSuccessorsGetsABlockToReturnTo)
{
    const Case C = {"kernel module",
                    Wide,
                    Kernel,
                    drovane_call_function("DRV0171 @g", true, "", false),
                    {"  bb.0:\n    successors: %bb.1(0x80000000)\n", "$r48 = DRV0979 target-flags(w0) %bb.1, 0, 0\n",
                     "DRV1655 killed $r63, 0, target-flags(w1) @g", "  bb.1:\n"},
                    {"DRV0171"}};
    pCheck(C);
    // A graphics call names no block: nothing is split.
    const Case G = {"graphics module",
                    Wide,
                    Compute1,
                    drovane_call_function("DRV0171 @g", true, "", false),
                    {"DRV1113 @g, 0, 0, implicit $r0\n"},
                    {"bb.1", "successors"}};
    // Set against the graphics case of the test before, this shows that 1113 splits a block only
    // when instructions follow the call.
    pCheck(G);
}

} // namespace
