// VexaAddrSpaceNormalize: atomics moved to the global address space by a
// cast before each, constant pointers by a folded cast; everything else
// left as it was.

#include "compiler/backend/passes/prepare/vexa_passes_addr_space_normalize.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DebugLoc.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Operator.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

using namespace llvm;

namespace {

// Operand 0 is the pointer for both atomicrmw and cmpxchg, so one accessor serves both.
unsigned pointerSpace(Instruction *Atomic)
{
    return Atomic->getOperand(0)->getType()->getPointerAddressSpace();
}

TEST(PassesAddrSpaceNormalize, LocalArgumentGetsACastBeforeTheAtomic)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, std::string(R"(
define void @f(i32 addrspace(3)* %p) !dbg !4 {
  %old = atomicrmw add i32 addrspace(3)* %p, i32 1 seq_cst, !dbg !7
  ret void
}
)") + PassesDebugInfo);
    ASSERT_NE(M, nullptr);
    PassesRun Run = runPasses(*M, {"VexaAddrSpaceNormalize"});
    ASSERT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    Function &F = *M->getFunction("f");
    Instruction *Atomic = findInst(F, "old");
    // getPrevNode is null when the atomic is the first instruction of its block, which is the case
    // if no cast was inserted, hence the null-tolerant cast.
    auto *Cast = dyn_cast_or_null<AddrSpaceCastInst>(Atomic->getPrevNode());
    ASSERT_NE(Cast, nullptr);
    EXPECT_EQ(Atomic->getOperand(0), Cast);
    EXPECT_EQ(Cast->getOperand(0), F.getArg(0));
    EXPECT_EQ(Cast->getType(), PointerType::get(Type::getInt32Ty(C), 1));
    EXPECT_EQ(Cast->getName(), "");
    EXPECT_EQ(Cast->getDebugLoc(), Atomic->getDebugLoc());
    EXPECT_EQ(Cast->getDebugLoc().getLine(), 2u);
}

TEST(PassesAddrSpaceNormalize, ConstantPointerGetsAFoldedCast)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, R"(
@g = global i64 0
define void @f() {
  %pair = cmpxchg i64* @g, i64 0, i64 1 seq_cst seq_cst
  ret void
}
)");
    ASSERT_NE(M, nullptr);
    PassesRun Run = runPasses(*M, {"VexaAddrSpaceNormalize"});
    ASSERT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    Function &F = *M->getFunction("f");
    // Two instructions, the cmpxchg and the ret, are what the function started with. A cast of a
    // global's address is a constant expression, so it sits in the operand and adds no
    // instruction.
    EXPECT_EQ(F.getInstructionCount(), 2u);
    Instruction *Atomic = findInst(F, "pair");
    auto *Cast = dyn_cast<ConstantExpr>(Atomic->getOperand(0));
    ASSERT_NE(Cast, nullptr);
    EXPECT_EQ(Cast->getOpcode(), Instruction::AddrSpaceCast);
    EXPECT_EQ(Cast->getOperand(0), M->getNamedValue("g"));
    EXPECT_EQ(pointerSpace(Atomic), 1u);
}

// Both atomics read the same %p, yet each gets a cast of its own directly before it. The first
// cast is not reused for the second atomic, and the plain load between them is not redirected.
TEST(PassesAddrSpaceNormalize, TwoAtomicsOnOnePointerGetTwoCasts)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, std::string(R"(
define i32 @f(i32* %p) !dbg !4 {
  %a = atomicrmw xchg i32* %p, i32 1 monotonic, !dbg !7
  %v = load i32, i32* %p
  %b = cmpxchg i32* %p, i32 %a, i32 %v acq_rel monotonic, !dbg !8
  ret i32 %v
}
)") + PassesDebugInfo);
    ASSERT_NE(M, nullptr);
    PassesRun Run = runPasses(*M, {"VexaAddrSpaceNormalize"});
    ASSERT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    Function &F = *M->getFunction("f");
    Instruction *A = findInst(F, "a");
    Instruction *B = findInst(F, "b");
    auto *CastA = dyn_cast_or_null<AddrSpaceCastInst>(A->getPrevNode());
    auto *CastB = dyn_cast_or_null<AddrSpaceCastInst>(B->getPrevNode());
    ASSERT_NE(CastA, nullptr);
    ASSERT_NE(CastB, nullptr);
    EXPECT_NE(CastA, CastB);
    EXPECT_EQ(A->getOperand(0), CastA);
    EXPECT_EQ(B->getOperand(0), CastB);
    EXPECT_EQ(CastB->getDebugLoc().getLine(), 3u);
    // The load keeps the original pointer.
    auto *Load = cast<LoadInst>(findInst(F, "v"));
    EXPECT_EQ(Load->getPointerOperand(), F.getArg(0));
    // Counts the whole function, so a third cast made for the load would show up here.
    EXPECT_EQ(countInsts(F, [](Instruction &I) { return isa<AddrSpaceCastInst>(I); }), 2u);
}

struct Unchanged {
    const char *Name;
    const char *IR;
};

TEST(PassesAddrSpaceNormalize, NothingToMove)
{
    // The first case is already in address space 1, the target of the move. The second has no
    // atomicrmw or cmpxchg: its atomic store shows that being atomic is not enough for an
    // instruction to be rewritten. The third has no body to walk.
    const Unchanged Cases[] = {
        {"global atomics only", R"(
define void @f(i32 addrspace(1)* %p) {
  %a = atomicrmw add i32 addrspace(1)* %p, i32 1 seq_cst
  %b = cmpxchg i32 addrspace(1)* %p, i32 0, i32 1 seq_cst seq_cst
  ret void
}
)"},
        {"no atomics, local and private accesses", R"(
define void @f(i32 addrspace(3)* %p, i32* %q) {
  %v = load i32, i32 addrspace(3)* %p
  store i32 %v, i32* %q
  store atomic i32 %v, i32 addrspace(3)* %p seq_cst, align 4
  ret void
}
)"},
        {"declaration", "declare void @f(i32 addrspace(3)*)\n"},
    };
    for (const Unchanged &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        expectUnchanged(Case.IR, "VexaAddrSpaceNormalize");
    }
}

TEST(PassesAddrSpaceNormalize, PreservesTheCFG)
{
    // A CFG-only analysis, so that preserving the CFG names it.
    initializeDominatorTreeWrapperPassPass(*PassRegistry::getPassRegistry());
    vexa::VexaAddrSpaceNormalize Pass;
    AnalysisUsage AU;
    // Preserving the CFG expands to the CFG-only analyses registered at the time of this call, so
    // the registration above has to come first or the dominator tree would be absent from the set.
    Pass.getAnalysisUsage(AU);
    EXPECT_TRUE(AU.getRequiredSet().empty());
    // Preserving everything would be a different claim: the pass changes instructions, and only
    // the block structure survives.
    EXPECT_FALSE(AU.getPreservesAll());
    EXPECT_TRUE(is_contained(AU.getPreservedSet(), &DominatorTreeWrapperPass::ID));
}

} // namespace
