// VexaOptimizeNode against LLVM's instruction combining on one generated
// shader-like function of 400 blocks (constant chains, lane extracts and
// shuffles, half conversions, fma with constant factors). Each run parses
// the module outside the timed part and times the pass manager run; both
// managers hold the x86-64 TargetPassConfig the node pass asks for.

#include "bench/vexa_bench_report.h"
#include "compiler/backend/passes/prepare/vexa_passes_optimize_node.h"
#include "tests/compiler/llvm-changes/llx_machine.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/InstCombine/InstCombine.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Builds a straight line of blocks in which each block's result feeds the next, so no block's work
// is dead.
std::string pModule()
{
    std::string S = "declare float @llvm.fma.f32(float, float, float)\n"
                    "define float @f(<4 x float> %v, float %x, i32 %n, i1 %c) {\nentry:\n  br label %b0\n";
    const unsigned Blocks = 400;
    for (unsigned B = 0; B < Blocks; ++B) {
        std::string P = "%b" + std::to_string(B) + "_";
        // Block 7 reads %b6_r, the result of the block before it. Block 0 has none and reads the
        // argument %x.
        std::string In = B == 0 ? "%x" : "%b" + std::to_string(B - 1) + "_r";
        S += "b" + std::to_string(B) + ":\n";
        // The three additions fold into one: in block 10, %n + 10 + 3 + 5 is %n + 18.
        S += "  " + P + "a = add i32 %n, " + std::to_string(B) + "\n  " + P + "b = add i32 " + P + "a, 3\n  " + P +
             "i = add i32 " + P + "b, 5\n";
        // The lanes are reversed and lane 1 is then taken, which is lane 2 of %v, so the shuffle
        // is not needed for the result.
        S += "  " + P + "s = shufflevector <4 x float> %v, <4 x float> undef, <4 x i32> <i32 3, i32 2, i32 1, i32 0>\n";
        S += "  " + P + "e = extractelement <4 x float> " + P + "s, i32 1\n";
        S += "  " + P + "t = fptrunc float " + In + " to half\n  " + P + "w = fpext half " + P + "t to float\n";
        // Multiplying by 1.0 changes nothing, so the fma can become an addition of its first and
        // third operands.
        S += "  " + P + "m = call float @llvm.fma.f32(float " + P + "w, float 1.0, float " + P + "e)\n";
        S += "  " + P + "f = sitofp i32 " + P + "i to float\n  " + P + "r = fadd float " + P + "m, " + P + "f\n";
        S += "  br label %" + (B + 1 < Blocks ? "b" + std::to_string(B + 1) : std::string("done")) + "\n";
    }
    // Returning the last block's result keeps the whole chain alive.
    S += "done:\n  ret float %b" + std::to_string(Blocks - 1) + "_r\n}\n";
    return S;
}

// Registering the InstCombine library also registers the analyses that instruction combining
// depends on, so the manager can create them when it adds the pass.
struct Target {
    std::unique_ptr<llvm::LLVMTargetMachine> TM;
    std::string IR = pModule();
    Target()
    {
        TM = llxX86TargetMachine();
        llvm::initializeInstCombine(*llvm::PassRegistry::getPassRegistry());
    }
};

Target &pTarget()
{
    static Target T;
    return T;
}

// Takes a factory and not a pass, because each iteration's manager owns and deletes the pass it is
// given. Both benchmarks go through this one loop, so their setup is the same apart from the pass.
void pRun(benchmark::State &State, llvm::Pass *(*Make)())
{
    Target &T = pTarget();
    if (!T.TM) {
        State.SkipWithError("no x86-64 target");
        return;
    }
    for (auto _ : State) {
        State.PauseTiming();
        llvm::LLVMContext Ctx;
        llvm::SMDiagnostic Err;
        std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(T.IR, Err, Ctx);
        if (!M) {
            State.SkipWithError("the module does not parse");
            return;
        }
        auto PM = std::make_unique<llvm::legacy::PassManager>();
        // The config needs the target machine, so it is built by hand and added before the pass
        // that looks for it. The manager owns it from then on.
        auto *TPC = new llvm::TargetPassConfig(*T.TM, *PM);
        PM->add(TPC);
        PM->add(Make());
        TPC->setInitialized();
        State.ResumeTiming();
        PM->run(*M);
        State.PauseTiming();
        // The manager is dropped before the module, and both while the clock is paused, so freeing
        // them is not counted as pass time.
        PM.reset();
        M.reset();
        State.ResumeTiming();
    }
}

void BM_optimize_node(benchmark::State &State)
{
    // The cast fixes the lambda's return type. A lambda converts to a plain function pointer only
    // if that type matches exactly, and a pointer to a derived pass class would not.
    pRun(State, [] { return static_cast<llvm::Pass *>(vexa::createVexaOptimizeNodePass()); });
}

void BM_instcombine(benchmark::State &State)
{
    pRun(State, [] { return static_cast<llvm::Pass *>(llvm::createInstructionCombiningPass()); });
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("VexaOptimizeNode", BM_optimize_node);
    benchmark::RegisterBenchmark("instcombine", BM_instcombine);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    // The names must match those registered above. With only one of the two times there is no
    // ratio to print.
    if (reporter.has("VexaOptimizeNode") && reporter.has("instcombine"))
        printf("\nVexaOptimizeNode / instcombine: %.3f (target 1.0 or below)\n",
               reporter.time_ratio("VexaOptimizeNode", "instcombine"));
    return 0;
}
