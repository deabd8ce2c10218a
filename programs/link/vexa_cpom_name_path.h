#ifndef VEXA_CPOM_NAME_PATH_H
#define VEXA_CPOM_NAME_PATH_H

// Resource names with array subscripts and member paths ("a.b[2].c"),
// resolved against a symbol list to the variable, the element named and
// the element's location offset within the variable.

#include <stdint.h>

#include "programs/link/vexa_cpom_symbol.h"

struct cpom_name_path {
    cpom_symbol *top;     // the list entry matched
    cpom_symbol *element; // the record the whole path names
    uint32_t offset;      // locations before the element within the variable
};

// Segments are identifiers with zero or more subscripts, separated by ".";
// a subscript is a decimal number without sign or leading zeros. A block
// without an instance name is searched through its members. False when
// any part does not resolve or text is left over.
bool cpom_name_path_resolve(const cpom_symbol_list *list, const char *name, cpom_name_path *out);
// The same over an array of symbols.
bool cpom_name_path_resolve_symbols(cpom_symbol *const *symbols, uint64_t count, const char *name, cpom_name_path *out);

#endif
