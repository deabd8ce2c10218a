// Properties of GLES formats read from the hardware format table: component
// classes, YUV, sRGB and render-target capability, ASTC block sizes.

#include <GLES3/gl32.h>

#include "gles/objects/vexa_gles_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Render-target capability in the tiled (second) capability mask.
constexpr uint32_t kRenderTargetFeature = 0x80;

// An id without a descriptor reads as no flags, which makes the YUV and sRGB tests false.
uint32_t id_flags(gles_format format)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(gles_format_id(format));
    return d ? d->flags : 0;
}

bool is_astc_row(uint32_t spf)
{
    // This relies on the ASTC rows being contiguous, 34 to 81 in the table. A row inserted between
    // them would be taken for ASTC.
    return spf >= GLES_SPF_RGBA_ASTC_4x4_KHR && spf <= GLES_SPF_SRGB8_ALPHA8_ASTC_6x6x6_OES;
}

// Formats whose class does not follow from the red channel's data type:
// ASTC decodes to float (linear) or unit-scaled (sRGB) values, YUV samples
// as unit-scaled colour. Returns false for every other format.
bool fixed_class(gles_format format, uint32_t *cls)
{
    uint32_t spf = gles_format_spf(format);
    if (is_astc_row(spf)) {
        // The rows run linear 2D, sRGB 2D, linear 3D, sRGB 3D, so sRGB is two separate ranges. The
        // second needs no upper bound because is_astc_row has already set one.
        bool srgb = (spf >= GLES_SPF_SRGB8_ALPHA8_ASTC_4x4_KHR && spf <= GLES_SPF_SRGB8_ALPHA8_ASTC_12x12_KHR) ||
                    spf >= GLES_SPF_SRGB8_ALPHA8_ASTC_3x3x3_OES;
        *cls = srgb ? GLES_FORMAT_CLASS_UNORM : GLES_FORMAT_CLASS_FLOAT;
        return true;
    }
    if (gles_format_is_yuv(format)) {
        *cls = GLES_FORMAT_CLASS_UNORM;
        return true;
    }
    // *cls is left unwritten here, so the caller may read it only after a true result.
    return false;
}

uint32_t class_of_type(uint32_t type)
{
    switch (type) {
    case COBJ_TYPE_SNORM:
        return GLES_FORMAT_CLASS_SNORM;
    case COBJ_TYPE_UINT:
        return GLES_FORMAT_CLASS_UINT;
    case COBJ_TYPE_UNORM:
    case COBJ_TYPE_UNORM_HIGH:
        return GLES_FORMAT_CLASS_UNORM;
    case COBJ_TYPE_SINT:
        return GLES_FORMAT_CLASS_SINT;
    case COBJ_TYPE_FLOAT:
        return GLES_FORMAT_CLASS_FLOAT;
    default:
        return GLES_FORMAT_CLASS_NONE;
    }
}

} // namespace

uint32_t gles_format_get_channel_class(gles_format format, uint32_t channel)
{
    // The shared exponent format is answered by hand: three float channels and no alpha.
    if (gles_format_spf(format) == GLES_SPF_RGB9_E5)
        return channel <= 2 ? GLES_FORMAT_CLASS_FLOAT : GLES_FORMAT_CLASS_NONE;
    uint32_t cls;
    // This comes before the channel range check, so a fixed class is returned for whatever channel
    // is asked.
    if (fixed_class(format, &cls))
        return cls;
    // Keeps the index into layout.channel within its four entries.
    if (channel > 3)
        return GLES_FORMAT_CLASS_NONE;
    cobj_format word = gles_format_to_pixel_format(format);
    cobj_component_layout layout;
    cobj_format_get_component_layout(&word, &layout);
    return class_of_type(layout.channel[channel].type);
}

uint32_t gles_format_get_component_class(gles_format format)
{
    if (gles_format_spf(format) == GLES_SPF_RGB9_E5)
        return GLES_FORMAT_CLASS_FLOAT;
    // Red stands for the whole format.
    return gles_format_get_channel_class(format, 0);
}

uint32_t gles_format_class_to_gl(uint32_t cls)
{
    // Indexed by the GLES_FORMAT_CLASS values, so the order of the entries must follow theirs.
    static const uint32_t gl[6] = {GL_NONE,  GL_UNSIGNED_NORMALIZED, GL_SIGNED_NORMALIZED,
                                   GL_FLOAT, GL_UNSIGNED_INT,        GL_INT};
    return cls < 6 ? gl[cls] : 0;
}

void gles_format_get_astc_block_size(uint32_t spf, uint32_t *width, uint32_t *height, uint32_t *depth)
{
    const gles_format_desc *d = gles_format_desc_get(spf);
    // The descriptor is read only for ASTC rows, which lie inside the table, so d is not null
    // there. The result packs width, height and depth into successive bytes from the lowest:
    // 0x0405 gives 5 by 4, and its zero depth byte is reported as 1. Other formats give 0 for all
    // three.
    uint32_t dims = is_astc_row(spf) ? cobj_gpu_format_get_astc_block_dims(d->format_id) : 0;
    *width = dims & 0xFF;
    *height = (dims >> 8) & 0xFF;
    *depth = dims ? ((dims >> 16) & 0xFF ? (dims >> 16) & 0xFF : 1) : 0;
}

bool gles_format_is_yuv(gles_format format)
{
    // The hardware flag counts only for external images, so a table row never reports YUV.
    return gles_format_spf(format) == GLES_SPF_EXTERNAL && (id_flags(format) & COBJ_GPU_FORMAT_YUV);
}

bool gles_format_yuv_is_renderable(gles_format format)
{
    // Only the hardware id is consulted; the caller establishes that the format is YUV.
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(gles_format_id(format));
    return d && (d->tiled_features & kRenderTargetFeature);
}

bool gles_format_is_srgb(gles_format format)
{
    // Decided by the hardware id rather than the row, so external images are covered too.
    // gles_format_check_client_data uses this to choose between the sRGB and the linear client
    // rows.
    return id_flags(format) & COBJ_GPU_FORMAT_SRGB;
}
