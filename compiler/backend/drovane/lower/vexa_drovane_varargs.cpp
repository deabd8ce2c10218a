// Variable arguments through the {area, offset} va_list.

#include "compiler/backend/drovane/lower/vexa_drovane_varargs.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/CallingConvLower.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/CodeGen/TargetFrameLowering.h>
#include <llvm/CodeGen/TargetLowering.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/Support/MathExtras.h>

#include <algorithm>

using namespace llvm;

namespace {

// The va_list's two fields as one function's DAG sees them.
struct VAList {
    unsigned P;
    MVT PtrVT;
    SDValue Area;
    SDValue Offset;
    MachinePointerInfo AreaInfo;
    MachinePointerInfo OffsetInfo;

    VAList(SelectionDAG &DAG, const TargetLowering &TL, const SDLoc &DL, SDValue List, const SDValue &SourceValue)
        : P(DAG.getDataLayout().getPointerSize(0)), PtrVT(TL.getPointerTy(DAG.getDataLayout(), 0)), Area(List),
          Offset(DAG.getMemBasePlusOffset(List, TypeSize::Fixed(P), DL)),
          AreaInfo(cast<SrcValueSDNode>(SourceValue)->getValue()), OffsetInfo(AreaInfo.getWithOffset(P))
    {
    }

    SDValue loadArea(SelectionDAG &DAG, const SDLoc &DL, SDValue Chain) const
    {
        return DAG.getLoad(PtrVT, DL, Chain, Area, AreaInfo, Align(P));
    }
    SDValue storeArea(SelectionDAG &DAG, const SDLoc &DL, SDValue Chain, SDValue Value) const
    {
        return DAG.getStore(Chain, DL, Value, Area, AreaInfo, Align(P));
    }
    SDValue loadOffset(SelectionDAG &DAG, const SDLoc &DL, SDValue Chain) const
    {
        return DAG.getExtLoad(ISD::ZEXTLOAD, DL, MVT::i32, Chain, Offset, OffsetInfo, MVT::i16, Align(2));
    }
    SDValue storeOffset(SelectionDAG &DAG, const SDLoc &DL, SDValue Chain, SDValue Value) const
    {
        return DAG.getTruncStore(Chain, DL, Value, Offset, OffsetInfo, MVT::i16, Align(2));
    }
};

bool pStackGrowsUp(const SelectionDAG &DAG)
{
    return DAG.getSubtarget().getFrameLowering()->getStackGrowthDirection() == TargetFrameLowering::StackGrowsUp;
}

// Where the variable-argument area is reached from: the fixed object at
// stack offset 0, else a new one-byte immutable object whose end (stack
// growing up) or start (growing down) is at offset 0.
SDValue pAreaAddress(SelectionDAG &DAG, const SDLoc &DL, MVT PtrVT)
{
    MachineFrameInfo &MFI = DAG.getMachineFunction().getFrameInfo();
    for (int FI = MFI.getObjectIndexBegin(); FI < 0; ++FI)
        if (!MFI.isDeadObjectIndex(FI) && MFI.getObjectOffset(FI) == 0)
            return DAG.getFrameIndex(FI, PtrVT);
    const bool Up = pStackGrowsUp(DAG);
    SDValue Object = DAG.getFrameIndex(MFI.CreateFixedObject(1, Up ? -1 : 0, true), PtrVT);
    return Up ? DAG.getMemBasePlusOffset(Object, TypeSize::Fixed(1), DL) : Object;
}

// The alignment operand of a VAARG as a power of two of at least 1.
uint64_t pArgumentAlign(uint64_t A)
{
    return A <= 1 ? 1 : PowerOf2Ceil(A);
}

} // namespace

void drovane_record_varargs_offset(uint32_t &Offset, const CCState &State)
{
    Offset = State.getNextStackOffset();
}

unsigned drovane_cc_assign_selector(CallingConv::ID, unsigned)
{
    return 8;
}

SDValue drovane_lower_vastart(SDNode *N, SelectionDAG &DAG, const TargetLowering &TL)
{
    SDLoc DL(N);
    const DrovaneMachineFunctionInfo &Info = drovane_function_info(DAG.getMachineFunction());
    VAList List(DAG, TL, DL, N->getOperand(1), N->getOperand(2));
    SDValue Chain = List.storeArea(DAG, DL, N->getOperand(0), pAreaAddress(DAG, DL, List.PtrVT));
    return List.storeOffset(DAG, DL, Chain, DAG.getConstant(Info.VarArgsOffset, DL, MVT::i32));
}

SDValue drovane_lower_vaarg(SDNode *N, SelectionDAG &DAG, const TargetLowering &TL)
{
    SDLoc DL(N);
    const EVT T = N->getValueType(0);
    const uint64_t A = pArgumentAlign(N->getConstantOperandVal(3));
    SDValue Chain = N->getOperand(0);
    VAList List(DAG, TL, DL, N->getOperand(1), N->getOperand(2));
    SDValue Area = List.loadArea(DAG, DL, Chain);
    SDValue Offset = List.loadOffset(DAG, DL, Chain);
    auto I32 = [&](uint64_t V) { return DAG.getConstant(V, DL, MVT::i32); };
    SDValue Aligned = DAG.getNode(ISD::AND, DL, MVT::i32, DAG.getNode(ISD::ADD, DL, MVT::i32, Offset, I32(A - 1)),
                                  I32(uint64_t(0) - A));
    SDValue Next = DAG.getNode(ISD::ADD, DL, MVT::i32, Aligned, I32(A));
    SDValue Displacement = Aligned;
    if (pStackGrowsUp(DAG)) {
        uint64_t Size = T.getStoreSize().getFixedSize();
        // A three-element vector takes the room of four.
        if (T.isVector() && T.getVectorNumElements() == 3)
            Size = Size / 3 * 4;
        Displacement =
            DAG.getNode(ISD::SUB, DL, MVT::i32, I32(0), DAG.getNode(ISD::ADD, DL, MVT::i32, Aligned, I32(Size)));
    }
    SDValue Address = DAG.getMemBasePlusOffset(Area, DAG.getSExtOrTrunc(Displacement, DL, List.PtrVT), DL);
    SDValue Value = DAG.getLoad(T, DL, Chain, Address, MachinePointerInfo(), Align(A));
    // The new offset is stored after all three reads, so that nothing
    // chained after the VAARG passes them.
    SDValue Reads =
        DAG.getNode(ISD::TokenFactor, DL, MVT::Other, Area.getValue(1), Offset.getValue(1), Value.getValue(1));
    SDValue Store = List.storeOffset(DAG, DL, Reads, Next);
    return DAG.getMergeValues({Value, Store}, DL);
}

SDValue drovane_lower_vacopy(SDNode *N, SelectionDAG &DAG, const TargetLowering &TL)
{
    SDLoc DL(N);
    SDValue Chain = N->getOperand(0);
    VAList To(DAG, TL, DL, N->getOperand(1), N->getOperand(3));
    VAList From(DAG, TL, DL, N->getOperand(2), N->getOperand(4));
    SDValue Area = From.loadArea(DAG, DL, Chain);
    SDValue Offset = From.loadOffset(DAG, DL, Chain);
    SDValue AreaStore = To.storeArea(DAG, DL, Area.getValue(1), Area);
    SDValue OffsetStore = To.storeOffset(DAG, DL, Offset.getValue(1), Offset);
    return DAG.getNode(ISD::TokenFactor, DL, MVT::Other, AreaStore, OffsetStore);
}

SDValue drovane_lower_vaend(SDNode *N)
{
    return N->getOperand(0);
}

SDValue drovane_replace_vaarg_results(SDNode *N, SelectionDAG &DAG, const TargetLowering &TL)
{
    if (N->getOpcode() != ISD::VAARG)
        return SDValue();
    LLVMContext &Ctx = *DAG.getContext();
    const EVT T = N->getValueType(0);
    const EVT Step = TL.getTypeToTransformTo(Ctx, T);
    // The legal type the parts are read in, where the conversions end.
    EVT L = Step;
    for (unsigned Steps = 0; !TL.isTypeLegal(L) && Steps != 8; ++Steps)
        L = TL.getTypeToTransformTo(Ctx, L);
    if (!T.isVector() || L == T || !TL.isTypeLegal(L) || L.getScalarType() != T.getScalarType())
        return SDValue();
    // The legaliser takes back T itself, or the type it widens T to.
    const EVT Joined = TL.getTypeAction(Ctx, T) == TargetLowering::TypeWidenVector ? Step : T;
    if (!Joined.isVector() || Joined.getScalarType() != T.getScalarType())
        return SDValue();
    const unsigned PartElements = L.isVector() ? L.getVectorNumElements() : 1;
    const uint64_t Parts = divideCeil(T.getSizeInBits().getFixedSize(), L.getSizeInBits().getFixedSize());
    const uint64_t Held = Parts * PartElements;
    if (Held > Joined.getVectorNumElements() || (Joined.getVectorNumElements() - Held) % PartElements != 0)
        return SDValue();
    SDLoc DL(N);
    SmallVector<SDValue, 16> Values;
    SDValue Chain = N->getOperand(0);
    // Each part has the slot of its own type, as the caller passed it, not
    // the alignment of the whole vector.
    const Align PartAlign = DAG.getDataLayout().getABITypeAlign(L.getTypeForEVT(Ctx));
    const unsigned A = unsigned(std::min<uint64_t>(N->getConstantOperandVal(3), PartAlign.value()));
    for (uint64_t I = 0; I != Parts; ++I) {
        SDValue Part = DAG.getVAArg(L, DL, Chain, N->getOperand(1), N->getOperand(2), A);
        Values.push_back(Part);
        Chain = Part.getValue(1);
    }
    Values.append((Joined.getVectorNumElements() - Held) / PartElements, DAG.getUNDEF(L));
    SDValue Value =
        L.isVector() ? DAG.getNode(ISD::CONCAT_VECTORS, DL, Joined, Values) : DAG.getBuildVector(Joined, DL, Values);
    return DAG.getMergeValues({Value, Chain}, DL);
}
