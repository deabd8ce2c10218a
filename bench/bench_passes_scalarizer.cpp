// VizaVoalarizer then dce against LLVM 14's own scalarizer then dce, on one
// generated function of 5,000 vector instructions: half and float
// arithmetic, compares and selects on both, i16 additions, and 256-bit
// loads and stores, in chains that keep every value alive. Both run in one
// legacy manager under the x86-64 target machine with its TargetPassConfig
// (our pass requires it); each iteration parses the module outside the
// timed part. Prints the time ratio (target 1.5 or below).

#include "bench/vexa_bench_feature_view.h"
#include "bench/vexa_bench_report.h"
#include "compiler/backend/passes/vector/vexa_passes_scalarizer.h"
#include "tests/compiler/llvm-changes/llx_machine.h"

#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/Scalar.h>
#include <llvm/Transforms/Scalar/Scalarizer.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

// Ten vector instructions a group.
constexpr unsigned Groups = 500;

// Writes three chains that run through all the groups, in half, float and i16, next to independent
// 256-bit loads and stores. Group G reads values numbered G and defines those numbered G + 1; the
// arguments %h0, %f0 and %i0 start the chains.
std::string pFunctionText()
{
    std::string S = "define void @f(<8 x float>* %p, <8 x float>* %q, <4 x half> %h0, <4 x float> %f0, "
                    "<4 x i16> %i0, <4 x half> %hb, <4 x float> %fb) {\n";
    for (unsigned G = 0; G < Groups; ++G) {
        const std::string I = std::to_string(G), N = std::to_string(G + 1);
        // Each group has its own <8 x float> slot in %p and %q. The two address computations are
        // scalar and do not count towards the ten vector instructions, so the function has 500 *
        // 12 instructions plus 7 at the end, 6,007 in all.
        S += "  %a" + I + " = getelementptr <8 x float>, <8 x float>* %p, i64 " + I + "\n";
        S += "  %l" + I + " = load <8 x float>, <8 x float>* %a" + I + ", align 32\n";
        S += "  %w" + I + " = fadd <8 x float> %l" + I + ", %l" + I + "\n";
        S += "  %b" + I + " = getelementptr <8 x float>, <8 x float>* %q, i64 " + I + "\n";
        S += "  store <8 x float> %w" + I + ", <8 x float>* %b" + I + ", align 32\n";
        S += "  %x" + I + " = fadd <4 x half> %h" + I + ", %hb\n";
        S += "  %ch" + I + " = fcmp olt <4 x half> %x" + I + ", %hb\n";
        // The select reads both the new value and the one from the group before, so every link
        // depends on all the earlier ones. The float chain below is built in the same way.
        S += "  %h" + N + " = select <4 x i1> %ch" + I + ", <4 x half> %x" + I + ", <4 x half> %h" + I + "\n";
        S += "  %y" + I + " = fmul <4 x float> %f" + I + ", %fb\n";
        S += "  %cf" + I + " = fcmp ogt <4 x float> %y" + I + ", %fb\n";
        S += "  %f" + N + " = select <4 x i1> %cf" + I + ", <4 x float> %y" + I + ", <4 x float> %f" + I + "\n";
        S += "  %i" + N + " = add <4 x i16> %i" + I + ", <i16 1, i16 2, i16 3, i16 4>\n";
    }
    // The last group defines the values numbered 500. Storing them keeps the chains alive: dce
    // does not remove stores, and without these it could delete all three chains.
    const std::string Last = std::to_string(Groups);
    S += "  %hq = bitcast <8 x float>* %q to <4 x half>*\n  store <4 x half> %h" + Last + ", <4 x half>* %hq\n";
    S += "  %fq = bitcast <8 x float>* %q to <4 x float>*\n  store <4 x float> %f" + Last + ", <4 x float>* %fq\n";
    S += "  %iq = bitcast <8 x float>* %q to <4 x i16>*\n  store <4 x i16> %i" + Last + ", <4 x i16>* %iq\n";
    S += "  ret void\n}\n";
    return S;
}

// Prepares the target machine and the registry once for both benchmarks. The libraries are
// registered so that the legacy manager can resolve the analyses the passes require.
struct Target {
    std::unique_ptr<llvm::LLVMTargetMachine> TM;
    std::string IR = pFunctionText();
    Target()
    {
        TM = llxX86TargetMachine();
        llvm::PassRegistry &Registry = *llvm::PassRegistry::getPassRegistry();
        llvm::initializeCore(Registry);
        llvm::initializeScalarOpts(Registry);
        llvm::initializeTarget(Registry);
        llvm::initializeCodeGen(Registry);
        // The view goes on the same target machine that pManager later puts into the
        // TargetPassConfig, so it has to be in place before a pass runs.
        vexa_bench::give_drovane_view(TM.get());
    }
};

// The first call comes before a timing loop, which keeps the setup out of the measurement.
Target &pTarget()
{
    static Target T;
    return T;
}

std::unique_ptr<llvm::Module> pParse(llvm::LLVMContext &Ctx)
{
    llvm::SMDiagnostic Err;
    std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(pTarget().IR, Err, Ctx);
    // The text has no layout of its own, so the target's is set after parsing. Without it the
    // passes would work with LLVM's default sizes and alignments.
    if (M && pTarget().TM)
        M->setDataLayout(pTarget().TM->createDataLayout());
    return M;
}

// A manager of the target's analyses, the scalariser given, then dce.
std::unique_ptr<llvm::legacy::PassManager> pManager(Target &T, llvm::Module &M, llvm::Pass *Scalarizer)
{
    // The manager takes ownership of the scalariser passed in, so the caller must hand over a new
    // one each time. Both sides get the same analyses and the same dce, which leaves the
    // scalariser as the only difference between them.
    auto PM = std::make_unique<llvm::legacy::PassManager>();
    PM->add(new llvm::TargetLibraryInfoWrapperPass(llvm::Triple(M.getTargetTriple())));
    PM->add(llvm::createTargetTransformInfoWrapperPass(T.TM->getTargetIRAnalysis()));
    auto *TPC = new llvm::TargetPassConfig(*T.TM, *PM);
    PM->add(TPC);
    TPC->setInitialized();
    PM->add(Scalarizer);
    // Scalarising leaves behind vector pieces that nothing uses any more. Running dce afterwards
    // clears them, so the instruction counts compare finished results.
    PM->add(llvm::createDeadCodeEliminationPass());
    return PM;
}

// These hold the figures of the last iteration for main to print. Before is written by both
// benchmarks, with the same value, as they parse the same text.
size_t OursLeft = 0, TheirsLeft = 0, Before = 0;

// Left selects the counter that receives this side's result, so one loop serves both benchmarks.
// Make is called once per iteration because each manager deletes its pass.
void pRun(benchmark::State &State, const std::function<llvm::Pass *()> &Make, size_t &Left)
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
        if (!M) {
            State.SkipWithError("the function does not parse");
            return;
        }
        // Counted before the manager runs, since the passes change the function in place.
        Before = M->getFunction("f")->getInstructionCount();
        std::unique_ptr<llvm::legacy::PassManager> PM = pManager(T, *M, Make());
        State.ResumeTiming();
        PM->run(*M);
        State.PauseTiming();
        // Counting waits until the clock is paused, so walking the function is not charged to the
        // passes.
        Left = M->getFunction("f")->getInstructionCount();
        // The order is manager, then module, then the context at the end of the scope, so nothing
        // outlives what it refers to.
        PM.reset();
        M.reset();
        State.ResumeTiming();
    }
}

void BM_ours(benchmark::State &State)
{
    // std::function accepts a lambda that returns any pointer convertible to llvm::Pass *, so no
    // cast is needed here.
    pRun(
        State, [] { return vexa::createVizaVoalarizerPass(); }, OursLeft);
}

void BM_llvm(benchmark::State &State)
{
    pRun(
        State, [] { return llvm::createScalarizerPass(); }, TheirsLeft);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("VizaVoalarizer+dce", BM_ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("llvm-scalarizer+dce", BM_llvm)->Unit(benchmark::kMillisecond);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    if (reporter.has("VizaVoalarizer+dce") && reporter.has("llvm-scalarizer+dce"))
        printf("\nVizaVoalarizer / LLVM scalarizer (each then dce): %.3f (target 1.5 or below)\n",
               reporter.time_ratio("VizaVoalarizer+dce", "llvm-scalarizer+dce"));
    // This line is printed even when one side was filtered out; that side's count then stays at 0.
    printf("instructions: %zu before, %zu after ours, %zu after LLVM's\n", Before, OursLeft, TheirsLeft);
    return 0;
}
