#ifndef VEXA_LIR_CONSTRUCT_H
#define VEXA_LIR_CONSTRUCT_H

// Typed node constructors: lir_node_new with the opcode, type and payload
// filled in, then the operand edges in index order, so that the node ends
// up after the latest of its operands in its block. A NULL operand adds no
// edge. They neither pin nor order a node: the side-effect builders do. On
// NULL a half-built node stays in the block and on the unused list for the
// next sweep.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// Before late expansion an undef is made like any other node; after it,
// an undef of a type with a kind is a zero constant of that type instead.
lir_node *lir_node_new_unchained(lir_context *context, lir_block *block, uint32_t opcode, lir_type type);
lir_node *lir_node_new_unary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a);
lir_node *lir_node_new_binary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                              lir_node *b);
lir_node *lir_node_new_ternary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                               lir_node *b, lir_node *c);
lir_node *lir_node_new_quaternary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                                  lir_node *b, lir_node *c, lir_node *d);
lir_node *lir_node_new_quinary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                               lir_node *b, lir_node *c, lir_node *d, lir_node *e);
lir_node *lir_node_new_senary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                              lir_node *b, lir_node *c, lir_node *d, lir_node *e, lir_node *f);
lir_node *lir_node_new_septenary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                                 lir_node *b, lir_node *c, lir_node *d, lir_node *e, lir_node *f, lir_node *g);
lir_node *lir_node_new_octonary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                                lir_node *b, lir_node *c, lir_node *d, lir_node *e, lir_node *f, lir_node *g,
                                lir_node *h);
lir_node *lir_node_new_nonary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                              lir_node *b, lir_node *c, lir_node *d, lir_node *e, lir_node *f, lir_node *g, lir_node *h,
                              lir_node *i);
// The immediate is payload word w0.
lir_node *lir_node_new_unary_imm(lir_context *context, lir_block *block, uint32_t opcode, lir_type type,
                                 uint32_t immediate, lir_node *a);
lir_node *lir_node_new_binary_imm(lir_context *context, lir_block *block, uint32_t opcode, lir_type type,
                                  uint32_t immediate, lir_node *a, lir_node *b);
lir_node *lir_node_new_unary_imm2(lir_context *context, lir_block *block, uint32_t opcode, lir_type type,
                                  uint32_t immediate, lir_node *a);
lir_node *lir_node_new_binary_imm2(lir_context *context, lir_block *block, uint32_t opcode, lir_type type,
                                   uint32_t immediate, lir_node *a, lir_node *b);

// Recorded in the function's alloca set; NULL when that fails.
lir_node *lir_node_new_alloca(lir_context *context, lir_block *block, lir_type type, uint64_t size, uint32_t alignment);
lir_node *lir_node_new_symbol_address(lir_context *context, lir_block *block, lir_type type, lir_symbol *symbol);
lir_node *lir_node_new_symbol_pointer(lir_context *context, lir_block *block, lir_type type, lir_symbol *symbol);
lir_node *lir_node_new_symbol_int_ref(lir_context *context, lir_block *block, lir_type type, lir_symbol *symbol);
// Type word 0; the low bits of the flags go to bits 0 and 1 of the flags
// byte after the immediate.
lir_node *lir_node_new_void_imm(lir_block *block, uint32_t opcode, uint32_t immediate, uint32_t flag0, uint32_t flag1);
// The memory copy: type word 0, the alignment in w0.
lir_node *lir_node_new_mem198(lir_context *context, lir_block *block, uint32_t immediate, lir_node *a, lir_node *b,
                              lir_node *c, lir_node *d, lir_node *e);

// Texture operations: payload words w0 to w5, h0 and h1 the halves of w4,
// h2 the 16-bit field after w5.
lir_node *lir_node_new_tex162(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1,
                              uint32_t w2, uint32_t w3, uint32_t w4, lir_node *a);
lir_node *lir_node_new_tex163(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1,
                              uint32_t w2, uint32_t w4, uint32_t w5, uint16_t h2, lir_node *a, lir_node *b, lir_node *c,
                              lir_node *d);
lir_node *lir_node_new_tex164(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1,
                              uint32_t w2, uint32_t w4, uint32_t w5, lir_node *a, lir_node *b, lir_node *c, lir_node *d,
                              lir_node *e);
lir_node *lir_node_new_tex165(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1,
                              uint32_t w2, uint16_t h1, uint32_t w3, lir_node *a, lir_node *b, lir_node *c, lir_node *d,
                              lir_node *e, lir_node *f);
lir_node *lir_node_new_tex166(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1,
                              uint32_t w2, uint16_t h1, uint32_t w3, lir_node *a, lir_node *b, lir_node *c, lir_node *d,
                              lir_node *e, lir_node *f);
lir_node *lir_node_new_tex167(lir_context *context, lir_block *block, lir_type type, uint32_t w0, uint32_t w1,
                              uint32_t w2, uint32_t w3, lir_node *a, lir_node *b, lir_node *c, lir_node *d,
                              lir_node *e);
inline uint16_t lir_node_tex_h0(const lir_node *node)
{
    return static_cast<uint16_t>(node->payload.tex.w[4]);
}
inline uint16_t lir_node_tex_h1(const lir_node *node)
{
    return static_cast<uint16_t>(node->payload.tex.w[4] >> 16);
}

// Value lists without a type of their own: operands 0..count-1 from the
// array, none when it is NULL.
lir_node *lir_node_new_op227(lir_context *context, lir_block *block, uint32_t count, lir_node *const *values);
lir_node *lir_node_new_op228(lir_context *context, lir_block *block, uint32_t count, lir_node *const *values);
// A three-lane 32-bit integer node of the opcode; asked for a scalar 32-bit
// integer, lane 0 of it through a swizzle.
lir_node *lir_node_new_ivec3(lir_context *context, lir_block *block, uint32_t opcode, lir_type requested);

// The whole flags byte after the immediate.
void lir_node_set_flags_byte(lir_node *node, uint8_t flags);

#endif
