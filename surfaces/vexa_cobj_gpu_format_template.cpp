// The read-only template of the format table, built at compile time from the
// per-id rules: capability masks by id range, class flags, component counts
// and the sample-count byte (a final mask, or 0x80 | tile-buffer cost).

#include <stddef.h>

#include <array>

#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_gpu_format_internal.h"

namespace {

// Computes, at compile time, one descriptor per format id with its feature masks, component count,
// class flags and sample-count byte. Range tables and arithmetic on the id stand in for a
// hand-written row per format. The builder fills the masks and flags of an entry first, since the
// sample byte is derived from them. Hardware words and swizzles are not known here; the runtime
// table fill adds them and turns cost markers into final sample masks.
struct id_range {
    uint16_t lo, hi;
};

// Both ends of a range are inclusive. Zero-filled padding ranges match id 0, so this must not be
// asked about id 0 with a padded list such as the one in a mask row.
constexpr bool in(uint32_t id, const id_range *r, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (id >= r[i].lo && id <= r[i].hi)
            return true;
    return false;
}

template <size_t N> constexpr bool in(uint32_t id, const id_range (&r)[N])
{
    return in(id, r, N);
}

// One set of feature masks shared by all listed ids, for linear images, tiled images and buffers.
// At most 20 ranges fit in a row; a longer list needs a second row with the same masks.
struct mask_row {
    uint32_t linear, tiled, buffer;
    id_range ids[20];
};

// Ids listed nowhere, such as 35 and 36, keep zero masks. The row with only a buffer mask
// describes formats usable in buffers but not as images, and their sample byte becomes 0.
constexpr mask_row kMasks[] = {
    {0x6D401, 0x6D401, 0, {{1, 1}, {34, 34}, {48, 48}}},
    {0x6DC83, 0x6DC83, 0, {{2, 5}, {8, 9}, {39, 39}}},
    {0x6DD83, 0x6DD83, 0, {{6, 7}, {10, 11}, {46, 46}, {53, 53}, {60, 60}, {62, 62}}},
    {0x6DD83, 0x6DD83, 0x48, {{12, 13}, {20, 20}, {70, 70}, {82, 82}}},
    {0,
     0,
     0x40,
     {{14, 15},
      {21, 22},
      {28, 29},
      {42, 43},
      {71, 73},
      {78, 79},
      {85, 86},
      {92, 93},
      {99, 100},
      {104, 107},
      {111, 114},
      {118, 121},
      {125, 128},
      {144, 147}}},
    {0x2CC83, 0x2CC83, 0x48, {{16, 17}, {23, 24}, {74, 74}}},
    {0x6DC81, 0x6DC81, 0, {{18, 18}, {25, 25}}},
    {0x106DD83, 0x106DD83, 0x48, {{19, 19}}},
    {0x6DD81, 0x6DD81, 0x40, {{26, 26}, {96, 96}}},
    {0x6D401, 0x6D401, 0x40, {{27, 27}}},
    {0x2C401, 0x2C401, 0x40, {{30, 31}, {69, 69}, {75, 75}}},
    {0x6DC81, 0x6DC83, 0, {{32, 32}}},
    {0x6DD81, 0x6DD81, 0, {{33, 33}}},
    {0x2C401, 0x2C401, 0, {{37, 38}, {51, 52}}},
    {0x6DD83, 0x6DD83, 0x58, {{40, 41}, {47, 47}, {54, 55}, {89, 89}, {103, 103}}},
    {0x2CC83, 0x2CC83, 0x58, {{44, 45}, {58, 59}}},
    {0x6DD83, 0x6DD83, 0x8, {{61, 61}}},
    {0x2DD83, 0x2DD83, 0x48, {{63, 63}}},
    {0x2DD83, 0x2DD83, 0x40, {{64, 64}}},
    {0x2C403, 0x2C403, 0x40, {{68, 68}}},
    {0xDD83, 0xDD83, 0x58, {{76, 77}}},
    {0xCC83, 0xCC83, 0x58, {{80, 81}, {87, 88}, {101, 102}, {115, 116}, {129, 130}}},
    {0xCD83, 0xCD83, 0x58, {{83, 84}, {98, 98}}},
    {0xC401, 0xC401, 0x40, {{90, 91}, {94, 95}, {122, 123}}},
    {0x2CD83, 0x2CD83, 0x58, {{97, 97}}},
    {0xCC87, 0xCC87, 0x78, {{108, 109}}},
    {0xDC83, 0xDC83, 0x58, {{110, 110}, {117, 117}, {131, 131}}},
    {0xD401, 0xD401, 0x40, {{124, 124}}},
    {0xDD83, 0xDD83, 0x8, {{148, 148}}},
    {0xD583, 0xD583, 0, {{149, 149}}},
    {0xDE01, 0xDE01, 0, {{150, 152}, {155, 155}}},
    {0xCE01, 0xCE01, 0, {{153, 153}}},
    {0, 0xDE01, 0, {{156, 157}}},
    {0xD401, 0xD401, 0, {{158, 215}}},
    {0x1401, 0x1401, 0, {{216, 216}}},
    {0x5401, 0x5401, 0, {{217, 218}, {220, 223}}},
    {0x5C81, 0x5C81, 0, {{219, 219}}},
    {0xDD81, 0xDD81, 0, {{226, 234}}},
    {0x86DC81, 0x86DC81, 0, {{235, 236}, {251, 251}, {258, 259}, {263, 263}}},
    {0xC6DC81, 0xC6DC81, 0, {{237, 238}, {240, 242}, {247, 247}, {249, 249}, {254, 254}, {256, 256}}},
    {0, 0x86DC81, 0, {{239, 239}, {260, 262}}},
    {0x861C81, 0x861C81, 0, {{244, 245}}},
    {0, 0xC65401, 0, {{264, 265}}},
};

// The sRGB ids from 168 to 215 are not listed, because the flag code finds them by their odd
// offset from 168.
constexpr id_range kSrgb[] = {{18, 18}, {25, 25}, {32, 32},   {39, 39},   {46, 46},   {53, 53},
                              {60, 60}, {62, 62}, {159, 159}, {161, 161}, {163, 163}, {230, 233}};
constexpr id_range kInteger[] = {{16, 17},   {23, 24},   {30, 31},   {37, 38},   {44, 45},   {51, 52},
                                 {58, 59},   {68, 69},   {74, 75},   {80, 81},   {87, 88},   {94, 95},
                                 {101, 102}, {108, 109}, {115, 116}, {122, 123}, {129, 130}, {153, 153}};
constexpr id_range kFloat[] = {{82, 82},   {89, 89},   {96, 96},   {103, 103}, {110, 110},
                               {117, 117}, {124, 124}, {131, 131}, {148, 149}};
constexpr id_range kCompressible[] = {
    {5, 5},   {7, 7},     {26, 27},   {30, 32},   {40, 41},   {44, 46},   {63, 63},   {70, 70},   {74, 75},  {90, 91},
    {94, 98}, {101, 103}, {122, 124}, {129, 131}, {148, 149}, {226, 226}, {230, 230}, {234, 234}, {266, 266}};
constexpr id_range kDepth[] = {{150, 152}, {155, 157}, {220, 223}};
constexpr id_range kStencil[] = {{153, 153}, {155, 157}, {222, 223}};
constexpr id_range kChromaH[] = {{235, 242}, {244, 245}, {247, 247}, {249, 249}, {251, 251},
                                 {254, 254}, {256, 256}, {259, 262}, {264, 265}};
// Each id here is also in the horizontal list. The QFBC capability code relies on that, as it
// looks at the vertical flag only when the horizontal one is set.
constexpr id_range kChromaV[] = {{237, 240}, {247, 247}, {254, 254}, {259, 260}, {265, 265}};
// Ids 258 and 263 are YUV without being in either chroma list. Ids 264 and 265 are YUV too, but
// the flag code adds them by itself.
constexpr id_range kYuvWithView[] = {{235, 242}, {244, 245}, {247, 247}, {249, 249},
                                     {251, 251}, {254, 254}, {256, 256}, {258, 263}};

// The tests run in ascending id order and each relies on the earlier ones having returned, so they
// cannot be reordered freely. Ids 6 and 7, for example, reach the 3-channel case only because 2-5
// and 8-11 have left before it.
constexpr uint8_t component_count(uint32_t id)
{
    if (id == 0)
        return 0;
    if (id == 1)
        return 2;
    if (id <= 5 || (id >= 8 && id <= 11))
        return 4;
    if (id <= 7)
        return 3;
    if (id <= 60) // 8-bit families of 1, 2, 3, 3, 4, 4, 4 channels
        return (uint8_t)(id <= 18 ? 1 : id <= 25 ? 2 : id <= 39 ? 3 : 4);
    if (id <= 62)
        return 4;
    if (id == 63)
        return 3;
    if (id <= 75)
        return 4;
    if (id <= 131) // 16- and 32-bit families of 1-4 channels, 7 ids each
        return (uint8_t)(((id - 76) % 28) / 7 + 1);
    if (id <= 143)
        return (uint8_t)((id - 132) / 3 + 1);
    if (id <= 147)
        return (uint8_t)(id - 143);
    if (id <= 149)
        return 3;
    if (id <= 153)
        return 1;
    if (id <= 157)
        return 2;
    if (id <= 159)
        return 3;
    if (id <= 163)
        return 4;
    if (id <= 165)
        return 1;
    if (id <= 167)
        return 2;
    if (id <= 216)
        return 4;
    if (id == 218 || id == 223)
        return 2;
    if (id <= 225)
        return 1;
    if (id <= 233)
        return 3;
    if (id == 234 || id == 258 || id == 259 || id == 266)
        return 4;
    return 3;
}

constexpr uint32_t class_flags(uint32_t id)
{
    // Ids 264-266 are let through without a hardware format so that they still get their flags;
    // other ids without one get none.
    if (!cobjp_id_has_hw_format(id) && (id < 264 || id > 266))
        return 0;
    uint32_t f = 0;
    if (in(id, kYuvWithView) || id == 264 || id == 265)
        f |= COBJ_GPU_FORMAT_YUV;
    // Above 168 the ids alternate, linear first: 168 is linear and 169 is sRGB.
    if (in(id, kSrgb) || (id >= 168 && id <= 215 && ((id - 168) & 1)))
        f |= COBJ_GPU_FORMAT_SRGB;
    if (id >= 158 && id <= 215)
        f |= COBJ_GPU_FORMAT_BLOCK_COMPRESSED;
    if (in(id, kInteger))
        f |= COBJ_GPU_FORMAT_INTEGER;
    if (in(id, kFloat))
        f |= COBJ_GPU_FORMAT_FLOAT;
    if (in(id, kCompressible))
        f |= COBJ_GPU_FORMAT_COMPRESSIBLE;
    if (id >= 168 && id <= 215)
        f |= COBJ_GPU_FORMAT_ASTC;
    if (in(id, kDepth))
        f |= COBJ_GPU_FORMAT_DEPTH;
    if (in(id, kStencil))
        f |= COBJ_GPU_FORMAT_STENCIL;
    if (in(id, kChromaH))
        f |= COBJ_GPU_FORMAT_CHROMA_H;
    if (in(id, kChromaV))
        f |= COBJ_GPU_FORMAT_CHROMA_V;
    return f;
}

// Returns 0 for no image support, a final mask of 0x01 for single-sample formats, or 0x80 plus a
// cost that the table fill resolves against the budget. Final masks must keep bit 7 clear, or the
// fill would take them for a cost. The masks and flags of the descriptor must already be set.
constexpr uint8_t sample_byte(uint32_t id, const cobj_gpu_format_desc &d)
{
    bool special = id >= 264 && id <= 266;
    if (!special && (!cobjp_id_has_hw_format(id) || (d.linear_features == 0 && d.tiled_features == 0)))
        return 0;
    if (special || (d.flags & (COBJ_GPU_FORMAT_BLOCK_COMPRESSED | COBJ_GPU_FORMAT_YUV)) || (id >= 216 && id <= 222))
        return 0x01;
    // The cost is in bytes per sample, with 4 as the minimum. Three-channel formats are charged
    // like four-channel ones: 16-bit triples cost 8 and 32-bit triples cost 16, which is stored as
    // 0x90.
    uint32_t cost = 4;
    if ((id >= 90 && id <= 103) || (id >= 115 && id <= 117))
        cost = 8;
    else if ((id >= 122 && id <= 124) || (id >= 129 && id <= 131))
        cost = 16;
    return (uint8_t)(0x80 | cost);
}

constexpr std::array<cobj_gpu_format_desc, COBJ_GPU_FORMAT_COUNT> build()
{
    std::array<cobj_gpu_format_desc, COBJ_GPU_FORMAT_COUNT> t{};
    // Id 0 is skipped and stays all zero; it would otherwise match the padding of the mask rows.
    for (uint32_t id = 1; id < COBJ_GPU_FORMAT_COUNT; ++id) {
        cobj_gpu_format_desc &d = t[id];
        // Only a placeholder: the table fill overwrites it with the hardware word, or with 0 when
        // there is none.
        d.view_format = id;
        // There is no early exit, so if an id stood in two rows the later one would win.
        for (const mask_row &m : kMasks)
            if (in(id, m.ids, sizeof m.ids / sizeof m.ids[0])) {
                d.linear_features = m.linear;
                d.tiled_features = m.tiled;
                d.buffer_features = m.buffer;
            }
        d.component_count = component_count(id);
        d.flags = class_flags(id);
        d.sample_counts = sample_byte(id, d);
    }
    return t;
}

constexpr std::array<cobj_gpu_format_desc, COBJ_GPU_FORMAT_COUNT> kTemplate = build();

} // namespace

const cobj_gpu_format_desc *const cobj_gpu_format_template = kTemplate.data();
