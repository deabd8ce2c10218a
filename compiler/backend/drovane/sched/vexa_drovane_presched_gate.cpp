// The pre-RA scheduling gate and the register-pressure evaluation.

#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/sched/vexa_drovane_presched_dag.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/Pass.h>
#include <llvm/Support/Timer.h>

#include <algorithm>

using namespace llvm;

namespace {

// Past this many lane-blocks the liveness sets would be too large to build.
constexpr uint64_t MaxLaneBlocks = 838860807;

// Reads of these registers never raise the pressure.
bool pIsUniform(Register Reg, const MachineRegisterInfo &MRI)
{
    if (Reg.isPhysical())
        return Drovane::FAU32RegsRegClass.contains(Reg);
    return Reg.isVirtual() && Drovane::FAU32RegsRegClass.hasSubClassEq(MRI.getRegClass(Reg));
}

} // namespace

bool DrovanePreRASchedDAG::shouldScheduleFunction()
{
    const vexa::VexaBackendOptions &Options = vexa::vexa_backend_options();
    if (!Options.ClustSched.get() || !Options.PreSched.get())
        return false;
    const uint64_t Blocks = MF.size();
    const uint64_t VirtRegs = MF.getRegInfo().getNumVirtRegs();
    if (VirtRegs * 32 * Blocks > MaxLaneBlocks)
        return false;
    return analyseFunction();
}

bool DrovanePreRASchedDAG::analyseFunction()
{
    liveIns.computeLiveIns();
    liveQuery.computeAll();
    regBudget = MF.getSubtarget<DrovaneSubtarget>().numregsvsnumthreads ? 32 : 64;
    return maxBlockPressure() >= pressureThreshold();
}

unsigned DrovanePreRASchedDAG::pressureThreshold() const
{
    return unsigned(float(regBudget) * 0.9f);
}

unsigned DrovanePreRASchedDAG::maxBlockPressure()
{
    unsigned Result = 0;
    for (MachineBasicBlock &MBB : MF) {
        const unsigned N = unsigned(MBB.getNumber());
        if (N >= blockPressure.size())
            blockPressure.resize(N + 1, 0);
        if (blockPressure[N] == 0)
            blockPressure[N] = evalRegPressure(MBB, MBB.begin(), MBB.end());
        Result = std::max(Result, unsigned(blockPressure[N]));
    }
    return Result;
}

unsigned DrovanePreRASchedDAG::evalRegPressure(MachineBasicBlock &MBB, MachineBasicBlock::iterator First,
                                               MachineBasicBlock::iterator End)
{
    NamedRegionTimer Timer("eval_regp", "Eval Register pressure", DrovanePreRASchedTimerGroupName,
                           DrovanePreRASchedTimerGroupDescription, TimePassesIsEnabled);
    if (First == End)
        return 0;
    const MachineRegisterInfo &MRI = MF.getRegInfo();
    DrovaneLiveSet Live = liveQuery.getLiveAround(MBB, First, End).atEnd;
    int32_t Pressure = Live.getPressure();
    const BitVector Preset = collectPresetRegs(Live, MF);
    const BitVector &Undefs = liveIns.undefs.bits;
    // Signed: a preset register that a definition below the range took out
    // of Live (one of a register above it, say) comes back uncounted, and a
    // definition in the range that clears it again takes 1 never added; the
    // running value may then dip below 0 and must not wrap into the peak.
    int32_t Peak = Pressure;
    MachineBasicBlock::iterator It = End;
    do {
        --It;
        const MachineInstr &MI = *It;
        if (MI.isDebugInstr())
            continue;
        Pressure -= int32_t(Live.removeExplicitDefs(MI, Preset, true));
        const unsigned NumDefs = std::min(MI.getNumExplicitDefs(), MI.getNumOperands());
        int32_t Added = 0;
        for (unsigned I = NumDefs; I < MI.getNumOperands(); ++I) {
            const MachineOperand &MO = MI.getOperand(I);
            if (!MO.isReg() || MO.isDef() || pIsUniform(MO.getReg(), MRI))
                continue;
            const DrovaneBitRange R = drovaneOperandBitRange(MO, MRI);
            for (int32_t B = R.first; B >= 0 && B < R.end; ++B) {
                if (Live.bits.test(unsigned(B)) || (unsigned(B) < Undefs.size() && Undefs.test(unsigned(B))))
                    continue;
                Added += int32_t(Live.bitWeight(uint32_t(B)));
                Live.bits.set(unsigned(B));
            }
        }
        Pressure += Added;
        Peak = std::max(Peak, Pressure);
    } while (It != First && It != MBB.begin());
    return Peak > 0 ? unsigned(Peak) : 0;
}
