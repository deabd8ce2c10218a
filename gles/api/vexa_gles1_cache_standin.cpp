// Stand-ins until the cache of generated shaders and programs lands: the
// preallocation makes no entries; the test hook's answer is its status.

#include <string.h>

#include "gles/api/vexa_gles1_draw.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_standin.h"

uint32_t gles1_vertex_cache_reserve(gles_context *ctx, uint32_t count)
{
    (void)ctx;
    (void)count;
    return gles_standin_call("gles1_vertex_cache_reserve");
}

uint32_t gles1_fragment_cache_reserve(gles_context *ctx, uint32_t count)
{
    (void)ctx;
    (void)count;
    return gles_standin_call("gles1_fragment_cache_reserve");
}

uint32_t gles1_program_cache_reserve(gles_context *ctx, uint32_t count)
{
    (void)ctx;
    (void)count;
    return gles_standin_call("gles1_program_cache_reserve");
}

// The program executable built from generated binaries (the program object
// model): no executable yet, the hook's answer is the status.
uint32_t gles1p_program_executable_from_binaries(gles_context *ctx, void *vertex_shader, void *fragment_shader,
                                                 uint8_t point_size_off, void **executable)
{
    (void)ctx;
    (void)vertex_shader;
    (void)fragment_shader;
    (void)point_size_off;
    *executable = nullptr;
    return gles_standin_call("cpom_program_executable_from_binaries");
}

// The back end's two binding layouts of the fixed-function resource layout.
uint32_t gles1p_backend_layouts_create(gles_context *ctx, gles1_backend *backend)
{
    (void)ctx;
    (void)backend;
    return gles_standin_call("gfx_resource_layout_add");
}

// The shader and program caches until the cache code and the shader
// generator land: lookups find what creation made (by hash, then by the
// hashed words), creation makes an entry with no binary behind it and tells
// the hook, whose answer is its status, and the lighting pack only clears
// the lighting mark.

namespace {

const uint32_t kFnvBasis = 0x050C5D1Fu;
const uint32_t kFnvPrime = 16777619u;

uint32_t glesp_fnv(const uint32_t *words, uint32_t count)
{
    uint32_t h = kFnvBasis;
    for (uint32_t i = 0; i < count; i++) {
        for (uint32_t b = 0; b < 4; b++) {
            h ^= (words[i] >> (8 * b)) & 0xFFu;
            h *= kFnvPrime;
        }
    }
    return h;
}

// The words of a fragment key that select a shader: the point size as an
// integer, words 0 and 1, the combiner words of the units texturing is on.
uint32_t glesp_fragment_words(const uint32_t *key, uint32_t out[GLES1_FRAGMENT_KEY_WORDS])
{
    float size;
    memcpy(&size, &key[18], sizeof(size));
    uint32_t n = 0;
    out[n++] = size >= 0.0f && size < 4294967296.0f ? static_cast<uint32_t>(size) : 0u;
    out[n++] = key[0];
    out[n++] = key[1];
    for (uint32_t u = 0; u < GLES1_TEXTURE_UNITS; u++) {
        if ((key[0] & (3u << (2 * u))) == 0)
            continue;
        out[n++] = key[2 + 2 * u];
        out[n++] = key[3 + 2 * u];
    }
    return n;
}

bool glesp_fragment_equal(const uint32_t *a, const uint32_t *b)
{
    uint32_t wa[GLES1_FRAGMENT_KEY_WORDS];
    uint32_t wb[GLES1_FRAGMENT_KEY_WORDS];
    uint32_t na = glesp_fragment_words(a, wa);
    return na == glesp_fragment_words(b, wb) && memcmp(wa, wb, na * sizeof(uint32_t)) == 0;
}

void glesp_entry_destroy(gles1_cache_entry *entry)
{
    gles1p_free(entry);
}

void glesp_program_entry_destroy(gles1_cache_entry *entry)
{
    gles1_program_entry *p = reinterpret_cast<gles1_program_entry *>(entry);
    gles1_program_release(p->program);
    gles1p_free(p);
}

gles1_shader_entry *glesp_shader_find(cutils_ptrdict *dict, uint32_t hash)
{
    void *value = nullptr;
    if (cutils_ptrdict_get(dict, hash, &value) != 0)
        return nullptr;
    return static_cast<gles1_shader_entry *>(value);
}

// 0, 2 or the hook's status; the new entry is in the dictionary and at the
// back of the list, which holds its reference.
uint32_t glesp_shader_create(gles_context *ctx, const char *what, cutils_ptrdict *dict, cutils_list *lru,
                             const uint32_t *key, uint32_t words, uint32_t hash, gles1_shader_entry **entry)
{
    uint32_t status = gles_standin_call(what);
    if (status != 0)
        return status;
    gles1_shader_entry *e = static_cast<gles1_shader_entry *>(gles1p_alloc(ctx, sizeof(gles1_shader_entry)));
    if (e == nullptr)
        return 2;
    memset(e, 0, sizeof(*e));
    e->head.destroy = glesp_entry_destroy;
    e->head.refcount = 1;
    e->hash = hash;
    memcpy(e->key, key, words * sizeof(uint32_t));
    e->binary = e;
    // A colliding key takes the slot; the older entry stays on the list.
    void *old = nullptr;
    cutils_ptrdict_remove(dict, hash, &old);
    if (cutils_ptrdict_insert(dict, hash, e) != 0) {
        gles1p_free(e);
        return 2;
    }
    cutils_list_push_back(lru, &e->head.lru_node);
    *entry = e;
    return 0;
}

} // namespace

uint32_t gles1_vertex_key_hash(const uint32_t *key)
{
    return glesp_fnv(key, GLES1_VERTEX_KEY_WORDS);
}

uint32_t gles1_fragment_key_hash(const uint32_t *key)
{
    uint32_t words[GLES1_FRAGMENT_KEY_WORDS];
    return glesp_fnv(words, glesp_fragment_words(key, words));
}

gles1_shader_entry *gles1_vertex_cache_lookup(gles1_fixed_state *cache, const uint32_t *key, uint32_t *hash)
{
    *hash = gles1_vertex_key_hash(key);
    gles1_shader_entry *e = glesp_shader_find(&cache->vertex_shader_cache, *hash);
    return e != nullptr && memcmp(e->key, key, GLES1_VERTEX_KEY_WORDS * sizeof(uint32_t)) == 0 ? e : nullptr;
}

gles1_shader_entry *gles1_fragment_cache_lookup(gles1_fixed_state *cache, const uint32_t *key, uint32_t *hash)
{
    *hash = gles1_fragment_key_hash(key);
    gles1_shader_entry *e = glesp_shader_find(&cache->fragment_shader_cache, *hash);
    return e != nullptr && glesp_fragment_equal(e->key, key) ? e : nullptr;
}

gles1_program_entry *gles1_program_cache_lookup(gles1_fixed_state *cache, uint32_t program_key,
                                                gles1_shader_entry *vertex, gles1_shader_entry *fragment)
{
    void *value = nullptr;
    if (cutils_ptrdict_get(&cache->program_cache, program_key, &value) != 0)
        return nullptr;
    gles1_program_entry *e = static_cast<gles1_program_entry *>(value);
    return e->vertex == vertex && e->fragment == fragment ? e : nullptr;
}

uint32_t gles1_vertex_cache_create(gles_context *ctx, const uint32_t *key, gles1_shader_entry **entry)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    return glesp_shader_create(ctx, "gles1_vertex_cache_create", &ff->vertex_shader_cache, &ff->vertex_shader_lru, key,
                               GLES1_VERTEX_KEY_WORDS, gles1_vertex_key_hash(key), entry);
}

uint32_t gles1_fragment_cache_create(gles_context *ctx, const uint32_t *key, gles1_shader_entry **entry)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    return glesp_shader_create(ctx, "gles1_fragment_cache_create", &ff->fragment_shader_cache, &ff->fragment_shader_lru,
                               key, GLES1_FRAGMENT_KEY_WORDS, gles1_fragment_key_hash(key), entry);
}

gles1_program_entry *gles1_program_cache_insert(gles_context *ctx, uint32_t program_key, gles1_shader_entry *vertex,
                                                gles1_shader_entry *fragment, gles1_program *program)
{
    if (gles_standin_call("gles1_program_cache_insert") != 0)
        return nullptr;
    gles1_fixed_state *ff = gles1_get_state(ctx);
    gles1_program_entry *e = static_cast<gles1_program_entry *>(gles1p_alloc(ctx, sizeof(gles1_program_entry)));
    if (e == nullptr)
        return nullptr;
    memset(e, 0, sizeof(*e));
    void *old = nullptr;
    cutils_ptrdict_remove(&ff->program_cache, program_key, &old);
    if (cutils_ptrdict_insert(&ff->program_cache, program_key, e) != 0) {
        gles1p_free(e);
        return nullptr;
    }
    e->head.destroy = glesp_program_entry_destroy;
    e->head.refcount = 1;
    e->key = program_key;
    e->vertex = vertex;
    e->fragment = fragment;
    e->program = program;
    cutils_list_push_back(&ff->program_lru, &e->head.lru_node);
    return e;
}

void gles1_lighting_pack(gles_context *ctx)
{
    gles_standin_call("gles1_lighting_pack");
    gles1_get_state(ctx)->flags &= ~GLES1_FLAG_LIGHTING_DIRTY;
}
