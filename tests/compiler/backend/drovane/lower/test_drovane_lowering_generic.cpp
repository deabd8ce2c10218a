// The custom lowerings of the generic operations: what each rewrites to,
// the cases each leaves to LLVM, and the atomic subtraction's negation at
// the operation's width.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "tests/compiler/backend/drovane/drovane_dag_values.h"

#include <llvm/CodeGen/MachineMemOperand.h>

#include <gtest/gtest.h>

#include <string>

using namespace llvm;

namespace {

// Fixture for calling the custom lowerings directly. It adds to the DAG value builders the two
// things they are not used for here: memory operands for loads and atomics, and a ready-made
// atomic subtraction. Most tests hand a table to checkShapes, which calls the routine named in
// each row; the atomic, load and dispatch tests call the lowering themselves, because they check
// operands, memory operands or node identity.
struct Lowered : DrovaneDagValues {
    const DrovaneTargetLowering &TL() const { return *TM->getSubtargetImpl()->getTargetLowering(); }
    // Describes an access of Bytes bytes. An atomic operand is marked as a store as well as a
    // load, since a read-modify-write does both, and is sequentially consistent; a plain one is a
    // non-atomic load.
    MachineMemOperand *memory(uint64_t Bytes, bool Atomic = false)
    {
        return MF->getMachineMemOperand(MachinePointerInfo(),
                                        MachineMemOperand::MOLoad |
                                            (Atomic ? MachineMemOperand::MOStore : MachineMemOperand::MONone),
                                        Bytes, Align(4), AAMDNodes(), nullptr, SyncScope::System,
                                        Atomic ? AtomicOrdering::SequentiallyConsistent : AtomicOrdering::NotAtomic);
    }
    // Builds the node with operands chain, pointer, value, which is why the test reads the pointer
    // as operand 1 and the value as operand 2. MemVT may be narrower than the type of Val: an i16
    // subtraction carries its value in an i32.
    SDValue atomicSub(SDValue Val, EVT MemVT)
    {
        return DAG->getAtomic(ISD::ATOMIC_LOAD_SUB, DL, MemVT, DAG->getEntryNode(), opaque(MVT::i64, "p"), Val,
                              memory(MemVT.getStoreSize(), true));
    }
};

// Gives a subregister index the way the shapes print it.
std::string S(unsigned Index)
{
    return std::to_string(Index);
}

using Lower = SDValue (DrovaneTargetLowering::*)(SDNode *, unsigned, SelectionDAG &) const;

// One row for checkShapes. The routine is part of the row, so a single table can mix several
// lowerings.
struct ShapeCase {
    const char *What;
    SDValue N;
    Lower Routine;
    std::string Shape; // empty: left to LLVM
};

// Calls each row's lowering and compares the result with the expected shape. The ASSERT in the
// loop returns from this helper only: the rest of the table is skipped, but the calling test goes
// on.
void checkShapes(Lowered &V, ArrayRef<ShapeCase> Cases)
{
    for (const ShapeCase &C : Cases) {
        // A lowering is told which result of the node is asked for, so the result number of N is
        // passed along with the node.
        SDValue R = (V.TL().*C.Routine)(C.N.getNode(), C.N.getResNo(), V.dag());
        if (C.Shape.empty()) {
            // For a row left to LLVM the message includes the shape that was built, since a null
            // check alone would not say what the lowering did.
            EXPECT_EQ(R.getNode(), nullptr) << C.What << ": " << (R.getNode() ? V.shape(R) : "");
            continue;
        }
        ASSERT_NE(R.getNode(), nullptr) << C.What;
        EXPECT_EQ(V.shape(R), C.Shape) << C.What;
        // The node's users take the replacement as it is, so the types must agree. The shapes
        // would not reveal a difference.
        EXPECT_EQ(R.getValueType(), C.N.getValueType()) << C.What;
    }
}

TEST(DrovaneGenericLowering, ExtractVectorElementTakesTheWordAndTheLane)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue B8 = V.opaque(MVT::v8i8, "b8"), B4 = V.opaque(MVT::v4i8, "b4"), B2 = V.opaque(MVT::v2i8, "b2");
    SDValue H4 = V.opaque(MVT::v4i16, "h4"), H2 = V.opaque(MVT::v2f16, "h2");
    SDValue W4 = V.opaque(MVT::v4i32, "w4"), W1 = V.opaque(MVT::v1i32, "w1"), D2 = V.opaque(MVT::v2i64, "d2");
    // Three bytes fit in one 32-bit word, so the v3i8 rows expect no word to be taken first,
    // unlike v3i16 with its 48 bits.
    SDValue B3 = V.opaque(EVT::getVectorVT(*DAG.getContext(), MVT::i8, 3), "b3");
    SDValue H3 = V.opaque(MVT::v3i16, "h3");
    // The result type is separate from the element type, because an integer element may be
    // extracted into a wider integer. The v4i8 row uses this and reads a byte as i32.
    auto Elt = [&](SDValue Vec, uint64_t I, EVT VT) {
        return V.node(ISD::EXTRACT_VECTOR_ELT, VT, {Vec, DAG.getVectorIdxConstant(I, V.DL)});
    };
    const Lower L = &DrovaneTargetLowering::lowerExtractVectorElt;
    checkShapes(
        V,
        {
            {"v8i8 element 5: word 1, byte lane 1", Elt(B8, 5, MVT::i8), L,
             "t301(t289(b8," + S(Drovane::subreg_1) + "))"},
            {"v8i8 element 4: word 1, lane 0", Elt(B8, 4, MVT::i8), L, "t291(t289(b8," + S(Drovane::subreg_1) + "))"},
            {"v3i8 element 2 on its one word", Elt(B3, 2, MVT::i8), L, "t302(b3)"},
            {"v4i8 element 3", Elt(B4, 3, MVT::i32), L, "t303(b4)"},
            {"v2i8 element 1", Elt(B2, 1, MVT::i8), L, "t301(b2)"},
            {"v4i16 element 3", Elt(H4, 3, MVT::i16), L, "t306(t289(h4," + S(Drovane::subreg_1) + "))"},
            // Three 16-bit lanes: a pair in word 0, the third lane low in word 1.
            {"v3i16 element 1", Elt(H3, 1, MVT::i16), L, "t306(t289(h3," + S(Drovane::subreg_0) + "))"},
            {"v3i16 element 2", Elt(H3, 2, MVT::i16), L, "t291(t289(h3," + S(Drovane::subreg_1) + "))"},
            {"v2f16 element 0", Elt(H2, 0, MVT::f16), L, "t291(h2)"},
            {"v4i32 element 2", Elt(W4, 2, MVT::i32), L, "t289(w4," + S(Drovane::subreg_2) + ")"},
            {"v1i32 element 0", Elt(W1, 0, MVT::i32), L, "t291(w1)"},
            {"v2i64 element 1", Elt(D2, 1, MVT::i64), L, "t289(d2," + S(Drovane::subreg_2_subreg_3) + ")"},
            {"non-constant index", V.node(ISD::EXTRACT_VECTOR_ELT, MVT::i8, {B8, V.opaque(MVT::i64, "i")}), L, ""},
        });
}

TEST(DrovaneGenericLowering, AndWithALowMaskIsATruncationAndZeroExtension)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SDValue X = V.opaque(MVT::i32, "x"), Y = V.opaque(MVT::i64, "y");
    SDValue TruncY = V.node(ISD::TRUNCATE, MVT::i32, {Y});
    const Lower L = &DrovaneTargetLowering::lowerAnd;
    // A mask of n low ones keeps what a truncation to n bits keeps, and the zero extension clears
    // the rest. The mask may stand on either side. In the row through a truncation the two
    // truncations become one, straight from y. 0xFF00 does not start at bit 0, so it is no low
    // mask.
    checkShapes(V,
                {
                    {"0xFFFF", V.node(ISD::AND, MVT::i32, {X, V.k(0xFFFF, MVT::i32)}), L, "zero_extend(truncate(x))"},
                    {"0xFF first", V.node(ISD::AND, MVT::i32, {V.k(0xFF, MVT::i32), X}), L, "zero_extend(truncate(x))"},
                    {"through a truncation", V.node(ISD::AND, MVT::i32, {TruncY, V.k(0xFF, MVT::i32)}), L,
                     "zero_extend(truncate(y))"},
                    {"i64 with 0xFFFFFFFF", V.node(ISD::AND, MVT::i64, {Y, V.k(0xFFFFFFFF, MVT::i64)}), L,
                     "zero_extend(truncate(y))"},
                    {"0xFF00", V.node(ISD::AND, MVT::i32, {X, V.k(0xFF00, MVT::i32)}), L, ""},
                    {"two values", V.node(ISD::AND, MVT::i32, {X, V.opaque(MVT::i32, "z")}), L, ""},
                });
    // The narrow type is the mask's.
    SDValue R = V.TL().lowerAnd(V.node(ISD::AND, MVT::i32, {X, V.k(0xFFFF, MVT::i32)}).getNode(), 0, V.dag());
    // The printed "truncate(x)" is the same for 0xFF and 0xFFFF; only the type shows that the mask
    // chose i16.
    EXPECT_EQ(R.getOperand(0).getValueType(), MVT::i16);
}

TEST(DrovaneGenericLowering, AtomicSubtractionAddsTheNegationAtItsWidth)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SDValue W = V.opaque(MVT::i16, "w"), X = V.opaque(MVT::i32, "x");
    // Subtracting v is adding -v. The constants 1 and -1 are negated on the spot; other values,
    // the constant 2 included, go through node 300. Where the memory type is i16, the negation is
    // applied to the extended i32 value, outside the extension.
    struct Case {
        const char *What;
        SDValue Val;
        EVT MemVT;
        std::string Added;
    } Cases[] = {
        {"1", V.k(1, MVT::i32), MVT::i32, "-1"},
        {"-1", V.k(-1, MVT::i32), MVT::i32, "1"},
        {"2", V.k(2, MVT::i32), MVT::i32, "t300(2)"},
        {"a value", X, MVT::i32, "t300(x)"},
        // Negating w and extending would add 65535 for w = 1.
        {"zero-extended i16", V.node(ISD::ZERO_EXTEND, MVT::i32, {W}), MVT::i16, "t300(zero_extend(w))"},
        {"sign-extended i16", V.node(ISD::SIGN_EXTEND, MVT::i32, {W}), MVT::i16, "t300(sign_extend(w))"},
        {"64-bit 1", V.k(1, MVT::i64), MVT::i64, "-1"},
    };
    // The subtraction is lowered directly, and the new node is then checked piece by piece,
    // because a shape of the whole would not show the memory operand or the memory type.
    for (const Case &C : Cases) {
        SDValue Sub = V.atomicSub(C.Val, C.MemVT);
        SDValue R = V.TL().lowerAtomicLoadSub(Sub.getNode(), 0, V.dag());
        ASSERT_NE(R.getNode(), nullptr) << C.What;
        EXPECT_EQ(R.getOpcode(), ISD::ATOMIC_LOAD_ADD) << C.What;
        EXPECT_EQ(V.shape(R.getOperand(2)), C.Added) << C.What;
        // The added value keeps the width of the one subtracted, even where the memory type is
        // narrower.
        EXPECT_EQ(R.getOperand(2).getValueType(), C.Val.getValueType()) << C.What;
        auto *A = cast<AtomicSDNode>(R.getNode());
        // The very same memory operand is expected. It holds the ordering, the synchronisation
        // scope and the size, so the addition must not get one with weaker guarantees.
        EXPECT_EQ(A->getMemOperand(), cast<AtomicSDNode>(Sub.getNode())->getMemOperand()) << C.What;
        // The memory type sets how many bits are read and written. Losing the i16 here would turn
        // the operation into one on 32 bits.
        EXPECT_EQ(A->getMemoryVT(), C.MemVT) << C.What;
        EXPECT_EQ(V.shape(R.getOperand(1)), "p") << C.What;
    }
}

TEST(DrovaneGenericLowering, SelectsWidenTheConditionAndSplit64BitValues)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue C32 = V.opaque(MVT::i32, "c"), C64 = V.opaque(MVT::i64, "c64"), C1 = V.opaque(MVT::i1, "c1");
    SDValue A = V.opaque(MVT::i64, "a"), B = V.opaque(MVT::i64, "b");
    SDValue F = V.opaque(MVT::f64, "f"), G = V.opaque(MVT::f64, "g");
    SDValue X = V.opaque(MVT::i32, "x"), Y = V.opaque(MVT::i32, "y");
    // Both values are extended from 32 bits, so their high words are known to be zero. The row
    // that uses them expects a constant 0 there and a single select on x and y.
    SDValue ZA = V.node(ISD::ZERO_EXTEND, MVT::i64, {X}), ZB = V.node(ISD::ZERO_EXTEND, MVT::i64, {Y});
    // The compare is given an i32 result, so the row with -1 and 0 meets it directly as the
    // condition, with no conversion in between.
    SDValue Compare = DAG.getSetCC(V.DL, MVT::i32, X, Y, ISD::SETLT);
    const std::string S0 = S(Drovane::subreg_0), S1 = S(Drovane::subreg_1);
    const Lower L = &DrovaneTargetLowering::lowerSelect;
    // A 64-bit select becomes two 32-bit ones on the same condition. The low halves are
    // reinterpretations, the high halves are taken by index. c64 is passed on as it is, which
    // leaves two selects of the form in the "wide condition reinterpreted" row. With -1 and 0 on a
    // compare, no select is needed, as node 312 spreads the compare's low bit over the word; on a
    // plain value c the select is left.
    checkShapes(
        V,
        {
            {"64-bit on halves", V.node(ISD::SELECT, MVT::i64, {C64, A, B}), L,
             "t290(t290(undef(),select(c64,t291(a),t291(b))," + S0 + "),select(c64,t289(a," + S1 + "),t289(b," + S1 +
                 "))," + S1 + ")"},
            {"64-bit of zero extensions", V.node(ISD::SELECT, MVT::i64, {C64, ZA, ZB}), L,
             "t290(t290(undef(),select(c64,x,y)," + S0 + "),0," + S1 + ")"},
            {"f64 on f32 halves", V.node(ISD::SELECT, MVT::f64, {C64, F, G}), L,
             "t290(t290(undef(),select(c64,t291(f),t291(g))," + S0 + "),select(c64,t289(f," + S1 + "),t289(g," + S1 +
                 "))," + S1 + ")"},
            {"-1 and 0 on a compare", V.node(ISD::SELECT, MVT::i32, {Compare, V.k(-1, MVT::i32), V.k(0, MVT::i32)}), L,
             "t312(setcc(x,y,cc" + std::to_string(int(ISD::SETLT)) + "))"},
            {"narrow condition widened", V.node(ISD::SELECT, MVT::i32, {C1, X, Y}), L, "select(zero_extend(c1),x,y)"},
            {"wide condition reinterpreted", V.node(ISD::SELECT, MVT::i32, {C64, X, Y}), L, "select(t291(c64),x,y)"},
            {"plain 32-bit", V.node(ISD::SELECT, MVT::i32, {C32, X, Y}), L, ""},
            {"-1 and 0 on a value", V.node(ISD::SELECT, MVT::i32, {C32, V.k(-1, MVT::i32), V.k(0, MVT::i32)}), L, ""},
        });
    // Both halves of a 64-bit select are 32-bit selects.
    SDValue R = V.TL().lowerSelect(V.node(ISD::SELECT, MVT::f64, {C64, F, G}).getNode(), 0, DAG);
    // Operand 1 of the outer insert is the high half, and operand 1 of the insert nested in
    // operand 0 is the low half. Both are f32, so the f64 values are not carried over to integers.
    EXPECT_EQ(R.getOperand(1).getValueType(), MVT::f32);
    EXPECT_EQ(R.getOperand(0).getOperand(1).getValueType(), MVT::f32);
}

TEST(DrovaneGenericLowering, AddressSpaceCasts)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue P = V.opaque(MVT::i64, "p");
    const Lower L = &DrovaneTargetLowering::lowerAddrSpaceCast;
    // A cast between different spaces takes two steps: node 319 carries the source space and node
    // 320 the destination, so 1 to 0 prints as t320(t319(p,1),0). A cast within one space is the
    // pointer itself. A constant into space 8 keeps its number and needs neither step, but a value
    // into the same space still takes both.
    checkShapes(V, {
                       {"0 to 0 vanishes", DAG.getAddrSpaceCast(V.DL, MVT::i64, P, 0, 0), L, "p"},
                       {"1 to 0", DAG.getAddrSpaceCast(V.DL, MVT::i64, P, 1, 0), L, "t320(t319(p,1),0)"},
                       {"0 to 3", DAG.getAddrSpaceCast(V.DL, MVT::i64, P, 0, 3), L, "t320(t319(p,0),3)"},
                       {"constant into 8", DAG.getAddrSpaceCast(V.DL, MVT::i32, V.k(40, MVT::i64), 0, 8), L, "40"},
                       {"value into 8", DAG.getAddrSpaceCast(V.DL, MVT::i64, P, 0, 8), L, "t320(t319(p,0),8)"},
                   });
    SDValue R =
        V.TL().lowerAddrSpaceCast(DAG.getAddrSpaceCast(V.DL, MVT::i32, V.k(40, MVT::i64), 0, 8).getNode(), 0, DAG);
    // The constant came in as i64, and the cast asks for i32. The shape "40" is the same for
    // either width.
    EXPECT_EQ(R.getValueType(), MVT::i32);
}

TEST(DrovaneGenericLowering, HighHalvesOfProducts)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SDValue A = V.opaque(MVT::i16, "a"), B = V.opaque(MVT::i16, "b");
    SDValue P = V.opaque(MVT::v2i16, "p"), Q = V.opaque(MVT::v2i16, "q");
    const Lower L = &DrovaneTargetLowering::lowerMulHi;
    // The 16-bit operands are extended and multiplied in 32 bits, and the high half is read as
    // lane 1 of the product seen as two halves. The extension decides the sign: for 0xFFFF and 1,
    // MULHS has the product 0xFFFFFFFF and returns 0xFFFF, MULHU has 0x0000FFFF and returns 0. The
    // vector form only splits into its elements, each still a mulhs.
    checkShapes(V, {
                       {"MULHS i16", V.node(ISD::MULHS, MVT::i16, {A, B}), L,
                        "extract_vector_elt(bitcast(mul(sign_extend(a),sign_extend(b))),1)"},
                       {"MULHU i16", V.node(ISD::MULHU, MVT::i16, {A, B}), L,
                        "extract_vector_elt(bitcast(mul(zero_extend(a),zero_extend(b))),1)"},
                       {"MULHS v2i16 by elements", V.node(ISD::MULHS, MVT::v2i16, {P, Q}), L,
                        "BUILD_VECTOR(mulhs(extract_vector_elt(p,0),extract_vector_elt(q,0)),"
                        "mulhs(extract_vector_elt(p,1),extract_vector_elt(q,1)))"},
                   });
    SDValue R = V.TL().lowerMulHi(V.node(ISD::MULHS, MVT::i16, {A, B}).getNode(), 0, V.dag());
    // The multiplication has to be 32 bits wide, since a 16-bit product would already have lost
    // the half that is wanted.
    EXPECT_EQ(R.getOperand(0).getOperand(0).getValueType(), MVT::i32);
    EXPECT_EQ(R.getOperand(0).getValueType(), MVT::v2i16);
}

TEST(DrovaneGenericLowering, MulHiByHalvesComputesTheHighWord)
{
    // On constants the DAG folds every step, so the expansion's value shows.
    const struct {
        // The values include both extremes of the signed range, all ones, and halves of all ones
        // or zero, where carries between the halves and the two signs matter. For ~0 and 2 the
        // operations differ: the signed product is -2, with a high word of all ones, while the
        // unsigned high word is 1.
        uint64_t A, B;
    } Cases[] = {
        {0, 0},
        {1, 1},
        {~0ull, ~0ull},
        {~0ull, 2},
        {0x8000000000000000ull, 0x8000000000000000ull},
        {0x7FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull},
        {0x123456789ABCDEF0ull, 0x0FEDCBA987654321ull},
        {0xFFFFFFFF00000001ull, 0x00000001FFFFFFFFull},
        {0x8000000000000001ull, 0x7FFFFFFFFFFFFFFFull},
    };
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    for (const auto &C : Cases)
        for (unsigned Op : {ISD::MULHS, ISD::MULHU}) {
            // Built without folding: opaque operands, swapped for the constants.
            SDValue N = V.node(Op, MVT::i64, {V.opaque(MVT::i64), V.opaque(MVT::i64)});
            SDValue Ops[] = {V.k(C.A, MVT::i64), V.k(C.B, MVT::i64)};
            // The returned node is the one to use. If the DAG already holds a node with these
            // operands, the update returns that one and leaves N unchanged.
            SDNode *Node = V.dag().UpdateNodeOperands(N.getNode(), Ops[0], Ops[1]);
            // The 32 is the width of a half of the 64-bit operands.
            SDValue R = V.TL().expandMulHiByHalves(Node, 32, V.dag());
            auto *K = dyn_cast<ConstantSDNode>(R);
            // If some step of the expansion did not fold, the result is no constant, and there
            // would be no value to compare.
            ASSERT_NE(K, nullptr);
            const APInt A(64, C.A), B(64, C.B);
            // The reference is computed separately, in 128 bits. Operands are extended by sign or
            // by zero to match the operation, and the product of two 64-bit values always fits, so
            // the upper 64 bits are exact.
            const APInt Wide = Op == ISD::MULHS ? A.sext(128) * B.sext(128) : A.zext(128) * B.zext(128);
            EXPECT_EQ(K->getZExtValue(), Wide.lshr(64).getZExtValue()) << std::hex << C.A << " " << C.B << " op " << Op;
        }
}

TEST(DrovaneGenericLowering, ReinterpretingKinds)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue X = V.opaque(MVT::i32, "x"), D = V.opaque(MVT::i64, "d"), H = V.opaque(MVT::i16, "h");
    SDValue X2 = V.opaque(MVT::i32, "x2"), H2 = V.opaque(MVT::i16, "h2"), F2 = V.opaque(MVT::f32, "f2");
    SDValue F = V.opaque(MVT::f32, "f"), F64 = V.opaque(MVT::f64, "f64"), VF = V.opaque(MVT::v4f32, "vf");
    SDValue P = V.opaque(MVT::v2f16, "p");
    const std::string S0 = S(Drovane::subreg_0), S1 = S(Drovane::subreg_1);
    // Narrowing and counting a 64-bit value start from its words. The population count adds the
    // counts of both words in 32 bits, at most 64, and extends the sum. A compare is made in the
    // type its operands ask for and then brought to the type requested: reinterpreted for i1,
    // zero-extended for i32. The rows with an empty shape are operations already on one 32-bit
    // word.
    checkShapes(
        V, {
               {"bitcast i32 to f32", V.node(ISD::BITCAST, MVT::f32, {X}), &DrovaneTargetLowering::lowerBitcast,
                "t291(x)"},
               {"truncate i64 to i32", V.node(ISD::TRUNCATE, MVT::i32, {D}), &DrovaneTargetLowering::lowerTruncate,
                "t289(d," + S0 + ")"},
               {"truncate i64 to i8", V.node(ISD::TRUNCATE, MVT::i8, {D}), &DrovaneTargetLowering::lowerTruncate,
                "truncate(t289(d," + S0 + "))"},
               {"truncate i32 to i16", V.node(ISD::TRUNCATE, MVT::i16, {X}), &DrovaneTargetLowering::lowerTruncate, ""},
               {"fabs f64", V.node(ISD::FABS, MVT::f64, {F64}), &DrovaneTargetLowering::lowerFAbs, "t299(f64)"},
               {"fabs v2f16", V.node(ISD::FABS, MVT::v2f16, {P}), &DrovaneTargetLowering::lowerFAbs, "t299(p)"},
               {"ctpop i64", V.node(ISD::CTPOP, MVT::i64, {D}), &DrovaneTargetLowering::lowerCtpop,
                "zero_extend(add(ctpop(t289(d," + S0 + ")),ctpop(t289(d," + S1 + "))))"},
               {"ctpop i32", V.node(ISD::CTPOP, MVT::i32, {X}), &DrovaneTargetLowering::lowerCtpop, ""},
               {"scalar to v4f32", V.node(ISD::SCALAR_TO_VECTOR, MVT::v4f32, {F}),
                &DrovaneTargetLowering::lowerScalarToVector, "BUILD_VECTOR(f,undef(),undef(),undef())"},
               {"setcc f32 to i1", DAG.getSetCC(V.DL, MVT::i1, F, F2, ISD::SETOLT), &DrovaneTargetLowering::lowerSetCC,
                "t291(setcc(f,f2,cc" + std::to_string(int(ISD::SETOLT)) + "))"},
               {"setcc i16 to i32", DAG.getSetCC(V.DL, MVT::i32, H, H2, ISD::SETEQ), &DrovaneTargetLowering::lowerSetCC,
                "zero_extend(setcc(h,h2,cc" + std::to_string(int(ISD::SETEQ)) + "))"},
               {"setcc i32 to i32", DAG.getSetCC(V.DL, MVT::i32, X, X2, ISD::SETEQ), &DrovaneTargetLowering::lowerSetCC,
                ""},
               {"vselect on a scalar", V.node(ISD::VSELECT, MVT::i32, {X, X2, V.opaque(MVT::i32, "x3")}),
                &DrovaneTargetLowering::lowerVSelect, "select(x,x2,x3)"},
           });
    // The wide vectors go to the per-piece lowering (element by element
    // here, each inserted into the wide result).
    SDValue R = V.TL().lowerFAbs(V.node(ISD::FABS, MVT::v4f32, {VF}).getNode(), 0, DAG);
    ASSERT_NE(R.getNode(), nullptr);
    // The outermost node is the insertion of the last element, so it is enough to tell this path
    // from the single node 299 that the v2f16 row expects.
    EXPECT_EQ(R.getOpcode(), DrovaneISD::INSERT_SUBREG32);
    // The compare keeps the type its operands ask for.
    SDValue C = V.TL().lowerSetCC(DAG.getSetCC(V.DL, MVT::i32, H, H2, ISD::SETEQ).getNode(), 0, DAG);
    // The shape zero_extend(setcc(...)) would look the same with an i32 compare inside. This pins
    // the inner compare to i16, the type of h and h2.
    EXPECT_EQ(C.getOperand(0).getValueType(), MVT::i16);
    // The fence keeps only its chain.
    SDValue Fence = V.node(
        ISD::ATOMIC_FENCE, MVT::Other,
        {DAG.getEntryNode(), DAG.getTargetConstant(7, V.DL, MVT::i64), DAG.getTargetConstant(1, V.DL, MVT::i64)});
    SDValue Lowered = V.TL().lowerAtomicFence(Fence.getNode(), 0, DAG);
    // The ordering and scope constants given to the fence do not appear in the result, so every
    // fence lowers to the same node on its chain.
    EXPECT_EQ(V.shape(Lowered), "t322(EntryToken())");
}

TEST(DrovaneGenericLowering, BitReversal)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SDValue D = V.opaque(MVT::i64, "d"), B = V.opaque(MVT::i8, "b"), H = V.opaque(MVT::i16, "h");
    SDValue B2 = V.opaque(MVT::v2i8, "b2"), B4 = V.opaque(MVT::v4i8, "b4"), H2 = V.opaque(MVT::v2i16, "h2");
    const std::string S1 = S(Drovane::subreg_1);
    const Lower L = &DrovaneTargetLowering::lowerBitreverse;
    // Reversing a whole word also reverses the order of its lanes, and the narrow cases undo that.
    // For the i8 value 1, the word 0x00000001 becomes 0x80000000, so the answer 0x80 is in byte 3.
    // In v4i8 the same word goes through a byte swap to 0x00000080, back in lane 0. v2i16
    // exchanges its halves with node 305. For v2i8 the unused upper half of the word returns to
    // the upper half and is truncated away. For i64, each reversed word takes the other's place.
    checkShapes(V, {
                       {"i64 exchanges the reversed words", V.node(ISD::BITREVERSE, MVT::i64, {D}), L,
                        "t290(zero_extend(bitreverse(t289(d," + S1 + "))),bitreverse(truncate(d))," + S1 + ")"},
                       {"i8 is the top byte", V.node(ISD::BITREVERSE, MVT::i8, {B}), L,
                        "extract_vector_elt(t291(bitreverse(zero_extend(b))),3)"},
                       {"i16 is the top half", V.node(ISD::BITREVERSE, MVT::i16, {H}), L,
                        "extract_vector_elt(t291(bitreverse(zero_extend(h))),1)"},
                       {"v4i8 byte-swapped back", V.node(ISD::BITREVERSE, MVT::v4i8, {B4}), L,
                        "bitcast(bswap(bitreverse(bitcast(b4))))"},
                       {"v2i8 in the low half", V.node(ISD::BITREVERSE, MVT::v2i8, {B2}), L,
                        "bitcast(truncate(bswap(bitreverse(t291(bitcast(b2))))))"},
                       {"v2i16 lanes exchanged", V.node(ISD::BITREVERSE, MVT::v2i16, {H2}), L,
                        "t305(bitcast(bitreverse(bitcast(h2))))"},
                       {"i32 left", V.node(ISD::BITREVERSE, MVT::i32, {V.opaque(MVT::i32)}), L, ""},
                   });
}

TEST(DrovaneGenericLowering, FloatVectorExtendingLoadsLoadPlainAndExtend)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue Ptr = V.opaque(MVT::i64, "p");
    // The two f16 elements take four bytes in memory, which is the size given to the memory
    // operand, not the eight bytes of the v2f32 result.
    SDValue Ext = DAG.getExtLoad(ISD::EXTLOAD, V.DL, MVT::v2f32, DAG.getEntryNode(), Ptr, MVT::v2f16, V.memory(4));
    SDValue R = V.TL().lowerExtLoad(Ext.getNode(), 0, DAG);
    // A load has two results, the value and the chain. The lowering has to replace both, so it
    // returns them merged, value first.
    ASSERT_EQ(R.getOpcode(), ISD::MERGE_VALUES);
    EXPECT_EQ(V.shape(R.getOperand(0)), "fp_extend(load(EntryToken(),p,undef()))");
    EXPECT_EQ(R.getOperand(0).getValueType(), MVT::v2f32);
    auto *Plain = cast<LoadSDNode>(R.getOperand(0).getOperand(0));
    EXPECT_EQ(Plain->getExtensionType(), ISD::NON_EXTLOAD);
    // Only the extension moves out of the load. The access itself stays as described, on the same
    // memory operand.
    EXPECT_EQ(Plain->getMemOperand(), cast<LoadSDNode>(Ext)->getMemOperand());
    // The chain must come from the new load. Otherwise later memory operations would stay ordered
    // after the old one and keep it in use.
    EXPECT_EQ(R.getOperand(1), SDValue(Plain, 1));

    // Scalar and integer extending loads stay as they are.
    SDValue Scalar = DAG.getExtLoad(ISD::EXTLOAD, V.DL, MVT::f32, DAG.getEntryNode(), Ptr, MVT::f16, V.memory(2));
    // An unchanged load is returned as itself here, not as null, which is why these cases compare
    // nodes and do not go through checkShapes.
    EXPECT_EQ(V.TL().lowerExtLoad(Scalar.getNode(), 0, DAG), Scalar);
    SDValue Int = DAG.getExtLoad(ISD::ZEXTLOAD, V.DL, MVT::v2i32, DAG.getEntryNode(), Ptr, MVT::v2i16, V.memory(4));
    EXPECT_EQ(V.TL().lowerExtLoad(Int.getNode(), 0, DAG), Int);
}

TEST(DrovaneGenericLowering, LowerOperationDispatchesByKind)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SelectionDAG &DAG = V.dag();
    SDValue X = V.opaque(MVT::i32, "x"), Y = V.opaque(MVT::i32, "y"), D = V.opaque(MVT::i64, "d");
    SDValue P = V.opaque(MVT::v2i16, "p"), Q = V.opaque(MVT::v2i16, "q");
    // Held in a variable because it is used twice: once for its shape in the table, and once after
    // the loop for its identity.
    SDValue Kept = V.node(ISD::AND, MVT::i32, {X, V.k(0xFF00, MVT::i32)});
    struct Case {
        const char *What;
        SDValue N;
        std::string Shape; // empty: left to LLVM
    } Cases[] = {
        // No zero extension from 16 bits is selected yet: the word mask
        // stays; the 64-bit mask of the low word goes to the lowering.
        {"AND of a word mask kept", V.node(ISD::AND, MVT::i32, {X, V.k(0xFFFF, MVT::i32)}), "and(x,65535)"},
        {"AND by its lowering", V.node(ISD::AND, MVT::i64, {V.opaque(MVT::i64, "y"), V.k(0xFFFFFFFF, MVT::i64)}),
         "zero_extend(truncate(y))"},
        // A scalar AND no lowering rewrites stays for the patterns.
        {"AND kept", Kept, "and(x,65280)"},
        {"TRUNCATE", V.node(ISD::TRUNCATE, MVT::i32, {D}), "t289(d," + S(Drovane::subreg_0) + ")"},
        {"BITCAST", V.node(ISD::BITCAST, MVT::v2i16, {X}), "t291(x)"},
        {"FABS", V.node(ISD::FABS, MVT::f32, {V.opaque(MVT::f32, "f")}), "t299(f)"},
        {"MULHU", V.node(ISD::MULHU, MVT::i32, {X, Y}),
         "extract_vector_elt(bitcast(mul(zero_extend(x),zero_extend(y))),1)"},
        {"EXTRACT_VECTOR_ELT", V.node(ISD::EXTRACT_VECTOR_ELT, MVT::i16, {P, DAG.getVectorIdxConstant(1, V.DL)}),
         "t306(p)"},
        {"VECTOR_SHUFFLE", DAG.getVectorShuffle(MVT::v2i16, V.DL, P, Q, {1, 2}), ""},
    };
    for (const Case &C : Cases) {
        // LowerOperation has two ways to decline. LLVM takes the original node as a sign that it
        // can stay and null as a request for its default expansion. The kept ANDs therefore print
        // their own shape, while the shuffle row expects the empty one.
        SDValue R = V.TL().LowerOperation(C.N, DAG);
        EXPECT_EQ(R.getNode() ? V.shape(R) : "", C.Shape) << C.What;
    }
    // The shape in the table would also match a newly built AND. This requires the same node,
    // which tells LLVM that nothing changed.
    EXPECT_EQ(V.TL().LowerOperation(Kept, DAG), Kept);
    SDValue Sub = V.atomicSub(V.k(1, MVT::i32), MVT::i32);
    SDValue R = V.TL().LowerOperation(Sub, DAG);
    EXPECT_EQ(R.getOpcode(), ISD::ATOMIC_LOAD_ADD);
    // The replacement must supply both results of the atomic, the loaded value and the chain.
    EXPECT_EQ(R->getNumValues(), 2u);
}

} // namespace

namespace {

// A scalar put into a one-word vector must not cycle between a build and
// LLVM's expansion of it (a SCALAR_TO_VECTOR again): its register is
// reinterpreted; wider vectors are built of it.
TEST(DrovaneGenericLowering, ScalarIntoAOneWordVectorIsItsRegisterReinterpreted)
{
    Lowered V;
    ASSERT_NE(V.TM, nullptr);
    SDValue X = V.opaque(MVT::i32, "x"), H = V.opaque(MVT::i16, "h"), F = V.opaque(MVT::f32, "f");
    const Lower L = &DrovaneTargetLowering::lowerScalarToVector;
    // SCALAR_TO_VECTOR defines element 0 alone, so the i16 row may leave the upper lane with
    // whatever the register holds. An i32 operand is wider than the i16 or i8 element, which the
    // node allows for integers; its low bits are the element. v2f32 takes two words, so it is
    // built, with its second element undefined.
    checkShapes(V, {
                       {"i32 into v2i16", V.node(ISD::SCALAR_TO_VECTOR, MVT::v2i16, {X}), L, "t291(x)"},
                       {"i32 into v4i8", V.node(ISD::SCALAR_TO_VECTOR, MVT::v4i8, {X}), L, "t291(x)"},
                       {"i16 into v2i16", V.node(ISD::SCALAR_TO_VECTOR, MVT::v2i16, {H}), L, "t291(h)"},
                       {"f32 into v2f32", V.node(ISD::SCALAR_TO_VECTOR, MVT::v2f32, {F}), L, "BUILD_VECTOR(f,undef())"},
                   });
}

} // namespace
