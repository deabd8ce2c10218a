// The target's combines: lanes from shifts and masks, narrowed truncated
// arithmetic, 64-bit logic on halves, half-to-float conversions, lane nodes
// over lane nodes, and the dispatch by node kind.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "tests/compiler/backend/drovane/drovane_dag_values.h"

#include <gtest/gtest.h>

#include <string>

using namespace llvm;

namespace {

// Fixture that adds access to the target's lowering to the DAG value builders. The tests reach the
// combines by two routes: checkCombine calls a single combine through a member pointer, so nothing
// else can answer for it, while combine() goes through PerformDAGCombine, where the node's opcode
// and the combine level decide which rewrite applies. In both, a null SDValue means no change and
// is written as the empty shape.
struct Combined : DrovaneDagValues {
    const DrovaneTargetLowering &TL() const { return *TM->getSubtargetImpl()->getTargetLowering(); }
    // What the target's combine hook answers for N, as a shape ("" for no
    // change).
    std::string combine(SDValue N, CombineLevel Level = BeforeLegalizeTypes)
    {
        // No DAG combiner stands behind this info, since its last argument is null. A combine
        // reached from here can read the level, but CombineTo and AddToWorklist work through that
        // pointer and must not be called on these paths.
        TargetLowering::DAGCombinerInfo DCI(*DAG, Level, false, nullptr);
        SDValue R = TL().PerformDAGCombine(N.getNode(), DCI);
        return R.getNode() ? shape(R) : "";
    }
};

using Combine = SDValue (DrovaneTargetLowering::*)(SDNode *, SelectionDAG &) const;

// One row of a table for checkCombine. What names the row in failure output, and N is the node
// handed to the combine.
struct Case {
    const char *What;
    SDValue N;
    std::string Shape; // empty: no change
};

// Runs one combine over a table of nodes and compares the shapes of the replacements. The checks
// are EXPECTs, so a failing row does not hide the rows after it.
void checkCombine(Combined &V, Combine C, ArrayRef<Case> Cases)
{
    for (const Case &K : Cases) {
        SDValue R = (V.TL().*C)(K.N.getNode(), V.dag());
        // A null result becomes the empty string, so a missing rewrite and an unwanted one both
        // fail as a difference between two shapes, and the message shows what the combine built.
        EXPECT_EQ(R.getNode() ? V.shape(R) : "", K.Shape) << K.What;
        if (R.getNode()) {
            // A replacement stands in for the node at its users, so it must have the node's own
            // type. The shape string alone would not show a wrong width.
            EXPECT_EQ(R.getValueType(), K.N.getValueType()) << K.What;
        }
    }
}

TEST(DrovaneCombines, MaskedRightShiftsAreLanes)
{
    Combined V;
    // TL() dereferences TM, so this check has to come before any use of it. Being an ASSERT, it
    // ends the test there.
    ASSERT_NE(V.TM, nullptr);
    SDValue X = V.opaque(MVT::i32, "x");
    // Builds (x shifted by C) & M, with Shift as the opcode, so that a row can vary the direction,
    // the distance and the mask separately.
    auto Masked = [&](unsigned Shift, uint64_t C, uint64_t M) {
        SDValue S = V.node(Shift, MVT::i32, {X, V.k(C, MVT::i32)});
        return V.node(ISD::AND, MVT::i32, {S, V.k(M, MVT::i32)});
    };
    // A row is rewritten when the mask is a full low lane and the shift is a multiple of its
    // width; the lane number is the shift divided by that width. Shift 16 with 0xFF gives byte 16
    // / 8 = 2, node 302. Shift 12 lies between bytes, and shift 8 with 0xFFFF straddles the two
    // halves. The arithmetic shift is accepted too, because for a shift of 16 the copied sign bits
    // start at bit 16 of the result and the mask keeps only bits 0 to 7.
    checkCombine(V, &DrovaneTargetLowering::combineAndLane,
                 {
                     {"(x >> 16) & 0xFFFF", Masked(ISD::SRL, 16, 0xFFFF), "zero_extend(t306(t291(x)))"},
                     {"(x >> 8) & 0xFF", Masked(ISD::SRL, 8, 0xFF), "zero_extend(t301(t291(x)))"},
                     {"(x >> 16) & 0xFF", Masked(ISD::SRA, 16, 0xFF), "zero_extend(t302(t291(x)))"},
                     {"(x >> 24) & 0xFF", Masked(ISD::SRL, 24, 0xFF), "zero_extend(t303(t291(x)))"},
                     {"(x >> 12) & 0xFF", Masked(ISD::SRL, 12, 0xFF), ""},
                     {"(x >> 8) & 0xFFFF", Masked(ISD::SRL, 8, 0xFFFF), ""},
                     {"(x >> 16) & 0xFF00", Masked(ISD::SRL, 16, 0xFF00), ""},
                     {"(x << 16) & 0xFFFF", Masked(ISD::SHL, 16, 0xFFFF), ""},
                     {"x & 0xFF", V.node(ISD::AND, MVT::i32, {X, V.k(0xFF, MVT::i32)}), ""},
                 });
    // The lane's type is the mask's, over the word seen as lanes.
    SDValue R = V.TL().combineAndLane(Masked(ISD::SRL, 16, 0xFFFF).getNode(), V.dag());
    // The shapes leave out types, so these four checks tell a 16-bit lane of v2i16 from an 8-bit
    // lane of v4i8.
    EXPECT_EQ(R.getOperand(0).getValueType(), MVT::i16);
    EXPECT_EQ(R.getOperand(0).getOperand(0).getValueType(), MVT::v2i16);
    R = V.TL().combineAndLane(Masked(ISD::SRL, 8, 0xFF).getNode(), V.dag());
    EXPECT_EQ(R.getOperand(0).getValueType(), MVT::i8);
    EXPECT_EQ(R.getOperand(0).getOperand(0).getValueType(), MVT::v4i8);
}

TEST(DrovaneCombines, ShiftsBy24Or16AreExtendedLanes)
{
    Combined V;
    ASSERT_NE(V.TM, nullptr);
    SDValue X = V.opaque(MVT::i32, "x");
    SDValue D = V.opaque(MVT::i64, "d");
    auto Shift = [&](unsigned Op, uint64_t C) { return V.node(Op, MVT::i32, {X, V.k(C, MVT::i32)}); };
    // A shift by 24 leaves just byte 3 of the word and one by 16 just its upper half, so no mask
    // is needed. The kind of shift picks the extension: for x = 0x80000000, SRA 24 gives
    // 0xFFFFFF80 and SRL 24 gives 0x80. A shift by 8 leaves 24 bits, which is no lane. The i64 row
    // has an accepted distance, but its value is not a 32-bit word.
    checkCombine(V, &DrovaneTargetLowering::combineShiftLane,
                 {
                     {"SRA 24", Shift(ISD::SRA, 24), "sign_extend(t303(t291(x)))"},
                     {"SRL 24", Shift(ISD::SRL, 24), "zero_extend(t303(t291(x)))"},
                     {"SRA 16", Shift(ISD::SRA, 16), "sign_extend(t306(t291(x)))"},
                     {"SRL 16", Shift(ISD::SRL, 16), "zero_extend(t306(t291(x)))"},
                     {"SRA 8", Shift(ISD::SRA, 8), ""},
                     {"SRL of i64 by 24", V.node(ISD::SRL, MVT::i64, {D, V.k(24, MVT::i32)}), ""},
                     {"SRA by a value", V.node(ISD::SRA, MVT::i32, {X, V.opaque(MVT::i32, "n")}), ""},
                 });
}

// The low bits of a sum or product depend only on the low bits of the operands, so the operands
// can be truncated first. With a = 2^32 + 5 and b = 3, the low 32 bits of the product are 15, the
// same as 5 * 3.
TEST(DrovaneCombines, TruncatedSingleUseArithmeticIsNarrowed)
{
    Combined V;
    ASSERT_NE(V.TM, nullptr);
    SDValue A = V.opaque(MVT::i64, "a"), B = V.opaque(MVT::i64, "b");
    SDValue Add = V.node(ISD::ADD, MVT::i64, {A, B});
    SDValue Mul = V.node(ISD::MUL, MVT::i64, {A, B});
    // The operands are in the other order than in Add. The DAG merges identical nodes, so ADD(a,
    // b) here would be Add itself, and the second user below would then count against the first
    // row as well.
    SDValue Shared = V.node(ISD::ADD, MVT::i64, {B, A});
    SDValue Second = V.node(ISD::SRL, MVT::i64, {Shared, V.k(1, MVT::i32)});
    // Makes sure the shift really uses Shared. If it had been folded to something else, Shared
    // would have one user and its row would no longer test the single-use rule.
    ASSERT_EQ(Second.getOperand(0), Shared);
    SDValue NarrowAdd = V.node(ISD::ADD, MVT::i32, {V.opaque(MVT::i32, "p"), V.opaque(MVT::i32, "q")});
    // The wide addition with a second user has to be computed anyway, so narrowing it for the
    // truncation would add work instead of replacing it. The last row starts from an i32 addition,
    // and the rewrite is for 64-bit sources.
    checkCombine(V, &DrovaneTargetLowering::combineTruncate,
                 {
                     {"ADD", V.node(ISD::TRUNCATE, MVT::i32, {Add}), "add(truncate(a),truncate(b))"},
                     {"MUL to i16", V.node(ISD::TRUNCATE, MVT::i16, {Mul}), "mul(truncate(a),truncate(b))"},
                     {"ADD with a second user", V.node(ISD::TRUNCATE, MVT::i32, {Shared}), ""},
                     {"SUB", V.node(ISD::TRUNCATE, MVT::i32, {V.node(ISD::SUB, MVT::i64, {A, B})}), ""},
                     {"from 32 bits", V.node(ISD::TRUNCATE, MVT::i16, {NarrowAdd}), ""},
                 });
}

TEST(DrovaneCombines, Logic64IsDoneOnHalves)
{
    Combined V;
    ASSERT_NE(V.TM, nullptr);
    SDValue A = V.opaque(MVT::i64, "a"), B = V.opaque(MVT::i64, "b");
    // The shapes print subregister indices as numbers, so the expected strings are made from the
    // enumerators and keep matching if their values change.
    const std::string S0 = std::to_string(Drovane::subreg_0), S1 = std::to_string(Drovane::subreg_1);
    for (unsigned Op : {ISD::AND, ISD::OR, ISD::XOR}) {
        SDValue N = V.node(Op, MVT::i64, {A, B});
        const std::string Name = N->getOperationName(&V.dag());
        const std::string Half0 = Name + "(t289(a," + S0 + "),t289(b," + S0 + "))";
        const std::string Half1 = Name + "(t289(a," + S1 + "),t289(b," + S1 + "))";
        SDValue R = V.TL().combineLogic64(N.getNode(), V.dag());
        ASSERT_NE(R.getNode(), nullptr) << Name;
        // The result is built from the inside out: the low half goes into an undefined 64-bit
        // value, then the high half into that. Each bit of a logic operation depends only on the
        // same bit of its inputs, so no carry has to pass between the halves.
        EXPECT_EQ(V.shape(R), "t290(t290(undef()," + Half0 + "," + S0 + ")," + Half1 + "," + S1 + ")");
        // Operand 1 of the outer insert is the high half, which has to be a 32-bit operation.
        EXPECT_EQ(R.getOperand(1).getValueType(), MVT::i32);
    }
    SDValue X = V.opaque(MVT::i32, "x");
    // A 32-bit operation is already the size of a half, so there is nothing to split.
    EXPECT_EQ(V.TL().combineLogic64(V.node(ISD::OR, MVT::i32, {X, X}).getNode(), V.dag()).getNode(), nullptr);
}

TEST(DrovaneCombines, SignExtensionFromOneBitAndHalfToFloat)
{
    Combined V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue X = V.opaque(MVT::i32, "x"), W = V.opaque(MVT::v2f16, "w"), H = V.opaque(MVT::f16, "h");
    SDValue VX = V.opaque(MVT::v2i32, "vx");
    // The width to extend from is a type operand, not part of the node's own type, so the rows
    // differ only in that operand. One-bit sources are rewritten, for the scalar and for the v2i32
    // form alike; an i8 source is left.
    checkCombine(
        V, &DrovaneTargetLowering::combineSignExtendInReg,
        {
            {"from i1", V.node(ISD::SIGN_EXTEND_INREG, MVT::i32, {X, DAG.getValueType(MVT::i1)}), "t312(x)"},
            {"from v2i1", V.node(ISD::SIGN_EXTEND_INREG, MVT::v2i32, {VX, DAG.getValueType(MVT::v2i1)}), "t312(vx)"},
            {"from i8", V.node(ISD::SIGN_EXTEND_INREG, MVT::i32, {X, DAG.getValueType(MVT::i8)}), ""},
        });
    // When the f16 comes from a lane node, the conversion takes the whole vector w and the lane
    // node drops out: 307 reads the high lane and 308 the low one. A plain f16 also takes 308.
    // Both rows that extend to f64 are left alone.
    checkCombine(
        V, &DrovaneTargetLowering::combineHalfToFloat,
        {
            {"high lane", V.node(ISD::FP_EXTEND, MVT::f32, {V.node(DrovaneISD::HALF_1, MVT::f16, {W})}), "t307(w)"},
            {"low lane", V.node(ISD::FP_EXTEND, MVT::f32, {V.node(DrovaneISD::LANE_0, MVT::f16, {W})}), "t308(w)"},
            {"any f16", V.node(ISD::FP_EXTEND, MVT::f32, {H}), "t308(h)"},
            {"f16 to f64", V.node(ISD::FP_EXTEND, MVT::f64, {H}), ""},
            {"f32 to f64", V.node(ISD::FP_EXTEND, MVT::f64, {V.opaque(MVT::f32, "f")}), ""},
        });
}

TEST(DrovaneCombines, LaneNodesOverLaneNodes)
{
    Combined V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue Y = V.opaque(MVT::v2i16, "y");
    SDValue A = V.opaque(MVT::i16, "a"), B = V.opaque(MVT::i16, "b");
    SDValue Pair = DAG.getBuildVector(MVT::v2i16, V.DL, {A, B});
    // The opcode is given by its number, so that the rows below can be read as a composition
    // table.
    auto Lane = [&](unsigned Kind, EVT VT, SDValue X) { return V.node(DrovaneISD::node(Kind), VT, {X}); };
    const MVT T = MVT::v2i16;
    // Written as (low, high), 304 gives (low, low), 305 gives (high, low) and 306 gives (high,
    // high). Two nodes in a row compose: 305 turns (a, b) into (b, a), and 304 over that gives (b,
    // b), which is 306 of the original. A scalar result is the low lane of the same pattern,
    // except that a scalar 306 takes the high one. The last rows reinterpret separate words, so no
    // row's lane node sits on the operand of another.
    struct LaneCase {
        const char *What;
        SDValue N;
        std::string Shape; // empty: no replacement
    } Cases[] = {
        {"304 over 304", Lane(304, T, Lane(304, T, Y)), "t304(y)"},
        {"304 over 305", Lane(304, T, Lane(305, T, Y)), "t306(y)"},
        {"304 over 306", Lane(304, T, Lane(306, T, Y)), "t306(y)"},
        {"305 over 304", Lane(305, T, Lane(304, T, Y)), "t304(y)"},
        {"305 over 305 is the value", Lane(305, T, Lane(305, T, Y)), "y"},
        {"305 over 306", Lane(305, T, Lane(306, T, Y)), "t306(y)"},
        {"306 over 304", Lane(306, T, Lane(304, T, Y)), "t304(y)"},
        {"306 over 305", Lane(306, T, Lane(305, T, Y)), "t304(y)"},
        {"306 over 306", Lane(306, T, Lane(306, T, Y)), "t306(y)"},
        {"scalar 306 over 305", Lane(306, MVT::i16, Lane(305, T, Y)), "t291(y)"},
        {"304 of v2i16 over (a, b)", Lane(304, T, Pair), "t304(a)"},
        {"304 of i16 over (a, b) is a", Lane(304, MVT::i16, Pair), "a"},
        {"305 over (a, b)", Lane(305, T, Pair), "BUILD_VECTOR(b,a)"},
        {"306 of i16 over (a, b) is b", Lane(306, MVT::i16, Pair), "b"},
        {"scalar 304 over 291", Lane(304, MVT::i16, V.node(DrovaneISD::REINTERPRET, T, {V.opaque(MVT::i32, "w")})),
         "t291(w)"},
        {"vector 304 over 291", Lane(304, T, V.node(DrovaneISD::REINTERPRET, T, {V.opaque(MVT::i32, "w2")})), ""},
        {"scalar 306 over 291 alone", Lane(306, MVT::i16, V.node(DrovaneISD::REINTERPRET, T, {V.opaque(MVT::i32)})),
         ""},
        {"vector over a value", Lane(306, T, V.opaque(T, "z")), ""},
    };
    for (const LaneCase &C : Cases) {
        SDValue Out;
        // The combine answers through the flag and writes the replacement to Out, which is read
        // only when the flag is true. Pair carries both a vector and a scalar 304, and the scalar
        // row still expects a itself, so folding through the operand comes before sharing a
        // sibling.
        const bool Replaced = V.TL().combineLaneNodes(C.N.getNode(), DAG, Out);
        EXPECT_EQ(Replaced, !C.Shape.empty()) << C.What;
        if (Replaced) {
            EXPECT_EQ(V.shape(Out), C.Shape) << C.What;
            EXPECT_EQ(Out.getValueType(), C.N.getValueType()) << C.What;
        }
    }
}

// The combine looks at the other users of x, so each step depends on which nodes exist by then.
// The expectations must stay between the creation of the nodes, in this order.
TEST(DrovaneCombines, ScalarLaneSharesTheVectorLaneOnTheSameValue)
{
    Combined V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue X = V.opaque(MVT::v2i16, "x");
    SDValue Scalar = V.node(DrovaneISD::HALF_1, MVT::i16, {X});
    SDValue Out;
    // Alone on x: nothing to share.
    EXPECT_FALSE(V.TL().combineLaneNodes(Scalar.getNode(), DAG, Out));
    // A node of another kind on x is not shared.
    SDValue Other = V.node(DrovaneISD::LANE_0, MVT::v2i16, {X});
    EXPECT_FALSE(V.TL().combineLaneNodes(Scalar.getNode(), DAG, Out));
    SDValue Vector = V.node(DrovaneISD::HALF_1, MVT::v2i16, {X});
    ASSERT_TRUE(V.TL().combineLaneNodes(Scalar.getNode(), DAG, Out));
    // The vector node holds the high lane of x in both of its lanes, so its low 16 bits already
    // are the scalar wanted. Reinterpreting the vector node replaces a second lane operation.
    EXPECT_EQ(Out.getOpcode(), DrovaneISD::REINTERPRET);
    EXPECT_EQ(Out.getOperand(0), Vector);
    EXPECT_EQ(Out.getValueType(), MVT::i16);
    EXPECT_NE(Other.getNode(), nullptr);
    // A vector node itself takes no replacement from its scalar sibling.
    EXPECT_FALSE(V.TL().combineLaneNodes(Vector.getNode(), DAG, Out));
}

TEST(DrovaneCombines, DispatchByNodeKind)
{
    Combined V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue X = V.opaque(MVT::i32, "x"), A = V.opaque(MVT::i64, "a"), B = V.opaque(MVT::i64, "b");
    SDValue Y = V.opaque(MVT::v2i16, "y");
    const std::string S0 = std::to_string(Drovane::subreg_0), S1 = std::to_string(Drovane::subreg_1);
    // Unlike the Case at namespace scope, this one carries a level, because the hook picks its
    // combines by opcode and by level. The two AND rows take different routes: the masked i32
    // shift becomes a lane, the i64 one is split into halves.
    struct Case {
        const char *What;
        SDValue N;
        std::string Shape;
        // The lane, logic and truncation combines run before type
        // legalisation; the 64-bit logic, extension and lane-node ones after
        // DAG legalisation.
        CombineLevel Level = BeforeLegalizeTypes;
    } Cases[] = {
        {"AND lane",
         V.node(ISD::AND, MVT::i32, {V.node(ISD::SRL, MVT::i32, {X, V.k(24, MVT::i32)}), V.k(0xFF, MVT::i32)}),
         "zero_extend(t303(t291(x)))"},
        {"AND of i64", V.node(ISD::AND, MVT::i64, {A, B}),
         "t290(t290(undef(),and(t289(a," + S0 + "),t289(b," + S0 + "))," + S0 + "),and(t289(a," + S1 + "),t289(b," +
             S1 + "))," + S1 + ")",
         AfterLegalizeDAG},
        {"XOR of i32", V.node(ISD::XOR, MVT::i32, {X, X}), ""},
        {"SRA", V.node(ISD::SRA, MVT::i32, {X, V.k(16, MVT::i32)}), "sign_extend(t306(t291(x)))"},
        {"TRUNCATE", V.node(ISD::TRUNCATE, MVT::i32, {V.node(ISD::MUL, MVT::i64, {A, B})}),
         "mul(truncate(a),truncate(b))"},
        {"SIGN_EXTEND_INREG", V.node(ISD::SIGN_EXTEND_INREG, MVT::i32, {X, DAG.getValueType(MVT::i1)}), "t312(x)",
         AfterLegalizeDAG},
        {"FP_EXTEND", V.node(ISD::FP_EXTEND, MVT::f32, {V.opaque(MVT::f16, "h")}), "t308(h)", AfterLegalizeDAG},
        {"305 over 305", V.node(DrovaneISD::LANES, MVT::v2i16, {V.node(DrovaneISD::LANES, MVT::v2i16, {Y})}), "y",
         AfterLegalizeDAG},
        {"306 alone", V.node(DrovaneISD::HALF_1, MVT::v2i16, {Y}), "", AfterLegalizeDAG},
        {"ADD", V.node(ISD::ADD, MVT::i32, {X, X}), ""},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(V.combine(C.N, C.Level), C.Shape) << C.What;
}

TEST(DrovaneCombines, SharedHelpersRunAtTheirLevel)
{
    Combined V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue X = V.opaque(MVT::i32, "x"), Y = V.opaque(MVT::i32, "y"), F = V.opaque(MVT::f32, "f");
    SDValue Compare = DAG.getSetCC(V.DL, MVT::i1, X, Y, ISD::SETNE);
    // The max is built with DAG.getNode so that it carries this flag, under which the sign of a
    // zero result does not matter. That is the case in which a max with +0 could tell -0 from +0.
    SDNodeFlags NoSignedZeros;
    NoSignedZeros.setNoSignedZeros(true);
    SDValue Max = DAG.getNode(ISD::FMAXNUM, V.DL, MVT::f32, F, V.fp(0.0, MVT::f32), NoSignedZeros);
    // The shape prints the condition code as "cc" and its number, so the number is taken from the
    // enumerator.
    const std::string Mask = "truncate(setcc(x,y,cc" + std::to_string(int(ISD::SETNE)) + "))";
    struct Case {
        const char *What;
        SDValue N;
        CombineLevel Level;
        std::string Shape;
    } Cases[] = {
        {"i1 compare before type legalisation", Compare, BeforeLegalizeTypes, Mask},
        {"i1 compare after legalisation", Compare, AfterLegalizeDAG, ""},
        {"max with +0 after legalisation", Max, AfterLegalizeDAG, "t309(f)"},
        {"max with +0 before type legalisation", Max, BeforeLegalizeTypes, ""},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(V.combine(C.N, C.Level), C.Shape) << C.What;
}

} // namespace
