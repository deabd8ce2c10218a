#ifndef VEXA_BLIT_QUERY_COPY_H
#define VEXA_BLIT_QUERY_COPY_H

// The GPU-side copy of query results: one compute job that copies the
// results (and availability) of consecutive queries of a pool from their
// result blocks into a buffer, at 32 or 64 bits.

#include <stdint.h>

#include "gfx/core/vexa_gfx_mem_requirements.h"
#include "gfx/draw/vexa_gfx_dispatch.h"

struct gfx_cmd_cursor;
struct gfx_device;
struct gfx_job_chain_list;
struct gfx_query_slot;

#define GFX_QUERY_COPY_PROGRAMS 2u
#define GFX_QUERY_COPY_PLAIN 0u // single values
#define GFX_QUERY_COPY_XFB 1u   // two values per query
#define GFX_QUERY_COPY_UNIFORM_BYTES 24u
// The destination's views: one buffer descriptor, four attributes.
#define GFX_QUERY_COPY_VIEWS 4u
#define GFX_QUERY_COPY_ATTRIBUTE_BLOCK (16u + 8u * GFX_QUERY_COPY_VIEWS)

// The query-results copy record: both programs (each job with thread
// storage of its own, shared), the requirement of one copy, and the
// hardware formats of 32-bit unsigned elements of 1, 2 and 4 components.
// The requirement is that of one copy, a new chain record included.
struct gfx_query_copy_record {
    gfx_compute_program programs[GFX_QUERY_COPY_PROGRAMS];
    gfx_mem_requirements requirement;
    uint32_t formats[3];
    uint8_t present; // bit i: the device has the program of slot i
};
void gfx_query_copy_setup(gfx_query_copy_record *record, gfx_device *device);

// One copy: `count` queries from `first` into `destination` (its size in
// bytes beside it), `stride` bytes apart from `offset` on; `flags` bit 0
// 64-bit results, bit 1 with availability.
#define GFX_QUERY_COPY_64BIT 0x1u
#define GFX_QUERY_COPY_AVAILABILITY 0x2u
struct gfx_query_copy_request {
    const gfx_query_slot *first;
    uint32_t count;
    uint64_t destination;
    uint32_t destination_size;
    uint32_t stride;
    uint32_t offset;
    uint32_t flags;
};
// The program slot for the queries' type: the transform-feedback copy for
// queries of two values.
uint32_t gfx_query_copy_program_slot(const gfx_query_slot *first);
// The job in the stream's compute chain (or a new one) -> its index, 0
// when the request copies nothing or the device lacks the program.
uint16_t gfx_query_copy_emit(gfx_query_copy_record *record, gfx_device *device, gfx_cmd_cursor *cursor,
                             gfx_job_chain_list *stream, const gfx_query_copy_request *request);

#endif
