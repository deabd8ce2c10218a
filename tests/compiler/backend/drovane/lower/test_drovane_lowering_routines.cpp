// The value routines the Drovane lowerings share, the lanes per word, the
// blend descriptor of a symbol and the texture word's opcode choice.

#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_routines.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "tests/compiler/backend/drovane/drovane_dag_values.h"

#include <gtest/gtest.h>

#include <string>

using namespace llvm;

namespace {

// Gives the tests the Drovane lowering object next to the fixture's named values. A test builds
// opaque values with names, runs a routine on them and compares the printed tree of the result, so
// a wrapper too many or an operand in the wrong place shows up as a different string.
struct RoutineValues : DrovaneDagValues {
    const DrovaneTargetLowering &TL() const { return *TM->getSubtargetImpl()->getTargetLowering(); }
};

TEST(DrovaneLoweringRoutines, ReinterpretAndPack)
{
    RoutineValues V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue X = V.opaque(MVT::i32, "x");
    SDValue H = V.opaque(MVT::v2i16, "h");
    // When the type already matches, the input itself comes back with no node around it.
    EXPECT_EQ(DrovaneTargetLowering::reinterpretAs(DAG, V.DL, MVT::i32, X), X);
    SDValue R = DrovaneTargetLowering::reinterpretAs(DAG, V.DL, MVT::f32, X);
    EXPECT_EQ(V.shape(R), "t291(x)");
    EXPECT_EQ(R.getValueType(), MVT::f32);

    // The target type decides. A vector target always gets the packing node in these rows, whether
    // the source is a word or already v2i16, while a scalar target is reinterpreted, or passed
    // through when the type is the same.
    struct Case {
        MVT To;
        SDValue From;
        const char *Shape;
    } Cases[] = {
        // A vector target repeats the low lane even from its own type.
        {MVT::v2i16, H, "t304(h)"},
        {MVT::v2f16, X, "t304(x)"},
        {MVT::i32, X, "x"},
        {MVT::i16, X, "t291(x)"},
    };
    for (const Case &C : Cases) {
        SDValue P = DrovaneTargetLowering::lanePack(DAG, V.DL, C.To, C.From);
        EXPECT_EQ(V.shape(P), C.Shape);
        EXPECT_EQ(P.getValueType(), C.To) << C.Shape;
    }
}

TEST(DrovaneLoweringRoutines, RebuildWithTypeConvertsOnlyShiftAmounts)
{
    RoutineValues V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue A = V.opaque(MVT::i16, "a"), B = V.opaque(MVT::i16, "b");
    SDValue W = V.opaque(MVT::v2i16, "w"), W2 = V.opaque(MVT::v2i16, "w2");
    // Set on the original shift so that the check below can tell whether the rebuilt node keeps
    // its flags.
    SDNodeFlags Exact;
    Exact.setExact(true);
    SDValue Shift = DAG.getNode(ISD::SRA, V.DL, MVT::v2i16, W, W, Exact);
    // The amount comes in as an i64 constant although the result is i16. It must leave in the type
    // the target wants for shift amounts, still printing as a plain 3, while operand 0 stays as
    // given.
    SDValue R = V.TL().rebuildWithType(Shift.getNode(), MVT::i16, {A, V.k(3, MVT::i64)}, DAG);
    EXPECT_EQ(R.getOpcode(), ISD::SRA);
    EXPECT_EQ(R.getValueType(), MVT::i16);
    EXPECT_EQ(R.getOperand(1).getValueType(), V.TL().getShiftAmountTy(MVT::i16, DAG.getDataLayout()));
    EXPECT_EQ(V.shape(R.getOperand(0)), "a");
    EXPECT_EQ(V.shape(R.getOperand(1)), "3");
    EXPECT_TRUE(R->getFlags().hasExact());

    SDValue Compare = DAG.getSetCC(V.DL, MVT::v2i16, W, W2, ISD::SETLT);
    // getSetCC may fold a comparison to something else, so make sure there is a SETCC to rebuild.
    ASSERT_EQ(Compare.getOpcode(), ISD::SETCC);
    // The condition code is an operand too and has no ordinary value type. It must pass through
    // unconverted.
    SDValue C = V.TL().rebuildWithType(Compare.getNode(), MVT::i16, {A, B, DAG.getCondCode(ISD::SETLT)}, DAG);
    EXPECT_EQ(C.getOpcode(), ISD::SETCC);
    EXPECT_EQ(C.getValueType(), MVT::i16);
    EXPECT_EQ(V.shape(C), "setcc(a,b,cc" + std::to_string(int(ISD::SETLT)) + ")");

    // A binary node that is not a shift: its second operand is left alone.
    SDValue Mul = V.node(ISD::MULHS, MVT::v2i16, {W, W});
    EXPECT_EQ(V.shape(V.TL().rebuildWithType(Mul.getNode(), MVT::i16, {A, B}, DAG)), "mulhs(a,b)");
}

TEST(DrovaneLoweringRoutines, UniformWordConstantReadsTheSelectedWord)
{
    RoutineValues V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    // The name node is registered as u3 so that shapes print it by that text. The routine gets the
    // node holding the name, yet the expected trees start from u3, so it must look through the
    // holder.
    SDValue Name = DAG.getTargetExternalSymbol(drovane_uniform_reg_name(3), MVT::i32);
    V.Names[Name.getNode()] = "u3";
    SDValue Holder = V.node(DrovaneISD::REINTERPRET, MVT::i32, {Name});
    // Selector 1 gives operand 1, and both 0 and 2 give operand 2. A result type other than i32
    // adds an outer node, the same one reinterpretAs builds above.
    struct Case {
        uint64_t Selector;
        MVT Result;
        const char *Shape;
    } Cases[] = {
        {1, MVT::i32, "t288(u3,1)"},
        {0, MVT::i32, "t288(u3,2)"},
        {2, MVT::f32, "t291(t288(u3,2))"},
        {1, MVT::v2f16, "t291(t288(u3,1))"},
    };
    for (const Case &C : Cases) {
        SDValue R = V.TL().lowerUniformWordConstant(Holder.getNode(), C.Selector, C.Result, DAG);
        EXPECT_EQ(V.shape(R), C.Shape);
        EXPECT_EQ(R.getValueType(), C.Result) << C.Shape;
    }
}

TEST(DrovaneLoweringRoutines, LanesPerWord)
{
    LLVMContext Ctx;
    // Bytes count up to 4 and halves up to 2, however long the vector: v16i8 gives 4 and v8f16
    // gives 2. Elements of 32 bits or more give 1, and so do scalars of any size listed.
    struct Case {
        EVT VT;
        unsigned Lanes;
    } Cases[] = {
        {MVT::v2i8, 2},  {EVT::getVectorVT(Ctx, MVT::i8, 3), 3},
        {MVT::v4i8, 4},  {MVT::v8i8, 4},
        {MVT::v16i8, 4}, {MVT::v2i16, 2},
        {MVT::v4i16, 2}, {MVT::v2f16, 2},
        {MVT::v8f16, 2}, {MVT::i8, 1},
        {MVT::i16, 1},   {MVT::f16, 1},
        {MVT::i32, 1},   {MVT::v2i32, 1},
        {MVT::v4f32, 1}, {MVT::v2i64, 1},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_lanes_per_word(C.VT), C.Lanes) << C.VT.getEVTString();
}

TEST(DrovaneLoweringRoutines, BlendDescriptorIndexComparesTheTablesPointers)
{
    for (unsigned I = 0; I != 8; ++I) {
        // Codes 8 to 15 stand for indices 0 to 7, so code 11 must give 3.
        const DrovaneFauSpecial *S = drovane_fau_special_by_code(8 + I);
        ASSERT_NE(S, nullptr);
        EXPECT_EQ(drovane_blend_descriptor_index(S->Name), int(I));
        // The same text elsewhere is not the table's name.
        const std::string Copy = S->Name;
        EXPECT_EQ(drovane_blend_descriptor_index(Copy.c_str()), -1) << Copy;
    }
    // Three ways to get -1: a name from the table that is no blend descriptor, a literal that is
    // not in the table, and a null pointer, which must be accepted.
    EXPECT_EQ(drovane_blend_descriptor_index(drovane_fau_special_by_code(6)->Name), -1);
    EXPECT_EQ(drovane_blend_descriptor_index("blend_descriptor_8"), -1);
    EXPECT_EQ(drovane_blend_descriptor_index(nullptr), -1);
}

TEST(DrovaneLoweringRoutines, TextureWordSelectsVariant)
{
    // Bits 12-14 hold c; bits 20 and 22 both set make c = 7 true.
    auto Word = [](uint32_t Low, uint32_t C, bool Bit11, bool High) {
        // For example Word(0xC, 5, false, false) is 0x500C, and Word(0xC, 7, false, true) is
        // 0x50700C.
        return Low | (C << 12) | (Bit11 ? 1u << 11 : 0u) | (High ? (1u << 20) | (1u << 22) : 0u);
    };
    // With bits 2-3 both set, c = 5 gives true, 4 and 6 give false, and 7 needs bits 20 and 22
    // together, which is why one row sets bit 20 alone. Where a row's flag is the opposite of its
    // result, a function that just returned the flag would fail.
    struct Case {
        uint32_t Word;
        bool Flag;
        bool Result;
    } Cases[] = {
        // Bit 11 clear, bits 2-3 both set.
        {Word(0xC, 7, false, true), false, true},
        {Word(0xC, 7, false, false), true, false},
        {Word(0xC, 7, false, false) | (1u << 20), false, false},
        {Word(0xC, 4, false, true), true, false},
        {Word(0xC, 5, false, false), false, true},
        {Word(0xC, 6, false, true), true, false},
        // Bit 11 clear, bits 2-3 01: the flag answers.
        {Word(0x4, 5, false, true), false, false},
        {Word(0x4, 0, false, false), true, true},
        // Bit 11 clear, bits 2-3 10 or 00.
        {Word(0x8, 5, false, true), true, false},
        {Word(0x0, 7, false, true), true, false},
        // Bit 11 set: bits 2-3 and the flag do not matter.
        {Word(0x0, 7, true, true), false, true},
        {Word(0x4, 7, true, false), true, false},
        {Word(0x0, 5, true, false), false, true},
        {Word(0xC, 4, true, true), true, false},
        {Word(0x4, 0, true, false), true, false},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_texture_word_selects_variant(C.Word, C.Flag), C.Result)
            << std::hex << C.Word << " flag " << C.Flag;
}

} // namespace
