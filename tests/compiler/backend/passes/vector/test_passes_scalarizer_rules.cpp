// VizaVoalarizer's per-instruction rules, run with dce after them and the
// verifier after each: what each kind of vector instruction is cut into,
// how casts, memory accesses and intrinsics are rebuilt per piece, what
// stays a vector, and that what the function computes does not change.

#include "compiler/backend/passes/vector/vexa_passes_scalarizer.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/ExecutionEngine/GenericValue.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/Transforms/Scalar.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Renders a type the way IR spells it, such as "<2 x half>", so the tables below can name expected
// types as plain strings.
std::string typeText(const Type *T)
{
    std::string Text;
    raw_string_ostream OS(Text);
    T->print(OS);
    return OS.str();
}

// Prepended to the IR of each test, so a body can call these without declaring them. A test must
// not declare one of them again, since the parser rejects a second declaration of the same name.
const char Declarations[] = R"(
declare <8 x float> @llvm.drovane.1519.v8f32(i32, i32, i32, metadata)
declare <4 x half> @llvm.fabs.v4f16(<4 x half>)
declare <4 x half> @llvm.copysign.v4f16(<4 x half>, <4 x half>)
declare void @llvm.lifetime.start.p0i8(i64 immarg, i8* nocapture)
)";

// The function @f of IR after VizaVoalarizer and dce, on a machine with the
// features given.
struct Scalarized {
    // Declared before the modules so that it is destroyed after them: a module must not outlive
    // its context.
    LLVMContext C;
    std::unique_ptr<Module> M;
    // A copy taken before the pass runs. Tests print it or interpret it to get the expected text
    // or result.
    std::unique_ptr<Module> Before;
    // Stays null when the IR does not parse. A constructor cannot use the ASSERT macros, so each
    // test checks this pointer before it goes on.
    Function *F = nullptr;

    explicit Scalarized(const std::string &IR, const char *Features = "")
    {
        M = parseIR(C, std::string(Declarations) + IR);
        if (M == nullptr)
            return;
        // The pass changes the module in place, so the copy has to be taken first.
        Before = CloneModule(*M);
        PassesTestTargetMachine TM(Features);
        PassesRun Run = runPasses(*M, {"VizaVoalarizer"}, &TM);
        EXPECT_TRUE(Run.Ok);
        // Runs on @f alone. Any other function of the module, such as the @g of some tests, still
        // holds the dead instructions the pass left behind, and tests that read @g must filter for
        // the piece type.
        legacy::FunctionPassManager DCE(M.get());
        DCE.add(createDeadCodeEliminationPass());
        // Looked up only now, after the pass has run; the counting helpers below all walk this
        // function.
        F = M->getFunction("f");
        DCE.run(*F);
        EXPECT_VERIFIES(*F);
    }
    // Instructions of an opcode with a result type.
    unsigned count(StringRef Opcode, StringRef Type)
    {
        // Opcode name and printed result type must both match, so the pieces and a remaining whole
        // vector instruction are counted apart.
        return countInsts(*F,
                          [&](Instruction &I) { return Opcode == I.getOpcodeName() && Type == typeText(I.getType()); });
    }
    // Calls of a Drovane intrinsic with a result type.
    std::vector<CallInst *> drovaneCalls(unsigned Id, StringRef Type)
    {
        std::vector<CallInst *> Calls;
        for (Instruction &I : instructions(*F))
            if (auto *Call = dyn_cast<CallInst>(&I))
                if (Call->getCalledFunction() != nullptr &&
                    vexa::intrinsic::lookupIntrinsicID(Call->getCalledFunction()->getName()) == Id &&
                    typeText(Call->getType()) == Type)
                    Calls.push_back(Call);
        return Calls;
    }
    // Matches the full name with its type suffix, so llvm.fabs.v2f16 and llvm.fabs.v4f16 are told
    // apart.
    std::vector<CallInst *> callsOf(StringRef Name)
    {
        std::vector<CallInst *> Calls;
        for (Instruction &I : instructions(*F))
            if (auto *Call = dyn_cast<CallInst>(&I))
                if (Call->getCalledFunction() != nullptr && Call->getCalledFunction()->getName() == Name)
                    Calls.push_back(Call);
        return Calls;
    }
    std::string text()
    {
        std::string S;
        // The temporary stream is gone at the end of this statement, so the string is complete
        // before it is returned.
        raw_string_ostream(S) << *F;
        return S;
    }
};

// One row of the table: after the pass, @f must hold exactly Pieces instructions of Opcode whose
// result is PieceType.
struct PieceCase {
    const char *Name;
    const char *Body; // of define <ty> @f(<ty> %a, <ty> %b)
    const char *Type;
    const char *Opcode;
    const char *PieceType;
    unsigned Pieces;
    const char *Features;
};

// Arithmetic, compares and selects, cut into their pieces: the old vector
// instruction is gone once dce ran.
TEST(PassesScalarizerRules, InstructionsBecomeTheirPieces)
{
    // Most pieces are cut at 32 bits: <4 x half> is 64 bits and gives two <2 x half>, <4 x float>
    // gives four floats, and an i64 is wider than the limit but is never cut below one element.
    // Divisions go down to single i16 elements although two would fit. Compares follow the width
    // of their operands, not of their i1 results: <4 x i16> operands give two <2 x i1>, <4 x
    // float> operands give four i1, and the boolean operation on i16 compares keeps that grouping.
    const PieceCase Cases[] = {
        {"half add", "%r = fadd <4 x half> %a, %b", "<4 x half>", "fadd", "<2 x half>", 2, ""},
        {"float add", "%r = fadd fast <4 x float> %a, %b", "<4 x float>", "fadd", "float", 4, ""},
        {"i16 divide", "%r = udiv <4 x i16> %a, %b", "<4 x i16>", "udiv", "i16", 4, ""},
        {"i16 signed divide", "%r = sdiv <4 x i16> %a, %b", "<4 x i16>", "sdiv", "i16", 4, ""},
        {"i16 add", "%r = add nuw <4 x i16> %a, %b", "<4 x i16>", "add", "<2 x i16>", 2, ""},
        {"i8 add", "%r = add <8 x i8> %a, %b", "<8 x i8>", "add", "<4 x i8>", 2, ""},
        {"i64 add", "%r = add <2 x i64> %a, %b", "<2 x i64>", "add", "i64", 2, ""},
        {"i16 compare", "%c = icmp ult <4 x i16> %a, %b\n  %r = select <4 x i1> %c, <4 x i16> %a, <4 x i16> %b",
         "<4 x i16>", "icmp", "<2 x i1>", 2, ""},
        {"boolean and of i16 compares",
         "%c = icmp ult <4 x i16> %a, %b\n  %d = icmp eq <4 x i16> %a, zeroinitializer\n"
         "  %e = and <4 x i1> %c, %d\n  %r = select <4 x i1> %e, <4 x i16> %a, <4 x i16> %b",
         "<4 x i16>", "and", "<2 x i1>", 2, ""},
        {"float compare", "%c = fcmp olt <4 x float> %a, %b\n  %r = select <4 x i1> %c, <4 x float> %a, <4 x float> %b",
         "<4 x float>", "fcmp", "i1", 4, ""},
        {"half select", "%c = fcmp olt <4 x half> %a, %b\n  %r = select <4 x i1> %c, <4 x half> %a, <4 x half> %b",
         "<4 x half>", "select", "<2 x half>", 2, ""},
        {"half select on a scalar", "%r = select i1 true, <4 x half> %a, <4 x half> %b", "<4 x half>", "select",
         "<2 x half>", 2, ""},
        {"float to half, no packing",
         "%h = fptrunc <4 x float> %a to <4 x half>\n  %r = fpext <4 x half> %h to <4 x float>", "<4 x float>",
         "fptrunc", "half", 4, ""},
        {"zext of i8 pairs", "%t = trunc <4 x i16> %a to <4 x i8>\n  %r = zext <4 x i8> %t to <4 x i16>", "<4 x i16>",
         "zext", "<2 x i16>", 2, ""},
        {"bitcast to floats",
         "%c = bitcast <4 x i16> %a to <2 x float>\n  %d = bitcast <2 x float> %c to <4 x i16>\n"
         "  %r = add <4 x i16> %d, %b",
         "<4 x i16>", "bitcast", "float", 2, ""},
    };
    for (const PieceCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string Ty = Case.Type;
        // Each body has to define %r with the type of the case, because the return added here uses
        // it. Returning the vector also keeps all the pieces alive through dce.
        Scalarized S("define " + Ty + " @f(" + Ty + " %a, " + Ty + " %b) {\n  " + Case.Body + "\n  ret " + Ty +
                         " %r\n}\n",
                     Case.Features);
        ASSERT_NE(S.F, nullptr);
        EXPECT_EQ(S.count(Case.Opcode, Case.PieceType), Case.Pieces) << S.text();
        // Nothing of the whole type is computed any more; the return takes
        // the vector assembled from the pieces.
        for (const char *Opcode : {"fadd", "udiv", "sdiv", "add", "select", "fpext", "zext"})
            EXPECT_EQ(S.count(Opcode, Ty), 0u) << Opcode << "\n" << S.text();
    }
}

// Fast-math flags carry over to the pieces, while nuw and nsw do not. Leaving out a wrap flag is
// sound, as it only gives up a promise about the add and not its result.
TEST(PassesScalarizerRules, FlagsOfThePieces)
{
    Scalarized S("define <4 x float> @f(<4 x float> %a, <4 x float> %b) {\n"
                 "  %r = fadd fast <4 x float> %a, %b\n  ret <4 x float> %r\n}\n"
                 "define <4 x i16> @g(<4 x i16> %a, <4 x i16> %b) {\n"
                 "  %r = add nuw nsw <4 x i16> %a, %b\n  ret <4 x i16> %r\n}\n");
    ASSERT_NE(S.F, nullptr);
    for (Instruction &I : instructions(*S.F))
        if (I.getOpcode() == Instruction::FAdd) {
            EXPECT_TRUE(I.isFast());
            // The pieces take their names from the instruction they replace, here %r.
            EXPECT_EQ(I.getName().substr(0, 1), "r");
        }
    // The pass ran over @g too but dce did not, so the <4 x i16> add may still stand there with
    // its flags. The type test below looks at the <2 x i16> pieces alone.
    Function *G = S.M->getFunction("g");
    for (Instruction &I : instructions(*G))
        if (I.getOpcode() == Instruction::Add && typeText(I.getType()) == "<2 x i16>") {
            EXPECT_FALSE(I.hasNoUnsignedWrap());
            EXPECT_FALSE(I.hasNoSignedWrap());
        }
}

// A vector that fits one piece, of operands without pieces, stays as it is.
TEST(PassesScalarizerRules, OnePieceWithoutPiecesStays)
{
    // Both types are exactly 32 bits wide, 2 x 16 and 4 x 8, so there is one piece and nothing to
    // gain from a rewrite.
    for (const char *Body : {"%r = fadd <2 x half> %a, %b", "%r = add <4 x i8> %a, %b"}) {
        const std::string Ty = std::string(Body).find("half") != std::string::npos ? "<2 x half>" : "<4 x i8>";
        Scalarized S("define " + Ty + " @f(" + Ty + " %a, " + Ty + " %b) {\n  " + Body + "\n  ret " + Ty + " %r\n}\n");
        ASSERT_NE(S.F, nullptr);
        std::string Was;
        // Compares the printed function, which catches a renamed, reordered or needlessly rebuilt
        // instruction as well as a cut one.
        raw_string_ostream(Was) << *S.Before->getFunction("f");
        EXPECT_EQ(S.text(), Was);
    }
}

// Conversions between i16 and half become intrinsic calls, and this holds for scalars as well as
// for the pieces of vectors.
TEST(PassesScalarizerRules, ConversionsTakeTheDrovaneIntrinsics)
{
    {
        Scalarized S("define <4 x half> @f(<4 x i16> %a) {\n  %r = uitofp <4 x i16> %a to <4 x half>\n"
                     "  ret <4 x half> %r\n}\n");
        ASSERT_NE(S.F, nullptr);
        std::vector<CallInst *> Calls = S.drovaneCalls(1651, "<2 x half>");
        // 64 bits of half at 32 bits a piece make two calls, and each has to receive the matching
        // two i16 lanes.
        ASSERT_EQ(Calls.size(), 2u) << S.text();
        for (CallInst *Call : Calls)
            EXPECT_EQ(typeText(Call->getArgOperand(0)->getType()), "<2 x i16>");
        EXPECT_EQ(S.count("uitofp", "<4 x half>"), 0u);
    }
    {
        Scalarized S("define half @f(i16 %a) {\n  %r = uitofp i16 %a to half\n  ret half %r\n}\n");
        ASSERT_NE(S.F, nullptr);
        // Nothing is cut here, yet the scalar conversion is still replaced. The call reads the
        // argument directly and is returned directly, with no extract or insert around it.
        std::vector<CallInst *> Calls = S.drovaneCalls(1651, "half");
        ASSERT_EQ(Calls.size(), 1u) << S.text();
        EXPECT_EQ(Calls[0]->getArgOperand(0), S.F->getArg(0));
        EXPECT_EQ(returned(*S.F), Calls[0]);
    }
    {
        Scalarized S("define <4 x i16> @f(<4 x half> %a) {\n  %r = fptosi <4 x half> %a to <4 x i16>\n"
                     "  ret <4 x i16> %r\n}\n");
        ASSERT_NE(S.F, nullptr);
        // The other direction uses a different intrinsic, again with one call for each pair of
        // lanes.
        EXPECT_EQ(S.drovaneCalls(1440, "<2 x i16>").size(), 2u) << S.text();
    }
}

// Packed is the number of intrinsic calls that each produce a <2 x half>; Single is the number of
// plain fptrunc instructions to one half.
struct TruncateCase {
    const char *From;
    const char *To;
    const char *Features;
    unsigned Packed;
    unsigned Single;
};

// With the feature on, floats are converted two at a time: four floats take two calls, and three
// floats take one call for lanes 0 and 1 plus one fptrunc for lane 2. Without it, each of the four
// lanes gets its own fptrunc.
TEST(PassesScalarizerRules, FloatToHalfPacksPairsOnDrovane)
{
    const TruncateCase Cases[] = {
        {"<4 x float>", "<4 x half>", "+family_drovane", 2, 0},
        {"<3 x float>", "<3 x half>", "+family_drovane", 1, 1},
        {"<4 x float>", "<4 x half>", "", 0, 4},
    };
    for (const TruncateCase &Case : Cases) {
        SCOPED_TRACE(std::string(Case.From) + " " + Case.Features);
        Scalarized S(std::string("define ") + Case.To + " @f(" + Case.From + " %a) {\n  %r = fptrunc " + Case.From +
                         " %a to " + Case.To + "\n  ret " + Case.To + " %r\n}\n",
                     Case.Features);
        ASSERT_NE(S.F, nullptr);
        std::vector<CallInst *> Calls = S.drovaneCalls(1568, "<2 x half>");
        EXPECT_EQ(Calls.size(), Case.Packed) << S.text();
        for (unsigned I = 0; I < Calls.size(); ++I) {
            // Lanes 2i and 2i + 1 of the operand.
            for (unsigned K = 0; K < 2; ++K) {
                // %a is an argument without recorded pieces, so the call's two operands are
                // extracts from it.
                auto *E = dyn_cast<ExtractElementInst>(Calls[I]->getArgOperand(K));
                ASSERT_NE(E, nullptr);
                EXPECT_EQ(cast<ConstantInt>(E->getIndexOperand())->getZExtValue(), 2 * I + K);
            }
        }
        EXPECT_EQ(S.count("fptrunc", "half"), Case.Single);
    }
}

// Loads are cut at 128 bits rather than 32, so the 256 bits of <8 x float> become two loads of <4
// x float>.
TEST(PassesScalarizerRules, WideLoadsBecome128BitLoads)
{
    // One alignment above the 16 byte piece size and one below it, to exercise both sides of the
    // minimum taken further down.
    for (unsigned Align : {32u, 4u}) {
        SCOPED_TRACE(Align);
        Scalarized S("define <8 x float> @f(<8 x float> addrspace(1)* %p) {\n"
                     "  %r = load <8 x float>, <8 x float> addrspace(1)* %p, align " +
                     std::to_string(Align) +
                     ", !tbaa !0\n  ret <8 x float> %r\n}\n"
                     "!0 = !{!1, !1, i64 0}\n!1 = !{!\"float\", !2}\n!2 = !{!\"root\"}\n");
        ASSERT_NE(S.F, nullptr);
        // Collected in instruction order, so Loads[1] is the upper half.
        std::vector<LoadInst *> Loads;
        for (Instruction &I : instructions(*S.F))
            if (auto *L = dyn_cast<LoadInst>(&I))
                Loads.push_back(L);
        ASSERT_EQ(Loads.size(), 2u) << S.text();
        for (unsigned I = 0; I < 2; ++I) {
            EXPECT_EQ(typeText(Loads[I]->getType()), "<4 x float>");
            // The second piece sits 16 bytes in, so an alignment of 32 on the whole only
            // guarantees 16 there, and 16 is what both pieces carry. An alignment of 4 stays 4,
            // since a piece may not claim more than the whole load did.
            EXPECT_EQ(Loads[I]->getAlign().value(), std::min(Align, 16u));
            EXPECT_EQ(Loads[I]->getPointerAddressSpace(), 1u);
            // The alias metadata must survive the cut, or later passes would know less about these
            // loads than about the whole one.
            EXPECT_NE(Loads[I]->getMetadata(LLVMContext::MD_tbaa), nullptr);
            EXPECT_EQ(Loads[I]->getName().substr(0, 1), "r");
        }
        // Piece 1 at byte 16 of an i8 pointer.
        auto *Cast = cast<BitCastInst>(Loads[1]->getPointerOperand());
        // The step is counted in bytes: four floats of four bytes put piece 1 at 16.
        auto *GEP = cast<GetElementPtrInst>(Cast->getOperand(0));
        EXPECT_TRUE(GEP->getSourceElementType()->isIntegerTy(8));
        EXPECT_FALSE(GEP->isInBounds());
        EXPECT_EQ(cast<ConstantInt>(GEP->getOperand(1))->getZExtValue(), 16u);
        // Piece 0 starts at the address of the whole load, so its pointer is made from %p
        // directly, without a byte step.
        EXPECT_EQ(cast<Instruction>(Loads[0]->getPointerOperand())->getOperand(0), S.F->getArg(0));
    }
    // 128 bits fit one load. It stays, and the return takes it as it is rather than a vector taken
    // apart and assembled again.
    Scalarized Small("define <4 x float> @f(<4 x float>* %p) {\n  %r = load <4 x float>, <4 x float>* %p\n"
                     "  ret <4 x float> %r\n}\n");
    ASSERT_NE(Small.F, nullptr);
    EXPECT_EQ(Small.count("load", "<4 x float>"), 1u);
    EXPECT_EQ(returned(*Small.F), findInst(*Small.F, "r"));
}

// Ten halves are 160 bits: a <8 x half> piece of 128 bits and a remainder of two halves.
TEST(PassesScalarizerRules, WideStoreBecomesPieceStores)
{
    Scalarized S("define void @f(<10 x half>* %p, <10 x half> %a, <10 x half> %b) {\n"
                 "  %v = fadd <10 x half> %a, %b\n  store volatile <10 x half> %v, <10 x half>* %p, align 4\n"
                 "  ret void\n}\n");
    ASSERT_NE(S.F, nullptr);
    std::vector<StoreInst *> Stores;
    for (Instruction &I : instructions(*S.F))
        if (auto *St = dyn_cast<StoreInst>(&I))
            Stores.push_back(St);
    ASSERT_EQ(Stores.size(), 2u) << S.text();
    EXPECT_EQ(typeText(Stores[0]->getValueOperand()->getType()), "<8 x half>");
    EXPECT_EQ(typeText(Stores[1]->getValueOperand()->getType()), "<2 x half>");
    // The remainder starts after eight halves of two bytes, at byte 16.
    auto *GEP = cast<GetElementPtrInst>(cast<BitCastInst>(Stores[1]->getPointerOperand())->getOperand(0));
    EXPECT_EQ(cast<ConstantInt>(GEP->getOperand(1))->getZExtValue(), 16u);
    // Alignment 4 is below the 16 byte step and so holds for both pieces. Each of them must stay
    // volatile, since dropping the flag on one would let later passes remove or move that part of
    // the access.
    for (StoreInst *St : Stores) {
        EXPECT_EQ(St->getAlign().value(), 4u);
        EXPECT_TRUE(St->isVolatile());
    }
    // The add is cut at 32 bits into five pairs although the store wants 128. The store therefore
    // regroups them: the first four pairs form its <8 x half> and the fifth is the remainder.
    EXPECT_EQ(S.count("fadd", "<2 x half>"), 5u);
}

// The result is cut at 128 bits like a load, but the position is an integer operand, so the second
// call gets the offset plus 16 bytes instead of a new pointer.
TEST(PassesScalarizerRules, WideOffsetReadsStepTheOffset)
{
    Scalarized S("define <8 x float> @f(i32 %u, i32 %o) {\n"
                 "  %r = call <8 x float> @llvm.drovane.1519.v8f32(i32 %u, i32 %o, i32 0, metadata !0)\n"
                 "  ret <8 x float> %r\n}\n"
                 "define <8 x float> @g(i32 %u) {\n"
                 "  %r = call <8 x float> @llvm.drovane.1519.v8f32(i32 %u, i32 8, i32 0, metadata !0)\n"
                 "  ret <8 x float> %r\n}\n!0 = !{!\"fau\"}\n");
    ASSERT_NE(S.F, nullptr);
    std::vector<CallInst *> Calls = S.drovaneCalls(1519, "<4 x float>");
    ASSERT_EQ(Calls.size(), 2u) << S.text();
    // Piece 0 reads at the given offset, without an add of zero.
    EXPECT_EQ(Calls[0]->getArgOperand(1), S.F->getArg(1));
    auto *Add = cast<BinaryOperator>(Calls[1]->getArgOperand(1));
    EXPECT_EQ(Add->getOperand(0), S.F->getArg(1));
    EXPECT_EQ(cast<ConstantInt>(Add->getOperand(1))->getZExtValue(), 16u);
    // The operands other than the offset have to reach the pieces unchanged; the metadata tag is
    // compared by identity and then by content.
    EXPECT_EQ(Calls[0]->getArgOperand(3), Calls[1]->getArgOperand(3));
    auto *Tag = cast<MetadataAsValue>(Calls[1]->getArgOperand(3));
    EXPECT_EQ(cast<MDString>(cast<MDNode>(Tag->getMetadata())->getOperand(0))->getString(), "fau");
    // A constant offset folds.
    Function *G = S.M->getFunction("g");
    // Calls are picked by the piece type because dce did not run on @g. With the offset 8 the
    // pieces read at 8 and at 8 + 16 = 24, both as constants with no add left.
    std::vector<uint64_t> Offsets;
    for (Instruction &I : instructions(*G))
        if (auto *Call = dyn_cast<CallInst>(&I))
            if (typeText(Call->getType()) == "<4 x float>")
                Offsets.push_back(cast<ConstantInt>(Call->getArgOperand(1))->getZExtValue());
    EXPECT_EQ(Offsets, (std::vector<uint64_t>{8, 24}));
}

TEST(PassesScalarizerRules, ExtractsAndInsertsWorkOnThePieces)
{
    {
        // %v is cut into four float adds and %e reads lane 2, so %r must use the third add itself.
        // The adds of the other lanes are then unused, and dce removes them together with their
        // extracts.
        Scalarized S("define float @f(<4 x float> %a, <4 x float> %b) {\n  %v = fadd <4 x float> %a, %b\n"
                     "  %e = extractelement <4 x float> %v, i32 2\n  %r = fmul float %e, %e\n  ret float %r\n}\n");
        ASSERT_NE(S.F, nullptr);
        auto *R = cast<Instruction>(findInst(*S.F, "r"));
        auto *Piece = dyn_cast<BinaryOperator>(R->getOperand(0));
        ASSERT_NE(Piece, nullptr);
        EXPECT_EQ(Piece->getOpcode(), Instruction::FAdd);
        // Piece 2 adds lane 2 of each operand.
        EXPECT_EQ(cast<ConstantInt>(cast<ExtractElementInst>(Piece->getOperand(0))->getIndexOperand())->getZExtValue(),
                  2u);
        // Only the lanes piece 2 adds are taken out.
        EXPECT_EQ(S.count("extractelement", "float"), 2u) << S.text();
    }
    // Out of range: the extract stays on the vector.
    {
        // Index 7 lies past the four lanes, so no piece answers to it. The extract keeps its index
        // and reads a vector assembled from the pieces.
        Scalarized S("define float @f(<4 x float> %a, <4 x float> %b) {\n  %v = fadd <4 x float> %a, %b\n"
                     "  %e = extractelement <4 x float> %v, i32 7\n  ret float %e\n}\n");
        ASSERT_NE(S.F, nullptr);
        auto *E = cast<ExtractElementInst>(returned(*S.F));
        EXPECT_EQ(cast<ConstantInt>(E->getIndexOperand())->getZExtValue(), 7u);
        EXPECT_TRUE(isa<InsertElementInst>(E->getVectorOperand()));
    }
    // Sets all four lanes from two scalars. The next two cases share it and differ in its users,
    // which decides whether the chain is cut.
    const char *Chain = "  %i0 = insertelement <4 x float> undef, float %x, i32 0\n"
                        "  %i1 = insertelement <4 x float> %i0, float %y, i32 1\n"
                        "  %i2 = insertelement <4 x float> %i1, float %x, i32 2\n"
                        "  %i3 = insertelement <4 x float> %i2, float %y, i32 3\n";
    {
        // The store is the only user and wants the whole vector, so cutting would only rebuild the
        // same chain. Exactly four inserts remain and the store still reads %i3.
        Scalarized S(std::string("define void @f(<4 x float>* %p, float %x, float %y) {\n") + Chain +
                     "  store <4 x float> %i3, <4 x float>* %p\n  ret void\n}\n");
        ASSERT_NE(S.F, nullptr);
        EXPECT_EQ(S.count("insertelement", "<4 x float>"), 4u);
        EXPECT_EQ(cast<StoreInst>(findInst(*S.F, "i3")->user_back())->getValueOperand(), findInst(*S.F, "i3"));
    }
    {
        // The added fadd works lane by lane, which makes cutting the chain worthwhile even though
        // the store still needs a vector.
        Scalarized S(std::string("define <4 x float> @f(<4 x float>* %p, float %x, float %y) {\n") + Chain +
                     "  store <4 x float> %i3, <4 x float>* %p\n  %r = fadd <4 x float> %i3, %i3\n"
                     "  ret <4 x float> %r\n}\n");
        ASSERT_NE(S.F, nullptr);
        // Cut: the adds take the scalars themselves, the store a vector
        // built again from them.
        EXPECT_EQ(S.count("fadd", "float"), 4u) << S.text();
        for (Instruction &I : instructions(*S.F)) {
            if (I.getOpcode() == Instruction::FAdd) {
                // Arguments 1 and 2 are %x and %y; argument 0 is the pointer. An extract here
                // would mean the chain's scalars had not been forwarded.
                EXPECT_TRUE(I.getOperand(0) == S.F->getArg(1) || I.getOperand(0) == S.F->getArg(2)) << printed(&I);
            }
        }
        // The old chain lost its last user and went with dce. The vector the store now reads is a
        // new chain under other names.
        EXPECT_EQ(countInsts(*S.F, [](Instruction &I) { return I.getName() == "i3"; }), 0u);
    }
}

// What keeps its vector form, operands rebuilt from the pieces: element
// indexes past the end or not constant, pointer selects, a shuffle that
// only feeds a store.
TEST(PassesScalarizerRules, VectorFormKept)
{
    // A body may use any parameter of the function built in the loop. It has to use %v as well, or
    // dce would remove the four adds counted at the end.
    struct Case {
        const char *Name;
        const char *Body; // %v is a cut <4 x float>; %k must stay
    };
    // In the first case index 4 is one past the last lane of a four-lane vector. A variable index
    // names no piece at compile time, so both variable cases need the whole vector.
    const Case Cases[] = {
        {"insert past the end",
         "%k = insertelement <4 x float> %v, float %x, i32 4\n  store <4 x float> %k, <4 x float>* %p\n"
         "  store <4 x float> %k, <4 x float>* %p"},
        {"insert at a variable index", "%k = insertelement <4 x float> %v, float %x, i32 %n\n"
                                       "  %r = fmul <4 x float> %k, %k\n  store <4 x float> %r, <4 x float>* %p"},
        {"extract at a variable index", "%k = extractelement <4 x float> %v, i32 %n\n  store float %k, float* %q"},
        {"pointer select", "%k = select <2 x i1> <i1 true, i1 false>, <2 x float*> %w, <2 x float*> %w\n"
                           "  %e = extractelement <2 x float*> %k, i32 0\n  store float %x, float* %e\n"
                           "  store <4 x float> %v, <4 x float>* %p"},
        {"shuffle stored whole",
         "%k = shufflevector <4 x float> %v, <4 x float> %v, <4 x i32> <i32 3, i32 2, i32 1, i32 0>\n"
         "  store <4 x float> %k, <4 x float>* %p"},
    };
    for (const Case &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // %v is a float add, so it is cut in each case and %k is tested against an operand that
        // exists only as pieces.
        Scalarized S(std::string("define void @f(<4 x float> %a, float %x, i32 %n, <4 x float>* %p, float* %q, "
                                 "<2 x float*> %w) {\n  %v = fadd <4 x float> %a, %a\n  ") +
                     Case.Body + "\n  ret void\n}\n");
        ASSERT_NE(S.F, nullptr);
        Instruction *K = findInst(*S.F, "k");
        ASSERT_NE(K, nullptr) << S.text();
        // Its vector operand, if any, is the vector built from the pieces.
        if (K->getOperand(0)->getType()->isVectorTy() && !isa<SelectInst>(K)) {
            EXPECT_TRUE(isa<InsertElementInst>(K->getOperand(0))) << S.text();
        }
        // Keeping %k whole must not keep %v whole: its four scalar adds are still there and feed
        // the assembled vector.
        EXPECT_EQ(S.count("fadd", "float"), 4u);
    }
}

// Three treatments in one function: fabs is called once per piece, copysign keeps its vector call,
// and the lifetime marker is left as it was.
TEST(PassesScalarizerRules, IntrinsicsByGroup)
{
    Scalarized S("define <4 x half> @f(<4 x half> %a, <4 x half> %b) {\n"
                 "  %x = alloca i32\n  %m = bitcast i32* %x to i8*\n"
                 "  call void @llvm.lifetime.start.p0i8(i64 4, i8* %m)\n  store i32 0, i32* %x\n"
                 "  %s = fadd <4 x half> %a, %b\n"
                 "  %f = call <4 x half> @llvm.fabs.v4f16(<4 x half> %s)\n"
                 "  %c = call <4 x half> @llvm.copysign.v4f16(<4 x half> %s, <4 x half> %f)\n"
                 "  ret <4 x half> %c\n}\n");
    ASSERT_NE(S.F, nullptr);
    std::vector<CallInst *> Fabs = S.callsOf("llvm.fabs.v2f16");
    ASSERT_EQ(Fabs.size(), 2u) << S.text();
    // The calls take the pieces of %s directly, with no assembly between the add and fabs.
    for (CallInst *Call : Fabs)
        EXPECT_EQ(cast<Instruction>(Call->getArgOperand(0))->getOpcode(), Instruction::FAdd);
    EXPECT_TRUE(S.callsOf("llvm.fabs.v4f16").empty());
    // In no group: the vector call stays, its arguments rebuilt from pieces.
    std::vector<CallInst *> Copysign = S.callsOf("llvm.copysign.v4f16");
    ASSERT_EQ(Copysign.size(), 1u);
    for (unsigned K = 0; K < 2; ++K)
        EXPECT_TRUE(isa<InsertElementInst>(Copysign[0]->getArgOperand(K)));
    // The kept call already returns a whole vector, so the return uses it without taking it apart.
    EXPECT_EQ(returned(*S.F), Copysign[0]);
    std::vector<CallInst *> Lifetime = S.callsOf("llvm.lifetime.start.p0i8");
    ASSERT_EQ(Lifetime.size(), 1u);
    // The marker must still point at the cast of the alloca; operand 0 is the size.
    EXPECT_EQ(Lifetime[0]->getArgOperand(1), findInst(*S.F, "m"));
}

TEST(PassesScalarizerRules, BranchOnAPieceAndShuffleReuse)
{
    // Mask indexes 0 to 3 read %s and 4 to 7 read %x. The result is cut into pairs: 2, 3 is
    // exactly the second <2 x i16> of %s, while 5, 4 is a reversed pair of %x that no piece
    // matches, so its lanes have to be gathered.
    Scalarized S("define <4 x i16> @f(<4 x i32> %a, <4 x i16> %x, <4 x i16> %y) {\n"
                 "entry:\n  %c = icmp eq <4 x i32> %a, zeroinitializer\n  %e = extractelement <4 x i1> %c, i32 1\n"
                 "  br i1 %e, label %t, label %u\n"
                 "t:\n  %s = add <4 x i16> %x, %y\n"
                 "  %w = shufflevector <4 x i16> %s, <4 x i16> %x, <4 x i32> <i32 2, i32 3, i32 5, i32 4>\n"
                 "  ret <4 x i16> %w\n"
                 "u:\n  ret <4 x i16> %x\n}\n");
    ASSERT_NE(S.F, nullptr);
    auto *Br = cast<BranchInst>(S.F->getEntryBlock().getTerminator());
    // The compare has i32 operands and is cut into single i1 results. The extract of lane 1 is
    // therefore a compare of its own, which the branch can test directly.
    auto *Cond = dyn_cast<ICmpInst>(Br->getCondition());
    ASSERT_NE(Cond, nullptr) << S.text();
    EXPECT_TRUE(Cond->getType()->isIntegerTy(1));
    // Lanes 2 and 3 of the add are its piece 1 as it is (piece 0 dies);
    // lanes 5 and 4 are gathered from %x.
    EXPECT_EQ(S.count("shufflevector", "<4 x i16>"), 0u) << S.text();
    std::vector<Instruction *> Adds;
    for (Instruction &I : instructions(*S.F))
        if (I.getOpcode() == Instruction::Add)
            Adds.push_back(&I);
    // Were the shuffle to read lanes of the assembled %s instead of its piece, the other add could
    // stay alive too.
    ASSERT_EQ(Adds.size(), 1u) << S.text();
    EXPECT_EQ(typeText(Adds[0]->getType()), "<2 x i16>");
    // The returned vector's lane 0 comes from lane 0 of the add's piece.
    std::vector<Value *> Lanes;
    // The walk starts at the last insert and goes back, so each scalar is put at the front to
    // leave lane 0 first. This relies on the lanes being inserted in rising order.
    for (Value *V = returned(*S.F); auto *Insert = dyn_cast<InsertElementInst>(V); V = Insert->getOperand(0))
        Lanes.insert(Lanes.begin(), Insert->getOperand(1));
    ASSERT_EQ(Lanes.size(), 4u);
    EXPECT_EQ(cast<ExtractElementInst>(Lanes[0])->getVectorOperand(), Adds[0]);
}

// What the function computes stays the same (LLVM's interpreter, integer
// lanes: it has no half).
TEST(PassesScalarizerRules, ResultsStayTheSame)
{
    // %a is 11, 22, 33, 44 and %d is 5, 7, 8, 8. Lane 0 is not above 20, so %s is 11, 7, 8, 8. The
    // shuffle gives 8, 8, 11 and an undefined lane, which the insert of 7 overwrites; without that
    // the result would not be fixed. The factors 100, 10000 and 1000000 give each lane its own two
    // decimal digits, as the values stay below 100.
    Scalarized S(R"(
define i32 @f() {
  %a = add <4 x i16> <i16 1, i16 2, i16 3, i16 4>, <i16 10, i16 20, i16 30, i16 40>
  %d = udiv <4 x i16> %a, <i16 2, i16 3, i16 4, i16 5>
  %c = icmp ugt <4 x i16> %a, <i16 20, i16 20, i16 20, i16 20>
  %s = select <4 x i1> %c, <4 x i16> %d, <4 x i16> %a
  %w = shufflevector <4 x i16> %s, <4 x i16> %a, <4 x i32> <i32 3, i32 2, i32 4, i32 undef>
  %i = insertelement <4 x i16> %w, i16 7, i32 3
  %z = zext <4 x i16> %i to <4 x i32>
  %e0 = extractelement <4 x i32> %z, i32 0
  %e1 = extractelement <4 x i32> %z, i32 1
  %e2 = extractelement <4 x i32> %z, i32 2
  %e3 = extractelement <4 x i32> %z, i32 3
  %m1 = mul i32 %e1, 100
  %m2 = mul i32 %e2, 10000
  %m3 = mul i32 %e3, 1000000
  %r0 = add i32 %e0, %m1
  %r1 = add i32 %r0, %m2
  %r = add i32 %r1, %m3
  ret i32 %r
}
)");
    ASSERT_NE(S.F, nullptr);
    // Lanes 3, 2 of the select (44 / 5, 33 / 4), lane 0 of %a, then 7.
    const uint64_t Want = 8 + 8 * 100 + 11 * 10000 + 7 * 1000000;
    // Running the untouched copy first checks the expected number itself, so a mismatch on the
    // next line points to the pass. Both modules are handed over here, and S.F must not be used
    // afterwards.
    EXPECT_EQ(interpret(std::move(S.Before), "f").IntVal.getZExtValue(), Want);
    EXPECT_EQ(interpret(std::move(S.M), "f").IntVal.getZExtValue(), Want);
}

} // namespace
