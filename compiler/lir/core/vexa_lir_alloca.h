#ifndef VEXA_LIR_ALLOCA_H
#define VEXA_LIR_ALLOCA_H

// Walks over the uses of a stack allocation's address: which loads and
// stores go through it, following address arithmetic, and whether the
// address escapes; and the retyping of a whole address chain when it moves
// to a symbol. Both keep their own worklist, so chains of any depth are
// safe, and visit uses newest first.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

struct lir_alloca_use_info {
    // The caller's; the walk neither reads nor writes it.
    void *owner;
    cmpbep_ptr_set stores;
    cmpbep_ptr_set loads;
    cmpbep_ptr_set store_blocks;
    cmpbep_ptr_set load_blocks;
    uint8_t escaped;
    // The pool the sets were set up on; the walk's worklist grows from its
    // allocator.
    cmpbep_pool *pool;
};

// Empty sets on the pool, not escaped.
void lir_alloca_use_info_init(lir_alloca_use_info *info, cmpbep_pool *pool, void *owner);
// Classifies the use of the address as operand index of user: loads, stores
// through it, additions followed to their uses; anything else, and a store
// of the address itself, lets it escape. passthrough is not looked at.
// false only when memory runs out.
bool lir_alloca_classify_use(lir_alloca_use_info *info, void *passthrough, lir_node *user, uint32_t index);
// Gives node and every symbol address and addition reached through its
// uses the pointer type; 32-bit offsets of additions are zero-extended to
// 64 bits. Other users end the walk on their branch.
bool lir_pointer_chain_retype(lir_context *context, lir_node *node, lir_type pointer_type);

#endif
