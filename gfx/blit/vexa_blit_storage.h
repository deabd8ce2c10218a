#ifndef VEXA_BLIT_STORAGE_H
#define VEXA_BLIT_STORAGE_H

// Thread storage of internal and application jobs: either one of the
// device's shared buffers, one per power-of-two size class up to 32 KB per
// thread, or a block of the recording's own storage area. Sizing and
// placement take the same choice for the same bytes per thread.

#include <stdint.h>

struct gfx_device;

#define GFX_THREAD_STORAGE_BLOCK_ALIGNMENT 4096u

// What one storage area needs: bytes with their alignment slack, the
// alignment, and the shared size classes (bit k: the device's buffer of
// class k must exist). A byte count beyond 32 bits stays at the largest
// value, so that reserving it fails.
struct gfx_tls_requirement {
    uint32_t bytes;
    uint32_t alignment;
    uint32_t mask;
};

// 0 for 0 and 1 byte per thread, else ceil(log2(bytes)).
uint32_t gfx_thread_storage_class(uint32_t bytes_per_thread);
// What every thread of every core takes at class k: 16 x P x 2^k x D with P
// the device's per-core factor and D its core slots, in 64 bits (the
// largest value when even that overflows).
uint64_t gfx_thread_storage_bytes(uint32_t size_class, const gfx_device *device);

// Adds the storage of one job: with sharing allowed and a class up to 15
// only the class's bit; otherwise the storage of every thread and a
// block's alignment slack.
void gfx_thread_storage_size_add(gfx_tls_requirement *requirement, uint32_t bytes_per_thread, const gfx_device *device,
                                 uint8_t sharing);
// The GPU address of the job's storage, 0 for none: the device's shared
// buffer of the class (the cursor untouched) when shared storage is used,
// else the next 4096-aligned block at the cursor, which moves past it.
uint64_t gfx_thread_storage_place(uint64_t *cursor, uint32_t bytes_per_thread, const gfx_device *device,
                                  uint8_t use_shared);

// Further bytes in the area (alignment slack included), saturating.
void gfx_tls_requirement_add(gfx_tls_requirement *requirement, uint64_t bytes, uint32_t alignment);
// Field by field: bytes added (saturating), alignments maximised, masks ORed.
void gfx_tls_requirement_merge(gfx_tls_requirement *requirement, const gfx_tls_requirement *other);

#endif
