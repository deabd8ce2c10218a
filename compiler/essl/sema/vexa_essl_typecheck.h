#ifndef VEXA_ESSL_TYPECHECK_H
#define VEXA_ESSL_TYPECHECK_H

// The type checker and the checks that follow it, as the front-end driver
// calls them. The walk, the whole-shader checks and the declaration rules are
// real, and so are the rules of operators, selections, variable references,
// constructors, statements, calls and function declarations; what is still
// to come takes interim rules.

#include <stdint.h>

#include "compiler/essl/builtins/vexa_essl_precision.h"
#include "compiler/essl/preprocessor/vexa_essl_preprocessor.h"
#include "compiler/essl/sema/vexa_essl_constant_fold.h"
#include "compiler/essl/types/vexa_essl_layout_state.h"

struct essl_frontend_result;

// Message codes of the checker not named elsewhere.
#define ESSL_ERROR_CODE_S0002 19u
#define ESSL_ERROR_CODE_S0004 21u
#define ESSL_ERROR_CODE_S0005 22u
#define ESSL_ERROR_CODE_S0007 24u
#define ESSL_ERROR_CODE_S0008 25u
#define ESSL_ERROR_CODE_S0009 26u
#define ESSL_ERROR_CODE_S0010 27u
#define ESSL_ERROR_CODE_S0011 28u
#define ESSL_ERROR_CODE_S0020 37u
#define ESSL_ERROR_CODE_S0021 38u
#define ESSL_ERROR_CODE_S0025 42u
#define ESSL_ERROR_CODE_S0026 43u
#define ESSL_ERROR_CODE_S0037 53u
#define ESSL_ERROR_CODE_S0006 23u
#define ESSL_ERROR_CODE_S0012 29u
#define ESSL_ERROR_CODE_S0013 30u
#define ESSL_ERROR_CODE_S0015 32u
#define ESSL_ERROR_CODE_S0017 34u
#define ESSL_ERROR_CODE_S0018 35u
#define ESSL_ERROR_CODE_S0023 40u
#define ESSL_ERROR_CODE_S0027 44u
#define ESSL_ERROR_CODE_S0031 48u
#define ESSL_ERROR_CODE_S0040 56u
#define ESSL_ERROR_CODE_S0044 60u
#define ESSL_ERROR_CODE_S0048 64u
#define ESSL_ERROR_CODE_S0049 65u
#define ESSL_ERROR_CODE_S0050 66u
#define ESSL_ERROR_CODE_S0051 67u
#define ESSL_ERROR_CODE_S0052 68u
#define ESSL_ERROR_CODE_S0056 72u
#define ESSL_ERROR_CODE_S0058 74u
#define ESSL_ERROR_CODE_S0003 20u
#define ESSL_ERROR_CODE_S0038 54u
#define ESSL_ERROR_CODE_S0039 55u
#define ESSL_ERROR_CODE_S0042 58u
#define ESSL_ERROR_CODE_S0057 73u
#define ESSL_ERROR_CODE_L0005 81u
#define ESSL_ERROR_CODE_S0041 57u
#define ESSL_ERROR_CODE_S0043 59u
#define ESSL_ERROR_CODE_S0054 70u
// A call that drops an access qualifier of its argument.
#define ESSL_ERROR_CODE_ACCESS_QUALIFIER 95u
// Printed as S0001.
#define ESSL_ERROR_CODE_ARRAY_SIZE_MISMATCH 103u

// Uniform components a shader may reference.
#define ESSL_MAX_UNIFORM_COMPONENTS 16384u
#define ESSL_ATOMIC_BINDINGS 8u
// No counter declared yet at a binding.
#define ESSL_ATOMIC_NO_OFFSET 0xffffu

// The innermost switch statement being checked.
struct essl_switch_context {
    essl_switch_context *previous;
    essl_node *condition;
    // Case value (its 64-bit cell) -> the first label node that used it.
    cutils_ptrdict case_labels;
};

// Fragment output locations and what took them.
#define ESSL_OUTPUT_SLOTS 8u
#define ESSL_OUTPUT_SLOT_FREE 0u
#define ESSL_OUTPUT_SLOT_EXPLICIT 1u
#define ESSL_OUTPUT_SLOT_IMPLICIT 2u

struct essl_output_slot {
    uint8_t state;
    essl_symbol *variable;
};

struct essl_atomic_binding {
    uint32_t last_offset;
    // A bit per 4-byte slot taken.
    uint32_t used_slots;
};

struct essl_typecheck_context {
    cmpbep_pool *pool;
    cmpbep_pool *temporary;
    essl_error_log *log;
    essl_type_store *types;
    const lir_target *target;
    essl_extension_state *extensions;
    essl_preprocessor *lexer;
    essl_shader_layout_state *layout;
    // Call nodes of user functions, in order of checking.
    cmpbep_ptr_array called_functions;
    // Function symbol of a prototype -> the symbol of its definition.
    cutils_ptrdict declaration_map;
    essl_switch_context *switch_stack;
    uint8_t return_seen;
    essl_atomic_binding atomic_bindings[ESSL_ATOMIC_BINDINGS];
    essl_output_slot output_slots[ESSL_OUTPUT_SLOTS];
    essl_constant_folder folder;
    // The post-pass: precision resolution and the shared-variable limit.
    essl_precision_context precision;
    // Totals saturate instead of wrapping, so a huge array cannot pass.
    uint64_t uniform_components;
    uint64_t varying_components;
    uint64_t input_components;
    cmpbep_ptr_array blocks;
    cmpbep_ptr_array inputs;
    cmpbep_ptr_array outputs;
    uint32_t largest_local_storage;
    essl_scope *global_scope;
    uint8_t vertices_declared;
    uint8_t input_primitive_declared;
    uint8_t runs_per_sample;
    uint8_t precise_or_invariant_written;
};

int essl_typecheck_init(essl_typecheck_context *context, cmpbep_pool *pool, cmpbep_pool *temporary, essl_error_log *log,
                        essl_type_store *types, const lir_target *target, essl_extension_state *extensions,
                        essl_preprocessor *lexer, essl_shader_layout_state *layout);
// The checked unit, or NULL with the reason in the log.
essl_node *essl_typecheck(essl_typecheck_context *context, essl_node *root);
// One subtree; the result replaces node in parent. NULL ends the check.
essl_node *essl_typecheck_node(essl_typecheck_context *context, essl_node *node, essl_node *parent);
// The rules of one node whose children are checked.
essl_node *essl_typecheck_single_node(essl_typecheck_context *context, essl_node *node);
essl_node *essl_typecheck_declaration(essl_typecheck_context *context, essl_node *node);
// Replaces every unsized array level of *slot by a sized copy; implicit_size
// -1 for none.
int essl_resolve_array_size(essl_typecheck_context *context, essl_type **slot, int64_t implicit_size,
                            const essl_type *initializer_type, uint32_t source_offset);
// The rules of a user output; 0 after a message that fails it.
int essl_typecheck_output(essl_typecheck_context *context, essl_node *declaration);
// Reports an interpolation qualifier on a variable (or a member of its
// struct type) that is no shader input or output; 1 when it reported.
int essl_check_interpolation_use(essl_typecheck_context *context, essl_node *declaration);
// The interpolation of the members of a struct-typed input or output; 0
// after a message.
int essl_check_struct_interpolation(essl_typecheck_context *context, essl_node *declaration, const essl_type *type,
                                    uint32_t interpolation, int inside_block);
// The types a user output or input of the shader kind may have.
int essl_type_allowed_for_output(uint32_t shader, const essl_type *type, int inside_array, int inside_struct);
int essl_type_allowed_for_input(uint32_t shader, const essl_type *type, int inside_array, int inside_struct);
// An array level whose size is still to be settled.
int essl_type_is_unsized_array(const essl_type *type);
int essl_expression_is_constant_initializer(const essl_node *node);
// A constant, or a constructor whose arguments are all such trees.
int essl_is_constant_tree(const essl_node *node);
// The value-is-read mark, kept in a header bit that a change of kind keeps.
#define ESSL_NODE_READ_MARK 0x200u
inline int essl_node_is_read(const essl_node *node)
{
    return (node->header & ESSL_NODE_READ_MARK) != 0;
}
// The rules of a binary operator op on the first two children of node: a
// binary node, or a compound assignment typed as its operator. NULL after a
// message or with the log marked out of memory.
essl_node *essl_typecheck_binary(essl_typecheck_context *context, essl_node *node, uint32_t op);
// The rules of unary (other than selections), conditional and assignment
// nodes, and of binary nodes through essl_typecheck_binary.
essl_node *essl_typecheck_operator(essl_typecheck_context *context, essl_node *node);
// The rules of variable references, field selections and .length(); the
// result (a .length() may become a constant) replaces the node.
essl_node *essl_typecheck_selection(essl_typecheck_context *context, essl_node *node);
// The members of a block without instance name are also globals of their
// own names; references to them read and write the block's member. For such
// a global (found under its name in global_scope), the member record of the
// block that the member-name dictionary gives, with the block's symbol in
// *block; NULL for any other symbol.
essl_var_decl *essl_unnamed_block_member(const cmpbep_dict *members, essl_scope *global_scope,
                                         const essl_symbol *symbol, essl_symbol **block);
// Reports message (no format arguments) with code at a source position;
// NULL always, so that a rule can return it.
essl_node *essl_typecheck_fail(essl_typecheck_context *context, uint32_t code, uint32_t at, const char *message);
// Marks the log out of memory; NULL always.
essl_node *essl_typecheck_out_of_memory(essl_typecheck_context *context);
// Equal types as the operator and constructor rules compare them:
// signedness compared, precision ignored.
int essl_types_match(const essl_type *a, const essl_type *b);
// The rules of discard, return, the conditions of if, loops and switch, and
// case labels.
essl_node *essl_typecheck_statement(essl_typecheck_context *context, essl_node *node);
// The rules of a function call whose arguments are checked: overload
// resolution, out arguments, the rules of some built-ins; built-in calls
// become built-in call nodes or, for the relational ones, operator nodes.
essl_node *essl_typecheck_call(essl_typecheck_context *context, essl_node *node);
// The rules of built-in, array and struct constructors.
essl_node *essl_typecheck_constructor(essl_typecheck_context *context, essl_node *node);
// An expression about to be written; on success the written variable has its
// written mark. 0 after a message.
int essl_check_lvalue(essl_typecheck_context *context, essl_node *node);
// The rules of a function declaration, checked before its body; prototypes
// and their definitions enter the declaration map. NULL after a message or
// with the log marked out of memory.
essl_node *essl_typecheck_function_declaration(essl_typecheck_context *context, essl_node *node);
// The extension-use warning of a default-precision statement's type.
essl_node *essl_typecheck_default_precision(essl_typecheck_context *context, essl_node *node);
// A function symbol of one built-in overload (categories 3 and 4).
int essl_symbol_is_builtin_overload(const essl_symbol *symbol);
// Reports format with the function's name; NULL always.
essl_node *essl_typecheck_fail_named(essl_typecheck_context *context, uint32_t code, uint32_t at, const char *format,
                                     const essl_symbol *function);
// The parameter types of two functions are pairwise equal, signedness
// compared; with compare_qualifiers also the in/out/inout and memory bits.
int essl_function_parameters_match(const essl_symbol *a, const essl_symbol *b, int compare_qualifiers);
// The overload with a body that a call of callee reaches, or NULL.
essl_symbol *essl_function_definition_of(const essl_scope *global, essl_symbol *callee);
// The use warning of a type kind that an extension brings, under the
// extension's warn behaviour.
void essl_report_type_extension_use(essl_typecheck_context *context, uint32_t kind, const char *format,
                                    const char *text, const char *text_2, uint32_t source_offset);
uint32_t essl_log2_floor(uint32_t value);
int essl_node_is_compound_assignment(const essl_node *node);
int essl_type_contains_kind(const essl_type *type, uint32_t kind);
int essl_type_contains_sampler(const essl_type *type, int *external);
int essl_type_contains_image(const essl_type *type);
// Components of a type; of a struct or block only its used members count.
uint64_t essl_type_count_used_components(const essl_type *type);
// A NUL-terminated pool copy of a name for messages; "<unknown>", with the
// log marked out of memory, when the copy failed.
const char *essl_message_name(essl_typecheck_context *context, const char *name, int32_t length);
// The member rules of a block type (samplers, images, atomic counters,
// member storage, flat integer fragment inputs) through the structs inside
// it; reports only, 1 always.
int essl_check_block_members(essl_typecheck_context *context, const essl_type *type, essl_node *declaration);
// Member formats and the 16-byte limit of a pixel local storage block; 0
// after a message that fails the declaration.
int essl_check_local_storage_block(essl_typecheck_context *context, essl_node *declaration);
// The checks over every declared block: arrays of arrays, std430 outside
// storage blocks, used uniform block members, one local input and output
// block. Reports only.
void essl_check_declared_blocks(essl_typecheck_context *context);
// Sizes the unsized per-vertex arrays of tessellation and geometry shaders
// from the patch or primitive; a size written otherwise is reported. 0 when
// a size could not be resolved.
int essl_size_per_vertex_arrays(essl_typecheck_context *context);
// Compute shader inputs without a location, and user inputs and outputs
// used other than as the first argument of an explicit access. Reports only.
void essl_check_compute_inout(essl_typecheck_context *context, essl_node *node);
// The location rules of interface blocks and fragment outputs, after the
// checker accepted the shader; outputs without a location get 0. 0 after a
// message that ends the compile.
int essl_check_interface_locations(essl_typecheck_context *context);
// The member locations of one block variable, each below locations; members
// after a located one take the following locations. 0 after a message.
int essl_check_block_member_locations(essl_typecheck_context *context, essl_symbol *block, uint32_t locations);
// Claims one fragment output location for the output of declaration under
// name; claim ESSL_OUTPUT_SLOT_EXPLICIT or _IMPLICIT. 0 after a message.
int essl_claim_output_location(essl_typecheck_context *context, essl_node *declaration, const char *name,
                               int32_t length, uint32_t location, uint32_t claim);
// Per-use copies of symbols whose types need them; 0 when memory ran out.
int essl_symbol_variants(cmpbep_pool *pool, essl_frontend_result *result);
// Text naming a type, struct types by name; NULL when memory ran out.
const char *essl_type_to_string(cmpbep_pool *pool, const essl_type *type);

#endif
