#ifndef VEXA_COBJ_FORMAT_H
#define VEXA_COBJ_FORMAT_H

// The 64-bit surface format word and the queries every surface operation asks
// of it: planes, blocks, tiles, alignments, component layout, validity,
// derived views, and the GPU's small-float encodings.
//
// Word layout: bits 0-21 hardware pixel format (order 0-11, code 12-19, sRGB
// 20), 22 QFBC reserved, 23-26 memory layout, 27 depth/stencil view, 28-36
// layout parameters (ASTC block codes, QFRC coding units, QFBC options).

#include <stdint.h>

#include "cutils/vexa_status.h"

typedef uint64_t cobj_format;

// Memory layout codes of bits 23-26.
enum {
    COBJ_LAYOUT_TILED = 1,
    COBJ_LAYOUT_LINEAR = 2,
    COBJ_LAYOUT_QFBC = 12,
    COBJ_LAYOUT_QFRC = 13,
    COBJ_LAYOUT_TILED_420 = 14,
    COBJ_LAYOUT_TILED_422 = 15,
};

// Descriptor flags.
enum {
    COBJ_HWF_VALID = 0x1,
    COBJ_HWF_MSB_FIRST = 0x2,
    COBJ_HWF_BLOCK_COMPRESSED = 0x4,
    COBJ_HWF_ASTC_2D = 0x8,
    COBJ_HWF_ASTC_3D = 0x10,
    COBJ_HWF_YUV = 0x20,
    COBJ_HWF_PLAIN = 0x80,
    COBJ_HWF_QFBC = 0x100,
    COBJ_HWF_SHARED_EXPONENT = 0x200,
    COBJ_HWF_QFBC_ONLY = 0x400,
    COBJ_HWF_QFRC = 0x1000,
    COBJ_HWF_LAYOUT_15 = 0x2000,
    COBJ_HWF_LAYOUT_14 = 0x4000,
};

// Component data types as the component layout and the converters read them.
enum {
    COBJ_TYPE_ZERO = 0,
    COBJ_TYPE_ONE = 1,
    COBJ_TYPE_SNORM = 2,
    COBJ_TYPE_UINT = 3,
    COBJ_TYPE_UNORM = 4,
    COBJ_TYPE_SINT = 5,
    COBJ_TYPE_FIXED = 6,
    COBJ_TYPE_FLOAT = 7,
    COBJ_TYPE_UNORM_HIGH = 8,
};

struct cobj_hw_format_desc {
    uint16_t flags;
    uint8_t plane_count;
    uint8_t component_count;
    struct {
        uint8_t bits;
        uint8_t padding;
    } comp[4];
    uint32_t data_type;
    uint8_t chunk_width; // texel-conversion chunk
    uint8_t chunk_height;
    uint8_t align_width; // render-target alignment unit
    uint8_t align_height;
    struct {
        uint8_t width;
        uint8_t height;
        uint16_t bits;
    } plane[3];
    uint8_t sub_x; // log2 chroma subsampling of planes after the first
    uint8_t sub_y;
};

static inline uint32_t cobj_format_code(cobj_format f)
{
    return (uint32_t)(f >> 12) & 0xFF;
}
static inline uint32_t cobj_format_layout(cobj_format f)
{
    return (uint32_t)(f >> 23) & 0xF;
}

// The descriptor of the word's code, the sRGB alternates included; never NULL
// (codes without a format get the zero, not-valid entry).
const cobj_hw_format_desc *cobj_hw_format_desc_get(const cobj_format *format);

// One logical plane of the uncompressed QFBC payload; all zero outside the
// codes that have one.
struct cobj_qfbc_payload {
    uint8_t width;
    uint8_t height;
    uint16_t bits;
};
cobj_qfbc_payload cobj_qfbc_payload_get(uint32_t code, uint32_t logical_plane);

uint32_t cobj_format_get_plane_count(const cobj_format *format);
void cobj_format_get_plane_block_size(const cobj_format *format, uint32_t plane, uint32_t out[3]);
uint32_t cobj_format_get_plane_bits_per_block(const cobj_format *format, uint32_t plane);
uint32_t cobj_format_get_plane_tile_size(const cobj_format *format, uint32_t plane, uint32_t out[3]);
uint32_t cobj_format_get_plane_tile_log2(const cobj_format *format, uint32_t plane);
uint32_t cobj_format_get_plane_tile_bits(const cobj_format *format, uint32_t plane, uint32_t out[3]);
uint32_t cobj_format_get_plane_tile_bytes(const cobj_format *format, uint32_t plane, uint32_t out[3]);

uint8_t cobj_format_get_component_count(const cobj_format *format);
int cobj_format_is_yuv(const cobj_format *format);
int cobj_format_is_compressed(const cobj_format *format);
int cobj_format_is_astc(const cobj_format *format);
int cobj_format_is_shared_exponent(const cobj_format *format);
int cobj_hw_pixel_format_is_srgb(const cobj_format *format);
int cobj_format_is_yuv420_3plane(const cobj_format *format);
int cobj_format_is_supported(const cobj_format *format);

int cobj_format_equal(const cobj_format *a, const cobj_format *b);
int cobj_format_same_storage(const cobj_format *a, const cobj_format *b);
int cobj_format_same_sampling(const cobj_format *a, const cobj_format *b);
int cobj_format_same_except_order(const cobj_format *a, const cobj_format *b);

int cobj_format_qfbc_is_header_plane(const cobj_format *format, uint32_t plane);
int cobj_format_qfbc_plane_flag(const cobj_format *format, uint32_t plane);
uint32_t cobj_format_qfbc_plane_log2_alignment(const cobj_format *format, uint32_t plane);
// 1 when the plane must be filled with *byte when its memory is made.
int cobj_format_plane_needs_clear(const cobj_format *format, uint32_t plane, uint8_t *byte);
int cobj_format_not_qfbc(const cobj_format *format);

struct cobj_component_layout {
    uint8_t word_count;
    uint8_t log2_word_bits;
    uint16_t zero;
    struct {
        uint8_t word;
        uint8_t bit_offset;
        uint8_t size;
        uint8_t padding;
        uint32_t type;
    } channel[4]; // red, green, blue, alpha
};
void cobj_format_get_component_layout(const cobj_format *format, cobj_component_layout *out);

uint32_t cobj_format_to_hw_pixel_format(const cobj_format *format);

// Derived views: 0 with the word rewritten, or 3 with it unchanged.
int cobj_format_to_depth_view(cobj_format *format);
int cobj_format_to_stencil_view(cobj_format *format);
int cobj_format_to_other_aspect_view(cobj_format *format);
int cobj_format_to_yuv_luma_view(cobj_format *format);
int cobj_format_to_astc_hdr_view(cobj_format *format);
int cobj_format_to_astc_ldr_view(cobj_format *format);

// Usage flags of the plane layout.
enum {
    COBJ_USAGE_TEXEL = 0x1,
    COBJ_USAGE_OTHER = 0x4,
    COBJ_USAGE_RENDER = 0x8,
    COBJ_USAGE_RENDER_ALIGNED = 0x10,
    COBJ_USAGE_QFBC_HEADER = 0x80,
};

struct cobj_alignment_pair {
    uint8_t surface; // log2: slice stride, plane offset and size
    uint8_t row;     // log2: row stride
};

struct cobj_plane_layout {
    uint32_t bits_per_tile;
    uint32_t tile_width;
    uint32_t tile_height;
    uint32_t tile_depth;
    cobj_alignment_pair a;
    cobj_alignment_pair b;
    uint32_t stride_align_width;
    uint32_t stride_align_height;
    uint32_t storage_align_width;
    uint32_t storage_align_height;
    uint32_t extra_bytes;
};

void cobj_plane_alignment(const cobj_format *format, uint32_t plane, uint32_t usage, cobj_alignment_pair *a,
                          cobj_alignment_pair *b);
void cobj_plane_layout_init(cobj_plane_layout *layout, const cobj_format *format, uint32_t usage, uint32_t plane);
// Change bits of the result.
enum {
    COBJ_LAYOUT_ROW_RAISED = 1,
    COBJ_LAYOUT_SLICE_RAISED = 2,
    COBJ_LAYOUT_SIZE_RAISED = 4,
    // A stride does not fit the 32-bit stride fields, or the plane does not
    // fit 64-bit sizes: nothing was stored.
    COBJ_LAYOUT_STRIDE_TOO_LARGE = 8,
};
uint32_t cobj_plane_layout_compute(const cobj_plane_layout *layout, const uint32_t size[3], uint8_t use_pair_b,
                                   int32_t *row_stride, int32_t *slice_stride, uint64_t *size_bytes, uint64_t *offset);

// Small floats; the wide side is always the bit pattern of an IEEE single.
uint32_t cobj_half_to_float(uint32_t half);
uint32_t cobj_float11_to_float(uint32_t bits);
uint32_t cobj_float10_to_float(uint32_t bits);
uint32_t cobj_float_to_half(uint32_t f);
uint32_t cobj_float_to_float11(uint32_t f);
uint32_t cobj_float_to_float10(uint32_t f);
int cobj_float_is_nan(uint32_t f);

struct gfx_compute_invocation;
void cobj_invocation_get_dims(const gfx_compute_invocation *rec, uint32_t split, uint32_t out[3]);
void cobj_invocation_get_job_dims(const gfx_compute_invocation *rec, uint32_t out[3]);
void cobj_invocation_count_jobs(const gfx_compute_invocation *rec, uint32_t *jobs, uint32_t *per_job);

#endif
