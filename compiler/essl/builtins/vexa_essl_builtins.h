#ifndef VEXA_ESSL_BUILTINS_H
#define VEXA_ESSL_BUILTINS_H

// The built-in variables, blocks and integer constants of the shader's
// language version and stage, declared into the global scope before parsing
// so that names resolve to them like to user declarations. IR generation
// recognises built-in variables by their number.

#include <stdint.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/essl/types/vexa_essl_symbol.h"

// Built-in numbers the front end refers to by name.
#define ESSL_BUILTIN_NONE 0u
#define ESSL_BUILTIN_VEXA_VIEW_ID 22u
#define ESSL_BUILTIN_BOUNDING_BOX 63u
#define ESSL_BUILTIN_POSITION 64u
#define ESSL_BUILTIN_POINT_SIZE 65u
#define ESSL_BUILTIN_XFB_POSITION 70u
#define ESSL_BUILTIN_VIEW_ID_OVR 72u
#define ESSL_BUILTIN_PER_VERTEX 74u
#define ESSL_BUILTIN_DEPTH_RANGE 94u
#define ESSL_BUILTIN_NUM_SAMPLES 95u
#define ESSL_BUILTIN_COUNT 99u

// Address spaces of variables.
#define ESSL_ADDRESS_SPACE_PRIVATE 0u
#define ESSL_ADDRESS_SPACE_UNIFORM 4u
#define ESSL_ADDRESS_SPACE_PER_VERTEX_IN 5u
#define ESSL_ADDRESS_SPACE_PER_VERTEX_OUT 6u
#define ESSL_ADDRESS_SPACE_PATCH_IN 7u
#define ESSL_ADDRESS_SPACE_PATCH_OUT 8u
#define ESSL_ADDRESS_SPACE_VERTEX_IN 16u
#define ESSL_ADDRESS_SPACE_VERTEX_OUT 17u
#define ESSL_ADDRESS_SPACE_FRAGMENT_IN 18u
#define ESSL_ADDRESS_SPACE_FRAGMENT_OUT 20u
#define ESSL_ADDRESS_SPACE_BUILTIN_IN 25u

// "??" for a number without a name (and above 98), "" for 19.
const char *essl_builtin_name(uint32_t number);

// Declares everything the version and stage of the state offer into its
// global scope; member_names receives member name -> block symbol for the
// built-in blocks whose members are also globals. 0 when memory ran out (the
// log says so).
int essl_builtins_declare(essl_extension_state *state, cmpbep_dict *member_names);

// The type takes the effective precision of the qualifiers' precision
// (struct and block members by their own); scope_class 4 for globals, 1 for
// block members declared as globals.
essl_symbol *essl_builtin_declare_variable(essl_extension_state *state, const char *name, int32_t name_length,
                                           essl_type *type, const essl_qualifiers *qualifiers, uint32_t scope_class,
                                           uint32_t address_space, uint32_t number);
// Also enters the name into the built-in names under the group (an extension
// index or group number).
essl_symbol *essl_builtin_declare_variable_named(essl_extension_state *state, const char *name, int32_t name_length,
                                                 essl_type *type, const essl_qualifiers *qualifiers,
                                                 uint32_t scope_class, uint32_t address_space, uint32_t number,
                                                 uint32_t group);
// count 1: a highp int constant in the constants dictionary, no symbol;
// count 2-4: a const highp ivecN variable with the precision qualifier whose
// initializer holds the values.
int essl_builtin_declare_constant(essl_extension_state *state, const char *name, int32_t name_length, uint32_t count,
                                  const int32_t *values, uint32_t precision);
// "gl_PerVertex" with the member gl_Position: as the array "gl_in" or
// "gl_out" (array_size 0: unsized), else as the block itself, whose member
// is then a global too.
essl_symbol *essl_builtin_declare_per_vertex_block(essl_extension_state *state, cmpbep_dict *member_names, int input,
                                                   int array, uint32_t array_size, uint32_t group);

// 0 for a name the built-ins did not enter.
uint32_t essl_builtin_name_group(const essl_extension_state *state, const char *name, int32_t name_length);
// NULL for a name that is no scalar built-in constant.
essl_node *essl_builtin_constant_lookup(const essl_extension_state *state, const char *name, int32_t name_length);

#endif
