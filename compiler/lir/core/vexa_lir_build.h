#ifndef VEXA_LIR_BUILD_H
#define VEXA_LIR_BUILD_H

// Node builders: the one way side-effecting nodes are made. Each wraps a
// constructor and, when the node has side effects, pins it at the end of
// its block and orders it after the last side-effecting node a builder made
// in that block, so that effects keep program order while everything else
// floats. Chains never cross blocks. NULL means the pool is exhausted.
//
// Also the target and compile-state questions IR generation asks while
// building.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

bool lir_node_has_side_effects(const lir_context *context, const lir_node *node);

// An undef becomes a zero constant after late expansion.
lir_node *lir_build_nullary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type);
lir_node *lir_build_unary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a);
lir_node *lir_build_binary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                           lir_node *b);
lir_node *lir_build_ternary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                            lir_node *b, lir_node *c);
lir_node *lir_build_quaternary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                               lir_node *b, lir_node *c, lir_node *d);
lir_node *lir_build_quinary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                            lir_node *b, lir_node *c, lir_node *d, lir_node *e);
// A three-lane 32-bit integer value (lane 0 of it for a scalar type).
lir_node *lir_build_nullary_memop(lir_context *context, lir_block *block, uint32_t opcode, lir_type type);
// On the SPIR-V back end a pointer of address space 9 loads with alignment 1.
lir_node *lir_build_load(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, uint32_t alignment,
                         lir_node *pointer);
lir_node *lir_build_memop2(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                           lir_node *b);
// A store through address space 7 or 10 goes through the side-effect guard
// unless the context suppresses it; the guard's result is returned.
lir_node *lir_build_store(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, uint32_t alignment,
                          uint8_t flags, lir_node *pointer, lir_node *value);
lir_node *lir_build_memop3(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                           lir_node *b, lir_node *c);
// Operands a, b, c and an 8-bit boolean constant per flag; the true and the
// false constant are made once each.
lir_node *lir_build_mem198(lir_context *context, lir_block *block, uint32_t immediate, lir_node *a, lir_node *b,
                           lir_node *c, uint32_t flag1, uint32_t flag2);
lir_node *lir_build_tex162(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                           uint32_t w3, uint32_t w4, lir_node *a);
lir_node *lir_build_tex164(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                           uint32_t w4, uint32_t w5, lir_node *a, lir_node *b, lir_node *c, lir_node *d, lir_node *e);
lir_node *lir_build_texture_sample(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1,
                                   uint32_t w2, uint16_t h1, uint32_t w3, lir_node *a, lir_node *b, lir_node *c,
                                   lir_node *d, lir_node *e, lir_node *f);
lir_node *lir_build_tex166(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                           uint16_t h1, uint32_t w3, lir_node *a, lir_node *b, lir_node *c, lir_node *d, lir_node *e,
                           lir_node *f);
lir_node *lir_build_tex167(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                           uint32_t w3, lir_node *a, lir_node *b, lir_node *c, lir_node *d, lir_node *e);
lir_node *lir_build_call(lir_context *context, lir_block *block, lir_function *callee, uint32_t count,
                         lir_node *const *arguments);
// Mode 0 orders flag bit a, 1 bit b, 2 both. A tessellation control
// barrier whose patch fits in one warp is the patch barrier.
lir_node *lir_build_barrier(lir_context *context, lir_block *block, uint32_t mode, uint32_t immediate);
lir_node *lir_build_barrier169(lir_context *context, lir_block *block, uint32_t mode, uint32_t immediate);

// The descriptor-set operand of a resource access: fill as a constant on
// the GLES back end, 2 for GLSL on SPIR-V, else value.
lir_node *lir_select_resource_set_index(lir_context *context, lir_block *block, uint32_t fill, lir_node *value);

bool lir_target_has_shader_resource_tables(const lir_context *context);
bool lir_target_has_layered_rendering(const lir_target *target);
bool lir_context_uses_output_structured_buffer(const lir_context *context);
// A vertex shader without views, line workaround or noperspective outputs
// that writes no structured buffer on SPIR-V.
bool lir_context_is_plain_vertex_shader(const lir_context *context);
// The viewport transform (CMPBE_OP_VIEWPORT_TRANSFORM) is left to LLVM IR
// emission: a vertex shader without views ("gfx.vert.num_views" 0), not
// drawing lines on a GPU with hardware issue 16, without noperspective
// outputs, on the GLES back end or a GPU with MultiviewIDVS.
bool lir_context_keeps_viewport_transform(const lir_context *context);

#endif
