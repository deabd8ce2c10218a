#ifndef VEXA_ESSL_SPLIT_H
#define VEXA_ESSL_SPLIT_H

// Variables whose types mix plain data, samplers and images are split into
// one variable per class, each of a type that keeps only the members of its
// class; later stages handle the three classes apart.

#include <stdint.h>

#include "compiler/essl/sema/vexa_essl_frontend.h"

// Class masks and indices of leaf types.
#define ESSL_CLASS_MASK_PLAIN 2
#define ESSL_CLASS_MASK_SAMPLER 4
#define ESSL_CLASS_MASK_IMAGE 8
#define ESSL_CLASS_PLAIN 1u
#define ESSL_CLASS_SAMPLER 2u
#define ESSL_CLASS_IMAGE 3u

// Storage kinds of the parts.
#define ESSL_ADDRESS_SPACE_SAMPLER_PART 21u
#define ESSL_ADDRESS_SPACE_IMAGE_PART 22u

// The variables to split, and the lists that receive the sampler and image
// parts.
struct essl_split_lists {
    essl_symbol_list_head *variables;
    essl_symbol_list_head *samplers;
    essl_symbol_list_head *images;
};

// The OR of the class masks of the type's leaves; 0 when none.
int essl_type_class_mask(const essl_type *type);
// *out: the type itself, a new type with only the leaves of the class
// (index 1 to 3), or NULL when nothing of it is left. 0 when memory ran out.
int essl_type_filter_class(cmpbep_pool *pool, const essl_type *type, const essl_type **out, uint32_t class_index);
// Replaces each mixed variable of lists->variables by its parts; the plain
// part takes the variable's place, a variable without one leaves the list.
// 0 when memory ran out, with the lists partly rewritten.
int essl_split_mixed_uniforms(cmpbep_pool *pool, const essl_split_lists *lists);

#endif
