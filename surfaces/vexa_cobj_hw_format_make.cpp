// Building hardware pixel format words from a code and a swizzle, and the
// small producers of words for vertex attributes and views.

#include "surfaces/vexa_cobj_hw_format.h"

namespace {

// Returns the low byte of the format word, or 0 for a selector set with no entry. Zero is also
// what R, G, B, A gives, so callers can't tell the two apart.
uint32_t order_code(const uint8_t s[4], uint8_t code)
{
    uint8_t m = s[0], o = s[1], p = s[2], q = s[3];
    if (m == COBJ_SEL_0) {
        if (o != COBJ_SEL_0 || p != COBJ_SEL_0)
            return 0;
        if (q == COBJ_SEL_1)
            return code == 0x5F ? 0xE6 : 0x10;
        return q == COBJ_SEL_R ? 0xE5 : 0;
    }
    // Has to run before the switch: R, R, R, 1 gives 0xE3 here, while case COBJ_SEL_R would answer
    // 0x10 without looking at the middle selectors.
    if (m == o && m == p) {
        if (m != COBJ_SEL_R)
            return 0;
        return q == COBJ_SEL_1 ? 0xE3 : q == COBJ_SEL_G ? 0xE4 : 0;
    }
    switch (m) {
    case COBJ_SEL_R:
        return q == COBJ_SEL_1 ? 0x10 : 0;
    case COBJ_SEL_G:
        return q == COBJ_SEL_A ? 0x02 : q == COBJ_SEL_1 ? 0x12 : 0;
    case COBJ_SEL_B:
        return q == COBJ_SEL_A ? 0x04 : q == COBJ_SEL_1 ? 0x14 : 0;
    case COBJ_SEL_A:
        return o == 0 ? 0x08 : o == 1 ? 0x0A : o == 2 ? 0x0C : 0;
    case COBJ_SEL_1:
        return o == 0 ? 0x18 : o == 2 ? 0x1C : 0;
    default:
        return 0;
    }
}

} // namespace

// Fills swizzle with the selectors as given and inverse with the channel that feeds each stored
// component, then takes the order byte from one of them. With order_from_swizzle set, code 0x17,
// srgb 1 and B, G, R, A, the word is 0x117004.
void cobj_hw_pixel_format_make(cobj_hw_pixel_format *out, uint8_t code, uint8_t srgb, uint8_t r, uint8_t g, uint8_t b,
                               uint8_t a, uint8_t swizzle[4], uint8_t inverse[4], uint8_t order_from_swizzle)
{
    const uint8_t sel[4] = {r, g, b, a};
    // Defaults for components no channel selects.
    inverse[0] = COBJ_SEL_1;
    inverse[1] = COBJ_SEL_0;
    inverse[2] = COBJ_SEL_0;
    inverse[3] = COBJ_SEL_1;
    unsigned claimed = 0;
    for (unsigned ch = 0; ch < 4; ++ch) {
        swizzle[ch] = sel[ch];
        uint8_t s = sel[ch];
        // A stored component overwrites whatever is there, so when two channels select the same
        // one the later channel wins.
        if (s <= COBJ_SEL_A) {
            inverse[s] = (uint8_t)ch;
            claimed |= 1u << s;
        } else if (s <= COBJ_SEL_1 && !(claimed & (1u << ch))) {
            // A constant lands in the channel's own position unless a stored
            // channel already went there.
            inverse[ch] = s;
            claimed |= 1u << ch;
        }
    }
    // The code is 8 bits wide and fills bits 12 to 19, so it can't reach the sRGB bit at 20.
    uint32_t word = (uint32_t)code << 12 | (uint32_t)(srgb ? 1 : 0) << 20;
    *out = word | order_code(order_from_swizzle ? swizzle : inverse, code);
}

uint32_t cobj_hw_format_unused_attribute(void)
{
    return 0x5F0E7;
}

uint32_t cobj_hw_format_depth24_storage(void)
{
    return 0x5E000;
}

namespace {

// Rows by component type 2-20, columns by count 1-4.
const uint8_t kAttribSet[19][4] = {
    {0x00, 0x8A, 0x00, 0x9A}, {0x83, 0x8B, 0x93, 0x9B}, {0x84, 0x8C, 0x94, 0x9C}, {0x85, 0x8D, 0x95, 0x9D},
    {0x00, 0x00, 0x00, 0x00}, {0x63, 0x6B, 0x73, 0x7B}, {0x64, 0x6C, 0x74, 0x7C}, {0xC5, 0xCD, 0xD5, 0xDD},
    {0x08, 0x0A, 0x0C, 0x00}, {0x00, 0xCA, 0x00, 0xDA}, {0xC3, 0xCB, 0xD3, 0xDB}, {0xC4, 0xCC, 0xD4, 0xDC},
    {0xC5, 0xCD, 0xD5, 0xDD}, {0xA7, 0xAF, 0xB7, 0xBF}, {0x00, 0xAA, 0x00, 0xBA}, {0xA3, 0xAB, 0xB3, 0xBB},
    {0xA4, 0xAC, 0xB4, 0xBC}, {0xA5, 0xAD, 0xB5, 0xBD}, {0xA7, 0xAF, 0xB7, 0xBF},
};
// Indexed like kAttribSet. A 0x00 entry still passes through with_count_flag, so it gives 0x10 for
// counts below four.
const uint8_t kAttribClear[19][4] = {
    {0x00, 0xCA, 0x00, 0xDA}, {0xC3, 0xCB, 0xD3, 0xDB}, {0xC4, 0xCC, 0xD4, 0xDC}, {0xC5, 0xCD, 0xD5, 0xDD},
    {0x01, 0x02, 0x00, 0x04}, {0x00, 0x06, 0x00, 0x07}, {0x03, 0x00, 0x01, 0x02}, {0xC7, 0xCF, 0xD7, 0xDF},
    {0x00, 0xAA, 0x00, 0xBA}, {0xA3, 0xAB, 0xB3, 0xBB}, {0xA4, 0xAC, 0xB4, 0xBC}, {0xA5, 0x8D, 0x95, 0x9D},
    {0x00, 0x6A, 0x00, 0x7A}, {0x63, 0x6B, 0x73, 0x7B}, {0x64, 0x6C, 0x74, 0x7C}, {0x65, 0x6D, 0x75, 0x7D},
    {0x00, 0x8A, 0x00, 0x9A}, {0x83, 0x8B, 0x93, 0x9B}, {0x84, 0x8C, 0x94, 0x9C},
};

uint32_t with_count_flag(uint32_t code, uint32_t count)
{
    return code << 12 | (count < 4 ? 0x10u : 0u);
}

} // namespace

uint32_t cobj_hw_format_for_component_type(uint32_t type, uint32_t count, uint8_t selector)
{
    // Out-of-range types and counts name no attribute format.
    if (type < 2 || type > 20 || count < 1 || count > 4)
        return 0;
    // The range check above keeps both indexes inside the table. Type 4, count 2, selector 0 reads
    // 0xCC and returns 0xCC010.
    const uint8_t(*table)[4] = selector ? kAttribSet : kAttribClear;
    return with_count_flag(table[type - 2][count - 1], count);
}

uint32_t cobj_hw_format_for_special_type(uint32_t type, uint32_t count)
{
    static const uint8_t half[4] = {0xC7, 0xCF, 0xD7, 0xDF};
    static const uint8_t single[4] = {0xA7, 0xAF, 0xB7, 0xBF};
    if ((type == 4 || type == 5) && count >= 1 && count <= 4)
        return with_count_flag(type == 4 ? half[count - 1] : single[count - 1], count);
    // Other types, and a count of 0, get the bare flag word with no code.
    return count < 4 ? 0x10u : 0u;
}

// Kind 1 clears bit 20 and other nonzero kinds set it. Kind 2 also adds 0x10 to the low byte,
// masked so no carry reaches bit 8: 0x17004 becomes 0x13E014.
void cobj_hw_pixel_format_apply_view(cobj_hw_pixel_format *word, uint8_t view_kind)
{
    if (view_kind == 0)
        return;
    uint32_t w = *word, code = (w >> 12) & 0xFF;
    if (code == 0x17)
        code = 0x3E;
    else if (code == 0x15)
        code = 0x3F;
    w = (w & ~0xFF000u) | code << 12;
    if (view_kind == 1)
        w &= ~(1u << 20);
    else
        w |= 1u << 20;
    if (view_kind == 2)
        w = (w & ~0xFFu) | ((w + 0x10) & 0xFF);
    *word = w;
}

// Count 0 is filtered here because the special-type function would return 0x10 for it.
uint32_t cobj_hw_format_for_component_count(uint32_t count)
{
    return count >= 1 && count <= 4 ? cobj_hw_format_for_special_type(5, count) : 0;
}
