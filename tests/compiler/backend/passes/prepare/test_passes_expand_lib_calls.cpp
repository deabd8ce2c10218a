// VexaExpandLibCalls: memcpy, memmove and memset calls become loops that
// compute what the calls did (LLVM's interpreter runs both forms); other
// memory intrinsics and unused declarations stay.

#include "compiler/backend/passes/prepare/vexa_passes_expand_lib_calls.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <gtest/gtest.h>

using namespace llvm;

namespace {

// Each test module starts with this text, so a module holds all five declarations even when its
// functions call one of them or none. The two-pointer names spell out the address spaces, and the
// p1i8 form is the one that writes to address space 1. The element-atomic memcpy ends in an i32
// element size where the others end in the i1 volatile flag.
const char Declarations[] = R"(
declare void @llvm.memcpy.p0i8.p0i8.i64(i8*, i8*, i64, i1)
declare void @llvm.memmove.p0i8.p0i8.i64(i8*, i8*, i64, i1)
declare void @llvm.memmove.p1i8.p0i8.i64(i8 addrspace(1)*, i8*, i64, i1)
declare void @llvm.memset.p0i8.i64(i8*, i8, i64, i1)
declare void @llvm.memcpy.element.unordered.atomic.p0i8.p0i8.i64(i8*, i8*, i64, i32)
)";

// Two private 16-byte arrays: the source holds 0x0706050403020100 and
// 0x0F0E0D0C0B0A0908; @copy returns the two words of the destination
// combined, after a memcpy of %n bytes.
const char Copy[] = R"(
define i64 @copy(i64 %n) {
  %src = alloca [2 x i64]
  %dst = alloca [2 x i64]
  %s0 = getelementptr [2 x i64], [2 x i64]* %src, i64 0, i64 0
  %s1 = getelementptr [2 x i64], [2 x i64]* %src, i64 0, i64 1
  %d0 = getelementptr [2 x i64], [2 x i64]* %dst, i64 0, i64 0
  %d1 = getelementptr [2 x i64], [2 x i64]* %dst, i64 0, i64 1
  store i64 506097522914230528, i64* %s0
  store i64 1084818905618843912, i64* %s1
  store i64 0, i64* %d0
  store i64 0, i64* %d1
  %sb = bitcast [2 x i64]* %src to i8*
  %db = bitcast [2 x i64]* %dst to i8*
  call void @llvm.memcpy.p0i8.p0i8.i64(i8* %db, i8* %sb, i64 COPYLEN, i1 false)
  %w0 = load i64, i64* %d0
  %w1 = load i64, i64* %d1
  %x = xor i64 %w0, %w1
  %r = add i64 %x, %w1
  ret i64 %r
}
)";

// Length is pasted in as operand text, so "16" gives a constant length and "%n" makes the
// function's own argument the length. The 7 is the length of the word COPYLEN, which must stay in
// Copy: without it find returns npos and replace throws.
std::string copyIR(const char *Length)
{
    std::string IR = std::string(Declarations) + Copy;
    IR.replace(IR.find("COPYLEN"), 7, Length);
    return IR;
}

// Bodies alone are searched, because the intrinsic's declaration may outlive its last call. The
// element-atomic memcpy has an intrinsic ID of its own and isn't counted under Intrinsic::memcpy.
unsigned callsOf(Module &M, Intrinsic::ID Id)
{
    unsigned N = 0;
    for (Function &F : M)
        if (!F.isDeclaration())
            N += countInsts(F, [Id](Instruction &I) {
                auto *Call = dyn_cast<IntrinsicInst>(&I);
                return Call != nullptr && Call->getIntrinsicID() == Id;
            });
    return N;
}

// A branch back to its own block or an earlier one.
bool hasLoop(Function &F)
{
    // Blocks are visited in layout order and each is entered before its successors are looked at,
    // so a block that branches to itself counts. The functions checked start as one straight
    // block, so a loop found after the run came from the pass.
    SmallPtrSet<BasicBlock *, 8> Seen;
    for (BasicBlock &B : F) {
        Seen.insert(&B);
        for (BasicBlock *Succ : successors(&B))
            if (Seen.count(Succ))
                return true;
    }
    return false;
}

// The interpreter takes the module over, so it gets a clone and M can be run before the pass,
// after it and with several arguments. The argument is always 64 bits wide, which is why @set and
// one @move take an i64 they don't use.
uint64_t run(const Module &M, const char *Function, uint64_t Arg)
{
    GenericValue In;
    In.IntVal = APInt(64, Arg);
    return interpret(CloneModule(M), Function, {In}).IntVal.getZExtValue();
}

TEST(PassesExpandLibCalls, SixteenByteCopyBecomesALoop)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, copyIR("16"));
    ASSERT_NE(M, nullptr);
    // The xor of the two words is 0x0808080808080808, and adding the second word gives
    // 0x1716151413121110. The xor alone would be the same with the words swapped; the added word
    // tells them apart.
    const uint64_t Expected = (0x0706050403020100ull ^ 0x0F0E0D0C0B0A0908ull) + 0x0F0E0D0C0B0A0908ull;
    // Run before the pass, this ties Expected to what the memcpy itself does, so the last check
    // compares the loop with the call and not just with a constant.
    EXPECT_EQ(run(*M, "copy", 0), Expected);
    PassesRun Run = runPasses(*M, {"vexa-expand-lib-calls"});
    ASSERT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    EXPECT_EQ(callsOf(*M, Intrinsic::memcpy), 0u);
    EXPECT_TRUE(hasLoop(*M->getFunction("copy")));
    // The declaration stays, without uses.
    ASSERT_NE(M->getFunction("llvm.memcpy.p0i8.p0i8.i64"), nullptr);
    EXPECT_TRUE(M->getFunction("llvm.memcpy.p0i8.p0i8.i64")->use_empty());
    EXPECT_EQ(run(*M, "copy", 0), Expected);
}

TEST(PassesExpandLibCalls, RunTimeLengthCopiesThatMany)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, copyIR("%n"));
    ASSERT_NE(M, nullptr);
    ASSERT_TRUE(runPasses(*M, {"vexa-expand-lib-calls"}).Changed);
    EXPECT_EQ(callsOf(*M, Intrinsic::memcpy), 0u);
    const uint64_t Low = 0x0706050403020100ull;
    // The length is unknown to the pass here. Zero must leave the destination untouched, so the
    // loop needs a guard before its first copy; 3 ends inside the first word, 8 at its end and 16
    // at the end of the array.
    for (uint64_t Length : {0ull, 3ull, 8ull, 16ull}) {
        SCOPED_TRACE(Length);
        // For 3 bytes the mask is (1 << 24) - 1, which keeps 0x020100. From 8 bytes on the whole
        // word is taken, since a shift by 64 would be undefined.
        uint64_t W0 = Length >= 8 ? Low : Low & ((1ull << (8 * Length)) - 1);
        // This holds for the lengths listed, none of which ends inside the second word; one
        // between 8 and 16 would need a mask here too.
        uint64_t W1 = Length == 16 ? 0x0F0E0D0C0B0A0908ull : 0;
        EXPECT_EQ(run(*M, "copy", Length), (W0 ^ W1) + W1);
    }
}

// With %n = 2 the ranges overlap. A plain upward byte copy would read bytes it had already
// overwritten and give 0x0100010001000100, so the expected value also checks the direction of the
// move.
TEST(PassesExpandLibCalls, SetAndMoveInTwoFunctionsInOneRun)
{
    LLVMContext C;
    // @set fills 5 bytes of a zeroed word with 0xAB; @move shifts the
    // bytes 0..7 of the 16-byte source up by %n bytes (overlapping).
    std::unique_ptr<Module> M = parseIR(C, std::string(Declarations) + R"(
define i64 @set(i64 %unused) {
  %w = alloca i64
  store i64 0, i64* %w
  %b = bitcast i64* %w to i8*
  call void @llvm.memset.p0i8.i64(i8* %b, i8 171, i64 5, i1 false)
  %r = load i64, i64* %w
  ret i64 %r
}
define i64 @move(i64 %n) {
  %a = alloca [2 x i64]
  %a0 = getelementptr [2 x i64], [2 x i64]* %a, i64 0, i64 0
  %a1 = getelementptr [2 x i64], [2 x i64]* %a, i64 0, i64 1
  store i64 506097522914230528, i64* %a0
  store i64 0, i64* %a1
  %base = bitcast [2 x i64]* %a to i8*
  %to = getelementptr i8, i8* %base, i64 %n
  call void @llvm.memmove.p0i8.p0i8.i64(i8* %to, i8* %base, i64 8, i1 false)
  %r = load i64, i64* %a0
  ret i64 %r
}
)");
    ASSERT_NE(M, nullptr);
    PassesRun Run = runPasses(*M, {"vexa-expand-lib-calls"});
    ASSERT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    EXPECT_EQ(callsOf(*M, Intrinsic::memset), 0u);
    EXPECT_EQ(callsOf(*M, Intrinsic::memmove), 0u);
    // 171 is 0xAB, and five bytes of it fill the low 40 bits of the word; the upper three bytes
    // keep the zero stored before.
    EXPECT_EQ(run(*M, "set", 0), 0xABABABABABull);
    // Moved up by two bytes: the low two bytes stay, the rest is shifted.
    EXPECT_EQ(run(*M, "move", 2), 0x0504030201000100ull);
    // Moved by zero: unchanged.
    EXPECT_EQ(run(*M, "move", 0), 0x0706050403020100ull);
}

// Pointers to different address spaces have different types, so IR can't compare them without a
// cast, and the direction check of an overlapping move needs such a comparison.
TEST(PassesExpandLibCalls, MoveBetweenAddressSpacesVerifies)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, std::string(Declarations) + R"(
@g = addrspace(1) global i64 0
define i64 @move(i64 %unused) {
  %w = alloca i64
  store i64 81985529216486895, i64* %w
  %b = bitcast i64* %w to i8*
  call void @llvm.memmove.p1i8.p0i8.i64(i8 addrspace(1)* bitcast (i64 addrspace(1)* @g to i8 addrspace(1)*), i8* %b, i64 8, i1 false)
  %r = load i64, i64 addrspace(1)* @g
  ret i64 %r
}
)");
    ASSERT_NE(M, nullptr);
    PassesRun Run = runPasses(*M, {"vexa-expand-lib-calls"});
    ASSERT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    EXPECT_EQ(callsOf(*M, Intrinsic::memmove), 0u);
    // The stored decimal constant is this value. @g starts at 0, so the result can only come from
    // the bytes moved.
    EXPECT_EQ(run(*M, "move", 0), 0x0123456789ABCDEFull);
}

// Body is appended to Declarations, so an empty one still gives a module with unused declarations.
struct Unchanged {
    const char *Name;
    const char *Body;
};

TEST(PassesExpandLibCalls, NothingToExpand)
{
    const Unchanged Cases[] = {
        {"no memory intrinsics", "define void @f() {\n ret void\n}\n"},
        {"only unused declarations", ""},
        {"element-atomic memcpy", R"(
define void @f(i8* %d, i8* %s) {
  call void @llvm.memcpy.element.unordered.atomic.p0i8.p0i8.i64(i8* align 4 %d, i8* align 4 %s, i64 16, i32 4)
  ret void
}
)"},
    };
    for (const Unchanged &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        expectUnchanged(std::string(Declarations) + Case.Body, "vexa-expand-lib-calls");
    }
}

TEST(PassesExpandLibCalls, UnderTheTestTarget)
{
    // The memcpy lowering asks the target's TTI for the declaration.
    PassesTestTargetMachine TM;
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, copyIR("16"));
    ASSERT_NE(M, nullptr);
    // The target machine is passed by address and so has to live through the run. The other tests
    // here run without one, which covers the pass both ways.
    PassesRun Run = runPasses(*M, {"vexa-expand-lib-calls"}, &TM);
    ASSERT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    EXPECT_EQ(run(*M, "copy", 0), (0x0706050403020100ull ^ 0x0F0E0D0C0B0A0908ull) + 0x0F0E0D0C0B0A0908ull);
}

} // namespace
