// The call-driven link of the built-in library into a program, width
// specialisation inside the library, and the library's loading.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <string>
#include <vector>

#include "bifl_ir_fixture.h"
#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"
#include "compiler/clcc/binary/vexa_clcc_library.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_platform.h"

namespace {

// Links small textual programs against a hand-written library module and checks the IR that comes
// out. The fixture parses the library anew for each test; link() parses a program and runs
// clcc::bifl_link on the pair, and the checks then look at both modules. The library is written to
// as well as read: a width made on demand stays in it, so a second link in the same test meets
// what the first one left. The last test does without the fixture and drives key selection and the
// library cache through the shared context, under its lock.
const char library_ir[] = R"(
%struct.foo = type { i32, float }

@__bifl_table = internal addrspace(2) constant [2 x i32] [i32 3, i32 4], align 4
@__bifl_ptrs = internal addrspace(2) constant [1 x i32 addrspace(2)*] [i32 addrspace(2)* getelementptr ([2 x i32], [2 x i32] addrspace(2)* @__bifl_table, i64 0, i64 1)]
@__bifl_meta_only = internal addrspace(2) constant i32 9
@__bifl_local_size = external addrspace(999) global [3 x i64]

define internal i32 @__bifl_helper(i32 %x) {
  %y = add i32 %x, 1
  ret i32 %y
}

define i32 @_Z3addi(i32 %x) {
  %t = load i32, i32 addrspace(2)* getelementptr inbounds ([2 x i32], [2 x i32] addrspace(2)* @__bifl_table, i64 0, i64 1)
  %h = call i32 @__bifl_helper(i32 %x)
  %r = add i32 %h, %t
  ret i32 %r
}

define i32 @_Z4peeki(i32 %x) {
  %p = load i32 addrspace(2)*, i32 addrspace(2)* addrspace(2)* getelementptr ([1 x i32 addrspace(2)*], [1 x i32 addrspace(2)*] addrspace(2)* @__bifl_ptrs, i64 0, i64 0)
  %v = load i32, i32 addrspace(2)* %p
  ret i32 %v
}

define i32 @_Z6unusedi(i32 %x) {
  ret i32 %x
}

define i64 @_Z14get_local_sizej(i32 %d) {
  %p = getelementptr [3 x i64], [3 x i64] addrspace(999)* @__bifl_local_size, i32 0, i32 %d
  %v = load i64, i64 addrspace(999)* %p
  ret i64 %v
}

define void @_Z4fillP3foo(%struct.foo* byval(%struct.foo) %p) {
  %f = getelementptr %struct.foo, %struct.foo* %p, i32 0, i32 0
  store i32 7, i32* %f
  ret void
}

define <5 x float> @_Z3minDv5_fS_(<5 x float> %a, <5 x float> %b) {
  %c = fcmp olt <5 x float> %a, %b
  %r = select <5 x i1> %c, <5 x float> %a, <5 x float> %b
  ret <5 x float> %r
}

define <5 x float> @_Z4halfDv5_f(<5 x float> %a) {
  %m = fmul <5 x float> %a, <float 5.0e-01, float 5.0e-01, float 5.0e-01, float 5.0e-01, float 5.0e-01>
  %n = call <5 x float> @llvm.fabs.v5f32(<5 x float> %m)
  %o = call <5 x float> @_Z3minDv5_fS_(<5 x float> %n, <5 x float> zeroinitializer)
  %u = insertelement <5 x float> undef, float 1.0, i32 0
  %v = fadd <5 x float> %o, %u
  ret <5 x float> %v
}

define <5 x float> @_Z3mixDv5_fDv5_f(<5 x float> %a, <5 x float> %b) {
  ret <5 x float> %a
}

declare <5 x float> @llvm.fabs.v5f32(<5 x float>)

!llvm.module.flags = !{!0}
!opencl.ocl.version = !{!1}
!bifl.tables = !{!2}
!0 = !{i32 1, !"wchar_size", i32 4}
!1 = !{i32 2, i32 0}
!2 = !{i32 addrspace(2)* @__bifl_meta_only}
)";

// library_ is a member of the derived class, so it is destroyed before anything the base class
// holds. The programs are locals of the test bodies and go earlier still. Keep that order when
// adding members: an LLVM module must not outlive the context it was parsed in.
class ClccBiflLinkTest : public BiflIrTest {
  protected:
    // GoogleTest builds a new fixture object for each test, so specialised functions left in
    // library_ by one test do not reach the next. A parse failure here is fatal and the test body
    // is not run.
    void SetUp() override
    {
        library_ = parse(library_ir);
        ASSERT_NE(library_, nullptr);
    }
    // Returns null when the program does not parse, and then nothing has been linked, so callers
    // assert on the result before using it. A non-zero link status is recorded as a failure but
    // still hands the module back. The link gets library_ itself and not a copy, which lets tests
    // inspect what it added there.
    std::unique_ptr<llvm::Module> link(const char *program_ir)
    {
        std::unique_ptr<llvm::Module> program = parse(program_ir);
        if (program != nullptr) {
            EXPECT_EQ(clcc::bifl_link(*program, *library_), 0u);
        }
        return program;
    }
    // False both for a name that is absent and for one that is declared without a body. Where the
    // difference matters, the tests call getFunction as well.
    static bool defines(const llvm::Module &m, const char *name)
    {
        const llvm::Function *f = m.getFunction(name);
        return f != nullptr && !f->isDeclaration();
    }
    // Searches in block and instruction order, and a call to an intrinsic counts too. The result
    // is null when there is no call; the tests dereference it directly, so they pass functions
    // whose text has one.
    static llvm::CallInst *first_call(llvm::Function *f)
    {
        for (llvm::BasicBlock &b : *f)
            for (llvm::Instruction &i : b)
                if (auto *call = llvm::dyn_cast<llvm::CallInst>(&i))
                    return call;
        return nullptr;
    }

    std::unique_ptr<llvm::Module> library_;
};

TEST_F(ClccBiflLinkTest, OnlyWhatTheProgramReachesIsCloned)
{
    // The program names _Z3addi alone. Its body leads to __bifl_helper and to __bifl_table, and
    // these two must follow although the program mentions neither.
    std::unique_ptr<llvm::Module> program = link(R"(
declare i32 @_Z3addi(i32)
define i32 @k(i32 %x) {
  %r = call i32 @_Z3addi(i32 %x)
  ret i32 %r
}
!opencl.ocl.version = !{!0}
!0 = !{i32 1, i32 2}
)");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(verify(*program), "");
    EXPECT_TRUE(defines(*program, "_Z3addi"));
    // The internal helper is reached from library code: its body comes too.
    EXPECT_TRUE(defines(*program, "__bifl_helper"));
    // A null result is stronger than a missing body: not even a declaration of an unreached
    // function may be left behind.
    EXPECT_EQ(program->getFunction("_Z6unusedi"), nullptr);
    EXPECT_EQ(program->getFunction("_Z4peeki"), nullptr);
    EXPECT_EQ(first_call(program->getFunction("k"))->getCalledFunction(), program->getFunction("_Z3addi"));
    // The second argument lets the lookup return globals with local linkage. Without it the
    // internal table would come back as null even when it had been linked.
    llvm::GlobalVariable *table = program->getGlobalVariable("__bifl_table", true);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->hasInternalLinkage());
    EXPECT_TRUE(table->isConstant());
    EXPECT_EQ(table->getAddressSpace(), 2u);
    EXPECT_EQ(table->getAlign(), llvm::MaybeAlign(4));
    EXPECT_EQ(print(table->getInitializer()), "[2 x i32] [i32 3, i32 4]");
    // Only _Z4peeki uses this global, and that function is not reached, so the pointer array must
    // stay out although the table it points to came in.
    EXPECT_EQ(program->getGlobalVariable("__bifl_ptrs", true), nullptr);
    // Named metadata: appended to the program's own, the module flags
    // never; the global named only there joins the program.
    EXPECT_EQ(program->getNamedMetadata("llvm.module.flags"), nullptr);
    ASSERT_NE(program->getNamedMetadata("opencl.ocl.version"), nullptr);
    // One operand is the program's own {1, 2} and the other the library's {2, 0}; merging or
    // replacing them would give 1.
    EXPECT_EQ(program->getNamedMetadata("opencl.ocl.version")->getNumOperands(), 2u);
    llvm::NamedMDNode *tables = program->getNamedMetadata("bifl.tables");
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(tables->getNumOperands(), 1u);
    llvm::GlobalVariable *meta_only = program->getGlobalVariable("__bifl_meta_only", true);
    ASSERT_NE(meta_only, nullptr);
    // A global named in metadata is wrapped as ValueAsMetadata. Unwrapping it shows whether the
    // copied node refers to the program's new global or still to the library's.
    auto *operand = llvm::cast<llvm::ValueAsMetadata>(tables->getOperand(0)->getOperand(0).get());
    EXPECT_EQ(operand->getValue(), meta_only);
    // Nothing of the program points into the library any more.
    for (llvm::Function &f : *program)
        for (llvm::BasicBlock &b : f)
            for (llvm::Instruction &i : b)
                for (llvm::Value *v : i.operand_values())
                    if (auto *g = llvm::dyn_cast<llvm::GlobalValue>(v->stripPointerCasts())) {
                        // The called function is an operand of its call, so this covers callees as
                        // well as globals that are loaded from or indexed. The instruction is
                        // printed on failure to show which reference was left.
                        EXPECT_EQ(g->getParent(), program.get()) << print(&i);
                    }
}

TEST_F(ClccBiflLinkTest, InternalFunctionsGetTheirBodiesOnlyFromLibraryCode)
{
    // The helper has internal linkage in the library, so a program that declares and calls it
    // directly gets no body. link() still expects status 0: a call left unresolved is not an
    // error.
    std::unique_ptr<llvm::Module> program = link(R"(
declare i32 @__bifl_helper(i32)
define i32 @k(i32 %x) {
  %r = call i32 @__bifl_helper(i32 %x)
  ret i32 %r
}
)");
    ASSERT_NE(program, nullptr);
    llvm::Function *helper = program->getFunction("__bifl_helper");
    ASSERT_NE(helper, nullptr);
    EXPECT_TRUE(helper->isDeclaration());

    // Library code reaching it after the program's own call brings its body.
    std::unique_ptr<llvm::Module> both = link(R"(
declare i32 @__bifl_helper(i32)
declare i32 @_Z3addi(i32)
define i32 @k(i32 %x) {
  %h = call i32 @__bifl_helper(i32 %x)
  %r = call i32 @_Z3addi(i32 %h)
  ret i32 %r
}
)");
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(verify(*both), "");
    EXPECT_TRUE(defines(*both, "__bifl_helper"));
    EXPECT_TRUE(defines(*both, "_Z3addi"));
    // The program's call was there before the body was. It must still name the one function called
    // __bifl_helper, so the body has to go into the existing declaration and not into a second,
    // renamed function.
    EXPECT_EQ(first_call(both->getFunction("k"))->getCalledFunction(), both->getFunction("__bifl_helper"));
}

TEST_F(ClccBiflLinkTest, GlobalsInsideAddressComputationsAreLinked)
{
    // __bifl_table is two steps away here: _Z4peeki loads through a constant address computation
    // on __bifl_ptrs, and the initial value of __bifl_ptrs is itself an address computation on the
    // table. A scan of direct instruction operands alone would miss both globals.
    std::unique_ptr<llvm::Module> program = link(R"(
declare i32 @_Z4peeki(i32)
define i32 @k(i32 %x) {
  %r = call i32 @_Z4peeki(i32 %x)
  ret i32 %r
}
)");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(verify(*program), "");
    llvm::GlobalVariable *ptrs = program->getGlobalVariable("__bifl_ptrs", true);
    llvm::GlobalVariable *table = program->getGlobalVariable("__bifl_table", true);
    ASSERT_NE(ptrs, nullptr);
    ASSERT_NE(table, nullptr);
    // The array's one element is the address of table entry 1, four bytes past the start, so the
    // offset is stripped to reach the global. Comparing it with the program's table shows that the
    // initial value was remapped along with the copy.
    EXPECT_EQ(ptrs->getInitializer()->getOperand(0)->stripInBoundsConstantOffsets(), table);
}

TEST_F(ClccBiflLinkTest, ProgramGlobalsOfTheSameNameAreReused)
{
    // The program already declares the interface variable and reads it in k, so the cloned
    // function and the program's own load have to share one global.
    std::unique_ptr<llvm::Module> program = link(R"(
@__bifl_local_size = external addrspace(999) global [3 x i64]
declare i64 @_Z14get_local_sizej(i32)
define i64 @k() {
  %a = load i64, i64 addrspace(999)* getelementptr ([3 x i64], [3 x i64] addrspace(999)* @__bifl_local_size, i32 0, i32 0)
  %b = call i64 @_Z14get_local_sizej(i32 1)
  %r = add i64 %a, %b
  ret i64 %r
}
)");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(verify(*program), "");
    // LLVM resolves a name clash inside a module by adding a numeric suffix, so a second copy of
    // the variable would show up under this name.
    EXPECT_EQ(program->getNamedValue("__bifl_local_size.1"), nullptr);
    llvm::GlobalVariable *local_size = program->getGlobalVariable("__bifl_local_size");
    ASSERT_NE(local_size, nullptr);
    // The address computation is the first instruction of the cloned body, and its base must be
    // the program's variable.
    EXPECT_EQ(llvm::cast<llvm::GetElementPtrInst>(&program->getFunction("_Z14get_local_sizej")->front().front())
                  ->getPointerOperand(),
              local_size);
}

TEST_F(ClccBiflLinkTest, ProgramTypesWinAndOtherTypesStayUnresolved)
{
    // The library, read first, has struct.foo; the program's is renamed
    // with a suffix in the shared context. The clone takes the program's.
    std::unique_ptr<llvm::Module> program = link(R"(
%struct.foo = type { i32, float }
declare void @_Z4fillP3foo(%struct.foo* byval(%struct.foo))
declare i64 @_Z3addi(i32)
define void @k(%struct.foo* %p) {
  call void @_Z4fillP3foo(%struct.foo* byval(%struct.foo) %p)
  %r = call i64 @_Z3addi(i32 1)
  ret void
}
)");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(verify(*program), "");
    llvm::Function *fill = program->getFunction("_Z4fillP3foo");
    ASSERT_TRUE(defines(*program, "_Z4fillP3foo"));
    llvm::Type *program_foo = fill->getArg(0)->getType()->getNonOpaquePointerElementType();
    // Both structs are { i32, float }, yet named struct types are told apart by identity and not
    // by content. In one context the two remain different types, which is why the clone needs its
    // types remapped.
    EXPECT_NE(program_foo,
              library_->getFunction("_Z4fillP3foo")->getArg(0)->getType()->getNonOpaquePointerElementType());
    // The struct occurs in the argument's pointer type, in the byval attribute and as the source
    // type of the address computation. All three have to change together or the cloned function
    // contradicts itself.
    EXPECT_EQ(fill->getParamByValType(0), program_foo);
    EXPECT_EQ(llvm::cast<llvm::GetElementPtrInst>(&fill->front().front())->getSourceElementType(), program_foo);
    // A program declaring a library name with another type keeps its call.
    llvm::Function *add = program->getFunction("_Z3addi");
    // The program declares _Z3addi as returning i64 where the library's returns i32. The name
    // matches but the type does not, so the declaration stays as the program wrote it.
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isDeclaration());
    EXPECT_TRUE(add->getReturnType()->isIntegerTy(64));
}

TEST_F(ClccBiflLinkTest, LibraryCodeCallingAProgramNameOfAnotherTypeIsNotLinked)
{
    // _Z3addi's body calls __bifl_helper, which the program has with
    // another type: the body is not linked, and nothing points into the
    // library.
    std::unique_ptr<llvm::Module> program = link(R"(
declare i64 @__bifl_helper(i64)
declare i32 @_Z3addi(i32)
define i32 @k(i32 %x) {
  %r = call i32 @_Z3addi(i32 %x)
  ret i32 %r
}
)");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(verify(*program), "");
    llvm::Function *add = program->getFunction("_Z3addi");
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isDeclaration());
    // Holding back the body must leave the declaration as it was parsed: external linkage, and
    // still the target of the call in k.
    EXPECT_TRUE(add->hasExternalLinkage());
    EXPECT_EQ(first_call(program->getFunction("k"))->getCalledFunction(), add);
    llvm::Function *helper = program->getFunction("__bifl_helper");
    ASSERT_NE(helper, nullptr);
    EXPECT_TRUE(helper->isDeclaration());
    // The program's helper is i64 (i64) against the library's i32 (i32). It keeps its own type and
    // is neither replaced nor given a body.
    EXPECT_TRUE(helper->getReturnType()->isIntegerTy(64));
}

TEST_F(ClccBiflLinkTest, AProgramStructOfAnotherLayoutIsNotTheLibrarys)
{
    // The program's struct.foo is not the library's { i32, float }: the
    // library function taking one does not fit the program's declaration.
    std::unique_ptr<llvm::Module> program = link(R"(
%struct.foo = type { i64 }
declare void @_Z4fillP3foo(%struct.foo* byval(%struct.foo))
define void @k(%struct.foo* %p) {
  call void @_Z4fillP3foo(%struct.foo* byval(%struct.foo) %p)
  ret void
}
)");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(verify(*program), "");
    // { i64 } and { i32, float } both take eight bytes, so a comparison by size would accept this
    // pair. The element types have to be compared.
    EXPECT_FALSE(defines(*program, "_Z4fillP3foo"));
}

TEST_F(ClccBiflLinkTest, AFunctionAnInitialValueNamesIsStillClonedWhenCalled)
{
    // Copying the table's initial value meets _Z3twoi as a value first; the
    // program's later call to it still gets the program's own copy.
    std::unique_ptr<llvm::Module> library = parse(R"(
@__bifl_fns = internal addrspace(2) constant i32 (i32)* @_Z3twoi
define i32 @_Z3twoi(i32 %x) {
  %r = shl i32 %x, 1
  ret i32 %r
}
define i32 @_Z3viai(i32 %x) {
  %f = load i32 (i32)*, i32 (i32)* addrspace(2)* @__bifl_fns
  %r = call i32 %f(i32 %x)
  ret i32 %r
}
)");
    // k calls _Z3viai first. Cloning that body brings in __bifl_fns, whose initial value names
    // _Z3twoi, so by the time the direct call to _Z3twoi is reached the function has already been
    // met as a plain value.
    std::unique_ptr<llvm::Module> program = parse(R"(
declare i32 @_Z3viai(i32)
declare i32 @_Z3twoi(i32)
define i32 @k(i32 %x) {
  %a = call i32 @_Z3viai(i32 %x)
  %b = call i32 @_Z3twoi(i32 %a)
  ret i32 %b
}
)");
    ASSERT_NE(library, nullptr);
    ASSERT_NE(program, nullptr);
    // Called directly because link() works on library_, and this test brings a library of its own.
    EXPECT_EQ(clcc::bifl_link(*program, *library), 0u);
    EXPECT_TRUE(defines(*program, "_Z3viai"));
    EXPECT_TRUE(defines(*program, "_Z3twoi"));
    // The two calls in k are adjacent, so the instruction after the first call is the call to
    // _Z3twoi.
    llvm::Instruction *second = first_call(program->getFunction("k"))->getNextNode();
    EXPECT_EQ(llvm::cast<llvm::CallInst>(second)->getCalledFunction(), program->getFunction("_Z3twoi"));
}

TEST_F(ClccBiflLinkTest, WidthsAreSpecialisedOnceFromTheGenericForm)
{
    // The library has this function for five lanes only, as _Z4halfDv5_f. Asking for Dv3_f makes
    // the link derive the width-3 form from it.
    const char program_ir[] = R"(
declare <3 x float> @_Z4halfDv3_f(<3 x float>)
define <3 x float> @k(<3 x float> %a) {
  %r = call <3 x float> @_Z4halfDv3_f(<3 x float> %a)
  ret <3 x float> %r
}
)";
    std::unique_ptr<llvm::Module> first = link(program_ir);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(verify(*first), "");
    ASSERT_TRUE(defines(*first, "_Z4halfDv3_f"));
    EXPECT_TRUE(defines(*first, "_Z3minDv3_fS_")) << "the width-3 callee comes along";
    // The callees change width with the caller: _Z3minDv5_fS_ becomes _Z3minDv3_fS_, and the
    // intrinsic llvm.fabs.v5f32 becomes llvm.fabs.v3f32.
    EXPECT_NE(first->getFunction("llvm.fabs.v3f32"), nullptr);
    llvm::Function *made = library_->getFunction("_Z4halfDv3_f");
    ASSERT_NE(made, nullptr);
    // The width is made inside the library first and then cloned into the program. Here it is the
    // library's own copy that is checked, and the width-3 callee made with it has the same
    // linkage.
    EXPECT_EQ(made->getLinkage(), llvm::GlobalValue::LinkOnceODRLinkage);
    ASSERT_TRUE(defines(*library_, "_Z3minDv3_fS_"));
    EXPECT_EQ(library_->getFunction("_Z3minDv3_fS_")->getLinkage(), llvm::GlobalValue::LinkOnceODRLinkage);
    EXPECT_EQ(verify(*library_), "");
    // The splat, the zero vector and the undefined vector are width 3.
    llvm::Function *half = first->getFunction("_Z4halfDv3_f");
    // The multiplication comes first in the body, with the constant as its second operand. Five
    // lanes of 0.5 must have become three.
    auto *mul = llvm::cast<llvm::BinaryOperator>(&half->front().front());
    EXPECT_EQ(print(mul->getOperand(1)), "<3 x float> <float 5.000000e-01, float 5.000000e-01, float 5.000000e-01>");
    EXPECT_NE(print(&half->front()).find("<3 x float> zeroinitializer"), std::string::npos);
    EXPECT_NE(print(&half->front()).find("<3 x float> undef"), std::string::npos);

    // A second program takes the kept one: nothing is made again.
    const size_t functions = library_->size();
    // The function count would show an added function, and the address of the first instruction
    // would show a body rebuilt inside the same function. Both are noted before the second link.
    const llvm::Instruction *body = &made->front().front();
    std::unique_ptr<llvm::Module> second = link(program_ir);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(verify(*second), "");
    EXPECT_TRUE(defines(*second, "_Z4halfDv3_f"));
    EXPECT_EQ(library_->size(), functions);
    EXPECT_EQ(library_->getFunction("_Z4halfDv3_f"), made);
    EXPECT_EQ(&made->front().front(), body);
    // A direct request for a width that is already there returns the same function, just as the
    // link does.
    EXPECT_EQ(clcc::bifl_specialise_width("_Z4halfDv3_f", *library_), made);
}

TEST_F(ClccBiflLinkTest, WidthSixteenAndMixedWidths)
{
    std::unique_ptr<llvm::Module> program = link(R"(
declare <16 x float> @_Z3minDv16_fS_(<16 x float>, <16 x float>)
declare <4 x float> @_Z3mixDv4_fDv2_f(<4 x float>, <2 x float>)
declare i32 @_Z7missingi(i32)
define void @k(<16 x float> %a, <4 x float> %b, <2 x float> %c) {
  %r = call <16 x float> @_Z3minDv16_fS_(<16 x float> %a, <16 x float> %a)
  %s = call <4 x float> @_Z3mixDv4_fDv2_f(<4 x float> %b, <2 x float> %c)
  %t = call i32 @_Z7missingi(i32 0)
  ret void
}
)");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(verify(*program), "");
    EXPECT_TRUE(defines(*program, "_Z3minDv16_fS_"));
    // Writing 5 for both widths of this name gives _Z3mixDv5_fDv5_f, which the library does
    // define. The case shows that 4 and 2 together are not taken as one generic width.
    EXPECT_TRUE(program->getFunction("_Z3mixDv4_fDv2_f")->isDeclaration());
    // The refused request must not leave a declaration behind in the library either.
    EXPECT_EQ(library_->getFunction("_Z3mixDv4_fDv2_f"), nullptr);
    EXPECT_TRUE(program->getFunction("_Z7missingi")->isDeclaration());
    // Nothing to specialise: an unknown name, a generic without a body.
    EXPECT_EQ(clcc::bifl_specialise_width("_Z7missingi", *library_), nullptr);
}

TEST_F(ClccBiflLinkTest, NonSplatFiveLaneConstantsAreCopiedAsTheyAre)
{
    std::unique_ptr<llvm::Module> library = parse(R"(
define void @_Z5storeDv5_f(<5 x float> addrspace(1)* %p) {
  store <5 x float> <float 1.0, float 2.0, float 3.0, float 4.0, float 5.0>, <5 x float> addrspace(1)* %p
  ret void
}
declare void @_Z5storeDv3_f(<3 x float> addrspace(1)*)
)");
    ASSERT_NE(library, nullptr);
    // The library already declares the width-3 name without a body. That declaration must not pass
    // for a finished specialisation; the result has a body, which the next lines read.
    llvm::Function *made = clcc::bifl_specialise_width("_Z5storeDv3_f", *library);
    ASSERT_NE(made, nullptr);
    auto *store = llvm::cast<llvm::StoreInst>(&made->front().front());
    EXPECT_EQ(store->getPointerOperandType(),
              llvm::PointerType::get(llvm::FixedVectorType::get(llvm::Type::getFloatTy(context_), 3), 1));
    // The lanes 1 to 5 differ, so this is not one value repeated, and the constant is carried over
    // whole while the pointer type goes to width 3. Constants are unique within a context, so
    // comparing pointers is enough to compare the values.
    EXPECT_EQ(store->getValueOperand(), library->getFunction("_Z5storeDv5_f")->front().front().getOperand(0));
}

TEST(ClccBiflLoad, KeysAndTheLibraryCache)
{
    // With 2 and 64 in the first two fields the key is 1. Changing 64 to 32, or 2 to 1, gives 2,
    // while a non-zero third field leaves the key at 1.
    const struct {
        clcc::compiler_create_record record;
        int32_t key;
    } keys[] = {{{2, 64, 0, 0}, 1}, {{2, 32, 0, 0}, 2}, {{1, 64, 0, 0}, 2}, {{2, 64, 0x120100, 0}, 1}};
    for (const auto &k : keys)
        EXPECT_EQ(clcc::bifl_library_key(k.record), k.key);

    clcc::unload_platform_compiler(); // a fresh shared context
    clcc::clcc_lock lock = clcc::ensure_shared_context();
    clcc::shared_context &context = clcc::current_shared_context(lock);
    EXPECT_EQ(clcc::bifl_load_library(context, 2), nullptr) << "key 2 has no library";
    // The key is also the index into library_modules, as the checks below show, so a negative one
    // has to be refused.
    EXPECT_EQ(clcc::bifl_load_library(context, -1), nullptr);
    // Holds only with the fresh context made above: a library cached earlier in the same process
    // would already fill this slot. It also shows that the two refused loads stored nothing.
    ASSERT_EQ(context.library_modules[1], nullptr);
    llvm::Module *library = clcc::bifl_load_library(context, 1);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(context.library_modules[1], library);
    EXPECT_EQ(context.library_modules[0], nullptr);
    // The second load returns the same pointer, so the module comes from the slot and is not read
    // again.
    EXPECT_EQ(clcc::bifl_load_library(context, 1), library);
    EXPECT_EQ(clcc::get_bifl_module(context, 1), library);
    EXPECT_EQ(clcc::get_bifl_module(context, 2), nullptr);
    // The lock is released before the unload, as none is held at the unload that starts the test.
    // Neither context nor library may be used after this point.
    lock.unlock();
    clcc::unload_platform_compiler();
}

} // namespace
