// A kernel's argument table from the front end's argument metadata, and the
// runtime's view of it.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>

#include <string.h>

#include <memory>
#include <string>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"

namespace {

// Parses a small module and checks the argument table that clcc::kernel builds from the OpenCL
// metadata on its functions. The five metadata lists run in parallel, one operand for each
// argument, so position alone ties a name to its type, access, address space and qualifiers. The
// fixture owns the compiler and the module, and collected() returns a kernel whose collection has
// already run. The last test puts such kernels into the compiler's map and reads them back by name
// and index, with no program build.
const char *const kernels_ir = R"(
define void @qualified(float addrspace(1)* %a, i32 %b, i8 addrspace(1)* %c, float addrspace(1)* %d, float addrspace(3)* %e)
    !kernel_arg_name !0 !kernel_arg_type !1 !kernel_arg_access_qual !2 !kernel_arg_addr_space !3
    !kernel_arg_type_qual !4 { ret void }
define void @none() !kernel_arg_name !5 !kernel_arg_type !5 !kernel_arg_access_qual !5 !kernel_arg_addr_space !5
    !kernel_arg_type_qual !5 { ret void }
define void @bare(i32 %x) { ret void }
define void @partial(i32 %x) !kernel_arg_name !6 !kernel_arg_type !6 !kernel_arg_access_qual !6
    !kernel_arg_addr_space !7 { ret void }
!0 = !{!"a", !"b", !"pipe_in", !"d", !"e"}
!1 = !{!"float*", !"int", !"char", !"float*", !"float*"}
!2 = !{!"none", !"none", !"read_only", !"write_only", !"read_write"}
!3 = !{i32 1, i32 0, i32 1, i32 1, i32 3}
!4 = !{!"const volatile", !"const", !"pipe", !"restrict  const", !""}
!5 = !{}
!6 = !{!"x"}
!7 = !{i32 0}
)";

class ClccKernelArgInfoTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u);
        llvm::SMDiagnostic error;
        module_ = llvm::parseAssemblyString(kernels_ir, error, context_);
        ASSERT_NE(module_, nullptr) << error.getMessage().str();
    }
    void TearDown() override { clcc::compiler::destroy(compiler_); }

    std::unique_ptr<clcc::kernel> collected(const char *name)
    {
        std::unique_ptr<clcc::kernel> k = compiler_->make_kernel(name, "");
        k->collect_arg_info(*module_->getFunction(name));
        return k;
    }

    clcc::compiler *compiler_ = nullptr;
    llvm::LLVMContext context_;
    // Declared after context_ so that it is destroyed first: an LLVM module must not outlive its
    // context.
    std::unique_ptr<llvm::Module> module_;
};

TEST_F(ClccKernelArgInfoTest, EachArgumentFromItsMetadata)
{
    std::unique_ptr<clcc::kernel> k = collected("qualified");
    ASSERT_TRUE(k->has_argument_info());
    ASSERT_EQ(k->argument_count(), 5u);
    struct Expected {
        const char *name;
        const char *type;
        uint32_t access;
        uint32_t address_space;
        uint64_t qualifiers;
    };
    // Access follows OpenCL's order: read_only 0, write_only 1, read_write 2, none 3. Qualifiers
    // are bits: const 1, restrict 2, volatile 4, pipe 8. So "const volatile" gives 1 + 4 = 5, and
    // "restrict  const" gives 2 + 1 = 3 despite its double space. The address space is the
    // metadata's number unchanged.
    const Expected expected[] = {
        {"a", "float*", 3, 1, 5},                               // const and volatile on a pointer
        {"b", "int", 3, 0, 0},                                  // const on a value is not reported
        {"pipe_in", "char", 0, 1, 8}, {"d", "float*", 1, 1, 3}, // empty pieces between the words
        {"e", "float*", 2, 3, 0},
    };
    for (uint32_t i = 0; i < 5; i++) {
        const clcc::kernel_arg_info &info = k->get_argument_info(i);
        EXPECT_STREQ(info.name, expected[i].name) << i;
        EXPECT_EQ(info.name_length, strlen(expected[i].name)) << i;
        EXPECT_STREQ(info.type_name, expected[i].type) << i;
        EXPECT_EQ(info.type_name_length, strlen(expected[i].type)) << i;
        EXPECT_EQ(info.access, expected[i].access) << i;
        EXPECT_EQ(info.address_space, expected[i].address_space) << i;
        EXPECT_EQ(info.type_qualifiers, expected[i].qualifiers) << i;
    }
    // One pool copy of "float*" for the three arguments of that type.
    EXPECT_EQ(k->get_argument_info(0).type_name, k->get_argument_info(3).type_name);
    EXPECT_EQ(k->get_argument_info(0).type_name, k->get_argument_info(4).type_name);
    EXPECT_NE(k->get_argument_info(0).type_name, k->get_argument_info(1).type_name);

    // Read once: a second collection keeps the table.
    const char *kept = k->get_argument_info(0).name;
    // The 5 is the size of the table already held; "bare" has one parameter and no metadata, so
    // reading it would have given another count. The unchanged name pointer shows that the strings
    // were not rebuilt either.
    EXPECT_EQ(k->collect_arg_info(*module_->getFunction("bare")), 5u);
    EXPECT_EQ(k->get_argument_info(0).name, kept);
}

TEST_F(ClccKernelArgInfoTest, NoTableWithoutArgumentsOrMetadata)
{
    // Three ways to have no table: "none" has all five lists but no arguments, "bare" has an
    // argument but no lists, and "partial" has four lists and lacks the type qualifiers. One
    // missing list drops the whole table, and argument_count() then gives 0 although the function
    // has a parameter.
    for (const char *name : {"none", "bare", "partial"}) {
        std::unique_ptr<clcc::kernel> k = collected(name);
        EXPECT_FALSE(k->has_argument_info()) << name;
        EXPECT_EQ(k->argument_count(), 0u) << name;
    }
}

TEST_F(ClccKernelArgInfoTest, TheRuntimeReadsTheTableByIndex)
{
    compiler_->kernels["qualified"] = collected("qualified");
    compiler_->kernels["bare"] = collected("bare");
    clcc::kernel_arg_reply reply = {};
    compiler_->get_kernel_arg_info("qualified", 3, &reply);
    ASSERT_TRUE(reply.available);
    EXPECT_STREQ(reply.arg_name, "d");
    EXPECT_STREQ(reply.type_name, "float*");
    EXPECT_EQ(reply.access_qualifier, 1u);
    EXPECT_EQ(reply.address_qualifier, 1u);
    EXPECT_EQ(reply.type_qualifier, 3u);
    // Past the arguments, without a table, without an object.
    for (const auto &c : {std::make_pair("qualified", 5u), std::make_pair("bare", 0u), std::make_pair("other", 0u)}) {
        // Set to true before each call, so a false afterwards must have been written by the
        // lookup. Index 5 is the first one past the five arguments.
        reply.available = true;
        compiler_->get_kernel_arg_info(c.first, c.second, &reply);
        EXPECT_FALSE(reply.available) << c.first;
    }
}

} // namespace
