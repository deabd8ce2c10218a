// "DrovaneInstrPatcher" on allocated machine functions under the verifier.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/IR/LLVMContext.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

// Wraps the instructions in a complete MIR document. The IR part has to define the function that
// the machine part names. Registers are tracked, so what a body reads has to be in the live-in
// list or be written earlier in the body. D1 is R2 and R3, and D2 is R4 and R5. Body lines need
// four spaces in front and a newline at the end, or the YAML block breaks.
std::string pFunction(const std::string &Body)
{
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n"
           "  bb.0:\n    liveins: $d1, $d2, $r1, $r2, $r3, $q0\n" +
           Body + "...\n";
}

TEST(DrovaneInstrPatcher, OpcodeRewrites)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    struct Case {
        const char *Name;
        std::string Body;
        // Texts expected in the printed function after the pass and texts that must be gone.
        // Absent names the old opcode, so a rewrite that adds the new instructions but leaves the
        // old one behind fails too.
        std::vector<std::string> Present, Absent;
    } Cases[] = {
        {"IMPLICIT_DEF disappears", "    $r4 = IMPLICIT_DEF\n    DRV0302\n", {"DRV0302"}, {"IMPLICIT_DEF"}},
        {"285 of immediate 0: two word moves with the halves' target flags",
         "    $d3 = DRV0285 0, 0, 0\n    DRV0302\n",
         // The printer names target flags 1 and 2 w0 and w1.
         {"$r6 = DRV0979 target-flags(w0) 0, 0, 0\n", "$r7 = DRV0979 target-flags(w1) 0, 0, 0\n"},
         {"DRV0285"}},
        {"980 of a register pair: its halves",
         "    $d3 = DRV0980 $d1, 0, 0\n    DRV0302\n",
         {"$r6 = DRV0979 $r2, 0, 0\n", "$r7 = DRV0979 $r3, 0, 0\n"},
         {"DRV0980"}},
        {"1094 becomes 1093 with the destination twice and its memory operands",
         "    $r4 = DRV1094 $r1, 0, $r2, 0, $r2, 0, 0 :: (load (s32))\n    DRV0302\n",
         {"$r4, $r4 = DRV1093 $r1, 0, $r2, 0, $r2, 0, 0 :: (load (s32))"},
         {"DRV1094"}},
        {"1533 becomes 1665 and 1666, the third source tied",
         "    $d2 = DRV1533 $r1, 0, $r2, 0, 0\n    DRV0302\n",
         {"$d2 = DRV1665 $r1, 0, $r2, 0, 0\n", "$d2 = DRV1666 $r1, 0, $r2, 0, $d2, 0, 0\n"},
         {"DRV1533"}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        drovane_expect_mir(*TM, pFunction(C.Body), {"DrovaneInstrPatcher"}, C.Present, C.Absent);
    }
}

TEST(DrovaneInstrPatcher, LowWordReadsKeepAnAllocatedRegisterWhole)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // An allocated register takes no sub-register index (the verifier
    // refuses one): the source stays the whole pair, which the encoding
    // reads by the row's width, and the function stays clean.
    for (const char *Opcode : {"DRV0417"}) {
        SCOPED_TRACE(Opcode);
        // The run is made directly here, since the test needs the verifier's failure count as well
        // as the printed text.
        VexaMirRun Run =
            vexa_mir_run(*TM, pFunction("    $d3 = " + std::string(Opcode) + " $d1, 0, $d2, 0, 0\n    DRV0302\n"),
                         {"DrovaneInstrPatcher"});
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_NE(Run.Mir.find(std::string(Opcode) + " $d1, 0, $d2, 0, 0"), std::string::npos) << Run.Mir;
        EXPECT_EQ(Run.Mir.find("subreg_0"), std::string::npos) << Run.Mir;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    }
}

TEST(DrovaneInstrPatcher, WideMultiplyTiesTheSecondHalfToItsResult)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    LLVMContext Ctx;
    VexaMirHooks Hooks;
    unsigned Seen = 0;
    // Looks at the machine operands themselves, as a tie is a property of the operand. The
    // operands of 1666 are the result at 0, the sources at 1 and 3 and the tied source at 5, with
    // immediates at 2, 4, 6 and 7, which makes eight.
    Hooks.Step = [&](MachineFunction &MF) {
        for (MachineInstr &MI : MF.front())
            if (MI.getOpcode() == drovane_opcode(1666)) {
                ++Seen;
                ASSERT_EQ(MI.getNumOperands(), 8u);
                EXPECT_TRUE(MI.getOperand(5).isTied());
                EXPECT_EQ(MI.findTiedOperandIdx(5), 0u);
            }
    };
    VexaMirRun Run = vexa_mir_run(Ctx, *TM, pFunction("    $d2 = DRV1533 $r1, 0, $r2, 0, 0\n    DRV0302\n"),
                                  {"DrovaneInstrPatcher"}, Hooks);
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    // A fatal assertion inside the hook leaves just the lambda, and a hook that finds no 1666
    // checks nothing. The count proves that exactly one was examined.
    EXPECT_EQ(Seen, 1u);
}

// 1666 reads both sources again after 1665 has written the destination: a
// destination that shares a register with a source is built in a free
// register and moved into place, so neither half reads a clobbered source.
TEST(DrovaneInstrPatcher, WideMultiplyNeverReadsASourceItOverwrote)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    struct Case {
        const char *Name;
        std::string Body;
        // The words of the old destination, in the order they are moved.
        std::vector<unsigned> Words;
    } Cases[] = {
        {"destination holds source 0",
         "    $d0 = DRV1533 $r1, 0, $r2, 0, 0\n    DRV0302 implicit $d0\n",
         {Drovane::R0, Drovane::R1}},
        {"destination holds source 1",
         "    $d1 = DRV1533 $r1, 0, $r3, 0, 0\n    DRV0302 implicit $d1\n",
         {Drovane::R2, Drovane::R3}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        LLVMContext Ctx;
        VexaMirHooks Hooks;
        bool Checked = false;
        Hooks.Step = [&](MachineFunction &MF) {
            const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
            std::vector<MachineInstr *> Seq;
            for (MachineInstr &MI : MF.front())
                Seq.push_back(&MI);
            // Two multiply halves, one move for each word of the destination and the closing
            // DRV0302: 2 + 2 + 1 = 5. The exact size has to hold before the entries are read by
            // index.
            ASSERT_EQ(Seq.size(), 3u + C.Words.size());
            MachineInstr &Low = *Seq[0], &High = *Seq[1];
            ASSERT_EQ(Low.getOpcode(), drovane_opcode(1665));
            ASSERT_EQ(High.getOpcode(), drovane_opcode(1666));
            // The pass is free to pick the register, so the test takes whatever the low half
            // writes and requires the high half to write the same one and to have it as its tied
            // source.
            const Register Scratch = Low.getOperand(0).getReg();
            EXPECT_EQ(High.getOperand(0).getReg(), Scratch);
            EXPECT_EQ(High.getOperand(5).getReg(), Scratch);
            EXPECT_EQ(High.findTiedOperandIdx(5), 0u);
            // Operands 1 and 3 are the sources. Both halves have to read the same ones, and the
            // scratch must not overlap either, as it is already written when the high half runs.
            for (unsigned Src : {1u, 3u}) {
                EXPECT_EQ(Low.getOperand(Src).getReg(), High.getOperand(Src).getReg());
                EXPECT_FALSE(TRI.regsOverlap(Scratch, High.getOperand(Src).getReg()));
            }
            for (size_t I = 0; I < C.Words.size(); ++I) {
                MachineInstr &Move = *Seq[2 + I];
                EXPECT_EQ(Move.getOpcode(), drovane_opcode(979));
                EXPECT_EQ(Move.getOperand(0).getReg(), Register(C.Words[I]));
                // A move has to read a part of the scratch, and that part must not overlap the
                // word it writes.
                EXPECT_TRUE(TRI.isSubRegisterEq(Scratch, Move.getOperand(1).getReg()));
                EXPECT_FALSE(TRI.regsOverlap(Move.getOperand(1).getReg(), Register(C.Words[I])));
            }
            // Reached only if none of the fatal assertions above ended the hook early, so the
            // check after the run also catches a hook that did not finish or was not called.
            Checked = true;
        };
        VexaMirRun Run = vexa_mir_run(Ctx, *TM, pFunction(C.Body), {"DrovaneInstrPatcher"}, Hooks);
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_TRUE(Checked);
    }
}

TEST(DrovaneInstrPatcher, AccumulatePicksItsPairByCodeOneAndDeadness)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // Lists: {1} (0x110), {2, 1} (0x10220), {3} (0x310), none.
    struct Case {
        const char *Def;
        // List is written in hexadecimal and Trailing in decimal. Bits 4-7 hold the number of
        // codes and the codes follow from bit 8 up, eight bits each. Trailing is the list cut to
        // its first code: 0x10220, the codes 2 and 1, becomes 0x210, which is 528.
        unsigned List;
        // A list that contains 1 gives 1619 as the first instruction, and other lists give 1620.
        // The second also depends on whether the result is dead: 1612 or, if dead, 1611 with code
        // 1, and 1616 or, if dead, 1614 without it.
        const char *First, *Second;
        const char *Trailing;
    } Cases[] = {
        {"$r4", 0x110, "DRV1619", "DRV1612", "272"},
        {"dead $r4", 0x10220, "DRV1619", "DRV1611", "528"},
        {"$r4", 0x310, "DRV1620", "DRV1616", "784"},
        {"dead $r4", 0, "DRV1620", "DRV1614", "0"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::string(C.Def) + " " + std::to_string(C.List));
        std::string Body =
            "    " + std::string(C.Def) + " = DRV0183 $r4, $r2, $r4, " + std::to_string(C.List) + ", 0\n    DRV0302\n";
        drovane_expect_mir(*TM, pFunction(Body), {"DrovaneInstrPatcher"},
                           {"$r4 = " + std::string(C.First) + " $r4, 0, $r2, 0, $r4, 0, " + C.Trailing,
                            std::string(C.Second) + " $r4, 0, $r2, 0, $r4, 0, " + C.Trailing},
                           {"DRV0183"});
    }
}

// Covers both places a 1534 can stand in. Behind another instruction it forces a split, and the
// new block needs a successor edge and a live-in list of its own: the entry's list without R1.
// With "bb.2" absent, the moved 1534, now first in its block, is not split off again. In the
// second run it is first from the start, so no block is added.
TEST(DrovaneInstrPatcher, BlockStartingInstructionSplitsItsBlockOnce)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // The 1534 moves to a new block; r1, killed before it, is not live into
    // it; r4, defined before it, is covered by the live D2 (R4, R5), so D2
    // stands for it. The 1094 after the split is still rewritten.
    drovane_expect_mir(*TM,
                       pFunction("    $r4 = COPY killed $r1\n    DRV1534 $r3, 0, 0, implicit $q0, implicit-def $q1\n"
                                 "    $r5 = DRV1094 $r4, 0, $r2, 0, $r2, 0, 0\n    DRV0302\n"),
                       {"DrovaneInstrPatcher"},
                       {"successors: %bb.1", "bb.1:", "bb.1:\n    liveins: $d1, $d2, $q0, $r2, $r3\n",
                        "DRV1093 $r4, 0, $r2, 0, $r2, 0, 0"},
                       {"DRV1094", "bb.2"});
    // Already first in its block: left alone.
    drovane_expect_mir(*TM, pFunction("    DRV1534 $r3, 0, 0, implicit $q0, implicit-def $q1\n    DRV0302\n"),
                       {"DrovaneInstrPatcher"}, {"DRV1534"}, {"bb.1"});
}

} // namespace
