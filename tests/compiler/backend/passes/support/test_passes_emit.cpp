// The intrinsic emitters shared with the translator: the control word of
// the varying load and its operands, and operands that do not fit.

#include "compiler/backend/passes/support/vexa_passes_emit.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace {

// Emits intrinsic calls into a one-block function and reads back the callee name, the operands and
// the types. The name carries the result type as a suffix, and small numbers travel packed in a
// constant operand, so both are compared with worked values. A request that does not fit gives a
// null call. Each test has a context and module of its own, and closes the block with a return
// before verifying, because a block without a terminator is not valid IR.
TEST(PassesEmit, VaryingLoadControlWordAndOperands)
{
    llvm::LLVMContext context;
    llvm::Module module("m", context);
    llvm::Type *i32 = llvm::Type::getInt32Ty(context);
    // The third parameter is a float only so that there is an operand of the wrong type to pass as
    // the address.
    llvm::Function *f = llvm::Function::Create(
        llvm::FunctionType::get(llvm::Type::getVoidTy(context), {i32, i32, llvm::Type::getFloatTy(context)}, false),
        llvm::GlobalValue::ExternalLinkage, "f", module);
    llvm::IRBuilder<> builder(llvm::BasicBlock::Create(context, "entry", f));
    // The control word is the low 16 bits of a, plus b shifted up by 16. For a = 3 and b = 1 that
    // is 0x10003; for a = 0x12345 and b = 7 it is 0x2345 + 0x70000 = 0x72345.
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
        // The operand is 64 bits wide although these values fit in 32, and the width is part of
        // the signature of the intrinsic.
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
    EXPECT_EQ(f->getEntryBlock().size(), before);
    builder.CreateRetVoid();
    std::string errors;
    llvm::raw_string_ostream out(errors);
    // The collected messages are printed only when the check fails.
    EXPECT_FALSE(vexa::intrinsic::verifyModule(module, &out)) << out.str();
}

// Where a number lands in the control word depends on the intrinsic. 1523 and 1528 put their one
// number in the high half, so 1 becomes 0x10000. 1527 puts its first number low and its second
// high, so 1 and 2 become 0x20001.
TEST(PassesEmit, InputReadControlWords)
{
    llvm::LLVMContext context;
    llvm::Module module("m", context);
    llvm::Type *i32 = llvm::Type::getInt32Ty(context);
    llvm::Type *f32 = llvm::Type::getFloatTy(context);
    llvm::Type *v2f32 = llvm::FixedVectorType::get(f32, 2);
    llvm::Type *v4i32 = llvm::FixedVectorType::get(i32, 4);
    llvm::Function *f =
        llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(context), {i32, i32}, false),
                               llvm::GlobalValue::ExternalLinkage, "f", module);
    llvm::IRBuilder<> builder(llvm::BasicBlock::Create(context, "entry", f));
    llvm::Value *x = f->getArg(0);
    llvm::Value *sample = f->getArg(1);
    // The calls are emitted while the table is initialised, so all of them are in the block before
    // the loop looks at the first.
    struct Case {
        llvm::CallInst *call;
        const char *name;
        uint64_t control;
        // Null marks an intrinsic whose sole operand is the control word, as with 1528; the
        // operand count is checked against it.
        llvm::Value *second;
    } cases[] = {
        {vexa::vexa_emit_intrinsic_1523(builder, module, v2f32, 1, x), "llvm.drovane.1523.v2f32", 0x10000, x},
        {vexa::vexa_emit_intrinsic_1523(builder, module, f32, 0, x), "llvm.drovane.1523.f32", 0, x},
        {vexa::vexa_emit_intrinsic_1525(builder, module, v4i32, 0, x), "llvm.drovane.1525.v4i32", 0, x},
        {vexa::vexa_emit_intrinsic_1529(builder, module, v4i32, 0, x), "llvm.drovane.1529.v4i32", 0, x},
        {vexa::vexa_emit_intrinsic_1527(builder, module, v2f32, 1, 2, sample), "llvm.drovane.1527.v2f32", 0x20001,
         sample},
        {vexa::vexa_emit_intrinsic_1527(builder, module, f32, 2, 0, sample), "llvm.drovane.1527.f32", 2, sample},
        {vexa::vexa_emit_intrinsic_1528(builder, module, f32, 1), "llvm.drovane.1528.f32", 0x10000, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the test on a null call, which the lines below would dereference.
        ASSERT_NE(c.call, nullptr);
        EXPECT_EQ(c.call->getCalledFunction()->getName(), c.name);
        auto *control = llvm::dyn_cast<llvm::ConstantInt>(c.call->getArgOperand(0));
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->getType()->isIntegerTy(64));
        EXPECT_EQ(control->getZExtValue(), c.control);
        ASSERT_EQ(c.call->arg_size(), c.second != nullptr ? 2u : 1u);
        if (c.second != nullptr) {
            EXPECT_EQ(c.call->getArgOperand(1), c.second);
        }
    }
    // 1529 reads integers only; 1527 and 1528 floats only.
    EXPECT_EQ(vexa::vexa_emit_intrinsic_1529(builder, module, f32, 0, x), nullptr);
    EXPECT_EQ(vexa::vexa_emit_intrinsic_1528(builder, module, i32, 0), nullptr);
    // A null result type is refused with a null call as well.
    EXPECT_EQ(vexa::vexa_emit_intrinsic_1527(builder, module, nullptr, 0, 0, sample), nullptr);
    builder.CreateRetVoid();
    std::string errors;
    llvm::raw_string_ostream out(errors);
    EXPECT_FALSE(vexa::intrinsic::verifyModule(module, &out)) << out.str();
}

// Kind and LOD mode together choose between 1647 and 1646. Kind 7 shows that neither is enough
// alone: modes 5 and 7 give 1647, mode 6 gives 1646, while mode 6 with kind 5 gives 1647 again.
TEST(PassesEmit, TextureCallsByKindAndLodMode)
{
    llvm::LLVMContext context;
    llvm::Module module("m", context);
    llvm::Type *i32 = llvm::Type::getInt32Ty(context);
    llvm::Type *f32 = llvm::Type::getFloatTy(context);
    llvm::Type *v4f32 = llvm::FixedVectorType::get(f32, 4);
    llvm::Function *f = llvm::Function::Create(
        llvm::FunctionType::get(llvm::Type::getVoidTy(context), {f32, f32, i32, i32, i32}, false),
        llvm::GlobalValue::ExternalLinkage, "f", module);
    llvm::IRBuilder<> builder(llvm::BasicBlock::Create(context, "entry", f));
    llvm::FastMathFlags fast;
    fast.setFast();
    // The builder puts its current flags on each floating-point call it makes, so without a reset
    // by the emitter the texture call would carry them. The flags stay set for the whole loop.
    builder.setFastMathFlags(fast);
    llvm::Value *args[] = {f->getArg(0), f->getArg(1), f->getArg(2), f->getArg(3), f->getArg(4)};
    struct Case {
        uint32_t kind, lod;
        const char *name;
    } cases[] = {
        {5, 6, "llvm.drovane.1647.v4f32.f32"}, {7, 5, "llvm.drovane.1647.v4f32.f32"},
        {7, 7, "llvm.drovane.1647.v4f32.f32"}, {7, 6, "llvm.drovane.1646.v4f32.f32"},
        {6, 5, "llvm.drovane.1646.v4f32.f32"}, {4, 7, "llvm.drovane.1646.v4f32.f32"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed first, so that fields the case does not set pack to a known value.
        vexa::VexaTextureParams params{};
        params.Kind = c.kind;
        params.LodMode = c.lod;
        params.SamplerIndex = -1;
        params.TextureIndex = 3;
        params.Format = 15;
        llvm::CallInst *call = vexa::vexa_emit_texture_call(builder, module, args, 5, "tex", v4f32, params);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->getCalledFunction()->getName(), c.name);
        // LLVM adds a number to a name already used in the function, so later calls are no longer
        // plain "tex"; the digits are cut before comparing.
        EXPECT_EQ(call->getName().rtrim("0123456789"), "tex");
        // The five arguments gain one constant, the packed descriptor, at index 2. What came
        // before it keeps its index and what follows moves up by one: args[2] is operand 3 and
        // args[4] is operand 5.
        ASSERT_EQ(call->arg_size(), 6u);
        auto *packed = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(2));
        ASSERT_NE(packed, nullptr);
        // Compared with the packing function itself, so this shows that the word reaches the call
        // unchanged, not how its bits are laid out.
        EXPECT_EQ(packed->getZExtValue(), vexa::vexa_texture_descriptor_pack(params));
        EXPECT_EQ(call->getArgOperand(0), args[0]);
        EXPECT_EQ(call->getArgOperand(3), args[2]);
        EXPECT_EQ(call->getArgOperand(5), args[4]);
        // The flags can be read because the float vector result makes the call a floating-point
        // operation; on an integer call this query would not be allowed.
        EXPECT_FALSE(call->getFastMathFlags().any()) << "cleared for the call";
    }
    EXPECT_TRUE(builder.getFastMathFlags().isFast()) << "restored after it";
    // Each parameter has a field of its own.
    vexa::VexaTextureParams a{};
    // Each pair gives the same value to two different fields and leaves the rest zero. If the two
    // fields shared the same bits, the packed words would be equal.
    vexa::VexaTextureParams b{};
    a.SamplerIndex = -1;
    b.TextureIndex = -1;
    EXPECT_NE(vexa::vexa_texture_descriptor_pack(a), vexa::vexa_texture_descriptor_pack(b));
    // Both are cleared again, since the -1 left from the first pair would make the words differ
    // whatever the second pair does.
    a = {};
    a.Projective = 1;
    b = {};
    b.Multisample = 1;
    EXPECT_NE(vexa::vexa_texture_descriptor_pack(a), vexa::vexa_texture_descriptor_pack(b));
    // Too few arguments, or a sampler that is not a word.
    vexa::VexaTextureParams params{};
    // The count is passed apart from the array, so 3 hides the last two arguments even though the
    // array holds five.
    EXPECT_EQ(vexa::vexa_emit_texture_call(builder, module, args, 3, "", v4f32, params), nullptr);
    // The third entry is a float here, where the accepted calls above pass an i32.
    llvm::Value *bad[] = {args[0], args[1], args[0], args[3]};
    EXPECT_EQ(vexa::vexa_emit_texture_call(builder, module, bad, 4, "", v4f32, params), nullptr);
    builder.CreateRetVoid();
    std::string errors;
    llvm::raw_string_ostream out(errors);
    EXPECT_FALSE(vexa::intrinsic::verifyModule(module, &out)) << out.str();
}

} // namespace
