// The kernel transformation pipeline: variant names, one return block per
// function before the unroller, the dump between the transformations and
// the clean-up, the clean-up reading the copies' alias tags, and the
// kernel module's transformation with its attribute refresh and library
// relink.

#include "compiler/clcc/transforms/vexa_clcc_transform_pipeline.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Operator.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/clcc/support/vexa_clcc_transform_options.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "tests/compiler/clcc/builtins/clcc_ir_fixture.h"
#include "tests/compiler/clcc/transforms/clcc_unroll_fixture.h"

namespace {

// Both helpers take the dimension first, but the suffix puts the factor or width first: dimension
// 2, factor 16, strided gives ".uf_16.ud_2.us_1". The other tests look clones up by these exact
// names, so a change of format here breaks their lookups too.
TEST(ClccVariantSuffix, NumbersInDecimalPieceByPiece)
{
    EXPECT_EQ(clcc::unroll_variant_suffix(0, 4, false), ".uf_4.ud_0.us_0");
    EXPECT_EQ(clcc::unroll_variant_suffix(2, 16, true), ".uf_16.ud_2.us_1");
    EXPECT_EQ(clcc::unroll_variant_suffix(1, 1024, false), ".uf_1024.ud_1.us_0");
    EXPECT_EQ(clcc::vectorize_variant_suffix(0, 4), ".vf_4.vd_0");
    EXPECT_EQ(clcc::vectorize_variant_suffix(1, 16), ".vf_16.vd_1");
    // The vectorizer runs first; the unroller's suffix follows.
    EXPECT_EQ("k" + clcc::vectorize_variant_suffix(0, 4) + clcc::unroll_variant_suffix(0, 2, false),
              "k.vf_4.vd_0.uf_2.ud_0.us_0");
}

// Gives each test a compiler of its own, so options set through config() and transforms() last for
// one test. Within a test they stay set, which matters to the tests that loop over several cases.
class ClccTransformPipelineTest : public clcc_test::IrFixture {
  protected:
    // create hands the new compiler back through its last argument and returns 0 on success. A
    // fatal failure here keeps the test body from running, so the bodies can use compiler_ without
    // checking it.
    void SetUp() override { ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u); }
    void TearDown() override { clcc::compiler::destroy(compiler_); }

    clcc::target_config &config() { return *compiler_->config; }
    clcc::kernel_transformation_options &transforms() { return compiler_->config->kernel_transforms; }
    // Matches by prefix because LLVM keeps value names unique within a function by adding to them:
    // the copies of %dead in one clone can't all be called "dead". The count runs over every
    // function of the module, so the kernel and its clones are checked together.
    static unsigned count_named(const llvm::Module &module, llvm::StringRef prefix)
    {
        unsigned count = 0;
        for (const llvm::Function &function : module)
            for (const llvm::Instruction &instruction : llvm::instructions(function))
                count += instruction.getName().startswith(prefix);
        return count;
    }
    // A block's return can only be its terminator, so looking at terminators finds them all. isa
    // doesn't accept a null pointer, so each block must be terminated.
    static unsigned count_returns(const llvm::Function &function)
    {
        unsigned count = 0;
        for (const llvm::BasicBlock &block : function)
            count += llvm::isa<llvm::ReturnInst>(block.getTerminator());
        return count;
    }

    // Owned by the fixture: filled in by SetUp and destroyed in TearDown.
    clcc::compiler *compiler_ = nullptr;
};

// Two returns, a dead value and a stored id.
const char two_returns[] = R"(
target datalayout = "e-p:64:64-i64:64-n32:64"
@out = addrspace(1) global i64 0
declare i64 @_Z13get_global_idj(i32)
define void @k(i1 %c) {
  %g = call i64 @_Z13get_global_idj(i32 0)
  %dead = add i64 %g, 7
  br i1 %c, label %a, label %b
a:
  store i64 %g, i64 addrspace(1)* @out
  ret void
b:
  ret void
}
!opencl.kernels = !{!0}
!transform = !{!0}
!0 = !{void (i1)* @k}
)";

// Shows the order of the steps through what each leaves behind: one return per function proves the
// merge, and %dead, present in the printed text but gone from the module, proves that the dump
// precedes the clean-up.
TEST_F(ClccTransformPipelineTest, ReturnsAreMergedBeforeTheUnrollerAndTheDumpComesBeforeTheCleanUp)
{
    std::unique_ptr<llvm::Module> module = parse(two_returns);
    ASSERT_NE(module, nullptr);
    transforms().unroller.enabled = 1;
    // Both streams are captured before the run, so that text sent to the wrong one is noticed.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    clcc::run_kernel_transformations(*module, config(), true);
    const std::string printed = testing::internal::GetCapturedStderr();
    // The dump goes to standard error only.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    llvm::Function *clone = module->getFunction("k.uf_4.ud_0.us_0");
    ASSERT_NE(clone, nullptr);
    // The clone has taken the kernel's place in the list. The kernel itself stays in the module,
    // as the next check relies on.
    EXPECT_EQ(clcc_test::listed(*module, "transform"), std::vector<std::string>{"k.uf_4.ud_0.us_0"});
    // The source has a return in %a and another in %b, so a count of 1 means they were merged. The
    // clone has one as well, not one for each copy.
    EXPECT_EQ(count_returns(*module->getFunction("k")), 1u);
    EXPECT_EQ(count_returns(*clone), 1u);
    // Printed with the copies' dead values, which the clean-up removed.
    EXPECT_NE(printed.find("define void @k.uf_4.ud_0.us_0(i1 %c)"), std::string::npos) << printed;
    EXPECT_NE(printed.find("%dead"), std::string::npos) << printed;
    EXPECT_EQ(count_named(*module, "dead"), 0u);
    clcc_test::expect_verifies(*module);
    // Each copy still stores its own id when %c holds.
    clcc_test::work_item item;
    // Work item 1 of a group of two. With four copies per work item it stands for the ids 1 * 4 +
    // 0 to 1 * 4 + 3, which are the stores 4, 5, 6 and 7 expected below, in the order of the
    // copies.
    item.local_size[0] = 2;
    item.local[0] = 1;
    const clcc_test::store_trace stores = clcc_test::work_item_evaluator(item, {1}).run(*clone);
    EXPECT_EQ(stores, (clcc_test::store_trace{{"out", 4}, {"out", 5}, {"out", 6}, {"out", 7}}));
    // With %c zero the kernel branches to %b, which stores nothing. A store here would mean that a
    // copy had lost its condition when the blocks were merged or duplicated.
    EXPECT_TRUE(clcc_test::work_item_evaluator(item, {0}).run(*clone).empty());
}

// The two suffixes in the first variant's name show that the unroller cloned the vectorizer's
// clone and not the kernel.
TEST_F(ClccTransformPipelineTest, TheUnrollerWorksOnTheVectorisedVariant)
{
    const char hinted[] = R"(
target datalayout = "e-p:64:64-i64:64-n32:64"
declare i64 @_Z13get_global_idj(i32)
define void @k(float addrspace(1)* %in, float addrspace(1)* %out) !vec_type_hint !1 {
  %g = call i64 @_Z13get_global_idj(i32 0)
  %p = getelementptr inbounds float, float addrspace(1)* %in, i64 %g
  %v = load float, float addrspace(1)* %p, align 4
  %q = getelementptr inbounds float, float addrspace(1)* %out, i64 %g
  store float %v, float addrspace(1)* %q, align 4
  ret void
}
!opencl.kernels = !{!0}
!transform = !{!0}
!0 = !{void (float addrspace(1)*, float addrspace(1)*)* @k}
!1 = !{float undef, i32 0}
)";
    // The vectorizer on (as the options turn it on; a target
    // configuration starts with it off): the unroller counts the widened
    // clone's instructions (2 copies). Without the vectorizer the unroller
    // takes the kernel itself.
    const struct {
        bool vectorizer;
        const char *variant;
        // The product of width and copies: 4 lanes times 2 copies is 8 with the vectorizer, 4
        // copies of the scalar kernel is 4 without it.
        uint64_t multiple;
    } cases[] = {{true, "k.vf_4.vd_0.uf_2.ud_0.us_0", 8}, {false, "k.uf_4.ud_0.us_0", 4}};
    for (const auto &test : cases) {
        SCOPED_TRACE(test.variant);
        std::unique_ptr<llvm::Module> module = parse(hinted);
        ASSERT_NE(module, nullptr);
        // Assigned in each case, since the options carry over from the one before.
        transforms().vectorizer.enabled = test.vectorizer;
        transforms().unroller.enabled = 1;
        clcc::run_kernel_transformations(*module, config(), false);
        // Just the last variant stays listed; the vectorised clone it was made from has left the
        // list.
        EXPECT_EQ(clcc_test::listed(*module, "transform"), std::vector<std::string>{test.variant});
        llvm::Function *variant = module->getFunction(test.variant);
        ASSERT_NE(variant, nullptr);
        llvm::MDNode *multiple = variant->getMetadata("reqd_work_group_size_multiple");
        ASSERT_NE(multiple, nullptr);
        EXPECT_EQ(clcc::get_md_integer(multiple, 0), test.multiple);
        // The intermediate clone is dropped from the list but not from the module, so it can still
        // be found by name.
        EXPECT_EQ(module->getFunction("k.vf_4.vd_0") != nullptr, test.vectorizer);
        clcc_test::expect_verifies(*module);
    }
}

// The return merge and the clean-up must not depend on the unroller being on. Here the interchange
// is the one transformation enabled, and both effects still show.
TEST_F(ClccTransformPipelineTest, TheInterchangeAloneStillMergesReturnsAndCleansUp)
{
    std::unique_ptr<llvm::Module> module = parse(two_returns);
    ASSERT_NE(module, nullptr);
    transforms().dim_interchange = 1;
    testing::internal::CaptureStderr();
    clcc::run_kernel_transformations(*module, config(), false);
    // With the last argument false nothing is printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The kernel and the declared id query, as parsed: the interchange added no clone.
    EXPECT_EQ(module->size(), 2u);
    EXPECT_EQ(count_returns(*module->getFunction("k")), 1u);
    EXPECT_EQ(count_named(*module, "dead"), 0u);
    EXPECT_EQ(clcc_test::listed(*module, "transform"), std::vector<std::string>{"k"});
    clcc_test::expect_verifies(*module);
}

// Counts loads to see whether the clean-up used the alias tags. The query is readnone because a
// call that might write memory would also keep a load from being reused, and the count would then
// say nothing about the tags.
TEST_F(ClccTransformPipelineTest, TheCleanUpTakesAccessesOfDifferentCopiesAsNotAliasing)
{
    // The query reads no memory, as the library's does.
    std::unique_ptr<llvm::Module> module = parse(R"(
declare i64 @_Z13get_global_idj(i32) readnone nounwind
define void @k(i32 addrspace(1)* %in, i32 addrspace(1)* %out) {
  %g = call i64 @_Z13get_global_idj(i32 0)
  %v = load i32, i32 addrspace(1)* %in
  %p = getelementptr i32, i32 addrspace(1)* %out, i64 %g
  store i32 %v, i32 addrspace(1)* %p
  %w = load i32, i32 addrspace(1)* %in
  %q = getelementptr i32, i32 addrspace(1)* %p, i64 1
  store i32 %w, i32 addrspace(1)* %q
  ret void
}
!opencl.kernels = !{!0}
!transform = !{!0}
!0 = !{void (i32 addrspace(1)*, i32 addrspace(1)*)* @k}
)");
    ASSERT_NE(module, nullptr);
    transforms().unroller.enabled = 1;
    clcc::run_kernel_transformations(*module, config(), false);
    auto loads = [](const llvm::Function &function) {
        unsigned count = 0;
        for (const llvm::Instruction &instruction : llvm::instructions(function))
            count += llvm::isa<llvm::LoadInst>(instruction);
        return count;
    };
    // Inside one copy the store may change what the second load reads, so
    // both loads stay in the kernel and in the first copy; each later
    // copy's first load is the previous copy's last, its second stays.
    EXPECT_EQ(loads(*module->getFunction("k")), 2u);
    llvm::Function *clone = module->getFunction("k.uf_4.ud_0.us_0");
    ASSERT_NE(clone, nullptr);
    // Four copies of two loads make 8. Copies two, three and four each lose their first load,
    // which leaves 8 - 3 = 5. Without the tags, the previous copy's last store could have changed
    // %in, and those three loads would have to stay.
    EXPECT_EQ(loads(*clone), 2u + 3u);
    clcc_test::expect_verifies(*module);
}

// Defines the id queries with constant results, so a linked query is told from an unlinked one by
// having a body. The named metadata counts the links: the IR linker appends a source module's
// operands to the list of the same name, so a second link would leave two.
const char library_ir[] = R"(
define i64 @_Z12get_group_idj(i32 %d) {
  ret i64 0
}
define i64 @_Z14get_local_sizej(i32 %d) {
  ret i64 1
}
define i64 @_Z12get_local_idj(i32 %d) {
  ret i64 0
}
define i64 @_Z13get_global_idj(i32 %d) {
  ret i64 0
}
!library.marker = !{!0}
!0 = !{i32 7}
)";

// Adds a small library module to the compiler. Tests pass it as a plain pointer and some use it
// for several kernel modules in turn, so the transformation must leave it whole and the fixture
// keeps ownership.
class ClccTransformKernelModuleTest : public ClccTransformPipelineTest {
  protected:
    void SetUp() override
    {
        ClccTransformPipelineTest::SetUp();
        library_ = parse(library_ir);
        ASSERT_NE(library_, nullptr);
    }
    // Zero when the marker is absent, which means the library was never linked into this module.
    unsigned library_links(const llvm::Module &module)
    {
        const llvm::NamedMDNode *marker = module.getNamedMetadata("library.marker");
        return marker != nullptr ? marker->getNumOperands() : 0;
    }

    std::unique_ptr<llvm::Module> library_;
};

TEST_F(ClccTransformKernelModuleTest, StridedCopiesAreLinkedOnceAndTheRelinkListGoes)
{
    std::unique_ptr<llvm::Module> module = parse(clcc_test::kernel_of_size(3).c_str());
    ASSERT_NE(module, nullptr);
    // The second argument asks for strided copies, hence "us_1" in the clone's name. Their ids are
    // worked out from the group id, local size and local id, queries whose bodies then have to
    // come from the library.
    ASSERT_EQ(transforms().unroller.set("x2", 1), 0u);
    // The kernel module is passed separately from the compiler's own module, and the call must
    // leave that pointer as it found it.
    llvm::Module *own = compiler_->module;
    ASSERT_EQ(clcc::transform_kernel_module(*module, *compiler_, library_.get()), 0u) << compiler_->get_build_log();
    EXPECT_EQ(compiler_->module, own);
    EXPECT_EQ(module->getNamedMetadata("relink_bifl"), nullptr);
    EXPECT_EQ(library_links(*module), 1u);
    for (const char *name : {"_Z12get_group_idj", "_Z14get_local_sizej", "_Z12get_local_idj"}) {
        llvm::Function *query = module->getFunction(name);
        ASSERT_NE(query, nullptr) << name;
        EXPECT_FALSE(query->isDeclaration()) << name;
    }
    // The clone's record, with its multiple, joined the registry.
    auto record = compiler_->find_kernel_info("k.uf_2.ud_0.us_1", 16);
    // The lookup takes the name's length as well: "k.uf_2.ud_0.us_1" has 16 characters.
    ASSERT_NE(record, compiler_->kernel_infos.end());
    EXPECT_TRUE(record->second.has_reqd_work_group_size_multiple);
    // Two copies along dimension 0 make the multiple 2 there; dimension 1 is not unrolled and
    // keeps 1.
    EXPECT_EQ(record->second.reqd_work_group_size_multiple[0], 2u);
    EXPECT_EQ(record->second.reqd_work_group_size_multiple[1], 1u);
    EXPECT_NE(compiler_->find_kernel_info("k", 1), compiler_->kernel_infos.end());
    clcc_test::expect_verifies(*module);
}

TEST_F(ClccTransformKernelModuleTest, WithoutNewCallsOrTransformationsNothingIsLinked)
{
    // With every transformation off nothing runs, and a list left by an
    // earlier step goes unlinked; contiguous copies call nothing new. (The
    // registry keeps its records, so the case without a clone comes first.)
    const struct {
        bool unroller;
        bool listed_before;
    } cases[] = {{false, true}, {true, false}};
    for (const auto &test : cases) {
        SCOPED_TRACE(test.unroller);
        std::unique_ptr<llvm::Module> module = parse(clcc_test::kernel_of_size(3).c_str());
        ASSERT_NE(module, nullptr);
        // Clears what the previous case turned on, as both cases share one configuration.
        transforms().disable_all();
        transforms().unroller.implicit = 1;
        if (test.unroller) {
            ASSERT_EQ(transforms().unroller.set("x2", 0), 0u);
        }
        if (test.listed_before)
            clcc::add_to_named_metadata(*module, module->getFunction("k"), "relink_bifl");
        ASSERT_EQ(clcc::transform_kernel_module(*module, *compiler_, library_.get()), 0u);
        // The list goes in both cases, including the one where it was filled beforehand and no
        // transformation ran.
        EXPECT_EQ(module->getNamedMetadata("relink_bifl"), nullptr);
        EXPECT_EQ(library_links(*module), 0u);
        // The library defines this query, so a link would have given it a body.
        EXPECT_TRUE(module->getFunction("_Z13get_global_idj")->isDeclaration());
        EXPECT_EQ(module->getFunction("k.uf_2.ud_0.us_0") != nullptr, test.unroller);
        EXPECT_EQ(compiler_->find_kernel_info("k.uf_2.ud_0.us_0", 16) != compiler_->kernel_infos.end(), test.unroller);
    }
}

TEST_F(ClccTransformKernelModuleTest, ARelinkAfterAnyTransformationLinksOnce)
{
    // The list may name any function; one link serves all of them.
    std::unique_ptr<llvm::Module> module = parse(clcc_test::kernel_of_size(3).c_str());
    ASSERT_NE(module, nullptr);
    // Some transformation has to be on, or the list would be removed without a link. The
    // interchange serves here because it makes no clone.
    transforms().dim_interchange = 1;
    clcc::add_to_named_metadata(*module, module->getFunction("k"), "relink_bifl");
    clcc::add_to_named_metadata(*module, module->getFunction("_Z13get_global_idj"), "relink_bifl");
    ASSERT_EQ(clcc::transform_kernel_module(*module, *compiler_, library_.get()), 0u);
    EXPECT_EQ(library_links(*module), 1u);
    EXPECT_EQ(module->getNamedMetadata("relink_bifl"), nullptr);
    // Without a library there is nothing to link, as in the program's link.
    std::unique_ptr<llvm::Module> again = parse(clcc_test::kernel_of_size(3).c_str());
    ASSERT_NE(again, nullptr);
    clcc::add_to_named_metadata(*again, again->getFunction("k"), "relink_bifl");
    // A null library is accepted: the result is still 0 and the list is still removed.
    EXPECT_EQ(clcc::transform_kernel_module(*again, *compiler_, nullptr), 0u);
    EXPECT_EQ(again->getNamedMetadata("relink_bifl"), nullptr);
}

// The relink takes what the program's own link does around the library
// code it brings: the trivial built-ins the transformations called
// expanded, the job-offset constant fixed for the GPU and, under fast
// relaxed math, the built-ins' float operations marked fast.
TEST_F(ClccTransformKernelModuleTest, ARelinkFixesWhatItLinksAsTheProgramsLinkDoes)
{
    // Replaces the fixture's library. The id query loads @__bifl_needs_offset, so linking the
    // query brings the variable along with its initial value of 1.
    library_ = parse(R"(
@__bifl_needs_offset = global i32 1
define i64 @_Z13get_global_idj(i32 %d) {
  %n = load i32, i32* @__bifl_needs_offset
  %w = zext i32 %n to i64
  ret i64 %w
}
define float @_Z4fabsf(float %x) {
  %y = fadd float %x, 1.0
  ret float %y
}
)");
    ASSERT_NE(library_, nullptr);
    const struct {
        bool offset_by_gpu;
        bool fast;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset_by_gpu << c.fast);
        std::unique_ptr<llvm::Module> module = parse(R"(
declare i64 @_Z13get_global_idj(i32)
declare float @_Z4fabsf(float)
declare i32 @_Z7isequalff(float, float)
define void @k(float* %p, i32* %q) {
  %i = call i64 @_Z13get_global_idj(i32 0)
  %f = call float @_Z4fabsf(float 2.0)
  store float %f, float* %p
  %e = call i32 @_Z7isequalff(float %f, float 1.0)
  store i32 %e, i32* %q
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (float*, i32*)* @k}
)");
        ASSERT_NE(module, nullptr);
        transforms().dim_interchange = 1;
        // Set in both directions, since the configuration outlives each case. With the feature at
        // 1 the linked constant must become 0; with it at 0 the library's 1 stays.
        hwfeat_set_feature(config().features, 7, c.offset_by_gpu ? 1 : 0);
        config().fast_relaxed_math = c.fast ? 1 : 0;
        // Naming any function is enough to ask for the link; the kernel stands in for what a
        // transformation would have listed.
        clcc::add_to_named_metadata(*module, module->getFunction("k"), "relink_bifl");
        ASSERT_EQ(clcc::transform_kernel_module(*module, *compiler_, library_.get()), 0u) << compiler_->get_build_log();
        const llvm::GlobalVariable *offset = module->getGlobalVariable("__bifl_needs_offset");
        ASSERT_NE(offset, nullptr) << "linked with the id query";
        const auto *value = llvm::dyn_cast<llvm::ConstantInt>(offset->getInitializer());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getZExtValue(), c.offset_by_gpu ? 0u : 1u);
        const llvm::Function *fabs = module->getFunction("_Z4fabsf");
        ASSERT_NE(fabs, nullptr);
        // A mere declaration has no instructions, so the loop below would find nothing and pass
        // the cases without fast math for the wrong reason.
        ASSERT_FALSE(fabs->isDeclaration());
        bool fast = false;
        // The library's body has a single float operation, the fadd, so the flag ends up holding
        // that instruction's state.
        for (const llvm::Instruction &instruction : llvm::instructions(*fabs))
            if (llvm::isa<llvm::FPMathOperator>(instruction))
                fast = instruction.isFast();
        EXPECT_EQ(fast, c.fast);
        // The library has no _Z7isequalff, so the call can't have vanished through linking; it
        // must have been expanded inside the kernel. getCalledFunction returns null for an
        // indirect call, hence the check before the name is read.
        bool relational_called = false;
        for (const llvm::Instruction &instruction : llvm::instructions(*module->getFunction("k")))
            if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
                relational_called |=
                    call->getCalledFunction() != nullptr && call->getCalledFunction()->getName() == "_Z7isequalff";
        EXPECT_FALSE(relational_called) << "isequal is expanded in place";
    }
}

// The thread limit hint holds the string "many" where a number belongs, so reading the attributes
// back after the transformation fails. That failure is returned as 59 and explained in the build
// log.
TEST_F(ClccTransformKernelModuleTest, AFailedAttributeReadIsTheResultAndTheListStillGoes)
{
    std::unique_ptr<llvm::Module> module =
        parse(clcc_test::kernel_of_size(3, "!qor_thread_limit_hint !1", "!1 = !{!\"many\"}\n").c_str());
    ASSERT_NE(module, nullptr);
    // Strided copies call new queries, so there is something to relink. The checks below then show
    // that the failure prevents the link but not the removal of the list.
    ASSERT_EQ(transforms().unroller.set("x2", 1), 0u);
    EXPECT_EQ(clcc::transform_kernel_module(*module, *compiler_, library_.get()), 59u);
    EXPECT_NE(std::string(compiler_->get_build_log()).find("program contains invalid kernel information"),
              std::string::npos)
        << compiler_->get_build_log();
    EXPECT_EQ(module->getNamedMetadata("relink_bifl"), nullptr);
    EXPECT_EQ(library_links(*module), 0u);
}

TEST_F(ClccTransformKernelModuleTest, TheTransformsEmitPrintsTheTransformedModule)
{
    std::unique_ptr<llvm::Module> module = parse(clcc_test::kernel_of_size(3).c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(transforms().unroller.set("x2", 0), 0u);
    // Added with an or, so the other emit bits keep their state.
    config().emit_mask |= clcc::EMIT_TRANSFORMS;
    testing::internal::CaptureStderr();
    ASSERT_EQ(clcc::transform_kernel_module(*module, *compiler_, library_.get()), 0u);
    const std::string printed = testing::internal::GetCapturedStderr();
    // The clone exists only once the unroller has run, so finding its definition shows that the
    // module was printed after the transformation.
    EXPECT_NE(printed.find("define void @k.uf_2.ud_0.us_0()"), std::string::npos) << printed;
}

} // namespace
