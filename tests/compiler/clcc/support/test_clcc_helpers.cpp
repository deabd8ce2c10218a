// Built-in names read and written, the metadata queries, the text helpers
// and the kernel metadata operations.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>
#include <llvm/Support/SourceMgr.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_kernel_metadata.h"

namespace {

class ClccHelpersTest : public ::testing::Test {
  protected:
    // A declaration named `name` in the scratch module.
    llvm::Function *named(const std::string &name)
    {
        auto *type = llvm::FunctionType::get(llvm::Type::getVoidTy(context_), false);
        // The module owns the declaration. LLVM appends a number to a name already taken in the
        // module, so cases sharing the scratch module need distinct names.
        return llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, name, scratch_.get());
    }
    std::unique_ptr<llvm::Module> parse(const char *ir)
    {
        llvm::SMDiagnostic error;
        // A parse error only records a failure and returns null, so a test has to assert on the
        // result before using it.
        std::unique_ptr<llvm::Module> m = llvm::parseAssemblyString(ir, error, context_);
        EXPECT_NE(m, nullptr) << error.getMessage().str();
        return m;
    }

    // Declared before scratch_ and so destroyed after it: a module must not outlive its context.
    llvm::LLVMContext context_;
    std::unique_ptr<llvm::Module> scratch_ = std::make_unique<llvm::Module>("scratch", context_);
};

TEST_F(ClccHelpersTest, BuiltinNamesReadBack)
{
    // The codes are 1 for the unsigned `m` and `j`, 0 for signed, floating, pointer and sampler
    // parameters, and nonzero for the known images; the unknown image9d gets 0. A repeat takes the
    // code of the type it names: in `_Z1f14ocl_image2d_roDv2_iS_` the first repeatable type is the
    // image, so the codes are 5, 0 and 5 again. A length beyond the end of the name, as in
    // `_Z9ab`, gives the characters that are there.
    struct Case {
        const char *name;
        bool result;
        const char *base; // nullptr: no base stored
        std::vector<uint32_t> codes;
    } cases[] = {
        {"_Z", true, nullptr, {}},
        {"_ZNK4name3fooEv", true, nullptr, {}},
        {"printf", false, nullptr, {}},
        {"__x", true, "__x", {}},
        {"_Z3fooi", true, "foo", {0}},
        {"_Z3fooi.1", true, "foo", {0, 0}},
        {"_Z9ab", true, "ab", {}},
        {"_Z6vload4mPU3AS1Kf", true, "vload4", {1, 0}},
        {"_Z5fractDv4_fPU3AS1S_", true, "fract", {0, 0}},
        {"_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f", true, "read_imagef", {5, 0, 0}},
        {"_Z1f14ocl_image2d_roDv2_iS_", true, "f", {5, 0, 5}},
        {"_Z1fDv4_jS_", true, "f", {1, 1}},
        {"_Z1fiS0_", true, "f", {0, 0, 0}},
        {"_Z1f20ocl_image1d_array_wo26ocl_image2d_array_depth_rw14ocl_image3d_rw", true, "f", {3, 8, 9}},
        {"_Z1f14ocl_image9d_ro", true, "f", {0}},
        {"_Z1fPfS0_", true, "f", {0, 0}},
        {"_Z1fPU3AS1KfS2_", true, "f", {0, 0}},
    };
    for (const Case &k : cases) {
        clcc::bif_signature signature;
        EXPECT_EQ(clcc::demangle_bif_name(*named(k.name), &signature), k.result) << k.name;
        // A true result does not promise a base: `_Z` and the nested name return true with none
        // stored, so the base has to be checked before it is read.
        if (k.base == nullptr)
            EXPECT_EQ(signature.base, nullptr) << k.name;
        else
            EXPECT_EQ(signature.base_name().str(), k.base) << k.name;
        EXPECT_EQ(std::vector<uint32_t>(signature.codes.begin(), signature.codes.end()), k.codes) << k.name;
    }
}

TEST_F(ClccHelpersTest, BuiltinNamesWritten)
{
    llvm::Type *i32 = llvm::Type::getInt32Ty(context_);
    llvm::Type *int2 = llvm::FixedVectorType::get(i32, 2);
    llvm::Type *float4 = llvm::FixedVectorType::get(llvm::Type::getFloatTy(context_), 4);
    // Types and signs are parallel arrays with one flag per type. The flags are bytes because a
    // vector of bool has no data() to pass.
    auto mangle = [](const char *name, std::vector<llvm::Type *> types, std::vector<uint8_t> is_signed) {
        return clcc::mangle_bif_name(name, strlen(name), types.data(), static_cast<uint32_t>(types.size()),
                                     is_signed.data());
    };
    EXPECT_EQ(mangle("f", {int2, int2}, {1, 1}), "_Z1fDv2_iS_");
    // LLVM has one type for int2 and uint2, so only the flag tells them apart. Comparing types
    // alone would wrongly shorten the second to `S_`.
    EXPECT_EQ(mangle("f", {int2, int2}, {1, 0}), "_Z1fDv2_iDv2_j");
    // i1 and i128 add nothing to the name, so the result looks like that of a call without
    // parameters.
    EXPECT_EQ(mangle("f", {llvm::Type::getInt1Ty(context_), llvm::Type::getInt128Ty(context_)}, {1, 1}), "_Z1f");
    // The number of a repeat follows the parameter's position, scalars counted: position 0 is
    // `S_`, and position n is S with n - 1. The first float4 is at position 1, hence `S0_`. The
    // last i32 is spelled out again, as scalars are not shortened.
    EXPECT_EQ(mangle("g", {i32, float4, float4, i32}, {1, 1, 1, 1}), "_Z1giDv4_fS0_i");
    EXPECT_EQ(
        mangle("h",
               {llvm::Type::getInt8Ty(context_), llvm::Type::getInt16Ty(context_), llvm::Type::getInt64Ty(context_),
                llvm::Type::getDoubleTy(context_), llvm::Type::getHalfTy(context_)},
               {0, 0, 1, 1, 1}),
        "_Z1hhtldDh");
    // A repeat of a parameter at position 11 or later keeps its number.
    std::vector<llvm::Type *> many(13, i32);
    // The first float4 is at position 11, and 11 - 1 = 10 is written in decimal, giving `S10_`.
    many[11] = float4;
    many[12] = float4;
    EXPECT_EQ(mangle("k", many, std::vector<uint8_t>(13, 1)), "_Z1kiiiiiiiiiiiDv4_fS10_");
    // With a null name the length of 3 is not used; the name is written as empty, with length 0.
    EXPECT_EQ(clcc::mangle_bif_name(nullptr, 3, nullptr, 0, nullptr), "_Z0");
}

TEST_F(ClccHelpersTest, ModulePrintsOnStandardOutput)
{
    named("f");
    // The capture redirects the file descriptor, so it also sees what goes through LLVM's own
    // streams, but only text that has been flushed by the time the capture ends.
    testing::internal::CaptureStdout();
    clcc::print_module(*scratch_);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("; ModuleID = 'scratch'"), std::string::npos) << printed;
    EXPECT_NE(printed.find("declare void @f()"), std::string::npos) << printed;
}

TEST_F(ClccHelpersTest, TextHelpers)
{
    // Empty pieces are dropped, whether they come from leading, trailing or doubled separators.
    // Empty text therefore gives an empty list, not a list with one empty string.
    EXPECT_EQ(clcc::split("  a  b ", ' '), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(clcc::split("", ' '), std::vector<std::string>{});
    EXPECT_EQ(clcc::split("a,,b,", ','), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(clcc::replace_extension("dir/prog.cl", ".spv"), "dir/prog.spv");
    EXPECT_EQ(clcc::replace_extension("prog", ".spv"), "prog.spv");
    // Only a dot after the last slash starts an extension. Cutting at the dot of `a.b` would lose
    // the file name.
    EXPECT_EQ(clcc::replace_extension("a.b/prog", ".o"), "a.b/prog.o");
    // The extension comes back without its dot, while replace_extension takes the new one with it.
    EXPECT_EQ(clcc::file_extension("a.b.c"), "c");
    EXPECT_EQ(clcc::file_extension("abc"), "");
    EXPECT_TRUE(clcc::starts_with("-cl-std=CL2.0", "-cl-"));
    EXPECT_FALSE(clcc::starts_with("-c", "-cl-"));
    EXPECT_TRUE(clcc::starts_with("x", ""));
}

// The kernel list names @k twice and has one entry that starts with a string, so code that walks
// it must accept repeats and entries without a function. @other is a function the list leaves out.
// The node !7 mixes integers of three widths with a string, for the queries by position.
const char *const kernels_ir = R"(
define void @k(i32 %a) !reqd_work_group_size !9 {
  ret void
}
define void @other() {
  ret void
}
!opencl.kernels = !{!0, !5, !6}
!0 = !{void (i32)* @k, !1, !2, !3}
!1 = !{!"kernel_arg_addr_space", i32 0}
!2 = !{!"kernel_arg_type", !"int"}
!3 = !{!"kernel_arg_name"}
!5 = !{void (i32)* @k, !1}
!6 = !{!"not a function", !1}
!7 = !{i32 12, i64 -1, i128 36893488147419103232, !"text", i32 5}
!named = !{!7}
!9 = !{i32 12, i32 1, i32 1}
)";

TEST_F(ClccHelpersTest, MetadataQueries)
{
    std::unique_ptr<llvm::Module> m = parse(kernels_ir);
    ASSERT_NE(m, nullptr);
    llvm::Function *k = m->getFunction("k");
    llvm::Function *other = m->getFunction("other");
    ASSERT_NE(clcc::get_opencl_kernels(*m), nullptr);
    EXPECT_TRUE(clcc::is_kernel(*k));
    EXPECT_FALSE(clcc::is_kernel(*other));
    // The scratch module has no kernel list at all, which has to read as "not a kernel".
    EXPECT_FALSE(clcc::is_kernel(*named("_Z1fv")));

    llvm::MDNode *values = m->getNamedMetadata("named")->getOperand(0);
    EXPECT_EQ(clcc::get_md_integer(values, 0), 12u);
    EXPECT_EQ(clcc::get_md_integer(values, 1), ~uint64_t{0});
    // The operand is 2 to the power 65, whose low 64 bits are all zero, so cutting it to 64 bits
    // would give 0. The result is all ones instead, the same as for the i64 -1 above.
    EXPECT_EQ(clcc::get_md_integer(values, 2), ~uint64_t{0}) << "past 64 bits";
    EXPECT_EQ(clcc::get_md_integer(values, 3), 0u) << "a string is no integer";
    // The node has five operands. A position past the end gives 0, like an operand of the wrong
    // kind, so a caller cannot tell either from a stored zero.
    EXPECT_EQ(clcc::get_md_integer(values, 9), 0u);
    EXPECT_EQ(clcc::get_md_string(values, 3), "text");
    EXPECT_EQ(clcc::get_md_string(values, 0), "");
    EXPECT_EQ(clcc::get_md_function(values, 0), nullptr);
    llvm::MDNode *entry = clcc::get_opencl_kernels(*m)->getOperand(0);
    EXPECT_EQ(clcc::get_md_function(entry, 0), k);
    EXPECT_EQ(clcc::get_md_function(entry, 7), nullptr);

    EXPECT_NE(clcc::get_function_metadata(*k, "reqd_work_group_size", 20), nullptr);
    // The length decides which name is looked up: 4 characters give `reqd`, which the function
    // does not have.
    EXPECT_EQ(clcc::get_function_metadata(*k, "reqd_work_group_size", 4), nullptr);
    clcc::set_function_metadata(*other, "tag", 3, values);
    EXPECT_EQ(other->getMetadata("tag"), values);
    // Setting the same kind again replaces the node instead of adding a second one.
    clcc::set_function_metadata(*other, "tag", 3, entry);
    EXPECT_EQ(other->getMetadata("tag"), entry);

    // Moves the facts in the kernel list onto the functions. An entry's node starts with its name,
    // which becomes the metadata kind, and the operands after it become the new node:
    // `kernel_arg_addr_space, i32 0` leaves one operand, 0.
    clcc::attach_kernel_metadata(*m);
    llvm::MDNode *space = k->getMetadata("kernel_arg_addr_space");
    ASSERT_NE(space, nullptr);
    ASSERT_EQ(space->getNumOperands(), 1u);
    EXPECT_EQ(clcc::get_md_integer(space, 0), 0u);
    EXPECT_EQ(clcc::get_md_string(k->getMetadata("kernel_arg_type"), 0), "int");
    ASSERT_NE(k->getMetadata("kernel_arg_name"), nullptr);
    // A node with nothing but its name still gives metadata, with no operands, so "present but
    // empty" differs from "absent".
    EXPECT_EQ(k->getMetadata("kernel_arg_name")->getNumOperands(), 0u);
}

TEST_F(ClccHelpersTest, CloneStaysAKernel)
{
    std::unique_ptr<llvm::Module> m = parse(kernels_ir);
    ASSERT_NE(m, nullptr);
    llvm::Function *k = m->getFunction("k");
    llvm::ValueToValueMapTy map;
    llvm::Function *clone = clcc::clone_kernel(*m, *k, "s", map);
    EXPECT_EQ(clone->getName(), "ks");
    EXPECT_EQ(map[k->getArg(0)], clone->getArg(0));
    EXPECT_NE(clone->getMetadata("reqd_work_group_size"), nullptr);
    llvm::NamedMDNode *kernels = clcc::get_opencl_kernels(*m);
    // Three entries were there and one is added. @k is listed twice, yet the clone gets a single
    // entry, at the end.
    ASSERT_EQ(kernels->getNumOperands(), 4u);
    llvm::MDNode *listed = kernels->getOperand(3);
    EXPECT_EQ(clcc::get_md_function(listed, 0), clone);
    llvm::MDNode *original = kernels->getOperand(0);
    ASSERT_EQ(listed->getNumOperands(), original->getNumOperands());
    // Operand 0 names the function and must differ; the operands after it are shared with the
    // first entry of @k.
    for (unsigned i = 1; i < listed->getNumOperands(); i++)
        EXPECT_EQ(listed->getOperand(i), original->getOperand(i));
    EXPECT_TRUE(clcc::is_kernel(*clone));
    EXPECT_TRUE(clcc::is_kernel(*k));

    llvm::Function *other = m->getFunction("other");
    // @other has no entry to copy, so the list stays as it is.
    clcc::register_kernel_clone(*m, other, clone);
    EXPECT_EQ(kernels->getNumOperands(), 4u) << "no entry names the original";
}

const char *const sizes_ir = R"(
define void @required() !reqd_work_group_size !0 { ret void }
define void @hinted() !reqd_work_group_size !0 !work_group_size_hint !1 { ret void }
define void @multiple() !reqd_work_group_size !2 !reqd_work_group_size_multiple !3 { ret void }
define void @plain() { ret void }
define void @scaled() !reqd_work_group_size_multiple !4 { ret void }
define void @broken() !reqd_work_group_size !5 { ret void }
!0 = !{i32 12, i32 1, i32 1}
!1 = !{i32 2, i32 1, i32 1}
!2 = !{i32 16, i32 1, i32 1}
!3 = !{i32 4, i32 1, i32 1}
!4 = !{i32 2, i32 2, i32 1}
!5 = !{!"x", !"y", !"z"}
!heuristics = !{!6, !7, !8}
!6 = !{!"nothing"}
!7 = !{}
!8 = !{void ()* @plain, i32 3, i32 1}
)";

TEST_F(ClccHelpersTest, FactorsFitTheWorkGroupSize)
{
    std::unique_ptr<llvm::Module> m = parse(sizes_ir);
    ASSERT_NE(m, nullptr);
    // The fitted factor divides the required size: 8 against 12 becomes 4, while 3 already divides
    // 12 and stays. A hint of 2 lowers the 4 to 2. For `multiple`, 4 times its multiple of 4 is
    // the required 16, where 8 times 4 would be 32. Without a size, or with strings in its place,
    // the factor is left alone.
    struct Case {
        const char *function;
        uint32_t factor;
        uint32_t dimension;
        uint32_t fitted;
    } cases[] = {
        {"required", 8, 0, 4}, {"hinted", 8, 0, 2}, {"multiple", 8, 0, 4}, {"plain", 8, 0, 8},
        {"required", 8, 1, 1}, {"broken", 8, 0, 8}, {"required", 3, 0, 3},
    };
    for (const Case &k : cases) {
        // The call changes the factor in place; the copy keeps the table's value for the failure
        // message.
        uint32_t factor = k.factor;
        clcc::fit_to_work_group_size(*m->getFunction(k.function), &factor, k.dimension);
        EXPECT_EQ(factor, k.fitted) << k.function << " " << k.factor << " " << k.dimension;
    }
}

TEST_F(ClccHelpersTest, MultipleIsScaledAndStored)
{
    std::unique_ptr<llvm::Module> m = parse(sizes_ir);
    ASSERT_NE(m, nullptr);
    // The multiple already on the function, 2, 2, 1, is multiplied in by dimension: 1 * 2, 4 * 2
    // and 1 * 1 give 2, 8, 1. The products go both into the caller's array and back into the
    // metadata, and the two must agree.
    uint32_t factors[3] = {1, 4, 1};
    llvm::Function *scaled = m->getFunction("scaled");
    clcc::scale_reqd_work_group_size_multiple(*m, *scaled, factors);
    EXPECT_EQ(std::vector<uint32_t>(factors, factors + 3), (std::vector<uint32_t>{2, 8, 1}));
    llvm::MDNode *stored = scaled->getMetadata("reqd_work_group_size_multiple");
    ASSERT_NE(stored, nullptr);
    for (unsigned i = 0; i < 3; i++)
        EXPECT_EQ(clcc::get_md_integer(stored, i), factors[i]);

    // A function without a multiple counts as having 1 in each dimension: the factors stay as
    // given and the metadata is created.
    uint32_t fresh[3] = {4, 1, 1};
    llvm::Function *plain = m->getFunction("plain");
    clcc::scale_reqd_work_group_size_multiple(*m, *plain, fresh);
    EXPECT_EQ(fresh[0], 4u);
    EXPECT_EQ(clcc::get_md_integer(plain->getMetadata("reqd_work_group_size_multiple"), 0), 4u);
}

TEST_F(ClccHelpersTest, Heuristics)
{
    std::unique_ptr<llvm::Module> m = parse(sizes_ir);
    ASSERT_NE(m, nullptr);
    // The entry for @plain comes last, after one that starts with a string and one with no
    // operands, so the search has to pass over both without reading a function from them.
    llvm::MDNode *node = clcc::get_kernel_heuristics(*m->getFunction("plain"));
    ASSERT_NE(node, nullptr);
    // Positions count from the function at 0, so the values start at 1. Position 5 is past the end
    // and reads as 0.
    EXPECT_EQ(clcc::get_heuristic_value(node, 1), 3u);
    EXPECT_EQ(clcc::get_heuristic_value(node, 2), 1u);
    EXPECT_EQ(clcc::get_heuristic_value(node, 5), 0u);
    // Here the module has a heuristics list, but no entry names the function.
    EXPECT_EQ(clcc::get_kernel_heuristics(*m->getFunction("scaled")), nullptr);
    EXPECT_EQ(clcc::get_kernel_heuristics(*named("_Z1fv")), nullptr) << "a module without heuristics";
}

TEST_F(ClccHelpersTest, FastMathOnBuiltinsOnly)
{
    std::unique_ptr<llvm::Module> m = parse(R"(
define float @_Z4halff(float %x) {
  %y = fmul float %x, 5.000000e-01
  %c = fcmp olt float %y, 1.000000e+00
  %i = fptosi float %y to i32
  %v = insertelement <2 x float> undef, float %y, i32 0
  ret float %y
}
define float @plain(float %x) {
  %y = fmul float %x, 5.000000e-01
  ret float %y
}
define float @__bifl_helper(float %x) {
  %y = fadd float %x, %x
  ret float %y
}
declare float @_Z3cosf(float)
)");
    ASSERT_NE(m, nullptr);
    // The names decide: bodies of `_Z` and `__bifl_` functions are marked, and `plain` keeps
    // strict arithmetic. `_Z3cosf` is a declaration without a body, which the walk has to accept.
    clcc::mark_bifs_fast_math(*m);
    // The index counts instructions in the first block. The type is checked first because isFast
    // may only be asked of an operation that can carry the flags; the others count as not fast.
    auto flags = [&](const char *function, unsigned index) {
        llvm::Instruction &instruction = *std::next(m->getFunction(function)->front().begin(), index);
        return llvm::isa<llvm::FPMathOperator>(instruction) ? instruction.isFast() : false;
    };
    EXPECT_TRUE(flags("_Z4halff", 0));
    EXPECT_TRUE(flags("_Z4halff", 1)) << "every fcmp";
    EXPECT_FALSE(flags("_Z4halff", 2)) << "an integer result is no floating-point operation";
    EXPECT_FALSE(flags("_Z4halff", 3)) << "never an insertelement";
    EXPECT_FALSE(flags("plain", 0));
    EXPECT_TRUE(flags("__bifl_helper", 0));
}

} // namespace
