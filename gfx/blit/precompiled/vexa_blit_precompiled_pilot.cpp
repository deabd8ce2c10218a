// Pilot and state fragment shaders: the fragment pilot trampoline, the
// checksum pilots, the write-back shader and the depth modifier. None
// writes a colour target.

#include "gfx/blit/precompiled/vexa_blit_precompiled.h"

namespace {

constexpr gfxp_fragment_row gfxp_rows[] = {
    // shader, render target, preload, flags, rmu, PDSC, alpha from, code
    {GFXP_SHADER(CRC_FLAGS_PILOT_DEFAULT), GFXP_RT_NONE, 0x80, 0x940000, 0, GFXP_NO_PDSC, nullptr, 480},
    {GFXP_SHADER(CRC_FLAGS_PILOT_DISABLECRCREAD), GFXP_RT_NONE, 0x80, 0x940000, 0, GFXP_NO_PDSC, nullptr, 336},
    {GFXP_SHADER(DWB_SHADER_DEFAULT), GFXP_RT_NONE, 0x80, 0x800000, 0, GFXP_PDSC(0, 0, 192), nullptr, 144},
    {GFXP_SHADER(FRAGMENT_PILOTS_DEFAULT), GFXP_RT_NONE, 0x8c0, 0x900000, 1, GFXP_NO_PDSC, nullptr, 192},
    {GFXP_SHADER(MODIFY_DEPTH_DEFAULT), GFXP_RT_NONE, 0x80, 0x900008, 0, GFXP_PDSC(0, 0, 64), nullptr, 144},
};

uint8_t gfxp_code[gfxp_code_bytes(gfxp_rows)];

} // namespace

const gfxp_fragment_family gfxp_pilot_family = {gfxp_rows, gfxp_row_count(gfxp_rows), gfxp_code};
