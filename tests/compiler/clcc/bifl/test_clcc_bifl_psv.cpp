// The program-scope variable block: gathering, the folding of constant
// space into global space, and the block literals.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/PassManager.h>

#include <string>

#include "bifl_ir_fixture.h"
#include "compiler/clcc/bifl/vexa_clcc_bifl_psv.h"

namespace {

class ClccBiflPsvTest : public BiflIrTest {
  protected:
    // The pass run as a pass manager runs it; true when it kept nothing.
    bool run(llvm::Module &m)
    {
        llvm::ModuleAnalysisManager analyses;
        clcc::HandleProgramScopeVariablesPass pass;
        return !pass.run(m, analyses).areAllPreserved();
    }
    llvm::StructType *block() { return llvm::StructType::getTypeByName(context_, "__bifl_psv_struct"); }
    // Member i of the block as the rewritten uses see it (LLVM's folder
    // marks it in-bounds itself).
    static bool is_member(const llvm::Value *v, const llvm::Module &m, uint64_t i)
    {
        auto *gep = llvm::dyn_cast<llvm::ConstantExpr>(v);
        return gep != nullptr && gep->getOpcode() == llvm::Instruction::GetElementPtr && gep->getNumOperands() == 3 &&
               gep->getOperand(0) == m.getGlobalVariable("__bifl_psv_struct_ptr") &&
               llvm::cast<llvm::ConstantInt>(gep->getOperand(1))->isZero() &&
               llvm::cast<llvm::ConstantInt>(gep->getOperand(2))->getZExtValue() == i;
    }
};

TEST_F(ClccBiflPsvTest, PassName)
{
    EXPECT_EQ(clcc::HandleProgramScopeVariablesPass::name(), "clcc::HandleProgramScopeVariablesPass");
}

TEST_F(ClccBiflPsvTest, GlobalVariablesBecomeMembersOfTheBlock)
{
    std::unique_ptr<llvm::Module> m = parse(R"(
@x = addrspace(1) global i32 5, align 4
@p = addrspace(1) global i32 addrspace(1)* @x, align 8
@e = external addrspace(1) global i32
@c = addrspace(2) constant i32 3
define i32 @k() {
  %v = load i32, i32 addrspace(1)* @x
  %w = load i32, i32 addrspace(1)* @e
  %r = add i32 %v, %w
  ret i32 %r
}
)");
    ASSERT_NE(m, nullptr);
    llvm::Function *k = m->getFunction("k");
    EXPECT_TRUE(run(*m));
    EXPECT_EQ(verify(*m), "");
    EXPECT_EQ(m->getFunction("k"), k) << "no folding";
    llvm::StructType *type = block();
    ASSERT_NE(type, nullptr);
    EXPECT_FALSE(type->isPacked());
    llvm::Type *i32 = llvm::Type::getInt32Ty(context_);
    ASSERT_EQ(type->getNumElements(), 2u);
    EXPECT_EQ(type->getElementType(0), i32);
    EXPECT_EQ(type->getElementType(1), llvm::PointerType::get(i32, 1));
    llvm::GlobalVariable *pointer = m->getGlobalVariable("__bifl_psv_struct_ptr");
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->getValueType(), type);
    EXPECT_EQ(pointer->getAddressSpace(), 1u);
    EXPECT_FALSE(pointer->hasInitializer());
    EXPECT_FALSE(pointer->isConstant());
    EXPECT_TRUE(pointer->hasExternalLinkage());
    llvm::GlobalVariable *image = m->getGlobalVariable("__bifl_psv_const_init");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getAddressSpace(), 0u);
    EXPECT_TRUE(image->isConstant());
    auto *initial = llvm::cast<llvm::ConstantStruct>(image->getInitializer());
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(initial->getOperand(0))->getZExtValue(), 5u);
    EXPECT_TRUE(is_member(initial->getOperand(1), *m, 0)) << print(initial->getOperand(1));
    auto *load = llvm::cast<llvm::LoadInst>(&k->front().front());
    EXPECT_TRUE(is_member(load->getPointerOperand(), *m, 0));
    // The variables stay, without uses; declarations and constants are not
    // members.
    EXPECT_TRUE(m->getGlobalVariable("x")->use_empty());
    EXPECT_EQ(llvm::cast<llvm::LoadInst>(load->getNextNode())->getPointerOperand(), m->getGlobalVariable("e"));
}

TEST_F(ClccBiflPsvTest, TheBlocksOwnNamesAndWeakDeclarationsAreNotMembers)
{
    // A program defining the block's names in global space hands them
    // over like a library declaration does; a weak declaration has no
    // storage to move.
    std::unique_ptr<llvm::Module> m = parse(R"(
@__bifl_psv_struct_ptr = addrspace(1) global i32 7
@__bifl_psv_const_init = addrspace(1) global i64 9
@w = extern_weak addrspace(1) global i32
@x = addrspace(1) global i32 5
define i32 @k() {
  %a = load i32, i32 addrspace(1)* @__bifl_psv_struct_ptr
  %b = load i32, i32 addrspace(1)* @w
  %c = load i32, i32 addrspace(1)* @x
  %r = add i32 %a, %b
  %s = add i32 %r, %c
  ret i32 %s
}
)");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(run(*m));
    EXPECT_EQ(verify(*m), "");
    llvm::StructType *type = block();
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->getNumElements(), 1u) << "x alone";
    EXPECT_EQ(type->getElementType(0), llvm::Type::getInt32Ty(context_));
    llvm::GlobalVariable *pointer = m->getGlobalVariable("__bifl_psv_struct_ptr");
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->getValueType(), type);
    EXPECT_FALSE(pointer->hasInitializer());
    llvm::GlobalVariable *image = m->getGlobalVariable("__bifl_psv_const_init");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getValueType(), type);
    EXPECT_EQ(image->getAddressSpace(), 0u);
    llvm::GlobalVariable *weak = m->getGlobalVariable("w");
    ASSERT_NE(weak, nullptr);
    llvm::BasicBlock &body = m->getFunction("k")->front();
    auto load = [&](unsigned i) {
        auto it = body.begin();
        std::advance(it, i);
        return llvm::cast<llvm::LoadInst>(&*it)->getPointerOperand();
    };
    EXPECT_EQ(load(0)->stripPointerCasts(), pointer) << print(load(0));
    EXPECT_EQ(load(1), weak);
    EXPECT_TRUE(is_member(load(2), *m, 0)) << print(load(2));
}

TEST_F(ClccBiflPsvTest, NothingToGatherChangesNothing)
{
    const char *cases[] = {
        "@e = external addrspace(1) global i32\n@c = addrspace(2) constant i32 3\n",
        "@l = internal addrspace(3) global i32 undef\n",
        "",
    };
    for (const char *ir : cases) {
        SCOPED_TRACE(ir);
        std::unique_ptr<llvm::Module> m = parse(ir);
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(run(*m));
        EXPECT_EQ(m->getGlobalVariable("__bifl_psv_struct_ptr"), nullptr);
        EXPECT_EQ(m->getGlobalVariable("__bifl_psv_const_init"), nullptr);
    }
}

TEST_F(ClccBiflPsvTest, BlockLiteralsAreCutLoose)
{
    std::unique_ptr<llvm::Module> m = parse(R"(
%struct.__opencl_block_literal_generic = type { i32, i32, i8 addrspace(4)* }
@__block_literal_global = internal addrspace(1) constant { i32, i32 } { i32 8, i32 4 }
@__block_literal_global.1 = internal addrspace(1) constant { i32, i32 } { i32 8, i32 8 }
@b = addrspace(1) global %struct.__opencl_block_literal_generic addrspace(4)* null
@f = addrspace(1) global void ()* null
define void @k({ i32, i32 } addrspace(1)* addrspace(1)* %out) {
  store { i32, i32 } addrspace(1)* @__block_literal_global, { i32, i32 } addrspace(1)* addrspace(1)* %out
  store { i32, i32 } addrspace(1)* @__block_literal_global.1, { i32, i32 } addrspace(1)* addrspace(1)* %out
  ret void
}
)");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(run(*m));
    EXPECT_EQ(verify(*m), "");
    llvm::Function *k = m->getFunction("k");
    for (llvm::Instruction &i : k->front())
        if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&i)) {
            EXPECT_TRUE(llvm::isa<llvm::ConstantPointerNull>(store->getValueOperand())) << print(store);
        }
    EXPECT_NE(m->getGlobalVariable("__block_literal_global.1", true), nullptr) << "left in the module";
    EXPECT_EQ(m->getGlobalVariable("__bifl_psv_struct_ptr"), nullptr)
        << "block literals, function pointers and block pointers are not members";
}

TEST_F(ClccBiflPsvTest, ConstantSpacePointersFoldTheModule)
{
    std::unique_ptr<llvm::Module> m = parse(R"(
%opencl.sampler_t = type opaque
@c = addrspace(2) constant i32 1, align 4
@q = addrspace(1) global i32 addrspace(2)* @c, align 8
@s = internal addrspace(2) constant %opencl.sampler_t addrspace(2)* null
@l = internal addrspace(3) global i32 undef
define i32 @k(i32 addrspace(2)* %p) {
  %a = load i32, i32 addrspace(2)* %p
  %b = load i32 addrspace(2)*, i32 addrspace(2)* addrspace(1)* @q
  %v = load i32, i32 addrspace(2)* %b
  %l = load i32, i32 addrspace(3)* @l
  %r = add i32 %a, %v
  %s = add i32 %r, %l
  ret i32 %s
}
define void @plain(i32 addrspace(1)* %out) {
  %v = call i32 @k(i32 addrspace(2)* @c)
  store i32 %v, i32 addrspace(1)* %out
  ret void
}
!opencl.kernels = !{!0, !1}
!0 = !{i32 (i32 addrspace(2)*)* @k}
!1 = !{void (i32 addrspace(1)*)* @plain}
)");
    ASSERT_NE(m, nullptr);
    llvm::Function *old_plain = m->getFunction("plain");
    EXPECT_TRUE(run(*m));
    EXPECT_EQ(verify(*m), "");
    llvm::Type *i32 = llvm::Type::getInt32Ty(context_);
    // c is made again: internal, not constant, global space, its name kept.
    llvm::GlobalVariable *c = m->getGlobalVariable("c", true);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->hasInternalLinkage());
    EXPECT_FALSE(c->isConstant());
    EXPECT_EQ(c->getAddressSpace(), 1u);
    llvm::StructType *type = block();
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->getNumElements(), 2u) << "c and q, in module order";
    EXPECT_EQ(type->getElementType(0), i32);
    EXPECT_EQ(type->getElementType(1), llvm::PointerType::get(i32, 1));
    auto *initial = llvm::cast<llvm::ConstantStruct>(m->getGlobalVariable("__bifl_psv_const_init")->getInitializer());
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(initial->getOperand(0))->getZExtValue(), 1u);
    EXPECT_TRUE(is_member(initial->getOperand(1), *m, 0));
    // Samplers are left; local variables are made again in local space and
    // are not members.
    llvm::GlobalVariable *s = m->getGlobalVariable("s", true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getAddressSpace(), 2u);
    llvm::GlobalVariable *l = m->getGlobalVariable("l", true);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getAddressSpace(), 3u);
    // Every function is new; the old ones are gone.
    llvm::Function *k = m->getFunction("k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->getArg(0)->getType(), llvm::PointerType::get(i32, 1));
    EXPECT_NE(m->getFunction("plain"), old_plain);
    for (llvm::Function &f : *m)
        EXPECT_TRUE(f.hasName());
    for (llvm::GlobalVariable &g : m->globals())
        EXPECT_TRUE(g.hasName()) << print(&g);
    // The kernel whose type changed gets an entry of its own; the other's
    // entry follows it.
    llvm::NamedMDNode *kernels = m->getNamedMetadata("opencl.kernels");
    ASSERT_EQ(kernels->getNumOperands(), 3u);
    auto entry = [&](unsigned i) -> llvm::Value * {
        auto *v = llvm::dyn_cast_or_null<llvm::ValueAsMetadata>(kernels->getOperand(i)->getOperand(0).get());
        return v != nullptr ? v->getValue() : nullptr;
    };
    EXPECT_EQ(entry(0), nullptr);
    EXPECT_EQ(entry(1), m->getFunction("plain"));
    EXPECT_EQ(entry(2), k);
}

TEST_F(ClccBiflPsvTest, FoldingTriggers)
{
    const struct {
        const char *ir;
        bool folds;
    } cases[] = {
        {"@g = addrspace(2) constant i32 addrspace(4)* null\n@x = addrspace(1) global i32 0\n", true},
        {"@g = addrspace(2) constant i32 addrspace(1)* null\n@x = addrspace(1) global i32 0\n", false},
        {"@g = addrspace(1) global { i32, [2 x i32 addrspace(2)*] } zeroinitializer\n", true},
        {"@g = addrspace(1) global <2 x i32 addrspace(2)*> zeroinitializer\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ir);
        std::string ir = std::string(c.ir) + "define void @k() {\n  ret void\n}\n";
        std::unique_ptr<llvm::Module> m = parse(ir.c_str());
        ASSERT_NE(m, nullptr);
        llvm::Function *k = m->getFunction("k");
        EXPECT_TRUE(run(*m));
        EXPECT_EQ(verify(*m), "");
        EXPECT_EQ(m->getFunction("k") != k, c.folds);
    }
}

TEST_F(ClccBiflPsvTest, BothMemoryCopiesBecomeOne)
{
    // In either order of their declarations.
    const char *declarations[] = {
        "declare void @llvm.memcpy.p0i8.p2i8.i64(i8*, i8 addrspace(2)*, i64, i1)\n"
        "declare void @llvm.memcpy.p0i8.p1i8.i64(i8*, i8 addrspace(1)*, i64, i1)\n",
        "declare void @llvm.memcpy.p0i8.p1i8.i64(i8*, i8 addrspace(1)*, i64, i1)\n"
        "declare void @llvm.memcpy.p0i8.p2i8.i64(i8*, i8 addrspace(2)*, i64, i1)\n",
    };
    for (const char *order : declarations) {
        SCOPED_TRACE(order);
        std::string ir = std::string(order) + R"(
declare float @llvm.fabs.f32(float)
@c = addrspace(2) constant [4 x i8] c"abc\00"
@q = addrspace(1) global [4 x i8] addrspace(2)* @c
@g = addrspace(1) global [4 x i8] zeroinitializer
define float @k(i8* %d, float %x) {
  call void @llvm.memcpy.p0i8.p2i8.i64(i8* %d, i8 addrspace(2)* getelementptr ([4 x i8], [4 x i8] addrspace(2)* @c, i64 0, i64 0), i64 4, i1 false)
  call void @llvm.memcpy.p0i8.p1i8.i64(i8* %d, i8 addrspace(1)* getelementptr ([4 x i8], [4 x i8] addrspace(1)* @g, i64 0, i64 0), i64 4, i1 false)
  %a = call float @llvm.fabs.f32(float %x)
  ret float %a
}
)";
        std::unique_ptr<llvm::Module> m = parse(ir.c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(run(*m));
        EXPECT_EQ(verify(*m), "");
        llvm::Function *copy = m->getFunction("llvm.memcpy.p0i8.p1i8.i64");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(m->getFunction("llvm.memcpy.p0i8.p1i8.i64.1"), nullptr);
        EXPECT_EQ(m->getFunction("llvm.memcpy.p0i8.p2i8.i64"), nullptr);
        EXPECT_NE(m->getFunction("llvm.fabs.f32"), nullptr) << "other intrinsics keep their names";
        unsigned calls = 0;
        for (llvm::Instruction &i : m->getFunction("k")->front())
            if (auto *call = llvm::dyn_cast<llvm::CallInst>(&i))
                calls += call->getCalledFunction() == copy;
        EXPECT_EQ(calls, 2u);
    }
}

TEST_F(ClccBiflPsvTest, IntrinsicsOnConstantSpaceAreNamedForGlobalSpace)
{
    std::unique_ptr<llvm::Module> m = parse(R"(
declare void @llvm.memmove.p0i8.p2i8.i64(i8*, i8 addrspace(2)*, i64, i1)
declare i8 addrspace(2)* @llvm.ptrmask.p2i8.i64(i8 addrspace(2)*, i64)
@c = addrspace(2) constant [4 x i8] c"abc\00"
@q = addrspace(1) global [4 x i8] addrspace(2)* @c
define i8 @k(i8* %d) {
  %s = getelementptr [4 x i8], [4 x i8] addrspace(2)* @c, i64 0, i64 0
  call void @llvm.memmove.p0i8.p2i8.i64(i8* %d, i8 addrspace(2)* %s, i64 4, i1 false)
  %a = call i8 addrspace(2)* @llvm.ptrmask.p2i8.i64(i8 addrspace(2)* %s, i64 -2)
  %v = load i8, i8 addrspace(2)* %a
  ret i8 %v
}
)");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(run(*m));
    EXPECT_EQ(verify(*m), "");
    const struct {
        const char *old_name, *new_name;
    } cases[] = {
        {"llvm.memmove.p0i8.p2i8.i64", "llvm.memmove.p0i8.p1i8.i64"},
        {"llvm.ptrmask.p2i8.i64", "llvm.ptrmask.p1i8.i64"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.new_name);
        EXPECT_EQ(m->getFunction(c.old_name), nullptr);
        llvm::Function *renamed = m->getFunction(c.new_name);
        ASSERT_NE(renamed, nullptr);
        EXPECT_TRUE(renamed->isIntrinsic());
        EXPECT_FALSE(renamed->use_empty());
    }
}

TEST(ClccBiflPsvHelpers, TypesMentioningAnAddressSpace)
{
    llvm::LLVMContext context;
    llvm::Type *i32 = llvm::Type::getInt32Ty(context);
    llvm::Type *constant_pointer = llvm::PointerType::get(i32, 2);
    llvm::StructType *node = llvm::StructType::create(context, "struct.node");
    node->setBody({llvm::PointerType::get(node, 1), i32});
    const struct {
        llvm::Type *type;
        bool mentions;
    } cases[] = {
        {constant_pointer, true},
        {llvm::PointerType::get(constant_pointer, 0), true},
        {llvm::ArrayType::get(constant_pointer, 3), true},
        {llvm::StructType::get(context, {i32, constant_pointer}), true},
        {llvm::FixedVectorType::get(constant_pointer, 2), false},
        {llvm::PointerType::get(i32, 1), false},
        {node, false},
        {i32, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clcc::type_mentions_address_space(c.type, 2), c.mentions);
}

TEST(ClccBiflPsvHelpers, DeadConstantUsers)
{
    llvm::LLVMContext context;
    llvm::Module m("m", context);
    llvm::Type *i32 = llvm::Type::getInt32Ty(context);
    auto *unused = new llvm::GlobalVariable(m, i32, false, llvm::GlobalValue::ExternalLinkage, nullptr, "unused");
    llvm::SmallPtrSet<llvm::Constant *, 4> dead;
    EXPECT_TRUE(clcc::collect_dead_constant_users(unused, dead));
    EXPECT_TRUE(dead.count(unused));

    auto *used = new llvm::GlobalVariable(m, i32, false, llvm::GlobalValue::ExternalLinkage, nullptr, "used");
    llvm::Constant *cast = llvm::ConstantExpr::getBitCast(used, llvm::Type::getInt8PtrTy(context));
    dead.clear();
    EXPECT_TRUE(clcc::collect_dead_constant_users(used, dead));
    EXPECT_EQ(dead.size(), 1u);
    EXPECT_TRUE(dead.count(cast));
    // A use by a global is not dead.
    new llvm::GlobalVariable(m, cast->getType(), false, llvm::GlobalValue::ExternalLinkage, cast, "holder");
    dead.clear();
    EXPECT_FALSE(clcc::collect_dead_constant_users(used, dead));
    EXPECT_TRUE(dead.empty());
}

} // namespace
