// The alloca use walkers, on explicit worklists.

#include "compiler/lir/core/vexa_lir_alloca.h"

#include <string.h>

#include "compiler/lir/core/vexa_lir_construct.h"

namespace {

// A stack of pointers that lives on the C stack until it outgrows it, then
// in a temporary pool on the given allocator.
struct lirp_worklist {
    static constexpr uint32_t INLINE = 64;
    void *inline_items[INLINE];
    void **items;
    uint32_t count;
    uint32_t capacity;
    cmpbep_allocator *allocator;
    cmpbep_pool overflow;
    bool overflow_live;
};

void lirp_worklist_init(lirp_worklist *w, cmpbep_allocator *allocator)
{
    w->items = w->inline_items;
    w->count = 0;
    w->capacity = lirp_worklist::INLINE;
    w->allocator = allocator;
    w->overflow_live = false;
}

void lirp_worklist_term(lirp_worklist *w)
{
    if (w->overflow_live)
        cmpbep_pool_destroy(&w->overflow);
}

bool lirp_worklist_push(lirp_worklist *w, void *item)
{
    if (w->count == w->capacity) {
        if (!w->overflow_live) {
            if (!cmpbep_pool_init(&w->overflow, 0, w->allocator))
                return false;
            w->overflow_live = true;
        }
        // Old arrays stay in the pool until the walk ends.
        auto **grown = static_cast<void **>(cmpbep_pool_alloc(&w->overflow, 2ull * w->capacity * sizeof(void *)));
        if (grown == nullptr)
            return false;
        memcpy(grown, w->items, w->count * sizeof(void *));
        w->items = grown;
        w->capacity *= 2;
    }
    w->items[w->count++] = item;
    return true;
}

// Pushes the uses of node so that the newest comes off first.
bool lirp_push_uses(lirp_worklist *w, const lir_node *node)
{
    uint32_t first = w->count;
    for (lir_use *u = lir_node_first_use(node); u != nullptr; u = lir_use_next_out(u))
        if (!lirp_worklist_push(w, u))
            return false;
    for (uint32_t i = first, j = w->count; i + 1 < j; i++, j--) {
        void *t = w->items[i];
        w->items[i] = w->items[j - 1];
        w->items[j - 1] = t;
    }
    return true;
}

// One use; ADD users push their own uses.
bool lirp_classify(lir_alloca_use_info *info, lirp_worklist *w, lir_node *user, uint32_t index)
{
    switch (user->opcode) {
    case CMPBE_OP_LOAD:
        return cmpbep_ptr_set_insert(&info->loads, user) && cmpbep_ptr_set_insert(&info->load_blocks, user->block);
    case CMPBE_OP_STORE:
        if (index != 0) {
            info->escaped = 1;
            return true;
        }
        return cmpbep_ptr_set_insert(&info->stores, user) && cmpbep_ptr_set_insert(&info->store_blocks, user->block);
    case CMPBE_OP_ADD:
        return lirp_push_uses(w, user);
    default:
        info->escaped = 1;
        return true;
    }
}

} // namespace

void lir_alloca_use_info_init(lir_alloca_use_info *info, cmpbep_pool *pool, void *owner)
{
    info->owner = owner;
    cmpbep_ptr_set_init(&info->stores, pool);
    cmpbep_ptr_set_init(&info->loads, pool);
    cmpbep_ptr_set_init(&info->store_blocks, pool);
    cmpbep_ptr_set_init(&info->load_blocks, pool);
    info->escaped = 0;
    info->pool = pool;
}

bool lir_alloca_classify_use(lir_alloca_use_info *info, void *, lir_node *user, uint32_t index)
{
    lirp_worklist w;
    lirp_worklist_init(&w, cmpbep_pool_get_allocator(info->pool));
    bool ok = lirp_classify(info, &w, user, index);
    while (ok && w.count > 0) {
        auto *use = static_cast<lir_use *>(w.items[--w.count]);
        ok = lirp_classify(info, &w, lir_use_target(use), use->incoming != 0 ? UINT32_MAX : use->index);
    }
    lirp_worklist_term(&w);
    return ok;
}

bool lir_pointer_chain_retype(lir_context *context, lir_node *node, lir_type pointer_type)
{
    const lir_type offset64 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1);
    lirp_worklist w;
    lirp_worklist_init(&w, cmpbep_pool_get_allocator(context->pool));
    bool ok = true;
    for (lir_node *n = node; ok && n != nullptr;
         n = w.count > 0 ? lir_use_target(static_cast<lir_use *>(w.items[--w.count])) : nullptr) {
        if (n->opcode != CMPBE_OP_SYMBOL_ADDRESS && n->opcode != CMPBE_OP_ADD)
            continue;
        n->type = pointer_type;
        const lir_use *offset = n->opcode == CMPBE_OP_ADD ? lir_node_get_operand_edge(n, 1) : nullptr;
        if (offset != nullptr && lir_type_get_element_size(lir_use_source(offset)->type) <= LIR_SIZE_CLASS_32) {
            lir_node *wide = lir_node_new_unary(context, n->block, CMPBE_OP_ZEXT, offset64, lir_use_source(offset));
            if (wide == nullptr) {
                ok = false;
                break;
            }
            lir_node_set_operand(n, 1, wide);
        }
        ok = lirp_push_uses(&w, n);
    }
    lirp_worklist_term(&w);
    return ok;
}
