// Device-side enqueue kernel names: calls of "__clcc_dse_kernel_name" on a
// constant address space cast of a function become pointers to internal
// constant strings of its name; other calls stay.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <string>
#include <vector>

#include "compiler/clcc/transforms/vexa_clcc_dse_names.h"
#include "tests/compiler/clcc/analysis/clcc_analysis_fixture.h"

namespace {

class ClccDseNamesTest : public clcc_test::AnalysisFixture {
  protected:
    // Matches by prefix, in module order: LLVM keeps symbol names unique by adding a suffix to a
    // later global of the same name.
    std::vector<llvm::GlobalVariable *> name_globals()
    {
        std::vector<llvm::GlobalVariable *> out;
        for (llvm::GlobalVariable &global : module_->globals())
            if (global.getName().startswith(clcc::dse_kernel_name_global))
                out.push_back(&global);
        return out;
    }
    // Counts the uses of the declaration, which in these modules are its calls. A module without
    // the declaration gives 0.
    size_t remaining_calls()
    {
        llvm::Function *f = module_->getFunction(clcc::dse_kernel_name_function);
        return f != nullptr ? f->getNumUses() : 0;
    }
    void expect_valid()
    {
        std::string text;
        llvm::raw_string_ostream out(text);
        EXPECT_FALSE(llvm::verifyModule(*module_, &out)) << out.str();
    }
};

// Both calls name the same function but sit in different blocks, so a pass that stopped after the
// entry block, or shared one string between calls, would be noticed.
constexpr const char *two_calls = R"(
declare i8 addrspace(4)* @__clcc_dse_kernel_name(i8 addrspace(4)*)
declare void @use(i8 addrspace(4)*)
define void @child() {
  ret void
}
define void @k() {
  %a = call i8 addrspace(4)* @__clcc_dse_kernel_name(i8 addrspace(4)* addrspacecast (i8* bitcast (void ()* @child to i8*) to i8 addrspace(4)*))
  call void @use(i8 addrspace(4)* %a)
  br label %next
next:
  %b = call i8 addrspace(4)* @__clcc_dse_kernel_name(i8 addrspace(4)* addrspacecast (i8* bitcast (void ()* @child to i8*) to i8 addrspace(4)*))
  call void @use(i8 addrspace(4)* %b)
  ret void
}
)";

TEST_F(ClccDseNamesTest, TwoCallsGetTwoEqualNameGlobals)
{
    ASSERT_NE(load(two_calls), nullptr);
    const llvm::PreservedAnalyses preserved = clcc::DSENameInserterPass().run(*module_, modules());
    EXPECT_FALSE(preserved.areAllPreserved());
    EXPECT_EQ(remaining_calls(), 0u);

    const std::vector<llvm::GlobalVariable *> globals = name_globals();
    ASSERT_EQ(globals.size(), 2u);
    // The first global gets the plain name. The second is renamed by the module's symbol table,
    // and the test asks just that it differs, not for a certain suffix.
    EXPECT_EQ(globals[0]->getName(), "__dse_kernel_name");
    EXPECT_NE(globals[1]->getName(), "__dse_kernel_name");
    for (llvm::GlobalVariable *global : globals) {
        EXPECT_TRUE(global->isConstant());
        EXPECT_TRUE(global->hasInternalLinkage());
        EXPECT_EQ(global->getAddressSpace(), 2u);
        // With an address that carries no meaning, later passes may merge equal strings.
        EXPECT_EQ(global->getUnnamedAddr(), llvm::GlobalValue::UnnamedAddr::Global);
        const auto *text = llvm::dyn_cast<llvm::ConstantDataArray>(global->getInitializer());
        ASSERT_NE(text, nullptr);
        // The length is given because a StringRef made from the literal alone would stop at the
        // NUL: five letters and the terminator make 6.
        EXPECT_EQ(text->getAsString(), llvm::StringRef("child\0", 6));
    }

    // Each use receives the first character of its own string.
    std::vector<const llvm::GlobalVariable *> used;
    // Blocks are visited in order, so the use in the entry block is recorded before the one in
    // %next.
    for (const llvm::BasicBlock &block : function("k"))
        for (const llvm::Instruction &instruction : block) {
            const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
            if (call == nullptr || call->getCalledFunction()->getName() != "use")
                continue;
            const llvm::Value *argument = call->getArgOperand(0);
            // @use takes a pointer in address space 4 while the string lives in space 2, so the
            // argument is a constant cast around the address of the first character.
            const auto *cast = llvm::dyn_cast<llvm::ConstantExpr>(argument);
            ASSERT_NE(cast, nullptr);
            ASSERT_EQ(cast->getOpcode(), llvm::Instruction::AddrSpaceCast);
            const auto *gep = llvm::dyn_cast<llvm::GEPOperator>(cast->getOperand(0));
            ASSERT_NE(gep, nullptr);
            EXPECT_TRUE(gep->isInBounds());
            // The first zero stays at the array the global points to, the second selects its first
            // character.
            ASSERT_EQ(gep->getNumIndices(), 2u);
            EXPECT_TRUE(llvm::cast<llvm::Constant>(gep->getOperand(1))->isNullValue());
            EXPECT_TRUE(llvm::cast<llvm::Constant>(gep->getOperand(2))->isNullValue());
            used.push_back(llvm::cast<llvm::GlobalVariable>(gep->getPointerOperand()));
        }
    // This ties each call to its own global, with the globals in the order of the calls.
    EXPECT_EQ(used, (std::vector<const llvm::GlobalVariable *>{globals[0], globals[1]}));
    expect_valid();
}

// Here the call returns a pointer in address space 2, where the string already is, so the element
// address is passed on without a cast around it.
TEST_F(ClccDseNamesTest, AResultInTheConstantSpaceTakesTheStringItself)
{
    ASSERT_NE(load(R"(
declare i8 addrspace(2)* @__clcc_dse_kernel_name(i8 addrspace(4)*)
declare void @use(i8 addrspace(2)*)
define void @launched() {
  ret void
}
define void @k() {
  %a = call i8 addrspace(2)* @__clcc_dse_kernel_name(i8 addrspace(4)* addrspacecast (i8* bitcast (void ()* @launched to i8*) to i8 addrspace(4)*))
  call void @use(i8 addrspace(2)* %a)
  ret void
}
)"),
              nullptr);
    ASSERT_TRUE(clcc::insert_dse_kernel_names(module_.get()));
    const std::vector<llvm::GlobalVariable *> globals = name_globals();
    ASSERT_EQ(globals.size(), 1u);
    // With the name call erased, the call of @use is the first instruction of @k. Had the name
    // call stayed, its argument would be a cast, not an element address, and the check below would
    // stop the test.
    const auto &call = llvm::cast<llvm::CallInst>(function("k").front().front());
    const auto *gep = llvm::dyn_cast<llvm::GEPOperator>(call.getArgOperand(0));
    ASSERT_NE(gep, nullptr);
    EXPECT_EQ(gep->getPointerOperand(), globals[0]);
    // Eight letters and the terminator make 9.
    EXPECT_EQ(llvm::cast<llvm::ConstantDataArray>(globals[0]->getInitializer())->getAsString(),
              llvm::StringRef("launched\0", 9));
    expect_valid();
}

// Three near misses: a pointer loaded at run time, a constant that is no cast of a function, and a
// fitting argument passed to a function of another name.
TEST_F(ClccDseNamesTest, CallsOnOtherArgumentsStay)
{
    ASSERT_NE(load(R"(
declare i8 addrspace(4)* @__clcc_dse_kernel_name(i8 addrspace(4)*)
declare i32 @__clcc_other_name(i8 addrspace(4)*)
declare void @use(i8 addrspace(4)*)
@slot = addrspace(1) global i8 addrspace(4)* null
define void @child() {
  ret void
}
define void @k() {
  %p = load i8 addrspace(4)*, i8 addrspace(4)* addrspace(1)* @slot
  %a = call i8 addrspace(4)* @__clcc_dse_kernel_name(i8 addrspace(4)* %p)
  call void @use(i8 addrspace(4)* %a)
  %b = call i8 addrspace(4)* @__clcc_dse_kernel_name(i8 addrspace(4)* null)
  call void @use(i8 addrspace(4)* %b)
  %c = call i32 @__clcc_other_name(i8 addrspace(4)* addrspacecast (i8* bitcast (void ()* @child to i8*) to i8 addrspace(4)*))
  ret void
}
)"),
              nullptr);
    const llvm::PreservedAnalyses preserved = clcc::DSENameInserterPass().run(*module_, modules());
    EXPECT_TRUE(preserved.areAllPreserved());
    // The calls on %p and on null are both still there, and the module is reported as fully
    // preserved because nothing was rewritten.
    EXPECT_EQ(remaining_calls(), 2u);
    EXPECT_EQ(module_->getFunction("__clcc_other_name")->getNumUses(), 1u);
    EXPECT_TRUE(name_globals().empty());
}

// The name function is not even declared here, so its lookup finds nothing. Both entry points have
// to cope with that: the pass reports everything preserved, the plain function returns false.
TEST_F(ClccDseNamesTest, AModuleWithoutCallsIsUnchanged)
{
    ASSERT_NE(load("define void @k() {\n  ret void\n}\n"), nullptr);
    EXPECT_TRUE(clcc::DSENameInserterPass().run(*module_, modules()).areAllPreserved());
    EXPECT_FALSE(clcc::insert_dse_kernel_names(module_.get()));
    EXPECT_TRUE(name_globals().empty());
}

} // namespace
