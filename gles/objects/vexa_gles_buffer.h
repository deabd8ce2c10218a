#ifndef VEXA_GLES_BUFFER_H
#define VEXA_GLES_BUFFER_H

// Buffer objects: the shared part every context of a share group reaches by
// name, the per-context part each context works on (which follows the
// shared part by comparing versions), their bindings, and the per-buffer
// cache of index ranges that indexed draws read.

#include <stdint.h>

#include "deps/vexa_cdeps.h"
#include "gles/api/vexa_gles_namespace.h"
#include "surfaces/vexa_cobj.h"

struct gles_context;
struct gles_share_group;

// Target indices of the generic bindings; 14 is no target.
#define GLES_BUFFER_TARGET_ARRAY 0u
#define GLES_BUFFER_TARGET_ELEMENT_ARRAY 1u
#define GLES_BUFFER_TARGET_PIXEL_PACK 2u
#define GLES_BUFFER_TARGET_PIXEL_UNPACK 3u
#define GLES_BUFFER_TARGET_COPY_READ 4u
#define GLES_BUFFER_TARGET_COPY_WRITE 5u
#define GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK 6u
#define GLES_BUFFER_TARGET_DRAW_INDIRECT 7u
#define GLES_BUFFER_TARGET_DISPATCH_INDIRECT 8u
#define GLES_BUFFER_TARGET_UNIFORM 9u
#define GLES_BUFFER_TARGET_ATOMIC_COUNTER 10u
#define GLES_BUFFER_TARGET_SHADER_STORAGE 11u
#define GLES_BUFFER_TARGET_TEXTURE 12u
#define GLES_BUFFER_TARGET_COUNT 13u
#define GLES_BUFFER_TARGET_NONE 14u

// Indexed binding points, kept in one array in this order.
#define GLES_BUFFER_UNIFORM_BINDINGS 216u
#define GLES_BUFFER_ATOMIC_BINDINGS 8u
#define GLES_BUFFER_STORAGE_BINDINGS 70u
#define GLES_BUFFER_INDEXED_BINDINGS                                                                                   \
    (GLES_BUFFER_UNIFORM_BINDINGS + GLES_BUFFER_ATOMIC_BINDINGS + GLES_BUFFER_STORAGE_BINDINGS)
#define GLES_BUFFER_XFB_BINDINGS 4u

// Shared flags besides the deleted bit: the backing lives in GPU-writable
// memory; the storage is immutable.
#define GLES_BUFFER_FLAG_GPU_WRITABLE 0x40000u
#define GLES_BUFFER_FLAG_IMMUTABLE 0x80000u

// A change covering the whole buffer.
#define GLES_BUFFER_CHANGE_WHOLE (~0ull)

// Index types of the draw path; 8 more with primitive restart.
#define GLES_INDEX_U8 1u
#define GLES_INDEX_U16 2u
#define GLES_INDEX_U32 3u
#define GLES_INDEX_RESTART 8u

// Entries of a buffer's index range cache.
#define GLES_INDEX_RANGE_CACHE_FIRST 2u
#define GLES_INDEX_RANGE_CACHE_MAX 1024u

struct gles_buffer_shared {
    gles_shared_object header; // version: read without the lock, atomic
    gles_share_group *share_group;
    cobj_template *backing; // NULL: no storage
    uint32_t size;
    uint32_t usage;
    // Mapping state.
    uint32_t map_access;
    uint64_t map_length;
    uint64_t map_offset;
    void *map_pointer;
    cobj_instance *mapped_instance; // retained while mapped
    cobj_mapping mapping;
    // The last change and the version the buffer had before it.
    uint64_t change_offset;
    uint64_t change_length;
    uint32_t change_prior_version;
    uint32_t storage_flags;
};

struct gles_index_range_entry {
    gles_index_range_entry *next;
    gles_index_range_entry *prev;
    uint32_t key; // 0: free
    uint32_t type;
    uint32_t offset;
    uint32_t length;
    int32_t base_vertex;
    uint32_t minimum; // both with the base vertex added
    uint32_t maximum;
};

struct gles_index_range_cache {
    cutils_ptrdict map;           // key -> entry
    gles_index_range_entry *head; // most recently used; free entries gather at the tail
    gles_index_range_entry *tail;
    gles_index_range_entry *entries;
    uint32_t capacity; // 0: no cache yet
    uint8_t all_clear;
};

struct gles_buffer {
    gles_object_instance header; // version_seen: atomic
    cobj_instance *backing;      // retained
    cdeps_tracker tracker;
    uint32_t flags;
    uint32_t usage;
    gles_index_range_cache range_cache;
    uint8_t uniform_binding_count;
    uint8_t mapped;
    uint8_t map_persistent; // the mapping lets draws and updates go on
    uint32_t size;
    uint32_t storage_flags;
    // What the record needs when its last reference goes, which may be after
    // its context: the share group (retained) and the heap it came from.
    gles_share_group *share_group;
    cmem_heap *heap;
};

struct gles_buffer_binding {
    gles_buffer *buffer; // retained
    uint64_t offset;
    uint64_t size;
    uint8_t whole;
};

// The buffer state of a context.
struct gles_buffer_state {
    gles_buffer *generic[GLES_BUFFER_TARGET_COUNT]; // index 1 lives in the vertex array
    gles_buffer_binding indexed[GLES_BUFFER_INDEXED_BINDINGS];
    gles_name_cache name_cache;
};

struct gles_index_range {
    uint32_t minimum;
    uint32_t maximum;
};

// Targets.
uint32_t gles_buffer_target_to_index(gles_context *ctx, uint32_t target);

// Records and their versions.
gles_buffer *gles_buffer_get(gles_context *ctx, uint32_t name, uint8_t create, uint8_t must_be_generated);
gles_buffer *gles_buffer_lookup_or_create(gles_context *ctx, uint32_t name, uint8_t create, uint8_t must_be_generated);
gles_buffer *gles_buffer_get_instance_locked(gles_context *ctx, gles_buffer_shared *shared);
gles_buffer_shared *gles_buffer_get_shared(const gles_buffer *buffer);
uint32_t gles_buffer_shared_get_name(const gles_buffer_shared *shared);
void gles_buffer_sync(gles_buffer *buffer);
void gles_buffer_refresh(gles_buffer *buffer);
// Under the shared mutex: records a change of [offset, offset + length)
// (GLES_BUFFER_CHANGE_WHOLE for all of it) and moves the version on.
void gles_buffer_shared_mark_changed(gles_buffer_shared *shared, uint64_t offset, uint64_t length);
void gles_buffer_retain(gles_buffer *buffer);
// Drops a reference the context held: deferred to the frame unless the name
// cache holds the buffer too.
void gles_buffer_release(gles_context *ctx, gles_buffer *buffer);

// Bindings.
gles_buffer *gles_buffer_get_bound(gles_context *ctx, uint32_t target);
void gles_buffer_set_generic_binding(gles_context *ctx, uint32_t target_index, gles_buffer *buffer);
gles_buffer *gles_buffer_get_indexed_binding(gles_context *ctx, uint32_t kind, uint32_t index);
void gles_buffer_set_uniform_binding(gles_context *ctx, uint32_t index, gles_buffer *buffer, uint64_t offset,
                                     uint64_t size, uint8_t whole);
void gles_buffer_refresh_uniform_descriptors(gles_buffer *buffer);
uint8_t gles_buffer_set_storage_descriptor(gles_context *ctx, uint32_t kind, uint32_t index, uint64_t minimum_size);
void gles_buffer_unbind_indexed(gles_context *ctx, uint32_t kind, gles_buffer *buffer);
void gles_buffer_unbind_all(gles_object_instance *instance);
uint64_t gles_buffer_get_gpu_address(const gles_buffer *buffer);

// A failure whose GL error is already recorded.
#define GLES_BUFFER_STATUS_ERROR_RECORDED 64u

// Before the CPU reads a buffer's bytes: its pending GPU writes are flushed
// and waited for. 0, a status, or GLES_BUFFER_STATUS_ERROR_RECORDED.
uint32_t gles_buffer_acquire_for_cpu_read(gles_context *ctx, gles_buffer *buffer);

// Whether a mapping stands in the way of other uses of the buffer: any
// mapping but a persistent one.
bool gles_buffer_is_mapped_exclusively(const gles_buffer *buffer);

// The data store. All with the shared mutex held; failures are recorded on
// the buffer's context and leave the shared record as it was.
bool gles_buffer_specify(gles_buffer *buffer, int64_t size, uint32_t usage_or_flags, const void *data, uint32_t target,
                         uint8_t storage, uint8_t external);
bool gles_buffer_write_range(gles_buffer *buffer, uint64_t offset, uint64_t length, const void *data);
// Locks the shared buffer after the argument checks; NULL after the error.
gles_buffer_shared *gles_buffer_lock_range(gles_buffer *buffer, int64_t offset, int64_t size);
// An instance to write into (retained for the caller): a whole overwrite
// moves busy storage to new memory; a partial one also copies the bytes
// outside `range` (NULL: all of them) once the pending writes are done.
uint32_t gles_buffer_acquire_writable_instance(gles_context *ctx, cdeps_tracker *tracker, cobj_template *backing,
                                               uint8_t whole, cobj_instance **out, const cobj_kept_range *range);
// The memory flags of new storage for `target`; storage flags only for
// immutable storage.
uint64_t gles_buffer_memory_flags(uint32_t target, uint8_t storage, uint32_t storage_flags);

// GPU work's use of a buffer, recorded in the draw call state.
struct gles_draw_call_state;
bool gles_buffer_use_for_read(gles_buffer *buffer, gles_draw_call_state *state, int32_t batch_index, uint32_t list);
bool gles_buffer_use_for_write(gles_draw_call_state *state, gles_buffer *buffer, int32_t batch_index);
bool gles_buffer_prepare_gpu_write(gles_buffer *buffer);
bool gles_buffer_make_gpu_writable(gles_buffer *buffer);
uint32_t gles_buffer_renew_if_requested(gles_buffer *buffer);

// Texture buffers: an image surface over the current backing from `offset`.
cobj_template *gles_buffer_create_texel_view(cctx_device_context *owner, gles_buffer *buffer, uint64_t format,
                                             uint32_t texel_count, uint64_t offset);

// Mapping, with the shared mutex held.
void *gles_buffer_map_range_internal(gles_buffer *buffer, uint32_t access, uint64_t offset, uint64_t length);
bool gles_buffer_unmap_internal(gles_buffer *buffer);
uint32_t gles_buffer_shared_end_mapping(gles_buffer_shared *shared);

// Pixel pack into a buffer (glReadPixels) and unpack from one (uploads).
// The buffer side of a transfer: the client layout's format and strides.
struct gles_transfer_store {
    cobj_format format;
    int32_t row_stride;   // bytes
    int32_t image_stride; // bytes
    uint64_t byte_length;
    // A turned or mirrored layout (pixel reads of rotated surfaces): the
    // step of one element in bits (0: the format's block, forwards) and the
    // byte of element (0, 0) within the range.
    int32_t element_pitch;
    uint64_t start;
};
#define GLES_TRANSFER_PACK 0u
#define GLES_TRANSFER_UNPACK 1u
struct gles_buffer_range_ref {
    cobj_instance *instance;
    uint64_t offset;
};
bool gles_buffer_check_pack_range(gles_context *ctx, gles_buffer *buffer, uint64_t offset, uint64_t format,
                                  uint64_t length, uint8_t pack, uint8_t *whole);
gles_buffer_shared *gles_buffer_begin_pack_write(gles_buffer *buffer, uint64_t format, uint64_t offset, uint64_t length,
                                                 uint8_t *whole);
bool gles_buffer_pack_pixels(gles_context *ctx, const cobj_region *image, cdeps_tracker *image_tracker,
                             gles_buffer *buffer, uint8_t whole, uint64_t offset, const gles_transfer_store *store);
void gles_buffer_end_pack_write(gles_buffer *buffer, bool success);
// For an upload: NULL instance when no unpack buffer is bound (the pointer
// is client memory); else the backing, the offset and its tracker.
bool gles_buffer_check_unpack_source(gles_context *ctx, uint64_t format, uint32_t width, uint32_t height,
                                     uint32_t depth, gles_buffer_range_ref *source, cdeps_tracker **tracker);
bool gles_pixel_transfer_job_submit(gles_context *ctx, gles_buffer_range_ref buffer, cdeps_tracker *buffer_tracker,
                                    const gles_transfer_store *store, const cobj_region *image,
                                    cdeps_tracker *image_tracker, uint32_t conversion, uint32_t direction,
                                    cmar_event **out_event, uint32_t flags);

// What the buffer code asks of the bound vertex array and transform
// feedback object.
gles_buffer *gles_vertex_array_get_element_buffer(gles_context *ctx);
void gles_vertex_array_set_element_buffer(gles_context *ctx, gles_buffer *buffer);
void gles_vertex_array_touch_buffer(gles_context *ctx, gles_buffer *buffer);
void gles_vertex_array_unbind_buffer(gles_context *ctx, gles_buffer *buffer);
void gles_transform_feedback_set_binding(gles_context *ctx, uint32_t index, gles_buffer *buffer, uint64_t offset,
                                         uint64_t size, uint8_t whole);
gles_buffer *gles_transform_feedback_get_binding_buffer(gles_context *ctx, uint32_t index);
uint64_t gles_transform_feedback_get_binding_offset(gles_context *ctx, uint32_t index);
uint64_t gles_transform_feedback_get_binding_size(gles_context *ctx, uint32_t index);
uint8_t gles_transform_feedback_get_binding_whole(gles_context *ctx, uint32_t index);
void gles_transform_feedback_unbind_buffer(gles_context *ctx, gles_buffer *buffer);
void gles_transform_feedback_buffer_changed(gles_context *ctx, gles_buffer *buffer);
// Test seam of the bound transform feedback object: begin and end of a capture.
void glesp_transform_feedback_set_active(gles_context *ctx, uint8_t active);

// The index range cache.
uint32_t gles_index_range_key(uint32_t type, uint32_t offset, uint32_t length, int32_t base_vertex);
bool gles_index_range_cache_init(gles_context *ctx, gles_buffer *buffer, uint32_t capacity);
bool gles_index_range_cache_resize(gles_context *ctx, gles_buffer *buffer, uint32_t capacity);
void gles_index_range_cache_clear(gles_buffer *buffer);
void gles_index_range_cache_invalidate_range(gles_buffer *buffer, uint64_t offset, uint64_t length);
gles_index_range_entry *gles_index_range_cache_lookup(gles_context *ctx, gles_buffer *buffer, uint32_t offset,
                                                      uint32_t length, int32_t base_vertex, uint32_t type,
                                                      uint8_t *needs_scan);
gles_index_range_entry *gles_index_range_cache_insert(gles_context *ctx, gles_buffer *buffer, uint32_t key,
                                                      uint32_t offset, uint32_t length, int32_t base_vertex,
                                                      uint32_t type);
void gles_index_range_cache_drop_entry(gles_buffer *buffer, gles_index_range_entry *entry);
void gles_index_range_cache_term(gles_buffer *buffer);
const gles_index_range_entry *gles_index_range_compute(gles_context *ctx, gles_buffer *buffer, uint32_t offset,
                                                       uint32_t count, uint32_t type, int32_t base_vertex,
                                                       gles_index_range_entry *entry, uint32_t length);
const gles_index_range_entry *gles_index_range_get(gles_context *ctx, gles_buffer *buffer, uint32_t offset,
                                                   uint32_t count, uint32_t type, int32_t base_vertex);
uint32_t gles_index_range_byte_length(gles_context *ctx, gles_buffer *buffer, uint32_t offset, uint32_t count,
                                      uint32_t type);
bool gles_index_scan_min_max(gles_context *ctx, const void *data, uint32_t count, uint32_t type, gles_index_range *out,
                             int32_t base_vertex);

// Min/max over a multiple of 4 indices, merged into the running values. The
// restart forms leave the all-ones index out of the maximum.
void gles_index_min_max_u16(const uint16_t *indices, uint32_t count, uint32_t *minimum, uint32_t *maximum);
void gles_index_min_max_u16_restart(const uint16_t *indices, uint32_t count, uint32_t *minimum, uint32_t *maximum);
void gles_index_min_max_u32(const uint32_t *indices, uint32_t count, uint32_t *minimum, uint32_t *maximum);
void gles_index_min_max_u32_restart(const uint32_t *indices, uint32_t count, uint32_t *minimum, uint32_t *maximum);

#endif
