// The embedded built-in library as the compiler loads it: its target, and
// programs calling its work-item, synchronisation, sub-group, work-group
// and printf built-ins linked against it.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/SourceMgr.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"

namespace {

// Each test gets its own compiler, while the library lives in a shared LLVM context guarded by a
// lock. The lock is taken lazily by library() and then held until TearDown, and the program under
// test is parsed into that same context. The usual path is parse(), then link_parsed(), with
// fold() afterwards where a test needs optimised code.
class ClccBiflLibraryTest : public ::testing::Test {
  protected:
    // A fatal failure here makes the framework skip the test body, so the tests use compiler_
    // without checking it.
    void SetUp() override { ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u); }
    void TearDown() override
    {
        // Not every test holds the lock at this point: the one that builds from source never calls
        // library(). The lock is given back before the compiler is destroyed.
        if (lock_.owns_lock())
            lock_.unlock();
        clcc::compiler::destroy(compiler_);
    }
    llvm::Module *library()
    {
        // Guarded because one test calls this many times: parse(), link_parsed() and the manifest
        // loop all come through here, and the lock must be taken just once.
        if (!lock_.owns_lock())
            lock_ = clcc::ensure_shared_context();
        return clcc::get_bifl_module(clcc::current_shared_context(lock_), 1);
    }
    // The program of this IR linked against the library on a GPU with or
    // without the job offset in hardware.
    void link(const char *ir, bool job_offset)
    {
        // A fatal assertion in parse() returns from parse() alone, so link_parsed() still runs
        // after a syntax error; that is why it checks the module again.
        parse(ir);
        link_parsed(job_offset);
    }
    void parse(const char *ir)
    {
        // Must come first: this call takes the lock that current_shared_context(lock_) is given
        // below.
        ASSERT_NE(library(), nullptr);
        llvm::SMDiagnostic error;
        // The module is parsed in the library's context because LLVM can link only modules that
        // share one. release() gives up the unique_ptr, leaving compiler_ with the raw pointer; on
        // a parse error it is null and the diagnostic holds the reason.
        compiler_->module = llvm::parseAssemblyString(ir, error, clcc::current_shared_context(lock_).context).release();
        ASSERT_NE(compiler_->module, nullptr) << error.getMessage().str();
    }
    void link_parsed(bool job_offset)
    {
        llvm::Module *bifl = library();
        ASSERT_NE(compiler_->module, nullptr);
        ASSERT_EQ(compiler_->parse_options("", 2), 0u);
        // Set after the options are parsed and before link_bifl() runs, so that the link sees the
        // requested value. Feature 7 becomes 1 when the job offset is in hardware and 0 otherwise.
        hwfeat_set_feature(compiler_->config->features, 7, job_offset ? 1 : 0);
        ASSERT_EQ(compiler_->link_bifl(bifl), 0u) << compiler_->get_build_log();
        std::string broken;
        llvm::raw_string_ostream out(broken);
        // verifyModule() returns true for a broken module, hence the inverted check; its findings
        // are collected in the stream and printed on failure.
        EXPECT_FALSE(llvm::verifyModule(*compiler_->module, &out)) << out.str();
    }
    // LLVM's own simplification, as the code generator's pipeline folds.
    void fold()
    {
        // The declaration order matters: the managers come to refer to each other, and destruction
        // in reverse order takes the module manager down first and the loop manager last.
        llvm::LoopAnalysisManager loops;
        llvm::FunctionAnalysisManager functions;
        llvm::CGSCCAnalysisManager sccs;
        llvm::ModuleAnalysisManager modules;
        llvm::PassBuilder builder;
        builder.registerModuleAnalyses(modules);
        builder.registerCGSCCAnalyses(sccs);
        builder.registerFunctionAnalyses(functions);
        builder.registerLoopAnalyses(loops);
        // Links the four managers so that a module pass can ask for function, SCC and loop
        // analyses; the pipeline below needs this done before it runs.
        builder.crossRegisterProxies(loops, functions, sccs, modules);
        builder.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O1).run(*compiler_->module, modules);
    }
    // Whether any instruction of the function reads or names the global.
    static bool mentions(const llvm::Function &f, const llvm::GlobalVariable *g)
    {
        // Matches the global as a direct operand, or as the first operand of a constant expression
        // once pointer casts are stripped. A load through a constant getelementptr into the global
        // therefore counts as a mention, although its operand is the expression and not the
        // global.
        for (const llvm::BasicBlock &block : f)
            for (const llvm::Instruction &inst : block)
                for (const llvm::Value *operand : inst.operands()) {
                    if (operand == g)
                        return true;
                    const auto *expression = llvm::dyn_cast<llvm::ConstantExpr>(operand);
                    if (expression != nullptr && expression->getOperand(0)->stripPointerCasts() == g)
                        return true;
                }
        return false;
    }

    clcc::compiler *compiler_ = nullptr;
    // Starts without owning the lock; library() fills it in.
    clcc::clcc_lock lock_;
};

// Pins properties that the link and the back end rely on by exact value: the layout string, the
// address spaces of two globals, and which sub-group widths are present.
TEST_F(ClccBiflLibraryTest, TheLibraryIsTheTargets)
{
    llvm::Module *bifl = library();
    ASSERT_NE(bifl, nullptr);
    // Compared as a whole string. It describes a little-endian target with 32-bit pointers in
    // address space 8; with no general pointer entry, LLVM's default of 64 bits applies to the
    // other spaces.
    EXPECT_EQ(bifl->getDataLayoutStr(), "e-m:e-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32");
    const llvm::GlobalVariable *size = bifl->getGlobalVariable("__bifl_local_size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->getAddressSpace(), 999u);
    const llvm::GlobalVariable *offset = bifl->getGlobalVariable("__bifl_needs_offset");
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->getAddressSpace(), 2u);
    // LLVM folds a load from a global with a known initializer only if the global is marked
    // constant; otherwise the load, and a branch on it, would stay.
    EXPECT_TRUE(offset->isConstant());
    // The per-width sub-group reductions exist for 8 and 16 lanes only.
    for (const char *name :
         {"_Z37__drovane_sub_group_reduce_add_8lanesi", "_Z38__drovane_sub_group_reduce_max_16lanesf"})
        EXPECT_NE(bifl->getFunction(name), nullptr) << name;
    EXPECT_EQ(bifl->getFunction("_Z37__drovane_sub_group_reduce_add_4lanesi"), nullptr);
}

// The result is stored through %out so that optimisation cannot delete the call as dead. The
// metadata at the end is what marks @k as a kernel.
const char global_id_ir[] = R"(
declare i64 @_Z13get_global_idj(i32)
define void @k(i64 addrspace(1)* %out) {
  %i = call i64 @_Z13get_global_idj(i32 0)
  store i64 %i, i64 addrspace(1)* %out
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i64 addrspace(1)*)* @k}
)";

TEST_F(ClccBiflLibraryTest, WithTheJobOffsetInHardwareTheGlobalIdReadsNoSymbol)
{
    // The false case keeps the true one honest: it shows that mentions() does find the symbol when
    // it is read, so finding nothing in the other case means something.
    for (bool job_offset : {true, false}) {
        SCOPED_TRACE(job_offset);
        // Each round needs a new compiler and an empty module, so the fixture is cycled by hand.
        // The framework's own TearDown then cleans up after the last round.
        TearDown();
        SetUp();
        link(global_id_ir, job_offset);
        // Folding has to come before the search, since a path that is never taken could still name
        // the symbol in unoptimised code.
        fold();
        // Null when the optimised module no longer has the global, which the loop below counts as
        // not read.
        const llvm::GlobalVariable *offset =
            compiler_->module->getGlobalVariable("__bifl_global_offset_plus_hdsdv_offset");
        bool read = false;
        for (const llvm::Function &f : *compiler_->module)
            read |= offset != nullptr && mentions(f, offset);
        EXPECT_EQ(read, !job_offset);
    }
}

// A kernel calling the built-ins of these families, printf included.
const char families_ir[] = R"(
@fmt = private addrspace(2) constant [6 x i8] c"%d %f\00"
declare i64 @_Z14get_local_sizej(i32)
declare i64 @_Z20get_global_linear_idv()
declare i32 @_Z18get_sub_group_sizev()
declare i32 @_Z16get_sub_group_idv()
declare i32 @_Z19sub_group_broadcastij(i32, i32)
declare float @_Z28sub_group_scan_inclusive_addf(float)
declare i32 @_Z38__drovane_sub_group_reduce_add_16lanesi(i32)
declare i32 @_Z21work_group_reduce_addi(i32)
declare i64 @_Z29work_group_scan_exclusive_maxl(i64)
declare i32 @_Z20work_group_broadcastimm(i32, i64, i64)
declare i32 @_Z14work_group_alli(i32)
declare void @_Z7barrierj(i32)
declare i32 @_Z9get_fencePU3AS4v(i8 addrspace(4)*)
declare i32 @printf(i8 addrspace(2)*, ...)
define void @k(i64 addrspace(1)* %out, i8 addrspace(4)* %p) {
  %a = call i64 @_Z14get_local_sizej(i32 3)
  %b = call i64 @_Z20get_global_linear_idv()
  %c = call i32 @_Z18get_sub_group_sizev()
  %d = call i32 @_Z16get_sub_group_idv()
  %e = call i32 @_Z19sub_group_broadcastij(i32 %c, i32 1)
  %f = call float @_Z28sub_group_scan_inclusive_addf(float 1.0)
  %g = call i32 @_Z38__drovane_sub_group_reduce_add_16lanesi(i32 %e)
  %h = call i32 @_Z21work_group_reduce_addi(i32 %g)
  %i = call i64 @_Z29work_group_scan_exclusive_maxl(i64 %b)
  %j = call i32 @_Z20work_group_broadcastimm(i32 %h, i64 0, i64 0)
  %l = call i32 @_Z14work_group_alli(i32 %j)
  call void @_Z7barrierj(i32 1)
  %m = call i32 @_Z9get_fencePU3AS4v(i8 addrspace(4)* %p)
  %n = call i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* getelementptr ([6 x i8], [6 x i8] addrspace(2)* @fmt, i64 0, i64 0), i32 %m, float %f)
  %s = add i32 %d, %l
  %t = add i32 %s, %n
  %w = zext i32 %t to i64
  %x = add i64 %a, %w
  %y = add i64 %x, %i
  store i64 %y, i64 addrspace(1)* %out
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i64 addrspace(1)*, i8 addrspace(4)*)* @k}
)";

// What the compiler expands once the library is in (the sub-group
// primitives and size) and what another family of the library defines (the
// legacy atomic add) may stay declared; nothing of these families may.
void expect_only_allowed_declarations(const llvm::Module &m)
{
    // Matched by full mangled name, so another overload of a listed function, such as a signed
    // atomic add, is still reported.
    const std::set<std::string> allowed = {"__drovane_wmask", "_Z15__drovane_clperijjj", "_Z15__drovane_clperfjjj",
                                           "_Z22get_max_sub_group_sizev", "_Z10atomic_addPU3AS1Vjj"};
    for (const llvm::Function &f : m)
        if (f.isDeclaration() && !f.getName().startswith("llvm.")) {
            // A set holds a name at most once, so count() is 1 for an allowed name and 0 for a
            // stray one, which is then printed.
            EXPECT_EQ(allowed.count(f.getName().str()), 1u) << f.getName().str();
        }
}

TEST_F(ClccBiflLibraryTest, AKernelOfTheseFamiliesLinksToIntrinsicsOnly)
{
    link(families_ir, true);
    expect_only_allowed_declarations(*compiler_->module);
    // The last two names do not appear in the kernel's IR. They can only have come in as part of
    // the library's own code, so this also checks that dependencies follow the functions called
    // directly.
    for (const char *name : {"_Z14get_local_sizej", "_Z21work_group_reduce_addi", "printf", "_Z7barrierj",
                             "__bifl_format_string_buf", "__bifl_va_float"})
        EXPECT_FALSE(compiler_->module->getFunction(name)->isDeclaration()) << name;
    // The work-group scratch came along in local memory.
    const llvm::GlobalVariable *scratch = compiler_->module->getGlobalVariable("_Z21work_group_reduce_addi.val_array");
    // A function's local-memory variable is a separate global in the module, so the link must
    // bring it along with the body that uses it.
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->getAddressSpace(), 3u);
}

// The manifest's names under these families' headers.
std::vector<std::string> manifest_names_of_these_families()
{
    const std::set<std::string> families = {"# work-item", "# sub-groups", "# work-group collectives",
                                            "# synchronisation", "# printf"};
    std::ifstream in(VEXA_BIFL_MANIFEST);
    // A non-fatal check, because fatal ones cannot be used in a function that returns a value. If
    // the file cannot be read the list is empty, and the caller's size check stops the test.
    EXPECT_TRUE(in.good()) << VEXA_BIFL_MANIFEST;
    std::vector<std::string> names;
    bool ours = false;
    for (std::string line; std::getline(in, line);) {
        // rfind() with position 0 tests for a leading "#". Each such line switches collection on
        // or off: "# printf" turns it on, and a header outside the set, such as "# images", turns
        // it off until the next match. Headers must match the whole line.
        if (line.rfind("#", 0) == 0)
            ours = families.count(line) != 0;
        else if (ours && !line.empty())
            names.push_back(line);
    }
    return names;
}

// Builds its program in memory: an empty kernel is parsed, one call per manifest name is added,
// and only then is it linked, which is why parsing and linking are separate steps in the fixture.
TEST_F(ClccBiflLibraryTest, AKernelCallingEveryBuiltInOfTheseFamiliesLinksToIntrinsicsOnly)
{
    parse("define void @k() {\n  ret void\n}\n!opencl.kernels = !{!0}\n!0 = !{void ()* @k}\n");
    const std::vector<std::string> names = manifest_names_of_these_families();
    // Every family has its names; printf's alone are more than fifty.
    ASSERT_GT(names.size(), 250u);
    llvm::Module &program = *compiler_->module;
    // The calls are inserted before this return, so the block keeps its terminator last, as the
    // verifier demands.
    llvm::Instruction *ret = program.getFunction("k")->getEntryBlock().getTerminator();
    for (const std::string &name : names) {
        const llvm::Function *defined = library()->getFunction(name);
        ASSERT_NE(defined, nullptr) << name;
        // A library function whose body has not been read in yet still counts as defined here, so
        // nothing needs to be materialized.
        ASSERT_FALSE(defined->isDeclaration()) << name;
        llvm::FunctionType *type = defined->getFunctionType();
        // The library's function type can be reused as it stands because both modules share a
        // context. LLVM renames a function whose name is already taken, so a name listed twice
        // would leave a suffixed declaration that the final check reports.
        llvm::Function *callee = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, name, program);
        std::vector<llvm::Value *> arguments;
        // Zero values of the right type are enough, as the program is linked and verified but not
        // run.
        for (llvm::Type *parameter : type->params())
            arguments.push_back(llvm::Constant::getNullValue(parameter));
        llvm::CallInst::Create(callee, arguments, "", ret);
    }
    link_parsed(true);
    for (const std::string &name : names)
        EXPECT_FALSE(program.getFunction(name)->isDeclaration()) << name;
    expect_only_allowed_declarations(program);
}

} // namespace

namespace {

// The large-argument reduction picks its window of 2/pi by masks: no
// trigonometric body switches on the window's index (a switch becomes a
// jump table and an indirect branch) or takes a block's address.
TEST_F(ClccBiflLibraryTest, TheTrigonometricFunctionsBranchOnlyDirectly)
{
    llvm::Module *bifl = library();
    ASSERT_NE(bifl, nullptr);
    for (const char *name : {"_Z3sinf", "_Z3cosf", "_Z3tanf", "_Z3sind", "_Z3cosd", "_Z3sinDv5_f", "_Z3cosDv5_d",
                             "_Z3tanDv5_f", "_Z3sinDh"}) {
        SCOPED_TRACE(name);
        llvm::Function *function = bifl->getFunction(name);
        ASSERT_NE(function, nullptr);
        // The library is loaded lazily, so the body must be read in first; without it the function
        // has no blocks and both counts would be zero whatever the code holds. A true value means
        // an error, and the cast is needed because the conversion is explicit.
        ASSERT_FALSE(static_cast<bool>(function->materialize()));
        ASSERT_FALSE(function->isDeclaration());
        unsigned switches = 0, indirect = 0;
        for (const llvm::BasicBlock &block : *function) {
            EXPECT_FALSE(block.hasAddressTaken());
            for (const llvm::Instruction &instruction : block) {
                switches += llvm::isa<llvm::SwitchInst>(instruction);
                indirect += llvm::isa<llvm::IndirectBrInst>(instruction);
            }
        }
        EXPECT_EQ(switches, 0u);
        EXPECT_EQ(indirect, 0u);
    }
}

// A width-generic body that splats a scalar operand (max of a vector and
// a scalar) is specialised to the call's width with a splat of that width.
TEST_F(ClccBiflLibraryTest, AScalarOperandIsSplatAtTheCallsWidth)
{
    // The scalar operands have to be widened to the vector's type: one for the two-lane max, and
    // two for the three-lane clamp.
    link(R"(
declare <2 x i16> @_Z3maxDv2_ss(<2 x i16>, i16)
declare <3 x i32> @_Z5clampDv3_iii(<3 x i32>, i32, i32)
define void @k(<2 x i16> addrspace(1)* %p, <3 x i32> addrspace(1)* %q, i16 %s, i32 %t) {
  %a = load <2 x i16>, <2 x i16> addrspace(1)* %p
  %m = call <2 x i16> @_Z3maxDv2_ss(<2 x i16> %a, i16 %s)
  store <2 x i16> %m, <2 x i16> addrspace(1)* %p
  %b = load <3 x i32>, <3 x i32> addrspace(1)* %q
  %c = call <3 x i32> @_Z5clampDv3_iii(<3 x i32> %b, i32 0, i32 %t)
  store <3 x i32> %c, <3 x i32> addrspace(1)* %q
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (<2 x i16> addrspace(1)*, <3 x i32> addrspace(1)*, i16, i32)* @k}
)",
         false);
    // The link verified the module; each splat has the lanes of its width.
    unsigned splats = 0;
    // Searches the whole module and not just @k, since the splats may sit in the specialised
    // bodies that @k calls.
    for (const llvm::Function &function : *compiler_->module)
        for (const llvm::BasicBlock &block : function)
            for (const llvm::Instruction &instruction : block)
                if (const auto *shuffle = llvm::dyn_cast<llvm::ShuffleVectorInst>(&instruction)) {
                    const unsigned lanes = llvm::cast<llvm::FixedVectorType>(shuffle->getType())->getNumElements();
                    // Applies to every shuffle in the linked module, so one left at the library's
                    // own generic width of 5 lanes fails here.
                    EXPECT_TRUE(lanes == 2 || lanes == 3) << lanes;
                    splats++;
                }
    // Without this, a module with no shuffles at all would pass, because the check inside the loop
    // would never run.
    EXPECT_GE(splats, 2u);
}

} // namespace

namespace {

// A kernel's printf is the overloadable built-in, named with the format's
// constant address space: the library defines that name, so the call no
// longer stays an undefined declaration, both from IR and from source.
TEST_F(ClccBiflLibraryTest, AKernelsPrintfLinksToTheLibrarysDefinition)
{
    link(R"(
@fmt = addrspace(2) constant [4 x i8] c"%d\0A\00"
declare i32 @_Z6printfPU3AS2Kcz(i8 addrspace(2)*, ...)
define void @k(i32 %v) {
  %n = call i32 (i8 addrspace(2)*, ...) @_Z6printfPU3AS2Kcz(i8 addrspace(2)* getelementptr ([4 x i8], [4 x i8] addrspace(2)* @fmt, i64 0, i64 0), i32 %v)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i32)* @k}
)",
         false);
    const llvm::Function *linked = compiler_->module->getFunction("_Z6printfPU3AS2Kcz");
    ASSERT_NE(linked, nullptr);
    EXPECT_FALSE(linked->isDeclaration());
    // A defined printf is not enough: whatever its body calls must be defined as well, apart from
    // intrinsics and the allowed names.
    expect_only_allowed_declarations(*compiler_->module);
}

// Goes through build() alone, with no parse(), link_parsed() or library() call, so the definition
// found afterwards must have been linked in by the build itself.
TEST_F(ClccBiflLibraryTest, APrintfFromSourceIsDefinedAfterTheBuild)
{
    // The backslashes are doubled so that the OpenCL source contains the escape \n inside its
    // string and not a raw line break.
    ASSERT_EQ(compiler_->build("kernel void k() { printf(\"hi\\n\"); }\n", "-cl-std=CL1.2"), 0u)
        << compiler_->get_build_log();
    const llvm::Function *built = compiler_->module->getFunction("_Z6printfPU3AS2Kcz");
    ASSERT_NE(built, nullptr);
    EXPECT_FALSE(built->isDeclaration());
}

} // namespace
