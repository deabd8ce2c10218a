#ifndef VEXA_ESSL_BUILTIN_FUNCTIONS_H
#define VEXA_ESSL_BUILTIN_FUNCTIONS_H

// The built-in functions: one static table of rows, assembled per shader
// into the rows its version and extensions offer, with every name declared
// as a lazy symbol; a call of such a name declares the overloads of the
// shader's stage. The operator number of a row is the operator of built-in
// call nodes (kind 41, or 48 for the texture functions).

#include <stdint.h>

struct essl_parser;
struct essl_symbol;

#define ESSL_BUILTIN_FUNCTION_BARRIER 184u

// Stage bits of a row, by shader kind.
#define ESSL_BUILTIN_STAGE_VERTEX 0x01u
#define ESSL_BUILTIN_STAGE_FRAGMENT 0x02u
#define ESSL_BUILTIN_STAGE_COMPUTE 0x04u
#define ESSL_BUILTIN_STAGE_TESS_CONTROL 0x08u
#define ESSL_BUILTIN_STAGE_TESS_EVALUATION 0x10u
#define ESSL_BUILTIN_STAGE_GEOMETRY 0x20u

// Type codes below 0 (above 0 they are type kinds).
#define ESSL_BUILTIN_GEN_FLOAT (-1)
#define ESSL_BUILTIN_GEN_INT (-2)
#define ESSL_BUILTIN_GEN_UINT (-3)
#define ESSL_BUILTIN_GEN_BOOL (-4)
#define ESSL_BUILTIN_GEN_VEC (-5)
#define ESSL_BUILTIN_GEN_BVEC (-9)
#define ESSL_BUILTIN_GEN_IVEC (-10)
#define ESSL_BUILTIN_GEN_MAT (-11)
#define ESSL_BUILTIN_GEN_UVEC (-15)
#define ESSL_BUILTIN_IVEC2_ARRAY4 (-32)

// The row sets, in table order.
#define ESSL_BUILTIN_SET_COMMON 0u
#define ESSL_BUILTIN_SET_EXTENSION 1u
#define ESSL_BUILTIN_SET_ES100 2u
#define ESSL_BUILTIN_SET_ES300 3u
#define ESSL_BUILTIN_SET_ES310 4u
#define ESSL_BUILTIN_SET_COUNT 5u

struct essl_builtin_entry {
    // 41, or 48 for texture functions.
    uint16_t node_kind;
    uint16_t op;
    const char *name;
    int32_t name_length;
    // A call with fewer arguments gets 0.0 arguments up to this count.
    uint32_t padded_argument_count;
    // The return type (0 void), then parameters 1 to 5 (0 none).
    int8_t codes[6];
    uint8_t stages;
    // Index into the extension table; 0 for none.
    uint8_t extension;
};

// The rows of one set.
const essl_builtin_entry *essl_builtin_set_rows(uint32_t set, uint32_t *count);

// Assembles the rows of the shader's version and extensions into the
// parser and declares each name once: in ESSL 1.00 in a scope outside the
// global scope, which user declarations may hide, else in the global scope.
// 0 after marking the log out of memory.
int essl_builtin_table_init(essl_parser *parser);
// The overloads of the shader's stage for a name, chained in row order
// with chain after the last; *first is chain when no row fits. 0 after
// marking the log out of memory.
int essl_builtin_declare_overloads(essl_parser *parser, const char *name, int32_t name_length, essl_symbol **first,
                                   essl_symbol *chain);
// The front-end driver's name for essl_builtin_table_init.
int essl_declare_builtin_functions(essl_parser *parser);
// A lazy built-in name becomes its first overload in place, so that every
// scope holding it sees the overloads; a name without overloads in the
// stage stays lazy. 0 after marking the log out of memory.
int essl_parser_resolve_builtin(essl_parser *parser, essl_symbol *symbol);

#endif
