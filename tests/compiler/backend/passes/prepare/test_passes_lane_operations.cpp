// The lane operations of the pre-selection rewrites: the lanes an index can
// take, the one lane of a mask, dead-index deletion, address-space-2
// offsets as 32-bit adds, and the narrowing of vector loads and Drovane
// load intrinsics to their used lanes; the function verifies after each.

#include "compiler/backend/passes/prepare/vexa_passes_preisel.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_ir.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/PatternMatch.h>

#include <gtest/gtest.h>

using namespace llvm;
using namespace vexa;
using namespace llvm::PatternMatch;

namespace {

// Bit L of a lane set means that the index may name lane L of an N-lane vector. %odd merges the
// constants 1 and 3 and gets just those two lanes. %mixed joins 1 with a value that is 0 or 2, and
// its set comes out as 0 to 3, wider than the three values it can take.
TEST(PassesLaneOperations, PossibleLanesKeepPhiConstantsBesideKnownBits)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, R"(define void @f(i32 %x, i1 %c) {
entry:
 %low = and i32 %x, 2
 br i1 %c, label %a, label %j
a:
 br label %j
j:
 %odd = phi i32 [ 1, %entry ], [ 3, %a ]
 %mixed = phi i32 [ 1, %entry ], [ %low, %a ]
 %even = shl i32 %x, 1
 ret void
})");
    ASSERT_TRUE(M);
    Function &F = *M->getFunction("f");
    const struct {
        const char *Name;
        unsigned N;
        uint32_t Lanes;
    } Cases[] = {
        {"odd", 4, 0b1010},
        // 1 and (x & 2): the known bits leave lanes 0 to 3.
        {"mixed", 8, 0x0F},
        {"even", 4, 0b0101},
        {"low", 4, 0b0101},
        {"x", 4, 0b1111},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Value *Index = std::string(Case.Name) == "x" ? static_cast<Value *>(F.getArg(0)) : findInst(F, Case.Name);
        // 99 (0b1100011) equals none of the expected sets, so a call that leaves the output
        // unwritten fails the check.
        uint32_t Lanes = 99;
        drovane_possible_lanes(Lanes, Index, M->getDataLayout(), Case.N);
        EXPECT_EQ(Lanes, Case.Lanes);
    }
}

TEST(PassesLaneOperations, OneLaneOfAWideMaskAndDeadIndexes)
{
    LLVMContext C;
    Type *I16 = Type::getInt16Ty(C);
    // Bit 40 lies past the low 32 bits, so a mask cut to 32 bits would look empty here. The result
    // is the lane number as a constant of the requested integer type.
    ConstantInt *Lane = drovane_single_possible_lane(uint64_t(1) << 40, I16);
    ASSERT_NE(Lane, nullptr);
    EXPECT_EQ(Lane->getType(), I16);
    EXPECT_EQ(Lane->getZExtValue(), 40u);
    EXPECT_EQ(drovane_single_possible_lane((uint64_t(1) << 40) | 1, I16), nullptr);
    // Mask 4 does name one lane, lane 2, but a float type cannot hold an integer constant, so the
    // answer is null again.
    EXPECT_EQ(drovane_single_possible_lane(4, Type::getFloatTy(C)), nullptr);

    std::unique_ptr<Module> M = parseIR(C, R"(define i32 @f(i32 %x) {
 %a = add i32 %x, 1
 %dead = shl i32 %a, 2
 %kept = mul i32 %x, 3
 ret i32 %kept
})");
    ASSERT_TRUE(M);
    Function &F = *M->getFunction("f");
    // The refusals are checked while the function still has its four instructions: %kept is used
    // by the return, and an argument is not an instruction that could be deleted.
    EXPECT_FALSE(drovane_delete_if_dead(findInst(F, "kept")));
    EXPECT_FALSE(drovane_delete_if_dead(F.getArg(0)));
    // Deleting %dead removes the last use of %a, so deletion goes on to the operand; the multiply
    // and the return are what is left.
    EXPECT_TRUE(drovane_delete_if_dead(findInst(F, "dead")));
    EXPECT_EQ(F.getInstructionCount(), 2u) << "the add died with the shift";
    EXPECT_VERIFIES(F);
}

struct GepCase {
    const char *Name;
    // Text put ahead of the declarations. When it is empty, the default data layout applies, with
    // 64-bit pointers.
    const char *Layout;
    // Defines %g and uses it.
    const char *Body;
    bool Rewritten;
    uint64_t Offset;
};

TEST(PassesLaneOperations, AddressSpace2OffsetsAddToTheLowWord)
{
    // One <4 x float> is 16 bytes. The array in the struct starts at byte 4 and its element 3 is 6
    // bytes further, giving 10. Two i32 backwards are -8, which is 0xFFFFFFF8 modulo 2^32, and
    // five i32 are 20. The refused cases have another address space, an index known only at run
    // time, or a vector of pointers.
    const GepCase Cases[] = {
        {"offset 16", "",
         "%g = getelementptr <4 x float>, <4 x float> addrspace(2)* %v4, i64 1\n"
         " call void (...) @use(<4 x float> addrspace(2)* %g)",
         true, 16},
        {"struct field", "",
         "%g = getelementptr {i32, [4 x i16]}, {i32, [4 x i16]} addrspace(2)* %s, i32 0, i32 1, i32 3\n"
         " call void (...) @use(i16 addrspace(2)* %g)",
         true, 10},
        {"negative", "",
         "%g = getelementptr i32, i32 addrspace(2)* %p, i64 -2\n call void (...) @use(i32 addrspace(2)* %g)", true,
         0xFFFFFFF8u},
        {"32-bit pointers", "target datalayout = \"p2:32:32\"\n",
         "%g = getelementptr i32, i32 addrspace(2)* %p, i32 5\n call void (...) @use(i32 addrspace(2)* %g)", true, 20},
        {"address space 1", "",
         "%g = getelementptr i32, i32 addrspace(1)* %q, i64 3\n call void (...) @use(i32 addrspace(1)* %g)", false, 0},
        {"computed index", "",
         "%g = getelementptr i32, i32 addrspace(2)* %p, i64 %i\n call void (...) @use(i32 addrspace(2)* %g)", false, 0},
        {"vector of pointers", "",
         "%g = getelementptr i32, <2 x i32 addrspace(2)*> %v, <2 x i64> <i64 1, i64 2>\n"
         " call void (...) @use(<2 x i32 addrspace(2)*> %g)",
         false, 0},
    };
    for (const GepCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        LLVMContext C;
        std::string IR = std::string(Case.Layout) +
                         "declare void @use(...)\n"
                         "define void @f(i32 addrspace(2)* %p, <4 x float> addrspace(2)* %v4, {i32, [4 x i16]} "
                         "addrspace(2)* %s, i32 addrspace(1)* %q, i64 %i, <2 x i32 addrspace(2)*> %v) {\n " +
                         Case.Body + "\n ret void\n}\n";
        std::unique_ptr<Module> M = parseIR(C, IR);
        ASSERT_TRUE(M);
        Function &F = *M->getFunction("f");
        auto *G = cast<GetElementPtrInst>(findInst(F, "g"));
        // The rewrite redirects the users of the GEP but leaves the GEP itself in place, so the
        // checks below can still ask it for its type and base pointer.
        ASSERT_EQ(drovane_rewrite_as2_gep(G), Case.Rewritten);
        EXPECT_VERIFIES(F);
        if (!Case.Rewritten) {
            EXPECT_FALSE(G->use_empty());
            continue;
        }
        ASSERT_TRUE(G->use_empty());
        Value *Result = nullptr;
        for (Instruction &I : instructions(F))
            if (auto *Use = dyn_cast<CallInst>(&I))
                Result = Use->getArgOperand(0);
        ASSERT_NE(Result, nullptr);
        EXPECT_EQ(Result->getType(), G->getType());
        // inttoptr(bitcast(insertelement(Pair, add(extract(Pair, 0), Off), 0)))
        // with Pair = bitcast(ptrtoint of the pointer to i64).
        Value *Pair, *Pair2, *Low;
        ConstantInt *Off;
        ASSERT_TRUE(match(Result, m_IntToPtr(m_BitCast(m_Value(Pair2)))));
        // Pair has to be bound in a match of its own, because m_Specific(Pair) in the next
        // statement copies the pointer when the matcher is built.
        ASSERT_TRUE(match(Pair2, m_InsertElt(m_Value(Pair), m_Value(Low), m_SpecificInt(0))));
        // The add reads lane 0 of the same Pair that the insert writes back to, so the high word
        // passes through unchanged.
        ASSERT_TRUE(match(Low, m_Add(m_ExtractElt(m_Specific(Pair), m_SpecificInt(0)), m_ConstantInt(Off))));
        EXPECT_EQ(Off->getZExtValue(), Case.Offset);
        EXPECT_EQ(Pair->getType(), FixedVectorType::get(Type::getInt32Ty(C), 2));
        EXPECT_TRUE(match(Pair, m_BitCast(m_PtrToInt(m_Specific(G->getPointerOperand())))));
        EXPECT_TRUE(cast<Instruction>(Pair)->getOperand(0)->getType()->isIntegerTy(64));
        // Wrap flags would be wrong for a negative offset: a low word of 16 plus 0xFFFFFFF8 wraps
        // to 8, and under nuw that sum would be poison.
        EXPECT_FALSE(cast<BinaryOperator>(Low)->hasNoUnsignedWrap());
        EXPECT_FALSE(cast<BinaryOperator>(Low)->hasNoSignedWrap());
    }
}

// What a narrowed load or call became.
struct Narrowed {
    // The new load or call, of this type.
    const char *Type;
    // Byte offset of a load's address (through a GEP on i8), or a call's
    // second argument (a 1518 call's offset, advanced past skipped lanes).
    uint64_t Offset;
    // A load's alignment.
    uint64_t Align;
    // Rebuilt by an insert at this lane (-1: by a shuffle with Mask).
    int InsertLane;
    std::vector<int> Mask;
    // The narrow vector taken apart as this type before the shuffle.
    const char *BitcastTo;
};

struct NarrowCase {
    const char *Name;
    const char *Body;
    // Copied into the state's flag. In the table it widens a one-lane i32 call result to two lanes
    // and leaves a one-lane float result alone.
    bool HwIssue;
    bool Changed;
    // Read when Changed is true; refused cases leave it empty, with a null Type that must not be
    // compared.
    Narrowed Want;
};

// Types belong to an LLVMContext and each case makes its own, so the table holds type names and
// the comparison is done on printed text.
std::string typeText(Type *T)
{
    std::string Text;
    raw_string_ostream OS(Text);
    T->print(OS);
    return OS.str();
}

TEST(PassesLaneOperations, VectorLoadsReadOnlyTheirUsedLanes)
{
    const char *Declarations = R"(
declare <4 x i32> @llvm.drovane.1525.v4i32(i64, i32)
declare <4 x i32> @llvm.drovane.1518.v4i32(i32, i32, i32)
declare <4 x float> @llvm.drovane.1520.v4f32(i64, i32, i32)
declare void @use(...)
!0 = !{}
)";
    // A narrowed load starts at the first used lane and ends at the last. Lane 2 of <4 x float> is
    // at byte 2 * 4 = 8, where a 16-byte alignment drops to 8. Lanes 1 to 3 of <4 x i32> become
    // three lanes at byte 4, aligned to 4. Five i8 lanes are rounded up to six bytes and read as
    // three i16. The 1525 call still starts at lane 0, so using lane 2 alone asks for three lanes,
    // while 1518 can skip lanes: its offset 16 becomes 16 + 2 * 4 = 24.
    const NarrowCase Cases[] = {
        {"<4 x float> lane 2",
         R"(%v = load <4 x float>, <4 x float>* %p, align 16, !invariant.load !0
 %e = extractelement <4 x float> %v, i32 2
 call void (...) @use(float %e))",
         false,
         true,
         {"float", 8, 8, 2, {}, nullptr}},
        {"<4 x float> lane 1 of an 8-aligned load",
         R"(%v = load <4 x float>, <4 x float>* %p, align 8
 %e = extractelement <4 x float> %v, i32 1
 call void (...) @use(float %e))",
         false,
         true,
         {"float", 4, 4, 1, {}, nullptr}},
        {"<8 x i8> lanes 0-4",
         R"(%v = load <8 x i8>, <8 x i8>* %q, align 8
 %s = shufflevector <8 x i8> %v, <8 x i8> undef, <5 x i32> <i32 0, i32 1, i32 2, i32 3, i32 4>
 call void (...) @use(<5 x i8> %s))",
         false,
         true,
         {"<3 x i16>", 0, 8, -1, {0, 1, 2, 3, 4, -1, -1, -1}, "<6 x i8>"}},
        {"<4 x i32> lanes 1-3",
         R"(%v = load <4 x i32>, <4 x i32> addrspace(1)* %r, align 16
 %s = shufflevector <4 x i32> %v, <4 x i32> undef, <3 x i32> <i32 1, i32 3, i32 2>
 call void (...) @use(<3 x i32> %s))",
         false,
         true,
         {"<3 x i32>", 4, 4, -1, {-1, 0, 1, 2}, nullptr}},
        {"<2 x double> lane 1",
         R"(%v = load <2 x double>, <2 x double>* %d, align 16
 %e = extractelement <2 x double> %v, i32 1
 call void (...) @use(double %e))",
         false,
         true,
         {"double", 8, 8, 1, {}, nullptr}},
        {"<4 x i32> intrinsic lane 0, hw issue",
         R"(%v = call <4 x i32> @llvm.drovane.1525.v4i32(i64 0, i32 1)
 %e = extractelement <4 x i32> %v, i32 0
 call void (...) @use(i32 %e))",
         true,
         true,
         {"<2 x i32>", 1, 0, -1, {0, -1, -1, -1}, nullptr}},
        {"<4 x i32> intrinsic lane 0",
         R"(%v = call <4 x i32> @llvm.drovane.1525.v4i32(i64 0, i32 1)
 %e = extractelement <4 x i32> %v, i32 0
 call void (...) @use(i32 %e))",
         false,
         true,
         {"i32", 1, 0, 0, {}, nullptr}},
        {"<4 x i32> intrinsic lane 2 from lane 0",
         R"(%v = call <4 x i32> @llvm.drovane.1525.v4i32(i64 0, i32 1)
 %e = extractelement <4 x i32> %v, i32 2
 call void (...) @use(i32 %e))",
         true,
         true,
         {"<3 x i32>", 1, 0, -1, {0, 1, 2, -1}, nullptr}},
        {"<4 x float> interpolation lane 0, hw issue (not i32)",
         R"(%v = call <4 x float> @llvm.drovane.1520.v4f32(i64 0, i32 1, i32 2)
 %e = extractelement <4 x float> %v, i32 0
 call void (...) @use(float %e))",
         true,
         true,
         {"float", 1, 0, 0, {}, nullptr}},
        {"1518 lanes 2-3",
         R"(%v = call <4 x i32> @llvm.drovane.1518.v4i32(i32 0, i32 16, i32 0)
 %s = shufflevector <4 x i32> %v, <4 x i32> undef, <2 x i32> <i32 2, i32 3>
 call void (...) @use(<2 x i32> %s))",
         false,
         true,
         {"<2 x i32>", 24, 0, -1, {-1, -1, 0, 1}, nullptr}},
        {"<16 x float> all lanes",
         R"(%v = load <16 x float>, <16 x float>* %w, align 16
 call void (...) @use(<16 x float> %v))",
         false,
         false,
         {}},
        {"no lane used", R"(%v = load <4 x float>, <4 x float>* %p, align 16)", false, false, {}},
        {"volatile",
         R"(%v = load volatile <4 x float>, <4 x float>* %p, align 16
 %e = extractelement <4 x float> %v, i32 2
 call void (...) @use(float %e))",
         false,
         false,
         {}},
        {"lanes 0 and 3 of a call: all four lanes",
         R"(%v = call <4 x i32> @llvm.drovane.1525.v4i32(i64 0, i32 1)
 %s = shufflevector <4 x i32> %v, <4 x i32> undef, <2 x i32> <i32 0, i32 3>
 call void (...) @use(<2 x i32> %s))",
         true,
         false,
         {}},
        {"lanes narrower than a byte",
         R"(%v = load <16 x i1>, <16 x i1>* %b, align 2
 %e = extractelement <16 x i1> %v, i32 1
 call void (...) @use(i1 %e))",
         false,
         false,
         {}},
        {"vector of pointers",
         R"(%v = load <2 x i8*>, <2 x i8*>* %pp, align 16
 %e = extractelement <2 x i8*> %v, i32 1
 call void (...) @use(i8* %e))",
         false,
         false,
         {}},
    };
    for (const NarrowCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        LLVMContext C;
        std::string IR = std::string(Declarations) +
                         "define void @f(<4 x float>* %p, <8 x i8>* %q, <4 x i32> addrspace(1)* %r, <2 x double>* %d, "
                         "<16 x float>* %w, <2 x i8*>* %pp, <16 x i1>* %b) {\n " +
                         Case.Body + "\n ret void\n}\n";
        std::unique_ptr<Module> M = parseIR(C, IR);
        ASSERT_TRUE(M);
        Function &F = *M->getFunction("f");
        Instruction *Old = findInst(F, "v");
        // The ID is kept, not the name, because a narrower result type changes the type suffix of
        // an overloaded intrinsic's name.
        const intrinsic::ID OldId =
            isa<CallInst>(Old) ? intrinsic::lookupIntrinsicID(cast<CallInst>(Old)->getCalledFunction()->getName())
                               : intrinsic::not_intrinsic;
        DrovanePreISelState State;
        State.HwIssueGx01_8467 = Case.HwIssue;
        // The return value tells whether anything was rewritten. Lanes 0 and 3 of the 1525 call
        // stay as they are, because its leading lanes cannot be skipped and lane 3 is the last.
        ASSERT_EQ(drovane_narrow_vector_load(Old, State), Case.Changed);
        EXPECT_VERIFIES(F);
        if (!Case.Changed)
            continue;
        // The old instruction has lost its uses but is still in the block. It is erased here so
        // that the scan below cannot take it for the new one.
        ASSERT_TRUE(Old->use_empty());
        Old->eraseFromParent();
        EXPECT_VERIFIES(F);

        Instruction *New = nullptr;
        Value *Rebuilt = nullptr;
        for (Instruction &I : instructions(F)) {
            if ((isa<LoadInst>(I) || (isa<CallInst>(I) && cast<CallInst>(I).getCalledFunction()->getName() != "use")))
                New = &I;
            // The body may hold a shufflevector of its own, %s, which uses the rebuilt vector and
            // so comes after it. Keeping the first match picks the rebuilding instruction.
            if (isa<InsertElementInst>(I) || isa<ShuffleVectorInst>(I))
                Rebuilt = Rebuilt != nullptr ? Rebuilt : &I;
        }
        ASSERT_NE(New, nullptr);
        EXPECT_EQ(typeText(New->getType()), Case.Want.Type);
        if (auto *Load = dyn_cast<LoadInst>(New)) {
            EXPECT_EQ(Load->getAlign().value(), Case.Want.Align);
            // Stripping the outer casts exposes the i8 GEP, or the argument itself when the offset
            // is 0. The second strip then takes the base of the GEP back to the argument.
            Value *Address = Load->getPointerOperand()->stripPointerCasts();
            uint64_t Offset = 0;
            if (auto *G = dyn_cast<GetElementPtrInst>(Address)) {
                EXPECT_TRUE(G->getSourceElementType()->isIntegerTy(8));
                Offset = cast<ConstantInt>(G->getOperand(1))->getZExtValue();
                Address = G->getPointerOperand()->stripPointerCasts();
            }
            EXPECT_EQ(Offset, Case.Want.Offset);
            EXPECT_TRUE(isa<Argument>(Address));
            EXPECT_EQ(Load->getPointerAddressSpace(), Address->getType()->getPointerAddressSpace());
        } else {
            auto *Call = cast<CallInst>(New);
            EXPECT_EQ(intrinsic::lookupIntrinsicID(Call->getCalledFunction()->getName()), OldId);
            // For 1525 and 1520 the second argument must still be 1; for 1518 it carries the
            // advanced offset.
            auto *Second = dyn_cast<ConstantInt>(Call->getArgOperand(1));
            ASSERT_NE(Second, nullptr);
            EXPECT_EQ(Second->getZExtValue(), Case.Want.Offset);
        }
        if (Case.Name == std::string("<4 x float> lane 2")) {
            EXPECT_NE(New->getMetadata(LLVMContext::MD_invariant_load), nullptr) << "metadata taken over";
        }
        ASSERT_NE(Rebuilt, nullptr);
        // A one-lane read yields a scalar, put back by a single insert into undef, so the lanes
        // that were not read stay undefined.
        if (Case.Want.InsertLane >= 0) {
            EXPECT_TRUE(match(Rebuilt, m_InsertElt(m_Undef(), m_Specific(New), m_SpecificInt(Case.Want.InsertLane))))
                << printed(Rebuilt);
            continue;
        }
        auto *Shuffle = dyn_cast<ShuffleVectorInst>(Rebuilt);
        ASSERT_NE(Shuffle, nullptr) << printed(Rebuilt);
        EXPECT_EQ(std::vector<int>(Shuffle->getShuffleMask().begin(), Shuffle->getShuffleMask().end()), Case.Want.Mask);
        EXPECT_TRUE(isa<UndefValue>(Shuffle->getOperand(1)));
        Value *Source = Shuffle->getOperand(0);
        // A read done in wider elements is cast back before its lanes match the original ones: <3
        // x i16> becomes <6 x i8>, and the mask then picks bytes 0 to 4.
        if (Case.Want.BitcastTo != nullptr) {
            EXPECT_EQ(typeText(Source->getType()), Case.Want.BitcastTo);
            EXPECT_TRUE(match(Source, m_BitCast(m_Specific(New))));
        } else {
            EXPECT_EQ(Source, New);
        }
    }
}

} // namespace
