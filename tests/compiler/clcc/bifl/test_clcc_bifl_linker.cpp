// The compiler's library link step: what it keeps, what it skips, and what
// it fixes around the link.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>

#include <memory>
#include <string>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"

namespace {

// Runs the compiler's link_bifl step on a module set by hand, so that a test can choose the
// options, the configuration and the library the step sees. SetUp creates the compiler, takes the
// shared context's lock, and parses library and program into that one context; the program then
// belongs to the compiler. Tests that compare settings call TearDown and SetUp before each round,
// because a link changes the program and the next round needs an unlinked one.
const char library_ir[] = R"(
@__bifl_needs_offset = external addrspace(2) constant i32
@__bifl_counter = addrspace(1) global i32 0
define i64 @_Z13get_global_idj(i32 %d) {
  %n = load i32, i32 addrspace(2)* @__bifl_needs_offset
  %c = load i32, i32 addrspace(1)* @__bifl_counter
  %s = add i32 %n, %c
  %w = zext i32 %s to i64
  ret i64 %w
}
define float @_Z4halff(float %x) {
  %h = fmul float %x, 5.0e-01
  ret float %h
}
)";

// Both library functions are only declared here, so a body found later must come from the link.
// The opencl.kernels entry is what makes k readable as a kernel; one test removes it to make that
// reading fail.
const char program_ir[] = R"(
declare i64 @_Z13get_global_idj(i32)
declare float @_Z4halff(float)
define void @k(i64 addrspace(1)* %out, float addrspace(1)* %f) {
  %i = call i64 @_Z13get_global_idj(i32 0)
  store i64 %i, i64 addrspace(1)* %out
  %x = load float, float addrspace(1)* %f
  %h = call float @_Z4halff(float %x)
  store float %h, float addrspace(1)* %f
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i64 addrspace(1)*, float addrspace(1)*)* @k}
)";

class ClccBiflLinkerTest : public ::testing::Test {
  protected:
    // Both modules have to be parsed in the shared context, since a link cannot mix types of two
    // contexts. The lock is therefore taken before parsing and stays held through the test body.
    void SetUp() override
    {
        ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u);
        lock_ = clcc::ensure_shared_context();
        llvm::LLVMContext &context = clcc::current_shared_context(lock_).context;
        llvm::SMDiagnostic error;
        library_ = llvm::parseAssemblyString(library_ir, error, context);
        ASSERT_NE(library_, nullptr) << error.getMessage().str();
        // release() passes ownership to the compiler, so the fixture does not free this module
        // itself.
        compiler_->module = llvm::parseAssemblyString(program_ir, error, context).release();
        ASSERT_NE(compiler_->module, nullptr) << error.getMessage().str();
        ASSERT_EQ(compiler_->parse_options("", 2), 0u);
    }
    // The library goes first, while the lock on its context is still held, and the lock is given
    // up before the compiler is destroyed.
    void TearDown() override
    {
        library_.reset();
        // TearDown also runs when SetUp stopped early, perhaps before the lock was taken, and
        // unlocking a lock that is not owned is an error.
        if (lock_.owns_lock())
            lock_.unlock();
        clcc::compiler::destroy(compiler_);
    }
    bool defines(const char *name) const
    {
        const llvm::Function *f = compiler_->module->getFunction(name);
        return f != nullptr && !f->isDeclaration();
    }

    clcc::compiler *compiler_ = nullptr;
    clcc::clcc_lock lock_;
    std::unique_ptr<llvm::Module> library_;
};

TEST_F(ClccBiflLinkerTest, TheJobOffsetFollowsTheGpu)
{
    for (int feature : {1, 0}) {
        SCOPED_TRACE(feature);
        // GoogleTest has already called SetUp once, so a round first takes down the existing
        // state; otherwise the earlier compiler would be lost and the lock still held.
        TearDown();
        SetUp();
        // Index 7 is ComputeJobOffset, which the check after the loop confirms by name.
        hwfeat_set_feature(compiler_->config->features, 7, feature);
        ASSERT_EQ(compiler_->link_bifl(library_.get()), 0u) << compiler_->get_build_log();
        EXPECT_FALSE(llvm::verifyModule(*compiler_->module, &llvm::errs()));
        EXPECT_TRUE(defines("_Z13get_global_idj"));
        llvm::GlobalVariable *offset = compiler_->module->getGlobalVariable("__bifl_needs_offset");
        ASSERT_NE(offset, nullptr);
        ASSERT_TRUE(offset->hasInitializer());
        // The library only declares this variable, and the step supplies its value. The sense is
        // inverted: with the feature on the value is 0, with it off the value is 1.
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(offset->getInitializer())->getZExtValue(), feature ? 0u : 1u);
        EXPECT_EQ(compiler_->kernel_infos.count("k"), 1u) << "the kernels' attributes are read";
    }
    EXPECT_EQ(hwfeat_feature_index("ComputeJobOffset"), 7u);
}

TEST_F(ClccBiflLinkerTest, TheBitcodeContainerKeepsTheModuleBeforeTheLink)
{
    for (bool bitcode : {true, false}) {
        SCOPED_TRACE(bitcode);
        TearDown();
        SetUp();
        compiler_->config->container_bitcode = bitcode;
        // A marker value: it must survive when no bitcode container is asked for, and be replaced
        // when one is.
        compiler_->aux_text = "stale";
        ASSERT_EQ(compiler_->link_bifl(library_.get()), 0u);
        EXPECT_TRUE(defines("_Z4halff"));
        if (!bitcode) {
            EXPECT_EQ(compiler_->aux_text, "stale");
            continue;
        }
        llvm::Expected<std::unique_ptr<llvm::Module>> before = llvm::parseBitcodeFile(
            llvm::MemoryBufferRef(compiler_->aux_text, ""), clcc::current_shared_context(lock_).context);
        ASSERT_TRUE(static_cast<bool>(before));
        // The saved bitcode still has _Z4halff without a body and lacks the library's global,
        // while the live module has the body. The copy was therefore taken before the link.
        EXPECT_TRUE((*before)->getFunction("_Z4halff")->isDeclaration());
        EXPECT_EQ((*before)->getGlobalVariable("__bifl_needs_offset"), nullptr);
    }
}

TEST_F(ClccBiflLinkerTest, WhatStopsTheLinkEarly)
{
    // A library to be made: nothing linked, no kernel read.
    compiler_->config->create_library = 1;
    // The stages below share one module. That works because none of them links anything, so each
    // check for a missing body remains meaningful.
    EXPECT_EQ(compiler_->link_bifl(library_.get()), 0u);
    EXPECT_FALSE(defines("_Z4halff"));
    EXPECT_TRUE(compiler_->kernel_infos.empty());
    // No library: the kernels are read, nothing is linked.
    compiler_->config->create_library = 0;
    EXPECT_EQ(compiler_->link_bifl(nullptr), 0u);
    EXPECT_FALSE(defines("_Z4halff"));
    EXPECT_EQ(compiler_->kernel_infos.count("k"), 1u);
    // Kernel information that does not read ends the step first.
    compiler_->module->getNamedMetadata("opencl.kernels")->eraseFromParent();
    EXPECT_EQ(compiler_->link_bifl(library_.get()), clcc::CLCC_STATUS_LINK_FAILURE);
    EXPECT_FALSE(defines("_Z4halff"));
    // No module.
    delete compiler_->module;
    compiler_->module = nullptr;
    // The log may already hold text from the failed stage above, so only what is added after this
    // length is compared.
    const std::string before = compiler_->get_build_log();
    EXPECT_EQ(compiler_->link_bifl(library_.get()), clcc::CLCC_STATUS_INVALID_MODULE);
    EXPECT_EQ(std::string(compiler_->get_build_log()).substr(before.size()), "error: invalid source module.\n");
}

TEST_F(ClccBiflLinkerTest, FastMathAndProgramScopeVariablesFollowTheOptions)
{
    const struct {
        const char *options;
        bool fast;
        bool block;
    } cases[] = {
        {"", false, false},
        {"-cl-fast-relaxed-math", true, false},
        {"-cl-std=CL2.0", false, true},
        {"-cl-std=CLC++", false, true},
        {"-cl-std=CL1.2", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        TearDown();
        SetUp();
        ASSERT_EQ(compiler_->parse_options(c.options, 2), 0u) << compiler_->get_build_log();
        ASSERT_EQ(compiler_->link_bifl(library_.get()), 0u);
        EXPECT_FALSE(llvm::verifyModule(*compiler_->module, &llvm::errs()));
        // The multiplication is the first instruction of the linked body and has no fast-math
        // flags in the library's text, so any flags found here were set by the step.
        auto *mul = llvm::cast<llvm::Instruction>(&compiler_->module->getFunction("_Z4halff")->front().front());
        // The program has no global variable of its own. __bifl_counter, reached through
        // _Z13get_global_idj, is what calls for the block under CL2.0 and CLC++; with CL1.2 or no
        // option there is none.
        EXPECT_EQ(mul->isFast(), c.fast);
        // The library's global-space counter is the one program-scope
        // variable of a 2.0 program.
        EXPECT_EQ(compiler_->module->getGlobalVariable("__bifl_psv_struct_ptr") != nullptr, c.block);
    }
}

} // namespace
