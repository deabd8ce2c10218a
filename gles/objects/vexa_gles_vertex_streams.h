#ifndef VEXA_GLES_VERTEX_STREAMS_H
#define VEXA_GLES_VERTEX_STREAMS_H

// Client arrays at draw time: attributes whose binding holds no buffer read
// application memory, which the GPU cannot. Planning groups them into
// vertex buffer streams (arrays already interleaved in client memory are
// copied as one block, the others are interleaved into new streams); each
// draw then copies the vertices it reads into GPU-visible memory.

#include <stdint.h>

struct gles_vertex_array;

#define GLES_VERTEX_STREAMS_MAX 16u
// Alignment of each stream's copy (log2 64).
#define GLES_VERTEX_STREAM_ALIGN 64u

struct gles_vertex_stream {
    uint32_t slot; // vertex buffer slot: the stream's index
    uint32_t stride;
    // Bytes for n vertices: (n - 1) * stride + the span of one vertex, that
    // is extra_length + n * stride.
    int32_t extra_length;
    uint32_t divisor;
    uint64_t base;        // client pointer of a block stream, 0 when interleaved
    uint32_t attrib_mask; // members of an interleaved stream, 0 for a block stream
};

struct gles_vertex_stream_table {
    uint32_t client_mask; // the client-memory attributes to place
    uint32_t count;
    struct gles_vertex_stream streams[GLES_VERTEX_STREAMS_MAX];
    // Per attribute of client_mask: its stream. Its byte offset there is
    // the packed offset of its format.
    uint8_t stream_of[16];
};

// Plans the streams of `mask` on the array (packed offsets of the members
// are set); fills `table`.
void gles_vertex_streams_plan(gles_vertex_array *vao, uint32_t mask, gles_vertex_stream_table *table);
// Interleaved streams for the attributes of `mask`, appended to `table`.
void gles_vertex_array_pack_streams(gles_vertex_array *vao, uint32_t mask, gles_vertex_stream_table *table);
// The bound array's own table over its client mask.
void gles_vertex_array_plan_client_arrays(gles_vertex_array *vao);

// Where a stream's copy went: the slot's GPU address (vertex `first` at
// address + first * stride) and size.
struct gles_vertex_stream_buffer {
    uint64_t address;
    uint64_t size;
};
// GPU-visible memory of `size` bytes aligned to GLES_VERTEX_STREAM_ALIGN,
// writable at its address -> 0, or the failure status.
typedef uint32_t (*gles_vertex_stream_alloc_fn)(void *user, uint64_t size, uint64_t *address);
// Copies every stream of `table` for a draw of `count` vertices from
// `first` and `instances` instances -> 0, or the allocation's status.
uint32_t gles_vertex_streams_upload(const gles_vertex_array *vao, const gles_vertex_stream_table *table, uint32_t first,
                                    uint32_t count, uint32_t instances, gles_vertex_stream_alloc_fn alloc, void *user,
                                    gles_vertex_stream_buffer *out);

#endif
