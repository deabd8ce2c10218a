// The "machine-scheduler-cluster" pass against LLVM's "machine-scheduler" on
// one x86-64 function of 2,000 instructions, LLVM's generic live scheduler in
// both (the pass configuration offers no cluster scheduler). Each run parses
// the function outside the timed part and times the pass manager run (the
// same analyses for both passes).

#include "bench/vexa_bench_report.h"
#include "compiler/llvm-changes/codegen/vexa_llx_misched_cluster.h"
#include "tests/compiler/llvm-changes/llx_machine.h"

#include <llvm/CodeGen/MIRParser/MIRParser.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Target/TargetMachine.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// 500 groups of two loads, their sum and the running sum: 2,000
// instructions in one region, with pressure enough to reorder.
std::string pMir()
{
    // The text holds two YAML documents. The first is an IR stub whose only job is to give the
    // machine function an IR function named f to attach to. The second is the machine body, in
    // which virtual register 0 holds the pointer passed in $rdi and is the base of every load.
    std::string S = "--- |\n  define i64 @f(i64* %p) { ret i64 0 }\n...\n---\nname: f\ntracksRegLiveness: true\n"
                    "liveins:\n  - { reg: '$rdi', virtual-reg: '%0' }\nbody: |\n  bb.0:\n    liveins: $rdi\n"
                    "    %0:gr64 = COPY $rdi\n";
    // Register 0 is taken by the pointer, so numbering starts at 1. That also lets Acc use 0 to
    // mean that there is no running sum yet.
    unsigned Next = 1, Acc = 0;
    for (unsigned G = 0; G < 500; ++G) {
        unsigned A = Next++, B = Next++, Sum = Next++;
        // A group covers 16 bytes, so no two loads overlap: group 2 reads offsets 32 and 40, the
        // last group 7984 and 7992.
        S += "    %" + std::to_string(A) + ":gr64 = MOV64rm %0, 1, $noreg, " + std::to_string(16 * G) +
             ", $noreg :: (load (s64))\n";
        S += "    %" + std::to_string(B) + ":gr64 = MOV64rm %0, 1, $noreg, " + std::to_string(16 * G + 8) +
             ", $noreg :: (load (s64))\n";
        S += "    %" + std::to_string(Sum) + ":gr64 = ADD64rr %" + std::to_string(A) + ", %" + std::to_string(B) +
             ", implicit-def dead $eflags\n";
        // The first group has nothing to add to, so a copy takes the place of the running add and
        // the group still has four instructions. Group 0 defines %1 to %4 and leaves Acc at 3;
        // group 1 defines %5, %6, %7 and then %8 = %3 + %7.
        if (Acc == 0) {
            Acc = Sum;
            S += "    %" + std::to_string(Next++) + ":gr64 = COPY %" + std::to_string(Sum) + "\n";
            continue;
        }
        unsigned NewAcc = Next++;
        S += "    %" + std::to_string(NewAcc) + ":gr64 = ADD64rr %" + std::to_string(Acc) + ", %" +
             std::to_string(Sum) + ", implicit-def dead $eflags\n";
        Acc = NewAcc;
    }
    S += "    $rax = COPY %" + std::to_string(Acc) + "\n    RET 0, $rax\n...\n";
    return S;
}

// Holds what both benchmarks share. The two scheduler passes are registered here because pRun
// finds them through the registry by ID, and the lookup gives null for a pass that is not
// registered.
struct Target {
    std::unique_ptr<llvm::LLVMTargetMachine> TM;
    std::string Mir = pMir();
    Target()
    {
        TM = llxX86TargetMachine();
        llvm::PassRegistry &R = *llvm::PassRegistry::getPassRegistry();
        llvm::initializeMachineSchedulerPass(R);
        llvm::initializeMachineSchedulerClusterPass(R);
    }
};

// The static is built on the first call. pRun calls this before its timing loop, so building the
// text and the target machine is not measured.
Target &pTarget()
{
    static Target T;
    return T;
}

void pRun(benchmark::State &State, const void *PassID)
{
    Target &T = pTarget();
    if (!T.TM) {
        State.SkipWithError("no x86-64 target");
        return;
    }
    for (auto _ : State) {
        State.PauseTiming();
        llvm::LLVMContext Ctx;
        // Destroyed outside the timed part, with the module.
        auto PM = std::make_unique<llvm::legacy::PassManager>();
        // Until PM->add takes it over, this pass belongs to this function, which is why the
        // failure path below deletes it by hand.
        auto *MMIWP = new llvm::MachineModuleInfoWrapperPass(T.TM.get());
        std::unique_ptr<llvm::MIRParser> P = llvm::createMIRParser(llvm::MemoryBuffer::getMemBufferCopy(T.Mir), Ctx);
        std::unique_ptr<llvm::Module> M = P ? P->parseIRModule() : nullptr;
        // The comma operator sets the data layout between the two parsing steps, so the machine
        // functions are read under the target's layout. parseMachineFunctions returns true on
        // failure.
        if (!M || (M->setDataLayout(T.TM->createDataLayout()), P->parseMachineFunctions(*M, MMIWP->getMMI()))) {
            delete MMIWP;
            State.SkipWithError("the function does not parse");
            return;
        }
        // The schedulers require a TargetPassConfig, and the legacy manager cannot build one by
        // itself because it needs the target machine. It is therefore added by hand, ahead of the
        // scheduler.
        auto *TPC = new llvm::TargetPassConfig(*T.TM, *PM);
        PM->add(TPC);
        PM->add(MMIWP);
        PM->add(llvm::PassRegistry::getPassRegistry()->getPassInfo(PassID)->getNormalCtor()());
        TPC->setInitialized();
        State.ResumeTiming();
        PM->run(*M);
        State.PauseTiming();
        // The manager goes before the module, since its machine functions refer to the IR
        // functions in it.
        PM.reset();
        M.reset();
        State.ResumeTiming();
    }
}

void BM_cluster(benchmark::State &State)
{
    pRun(State, &llvm::MachineSchedulerClusterID);
}

void BM_machine_scheduler(benchmark::State &State)
{
    pRun(State, &llvm::MachineSchedulerID);
}

} // namespace

int main(int argc, char **argv)
{
    // The names registered here are the keys used for the lookups below, so the two must be
    // changed together.
    benchmark::RegisterBenchmark("cluster", BM_cluster);
    benchmark::RegisterBenchmark("machine-scheduler", BM_machine_scheduler);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    if (reporter.has("cluster") && reporter.has("machine-scheduler"))
        printf("\ncluster / machine-scheduler: %.3f (target 1.1 or below)\n",
               reporter.time_ratio("cluster", "machine-scheduler"));
    return 0;
}
