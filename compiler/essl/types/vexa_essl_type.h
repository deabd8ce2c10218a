#ifndef VEXA_ESSL_TYPE_H
#define VEXA_ESSL_TYPE_H

// The front end's shading-language types. Types live in the compile's pool
// and are shared freely between nodes, symbols and other types, so a type is
// never changed once handed out: every "change" below returns a copy or one
// of the store's shared types.

#include <stddef.h>
#include <stdint.h>

#include "compiler/interface/vexa_ccomp.h"

struct essl_node;
struct essl_var_decl;
// Declared in vexa_essl_symbol.h.
struct essl_scope;

// Type kinds; the numbers are fixed, every consumer compares against them.
#define ESSL_TYPE_UNKNOWN 0u
#define ESSL_TYPE_FLOAT 1u
#define ESSL_TYPE_INT 2u
#define ESSL_TYPE_BOOL 3u
#define ESSL_TYPE_SAMPLER_2D 5u
#define ESSL_TYPE_STRUCT 10u
#define ESSL_TYPE_MATRIX 11u
#define ESSL_TYPE_ARRAY 12u
#define ESSL_TYPE_INTERFACE_BLOCK 45u
#define ESSL_TYPE_ATOMIC_UINT 48u
#define ESSL_TYPE_IMAGE_2D 49u
#define ESSL_TYPE_VOID 94u
#define ESSL_TYPE_UNSIZED_ARRAY 95u
#define ESSL_TYPE_YUV_CSC_STANDARD 96u

// 2: medium precision, 16-bit scalars in buffers; 3: high precision.
#define ESSL_PRECISION_MEDIUM 2u
#define ESSL_PRECISION_HIGH 3u

// Interface block kinds.
#define ESSL_BLOCK_PIXEL_LOCAL 0u
#define ESSL_BLOCK_UNIFORM 1u
#define ESSL_BLOCK_BUFFER 2u
#define ESSL_BLOCK_INPUT 3u
#define ESSL_BLOCK_OUTPUT 4u

// Flags of essl_type_equal.
#define ESSL_TYPE_EQUAL_SIGNEDNESS 0x1u
#define ESSL_TYPE_EQUAL_PRECISION 0x2u
#define ESSL_TYPE_EQUAL_UNSIZED_MATCHES 0x4u

// What the size word holds depends on the kind.
union essl_type_size {
    // Array: element count, 0 when declared without one; matrix: columns.
    uint32_t count;
    // Unsized array (95): the size expression still to be resolved.
    essl_node *expression;
    // Struct and interface block; the length is in the precision word.
    const char *name;
};

struct essl_type {
    uint32_t kind;
    // The type belongs to one declaration: precision and vector-size changes
    // copy it instead of taking a shared type.
    uint8_t unique;
    // 0, or log2 of a minimum alignment the layout rules must honour.
    uint8_t min_align_log2;
    // Array: element type; matrix: column type.
    essl_type *element;
    essl_type_size size;
    // 1 for opaque types.
    uint8_t vector_size;
    // Struct and interface block: the name length.
    uint32_t precision;
    uint32_t is_unsigned;
    essl_var_decl *members;
    uint8_t packed;
    uint8_t has_instance_name;
    uint8_t round_size;
    // Struct: the scope it was declared in, part of its identity.
    essl_scope *scope;
    uint32_t block_kind;
};

#define ESSL_TYPE_STORE_COUNT 32u

// One shared type per {int, uint, bool, float} x size 1-4 x precision 2, 3.
struct essl_type_store {
    cmpbep_pool *pool;
    essl_type *types[ESSL_TYPE_STORE_COUNT];
};

int essl_type_store_init(essl_type_store *store, cmpbep_pool *pool);

// ---- creation ----

essl_type *essl_type_alloc(cmpbep_pool *pool);
essl_type *essl_type_new_basic(cmpbep_pool *pool, uint32_t kind, uint32_t vector_size, uint32_t precision,
                               uint32_t is_unsigned);
essl_type *essl_type_new_opaque(essl_type_store *store, uint32_t kind, uint8_t unique);
essl_type *essl_type_new_matrix(cmpbep_pool *pool, essl_type *column, uint32_t columns);
essl_type *essl_type_new_array(cmpbep_pool *pool, essl_type *element, uint32_t count);
essl_type *essl_type_new_unsized_array(cmpbep_pool *pool, essl_type *element, essl_node *size_expression);
essl_type *essl_type_clone(cmpbep_pool *pool, const essl_type *type);

// ---- shared types ----

// A shared type when one matches, else a new type with these fields.
essl_type *essl_type_store_get(essl_type_store *store, uint32_t kind, uint32_t vector_size, uint32_t precision,
                               uint32_t is_unsigned);
essl_type *essl_type_get_basic(essl_type_store *store, uint32_t kind, uint32_t vector_size, uint32_t precision);
essl_type *essl_type_get_basic_high(essl_type_store *store, uint32_t kind, uint32_t vector_size);
essl_type *essl_type_store_get_vector(essl_type_store *store, uint32_t kind, uint32_t vector_size);
uint32_t essl_type_effective_precision(const essl_type *type, uint32_t requested);

// ---- changes ----

essl_type *essl_type_with_precision(essl_type_store *store, essl_type *type, uint32_t precision);
// NULL for arrays, matrices, structs and interface blocks.
essl_type *essl_type_change_vector_size(essl_type_store *store, essl_type *type, uint32_t vector_size);
essl_type *essl_type_without_decorations(cmpbep_pool *pool, essl_type *type);
// A copy of a struct or block with copies of its member records that name the
// copy as their owner, each member's type replaced by map's result.
typedef essl_type *(*essl_member_type_fn)(essl_type_store *store, const essl_var_decl *member, void *context);
essl_type *essl_type_copy_with_member_types(essl_type_store *store, const essl_type *type, essl_member_type_fn map,
                                            void *context);

// ---- queries ----

essl_type *essl_type_get_element_type(const essl_type *type);
// The scalar, vector, opaque type or struct below all arrays and matrices.
const essl_type *essl_type_get_innermost(const essl_type *type);
uint32_t essl_type_get_innermost_kind(const essl_type *type);
uint32_t essl_type_get_vector_size(const essl_type *type);
uint32_t essl_type_get_column_count(const essl_type *type);
uint32_t essl_type_get_row_count(const essl_type *matrix);
uint32_t essl_type_get_precision(const essl_type *type);
// Bytes of one scalar in a buffer.
uint32_t essl_precision_scalar_size(uint32_t precision);
int essl_type_is_basic_scalar(const essl_type *type);
// Kinds without a name give "unknown".
const char *essl_type_get_name(uint32_t kind);
int essl_type_is_sampler(const essl_type *type);
int essl_type_is_image(const essl_type *type);
int essl_type_kind_is_sampler(uint32_t kind);
int essl_type_kind_is_image(uint32_t kind);
int essl_type_carries_precision(const essl_type *type);
int essl_type_kind_precision_qualifiable(uint32_t kind);
int essl_type_kind_is_layered_image(uint32_t kind);
int essl_type_kind_is_layered_or_cube_image(uint32_t kind);
uint32_t essl_type_get_member_count(const essl_type *type);
// The whole-value comparison operator of the syntax tree for this type.
uint32_t essl_type_equal_operator(const essl_type *type);
uint32_t essl_type_not_equal_operator(const essl_type *type);
int essl_type_equal(const essl_type *a, const essl_type *b, uint32_t flags);

// ---- counting ----

// Counts saturate at UINT64_MAX rather than wrap.
uint64_t essl_type_count(const essl_type *type, int count_scalars);
uint64_t essl_type_get_slot_count(const essl_type *type);
uint64_t essl_type_get_scalar_count(const essl_type *type);
// kind_filter 0 counts every sampler.
uint64_t essl_type_count_samplers(const essl_type *type, uint32_t kind_filter);
uint64_t essl_type_count_images(const essl_type *type);

#endif
