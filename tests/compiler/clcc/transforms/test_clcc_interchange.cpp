// The dimension interchange: the kernel's annotations read into one pair
// of dimensions or none, the work-item queries of every function left
// after the stripping swapped and tagged, a run-time dimension through its
// select chain, the option that turns it off, the refusal of a kernel
// interchanged before, and the passes under their names.

#include "compiler/clcc/transforms/vexa_clcc_interchange.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Metadata.h>
#include <llvm/Pass.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/Error.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_pass_bundle.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/clcc/support/vexa_clcc_transform_options.h"
#include "compiler/clcc/transforms/vexa_clcc_transform_pipeline.h"
#include "tests/compiler/clcc/builtins/clcc_ir_fixture.h"
#include "tests/compiler/clcc/transforms/clcc_unroll_fixture.h"

namespace {

using annotation_list = std::vector<std::pair<const char *, std::string>>;

// @k stores its global ids of dimensions 0, 1 and 2 and calls @helper,
// which stores its group id of dimension 1; @unused and the kernel @other
// are not used by @k. Each annotation is (function, text).
std::string annotated_module(const annotation_list &annotations)
{
    // @k queries dimensions 0, 1 and 2 in that order, so its list after a swap reads directly as
    // the permutation: {0, 2, 1} means 1 and 2 changed places. @helper asks for dimension 1, which
    // becomes 0 under a swap of 0 and 1, becomes 2 under one of 1 and 2, and stays 1 under one of
    // 0 and 2.
    std::string ir = R"(
declare i64 @_Z13get_global_idj(i32)
declare i64 @_Z12get_group_idj(i32)
@out = addrspace(1) global [4 x i64] zeroinitializer
define void @helper() {
  %q = call i64 @_Z12get_group_idj(i32 1)
  %p = getelementptr [4 x i64], [4 x i64] addrspace(1)* @out, i64 0, i64 3
  store i64 %q, i64 addrspace(1)* %p
  ret void
}
define void @unused() {
  %q = call i64 @_Z13get_global_idj(i32 0)
  ret void
}
define void @k() {
  %g0 = call i64 @_Z13get_global_idj(i32 0)
  %p0 = getelementptr [4 x i64], [4 x i64] addrspace(1)* @out, i64 0, i64 0
  store i64 %g0, i64 addrspace(1)* %p0
  %g1 = call i64 @_Z13get_global_idj(i32 1)
  %p1 = getelementptr [4 x i64], [4 x i64] addrspace(1)* @out, i64 0, i64 1
  store i64 %g1, i64 addrspace(1)* %p1
  %g2 = call i64 @_Z13get_global_idj(i32 2)
  %p2 = getelementptr [4 x i64], [4 x i64] addrspace(1)* @out, i64 0, i64 2
  store i64 %g2, i64 addrspace(1)* %p2
  call void @helper()
  ret void
}
define void @other() {
  ret void
}
@.file = private unnamed_addr constant [5 x i8] c"k.cl\00", section "llvm.metadata"
)";
    // The texts go into the module as separate globals, while their records are gathered here,
    // because the annotations list is a single array whose initializer and element count are
    // written after the loop.
    std::string records;
    for (size_t i = 0; i < annotations.size(); i++) {
        const std::string name = "@.text" + std::to_string(i);
        // The array length includes the terminating null: "interchange" has 11 characters and gets
        // [12 x i8]. A wrong count would make the parser reject the module. The text is pasted in
        // unescaped, so it must hold no quote or backslash.
        const std::string type = "[" + std::to_string(annotations[i].second.size() + 1) + " x i8]";
        ir += name + " = private unnamed_addr constant " + type + " c\"" + annotations[i].second +
              "\\00\", section \"llvm.metadata\"\n";
        if (i != 0)
            records += ", ";
        // A record has five fields: the annotated function, its text, the source file name, the
        // line and the arguments, here null. The function and the text are what the tests vary,
        // and the function must be one that the template above defines.
        records += "{ i8*, i8*, i8*, i32, i8* } { i8* bitcast (void ()* @" + std::string(annotations[i].first) +
                   " to i8*), i8* getelementptr inbounds (" + type + ", " + type + "* " + name +
                   ", i32 0, i32 0), i8* getelementptr inbounds ([5 x i8], [5 x i8]* @.file, i32 0, i32 0), i32 1, "
                   "i8* null }";
    }
    // Without annotations the global is left out altogether instead of being written with length
    // zero, so an empty list tests the module that has no annotations variable.
    if (!annotations.empty())
        ir += "@llvm.global.annotations = appending global [" + std::to_string(annotations.size()) +
              " x { i8*, i8*, i8*, i32, i8* }] [" + records + "], section \"llvm.metadata\"\n";
    // Both @k and @other are listed as kernels. This lets a test show that @other is removed
    // because @k does not use it, even though it is a kernel itself.
    ir += "!opencl.kernels = !{!0, !1}\n!0 = !{void ()* @k}\n!1 = !{void ()* @other}\n";
    return ir;
}

// The constant dimensions of the function's work-item queries, in order.
std::vector<uint64_t> query_dimensions(const llvm::Function &function)
{
    // The callee is not looked at: any call whose first argument is an integer constant counts.
    // The call of @helper in @k has no argument and is skipped, so @k yields three entries. A
    // dimension known only at run time is left out, not reported as a placeholder.
    std::vector<uint64_t> dimensions;
    for (const llvm::Instruction &instruction : llvm::instructions(function))
        if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
            if (call->arg_size() != 0)
                if (const auto *dimension = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0)))
                    dimensions.push_back(dimension->getZExtValue());
    return dimensions;
}

// The "interchanged" pair of the function, or {-1, -1} without one.
std::pair<int, int> tag_of(const llvm::Function &function)
{
    // The 12 is the length of the name "interchanged", passed next to the text. It has to change
    // together with the name.
    const llvm::MDNode *tag = clcc::get_function_metadata(function, "interchanged", 12);
    if (tag == nullptr)
        return {-1, -1};
    // These checks are EXPECT and not ASSERT because a fatal assertion can only be used in a
    // function returning void. A malformed tag is therefore reported and then still read below.
    EXPECT_EQ(tag->getNumOperands(), 3u);
    EXPECT_EQ(clcc::get_md_string(tag, 0), "interchanged");
    // Operand 0 is the name, and operands 1 and 2 are the pair. Both must be 32-bit integer
    // constants wrapped as metadata; the index is printed to show which one is not.
    for (unsigned i : {1u, 2u}) {
        const auto *value = llvm::mdconst::dyn_extract<llvm::ConstantInt>(tag->getOperand(i));
        EXPECT_TRUE(value != nullptr && value->getType()->isIntegerTy(32)) << i;
    }
    return {static_cast<int>(clcc::get_md_integer(tag, 1)), static_cast<int>(clcc::get_md_integer(tag, 2))};
}

// Gives every test its own compiler with the interchange switched on, so that a test of the
// disabled case has to turn it off itself. Modules come from the base fixture's parse() and are
// handed to apply(), which takes its options from this compiler.
class ClccInterchangeTest : public clcc_test::IrFixture {
  protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, so the tests can use
        // compiler_ without checking it.
        ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u);
        // As "-fdim-interchange" leaves it; a compiler starts with every
        // transformation off.
        ASSERT_EQ(clcc::set_dim_interchange(&transforms()), 0u);
    }
    void TearDown() override { clcc::compiler::destroy(compiler_); }

    // Returns a reference into the compiler's own configuration, not a copy, so a change made
    // through it is seen by the next apply().
    clcc::kernel_transformation_options &transforms() { return compiler_->config->kernel_transforms; }
    // Runs the whole step on the kernel @k and returns its status: 0 on success, 34 for a refused
    // kernel. The module must define @k, since the lookup is dereferenced unchecked, and it is
    // modified in place.
    uint32_t apply(llvm::Module &module)
    {
        return clcc::apply_dimension_interchange(module, *module.getFunction("k"), *compiler_);
    }

    // Created in SetUp and released in TearDown through the compiler's own destroy function, so a
    // test must not free it.
    clcc::compiler *compiler_ = nullptr;
};

// Runs the complete step and compares the rewritten queries, the tags, the stripping and the list
// of transformed kernels. The cases without a valid pair expect the same stripping and listing as
// the others, just with the dimensions unchanged and no tag.
TEST_F(ClccInterchangeTest, ExactlyOneValidAnnotationOnTheKernelSwapsItsPair)
{
    // A row gives the annotations in source order, then the dimensions expected in @k, the one
    // expected in @helper and the expected tag. For "interchange12" these are 0, 1, 2 turned into
    // {1 for 2} as {0, 2, 1}, helper's 1 turned into 2, and the tag {1, 2}.
    const struct {
        annotation_list annotations;
        std::vector<uint64_t> kernel;
        uint64_t helper;
        // The tag keeps the pair as it was written, not sorted: "interchange20" gives {2, 0} and
        // "interchange21" gives {2, 1}, although the swap itself is the same in both orders.
        std::pair<int, int> tag;
    } cases[] = {
        {{{"k", "interchange"}}, {1, 0, 2}, 0, {0, 1}},
        {{{"k", "interchange12"}}, {0, 2, 1}, 2, {1, 2}},
        {{{"k", "interchange20"}}, {2, 1, 0}, 1, {2, 0}},
        // Not a pair of different dimensions 0 to 2, or no pair.
        {{{"k", "interchange11"}}, {0, 1, 2}, 1, {-1, -1}},
        {{{"k", "interchange03"}}, {0, 1, 2}, 1, {-1, -1}},
        {{{"k", "interchange1"}}, {0, 1, 2}, 1, {-1, -1}},
        {{{"k", "interchange012"}}, {0, 1, 2}, 1, {-1, -1}},
        {{{"k", "interchang"}}, {0, 1, 2}, 1, {-1, -1}},
        // Two valid annotations cancel each other, an invalid pair an
        // earlier valid one; a later valid one counts again.
        {{{"k", "interchange01"}, {"k", "interchange02"}}, {0, 1, 2}, 1, {-1, -1}},
        {{{"k", "interchange"}, {"k", "interchange12"}}, {0, 1, 2}, 1, {-1, -1}},
        {{{"k", "interchange12"}, {"k", "interchange33"}}, {0, 1, 2}, 1, {-1, -1}},
        {{{"k", "interchange12"}, {"k", "interchange1"}}, {0, 1, 2}, 1, {-1, -1}},
        {{{"k", "interchange12"}, {"k", "interchange33"}, {"k", "interchange02"}}, {2, 1, 0}, 1, {0, 2}},
        // A cancelled pair leaves nothing behind for a later plain one.
        {{{"k", "interchange/1"}, {"k", "interchange"}}, {1, 0, 2}, 0, {0, 1}},
        {{{"k", "interchange12"}, {"k", "interchange33"}, {"k", "interchange"}}, {1, 0, 2}, 0, {0, 1}},
        // Other texts and other functions' annotations do not count.
        {{{"k", "hot"}, {"other", "interchange"}, {"k", "interchange21"}}, {0, 2, 1}, 2, {2, 1}},
        {{{"other", "interchange"}}, {0, 1, 2}, 1, {-1, -1}},
        {{}, {0, 1, 2}, 1, {-1, -1}},
    };
    // A fresh module is parsed for every case because apply() strips and rewrites it in place; a
    // reused one would already have lost its annotations and might carry a tag.
    for (const auto &test : cases) {
        std::string trace;
        for (const auto &annotation : test.annotations)
            trace += std::string(annotation.first) + ":" + annotation.second + " ";
        SCOPED_TRACE(trace);
        std::unique_ptr<llvm::Module> module = parse(annotated_module(test.annotations).c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(apply(*module), 0u);
        // The functions are looked up after apply(), since the step erases some of them. @helper
        // must survive because @k calls it, and it is checked first because the lines below
        // dereference it.
        llvm::Function *k = module->getFunction("k");
        llvm::Function *helper = module->getFunction("helper");
        ASSERT_NE(helper, nullptr);
        EXPECT_EQ(query_dimensions(*k), test.kernel);
        EXPECT_EQ(query_dimensions(*helper), std::vector<uint64_t>{test.helper});
        // Every function with a body is tagged, the callee as the kernel.
        EXPECT_EQ(tag_of(*k), test.tag);
        EXPECT_EQ(tag_of(*helper), test.tag);
        // The query built-ins are declarations without a body and stay untagged. Both are still
        // present to be looked up, because @k uses the first and @helper the second.
        for (const char *query : {"_Z13get_global_idj", "_Z12get_group_idj"})
            EXPECT_EQ(tag_of(*module->getFunction(query)), std::make_pair(-1, -1)) << query;
        // What the kernel does not use went with the annotations.
        EXPECT_EQ(module->getFunction("unused"), nullptr);
        // Being listed in opencl.kernels does not keep @other: what counts is whether the kernel
        // being transformed uses it.
        EXPECT_EQ(module->getFunction("other"), nullptr);
        // The second argument makes the lookup also return a variable with local linkage. Without
        // it such a list would look as if it had been removed.
        EXPECT_EQ(module->getGlobalVariable("llvm.global.annotations", true), nullptr);
        EXPECT_EQ(clcc_test::listed(*module, "transform"), std::vector<std::string>{"k"});
        clcc_test::expect_verifies(*module);
    }
}

// Calls the reader alone, without the stripping and rewriting, to pin down its contract: it
// returns whether a pair was found, and the two outputs are written in that case and otherwise
// keep the caller's values.
TEST_F(ClccInterchangeTest, TheAnnotationReaderSetsTheDimensionsOnlyWhenItFindsAPair)
{
    // A row names the annotations, the expected result and both output values. "interchange21"
    // gives 2 and 1 in the written order, plain "interchange" gives 0 and 1, and two valid
    // annotations cancel each other so that both outputs keep their 7.
    const struct {
        annotation_list annotations;
        bool found;
        uint32_t first;
        uint32_t second;
    } cases[] = {
        {{{"k", "interchange21"}}, true, 2, 1},      {{{"k", "interchange"}}, true, 0, 1},
        {{{"k", "interchange33"}}, false, 7, 7},     {{{"k", "interchange21"}, {"k", "interchange"}}, false, 7, 7},
        {{{"other", "interchange21"}}, false, 7, 7},
    };
    for (const auto &test : cases) {
        // The last annotation labels the case, so a row here needs at least one; back() on an
        // empty list would be undefined.
        SCOPED_TRACE(test.annotations.back().second);
        std::unique_ptr<llvm::Module> module = parse(annotated_module(test.annotations).c_str());
        ASSERT_NE(module, nullptr);
        // The value 7 is not a possible dimension, so an output left alone can be told from one
        // that was written, including one written with the default pair 0 and 1.
        uint32_t first = 7;
        uint32_t second = 7;
        EXPECT_EQ(clcc::read_interchange_annotation(*module->getFunction("k"), &first, &second), test.found);
        EXPECT_EQ(first, test.first);
        EXPECT_EQ(second, test.second);
    }
}

TEST_F(ClccInterchangeTest, AnAnnotationsListOfAnotherShapeIsNoAnnotation)
{
    // An internal list is read too; one that is not an array of records,
    // and records of other shapes, are passed over.
    const char *lists[] = {
        "@llvm.global.annotations = internal global [1 x { i8*, i8*, i8*, i32, i8* }] [{ i8*, i8*, i8*, i32, i8* } "
        "{ i8* bitcast (void ()* @k to i8*), i8* getelementptr inbounds ([12 x i8], [12 x i8]* @.t, i32 0, i32 0), "
        "i8* null, i32 1, i8* null }]\n",
        "@llvm.global.annotations = global [0 x { i8*, i8* }] zeroinitializer\n",
        "@llvm.global.annotations = global i32 7\n",
        "@llvm.global.annotations = global [2 x { i8* }] [{ i8* } { i8* bitcast (void ()* @k to i8*) }, { i8* } "
        "zeroinitializer]\n",
        "@llvm.global.annotations = global [1 x { i8*, i8* }] [{ i8*, i8* } { i8* bitcast (void ()* @k to i8*), "
        "i8* bitcast (void ()* @k to i8*) }]\n",
        "@llvm.global.annotations = global [1 x { i8*, [12 x i16]* }] [{ i8*, [12 x i16]* } { i8* bitcast (void ()* "
        "@k to i8*), [12 x i16]* @.w }]\n",
    };
    // Matched to the lists by index, so both arrays must grow together. After the one proper list
    // come an empty array, a plain integer, records with no text field, a record whose text is a
    // function, and one whose text is made of 16-bit elements.
    const bool found[] = {true, false, false, false, false, false};
    for (size_t i = 0; i < sizeof(lists) / sizeof(lists[0]); i++) {
        SCOPED_TRACE(lists[i]);
        // Both text globals are defined in every module, whether or not the list refers to them,
        // so that a list can be appended as it is. @.t holds 11 characters and the null, which
        // makes it the plain form for the pair 0 and 1.
        const std::string ir = std::string("@.t = private constant [12 x i8] c\"interchange\\00\"\n"
                                           "@.w = private constant [12 x i16] zeroinitializer\n"
                                           "define void @k() {\n  ret void\n}\n") +
                               lists[i];
        std::unique_ptr<llvm::Module> module = parse(ir.c_str());
        ASSERT_NE(module, nullptr);
        uint32_t first = 0;
        uint32_t second = 1;
        // Here the return value is what matters; the outputs merely need somewhere to go.
        EXPECT_EQ(clcc::read_interchange_annotation(*module->getFunction("k"), &first, &second), found[i]);
    }
}

// When the dimension is an argument, the swap cannot be done by replacing a constant and has to be
// computed in the IR. The test fixes the exact instructions, their operands and their place.
TEST_F(ClccInterchangeTest, ARunTimeDimensionGoesThroughTheSelectChain)
{
    std::unique_ptr<llvm::Module> module = parse(R"(
declare i64 @_Z14get_local_sizej(i32)
define i64 @k(i32 %i) {
  %s = call i64 @_Z14get_local_sizej(i32 %i)
  ret i64 %s
}
)");
    ASSERT_NE(module, nullptr);
    llvm::Function *k = module->getFunction("k");
    // The pair is given directly, so no annotation is needed. The result is true because a query
    // was rewritten, even though its dimension is not a constant.
    EXPECT_TRUE(clcc::interchange_function(*k, 0, 2));
    // The instructions are found by their value names, so the names cmp1, cmp2, sel1 and sel2 are
    // part of what this test requires.
    auto *call = llvm::cast<llvm::CallInst>(instruction(*module, "k", "s"));
    auto *cmp1 = llvm::cast<llvm::ICmpInst>(instruction(*module, "k", "cmp1"));
    auto *cmp2 = llvm::cast<llvm::ICmpInst>(instruction(*module, "k", "cmp2"));
    auto *sel1 = llvm::cast<llvm::SelectInst>(instruction(*module, "k", "sel1"));
    auto *sel2 = llvm::cast<llvm::SelectInst>(instruction(*module, "k", "sel2"));
    llvm::Value *i = k->getArg(0);
    // The cast aborts on anything but an integer constant, so using this helper also checks that
    // the operand is one.
    auto constant = [](const llvm::Value *value) {
        return static_cast<int64_t>(llvm::cast<llvm::ConstantInt>(value)->getZExtValue());
    };
    // cmp1 = (a == i), cmp2 = (b == i), sel1 = cmp1 ? b : i,
    // sel2 = cmp2 ? a : sel1, all before the call, which takes sel2.
    EXPECT_EQ(cmp1->getPredicate(), llvm::ICmpInst::ICMP_EQ);
    EXPECT_EQ(constant(cmp1->getOperand(0)), 0);
    EXPECT_EQ(cmp1->getOperand(1), i);
    EXPECT_EQ(cmp2->getPredicate(), llvm::ICmpInst::ICMP_EQ);
    EXPECT_EQ(constant(cmp2->getOperand(0)), 2);
    // The second comparison has to test the original %i and not sel1. With the pair 0 and 2, an %i
    // of 0 gives sel1 = 2; comparing that with 2 would turn it back into 0. As it stands, 0 gives
    // 2, 2 gives 0, and 1 matches neither and passes through both selects.
    EXPECT_EQ(cmp2->getOperand(1), i);
    EXPECT_EQ(sel1->getCondition(), cmp1);
    EXPECT_EQ(constant(sel1->getTrueValue()), 2);
    EXPECT_EQ(sel1->getFalseValue(), i);
    EXPECT_EQ(sel2->getCondition(), cmp2);
    EXPECT_EQ(constant(sel2->getTrueValue()), 0);
    EXPECT_EQ(sel2->getFalseValue(), sel1);
    EXPECT_EQ(call->getArgOperand(0), sel2);
    // The last select sits directly in front of the call, so the new value is defined before its
    // use.
    EXPECT_EQ(sel2->getNextNode(), call);
    EXPECT_EQ(tag_of(*k), std::make_pair(0, 2));
    clcc_test::expect_verifies(*module);
}

TEST_F(ClccInterchangeTest, OnlyDirectQueriesWithADimensionAreRewritten)
{
    // Each of the seven queries with dimension 0 becomes 1; a call through
    // a cast, another built-in, the first local id and a query declared
    // without a dimension stay. A function without a query is tagged all
    // the same, and reports no change.
    std::unique_ptr<llvm::Module> module = parse(R"(
declare i64 @_Z12get_local_idj(i32)
declare i64 @_Z13get_global_idj(i32)
declare i64 @_Z14get_local_sizej(i32)
declare i64 @_Z15get_global_sizej(i32)
declare i64 @_Z17get_global_offsetj(i32)
declare i64 @_Z12get_group_idj(i32)
declare i64 @_Z14get_num_groupsj(i32)
declare i64 @_Z20__get_first_local_idj(i32)
declare i64 @_Z3absj(i32)
declare i64 @_Z13get_global_idv()
declare i64 @_Z13get_global_idf(float)
define void @k() {
  %a = call i64 @_Z12get_local_idj(i32 0)
  %b = call i64 @_Z13get_global_idj(i32 0)
  %c = call i64 @_Z14get_local_sizej(i32 0)
  %d = call i64 @_Z15get_global_sizej(i32 0)
  %e = call i64 @_Z17get_global_offsetj(i32 0)
  %f = call i64 @_Z12get_group_idj(i32 0)
  %g = call i64 @_Z14get_num_groupsj(i32 0)
  %h = call i64 @_Z20__get_first_local_idj(i32 0)
  %i = call i64 @_Z3absj(i32 0)
  %j = call i64 bitcast (i64 (i32)* @_Z13get_global_idj to i64 (i64)*)(i64 0)
  %k = call i64 @_Z13get_global_idv()
  %l = call i64 @_Z13get_global_idf(float 0.0)
  ret void
}
define void @plain() {
  ret void
}
)");
    ASSERT_NE(module, nullptr);
    // Calling with the pair 0 and 1 turns every rewritten 0 into 1, so an argument still at 0
    // below shows a call that was passed over.
    EXPECT_TRUE(clcc::interchange_function(*module->getFunction("k"), 0, 1));
    for (const char *name : {"a", "b", "c", "d", "e", "f", "g"}) {
        auto *call = llvm::cast<llvm::CallInst>(instruction(*module, "k", name));
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(call->getArgOperand(0))->getZExtValue(), 1u) << name;
    }
    // %j reaches a real query, but through a cast of the function to another type, so its callee
    // is a constant expression and its argument a 64-bit 0. %h and %i call functions outside the
    // seven queries.
    for (const char *name : {"h", "i", "j"}) {
        auto *call = llvm::cast<llvm::CallInst>(instruction(*module, "k", name));
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(call->getArgOperand(0))->getZExtValue(), 0u) << name;
    }
    // This call has no argument, so there is no operand to read as a dimension; it must come
    // through with its empty argument list intact.
    EXPECT_EQ(llvm::cast<llvm::CallInst>(instruction(*module, "k", "k"))->arg_size(), 0u);
    // The argument is a floating-point constant, so the function's base name alone is not enough
    // to make a call a query.
    EXPECT_TRUE(
        llvm::isa<llvm::ConstantFP>(llvm::cast<llvm::CallInst>(instruction(*module, "k", "l"))->getArgOperand(0)));
    llvm::Function *plain = module->getFunction("plain");
    // The return value tells whether a query was rewritten. Adding the tag does not count, so a
    // caller cannot take false to mean that the function was left untouched.
    EXPECT_FALSE(clcc::interchange_function(*plain, 0, 1));
    EXPECT_EQ(tag_of(*plain), std::make_pair(0, 1));
    clcc_test::expect_verifies(*module);
}

// The option governs the swap alone. The removal of unused functions and of the annotations list,
// and the entry in "transform", happen with it off as well.
TEST_F(ClccInterchangeTest, WithTheOptionOffTheAnnotationIsIgnoredButTheCopyIsStillPrepared)
{
    std::unique_ptr<llvm::Module> module = parse(annotated_module({{"k", "interchange"}}).c_str());
    ASSERT_NE(module, nullptr);
    // Undoes what SetUp switched on; the annotation in this module would otherwise give the pair 0
    // and 1.
    ASSERT_EQ(clcc::clear_dim_interchange(&transforms()), 0u);
    ASSERT_EQ(apply(*module), 0u);
    EXPECT_EQ(query_dimensions(*module->getFunction("k")), (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_EQ(tag_of(*module->getFunction("k")), std::make_pair(-1, -1));
    EXPECT_EQ(module->getFunction("unused"), nullptr);
    EXPECT_EQ(module->getGlobalVariable("llvm.global.annotations", true), nullptr);
    EXPECT_EQ(clcc_test::listed(*module, "transform"), std::vector<std::string>{"k"});
}

// A kernel that already carries an "interchanged" tag must not go through the step again, because
// a second swap would act on dimensions that were swapped before. The call returns 34, writes a
// message to the build log and leaves the module as it was.
TEST_F(ClccInterchangeTest, AKernelInterchangedBeforeIsRefusedWith34)
{
    std::unique_ptr<llvm::Module> module = parse(annotated_module({{"k", "interchange"}}).c_str());
    ASSERT_NE(module, nullptr);
    llvm::Function *k = module->getFunction("k");
    llvm::Type *i32 = llvm::Type::getInt32Ty(context_);
    // The same layout that tag_of() reads: the name, then the pair as two 32-bit constants. The
    // pair 1 and 2 differs from the annotation's 0 and 1, so an overwritten tag would show in the
    // check below.
    llvm::Metadata *operands[] = {
        llvm::MDString::get(context_, "interchanged"),
        llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(i32, 1)),
        llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(i32, 2)),
    };
    clcc::set_function_metadata(*k, "interchanged", 12, llvm::MDNode::get(context_, operands));
    // Also with the interchange off: the kernel's stored form is wrong.
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        // Sets the option field directly to cover both states in one loop. The same module serves
        // both rounds, which works because a refusal changes nothing in it.
        transforms().dim_interchange = enabled;
        EXPECT_EQ(apply(*module), 34u);
        EXPECT_NE(std::string(compiler_->get_build_log())
                      .find("error: Invalid kernel module given as input (contains metadata for interchange)."),
                  std::string::npos)
            << compiler_->get_build_log();
        // Nothing else happened to the copy.
        EXPECT_EQ(query_dimensions(*k), (std::vector<uint64_t>{0, 1, 2}));
        EXPECT_EQ(tag_of(*k), std::make_pair(1, 2));
        EXPECT_NE(module->getFunction("unused"), nullptr);
        // The refusal comes before the kernel is recorded, so the named metadata does not exist at
        // all, as opposed to existing with no entry.
        EXPECT_EQ(module->getNamedMetadata("transform"), nullptr);
    }
}

// Runs the pass without the surrounding step, once per pass manager form and once per state of the
// request. Both forms must give the same IR and report a change exactly when one was requested.
TEST_F(ClccInterchangeTest, BothPassFormsRewriteEveryBodyOnlyWhenRequested)
{
    clcc::interchange_fields requested;
    requested.requested = true;
    requested.first_dimension = 1;
    requested.second_dimension = 2;
    for (bool legacy : {false, true}) {
        for (bool asked : {false, true}) {
            SCOPED_TRACE(std::to_string(legacy) + std::to_string(asked));
            // The module has no annotation: the pair reaches the pass through its fields, not
            // through the IR.
            std::unique_ptr<llvm::Module> module = parse(annotated_module({}).c_str());
            ASSERT_NE(module, nullptr);
            clcc::interchange_fields fields = asked ? requested : clcc::interchange_fields();
            if (legacy) {
                llvm::legacy::PassManager passes;
                // The pass manager takes ownership of the pass, so it is allocated here and never
                // deleted by the test.
                passes.add(new clcc::interchange_legacy_pass(fields));
                EXPECT_EQ(passes.run(*module), asked);
            } else {
                // The analyses have to be registered before a pass is run with the bundle's module
                // analysis manager.
                clcc::pass_manager_bundle bundle(nullptr);
                bundle.register_llvm_analyses();
                clcc::interchange_pass pass(fields);
                // The two forms report in opposite senses: the legacy run returns true for a
                // change, while the new form preserves all analyses when there was none, hence the
                // negation.
                EXPECT_EQ(pass.run(*module, bundle.module_analyses).areAllPreserved(), !asked);
            }
            // In module order, also what the kernel does not call.
            const std::pair<int, int> tag = asked ? std::make_pair(1, 2) : std::make_pair(-1, -1);
            // Nothing is stripped here, so @unused and @other are still present and carry the tag
            // too, unlike after apply().
            for (const char *name : {"helper", "unused", "k", "other"})
                EXPECT_EQ(tag_of(*module->getFunction(name)), tag) << name;
            const std::vector<uint64_t> dimensions =
                asked ? std::vector<uint64_t>{0, 2, 1} : std::vector<uint64_t>{0, 1, 2};
            EXPECT_EQ(query_dimensions(*module->getFunction("k")), dimensions);
            // A declaration is not tagged in any of the four combinations.
            EXPECT_EQ(tag_of(*module->getFunction("_Z13get_global_idj")), std::make_pair(-1, -1));
        }
    }
}

// A pass built from its name gets default fields, which request nothing. Running it must therefore
// leave the module alone, even when the kernel carries an annotation.
TEST_F(ClccInterchangeTest, ThePassesByNameAreNotRequested)
{
    // The pipeline name builds the new pass manager's form.
    clcc::pass_manager_bundle bundle(nullptr);
    bundle.register_llvm_analyses();
    // Adds the project's pass names to the builder; this has to come before any text naming them
    // is parsed.
    clcc::register_transform_pass_names(bundle.builder);
    // Whether the text parsed; a failure's error is consumed.
    auto parses = [&bundle](llvm::ModulePassManager &passes, const char *text) {
        // An llvm::Error must be checked, and a failure must also be handled before it is
        // destroyed; otherwise builds with these checks enabled abort. The state is read first
        // because consumeError() takes the error away.
        llvm::Error error = bundle.builder.parsePassPipeline(passes, text);
        const bool failed = static_cast<bool>(error);
        llvm::consumeError(std::move(error));
        return !failed;
    };
    llvm::ModulePassManager passes;
    ASSERT_TRUE(parses(passes, "interchange"));
    std::unique_ptr<llvm::Module> module = parse(annotated_module({{"k", "interchange"}}).c_str());
    ASSERT_NE(module, nullptr);
    // The module is annotated with the pair 0 and 1, yet its dimensions stay 0, 1, 2: the pass
    // does not read the annotation by itself.
    passes.run(*module, bundle.module_analyses);
    EXPECT_EQ(query_dimensions(*module->getFunction("k")), (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_EQ(tag_of(*module->getFunction("k")), std::make_pair(-1, -1));
    llvm::ModulePassManager unknown;
    // The pair cannot be given as part of the pass name. A separate pass manager receives the
    // failed parse, so the one used above is not touched.
    EXPECT_FALSE(parses(unknown, "interchange01"));

    // The legacy form is registered under the same name, its default not
    // requested either.
    clcc::interchange_legacy_pass first;
    EXPECT_EQ(first.getPassName(), "interchange");
    const llvm::PassInfo *info = llvm::PassRegistry::getPassRegistry()->getPassInfo(llvm::StringRef("interchange"));
    ASSERT_NE(info, nullptr);
    // createPass() hands over a new pass that the caller owns, so the smart pointer takes it at
    // once.
    std::unique_ptr<llvm::Pass> made(info->createPass());
    auto *legacy = static_cast<clcc::interchange_legacy_pass *>(made.get());
    // A legacy pass is identified by the address of its static ID, so this confirms that the
    // registry built the type assumed by the cast above.
    EXPECT_EQ(legacy->getPassID(), &clcc::interchange_legacy_pass::ID);
    EXPECT_FALSE(legacy->fields().requested);
    // The default pair is 0 and 1, the same that a plain "interchange" annotation selects, but it
    // has no effect while the request flag is false.
    EXPECT_EQ(legacy->fields().first_dimension, 0u);
    EXPECT_EQ(legacy->fields().second_dimension, 1u);
    // The new form must have the same defaults as the legacy one, so that a pass made by name
    // behaves alike in both.
    clcc::interchange_pass named;
    EXPECT_FALSE(named.fields().requested);
    EXPECT_EQ(named.fields().first_dimension, 0u);
    EXPECT_EQ(named.fields().second_dimension, 1u);
}

} // namespace
