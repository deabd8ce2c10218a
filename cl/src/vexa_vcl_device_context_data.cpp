// The device's per-context data: attach and detach.

#include "cl/src/vexa_vcl_device_context_data.h"

#include <string.h>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_gpu_props.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_printf_buffer.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

constexpr uint64_t vclp_payload_heap_flags = 0x200F | CCTX_MEM_CHANNEL_FLAGS(CCTX_CHANNEL_CL_COMMAND_PAYLOADS);
constexpr uint64_t vclp_scratch_heap_flags = 0x204C | CCTX_MEM_CHANNEL_FLAGS(CCTX_CHANNEL_CL_WORKGROUP_THREAD);
// The protected heap differs from the plain scratch heap in its base flags only; both use the same
// channel and the same chunk size.
constexpr uint64_t vclp_protected_scratch_heap_flags =
    0x1004C | CCTX_MEM_CHANNEL_FLAGS(CCTX_CHANNEL_CL_WORKGROUP_THREAD);
// The chunk sizes are given as powers of two: 14 stands for 16384 and 16, below, for 65536.
constexpr uint32_t vclp_payload_log2_chunk = 14;
constexpr uint32_t vclp_scratch_log2_chunk = 16;

// Each value means that the step of that name is complete. vclp_teardown compares with >=, so the
// order here must stay the order in which vclp_attach does the work; a new step needs its place in
// both.
enum {
    STAGE_MUTEX = 1,
    STAGE_BUFFER,
    STAGE_PAYLOAD_HEAP,
    STAGE_THREAD_CACHE,
    STAGE_WORKGROUP_CACHE,
    STAGE_SCRATCH_HEAP,
    STAGE_PROTECTED_SCRATCH_HEAP,
};

// A cache can be allocated without being initialised, when vcl_storage_cache_init fails. Its
// memory is then freed without terminating it. A null cache was not reached or could not be
// allocated.
void vclp_cache_free(vcl_storage_cache *cache, bool initialised)
{
    if (cache == nullptr)
        return;
    if (initialised)
        vcl_storage_cache_term(cache);
    cmem_heap_free(cache);
}

// Undoes what was made, in the order of detaching: caches before the heap
// their blocks come from. Then frees the block.
void vclp_teardown(vcl_device_context_data *data)
{
    // The pointer is tested and not the stage, because the buffer can exist while the stage is
    // still STAGE_MUTEX: that is the case when its storage cannot be had or has no CPU pointer.
    if (data->buffer != nullptr)
        vcl_object_release(data->buffer);
    if (data->stage >= STAGE_MUTEX)
        pthread_mutex_destroy(&data->mutex);
    vclp_cache_free(data->thread_storage, data->stage >= STAGE_THREAD_CACHE);
    vclp_cache_free(data->workgroup_storage, data->stage >= STAGE_WORKGROUP_CACHE);
    if (data->stage >= STAGE_PAYLOAD_HEAP)
        cmem_gpu_heap_term(&data->payload_heap);
    if (data->stage >= STAGE_SCRATCH_HEAP)
        cmem_gpu_heap_term(&data->scratch_heap);
    if (data->stage >= STAGE_PROTECTED_SCRATCH_HEAP)
        cmem_gpu_heap_term(&data->protected_scratch_heap);
    vcl_printf_slot_release(data);
    // The data was built by placement new in a heap block, so the destructor is called by hand
    // before the block is freed. Nothing may use data after this.
    data->~vcl_device_context_data();
    cmem_heap_free(data);
}

// The buffer's header: a word the kernels' library changes and the
// device's maximum work-group size above it (what a kernel asks of a block
// it may enqueue: the value every kernel of the device reports), then the
// start, end and current position of the data that follows.
void vclp_write_buffer_header(vcl_mem_backing *backing, uint32_t max_work_group_size)
{
    uint64_t base = backing->gpu_address();
    // The group size goes into the upper half of the first word: 1024 gives 0x40000000000, with
    // the lower half 0. The end is counted from the base, so the header takes its share of
    // VCL_DEVICE_BUFFER_SIZE. Current position equals start, meaning no data yet.
    const uint64_t header[4] = {uint64_t(max_work_group_size) << 32, base + VCL_DEVICE_BUFFER_HEADER_SIZE,
                                base + VCL_DEVICE_BUFFER_SIZE, base + VCL_DEVICE_BUFFER_HEADER_SIZE};
    memcpy(backing->cpu_pointer(), header, sizeof header);
    // The header was written through the CPU mapping, so its 32 bytes are synced for the GPU to
    // see them.
    backing->sync_to_gpu(0, sizeof header);
}

// The pointer is stored in data before the initialisation, so that vclp_teardown finds and frees
// the cache if that fails. The scratch heaps are passed by address and are initialised later in
// vclp_attach, so the initialisation must not allocate from them.
uint32_t vclp_cache_make(cctx_device_context *ctx, vcl_device_context_data *data, vcl_storage_cache **cache)
{
    *cache = static_cast<vcl_storage_cache *>(cmem_heap_alloc(&vclp_state(ctx)->memory.heap, sizeof **cache));
    if (*cache == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    return vcl_storage_cache_init(*cache, ctx, &data->scratch_heap, &data->protected_scratch_heap);
}

// Makes the parts one by one and raises the stage after each success. On failure it just returns
// the status and leaves what exists in place; attach_context then calls vclp_teardown, which
// relies on the stage to undo exactly that much.
uint32_t vclp_attach(vcl_device *device, vcl_context *context, vcl_device_context_data *data)
{
    cctx_device_context *ctx = context->device_context;
    if (pthread_mutex_init(&data->mutex, nullptr) != 0)
        return VCL_STATUS_OUT_OF_RESOURCES;
    data->stage = STAGE_MUTEX;
    uint32_t status;
    data->buffer = vcl_mem_object_create_internal(context, VCL_DEVICE_BUFFER_SIZE, &status);
    if (data->buffer == nullptr)
        return status;
    data->buffer_backing = vcl_mem_object_get_storage(data->buffer, device);
    // The CPU pointer is required because the header is written with memcpy next.
    if (data->buffer_backing == nullptr || data->buffer_backing->cpu_pointer() == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    vclp_write_buffer_header(data->buffer_backing, device->max_work_group_size());
    data->stage = STAGE_BUFFER;
    data->device_context = ctx;
    data->context = context;
    status = cmem_gpu_heap_init(&data->payload_heap, ctx, vclp_payload_log2_chunk, vclp_payload_heap_flags);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    data->stage = STAGE_PAYLOAD_HEAP;
    status = vclp_cache_make(ctx, data, &data->thread_storage);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    data->stage = STAGE_THREAD_CACHE;
    status = vclp_cache_make(ctx, data, &data->workgroup_storage);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    data->stage = STAGE_WORKGROUP_CACHE;
    // The heap comes after the caches that refer to it, while vclp_teardown ends the caches first.
    // Blocks can be drawn from it only from here on.
    status = cmem_gpu_heap_init(&data->scratch_heap, ctx, vclp_scratch_log2_chunk, vclp_scratch_heap_flags);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    data->stage = STAGE_SCRATCH_HEAP;
    status = cmem_gpu_heap_init(&data->protected_scratch_heap, ctx, vclp_scratch_log2_chunk,
                                vclp_protected_scratch_heap_flags);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    data->stage = STAGE_PROTECTED_SCRATCH_HEAP;
    return VCL_STATUS_SUCCESS;
}

const char *vclp_coherency_message(cctx_device_context *ctx)
{
    switch (vcl_gpu_coherency_mode(base_get_gpu_props(ctx))) {
    case 1:
        return "Device reports support for: FULL-COHERENCY";
    case 0:
        return "Device reports support for: IO-COHERENCY";
    default:
        return "Device reports support for: NO-COHERENCY";
    }
}

} // namespace

vcl_device_context_data *vcl_device::attach_context(vcl_context *context)
{
    void *block = cmem_heap_alloc(&vclp_state(context->device_context)->memory.heap, sizeof(vcl_device_context_data));
    if (block == nullptr)
        return nullptr;
    // Cleared before the first step, so that a teardown after an early failure finds null pointers
    // for the parts not yet made.
    memset(block, 0, sizeof(vcl_device_context_data));
    auto *data = new (block) vcl_device_context_data();
    data->default_queue.store(nullptr, std::memory_order_release);
    data->printf_buffer.store(nullptr, std::memory_order_release);
    // The same teardown serves a partly made block and a complete one, so no separate clean-up is
    // needed here.
    if (vclp_attach(this, context, data) != VCL_STATUS_SUCCESS) {
        vclp_teardown(data);
        return nullptr;
    }
    // Sent only after a successful attach, so a failed one produces no coherency message.
    vcl_context_notify(&context->notifier, VCL_NOTIFY_INFO, vclp_coherency_message(context->device_context));
    return data;
}

void vcl_device::detach_context(vcl_device_context_data *data)
{
    if (data != nullptr)
        vclp_teardown(data);
}

// Sets the default queue only if the current one is `expected`, and returns the queue found there
// in either case. The caller knows the swap took place when the result equals the value it passed.
vcl_command_queue *vcl_device_context_data_swap_default_queue(vcl_device_context_data *data, vcl_command_queue *queue,
                                                              vcl_command_queue *expected)
{
    // On failure the exchange overwrites expected with the current queue. With A stored, expected
    // null and queue B, A stays and is returned; with null stored, B goes in and null is returned.
    // The strong form matters, since a spurious failure would return expected and look like a
    // success.
    data->default_queue.compare_exchange_strong(expected, queue, std::memory_order_seq_cst);
    return expected;
}
