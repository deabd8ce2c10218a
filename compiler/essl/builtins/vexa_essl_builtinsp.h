#ifndef VEXA_ESSL_BUILTINSP_H
#define VEXA_ESSL_BUILTINSP_H

// Shared by the files of the built-in declarations.

#include "compiler/essl/builtins/vexa_essl_builtins.h"

// The integer constants of the state's version and extensions.
int essl_builtinp_declare_constants(essl_extension_state *state);
// Marks the log out of memory; returns 0 for the caller to pass on.
int essl_builtinp_out_of_memory(essl_extension_state *state);

#endif
