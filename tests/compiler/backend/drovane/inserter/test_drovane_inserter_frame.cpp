// The custom inserter's frame: the pseudos it leaves, expansion inside a
// bundle, the flags and location new instructions take, the block split
// and the table2 fast-path flag.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "tests/compiler/backend/drovane/drovane_inserter_fixture.h"

#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/Target/TargetMachine.h>

using namespace llvm;

namespace {

// Returns the first instruction with pseudo number n in layout order, or null when there is none.
// It walks instrs(), which visits bundle members one by one; iterating the block directly would
// step over a bundle as one unit and miss a pseudo inside it. Tests also use the null result to
// show that a pseudo is gone.
MachineInstr *pFind(MachineFunction &MF, unsigned n)
{
    for (MachineBasicBlock &MBB : MF)
        for (MachineInstr &MI : MBB.instrs())
            if (MI.getOpcode() == drovane_opcode(n))
                return &MI;
    return nullptr;
}

// EmitInstrWithCustomInserter is virtual on TargetLowering, so the base class reference is enough
// to reach the target's own inserter.
const TargetLowering &pTLI(MachineFunction &MF)
{
    return *MF.getSubtarget().getTargetLowering();
}

// For these numbers the inserter has to be a no-op: it returns the block it was given, and the
// block keeps its size and the very same instruction object.
TEST(DrovaneInserterFrame, PseudosWithoutExpansionAreLeftInTheirBlock)
{
    // N is the pseudo looked up and Body the line that creates it. The row for 302 has an empty
    // body because every function below already ends in DRV0302, so the lookup finds that
    // terminator.
    struct Case {
        unsigned N;
        const char *Body;
    } Cases[] = {
        {168, "    DRV0168 %1, 0\n"},
        {169, "    DRV0169 %0\n"},
        {170, "    DRV0170 0\n"},
        {171, "    DRV0171 0\n"},
        {183, "    %3:gpregs = DRV0183 %1, 0, %2, 0, 0\n"},
        {228, "    %3:gp64regs = DRV0228 0, 0, 0\n"},
        {285, "    %3:gp64regs = DRV0285 %0, 0, 0\n"},
        // Families whose expansions are written elsewhere.
        {302, ""},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.N);
        // A failed ASSERT inside the lambda returns only from the lambda, and the loop would carry
        // on. This flag is set on the lambda's last line, so checking it after the run shows that
        // the steps were reached to the end.
        bool Stepped = false;
        VexaMirRun Run = drovane_inserter_run(
            std::string("    %0:gp64regs = COPY $d1\n    %1:gpregs = COPY $r1\n    %2:gpregs = COPY $r2\n") + C.Body +
                "    DRV0302\n",
            [&](MachineFunction &MF) {
                MachineInstr *MI = pFind(MF, C.N);
                ASSERT_NE(MI, nullptr);
                MachineBasicBlock *MBB = MI->getParent();
                const size_t Before = MBB->size();
                EXPECT_EQ(pTLI(MF).EmitInstrWithCustomInserter(*MI, MBB), MBB);
                EXPECT_EQ(MBB->size(), Before);
                // Compares addresses, not just opcodes: the instruction found must be the one that
                // was handed in.
                EXPECT_EQ(pFind(MF, C.N), MI);
                // One block before and after, so no control flow was split off either.
                EXPECT_EQ(MF.size(), 1u);
                Stepped = true;
            });
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_TRUE(Stepped);
    }
}

// A location of a subprogram made for the test's module.
DebugLoc pLocation(MachineFunction &MF, unsigned Line)
{
    // DIBuilder needs a module it can change, since the debug info nodes are added to it.
    Module &M = *const_cast<Module *>(MF.getFunction().getParent());
    DIBuilder DIB(M);
    DISubprogram *SP = drovane_inserter_subprogram(DIB);
    // Finalizing resolves the builder's temporary nodes, so it comes before the subprogram serves
    // as the scope of a location.
    DIB.finalize();
    return DILocation::get(MF.getFunction().getContext(), Line, 3, SP);
}

// Two flags that are both non-zero, one from integer and one from floating-point arithmetic, so a
// new instruction that took no flags, or only one of them, fails the comparison.
constexpr uint16_t PseudoFlags = MachineInstr::NoUWrap | MachineInstr::FmNoNans;

// Every instruction between Before and After is new: it has the pseudo's
// location and flags, its bundle bits aside.
void pExpectStamped(MachineInstr *Before, MachineInstr *After, const DebugLoc &DL, unsigned Count)
{
    // Both ends are excluded from the walk, and After has to follow Before in the same block,
    // because reaching it is the only thing that stops the loop. The iterator is the
    // instruction-level one, so bundle members are visited singly.
    unsigned N = 0;
    for (auto It = std::next(Before->getIterator()); &*It != After; ++It, ++N) {
        SCOPED_TRACE(It->getOpcode());
        EXPECT_EQ(It->getDebugLoc(), DL);
        // The bundle bits live in the same flags word and depend on where an instruction sits, not
        // on the pseudo, so they are masked out before the comparison.
        EXPECT_EQ(It->getFlags() & ~(MachineInstr::BundledPred | MachineInstr::BundledSucc), PseudoFlags);
    }
    // The exact count keeps an empty range from passing. It also catches a pseudo left behind:
    // that one carries the expected flags and location itself and would only show up as one
    // instruction too many.
    EXPECT_EQ(N, Count);
}

TEST(DrovaneInserterFrame, NewInstructionsTakeThePseudosFlagsAndLocation)
{
    VexaMirRun Run =
        drovane_inserter_run("    %0:gp64regs = COPY $d1\n    %1:gp64regs = DRV0267 %0, 0, -1, 0, 0\n    DRV0302\n",
                             [](MachineFunction &MF) {
                                 MachineInstr *MI = pFind(MF, 267);
                                 ASSERT_NE(MI, nullptr);
                                 DebugLoc DL = pLocation(MF, 7);
                                 MI->setDebugLoc(DL);
                                 MI->setFlags(PseudoFlags);
                                 // The neighbours are taken before the call because the expansion
                                 // removes MI, after which its iterator can't be used. Here they
                                 // are the COPY from $d1 and the DRV0302 terminator, neither of
                                 // which the expansion touches.
                                 MachineInstr *Before = &*std::prev(MI->getIterator()),
                                              *After = &*std::next(MI->getIterator());
                                 MachineBasicBlock *MBB = MI->getParent();
                                 // The same block comes back, so this expansion is straight-line
                                 // code and the range between the two neighbours holds all of it.
                                 EXPECT_EQ(pTLI(MF).EmitInstrWithCustomInserter(*MI, MBB), MBB);
                                 // COPY, COPY, three 979, COPY, COPY, 832, 1533, COPY, 925 and
                                 // the pair's three.
                                 pExpectStamped(Before, After, DL, 14);
                             });
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(drovane_inserter_unexplained_findings(Run.Errors), 0u) << Run.Errors;
}

TEST(DrovaneInserterFrame, APseudoInsideABundleExpandsInsideIt)
{
    VexaMirRun Run =
        drovane_inserter_run("    %0:gp64regs = COPY $d1\n    %1:gpregs = DRV0979 1, 0, 0\n"
                             "    %2:gp64regs = DRV1530 %0, 0, %0, 0, 0\n    %3:gpregs = DRV0979 2, 0, 0\n"
                             "    DRV0302 implicit %1, implicit %2, implicit %3\n",
                             [](MachineFunction &MF) {
                                 MachineInstr *MI = pFind(MF, 1530);
                                 ASSERT_NE(MI, nullptr);
                                 // First is the DRV0979 1 and Last the DRV0979 2 around the
                                 // pseudo. They become the outer members of the bundle and mark
                                 // the range to check once the pseudo is replaced.
                                 MachineInstr *First = &*std::prev(MI->getIterator());
                                 MachineInstr *Last = &*std::next(MI->getIterator());
                                 MachineBasicBlock *MBB = MI->getParent();
                                 // The end of the range is exclusive, hence the step past Last.
                                 // The call puts a BUNDLE header in front of First and ties the
                                 // three instructions together.
                                 finalizeBundle(*MBB, First->getIterator(), std::next(Last->getIterator()));
                                 DebugLoc DL = pLocation(MF, 9);
                                 MI->setDebugLoc(DL);
                                 // setFlags keeps the bundle bits an instruction already has, so
                                 // the pseudo stays tied to its neighbours although this runs
                                 // after the bundle was made.
                                 MI->setFlags(PseudoFlags);
                                 EXPECT_EQ(pTLI(MF).EmitInstrWithCustomInserter(*MI, MBB), MBB);
                                 // 853, 852, the zero high word and the pair's three.
                                 pExpectStamped(First, Last, DL, 6);
                                 // One bundle from the first member to the last.
                                 MachineBasicBlock::instr_iterator It = First->getIterator();
                                 // The predecessor is the BUNDLE header, which is not counted as a
                                 // member below.
                                 EXPECT_TRUE(It->isBundledWithPred());
                                 unsigned Members = 1;
                                 // Follows the successor bit from member to member. If an inserted
                                 // instruction had not been tied in, the walk would stop early and
                                 // end somewhere other than Last.
                                 while (It->isBundledWithSucc()) {
                                     ++It;
                                     ++Members;
                                 }
                                 EXPECT_EQ(&*It, Last);
                                 // First, the six new instructions and Last: 1 + 6 + 1 = 8.
                                 EXPECT_EQ(Members, 8u);
                             });
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(drovane_inserter_unexplained_findings(Run.Errors), 0u) << Run.Errors;
    EXPECT_NE(Run.Mir.find("BUNDLE"), std::string::npos) << Run.Mir;
    EXPECT_EQ(Run.Mir.find("DRV1530"), std::string::npos) << Run.Mir;
}

// The check the expansion tests make: a run's own findings reach it, and
// only the descriptor-shape and test-construction kinds pass.
TEST(DrovaneInserterFrame, TheFindingsCheckCountsWhatTheDescriptorsDoNotExplain)
{
    VexaMirRun Run = drovane_inserter_run("    %0:gpregs = COPY $r1\n    DRV0302\n", [](MachineFunction &MF) {
        MachineBasicBlock &MBB = MF.front();
        MachineRegisterInfo &MRI = MF.getRegInfo();
        // A second register of the same class as the first one, %0, that nothing defines. The COPY
        // built from it below is the single finding the check has to count.
        Register Undefined = MRI.createVirtualRegister(MRI.getRegClass(Register::index2VirtReg(0)));
        BuildMI(MBB, MBB.getFirstTerminator(), DebugLoc(), MF.getSubtarget().getInstrInfo()->get(TargetOpcode::COPY),
                MRI.createVirtualRegister(MRI.getRegClass(Undefined)))
            .addReg(Undefined);
    });
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(drovane_inserter_unexplained_findings(Run.Errors), 1u) << Run.Errors;

    // finalizeBundle repeats the members' definitions as implicit-defs on the BUNDLE header, so in
    // SSA form such a register appears to be defined twice. The tests that make bundles bring this
    // about themselves, and the check has to let it pass.
    const std::string Bundle = "*** Bad machine code: Multiple virtual register defs in SSA form ***\n"
                               "- instruction: BUNDLE implicit-def %2:gpregs, implicit %0:gpregs\n"
                               "- operand 0:   implicit-def %2:gpregs\n";
    // Texts fed straight to the check, with the count it must return. The headline of a finding
    // does not settle the outcome: a multiple definition passes on a BUNDLE but counts on a COPY,
    // and an undefined physical register passes for $r52 on DRV0164 but counts for $r7 on a COPY.
    // Where a text holds two findings, each is judged on its own, giving 1.
    const struct {
        std::string Text;
        unsigned Unexplained;
    } Cases[] = {
        {"", 0},
        {"*** Bad machine code: Illegal virtual register for instruction ***\n- operand 0:   %1:gpregs\n"
         "Expected a GP64Regs register, but got a GPRegs register\n",
         0},
        {"*** Bad machine code: Too few operands ***\n"
         "*** Bad machine code: Reading virtual register without a def ***\n",
         1},
        {Bundle, 0},
        {Bundle + "*** Bad machine code: Multiple virtual register defs in SSA form ***\n"
                  "- instruction: %5:gpregs = COPY %1\n- operand 0:   %5:gpregs\n",
         1},
        {"*** Bad machine code: Using an undefined physical register ***\n- instruction: DRV0164 16, 0, implicit "
         "$r52\n",
         0},
        {"*** Bad machine code: Using an undefined physical register ***\n- instruction: COPY $r7\n", 1},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(drovane_inserter_unexplained_findings(C.Text), C.Unexplained);
    }
}

// The uniform accesses erase their pseudo themselves: the members after it
// stay in the bundle.
TEST(DrovaneInserterFrame, ABundledUniformAccessKeepsTheRestOfItsBundle)
{
    // The bundle is made of DRV0979 1, the access DRV0277 and DRV0979 2. The two values the access
    // reads are defined ahead of the bundle.
    VexaMirRun Run = drovane_inserter_run(
        "    %0:gpregs = DRV0979 8, 0, 0\n    %1:gpregs = COPY $r2\n    %2:gpregs = DRV0979 1, 0, 0\n"
        "    %3:gpregs = DRV0277 %0, 0, %1, 0, 0\n    %4:gpregs = DRV0979 2, 0, 0\n"
        "    DRV0302 implicit %2, implicit %3, implicit %4\n",
        [](MachineFunction &MF) {
            MachineInstr *MI = pFind(MF, 277);
            ASSERT_NE(MI, nullptr);
            MachineInstr *First = &*std::prev(MI->getIterator());
            // Remembered before the call, since the pseudo is erased during it and can no longer
            // lead to its neighbour.
            MachineInstr *Last = &*std::next(MI->getIterator());
            MachineBasicBlock *MBB = MI->getParent();
            finalizeBundle(*MBB, First->getIterator(), std::next(Last->getIterator()));
            EXPECT_EQ(pTLI(MF).EmitInstrWithCustomInserter(*MI, MBB), MBB);
            // The pseudo is already gone when the call returns; the caller has nothing left to
            // erase.
            EXPECT_EQ(pFind(MF, 277), nullptr);
            // 979 1, the access, 979 2: still one bundle.
            std::vector<unsigned> Members;
            MachineBasicBlock::instr_iterator It = First->getIterator();
            EXPECT_TRUE(It->isBundledWithPred());
            Members.push_back(It->getOpcode());
            while (It->isBundledWithSucc())
                Members.push_back((++It)->getOpcode());
            EXPECT_EQ(Members, (std::vector<unsigned>{drovane_opcode(979), drovane_opcode(1657), drovane_opcode(979)}));
            // The last member is the same object as before, so it was neither dropped with the
            // pseudo nor cut loose from the bundle.
            EXPECT_EQ(&*It, Last);
        });
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(drovane_inserter_unexplained_findings(Run.Errors), 0u) << Run.Errors;
    EXPECT_NE(Run.Mir.find("DRV0979 2, 0, 0"), std::string::npos) << Run.Mir;
}

// Checks drovane_inserter_split alone, without an expansion: layout, successor lists and insertion
// points are examined first, then the test adds branches of its own so that the finished function
// can be verified.
TEST(DrovaneInserterFrame, TheSplitMovesTheRestOfTheBlockToTheJoin)
{
    struct Case {
        const char *Name;
        // WithB asks for a second block between A and the join; Last means that nothing follows
        // the pseudo, so the join starts out empty.
        bool WithB;
        bool Last;
    } Cases[] = {
        {"three blocks, pseudo in the middle", true, false},
        {"three blocks, pseudo last", true, true},
        {"two blocks, pseudo in the middle", false, false},
        {"two blocks, pseudo last", false, true},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string After = C.Last ? "" : "    %3:gpregs = DRV0979 2, 0, 0\n";
        // The function is spelled out here because the test needs a second block. bb.0 has no
        // terminator and falls through to bb.1, so the only thing that can move to the join is the
        // optional DRV0979. Nothing reads %2, so the pseudo can be erased later without leaving a
        // use undefined.
        const std::string Mir = "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\n"
                                "body: |\n  bb.0:\n    successors: %bb.1\n    liveins: $r1\n"
                                "    %1:gpregs = COPY $r1\n    %2:gpregs = DRV0187 %1, 0, %1, 0, 0\n" +
                                After + "  bb.1:\n    DRV0302\n...\n";
        VexaMirRun Run = drovane_inserter_run_mir(Mir, [&](MachineFunction &MF) {
            MachineInstr *MI = pFind(MF, 187);
            ASSERT_NE(MI, nullptr);
            MachineBasicBlock *MBB = MI->getParent();
            // Taken before the split, because afterwards the next block in layout is A.
            MachineBasicBlock *Exit = &*std::next(MBB->getIterator());
            DrovaneSplitBlocks S = drovane_inserter_split(*MI, C.WithB);
            ASSERT_NE(S.A, nullptr);
            ASSERT_NE(S.J, nullptr);
            EXPECT_EQ(S.B != nullptr, C.WithB);
            // Layout: the block, A, (B,) J, then the old successor.
            auto Next = std::next(MBB->getIterator());
            EXPECT_EQ(&*Next, S.A);
            if (C.WithB) {
                EXPECT_EQ(&*++Next, S.B);
            }
            EXPECT_EQ(&*++Next, S.J);
            EXPECT_EQ(&*++Next, Exit);
            // The split leaves the pseudo in place as the last instruction of its block; only what
            // came after it moves.
            EXPECT_EQ(&MBB->back(), MI);
            EXPECT_EQ(S.J->size(), C.Last ? 0u : 1u);
            // The join inherits the original successor, so the block that held the pseudo no
            // longer leads to Exit directly.
            EXPECT_EQ(std::vector<MachineBasicBlock *>(S.J->succ_begin(), S.J->succ_end()),
                      std::vector<MachineBasicBlock *>{Exit});
            // The order matters: A comes first, then B, or J when there is no B. The second entry
            // is also the target of the register branch built below.
            std::vector<MachineBasicBlock *> Succs{S.A, C.WithB ? S.B : S.J};
            EXPECT_EQ(std::vector<MachineBasicBlock *>(MBB->succ_begin(), MBB->succ_end()), Succs);
            EXPECT_EQ(std::vector<MachineBasicBlock *>(S.A->succ_begin(), S.A->succ_end()),
                      std::vector<MachineBasicBlock *>{S.J});
            // The branches an expansion ends its parts with: the pseudo's
            // block to B (or J) and A, A and B to J.
            DrovaneInstrBuilder B(*MBB, MI, DebugLoc(), *MF.getSubtarget().getInstrInfo(), MF.getRegInfo(),
                                  MF.getFunction().getContext());
            // The builder starts out inserting before MI, so both branches land ahead of the
            // pseudo. With B, the block ends in 377 on %1 to B and then 548 to A; without B, the
            // 377 goes straight to J.
            B.begin(drovane_opcode(377)).addReg(MI->getOperand(1).getReg()).addMBB(Succs[1]).finish(0);
            B.begin(drovane_opcode(548)).addMBB(S.A).finish(0);
            for (MachineBasicBlock *Part : {S.A, S.B}) {
                if (Part == nullptr)
                    continue;
                drovane_inserter_enter(B, Part);
                // A null insertion point means the end of the block: A and B are empty, so there
                // is no instruction to insert before.
                EXPECT_EQ(B.InsertPt, nullptr);
                B.begin(drovane_opcode(548)).addMBB(S.J).finish(0);
            }
            drovane_inserter_enter(B, S.J);
            // In the join, new code has to go ahead of the instructions that were moved there, so
            // the insertion point is the first of them, or null when the pseudo was last.
            EXPECT_EQ(B.InsertPt, C.Last ? nullptr : &S.J->front());
            // Erased only now, since its operand was read for the branch and it served as the
            // builder's insertion point. Left in place, it would sit behind the branches, where a
            // non-terminator may not stand.
            MI->eraseFromParent();
        });
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(drovane_inserter_unexplained_findings(Run.Errors), 0u) << Run.Errors << Run.Mir;
    }
}

// The flag needs both conditions at once. In the attribute the part before the comma is the output
// mode and the part after it the input mode, so "positive-zero,ieee" still qualifies. Without an
// attribute the target options decide, as the two rows with the feature and empty attributes show.
TEST(DrovaneInserterFrame, Table2NeedsTheFeatureAndPositiveZeroOutput)
{
    struct Case {
        const char *Features;
        const char *Attrs;
        bool OptionsPositiveZero;
        bool Expected;
    } Cases[] = {
        {"+isa_implements_instructions_table2", "\"denormal-fp-math\"=\"positive-zero\"", false, true},
        {"+isa_implements_instructions_table2", "\"denormal-fp-math\"=\"positive-zero,ieee\"", false, true},
        {"+isa_implements_instructions_table2", "\"denormal-fp-math-f32\"=\"positive-zero\"", false, true},
        {"+isa_implements_instructions_table2", "\"denormal-fp-math\"=\"ieee\"", false, false},
        {"+isa_implements_instructions_table2", "\"denormal-fp-math\"=\"preserve-sign\"", false, false},
        // The attribute wins over the options.
        {"+isa_implements_instructions_table2", "\"denormal-fp-math\"=\"ieee\"", true, false},
        {"+isa_implements_instructions_table2", "", false, false},
        {"+isa_implements_instructions_table2", "", true, true},
        {"-isa_implements_instructions_table2", "\"denormal-fp-math\"=\"positive-zero\"", false, false},
        {"-isa_implements_instructions_table2", "", true, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::string(C.Features) + " " + C.Attrs + (C.OptionsPositiveZero ? " options" : ""));
        // False is also the expected answer in six of the ten rows, so the check that the run took
        // place has to come before the comparison.
        bool Seen = false;
        VexaMirRun Run = drovane_inserter_run_mir(
            drovane_inserter_function("    DRV0302\n", C.Attrs),
            [&](MachineFunction &MF) {
                // The machine function hands out its target as const, but the options have to
                // change before the flag is queried. Both modes are set explicitly, so no row
                // depends on a default.
                TargetOptions &Options = const_cast<LLVMTargetMachine &>(MF.getTarget()).Options;
                Options.setFPDenormalMode(C.OptionsPositiveZero ? DenormalMode::getPositiveZero()
                                                                : DenormalMode::getIEEE());
                Seen = drovane_inserter_table2(MF);
            },
            C.Features);
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Seen, C.Expected);
    }
}

} // namespace
