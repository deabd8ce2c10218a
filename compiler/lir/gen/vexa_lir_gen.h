#ifndef VEXA_LIR_GEN_H
#define VEXA_LIR_GEN_H

// IR generation: the analysed syntax tree of one shader becomes LIR
// functions, module symbols and metadata in the compile context. The state
// below lives for one call of lir_gen_module; every lowering routine takes
// it first. Routines answer false or NULL only when memory runs out (or,
// for a lowering not built yet, when it cannot lower what it is given), and
// nothing already built is undone.

#include <stdint.h>

#include "compiler/essl/sema/vexa_essl_frontend.h"
#include "compiler/essl/types/vexa_essl_symbol.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/lir/vexa_lir.h"
#include "cutils/vexa_cutils_dict.h"

struct essl_error_log;

// Render-target outputs of an entry point.
#define LIR_GEN_OUTPUT_SLOTS 8u

// The dynamic component insertion of a read-modify-write of a vector:
// children the lane index, the component and the vector (the order of the
// insert operation it becomes).
#define LIR_GEN_OP_INSERT_COMPONENT 73u

// Built-in identifiers of the packing functions.
#define LIR_GEN_OP_PACK_SNORM_2X16 166u
#define LIR_GEN_OP_UNPACK_SNORM_2X16 167u
#define LIR_GEN_OP_PACK_UNORM_2X16 168u
#define LIR_GEN_OP_UNPACK_UNORM_2X16 169u
#define LIR_GEN_OP_PACK_HALF_2X16 170u
#define LIR_GEN_OP_UNPACK_HALF_2X16 171u
#define LIR_GEN_OP_PACK_SNORM_4X8 172u
#define LIR_GEN_OP_UNPACK_SNORM_4X8 173u
#define LIR_GEN_OP_PACK_UNORM_4X8 174u
#define LIR_GEN_OP_UNPACK_UNORM_4X8 175u
#define LIR_GEN_OP_PACKED_FMA_2X16 244u
#define LIR_GEN_OP_PACKED_NARROW_32_TO_16 245u
#define LIR_GEN_OP_PACKED_NARROW_32_TO_8 246u
#define LIR_GEN_OP_PACKED_SUB_2X16 247u
#define LIR_GEN_OP_PACKED_SWIZZLE_2X16 248u
#define LIR_GEN_OP_PACKED_ZEXT_16_TO_32 249u
#define LIR_GEN_OP_PACKED_ZEXT_8_TO_32 250u

// Lowering modes: the value of an expression, or a pointer to its storage.
#define LIR_GEN_MODE_VALUE 0u
#define LIR_GEN_MODE_ADDRESS 1u

struct lir_gen_state {
    // Only carried for the lowerings that report through it.
    essl_error_log *frontend_context;
    essl_type_store *type_store;
    lir_context *context;
    // Syntax nodes, switch records, global names and renamed functions.
    cmpbep_pool *node_pool;
    // Dictionaries, sets, the work stack and operand arrays: this call only.
    cmpbep_pool *temporary_pool;
    lir_target *target;
    essl_frontend_result *unit;
    lir_function *function;
    essl_symbol *ast_function;
    essl_node *outputs[LIR_GEN_OUTPUT_SLOTS];
    // Entry point: the alloca of each output; other functions: slot 0 the
    // return value's alloca.
    lir_node *output_storage[LIR_GEN_OUTPUT_SLOTS];
    lir_block *block;
    lir_block *entry_block;
    lir_block *exit_block;
    lir_node *cached_undef;
    lir_node **operands;
    uint32_t operand_capacity;
    cutils_ptrdict value_memo;
    cutils_ptrdict address_memo;
    cutils_ptrdict function_map;
    cutils_ptrdict storage_map;
    cutils_ptrdict declaration_map;
    cutils_ptrdict block_values;
    cutils_ptrdict global_symbols;
    cmpbep_ptr_set switches;
    cmpbep_ptr_set expanded;
    cmpbep_ptr_array work_stack;
    cutils_ptrdict spare_map;
    int32_t block_element_index;
    lir_node *pending_counter_offset;
    uint32_t function_done;
    // The innermost expression or statement whose lowering failed first,
    // for the log line of a failed generation; NULL before a failure.
    const essl_node *failed_node;
    // The first place in the source among the failed nodes from the
    // innermost outwards (a compiler-made node has none).
    uint32_t failed_offset;
};

// ---- the driver ----

// Deletes the blocks of the current function that nothing enters or
// leaves and that hold nothing (the entry excepted); false when memory ran
// out.
bool lir_gen_drop_unentered_blocks(lir_gen_state *state);
// Keeps node as the construct a failed generation names, unless an inner
// one failed first.
void lir_gen_note_failure(lir_gen_state *state, const essl_node *node);

// The compile interface's entry: 1 on success, 0 on failure.
int lir_gen_translation_unit(cmpbep_pool *node_pool, essl_error_log *frontend_context, essl_type_store *type_store,
                             lir_target *target, essl_frontend_result *unit, lir_context *context);
bool lir_gen_module(cmpbep_pool *node_pool, cmpbep_pool *temporary_pool, essl_error_log *frontend_context,
                    essl_type_store *type_store, lir_target *target, essl_frontend_result *unit, lir_context *context);
bool lir_gen_state_init(lir_gen_state *state, essl_error_log *frontend_context, essl_type_store *type_store,
                        lir_context *context, cmpbep_pool *node_pool, cmpbep_pool *temporary_pool, lir_target *target,
                        essl_frontend_result *unit);
// One LIR function per definition with its signature and function keys,
// entered in the function map; then the "$%d" renaming of repeated names.
bool lir_gen_create_functions(lir_gen_state *state);
bool lir_gen_make_names_unique(lir_gen_state *state);
bool lir_gen_function(lir_gen_state *state, essl_symbol *definition);
lir_gen_state *lir_gen_state_finish(lir_gen_state *state);
// The rewrite memo maps each visited node to its result.
essl_node *lir_gen_rewrite_local_refs(lir_gen_state *state, cutils_ptrdict *memo, essl_node *node);
// The storage node of a declaration in the current function, made on first
// need.
essl_node *lir_gen_storage_node(lir_gen_state *state, essl_symbol *declaration);
// A fresh storage node of the declaration, recorded nowhere (a call's own
// copy of a parameter); NULL when memory runs out.
essl_node *lir_gen_new_storage_node(lir_gen_state *state, essl_symbol *declaration);
// Whether a parameter is passed in and passed out (an unset direction is in).
bool lir_gen_parameter_in(const essl_var_decl *parameter);
bool lir_gen_parameter_out(const essl_var_decl *parameter);

// ---- block operations ----

bool lir_gen_set_current_block(lir_block *block, lir_gen_state *state);
bool lir_gen_jump(lir_gen_state *state, lir_block *target);
bool lir_gen_branch(lir_gen_state *state, lir_node *condition, lir_block *true_block, lir_block *false_block);
bool lir_gen_discard_and_jump(lir_gen_state *state, lir_block *target);

// ---- program and variant metadata ----

// The stage keys, written before any body is lowered (a fragment shader
// has none), and the shader-wide flags that precede the bodies.
bool lir_gen_write_stage_metadata(lir_gen_state *state);
bool lir_gen_write_shader_flags(lir_gen_state *state);
// The keys written after every body, ending with
// "entry_point_output_syms".
bool lir_gen_write_program_metadata(lir_gen_state *state);
// "mrtt" and "mrt_index" of a new function.
bool lir_gen_write_function_metadata(lir_function *function, const essl_symbol *definition);

// ---- global declarations ----

bool lir_gen_declare_all_globals(lir_gen_state *state, essl_frontend_result *unit, lir_context *context);
bool lir_gen_declare_globals(lir_gen_state *state, const essl_symbol_list_head *list, lir_context *context);
lir_symbol *lir_gen_global_symbol(lir_gen_state *state, const essl_symbol *declaration);
// The declaration whose module symbol holds the declaration's storage: its
// first storage link, else its second, else itself.
const essl_symbol *lir_gen_storage_key(const essl_symbol *declaration);

// ---- type mapping ----

// LIR storage kind of each front-end storage kind 0 to 26.
#define LIR_GEN_FRONTEND_STORAGE_KINDS 27u
extern const uint32_t essl_storage_address_space[LIR_GEN_FRONTEND_STORAGE_KINDS];

lir_type lir_gen_type_of(const essl_type *type);
uint32_t lir_gen_precision_size_class(uint32_t precision);
lir_type lir_gen_storage_pointer_type(uint32_t storage_kind);
uint32_t lir_get_max_num_views(const uint32_t features[HWFEAT_FEATURE_WORDS]);
essl_node *lir_gen_convert_to_type(essl_type_store *type_store, cmpbep_pool *node_pool, essl_type *wanted,
                                   essl_node *expression, const essl_node *position_source);

// ---- finding things under an expression ----

essl_symbol *essl_node_get_referenced_declaration(const essl_node *expression);
const essl_node *lir_gen_find_variable_base(const essl_node *expression);
const essl_node *lir_gen_find_vertex_index(const essl_node *lvalue, essl_symbol **declaration);
uint32_t lir_gen_lvalue_storage_kind(const essl_node *lvalue);
uint32_t lir_gen_address_storage_kind(const essl_node *lvalue, const lir_node *address);
const essl_qualifiers *lir_gen_lvalue_qualifiers(const essl_node *lvalue);
uint32_t lir_gen_find_interpolation(const essl_node *expression);
bool lir_gen_is_per_vertex_array(const lir_gen_state *state, const essl_symbol *declaration);
lir_node *lir_gen_find_alloca(lir_node *node);

// ---- samplers and images in structures and arrays ----

typedef int (*lir_gen_opaque_predicate)(const essl_type *type);
uint64_t lir_gen_count_opaque(const essl_type *type, lir_gen_opaque_predicate predicate);
// *offset NULL: no offset (the l-value is the declaration itself).
bool lir_gen_opaque_offset(lir_gen_state *state, const essl_node *lvalue, lir_node **offset, lir_type pointer_type);

// ---- fixed read sequences ----

lir_node *lir_gen_builtin_uniform_element(lir_context *context, lir_block *block, lir_type type, uint32_t index);
lir_node *lir_gen_builtin_uniform9_element(lir_context *context, lir_block *block, lir_type type, uint32_t index);
lir_node *lir_gen_read_primitive_id(lir_context *context, lir_block *block);
lir_node *lir_gen_buffer_descriptor_word(lir_context *context, lir_block *block, lir_symbol *symbol, uint32_t index);
lir_node *lir_gen_buffer_array_length(lir_context *context, lir_block *block, lir_symbol *symbol, uint32_t offset,
                                      uint32_t word_a, uint32_t word_b);
lir_node *lir_gen_image_atomic_call(lir_gen_state *state, const essl_node *node, lir_block *block, uint32_t opcode,
                                    lir_node *const *operands);

// ---- statements and control flow ----

struct lir_gen_switch_context;
bool lir_gen_statement(essl_node *statement, lir_gen_state *state, lir_block *continue_block, lir_block *break_block,
                       lir_block *discard_target, lir_gen_switch_context *switch_context);
// Ends the current block so that control reaches true_block when the
// condition holds and false_block otherwise.
bool lir_gen_branch_on_condition(essl_node *condition, lir_gen_state *state, lir_block *true_block,
                                 lir_block *false_block);
// The dispatch of every switch of the function; once, at its end.
bool lir_gen_finish_switches(lir_gen_state *state);

// ---- expressions ----

// unused: the value of an assignment will not be read.
lir_node *lir_gen_expr(essl_node *node, lir_gen_state *state, uint32_t mode, bool unused);
lir_node *lir_gen_expr_in_mode(essl_node *node, lir_gen_state *state, uint32_t mode);
// Every child into the state's operand array: a constructor's in the mode,
// any other node's first child in the mode and the rest as values.
bool lir_gen_operands(essl_node *node, lir_gen_state *state, uint32_t mode);
lir_node *lir_gen_lower_node(lir_gen_state *state, essl_node *node);
// The address of a sampler or image of an array or structure: its opaque
// parent's symbol plus the units before it.
lir_node *lir_gen_opaque_address(lir_gen_state *state, essl_node *node, essl_symbol *declaration);
// A compiler temporary of the type, with its storage node.
essl_node *lir_gen_temporary(lir_gen_state *state, const char *name, essl_type *type);
// Every block value but those of uniforms.
bool lir_gen_drop_block_values(lir_gen_state *state);
// *result NULL: not a special form; false only on failure.
bool lir_gen_special_form(essl_node *node, lir_gen_state *state, uint32_t mode, bool unused, lir_node **result);

// ---- member and element addresses, array lengths, resource tables ----

// Stage inputs and outputs: addressed by member and element indices.
bool essl_storage_uses_index_addresses(uint32_t storage_kind);
// An address node with the index right after the base, or after every
// index; an index narrower than 32 bits is zero-extended first.
lir_node *lir_address_insert_index(lir_context *context, lir_block *block, lir_node *address, lir_node *index);
lir_node *lir_address_append_index(lir_context *context, lir_block *block, lir_node *address, lir_node *index);
const essl_var_decl *essl_struct_find_member_layout(const essl_type *structure, const essl_var_decl *member);
// operands[0] the base address (and [1] the index).
lir_node *lir_gen_member_address(lir_context *context, lir_block *block, const essl_node *node,
                                 lir_node *const *operands);
// Offsets of atomic_uint elements go to *pending_index, not the address.
lir_node *lir_gen_subscript_address(lir_context *context, lir_block *block, const essl_node *node,
                                    lir_node **pending_index, lir_node *const *operands);
lir_node *lir_gen_element_address_const(lir_context *context, lir_block *block, const essl_type *element,
                                        uint32_t storage, lir_node *base, uint64_t k, uint64_t stride);
// Element k (or index, when not NULL) of the array or matrix access: its
// address, or its value; a row-major column element by element.
lir_node *lir_gen_memory_element_access(lir_gen_state *state, const essl_node *access, lir_node *base, lir_node *index,
                                        uint64_t k, bool address_only);
lir_node *lir_gen_array_length(lir_context *context, lir_block *block, const essl_node *node);
lir_node *lir_gen_runtime_array_last_index(lir_context *context, lir_block *block, const essl_node *access);
// umin against the last element of the subscript's base.
lir_node *lir_gen_robust_index_clamp(lir_context *context, lir_block *block, const essl_node *index_node,
                                     lir_node *index);
// Operand k of an aggregate (227 or 228) chosen by a known index: k as the
// unsigned minimum with the last operand, as a clamped index would be; NULL
// for an empty aggregate.
lir_node *lir_gen_list_element(lir_node *list, int64_t k);
bool lir_gen_srt_entry_offset(lir_context *context, lir_block *block, lir_type type, lir_node *index, lir_node *set,
                              uint32_t field, lir_node **offset, lir_node **base);
lir_node *lir_gen_srt_read_lanes(lir_context *context, lir_block *block, lir_node *index, lir_node *set,
                                 lir_type result, uint32_t dimensions, bool layered);
lir_node *lir_gen_srt_read_size(lir_context *context, lir_block *block, lir_node *index, lir_node *set, lir_type result,
                                uint32_t dimensions, bool layered);
lir_node *lir_gen_srt_read_word(lir_context *context, lir_block *block, lir_node *index, lir_node *set);
lir_node *lir_gen_srt_read_pointer(lir_context *context, lir_block *block, lir_node *index, lir_node *set);
lir_node *lir_gen_srt_read_address(lir_context *context, lir_block *block, lir_type pointer, lir_node *index,
                                   lir_node *set);

// ---- loads and stores of variables ----

lir_node *lir_gen_load_lvalue(lir_gen_state *state, essl_node *lvalue);
// Whether a member of the operand is read through its own address instead
// of out of the operand's whole value: members in buffer or shared memory,
// where the whole value may end in a run-time-sized array (which has no
// value to load) and other invocations may write the members not read.
bool lir_gen_member_read_alone(const essl_node *operand);
lir_node *lir_gen_load_from_address(lir_gen_state *state, essl_node *lvalue, essl_type *type, lir_node *address);
// The value at the element width of the type (only scalars and vectors
// convert; anything else is given back as it is).
lir_node *lir_gen_to_element_width(lir_gen_state *state, const essl_type *type, lir_node *value);
bool lir_gen_store_to_address(lir_gen_state *state, essl_node *target, essl_type *type, lir_node *address,
                              lir_node *value);
bool lir_gen_assign(lir_gen_state *state, essl_node *target, essl_node *source);
bool lir_gen_assign_elements(lir_gen_state *state, essl_node *target, essl_node *source, uint32_t count);
bool lir_gen_split_lvalue(essl_node *lvalue, essl_node **target, essl_node **read, cmpbep_pool *pool);
// operands[0] becomes the address of the one vector component the memory
// operand names.
bool lir_gen_component_address(essl_node *memory_operand, lir_gen_state *state);

// ---- calls and constructors ----

lir_node *lir_gen_function_call(lir_gen_state *state, essl_node *node);
// Built-ins whose out arguments are received in temporaries first.
lir_node *lir_gen_out_parameter_call(lir_gen_state *state, essl_node *node, uint32_t mode);
lir_node *lir_gen_constructor(lir_gen_state *state, essl_node *node, uint32_t mode);
// A lane combination of count lanes of the constructor's element type from
// its arguments from *argument and *offset on, which advance.
essl_node *lir_gen_gather_components(lir_gen_state *state, uint32_t count, uint32_t *argument, uint32_t *offset,
                                     essl_node *constructor);
// The argument itself when taken whole, else *count of its components from
// offset (*count clipped to what it has left).
essl_node *lir_gen_take_components(lir_gen_state *state, uint32_t *count, uint32_t offset, essl_node *argument);

// ---- operators, conversions and built-in calls ----

// The opcode of each operator's one-for-one lowering; 170 for none.
extern const uint8_t essl_op_opcode_table[256];
// A node of the expression's arity (1 to 3) of the float opcode for a float
// result, else the integer one.
lir_node *lir_gen_arith_by_kind(lir_context *context, lir_block *block, const essl_node *node, uint32_t float_opcode,
                                uint32_t int_opcode, lir_node *const *operands);
lir_node *lir_gen_shift_right(lir_context *context, lir_block *block, const essl_node *node, uint32_t signed_opcode,
                              uint32_t unsigned_opcode, lir_node *const *operands);
lir_node *lir_gen_divide(lir_context *context, lir_block *block, const essl_node *node, lir_node *const *operands);
lir_node *lir_gen_comparison(lir_context *context, lir_block *block, const essl_node *node, lir_node *const *operands);
lir_node *lir_gen_logical_xor(lir_context *context, lir_block *block, const essl_node *node, lir_node *const *operands);
lir_node *lir_gen_dynamic_extract(lir_context *context, lir_block *block, const essl_node *node,
                                  lir_node *const *operands);
lir_node *lir_gen_conversion(lir_context *context, lir_block *block, const essl_node *node, lir_node *const *operands);
// The constant node of a constant expression.
lir_node *lir_gen_constant(lir_context *context, lir_block *block, const essl_node *node);

// A texture result on an external sampler (but its size) wrapped for the
// later conversion of its samples.
lir_node *lir_gen_wrap_external_texture(lir_context *context, lir_block *block, const essl_node *node,
                                        lir_node *result);

// The packing functions by identifier; NULL for any other.
lir_node *lir_gen_packing(lir_context *context, lir_block *block, const essl_node *node, lir_node *value);
// Two or four float lanes to one word of 16- or 8-bit normalised integers,
// lane 0 in the low bits.
lir_node *lir_gen_pack_snorm_unorm(lir_context *context, lir_block *block, lir_node *value, bool is_signed);
lir_node *lir_gen_unpack_snorm_unorm(lir_context *context, lir_block *block, lir_node *word, bool is_signed,
                                     lir_type packed);
lir_node *lir_gen_pack_half_bits(lir_context *context, lir_block *block, lir_node *value);
lir_node *lir_gen_unpack_half_bits(lir_context *context, lir_block *block, lir_node *value);
lir_node *lir_gen_packed_fma2x16(lir_context *context, lir_block *block, lir_node *const *operands);
lir_node *lir_gen_packed_narrow32to16(lir_context *context, lir_block *block, lir_node *const *operands);
lir_node *lir_gen_packed_narrow32to8(lir_context *context, lir_block *block, lir_node *const *operands);
lir_node *lir_gen_packed_sub2x16(lir_context *context, lir_block *block, lir_node *const *operands);
lir_node *lir_gen_packed_swizzle2x16(lir_context *context, lir_block *block, lir_node *const *operands);
lir_node *lir_gen_packed_zext16to32(lir_context *context, lir_block *block, lir_node *const *operands);
lir_node *lir_gen_packed_zext8to32(lir_context *context, lir_block *block, lir_node *const *operands);

// True when the call has at least `count` children and each of the first
// `count` lowered to a node; the built-in lowerings check their operands
// through it.
bool lir_gen_operands_present(const essl_node *node, lir_node *const *operands, uint32_t count);

// The mathematical, integer, bit, matrix and derivative built-ins
// (vexa_lir_gen_math.h has their expansions).
lir_node *lir_gen_math_builtin(lir_gen_state *state, essl_node *node, lir_node *const *operands);
// The texture calls (vexa_lir_gen_texture.cpp) and the interpolation
// functions (vexa_lir_gen_interpolation.cpp).
lir_node *lir_gen_texture_call(lir_gen_state *state, essl_node *node, lir_node *const *operands);
lir_node *lir_gen_interpolation_builtin(lir_gen_state *state, essl_node *node, lir_node *const *operands);
// Built-ins expanded by lowerings of their own: the memory, tile and image
// ones (vexa_lir_gen_memory.h), and EmitVertex and EndPrimitive
// (vexa_lir_gen_geometry.cpp).
lir_node *lir_gen_memory_builtin(lir_gen_state *state, essl_node *node, lir_node *const *operands);
lir_node *lir_gen_other_builtin(lir_gen_state *state, essl_node *node, lir_node *const *operands);

// ---- builders over the built-in uniforms ----

// The 64-bit address (pointer into space 7) or the 32-bit size word of a
// storage-buffer binding, from the resource table where the GPU has one,
// else from the driver's buffer uniforms. index NULL: the first binding.
lir_node *lir_gen_ssbo_descriptor_word(lir_context *context, lir_block *block, lir_node *index, lir_symbol *symbol,
                                       bool want_address);
// The same; an index that is the constant 0 counts as none.
lir_node *lir_gen_ssbo_descriptor_word_at(lir_context *context, lir_block *block, lir_node *index, lir_symbol *symbol,
                                          bool want_address);
// The last index of the buffer's unsized array of elements of stride bytes
// starting at offset.
lir_node *lir_gen_ssbo_array_length(lir_context *context, lir_block *block, lir_node *index, uint32_t stride,
                                    uint32_t offset, lir_symbol *symbol);
// Written in the value's block. The copy into "gl_vexa_XFB_Position" where
// the module has that output; true without it.
bool lir_gen_position_xfb_copy(lir_context *context, lir_node *value, lir_node *index);
// The point size to store: copied into "gl_vexa_XFB_PointSize" where that
// output exists, then clamped to the driver's limits.
lir_node *lir_gen_point_size_output(lir_context *context, lir_node *value, lir_node *index);

// ---- lowerings of their own modules ----

lir_node *lir_gen_operation(lir_gen_state *state, essl_node *node, lir_node *const *operands);
lir_node *lir_gen_discard(lir_context *context, lir_block *block, lir_node *condition);
lir_node *lir_gen_fragment_input_read(lir_gen_state *state, lir_context *context, lir_block *block,
                                      const essl_symbol *declaration, essl_node *access, const essl_type *declared,
                                      lir_node *input, lir_type result);
// The tile read of a pixel-local-storage member at the address.
lir_node *lir_gen_local_storage_read(lir_gen_state *state, essl_node *access, lir_type result, lir_node *address);
lir_node *lir_gen_fragment_builtin_input(lir_gen_state *state, const essl_symbol *declaration);
// The 32-bit slot of a per-vertex or per-patch access; vertex NULL for
// none.
lir_node *lir_gen_stage_vertex_slot(lir_context *context, lir_block *block, lir_node *vertex, bool input, bool patch);
bool lir_gen_fragment_epilogue(lir_gen_state *state, lir_node *depth, lir_node *stencil);
bool lir_gen_fragment_epilogue_pls(lir_gen_state *state, lir_node *depth, lir_node *stencil);
lir_node *lir_gen_last_frag_data_read(lir_gen_state *state, lir_block *block, const essl_symbol *output,
                                      uint32_t location);
bool lir_gen_geometry_runtime(lir_context *context);
bool lir_gen_geometry_main_setup(lir_context *context, lir_function *entry, bool counting);
// The guarded atomic on the image's texel; compare only for
// CMPBE_OP_ATOMIC_CMPXCHG.
lir_node *lir_gen_image_atomic(lir_context *context, lir_type type, lir_block *block, uint32_t opcode, bool layered,
                               lir_node *image, lir_node *coordinate, lir_node *data, lir_node *compare);

#endif
