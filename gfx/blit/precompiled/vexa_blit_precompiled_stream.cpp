// Render-pass and command-stream compute shaders: the begin-subpass job,
// secondary execution, indirect dispatch and the compute pilots, each a
// single invocation that prepares or patches work in the job chain.

#include "gfx/blit/precompiled/vexa_blit_precompiled.h"

namespace {

constexpr gfxp_compute_row gfxp_rows[] = {
    // shader, workgroup, local, tls, registers, rmu, preload, flags, sets, code, data
    {GFXP_SHADER(BEGIN_SUBPASS_DEFAULT), {1, 1, 1}, 0, 0, 32, 3, 0, 0x40000, 1, 320, GFXP_NO_DATA_SECTION},
    {GFXP_SHADER(COMPUTE_PILOTS_DEFAULT), {1, 1, 1}, 0, 0, 32, 3, 0x40, 0, 0, 160, GFXP_NO_DATA_SECTION},
    {GFXP_SHADER(DISPATCH_INDIRECT_DEFAULT), {1, 1, 1}, 0, 0, 64, 7, 0x40, 0x40000, 1, 5680, GFXP_NO_DATA_SECTION},
    {GFXP_SHADER(EXECUTE_SECONDARY_DEFAULT), {1, 1, 1}, 0, 0, 64, 8, 0, 0x40000, 1, 1088, GFXP_NO_DATA_SECTION},
};

uint8_t gfxp_code[gfxp_code_bytes(gfxp_rows)];

} // namespace

const gfxp_compute_family gfxp_stream_family = {gfxp_rows, gfxp_row_count(gfxp_rows), gfxp_code};
