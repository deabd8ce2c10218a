// VexaLegalizeV3: three-element loads and stores split into a pair and a
// scalar at the third element's address, table calls redeclared on
// four-element vectors, everything else left alone; and the split copy
// computes what the original did.

#include "compiler/backend/passes/vector/vexa_passes_legalize_v3.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/ExecutionEngine/GenericValue.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>

#include <gtest/gtest.h>

#include <string>

using namespace llvm;

namespace {

// Runs VexaLegalizeV3 over small modules and inspects what is left. Most tests build a Legalized
// from IR text, which parses it, runs the pass and keeps the function f for lookups by value name,
// callee prefix or opcode; others build the module by hand, compare it before and after, or
// execute it. Layout makes ordinary pointers 64 bits wide and those of address space 3 only 32,
// which decides the integer type used for the third element's address. The tests check L.F and
// L.Run.Ok before they look at the result.
const char Layout[] = "target datalayout = \"e-p:64:64-p3:32:32\"\n";

// One parsed and legalized module with the helpers to search it. The context is declared before
// the module, so it is destroyed after it, as LLVM requires. F stays null when the text does not
// parse or has no function f.
struct Legalized {
    LLVMContext C;
    std::unique_ptr<Module> M;
    PassesRun Run;
    Function *F = nullptr;

    explicit Legalized(const std::string &Body)
    {
        M = parseIR(C, Layout + Body);
        if (M == nullptr)
            return;
        // The pass runs inside the constructor, so whatever a test sees through F is already the
        // rewritten code.
        Run = runPasses(*M, {"VexaLegalizeV3"});
        F = M->getFunction("f");
    }

    // Gives null both for a missing name and for an instruction of another class, so the caller's
    // ASSERT_NE covers the two cases.
    template <typename T> T *find(const char *Name) { return dyn_cast_or_null<T>(findInst(*F, Name)); }
    // Returns the first direct call, in instruction order, whose callee's name starts with Prefix,
    // or null. Indirect calls have no called function and are passed over.
    CallInst *callOf(StringRef Prefix)
    {
        for (Instruction &I : instructions(*F))
            if (auto *Call = dyn_cast<CallInst>(&I))
                if (Call->getCalledFunction() != nullptr && Call->getCalledFunction()->getName().startswith(Prefix))
                    return Call;
        return nullptr;
    }
    // Tests use the exact number to show that the original instruction is gone and that no extra
    // one was made.
    unsigned count(unsigned Opcode)
    {
        return countInsts(*F, [Opcode](Instruction &I) { return I.getOpcode() == Opcode; });
    }
};

// Follows one load in full. The pair keeps the alignment of the original, and the third float is
// read from 2 * 4 = 8 bytes further on.
TEST(PassesLegalizeV3, AFloatLoadFromA32BitSpace)
{
    Legalized L(R"(
define <3 x float> @f(<3 x float> addrspace(3)* %p) {
  %v = load <3 x float>, <3 x float> addrspace(3)* %p, align 16
  ret <3 x float> %v
}
)");
    ASSERT_NE(L.F, nullptr);
    ASSERT_TRUE(L.Run.Ok);
    EXPECT_TRUE(L.Run.Changed);
    auto *Base = L.find<LoadInst>("base.load");
    auto *Third = L.find<LoadInst>("offset.load");
    ASSERT_NE(Base, nullptr);
    ASSERT_NE(Third, nullptr);
    EXPECT_EQ(Base->getType(), FixedVectorType::get(Type::getFloatTy(L.C), 2));
    EXPECT_EQ(Base->getAlign().value(), 16u);
    EXPECT_TRUE(Third->getType()->isFloatTy());
    // An address 8 bytes past a 16-aligned one is 8-aligned, yet the scalar load claims no more
    // than the float's own 4.
    EXPECT_EQ(Third->getAlign().value(), 4u);
    EXPECT_EQ(Third->getPointerAddressSpace(), 3u);
    CallInst *Add = L.callOf("llvm.drovane.1561");
    ASSERT_NE(Add, nullptr);
    // The suffix is i32 because pointers of space 3 are 32 bits wide in Layout.
    EXPECT_EQ(Add->getCalledFunction()->getName(), "llvm.drovane.1561.i32");
    EXPECT_EQ(cast<ConstantInt>(Add->getArgOperand(1))->getZExtValue(), 8u);
    // Only the two parts are left; a third load would be the original.
    EXPECT_EQ(L.count(Instruction::Load), 2u);
}

// Runs every row as a load and as a store. Offset is twice the element size, and ThirdAlign is the
// smaller of the original alignment and the element size: <3 x i16> at align 8 gives offset 4 and
// min(8, 2) = 2, while at align 1 it gives min(1, 2) = 1.
TEST(PassesLegalizeV3, ByteOffsetsAndTheThirdElementsAlignment)
{
    const struct {
        const char *Type;
        unsigned Align;
        uint64_t Offset;
        unsigned ThirdAlign;
        const char *AddressInt;
    } Cases[] = {
        {"<3 x i8>", 4, 2, 1, "i64"},     {"<3 x half>", 8, 4, 2, "i64"}, {"<3 x i16>", 8, 4, 2, "i64"},
        {"<3 x i16>", 1, 4, 1, "i64"},    {"<3 x i32>", 2, 8, 2, "i64"},  {"<3 x float>", 4, 8, 4, "i64"},
        {"<3 x float>", 16, 8, 4, "i64"}, {"<3 x i16>", 2, 4, 2, "i64"},
    };
    for (const auto &Case : Cases) {
        for (bool Store : {false, true}) {
            SCOPED_TRACE(testing::Message() << Case.Type << " align " << Case.Align << (Store ? " store" : " load"));
            const std::string T = Case.Type;
            const std::string A = std::to_string(Case.Align);
            // The same type and alignment go into both forms, so load and store must agree on the
            // offset and on both alignments.
            Legalized L(Store ? "define void @f(" + T + "* %p, " + T + " %v) {\n  store " + T + " %v, " + T +
                                    "* %p, align " + A + "\n  ret void\n}\n"
                              : "define " + T + " @f(" + T + "* %p) {\n  %v = load " + T + ", " + T + "* %p, align " +
                                    A + "\n  ret " + T + " %v\n}\n");
            ASSERT_NE(L.F, nullptr);
            ASSERT_TRUE(L.Run.Ok);
            EXPECT_TRUE(L.Run.Changed);
            CallInst *Add = L.callOf("llvm.drovane.1561");
            // The address of the third element is computed by a call of 1561, whose second operand
            // is the byte offset.
            ASSERT_NE(Add, nullptr);
            EXPECT_EQ(Add->getCalledFunction()->getName(), std::string("llvm.drovane.1561.") + Case.AddressInt);
            EXPECT_EQ(cast<ConstantInt>(Add->getArgOperand(1))->getZExtValue(), Case.Offset);
            if (Store) {
                ASSERT_EQ(L.count(Instruction::Store), 2u);
                StoreInst *Pair = nullptr, *Third = nullptr;
                // Unlike the loads, stores have no name to look up, so the two are told apart by
                // whether the stored value is a vector. If both were of one kind, the other
                // pointer would stay null and fail below.
                for (Instruction &I : instructions(*L.F))
                    if (auto *S = dyn_cast<StoreInst>(&I))
                        (S->getValueOperand()->getType()->isVectorTy() ? Pair : Third) = S;
                ASSERT_NE(Pair, nullptr);
                ASSERT_NE(Third, nullptr);
                EXPECT_EQ(Pair->getAlign().value(), Case.Align);
                EXPECT_EQ(Third->getAlign().value(), Case.ThirdAlign);
            } else {
                // The pass gives the two loads of a split these fixed names.
                auto *Base = L.find<LoadInst>("base.load");
                auto *Third = L.find<LoadInst>("offset.load");
                ASSERT_NE(Base, nullptr);
                ASSERT_NE(Third, nullptr);
                EXPECT_EQ(Base->getAlign().value(), Case.Align);
                EXPECT_EQ(Third->getAlign().value(), Case.ThirdAlign);
            }
        }
    }
}

// Either part losing the flag would let later passes drop or merge an access that has to stay.
TEST(PassesLegalizeV3, VolatilityReachesBothParts)
{
    Legalized L(R"(
define void @f(<3 x i32>* %p, <3 x i32>* %q) {
  %v = load volatile <3 x i32>, <3 x i32>* %p, align 16
  store volatile <3 x i32> %v, <3 x i32>* %q, align 16
  ret void
}
)");
    ASSERT_NE(L.F, nullptr);
    ASSERT_TRUE(L.Run.Ok);
    EXPECT_TRUE(L.find<LoadInst>("base.load")->isVolatile());
    EXPECT_TRUE(L.find<LoadInst>("offset.load")->isVolatile());
    unsigned Volatile = 0;
    for (Instruction &I : instructions(*L.F))
        if (auto *S = dyn_cast<StoreInst>(&I))
            Volatile += S->isVolatile() ? 1 : 0;
    // The one store became two, and both must count; a flag lost on one part would give 1.
    EXPECT_EQ(Volatile, 2u);
}

TEST(PassesLegalizeV3, WhatItLeavesAlone)
{
    // The first three bodies have three elements of i64, double and i1, types whose loads are not
    // split. The next two show that three-element arithmetic and shuffles stay, and so do accesses
    // to four-element vectors and to scalars.
    const char *Bodies[] = {
        "define <3 x i64> @f(<3 x i64>* %p) {\n  %v = load <3 x i64>, <3 x i64>* %p\n  ret <3 x i64> %v\n}\n",
        "define <3 x double> @f(<3 x double>* %p) {\n  %v = load <3 x double>, <3 x double>* %p\n  ret <3 x double> "
        "%v\n}\n",
        "define <3 x i1> @f(<3 x i1>* %p) {\n  %v = load <3 x i1>, <3 x i1>* %p\n  ret <3 x i1> %v\n}\n",
        "define <3 x i32> @f(<3 x i32> %a, <3 x i32> %b) {\n  %s = add <3 x i32> %a, %b\n  %t = shufflevector <3 x "
        "i32> %s, <3 x i32> %a, <3 x i32> <i32 0, i32 4, i32 2>\n  ret <3 x i32> %t\n}\n",
        "define void @f(<4 x float>* %p, i8** %q) {\n  %v = load <4 x float>, <4 x float>* %p\n  store i8* null, i8** "
        "%q\n  ret void\n}\n",
        // An ordinary function and an intrinsic outside the table.
        "declare <3 x float> @g(<3 x float>)\ndeclare <3 x float> @llvm.sqrt.v3f32(<3 x float>)\n"
        "define <3 x float> @f(<3 x float> %a) {\n  %b = call <3 x float> @g(<3 x float> %a)\n  %c = call <3 x float> "
        "@llvm.sqrt.v3f32(<3 x float> %b)\n  ret <3 x float> %c\n}\n",
        // 1555 of a value that needs no widening.
        "declare void @llvm.drovane.1555.v4f32(i32, <4 x float>, i64)\ndefine void @f(<4 x float> %a) {\n  call void "
        "@llvm.drovane.1555.v4f32(i32 0, <4 x float> %a, i64 0)\n  ret void\n}\n",
    };
    for (const char *Body : Bodies) {
        SCOPED_TRACE(Body);
        // The check covers the whole module, so a stray declaration would count as a change too.
        expectUnchanged(std::string(Layout) + Body, "VexaLegalizeV3");
    }
}

// Extracts with a constant index need no rebuilt vector: index 1 is taken from the pair and index
// 2 is the scalar load itself. An index known only at run time needs the three elements back in
// one vector.
TEST(PassesLegalizeV3, ExtractsOfASplitLoad)
{
    Legalized L(R"(
define float @f(<3 x float>* %p, i32 %i) {
  %v = load <3 x float>, <3 x float>* %p, align 16
  %e1 = extractelement <3 x float> %v, i32 1
  %e2 = extractelement <3 x float> %v, i32 2
  %ei = extractelement <3 x float> %v, i32 %i
  %s = fadd float %e1, %e2
  %t = fadd float %s, %ei
  ret float %t
}
)");
    ASSERT_NE(L.F, nullptr);
    ASSERT_TRUE(L.Run.Ok);
    auto *S = L.find<BinaryOperator>("s");
    auto *T = L.find<BinaryOperator>("t");
    auto *Base = L.find<LoadInst>("base.load");
    auto *Third = L.find<LoadInst>("offset.load");
    ASSERT_NE(S, nullptr);
    ASSERT_NE(T, nullptr);
    // The pair holds elements 0 and 1 at their old positions, so the index stays 1.
    auto *One = dyn_cast<ExtractElementInst>(S->getOperand(0));
    ASSERT_NE(One, nullptr);
    EXPECT_EQ(One->getVectorOperand(), Base);
    EXPECT_EQ(cast<ConstantInt>(One->getIndexOperand())->getZExtValue(), 1u);
    // The extract of element 2 has vanished, and its user takes the scalar load directly.
    EXPECT_EQ(S->getOperand(1), Third);
    auto *Variable = dyn_cast<ExtractElementInst>(T->getOperand(1));
    ASSERT_NE(Variable, nullptr);
    auto *Rebuilt = dyn_cast<InsertElementInst>(Variable->getVectorOperand());
    ASSERT_NE(Rebuilt, nullptr) << "the rebuilt vector";
    // Operand 1 of an insertelement is the scalar it puts in, so the last insert of the rebuilt
    // vector adds the third element.
    EXPECT_EQ(Rebuilt->getOperand(1), Third);
    // Two extracts of base.load, the variable one: no other.
    EXPECT_EQ(L.count(Instruction::ExtractElement), 3u);
}

// When a split load feeds a split store, the store should pick up the scalars already at hand
// rather than take the rebuilt vector apart again.
TEST(PassesLegalizeV3, AStoreOfASplitLoadTakesItsScalars)
{
    Legalized L(R"(
define void @f(<3 x i16>* %p, <3 x i16>* %q) {
  %v = load <3 x i16>, <3 x i16>* %p, align 8
  store <3 x i16> %v, <3 x i16>* %q, align 8
  ret void
}
)");
    ASSERT_NE(L.F, nullptr);
    ASSERT_TRUE(L.Run.Ok);
    // The two extracts of base.load the load made; the store added none.
    EXPECT_EQ(L.count(Instruction::ExtractElement), 2u);
    StoreInst *Third = nullptr;
    for (Instruction &I : instructions(*L.F))
        if (auto *S = dyn_cast<StoreInst>(&I))
            if (!S->getValueOperand()->getType()->isVectorTy())
                Third = S;
    ASSERT_NE(Third, nullptr);
    // The third element travels from scalar load to scalar store without passing through a vector.
    EXPECT_EQ(Third->getValueOperand(), L.find<LoadInst>("offset.load"));
}

// Four calls of different shape in one function. A three-element operand is widened by a shuffle
// before the new call, and a three-element result is narrowed by another shuffle after it. The
// 15xx and 1640 calls also change their number: 1546 becomes 1603, 1555 becomes 1604 and 1640
// becomes 1609.
TEST(PassesLegalizeV3, CallsRedeclaredOnFourElements)
{
    Legalized L(R"(
declare <3 x float> @llvm.fabs.v3f32(<3 x float>)
declare float @llvm.drovane.1546.f32.v3f32(<3 x float>)
declare void @llvm.drovane.1555.v3f32(i32, <3 x float>, i64)
declare void @llvm.drovane.1640.v3f32(<3 x float>, <3 x i32>)
define float @f(<3 x float> %a, <3 x i32> %c) {
  %b = call fast <3 x float> @llvm.fabs.v3f32(<3 x float> %a), !tbaa !0
  %l = call float @llvm.drovane.1546.f32.v3f32(<3 x float> %b)
  call void @llvm.drovane.1555.v3f32(i32 4, <3 x float> %b, i64 0)
  call void @llvm.drovane.1640.v3f32(<3 x float> %b, <3 x i32> %c)
  ret float %l
}
!0 = !{!1, !1, i64 0}
!1 = !{!"float", !2}
!2 = !{!"root"}
)");
    ASSERT_NE(L.F, nullptr);
    ASSERT_TRUE(L.Run.Ok);
    EXPECT_TRUE(L.Run.Changed);
    Type *V4F32 = FixedVectorType::get(Type::getFloatTy(L.C), 4);
    CallInst *Fabs = L.callOf("llvm.fabs");
    ASSERT_NE(Fabs, nullptr);
    EXPECT_EQ(Fabs->getCalledFunction()->getName(), "llvm.fabs.v4f32");
    EXPECT_FALSE(Fabs->getFastMathFlags().any()) << "the old call's flags stay behind";
    EXPECT_NE(Fabs->getMetadata(LLVMContext::MD_tbaa), nullptr) << "alias metadata copied";
    auto *Widen = dyn_cast<ShuffleVectorInst>(Fabs->getArgOperand(0));
    ASSERT_NE(Widen, nullptr);
    EXPECT_EQ(Widen->getType(), V4F32);
    // The widening shuffle reads the function's argument directly.
    EXPECT_EQ(Widen->getOperand(0), L.F->getArg(0));
    // The narrowing shuffle is the only user, so the later calls do not take the four-element
    // result straight from this one.
    ASSERT_EQ(Fabs->getNumUses(), 1u);
    auto *Narrow = dyn_cast<ShuffleVectorInst>(*Fabs->user_begin());
    ASSERT_NE(Narrow, nullptr);
    EXPECT_EQ(Narrow->getType(), FixedVectorType::get(Type::getFloatTy(L.C), 3));
    // The mask keeps lanes 0 to 2 and drops the fourth, which exists only because of the widening.
    EXPECT_EQ(Narrow->getShuffleMask(), ArrayRef<int>({0, 1, 2}));
    CallInst *Length = L.callOf("llvm.drovane.1603");
    ASSERT_NE(Length, nullptr);
    EXPECT_EQ(Length->getCalledFunction()->getName(), "llvm.drovane.1603.f32.v4f32");
    // A scalar result needs no narrowing, so the new call is returned as it is.
    EXPECT_EQ(returned(*L.F), Length);
    CallInst *Fau = L.callOf("llvm.drovane.1604");
    ASSERT_NE(Fau, nullptr);
    // Operand 0 is the i32 of the old call, so the vector to widen is operand 1.
    EXPECT_EQ(Fau->getArgOperand(1)->getType(), V4F32);
    CallInst *Convert = L.callOf("llvm.drovane.1609");
    ASSERT_NE(Convert, nullptr) << "the first operand widened: the V3V3 form";
    EXPECT_EQ(Convert->getArgOperand(1)->getType(), FixedVectorType::get(Type::getInt32Ty(L.C), 4));
    // Calls under the old numbers must be gone, not merely joined by the new ones.
    EXPECT_EQ(L.callOf("llvm.drovane.1546"), nullptr);
    EXPECT_EQ(L.callOf("llvm.drovane.1555"), nullptr);
    EXPECT_EQ(L.callOf("llvm.drovane.1640"), nullptr);
}

// Every row of the target intrinsics' table that renames: a call on three
// elements becomes a call of the row's new intrinsic on four. Each old call
// takes the parameters of the new declaration narrowed to three elements.
TEST(PassesLegalizeV3, EveryRenamingRowOfTheTable)
{
    // Old is the number called before the pass, New the number expected after it.
    struct Row {
        unsigned Old, New;
    };
    std::vector<Row> Rows = {{1427, 1565}, {1546, 1603}, {1407, 1563}, {1428, 1566}, {1556, 1605},
                             {1635, 1607}, {1656, 1613}, {1657, 1614}, {1529, 1588}};
    const unsigned Loads[] = {1571, 1569, 1570, 1572, 1573, 1576, 1574, 1575};
    const unsigned Varyings[] = {1578, 1577, 1579, 1581, 1580, 1589, 1582, 1583};
    const unsigned Centres[] = {1585, 1584, 1587, 1586};
    for (unsigned I = 0; I < 8; ++I) {
        Rows.push_back({1507 + I, Loads[I]});
        Rows.push_back({1515 + I, Varyings[I]});
    }
    for (unsigned I = 0; I < 4; ++I)
        Rows.push_back({1523 + I, Centres[I]});
    // These thirteen rows are regular: 1532 becomes 1590, and so on up to 1544, which becomes
    // 1602.
    for (unsigned Id = 1532; Id <= 1544; ++Id)
        Rows.push_back({Id, Id + 58});
    // Guards the table itself, so that a row lost in an edit does not silently shrink the test.
    ASSERT_EQ(Rows.size(), 9u + 16u + 4u + 13u);

    for (const Row &R : Rows) {
        SCOPED_TRACE(std::to_string(R.Old) + " -> " + std::to_string(R.New));
        LLVMContext C;
        Module M("v3", C);
        M.setDataLayout("e-p:64:64-p3:32:32");
        // The new declaration on four-element overloads (the result's, and
        // for the rows of two entries the first argument's too), or a
        // scalar result with a four-element argument.
        Function *Wide = nullptr;
        // Which element types an intrinsic accepts differs from row to row, so they are tried in
        // turn until one gives a usable declaration.
        const std::vector<Type *> Elements = {Type::getFloatTy(C), Type::getInt32Ty(C), Type::getHalfTy(C),
                                              Type::getInt16Ty(C), Type::getInt8Ty(C)};
        for (Type *Element : Elements) {
            Type *V4 = FixedVectorType::get(Element, 4);
            // Four shapes of overload list: a vector result alone, a vector result and argument, a
            // scalar result of the same element type with a vector argument, and an i32 result
            // with a vector argument.
            for (std::vector<Type *> Overloads :
                 std::vector<std::vector<Type *>>{{V4}, {V4, V4}, {Element, V4}, {Type::getInt32Ty(C), V4}}) {
                Function *D = vexa::intrinsic::getDeclaration(&M, R.New, Overloads);
                // A declaration counts only if its return type is the first overload and four
                // elements really occur in it, either in the result or in a parameter.
                if (D != nullptr && D->getReturnType() == Overloads[0] &&
                    (Overloads[0] == V4 || llvm::is_contained(D->getFunctionType()->params(), V4))) {
                    Wide = D;
                    break;
                }
                // A candidate that was turned down is removed, so it does not stay in the module
                // the pass will see.
                if (D != nullptr && D->use_empty())
                    D->eraseFromParent();
            }
            if (Wide != nullptr)
                break;
        }
        if (Wide == nullptr) {
            ADD_FAILURE() << "no four-element declaration";
            // The failure is recorded, but the remaining rows still run.
            continue;
        }
        // Maps a four-element vector type to three elements and hands back any other type as it
        // is, so scalar and metadata parameters pass through.
        auto Narrow = [&](Type *T) -> Type * {
            auto *V = dyn_cast<FixedVectorType>(T);
            return V != nullptr && V->getNumElements() == 4 ? FixedVectorType::get(V->getElementType(), 3) : T;
        };
        SmallVector<Type *, 8> Params;
        for (Type *P : Wide->getFunctionType()->params())
            Params.push_back(Narrow(P));
        Type *Result = Narrow(Wide->getReturnType());
        // The old declaration is made by hand with the narrowed types. The row's number stands in
        // its name, and the suffix is a plain .v3 rather than one built from the types.
        Function *Old = Function::Create(FunctionType::get(Result, Params, false), GlobalValue::ExternalLinkage,
                                         "llvm.drovane." + std::to_string(R.Old) + ".v3", &M);
        // A metadata parameter takes a constant operand; the others are f's
        // arguments.
        SmallVector<Type *, 8> Values;
        for (Type *P : Params)
            if (!P->isMetadataTy())
                Values.push_back(P);
        // f takes just the values the old call needs and returns what it returns, so its body is
        // one call and one return.
        Function *F = Function::Create(FunctionType::get(Result, Values, false), GlobalValue::ExternalLinkage, "f", &M);
        IRBuilder<> B(BasicBlock::Create(C, "entry", F));
        SmallVector<Value *, 8> Args;
        auto Next = F->arg_begin();
        // Next moves on only for parameters that are not metadata, which keeps it in step with
        // Values, from which f's parameters were made.
        for (Type *P : Params)
            Args.push_back(P->isMetadataTy() ? MetadataAsValue::get(C, MDString::get(C, "symbol"))
                                             : static_cast<Value *>(&*Next++));
        B.CreateRet(B.CreateCall(Old, Args));
        PassesRun Run = runPasses(M, {"VexaLegalizeV3"});
        EXPECT_TRUE(Run.Ok);
        EXPECT_TRUE(Run.Changed);
        // Together with the next check this shows a one-for-one replacement: nothing calls the old
        // function, and exactly one call uses the declaration made above, so the pass found that
        // one instead of adding another.
        EXPECT_TRUE(Old->use_empty());
        EXPECT_EQ(Wide->getNumUses(), 1u);
    }
}

// A recast call declared on its (unused) result's widened type: the widened
// first argument, of another element type, is bitcast to the declaration's
// parameter; the other arguments are widened only.
TEST(PassesLegalizeV3, ARecastCallsWidenedFirstArgumentIsBitcastToItsParameter)
{
    // Rest is the text of the operands after the first, placed into the call as it stands.
    struct Case {
        unsigned Old, New;
        const char *Rest;
    } Cases[] = {
        {1397, 1562, "i32 1, i32 2, i32 3"},
        {1640, 1609, "<3 x i32> %c"},
        {1642, 1610, "i32 1, i32 2, i32 3"},
        {1643, 1612, "<3 x i32> %c"},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.Old);
        const std::string Old = "llvm.drovane." + std::to_string(K.Old) + ".v3i32";
        const std::string Rest = K.Rest;
        // A leading '<' marks the rows whose second operand is a vector; the others take three i32
        // constants.
        const std::string Types = Rest[0] == '<' ? "<3 x i32>" : "i32, i32, i32";
        // The declared result is <3 x i32> while the first argument is <3 x float>, which sets up
        // the mismatch of element types. Nothing reads %r.
        Legalized L("declare <3 x i32> @" + Old + "(<3 x float>, " + Types +
                    ")\n"
                    "define void @f(<3 x float> %a, <3 x i32> %c) {\n"
                    "  %r = call <3 x i32> @" +
                    Old + "(<3 x float> %a, " + Rest + ")\n  ret void\n}\n");
        ASSERT_NE(L.F, nullptr);
        ASSERT_TRUE(L.Run.Ok);
        EXPECT_EQ(L.callOf(Old), nullptr);
        // The trailing dot ends the number, so a longer number with the same leading digits cannot
        // match.
        CallInst *New = L.callOf("llvm.drovane." + std::to_string(K.New) + ".");
        ASSERT_NE(New, nullptr);
        Type *V4I32 = FixedVectorType::get(Type::getInt32Ty(L.C), 4);
        // The order is widen, then cast: <3 x float> becomes <4 x float> by a shuffle, and those
        // 128 bits are then read as <4 x i32>.
        auto *Cast = dyn_cast<BitCastInst>(New->getArgOperand(0));
        ASSERT_NE(Cast, nullptr);
        EXPECT_EQ(Cast->getType(), V4I32);
        auto *Widen = dyn_cast<ShuffleVectorInst>(Cast->getOperand(0));
        ASSERT_NE(Widen, nullptr);
        EXPECT_EQ(Widen->getOperand(0), L.F->getArg(0));
        EXPECT_EQ(Widen->getType(), FixedVectorType::get(Type::getFloatTy(L.C), 4));
        // Only 1640 and 1643 have a second vector. Its element type already fits, so the operand
        // is the shuffle itself.
        if (Rest[0] == '<') {
            auto *Second = dyn_cast<ShuffleVectorInst>(New->getArgOperand(1));
            ASSERT_NE(Second, nullptr) << "widened, not cast";
            EXPECT_EQ(Second->getOperand(0), L.F->getArg(1));
            EXPECT_EQ(Second->getType(), V4I32);
        }
    }
}

// The stored value is a constant, so both parts can be worked out while compiling: the pair is
// <1.0, 2.0> and the scalar 3.0. PassesDebugInfo supplies the metadata that !4 and !7 refer to.
TEST(PassesLegalizeV3, NewInstructionsTakeTheDebugLocationAndConstantsFold)
{
    Legalized L(std::string(R"(
define void @f(<3 x float>* %p) !dbg !4 {
  store <3 x float> <float 1.0, float 2.0, float 3.0>, <3 x float>* %p, align 4, !dbg !7
  ret void
}
)") + PassesDebugInfo);
    ASSERT_NE(L.F, nullptr);
    ASSERT_TRUE(L.Run.Ok);
    // The pair and the third element are constants: no extract or insert.
    EXPECT_EQ(L.count(Instruction::ExtractElement), 0u);
    EXPECT_EQ(L.count(Instruction::InsertElement), 0u);
    unsigned Stores = 0;
    for (Instruction &I : instructions(*L.F)) {
        // The return carries no location in the source text, so it is left out of the check.
        if (isa<ReturnInst>(I))
            continue;
        // This covers the instructions that compute the address as well as the two stores.
        ASSERT_TRUE(I.getDebugLoc()) << "no location on an instruction";
        EXPECT_EQ(I.getDebugLoc().getLine(), 2u);
        if (auto *S = dyn_cast<StoreInst>(&I)) {
            // Folding shows in the operand: each store takes a constant directly.
            EXPECT_TRUE(isa<Constant>(S->getValueOperand()));
            Stores++;
        }
    }
    EXPECT_EQ(Stores, 2u);
}

// Runs the same IR with and without the pass and compares the memory afterwards. The other tests
// look at the shape of the code; this one would catch a wrong offset or swapped elements that
// still look plausible.
TEST(PassesLegalizeV3, TheSplitCopyComputesTheSame)
{
    const std::string IR = std::string(Layout) + R"(
define void @f(<3 x float>* %p, <3 x float>* %q, <3 x i8>* %b, <3 x i8>* %c) {
  %v = load <3 x float>, <3 x float>* %p, align 4
  %w = fadd <3 x float> %v, <float 1.0, float 2.0, float 3.0>
  store <3 x float> %w, <3 x float>* %q, align 4
  %x = load <3 x i8>, <3 x i8>* %b, align 1
  store <3 x i8> %x, <3 x i8>* %c, align 1
  ret void
}
)";
    // Each buffer has a fourth element that a three-element access must not touch. The targets
    // start at 9 and 7, values the code would not store there, so a write too far is visible.
    struct Memory {
        float Src[4] = {1.5f, 2.5f, 3.5f, 4.5f};
        float Dst[4] = {9, 9, 9, 9};
        uint8_t B[4] = {1, 2, 3, 4};
        uint8_t C[4] = {7, 7, 7, 7};
    };
    // An ASSERT in here leaves only the lambda. The memory then keeps its initial values, and the
    // comparisons below fail as well.
    auto run = [&IR](bool Legalize, Memory &Mem) {
        // The context is created first and held here, because the module needs it for as long as
        // it exists.
        auto Context = std::make_unique<LLVMContext>();
        std::unique_ptr<Module> M = parseIR(*Context, IR);
        ASSERT_NE(M, nullptr);
        if (Legalize) {
            PassesRun Run = runPasses(*M, {"VexaLegalizeV3"});
            ASSERT_TRUE(Run.Ok);
            ASSERT_TRUE(Run.Changed);
            // 1561 adds its operands.
            SmallVector<CallInst *, 4> Adds;
            // The calls are collected first, since erasing them inside this loop would break the
            // iteration.
            for (Instruction &I : instructions(*M->getFunction("f")))
                if (auto *Call = dyn_cast<CallInst>(&I))
                    if (Call->getCalledFunction()->getName().startswith("llvm.drovane.1561"))
                        Adds.push_back(Call);
            // Two loads and two stores are split, and each computes one address for its third
            // element.
            ASSERT_EQ(Adds.size(), 4u);
            for (CallInst *Call : Adds) {
                // The interpreter has no meaning for the target's intrinsic, so a plain add takes
                // its place in front of the call before the call is erased.
                Value *Sum = BinaryOperator::CreateAdd(Call->getArgOperand(0), Call->getArgOperand(1), "", Call);
                Call->replaceAllUsesWith(Sum);
                Call->eraseFromParent();
            }
        }
        // The pointers are passed in the order of f's parameters, p, q, b and c, so the
        // interpreted code reads and writes Mem directly.
        interpret(std::move(M), "f", {PTOGV(Mem.Src), PTOGV(Mem.Dst), PTOGV(Mem.B), PTOGV(Mem.C)});
    };
    // Each run gets a fresh copy, so the second cannot pass on what the first one wrote.
    Memory Before, After;
    run(false, Before);
    run(true, After);
    // 1.5 + 1.0 is 2.5, and for the third lane 3.5 + 3.0 is 6.5. These fixed numbers make sure
    // that the run without the pass really did the work.
    EXPECT_EQ(Before.Dst[0], 2.5f);
    EXPECT_EQ(Before.Dst[2], 6.5f);
    EXPECT_EQ(Before.Dst[3], 9.0f) << "nothing past the third element";
    // All four lanes are compared, so the untouched fourth one is covered too.
    for (unsigned I = 0; I < 4; I++) {
        EXPECT_EQ(After.Dst[I], Before.Dst[I]) << I;
        EXPECT_EQ(After.C[I], Before.C[I]) << I;
    }
    // The source byte there is 4, so 7 shows that the copy stopped after three bytes.
    EXPECT_EQ(After.C[3], 7u);
    EXPECT_EQ(After.C[2], 3u);
}

} // namespace
