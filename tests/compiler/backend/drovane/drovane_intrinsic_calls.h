#ifndef TESTS_DROVANE_INTRINSIC_CALLS_H
#define TESTS_DROVANE_INTRINSIC_CALLS_H

// Calls of Drovane intrinsics on a DAG, lowered by the target lowering.

#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "drovane_dag_values.h"

#include <initializer_list>

struct DrovaneIntrinsicCalls : DrovaneDagValues {
    using DrovaneDagValues::DrovaneDagValues;

    const llvm::DrovaneTargetLowering &TL() const { return *TM->getSubtargetImpl()->getTargetLowering(); }

    // The number operand of "llvm.drovane.N" as the DAG builder makes it.
    llvm::SDValue number(unsigned N) { return DAG->getTargetConstant(drovane_intrinsic_dag_id(N), DL, llvm::MVT::i64); }

    llvm::SDValue call(unsigned N, llvm::EVT VT, std::initializer_list<llvm::SDValue> Args)
    {
        llvm::SmallVector<llvm::SDValue, 8> Ops{number(N)};
        Ops.append(Args.begin(), Args.end());
        return node(llvm::ISD::INTRINSIC_WO_CHAIN, VT, Ops);
    }
    // A chained call (value and chain) on the entry node.
    llvm::SDValue chainedCall(unsigned N, llvm::EVT VT, std::initializer_list<llvm::SDValue> Args)
    {
        llvm::SmallVector<llvm::SDValue, 8> Ops{DAG->getEntryNode(), number(N)};
        Ops.append(Args.begin(), Args.end());
        return DAG->getNode(llvm::ISD::INTRINSIC_W_CHAIN, DL, DAG->getVTList(VT, llvm::MVT::Other), Ops);
    }
    llvm::SDValue lower(llvm::SDValue Call) { return TL().LowerOperation(Call, *DAG); }
    std::string lowered(llvm::SDValue Call)
    {
        llvm::SDValue R = lower(Call);
        return R.getNode() == nullptr ? "none" : callShape(R);
    }
};

#endif
