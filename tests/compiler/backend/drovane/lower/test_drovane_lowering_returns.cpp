// The return-value convention: one register of each size, promotions of
// narrow values, demotion when a value finds no register; and the copies
// of a call's results out of those registers.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/lower/vexa_drovane_calling_conv.h"
#include "tests/compiler/backend/drovane/drovane_intrinsic_calls.h"

#include <llvm/CodeGen/CallingConvLower.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

// Carries one assigned location out of the convention. placeReturn fills one entry per value, in
// the order of the returned types, and the tests compare register, location type and promotion
// kind with their tables. Only register locations fit here, since getLocReg asserts on a value
// placed in memory.
struct Placed {
    unsigned Reg;
    MVT LocVT;
    CCValAssign::LocInfo Info;
};

// The return of Types (the flags of every value: Flags), as the
// convention places it; false when it does not.
bool placeReturn(DrovaneIntrinsicCalls &D, const std::vector<MVT> &Types, std::vector<Placed> &Out,
                 ISD::ArgFlagsTy Flags = ISD::ArgFlagsTy())
{
    SmallVector<ISD::OutputArg, 8> Outs;
    for (unsigned I = 0; I != Types.size(); ++I)
        Outs.push_back(ISD::OutputArg(Flags, Types[I], Types[I], true, I, 0));
    // Two lists and two states are needed because a CCState remembers the registers it hands out.
    // CheckReturn already takes them, so an analysis on the same state would find R0 in use and
    // place the values elsewhere or not at all.
    SmallVector<CCValAssign, 8> Checked, Locs;
    CCState Check(CallingConv::C, false, *D.MF, Checked, D.Ctx);
    bool Fits = D.TL().CanLowerReturn(CallingConv::C, *D.MF, false, Outs, D.Ctx);
    // The target's hook must give the answer of the convention itself. Were the hook to accept
    // what RetCC_Drovane rejects, AnalyzeReturn below would end in an unreachable.
    EXPECT_EQ(Fits, Check.CheckReturn(Outs, RetCC_Drovane));
    if (!Fits)
        return false;
    CCState State(CallingConv::C, false, *D.MF, Locs, D.Ctx);
    // Reached only for returns that fit, because AnalyzeReturn has no way to report failure.
    State.AnalyzeReturn(Outs, RetCC_Drovane);
    for (const CCValAssign &L : Locs)
        Out.push_back({L.getLocReg(), L.getLocVT(), L.getLocInfo()});
    return true;
}

TEST(DrovaneReturnConvention, RegistersBySize)
{
    const unsigned R0 = Drovane::R0, D0 = Drovane::D0, P0 = Drovane::P0, P1 = Drovane::P1, P2 = Drovane::P2,
                   Q0 = Drovane::Q0, Q1 = Drovane::Q1;
    // The rows also show how registers overlap. P1 is clear of R0, so a word and a triple give R0
    // and P1; but P1 shares a register with P0, so two triples give P0 and P2, and a third finds
    // nothing left.
    const struct {
        std::vector<MVT> Types;
        std::vector<unsigned> Regs; // empty: returned through memory
    } Cases[] = {
        {{MVT::i32}, {R0}},
        {{MVT::f32}, {R0}},
        {{MVT::v2i16}, {R0}},
        {{MVT::v2f16}, {R0}},
        {{MVT::v2i8}, {R0}},
        {{MVT::v4i8}, {R0}},
        {{MVT::i64}, {D0}},
        {{MVT::f64}, {D0}},
        {{MVT::v8i8}, {D0}},
        {{MVT::v2i32}, {D0}},
        {{MVT::v3i16}, {D0}},
        {{MVT::v4i16}, {D0}},
        {{MVT::v3f16}, {D0}},
        {{MVT::v4f16}, {D0}},
        {{MVT::v2f32}, {D0}},
        {{MVT::v3i32}, {P0}},
        {{MVT::v3f32}, {P0}},
        {{MVT::v16i8}, {Q0}},
        {{MVT::v8i16}, {Q0}},
        {{MVT::v4i32}, {Q0}},
        {{MVT::v2i64}, {Q0}},
        {{MVT::v8f16}, {Q0}},
        {{MVT::v4f32}, {Q0}},
        {{MVT::v2f64}, {Q0}},
        // A second value finds its one register taken, or overlapped.
        {{MVT::i32, MVT::i32}, {}},
        {{MVT::i32, MVT::i64}, {}},
        {{MVT::i64, MVT::f32}, {}},
        // Triples and quads try the next ones free of what is taken.
        {{MVT::i32, MVT::v3i32}, {R0, P1}},
        {{MVT::v3f32, MVT::v3f32}, {P0, P2}},
        {{MVT::v3f32, MVT::v3f32, MVT::v3f32}, {}},
        {{MVT::i32, MVT::v4f32}, {R0, Q1}},
        {{MVT::v4f32, MVT::v4i32}, {Q0, Q1}},
        {{MVT::v4f32, MVT::v4f32, MVT::v4f32}, {}},
        // No register of the size.
        {{MVT::i128}, {}},
        {{MVT::v8f32}, {}},
        {{MVT::i1}, {}},
    };
    for (const auto &C : Cases) {
        std::string Name;
        for (MVT VT : C.Types)
            Name += EVT(VT).getEVTString() + " ";
        SCOPED_TRACE(Name);
        // A new fixture for every row, so nothing that one row leaves in the machine function can
        // reach the next.
        DrovaneIntrinsicCalls D;
        ASSERT_NE(D.TM, nullptr);
        std::vector<Placed> Out;
        bool Fits = placeReturn(D, C.Types, Out);
        // A row with no registers expects a refusal. placeReturn then leaves Out empty, and the
        // loop moves on before the comparisons.
        EXPECT_EQ(Fits, !C.Regs.empty());
        if (!Fits)
            continue;
        // Fatal on a mismatch, since the loop indexes both lists with one counter.
        ASSERT_EQ(Out.size(), C.Regs.size());
        for (unsigned I = 0; I != Out.size(); ++I) {
            EXPECT_EQ(Out[I].Reg, C.Regs[I]);
            EXPECT_EQ(Out[I].LocVT, C.Types[I]);
            // Full means that the value fills its location unchanged, which goes with the location
            // type being the value's own.
            EXPECT_EQ(Out[I].Info, CCValAssign::Full);
        }
    }
}

TEST(DrovaneReturnConvention, NarrowValuesArePromoted)
{
    ISD::ArgFlagsTy Signed, Unsigned;
    Signed.setSExt();
    Unsigned.setZExt();
    // For integers the flags choose the extension: none gives AExt, signed SExt, unsigned ZExt.
    // For f16 they have no say, so the row marked signed still expects FPExt.
    const struct {
        MVT VT;
        ISD::ArgFlagsTy Flags;
        MVT LocVT;
        CCValAssign::LocInfo Info;
    } Cases[] = {
        {MVT::i16, ISD::ArgFlagsTy(), MVT::i32, CCValAssign::AExt},
        {MVT::i16, Signed, MVT::i32, CCValAssign::SExt},
        {MVT::i8, Unsigned, MVT::i32, CCValAssign::ZExt},
        {MVT::i8, Signed, MVT::i32, CCValAssign::SExt},
        {MVT::f16, ISD::ArgFlagsTy(), MVT::f32, CCValAssign::FPExt},
        {MVT::f16, Signed, MVT::f32, CCValAssign::FPExt},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(EVT(C.VT).getEVTString() + " " + std::to_string(int(C.Info)));
        DrovaneIntrinsicCalls D;
        ASSERT_NE(D.TM, nullptr);
        std::vector<Placed> Out;
        // Fatal, because Out[0] is read below and a refused return leaves Out empty.
        ASSERT_TRUE(placeReturn(D, {C.VT}, Out, C.Flags));
        ASSERT_EQ(Out.size(), 1u);
        EXPECT_EQ(Out[0].Reg, unsigned(Drovane::R0));
        EXPECT_EQ(Out[0].LocVT, C.LocVT);
        EXPECT_EQ(Out[0].Info, C.Info);
    }
    // A promoted value still takes R0 and leaves no room for another.
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    std::vector<Placed> Out;
    EXPECT_FALSE(placeReturn(D, {MVT::i16, MVT::i8}, Out));
}

TEST(DrovaneReturnConvention, CallResultsCopiedOutInTurn)
{
    DrovaneIntrinsicCalls D;
    ASSERT_NE(D.TM, nullptr);
    SelectionDAG &DAG = *D.DAG;
    // Something the results are glued to, as to the end of the call.
    SDValue Before = DAG.getCopyToReg(DAG.getEntryNode(), D.DL, Drovane::R5, D.opaque(MVT::i32), SDValue());
    // The overload of getCopyToReg that takes a glue operand yields a chain as result 0 and glue
    // as result 1, even when the glue passed in is empty as here.
    SDValue Glue = Before.getValue(1);
    // The i16 takes R0 after promotion, so the triple must go to P1. This is the same placement
    // the returning side makes for a word followed by a triple.
    SmallVector<ISD::InputArg, 4> Ins{ISD::InputArg(ISD::ArgFlagsTy(), MVT::i16, MVT::i16, true, 0, 0),
                                      ISD::InputArg(ISD::ArgFlagsTy(), MVT::v3f32, MVT::v3f32, true, 1, 0)};
    SmallVector<SDValue, 4> Values;
    SDValue Chain = D.TL().LowerCallResult(Before, Glue, CallingConv::C, false, Ins, D.DL, DAG, Values);
    ASSERT_EQ(Values.size(), 2u);
    const unsigned Regs[] = {Drovane::R0, Drovane::P1};
    const MVT Types[] = {MVT::i16, MVT::v3f32};
    for (unsigned I = 0; I != 2; ++I) {
        SCOPED_TRACE(I);
        SDValue V = Values[I];
        ASSERT_EQ(V.getOpcode(), ISD::CopyFromReg);
        EXPECT_EQ(cast<RegisterSDNode>(V.getOperand(1))->getReg(), Regs[I]);
        // Read in the value's own type, as the returning side leaves it.
        EXPECT_EQ(V.getValueType(), Types[I]);
        // Chain, register and incoming glue. A copy without glue would have two operands.
        ASSERT_EQ(V.getNumOperands(), 3u);
    }
    // Results of a glued CopyFromReg are the value, the chain and the glue, in that order. The
    // first copy hangs on the call's chain and glue, the second on results 1 and 2 of the first,
    // and the chain handed back is that of the last copy. A break in this order would let other
    // nodes come between the call and its result registers.
    EXPECT_EQ(Values[0].getOperand(0), Before);
    EXPECT_EQ(Values[0].getOperand(2), Glue);
    EXPECT_EQ(Values[1].getOperand(0), Values[0].getValue(1));
    EXPECT_EQ(Values[1].getOperand(2), Values[0].getValue(2));
    EXPECT_EQ(Chain, Values[1].getValue(1));
    // Without glue to start from, the first copy has none.
    SmallVector<SDValue, 2> One;
    SDValue Entry = DAG.getEntryNode();
    SmallVector<ISD::InputArg, 1> Single{ISD::InputArg(ISD::ArgFlagsTy(), MVT::i64, MVT::i64, true, 0, 0)};
    SDValue After = D.TL().LowerCallResult(Entry, SDValue(), CallingConv::C, false, Single, D.DL, DAG, One);
    ASSERT_EQ(One.size(), 1u);
    EXPECT_EQ(After, One[0].getValue(1));
    // Chain and register alone: an empty SDValue must not be added as a third operand.
    EXPECT_EQ(One[0].getNumOperands(), 2u);
    EXPECT_EQ(cast<RegisterSDNode>(One[0].getOperand(1))->getReg(), unsigned(Drovane::D0));
}

} // namespace
