// Where each output channel of a format lies in its storage words.

#include <string.h>

#include "surfaces/vexa_cobj_format.h"

namespace {

// Channel sources: 0-3 descriptor component, Z constant zero, O constant one,
// E empty.
enum : uint8_t { Z = 0x10, O = 0x11, E = 0x12 };

// Entry ch names the source of output channel ch. Values 0-3 are not yet descriptor indices:
// MSB-first formats mirror them later.
struct order_map {
    uint8_t src[4];
};

order_map rgba_order(uint32_t order)
{
    switch (order) {
    case 0:
        return {{0, 1, 2, 3}};
    case 2:
        return {{1, 0, 2, 3}};
    case 4:
        return {{2, 1, 0, 3}};
    case 8:
        return {{1, 2, 3, 0}};
    case 10:
        return {{2, 1, 3, 0}};
    case 12:
        return {{3, 2, 1, 0}};
    case 16:
        return {{0, 1, 2, O}};
    case 18:
        return {{1, 0, 2, O}};
    case 20:
        return {{2, 1, 0, O}};
    case 24:
        return {{1, 2, 3, O}};
    case 26:
        return {{2, 1, 3, O}};
    case 28:
        return {{3, 2, 1, O}};
    case 226:
        return {{0, 0, 0, 0}};
    case 227:
        return {{0, 0, 0, O}};
    case 228:
        return {{0, 0, 0, 3}};
    // E lies above any component count, so the three colour channels end up typed zero.
    case 229:
        return {{E, E, E, 3}};
    default:
        return {{E, E, E, E}};
    }
}

order_map yuv_order(uint32_t order)
{
    static const order_map maps[6] = {
        {{0, 1, 2, 3}}, {{0, 2, 1, 3}}, {{1, 0, 2, 3}}, {{2, 0, 1, 3}}, {{2, 1, 0, 3}}, {{1, 2, 0, 3}},
    };
    // The caller passes three bits, so 6 and 7 can arrive here; E then makes all four channels
    // constant one.
    return order < 6 ? maps[order] : order_map{{E, E, E, E}};
}

bool in(uint32_t code, const uint8_t *list, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (list[i] == code)
            return true;
    return false;
}

// Components whose data type differs from the descriptor's (stencil, unused
// and alpha parts of depth, luminance and reduced-precision codes).
uint32_t component_type(uint32_t code, uint32_t k, uint32_t type)
{
    // Here k is a descriptor index, not an output channel. Code 80 has descriptor type zero:
    // component 0 keeps it, while 1 becomes uint and 2 float.
    static const uint8_t c1_zero[] = {5, 6, 24, 25, 86, 87, 94};
    static const uint8_t c1_uint[] = {77, 79, 80, 85, 93, 96, 97};
    static const uint8_t c1_unorm[] = {78, 95};
    static const uint8_t c2_zero[] = {5, 6, 24, 25, 79, 96, 97};
    static const uint8_t c3_unorm[] = {26, 241, 242};
    static const uint8_t c3_zero[] = {226, 227};
    switch (k) {
    case 1:
        if (in(code, c1_zero, sizeof c1_zero))
            return COBJ_TYPE_ZERO;
        if (in(code, c1_uint, sizeof c1_uint))
            return COBJ_TYPE_UINT;
        if (in(code, c1_unorm, sizeof c1_unorm))
            return COBJ_TYPE_UNORM;
        if (code == 88)
            return COBJ_TYPE_FLOAT;
        break;
    case 2:
        if (in(code, c2_zero, sizeof c2_zero))
            return COBJ_TYPE_ZERO;
        if (code == 80)
            return COBJ_TYPE_FLOAT;
        break;
    case 3:
        if (in(code, c3_unorm, sizeof c3_unorm))
            return COBJ_TYPE_UNORM;
        if (in(code, c3_zero, sizeof c3_zero))
            return COBJ_TYPE_ZERO;
        break;
    default:
        break;
    }
    return type;
}

} // namespace

// Places the descriptor components first, then picks a word size, and last routes each output
// channel to its component through the order map.
void cobj_format_get_component_layout(const cobj_format *format, cobj_component_layout *out)
{
    memset(out, 0, sizeof *out);
    cobj_format f = *format;
    const cobj_hw_format_desc *d = cobj_hw_format_desc_get(format);
    uint32_t code = cobj_format_code(f);
    uint32_t n = d->component_count > 4 ? 4 : d->component_count;

    uint32_t offset[4] = {}, size[4] = {}, type[4] = {};
    for (uint32_t k = 0, at = 0; k < n; ++k) {
        // Components sit end to end from bit 0, padding included: code 0xE0 has sizes 5+5, 5+5,
        // 5+5 and 1+1, giving offsets 0, 10, 20 and 30.
        offset[k] = at;
        size[k] = d->comp[k].bits + d->comp[k].padding;
        type[k] = component_type(code, k, d->data_type);
        at += size[k];
    }

    uint32_t layout = cobj_format_layout(f);
    // Formats that fail this test keep a word count of 0, so their channels report type and size
    // but no position.
    if (!(d->flags & (COBJ_HWF_BLOCK_COMPRESSED | COBJ_HWF_SHARED_EXPONENT)) && d->plane_count == 1 && d->sub_x == 0 &&
        d->sub_y == 0 && layout != COBJ_LAYOUT_QFBC && layout != COBJ_LAYOUT_QFRC) {
        uint32_t b = d->plane[0].bits;
        if (d->flags & COBJ_HWF_PLAIN) {
            if (size[0] < 8) {
                out->word_count = (uint8_t)(b / 8);
                out->log2_word_bits = 3;
            } else {
                uint32_t log2 = 0;
                // Finds the largest power of two not above the component size. Code 0x53 has three
                // components of 16+16 bits, hence three 32-bit words.
                while ((2u << log2) <= size[0])
                    ++log2;
                out->word_count = (uint8_t)n;
                out->log2_word_bits = (uint8_t)log2;
            }
        } else if (b != 0 && (b & (b - 1)) == 0) {
            // Texels under 32 bits form one word and larger ones split into 32-bit words: 16 bits
            // gives one, 64 bits gives two. Sizes such as 24 or 48 bits never get here and leave
            // the count at zero.
            uint32_t log2 = 0;
            while ((2u << log2) <= b)
                ++log2;
            if (b < 32) {
                out->word_count = 1;
                out->log2_word_bits = (uint8_t)log2;
            } else {
                out->word_count = (uint8_t)(b / 32);
                out->log2_word_bits = 5;
            }
        }
    }

    bool yuv = d->flags & COBJ_HWF_YUV;
    order_map map = yuv ? yuv_order((uint32_t)f & 7) : rgba_order((uint32_t)f & 0xFF);
    uint32_t word_bits = out->word_count ? 1u << out->log2_word_bits : 0;
    for (int ch = 0; ch < 4; ++ch) {
        uint8_t s = map.src[ch];
        auto &o = out->channel[ch];
        if (s == Z || s == O) {
            o.type = s == O ? COBJ_TYPE_ONE : COBJ_TYPE_ZERO;
            continue;
        }
        // Besides E, this catches components the format lacks, such as source 1 of a one-component
        // format.
        if (s >= n) {
            o.type = yuv ? COBJ_TYPE_ONE : COBJ_TYPE_ZERO;
            continue;
        }
        // For code 0x42, source 0 becomes component 3 at bits 11-15, and source 3 becomes
        // component 0, the single bit at 0.
        uint32_t k = (d->flags & COBJ_HWF_MSB_FIRST) ? n - 1 - s : s;
        o.type = type[k];
        if (type[k] == COBJ_TYPE_ZERO || type[k] == COBJ_TYPE_ONE)
            continue;
        if (word_bits) {
            // With 32-bit words, a component at offset 48 lands in word 1 at bit 16.
            o.word = (uint8_t)(offset[k] >> out->log2_word_bits);
            o.bit_offset = (uint8_t)(offset[k] & (word_bits - 1));
        }
        o.size = (uint8_t)size[k];
        o.padding = d->comp[k].padding;
    }
}
