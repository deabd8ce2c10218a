// Per-lane serialisation and the waterfall: the guarded blocks, the merge
// chains of PHI nodes by result form, and a verified function after each.

#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/vector/vexa_passes_per_lane.h"
#include "tests/compiler/backend/passes/passes_ir.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/LLVMContext.h>

#include <gtest/gtest.h>

using namespace llvm;
using namespace vexa;
namespace vi = vexa::intrinsic;

namespace {

// With this flag set, the tests below expect four lanes, numbered 0 to 3, so most expected counts
// are multiples of four.
const VexaWarpWidthFlags Warp4{false, true, false};
// All flags are false, so there is no lane count to expand to, and both transforms are expected to
// return false.
const VexaWarpWidthFlags NoWarp{};

// In each function defined here the instruction to transform is named %r, because the tests look
// it up with findInst(F, "r"). Renaming it breaks that lookup.
const char IR[] = R"(
declare i32 @g(i32, i32)
define i32 @scalar(i32 addrspace(1)* %p, i32 %v) {
entry:
  %r = atomicrmw add i32 addrspace(1)* %p, i32 %v seq_cst
  ret i32 %r
}
define void @unused(i32 addrspace(1)* %p, i32 %v) {
entry:
  %r = atomicrmw add i32 addrspace(1)* %p, i32 %v seq_cst
  ret void
}
define <4 x i32> @wide(<4 x i32> addrspace(1)* %p) {
entry:
  %r = load volatile <4 x i32>, <4 x i32> addrspace(1)* %p
  ret <4 x i32> %r
}
define <2 x i16> @narrow(<2 x i16> addrspace(1)* %p) {
entry:
  %r = load volatile <2 x i16>, <2 x i16> addrspace(1)* %p
  ret <2 x i16> %r
}
define i32 @exchange(i32 addrspace(1)* %p, i32 %a, i32 %b) {
entry:
  %r = cmpxchg i32 addrspace(1)* %p, i32 %a, i32 %b seq_cst seq_cst
  %old = extractvalue { i32, i1 } %r, 0
  %twice = add i32 %old, %old
  ret i32 %twice
}
define i32 @both(i32 addrspace(1)* %p, i32 %a, i32 %b) {
entry:
  %r = cmpxchg i32 addrspace(1)* %p, i32 %a, i32 %b seq_cst seq_cst
  %old = extractvalue { i32, i1 } %r, 0
  %ok = extractvalue { i32, i1 } %r, 1
  %s = select i1 %ok, i32 %old, i32 0
  ret i32 %s
}
define i32 @call(i32 %a, i32 %b) {
entry:
  %r = call i32 @g(i32 %a, i32 %b)
  ret i32 %r
}
define <4 x i32> @callwide(<4 x i32> addrspace(1)* %p, i32 %a) {
entry:
  %r = load volatile <4 x i32>, <4 x i32> addrspace(1)* %p
  ret <4 x i32> %r
}
)";

// gtest builds a new fixture for each test, so a rewrite in one test can't leak into the next. C
// must stay declared before M: members are destroyed in reverse order, and a module has to go
// before its context.
struct PerLane : testing::Test {
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, IR);

    // The lookup result is dereferenced unchecked, so Name must be a function present in IR.
    Function &fn(const char *Name) { return *M->getFunction(Name); }
};

unsigned countOp(Function &F, unsigned Opcode)
{
    return countInsts(F, [Opcode](Instruction &I) { return I.getOpcode() == Opcode; });
}

TEST_F(PerLane, AScalarResultGetsFourGuardedClonesAndAFourPhiChain)
{
    for (bool Masked : {false, true}) {
        SCOPED_TRACE(Masked ? "masked" : "lane id");
        // The transform rewrites the function in place, so each round parses its own module. On a
        // shared one, the masked round would start from a function that is already serialised.
        std::unique_ptr<Module> Own = parseIR(C, IR);
        Function &F = *Own->getFunction("scalar");
        // Taken before the transform, since lane 0's PHI must name this block as the edge on which
        // its guard fails.
        BasicBlock *Entry = &F.getEntryBlock();
        ASSERT_TRUE(vexa_serialize_per_lane(findInst(F, "r"), Warp4, Masked));
        EXPECT_VERIFIES(F);
        EXPECT_EQ(countOp(F, Instruction::AtomicRMW), 4u);
        EXPECT_EQ(F.size(), 9u) << "entry, then four guarded blocks each followed by the rest";
        EXPECT_EQ(countOp(F, Instruction::And), Masked ? 4u : 0u);

        // The chain: lane 0's PHI starts from undef on the entry edge.
        auto *Last = dyn_cast<PHINode>(returned(F));
        ASSERT_NE(Last, nullptr);
        std::vector<PHINode *> Chain;
        // The walk starts at the returned value and goes backwards through incoming value 1, the
        // result so far. Inserting at the front leaves Chain in lane order, and the PHI fed by
        // undef ends the loop.
        for (PHINode *P = Last; P != nullptr;) {
            Chain.insert(Chain.begin(), P);
            ASSERT_EQ(P->getNumIncomingValues(), 2u);
            EXPECT_TRUE(isa<AtomicRMWInst>(P->getIncomingValue(0))) << "the lane's clone first";
            PHINode *Prev = dyn_cast<PHINode>(P->getIncomingValue(1));
            if (Prev == nullptr) {
                EXPECT_TRUE(isa<UndefValue>(P->getIncomingValue(1)));
                EXPECT_EQ(P->getIncomingBlock(1), Entry);
            } else {
                // The previous PHI sits in the block where that lane's paths join again, and that
                // same block holds the next guard. Skipping this lane therefore arrives directly
                // from there.
                EXPECT_EQ(P->getIncomingBlock(1), Prev->getParent());
            }
            P = Prev;
        }
        EXPECT_EQ(Chain.size(), 4u);

        // Every guard compares the lane id (or its masked bits) with its lane.
        unsigned Lane = 0;
        // Instructions are visited in block layout order, so matching against a running Lane also
        // requires the guards to be laid out from lane 0 upwards.
        for (Instruction &I : instructions(F)) {
            auto *Cmp = dyn_cast<ICmpInst>(&I);
            if (Cmp == nullptr)
                continue;
            EXPECT_EQ(cast<ConstantInt>(Cmp->getOperand(1))->getZExtValue(), Lane);
            Value *Read = Cmp->getOperand(0);
            if (Masked) {
                auto *And = cast<BinaryOperator>(Read);
                // The mask differs per lane: 0x14003 for lane 0, 0x14103 for lane 1, 0x14203 for
                // lane 2 and 0x14303 for lane 3.
                EXPECT_EQ(cast<ConstantInt>(And->getOperand(1))->getZExtValue(), 0x14003u + 256 * Lane);
                Read = And->getOperand(0);
            }
            EXPECT_NE(vexa_intrinsic_call(Read, vi::drovane_get_lane_id), nullptr);
            ++Lane;
        }
        // Without this total the loop would pass when it finds no compare at all.
        EXPECT_EQ(Lane, 4u);
    }
}

TEST_F(PerLane, ResultFormsDecideTheMergeChains)
{
    // A <4 x i32> is merged per element: 4 elements times 4 lanes gives 16 PHIs, and 4 "assemble"
    // instructions rebuild the vector. A <2 x i16> is merged whole, one PHI per lane. An unread
    // result needs no PHI, but its four clones remain.
    const struct {
        const char *Function;
        unsigned Phis;
        unsigned Assembled;
        unsigned Clones;
        unsigned Opcode;
    } Cases[] = {
        {"wide", 16, 4, 4, Instruction::Load},
        {"narrow", 4, 0, 4, Instruction::Load},
        {"unused", 0, 0, 4, Instruction::AtomicRMW},
        {"exchange", 4, 0, 4, Instruction::AtomicCmpXchg},
    };
    // Each case names a different function, so sharing the fixture's module is fine. The rewritten
    // "exchange" is inspected again after the loop.
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Function);
        Function &F = fn(Case.Function);
        ASSERT_TRUE(vexa_serialize_per_lane(findInst(F, "r"), Warp4, false));
        EXPECT_VERIFIES(F);
        EXPECT_EQ(countOp(F, Instruction::PHI), Case.Phis);
        EXPECT_EQ(countInsts(F, [](Instruction &I) { return I.getName().startswith("assemble"); }), Case.Assembled);
        EXPECT_EQ(countOp(F, Case.Opcode), Case.Clones) << "the instruction itself is gone";
    }
    // The compare-exchange's readers read the merged value.
    Function &F = fn("exchange");
    EXPECT_EQ(countOp(F, Instruction::ExtractValue), 4u) << "one per clone, the original's erased";
    auto *Twice = cast<BinaryOperator>(returned(F));
    EXPECT_TRUE(isa<PHINode>(Twice->getOperand(0)));
    EXPECT_EQ(Twice->getOperand(0), Twice->getOperand(1));
}

TEST_F(PerLane, NothingChangesWithoutAWarpWidthOrForAnExchangeReadTwice)
{
    for (const char *Name : {"scalar", "call"}) {
        Function &F = fn(Name);
        // Counted once before both calls, so a change made by either one shows up below.
        size_t Before = F.getInstructionCount();
        EXPECT_FALSE(vexa_serialize_per_lane(findInst(F, "r"), NoWarp, false));
        EXPECT_FALSE(vexa_waterfall_per_lane(findInst(F, "r"), NoWarp, 0, 1));
        EXPECT_EQ(F.getInstructionCount(), Before);
        EXPECT_EQ(F.size(), 1u);
    }
    // Here both fields of the compare-exchange result are read, and both transforms refuse it. The
    // second call can reuse F only because the first left it untouched.
    Function &F = fn("both");
    EXPECT_FALSE(vexa_serialize_per_lane(findInst(F, "r"), Warp4, false));
    EXPECT_FALSE(vexa_waterfall_per_lane(findInst(F, "r"), Warp4, 1, -1));
    EXPECT_EQ(F.size(), 1u);
    EXPECT_VERIFIES(F);
}

TEST_F(PerLane, TheWaterfallTestsTheOperandsOfEachLaneAndEndsUnreachable)
{
    // B is the index of a second operand to test, and -1 means there is none. Two operands need
    // two clper calls per test, one operand needs one.
    const struct {
        int B;
        unsigned ClpersPerTest;
    } Cases[] = {{1, 2}, {-1, 1}};
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.B);
        std::unique_ptr<Module> Own = parseIR(C, IR);
        Function &F = *Own->getFunction("call");
        Value *A = F.getArg(0);
        Value *B = F.getArg(1);
        ASSERT_TRUE(vexa_waterfall_per_lane(findInst(F, "r"), Warp4, 0, Case.B));
        EXPECT_VERIFIES(F);
        unsigned Tests = 0, Bodies = 0, Unreachable = 0;
        for (BasicBlock &Block : F) {
            Instruction *End = Block.getTerminator();
            // This block is reached when no lane's test matched. It has no edge to the tail, so it
            // adds no incoming value to the merge.
            if (isa<UnreachableInst>(End)) {
                ++Unreachable;
                EXPECT_EQ(Block.getNextNode(), &F.back()) << "right before the tail";
                continue;
            }
            auto *Br = dyn_cast<BranchInst>(End);
            if (Br == nullptr || !Br->isConditional())
                continue;
            unsigned Lane = Tests++;
            unsigned Clpers = 0;
            for (Instruction &I : Block)
                if (CallInst *Clper = vexa_intrinsic_call(&I, vi::drovane_clper)) {
                    EXPECT_EQ(Clper->getArgOperand(0), Clpers == 0 ? A : B);
                    EXPECT_EQ(cast<ConstantInt>(Clper->getArgOperand(1))->getZExtValue(), Lane);
                    EXPECT_EQ(cast<ConstantInt>(Clper->getArgOperand(2))->getZExtValue(), 8u);
                    ++Clpers;
                }
            EXPECT_EQ(Clpers, Case.ClpersPerTest);
            BasicBlock *Body = Br->getSuccessor(0);
            // Successor 0 is the edge taken when the test matches. Intrinsic calls are CallInsts
            // too, so a clper placed in a body would push the total above four.
            Bodies += countInsts(F, [Body](Instruction &I) { return I.getParent() == Body && isa<CallInst>(I); });
        }
        EXPECT_EQ(Tests, 4u);
        EXPECT_EQ(Bodies, 4u) << "one clone per test";
        EXPECT_EQ(Unreachable, 1u);
        // With two operands each test joins its two compares with one And; a single compare needs
        // none.
        EXPECT_EQ(countOp(F, Instruction::And), Case.B >= 0 ? 4u : 0u);
        auto *Merged = dyn_cast<PHINode>(returned(F));
        ASSERT_NE(Merged, nullptr);
        // Unlike the serialised form's chain of two-way PHIs, all four bodies branch straight to
        // the tail, where one PHI takes a value from each.
        EXPECT_EQ(Merged->getNumIncomingValues(), 4u);
        EXPECT_EQ(Merged->getParent(), &F.back());
    }
}

TEST_F(PerLane, TheWaterfallMergesWideVectorsElementByElement)
{
    Function &F = fn("callwide");
    Value *Address = F.getArg(0);
    ASSERT_TRUE(vexa_waterfall_per_lane(findInst(F, "r"), Warp4, 0, -1));
    EXPECT_VERIFIES(F);
    // One PHI per element, each with four incoming values, where serialising the same type takes
    // 16 two-way PHIs. The four inserts then rebuild the vector.
    EXPECT_EQ(countOp(F, Instruction::PHI), 4u);
    EXPECT_EQ(countOp(F, Instruction::InsertElement), 4u);
    EXPECT_EQ(countOp(F, Instruction::Load), 4u);
    for (Instruction &I : instructions(F)) {
        if (auto *P = dyn_cast<PHINode>(&I)) {
            EXPECT_EQ(P->getNumIncomingValues(), 4u);
        }
        if (CallInst *Clper = vexa_intrinsic_call(&I, vi::drovane_clper)) {
            EXPECT_EQ(Clper->getArgOperand(0), Address);
        }
    }
}

} // namespace
