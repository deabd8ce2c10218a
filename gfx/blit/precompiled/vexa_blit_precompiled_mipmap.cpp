// Mipmap generation shaders: 2D and 3D levels, odd source widths and
// heights (one preloaded offset register), 16-bit or 32-bit float output.

#include "gfx/blit/precompiled/vexa_blit_precompiled.h"

namespace {

// Both values go unchanged into the sixteen rows through GFXP_LEVEL, so a shader that needs
// another preload or flag word has to be written out as its own row.
constexpr uint16_t gfxp_preload = 0x2080;
constexpr uint32_t gfxp_flags = 0xb10000;

#define GFXP_LEVEL(name, rt, rmu, pdsc, alpha, code)                                                                   \
    {                                                                                                                  \
        GFXP_SHADER(name), rt, gfxp_preload, gfxp_flags, rmu, pdsc, alpha, code                                        \
    }
// The 2D and 3D descriptors differ in their first argument alone. The plain 2D rows,
// GENERATE_MIPMAP_DEFAULT and its F32 twin, use neither and spell out their own.
#define GFXP_2D GFXP_PDSC(0x801, 0, 0)
#define GFXP_3D GFXP_PDSC(0x1801, 0, 0)

// The first eight rows have half output, and the last eight repeat them in the same order with
// float output. The argument after the render target is 1 where the width, the height or both are
// odd and 0 otherwise. The table is constexpr because the length of gfxp_code is computed from it.
constexpr gfxp_fragment_row gfxp_rows[] = {
    GFXP_LEVEL(GENERATE_MIPMAP_DEFAULT, GFXP_RT_HALF, 0, GFXP_PDSC(0x4202, 0, 192), "tex", 128),
    GFXP_LEVEL(GENERATE_MIPMAP_T3D, GFXP_RT_HALF, 0, GFXP_3D, nullptr, 240),
    GFXP_LEVEL(GENERATE_MIPMAP_WODD, GFXP_RT_HALF, 1, GFXP_2D, nullptr, 224),
    GFXP_LEVEL(GENERATE_MIPMAP_T3D_WODD, GFXP_RT_HALF, 1, GFXP_3D, nullptr, 352),
    GFXP_LEVEL(GENERATE_MIPMAP_HODD, GFXP_RT_HALF, 1, GFXP_2D, nullptr, 224),
    GFXP_LEVEL(GENERATE_MIPMAP_T3D_HODD, GFXP_RT_HALF, 1, GFXP_3D, nullptr, 368),
    GFXP_LEVEL(GENERATE_MIPMAP_WHODD, GFXP_RT_HALF, 1, GFXP_2D, nullptr, 304),
    GFXP_LEVEL(GENERATE_MIPMAP_T3D_WHODD, GFXP_RT_HALF, 1, GFXP_3D, nullptr, 592),
    GFXP_LEVEL(GENERATE_MIPMAP_F32, GFXP_RT_FLOAT, 0, GFXP_PDSC(0x4002, 0, 192), "tex", 128),
    GFXP_LEVEL(GENERATE_MIPMAP_T3D_F32, GFXP_RT_FLOAT, 0, GFXP_3D, nullptr, 272),
    GFXP_LEVEL(GENERATE_MIPMAP_WODD_F32, GFXP_RT_FLOAT, 1, GFXP_2D, nullptr, 224),
    GFXP_LEVEL(GENERATE_MIPMAP_T3D_WODD_F32, GFXP_RT_FLOAT, 1, GFXP_3D, nullptr, 448),
    GFXP_LEVEL(GENERATE_MIPMAP_HODD_F32, GFXP_RT_FLOAT, 1, GFXP_2D, nullptr, 224),
    GFXP_LEVEL(GENERATE_MIPMAP_T3D_HODD_F32, GFXP_RT_FLOAT, 1, GFXP_3D, nullptr, 448),
    GFXP_LEVEL(GENERATE_MIPMAP_WHODD_F32, GFXP_RT_FLOAT, 1, GFXP_2D, nullptr, 400),
    GFXP_LEVEL(GENERATE_MIPMAP_T3D_WHODD_F32, GFXP_RT_FLOAT, 1, GFXP_3D, nullptr, 688),
};

#undef GFXP_LEVEL
#undef GFXP_2D
#undef GFXP_3D

// The length follows the rows at compile time, so adding a shader or changing a code size resizes
// it without a second edit. As static storage it starts zeroed.
uint8_t gfxp_code[gfxp_code_bytes(gfxp_rows)];

// "tex" is 2D (kind 5) or 3D (kind 6); "texcoord" carries (u, v) and the
// two source slices.
#define GFXP_MIPMAP_IO(name, coef, kind)                                                                               \
    {                                                                                                                  \
        GFX_SHADER_##name, coef, 1, {{"tex", kind, 0}, {nullptr, 0, 0}}, "texcoord"                                    \
    }

// Lists the same sixteen shaders in the same order as gfxp_rows. The coefficient set follows the
// odd dimensions: _X for width, _Y for height, _XY for both. Output precision plays no part, so an
// F32 row repeats the values of its half twin.
constexpr gfxp_interface_row gfxp_interfaces[] = {
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_DEFAULT, GFXP_COEF_MIPMAP, 5),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_T3D, GFXP_COEF_MIPMAP, 6),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_WODD, GFXP_COEF_MIPMAP_X, 5),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_T3D_WODD, GFXP_COEF_MIPMAP_X, 6),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_HODD, GFXP_COEF_MIPMAP_Y, 5),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_T3D_HODD, GFXP_COEF_MIPMAP_Y, 6),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_WHODD, GFXP_COEF_MIPMAP_XY, 5),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_T3D_WHODD, GFXP_COEF_MIPMAP_XY, 6),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_F32, GFXP_COEF_MIPMAP, 5),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_T3D_F32, GFXP_COEF_MIPMAP, 6),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_WODD_F32, GFXP_COEF_MIPMAP_X, 5),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_T3D_WODD_F32, GFXP_COEF_MIPMAP_X, 6),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_HODD_F32, GFXP_COEF_MIPMAP_Y, 5),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_T3D_HODD_F32, GFXP_COEF_MIPMAP_Y, 6),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_WHODD_F32, GFXP_COEF_MIPMAP_XY, 5),
    GFXP_MIPMAP_IO(GENERATE_MIPMAP_T3D_WHODD_F32, GFXP_COEF_MIPMAP_XY, 6),
};

#undef GFXP_MIPMAP_IO

} // namespace

// The two families stand outside the unnamed namespace so that other sources can refer to them.
// They hold pointers to the static tables above, which therefore stay valid for the whole run.
const gfxp_fragment_family gfxp_mipmap_family = {gfxp_rows, gfxp_row_count(gfxp_rows), gfxp_code};
const gfxp_interface_family gfxp_mipmap_interfaces = {gfxp_interfaces, gfxp_row_count(gfxp_interfaces)};
