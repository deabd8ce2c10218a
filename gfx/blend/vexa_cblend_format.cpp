// Format classes of render targets: which of the blender's 51 output
// conversions a target's format takes, its component count, how constants
// are clamped for it, and the conversion word of its descriptor.

#include "gfx/blend/vexa_cblend.h"

namespace {

enum : uint8_t {
    C = 0x1, // needs conversion
    S = 0x2, // signed constants
    N = 0x4, // no constant clamping
};

// A row is matched on its type and all four channel sizes.
struct cblendp_format_row {
    uint8_t type;
    uint8_t size[4]; // R, G, B, A
    uint8_t format_class;
    // Differs from format_class only in UNORM rows of classes 0, 1, 33 and 34.
    uint8_t srgb_class; // when written as sRGB
    // Not a count of the nonzero sizes: the UNORM row with a lone 8-bit channel has 4. The
    // descriptor stores this value less one.
    uint8_t count;
    uint8_t flags;
};

// Rows with C set can use the blender only for a plain write, as
// cblend_target_check_fixed_function enforces; rows with flags 0 can also blend there. A new class
// also needs a look at cblendp_constant_bits and cblendp_conversion_code, which fall back to 0 for
// classes they do not list.
constexpr cblendp_format_row cblendp_rows[] = {
    {COBJ_TYPE_SNORM, {8, 0, 0, 0}, 42, 42, 1, C | S},     {COBJ_TYPE_SNORM, {8, 8, 0, 0}, 41, 41, 2, C | S},
    {COBJ_TYPE_SNORM, {8, 8, 8, 8}, 40, 40, 4, C | S},     {COBJ_TYPE_SNORM, {16, 0, 0, 0}, 45, 45, 1, C | S},
    {COBJ_TYPE_SNORM, {16, 16, 0, 0}, 44, 44, 2, C | S},   {COBJ_TYPE_SNORM, {16, 16, 16, 16}, 43, 43, 4, C | S},

    {COBJ_TYPE_UINT, {8, 0, 0, 0}, 18, 18, 1, C},          {COBJ_TYPE_UINT, {8, 8, 0, 0}, 19, 19, 2, C},
    {COBJ_TYPE_UINT, {8, 8, 8, 8}, 20, 20, 4, C},          {COBJ_TYPE_UINT, {0, 0, 0, 8}, 20, 20, 4, C},
    {COBJ_TYPE_UINT, {10, 10, 10, 2}, 46, 46, 4, C},       {COBJ_TYPE_UINT, {16, 0, 0, 0}, 24, 24, 1, C},
    {COBJ_TYPE_UINT, {16, 16, 0, 0}, 25, 25, 2, C},        {COBJ_TYPE_UINT, {16, 16, 16, 16}, 26, 26, 4, C},
    {COBJ_TYPE_UINT, {32, 0, 0, 0}, 30, 30, 1, C},         {COBJ_TYPE_UINT, {32, 32, 0, 0}, 31, 31, 2, C},
    {COBJ_TYPE_UINT, {32, 32, 32, 32}, 32, 32, 4, C},

    {COBJ_TYPE_UNORM, {8, 8, 8, 8}, 0, 47, 4, 0},          {COBJ_TYPE_UNORM, {0, 0, 0, 8}, 0, 0, 4, 0},
    {COBJ_TYPE_UNORM, {8, 8, 8, 0}, 1, 48, 4, 0},          {COBJ_TYPE_UNORM, {0, 8, 8, 8}, 1, 48, 4, 0},
    {COBJ_TYPE_UNORM, {5, 6, 5, 0}, 2, 2, 4, 0},           {COBJ_TYPE_UNORM, {5, 5, 5, 1}, 3, 3, 4, 0},
    {COBJ_TYPE_UNORM, {4, 4, 4, 4}, 4, 4, 4, 0},           {COBJ_TYPE_UNORM, {10, 10, 10, 0}, 5, 5, 4, 0},
    {COBJ_TYPE_UNORM, {10, 10, 10, 2}, 5, 5, 4, 0},        {COBJ_TYPE_UNORM, {8, 0, 0, 0}, 33, 50, 4, 0},
    {COBJ_TYPE_UNORM, {8, 8, 0, 0}, 34, 49, 4, 0},         {COBJ_TYPE_UNORM, {16, 0, 0, 0}, 39, 39, 1, C},
    {COBJ_TYPE_UNORM, {16, 16, 0, 0}, 38, 38, 2, C},       {COBJ_TYPE_UNORM, {16, 16, 16, 16}, 36, 36, 4, C},

    {COBJ_TYPE_SINT, {8, 0, 0, 0}, 15, 15, 1, C},          {COBJ_TYPE_SINT, {8, 8, 0, 0}, 16, 16, 2, C},
    {COBJ_TYPE_SINT, {8, 8, 8, 8}, 17, 17, 4, C},          {COBJ_TYPE_SINT, {0, 0, 0, 8}, 17, 17, 4, C},
    {COBJ_TYPE_SINT, {16, 0, 0, 0}, 21, 21, 1, C},         {COBJ_TYPE_SINT, {16, 16, 0, 0}, 22, 22, 2, C},
    {COBJ_TYPE_SINT, {16, 16, 16, 16}, 23, 23, 4, C},      {COBJ_TYPE_SINT, {32, 0, 0, 0}, 27, 27, 1, C},
    {COBJ_TYPE_SINT, {32, 32, 0, 0}, 28, 28, 2, C},        {COBJ_TYPE_SINT, {32, 32, 32, 32}, 29, 29, 4, C},

    {COBJ_TYPE_FLOAT, {16, 0, 0, 0}, 6, 6, 1, C | N},      {COBJ_TYPE_FLOAT, {16, 16, 0, 0}, 7, 7, 2, C | N},
    {COBJ_TYPE_FLOAT, {16, 16, 16, 0}, 8, 8, 3, C | N},    {COBJ_TYPE_FLOAT, {16, 16, 16, 16}, 9, 9, 4, C | N},
    {COBJ_TYPE_FLOAT, {32, 0, 0, 0}, 10, 10, 1, C | N},    {COBJ_TYPE_FLOAT, {32, 32, 0, 0}, 11, 11, 2, C | N},
    {COBJ_TYPE_FLOAT, {32, 32, 32, 32}, 12, 12, 4, C | N}, {COBJ_TYPE_FLOAT, {11, 11, 10, 0}, 13, 13, 3, C | N},
    {COBJ_TYPE_FLOAT, {14, 14, 14, 0}, 14, 14, 3, C | N},

    {COBJ_TYPE_UNORM_HIGH, {10, 10, 10, 2}, 35, 35, 4, 0}, {9, {10, 10, 10, 2}, 35, 35, 4, 0},
};

// Sizes must agree exactly and in order, so a lone 8-bit alpha and a lone 8-bit red are different
// rows. Without a match it returns null, and the caller then keeps the class and sets the count to
// 0.
const cblendp_format_row *cblendp_find_row(uint32_t type, const uint8_t size[4])
{
    for (const cblendp_format_row &row : cblendp_rows)
        if (row.type == type && row.size[0] == size[0] && row.size[1] == size[1] && row.size[2] == size[2] &&
            row.size[3] == size[3])
            return &row;
    return nullptr;
}

// The conversion code (bits 12-19) of the classes the blender converts
// itself; the second with control bit 11. 0 for the classes that keep the
// format's own word.
uint32_t cblendp_conversion_code(uint32_t format_class, bool bit11)
{
    switch (format_class) {
    case 0:
    case 1:
    case 33:
    case 34:
    case 47:
    case 48:
    case 49:
    case 50:
        return 0xED000u;
    case 5:
        return 0xEE000u;
    case 2:
        return bit11 ? 0xE3000u : 0xE2000u;
    case 3:
        return bit11 ? 0xE1000u : 0xE0000u;
    case 4:
        return bit11 ? 0xE9000u : 0xE8000u;
    case 35:
        return bit11 ? 0xF2000u : 0xF1000u;
    default:
        return 0;
    }
}

} // namespace

// Derives the class, component count, conversion word and format flags from the format and the
// sRGB and control settings. It has to run before cblend_target_check_fixed_function and the
// descriptor writer, which read these results. Only the five flags cleared here are its own; the
// others are left untouched.
void cblend_target_classify_format(cblend_target_state *state)
{
    state->flags &= uint8_t(~(CBLEND_FLAG_NO_CONVERSION_WORD | CBLEND_FLAG_NEEDS_CONVERSION | CBLEND_FLAG_HAS_ALPHA |
                              CBLEND_FLAG_CLAMP_CONSTANTS | CBLEND_FLAG_SIGNED_CONSTANTS));
    // Without a format the target counts as class 0 with four components and alpha, so later steps
    // have defined values to work with.
    if (state->format == 0) {
        state->format_class = 0;
        state->component_count = 4;
        state->conversion_word = 0;
        state->flags |= CBLEND_FLAG_HAS_ALPHA | CBLEND_FLAG_CLAMP_CONSTANTS;
        return;
    }

    const cobj_format *format = &state->format;
    // Both are needed: an sRGB format written with srgb_write off takes the linear class and loses
    // bit 20 of the word.
    bool srgb = cobj_hw_pixel_format_is_srgb(format) && state->srgb_write;
    cobj_component_layout layout;
    cobj_format_get_component_layout(format, &layout);
    uint8_t size[4];
    uint32_t type = 0;
    bool found_type = false;
    for (int i = 0; i < 4; i++) {
        size[i] = layout.channel[i].size;
        // The first channel that has bits gives the type for the whole format. An alpha-only
        // format with sizes 0, 0, 0, 8 therefore takes it from its fourth channel.
        if (!found_type && size[i] != 0) {
            type = layout.channel[i].type;
            found_type = true;
        }
    }

    // Clamping is the default; the N rows, all of them float formats, take it away again below.
    state->flags |= CBLEND_FLAG_CLAMP_CONSTANTS;
    if (cobj_format_is_yuv(format)) {
        // Other YUV layouts leave the class as it was before the call.
        if ((size[0] == 10 || size[0] == 16) && size[1] == size[2])
            state->format_class = 35;
        state->component_count = 4;
    } else {
        // Formats set with the flag take no row: they keep the class they had.
        const cblendp_format_row *row = state->format_flag ? nullptr : cblendp_find_row(type, size);
        if (row != nullptr) {
            state->format_class = srgb ? row->srgb_class : row->format_class;
            state->component_count = row->count;
            if (row->flags & C)
                state->flags |= CBLEND_FLAG_NEEDS_CONVERSION;
            if (row->flags & S)
                state->flags |= CBLEND_FLAG_SIGNED_CONSTANTS;
            if (row->flags & N)
                state->flags &= uint8_t(~CBLEND_FLAG_CLAMP_CONSTANTS);
        } else {
            state->component_count = 0;
        }
    }
    // Goes by the channel size and not the row's count: UNORM 8, 8, 8, 0 has a count of 4 but no
    // alpha, and its destination alpha is then treated as 1.
    if (size[3] != 0)
        state->flags |= CBLEND_FLAG_HAS_ALPHA;

    uint32_t word = cobj_format_to_hw_pixel_format(format);
    uint32_t code = cblendp_conversion_code(state->format_class, state->control_bit11);
    // Clears bits 0-7 and 12-19 and keeps bits 8-11 and those from 20 up. For class 5 with
    // component_rule set, a word of 0x12345 keeps 0x300 and becomes 0xEE3F2.
    if (code != 0)
        word = (word & ~0xFF0FFu) | code | (state->component_rule ? 242u : 0u);
    else
        state->flags |= CBLEND_FLAG_NO_CONVERSION_WORD;
    // Comes after the code lookup, so the word is still built from the format's own class. Class
    // 37 also bars the plain-write form in cblend_target_write_descriptor.
    if (state->force_class37) {
        state->format_class = 37;
        state->flags |= CBLEND_FLAG_NO_CONVERSION_WORD;
    }
    // A flagged format without a hardware format gets class 32, unless class 37 was forced just
    // above.
    if (cobj_format_to_hw_pixel_format(format) == 0 && state->format_flag) {
        state->format_class = state->force_class37 ? 37 : 32;
        state->flags |= CBLEND_FLAG_NO_CONVERSION_WORD;
    }
    // Bit 20 is set or cleared in either case, so the value it had in the format's own word does
    // not matter.
    state->conversion_word = srgb ? word | 1u << 20 : word & ~(1u << 20);
}
