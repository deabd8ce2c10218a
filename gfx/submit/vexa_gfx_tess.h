#ifndef VEXA_GFX_TESS_H
#define VEXA_GFX_TESS_H

// The device's tessellation pattern tables: every triangulation the
// tessellation shaders read, for levels up to 64 in both windings, stored
// as triangle strips, built once on first use and kept with the device.

#include <pthread.h>
#include <stdint.h>

#include "memory/vexa_cmem.h"

#define GFX_TESS_RECORDS 4740u
#define GFX_TESS_RECORD_SIZE 256u
#define GFX_TESS_WINDING_SIZE (GFX_TESS_RECORDS * GFX_TESS_RECORD_SIZE)
#define GFX_TESS_PATTERN_TABLE_SIZE (2u * GFX_TESS_WINDING_SIZE)
#define GFX_TESS_SIZE_TABLE_SIZE (4u * GFX_TESS_RECORDS)
#define GFX_TESS_TRIANGLE_COUNTS (2u * GFX_TESS_RECORDS)
#define GFX_TESS_DESC_BLOCK_SIZE 272u
// The descriptor block: the pattern table's attribute buffer descriptor at
// 0; at 16 one attribute descriptor per buffer slot 0 to 14 of the
// tessellation programs, each reading 16-byte units of the pattern table
// from offset 0 (even slots) or 16 (odd slots); at 160 two pairs, one per
// winding, each the record's 32-bit length word and its strip bytes read
// four at a time.
#define GFX_TESS_DESC_ATTRIBUTES 16u
#define GFX_TESS_DESC_ATTRIBUTE_COUNT 15u
#define GFX_TESS_DESC_WINDINGS 160u
#define GFX_TESS_DESC_WINDING_PAIR 16u
// Record numbering.
#define GFX_TESS_EDGE_FIRST 0u
#define GFX_TESS_EDGE_SECOND 192u
#define GFX_TESS_EDGE_THIRD 384u
#define GFX_TESS_RING 576u
#define GFX_TESS_PASS_THROUGH 4672u
#define GFX_TESS_FIXED_QUAD 4738u
#define GFX_TESS_FIXED_TRIANGLE 4739u
// The index that ends a strip; indices from 128 name row B.
#define GFX_STRIP_RESTART 255u
#define GFX_TESS_ROW_B 128u

struct gfx_tess_tables {
    pthread_mutex_t mutex;
    cmem_gpu_mem pattern_table;
    cmem_gpu_mem size_table;
    cmem_gpu_mem desc_block;
    uint64_t buffer_desc;     // attribute buffer descriptor of the pattern table
    uint64_t attribute_descs; // the attribute descriptors that view it
    uint32_t misalignment;    // of the pattern table within its 64-byte line
    uint64_t extra_descs[2];  // per winding: its length-word and strip descriptors
    uint8_t mutex_initialised;
    uint8_t built;
};

// 1, or the mutex error.
uint32_t gfx_tess_tables_init(gfx_tess_tables *tables);
// Frees the tables and destroys the mutex.
void gfx_tess_tables_term(gfx_tess_tables *tables);
// Builds the tables unless built: 0, the allocation or mapping status, or 2
// without a mutex.
uint32_t gfx_tess_tables_build(gfx_tess_tables *tables, cmem_gpu_heap *pattern_heap, cmem_gpu_heap *desc_heap);

// Greedy triangle list to strips: `length` bytes, three per triangle.
// Writes at most 4 bytes per triangle; returns the bytes written.
uint32_t gfx_strip_compress(uint8_t *out, const uint8_t *triangles, uint32_t length);

// Private: the triangle list of a record (winding 1 orientation) into
// `out`; returns its length in bytes, 0 for records without triangles.
uint32_t gfxp_tess_pattern(uint32_t record, uint8_t *out, uint32_t capacity);

#endif
