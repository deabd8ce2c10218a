// VexaPassManager against LLVM 14's legacy::PassManager: 40 cheap function
// passes (each counts the instructions of a function) over a module of
// 2,000 functions, one pipeline assembled once and run per iteration; and
// VexaPassManager again with "gather-pass-timings" on (its metadata is
// dropped outside the timed part). Prints the time ratio of the first two
// (target 1.2 or below) and that of the timed run.

#include "bench/vexa_bench_report.h"
#include "compiler/backend/pipeline/vexa_backend_pass_manager.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/Pass.h>
#include <llvm/Support/CommandLine.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned Functions = 2000;
constexpr unsigned Passes = 40;

class Counting : public llvm::FunctionPass {
  public:
    static char ID;
    Counting() : FunctionPass(ID) {}
    llvm::StringRef getPassName() const override { return "counting"; }
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override { AU.setPreservesAll(); }
    bool runOnFunction(llvm::Function &F) override
    {
        for (llvm::BasicBlock &B : F)
            Count += B.size();
        return false;
    }
    uint64_t Count = 0;
};
char Counting::ID = 0;

std::unique_ptr<llvm::Module> pModule(llvm::LLVMContext &C)
{
    auto M = std::make_unique<llvm::Module>("bench", C);
    llvm::Type *I32 = llvm::Type::getInt32Ty(C);
    for (unsigned K = 0; K < Functions; ++K) {
        auto *F = llvm::Function::Create(llvm::FunctionType::get(I32, {I32, I32}, false),
                                         llvm::GlobalValue::ExternalLinkage, "f" + std::to_string(K), M.get());
        llvm::IRBuilder<> B(llvm::BasicBlock::Create(C, "entry", F));
        llvm::Value *V = B.CreateAdd(F->getArg(0), F->getArg(1));
        V = B.CreateMul(V, F->getArg(1));
        V = B.CreateXor(V, F->getArg(0));
        B.CreateRet(V);
    }
    return M;
}

void pSetTimings(bool On)
{
    if (auto *O = static_cast<llvm::cl::opt<bool> *>(llvm::cl::getRegisteredOptions().lookup("gather-pass-timings")))
        O->setValue(On);
}

void pVexa(benchmark::State &State, bool Timings)
{
    llvm::LLVMContext C;
    std::unique_ptr<llvm::Module> M = pModule(C);
    VexaPassManager PM;
    std::vector<VexaPassEntry> Entries;
    for (unsigned K = 0; K < Passes; ++K)
        Entries.emplace_back(new Counting());
    PM.add(PM.createFunctionPassManager(Entries.data(), Passes));
    pSetTimings(Timings);
    for (auto _ : State) {
        benchmark::DoNotOptimize(PM.run(*M));
        if (Timings) {
            State.PauseTiming();
            if (llvm::NamedMDNode *Timing = M->getNamedMetadata("vexa.pass.timing"))
                M->eraseNamedMetadata(Timing);
            State.ResumeTiming();
        }
    }
    pSetTimings(false);
}

void BM_vexa(benchmark::State &State)
{
    pVexa(State, false);
}

void BM_vexa_timings(benchmark::State &State)
{
    pVexa(State, true);
}

void BM_legacy(benchmark::State &State)
{
    llvm::LLVMContext C;
    std::unique_ptr<llvm::Module> M = pModule(C);
    llvm::legacy::PassManager PM;
    for (unsigned K = 0; K < Passes; ++K)
        PM.add(new Counting());
    for (auto _ : State)
        benchmark::DoNotOptimize(PM.run(*M));
}

} // namespace

int main(int argc, char **argv)
{
    // Timing stays on for the process once on: the timed run goes in a
    // second round, after the untimed ones.
    int Argc = argc;
    benchmark::RegisterBenchmark("vexa", BM_vexa)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("legacy", BM_legacy)->Unit(benchmark::kMillisecond);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    benchmark::ClearRegisteredBenchmarks();
    benchmark::RegisterBenchmark("vexa_timings", BM_vexa_timings)->Unit(benchmark::kMillisecond);
    vexa_bench::RecordingReporter timed;
    if (!vexa_bench::run_all(&Argc, argv, timed))
        return 1;
    if (reporter.has("vexa") && reporter.has("legacy"))
        printf("\nvexa / legacy: %.3f (target 1.2 or below)\n", reporter.time_ratio("vexa", "legacy"));
    if (timed.has("vexa_timings") && reporter.has("legacy"))
        printf("vexa with gather-pass-timings / legacy: %.3f\n",
               timed.cpu_time("vexa_timings") / reporter.cpu_time("legacy"));
    return 0;
}
