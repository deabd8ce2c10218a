#ifndef VEXA_VCL_PIPE_H
#define VEXA_VCL_PIPE_H

// Pipes: memory objects whose storage starts with the header the GPU's pipe
// functions read (maximum packets, then packet size, as 32-bit words) and
// is zero after it when created.

#include <stdint.h>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_mem_object.h"

// Bytes of storage of a pipe: 12 per packet beyond its own size and 44 of
// header.
inline uint64_t vcl_pipe_storage_size(uint32_t packet_size, uint32_t max_packets)
{
    return (uint64_t{packet_size} + 12) * max_packets + 44;
}

// A pipe with its storage made for the context's first device (9 without
// it) and its header written; NULL with the status on failure.
vcl_mem_object *vcl_pipe_create(vcl_context *context, const cl_pipe_properties *properties, uint64_t flags,
                                uint32_t packet_size, uint32_t max_packets, uint32_t *status);

// Parameter index = CL name - 0x1120 (0-1): 0 or 18.
uint32_t vcl_pipe_get_info(vcl_mem_object *pipe, uint32_t index, size_t size, void *value, size_t *size_ret);

#endif
