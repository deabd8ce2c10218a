/*
 * Folds a modifier node into the selected instruction that computes its operand, by adding an
 * identifier to that instruction's trailing list constant. The node's kind gives a property word,
 * the word gives a range of family and identifier rows, and the first row whose family the opcode
 * accepts is used. The node's readers are then moved to the instruction. One walker only folds;
 * the other covers the kinds whose word has bit 1 but not bit 0, and selects the node by itself
 * when folding fails.
 */
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_fold.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_edit.h"
#include "compiler/backend/drovane/isel/vexa_drovane_source_modifier_fold.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/MC/MCInstrDesc.h>

using namespace llvm;

namespace {

constexpr unsigned FirstKind = 299;
constexpr unsigned LastKind = 312;
constexpr unsigned MaxListValues = 7;

// Rows are those of DrovaneModifierWrapperPairs, in the same order.
constexpr uint32_t Words[] = {0x04000003, 0x04000007, 0x04000009, 0x0800000d, 0x04000015, 0x08000019, 0x0c000021,
                              0x0c00002d, 0x04000039, 0x0400003d, 0x04000042, 0x04000046, 0x0400004a, 0x0800004e};
// The word is found by kind minus FirstKind, so a missing entry would read past the array. For
// 0x0800000d the low bits are 01, the first row is 3 and the row count 2.
static_assert(sizeof(Words) / sizeof(Words[0]) == LastKind - FirstKind + 1, "one word per kind");

bool pIsInstruction(unsigned Opcode)
{
    return Opcode >= Drovane::DRV0354 && Opcode <= Drovane::DRV1964;
}

} // namespace

uint32_t drovane_postprocess_word(unsigned kind)
{
    // The 0 for other kinds has neither walker bit set, so callers can test bits without checking
    // the range.
    return kind >= FirstKind && kind <= LastKind ? Words[kind - FirstKind] : 0;
}

int drovane_trailing_list_position(const MCInstrDesc &desc, unsigned opcode)
{
    unsigned N = desc.getNumOperands(), Defs = desc.getNumDefs();
    if (N <= Defs)
        return -1;
    unsigned Last = N - 1;
    // Opcodes in the instruction range are taken to end in a modifier list; for the others the
    // operand cursor has to confirm the last operand's role.
    if (!pIsInstruction(opcode)) {
        DrovaneOperandCursor C{&desc, uint16_t(Last), 0, 0};
        C.setTrailingRole(DROVANE_ROLE_TRAILING);
        if (C.role != DROVANE_ROLE_TRAILING)
            return -1;
    }
    // The descriptor counts results first, a DAG node's operands leave them out. With one result
    // and five descriptor operands, the list is operand 4 there and operand 3 on the node.
    return int(Last) - int(Defs);
}

bool drovane_role_accepts(unsigned opcode, uint32_t role, unsigned family)
{
    if (!pIsInstruction(opcode))
        return false;
    DrovaneSrcModRef Ref;
    DrovaneSrcModRef::init(&Ref, opcode, role);
    // The default modifier's slot serves as the end of the list and is not itself compared.
    for (const DrovaneModSlot *S = Ref.getModifierList(); S != Ref.getDefaultModifier(nullptr); ++S)
        if (S->Family == family)
            return true;
    return false;
}

bool drovane_trailing_accepts(unsigned opcode, unsigned family)
{
    return drovane_role_accepts(opcode, DROVANE_ROLE_TRAILING, family);
}

bool drovane_fold_modifier_node(SelectionDAG &dag, SDNode *node)
{
    if (node == nullptr || node->isMachineOpcode())
        return false;
    uint32_t Word = drovane_postprocess_word(DrovaneISD::kindOf(node->getOpcode()));
    if ((Word & 2u) == 0 || node->getNumOperands() == 0)
        return false;
    // With two results the node carries a chain: operand 0 is the chain and operand 1 the value to
    // modify.
    bool Chained = node->getNumValues() == 2;
    if (Chained && node->getNumOperands() < 2)
        return false;
    SDValue MV = node->getOperand(Chained ? 1 : 0);
    SDNode *M = MV.getNode();
    // The instruction itself is changed, so a second reader would suddenly see the modified value.
    if (!M->isMachineOpcode() || !M->hasOneUse())
        return false;
    unsigned Opcode = M->getMachineOpcode();
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, Opcode);
    if (Desc == nullptr)
        return false;
    int Pos = drovane_trailing_list_position(*Desc, Opcode);
    if (Pos < 0 || unsigned(Pos) >= M->getNumOperands())
        return false;
    auto *C = dyn_cast<ConstantSDNode>(M->getOperand(Pos));
    if (C == nullptr)
        return false;
    uint64_t L = C->getZExtValue();

    // The row count sits here unscaled, unlike in DrovaneModifierWrapperTable, where it is stored
    // times four. The bound 21 is the length of the pair table.
    unsigned First = (Word >> 2) & 0xFFFFFF, Rows = Word >> 26;
    const DrovaneModifierWrapperPair *Row = nullptr;
    for (unsigned K = 0; K < Rows && First + K < 21; ++K)
        if (drovane_trailing_accepts(Opcode, DrovaneModifierWrapperPairs[First + K].Family)) {
            Row = &DrovaneModifierWrapperPairs[First + K];
            break;
        }
    // A list that already names this family is left alone, as a family has one entry and the fold
    // would replace the earlier modifier.
    if (Row == nullptr || drovane_modlist_get(L, Row->Family) != 0)
        return false;
    // When the row's identifier is the family's default, the list already means the same, so it
    // stays as it is and only the node is bypassed.
    if (Row->Id != drovane_modfamily_default(0, Row->Family)) {
        unsigned Count = unsigned(L >> 4) & 0xF;
        bool AtEnd = drovane_modlist_find(L, Row->Family) > Count;
        if (Row->Id != 0) {
            // The packed list has room for seven values.
            if (AtEnd && Count >= MaxListValues)
                return false;
            L = drovane_modlist_put(L, Row->Family, Row->Id);
        } else if (!AtEnd) {
            L = drovane_modlist_remove(L, Row->Family);
        }
    }

    SmallVector<SDValue, 8> Ops(M->op_begin(), M->op_end());
    Ops[Pos] = dag.getTargetConstant(L, SDLoc(M), MVT::i64);
    // If an identical node already exists, UpdateNodeOperands returns that one and leaves M
    // unchanged, so M's readers have to be moved over.
    SDNode *Updated = dag.UpdateNodeOperands(M, Ops);
    if (Updated != M)
        dag.ReplaceAllUsesWith(M, Updated);
    // The result number is kept because the modified value need not be the instruction's first
    // result.
    dag.ReplaceAllUsesOfValueWith(SDValue(node, 0), SDValue(Updated, MV.getResNo()));
    // A chained modifier node has no chain of its own to give: its readers
    // take the chain it was given.
    if (Chained)
        dag.ReplaceAllUsesOfValueWith(SDValue(node, 1), node->getOperand(0));
    return true;
}

DrovaneModifierFoldWalker::~DrovaneModifierFoldWalker() = default;

bool DrovaneModifierFoldWalker::visit(SDNode *node)
{
    if (!drovane_fold_modifier_node(DAG, node))
        return false;
    Changed = true;
    return true;
}

DrovaneModifierSelectWalker::~DrovaneModifierSelectWalker() = default;

bool DrovaneModifierSelectWalker::visit(SDNode *node)
{
    // Tests for bit 1 without bit 0, which holds for kinds 309 to 312; kinds 299 and 300 have both
    // bits and are passed over here.
    if (node->isMachineOpcode() || (drovane_postprocess_word(DrovaneISD::kindOf(node->getOpcode())) & 3u) != 2)
        return false;
    // After a fold nothing reads the node any more and RemoveDeadNodes deletes it, so it must not
    // be touched afterwards.
    if (drovane_fold_modifier_node(DAG, node))
        DAG.RemoveDeadNodes();
    else
        Selector->SelectCode(node);
    Changed = true;
    return true;
}
