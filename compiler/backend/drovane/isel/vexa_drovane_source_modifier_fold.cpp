/*
 * Moves modifiers that wrap an instruction's sources into the instruction's own per-source
 * modifier lists. For each source, the wrappers are peeled from the outside in while the list's
 * role has their families, and the longer list is put to the legaliser before it is kept. Accepted
 * changes collect in a copy of the operands and are written to the node once, at the end. A second
 * walker selects the wrappers that are still nodes and then tries the same fold on them.
 */
#include "compiler/backend/drovane/isel/vexa_drovane_source_modifier_fold.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_edit.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/MC/MCInstrDesc.h>

using namespace llvm;

namespace {

constexpr uint32_t pEntry(uint32_t Source, uint32_t Result, uint32_t First, uint32_t Pairs)
{
    // Bit 0 marks a source wrapper, bit 1 a result modifier, bits 2 to 25 hold the first pair, and
    // the pair count times four starts at bit 26. pEntry(1, 0, 3, 2) is 1 + 12 + (8 << 26), or
    // 0x2000000d.
    return Source | Result << 1 | First << 2 | (Pairs * 4) << 26;
}

} // namespace

// Indexed by opcode minus FIRST_MODIFIER_WRAPPER. The third argument is a row of the pair table
// below, which the words in vexa_drovane_modifier_fold.cpp index too, so inserting a pair shifts
// the first rows in both places.
const uint32_t DrovaneModifierWrapperTable[14] = {
    pEntry(1, 1, 0, 1),  pEntry(1, 1, 1, 1),  pEntry(1, 0, 2, 1),  pEntry(1, 0, 3, 2),  pEntry(1, 0, 5, 1),
    pEntry(1, 0, 6, 2),  pEntry(1, 0, 8, 3),  pEntry(1, 0, 11, 3), pEntry(1, 0, 14, 1), pEntry(1, 0, 15, 1),
    pEntry(0, 1, 16, 1), pEntry(0, 1, 17, 1), pEntry(0, 1, 18, 1), pEntry(0, 1, 19, 2),
};

// Identifiers: abs 5, neg 114, b1 31, b2 38, b3 46, h00 87, h10 90, h1 89,
// h11 91, h0 86, clamp_0_inf 65, clamp_m1_1 66, clamp_0_1 64, m1 107.
const DrovaneModifierWrapperPair DrovaneModifierWrapperPairs[21] = {
    {17, 5},   {76, 114}, {61, 31},  {61, 38},  {62, 38}, {61, 46},  {105, 87},
    {107, 87}, {105, 90}, {107, 90}, {100, 90}, {58, 89}, {105, 91}, {107, 91},
    {132, 89}, {132, 86}, {27, 65},  {27, 66},  {27, 64}, {31, 107}, {52, 107},
};

uint32_t drovane_modifier_wrapper_word(unsigned opcode)
{
    // The 0 for other opcodes reads as neither a source nor a result modifier.
    if (opcode < DrovaneISD::FIRST_MODIFIER_WRAPPER || opcode > DrovaneISD::LAST_MODIFIER_WRAPPER)
        return 0;
    return DrovaneModifierWrapperTable[opcode - DrovaneISD::FIRST_MODIFIER_WRAPPER];
}

bool drovane_is_source_wrapper(const SDNode *node)
{
    return node != nullptr && !node->isMachineOpcode() && (drovane_modifier_wrapper_word(node->getOpcode()) & 1) != 0;
}

DrovaneWrapperMatcher::~DrovaneWrapperMatcher() = default;

namespace {

bool pRoleHasFamily(const DrovaneSrcModRef &Ref, unsigned Family)
{
    for (const DrovaneModSlot *S = Ref.getModifierList(); S != Ref.getDefaultModifier(nullptr); ++S)
        if (S->Family == Family)
            return true;
    return false;
}

// Peels the wrappers off the source while the role takes their modifiers;
// *Source ends on the first value not taken.
uint64_t pPeel(const DrovaneSrcModRef &Ref, uint64_t List, SDValue *Source)
{
    SDValue W = *Source;
    while (drovane_is_source_wrapper(W.getNode())) {
        uint32_t Word = drovane_modifier_wrapper_word(W.getOpcode());
        unsigned First = (Word >> 2) & 0xFFFFFF, Count = (Word >> 26) / 4;
        const DrovaneModifierWrapperPair *Pair = nullptr;
        // Some wrappers have several rows because roles differ in the family they offer: rows 3
        // and 4 both carry identifier 38, under families 61 and 62. The first row the role has
        // wins.
        for (unsigned K = 0; K < Count && First + K < 21; ++K) {
            if (pRoleHasFamily(Ref, DrovaneModifierWrapperPairs[First + K].Family)) {
                Pair = &DrovaneModifierWrapperPairs[First + K];
                break;
            }
        }
        // Peeling stops at a modifier the role lacks or whose family is already in the list; that
        // wrapper stays as the source's value.
        if (Pair == nullptr || drovane_modlist_get(List, Pair->Family) != 0)
            break;
        // A default identifier needs no entry, so the wrapper is passed without using up room in
        // the list.
        if (Pair->Id != drovane_modfamily_default(0, Pair->Family))
            List = drovane_modlist_put(List, Pair->Family, Pair->Id);
        if (W.getNumOperands() == 0)
            break;
        W = W.getOperand(0);
    }
    *Source = W;
    return List;
}

} // namespace

bool drovane_fold_source_wrappers(SelectionDAG &dag, SDNode *node)
{
    if (node == nullptr || !node->isMachineOpcode() || node->getNumOperands() == 0)
        return false;
    unsigned Opcode = node->getMachineOpcode();
    if (Opcode < Drovane::DRV0354 || Opcode > Drovane::DRV1964)
        return false;
    // Edits go into this copy, so the node stays as it was until every source has been tried.
    SmallVector<SDValue, 8> Ops(node->op_begin(), node->op_end());
    DrovaneOpcodeInfo Info;
    DrovaneOpcodeInfo::init(&Info, Opcode);
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, Opcode);
    if (Desc == nullptr)
        return false;
    unsigned Defs = Desc->getNumDefs();
    const auto &Subtarget = static_cast<const DrovaneSubtarget &>(dag.getSubtarget());

    DrovaneModifierRequest Request;
    bool HasRequest = false, Rewritten = false;
    DrovaneOperandCursor C;
    drovane_operand_cursor_start(&C, Desc, DROVANE_FILTER_SRCS);
    // Visits the source roles; the modifier list of a source has the role six higher, so source
    // role 3 goes with list role 9.
    for (; !C.atEnd() && C.role >= DROVANE_ROLE_SRC0 && C.role < DROVANE_ROLE_MOD0; C.next()) {
        uint32_t SI = drovane_operand_index_for_role(Desc, C.role);
        uint32_t MI = drovane_operand_index_for_role(Desc, C.role + 6);
        // Descriptor indices count the results and node operands do not. The tests against Defs
        // come first, since the unsigned subtraction would wrap for a smaller index.
        if (SI == DROVANE_NO_OPERAND || MI == DROVANE_NO_OPERAND || SI < Defs || MI < Defs || SI - Defs >= Ops.size() ||
            MI - Defs >= Ops.size())
            continue;
        SI -= Defs;
        MI -= Defs;
        auto *M = dyn_cast<ConstantSDNode>(Ops[MI]);
        if (M == nullptr || !drovane_is_source_wrapper(Ops[SI].getNode()))
            continue;
        uint64_t L0 = M->getZExtValue();
        DrovaneSrcModRef Ref;
        DrovaneSrcModRef::initCustom(&Ref, &Info, C.role + 6);
        SDValue W = Ops[SI];
        uint64_t L = pPeel(Ref, L0, &W);
        // An unchanged list leaves the source as it is, even if pPeel passed wrappers with default
        // identifiers.
        if (L == L0)
            continue;
        // The request is built from the node once, at the first change, and keeps the lists
        // accepted so far, so each later source is judged together with them.
        if (!HasRequest) {
            DrovaneModifierRequest::initFromNode(&Request, node);
            HasRequest = true;
        }
        drovane_request_set_list(&Request, C.role + 6, L);
        bool Reject = drovane_legalize_modifiers(&Request, nullptr) == 2;
        // With this subtarget flag set, the three opcodes also need an h1 modifier in the first
        // source's list, even when the legaliser has accepted it.
        if (!Reject && Subtarget.hw_issue_gx02_753 && drovane_is_opcode_378_380_382(Opcode) &&
            C.role + 6 == DROVANE_ROLE_MOD0 && !drovane_modlist_has_h1(0, L))
            Reject = true;
        if (Reject) {
            // The old list goes back into the request, or the refused one would count against the
            // sources still to come.
            drovane_request_set_list(&Request, C.role + 6, L0);
            continue;
        }
        // List and source change together: the wrapper is dropped only once its modifier is in the
        // constant.
        Ops[MI] = dag.getTargetConstant(L, SDLoc(node), MVT::i64);
        Ops[SI] = W;
        Rewritten = true;
    }
    if (!Rewritten)
        return false;
    // A node that already has these operands takes over the readers.
    SDNode *Updated = dag.UpdateNodeOperands(node, Ops);
    if (Updated != node)
        dag.ReplaceAllUsesWith(node, Updated);
    return true;
}

DrovaneSourceModifierFoldWalker::~DrovaneSourceModifierFoldWalker() = default;

bool DrovaneSourceModifierFoldWalker::visit(SDNode *node)
{
    if (!drovane_fold_source_wrappers(DAG, node))
        return false;
    Changed = true;
    return true;
}

DrovaneWrapperSelectWalker::~DrovaneWrapperSelectWalker() = default;

bool DrovaneWrapperSelectWalker::visit(SDNode *node)
{
    if (!drovane_is_source_wrapper(node))
        return false;
    // Selection has to come first, because the fold turns away a node that is not yet a machine
    // node. Its result is ignored: the visit counts as a change either way.
    Selector.selectNode(node);
    drovane_fold_source_wrappers(DAG, node);
    Changed = true;
    return true;
}
