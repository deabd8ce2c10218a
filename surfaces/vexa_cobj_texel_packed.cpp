// The packed converter: the uploads and read-backs between the small packed
// formats (RGBA8, BGRA8, RGB565, RGBA4, RGB5A1, RGB10A2, luminance-alpha)
// that the generic converter would do component by component. A component of
// at most 10 bits has at most 1024 values, so each destination field is a
// table lookup on its source field, the table filled through the generic
// converter's own records before the first write; the result is the generic
// converter's, bit for bit. A texel is one little-endian integer of its
// storage words, as the texel iterators read and write them.

#include "surfaces/vexa_cobj_texel_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kMaxSourceBits = 10;

struct cobjp_packed_field {
    uint32_t shift; // of the source field in the source texel
    uint32_t mask;
    const uint32_t *table; // destination bits by source value
    // When every entry of the table is ((v * mul mod 2^16) >> down & dmask)
    // << up & keep, the field can be computed in 16-bit vector lanes.
    bool linear;
    uint32_t mul, down, dmask, up, keep;
};

template <uint32_t N> inline uint32_t cobjp_load(const uint8_t *p)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (N == 2 || N == 4) {
        uint32_t v = 0;
        memcpy(&v, p, N);
        return v;
    }
#endif
    uint32_t v = p[0];
    if (N > 1)
        v |= (uint32_t)p[1] << 8;
    if (N > 2)
        v |= (uint32_t)p[2] << 16;
    if (N > 3)
        v |= (uint32_t)p[3] << 24;
    return v;
}

template <uint32_t N> inline void cobjp_store(uint8_t *p, uint32_t v)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (N == 2) {
        uint16_t h = (uint16_t)v;
        memcpy(p, &h, 2);
        return;
    }
    if (N == 4) {
        memcpy(p, &v, 4);
        return;
    }
#endif
    p[0] = (uint8_t)v;
    if (N > 1)
        p[1] = (uint8_t)(v >> 8);
    if (N > 2)
        p[2] = (uint8_t)(v >> 16);
    if (N > 3)
        p[3] = (uint8_t)(v >> 24);
}

struct cobjp_packed_job {
    cobjp_packed_field field[4];
    uint32_t fields;
    uint32_t constant; // destination bits that do not depend on the source
    uint32_t width, height, depth;
    const uint8_t *src;
    ptrdiff_t s_elem, s_row, s_slice;
    uint8_t *dst;
    ptrdiff_t d_elem, d_row, d_slice;
};

// Byte: every source field is a whole byte of the texel, read as such.
template <uint32_t SB, uint32_t DB, uint32_t F, bool Byte>
inline uint32_t cobjp_packed_texel(const uint8_t *s, uint32_t k, const uint32_t sh[4], const uint32_t m[4],
                                   const uint32_t *const tb[4])
{
    uint32_t v = k;
    if (Byte) {
        if (F > 0)
            v |= tb[0][s[sh[0]]];
        if (F > 1)
            v |= tb[1][s[sh[1]]];
        if (F > 2)
            v |= tb[2][s[sh[2]]];
        if (F > 3)
            v |= tb[3][s[sh[3]]];
    } else {
        uint32_t t = cobjp_load<SB>(s);
        if (F > 0)
            v |= tb[0][(t >> sh[0]) & m[0]];
        if (F > 1)
            v |= tb[1][(t >> sh[1]) & m[1]];
        if (F > 2)
            v |= tb[2][(t >> sh[2]) & m[2]];
        if (F > 3)
            v |= tb[3][(t >> sh[3]) & m[3]];
    }
    return v;
}

template <uint32_t SB, uint32_t DB, uint32_t F, bool Byte> void cobjp_packed_run(const cobjp_packed_job &j)
{
    // Locals: the byte stores below may alias anything the job points at.
    uint32_t sh[4] = {}, m[4] = {};
    const uint32_t *tb[4] = {};
    for (uint32_t i = 0; i < F; i++) {
        sh[i] = Byte ? j.field[i].shift / 8 : j.field[i].shift;
        m[i] = j.field[i].mask;
        tb[i] = j.field[i].table;
    }
    const uint32_t k = j.constant, w = j.width;
    const ptrdiff_t se = j.s_elem, de = j.d_elem;
    // Packed rows, the usual case, step by constants.
    const bool dense = se == (ptrdiff_t)SB && de == (ptrdiff_t)DB;
    for (uint32_t z = 0; z < j.depth; z++)
        for (uint32_t y = 0; y < j.height; y++) {
            const uint8_t *s = j.src + (ptrdiff_t)z * j.s_slice + (ptrdiff_t)y * j.s_row;
            uint8_t *d = j.dst + (ptrdiff_t)z * j.d_slice + (ptrdiff_t)y * j.d_row;
            if (dense) {
                for (uint32_t x = 0; x < w; x++)
                    cobjp_store<DB>(d + (size_t)x * DB,
                                    cobjp_packed_texel<SB, DB, F, Byte>(s + (size_t)x * SB, k, sh, m, tb));
            } else {
                for (uint32_t x = 0; x < w; x++, s += se, d += de)
                    cobjp_store<DB>(d, cobjp_packed_texel<SB, DB, F, Byte>(s, k, sh, m, tb));
            }
        }
}

typedef void (*cobjp_packed_fn)(const cobjp_packed_job &);

template <uint32_t SB, uint32_t DB> cobjp_packed_fn cobjp_packed_pick(uint32_t fields, bool byte)
{
    static const cobjp_packed_fn by_fields[2][5] = {
        {cobjp_packed_run<SB, DB, 0, false>, cobjp_packed_run<SB, DB, 1, false>, cobjp_packed_run<SB, DB, 2, false>,
         cobjp_packed_run<SB, DB, 3, false>, cobjp_packed_run<SB, DB, 4, false>},
        {cobjp_packed_run<SB, DB, 0, true>, cobjp_packed_run<SB, DB, 1, true>, cobjp_packed_run<SB, DB, 2, true>,
         cobjp_packed_run<SB, DB, 3, true>, cobjp_packed_run<SB, DB, 4, true>},
    };
    return by_fields[byte][fields];
}

template <uint32_t SB> cobjp_packed_fn cobjp_packed_pick(uint32_t db, uint32_t fields, bool byte)
{
    switch (db) {
    case 1:
        return cobjp_packed_pick<SB, 1>(fields, byte);
    case 2:
        return cobjp_packed_pick<SB, 2>(fields, byte);
    case 3:
        return cobjp_packed_pick<SB, 3>(fields, byte);
    default:
        return cobjp_packed_pick<SB, 4>(fields, byte);
    }
}

cobjp_packed_fn cobjp_packed_pick(uint32_t sb, uint32_t db, uint32_t fields, bool byte)
{
    switch (sb) {
    case 1:
        return cobjp_packed_pick<1>(db, fields, byte);
    case 2:
        return cobjp_packed_pick<2>(db, fields, byte);
    case 3:
        return cobjp_packed_pick<3>(db, fields, byte);
    default:
        return cobjp_packed_pick<4>(db, fields, byte);
    }
}

#if defined(__SSE2__)
// 4-byte texels of byte fields to 2-byte texels, eight at a time, for fields
// whose tables are linear; the rest of a row goes through the tables.
template <uint32_t F> void cobjp_packed_run_sse2_4_2(const cobjp_packed_job &j)
{
    const cobjp_packed_field *f = j.field;
    __m128i pick[4], mul[4], down[4], dmask[4], up[4], keep[4];
    uint32_t sh[4] = {}, m[4] = {};
    const uint32_t *tb[4] = {};
    for (uint32_t i = 0; i < F; i++) {
        pick[i] = _mm_cvtsi32_si128((int)f[i].shift);
        mul[i] = _mm_set1_epi16((short)f[i].mul);
        down[i] = _mm_cvtsi32_si128((int)f[i].down);
        dmask[i] = _mm_set1_epi16((short)f[i].dmask);
        up[i] = _mm_cvtsi32_si128((int)f[i].up);
        keep[i] = _mm_set1_epi16((short)f[i].keep);
        sh[i] = f[i].shift / 8;
        m[i] = f[i].mask;
        tb[i] = f[i].table;
    }
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i k = _mm_set1_epi16((short)j.constant);
    const uint32_t w = j.width, body = w & ~7u;
    for (uint32_t z = 0; z < j.depth; z++)
        for (uint32_t y = 0; y < j.height; y++) {
            const uint8_t *s = j.src + (ptrdiff_t)z * j.s_slice + (ptrdiff_t)y * j.s_row;
            uint8_t *d = j.dst + (ptrdiff_t)z * j.d_slice + (ptrdiff_t)y * j.d_row;
            for (uint32_t x = 0; x < body; x += 8) {
                __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + (size_t)x * 4));
                __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + (size_t)x * 4 + 16));
                __m128i v = k;
                for (uint32_t i = 0; i < F; i++) {
                    __m128i c = _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(a, pick[i]), byte),
                                                _mm_and_si128(_mm_srl_epi32(b, pick[i]), byte));
                    c = _mm_and_si128(_mm_srl_epi16(_mm_mullo_epi16(c, mul[i]), down[i]), dmask[i]);
                    v = _mm_or_si128(v, _mm_and_si128(_mm_sll_epi16(c, up[i]), keep[i]));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d + (size_t)x * 2), v);
            }
            for (uint32_t x = body; x < w; x++)
                cobjp_store<2>(d + (size_t)x * 2,
                               cobjp_packed_texel<4, 2, F, true>(s + (size_t)x * 4, j.constant, sh, m, tb));
        }
}

// The vector form when it applies: dense rows of 4-byte texels with byte
// fields to 2-byte texels, every field linear.
cobjp_packed_fn cobjp_packed_pick_sse2(const cobjp_packed_job &j, uint32_t sb, uint32_t db, bool byte)
{
    if (sb != 4 || db != 2 || !byte || j.s_elem != 4 || j.d_elem != 2 || j.fields == 0)
        return nullptr;
    for (uint32_t i = 0; i < j.fields; i++)
        if (!j.field[i].linear)
            return nullptr;
    static const cobjp_packed_fn by_fields[5] = {nullptr, cobjp_packed_run_sse2_4_2<1>, cobjp_packed_run_sse2_4_2<2>,
                                                 cobjp_packed_run_sse2_4_2<3>, cobjp_packed_run_sse2_4_2<4>};
    return by_fields[j.fields];
}
#endif

// Whether a byte field's table is the 16-bit multiply and shifts that its
// record describes, checked entry by entry.
void cobjp_packed_find_linear(cobjp_packed_field *f, const cobj_conversion &rec, uint32_t dmask, uint32_t up,
                              uint32_t keep)
{
    f->linear = false;
    if (f->mask != 0xFF || up >= 16 || (keep >> 16) != 0)
        return;
    uint64_t mul = rec.kind == COBJ_CONV_UNORM_INT ? rec.multiplier : rec.kind == COBJ_CONV_KEEP ? 1 : 0;
    uint32_t down = rec.kind == COBJ_CONV_UNORM_INT ? rec.shift : 0;
    if (mul == 0 || mul * 255 > 0xFFFF || down >= 16)
        return;
    for (uint32_t v = 0; v < 256; v++) {
        uint32_t lane = (((v * (uint32_t)mul) & 0xFFFF) >> down) & dmask;
        if (f->table[v] != (((lane << up) & 0xFFFF) & keep))
            return;
    }
    f->linear = true;
    f->mul = (uint32_t)mul;
    f->down = down;
    f->dmask = dmask;
    f->up = up;
    f->keep = keep;
}

// Bytes of the texel the iterators read or write: its storage words.
uint32_t cobjp_texel_bytes(const cobj_texel_iter &it)
{
    const cobj_component_layout &l = it.layout;
    uint32_t n = l.word_count < 4 ? l.word_count : 4;
    return n * ((1u << l.log2_word_bits) / 8);
}

uint32_t cobjp_field_shift(const cobj_texel_iter &it, int c)
{
    return it.layout.channel[c].word * (1u << it.layout.log2_word_bits) + it.layout.channel[c].bit_offset;
}

bool cobjp_packed_view(const cobj_texel_iter &it)
{
    uint32_t bytes = cobjp_texel_bytes(it);
    return it.elem.mode == 0 && it.elem.log2_w == 0 && it.elem.log2_h == 0 && bytes >= 1 && bytes <= 4 &&
           bytes <= it.elem.bytes_per_block;
}

} // namespace

int cobjp_texel_convert_packed(const cobj_host_image *dst, const uint32_t dst_origin[3], const cobj_host_image *src,
                               const uint32_t src_region[6])
{
    cobj_texel_iter si, di;
    cobj_conversion rec[4];
    if (cobjp_texel_generic_setup(dst, dst_origin, src, src_region, &si, &di, rec) != 0)
        return 3;
    if (!cobjp_packed_view(si) || !cobjp_packed_view(di))
        return 3;
    uint64_t texels = (uint64_t)src_region[3] * src_region[4] * src_region[5];
    if (texels == 0 || si.elem.current == nullptr || di.elem.current == nullptr)
        return 0;

    // The iterator writes the destination fields in order, each over the
    // previous ones (luminance is three fields on the same bits): a field
    // keeps the bits no later field covers, and the tables are then combined.
    uint32_t keep[4] = {}, later = 0, table_entries = 0;
    for (int c = 3; c >= 0; c--) {
        if (di.mask[c] == 0)
            continue;
        uint64_t bits = (uint64_t)di.mask[c] << cobjp_field_shift(di, c);
        if (bits >> 32 != 0)
            return 3;
        keep[c] = (uint32_t)bits & ~later;
        later |= (uint32_t)bits;
        if (si.mask[c] != 0) {
            if (si.layout.channel[c].size > kMaxSourceBits)
                return 3;
            table_entries += 1u << si.layout.channel[c].size;
        }
    }
    // Filling the tables costs one conversion per entry: small regions are
    // quicker through the generic loop.
    if (texels < table_entries)
        return 3;

    static_assert(kMaxSourceBits <= 10, "tables on the stack");
    uint32_t tables[4][1u << kMaxSourceBits];
    cobjp_packed_job j = {};
    {
        cobjp_round_to_nearest rounding;
        for (int c = 0; c < 4; c++) {
            if (di.mask[c] == 0)
                continue;
            uint32_t dshift = cobjp_field_shift(di, c);
            // An absent source component reads as 0, as in the iterator.
            if (si.mask[c] == 0) {
                j.constant |= ((cobjp_conversion_apply(&rec[c], 0) & di.mask[c]) << dshift) & keep[c];
                continue;
            }
            uint32_t n = 1u << si.layout.channel[c].size;
            for (uint32_t v = 0; v < n; v++)
                tables[c][v] = ((cobjp_conversion_apply(&rec[c], v) & di.mask[c]) << dshift) & keep[c];
            cobjp_packed_field &f = j.field[j.fields++];
            f = {cobjp_field_shift(si, c), si.mask[c], tables[c], false, 0, 0, 0, 0, 0};
            cobjp_packed_find_linear(&f, rec[c], di.mask[c], dshift, keep[c]);
        }
    }

    j.width = src_region[3];
    j.height = src_region[4];
    j.depth = src_region[5];
    j.src = si.elem.current;
    j.s_elem = si.elem.element_pitch;
    j.s_row = si.elem.row_pitch;
    j.s_slice = si.elem.slice_pitch;
    j.dst = di.elem.current;
    j.d_elem = di.elem.element_pitch;
    j.d_row = di.elem.row_pitch;
    j.d_slice = di.elem.slice_pitch;
    bool byte = true;
    for (uint32_t i = 0; i < j.fields; i++)
        byte = byte && j.field[i].mask == 0xFF && j.field[i].shift % 8 == 0;
    uint32_t sb = cobjp_texel_bytes(si), db = cobjp_texel_bytes(di);
    cobjp_packed_fn run = nullptr;
#if defined(__SSE2__)
    run = cobjp_packed_pick_sse2(j, sb, db, byte);
#endif
    if (run == nullptr)
        run = cobjp_packed_pick(sb, db, j.fields, byte);
    run(j);
    return 0;
}
