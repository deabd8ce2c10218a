// Lookups of GLES formats by GL enum, by API kind, and by the channel sizes
// of an EGL colour buffer.

#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include "gles/objects/vexa_gles_format.h"

namespace {

// Any non-zero kind counts as ES2 here, so the caller must first refuse kinds above 1, as
// gles_format_lookup_renderbuffer does.
uint32_t renderbuffer_bit(uint32_t api_kind)
{
    return api_kind == 0 ? GLES_SPF_CAP_RB_ES1 : GLES_SPF_CAP_RB_ES2;
}

// One set bit of need is enough here, whereas gles_formatp_find_sized asks for all of them. A
// format of 0 would match the compressed rows, whose base format is 0, so the caller filters it
// out first.
bool is_base_format_of_row(uint32_t format, uint32_t need)
{
    for (uint32_t i = 1; i < GLES_FORMAT_ROW_COUNT; ++i) {
        const gles_format_desc *d = gles_format_desc_get(i);
        if (d->base_format == format && (d->flags & need))
            return true;
    }
    return false;
}

} // namespace

// Rows without a sized format never match.
gles_spf gles_formatp_find_sized(uint32_t internalformat, uint32_t need, uint32_t refuse)
{
    // Rows 22 and 140 hold 0 as their sized format, so without this test a zero request with no
    // need or refuse bits would find row 22.
    if (internalformat == 0)
        return GLES_SPF_NONE;
    // The first match wins, and the table repeats some sized formats: GL_DEPTH_COMPONENT16 is in
    // rows 11 and 15, and 11 is returned. gles_format_lookup_tex_image steps to the later twin
    // itself.
    for (uint32_t i = 1; i < GLES_FORMAT_ROW_COUNT; ++i) {
        const gles_format_desc *d = gles_format_desc_get(i);
        if (d->sized_internal_format == internalformat && (d->flags & need) == need && !(d->flags & refuse))
            return (gles_spf)i;
    }
    return GLES_SPF_NONE;
}

gles_format gles_format_from_spf(gles_spf spf)
{
    // An spf past the end of the table has no descriptor and is given hardware id 0.
    const gles_format_desc *d = gles_format_desc_get(spf);
    return gles_format_make(spf, d ? d->format_id : 0);
}

gles_spf gles_format_lookup_sized(uint32_t internalformat)
{
    switch (internalformat) {
    case GL_RGB:
        return GLES_SPF_RGB8;
    case GL_RGBA:
        return GLES_SPF_RGBA8;
    case GL_RED:
    case GL_RG:
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA:
    case GL_BGRA_EXT:
    case GL_SRGB_EXT:
    case GL_SRGB_ALPHA_EXT:
    case GL_RGBA_INTEGER:
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_STENCIL:
        return GLES_SPF_NONE;
    default:
        // No capability is asked for or refused, so depth, compressed and paletted formats are
        // found here too.
        return gles_formatp_find_sized(internalformat, 0, 0);
    }
}

gles_spf gles_format_lookup_renderbuffer(uint32_t internalformat, uint32_t api_kind)
{
    // This has to come before renderbuffer_bit, which would treat a kind of 2 as ES2.
    if (api_kind > 1)
        return GLES_SPF_NONE;
    return gles_formatp_find_sized(internalformat, renderbuffer_bit(api_kind), GLES_SPF_CAP_COMPRESSED);
}

gles_spf gles_formatp_lookup_compressed(uint32_t internalformat, uint32_t api_kind)
{
    if (api_kind > 1)
        return GLES_SPF_NONE;
    // Both bits must be set. GL_COMPRESSED_RGB8_ETC2 has no ES1 texture bit, so kind 0 gets
    // GLES_SPF_NONE for it, while GL_ETC1_RGB8_OES is found for both kinds.
    return gles_formatp_find_sized(internalformat, GLES_SPF_CAP_COMPRESSED | gles_formatp_texture_bit(api_kind), 0);
}

gles_spf gles_format_lookup_storage(uint32_t internalformat, uint32_t api_kind)
{
    if (internalformat == 0 || api_kind > 1)
        return GLES_SPF_NONE;
    // Immutable storage takes sized formats only.
    if (is_base_format_of_row(internalformat, gles_formatp_texture_bit(api_kind)))
        return GLES_SPF_NONE;
    // Row 13 has the ES2 texture bit, so the search below would accept this format if it were not
    // refused by name.
    if (internalformat == GL_DEPTH_COMPONENT32_OES)
        return GLES_SPF_NONE;
    // Paletted rows carry the texture bits of both kinds and must be refused explicitly; the other
    // compressed formats stay allowed.
    return gles_formatp_find_sized(internalformat, gles_formatp_texture_bit(api_kind), GLES_SPF_CAP_PALETTED);
}

// An unsized name is first replaced by a sized one, which is then looked up among the rows that a
// copy may create. On the early return for 0 and the unsized depth names, *unsized is left
// unwritten.
gles_spf gles_format_lookup_copy_tex_image(uint32_t internalformat, bool *unsized)
{
    uint32_t sized = internalformat;
    switch (internalformat) {
    case 0:
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_STENCIL:
        return GLES_SPF_NONE;
    case GL_RED:
        sized = GL_R8;
        break;
    case GL_RG:
        sized = GL_RG8;
        break;
    case GL_RGB:
        sized = GL_RGB8;
        break;
    case GL_RGBA:
        sized = GL_RGBA8;
        break;
    case GL_ALPHA:
        sized = GL_ALPHA8_OES;
        break;
    case GL_LUMINANCE:
        sized = GL_LUMINANCE8_OES;
        break;
    case GL_LUMINANCE_ALPHA:
        sized = GL_LUMINANCE8_ALPHA8_OES;
        break;
    case GL_BGRA_EXT:
        sized = GL_BGRA8_EXT;
        break;
    case GL_SRGB_EXT:
        sized = GL_SRGB8;
        break;
    case GL_SRGB_ALPHA_EXT:
        sized = GL_SRGB8_ALPHA8;
        break;
    case GL_RGBA_INTEGER:
        sized = GL_RGB10_A2UI;
        break;
    default:
        break;
    }
    // The flag is written before the lookup, so it is set even when no row is found. GL_RGBA gives
    // true, GL_RGBA8 gives false.
    if (unsized)
        *unsized = sized != internalformat;
    // The sized depth formats pass through the switch unchanged but end here, because their rows
    // lack the copy capability.
    return gles_formatp_find_sized(sized, GLES_SPF_CAP_COPY_TEX_IMAGE, 0);
}

gles_format gles_format_from_channel_sizes(const gles_channel_sizes *sizes, bool srgb)
{
    if (sizes->yuv)
        return gles_format_make(GLES_SPF_EXTERNAL, 0);
    struct rgba {
        uint32_t r, g, b, a;
        gles_spf linear, srgb;
    };
    // The 16-bit layouts have no sRGB counterpart, so both columns name the same row. The size
    // sets are distinct, so at most one entry matches.
    static const rgba known[] = {
        {8, 8, 8, 8, GLES_SPF_RGBA8, GLES_SPF_SRGB8_ALPHA8}, {8, 8, 8, 0, GLES_SPF_RGB8, GLES_SPF_SRGB8},
        {5, 6, 5, 0, GLES_SPF_RGB565, GLES_SPF_RGB565},      {5, 5, 5, 1, GLES_SPF_RGB5_A1, GLES_SPF_RGB5_A1},
        {4, 4, 4, 4, GLES_SPF_RGBA4, GLES_SPF_RGBA4},
    };
    // Sizes not listed, such as 10, 10, 10, 2, keep this fallback whatever srgb says.
    gles_spf spf = GLES_SPF_RGBA8;
    for (const rgba &k : known)
        if (k.r == sizes->red && k.g == sizes->green && k.b == sizes->blue && k.a == sizes->alpha)
            spf = srgb ? k.srgb : k.linear;
    return gles_format_from_spf(spf);
}

uint32_t gles_format_get_type_size(uint32_t spf)
{
    const gles_format_desc *d = gles_format_desc_get(spf);
    // The result is the size of one client data element, not of a pixel: GL_RGBA8 gives 1, while
    // the packed GL_RGBA4 gives 2. Compressed rows have type 0 and give 0, as does an spf outside
    // the table.
    switch (d ? d->type : 0) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5:
        return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
    case GL_UNSIGNED_INT_24_8:
    // Aligned as one 32-bit word, not as the 8-byte pair.
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
        return 4;
    default:
        return 0;
    }
}

bool gles_format_equal(gles_format a, gles_format b)
{
    gles_spf sa = gles_format_spf(a);
    if (sa != gles_format_spf(b))
        return false;
    // For table rows the hardware id follows from the row, so equal rows suffice. External images
    // share one row and differ only in their id.
    return sa != GLES_SPF_EXTERNAL || gles_format_id(a) == gles_format_id(b);
}

// Only the rows listed give an answer; for the others the four outputs stay unwritten, so the
// caller must test the result before reading them.
bool gles_format_get_render_precision(uint32_t spf, uint32_t *red, uint32_t *green, uint32_t *blue, uint32_t *alpha)
{
    uint32_t bits[4];
    switch (spf) {
    case GLES_SPF_RGBA4:
        bits[0] = 4, bits[1] = 4, bits[2] = 4, bits[3] = 4;
        break;
    case GLES_SPF_RGB565:
        bits[0] = 5, bits[1] = 6, bits[2] = 5, bits[3] = 0;
        break;
    case GLES_SPF_RGB5_A1:
        bits[0] = 5, bits[1] = 5, bits[2] = 5, bits[3] = 1;
        break;
    case GLES_SPF_RGB8_2_A2:
        bits[0] = 8, bits[1] = 8, bits[2] = 8, bits[3] = 2;
        break;
    default:
        return false;
    }
    *red = bits[0];
    *green = bits[1];
    *blue = bits[2];
    *alpha = bits[3];
    return true;
}
