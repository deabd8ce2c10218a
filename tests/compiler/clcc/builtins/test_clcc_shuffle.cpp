// shuffle and shuffle2: the permute form on a GPU with the permute
// instruction, checked by its calls, chunk codes, source words, selectors
// and joins; the element form where the permute does not fit, and its
// values folded over edge masks against a C++ reference.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/clcc/builtins/clcc_rewrite_fixture.h"

namespace {

// Runs the shuffle and shuffle2 rewriting on small generated modules and checks which of two forms
// comes out. Each test builds IR text, parses it, calls rewrite_on with the permute feature on or
// off, and then inspects the function that is left. The permute test keeps the mask a parameter
// and makes the sources constants, so each permute call shows which source lanes it takes. The
// value test makes the mask constant too, so that after the rewriting and then fold the whole
// result is a constant to compare with C++ arithmetic. lanes_of and is_join read those results
// back.
class ClccShuffleTest : public clcc_test::RewriteFixture {
  protected:
    // The rewriting of the optimisation pipeline on a GPU with or without
    // the permute instruction.
    bool rewrite_on(llvm::Module &module, bool permute)
    {
        // The feature has to be set before the device is constructed from this object. The result
        // is true when the pass reports a change, that is, when it does not preserve all analyses.
        clcc::target_creation creation;
        hwfeat_set_feature(creation.features, hwfeat_feature_index("ISA_implements_instruction_permute"), permute);
        clcc::target_config device(creation, false);
        clcc::clcc_rewrite_trivial_bifs_pass pass(&device, false);
        llvm::ModuleAnalysisManager analyses;
        return !pass.run(module, analyses).areAllPreserved();
    }

    // Collects the calls in k whose callee name looks up to intrinsic 1558 or 1559. They come in
    // instruction order, which the permute test relies on to match call i to a chunk and a word.
    // The callee is read without a null check, so k may hold direct calls only.
    static std::vector<llvm::CallInst *> permutes(llvm::Module &module)
    {
        std::vector<llvm::CallInst *> calls;
        for (llvm::Instruction &instruction : llvm::instructions(*module.getFunction("k")))
            if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction)) {
                const unsigned id = vexa::intrinsic::lookupIntrinsicID(call->getCalledFunction()->getName());
                if (id == 1558 || id == 1559)
                    calls.push_back(call);
            }
        return calls;
    }

    // Adds the comparison itself, 0 or 1, for each instruction of k. An instruction without uses
    // counts as well, so the expected numbers are exact.
    static unsigned count_opcode(llvm::Module &module, unsigned opcode)
    {
        unsigned n = 0;
        for (llvm::Instruction &instruction : llvm::instructions(*module.getFunction("k")))
            n += instruction.getOpcode() == opcode;
        return n;
    }
};

// A constant vector's lanes, -1 for an undefined one.
std::vector<int64_t> lanes_of(llvm::Value *value)
{
    std::vector<int64_t> lanes;
    auto *constant = llvm::dyn_cast<llvm::Constant>(value);
    auto *type = llvm::dyn_cast<llvm::FixedVectorType>(value->getType());
    // A value that is no constant, or no fixed vector, gives an empty list, which differs from any
    // expected list with lanes in it.
    if (constant == nullptr || type == nullptr)
        return lanes;
    for (unsigned i = 0; i < type->getNumElements(); i++) {
        // Lanes are sign-extended, so an i8 lane of 255 would also read as -1 and look undefined.
        // The sources here stay clear of that: their largest lane is 116, which fits a signed i8.
        auto *lane = llvm::dyn_cast_or_null<llvm::ConstantInt>(constant->getAggregateElement(i));
        lanes.push_back(lane != nullptr ? lane->getSExtValue() : -1);
    }
    return lanes;
}

// Whether `value` is a join: a concatenation of two word results (or of
// two joins).
bool is_join(const llvm::Value *value)
{
    // The leaves must be Or instructions, also where a word needs a single permute. A shuffle with
    // a constant, undefined or parameter operand fails the test, which keeps the shuffles that
    // pick mask lanes out of the join count.
    const auto *shuffle = llvm::dyn_cast<llvm::ShuffleVectorInst>(value);
    if (shuffle == nullptr)
        return false;
    for (const llvm::Value *operand : {shuffle->getOperand(0), shuffle->getOperand(1)}) {
        const auto *instruction = llvm::dyn_cast<llvm::Instruction>(operand);
        if (instruction == nullptr || (instruction->getOpcode() != llvm::Instruction::Or && !is_join(instruction)))
            return false;
    }
    return true;
}

// Checks the permute form row by row. A word is 32 bits, so it holds four i8 or two i16 lanes, and
// a chunk is two source words. Every result word takes one call for each chunk: shuffle2 on 16 i8
// lanes has 32 source lanes in 4 chunks and 16 result lanes in 4 words, so 16 calls.
TEST_F(ClccShuffleTest, PermuteFormCallsAndChunkCodes)
{
    const struct {
        const char *declaration; // result, name, parameters
        // Here n counts the lanes of one source and mask_lanes those of the mask, which are also
        // the lanes of the result. The two may differ, as in the row with 8 source lanes and 16
        // mask lanes.
        unsigned bits, n, inputs, mask_lanes;
        std::vector<unsigned> codes; // the chunk codes of one result word
        // The mask's lanes divided by the lanes of a word, rounded up: 16 lanes of i8 make 4
        // words, and 2 lanes of i8 still take 1.
        unsigned words;
        unsigned bound; // the selector's AND, 0 for none
        // Joining w words pairwise takes w - 1 joins: 4 words need two joins of words and one join
        // of those, so 3.
        unsigned joins;
    } cases[] = {
        {"<4 x i8> @_Z7shuffleDv4_cDv4_h(<4 x i8>, <4 x i8>)", 8, 4, 1, 4, {0}, 1, 3, 0},
        {"<2 x i8> @_Z8shuffle2Dv2_cS_Dv2_h(<2 x i8>, <2 x i8>, <2 x i8>)", 8, 2, 2, 2, {1}, 1, 3, 0},
        {"<16 x i8> @_Z8shuffle2Dv16_hS_S_(<16 x i8>, <16 x i8>, <16 x i8>)", 8, 16, 2, 16, {4, 5, 6, 7}, 4, 0, 3},
        {"<16 x i8> @_Z7shuffleDv8_cDv16_h(<8 x i8>, <16 x i8>)", 8, 8, 1, 16, {1}, 4, 0, 3},
        {"<8 x i16> @_Z7shuffleDv8_sDv8_t(<8 x i16>, <8 x i16>)", 16, 8, 1, 8, {2, 3}, 4, 0, 3},
        {"<2 x i16> @_Z8shuffle2Dv2_sS_Dv2_t(<2 x i16>, <2 x i16>, <2 x i16>)", 16, 2, 2, 2, {2, 3}, 1, 3, 0},
        {"<4 x i16> @_Z8shuffle2Dv4_tS_Dv4_t(<4 x i16>, <4 x i16>, <4 x i16>)", 16, 4, 2, 4, {2, 3}, 2, 0, 1},
    };
    for (const auto &c : cases) {
        // Constant sources x = 1, 2, ... and y = 101, 102, ...: the words
        // each call takes fold to constants that show which lanes they are.
        const std::string element = "i" + std::to_string(c.bits);
        const std::string source = "<" + std::to_string(c.n) + " x " + element + ">";
        const std::string mask = "<" + std::to_string(c.mask_lanes) + " x " + element + ">";
        const std::string declaration = c.declaration;
        // Cuts the row's declaration into its result type, before " @", and its callee, from the @
        // up to the first parenthesis, so that the call in k cannot disagree with the declaration.
        const std::string result = declaration.substr(0, declaration.find(" @"));
        const std::string callee =
            declaration.substr(declaration.find('@'), declaration.find('(') - declaration.find('@'));
        std::string x = source + " <", y = source + " <";
        for (unsigned i = 0; i < c.n; i++) {
            x += (i > 0 ? ", " : "") + element + " " + std::to_string(i + 1);
            y += (i > 0 ? ", " : "") + element + " " + std::to_string(i + 101);
        }
        x += ">";
        y += ">";
        // The mask is the only parameter of k. The selectors computed from it therefore remain
        // instructions, while anything computed from the sources alone can fold.
        const std::string ir = "declare " + declaration + "\ndefine " + result + " @k(" + mask +
                               " %m) {\n  %r = call " + result + " " + callee + "(" + x + ", " +
                               (c.inputs == 2 ? y + ", " : "") + mask + " %m)\n  ret " + result + " %r\n}\n";
        auto module = parse(ir.c_str());
        ASSERT_NE(module, nullptr) << ir;
        ASSERT_TRUE(rewrite_on(*module, true)) << declaration;
        // No call to a mangled name may be left, so the built-in was replaced and not just added
        // to.
        EXPECT_EQ(count_calls(*module, "_Z"), 0u);
        std::vector<llvm::CallInst *> calls = permutes(*module);
        ASSERT_EQ(calls.size(), c.codes.size() * c.words) << declaration;
        // The sources as the words see them: x then y (or undefined), made
        // a chunk's four lanes first when shorter.
        std::vector<int64_t> all;
        for (unsigned i = 0; i < c.n; i++)
            all.push_back(i + 1);
        for (unsigned i = 0; i < c.n; i++)
            all.push_back(c.inputs == 2 ? i + 101 : -1);
        // Lanes in one 32-bit word, so 2 * e is the number of lanes in a chunk.
        const unsigned e = c.bits == 8 ? 4 : 2;
        // Sources shorter than a chunk are first made four lanes wide. For two-lane sources x = 1,
        // 2 and y = 101, 102 the first four lanes are 1, 2, 101, 102, and y follows once more at
        // lanes 4 and 5. A single four-lane source keeps 1 to 4 and gets four undefined lanes.
        if (c.n < 2 * e) {
            std::vector<int64_t> widened(all.begin(), all.begin() + 4);
            widened.resize(c.n < 4 ? 4 + c.n : 8, -1);
            for (unsigned i = 0; i < c.n && c.n < 4; i++)
                widened[4 + i] = all[c.n + i];
            all = widened;
        }
        // Fits the list to whole chunks. It grows with undefined lanes where the sources end
        // early, and it shrinks for a single source: 8 lanes of i16 were listed with 8 undefined
        // ones, and 2 chunks of 4 lanes keep just the first 8.
        all.resize(c.codes.size() * 2 * e, -1);
        for (size_t i = 0; i < calls.size(); i++) {
            llvm::CallInst *call = calls[i];
            // The calls of one result word stand together, one for each chunk in code order, so
            // the remainder is the chunk. With 2 codes, calls 0 and 1 make the first word and
            // calls 2 and 3 the second.
            const size_t j = i % c.codes.size();
            auto *code = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0));
            ASSERT_NE(code, nullptr);
            EXPECT_EQ(code->getZExtValue(), c.codes[j]) << declaration << " call " << i;
            // Chunk j's two words, in order.
            std::vector<int64_t> words = lanes_of(call->getArgOperand(2));
            const std::vector<int64_t> second = lanes_of(call->getArgOperand(3));
            words.insert(words.end(), second.begin(), second.end());
            // Chunk j covers lanes j * 2e up to (j + 1) * 2e. For i16 and j = 1 these are lanes 4
            // to 7, two from each word argument.
            EXPECT_EQ(words, std::vector<int64_t>(all.begin() + j * 2 * e, all.begin() + (j + 1) * 2 * e))
                << declaration << " call " << i;
            auto *selector = llvm::dyn_cast<llvm::Instruction>(call->getArgOperand(1));
            ASSERT_NE(selector, nullptr);
            // The rows with a bound have four source lanes in total, so the bound is 3. The AND
            // has the e lanes of a full word even when the mask has only two. In the other rows
            // the selector is directly the shuffle that takes the word's lanes from the mask, with
            // no AND on top.
            if (c.bound != 0) {
                ASSERT_EQ(selector->getOpcode(), llvm::Instruction::And) << declaration;
                EXPECT_EQ(lanes_of(selector->getOperand(1)), std::vector<int64_t>(e, c.bound)) << declaration;
            } else {
                EXPECT_EQ(selector->getOpcode(), llvm::Instruction::ShuffleVector) << declaration;
            }
        }
        // The word joins, and the result narrowed back to a two-lane mask.
        unsigned joins = 0;
        for (llvm::Instruction &instruction : llvm::instructions(*module->getFunction("k")))
            joins += is_join(&instruction);
        EXPECT_EQ(joins, c.joins) << declaration;
        llvm::Value *returned_value =
            llvm::cast<llvm::ReturnInst>(module->getFunction("k")->back().getTerminator())->getReturnValue();
        // A two-lane i8 mask fills half a word, so the four-lane result is cut to its lanes 0 and
        // 1. A two-lane i16 mask fills its word and needs no cut.
        if (c.mask_lanes < e) {
            auto *narrowed = llvm::dyn_cast<llvm::ShuffleVectorInst>(returned_value);
            ASSERT_NE(narrowed, nullptr);
            EXPECT_EQ(narrowed->getShuffleMask(), llvm::ArrayRef<int>({0, 1}));
        } else if (c.joins > 0) {
            EXPECT_TRUE(is_join(returned_value)) << declaration;
        }
    }
}

// The first three rows have the permute feature but types that do not use it: 16 lanes of i16 from
// two sources, three lanes, and 32-bit elements. The last row uses a built-in that the permute
// test does rewrite to permutes, so there only the feature differs.
TEST_F(ClccShuffleTest, ElementFormWherePermuteDoesNotFit)
{
    const struct {
        const char *ir;
        bool permute;
        unsigned lanes;
    } cases[] = {
        {"declare <16 x i16> @_Z8shuffle2Dv16_sS_Dv16_t(<16 x i16>, <16 x i16>, <16 x i16>)\n"
         "define <16 x i16> @k(<16 x i16> %x, <16 x i16> %y, <16 x i16> %m) {\n"
         "  %r = call <16 x i16> @_Z8shuffle2Dv16_sS_Dv16_t(<16 x i16> %x, <16 x i16> %y, <16 x i16> %m)\n"
         "  ret <16 x i16> %r\n}\n",
         true, 16},
        {"declare <3 x i8> @_Z7shuffleDv3_cDv3_h(<3 x i8>, <3 x i8>)\n"
         "define <3 x i8> @k(<3 x i8> %x, <3 x i8> %m) {\n"
         "  %r = call <3 x i8> @_Z7shuffleDv3_cDv3_h(<3 x i8> %x, <3 x i8> %m)\n"
         "  ret <3 x i8> %r\n}\n",
         true, 3},
        {"declare <8 x float> @_Z7shuffleDv4_fDv8_j(<4 x float>, <8 x i32>)\n"
         "define <8 x float> @k(<4 x float> %x, <8 x i32> %m) {\n"
         "  %r = call <8 x float> @_Z7shuffleDv4_fDv8_j(<4 x float> %x, <8 x i32> %m)\n"
         "  ret <8 x float> %r\n}\n",
         true, 8},
        {"declare <4 x i8> @_Z7shuffleDv4_cDv4_h(<4 x i8>, <4 x i8>)\n"
         "define <4 x i8> @k(<4 x i8> %x, <4 x i8> %m) {\n"
         "  %r = call <4 x i8> @_Z7shuffleDv4_cDv4_h(<4 x i8> %x, <4 x i8> %m)\n"
         "  ret <4 x i8> %r\n}\n",
         false, 4},
    };
    for (const auto &c : cases) {
        auto module = parse(c.ir);
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(rewrite_on(*module, c.permute)) << c.ir;
        EXPECT_EQ(count_calls(*module, "_Z"), 0u);
        EXPECT_TRUE(permutes(*module).empty()) << c.ir;
        // Two extracts for each result lane, one reading the index from the mask and one reading
        // the element. With 16 lanes that makes 32 extracts and 16 inserts, also when there are
        // two sources. The single AND bounds the whole mask vector at once.
        EXPECT_EQ(count_opcode(*module, llvm::Instruction::ExtractElement), 2 * c.lanes) << c.ir;
        EXPECT_EQ(count_opcode(*module, llvm::Instruction::InsertElement), c.lanes) << c.ir;
        EXPECT_EQ(count_opcode(*module, llvm::Instruction::And), 1u) << c.ir;
    }
    // The float4 source's mask lanes are ANDed with 3.
    auto module = parse(cases[2].ir);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(rewrite_on(*module, true));
    // The bound follows the source and not the mask: eight mask lanes index four floats, so each
    // lane is ANDed with 3 and not with 7.
    EXPECT_NE(body(*module, "k").find("and <8 x i32> %m, <i32 3, i32 3, i32 3, i32 3, i32 3, i32 3, i32 3, i32 3>"),
              std::string::npos)
        << body(*module, "k");
}

// Puts one function per row into a single module and compares the folded results with C++. The
// device has no permute, so the element form is used and constant sources and masks leave ordinary
// vector operations that fold.
TEST_F(ClccShuffleTest, ElementFormValuesOverEdgeMasks)
{
    const struct {
        unsigned bits, n, inputs;
        // The indices as unsigned values; the length also sets the result's lanes. Each row needs
        // its own mix of bits, n, inputs and mask length, because it declares its callee and the
        // IR parser rejects a second declaration of the same name.
        std::vector<uint64_t> mask;
    } cases[] = {
        {32, 4, 1, {3, 0xFFFFFFFF, 1, 4}},
        {32, 4, 1, {7, 6, 5, 4, 3, 2, 1, 0}},
        {8, 16, 2, {0, 255, 31, 32, 16, 15, 200, 17, 1, 2, 3, 4, 5, 6, 7, 8}},
        {16, 2, 2, {0, 1, 2, 3}},
        {16, 2, 2, {0xFFFF, 4}},
        {64, 8, 1, {0xFFFFFFFFFFFFFFFF, 8}},
        {64, 8, 2, {15, 16, 7, 8}},
        {8, 2, 1, {2, 3, 255, 254}},
    };
    std::string ir;
    size_t index = 0;
    for (const auto &c : cases) {
        const std::string element = "i" + std::to_string(c.bits);
        const std::string code = c.bits == 8 ? "c" : c.bits == 16 ? "s" : c.bits == 32 ? "i" : "l";
        const std::string mask_code = c.bits == 8 ? "h" : c.bits == 16 ? "t" : c.bits == 32 ? "j" : "m";
        const std::string source = "<" + std::to_string(c.n) + " x " + element + ">";
        const std::string mask = "<" + std::to_string(c.mask.size()) + " x " + element + ">";
        const std::string name = c.inputs == 1 ? "7shuffle" : "8shuffle2";
        // The sources are signed and the mask is unsigned, so the mask type is always spelled out,
        // while a second source is the substitution S_. Two sources of 16 chars give
        // _Z8shuffle2Dv16_cS_Dv16_h.
        const std::string mangled = "_Z" + name + "Dv" + std::to_string(c.n) + "_" + code +
                                    (c.inputs == 2 ? "S_" : "") + "Dv" + std::to_string(c.mask.size()) + "_" +
                                    mask_code;
        std::string x = source + " <", y = source + " <", m = mask + " <";
        for (unsigned i = 0; i < c.n; i++) {
            x += (i > 0 ? ", " : "") + element + " " + std::to_string(i + 1);
            y += (i > 0 ? ", " : "") + element + " " + std::to_string(i + 101);
        }
        for (size_t i = 0; i < c.mask.size(); i++)
            m += (i > 0 ? ", " : "") + element + " " + std::to_string(static_cast<int64_t>(c.mask[i]));
        x += ">";
        y += ">";
        m += ">";
        const std::string params = source + (c.inputs == 2 ? ", " + source : "") + ", " + mask;
        ir += "declare " + std::string("<") + std::to_string(c.mask.size()) + " x " + element + "> @" + mangled + "(" +
              params + ")\n";
        ir += "define <" + std::to_string(c.mask.size()) + " x " + element + "> @f" + std::to_string(index++) +
              "() {\n  %r = call <" + std::to_string(c.mask.size()) + " x " + element + "> @" + mangled + "(" + x +
              ", " + (c.inputs == 2 ? y + ", " : "") + m + ")\n  ret <" + std::to_string(c.mask.size()) + " x " +
              element + "> %r\n}\n";
    }
    auto module = parse(ir.c_str());
    ASSERT_NE(module, nullptr) << ir;
    ASSERT_TRUE(rewrite_on(*module, false));
    fold(*module);
    index = 0;
    for (const auto &c : cases) {
        const std::string function = "f" + std::to_string(index++);
        llvm::Constant *value = returned(*module, function);
        ASSERT_NE(value, nullptr) << function;
        // Lanes index x then y; an index past them wraps by the lanes'
        // power of two, so an all-ones lane reads the last element.
        const uint64_t wrap = c.n * c.inputs - 1;
        std::vector<int64_t> expected;
        for (uint64_t lane : c.mask) {
            const uint64_t k = lane & wrap;
            expected.push_back(k < c.n ? static_cast<int64_t>(k + 1) : static_cast<int64_t>(k - c.n + 101));
        }
        EXPECT_EQ(lanes_of(value), expected) << function;
    }
}

} // namespace
