/*
 * Rewrites a type to its effective precision by recursion: structs and blocks go member by member
 * through a callback that re-enters the same function, arrays go through their element, and any
 * other kind is converted directly.
 */
#include "compiler/essl/builtins/vexa_essl_precision.h"

#include "compiler/essl/types/vexa_essl_qualifiers.h"

namespace {

// Each member by the precision it was declared with.
essl_type *essl_pmember_effective(essl_type_store *store, const essl_var_decl *member, void *hardware)
{
    return essl_type_with_effective_precision(static_cast<const hwfeat_gpu_info *>(hardware), store, member->type,
                                              member->qualifiers.precision);
}

} // namespace

essl_type *essl_type_with_effective_precision(const hwfeat_gpu_info *hardware, essl_type_store *store, essl_type *type,
                                              uint32_t declared_precision)
{
    // declared_precision plays no part in this branch. The const_cast only fits the callback's
    // void pointer, which is cast back to const before use.
    if (type->kind == ESSL_TYPE_STRUCT || type->kind == ESSL_TYPE_INTERFACE_BLOCK)
        return essl_type_copy_with_member_types(store, type, essl_pmember_effective,
                                                const_cast<hwfeat_gpu_info *>(hardware));
    if (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY) {
        essl_type *element = essl_type_with_effective_precision(hardware, store, type->element, declared_precision);
        if (element == nullptr)
            return nullptr;
        // An element returned as the same pointer needs no new array type, so nested arrays stay
        // uncopied too.
        if (element == type->element)
            return type;
        // The element is replaced in a clone, leaving the caller's array type as it was. For a
        // two-level array whose innermost type changes, both levels are cloned, inner first.
        essl_type *copy = essl_type_clone(store->pool, type);
        if (copy != nullptr)
            copy->element = element;
        // Null here means the clone failed, and outer levels pass it on.
        return copy;
    }
    // No GPU the compiler knows departs from these rules; the description
    // is there for one that would.
    (void)hardware;
    return essl_type_with_precision(store, type, essl_type_effective_precision(type, declared_precision));
}
