// Clause views over clause bundles, and the per-block registry that owns
// them.

#include "compiler/backend/drovane/sched/vexa_drovane_clause_view.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/Support/raw_ostream.h>

#include <string>

using namespace llvm;

namespace {

// Header field 1 picks width class 0 without an encoding of its own; field
// 2 is width class 1's.
enum : uint32_t { WidthClass0Field = 1, WidthClass1Field = 2 };

bool pIsBundleHeader(const MachineInstr &MI)
{
    return MI.getOpcode() == TargetOpcode::BUNDLE;
}

// The slot an instruction of a finished clause takes: its cached unit
// class, else 1 for the NOP fillers and the descriptor's class for the
// rest; the clause-start instruction takes none.
unsigned pSlotUnitClass(MachineInstr &MI)
{
    if (vexa_mi::isUnitClassKnown(MI))
        return vexa_mi::getUnitClass(MI);
    unsigned Opcode = MI.getOpcode();
    if (Opcode == drovane_opcode(607) || Opcode == drovane_opcode(608) || Opcode == drovane_opcode(985) ||
        Opcode == drovane_opcode(986))
        return DROVANE_UNIT_FIRST;
    if (Opcode == drovane_opcode(342))
        return DROVANE_UNIT_NONE;
    return drovane_flags_unit_class(MI.getDesc().TSFlags);
}

// Whether a tuple's message code comes from its FMA-slot instruction: the
// code is that of the first slot instruction with a message entry, and the
// FMA-slot instruction read alone gives a code exactly when it has one.
bool pFmaSlotCarriesMessage(const MachineInstr *Fma)
{
    return Fma != nullptr && drovane_clause_message_type(makeArrayRef(&Fma, 1), 0) != DROVANE_NO_MESSAGE;
}

const LLVMTargetMachine *pTargetOf(const MachineBasicBlock *Block)
{
    return Block != nullptr && Block->getParent() != nullptr ? &Block->getParent()->getTarget() : nullptr;
}

} // namespace

DrovaneClauseView::DrovaneClauseView(DrovaneClauseRegistry *registry, int32_t firstSlot)
    : registry(registry), firstSlot(firstSlot), headerWord(drovane_default_header_word())
{
    bool Reversed = registry != nullptr && registry->slotOrderFlag != 0;
    slotUnitClasses = Reversed ? std::vector<int>{2, 1} : std::vector<int>{1, 2};
}

DrovaneClauseView::~DrovaneClauseView() = default;

void DrovaneClauseView::dump() const {}

uint64_t DrovaneClauseView::getHeaderWord() const
{
    return headerWord;
}

bool DrovaneClauseView::setHeaderField(uint32_t id, ArrayRef<uint32_t> values)
{
    if (id == WidthClass0Field) {
        widthClass = 0;
        return true;
    }
    std::string Error;
    uint64_t Word = drovane_set_header_field(0, headerWord, id, Error, values);
    if (!Error.empty()) {
        headerError = Error;
        return false;
    }
    headerWord = Word;
    if (id == WidthClass1Field)
        widthClass = 1;
    return true;
}

const LLVMTargetMachine *DrovaneClauseView::getTargetMachine() const
{
    return registry != nullptr ? registry->getTargetMachine() : nullptr;
}

DrovaneClauseBundleView::DrovaneClauseBundleView(DrovaneClauseRegistry *registry, int32_t firstSlot)
    : DrovaneClauseView(registry, firstSlot), messageType(DROVANE_NO_MESSAGE)
{
}

unsigned DrovaneClauseBundleView::numTuples() const
{
    return static_cast<unsigned>((instrs.size() + 1) / 2);
}

void DrovaneClauseBundleView::dump() const {}

uint64_t DrovaneClauseBundleView::getHeaderWord() const
{
    return header != nullptr ? static_cast<uint64_t>(header->getOperand(0).getImm()) : headerWord;
}

bool DrovaneClauseBundleView::setHeaderField(uint32_t id, ArrayRef<uint32_t> values)
{
    if (!DrovaneClauseView::setHeaderField(id, values))
        return false;
    if (header != nullptr)
        header->getOperand(0).setImm(static_cast<int64_t>(headerWord));
    return true;
}

void DrovaneClauseBundleView::getTupleInstrs(unsigned t, SmallVectorImpl<MachineInstr *> &out) const
{
    for (size_t K = 2 * size_t(t); K < 2 * size_t(t) + 2 && K < instrs.size(); ++K)
        out.push_back(instrs[K]);
}

int32_t DrovaneClauseBundleView::fillFromBundle(MachineBasicBlock::instr_iterator I)
{
    MachineBasicBlock::instr_iterator End = I->getParent()->instr_end();
    while (I != End && !pIsBundleHeader(*I))
        ++I;
    if (I == End)
        return firstSlot;
    bundle = &*I;
    // The clause-start instruction is the bundle's first member; a bundle
    // without one keeps the default word and slots every member.
    MachineBasicBlock::instr_iterator J = std::next(I);
    for (MachineBasicBlock::instr_iterator K = J; K != End && !pIsBundleHeader(*K); ++K)
        if (K->getOpcode() == drovane_opcode(342) && K->getNumOperands() > 0 && K->getOperand(0).isImm()) {
            header = &*K;
            headerWord = static_cast<uint64_t>(K->getOperand(0).getImm());
            J = std::next(K);
            break;
        }
    if (drovane_decode_modifier(0, headerWord, WidthClass1Field) != 0)
        widthClass = 1;

    const MachineInstr *Tuple[2] = {nullptr, nullptr};
    int32_t N = 0;
    for (; J != End && !pIsBundleHeader(*J); ++J) {
        MachineInstr &MI = *J;
        if (pSlotUnitClass(MI) == DROVANE_UNIT_NONE)
            continue;
        Tuple[N % 2] = &MI;
        if (N % 2 == 0)
            Tuple[1] = nullptr;
        uint16_t Code = drovane_clause_message_type(makeArrayRef(Tuple), 0);
        if ((Code & 0x1Fu) < 16) {
            // A message in the FMA slot stays the message once its ADD
            // partner is read.
            messageInstr = N % 2 == 1 && pFmaSlotCarriesMessage(Tuple[0]) ? instrs.back() : &MI;
            messageType = Code;
        }
        if (MI.isBranch(MachineInstr::AnyInBundle))
            branchInstr = &MI;
        instrs.push_back(&MI);
        if (registry != nullptr)
            registry->slotIndex[&MI] = {this, firstSlot + N};
        ++N;
    }
    return firstSlot + N;
}

DrovaneClauseRegistry::DrovaneClauseRegistry(MachineBasicBlock *block, uint8_t slotOrderFlag)
    : block(block), slotOrderFlag(slotOrderFlag)
{
}

DrovaneClauseRegistry::~DrovaneClauseRegistry()
{
    for (DrovaneClauseView *V : views)
        delete V;
}

void DrovaneClauseRegistry::buildFromBlock()
{
    if (block == nullptr)
        return;
    int32_t Slot = 0;
    for (MachineBasicBlock::instr_iterator I = block->instr_begin(), E = block->instr_end(); I != E; ++I) {
        if (!pIsBundleHeader(*I))
            continue;
        auto *View = new DrovaneClauseBundleView(this, Slot);
        views.push_back(View);
        Slot = View->fillFromBundle(I);
    }
}

namespace {

// Far more units than any region holds: such a number is kept in the map.
constexpr unsigned PlacementNumberLimit = 1u << 20;

} // namespace

DrovaneClausePlacement &DrovanePlacementMap::operator[](const SUnit *su)
{
    if (su != nullptr && su->NodeNum < PlacementNumberLimit) {
        if (su->NodeNum >= byNumber.size())
            byNumber.resize(size_t(su->NodeNum) + 1);
        Entry &E = byNumber[su->NodeNum];
        if (E.su == nullptr) {
            E.su = su;
            ++numbered;
        }
        if (E.su == su)
            return E.placement;
    }
    return others[su];
}

const DrovaneClausePlacement *DrovanePlacementMap::find(const SUnit *su) const
{
    if (su != nullptr && su->NodeNum < byNumber.size() && byNumber[su->NodeNum].su == su)
        return &byNumber[su->NodeNum].placement;
    if (others.empty())
        return nullptr;
    auto It = others.find(su);
    return It != others.end() ? &It->second : nullptr;
}

void DrovanePlacementMap::clear()
{
    byNumber.clear();
    numbered = 0;
    others.clear();
}

void DrovaneClauseRegistry::reset()
{
    for (DrovaneClauseView *V : views)
        delete V;
    views.clear();
    placements.clear();
    // The index points into the views just deleted.
    slotIndex.clear();
}

const LLVMTargetMachine *DrovaneClauseRegistry::getTargetMachine() const
{
    return pTargetOf(block);
}
