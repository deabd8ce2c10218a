// The "machine-scheduler-cluster" pass on x86-64 machine code: the same
// schedule as a second "machine-scheduler" without a target scheduler, the
// options both passes share, the region gate, one registration, and the
// IMPLICIT_DEF removal of a region.

// ScheduleDAGMI has members only without NDEBUG; the scheduler derived here
// must be laid out as the release library built it, in every build.
#ifndef NDEBUG
#define NDEBUG
#endif

#include "compiler/llvm-changes/codegen/vexa_llx_misched_cluster.h"

#include <llvm/CodeGen/MIRParser/MIRParser.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineScheduler.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Pass.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace llvm;

namespace {

// Twenty loads ahead of the chain of adds that reads them: more values live
// than x86-64 has registers, so the generic scheduler moves loads down to
// their adds.
const char *const kMir = R"(
--- |
  define i64 @f(i64* %p) { ret i64 0 }
...
---
name: f
tracksRegLiveness: true
liveins:
  - { reg: '$rdi', virtual-reg: '%0' }
body: |
  bb.0:
    liveins: $rdi
    %0:gr64 = COPY $rdi
    %1:gr64 = MOV64rm %0, 1, $noreg, 8, $noreg :: (load (s64))
    %2:gr64 = MOV64rm %0, 1, $noreg, 16, $noreg :: (load (s64))
    %3:gr64 = MOV64rm %0, 1, $noreg, 24, $noreg :: (load (s64))
    %4:gr64 = MOV64rm %0, 1, $noreg, 32, $noreg :: (load (s64))
    %5:gr64 = MOV64rm %0, 1, $noreg, 40, $noreg :: (load (s64))
    %6:gr64 = MOV64rm %0, 1, $noreg, 48, $noreg :: (load (s64))
    %7:gr64 = MOV64rm %0, 1, $noreg, 56, $noreg :: (load (s64))
    %8:gr64 = MOV64rm %0, 1, $noreg, 64, $noreg :: (load (s64))
    %9:gr64 = MOV64rm %0, 1, $noreg, 72, $noreg :: (load (s64))
    %10:gr64 = MOV64rm %0, 1, $noreg, 80, $noreg :: (load (s64))
    %11:gr64 = MOV64rm %0, 1, $noreg, 88, $noreg :: (load (s64))
    %12:gr64 = MOV64rm %0, 1, $noreg, 96, $noreg :: (load (s64))
    %13:gr64 = MOV64rm %0, 1, $noreg, 104, $noreg :: (load (s64))
    %14:gr64 = MOV64rm %0, 1, $noreg, 112, $noreg :: (load (s64))
    %15:gr64 = MOV64rm %0, 1, $noreg, 120, $noreg :: (load (s64))
    %16:gr64 = MOV64rm %0, 1, $noreg, 128, $noreg :: (load (s64))
    %17:gr64 = MOV64rm %0, 1, $noreg, 136, $noreg :: (load (s64))
    %18:gr64 = MOV64rm %0, 1, $noreg, 144, $noreg :: (load (s64))
    %19:gr64 = MOV64rm %0, 1, $noreg, 152, $noreg :: (load (s64))
    %20:gr64 = MOV64rm %0, 1, $noreg, 160, $noreg :: (load (s64))
    %21:gr64 = ADD64rr %1, %2, implicit-def dead $eflags
    %22:gr64 = ADD64rr %21, %3, implicit-def dead $eflags
    %23:gr64 = ADD64rr %22, %4, implicit-def dead $eflags
    %24:gr64 = ADD64rr %23, %5, implicit-def dead $eflags
    %25:gr64 = ADD64rr %24, %6, implicit-def dead $eflags
    %26:gr64 = ADD64rr %25, %7, implicit-def dead $eflags
    %27:gr64 = ADD64rr %26, %8, implicit-def dead $eflags
    %28:gr64 = ADD64rr %27, %9, implicit-def dead $eflags
    %29:gr64 = ADD64rr %28, %10, implicit-def dead $eflags
    %30:gr64 = ADD64rr %29, %11, implicit-def dead $eflags
    %31:gr64 = ADD64rr %30, %12, implicit-def dead $eflags
    %32:gr64 = ADD64rr %31, %13, implicit-def dead $eflags
    %33:gr64 = ADD64rr %32, %14, implicit-def dead $eflags
    %34:gr64 = ADD64rr %33, %15, implicit-def dead $eflags
    %35:gr64 = ADD64rr %34, %16, implicit-def dead $eflags
    %36:gr64 = ADD64rr %35, %17, implicit-def dead $eflags
    %37:gr64 = ADD64rr %36, %18, implicit-def dead $eflags
    %38:gr64 = ADD64rr %37, %19, implicit-def dead $eflags
    %39:gr64 = ADD64rr %38, %20, implicit-def dead $eflags
    $rax = COPY %39
    RET 0, $rax
...
)";

// Tallies the calls that the pass makes on a scheduler. The scheduler is gone once run() returns,
// so the counts live in the test and are reached by reference.
struct Counts {
    unsigned Created = 0, Start = 0, Enter = 0, Schedule = 0, Exit = 0, Finish = 0, Finalize = 0;
};

// A generic live scheduler that counts the pass's calls.
class CountingScheduler : public ScheduleDAGMILive, public vexa::ScheduleRegionsGate {
  public:
    // Uses the generic strategy, so schedules stay comparable with LLVM's default. N must outlive
    // the scheduler, which keeps a reference to it.
    CountingScheduler(MachineSchedContext *C, Counts &N, bool Regions)
        : ScheduleDAGMILive(C, std::make_unique<GenericScheduler>(C)), N(N), Regions(Regions)
    {
        ++N.Created;
    }
    // False makes the pass skip blocks and regions, though finalizeSchedule is still called, as
    // HookAndRegionGate checks.
    bool shouldScheduleRegions() const override { return Regions; }
    // Like the other counting overrides, forwards to the base class, which keeps the block and
    // region state that scheduling depends on.
    void startBlock(MachineBasicBlock *BB) override
    {
        ++N.Start;
        ScheduleDAGMILive::startBlock(BB);
    }
    void enterRegion(MachineBasicBlock *BB, MachineBasicBlock::iterator B, MachineBasicBlock::iterator E,
                     unsigned Count) override
    {
        ++N.Enter;
        ScheduleDAGMILive::enterRegion(BB, B, E, Count);
    }
    void schedule() override
    {
        // Counts regions that are really scheduled, which may be fewer than those entered.
        ++N.Schedule;
        ScheduleDAGMILive::schedule();
    }
    void exitRegion() override
    {
        ++N.Exit;
        ScheduleDAGMILive::exitRegion();
    }
    void finishBlock() override
    {
        ++N.Finish;
        ScheduleDAGMILive::finishBlock();
    }
    // Expected once per function, whether or not the gate lets regions through.
    void finalizeSchedule() override { ++N.Finalize; }

  private:
    Counts &N;
    bool Regions;
};

// A pass configuration with or without the cluster scheduler hook; LLVM's
// own createMachineScheduler stays the default (generic).
class TestConfig : public TargetPassConfig, public vexa::MachineSchedulerClusterConfig {
  public:
    // N selects the behaviour: with null the hook below yields no scheduler, and the pass must act
    // as if there were no hook.
    TestConfig(LLVMTargetMachine &TM, legacy::PassManagerBase &PM, Counts *N, bool Regions)
        : TargetPassConfig(TM, PM), N(N), Regions(Regions)
    {
    }
    ScheduleDAGInstrs *createMachineSchedulerCluster(MachineSchedContext *C) const override
    {
        // Returns a new scheduler per call, so Created also tells how often the hook was asked.
        return N ? new CountingScheduler(C, *N, Regions) : nullptr;
    }

  private:
    Counts *N;
    bool Regions;
};

// Prints the function's body after the passes.
class CapturePass : public MachineFunctionPass {
  public:
    static char ID;
    std::string *Out;
    explicit CapturePass(std::string *Out) : MachineFunctionPass(ID), Out(Out) {}
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        // Appends to the caller's string; the stream has handed over its text at the latest when
        // it goes out of scope.
        raw_string_ostream OS(*Out);
        // Prints the first block alone, which is enough because the function in kMir has a single
        // block.
        for (const MachineInstr &MI : MF.front())
            OS << MI;
        // Tells the pass manager that nothing was modified.
        return false;
    }
};
// LLVM identifies a pass by the address of ID; the value 0 has no meaning.
char CapturePass::ID = 0;

// Holds what one pipeline run needs. Members are destroyed in reverse order, so the module goes
// before the target machine and both go before the context that owns their types. The tests take a
// new PassRun for each schedule, which keeps runs independent.
struct PassRun {
    LLVMContext Ctx;
    std::unique_ptr<LLVMTargetMachine> TM;
    std::unique_ptr<Module> M;

    PassRun()
    {
        // Target lookup works on a registry that is empty until these calls fill it. Repeating
        // them for a further PassRun adds no second entry.
        LLVMInitializeX86TargetInfo();
        LLVMInitializeX86Target();
        LLVMInitializeX86TargetMC();
        std::string Error;
        const Target *T = TargetRegistry::lookupTarget("x86_64-unknown-linux-gnu", Error);
        // Without a matching target, TM stays null, which run() answers with an empty string.
        if (T != nullptr)
            TM.reset(static_cast<LLVMTargetMachine *>(
                T->createTargetMachine("x86_64-unknown-linux-gnu", "x86-64", "", TargetOptions(), None)));
    }

    // Runs the named passes after one another; the body afterwards, or ""
    // when the MIR does not parse.
    std::string run(std::vector<const void *> IDs, Counts *N = nullptr, bool Regions = true)
    {
        if (!TM)
            return "";
        legacy::PassManager PM;
        // Created before parsing because the parser stores the machine functions in its
        // MachineModuleInfo; the pass manager then takes it over, so the passes see those
        // functions.
        auto *MMIWP = new MachineModuleInfoWrapperPass(TM.get());
        std::unique_ptr<MIRParser> P = createMIRParser(MemoryBuffer::getMemBufferCopy(kMir), Ctx);
        // MIR is read in two stages: the IR module first, then the machine functions that refer to
        // its functions.
        M = P ? P->parseIRModule() : nullptr;
        if (!M)
            return "";
        // Must come before the machine functions are made, as they need a layout that fits the
        // target, and the IR in kMir states none.
        M->setDataLayout(TM->createDataLayout());
        // Returns true on an error, the reverse of what the name suggests.
        if (P->parseMachineFunctions(*M, MMIWP->getMMI()))
            return "";
        // The pass manager owns this object after add. The scheduler passes look up their pass
        // configuration there, and so find the cluster hook.
        auto *TPC = new TestConfig(*TM, PM, N, Regions);
        PM.add(TPC);
        PM.add(MMIWP);
        // Makes a new pass object from the registered constructor, so the same ID can be listed
        // twice. An ID that is not registered has no PassInfo to ask, which is why the fixture
        // registers both passes first.
        for (const void *ID : IDs)
            PM.add(PassRegistry::getPassRegistry()->getPassInfo(ID)->getNormalCtor()());
        TPC->setInitialized();
        std::string Out;
        // Added last, so it records the order left by the listed passes. With no IDs it records
        // the order as parsed, which serves as the unscheduled reference.
        PM.add(new CapturePass(&Out));
        PM.run(*M);
        return Out;
    }
};

// Sets a cl option for one test, as if given on the command line.
class ScopedOption {
  public:
    // Name must be that of a registered option: for an unknown one the map gives null, and the
    // constructor then uses the pointer.
    ScopedOption(const char *Name, const char *Value) : Opt(cl::getRegisteredOptions()[Name])
    {
        // Counts as an occurrence too, so code that asks whether the option was given, and not
        // just for its value, reacts as well.
        Opt->addOccurrence(1, Name, Value);
    }
    // Puts back the default value and clears the occurrence count, so later tests in the same
    // process are not affected.
    ~ScopedOption() { Opt->reset(); }

  private:
    cl::Option *Opt;
};

// First in this file, so that the threads are the first to register.
TEST(LlxMischedClusterRegistry, EightThreadsRegisterOnce)
{
    std::vector<std::thread> Threads;
    // The threads race to register the same pass; the registry must end up with one entry for it.
    // They are joined before the lookup, so the checks below run alone.
    for (int I = 0; I < 8; ++I)
        Threads.emplace_back([] { initializeMachineSchedulerClusterPass(*PassRegistry::getPassRegistry()); });
    for (std::thread &T : Threads)
        T.join();
    const PassInfo *PI = PassRegistry::getPassRegistry()->getPassInfo(StringRef("machine-scheduler-cluster"));
    ASSERT_NE(PI, nullptr);
    // Compares addresses: the entry found by name must carry the same ID that other code uses to
    // refer to the pass.
    EXPECT_EQ(PI->getTypeInfo(), &MachineSchedulerClusterID);
    EXPECT_EQ(StringRef(PI->getPassName()), "Machine Instruction Cluster Scheduler");
    // The pass reorders instructions inside blocks, so it must not be registered as one that looks
    // at the CFG alone.
    EXPECT_FALSE(PI->isCFGOnlyPass());
    EXPECT_FALSE(PI->isAnalysis());
    // Both passes are known after one construction.
    delete PI->getNormalCtor()();
    EXPECT_NE(PassRegistry::getPassRegistry()->getPassInfo(StringRef("machine-scheduler")), nullptr);
}

class LlxMischedCluster : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Registers both passes.
        initializeMachineSchedulerClusterPass(*PassRegistry::getPassRegistry());
        initializeMachineSchedulerPass(*PassRegistry::getPassRegistry());
    }
    // Both are addresses, the form in which run() and the registry identify a pass.
    const void *Misched = &MachineSchedulerID;
    const void *Cluster = &MachineSchedulerClusterID;
};

TEST_F(LlxMischedCluster, WithoutTheHookItSchedulesAsASecondMachineScheduler)
{
    PassRun A, B, Once;
    // The reference has to be two runs, not one: the second starts from an order already changed
    // and may change it again.
    std::string Twice = A.run({Misched, Misched});
    // An empty string means that the run failed, and two failed runs would compare as equal.
    ASSERT_FALSE(Twice.empty());
    EXPECT_EQ(B.run({Misched, Cluster}), Twice);
    // And it does schedule: alone it moves the loads as LLVM's pass does.
    std::string Unscheduled = PassRun().run({});
    std::string ClusterOnly = PassRun().run({Cluster});
    EXPECT_EQ(ClusterOnly, Once.run({Misched}));
    // Rules out the case where both passes leave the code as it was and agree for that reason.
    EXPECT_NE(ClusterOnly, Unscheduled);
}

TEST_F(LlxMischedCluster, MischedOptionOverridesBothAndCallsNoHook)
{
    // Taken before the option is set, to have the default schedule to compare with.
    std::string Generic = PassRun().run({Misched});
    // In force until the end of the test, so the two runs below both see it.
    ScopedOption ILP("misched", "ilpmax");
    Counts N;
    // Passing N makes the hook available, so a count of 0 shows that the option was preferred, not
    // that there was nothing to call.
    std::string Ours = PassRun().run({Cluster}, &N);
    EXPECT_EQ(N.Created, 0u);
    ASSERT_FALSE(Ours.empty());
    EXPECT_EQ(Ours, PassRun().run({Misched}));
    // Shows that ilpmax took effect; without this, the two passes could agree because both ignored
    // the option.
    EXPECT_NE(Ours, Generic);
}

TEST_F(LlxMischedCluster, EnableMischedFalseChangesNeither)
{
    std::string Unscheduled = PassRun().run({});
    ScopedOption Off("enable-misched", "false");
    Counts N;
    // The hook is on offer here too, but the disabled pass must neither call it nor move an
    // instruction.
    EXPECT_EQ(PassRun().run({Misched, Cluster}, &N), Unscheduled);
    EXPECT_EQ(N.Created, 0u);
}

TEST_F(LlxMischedCluster, HookAndRegionGate)
{
    Counts On;
    std::string Scheduled = PassRun().run({Cluster}, &On, true);
    EXPECT_EQ(On.Created, 1u);
    // kMir has one block, so there is one start and one finish.
    EXPECT_EQ(On.Start, 1u);
    // A lower bound, because how a block is cut into regions is up to the scheduler's boundaries.
    EXPECT_GE(On.Enter, 1u);
    EXPECT_GE(On.Schedule, 1u);
    // Calls come in pairs: a region entered is also left, including one with nothing to schedule.
    EXPECT_EQ(On.Exit, On.Enter);
    EXPECT_EQ(On.Finish, 1u);
    EXPECT_EQ(On.Finalize, 1u);

    Counts Off;
    std::string Gated = PassRun().run({Cluster}, &Off, false);
    EXPECT_EQ(Off.Created, 1u);
    // The counters are unsigned and cannot cancel out, so a sum of 0 means that each of the five
    // is 0.
    EXPECT_EQ(Off.Start + Off.Enter + Off.Schedule + Off.Exit + Off.Finish, 0u);
    EXPECT_EQ(Off.Finalize, 1u);
    // With the gate closed, the text equals that of a run without passes. The next check makes
    // sure that an open gate gives something else.
    EXPECT_EQ(Gated, PassRun().run({}));
    EXPECT_NE(Gated, Scheduled);
}

TEST(LlxRegionImplicitDefs, RemovalReturnsTheBoundsLeft)
{
    // Used here for its target machine and context; run() is not called, and the function is built
    // by hand.
    PassRun R;
    ASSERT_TRUE(R.TM);
    LLVMContext &Ctx = R.Ctx;
    auto M = std::make_unique<Module>("m", Ctx);
    Function *F =
        Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Function::ExternalLinkage, "g", M.get());
    // Declared after M and so destroyed before it, since its machine functions refer to functions
    // of that module.
    MachineModuleInfo MMI(R.TM.get());
    MachineFunction &MF = MMI.getOrCreateMachineFunction(*F);
    MachineBasicBlock *MBB = MF.CreateMachineBasicBlock();
    MF.push_back(MBB);
    const TargetInstrInfo *TII = MF.getSubtarget().getInstrInfo();
    // IMPLICIT_DEF, IMPLICIT_DEF, KILL, IMPLICIT_DEF, KILL, then the end.
    unsigned Ops[] = {TargetOpcode::IMPLICIT_DEF, TargetOpcode::IMPLICIT_DEF, TargetOpcode::KILL,
                      TargetOpcode::IMPLICIT_DEF, TargetOpcode::KILL};
    // Appends at the end, so the block keeps the order of Ops.
    for (unsigned Op : Ops)
        BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(Op));
    // Index 2, the first instruction that survives. Its address is taken beforehand and stays
    // valid, because list nodes do not move when their neighbours are erased.
    MachineInstr *FirstKill = &*std::next(MBB->begin(), 2);
    // The old begin is among the erased instructions, so the iterator passed in is dead afterwards
    // and callers must go on with the returned bounds. Of 5 instructions 3 are dropped, so the
    // count becomes 2.
    vexa::VexaRegionBounds B = vexa::vexa_region_drop_implicit_defs(*MBB, MBB->begin(), MBB->end(), 5);
    EXPECT_EQ(&*B.Begin, FirstKill);
    // The end is the block's own end, which removal does not affect.
    EXPECT_EQ(B.End, MBB->end());
    EXPECT_EQ(B.NumInstrs, 2u);
    EXPECT_EQ(MBB->size(), 2u);
    for (const MachineInstr &MI : *MBB)
        EXPECT_EQ(MI.getOpcode(), unsigned(TargetOpcode::KILL));
    // Nothing but IMPLICIT_DEFs: an empty region at the end.
    MBB->clear();
    BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(TargetOpcode::IMPLICIT_DEF));
    // The count goes from 1 to 0, and Begin has nowhere to move but to the end, which gives an
    // empty but valid range.
    B = vexa::vexa_region_drop_implicit_defs(*MBB, MBB->begin(), MBB->end(), 1);
    EXPECT_EQ(B.Begin, MBB->end());
    EXPECT_EQ(B.NumInstrs, 0u);
    EXPECT_TRUE(MBB->empty());
}

} // namespace
