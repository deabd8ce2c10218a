// Scheduling-unit links, categories and the pruning of alternatives.

#include "compiler/backend/drovane/sched/vexa_drovane_sched_units.h"
#include "compiler/backend/drovane/sched/vexa_drovane_constants.h"
#include "compiler/backend/drovane/vexa_drovane_isa.h"
#include "compiler/backend/drovane/vexa_drovane_mi_unit_class.h"
#include "compiler/llvm-changes/vexa_llx_mi_state.h"

#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/ScheduleDAG.h>

using namespace llvm;

namespace {

enum : unsigned { CategoryPaired = 3, CategoryAlternative = 5 };

// The ADD slot reads at most two constants of a 32-bit instruction.
constexpr unsigned MaxSecondSlotConstants = 2;

} // namespace

DrovaneSUnitFields DrovaneSUnitFieldTable::get(const SUnit &SU) const
{
    if (SU.isBoundaryNode()) {
        auto It = Boundary.find(&SU);
        return It != Boundary.end() ? It->second : DrovaneSUnitFields();
    }
    return SU.NodeNum < Fields.size() ? Fields[SU.NodeNum] : DrovaneSUnitFields();
}

DrovaneSUnitFields &DrovaneSUnitFieldTable::at(const SUnit &SU)
{
    if (SU.isBoundaryNode())
        return Boundary[&SU];
    if (SU.NodeNum >= Fields.size())
        Fields.resize(size_t(SU.NodeNum) + 1);
    return Fields[SU.NodeNum];
}

void DrovaneSUnitFieldTable::clear()
{
    Fields.clear();
    Boundary.clear();
}

unsigned drovane_sched_unit_category(const DrovaneSUnitFieldTable &Fields, const SUnit &SU)
{
    if (Fields.get(SU).partner != nullptr)
        return CategoryPaired;
    const MachineInstr *MI = SU.getInstr();
    if (MI == nullptr)
        return DROVANE_UNIT_NONE;
    if (vexa_mi::getAltOpcode(*MI) != -1)
        return CategoryAlternative;
    return vexa_mi::getUnitClass(*MI);
}

void drovane_prune_alt_opcodes(const MCSubtargetInfo &STI, std::vector<SUnit> &SUnits)
{
    for (SUnit &SU : SUnits) {
        MachineInstr *MI = SU.getInstr();
        if (MI == nullptr)
            continue;
        if (!vexa_mi::isUnitClassKnown(*MI))
            drovane_mi_init_unit_class(*MI, STI);
        if (vexa_mi::getAltOpcode(*MI) == -1)
            continue;
        bool Keep = true;
        if (drovane_flags_width_class(MI->getDesc().TSFlags) == 0) {
            SmallVector<DrovaneConstant, 4> Constants;
            drovane_collect_constant_operands(*MI, DROVANE_UNIT_SECOND, false, Constants);
            Keep = Constants.size() <= MaxSecondSlotConstants;
        }
        if (Keep)
            Keep = drovane_mi_alternative_compatible(*MI);
        if (!Keep)
            vexa_mi::setAltOpcode(*MI, -1);
    }
}
