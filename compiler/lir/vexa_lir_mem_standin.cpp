// Stand-in for the address analysis of the LIR passes: an addition of a
// constant is base plus offset, an addition of anything else base plus
// index, any other address its own base at offset 0; the canonical form of
// an address is the address itself.

#include "compiler/lir/vexa_lir_const.h"
#include "compiler/lir/vexa_lir_mem.h"

void lir_mem_decompose_address(lir_node *address, lir_node **base, lir_node **index, int64_t *offset)
{
    *base = address;
    *index = nullptr;
    *offset = 0;
    if (address == nullptr || address->opcode != CMPBE_OP_ADD || lir_node_num_operands(address) != 2)
        return;
    lir_node *left = lir_node_get_operand(address, 0);
    lir_node *right = lir_node_get_operand(address, 1);
    *base = left;
    if (right->opcode == CMPBE_OP_CONSTANT && lir_type_get_vector_width(right->type) == 1)
        *offset = lir_const_get_lane_int(right, 0);
    else
        *index = right;
}

lir_node *lir_mem_canonical_address(lir_context *, lir_node *address, uint32_t, uint32_t)
{
    return address;
}
