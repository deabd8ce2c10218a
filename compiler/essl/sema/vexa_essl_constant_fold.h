#ifndef VEXA_ESSL_CONSTANT_FOLD_H
#define VEXA_ESSL_CONSTANT_FOLD_H

// Folding of constant expressions in the syntax tree. The type checker hands
// every expression node to essl_fold_expression right after the node has
// passed its type rules, bottom-up, so that array sizes, layout values,
// const initialisers and case labels have values; the folder also enforces
// that the texture built-ins' offset and component arguments are constant.

#include <stdint.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/vexa_ccomp.h"

// Message code of the texture-argument rules.
#define ESSL_ERROR_CODE_TEXTURE_ARGUMENT 29u

struct essl_constant_folder {
    cmpbep_pool *pool;
    // Its hardware features make folded results match the GPU's.
    lir_target *target;
    // The language version and the enabled extensions.
    essl_extension_state *extensions;
    essl_error_log *log;
};

// Always 1.
int essl_constant_folder_init(essl_constant_folder *folder, cmpbep_pool *pool, lir_target *target,
                              essl_extension_state *extensions, essl_error_log *log);

// The node itself, a node to put in its place (a new constant, a copy of a
// const variable's initialiser, or one of its operands), or NULL when memory
// ran out (the log is marked). parent may be NULL; a variable reference that
// is the indexed base of its parent is left to the indexing.
essl_node *essl_fold_expression(essl_constant_folder *folder, essl_node *node, essl_node *parent);

// The constant (kind 39, the node's type and position) of a two-operand
// operator over two constant operands: a matrix product where one side is a
// matrix and the other has more than one component, otherwise cell by cell
// with a scalar side repeated (cell i of a side of n cells is its cell
// min(i, n - 1)). The node itself when it cannot be folded (an operand
// without cells, a product whose size does not match the node's type); NULL
// when memory ran out.
essl_node *essl_fold_constant_operator(essl_constant_folder *folder, essl_node *node);

// Whole-value comparison of two constant trees of the given type by one of
// the whole-value equality operators (39 to 48).
int essl_compare_constants(essl_constant_folder *folder, const essl_node *left, const essl_node *right,
                           const essl_type *type, uint32_t op);

// arguments[index] must be a constant, and with maximum >= 0 one whose first
// cell lies in 0..maximum; otherwise the violation is reported (numbering the
// arguments from 1). 0 only when the report could not be recorded.
int essl_check_texture_argument(essl_error_log *log, essl_node *const *arguments, uint32_t index, int32_t maximum);

#endif
