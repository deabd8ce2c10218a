// The storage of on-device queues, made and released by the device.

#include <string.h>

#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// Free bytes after the header, the read and write words, and the queue.
struct vclp_device_queue_header {
    uint32_t free_bytes;
    uint32_t zero;
    uint64_t position;
    vcl_command_queue *queue;
};
static_assert(sizeof(vclp_device_queue_header) == 24, "the 24-byte header");

} // namespace

uint32_t vcl_device::create_device_queue_storage(vcl_context *context, uint32_t size, vcl_command_queue *queue)
{
    // A queue smaller than its own header would have the header written
    // past its end.
    if (size < sizeof(vclp_device_queue_header))
        return VCL_STATUS_INVALID_VALUE;
    uint32_t status;
    vcl_mem_object *storage = vcl_mem_object_create_internal(context, size, &status);
    if (storage == nullptr)
        return status;
    vcl_mem_backing *backing = vcl_mem_object_get_storage(storage, this);
    auto *cpu = backing != nullptr ? static_cast<unsigned char *>(backing->cpu_pointer()) : nullptr;
    if (cpu == nullptr) {
        vcl_object_release(storage);
        return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    const vclp_device_queue_header header = {size - static_cast<uint32_t>(sizeof header), 0, 0, queue};
    memcpy(cpu, &header, sizeof header);
    memset(cpu + sizeof header, 0, size - sizeof header);
    backing->sync_to_gpu(0, size);
    queue->device_queue_storage = storage;
    return VCL_STATUS_SUCCESS;
}

void vcl_device::release_device_queue_storage(vcl_command_queue *queue)
{
    if (queue->device_queue_storage != nullptr)
        vcl_object_release(queue->device_queue_storage);
    queue->device_queue_storage = nullptr;
}
