#ifndef VEXA_GLES_TEXTURE_STORAGE_H
#define VEXA_GLES_TEXTURE_STORAGE_H

// The storage of texture images: when a surface is made and when one is
// kept, its format word, memory layout and memory flags, the stencil
// surface of depth32f-stencil8 images, immutable storage, emptying storage
// and converting a texture's surfaces between memory layouts.

#include <stdint.h>

#include "gles/objects/vexa_gles_format.h"
#include "surfaces/vexa_cobj.h"

struct cdeps_tracker;
struct cmar_event;
struct gles_context;
struct gles_image;
struct gles_level_storage;
struct gles_pixel_store;
struct gles_texture;
struct gles_texture_shared;

// Where texel data comes from (its descriptor is a cobj_region of the read
// attachment, a gles_unpack_source, or a pointer to client memory).
#define GLES_SOURCE_READ_FRAMEBUFFER 0u
#define GLES_SOURCE_UNPACK_BUFFER 1u
#define GLES_SOURCE_CLIENT_MEMORY 2u

struct gles_unpack_source {
    void *buffer;
    uint64_t offset;
};

// Memory flags of texture surfaces; the coherency bit makes memory usable
// by shader images.
#define GLES_TEXTURE_MEMORY_FLAGS 0x100Fu
#define GLES_TEXTURE_MEMORY_COHERENT 0x800u
#define GLES_TEXTURE_MEMORY_IMAGE_FLAGS 0x180Fu

// Storage of one image (x, y, z: where source data goes in the new image).
// 1 done, 0 failed with the GL error recorded; *changed tells whether the
// texture changed.
uint32_t gles_texture_specify_image_3d(gles_texture *texture, uint32_t index, int32_t x, int32_t y, int32_t z,
                                       uint32_t width, uint32_t height, uint32_t depth, uint32_t samples,
                                       gles_spf transfer, gles_format format, const void *source, uint32_t source_kind,
                                       cdeps_tracker *unpack_tracker, uint8_t *changed, uint32_t qfrc_rate);
uint32_t gles_texture_specify_image_2d(gles_texture *texture, uint32_t index, int32_t x, int32_t y, uint32_t width,
                                       uint32_t height, uint32_t samples, gles_spf transfer, gles_format format,
                                       const void *source, uint32_t source_kind, cdeps_tracker *unpack_tracker,
                                       uint8_t *changed);
// Every layer (or layer-face) of a level; the layers above `layers` are
// emptied.
uint32_t gles_texture_specify_layers(gles_texture *texture, uint32_t level, uint32_t width, uint32_t height,
                                     uint32_t layers, uint32_t samples, gles_spf transfer, gles_format format,
                                     const void *source, uint32_t source_kind, cdeps_tracker *unpack_tracker,
                                     uint8_t *changed);
// True, after recording GL_INVALID_OPERATION, when the texture is attached
// to the draw framebuffer while pixel local storage is on.
bool gles_texture_used_by_pixel_local_storage(gles_context *ctx, gles_texture *texture);
// The size and levels checks of the 2D forms (GL_TEXTURE_2D, cube maps);
// false after the error.
bool gles_validate_storage_2d(gles_context *ctx, uint32_t target, int32_t width, int32_t height, int32_t levels,
                              uint32_t *kind);
// The body of the glTexStorage* entries after their checks.
void gles_tex_storage(gles_context *ctx, uint32_t width, uint32_t height, uint32_t depth, uint32_t samples,
                      uint32_t levels, uint32_t kind, gles_format format, uint8_t fixed_sample_locations,
                      uint32_t qfrc_rate);
void gles_texture_release_storage(gles_texture *texture);
void gles_texture_detach_shared_image(gles_texture *texture, uint32_t index);
void gles_texture_release_egl_binding(gles_texture *texture);
// The image framebuffers render into, made (empty) when missing: 0 with the
// image, or NULL for an immutable texture lacking it; or a status.
uint32_t gles_texture_get_attachment_image(gles_image **out, gles_texture *texture, uint32_t level, uint32_t face,
                                           uint32_t layer);
// After rendering replaced an attachment's surface instance.
void gles_texture_refresh_image_surface(gles_texture *texture, uint32_t index);
// The EGL image crop rectangle's width and height.
void gles_texture_get_crop_size(gles_texture *texture, uint32_t *width, uint32_t *height);
// Sets the no-compressed-layout flag when the first storage is small.
void gles_texture_check_small_layout(gles_texture *texture, uint32_t index, uint32_t width, uint32_t height,
                                     uint32_t depth);
uint32_t gles_texture_all_images_compressed(gles_texture *texture);
// 0, 2 or a status.
uint32_t gles_texture_convert_storage(gles_texture *texture, uint32_t layout, uint64_t memory_flags, uint8_t clear);
uint32_t gles_texture_prepare_for_image_access(gles_texture *texture, uint8_t clear);
// Before a CPU write: an image written within the last ten frames moves
// the texture to linear memory.
uint32_t gles_texture_decompress_if_busy(gles_texture *texture, uint32_t index);
uint32_t gles_texture_set_level_event(gles_texture *texture, uint32_t index, cmar_event *event);
uint32_t gles_texture_count_used_layers(gles_texture *texture, uint32_t first_level, uint32_t last_level);
void gles_texture_shared_set_upload_event(gles_texture_shared *shared, uint32_t index, cmar_event *event);
// Memory flags with the texture channel's memory group.
uint64_t gles_texture_memory_flags(uint64_t flags);

// What the storage code uses of the EGL-image, mipmap and copy code.
uint32_t gles_texture_orphan_egl_images(gles_texture *texture, uint32_t index, uint32_t mode);
uint8_t gles_texture_auto_generate_mipmaps(gles_texture *texture, uint32_t index);
uint32_t gles_texture_allocate_level_chain(gles_texture *texture, uint32_t width, uint32_t height, uint32_t depth,
                                           uint32_t samples, uint32_t levels, gles_format format, uint32_t qfrc_rate,
                                           uint8_t *changed);
uint32_t gles_level_storage_convert_layout(gles_context *ctx, gles_level_storage *storage, uint32_t layout,
                                           uint64_t memory_flags);
uint32_t gles_transfer_image_stride(gles_context *ctx, gles_spf format, const gles_pixel_store *store);

#endif
