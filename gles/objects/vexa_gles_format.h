#ifndef VEXA_GLES_FORMAT_H
#define VEXA_GLES_FORMAT_H

// The GLES surface pixel formats: the format table every texture,
// renderbuffer and framebuffer rule reads, the lookups from GL enums, and the
// surface format words built from a format.

#include <stdint.h>

#include "surfaces/vexa_cobj_format.h"

struct gles_context;

// One value per row of the format table; NONE, MAX and EXTERNAL have no row.
enum gles_spf : uint32_t {
    GLES_SPF_NONE = 0,
    GLES_SPF_RGB8 = 1,
    GLES_SPF_RGBA8,
    GLES_SPF_BGRA8,
    GLES_SPF_RGBA4,
    GLES_SPF_RGB565,
    GLES_SPF_RGB5_A1,
    GLES_SPF_LUMINANCE8,
    GLES_SPF_ALPHA8,
    GLES_SPF_LUMINANCE_ALPHA8,
    GLES_SPF_LUMINANCE_ALPHA4,
    GLES_SPF_DEPTH_COMPONENT16 = 11,
    GLES_SPF_DEPTH_COMPONENT24,
    GLES_SPF_DEPTH_COMPONENT32,
    GLES_SPF_DEPTH24_STENCIL8,
    GLES_SPF_DEPTH_COMPONENT16_US,
    GLES_SPF_DEPTH_COMPONENT24_US,
    GLES_SPF_DEPTH_COMPONENT32_US,
    GLES_SPF_DEPTH24_STENCIL8_US,
    GLES_SPF_STENCIL_INDEX8,
    GLES_SPF_DEPTH_COMPONENT32F,
    GLES_SPF_DEPTH32F_STENCIL8 = 21,
    GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL,
    GLES_SPF_ETC1_RGB8,
    GLES_SPF_RGB8_ETC2,
    GLES_SPF_SRGB8_ETC2,
    GLES_SPF_RGBA8_ETC2_EAC,
    GLES_SPF_SRGB8_ALPHA8_ETC2_EAC,
    GLES_SPF_RGB8_PUNCHTHROUGH_ALPHA1_ETC2,
    GLES_SPF_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2,
    GLES_SPF_R11_EAC,
    GLES_SPF_RG11_EAC = 31,
    GLES_SPF_R11_SNORM_EAC,
    GLES_SPF_RG11_SNORM_EAC,
    GLES_SPF_RGBA_ASTC_4x4_KHR = 34,
    GLES_SPF_RGBA_ASTC_5x4_KHR,
    GLES_SPF_RGBA_ASTC_5x5_KHR,
    GLES_SPF_RGBA_ASTC_6x5_KHR,
    GLES_SPF_RGBA_ASTC_6x6_KHR,
    GLES_SPF_RGBA_ASTC_8x5_KHR,
    GLES_SPF_RGBA_ASTC_8x6_KHR,
    GLES_SPF_RGBA_ASTC_8x8_KHR,
    GLES_SPF_RGBA_ASTC_10x5_KHR,
    GLES_SPF_RGBA_ASTC_10x6_KHR,
    GLES_SPF_RGBA_ASTC_10x8_KHR,
    GLES_SPF_RGBA_ASTC_10x10_KHR,
    GLES_SPF_RGBA_ASTC_12x10_KHR,
    GLES_SPF_RGBA_ASTC_12x12_KHR = 47,
    GLES_SPF_SRGB8_ALPHA8_ASTC_4x4_KHR = 48,
    GLES_SPF_SRGB8_ALPHA8_ASTC_5x4_KHR,
    GLES_SPF_SRGB8_ALPHA8_ASTC_5x5_KHR,
    GLES_SPF_SRGB8_ALPHA8_ASTC_6x5_KHR,
    GLES_SPF_SRGB8_ALPHA8_ASTC_6x6_KHR,
    GLES_SPF_SRGB8_ALPHA8_ASTC_8x5_KHR,
    GLES_SPF_SRGB8_ALPHA8_ASTC_8x6_KHR,
    GLES_SPF_SRGB8_ALPHA8_ASTC_8x8_KHR,
    GLES_SPF_SRGB8_ALPHA8_ASTC_10x5_KHR,
    GLES_SPF_SRGB8_ALPHA8_ASTC_10x6_KHR,
    GLES_SPF_SRGB8_ALPHA8_ASTC_10x8_KHR,
    GLES_SPF_SRGB8_ALPHA8_ASTC_10x10_KHR,
    GLES_SPF_SRGB8_ALPHA8_ASTC_12x10_KHR,
    GLES_SPF_SRGB8_ALPHA8_ASTC_12x12_KHR = 61,
    GLES_SPF_RGBA_ASTC_3x3x3_OES = 62,
    GLES_SPF_RGBA_ASTC_4x3x3_OES,
    GLES_SPF_RGBA_ASTC_4x4x3_OES,
    GLES_SPF_RGBA_ASTC_4x4x4_OES,
    GLES_SPF_RGBA_ASTC_5x4x4_OES,
    GLES_SPF_RGBA_ASTC_5x5x4_OES,
    GLES_SPF_RGBA_ASTC_5x5x5_OES,
    GLES_SPF_RGBA_ASTC_6x5x5_OES,
    GLES_SPF_RGBA_ASTC_6x6x5_OES,
    GLES_SPF_RGBA_ASTC_6x6x6_OES = 71,
    GLES_SPF_SRGB8_ALPHA8_ASTC_3x3x3_OES = 72,
    GLES_SPF_SRGB8_ALPHA8_ASTC_4x3x3_OES,
    GLES_SPF_SRGB8_ALPHA8_ASTC_4x4x3_OES,
    GLES_SPF_SRGB8_ALPHA8_ASTC_4x4x4_OES,
    GLES_SPF_SRGB8_ALPHA8_ASTC_5x4x4_OES,
    GLES_SPF_SRGB8_ALPHA8_ASTC_5x5x4_OES,
    GLES_SPF_SRGB8_ALPHA8_ASTC_5x5x5_OES,
    GLES_SPF_SRGB8_ALPHA8_ASTC_6x5x5_OES,
    GLES_SPF_SRGB8_ALPHA8_ASTC_6x6x5_OES,
    GLES_SPF_SRGB8_ALPHA8_ASTC_6x6x6_OES = 81,
    GLES_SPF_PALETTE4_RGB8 = 82,
    GLES_SPF_PALETTE4_RGBA8,
    GLES_SPF_PALETTE4_R5_G6_B5,
    GLES_SPF_PALETTE4_RGBA4,
    GLES_SPF_PALETTE4_RGB5_A1,
    GLES_SPF_PALETTE8_RGB8,
    GLES_SPF_PALETTE8_RGBA8,
    GLES_SPF_PALETTE8_R5_G6_B5,
    GLES_SPF_PALETTE8_RGBA4,
    GLES_SPF_PALETTE8_RGB5_A1 = 91,
    GLES_SPF_RGB10 = 92,
    GLES_SPF_RGB10_A2,
    GLES_SPF_RGB10_A2_US,
    GLES_SPF_R8,
    GLES_SPF_RG8,
    GLES_SPF_RGBA8_SNORM,
    GLES_SPF_RGB8_SNORM,
    GLES_SPF_RG8_SNORM,
    GLES_SPF_R8_SNORM = 100,
    GLES_SPF_R16F,
    GLES_SPF_RG16F,
    GLES_SPF_RGB16F,
    GLES_SPF_RGBA16F,
    GLES_SPF_R32F,
    GLES_SPF_RG32F,
    GLES_SPF_RGB32F,
    GLES_SPF_RGBA32F,
    GLES_SPF_R11F_G11F_B10F,
    GLES_SPF_SRGB8 = 110,
    GLES_SPF_SRGB8_ALPHA8,
    GLES_SPF_SR8,
    GLES_SPF_SRG8,
    GLES_SPF_RGB9_E5,
    GLES_SPF_RGB10_A2UI,
    GLES_SPF_RGBA32UI,
    GLES_SPF_RGB32UI,
    GLES_SPF_RG32UI,
    GLES_SPF_R32UI,
    GLES_SPF_RGBA16UI = 120,
    GLES_SPF_RGB16UI,
    GLES_SPF_RG16UI,
    GLES_SPF_R16UI,
    GLES_SPF_RGBA8UI,
    GLES_SPF_RGB8UI,
    GLES_SPF_RG8UI,
    GLES_SPF_R8UI,
    GLES_SPF_RGBA32I,
    GLES_SPF_RGB32I,
    GLES_SPF_RG32I = 130,
    GLES_SPF_R32I,
    GLES_SPF_RGBA16I,
    GLES_SPF_RGB16I,
    GLES_SPF_RG16I,
    GLES_SPF_R16I,
    GLES_SPF_RGBA8I,
    GLES_SPF_RGB8I,
    GLES_SPF_RG8I,
    GLES_SPF_R8I,
    GLES_SPF_RGB8_2_A2 = 140,
    GLES_SPF_MAX = 141,
    GLES_SPF_EXTERNAL = 142,
};

// Capability flags of a row.
enum : uint32_t {
    GLES_SPF_CAP_TEX_ES1 = 1u << 0,
    GLES_SPF_CAP_RB_ES1 = 1u << 1,
    GLES_SPF_CAP_TEX_ES2 = 1u << 2,
    GLES_SPF_CAP_RB_ES2 = 1u << 3,
    GLES_SPF_CAP_COLOR_RENDERABLE = 1u << 4,
    GLES_SPF_CAP_DEPTH_RENDERABLE = 1u << 5,
    GLES_SPF_CAP_STENCIL_RENDERABLE = 1u << 6,
    GLES_SPF_CAP_RENDER_TARGET = 1u << 7,
    GLES_SPF_CAP_MIPMAP_GEN = 1u << 8,
    GLES_SPF_CAP_COMPRESSED = 1u << 9,
    GLES_SPF_CAP_PALETTED = 1u << 10,
    GLES_SPF_CAP_PALETTE8 = 1u << 11,
    GLES_SPF_CAP_HAS_COLOR = 1u << 12,
    GLES_SPF_CAP_HAS_DEPTH = 1u << 13,
    GLES_SPF_CAP_HAS_STENCIL = 1u << 14,
    GLES_SPF_CAP_COPY_TEX_IMAGE = 1u << 16,
    GLES_SPF_CAP_NOT_FILTERABLE = 1u << 17,
    GLES_SPF_CAP_NO_BLEND = 1u << 18,
    GLES_SPF_CAP_COMPRESSED_3D = 1u << 19,
    GLES_SPF_CAP_MULTISAMPLE = 1u << 20,
    GLES_SPF_CAP_HAS_ALPHA = 1u << 22,
    GLES_SPF_CAP_QFBC = 1u << 23,
    GLES_SPF_CAP_FIXED_RATE = 1u << 24,
};

// Row 0 is all zero; rows 1-140 describe the formats.
struct gles_format_desc {
    uint16_t format_id; // of the hardware format table
    uint16_t reserved0;
    uint16_t sized_internal_format;
    uint16_t base_format;
    uint16_t type;
    uint16_t reserved1;
    uint32_t flags;
};

#define GLES_FORMAT_ROW_COUNT 141u

// Bits 0-31 the gles_spf, bits 32-47 the hardware format id; bits 48-63 are
// the caller's and every query ignores them.
typedef uint64_t gles_format;

static inline gles_spf gles_format_spf(gles_format f)
{
    return (gles_spf)(uint32_t)f;
}
static inline uint16_t gles_format_id(gles_format f)
{
    return (uint16_t)(f >> 32);
}
static inline gles_format gles_format_make(gles_spf spf, uint16_t id)
{
    return (uint64_t)spf | (uint64_t)id << 32;
}

// Fills the format-id column; runs once per process, and on first use when
// no context was created yet.
void gles_format_table_init(void);
// Rows 0-140; NULL for every other value.
const gles_format_desc *gles_format_desc_get(uint32_t spf);
// The row's value with its format id; `spf` itself for rows without one.
gles_format gles_format_from_spf(gles_spf spf);

// Lookups from GL enums. API kind 0 is OpenGL ES 1.1, 1 OpenGL ES 2.0-3.2.
gles_spf gles_format_lookup_sized(uint32_t internalformat);
gles_spf gles_format_lookup_renderbuffer(uint32_t internalformat, uint32_t api_kind);
gles_spf gles_format_lookup_storage(uint32_t internalformat, uint32_t api_kind);
// `unsized` (optional) is set when an unsized format stood for a sized one.
gles_spf gles_format_lookup_copy_tex_image(uint32_t internalformat, bool *unsized);
// The compressed-format lookup of a context, by the context's API kind.
gles_spf gles_formatp_lookup_compressed(uint32_t internalformat, uint32_t api_kind);

// Channel sizes of an EGL colour buffer.
struct gles_channel_sizes {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
    uint32_t alpha;
    uint8_t yuv;
};
gles_format gles_format_from_channel_sizes(const gles_channel_sizes *sizes, bool srgb);

// Bytes of one element of the row's type; 0 without a type.
uint32_t gles_format_get_type_size(uint32_t spf);

// Component classes.
enum {
    GLES_FORMAT_CLASS_NONE = 0,
    GLES_FORMAT_CLASS_UNORM = 1,
    GLES_FORMAT_CLASS_SNORM = 2,
    GLES_FORMAT_CLASS_FLOAT = 3,
    GLES_FORMAT_CLASS_UINT = 4,
    GLES_FORMAT_CLASS_SINT = 5,
};
uint32_t gles_format_get_component_class(gles_format format);
uint32_t gles_format_get_channel_class(gles_format format, uint32_t channel);
uint32_t gles_format_class_to_gl(uint32_t cls);

// Block footprint of the ASTC rows (depth 1 for 2D blocks); all zero for
// every other value.
void gles_format_get_astc_block_size(uint32_t spf, uint32_t *width, uint32_t *height, uint32_t *depth);

// Whether a row can be used with `samples` samples.
bool gles_format_supports_samples(uint32_t spf, uint32_t samples);
// Records GL_INVALID_VALUE or GL_INVALID_OPERATION and returns false for a
// count the row cannot take; otherwise rounds *samples up to the smallest
// supported count.
bool gles_validate_sample_count(gles_context *ctx, uint32_t spf, int32_t *samples);

// Results of the format and type checks of transfers.
enum : uint32_t {
    GLES_FORMAT_CHECK_OK = 0,
    GLES_FORMAT_CHECK_BAD_INTERNAL_FORMAT = 1,
    GLES_FORMAT_CHECK_BAD_FORMAT = 2,
    GLES_FORMAT_CHECK_BAD_TYPE = 3,
    GLES_FORMAT_CHECK_BAD_COMBINATION = 4,
};
// The row a whole-image upload (glTexImage*) of internal format, format and
// type makes; NONE with *code set otherwise.
gles_spf gles_format_lookup_tex_image(uint32_t internalformat, uint32_t format, uint32_t type, uint32_t api_kind,
                                      uint32_t *code);
// The sized internal format an unsized one stands for with data of `type`;
// 0 when the unsized format does not take the type; any other format as is.
uint32_t gles_format_sized_for_type(uint32_t internalformat, uint32_t type);
// The row describing client data of format and type (`srgb`: the
// destination is sRGB); NONE, with *code (optional) set, when there is none.
gles_spf gles_format_from_format_type(uint32_t format, uint32_t type, bool srgb, uint32_t api_kind, uint32_t *code);
// Whether client data of format and type may be written into an image of
// `destination`; `sized` is set for whole-image uploads, clear for
// sub-image updates.
uint32_t gles_format_check_client_data(gles_format destination, uint32_t api_kind, uint32_t format, uint32_t type,
                                       bool sized);
// The texture capability of an API kind.
static inline uint32_t gles_formatp_texture_bit(uint32_t api_kind)
{
    return api_kind == 0 ? GLES_SPF_CAP_TEX_ES1 : GLES_SPF_CAP_TEX_ES2;
}
// The first row with the sized format whose flags have all of `need` and
// none of `refuse`.
gles_spf gles_formatp_find_sized(uint32_t internalformat, uint32_t need, uint32_t refuse);

bool gles_format_equal(gles_format a, gles_format b);
bool gles_format_is_yuv(gles_format format);
bool gles_format_yuv_is_renderable(gles_format format);
bool gles_format_is_srgb(gles_format format);
bool gles_format_get_render_precision(uint32_t spf, uint32_t *red, uint32_t *green, uint32_t *blue, uint32_t *alpha);

// Surface format words of GLES formats. Layout codes are those of the word
// (1 tiled, 2 linear, 12 QFBC, 13 QFRC).
cobj_format gles_format_build_pixel_format(uint32_t spf, uint32_t width, uint32_t height, uint32_t layout_code,
                                           bool client_view, bool qfbc_allowed, uint32_t qfrc_rate);
cobj_format gles_format_to_pixel_format(gles_format format);
cobj_format gles_format_client_pixel_format(gles_format format);
// `astc_precision` is the GL decode precision (GL_RGBA8 or GL_RGB9_E5 change
// the ASTC decode mode).
cobj_format gles_format_sampling_pixel_format(uint32_t spf, cobj_format stored, bool stencil, uint32_t astc_precision);
gles_format gles_format_from_pixel_format(const cobj_format *word);
cobj_format gles_format_default_pixel_format(bool depth);

// The format rules of glCopyTexImage2D and glCopyTexSubImage*: false after
// recording GL_INVALID_OPERATION. `unsized`: the destination's internal
// format was unsized.
bool gles_copy_tex_check_formats(gles_context *ctx, cobj_format source, cobj_format destination, bool unsized);

// Layout kind of a layout code; 0 (linear) outside 1-13.
uint8_t gles_pixel_format_layout_kind(uint32_t layout_code);
void gles_pixel_format_set_layout(cobj_format *word, uint32_t layout_code);
bool gles_pixel_format_is_qfbc(cobj_format word);
bool gles_pixel_format_is_qfrc(cobj_format word);
bool gles_pixel_format_is_compressed_layout(cobj_format word, bool extra);
bool gles_pixel_format_is_rgb9e5(cobj_format word);

// Channels 0-3 red, green, blue, alpha, 4 depth, 5 stencil.
enum {
    GLES_CHANNEL_RED = 0,
    GLES_CHANNEL_GREEN = 1,
    GLES_CHANNEL_BLUE = 2,
    GLES_CHANNEL_ALPHA = 3,
    GLES_CHANNEL_DEPTH = 4,
    GLES_CHANNEL_STENCIL = 5,
};
uint32_t gles_format_get_channel_bits(cobj_format word, uint32_t channel);

#endif
