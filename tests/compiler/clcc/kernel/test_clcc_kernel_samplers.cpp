// Inline samplers of a per-kernel module: one sampler symbol per call of
// "__translate_sampler_initializer", numbered across the module's
// functions, holding the constant bits and read as a sampler handle.

#include <gtest/gtest.h>

#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_samplers.h"
#include "tests/compiler/clcc/kernel/clcc_interface_fixture.h"

namespace {

namespace vi = vexa::intrinsic;
using clcc_test::drovane_calls;

// The lowering takes this second module beside the one under test. Here the initializer returns
// the opaque sampler pointer, while the modules that lower cleanly declare it as returning i32.
const char *const source_ir = "%opencl.sampler_t = type opaque\n"
                              "declare %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32)\n";

class ClccKernelSamplersTest : public ::testing::Test {
  protected:
    // Prepends the declaration of "use", so test IR must not declare it again. Each call replaces
    // both modules, which lets one test load several inputs in turn. It returns void because the
    // ASSERT macros leave a function by a plain return.
    void load(const std::string &ir)
    {
        module_ = clcc_test::parse_module(context_, "declare void @use(i32)\n" + ir);
        source_ = clcc_test::parse_module(context_, source_ir);
        ASSERT_NE(module_, nullptr);
        ASSERT_NE(source_, nullptr);
    }
    // The named function must exist in the loaded module, since the lookup is dereferenced
    // directly. The allocator and counter are the fixture's, so a second call carries on numbering
    // where the first stopped.
    uint32_t lower(const char *function)
    {
        return clcc::lower_sampler_initializers(*module_->getFunction(function), *source_, allocator_, counter_);
    }
    std::vector<const vexa::VexaSymbol *> symbols() const
    {
        std::vector<const vexa::VexaSymbol *> out;
        // A module without the "symbols" list gives an empty vector, which is what the tests
        // expect when nothing was rewritten.
        if (llvm::NamedMDNode *list = module_->getNamedMetadata("symbols"))
            for (llvm::MDNode *node : list->operands())
                out.push_back(vexa::vexa_symbol_node_get_symbol(node));
        return out;
    }
    // The sampler symbol each "use" call of the function is handed.
    std::vector<std::string> used_symbols(const char *function) const
    {
        std::vector<std::string> names;
        for (const llvm::BasicBlock &block : *module_->getFunction(function))
            for (const llvm::Instruction &instruction : block) {
                const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
                if (call == nullptr || call->getCalledFunction()->getName() != "use")
                    continue;
                const auto *handle = llvm::dyn_cast<llvm::CallInst>(call->getArgOperand(0));
                // An argument that is not a sampler-handle read, such as an initializer call left
                // in place, is recorded as "?" so that the result keeps one entry per "use" call,
                // in instruction order.
                if (handle == nullptr || clcc_test::drovane_id(*handle) != vi::drovane_get_sampler_index) {
                    names.push_back("?");
                    continue;
                }
                // The handle read names its symbol through metadata wrapped as a value, so the
                // wrapper is taken off before the node can be turned into a symbol.
                const auto *node = llvm::cast<llvm::MDNode>(
                    llvm::cast<llvm::MetadataAsValue>(handle->getArgOperand(0))->getMetadata());
                const vexa::VexaSymbol *symbol = vexa::vexa_symbol_node_get_symbol(node);
                names.emplace_back(reinterpret_cast<const char *>(symbol->name.data), symbol->name.size);
            }
        return names;
    }
    // Counts uses of the declaration, which equal calls because the test IR uses it only as a
    // callee. The result is 0 both when the declaration is gone and when it is merely unused.
    size_t initializer_calls() const
    {
        const llvm::Function *f = module_->getFunction(clcc::sampler_initializer_name);
        return f != nullptr ? f->getNumUses() : 0;
    }

    // Declared before the modules because members are destroyed in reverse order, and an LLVM
    // module must be gone before its context is.
    vexa::VexaContext context_;
    std::unique_ptr<llvm::Module> module_;
    std::unique_ptr<llvm::Module> source_;
    clcc::interface_allocator allocator_;
    // Number of the next sampler symbol, advanced by the lowering once per rewritten call. It
    // starts at 0 for each test because gtest builds a new fixture object.
    uint32_t counter_ = 0;
};

TEST_F(ClccKernelSamplersTest, SamplersOfTwoFunctionsAreNumberedAcrossTheModule)
{
    load("declare i32 @__translate_sampler_initializer(i32)\n"
         "define void @k() {\n"
         "  %a = call i32 @__translate_sampler_initializer(i32 16)\n"
         "  call void @use(i32 %a)\n"
         "  br label %next\n"
         "next:\n"
         "  %b = call i32 @__translate_sampler_initializer(i32 18)\n"
         "  call void @use(i32 %b)\n"
         "  call void @use(i32 %a)\n"
         "  ret void\n"
         "}\n"
         "define void @f() {\n"
         "  %c = call i32 @__translate_sampler_initializer(i32 21)\n"
         "  call void @use(i32 %c)\n"
         "  ret void\n"
         "}\n");
    // The order of these two calls fixes the names: k takes numbers 0 and 1, so the single sampler
    // of f becomes number 2.
    ASSERT_EQ(lower("k"), 0u);
    EXPECT_EQ(counter_, 2u);
    ASSERT_EQ(lower("f"), 0u);
    EXPECT_EQ(counter_, 3u);
    EXPECT_EQ(initializer_calls(), 0u);
    EXPECT_EQ(used_symbols("k"), (std::vector<std::string>{"__sampler0", "__sampler1", "__sampler0"}));
    EXPECT_EQ(used_symbols("f"), (std::vector<std::string>{"__sampler2"}));
    // Three "use" calls but two handle reads: %a is read once and its value serves both blocks.
    EXPECT_EQ(drovane_calls(*module_->getFunction("k"), vi::drovane_get_sampler_index).size(), 2u);

    // Sampler symbols of the sampler type, one word with the bits.
    const std::vector<const vexa::VexaSymbol *> made = symbols();
    ASSERT_EQ(made.size(), 3u);
    // In creation order: 16 and 18 from k, then 21 from f.
    const uint32_t bits[] = {16, 18, 21};
    for (size_t i = 0; i < made.size(); i++) {
        EXPECT_EQ(made[i]->symd->addressspace, 107u) << i;
        ASSERT_NE(made[i]->type.tpsa, nullptr) << i;
        EXPECT_EQ(made[i]->type.tpsa->kind, 14u) << i;
        ASSERT_NE(made[i]->sini, nullptr) << i;
        // The count is asserted before the word is read, so values[0] is known to exist.
        ASSERT_EQ(made[i]->sini->count, 1u) << i;
        EXPECT_EQ(made[i]->sini->values[0], bits[i]) << i;
    }
    // A successful lowering leaves this list present but without operands, unlike a function with
    // no inline sampler, for which the list is not created.
    llvm::NamedMDNode *list = module_->getNamedMetadata("opencl.samplers");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getNumOperands(), 0u);
    clcc_test::expect_valid(*module_);
}

TEST_F(ClccKernelSamplersTest, AFunctionWithoutInlineSamplersIsLeftAlone)
{
    load("define void @k(i32 %s) {\n  call void @use(i32 %s)\n  ret void\n}\n");
    ASSERT_EQ(lower("k"), 0u);
    EXPECT_EQ(counter_, 0u);
    EXPECT_EQ(module_->getNamedMetadata("opencl.samplers"), nullptr);
    EXPECT_TRUE(symbols().empty());
}

// A call without constant bits, or of another type than the handle (an
// unremapped module), stays and fails the lowering; the others go on.
TEST_F(ClccKernelSamplersTest, CallsTheLoweringCannotTakeStayAndFail)
{
    // The expected "used" list also tells the loop whether a call gets rewritten. It is empty for
    // the second row, whose kernel passes its sampler to "take" and never calls "use".
    struct row {
        const char *ir;
        std::vector<std::string> used;
    };
    const row rows[] = {
        {"declare i32 @__translate_sampler_initializer(i32)\n"
         "define void @k(i32 %bits) {\n"
         "  %a = call i32 @__translate_sampler_initializer(i32 %bits)\n"
         "  call void @use(i32 %a)\n"
         "  %b = call i32 @__translate_sampler_initializer(i32 18)\n"
         "  call void @use(i32 %b)\n"
         "  ret void\n"
         "}\n",
         {"?", "__sampler0"}},
        {"%opencl.sampler_t = type opaque\n"
         "declare %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32)\n"
         "declare void @take(%opencl.sampler_t addrspace(2)*)\n"
         "define void @k() {\n"
         "  %a = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 16)\n"
         "  call void @take(%opencl.sampler_t addrspace(2)* %a)\n"
         "  ret void\n"
         "}\n",
         {}},
    };
    for (const row &r : rows) {
        // The rows share one fixture, so without this reset the second row would still see the 1
        // left by the first and miss its expected 0.
        counter_ = 0;
        load(r.ir);
        // The result is 2 in both rows, even in the first, where the call with constant bits 18 is
        // still rewritten.
        EXPECT_EQ(lower("k"), 2u) << r.ir;
        // Only rewritten calls are numbered and get a symbol.
        const uint32_t rewritten = r.used.empty() ? 0u : 1u;
        EXPECT_EQ(counter_, rewritten) << r.ir;
        EXPECT_EQ(symbols().size(), rewritten) << r.ir;
        // One call stays in each row: the one with variable bits in the first, the one of pointer
        // type in the second.
        EXPECT_EQ(initializer_calls(), 1u) << r.ir;
        EXPECT_EQ(used_symbols("k"), r.used) << r.ir;
        // The module has to stay well formed even though the lowering reported a failure.
        clcc_test::expect_valid(*module_);
    }
}

} // namespace
