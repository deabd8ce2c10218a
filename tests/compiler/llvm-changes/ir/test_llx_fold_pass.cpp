// The Drovane fold pass in LLVM's pipelines: what it folds, renames and
// restores, the GPU's binary32 power winning over the host's in the O2
// pipeline, and the library information of the own architectures.

#include "compiler/llvm-changes/ir/vexa_llx_drovane_value.h"
#include "compiler/llvm-changes/ir/vexa_llx_fold.h"
#include "compiler/llvm-changes/ir/vexa_llx_fold_pass.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/support/vexa_llx_libinfo.h"

#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"

#include <llvm/ADT/Triple.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <cstring>
#include <memory>
#include <string>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace {

// Returns null after recording the parser's message as a non-fatal failure, so each caller checks
// the module with ASSERT_TRUE before using it. The module belongs to C, which must outlive it; the
// tests declare C first for that reason.
std::unique_ptr<Module> parse(LLVMContext &C, const std::string &IR)
{
    SMDiagnostic Err;
    std::unique_ptr<Module> M = parseAssemblyString(IR, Err, C);
    if (!M) {
        std::string S;
        raw_string_ostream OS(S);
        Err.print("ir", OS);
        ADD_FAILURE() << OS.str();
    }
    return M;
}

// The pipeline of Opt at O2 on M, with the fold pass in its places when
// WithFold is set, and the library information of M's triple.
void runDefaultPipeline(Module &M, bool WithFold, OptimizationLevel Opt = OptimizationLevel::O2)
{
    // The managers are declared from the innermost unit outwards, so they are destroyed in
    // reverse. The proxies registered below make them refer to each other, and this order keeps
    // those references valid during destruction.
    LoopAnalysisManager LAM;
    FunctionAnalysisManager FAM;
    CGSCCAnalysisManager CGAM;
    ModuleAnalysisManager MAM;
    PassBuilder PB;
    // Has to happen before buildPerModuleDefaultPipeline, because the pass builder consults
    // registered callbacks while it assembles a pipeline. Registering later would give a pipeline
    // without the fold pass.
    if (WithFold)
        vexa_register_drovane_fold(PB);
    // Goes before registerFunctionAnalyses: a manager keeps the first registration of an analysis,
    // so PB's default library information is then ignored. True means that this registration took
    // effect.
    EXPECT_TRUE(vexa_register_target_library_info(FAM, Triple(M.getTargetTriple())));
    PB.registerModuleAnalyses(MAM);
    PB.registerCGSCCAnalyses(CGAM);
    PB.registerFunctionAnalyses(FAM);
    PB.registerLoopAnalyses(LAM);
    PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
    ModulePassManager MPM = PB.buildPerModuleDefaultPipeline(Opt);
    MPM.run(M, MAM);
}

// Parses Pipeline as textual pass names and runs it on each function with a body. Registering the
// fold on PB is what makes names such as drovane-fold and drovane-pow-restore known to the parser.
// Each call builds fresh managers, so no cached analysis carries over from an earlier run on the
// same module.
void runFunctionPasses(Module &M, const char *Pipeline)
{
    LoopAnalysisManager LAM;
    FunctionAnalysisManager FAM;
    CGSCCAnalysisManager CGAM;
    ModuleAnalysisManager MAM;
    PassBuilder PB;
    vexa_register_drovane_fold(PB);
    PB.registerModuleAnalyses(MAM);
    PB.registerCGSCCAnalyses(CGAM);
    PB.registerFunctionAnalyses(FAM);
    PB.registerLoopAnalyses(LAM);
    PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
    FunctionPassManager FPM;
    Error E = PB.parsePassPipeline(FPM, Pipeline);
    // A failed ASSERT only leaves this helper, which is why it returns void; the calling test goes
    // on with the module unchanged. The message consumes the error, as LLVM requires of an Error
    // that holds a failure.
    ASSERT_FALSE(bool(E)) << toString(std::move(E));
    // The fold may add declarations such as vexa.pow.f32 to M during this walk. The function list
    // is linked, so insertion keeps the iterator valid, and declarations are skipped.
    for (Function &F : M)
        if (!F.isDeclaration())
            FPM.run(F, FAM);
}

// The constant F returns, or null.
const Constant *returned(Module &M, const char *Name)
{
    // Looks at the first return instruction only. Null stands for a missing function, a function
    // without a return, a void return, or a returned value that is not a constant, which is how a
    // test notices that folding did not happen.
    Function *F = M.getFunction(Name);
    if (!F)
        return nullptr;
    for (Instruction &I : instructions(*F))
        if (auto *R = dyn_cast<ReturnInst>(&I))
            return dyn_cast_or_null<Constant>(R->getReturnValue());
    return nullptr;
}

// Gives the raw pattern rather than the numeric value, so results compare bit for bit: i32 18
// gives 0x12 and float 2.0 gives 0x40000000. Null, or a constant that is neither integer nor
// floating point, records a failure and gives 0.
uint64_t bitsOf(const Constant *C)
{
    if (const auto *CI = dyn_cast_or_null<ConstantInt>(C))
        return CI->getZExtValue();
    if (const auto *CF = dyn_cast_or_null<ConstantFP>(C))
        return CF->getValueAPF().bitcastToAPInt().getZExtValue();
    ADD_FAILURE() << "not a scalar constant";
    return 0;
}

// The names of the functions F calls, in order.
std::vector<std::string> callees(Module &M, const char *Name)
{
    // Name must exist in M. getCalledFunction is null for a call through a pointer, hence the
    // placeholder. An empty result means that no call is left in the function.
    std::vector<std::string> Names;
    for (Instruction &I : instructions(*M.getFunction(Name)))
        if (auto *Call = dyn_cast<CallInst>(&I))
            Names.push_back(Call->getCalledFunction() ? Call->getCalledFunction()->getName().str() : "(indirect)");
    return Names;
}

// Copying the bytes reads the pattern without breaking the aliasing rules, and keeps the sign of
// zero and the payload of a NaN.
uint32_t floatBits(float F)
{
    uint32_t U;
    memcpy(&U, &F, 4);
    return U;
}

uint64_t doubleBits(double D)
{
    uint64_t U;
    memcpy(&U, &D, 8);
    return U;
}

// Shared by the modules below; a declaration that a module does not call does no harm. The type
// suffix of each intrinsic has to agree with its signature for the module to verify.
const char *const Declarations = R"(
declare float @llvm.pow.f32(float, float)
declare double @llvm.pow.f64(double, double)
declare <4 x float> @llvm.pow.v4f32(<4 x float>, <4 x float>)
declare float @llvm.drovane.1617.f32(float)
declare i32 @llvm.drovane.1393.i32.i32(i32, i32, i32)
)";

// Runs the two passes by name, without the rest of a pipeline, so every change seen here comes
// from them. The exponent 0x3FF4CCCCC0000000 is 1.3f written as a double.
TEST(LlxFoldPass, FoldsRenamesAndRestores)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parse(C, std::string("target triple = \"drovane---vbs2\"\n") + Declarations + R"(
define float @folds() {
  %r = call float @llvm.drovane.1617.f32(float 4.0)
  %p = call float @llvm.pow.f32(float 2.0, float 0x3FF4CCCCC0000000)
  %s = fadd float %r, %p
  ret float %s
}
define i32 @field() {
  %f = call i32 @llvm.drovane.1393.i32.i32(i32 2882343476, i32 8, i32 8)
  ret i32 %f
}
define float @renames(float %x, double %y, <4 x float> %v) {
  %a = call fast float @llvm.pow.f32(float %x, float 2.0)
  %b = call double @llvm.pow.f64(double %y, double 2.0)
  %c = call <4 x float> @llvm.pow.v4f32(<4 x float> %v, <4 x float> %v)
  %d = call float @llvm.drovane.1617.f32(float %x)
  ret float %a
}
)");
    ASSERT_TRUE(M);
    runFunctionPasses(*M, "drovane-fold");
    EXPECT_FALSE(vi::verifyModule(*M, &errs()));
    // Folded calls are gone, their values in place.
    EXPECT_TRUE(callees(*M, "folds").empty());
    EXPECT_TRUE(callees(*M, "field").empty());
    // 2882343476 is 0xABCD1234; the eight bits starting at bit 8 are 0x12.
    EXPECT_EQ(bitsOf(returned(*M, "field")), 0x12u);
    // Float powers that cannot fold yet take the name LLVM does not know;
    // the double power and calls of Drovane intrinsics keep theirs.
    EXPECT_EQ(callees(*M, "renames"),
              (std::vector<std::string>{"vexa.pow.f32", "llvm.pow.f64", "vexa.pow.v4f32", "llvm.drovane.1617.f32"}));
    // To LLVM the new name is an ordinary external function. Without these attributes its calls
    // would count as possibly writing memory, throwing or never returning, and optimizations could
    // no longer remove or merge them as they do for the intrinsic.
    Function *Renamed = M->getFunction("vexa.pow.f32");
    ASSERT_TRUE(Renamed);
    EXPECT_TRUE(Renamed->doesNotAccessMemory());
    EXPECT_TRUE(Renamed->doesNotThrow());
    EXPECT_TRUE(Renamed->willReturn());
    // The call keeps its fast-math flags.
    auto *A = cast<CallInst>(&*instructions(*M->getFunction("renames")).begin());
    // The first instruction of the function is the call written with the fast flag, so flags lost
    // in renaming would show here.
    EXPECT_TRUE(A->isFast());
    // Before selection the renamed calls are powers again.
    runFunctionPasses(*M, "drovane-pow-restore");
    EXPECT_FALSE(vi::verifyModule(*M, &errs()));
    EXPECT_EQ(callees(*M, "renames"),
              (std::vector<std::string>{"llvm.pow.f32", "llvm.pow.f64", "llvm.pow.v4f32", "llvm.drovane.1617.f32"}));
}

// The source of a function that computes the power of two constants the
// pipeline sees only after promoting the stack slots they sit in.
std::string powerThroughMemory(const char *Ty, const std::string &X, const std::string &Y)
{
    // Ty is float or double; anything but float gets the f64 suffix. X and Y are pasted in as they
    // are, so they must be valid IR literals of that type. The text needs Declarations in front of
    // it for the intrinsic it calls.
    std::string T = Ty;
    return "define " + T + " @power() {\n  %px = alloca " + T + "\n  %py = alloca " + T + "\n  store " + T + " " + X +
           ", " + T + "* %px\n  store " + T + " " + Y + ", " + T + "* %py\n  %x = load " + T + ", " + T +
           "* %px\n  %y = load " + T + ", " + T + "* %py\n  %r = call " + T + " @llvm.pow." +
           (T == "float" ? "f32" : "f64") + "(" + T + " %x, " + T + " %y)\n  ret " + T + " %r\n}\n";
}

// IR reads a plain 0x literal as a binary64 pattern even where the type is float, so callers widen
// the value to double first. For 2.0f that gives 0x4000000000000000.
std::string hexFloat(uint64_t Bits)
{
    char Buf[32];
    snprintf(Buf, sizeof Buf, "0x%016llX", (unsigned long long)Bits);
    return Buf;
}

// O2's function simplification alone, as a pipeline of functions runs it:
// the fold pass goes first itself, there being no module start to hook.
void runFunctionSimplification(Module &M, bool WithFold)
{
    LoopAnalysisManager LAM;
    FunctionAnalysisManager FAM;
    CGSCCAnalysisManager CGAM;
    ModuleAnalysisManager MAM;
    PassBuilder PB;
    if (WithFold)
        vexa_register_drovane_fold(PB);
    EXPECT_TRUE(vexa_register_target_library_info(FAM, Triple(M.getTargetTriple())));
    PB.registerModuleAnalyses(MAM);
    PB.registerCGSCCAnalyses(CGAM);
    PB.registerFunctionAnalyses(FAM);
    PB.registerLoopAnalyses(LAM);
    PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
    FunctionPassManager FPM;
    // The fold pass must stand ahead of the simplification passes: those fold or rewrite llvm.pow
    // themselves, and would put the host's value in place before the GPU's could be computed.
    if (WithFold)
        FPM.addPass(vexa::DrovaneFoldPass());
    FPM.addPass(PB.buildFunctionSimplificationPipeline(OptimizationLevel::O2, ThinOrFullLTOPhase::None));
    for (Function &F : M)
        if (!F.isDeclaration())
            FPM.run(F, FAM);
}

TEST(LlxFoldPass, PipelinesFoldTheFloatPowerAsTheGpu)
{
    // All entries share one signature so that the same cases run through each of them; the lambdas
    // bind the optimization level and, capturing nothing, convert to function pointers.
    const struct {
        const char *What;
        void (*Run)(Module &, bool);
    } Pipelines[] = {
        {"O1", [](Module &M, bool Fold) { runDefaultPipeline(M, Fold, OptimizationLevel::O1); }},
        {"O2", [](Module &M, bool Fold) { runDefaultPipeline(M, Fold, OptimizationLevel::O2); }},
        {"O3", [](Module &M, bool Fold) { runDefaultPipeline(M, Fold, OptimizationLevel::O3); }},
        {"O2 function simplification", runFunctionSimplification},
    };
    // Both kinds of case are needed: the square root of 2 comes out the same on both sides, while
    // the exponent 1.3 tells the GPU's result from the host's.
    const struct {
        float X, Y;
        // Whether the GPU's power and the host's differ here.
        bool Differs;
    } Cases[] = {{2.0f, 0.5f, false}, {2.0f, 1.3f, true}, {10.0f, 1.3f, true}};
    for (const auto &P : Pipelines)
        for (const auto &Case : Cases) {
            uint32_t X = floatBits(Case.X), Y = floatBits(Case.Y);
            uint32_t Gpu = vexa_drovane_power(X, Y, 0);
            // LLVM's folding: the host's binary64 power rounded to float.
            uint32_t Host = floatBits((float)pow((double)Case.X, (double)Case.Y));
            // Guards the table itself. If the two powers agreed where a difference is expected,
            // the comparison below could not tell which of them the pipeline had used.
            ASSERT_EQ(Gpu != Host, Case.Differs) << Case.X << " " << Case.Y;
            // Hexadecimal literals give the exact binary32 operands.
            std::string Xs = hexFloat(doubleBits(Case.X)), Ys = hexFloat(doubleBits(Case.Y));
            // The run without the fold pass is the control: it shows that LLVM does fold this call
            // to the host's value, so the GPU's value in the other run must come from the fold
            // pass.
            for (bool WithFold : {true, false}) {
                LLVMContext C;
                std::unique_ptr<Module> M = parse(C, std::string("target triple = \"drovane---vbs2\"\n") +
                                                         Declarations + powerThroughMemory("float", Xs, Ys));
                ASSERT_TRUE(M);
                P.Run(*M, WithFold);
                const Constant *R = returned(*M, "power");
                ASSERT_NE(R, nullptr) << P.What << ": " << Case.X << " " << Case.Y;
                EXPECT_EQ(bitsOf(R), WithFold ? Gpu : Host)
                    << P.What << ": " << Case.X << " " << Case.Y << " fold " << WithFold;
                // The renamed declaration may stay behind in the module, but nothing may still
                // call it once the power is folded.
                EXPECT_EQ(M->getFunction("vexa.pow.f32") ? M->getFunction("vexa.pow.f32")->getNumUses() : 0u, 0u);
            }
        }
}

// The fold pass is registered here too, yet the result must be the host's binary64 power. Decimal
// literals will do, since 1.3 is rounded to the nearest double in IR just as in C++; as a float
// literal IR would reject it for not being exact.
TEST(LlxFoldPass, DefaultPipelineLeavesTheDoublePowerToLlvm)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parse(C, std::string("target triple = \"drovane---vbs2\"\n") + Declarations +
                                             powerThroughMemory("double", "2.0", "1.3"));
    ASSERT_TRUE(M);
    runDefaultPipeline(*M, true);
    EXPECT_EQ(bitsOf(returned(*M, "power")), doubleBits(pow(2.0, 1.3)));
}

TEST(LlxFoldPass, DefaultPipelineFoldsDrovaneCallsOnceTheirOperandsAreKnown)
{
    // recip_fast of 2^127: the table-2 form flushes the result to zero.
    const uint32_t TableOne = drovane_rcp(0x7f000000, 0);
    // 0x7f000000 is 2^127 and its reciprocal 2^-127 lies below 2^-126, the smallest normal
    // binary32 value. One form keeps the subnormal and the other gives zero, so this operand tells
    // the two apart.
    ASSERT_NE(TableOne, 0u);
    ASSERT_EQ(drovane_rcp(0x7f000000, 1), 0u);
    // Neither function hands the intrinsic a literal: one loads the operand from a stack slot, the
    // other takes it from a select whose condition is constant. Both become 2^127 only after other
    // passes have simplified them, so folding has to happen again later in the pipeline.
    const char *Body = R"(
define float @recip() {
  %p = alloca float
  store float 0x47E0000000000000, float* %p
  %x = load float, float* %p
  %r = call float @llvm.drovane.1617.f32(float %x)
  ret float %r
}
define float @recip_of_select(i1 %c) {
  %x = select i1 true, float 0x47E0000000000000, float 1.0
  %r = call float @llvm.drovane.1617.f32(float %x)
  ret float %r
}
)";
    // Only the module's drovane.features metadata changes between the two runs, so a different
    // result shows that the fold reads the feature from the module.
    for (bool Table2 : {false, true}) {
        LLVMContext C;
        std::string Features = Table2 ? "!drovane.features = !{!0}\n!0 = !{!\"FeatureISA_implements_instructions_"
                                        "table2\"}\n"
                                      : "";
        std::unique_ptr<Module> M =
            parse(C, std::string("target triple = \"drovane---vbs2\"\n") + Declarations + Body + Features);
        ASSERT_TRUE(M);
        runDefaultPipeline(*M, true);
        for (const char *F : {"recip", "recip_of_select"}) {
            const Constant *R = returned(*M, F);
            ASSERT_NE(R, nullptr) << F << " table 2 " << Table2;
            EXPECT_EQ(bitsOf(R), Table2 ? 0u : TableOne) << F;
        }
    }
}

TEST(LlxFoldPass, PowersOfUnknownOperandsStayUntilSelection)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parse(C, std::string("target triple = \"drovane---vbs2\"\n") + Declarations + R"(
define float @power(float %x) {
  %r = call float @llvm.pow.f32(float %x, float 2.0)
  ret float %r
}
)");
    ASSERT_TRUE(M);
    runDefaultPipeline(*M, true);
    // Not turned into x * x either: the GPU's power of the value.
    EXPECT_EQ(callees(*M, "power"), (std::vector<std::string>{"vexa.pow.f32"}));
    // The default pipeline leaves the call renamed; turning it back into the intrinsic is a
    // separate step that has to follow the optimizations.
    runFunctionPasses(*M, "drovane-pow-restore");
    EXPECT_EQ(callees(*M, "power"), (std::vector<std::string>{"llvm.pow.f32"}));
}

TEST(LlxLibraryInfo, OwnArchitecturesHaveNoLibraryFunctions)
{
    const struct {
        const char *Triple;
        bool Own;
    } Cases[] = {
        {"drovane---vbs2", true},
        {"drovane32---vbs2", true},
        {"sylmark---vbs2", true},
        {"sylmark32-unknown-unknown", true},
        {"x86_64-unknown-linux-gnu", false},
        {"aarch64-unknown-linux-gnu", false},
        {"spir64-unknown-unknown", false},
    };
    for (const auto &Case : Cases) {
        Triple T(Case.Triple);
        // TargetLibraryInfo refers to its Impl instead of copying it, so both Impl objects are
        // named locals that live as long as the wrappers below.
        TargetLibraryInfoImpl BaseImpl(T), OwnImpl = vexa_target_library_info(T);
        TargetLibraryInfo Base(BaseImpl), Own(OwnImpl);
        unsigned BaseAvailable = 0, OwnAvailable = 0, Differ = 0;
        // Differ compares function by function, because equal totals could still hide two
        // different sets. For foreign triples it must be 0, meaning that LLVM's own answer is
        // unchanged.
        for (unsigned I = 0; I < NumLibFuncs; ++I) {
            LibFunc F = static_cast<LibFunc>(I);
            BaseAvailable += Base.has(F);
            OwnAvailable += Own.has(F);
            Differ += Base.has(F) != Own.has(F);
        }
        // LLVM alone would offer hundreds, memcpy among them on every triple.
        EXPECT_GT(BaseAvailable, 100u) << Case.Triple;
        EXPECT_TRUE(Base.has(LibFunc_memcpy)) << Case.Triple;
        if (Case.Own) {
            EXPECT_EQ(OwnAvailable, 0u) << Case.Triple;
        } else {
            EXPECT_EQ(Differ, 0u) << Case.Triple;
        }
    }
}

// The same call to sqrtf goes through O2 on each triple. With no library functions known, sqrtf is
// just an external function and the call stays; on x86_64 LLVM recognizes it and folds sqrtf(4.0)
// to 2.0f, which is 0x40000000.
TEST(LlxLibraryInfo, PipelinesOnOwnTriplesLeaveLibraryCallsAlone)
{
    const char *Body = R"(
declare float @sqrtf(float)
define float @root() {
  %r = call float @sqrtf(float 4.0)
  ret float %r
}
)";
    for (const char *Target : {"drovane---vbs2", "sylmark32---vbs2", "x86_64-unknown-linux-gnu"}) {
        LLVMContext C;
        std::unique_ptr<Module> M = parse(C, std::string("target triple = \"") + Target + "\"\n" + Body);
        ASSERT_TRUE(M);
        runDefaultPipeline(*M, true);
        bool Own = std::strcmp(Target, "x86_64-unknown-linux-gnu") != 0;
        if (Own) {
            EXPECT_EQ(callees(*M, "root"), (std::vector<std::string>{"sqrtf"})) << Target;
        } else {
            EXPECT_EQ(bitsOf(returned(*M, "root")), 0x40000000u) << Target;
        }
    }
    // Registration keeps the first library information of a manager.
    FunctionAnalysisManager FAM;
    // The second registration returns false and changes nothing, even though its triple differs.
    // Custom library information therefore has to be registered before any default.
    EXPECT_TRUE(vexa_register_target_library_info(FAM, Triple("drovane---vbs2")));
    EXPECT_FALSE(vexa_register_target_library_info(FAM, Triple("x86_64-unknown-linux-gnu")));
}

} // namespace
