// Side tables of the machine instructions' unit classes (see the header).

#include "compiler/llvm-changes/vexa_llx_mi_state.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>

#include <memory>
#include <mutex>

using namespace llvm;

namespace {

struct MIState {
    int16_t AltOpcode = -1;
    uint8_t UnitClass = 0;
    bool Known = false;
};

// One function's table, installed as its delegate so that an instruction
// leaving a block leaves the table. Insertion drops a stale entry as well.
class MIStateTable final : public MachineFunction::Delegate {
  public:
    // What the table was made for: a function freed without release and a
    // new one at its address are told apart where these differ.
    const Function *IRFunction = nullptr;
    unsigned Number = 0;
    DenseMap<const MachineInstr *, MIState> Entries;

    void MF_HandleInsertion(MachineInstr &MI) override { Entries.erase(&MI); }
    void MF_HandleRemoval(MachineInstr &MI) override { Entries.erase(&MI); }
};

// Functions compile on many threads at once; a function's own table is used
// by the one thread compiling it, the registry by all.
struct Registry {
    std::mutex Lock;
    DenseMap<const MachineFunction *, std::unique_ptr<MIStateTable>> Tables;
};

Registry &pRegistry()
{
    static Registry R;
    return R;
}

const MachineFunction *pFunction(const MachineInstr &MI)
{
    const MachineBasicBlock *MBB = MI.getParent();
    return MBB == nullptr ? nullptr : MBB->getParent();
}

bool pMatches(const MIStateTable &T, const MachineFunction &MF)
{
    return T.IRFunction == &MF.getFunction() && T.Number == MF.getFunctionNumber();
}

MIState pGet(const MachineInstr &MI)
{
    const MachineFunction *MF = pFunction(MI);
    if (MF == nullptr)
        return MIState();
    Registry &R = pRegistry();
    std::lock_guard<std::mutex> G(R.Lock);
    auto It = R.Tables.find(MF);
    if (It == R.Tables.end() || !pMatches(*It->second, *MF))
        return MIState();
    auto E = It->second->Entries.find(&MI);
    return E == It->second->Entries.end() ? MIState() : E->second;
}

template <typename Fn> void pUpdate(MachineInstr &MI, Fn &&Change)
{
    MachineBasicBlock *MBB = MI.getParent();
    MachineFunction *MF = MBB == nullptr ? nullptr : MBB->getParent();
    if (MF == nullptr)
        return;
    Registry &R = pRegistry();
    std::lock_guard<std::mutex> G(R.Lock);
    std::unique_ptr<MIStateTable> &T = R.Tables[MF];
    if (T && !pMatches(*T, *MF))
        T.reset(); // a freed function's table; its delegate went with it
    if (!T) {
        T = std::make_unique<MIStateTable>();
        T->IRFunction = &MF->getFunction();
        T->Number = MF->getFunctionNumber();
        MF->setDelegate(T.get());
    }
    Change(T->Entries[&MI]);
}

} // namespace

namespace vexa_mi {

int getAltOpcode(const MachineInstr &MI)
{
    return pGet(MI).AltOpcode;
}

void setAltOpcode(MachineInstr &MI, int16_t Opcode)
{
    pUpdate(MI, [Opcode](MIState &S) { S.AltOpcode = Opcode; });
}

unsigned getUnitClass(const MachineInstr &MI)
{
    return pGet(MI).UnitClass;
}

void setUnitClass(MachineInstr &MI, unsigned UnitClass)
{
    pUpdate(MI, [UnitClass](MIState &S) { S.UnitClass = static_cast<uint8_t>(UnitClass & 7u); });
}

bool isUnitClassKnown(const MachineInstr &MI)
{
    return pGet(MI).Known;
}

void setUnitClassKnown(MachineInstr &MI)
{
    pUpdate(MI, [](MIState &S) { S.Known = true; });
}

} // namespace vexa_mi

void vexa_mi_state_release(MachineFunction &MF)
{
    Registry &R = pRegistry();
    std::lock_guard<std::mutex> G(R.Lock);
    auto It = R.Tables.find(&MF);
    if (It == R.Tables.end())
        return;
    if (pMatches(*It->second, MF))
        MF.resetDelegate(It->second.get());
    R.Tables.erase(It);
}
