/*
 * Builds and compares qualifier sets, and creates and searches the declaration records that carry
 * them. A set starts from a reset, because several fields use a non-zero value to mean absent; a
 * record made without qualifiers gets that same reset. Comparison heeds only the aspects the
 * caller selects by flag.
 */
#include "compiler/essl/types/vexa_essl_qualifiers.h"

#include <string.h>

void essl_qualifiers_init(essl_qualifiers *set)
{
    // Zero comes first, then the exceptions: 0 is a legal location, binding or offset, so unset
    // needs a value of its own there. vertices and num_views stay 0.
    memset(set, 0, sizeof(*set));
    set->local_size_x = -1;
    set->local_size_y = -1;
    set->local_size_z = -1;
    set->location = ESSL_QUALIFIER_UNSET;
    set->binding = ESSL_QUALIFIER_UNSET;
    set->offset = ESSL_QUALIFIER_UNSET;
    set->invocations = ESSL_QUALIFIER_UNSET;
    set->max_vertices = ESSL_QUALIFIER_UNSET;
}

int essl_qualifiers_equal(const essl_qualifiers *a, const essl_qualifiers *b, uint32_t flags)
{
    struct aspect {
        uint32_t flag;
        bool equal;
    };
    const aspect aspects[] = {
        {ESSL_QUAL_EQ_STORAGE, a->storage == b->storage},
        {ESSL_QUAL_EQ_INTERPOLATION, a->interpolation == b->interpolation},
        {ESSL_QUAL_EQ_AUXILIARY, a->auxiliary == b->auxiliary},
        {ESSL_QUAL_EQ_PRECISION, a->precision == b->precision},
        {ESSL_QUAL_EQ_PARAM_DIRECTION, a->param_direction == b->param_direction},
        {ESSL_QUAL_EQ_BLOCK_LAYOUT, a->block_layout == b->block_layout},
        {ESSL_QUAL_EQ_ROW_MAJOR, a->row_major == b->row_major},
        {ESSL_QUAL_EQ_PLS_FORMAT, a->pls_format == b->pls_format},
        {ESSL_QUAL_EQ_LOCATION, a->location == b->location},
        {ESSL_QUAL_EQ_BINDING, a->binding == b->binding},
        {ESSL_QUAL_EQ_OFFSET, a->offset == b->offset},
        {ESSL_QUAL_EQ_LOCAL_SIZE, a->local_size_x == b->local_size_x && a->local_size_y == b->local_size_y &&
                                      a->local_size_z == b->local_size_z},
        {ESSL_QUAL_EQ_PRECISE, a->precise == b->precise},
        {ESSL_QUAL_EQ_INVARIANT, a->invariant == b->invariant},
    };
    // A difference counts only if its flag is set: with flags 0x300, two sets that differ in
    // storage but agree in location and binding are equal.
    for (const aspect &x : aspects)
        if ((flags & x.flag) != 0 && !x.equal)
            return 0;
    return 1;
}

essl_var_decl *essl_var_decl_new(cmpbep_pool *pool, essl_type *type, const essl_qualifiers *qualifiers,
                                 const cmpbep_string *name, essl_type *owner, uint32_t source_offset)
{
    essl_var_decl *decl = static_cast<essl_var_decl *>(cmpbep_pool_alloc(pool, sizeof(essl_var_decl)));
    if (decl == nullptr)
        return nullptr;
    decl->type = type;
    decl->owner = owner;
    if (qualifiers != nullptr)
        decl->qualifiers = *qualifiers;
    else
        essl_qualifiers_init(&decl->qualifiers);
    if (name != nullptr)
        decl->name = *name;
    decl->source_offset = source_offset;
    return decl;
}

essl_var_decl *essl_var_decl_find_member(const essl_type *owner, const char *name, int32_t length)
{
    // Looks at the owner's direct members only and does not descend into a member that is itself a
    // struct.
    for (essl_var_decl *member = owner->members; member != nullptr; member = member->next)
        if (cmpbep_string_equal(member->name.ptr, member->name.len, name, length))
            return member;
    return nullptr;
}
