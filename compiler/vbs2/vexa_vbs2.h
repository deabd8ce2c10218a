#ifndef VEXA_VBS2_H
#define VEXA_VBS2_H

// VBS2, the block format in which compiled shader stages travel between the
// compilers, the GPU back end and program binaries: the byte stream, the
// reader, the writer and the C-source dumper.

#include <stddef.h>

#include "compiler/vbs2/vexa_vbs2_chunks.h"

enum {
    VBS2_STATUS_OK = 0,
    VBS2_STATUS_MEMORY = 2,
    VBS2_STATUS_FORMAT = 3,
};

struct vbs2_stream;

typedef void (*vbs2_write_fn)(void *user_data, void *destination, const void *source, u32 length);
typedef void *(*vbs2_alloc_fn)(void *user_data, size_t size);
typedef void (*vbs2_free_fn)(void *user_data, void *pointer);
typedef void (*vbs2_error_fn)(vbs2_stream *stream, u32 status, const char *message);

// One object for reading or writing. A reader's size is the end of what it
// may read; a writer's size counts the bytes written so far.
struct vbs2_stream {
    vbs2_write_fn write;
    vbs2_alloc_fn alloc;
    vbs2_free_fn free;
    vbs2_error_fn error;
    void *user_data;
    u8 *buffer;
    u32 capacity;
    u32 size;
    u32 position;
};

// Stream set-up. The caller sets user_data before reading or before
// vbs2_stream_init_writer, which allocates the first buffer through it.
void vbs2_stream_init_reader(vbs2_stream *stream, vbs2_alloc_fn alloc, vbs2_free_fn free, vbs2_error_fn error,
                             const void *data, u32 byte_count);
u32 vbs2_stream_init_writer(vbs2_stream *stream, vbs2_alloc_fn alloc, vbs2_free_fn free, vbs2_error_fn error);
u32 vbs2_stream_init_sink_writer(vbs2_stream *stream, vbs2_write_fn write, vbs2_error_fn error);
void vbs2_stream_term(vbs2_stream *stream);
void vbs2p_copy_write(void *user_data, void *destination, const void *source, u32 length);

// Low-level reading.
u32 vbs2_read_block_header(vbs2_stream *stream, u32 *tag, u32 *size);
u32 vbs2_read_bytes(vbs2_stream *stream, size_t allocation_size, u32 byte_count, void **out);
u32 vbs2_read_STRI(vbs2_stream *stream, cmpbe_chunk_STRI *record, u32 payload_size);

// The reader. Every record, array and string of the tree comes from the
// stream's alloc and is never freed by the reader; after a failure the tree
// is incomplete and must only be released.
u32 vbs2_read_binary(vbs2_stream *stream, cmpbe_chunk_VBS2 **root);
// Payload readers, entered right after their block header was checked.
u32 vbs2_read_CMMN(vbs2_stream *stream, cmpbe_chunk_CMMN *record, u32 payload_size);
u32 vbs2_read_SSYM(vbs2_stream *stream, cmpbe_chunk_SSYM *record, u32 payload_size);
u32 vbs2_read_EBIN(vbs2_stream *stream, cmpbe_chunk_EBIN *record, u32 payload_size);
u32 vbs2_read_TYPE(vbs2_stream *stream, cmpbe_chunk_TYPE *record, u32 payload_size);
u32 vbs2_read_TPGE(vbs2_stream *stream, cmpbe_chunk_TPGE *record, u32 payload_size);
u32 vbs2_read_MTES(vbs2_stream *stream, cmpbe_chunk_MTES *record, u32 payload_size);
u32 vbs2_read_UBUF(vbs2_stream *stream, cmpbe_chunk_UBUF *record, u32 payload_size);
// Block readers that read and check the header themselves.
u32 vbs2_read_TPSE(vbs2_stream *stream, cmpbe_chunk_TPSE *record);
u32 vbs2_read_RLOC(vbs2_stream *stream, cmpbe_chunk_RLOC *record);
u32 vbs2_read_RELO(vbs2_stream *stream, cmpbe_chunk_RELO *record);

#endif
