// VexaVectorTransform: the replacement table, and loads, stores and offset
// reads of six- and twelve-element vectors rebuilt on three wider elements
// with the bitcasts around them; everything else left alone.

#include "compiler/backend/passes/vector/vexa_passes_vector_transform.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/Constants.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Runs the pass over short functions and checks what is left: which instructions, in which order,
// and how their operands link up. Transformed parses the text, runs the pass in its constructor
// and keeps context, module and result together, so body() lists the function as it stands
// afterwards. Types are compared by their printed text, which spares building each expected type.
// The table test asks the type lookup directly, and the unchanged case goes through a helper of
// its own.
std::string typeText(const Type *T)
{
    std::string Text;
    raw_string_ostream OS(Text);
    T->print(OS);
    return OS.str();
}

// A replacement has three elements and the same number of bits: <6 x i16> is 96 bits, so 3 x i32,
// and <6 x i8> is 48 bits, so 3 x i16. Among the refused types, <6 x i32> would need 64-bit
// elements and the 32 bits of <4 x i8> do not divide by three.
TEST(PassesVectorTransform, ReplacementTableIsExact)
{
    LLVMContext C;
    Module M("m", C);
    struct Case {
        const char *Type;
        const char *Element; // "" for none
    };
    const Case Cases[] = {
        {"<6 x i16>", "i32"}, {"<12 x i8>", "i32"}, {"<6 x i8>", "i16"}, {"<6 x half>", "float"},
        {"<6 x i32>", ""},    {"<12 x i16>", ""},   {"<4 x i8>", ""},    {"<6 x float>", ""},
        {"<12 x half>", ""},  {"<3 x i32>", ""},    {"<6 x i16*>", ""},  {"i16", ""},
    };
    for (const Case &Case : Cases) {
        SMDiagnostic Err;
        Type *T = parseType(Case.Type, Err, M);
        ASSERT_NE(T, nullptr) << Case.Type;
        // No row expects void as its element, so it serves as a marker: when the lookup fails, it
        // must still be there, untouched.
        Type *Element = Type::getVoidTy(C);
        const bool Found = vexa::VexaVectorTransform::getVec3ElementType(T, Element);
        EXPECT_EQ(Found, *Case.Element != 0) << Case.Type;
        EXPECT_EQ(typeText(Element), *Case.Element != 0 ? Case.Element : "void") << Case.Type;
    }
}

struct Transformed {
    // Declared before the module so that it is destroyed after it.
    LLVMContext C;
    std::unique_ptr<Module> M;
    PassesRun Run;
    Function *F = nullptr;

    explicit Transformed(const std::string &IR, bool Opaque = false)
    {
        // The pointer mode must be settled before parsing creates the first pointer type in the
        // context.
        if (Opaque)
            C.enableOpaquePointers();
        M = parseIR(C, IR);
        if (M == nullptr)
            return;
        Run = runPasses(*M, {"VexaVectorTransform"});
        EXPECT_TRUE(Run.Ok);
        F = M->getFunction("f");
    }
    // Needs a non-null F, so tests assert on that first. The list is a snapshot in program order.
    std::vector<Instruction *> body()
    {
        std::vector<Instruction *> All;
        for (Instruction &I : instructions(*F))
            All.push_back(&I);
        return All;
    }
};

// Four instructions are expected: the pointer cast, the new load, the cast back and the return.
// The count also proves that the old load is gone.
TEST(PassesVectorTransform, LoadBecomesAThreeElementLoad)
{
    Transformed T("define <6 x i16> @f(<6 x i16> addrspace(1)* %p) !dbg !4 {\n"
                  "  %v = load <6 x i16>, <6 x i16> addrspace(1)* %p, align 2, !invariant.load !9, !dbg !7\n"
                  "  ret <6 x i16> %v\n}\n" +
                  std::string(PassesDebugInfo) + "!9 = !{}\n");
    ASSERT_NE(T.F, nullptr);
    EXPECT_TRUE(T.Run.Changed);
    std::vector<Instruction *> Body = T.body();
    ASSERT_EQ(Body.size(), 4u);
    auto *P = dyn_cast<BitCastInst>(Body[0]);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(typeText(P->getType()), "<3 x i32> addrspace(1)*");
    auto *L = dyn_cast<LoadInst>(Body[1]);
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(L->getPointerOperand(), P);
    // The alignment is that of the old load; it is not raised to suit the wider i32 elements.
    EXPECT_EQ(L->getAlign().value(), 2u);
    EXPECT_FALSE(L->isVolatile());
    // The invariant.load mark is not carried over to the new load, whereas the debug location is.
    EXPECT_EQ(L->getMetadata(LLVMContext::MD_invariant_load), nullptr);
    EXPECT_EQ(L->getDebugLoc().getLine(), 2u);
    EXPECT_TRUE(L->getName().empty());
    auto *Back = dyn_cast<BitCastInst>(Body[2]);
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->getOperand(0), L);
    EXPECT_EQ(returned(*T.F), Back);
}

// An opaque pointer carries no element type, so it already fits the new load. That leaves three
// instructions: the load, the cast back and the return.
TEST(PassesVectorTransform, PointerOfTheNewTypeGetsNoCast)
{
    Transformed T("define <6 x i16> @f(ptr addrspace(1) %p) {\n"
                  "  %v = load <6 x i16>, ptr addrspace(1) %p, align 4\n  ret <6 x i16> %v\n}\n",
                  true);
    ASSERT_NE(T.F, nullptr);
    std::vector<Instruction *> Body = T.body();
    ASSERT_EQ(Body.size(), 3u);
    auto *L = cast<LoadInst>(Body[0]);
    EXPECT_EQ(L->getPointerOperand(), T.F->getArg(0));
    EXPECT_EQ(typeText(L->getType()), "<3 x i32>");
}

// The 96 bits of <6 x half> become <3 x float>, so each call needs a declaration with the new
// return type, while its operands stay as they are. The second intrinsic also takes a metadata
// operand, which must survive.
TEST(PassesVectorTransform, OffsetReadsAreRedeclared)
{
    Transformed T("declare <6 x half> @llvm.drovane.1518.v6f16(i32, i32, i32)\n"
                  "declare <6 x half> @llvm.drovane.1519.v6f16(i32, i32, i32, metadata)\n"
                  "define <6 x half> @f(i32 %u, i32 %o) {\n"
                  "  %a = call <6 x half> @llvm.drovane.1518.v6f16(i32 %u, i32 %o, i32 0)\n"
                  "  %b = call <6 x half> @llvm.drovane.1519.v6f16(i32 %u, i32 %o, i32 0, metadata !0)\n"
                  "  %r = fadd <6 x half> %a, %b\n  ret <6 x half> %r\n}\n!0 = !{!\"fau\"}\n");
    ASSERT_NE(T.F, nullptr);
    std::vector<CallInst *> Calls;
    for (Instruction *I : T.body())
        if (auto *Call = dyn_cast<CallInst>(I))
            Calls.push_back(Call);
    ASSERT_EQ(Calls.size(), 2u);
    const unsigned Ids[] = {1518, 1519};
    for (unsigned I = 0; I < 2; ++I) {
        // The ID is looked up from the new callee's name, so the redeclared function must still be
        // named as the same intrinsic.
        EXPECT_EQ(vexa::intrinsic::lookupIntrinsicID(Calls[I]->getCalledFunction()->getName()), Ids[I]);
        EXPECT_EQ(typeText(Calls[I]->getType()), "<3 x float>");
        EXPECT_EQ(Calls[I]->getArgOperand(1), T.F->getArg(1));
        auto *Back = dyn_cast<BitCastInst>(Calls[I]->getNextNode());
        ASSERT_NE(Back, nullptr);
        EXPECT_EQ(typeText(Back->getType()), "<6 x half>");
        EXPECT_EQ(cast<Instruction>(findInst(*T.F, "r"))->getOperand(I), Back);
    }
    ASSERT_EQ(Calls[1]->arg_size(), 4u);
    auto *Tag = cast<MetadataAsValue>(Calls[1]->getArgOperand(3));
    EXPECT_EQ(cast<MDString>(cast<MDNode>(Tag->getMetadata())->getOperand(0))->getString(), "fau");
}

// Types without a replacement, other intrinsics and blocks without a match
// are left alone, and the run reports no change.
TEST(PassesVectorTransform, OtherTypesAndCallsStay)
{
    // %a, %b and %c call an intrinsic the pass does rewrite, but with types the table refuses. %d
    // and %e return <6 x i16>, which the table accepts, so only their callee keeps them as they
    // are. The store's <6 x i32> has no replacement either.
    const std::string IR = "declare <4 x i8> @llvm.drovane.1518.v4i8(i32, i32, i32)\n"
                           "declare <6 x i32> @llvm.drovane.1518.v6i32(i32, i32, i32)\n"
                           "declare <12 x i16> @llvm.drovane.1518.v12i16(i32, i32, i32)\n"
                           "declare <6 x i16> @llvm.drovane.1520.v6i16(i32)\n"
                           "declare <6 x i16> @other(i32)\n"
                           "define void @f(i32 %u, <6 x i32>* %p) {\n"
                           "  %a = call <4 x i8> @llvm.drovane.1518.v4i8(i32 %u, i32 0, i32 0)\n"
                           "  %b = call <6 x i32> @llvm.drovane.1518.v6i32(i32 %u, i32 0, i32 0)\n"
                           "  %c = call <12 x i16> @llvm.drovane.1518.v12i16(i32 %u, i32 0, i32 0)\n"
                           "  %d = call <6 x i16> @llvm.drovane.1520.v6i16(i32 %u)\n"
                           "  %e = call <6 x i16> @other(i32 %u)\n"
                           "  store <6 x i32> %b, <6 x i32>* %p\n  ret void\n}\n";
    expectUnchanged(IR, "VexaVectorTransform");
}

TEST(PassesVectorTransform, StoresKeepVolatileAndFoldConstants)
{
    Transformed T("define <6 x i8> @f(<6 x i8>* %p, <6 x half>* %q) {\n"
                  "  %v = load volatile <6 x i8>, <6 x i8>* %p, align 1\n"
                  "  store <6 x i8> %v, <6 x i8>* %p, align 1\n"
                  "  store volatile <6 x half> <half 1.0, half 2.0, half 3.0, half 4.0, half 5.0, half 6.0>, "
                  "<6 x half>* %q, align 8\n"
                  "  ret <6 x i8> %v\n}\n");
    ASSERT_NE(T.F, nullptr);
    std::vector<LoadInst *> Loads;
    std::vector<StoreInst *> Stores;
    for (Instruction *I : T.body()) {
        if (auto *L = dyn_cast<LoadInst>(I))
            Loads.push_back(L);
        if (auto *S = dyn_cast<StoreInst>(I))
            Stores.push_back(S);
    }
    // One load and two stores in total show that the originals were replaced and not merely joined
    // by new ones.
    ASSERT_EQ(Loads.size(), 1u);
    EXPECT_TRUE(Loads[0]->isVolatile());
    EXPECT_EQ(typeText(Loads[0]->getType()), "<3 x i16>");
    ASSERT_EQ(Stores.size(), 2u);
    // The load's value goes back through both casts.
    auto *X = cast<BitCastInst>(Stores[0]->getValueOperand());
    EXPECT_EQ(cast<BitCastInst>(X->getOperand(0))->getOperand(0), Loads[0]);
    // The flag belongs to each access: this store stays plain although the load from the same
    // pointer is volatile.
    EXPECT_FALSE(Stores[0]->isVolatile());
    EXPECT_TRUE(Stores[1]->isVolatile());
    EXPECT_EQ(Stores[1]->getAlign().value(), 8u);
    // A bitcast of a constant folds, so the six halves become a <3 x float> constant with the same
    // bits and no cast instruction.
    EXPECT_TRUE(isa<Constant>(Stores[1]->getValueOperand()));
    EXPECT_EQ(typeText(Stores[1]->getValueOperand()->getType()), "<3 x float>");
    // With typed pointers the address has to be cast along with the value, or the store's operand
    // types would not agree.
    EXPECT_EQ(typeText(Stores[1]->getPointerOperand()->getType()), "<3 x float>*");
}

} // namespace
