// The printf ring: creation on first use and the drain into the context's
// printf callback.

#include "cl/src/vexa_vcl_printf_buffer.h"

#include <string.h>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device_context_data.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"

// Gives a device slot of a context one shared ring and empties it into the printf callback.
// Creation publishes the buffer with a compare-and-swap, so callers that arrive together end up
// with the same buffer, and release swaps it out for NULL. The drain works only on an installed
// buffer: it takes the write position from the header, compares it with the slot's read position
// and delivers the bytes between them in one piece or two.
vcl_mem_object *vcl_context_get_printf_buffer(vcl_context *context, vcl_device_context_data *slot)
{
    vcl_mem_object *installed = slot->printf_buffer.load(std::memory_order_acquire);
    if (installed != nullptr)
        return installed;
    uint32_t status;
    uint64_t ring = context->printf_buffer_size;
    vcl_mem_object *buffer = vcl_mem_object_create_internal(context, ring + VCL_PRINTF_HEADER_SIZE, &status);
    if (buffer == nullptr)
        return nullptr;
    const uint32_t header[2] = {static_cast<uint32_t>(ring), 0};
    if (vcl_mem_object_init_contents(buffer, header, sizeof header) != VCL_STATUS_SUCCESS) {
        vcl_object_release(buffer);
        return nullptr;
    }
    __atomic_store_n(&slot->printf_read_position, 0u, __ATOMIC_RELAXED);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    vcl_mem_object *expected = nullptr;
    // On failure expected holds the buffer that was installed first, so the loser drops its own
    // and returns that one.
    if (slot->printf_buffer.compare_exchange_strong(expected, buffer))
        return buffer;
    vcl_object_release(buffer);
    return expected;
}

void vcl_printf_slot_release(vcl_device_context_data *slot)
{
    // The exchange hands the slot's reference to one caller; a second release finds NULL and does
    // nothing.
    vcl_mem_object *buffer = slot->printf_buffer.exchange(nullptr);
    if (buffer != nullptr)
        vcl_object_release(buffer);
}

void vcl_printf_buffer_drain(vcl_context *context, vcl_device *device)
{
    if (context->printf_callback == nullptr)
        return;
    vcl_device_context_data *slot = context->device_data[device->device_index];
    vcl_mem_object *buffer = slot != nullptr ? slot->printf_buffer.load(std::memory_order_acquire) : nullptr;
    if (buffer == nullptr)
        return;
    vcl_mem_backing *backing = vcl_mem_object_get_storage(buffer, device);
    auto *base = backing != nullptr ? static_cast<const char *>(backing->cpu_pointer()) : nullptr;
    if (base == nullptr)
        return;
    // The sync has to come before the header is read, as the write position lies in the synced
    // range.
    backing->sync_to_cpu(0, buffer->size);
    auto callback = reinterpret_cast<vcl_printf_fn>(context->printf_callback);
    void *user_data = context->notifier.user_data;
    uint32_t w;
    memcpy(&w, base + 4, sizeof w);
    const uint32_t r = __atomic_load_n(&slot->printf_read_position, __ATOMIC_RELAXED);
    const uint32_t n = static_cast<uint32_t>(context->printf_buffer_size);
    // Masking needs a power-of-two ring size. With n 4096, r 4090 and w 4100, i is 4090: 6 bytes
    // go out with final 0, then 4 from the ring's start with final 1.
    const uint32_t mask = n - 1, i = r & mask;
    const char *data = base + VCL_PRINTF_HEADER_SIZE;
    // A write position behind the read position is no output: delivering
    // w - r bytes would read far past the ring.
    if (static_cast<int32_t>(w - r) < 0) {
    } else if (((w ^ r) & ~mask) != 0) {
        // The writer went past the ring's end since the last drain.
        callback(data + i, n - i, (w & mask) == 0 ? 1 : 0, user_data);
        if ((w & mask) != 0)
            callback(data, w & mask, 1, user_data);
    } else if (w != r) {
        callback(data + i, w - r, 1, user_data);
    }
    // Stored in the skipped case too, so the next drain starts from w.
    __atomic_store_n(&slot->printf_read_position, w, __ATOMIC_RELAXED);
}
