// Surface format words of GLES formats: the words of new surfaces and views
// (tiled, linear, QFBC or fixed-rate compressed), the client-data and
// sampling views of depth, stencil and ASTC formats, the way back from a word
// to a format, and the channel sizes GL queries report.

#include <GLES3/gl32.h>

#include "gfx/core/vexa_gfx_format_desc.h"
#include "gles/objects/vexa_gles_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

constexpr uint64_t kDepthStencilBit = 1ull << 27;

constexpr uint32_t kDepthStencilCaps =
    GLES_SPF_CAP_DEPTH_RENDERABLE | GLES_SPF_CAP_STENCIL_RENDERABLE | GLES_SPF_CAP_HAS_DEPTH | GLES_SPF_CAP_HAS_STENCIL;

// Hardware format code of the shared-exponent 9/9/9/5 format.
constexpr uint32_t kCodeRgb9e5 = 91;

// Rows 1-140; NULL for NONE and every value without a row.
const gles_format_desc *table_row(uint32_t spf)
{
    return spf >= 1 && spf < GLES_FORMAT_ROW_COUNT ? gles_format_desc_get(spf) : nullptr;
}

uint64_t linear_word(uint16_t id)
{
    return cobj_gpu_format_make_format(id, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
}

// The format of the data an application passes or reads.
uint16_t client_view_id(uint32_t spf, uint16_t id)
{
    switch (spf) {
    case GLES_SPF_DEPTH_COMPONENT16:
    case GLES_SPF_DEPTH_COMPONENT16_US:
        return 150;
    case GLES_SPF_DEPTH_COMPONENT32:
    case GLES_SPF_DEPTH_COMPONENT32_US:
        return 221;
    case GLES_SPF_DEPTH24_STENCIL8:
    case GLES_SPF_DEPTH24_STENCIL8_US:
        return 223;
    case GLES_SPF_DEPTH32F_STENCIL8:
        return 224;
    default:
        return id;
    }
}

// What a shader samples of rows 14-18.
uint16_t sampling_view_id(uint32_t spf, bool stencil)
{
    switch (spf) {
    case GLES_SPF_DEPTH24_STENCIL8:
        return stencil ? 222 : 151;
    case GLES_SPF_DEPTH24_STENCIL8_US:
        return stencil ? 222 : 220;
    default:
        return 220;
    }
}

uint8_t coding_unit_code(uint32_t rate)
{
    static const uint8_t codes[4] = {1, 2, 3, 1};
    return rate >= 1 && rate <= 4 ? codes[rate - 1] : 0;
}

} // namespace

uint8_t gles_pixel_format_layout_kind(uint32_t layout_code)
{
    static const uint8_t kinds[13] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3};
    return layout_code >= 1 && layout_code <= 13 ? kinds[layout_code - 1] : 0;
}

cobj_format gles_format_build_pixel_format(uint32_t spf, uint32_t width, uint32_t height, uint32_t layout_code,
                                           bool client_view, bool qfbc_allowed, uint32_t qfrc_rate)
{
    // No row, no format id: nothing to describe.
    const gles_format_desc *row = table_row(spf);
    if (!row)
        return 0;
    uint16_t f = row->format_id;
    if (client_view)
        return linear_word(client_view_id(spf, f));

    uint32_t caps = row->flags;
    uint8_t kind = gles_pixel_format_layout_kind(layout_code);
    uint32_t compression = 0;
    uint64_t modifier = 0;
    const uint64_t *options = nullptr;
    if (qfrc_rate != 0) {
        gfx_format_make_fixed_rate_modifier(&modifier, false, coding_unit_code(qfrc_rate), 0);
        gfx_format_desc desc;
        gfx_format_desc_set(&desc, f, modifier);
        compression = gfx_format_desc_is_fixed_rate(&desc) ? 0 : gfx_format_desc_block_compression_flags(&desc);
        kind = COBJ_LAYOUT_KIND_QFRC;
        options = &modifier;
    } else if (qfbc_allowed && (caps & GLES_SPF_CAP_QFBC)) {
        compression = cobj_gpu_format_qfbc_mode(f, width, height);
        kind = COBJ_LAYOUT_KIND_QFBC;
    }
    cobj_format word = cobj_gpu_format_make_format(f, kind, compression, options, 0);
    return (caps & kDepthStencilCaps) ? word | kDepthStencilBit : word & ~kDepthStencilBit;
}

cobj_format gles_format_to_pixel_format(gles_format format)
{
    return linear_word(gles_format_id(format));
}

cobj_format gles_format_client_pixel_format(gles_format format)
{
    uint32_t spf = gles_format_spf(format);
    const gles_format_desc *row = table_row(spf);
    return row ? linear_word(client_view_id(spf, row->format_id)) : 0;
}

cobj_format gles_format_sampling_pixel_format(uint32_t spf, cobj_format stored, bool stencil, uint32_t astc_precision)
{
    const gles_format_desc *row = table_row(spf);
    if (!row)
        return stored;
    uint8_t kind = gles_pixel_format_layout_kind(cobj_format_layout(stored));
    if (spf >= GLES_SPF_DEPTH24_STENCIL8 && spf <= GLES_SPF_DEPTH24_STENCIL8_US) {
        uint16_t view = sampling_view_id(spf, stencil);
        return view == row->format_id ? stored : cobj_gpu_format_make_format(view, kind, 0, nullptr, 0);
    }
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(row->format_id);
    if (d && (d->flags & COBJ_GPU_FORMAT_ASTC)) {
        if (astc_precision == GL_RGBA8)
            return cobj_gpu_format_make_format(row->format_id, kind, 0, nullptr, 1);
        if (astc_precision == GL_RGB9_E5)
            return cobj_gpu_format_make_format(row->format_id, kind, 0, nullptr, 2);
    }
    return stored;
}

gles_format gles_format_from_pixel_format(const cobj_format *word)
{
    if (!word)
        return gles_format_make(GLES_SPF_NONE, 0);
    uint8_t kind = 0;
    uint16_t id = cobj_gpu_format_from_format(*word, &kind);
    if (cobj_format_is_yuv(word))
        return gles_format_make(GLES_SPF_EXTERNAL, id);
    // Ids of other component orders and of the views that only the driver
    // creates map to the format an application would have named.
    gles_spf spf = GLES_SPF_NONE;
    if (id >= 3 && id <= 5)
        spf = GLES_SPF_RGBA4;
    else if (id == 7)
        spf = GLES_SPF_RGB565;
    else if (id >= 9 && id <= 11)
        spf = GLES_SPF_RGB5_A1;
    else if (id == 33 || (id >= 226 && id <= 229))
        spf = GLES_SPF_RGB8;
    else if (id == 46 || id == 53 || id == 60 || id == 62)
        spf = GLES_SPF_SRGB8_ALPHA8;
    else if (id == 47 || id == 54 || id == 61)
        spf = GLES_SPF_RGBA8;
    else if (id >= 230 && id <= 233)
        spf = GLES_SPF_SRGB8;
    else if (id != 0)
        for (uint32_t i = 1; i < GLES_FORMAT_ROW_COUNT && spf == GLES_SPF_NONE; ++i)
            if (gles_format_desc_get(i)->format_id == id)
                spf = (gles_spf)i;
    return gles_format_from_spf(spf);
}

cobj_format gles_format_default_pixel_format(bool depth)
{
    return linear_word(depth ? 150 : 26);
}

void gles_pixel_format_set_layout(cobj_format *word, uint32_t layout_code)
{
    cobj_format_change_layout(word, gles_pixel_format_layout_kind(layout_code));
}

bool gles_pixel_format_is_qfbc(cobj_format word)
{
    return cobj_format_layout(word) == COBJ_LAYOUT_QFBC;
}

bool gles_pixel_format_is_qfrc(cobj_format word)
{
    return cobj_format_layout(word) == COBJ_LAYOUT_QFRC;
}

bool gles_pixel_format_is_compressed_layout(cobj_format word, bool extra)
{
    return gles_pixel_format_is_qfbc(word) || extra || gles_pixel_format_is_qfrc(word);
}

bool gles_pixel_format_is_rgb9e5(cobj_format word)
{
    uint8_t kind = 0;
    return cobj_gpu_format_from_format(word, &kind) == 149;
}

uint32_t gles_format_get_channel_bits(cobj_format word, uint32_t channel)
{
    // Block-compressed texture formats have no per-texel channels to report.
    // A compressed memory layout (QFBC, fixed rate) keeps its pixel format,
    // whose channels the queries of such renderbuffers and textures report.
    const cobj_hw_format_desc *hw = cobj_hw_format_desc_get(&word);
    if (channel > GLES_CHANNEL_STENCIL || (hw->flags & COBJ_HWF_BLOCK_COMPRESSED) || cobj_format_is_yuv(&word))
        return 0;
    if (cobj_format_code(word) == kCodeRgb9e5)
        return channel <= GLES_CHANNEL_BLUE ? 9 : 0;
    cobj_component_layout layout;
    cobj_format_get_component_layout(&word, &layout);
    if (!(word & kDepthStencilBit))
        return channel <= GLES_CHANNEL_ALPHA ? layout.channel[channel].size : 0;
    // Depth and stencil words carry their aspects in the colour channels:
    // stencil is the unsigned-integer one, depth the other.
    if (channel <= GLES_CHANNEL_ALPHA)
        return 0;
    for (const auto &c : layout.channel) {
        bool is_stencil = c.type == COBJ_TYPE_UINT;
        if (c.size != 0 && is_stencil == (channel == GLES_CHANNEL_STENCIL))
            return c.size;
    }
    return 0;
}
