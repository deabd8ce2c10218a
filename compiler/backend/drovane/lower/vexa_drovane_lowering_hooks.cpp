// The queries LLVM's DAG builder, legalizer and combiner ask the target
// lowering, and its small operation hooks.

#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_calling_conv.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/drovane/lower/vexa_drovane_varargs.h"

#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Support/KnownBits.h>

using namespace llvm;

namespace {

// Answers what LLVM asks about types, addressing, returns and memory effects on this target, and
// rewrites a few nodes by hand. The table of memory intrinsics drives getTgtMemIntrinsic, which
// describes a call's access so that the DAG node built for it carries a memory operand.
// LowerOperationWrapper later depends on that operand when it turns intrinsic 1414 into a store
// node. ReplaceNodeResults handles compare-and-swap with a success flag and variadic arguments,
// and the known-bits queries are passed on to shared helpers.
struct MemIntrinsicRow {
    uint16_t Number;
    uint16_t Kind; // a Drovane memory kind, or 0 for INTRINSIC_VOID
    bool Store;
};

// 1562 is the three-element twin of 1397, as 1608-1612 are those of
// 1640-1643.
const MemIntrinsicRow MemIntrinsics[] = {
    {1390, 688, true},  {1396, 0, true},    {1397, 0, true},    {1414, 0, true},    {1648, 0, true},
    {1507, 702, false}, {1508, 710, false}, {1509, 706, false}, {1510, 718, false}, {1511, 699, false},
    {1512, 694, false}, {1635, 694, false}, {1513, 697, false}, {1515, 704, false}, {1516, 708, false},
    {1517, 721, false}, {1569, 711, false}, {1570, 707, false}, {1571, 703, false}, {1572, 719, false},
    {1573, 700, false}, {1574, 698, false}, {1576, 696, false}, {1607, 696, false}, {1577, 709, false},
    {1578, 705, false}, {1579, 722, false}, {1608, 713, true},  {1609, 714, true},  {1610, 695, true},
    {1611, 716, true},  {1612, 717, true},  {1623, 692, true},  {1624, 701, false}, {1640, 712, true},
    {1642, 693, true},  {1643, 715, true},  {1662, 691, true},  {1663, 690, true},  {1562, 0, true},
};

// A linear search that returns a pointer into the static table, or null when the intrinsic has no
// row and so is not described as touching memory.
const MemIntrinsicRow *pMemIntrinsic(unsigned Number)
{
    for (const MemIntrinsicRow &Row : MemIntrinsics)
        if (Row.Number == Number)
            return &Row;
    return nullptr;
}

// Whether the call's type-based access tag marks what it reads as
// immutable: the answer LLVM's alias analysis gives for a location that has
// the call's metadata and no pointer.
bool pTaggedConstant(const CallInst &I)
{
    const MDNode *Tag = I.getMetadata(LLVMContext::MD_tbaa);
    if (Tag == nullptr || Tag->getNumOperands() < 3)
        return false;
    // A scalar tag is (name, parent, flag), which puts the flag at index 2; the struct-path forms
    // below move it to 3, or to 4 where a size precedes it.
    unsigned FlagIndex = 2;
    if (const auto *Base = dyn_cast<MDNode>(Tag->getOperand(0))) {
        // A struct-path tag (base, access, offset[, size], immutable); the
        // new format's type nodes start with a node.
        bool NewFormat = Base->getNumOperands() >= 3 && isa<MDNode>(Base->getOperand(0));
        FlagIndex = NewFormat ? 4 : 3;
    }
    // The flag is optional: a tag that ends before it makes no promise, so the memory counts as
    // mutable.
    if (Tag->getNumOperands() <= FlagIndex)
        return false;
    // Only the flag's lowest bit counts, as with LLVM's type-based analysis.
    const auto *Flag = mdconst::dyn_extract_or_null<ConstantInt>(Tag->getOperand(FlagIndex));
    return Flag != nullptr && Flag->getValue()[0];
}

} // namespace

MVT DrovaneTargetLowering::getScalarShiftAmountTy(const DataLayout &, EVT VT) const
{
    // The shift amount has the type of the shifted value, so an i16 is shifted by an i16. A type
    // with no simple form, such as i17, takes i64.
    return VT.isSimple() ? VT.getSimpleVT() : MVT::i64;
}

EVT DrovaneTargetLowering::getSetCCResultType(const DataLayout &, LLVMContext &Context, EVT VT) const
{
    if (VT == MVT::Other)
        return MVT::i32;
    // The result is an integer as wide as the compared value: f16 gives i16 and v4f32 gives v4i32.
    // Scalars above 64 bits are capped, so i128 gives i64; vector elements are not.
    EVT Int = EVT::getIntegerVT(Context, VT.getScalarSizeInBits());
    if (VT.isVector())
        return EVT::getVectorVT(Context, Int, VT.getVectorElementCount());
    return VT.getSizeInBits() > 64 ? EVT(MVT::i64) : Int;
}

bool DrovaneTargetLowering::getTgtMemIntrinsic(IntrinsicInfo &Info, const CallInst &I, MachineFunction &MF,
                                               unsigned Intrinsic) const
{
    const MemIntrinsicRow *Row = pMemIntrinsic(drovane_intrinsic_number(Intrinsic));
    if (Row == nullptr)
        return false;
    // Rows of kind 0 keep the generic opcode and reach the later hooks as INTRINSIC_VOID nodes
    // with a memory operand; the others get their target node at once.
    Info.opc = Row->Kind != 0 ? DrovaneISD::node(Row->Kind) : unsigned(ISD::INTRINSIC_VOID);
    // The callers rely on a one-byte memory size.
    Info.memVT = EVT::getIntegerVT(I.getContext(), 5);
    Info.ptrVal = drovane_function_info(MF).getIntrinsicMemoryValue();
    Info.offset = 0;
    Info.size = 0;
    Info.align = None;
    Info.flags = Row->Store ? MachineMemOperand::MOStore : MachineMemOperand::MOLoad;
    // An invariant access lets LLVM move or merge loads across stores, so the flag is set just
    // where the call's own tag promises unchanging memory.
    if (pTaggedConstant(I))
        Info.flags |= MachineMemOperand::MOInvariant;
    return true;
}

bool DrovaneTargetLowering::allowsMisalignedMemoryAccesses(EVT, unsigned AddrSpace, Align, MachineMemOperand::Flags,
                                                           bool *Fast) const
{
    // Only address space 0 under this subtarget setting refuses; type and alignment play no part.
    // Fast is left unwritten on refusal.
    if (AddrSpace == 0 && ST.tlsaddresshashing)
        return false;
    if (Fast != nullptr)
        *Fast = true;
    return true;
}

bool DrovaneTargetLowering::isLegalAddressingMode(const DataLayout &, const AddrMode &AM, Type *, unsigned,
                                                  Instruction *) const
{
    if (AM.BaseGV != nullptr)
        return false;
    // An address has either a constant offset or a scaled index, not both: base + 16 and base + 8
    // * index are accepted, while base + 8 * index + 16 needs an addition of its own. Globals must
    // be put in a register first.
    if (AM.BaseOffs != 0)
        return AM.Scale == 0;
    switch (AM.Scale) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
    case 128:
        return true;
    default:
        return false;
    }
}

bool DrovaneTargetLowering::isTypeDesirableForOp(unsigned Opc, EVT VT) const
{
    // Keeps the combiner from narrowing compares to 8 bits, for scalars and for vectors of 8-bit
    // elements, even where the type itself is legal.
    if (Opc == ISD::SETCC && (VT.isInteger() || VT.isFloatingPoint()) && VT.getScalarSizeInBits() == 8)
        return false;
    return isTypeLegal(VT);
}

bool DrovaneTargetLowering::CanLowerReturn(CallingConv::ID CallConv, MachineFunction &MF, bool IsVarArg,
                                           const SmallVectorImpl<ISD::OutputArg> &Outs, LLVMContext &Context) const
{
    SmallVector<CCValAssign, 16> Locs;
    CCState State(CallConv, IsVarArg, MF, Locs, Context);
    // When the values do not fit the return convention, the false result makes LLVM return them
    // through a hidden pointer instead.
    return State.CheckReturn(Outs, RetCC_Drovane);
}

void DrovaneTargetLowering::LowerOperationWrapper(SDNode *N, SmallVectorImpl<SDValue> &Results, SelectionDAG &DAG) const
{
    if (N->getOpcode() == ISD::INTRINSIC_VOID && N->getNumOperands() > 2) {
        const auto *ID = dyn_cast<ConstantSDNode>(N->getOperand(1));
        const auto *Mem = dyn_cast<MemIntrinsicSDNode>(N);
        // Operands are the chain, the intrinsic's ID and the value. A node without a memory
        // operand fails the cast and takes the default path, as there would be nothing to give the
        // new store.
        if (ID != nullptr && Mem != nullptr && drovane_intrinsic_number(unsigned(ID->getZExtValue())) == 1414) {
            SDLoc DL(N);
            // The stored value is brought to 32 bits, by zero extension if it is narrower and by
            // truncation if it is wider.
            SDValue Ops[] = {N->getOperand(0), DAG.getZExtOrTrunc(N->getOperand(2), DL, MVT::i32)};
            Results.push_back(DAG.getMemIntrinsicNode(DrovaneISD::STORE_1414, DL, DAG.getVTList(MVT::Other), Ops,
                                                      Mem->getMemoryVT(), Mem->getMemOperand()));
            return;
        }
    }
    TargetLowering::LowerOperationWrapper(N, Results, DAG);
}

void DrovaneTargetLowering::ReplaceNodeResults(SDNode *N, SmallVectorImpl<SDValue> &Results, SelectionDAG &DAG) const
{
    if (N->getOpcode() == ISD::ATOMIC_CMP_SWAP_WITH_SUCCESS) {
        // The exchange gives the old value; the flag compares it with the
        // expected one, as a boolean the legaliser then promotes.
        auto *A = cast<AtomicSDNode>(N);
        SDLoc DL(N);
        const EVT VT = N->getValueType(0);
        SDValue Swap = DAG.getAtomicCmpSwap(ISD::ATOMIC_CMP_SWAP, DL, A->getMemoryVT(), DAG.getVTList(VT, MVT::Other),
                                            N->getOperand(0), N->getOperand(1), N->getOperand(2), N->getOperand(3),
                                            A->getMemOperand());
        // Results must follow the order of the node's own values: old value, success flag, chain.
        // The chain comes from the new exchange, so that later memory operations stay ordered
        // after it.
        Results.push_back(Swap.getValue(0));
        Results.push_back(DAG.getSetCC(DL, N->getValueType(1), Swap.getValue(0), N->getOperand(2), ISD::SETEQ));
        Results.push_back(Swap.getValue(1));
        return;
    }
    // Returning with Results empty tells the legaliser that nothing was replaced here, and it goes
    // on with its own handling.
    if (N->getOpcode() != ISD::VAARG)
        return;
    SDValue Replacement = drovane_replace_vaarg_results(N, DAG, *this);
    if (Replacement.getNode() == nullptr)
        return;
    Results.push_back(Replacement.getValue(0));
    Results.push_back(Replacement.getValue(1));
}

void DrovaneTargetLowering::AdjustInstrPostInstrSelection(MachineInstr &MI, SDNode *) const
{
    Register ReturnAddress = ST.getRegisterInfo()->getReturnAddressReg();
    // Implicit operands come after the explicit ones. Marking an implicit write of the return
    // address as early-clobber keeps the register allocator from placing an input of the same
    // instruction in that register, where it could be overwritten before it is read.
    for (unsigned I = MI.getNumExplicitOperands(), E = MI.getNumOperands(); I != E; ++I) {
        MachineOperand &MO = MI.getOperand(I);
        if (MO.isReg() && MO.isDef() && MO.getReg() == ReturnAddress)
            MO.setIsEarlyClobber();
    }
}

// A bit reported as known must hold for each demanded element, since the combiner removes masks
// and extensions on the strength of this answer.
void DrovaneTargetLowering::computeKnownBitsForTargetNode(const SDValue Op, KnownBits &Known, const APInt &DemandedElts,
                                                          const SelectionDAG &DAG, unsigned Depth) const
{
    drovane_known_bits_of_target_node(Op, Known, DemandedElts, DAG, Depth);
}

unsigned DrovaneTargetLowering::ComputeNumSignBitsForTargetNode(SDValue Op, const APInt &DemandedElts,
                                                                const SelectionDAG &DAG, unsigned Depth) const
{
    // The count includes the sign bit itself, so 1 is the answer that claims nothing.
    return drovane_num_sign_bits_of_target_node(Op, DemandedElts, DAG, Depth);
}
