#ifndef VEXA_ESSL_LAYOUT_H
#define VEXA_ESSL_LAYOUT_H

// Memory layout of shading-language types: alignment, size and member
// offsets in uniform and storage blocks and in the other address spaces.
// Applications read these values through the program interface, so every
// rounding step is fixed. Results are 64-bit and saturate at the top: a huge
// array never comes out small and slips past the limits that check sizes.

#include <stdint.h>

#include "compiler/essl/types/vexa_essl_qualifiers.h"
#include "compiler/essl/types/vexa_essl_type.h"

// Block layouts; 4 is laid out exactly as packed.
#define ESSL_LAYOUT_SHARED 0u
#define ESSL_LAYOUT_PACKED 1u
#define ESSL_LAYOUT_STD140 2u
#define ESSL_LAYOUT_STD430 3u
#define ESSL_LAYOUT_PACKED_ALT 4u

// Stage inputs and outputs count locations instead of bytes.
int essl_address_space_is_location_counted(uint32_t address_space);

uint64_t essl_type_get_alignment(const essl_type *type, uint32_t address_space, uint32_t row_major, uint32_t layout);
// Without tail padding: what variables and storage references are sized with.
uint64_t essl_type_get_size(const essl_type *type, uint32_t address_space, uint32_t row_major, uint32_t layout);
// With tail padding: the stride of the type in an array.
uint64_t essl_type_get_aligned_size(const essl_type *type, uint32_t address_space, uint32_t row_major, uint32_t layout);
// -1 when the owner has no members or the member is not among them.
int64_t essl_member_get_offset(const essl_var_decl *member, uint32_t address_space, uint32_t row_major,
                               uint32_t layout);

#endif
