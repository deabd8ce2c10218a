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

// The writer: into a memory buffer (vbs2_stream_init_writer) or a sink
// (vbs2_stream_init_sink_writer). A null record writes nothing.
u32 vbs2_write_binary(vbs2_stream *stream, const cmpbe_chunk_VBS2 *root);
u32 vbs2_write_u32(vbs2_stream *stream, u32 value);
u32 vbs2_write_u16(vbs2_stream *stream, u16 value);
u32 vbs2_write_u8(vbs2_stream *stream, u8 value);
u32 vbs2_write_zero_u8(vbs2_stream *stream);
u32 vbs2_write_STRI(vbs2_stream *stream, const cmpbe_chunk_STRI *record);
u32 vbs2_write_TPGE(vbs2_stream *stream, const cmpbe_chunk_TPGE *record);
u32 vbs2_write_TPSE(vbs2_stream *stream, const cmpbe_chunk_TPSE *record);
u32 vbs2_write_TYPE(vbs2_stream *stream, const cmpbe_chunk_TYPE *record);
u32 vbs2_write_SSYM(vbs2_stream *stream, const cmpbe_chunk_SSYM *record);
u32 vbs2_write_EBIN(vbs2_stream *stream, const cmpbe_chunk_EBIN *record);
u32 vbs2_write_CMMN(vbs2_stream *stream, const cmpbe_chunk_CMMN *record);
u32 vbs2_write_MTES(vbs2_stream *stream, const cmpbe_chunk_MTES *record);
// Payload sizes of the blocks the records become; for a TYPE, the payload
// of its alternative (the TYPE payload is 8 more).
u32 vbs2_size_TYPE(const cmpbe_chunk_TYPE *record);
u32 vbs2_size_TPST(const cmpbe_chunk_TPST *record);
u32 vbs2_size_EBIN(const cmpbe_chunk_EBIN *record);
u32 vbs2_size_CMMN(const cmpbe_chunk_CMMN *record);
u32 vbs2_size_CGEO(const cmpbe_chunk_CGEO *record);

// The C-source dumper: appends the tree as C source to a stream prepared by
// vbs2_stream_init_writer. 0, or 2 when the buffer cannot grow or the
// process-wide table of object numbers is full. Dumps are serialised.
u32 vbs2_dump_c_source(vbs2_stream *stream, const cmpbe_chunk_VBS2 *root);
// The same for a tree that owns its numbers: the table is emptied and the
// tree dumped under one hold of the lock, so the text numbers from 0 and a
// caller converting tree after tree never fills the table.
u32 vbs2_dump_c_source_afresh(vbs2_stream *stream, const cmpbe_chunk_VBS2 *root);
u32 vbs2p_dump_printf(vbs2_stream *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The number of an address, entered into the table when new; VBS2P_NO_NUMBER
// when the table is full.
u32 vbs2p_dump_object_number(const void *address);
// Test hook: empties the table, so that a test numbers from 0 whatever ran
// before it. The driver forgets numbers only in vbs2_dump_c_source_afresh.
void vbs2p_dump_numbers_forget(void);
enum : u32 { VBS2P_NO_NUMBER = 0xFFFFFFFFu, VBS2P_NUMBER_TABLE_SIZE = 2048 };
u32 vbs2_dump_STRI(vbs2_stream *stream, const cmpbe_chunk_STRI *record);
u32 vbs2_dump_TPGE(vbs2_stream *stream, const cmpbe_chunk_TPGE *record);
u32 vbs2_dump_RLOC(vbs2_stream *stream, const cmpbe_chunk_RLOC *record);
u32 vbs2_dump_TYPE(vbs2_stream *stream, const cmpbe_chunk_TYPE *record);
u32 vbs2_dump_TPSE(vbs2_stream *stream, const cmpbe_chunk_TPSE *record);
u32 vbs2_dump_SSYM(vbs2_stream *stream, const cmpbe_chunk_SSYM *record);
u32 vbs2_dump_UBUF(vbs2_stream *stream, const cmpbe_chunk_UBUF *record);
u32 vbs2_dump_EBIN(vbs2_stream *stream, const cmpbe_chunk_EBIN *record);
u32 vbs2_dump_CMMN(vbs2_stream *stream, const cmpbe_chunk_CMMN *record);
u32 vbs2_dump_MTES(vbs2_stream *stream, const cmpbe_chunk_MTES *record);

// The compiler option "vbs2-new-syntax": registered with the compiler's
// options, read by nothing.
struct vbs2_bool_option {
    const char *name;
    const char *description;
    bool default_value;
};
extern const vbs2_bool_option vbs2_option_new_syntax;

#endif
