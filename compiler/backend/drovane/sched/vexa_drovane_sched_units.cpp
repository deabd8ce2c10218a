// Scheduling-unit links, categories and the pruning of alternatives.

#include "compiler/backend/drovane/sched/vexa_drovane_sched_units.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_constants.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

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
    // LLVM gives boundary units the node number ~0u, so they can't index the vector and are keyed
    // by address instead. An unknown unit of either kind reads as default links, and the lookup
    // adds nothing.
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
    // Growth fills the gap with defaults: node 7 on an empty table makes eight entries, 0 to 6
    // meaning "no links".
    if (SU.NodeNum >= Fields.size())
        Fields.resize(size_t(SU.NodeNum) + 1);
    return Fields[SU.NodeNum];
}

void DrovaneSUnitFieldTable::clear()
{
    Fields.clear();
    Boundary.clear();
    UnitClasses.clear();
}

DrovaneSUnitFieldTable::UnitClassEntry DrovaneSUnitFieldTable::unitClassEntry(const SUnit &SU) const
{
    const MachineInstr *MI = SU.getInstr();
    if (MI == nullptr)
        return UnitClassEntry();
    // Boundary units are few and have no node number of their own.
    const bool Kept = !SU.isBoundaryNode();
    // The instruction pointer is the validity check. A blank entry holds null and so misses, as
    // does a node number now used for another instruction. A class or alternative changed in place
    // keeps the pointer and would still hit.
    if (Kept && SU.NodeNum < UnitClasses.size() && UnitClasses[SU.NodeNum].MI == MI)
        return UnitClasses[SU.NodeNum];
    UnitClassEntry Fresh;
    Fresh.MI = MI;
    Fresh.AltOpcode = int16_t(vexa_mi::getAltOpcode(*MI));
    Fresh.UnitClass = uint8_t(vexa_mi::getUnitClass(*MI));
    Fresh.Known = vexa_mi::isUnitClassKnown(*MI);
    if (Kept) {
        if (SU.NodeNum >= UnitClasses.size())
            UnitClasses.resize(size_t(SU.NodeNum) + 1);
        UnitClasses[SU.NodeNum] = Fresh;
    }
    return Fresh;
}

unsigned DrovaneSUnitFieldTable::unitClass(const SUnit &SU) const
{
    return unitClassEntry(SU).UnitClass;
}

int DrovaneSUnitFieldTable::altOpcode(const SUnit &SU) const
{
    return unitClassEntry(SU).AltOpcode;
}

bool DrovaneSUnitFieldTable::unitClassKnown(const SUnit &SU) const
{
    return unitClassEntry(SU).Known;
}

void DrovaneSUnitFieldTable::forgetUnitClass(const SUnit &SU)
{
    // Blanking the entry nulls its pointer, which makes the next unitClassEntry call read the
    // instruction again.
    if (!SU.isBoundaryNode() && SU.NodeNum < UnitClasses.size())
        UnitClasses[SU.NodeNum] = UnitClassEntry();
}

unsigned drovane_sched_unit_category(const DrovaneSUnitFieldTable &Fields, const SUnit &SU)
{
    // The order decides: a unit with a partner is 3 even if its instruction also has an
    // alternative opcode.
    if (Fields.get(SU).partner != nullptr)
        return CategoryPaired;
    if (SU.getInstr() == nullptr)
        return DROVANE_UNIT_NONE;
    if (Fields.altOpcode(SU) != -1)
        return CategoryAlternative;
    return Fields.unitClass(SU);
}

void drovane_prune_alt_opcodes(const MCSubtargetInfo &STI, std::vector<SUnit> &SUnits, DrovaneSUnitFieldTable &Fields)
{
    for (SUnit &SU : SUnits) {
        MachineInstr *MI = SU.getInstr();
        if (MI == nullptr)
            continue;
        // Nothing in this loop reads the table, so the entry stays blank until after the changes
        // below and the next lookup sees their result.
        Fields.forgetUnitClass(SU);
        if (!vexa_mi::isUnitClassKnown(*MI))
            drovane_mi_init_unit_class(*MI, STI);
        if (vexa_mi::getAltOpcode(*MI) == -1)
            continue;
        bool Keep = true;
        if (drovane_flags_width_class(MI->getDesc().TSFlags) == 0) {
            SmallVector<DrovaneConstant, 4> Constants;
            // Constants are collected as if the instruction sat in the ADD slot, whatever slot it
            // has now. With three of them, 3 <= 2 fails and the alternative goes; other width
            // classes skip this count.
            drovane_collect_constant_operands(*MI, DROVANE_UNIT_SECOND, false, Constants);
            Keep = Constants.size() <= MaxSecondSlotConstants;
        }
        if (Keep)
            Keep = drovane_mi_alternative_compatible(*MI);
        // With -1 stored, drovane_sched_unit_category returns the plain unit class instead of 5.
        if (!Keep)
            vexa_mi::setAltOpcode(*MI, -1);
    }
}
