/*
 * Declares a C interface in which a device is the root: buffer objects are created on it, imported
 * into it or obtained from one of its surfaces. Devices, buffers and surfaces are opaque, so
 * clients hold pointers and read properties through the getters. With a surface the cycle is to
 * render through EGL, lock the front buffer, use it, and release it to that same surface.
 */
#ifndef VEXA_GBM_H
#define VEXA_GBM_H

/*
 * The buffer-management interface the library exports for display servers
 * and KMS clients: a device over a DRM descriptor, buffer objects (DRM dumb
 * buffers exported as dma-bufs, or imported dma-bufs) and surfaces whose
 * buffers EGL renders into.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct gbm_device;
struct gbm_bo;
struct gbm_surface;

/* The members share storage, so one value is held at a time. GEM handles are 32 bits wide, and KMS
   clients read them through u32. */
union gbm_bo_handle {
    void *ptr;
    int32_t s32;
    uint32_t u32;
    int64_t s64;
    uint64_t u64;
};

/* The two legacy format values; every other format is a DRM fourcc. */
enum gbm_bo_format { GBM_BO_FORMAT_XRGB8888, GBM_BO_FORMAT_ARGB8888 };

/* Puts the first character in the lowest byte: 'X', 'R', '2', '4' becomes 0x34325258. The casts
   come before the shifts so that a shift by 24 cannot overflow a signed int. */
#define __gbm_fourcc_code(a, b, c, d)                                                                                  \
    ((uint32_t)(a) | ((uint32_t)(b) << 8) | ((uint32_t)(c) << 16) | ((uint32_t)(d) << 24))

/* Bit 31 is free for a flag because the fourth character is ASCII, below 0x80. The unsigned 1u
   keeps the shift well defined. */
#define GBM_FORMAT_BIG_ENDIAN (1u << 31)

/* Short codes are padded with spaces, not zeros: 'C', '8', ' ', ' ' is 0x20203843. */
#define GBM_FORMAT_C8 __gbm_fourcc_code('C', '8', ' ', ' ')
#define GBM_FORMAT_R8 __gbm_fourcc_code('R', '8', ' ', ' ')
#define GBM_FORMAT_R16 __gbm_fourcc_code('R', '1', '6', ' ')
#define GBM_FORMAT_GR88 __gbm_fourcc_code('G', 'R', '8', '8')
/* The digits here give the whole pixel's 32 bits, unlike GR88 above, whose digits are the two
   channel widths. */
#define GBM_FORMAT_GR1616 __gbm_fourcc_code('G', 'R', '3', '2')
#define GBM_FORMAT_RGB332 __gbm_fourcc_code('R', 'G', 'B', '8')
#define GBM_FORMAT_BGR233 __gbm_fourcc_code('B', 'G', 'R', '8')
/* In this group 12 counts the colour bits, 4 + 4 + 4; a pixel still takes 16 bits with its alpha
   or unused part. */
#define GBM_FORMAT_XRGB4444 __gbm_fourcc_code('X', 'R', '1', '2')
#define GBM_FORMAT_XBGR4444 __gbm_fourcc_code('X', 'B', '1', '2')
#define GBM_FORMAT_RGBX4444 __gbm_fourcc_code('R', 'X', '1', '2')
#define GBM_FORMAT_BGRX4444 __gbm_fourcc_code('B', 'X', '1', '2')
#define GBM_FORMAT_ARGB4444 __gbm_fourcc_code('A', 'R', '1', '2')
#define GBM_FORMAT_ABGR4444 __gbm_fourcc_code('A', 'B', '1', '2')
#define GBM_FORMAT_RGBA4444 __gbm_fourcc_code('R', 'A', '1', '2')
#define GBM_FORMAT_BGRA4444 __gbm_fourcc_code('B', 'A', '1', '2')
/* Likewise 15 is 5 + 5 + 5, in 16-bit pixels. */
#define GBM_FORMAT_XRGB1555 __gbm_fourcc_code('X', 'R', '1', '5')
#define GBM_FORMAT_XBGR1555 __gbm_fourcc_code('X', 'B', '1', '5')
#define GBM_FORMAT_RGBX5551 __gbm_fourcc_code('R', 'X', '1', '5')
#define GBM_FORMAT_BGRX5551 __gbm_fourcc_code('B', 'X', '1', '5')
#define GBM_FORMAT_ARGB1555 __gbm_fourcc_code('A', 'R', '1', '5')
#define GBM_FORMAT_ABGR1555 __gbm_fourcc_code('A', 'B', '1', '5')
#define GBM_FORMAT_RGBA5551 __gbm_fourcc_code('R', 'A', '1', '5')
#define GBM_FORMAT_BGRA5551 __gbm_fourcc_code('B', 'A', '1', '5')
#define GBM_FORMAT_RGB565 __gbm_fourcc_code('R', 'G', '1', '6')
#define GBM_FORMAT_BGR565 __gbm_fourcc_code('B', 'G', '1', '6')
/* These pixels take three bytes, while the X and A formats below also end in 24 but take four. */
#define GBM_FORMAT_RGB888 __gbm_fourcc_code('R', 'G', '2', '4')
#define GBM_FORMAT_BGR888 __gbm_fourcc_code('B', 'G', '2', '4')
/* Not the same number as GBM_BO_FORMAT_XRGB8888, which is 0 in the enum above, though both name
   one layout. */
#define GBM_FORMAT_XRGB8888 __gbm_fourcc_code('X', 'R', '2', '4')
#define GBM_FORMAT_XBGR8888 __gbm_fourcc_code('X', 'B', '2', '4')
#define GBM_FORMAT_RGBX8888 __gbm_fourcc_code('R', 'X', '2', '4')
#define GBM_FORMAT_BGRX8888 __gbm_fourcc_code('B', 'X', '2', '4')
#define GBM_FORMAT_ARGB8888 __gbm_fourcc_code('A', 'R', '2', '4')
#define GBM_FORMAT_ABGR8888 __gbm_fourcc_code('A', 'B', '2', '4')
#define GBM_FORMAT_RGBA8888 __gbm_fourcc_code('R', 'A', '2', '4')
#define GBM_FORMAT_BGRA8888 __gbm_fourcc_code('B', 'A', '2', '4')
/* 30 counts the colour bits, 3 * 10; the other two bits of the 32 are alpha or unused. */
#define GBM_FORMAT_XRGB2101010 __gbm_fourcc_code('X', 'R', '3', '0')
#define GBM_FORMAT_XBGR2101010 __gbm_fourcc_code('X', 'B', '3', '0')
#define GBM_FORMAT_RGBX1010102 __gbm_fourcc_code('R', 'X', '3', '0')
#define GBM_FORMAT_BGRX1010102 __gbm_fourcc_code('B', 'X', '3', '0')
#define GBM_FORMAT_ARGB2101010 __gbm_fourcc_code('A', 'R', '3', '0')
#define GBM_FORMAT_ABGR2101010 __gbm_fourcc_code('A', 'B', '3', '0')
#define GBM_FORMAT_RGBA1010102 __gbm_fourcc_code('R', 'A', '3', '0')
#define GBM_FORMAT_BGRA1010102 __gbm_fourcc_code('B', 'A', '3', '0')
/* H marks half floats: four 16-bit channels, 64 bits a pixel. */
#define GBM_FORMAT_ABGR16161616F __gbm_fourcc_code('A', 'B', '4', 'H')
/* Packed 4:2:2: the letters give the byte order in memory, and two pixels share four bytes. */
#define GBM_FORMAT_YUYV __gbm_fourcc_code('Y', 'U', 'Y', 'V')
#define GBM_FORMAT_YVYU __gbm_fourcc_code('Y', 'V', 'Y', 'U')
#define GBM_FORMAT_UYVY __gbm_fourcc_code('U', 'Y', 'V', 'Y')
#define GBM_FORMAT_VYUY __gbm_fourcc_code('V', 'Y', 'U', 'Y')
#define GBM_FORMAT_AYUV __gbm_fourcc_code('A', 'Y', 'U', 'V')
/* Two planes, full-size Y and then interleaved chroma at half width and half height. NV21 swaps
   the two chroma bytes. */
#define GBM_FORMAT_NV12 __gbm_fourcc_code('N', 'V', '1', '2')
#define GBM_FORMAT_NV21 __gbm_fourcc_code('N', 'V', '2', '1')
/* Chroma is halved in width alone, which gives 16 bits a pixel on average against 12 for NV12. */
#define GBM_FORMAT_NV16 __gbm_fourcc_code('N', 'V', '1', '6')
#define GBM_FORMAT_NV61 __gbm_fourcc_code('N', 'V', '6', '1')
/* From here on there are three planes, and the YVU names swap the chroma planes. The 9 is the
   average bits a pixel: 8 for Y and 0.5 for each chroma plane, subsampled 4 by 4. */
#define GBM_FORMAT_YUV410 __gbm_fourcc_code('Y', 'U', 'V', '9')
#define GBM_FORMAT_YVU410 __gbm_fourcc_code('Y', 'V', 'U', '9')
#define GBM_FORMAT_YUV411 __gbm_fourcc_code('Y', 'U', '1', '1')
#define GBM_FORMAT_YVU411 __gbm_fourcc_code('Y', 'V', '1', '1')
/* 12 bits a pixel on average: 8 for Y and 2 for each quarter-size chroma plane. */
#define GBM_FORMAT_YUV420 __gbm_fourcc_code('Y', 'U', '1', '2')
#define GBM_FORMAT_YVU420 __gbm_fourcc_code('Y', 'V', '1', '2')
#define GBM_FORMAT_YUV422 __gbm_fourcc_code('Y', 'U', '1', '6')
#define GBM_FORMAT_YVU422 __gbm_fourcc_code('Y', 'V', '1', '6')
#define GBM_FORMAT_YUV444 __gbm_fourcc_code('Y', 'U', '2', '4')
#define GBM_FORMAT_YVU444 __gbm_fourcc_code('Y', 'V', '2', '4')

/* Usage of a buffer object; only these four are accepted. */
enum gbm_bo_flags {
    /* Each usage is a separate bit, so usages are combined with OR: scanout with rendering is 1 |
       4 = 5. */
    GBM_BO_USE_SCANOUT = (1 << 0),
    GBM_BO_USE_CURSOR = (1 << 1),
    /* An alias with the same value as GBM_BO_USE_CURSOR, so it adds no further bit. */
    GBM_BO_USE_CURSOR_64X64 = GBM_BO_USE_CURSOR,
    GBM_BO_USE_RENDERING = (1 << 2),
    GBM_BO_USE_WRITE = (1 << 3)
};

/* The import type tells which structure the untyped buffer argument of gbm_bo_import points to:
   this one goes with gbm_import_fd_data, the next with gbm_import_fd_modifier_data. */
#define GBM_BO_IMPORT_FD 0x5503
#define GBM_BO_IMPORT_FD_MODIFIER 0x5504

/* Describes a single plane; there is no field for an offset or a modifier. */
struct gbm_import_fd_data {
    int fd;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    uint32_t format;
};

#define GBM_MAX_PLANES 4

/* Entry i of the three arrays belongs together, and num_fds can be at most GBM_MAX_PLANES. One
   modifier covers the whole buffer. */
struct gbm_import_fd_modifier_data {
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t num_fds;
    int fds[GBM_MAX_PLANES];
    int strides[GBM_MAX_PLANES];
    int offsets[GBM_MAX_PLANES];
    uint64_t modifier;
};

/* Access of a CPU mapping; the mapping does not depend on it. */
enum gbm_bo_transfer_flags {
    GBM_BO_TRANSFER_READ = (1 << 0),
    GBM_BO_TRANSFER_WRITE = (1 << 1),
    GBM_BO_TRANSFER_READ_WRITE = (GBM_BO_TRANSFER_READ | GBM_BO_TRANSFER_WRITE)
};

/* Devices. The descriptor stays the caller's. */
struct gbm_device *gbm_create_device(int fd);
void gbm_device_destroy(struct gbm_device *gbm);
int gbm_device_get_fd(struct gbm_device *gbm);
const char *gbm_device_get_backend_name(struct gbm_device *gbm);
/* The answer is for the format and the usage bits together; nonzero means supported. */
int gbm_device_is_format_supported(struct gbm_device *gbm, uint32_t format, uint32_t usage);
int gbm_device_get_format_modifier_plane_count(struct gbm_device *gbm, uint32_t format, uint64_t modifier);

/* Buffer objects. */
struct gbm_bo *gbm_bo_create(struct gbm_device *gbm, uint32_t width, uint32_t height, uint32_t format, uint32_t flags);
/* Takes a list of count acceptable modifiers where gbm_bo_create takes usage flags. */
struct gbm_bo *gbm_bo_create_with_modifiers(struct gbm_device *gbm, uint32_t width, uint32_t height, uint32_t format,
                                            const uint64_t *modifiers, const unsigned int count);
/* The compiler cannot check that buffer matches type, so the caller has to pair them correctly. */
struct gbm_bo *gbm_bo_import(struct gbm_device *gbm, uint32_t type, void *buffer, uint32_t usage);
/* Use the stride written here to step through the mapped rows, as it may differ from the buffer's
   own. The value stored in map_data is what gbm_bo_unmap needs to undo this mapping. */
void *gbm_bo_map(struct gbm_bo *bo, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t flags,
                 uint32_t *stride, void **map_data);
void gbm_bo_unmap(struct gbm_bo *bo, void *map_data);
uint32_t gbm_bo_get_width(struct gbm_bo *bo);
uint32_t gbm_bo_get_height(struct gbm_bo *bo);
uint32_t gbm_bo_get_stride(struct gbm_bo *bo);
/* Planes are numbered from 0, up to one less than gbm_bo_get_plane_count. */
uint32_t gbm_bo_get_stride_for_plane(struct gbm_bo *bo, int plane);
uint32_t gbm_bo_get_format(struct gbm_bo *bo);
uint32_t gbm_bo_get_bpp(struct gbm_bo *bo);
uint32_t gbm_bo_get_offset(struct gbm_bo *bo, int plane);
struct gbm_device *gbm_bo_get_device(struct gbm_bo *bo);
union gbm_bo_handle gbm_bo_get_handle(struct gbm_bo *bo);
int gbm_bo_get_fd(struct gbm_bo *bo);
uint64_t gbm_bo_get_modifier(struct gbm_bo *bo);
int gbm_bo_get_plane_count(struct gbm_bo *bo);
union gbm_bo_handle gbm_bo_get_handle_for_plane(struct gbm_bo *bo, int plane);
/* count is in bytes, not pixels or rows. */
int gbm_bo_write(struct gbm_bo *bo, const void *buf, size_t count);
/* The callback receives the buffer and the data pointer, so a client can free what it attached,
   such as a KMS framebuffer id, when the buffer goes. */
void gbm_bo_set_user_data(struct gbm_bo *bo, void *data, void (*destroy_user_data)(struct gbm_bo *, void *));
void *gbm_bo_get_user_data(struct gbm_bo *bo);
void gbm_bo_destroy(struct gbm_bo *bo);

/* Surfaces: the buffers EGL renders into, which the client locks. */
struct gbm_surface *gbm_surface_create(struct gbm_device *gbm, uint32_t width, uint32_t height, uint32_t format,
                                       uint32_t flags);
struct gbm_surface *gbm_surface_create_with_modifiers(struct gbm_device *gbm, uint32_t width, uint32_t height,
                                                      uint32_t format, const uint64_t *modifiers,
                                                      const unsigned int count);
/* Each locked buffer is handed back with gbm_surface_release_buffer; until then it is not
   available for rendering. */
struct gbm_bo *gbm_surface_lock_front_buffer(struct gbm_surface *surface);
/* The front buffer without locking it: no reference for the caller. */
struct gbm_bo *gbm_surface_nolock_front_buffer(struct gbm_surface *surface);
void gbm_surface_release_buffer(struct gbm_surface *surface, struct gbm_bo *bo);
/* Nonzero when a buffer is left to render into; a client that holds locked buffers checks this
   before drawing the next frame. */
int gbm_surface_has_free_buffers(struct gbm_surface *surface);
void gbm_surface_destroy(struct gbm_surface *surface);

#ifdef __cplusplus
}
#endif

#endif
