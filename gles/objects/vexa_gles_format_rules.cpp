// Which internal format, format and type combinations a whole-image
// upload, a sub-image update or a copy accepts, and the table row
// that describes their client data.

#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// A format or type of 0 acts as a wildcard, which lets classify ask about each of them on its own.
bool any_row_has(uint32_t api_kind, uint32_t format, uint32_t type)
{
    for (uint32_t i = 1; i < GLES_FORMAT_ROW_COUNT; ++i) {
        const gles_format_desc *d = gles_format_desc_get(i);
        if ((d->flags & gles_formatp_texture_bit(api_kind)) && (format == 0 || d->base_format == format) &&
            (type == 0 || d->type == type))
            return true;
    }
    return false;
}

// Why no row matched, format first (client data) or type first (the internal
// format of a whole-image upload).
uint32_t classify(uint32_t api_kind, uint32_t format, uint32_t type, bool type_first)
{
    // Zero is ruled out before the call because any_row_has would take it as a wildcard and report
    // it as known.
    bool format_known = format != 0 && any_row_has(api_kind, format, 0);
    bool type_known = type != 0 && any_row_has(api_kind, 0, type);
    // The order matters only when both values are unknown: the type is blamed if type_first is
    // set, the format otherwise.
    if (type_first && !type_known)
        return GLES_FORMAT_CHECK_BAD_TYPE;
    if (!format_known)
        return GLES_FORMAT_CHECK_BAD_FORMAT;
    if (!type_known)
        return GLES_FORMAT_CHECK_BAD_TYPE;
    // Each value occurs in some row for this kind but the pair was not accepted, as with GL_RG and
    // GL_UNSIGNED_SHORT_5_6_5 for kind 1.
    return GLES_FORMAT_CHECK_BAD_COMBINATION;
}

// Sixteen bits hold the GL enums used here, and eight bits hold the row number, since the table
// ends at 140.
struct client_pair {
    uint16_t format;
    uint16_t type;
    uint8_t spf;
    // Non-zero hides the pair from kind 0 in client_row.
    uint8_t es2_only;
};

// Client data of each format and type.
const client_pair client_pairs[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE, GLES_SPF_RGBA8, 0},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GLES_SPF_RGBA4, 0},
    {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GLES_SPF_RGB5_A1, 0},
    {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, GLES_SPF_RGB10_A2, 0},
    {GL_RGBA, GL_FLOAT, GLES_SPF_RGBA32F, 1},
    {GL_RGBA, GL_HALF_FLOAT, GLES_SPF_RGBA16F, 1},
    {GL_RGBA, GL_BYTE, GLES_SPF_RGBA8_SNORM, 1},
    {GL_RGB, GL_UNSIGNED_BYTE, GLES_SPF_RGB8, 0},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GLES_SPF_RGB565, 0},
    {GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV, GLES_SPF_RGB10, 0},
    {GL_RGB, GL_FLOAT, GLES_SPF_RGB32F, 1},
    {GL_RGB, GL_HALF_FLOAT, GLES_SPF_RGB16F, 1},
    {GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, GLES_SPF_RGB9_E5, 1},
    {GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, GLES_SPF_R11F_G11F_B10F, 1},
    {GL_RGB, GL_BYTE, GLES_SPF_RGB8_SNORM, 1},
    {GL_RG, GL_UNSIGNED_BYTE, GLES_SPF_RG8, 0},
    {GL_RG, GL_FLOAT, GLES_SPF_RG32F, 1},
    {GL_RG, GL_HALF_FLOAT, GLES_SPF_RG16F, 1},
    {GL_RG, GL_BYTE, GLES_SPF_RG8_SNORM, 1},
    {GL_RED, GL_UNSIGNED_BYTE, GLES_SPF_R8, 0},
    {GL_RED, GL_FLOAT, GLES_SPF_R32F, 1},
    {GL_RED, GL_HALF_FLOAT, GLES_SPF_R16F, 1},
    {GL_RED, GL_BYTE, GLES_SPF_R8_SNORM, 1},
    {GL_ALPHA, GL_UNSIGNED_BYTE, GLES_SPF_ALPHA8, 0},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE, GLES_SPF_LUMINANCE8, 0},
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, GLES_SPF_LUMINANCE_ALPHA8, 0},
    {GL_BGRA_EXT, GL_UNSIGNED_BYTE, GLES_SPF_BGRA8, 0},
    {GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GLES_SPF_STENCIL_INDEX8, 0},
    {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GLES_SPF_DEPTH_COMPONENT16, 0},
    {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GLES_SPF_DEPTH_COMPONENT32, 0},
    {GL_DEPTH_COMPONENT, GL_FLOAT, GLES_SPF_DEPTH_COMPONENT32F, 1},
    {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GLES_SPF_DEPTH24_STENCIL8, 0},
    {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, GLES_SPF_DEPTH32F_STENCIL8, 1},
    {GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, GLES_SPF_RGB10_A2UI, 1},
};

// The integer formats: rows of unsigned int, int, unsigned short, short,
// unsigned byte and byte data, red-green-blue-alpha first.
const uint16_t integer_formats[] = {GL_RGBA_INTEGER, GL_RGB_INTEGER, GL_RG_INTEGER, GL_RED_INTEGER};
const uint16_t integer_types[] = {GL_UNSIGNED_INT, GL_INT, GL_UNSIGNED_SHORT, GL_SHORT, GL_UNSIGNED_BYTE, GL_BYTE};
// Entry t belongs to integer_types[t] and names its four-channel row. The table must keep the
// three-, two- and one-channel rows directly after it, in the order of integer_formats.
const uint8_t integer_first_row[] = {GLES_SPF_RGBA32UI, GLES_SPF_RGBA32I, GLES_SPF_RGBA16UI,
                                     GLES_SPF_RGBA16I,  GLES_SPF_RGBA8UI, GLES_SPF_RGBA8I};

gles_spf srgb_client_row(uint32_t format, uint32_t type)
{
    // Unsigned bytes are the only client data for an sRGB image, so float or packed types end
    // here.
    if (type != GL_UNSIGNED_BYTE)
        return GLES_SPF_NONE;
    // The plain and the sRGB names of a format select the same row.
    switch (format) {
    case GL_RGBA:
    case GL_SRGB_ALPHA_EXT:
        return GLES_SPF_SRGB8_ALPHA8;
    case GL_RGB:
    case GL_SRGB_EXT:
        return GLES_SPF_SRGB8;
    case GL_RED:
        return GLES_SPF_SR8;
    case GL_RG:
        return GLES_SPF_SRG8;
    default:
        return GLES_SPF_NONE;
    }
}

gles_spf client_row(uint32_t format, uint32_t type, uint32_t api_kind)
{
    // Pairs are unique, so the first hit is the only one. A pair marked es2_only is skipped for
    // kind 0 and the search goes on.
    for (const client_pair &p : client_pairs)
        if (p.format == format && p.type == type && (api_kind != 0 || !p.es2_only))
            return (gles_spf)p.spf;
    // The row is computed from both positions: GL_RG_INTEGER (f = 2) with GL_SHORT (t = 3) gives
    // the GL_RGBA16I row 132 plus 2, which is 134, the GL_RG16I row.
    for (uint32_t f = 0; f < 4; ++f)
        for (uint32_t t = 0; t < 6; ++t)
            if (integer_formats[f] == format && integer_types[t] == type)
                return (gles_spf)(integer_first_row[t] + f);
    return GLES_SPF_NONE;
}

bool is_unorm(uint32_t data_type)
{
    return data_type == 4 || data_type == 8 || data_type == 9;
}

// Whether client data of layout `s` may be written into an image of layout
// `d`, channel by channel; `strict_unorm` refuses every unsigned unit-scaled
// channel.
bool channels_fit(const cobj_component_layout &s, const cobj_component_layout &d, bool sized, bool strict_unorm)
{
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t ss = s.channel[c].size, ds = d.channel[c].size, type = s.channel[c].type;
        // A channel missing from the client data must be missing from the image as well; nothing
        // is filled in.
        if (ss == 0) {
            if (ds != 0)
                return false;
            continue;
        }
        // The reverse is refused too: client data may not carry a channel that the image would
        // drop, nor one of another data type.
        if (type != d.channel[c].type || ds == 0)
            return false;
        // These two types allow no change of width at all.
        if (type == 3 || type == 5) {
            if (ss != ds)
                return false;
        } else if (type == 4) {
            // With sized set, an 8-bit channel may narrow to 4 bits but a 4-bit one may not widen
            // to 8. Without it, either direction passes.
            if (strict_unorm || (sized && ss < ds))
                return false;
        } else if (ss < ds || (strict_unorm && is_unorm(type))) {
            return false;
        }
    }
    return true;
}

cobj_component_layout layout_of(cobj_format word)
{
    // Cleared first, so a field that the call does not write reads as 0, which the callers take as
    // an absent channel.
    cobj_component_layout l = {};
    cobj_format_get_component_layout(&word, &l);
    return l;
}

} // namespace

// Finds the row that describes client data of this format and type. With srgb set the kind does
// not affect the row, only the reason given for a failure. Pass a null code when the reason is not
// wanted.
gles_spf gles_format_from_format_type(uint32_t format, uint32_t type, bool srgb, uint32_t api_kind, uint32_t *code)
{
    gles_spf row = srgb ? srgb_client_row(format, type) : client_row(format, type, api_kind);
    if (code != nullptr)
        *code = row != GLES_SPF_NONE ? GLES_FORMAT_CHECK_OK : classify(api_kind, format, type, false);
    return row;
}

// Decides in stages: an exact match with the row passes at once, then special formats are settled
// by name, and only what remains is compared channel by channel. The order matters, since later
// stages refuse pairs that earlier ones accept.
uint32_t gles_format_check_client_data(gles_format destination, uint32_t api_kind, uint32_t format, uint32_t type,
                                       bool sized)
{
    gles_spf d = gles_format_spf(destination);
    const gles_format_desc *row = gles_format_desc_get(d);
    // The row's own format and type need no conversion, so no layout is compared.
    if (row != nullptr && row->base_format == format && row->type == type)
        return GLES_FORMAT_CHECK_OK;
    // Must come before the general refusal of this destination below, which would otherwise reject
    // float and half-float data.
    if (d == GLES_SPF_RGB9_E5 && format == GL_RGB && (type == GL_FLOAT || type == GL_HALF_FLOAT))
        return GLES_FORMAT_CHECK_OK;
    uint32_t code = 0;
    // The sRGB state of the destination selects the client row, so GL_RGBA bytes are treated as
    // sRGB data when the image is sRGB and the layouts can agree.
    gles_spf s = gles_format_from_format_type(format, type, gles_format_is_srgb(destination), api_kind, &code);
    if (s == GLES_SPF_NONE)
        return code;
    // A null row means that the destination lies outside the table; testing it here lets the code
    // below read row freely. GL_RGB10_A2 accepts its packed type only, so GL_RGBA bytes are
    // refused.
    if (row == nullptr || d == GLES_SPF_RGB9_E5 || s == GLES_SPF_RGB9_E5 ||
        (d == GLES_SPF_RGB10_A2 && type != GL_UNSIGNED_INT_2_10_10_10_REV))
        return GLES_FORMAT_CHECK_BAD_COMBINATION;
    if (format != row->base_format) {
        // An sRGB name differs from the row's base format, GL_RGB or GL_RGBA, yet describes the
        // same data. srgb_client_row has already limited it to unsigned bytes, so no layout check
        // is needed.
        bool srgb_alias = (format == GL_SRGB_EXT && d == GLES_SPF_SRGB8) ||
                          (format == GL_SRGB_ALPHA_EXT && d == GLES_SPF_SRGB8_ALPHA8);
        return srgb_alias ? GLES_FORMAT_CHECK_OK : GLES_FORMAT_CHECK_BAD_COMBINATION;
    }
    // 16-bit depth data never fills a 24-bit depth image.
    bool strict = format == GL_DEPTH_COMPONENT && type == GL_UNSIGNED_SHORT && d == GLES_SPF_DEPTH_COMPONENT24;
    // Both sides go through the client pixel format, so that the channels are compared in the same
    // terms.
    cobj_component_layout sl = layout_of(gles_format_client_pixel_format(gles_format_from_spf(s)));
    cobj_component_layout dl = layout_of(gles_format_client_pixel_format(destination));
    return channels_fit(sl, dl, sized, strict) ? GLES_FORMAT_CHECK_OK : GLES_FORMAT_CHECK_BAD_COMBINATION;
}

gles_spf gles_format_lookup_tex_image(uint32_t internalformat, uint32_t format, uint32_t type, uint32_t api_kind,
                                      uint32_t *code)
{
    *code = GLES_FORMAT_CHECK_OK;
    if (api_kind > 1)
        return GLES_SPF_NONE;
    // Tested before the translation below, because gles_format_sized_for_type itself returns
    // GL_DEPTH_COMPONENT32_OES for GL_DEPTH_COMPONENT with GL_UNSIGNED_INT. Only the caller's
    // direct use of the name is refused.
    if (internalformat == 0 || internalformat == GL_DEPTH_COMPONENT32_OES) {
        *code = GLES_FORMAT_CHECK_BAD_INTERNAL_FORMAT;
        return GLES_SPF_NONE;
    }
    uint32_t sized = gles_format_sized_for_type(internalformat, type);
    // Zero means a known unsized format with a type it does not take, so the type is examined
    // first for the error.
    if (sized == 0) {
        *code = classify(api_kind, format, type, true);
        return GLES_SPF_NONE;
    }
    // A name that was neither translated nor is in the table, such as GL_RGB_INTEGER, finds
    // nothing here and is reported as a bad internal format. Compressed formats are turned away in
    // the same manner.
    gles_spf spf = gles_formatp_find_sized(sized, gles_formatp_texture_bit(api_kind), GLES_SPF_CAP_COMPRESSED);
    if (spf == GLES_SPF_NONE) {
        *code = GLES_FORMAT_CHECK_BAD_INTERNAL_FORMAT;
        return GLES_SPF_NONE;
    }
    *code = gles_format_check_client_data(gles_format_from_spf(spf), api_kind, format, type, true);
    if (*code != GLES_FORMAT_CHECK_OK)
        return GLES_SPF_NONE;
    // An unsized internal format takes the rows whose surfaces are not
    // shared with sized ones.
    if (internalformat == GL_DEPTH_STENCIL || internalformat == GL_RGBA || internalformat == GL_DEPTH_COMPONENT) {
        // Rows 11 to 14 are repeated as 15 to 18, so adding 4 gives the twin: GL_DEPTH_COMPONENT
        // with GL_UNSIGNED_SHORT goes from 11 to 15. The twins differ only in lacking the
        // not-filterable flag. Changing the order of these rows breaks the sum.
        if (spf >= GLES_SPF_DEPTH_COMPONENT16 && spf <= GLES_SPF_DEPTH24_STENCIL8)
            return (gles_spf)(spf + 4);
        // GL_RGBA with the packed 10-bit type ends in the second GL_RGB10_A2 row, which has no
        // renderbuffer, colour-renderable or multisample flag.
        if (spf == GLES_SPF_RGB10_A2)
            return GLES_SPF_RGB10_A2_US;
    }
    return spf;
}

// Has three outcomes: a sized format for a listed pair, 0 for a listed format with another type,
// and the argument itself for a format not listed. GL_RGBA with GL_FLOAT gives 0, whereas GL_RGBA8
// with GL_FLOAT comes back as GL_RGBA8 and is judged later.
uint32_t gles_format_sized_for_type(uint32_t internalformat, uint32_t type)
{
    struct unsized_row {
        uint16_t internalformat;
        uint16_t type;
        uint16_t sized;
    };
    // GL_STENCIL_INDEX8 maps to itself so that it counts as listed and any type but
    // GL_UNSIGNED_BYTE gives 0.
    static const unsized_row rows[] = {
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8},
        {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA4},
        {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGB5_A1},
        {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGB10_A2},
        {GL_RGB, GL_UNSIGNED_BYTE, GL_RGB8},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGB565},
        {GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGB10_EXT},
        {GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_LUMINANCE8_OES},
        {GL_ALPHA, GL_UNSIGNED_BYTE, GL_ALPHA8_OES},
        {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, GL_LUMINANCE8_ALPHA8_OES},
        {GL_RED, GL_UNSIGNED_BYTE, GL_R8},
        {GL_RG, GL_UNSIGNED_BYTE, GL_RG8},
        {GL_BGRA_EXT, GL_UNSIGNED_BYTE, GL_BGRA8_EXT},
        {GL_SRGB_EXT, GL_UNSIGNED_BYTE, GL_SRGB8},
        {GL_SRGB_ALPHA_EXT, GL_UNSIGNED_BYTE, GL_SRGB8_ALPHA8},
        {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT16},
        {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT32_OES},
        {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8},
        {GL_STENCIL_INDEX8, GL_UNSIGNED_BYTE, GL_STENCIL_INDEX8},
        {GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGB10_A2UI},
    };
    bool listed = false;
    for (const unsized_row &r : rows) {
        if (r.internalformat != internalformat)
            continue;
        if (r.type == type)
            return r.sized;
        // Remembers that the format was seen, since a later row may still match the type.
        listed = true;
    }
    return listed ? 0 : internalformat;
}

bool gles_copy_tex_check_formats(gles_context *ctx, cobj_format source, cobj_format destination, bool unsized)
{
    // Filled by both calls below and not used afterwards.
    uint8_t kind = 0;
    uint16_t sid = cobj_gpu_format_from_format(source, &kind);
    uint16_t did = cobj_gpu_format_from_format(destination, &kind);
    cobj_component_layout s = layout_of(source), d = layout_of(destination);
    uint32_t message = 0;
    // A 10-10-10-2 unsigned source may be copied only to the same hardware format; any other
    // destination is refused before the channels are looked at.
    bool ten_ten_ten_two = s.channel[0].size == 10 && s.channel[1].size == 10 && s.channel[2].size == 10 &&
                           s.channel[3].size == 2 && is_unorm(s.channel[0].type);
    if (sid != did && ten_ten_ten_two)
        message = GLES_MESSAGE_COPY_TEX_DATA_TYPES;
    // The loop ends at the first message, so the lowest failing channel decides what is reported.
    for (uint32_t c = 0; c < 4 && message == 0; ++c) {
        uint32_t ss = s.channel[c].size, ds = d.channel[c].size;
        uint32_t st = s.channel[c].type, dt = d.channel[c].type;
        // A source channel that the destination lacks is simply dropped, so copying RGBA to RGB
        // passes this point.
        if (ds == 0)
            continue;
        if (ss == 0) {
            // A luminance destination takes its one channel from red.
            if (did == gles_format_desc_get(GLES_SPF_LUMINANCE8)->format_id)
                break;
            message = GLES_MESSAGE_COPY_TEX_MISSING_CHANNEL;
        } else if (st != dt && !(dt == 4 && (st == 8 || st == 9))) {
            message = GLES_MESSAGE_COPY_TEX_DATA_TYPES;
        } else if (!unsized && ctx->api_kind != 0 && ss != ds) {
            // Widths must agree exactly only for a sized request on a kind other than 0. With an
            // unsized name, or on kind 0, they may differ.
            message = GLES_MESSAGE_COPY_TEX_CHANNEL_SIZES;
        }
    }
    // Source and destination must agree on sRGB encoding. This is tested last, so a channel
    // message takes precedence.
    if (message == 0 && cobj_hw_pixel_format_is_srgb(&source) != cobj_hw_pixel_format_is_srgb(&destination))
        message = GLES_MESSAGE_COPY_TEX_SRGB;
    if (message == 0)
        return true;
    // Each refusal raises the same error code; the message alone tells which rule failed.
    gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
    return false;
}
