// The Drovane post-allocation scheduler pass against the post-allocation
// scheduling of LLVM 14's amdgcn target (gfx900, -O2, as llc runs it), both
// read from LLVM's pass timers, over generated functions of 100 to 5,000
// instructions. Drovane has no instruction selector yet, so its functions
// are generated after register allocation (a chain of FMA- and ADD-slot
// arithmetic over 16 registers); amdgcn compiles the generic IR of the
// same chain of float operations. Prints the time ratio per function
// (target 2 or below).

#include "bench/vexa_bench_amdgcn.h"
#include "bench/vexa_bench_pass_timers.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/drovane/vexa_drovane.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/ADT/Triple.h>
#include <llvm/CodeGen/CommandFlags.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Pass.h>
#include <llvm/Support/Timer.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
extern bool TimePassesIsEnabled;
} // namespace llvm

namespace {

// The wall time the timers of the passes hold, in seconds, and how many of
// them ran.
vexa_bench::TimerWalls pPassTime(const std::string &Text, std::initializer_list<const char *> Passes)
{
    vexa_bench::TimerWalls T;
    for (const char *Pass : Passes) {
        const vexa_bench::TimerWalls One = vexa_bench::timer_walls(Text, std::string("pass.") + Pass);
        T.Seconds += One.Seconds;
        T.Timers += One.Timers;
    }
    return T;
}

std::string pDrovaneFunction(unsigned Instrs)
{
    std::string Body = "  bb.0:\n    liveins: $r0, $r1, $r2, $r3, $r4, $r5, $r6, $r7, $r8, $r9, $r10, $r11, $r12, "
                       "$r13, $r14, $r15\n";
    for (unsigned K = 0; K < Instrs; ++K) {
        const std::string D = "$r" + std::to_string(K % 16);
        const std::string A = "$r" + std::to_string((K + 5) % 16);
        const std::string B = "$r" + std::to_string((K + 11) % 16);
        Body += "    " + D + (K % 2 == 0 ? " = DRV0765 " : " = DRV0671 ") + A + ", 0, " + B + ", 0, 0\n";
    }
    Body += "    DRV0302\n";
    return vexa_bench::mir_document(Body);
}

// The same chain as generic IR: 16 float values, each operation replacing
// one by the sum or product of two others; the last values are stored.
std::unique_ptr<llvm::Module> pAmdgcnModule(llvm::LLVMContext &Ctx, unsigned Instrs)
{
    auto M = std::make_unique<llvm::Module>("bench", Ctx);
    llvm::Type *F32 = llvm::Type::getFloatTy(Ctx);
    llvm::Type *Ptr = llvm::PointerType::get(F32, 1);
    llvm::SmallVector<llvm::Type *, 17> Params(16, F32);
    Params.push_back(Ptr);
    llvm::Function *F = vexa_bench::amdgcn_kernel(*M, Params);
    llvm::IRBuilder<> B(llvm::BasicBlock::Create(Ctx, "entry", F));
    llvm::Value *V[16];
    for (unsigned K = 0; K < 16; ++K)
        V[K] = F->getArg(K);
    for (unsigned K = 0; K < Instrs; ++K) {
        llvm::Value *A = V[(K + 5) % 16], *C = V[(K + 11) % 16];
        V[K % 16] = K % 2 == 0 ? B.CreateFMul(A, C) : B.CreateFAdd(A, C);
    }
    for (unsigned K = 0; K < 16; ++K)
        B.CreateStore(V[K], B.CreateConstGEP1_32(F32, F->getArg(16), K));
    B.CreateRetVoid();
    return M;
}

} // namespace

int main(int argc, char **argv)
{
    // "--print-mir": also prints each Drovane function after the pass, to
    // compare the scheduled order of two builds.
    const bool PrintMir = argc > 1 && std::string(argv[1]) == "--print-mir";
    std::unique_ptr<llvm::TargetMachine> AmdTM = vexa_bench::amdgcn_machine();
    std::unique_ptr<llvm::DrovaneTargetMachine> DroTM = drovane_test_machine();
    if (!AmdTM || !DroTM) {
        std::fprintf(stderr, "no target machine\n");
        return 1;
    }
    llvm::TimePassesIsEnabled = true;
    std::printf("%8s %14s %14s %8s\n", "instrs", "drovane ms", "amdgcn ms", "ratio");
    bool Within = true;
    // The first round of both sides, not counted, pays the process's one-off
    // costs (first touch of tables and code) that no later function pays.
    bool WarmUp = true;
    struct AmdgcnRun {
        llvm::LLVMContext Ctx;
        std::unique_ptr<llvm::Module> M;
        llvm::legacy::PassManager PM;
        llvm::SmallString<0> Out;
    };
    std::vector<std::unique_ptr<AmdgcnRun>> AmdgcnRuns;
    for (unsigned Instrs : {100u, 100u, 500u, 1000u, 2000u, 5000u}) {
        // LLVM keys its pass timers by the pass object's address and names a
        // timer after the first pass seen there: a pass allocated where one
        // of the other side's passes was adds its time to that pass's timer.
        // The amdgcn passes are kept, so that no Drovane-side pass takes
        // their place, and a round whose timers do not each hold exactly
        // their own pass's run is measured again.
        double Drovane = 0, Amdgcn = 0;
        for (unsigned Try = 0;; ++Try) {
            llvm::TimerGroup::clearAll();
            VexaMirRun Run = vexa_mir_run(*DroTM, pDrovaneFunction(Instrs), {"DrovanePostRAScheduler"});
            const std::string DroTimers = vexa_bench::take_timers();
            if (!Run.Ran || Run.VerifyFailures != 0 || Run.Mir.find("BUNDLE") == std::string::npos) {
                std::fprintf(stderr, "drovane run failed: %s\n", Run.Errors.c_str());
                return 1;
            }
            if (PrintMir && Try == 0)
                std::printf("%s", Run.Mir.c_str());
            AmdgcnRuns.push_back(std::make_unique<AmdgcnRun>());
            AmdgcnRun &A = *AmdgcnRuns.back();
            A.M = pAmdgcnModule(A.Ctx, Instrs);
            A.M->setDataLayout(AmdTM->createDataLayout());
            llvm::raw_svector_ostream OS(A.Out);
            if (AmdTM->addPassesToEmitFile(A.PM, OS, nullptr, llvm::CGFT_AssemblyFile)) {
                std::fprintf(stderr, "amdgcn cannot emit\n");
                return 1;
            }
            A.PM.run(*A.M);
            const std::string AmdTimers = vexa_bench::take_timers();
            const vexa_bench::TimerWalls Dro = pPassTime(DroTimers, {"DrovanePostRAScheduler"});
            const vexa_bench::TimerWalls Amd = pPassTime(AmdTimers, {"postmisched", "post-RA-sched"});
            if (Dro.Timers == 1 && Amd.Timers >= 1 &&
                pPassTime(DroTimers, {"postmisched", "post-RA-sched"}).Timers == 0 &&
                pPassTime(AmdTimers, {"DrovanePostRAScheduler"}).Timers == 0) {
                Drovane = Dro.Seconds;
                Amdgcn = Amd.Seconds;
                break;
            }
            if (Try == 20) {
                std::fprintf(stderr, "no round of %u instructions with each pass in its own timer\n", Instrs);
                return 1;
            }
        }
        const double Ratio = Amdgcn > 0 ? Drovane / Amdgcn : 0;
        if (WarmUp) {
            WarmUp = false;
            continue;
        }
        Within = Within && Ratio <= 2.0;
        std::printf("%8u %14.3f %14.3f %8.2f\n", Instrs, Drovane * 1e3, Amdgcn * 1e3, Ratio);
    }
    std::printf("\ndrovane / amdgcn post-RA scheduling per function: target 2 or below%s\n",
                Within ? "" : " (not met)");
    return 0;
}
