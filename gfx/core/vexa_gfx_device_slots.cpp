// The device's JIT identifier slots and its shared thread-storage buffers.

#include "cmar/src/vexa_cmar.h"
#include "gfx/blit/vexa_blit_storage.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_device.h"
#include "osu/platform_dummy/vexa_osu.h"

uint8_t gfx_device_acquire_jit_id(gfx_device *device, void *queue, cmar_event **previous, uint8_t kind)
{
    (void)queue;
    const bool normal = kind == 0;
    const uint32_t count = normal ? GFX_JIT_NORMAL_SLOTS : GFX_JIT_SECOND_SLOTS;
    const uint32_t first = normal ? 0 : GFX_JIT_NORMAL_SLOTS;
    uint8_t &cursor = device->cursors[normal ? 0 : 1];
    *previous = nullptr;

    osup_mutex_lock(&device->slot_mutex);
    // One round at most: the releaser needs this mutex, so waiting here for
    // a slot to come free would never end.
    uint8_t id = 0;
    for (uint32_t tries = 0; tries < count; tries++) {
        cursor = static_cast<uint8_t>(cursor % count + 1);
        gfx_jit_slot &slot = device->slots[first + cursor - 1];
        if (!slot.in_use) {
            slot.in_use = 1;
            *previous = slot.event;
            slot.event = nullptr;
            id = static_cast<uint8_t>(first + cursor);
            device->last_id = id;
            break;
        }
    }
    osup_mutex_unlock(&device->slot_mutex);
    return id;
}

void gfx_device_release_jit_id(gfx_device *device, uint8_t id, cmar_event *event)
{
    if (id == 0 || id > GFX_JIT_SLOTS) {
        cmar_event_release(event);
        return;
    }
    osup_mutex_lock(&device->slot_mutex);
    gfx_jit_slot &slot = device->slots[id - 1];
    // A slot keeps one event; an older one nobody collected is dropped.
    cmar_event *old = slot.event;
    slot.event = event;
    slot.in_use = 0;
    osup_mutex_unlock(&device->slot_mutex);
    cmar_event_release(old);
}

namespace {

// Buffers are published once made, and read without the lock first.
bool gfxp_storage_exists(const gfx_device *device, uint32_t b)
{
    return __atomic_load_n(&device->thread_storage[b].block, __ATOMIC_ACQUIRE) != nullptr;
}

} // namespace

uint32_t gfx_device_ensure_thread_storage(gfx_device *device, uint32_t mask)
{
    bool locked = false;
    uint32_t status = 0;
    for (uint32_t b = 0; b < GFX_THREAD_STORAGE_CLASSES && status == 0; b++) {
        if ((mask & (1u << b)) == 0 || gfxp_storage_exists(device, b))
            continue;
        if (!locked) {
            osup_mutex_lock(&device->storage_mutex);
            locked = true;
            // Another thread may have made it while this one waited.
            if (gfxp_storage_exists(device, b))
                continue;
        }
        // Every thread of every core at the class's bytes per thread.
        const uint64_t size = gfx_thread_storage_bytes(b, device);
        cmem_gpu_mem mem;
        status = cmem_gpu_heap_alloc(&device->heap, &mem, size, 12);
        if (status == 0) {
            device->thread_storage[b].address = mem.address;
            __atomic_store_n(&device->thread_storage[b].block, mem.block, __ATOMIC_RELEASE);
        }
    }
    if (locked)
        osup_mutex_unlock(&device->storage_mutex);
    return status;
}
