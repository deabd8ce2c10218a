/*
 * Hands out shared types for common scalars and vectors and builds altered types without touching
 * the one passed in. essl_type_store_init fills the slot table and must succeed before a lookup,
 * because lookups return table entries unchecked. A request that matches no slot gets a new type
 * from the same pool. Precision changes walk down through arrays, matrices, structs and blocks, in
 * mutual recursion with the member copier, until they reach a type that can be reused, cloned or
 * looked up.
 */
#include "compiler/essl/types/vexa_essl_qualifiers.h"
#include "compiler/essl/types/vexa_essl_type.h"

namespace {

// Slot order: precision 2 then 3; within one, sizes 1-4; within one size
// int, uint, bool, float.
#define ESSL_PSTORE_KINDS 4u
#define ESSL_PSTORE_SIZES 4u

// The store slot of a shared type, or -1 when none matches.
int essl_pstore_slot(uint32_t kind, uint32_t vector_size, uint32_t precision, uint32_t is_unsigned)
{
    int column;
    if (kind == ESSL_TYPE_INT && is_unsigned == 0)
        column = 0;
    else if (kind == ESSL_TYPE_INT && is_unsigned == 1)
        column = 1;
    else if (kind == ESSL_TYPE_BOOL && is_unsigned == 0)
        column = 2;
    else if (kind == ESSL_TYPE_FLOAT && is_unsigned == 0)
        column = 3;
    else
        return -1;
    if (vector_size < 1 || vector_size > ESSL_PSTORE_SIZES)
        return -1;
    // Precision 0 has no slot; rejecting it here also keeps the unsigned subtraction below from
    // wrapping.
    if (precision != ESSL_PRECISION_MEDIUM && precision != ESSL_PRECISION_HIGH)
        return -1;
    // A high-precision float of size 3 gives ((3 - 2) * 4 + 3 - 1) * 4 + 3 = 27; the largest
    // result is 31, the last table entry.
    return static_cast<int>(
        ((precision - ESSL_PRECISION_MEDIUM) * ESSL_PSTORE_SIZES + vector_size - 1) * ESSL_PSTORE_KINDS + column);
}

// A store lookup carries only kind, size, precision and signedness, so a type with either of these
// fields set has to be cloned or it would lose them.
bool essl_pdecorated(const essl_type *type)
{
    return type->unique != 0 || type->min_align_log2 != 0;
}

bool essl_phas_members(const essl_type *type)
{
    return type->kind == ESSL_TYPE_STRUCT || type->kind == ESSL_TYPE_INTERFACE_BLOCK;
}

// The context points at a parameter of essl_type_with_precision, which stays alive because the
// copier calls this only while that function is running.
essl_type *essl_pmember_at_precision(essl_type_store *store, const essl_var_decl *member, void *precision)
{
    return essl_type_with_precision(store, member->type, *static_cast<const uint32_t *>(precision));
}

} // namespace

// On failure the half-built copy is simply left in the pool and NULL is returned; the source type
// and its member list stay as they were.
essl_type *essl_type_copy_with_member_types(essl_type_store *store, const essl_type *type, essl_member_type_fn map,
                                            void *context)
{
    essl_type *copy = essl_type_clone(store->pool, type);
    if (copy == nullptr)
        return nullptr;
    essl_var_decl **tail = &copy->members;
    for (const essl_var_decl *m = type->members; m != nullptr; m = m->next) {
        essl_var_decl *member = static_cast<essl_var_decl *>(cmpbep_pool_alloc(store->pool, sizeof(essl_var_decl)));
        if (member == nullptr)
            return nullptr;
        *member = *m;
        // The copied record still points into the source list; clearing next keeps the lists apart
        // and ends the new one after its last member.
        member->next = nullptr;
        member->owner = copy;
        if (m->type != nullptr) {
            member->type = map(store, m, context);
            if (member->type == nullptr)
                return nullptr;
        }
        *tail = member;
        tail = &member->next;
    }
    return copy;
}

int essl_type_store_init(essl_type_store *store, cmpbep_pool *pool)
{
    // INT stands twice, signed and then unsigned; column == 1 below tells them apart.
    static const uint32_t kinds[ESSL_PSTORE_KINDS] = {ESSL_TYPE_INT, ESSL_TYPE_INT, ESSL_TYPE_BOOL, ESSL_TYPE_FLOAT};
    store->pool = pool;
    uint32_t slot = 0;
    // The nesting must produce the order essl_pstore_slot computes, or lookups would return the
    // wrong types. The 2 * 4 * 4 passes fill all 32 slots.
    for (uint32_t precision = ESSL_PRECISION_MEDIUM; precision <= ESSL_PRECISION_HIGH; precision++)
        for (uint32_t size = 1; size <= ESSL_PSTORE_SIZES; size++)
            for (uint32_t column = 0; column < ESSL_PSTORE_KINDS; column++) {
                store->types[slot] = essl_type_new_basic(pool, kinds[column], size, precision, column == 1);
                if (store->types[slot] == nullptr)
                    return 0;
                slot++;
            }
    return 1;
}

essl_type *essl_type_store_get(essl_type_store *store, uint32_t kind, uint32_t vector_size, uint32_t precision,
                               uint32_t is_unsigned)
{
    const int slot = essl_pstore_slot(kind, vector_size, precision, is_unsigned);
    if (slot >= 0)
        return store->types[slot];
    return essl_type_new_basic(store->pool, kind, vector_size, precision, is_unsigned);
}

essl_type *essl_type_get_basic(essl_type_store *store, uint32_t kind, uint32_t vector_size, uint32_t precision)
{
    return essl_type_store_get(store, kind, vector_size, precision, 0);
}

essl_type *essl_type_get_basic_high(essl_type_store *store, uint32_t kind, uint32_t vector_size)
{
    return essl_type_store_get(store, kind, vector_size, ESSL_PRECISION_HIGH, 0);
}

essl_type *essl_type_store_get_vector(essl_type_store *store, uint32_t kind, uint32_t vector_size)
{
    // The high-precision type is only the input to the precision rule: a float keeps it, while a
    // sampler ends up medium.
    essl_type *type = essl_type_get_basic_high(store, kind, vector_size);
    if (type == nullptr)
        return nullptr;
    return essl_type_with_precision(store, type, essl_type_effective_precision(type, ESSL_PRECISION_HIGH));
}

uint32_t essl_type_effective_precision(const essl_type *type, uint32_t requested)
{
    // Arrays and matrices are looked through, so an array of atomic counters is high whatever was
    // requested. A float with a request of 0 becomes medium.
    switch (essl_type_get_innermost_kind(type)) {
    case ESSL_TYPE_FLOAT:
    case ESSL_TYPE_INT:
    case ESSL_TYPE_BOOL:
    case ESSL_TYPE_YUV_CSC_STANDARD:
        return requested == ESSL_PRECISION_HIGH ? ESSL_PRECISION_HIGH : ESSL_PRECISION_MEDIUM;
    case ESSL_TYPE_ATOMIC_UINT:
        return ESSL_PRECISION_HIGH;
    default:
        return ESSL_PRECISION_MEDIUM;
    }
}

essl_type *essl_type_with_precision(essl_type_store *store, essl_type *type, uint32_t precision)
{
    // Blocks carry members like structs; the precision word holds their name
    // length, so neither may go through the store.
    if (essl_phas_members(type))
        return essl_type_copy_with_member_types(store, type, essl_pmember_at_precision, &precision);
    // Each array or matrix level is cloned around its converted element, even when the precision
    // already matched.
    if (type->element != nullptr) {
        essl_type *element = essl_type_with_precision(store, type->element, precision);
        if (element == nullptr)
            return nullptr;
        essl_type *copy = essl_type_clone(store->pool, type);
        if (copy != nullptr)
            copy->element = element;
        return copy;
    }
    if (type->precision == precision)
        return type;
    if (essl_pdecorated(type)) {
        essl_type *copy = essl_type_clone(store->pool, type);
        if (copy != nullptr)
            copy->precision = precision;
        return copy;
    }
    return essl_type_store_get(store, type->kind, type->vector_size, precision, type->is_unsigned);
}

essl_type *essl_type_change_vector_size(essl_type_store *store, essl_type *type, uint32_t vector_size)
{
    if (type->element != nullptr || essl_phas_members(type))
        return nullptr;
    if (type->vector_size == vector_size)
        return type;
    if (essl_pdecorated(type)) {
        essl_type *copy = essl_type_clone(store->pool, type);
        if (copy != nullptr)
            copy->vector_size = static_cast<uint8_t>(vector_size);
        return copy;
    }
    return essl_type_store_get(store, type->kind, vector_size, type->precision, type->is_unsigned);
}

essl_type *essl_type_without_decorations(cmpbep_pool *pool, essl_type *type)
{
    // Images keep their decorations, and an undecorated type comes back as the same pointer, so
    // callers can't count on a fresh copy.
    if (!essl_pdecorated(type) || essl_type_kind_is_image(type->kind))
        return type;
    essl_type *copy = essl_type_clone(pool, type);
    if (copy != nullptr) {
        copy->unique = 0;
        copy->min_align_log2 = 0;
    }
    return copy;
}
