#ifndef VEXA_BASE_H
#define VEXA_BASE_H

#include <stdint.h>

struct cctx_device_context;

// Kernel connection at the start of the device context.
struct base_context {
    int device_fd;
};

// Opens the connection; true on success.
bool base_context_init(cctx_device_context *ctx, uint32_t creation_flags);
void base_context_term(cctx_device_context *ctx);
// Kernel executable-memory and just-in-time regions; 0 on success.
uint32_t base_mem_exec_init(cctx_device_context *ctx, uint64_t pages);
uint32_t base_mem_jit_init(cctx_device_context *ctx, uint64_t virtual_pages, uint8_t limit, uint8_t level,
                           uint8_t group_id, uint64_t physical_pages);
// The kernel's identifier of the context.
void base_get_context_id(cctx_device_context *ctx, uint32_t *id);

#endif
