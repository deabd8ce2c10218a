// The per-device cache of blend shaders: keyed by the bits of a blend state
// that change the shader, generated and uploaded outside the lock, shared by
// reference count and evicted least recently used among unheld entries.

#include <stdlib.h>
#include <string.h>

#include "compiler/vbs2/vexa_vbs2.h"
#include "gfx/blend/vexa_cblend.h"

namespace {

constexpr uint64_t cblendp_pool_flags = 0x5800000000ull; // "Channel: CBLEND"
// A log2, so code starts on a 128-byte boundary. cblend_target_write_descriptor drops the low four
// bits of the code address, and this alignment keeps them zero.
constexpr uint32_t cblendp_code_log2_alignment = 7;
constexpr uint64_t cblendp_fnv_offset = 0x811C9DC5ull;
constexpr uint64_t cblendp_fnv_prime = 0x01000193ull;

// Multiplies first and then xors, taking a whole 32-bit word per step. The start value and the
// prime are those of 32-bit FNV, but the product is kept in 64 bits. The result depends on the
// order of the words, so cblendp_request_key must feed them in a fixed order.
uint64_t cblendp_fnv(uint64_t h, uint32_t word)
{
    return (h * cblendp_fnv_prime) ^ uint64_t(word);
}

uint32_t cblendp_bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

void *cblendp_heap_alloc(void *heap, size_t size)
{
    return cmem_heap_alloc(static_cast<cmem_heap *>(heap), size);
}

// The generated binary is gone before the request returns.
void *cblendp_binary_alloc(uint32_t size)
{
    return malloc(size);
}

void cblendp_binary_free(void *block)
{
    free(block);
}

// Every block the reader allocates, so that all go once the code is
// uploaded.
struct cblendp_reader_blocks {
    cmem_heap *heap;
    cmem_array blocks;
    bool failed;
};

// Grows the pointer array before it allocates the block, so that a block that exists can be
// recorded. The other way round, a failed grow would leave a block that cblendp_reader_release
// never sees.
void *cblendp_reader_alloc(void *user_data, size_t size)
{
    auto *r = static_cast<cblendp_reader_blocks *>(user_data);
    if (cmem_array_grow(&r->blocks, sizeof(void *), r->blocks.count + 1, 64) != 0) {
        r->failed = true;
        return nullptr;
    }
    void *block = cmem_heap_alloc(r->heap, size);
    if (block == nullptr) {
        r->failed = true;
        return nullptr;
    }
    static_cast<void **>(r->blocks.data)[r->blocks.count++] = block;
    return block;
}

// Messages are dropped; cblendp_generate goes by the status vbs2_read_binary returns.
void cblendp_reader_error(vbs2_stream *stream, u32 status, const char *message)
{
    (void)stream;
    (void)status;
    (void)message;
}

void cblendp_reader_release(cblendp_reader_blocks *r)
{
    // The blocks go before the array, which holds the only pointers to them.
    for (uint64_t i = 0; i < r->blocks.count; i++)
        cmem_heap_free(static_cast<void **>(r->blocks.data)[i]);
    cmem_array_term(&r->blocks);
}

// Reached through entry->destroy when the last reference goes. The GPU memory is freed first
// because its handle lies inside the slab block. Nothing is unlinked here: the LRU list owns one
// reference itself, so an entry must have left the list before its count can reach zero.
void cblendp_entry_destroy(cblend_cache_entry *entry)
{
    cmem_gpu_mem_free(&entry->mem);
    cmem_slab_free(entry);
}

cblend_cache_entry *cblendp_entry_of(cutils_list_node *node)
{
    return reinterpret_cast<cblend_cache_entry *>(reinterpret_cast<char *>(node) - offsetof(cblend_cache_entry, node));
}

// Under the mutex: the entry of the hash when it matches the request.
cblend_cache_entry *cblendp_lookup(cblend_module_state *m, const cblend_request *request,
                                   cblend_cache_entry **same_hash)
{
    void *value = nullptr;
    *same_hash = nullptr;
    if (cutils_ptrdict_get(&m->dict, uintptr_t(request->hash), &value) != 0)
        return nullptr;
    auto *entry = static_cast<cblend_cache_entry *>(value);
    *same_hash = entry;
    // Equal hashes do not prove equal state, so the full comparison decides. On a mismatch
    // same_hash still names the occupant of the slot, which cblend_shader_get must unhook before
    // it inserts its own entry.
    return cblendp_entry_matches(entry, request) ? entry : nullptr;
}

// Under the mutex: a reference for a new holder, and the entry becomes the
// most recently used.
void cblendp_take(cblend_module_state *m, cblend_cache_entry *entry)
{
    // Counted while the mutex is held, because eviction reads the count under the same mutex. If
    // it were raised later, the entry could be refilled for another state between the lookup and
    // the increment.
    __atomic_add_fetch(&entry->references, 1, __ATOMIC_SEQ_CST);
    cutils_list_remove(&m->lru, &entry->node);
    cutils_list_push_back(&m->lru, &entry->node);
}

// The generated code in GPU memory, with what the binary says of it.
struct cblendp_upload {
    // After a successful cblendp_generate the caller owns this memory: it moves into a cache entry
    // or has to be freed.
    cmem_gpu_mem mem;
    uint32_t tls_size;
    uint32_t code_offset;
    uint16_t register_count;
    uint8_t fsha_flag;
};

// Turns a request into uploaded code: generate the binary, parse it, then copy its code into the
// program heap. On failure no GPU memory is left for the caller to free. It touches no cache
// state, which is why it can run without the mutex.
uint32_t cblendp_generate(cctx_device_context *ctx, const cblend_request *request, cblend_generator_fn generator,
                          cblendp_upload *out)
{
    memset(out, 0, sizeof *out);
    uint32_t size = 0;
    void *binary = generator(request, &size, 0, nullptr, cblendp_binary_alloc, cblendp_binary_free);
    if (binary == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;

    cblendp_reader_blocks r;
    r.heap = &cmemp_state(ctx)->default_heap;
    r.failed = false;
    uint32_t status = cmem_array_init(&r.blocks, r.heap, sizeof(void *), 32);
    if (status != 0) {
        cblendp_binary_free(binary);
        return status;
    }
    vbs2_stream stream;
    memset(&stream, 0, sizeof stream);
    stream.user_data = &r;
    vbs2_stream_init_reader(&stream, cblendp_reader_alloc, nullptr, cblendp_reader_error, binary, size);
    cmpbe_chunk_VBS2 *root = nullptr;
    status = vbs2_read_binary(&stream, &root);
    // A binary can parse well and still hold no blend shader, so root and cble are tested before
    // anything is read through them.
    if (status == VBS2_STATUS_OK && (root == nullptr || root->cble == nullptr))
        status = CBLEND_STATUS_NO_SHADER;
    if (status == VBS2_STATUS_OK) {
        const cmpbe_chunk_EBIN &ebin = root->cble->ebin;
        const cmpbe_chunk_OBJC &code = ebin.objc;
        out->tls_size = ebin.fsha.tls_size;
        out->code_offset = ebin.fsha.offset;
        out->register_count = uint16_t(ebin.fsha.nof_reg);
        out->fsha_flag = (ebin.fsha.flags >> 1) & 1;
        if (code.size == 0 || code.data == nullptr)
            status = CBLEND_STATUS_NO_SHADER;
        else
            status =
                cmem_gpu_heap_alloc(&cmemp_state(ctx)->program_heap, &out->mem, code.size, cblendp_code_log2_alignment);
        if (status == VEXA_STATUS_SUCCESS) {
            cmem_mapping mapping;
            status = cmem_gpu_mem_map(&out->mem, &mapping);
            if (status == VEXA_STATUS_SUCCESS) {
                memcpy(mapping.cpu, code.data, code.size);
                // Must follow the copy and precede the release, so that the GPU sees the bytes the
                // CPU has just written.
                cmem_mapping_sync_to_gpu(&mapping);
                cmem_mapping_release(&mapping);
            } else {
                cmem_gpu_mem_free(&out->mem);
            }
        }
    }
    // Runs on success and failure alike. The parsed tree, with code.data in it, may not be read
    // past this point, so the copy to GPU memory has to be finished.
    cblendp_reader_release(&r);
    cblendp_binary_free(binary);
    return status;
}

} // namespace

bool cblend_init(cctx_device_context *ctx)
{
    cblend_module_state *m = cblendp_state(ctx);
    // Zeroing also gives an empty LRU list and a count of 0, the state cblend_term and the
    // eviction test start from.
    memset(m, 0, sizeof *m);
    if (pthread_mutex_init(&m->mutex, nullptr) != 0)
        return false;
    if (cmem_slab_init(&m->pool, ctx, sizeof(cblend_cache_entry), cblendp_pool_flags) != 0) {
        pthread_mutex_destroy(&m->mutex);
        return false;
    }
    cutils_ptrdict_init(&m->dict, &cmemp_state(ctx)->default_heap, cblendp_heap_alloc, cmem_heap_free);
    return true;
}

// Drops the list's reference on each entry and then takes down the pool the entries live in. An
// entry a target still holds would not reach zero here, so targets must call
// cblend_target_release_shader first. No lock is taken, so no cblend_shader_get may be running.
void cblend_term(cctx_device_context *ctx)
{
    cblend_module_state *m = cblendp_state(ctx);
    while (m->lru.head != nullptr) {
        cblend_cache_entry *entry = cblendp_entry_of(cutils_list_pop_front(&m->lru));
        cblendp_entry_release(entry);
    }
    m->count = 0;
    cutils_ptrdict_term(&m->dict);
    cmem_slab_term(&m->pool);
    pthread_mutex_destroy(&m->mutex);
}

void cblendp_request_key(cblend_request *request)
{
    uint32_t eq = request->equation;
    bool enabled = (eq >> 6) & 1;
    // Bit 6 enables blending and bits 8-12 hold the colour equation. With blending off only the
    // low 8 bits count. With an equation above CBLEND_EQ_MAX the low 13 bits count and the factors
    // are ignored. Otherwise the whole word is part of the key.
    uint32_t rgb_equation = (eq >> 8) & 0x1F;
    if (!enabled)
        request->equation_mask = 0xFF;
    else if (rgb_equation > CBLEND_EQ_MAX)
        request->equation_mask = 0x1FFF;
    else
        request->equation_mask = 0xFFFFFFFFu;
    // With bit 0 clear, bits 1-4 are left out: a control of 0x1E is then keyed like 0.
    request->control_mask = (request->control & 1) ? 0xFFFFFFFFu : 0xFFFFFFE1u;

    uint64_t h = cblendp_fnv_offset;
    h = cblendp_fnv(h, eq & request->equation_mask);
    h = cblendp_fnv(h, request->control & request->control_mask);
    request->all_constants = 0;
    request->alpha_constant = 0;
    if (enabled && rgb_equation <= CBLEND_EQ_MAX) {
        uint32_t rgb_src = (eq >> 14) & 7, rgb_dst = (eq >> 18) & 7;
        uint32_t alpha_src = (eq >> 25) & 7, alpha_dst = (eq >> 29) & 7;
        // Constants enter the key only where a factor reads them, so states that differ in an
        // unused constant share a shader. A colour factor of 5 takes all four; a colour factor of
        // 6, or an alpha factor of 5 or 6, takes only the fourth.
        if (rgb_src == 5 || rgb_dst == 5) {
            for (int i = 0; i < 4; i++)
                h = cblendp_fnv(h, cblendp_bits(request->constants[i]));
            request->all_constants = 1;
            request->alpha_constant = 1;
        } else if (rgb_src == 6 || rgb_dst == 6 || alpha_src == 5 || alpha_src == 6 || alpha_dst == 5 ||
                   alpha_dst == 6) {
            h = cblendp_fnv(h, cblendp_bits(request->constants[3]));
            request->alpha_constant = 1;
        }
    }
    request->hash = h;
}

// Entries keep the unmasked words, and the request's masks pick the bits to compare. The bits that
// choose a mask lie inside that mask, so words that match under it would also have produced the
// same mask.
bool cblendp_entry_matches(const cblend_cache_entry *entry, const cblend_request *request)
{
    if (((request->equation ^ entry->equation_word) & request->equation_mask) != 0)
        return false;
    if (((request->control ^ entry->control_word) & request->control_mask) != 0)
        return false;
    if (request->all_constants)
        for (int i = 0; i < 3; i++)
            if (request->constants[i] != entry->constants[i])
                return false;
    if (request->alpha_constant && request->constants[3] != entry->constants[3])
        return false;
    return true;
}

// Needs no mutex, as the count is atomic. The caller must not touch the entry afterwards.
void cblendp_entry_release(cblend_cache_entry *entry)
{
    if (__atomic_sub_fetch(&entry->references, 1, __ATOMIC_SEQ_CST) == 0)
        entry->destroy(entry);
}

void cblend_target_release_shader(cblend_target_state *state)
{
    if (state->entry == nullptr)
        return;
    cblendp_entry_release(state->entry);
    // Cleared so that a second call does nothing instead of dropping a reference twice.
    state->entry = nullptr;
}

uint32_t cblend_shader_get(cblend_target_state *state, cblend_request *request, cblend_generator_fn generator)
{
    // What the shader reads of the destination.
    bool reads = false;
    if (state->logic_op_enabled) {
        uint32_t op = state->logic_op;
        // These four operations give a result that does not depend on the destination.
        reads = op != 0 && op != 3 && op != 12 && op != 15;
    }
    if (state->blend_enabled) {
        const uint32_t eq[2] = {state->rgb_equation, state->alpha_equation};
        const uint8_t src[2] = {state->rgb_src, state->alpha_src};
        const uint8_t dst[2] = {state->rgb_dst, state->alpha_dst};
        for (int k = 0; k < 2; k++)
            if (eq[k] > CBLEND_EQ_REVERSE_SUBTRACT || (dst[k] & 3) != 0 ||
                cblendp_operand_reads_destination(cblendp_factor_operand(src[k])))
                reads = true;
    }
    if (reads)
        state->flags |= CBLEND_FLAG_READS_DESTINATION;

    cblendp_request_key(request);
    // Needs no lock: the target's own reference keeps the entry from being evicted and refilled
    // while it is compared. This path leaves the LRU order as it was.
    if (state->entry != nullptr && cblendp_entry_matches(state->entry, request))
        return VEXA_STATUS_SUCCESS;

    cblend_module_state *m = cblendp_state(state->ctx);
    cblend_cache_entry *same_hash = nullptr;
    pthread_mutex_lock(&m->mutex);
    cblend_cache_entry *entry = cblendp_lookup(m, request, &same_hash);
    if (entry != nullptr) {
        cblendp_take(m, entry);
        pthread_mutex_unlock(&m->mutex);
    } else {
        pthread_mutex_unlock(&m->mutex);

        cblendp_upload upload;
        uint32_t status = cblendp_generate(state->ctx, request, generator, &upload);
        if (status != VEXA_STATUS_SUCCESS)
            return status;

        pthread_mutex_lock(&m->mutex);
        // Looked up again because the table may have changed while the mutex was free. This also
        // refreshes same_hash, whose earlier value may be out of date.
        entry = cblendp_lookup(m, request, &same_hash);
        if (entry != nullptr) {
            // Another thread uploaded the same shader meanwhile.
            cblendp_take(m, entry);
            pthread_mutex_unlock(&m->mutex);
            cmem_gpu_mem_free(&upload.mem);
        } else {
            if (same_hash != nullptr) {
                // A collision: the old entry stays with its holders, out of
                // reach of lookups.
                (void)cutils_ptrdict_remove(&m->dict, uintptr_t(same_hash->hash), nullptr);
                // Without this, evicting the old entry later would remove the new entry's table
                // slot, since both have the same hash.
                same_hash->in_table = 0;
            }
            cutils_list_node *head = m->lru.head;
            // A count of 1 is the list's own reference, so no target holds the entry. Only the
            // oldest entry is tried; if it is held, a new one is allocated and the cache grows
            // past its capacity.
            if (m->count >= CBLEND_CACHE_CAPACITY && head != nullptr &&
                __atomic_load_n(&cblendp_entry_of(head)->references, __ATOMIC_SEQ_CST) <= 1) {
                entry = cblendp_entry_of(head);
                cutils_list_remove(&m->lru, head);
                if (entry->in_table)
                    (void)cutils_ptrdict_remove(&m->dict, uintptr_t(entry->hash), nullptr);
                // The old code must go before upload.mem overwrites the handle. The entry keeps
                // its destroy pointer, its list reference and its place in m->count.
                cmem_gpu_mem_free(&entry->mem);
            } else {
                entry = static_cast<cblend_cache_entry *>(cmem_slab_alloc(&m->pool));
                if (entry == nullptr) {
                    pthread_mutex_unlock(&m->mutex);
                    cmem_gpu_mem_free(&upload.mem);
                    return VEXA_STATUS_OUT_OF_CPU_MEMORY;
                }
                memset(entry, 0, sizeof *entry);
                entry->destroy = cblendp_entry_destroy;
                // The list's reference. The increment after the insertion adds the target's, so a
                // new entry leaves here with 2.
                entry->references = 1;
                m->count++;
            }
            entry->equation_word = request->equation;
            entry->control_word = request->control;
            memcpy(entry->constants, request->constants, sizeof entry->constants);
            entry->mem = upload.mem;
            entry->gpu_address = upload.mem.address;
            entry->hash = request->hash;
            entry->tls_size = upload.tls_size;
            entry->code_offset = upload.code_offset;
            entry->register_count = upload.register_count;
            entry->fsha_flag = upload.fsha_flag;
            // A failed insertion is tolerated: the entry serves this target and ages in the list,
            // but lookups do not find it.
            entry->in_table = cutils_ptrdict_insert(&m->dict, uintptr_t(request->hash), entry) == 0;
            cutils_list_push_back(&m->lru, &entry->node);
            __atomic_add_fetch(&entry->references, 1, __ATOMIC_SEQ_CST);
            pthread_mutex_unlock(&m->mutex);
        }
    }

    // The previous shader is dropped only once the new one is held, so each failure above leaves
    // the target with the entry it had.
    cblend_target_release_shader(state);
    state->entry = entry;
    return VEXA_STATUS_SUCCESS;
}
