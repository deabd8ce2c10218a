#ifndef VEXA_ESSL_QUALIFIERS_H
#define VEXA_ESSL_QUALIFIERS_H

// The qualifier set of a declaration and the record that binds a name and a
// type to one. Struct and interface-block types keep their members as lists
// of these records; the parser uses the same records for the declarators of
// one declaration.

#include <stdint.h>

#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/interface/vexa_ccomp.h"

// Storage-qualifier bits.
#define ESSL_STORAGE_CONST 1u
#define ESSL_STORAGE_ATTRIBUTE 2u
#define ESSL_STORAGE_VARYING 4u
#define ESSL_STORAGE_UNIFORM 8u
#define ESSL_STORAGE_IN 16u
#define ESSL_STORAGE_OUT 32u
#define ESSL_STORAGE_INOUT 64u
#define ESSL_STORAGE_SHARED 128u
#define ESSL_STORAGE_PIXEL_LOCAL 512u
#define ESSL_STORAGE_PIXEL_LOCAL_IN 1024u
#define ESSL_STORAGE_PIXEL_LOCAL_OUT 2048u
#define ESSL_STORAGE_BUFFER 4096u

// Memory-qualifier bits.
#define ESSL_MEMORY_VOLATILE 2u
#define ESSL_MEMORY_RESTRICT 4u
#define ESSL_MEMORY_COHERENT 8u
#define ESSL_MEMORY_READONLY 16u
#define ESSL_MEMORY_WRITEONLY 32u

// The unset value of location, binding, offset, invocations and max_vertices.
#define ESSL_QUALIFIER_UNSET 0xffffu

// Aspects essl_qualifiers_equal compares.
#define ESSL_QUAL_EQ_STORAGE 0x1u
#define ESSL_QUAL_EQ_INTERPOLATION 0x2u
#define ESSL_QUAL_EQ_AUXILIARY 0x4u
#define ESSL_QUAL_EQ_PRECISION 0x8u
#define ESSL_QUAL_EQ_PARAM_DIRECTION 0x10u
#define ESSL_QUAL_EQ_BLOCK_LAYOUT 0x20u
#define ESSL_QUAL_EQ_ROW_MAJOR 0x40u
#define ESSL_QUAL_EQ_PLS_FORMAT 0x80u
#define ESSL_QUAL_EQ_LOCATION 0x100u
#define ESSL_QUAL_EQ_BINDING 0x200u
#define ESSL_QUAL_EQ_OFFSET 0x400u
#define ESSL_QUAL_EQ_LOCAL_SIZE 0x800u
#define ESSL_QUAL_EQ_PRECISE 0x1000u
#define ESSL_QUAL_EQ_INVARIANT 0x2000u

struct essl_qualifiers {
    int64_t local_size_x;
    int64_t local_size_y;
    int64_t local_size_z;
    uint64_t location;
    uint64_t binding;
    // Atomic-counter or block-member offset.
    uint32_t offset;
    // Tessellation output patch size.
    uint32_t vertices;
    uint32_t invocations;
    uint32_t max_vertices;
    uint32_t num_views;
    // Word 1, from bit 0: all 15 blend bits mean every equation.
    uint32_t blend_support : 15;
    uint32_t storage : 13;
    uint32_t pls_format : 4;
    // Word 2, from bit 0.
    uint32_t memory : 6;
    uint32_t image_format : 4;
    uint32_t input_primitive : 3;
    // 1 lowp, 2 mediump, 3 highp.
    uint32_t precision : 2;
    // 1 smooth, 2 flat, 3 noperspective.
    uint32_t interpolation : 2;
    // 1 centroid, 2 patch, 3 sample.
    uint32_t auxiliary : 2;
    uint32_t output_primitive : 2;
    uint32_t tess_mode : 2;
    // 1 in, 2 out, 3 inout.
    uint32_t param_direction : 2;
    // 0 shared, 1 packed, 2 std140, 3 std430.
    uint32_t block_layout : 2;
    uint32_t vertex_spacing : 2;
    uint32_t ordering : 2;
    uint32_t precise : 1;
    // The flag byte.
    uint8_t invariant : 1;
    uint8_t row_major : 1;
    uint8_t early_fragment_tests : 1;
    uint8_t point_mode : 1;
    uint8_t yuv : 1;
};

void essl_qualifiers_init(essl_qualifiers *set);
// Flags 0 gives true; the memory bits and the fields no flag names are never
// compared.
int essl_qualifiers_equal(const essl_qualifiers *a, const essl_qualifiers *b, uint32_t flags);

struct essl_symbol;

struct essl_var_decl {
    essl_var_decl *next;
    essl_type *type;
    // The struct or interface block this is a member of; NULL for a declarator.
    essl_type *owner;
    essl_qualifiers qualifiers;
    cmpbep_string name;
    // Declaration order within the owner, from 0.
    uint32_t index;
    uint32_t source_offset;
    // Attached to declarators by the type checker.
    essl_node *initializer;
    // Set on members by later phases; the binary member description carries it.
    uint8_t member_flag;
    // A member the shader uses, set by the member-access rules.
    uint8_t used;
    // A member the shader writes, set by the l-value check.
    uint8_t written;
    // Built-in variable number of a member of a built-in block, else 0.
    uint32_t builtin_id;
    // The member's copy in the plain-data part of a split variable.
    essl_var_decl *plain_copy;
    // A named parameter of a defined function: its declaration symbol.
    essl_symbol *symbol;
};

// The qualifiers are copied (NULL: the unset set); name may be NULL.
essl_var_decl *essl_var_decl_new(cmpbep_pool *pool, essl_type *type, const essl_qualifiers *qualifiers,
                                 const cmpbep_string *name, essl_type *owner, uint32_t source_offset);
// The first member of a struct or block type with that name; NULL for none.
essl_var_decl *essl_var_decl_find_member(const essl_type *owner, const char *name, int32_t length);

#endif
