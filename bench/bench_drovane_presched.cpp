// The Drovane pre-RA region scheduler against the pre-RA machine scheduler
// of LLVM 14's amdgcn target (gfx900, -O2, as llc runs it), both read from
// LLVM's pass timers, over generated functions of 200 to 5,000
// instructions near Drovane's register budget: floats defined at the top,
// some kept live through a chain of products and sums and read after it,
// the others read only at the chain's end. Drovane's selector does not take
// this IR yet, so its side is the same chain as machine code before
// allocation, run through the "machine-scheduler-cluster" pass, whose DAG
// is the region scheduler; amdgcn compiles the generic IR (loads, the
// chain, stores) through its whole pipeline, and its "machine-scheduler" is
// timed. Prints the median over the repetitions of the time ratio per
// function (target 2 or below) and whether the region's new order was
// applied.

#include "bench/vexa_bench_amdgcn.h"
#include "bench/vexa_bench_pass_timers.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/Pass.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The values: ChainValues floats kept live through the whole chain and
// read after it, and LateValues more defined with them but read only by the
// chain's last operations. Together (with the chain's temporary) they put
// the block's peak near the 64-register budget, over the 90 % where the
// region scheduler starts to work; moving the late definitions down to
// their readers lowers it, so the new order is applied.
constexpr unsigned ChainValues = 40;
constexpr unsigned LateValues = 20;
constexpr unsigned AllValues = ChainValues + LateValues;

// The chain's operation K of Ops: which chain value it replaces, which two
// values it reads, and whether it multiplies (else it adds).
struct ChainOp {
    unsigned Dst, A, B;
    bool Mul;
};

ChainOp pChainOp(unsigned K, unsigned Ops)
{
    const unsigned Dst = K % ChainValues;
    if (K + LateValues >= Ops)
        return {Dst, Dst, ChainValues + (K + LateValues - Ops), K % 2 == 0};
    return {Dst, (K + 7) % ChainValues, (K + 23) % ChainValues, K % 2 == 0};
}

// The chain's length in a function of Instrs instructions (at least one
// operation per late value).
unsigned pChainOps(unsigned Instrs)
{
    return std::max(Instrs > AllValues + ChainValues ? Instrs - AllValues - ChainValues : 0, LateValues);
}

// Drovane's function of Instrs instructions before allocation: the
// definitions (the immediate move 979), the chain (the FMA-slot 765 for
// products, the ADD-slot 671 for sums), and a successor block reading every
// chain value, so that all of them are live out of the first.
std::string pDrovaneFunction(unsigned Instrs)
{
    std::vector<unsigned> V(AllValues);
    unsigned Next = 0;
    std::string Body = "  bb.0:\n    successors: %bb.1\n\n";
    for (unsigned K = 0; K < AllValues; ++K) {
        V[K] = Next++;
        Body += "    %" + std::to_string(V[K]) + ":gpregs = DRV0979 " + std::to_string(K + 1) + ", 0, 0\n";
    }
    for (unsigned K = 0, Ops = pChainOps(Instrs); K < Ops; ++K) {
        const ChainOp Op = pChainOp(K, Ops);
        const unsigned D = Next++;
        Body += "    %" + std::to_string(D) + ":gpregs = " + (Op.Mul ? "DRV0765 %" : "DRV0671 %") +
                std::to_string(V[Op.A]) + ", 0, %" + std::to_string(V[Op.B]) + ", 0, 0\n";
        V[Op.Dst] = D;
    }
    Body += "\n  bb.1:\n";
    for (unsigned K = 0; K < ChainValues; ++K)
        Body += "    %" + std::to_string(Next++) + ":gpregs = COPY %" + std::to_string(V[K]) + "\n";
    Body += "    DRV0302\n";
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n" + Body +
           "...\n";
}

// The same as generic IR for amdgcn: a kernel that loads every value, runs
// the chain and stores the chain values.
std::unique_ptr<llvm::Module> pAmdgcnModule(llvm::LLVMContext &Ctx, unsigned Instrs)
{
    auto M = std::make_unique<llvm::Module>("bench", Ctx);
    llvm::Type *F32 = llvm::Type::getFloatTy(Ctx);
    llvm::Type *Ptr = llvm::PointerType::get(F32, 1);
    auto *FT = llvm::FunctionType::get(llvm::Type::getVoidTy(Ctx), {Ptr, Ptr}, false);
    auto *F = llvm::Function::Create(FT, llvm::Function::ExternalLinkage, "f", M.get());
    F->setCallingConv(llvm::CallingConv::AMDGPU_KERNEL);
    llvm::IRBuilder<> B(llvm::BasicBlock::Create(Ctx, "entry", F));
    std::vector<llvm::Value *> V(AllValues);
    for (unsigned K = 0; K < AllValues; ++K)
        V[K] = B.CreateLoad(F32, B.CreateConstGEP1_32(F32, F->getArg(0), K));
    for (unsigned K = 0, Ops = pChainOps(Instrs); K < Ops; ++K) {
        const ChainOp Op = pChainOp(K, Ops);
        V[Op.Dst] = Op.Mul ? B.CreateFMul(V[Op.A], V[Op.B]) : B.CreateFAdd(V[Op.A], V[Op.B]);
    }
    for (unsigned K = 0; K < ChainValues; ++K)
        B.CreateStore(V[K], B.CreateConstGEP1_32(F32, F->getArg(1), K));
    B.CreateRetVoid();
    return M;
}

// Error diagnostics of a compile, one a line.
void pCollectErrors(const llvm::DiagnosticInfo &DI, void *Into)
{
    if (DI.getSeverity() != llvm::DS_Error)
        return;
    llvm::raw_string_ostream OS(*static_cast<std::string *>(Into));
    llvm::DiagnosticPrinterRawOStream Printer(OS);
    DI.print(Printer);
    OS << "\n";
}

// What a run leaves for the end of the process. LLVM 14's legacy pass
// timers are keyed by the pass object's address: a pass made where an
// earlier one was freed would add its time to that pass's timer, so every
// run's passes stay alive, and with them what they point into. Members go
// in reverse order: passes, output, module, context.
struct KeptRun {
    std::unique_ptr<llvm::LLVMContext> Ctx;
    std::unique_ptr<llvm::Module> M;
    llvm::SmallString<0> Out;
    std::unique_ptr<llvm::raw_svector_ostream> OS;
    std::unique_ptr<llvm::legacy::PassManager> PM;
};

// Compiles amdgcn's function of Instrs instructions through TM's -O2
// pipeline to assembly text into Run; false with the reason in Errors when
// the pipeline cannot be built or the compile reports an error.
bool pCompileAmdgcn(llvm::TargetMachine &TM, unsigned Instrs, KeptRun &Run, std::string &Errors)
{
    Run.Ctx = std::make_unique<llvm::LLVMContext>();
    Run.Ctx->setDiagnosticHandlerCallBack(pCollectErrors, &Errors);
    Run.M = pAmdgcnModule(*Run.Ctx, Instrs);
    Run.M->setDataLayout(TM.createDataLayout());
    Run.M->setTargetTriple(TM.getTargetTriple().str());
    Run.PM = std::make_unique<llvm::legacy::PassManager>();
    Run.OS = std::make_unique<llvm::raw_svector_ostream>(Run.Out);
    if (TM.addPassesToEmitFile(*Run.PM, *Run.OS, nullptr, llvm::CGFT_AssemblyFile)) {
        Errors += "cannot emit assembly\n";
        return false;
    }
    Run.PM->run(*Run.M);
    // The context outlives Errors.
    Run.Ctx->setDiagnosticHandlerCallBack(nullptr, nullptr);
    return Errors.empty();
}

struct Sample {
    double Drovane = 0; // seconds in "machine-scheduler-cluster"
    double Region = 0;  // of that, seconds in the region schedule itself
    double Amdgcn = 0;  // seconds in amdgcn's "machine-scheduler"
    bool Reordered = false;
};

// Whether the scheduled MIR defines its virtual registers out of the
// generated order (ascending numbers).
bool pReordered(const std::string &Mir)
{
    long Last = -1;
    for (size_t At = Mir.find("\n    %"); At != std::string::npos; At = Mir.find("\n    %", At + 1)) {
        const long N = std::strtol(Mir.c_str() + At + 6, nullptr, 10);
        if (N < Last)
            return true;
        Last = N;
    }
    return false;
}

double pMedian(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    const size_t N = V.size();
    return N == 0 ? 0 : N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}

} // namespace

// Optional argument: the repetitions per size (7).
int main(int argc, char **argv)
{
    const int Reps = argc > 1 ? std::atoi(argv[1]) : 7;
    if (Reps < 1) {
        std::fprintf(stderr, "usage: %s [repetitions >= 1]\n", argv[0]);
        return 1;
    }
    std::unique_ptr<llvm::TargetMachine> AmdTM = vexa_bench::amdgcn_machine();
    std::unique_ptr<llvm::DrovaneTargetMachine> DroTM = drovane_test_machine();
    if (!AmdTM || !DroTM) {
        std::fprintf(stderr, "no target machine\n");
        return 1;
    }
    llvm::TimePassesIsEnabled = true;

    std::vector<std::unique_ptr<KeptRun>> Kept;
    // One run of both sides on a function of Instrs instructions.
    auto RunOnce = [&](unsigned Instrs, Sample &S) {
        Kept.push_back(std::make_unique<KeptRun>());
        KeptRun &Dro = *Kept.back();
        Dro.Ctx = std::make_unique<llvm::LLVMContext>();
        VexaMirHooks Hooks;
        Hooks.Keep = [&Dro](std::unique_ptr<llvm::Module> M, std::unique_ptr<llvm::legacy::PassManager> PM) {
            Dro.M = std::move(M);
            Dro.PM = std::move(PM);
        };
        llvm::TimerGroup::clearAll();
        const VexaMirRun Run =
            vexa_mir_run(*Dro.Ctx, *DroTM, pDrovaneFunction(Instrs), {"machine-scheduler-cluster"}, Hooks);
        Dro.Ctx->setDiagnosticHandlerCallBack(nullptr, nullptr);
        const std::string Timers = vexa_bench::take_timers();
        if (!Run.Ran || Run.VerifyFailures != 0) {
            std::fprintf(stderr, "drovane run of %u failed:\n%s", Instrs, Run.Errors.c_str());
            return false;
        }
        S.Reordered = pReordered(Run.Mir);
        S.Drovane = vexa_bench::timer_wall(Timers, "pass.machine-scheduler-cluster");
        S.Region = vexa_bench::timer_wall(Timers, "pre_ra_sched.custom_pre_ra");
        // The region schedule's timer runs only past the peak test: without
        // it the function was not near the budget and nothing was measured.
        if (S.Region <= 0) {
            std::fprintf(stderr, "drovane: the function of %u instructions was not region-scheduled\n", Instrs);
            return false;
        }
        std::string Errors;
        Kept.push_back(std::make_unique<KeptRun>());
        if (!pCompileAmdgcn(*AmdTM, Instrs, *Kept.back(), Errors)) {
            std::fprintf(stderr, "amdgcn compile of %u failed:\n%s", Instrs, Errors.c_str());
            return false;
        }
        S.Amdgcn = vexa_bench::timer_wall(vexa_bench::take_timers(), "pass.machine-scheduler");
        return S.Drovane > 0 && S.Amdgcn > 0;
    };

    // The first round of both sides, not counted, pays the process's one-off
    // costs (first touch of tables and code) that no later function pays.
    Sample Warm;
    if (!RunOnce(200, Warm))
        return 1;
    std::printf("%8s %12s %12s %12s %8s %10s   (medians of %d)\n", "instrs", "drovane ms", "region ms", "amdgcn ms",
                "ratio", "reordered", Reps);
    bool Within = true;
    for (unsigned Instrs : {200u, 500u, 1000u, 2000u, 5000u}) {
        std::vector<double> Dro, Region, Amdgcn, Ratio;
        bool Reordered = false;
        for (int R = 0; R < Reps; ++R) {
            Sample S;
            if (!RunOnce(Instrs, S))
                return 1;
            Dro.push_back(S.Drovane);
            Region.push_back(S.Region);
            Amdgcn.push_back(S.Amdgcn);
            Ratio.push_back(S.Drovane / S.Amdgcn);
            Reordered = S.Reordered;
        }
        const double Median = pMedian(Ratio);
        Within = Within && Median <= 2.0;
        std::printf("%8u %12.3f %12.3f %12.3f %8.2f %10s\n", Instrs, pMedian(Dro) * 1e3, pMedian(Region) * 1e3,
                    pMedian(Amdgcn) * 1e3, Median, Reordered ? "yes" : "no");
    }
    std::printf("\ndrovane / amdgcn pre-RA scheduling per function: target 2 or below%s\n", Within ? "" : " (not met)");
    return 0;
}
