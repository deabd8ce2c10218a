// The legality of kernel transformations: blockers by name and by call,
// the dimensions of work-item queries, and the agreement of both pass
// manager forms.

#include "compiler/clcc/transforms/vexa_clcc_kernel_legality.h"

#include <llvm/ADT/SCCIterator.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/PassRegistry.h>

#include <set>
#include <string>
#include <vector>

#include "tests/compiler/clcc/transforms/clcc_transforms_fixture.h"

namespace {

// One module serves nearly all tests. Its functions mostly isolate one reason each for being
// blocked or not: a call of an atomic, a convergent call, a trap, an unreachable, a query behind a
// cast. The functions ra and rb call each other, and rb alone calls an atomic directly.
const char *const calls = R"(
declare i32 @_Z10atomic_addPU3AS1Vii(i32 addrspace(1)*, i32)
declare i32 @_Z8atom_incPU3AS1Vi(i32 addrspace(1)*)
declare void @_Z17wait_group_eventsiP9ocl_event(i32, i8*)
declare i64 @_Z13get_global_idj(i32)
declare i64 @_Z14get_local_sizej(i32)
declare i64 @_Z12get_local_idj(i32)
declare i64 @_Z23get_enqueued_local_sizej(i32)
declare i64 @bif.gid(i32)
declare void @barrier_like() convergent
declare void @llvm.trap()
declare void @noreturn()

define void @atomic_x() {
  ret void
}
define void @k_atomic(i32 addrspace(1)* %p) {
  %v = call i32 @_Z10atomic_addPU3AS1Vii(i32 addrspace(1)* %p, i32 1)
  ret void
}
define void @inner_atom(i32 addrspace(1)* %p) {
  %v = call i32 @_Z8atom_incPU3AS1Vi(i32 addrspace(1)* %p)
  ret void
}
define void @k_through(i32 addrspace(1)* %p) {
  call void @inner_atom(i32 addrspace(1)* %p)
  ret void
}
define void @k_wait() {
  call void @_Z17wait_group_eventsiP9ocl_event(i32 0, i8* null)
  ret void
}
define void @k_convergent() {
  call void @barrier_like()
  ret void
}
define void @k_trap() {
  call void @llvm.trap()
  ret void
}
define void @k_unreachable() {
  call void @noreturn()
  unreachable
}
define void @k_enqueued() {
  %s = call i64 @_Z23get_enqueued_local_sizej(i32 0)
  ret void
}
define void @k_atomic_x() {
  call void @atomic_x()
  ret void
}
define i64 @gid0() {
  %g = call i64 @_Z13get_global_idj(i32 0)
  ret i64 %g
}
define void @k_gid_caller() {
  %g = call i64 @gid0()
  ret void
}
define void @k_dim1(i32 %d) {
  %a = call i64 @_Z13get_global_idj(i32 1)
  %b = call i64 @_Z14get_local_sizej(i32 1)
  %c = call i64 @_Z13get_global_idj(i32 %d)
  %e = call i64 @_Z12get_local_idj(i32 7)
  ret void
}
define void @k_bif() {
  %a = call i64 @bif.gid(i32 0)
  ret void
}
define void @k_bif_caller() {
  call void @k_bif()
  ret void
}
define void @k_cast() {
  %a = call i64 bitcast (i64 (i32)* @_Z13get_global_idj to i64 (i64)*)(i64 0)
  ret void
}
define void @k_dim2_then_atomic(i32 addrspace(1)* %p) {
  %a = call i64 @_Z12get_local_idj(i32 2)
  %v = call i32 @_Z10atomic_addPU3AS1Vii(i32 addrspace(1)* %p, i32 1)
  ret void
}
define void @k_indirect(void ()* %f) {
  call void %f()
  ret void
}
define void @ra(i32 addrspace(1)* %p) {
  call void @rb(i32 addrspace(1)* %p)
  ret void
}
define void @rb(i32 addrspace(1)* %p) {
  call void @ra(i32 addrspace(1)* %p)
  %v = call i32 @_Z8atom_incPU3AS1Vi(i32 addrspace(1)* %p)
  ret void
}
)";

// Loads IR through the base fixture and asks the new pass manager for the analysis. The sets hold
// function pointers, so names() turns them into text for comparison and readable failures.
class ClccKernelLegalityTest : public clcc_test::TransformsFixture {
  protected:
    const clcc::kernel_transformation_legality &legality()
    {
        // The analysis manager computes the result on the first request and returns the cached one
        // afterwards. The reference stays valid until that result is invalidated, so it must not
        // be kept across a call to invalidate().
        return modules().getResult<clcc::kernel_transformation_analysis_pass>(*module_);
    }
    std::set<std::string> names(const std::set<const llvm::Function *> &functions)
    {
        // A set of strings is ordered by name, so the comparison does not depend on where the
        // functions lie in memory.
        std::set<std::string> out;
        for (const llvm::Function *f : functions)
            out.insert(f->getName().str());
        return out;
    }
};

TEST_F(ClccKernelLegalityTest, BlockersByNameAndCall)
{
    ASSERT_NE(load(calls), nullptr);
    const clcc::kernel_transformation_legality &result = legality();
    struct row {
        const char *name;
        bool blocked;
    };
    // The rows with a caller and its callee belong together. gid0 may query a dimension itself,
    // but k_gid_caller is blocked for calling it; k_bif and k_bif_caller repeat this for
    // "bif.gid". k_indirect stays unblocked although its callee is unknown.
    const row rows[] = {
        {"_Z10atomic_addPU3AS1Vii", true},
        {"_Z8atom_incPU3AS1Vi", true},
        {"_Z17wait_group_eventsiP9ocl_event", true},
        {"_Z23get_enqueued_local_sizej", true},
        {"_Z13get_global_idj", false},
        {"k_atomic", true},
        // Blocked through its callee, which the walk classified first.
        {"inner_atom", true},
        {"k_through", true},
        {"k_wait", true},
        {"k_convergent", true},
        {"k_trap", true},
        {"k_unreachable", true},
        // The launched local size a variant divides.
        {"k_enqueued", true},
        // Unmangled: not a built-in name.
        {"atomic_x", false},
        {"k_atomic_x", false},
        // A query inside a called function blocks its callers only.
        {"gid0", false},
        {"k_gid_caller", true},
        {"k_dim1", false},
        {"k_bif", false},
        {"k_bif_caller", true},
        {"k_cast", true},
        {"k_dim2_then_atomic", true},
        {"k_indirect", false},
        {"rb", true},
    };
    for (const row &r : rows)
        EXPECT_EQ(result.is_blocked(&function(r.name)), r.blocked) << r.name;
}

TEST_F(ClccKernelLegalityTest, DimensionsOfQueries)
{
    ASSERT_NE(load(calls), nullptr);
    const clcc::kernel_transformation_legality &result = legality();
    // A variable dimension, one above 2 and "bif.gid" add none; a blocked
    // function keeps what it recorded before its blocker.
    EXPECT_EQ(names(result.dimension_users[0]), (std::set<std::string>{"gid0"}));
    // k_dim1 asks for dimension 1 in two queries and is one entry in the set. Its variable %d and
    // its constant 7 add it to no other dimension.
    EXPECT_EQ(names(result.dimension_users[1]), (std::set<std::string>{"k_dim1"}));
    EXPECT_EQ(names(result.dimension_users[2]), (std::set<std::string>{"k_dim2_then_atomic"}));
    EXPECT_TRUE(result.uses_dimension(&function("gid0"), 0));
    EXPECT_FALSE(result.uses_dimension(&function("gid0"), 1));
    // k_cast and k_bif both pass a constant 0 and still record nothing: the first reaches the
    // query through a cast, the second calls "bif.gid".
    EXPECT_FALSE(result.uses_dimension(&function("k_cast"), 0));
    EXPECT_FALSE(result.uses_dimension(&function("k_bif"), 0));
}

// The member of a recursive pair visited first does not see its partner
// blocked yet.
TEST_F(ClccKernelLegalityTest, RecursionIsOnePass)
{
    ASSERT_NE(load(calls), nullptr);
    const clcc::kernel_transformation_legality &result = legality();
    ASSERT_NE(result.call_graph, nullptr);
    std::vector<const llvm::Function *> order;
    // This iterator visits callees before their callers, but ra and rb form one component, so the
    // calls do not settle which comes first. The test reads the actual order from the same call
    // graph instead of assuming one.
    for (auto scc = llvm::scc_begin(result.call_graph); !scc.isAtEnd(); ++scc) {
        for (const llvm::CallGraphNode *node : *scc) {
            if (node->getFunction() == &function("ra") || node->getFunction() == &function("rb"))
                order.push_back(node->getFunction());
        }
    }
    // Both must have been found, since order[0] is used below.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_TRUE(result.is_blocked(&function("rb")));
    // rb is blocked by its own atomic call in either order. If it comes first, ra finds its callee
    // blocked and is blocked too; if ra comes first, rb is not classified yet and ra stays
    // unblocked, with no second round to correct it.
    EXPECT_EQ(result.is_blocked(&function("ra")), order[0] == &function("rb"));
}

TEST_F(ClccKernelLegalityTest, EmptyModule)
{
    // An empty text parses to a module without functions, which must give empty sets and not a
    // failure.
    ASSERT_NE(load(""), nullptr);
    const clcc::kernel_transformation_legality &result = legality();
    EXPECT_TRUE(result.blocked.empty());
    for (const auto &users : result.dimension_users)
        EXPECT_TRUE(users.empty());
}

// The result points at the call graph, so it cannot outlive it.
TEST_F(ClccKernelLegalityTest, GoesWithCallGraph)
{
    ASSERT_NE(load(calls), nullptr);
    legality();
    // With everything preserved the cached result stays, which shows that the loss below comes
    // from what is not preserved.
    modules().invalidate(*module_, llvm::PreservedAnalyses::all());
    EXPECT_NE(modules().getCachedResult<clcc::kernel_transformation_analysis_pass>(*module_), nullptr);
    llvm::PreservedAnalyses kept = llvm::PreservedAnalyses::none();
    // The analysis itself is marked as preserved, but the call graph is not. The result must be
    // dropped all the same, because its call_graph pointer would otherwise dangle.
    kept.preserve<clcc::kernel_transformation_analysis_pass>();
    modules().invalidate(*module_, kept);
    EXPECT_EQ(modules().getCachedResult<clcc::kernel_transformation_analysis_pass>(*module_), nullptr);
}

TEST_F(ClccKernelLegalityTest, FormsAgree)
{
    ASSERT_NE(load(calls), nullptr);
    // The legacy pass has to be registered before the lookup by name, which returns null for a
    // name the registry does not know.
    clcc::initializekernel_transformation_analysis_legacyPass(*llvm::PassRegistry::getPassRegistry());
    const llvm::PassInfo *info =
        llvm::PassRegistry::getPassRegistry()->getPassInfo(llvm::StringRef("kernel_transformation_analysis"));
    ASSERT_NE(info, nullptr);
    // This is the description given at registration; the pass object's own getPassName() returns a
    // different text, checked below.
    EXPECT_EQ(info->getPassName(), "Analysis for kernel transformations");
    EXPECT_TRUE(info->isAnalysis());
    EXPECT_FALSE(info->isCFGOnlyPass());

    llvm::legacy::PassManager legacy;
    // The pass manager owns the pass once it is added, so the pointer is usable as long as the
    // manager lives.
    auto *pass = new clcc::kernel_transformation_analysis_legacy();
    EXPECT_EQ(pass->getPassName(), "CLCC Kernel Transformation Legality Analysis");
    legacy.add(pass);
    // An analysis does not change the module, so the run reports false.
    EXPECT_FALSE(legacy.run(*module_));
    const clcc::kernel_transformation_legality &analysis = legality();
    // Keeps the comparison below from succeeding merely because both sets are empty.
    EXPECT_FALSE(analysis.blocked.empty());
    // The sets can be compared directly as pointers because both forms ran over the same module.
    EXPECT_EQ(pass->legality().blocked, analysis.blocked);
    for (unsigned d = 0; d < clcc::kernel_transformation_dimensions; d++)
        EXPECT_EQ(pass->legality().dimension_users[d], analysis.dimension_users[d]) << d;
    // A second run starts from empty sets.
    EXPECT_FALSE(legacy.run(*module_));
    EXPECT_EQ(pass->legality().blocked, analysis.blocked);
}

} // namespace
