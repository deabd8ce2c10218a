// The driver's own IR optimisation passes in the order the fragment
// pipeline runs them, against LLVM 14's O2 module pipeline (new pass
// manager), on one generated fragment shader module: 160 segments, each a
// counted loop over a buffer, adjacent loads, shuffles and extracts, a half
// conversion pair, an fma by 1.0 and a switch on a uniform. Each run parses
// the module outside the timed part. Our passes run through one legacy
// manager under the x86-64 target machine with its TargetPassConfig and a
// feature view of the driver's own architecture; LLVM's manager schedules
// the analyses they ask for. Prints the time ratio (target 0.5 or below).

#include "bench/vexa_bench_feature_view.h"
#include "bench/vexa_bench_report.h"
#include "compiler/backend/passes/prepare/vexa_passes_inexpensive_ic.h"
#include "compiler/backend/passes/prepare/vexa_passes_late_simplify_cfg.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/llvm-changes/llx_machine.h"

#include <llvm/Analysis/ScopedNoAliasAA.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/Analysis/TypeBasedAliasAnalysis.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Target/TargetMachine.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The registered arguments of the passes, in the fragment pipeline's order
// (a pass named twice there runs twice here).
const char *const FragmentPasses[] = {
    "VexaMemDeps",           "VexaHoisting",        "VexaOptimizeRP",
    "VizaVoalarizer",        "VexaOptimizeNode",    "inexpensiveic",
    "VexaAlphaInfo",         "VexaOptimizeNode",    "VexaPilotShader",
    "VexaPerFragment",       "VexaIndVarSimplify",  "VexaLoadStoreVectorizer",
    "VexaIncreaseAlignment", "inexpensiveic",       "VexaOptimizeNode",
    "latesimplifycfg",       "VexaOptimizeSwitch",  "VexaHWIssuesWarpVariant",
    "VexaFunctionOrder",     "VexaIndexAllocation", "VexaFeaturePresence",
    "VexaGlobalVarAlloc",    "VexaLegalizeV3",
};

// The segments run in a chain, so the module's size grows linearly with this number.
constexpr unsigned Segments = 160;

// Writes one segment as IR text, with the blocks loop, body, k0, k1 and join. The join block is
// left without a terminator because only pModuleText knows where it should branch. All names carry
// the segment number, since values and labels share one function.
std::string pSegment(unsigned I)
{
    std::string P = "%s" + std::to_string(I) + "_";
    std::string L = "s" + std::to_string(I) + "_";
    // Each segment starts from the float that the one before it produced, which ties them into one
    // data chain. Segment 5 takes %s4_out, and segment 0 takes the argument %x.
    std::string In = I == 0 ? "%x" : "%s" + std::to_string(I - 1) + "_out";
    // A phi has to name the block that really branches to it. That is the previous segment's join,
    // where pModuleText puts the branch, or entry for segment 0.
    std::string Pre = I == 0 ? "entry" : "s" + std::to_string(I - 1) + "_join";
    // The bound is a multiple of 4 from 32 to 60. With a step of 4 the loop runs 8 to 15 times:
    // segment 3 has bound 44 and makes 11 trips.
    std::string Bound = std::to_string(4 * (8 + I % 8));
    std::string S;
    S += L + "loop:\n";
    S += "  " + P + "iv = phi i64 [ 0, %" + Pre + " ], [ " + P + "ivn, %" + L + "loop ]\n";
    S += "  " + P + "acc = phi float [ " + In + ", %" + Pre + " ], [ " + P + "accn, %" + L + "loop ]\n";
    S += "  " + P + "p = getelementptr inbounds float, float addrspace(1)* %buf, i64 " + P + "iv\n";
    S += "  " + P + "v = load float, float addrspace(1)* " + P + "p, align 4\n";
    S += "  " + P + "accn = fadd float " + P + "acc, " + P + "v\n";
    S += "  " + P + "ivn = add i64 " + P + "iv, 4\n";
    // The exit test is for inequality, so the bound has to be a multiple of the step. Otherwise
    // the counter would step over it and the loop would not end there.
    S += "  " + P + "c = icmp ne i64 " + P + "ivn, " + Bound + "\n";
    S += "  br i1 " + P + "c, label %" + L + "loop, label %" + L + "body\n";
    S += L + "body:\n";
    // Four neighbouring floats are loaded, and the next segment continues where this one stops:
    // segment 2 reads elements 8 to 11, segment 3 reads 12 to 15.
    for (unsigned E = 0; E < 4; ++E) {
        std::string N = std::to_string(E);
        S += "  " + P + "q" + N + " = getelementptr inbounds float, float addrspace(1)* %buf, i64 " +
             std::to_string(4 * I + E) + "\n";
        S += "  " + P + "a" + N + " = load float, float addrspace(1)* " + P + "q" + N + ", align 4\n";
    }
    // The shuffle reverses the lanes, so the extract that follows can be answered straight from
    // %v. Segment 1 extracts lane 1 of the reversed vector, which is lane 2 of %v.
    S += "  " + P + "s = shufflevector <4 x float> %v, <4 x float> undef, <4 x i32> <i32 3, i32 2, i32 1, i32 0>\n";
    S += "  " + P + "e = extractelement <4 x float> " + P + "s, i32 " + std::to_string(I % 4) + "\n";
    // The loop's sum goes down to half and back to float, then through a multiply by 1.0 inside
    // the fma, so a pass can reduce the fma to a plain add of the extracted lane.
    S += "  " + P + "t = fptrunc float " + P + "accn to half\n";
    S += "  " + P + "w = fpext half " + P + "t to float\n";
    S += "  " + P + "m = call float @llvm.fma.f32(float " + P + "w, float 1.0, float " + P + "e)\n";
    S += "  " + P + "x0 = fadd float " + P + "a0, " + P + "a1\n";
    S += "  " + P + "x1 = fadd float " + P + "a2, " + P + "a3\n";
    S += "  " + P + "x = fadd float " + P + "x0, " + P + "x1\n";
    S += "  " + P + "r = fadd float " + P + "m, " + P + "x\n";
    // The default case goes straight to join, which therefore has three predecessors: body, k0 and
    // k1. The phi below needs exactly one entry for each of them. A selector of 0 doubles the
    // value, 1 triples it, and any other value passes it on unchanged.
    S += "  switch i32 %sel, label %" + L + "join [ i32 0, label %" + L + "k0\n    i32 1, label %" + L + "k1 ]\n";
    S += L + "k0:\n  " + P + "r0 = fmul float " + P + "r, 2.0\n  br label %" + L + "join\n";
    S += L + "k1:\n  " + P + "r1 = fmul float " + P + "r, 3.0\n  br label %" + L + "join\n";
    S += L + "join:\n";
    S += "  " + P + "out = phi float [ " + P + "r, %" + L + "body ], [ " + P + "r0, %" + L + "k0 ], [ " + P + "r1, %" +
         L + "k1 ]\n";
    // Each segment stores to its own element of %dst, so its result has a visible effect and
    // cannot be dropped as dead code.
    S += "  " + P + "o = getelementptr inbounds float, float addrspace(1)* %dst, i64 " + std::to_string(I) + "\n";
    S += "  store float " + P + "out, float addrspace(1)* " + P + "o, align 4\n";
    return S;
}

// Wraps the segments in one function and supplies the branch that ends each join block.
std::string pModuleText()
{
    // The layout and triple are part of the text, so the parsed module already has them and pParse
    // sets neither. The noalias arguments tell alias analysis that stores to %dst do not disturb
    // loads from %buf, which matters for merging the adjacent loads.
    std::string S = "target datalayout = \"e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128\"\n"
                    "target triple = \"x86_64-unknown-linux-gnu\"\n"
                    "declare float @llvm.fma.f32(float, float, float)\n"
                    "define void @main(float addrspace(1)* noalias %buf, float addrspace(1)* noalias %dst, "
                    "<4 x float> %v, float %x, i32 %sel) {\nentry:\n  br label %s0_loop\n";
    for (unsigned I = 0; I < Segments; ++I) {
        S += pSegment(I);
        // Segment 0 branches on to s1_loop, and the last one, 159, to done.
        S += "  br label %" + (I + 1 < Segments ? "s" + std::to_string(I + 1) + "_loop" : std::string("done")) + "\n";
    }
    S += "done:\n  ret void\n}\n";
    return S;
}

// Holds the target machine, the module text and the names of passes that could not be found. The
// members' initialisers run before the constructor body, so the text is ready whatever the setup
// finds.
struct Target {
    std::unique_ptr<llvm::LLVMTargetMachine> TM;
    std::string IR = pModuleText();
    std::string Missing;
    Target()
    {
        TM = llxX86TargetMachine();
        llvm::PassRegistry &Registry = *llvm::PassRegistry::getPassRegistry();
        // Registration has to come before the lookup loop at the end of this constructor, which
        // asks the registry for each pass by its argument string. The analyses that the passes
        // depend on must be registered too, or the legacy manager cannot create them on demand.
        llvm::initializeCore(Registry);
        llvm::initializeAnalysis(Registry);
        llvm::initializeTransformUtils(Registry);
        llvm::initializeScalarOpts(Registry);
        llvm::initializeInstCombine(Registry);
        llvm::initializeVectorization(Registry);
        llvm::initializeTarget(Registry);
        llvm::initializeCodeGen(Registry);
        vexa::initializeVexaInexpensiveICPass(Registry);
        vexa::initializeVexaLateSimplifyCFGPass(Registry);
        vexa_bench::give_drovane_view(TM.get());
        // Unknown names are gathered into one comma-separated message instead of stopping at the
        // first. A name that stands in the list more than once is also reported more than once.
        for (const char *Argument : FragmentPasses)
            if (Registry.getPassInfo(llvm::StringRef(Argument)) == nullptr)
                Missing += std::string(Missing.empty() ? "" : ", ") + Argument;
    }
};

// Built on first use and then shared. The first call comes before a timing loop, so the setup is
// not measured.
Target &pTarget()
{
    static Target T;
    return T;
}

// A fragment shader's module: a module record with a fragment stage.
std::unique_ptr<llvm::Module> pParse(vexa::VexaContext &Ctx, const std::string &IR)
{
    llvm::SMDiagnostic Err;
    std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(IR, Err, Ctx);
    if (!M)
        return nullptr;
    // A failed allocation gives the same null result as a parse error, so callers have one failure
    // to test for. The records are allocated through the same context that owns the module.
    auto *Record = static_cast<vexa::VexaModuleMetadata *>(vexa::allocateRecord(Ctx, sizeof(vexa::VexaModuleMetadata)));
    auto *Fragment = static_cast<cmpbe_chunk_CFRA *>(vexa::allocateRecord(Ctx, sizeof(cmpbe_chunk_CFRA)));
    if (Record == nullptr || Fragment == nullptr)
        return nullptr;
    Record->cfra = Fragment;
    vexa::setModuleMD(*M, vexa::VexaModuleMD::create(Ctx, Record));
    return M;
}

// Guards the benchmarks before they build anything. pFragmentManager uses each registry lookup
// without a null test, so it may run only when Missing is empty and there is a target machine.
bool pReady(benchmark::State &State, Target &T)
{
    if (!T.TM) {
        State.SkipWithError("no x86-64 target");
        return false;
    }
    if (!T.Missing.empty()) {
        State.SkipWithError(("passes not registered: " + T.Missing).c_str());
        return false;
    }
    return true;
}

// Builds a new manager for one module. The library info is made from that module's triple, and the
// analyses that need the target are added before the passes that may ask for them; otherwise the
// manager would supply default versions that know nothing of the target.
std::unique_ptr<llvm::legacy::PassManager> pFragmentManager(Target &T, llvm::Module &M)
{
    auto PM = std::make_unique<llvm::legacy::PassManager>();
    PM->add(new llvm::TargetLibraryInfoWrapperPass(llvm::Triple(M.getTargetTriple())));
    PM->add(llvm::createTargetTransformInfoWrapperPass(T.TM->getTargetIRAnalysis()));
    // The manager owns the config once it is added; the raw pointer is kept just to mark it
    // initialized.
    auto *TPC = new llvm::TargetPassConfig(*T.TM, *PM);
    PM->add(TPC);
    TPC->setInitialized();
    // The legacy alias analysis uses these two only if they are already in the manager. Without
    // them it would fall back on the basic rules and ignore type-based and scoped no-alias
    // metadata.
    PM->add(llvm::createTypeBasedAAWrapperPass());
    PM->add(llvm::createScopedNoAliasAAWrapperPass());
    // Each entry creates its own pass object, since the manager deletes what it is given. A name
    // listed twice therefore becomes two separate passes.
    for (const char *Argument : FragmentPasses)
        PM->add(llvm::PassRegistry::getPassRegistry()->getPassInfo(llvm::StringRef(Argument))->createPass());
    return PM;
}

// LLVM's O2 over M, with its analysis managers made and dropped outside
// the timed part when State is given.
void pRunO2(Target &T, llvm::Module &M, benchmark::State *State)
{
    // The declaration order matters. Locals are destroyed in reverse, so the module manager goes
    // first, while the inner managers that its proxies refer to still exist.
    llvm::LoopAnalysisManager LAM;
    llvm::FunctionAnalysisManager FAM;
    llvm::CGSCCAnalysisManager CGAM;
    llvm::ModuleAnalysisManager MAM;
    llvm::PassBuilder PB(T.TM.get());
    PB.registerModuleAnalyses(MAM);
    PB.registerCGSCCAnalyses(CGAM);
    PB.registerFunctionAnalyses(FAM);
    PB.registerLoopAnalyses(LAM);
    // The proxies let a pass at one level reach the analyses of another, so all four managers must
    // be linked before the pipeline runs.
    PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
    llvm::ModulePassManager MPM = PB.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O2);
    // The clock covers just the run. A null State means that the caller wants the transformed
    // module and no timing.
    if (State)
        State->ResumeTiming();
    MPM.run(M, MAM);
    if (State)
        State->PauseTiming();
}

// Declarations count as zero, so the total is the code in function bodies.
size_t pInstructions(const llvm::Module &M)
{
    size_t N = 0;
    for (const llvm::Function &F : M)
        N += F.getInstructionCount();
    return N;
}

// What each side leaves of the module, so the ratio is read against the
// work done.
void pPrintInstructions()
{
    // There is no State here to report an error to, so a missing target, missing passes or a
    // failed parse just leave the line out.
    Target &T = pTarget();
    if (!T.TM || !T.Missing.empty())
        return;
    vexa::VexaContext Ctx;
    std::unique_ptr<llvm::Module> Ours = pParse(Ctx, T.IR), Theirs = pParse(Ctx, T.IR);
    if (!Ours || !Theirs)
        return;
    // Both modules come from the same text, so one count serves as the starting point for both.
    size_t Before = pInstructions(*Ours);
    pFragmentManager(T, *Ours)->run(*Ours);
    pRunO2(T, *Theirs, nullptr);
    printf("instructions: %zu before, %zu after the fragment passes, %zu after LLVM O2\n", Before, pInstructions(*Ours),
           pInstructions(*Theirs));
}

// Each iteration parses the module outside the timed part; Run times its
// own work and leaves the timing paused.
template <typename RunFn> void pEachParsed(benchmark::State &State, RunFn Run)
{
    Target &T = pTarget();
    if (!pReady(State, T))
        return;
    for (auto _ : State) {
        State.PauseTiming();
        // A new context for each iteration keeps uniqued types and constants from carrying over
        // into the next. It is declared before the module, which must not outlive it.
        vexa::VexaContext Ctx;
        std::unique_ptr<llvm::Module> M = pParse(Ctx, T.IR);
        if (!M) {
            // SkipWithError only marks the benchmark as failed; the function has to leave the loop
            // itself.
            State.SkipWithError("the module does not parse");
            return;
        }
        Run(T, *M);
        M.reset();
        // The clock must be running again when the loop comes round, since the next iteration
        // begins by pausing it.
        State.ResumeTiming();
    }
}

void BM_fragment_passes(benchmark::State &State)
{
    // The manager is a local of the lambda, so it is destroyed on return, with the clock paused
    // and before pEachParsed drops the module it worked on.
    pEachParsed(State, [&State](Target &T, llvm::Module &M) {
        std::unique_ptr<llvm::legacy::PassManager> PM = pFragmentManager(T, M);
        State.ResumeTiming();
        PM->run(M);
        State.PauseTiming();
    });
}

void BM_llvm_o2(benchmark::State &State)
{
    // Passing State makes pRunO2 start and stop the clock itself, which keeps building the
    // pipeline out of the measurement.
    pEachParsed(State, [&State](Target &T, llvm::Module &M) { pRunO2(T, M, &State); });
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("fragment_passes", BM_fragment_passes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("llvm_O2", BM_llvm_o2)->Unit(benchmark::kMillisecond);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    if (reporter.has("fragment_passes") && reporter.has("llvm_O2"))
        printf("\nfragment passes / LLVM O2: %.3f (target 0.5 or below)\n",
               reporter.time_ratio("fragment_passes", "llvm_O2"));
    // Runs both pipelines once more, untimed, after the benchmarks, so counting instructions has
    // no effect on the measured times.
    pPrintInstructions();
    return 0;
}
