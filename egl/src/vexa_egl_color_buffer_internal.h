#ifndef VEXA_EGL_COLOR_BUFFER_INTERNAL_H
#define VEXA_EGL_COLOR_BUFFER_INTERNAL_H

// What the colour-buffer sources share beyond the interface header.

#include <stddef.h>
#include <stdint.h>

#include "egl/src/vexa_egl.h"

// The sample count of the config and whether planes get kernel memory of
// their own.
struct eglp_sample_record {
    int32_t samples;
    uint8_t dedicated;
};

// Where each plane's memory lies: its range inside its memory object and
// its first byte inside that range.
struct eglp_plane_placement {
    uint64_t range_offset[4];
    uint64_t range_size[4];
    uint8_t body[4]; // shares the range of the plane before it
};

// Block-compressed YUV with layout parameter 2 or 3 in bits 32-34.
bool eglp_format_is_qfbc_yuv_refused(uint64_t format);
// Non-YUV with every present component 8-bit unsigned normalised.
bool eglp_format_srgb_switchable(uint64_t format);

void *eglp_dict_alloc(void *heap, size_t size);

// NULL samples: no sample record (-1), no CRC buffer.
egl_color_buffer *eglp_color_buffer_create_record(egl_display *display, uint64_t format, uint32_t width,
                                                  uint32_t height, const eglp_sample_record *samples, uint32_t flags,
                                                  const egl_color_buffer_plane_desc *desc,
                                                  egl_color_buffer_destroy_hook hook);
// 0, or 2 with every plane's memory given back.
uint32_t eglp_color_buffer_alloc_planes(egl_color_buffer *b, const egl_color_buffer_plane_desc *desc,
                                        const eglp_plane_placement *placement, uint8_t dedicated, uint32_t log2_align);
cobj_template *eglp_color_buffer_create_surface(egl_color_buffer *b);
void eglp_color_buffer_discard(egl_color_buffer *b);

// Seam of the tests: the mapping of one plane (NULL: CMEM's).
void eglp_color_buffer_map_fn_set(uint32_t (*fn)(const cmem_gpu_mem *, cmem_mapping *));

#endif
