// VexaOptimizeRP: memory reads sink to the common dominator of their uses
// when it lies two or more steps down and no write can come in between; a
// read feeding PHI nodes along its own edge moves onto that edge.

#include "compiler/backend/passes/prepare/vexa_passes_optimize_rp.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"
#include "tests/compiler/backend/passes/passes_trees.h"

#include <llvm/ExecutionEngine/GenericValue.h>
#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace llvm;

namespace {

// Prepended to the IR of each test in this file. The initial values 5 and 7 matter once the code
// is interpreted. @write carries no attribute, so it has to be taken as a call that may write
// memory, while readonly makes @reads count as a read.
const char Globals[] = "@g = global i32 5\n"
                       "@h = global i32 7\n"
                       "declare void @use(i32)\n"
                       "declare void @write()\n"
                       "declare i32 @reads() readonly\n";

// C is declared before M because members are destroyed in reverse order, and a module must go
// before the context that owns its types. F points into M and is of no use once M has been moved
// out.
struct Sunk {
    LLVMContext C;
    std::unique_ptr<Module> M;
    PassesTrees Trees;
    Function *F = nullptr;
};

// Fills an out-parameter instead of returning a value, since the ASSERT macros can only be used in
// functions that return void.
void sink(Sunk &S, const std::string &Body)
{
    S.M = parseIR(S.C, Globals + Body);
    ASSERT_NE(S.M, nullptr);
    // The null stands for the target machine: this pass is run without one.
    S.Trees = runWithTrees(*S.M, vexa::createVexaOptimizeRPPass(), nullptr);
    S.F = S.M->getFunction("f");
    ASSERT_NE(S.F, nullptr);
    // Checked for each sunk module, because a read moved below one of its uses, or PHI entries
    // that no longer match the predecessors, would make the function invalid.
    EXPECT_VERIFIES(*S.F);
    EXPECT_TRUE(S.Trees.DominatorsVerify);
}

// Looks the block up by its IR name. A missing name is recorded as a failure and yields null, so
// callers that dereference the result assert on it first or use names the pass leaves in place.
BasicBlock *block(Function &F, StringRef Name)
{
    for (BasicBlock &B : F)
        if (B.getName() == Name)
            return &B;
    ADD_FAILURE() << "no block " << Name.str();
    return nullptr;
}

// The loads of the block, in order.
std::vector<LoadInst *> loadsIn(BasicBlock *B)
{
    std::vector<LoadInst *> Loads;
    // Null is accepted because block() has already recorded the failure; the result is then an
    // empty list.
    if (B != nullptr)
        for (Instruction &I : *B)
            if (auto *L = dyn_cast<LoadInst>(&I))
                Loads.push_back(L);
    return Loads;
}

// B -> X -> D, the load's uses in D.
const char Chain[] = "define void @f() {\n"
                     "b:\n"
                     "  %v = load i32, i32* @g\n"
                     "  br label %x\n"
                     "x:\n  br label %d\n"
                     "d:\n"
                     "  %p = phi i32 [ 0, %x ]\n"
                     "  call void @use(i32 %v)\n"
                     "  call void @use(i32 %v)\n"
                     "  ret void\n"
                     "}\n";

// The plain case: b dominates x and x dominates d, so d lies two steps below the load, and x holds
// no write. The PHI node in d is there to show that the copy goes behind it, as PHI nodes must
// stay first in a block.
TEST(PassesOptimizeRP, SinksTwoBlocksDown)
{
    Sunk S;
    sink(S, Chain);
    EXPECT_TRUE(S.Trees.Changed);
    EXPECT_TRUE(loadsIn(block(*S.F, "b")).empty());
    BasicBlock *D = block(*S.F, "d");
    ASSERT_NE(D, nullptr);
    // Right after the PHI nodes, unnamed, serving both uses.
    auto *Copy = dyn_cast<LoadInst>(D->getFirstNonPHI());
    ASSERT_NE(Copy, nullptr);
    EXPECT_FALSE(Copy->hasName());
    EXPECT_EQ(Copy->getNumUses(), 2u);
    // Counting over the whole function shows that one copy serves both calls and that the old load
    // was erased, not left behind without uses.
    EXPECT_EQ(countInsts(*S.F, [](Instruction &I) { return isa<LoadInst>(I); }), 1u);
}

// Name is only the label shown in failure messages; Body is the IR that follows Globals.
struct Kept {
    const char *Name;
    std::string Body;
};

// Each body breaks one condition for moving a read, or has a shape the pass leaves alone. A
// relaxed condition in the pass shows up here as a changed module.
TEST(PassesOptimizeRP, ReadsThatStay)
{
    // The stores write @h while the load reads @g, so any store blocks the move, whatever its
    // address. Sinking into the loop would repeat the read on each iteration. The block "lost" has
    // no predecessor and so no place in the dominator tree. In "only edge uses" the edge b -> e is
    // critical, but no use lies further down. In the non-critical case e has b as its single
    // predecessor. An invoke ends its block, so it cannot be moved like an ordinary instruction.
    const Kept Cases[] = {
        {"uses in its own block", "define void @f() {\n"
                                  "b:\n  %v = load i32, i32* @g\n  call void @use(i32 %v)\n  br label %x\n"
                                  "x:\n  br label %d\n"
                                  "d:\n  call void @use(i32 %v)\n  ret void\n}\n"},
        {"uses in an immediate successor", "define void @f() {\n"
                                           "b:\n  %v = load i32, i32* @g\n  br label %x\n"
                                           "x:\n  call void @use(i32 %v)\n  ret void\n}\n"},
        {"a store before it", "define void @f() {\n"
                              "b:\n  store i32 1, i32* @h\n  %v = load i32, i32* @g\n  br label %x\n"
                              "x:\n  br label %d\n"
                              "d:\n  call void @use(i32 %v)\n  ret void\n}\n"},
        {"a writing call after it", "define void @f() {\n"
                                    "b:\n  %v = load i32, i32* @g\n  call void @write()\n  br label %x\n"
                                    "x:\n  br label %d\n"
                                    "d:\n  call void @use(i32 %v)\n  ret void\n}\n"},
        {"a store on the way", "define void @f() {\n"
                               "b:\n  %v = load i32, i32* @g\n  br label %x\n"
                               "x:\n  store i32 1, i32* @h\n  br label %d\n"
                               "d:\n  call void @use(i32 %v)\n  ret void\n}\n"},
        {"volatile", "define void @f() {\n"
                     "b:\n  %v = load volatile i32, i32* @g\n  br label %x\n"
                     "x:\n  br label %d\n"
                     "d:\n  call void @use(i32 %v)\n  ret void\n}\n"},
        {"atomic", "define void @f() {\n"
                   "b:\n  %v = load atomic i32, i32* @g acquire, align 4\n  br label %x\n"
                   "x:\n  br label %d\n"
                   "d:\n  call void @use(i32 %v)\n  ret void\n}\n"},
        {"no uses", "define void @f() {\n"
                    "b:\n  %v = load i32, i32* @g\n  br label %x\n"
                    "x:\n  br label %d\n"
                    "d:\n  ret void\n}\n"},
        {"only edge uses", "define i32 @f(i1 %c) {\n"
                           "b:\n  %v = load i32, i32* @g\n  br i1 %c, label %e, label %x\n"
                           "x:\n  br label %e\n"
                           "e:\n  %p = phi i32 [ %v, %b ], [ 0, %x ]\n  ret i32 %p\n}\n"},
        {"into a loop without its block", "define void @f(i1 %c) {\n"
                                          "b:\n  %v = load i32, i32* @g\n  br label %x\n"
                                          "x:\n  br label %loop\n"
                                          "loop:\n  call void @use(i32 %v)\n  br i1 %c, label %loop, label %out\n"
                                          "out:\n  ret void\n}\n"},
        {"edge uses into two blocks", "define i32 @f(i1 %c) {\n"
                                      "b:\n  %v = load i32, i32* @g\n  br i1 %c, label %e1, label %e2\n"
                                      "e1:\n  %p = phi i32 [ %v, %b ]\n  br label %x\n"
                                      "e2:\n  %q = phi i32 [ %v, %b ]\n  br label %x\n"
                                      "x:\n  %r = phi i32 [ %p, %e1 ], [ %q, %e2 ]\n  br label %d\n"
                                      "d:\n  call void @use(i32 %v)\n  ret i32 %r\n}\n"},
        {"a use in an unreachable block", "define void @f() {\n"
                                          "b:\n  %v = load i32, i32* @g\n  br label %x\n"
                                          "x:\n  br label %d\n"
                                          "d:\n  call void @use(i32 %v)\n  ret void\n"
                                          "lost:\n  call void @use(i32 %v)\n  ret void\n}\n"},
        {"an edge that is not critical", "define i32 @f(i1 %c) {\n"
                                         "b:\n  %v = load i32, i32* @g\n  br i1 %c, label %e, label %x\n"
                                         "e:\n  %p = phi i32 [ %v, %b ]\n  ret i32 %p\n"
                                         "x:\n  br label %d\n"
                                         "d:\n  ret i32 %v\n}\n"},
        {"a reading invoke", "declare i32 @personality(...)\n"
                             "define void @f() personality i32 (...)* @personality {\n"
                             "b:\n  %v = invoke i32 @reads() to label %x unwind label %pad\n"
                             "x:\n  br label %d\n"
                             "d:\n  call void @use(i32 %v)\n  ret void\n"
                             "pad:\n  %l = landingpad { i8*, i32 } cleanup\n  ret void\n}\n"},
    };
    for (const Kept &Case : Cases) {
        // The cases share one expectation, so the trace is what tells which of them failed.
        SCOPED_TRACE(Case.Name);
        expectUnchanged(Globals + Case.Body, "VexaOptimizeRP");
    }
}

// A call marked readonly is treated like a load. The shape is that of the chain above without the
// PHI node, so the copy is expected as the very first instruction of d.
TEST(PassesOptimizeRP, ReadingCallSinks)
{
    Sunk S;
    sink(S, "define void @f() {\n"
            "b:\n  %v = call i32 @reads()\n  br label %x\n"
            "x:\n  br label %d\n"
            "d:\n  call void @use(i32 %v)\n  ret void\n}\n");
    EXPECT_TRUE(S.Trees.Changed);
    auto *Copy = dyn_cast<CallInst>(&block(*S.F, "d")->front());
    ASSERT_NE(Copy, nullptr);
    // The name is the real check: d began with a CallInst before the pass too, namely the call to
    // @use, so the cast above would succeed even if nothing had moved.
    EXPECT_EQ(Copy->getCalledFunction()->getName(), "reads");
}

// Two loads feed E's PHI nodes along the edge b -> e and are used further
// down, in d; e is reached from d as well.
const char EdgeUses[] = "define i32 @f(i1 %c) {\n"
                        "b:\n"
                        "  %v = load i32, i32* @g\n"
                        "  %w = load i32, i32* @h\n"
                        "  br i1 %c, label %e, label %x\n"
                        "x:\n  br label %d\n"
                        "d:\n"
                        "  %s = add i32 %v, %w\n"
                        "  br label %e\n"
                        "e:\n"
                        "  %p = phi i32 [ %v, %b ], [ %s, %d ]\n"
                        "  %q = phi i32 [ %w, %b ], [ 100, %d ]\n"
                        "  %r = mul i32 %p, %q\n"
                        "  ret i32 %r\n"
                        "}\n";

// The edge b -> e is critical: b also branches to x, and e is also reached from d. Code for that
// edge alone fits in neither b nor e, so the edge has to be split. Each load thus ends up in two
// places, a copy in d for the add and the load itself on the edge for the PHI nodes.
TEST(PassesOptimizeRP, EdgeUsesMoveOntoTheEdge)
{
    Sunk S;
    sink(S, EdgeUses);
    EXPECT_TRUE(S.Trees.Changed);
    EXPECT_TRUE(loadsIn(block(*S.F, "b")).empty());
    // The copies serve d.
    std::vector<LoadInst *> Copies = loadsIn(block(*S.F, "d"));
    // One copy per load. They stand in reverse order, that of %w first and that of %v second,
    // which is why operand 0 of the sum is Copies[1].
    ASSERT_EQ(Copies.size(), 2u);
    auto *Sum = cast<BinaryOperator>(findInst(*S.F, "s"));
    EXPECT_EQ(Sum->getOperand(0), Copies[1]);
    EXPECT_EQ(Sum->getOperand(1), Copies[0]);
    // The loads themselves share one new block on the edge, the second
    // before the first, and feed e from it.
    auto *V = cast<LoadInst>(findInst(*S.F, "v"));
    // Found by name: the moved loads keep the names v and w.
    auto *W = cast<LoadInst>(findInst(*S.F, "w"));
    BasicBlock *Edge = V->getParent();
    EXPECT_EQ(W->getParent(), Edge);
    EXPECT_EQ(W->getNextNode(), V);
    // A single predecessor b and a single successor e together prove that the block sits on that
    // edge and that the path through x does not run it.
    EXPECT_EQ(Edge->getSinglePredecessor(), block(*S.F, "b"));
    EXPECT_EQ(Edge->getSingleSuccessor(), block(*S.F, "e"));
    auto *P = cast<PHINode>(findInst(*S.F, "p"));
    // The PHI entry that named b must now name the new block, since b is no longer a predecessor
    // of e.
    EXPECT_EQ(P->getIncomingValueForBlock(Edge), V);
}

// Runs the function before and after the pass on both paths. With %c true, b goes straight to e,
// so %p is 5, %q is 7 and the product is 35. With %c false, d adds 5 and 7, %q is 100 and the
// result is 1200.
TEST(PassesOptimizeRP, EdgeMoveKeepsTheResults)
{
    for (bool Condition : {true, false}) {
        SCOPED_TRACE(Condition);
        GenericValue Argument;
        Argument.IntVal = APInt(1, Condition ? 1 : 0);
        LLVMContext C;
        // The unchanged module gets a context of its own, apart from the one in S. The std::string
        // is needed because two character arrays cannot be added.
        GenericValue Before = interpret(parseIR(C, Globals + std::string(EdgeUses)), "f", {Argument});
        Sunk S;
        sink(S, EdgeUses);
        // The module is handed over here, so neither S.M nor S.F is used after this line.
        GenericValue After = interpret(std::move(S.M), "f", {Argument});
        EXPECT_EQ(Before.IntVal, After.IntVal);
        // Fixed numbers in addition to the comparison, so that two equally wrong runs do not pass.
        EXPECT_EQ(After.IntVal.getZExtValue(), Condition ? 35u : 1200u);
    }
}

} // namespace
