// The packetizer state over the subtarget's itineraries: tblgen's automaton
// of which instructions can still issue together in one cycle.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"

#include <llvm/CodeGen/DFAPacketizer.h>

using namespace llvm;

// The generated tables name LLVM's automaton types unqualified.
#include "compiler/backend/drovane/isa/DrovaneGenDFAPacketizer.inc"

DFAPacketizer *DrovaneInstrInfo::CreateTargetScheduleState(const TargetSubtargetInfo &STI) const
{
    const auto &ST = static_cast<const DrovaneSubtarget &>(STI);
    const InstrItineraryData *II = ST.getInstrItineraryData();
    // The generated automaton reads the itineraries' processor.
    if (II == nullptr || II->isEmpty())
        return nullptr;
    return ST.createDFAPacketizer(II);
}
