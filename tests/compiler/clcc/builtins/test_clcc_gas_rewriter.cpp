// The generic load/store rewriter: accesses through a conversion made in
// place, the three-way run-time dispatch of the others (its blocks, edges,
// merge and the flags of each copy), and the dispatch folded on the host.

#include <gtest/gtest.h>

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/builtins/vexa_clcc_gas_rewriter.h"
#include "tests/compiler/clcc/builtins/clcc_segment_fixture.h"

namespace {

// Checks the rewriting of loads and stores through generic pointers, address space 4, into
// accesses to global (1), local (3) or private (0) memory. Where the pointer can be traced to a
// conversion, the access is made in the source space and no block is added. Otherwise control
// passes a global test and then a local test, falls through to the private copy, and a loaded
// value is merged by a phi. Most tests parse, rewrite and verify through one helper, then inspect
// blocks and accesses; the last replaces the segment bounds by constants so that the tests fold to
// known answers.
class ClccGasRewriterTest : public clcc_test::SegmentFixture {
  protected:
    // The module of `ir` rewritten, which must stay valid IR; null when the
    // text does not parse.
    std::unique_ptr<llvm::Module> rewritten(const char *ir)
    {
        auto module = parse(ir);
        if (module == nullptr)
            return nullptr;
        // The rewriting reports a change for each module that goes through this helper.
        EXPECT_TRUE(clcc::rewrite_generic_accesses(*module));
        // verifyModule returns true when the module is broken, hence the expectation of false.
        EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
        return module;
    }
};

std::vector<std::string> block_names(llvm::Function &function)
{
    // The names come in layout order, which need not be the order of control flow, and are copied
    // as strings.
    std::vector<std::string> names;
    for (llvm::BasicBlock &block : function)
        names.push_back(block.getName().str());
    return names;
}

// The blocks `before`, the four test blocks of one dispatch, then `after`.
std::vector<std::string> dispatch_layout(std::vector<std::string> before, const std::vector<std::string> &after)
{
    // The names carry no suffix, so this describes a function with a single dispatch. LLVM makes
    // the names of a second one unique by extending them.
    for (const char *test :
         {"gas_rw__to_global_cond", "gas_rw__to_global_true", "gas_rw__to_local_cond", "gas_rw__to_local_true"})
        before.push_back(test);
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

llvm::BasicBlock *block_named(llvm::Function &function, const std::string &name)
{
    for (llvm::BasicBlock &block : function)
        if (block.getName() == name)
            return &block;
    // A missing block is recorded as a failure but does not stop the test, so a caller that goes
    // on to use the result has to cope with null.
    ADD_FAILURE() << "no block " << name;
    return nullptr;
}

// The loads or stores of the function, in order.
template <typename Access> std::vector<Access *> accesses(llvm::Function &function)
{
    // Order here is block layout, so the copies of one dispatch come out as global, local,
    // private.
    std::vector<Access *> found;
    for (llvm::Instruction &instruction : llvm::instructions(function))
        if (auto *access = llvm::dyn_cast<Access>(&instruction))
            found.push_back(access);
    return found;
}

unsigned pointer_space(const llvm::Value *pointer)
{
    // The space is part of the pointer's type in this IR, so no value needs to be traced.
    return pointer->getType()->getPointerAddressSpace();
}

TEST_F(ClccGasRewriterTest, AccessesThroughAConversionUseItsSourceSpace)
{
    // For each function, text that must appear in the rewritten body and text that must not. An
    // absent addrspacecast shows that the conversion was removed once its last user was gone.
    const struct {
        const char *function;
        std::vector<const char *> present;
        std::vector<const char *> absent;
    } cases[] = {
        // The cast itself, with the accessed type: the source directly, and
        // the cast goes.
        {"same_type", {"load i32, i32 addrspace(3)* %s, align 4"}, {"addrspacecast", "addrspace(4)"}},
        // ... unless something else still uses it.
        {"cast_used",
         {"load i32, i32 addrspace(3)* %s, align 4", "%g = addrspacecast"},
         {"load i32, i32 addrspace(4)*"}},
        // Another pointee: a bitcast of the source.
        {"retyped",
         {"bitcast i8 addrspace(3)* %s to i32 addrspace(3)*", "load volatile i32, i32 addrspace(3)* %1, align 2"},
         {"addrspacecast", "addrspace(4)"}},
        // Through a getelementptr: the element pointer cast back, the chain
        // left for later folds.
        {"gep_store",
         {"%e = getelementptr float, float addrspace(4)* %g, i64 %i",
          "addrspacecast float addrspace(4)* %e to float addrspace(3)*",
          "store float %x, float addrspace(3)* %1, align 8"},
         {"store float %x, float addrspace(4)*"}},
        {"bitcast_atomic",
         {"addrspacecast float addrspace(4)* %b to float addrspace(1)*",
          "load atomic float, float addrspace(1)* %1 syncscope(\"workgroup\") acquire, align 4"},
         {"float addrspace(4)* %b syncscope"}},
        // Other spaces and other uses of generic pointers (read-modify-write,
        // compare-exchange, calls, memory intrinsics) stay.
        {"untouched",
         {"load i32, i32 addrspace(1)* %q", "atomicrmw add i32 addrspace(4)* %p",
          "cmpxchg i32 addrspace(4)* %p, i32 %v, i32 %r seq_cst seq_cst", "call void @use(i32 addrspace(4)* %p)",
          "call void @llvm.memset.p4i8.i64(i8 addrspace(4)* align 4 %b, i8 0, i64 8, i1 false)"},
         {"gas_rw", "__to_"}},
    };
    // The functions differ in what lies between the conversion and the access: nothing, another
    // user, a change of pointee type, a getelementptr or a bitcast. The last function has no
    // generic load or store at all.
    const char ir[] = R"(
declare void @use(i32 addrspace(4)*)
declare void @llvm.memset.p4i8.i64(i8 addrspace(4)*, i8, i64, i1)
define i32 @same_type(i32 addrspace(3)* %s) {
  %g = addrspacecast i32 addrspace(3)* %s to i32 addrspace(4)*
  %v = load i32, i32 addrspace(4)* %g, align 4
  ret i32 %v
}
define i32 @cast_used(i32 addrspace(3)* %s, i32 addrspace(4)** %out) {
  %g = addrspacecast i32 addrspace(3)* %s to i32 addrspace(4)*
  store i32 addrspace(4)* %g, i32 addrspace(4)** %out
  %v = load i32, i32 addrspace(4)* %g, align 4
  ret i32 %v
}
define i32 @retyped(i8 addrspace(3)* %s) {
  %g = addrspacecast i8 addrspace(3)* %s to i32 addrspace(4)*
  %v = load volatile i32, i32 addrspace(4)* %g, align 2
  ret i32 %v
}
define void @gep_store(float addrspace(3)* %s, i64 %i, float %x) {
  %g = addrspacecast float addrspace(3)* %s to float addrspace(4)*
  %e = getelementptr float, float addrspace(4)* %g, i64 %i
  store float %x, float addrspace(4)* %e, align 8
  ret void
}
define float @bitcast_atomic(i32 addrspace(1)* %s) {
  %g = addrspacecast i32 addrspace(1)* %s to i32 addrspace(4)*
  %b = bitcast i32 addrspace(4)* %g to float addrspace(4)*
  %v = load atomic float, float addrspace(4)* %b syncscope("workgroup") acquire, align 4
  ret float %v
}
define i32 @untouched(i32 addrspace(1)* %q, i32 addrspace(4)* %p) {
  %v = load i32, i32 addrspace(1)* %q
  %r = atomicrmw add i32 addrspace(4)* %p, i32 %v seq_cst
  %x = cmpxchg i32 addrspace(4)* %p, i32 %v, i32 %r seq_cst seq_cst
  call void @use(i32 addrspace(4)* %p)
  %b = bitcast i32 addrspace(4)* %p to i8 addrspace(4)*
  call void @llvm.memset.p4i8.i64(i8 addrspace(4)* align 4 %b, i8 0, i64 8, i1 false)
  ret i32 %r
}
)";
    auto module = rewritten(ir);
    ASSERT_NE(module, nullptr);
    for (const auto &c : cases) {
        const std::string text = body(*module, c.function);
        // A single block proves that no run-time dispatch was built, neither for the traced
        // pointers nor for the untouched uses.
        EXPECT_EQ(module->getFunction(c.function)->size(), 1u) << c.function;
        for (const char *present : c.present)
            EXPECT_NE(text.find(present), std::string::npos) << c.function << ": " << present << "\n" << text;
        for (const char *absent : c.absent)
            EXPECT_EQ(text.find(absent), std::string::npos) << c.function << ": " << absent << "\n" << text;
    }
}

// The pointer is a parameter, so there is no conversion to trace it to. The adds before and after
// the load show where the block is split and that the use of the result is redirected.
const char parameter_load[] = R"(
define i32 @k(i32 addrspace(4)* %p, i32 %x) !dbg !3 {
entry:
  %a = add i32 %x, 1
  %v = load i32, i32 addrspace(4)* %p, align 4, !dbg !8
  %w = add i32 %v, %a
  ret i32 %w
}
)";

TEST_F(ClccGasRewriterTest, AParameterLoadIsDispatchedGlobalThenLocalThenPrivate)
{
    auto module = parse(with_debug_info(parameter_load, "k").c_str());
    ASSERT_NE(module, nullptr);
    // The pass is run directly instead of through the helper, because its report of preserved
    // analyses is checked too.
    llvm::ModuleAnalysisManager analyses;
    EXPECT_FALSE(clcc::GASLdStRewriterPass().run(*module, analyses).areAllPreserved());
    EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
    llvm::Function &k = *module->getFunction("k");
    // The access is not the first instruction of its block, so the part from the load on is split
    // off into a block of its own, which becomes the private path.
    EXPECT_EQ(block_names(k), dispatch_layout({"entry"}, {"gas_rw_prels", "gas_rw_postls"}));
    llvm::BasicBlock *global_cond = block_named(k, "gas_rw__to_global_cond");
    llvm::BasicBlock *global_true = block_named(k, "gas_rw__to_global_true");
    llvm::BasicBlock *local_cond = block_named(k, "gas_rw__to_local_cond");
    llvm::BasicBlock *local_true = block_named(k, "gas_rw__to_local_true");
    llvm::BasicBlock *prels = block_named(k, "gas_rw_prels");
    llvm::BasicBlock *post = block_named(k, "gas_rw_postls");
    ASSERT_TRUE(global_cond && global_true && local_cond && local_true && prels && post);
    // The block before the load still computes %a and goes to the global
    // test; each test falls through to the next, each hit to the merge.
    EXPECT_EQ(k.getEntryBlock().getTerminator()->getSuccessor(0), global_cond);
    // Instructions ahead of the access stay ahead of the tests.
    EXPECT_EQ(k.getEntryBlock().front().getName(), "a");
    // The two test blocks must end in conditional branches; successor 0 is the edge taken when the
    // test holds.
    auto *global_branch = llvm::cast<llvm::BranchInst>(global_cond->getTerminator());
    auto *local_branch = llvm::cast<llvm::BranchInst>(local_cond->getTerminator());
    ASSERT_TRUE(global_branch->isConditional() && local_branch->isConditional());
    EXPECT_EQ(global_branch->getSuccessor(0), global_true);
    EXPECT_EQ(global_branch->getSuccessor(1), local_cond);
    EXPECT_EQ(local_branch->getSuccessor(0), local_true);
    // Private memory has no test of its own: it is what remains when the pointer is neither global
    // nor local.
    EXPECT_EQ(local_branch->getSuccessor(1), prels);
    // The three copies lead to the same merge block, whichever one was executed.
    for (llvm::BasicBlock *block : {global_true, local_true, prels})
        EXPECT_EQ(block->getTerminator()->getSuccessor(0), post) << block->getName().str();
    // A conversion to a named space gives null when the pointer is not in that space, so each test
    // is a comparison of the converted pointer against null.
    for (llvm::BasicBlock *block : {global_cond, local_cond}) {
        auto *compare =
            llvm::dyn_cast<llvm::ICmpInst>(llvm::cast<llvm::BranchInst>(block->getTerminator())->getCondition());
        ASSERT_NE(compare, nullptr);
        EXPECT_EQ(compare->getPredicate(), llvm::ICmpInst::ICMP_NE);
        EXPECT_TRUE(llvm::isa<llvm::ConstantPointerNull>(compare->getOperand(1)));
    }
    // The merge: one load per space, from its block.
    auto *merged = llvm::dyn_cast<llvm::PHINode>(&post->front());
    ASSERT_NE(merged, nullptr);
    ASSERT_EQ(merged->getNumIncomingValues(), 3u);
    // The phi lists its edges from private to global, the reverse of the order in which the tests
    // run.
    const struct {
        llvm::BasicBlock *from;
        unsigned space;
        bool located;
    } incoming[] = {{prels, 0, true}, {local_true, 3, false}, {global_true, 1, false}};
    for (unsigned i = 0; i < 3; i++) {
        EXPECT_EQ(merged->getIncomingBlock(i), incoming[i].from);
        auto *load = llvm::dyn_cast<llvm::LoadInst>(merged->getIncomingValue(i));
        ASSERT_NE(load, nullptr);
        // Each value has to be loaded in the block its edge comes from, or it would not be
        // available on that edge.
        EXPECT_EQ(load->getParent(), incoming[i].from);
        // The load uses a pointer of the specific space, not the generic one.
        EXPECT_EQ(pointer_space(load->getPointerOperand()), incoming[i].space);
        EXPECT_TRUE(load->getType()->isIntegerTy(32));
        EXPECT_EQ(load->getAlign().value(), 4u);
        // Only the private copy keeps the load's place in the source.
        EXPECT_EQ(static_cast<bool>(load->getDebugLoc()), incoming[i].located);
    }
    // The only user left is the add that used the original load, so the phi has fully taken its
    // place.
    EXPECT_EQ(merged->getNumUses(), 1u);
    EXPECT_EQ(llvm::cast<llvm::Instruction>(*merged->user_begin())->getName(), "w");
    // Every conversion was expanded in its block: the global test reads
    // both segments, the local and private tests one each.
    for (const char *conversion : {"__to_global", "__to_local", "__to_private"})
        EXPECT_EQ(count_calls(*module, conversion), 0u) << conversion;
    // A global pointer is one that lies in neither segment, so its test has to look at both. The
    // local test and the private conversion look at one segment each.
    const struct {
        llvm::BasicBlock *block;
        unsigned local, private_;
    } tests[] = {{global_cond, 1, 1}, {local_cond, 1, 0}, {prels, 0, 1}};
    for (const auto &test : tests) {
        unsigned local = 0, private_ = 0;
        for (llvm::Instruction &instruction : *test.block)
            if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction)) {
                // The comparison adds 1 for a match and 0 otherwise, so these are counts for one
                // block.
                local += call->getCalledFunction()->getName() == "llvm.drovane.1547";
                private_ += call->getCalledFunction()->getName() == "llvm.drovane.1606";
            }
        EXPECT_EQ(local, test.local) << test.block->getName().str();
        EXPECT_EQ(private_, test.private_) << test.block->getName().str();
    }
    // Three copies of the access plus four further loads, as many as the segment reads counted
    // above: two for the global test, one for the local test and one for the private conversion.
    EXPECT_EQ(accesses<llvm::LoadInst>(k).size(), 3u + 4u);
}

TEST_F(ClccGasRewriterTest, AFirstAccessSendsEveryEdgeToTheGlobalTestAndKeepsItsFlagsInEachCopy)
{
    // Two cases of the switch lead to the same block, so one predecessor contributes two edges,
    // and a third comes from the other block. The access is the first instruction there, which
    // leaves nothing to split off before it.
    const char ir[] = R"(
define void @k(i32 addrspace(4)* %p, i32 %c, i32 %x) {
entry:
  switch i32 %c, label %other [ i32 0, label %join
                                i32 1, label %join ]
other:
  br label %join
join:
  store atomic volatile i32 %x, i32 addrspace(4)* %p syncscope("workgroup") release, align 4
  ret void
}
)";
    auto module = rewritten(ir);
    ASSERT_NE(module, nullptr);
    llvm::Function &k = *module->getFunction("k");
    // No separate private block is created: the original block keeps its name, holds the private
    // copy, and the tests are placed ahead of it.
    EXPECT_EQ(block_names(k), dispatch_layout({"entry", "other"}, {"join", "gas_rw_postls"}));
    llvm::BasicBlock *global_cond = block_named(k, "gas_rw__to_global_cond");
    llvm::BasicBlock *join = block_named(k, "join");
    auto *choice = llvm::cast<llvm::SwitchInst>(k.getEntryBlock().getTerminator());
    EXPECT_EQ(choice->getDefaultDest()->getName(), "other");
    // Both cases must be redirected. An edge left pointing at the old block would skip the tests
    // and reach the private copy for any pointer.
    for (auto &target : choice->cases())
        EXPECT_EQ(target.getCaseSuccessor(), global_cond);
    EXPECT_EQ(block_named(k, "other")->getTerminator()->getSuccessor(0), global_cond);
    // All former edges now go through the tests, so the failed local test is the only way in.
    ASSERT_TRUE(join->hasNPredecessors(1));
    EXPECT_EQ(join->getSinglePredecessor()->getName(), "gas_rw__to_local_cond");
    const std::vector<llvm::StoreInst *> stores = accesses<llvm::StoreInst>(k);
    ASSERT_EQ(stores.size(), 3u);
    // The stores are found in layout order, global first, unlike the incoming values of a phi.
    const unsigned spaces[] = {1, 3, 0};
    for (unsigned i = 0; i < 3; i++) {
        EXPECT_EQ(pointer_space(stores[i]->getPointerOperand()), spaces[i]);
        // Volatility, ordering, scope and alignment are repeated on each copy, because which one
        // executes is decided only at run time.
        EXPECT_TRUE(stores[i]->isVolatile());
        EXPECT_EQ(stores[i]->getOrdering(), llvm::AtomicOrdering::Release);
        EXPECT_EQ(stores[i]->getSyncScopeID(), module->getContext().getOrInsertSyncScopeID("workgroup"));
        EXPECT_EQ(stores[i]->getAlign().value(), 4u);
        // Each copy stores the original value operand, the third parameter.
        EXPECT_EQ(stores[i]->getValueOperand(), k.getArg(2));
    }
    // A store yields no value, so the merge block needs no phi.
    EXPECT_TRUE(accesses<llvm::PHINode>(k).empty());
}

TEST_F(ClccGasRewriterTest, ChainedAndLoopedAccessesStayWellFormed)
{
    // In the first function the pointer of the second load is itself the result of a rewritten
    // load. In the second, the access sits at the head of a loop and its block has two incoming
    // edges.
    const char ir[] = R"(
define i32 @chain(i32 addrspace(4)* addrspace(4)* %pp) {
  %q = load i32 addrspace(4)*, i32 addrspace(4)* addrspace(4)* %pp, align 8
  %v = load i32, i32 addrspace(4)* %q, align 4
  ret i32 %v
}
define void @loop(i32 addrspace(4)* %p, i32 %n) {
entry:
  br label %head
head:
  %v = load i32, i32 addrspace(4)* %p, align 4
  %c = icmp slt i32 %v, %n
  br i1 %c, label %head, label %done
done:
  ret void
}
)";
    auto module = rewritten(ir);
    ASSERT_NE(module, nullptr);
    // The second load goes through the merge of the first: two dispatches,
    // the second behind the first's merge. The first is first in the entry
    // block, which has no edge to redirect: the global test comes before it
    // and is entered first.
    llvm::Function &chain = *module->getFunction("chain");
    // Each dispatch accounts for six blocks: four for the tests, the private path and the merge.
    // The original entry block serves as the private path of the first one.
    EXPECT_EQ(chain.size(), 2u * 6u);
    // The function now starts with the global test, since the entry block must be the first in the
    // function and can have no predecessors.
    EXPECT_EQ(chain.getEntryBlock().getName(), "gas_rw__to_global_cond");
    std::vector<llvm::PHINode *> merges = accesses<llvm::PHINode>(chain);
    ASSERT_EQ(merges.size(), 2u);
    // The first merge joins three loaded pointers, and the second dispatch tests that merged
    // pointer.
    EXPECT_TRUE(merges[0]->getType()->isPointerTy());
    // rfind with position 0 is a test for a prefix; the second merge block has a suffix that keeps
    // its name unique.
    EXPECT_EQ(merges[1]->getParent()->getName().str().rfind("gas_rw_postls", 0), 0u);
    // Neither of the two accesses may be left in the generic space, and no load added for the
    // segments may use it.
    for (llvm::LoadInst *load : accesses<llvm::LoadInst>(chain))
        EXPECT_NE(pointer_space(load->getPointerOperand()), 4u);
    // The loop's back edge, now from the merge block, enters the tests.
    llvm::Function &loop = *module->getFunction("loop");
    llvm::BasicBlock *global_cond = block_named(loop, "gas_rw__to_global_cond");
    llvm::BasicBlock *post = block_named(loop, "gas_rw_postls");
    ASSERT_TRUE(global_cond && post);
    EXPECT_EQ(loop.getEntryBlock().getTerminator()->getSuccessor(0), global_cond);
    // The loop condition depends on the loaded value, so the branch moved into the merge block
    // with it. Each iteration therefore runs the tests again.
    EXPECT_EQ(post->getTerminator()->getSuccessor(0), global_cond);
    EXPECT_EQ(post->getTerminator()->getSuccessor(1)->getName(), "done");
    // The head is now just the private path, entered when the local test fails.
    EXPECT_EQ(block_named(loop, "head")->getSinglePredecessor()->getName(), "gas_rw__to_local_cond");
}

// An alloca outside the entry block is a dynamic one: the fixed-size
// allocas after an access in the entry block stay there, before the tests.
TEST_F(ClccGasRewriterTest, TheEntryBlockKeepsItsFixedSizeAllocas)
{
    // The first function starts with the access and has its allocas behind it. The second mixes
    // allocas with two accesses and ends with one whose size is the loaded value, so that one
    // cannot be moved ahead of the load.
    const char ir[] = R"(
define i32 @first(i32 addrspace(4)* %p) {
entry:
  %v = load i32, i32 addrspace(4)* %p, align 4
  %a = alloca i32, align 4
  %b = alloca [4 x i32], align 4
  store i32 %v, i32* %a
  %w = load i32, i32* %a
  ret i32 %w
}
define i32 @later(i32 addrspace(4)* %p, i32 %x) {
entry:
  %a = alloca i32, align 4
  %s = add i32 %x, 1
  store i32 %s, i32 addrspace(4)* %p, align 4
  %b = alloca i32, align 4
  %v = load i32, i32 addrspace(4)* %p, align 4
  %c = alloca i32, i32 %v, align 4
  store i32 %v, i32* %b
  ret i32 %v
}
)";
    auto module = rewritten(ir);
    ASSERT_NE(module, nullptr);
    // The first is no longer first in its block once the allocas are ahead
    // of it.
    EXPECT_EQ(block_names(*module->getFunction("first")),
              dispatch_layout({"entry"}, {"gas_rw_prels", "gas_rw_postls"}));
    for (const char *name : {"first", "later"}) {
        llvm::Function &function = *module->getFunction(name);
        std::vector<std::string> in_entry;
        for (llvm::Instruction &instruction : function.getEntryBlock())
            if (auto *alloca = llvm::dyn_cast<llvm::AllocaInst>(&instruction)) {
                // isStaticAlloca requires a constant size and a place in the entry block, so one
                // that had slipped behind the tests would fail.
                EXPECT_TRUE(alloca->isStaticAlloca()) << name;
                in_entry.push_back(alloca->getName().str());
            }
        // Exactly a and b, in their original order; c must not be among them.
        EXPECT_EQ(in_entry, (std::vector<std::string>{"a", "b"})) << name << "\n" << body(*module, name);
        // The entry block still runs first and then passes control to the tests.
        EXPECT_EQ(function.getEntryBlock().getTerminator()->getSuccessor(0)->getName().str(), "gas_rw__to_global_cond");
    }
    // One whose size is computed after the access stays behind it.
    llvm::Function &later = *module->getFunction("later");
    // The instruction is searched by name, since the block holding it depends on how often the
    // function was split.
    for (llvm::Instruction &instruction : llvm::instructions(later))
        if (instruction.getName() == "c") {
            EXPECT_FALSE(llvm::cast<llvm::AllocaInst>(instruction).isStaticAlloca());
            EXPECT_EQ(instruction.getPrevNode()->getParent(), instruction.getParent());
            // Directly behind the phi, because the original load is gone and b was moved to the
            // entry block. The merged value is thus ready when c takes it as its size.
            EXPECT_TRUE(llvm::isa<llvm::PHINode>(instruction.getPrevNode()));
        }
}

TEST_F(ClccGasRewriterTest, TheLargestAlignmentIsKeptInEachCopy)
{
    // The alignment is 2^32, which does not fit in 32 bits. The load goes through the dispatch and
    // the store through its conversion, so both ways of rewriting have to carry it over.
    const char ir[] = R"(
define void @k(i32 addrspace(4)* %p, i32 addrspace(3)* %s) {
  %v = load i32, i32 addrspace(4)* %p, align 4294967296
  %g = addrspacecast i32 addrspace(3)* %s to i32 addrspace(4)*
  store i32 %v, i32 addrspace(4)* %g, align 4294967296
  ret void
}
)";
    auto module = rewritten(ir);
    ASSERT_NE(module, nullptr);
    llvm::Function &k = *module->getFunction("k");
    const std::vector<llvm::LoadInst *> loads = accesses<llvm::LoadInst>(k);
    const std::vector<llvm::StoreInst *> stores = accesses<llvm::StoreInst>(k);
    std::vector<uint64_t> alignments;
    // Only loads of i32 are counted, which leaves out those that the tests use to read the
    // segments.
    for (llvm::LoadInst *load : loads)
        if (load->getPointerOperand()->getType()->getPointerElementType()->isIntegerTy(32) &&
            pointer_space(load->getPointerOperand()) != 999)
            alignments.push_back(load->getAlign().value());
    for (llvm::StoreInst *store : stores)
        alignments.push_back(store->getAlign().value());
    // Three copies of the load and the single store.
    EXPECT_EQ(alignments, std::vector<uint64_t>(4, uint64_t(1) << 32));
}

// Outside the reachable blocks an instruction may use itself; the walk
// back to a conversion ends there.
TEST_F(ClccGasRewriterTest, ASelfReferentialPointerInAnUnreachableBlockIsDispatched)
{
    // In the dead block %g is computed from itself, and %b and %c from each other. Following
    // operands back to a conversion would circle here without end unless the walk notices it.
    const char ir[] = R"(
define i32 @k() {
entry:
  ret i32 0
dead:
  %g = getelementptr i32, i32 addrspace(4)* %g, i64 1
  %b = bitcast i8 addrspace(4)* %c to i32 addrspace(4)*
  %c = bitcast i32 addrspace(4)* %b to i8 addrspace(4)*
  %v = load i32, i32 addrspace(4)* %g, align 4
  %w = load i32, i32 addrspace(4)* %b, align 4
  %x = add i32 %v, %w
  ret i32 %x
}
)";
    auto module = rewritten(ir);
    ASSERT_NE(module, nullptr);
    llvm::Function &k = *module->getFunction("k");
    // One merge for each load: finding no conversion, the rewriting falls back to the run-time
    // dispatch.
    EXPECT_EQ(accesses<llvm::PHINode>(k).size(), 2u);
    for (llvm::LoadInst *load : accesses<llvm::LoadInst>(k))
        EXPECT_NE(pointer_space(load->getPointerOperand()), 4u);
}

TEST_F(ClccGasRewriterTest, AModuleWithoutGenericAccessesIsReportedChanged)
{
    // The only access is already in the global space, so there is nothing to rewrite.
    auto module =
        parse("define i32 @f(i32 addrspace(1)* %p) {\n  %v = load i32, i32 addrspace(1)* %p\n  ret i32 %v\n}\n");
    ASSERT_NE(module, nullptr);
    const std::string before = body(*module, "f");
    llvm::ModuleAnalysisManager analyses;
    // The pass does not claim to preserve the analyses even here, so a change report must not be
    // taken as proof that the IR differs.
    EXPECT_FALSE(clcc::GASLdStRewriterPass().run(*module, analyses).areAllPreserved());
    EXPECT_EQ(body(*module, "f"), before);
}

// With the segments constant the tests fold: the first test that holds
// picks the copy the reference's conversions pick.
TEST_F(ClccGasRewriterTest, TheFoldedDispatchPicksTheReferencesSpace)
{
    const clcc_test::segments s = {0x10000, 0x1000, 0x40000, 0x800};
    // Addresses at the start of each segment, at its last byte and just outside it, where an
    // off-by-one in a range check would show, plus one far from both.
    const uint64_t pointers[] = {s.local_base,   s.local_base + s.local_size - 1,     s.local_base + s.local_size,
                                 s.private_base, s.private_base + s.private_size - 1, s.private_base - 1,
                                 0x90000000ull};
    std::string ir = "target datalayout = \"e-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32\"\n";
    // The pointer is a constant made from an integer, not an address space conversion, so the
    // access still goes through the dispatch.
    for (size_t i = 0; i < sizeof pointers / sizeof pointers[0]; i++)
        ir += "define i32 @f" + std::to_string(i) + "() {\n  %v = load i32, i32 addrspace(4)* inttoptr (i64 " +
              std::to_string(pointers[i]) + " to i32 addrspace(4)*), align 4\n  ret i32 %v\n}\n";
    auto module = parse(ir.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(clcc::rewrite_generic_accesses(*module));
    // The constants can be put in only after the rewriting has created the segment reads, and
    // folding has to wait for the constants.
    make_constant(*module, s);
    fold_constant(*module);
    EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
    for (size_t i = 0; i < sizeof pointers / sizeof pointers[0]; i++) {
        const uint64_t p = pointers[i];
        llvm::Function &f = *module->getFunction("f" + std::to_string(i));
        const bool local = s.in_local(p);
        const bool private_ = s.in_private(p);
        const struct {
            // Global is taken when the pointer is in neither segment, local when it is in the
            // local one. A private pointer is recognised by both tests failing.
            const char *block;
            bool taken;
        } tests[] = {{"gas_rw__to_global_cond", !local && !private_}, {"gas_rw__to_local_cond", local}};
        for (const auto &test : tests) {
            llvm::BasicBlock *block = block_named(f, test.block);
            ASSERT_NE(block, nullptr);
            bool taken = false;
            // The condition has to have folded to a constant; if not, the body is printed to show
            // what remained.
            ASSERT_TRUE(condition_of(llvm::cast<llvm::BranchInst>(block->getTerminator())->getCondition(), &taken))
                << test.block << " of " << p << "\n"
                << body(*module, f.getName().data());
            EXPECT_EQ(taken, test.taken) << test.block << " of " << p;
        }
        // Each copy reads the reference's pointer for its space (null where
        // the pointer is not in it).
        const std::vector<llvm::LoadInst *> loads = accesses<llvm::LoadInst>(f);
        // Just the three copies are left, as the loads that read the segments have folded away.
        ASSERT_EQ(loads.size(), 3u);
        // In layout order: global, local, private. For 0x90000000, which is in neither segment,
        // the copies read 0x90000000, 0 and 0.
        const uint64_t expected[] = {!local && !private_ ? p : 0, local ? p : 0, private_ ? p : 0};
        for (unsigned c = 0; c < 3; c++) {
            // Starts as a value that none of the copies is expected to read, so an address that
            // was not filled in cannot pass for a match.
            uint64_t address = ~0ull;
            ASSERT_TRUE(address_of(llvm::dyn_cast<llvm::Constant>(loads[c]->getPointerOperand()), &address))
                << p << " copy " << c << "\n"
                << body(*module, f.getName().data());
            EXPECT_EQ(address, expected[c]) << p << " copy " << c;
        }
    }
}

} // namespace
