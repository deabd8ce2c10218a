// Tile readback shaders: the single-sampled contents of an attachment
// loaded back into the tile buffer, as colour of each integer class, as
// depth, stencil or both.

#include "gfx/blit/precompiled/vexa_blit_precompiled.h"

namespace {

constexpr gfxp_fragment_row gfxp_rows[] = {
    // shader, render target, preload, flags, rmu, PDSC, alpha from, code
    {GFXP_SHADER(READBACK_1X_UNRESOLVED_COLOR_MRT1_ONONE), GFXP_RT_FLOAT, 0x2080, 0xb10400, 0,
     GFXP_PDSC(0x4002, 0, 192), "sampler0", 128},
    {GFXP_SHADER(READBACK_1X_UNRESOLVED_COLOR_MRT1_OSINT), GFXP_RT_SINT, 0x2080, 0xb10400, 0, GFXP_PDSC(0x801, 0, 0),
     nullptr, 160},
    {GFXP_SHADER(READBACK_1X_UNRESOLVED_COLOR_MRT1_OUINT), GFXP_RT_UINT, 0x2080, 0xb10400, 0, GFXP_PDSC(0x801, 0, 0),
     nullptr, 160},
    {GFXP_SHADER(READBACK_1X_UNRESOLVED_DEPTH), GFXP_RT_NONE, 0x880, 0xb00008, 0, GFXP_NO_PDSC, nullptr, 176},
    {GFXP_SHADER(READBACK_1X_UNRESOLVED_DEPTH_D24), GFXP_RT_NONE, 0x880, 0xb00008, 0, GFXP_NO_PDSC, nullptr, 176},
    {GFXP_SHADER(READBACK_1X_UNRESOLVED_DEPTH_STENCIL), GFXP_RT_NONE, 0x2080, 0xb10028, 0, GFXP_PDSC(0x801, 0, 0),
     nullptr, 176},
    {GFXP_SHADER(READBACK_1X_UNRESOLVED_DEPTH_STENCIL_D24), GFXP_RT_NONE, 0x80, 0xb10028, 0, GFXP_PDSC(0x4002, 0, 64),
     nullptr, 192},
    {GFXP_SHADER(READBACK_1X_UNRESOLVED_STENCIL), GFXP_RT_NONE, 0x2080, 0xb10020, 0, GFXP_PDSC(0x801, 0, 0), nullptr,
     160},
};

uint8_t gfxp_code[gfxp_code_bytes(gfxp_rows)];

// Samplers in symbol order, each with its kind and unit, and the input.
constexpr gfxp_interface_row gfxp_interfaces[] = {
    {GFX_SHADER_READBACK_1X_UNRESOLVED_COLOR_MRT1_ONONE,
     GFXP_COEF_NONE,
     1,
     {{"sampler0", 5, 0}, {nullptr, 0, 0}},
     "tex_coord"},
    {GFX_SHADER_READBACK_1X_UNRESOLVED_COLOR_MRT1_OSINT,
     GFXP_COEF_NONE,
     1,
     {{"sampler0", 35, 0}, {nullptr, 0, 0}},
     "tex_coord"},
    {GFX_SHADER_READBACK_1X_UNRESOLVED_COLOR_MRT1_OUINT,
     GFXP_COEF_NONE,
     1,
     {{"sampler0", 36, 0}, {nullptr, 0, 0}},
     "tex_coord"},
    // The depth-only readbacks read at the fragment position.
    {GFX_SHADER_READBACK_1X_UNRESOLVED_DEPTH, GFXP_COEF_NONE, 1, {{"uniform_sampler", 5, 0}, {nullptr, 0, 0}}, nullptr},
    {GFX_SHADER_READBACK_1X_UNRESOLVED_DEPTH_D24,
     GFXP_COEF_NONE,
     1,
     {{"uniform_sampler", 5, 0}, {nullptr, 0, 0}},
     nullptr},
    {GFX_SHADER_READBACK_1X_UNRESOLVED_DEPTH_STENCIL,
     GFXP_COEF_NONE,
     2,
     {{"stencil_sampler", 35, 1}, {"depth_sampler", 5, 0}},
     "texcoord"},
    {GFX_SHADER_READBACK_1X_UNRESOLVED_DEPTH_STENCIL_D24,
     GFXP_COEF_NONE,
     1,
     {{"uniform_sampler", 5, 0}, {nullptr, 0, 0}},
     "texcoord"},
    {GFX_SHADER_READBACK_1X_UNRESOLVED_STENCIL,
     GFXP_COEF_NONE,
     1,
     {{"uniform_sampler", 35, 0}, {nullptr, 0, 0}},
     "texcoord"},
};

} // namespace

const gfxp_fragment_family gfxp_readback_family = {gfxp_rows, gfxp_row_count(gfxp_rows), gfxp_code};
const gfxp_interface_family gfxp_readback_interfaces = {gfxp_interfaces, gfxp_row_count(gfxp_interfaces)};
