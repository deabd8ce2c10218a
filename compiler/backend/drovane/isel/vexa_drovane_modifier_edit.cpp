/*
 * Edits a modifier list packed into 64 bits: byte 0 holds the count in its high nibble, and the
 * entries fill bytes 1 to count without gaps. Edited lists go into a legalisation request, one
 * word per modifier role.
 */
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_edit.h"

#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"

uint64_t drovane_modlist_put(uint64_t list, unsigned family, unsigned id)
{
    unsigned Count = unsigned(list >> 4) & 0xF;
    unsigned B = drovane_modlist_find(list, family);
    // A position beyond the count means the family is absent. An identifier already there is
    // overwritten, so the count stays.
    if (B <= Count) {
        list &= ~(uint64_t(0xFF) << (8 * B));
        return list | uint64_t(id & 0xFF) << (8 * B);
    }
    // A list holds at most seven entries.
    if (Count >= 7)
        return list;
    // With two entries the new one goes into byte 3 and the count becomes 3.
    list |= uint64_t(id & 0xFF) << (8 * (Count + 1));
    return (list & ~uint64_t(0xF0)) | uint64_t(Count + 1) << 4;
}

uint64_t drovane_modlist_remove(uint64_t list, unsigned family)
{
    unsigned Count = unsigned(list >> 4) & 0xF;
    unsigned B = drovane_modlist_find(list, family);
    if (B > Count || Count == 0)
        return list;
    // Entries A, B, C without A become C, B, so order is not kept. When the last entry itself
    // goes, it is copied onto itself and then cleared.
    uint64_t Last = (list >> (8 * Count)) & 0xFF;
    list &= ~(uint64_t(0xFF) << (8 * B));
    list |= Last << (8 * B);
    list &= ~(uint64_t(0xFF) << (8 * Count));
    return (list & ~uint64_t(0xF0)) | uint64_t(Count - 1) << 4;
}

void drovane_request_set_list(DrovaneModifierRequest *request, uint32_t modRole, uint64_t list)
{
    // Other roles have no word in the request, and the subtraction below would index outside its
    // arrays.
    if (modRole < DROVANE_ROLE_MOD0 || modRole > DROVANE_ROLE_TRAILING)
        return;
    request->Word[modRole - DROVANE_ROLE_MOD0] = list;
    request->Stamp[modRole - DROVANE_ROLE_MOD0] = 0;
    request->State = 0;
}
