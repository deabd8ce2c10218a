#ifndef VEXA_DROVANE_SCHED_UNITS_H
#define VEXA_DROVANE_SCHED_UNITS_H

// What the post-allocation scheduler keeps per scheduling unit beyond
// LLVM's SUnit (the tuple partner, the follower two slots on, the clause
// group), the unit category its placement rules go by, and the pruning of
// alternative opcodes that cannot be used before a region is scheduled.

#include <llvm/ADT/DenseMap.h>

#include <cstdint>
#include <vector>

namespace llvm {
class MachineInstr;
class MCSubtargetInfo;
class SUnit;
} // namespace llvm

// A unit's links; the defaults are "none".
struct DrovaneSUnitFields {
    // Takes the ADD slot of this unit's tuple.
    const llvm::SUnit *partner = nullptr;
    // Must come two slots after this unit.
    const llvm::SUnit *follower = nullptr;
    // Clause group, -1 for none.
    int32_t groupId = -1;
    // 0 the group head (first in its clause), 1 closes the group, 2 none.
    uint8_t groupRole = 2;
};

// LLVM 14's SUnit has no room for the links, so the scheduler keeps them
// per unit of its graph, by node number (the graph's boundary units apart).
// A reference from at() lasts until the table grows.
//
// The table also keeps each unit's instruction's unit class and
// alternative opcode, read from the instruction on first use: the placement
// rules ask for them on every slot they try, and the instruction's own
// record sits behind a per-function look-up. An entry holds for the
// instruction it was read from; whoever changes an instruction's class or
// alternative while its unit is in the table calls forgetUnitClass.
class DrovaneSUnitFieldTable {
  public:
    DrovaneSUnitFields get(const llvm::SUnit &SU) const;
    DrovaneSUnitFields &at(const llvm::SUnit &SU);
    void clear();

    // The unit's instruction's unit class (0 without instruction) and
    // alternative opcode (-1 without instruction).
    unsigned unitClass(const llvm::SUnit &SU) const;
    int altOpcode(const llvm::SUnit &SU) const;
    // Whether the unit's instruction had its unit class cached when the
    // table read it; false says nothing (it may have been cached since).
    bool unitClassKnown(const llvm::SUnit &SU) const;
    void forgetUnitClass(const llvm::SUnit &SU);

  private:
    struct UnitClassEntry {
        const llvm::MachineInstr *MI = nullptr;
        int16_t AltOpcode = -1;
        uint8_t UnitClass = 0;
        bool Known = false;
    };
    UnitClassEntry unitClassEntry(const llvm::SUnit &SU) const;

    std::vector<DrovaneSUnitFields> Fields;
    llvm::DenseMap<const llvm::SUnit *, DrovaneSUnitFields> Boundary;
    mutable std::vector<UnitClassEntry> UnitClasses;
};

// 3 for a unit with a partner, else 5 when its instruction has an
// alternative opcode, else the instruction's cached unit class (0 for a
// unit without instruction).
unsigned drovane_sched_unit_category(const DrovaneSUnitFieldTable &Fields, const llvm::SUnit &SU);

// Drops the alternative opcode of each unit's instruction that cannot take
// it: a 32-bit instruction reading more than two constants as an ADD-slot
// instruction would, or one whose modifiers the alternative lacks. Unit
// classes not cached yet are computed first. Fields forgets what it holds
// of the units it changes.
void drovane_prune_alt_opcodes(const llvm::MCSubtargetInfo &STI, std::vector<llvm::SUnit> &SUnits,
                               DrovaneSUnitFieldTable &Fields);

#endif
