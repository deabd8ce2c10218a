// The calls of the target lowering, until they land: entry-point
// arguments read from their uniform words, return values in the return
// convention's registers and node 317; a call is a fatal error.

#include "compiler/backend/drovane/vexa_drovane_calling_conv.h"
#include "compiler/backend/drovane/vexa_drovane_isd.h"
#include "compiler/backend/drovane/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/vexa_drovane_varargs.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/Support/ErrorHandling.h>

using namespace llvm;

// Arguments and return values both go through a calling-convention state that fills Locs, which is
// then turned into DAG nodes. Here each entry of Ins adds exactly one value to InVals, in order,
// whether or not it was placed, so later arguments keep their index. The uniform reads take no
// chain, so the incoming Chain is returned unchanged.
SDValue DrovaneTargetLowering::LowerFormalArguments(SDValue Chain, CallingConv::ID CallConv, bool IsVarArg,
                                                    const SmallVectorImpl<ISD::InputArg> &Ins, const SDLoc &DL,
                                                    SelectionDAG &DAG, SmallVectorImpl<SDValue> &InVals) const
{
    SmallVector<CCValAssign, 16> Locs;
    DrovaneCCState State(CallConv, IsVarArg, DAG.getMachineFunction(), Locs, *DAG.getContext());
    State.NextWord = 26;
    State.WordLimit = 256;
    for (unsigned I = 0, E = Ins.size(); I != E; ++I) {
        // The convention function answers true when it could not place the argument, and then it
        // must not be looked up in Locs.
        MVT VT = Ins[I].VT;
        // An argument that does not fit reads as undefined.
        if (CC_Drovane_EntryPoint(I, VT, VT, CCValAssign::Full, Ins[I].Flags, State)) {
            InVals.push_back(DAG.getUNDEF(VT));
            continue;
        }
        // The location just added belongs to this argument; its register field goes into the read
        // as a plain i32 constant, not as a register node.
        const CCValAssign &Loc = Locs.back();
        SDValue Word = DAG.getNode(DrovaneISD::UNIFORM_READ, DL, Loc.getLocVT(),
                                   DAG.getTargetConstant(Loc.getLocReg(), DL, MVT::i32));
        // The word read can be wider than the argument: an f16 placed as FPExt in an f32 is
        // rounded back, and an i16 held in an i32 is truncated.
        if (Loc.getLocVT() != VT)
            Word = Loc.getLocInfo() == CCValAssign::FPExt ? DAG.getFPExtendOrRound(Word, DL, VT)
                                                          : DAG.getNode(ISD::TRUNCATE, DL, VT, Word);
        InVals.push_back(Word);
    }
    // This has to follow the loop, since State only then accounts for all the named arguments.
    if (IsVarArg) {
        DrovaneMachineFunctionInfo &Info = drovane_function_info(DAG.getMachineFunction());
        Info.VarArgsFlag = 1;
        drovane_record_varargs_offset(Info.VarArgsOffset, State);
    }
    return Chain;
}

SDValue DrovaneTargetLowering::LowerCall(CallLoweringInfo &, SmallVectorImpl<SDValue> &) const
{
    report_fatal_error("Drovane function calls are not lowered yet", false);
}

SDValue DrovaneTargetLowering::LowerReturn(SDValue Chain, CallingConv::ID CallConv, bool IsVarArg,
                                           const SmallVectorImpl<ISD::OutputArg> &Outs,
                                           const SmallVectorImpl<SDValue> &OutVals, const SDLoc &DL,
                                           SelectionDAG &DAG) const
{
    SmallVector<CCValAssign, 16> Locs;
    CCState State(CallConv, IsVarArg, DAG.getMachineFunction(), Locs, *DAG.getContext());
    // CanLowerReturn has let through only what the convention places.
    State.AnalyzeReturn(Outs, RetCC_Drovane);
    SDValue Glue;
    SmallVector<SDValue, 8> Ops{Chain};
    for (unsigned I = 0, E = Locs.size(); I != E; ++I) {
        // Glue is empty for the first copy and afterwards ties each copy to the one before, so
        // nothing is scheduled between them.
        Chain = DAG.getCopyToReg(Chain, DL, Locs[I].getLocReg(), OutVals[I], Glue);
        Glue = Chain.getValue(1);
        // Naming the register as an operand keeps the copied value live up to the return.
        Ops.push_back(DAG.getRegister(Locs[I].getLocReg(), Locs[I].getLocVT()));
    }
    // Slot 0 held the incoming chain; two values give {last chain, reg 0, reg 1, glue}, a void
    // return just {chain}.
    Ops[0] = Chain;
    if (Glue.getNode() != nullptr)
        Ops.push_back(Glue);
    return DAG.getNode(DrovaneISD::RETURN, DL, MVT::Other, Ops);
}
