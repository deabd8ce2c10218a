// Thread-storage sizing and placement.

#include "gfx/blit/vexa_blit_storage.h"

#include "base/src/vexa_base.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_mem_requirements.h"

namespace {

// Rounds a job's bytes per thread up to a power-of-two class, then either claims the device's
// buffer of that class or takes a block at a cursor. Sizing gathers bytes and class bits in a
// requirement; placement later walks the reserved area. Both must see the same bytes, device and
// sharing choice, or the blocks can outgrow what was reserved.
constexpr uint32_t gfxp_threads_per_factor = 16;

// The device keeps a shared buffer for each class up to 2^15 bytes per
// thread.
bool gfxp_shared(uint32_t size_class, uint8_t sharing)
{
    // Also guards the callers' shift and array index: a class can reach 32, too far for `1u << k`.
    return sharing != 0 && size_class < GFX_THREAD_STORAGE_CLASSES;
}

uint64_t gfxp_saturating_add(uint64_t a, uint64_t b)
{
    uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

} // namespace

uint32_t gfx_thread_storage_class(uint32_t bytes_per_thread)
{
    if (bytes_per_thread <= 1)
        return 0;
    // 4096 gives class 12 and 4097 class 13. The early return keeps zero away from __builtin_clz,
    // whose result is undefined there.
    return 32u - static_cast<uint32_t>(__builtin_clz(bytes_per_thread - 1u));
}

// The shift applies to the whole product: factor 2, 4 core slots and class 12 give 2 x 16 x 4 <<
// 12 = 524288 bytes.
uint64_t gfx_thread_storage_bytes(uint32_t size_class, const gfx_device *device)
{
    // Without a device context there is no factor to read.
    const uint64_t factor = device->ctx != nullptr ? base_get_gpu_props(device->ctx)->p25 : 0;
    // Up to 2^4 x 2^64 x 2^32 x 2^16: wide enough for any class and device.
    const unsigned __int128 total =
        static_cast<unsigned __int128>(factor) * gfxp_threads_per_factor * device->core_slots << size_class;
    return total > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(total);
}

void gfx_thread_storage_size_add(gfx_tls_requirement *requirement, uint32_t bytes_per_thread, const gfx_device *device,
                                 uint8_t sharing)
{
    if (bytes_per_thread == 0)
        return;
    const uint32_t k = gfx_thread_storage_class(bytes_per_thread);
    if (gfxp_shared(k, sharing)) {
        // Jobs of one class set the same bit, so sharing adds no bytes however many there are.
        requirement->mask |= 1u << k;
        return;
    }
    // The slack covers the up to 4095 bytes that placement skips to align the block.
    gfx_tls_requirement_add(
        requirement, gfxp_saturating_add(gfx_thread_storage_bytes(k, device), GFX_THREAD_STORAGE_BLOCK_ALIGNMENT),
        GFX_THREAD_STORAGE_BLOCK_ALIGNMENT);
}

uint64_t gfx_thread_storage_place(uint64_t *cursor, uint32_t bytes_per_thread, const gfx_device *device,
                                  uint8_t use_shared)
{
    if (bytes_per_thread == 0)
        return 0;
    const uint32_t k = gfx_thread_storage_class(bytes_per_thread);
    if (gfxp_shared(k, use_shared))
        return device->thread_storage[k].address;
    // Held in 64 bits so that its complement keeps the upper half of the address.
    const uint64_t mask = GFX_THREAD_STORAGE_BLOCK_ALIGNMENT - 1u;
    // A cursor at 4097 moves to 8192; one already aligned stays.
    const uint64_t address = gfxp_saturating_add(*cursor, mask) & ~mask;
    *cursor = gfxp_saturating_add(address, gfx_thread_storage_bytes(k, device));
    return address;
}

void gfx_tls_requirement_add(gfx_tls_requirement *requirement, uint64_t bytes, uint32_t alignment)
{
    // Added in 64 bits before the clamp, so a total past 32 bits cannot wrap to a small one.
    requirement->bytes = gfx_mem_size_saturate(gfxp_saturating_add(requirement->bytes, bytes));
    if (requirement->alignment < alignment)
        requirement->alignment = alignment;
}

void gfx_tls_requirement_merge(gfx_tls_requirement *requirement, const gfx_tls_requirement *other)
{
    // Each side's bytes already include its own slack, so the plain sum suffices for both.
    gfx_tls_requirement_add(requirement, other->bytes, other->alignment);
    requirement->mask |= other->mask;
}
