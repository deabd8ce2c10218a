// Truncations of additions rewritten as additions of truncations.

#include "compiler/clcc/transforms/vexa_clcc_trunc_reorder.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Operator.h>
#include <llvm/IR/Verifier.h>
#include <llvm/PassRegistry.h>

#include "tests/compiler/clcc/builtins/clcc_ir_fixture.h"

namespace {

// Runs the pass over small IR functions and checks which truncations get a narrow addition in
// their place. Each test parses this string into a fresh module, since a run changes it, hands one
// function to run_pass and then finds instructions by their IR names, so renaming a value here
// breaks the lookups. The scalar and vector tests give the rewritten value to expect_narrow_add;
// `left` holds the operands that must come through unchanged. @g may follow its use, as IR allows
// forward references to globals.
const char *const adds = R"(
define i32 @scalar(i64 %a, i64 %b) {
  %s = add nsw nuw i64 %a, %b
  %t = trunc i64 %s to i32
  %u = trunc i64 %s to i32
  %r = mul i32 %t, %u
  ret i32 %r
}
define <4 x i16> @vector(<4 x i32> %a, <4 x i32> %b) {
  %s = add <4 x i32> %a, %b
  %t = trunc <4 x i32> %s to <4 x i16>
  ret <4 x i16> %t
}
define i32 @left(i64 %a, i64 %b) {
  %s = sub i64 %a, %b
  %m = mul i64 %a, %b
  %t0 = trunc i64 %s to i32
  %t1 = trunc i64 %m to i32
  %t2 = trunc i64 %a to i32
  %t3 = trunc i64 add (i64 ptrtoint (i32* @g to i64), i64 1) to i32
  %r0 = add i32 %t0, %t1
  %r1 = add i32 %t2, %t3
  %r = add i32 %r0, %r1
  ret i32 %r
}
@g = global i32 0
)";

class ClccTruncReorderTest : public clcc_test::IrFixture {
  protected:
    bool run_pass(llvm::Function &function)
    {
        llvm::legacy::FunctionPassManager manager(function.getParent());
        // The manager owns the pass object it is given and deletes it, hence the bare new. The
        // result of run is the pass's own report of a change, which OtherOperandsLeft needs to be
        // false.
        manager.add(new clcc::reorder_trunc());
        manager.doInitialization();
        const bool changed = manager.run(function);
        manager.doFinalization();
        return changed;
    }
    // The new addition behind the return's operand: a wrap-free add of two
    // truncations of the old addition's operands to `type`.
    void expect_narrow_add(llvm::Value *value, llvm::Instruction *old_add, llvm::Type *type)
    {
        auto *add = llvm::dyn_cast<llvm::BinaryOperator>(value);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->getOpcode(), llvm::Instruction::Add);
        EXPECT_EQ(add->getType(), type);
        // The wide add in `scalar` is nsw nuw, but that says nothing about the narrow one:
        // 0x7fffffff + 1 fits in i64 and overflows a signed i32. Copying the flags would turn a
        // defined wrap into poison.
        EXPECT_FALSE(add->hasNoSignedWrap());
        EXPECT_FALSE(add->hasNoUnsignedWrap());
        for (unsigned i = 0; i < 2; i++) {
            auto *trunc = llvm::dyn_cast<llvm::TruncInst>(add->getOperand(i));
            ASSERT_NE(trunc, nullptr) << i;
            EXPECT_EQ(trunc->getOperand(0), old_add->getOperand(i));
            EXPECT_TRUE(trunc->getName().empty());
        }
        EXPECT_TRUE(add->getName().empty());
    }
};

TEST_F(ClccTruncReorderTest, ScalarAddBecomesNarrow)
{
    std::unique_ptr<llvm::Module> module = parse(adds);
    ASSERT_NE(module, nullptr);
    llvm::Function &f = *module->getFunction("scalar");
    EXPECT_TRUE(run_pass(f));
    EXPECT_FALSE(llvm::verifyFunction(f, &llvm::errs()));
    llvm::Instruction *sum = instruction(*module, "scalar", "s");
    llvm::Instruction *t = instruction(*module, "scalar", "t");
    llvm::Instruction *u = instruction(*module, "scalar", "u");
    llvm::Instruction *r = instruction(*module, "scalar", "r");
    // The old truncations stay, without users; each got its own addition.
    EXPECT_TRUE(t->use_empty());
    EXPECT_TRUE(u->use_empty());
    // The old truncations are the sum's only users, because the new ones read %a and %b directly.
    EXPECT_EQ(sum->getNumUses(), 2u);
    expect_narrow_add(r->getOperand(0), sum, t->getType());
    expect_narrow_add(r->getOperand(1), sum, t->getType());
    EXPECT_NE(r->getOperand(0), r->getOperand(1));
    // The new instructions sit right before the truncation they replace.
    EXPECT_EQ(t->getPrevNode(), r->getOperand(0));
    // The addition, both truncations, six new instructions, mul and ret.
    EXPECT_EQ(f.getEntryBlock().size(), 11u);
}

TEST_F(ClccTruncReorderTest, VectorAddBecomesNarrow)
{
    std::unique_ptr<llvm::Module> module = parse(adds);
    ASSERT_NE(module, nullptr);
    llvm::Function &f = *module->getFunction("vector");
    EXPECT_TRUE(run_pass(f));
    llvm::Instruction *t = instruction(*module, "vector", "t");
    EXPECT_TRUE(t->use_empty());
    auto *ret = llvm::cast<llvm::ReturnInst>(f.getEntryBlock().getTerminator());
    expect_narrow_add(ret->getReturnValue(), instruction(*module, "vector", "s"), t->getType());
}

// sub, mul, an argument and an add constant expression are not additions
// the pass rewrites.
TEST_F(ClccTruncReorderTest, OtherOperandsLeft)
{
    std::unique_ptr<llvm::Module> module = parse(adds);
    ASSERT_NE(module, nullptr);
    llvm::Function &f = *module->getFunction("left");
    // The parser must keep this operand as a constant expression. Were it folded to a plain
    // constant, the test would no longer show that an add without an instruction is left alone.
    ASSERT_TRUE(llvm::isa<llvm::ConstantExpr>(instruction(*module, "left", "t3")->getOperand(0)));
    const size_t before = f.getEntryBlock().size();
    EXPECT_FALSE(run_pass(f));
    EXPECT_EQ(f.getEntryBlock().size(), before);
    for (const char *name : {"t0", "t1", "t2", "t3"})
        EXPECT_EQ(instruction(*module, "left", name)->getNumUses(), 1u) << name;
}

TEST_F(ClccTruncReorderTest, Registered)
{
    clcc::initializereorder_truncPass(*llvm::PassRegistry::getPassRegistry());
    const llvm::PassInfo *info = llvm::PassRegistry::getPassRegistry()->getPassInfo(llvm::StringRef("truncreorder"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getPassName(), "Reorder trunc instructions");
    EXPECT_FALSE(info->isAnalysis());
    EXPECT_FALSE(info->isCFGOnlyPass());
    clcc::reorder_trunc pass;
    // The pass object reports a different string from the registry entry above, so a change to one
    // does not carry over to the other.
    EXPECT_EQ(pass.getPassName(), "Reorder truncations");
}

} // namespace
