// Slab engine: 64 slots per slab, handed out in index order.

#include <string.h>

#include "memory/vexa_cmem_registry.h"
#include "memory/vexa_cmem_slab_engine.h"

namespace {

void cmemp_slab_fill(cmemp_slab *s)
{
    s->free_bits[0] = s->count >= 32 ? 0xffffffffu : (1u << s->count) - 1u;
    s->free_bits[1] = s->count >= 64 ? 0xffffffffu : s->count > 32 ? (1u << (s->count - 32)) - 1u : 0u;
}

void cmemp_slab_give_back(cmemp_slab *s)
{
    cmemp_slab_engine *e = s->engine;
    cmem_mem_region *header = s->header_region;
    cmemp_provider_free_region(e->memory, s->memory_region);
    cmemp_provider_free_region(e->bookkeeping, header);
}

cmemp_slab *cmemp_slab_make(cmemp_slab_engine *e)
{
    uint64_t committed = 1ull << e->log2_slab;
    cmem_mem_region *mem = cmemp_provider_alloc_region(e->memory, &committed, 1ull << e->log2_slab);
    if (mem == nullptr)
        return nullptr;
    uint64_t hc = sizeof(cmemp_slab);
    cmem_mem_region *hdr = cmemp_provider_alloc_region(e->bookkeeping, &hc, sizeof(cmemp_slab));
    if (hdr == nullptr) {
        cmemp_provider_free_region(e->memory, mem);
        return nullptr;
    }
    auto *s = static_cast<cmemp_slab *>(hdr->cpu_address);
    memset(s, 0, sizeof *s);
    uint64_t base = cmemp_mem_region_address(mem);
    uint64_t slot = 1ull << e->log2_slot;
    uint64_t x = ((base + e->offset + slot - 1) & ~(slot - 1)) - e->offset;
    if (x < base)
        x += slot;
    uint64_t room = committed > x - base ? (committed - (x - base)) >> e->log2_slot : 0;
    s->count = room < 64 ? static_cast<uint32_t>(room) : 64u;
    s->first = x;
    s->engine = e;
    s->memory_region = mem;
    s->header_region = hdr;
    if (s->count == 0) {
        cmemp_slab_give_back(s);
        return nullptr;
    }
    cmemp_slab_fill(s);
    cutils_list_push_front(&e->slabs, &s->link);
    return s;
}

} // namespace

void cmemp_slab_engine_init(cmemp_slab_engine *engine, cmem_provider *bookkeeping, cmem_provider *memory,
                            uint64_t object_size, uint64_t offset, uint64_t flags)
{
    memset(engine, 0, sizeof *engine);
    engine->bookkeeping = bookkeeping;
    engine->memory = memory;
    engine->flags = flags;
    engine->offset = offset;
    uint32_t slot = cmemp_size_log2_ceil(object_size);
    if (slot < memory->log2_granule)
        slot = memory->log2_granule;
    engine->log2_slot = slot;
    engine->log2_slab = slot + 6 > 12 ? slot + 6 : 12;
    engine->slack = (1ull << slot) - object_size;
}

uint64_t cmemp_slab_engine_alloc(cmemp_slab_engine *engine, cmemp_slab **slab)
{
    cmemp_slab *s = nullptr;
    if (engine->slabs.head != nullptr) {
        s = CMEMP_CONTAINER_OF(engine->slabs.head, cmemp_slab, link);
        if ((s->free_bits[0] | s->free_bits[1]) == 0)
            s = nullptr;
    }
    if (s == nullptr && (s = cmemp_slab_make(engine)) == nullptr) {
        *slab = nullptr;
        return 0;
    }
    uint32_t bit;
    if (s->free_bits[0] != 0) {
        bit = static_cast<uint32_t>(__builtin_ctz(s->free_bits[0]));
        s->free_bits[0] &= ~(1u << bit);
    } else {
        bit = static_cast<uint32_t>(__builtin_ctz(s->free_bits[1]));
        s->free_bits[1] &= ~(1u << bit);
        bit += 32;
    }
    s->used++;
    if ((s->free_bits[0] | s->free_bits[1]) == 0 && s->link.next != nullptr) {
        cutils_list_remove(&engine->slabs, &s->link);
        cutils_list_push_back(&engine->slabs, &s->link);
    }
    *slab = s;
    return s->first + (static_cast<uint64_t>(bit) << engine->log2_slot);
}

void cmemp_slab_engine_free(cmemp_slab *slab, uint64_t address)
{
    cmemp_slab_engine *e = slab->engine;
    slab->used--;
    if (slab->used != 0 || (e->flags & CMEM_FLAG_KEEP) != 0) {
        uint32_t bit = static_cast<uint32_t>((address - slab->first) >> e->log2_slot);
        slab->free_bits[bit >> 5] |= 1u << (bit & 31);
        if (e->slabs.head != &slab->link) {
            cutils_list_remove(&e->slabs, &slab->link);
            cutils_list_push_front(&e->slabs, &slab->link);
        }
    } else {
        cutils_list_remove(&e->slabs, &slab->link);
        cmemp_slab_give_back(slab);
    }
}

void cmemp_slab_engine_reset(cmemp_slab_engine *engine)
{
    if ((engine->flags & CMEM_FLAG_KEEP) != 0) {
        for (cutils_list_node *n = engine->slabs.head; n != nullptr; n = n->next) {
            cmemp_slab *s = CMEMP_CONTAINER_OF(n, cmemp_slab, link);
            s->used = 0;
            cmemp_slab_fill(s);
        }
        return;
    }
    cmemp_slab_engine_term(engine);
}

void cmemp_slab_engine_term(cmemp_slab_engine *engine)
{
    while (engine->slabs.head != nullptr) {
        cmemp_slab *s = CMEMP_CONTAINER_OF(cutils_list_pop_front(&engine->slabs), cmemp_slab, link);
        cmemp_slab_give_back(s);
    }
}

void cmemp_record_engine_init(cmemp_slab_engine *engine, cmem_provider *bookkeeping, uint64_t record_size,
                              uint64_t flags)
{
    cmemp_slab_engine_init(engine, bookkeeping, bookkeeping, record_size + 8, 8, flags);
}

void *cmemp_record_alloc(cmemp_slab_engine *engine)
{
    cmemp_slab *s;
    uint64_t a = cmemp_slab_engine_alloc(engine, &s);
    if (a == 0)
        return nullptr;
    *reinterpret_cast<cmemp_slab **>(a) = s;
    return reinterpret_cast<void *>(a + 8);
}

void cmemp_record_free(void *record)
{
    if (record == nullptr)
        return;
    uint64_t a = reinterpret_cast<uint64_t>(record) - 8;
    cmemp_slab_engine_free(*reinterpret_cast<cmemp_slab **>(a), a);
}
