#ifndef VEXA_DROVANE_MODIFIER_EDIT_H
#define VEXA_DROVANE_MODIFIER_EDIT_H

// Edits of packed modifier lists and legalisation requests that the
// modifier folds share.

#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"

#include <cstdint>

// The list with the family's identifier replaced by `id`, or `id` appended
// (the count in bits 4-7 of byte 0 grows by one) when the list has none of
// the family; the low nibble of byte 0 stays.
uint64_t drovane_modlist_put(uint64_t list, unsigned family, unsigned id);
// The list without the family's identifier: the last entry moves into its
// place and the count drops by one.
uint64_t drovane_modlist_remove(uint64_t list, unsigned family);

// Gives the request a new packed list for the modifier role and marks that
// word for encoding again: the role's stamp and the request's state go to
// 0, so that the next legalisation encodes this word, and only words whose
// stamp is not current.
void drovane_request_set_list(DrovaneModifierRequest *request, uint32_t modRole, uint64_t list);

#endif
