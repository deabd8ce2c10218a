// VexaLoadStoreVectorizer: which accesses are collected and chained, the
// groups and wide accesses a chain becomes, the values split from stores
// and rebuilt for loads, and, in LLVM's interpreter, that memory and loaded
// values stay what they were.

#include "compiler/backend/passes/vector/vexa_passes_load_store_vectorizer.h"

#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "tests/compiler/backend/passes/passes_fixture.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/PatternMatch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;
using namespace llvm::PatternMatch;

namespace {

// Header text shared by the test modules. It is little-endian with 64-bit pointers, and the
// rebuilt-value patterns and byte offsets below count on that. The 1518 forms are declared
// readnone, while 1555, 1391 and @writes carry no attributes, so LLVM must assume they may touch
// memory. A body can call only what is declared here, otherwise the module does not parse.
const char *const Prelude = "target datalayout = \"e-p:64:64-i64:64-n32:64\"\n"
                            "declare float @llvm.drovane.1518.f32(i32, i32, i32) #0\n"
                            "declare i16 @llvm.drovane.1518.i16(i32, i32, i32) #0\n"
                            "declare i32 @llvm.drovane.1518.i32(i32, i32, i32) #0\n"
                            "attributes #0 = { nounwind readnone speculatable }\n"
                            "declare void @llvm.drovane.1555.f32(i32, float, i64)\n"
                            "declare void @llvm.drovane.1391()\n"
                            "declare void @writes(i8*)\n";

// One access of a generated function, at a byte offset from its i8* %p.
struct Access {
    // Only 's' is tested for, so any other letter produces a load.
    char Kind; // 'l' load, 's' store
    // LLVM type text, pasted into the IR as it stands. Loads need a width of at most 64 bits or
    // exactly 128, because accessLines folds only those into an i64.
    const char *Type;
    // May be negative. When the function is interpreted, %p is byte 16 of a 64-byte buffer, so an
    // access must start at -16 or later and end by 48.
    int Offset;
    // Written on the instruction unchecked. In interpreted cases it has to hold for byte 16 +
    // Offset of a buffer that is itself aligned to 16.
    unsigned Align;
};

// Lets LLVM work out the width by parsing a one-line module with a global of that type. A vector
// gives its total, so "<4 x i8>" is 32. Text that does not parse gives 0, as does a type without a
// primitive size, such as a pointer.
unsigned bitsOfType(LLVMContext &C, const char *Type)
{
    SMDiagnostic Err;
    std::unique_ptr<Module> M = parseAssemblyString(std::string("@g = external global ") + Type, Err, C);
    return M ? static_cast<unsigned>(M->getGlobalVariable("g")->getValueType()->getPrimitiveSizeInBits()) : 0;
}

// Lines that make the accesses, each load's bits folded into %acc<N>; the
// stored values are distinct constants.
std::string accessLines(const std::vector<Access> &Accesses, std::string &Acc)
{
    // A private context is enough because only widths and text leave this function; the caller
    // parses the result in a context of its own.
    LLVMContext C;
    std::string S;
    // With no loads in the list this stays the literal 0, and the function ends in "ret i64 0".
    Acc = "0";
    unsigned N = 0;
    for (const Access &A : Accesses) {
        // Loads and stores share one numbering, so the value names give the position in the list:
        // %i5 belongs to the sixth access. Tests look values up by these names. N is already one
        // higher when the stored value is built below.
        std::string Id = std::to_string(N++);
        unsigned Bits = bitsOfType(C, A.Type);
        std::string IntTy = "i" + std::to_string(Bits);
        std::string Align = std::to_string(A.Align);
        S += "  %a" + Id + " = getelementptr i8, i8* %p, i64 " + std::to_string(A.Offset) + "\n";
        S += "  %c" + Id + " = bitcast i8* %a" + Id + " to " + A.Type + "*\n";
        // The stored value starts as an i64 product, is cut or widened to the access's width, then
        // bitcast if the type is not a plain integer. A float takes trunc to i32 and a bitcast; an
        // i64 takes neither.
        if (A.Kind == 's') {
            // From the argument, so that nothing folds into constant
            // expressions the interpreter cannot read.
            S += "  %k" + Id + " = mul i64 %seed, " + std::to_string(1000 + 77 * N) + "\n";
            std::string Value = "%k" + Id;
            // A 64-bit value skips this because IR has no trunc or zext between equal widths.
            if (Bits != 64) {
                S += "  %n" + Id + " = " + (Bits < 64 ? "trunc" : "zext") + " i64 %k" + Id + " to " + IntTy + "\n";
                Value = "%n" + Id;
            }
            if (std::string(A.Type) != IntTy) {
                S += "  %t" + Id + " = bitcast " + IntTy + " " + Value + " to " + A.Type + "\n";
                Value = "%t" + Id;
            }
            S += "  store " + std::string(A.Type) + " " + Value + ", " + A.Type + "* %c" + Id + ", align " + Align +
                 "\n";
            continue;
        }
        S += "  %v" + Id + " = load " + A.Type + ", " + A.Type + "* %c" + Id + ", align " + Align + "\n";
        // Emitted even when the type is already an integer, since a bitcast to the same type is
        // valid. Each load thus has an %i<N> user, and after the pass its operand 0 is whatever
        // replaced the load.
        S += "  %i" + Id + " = bitcast " + A.Type + " %v" + Id + " to " + IntTy + "\n";
        std::string Word = "%i" + Id;
        // Both halves are xored into one word, so an error in either half of a 16-byte load
        // reaches the result.
        if (Bits == 128) {
            S += "  %h" + Id + " = lshr i128 %i" + Id + ", 64\n";
            S += "  %x" + Id + " = xor i128 %i" + Id + ", %h" + Id + "\n";
            S += "  %w" + Id + " = trunc i128 %x" + Id + " to i64\n";
            Word = "%w" + Id;
        } else if (Bits < 64) {
            S += "  %w" + Id + " = zext " + IntTy + " %i" + Id + " to i64\n";
            Word = "%w" + Id;
        }
        // Multiplying before adding makes the result depend on order: two loads that swapped their
        // values would give a different sum. It also gives each loaded value a use that ends in
        // the return value.
        S += "  %m" + Id + " = mul i64 " + Acc + ", 1000003\n";
        S += "  %acc" + Id + " = add i64 %m" + Id + ", " + Word + "\n";
        Acc = "%acc" + Id;
    }
    return S;
}

// @f does the accesses through %p and returns the loaded bits; @main calls
// it at byte 16 of a 64-byte buffer and folds in every word of the buffer
// afterwards, read with volatile loads that nothing collects.
std::string accessModule(const std::vector<Access> &Accesses)
{
    std::string Acc;
    std::string S = Prelude;
    S += "@buf = global [64 x i8] c\"";
    for (unsigned I = 0; I < 64; ++I) {
        char Hex[8];
        snprintf(Hex, sizeof(Hex), "\\%02X", (I * 37 + 11) & 0xFF);
        S += Hex;
    }
    S += "\", align 16\n";
    // Acc is passed to the last operator+ by reference and read only inside that call, after
    // accessLines has returned and filled it in. Copying it in the same expression would lose that
    // order.
    S += "define i64 @f(i8* noalias %p, i64 %seed) {\n" + accessLines(Accesses, Acc) + "  ret i64 " + Acc + "\n}\n";
    S += "define i64 @main() {\n  %r = call i64 @f(i8* getelementptr ([64 x i8], [64 x i8]* @buf, i64 0, i64 16), i64 "
         "6700417)\n";
    std::string Hash = "%r";
    // Eight words of eight bytes cover the whole buffer, including the bytes before %p and after
    // the last access, so a wide store that spills past its group changes the hash.
    for (unsigned W = 0; W < 8; ++W) {
        std::string Id = std::to_string(W);
        S += "  %b" + Id + " = getelementptr [64 x i8], [64 x i8]* @buf, i64 0, i64 " + std::to_string(8 * W) + "\n";
        S += "  %q" + Id + " = bitcast i8* %b" + Id + " to i64*\n";
        S += "  %o" + Id + " = load volatile i64, i64* %q" + Id + "\n";
        S += "  %s" + Id + " = mul i64 " + Hash + ", 31\n";
        S += "  %t" + Id + " = xor i64 %s" + Id + ", %o" + Id + "\n";
        Hash = "%t" + Id;
    }
    S += "  ret i64 " + Hash + "\n}\n";
    return S;
}

// Result of one run. M is null when the IR did not parse, and Run then keeps its defaults, so
// callers check both before looking further. M lives in the caller's context, which has to outlive
// it.
struct Vectorized {
    std::unique_ptr<Module> M;
    PassesRun Run;
};

// Parses IR, runs just this pass on it and checks that the intrinsic calls in the result are well
// formed. It returns the rewritten module for the caller to inspect or interpret.
Vectorized vectorize(LLVMContext &C, const std::string &IR)
{
    Vectorized R;
    R.M = parseIR(C, IR);
    if (!R.M)
        return R;
    // The pass requires TargetPassConfig, which LLVM can only build from a target machine, so a
    // run without one would not get as far as the pass.
    PassesTestTargetMachine TM;
    R.Run = runPasses(*R.M, {"VexaLoadStoreVectorizer"}, &TM);
    std::string Errors;
    raw_string_ostream OS(Errors);
    // True means the verifier found errors, as with LLVM's own verifyModule. Being an EXPECT, it
    // records the failure with the verifier's text and still hands the module back.
    EXPECT_FALSE(vexa::intrinsic::verifyModule(*R.M, &OS)) << OS.str();
    return R;
}

// The memory accesses of F in block order, as "load <4 x float> 4" (type,
// alignment) and "1555 <2 x float> @8" (overloaded type, offset operand).
std::string accessesOf(Function &F)
{
    // Fences, atomicrmw, cmpxchg and other calls are not printed, so an expected string can leave
    // them out even when the body has them. Each entry ends in "; ", the last one included, and
    // the expected strings must too.
    std::string S;
    raw_string_ostream OS(S);
    for (Instruction &I : instructions(F)) {
        if (auto *Load = dyn_cast<LoadInst>(&I)) {
            OS << "load " << *Load->getType() << " " << Load->getAlign().value() << "; ";
        } else if (auto *Store = dyn_cast<StoreInst>(&I)) {
            OS << "store " << *Store->getValueOperand()->getType() << " " << Store->getAlign().value() << "; ";
        } else if (auto *Call = dyn_cast<CallInst>(&I)) {
            // getCalledFunction is null for an indirect call, so F may contain direct calls only.
            vexa::intrinsic::ID Id = vexa::intrinsic::lookupIntrinsicID(Call->getCalledFunction()->getName());
            // The two intrinsics place their operands differently: the uniform load has its offset
            // in operand 1, the other has the offset in operand 0 and the stored value in operand
            // 1. Operands print with their type, so offset 8 reads "@i32 8".
            if (Id == vexa::intrinsic::drovane_ld_uniform)
                OS << "1518 " << *Call->getType() << " @" << *Call->getArgOperand(1) << "; ";
            else if (Id == vexa::intrinsic::drovane_move_to_fau)
                OS << "1555 " << *Call->getArgOperand(1)->getType() << " @" << *Call->getArgOperand(0) << "; ";
        }
    }
    return OS.str();
}

std::string typeName(Type *T)
{
    std::string S;
    raw_string_ostream OS(S);
    OS << *T;
    return OS.str();
}

// The pass, under a target machine for its pass configuration, reports no
// change and leaves the module as it was.
void expectUnchangedWithTarget(const std::string &IR)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, IR);
    ASSERT_TRUE(M);
    std::string Before;
    // The temporary stream flushes into the string when it is destroyed at the end of the
    // statement, so Before is complete before the pass runs.
    raw_string_ostream(Before) << *M;
    PassesTestTargetMachine TM;
    PassesRun Run = runPasses(*M, {"VexaLoadStoreVectorizer"}, &TM);
    EXPECT_TRUE(Run.Ok);
    EXPECT_FALSE(Run.Changed);
    std::string After;
    raw_string_ostream(After) << *M;
    EXPECT_EQ(After, Before);
}

// Just @f, without buffer or @main, for tests that read the rewritten IR and never execute it.
// Offsets are therefore not bound to the 64-byte buffer.
std::string fn(const std::vector<Access> &Accesses)
{
    std::string Acc;
    return std::string(Prelude) + "define i64 @f(i8* noalias %p, i64 %seed) {\n" + accessLines(Accesses, Acc) +
           "  ret i64 " + Acc + "\n}\n";
}

// Row type of both the shape table and the value table. The value table leaves Expected empty, and
// its test does not read it.
struct ShapeCase {
    const char *Name;
    std::vector<Access> Accesses;
    const char *Expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const ShapeCase &Case, std::ostream *OS)
{
    *OS << Case.Name;
}

// Wide pieces are at most 16 bytes here. Float loads at 0 and 8 become one 12-byte load that also
// reads the unused bytes 4 to 7; stores there stay apart, since a wide store would overwrite those
// bytes. In AlignmentFollowsThePieces, bytes 0 to 20 split into pieces at 0, 16 and 20. With 16
// known at the start, they get 16, 16 and 4. Seven bytes of stores need two pieces, six and one.
const ShapeCase ShapeCases[] = {
    {"FloatLoadsAtZeroToTwelve",
     {{'l', "float", 0, 4}, {'l', "float", 4, 4}, {'l', "float", 8, 4}, {'l', "float", 12, 4}},
     "load <4 x float> 4; "},
    {"EightFloatLoadsMakeTwoGroups",
     {{'l', "float", 0, 4},
      {'l', "float", 4, 4},
      {'l', "float", 8, 4},
      {'l', "float", 12, 4},
      {'l', "float", 16, 4},
      {'l', "float", 20, 4},
      {'l', "float", 24, 4},
      {'l', "float", 28, 4}},
     "load <4 x float> 4; load <4 x float> 4; "},
    {"LoadsAtZeroAndEightLoadTheGap", {{'l', "float", 0, 4}, {'l', "float", 8, 4}}, "load <3 x float> 4; "},
    {"LoadsAtZeroAndSixteenStay", {{'l', "float", 0, 4}, {'l', "float", 16, 4}}, "load float 4; load float 4; "},
    {"StoresAtZeroAndEightStay", {{'s', "float", 0, 4}, {'s', "float", 8, 4}}, "store float 4; store float 4; "},
    {"SixteenByteStores",
     {{'s', "i8", 0, 1},
      {'s', "i8", 1, 1},
      {'s', "i8", 2, 1},
      {'s', "i8", 3, 1},
      {'s', "i8", 4, 1},
      {'s', "i8", 5, 1},
      {'s', "i8", 6, 1},
      {'s', "i8", 7, 1},
      {'s', "i8", 8, 1},
      {'s', "i8", 9, 1},
      {'s', "i8", 10, 1},
      {'s', "i8", 11, 1},
      {'s', "i8", 12, 1},
      {'s', "i8", 13, 1},
      {'s', "i8", 14, 1},
      {'s', "i8", 15, 1}},
     "store <4 x i32> 1; "},
    {"SixByteStores",
     {{'s', "i8", 0, 1}, {'s', "i8", 1, 1}, {'s', "i8", 2, 1}, {'s', "i8", 3, 1}, {'s', "i8", 4, 1}, {'s', "i8", 5, 1}},
     "store <3 x i16> 1; "},
    {"SevenByteStores",
     {{'s', "i8", 0, 1},
      {'s', "i8", 1, 1},
      {'s', "i8", 2, 1},
      {'s', "i8", 3, 1},
      {'s', "i8", 4, 1},
      {'s', "i8", 5, 1},
      {'s', "i8", 6, 1}},
     "store <3 x i16> 1; store i8 1; "},
    {"EightByteStoresInWordUnits",
     {{'s', "i8", 0, 1},
      {'s', "i8", 1, 1},
      {'s', "i8", 2, 1},
      {'s', "i8", 3, 1},
      {'s', "i8", 4, 1},
      {'s', "i8", 5, 1},
      {'s', "i8", 6, 1},
      {'s', "i8", 7, 1}},
     "store <2 x i32> 1; "},
    {"FloatAndIntegerStoresMeetAsIntegers", {{'s', "float", 0, 4}, {'s', "i32", 4, 4}}, "store <2 x i32> 4; "},
    {"ByteVectorAndIntegerStores", {{'s', "<4 x i8>", 0, 4}, {'s', "i32", 4, 4}}, "store <2 x i32> 4; "},
    {"AlignmentFollowsThePieces",
     {{'l', "i8", 0, 16}, {'l', "<4 x i32>", 4, 4}, {'l', "i8", 20, 4}},
     "load <4 x i32> 16; load i32 16; load i8 4; "},
    {"EqualOffsetsShareAPiece",
     {{'l', "float", 0, 4}, {'l', "float", 0, 4}, {'l', "float", 4, 4}},
     "load <2 x float> 4; "},
    {"OverlappingLoads", {{'l', "<2 x float>", 0, 8}, {'l', "<2 x float>", 4, 4}}, "load <3 x float> 8; "},
    {"LoadReachingIntoTheNextBlock",
     {{'l', "float", 0, 4}, {'l', "<4 x float>", 8, 4}, {'l', "float", 24, 4}},
     "load <4 x float> 4; load <3 x float> 4; "},
    {"MisplacedLoadStartsAGroup", {{'l', "i32", 0, 4}, {'l', "i32", 6, 2}}, "load i32 4; load i32 2; "},
    {"NegativeOffsets",
     {{'l', "float", -8, 4}, {'l', "float", -4, 4}, {'l', "float", 0, 4}, {'l', "float", 4, 4}},
     "load <4 x float> 4; "},
};

// Runs on fn(), so what is compared is the list of accesses in the rewritten @f, not what it
// computes; the value suite covers that with the interpreter.
class PassesLoadStoreVectorizerShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(PassesLoadStoreVectorizerShapes, GroupsBecomeTheirPieces)
{
    LLVMContext C;
    Vectorized R = vectorize(C, fn(GetParam().Accesses));
    ASSERT_TRUE(R.M && R.Run.Ok);
    // Expected even for rows whose accesses end up as they were, such as loads at 0 and 16. A
    // reported change therefore does not prove that anything was merged, and the text comparison
    // has to decide.
    EXPECT_TRUE(R.Run.Changed);
    EXPECT_EQ(accessesOf(*R.M->getFunction("f")), GetParam().Expected);
}

// The case name becomes part of the test name, so it must be unique within its table and contain
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PassesLoadStoreVectorizerShapes, testing::ValuesIn(ShapeCases),
                         [](const testing::TestParamInfo<ShapeCase> &Info) { return Info.param.Name; });

// Memory and loaded values, before and after, in the interpreter.
const ShapeCase ValueCases[] = {
    {"GapsBetweenMixedLoads", {{'l', "float", 0, 4}, {'l', "float", 8, 4}, {'l', "i32", 12, 4}}, ""},
    {"OverlappingMixedLoads", {{'l', "<2 x float>", 0, 8}, {'l', "float", 4, 4}, {'l', "i64", 8, 8}}, ""},
    {"BytesOfAWordPiece",
     {{'l', "i8", 0, 1},
      {'l', "i8", 1, 1},
      {'l', "i8", 2, 1},
      {'l', "i8", 3, 1},
      {'l', "i8", 4, 1},
      {'l', "i8", 5, 1},
      {'l', "i8", 6, 1},
      {'l', "i8", 7, 1}},
     ""},
    {"PairAcrossTwoPieces",
     {{'l', "float", 0, 4}, {'l', "float", 4, 4}, {'l', "float", 8, 4}, {'l', "<2 x float>", 12, 4}},
     ""},
    {"WideLoadAcrossTwoPieces", {{'l', "float", 0, 4}, {'l', "<4 x float>", 8, 4}, {'l', "float", 24, 4}}, ""},
    {"ByteAndWideAndByte", {{'l', "i8", 0, 16}, {'l', "<4 x i32>", 4, 4}, {'l', "i8", 20, 4}}, ""},
    {"MixedStores",
     {{'s', "i8", 0, 1},
      {'s', "i8", 1, 1},
      {'s', "i16", 2, 2},
      {'s', "i32", 4, 4},
      {'s', "float", 8, 4},
      {'s', "<2 x i16>", 12, 4}},
     ""},
    {"EightByteStores",
     {{'s', "i8", 0, 1},
      {'s', "i8", 1, 1},
      {'s', "i8", 2, 1},
      {'s', "i8", 3, 1},
      {'s', "i8", 4, 1},
      {'s', "i8", 5, 1},
      {'s', "i8", 6, 1},
      {'s', "i8", 7, 1}},
     ""},
    {"WideAndNarrowStores",
     {{'s', "i64", 0, 8}, {'s', "i32", 8, 4}, {'s', "i16", 12, 2}, {'s', "i8", 14, 1}, {'s', "i8", 15, 1}},
     ""},
    {"StoresThenLoads",
     {{'s', "float", 0, 4},
      {'s', "float", 4, 4},
      {'s', "<2 x float>", 8, 8},
      {'l', "i32", 0, 4},
      {'l', "<2 x i16>", 4, 4},
      {'l', "i64", 8, 8}},
     ""},
    {"LaterStoreToTheSameWordWins", {{'s', "i32", 0, 4}, {'s', "i32", 4, 4}, {'s', "i32", 4, 4}}, ""},
    {"StoreBetweenLoadsOfItsWord",
     {{'l', "i32", 0, 4}, {'s', "i32", 4, 4}, {'l', "i32", 4, 4}, {'l', "i32", 8, 4}},
     ""},
    {"LoadsAroundStores",
     {{'l', "i32", 0, 4}, {'s', "i32", 8, 4}, {'l', "i32", 4, 4}, {'s', "i32", 12, 4}, {'l', "i32", 8, 4}},
     ""},
    {"NegativeOffsetStores", {{'s', "i32", -16, 4}, {'s', "float", -12, 4}, {'s', "<2 x i32>", -8, 8}}, ""},
    {"DoubleWords", {{'s', "i64", 0, 8}, {'s', "double", 8, 8}, {'l', "double", 0, 8}, {'l', "i64", 8, 8}}, ""},
    {"HalfWordLoads",
     {{'l', "i16", 0, 2}, {'l', "i16", 2, 2}, {'l', "i32", 4, 4}, {'l', "i16", 8, 2}, {'l', "<2 x i16>", 10, 2}},
     ""},
};

class PassesLoadStoreVectorizerValues : public testing::TestWithParam<ShapeCase> {};

// Runs the same module text twice, once untouched and once through the pass, and compares the i64
// that @main returns. That hash covers the loaded values and the final buffer, so it catches a
// wrong extraction, a wrong store and a wrong order between them.
TEST_P(PassesLoadStoreVectorizerValues, MemoryAndLoadedValuesStay)
{
    std::string IR = accessModule(GetParam().Accesses);
    LLVMContext Before;
    std::unique_ptr<Module> Original = parseIR(Before, IR);
    ASSERT_TRUE(Original);
    // Taken before the module is moved into interpret, after which Original is null.
    std::string AccessesBefore = accessesOf(*Original->getFunction("f"));
    GenericValue Expected = interpret(std::move(Original), "main");
    LLVMContext After;
    Vectorized R = vectorize(After, IR);
    ASSERT_TRUE(R.M && R.Run.Ok);
    EXPECT_TRUE(R.Run.Changed);
    // Without this check, a pass that left the function alone would satisfy the comparison below
    // trivially.
    EXPECT_NE(accessesOf(*R.M->getFunction("f")), AccessesBefore) << "nothing was rewritten";
    GenericValue Got = interpret(std::move(R.M), "main");
    EXPECT_EQ(Got.IntVal, Expected.IntVal);
}

INSTANTIATE_TEST_SUITE_P(Cases, PassesLoadStoreVectorizerValues, testing::ValuesIn(ValueCases),
                         [](const testing::TestParamInfo<ShapeCase> &Info) { return Info.param.Name; });

// Two same-key accesses of a kind with something between them.
struct CutCase {
    // Used as the test name suffix as well as for failure output.
    const char *Name;
    // Instruction lines for cutFunction, which supplies %p0, %p1, %q, %r, %r32, %u and %buf. Each
    // line needs its own newline, as "ret void" is appended directly.
    const char *Body;
    // True if the two accesses are expected to become one, which leaves one instruction fewer.
    bool Merged;
};

// Merged loads end up at the first load and merged stores at the last store. Between loads it
// therefore matters whether something may write the later load's address, and between stores
// whether something may read or write the earlier store's. A store to %p0 does not cut loads of
// %p0 and %p1, as the second load moves up past it without touching its word. One test below picks
// entry 6 by index, so new rows belong after it.
const CutCase CutCases[] = {
    {"FenceCutsLoads", "%a = load i32, i32* %p0\n  fence seq_cst\n  %b = load i32, i32* %p1\n", false},
    {"BarrierCutsLoads", "%a = load i32, i32* %p0\n  call void @llvm.drovane.1391()\n  %b = load i32, i32* %p1\n",
     false},
    {"WritingCallDoesNotCutLoads", "%a = load i32, i32* %p0\n  call void @writes(i8* %q)\n  %b = load i32, i32* %p1\n",
     true},
    {"MayAliasStoreCutsLoads", "%a = load i32, i32* %p0\n  store i8 1, i8* %q\n  %b = load i32, i32* %p1\n", false},
    {"NoAliasStoreDoesNotCutLoads", "%a = load i32, i32* %p0\n  store i8 1, i8* %r\n  %b = load i32, i32* %p1\n", true},
    {"StoreBehindTheLaterLoadDoesNotCut",
     "%a = load i32, i32* %p0\n  store i32 1, i32* %p0\n  %b = load i32, i32* %p1\n", true},
    {"AtomicOnTheLaterLoadCutsLoads",
     "%a = load i32, i32* %p0\n  %x = atomicrmw add i32* %p1, i32 1 seq_cst\n  %b = load i32, i32* %p1\n", false},
    {"CompareExchangeOnTheLaterLoadCutsLoads",
     "%a = load i32, i32* %p0\n  %x = cmpxchg i32* %p1, i32 0, i32 1 seq_cst seq_cst\n  %b = load i32, i32* %p1\n",
     false},
    {"AtomicElsewhereDoesNotCutLoads",
     "%a = load i32, i32* %p0\n  %x = atomicrmw add i32* %r32, i32 1 seq_cst\n  %b = load i32, i32* %p1\n", true},
    {"FenceCutsStores", "store i32 1, i32* %p0\n  fence seq_cst\n  store i32 2, i32* %p1\n", false},
    {"BarrierCutsStores", "store i32 1, i32* %p0\n  call void @llvm.drovane.1391()\n  store i32 2, i32* %p1\n", false},
    {"WritingCallDoesNotCutStores", "store i32 1, i32* %p0\n  call void @writes(i8* %q)\n  store i32 2, i32* %p1\n",
     true},
    {"MayAliasLoadCutsStores", "store i32 1, i32* %p0\n  %x = load i8, i8* %q\n  store i32 2, i32* %p1\n", false},
    {"NoAliasLoadDoesNotCutStores", "store i32 1, i32* %p0\n  %x = load i8, i8* %r\n  store i32 2, i32* %p1\n", true},
    {"AtomicOnTheEarlierStoreCutsStores",
     "store i32 1, i32* %p0\n  %x = atomicrmw add i32* %p0, i32 1 seq_cst\n  store i32 2, i32* %p1\n", false},
    {"BarrierDoesNotCutUniformLoads",
     "%a = call float @llvm.drovane.1518.f32(i32 %u, i32 0, i32 0)\n  call void @llvm.drovane.1391()\n"
     "  fence seq_cst\n  %b = call float @llvm.drovane.1518.f32(i32 %u, i32 4, i32 0)\n",
     true},
    {"BarrierDoesNotCutFauStores",
     "call void @llvm.drovane.1555.f32(i32 0, float 1.0, i64 %buf)\n  call void @llvm.drovane.1391()\n"
     "  call void @llvm.drovane.1555.f32(i32 4, float 2.0, i64 %buf)\n",
     true},
};

void PrintTo(const CutCase &Case, std::ostream *OS)
{
    *OS << Case.Name;
}

// %p1 lies one i32, four bytes, past %p0, so the pair is adjacent. %q has no noalias and may point
// at either word, while %r and %r32 are noalias and cannot overlap them; this is what separates
// the MayAlias rows from the NoAlias ones.
std::string cutFunction(const char *Body)
{
    return std::string(Prelude) +
           "define void @f(i32* %p0, i8* %q, i8* noalias %r, i32* noalias %r32, i32 %u, i64 %buf) {\n"
           "  %p1 = getelementptr i32, i32* %p0, i64 1\n  " +
           Body + "  ret void\n}\n";
}

class PassesLoadStoreVectorizerCuts : public testing::TestWithParam<CutCase> {};

// Only the number of instructions is compared, so the row's in-between instruction must survive in
// both outcomes.
TEST_P(PassesLoadStoreVectorizerCuts, WhatLiesBetweenDecides)
{
    LLVMContext C;
    // This copy is only counted and never run, because vectorize parses the text again for itself.
    std::unique_ptr<Module> Before = parseIR(C, cutFunction(GetParam().Body));
    ASSERT_TRUE(Before);
    // Fences and atomics are in neither count, and neither are the extracts that rebuild loaded
    // values. With two loads around a call the count is 3, and a merge leaves 2.
    unsigned Count = countInsts(*Before->getFunction("f"), [](Instruction &I) {
        return isa<LoadInst>(I) || isa<StoreInst>(I) || isa<CallInst>(I);
    });
    Vectorized R = vectorize(C, cutFunction(GetParam().Body));
    ASSERT_TRUE(R.M && R.Run.Ok);
    Function &F = *R.M->getFunction("f");
    unsigned After =
        countInsts(F, [](Instruction &I) { return isa<LoadInst>(I) || isa<StoreInst>(I) || isa<CallInst>(I); });
    EXPECT_EQ(After, GetParam().Merged ? Count - 1 : Count) << printed(&F);
}

INSTANTIATE_TEST_SUITE_P(Cases, PassesLoadStoreVectorizerCuts, testing::ValuesIn(CutCases),
                         [](const testing::TestParamInfo<CutCase> &Info) { return Info.param.Name; });

TEST(PassesLoadStoreVectorizer, AtomicKeepsTheLaterLoadBehindIt)
{
    LLVMContext C;
    // Entry 6 is the atomicrmw on %p1 between loads of %p0 and %p1.
    Vectorized R = vectorize(C, cutFunction(CutCases[6].Body));
    ASSERT_TRUE(R.M && R.Run.Ok);
    Function &F = *R.M->getFunction("f");
    Instruction *Atomic = nullptr;
    for (Instruction &I : instructions(F))
        if (isa<AtomicRMWInst>(I))
            Atomic = &I;
    ASSERT_NE(Atomic, nullptr);
    // The load of %p1 must still directly follow the atomic. Had it moved ahead, it would read the
    // word before the addition. The null-tolerant cast covers an atomic with nothing behind it.
    auto *Later = dyn_cast_or_null<LoadInst>(Atomic->getNextNode());
    ASSERT_NE(Later, nullptr) << printed(&F);
    EXPECT_EQ(Later->getPointerOperand(), findInst(F, "p1"));
}

// Same-key float loads (or stores) at offsets 0, 4, 8, ...
std::string sameKeyRun(char Kind, unsigned Count)
{
    // Each access is four bytes past the one before, so the whole run shares one key without gaps
    // and only a limit on chain length can split it.
    std::vector<Access> Accesses;
    for (unsigned I = 0; I < Count; ++I)
        Accesses.push_back({Kind, "float", static_cast<int>(4 * I), 4});
    return fn(Accesses);
}

TEST(PassesLoadStoreVectorizer, ChainsHoldAtMostAHundredAndOneAccesses)
{
    // Of 102 loads, the first 101 chain (25 groups of four and one alone);
    // the last one starts a chain of its own. Store chains grow from the
    // last store, so the first one is left alone.
    for (char Kind : {'l', 's'}) {
        SCOPED_TRACE(Kind);
        LLVMContext C;
        Vectorized R = vectorize(C, sameKeyRun(Kind, 102));
        ASSERT_TRUE(R.M && R.Run.Ok);
        Function &F = *R.M->getFunction("f");
        // Counts by the type loaded or stored; any other instruction leaves T null and is not
        // counted.
        auto OfType = [&](const char *Name) {
            return countInsts(F, [&](Instruction &I) {
                Type *T = nullptr;
                if (isa<LoadInst>(I))
                    T = I.getType();
                else if (auto *Store = dyn_cast<StoreInst>(&I))
                    T = Store->getValueOperand()->getType();
                return T != nullptr && typeName(T) == Name;
            });
        };
        EXPECT_EQ(OfType("<4 x float>"), 25u);
        EXPECT_EQ(OfType("float"), 2u);
        // This pins the limit exactly. With room for 102 accesses, the two left over after 25
        // groups would form a pair, and with room for only 100, the remaining two would pair up in
        // the next chain. At 101 they fall into different chains and both stay single.
        EXPECT_EQ(OfType("<2 x float>"), 0u);
    }
}

TEST(PassesLoadStoreVectorizer, PilotFunctionsChainWhateverLiesBetween)
{
    // Between the loads lie a store that may alias and a fence; between the stores lie a load that
    // may alias and a barrier. In an ordinary function each of these would cut the chain.
    const char *Body = "define void @f(i32* %p0, i8* %q) {\n  %p1 = getelementptr i32, i32* %p0, i64 1\n"
                       "  %a = load i32, i32* %p0\n  store i8 1, i8* %q\n  fence seq_cst\n"
                       "  %b = load i32, i32* %p1\n  store i32 %a, i32* %p0\n  %x = load i8, i8* %q\n"
                       "  call void @llvm.drovane.1391()\n  store i32 %b, i32* %p1\n  ret void\n}\n";
    // The same body runs with and without the pilot flag, so any difference in the result comes
    // from the function's metadata.
    for (bool Pilot : {false, true}) {
        SCOPED_TRACE(Pilot);
        PassesFixture Fx;
        std::unique_ptr<Module> M = parseIR(Fx.C, std::string(Prelude) + Body);
        ASSERT_TRUE(M);
        Function &F = *M->getFunction("f");
        auto *Record = Fx.make<vexa::VexaFunctionMetadata>();
        Record->fsha.flags = Pilot ? vexa::VexaPilotFunctionFlag : 0x1u;
        // The pass reads this metadata from the function, so it has to be attached before
        // runPasses. The next line confirms that the flag reads back as intended in both rounds.
        vexa::setFunctionMD(F, vexa::VexaFunctionMD::create(Fx.C, Record));
        EXPECT_EQ(vexa::vexa_is_pilot_function(F), Pilot);
        PassesTestTargetMachine TM;
        PassesRun Run = runPasses(*M, {"VexaLoadStoreVectorizer"}, &TM);
        ASSERT_TRUE(Run.Ok);
        EXPECT_EQ(Run.Changed, Pilot);
        // The strings also show placement: the wide load stands where the first load was, ahead of
        // the i8 store, and the wide store where the last store was, behind the i8 load.
        EXPECT_EQ(accessesOf(F), Pilot ? "load <2 x i32> 4; store i8 1; load i8 1; store <2 x i32> 4; "
                                       : "load i32 4; store i8 1; load i32 4; store i32 4; load i8 1; store i32 4; ");
    }
}

TEST(PassesLoadStoreVectorizer, StoreChainsGrowFromTheLastStore)
{
    // S2 writes S1's word: the chain from S2 stops at once, S1 and S0 form
    // the next one, and S2 stays behind their wide store.
    LLVMContext C;
    // Three stores but only two words: S0 writes %p0, and S1 and S2 both write %p1, with the
    // values 1, 2 and 3.
    Vectorized R = vectorize(C, std::string(Prelude) +
                                    "define void @f(i32* %p0) {\n  %p1 = getelementptr i32, i32* %p0, i64 1\n"
                                    "  store i32 1, i32* %p0\n  store i32 2, i32* %p1\n  store i32 3, i32* %p1\n"
                                    "  ret void\n}\n");
    ASSERT_TRUE(R.M && R.Run.Ok);
    Function &F = *R.M->getFunction("f");
    EXPECT_EQ(accessesOf(F), "store <2 x i32> 4; store i32 4; ");
    // The store of 3 has to be the last instruction before the return. If the wide store came
    // after it, %p1 would end up holding 2.
    auto *Last = cast<StoreInst>(F.getEntryBlock().getTerminator()->getPrevNode());
    EXPECT_TRUE(match(Last->getValueOperand(), m_SpecificInt(3)));
}

TEST(PassesLoadStoreVectorizer, AccessesThatAreNeverCollected)
{
    // Apart from the <2 x i8*> body, the rows with a shared key hold two accesses four bytes
    // apart, so only the property named above them keeps them from pairing. <8 x i1> is 8 bits in
    // total, but its elements are single bits. The last body shows that a chain does not reach
    // across a block boundary.
    const char *Bodies[] = {
        // volatile loads and stores
        "  %a = load volatile i32, i32* %p0\n  %b = load volatile i32, i32* %p1\n",
        "  store volatile i32 1, i32* %p0\n  store volatile i32 2, i32* %p1\n",
        // pointers and vectors of pointers
        "  %c0 = bitcast i32* %p0 to i8**\n  %c1 = bitcast i32* %p1 to i8**\n  %a = load i8*, i8** %c0\n"
        "  %b = load i8*, i8** %c1\n",
        "  %c0 = bitcast i32* %p0 to <2 x i8*>*\n  %a = load <2 x i8*>, <2 x i8*>* %c0\n  %b = load i32, i32* %p1\n",
        // no whole bytes
        "  %c0 = bitcast i32* %p0 to <8 x i1>*\n  %c1 = bitcast i32* %p1 to <8 x i1>*\n"
        "  %a = load <8 x i1>, <8 x i1>* %c0\n  %b = load <8 x i1>, <8 x i1>* %c1\n",
        // different keys, and one key in two blocks
        "  %a = load i32, i32* %p0\n  %b = load i32, i32* %q\n",
        "  %a = load i32, i32* %p0\n  br label %next\nnext:\n  %b = load i32, i32* %p1\n",
    };
    for (const char *Body : Bodies) {
        SCOPED_TRACE(Body);
        expectUnchangedWithTarget(std::string(Prelude) + "define void @f(i32* %p0, i32* %q) {\n" +
                                  "  %p1 = getelementptr i32, i32* %p0, i64 1\n" + Body + "  ret void\n}\n");
    }
}

// The input is a pair of loads that would otherwise become one <2 x float>, so the unchanged text
// shows that the option took effect.
TEST(PassesLoadStoreVectorizer, SkipOptionLeavesTheFunctionAndReportsAChange)
{
    LLVMContext C;
    std::string IR = fn({{'l', "float", 0, 4}, {'l', "float", 4, 4}});
    std::unique_ptr<Module> M = parseIR(C, IR);
    ASSERT_TRUE(M);
    std::string Before = printed(M->getFunction("f"));
    vexa::VexaBackendOptions &Options = vexa::vexa_backend_options();
    Options.SkipLoadStoreVectorizer.set(true);
    PassesTestTargetMachine TM;
    PassesRun Run = runPasses(*M, {"VexaLoadStoreVectorizer"}, &TM);
    // The options object is shared by the whole process, so it is reset before any check is made.
    // An ASSERT between the two set calls could return early and leave the pass disabled for later
    // tests.
    Options.SkipLoadStoreVectorizer.set(false);
    EXPECT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    EXPECT_EQ(printed(M->getFunction("f")), Before);
}

TEST(PassesLoadStoreVectorizer, UniformLoadAndFauStoreGroups)
{
    // Unlike plain loads, uniform loads at 0 and 8 stay apart instead of reading the gap. Calls
    // whose last operand differs, 7 against 8, do not join either. In the 12-then-8 row the calls
    // come in descending order, and the wide call still starts at the lowest offset, 8.
    const struct {
        const char *Name;
        const char *Body;
        const char *Expected;
    } Cases[] = {
        {"FourFloats",
         "  %a = call float @llvm.drovane.1518.f32(i32 %u, i32 0, i32 7)\n"
         "  %b = call float @llvm.drovane.1518.f32(i32 %u, i32 4, i32 7)\n"
         "  %c = call float @llvm.drovane.1518.f32(i32 %u, i32 8, i32 7)\n"
         "  %d = call float @llvm.drovane.1518.f32(i32 %u, i32 12, i32 7)\n",
         "1518 <4 x float> @i32 0; "},
        {"NoGap",
         "  %a = call float @llvm.drovane.1518.f32(i32 %u, i32 0, i32 7)\n"
         "  %b = call float @llvm.drovane.1518.f32(i32 %u, i32 8, i32 7)\n",
         "1518 float @i32 0; 1518 float @i32 8; "},
        {"OtherOperandTwo",
         "  %a = call float @llvm.drovane.1518.f32(i32 %u, i32 0, i32 7)\n"
         "  %b = call float @llvm.drovane.1518.f32(i32 %u, i32 4, i32 8)\n",
         "1518 float @i32 0; 1518 float @i32 4; "},
        {"FauFloatsAtEightAndTwelve",
         "  call void @llvm.drovane.1555.f32(i32 12, float 2.0, i64 %buf)\n"
         "  call void @llvm.drovane.1555.f32(i32 8, float 1.0, i64 %buf)\n",
         "1555 <2 x float> @i32 8; "},
        {"FauStoresAllowNoGap",
         "  call void @llvm.drovane.1555.f32(i32 0, float 2.0, i64 %buf)\n"
         "  call void @llvm.drovane.1555.f32(i32 8, float 1.0, i64 %buf)\n",
         "1555 float @i32 0; 1555 float @i32 8; "},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        LLVMContext C;
        Vectorized R =
            vectorize(C, std::string(Prelude) + "define void @f(i32 %u, i64 %buf) {\n" + Case.Body + "  ret void\n}\n");
        ASSERT_TRUE(R.M && R.Run.Ok);
        EXPECT_EQ(accessesOf(*R.M->getFunction("f")), Case.Expected);
    }
}

// The first call has nnan and the second has fast, which includes ninf. The merged call must have
// nnan without ninf, which shows that the flags are neither united nor taken from the second call.
TEST(PassesLoadStoreVectorizer, UniformLoadsKeepTheFirstCallsFastMathFlags)
{
    LLVMContext C;
    Vectorized R =
        vectorize(C, std::string(Prelude) + "define float @f(i32 %u) {\n"
                                            "  %a = call nnan float @llvm.drovane.1518.f32(i32 %u, i32 0, i32 0)\n"
                                            "  %b = call fast float @llvm.drovane.1518.f32(i32 %u, i32 4, i32 0)\n"
                                            "  %s = fadd float %a, %b\n  ret float %s\n}\n");
    ASSERT_TRUE(R.M && R.Run.Ok);
    Function &F = *R.M->getFunction("f");
    ASSERT_EQ(accessesOf(F), "1518 <2 x float> @i32 0; ");
    // The wide call takes the place of the first access, so it heads the block. The ASSERT above
    // guards this cast, which aborts on any other instruction.
    auto *Piece = cast<CallInst>(&F.getEntryBlock().front());
    EXPECT_TRUE(Piece->hasNoNaNs());
    EXPECT_FALSE(Piece->hasNoInfs());
}

// Checks the exact instructions that replace a load, found through the operand of its %i<N>
// bitcast or through the returned value.
TEST(PassesLoadStoreVectorizer, RebuiltValues)
{
    LLVMContext C;
    // A float among integers: element 2 of the <4 x i32> piece.
    Vectorized Float =
        vectorize(C, fn({{'l', "i32", 0, 4}, {'l', "i32", 4, 4}, {'l', "float", 8, 4}, {'l', "i32", 12, 4}}));
    ASSERT_TRUE(Float.M && Float.Run.Ok);
    Function &F = *Float.M->getFunction("f");
    Value *Piece = nullptr;
    // Offset 8 in a piece of 4-byte elements is element 8 / 4 = 2. That element is an i32, so a
    // bitcast turns it back into the float.
    EXPECT_TRUE(match(findInst(F, "i2")->getOperand(0), m_BitCast(m_ExtractElt(m_Value(Piece), m_SpecificInt(2)))))
        << printed(&F);
    EXPECT_TRUE(Piece != nullptr && isa<LoadInst>(Piece) && typeName(Piece->getType()) == "<4 x i32>");

    // Byte 5 of eight: part 1 of element 1 of the <2 x i32> piece.
    std::vector<Access> Bytes;
    for (int I = 0; I < 8; ++I)
        Bytes.push_back({'l', "i8", I, 1});
    Vectorized Byte = vectorize(C, fn(Bytes));
    ASSERT_TRUE(Byte.M && Byte.Run.Ok);
    Function &G = *Byte.M->getFunction("f");
    Value *Inner = nullptr;
    // Byte 5 is 1 * 4 + 1: element 1 of the piece is taken out, viewed as a vector of bytes, and
    // byte 1 of that is extracted. The little-endian layout makes lane 1 the byte at address 5.
    EXPECT_TRUE(match(findInst(G, "i5")->getOperand(0),
                      m_ExtractElt(m_BitCast(m_ExtractElt(m_Value(Inner), m_SpecificInt(1))), m_SpecificInt(1))))
        << printed(&G);
    EXPECT_TRUE(Inner != nullptr && isa<LoadInst>(Inner));

    // An i32 from a uniform-load piece of <8 x i16>: two lanes joined.
    Vectorized Uniform =
        vectorize(C, std::string(Prelude) + "define i32 @f(i32 %u) {\n"
                                            "  %a = call i16 @llvm.drovane.1518.i16(i32 %u, i32 0, i32 0)\n"
                                            "  %b = call i16 @llvm.drovane.1518.i16(i32 %u, i32 2, i32 0)\n"
                                            "  %c = call i32 @llvm.drovane.1518.i32(i32 %u, i32 4, i32 0)\n"
                                            "  %d = call i32 @llvm.drovane.1518.i32(i32 %u, i32 8, i32 0)\n"
                                            "  %e = call i32 @llvm.drovane.1518.i32(i32 %u, i32 12, i32 0)\n"
                                            "  %e16 = call i16 @llvm.drovane.1518.i16(i32 %u, i32 14, i32 0)\n"
                                            "  ret i32 %c\n}\n");
    ASSERT_TRUE(Uniform.M && Uniform.Run.Ok);
    Function &H = *Uniform.M->getFunction("f");
    // The accesses cover bytes 0 to 16 without a gap; the i32 at 12 and the i16 at 14 overlap and
    // share the last lanes.
    EXPECT_EQ(accessesOf(H), "1518 <8 x i16> @i32 0; ");
    Value *Lanes = nullptr;
    // %c starts at byte 4, so it covers 16-bit lanes 2 and 3, which go into lanes 0 and 1 of a
    // fresh vector that is then bitcast to i32. m_Deferred compares against the value bound
    // earlier in the same match; m_Specific would read Lanes while it is still null.
    EXPECT_TRUE(match(
        returned(H),
        m_BitCast(m_InsertElt(m_InsertElt(m_Undef(), m_ExtractElt(m_Value(Lanes), m_SpecificInt(2)), m_SpecificInt(0)),
                              m_ExtractElt(m_Deferred(Lanes), m_SpecificInt(3)), m_SpecificInt(1)))))
        << printed(&H);
}

// Calls computeChainKey directly on parsed IR without running the pass. Two accesses can share a
// chain only if their keys are equal; the constant part of the address goes into the byte offset
// instead.
TEST(PassesLoadStoreVectorizer, ChainKeysOfIndexedAddresses)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(
        C, std::string(Prelude) +
               "@g = global [16 x float] zeroinitializer\n"
               "define void @f(float* %P, i64 %X, [8 x float]* %A, i64 %arg, i8* %b) {\n"
               "  %x2 = add i64 %X, 2\n  %x3 = add i64 %X, 3\n"
               "  %g2 = getelementptr float, float* %P, i64 %x2\n  %l2 = load float, float* %g2\n"
               "  %g3 = getelementptr float, float* %P, i64 %x3\n  %l3 = load float, float* %g3\n"
               "  %g4 = getelementptr [8 x float], [8 x float]* %A, i64 0, i64 %x3\n  %l4 = load float, float* %g4\n"
               "  %g5 = getelementptr float, float* %P, i64 %arg\n  %l5 = load float, float* %g5\n"
               "  %g6 = getelementptr float, float* %g3, i64 2\n  %l6 = load float, float* %g6\n"
               "  %b7 = getelementptr i8, i8* %b, i64 12\n  %c7 = bitcast i8* %b7 to float*\n"
               "  %g7 = getelementptr float, float* %c7, i64 -1\n  %l7 = load float, float* %g7\n"
               "  %l8 = load float, float* getelementptr inbounds ([16 x float], [16 x float]* @g, i64 0, i64 5)\n"
               "  %g9 = getelementptr [8 x float], [8 x float]* %A, i64 1, i64 2\n  %l9 = load float, float* %g9\n"
               "  %x10 = add i64 %X, 1\n  %g10 = getelementptr float, float* %P, i64 %x10\n"
               "  %l10 = call float @llvm.drovane.1518.f32(i32 7, i32 20, i32 0)\n"
               "  call void @llvm.drovane.1555.f32(i32 -4, float 1.0, i64 9)\n"
               "  ret void\n}\n");
    ASSERT_TRUE(M);
    Function &F = *M->getFunction("f");
    const DataLayout &DL = M->getDataLayout();
    // The key is returned and the byte offset comes back through the reference. A failed
    // computation is recorded but does not stop the test.
    auto keyOf = [&](Instruction *I, int64_t &Offset) {
        vexa::ChainKey Key;
        EXPECT_TRUE(vexa::computeChainKey(*I, DL, Key, Offset));
        return Key;
    };
    Value *P = F.getArg(0), *X = F.getArg(1), *A = F.getArg(2);
    int64_t O2, O3, O4, O5, O6, O7, O8, O9;
    // The constant in each index sum is scaled by the 4-byte float: X + 2 gives 8 and X + 3 gives
    // 12. What remains is %P and X for both, so the keys match. Key slots that are not used stay
    // null.
    vexa::ChainKey K2 = keyOf(findInst(F, "l2"), O2), K3 = keyOf(findInst(F, "l3"), O3);
    EXPECT_TRUE(K2 == K3);
    EXPECT_EQ(K2.Values[0], P);
    EXPECT_EQ(K2.Values[1], X);
    EXPECT_EQ(K2.Values[2], nullptr);
    EXPECT_EQ(O2, 8);
    EXPECT_EQ(O3, 12);
    // Both indices of the array address get a slot of their own, the leading zero included, so the
    // key is %A, 0, X and the offset is again 3 * 4 = 12.
    vexa::ChainKey K4 = keyOf(findInst(F, "l4"), O4);
    EXPECT_EQ(K4.Values[0], A);
    EXPECT_TRUE(match(K4.Values[1], m_ZeroInt()));
    EXPECT_EQ(K4.Values[2], X);
    EXPECT_EQ(O4, 12);
    // An argument index: the getelementptr itself is the base.
    vexa::ChainKey K5 = keyOf(findInst(F, "l5"), O5);
    EXPECT_EQ(K5.Values[0], findInst(F, "g5"));
    EXPECT_EQ(K5.Values[1], nullptr);
    EXPECT_EQ(O5, 0);
    // A constant step off an indexed address joins its key.
    vexa::ChainKey K6 = keyOf(findInst(F, "l6"), O6);
    EXPECT_TRUE(K6 == K3);
    // The 12 bytes from X + 3 plus two more floats, 12 + 8.
    EXPECT_EQ(O6, 20);
    // The walk goes through the bitcast and adds steps of different element types in bytes: 12 i8
    // forward and one float back leave 8 from %b.
    vexa::ChainKey K7 = keyOf(findInst(F, "l7"), O7);
    EXPECT_EQ(K7.Values[0], F.getArg(4));
    EXPECT_EQ(O7, 8);
    // Here the address is a constant expression rather than an instruction. It is in bounds, so it
    // is stripped down to @g with 5 * 4 = 20.
    vexa::ChainKey K8 = keyOf(findInst(F, "l8"), O8);
    EXPECT_EQ(K8.Values[0], M->getGlobalVariable("g"));
    EXPECT_EQ(O8, 20);
    // Constant indices past the first of a getelementptr not in bounds are
    // not stripped.
    vexa::ChainKey K9 = keyOf(findInst(F, "l9"), O9);
    EXPECT_EQ(K9.Values[0], findInst(F, "g9"));
    EXPECT_EQ(O9, 0);
    int64_t O10, O11;
    // For intrinsics the key holds the operand that names the source or target: operand 0 for the
    // uniform load, operand 2 for the 1555 call. The constant offset operand is used as it is, in
    // bytes.
    vexa::ChainKey K10 = keyOf(findInst(F, "l10"), O10);
    EXPECT_TRUE(match(K10.Values[0], m_SpecificInt(7)));
    EXPECT_EQ(O10, 20);
    // The 1555 call returns void and has no name to look up, so it is reached as the instruction
    // after %l10.
    Instruction *Fau = findInst(F, "l10")->getNextNode();
    vexa::ChainKey K11 = keyOf(Fau, O11);
    EXPECT_TRUE(match(K11.Values[0], m_SpecificInt(9)));
    // The i32 offset is sign-extended; zero extension would give 4294967292.
    EXPECT_EQ(O11, -4);
    vexa::ChainKey None;
    int64_t Unused;
    // An add accesses no memory, so there is no key for it and the call returns false.
    EXPECT_FALSE(vexa::computeChainKey(*findInst(F, "x2"), DL, None, Unused));
}

TEST(PassesLoadStoreVectorizer, AnalysesAndRegistration)
{
    // The factory returns a raw pointer. No pass manager takes it over here, so the test owns and
    // deletes it.
    std::unique_ptr<Pass> P(vexa::createVexaLoadStoreVectorizerPass());
    EXPECT_EQ(P->getPassKind(), PT_Function);
    EXPECT_EQ(P->getPassName(), "");
    AnalysisUsage AU;
    P->getAnalysisUsage(AU);
    // An ASSERT, because the next lines index the set. They also fix the order in which the pass
    // asks for its analyses.
    ASSERT_EQ(AU.getRequiredSet().size(), 3u);
    EXPECT_EQ(AU.getRequiredSet()[0], &AAResultsWrapperPass::ID);
    EXPECT_EQ(AU.getRequiredSet()[1], &TargetPassConfig::ID);
    EXPECT_EQ(AU.getRequiredSet()[2], &TargetTransformInfoWrapperPass::ID);
    // Keeping the CFG keeps the analyses registered as CFG-only.
    const AnalysisUsage::VectorType &Kept = AU.getPreservedSet();
    EXPECT_NE(std::find(Kept.begin(), Kept.end(), &DominatorTreeWrapperPass::ID), Kept.end());
}

} // namespace
