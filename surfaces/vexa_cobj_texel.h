#ifndef VEXA_COBJ_TEXEL_H
#define VEXA_COBJ_TEXEL_H

// CPU copies between two image views with texel conversion on the way, and
// the iterators that walk a region of a view block by block.
//
// Regions are {x, y, z, width, height, depth} and origins {x, y, z}. At
// cobj_host_image_copy they count texels; the fast path, the generic
// converter and the iterators receive blocks. Source block (sx + i, sy + j,
// sz + k) always goes to destination element (dx + i, dy + j, dz + k).

#include <stddef.h>
#include <stdint.h>

#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_host_image.h"
#include "surfaces/vexa_cobj_tile.h"

// 0 done, 2 more than one plane, 6 sRGB flags differ, 7 not block-aligned or
// compressed where texels are needed; otherwise the generic converter's code.
int cobj_host_image_copy(const cobj_host_image *dst, const uint32_t dst_origin[3], const cobj_host_image *src,
                         const uint32_t src_region[6]);

// 0 done, 3 not handled (nothing written then).
int cobj_texel_copy_fast(const cobj_host_image *dst, const uint32_t dst_origin[3], const cobj_host_image *src,
                         const uint32_t src_region[6]);

// 0 done, 3 unsupported pair of component types, 8 a 1-bit snorm component,
// or the iterator's refusal (3, 7). Every refusal comes before any write.
int cobj_texel_convert_generic(const cobj_host_image *dst, const uint32_t dst_origin[3], const cobj_host_image *src,
                               const uint32_t src_region[6]);

// Linear routine tables of the fast path, indexed by cobj_texel_op.
typedef void (*cobj_texel_run_fn)(uint8_t *dst, const uint8_t *src, size_t n);
typedef void (*cobj_texel_block_fn)(uint8_t *dst, ptrdiff_t dst_step, const uint8_t *src, ptrdiff_t src_stride);
typedef void (*cobj_texel_block_rem_fn)(uint8_t *dst, ptrdiff_t dst_step, const uint8_t *src, ptrdiff_t src_stride,
                                        uint32_t w, uint32_t h);

struct cobj_texel_run_routines {
    cobj_texel_run_fn bulk; // n a positive multiple of 16
    cobj_texel_run_fn rem;  // any n >= 1
};

struct cobj_texel_block_routines {
    cobj_texel_block_fn bulk;    // one 8 x 8 block
    cobj_texel_block_rem_fn rem; // w, h <= 8
};

#if defined(__SSE2__)
// x86 forms of the plain bulk routines of classes 0 and 1 (n a multiple of
// 16); the same bytes as the portable ones.
void cobj_texel_row_swap_rb_sse2(uint8_t *dst, const uint8_t *src, size_t n);
void cobj_texel_row_fill_alpha_sse2(uint8_t *dst, const uint8_t *src, size_t n);
#endif

extern const cobj_texel_run_routines cobj_texel_plain_table[COBJ_TEXEL_OP_COUNT];
extern const cobj_texel_run_routines cobj_texel_mirrored_table[COBJ_TEXEL_OP_COUNT];
extern const cobj_texel_block_routines cobj_texel_transposed_table[COBJ_TEXEL_OP_COUNT];
extern const cobj_texel_block_routines cobj_texel_transposed_rev_table[COBJ_TEXEL_OP_COUNT];

// Class of a copy between two formats from their words alone, or -1. Used by
// the fast path before it looks at the views.
int cobj_texel_class_for_formats(const cobj_format *dst, const cobj_format *src);

// Byte layouts the fast path recognises.
bool cobj_layout_is_rgba8(const cobj_component_layout *l);
bool cobj_layout_is_rgbx8(const cobj_component_layout *l);
bool cobj_layout_is_bgra8(const cobj_component_layout *l);
bool cobj_layout_is_bgrx8(const cobj_component_layout *l);
bool cobj_layout_is_rgb8(const cobj_component_layout *l);

// Per-component conversion of the generic converter.
enum cobj_conversion_kind {
    COBJ_CONV_UINT = 0,
    COBJ_CONV_SINT = 1,
    COBJ_CONV_SNORM_INT = 2,
    COBJ_CONV_SNORM_DOUBLE = 3,
    COBJ_CONV_UNORM_INT = 4,
    COBJ_CONV_UNORM_DOUBLE = 5,
    COBJ_CONV_UNORM_HIGH_INT = 6,
    COBJ_CONV_UNORM_HIGH_DOUBLE = 7,
    COBJ_CONV_UNORM_HIGH_TO_FLOAT = 8,
    COBJ_CONV_UNORM_TO_FLOAT = 9,
    COBJ_CONV_FLOAT_TO_UNORM = 10,
    COBJ_CONV_FLOAT = 11,
    COBJ_CONV_CONSTANT = 12,
    COBJ_CONV_KEEP = 13,
};

#define COBJ_CONVERSION_KIND_COUNT 14

struct cobj_conversion {
    uint8_t clamp;
    uint8_t src_width;
    uint8_t src_padding;
    uint8_t dst_width;
    uint8_t dst_padding;
    union {
        double scale;
        uint64_t bias;
    };
    uint64_t multiplier;
    uint32_t shift;
    uint32_t kind;
    uint32_t constant;
    uint32_t maximum;
};

// Widths are 10, 11, 16 or 32; any other destination width keeps the input.
uint32_t cobj_float_convert(uint32_t bits, uint32_t src_width, uint32_t dst_width, int clamp);
// 1: integer path (multiplier, shift, bias); 0: double path (scale).
int cobj_norm_scale_init(cobj_conversion *rec, uint32_t src_width, uint32_t src_padding, uint32_t dst_width,
                         uint32_t dst_padding);
uint32_t cobj_snorm_split(uint32_t value, uint32_t width, int *negative);
uint32_t cobj_snorm_rescale_int(uint32_t value, const cobj_conversion *rec);
uint32_t cobj_snorm_rescale_double(uint32_t value, const cobj_conversion *rec);
uint32_t cobj_sint_clamp(uint32_t value, uint32_t src_width, uint32_t dst_width);
uint32_t cobj_component_one_value(uint32_t type, uint32_t width, uint32_t padding);

// One component of a texel through its record.
uint32_t cobj_conversion_apply(const cobj_conversion *rec, uint32_t v);

// Element iterator: visits the blocks of a region of a single-plane view in
// raster order (x fastest, then y, then z) whatever the memory layout. The
// current element is the first field; NULL when done.
struct cobj_element_iter {
    uint8_t *current;
    uint8_t *base;
    uint32_t origin[3];
    uint32_t size[3];
    uint32_t pos[3];
    uint32_t log2_w;
    uint32_t log2_h;
    uint32_t bytes_per_block;
    ptrdiff_t element_pitch; // bytes
    ptrdiff_t row_pitch;     // bytes
    ptrdiff_t slice_pitch;   // bytes
    uint8_t mode;            // 0 linear, 1 tiled
};

int cobj_element_iter_init(cobj_element_iter *it, const cobj_host_image *view, const uint32_t region[6]);
void cobj_element_iter_next(cobj_element_iter *it);

struct cobj_texel_iter {
    cobj_element_iter elem;
    cobj_component_layout layout;
    uint8_t error;
    uint32_t mask[4];
};

// 0, 3 (format, view or storage the iterator cannot walk), 7 (compressed).
int cobj_texel_iter_init(cobj_texel_iter *it, const cobj_host_image *view, const uint32_t region[6]);
void cobj_texel_iter_read(const cobj_texel_iter *it, uint32_t out[4]);
void cobj_texel_iter_write(const cobj_texel_iter *it, const uint32_t in[4]);
static inline void cobj_texel_iter_next(cobj_texel_iter *it)
{
    cobj_element_iter_next(&it->elem);
}

#endif
