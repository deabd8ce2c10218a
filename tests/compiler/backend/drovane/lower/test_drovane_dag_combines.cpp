// The Drovane DAG combines: boolean masks through logic, extracts,
// compares, branches, selects and conversions; splat shuffles, vector
// builds, packed half-precision rounding and the clamp forms.

#include "compiler/backend/drovane/lower/vexa_drovane_dag_combines.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "tests/compiler/backend/drovane/drovane_dag_values.h"

#include <llvm/CodeGen/MachineFunction.h>

#include <gtest/gtest.h>

#include <functional>

using namespace llvm;

namespace {

using Combine = std::function<bool(SelectionDAG &, SDNode *, SDValue &)>;

// Turns the result of a combine into text, so that a whole replacement tree can be compared with
// one string. Nodes entered in Names print under that name, which keeps the expected strings
// short, and an opaque value without a name prints as "?".
struct CombineDag : DrovaneDagValues {
    // The replacement's shape, or "none".
    std::string combined(const Combine &C, SDValue N)
    {
        // A combine reports success through its return value and fills Out; Out is looked at only
        // after success.
        SDValue Out;
        if (!C(*DAG, N.getNode(), Out))
            return "none";
        return shape(Out);
    }
    // Condition codes appear in a shape as their enum number, for example SETOLT as "cc4".
    // Building the text from the enum keeps such numbers out of the expected strings.
    std::string cc(ISD::CondCode CC) { return "cc" + std::to_string(int(CC)); }
    // The block is created but not inserted into the function, which is enough for a branch
    // operand. Each call makes a new block, so a test that compares destinations has to keep the
    // value.
    SDValue dest() { return DAG->getBasicBlock(MF->CreateMachineBasicBlock()); }
};

TEST(DrovaneDagCombines, ClassifiedBooleans)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue Bit = D.opaque(MVT::i1);
    // The classes are 2 for a value that is 0 or -1, 1 for one that is 0 or 1, and 0 when nothing
    // is known. Vectors are classified by what their lanes hold, as the v2i16 case shows.
    EXPECT_EQ(drovane_classify_bool(*D.DAG, D.node(ISD::SIGN_EXTEND, MVT::i32, {Bit})), 2u);
    EXPECT_EQ(drovane_classify_bool(*D.DAG, D.node(ISD::ZERO_EXTEND, MVT::i32, {Bit})), 1u);
    EXPECT_EQ(drovane_classify_bool(*D.DAG, D.opaque(MVT::i32)), 0u);
    EXPECT_EQ(drovane_classify_bool(*D.DAG, D.node(ISD::SIGN_EXTEND, MVT::v2i16, {D.opaque(MVT::v2i1)})), 2u);
}

TEST(DrovaneDagCombines, BothLanesOfAHalfCompareUnderABranch)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    SelectionDAG &DAG = *D.DAG;
    SDValue A = D.opaque(MVT::v2f16, "a"), B = D.opaque(MVT::v2f16, "b");
    // SETOLT is false when either operand is NaN, so its exact inverse is the unordered SETUGE,
    // not SETOGE. With SETOGE a NaN lane would satisfy neither compare and would wrongly count as
    // holding.
    SDValue S = DAG.getSetCC(D.DL, MVT::v2i1, A, B, ISD::SETOLT);
    auto lane = [&](unsigned I) {
        return D.node(ISD::EXTRACT_VECTOR_ELT, MVT::i1, {S, DAG.getVectorIdxConstant(I, D.DL)});
    };
    // The lanes are given in the order 1, 0 to show that the match does not depend on operand
    // order.
    SDValue Both = D.node(ISD::AND, MVT::i1, {lane(1), lane(0)});
    SDValue Br = D.node(ISD::BRCOND, MVT::Other, {DAG.getEntryNode(), Both, D.dest()});
    SDValue Out;
    ASSERT_TRUE(drovane_combine_brcond(DAG, Br.getNode(), Out));
    // Both lanes hold when no lane of the inverse compare does.
    std::string Test = "setcc(bitcast(setcc(a,b," + D.cc(ISD::SETUGE) + ")),0," + D.cc(ISD::SETEQ) + ")";
    // The inverse compare gives two 16-bit masks that are viewed as one i32 and tested against
    // zero. If both lanes satisfy a < b the masks are 0 and 0, the word is 0 and the branch is
    // taken; if only lane 1 fails the word is 0xFFFF0000 and it is not.
    EXPECT_EQ(D.shape(Out.getOperand(1)), Test);
    EXPECT_EQ(Out.getOperand(1).getValueType(), MVT::i32);
    // Shapes print no types, so the widths are checked separately: an i32 test on top of a v2i16
    // compare.
    EXPECT_EQ(Out.getOperand(1).getOperand(0).getOperand(0).getValueType(), MVT::v2i16);
    // The chain and the destination must pass through unchanged; only the condition is replaced.
    EXPECT_EQ(Out.getOperand(0), DAG.getEntryNode());
    EXPECT_EQ(Out.getOperand(2), Br.getOperand(2));

    // The same under a select.
    SDValue X = D.opaque(MVT::i32, "x"), Y = D.opaque(MVT::i32, "y");
    EXPECT_EQ(D.combined(drovane_combine_select, D.node(ISD::SELECT, MVT::i32, {Both, X, Y})),
              "select(" + Test + ",x,y)");

    // Lanes 0 and 0 are not both lanes; nor is a compare of 32-bit lanes.
    SDValue Same = D.node(ISD::AND, MVT::i1, {lane(0), lane(0)});
    SDValue Cond;
    EXPECT_FALSE(drovane_match_two_lane_all(DAG, Same.getNode(), Cond));
    EXPECT_EQ(D.combined(drovane_combine_brcond, D.node(ISD::BRCOND, MVT::Other, {DAG.getEntryNode(), Same, D.dest()})),
              "none");
    // Two 32-bit lanes would give 64 bits of mask, which do not fit the single i32 test.
    SDValue S32 = DAG.getSetCC(D.DL, MVT::v2i1, D.opaque(MVT::v2f32), D.opaque(MVT::v2f32), ISD::SETOLT);
    SDValue Wide = D.node(ISD::AND, MVT::i1,
                          {D.node(ISD::EXTRACT_VECTOR_ELT, MVT::i1, {S32, DAG.getVectorIdxConstant(0, D.DL)}),
                           D.node(ISD::EXTRACT_VECTOR_ELT, MVT::i1, {S32, DAG.getVectorIdxConstant(1, D.DL)})});
    EXPECT_FALSE(drovane_match_two_lane_all(DAG, Wide.getNode(), Cond));
}

TEST(DrovaneDagCombines, BooleanLogicThroughTruncates)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    SelectionDAG &DAG = *D.DAG;
    auto trunc = [&](SDValue V, EVT VT = MVT::i1) { return D.node(ISD::TRUNCATE, VT, {V}); };
    SDValue A = D.opaque(MVT::i32, "a"), B = D.opaque(MVT::i32, "b"), H = D.opaque(MVT::i16, "h");
    SDValue P = D.opaque(MVT::f16, "p"), Q = D.opaque(MVT::f16, "q");
    SDValue HalfCmp = DAG.getSetCC(D.DL, MVT::i1, P, Q, ISD::SETOLT);
    SDValue VA = D.opaque(MVT::v3i32, "va"), VB = D.opaque(MVT::v3i32, "vb");
    // Three i1 lanes have no simple machine value type. The assertion makes sure that the v3i1
    // case really exercises an extended type, on which code that asks for a simple type would
    // fail.
    EVT V3I1 = EVT::getVectorVT(*DAG.getContext(), MVT::i1, 3);
    ASSERT_FALSE(V3I1.isSimple());
    // Truncation to i1 keeps the lowest bit and the logic works bit by bit, so the operation can
    // move in front of the truncate. With a = 6 and b = 3 the low bits are 0 and 1, whose xor is
    // 1; 6 ^ 3 is 5, whose low bit is 1 too. A half compare can join an i32 operand because f32
    // represents each f16 value exactly, so extending both sides leaves the result unchanged. The
    // opaque i16 has no such rebuild and the combine gives up.
    struct Case {
        const char *What;
        SDValue N;
        std::string Shape;
    } Cases[] = {
        {"xor of truncated i32s", D.node(ISD::XOR, MVT::i1, {trunc(A), trunc(B)}), "truncate(xor(a,b))"},
        {"and through two truncates", D.node(ISD::AND, MVT::i1, {trunc(trunc(A, MVT::i16)), trunc(B)}),
         "truncate(and(a,b))"},
        {"or of v3i1", D.node(ISD::OR, V3I1, {trunc(VA, V3I1), trunc(VB, V3I1)}), "truncate(or(va,vb))"},
        {"half compare rebuilt as i32", D.node(ISD::XOR, MVT::i1, {trunc(A), HalfCmp}),
         "truncate(xor(a,setcc(fp_extend(p),fp_extend(q)," + D.cc(ISD::SETOLT) + ")))"},
        {"i32 and i16: no common type", D.node(ISD::XOR, MVT::i1, {trunc(A), trunc(H)}), "none"},
        {"not a boolean type", D.node(ISD::XOR, MVT::i8, {trunc(A, MVT::i8), trunc(B, MVT::i8)}), "none"},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(D.combined(drovane_combine_bool_logic, C.N), C.Shape) << C.What;
    // The constant i1 is rebuilt as all ones of the other operand's type.
    SDValue Out;
    // Pairs an i16 source with the constant true. The constant takes its width from h, and -1
    // truncates back to true.
    SDValue WithConstant = D.node(ISD::OR, MVT::i1, {trunc(H), D.k(1, MVT::i1)});
    ASSERT_TRUE(drovane_combine_bool_logic(DAG, WithConstant.getNode(), Out));
    EXPECT_EQ(D.shape(Out), "truncate(or(h,-1))");
    EXPECT_EQ(Out.getOperand(0).getValueType(), MVT::i16);
}

TEST(DrovaneDagCombines, ExtractOfATruncatedVector)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue V = D.opaque(MVT::v2i32, "v");
    // Extracting first leaves one i32 to truncate instead of a v2i1 vector. The index must carry
    // over, and the lane type comes from v.
    SDValue N = D.node(ISD::EXTRACT_VECTOR_ELT, MVT::i1,
                       {D.node(ISD::TRUNCATE, MVT::v2i1, {V}), D.DAG->getVectorIdxConstant(1, D.DL)});
    SDValue Out;
    ASSERT_TRUE(drovane_combine_bool_extract(*D.DAG, N.getNode(), Out));
    EXPECT_EQ(D.shape(Out), "truncate(extract_vector_elt(v,1))");
    EXPECT_EQ(Out.getOperand(0).getValueType(), MVT::i32);
    // The same extract with no truncate below it: there is no wider vector to take the lane from.
    SDValue Plain =
        D.node(ISD::EXTRACT_VECTOR_ELT, MVT::i1, {D.opaque(MVT::v2i1), D.DAG->getVectorIdxConstant(1, D.DL)});
    EXPECT_EQ(D.combined(drovane_combine_bool_extract, Plain), "none");
}

TEST(DrovaneDagCombines, ComparesYieldMasksOfTheComparedWidth)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    LLVMContext &Ctx = *D.DAG->getContext();
    // The flag has to reach the rebuilt compare; losing it would be correct but would hide from
    // later folds that NaNs are excluded.
    SDNodeFlags Flags;
    Flags.setNoNaNs(true);
    // Mask is the integer type with the lane width and lane count of the compared operands: f16
    // gives i16 and v3f32 gives v3i32. The three-lane rows include types that are not simple, so
    // they are spelled as EVT.
    struct Case {
        EVT Operand, Result, Mask;
    } Cases[] = {
        {MVT::f32, MVT::i1, MVT::i32},
        {MVT::i8, MVT::i1, MVT::i8},
        {MVT::f16, MVT::i1, MVT::i16},
        {MVT::v2f16, MVT::v2i1, MVT::v2i16},
        {MVT::v4i32, MVT::v4i1, MVT::v4i32},
        {MVT::v3f32, EVT::getVectorVT(Ctx, MVT::i1, 3), MVT::v3i32},
        {EVT::getVectorVT(Ctx, MVT::i8, 3), EVT::getVectorVT(Ctx, MVT::i1, 3), EVT::getVectorVT(Ctx, MVT::i8, 3)},
    };
    for (const Case &C : Cases) {
        SDValue N = D.DAG->getNode(ISD::SETCC, D.DL, C.Result, D.opaque(C.Operand, "a"), D.opaque(C.Operand, "b"),
                                   D.DAG->getCondCode(ISD::SETNE), Flags);
        SDValue Out;
        ASSERT_TRUE(drovane_combine_bool_setcc(*D.DAG, N.getNode(), Out)) << C.Operand.getEVTString();
        EXPECT_EQ(D.shape(Out), "truncate(setcc(a,b," + D.cc(ISD::SETNE) + "))");
        EXPECT_EQ(Out.getValueType(), C.Result);
        EXPECT_EQ(Out.getOperand(0).getValueType(), C.Mask) << C.Operand.getEVTString();
        EXPECT_TRUE(Out.getOperand(0)->getFlags().hasNoNaNs());
    }
    // A 64-bit compare gets no mask of its own width and stays as it is.
    SDValue Wide = D.DAG->getSetCC(D.DL, MVT::i1, D.opaque(MVT::i64), D.opaque(MVT::i64), ISD::SETEQ);
    EXPECT_EQ(D.combined(drovane_combine_bool_setcc, Wide), "none");
}

TEST(DrovaneDagCombines, BranchesAndSelectsOnTruncatedMasks)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    SelectionDAG &DAG = *D.DAG;
    SDValue Dest = D.dest();
    // Builds a branch on the lowest bit of V. The combine may drop the truncate only if V is known
    // to be a boolean, because the branch then tests the whole value.
    auto branch = [&](SDValue V) {
        return D.node(ISD::BRCOND, MVT::Other, {DAG.getEntryNode(), D.node(ISD::TRUNCATE, MVT::i1, {V}), Dest});
    };
    SDValue H = D.opaque(MVT::i16, "h");
    // Masking with 1 is what proves the value to be 0 or 1. It is entered under a name so that the
    // expected shapes read "bit" instead of the and.
    SDValue Bit = D.node(ISD::AND, MVT::i16, {H, D.k(1, MVT::i16)});
    D.Names[Bit.getNode()] = "bit";
    SDValue Out;
    ASSERT_TRUE(drovane_combine_brcond(DAG, branch(Bit).getNode(), Out));
    // i16 booleans are 0 or 1, so the widening zero-extends.
    EXPECT_EQ(D.shape(Out.getOperand(1)), "zero_extend(bit)");
    EXPECT_EQ(Out.getOperand(1).getValueType(), MVT::i32);
    EXPECT_EQ(Out.getOperand(2), Dest);
    // An arithmetic shift by 31 copies the sign into each bit, giving 0 or -1. The value is
    // already 32 bits wide, so it becomes the condition without an extension.
    SDValue Mask32 = D.node(ISD::SRA, MVT::i32, {D.opaque(MVT::i32), D.k(31, MVT::i32)});
    D.Names[Mask32.getNode()] = "mask";
    EXPECT_EQ(D.combined(drovane_combine_brcond, branch(Mask32)), "brcond(EntryToken(),mask,BasicBlock())");
    // For an arbitrary h the truncate matters: 2 is non-zero but has a clear low bit, so testing h
    // itself would take the branch wrongly.
    EXPECT_EQ(D.combined(drovane_combine_brcond, branch(H)), "none");
    // A 64-bit mask is refused as a branch condition, while the select further down accepts the
    // same node.
    SDValue Mask64 = D.node(ISD::SRA, MVT::i64, {D.opaque(MVT::i64), D.k(63, MVT::i64)});
    EXPECT_EQ(D.combined(drovane_combine_brcond, branch(Mask64)), "none");

    SDValue X = D.opaque(MVT::f32, "x"), Y = D.opaque(MVT::f32, "y");
    // The same pattern under a select. Here the i16 value is used at its own width, without the
    // zero extension the branch needed.
    auto select = [&](SDValue V) { return D.node(ISD::SELECT, MVT::f32, {D.node(ISD::TRUNCATE, MVT::i1, {V}), X, Y}); };
    EXPECT_EQ(D.combined(drovane_combine_select, select(Bit)), "select(bit,x,y)");
    D.Names[Mask64.getNode()] = "mask64";
    EXPECT_EQ(D.combined(drovane_combine_select, select(Mask64)), "select(mask64,x,y)");
    EXPECT_EQ(D.combined(drovane_combine_select, select(H)), "none");
    SDValue Wide = D.opaque(MVT::v4f32);
    // A 128-bit vector result is accepted. Its first value was created without a name and
    // therefore prints as "?".
    SDValue WideSel =
        D.node(ISD::SELECT, MVT::v4f32, {D.node(ISD::TRUNCATE, MVT::i1, {Bit}), Wide, D.opaque(MVT::v4f32, "z")});
    EXPECT_EQ(D.combined(drovane_combine_select, WideSel), "select(bit,?,z)");
    SDValue Huge = D.opaque(MVT::i128);
    EXPECT_EQ(D.combined(drovane_combine_select,
                         D.node(ISD::SELECT, MVT::i128, {D.node(ISD::TRUNCATE, MVT::i1, {Bit}), Huge, Huge})),
              "none");
}

TEST(DrovaneDagCombines, BooleansToFloatingPoint)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    // Shifting 16-bit lanes right by 15 leaves 0 or -1 in each lane, exactly as wide as the f16
    // results.
    SDValue Mask = D.node(ISD::SRA, MVT::v2i16, {D.opaque(MVT::v2i16), D.k(15, MVT::v2i16)});
    D.Names[Mask.getNode()] = "m";
    SDValue Bits = D.node(ISD::TRUNCATE, MVT::v2i1, {Mask});
    SDValue Out;
    ASSERT_TRUE(drovane_combine_bool_to_fp(*D.DAG, D.node(ISD::UINT_TO_FP, MVT::v2f16, {Bits}).getNode(), Out));
    // 15360 is 0x3C00, the bit pattern of 1.0 in half precision. A true lane is 0xFFFF, and the
    // and leaves 0x3C00, which is 1.0; a false lane leaves 0, which is 0.0.
    EXPECT_EQ(D.shape(Out), "bitcast(and(m,BUILD_VECTOR(15360,15360)))");
    EXPECT_EQ(Out.getValueType(), MVT::v2f16);
    // A true i1 read as signed is -1, and so is the mask lane. Converting the mask directly gives
    // the same -1.0, so no and is needed.
    EXPECT_EQ(D.combined(drovane_combine_bool_to_fp, D.node(ISD::SINT_TO_FP, MVT::v2f16, {Bits})), "sint_to_fp(m)");

    SDValue Word = D.node(ISD::SRA, MVT::i32, {D.opaque(MVT::i32), D.k(31, MVT::i32)});
    D.Names[Word.getNode()] = "w";
    // The logical shift leaves 0 or 1, in contrast to the arithmetic one above that leaves 0 or
    // -1.
    SDValue One = D.node(ISD::SRL, MVT::i32, {D.opaque(MVT::i32), D.k(31, MVT::i32)});
    D.Names[One.getNode()] = "o";
    SDValue Short = D.node(ISD::SRA, MVT::i16, {D.opaque(MVT::i16), D.k(15, MVT::i16)});
    auto conv = [&](unsigned Op, EVT VT, SDValue V) { return D.node(Op, VT, {D.node(ISD::TRUNCATE, MVT::i1, {V})}); };
    // 1065353216 is 0x3F800000, the bits of 1.0f, so the and selects 1.0 or 0.0 from a 0/-1 word.
    // A 0/1 word would keep at most the lowest bit of that pattern, so it is converted as an
    // ordinary integer instead. The signed form of 0/1 is refused because true has to become -1.0
    // while converting 1 gives 1.0. The and also needs a mask as wide as the result, which the i16
    // mask for f32 and the i32 mask for f16 are not.
    struct Case {
        const char *What;
        SDValue N;
        std::string Shape;
    } Cases[] = {
        {"0/-1 to f32", conv(ISD::UINT_TO_FP, MVT::f32, Word), "bitcast(and(w,1065353216))"},
        {"0/1 to f32", conv(ISD::UINT_TO_FP, MVT::f32, One), "uint_to_fp(o)"},
        {"0/1 signed", conv(ISD::SINT_TO_FP, MVT::f32, One), "none"},
        {"0/-1 of another width", conv(ISD::UINT_TO_FP, MVT::f32, Short), "none"},
        {"wider than the result", conv(ISD::UINT_TO_FP, MVT::f16, Word), "none"},
        {"not a boolean", conv(ISD::UINT_TO_FP, MVT::f32, D.opaque(MVT::i32)), "none"},
        {"f64 result", conv(ISD::UINT_TO_FP, MVT::f64, Word), "none"},
        {"no truncate", D.node(ISD::UINT_TO_FP, MVT::f32, {D.opaque(MVT::i1)}), "none"},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(D.combined(drovane_combine_bool_to_fp, C.N), C.Shape) << C.What;
}

TEST(DrovaneDagCombines, SplatOfASubvectorLane)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    SelectionDAG &DAG = *D.DAG;
    SDValue V = D.opaque(MVT::v8i16, "v");
    // The subvector starts at lane 4 of v, so its lane 1 is lane 5 of v. The combine has to add
    // the two, and the expected text below names lane 5.
    SDValue Sub = D.node(ISD::EXTRACT_SUBVECTOR, MVT::v4i16, {V, DAG.getVectorIdxConstant(4, D.DL)});
    SDValue Splat = DAG.getVectorShuffle(MVT::v4i16, D.DL, Sub, DAG.getUNDEF(MVT::v4i16), {1, 1, 1, 1});
    // getVectorShuffle may simplify what it is asked to build; this makes sure that the combine is
    // given a shuffle.
    ASSERT_EQ(Splat.getOpcode(), unsigned(ISD::VECTOR_SHUFFLE));
    SDValue Out;
    ASSERT_TRUE(drovane_combine_splat_shuffle(DAG, Splat.getNode(), Out));
    std::string Lane = "extract_vector_elt(v,5)";
    EXPECT_EQ(D.shape(Out), "BUILD_VECTOR(" + Lane + "," + Lane + "," + Lane + "," + Lane + ")");
    EXPECT_EQ(Out.getValueType(), MVT::v4i16);
    // One differing lane is enough to make this no splat.
    SDValue Mixed = DAG.getVectorShuffle(MVT::v4i16, D.DL, Sub, DAG.getUNDEF(MVT::v4i16), {1, 0, 1, 1});
    EXPECT_EQ(D.combined(drovane_combine_splat_shuffle, Mixed), "none");
    SDValue Plain = D.opaque(MVT::v4i16);
    // A true splat, but its source is not taken out of a larger vector, so there is no index to
    // fold.
    SDValue NotSub = DAG.getVectorShuffle(MVT::v4i16, D.DL, Plain, DAG.getUNDEF(MVT::v4i16), {2, 2, 2, 2});
    EXPECT_EQ(D.combined(drovane_combine_splat_shuffle, NotSub), "none");
}

TEST(DrovaneDagCombines, PackedHalfRoundingOfAPair)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    SelectionDAG &DAG = *D.DAG;
    SDValue X = D.opaque(MVT::f32, "x");
    SDValue Round = D.node(ISD::FP_ROUND, MVT::f16, {X, DAG.getIntPtrConstant(0, D.DL)});
    // The second operand of FP_ROUND is a flag, and its different value keeps this node apart from
    // Round. With equal operands the DAG would return the same node twice, and there would be no
    // separate later rounding to test.
    SDValue Later = D.node(ISD::FP_ROUND, MVT::f16, {X, DAG.getIntPtrConstant(1, D.DL)});
    // No packed conversion yet.
    EXPECT_EQ(D.combined(drovane_combine_fp_round_pair, Later), "none");

    SDValue Pair = DAG.getBuildVector(MVT::v2f16, D.DL, {Round, Round});
    // Rounding both lanes becomes one packed conversion. The node is made in the DAG and becomes a
    // user of x, which is how the later rounding can find it; the negative check above therefore
    // has to come before this call.
    SDValue Packed = drovane_combine_build_vector(Pair.getNode(), 0, DAG);
    ASSERT_TRUE(Packed);
    EXPECT_EQ(Packed.getOpcode(), unsigned(ISD::INTRINSIC_WO_CHAIN));
    EXPECT_EQ(Packed.getValueType(), MVT::v2f16);
    // The intrinsic ID is the first operand of the node and is translated to the target's own
    // number before comparing.
    EXPECT_EQ(drovane_intrinsic_number(unsigned(cast<ConstantSDNode>(Packed.getOperand(0))->getZExtValue())), 1568u);
    EXPECT_EQ(Packed.getOperand(1), X);
    EXPECT_EQ(Packed.getOperand(2), X);

    SDValue Out;
    // The same call returned "none" before the packed node existed. It now reads lane 0 of that
    // node instead of rounding x again.
    ASSERT_TRUE(drovane_combine_fp_round_pair(DAG, Later.getNode(), Out));
    EXPECT_EQ(Out.getOpcode(), unsigned(ISD::EXTRACT_VECTOR_ELT));
    EXPECT_EQ(Out.getOperand(0), Packed);
    EXPECT_EQ(D.shape(Out.getOperand(1)), "0");
    // A round of another value has no pair to reuse.
    SDValue Other = D.node(ISD::FP_ROUND, MVT::f16, {D.opaque(MVT::f32), DAG.getIntPtrConstant(0, D.DL)});
    EXPECT_EQ(D.combined(drovane_combine_fp_round_pair, Other), "none");
}

TEST(DrovaneDagCombines, VectorBuildsAfterLegalisation)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    SelectionDAG &DAG = *D.DAG;
    // Uses getNode directly so that lane operands can be given in a chosen order, including target
    // nodes and undefined lanes.
    auto build = [&](EVT VT, ArrayRef<SDValue> Ops) { return DAG.getNode(ISD::BUILD_VECTOR, D.DL, VT, Ops); };
    // This combine reports failure with a null SDValue instead of a bool, so it cannot go through
    // combined().
    auto rebuilt = [&](SDValue N) {
        SDValue R = drovane_combine_build_vector(N.getNode(), 0, DAG);
        return R ? D.shape(R) : std::string("none");
    };
    SDValue A = D.opaque(MVT::v2i8, "A"), E = D.opaque(MVT::v2i8, "E");
    // lo and hi take the low and the high byte of a two-byte vector. REINTERPRET prints as t291 in
    // the expected shapes, since target nodes print by number.
    auto lo = [&](SDValue V) { return D.node(DrovaneISD::REINTERPRET, MVT::i8, {V}); };
    auto hi = [&](SDValue V) { return D.node(DrovaneISD::LANE_1, MVT::i8, {V}); };
    auto elt = [&](SDValue V, unsigned I) {
        return D.node(ISD::EXTRACT_VECTOR_ELT, MVT::i8, {V, DAG.getVectorIdxConstant(I, D.DL)});
    };
    SDValue U8 = DAG.getUNDEF(MVT::i8);
    SDValue S = D.opaque(MVT::i32, "S"), P = D.opaque(MVT::v2i16, "P");
    SDValue Half = D.opaque(MVT::i16, "h");
    // The 16-bit counterparts of lo and hi, used on the i32 S as well as on the v2i16 P.
    auto low16 = [&](SDValue V) { return D.node(DrovaneISD::REINTERPRET, MVT::i16, {V}); };
    auto high16 = [&](SDValue V) { return D.node(DrovaneISD::HALF_1, MVT::i16, {V}); };
    // A rebuild needs each piece to sit where it came from. For lanes of one value, result lane i
    // must be lane i of the source, so 0, 1 with an undefined rest passes and 1, 0 does not.
    // Halves of S need a t291 because the source is an i32, while halves of P give P itself, which
    // already has the result type. In the "reinterpreted high half" row the i16 to i16 view has to
    // be looked through to find the high half of S.
    struct Case {
        const char *What;
        SDValue N;
        std::string Shape;
    } Cases[] = {
        {"two byte pairs", build(MVT::v4i8, {lo(A), hi(A), lo(E), hi(E)}), "t291(BUILD_VECTOR(t291(A),t291(E)))"},
        {"byte pairs mixed", build(MVT::v4i8, {lo(A), hi(E), lo(E), hi(A)}), "none"},
        {"lanes of one value", build(MVT::v4i8, {elt(A, 0), elt(A, 1), U8, U8}), "t291(A)"},
        {"lanes out of place", build(MVT::v4i8, {elt(A, 1), elt(A, 0), U8, U8}), "none"},
        {"lanes of two values", build(MVT::v4i8, {elt(A, 0), elt(E, 1), U8, U8}), "none"},
        {"lanes all undefined", build(MVT::v4i8, {U8, U8, U8, U8}), "none"},
        {"second undefined", build(MVT::v2i16, {Half, DAG.getUNDEF(MVT::i16)}), "t291(h)"},
        {"halves of a word", build(MVT::v2i16, {low16(S), high16(S)}), "t291(S)"},
        {"halves of a pair", build(MVT::v2i16, {low16(P), high16(P)}), "P"},
        {"reinterpreted high half", build(MVT::v2i16, {low16(S), low16(high16(S))}), "t291(S)"},
        {"halves of two words", build(MVT::v2i16, {low16(S), high16(D.opaque(MVT::i32))}), "none"},
        {"plain pair", build(MVT::v2i16, {Half, Half}), "none"},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(rebuilt(C.N), C.Shape) << C.What;
    SDValue Pairs = drovane_combine_build_vector(build(MVT::v4i8, {lo(A), hi(A), lo(E), hi(E)}).getNode(), 0, DAG);
    ASSERT_TRUE(Pairs);
    // The shape says nothing about widths, so the chain is checked here: each byte pair becomes an
    // i16, the two form a v2i16, and that is viewed as v4i8.
    EXPECT_EQ(Pairs.getValueType(), MVT::v4i8);
    EXPECT_EQ(Pairs.getOperand(0).getValueType(), MVT::v2i16);
    EXPECT_EQ(Pairs.getOperand(0).getOperand(0).getValueType(), MVT::i16);
}

TEST(DrovaneDagCombines, ClampThroughAReinterpretation)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue X = D.opaque(MVT::v2f16, "x");
    // Views a half-precision pair as integers. The clamp is then requested on the integer type
    // although the data is floating point.
    SDValue Viewed = D.node(DrovaneISD::REINTERPRET, MVT::v2i16, {X});
    SDValue Out;
    ASSERT_TRUE(drovane_combine_clamp_of_reinterpret(
        *D.DAG, D.node(DrovaneISD::CLAMP_M1_1, MVT::v2i16, {Viewed}).getNode(), Out));
    // The clamp moves below the view and works on v2f16; the outer t291 restores the v2i16 type
    // that users of the old node expect.
    EXPECT_EQ(D.shape(Out), "t291(t310(x))");
    EXPECT_EQ(Out.getValueType(), MVT::v2i16);
    EXPECT_EQ(Out.getOperand(0).getValueType(), MVT::v2f16);
    // Runs the two other clamp kinds through the same rewrite; the kind must be kept.
    for (unsigned Kind : {309u, 311u})
        EXPECT_EQ(
            D.combined(drovane_combine_clamp_of_reinterpret, D.node(DrovaneISD::node(Kind), MVT::v2i16, {Viewed})),
            "t291(t" + std::to_string(Kind) + "(x))");
    // Here the source of the view is an integer, so moving the clamp inside would give it no
    // floating-point operand.
    SDValue FromInt = D.node(DrovaneISD::REINTERPRET, MVT::f32, {D.opaque(MVT::i32)});
    EXPECT_EQ(D.combined(drovane_combine_clamp_of_reinterpret, D.node(DrovaneISD::CLAMP_0_1, MVT::f32, {FromInt})),
              "none");
    // NEG has the same operand shape but is not a clamp, so the opcode must be checked.
    EXPECT_EQ(D.combined(drovane_combine_clamp_of_reinterpret, D.node(DrovaneISD::NEG, MVT::v2i16, {Viewed})), "none");
}

TEST(DrovaneDagCombines, ClampRecognition)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    SelectionDAG &DAG = *D.DAG;
    // Each row describes min(max(x, Low), High) and the form expected for it. In the shapes t309
    // is the clamp to at least 0, t310 the clamp to [-1, 1] and t311 the clamp to [0, 1]. Moving
    // the 0 clamp outside needs K >= 0: for x = -3 and K = -0.5 the original gives -0.5, but
    // max(min(-3, -0.5), 0) gives 0. For k = 2 with upper bound 1 the original gives 1, while
    // max(t310(x), 2) would give 2.
    struct Case {
        MVT VT;
        // max bound, min bound (NaN: none; Inf: the opaque value y).
        double Low, High;
        // Starts from a CLAMP_0_INF node instead of a maximum with Low, as if the inner half had
        // been combined already.
        bool Clamp309;
        std::string Shape;
    } Cases[] = {
        {MVT::f32, 0.0, NAN, false, "t309(x)"},
        {MVT::f32, -0.0, NAN, false, "none"},
        {MVT::f32, 0.5, NAN, false, "none"},
        {MVT::f32, 0.0, 1.0, false, "t311(x)"},
        {MVT::f32, 0.0, 1.0, true, "t311(x)"},
        {MVT::v2f16, 0.0, 1.0, false, "t311(x)"},
        {MVT::f32, -1.0, 1.0, false, "t310(x)"},
        {MVT::f16, -1.0, 1.0, false, "t310(x)"},
        // min(max(a, 0), K): the clamp moves out only for K >= 0 outside f16.
        {MVT::f32, 0.0, 0.5, true, "t309(fminnum(x,0.5))"},
        {MVT::f32, 0.0, 0.5, false, "t309(fminnum(x,0.5))"},
        {MVT::f32, 0.0, -0.5, true, "none"},
        {MVT::f32, 0.0, INFINITY, true, "none"},
        {MVT::f16, 0.0, INFINITY, false, "fminnum(t309(x),y)"},
        {MVT::f16, 0.0, INFINITY, true, "none"},
        {MVT::f16, 0.0, -0.5, false, "fminnum(t309(x),-0.5)"},
        // min(max(a, -1), K < 1): outside f16 only for K >= -1.
        {MVT::f32, -1.0, 0.5, false, "t310(fminnum(x,0.5))"},
        {MVT::f32, -1.0, -2.0, false, "none"},
        {MVT::f16, -1.0, -2.0, false, "fminnum(t310(x),-2)"},
        {MVT::f32, -1.0, 2.0, false, "none"},
        // min(max(a, k), 1) with k > -1: in f16 the clamp goes inside only
        // for k <= 1.
        {MVT::f32, 0.5, 1.0, false, "t310(fmaxnum(x,0.5))"},
        {MVT::f16, 0.5, 1.0, false, "fmaxnum(t310(x),0.5)"},
        {MVT::f16, 2.0, 1.0, false, "t310(fmaxnum(x,2))"},
        {MVT::f32, -2.0, 1.0, false, "none"},
        {MVT::f32, 0.5, 0.75, false, "none"},
    };
    for (const Case &C : Cases) {
        SDValue X = D.opaque(C.VT, "x"), Y = D.opaque(C.VT, "y");
        auto constant = [&](double V) { return DAG.getConstantFP(V, D.DL, C.VT); };
        SDNodeFlags Flags;
        // Only the outer node carries this flag, and the replacement must still have it.
        Flags.setNoSignedZeros(true);
        SDValue N;
        // NaN marks a row without an upper bound. It has to be detected with isnan, since NaN
        // compares unequal even to itself.
        if (std::isnan(C.High)) {
            N = DAG.getNode(ISD::FMAXNUM, D.DL, C.VT, X, constant(C.Low), Flags);
        } else {
            // The inner node is built without flags, and an infinite High is replaced by the
            // opaque y, so the combine sees an upper bound that is not a constant.
            SDValue Inner = C.Clamp309 ? D.node(DrovaneISD::CLAMP_0_INF, C.VT, {X})
                                       : D.node(ISD::FMAXNUM, C.VT, {X, constant(C.Low)});
            N = DAG.getNode(ISD::FMINNUM, D.DL, C.VT, Inner, std::isinf(C.High) ? Y : constant(C.High), Flags);
        }
        std::string What = EVT(C.VT).getEVTString() + " " + std::to_string(C.Low) + " " + std::to_string(C.High);
        SDValue Out;
        bool Done = drovane_combine_min_max_clamp(DAG, N.getNode(), Out);
        // Splatted bounds print as vectors; compare the scalar form.
        std::string Shape = Done ? D.shape(Out) : "none";
        // For the vector row only success or failure is compared.
        if (C.VT.isVector()) {
            EXPECT_EQ(Done, C.Shape != "none") << What;
            continue;
        }
        EXPECT_EQ(Shape, C.Shape) << What;
        if (Done) {
            EXPECT_TRUE(Out->getFlags().hasNoSignedZeros()) << What;
        }
    }
}

TEST(DrovaneDagCombines, PackedConstantVectors)
{
    CombineDag D;
    ASSERT_NE(D.TM, nullptr);
    SelectionDAG &DAG = *D.DAG;
    auto build = [&](EVT VT, ArrayRef<SDValue> Ops) { return DAG.getNode(ISD::BUILD_VECTOR, D.DL, VT, Ops); };
    // Lane 0 goes into the lowest bits. The lanes 1, undefined, 3, 4 give 0x04030001, with the
    // undefined byte as 0. A lane operand may be wider than its lane, so 0x1FF is cut to 0xFF and
    // cannot spill into lane 1. The halves 1.0 and 2.0 are 0x3C00 and 0x4000 and give 0x40003C00.
    // Two i32 lanes fill all 64 bits of the result.
    struct Case {
        const char *What;
        SDValue N;
        uint64_t Packed;
        bool Ok;
    } Cases[] = {
        {"v4i8 with an undefined lane",
         build(MVT::v4i8, {D.k(1, MVT::i8), DAG.getUNDEF(MVT::i8), D.k(3, MVT::i8), D.k(4, MVT::i8)}), 0x04030001,
         true},
        {"promoted lanes are cut",
         build(MVT::v4i8, {D.k(0x1FF, MVT::i32), D.k(2, MVT::i32), D.k(3, MVT::i32), D.k(4, MVT::i32)}), 0x040302FF,
         true},
        {"half lanes", build(MVT::v2f16, {D.fp(1.0, MVT::f16), D.fp(2.0, MVT::f16)}), 0x40003C00, true},
        {"all ones", build(MVT::v2i32, {D.k(0xFFFFFFFF, MVT::i32), D.k(0xFFFFFFFF, MVT::i32)}), ~uint64_t(0), true},
        {"a value lane", build(MVT::v2i16, {D.k(1, MVT::i16), D.opaque(MVT::i16)}), 0, false},
    };
    for (const Case &C : Cases) {
        auto [Packed, Ok] = drovane_pack_constant_build_vector(C.N.getNode());
        EXPECT_EQ(Ok, C.Ok) << C.What;
        // The packed value is compared only on success; the 0 in the failing row is just a filler.
        if (C.Ok) {
            EXPECT_EQ(Packed, C.Packed) << C.What;
        }
    }
    // A scalar constant is not a vector build and must be refused, even though its value is known.
    EXPECT_FALSE(drovane_pack_constant_build_vector(D.k(1, MVT::i32).getNode()).second);
}

} // namespace
