// Uniform loads replaced by FAU reads: word reads at offsets rounded down
// to 4, small elements sharing a word, the values put back per user (a
// direct element, the read word itself, a rebuilt vector) and one set of
// reads per insertion point.

#include "compiler/backend/passes/alloc/vexa_passes_uniform_rewrite.h"

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_ir.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/LLVMContext.h>

#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

// Each test parses an @f holding the load %x, calls the rewrite with an offset of its own, then
// inspects what reads() and returned() give. C is declared before M so that the module is
// destroyed before the context it lives in. F points into M and is valid only while M is.
struct Rewrite : testing::Test {
    LLVMContext C;
    std::unique_ptr<Module> M;
    Function *F = nullptr;

    // @f's body after the uniform load %x of type Ty; !0 is its symbol.
    void load(const std::string &Ty, const std::string &Body, const std::string &Extra = "")
    {
        // The overload suffix has to match the type, so it is derived rather than written by each
        // test: float gives llvm.drovane.1519.f32.
        std::string Name = "llvm.drovane.1519." + intrinsic::getMangledTypeStr(typeOf(Ty));
        // Body must end its last block with a terminator and return Ty. %c lets a body branch, and
        // %other lets it return something that does not use %x. The i32 8 in the call is not the
        // offset under test, which each test passes to the rewrite itself.
        M = parseIR(C, "declare " + Ty + " @" + Name + "(i32, i32, i32, metadata)\n" + Extra + "define " + Ty +
                           " @f(i1 %c, " + Ty + " %other) {\nentry:\n  %x = call " + Ty + " @" + Name +
                           "(i32 0, i32 8, i32 0, metadata !0)\n" + Body + "}\n!0 = !{}\n");
        ASSERT_NE(M, nullptr);
        F = M->getFunction("f");
    }
    Type *typeOf(const std::string &Ty)
    {
        // The throwaway module is only a way to parse the type text. The Type belongs to C, so it
        // stays valid after T is gone.
        std::unique_ptr<Module> T = parseIR(C, "declare " + Ty + " @t()\n");
        return T ? T->getFunction("t")->getReturnType() : nullptr;
    }
    // Looked up afresh by name, which also works after a rewrite: the load loses users but stays
    // in the block.
    Instruction *x() { return findInst(*F, "x"); }
    // The FAU reads of @f, in order, with their offsets.
    std::vector<CallInst *> reads()
    {
        // Matching by intrinsic ID instead of by full name counts reads of every result type, and
        // also those through a declaration with an extra suffix such as ".old".
        std::vector<CallInst *> Reads;
        for (BasicBlock &BB : *F)
            for (Instruction &I : BB)
                if (auto *Call = dyn_cast<CallInst>(&I))
                    if (intrinsic::lookupIntrinsicID(Call->getCalledFunction()->getName()) ==
                        intrinsic::drovane_read_fau)
                        Reads.push_back(Call);
        return Reads;
    }
    static std::string typeText(Type *T)
    {
        std::string S;
        raw_string_ostream(S) << *T;
        return S;
    }
    // The cast asserts that operand 0, the offset, is a constant integer.
    static uint64_t offsetOf(CallInst *Read) { return cast<ConstantInt>(Read->getArgOperand(0))->getZExtValue(); }
    void verified()
    {
        std::string Errors;
        raw_string_ostream OS(Errors);
        // verifyModule returns true for a broken module, hence EXPECT_FALSE.
        EXPECT_FALSE(verifyModule(*M, &OS)) << OS.str();
    }
};

TEST_F(Rewrite, AFloatIsReadFromTheWordBelowItsOffset)
{
    load("float", "  ret float %x\n");
    // Offset 6 is not a multiple of 4; rounded down it gives the word at 4.
    rewriteLoadAsFAUReadAt(x(), 6);
    std::vector<CallInst *> Reads = reads();
    ASSERT_EQ(Reads.size(), 1u);
    EXPECT_EQ(offsetOf(Reads[0]), 4u);
    EXPECT_TRUE(Reads[0]->getType()->isFloatTy());
    EXPECT_EQ(returned(*F), Reads[0]);
    // The rewrite moves the users over and leaves the load in place, so a missing use is checked
    // here, not a missing instruction.
    EXPECT_TRUE(x()->use_empty());
    EXPECT_EQ(Reads[0]->getName(), "");
    verified();
}

TEST_F(Rewrite, HalvesShareWordReadsAndAreInsertedBack)
{
    load("<4 x half>", "  ret <4 x half> %x\n");
    // The halves lie at 8, 10, 12 and 14. The first two round down to word 8 and the last two to
    // word 12, so two reads serve four elements.
    rewriteLoadAsFAUReadAt(x(), 8);
    std::vector<CallInst *> Reads = reads();
    ASSERT_EQ(Reads.size(), 2u);
    EXPECT_EQ(offsetOf(Reads[0]), 8u);
    EXPECT_EQ(offsetOf(Reads[1]), 12u);
    EXPECT_EQ(typeText(Reads[0]->getType()), "<2 x half>");
    // Four extracts at 0, 1, 0, 1 feeding an insert chain 0 to 3.
    Value *V = returned(*F);
    // Walks the chain backwards from the returned value, since the last insert is the outermost.
    // At I = 3 the element comes from Reads[1], index 1; at I = 1 it comes from Reads[0], index 1.
    // Operand 0 then leads to the insert before.
    for (int I = 3; I >= 0; --I) {
        auto *Insert = dyn_cast<InsertElementInst>(V);
        ASSERT_NE(Insert, nullptr) << I;
        EXPECT_EQ(cast<ConstantInt>(Insert->getOperand(2))->getZExtValue(), unsigned(I));
        auto *Extract = cast<ExtractElementInst>(Insert->getOperand(1));
        EXPECT_EQ(Extract->getVectorOperand(), Reads[I / 2]);
        EXPECT_EQ(cast<ConstantInt>(Extract->getIndexOperand())->getZExtValue(), unsigned(I % 2));
        V = Insert->getOperand(0);
    }
    EXPECT_TRUE(isa<UndefValue>(V));
    verified();
}

TEST_F(Rewrite, AWordOfTwoHalvesIsUsedItself)
{
    load("<2 x half>", "  ret <2 x half> %x\n");
    // Both halves lie in word 8 and the read already has the load's type, so the return uses it
    // with no extracts or inserts between.
    rewriteLoadAsFAUReadAt(x(), 8);
    std::vector<CallInst *> Reads = reads();
    ASSERT_EQ(Reads.size(), 1u);
    EXPECT_EQ(returned(*F), Reads[0]);
    verified();
}

TEST_F(Rewrite, AnExtractUserTakesItsElementDirectly)
{
    // %e takes an element that exists and %w one past the four. Returning %other keeps the two
    // extracts as the only users of %x.
    load("<4 x float>", "  %e = extractelement <4 x float> %x, i32 2\n  %y = fadd float %e, 1.0\n"
                        "  %w = extractelement <4 x float> %x, i32 7\n  %z = fadd float %w, %y\n"
                        "  ret <4 x float> %other\n");
    rewriteLoadAsFAUReadAt(x(), 16);
    std::vector<CallInst *> Reads = reads();
    // Both users share the point after the load: one read per element.
    ASSERT_EQ(Reads.size(), 4u);
    auto *Y = cast<Instruction>(findInst(*F, "y"));
    // The four floats are read at 16, 20, 24 and 28, so element 2 is the third read, at 24. The
    // fadd uses that read directly, bypassing %e.
    EXPECT_EQ(Y->getOperand(0), Reads[2]);
    EXPECT_EQ(offsetOf(Reads[2]), 24u);
    EXPECT_TRUE(findInst(*F, "e")->use_empty());
    // An index past the values reads from the rebuilt vector.
    auto *W = cast<ExtractElementInst>(findInst(*F, "w"));
    EXPECT_TRUE(isa<InsertElementInst>(W->getVectorOperand()));
    // The served extract keeps the load, itself without users.
    for (User *U : x()->users())
        EXPECT_TRUE(U == findInst(*F, "e") && U->use_empty());
    verified();
}

TEST_F(Rewrite, ReadsAreEmittedOncePerInsertionPoint)
{
    // %x has three users but two insertion points: %a and %b share one in their own block, while
    // the phi needs its value on the edge from entry.
    load("float", "  br i1 %c, label %other.block, label %join\n"
                  "other.block:\n  %a = fadd float %x, 1.0\n  %b = fmul float %x, %a\n  br label %join\n"
                  "join:\n  %p = phi float [ %x, %entry ], [ %b, %other.block ]\n  ret float %p\n");
    rewriteLoadAsFAUReadAt(x(), 0);
    std::vector<CallInst *> Reads = reads();
    ASSERT_EQ(Reads.size(), 2u);
    // The phi's read comes right after the load, the block's first.
    auto *P = cast<PHINode>(findInst(*F, "p"));
    // A phi must stay at the head of its block, so its read cannot go just before it; it has to be
    // available in the incoming block.
    EXPECT_EQ(P->getIncomingValueForBlock(&F->getEntryBlock()), x()->getNextNode());
    BasicBlock *Other = findInst(*F, "a")->getParent();
    // The read is the only instruction ahead of %a, and %b uses the same one.
    EXPECT_EQ(&Other->front(), findInst(*F, "a")->getPrevNode());
    EXPECT_EQ(findInst(*F, "a")->getOperand(0), &Other->front());
    EXPECT_EQ(findInst(*F, "b")->getOperand(0), &Other->front());
    EXPECT_TRUE(x()->use_empty());
    verified();
}

TEST_F(Rewrite, ReadsCarryTheDebugLocationOfTheirPoint)
{
    // Written out instead of going through load(), because the function and its instructions need
    // !dbg attachments. The symbol is !9 here since PassesDebugInfo already defines !0.
    M = parseIR(C, std::string("declare float @llvm.drovane.1519.f32(i32, i32, i32, metadata)\n"
                               "define float @f() !dbg !4 {\nentry:\n"
                               "  %x = call float @llvm.drovane.1519.f32(i32 0, i32 8, i32 0, metadata !9), !dbg !7\n"
                               "  %y = fadd float %x, 1.0, !dbg !8\n  ret float %y\n}\n!9 = !{}\n") +
                       PassesDebugInfo);
    ASSERT_NE(M, nullptr);
    F = M->getFunction("f");
    rewriteLoadAsFAUReadAt(x(), 0);
    std::vector<CallInst *> Reads = reads();
    ASSERT_EQ(Reads.size(), 1u);
    EXPECT_EQ(Reads[0]->getDebugLoc().getLine(), 3u);
    verified();
}

TEST_F(Rewrite, AnExistingReadDeclarationIsReused)
{
    // The declaration's name differs from the plain overload name, so the final check can tell
    // reuse from a newly added declaration.
    load("float", "  ret float %x\n", "declare float @llvm.drovane.1615.f32.old(i32)\n");
    rewriteLoadAsFAUReadAt(x(), 0);
    std::vector<CallInst *> Reads = reads();
    ASSERT_EQ(Reads.size(), 1u);
    EXPECT_EQ(Reads[0]->getCalledFunction()->getName(), "llvm.drovane.1615.f32.old");
}

TEST_F(Rewrite, NothingReadLeavesTheUsers)
{
    load("float", "  ret float %x\n");
    // Neither 0 nor 2 bytes cover a four-byte float, so there is no value to replace it with. The
    // second call can reuse %x because the first left it untouched.
    rewriteLoadAsFAURead(x(), 0, 0);
    rewriteLoadAsFAURead(x(), 0, 2);
    EXPECT_TRUE(reads().empty());
    EXPECT_EQ(returned(*F), x());
}

TEST_F(Rewrite, BytesShareTheirWord)
{
    load("<4 x i8>", "  ret <4 x i8> %x\n");
    // Bytes 5, 6 and 7 all round down to word 4, giving one read. A fourth byte, at 8, would fall
    // in the next word.
    rewriteLoadAsFAURead(x(), 5, 3);
    std::vector<CallInst *> Reads = reads();
    ASSERT_EQ(Reads.size(), 1u);
    EXPECT_EQ(offsetOf(Reads[0]), 4u);
    EXPECT_EQ(typeText(Reads[0]->getType()), "<4 x i8>");
    verified();
}

TEST(UniformByteCount, PointersAndSizes)
{
    LLVMContext C;
    EXPECT_EQ(vexa_uniform_byte_count(Type::getInt8PtrTy(C)), 8u);
    EXPECT_EQ(vexa_uniform_byte_count(Type::getHalfTy(C)), 2u);
    // Three floats count 12 bytes, with no padding to 16; i1 has no byte count and gives 0.
    EXPECT_EQ(vexa_uniform_byte_count(FixedVectorType::get(Type::getFloatTy(C), 3)), 12u);
    EXPECT_EQ(vexa_uniform_byte_count(Type::getInt1Ty(C)), 0u);
}

} // namespace
