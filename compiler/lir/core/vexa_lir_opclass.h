#ifndef VEXA_LIR_OPCLASS_H
#define VEXA_LIR_OPCLASS_H

// The classes of operation codes that passes, the evaluator and the node
// operations test. Each predicate looks only at the node's opcode, except
// where said; these and the side-effect test of the builders are the only
// places that read codes as sets.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

bool lir_op_is_comparison(const lir_node *node);
bool lir_op_is_conversion(const lir_node *node);
// The conversions whose immediate matters (34, 37 and the rounding ones);
// takes the code itself.
bool lir_op_conversion_uses_imm(uint32_t opcode);
bool lir_op_is_texture(const lir_node *node);
bool lir_op_is_memory_access(const lir_node *node);
bool lir_op_reads_memory(const lir_node *node);
// The atomics both read and write.
bool lir_op_writes_memory(const lir_node *node);
// Reads that dead-code removal may drop when unused.
bool lir_op_is_removable_read(const lir_node *node);
bool lir_op_is_tile_read(const lir_node *node);
bool lir_op_is_tile_write(const lir_node *node);
bool lir_op_is_simple_read(const lir_node *node);
bool lir_op_is_mem184_or_mem192_family(const lir_node *node);
bool lir_op_is_mem192_family(const lir_node *node);
// Atomics and the U load and store; *is_atomic (when given) tells the
// atomics apart.
bool lir_op_is_atomic_or_load_store_u(const lir_node *node, bool *is_atomic);
// Atomics and resource writes; a store or U store only through a pointer
// (operand 0) into address space 6 or 7.
bool lir_node_has_memory_side_effect(const lir_node *node);
// The arithmetic passes may look through: 0 to 15 without the target forms
// 2, 6 and 10.
bool lir_op_is_basic_arith(const lir_node *node);
// false for operations whose effect stays even when a pinned node is
// otherwise dead.
bool lir_op_effect_is_removable(const lir_node *node);
// A pinned node of any other operation may move to another block with its
// neighbours in the side-effect order: false for the same operations.
bool lir_op_is_relocatable(const lir_node *node);
// Result lane i depends only on lane i of the operands, so the operation can
// be rebuilt on single lanes; false above 235.
bool lir_op_is_lanewise(const lir_node *node);

#endif
