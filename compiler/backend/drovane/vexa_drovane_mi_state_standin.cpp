// Stand-in side table of the machine-instruction unit classes (see the
// header).

#include "compiler/backend/drovane/vexa_drovane_mi_state_standin.h"

#include <unordered_map>

using llvm::MachineInstr;

namespace {

// The defaults are the answers for an instruction without an entry. The getters go through pGet
// and the setters write one field of the entry in place, leaving the others alone.
struct MIState {
    int16_t AltOpcode = -1;
    uint8_t UnitClass = 0;
    bool Known = false;
};

std::unordered_map<const MachineInstr *, MIState> &pTable()
{
    thread_local std::unordered_map<const MachineInstr *, MIState> Table;
    return Table;
}

MIState pGet(const MachineInstr &MI)
{
    // Looked up with find, because operator[] would add an entry on a mere read.
    auto It = pTable().find(&MI);
    return It == pTable().end() ? MIState() : It->second;
}

} // namespace

namespace vexa_mi {

int getAltOpcode(const MachineInstr &MI)
{
    return pGet(MI).AltOpcode;
}

void setAltOpcode(MachineInstr &MI, int16_t Opcode)
{
    pTable()[&MI].AltOpcode = Opcode;
}

unsigned getUnitClass(const MachineInstr &MI)
{
    return pGet(MI).UnitClass;
}

void setUnitClass(MachineInstr &MI, unsigned UnitClass)
{
    // Only the low three bits are kept, so 9 is stored as 1.
    pTable()[&MI].UnitClass = static_cast<uint8_t>(UnitClass & 7u);
}

bool isUnitClassKnown(const MachineInstr &MI)
{
    return pGet(MI).Known;
}

void setUnitClassKnown(MachineInstr &MI)
{
    pTable()[&MI].Known = true;
}

} // namespace vexa_mi

void drovane_mi_state_forget(const MachineInstr &MI)
{
    // Without this, a new instruction allocated at the same address would inherit the old entry.
    pTable().erase(&MI);
}

void drovane_mi_state_clear()
{
    pTable().clear();
}
