// Splitting of variables that mix plain data, samplers and images.

#include "compiler/essl/sema/vexa_essl_split.h"

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtins.h"

namespace {

// Sorts the leaves of a type into plain data, samplers and images by their type names, cuts a type
// down to one class, and uses both steps to split variables. essl_split_mixed_uniforms takes the
// class mask of a variable, then for each class in it filters the type, makes a part symbol and
// puts that in the list for the class. New types, members and symbols come from the caller's pool.
// Lack of memory travels up as 0 through the levels, and nothing done before it is rolled back.
const char *const essl_pplain_kinds[] = {"float", "int", "bool", "atomic_uint", "void", "yuvCscStandardEXT"};
const char *const essl_psampler_kinds[] = {
    "sampler2D",         "sampler3D",        "samplerCube",       "sampler2DShadow",      "samplerExternalOES",
    "sampler2DArray",    "samplerCubeArray", "sampler2DMSArray",  "sampler2DArrayShadow", "samplerCubeArrayShadow",
    "isampler2D",        "usampler2D",       "sampler2DMS",       "samplerCubeShadow",    "isampler3D",
    "isamplerCube",      "isampler2DArray",  "usampler3D",        "usamplerCube",         "usampler2DArray",
    "isampler2DMS",      "usampler2DMS",     "isampler2DMSArray", "usampler2DMSArray",    "isamplerCubeArray",
    "usamplerCubeArray", "samplerBuffer",    "isamplerBuffer",    "usamplerBuffer",       "__samplerExternal2DY2YEXT"};
const char *const essl_pimage_kinds[] = {
    "image2D",        "iimage2D",        "uimage2D",        "image2DArray", "iimage2DArray", "uimage2DArray",
    "image3D",        "iimage3D",        "uimage3D",        "imageCube",    "iimageCube",    "uimageCube",
    "imageCubeArray", "iimageCubeArray", "uimageCubeArray", "imageBuffer",  "uimageBuffer",  "iimageBuffer"};

// Indexed by class index minus 1, so the order must follow ESSL_CLASS_PLAIN, SAMPLER, IMAGE; the
// parts array of a symbol uses the same slots.
const uint32_t essl_part_storage[] = {ESSL_ADDRESS_SPACE_UNIFORM, ESSL_ADDRESS_SPACE_SAMPLER_PART,
                                      ESSL_ADDRESS_SPACE_IMAGE_PART};

template <size_t N> bool essl_pnamed(const char *const (&names)[N], const char *name)
{
    for (const char *n : names)
        if (strcmp(n, name) == 0)
            return true;
    return false;
}

// The mask of a leaf kind; -1 for an aggregate, whose members decide.
int essl_pleaf_mask(uint32_t kind)
{
    const char *name = essl_type_get_name(kind);
    if (essl_pnamed(essl_pplain_kinds, name))
        return ESSL_CLASS_MASK_PLAIN;
    if (essl_pnamed(essl_psampler_kinds, name))
        return ESSL_CLASS_MASK_SAMPLER;
    if (essl_pnamed(essl_pimage_kinds, name))
        return ESSL_CLASS_MASK_IMAGE;
    // A kind in none of the three lists counts as an aggregate. A new leaf kind must be added to
    // one of them, or its class is sought among its members.
    return -1;
}

bool essl_pwraps_element(const essl_type *type)
{
    return type->kind == ESSL_TYPE_MATRIX || type->kind == ESSL_TYPE_ARRAY;
}

// Class indices 1, 2 and 3 give 2, 4 and 8, the ESSL_CLASS_MASK values; the two sets of constants
// must stay in step.
int essl_pmask_of_index(uint32_t class_index)
{
    return 1 << class_index;
}

} // namespace

int essl_type_class_mask(const essl_type *type)
{
    while (type != nullptr && essl_pwraps_element(type))
        type = type->element;
    if (type == nullptr)
        return 0;
    const int leaf = essl_pleaf_mask(type->kind);
    if (leaf >= 0)
        return leaf;
    // A struct of a vec4 and a sampler2D gives 2 | 4 = 6; nested structs add their bits through
    // the recursion.
    int mask = 0;
    for (const essl_var_decl *m = type->members; m != nullptr; m = m->next)
        mask |= m->type != nullptr ? essl_type_class_mask(m->type) : 0;
    return mask;
}

// Works from the leaves up. An array of 3 structs {vec4 c; sampler2D t;} filtered for samplers
// becomes a cloned array of 3 whose element is a new struct with only t. A return of 1 with a null
// *out means nothing of the class was found, so callers must look at both.
int essl_type_filter_class(cmpbep_pool *pool, const essl_type *type, const essl_type **out, uint32_t class_index)
{
    *out = nullptr;
    if (essl_pwraps_element(type)) {
        const essl_type *element = nullptr;
        if (type->element == nullptr)
            return 1;
        if (!essl_type_filter_class(pool, type->element, &element, class_index))
            return 0;
        // An element that came back unchanged lets the original wrapper be used again without a
        // clone.
        if (element == nullptr || element == type->element) {
            *out = element == nullptr ? nullptr : type;
            return 1;
        }
        essl_type *copy = essl_type_clone(pool, type);
        if (copy == nullptr)
            return 0;
        copy->element = const_cast<essl_type *>(element);
        *out = copy;
        return 1;
    }
    const int leaf = essl_pleaf_mask(type->kind);
    if (leaf >= 0) {
        *out = leaf == essl_pmask_of_index(class_index) ? type : nullptr;
        return 1;
    }
    // A struct is cloned even if it keeps all its members, since the kept members get a new index
    // and owner.
    essl_type *copy = essl_type_clone(pool, type);
    if (copy == nullptr)
        return 0;
    copy->members = nullptr;
    essl_var_decl **tail = &copy->members;
    uint32_t kept = 0;
    for (essl_var_decl *m = type->members; m != nullptr; m = m->next) {
        const essl_type *filtered = nullptr;
        if (m->type != nullptr && !essl_type_filter_class(pool, m->type, &filtered, class_index))
            return 0;
        if (filtered == nullptr)
            continue;
        essl_var_decl *member = static_cast<essl_var_decl *>(cmpbep_pool_alloc(pool, sizeof(essl_var_decl)));
        if (member == nullptr)
            return 0;
        *member = *m;
        member->next = nullptr;
        member->type = const_cast<essl_type *>(filtered);
        // Indices run on without gaps: {sampler2D t; vec4 c; float f;} filtered for plain data
        // gives c index 0 and f index 1.
        member->index = kept++;
        member->owner = copy;
        member->plain_copy = nullptr;
        // Only the plain pass writes to the original member, leaving a link from it to its plain
        // copy.
        if (class_index == ESSL_CLASS_PLAIN)
            m->plain_copy = member;
        *tail = member;
        tail = &member->next;
    }
    *out = kept != 0 ? copy : nullptr;
    return 1;
}

int essl_split_mixed_uniforms(cmpbep_pool *pool, const essl_split_lists *lists)
{
    essl_symbol_list_head *variables = lists->variables;
    essl_symbol_list *previous = nullptr;
    essl_symbol_list *node = variables->first;
    while (node != nullptr) {
        essl_symbol_list *next = node->next;
        essl_symbol *variable = node->symbol;
        const int mask = essl_type_class_mask(variable->type);
        // A purely plain variable stays in its node as it is and gets no parts.
        if (mask == ESSL_CLASS_MASK_PLAIN) {
            previous = node;
            node = next;
            continue;
        }
        // Clearing the lowest set bit leaves something only if there are several classes: 6 & 5 =
        // 4 is mixed, 4 & 3 = 0 is not.
        const bool mixed = (mask & (mask - 1)) != 0;
        for (uint32_t index = ESSL_CLASS_PLAIN; index <= ESSL_CLASS_IMAGE; index++) {
            if ((mask & essl_pmask_of_index(index)) == 0)
                continue;
            // A variable of a single class keeps its type, so no filtering is needed.
            const essl_type *type = variable->type;
            if (mixed && !essl_type_filter_class(pool, variable->type, &type, index))
                return 0;
            essl_symbol *part = static_cast<essl_symbol *>(cmpbep_pool_alloc(pool, sizeof(essl_symbol)));
            if (part == nullptr)
                return 0;
            *part = *variable;
            part->type = const_cast<essl_type *>(type);
            part->storage_kind = essl_part_storage[index - 1];
            // The copy above also took over the parts already recorded in the variable, such as
            // the plain part when the sampler part is made. A part has no parts of its own.
            for (essl_symbol *&p : part->parts)
                p = nullptr;
            variable->parts[index - 1] = part;
            // The plain part takes over the existing node, which keeps the order of the list; the
            // other parts go to the end of theirs.
            if (index == ESSL_CLASS_PLAIN)
                node->symbol = part;
            else if (!essl_symbol_list_append(pool, index == ESSL_CLASS_SAMPLER ? lists->samplers : lists->images,
                                              part))
                return 0;
        }
        if (variable->parts[0] == nullptr) {
            // No plain part: the node leaves the list.
            if (previous != nullptr)
                previous->next = next;
            else
                variables->first = next;
            // If the only node goes, previous is null and both ends of the list become null.
            // previous does not move on here, as it is still the last node kept.
            if (variables->last == node)
                variables->last = previous;
        } else {
            previous = node;
        }
        node = next;
    }
    return 1;
}
