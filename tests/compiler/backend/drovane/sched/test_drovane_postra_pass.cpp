// The post-allocation scheduler pass: its steps one by one (block order,
// operand trimming, region cutting, the registers-versus-threads flag) and
// whole functions through it under the verifier.

#include "tests/compiler/backend/drovane/drovane_clause_fill_fixture.h"
#include "tests/compiler/backend/drovane/drovane_fau_records.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/support/vexa_option_scope.h"

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/target/vexa_drovane_passes.h"

#include <llvm/CodeGen/MachineDominators.h>
#include <llvm/CodeGen/MachineLoopInfo.h>
#include <llvm/CodeGen/TargetOpcodes.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

// Wraps a block listing in a MIR document with an IR function f. Body must end in a newline, since
// the closing dots are appended directly and have to stand on a line of their own.
std::string pFunction(const std::string &Body)
{
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n" + Body +
           "...\n";
}

// The machine functions' body text: from the first block on.
std::string pBody(const std::string &Mir)
{
    // Cuts at the first "body:", so in a document with several functions the headers of the later
    // ones stay in the result. Text without a body is returned whole.
    const size_t At = Mir.find("body:");
    return At == std::string::npos ? Mir : Mir.substr(At);
}

// Prepares a function for calling the steps of the pass directly. The reserved registers must be
// frozen first, because MachineRegisterInfo asserts on that when the reserved set is queried.
struct DrovanePostRAPass : DrovaneClauseFill {
    void SetUp() override
    {
        DrovaneClauseFill::SetUp();
        drovane_function_info(*MF);
        MRI->freezeReservedRegs(*MF);
    }
    // Blocks are appended, so the order of the calls is the layout order.
    MachineBasicBlock *block()
    {
        MachineBasicBlock *B = MF->CreateMachineBasicBlock();
        MF->push_back(B);
        return B;
    }
    // The first opcode number whose instruction (R0 for each definition,
    // no sources) has the message type.
    unsigned opcodeOfMessageType(unsigned Type)
    {
        // The search empties the block and builds each candidate in it, so instructions made
        // earlier in the test are lost. It must run before the instructions under test are built.
        MBB->clear();
        for (unsigned N = 354; N <= 1964; ++N) {
            MachineInstr *MI = inst(N);
            // The type is held in the low five bits of the result, so the rest is masked off
            // before the comparison.
            const bool Found = (drovane_instr_message_type(*MI) & 0x1Fu) == Type;
            MI->eraseFromParent();
            if (Found)
                return N;
        }
        // Zero means that no opcode in the range has the type; callers assert on it before
        // building an instruction.
        return 0;
    }
};

TEST_F(DrovanePostRAPass, InnerLoopBlocksComeFirst)
{
    // entry -> outer header <-> inner (a self loop), outer header -> exit;
    // the inner loop's block is last in layout.
    MachineBasicBlock *Entry = MBB;
    MachineBasicBlock *Outer = block();
    MachineBasicBlock *Exit = block();
    MachineBasicBlock *Inner = block();
    Entry->addSuccessor(Outer);
    Outer->addSuccessor(Inner);
    Outer->addSuccessor(Exit);
    Inner->addSuccessor(Inner);
    Inner->addSuccessor(Outer);
    MachineDominatorTree MDT;
    // The loop info is computed from the dominator tree, so the tree has to be calculated first.
    MDT.calculate(*MF);
    MachineLoopInfo MLI;
    MLI.calculate(MDT);
    // The self loop of Inner nests in the loop of Outer, which gives depths 2 and 1, with Entry
    // and Exit at 0. Asserting this first separates a wrong graph from a wrong order.
    ASSERT_EQ(MLI.getLoopDepth(Inner), 2u);
    ASSERT_EQ(MLI.getLoopDepth(Outer), 1u);
    // Entry comes before Exit in the input and both have depth 0, so their order in the result
    // shows that the sort is stable.
    SmallVector<MachineBasicBlock *, 10> Blocks = {Entry, Outer, Exit, Inner};
    drovane_block_loop_depth_order(MLI, Blocks);
    EXPECT_EQ(std::vector<MachineBasicBlock *>(Blocks.begin(), Blocks.end()),
              (std::vector<MachineBasicBlock *>{Inner, Outer, Entry, Exit}))
        << "deeper first; blocks of equal depth keep their order";
}

TEST_F(DrovanePostRAPass, TrimmingKeepsTheImplicitOperandsOfMessagesTwoAndFive)
{
    const unsigned Fau = TRI->getRegClass(0)->getRegister(0);
    struct Case {
        const char *Name;
        unsigned Opcode;
        bool Kept;
    } Cases[] = {
        {"arithmetic", 765, false},
        {"message type 2", opcodeOfMessageType(2), true},
        {"message type 5", opcodeOfMessageType(5), true},
        {"a call", findOpcode([](unsigned, const MCInstrDesc &D) { return D.isCall(); }), true},
        {"a return", findOpcode([](unsigned, const MCInstrDesc &D) { return D.isReturn() && !D.isCall(); }), true},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_NE(C.Opcode, 0u);
        MBB->clear();
        MachineInstr *MI = inst(C.Opcode);
        // Taken before the implicit operands are added, so it marks where they begin in the
        // operand list.
        const unsigned Explicit = MI->getNumOperands();
        // One use and one definition of an ordinary register, then one use and one definition of
        // the two that survive in all cases. An arithmetic instruction thus loses R7 and R8 but
        // keeps HiddenReg and Fau, in their old order.
        MI->addOperand(*MF, MachineOperand::CreateReg(Drovane::R7, false, true));
        MI->addOperand(*MF, MachineOperand::CreateReg(Drovane::R8, true, true));
        MI->addOperand(*MF, MachineOperand::CreateReg(Drovane::HiddenReg, false, true));
        MI->addOperand(*MF, MachineOperand::CreateReg(Fau, true, true));
        BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(TargetOpcode::KILL), Drovane::R9).addReg(Drovane::R9);
        drovane_trim_implicit_operands(*MBB);
        ASSERT_EQ(MBB->size(), 1u) << "the KILL goes";
        std::vector<unsigned> Implicit;
        for (unsigned I = Explicit; I < MI->getNumOperands(); ++I)
            Implicit.push_back(MI->getOperand(I).getReg());
        EXPECT_EQ(Implicit, C.Kept ? (std::vector<unsigned>{Drovane::R7, Drovane::R8, Drovane::HiddenReg, Fau})
                                   : (std::vector<unsigned>{Drovane::HiddenReg, Fau}));
    }
}

TEST_F(DrovanePostRAPass, RegionCutPoints)
{
    unsigned Call = findOpcode([](unsigned, const MCInstrDesc &D) { return D.isCall(); });
    ASSERT_NE(Call, 0u);
    MachineInstr *CallMI = inst(Call);
    MachineInstr *Cut = make(374, {Drovane::R1}, {reg(Drovane::R2)});
    MachineInstr *Ret = bare(343);
    MachineInstr *Plain = fma(Drovane::R3, {reg(Drovane::R4)});
    MachineInstr *Last = add(Drovane::R5, {reg(Drovane::R6)});
    // The step gets the following position as an argument, so the table can pair instructions that
    // are not neighbours in the block. A 343 after a call stops the call from being a cut, but
    // does not stop 374. Last is there to serve as the position after Plain.
    struct Case {
        const char *Name;
        MachineInstr *MI;
        MachineBasicBlock::iterator Next;
        bool Expected;
    } Cases[] = {
        {"374 before a 343", Cut, Ret->getIterator(), true},
        {"a call before a 343", CallMI, Ret->getIterator(), false},
        {"a call before anything else", CallMI, Plain->getIterator(), true},
        {"a call at the block's end", CallMI, MBB->end(), true},
        {"an arithmetic instruction", Plain, Last->getIterator(), false},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_is_region_cut(*C.MI, C.Next, *MBB, *MF), C.Expected) << C.Name;
}

// Records the regions the pass enters: where each begins, how many
// instructions it holds, the count and end index it gets.
struct RegionRecorder : DrovanePostRAListScheduler {
    using DrovanePostRAListScheduler::DrovanePostRAListScheduler;
    struct Region {
        long Begin;
        long Size;
        unsigned Count;
        unsigned EndIndex;
        bool operator==(const Region &O) const
        {
            return Begin == O.Begin && Size == O.Size && Count == O.Count && EndIndex == O.EndIndex;
        }
    };
    std::vector<Region> Regions;
    unsigned LastCount = 0;
    void enterRegion(MachineBasicBlock *bb, MachineBasicBlock::iterator begin, MachineBasicBlock::iterator end,
                     unsigned count) override
    {
        // The end index is not known yet and is stored as 0; schedule() fills it in. Begin is an
        // offset taken on entry, before the region's own instructions are rearranged.
        Regions.push_back({long(std::distance(bb->begin(), begin)), long(std::distance(begin, end)), count, 0});
        DrovanePostRAListScheduler::enterRegion(bb, begin, end, count);
    }
    void schedule() override
    {
        // Reads the value before the base class schedules. This relies on enterRegion having run
        // for the same region, as back() needs an entry.
        Regions.back().EndIndex = EndIndex;
        DrovanePostRAListScheduler::schedule();
    }
};

TEST_F(DrovanePostRAPass, BlockEndingInACutSchedulesAnEmptyRegionFirst)
{
    fma(Drovane::R1, {reg(Drovane::R2)});
    add(Drovane::R3, {reg(Drovane::R4)});
    make(374, {Drovane::R5}, {reg(Drovane::R6)});
    RegionRecorder Rec(*MF, nullptr);
    Rec.startBlock(MBB);
    drovane_schedule_block_regions(Rec, *MBB);
    Rec.finishBlock();
    // The cut instruction is the last of the region above it.
    ASSERT_EQ(Rec.Regions.size(), 2u);
    // Regions run from the bottom up. The cut is the last of three instructions, so the first
    // region starts at offset 3 and is empty, yet has count 1 and end index 3: the cut is counted
    // here. The region above spans all three instructions, cut included, but has count 2 and end
    // index 2. Size and count therefore differ around a cut.
    EXPECT_TRUE((Rec.Regions[0] == RegionRecorder::Region{3, 0, 1, 3}));
    EXPECT_TRUE((Rec.Regions[1] == RegionRecorder::Region{0, 3, 2, 2}));
    // The message after the macro is evaluated only on failure, when there is at least one entry,
    // so front() is not reached on an empty list.
    EXPECT_TRUE(Diagnostics.empty()) << Diagnostics.front();
    unsigned Starts = 0, Cuts = 0;
    for (const MachineInstr &MI : *MBB) {
        Starts += MI.getOpcode() == drovane_opcode(342) ? 1 : 0;
        Cuts += MI.getOpcode() == drovane_opcode(374) ? 1 : 0;
    }
    EXPECT_GE(Starts, 1u);
    // The cut lies at the border of both regions and must come out once, neither lost nor emitted
    // twice.
    EXPECT_EQ(Cuts, 1u);
}

TEST_F(DrovanePostRAPass, CutInTheMiddleEndsTheRegionBelowIt)
{
    fma(Drovane::R1, {reg(Drovane::R2)});
    make(374, {Drovane::R5}, {reg(Drovane::R6)});
    add(Drovane::R3, {reg(Drovane::R4)});
    RegionRecorder Rec(*MF, nullptr);
    Rec.startBlock(MBB);
    drovane_schedule_block_regions(Rec, *MBB);
    Rec.finishBlock();
    ASSERT_EQ(Rec.Regions.size(), 2u);
    // The cut is at offset 1. Below it stands one instruction at offset 2, and the count of 2
    // takes in the cut, with end index 3. The region above holds two instructions, but its count
    // and end index are 1, since the cut was already counted.
    EXPECT_TRUE((Rec.Regions[0] == RegionRecorder::Region{2, 1, 2, 3}));
    EXPECT_EQ(Rec.Regions[1].Begin, 0);
    EXPECT_EQ(Rec.Regions[1].Size, 2) << "the first instruction and the cut";
    EXPECT_EQ(Rec.Regions[1].Count, 1u);
    EXPECT_EQ(Rec.Regions[1].EndIndex, 1u);
}

// Whole functions through the pass under the verifier: every instruction
// in a bundle headed by a clause start, no scheduling pseudo left.
struct PassRun {
    VexaMirRun Run;
    std::vector<std::vector<uint32_t>> Constants;
    std::vector<uint32_t> RegsVsThreads;
};

// Runs the scheduler pass on a MIR text and collects what the tests compare. A failed run or a
// verifier error is reported here, so callers need not repeat those checks.
PassRun pRun(const std::string &Mir, const char *Cpu = "Gx02.r0p3", const std::function<void(Module &)> &Prepare = {},
             const std::function<void(Module &)> &PrepareIR = {})
{
    PassRun Out;
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", Cpu);
    EXPECT_NE(TM, nullptr);
    // The function returns a value, so a gtest ASSERT cannot be used; the failure is recorded
    // above and the empty result returned by hand.
    if (TM == nullptr)
        return Out;
    vexa::VexaContext Ctx;
    VexaMirHooks Hooks;
    Hooks.Prepare = Prepare;
    Hooks.PrepareIR = PrepareIR;
    Hooks.Step = [&](MachineFunction &MF) {
        // The constants are replaced on each call while the flags are appended. With two functions
        // in the module, Constants holds the layout as the last call saw it, and RegsVsThreads has
        // one entry per function.
        Out.Constants = drovane_test_fau_constants(*MF.getFunction().getParent());
        Out.RegsVsThreads.push_back(drovane_function_info(MF).RegsVsThreads);
    };
    Out.Run = vexa_mir_run(Ctx, *TM, Mir, {"DrovanePostRAScheduler"}, Hooks);
    EXPECT_TRUE(Out.Run.Ran) << Out.Run.Errors;
    EXPECT_EQ(Out.Run.VerifyFailures, 0u) << Out.Run.Errors;
    return Out;
}

// Every instruction of the output stands in a BUNDLE whose first member is
// a clause start.
void pExpectClauses(const std::string &Mir)
{
    // Goes through the printed text line by line with two states: inside a bundle, and waiting for
    // its first member. Failures are recorded without stopping, so one run can report several
    // lines.
    std::string Body = pBody(Mir);
    size_t At = 0;
    bool InBundle = false, First = false;
    while (At < Body.size()) {
        size_t End = Body.find('\n', At);
        // A last line without a newline runs to the end of the text; At then passes the size and
        // the loop ends.
        if (End == std::string::npos)
            End = Body.size();
        std::string Line = Body.substr(At, End - At);
        At = End + 1;
        const size_t Text = Line.find_first_not_of(' ');
        // Skips blank lines, block labels, document ends and lines with a colon, which covers the
        // liveins lists and the YAML keys between functions.
        if (Text == std::string::npos || Line.compare(Text, 3, "bb.") == 0 || Line.compare(Text, 3, "...") == 0 ||
            Line.find(':') != std::string::npos)
            continue;
        const std::string Instr = Line.substr(Text);
        // The header opens the bundle but is not a member, so the check for the clause start waits
        // for the next instruction.
        if (Instr.rfind("BUNDLE", 0) == 0 && Instr.back() == '{') {
            InBundle = First = true;
            continue;
        }
        if (Instr == "}") {
            InBundle = false;
            continue;
        }
        EXPECT_TRUE(InBundle) << "outside a clause: " << Instr << "\n" << Mir;
        if (First) {
            // The trailing space ends the opcode name, so that a longer name with the same
            // beginning does not match.
            EXPECT_NE(Instr.find("DRV0342 "), std::string::npos) << Instr << "\n" << Mir;
        }
        First = false;
    }
}

TEST(DrovanePostRASchedulerPass, IsRegisteredUnderItsName)
{
    // The lookup goes by the pass argument, the string used to name it in a pipeline, and needs
    // the registration first. The display name compared at the end is a separate string.
    drovane_register_passes();
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("DrovanePostRAScheduler"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getTypeInfo(), drovane_postra_scheduler_id());
    std::unique_ptr<Pass> P(Info->createPass());
    EXPECT_EQ(P->getPassName(), "Drovane Custom Post-RA Scheduler");
}

TEST(DrovanePostRASchedulerPass, GoldenFunctions)
{
    struct Case {
        const char *Name;
        std::string Body;
        std::string Golden;
    } Cases[] = {
#include "tests/compiler/backend/drovane/sched/test_drovane_postra_pass_golden.inc"
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        PassRun R = pRun(pFunction(C.Body));
        pExpectClauses(R.Run.Mir);
        // Compares the whole text from the first body on, so a change in order, bundling or
        // operand printing fails the case. The actual text is streamed for comparison.
        EXPECT_EQ(pBody(R.Run.Mir), C.Golden) << pBody(R.Run.Mir);
        // Searches the complete output, each name closed by a space so that it matches as a whole
        // opcode.
        for (const char *Pseudo : {"DRV1128 ", "DRV1524 ", "DRV1528 ", "KILL "})
            EXPECT_EQ(R.Run.Mir.find(Pseudo), std::string::npos) << Pseudo;
        // The input sets the property to true, so finding false shows that the run itself cleared
        // it.
        EXPECT_NE(R.Run.Mir.find("tracksRegLiveness: false"), std::string::npos) << "liveness is no longer tracked";
    }
}

TEST(DrovanePostRASchedulerPass, RegistersVersusThreads)
{
    struct Case {
        const char *Name;
        const char *Cpu;
        const char *Reg;
        uint32_t Expected;
    } Cases[] = {
        {"only registers outside R16-R47 on a numregsvsnumthreads subtarget", "Gx03", "$r2", 0},
        {"R20 read", "Gx03", "$r20", 1},
        {"a subtarget without the feature", "Gx02.r0p3", "$r2", 1},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The instruction reads Reg and R2 and writes R50. With $r2 every register lies outside
        // R16-R47 and the flag falls to 0 on Gx03; with $r20 one lies inside and it stays at 1.
        // The last case has the registers of the first but no feature, so it also stays at 1.
        const std::string Body = std::string("  bb.0:\n    liveins: $r2, ") + C.Reg + "\n    $r50 = DRV0765 " + C.Reg +
                                 ", 0, $r2, 0, 0\n    DRV0302\n";
        // The function of an OpenCL program is an entry function, whose flag
        // starts at 1.
        PassRun R = pRun(pFunction(Body), C.Cpu, {}, [](Module &M) { drovane_test_module_record(M, 3); });
        // Asserted, not expected, because the next line reads the first element.
        ASSERT_EQ(R.RegsVsThreads.size(), 1u);
        EXPECT_EQ(R.RegsVsThreads[0], C.Expected);
    }
}

TEST(DrovanePostRASchedulerPass, SolveFauConflictsOffWritesTheLayoutBackUnchanged)
{
    const std::string Mir = pFunction(
        "  bb.0:\n    liveins: $r2\n    $r1 = DRV0700 &u3, 0, $r2, 0, 0\n    $r4 = DRV0700 $r1, 0, $r2, 0, 0\n"
        "    DRV0302\n");
    // Declared before the run, so that the setting is in place when the pass reads it.
    VexaOptionScope<unsigned> Solve("vexa-solve-fau-conflicts", 0);
    PassRun R = pRun(Mir, "Gx02.r0p3", [](Module &M) {
        drovane_test_fill_slots(M, {3});
        drovane_test_module_record(M, 3);
    });
    pExpectClauses(R.Run.Mir);
    // The uniform keeps its slot u3. The last operand is 0 in the input and 1 in the output, so
    // the instruction as a whole is not left untouched.
    EXPECT_NE(R.Run.Mir.find("DRV0700 &u3, 0, $r2, 0, 1"), std::string::npos) << R.Run.Mir;
    EXPECT_TRUE(R.Constants.empty());
}

TEST(DrovanePostRASchedulerPass, BreakAntiDependenciesChangesNothing)
{
    // The registers are reused on purpose: the second instruction overwrites R2, which the first
    // reads, and the third overwrites R3, which both read. These are the anti-dependencies that
    // renaming could break.
    const std::string Mir = pFunction("  bb.0:\n    liveins: $r2, $r3\n    $r1 = DRV0765 $r2, 0, $r3, 0, 0\n"
                                      "    $r2 = DRV0671 $r1, 0, $r3, 0, 0\n    $r3 = DRV0765 $r2, 0, $r1, 0, 0\n"
                                      "    DRV0302\n");
    // The reference run takes place before any mode is set, so the option's default is compared
    // with all three modes.
    const std::string Base = pRun(Mir).Run.Mir;
    for (const char *Mode : {"all", "critical", "none"}) {
        SCOPED_TRACE(Mode);
        VexaOptionScope<std::string> Option("drovane-break-anti-dependencies", Mode);
        EXPECT_EQ(pRun(Mir).Run.Mir, Base);
    }
}

// Whether the tuple of an FMA instruction reading a uniform and an ADD
// instruction reading a second FAU source came out as one tuple reading
// the two halves of a new slot.
bool pSharedSlot(const std::string &Mir)
{
    // The new slot is expected to be u0, so callers must leave slot 0 free; those here fill slots
    // 3 and 5 at most. Both halves have to be found, w0 on the DRV0765 and w1 on another read.
    return Mir.find("DRV0765 target-flags(w0) &u0, 0, $r2") != std::string::npos &&
           Mir.find("target-flags(w1) &u0") != std::string::npos;
}

TEST(DrovanePostRASchedulerPass, SolveFauConflictsOffGivesTheSchedulerNoFauContext)
{
    // Two uniform slots in one tuple need the FAU context's shared slot;
    // no number moves, so the constant-to-FAU permission plays no part.
    const std::string Mir = pFunction("  bb.0:\n    liveins: $r2, $r3\n    $r1 = DRV0765 &u3, 0, $r2, 0, 0\n"
                                      "    $r4 = DRV0671 &u5, 0, $r3, 0, 0\n    DRV0302\n");
    for (unsigned Mode : {3u, 0u}) {
        SCOPED_TRACE(Mode);
        VexaOptionScope<unsigned> Solve("vexa-solve-fau-conflicts", Mode);
        // Marks 3 and 5 as used, the slots the two instructions read, which leaves slot 0 as the
        // first free one for the shared pair.
        PassRun R = pRun(Mir, "Gx02.r0p3", [](Module &M) { drovane_test_fill_slots(M, {3, 5}); });
        pExpectClauses(R.Run.Mir);
        EXPECT_EQ(pSharedSlot(R.Run.Mir), Mode != 0) << R.Run.Mir;
        // Without the context both instructions must still read their own slots, so the absence of
        // sharing does not come from a lost or altered operand.
        if (Mode == 0) {
            EXPECT_NE(R.Run.Mir.find("DRV0765 &u3, 0, $r2"), std::string::npos) << R.Run.Mir;
            EXPECT_NE(R.Run.Mir.find("DRV0671 &u5, 0, $r3"), std::string::npos) << R.Run.Mir;
        }
    }
}

TEST(DrovanePostRASchedulerPass, NumbersMoveIntoFauSlotsOnlyWithPermission)
{
    // A uniform and a number in one tuple share a new slot only when the
    // number may move into FAU.
    const std::string Mir = pFunction("  bb.0:\n    liveins: $r2, $r3\n    $r1 = DRV0765 &u3, 0, $r2, 0, 0\n"
                                      "    $r4 = DRV0671 $r3, 0, 305419896, 0, 0\n    DRV0302\n");
    enum Stage { NoRecord, NoStageBlock, Flags00, Merging, PixelKill };
    // Variants 3 and 5 allow the move without a record, while variant 7 needs a stage block with
    // at least one of two flags set. The last two rows take the permitted variant 3 and switch off
    // one option each, so either option alone is enough to prevent the move.
    struct Case {
        const char *Name;
        uint32_t Lang;
        Stage Block;
        bool C2FSched;
        unsigned Solve;
        bool Moved;
    } Cases[] = {
        {"variant 3", 3, NoRecord, true, 3, true},
        {"variant 5", 5, NoRecord, true, 3, true},
        {"variant 7 without a function record", 7, NoRecord, true, 3, false},
        {"variant 7 without a stage block", 7, NoStageBlock, true, 3, false},
        {"variant 7, permission word 0", 7, Flags00, true, 3, false},
        {"variant 7, workgroups may merge", 7, Merging, true, 3, true},
        {"variant 7, forward pixel kill allowed", 7, PixelKill, true, 3, true},
        {"variant 3 with drovane-c2f-sched off", 3, NoRecord, false, 3, false},
        {"variant 3 with vexa-solve-fau-conflicts 0", 3, NoRecord, true, 0, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        VexaOptionScope<bool> C2F("drovane-c2f-sched", C.C2FSched);
        VexaOptionScope<unsigned> Solve("vexa-solve-fau-conflicts", C.Solve);
        PassRun R = pRun(
            Mir, "Gx02.r0p3", [](Module &M) { drovane_test_fill_slots(M, {3}); },
            [&C](Module &M) {
                drovane_test_module_record(M, C.Lang);
                // Returns before any function metadata is attached, unlike NoStageBlock below,
                // which attaches a record whose stage block is left unset.
                if (C.Block == NoRecord)
                    return;
                auto *F = llxMake<vexa::VexaFunctionMetadata>(M.getContext());
                if (C.Block != NoStageBlock) {
                    F->bfre = llxMake<cmpbe_chunk_BFRE>(M.getContext());
                    // At most one flag is set per case, which shows that either is enough alone.
                    // Flags00 leaves both at 0 and must be refused.
                    F->bfre->allow_merging_workgroups = C.Block == Merging ? 1 : 0;
                    F->bfre->allow_forward_pixel_kill = C.Block == PixelKill ? 1 : 0;
                }
                vexa::setFunctionMD(*M.getFunction("f"), vexa::VexaFunctionMD::create(M.getContext(), F));
            });
        pExpectClauses(R.Run.Mir);
        EXPECT_EQ(pSharedSlot(R.Run.Mir), C.Moved) << R.Run.Mir;
        // The number's slot is the layout's only constant entry.
        EXPECT_EQ(R.Constants.size(), C.Moved ? 1u : 0u);
    }
}

// A tuple of u3 and a number: with the permission (variant 3) they share a
// new slot.
std::string pUniformAndNumber(const char *Number)
{
    // The number goes into the text as written and lands in the second source of the DRV0671. The
    // uniform and the number are thus in different instructions that can form one tuple.
    return std::string("  bb.0:\n    liveins: $r2, $r3\n    $r1 = DRV0765 &u3, 0, $r2, 0, 0\n"
                       "    $r4 = DRV0671 $r3, 0, ") +
           Number + ", 0, 0\n    DRV0302\n";
}

TEST(DrovanePostRASchedulerPass, FunctionsOfOneModuleShareTheFauLayout)
{
    // Each run loads the layout the run before wrote back: the second
    // function's number takes the next slot.
    const std::string Mir = "--- |\n  define void @f() { ret void }\n  define void @g() { ret void }\n...\n"
                            "---\nname: f\ntracksRegLiveness: true\nbody: |\n" +
                            pUniformAndNumber("305419896") + "...\n---\nname: g\ntracksRegLiveness: true\nbody: |\n" +
                            pUniformAndNumber("591751049") + "...\n";
    // Slot 3 is used, so f takes slot 0 and g takes slot 1. If the layout were not carried from
    // one function to the next, both would take slot 0.
    PassRun R = pRun(
        Mir, "Gx02.r0p3", [](Module &M) { drovane_test_fill_slots(M, {3}); },
        [](Module &M) { drovane_test_module_record(M, 3); });
    EXPECT_NE(R.Run.Mir.find("DRV0765 target-flags(w0) &u0"), std::string::npos) << R.Run.Mir;
    EXPECT_NE(R.Run.Mir.find("DRV0765 target-flags(w0) &u1"), std::string::npos) << R.Run.Mir;
    // 0x12345678 in slot 0's second word, 0x23456789 in slot 1's.
    EXPECT_EQ(R.Constants, (std::vector<std::vector<uint32_t>>{{4, 0x5678, 0x1234}, {12, 0x6789, 0x2345}}));
}

TEST(DrovanePostRASchedulerPass, TheFauAllocatorHoldsSixtyFourSlots)
{
    // With 63 slots used, numbers 0 to 62 are taken and u63 is the one left. With 64 none is free,
    // and the null slot marks the case where no move is expected.
    struct Case {
        uint32_t Used;
        const char *Slot;
    } Cases[] = {{63, "&u63"}, {64, nullptr}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Used);
        PassRun R = pRun(
            pFunction(pUniformAndNumber("305419896")), "Gx02.r0p3",
            [&C](Module &M) {
                std::vector<uint32_t> Slots;
                for (uint32_t Slot = 0; Slot < C.Used; ++Slot)
                    Slots.push_back(Slot);
                drovane_test_fill_slots(M, Slots);
            },
            [](Module &M) { drovane_test_module_record(M, 3); });
        if (C.Slot != nullptr) {
            EXPECT_NE(R.Run.Mir.find(std::string("target-flags(w0) ") + C.Slot), std::string::npos) << R.Run.Mir;
            EXPECT_EQ(R.Constants.size(), 1u);
        } else {
            // A full layout is not an error: the number stays in the instruction as it was, and no
            // constant entry is added.
            EXPECT_NE(R.Run.Mir.find("DRV0671 $r3, 0, 305419896"), std::string::npos) << R.Run.Mir;
            EXPECT_TRUE(R.Constants.empty());
        }
    }
}

} // namespace
