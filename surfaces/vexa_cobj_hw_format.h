#ifndef VEXA_COBJ_HW_FORMAT_H
#define VEXA_COBJ_HW_FORMAT_H

// The 22-bit hardware pixel format word: component order (bits 0-11; YUV
// order, flags, conversion model and siting for YUV codes), hardware format
// code (12-19) and sRGB (20). 0 is no hardware format.

#include <stdint.h>

typedef uint32_t cobj_hw_pixel_format;

// Channel selects of a swizzle.
enum {
    COBJ_SEL_R = 0,
    COBJ_SEL_G = 1,
    COBJ_SEL_B = 2,
    COBJ_SEL_A = 3,
    COBJ_SEL_0 = 4,
    COBJ_SEL_1 = 5,
};

// Writes the swizzle, its inverse and the word of `code`; the order code is
// derived from the swizzle when `order_from_swizzle` is set, else from the
// inverse.
void cobj_hw_pixel_format_make(cobj_hw_pixel_format *out, uint8_t code, uint8_t srgb, uint8_t r, uint8_t g, uint8_t b,
                               uint8_t a, uint8_t swizzle[4], uint8_t inverse[4], uint8_t order_from_swizzle);

// The words and swizzles of one format id; ids without a hardware format get
// zeros throughout.
void cobj_hw_pixel_format_build_for_id(uint16_t id, uint8_t swizzle[4], uint8_t inverse[4], uint32_t *view,
                                       uint32_t *storage);

uint32_t cobj_hw_format_unused_attribute(void);
uint32_t cobj_hw_format_depth24_storage(void);
uint32_t cobj_hw_format_for_component_type(uint32_t type, uint32_t count, uint8_t selector);
uint32_t cobj_hw_format_for_special_type(uint32_t type, uint32_t count);
// The 32-bit float format of `count` components (1 to 4); 0 otherwise.
uint32_t cobj_hw_format_for_component_count(uint32_t count);
uint32_t cobj_hw_format_uint32_vector(uint32_t count);

// View kinds: 0 as stored, 1 ASTC LDR, 2 ASTC HDR, 3 sRGB.
void cobj_hw_pixel_format_apply_view(cobj_hw_pixel_format *word, uint8_t view_kind);

uint32_t cobj_gpu_format_get_hw_format_for_aspect(uint16_t id, uint32_t aspect, uint32_t *extra);
uint32_t cobj_gpu_format_get_view_swizzle(uint16_t id, uint32_t aspect, const uint8_t requested[4], uint32_t out[4]);

// The part of a sampler's record that YUV sampling reads.
struct cobj_yuv_sampler_info {
    uint16_t format_id;
    uint8_t siting;       // 0-3: chroma siting code of the sampler
    uint8_t keep_swizzle; // 0: the default YUV swizzle applies
};
void cobj_hw_pixel_format_with_siting(cobj_hw_pixel_format *out, const cobj_yuv_sampler_info *sampler,
                                      uint32_t default_swizzle[4]);

#endif
