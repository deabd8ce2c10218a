// The intrinsic emitters shared with the translator: the control word of
// the varying load and its operands, and operands that do not fit.

#include "compiler/backend/passes/vexa_passes_emit.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include "compiler/llvm-changes/vexa_llx_intrinsics.h"

namespace {

// Asks the 1520 emitter for three result types, checks each call it builds in a scratch function,
// then makes two requests whose operands do not fit and expects null with nothing inserted. The
// finished module must still pass the verifier that knows the target's intrinsics.
TEST(PassesEmit, VaryingLoadControlWordAndOperands)
{
    llvm::LLVMContext context;
    llvm::Module module("m", context);
    llvm::Type *i32 = llvm::Type::getInt32Ty(context);
    llvm::Function *f = llvm::Function::Create(
        llvm::FunctionType::get(llvm::Type::getVoidTy(context), {i32, i32, llvm::Type::getFloatTy(context)}, false),
        llvm::GlobalValue::ExternalLinkage, "f", module);
    llvm::IRBuilder<> builder(llvm::BasicBlock::Create(context, "entry", f));
    // The control word puts b above the low 16 bits of a. With a = 3 and b = 1 it is 1 << 16 | 3 =
    // 0x10003; with a = 0x12345 and b = 7 only 0x2345 of a is kept, giving 0x72345.
    struct Case {
        uint32_t a, b;
        llvm::Type *result;
        uint64_t control;
        const char *name;
    } cases[] = {
        {3, 1, llvm::FixedVectorType::get(llvm::Type::getFloatTy(context), 4), 0x10003, "llvm.drovane.1520.v4f32"},
        {2, 0, llvm::Type::getFloatTy(context), 2, "llvm.drovane.1520.f32"},
        // Only the low half of a is the mode.
        {0x12345, 7, llvm::Type::getHalfTy(context), 0x72345, "llvm.drovane.1520.f16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        llvm::CallInst *call =
            vexa::vexa_emit_intrinsic_1520(builder, module, c.result, c.a, c.b, f->getArg(0), f->getArg(1));
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->getCalledFunction()->getName(), c.name);
        EXPECT_EQ(call->getType(), c.result);
        ASSERT_EQ(call->arg_size(), 3u);
        auto *control = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0));
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->getType()->isIntegerTy(64));
        EXPECT_EQ(control->getZExtValue(), c.control);
        EXPECT_EQ(call->getArgOperand(1), f->getArg(0)) << "the sample value";
        EXPECT_EQ(call->getArgOperand(2), f->getArg(1)) << "the address";
    }
    // A float address, or an integer result, makes no call.
    const size_t before = f->getEntryBlock().size();
    EXPECT_EQ(vexa::vexa_emit_intrinsic_1520(builder, module, llvm::Type::getFloatTy(context), 3, 1, f->getArg(0),
                                             f->getArg(2)),
              nullptr);
    EXPECT_EQ(vexa::vexa_emit_intrinsic_1520(builder, module, i32, 3, 1, f->getArg(0), f->getArg(1)), nullptr);
    // The block has not grown, so a refused request leaves no half-built instruction behind.
    EXPECT_EQ(f->getEntryBlock().size(), before);
    // The block needs a terminator before the verifier sees it.
    builder.CreateRetVoid();
    std::string errors;
    llvm::raw_string_ostream out(errors);
    // As with LLVM's own verifier, true means broken, and the reasons go to the stream.
    EXPECT_FALSE(vexa::intrinsic::verifyModule(module, &out)) << out.str();
}

} // namespace
