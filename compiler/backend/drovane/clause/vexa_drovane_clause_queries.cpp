// Clause bundle queries over the bundle's instructions.

#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/Twine.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>

#include <string>

using namespace llvm;

namespace {

constexpr unsigned ClauseStartOpcode = drovane_opcode(342);
constexpr uint32_t UnchangedField = 1;
constexpr uint32_t FlagSetField = 40;

bool pIsHead(const MachineInstr &MI)
{
    return MI.getOpcode() == TargetOpcode::BUNDLE;
}

// The clause-start instruction after the head, or null.
const MachineInstr *pClauseStart(const MachineInstr &head)
{
    const MachineBasicBlock *MBB = head.getParent();
    if (MBB == nullptr)
        return nullptr;
    auto I = std::next(head.getIterator());
    if (I == MBB->instr_end() || I->getOpcode() != ClauseStartOpcode || I->getNumOperands() == 0 ||
        !I->getOperand(0).isImm())
        return nullptr;
    return &*I;
}

// The clause's instructions: from the second after the head to the next
// bundle head or the block's end.
template <typename Fn> const MachineInstr *pScan(const MachineInstr &head, Fn fn)
{
    const MachineBasicBlock *MBB = head.getParent();
    if (MBB == nullptr)
        return nullptr;
    auto I = std::next(head.getIterator());
    if (I == MBB->instr_end())
        return nullptr;
    for (++I; I != MBB->instr_end() && !pIsHead(*I); ++I)
        if (fn(*I))
            return &*I;
    return nullptr;
}

} // namespace

unsigned drovane_clause_member_class(const MachineInstr &MI)
{
    if (vexa_mi::isUnitClassKnown(MI))
        return vexa_mi::getUnitClass(MI);
    unsigned Op = MI.getOpcode();
    if (Op == Drovane::DRV0607 || Op == Drovane::DRV0608)
        return DROVANE_UNIT_SECOND;
    if (Op == Drovane::DRV0985 || Op == Drovane::DRV0986)
        return DROVANE_UNIT_FIRST;
    if (Op == ClauseStartOpcode)
        return DROVANE_UNIT_NONE;
    return drovane_flags_unit_class(MI.getDesc().TSFlags);
}

namespace {

// The message operand the code names, or null.
const MachineOperand *pMessageOperand(const MachineInstr &MI, uint16_t code)
{
    if ((code & 0x80u) == 0)
        return nullptr;
    unsigned Index = (code >> 8) & 3u;
    if (Index >= MI.getNumOperands() || !MI.getOperand(Index).isReg())
        return nullptr;
    return &MI.getOperand(Index);
}

const MachineInstr *pHeadOf(const MachineInstr &MI)
{
    const MachineInstr *H = &MI;
    while (H->isBundledWithPred())
        H = &*std::prev(H->getIterator());
    return H;
}

bool pIsBranch(const MachineInstr &MI)
{
    if (MI.getDesc().isBranch())
        return true;
    if (!MI.isBundledWithSucc() || MI.isBundledWithPred())
        return false;
    // A nested bundle branches when any of its instructions does.
    for (auto I = std::next(MI.getIterator()), E = MI.getParent()->instr_end(); I != E && I->isBundledWithPred(); ++I)
        if (I->getDesc().isBranch())
            return true;
    return false;
}

} // namespace

uint16_t drovane_find_clause_message(const MachineInstr &head, const MachineInstr **message)
{
    SmallVector<const MachineInstr *, 2> Pending;
    uint16_t Code = DROVANE_NO_MESSAGE;
    pScan(head, [&](const MachineInstr &MI) {
        unsigned Class = drovane_clause_member_class(MI);
        if (Class == DROVANE_UNIT_NONE || MI.getOpcode() == ClauseStartOpcode)
            return false;
        if (Class == DROVANE_UNIT_FIRST) {
            Pending.assign(1, &MI);
            return false;
        }
        if (Class != DROVANE_UNIT_SECOND) {
            if (Pending.empty())
                Pending.push_back(&MI);
            return false;
        }
        Pending.push_back(&MI);
        uint16_t C = drovane_clause_message_type(Pending, 0);
        if ((C & 0x1Fu) <= 15) {
            Code = C;
            if (message != nullptr)
                *message = &MI;
            return true;
        }
        Pending.clear();
        return false;
    });
    return Code;
}

uint16_t drovane_clause_sent_message(const MachineInstr &head, const MachineInstr **message)
{
    const MachineBasicBlock *MBB = head.getParent();
    if (MBB != nullptr)
        for (auto It = std::next(head.getIterator()); It != MBB->instr_end() && It->isBundledWithPred(); ++It) {
            int Type = drovane_opcode_clause_message(It->getOpcode());
            if (Type >= 0) {
                if (message != nullptr)
                    *message = &*It;
                return uint16_t(Type);
            }
        }
    return drovane_find_clause_message(head, message);
}

uint16_t drovane_clause_message_code(const MachineInstr &head, const MachineInstr **message)
{
    return drovane_find_clause_message(head, message);
}

bool drovane_message_def_reg(unsigned *reg, const MachineInstr &MI, uint16_t code)
{
    const MachineOperand *MO = pMessageOperand(MI, code);
    if (MO == nullptr || !MO->isDef())
        return false;
    *reg = MO->getReg();
    return true;
}

bool drovane_message_src_reg(unsigned *reg, const MachineInstr &MI, uint16_t code)
{
    const MachineOperand *MO = pMessageOperand(MI, code);
    if (MO == nullptr)
        return false;
    if (!MO->isDef()) {
        *reg = MO->getReg();
        return true;
    }
    unsigned Index = (code >> 8) & 3u;
    if ((code & 0x400u) == 0 || !MO->isTied())
        return false;
    *reg = MI.getOperand(MI.findTiedOperandIdx(Index)).getReg();
    return true;
}

bool drovane_clause_message_reads_reg(const MachineInstr &head)
{
    const MachineInstr *Message = nullptr;
    uint16_t Code = drovane_find_clause_message(head, &Message);
    if (Message == nullptr || (Code & 0x1Fu) >= 16)
        return false;
    const MachineOperand *MO = pMessageOperand(*Message, Code);
    return MO != nullptr && (!MO->isDef() || (Code & 0x400u) != 0);
}

uint64_t drovane_clause_header_word(const MachineInstr &head)
{
    const MachineInstr *Start = pClauseStart(head);
    return Start != nullptr ? static_cast<uint64_t>(Start->getOperand(0).getImm()) : 0;
}

bool drovane_clause_set_header_field(MachineInstr &head, uint32_t id, ArrayRef<uint32_t> values)
{
    auto *Start = const_cast<MachineInstr *>(pClauseStart(head));
    if (id == UnchangedField || Start == nullptr)
        return true;
    std::string Error;
    uint64_t Word = drovane_set_header_field(0, drovane_clause_header_word(head), id, Error, values);
    if (!Error.empty()) {
        // The values come from the shader, so a rejected one fails this
        // compile only.
        const MachineFunction *MF = head.getMF();
        if (MF != nullptr)
            MF->getFunction().getContext().emitError(Twine(Error));
        return false;
    }
    Start->getOperand(0).setImm(static_cast<int64_t>(Word));
    return true;
}

void drovane_clause_set_header_raw(MachineInstr &head, uint32_t id, uint64_t value)
{
    auto *Start = const_cast<MachineInstr *>(pClauseStart(head));
    if (id == UnchangedField || Start == nullptr)
        return;
    uint64_t Word = drovane_set_header_field_raw(0, drovane_clause_header_word(head), id, value);
    Start->getOperand(0).setImm(static_cast<int64_t>(Word));
}

void drovane_clause_add_header_flags(MachineInstr &head, uint64_t flags)
{
    uint64_t Word = drovane_clause_header_word(head);
    drovane_clause_set_header_raw(head, FlagSetField, drovane_decode_modifier(0, Word, FlagSetField) | flags);
}

bool drovane_last_clause_has_opcode_343(const MachineInstr &head)
{
    const MachineBasicBlock *MBB = head.getParent();
    if (MBB == nullptr || MBB->empty() || pHeadOf(MBB->instr_back()) != &head)
        return false;
    return pScan(head, [](const MachineInstr &MI) { return drovane_mi_is_opcode_343(MI); }) != nullptr;
}

const MachineInstr *drovane_next_branch(const MachineInstr &head)
{
    return pScan(head, [](const MachineInstr &MI) { return pIsBranch(MI) && !drovane_mi_is_opcode_343(MI); });
}

bool drovane_next_branch_is_barrier(const MachineInstr &head)
{
    const MachineInstr *Branch = drovane_next_branch(head);
    if (Branch == nullptr)
        return false;
    const TargetInstrInfo *TII = Branch->getMF()->getSubtarget().getInstrInfo();
    return TII->get(Branch->getOpcode()).isBarrier();
}

bool drovane_last_clause_preencoded(const MachineInstr &head, const MachineInstr **first)
{
    const MachineBasicBlock *MBB = head.getParent();
    if (MBB == nullptr)
        return false;
    auto Last = const_cast<MachineBasicBlock *>(MBB)->getLastNonDebugInstr(false);
    if (Last == MBB->end() || pHeadOf(*Last) != &head)
        return false;
    auto I = std::next(head.getIterator());
    if (I == MBB->instr_end() || ++I == MBB->instr_end() || pIsHead(*I))
        return false;
    const MCInstrDesc &D = I->getDesc();
    if (!drovane_desc_is_opcode_1534_1536(D) && !drovane_desc_is_opcode_1537_1539(D))
        return false;
    if (first != nullptr)
        *first = &*I;
    return true;
}

MachineInstr *drovane_block_first_clause(MachineBasicBlock &MBB)
{
    for (MachineInstr &MI : MBB)
        if (pIsHead(MI))
            return &MI;
    return nullptr;
}

MachineInstr *drovane_block_last_clause(MachineBasicBlock &MBB)
{
    for (auto I = MBB.rbegin(), E = MBB.rend(); I != E; ++I)
        if (pIsHead(*I))
            return &*I;
    return nullptr;
}

MachineInstr *drovane_clause_before(MachineInstr &head)
{
    MachineBasicBlock &MBB = *head.getParent();
    for (MachineBasicBlock::iterator I = head.getIterator(); I != MBB.begin();) {
        --I;
        if (pIsHead(*I))
            return &*I;
    }
    return nullptr;
}

MachineInstr *drovane_clause_after(MachineInstr &head)
{
    MachineBasicBlock &MBB = *head.getParent();
    for (MachineBasicBlock::iterator I = std::next(head.getIterator()); I != MBB.end(); ++I)
        if (pIsHead(*I))
            return &*I;
    return nullptr;
}

namespace {

bool pBranchesElsewhere(const MachineInstr &Clause, const MachineBasicBlock &X)
{
    const MachineInstr *Br = drovane_next_branch(Clause);
    if (Br == nullptr || Br->isCall() || Br->isIndirectBranch())
        return false;
    for (const MachineOperand &MO : Br->operands())
        if (MO.isMBB())
            return MO.getMBB() != &X;
    return false;
}

} // namespace

MachineInstr *drovane_entering_clause(MachineBasicBlock &P, const MachineBasicBlock &X)
{
    MachineInstr *Last = drovane_block_last_clause(P);
    if (Last == nullptr || !pBranchesElsewhere(*Last, X))
        return Last;
    for (MachineInstr *C = drovane_clause_before(*Last); C != nullptr; C = drovane_clause_before(*C))
        if (drovane_next_branch(*C) != nullptr)
            return C;
    return Last;
}
