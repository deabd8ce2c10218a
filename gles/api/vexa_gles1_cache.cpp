// The caches of generated shaders and linked programs of an OpenGL ES 1.1
// context. Each cache is a dictionary from a 32-bit hash to its entry and a
// recency list (front: least recently used) that holds every entry for the
// life of the cache; a miss reuses the front entry in place, and grows the
// cache by its size when that entry is still held elsewhere.

#include <stdlib.h>
#include <string.h>

#include "gles/api/vexa_gles1_draw.h"
#include "gles/api/vexa_gles1_state.h"

namespace {

// Finds or makes the shader entries and linked programs that a fixed-function key selects. A
// lookup goes from hash to entry and then compares the full identity. On a miss, the create or
// insert call takes an entry from glesp_victim, fills it, maps it and moves it to the back of its
// list. The three caches share these steps through a glesp_cache record that points into
// gles1_fixed_state. Entries live in slab pools and each holds a reference on them, so the pools
// outlast the last entry.
const uint32_t kFnvBasis = 0x050C5D1Fu;
const uint32_t kFnvPrime = 16777619u;

// FNV-1a over the bytes of each word, lowest byte first, so the result does not depend on the
// host's byte order. Taking h as an argument lets calls be chained over separate pieces of a key.
uint32_t glesp_fnv(uint32_t h, const uint32_t *words, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        for (uint32_t b = 0; b < 4; b++) {
            h ^= (words[i] >> (8 * b)) & 0xFFu;
            h *= kFnvPrime;
        }
    }
    return h;
}

// Truncated; negative and NaN sizes give 0, sizes beyond the range saturate.
uint32_t glesp_size_word(uint32_t bits)
{
    float size;
    memcpy(&size, &bits, sizeof(size));
    // Written as a negated comparison because NaN fails every ordering test and so lands here too.
    if (!(size > 0.0f))
        return 0;
    // The limit is 2 to the power 32; converting a float that large to uint32_t would be
    // undefined. Below it, 3.7 becomes 3.
    if (size >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(size);
}

// Relaxed order is enough for an increment, as the caller already reaches the pools through a live
// reference.
void glesp_pools_retain(gles1_cache_pools *pools)
{
    __atomic_add_fetch(&pools->refcount, 1, __ATOMIC_RELAXED);
}

void glesp_pools_release(gles1_cache_pools *pools)
{
    if (__atomic_sub_fetch(&pools->refcount, 1, __ATOMIC_ACQ_REL) == 0)
        pools->destroy(pools);
}

// The list node is embedded in the entry, so stepping back by its offset recovers the entry. The
// node must not be null.
gles1_cache_entry *glesp_entry_of(cutils_list_node *node)
{
    return reinterpret_cast<gles1_cache_entry *>(reinterpret_cast<char *>(node) -
                                                 offsetof(gles1_cache_entry, lru_node));
}

// One of the three caches as the shared steps see it.
struct glesp_cache {
    cutils_ptrdict *dict;
    cutils_list *lru;
    cmem_slab_pool *pool;
    // Points at the count in the fixed state, so growth persists although the glesp_cache itself
    // is a temporary.
    uint32_t *count;
    void (*destroy)(gles1_cache_entry *entry);
    uint64_t entry_size;
    // Tells glesp_reserve which entry type holds the pools pointer to fill in.
    bool program;
};

// Kinds of cache, in the order of the entry counts.
enum glesp_cache_kind : uint32_t { GLESP_VERTEX, GLESP_FRAGMENT, GLESP_PROGRAM };

// Each array here, and cache_entry_counts, is indexed by kind, so their order must follow the
// enum. A new kind needs an element in all of them.
glesp_cache glesp_cache_of(gles1_fixed_state *ff, glesp_cache_kind kind)
{
    cutils_ptrdict *const dicts[3] = {&ff->vertex_shader_cache, &ff->fragment_shader_cache, &ff->program_cache};
    cutils_list *const lists[3] = {&ff->vertex_shader_lru, &ff->fragment_shader_lru, &ff->program_lru};
    gles1_cache_pools *p = ff->cache_pools;
    cmem_slab_pool *const pools[3] = {&p->vertex_pool, &p->fragment_pool, &p->program_pool};
    void (*const destroys[3])(gles1_cache_entry *) = {
        gles1_vertex_cache_entry_destroy, gles1_fragment_cache_entry_destroy, gles1_program_cache_entry_destroy};
    const bool program = kind == GLESP_PROGRAM;
    return {dicts[kind],    lists[kind],
            pools[kind],    &ff->cache_entry_counts[kind],
            destroys[kind], program ? sizeof(gles1_program_entry) : sizeof(gles1_shader_entry),
            program};
}

// glesp_reserve clears entry_size bytes of a pool object, so an entry larger than its object would
// overwrite its neighbour.
static_assert(sizeof(gles1_shader_entry) <= GLES1_CACHE_FRAGMENT_ENTRY_SIZE, "fragment pool objects too small");
static_assert(sizeof(gles1_shader_entry) <= GLES1_CACHE_VERTEX_ENTRY_SIZE, "vertex pool objects too small");
static_assert(sizeof(gles1_program_entry) <= GLES1_CACHE_PROGRAM_ENTRY_SIZE, "program pool objects too small");

// New entries go to the front: they are the first to be used.
uint32_t glesp_reserve(gles1_fixed_state *ff, const glesp_cache &c, uint32_t n)
{
    // n is the wanted total, not an increment: with 4 entries and n = 8, four are made, and with n
    // = 4 none. When a slab allocation fails, the entries already made stay in the cache and are
    // counted.
    while (*c.count < n) {
        void *object = cmem_slab_alloc(c.pool);
        if (object == nullptr)
            return 2;
        // A zeroed program pointer tells gles1_program_cache_insert that there is nothing to
        // release. The zero hash does no harm either, because glesp_unmap compares the mapped
        // pointer as well as the key.
        memset(object, 0, c.entry_size);
        // The head has to be the first member of both entry types, since entries are cast to and
        // from it without an offset.
        gles1_cache_entry *head = static_cast<gles1_cache_entry *>(object);
        head->destroy = c.destroy;
        // This reference is the cache's own, so a count above 1 means someone else holds the
        // entry.
        head->refcount = 1;
        // One pool reference for each entry, given back by that entry's destroy function.
        glesp_pools_retain(ff->cache_pools);
        if (c.program)
            static_cast<gles1_program_entry *>(object)->pools = ff->cache_pools;
        else
            static_cast<gles1_shader_entry *>(object)->pools = ff->cache_pools;
        cutils_list_push_front(c.lru, &head->lru_node);
        (*c.count)++;
    }
    return 0;
}

// Drops the dictionary's mapping of `key` when it is `entry`'s.
void glesp_unmap(cutils_ptrdict *dict, uint32_t key, const void *entry)
{
    // Another entry may have been mapped under the same hash since, and its mapping must survive.
    void *value = nullptr;
    if (cutils_ptrdict_get(dict, key, &value) == 0 && value == entry)
        cutils_ptrdict_remove(dict, key, &value);
}

// The entry a miss reuses: the least recently used one, taken out of the
// dictionary, or after doubling the cache a new one when that is still held.
gles1_cache_entry *glesp_victim(gles1_fixed_state *ff, const glesp_cache &c, uint32_t (*key_of)(const void *),
                                uint32_t *status)
{
    *status = 0;
    // An empty list means that nothing was reserved beforehand, so the first miss does it.
    if (c.lru->head == nullptr && glesp_reserve(ff, c, GLES1_CACHE_PREALLOCATED) != 0) {
        *status = 2;
        return nullptr;
    }
    gles1_cache_entry *victim = glesp_entry_of(c.lru->head);
    // The acquire load pairs with the releasing decrement of a former holder, so its last use is
    // over before the entry is overwritten. Just the front entry is examined; if it is held, the
    // cache grows even when later entries are free.
    if (__atomic_load_n(&victim->refcount, __ATOMIC_ACQUIRE) <= 1) {
        glesp_unmap(c.dict, key_of(victim), victim);
        return victim;
    }
    // From 8 entries this asks for 16. The new ones are pushed to the front, so the head read
    // below is a fresh entry that was never mapped and needs no unmapping.
    if (glesp_reserve(ff, c, 2 * *c.count) != 0) {
        *status = 2;
        return nullptr;
    }
    return glesp_entry_of(c.lru->head);
}

// Gives the hash the entry was last stored under, which is why a victim is unmapped before its
// hash is replaced.
uint32_t glesp_shader_key_of(const void *entry)
{
    return static_cast<const gles1_shader_entry *>(entry)->hash;
}

uint32_t glesp_program_key_of(const void *entry)
{
    return static_cast<const gles1_program_entry *>(entry)->key;
}

void glesp_move_to_back(cutils_list *lru, gles1_cache_entry *entry)
{
    cutils_list_remove(lru, &entry->lru_node);
    cutils_list_push_back(lru, &entry->lru_node);
}

// Leaves the hash and key words in place and does not move the entry in its list. Unmapping an
// entry that is no longer mapped changes nothing.
void glesp_shader_reset(cutils_ptrdict *dict, gles1_shader_entry *entry)
{
    gles1p_free(entry->binary);
    entry->binary = nullptr;
    entry->binary_size = 0;
    glesp_unmap(dict, entry->hash, entry);
}

// Steps shared by both shader caches once the generator ran: the binary
// into the context heap, key and hash stored, mapped and most recent.
uint32_t glesp_shader_store(gles_context *ctx, const glesp_cache &c, gles1_shader_entry *e, void *binary, uint32_t size,
                            const uint32_t *key, uint32_t words, uint32_t hash)
{
    // Frees the binary the reused entry still carries before its pointer is replaced.
    glesp_shader_reset(c.dict, e);
    // An empty binary still asks for one byte, so a null result can be read as a failed
    // allocation.
    void *copy = gles1p_alloc(ctx, size != 0 ? size : 1);
    if (copy == nullptr) {
        // The generator's buffer is freed on both paths, so the caller must not touch it after
        // passing it in.
        gles1_shader_cache_free(binary);
        return 2;
    }
    memcpy(copy, binary, size);
    gles1_shader_cache_free(binary);
    e->binary = copy;
    e->binary_size = size;
    e->hash = hash;
    // Both shader kinds share this entry type but have their own key lengths, so words left from
    // an earlier use are cleared.
    memset(e->key, 0, sizeof(e->key));
    memcpy(e->key, key, words * sizeof(uint32_t));
    // If mapping fails, the entry keeps its new binary but stays where it was in the list; its
    // next reuse frees that binary through glesp_shader_reset.
    if (cutils_ptrdict_insert(c.dict, hash, e) != 0)
        return 2;
    glesp_move_to_back(c.lru, &e->head);
    return 0;
}

// A miss of either shader cache: the victim, the generated binary, stored.
uint32_t glesp_shader_create(gles_context *ctx, const glesp_cache &c, const uint32_t *key, bool vertex,
                             gles1_shader_entry **entry)
{
    uint32_t status = 0;
    gles1_cache_entry *victim = glesp_victim(gles1_get_state(ctx), c, glesp_shader_key_of, &status);
    if (victim == nullptr)
        return status;
    uint32_t size = 0;
    uint32_t inputs = 0;
    // The generator gets the malloc and free pair of this cache, which matches the free in
    // glesp_shader_store.
    void *binary = vertex ? gles1_generate_vertex_shader(key, &size, &inputs, 0, nullptr, gles1_shader_cache_malloc,
                                                         gles1_shader_cache_free)
                          : gles1_generate_fragment_shader(key, &size, 0, nullptr, gles1_shader_cache_malloc,
                                                           gles1_shader_cache_free);
    // The victim is already out of the dictionary but keeps its place in the list, so the next
    // miss can take it again.
    if (binary == nullptr)
        return 3;
    gles1_shader_entry *e = reinterpret_cast<gles1_shader_entry *>(victim);
    const uint32_t words = vertex ? GLES1_VERTEX_KEY_WORDS : GLES1_FRAGMENT_KEY_WORDS;
    const uint32_t hash = vertex ? gles1_vertex_key_hash(key) : gles1_fragment_key_hash(key);
    status = glesp_shader_store(ctx, c, e, binary, size, key, words, hash);
    if (status != 0)
        return status;
    // Set after the store succeeds. For a fragment shader inputs is still 0.
    e->input_key = static_cast<uint16_t>(inputs);
    *entry = e;
    return 0;
}

// Equal hashes do not prove equal keys, so a collision is reported as a miss.
gles1_shader_entry *glesp_shader_lookup(cutils_ptrdict *dict, uint32_t hash, const uint32_t *key,
                                        uint32_t (*equal)(const uint32_t *, const uint32_t *))
{
    void *value = nullptr;
    if (cutils_ptrdict_get(dict, hash, &value) != 0)
        return nullptr;
    gles1_shader_entry *e = static_cast<gles1_shader_entry *>(value);
    return equal(e->key, key) != 0 ? e : nullptr;
}

} // namespace

uint32_t gles1_vertex_key_hash(const uint32_t *key)
{
    return glesp_fnv(kFnvBasis, key, GLES1_VERTEX_KEY_WORDS);
}

// Hashes just what selects a shader: the point size as a whole number, words 0 and 1, and the
// combiner words of enabled units. Sizes 3.2 and 3.7 therefore hash alike.
// gles1_fragment_key_equal has to agree on what is ignored, or such keys would keep missing.
uint32_t gles1_fragment_key_hash(const uint32_t *key)
{
    const uint32_t size = glesp_size_word(key[18]);
    uint32_t h = glesp_fnv(kFnvBasis, &size, 1);
    h = glesp_fnv(h, key, 2);
    for (uint32_t u = 0; u < GLES1_TEXTURE_UNITS; u++) {
        // Each unit has two bits in key[0]. Unit 1 is tested with 0xC, and its words are key[4]
        // and key[5].
        if ((key[0] & (3u << (2 * u))) != 0)
            h = glesp_fnv(h, &key[2 + 2 * u], 2);
    }
    return h;
}

uint32_t gles1_vertex_cache_reserve(gles_context *ctx, uint32_t count)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    return glesp_reserve(ff, glesp_cache_of(ff, GLESP_VERTEX), count);
}

uint32_t gles1_fragment_cache_reserve(gles_context *ctx, uint32_t count)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    return glesp_reserve(ff, glesp_cache_of(ff, GLESP_FRAGMENT), count);
}

uint32_t gles1_program_cache_reserve(gles_context *ctx, uint32_t count)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    return glesp_reserve(ff, glesp_cache_of(ff, GLESP_PROGRAM), count);
}

// The hash is written on a miss too, so the caller has it either way.
gles1_shader_entry *gles1_vertex_cache_lookup(gles1_fixed_state *cache, const uint32_t *key, uint32_t *hash)
{
    *hash = gles1_vertex_key_hash(key);
    return glesp_shader_lookup(&cache->vertex_shader_cache, *hash, key, gles1_vertex_key_equal);
}

gles1_shader_entry *gles1_fragment_cache_lookup(gles1_fixed_state *cache, const uint32_t *key, uint32_t *hash)
{
    *hash = gles1_fragment_key_hash(key);
    return glesp_shader_lookup(&cache->fragment_shader_cache, *hash, key, gles1_fragment_key_equal);
}

// The entry must also name the same two shader entries, compared by address, so a colliding
// program key is a miss.
gles1_program_entry *gles1_program_cache_lookup(gles1_fixed_state *cache, uint32_t program_key,
                                                gles1_shader_entry *vertex, gles1_shader_entry *fragment)
{
    void *value = nullptr;
    if (cutils_ptrdict_get(&cache->program_cache, program_key, &value) != 0)
        return nullptr;
    gles1_program_entry *e = static_cast<gles1_program_entry *>(value);
    return e->vertex == vertex && e->fragment == fragment ? e : nullptr;
}

// Meant to follow a failed lookup. Returns 0, 2 when memory runs out or 3 when the generator gives
// no binary; *entry is written on success alone.
uint32_t gles1_vertex_cache_create(gles_context *ctx, const uint32_t *key, gles1_shader_entry **entry)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    return glesp_shader_create(ctx, glesp_cache_of(ff, GLESP_VERTEX), key, true, entry);
}

uint32_t gles1_fragment_cache_create(gles_context *ctx, const uint32_t *key, gles1_shader_entry **entry)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    return glesp_shader_create(ctx, glesp_cache_of(ff, GLESP_FRAGMENT), key, false, entry);
}

// On success the entry takes over the caller's reference to program, and takes none on the two
// shader entries.
gles1_program_entry *gles1_program_cache_insert(gles_context *ctx, uint32_t program_key, gles1_shader_entry *vertex,
                                                gles1_shader_entry *fragment, gles1_program *program)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    const glesp_cache c = glesp_cache_of(ff, GLESP_PROGRAM);
    uint32_t status = 0;
    gles1_cache_entry *victim = glesp_victim(ff, c, glesp_program_key_of, &status);
    if (victim == nullptr)
        return nullptr;
    gles1_program_entry *e = reinterpret_cast<gles1_program_entry *>(victim);
    if (e->program != nullptr)
        gles1_program_release(e->program);
    // Cleared before the insert that may fail; otherwise the next reuse would release the old
    // program a second time.
    e->program = nullptr;
    e->vertex = nullptr;
    e->fragment = nullptr;
    // The caller keeps the program's reference when the entry cannot map it.
    if (cutils_ptrdict_insert(c.dict, program_key, e) != 0)
        return nullptr;
    e->program = program;
    e->vertex = vertex;
    e->fragment = fragment;
    e->key = program_key;
    glesp_move_to_back(c.lru, &e->head);
    return e;
}

// Empties an entry without destroying it: it stays in the list with its reference count unchanged.
void gles1_vertex_cache_entry_reset(gles1_fixed_state *cache, gles1_shader_entry *entry)
{
    glesp_shader_reset(&cache->vertex_shader_cache, entry);
}

// The pools pointer is read first because the entry's memory is gone after cmem_slab_free. The
// pools are released last, since that may destroy the pool the entry came from. The list and
// dictionary are not touched.
void gles1_vertex_cache_entry_destroy(gles1_cache_entry *entry)
{
    gles1_shader_entry *e = reinterpret_cast<gles1_shader_entry *>(entry);
    gles1_cache_pools *pools = e->pools;
    gles1p_free(e->binary);
    cmem_slab_free(e);
    glesp_pools_release(pools);
}

// Both kinds use gles1_shader_entry, and the slab free takes just the object, so one body serves
// both pools.
void gles1_fragment_cache_entry_destroy(gles1_cache_entry *entry)
{
    gles1_vertex_cache_entry_destroy(entry);
}

void gles1_program_cache_entry_destroy(gles1_cache_entry *entry)
{
    gles1_program_entry *e = reinterpret_cast<gles1_program_entry *>(entry);
    gles1_cache_pools *pools = e->pools;
    // Null for an entry that was reserved but never filled, or whose last insert failed.
    if (e->program != nullptr)
        gles1_program_release(e->program);
    cmem_slab_free(e);
    glesp_pools_release(pools);
}

// Generator output lives on the process heap, while kept binaries come from gles1p_alloc. The two
// must not be freed with each other's function.
void *gles1_shader_cache_malloc(uint32_t size)
{
    return malloc(size);
}

void gles1_shader_cache_free(void *pointer)
{
    free(pointer);
}
