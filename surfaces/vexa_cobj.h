#ifndef VEXA_COBJ_H
#define VEXA_COBJ_H

// COBJ surfaces shared by EGL, GLES and OpenCL: buffers, image surfaces and
// image views. A surface is a reference-counted template that owns one
// current instance, the memory GPU work reads and writes; the template can
// swap in a fresh instance of the same geometry so that new work need not
// wait for old work still holding the previous one.

#include <pthread.h>
#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"
#include "cutils/vexa_status.h"
#include "memory/vexa_cmem.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_host_image.h"
#include "surfaces/vexa_cobj_module_gpu.h"
#include "surfaces/vexa_gfx_descriptors.h"

struct cctx_device_context;
struct cobj_template;
struct cobj_instance;

// Memory channels COBJ accounts its GPU memory to.
enum {
    COBJ_CHANNEL_IMAGE_DESCRIPTOR = 7,
    COBJ_CHANNEL_TEXTURE = 8,
    COBJ_CHANNEL_BUFFER = 9,
    COBJ_CHANNEL_CRC = 10,
    COBJ_CHANNEL_HOST = 19,
};

// Memory flags of templates that wrap caller memory and cannot make more.
#define COBJ_WRAPPED_MEMORY_FLAGS 0xFFFFFFFFFFull
// Memory flags of image views: the heap of their surface-descriptor arrays.
#define COBJ_VIEW_MEMORY_FLAGS 0x200Full
// Kernel allocation flag the has_memory_flag operation reports.
#define COBJ_MEM_FLAG_REPORTED 0x10000u

// Layout flags of image surfaces beside the plane usage bits.
enum {
    COBJ_LAYOUT_FLAG_PAGE_ALIGN = 0x40,
    COBJ_LAYOUT_FLAG_CRC_HEADER = 0x100,
};

enum {
    COBJ_CRC_STALE = 0,
    COBJ_CRC_VALID = 1,
    COBJ_CRC_NONE = 2,
};

struct cobj_module_state {
    cutils_ptrdict heaps; // memory flags without channel -> cobjp_gpu_heap
    cmem_heap heap;       // channel 19
    pthread_mutex_t heaps_mutex;
    cmem_slab_pool templates; // image surface templates
    cmem_slab_pool instances; // image instances
    uint8_t stage;
};

bool cobj_module_init(cctx_device_context *ctx);
void cobj_module_term(cctx_device_context *ctx);

// 0, 2 out of memory, or the heap's own error.
uint32_t cobj_gpu_heap_get(cobjp_gpu_heap **out, cctx_device_context *ctx, uint64_t flags);

// One plane's memory; also the form callers hand wrapped memory over in.
struct cobj_memory_range {
    uint64_t address;
    void *memory; // the GPU block, or the caller's memory object
    uint64_t size;
    int32_t row_stride;
    int32_t slice_stride;
    uint64_t offset;
};

// An instance with a box in it.
struct cobj_region {
    cobj_instance *instance;
    uint32_t x, y, z;
    uint32_t width, height, depth;
};

// Bytes of a buffer copy that the caller is about to overwrite.
struct cobj_kept_range {
    uint64_t offset;
    uint64_t size;
};

struct cobj_version {
    uint32_t generation;
    uint32_t counter;
};

// Called once per wrapped instance when it is destroyed; a buffer hands
// over its one range, with plane count 1 and no CRC.
typedef void (*cobj_release_fn)(uint32_t plane_count, const cobj_memory_range *planes, const cobj_memory_range *crc,
                                void *data);

typedef void (*cobj_instance_destroy_fn)(cobj_instance *instance);
typedef void (*cobj_template_destroy_fn)(cobj_template *tmpl);
typedef uint32_t (*cobj_new_instance_fn)(cobj_template *tmpl, uint32_t generation, cobj_instance **out);

struct cobj_instance_ops {
    uint64_t (*list_memory)(cobj_instance *instance, uint64_t *out, uint64_t max);
    // The copy slot also tells kinds apart.
    uint32_t (*copy)(cobj_instance *src, cobj_instance *dst, const cobj_kept_range *kept);
    void (*mark_written)(cobj_instance *instance, cobj_version *old_version, cobj_version *new_version);
    uint32_t (*has_memory_flag)(cobj_instance *instance);
};

struct cobj_instance {
    cobj_instance_destroy_fn destroy;
    uint32_t refcount; // atomic
    cctx_device_context *ctx;
    cobj_instance_ops ops;
    cobjp_gpu_heap *heap; // NULL for wrapped memory and composites
    uint32_t generation;  // 0: not versioned
    uint32_t version;     // atomic
    uint64_t external_count;
    uint32_t current; // atomic; 1 until the template lets go of it
};

struct cobj_buffer_instance {
    cobj_instance base;
    cobj_memory_range memory; // address, block and size
    cobj_release_fn release;
    void *release_data;
    uint8_t wrapped;
};

struct cobj_image_instance {
    cobj_instance base;
    cobj_format format;
    uint32_t width, height, depth;
    pthread_mutex_t mutex; // CRC buffer, constants, contents flags
    uint32_t crc_state;
    uint8_t wrapped;
    uint8_t log2_align;
    cobj_memory_range planes[4];
    cobj_memory_range crc; // address 0: none
    cobj_release_fn release;
    void *release_data;
    uint32_t constants[4];
    // Bits 0-3: channel i holds constants[i]; bits 4-7: channel i defined.
    uint32_t contents;
    uint32_t creation_flags;
};

struct cobj_composite_instance {
    cobj_instance base;
    gfx_texture_descriptor descriptor;
    cobjp_gpu_mem array; // surface descriptors; size 0: none
    uint64_t array_size;
    uint64_t slot_count;
    cobj_format format;
    uint32_t swizzle[4];
    cobj_instance *slots[1]; // slot_count of them, at least one's room
};

struct cobj_template {
    cobj_template_destroy_fn destroy;
    uint32_t refcount; // atomic
    cobj_instance *current;
    cctx_device_context *ctx;
    pthread_mutex_t mutex;
    uint8_t locking;
    uint32_t generation;
    cobj_new_instance_fn new_instance; // NULL: cannot make instances
    uint64_t memory_flags;
};

struct cobj_buffer_template {
    cobj_template base;
    uint32_t log2_align;
};

struct cobj_image_surface_template {
    cobj_template base;
    uint8_t shared;
};

struct cobj_crop_rect {
    uint32_t x, y, z;
    uint32_t width, height;
    uint32_t reserved;
};

// View flags: bits 0-1 dimensions, 0x4 cube, 0x8 multisampled, 0x10 no
// surfaces (as in vexa_cobj_view.h).
struct cobj_image_view_template {
    cobj_template base; // current: the cached composite
    uint64_t slot_count;
    cobj_format format;
    uint32_t swizzle[4];
    uint32_t base_size[3]; // depth: sample count when multisampled
    cobj_crop_rect crop;
    uint32_t crop_enabled;
    uint32_t layers;
    uint32_t layers_in_use;
    uint16_t min_lod, max_lod; // 8.8 fixed point
    uint8_t levels;
    uint8_t flags;
    cobj_region slots[1]; // slot_count of them, at least one's room
};

// Reference counts.
void cobj_instance_retain(cobj_instance *instance);
void cobj_instance_release(cobj_instance *instance);
void cobj_template_retain(cobj_template *tmpl);
void cobj_template_release(cobj_template *tmpl);

// Instances of any kind.
void cobj_instance_init(cobj_instance *instance, cctx_device_context *ctx, uint32_t generation, uint64_t external_count,
                        cobjp_gpu_heap *heap, const cobj_instance_ops *ops, cobj_instance_destroy_fn destroy);
uint64_t cobj_instance_list_memory(cobj_instance *instance, uint64_t *out, uint64_t max);
VEXA_MUST_CHECK uint32_t cobj_instance_copy_to(cobj_instance *src, cobj_instance *dst, const cobj_kept_range *kept);
uint32_t cobj_instance_has_memory_flag(cobj_instance *instance);
void cobj_template_init(cobj_template *tmpl, cobj_instance *first, cctx_device_context *ctx,
                        cobj_new_instance_fn new_instance, cobj_template_destroy_fn destroy, uint64_t flags);
void cobj_template_term(cobj_template *tmpl);
void cobj_region_init(cobj_region *region, cobj_instance *instance);

// Buffers.
cobj_buffer_template *cobj_buffer_template_create(cctx_device_context *ctx, uint64_t flags, uint64_t size,
                                                  uint32_t log2_align);
VEXA_MUST_CHECK uint32_t cobj_buffer_template_wrap_memory(cobj_buffer_template **out, cctx_device_context *ctx,
                                                          uint8_t versioning_off, const cobj_memory_range *memory,
                                                          cobj_release_fn release, void *release_data);
void cobj_buffer_instance_get_plane_range(cobj_instance *instance, const void *unused0, const void *unused1,
                                          uint32_t index, int32_t row_stride, int32_t slice_stride, uint64_t offset,
                                          cobj_memory_range *out);
uint64_t cobj_buffer_instance_get_external(cobj_instance *instance, uint64_t *out, uint64_t max);
VEXA_MUST_CHECK uint32_t cobj_buffer_copy(cobj_instance *src, cobj_instance *dst, const cobj_kept_range *kept);
uint64_t cobj_buffer_list_memory(cobj_instance *instance, uint64_t *out, uint64_t max);
uint32_t cobj_buffer_has_memory_flag(cobj_instance *instance);

// Image surfaces.
cobj_image_surface_template *cobj_image_surface_create(cctx_device_context *ctx, uint64_t flags, uint32_t width,
                                                       uint32_t height, uint32_t depth, cobj_format format,
                                                       uint32_t layout_flags);
cobj_image_surface_template *cobj_image_surface_wrap_memory(cctx_device_context *ctx, uint32_t width, uint32_t height,
                                                            uint32_t depth, cobj_format format, uint32_t layout_flags,
                                                            uint8_t contents_defined, const cobj_memory_range planes[4],
                                                            const cobj_memory_range *crc, cobj_release_fn release,
                                                            void *release_data);
uint64_t cobj_image_list_memory(cobj_instance *instance, uint64_t *out, uint64_t max);
VEXA_MUST_CHECK uint32_t cobj_image_copy(cobj_instance *src, cobj_instance *dst, const cobj_kept_range *unused);
void cobj_image_mark_gpu_written(cobj_instance *instance, cobj_version *old_version, cobj_version *new_version);
uint32_t cobj_image_has_memory_flag(cobj_instance *instance);

// Image views. Creation refuses more than 255 levels with 3.
VEXA_MUST_CHECK uint32_t cobj_image_template_create(cobj_image_view_template **out, cctx_device_context *ctx,
                                                    uint32_t flags, const uint32_t base_size[3], cobj_format format,
                                                    uint32_t levels, uint32_t layers);
uint32_t cobj_image_template_set_surface(cobj_image_view_template *view, uint64_t slot, cobj_template *surface);
void cobj_template_set_sub_instance(cobj_image_view_template *view, uint64_t slot, cobj_instance *instance);
void cobj_image_template_set_slot(cobj_image_view_template *view, uint64_t slot, const cobj_region *region);
void cobj_image_template_get_slot(cobj_image_view_template *view, uint64_t slot, cobj_region *out);
uint32_t cobj_image_template_set_format(cobj_image_view_template *view, cobj_format format);
uint32_t cobj_image_template_set_swizzle(cobj_image_view_template *view, const uint32_t swizzle[4]);
uint32_t cobj_image_template_set_base_size(cobj_image_view_template *view, const uint32_t size[3]);
uint32_t cobj_image_template_set_lod_range(cobj_image_view_template *view, uint16_t min_lod, uint16_t max_lod);
uint32_t cobj_image_template_set_layer_count(cobj_image_view_template *view, uint32_t layers);
uint32_t cobj_image_template_set_crop(cobj_image_view_template *view, uint32_t enabled, const cobj_crop_rect *rect);
uint32_t cobj_image_template_get_crop(cobj_image_view_template *view, cobj_crop_rect *out);
cobj_composite_instance *cobj_image_template_get_instance(cobj_image_view_template *view);
// Whether the view's surfaces fit together: 0, or the reasons of
// cobj_view_check (vexa_cobj_view.h).
uint32_t cobj_image_template_check(cobj_image_view_template *view);
uint32_t cobj_image_template_uses_origin(cobj_image_view_template *view);
// 1 when the size the view covers differs from its base size.
uint32_t cobj_image_template_get_extent(cobj_image_view_template *view, uint32_t size[3], uint32_t origin[3],
                                        uint8_t use_origin);
void cobj_image_template_write_header(cobj_image_view_template *view, gfx_texture_descriptor *out,
                                      uint64_t array_address, uint32_t planes, uint8_t use_origin);
// Under the view's mutex: the composite's descriptor and surface array.
uint32_t cobj_image_template_build_descriptor(cobj_image_view_template *view, cobjp_gpu_heap *heap,
                                              cobj_composite_instance *composite);
uint64_t cobj_composite_list_memory(cobj_instance *instance, uint64_t *out, uint64_t max);
VEXA_MUST_CHECK uint32_t cobj_composite_copy(cobj_instance *src, cobj_instance *dst, const cobj_kept_range *unused);
uint32_t cobj_composite_has_memory_flag(cobj_instance *instance);

// Locking, getting, refreshing and replacing the current instance.
VEXA_MUST_CHECK uint32_t cobj_template_enable_locking(cobj_template *tmpl);
void cobjp_template_lock(cobj_template *tmpl);
void cobjp_template_unlock(cobj_template *tmpl);
cobj_instance *cobj_template_get_instance(cobj_template *tmpl);
VEXA_MUST_CHECK uint32_t cobj_template_new_instance(cobj_template *tmpl, cobj_instance **out);
cobj_instance *cobj_template_refresh_instance(cobj_template *tmpl, cobj_instance *held);
uint32_t cobj_surface_get_width(cobj_template *tmpl);
uint32_t cobj_surface_get_height(cobj_template *tmpl);
uint32_t cobj_surface_get_depth(cobj_template *tmpl);
void cobj_surface_get_dimensions(cobj_template *tmpl, uint32_t out[3]);
cobj_format cobj_surface_get_format(cobj_template *tmpl);
void cobj_template_mark_shared(cobj_template *tmpl);
// For the dependency tracker: whether renaming is possible, and flags that
// instances made from now on are allocated with.
uint8_t cobj_template_can_renew(cobj_template *tmpl);
void cobj_template_add_memory_flags(cobj_template *tmpl, uint64_t flags);
uint8_t cobj_template_is_shared(cobj_template *tmpl);

// Versions and contents state.
struct cobj_write_info {
    uint32_t crc_effect; // 1 keeps the CRC valid, 2 makes it stale
    uint8_t written;     // channel masks, bits 0-3
    uint8_t defined;
    uint8_t constant;
    uint32_t values[4];
};

struct cobj_constants {
    uint64_t words[2]; // values 0 and 1, then 2 and 3, low value first
};

void cobj_instance_bump_version(cobj_instance *instance, cobj_version *old_version, cobj_version *new_version);
void cobj_instance_mark_written(cobj_instance *instance, const cobj_write_info *info, cobj_version *old_version,
                                cobj_version *new_version);
uint32_t cobj_instance_constants_match(cobj_instance *instance, uint32_t mask, const uint32_t values[4]);
cobj_constants cobj_instance_get_constants(cobj_instance *instance);
uint32_t cobj_instance_get_crc_buffer(cobj_instance *instance, const cobj_memory_range **out);
uint64_t cobj_instance_get_memory_handles(cobj_instance *instance, uint64_t *out, uint64_t max);
void cobj_crc_buffer_layout(cobj_memory_range *out, const void *unused, const uint32_t size[3]);

// Instance groups: several image instances and one memory object over
// their memory, kept together.
struct cobj_instance_group {
    void (*destroy)(cobj_instance_group *group);
    uint32_t refcount; // atomic
    cctx_device_context *ctx;
    cobjp_gpu_alias memory; // spans the instances' memory
    uint64_t count;
    cobj_instance *instances[1]; // count of them
};

VEXA_MUST_CHECK uint32_t cobj_instance_group_create(cobj_instance_group **out, cobj_instance *const instances[],
                                                    uint64_t count);
cobj_instance *cobj_instance_group_get(cobj_instance_group *group, uint64_t index);
void cobj_instance_group_release(cobj_instance_group *group);

// CPU mappings of surface memory.
struct cobj_mapping {
    cobjp_cpu_mapping map;
    uint8_t written;
};

VEXA_MUST_CHECK uint32_t cobj_map_memory_range(cobj_mapping *out, const cobjp_gpu_mem *memory, uint64_t offset,
                                               uint64_t size);
void cobj_unmap_memory(cobj_mapping *mapping);
VEXA_MUST_CHECK uint32_t cobj_mapping_copy(const cobj_mapping *src, cobj_mapping *dst);
void cobj_mapping_fill(cobj_mapping *mapping, uint8_t value);
// Image planes: 0, 3 for a plane without tiles, 66 when a view is asked for
// and the row stride does not fit it, or the mapping's error. A NULL view
// maps only.
VEXA_MUST_CHECK uint32_t cobj_instance_map_plane_region(cobj_instance *instance, uint32_t plane,
                                                        const uint32_t region[6], cobj_mapping *out);
VEXA_MUST_CHECK uint32_t cobj_instance_map_plane(cobj_instance *instance, uint32_t plane, cobj_host_image *view,
                                                 cobj_mapping *out);
// Also moves the region's origin to its origin within the first tile.
VEXA_MUST_CHECK uint32_t cobj_instance_map_region_view(cobj_instance *instance, uint32_t plane, cobj_host_image *view,
                                                       cobj_region *region, cobj_mapping *out);

// Private to COBJ.
inline cobjp_gpu_mem cobjp_gpu_mem_of(const cobj_memory_range *range)
{
    return cobjp_gpu_mem{range->address, static_cast<cobjp_gpu_block *>(range->memory)};
}
void cobjp_channel_add(cctx_device_context *ctx, uint32_t channel, uint64_t size);
void cobjp_channel_sub(cctx_device_context *ctx, uint32_t channel, uint64_t size);
cobj_module_state *cobjp_state(cctx_device_context *ctx);
// 0, or 3 when its mutex cannot be set up.
uint32_t cobjp_image_fill_clear_planes(cobj_image_instance *instance);
extern const cobj_instance_ops cobj_buffer_instance_ops;
extern const cobj_instance_ops cobj_image_instance_ops;
extern const cobj_instance_ops cobj_composite_instance_ops;

#endif
