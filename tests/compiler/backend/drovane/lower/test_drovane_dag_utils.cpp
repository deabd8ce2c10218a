// The DAG node utilities of the Drovane combines: reinterpretation, the
// widening of boolean producers, constant bits and the clamp order.

#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"
#include "tests/compiler/backend/drovane/drovane_dag_values.h"

#include <gtest/gtest.h>

using namespace llvm;

namespace {

// Asking for the type X already has must hand back X itself, without a wrapper. Only a real change
// of type builds a node. In the shape text a target node prints as t and its kind number.
TEST(DrovaneDagUtils, ReinterpretOnlyChangesTheType)
{
    DrovaneDagValues V;
    ASSERT_NE(V.TM, nullptr);
    SDValue X = V.opaque(MVT::i32, "x");
    EXPECT_EQ(drovane_reinterpret(V.dag(), V.DL, MVT::i32, X), X);
    SDValue R = drovane_reinterpret(V.dag(), V.DL, MVT::v2i16, X);
    EXPECT_EQ(V.shape(R), "t291(x)");
    EXPECT_EQ(R.getValueType(), MVT::v2i16);
}

// The type is filled in on refusals too: the i32 constant is refused but still gives i16, and the
// f32 compare still gives i32. Only the plain add gives MVT::Other. A caller therefore has to go
// by the returned bool, not by the type.
TEST(DrovaneDagUtils, BoolRebuildTypes)
{
    DrovaneDagValues V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue H = V.opaque(MVT::f16), W = V.opaque(MVT::f32), I8 = V.opaque(MVT::i8);
    // What tells these apart is the type before the truncation: an extract is accepted from Pair,
    // which comes from v2i16, and refused from FromWide (32-bit lanes) and Quad (four lanes).
    SDValue Pair = V.node(ISD::TRUNCATE, MVT::v2i8, {V.opaque(MVT::v2i16)});
    SDValue FromWide = V.node(ISD::TRUNCATE, MVT::v2i16, {V.opaque(MVT::v2i32)});
    SDValue Quad = V.node(ISD::TRUNCATE, MVT::v4i16, {V.opaque(MVT::v4i32)});
    struct Case {
        const char *What;
        SDValue N;
        bool Result;
        MVT Out;
    } Cases[] = {
        {"i32 constant", V.k(1, MVT::i32), false, MVT::i16},
        {"i8 constant", V.k(1, MVT::i8), true, MVT::i16},
        {"i1 constant", V.k(1, MVT::i1), true, MVT::i16},
        {"extract of a truncated v2i16", V.node(ISD::EXTRACT_ELEMENT, MVT::i16, {Pair, DAG.getIntPtrConstant(1, V.DL)}),
         true, MVT::i16},
        {"extract of a v2i16 from v2i32",
         V.node(ISD::EXTRACT_ELEMENT, MVT::i16, {FromWide, DAG.getIntPtrConstant(1, V.DL)}), false, MVT::i16},
        {"extract of a v4i16", V.node(ISD::EXTRACT_ELEMENT, MVT::i16, {Quad, DAG.getIntPtrConstant(1, V.DL)}), false,
         MVT::i16},
        {"v2i8 of constants", DAG.getBuildVector(MVT::v2i8, V.DL, {V.k(1, MVT::i8), DAG.getUNDEF(MVT::i8)}), true,
         MVT::v2i16},
        {"v2i1 of constants", DAG.getBuildVector(MVT::v2i1, V.DL, {V.k(1, MVT::i1), V.k(0, MVT::i1)}), true,
         MVT::v2i16},
        {"v2i8 with a value", DAG.getBuildVector(MVT::v2i8, V.DL, {V.k(1, MVT::i8), I8}), false, MVT::v2i16},
        {"v2i16 of constants", DAG.getBuildVector(MVT::v2i16, V.DL, {V.k(1, MVT::i16), V.k(2, MVT::i16)}), false,
         MVT::v2i16},
        {"f16 compare", DAG.getSetCC(V.DL, MVT::i1, H, H, ISD::SETOLT), true, MVT::i32},
        {"f32 compare", DAG.getSetCC(V.DL, MVT::i1, W, W, ISD::SETOLT), false, MVT::i32},
        {"other node", V.node(ISD::ADD, MVT::i8, {I8, I8}), false, MVT::Other},
    };
    for (const Case &C : Cases) {
        // No case expects f64, so a call that left Out unwritten would fail the comparison below.
        MVT Out = MVT::f64;
        EXPECT_EQ(drovane_bool_rebuild_type(C.N.getNode(), C.N.getResNo(), Out), C.Result) << C.What;
        EXPECT_EQ(Out, C.Out) << C.What;
    }
}

TEST(DrovaneDagUtils, RebuiltBooleans)
{
    DrovaneDagValues V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    // A true i1 is all ones in the wider type.
    SDValue True = drovane_rebuild_bool(DAG, V.k(1, MVT::i1).getNode(), 0, MVT::i16);
    EXPECT_EQ(True.getValueType(), MVT::i16);
    EXPECT_EQ(V.shape(True), "-1");

    SDValue A = V.opaque(MVT::f16, "a"), B = V.opaque(MVT::f16, "b");
    SDValue Cmp = DAG.getSetCC(V.DL, MVT::i1, A, B, ISD::SETOLT);
    // Every f16 value is exact in f32, so extending both operands and keeping the condition code
    // leaves the answer unchanged.
    SDValue Wide = drovane_rebuild_bool(DAG, Cmp.getNode(), 0, MVT::i32);
    EXPECT_EQ(Wide.getValueType(), MVT::i32);
    EXPECT_EQ(V.shape(Wide), "setcc(fp_extend(a),fp_extend(b),cc" + std::to_string(int(ISD::SETOLT)) + ")");
    EXPECT_EQ(Wide.getOperand(0).getValueType(), MVT::f32);

    // Integer operands: signed orders sign-extend, the others zero-extend.
    SDValue X = V.opaque(MVT::i16, "x"), Y = V.opaque(MVT::i16, "y");
    // The extension has to suit the order. With x = 0xFFFF and y = 1, signed less-than must see -1
    // < 1; zero extension would compare 65535 with 1 and turn the answer round. SETULT is the
    // reverse case. Equality survives either extension if both sides get the same one.
    struct {
        ISD::CondCode CC;
        const char *Ext;
    } Ints[] = {{ISD::SETLT, "sign_extend"},
                {ISD::SETGE, "sign_extend"},
                {ISD::SETULT, "zero_extend"},
                {ISD::SETEQ, "zero_extend"}};
    for (const auto &C : Ints) {
        SDValue R = drovane_rebuild_bool(DAG, DAG.getSetCC(V.DL, MVT::i1, X, Y, C.CC).getNode(), 0, MVT::i16);
        std::string E = C.Ext;
        EXPECT_EQ(V.shape(R), "setcc(" + E + "(x)," + E + "(y),cc" + std::to_string(int(C.CC)) + ")");
        // The call passed i16, yet the compare comes back as i32, so the type has to be read from
        // the returned value.
        EXPECT_EQ(R.getValueType(), MVT::i32);
        EXPECT_EQ(R.getOperand(0).getValueType(), MVT::i32);
    }

    // Constant lanes are sign-extended.
    SDValue Lanes = DAG.getBuildVector(MVT::v2i8, V.DL, {V.k(1, MVT::i8), V.k(0xFF, MVT::i8)});
    SDValue Ext = drovane_rebuild_bool(DAG, Lanes.getNode(), 0, MVT::v2i16);
    EXPECT_EQ(Ext.getValueType(), MVT::v2i16);
    // 0xFF has the top bit of i8 set, so it widens to 0xFFFF, printed as -1; 1 has it clear and
    // stays 1.
    EXPECT_EQ(V.shape(Ext), "BUILD_VECTOR(1,-1)");

    // An element of a truncated pair is that lane of the stripped vector,
    // indexed by the element number.
    SDValue Src = V.opaque(MVT::v2i16, "v");
    // Two truncations are stacked, v2i16 to v2i8 to v2i1, so stripping just the outer one would
    // leave an extract from the v2i8 value instead of v.
    SDValue Pair = V.node(ISD::TRUNCATE, MVT::v2i1, {V.node(ISD::TRUNCATE, MVT::v2i8, {Src})});
    SDValue Elt = V.node(ISD::EXTRACT_ELEMENT, MVT::i16, {Pair, DAG.getIntPtrConstant(1, V.DL)});
    SDValue Lane = drovane_rebuild_bool(DAG, Elt.getNode(), 0, MVT::i16);
    EXPECT_EQ(V.shape(Lane), "extract_vector_elt(v,1)");
    EXPECT_EQ(Lane.getValueType(), MVT::i16);
}

// The width says how many low bits are wanted, and a reinterpretation is looked through to its
// operand. A constant too wide for 64 bits is not refused: the f128 encoding of 1.0 has its low 64
// bits clear, so 0xFFFFFFFF is not a cut of it but all ones limited to 32 bits.
TEST(DrovaneDagUtils, ConstantBits)
{
    DrovaneDagValues V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    struct Case {
        const char *What;
        SDValue N;
        unsigned W;
        uint64_t Bits;
    } Cases[] = {
        {"i32", V.k(0x12345678, MVT::i32), 32, 0x12345678},
        {"i32 cut to 8", V.k(0x12345678, MVT::i32), 8, 0x78},
        {"target constant", DAG.getTargetConstant(0xABCD, V.DL, MVT::i32), 16, 0xABCD},
        {"f32 1.0", V.fp(1.0, MVT::f32), 32, 0x3F800000},
        {"f16 1.0", V.fp(1.0, MVT::f16), 16, 0x3C00},
        {"target f32", DAG.getTargetConstantFP(-2.0, V.DL, MVT::f32), 32, 0xC0000000},
        {"reinterpreted", V.node(DrovaneISD::REINTERPRET, MVT::f32, {V.k(0x40490FDB, MVT::i32)}), 32, 0x40490FDB},
        {"wide small i128", V.k(5, MVT::i128), 16, 5},
        {"f128 beyond 64 bits", V.fp(1.0, MVT::f128), 32, 0xFFFFFFFF},
    };
    for (const Case &C : Cases) {
        uint64_t Out = 0;
        EXPECT_TRUE(drovane_constant_bits(C.N.getNode(), Out, C.W)) << C.What;
        EXPECT_EQ(Out, C.Bits) << C.What;
    }
    // Refusals must leave Out alone, so 77 has to survive both calls. The second call shows that a
    // reinterpretation counts as constant only when its operand does.
    uint64_t Out = 77;
    EXPECT_FALSE(drovane_constant_bits(V.opaque(MVT::i32).getNode(), Out, 32));
    EXPECT_FALSE(
        drovane_constant_bits(V.node(DrovaneISD::REINTERPRET, MVT::f32, {V.opaque(MVT::i32)}).getNode(), Out, 32));
    EXPECT_EQ(Out, 77u);
}

// The two orders differ once the bound lies outside the clamp range. For a clamp to 0 and above
// with x = 2 and b = -1, the minimum outside gives -1 and the clamp outside gives 0. Setting
// Outermost forces the clamp outside even for f16.
TEST(DrovaneDagUtils, ClampInsideTheBoundOnlyForHalfPrecision)
{
    DrovaneDagValues V;
    ASSERT_NE(V.TM, nullptr);
    SDNodeFlags Flags;
    Flags.setNoNaNs(true);
    struct Case {
        MVT VT;
        bool Outermost;
        const char *Shape;
    } Cases[] = {
        {MVT::f16, false, "fminnum(t309(x),b)"}, {MVT::v2f16, false, "fminnum(t309(x),b)"},
        {MVT::f32, false, "t309(fminnum(x,b))"}, {MVT::v2f32, false, "t309(fminnum(x,b))"},
        {MVT::f16, true, "t309(fminnum(x,b))"},
    };
    for (const Case &C : Cases) {
        SDValue X = V.opaque(C.VT, "x"), B = V.opaque(C.VT, "b");
        DrovaneClampContext Ctx{V.dag(), V.DL, C.VT, Flags, C.Outermost};
        SDValue R = drovane_order_clamp_and_bound(Ctx, ISD::FMINNUM, DrovaneISD::CLAMP_0_INF, X, B);
        EXPECT_EQ(V.shape(R), C.Shape) << EVT(C.VT).getEVTString();
        EXPECT_EQ(R.getValueType(), C.VT);
        EXPECT_EQ(R.getOperand(0).getValueType(), C.VT);
        // Either node may be the outer one, so the flag is checked on both the clamp and the
        // minimum.
        EXPECT_TRUE(R->getFlags().hasNoNaNs());
        EXPECT_TRUE(R.getOperand(0)->getFlags().hasNoNaNs());
    }
}

} // namespace
