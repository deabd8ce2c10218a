// Stand-in rows of the varying messages' trailing families, until the
// emission tables carry them: the type-14 message 1422, the type-13 message
// 1436 and the type-14 message 1452, which also allows the combine family 43,
// with the interpolation families 91 / 117 (center, centroid, sample,
// explicit), the mode families 115 / 118 (clobber, conditional, retrieve,
// store), 113 (computed_lod) and 114 (skip). Families 65 and 124 are the
// emission tables' own. The blends 375 and 1106-1112 and message 6's 1521
// carry their message types here.

#include "compiler/backend/drovane/passes/vexa_drovane_message_lookup_standin.h"

#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/passes/vexa_drovane_modifier_edit.h"
#include "compiler/backend/drovane/vexa_drovane_clause_queries.h"
#include "compiler/backend/drovane/vexa_drovane_isa.h"
#include "compiler/backend/drovane/vexa_drovane_modifier_fold.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineInstr.h>

#include <initializer_list>

using namespace llvm;

namespace {

struct TrailingRow {
    unsigned Opcode; // Drovane number
    std::initializer_list<unsigned> Families;
};

const TrailingRow Rows[] = {
    {1422, {124, 65, 118, 117}},
    {1436, {115, 91, 113, 114}},
    {1452, {43, 118, 117, 124, 65}},
};

struct FamilyRow {
    unsigned Family;
    std::initializer_list<unsigned> Ids;
};

const FamilyRow Families[] = {
    {90, {62, 63, 143, 75}},
    {91, {62, 63, 143, 75}},
    {116, {62, 63, 143, 75}},
    {117, {62, 63, 143, 75}},
    {115, {67, 69, 133, 155}},
    {118, {67, 69, 133, 155}},
    {113, {68}},
    {114, {149}},
};

// Message types by Drovane number.
struct MessageRow {
    unsigned First, Last;
    uint16_t Type;
};

const MessageRow Messages[] = {{375, 375, 2}, {1106, 1112, 2}, {1521, 1521, 6}};

const TrailingRow *pRow(unsigned Opcode)
{
    for (const TrailingRow &R : Rows)
        if (drovane_opcode(R.Opcode) == Opcode)
            return &R;
    return nullptr;
}

const FamilyRow *pFamily(unsigned Family)
{
    for (const FamilyRow &F : Families)
        if (F.Family == Family)
            return &F;
    return nullptr;
}

SmallVector<unsigned, 7> pIds(uint64_t List)
{
    SmallVector<unsigned, 7> Ids;
    unsigned Count = unsigned(List >> 4) & 0xF;
    for (unsigned K = 1; K <= Count && K <= 7; ++K)
        Ids.push_back(unsigned(List >> (8 * K)) & 0xFF);
    return Ids;
}

} // namespace

unsigned drovane_message_trailing_family(unsigned opcode, ArrayRef<unsigned> families)
{
    const TrailingRow *Row = pRow(opcode);
    for (unsigned F : families) {
        bool Allowed = Row ? is_contained(Row->Families, F) : drovane_trailing_accepts(opcode, F);
        if (Allowed)
            return F;
    }
    return DROVANE_FAMILY_NOT_ACCEPTED;
}

unsigned drovane_message_family_value(uint64_t list, unsigned family)
{
    const FamilyRow *Row = pFamily(family);
    if (!Row)
        return drovane_modlist_get(list, family);
    for (unsigned Id : pIds(list))
        if (is_contained(Row->Ids, Id))
            return Id;
    return 0;
}

uint64_t drovane_message_family_put(uint64_t list, unsigned family, unsigned id)
{
    const FamilyRow *Row = pFamily(family);
    if (!Row)
        return id ? drovane_modlist_put(list, family, id) : drovane_modlist_remove(list, family);
    SmallVector<unsigned, 7> Ids;
    for (unsigned Old : pIds(list))
        if (!is_contained(Row->Ids, Old))
            Ids.push_back(Old);
    if (id)
        Ids.push_back(id);
    // The low nibble of byte 0 is not part of the list.
    return drovane_modlist_make(Ids) | (list & 0xF);
}

uint16_t drovane_message_clause_code(const MachineInstr &head, const MachineInstr **message)
{
    const MachineBasicBlock *MBB = head.getParent();
    if (MBB != nullptr)
        for (auto It = std::next(head.getIterator()); It != MBB->instr_end() && It->isBundledWithPred(); ++It)
            for (const MessageRow &R : Messages)
                if (It->getOpcode() >= drovane_opcode(R.First) && It->getOpcode() <= drovane_opcode(R.Last)) {
                    if (message != nullptr)
                        *message = &*It;
                    return R.Type;
                }
    return drovane_find_clause_message(head, message);
}
