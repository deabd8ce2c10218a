// Small lookups on format ids: classes, variants, plane counts, precisions,
// sample-count codes and ASTC footprints.

#include <stddef.h>

#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

struct id_range {
    uint16_t lo, hi;
};

template <size_t N> bool in(uint32_t id, const id_range (&r)[N])
{
    for (const id_range &x : r)
        if (id >= x.lo && id <= x.hi)
            return true;
    return false;
}

uint32_t flags_of(uint16_t id)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
    return d ? d->flags : 0;
}

} // namespace

uint32_t cobj_sample_count_to_pattern(uint32_t count)
{
    switch (count) {
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    default:
        return 0;
    }
}

uint32_t cobj_sample_pattern_sanitise(uint32_t code)
{
    return code >= 2 && code <= 4 ? code : 0;
}

uint32_t cobj_sample_pattern_to_sample_count(uint32_t code)
{
    switch (code) {
    case 1:
    case 2:
        return 4;
    case 3:
        return 8;
    case 4:
        return 16;
    default:
        return 1;
    }
}

uint32_t cobj_gpu_format_integer_class(uint16_t id)
{
    static const id_range uint_ids[] = {{16, 16},   {23, 23},   {30, 30},   {37, 37},   {44, 44},   {51, 51},
                                        {58, 58},   {68, 68},   {74, 74},   {80, 80},   {87, 87},   {94, 94},
                                        {101, 101}, {108, 108}, {115, 115}, {122, 122}, {129, 129}, {132, 132},
                                        {135, 135}, {138, 138}, {141, 141}, {153, 153}};
    static const id_range sint_ids[] = {{17, 17},   {24, 24},   {31, 31},   {38, 38},   {45, 45},   {52, 52},
                                        {59, 59},   {69, 69},   {75, 75},   {81, 81},   {88, 88},   {95, 95},
                                        {102, 102}, {109, 109}, {116, 116}, {123, 123}, {130, 130}, {133, 133},
                                        {136, 136}, {139, 139}, {142, 142}};
    if (in(id, uint_ids))
        return 2;
    if (in(id, sint_ids))
        return 1;
    return 0;
}

uint16_t cobj_gpu_format_get_compressible_variant(uint16_t id)
{
    switch (id) {
    case 2:
    case 3:
    case 4:
        return 5;
    case 6:
        return 7;
    case 8:
    case 9:
    case 10:
        return 11;
    case 33:
        return 26;
    case 39:
        return 32;
    case 47:
    case 54:
    case 61:
        return 40;
    case 53:
    case 60:
    case 62:
        return 46;
    case 64:
        return 70;
    default:
        return id;
    }
}

uint16_t cobj_gpu_format_get_compressible_yuv_variant(uint16_t id, uint8_t refuse)
{
    static const uint16_t variants[31] = {262, 0, 239, 239, 239, 239, 0, 262, 0, 261, 0,   0,   260, 0,   261, 0,
                                          0,   0, 0,   0,   0,   0,   0, 0,   0, 260, 261, 262, 0,   261, 260};
    if (refuse || id < 235 || id > 265)
        return 0;
    return variants[id - 235];
}

uint16_t cobj_gpu_format_get_copy_class(uint16_t id)
{
    static const struct {
        uint16_t cls;
        id_range ids[12];
    } classes[] = {
        {12, {{1, 1}, {12, 18}, {153, 153}}},
        {19, {{2, 3}, {5, 11}, {19, 25}, {76, 82}, {150, 150}}},
        {26, {{26, 39}}},
        {40, {{40, 75}, {83, 89}, {108, 110}, {148, 149}, {151, 152}, {155, 155}, {235, 236}}},
        {0, {{96, 96}}},
        {115, {{97, 103}, {115, 117}, {132, 134}, {266, 266}}},
        {129, {{129, 131}, {135, 137}}},
    };
    for (const auto &c : classes)
        for (const id_range &r : c.ids)
            if (r.hi != 0 && id >= r.lo && id <= r.hi)
                return c.cls;
    return id;
}

uint32_t cobj_gpu_format_get_plane_count(uint16_t id, const uint32_t *plane_data)
{
    if (plane_data && (*plane_data & 1))
        return 1;
    switch (id) {
    case 237:
    case 241:
    case 243:
    case 246:
    case 248:
    case 250:
    case 253:
    case 255:
    case 257:
        return 3;
    case 238:
    case 240:
    case 242:
    case 247:
    case 249:
    case 254:
    case 256:
    case 264:
    case 265:
        return 2;
    default:
        return 1;
    }
}

int cobj_gpu_format_is_depth_stencil(uint16_t id)
{
    return (flags_of(id) & (COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL)) != 0;
}

int cobj_gpu_format_is_packed_yuv(uint16_t id)
{
    static const id_range planar[] = {{237, 238}, {240, 243}, {246, 250}, {253, 257}, {264, 265}};
    return (flags_of(id) & COBJ_GPU_FORMAT_YUV) && !in(id, planar);
}

uint16_t cobj_gpu_format_get_yuv_plane_format(uint16_t id, uint32_t plane)
{
    switch (id) {
    case 238:
    case 240:
    case 242:
        return plane == 0 ? 12 : plane == 1 ? 19 : 0;
    case 237:
    case 241:
    case 243:
        return 12;
    case 247:
    case 249:
    case 254:
    case 256:
        return plane == 0 ? 76 : plane == 1 ? 83 : 0;
    case 246:
    case 248:
        return 76;
    default:
        return 0;
    }
}

uint32_t cobj_gpu_format_get_unorm_bits(uint16_t id)
{
    static const struct {
        uint8_t bits;
        id_range ids[16];
    } rows[] = {
        {4, {{1, 5}}},
        {5, {{6, 11}}},
        {8, {{12, 13}, {18, 20}, {25, 27}, {32, 34}, {39, 41}, {46, 48}, {53, 55}, {60, 62}, {226, 243}, {262, 263}}},
        {10, {{63, 65}, {70, 71}, {244, 250}, {258, 261}, {264, 265}}},
        {11, {{82, 82}, {89, 89}, {96, 96}, {103, 103}}},
        {16, {{76, 76}, {83, 83}, {90, 90}, {97, 97}, {251, 257}}},
    };
    if (id < 1 || id > 265)
        return 0;
    for (const auto &r : rows)
        for (const id_range &x : r.ids)
            if (x.hi != 0 && id >= x.lo && id <= x.hi)
                return r.bits;
    return 0;
}

uint32_t cobj_aspect_to_plane_index(uint8_t aspect)
{
    return aspect == 0x20 ? 1 : aspect == 0x40 ? 2 : 0;
}

int cobj_gpu_format_needs_raw_clear(uint16_t id)
{
    static const id_range raw[] = {
        {13, 13}, {16, 17},   {20, 20},   {23, 24},   {27, 27},   {30, 31},   {34, 34},   {37, 38}, {41, 41},
        {44, 45}, {48, 48},   {51, 52},   {55, 55},   {58, 59},   {68, 69},   {74, 77},   {80, 84}, {87, 91},
        {94, 98}, {101, 103}, {108, 110}, {115, 117}, {122, 124}, {129, 131}, {148, 149},
    };
    return in(id, raw);
}

uint32_t cobj_gpu_format_get_astc_block_dims(uint16_t id)
{
    static const uint8_t dims2[14][2] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                         {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    static const uint8_t dims3[10][3] = {{3, 3, 3}, {4, 3, 3}, {4, 4, 3}, {4, 4, 4}, {5, 4, 4},
                                         {5, 5, 4}, {5, 5, 5}, {6, 5, 5}, {6, 6, 5}, {6, 6, 6}};
    if (id >= 168 && id <= 195) {
        const uint8_t *d = dims2[(id - 168) / 2];
        return d[0] | (uint32_t)d[1] << 8;
    }
    if (id >= 196 && id <= 215) {
        const uint8_t *d = dims3[(id - 196) / 2];
        return d[0] | (uint32_t)d[1] << 8 | (uint32_t)d[2] << 16;
    }
    return 0;
}

uint32_t cobj_astc_block_code_from_dims(uint8_t width, uint8_t height, uint8_t depth)
{
    if (depth == 0) {
        auto c2 = [](uint8_t v) -> uint32_t {
            switch (v) {
            case 5:
                return 1;
            case 6:
                return 2;
            case 8:
                return 4;
            case 10:
                return 6;
            case 12:
                return 7;
            default:
                return 0;
            }
        };
        return c2(width) | c2(height) << 3;
    }
    auto c3 = [](uint8_t v) -> uint32_t { return v == 3 ? 3 : v == 5 ? 1 : v == 6 ? 2 : 0; };
    return c3(width) | c3(height) << 2 | c3(depth) << 4;
}
