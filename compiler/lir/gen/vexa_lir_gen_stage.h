#ifndef VEXA_LIR_GEN_STAGE_H
#define VEXA_LIR_GEN_STAGE_H

// The stages that run as compute-like jobs and the built-in inputs of every
// stage: the geometry shader's emulation (a counting and an output pass over
// accumulators, with EmitVertex and EndPrimitive as calls of run-time
// dispatchers), the vertex slots of tessellation and geometry inputs and
// outputs, and the values of the built-in input variables (GPU-supplied
// values, driver words, metadata constants, "__primitive_id_func").

#include <stdint.h>

#include "compiler/lir/gen/vexa_lir_gen.h"

// The accumulator list: its order is the runtime functions' parameter order.
#define LIR_GEN_GEOMETRY_ACCUMULATORS 8u
// Without the two primitives-generated counters (the SPIR-V back end).
#define LIR_GEN_GEOMETRY_ACCUMULATORS_SPIRV 6u
#define LIR_GEN_GEOMETRY_LOCK 0u
#define LIR_GEN_GEOMETRY_LAYER 1u
#define LIR_GEN_GEOMETRY_PRIMITIVE_ID 2u
#define LIR_GEN_GEOMETRY_IS_COUNT 3u
#define LIR_GEN_GEOMETRY_VERTEX_ACC 4u
#define LIR_GEN_GEOMETRY_INDEX_ACC 5u
#define LIR_GEN_GEOMETRY_VERTICES_GENERATED 6u
#define LIR_GEN_GEOMETRY_PRIMITIVES_GENERATED 7u
// What EndPrimitive writes into the index buffer.
#define LIR_GEN_GEOMETRY_RESTART_INDEX 0xffffffffu

// The accumulator symbols' names, in list order.
extern const char *const lir_gen_geometry_accumulator_names[LIR_GEN_GEOMETRY_ACCUMULATORS];

// ---- geometry shader emulation ----

// lir_gen_geometry_runtime and lir_gen_geometry_main_setup are declared in
// vexa_lir_gen.h, where the driver calls them.
lir_node *lir_gen_emit_vertex_call(lir_context *context, lir_block *block);
lir_node *lir_gen_end_primitive_call(lir_context *context, lir_block *block);
// The symbol addresses of the accumulators into list; *count their number.
bool lir_gen_geometry_accumulators(lir_context *context, lir_block *block, lir_node **list, uint32_t *count);
// Loads the 32-bit word, stores it plus 1, answers the loaded value.
lir_node *lir_gen_post_increment(lir_context *context, lir_block *block, lir_node *pointer);
// The stage output of the built-in (by front-end id) at the vertex gets the
// accumulator's value; nothing when the shader has no such variable.
bool lir_gen_geometry_builtin_output(lir_context *context, lir_block *block, uint32_t builtin_id, lir_node *accumulator,
                                     lir_node *vertex);
// The number of the vertex being emitted.
lir_node *lir_gen_geometry_vertex_count(lir_context *context, lir_block *block);
lir_function *lir_gen_geometry_dispatch_function(lir_context *context, const char *name, const char *counting,
                                                 const char *output);
lir_function *lir_gen_geometry_finalize_function(lir_context *context, bool counting);

// ---- vertex slots ----

lir_node *lir_gen_patch_linear_index(lir_context *context, lir_block *block);
// The vertex number of vertex `index` (32-bit) of the invocation's input
// primitive.
lir_node *lir_gen_geometry_input_vertex(lir_context *context, lir_block *block, lir_node *index);

// ---- built-in inputs ----

lir_node *lir_gen_fragment_primitive_id(lir_context *context, lir_block *block);
// A 16-bit boolean: a tessellation stage runs before this one.
lir_node *lir_gen_tess_is_previous(lir_context *context, lir_block *block);
lir_node *lir_gen_tess_eval_primitive_id(lir_context *context, lir_block *block);
lir_node *lir_gen_frag_coord_varying(lir_context *context, lir_block *block);
// The 32-bit mask in the first lanes of type, the other lanes undefined.
lir_node *lir_gen_subgroup_mask_vector(lir_context *context, lir_block *block, lir_type type, lir_node *mask);

// ---- shared by the three ----

// 32-bit integer constant.
lir_node *lir_gen_stage_word(lir_context *context, lir_block *block, uint64_t value);
// An ordered binary node of type; NULL when either operand is NULL.
lir_node *lir_gen_stage_binary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                               lir_node *b);
// Lane i of vector as a one-lane value; NULL for a NULL vector.
lir_node *lir_gen_stage_lane(lir_context *context, lir_block *block, lir_node *vector, uint32_t lane);
// The 32-bit driver word at the byte offset of gl_vexa_non_rmu_buffer.
lir_node *lir_gen_stage_driver_word(lir_context *context, lir_block *block, uint32_t offset);

#endif
