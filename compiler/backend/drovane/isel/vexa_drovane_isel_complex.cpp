// The selector's complex patterns: compare-modifier lists from condition
// codes, extended and shifted index additions, and immediates in the form
// an instruction operand takes.

#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel_predicates.h"

#include <llvm/CodeGen/FunctionLoweringInfo.h>
#include <llvm/IR/Constants.h>

using namespace llvm;

namespace {

bool pCondition(SDValue N, ISD::CondCode &CC)
{
    const auto *C = dyn_cast<CondCodeSDNode>(N);
    if (!C)
        return false;
    CC = C->get();
    return true;
}

bool pListOf(SelectionDAG &DAG, uint8_t Value, SDValue &List)
{
    if (!Value)
        return false;
    List = drovane_list_constant(DAG, {Value});
    return true;
}

// The compare-modifier value of CC when CC is one of Codes.
uint8_t pModifierAmong(ISD::CondCode CC, std::initializer_list<ISD::CondCode> Codes)
{
    for (ISD::CondCode C : Codes)
        if (C == CC)
            return drovane_condition_modifier(CC);
    return 0;
}

bool pExtendedIndex(SelectionDAG &DAG, SDValue N, unsigned Extension, SDValue &Base, SDValue &Index, SDValue &Shift,
                    SDValue &List)
{
    if (N.getOpcode() != ISD::ADD)
        return false;
    for (unsigned I : {1u, 0u}) {
        SDValue Ext = N.getOperand(I);
        uint64_t K = 0;
        if (Ext.getOpcode() == ISD::SHL) {
            if (!drovane_constant_value(Ext.getOperand(1), K) || K > 7)
                continue;
            Ext = Ext.getOperand(0);
        }
        if (Ext.getOpcode() != Extension)
            continue;
        SDValue Y = Ext.getOperand(0);
        EVT YT = Y.getValueType();
        if (YT != MVT::i16 && YT != MVT::i32)
            continue;
        Base = N.getOperand(1 - I);
        Index = Y;
        Shift = DAG.getTargetConstant(K, SDLoc(N), MVT::i64);
        List = YT == MVT::i16 ? drovane_list_constant(DAG, {86}) : drovane_list_constant(DAG, {});
        return true;
    }
    return false;
}

bool pConstantElement(SDValue E)
{
    return isa<ConstantSDNode>(E) || isa<ConstantFPSDNode>(E);
}

bool pIsImmediate(SDValue N)
{
    switch (N.getOpcode()) {
    case ISD::Constant:
    case ISD::ConstantFP:
    case ISD::GlobalAddress:
    case ISD::ExternalSymbol:
    case ISD::BlockAddress:
    case ISD::TargetConstant:
    case ISD::TargetConstantFP:
    case ISD::TargetGlobalAddress:
    case ISD::TargetGlobalTLSAddress:
    case ISD::TargetJumpTable:
    case ISD::TargetConstantPool:
    case ISD::TargetExternalSymbol:
    case DrovaneISD::UNIFORM_READ:
        return true;
    case ISD::BUILD_VECTOR: {
        if (llvm::all_of(N->op_values(), pConstantElement))
            return true;
        APInt Splat, Undef;
        unsigned Bits;
        bool HasUndef;
        return cast<BuildVectorSDNode>(N)->isConstantSplat(Splat, Undef, Bits, HasUndef);
    }
    default:
        return false;
    }
}

APInt pElementBits(SDValue E)
{
    if (const auto *C = dyn_cast<ConstantSDNode>(E))
        return C->getAPIntValue();
    return cast<ConstantFPSDNode>(E)->getValueAPF().bitcastToAPInt();
}

// The packed bits of a constant vector, element 0 lowest.
APInt pVectorBits(SDValue N)
{
    unsigned Total = N.getValueSizeInBits();
    unsigned EltBits = N.getValueType().getScalarSizeInBits();
    APInt Bits(Total, 0);
    if (llvm::all_of(N->op_values(), pConstantElement)) {
        for (unsigned I = 0; I < N.getNumOperands(); ++I)
            Bits.insertBits(pElementBits(N.getOperand(I)).zextOrTrunc(EltBits), I * EltBits);
        return Bits;
    }
    APInt Splat, Undef;
    unsigned SplatBits;
    bool HasUndef;
    cast<BuildVectorSDNode>(N)->isConstantSplat(Splat, Undef, SplatBits, HasUndef);
    for (unsigned At = 0; At + SplatBits <= Total; At += SplatBits)
        Bits.insertBits(Splat.zextOrTrunc(SplatBits), At);
    return Bits;
}

} // namespace

bool DrovaneDAGToDAGISel::SelectDrovaneCondition(SDValue N, SDValue &List)
{
    ISD::CondCode CC;
    return pCondition(N, CC) && pListOf(*CurDAG, drovane_condition_modifier(CC), List);
}

bool DrovaneDAGToDAGISel::SelectDrovaneInverseCondition(SDValue N, SDValue &List)
{
    ISD::CondCode CC;
    if (!pCondition(N, CC))
        return false;
    uint8_t Value = 0;
    switch (CC) {
    case ISD::SETUGT:
    case ISD::SETGT:
        Value = 102;
        break;
    case ISD::SETUGE:
    case ISD::SETGE:
        Value = 106;
        break;
    case ISD::SETULT:
    case ISD::SETLT:
        Value = 83;
        break;
    case ISD::SETULE:
    case ISD::SETLE:
        Value = 84;
        break;
    case ISD::SETEQ:
        Value = 113;
        break;
    case ISD::SETNE:
        Value = 73;
        break;
    default:
        break;
    }
    return pListOf(*CurDAG, Value, List);
}

bool DrovaneDAGToDAGISel::SelectDrovaneEqualityCondition(SDValue N, SDValue &List)
{
    ISD::CondCode CC;
    return pCondition(N, CC) && pListOf(*CurDAG, pModifierAmong(CC, {ISD::SETEQ, ISD::SETNE}), List);
}

bool DrovaneDAGToDAGISel::SelectDrovaneSignedCondition(SDValue N, SDValue &List)
{
    ISD::CondCode CC;
    return pCondition(N, CC) &&
           pListOf(*CurDAG, pModifierAmong(CC, {ISD::SETGT, ISD::SETGE, ISD::SETLT, ISD::SETLE}), List);
}

bool DrovaneDAGToDAGISel::SelectDrovaneUnsignedCondition(SDValue N, SDValue &List)
{
    ISD::CondCode CC;
    if (!pCondition(N, CC))
        return false;
    // The unsigned codes take the values of their signed twins.
    static constexpr std::pair<ISD::CondCode, ISD::CondCode> Twins[] = {
        {ISD::SETUGT, ISD::SETGT}, {ISD::SETUGE, ISD::SETGE}, {ISD::SETULT, ISD::SETLT}, {ISD::SETULE, ISD::SETLE}};
    for (const auto &T : Twins)
        if (T.first == CC)
            return pListOf(*CurDAG, drovane_condition_modifier(T.second), List);
    return false;
}

bool DrovaneDAGToDAGISel::SelectDrovaneNever(SDValue)
{
    return false;
}

bool DrovaneDAGToDAGISel::SelectDrovaneSignExtendedIndex(SDValue N, SDValue &Base, SDValue &Index, SDValue &Shift,
                                                         SDValue &List)
{
    return pExtendedIndex(*CurDAG, N, ISD::SIGN_EXTEND, Base, Index, Shift, List);
}

bool DrovaneDAGToDAGISel::SelectDrovaneZeroExtendedIndex(SDValue N, SDValue &Base, SDValue &Index, SDValue &Shift,
                                                         SDValue &List)
{
    return pExtendedIndex(*CurDAG, N, ISD::ZERO_EXTEND, Base, Index, Shift, List);
}

bool DrovaneDAGToDAGISel::SelectDrovaneImmediate(SDValue N, SDValue &Out)
{
    if (!pIsImmediate(N))
        return false;
    SDLoc DL(N);
    EVT VT = N.getValueType();
    switch (N.getOpcode()) {
    case ISD::Constant:
        Out = CurDAG->getTargetConstant(cast<ConstantSDNode>(N)->getAPIntValue(), DL, VT);
        return true;
    case ISD::ConstantFP: {
        const APFloat &F = cast<ConstantFPSDNode>(N)->getValueAPF();
        bool Lost = false;
        if (VT == MVT::f16) {
            Out = CurDAG->getTargetConstant(F.bitcastToAPInt().zextOrTrunc(16), DL, MVT::i16);
        } else if (VT == MVT::f32) {
            Out = CurDAG->getTargetConstantFP(F, DL, MVT::f32);
        } else {
            APFloat D = F;
            D.convert(APFloat::IEEEdouble(), APFloat::rmNearestTiesToEven, &Lost);
            Out = CurDAG->getTargetConstantFP(D, DL, MVT::f64);
        }
        return true;
    }
    case ISD::GlobalAddress: {
        const auto *GA = cast<GlobalAddressSDNode>(N);
        Out = CurDAG->getTargetGlobalAddress(GA->getGlobal(), DL, VT, GA->getOffset());
        return true;
    }
    case ISD::ExternalSymbol:
        Out = CurDAG->getTargetExternalSymbol(cast<ExternalSymbolSDNode>(N)->getSymbol(), VT);
        return true;
    case DrovaneISD::UNIFORM_READ: {
        const auto *GA = N.getNumOperands() == 2 ? dyn_cast<GlobalAddressSDNode>(N.getOperand(0)) : nullptr;
        uint64_t Offset = 0;
        if (!GA || !drovane_constant_value(N.getOperand(1), Offset))
            return false;
        Out = CurDAG->getTargetGlobalAddress(GA->getGlobal(), DL, VT, GA->getOffset() + int64_t(Offset));
        return true;
    }
    case ISD::BUILD_VECTOR: {
        unsigned Bits = N.getValueSizeInBits();
        MVT IT = Bits <= 8 ? MVT::i8 : Bits <= 16 ? MVT::i16 : Bits <= 32 ? MVT::i32 : MVT::i64;
        Out = CurDAG->getTargetConstant(pVectorBits(N).zextOrTrunc(IT.getSizeInBits()), DL, IT);
        return true;
    }
    case ISD::BlockAddress: {
        const BasicBlock *BB = cast<BlockAddressSDNode>(N)->getBlockAddress()->getBasicBlock();
        MachineBasicBlock *MBB = FuncInfo->MBBMap[BB];
        // A block the function lowering has not placed has no machine block
        // to branch to.
        if (!MBB)
            return false;
        Out = CurDAG->getBasicBlock(MBB);
        return true;
    }
    default:
        // The other target forms are operands already.
        Out = N;
        return true;
    }
}

bool DrovaneDAGToDAGISel::SelectDrovaneNonImmediate(SDValue N, SDValue &Out)
{
    if (pIsImmediate(N))
        return false;
    Out = N;
    return true;
}

bool DrovaneDAGToDAGISel::selectDrovaneComplex(SDValue N, unsigned Number, SmallVectorImpl<SDValue> &Ops)
{
    SDValue R[4];
    bool Matched = false;
    unsigned Count = 1;
    switch (Number) {
    case 0:
    case 9:
        Matched = SelectDrovaneCondition(N, R[0]);
        break;
    case 1:
    case 10:
        Matched = SelectDrovaneInverseCondition(N, R[0]);
        break;
    case 2:
    case 6:
        Matched = SelectDrovaneEqualityCondition(N, R[0]);
        break;
    case 3:
        Matched = SelectDrovaneNever(N);
        Count = 0;
        break;
    case 4:
    case 7:
        Matched = SelectDrovaneSignedCondition(N, R[0]);
        break;
    case 5:
    case 8:
        Matched = SelectDrovaneUnsignedCondition(N, R[0]);
        break;
    case 11:
    case 13:
        Matched = SelectDrovaneSignExtendedIndex(N, R[0], R[1], R[2], R[3]);
        Count = 4;
        break;
    case 12:
    case 14:
        Matched = SelectDrovaneZeroExtendedIndex(N, R[0], R[1], R[2], R[3]);
        Count = 4;
        break;
    default:
        Matched = Number >= 15 && Number <= 25 ? SelectDrovaneImmediate(N, R[0]) : SelectDrovaneNonImmediate(N, R[0]);
        break;
    }
    if (Matched)
        Ops.append(R, R + Count);
    return Matched;
}

SDValue DrovaneDAGToDAGISel::runDrovaneTransform(SDValue V, unsigned Number)
{
    return Number == 0 ? sharedZero() : drovane_node_transform(*CurDAG, V, Number);
}
