// The lowering of the kernels' math, rounding and integer intrinsics that
// no row computes whole, evaluated on constants (every node they are made
// of folds, but for the exponential's call, which the small arguments'
// branches do not reach) against the host's own arithmetic, and the shapes
// of those that become other calls.

#include "tests/compiler/backend/drovane/drovane_intrinsic_calls.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/ADT/APSInt.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace llvm;

namespace {

uint32_t pBits(float F)
{
    uint32_t B;
    std::memcpy(&B, &F, sizeof B);
    return B;
}

float pFloat(uint32_t B)
{
    float F;
    std::memcpy(&F, &B, sizeof F);
    return F;
}

// The f32 call's lowered value as bits; false when it did not fold.
bool pFolded(DrovaneIntrinsicCalls &D, unsigned Number, uint32_t X, uint32_t &Out, std::string &Shape)
{
    SDValue R = D.lower(D.call(Number, MVT::f32, {D.DAG->getBitcast(MVT::f32, D.k(X, MVT::i32))}));
    Shape = R.getNode() == nullptr ? "none" : D.callShape(R);
    const auto *K = dyn_cast_or_null<ConstantFPSDNode>(R.getNode());
    if (K == nullptr)
        return false;
    Out = uint32_t(K->getValueAPF().bitcastToAPInt().getZExtValue());
    return true;
}

// Distance in units in the last place of the float's magnitude.
double pUlps(uint32_t Got, double Ref)
{
    const float G = pFloat(Got);
    if (std::isnan(Ref))
        return std::isnan(G) ? 0 : 1e9;
    const double Ulp = std::ldexp(1.0, std::max(std::ilogb(Ref), -126) - 23);
    return std::fabs(double(G) - Ref) / Ulp;
}

TEST(DrovaneKernelMathLowering, LogbAndIlogbOfEveryKindOfValue)
{
    const struct {
        uint32_t X;
        int32_t Ilogb;
        uint32_t Logb;
    } Cases[] = {
        {0x3F800000, 0, 0x00000000},         // 1
        {0xC1000000, 3, 0x40400000},         // -8
        {0x3F400000, -1, 0xBF800000},        // 0.75
        {0x7F7FFFFF, 127, 0x42FE0000},       // the largest
        {0x00800000, -126, 0xC2FC0000},      // the least normal
        {0x00400000, -127, 0xC2FE0000},      // 2^-127, subnormal
        {0x80000001, -149, 0xC3150000},      // -2^-149
        {0x00000000, INT32_MIN, 0xFF800000}, // FP_ILOGB0, -infinity
        {0x80000000, INT32_MIN, 0xFF800000}, //
        {0x7F800000, INT32_MAX, 0x7F800000}, // +infinity either way
        {0xFF800000, INT32_MAX, 0x7F800000}, //
        {0x7FC00000, INT32_MAX, 0x7FC00000}, // FP_ILOGBNAN, the NaN
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.X));
        DrovaneIntrinsicCalls D;
        ASSERT_NE(D.TM, nullptr);
        SDValue X = D.DAG->getBitcast(MVT::f32, D.k(C.X, MVT::i32));
        SDValue I = D.lower(D.call(1502, MVT::i32, {X}));
        const auto *KI = dyn_cast_or_null<ConstantSDNode>(I.getNode());
        ASSERT_NE(KI, nullptr) << (I.getNode() ? D.callShape(I) : "none");
        EXPECT_EQ(int32_t(KI->getZExtValue()), C.Ilogb);
        uint32_t L = 0;
        std::string Shape;
        ASSERT_TRUE(pFolded(D, 1554, C.X, L, Shape)) << Shape;
        EXPECT_EQ(L, C.Logb);
        // The host agrees on every finite non-zero value.
        const float F = pFloat(C.X);
        if (std::isfinite(F) && F != 0) {
            EXPECT_EQ(C.Ilogb, std::ilogb(F));
        }
    }
}

TEST(DrovaneKernelMathLowering, Expm1SinhTanhNearZeroKeepTheirDigits)
{
    // Where e^x - 1 would cancel: the series' branches fold, and agree
    // with the host to the bounds of the library's accuracy table (3 ulp
    // expm1, 4 sinh, 5 tanh).
    const struct {
        unsigned Number;
        double (*Ref)(double);
        double Ulp;
    } Functions[] = {
        {1425, [](double X) { return std::expm1(X); }, 3},
        {1628, [](double X) { return std::sinh(X); }, 4},
        {1645, [](double X) { return std::tanh(X); }, 5},
    };
    // The series serves below 1 in magnitude (tanh's doubled argument
    // below 1/2).
    const float Inputs[] = {1e-30f, -1e-20f, 1e-7f,  -3e-4f, 0.01f, -0.1f, 0.25f,  -0.3f,
                            0.45f,  0.49f,   1e-40f, 0.75f,  -0.8f, 0.99f, -0.999f};
    for (const auto &Fn : Functions) {
        for (float X : Inputs) {
            if (Fn.Number == 1645 && std::fabs(X) >= 0.5f)
                continue;
            SCOPED_TRACE(std::to_string(Fn.Number) + " at " + std::to_string(X));
            DrovaneIntrinsicCalls D;
            ASSERT_NE(D.TM, nullptr);
            uint32_t R = 0;
            std::string Shape;
            ASSERT_TRUE(pFolded(D, Fn.Number, pBits(X), R, Shape)) << Shape;
            EXPECT_LE(pUlps(R, Fn.Ref(double(X))), Fn.Ulp) << pFloat(R);
        }
    }
    // Further out they are the exponential's; tanh is 1 from 9 on.
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    uint32_t R = 0;
    std::string Shape;
    EXPECT_FALSE(pFolded(D, 1425, pBits(3.0f), R, Shape));
    EXPECT_NE(Shape.find("llvm.drovane.1420"), std::string::npos) << Shape;
    ASSERT_TRUE(pFolded(D, 1645, pBits(-12.0f), R, Shape)) << Shape;
    EXPECT_EQ(R, 0xBF800000u);
    ASSERT_TRUE(pFolded(D, 1645, 0x7F800000, R, Shape)) << Shape;
    EXPECT_EQ(R, 0x3F800000u);
}

TEST(DrovaneKernelMathLowering, HalvesRoundedInTheDirectedModes)
{
    const struct {
        unsigned Number;
        APFloat::roundingMode Mode;
    } Modes[] = {
        {1452, APFloat::rmTowardNegative},
        {1455, APFloat::rmTowardZero},
        {1456, APFloat::rmTowardPositive},
    };
    const uint32_t Inputs[] = {
        0x3F800000, // 1, exact
        0x3F800001, // just above 1
        0xBF800001, // just below -1
        0x3EAAAAAB, // 1/3
        0xBEAAAAAB, //
        0x477FF000, // 65520, between the largest half and infinity
        0xC77FF000, //
        0x4F000000, // far past the largest half
        0x33000001, // just above half the least subnormal half
        0xB3000001, //
        0x00000001, // the least float
        0x7F800000, // infinities stay
        0xFF800000, //
        0x80000000, // -0
    };
    for (const auto &M : Modes)
        for (uint32_t X : Inputs) {
            SCOPED_TRACE(std::to_string(M.Number) + " of " + std::to_string(X));
            DrovaneIntrinsicCalls D;
            ASSERT_NE(D.TM, nullptr);
            SDValue R = D.lower(D.call(M.Number, MVT::f16, {D.DAG->getBitcast(MVT::f32, D.k(X, MVT::i32))}));
            const auto *K = dyn_cast_or_null<ConstantFPSDNode>(R.getNode());
            ASSERT_NE(K, nullptr) << (R.getNode() ? D.callShape(R) : "none");
            APFloat Ref(APFloat::IEEEsingle(), APInt(32, X));
            bool Lost = false;
            Ref.convert(APFloat::IEEEhalf(), M.Mode, &Lost);
            EXPECT_EQ(K->getValueAPF().bitcastToAPInt().getZExtValue(), Ref.bitcastToAPInt().getZExtValue());
        }
    // A NaN stays a NaN.
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    SDValue R = D.lower(D.call(1455, MVT::f16, {D.fp(std::numeric_limits<double>::quiet_NaN(), MVT::f32)}));
    const auto *K = dyn_cast_or_null<ConstantFPSDNode>(R.getNode());
    ASSERT_NE(K, nullptr);
    EXPECT_TRUE(K->getValueAPF().isNaN());
}

TEST(DrovaneKernelMathLowering, IntegersToFloatInTheDirectedModes)
{
    const struct {
        unsigned Number;
        bool Signed;
        APFloat::roundingMode Mode;
    } Modes[] = {
        {1630, true, APFloat::rmTowardNegative},  {1633, true, APFloat::rmTowardZero},
        {1634, true, APFloat::rmTowardPositive},  {1632, true, APFloat::rmNearestTiesToEven},
        {1649, false, APFloat::rmTowardNegative}, {1652, false, APFloat::rmTowardZero},
        {1653, false, APFloat::rmTowardPositive}, {1651, false, APFloat::rmNearestTiesToEven},
    };
    const struct {
        MVT VT;
        uint64_t V;
    } Inputs[] = {
        {MVT::i32, 16777217},
        {MVT::i32, 0xFEFFFFFF},
        {MVT::i32, 0x80000001},
        {MVT::i32, 0xFFFFFFFF},
        {MVT::i32, 5},
        {MVT::i32, 0},
        {MVT::i64, 0x0000000100000001},
        {MVT::i64, 0x7FFFFFFFFFFFFFFF},
        {MVT::i64, 0x8000000000000001},
        {MVT::i64, 0xFFFFFFFFFFFFFFFF},
        {MVT::i64, 0xFFFFFF7FFFFFFFFF},
        {MVT::i64, 1ull << 40},
    };
    for (const auto &M : Modes)
        for (const auto &In : Inputs) {
            // A word rounds to nearest on its own row (the selector's).
            if (In.VT == MVT::i32 && M.Mode == APFloat::rmNearestTiesToEven)
                continue;
            SCOPED_TRACE(std::to_string(M.Number) + " of " + std::to_string(In.V));
            DrovaneIntrinsicCalls D;
            ASSERT_NE(D.TM, nullptr);
            SDValue R = D.lower(D.call(M.Number, MVT::f32, {D.k(In.V, In.VT)}));
            const auto *K = dyn_cast_or_null<ConstantFPSDNode>(R.getNode());
            ASSERT_NE(K, nullptr) << (R.getNode() ? D.callShape(R) : "none");
            APFloat Ref(APFloat::IEEEsingle());
            Ref.convertFromAPInt(APInt(In.VT.getSizeInBits(), In.V), M.Signed, M.Mode);
            EXPECT_EQ(K->getValueAPF().bitcastToAPInt().getZExtValue(), Ref.bitcastToAPInt().getZExtValue());
        }
}

TEST(DrovaneKernelMathLowering, FloatsToLongsInEveryMode)
{
    // The modes in the intrinsics' order: down, to nearest even, toward
    // zero, up; signed from 1436, unsigned from 1444 (the even numbers).
    const APFloat::roundingMode Modes[4] = {APFloat::rmTowardNegative, APFloat::rmNearestTiesToEven,
                                            APFloat::rmTowardZero, APFloat::rmTowardPositive};
    const float Inf = std::numeric_limits<float>::infinity();
    const float Inputs[] = {0.0f,          -0.0f,          2.5f,          -2.5f, 3.5f,   -0.75f, 1e10f, -1e10f,
                            9.2233715e18f, -9.2233720e18f, 1.8446743e19f, 1e30f, -1e30f, Inf,    -Inf};
    // To nearest even (1438, 1446) the rounding node does not fold; it is
    // the shape's below.
    for (unsigned Number : {1436u, 1440u, 1442u, 1444u, 1448u, 1450u})
        for (float X : Inputs) {
            SCOPED_TRACE(std::to_string(Number) + " of " + std::to_string(X));
            DrovaneIntrinsicCalls D;
            ASSERT_NE(D.TM, nullptr);
            SDValue R = D.lower(D.call(Number, MVT::i64, {D.fp(X, MVT::f32)}));
            const auto *K = dyn_cast_or_null<ConstantSDNode>(R.getNode());
            ASSERT_NE(K, nullptr) << (R.getNode() ? D.callShape(R) : "none");
            // The host's conversion in the mode, saturated.
            const bool Signed = Number < 1444;
            APSInt Ref(64, !Signed);
            bool Exact = false;
            APFloat(X).convertToInteger(Ref, Modes[(Number - 1436) / 2 % 4], &Exact);
            EXPECT_EQ(K->getZExtValue(), Ref.getZExtValue());
        }
    // A NaN converts to 0.
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    SDValue R = D.lower(D.call(1440, MVT::i64, {D.fp(std::numeric_limits<double>::quiet_NaN(), MVT::f32)}));
    const auto *K = dyn_cast_or_null<ConstantSDNode>(R.getNode());
    ASSERT_NE(K, nullptr);
    EXPECT_EQ(K->getZExtValue(), 0u);
    for (unsigned Number : {1438u, 1446u}) {
        const std::string Shape = D.lowered(D.call(Number, MVT::i64, {D.opaque(MVT::f32, "x")}));
        EXPECT_NE(Shape.find(Number == 1438 ? "fp_to_sint(" : "fp_to_uint("), std::string::npos) << Shape;
        EXPECT_NE(Shape.find("froundeven(x)"), std::string::npos) << Shape;
    }
}

TEST(DrovaneKernelMathLowering, HalvingAddsOfLongs)
{
    const uint64_t Values[] = {0, 1, 3, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0x123456789ABCDEF1};
    for (unsigned Number : {1482u, 1483u, 1618u, 1619u})
        for (uint64_t A : Values)
            for (uint64_t B : Values) {
                SCOPED_TRACE(std::to_string(Number) + " " + std::to_string(A) + " " + std::to_string(B));
                DrovaneIntrinsicCalls D;
                ASSERT_NE(D.TM, nullptr);
                SDValue R = D.lower(D.call(Number, MVT::i64, {D.k(A, MVT::i64), D.k(B, MVT::i64)}));
                const auto *K = dyn_cast_or_null<ConstantSDNode>(R.getNode());
                ASSERT_NE(K, nullptr) << (R.getNode() ? D.callShape(R) : "none");
                // The exact sum's half, in 65 bits.
                const bool Signed = Number == 1482 || Number == 1618, Round = Number >= 1618;
                APSInt Sum = APSInt(APInt(64, A), !Signed).extend(66) + APSInt(APInt(64, B), !Signed).extend(66);
                if (Round)
                    Sum = Sum + APSInt(APInt(66, 1), !Signed);
                Sum = Sum >> 1;
                EXPECT_EQ(K->getZExtValue(), Sum.trunc(64).getZExtValue());
            }
}

TEST(DrovaneKernelMathLowering, ShapesOfTheCallsLeft)
{
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    const struct {
        unsigned Number;
        MVT From, To;
        const char *Shape;
    } Cases[] = {
        // The short reciprocal and roots are the full ones.
        {1492, MVT::f32, MVT::f32, "llvm.drovane.1616(x)"},
        {1493, MVT::f32, MVT::f32, "llvm.drovane.1621(x)"},
        {1494, MVT::f32, MVT::f32, "llvm.drovane.1637(x)"},
        // A vector element by element.
        {1494, MVT::v2f32, MVT::v2f32,
         "BUILD_VECTOR(llvm.drovane.1494(extract_vector_elt(x,0)),llvm.drovane.1494(extract_vector_elt(x,1)))"},
        // A half through the float.
        {1554, MVT::f16, MVT::f16, "fp_round(llvm.drovane.1554(fp_extend(x)),0)"},
        // Words have their patterns; narrow integers reach them.
        {1482, MVT::i32, MVT::i32, "none"},
        {1483, MVT::i16, MVT::i16, "truncate(llvm.drovane.1483(zero_extend(x),zero_extend(x)))"},
        {1618, MVT::i8, MVT::i8, "truncate(llvm.drovane.1618(sign_extend(x),sign_extend(x)))"},
        // No form for doubles.
        {1645, MVT::f64, MVT::f64, "none"},
        {1502, MVT::f64, MVT::i32, "none"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Number) + " " + C.Shape);
        SDValue X = D.opaque(C.From, "x");
        const bool Two = C.Number == 1482 || C.Number == 1483 || C.Number == 1618;
        SDValue Call = Two ? D.call(C.Number, C.To, {X, X}) : D.call(C.Number, C.To, {X});
        EXPECT_EQ(D.lowered(Call), C.Shape);
    }
    // With the hardware's compare and additions, absolute differences of
    // words are the selector's and narrow ones reach them through words.
    DrovaneIntrinsicCalls H("+isa_implements_instructions_add_pipe_compare_and_additions");
    ASSERT_NE(H.TM, nullptr);
    SDValue C = H.opaque(MVT::i8, "c");
    EXPECT_EQ(H.lowered(H.call(1380, MVT::i8, {C, C})), "truncate(llvm.drovane.1380(sign_extend(c),sign_extend(c)))");
    SDValue L = H.opaque(MVT::i64, "l");
    EXPECT_NE(H.lowered(H.call(1381, MVT::i64, {L, L})), "none");
}

} // namespace
