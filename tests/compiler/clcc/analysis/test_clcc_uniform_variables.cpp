// Thread-dependence masks and the thread-dependent values and blocks per
// dimension, in both pass manager forms.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/LegacyPassManager.h>

#include <string>
#include <vector>

#include "tests/compiler/clcc/analysis/clcc_analysis_fixture.h"

namespace {

// Turns the per-dimension sets of the analysis into short lists of dimension numbers, so a test
// can state with one comparison which dimensions hold a value or block and which do not.
class ClccUniformTest : public clcc_test::AnalysisFixture {
  protected:
    const clcc::UniformVariableState &uniform()
    {
        // The result is cached for the module, so repeated calls see the same sets until the
        // module analyses are invalidated, after which the reference must not be used.
        return modules().getResult<clcc::UniformVariableAnalysisPass>(*module_);
    }
    llvm::Instruction *at(const char *function, const char *name) { return instruction(*module_, function, name); }
    llvm::BasicBlock *block(const char *function, const char *name)
    {
        for (llvm::BasicBlock &b : this->function(function))
            if (b.getName() == name)
                return &b;
        // A missing name is reported without stopping the test and null is returned, so a caller
        // that dereferences the result depends on the name being present in the IR.
        ADD_FAILURE() << "no block %" << name << " in @" << function;
        return nullptr;
    }
    // The dimensions whose thread-dependent values hold the instruction.
    static std::vector<unsigned> value_dims(const clcc::UniformVariableState &state, llvm::Instruction *i)
    {
        // Dimensions are tried in ascending order, which makes the result comparable with literals
        // such as {0, 1, 2}.
        std::vector<unsigned> dims;
        for (unsigned d = 0; d < clcc::thread_dimension_count; d++)
            if (state.values[d].count(i) != 0)
                dims.push_back(d);
        return dims;
    }
    static std::vector<unsigned> block_dims(const clcc::UniformVariableState &state, llvm::BasicBlock *b)
    {
        std::vector<unsigned> dims;
        for (unsigned d = 0; d < clcc::thread_dimension_count; d++)
            if (state.blocks[d].count(b) != 0)
                dims.push_back(d);
        return dims;
    }
};

const std::vector<unsigned> none;
const std::vector<unsigned> all = {0, 1, 2};

// Three ways to ask for a position: a constant dimension in range, a dimension passed as an
// argument, and the constant 3, past the last dimension. There is no branch, so blocks play no
// part.
const char *const straight_line = R"(
declare i64 @_Z13get_global_idj(i32)
define void @k(i32 %i, i64 addrspace(1)* %out) {
entry:
  %gid = call i64 @_Z13get_global_idj(i32 0)
  %x = add i64 %gid, 1
  %var = call i64 @_Z13get_global_idj(i32 %i)
  %y = add i64 %var, 2
  %big = call i64 @_Z13get_global_idj(i32 3)
  store i64 %x, i64 addrspace(1)* %out
  ret void
}
!kernel = !{!0}
!0 = !{void (i32, i64 addrspace(1)*)* @k}
)";

// Has a branch, a merge and a loop, but each condition comes from arguments and constants, so
// control flow by itself must not make anything thread-dependent.
const char *const from_arguments = R"(
define void @k(i32 %n, i32 addrspace(1)* %p) {
entry:
  %c = icmp slt i32 %n, 4
  br i1 %c, label %then, label %else
then:
  %v = load i32, i32 addrspace(1)* %p
  br label %loop
else:
  br label %loop
loop:
  %i = phi i32 [ 0, %then ], [ 1, %else ], [ %i1, %loop ]
  %i1 = add i32 %i, %n
  %more = icmp slt i32 %i1, 100
  br i1 %more, label %loop, label %exit
exit:
  store i32 %i1, i32 addrspace(1)* %p
  ret void
}
!kernel = !{!0}
!0 = !{void (i32, i32 addrspace(1)*)* @k}
)";

// Both functions branch on the local id in dimension 0. @k has two sides that meet in %join; in
// @no_else one edge goes straight to %join, so %entry is itself an incoming block of the phi.
const char *const divergent = R"(
declare i64 @_Z12get_local_idj(i32)
define void @k(i32 addrspace(1)* %out) {
entry:
  %lid = call i64 @_Z12get_local_idj(i32 0)
  %c = icmp ult i64 %lid, 4
  br i1 %c, label %then, label %else
then:
  br label %join
else:
  br label %join
join:
  %p = phi i32 [ 1, %then ], [ 2, %else ]
  store i32 %p, i32 addrspace(1)* %out
  ret void
}
define void @no_else(i32 addrspace(1)* %out) {
entry:
  %lid = call i64 @_Z12get_local_idj(i32 0)
  %c = icmp ult i64 %lid, 4
  br i1 %c, label %then, label %join
then:
  br label %join
join:
  %p = phi i32 [ 1, %then ], [ 2, %entry ]
  %after = add i32 3, 4
  ret void
}
!kernel = !{!0, !1}
!0 = !{void (i32 addrspace(1)*)* @k}
!1 = !{void (i32 addrspace(1)*)* @no_else}
)";

// The branch on %c would keep the work-items apart until %join, but a barrier and a call through a
// pointer lie on the way. %dead has no predecessor. The function is listed under !transform, where
// the other modules use !kernel, and is analysed all the same.
const char *const reconverging = R"(
declare i64 @_Z12get_local_idj(i32)
declare void @_Z7barrierj(i32)
define void @k(void ()* %fp) {
entry:
  %lid = call i64 @_Z12get_local_idj(i32 0)
  %c = icmp ult i64 %lid, 4
  br i1 %c, label %then, label %join
then:
  br label %bar
bar:
  call void @_Z7barrierj(i32 1)
  br label %after_bar
after_bar:
  br i1 %c, label %side, label %pointer
side:
  br label %pointer
pointer:
  call void %fp()
  br label %after
after:
  br label %join
join:
  ret void
dead:
  br label %join
}
!transform = !{!0}
!0 = !{void (void ()*)* @k}
)";

// Dependence here comes from callees: directly, through a further call, through an atomic, or not
// at all. @unlisted contains a position query but is missing from the !kernel list.
const char *const calls = R"(
declare i64 @_Z12get_local_idj(i32)
declare i32 @_Z10atomic_addPU3AS1Vii(i32 addrspace(1)*, i32)
define i64 @reads_y() {
  %v = call i64 @_Z12get_local_idj(i32 1)
  ret i64 %v
}
define i32 @adds(i32 addrspace(1)* %p) {
  %r = call i32 @_Z10atomic_addPU3AS1Vii(i32 addrspace(1)* %p, i32 1)
  ret i32 %r
}
define i32 @calls_adds(i32 addrspace(1)* %p) {
  %r = call i32 @adds(i32 addrspace(1)* %p)
  ret i32 %r
}
define i64 @pure(i64 %a) {
  %r = add i64 %a, 1
  ret i64 %r
}
define void @k(i32 addrspace(1)* %p, void ()* %fp) {
  %y = call i64 @reads_y()
  %a = call i32 @adds(i32 addrspace(1)* %p)
  %b = call i32 @calls_adds(i32 addrspace(1)* %p)
  %q = call i64 @pure(i64 3)
  call void %fp(), !name !2
  %s = alloca i32
  ret void
}
define void @unlisted() {
  %v = call i64 @_Z12get_local_idj(i32 0)
  ret void
}
!kernel = !{!0}
!0 = !{void (i32 addrspace(1)*, void ()*)* @k}
!2 = !{}
)";

TEST_F(ClccUniformTest, ThreadDependenceMasks)
{
    ASSERT_NE(load(calls), nullptr);
    const clcc::ThreadDependentState &masks = modules().getResult<clcc::ContainsThreadDependentPass>(*module_);
    struct Case {
        const char *function;
        uint32_t mask;
    } cases[] = {
        {"reads_y", 2},  {"adds", 7}, {"calls_adds", 7},        {"k", 7}, {"_Z10atomic_addPU3AS1Vii", 7},
        {"unlisted", 1}, {"pure", 0}, {"_Z12get_local_idj", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(masks.mask(&function(c.function)), c.mask) << c.function;
    // Functions found independent have no entry.
    EXPECT_EQ(masks.masks.count(&function("pure")), 0u);
    EXPECT_EQ(masks.masks.count(&function("_Z12get_local_idj")), 0u);
}

TEST_F(ClccUniformTest, ValuesOfPositionQueries)
{
    ASSERT_NE(load(straight_line), nullptr);
    const clcc::UniformVariableState &state = uniform();
    EXPECT_EQ(value_dims(state, at("k", "gid")), std::vector<unsigned>{0});
    // %x has no query of its own; it takes the dimension from its operand %gid.
    EXPECT_EQ(value_dims(state, at("k", "x")), std::vector<unsigned>{0});
    // A dimension not known at compile time, or past 2, is none of 0 to 2.
    EXPECT_EQ(value_dims(state, at("k", "var")), none);
    EXPECT_EQ(value_dims(state, at("k", "y")), none);
    EXPECT_EQ(value_dims(state, at("k", "big")), none);
    // The sets for the other dimensions are empty as a whole, so no unnamed instruction such as
    // the store has slipped in.
    EXPECT_EQ(state.values[1].size(), 0u);
    EXPECT_EQ(state.values[2].size(), 0u);
    for (unsigned d = 0; d < clcc::thread_dimension_count; d++)
        EXPECT_EQ(state.blocks[d].size(), 0u) << d;
}

TEST_F(ClccUniformTest, ArgumentsAndConstantsAreUniform)
{
    ASSERT_NE(load(from_arguments), nullptr);
    const clcc::UniformVariableState &state = uniform();
    for (unsigned d = 0; d < clcc::thread_dimension_count; d++) {
        // The phi %i merges different constants from the two sides, yet it stays uniform because
        // the branch that chooses between them is the same for every work-item.
        EXPECT_EQ(state.values[d].size(), 0u) << d;
        EXPECT_EQ(state.blocks[d].size(), 0u) << d;
    }
}

TEST_F(ClccUniformTest, DivergentBranchAndItsJoin)
{
    ASSERT_NE(load(divergent), nullptr);
    const clcc::UniformVariableState &state = uniform();
    for (const char *f : {"k", "no_else"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(value_dims(state, at(f, "c")), std::vector<unsigned>{0});
        // The branch instruction itself counts as a dependent value, because its condition is one.
        EXPECT_EQ(value_dims(state, block(f, "entry")->getTerminator()), std::vector<unsigned>{0});
        // The incoming values of %p are constants. It depends on dimension 0 because the path
        // taken, and with it the constant chosen, differs between work-items.
        EXPECT_EQ(value_dims(state, at(f, "p")), std::vector<unsigned>{0});
        EXPECT_EQ(block_dims(state, block(f, "then")), std::vector<unsigned>{0});
        EXPECT_EQ(block_dims(state, block(f, "entry")), none);
        // The sides have met again in %join, so the block is not dependent although its phi is.
        // For the same reason %after, placed in that block, stays uniform.
        EXPECT_EQ(block_dims(state, block(f, "join")), none);
    }
    EXPECT_EQ(block_dims(state, block("k", "else")), std::vector<unsigned>{0});
    EXPECT_EQ(value_dims(state, at("no_else", "after")), none);
    // The store of the merged value depends on it.
    EXPECT_EQ(value_dims(state, block("k", "join")->getFirstNonPHI()), std::vector<unsigned>{0});
}

TEST_F(ClccUniformTest, BarriersAndPointerCallsReconverge)
{
    ASSERT_NE(load(reconverging), nullptr);
    const clcc::UniformVariableState &state = uniform();
    // %then lies before the barrier and is still split by the branch on %c; from %bar onwards the
    // work-items are together again.
    EXPECT_EQ(block_dims(state, block("k", "then")), std::vector<unsigned>{0});
    EXPECT_EQ(block_dims(state, block("k", "bar")), none);
    EXPECT_EQ(block_dims(state, block("k", "after_bar")), none);
    // The branch on the same condition after the barrier splits again; its
    // split meets at the call through a pointer.
    EXPECT_EQ(block_dims(state, block("k", "side")), std::vector<unsigned>{0});
    EXPECT_EQ(block_dims(state, block("k", "pointer")), none);
    EXPECT_EQ(block_dims(state, block("k", "after")), none);
    EXPECT_EQ(block_dims(state, block("k", "join")), none);
    // A block that cannot be reached is put in every dimension, although the function's query
    // concerns dimension 0 alone.
    EXPECT_EQ(block_dims(state, block("k", "dead")), all);
    EXPECT_TRUE(state.barrier_blocks.count(block("k", "bar")) != 0);
    EXPECT_TRUE(state.barrier_blocks.count(block("k", "pointer")) != 0);
    // The block with the pointer call counts as a barrier block like the real barrier, since such
    // a call may reach one; the two make up the whole set.
    EXPECT_EQ(state.barrier_blocks.size(), 2u);
    // The last function and dimension computed leave their edge sets.
    llvm::BitVector entry_only(state.edge_count);
    // The set has one bit per edge and holds bit 0 alone. The edges of the second split must be
    // gone from %pointer, or the comparison below fails.
    entry_only.set(0);
    EXPECT_EQ(state.controlling_edges.at(block("k", "pointer")), entry_only);
}

TEST_F(ClccUniformTest, CallsByCalleeDependence)
{
    ASSERT_NE(load(calls), nullptr);
    const clcc::UniformVariableState &state = uniform();
    // The result of a call takes the dimensions of the callee's mask: 2 for @reads_y gives
    // dimension 1, and 7 for @adds and @calls_adds gives all three. @pure has no mask and a
    // constant argument, so %q is uniform.
    EXPECT_EQ(value_dims(state, at("k", "y")), std::vector<unsigned>{1});
    EXPECT_EQ(value_dims(state, at("k", "a")), all);
    EXPECT_EQ(value_dims(state, at("k", "b")), all);
    EXPECT_EQ(value_dims(state, at("k", "q")), none);
    // No callee is involved here: an alloca counts as dependent in every dimension.
    EXPECT_EQ(value_dims(state, at("k", "s")), all);
    // The call returns void and cannot have a name for at() to find, so the IR marks it with !name
    // metadata.
    llvm::Instruction *pointer_call = nullptr;
    for (llvm::Instruction &i : *function("k").begin())
        if (i.getMetadata("name") != nullptr)
            pointer_call = &i;
    ASSERT_NE(pointer_call, nullptr);
    EXPECT_EQ(value_dims(state, pointer_call), all);
    // Only listed functions are analysed.
    EXPECT_EQ(value_dims(state, at("unlisted", "v")), none);
    EXPECT_EQ(value_dims(state, at("adds", "r")), none);
    EXPECT_EQ(block_dims(state, &*function("unlisted").begin()), none);
}

// Both forms give the same masks, values and blocks, and so they do again
// after the module changed and the new pass manager's result was dropped.
TEST_F(ClccUniformTest, LegacyAndNewFormsAgree)
{
    for (const char *ir : {straight_line, from_arguments, divergent, reconverging, calls}) {
        ASSERT_NE(load(ir), nullptr);
        // Round 0 compares the two forms on the module as loaded, round 1 after its position
        // queries were replaced by constants.
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(std::to_string(round) + ": " + std::string(ir).substr(0, 80));
            // A new manager with new passes each round, so the legacy results cannot carry over.
            // It owns both passes, and their state is therefore read before the round ends.
            llvm::legacy::PassManager legacy;
            auto *masks = new clcc::ContainsThreadDependentLegacyPass();
            auto *variables = new clcc::UniformVariableAnalysisLegacyPass();
            legacy.add(masks);
            legacy.add(variables);
            legacy.run(*module_);
            const clcc::ThreadDependentState &new_masks =
                modules().getResult<clcc::ContainsThreadDependentPass>(*module_);
            const clcc::UniformVariableState &state = uniform();
            EXPECT_EQ(masks->state().masks, new_masks.masks);
            for (unsigned d = 0; d < clcc::thread_dimension_count; d++) {
                EXPECT_EQ(variables->values[d], state.values[d]) << d;
                EXPECT_EQ(variables->blocks[d], state.blocks[d]) << d;
            }
            EXPECT_EQ(variables->barrier_blocks, state.barrier_blocks);
            // Every position query becomes the constant 0: nothing depends
            // on the work-item any more, and no entry names a gone call.
            std::vector<llvm::Instruction *> queries;
            // The calls are collected first and erased afterwards, because erasing them inside
            // this loop would invalidate the instruction iterator. The name filter leaves the
            // atomics and the barrier in place, and the null check skips calls through pointers.
            for (llvm::Function &f : *module_)
                for (llvm::Instruction &i : llvm::instructions(f))
                    if (auto *call = llvm::dyn_cast<llvm::CallInst>(&i))
                        if (call->getCalledFunction() != nullptr &&
                            call->getCalledFunction()->getName().contains("get_"))
                            queries.push_back(call);
            for (llvm::Instruction *query : queries) {
                // The uses have to move to the constant before the call is erased, as LLVM does
                // not allow deleting an instruction that still has users.
                query->replaceAllUsesWith(llvm::ConstantInt::get(query->getType(), 0));
                query->eraseFromParent();
            }
            // Drops the cached masks and sets, so that the next request computes them from the
            // changed module. The references new_masks and state are not valid past this point.
            modules().invalidate(*module_, llvm::PreservedAnalyses::none());
        }
        const clcc::UniformVariableState &after = uniform();
        // Pointers are compared, which picks out these two modules. The same emptiness cannot be
        // asked of two others: one keeps its unreachable block, the other its atomic, alloca and
        // pointer call.
        if (ir == straight_line || ir == divergent) {
            for (unsigned d = 0; d < clcc::thread_dimension_count; d++) {
                EXPECT_EQ(after.values[d].size(), 0u) << d;
                EXPECT_EQ(after.blocks[d].size(), 0u) << d;
            }
        }
    }
}

TEST(ClccUniformRegistry, LegacyRegistrations)
{
    // This is the one initializer called in this test. The mask pass and the post-dominator tree
    // are looked up below without calls of their own, as passes that the variable analysis brings
    // with it.
    clcc::initializeUniformVariableAnalysisLegacyPass(*llvm::PassRegistry::getPassRegistry());
    const llvm::PassInfo *masks =
        llvm::PassRegistry::getPassRegistry()->getPassInfo(llvm::StringRef("analyze-thread-dependent"));
    const llvm::PassInfo *variables =
        llvm::PassRegistry::getPassRegistry()->getPassInfo(llvm::StringRef("uniform-variable-analysis"));
    ASSERT_NE(masks, nullptr);
    ASSERT_NE(variables, nullptr);
    EXPECT_STREQ(masks->getPassName().data(), "Analyze thread-dependent instructions");
    EXPECT_STREQ(variables->getPassName().data(), "Uniform variable analysis");
    EXPECT_TRUE(masks->isAnalysis());
    EXPECT_TRUE(variables->isAnalysis());
    // The registry identifies a pass by the address of its ID member, so the entry found by
    // argument must point to this very class.
    EXPECT_EQ(masks->getTypeInfo(), &clcc::ContainsThreadDependentLegacyPass::ID);
    EXPECT_NE(llvm::PassRegistry::getPassRegistry()->getPassInfo(llvm::StringRef("postdomtree")), nullptr);
    clcc::ContainsThreadDependentLegacyPass pass;
    EXPECT_EQ(pass.getPassName(), "Analyze thread-dependent instructions");
}

} // namespace
