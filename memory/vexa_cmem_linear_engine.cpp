// Linear engine: frames of bump-allocated chunks, recycled by size and age.

#include <string.h>

#include "memory/vexa_cmem_pool_engines.h"
#include "memory/vexa_cmem_registry.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

cmemp_linear_chunk *cmemp_linear_of(cutils_list_node *n)
{
    return CMEMP_CONTAINER_OF(n, cmemp_linear_chunk, link);
}

uint64_t cmemp_linear_bump(cmemp_linear_chunk *c, uint64_t n, uint64_t align)
{
    return cmemp_bump(c->base, &c->used, c->size, n, align);
}

// Recycle mutex held.
void cmemp_linear_give_back(cmemp_linear_engine *e, cmemp_linear_chunk *c)
{
    cmemp_provider_free_region(e->provider, c->region);
    osup_mutex_lock(&e->record_mutex);
    cmemp_record_free(c);
    osup_mutex_unlock(&e->record_mutex);
}

// Recycle mutex held: every chunk of `view` to the recycle list or back.
void cmemp_linear_retire(cmemp_linear_engine *e, cmem_linear_view *view)
{
    bool keep = (e->flags & CMEM_FLAG_KEEP) != 0;
    while (view->chunks.head != nullptr) {
        cmemp_linear_chunk *c = cmemp_linear_of(cutils_list_pop_front(&view->chunks));
        if (keep) {
            c->generation = e->generation;
            cutils_list_push_front(&e->recycle, &c->link);
        } else {
            cmemp_linear_give_back(e, c);
        }
    }
    view->total = 0;
}

} // namespace

uint32_t cmemp_linear_engine_init(cmemp_linear_engine *engine, cmem_provider *bookkeeping, cmem_provider *memory,
                                  uint32_t log2_min_chunk_size, uint64_t flags, cmem_linear_view **view)
{
    memset(engine, 0, sizeof *engine);
    if (pthread_mutex_init(&engine->recycle_mutex, nullptr) != 0)
        return VEXA_STATUS_EXECUTION_FAILED;
    if (pthread_mutex_init(&engine->record_mutex, nullptr) != 0) {
        pthread_mutex_destroy(&engine->recycle_mutex);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    engine->mutexes = 1;
    engine->provider = memory;
    engine->flags = flags;
    engine->log2_min_chunk_size = log2_min_chunk_size < 62 ? log2_min_chunk_size : 62;
    engine->generation = 1;
    engine->current = &engine->frame;
    cmemp_record_engine_init(&engine->records, bookkeeping, sizeof(cmemp_linear_chunk), flags);
    *view = engine->current;
    return VEXA_STATUS_SUCCESS;
}

uint64_t cmemp_linear_engine_alloc(cmemp_linear_engine *e, uint64_t n, uint32_t log2_align)
{
    if (log2_align > 48 || n > (1ull << 61))
        return 0;
    uint64_t align = 1ull << log2_align;
    cmem_linear_view *view = e->current;
    if (view->chunks.head != nullptr) {
        uint64_t at = cmemp_linear_bump(cmemp_linear_of(view->chunks.head), n, align);
        if (at != 0)
            return at;
    }
    cmemp_linear_chunk *c = cmemp_linear_acquire_chunk(e, n, log2_align);
    return c != nullptr ? cmemp_linear_bump(c, n, align) : 0;
}

cmemp_linear_chunk *cmemp_linear_acquire_chunk(cmemp_linear_engine *e, uint64_t n, uint32_t log2_align)
{
    uint64_t r = n + (1ull << log2_align) - 1;
    uint64_t min = 1ull << e->log2_min_chunk_size;
    if (r < min)
        r = min;

    osup_mutex_lock(&e->recycle_mutex);
    cmemp_linear_chunk *best = nullptr;
    cmemp_linear_chunk *stale = nullptr;
    bool seen_fit = false;
    for (cutils_list_node *node = e->recycle.head; node != nullptr; node = node->next) {
        cmemp_linear_chunk *c = cmemp_linear_of(node);
        bool fits = c->size >= r;
        if (e->generation - c->generation > CMEMP_LINEAR_STALE_GENERATIONS && (!seen_fit || !fits))
            stale = c;
        if (fits && (best == nullptr || c->size < best->size))
            best = c;
        seen_fit = seen_fit || fits;
    }
    // Reuse only a chunk the request fills at least half of.
    cmemp_linear_chunk *c = nullptr;
    if (best != nullptr && r >= best->size - best->size / 2) {
        c = best;
        cutils_list_remove(&e->recycle, &c->link);
        c->used = 0;
    }
    if (stale != nullptr && stale != c) {
        cutils_list_remove(&e->recycle, &stale->link);
        cmemp_linear_give_back(e, stale);
    }

    if (c == nullptr) {
        uint64_t committed = r;
        cmem_mem_region *region = cmemp_provider_alloc_region(e->provider, &committed, r);
        if (region != nullptr) {
            osup_mutex_lock(&e->record_mutex);
            c = static_cast<cmemp_linear_chunk *>(cmemp_record_alloc(&e->records));
            osup_mutex_unlock(&e->record_mutex);
            if (c == nullptr) {
                cmemp_provider_free_region(e->provider, region);
            } else {
                memset(c, 0, sizeof *c);
                c->engine = e;
                c->region = region;
                c->base = cmemp_mem_region_address(region);
                c->size = committed;
            }
        }
    }
    if (c != nullptr) {
        cutils_list_push_front(&e->current->chunks, &c->link);
        e->current->total += c->size;
    }
    osup_mutex_unlock(&e->recycle_mutex);
    return c;
}

void cmemp_linear_new_frame(cmemp_linear_engine *e, cmem_linear_view **view)
{
    osup_mutex_lock(&e->recycle_mutex);
    // A CPU frame is done with once its producer starts the next one, so
    // frames retire at once instead of waiting on a list.
    cmemp_linear_retire(e, e->current);
    e->generation++;
    *view = e->current;
    osup_mutex_unlock(&e->recycle_mutex);
}

void cmemp_linear_engine_term(cmemp_linear_engine *e)
{
    if (!e->mutexes)
        return;
    osup_mutex_lock(&e->recycle_mutex);
    while (e->current->chunks.head != nullptr)
        cmemp_provider_free_region(e->provider, cmemp_linear_of(cutils_list_pop_front(&e->current->chunks))->region);
    while (e->recycle.head != nullptr)
        cmemp_provider_free_region(e->provider, cmemp_linear_of(cutils_list_pop_front(&e->recycle))->region);
    e->current->total = 0;
    osup_mutex_unlock(&e->recycle_mutex);
    cmemp_slab_engine_term(&e->records);
    pthread_mutex_destroy(&e->record_mutex);
    pthread_mutex_destroy(&e->recycle_mutex);
    e->mutexes = 0;
}
