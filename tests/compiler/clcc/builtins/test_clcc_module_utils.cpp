// Target data layouts, function lists in named metadata, module stripping
// and scalar broadcasts.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <set>
#include <string>

#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "tests/compiler/clcc/builtins/clcc_ir_fixture.h"

namespace {

using ClccModuleUtilsTest = clcc_test::IrFixture;

// Names and layouts are paired both ways round, so a matcher that ignored either argument would
// fail: drovane32---vbs2 is true with the narrow layout and false with the wide one, sylmark the
// reverse. The layout string is parsed into an llvm::DataLayout first, so what is compared is its
// meaning, not its text.
TEST(ClccModuleUtils, TargetDataLayouts)
{
    // The two strings differ in p:32:32 alone. Without it LLVM's default of 64-bit pointers holds
    // for address space 0, while p8:32:32 makes pointers of address space 8 32 bits wide in both.
    const char *wide = "e-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32";
    const char *narrow = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";
    struct Case {
        const char *target;
        const char *layout;
        bool matches;
    } cases[] = {
        {"drovane", wide, true},
        {"drovane---vbs2", wide, true},
        {"sylmark", wide, true},
        {"sylmark---vbs2", wide, true},
        {"drovane32", narrow, true},
        {"drovane32---vbs2", narrow, true},
        {"sylmark32", narrow, true},
        {"sylmark32---vbs2", narrow, true},
        {"drovane32---vbs2", wide, false},
        {"sylmark", narrow, false},
        // LLVM's defaults spelled out, in another order, are the same layout.
        {"drovane", "e-m:e-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32", true},
        {"drovane", "e-i128:128-m:e-p8:32:32-i64:64-n8:16:32:64", true},
        {"drovane", "E-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32", false},
        {"drovane", "e-m:e-i64:64-i128:128-n8:16:32:64", false},
        {"drovane", "", false},
        // Names are matched whole and case-sensitively.
        {"Drovane", wide, false},
        {"drovane64", wide, false},
        {"drovane---elf", wide, false},
        {"drovane--vbs2", wide, false},
        {"drovane---vbs2x", wide, false},
        {"drovane-unknown-unknown-vbs2", wide, false},
        {"spir64", wide, false},
        {"", wide, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clcc::target_data_layout_matches(c.target, llvm::DataLayout(c.layout)), c.matches)
            << c.target << " " << c.layout;
}

TEST_F(ClccModuleUtilsTest, NamedMetadataFunctionLists)
{
    // The list "odd" holds an empty node and a node that starts with a string. A lookup therefore
    // has to check that a node has a first operand, and that it is a function, before comparing
    // it.
    auto module = parse(R"(
define void @a() { ret void }
define void @b() { ret void }
!odd = !{!0, !1}
!0 = !{}
!1 = !{!"a"}
)");
    ASSERT_NE(module, nullptr);
    llvm::Function *a = module->getFunction("a");
    llvm::Function *b = module->getFunction("b");

    // These two checks have to come before the first add: a lookup that created the list on demand
    // would go unnoticed once the list exists.
    EXPECT_FALSE(clcc::is_in_named_metadata(*module, a, "kernel"));
    EXPECT_EQ(module->getNamedMetadata("kernel"), nullptr) << "a query makes no list";
    // Adding the same function twice must leave one entry, which the operand count of 1 below
    // checks.
    clcc::add_to_named_metadata(*module, a, "kernel");
    clcc::add_to_named_metadata(*module, a, "kernel");
    // With b in a second list, membership is shown to depend on the list's name as well as on the
    // function: b is in "transform" and not in "kernel".
    clcc::add_to_named_metadata(*module, b, "transform");
    ASSERT_NE(module->getNamedMetadata("kernel"), nullptr);
    EXPECT_EQ(module->getNamedMetadata("kernel")->getNumOperands(), 1u);
    EXPECT_TRUE(clcc::is_in_named_metadata(*module, a, "kernel"));
    EXPECT_FALSE(clcc::is_in_named_metadata(*module, b, "kernel"));
    EXPECT_TRUE(clcc::is_in_named_metadata(*module, b, "transform"));

    // Nodes without a function first are passed over.
    EXPECT_FALSE(clcc::is_in_named_metadata(*module, a, "odd"));
    // The new entry is appended and the two nodes already there stay, so the count goes from 2 to
    // 3.
    clcc::add_to_named_metadata(*module, a, "odd");
    EXPECT_EQ(module->getNamedMetadata("odd")->getNumOperands(), 3u);
    EXPECT_TRUE(clcc::is_in_named_metadata(*module, a, "odd"));

    clcc::erase_named_metadata(*module, "kernel");
    EXPECT_EQ(module->getNamedMetadata("kernel"), nullptr);
    EXPECT_FALSE(clcc::is_in_named_metadata(*module, a, "kernel"));
    // The list is already gone here; erasing a missing list must do nothing, and must not touch
    // the other lists.
    clcc::erase_named_metadata(*module, "kernel");
    EXPECT_NE(module->getNamedMetadata("transform"), nullptr);
}

// Names of functions, variables, aliases and ifuncs alike. As a set they compare without regard to
// module order, and the strings are copies, so they stay valid after the module changes.
std::set<std::string> global_names(const llvm::Module &module)
{
    std::set<std::string> names;
    for (const llvm::GlobalValue &g : module.global_values())
        names.insert(g.getName().str());
    return names;
}

// Two functions annotated as clang writes it for
// __attribute__((annotate("ann"))).
std::string annotated_module(const char *kernel_body)
{
    // kernel_body is pasted in just before the kernel's final ret, so it must be empty or whole IR
    // lines ending in a newline; it may use %out. @used_by_unused is reached only through
    // @helper_of_unused, and that only from @unused_function, so stripping has to follow a chain
    // of dead users. The annotation array refers to @annotated and @kernel, which gives @annotated
    // a use although no code calls it.
    return std::string(R"(
@__bifl_psv_const_init = addrspace(2) global [1 x i32] zeroinitializer
@unused = global i32 0
@used_by_kernel = global i32 1
@used_by_unused = global i32 2
@.str = private unnamed_addr constant [4 x i8] c"ann\00", section "llvm.metadata"
@.file = private unnamed_addr constant [2 x i8] c"f\00", section "llvm.metadata"
@llvm.global.annotations = appending global [2 x { i8*, i8*, i8*, i32, i8* }] [
  { i8*, i8*, i8*, i32, i8* } { i8* bitcast (void ()* @annotated to i8*), i8* getelementptr inbounds ([4 x i8], [4 x i8]* @.str, i32 0, i32 0), i8* getelementptr inbounds ([2 x i8], [2 x i8]* @.file, i32 0, i32 0), i32 1, i8* null },
  { i8*, i8*, i8*, i32, i8* } { i8* bitcast (void (i8**)* @kernel to i8*), i8* getelementptr inbounds ([4 x i8], [4 x i8]* @.str, i32 0, i32 0), i8* getelementptr inbounds ([2 x i8], [2 x i8]* @.file, i32 0, i32 0), i32 2, i8* null }
], section "llvm.metadata"
declare void @unused_declaration()
define void @annotated() { ret void }
define internal void @helper() { ret void }
define internal void @helper_of_unused() {
  store i32 0, i32* @used_by_unused
  ret void
}
define void @unused_function() {
  call void @helper_of_unused()
  ret void
}
define void @other_kernel() { ret void }
define void @kernel(i8** %out) {
  call void @helper()
  store i32 1, i32* @used_by_kernel
)") + kernel_body +
           "  ret void\n}\n";
}

// llvm::verifyModule returns true for a broken module, hence EXPECT_FALSE; its explanation
// collects in the stream and is printed on failure.
void expect_valid(const llvm::Module &module)
{
    std::string error;
    llvm::raw_string_ostream stream(error);
    EXPECT_FALSE(llvm::verifyModule(module, &stream)) << stream.str();
}

TEST_F(ClccModuleUtilsTest, StripKeepsTheKernelWhatItUsesAndTheInitialImage)
{
    auto module = parse(annotated_module("").c_str());
    ASSERT_NE(module, nullptr);
    clcc::strip_module_except(*module, module->getFunction("kernel"));
    // Nothing in the module uses @__bifl_psv_const_init, so it is kept for its name. @annotated
    // goes even though the annotation array referred to it: an annotation alone does not keep a
    // function alive.
    const std::set<std::string> expected = {"__bifl_psv_const_init", "used_by_kernel", "helper", "kernel"};
    EXPECT_EQ(global_names(*module), expected);
    expect_valid(*module);
}

// LLVM keeps one object per distinct constant in a context, so the cast in the array and the cast
// in the store are the same constant. Removing the array must not destroy a constant the store
// still uses.
TEST_F(ClccModuleUtilsTest, StripKeepsAnAnnotatedFunctionTheKernelUses)
{
    // The annotation's cast of @annotated is also what the kernel stores:
    // it stays, and so does the function (with the annotation's strings,
    // which its dead entry still names).
    auto module = parse(annotated_module("  store i8* bitcast (void ()* @annotated to i8*), i8** %out\n").c_str());
    ASSERT_NE(module, nullptr);
    clcc::strip_module_except(*module, module->getFunction("kernel"));
    EXPECT_NE(module->getFunction("annotated"), nullptr);
    EXPECT_EQ(module->getNamedGlobal("llvm.global.annotations"), nullptr);
    // Stripping still takes out what the kernel does not reach; the use of @annotated saves that
    // function, not the rest.
    EXPECT_EQ(module->getFunction("other_kernel"), nullptr);
    expect_valid(*module);
}

// Here the kernel loads from the array through a constant getelementptr. The array must then stay,
// and @annotated with it, because the array's initializer names the function.
TEST_F(ClccModuleUtilsTest, StripLeavesAnAnnotationListSomethingUses)
{
    auto module = parse(R"(
@llvm.global.annotations = global [1 x { i8*, i8*, i8*, i32, i8* }] [{ i8*, i8*, i8*, i32, i8* } { i8* bitcast (void ()* @annotated to i8*), i8* null, i8* null, i32 1, i8* null }], section "llvm.metadata"
define void @annotated() { ret void }
define i8* @kernel() {
  %first = load i8*, i8** getelementptr ([1 x { i8*, i8*, i8*, i32, i8* }], [1 x { i8*, i8*, i8*, i32, i8* }]* @llvm.global.annotations, i32 0, i32 0, i32 0)
  ret i8* %first
}
)");
    ASSERT_NE(module, nullptr);
    clcc::strip_module_except(*module, module->getFunction("kernel"));
    EXPECT_EQ(global_names(*module), (std::set<std::string>{"llvm.global.annotations", "annotated", "kernel"}));
    expect_valid(*module);
}

TEST_F(ClccModuleUtilsTest, StripWithoutAnnotationsOrKeep)
{
    // The constant image has another type here and no initializer, and must be kept all the same.
    // @chain's initializer points at @link, so @link still has a use until @chain or its
    // initializer is gone.
    auto module = parse(R"(
@__bifl_psv_const_init = external constant { i32 }
@chain = global i32* @link
@link = global i32 0
define void @f() { ret void }
)");
    ASSERT_NE(module, nullptr);
    // With no function to keep, @f is removed too.
    clcc::strip_module_except(*module, nullptr);
    EXPECT_EQ(global_names(*module), std::set<std::string>{"__bifl_psv_const_init"});
}

TEST_F(ClccModuleUtilsTest, SplatToVector)
{
    auto module = parse(R"(
define <4 x i32> @f(i32 %s, <2 x i32> %v) {
  ret <4 x i32> undef
}
)");
    ASSERT_NE(module, nullptr);
    llvm::Function *f = module->getFunction("f");
    llvm::Instruction *ret = f->getEntryBlock().getTerminator();
    llvm::Value *scalar = f->getArg(0);
    llvm::Value *vector = f->getArg(1);
    auto *i32x4 = llvm::FixedVectorType::get(scalar->getType(), 4);
    auto *f32x8 = llvm::FixedVectorType::get(llvm::Type::getFloatTy(context_), 8);

    // Two cases that need no broadcast return their input: a value that is already a vector, even
    // with 2 lanes where 4 were asked for, and a scalar wanted as a scalar. The block size of 1
    // shows that no instruction was made, so this must run before the real splats below.
    EXPECT_EQ(clcc::splat_to_vector(vector, i32x4, ret), vector);
    EXPECT_EQ(clcc::splat_to_vector(scalar, scalar->getType(), ret), scalar);
    EXPECT_EQ(f->getEntryBlock().size(), 1u);

    // The expected form is the usual LLVM splat: insertelement of the scalar into lane 0 of undef,
    // then a shufflevector that reads lane 0 for every result lane, both directly before the given
    // instruction.
    auto *splat = llvm::dyn_cast<llvm::ShuffleVectorInst>(clcc::splat_to_vector(scalar, i32x4, ret));
    ASSERT_NE(splat, nullptr);
    EXPECT_EQ(splat->getType(), i32x4);
    EXPECT_TRUE(splat->isZeroEltSplat());
    EXPECT_FALSE(splat->hasName());
    EXPECT_EQ(splat->getNextNode(), ret);
    auto *insert = llvm::dyn_cast<llvm::InsertElementInst>(splat->getOperand(0));
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->getOperand(1), scalar);
    EXPECT_TRUE(llvm::isa<llvm::UndefValue>(insert->getOperand(0)));
    auto *index = llvm::dyn_cast<llvm::ConstantInt>(insert->getOperand(2));
    ASSERT_NE(index, nullptr);
    EXPECT_TRUE(index->isZero());
    EXPECT_TRUE(index->getType()->isIntegerTy(32));
    EXPECT_EQ(insert->getNextNode(), splat);

    // Of the scalar's own type, whatever the element type of `type`.
    llvm::Value *widened = clcc::splat_to_vector(scalar, f32x8, ret);
    // An i32 asked for as <8 x float> gives <8 x i32>: the lane count comes from the requested
    // type and the element type from the value, with no conversion.
    EXPECT_EQ(widened->getType(), llvm::FixedVectorType::get(scalar->getType(), 8));

    // A value that cannot be an element is left alone.
    llvm::Value *label = &f->getEntryBlock();
    EXPECT_EQ(clcc::splat_to_vector(label, i32x4, ret), label);
    // The splats made above have no users, which the verifier accepts; what it checks is that they
    // are well formed and placed before the terminator.
    EXPECT_FALSE(llvm::verifyFunction(*f, &llvm::errs()));
}

} // namespace
