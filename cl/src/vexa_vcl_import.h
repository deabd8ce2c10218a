#ifndef VEXA_VCL_IMPORT_H
#define VEXA_VCL_IMPORT_H

// Imported memory: buffers over the application's memory or over a dma_buf
// file descriptor, which the kernel imports; the buffer's storage is the
// imported region and its kernel handles travel with every command that
// uses it.

#include <stdint.h>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "memory/vexa_cmem_gpu.h"
#include "surfaces/vexa_cobj.h"

// The import type word: the type in bits 0-31, a protected-memory request in
// bits 32-39, the dma_buf data-consistency request in bits 40-47.
enum : uint32_t {
    VCL_IMPORT_HOST = 0,
    VCL_IMPORT_DMA_BUF = 1,
};
#define VCL_IMPORT_PROTECTED_BITS 0xFF00000000ull
#define VCL_IMPORT_CONSISTENCY_SHIFT 40

// The imported region of a buffer: the kernel's handle and page count, the
// heap and range over it, and the COBJ buffer wrapping that range.
class vcl_import_backing final : public vcl_mem_backing {
  public:
    uint64_t kernel_handle() override { return handle; }
    // The application's memory of a host import; NULL for a dma_buf.
    void *cpu_pointer() override { return host_pointer; }
    uint64_t gpu_address() override { return memory.address; }
    uint64_t content_size() override { return pages * 4096; }
    void destroy() override;

    cctx_device_context *ctx = nullptr;
    uint64_t handle = 0;
    uint64_t pages = 0;
    cmem_gpu_heap heap{};
    bool heap_made = false;
    cmem_gpu_mem memory{};
    cobj_buffer_template *buffer = nullptr;
    cobj_instance *instance = nullptr; // retained
    void *host_pointer = nullptr;
};

// The size of the whole dma_buf `descriptor` points at (a file descriptor),
// for a dma_buf type word without the protected bits, leaving the
// descriptor's offset as it was: 0, or 18.
uint32_t vcl_dma_buf_size(const void *descriptor, uint64_t type_word, uint64_t *size);

// The import of `memory` for `object` (a buffer) with the kernel's import
// flags: the backing becomes the object's image backing, its handles the
// root's external handles, and *range the imported region. 0, 2, or the
// COBJ status.
uint32_t vcl_import_backing_create(cctx_device_context *ctx, vcl_mem_object *object, void *memory,
                                   uint32_t import_flags, uint64_t type_word, uint64_t size, cmem_gpu_mem *range);

// A buffer over imported memory (size SIZE_MAX: the whole dma_buf), or NULL
// with the status.
vcl_mem_object *vcl_import_memory_create(vcl_context *context, uint64_t flags, uint64_t type_word, uint64_t size,
                                         void *memory, uint32_t *status);

#endif
