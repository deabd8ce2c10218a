#ifndef VEXA_ESSL_PRECISION_H
#define VEXA_ESSL_PRECISION_H

// Precision of declarations: the qualifier sets record lowp, mediump and
// highp as declared, the types carry one of the two precisions the GPU
// computes in.

#include <stdint.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"

// The type at the precision a declaration of it with this declared precision
// computes in: highp float, int, bool and yuvCscStandardEXT stay highp, the
// others of them become mediump, atomic_uint is always highp and every other
// kind mediump. Struct and block members keep their own declared
// precisions. NULL when memory ran out.
essl_type *essl_type_with_effective_precision(const hwfeat_gpu_info *hardware, essl_type_store *store, essl_type *type,
                                              uint32_t declared_precision);

// One default per type kind.
#define ESSL_PRECISION_KIND_COUNT 97u
// The most bytes of shared variables a compute shader may declare.
#define ESSL_SHARED_LIMIT 32768u

// Message codes of the pass.
#define ESSL_ERROR_CODE_PRECISION_S0032 49u
#define ESSL_ERROR_CODE_PRECISION_S0033 50u

// Kinds of declaration the messages name.
#define ESSL_PRECISION_DECL_VARIABLE 0u
#define ESSL_PRECISION_DECL_STRUCT 1u
#define ESSL_PRECISION_DECL_PARAMETER 2u
#define ESSL_PRECISION_DECL_MEMBER 3u
#define ESSL_PRECISION_DECL_FUNCTION 4u

// The defaults in force in one scope; a scoped block pushes a copy.
struct essl_precision_table {
    essl_precision_table *up;
    uint8_t kinds[ESSL_PRECISION_KIND_COUNT];
};

struct essl_precision_context {
    cmpbep_pool *pool;
    cmpbep_pool *temporary;
    // node -> declared precision (1 to 3) of the nodes resolved so far.
    cutils_ptrdict precisions;
    // The declaration nodes of shared variables.
    cmpbep_ptr_set shared;
    essl_precision_table *table;
    essl_type_store *types;
    const hwfeat_gpu_info *hardware;
    uint8_t force_highp;
    // Names of the members of blocks without instance name.
    cmpbep_dict *block_members;
    // Of the function being visited.
    uint32_t return_precision;
    essl_type *return_type;
    const lir_target *target;
    essl_extension_state *extensions;
    essl_error_log *log;
};

// The stage's int default before any precision statement: mediump in
// fragment shaders, highp elsewhere.
uint32_t essl_precision_default_int(const lir_target *target);
// The first table holds the stage's initial defaults. 0 when memory ran out.
int essl_precision_context_init(essl_precision_context *context, cmpbep_pool *pool, cmpbep_pool *temporary,
                                const lir_target *target, essl_extension_state *extensions, essl_type_store *types,
                                essl_error_log *log, cmpbep_dict *block_members);
// Defaults, the precision of every typed node, conversions and the shared
// limit; mark first marks the precise sources. Precision messages let the
// pass go on; 0 for exhausted memory or too many shared bytes.
int essl_precision_run(essl_precision_context *context, essl_node *unit, int mark);
// The declared type resolved under the current defaults; the declared
// precision goes back into the qualifier set. name names the declaration in
// the message of a missing default. NULL when memory ran out.
essl_type *essl_precision_resolve_type(essl_precision_context *context, essl_type *type, essl_qualifiers *qualifiers,
                                       uint32_t decl_kind, const char *name, int32_t name_length, int parameter,
                                       uint32_t at);
// The node's precision to every operand without one, recursively; 0 when
// memory ran out.
int essl_precision_propagate_down(essl_precision_context *context, essl_node *node);
// Wraps the operands whose precision differs from what their consumers
// want; *root may be replaced. 0 when memory ran out.
int essl_precision_insert_conversions(essl_precision_context *context, essl_node **root);
// 0 when the node has no precision yet.
uint32_t essl_precision_of(const essl_precision_context *context, const essl_node *node);

#endif
