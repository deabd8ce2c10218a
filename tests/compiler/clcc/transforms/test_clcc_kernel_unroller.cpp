// The kernel unroller: which kernels it unrolls and by which factor, the
// clone's chained copies and their rewritten work-item queries (held
// against the kernel's own work-items), the alias tags of the copies, and
// the declarations and relink list of strided copies.

#include "compiler/clcc/transforms/vexa_clcc_kernel_unroller.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/PassManager.h>

#include <set>
#include <string>
#include <vector>

#include "compiler/clcc/support/vexa_clcc_transform_options.h"
#include "compiler/clcc/transforms/vexa_clcc_transform_pipeline.h"
#include "tests/compiler/clcc/transforms/clcc_transforms_fixture.h"
#include "tests/compiler/clcc/transforms/clcc_unroll_fixture.h"

namespace {

// Runs the unroller by itself on small textual IR modules and inspects what it leaves behind: the
// clone's name, blocks, stores and metadata, the names under "transform", and the analyses it
// reports as preserved. A test calls ask to fill options_, then unroll, which loads the module and
// runs the pass, and after that reads the result from module_ and preserved_. The order matters
// because the pass gets options_ by address. The parameterized suite goes further and evaluates
// clone and kernel side by side, comparing the stores they make.
class ClccKernelUnrollerTest : public clcc_test::TransformsFixture {
  protected:
    // The unroller alone on the module of `ir`; null when it does not
    // parse.
    llvm::Module *unroll(const std::string &ir)
    {
        // The tests use the returned pointer to see that the IR parsed and then work on module_,
        // so a null has to stop a test before it reads module_.
        llvm::Module *module = load(ir.c_str());
        if (module == nullptr)
            return nullptr;
        llvm::ModulePassManager passes;
        // options_ is handed over by address, so this run sees what the last ask wrote. A fresh
        // pass manager per call lets a loop of cases change the options between runs.
        passes.addPass(clcc::kernel_unroller_pass(&options_));
        preserved_ = passes.run(*module, modules());
        return module;
    }
    // The factor of the variant of @k ("transform" lists it), 0 when the
    // kernel stayed.
    uint32_t variant_factor()
    {
        std::vector<std::string> names = clcc_test::listed(*module_, "transform");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot stand in a function that returns one. Execution goes on after a failure, so the
        // next line must cope with an empty list.
        EXPECT_EQ(names.size(), 1u);
        if (names.empty() || names[0] == "k")
            return 0;
        const std::string prefix = "k.uf_";
        EXPECT_EQ(names[0].compare(0, prefix.size(), prefix), 0) << names[0];
        // Takes the number behind the prefix: of "k.uf_4.ud_0.us_0" the rest is "4.ud_0.us_0",
        // where stoul stops at the dot and gives 4. Without a digit at that place stoul throws,
        // but the check above has by then reported the name.
        return static_cast<uint32_t>(std::stoul(names[0].substr(prefix.size())));
    }
    // A negative dimension or factor means that the option is not given, while 0 is a given value:
    // ask(0, 0, 0) requests factor 0, whereas ask(0) leaves the factor to the heuristic. Both the
    // flags and the values are rewritten on each call, so nothing carries over from an earlier
    // case.
    void ask(uint32_t implicit, int dimension = -1, int factor = -1, bool strided = false)
    {
        options_.implicit = implicit;
        options_.dimension_given = dimension >= 0;
        options_.dimension = dimension >= 0 ? static_cast<uint32_t>(dimension) : 0;
        options_.factor_given = factor >= 0;
        options_.factor = factor >= 0 ? static_cast<uint32_t>(factor) : 0;
        options_.strided = strided;
    }

    clcc::kernel_unroller_options options_;
    llvm::PreservedAnalyses preserved_ = llvm::PreservedAnalyses::all();
};

// A loop-free kernel of `count` instructions (at least 3) whose second
// block holds about half of them: the heuristic counts the whole kernel.
std::string kernel_of_size_in_two_blocks(unsigned count)
{
    // Besides the adds there are the branch and the return written here, and %v0, which the adds
    // start from and kernel_with_body has to provide. The count is unsigned, so anything below 3
    // would wrap round to a huge number of adds.
    const unsigned adds = count - 3;
    std::string body;
    for (unsigned i = 1; i <= adds; i++) {
        // Splits the chain before its middle: a count of 20 means 17 adds, the branch comes before
        // number 9, and the second block gets adds 9 to 17.
        if (i == adds / 2 + 1)
            body += "  br label %next\nnext:\n";
        body += "  %v" + std::to_string(i) + " = add i64 %v" + std::to_string(i - 1) + ", 1\n";
    }
    // True just for a count of 3, where there are no adds and the loop never reached the split.
    // The second block then holds nothing but the return.
    if (adds / 2 + 1 > adds)
        body += "  br label %next\nnext:\n";
    return clcc_test::kernel_with_body(body + "  ret void\n");
}

// The sizes lie on both sides of each threshold. With implicit 1 the factor is 4 below 20
// instructions, 2 below 40 and none from there on; with implicit 0 a kernel of 40 to 99
// instructions still gets 2, and one of 100 gets none.
TEST_F(ClccKernelUnrollerTest, TheHeuristicFactorFollowsTheKernelsSize)
{
    const struct {
        unsigned instructions;
        uint32_t implicit;
        uint32_t factor;
    } cases[] = {
        {3, 1, 4},  {19, 1, 4}, {20, 1, 2}, {39, 1, 2},  {40, 1, 0},
        {40, 0, 2}, {99, 0, 2}, {99, 1, 0}, {100, 0, 0}, {100, 1, 0},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(testing::Message() << test.instructions << " instructions, implicit " << test.implicit);
        ask(test.implicit);
        // The two shapes must agree. A heuristic that looked at single blocks would see about 20
        // instructions in each half of the 40-instruction kernel and answer 2 where the table
        // wants 0 with implicit 1.
        for (bool split : {false, true}) {
            SCOPED_TRACE(split ? "two blocks" : "one block");
            ASSERT_NE(unroll(split ? kernel_of_size_in_two_blocks(test.instructions)
                                   : clcc_test::kernel_of_size(test.instructions)),
                      nullptr);
            EXPECT_EQ(variant_factor(), test.factor);
            // Without a variant the module is as before and all analyses stay valid. With one,
            // claiming that would leave later passes with stale results.
            EXPECT_EQ(preserved_.areAllPreserved(), test.factor == 0);
            clcc_test::expect_verifies(*module_);
        }
    }
}

// A single loop with %v0 as its bound. The kernel is small enough for factor 4 by its size, so a
// refusal can be put down to the loop.
const std::string single_loop = clcc_test::kernel_with_body(R"(  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %n, %loop ]
  %n = add i64 %i, 1
  %c = icmp ult i64 %n, %v0
  br i1 %c, label %loop, label %exit
exit:
  ret void
)");

// A loop within a loop: %inner branches back to itself and leaves to %latch, which counts %i and
// returns to %outer. This kernel is short as well, so its size is no reason to decline.
const std::string nested_loops = clcc_test::kernel_with_body(R"(  br label %outer
outer:
  %i = phi i64 [ 0, %entry ], [ %i1, %latch ]
  br label %inner
inner:
  %j = phi i64 [ 0, %outer ], [ %j1, %inner ]
  %j1 = add i64 %j, 1
  %cj = icmp ult i64 %j1, %v0
  br i1 %cj, label %inner, label %latch
latch:
  %i1 = add i64 %i, 1
  %ci = icmp ult i64 %i1, %v0
  br i1 %ci, label %outer, label %exit
exit:
  ret void
)");

// With implicit 1 even the single loop is declined; with implicit 0 it gets 4, while the nested
// loops are still declined. A given factor skips this judgement: the same nested loops get the 8
// that was asked for.
TEST_F(ClccKernelUnrollerTest, LoopsAreUnrolledOnRequestOnlyOneDeepUnlessTheFactorIsGiven)
{
    const struct {
        // A reference, so that the address comparison in the trace below can tell the two kernels
        // apart; a copied string would have an address of its own.
        const std::string &ir;
        uint32_t implicit;
        int dimension;
        int factor;
        uint32_t expected;
    } cases[] = {
        {single_loop, 1, -1, -1, 0},
        {single_loop, 0, -1, -1, 4},
        {nested_loops, 0, -1, -1, 0},
        {nested_loops, 1, -1, -1, 0},
        // -fkernel-unroller=x8
        {nested_loops, 0, 0, 8, 8},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(testing::Message() << (&test.ir == &single_loop ? "one loop" : "nested loops") << ", implicit "
                                        << test.implicit << ", factor " << test.factor);
        ask(test.implicit, test.dimension, test.factor);
        ASSERT_NE(unroll(test.ir), nullptr);
        EXPECT_EQ(variant_factor(), test.expected);
        clcc_test::expect_verifies(*module_);
    }
}

// The factor asked for is lowered until the work-group size can hold it: 8 does not divide 12 but
// 4 does, a size of 6 leaves 2, and a size of 1 leaves nothing to unroll. A size hint limits the
// factor just as a required size does. Without sizes, 1024 is accepted, while 1 and 1025 make no
// variant.
TEST_F(ClccKernelUnrollerTest, TheFactorIsFittedToTheWorkGroupSizes)
{
    const struct {
        const char *attachments;
        const char *metadata;
        int factor;
        uint32_t expected;
        // The first operand wanted in the clone's "reqd_work_group_size_multiple". Where no
        // variant is expected it is not looked at.
        uint32_t multiple;
    } cases[] = {
        {"!reqd_work_group_size !1", "!1 = !{i32 12, i32 1, i32 1}\n", 8, 4, 4},
        {"!reqd_work_group_size !1", "!1 = !{i32 1, i32 1, i32 1}\n", 8, 0, 0},
        {"!work_group_size_hint !1", "!1 = !{i32 6, i32 1, i32 1}\n", 8, 2, 2},
        // Over an earlier multiple of 2 the size 16 holds 8 variant work-items
        // of factor 8; the multiples multiply.
        {"!reqd_work_group_size !1 !reqd_work_group_size_multiple !2",
         "!1 = !{i32 16, i32 1, i32 1}\n!2 = !{i32 2, i32 1, i32 1}\n", 8, 8, 16},
        // An explicit 0 makes no variant, as a declining heuristic does.
        {"!reqd_work_group_size !1", "!1 = !{i32 12, i32 1, i32 1}\n", 0, 0, 0},
        {"", "", 0, 0, 0},
        {"", "", 1, 0, 0},
        {"", "", 1025, 0, 0},
        {"", "", 1024, 1024, 1024},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(testing::Message() << test.attachments << " " << test.metadata << " factor " << test.factor);
        ask(0, 0, test.factor);
        ASSERT_NE(unroll(clcc_test::kernel_of_size(4, test.attachments, test.metadata)), nullptr);
        ASSERT_EQ(variant_factor(), test.expected);
        if (test.expected == 0) {
            // Counts the module's functions, declarations included: the kernel and one more. A
            // clone that was made but never listed would show here.
            EXPECT_EQ(module_->size(), 2u);
            continue;
        }
        // The number after uf_ is the factor and the one after ud_ the dimension; us_ is 0 because
        // the copies are not strided.
        llvm::Function *clone = module_->getFunction("k.uf_" + std::to_string(test.expected) + ".ud_0.us_0");
        ASSERT_NE(clone, nullptr);
        llvm::MDNode *multiple = clone->getMetadata("reqd_work_group_size_multiple");
        ASSERT_NE(multiple, nullptr);
        EXPECT_EQ(clcc::get_md_integer(multiple, 0), test.multiple);
        EXPECT_EQ(clcc::get_md_integer(multiple, 1), 1u);
        EXPECT_EQ(clcc::get_md_integer(multiple, 2), 1u);
        clcc_test::expect_verifies(*module_);
    }
}

// Every query of dimension 0, one of dimension 1, and run-time dimensions,
// each stored to a global of its own.
const char queries[] = R"(
target datalayout = "e-p:64:64-i64:64-n32:64"
@gid0 = addrspace(1) global i64 0
@gid1 = addrspace(1) global i64 0
@gidr = addrspace(1) global i64 0
@lid0 = addrspace(1) global i64 0
@lidr = addrspace(1) global i64 0
@gsz0 = addrspace(1) global i64 0
@lsz0 = addrspace(1) global i64 0
@lszr = addrspace(1) global i64 0
@sum = addrspace(1) global i64 0
declare i64 @_Z13get_global_idj(i32)
declare i64 @_Z12get_local_idj(i32)
declare i64 @_Z15get_global_sizej(i32)
declare i64 @_Z14get_local_sizej(i32)
define void @k(i32 %dim) {
  %g0 = call i64 @_Z13get_global_idj(i32 0)
  store i64 %g0, i64 addrspace(1)* @gid0, !tbaa !1
  %g1 = call i64 @_Z13get_global_idj(i32 1)
  store i64 %g1, i64 addrspace(1)* @gid1
  %gr = call i64 @_Z13get_global_idj(i32 %dim)
  store i64 %gr, i64 addrspace(1)* @gidr
  %l0 = call i64 @_Z12get_local_idj(i32 0)
  store i64 %l0, i64 addrspace(1)* @lid0
  %lr = call i64 @_Z12get_local_idj(i32 %dim)
  store i64 %lr, i64 addrspace(1)* @lidr
  %s0 = call i64 @_Z15get_global_sizej(i32 0)
  store i64 %s0, i64 addrspace(1)* @gsz0
  %t0 = call i64 @_Z14get_local_sizej(i32 0)
  store i64 %t0, i64 addrspace(1)* @lsz0
  %tr = call i64 @_Z14get_local_sizej(i32 %dim)
  store i64 %tr, i64 addrspace(1)* @lszr
  %x = add i64 %g0, %l0
  store i64 %x, i64 addrspace(1)* @sum
  ret void
}
!opencl.kernels = !{!0}
!transform = !{!0}
!0 = !{void (i32)* @k}
!1 = !{!2, !2, i64 0}
!2 = !{!"int", !3, i64 0}
!3 = !{!"C TBAA"}
)";

struct invariant_case {
    bool strided;
    int dimension; // -1: the first the kernel uses
    uint32_t factor;
    // Kept apart from dimension because -1 leaves the choice to the pass. The kernel queries
    // dimension 0, so 0 is expected then.
    uint32_t unrolled_dimension;
};

// Joins the helpers above with a parameter, so the TEST_P below runs once for each case of the
// instantiation.
class ClccKernelUnrollerInvariantTest : public ClccKernelUnrollerTest,
                                        public testing::WithParamInterface<invariant_case> {};

// Copy k of every variant work-item computes what one work-item of the
// kernel's own launch computed, with the variant launched on sizes divided
// by the factor in the unrolled dimension.
TEST_P(ClccKernelUnrollerInvariantTest, EachCopySeesTheIdsAndSizesOfTheWorkItemItStandsFor)
{
    const invariant_case &test = GetParam();
    ask(0, test.dimension, static_cast<int>(test.factor), test.strided);
    ASSERT_NE(unroll(queries), nullptr);
    // The case {true, 2, 3, 2}, for example, gives "k.uf_3.ud_2.us_1".
    const std::string name = "k" + clcc::unroll_variant_suffix(test.unrolled_dimension, test.factor, test.strided);
    EXPECT_EQ(clcc_test::listed(*module_, "transform"), std::vector<std::string>{name});
    llvm::Function *clone = module_->getFunction(name);
    ASSERT_NE(clone, nullptr);
    llvm::Function *kernel = module_->getFunction("k");
    EXPECT_TRUE(clcc::is_kernel(*clone));
    clcc_test::expect_verifies(*module_);
    const uint32_t d = test.unrolled_dimension;
    const uint32_t factor = test.factor;
    // These are the values of %dim. The clone has to adjust a query of the unrolled dimension and
    // pass the others through; 5, which is no dimension of a work-item, must give the same in the
    // clone as in the kernel.
    for (uint64_t runtime_dimension : {0u, 1u, 2u, 5u}) {
        for (uint64_t group : {0u, 3u}) {
            for (uint64_t local : {0u, 1u, 2u}) {
                SCOPED_TRACE(testing::Message() << "dimension argument " << runtime_dimension << ", group " << group
                                                << ", local id " << local);
                clcc_test::work_item variant;
                variant.local_size[0] = 3;
                variant.local_size[1] = 3;
                variant.local_size[2] = 2;
                variant.groups[0] = 4;
                variant.groups[1] = 5;
                variant.groups[2] = 2;
                variant.group[d] = group;
                variant.local[d] = local;
                // A second dimension gets ids other than 0 as well, so a query rewritten for the
                // wrong dimension yields a different number.
                variant.group[(d + 1) % 3] = 1;
                variant.local[(d + 1) % 3] = 2;
                clcc_test::store_trace copies =
                    clcc_test::work_item_evaluator(variant, {runtime_dimension}).run(*clone);
                clcc_test::store_trace expected;
                // The kernel's traces are joined in the order of k, so the comparison covers the
                // order of the copies as well as their values.
                for (uint32_t k = 0; k < factor; k++) {
                    clcc_test::work_item original = variant;
                    original.local_size[d] = variant.local_size[d] * factor;
                    // With a variant local size of 3 and factor 4 the kernel's group has 12
                    // work-items. Local id 1 stands for 4, 5, 6 and 7 when the copies are
                    // contiguous and for 1, 4, 7 and 10 when they are strided. Either way local
                    // ids 0 to 2 cover all 12 once.
                    original.local[d] = test.strided ? local + k * variant.local_size[d] : factor * local + k;
                    clcc_test::store_trace one =
                        clcc_test::work_item_evaluator(original, {runtime_dimension}).run(*kernel);
                    expected.insert(expected.end(), one.begin(), one.end());
                }
                EXPECT_EQ(copies, expected);
            }
        }
    }
}

// Both numberings run at factor 4 in the default dimension, then two contiguous copies in
// dimension 1 and three strided ones in dimension 2. The kernel reaches dimension 2 just through
// %dim, and 3 is a factor that is no power of two.
INSTANTIATE_TEST_SUITE_P(Numberings, ClccKernelUnrollerInvariantTest,
                         testing::Values(invariant_case{false, -1, 4, 0}, invariant_case{true, -1, 4, 0},
                                         invariant_case{false, 1, 2, 1}, invariant_case{true, 2, 3, 2}));

// The kernel has a single block, so each block of the clone is one copy and its position in the
// layout is the copy's number. The checks below rely on that.
TEST_F(ClccKernelUnrollerTest, FourCopiesAreChainedAndTheirQueriesRewrittenInPlace)
{
    ask(0, -1, 4);
    ASSERT_NE(unroll(queries), nullptr);
    llvm::Function *clone = module_->getFunction("k.uf_4.ud_0.us_0");
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->size(), 4u);
    // The first three copies' returns became branches to the next copy.
    std::vector<llvm::BasicBlock *> blocks;
    for (llvm::BasicBlock &block : *clone)
        blocks.push_back(&block);
    for (size_t i = 0; i < blocks.size(); i++) {
        const llvm::Instruction *end = blocks[i]->getTerminator();
        if (i + 1 < blocks.size()) {
            const auto *branch = llvm::dyn_cast<llvm::BranchInst>(end);
            ASSERT_NE(branch, nullptr) << i;
            EXPECT_TRUE(branch->isUnconditional());
            EXPECT_EQ(branch->getSuccessor(0), blocks[i + 1]);
        } else {
            EXPECT_TRUE(llvm::isa<llvm::ReturnInst>(end));
        }
    }
    // In each copy the stored dimension-1 id is the query itself, the
    // run-time dimension's a select over it.
    std::vector<llvm::MDNode *> tags;
    for (llvm::BasicBlock *block : blocks) {
        llvm::MDNode *tag = nullptr;
        for (llvm::Instruction &instruction : *block) {
            auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction);
            if (store == nullptr)
                continue;
            // One tag for all accesses of a copy, replacing any it had.
            if (tag == nullptr)
                tag = store->getMetadata(llvm::LLVMContext::MD_tbaa);
            // In the kernel just the store to @gid0 had a tag, so the other stores of a copy must
            // have gained one.
            EXPECT_EQ(store->getMetadata(llvm::LLVMContext::MD_tbaa), tag);
            const llvm::StringRef global = store->getPointerOperand()->getName();
            llvm::Value *stored = store->getValueOperand();
            if (global == "gid1") {
                EXPECT_TRUE(llvm::isa<llvm::CallInst>(stored));
            } else if (global == "gidr" || global == "lidr" || global == "lszr") {
                // Which dimension %dim names is known at run time only. The plain call has to be
                // the select's false value, the answer for a dimension that was not unrolled.
                auto *select = llvm::dyn_cast<llvm::SelectInst>(stored);
                ASSERT_NE(select, nullptr) << global.str();
                EXPECT_TRUE(llvm::isa<llvm::CallInst>(select->getFalseValue()));
            } else {
                // This leaves the queries of dimension 0, which are scaled by the factor, and
                // @sum, whose add is the kernel's own.
                EXPECT_TRUE(llvm::isa<llvm::BinaryOperator>(stored)) << global.str();
            }
        }
        // Stores that all lack a tag would have compared equal above, so this check is what shows
        // that the copy has one.
        ASSERT_NE(tag, nullptr);
        tags.push_back(tag);
    }
    // Distinct tags per copy: "k" names copy k's type node, whose one field
    // is the work-item node at offset k under the root "TBAA Root".
    for (size_t k = 0; k < tags.size(); k++) {
        SCOPED_TRACE(k);
        for (size_t other = 0; other < k; other++)
            EXPECT_NE(tags[k], tags[other]);
        ASSERT_EQ(tags[k]->getNumOperands(), 3u);
        auto *type = llvm::cast<llvm::MDNode>(tags[k]->getOperand(0));
        auto *work_item = llvm::cast<llvm::MDNode>(tags[k]->getOperand(1));
        EXPECT_EQ(clcc::get_md_integer(tags[k], 2), k);
        EXPECT_EQ(clcc::get_md_string(type, 0), std::to_string(k));
        EXPECT_EQ(type->getOperand(1).get(), work_item);
        EXPECT_EQ(clcc::get_md_integer(type, 2), k);
        EXPECT_EQ(clcc::get_md_string(work_item, 0), "work-item");
        auto *root = llvm::cast<llvm::MDNode>(work_item->getOperand(1));
        EXPECT_EQ(clcc::get_md_string(root, 0), "TBAA Root");
    }
    // The kernel itself is untouched and no longer listed; contiguous
    // copies call nothing new.
    llvm::Function *kernel = module_->getFunction("k");
    EXPECT_EQ(kernel->size(), 1u);
    EXPECT_EQ(kernel->getEntryBlock().front().getName(), "g0");
    EXPECT_TRUE(clcc_test::listed(*module_, "relink_bifl").empty());
    EXPECT_EQ(module_->getFunction("_Z12get_group_idj"), nullptr);
}

// Strided ids need more than the query they replace. At factor 4 and a variant local size of 3,
// copy 2 of local id 1 in group 3 has local id 1 + 2 * 3 = 7 and, without an offset, global id 3 *
// 12 + 7 = 43, which takes the group id and the local size too.
TEST_F(ClccKernelUnrollerTest, StridedCopiesDeclareTheQueriesTheyCallAndAskForARelink)
{
    const struct {
        const char *layout;
        unsigned bits;
    } layouts[] = {{"target datalayout = \"e-p:64:64-i64:64-n32:64\"\n", 64},
                   {"target datalayout = \"e-p:32:32-i64:64-n32:64\"\n", 32}};
    for (const auto &layout : layouts) {
        SCOPED_TRACE(layout.bits);
        ask(0, -1, 2, true);
        ASSERT_NE(unroll(layout.layout + clcc_test::kernel_of_size(3)), nullptr);
        EXPECT_NE(module_->getFunction("k.uf_2.ud_0.us_1"), nullptr);
        for (const char *name : {"_Z12get_group_idj", "_Z14get_local_sizej", "_Z12get_local_idj"}) {
            llvm::Function *query = module_->getFunction(name);
            ASSERT_NE(query, nullptr) << name;
            EXPECT_TRUE(query->isDeclaration());
            // The result is as wide as a pointer of the module's layout, while the dimension
            // argument stays 32 bits in both layouts.
            EXPECT_TRUE(query->getReturnType()->isIntegerTy(layout.bits)) << name;
            ASSERT_EQ(query->arg_size(), 1u);
            EXPECT_TRUE(query->getArg(0)->getType()->isIntegerTy(32));
        }
        // The kernel that was cloned is what needs the library's bodies.
        EXPECT_EQ(clcc_test::listed(*module_, "relink_bifl"), std::vector<std::string>{"k"});
        clcc_test::expect_verifies(*module_);
    }
}

// A global size is just multiplied by the factor, however the copies are numbered, so even a
// strided variant calls nothing the kernel did not call.
TEST_F(ClccKernelUnrollerTest, StridedSizesAloneAddNoCallsAndNeedNoRelink)
{
    ask(0, 0, 2, true);
    ASSERT_NE(unroll("declare i64 @_Z15get_global_sizej(i32)\n"
                     "define void @k() {\n  %s = call i64 @_Z15get_global_sizej(i32 0)\n  ret void\n}\n"
                     "!opencl.kernels = !{!0}\n!transform = !{!0}\n!0 = !{void ()* @k}\n"),
              nullptr);
    EXPECT_NE(module_->getFunction("k.uf_2.ud_0.us_1"), nullptr);
    EXPECT_TRUE(clcc_test::listed(*module_, "relink_bifl").empty());
}

TEST_F(ClccKernelUnrollerTest, FunctionsThatDoNotQualifyStayListedInModuleOrder)
{
    // "helper" is listed under "transform" but is no kernel, and "unlisted" is a kernel that
    // "transform" does not name. Neither may get a clone.
    const std::string ir = clcc_test::functions_to_leave("k.vf_4.vd_0") + R"(
!opencl.kernels = !{!1, !2, !3, !4, !5}
!transform = !{!0, !1, !2, !3, !4}
!0 = !{void ()* @helper}
!1 = !{void (i32 addrspace(1)*)* @blocked}
!2 = !{void (i1)* @two_returns}
!3 = !{void ()* @no_queries}
!4 = !{void ()* @k.vf_4.vd_0}
!5 = !{void ()* @unlisted}
)";
    ask(1);
    ASSERT_NE(unroll(ir), nullptr);
    // The vectorizer's clone is unrolled as itself, the suffixes adding up.
    EXPECT_EQ(
        clcc_test::listed(*module_, "transform"),
        (std::vector<std::string>{"helper", "blocked", "two_returns", "no_queries", "k.vf_4.vd_0.uf_4.ud_0.us_0"}));
    EXPECT_EQ(module_->getFunction("unlisted.uf_4.ud_0.us_0"), nullptr);
    clcc_test::expect_verifies(*module_);
}

TEST_F(ClccKernelUnrollerTest, AQueryOfAnUnexpectedShapeLeavesEveryKernel)
{
    // Dimension and factor are both given, so the float result of the query is what stands in the
    // way of a variant.
    ask(0, 0, 2);
    ASSERT_NE(unroll("declare float @_Z12get_local_idj(i32)\n" +
                     clcc_test::kernel_with_body("  %l = call float @_Z12get_local_idj(i32 0)\n  ret void\n")),
              nullptr);
    EXPECT_EQ(variant_factor(), 0u);
}

TEST_F(ClccKernelUnrollerTest, TheCloneKeepsOneSubprogramAttachment)
{
    const std::string ir = with_debug_info("declare i64 @_Z13get_global_idj(i32)\n"
                                           "define void @k() !dbg !3 {\n"
                                           "  %g = call i64 @_Z13get_global_idj(i32 0), !dbg !8\n"
                                           "  ret void, !dbg !8\n}\n"
                                           "!opencl.kernels = !{!6}\n!transform = !{!6}\n!6 = !{void ()* @k}\n",
                                           "k");
    ask(0, 0, 3);
    ASSERT_NE(unroll(ir), nullptr);
    llvm::Function *clone = module_->getFunction("k.uf_3.ud_0.us_0");
    ASSERT_NE(clone, nullptr);
    llvm::SmallVector<llvm::MDNode *, 2> subprograms;
    // Reads the whole list of attachments, because getSubprogram returns a single node and would
    // hide a second one.
    clone->getMetadata(llvm::LLVMContext::MD_dbg, subprograms);
    EXPECT_EQ(subprograms.size(), 1u);
    EXPECT_NE(clone->getSubprogram(), nullptr);
    // LLVM's verifier rejects a subprogram that is attached to two functions, so the clone needs
    // one of its own.
    EXPECT_NE(clone->getSubprogram(), module_->getFunction("k")->getSubprogram());
    clcc_test::expect_verifies(*module_);
}

// A kernel with a by-value struct argument %s: the loads through it and
// what `uses` does with it.
std::string by_value_kernel(const std::string &uses)
{
    // `uses` lands after both loads, so it may refer to %s, %x and %y but has to pick fresh value
    // names. It must not end the block, as the add and the store follow it.
    return "%struct.S = type { i32, i32 }\n"
           "declare i64 @_Z13get_global_idj(i32)\n"
           "declare void @take(i32*)\n"
           "@keep = global i32* null\n"
           "define void @k(%struct.S* byval(%struct.S) %s, i32 addrspace(1)* %o) {\n"
           "entry:\n"
           "  %g = call i64 @_Z13get_global_idj(i32 0)\n"
           "  %x = getelementptr inbounds %struct.S, %struct.S* %s, i32 0, i32 0\n"
           "  %y = bitcast %struct.S* %s to i32*\n"
           "  %v = load i32, i32* %x\n"
           "  %w = load i32, i32* %y\n" +
           uses +
           "  %r = add i32 %v, %w\n"
           "  %p = getelementptr i32, i32 addrspace(1)* %o, i64 %g\n"
           "  store i32 %r, i32 addrspace(1)* %p\n"
           "  ret void\n"
           "}\n"
           "!opencl.kernels = !{!0}\n!transform = !{!0}\n"
           "!0 = !{void (%struct.S*, i32 addrspace(1)*)* @k}\n";
}

// Each work-item owns its by-value arguments, but the copies of an
// unrolled body would share the clone's one argument: a kernel that may
// write one stays as it is.
TEST_F(ClccKernelUnrollerTest, AKernelThatMayWriteAByValueArgumentIsNotUnrolled)
{
    // Loads through the argument keep the factor, also from its second field. A store to either
    // field, a call that receives the pointer and a store of the pointer itself to a global each
    // prevent the variant, the last two because the memory could then be written elsewhere.
    const struct {
        const char *uses;
        uint32_t expected;
    } cases[] = {
        {"", 2},
        {"  %z = getelementptr inbounds %struct.S, %struct.S* %s, i32 0, i32 1\n  %u = load i32, i32* %z\n", 2},
        {"  store i32 7, i32* %x\n", 0},
        {"  %z = getelementptr inbounds %struct.S, %struct.S* %s, i32 0, i32 1\n  store i32 7, i32* %z\n", 0},
        {"  call void @take(i32* %y)\n", 0},
        {"  store i32* %x, i32** @keep\n", 0},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.uses);
        ask(0, 0, 2);
        ASSERT_NE(unroll(by_value_kernel(test.uses)), nullptr);
        EXPECT_EQ(variant_factor(), test.expected);
        EXPECT_EQ(module_->getFunction("k.uf_2.ud_0.us_0") != nullptr, test.expected != 0);
        clcc_test::expect_verifies(*module_);
    }
}

// Every copy's private array is laid out in the frame: after the copies are
// chained, all allocas of the clone are in its entry block, fixed in size.
TEST_F(ClccKernelUnrollerTest, EveryCopysAllocasAreInTheClonesEntryBlock)
{
    ask(0, 0, 4);
    ASSERT_NE(unroll(clcc_test::kernel_with_body(R"(  %t = alloca [4 x i32], align 4
  %u = alloca i32, align 4
  %p = getelementptr [4 x i32], [4 x i32]* %t, i64 0, i64 %v0
  store i32 1, i32* %p
  %c = icmp eq i64 %v0, 0
  br i1 %c, label %then, label %done
then:
  store i32 2, i32* %u
  br label %done
done:
  ret void
)")),
              nullptr);
    llvm::Function *clone = module_->getFunction("k.uf_4.ud_0.us_0");
    ASSERT_NE(clone, nullptr);
    unsigned allocas = 0;
    for (llvm::BasicBlock &block : *clone)
        for (llvm::Instruction &instruction : block)
            if (auto *alloca = llvm::dyn_cast<llvm::AllocaInst>(&instruction)) {
                allocas++;
                EXPECT_EQ(&block, &clone->getEntryBlock());
                // An alloca outside the entry block, or one of variable size, is dynamic to LLVM
                // and takes stack space each time it is reached.
                EXPECT_TRUE(alloca->isStaticAlloca());
            }
    // Two allocas in the kernel times four copies.
    EXPECT_EQ(allocas, 8u);
    // Each copy still stores into its own array.
    std::set<const llvm::Value *> arrays;
    for (llvm::BasicBlock &block : *clone)
        for (llvm::Instruction &instruction : block)
            if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
                if (auto *element = llvm::dyn_cast<llvm::GetElementPtrInst>(store->getPointerOperand()))
                    arrays.insert(element->getPointerOperand());
    EXPECT_EQ(arrays.size(), 4u);
    clcc_test::expect_verifies(*module_);
}

} // namespace
