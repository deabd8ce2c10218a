#ifndef VEXA_ESSL_BUILTIN_FUNCTIONS_H
#define VEXA_ESSL_BUILTIN_FUNCTIONS_H

// The built-in functions by number: the operator of built-in call nodes.
// Class 4 (the texture functions) gives node kind 48.

#include <stdint.h>

struct essl_parser;
struct essl_symbol;

#define ESSL_BUILTIN_FUNCTION_BARRIER 184u
#define ESSL_BUILTIN_FUNCTION_CLASS_PLAIN 1u
#define ESSL_BUILTIN_FUNCTION_CLASS_TEXTURE 4u

struct essl_builtin_function {
    uint32_t number;
    uint32_t function_class;
    // 0: none.
    uint32_t extension;
};

// NULL for a number without a function.
const char *essl_builtin_function_name(uint32_t number);
// Enters the built-in functions of the language version into the global
// scope, one symbol per name; 0 when memory ran out.
int essl_declare_builtin_functions(essl_parser *parser);
// The function a symbol stands for; NULL for user symbols.
const essl_builtin_function *essl_builtin_function_of(const essl_symbol *symbol);

#endif
