#ifndef VEXA_ESSL_BINARY_TYPE_H
#define VEXA_ESSL_BINARY_TYPE_H

// Type descriptions of interface variables in the shader binary: the program
// layer reports names, types, offsets and strides from them and matches
// stages with them. Records come from the compile's pool; on failure the
// partly filled records stay there and the caller abandons the symbol.

#include <stdint.h>

#include "compiler/essl/types/vexa_essl_qualifiers.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

// precision, interpolation and auxiliary are the values of the variable's
// essl_qualifiers fields. Returns 1 on success, 0 on failure.
int essl_type_to_binary_type(cmpbep_pool *pool, const essl_type *type, uint32_t address_space, uint32_t precision,
                             uint32_t row_major, uint32_t layout, uint32_t interpolation, uint32_t auxiliary,
                             cmpbe_chunk_TYPE *out);
// count records, in list order from first; NULL on failure.
cmpbe_chunk_TPSE *essl_members_to_binary_members(cmpbep_pool *pool, uint32_t count, const essl_var_decl *first,
                                                 uint32_t address_space, int is_block, uint32_t row_major,
                                                 uint32_t layout, uint32_t interpolation, uint32_t auxiliary);
// An atomic-counter variable (innermost kind atomic_uint) at offset.
int essl_counter_type_to_binary_type(cmpbep_pool *pool, const essl_type *type, uint32_t offset, cmpbe_chunk_TYPE *out);

#endif
