#ifndef VEXA_LIR_LINK_H
#define VEXA_LIR_LINK_H

// The cross-stage optimisation of a program whose shaders are compiled
// together, after every shader's early pass list and before the late ones:
// outputs no later stage reads go, built-ins that describe the stage set
// become constants, constant and uniform vertex outputs reach the fragment
// shader directly, unused varying components go, and SPIR-V programs get
// their noperspective outputs. A vertex and fragment pair also gets its
// "variant_kill_mask". Every entry point returns 1, or 0 when memory, a
// metadata store, a sweep or an ordering bridge failed; stages already
// changed stay changed.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

struct cmpbe_chunk_TYPE;
struct cmpbe_chunk_TPGE;

// The stages of one program, absent ones NULL.
struct lir_program_stages {
    cmpbep_pool *pool;
    lir_context *vertex;
    lir_context *tess_control;
    lir_context *tess_evaluation;
    lir_context *geometry;
    lir_context *fragment;
    uint8_t xfb;
};

int lir_link_optimize_vertex_fragment(lir_context *vertex, lir_context *fragment, uint8_t xfb, cmpbep_pool *pool);
int lir_link_optimize_stages(lir_context *vertex, lir_context *tess_control, lir_context *tess_evaluation,
                             lir_context *geometry, lir_context *fragment, uint8_t xfb, cmpbep_pool *pool,
                             uint8_t extra_sweep);

// Whether an output of one stage feeds an input of the next; backend is the
// compile context's back-end kind (0 GLES, 1 SPIR-V).
bool lir_symbol_interface_match(const lir_symbol *output, const lir_symbol *input, uint32_t backend);
// Equal array lengths and member counts, all the way down.
bool lir_type_same_shape(const cmpbe_chunk_TYPE *a, const cmpbe_chunk_TYPE *b);
// Same array lengths and member attributes, and leaf kinds equal with the
// signed and unsigned integer kinds alike.
bool lir_type_interface_equal(const cmpbe_chunk_TYPE *a, const cmpbe_chunk_TYPE *b);
// The interpolation bits of every leaf of from onto the matching leaf of
// to; the rest of to's qualifier bits and its precision stay.
void lir_type_copy_interpolation(cmpbe_chunk_TYPE *to, const cmpbe_chunk_TYPE *from);

// The steps, each over the whole program.
int lir_link_sweep(const lir_program_stages *stages);
int lir_link_apply_noperspective(lir_program_stages *stages);
int lir_link_fold_previous_stage_builtins(lir_program_stages *stages);
int lir_link_remove_builtin_writes(lir_program_stages *stages);
int lir_link_remove_dead_outputs_chain(lir_program_stages *stages);
int lir_link_remove_dead_outputs(lir_program_stages *stages, lir_context *producer, lir_context *consumer);
int lir_link_propagate_outputs(lir_program_stages *stages);
int lir_link_pack_components(lir_program_stages *stages);
int lir_link_variant_kill_mask(lir_program_stages *stages);
int lir_function_remove_position_writes(lir_function *function);
// The node, or a node reached through its uses, reads memory; the walk's
// visited set comes from the pool. false also when the pool runs out, which
// *ok reports.
bool lir_node_feeds_memory_read(cmpbep_pool *pool, const lir_node *node, bool *ok);

// Shared by the steps.
bool lir_link_is_output_write(const lir_node *node);
bool lir_link_is_input_read(const lir_node *node);
// The value operand of an output write: 2 for the indexed forms, else 1.
uint32_t lir_link_write_value_index(const lir_node *write);
// The symbol of a symbol address, directly or under one addressing node.
lir_symbol *lir_link_address_symbol(const lir_node *address, bool through_chain);
// Removes a write: its ordering is bridged and it becomes an undef.
bool lir_link_remove_write(lir_node *write);

#endif
