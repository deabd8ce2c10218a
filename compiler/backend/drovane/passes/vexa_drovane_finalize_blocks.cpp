// The block walk of the finishing pass: flow flags at the ends of programs
// and around joins and splits, the sequential-successor bit, the per-GPU
// mode bits, the waits of fixed-slot messages, the program's entry wait and
// the message type of the clause that runs next.

#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/passes/vexa_drovane_finalize.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/MC/MCInstrDesc.h>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

// Header identifiers the walk sets besides DrovaneSourceReadFlag: 42 the
// sequential-successor bit (16),
// 3 and 58 the Inf/NaN suppression bits (7, 8), 5 and 6 the two
// flush modes of field 4, 25 the second message type's encoding 2.
constexpr uint32_t SequentialFlag = 42;
constexpr uint32_t SuppressInfFlag = 3;
constexpr uint32_t SuppressNaNFlag = 58;
constexpr uint32_t FlushDX11Value = 5;
constexpr uint32_t FlushSpecialValue = 6;
constexpr uint32_t SecondMessageEncoding2 = 25;
constexpr uint64_t GeneralSlots = 0x3F;
constexpr uint32_t EntrySlotsMask = 0xC0;
constexpr uint32_t VertexPieceKind = 10;

void pSet(MachineInstr &Head, uint32_t Id)
{
    drovane_clause_set_header_field(Head, Id, {});
}

bool pHolds(const MachineInstr &Head, uint32_t Id)
{
    return drovane_decode_header_field(drovane_clause_header_word(Head), Id) != 0;
}

// The descriptor flags of a branch member, or of every instruction of a
// nested bundle standing in its place.
uint64_t pBranchFlags(const MachineInstr &T)
{
    if (T.getOpcode() != TargetOpcode::BUNDLE)
        return T.getDesc().getFlags();
    uint64_t Flags = 0;
    for (auto I = std::next(T.getIterator()), E = T.getParent()->instr_end(); I != E && I->isBundledWithPred(); ++I) {
        if (I->getOpcode() == TargetOpcode::BUNDLE)
            break;
        Flags |= I->getDesc().getFlags();
    }
    return Flags;
}

bool pHas(uint64_t Flags, unsigned Flag)
{
    return (Flags & (uint64_t(1) << Flag)) != 0;
}

// br_uncond on a clause that ends a block at a join or split, and on the
// clause before it when that one branches.
void pMarkBlockEnd(MachineBasicBlock &MBB)
{
    MachineInstr *X = drovane_block_last_clause(MBB);
    if (X == nullptr)
        return;
    pSet(*X, HF_BR_UNCOND);
    MachineInstr *Before = drovane_clause_before(*X);
    if (Before != nullptr && drovane_next_branch(*Before) != nullptr)
        pSet(*Before, HF_BR_UNCOND);
}

// The second instruction of the clause (after the clause start and one
// more), or null.
const MachineInstr *pSecondInstr(const MachineInstr &Head)
{
    auto I = Head.getIterator(), E = Head.getParent()->instr_end();
    for (unsigned Step = 0; Step < 3; ++Step) {
        ++I;
        if (I == E || !I->isBundledWithPred())
            return nullptr;
    }
    return &*I;
}

struct BlockWalk {
    MachineFunction &MF;
    const DrovaneSubtarget &ST;
    DrovaneMachineFunctionInfo &Info;
    // The clause the program starts with: empty blocks at the entry hold no
    // branch, so control falls through them to the first clause in layout.
    MachineInstr *ProgramStart = nullptr;

    void leadingWait(MachineInstr &K, uint64_t Slots)
    {
        SmallVector<MachineInstr *, 4> Leading;
        drovane_leading_clauses(K, Leading);
        for (MachineInstr *C : Leading)
            drovane_clause_add_header_flags(*C, Slots);
    }

    void recordEntryWait(uint32_t Slots)
    {
        cmpbe_chunk_BFRE *Stage = Info.getStageInfo();
        Function &F = MF.getFunction();
        if (Stage != nullptr && Stage->pdsc == nullptr)
            Stage->pdsc =
                static_cast<cmpbe_chunk_PDSC *>(vexa::allocateRecord(F.getContext(), sizeof(cmpbe_chunk_PDSC)));
        if (Stage == nullptr || Stage->pdsc == nullptr) {
            // Without the record the program would start before its entry
            // messages complete.
            F.getContext().emitError("cannot record the entry wait of " + F.getName());
            return;
        }
        Stage->pdsc->primary_shader_wait = uint8_t(Slots);
    }

    // The clause that runs after K when K does not end in an unconditional
    // branch: the next one of its block, or for the last the first of the
    // blocks after it in layout (an empty block is passed through).
    MachineInstr *nextClause(MachineInstr &K, bool IsLast)
    {
        if (drovane_next_branch_is_barrier(K))
            return nullptr;
        if (!IsLast)
            return drovane_clause_after(K);
        for (auto Next = std::next(K.getParent()->getIterator()); Next != MF.end(); ++Next)
            if (MachineInstr *N = drovane_block_first_clause(*Next))
                return N;
        return nullptr;
    }

    void nextMessageType(MachineInstr &K, MachineInstr &N)
    {
        const MachineInstr *First = nullptr;
        if (drovane_last_clause_preencoded(N, &First)) {
            if (drovane_desc_is_opcode_1537_1539(First->getDesc()))
                pSet(K, SecondMessageEncoding2);
            return;
        }
        const uint32_t Value = uint32_t(drovane_decode_header_field(drovane_clause_header_word(N), HF_MESSAGE_TYPE));
        if (Value == 0 || Value == HF_MESSAGE_TYPE)
            return;
        if (uint32_t Second = drovane_second_message_value(0, Value))
            pSet(K, Second);
    }

    void clause(MachineInstr &K, MachineInstr &L)
    {
        const bool IsLast = &K == &L;
        const MachineInstr *T = drovane_next_branch(K);
        const uint64_t TFlags = T != nullptr ? pBranchFlags(*T) : 0;

        // 1. The sequential successor: every clause but one that ends the
        // program or leaves the block other than by a direct conditional
        // branch.
        if (!IsLast) {
            pSet(K, SequentialFlag);
        } else if (!pHolds(K, HF_EOS)) {
            const bool DirectConditional = pHas(TFlags, MCID::Branch) && !pHas(TFlags, MCID::Barrier) &&
                                           !pHas(TFlags, MCID::IndirectBranch) && !pHas(TFlags, MCID::Call);
            if (T == nullptr || DirectConditional)
                pSet(K, SequentialFlag);
        }

        // 2, 3. Mode bits.
        if (ST.SuppressInfAndNaN) {
            pSet(K, SuppressNaNFlag);
            pSet(K, SuppressInfFlag);
        }
        if (ST.FlushToZeroDX11)
            pSet(K, FlushDX11Value);

        // 4. What the block's end waits for.
        if (IsLast) {
            const bool VertexPieceEnd = Info.getFunctionKind() == VertexPieceKind && pHolds(K, HF_EOS);
            if ((T != nullptr && (pHas(TFlags, MCID::Call) || pHas(TFlags, MCID::Return))) || VertexPieceEnd)
                drovane_clause_add_header_flags(K, GeneralSlots);
            else if (T != nullptr && pHas(TFlags, MCID::IndirectBranch))
                pSet(K, DrovaneSourceReadFlag);
        }

        // 5. Messages on fixed slots: the clauses before them wait.
        const MachineInstr *Message = nullptr;
        const uint16_t Code = drovane_find_clause_message(K, &Message);
        uint32_t FixedSlots = 0;
        const bool Fixed = (Code & 0x1Fu) < 16 && Message != nullptr && Info.getDepSlotMask(*Message, FixedSlots, Code);
        if (Fixed)
            leadingWait(K, FixedSlots);

        // 6. The program's first clause: slots 6 and 7 are waited on before
        // the program starts.
        if (ST.primaryshaderwait67 && &K == ProgramStart && Fixed)
            recordEntryWait(FixedSlots & EntrySlotsMask);

        // 7. The message type of the clause that runs next.
        if (MachineInstr *N = nextClause(K, IsLast))
            nextMessageType(K, *N);

        // 8. The special flush mode of 1122 / 1123.
        const MachineInstr *Second = pSecondInstr(K);
        if (Second != nullptr &&
            (Second->getOpcode() == drovane_opcode(1122) || Second->getOpcode() == drovane_opcode(1123)))
            pSet(K, FlushSpecialValue);
    }

    void block(MachineBasicBlock &MBB)
    {
        // A join marks its predecessors' ends even when it holds no clause.
        if (MBB.pred_size() > 1)
            for (MachineBasicBlock *P : MBB.predecessors())
                pMarkBlockEnd(*P);
        MachineInstr *L = drovane_block_last_clause(MBB);
        if (L == nullptr)
            return;
        if (drovane_last_clause_has_opcode_343(*L))
            pSet(*L, HF_EOS);
        if (MBB.succ_size() > 1)
            pMarkBlockEnd(MBB);
        if (ST.hw_issue_gx01_8395 && MBB.succ_size() == 1 && (*MBB.succ_begin())->pred_size() == 1)
            pMarkBlockEnd(MBB);
        for (MachineInstr *K = drovane_block_first_clause(MBB); K != nullptr; K = drovane_clause_after(*K))
            clause(*K, *L);
    }
};

} // namespace

void drovane_finalize_blocks(MachineFunction &MF)
{
    BlockWalk Walk{MF, MF.getSubtarget<DrovaneSubtarget>(), drovane_function_info(MF)};
    for (MachineBasicBlock &MBB : MF)
        if ((Walk.ProgramStart = drovane_block_first_clause(MBB)) != nullptr)
            break;
    for (MachineBasicBlock &MBB : MF)
        Walk.block(MBB);
}
