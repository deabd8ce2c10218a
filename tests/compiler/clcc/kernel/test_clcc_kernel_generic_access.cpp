// The variant build rewrites accesses through generic pointers on a GPU
// with TLS address hashing, and leaves them on one without.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <string>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_build.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"

namespace {

// "TLSAddressHashing".
const uint32_t tls_address_hashing = 81;

// A volatile load through a generic pointer that no conversion made, at
// the end of the kernel's body.
void add_generic_load(llvm::Module &module)
{
    llvm::Function *kernel = module.getFunction("k");
    llvm::LLVMContext &context = module.getContext();
    llvm::Type *i32 = llvm::Type::getInt32Ty(context);
    llvm::Constant *pointer = llvm::ConstantExpr::getIntToPtr(
        llvm::ConstantInt::get(llvm::Type::getInt64Ty(context), 64), llvm::PointerType::get(i32, 4));
    new llvm::LoadInst(i32, pointer, "", true, llvm::Align(4), kernel->getEntryBlock().getTerminator());
}

class ClccKernelGenericAccessTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u); }
    void TearDown() override { clcc::compiler::destroy(compiler_); }

    clcc::compiler *compiler_ = nullptr;
};

TEST_P(ClccKernelGenericAccessTest, TheFirstPipelineDispatchesGenericLoadsOnlyWithTlsAddressHashing)
{
    const bool hashing = GetParam();
    ASSERT_EQ(compiler_->build("kernel void k() { }\n", "-cl-std=CL1.2"), 0u) << compiler_->get_build_log();
    hwfeat_set_feature(compiler_->config->features, tls_address_hashing, hashing ? 1 : 0);
    compiler_->config->emit_mask |= clcc::VARIANT_DUMP_MODULE;
    // The variant build copies the program module, load and all.
    add_generic_load(*compiler_->module);
    clcc::kernel *k = nullptr;
    testing::internal::CaptureStdout();
    // Whether the back end compiles the result is its own matter; the dump
    // comes before code generation.
    (void)compiler_->get_kernel("k", &k);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(printed.find("define void @k.entry()"), std::string::npos) << printed;
    // The dispatch's blocks keep their names through the entry's inlining
    // (with its suffix); the size symbols are read as interface symbols by
    // then.
    const char *const rewritten[] = {"gas_rw__to_global_true",
                                     "gas_rw__to_local_cond",
                                     "gas_rw__to_local_true",
                                     "call i64 @llvm.drovane.1547()",
                                     "call i64 @llvm.drovane.1606()",
                                     "load volatile i32, i32 addrspace(1)*",
                                     "load volatile i32, i32 addrspace(3)*",
                                     "load volatile i32, i32*"};
    for (const char *text : rewritten)
        EXPECT_EQ(printed.find(text) != std::string::npos, hashing) << text << "\n" << printed;
    EXPECT_EQ(printed.find("load volatile i32, i32 addrspace(4)*") != std::string::npos, !hashing) << printed;
}

INSTANTIATE_TEST_SUITE_P(WithAndWithout, ClccKernelGenericAccessTest, ::testing::Bool());

} // namespace
