#ifndef VEXA_LIR_GEN_MEMORY_H
#define VEXA_LIR_GEN_MEMORY_H

// The built-ins that touch memory or the tile buffer: buffer, shared and
// image atomics, atomic counters, barriers, the explicit loads and stores,
// the tile-buffer reads, and the image functions with the packing of their
// coordinates. Every node that writes memory passes the helper-invocation
// guard (vexa_lir_gen_guard.h). NULL when the pool is exhausted, nodes
// already made left in place. lir_gen_memory_builtin, lir_gen_image_atomic
// and lir_gen_local_storage_read are declared in vexa_lir_gen.h.

#include <stdint.h>

#include "compiler/lir/gen/vexa_lir_gen.h"

// ---- atomics ----

// The atomic node of the opcode, or what the guard put in its place.
lir_node *lir_gen_atomic_unary(lir_context *context, lir_block *block, lir_type type, uint32_t opcode, lir_node *a);
lir_node *lir_gen_atomic_binary(lir_context *context, lir_block *block, lir_type type, uint32_t opcode, lir_node *a,
                                lir_node *b);
lir_node *lir_gen_atomic_ternary(lir_context *context, lir_block *block, lir_type type, uint32_t opcode, lir_node *a,
                                 lir_node *b, lir_node *c);
// atomicCounter (CMPBE_OP_ATOMIC_OR with 0, unguarded),
// atomicCounterDecrement (CMPBE_OP_ATOMIC_DEC, the new value) or
// atomicCounterIncrement (CMPBE_OP_ATOMIC_INC, the old value) on the
// counter: its binding's 8-byte entry plus its offset plus the element
// offset waiting in *pending_index, which is consumed.
lir_node *lir_gen_atomic_counter(lir_context *context, lir_block *block, const essl_node *node,
                                 const essl_symbol *declaration, lir_node **pending_index, uint32_t opcode);

// ---- raw 32-bit memory ----

// address (bit-cast to a raw pointer) plus offset (sign-extended to 64 bits
// when narrower); loads and stores with alignment 1, the stores not guarded.
lir_node *lir_gen_load32(lir_context *context, lir_block *block, lir_type result, lir_node *address, lir_node *offset);
lir_node *lir_gen_load32_base(lir_context *context, lir_block *block, lir_type result, lir_node *address);
lir_node *lir_gen_store32(lir_context *context, lir_block *block, lir_node *address, lir_node *offset, lir_node *value);
lir_node *lir_gen_store32_base(lir_context *context, lir_block *block, lir_node *address, lir_node *value);

// ---- the tile buffer ----

// tileBufferRead*QOR and all_samples_equal by the call's built-in id, over
// its first two or one operands.
lir_node *lir_gen_tile_buffer_read(lir_context *context, lir_block *block, const essl_node *node,
                                   lir_node *const *operands);
lir_node *lir_gen_all_samples_equal(lir_context *context, lir_block *block, const essl_node *node,
                                    lir_node *const *operands);
// The value written to the tile in the write descriptor's format and read
// back in the read descriptor's, as result.
lir_node *lir_gen_store_load_convert(lir_context *context, lir_block *block, lir_type result, lir_node *write_word,
                                     lir_node *read_word, lir_node *value);

// ---- images ----

// The scalar operand of the image memory nodes: lanes narrowed to 16 bits,
// (x) or (x, y) in a 32-bit word, three lanes or a layered image's in a
// 64-bit word (the layer in lane 2, or lane 3 with resource tables), four
// lanes in a 64-bit word.
lir_node *lir_gen_image_coords(lir_context *context, lir_block *block, lir_node *coordinates, bool layered);
// The image's sizes (the driver's sizes minus one, plus one) as result;
// set_index NULL for none.
lir_node *lir_gen_image_size(lir_context *context, lir_type result, lir_block *block, lir_node *image,
                             lir_node *set_index, uint32_t dimensions, bool is_array);
lir_node *lir_gen_image_load(lir_context *context, lir_type result, bool is_signed, bool layered, lir_block *block,
                             lir_node *image, lir_node *coordinates);
// The guarded store; integer data widened to 32-bit lanes first.
lir_node *lir_gen_image_store(lir_context *context, lir_type data_type, bool is_signed, bool layered, lir_block *block,
                              lir_node *image, lir_node *coordinates, lir_node *data);

#endif
