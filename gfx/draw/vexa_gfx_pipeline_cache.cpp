// The pipeline pool, the pipeline key with its hash, and the per-program
// dictionaries that find a pipeline by its key.

#include "gfx/draw/vexa_gfx_pipeline_cache.h"

#include <string.h>

#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Finds the pipeline entry that matches a draw's state, or hands out a fresh one. Building a key
// fills the caller's record and returns a 64-bit hash; the lookup takes that hash to the program's
// dictionary, walks the chain it finds there and compares whole keys, so a hash collision costs
// time but not correctness. On a miss the next pool entry joins the chain. The pool owns the
// entries, while dictionaries and chain links hold plain pointers to them, so a dictionary must
// not be searched after its pool is terminated.
constexpr uint64_t GFXP_GROUP_SEED = 0xB2A6BAB855ull;
// Added once per pair, so three colours, which make two pairs, add it twice.
constexpr uint64_t GFXP_PAIR_SEED = 0xA82473805ull;
constexpr uint64_t GFXP_KEY_SEED = 0x3F0DAB501Eull;
constexpr uint64_t GFXP_FOLD = 17;

// Where each state record goes in the key, by group bit 0x02 << i.
struct gfxp_group_place {
    uint32_t offset;
    uint32_t size;
    bool extra_round;
};

// Rows follow the dirty bits, not the key's layout: row 0 is GFX_GROUP_STATE_A at key offset 122,
// row 2 is state_c at offset 26. Reordering them would copy records into the wrong fields.
const gfxp_group_place gfxp_groups[GFX_GROUP_STATE_RECORDS] = {
    {offsetof(gfx_pipeline_key, state_a), sizeof(gfx_pipeline_key::state_a), true},
    {offsetof(gfx_pipeline_key, state_b), sizeof(gfx_pipeline_key::state_b), true},
    {offsetof(gfx_pipeline_key, state_c), sizeof(gfx_pipeline_key::state_c), false},
    {offsetof(gfx_pipeline_key, state_d), sizeof(gfx_pipeline_key::state_d), false},
    {offsetof(gfx_pipeline_key, state_e), sizeof(gfx_pipeline_key::state_e), false},
};

// Runs the held references' callbacks before freeing the entry, because the list of them lies
// inside it. An entry fresh from the zero fill has ref_count 0 and passes through unharmed.
void gfxp_entry_release(gfx_pipeline_pool *pool, gfx_pipeline_entry *entry)
{
    for (uint32_t i = 0; i < entry->ref_count; i++) {
        if (entry->refs[i].release != nullptr)
            entry->refs[i].release(entry->refs[i].object);
    }
    gfx_draw_blend_state_term(&entry->blend);
    gfx_host_free(&pool->allocator, entry);
}

bool gfxp_is_integer(uint16_t format)
{
    const cobj_gpu_format_desc *desc = cobj_gpu_format_get_desc(format);
    return desc != nullptr && (desc->flags & COBJ_GPU_FORMAT_INTEGER) != 0;
}

} // namespace

uint64_t gfxp_pipeline_group_hash(const uint8_t *bytes, uint32_t size, bool extra_round)
{
    uint64_t h = 0;
    for (uint32_t at = 0; at < size; at += 8) {
        uint64_t word = 0;
        // The last word may be short and is padded with zeros: 12 bytes fold as (w0 * 17 + seed) *
        // 17 + w1, where w1 has four real bytes.
        memcpy(&word, bytes + at, size - at < 8 ? size - at : 8);
        h = at == 0 ? word * GFXP_FOLD + GFXP_GROUP_SEED : h * GFXP_FOLD + word;
    }
    return extra_round ? h * GFXP_FOLD : h;
}

uint32_t gfx_pipeline_pool_init(gfx_pipeline_pool *pool, gfx_backend_context *context, uint8_t flag)
{
    // Clearing first lets the terminate call below cope with a pool that is only partly filled.
    memset(pool, 0, sizeof *pool);
    pool->allocator = context->host_allocator;
    pool->device = context->device;
    pool->flag = flag;
    for (uint32_t i = 0; i < GFX_PIPELINE_POOL_STEP; i++) {
        if (gfx_pipeline_pool_new_entry(pool) == nullptr) {
            gfx_pipeline_pool_term(pool);
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
        }
    }
    return 0;
}

void gfx_pipeline_pool_term(gfx_pipeline_pool *pool)
{
    for (uint32_t i = 0; i < pool->count; i++)
        gfxp_entry_release(pool, pool->entries[i]);
    if (pool->entries != nullptr)
        gfx_host_free(&pool->allocator, pool->entries);
    pool->entries = nullptr;
    pool->count = pool->capacity = pool->next_free = 0;
}

gfx_pipeline_entry *gfx_pipeline_pool_new_entry(gfx_pipeline_pool *pool)
{
    auto *entry = static_cast<gfx_pipeline_entry *>(gfx_host_alloc(&pool->allocator, sizeof(gfx_pipeline_entry), 8));
    if (entry == nullptr)
        return nullptr;
    memset(static_cast<void *>(entry), 0, sizeof *entry);
    gfx_draw_blend_state_init(&entry->blend, pool->device, pool->flag != 0);
    if (pool->count == pool->capacity) {
        // Grows by a fixed 1024 slots. Just the pointer array moves; the entries stay where they
        // are, so pointers in dictionaries and chains survive growth.
        const uint32_t capacity = pool->capacity + GFX_PIPELINE_POOL_STEP;
        auto *entries = static_cast<gfx_pipeline_entry **>(
            gfx_host_alloc(&pool->allocator, uint64_t(capacity) * sizeof(gfx_pipeline_entry *), 8));
        if (entries == nullptr) {
            // The old array is still in place here, so the pool stays usable after a failed
            // growth.
            gfxp_entry_release(pool, entry);
            return nullptr;
        }
        if (pool->count != 0)
            memcpy(static_cast<void *>(entries), pool->entries, pool->count * sizeof(gfx_pipeline_entry *));
        if (pool->entries != nullptr)
            gfx_host_free(&pool->allocator, pool->entries);
        pool->entries = entries;
        pool->capacity = capacity;
    }
    pool->entries[pool->count++] = entry;
    return entry;
}

// When this returns false the object was not stored and its callback will not run from here, so
// the reference stays with the caller.
bool gfx_pipeline_entry_hold(gfx_pipeline_entry *entry, void *object, void (*release)(void *object))
{
    if (entry->ref_count == GFX_PIPELINE_ENTRY_REFS)
        return false;
    entry->refs[entry->ref_count++] = {object, release};
    return true;
}

uint64_t gfx_pipeline_key_build(gfx_pipeline_pool *, gfx_pipeline_key_record *record, const gfx_render_pass_desc *pass,
                                uint16_t format_index, uint8_t byte, const gfx_pipeline_states *states, uint32_t dirty)
{
    gfx_pipeline_key *key = &record->key;
    // Slots past colour_count must be zero, since lookups compare every byte of the key.
    memset(key->colour_formats, 0, sizeof key->colour_formats);
    key->integer_count = key->other_count = 0;
    for (uint32_t i = 0; i < pass->colour_count; i++) {
        const gfx_attachment_record &colour = pass->colour[i];
        // A colour whose state is not 1 is keyed as format 0, yet its real format still goes into
        // one of the two counts below.
        key->colour_formats[i] = colour.state == 1 ? colour.format : 0;
        if (gfxp_is_integer(colour.format))
            key->integer_count++;
        else
            key->other_count++;
    }
    uint64_t colours = 0;
    // With three colours the second pair reads slots 2 and 3, and slot 3 is the zero cleared
    // above.
    for (uint32_t i = 0; i < pass->colour_count; i += 2) {
        uint32_t pair;
        memcpy(&pair, &key->colour_formats[i], sizeof pair);
        colours += uint64_t(pair) * 256 + GFXP_PAIR_SEED;
    }
    key->samples = uint8_t(pass->begin[0].samples);
    key->view_mask = pass->view_mask;
    key->format_index = format_index;

    auto *bytes = reinterpret_cast<uint8_t *>(key);
    for (uint32_t g = 0; g < GFX_GROUP_STATE_RECORDS; g++) {
        // A skipped group keeps both its bytes and its hash from the previous build, so the record
        // must persist between calls and its first build needs defined contents.
        if ((dirty & (GFX_GROUP_STATE_A << g)) == 0 || states->records[g] == nullptr)
            continue;
        const gfxp_group_place &place = gfxp_groups[g];
        memcpy(bytes + place.offset, states->records[g], place.size);
        record->group_hashes[g] = gfxp_pipeline_group_hash(bytes + place.offset, place.size, place.extra_round);
    }
    uint64_t hash = GFXP_KEY_SEED + colours;
    for (uint64_t h : record->group_hashes)
        hash += h;
    // The multiplication leaves the low eight bits free for byte: format_index 0x0102 with byte 5
    // gives 0x020105. byte enters the hash alone; the key has no field for it.
    hash += uint64_t(__builtin_bswap16(format_index)) * 256 + byte + key->variant_mask;
    // Samples 4 with view mask 3 and samples 3 with view mask 4 both add 1792; such keys share a
    // chain and the full comparison separates them.
    hash += uint64_t(key->samples) * 256 + uint64_t(key->view_mask) * 256;
    return hash;
}

void gfx_pipeline_dict_init(gfx_pipeline_dict *dict, gfx_backend_context *context)
{
    cutils_ptrdict_init(&dict->dict, context, gfx_host_alloc_with_owner, gfx_host_free_with_owner);
}

void gfx_pipeline_dict_term(gfx_pipeline_dict *dict)
{
    cutils_ptrdict_term(&dict->dict);
}

gfx_pipeline_entry *gfx_pipeline_cache_lookup(gfx_pipeline_pool *pool, gfx_pipeline_dict *dict,
                                              const gfx_pipeline_key *key, uint64_t hash, uint8_t *found)
{
    *found = 0;
    void *head = nullptr;
    const bool chained = cutils_ptrdict_get(&dict->dict, uintptr_t(hash), &head) == 0 && head != nullptr;
    gfx_pipeline_entry *last = nullptr;
    for (auto *e = static_cast<gfx_pipeline_entry *>(head); e != nullptr; e = e->next) {
        if (memcmp(&e->key, key, sizeof *key) == 0) {
            *found = 1;
            return e;
        }
        last = e;
    }
    // The entry is not claimed until next_free advances below, so a failed dictionary insert
    // leaves it for the next miss. A newly made entry lands at index next_free, because this
    // branch runs when next_free has reached count.
    gfx_pipeline_entry *entry =
        pool->next_free < pool->count ? pool->entries[pool->next_free] : gfx_pipeline_pool_new_entry(pool);
    if (entry == nullptr)
        return nullptr;
    if (!chained && cutils_ptrdict_insert(&dict->dict, uintptr_t(hash), entry) != 0)
        return nullptr;
    pool->next_free++;
    // Just the key and the link are written; everything else in the entry keeps what it held, and
    // found 0 tells the caller that the pipeline is not known to suit this key.
    entry->key = *key;
    entry->next = nullptr;
    if (last != nullptr)
        last->next = entry;
    return entry;
}
