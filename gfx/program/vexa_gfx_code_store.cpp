// The shader-code store of a backend context: machine code uploaded once
// into the program heap and shared by reference, keyed by the base64 text
// of its SHA-1.

#include <string.h>

#include "cutils/vexa_cutils_sha1.h"
#include "device/vexa_cctx.h"
#include "gfx/program/vexa_gfx_program.h"
#include "memory/vexa_cmem.h"

namespace {

// Turns machine code into a content key and keeps one counted entry per key in a dictionary
// guarded by the store's mutex. A caller computes the key, tries a lookup, and on a miss inserts,
// which uploads the code and then checks the dictionary again. Lookup and insert each hand the
// caller one reference, given back through release; the release that reaches zero unlinks the
// entry and frees its program memory.
const char gfxp_base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const uint32_t gfxp_code_log2_alignment = 7;

void gfxp_free_entry(gfx_shader_code *code)
{
    // A null block means no program memory was obtained, so only the host record is freed.
    if (code->mem.block != nullptr)
        cmem_gpu_mem_free(&code->mem);
    gfx_host_free(code->store->allocator, code);
}

} // namespace

void gfx_program_cache_key(const void *data, uint32_t size, char key[29])
{
    cutils_sha1 sha;
    cutils_sha1_init(&sha);
    cutils_sha1_update(&sha, data, int32_t(size));
    cutils_sha1_final(&sha);
    // The state words in little-endian order, word 0 first.
    uint8_t bytes[21] = {};
    for (uint32_t w = 0; w < 5; w++)
        for (uint32_t b = 0; b < 4; b++)
            bytes[4 * w + b] = uint8_t(sha.h[w] >> (8 * b));
    char *out = key;
    // Eighteen bytes give 24 characters; the last two bytes give three more and one '=', so 28
    // characters and the terminator fill the 29 bytes of key. With sha.h[0] = 0x01020304 the first
    // bytes are 04 03 02, v is 0x040302 and the text starts with BAMC.
    for (uint32_t i = 0; i < 18; i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            *out++ = gfxp_base64[v >> s & 63u];
    }
    uint32_t v = uint32_t(bytes[18]) << 16 | uint32_t(bytes[19]) << 8;
    *out++ = gfxp_base64[v >> 18 & 63u];
    *out++ = gfxp_base64[v >> 12 & 63u];
    *out++ = gfxp_base64[v >> 6 & 63u];
    *out++ = '=';
    *out = '\0';
}

gfx_shader_code *gfx_code_store_lookup(gfx_code_store *store, const char *key)
{
    pthread_mutex_lock(&store->mutex);
    void *value = nullptr;
    gfx_shader_code *code = nullptr;
    if (cutils_strdict_get(&store->dict, key, &value) == 0) {
        code = static_cast<gfx_shader_code *>(value);
        // Raised while the mutex is held, so a release cannot free the entry between finding it
        // and taking the reference.
        __atomic_add_fetch(&code->references, 1, __ATOMIC_SEQ_CST);
    }
    pthread_mutex_unlock(&store->mutex);
    return code;
}

gfx_shader_code *gfx_code_store_insert(gfx_code_store *store, const gfx_code_key *key, const void *code, uint64_t size,
                                       uint32_t *status)
{
    auto *entry = static_cast<gfx_shader_code *>(gfx_host_alloc(store->allocator, sizeof(gfx_shader_code), 8));
    if (entry == nullptr) {
        *status = GFX_STATUS_OUT_OF_CPU_MEMORY;
        return nullptr;
    }
    memset(entry, 0, sizeof *entry);
    entry->destroy = gfx_shader_code_destroy;
    entry->references = 1;
    entry->store = store;
    uint32_t s =
        cmem_gpu_heap_alloc(&cmemp_state(store->ctx)->program_heap, &entry->mem, size, gfxp_code_log2_alignment);
    if (s != 0) {
        entry->mem.block = nullptr;
        gfxp_free_entry(entry);
        *status = s;
        return nullptr;
    }
    cmem_mapping mapping;
    if (cmem_gpu_mem_map(&entry->mem, &mapping) != 0) {
        gfxp_free_entry(entry);
        *status = GFX_STATUS_OUT_OF_CPU_MEMORY;
        return nullptr;
    }
    memcpy(mapping.cpu, code, size);
    cmem_mapping_sync_to_gpu(&mapping);
    cmem_mapping_release(&mapping);
    // Stops one byte short of the array; the zeroed entry supplies the terminator.
    strncpy(entry->key, key->key, sizeof entry->key - 1);

    // The upload ran without the mutex, so the key has to be looked up again before the entry is
    // published.
    pthread_mutex_lock(&store->mutex);
    void *value = nullptr;
    if (cutils_strdict_get(&store->dict, entry->key, &value) == 0) {
        // Another thread uploaded the same code meanwhile.
        auto *present = static_cast<gfx_shader_code *>(value);
        __atomic_add_fetch(&present->references, 1, __ATOMIC_SEQ_CST);
        pthread_mutex_unlock(&store->mutex);
        // This entry never reached the dictionary, so it is freed directly; destroy would remove
        // the other thread's entry of the same key.
        gfxp_free_entry(entry);
        *status = GFX_STATUS_OK;
        return present;
    }
    s = cutils_strdict_insert(&store->dict, entry->key, entry, true);
    pthread_mutex_unlock(&store->mutex);
    if (s != 0) {
        gfxp_free_entry(entry);
        *status = s;
        return nullptr;
    }
    *status = GFX_STATUS_OK;
    return entry;
}

// Runs under the store's mutex, from the release that reached zero.
void gfx_shader_code_destroy(gfx_shader_code *code)
{
    void *value = nullptr;
    cutils_strdict_remove(&code->store->dict, code->key, &value);
    gfxp_free_entry(code);
}

void gfx_shader_code_release(gfx_shader_code *code)
{
    // Read now, because destroy frees code and the mutex must still be unlocked afterwards.
    gfx_code_store *store = code->store;
    pthread_mutex_lock(&store->mutex);
    if (__atomic_sub_fetch(&code->references, 1, __ATOMIC_SEQ_CST) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        code->destroy(code);
    }
    pthread_mutex_unlock(&store->mutex);
}
