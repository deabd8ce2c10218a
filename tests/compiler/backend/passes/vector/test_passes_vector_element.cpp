// The element lookup through shuffles and insertelement chains: the scalar
// itself where the IR shows it, undef for an undefined lane, folded
// constants, and a new extract only where nothing else answers.

#include "compiler/backend/passes/vector/vexa_passes_vector_element.h"

#include "tests/compiler/backend/passes/passes_ir.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>

using namespace llvm;
using namespace vexa;

namespace {

const char *const Source = R"(
define float @f(<4 x float> %a, float %s, float %t, i32 %i) {
entry:
  %b0 = insertelement <4 x float> undef, float %t, i32 0
  %b = insertelement <4 x float> %b0, float %s, i32 1
  %shuf = shufflevector <4 x float> %a, <4 x float> %b, <4 x i32> <i32 5, i32 1, i32 0, i32 undef>
  %var = insertelement <4 x float> %b, float %t, i32 %i
  %top = insertelement <4 x float> %var, float %s, i32 2
  %twice0 = insertelement <4 x float> %a, float %t, i64 3
  %twice = insertelement <4 x float> %twice0, float %s, i64 3
  %e.shuf = extractelement <4 x float> %shuf, i32 0
  %e.b = extractelement <4 x float> %b, i32 1
  %e.b0 = extractelement <4 x float> %b, i64 0
  %e.var = extractelement <4 x float> %top, i32 1
  %e.top = extractelement <4 x float> %top, i32 2
  %e.twice = extractelement <4 x float> %twice, i32 3
  %e.free = extractelement <4 x float> %b, i32 %i
  %e.a = extractelement <4 x float> %b, i32 3
  ret float %e.shuf
}
)";

struct Lookup : testing::Test {
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, Source);
    Function *F = M ? M->getFunction("f") : nullptr;
    Instruction *inst(const char *Name) { return findInst(*F, Name); }
    ExtractElementInst *extract(const char *Name) { return cast<ExtractElementInst>(inst(Name)); }
    Value *arg(unsigned I) { return F->getArg(I); }
    size_t size() { return F->getEntryBlock().size(); }
};

TEST_F(Lookup, ThroughAShuffleToTheInsertedScalar)
{
    ASSERT_NE(F, nullptr);
    IRBuilder<> B(F->getEntryBlock().getTerminator());
    const size_t Before = size();
    // Lane 0 of (5, 1, 0, 3) is lane 1 of the second vector, set to %s.
    EXPECT_EQ(vexa_builder_extract_element(B, 0, inst("shuf")), arg(1));
    // Lane 1 is lane 1 of %a, the argument: a new extract of it.
    auto *New = dyn_cast_or_null<ExtractElementInst>(vexa_builder_extract_element(B, 1, inst("shuf"), "x"));
    ASSERT_NE(New, nullptr);
    EXPECT_EQ(New->getVectorOperand(), arg(0));
    EXPECT_EQ(cast<ConstantInt>(New->getIndexOperand())->getZExtValue(), 1u);
    EXPECT_EQ(New->getName(), "x");
    EXPECT_EQ(New->getNextNode(), F->getEntryBlock().getTerminator()) << "at the insertion point";
    EXPECT_EQ(size(), Before + 1);
    // An undefined lane.
    Value *Undef = vexa_builder_extract_element(B, 3, inst("shuf"));
    EXPECT_TRUE(isa<UndefValue>(Undef));
    EXPECT_TRUE(Undef->getType()->isFloatTy());
    EXPECT_EQ(size(), Before + 1);
    EXPECT_FALSE(verifyModule(*M, &errs()));
}

TEST_F(Lookup, ConstantVectorsFold)
{
    ASSERT_NE(F, nullptr);
    IRBuilder<> B(F->getEntryBlock().getTerminator());
    const size_t Before = size();
    Constant *V = ConstantVector::get({ConstantFP::get(B.getFloatTy(), 1.5), ConstantFP::get(B.getFloatTy(), 2.5)});
    auto *E = dyn_cast<ConstantFP>(vexa_builder_extract_element(B, 0, V));
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->getValueAPF().convertToFloat(), 1.5f);
    EXPECT_EQ(size(), Before);
    // Not a vector: nothing.
    EXPECT_EQ(vexa_builder_extract_element(B, 0, arg(1)), nullptr);
}

TEST_F(Lookup, AVariableIndexEndsTheSearch)
{
    ASSERT_NE(F, nullptr);
    IRBuilder<> B(F->getEntryBlock().getTerminator());
    // Lane 2 is set above the variable insert; lane 1 lies below it.
    EXPECT_EQ(vexa_builder_extract_element(B, 2, inst("top")), arg(1));
    EXPECT_EQ(vexa_forward_extracted_element(extract("e.top")), arg(1));
    EXPECT_EQ(vexa_forward_extracted_element(extract("e.var")), nullptr);
    EXPECT_EQ(vexa_lookup_inserted_element(extract("e.var"), inst("top")), nullptr);
    auto *New = dyn_cast_or_null<ExtractElementInst>(vexa_builder_extract_element(B, 1, inst("top")));
    ASSERT_NE(New, nullptr) << "an extract of the vector reached";
    EXPECT_EQ(New->getVectorOperand(), inst("top"));
}

TEST_F(Lookup, TheLookupFunctions)
{
    ASSERT_NE(F, nullptr);
    const struct {
        const char *Extract;
        Value *Expected;
    } Cases[] = {
        {"e.b", arg(1)},     {"e.b0", arg(2)}, {"e.twice", arg(1)}, // the outermost of two inserts at 3
        {"e.free", nullptr},                                        // a variable index
        {"e.a", nullptr},                                           // the chain ends at undef
        {"e.shuf", nullptr},                                        // a shuffle is no insert
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Extract);
        EXPECT_EQ(vexa_forward_extracted_element(extract(Case.Extract)), Case.Expected);
    }
    // Another vector than the extract's own.
    EXPECT_EQ(vexa_lookup_inserted_element(extract("e.a"), inst("twice")), arg(1));
    EXPECT_EQ(vexa_lookup_inserted_element(extract("e.b0"), inst("b0")), arg(2));
    IRBuilder<> B(F->getEntryBlock().getTerminator());
    EXPECT_EQ(vexa_builder_extract_element(B, 3, inst("twice")), arg(1));
}

} // namespace
