// Image blit shaders: colour blits by source dimension and by the integer
// classes of source and destination, YUV blits by colour standard and
// range, and depth, stencil and depth-stencil blits.

#include "gfx/blit/precompiled/vexa_blit_precompiled.h"

namespace {

// Two constant tables describe the blit fragment shaders: gfxp_rows holds the properties of each
// code object, and gfxp_interfaces holds the samplers and coordinate block that each shader
// declares. The family objects at the end publish them, pairing each table with its row count and,
// for the first, with the code buffer sized from it. Both tables cover the same shader ids but in
// a different order, since the YUV rows come before the depth and stencil rows in the second. A
// row therefore has to be matched by its id, not by its index, and a new shader needs a row in
// each table.
constexpr uint16_t gfxp_colour_preload = 0x2880;
// The colour value without bit 0x2000. The depth, stencil and combined blits, which have no colour
// target, share it.
constexpr uint16_t gfxp_depth_stencil_preload = 0x880;
// The 0x8 bit marks a depth write, 0x20 a stencil write.
constexpr uint32_t gfxp_colour = 0xb10000;
// The colour flags plus bit 0x8. The 0xb10000 base is written out in all four constants, so a
// change to it has to be made in each.
constexpr uint32_t gfxp_depth = 0xb10008;
// The colour flags plus bit 0x20.
constexpr uint32_t gfxp_stencil = 0xb10020;
// Both write bits together: 0x8 | 0x20 = 0x28 on top of the common base.
constexpr uint32_t gfxp_depth_stencil = 0xb10028;

// Fills a row by position, so the argument order has to follow the fields of gfxp_fragment_row.
// The preload and flags are the same for every colour blit. The alpha argument is a sampler name
// or nullptr; where it is a name, it is spelled exactly as the sampler in the shader's
// gfxp_interfaces row, and the two must be changed together.
#define GFXP_COLOUR(name, rt, rmu, alpha, code)                                                                        \
    {                                                                                                                  \
        GFXP_SHADER(name), rt, gfxp_colour_preload, gfxp_colour, rmu, GFXP_NO_PDSC, alpha, code                        \
    }
// The row of a blit that writes no colour: the target is GFXP_RT_NONE and the alpha name is
// nullptr. The flags stay an argument because they tell depth, stencil and combined writes apart.
#define GFXP_ASPECT(name, flags, rmu, code)                                                                            \
    {                                                                                                                  \
        GFXP_SHADER(name), GFXP_RT_NONE, gfxp_depth_stencil_preload, flags, rmu, GFXP_NO_PDSC, nullptr, code           \
    }

// The render target type follows the O part of the name: ONONE is float, OSINT signed, OUINT
// unsigned. Code sizes are in bytes and depend on whether the blit crosses between float and
// integer: a 2D blit takes 208 when both sides are float or both are integer, signed or not, and
// 256 otherwise; the 3D sizes are 224 and 256. The rmu value is 5 for 2D and YUV sources and 6 for
// 3D ones, except for the separate depth-stencil 3D blit, which takes 7.
constexpr gfxp_fragment_row gfxp_rows[] = {
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T2D_INONE_ONONE, GFXP_RT_FLOAT, 5, "sampler0", 208),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T2D_INONE_OSINT, GFXP_RT_SINT, 5, nullptr, 256),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T2D_INONE_OUINT, GFXP_RT_UINT, 5, nullptr, 256),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T2D_ISINT_ONONE, GFXP_RT_FLOAT, 5, nullptr, 256),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T2D_ISINT_OSINT, GFXP_RT_SINT, 5, nullptr, 208),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T2D_ISINT_OUINT, GFXP_RT_UINT, 5, nullptr, 208),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T2D_IUINT_ONONE, GFXP_RT_FLOAT, 5, nullptr, 256),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T2D_IUINT_OSINT, GFXP_RT_SINT, 5, nullptr, 208),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T2D_IUINT_OUINT, GFXP_RT_UINT, 5, nullptr, 208),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T3D_INONE_ONONE, GFXP_RT_FLOAT, 6, "sampler0", 224),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T3D_INONE_OSINT, GFXP_RT_SINT, 6, nullptr, 256),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T3D_INONE_OUINT, GFXP_RT_UINT, 6, nullptr, 256),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T3D_ISINT_ONONE, GFXP_RT_FLOAT, 6, nullptr, 256),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T3D_ISINT_OSINT, GFXP_RT_SINT, 6, nullptr, 224),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T3D_ISINT_OUINT, GFXP_RT_UINT, 6, nullptr, 224),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T3D_IUINT_ONONE, GFXP_RT_FLOAT, 6, nullptr, 256),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T3D_IUINT_OSINT, GFXP_RT_SINT, 6, nullptr, 224),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_T3D_IUINT_OUINT, GFXP_RT_UINT, 6, nullptr, 224),
    GFXP_ASPECT(BLIT_IMAGE_D24S8_T2D, gfxp_depth_stencil, 5, 272),
    GFXP_ASPECT(BLIT_IMAGE_D24S8_T3D, gfxp_depth_stencil, 6, 272),
    GFXP_ASPECT(BLIT_IMAGE_DEPTH_STENCIL_T2D, gfxp_depth_stencil, 5, 224),
    GFXP_ASPECT(BLIT_IMAGE_DEPTH_STENCIL_T3D, gfxp_depth_stencil, 7, 240),
    GFXP_ASPECT(BLIT_IMAGE_DEPTH_T2D, gfxp_depth, 5, 208),
    GFXP_ASPECT(BLIT_IMAGE_DEPTH_T3D, gfxp_depth, 6, 208),
    GFXP_ASPECT(BLIT_IMAGE_STENCIL_T2D, gfxp_stencil, 5, 208),
    GFXP_ASPECT(BLIT_IMAGE_STENCIL_T3D, gfxp_stencil, 6, 208),
    // YUV sources always write float.
    GFXP_COLOUR(BLIT_IMAGE_COLOR_YUV_BT601FULL, GFXP_RT_FLOAT, 5, "yuv_sampler0", 304),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_YUV_BT601NARROW, GFXP_RT_FLOAT, 5, "yuv_sampler0", 304),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_YUV_BT709FULL, GFXP_RT_FLOAT, 5, "yuv_sampler0", 304),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_YUV_BT709NARROW, GFXP_RT_FLOAT, 5, "yuv_sampler0", 304),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_YUV_BT2020FULL, GFXP_RT_FLOAT, 5, "yuv_sampler0", 304),
    GFXP_COLOUR(BLIT_IMAGE_COLOR_YUV_BT2020NARROW, GFXP_RT_FLOAT, 5, "yuv_sampler0", 304),
};

#undef GFXP_COLOUR
#undef GFXP_ASPECT

// Writable static storage, all zero until something fills it. Its size is worked out from
// gfxp_rows at compile time, so a changed code size or a new row resizes it without an edit here.
uint8_t gfxp_code[gfxp_code_bytes(gfxp_rows)];

// Every blit samples its source on unit 0 (and the stencil on unit 1) at
// the coordinate the "constants" block makes of the fragment position.
constexpr uint32_t gfxp_external = 89;
// GFXP_ONE pastes its dim argument onto GFXP_COEF_, so T2D becomes GFXP_COEF_T2D, which these two
// macros then turn into the real enumerator. This lets the rows use the same T2D and T3D spelling
// as the shader names.
#define GFXP_COEF_T2D GFXP_COEF_2D
#define GFXP_COEF_T3D GFXP_COEF_3D
// The row of a shader with a single sampler, on unit 0. The count of 1 keeps the empty second slot
// from being read, and the final nullptr says that the shader takes no interpolated input.
#define GFXP_ONE(dim, name, sampler, kind)                                                                             \
    {                                                                                                                  \
        GFX_SHADER_##name, GFXP_COEF_##dim, 1, {{sampler, kind, 0}, {nullptr, 0, 0}}, nullptr                          \
    }

// The sampler kind depends on the source alone: 5, 35 and 36 for float, signed and unsigned 2D
// sources, and 6, 39 and 42 for the 3D ones. Stencil is read with the signed kinds. Unit 1 is used
// only by the two combined depth-stencil shaders; a stencil-only blit has its sampler on unit 0.
// The D24S8 shaders write both aspects yet declare just one sampler.
constexpr gfxp_interface_row gfxp_interfaces[] = {
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_T2D_INONE_ONONE, "sampler0", 5),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_T2D_INONE_OSINT, "sampler0", 5),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_T2D_INONE_OUINT, "sampler0", 5),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_T2D_ISINT_ONONE, "sampler0", 35),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_T2D_ISINT_OSINT, "sampler0", 35),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_T2D_ISINT_OUINT, "sampler0", 35),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_T2D_IUINT_ONONE, "sampler0", 36),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_T2D_IUINT_OSINT, "sampler0", 36),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_T2D_IUINT_OUINT, "sampler0", 36),
    GFXP_ONE(T3D, BLIT_IMAGE_COLOR_T3D_INONE_ONONE, "sampler0", 6),
    GFXP_ONE(T3D, BLIT_IMAGE_COLOR_T3D_INONE_OSINT, "sampler0", 6),
    GFXP_ONE(T3D, BLIT_IMAGE_COLOR_T3D_INONE_OUINT, "sampler0", 6),
    GFXP_ONE(T3D, BLIT_IMAGE_COLOR_T3D_ISINT_ONONE, "sampler0", 39),
    GFXP_ONE(T3D, BLIT_IMAGE_COLOR_T3D_ISINT_OSINT, "sampler0", 39),
    GFXP_ONE(T3D, BLIT_IMAGE_COLOR_T3D_ISINT_OUINT, "sampler0", 39),
    GFXP_ONE(T3D, BLIT_IMAGE_COLOR_T3D_IUINT_ONONE, "sampler0", 42),
    GFXP_ONE(T3D, BLIT_IMAGE_COLOR_T3D_IUINT_OSINT, "sampler0", 42),
    GFXP_ONE(T3D, BLIT_IMAGE_COLOR_T3D_IUINT_OUINT, "sampler0", 42),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_YUV_BT601FULL, "yuv_sampler0", gfxp_external),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_YUV_BT601NARROW, "yuv_sampler0", gfxp_external),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_YUV_BT709FULL, "yuv_sampler0", gfxp_external),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_YUV_BT709NARROW, "yuv_sampler0", gfxp_external),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_YUV_BT2020FULL, "yuv_sampler0", gfxp_external),
    GFXP_ONE(T2D, BLIT_IMAGE_COLOR_YUV_BT2020NARROW, "yuv_sampler0", gfxp_external),
    GFXP_ONE(T2D, BLIT_IMAGE_D24S8_T2D, "uniform_sampler", 5),
    GFXP_ONE(T3D, BLIT_IMAGE_D24S8_T3D, "uniform_sampler", 6),
    // The stencil sampler comes first.
    {GFX_SHADER_BLIT_IMAGE_DEPTH_STENCIL_T2D,
     GFXP_COEF_2D,
     2,
     {{"stencil_sampler", 35, 1}, {"depth_sampler", 5, 0}},
     nullptr},
    {GFX_SHADER_BLIT_IMAGE_DEPTH_STENCIL_T3D,
     GFXP_COEF_DEPTH_STENCIL_3D,
     2,
     {{"stencil_sampler", 39, 1}, {"depth_sampler", 6, 0}},
     nullptr},
    GFXP_ONE(T2D, BLIT_IMAGE_DEPTH_T2D, "depth_sampler", 5),
    GFXP_ONE(T3D, BLIT_IMAGE_DEPTH_T3D, "depth_sampler", 6),
    GFXP_ONE(T2D, BLIT_IMAGE_STENCIL_T2D, "stencil_sampler", 35),
    GFXP_ONE(T3D, BLIT_IMAGE_STENCIL_T3D, "stencil_sampler", 39),
};

#undef GFXP_ONE
#undef GFXP_COEF_T2D
#undef GFXP_COEF_T3D

} // namespace

// The row count comes from the array itself, so it cannot drift from the table. The family points
// at gfxp_code rather than holding a copy, so code written there is seen through the family.
const gfxp_fragment_family gfxp_blit_family = {gfxp_rows, gfxp_row_count(gfxp_rows), gfxp_code};
// The count here belongs to gfxp_interfaces alone and must not be used to walk gfxp_rows, even
// though both tables now have the same length.
const gfxp_interface_family gfxp_blit_interfaces = {gfxp_interfaces, gfxp_row_count(gfxp_interfaces)};
