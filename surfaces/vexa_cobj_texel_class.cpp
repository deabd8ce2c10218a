// Which texel operation of the fast path moves one format to another: raw
// copies by block size for the same format, a few byte reorderings of 8-bit
// RGB(A) layouts otherwise.

#include "surfaces/vexa_cobj_texel.h"

namespace {

// Turns a destination and source format into one texel operation of the fast path, or -1. Formats
// that differ at most in bits 23 to 26, masked here, become raw copies picked by block size. Other
// pairs are reduced to byte layouts and looked up in a destination-by-source table. Only the
// format words are read, so pitches and alignment are left to the caller.
constexpr uint64_t kLayoutBits = (uint64_t)0xF << 23;

// Byte position and width of R, G, B, A; only the byte position, bit offset
// and width count, not the data type.
bool cobjp_layout_matches(const cobj_component_layout *l, const uint8_t pos[4], const uint8_t width[4])
{
    // A channel that is absent in the tables below has width 0 and must also report word 0 to
    // match.
    for (int c = 0; c < 4; ++c) {
        const auto &ch = l->channel[c];
        if (ch.size != width[c] || ch.bit_offset != 0 || ch.word != pos[c])
            return false;
    }
    return true;
}

enum { L_RGBA8, L_RGBX8, L_BGRA8, L_BGRX8, L_RGB8, L_NONE };

int cobjp_byte_layout(const cobj_format *f)
{
    cobj_component_layout l;
    cobj_format_get_component_layout(f, &l);
    if (l.log2_word_bits != 3 || (l.word_count != 3 && l.word_count != 4))
        return L_NONE;
    // RGBX8 and RGB8 have identical channel tables, so the block size is what separates them: 32
    // bits for the first, 24 for the second.
    uint32_t bits = cobj_format_get_plane_bits_per_block(f, 0);
    if (bits == 32) {
        if (cobj_layout_is_rgba8(&l))
            return L_RGBA8;
        if (cobj_layout_is_rgbx8(&l))
            return L_RGBX8;
        if (cobj_layout_is_bgra8(&l))
            return L_BGRA8;
        if (cobj_layout_is_bgrx8(&l))
            return L_BGRX8;
    } else if (bits == 24 && cobj_layout_is_rgb8(&l)) {
        return L_RGB8;
    }
    return L_NONE;
}

// [destination][source]; -1 is refused.
constexpr int8_t kPairClass[5][5] = {
    /* RGBA8 */ {-1, 1, 0, -1, 2},
    /* RGBX8 */ {4, -1, 0, 0, 2},
    /* BGRA8 */ {0, -1, -1, -1, -1},
    /* BGRX8 */ {0, 0, 4, -1, -1},
    /* RGB8  */ {3, 3, -1, -1, -1},
};

} // namespace

bool cobj_layout_is_rgba8(const cobj_component_layout *l)
{
    static const uint8_t pos[4] = {0, 1, 2, 3}, width[4] = {8, 8, 8, 8};
    return cobjp_layout_matches(l, pos, width);
}

bool cobj_layout_is_rgbx8(const cobj_component_layout *l)
{
    static const uint8_t pos[4] = {0, 1, 2, 0}, width[4] = {8, 8, 8, 0};
    return cobjp_layout_matches(l, pos, width);
}

bool cobj_layout_is_bgra8(const cobj_component_layout *l)
{
    static const uint8_t pos[4] = {2, 1, 0, 3}, width[4] = {8, 8, 8, 8};
    return cobjp_layout_matches(l, pos, width);
}

bool cobj_layout_is_bgrx8(const cobj_component_layout *l)
{
    static const uint8_t pos[4] = {2, 1, 0, 0}, width[4] = {8, 8, 8, 0};
    return cobjp_layout_matches(l, pos, width);
}

bool cobj_layout_is_rgb8(const cobj_component_layout *l)
{
    static const uint8_t pos[4] = {0, 1, 2, 0}, width[4] = {8, 8, 8, 0};
    return cobjp_layout_matches(l, pos, width);
}

int cobj_texel_class_for_formats(const cobj_format *dst, const cobj_format *src)
{
    // With the layout bits masked out, a linear and a tiled view of one format still count as
    // equal and get a raw copy.
    if ((*dst & ~kLayoutBits) == (*src & ~kLayoutBits)) {
        switch (cobj_format_get_plane_bits_per_block(src, 0)) {
        case 8:
            return COBJ_TEXEL_OP_COPY8;
        case 16:
            return COBJ_TEXEL_OP_COPY16;
        case 24:
            return COBJ_TEXEL_OP_COPY24;
        case 32:
            return COBJ_TEXEL_OP_COPY32;
        case 48:
            return COBJ_TEXEL_OP_COPY48;
        case 64:
            return COBJ_TEXEL_OP_COPY64;
        case 96:
            return COBJ_TEXEL_OP_COPY96;
        case 128:
            return COBJ_TEXEL_OP_COPY128;
        // Block sizes without a copy operation leave the switch and end as -1, because the byte
        // layouts below need 24 or 32 bits.
        default:
            break;
        }
    }
    int s = cobjp_byte_layout(src), d = cobjp_byte_layout(dst);
    if (s == L_NONE || d == L_NONE)
        return -1;
    // The destination picks the row: RGBA8 from RGB8 is kPairClass[0][4], operation 2, while the
    // reverse is kPairClass[4][0], operation 3.
    return kPairClass[d][s];
}
