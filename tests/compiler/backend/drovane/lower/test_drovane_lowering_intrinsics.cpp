// The intrinsic lowering of the target lowering: uniform reads by slot, at
// a byte offset, the system values and the uniform vector; derivatives and
// lane permutes by feature; and the dispatch by intrinsic number.

#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "tests/compiler/backend/drovane/drovane_intrinsic_calls.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Metadata.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace llvm;

namespace {

const char *const WarpMask = "+isa_implements_instructions_warp_lane_mask";
const char *const NoDelta = "-isa_implements_instruction_delta";

// A packed list of lane-mode codes, up to the first zero.
std::string codes(unsigned C1, unsigned C2 = 0, unsigned C3 = 0)
{
    uint64_t List = 0;
    unsigned Count = 0;
    for (unsigned C : {C1, C2, C3}) {
        if (C == 0)
            break;
        List |= uint64_t(C) << (8 * ++Count);
    }
    return std::to_string(List | Count << 4);
}

std::string cc(ISD::CondCode C)
{
    return "cc" + std::to_string(int(C));
}

TEST(DrovaneIntrinsicLowering, UniformReadsBySlot)
{
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    const char *const *Names = drovane_uniform_reg_names();
    SDValue Low = D.TL().lowerUniformLow(5, MVT::i32, D.DL, *D.DAG);
    SDValue High = D.TL().lowerUniformHigh(5, MVT::f32, D.DL, *D.DAG);
    SDValue Pair = D.TL().lowerUniformPair(5, MVT::i64, D.DL, *D.DAG);
    EXPECT_EQ(D.shape(Low), "t288(@u5,1)");
    EXPECT_EQ(D.shape(High), "t288(@u5,2)");
    EXPECT_EQ(D.shape(Pair), "t288(@u5,0)");
    EXPECT_EQ(High.getValueType(), MVT::f32);
    EXPECT_EQ(Pair.getValueType(), MVT::i64);
    // The name is the table's own string; the part a 32-bit target constant.
    EXPECT_EQ(cast<ExternalSymbolSDNode>(Low.getOperand(0))->getSymbol(), Names[5]);
    EXPECT_EQ(Low.getOperand(0).getOpcode(), ISD::TargetExternalSymbol);
    EXPECT_EQ(Low.getOperand(1).getOpcode(), ISD::TargetConstant);
    EXPECT_EQ(Low.getOperand(1).getValueType(), MVT::i32);
    // No uniform register past the last.
    EXPECT_EQ(D.TL().lowerUniformLow(DROVANE_UNIFORM_REGS, MVT::i32, D.DL, *D.DAG).getNode(), nullptr);
}

TEST(DrovaneIntrinsicLowering, DecoratedNamesTellTheWords)
{
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    auto *CB = new GlobalVariable(D.M, Type::getInt32Ty(D.Ctx), false, GlobalValue::ExternalLinkage, nullptr, "cb");
    auto Int = [&](uint64_t V) { return ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(D.Ctx), V)); };
    D.M.getOrInsertNamedMetadata("drovane.set.fau.ram.offset")
        ->addOperand(MDNode::get(D.Ctx, {ValueAsMetadata::get(CB), Int(0), Int(16), Int(32)}));
    auto &Decorate = vexa::vexa_backend_options().DecorateFAU;
    const bool Saved = Decorate.get();
    Decorate.set(true);
    // The low word and the whole slot are named by the slot's first byte,
    // the high word by its fifth.
    EXPECT_EQ(D.shape(D.TL().lowerUniformLow(4, MVT::i32, D.DL, *D.DAG)), "t288(@u4_cb_0x00,1)");
    EXPECT_EQ(D.shape(D.TL().lowerUniformHigh(4, MVT::i32, D.DL, *D.DAG)), "t288(@u4_cb_0x04,2)");
    EXPECT_EQ(D.shape(D.TL().lowerUniformPair(4, MVT::i64, D.DL, *D.DAG)), "t288(@u4_cb_0x00,0)");
    // Byte 36 is the high word of slot 4.
    EXPECT_EQ(D.lowered(D.call(1615, MVT::i32, {D.k(36, MVT::i32)})), "t288(@u4_cb_0x04,2)");
    Decorate.set(Saved);
}

TEST(DrovaneIntrinsicLowering, UniformAtAByteOffset)
{
    const struct {
        uint64_t Offset;
        MVT VT;
        const char *Shape;
    } Cases[] = {
        {12, MVT::i32, "t288(@u1,2)"},
        {8, MVT::i32, "t288(@u1,1)"},
        {12, MVT::f32, "t291(t288(@u1,2))"},
        {0, MVT::v2f16, "t291(t288(@u0,1))"},
        {16, MVT::i64, "t288(@u2,0)"},
        {20, MVT::i64, "t288(@u2,0)"},
        {16, MVT::f64, "t291(t288(@u2,0))"},
        {16, MVT::v4i16, "t291(t288(@u2,0))"},
        {1016, MVT::i16, "t291(t288(@u127,1))"},
        // Past the uniform registers, and results no one read makes.
        {1024, MVT::i32, "none"},
        {0, MVT::v4f32, "none"},
        {0, MVT::v3i16, "none"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Offset) + " " + EVT(C.VT).getEVTString());
        DrovaneIntrinsicCalls D;
        ASSERT_NE(D.TM, nullptr);
        SDValue Call = D.call(1615, C.VT, {D.k(C.Offset, MVT::i32)});
        SDValue R = D.lower(Call);
        EXPECT_EQ(R.getNode() == nullptr ? "none" : D.shape(R), C.Shape);
        if (R.getNode() != nullptr) {
            EXPECT_EQ(R.getValueType(), C.VT);
            SDValue Read = R.getOpcode() == DrovaneISD::REINTERPRET ? R.getOperand(0) : R;
            EXPECT_EQ(Read.getValueType(), C.VT.getSizeInBits() == 64 ? MVT::i64 : MVT::i32);
        }
    }
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    EXPECT_EQ(D.lowered(D.call(1615, MVT::i32, {D.opaque(MVT::i32)})), "none");
}

TEST(DrovaneIntrinsicLowering, SystemValues)
{
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    SDValue Core = D.lower(D.call(1462, MVT::i32, {}));
    SDValue Lane = D.lower(D.call(1470, MVT::i32, {}));
    SDValue Sample = D.lower(D.call(1477, MVT::i64, {}));
    EXPECT_EQ(D.shape(Core), "t288(@core_id,1)");
    EXPECT_EQ(D.shape(Lane), "t288(@lane_id,1)");
    EXPECT_EQ(D.shape(Sample), "t288(@sample,0)");
    EXPECT_EQ(Core.getValueType(), MVT::i32);
    EXPECT_EQ(Sample.getValueType(), MVT::i64);
    // With 32-bit pointers the sample positions' address is the slot's
    // low part.
    DrovaneIntrinsicCalls D32("", "drovane32---vbs2");
    ASSERT_NE(D32.TM, nullptr);
    SDValue Sample32 = D32.lower(D32.call(1477, MVT::i32, {}));
    EXPECT_EQ(D32.shape(Sample32), "t291(t288(@sample,0))");
    EXPECT_EQ(Sample32.getOperand(0).getValueType(), MVT::i64);
}

// The segment bases the address-space tests compare generic pointers with:
// offset 0 of the local (3) and the private (0) space converted to a
// generic address by node 319, as a cast out of that space converts.
TEST(DrovaneIntrinsicLowering, SegmentBasesAreOffsetZeroOutOfTheirSpace)
{
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    const struct {
        unsigned Number;
        const char *Shape;
    } Cases[] = {{1547, "t319(0,3)"}, {1606, "t319(0,0)"}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Number);
        SDValue Base = D.lower(D.call(C.Number, MVT::i64, {}));
        EXPECT_EQ(D.shape(Base), C.Shape);
        EXPECT_EQ(Base.getValueType(), MVT::i64);
        EXPECT_EQ(Base.getOperand(0).getValueType(), MVT::i64);
    }
}

TEST(DrovaneIntrinsicLowering, UniformVectorGathersFourWords)
{
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    SDValue V = D.opaque(MVT::v4f16, "v");
    SDValue R = D.lower(D.call(1661, MVT::v4f16, {V, D.k(20, MVT::i32)}));
    ASSERT_NE(R.getNode(), nullptr);
    EXPECT_EQ(D.shape(R), "t344(v,t288(@u2,1),t288(@u2,2),t288(@u3,1),t288(@u3,2))");
    EXPECT_EQ(R.getValueType(), MVT::v4f16);
    for (unsigned I = 1; I != 5; ++I)
        EXPECT_EQ(R.getOperand(I).getValueType(), MVT::v2f16);
    // The second slot past the uniform registers, or an offset not known.
    EXPECT_EQ(D.lowered(D.call(1661, MVT::v4f16, {V, D.k(1016, MVT::i32)})), "none");
    EXPECT_EQ(D.lowered(D.call(1661, MVT::v4f16, {V, D.opaque(MVT::i32)})), "none");
}

TEST(DrovaneIntrinsicLowering, Derivatives)
{
    const std::string Coarse = codes(158, 188), Fine = codes(157, 188);
    const std::string Lane = "t288(@lane_id,1)";
    const struct {
        const char *Features;
        unsigned Number;
        MVT VT;
        std::string Shape;
    } Cases[] = {
        // The hardware's own instruction: left to the selector.
        {"+isa_implements_instruction_delta", 1410, MVT::f32, "none"},
        {"+isa_implements_instruction_delta", 1413, MVT::f32, "none"},
        {NoDelta, 1410, MVT::f32, "fsub(t339(x,1),t339(x,0))"},
        {NoDelta, 1412, MVT::f32, "fsub(t339(x,2),t339(x,0))"},
        {"-isa_implements_instruction_delta,+isa_implements_instructions_warp_lane_mask", 1412, MVT::f32,
         "fsub(t340(x,2," + Coarse + "),t340(x,0," + Coarse + "))"},
        // A half is read as a word and read back as a half.
        {NoDelta, 1410, MVT::f16, "fsub(t291(t339(t291(x),1)),t291(t339(t291(x),0)))"},
        // Fine without the lane mask: this lane's pair by the lane number.
        {NoDelta, 1411, MVT::f32, "fsub(t339(x,or(" + Lane + ",1)),t339(x,and(" + Lane + ",-2)))"},
        {NoDelta, 1413, MVT::f32, "fsub(t339(x,or(" + Lane + ",2)),t339(x,and(" + Lane + ",-3)))"},
        {"-isa_implements_instruction_delta,+isa_implements_instructions_warp_lane_mask", 1411, MVT::f32,
         "fsub(t340(x,1," + Fine + "),t340(x,0," + Fine + "))"},
        {"-isa_implements_instruction_delta,+isa_implements_instructions_warp_lane_mask", 1413, MVT::f32,
         "select(setcc(and(" + Lane + ",2),0," + cc(ISD::SETNE) + "),fneg(fsub(t340(x,2," + codes(159, 188, 184) +
             "),x)),fsub(t340(x,2," + codes(159, 188, 184) + "),x))"},
        // Wider than one register: no lane read takes it.
        {NoDelta, 1410, MVT::v4f32, "none"},
        {NoDelta, 1413, MVT::v2f32, "none"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Features) + " " + std::to_string(C.Number) + " " + EVT(C.VT).getEVTString());
        DrovaneIntrinsicCalls D(C.Features);
        ASSERT_NE(D.TM, nullptr);
        SDValue R = D.lower(D.call(C.Number, C.VT, {D.opaque(C.VT, "x")}));
        EXPECT_EQ(R.getNode() == nullptr ? "none" : D.shape(R), C.Shape);
        if (R.getNode() != nullptr) {
            EXPECT_EQ(R.getValueType(), C.VT);
        }
    }
}

TEST(DrovaneIntrinsicLowering, FineYOfAVectorSelectsByLane)
{
    DrovaneIntrinsicCalls D("-isa_implements_instruction_delta,+isa_implements_instructions_warp_lane_mask");
    ASSERT_NE(D.TM, nullptr);
    SDValue X = D.opaque(MVT::v2f16, "x");
    SDValue R = D.lower(D.call(1413, MVT::v2f16, {X}));
    ASSERT_EQ(R.getOpcode(), ISD::VSELECT);
    EXPECT_EQ(R.getValueType(), MVT::v2f16);
    // Both lanes of the condition test bit 1 of the lane number.
    SDValue Cond = R.getOperand(0);
    EXPECT_EQ(Cond.getValueType(), MVT::v2i16);
    EXPECT_EQ(D.shape(Cond.getOperand(0)),
              "BUILD_VECTOR(truncate(and(t288(@lane_id,1),2)),truncate(and(t288(@lane_id,1),2)))");
    EXPECT_EQ(R.getOperand(1).getOpcode(), ISD::FNEG);
    EXPECT_EQ(R.getOperand(1).getOperand(0), R.getOperand(2));
    EXPECT_EQ(D.shape(R.getOperand(2)), "fsub(t291(t340(t291(x),2," + codes(159, 188, 184) + ")),x)");
}

TEST(DrovaneIntrinsicLowering, LanePermuteModes)
{
    const struct {
        uint64_t Mode;
        unsigned C1, C2, C3;
    } Cases[] = {
        {0, 157, 188, 0},
        {9, 158, 188, 184},
        {2 | 2 << 3 | 3 << 6, 159, 169, 6},
        {7 | 5 << 3 | 15 << 6, 159, 170, 148},
        {3 | 14 << 6, 157, 171, 148},
        {1 << 3 | 10 << 6, 158, 76, 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Mode);
        DrovaneIntrinsicCalls D(WarpMask);
        ASSERT_NE(D.TM, nullptr);
        SDValue X = D.opaque(MVT::i32, "x"), L = D.opaque(MVT::i32, "l");
        EXPECT_EQ(D.lowered(D.call(1399, MVT::i32, {X, L, D.k(C.Mode, MVT::i32)})),
                  "t340(x,l," + codes(C.C1, C.C2, C.C3) + ")");
    }
    // Without the lane mask the codes go; a mode not known leaves the call.
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    SDValue X = D.opaque(MVT::f16, "x"), L = D.opaque(MVT::i32, "l");
    SDValue R = D.lower(D.call(1399, MVT::f16, {X, L, D.k(9, MVT::i32)}));
    EXPECT_EQ(D.shape(R), "t339(x,l)");
    EXPECT_EQ(R.getValueType(), MVT::f16);
    EXPECT_EQ(D.lowered(D.call(1399, MVT::f16, {X, L, D.opaque(MVT::i32)})), "none");
}

TEST(DrovaneIntrinsicLowering, LaneCodesPacked)
{
    // Count in bits 4-7, the codes from bit 8 on, up to the first zero.
    EXPECT_EQ(drovane_pack_lane_codes(157), 0x9D10u);
    EXPECT_EQ(drovane_pack_lane_codes(158, 188), 0xBC9E20u);
    EXPECT_EQ(drovane_pack_lane_codes(159, 188, 184), 0xB8BC9F30u);
    EXPECT_EQ(drovane_pack_lane_codes(158, 0, 184), 0x9E10u);
    EXPECT_EQ(drovane_pack_lane_codes(0, 188), 0u);
}

TEST(DrovaneIntrinsicLowering, ChainedLanePermute)
{
    const struct {
        const char *Features;
        uint64_t Mode;
        std::string Shape;
    } Cases[] = {
        {"", 5, "t337(EntryToken(),a,5,1)"},
        {"", 3, "t337(EntryToken(),a,3,0)"},
        {WarpMask, 0, "t338(EntryToken(),a,0,0," + codes(157) + ")"},
        {WarpMask, 5, "t338(EntryToken(),a,5,1," + codes(158) + ")"},
        {WarpMask, 2, "t338(EntryToken(),a,2,0," + codes(159) + ")"},
        {WarpMask, 7, "t338(EntryToken(),a,7,1," + codes(159) + ")"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Shape);
        DrovaneIntrinsicCalls D(C.Features);
        ASSERT_NE(D.TM, nullptr);
        SDValue Call = D.chainedCall(1660, MVT::i32, {D.opaque(MVT::i32, "a"), D.k(C.Mode, MVT::i32)});
        SDValue R = D.lower(Call);
        ASSERT_NE(R.getNode(), nullptr);
        EXPECT_EQ(D.shape(R), C.Shape);
        // The value and the chain, as the call had them.
        ASSERT_EQ(R->getNumValues(), 2u);
        EXPECT_EQ(R->getValueType(0), MVT::i32);
        EXPECT_EQ(R->getValueType(1), MVT::Other);
    }
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    SDValue A = D.opaque(MVT::i32, "a");
    EXPECT_EQ(D.lowered(D.chainedCall(1660, MVT::i32, {A, D.opaque(MVT::i32)})), "none");
    // Other chained calls are not lowered here.
    EXPECT_EQ(D.lowered(D.chainedCall(1463, MVT::i32, {})), "none");
}

TEST(DrovaneIntrinsicLowering, DispatchLeavesOtherCalls)
{
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    SDValue X = D.opaque(MVT::f32, "x");
    // Intrinsics without a lowering, and a call of one of LLVM's own.
    EXPECT_EQ(D.lowered(D.call(1382, MVT::f32, {X})), "none");
    EXPECT_EQ(D.lowered(D.call(1466, MVT::i32, {})), "none");
    EXPECT_EQ(D.lowered(D.node(ISD::INTRINSIC_WO_CHAIN, MVT::f32, {D.DAG->getTargetConstant(1, D.DL, MVT::i64), X})),
              "none");
}

// LLVM's legaliser with the target's lowering: every call with a lowering
// here is gone, the nodes that replace it are there.
TEST(DrovaneIntrinsicLowering, LegalisedThroughTheTargetLowering)
{
    DrovaneIntrinsicCalls D("-isa_implements_instruction_delta,+isa_implements_instructions_warp_lane_mask,"
                            "-isa_implements_instructions_insert_extract,"
                            "-isa_implements_instructions_add_pipe_compare_and_additions");
    ASSERT_NE(D.TM, nullptr);
    SelectionDAG &DAG = *D.DAG;
    SDValue X = D.opaque(MVT::f32, "x"), I = D.opaque(MVT::i32, "i"), H = D.opaque(MVT::f16, "h");
    SDValue Three = D.k(3, MVT::i32);
    const SDValue Calls[] = {
        D.call(1413, MVT::f32, {X}),
        D.call(1410, MVT::f32, {X}),
        D.call(1399, MVT::i32, {I, I, D.k(9, MVT::i32)}),
        D.call(1392, MVT::i32, {I, I, Three}),
        D.call(1394, MVT::i32, {I, I, I, Three}),
        D.call(1380, MVT::i32, {I, Three}),
        D.call(1436, MVT::i64, {H}),
        D.call(1615, MVT::f32, {D.k(12, MVT::i32)}),
        D.call(1470, MVT::i32, {}),
        D.call(1646, MVT::v4f32, {X, X, D.k(1 << 12, MVT::i64), Three, I, X}),
    };
    SDValue Chain = DAG.getEntryNode();
    unsigned Reg = 50;
    for (SDValue C : Calls)
        Chain = DAG.getCopyToReg(Chain, D.DL, Register::index2VirtReg(Reg++), C);
    DAG.setRoot(Chain);
    DAG.LegalizeTypes();
    DAG.Legalize();
    std::map<unsigned, unsigned> Numbers, Kinds;
    for (const SDNode &N : DAG.allnodes()) {
        if (N.getOpcode() == ISD::INTRINSIC_WO_CHAIN)
            ++Numbers[drovane_intrinsic_number(unsigned(N.getConstantOperandVal(0)))];
        ++Kinds[DrovaneISD::kindOf(N.getOpcode())];
    }
    // What is left of the calls: the bit select of the insert and the
    // conversion to 32 bits.
    EXPECT_EQ(Numbers.size(), 2u);
    EXPECT_EQ(Numbers[1395], 1u);
    EXPECT_EQ(Numbers[1436], 1u);
    for (unsigned Kind : {288u, 289u, 291u, 324u, 340u})
        EXPECT_GE(Kinds[Kind], 1u) << Kind;
}

} // namespace
