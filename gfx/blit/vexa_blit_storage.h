#ifndef VEXA_BLIT_STORAGE_H
#define VEXA_BLIT_STORAGE_H

// Thread-local storage of internal and application dispatches: either one
// of the device's shared buffers (one per power-of-two size class) or a
// block of the recording's own storage area.

#include <stdint.h>

struct gfx_device;

// Largest per-thread size the device's shared buffers serve.
#define GFX_THREAD_STORAGE_SHARED_MAX 32768u
#define GFX_THREAD_STORAGE_BLOCK_ALIGNMENT 4096u

// What a recording needs of one storage area.
struct gfx_storage_requirement {
    uint64_t size;
    uint64_t alignment;
    uint32_t shared_mask; // bit b: the device's buffer of size class b
};

// Adds what `bytes_per_thread` bytes per thread take: with shared buffers
// allowed and at most 32 KB per thread, the size class only; otherwise the
// storage of every thread of every core, 4096-byte aligned.
void gfx_thread_storage_size_add(gfx_storage_requirement *requirement, uint64_t bytes_per_thread,
                                 const gfx_device *device, bool allow_shared);
// The GPU address of the storage, 0 for none: the device's shared buffer of
// the size class when allowed and made, else the next 4096-aligned block at
// `cursor`, which moves past it.
uint64_t gfx_thread_storage_place(uint64_t *cursor, uint64_t bytes_per_thread, const gfx_device *device,
                                  bool use_shared);

// Private: the per-thread size rounded up to a power of two (at least 16),
// its size class, and the bytes all threads of all cores take.
uint64_t gfxp_thread_storage_rounded(uint64_t bytes_per_thread);
uint32_t gfxp_thread_storage_class(uint64_t bytes_per_thread);
uint64_t gfxp_thread_storage_total(uint64_t bytes_per_thread, const gfx_device *device);

#endif
