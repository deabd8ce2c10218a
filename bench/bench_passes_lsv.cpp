// VexaLoadStoreVectorizer against LLVM 14's LoadStoreVectorizerPass on one
// module of 100 functions, each a block of 512 same-base accesses (runs of
// four float loads from one argument, their sums stored to another), under
// an x86-64 target machine for both (LLVM's pass asks its TTI what is
// legal). Each run parses the module outside the timed part and times one
// pass manager run with the same alias analyses (basic, type-based, scoped
// no-alias). Prints the time ratio (target 1.5 or below).

#include "bench/vexa_bench_report.h"
#include "compiler/backend/passes/vector/vexa_passes_load_store_vectorizer.h"
#include "tests/compiler/llvm-changes/llx_machine.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/ScopedNoAliasAA.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/Analysis/TypeBasedAliasAnalysis.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/Vectorize/LoadStoreVectorizer.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The text is generated from these two constants, and main derives the total number of accesses
// from them, so changing either keeps the printed figures consistent.
constexpr unsigned Functions = 100;
// Each run: four loads, three adds, four stores.
constexpr unsigned RunsPerFunction = 64;

// Writes the functions one after another. They differ only in name, so the work grows in
// proportion to Functions. Both pointers are noalias, which lets a pass move loads from %p past
// the stores to %q that lie between the runs.
std::string pModuleText()
{
    std::string S = "target datalayout = \"e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128\"\n"
                    "target triple = \"x86_64-unknown-linux-gnu\"\n";
    for (unsigned F = 0; F < Functions; ++F) {
        S += "define void @f" + std::to_string(F) + "(float* noalias %p, float* noalias %q) {\n";
        for (unsigned R = 0; R < RunsPerFunction; ++R) {
            std::string Id = std::to_string(R);
            for (unsigned E = 0; E < 4; ++E) {
                std::string N = Id + "_" + std::to_string(E);
                // The index goes on across runs, so a function reads elements 0 to 255 of %p
                // without a gap; run 2 reads 8 to 11. Runs are thus adjacent to each other as well
                // as inside themselves, and the stores to %q follow the same pattern.
                S += "  %a" + N + " = getelementptr inbounds float, float* %p, i64 " + std::to_string(4 * R + E) + "\n";
                S += "  %l" + N + " = load float, float* %a" + N + ", align 4\n";
            }
            S += "  %s" + Id + "_0 = fadd float %l" + Id + "_0, %l" + Id + "_1\n";
            S += "  %s" + Id + "_1 = fadd float %l" + Id + "_1, %l" + Id + "_2\n";
            S += "  %s" + Id + "_2 = fadd float %l" + Id + "_2, %l" + Id + "_3\n";
            for (unsigned E = 0; E < 4; ++E) {
                std::string N = Id + "_" + std::to_string(E);
                // Four loads give only three neighbouring sums, so the fourth store writes the
                // first loaded value instead. That keeps the stores at four per run, the same as
                // the loads.
                std::string Value = E < 3 ? "%s" + Id + "_" + std::to_string(E) : "%l" + Id + "_0";
                S += "  %b" + N + " = getelementptr inbounds float, float* %q, i64 " + std::to_string(4 * R + E) + "\n";
                S += "  store float " + Value + ", float* %b" + N + ", align 4\n";
            }
        }
        S += "  ret void\n}\n";
    }
    return S;
}

// No pass registration is needed here, because each benchmark creates its pass directly instead of
// looking it up by name.
struct Target {
    std::unique_ptr<llvm::LLVMTargetMachine> TM;
    std::string Text = pModuleText();
    Target() { TM = llxX86TargetMachine(); }
};

// Both benchmarks call this before their timing loops, so generating the text is not measured.
Target &pTarget()
{
    static Target T;
    return T;
}

std::unique_ptr<llvm::Module> pParse(llvm::LLVMContext &Ctx)
{
    llvm::SMDiagnostic Err;
    return llvm::parseAssemblyString(pTarget().Text, Err, Ctx);
}

// The accesses left, so that both passes are seen to have merged them.
unsigned VexaLeft = 0, LlvmLeft = 0;

// A vector access counts as one, so merging four float loads into one lowers the result by three.
unsigned pAccesses(const llvm::Module &M)
{
    unsigned N = 0;
    for (const llvm::Function &F : M)
        for (const llvm::BasicBlock &B : F)
            for (const llvm::Instruction &I : B)
                N += llvm::isa<llvm::LoadInst>(I) || llvm::isa<llvm::StoreInst>(I);
    return N;
}

// Times the pass in a legacy manager. A new context, module and manager are made for each
// iteration, because the pass changes the module and a second run over it would find little left
// to merge.
void BM_vexa(benchmark::State &State)
{
    Target &T = pTarget();
    if (!T.TM) {
        State.SkipWithError("no x86-64 target");
        return;
    }
    for (auto _ : State) {
        State.PauseTiming();
        llvm::LLVMContext Ctx;
        std::unique_ptr<llvm::Module> M = pParse(Ctx);
        auto PM = std::make_unique<llvm::legacy::PassManager>();
        // The target's analyses go in ahead of the pass, so that it asks this target about vector
        // accesses and not a default model.
        PM->add(new llvm::TargetLibraryInfoWrapperPass(llvm::Triple(M->getTargetTriple())));
        PM->add(llvm::createTargetTransformInfoWrapperPass(T.TM->getTargetIRAnalysis()));
        PM->add(T.TM->createPassConfig(*PM));
        // The legacy alias analysis consults these two only when they are present in the manager.
        PM->add(llvm::createTypeBasedAAWrapperPass());
        PM->add(llvm::createScopedNoAliasAAWrapperPass());
        PM->add(vexa::createVexaLoadStoreVectorizerPass());
        State.ResumeTiming();
        PM->run(*M);
        State.PauseTiming();
        // The count is taken while the clock is paused. Each iteration overwrites the last, which
        // loses nothing as they all start from the same text.
        VexaLeft = pAccesses(*M);
        PM.reset();
        M.reset();
        State.ResumeTiming();
    }
}

// Does the same job under the new pass manager, where analyses live in four linked managers and
// are computed when a pass asks for them.
void BM_llvm(benchmark::State &State)
{
    Target &T = pTarget();
    if (!T.TM) {
        State.SkipWithError("no x86-64 target");
        return;
    }
    for (auto _ : State) {
        State.PauseTiming();
        llvm::LLVMContext Ctx;
        std::unique_ptr<llvm::Module> M = pParse(Ctx);
        // The managers are on the heap so that they can be destroyed in a chosen order while the
        // clock is paused, not at the end of the scope after it has been resumed.
        auto LAM = std::make_unique<llvm::LoopAnalysisManager>();
        auto FAM = std::make_unique<llvm::FunctionAnalysisManager>();
        auto CGAM = std::make_unique<llvm::CGSCCAnalysisManager>();
        auto MAM = std::make_unique<llvm::ModuleAnalysisManager>();
        llvm::PassBuilder PB(T.TM.get());
        // The first registration of an analysis wins, so the alias pipeline has to be registered
        // before registerFunctionAnalyses; afterwards this call would have no effect.
        FAM->registerPass([&] { return PB.buildDefaultAAPipeline(); });
        PB.registerModuleAnalyses(*MAM);
        PB.registerCGSCCAnalyses(*CGAM);
        PB.registerFunctionAnalyses(*FAM);
        PB.registerLoopAnalyses(*LAM);
        PB.crossRegisterProxies(*LAM, *FAM, *CGAM, *MAM);
        llvm::ModulePassManager MPM;
        // The vectorizer works on one function at a time, so an adaptor is needed to run it over
        // every function body in the module.
        MPM.addPass(llvm::createModuleToFunctionPassAdaptor(llvm::LoadStoreVectorizerPass()));
        State.ResumeTiming();
        MPM.run(*M, *MAM);
        State.PauseTiming();
        LlvmLeft = pAccesses(*M);
        // Outer managers first: their proxies clear the inner ones.
        MPM = llvm::ModulePassManager();
        MAM.reset();
        CGAM.reset();
        FAM.reset();
        LAM.reset();
        M.reset();
        State.ResumeTiming();
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("vexa-lsv", BM_vexa)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("llvm-lsv", BM_llvm)->Unit(benchmark::kMillisecond);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    // The ratio needs a time from both sides, so it is left out when the reporter lacks either of
    // them.
    if (reporter.has("vexa-lsv") && reporter.has("llvm-lsv"))
        printf("\nVexaLoadStoreVectorizer / LoadStoreVectorizerPass: %.3f (target 1.5 or below)\n",
               reporter.time_ratio("vexa-lsv", "llvm-lsv"));
    // The total is 100 * 64 * 8 = 51,200 accesses. If every run's four loads and four stores each
    // became one vector access, 12,800 would be left. A benchmark that did not run shows 0.
    printf("accesses left of %u: %u (VexaLoadStoreVectorizer), %u (LoadStoreVectorizerPass)\n",
           Functions * RunsPerFunction * 8, VexaLeft, LlvmLeft);
    return 0;
}
