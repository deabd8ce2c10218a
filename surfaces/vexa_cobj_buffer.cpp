// Buffer surfaces: one range of GPU memory per instance, own or wrapped.

#include <string.h>

#include "device/vexa_cctx.h"
#include "surfaces/vexa_cobj.h"

namespace {

// Creates, wraps, copies and frees the single memory range behind a buffer surface, and hooks
// these steps into the shared template and instance code through an ops table and function
// pointers. The template keeps the settings a further instance needs, while the instance holds the
// range itself. The wrapped field, set at creation, decides teardown: own memory goes back to the
// GPU allocator and leaves the channel total, wrapped memory is handed to the release callback.
// The casts from base types to buffer types need base to stay the first member.
void cobjp_buffer_instance_destroy(cobj_instance *instance)
{
    auto *b = reinterpret_cast<cobj_buffer_instance *>(instance);
    if (b->wrapped) {
        // The callback is optional. It gets a pointer into the instance, so it has to run before
        // the instance is freed below.
        if (b->release != nullptr)
            b->release(1, &b->memory, nullptr, b->release_data);
    } else {
        cobjp_gpu_mem mem = cobjp_gpu_mem_of(&b->memory);
        cobjp_gpu_free(&mem);
        // Subtracts the size that cobjp_buffer_instance_make added, so memory.size must not change
        // while the instance lives or the channel total drifts.
        cobjp_channel_sub(instance->ctx, COBJ_CHANNEL_BUFFER, b->memory.size);
    }
    cmem_heap_free(b);
}

void cobjp_buffer_template_destroy(cobj_template *tmpl)
{
    cobj_template_term(tmpl);
    cmem_heap_free(tmpl);
}

// Returns 0, the status of the heap lookup, or 2 when the CPU or GPU allocation fails. On failure
// *out stays null and the partly built instance is freed.
uint32_t cobjp_buffer_instance_make(cctx_device_context *ctx, uint64_t flags, uint64_t size, uint32_t log2_align,
                                    uint32_t generation, cobj_buffer_instance **out)
{
    *out = nullptr;
    cobjp_gpu_heap *heap = nullptr;
    uint32_t status = cobj_gpu_heap_get(&heap, ctx, flags);
    if (status != 0)
        return status;
    auto *b =
        static_cast<cobj_buffer_instance *>(cmem_heap_alloc(&cobjp_state(ctx)->heap, sizeof(cobj_buffer_instance)));
    if (b == nullptr)
        return 2;
    // Zeroing leaves wrapped at 0, which later sends teardown down the path that frees the GPU
    // memory.
    memset(b, 0, sizeof(*b));
    cobjp_gpu_mem mem;
    if (cobjp_gpu_alloc(heap, &mem, size, log2_align) != 0) {
        cmem_heap_free(b);
        return 2;
    }
    // Counted only after the allocation succeeds, because the failure path above subtracts
    // nothing.
    cobjp_channel_add(ctx, COBJ_CHANNEL_BUFFER, size);
    uint64_t external = cobjp_gpu_mem_external(&mem, nullptr) ? 1 : 0;
    cobj_instance_init(&b->base, ctx, generation, external, heap, &cobj_buffer_instance_ops,
                       cobjp_buffer_instance_destroy);
    b->memory.address = mem.address;
    b->memory.memory = mem.block;
    b->memory.size = size;
    *out = b;
    return 0;
}

// Takes the size from the current instance and the flags and alignment from the template, so
// tmpl->current must point to a buffer instance when this runs.
uint32_t cobjp_buffer_new_instance(cobj_template *tmpl, uint32_t generation, cobj_instance **out)
{
    auto *t = reinterpret_cast<cobj_buffer_template *>(tmpl);
    auto *current = reinterpret_cast<cobj_buffer_instance *>(tmpl->current);
    cobj_buffer_instance *b = nullptr;
    uint32_t status =
        cobjp_buffer_instance_make(tmpl->ctx, tmpl->memory_flags, current->memory.size, t->log2_align, generation, &b);
    *out = b ? &b->base : nullptr;
    return status;
}

// Copies [offset, offset + size) of one buffer to the other; both were
// checked to hold the range.
uint32_t cobjp_buffer_copy_range(cobj_buffer_instance *src, cobj_buffer_instance *dst, uint64_t offset, uint64_t size)
{
    cobjp_gpu_mem s = cobjp_gpu_mem_of(&src->memory);
    cobjp_gpu_mem d = cobjp_gpu_mem_of(&dst->memory);
    cobj_mapping ms, md;
    uint32_t status = cobj_map_memory_range(&ms, &s, offset, size);
    if (status != 0)
        return status;
    // If this second mapping fails, only ms is live: the inner unmap is skipped and the outer one
    // still runs.
    status = cobj_map_memory_range(&md, &d, offset, size);
    if (status == 0) {
        status = cobj_mapping_copy(&ms, &md);
        cobj_unmap_memory(&md);
    }
    cobj_unmap_memory(&ms);
    return status;
}

} // namespace

const cobj_instance_ops cobj_buffer_instance_ops = {cobj_buffer_list_memory, cobj_buffer_copy, nullptr,
                                                    cobj_buffer_has_memory_flag};

cobj_buffer_template *cobj_buffer_template_create(cctx_device_context *ctx, uint64_t flags, uint64_t size,
                                                  uint32_t log2_align)
{
    auto *t =
        static_cast<cobj_buffer_template *>(cmem_heap_alloc(&cobjp_state(ctx)->heap, sizeof(cobj_buffer_template)));
    if (t == nullptr)
        return nullptr;
    memset(t, 0, sizeof(*t));
    cobj_buffer_instance *b = nullptr;
    // The instance is made before the template is initialised, so a failure here needs only a
    // plain free of t and no cobj_template_term.
    if (cobjp_buffer_instance_make(ctx, flags, size, log2_align, 1, &b) != 0) {
        cmem_heap_free(t);
        return nullptr;
    }
    cobj_template_init(&t->base, &b->base, ctx, cobjp_buffer_new_instance, cobjp_buffer_template_destroy, flags);
    // cobjp_buffer_new_instance reads this back, so later instances get the same alignment as the
    // first.
    t->log2_align = log2_align;
    return t;
}

// Builds a template and its instance around memory the caller supplies. On failure it returns 2
// without calling release, so the memory stays the caller's responsibility.
uint32_t cobj_buffer_template_wrap_memory(cobj_buffer_template **out, cctx_device_context *ctx, uint8_t versioning_off,
                                          const cobj_memory_range *memory, cobj_release_fn release, void *release_data)
{
    *out = nullptr;
    cmem_heap *heap = &cobjp_state(ctx)->heap;
    auto *b = static_cast<cobj_buffer_instance *>(cmem_heap_alloc(heap, sizeof(cobj_buffer_instance)));
    auto *t = static_cast<cobj_buffer_template *>(cmem_heap_alloc(heap, sizeof(cobj_buffer_template)));
    // Both allocations are tried before either is checked, so one may have succeeded and must be
    // freed.
    if (b == nullptr || t == nullptr) {
        if (b != nullptr)
            cmem_heap_free(b);
        if (t != nullptr)
            cmem_heap_free(t);
        return 2;
    }
    memset(b, 0, sizeof(*b));
    memset(t, 0, sizeof(*t));
    cobjp_gpu_mem mem = cobjp_gpu_mem_of(memory);
    uint64_t external = cobjp_gpu_mem_external(&mem, nullptr) ? 1 : 0;
    // The heap is null because this memory came from none of ours. Generation 0 marks versioning
    // as off; otherwise counting starts at 1, as for own buffers.
    cobj_instance_init(&b->base, ctx, versioning_off ? 0 : 1, external, nullptr, &cobj_buffer_instance_ops,
                       cobjp_buffer_instance_destroy);
    b->memory.address = memory->address;
    b->memory.memory = memory->memory;
    b->memory.size = memory->size;
    b->release = release;
    b->release_data = release_data;
    // Teardown now calls release instead of freeing the memory, and leaves the channel total
    // alone, since nothing was added to it here.
    b->wrapped = 1;
    // No new-instance function is given, unlike for own buffers: a wrapped template has no recipe
    // for allocating a replacement.
    cobj_template_init(&t->base, &b->base, ctx, nullptr, cobjp_buffer_template_destroy, COBJ_WRAPPED_MEMORY_FLAGS);
    *out = t;
    return 0;
}

// Fills only out[index], so the array must reach that far. The strides and offset are the
// caller's, because the instance stores no plane layout.
void cobj_buffer_instance_get_plane_range(cobj_instance *instance, const void *unused0, const void *unused1,
                                          uint32_t index, int32_t row_stride, int32_t slice_stride, uint64_t offset,
                                          cobj_memory_range *out)
{
    (void)unused0;
    (void)unused1;
    auto *b = reinterpret_cast<cobj_buffer_instance *>(instance);
    out[index].address = b->memory.address;
    out[index].memory = b->memory.memory;
    out[index].size = b->memory.size;
    out[index].row_stride = row_stride;
    out[index].slice_stride = slice_stride;
    out[index].offset = offset;
}

// Returns the count whatever max is, so a call with max 0 asks for the count alone and leaves out
// untouched. At most one word is written.
uint64_t cobj_buffer_instance_get_external(cobj_instance *instance, uint64_t *out, uint64_t max)
{
    auto *b = reinterpret_cast<cobj_buffer_instance *>(instance);
    if (max != 0 && instance->external_count != 0) {
        cobjp_gpu_mem mem = cobjp_gpu_mem_of(&b->memory);
        uint64_t word;
        if (cobjp_gpu_mem_external(&mem, &word))
            out[0] = word;
    }
    return instance->external_count;
}

uint64_t cobj_buffer_list_memory(cobj_instance *instance, uint64_t *out, uint64_t max)
{
    return cobj_buffer_instance_get_external(instance, out, max);
}

// Copies everything except the kept range, which stays as it was in dst. With 100 bytes and a kept
// range at offset 20 of size 30, it copies [0, 20) and [50, 100).
uint32_t cobj_buffer_copy(cobj_instance *src_instance, cobj_instance *dst_instance, const cobj_kept_range *kept)
{
    auto *src = reinterpret_cast<cobj_buffer_instance *>(src_instance);
    auto *dst = reinterpret_cast<cobj_buffer_instance *>(dst_instance);
    if (kept == nullptr) {
        cobjp_gpu_mem s = cobjp_gpu_mem_of(&src->memory);
        cobjp_gpu_mem d = cobjp_gpu_mem_of(&dst->memory);
        cobj_mapping ms, md;
        uint32_t status = cobj_map_memory_range(&ms, &s, ~0ull, ~0ull);
        if (status != 0)
            return status;
        status = cobj_map_memory_range(&md, &d, ~0ull, ~0ull);
        if (status == 0) {
            status = cobj_mapping_copy(&ms, &md);
            cobj_unmap_memory(&md);
        }
        cobj_unmap_memory(&ms);
        return status;
    }
    uint64_t total = src->memory.size;
    if (dst->memory.size != total)
        return 3;
    // A kept range reaching past the end (or wrapping round) would make the
    // tail copy run off both buffers.
    if (kept->offset > total || kept->size > total - kept->offset)
        return 3;
    uint32_t status = 0;
    if (kept->offset > 0)
        status = cobjp_buffer_copy_range(src, dst, 0, kept->offset);
    // This sum cannot wrap, since the check above bounds it by total. A kept range covering the
    // whole buffer gives tail == total and no copy at all.
    uint64_t tail = kept->offset + kept->size;
    // A failed head copy skips the tail; a failed tail copy leaves the head already written in
    // dst.
    if (status == 0 && tail < total)
        status = cobjp_buffer_copy_range(src, dst, tail, total - tail);
    return status;
}

uint32_t cobj_buffer_has_memory_flag(cobj_instance *instance)
{
    auto *b = reinterpret_cast<cobj_buffer_instance *>(instance);
    cobjp_gpu_mem mem = cobjp_gpu_mem_of(&b->memory);
    return (cobjp_gpu_mem_flags(&mem) & COBJ_MEM_FLAG_REPORTED) ? 1 : 0;
}
