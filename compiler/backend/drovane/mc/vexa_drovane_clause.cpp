// The clause-model records, the operand and expression equality, clause
// sizes.

#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"

#include <llvm/CodeGen/MachineOperand.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCInstrDesc.h>
#include <llvm/MC/MCSymbol.h>

#include <algorithm>
#include <cstring>
#include <new>

using namespace llvm;

DrovaneClauseNode::~DrovaneClauseNode() = default;
DrovaneSlot::~DrovaneSlot() = default;
DrovaneTuple::~DrovaneTuple() = default;
DrovaneClause::~DrovaneClause() = default;
DrovaneOwnedMember::~DrovaneOwnedMember() = default;

DrovaneTuple::DrovaneTuple(bool alternativeNops)
    : DrovaneClauseNode(DROVANE_NODE_TUPLE), Fma(alternativeNops ? Drovane::DRV0986 : Drovane::DRV0985),
      Add(alternativeNops ? Drovane::DRV0608 : Drovane::DRV0607)
{
}

DrovaneTuple *DrovaneTuple::init(void *storage, bool alternativeNops)
{
    return new (storage) DrovaneTuple(alternativeNops);
}

DrovaneClause::DrovaneClause()
    : DrovaneClauseNode(DROVANE_NODE_CLAUSE, drovane_opcode(341)), Header(drovane_default_header_word())
{
}

DrovaneClause *DrovaneClause::init(void *storage)
{
    return new (storage) DrovaneClause();
}

DrovaneSlot drovane_slot_copy_swapping_modifiers(const DrovaneClauseNode &source, uint32_t a, uint32_t b)
{
    DrovaneSlot Copy(source.Opcode);
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, source.Opcode);
    if (Desc == nullptr) {
        Copy.Operands = source.Operands;
        return Copy;
    }
    auto ModifierOf = [&](uint32_t Role) {
        uint32_t I = drovane_operand_index_for_role(Desc, Role + 6);
        if (I == DROVANE_NO_OPERAND || I >= source.Operands.size() || !source.Operands[I].isImm())
            return MCOperand::createImm(0);
        return source.Operands[I];
    };
    DrovaneOperandCursor C;
    for (drovane_operand_cursor_start(&C, Desc, DROVANE_FILTER_ALL); !C.atEnd(); C.next()) {
        if (C.role == a + 6)
            Copy.Operands.push_back(ModifierOf(b));
        else if (C.role == b + 6)
            Copy.Operands.push_back(ModifierOf(a));
        else if (C.index < source.Operands.size())
            Copy.Operands.push_back(source.Operands[C.index]);
    }
    return Copy;
}

bool drovane_clause_is_64bit(const DrovaneClause &clause)
{
    return ((clause.Header >> 35) & 0xFu) == 0xFu;
}

bool drovane_mo_symbol_equal(const MachineOperand &a, const MachineOperand &b)
{
    if (a.getType() != b.getType())
        return false;
    switch (a.getType()) {
    case MachineOperand::MO_MachineBasicBlock:
        return a.getMBB() == b.getMBB();
    case MachineOperand::MO_MCSymbol:
        return a.getMCSymbol() == b.getMCSymbol();
    case MachineOperand::MO_JumpTableIndex:
        return a.getIndex() == b.getIndex();
    case MachineOperand::MO_ConstantPoolIndex:
    case MachineOperand::MO_TargetIndex:
        return a.getIndex() == b.getIndex() && a.getOffset() == b.getOffset();
    case MachineOperand::MO_ExternalSymbol: {
        const char *NA = a.getSymbolName(), *NB = b.getSymbolName();
        bool Same = (NA == nullptr || NB == nullptr) ? NA == NB : std::strcmp(NA, NB) == 0;
        return Same && a.getOffset() == b.getOffset();
    }
    case MachineOperand::MO_GlobalAddress:
        return a.getGlobal() == b.getGlobal() && a.getOffset() == b.getOffset();
    case MachineOperand::MO_BlockAddress:
        return a.getBlockAddress() == b.getBlockAddress() && a.getOffset() == b.getOffset();
    default:
        return false;
    }
}

bool drovane_mcexpr_equal(const DrovaneMCExpr &a, const DrovaneMCExpr &b)
{
    return a.getLane() == b.getLane() && a.getKind() == b.getKind() &&
           drovane_mcexpr_tree_equal(a.getInner(), b.getInner());
}

bool drovane_mcexpr_tree_equal(const MCExpr *a, const MCExpr *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->getKind() != b->getKind())
        return false;
    switch (a->getKind()) {
    case MCExpr::Binary: {
        const auto *A = cast<MCBinaryExpr>(a), *B = cast<MCBinaryExpr>(b);
        return A->getOpcode() == B->getOpcode() && drovane_mcexpr_tree_equal(A->getLHS(), B->getLHS()) &&
               drovane_mcexpr_tree_equal(A->getRHS(), B->getRHS());
    }
    case MCExpr::Constant:
        return cast<MCConstantExpr>(a)->getValue() == cast<MCConstantExpr>(b)->getValue();
    case MCExpr::SymbolRef: {
        const MCSymbol &A = cast<MCSymbolRefExpr>(a)->getSymbol(), &B = cast<MCSymbolRefExpr>(b)->getSymbol();
        StringRef NA = A.getName(), NB = B.getName();
        return NA == NB;
    }
    case MCExpr::Unary: {
        const auto *A = cast<MCUnaryExpr>(a), *B = cast<MCUnaryExpr>(b);
        return A->getOpcode() == B->getOpcode() && drovane_mcexpr_tree_equal(A->getSubExpr(), B->getSubExpr());
    }
    case MCExpr::Target: {
        const auto *A = dyn_cast<DrovaneMCExpr>(a), *B = dyn_cast<DrovaneMCExpr>(b);
        return A != nullptr && B != nullptr && drovane_mcexpr_equal(*A, *B);
    }
    }
    return false;
}

void drovane_copy_owned_pair(DrovaneOwnedPair *out, const DrovaneOwnedPair &pair)
{
    auto Copy = std::make_unique<DrovaneOwnedRecord>();
    if (const DrovaneOwnedRecord *R = pair.Record.get()) {
        Copy->Word = R->Word;
        Copy->Value = R->Value;
        if (R->Member)
            Copy->Member.reset(R->Member->clone());
        Copy->List = R->List;
    }
    out->Record = std::move(Copy);
    out->Word = pair.Word;
}

namespace {

unsigned pTuples(unsigned Tuples)
{
    return std::min(Tuples, drovane_clause_max_tuples());
}

} // namespace

unsigned drovane_clause_words_for_tuples(unsigned tuples)
{
    static const uint8_t Words[9] = {1, 1, 2, 3, 3, 4, 5, 5, 6};
    return Words[pTuples(tuples)];
}

unsigned drovane_clause_layout_code(unsigned tuples)
{
    static const uint8_t Codes[9] = {0, 0, 1, 3, 4, 6, 8, 9, 11};
    return Codes[pTuples(tuples)];
}

unsigned drovane_clause_tuple_clamp(unsigned tuples)
{
    static const uint8_t Clamp[9] = {0, 1, 2, 3, 4, 5, 6, 6, 5};
    return Clamp[pTuples(tuples)];
}

bool drovane_clause_has_spare_half_word(unsigned tuples)
{
    unsigned N = pTuples(tuples);
    return N == 3 || N == 5 || N == 6 || N == 8;
}
