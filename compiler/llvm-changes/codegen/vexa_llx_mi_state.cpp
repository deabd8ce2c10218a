// Side tables of the machine instructions' unit classes (see the header).

#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>

#include <atomic>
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
    // Counts the tables freed, so that a thread's remembered table is known
    // to be alive while this has not moved on.
    std::atomic<uint64_t> Freed{0};
};

Registry &pRegistry()
{
    static Registry R;
    return R;
}

// The table this thread found last. The scheduler asks for one function's
// instructions many times in a row; remembering its table spares the
// registry's lock and look-up on every call. Only the thread compiling a
// function touches its table, so the table itself needs no lock.
struct LastTable {
    const MachineFunction *MF = nullptr;
    MIStateTable *Table = nullptr;
    uint64_t Freed = 0;
};
thread_local LastTable TheLast;

bool pMatches(const MIStateTable &T, const MachineFunction &MF)
{
    return T.IRFunction == &MF.getFunction() && T.Number == MF.getFunctionNumber();
}

// Called with the registry's lock held.
void pRemember(Registry &R, const MachineFunction &MF, MIStateTable *T)
{
    TheLast.MF = &MF;
    TheLast.Table = T;
    TheLast.Freed = R.Freed.load(std::memory_order_relaxed);
}

// Called with the registry's lock held; the entry stays in the map.
void pFree(Registry &R, std::unique_ptr<MIStateTable> &T)
{
    T.reset();
    R.Freed.fetch_add(1, std::memory_order_release);
}

// The function's table when this thread remembers it and it is still the
// function's; null otherwise.
MIStateTable *pRemembered(const Registry &R, const MachineFunction &MF)
{
    if (TheLast.MF != &MF || TheLast.Table == nullptr || TheLast.Freed != R.Freed.load(std::memory_order_acquire))
        return nullptr;
    return pMatches(*TheLast.Table, MF) ? TheLast.Table : nullptr;
}

const MachineFunction *pFunction(const MachineInstr &MI)
{
    const MachineBasicBlock *MBB = MI.getParent();
    return MBB == nullptr ? nullptr : MBB->getParent();
}

MIState pEntry(const MIStateTable &T, const MachineInstr &MI)
{
    auto E = T.Entries.find(&MI);
    return E == T.Entries.end() ? MIState() : E->second;
}

MIState pGet(const MachineInstr &MI)
{
    const MachineFunction *MF = pFunction(MI);
    if (MF == nullptr)
        return MIState();
    Registry &R = pRegistry();
    if (const MIStateTable *T = pRemembered(R, *MF))
        return pEntry(*T, MI);
    std::lock_guard<std::mutex> G(R.Lock);
    auto It = R.Tables.find(MF);
    if (It == R.Tables.end() || !pMatches(*It->second, *MF))
        return MIState();
    pRemember(R, *MF, It->second.get());
    return pEntry(*It->second, MI);
}

template <typename Fn> void pUpdate(MachineInstr &MI, Fn &&Change)
{
    MachineBasicBlock *MBB = MI.getParent();
    MachineFunction *MF = MBB == nullptr ? nullptr : MBB->getParent();
    if (MF == nullptr)
        return;
    Registry &R = pRegistry();
    if (MIStateTable *T = pRemembered(R, *MF)) {
        Change(T->Entries[&MI]);
        return;
    }
    std::lock_guard<std::mutex> G(R.Lock);
    std::unique_ptr<MIStateTable> &T = R.Tables[MF];
    if (T && !pMatches(*T, *MF))
        pFree(R, T); // a freed function's table; its delegate went with it
    if (!T) {
        T = std::make_unique<MIStateTable>();
        T->IRFunction = &MF->getFunction();
        T->Number = MF->getFunctionNumber();
        MF->setDelegate(T.get());
    }
    pRemember(R, *MF, T.get());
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
    pFree(R, It->second);
    R.Tables.erase(It);
}
