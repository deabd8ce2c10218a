// The intrinsic lowering of values: absolute difference and bit fields on
// hardware without their instructions (evaluated on constants), the
// conversions, and the texture operation's nodes and texture word.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"
#include "tests/compiler/backend/drovane/drovane_intrinsic_calls.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace llvm;

namespace {

const char *const NoAbsDiff = "-isa_implements_instructions_add_pipe_compare_and_additions";
const char *const NoFields = "-isa_implements_instructions_insert_extract";

TEST(DrovaneIntrinsicLowering, AbsoluteDifferenceEvaluated)
{
    const struct {
        unsigned Number;
        uint64_t A, B, Result;
    } Cases[] = {
        {1380, 3, 10, 7},
        {1380, 10, 3, 7},
        {1380, 0xFFFFFFFF, 1, 2},          // signed: -1 and 1
        {1381, 0xFFFFFFFF, 1, 0xFFFFFFFE}, // unsigned
        {1381, 5, 5, 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Number) + " " + std::to_string(C.A) + " " + std::to_string(C.B));
        DrovaneIntrinsicCalls D(NoAbsDiff);
        ASSERT_NE(D.TM, nullptr);
        SDValue R = D.lower(D.call(C.Number, MVT::i32, {D.k(C.A, MVT::i32), D.k(C.B, MVT::i32)}));
        const auto *K = dyn_cast_or_null<ConstantSDNode>(R.getNode());
        ASSERT_NE(K, nullptr);
        EXPECT_EQ(K->getZExtValue(), C.Result);
    }
}

TEST(DrovaneIntrinsicLowering, AbsoluteDifferenceShapes)
{
    DrovaneIntrinsicCalls D(NoAbsDiff);
    ASSERT_NE(D.TM, nullptr);
    SDValue A = D.opaque(MVT::i32, "a"), B = D.opaque(MVT::i32, "b");
    EXPECT_EQ(D.lowered(D.call(1380, MVT::i32, {A, B})),
              "select(setcc(a,b,cc" + std::to_string(int(ISD::SETLE)) + "),sub(b,a),sub(a,b))");
    EXPECT_EQ(D.lowered(D.call(1381, MVT::i32, {A, B})),
              "select(setcc(a,b,cc" + std::to_string(int(ISD::SETULE)) + "),sub(b,a),sub(a,b))");
    SDValue V = D.opaque(MVT::v2i16, "v"), W = D.opaque(MVT::v2i16, "w");
    SDValue R = D.lower(D.call(1381, MVT::v2i16, {V, W}));
    ASSERT_EQ(R.getOpcode(), ISD::VSELECT);
    EXPECT_EQ(R.getOperand(0).getValueType(), MVT::v2i16);
    // The hardware's own comparison and additions: left to the selector.
    DrovaneIntrinsicCalls H("+isa_implements_instructions_add_pipe_compare_and_additions");
    ASSERT_NE(H.TM, nullptr);
    EXPECT_EQ(H.lowered(H.call(1380, MVT::i32, {H.opaque(MVT::i32), H.opaque(MVT::i32)})), "none");
}

TEST(DrovaneIntrinsicLowering, BitFieldExtractEvaluated)
{
    const struct {
        MVT VT;
        uint64_t X;
        uint64_t Offset, Count;
        uint64_t Unsigned, Signed;
    } Cases[] = {
        {MVT::i32, 0xF0F0F0F0, 4, 8, 15, 15},
        {MVT::i32, 0xF0F0F0F0, 12, 4, 15, 0xFFFFFFFF},
        {MVT::i32, 0xF0F0F0F0, 8, 4, 0, 0},
        // Count 0 gives 0 wherever the field is.
        {MVT::i32, 0xF0F0F0F0, 0, 0, 0, 0},
        {MVT::i32, 0xF0F0F0F0, 20, 0, 0, 0},
        // Up to the top, and past it: the value shifted right.
        {MVT::i32, 0xF0F0F0F0, 28, 4, 15, 0xFFFFFFFF},
        {MVT::i32, 0xF0F0F0F0, 24, 16, 0xF0, 0xFFFFFFF0},
        // Offsets and counts modulo the width.
        {MVT::i32, 0xF0F0F0F0, 4, 33, 1, 0xFFFFFFFF},
        {MVT::i32, 0xF0F0F0F0, 36, 8, 15, 15},
        {MVT::i16, 0x8421, 0, 16, 0, 0},
        {MVT::i16, 0x8421, 15, 1, 1, 0xFFFF},
        {MVT::i16, 0x8421, 5, 6, 0x21, 0xFFE1},
    };
    for (const auto &C : Cases) {
        for (unsigned Number : {1392u, 1393u}) {
            SCOPED_TRACE(std::to_string(Number) + " " + EVT(C.VT).getEVTString() + " offset " +
                         std::to_string(C.Offset) + " count " + std::to_string(C.Count));
            DrovaneIntrinsicCalls D(NoFields);
            ASSERT_NE(D.TM, nullptr);
            SDValue R =
                D.lower(D.call(Number, C.VT, {D.k(C.X, C.VT), D.k(C.Offset, MVT::i32), D.k(C.Count, MVT::i32)}));
            const auto *K = dyn_cast_or_null<ConstantSDNode>(R.getNode());
            ASSERT_NE(K, nullptr);
            EXPECT_EQ(K->getZExtValue(), Number == 1392 ? C.Signed : C.Unsigned);
            EXPECT_EQ(R.getValueType(), C.VT);
        }
    }
}

TEST(DrovaneIntrinsicLowering, BitFieldExtractShape)
{
    DrovaneIntrinsicCalls D(NoFields);
    ASSERT_NE(D.TM, nullptr);
    SDValue X = D.opaque(MVT::i32, "x"), O = D.opaque(MVT::i32, "o"), N = D.opaque(MVT::i32, "n");
    const std::string Off = "and(o,31)", Cnt = "and(n,31)", End = "add(" + Cnt + "," + Off + ")";
    EXPECT_EQ(D.lowered(D.call(1393, MVT::i32, {X, O, N})),
              "select(setcc(" + Cnt + ",0,cc" + std::to_string(int(ISD::SETEQ)) + "),0,select(setcc(" + End + ",32,cc" +
                  std::to_string(int(ISD::SETLT)) + "),srl(shl(x,sub(32," + End + ")),sub(32," + Cnt + ")),srl(x," +
                  Off + ")))");
    // A vector takes its field operands lane by lane.
    SDValue V = D.opaque(MVT::v2i16, "v");
    SDValue R = D.lower(D.call(1392, MVT::v2i16, {V, O, N}));
    ASSERT_EQ(R.getOpcode(), ISD::VSELECT);
    EXPECT_EQ(R.getValueType(), MVT::v2i16);
    EXPECT_EQ(R.getOperand(2).getOperand(1).getOpcode(), ISD::SRA);
    // With the hardware's instruction the call stays.
    DrovaneIntrinsicCalls H("+isa_implements_instructions_insert_extract");
    ASSERT_NE(H.TM, nullptr);
    SDValue Y = H.opaque(MVT::i32);
    EXPECT_EQ(H.lowered(H.call(1392, MVT::i32, {Y, H.k(1, MVT::i32), H.k(2, MVT::i32)})), "none");
    EXPECT_EQ(H.lowered(H.call(1394, MVT::i32, {Y, Y, H.k(1, MVT::i32), H.k(2, MVT::i32)})), "none");
}

TEST(DrovaneIntrinsicLowering, BitFieldInsertSelectsBits)
{
    DrovaneIntrinsicCalls D(NoFields);
    ASSERT_NE(D.TM, nullptr);
    SDValue B = D.opaque(MVT::i32, "b"), V = D.opaque(MVT::i32, "v");
    const struct {
        uint64_t Offset, Count;
        const char *Shape;
    } Cases[] = {
        // Count ones at the offset choose the moved value's bits.
        {4, 8, "llvm.drovane.1395(shl(v,4),b,shl(t287(-256),4))"},
        {0, 1, "llvm.drovane.1395(v,b,t287(-2))"},
        // Modulo the width: 32 is no bit at all.
        {36, 32, "llvm.drovane.1395(shl(v,4),b,shl(t287(-1),4))"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Shape);
        SDValue R = D.lower(D.call(1394, MVT::i32, {B, V, D.k(C.Offset, MVT::i32), D.k(C.Count, MVT::i32)}));
        ASSERT_NE(R.getNode(), nullptr);
        EXPECT_EQ(D.callShape(R), C.Shape);
        EXPECT_EQ(drovane_intrinsic_number(unsigned(R.getConstantOperandVal(0))), 1395u);
        EXPECT_EQ(R.getOperand(0).getValueType(), MVT::i64);
    }
    // Field operands of another width are brought to the value's.
    SDValue R = D.lower(D.call(1394, MVT::i32, {B, V, D.opaque(MVT::i16, "o"), D.opaque(MVT::i16, "n")}));
    EXPECT_EQ(D.callShape(R),
              "llvm.drovane.1395(shl(v,and(zero_extend(o),31)),b,shl(t287(shl(-1,and(zero_extend(n),31))),"
              "and(zero_extend(o),31)))");
}

TEST(DrovaneIntrinsicLowering, Conversions)
{
    const struct {
        unsigned Number;
        MVT From, To;
        const char *Shape;
        MVT Inner; // the type of the conversion built, when there is one
    } Cases[] = {
        // Saturating forms: straight to the conversion, or clamped first.
        {1437, MVT::f32, MVT::i32, "llvm.drovane.1436(x)", MVT::i32},
        {1437, MVT::f32, MVT::i16, "truncate(llvm.drovane.1436(fminimum(fmaximum(x,-32768),32767)))", MVT::i32},
        // Plain forms: a half to 64 bits through 32, by the signedness.
        {1436, MVT::f16, MVT::i64, "sign_extend(llvm.drovane.1436(x))", MVT::i32},
        {1448, MVT::f16, MVT::i64, "zero_extend(llvm.drovane.1448(x))", MVT::i32},
        {1442, MVT::v2f16, MVT::v2i64, "sign_extend(llvm.drovane.1442(x))", MVT::v2i32},
        {1436, MVT::v2f16, MVT::v2i8,
         "BUILD_VECTOR(llvm.drovane.1436(extract_vector_elt(x,0)),llvm.drovane.1436(extract_vector_elt(x,1)))",
         MVT::i8},
        // A float to 64 bits: DrovaneKernelMathLowering.FloatsToLongsInEveryMode.
        // Left to the selector.
        {1436, MVT::f32, MVT::i32, "none", MVT()},
        {1450, MVT::f16, MVT::i32, "none", MVT()},
        {1438, MVT::v4f16, MVT::v4i8, "none", MVT()},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Number) + " " + C.Shape);
        DrovaneIntrinsicCalls D;
        ASSERT_NE(D.TM, nullptr);
        SDValue R = D.lower(D.call(C.Number, C.To, {D.opaque(C.From, "x")}));
        EXPECT_EQ(R.getNode() == nullptr ? "none" : D.callShape(R), C.Shape);
        if (R.getNode() == nullptr)
            continue;
        EXPECT_EQ(R.getValueType(), C.To);
        SDValue Inner = R.getOpcode() == ISD::INTRINSIC_WO_CHAIN ? R : R.getOperand(0);
        ASSERT_EQ(Inner.getOpcode(), ISD::INTRINSIC_WO_CHAIN);
        EXPECT_EQ(Inner.getValueType(), C.Inner);
    }
}

// The float helpers the lowering writes out, evaluated on constants: the
// multiply whose zeros win (1434), x * 2^n (1530) and the signed
// conversion rounded toward zero (1633); the bits of the f32 result.
TEST(DrovaneIntrinsicLowering, FloatHelpersEvaluated)
{
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *Name;
        unsigned Number;
        float A;
        float B;         // the second float operand (1434)
        int64_t N;       // the integer operand (1530, 1633)
        uint32_t Result; // bits
    } Cases[] = {
        {"fmul_n 2 * 3", 1434, 2.0f, 3.0f, 0, 0x40C00000},
        {"fmul_n 0 * inf", 1434, 0.0f, Inf, 0, 0x00000000},
        {"fmul_n -0 * NaN", 1434, -0.0f, NaN, 0, 0x80000000},
        {"fmul_n inf * -0", 1434, Inf, -0.0f, 0, 0x80000000},
        {"fmul_n -0 * -5", 1434, -0.0f, -5.0f, 0, 0x00000000},
        {"fmul_n inf * 2", 1434, Inf, 2.0f, 0, 0x7F800000},
        {"ldexp 1.5 by 3", 1530, 1.5f, 0, 3, 0x41400000},
        {"ldexp 3 by -1", 1530, 3.0f, 0, -1, 0x3FC00000},
        {"ldexp to the least subnormal", 1530, 1.0f, 0, -149, 0x00000001},
        {"ldexp 0.75 by 128", 1530, 0.75f, 0, 128, 0x7F400000},
        {"ldexp past the largest", 1530, -2.0f, 0, 1000, 0xFF800000},
        {"ldexp below the least", 1530, 1.0f, 0, -1000, 0x00000000},
        {"sitofp_tz 5", 1633, 0, 0, 5, 0x40A00000},
        {"sitofp_tz 2^24 + 3", 1633, 0, 0, 16777219, 0x4B800001},
        {"sitofp_tz -(2^24 + 3)", 1633, 0, 0, -16777219, 0xCB800001},
        {"sitofp_tz 2^31 - 1", 1633, 0, 0, 2147483647, 0x4EFFFFFF},
        {"sitofp_tz -2^31", 1633, 0, 0, -2147483648LL, 0xCF000000},
        {"sitofp_tz 0", 1633, 0, 0, 0, 0x00000000},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        DrovaneIntrinsicCalls D;
        ASSERT_NE(D.TM, nullptr);
        SDValue Call = C.Number == 1434   ? D.call(1434, MVT::f32, {D.fp(C.A, MVT::f32), D.fp(C.B, MVT::f32)})
                       : C.Number == 1530 ? D.call(1530, MVT::f32, {D.fp(C.A, MVT::f32), D.k(C.N, MVT::i32)})
                                          : D.call(1633, MVT::f32, {D.k(C.N, MVT::i32)});
        SDValue R = D.lower(Call);
        ASSERT_NE(R.getNode(), nullptr);
        EXPECT_EQ(R.getValueType(), MVT::f32);
        const auto *K = dyn_cast<ConstantFPSDNode>(R.getNode());
        ASSERT_NE(K, nullptr) << D.callShape(R);
        EXPECT_EQ(uint32_t(K->getValueAPF().bitcastToAPInt().getZExtValue()), C.Result);
    }
    // Other types are left to the selector.
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    EXPECT_EQ(D.lowered(D.call(1530, MVT::f16, {D.opaque(MVT::f16), D.opaque(MVT::i32)})), "none");
    EXPECT_EQ(D.lowered(D.call(1633, MVT::f32, {D.opaque(MVT::i16)})), "none");
    EXPECT_EQ(D.lowered(D.call(1434, MVT::f16, {D.opaque(MVT::f16), D.opaque(MVT::f16)})), "none");
}

// The parts of frexp (1457 the exponent, 1458 the significand) of f32
// bits, normal and subnormal, and of the values without an exponent.
TEST(DrovaneIntrinsicLowering, FrexpPartsEvaluated)
{
    const struct {
        uint32_t X;
        int32_t Exponent;
        uint32_t Significand;
    } Cases[] = {
        {0x41000000, 4, 0x3F000000},    // 8 = 0.5 * 2^4
        {0xC0400000, 2, 0xBF400000},    // -3 = -0.75 * 2^2
        {0x3F800000, 1, 0x3F000000},    // 1
        {0x00000001, -148, 0x3F000000}, // the least subnormal, 2^-149
        {0x00400000, -126, 0x3F000000}, // 2^-127
        {0x80300000, -127, 0xBF400000}, // -0.75 * 2^-127
        {0x00000000, 0, 0x00000000},    // zeros and infinities kept
        {0x80000000, 0, 0x80000000},    {0xFF800000, 0, 0xFF800000}, {0x7F800001, 0, 0x7FC00001}, // a NaN made quiet
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.X));
        DrovaneIntrinsicCalls D;
        ASSERT_NE(D.TM, nullptr);
        SDValue X = D.DAG->getBitcast(MVT::f32, D.k(C.X, MVT::i32));
        SDValue E = D.lower(D.call(1457, MVT::i32, {X}));
        const auto *KE = dyn_cast_or_null<ConstantSDNode>(E.getNode());
        ASSERT_NE(KE, nullptr) << (E.getNode() ? D.callShape(E) : "none");
        EXPECT_EQ(int32_t(KE->getZExtValue()), C.Exponent);
        SDValue M = D.lower(D.call(1458, MVT::f32, {X}));
        const auto *KM = dyn_cast_or_null<ConstantFPSDNode>(M.getNode());
        ASSERT_NE(KM, nullptr) << (M.getNode() ? D.callShape(M) : "none");
        EXPECT_EQ(uint32_t(KM->getValueAPF().bitcastToAPInt().getZExtValue()), C.Significand);
    }
}

// isnan of a pair of halves, on its word: all ones in the half of each NaN
// lane, zeros elsewhere (infinities and the largest finite are no NaN).
TEST(DrovaneIntrinsicLowering, HalfPairNaNsEvaluated)
{
    const struct {
        uint16_t Lo, Hi;
        uint64_t ResultLo, ResultHi;
    } Cases[] = {
        {0x7E00, 0x3C00, 0xFFFF, 0}, // quiet NaN, 1.0
        {0x3C00, 0xFC01, 0, 0xFFFF}, // 1.0, negative signalling NaN
        {0x7C00, 0xFC00, 0, 0},      // the infinities
        {0x7BFF, 0x7FFF, 0, 0xFFFF}, // the largest finite, a NaN
        {0x8000, 0x0001, 0, 0},      // -0, the least subnormal
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Lo) + " " + std::to_string(C.Hi));
        DrovaneIntrinsicCalls D;
        ASSERT_NE(D.TM, nullptr);
        SDValue X = D.DAG->getBitcast(MVT::v2f16, D.k(uint64_t(C.Hi) << 16 | C.Lo, MVT::i32));
        SDValue R = D.lower(D.call(1503, MVT::v2i16, {X}));
        ASSERT_NE(R.getNode(), nullptr);
        EXPECT_EQ(R.getValueType(), MVT::v2i16);
        // The word the pair is read from, folded to a constant.
        ASSERT_EQ(R.getOpcode(), ISD::BITCAST) << D.callShape(R);
        const auto *Word = dyn_cast<ConstantSDNode>(R.getOperand(0));
        ASSERT_NE(Word, nullptr) << D.callShape(R);
        EXPECT_EQ(Word->getZExtValue() & 0xFFFF, C.ResultLo);
        EXPECT_EQ(Word->getZExtValue() >> 16, C.ResultHi);
    }
}

TEST(DrovaneIntrinsicLowering, ConversionNumbersAre64Bit)
{
    // The DAG of a 32-bit-pointer target numbers the call with an i32.
    DrovaneIntrinsicCalls D("", "drovane32---vbs2");
    ASSERT_NE(D.TM, nullptr);
    SDValue Call =
        D.node(ISD::INTRINSIC_WO_CHAIN, MVT::i64,
               {D.DAG->getTargetConstant(drovane_intrinsic_dag_id(1436), D.DL, MVT::i32), D.opaque(MVT::f16, "x")});
    SDValue R = D.lower(Call);
    ASSERT_EQ(R.getOpcode(), ISD::SIGN_EXTEND);
    EXPECT_EQ(R.getOperand(0).getOperand(0).getOpcode(), ISD::TargetConstant);
    EXPECT_EQ(R.getOperand(0).getOperand(0).getValueType(), MVT::i64);
}

// A texture call: coordinate, second value, descriptor, two indices (-1:
// an opaque value), and further operands.
struct TextureCall {
    uint64_t Desc;
    int64_t I1, I2;
    MVT VT;
    unsigned Further;
};

struct TextureLowered {
    unsigned Kind = 0;      // of the operation node
    std::string Operands;   // its operands but the word
    uint32_t Word = 0;      // the texture word (general form)
    bool Extracted = false; // taken out with node 289
};

TextureLowered lowerTexture(DrovaneIntrinsicCalls &D, const TextureCall &T, MVT Coord = MVT::f32)
{
    SmallVector<SDValue, 12> Args{D.opaque(Coord, "c"), D.opaque(Coord, "s"), D.k(T.Desc, MVT::i64),
                                  T.I1 < 0 ? D.opaque(MVT::i32, "i1") : D.k(uint64_t(T.I1), MVT::i32),
                                  T.I2 < 0 ? D.opaque(MVT::i32, "i2") : D.k(uint64_t(T.I2), MVT::i32)};
    for (unsigned I = 0; I != T.Further; ++I)
        Args.push_back(D.opaque(MVT::i32, "f" + std::to_string(I)));
    SmallVector<SDValue, 12> Ops{D.number(1646)};
    Ops.append(Args.begin(), Args.end());
    SDValue R = D.lower(D.node(ISD::INTRINSIC_WO_CHAIN, T.VT, Ops));
    TextureLowered Out;
    if (R.getNode() == nullptr)
        return Out;
    EXPECT_EQ(R.getValueType(), T.VT);
    SDValue Op = R;
    if (R.getOpcode() == DrovaneISD::EXTRACT_SUBREG) {
        Out.Extracted = true;
        Op = R.getOperand(0);
        EXPECT_EQ(Op.getValueType(), MVT::Untyped);
        EXPECT_EQ(R.getConstantOperandVal(1), drovane_low_subreg_index(T.VT.getSizeInBits()));
    }
    Out.Kind = DrovaneISD::kindOf(Op.getOpcode());
    unsigned Last = Op.getNumOperands();
    if (Out.Extracted) {
        const auto *W = dyn_cast<ConstantSDNode>(Op.getOperand(Last - 1));
        EXPECT_TRUE(W != nullptr && W->getOpcode() == ISD::TargetConstant);
        Out.Word = W != nullptr ? uint32_t(W->getZExtValue()) : 0;
        --Last;
    }
    for (unsigned I = 0; I != Last; ++I)
        Out.Operands += (I ? "," : "") + D.callShape(Op.getOperand(I));
    return Out;
}

TEST(DrovaneIntrinsicLowering, TextureWordIndices)
{
    const uint32_t Base = 1 << 12 | 1 << 18 | 0x10000000; // kind 1, bits 18-19 = 1, scalar
    const struct {
        int64_t I1, I2;
        uint32_t Index;
        const char *Operands;
    } Cases[] = {
        {3, 3, 3 << 4 | 0xC, "c,s"},
        {5, -1, 5 << 4 | 0xD, "c,s,i2"},
        {-1, -1, 0xF, "c,s,i1,i2"},
        {2, 9, 2 | 9 << 4 | 0x800, "c,s"},
        {-1, 3, 3 << 4 | 0xE, "c,s,i1"},
        // An index too wide for the word stays an operand, as the value it is.
        {20, 3, 3 << 4 | 0xE, "c,s,20"},
        {200, 200, 0xF, "c,s,200,200"},
        {127, 127, 127 << 4 | 0xC, "c,s"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.I1) + " " + std::to_string(C.I2));
        DrovaneIntrinsicCalls D;
        ASSERT_NE(D.TM, nullptr);
        TextureLowered T = lowerTexture(D, {1 << 12 | 1 << 18, C.I1, C.I2, MVT::f32, 0});
        EXPECT_TRUE(T.Extracted);
        EXPECT_EQ(T.Kind, 323u);
        EXPECT_EQ(T.Word, Base | C.Index);
        EXPECT_EQ(T.Operands, C.Operands);
    }
}

TEST(DrovaneIntrinsicLowering, TextureWordFieldsAndNodes)
{
    const struct {
        TextureCall Call;
        unsigned Kind;
        uint32_t Word;
        const char *Operands;
    } Cases[] = {
        // The descriptor's bits 12-22 and 24-27 in place, nothing else.
        {{0xFFFFFFFFFFFFFFFF, 3, 3, MVT::f32, 0}, 323, 0x0F7FF000 | 0x10000000 | 0x3C, "c,s"},
        // The result width.
        {{1 << 12, 3, 3, MVT::v2f32, 0}, 323, 0x1000 | 0x30000000 | 0x3C, "c,s"},
        {{1 << 12, 3, 3, MVT::v4f32, 0}, 323, 0x1000 | 0xF0000000 | 0x3C, "c,s"},
        // Further operands before the word, counted by the node.
        {{1 << 12, 3, 3, MVT::f32, 3}, 326, 0x1000 | 0x10000000 | 0x3C, "c,s,f0,f1,f2"},
        {{1 << 12, -1, 3, MVT::f32, 7}, 330, 0x1000 | 0x10000000 | 0x3E, "c,s,i1,f0,f1,f2,f3,f4,f5,f6"},
        // Kind 7, or 6 but with bits 20-22 other than 1, and bits 18-19
        // clear: the last operand's top bits go into the coordinate.
        {{7 << 12, 3, 3, MVT::f32, 1},
         323,
         0x7000 | 0x10000000 | 0x3C,
         "t291(llvm.drovane.1395(f0,t291(c),-536870912)),s"},
        {{6 << 12 | 2 << 20, 3, 3, MVT::f32, 2},
         324,
         0x6000 | 0x200000 | 0x10000000 | 0x3C,
         "t291(llvm.drovane.1395(f1,t291(c),-536870912)),s,f0"},
        {{6 << 12 | 1 << 20, 3, 3, MVT::f32, 1}, 324, 0x6000 | 0x100000 | 0x10000000 | 0x3C, "c,s,f0"},
        {{7 << 12 | 1 << 18, 3, 3, MVT::f32, 1}, 324, 0x7000 | 0x40000 | 0x10000000 | 0x3C, "c,s,f0"},
        // Compact forms, over the descriptor (D) and the operands.
        {{7 << 12 | 2 << 18 | 6 << 20, 1, 2, MVT::v4f32, 0}, 332, 0, "D,c,s,1,2"},
        {{7 << 12 | 2 << 18 | 7 << 20, 7, 0, MVT::v4f16, 1}, 331, 0, "D,c,s,7,0,f0"},
        {{7 << 12 | 2 << 18 | 6 << 20 | 1 << 26, 1, 2, MVT::v4f32, 0}, 332, 0, "D,c,s,1,2"},
        {{7 << 12 | 7 << 20, 3, 0, MVT::v4f32, 0}, 333, 0, "D,t291(c),s,3,0"},
        // Not compact: an index too large, a flag set, two further
        // operands, another result.
        {{7 << 12 | 2 << 18 | 6 << 20, 8, 2, MVT::v4f32, 0},
         323,
         7 << 12 | 2 << 18 | 6 << 20 | 0xF0000000 | 0x828,
         "c,s"},
        {{7 << 12 | 7 << 20, 4, 0, MVT::v4f32, 0}, 323, 0x7000 | 0x700000 | 0xF0000000 | 0x804, "c,s"},
        {{7 << 12 | 2 << 18 | 6 << 20 | 1 << 15, 1, 2, MVT::v4f32, 0},
         323,
         7 << 12 | 2 << 18 | 6 << 20 | 1 << 15 | 0xF0000000 | 0x821,
         "c,s"},
        {{7 << 12 | 2 << 18 | 6 << 20 | uint64_t(1) << 27, 1, 2, MVT::v4f32, 0},
         323,
         7 << 12 | 2 << 18 | 6 << 20 | 1 << 27 | 0xF0000000 | 0x821,
         "c,s"},
        {{7 << 12 | 2 << 18 | 6 << 20, 1, 2, MVT::v4f32, 2},
         325,
         7 << 12 | 2 << 18 | 6 << 20 | 0xF0000000 | 0x821,
         "c,s,f0,f1"},
        {{7 << 12 | 2 << 18 | 6 << 20, 1, 2, MVT::v2f32, 0},
         323,
         7 << 12 | 2 << 18 | 6 << 20 | 0x30000000 | 0x821,
         "c,s"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Operands);
        DrovaneIntrinsicCalls D;
        ASSERT_NE(D.TM, nullptr);
        MVT Coord = C.Kind == 333 ? MVT::v2f32 : MVT::f32;
        TextureLowered T = lowerTexture(D, C.Call, Coord);
        EXPECT_EQ(T.Kind, C.Kind);
        EXPECT_EQ(T.Extracted, C.Kind < 331);
        EXPECT_EQ(T.Word, C.Word);
        // D: the descriptor, a 64-bit target constant of the compact forms.
        std::string Operands = C.Operands;
        if (Operands.rfind("D,", 0) == 0)
            Operands.replace(0, 1, std::to_string(C.Call.Desc));
        EXPECT_EQ(T.Operands, Operands);
    }
}

TEST(DrovaneIntrinsicLowering, TextureCallsLeft)
{
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    // More further operands than any node takes.
    EXPECT_EQ(lowerTexture(D, {1 << 12, 3, 3, MVT::f32, 8}).Kind, 0u);
    // A descriptor not known.
    SDValue C = D.opaque(MVT::f32), I = D.k(1, MVT::i32);
    EXPECT_EQ(D.lowered(D.call(1647, MVT::f32, {C, C, D.opaque(MVT::i64), I, I})), "none");
}

} // namespace
