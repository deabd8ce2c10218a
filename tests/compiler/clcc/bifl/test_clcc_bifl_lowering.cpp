// A kernel calling every built-in the library exports, the width-generic
// ones at every OpenCL width, through the compiler's library link and then
// the variant compile's lowering up to code generation: what is left
// declared is an intrinsic, nothing the compiler was to replace.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "tests/compiler/clcc/bifl/bifl_call_program.h"

namespace {

constexpr unsigned clcc_generic_space = 4;
constexpr unsigned clcc_interface_space = 999;

class ClccBiflLoweringTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u); }
    void TearDown() override
    {
        compiler_->step_lock = nullptr;
        if (lock_.owns_lock())
            lock_.unlock();
        clcc::compiler::destroy(compiler_);
    }

    // The program of `source` built, then the clcc mutex held as the
    // compiler's steps hold it.
    void build(const char *source)
    {
        ASSERT_EQ(compiler_->build(source, "-cl-std=CL2.0"), 0u) << compiler_->get_build_log();
        lock_ = clcc::ensure_shared_context();
        compiler_->step_lock = &lock_;
        library_ = clcc::get_library_module(lock_, compiler_->target);
        ASSERT_NE(library_, nullptr);
    }

    // The program's kernel calls each of `calls` before it returns; a
    // device-side enqueue gets a block function of the program for each
    // generic pointer, as the front end passes one.
    void add_calls(const bifl_call_list &calls)
    {
        llvm::Module &program = *compiler_->module;
        llvm::LLVMContext &c = program.getContext();
        llvm::Function *kernel = program.getFunction("k");
        ASSERT_NE(kernel, nullptr);
        auto *invoke_type = llvm::FunctionType::get(llvm::Type::getVoidTy(c), {llvm::Type::getInt8PtrTy(c)}, false);
        llvm::Function *invoke =
            llvm::Function::Create(invoke_type, llvm::GlobalValue::InternalLinkage, "__k_block_invoke", program);
        llvm::ReturnInst::Create(c, llvm::BasicBlock::Create(c, "entry", invoke));
        auto argument = [invoke](const std::string &name, llvm::Type *type) -> llvm::Value * {
            auto *pointer = llvm::dyn_cast<llvm::PointerType>(type);
            if (name.rfind("__enqueue_kernel", 0) == 0 && pointer != nullptr &&
                pointer->getAddressSpace() == clcc_generic_space)
                return llvm::ConstantExpr::getPointerBitCastOrAddrSpaceCast(invoke, type);
            return llvm::UndefValue::get(type);
        };
        llvm::IRBuilder<> builder(kernel->getEntryBlock().getTerminator());
        for (const auto &call : calls)
            bifl_add_call(program, builder, call.first, call.second, argument);
    }

    // The program's kernel lowered as its variant compile lowers it, the
    // lowered module handed to `inspect`; the names left declared that are
    // no intrinsics.
    std::vector<std::string> declared_after_lowering(const clcc::variant_inspector &inspect = {})
    {
        std::vector<std::string> left;
        std::unique_ptr<clcc::kernel> k = compiler_->make_kernel("k", "");
        EXPECT_NE(k, nullptr);
        if (k == nullptr)
            return left;
        bool inspected = false;
        const uint32_t status = k->lower_variant("k", 1, *compiler_->module, [&](const llvm::Module &lowered) {
            inspected = true;
            for (const llvm::Function &f : lowered)
                if (f.isDeclaration() && !f.isIntrinsic())
                    left.push_back(f.getName().str());
            if (inspect)
                inspect(lowered);
        });
        EXPECT_TRUE(inspected) << "the lowering stopped with " << status << " before code generation";
        EXPECT_EQ(status, 0u) << compiler_->get_build_log();
        EXPECT_TRUE(k->get_variants().empty());
        return left;
    }

    clcc::compiler *compiler_ = nullptr;
    clcc::clcc_lock lock_;
    llvm::Module *library_ = nullptr;
};

TEST_F(ClccBiflLoweringTest, EveryExportedBuiltInAtEveryWidthLowersLeavingOnlyIntrinsicsDeclared)
{
    build("kernel void k() { }\n");
    const std::vector<std::string> names = bifl_manifest_names(VEXA_BIFL_MANIFEST, {});
    ASSERT_GT(names.size(), 2300u);
    bifl_call_list calls = bifl_calls_at_every_width(*library_, names);
    ASSERT_FALSE(HasFailure());
    add_calls(calls);
    // The compiler's own library link step, as a build runs it.
    ASSERT_EQ(compiler_->link_bifl(library_), 0u) << compiler_->get_build_log();
    std::set<std::string> kernel_names;
    EXPECT_EQ(declared_after_lowering([&](const llvm::Module &lowered) {
                  for (const llvm::GlobalVariable &global : lowered.globals()) {
                      auto *text = global.hasInitializer()
                                       ? llvm::dyn_cast<llvm::ConstantDataArray>(global.getInitializer())
                                       : nullptr;
                      if (global.getName().startswith("__dse_kernel_name") && text != nullptr && text->isCString())
                          kernel_names.insert(text->getAsCString().str());
                  }
              }),
              std::vector<std::string>{});
    // Every enqueue names the block's function.
    EXPECT_EQ(kernel_names, std::set<std::string>{"__k_block_invoke"});
}

// From source: single dimensions of the work-item values, a constant one
// and one known only at run time, are read from their symbols, so no
// interface variable is left.
TEST_F(ClccBiflLoweringTest, WorkItemDimensionsAreReadFromTheirSymbols)
{
    build("kernel void k(global ulong *p, uint d) {\n"
          "  p[0] = get_local_size(1) + get_global_linear_id() + get_num_groups(d);\n"
          "}\n");
    std::vector<std::string> interface_variables;
    const std::vector<std::string> declared = declared_after_lowering([&](const llvm::Module &lowered) {
        for (const llvm::GlobalVariable &global : lowered.globals())
            if (global.getAddressSpace() == clcc_interface_space && !global.use_empty())
                interface_variables.push_back(global.getName().str());
    });
    EXPECT_EQ(declared, std::vector<std::string>{});
    EXPECT_EQ(interface_variables, std::vector<std::string>{});
}

// From source: device-side enqueue, its events and the pipes' reservations
// pass queue_t, clk_event_t and reserve_id_t in the front end's space, and
// the library's functions take them there: every call links.
TEST_F(ClccBiflLoweringTest, DeviceObjectsFromSourceLinkToTheLibrary)
{
    build("kernel void k(global int *out, uint n, write_only pipe int p) {\n"
          "  queue_t q = get_default_queue();\n"
          "  enqueue_kernel(get_default_queue(), CLK_ENQUEUE_FLAGS_NO_WAIT, ndrange_1D(n),\n"
          "                 ^{ out[get_global_id(0)] = 1; });\n"
          "  clk_event_t e = create_user_event();\n"
          "  set_user_event_status(e, CL_COMPLETE);\n"
          "  clk_event_t marker;\n"
          "  enqueue_marker(q, 1, &e, &marker);\n"
          "  enqueue_kernel(q, CLK_ENQUEUE_FLAGS_WAIT_KERNEL, ndrange_1D(n, 1), 1, &marker, 0,\n"
          "                 ^{ out[0] = is_valid_event(e); });\n"
          "  release_event(e);\n"
          "  reserve_id_t r = reserve_write_pipe(p, 1);\n"
          "  if (is_valid_reserve_id(r)) {\n"
          "    write_pipe(p, r, 0, &out[1]);\n"
          "    commit_write_pipe(p, r);\n"
          "  }\n"
          "}\n");
    std::vector<std::string> library_names;
    for (const llvm::Function &f : *compiler_->module)
        if (f.isDeclaration() && !f.isIntrinsic() && library_->getFunction(f.getName()) != nullptr &&
            !library_->getFunction(f.getName())->isDeclaration())
            library_names.push_back(f.getName().str());
    EXPECT_EQ(library_names, std::vector<std::string>{});
    EXPECT_EQ(declared_after_lowering(), std::vector<std::string>{});
}

} // namespace
