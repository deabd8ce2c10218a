/*
 * Runs two steps over a function's clauses, the bundles whose headers carry message and flow
 * fields. The first folds message type 6 clauses into the clauses that run before them, moving
 * wait flags, end of shader and the unconditional branch backwards, then erases them. The second
 * notes, for functions of kind 2, where control goes on after each type 2 message and stores the
 * list in the function's metadata. It reads the headers the first step has rewritten, so the two
 * cannot change places.
 */
#include "compiler/backend/drovane/passes/vexa_drovane_late_patcher.h"

#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_routines.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/passes/vexa_drovane_instr_patcher.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/MC/MCSymbol.h>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

// Header fields the merge reads and writes (43 is a single flag).
constexpr uint32_t ClauseEndFlag = 43;

// Keeps the low five bits of the sent message, so 0x26 gives 6. A caller that passes Message also
// gets the instruction behind it, which can stay null.
unsigned pMessageType(const MachineInstr &Head, const MachineInstr **Message = nullptr)
{
    return drovane_clause_sent_message(Head, Message) & 0x1Fu;
}

uint64_t pField(uint64_t Header, uint32_t Id)
{
    return drovane_decode_modifier(0, Header, Id);
}

// Re-encoding a field from its own encoding (no value names).
void pReencode(MachineInstr &Head, uint32_t Id)
{
    drovane_clause_set_header_field(Head, Id, {});
}

// A BUNDLE that is itself tied to a predecessor lies inside another bundle and does not count as a
// clause.
bool pIsHead(const MachineInstr &MI)
{
    return MI.getOpcode() == TargetOpcode::BUNDLE && !MI.isBundledWithPred();
}

// Answers a snapshot in block order, so callers can erase clauses or split blocks without
// disturbing a live iterator.
SmallVector<MachineInstr *, 8> pClauses(MachineBasicBlock &MBB)
{
    SmallVector<MachineInstr *, 8> Heads;
    for (MachineInstr &MI : MBB.instrs())
        if (pIsHead(MI))
            Heads.push_back(&MI);
    return Heads;
}

// Walks backwards instruction by instruction, through bundle interiors too; null means Head is the
// block's first clause.
MachineInstr *pClauseBefore(MachineInstr &Head)
{
    MachineBasicBlock &MBB = *Head.getParent();
    for (auto It = Head.getIterator(); It != MBB.instr_begin();) {
        --It;
        if (pIsHead(*It))
            return &*It;
    }
    return nullptr;
}

// The clause that runs right before W when control comes from P: P's last
// clause, unless that clause only branches elsewhere and the one before it
// branches too, in which case the one before it.
MachineInstr *pPredecessorClause(MachineBasicBlock &P, const MachineBasicBlock &WBlock)
{
    SmallVector<MachineInstr *, 8> Heads = pClauses(P);
    if (Heads.empty())
        return nullptr;
    MachineInstr *C = Heads.back();
    const MachineInstr *B = drovane_next_branch(*C);
    // Without a plain branch to a block, or without a second clause to fall back on, the last
    // clause is the answer.
    if (B == nullptr || B->isCall() || B->isIndirectBranch() || Heads.size() < 2)
        return C;
    for (const MachineOperand &MO : B->operands())
        if (MO.isMBB()) {
            if (MO.getMBB() == &WBlock)
                return C;
            break;
        }
    // For example, a conditional branch to W's block followed by a clause that jumps elsewhere:
    // control reaches W from the conditional one, so that clause is returned.
    MachineInstr *Before = Heads[Heads.size() - 2];
    return drovane_next_branch(*Before) != nullptr ? Before : C;
}

// Either the one clause before W in its own block, or one from each predecessor block that has
// clauses. The list is empty for a first clause without such predecessors.
SmallVector<MachineInstr *, 2> pPrevious(MachineInstr &W)
{
    SmallVector<MachineInstr *, 2> Prev;
    if (MachineInstr *Before = pClauseBefore(W)) {
        Prev.push_back(Before);
        return Prev;
    }
    MachineBasicBlock &MBB = *W.getParent();
    for (MachineBasicBlock *P : MBB.predecessors())
        if (MachineInstr *C = pPredecessorClause(*P, MBB))
            Prev.push_back(C);
    return Prev;
}

class DrovaneLateInstrPatcher : public MachineFunctionPass {
  public:
    static char ID;
    DrovaneLateInstrPatcher() : MachineFunctionPass(ID) {}

    StringRef getPassName() const override { return "Drovane Late Instruction Patcher"; }
    // Merging comes first because it can move end of shader onto a blend's clause, and such a
    // blend must then be recorded without a continuation. Splitting blocks earlier would also
    // change which clause counts as previous.
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        mergeMessage6Clauses(MF);
        recordBlendReturns(MF);
        return true;
    }

    void mergeMessage6Clauses(MachineFunction &MF);
    void recordBlendReturns(MachineFunction &MF);
};

char DrovaneLateInstrPatcher::ID = 0;

void DrovaneLateInstrPatcher::mergeMessage6Clauses(MachineFunction &MF)
{
    for (MachineBasicBlock &MBB : MF) {
        SmallVector<MachineInstr *, 8> Heads = pClauses(MBB);
        const bool Single = Heads.size() == 1;
        SmallPtrSet<MachineInstr *, 8> Erase;
        // Going backwards lets flags pass through a run of type 6 clauses: a later one merges into
        // an earlier one, whose header is read only when the walk reaches it.
        for (auto It = Heads.rbegin(); It != Heads.rend(); ++It) {
            MachineInstr &W = **It;
            if (pMessageType(W) != 6)
                continue;
            const uint64_t H = drovane_clause_header_word(W);
            // The only clause of a block stays in place and is not merged into predecessor blocks.
            if (Single) {
                pReencode(W, HF_MESSAGE_TYPE);
                continue;
            }
            const bool EndOfShader = pField(H, HF_EOS) != 0;
            const bool Unconditional = pField(H, HF_BR_UNCOND) != 0;
            if (EndOfShader) {
                SmallVector<MachineInstr *, 2> Prev = pPrevious(W);
                // End of shader moves only onto a single known clause; with none or several before
                // it, W stays.
                if (Prev.size() != 1) {
                    pReencode(W, HF_MESSAGE_TYPE);
                    continue;
                }
                MachineInstr &S = *Prev.front();
                drovane_clause_set_header_raw(S, HF_BIT_SET, 0);
                // The branch first: end of shader is a valid flow only with
                // the unconditional branch.
                if (Unconditional)
                    pReencode(S, HF_BR_UNCOND);
                pReencode(S, HF_EOS);
                pReencode(S, ClauseEndFlag);
                Erase.insert(&W);
            } else if (Unconditional) {
                pReencode(W, HF_MESSAGE_TYPE);
            } else {
                // Drops the bit that W's own HF_RAW_32_34 selects. With a set of 0b0110 and a
                // selector of 1, 0b0100 is left, and a previous clause holding 0b0001 ends up with
                // 0b0101. The & 63 keeps the shift within the 64-bit word.
                const uint64_t Mask = pField(H, HF_BIT_SET) & ~(uint64_t(1) << (pField(H, HF_RAW_32_34) & 63));
                // The decoded value is itself used as a field id in the loop below.
                const uint32_t Second = uint32_t(pField(H, HF_SECOND_MESSAGE_TYPE));
                for (MachineInstr *S : pPrevious(W)) {
                    uint64_t Flags = pField(drovane_clause_header_word(*S), HF_BIT_SET);
                    drovane_clause_set_header_raw(*S, HF_BIT_SET, Flags | Mask);
                    pReencode(*S, Second);
                }
                Erase.insert(&W);
            }
        }
        // A bundle head takes its whole bundle with it.
        for (MachineInstr *W : Erase)
            W->eraseFromParent();
    }
}

void DrovaneLateInstrPatcher::recordBlendReturns(MachineFunction &MF)
{
    if (drovane_function_info(MF).getFunctionKind() != 2)
        return;
    struct Blend {
        MachineInstr *Message;
        bool EndOfShader;
    };
    // Blends are gathered before anything is split, since a split adds blocks to the function
    // being iterated.
    SmallVector<Blend, 8> Blends;
    for (MachineBasicBlock &MBB : MF)
        for (MachineInstr *Head : pClauses(MBB)) {
            const MachineInstr *Message = nullptr;
            if (pMessageType(*Head, &Message) == 2 && Message != nullptr)
                Blends.push_back(
                    {const_cast<MachineInstr *>(Message), pField(drovane_clause_header_word(*Head), HF_EOS) != 0});
        }

    // Per blend: its render target as location, the return kind as size
    // and the continuation's label as name.
    SmallVector<vexa::VexaRenderTargetOutput, 8> Returns;
    for (const Blend &B : Blends) {
        MachineInstr &I = *B.Message;
        // Looked up afresh for each blend, as the split for an earlier one may have moved this
        // instruction into a new block.
        MachineBasicBlock *Block = I.getParent();
        MachineBasicBlock *T = nullptr;
        // Control resumes at the next clause, which is split off to begin a block with a label of
        // its own; after a block's last clause it resumes at the first successor. An end-of-shader
        // blend keeps T null and gets an empty label.
        if (!B.EndOfShader) {
            MachineInstr *Next = nullptr;
            for (auto It = std::next(I.getIterator()); It != Block->instr_end() && Next == nullptr; ++It)
                if (It->getOpcode() == TargetOpcode::BUNDLE)
                    Next = &*It;
            if (Next != nullptr)
                T = drovane_split_block(*Next, false);
            else if (!Block->succ_empty())
                T = *Block->succ_begin();
        }
        const MCInstrDesc *Desc = &I.getDesc();
        const uint32_t Index = drovane_operand_index_for_role(Desc, DROVANE_ROLE_SRC0 + 2);
        if (Index != DROVANE_NO_OPERAND && Index < I.getNumOperands() && I.getOperand(Index).isSymbol()) {
            // A symbol that is no blend descriptor gives -1 and adds no record, though its
            // continuation block is still marked below.
            const int R = drovane_blend_descriptor_index(I.getOperand(Index).getSymbolName());
            if (R != -1) {
                StringRef Label = T != nullptr ? T->getSymbol()->getName() : StringRef();
                Returns.push_back({uint32_t(R), drovane_blend_return_kind(I.getOpcode()), Label.data(), Label.size()});
            }
        }
        // LLVM does not treat an EH pad as reachable by fallthrough alone, so the block's label is
        // emitted even though no branch names it.
        if (T != nullptr)
            T->setIsEHPad();
    }

    // Called for an empty list as well; a failure is reported through the context and does not
    // stop the pass.
    if (!vexa::DrovaneFunctionMetadataRef(MF.getFunction()).setRenderTargetOutputs(Returns))
        MF.getFunction().getContext().emitError("cannot record the blend return points of " +
                                                MF.getFunction().getName());
}

} // namespace

// Kind 1 for opcodes 1106 and 1110, kind 2 for any other; the caller stores it in the record's
// size field.
uint32_t drovane_blend_return_kind(unsigned opcode)
{
    return opcode == drovane_opcode(1106) || opcode == drovane_opcode(1110) ? 1 : 2;
}

MachineFunctionPass *createDrovaneLateInstrPatcher()
{
    return new DrovaneLateInstrPatcher();
}

const void *drovane_late_instr_patcher_id()
{
    return &DrovaneLateInstrPatcher::ID;
}
