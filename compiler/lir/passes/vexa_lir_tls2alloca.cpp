// Gives each function a private alloca for every module variable of the
// private address space it addresses, so that mem2reg can promote it.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// Walks the blocks of the function once, grouping the nodes that take a private variable's address
// by symbol and making one alloca the first time a symbol is met. After the walk, a second loop
// turns the uses of each grouped node into uses of its symbol's alloca. The dictionary, records
// and sets come from the pass's scratch pool. The result is 1 on success or when there is no entry
// block to work on, and 0 when a step fails.
constexpr uint32_t lirp_private_space = 5;

struct lirp_private_var {
    lir_node *alloca_node;
    // The symbol-address nodes that name the variable.
    cmpbep_ptr_set addresses;
};

bool lirp_is_private_address(const lir_node *n)
{
    return n->opcode == CMPBE_OP_SYMBOL_ADDRESS && lir_type_get_kind(n->type) == LIR_TYPE_KIND_POINTER &&
           lir_type_get_address_space(n->type) == lirp_private_space && n->payload.symbol != nullptr;
}

// The alloca heads the entry block, so that it comes before every use there.
lir_node *lirp_new_private_alloca(lir_pass_state *state, lir_function *function, const lir_node *address)
{
    lir_block *entry = function->cfg->entry;
    const lir_symbol *symbol = address->payload.symbol;
    lir_type type = lir_type_make_pointer(lir_type_get_element_size(address->type), lirp_private_space);
    lir_node *first = entry->first_node;
    // Phis have to stay at the head of a block, so the alloca goes before the first node that is
    // not one.
    while (first != nullptr && first->opcode == CMPBE_OP_PHI)
        first = first->next;
    lir_node *a = lir_node_new_alloca(state->context, entry, type, symbol->size, symbol->alignment);
    // If the entry block holds nothing but phis, the alloca stays where lir_node_new_alloca put
    // it.
    if (a != nullptr && first != nullptr)
        lir_node_move_before(first, a);
    return a;
}

} // namespace

int lir_pass_tls2alloca(lir_pass_state *state)
{
    lir_function *function = state->function;
    if (function->cfg == nullptr || function->cfg->entry == nullptr)
        return 1;
    cutils_ptrdict *vars = cmpbep_ptrdict_new(state->scratch_pool);
    if (vars == nullptr)
        return 0;
    lir_block_iter iter;
    lir_function_blocks_list_begin(function, &iter);
    for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter)) {
        for (lir_node *n = b->first_node; n != nullptr; n = n->next) {
            if (!lirp_is_private_address(n))
                continue;
            // Keying by symbol gives all address nodes of a variable the same storage; with one
            // alloca per node, a store through one would not reach a load through another.
            const uintptr_t key = reinterpret_cast<uintptr_t>(n->payload.symbol);
            void *found = nullptr;
            lirp_private_var *var;
            if (cutils_ptrdict_get(vars, key, &found) == 0) {
                var = static_cast<lirp_private_var *>(found);
            } else {
                var = static_cast<lirp_private_var *>(cmpbep_pool_alloc(state->scratch_pool, sizeof(*var)));
                if (var == nullptr)
                    return 0;
                cmpbep_ptr_set_init(&var->addresses, state->scratch_pool);
                // Since n is no phi, an alloca added to the block being walked lands before n, and
                // the loop does not meet it.
                var->alloca_node = lirp_new_private_alloca(state, function, n);
                if (var->alloca_node == nullptr || cutils_ptrdict_insert(vars, key, var) != 0)
                    return 0;
            }
            if (!cmpbep_ptr_set_insert(&var->addresses, n))
                return 0;
        }
    }
    // Uses change only after the walk, so a failure above leaves them as they were. The address
    // nodes themselves stay in their blocks.
    cutils_ptrdict_iter it;
    cutils_ptrdict_iter_init(&it, vars);
    uintptr_t key = 0;
    void *value = nullptr;
    while (cutils_ptrdict_iter_next(&it, &key, &value) == 0) {
        auto *var = static_cast<lirp_private_var *>(value);
        cmpbep_ptr_set_iter members;
        cmpbep_ptr_set_iter_init(&members, &var->addresses);
        for (void *p = cmpbep_ptr_set_iter_next(&members); p != nullptr; p = cmpbep_ptr_set_iter_next(&members))
            lir_node_replace_uses(static_cast<lir_node *>(p), var->alloca_node);
    }
    return 1;
}
