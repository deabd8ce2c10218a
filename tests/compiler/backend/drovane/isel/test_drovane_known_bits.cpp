// What the Drovane target nodes tell of their bits and sign bits: lane
// extracts, the reinterpreting node, the spread of bit 0 and the others.

#include "compiler/backend/drovane/isel/vexa_drovane_known_bits.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"
#include "tests/compiler/backend/drovane/drovane_dag_values.h"

#include <llvm/Support/KnownBits.h>

#include <gtest/gtest.h>

using namespace llvm;

namespace {

struct KnownBitsDag : DrovaneDagValues {
    const DrovaneTargetLowering &TL() const { return *TM->getSubtargetImpl()->getTargetLowering(); }

    // The lowering's answer for a target node.
    KnownBits known(SDValue Op, const APInt &Demanded)
    {
        KnownBits K(Op.getScalarValueSizeInBits());
        TL().computeKnownBitsForTargetNode(Op, K, Demanded, *DAG, 0);
        return K;
    }
    KnownBits known(SDValue Op) { return known(Op, APInt::getAllOnes(elements(Op))); }
    unsigned signBits(SDValue Op, const APInt &Demanded)
    {
        return TL().ComputeNumSignBitsForTargetNode(Op, Demanded, *DAG, 0);
    }
    unsigned signBits(SDValue Op) { return signBits(Op, APInt::getAllOnes(elements(Op))); }
    static unsigned elements(SDValue Op)
    {
        return Op.getValueType().isVector() ? Op.getValueType().getVectorNumElements() : 1;
    }
    SDValue v4i32(uint64_t A, uint64_t B, uint64_t C, uint64_t D)
    {
        return DAG->getBuildVector(MVT::v4i32, DL, {k(A, MVT::i32), k(B, MVT::i32), k(C, MVT::i32), k(D, MVT::i32)});
    }
};

void expectExactly(const KnownBits &K, uint64_t Value, const std::string &What)
{
    EXPECT_TRUE(K.isConstant()) << What;
    if (K.isConstant()) {
        EXPECT_EQ(K.getConstant().getZExtValue(), Value) << What;
    }
}

TEST(DrovaneKnownBits, BitZeroSpread)
{
    KnownBitsDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue X = D.opaque(MVT::i32);
    SDValue One = D.node(ISD::OR, MVT::i32, {X, D.k(1, MVT::i32)});
    SDValue Zero = D.node(ISD::SHL, MVT::i32, {X, D.k(1, MVT::i32)});
    expectExactly(D.known(D.node(DrovaneISD::BIT_0_SPREAD, MVT::i32, {One})), 0xFFFFFFFF, "bit 0 one");
    expectExactly(D.known(D.node(DrovaneISD::BIT_0_SPREAD, MVT::i32, {Zero})), 0, "bit 0 zero");
    SDValue Unknown = D.node(DrovaneISD::BIT_0_SPREAD, MVT::i32, {X});
    EXPECT_TRUE(D.known(Unknown).isUnknown());
    EXPECT_EQ(D.signBits(Unknown), 31u);
    EXPECT_EQ(D.signBits(D.node(DrovaneISD::BIT_0_SPREAD, MVT::i16, {D.opaque(MVT::i16)})), 15u);
    // The generic analysis reaches the lowering's answer.
    EXPECT_TRUE(D.DAG->computeKnownBits(D.node(DrovaneISD::BIT_0_SPREAD, MVT::i32, {One})).isAllOnes());
}

TEST(DrovaneKnownBits, LaneExtractsReadOneElement)
{
    KnownBitsDag D;
    ASSERT_NE(D.TM, nullptr);
    struct Case {
        unsigned Kind;
        uint64_t Value;
    } Cases[] = {{301, 20}, {302, 30}, {303, 40}, {304, 10}, {306, 20}};
    for (const Case &C : Cases) {
        SDValue Op = D.node(DrovaneISD::node(C.Kind), MVT::i32, {D.v4i32(10, 20, 30, 40)});
        expectExactly(D.known(Op), C.Value, "node " + std::to_string(C.Kind));
    }
    // Element 2 alone decides: the other lanes are unknown values.
    SDValue Mixed = D.DAG->getBuildVector(
        MVT::v4i32, D.DL, {D.opaque(MVT::i32), D.opaque(MVT::i32), D.k(0x55, MVT::i32), D.opaque(MVT::i32)});
    expectExactly(D.known(D.node(DrovaneISD::LANE_2, MVT::i32, {Mixed})), 0x55, "element 2 of a mixed vector");
    EXPECT_TRUE(D.known(D.node(DrovaneISD::LANE_1, MVT::i32, {Mixed})).isUnknown());
    // Node 304 of a scalar is the scalar; a lane past a scalar is unknown.
    expectExactly(D.known(D.node(DrovaneISD::LANE_0, MVT::i32, {D.k(9, MVT::i32)})), 9, "node 304 of a scalar");
    EXPECT_TRUE(D.known(D.node(DrovaneISD::LANE_1, MVT::i32, {D.k(9, MVT::i32)})).isUnknown());

    // Sign bits: element 1 of (-1, 1, 0x7FFF, -1) as i16 lanes.
    SDValue Shorts = D.DAG->getBuildVector(
        MVT::v4i16, D.DL, {D.k(0xFFFF, MVT::i16), D.k(1, MVT::i16), D.k(0x7FFF, MVT::i16), D.k(0xFFFF, MVT::i16)});
    EXPECT_EQ(D.signBits(D.node(DrovaneISD::LANE_1, MVT::i16, {Shorts})), 15u);
    EXPECT_EQ(D.signBits(D.node(DrovaneISD::LANE_2, MVT::i16, {Shorts})), 1u);
    EXPECT_EQ(D.signBits(D.node(DrovaneISD::LANE_3, MVT::i16, {Shorts})), 16u);
    EXPECT_EQ(D.signBits(D.node(DrovaneISD::LANE_0, MVT::i16, {Shorts})), 16u);
    // A lane read into a wider result knows nothing of the extra bits.
    EXPECT_EQ(D.signBits(D.node(DrovaneISD::LANE_0, MVT::i32, {Shorts})), 1u);
    // A floating-point result has one sign bit.
    EXPECT_EQ(D.signBits(D.node(DrovaneISD::LANE_0, MVT::f16, {Shorts})), 1u);
}

TEST(DrovaneKnownBits, LanesNodeKnownBitsOfTheCallersLanesSignBitsOfLaneOne)
{
    KnownBitsDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue Src = D.DAG->getBuildVector(MVT::v2i16, D.DL, {D.k(0xFFFF, MVT::i16), D.k(1, MVT::i16)});
    SDValue Op = D.node(DrovaneISD::LANES, MVT::v2i16, {Src});
    expectExactly(D.known(Op, APInt(2, 1)), 0xFFFF, "lane 0 demanded");
    expectExactly(D.known(Op, APInt(2, 2)), 1, "lane 1 demanded");
    EXPECT_EQ(D.signBits(Op, APInt(2, 1)), 15u);
}

TEST(DrovaneKnownBits, ReinterpretSplitsAndJoinsElements)
{
    KnownBitsDag D;
    ASSERT_NE(D.TM, nullptr);
    // i32 0xFF as four bytes.
    SDValue Bytes = D.node(DrovaneISD::REINTERPRET, MVT::v4i8, {D.k(0xFF, MVT::i32)});
    expectExactly(D.known(Bytes, APInt(4, 1)), 0xFF, "byte 0");
    for (unsigned I = 1; I != 4; ++I)
        expectExactly(D.known(Bytes, APInt::getOneBitSet(4, I)), 0, "byte " + std::to_string(I));
    // All bytes demanded: what they share.
    KnownBits All = D.known(Bytes);
    EXPECT_TRUE(All.isUnknown());

    // Two halves with clear upper bytes as one i32.
    SDValue Halves = D.node(ISD::AND, MVT::v2i16, {D.opaque(MVT::v2i16), D.DAG->getConstant(0xFF, D.DL, MVT::v2i16)});
    KnownBits Word = D.known(D.node(DrovaneISD::REINTERPRET, MVT::i32, {Halves}));
    EXPECT_EQ(Word.Zero.getZExtValue(), 0xFF00FF00u);
    EXPECT_TRUE(Word.One.isZero());

    // Sign bits: the top element of a joined group; a split source counts
    // in element steps.
    SDValue Pair = D.DAG->getBuildVector(MVT::v2i16, D.DL, {D.k(5, MVT::i16), D.k(0xFFFF, MVT::i16)});
    EXPECT_EQ(drovane_sign_bits_of_reinterpret(Pair, 32, APInt(1, 1), *D.DAG, 0), 16u);
    SDValue Ones = D.k(0xFFFFFFFF, MVT::i32);
    EXPECT_EQ(drovane_sign_bits_of_reinterpret(Ones, 8, APInt(4, 8), *D.DAG, 0), 4u);
    EXPECT_EQ(drovane_sign_bits_of_reinterpret(Ones, 8, APInt(4, 1), *D.DAG, 0), 1u);
    EXPECT_EQ(D.signBits(D.node(DrovaneISD::REINTERPRET, MVT::v4i8, {Ones})), 1u);
    // Never more than the element's width.
    SDValue Wide = D.k(~uint64_t(0), MVT::i64);
    EXPECT_EQ(drovane_sign_bits_of_reinterpret(Wide, 1, APInt::getOneBitSet(64, 63), *D.DAG, 0), 1u);
    EXPECT_EQ(drovane_sign_bits_of_reinterpret(Wide, 4, APInt::getOneBitSet(16, 15), *D.DAG, 0), 4u);
    // A floating-point source has one sign bit.
    EXPECT_EQ(drovane_sign_bits_of_reinterpret(D.fp(-1.0, MVT::f32), 32, APInt(1, 1), *D.DAG, 0), 1u);

    // A group past the source's elements is unknown.
    KnownBits Past(16);
    drovane_known_bits_of_reinterpret(D.k(0xFF, MVT::i32), 16, Past, APInt(4, 4), *D.DAG, 0);
    EXPECT_TRUE(Past.isUnknown());
}

TEST(DrovaneKnownBits, OtherNodesKnowNothing)
{
    KnownBitsDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue C = D.k(0xF0, MVT::i32);
    for (unsigned Kind : {292u, 293u, 299u, 300u, 307u, 309u, 310u, 311u, 320u}) {
        SDValue Op = D.node(DrovaneISD::node(Kind), MVT::i32, {C});
        EXPECT_TRUE(D.known(Op).isUnknown()) << Kind;
        EXPECT_EQ(D.signBits(Op), 1u) << Kind;
    }
    // A chain first operand tells nothing either.
    SDValue Chained = D.node(DrovaneISD::LANE_0, MVT::i32, {D.DAG->getEntryNode(), C});
    EXPECT_TRUE(D.known(Chained).isUnknown());
    EXPECT_EQ(D.signBits(Chained), 1u);
}

} // namespace
