#include "compiler/backend/drovane/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/vexa_drovane_subtarget.h"

using namespace llvm;

DrovaneTargetLowering::DrovaneTargetLowering(const TargetMachine &TM, const DrovaneSubtarget &ST)
    : TargetLowering(TM), ST(ST)
{
    const TargetRegisterInfo *TRI = ST.getRegisterInfo();
    // Classes come in tblgen's order; the first one holding a type keeps it.
    for (const TargetRegisterClass *RC : TRI->regclasses())
        for (auto VT = TRI->legalclasstypes_begin(*RC); *VT != MVT::Other; ++VT)
            if (!isTypeLegal(*VT))
                addRegisterClass(*VT, RC);
    computeRegisterProperties(TRI);
}
