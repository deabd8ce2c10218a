// Render state, blend and viewport descriptors.

#include <string.h>

#include "gfx/submit/vexa_gfx_desc.h"

namespace {

// Packs stencil, depth-bias, blend and viewport state, storing floats by their bit patterns. Blend
// and viewport descriptors start from a call that zeroes them and fills in defaults; later calls
// overwrite single fields and leave the others alone. An initialiser run after such a call would
// therefore undo it.
uint32_t gfxp_float_bits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

// Reference 1, compare mask 0xff, function 7 and zero operations give 0x7ff01. The reference is
// not masked here and must fit its eight bits.
uint32_t gfx_stencil_word(const gfx_stencil_face *face)
{
    return face->reference | static_cast<uint32_t>(face->compare_mask) << 8 | (face->compare_func & 7u) << 16 |
           (face->fail_op & 7u) << 19 | (face->depth_fail_op & 7u) << 22 | (face->pass_op & 7u) << 25;
}

void gfx_render_state_set_depth_bias(uint8_t desc[GFX_RENDER_STATE_SIZE], float constant, float slope, float clamp)
{
    gfx_desc_set(desc, GFX_RS_DEPTH_BIAS_CONSTANT, gfxp_float_bits(constant));
    gfx_desc_set(desc, GFX_RS_DEPTH_BIAS_SLOPE, gfxp_float_bits(slope));
    gfx_desc_set(desc, GFX_RS_DEPTH_BIAS_CLAMP, gfxp_float_bits(clamp));
}

// Starts as an opaque replace with all four channels written; the component count is stored less
// one.
void gfx_blend_desc_template(uint8_t desc[GFX_BLEND_DESC_SIZE])
{
    memset(desc, 0, GFX_BLEND_DESC_SIZE);
    gfx_desc_set(desc, GFX_BLEND_ENABLE, 1);
    gfx_desc_set(desc, GFX_BLEND_COLOUR_EQUATION, GFX_BLEND_EQUATION_REPLACE);
    gfx_desc_set(desc, GFX_BLEND_ALPHA_EQUATION, GFX_BLEND_EQUATION_REPLACE);
    gfx_desc_set(desc, GFX_BLEND_WRITE_MASK, 0xf);
    gfx_desc_set(desc, GFX_BLEND_MODE, GFX_BLEND_MODE_OPAQUE);
    gfx_desc_set(desc, GFX_BLEND_COMPONENTS, 4 - 1);
}

// Run this after the template, which would reset the mode. The code address loses its low four
// bits, so it must be 16-byte aligned: 0x20040 is stored as 0x2004.
void gfx_blend_desc_set_shader(uint8_t desc[GFX_BLEND_DESC_SIZE], uint64_t shader_word, uint64_t code_address)
{
    gfx_desc_set(desc, GFX_BLEND_MODE, GFX_BLEND_MODE_SHADER);
    gfx_desc_set(desc, GFX_BLEND_SHADER_WORD, shader_word);
    gfx_desc_set(desc, GFX_BLEND_SHADER_ADDRESS, code_address >> 4);
}

// Infinite bounds leave the scissor as the only limit in x and y. Scissor values must fit 16 bits.
void gfx_viewport_desc_init(uint8_t desc[GFX_VIEWPORT_DESC_SIZE], const uint32_t scissor[4])
{
    memset(desc, 0, GFX_VIEWPORT_DESC_SIZE);
    const float unbounded[4] = {-__builtin_inff(), -__builtin_inff(), __builtin_inff(), __builtin_inff()};
    gfx_viewport_desc_set_bounds(desc, unbounded, 0.0f, 1.0f);
    const uint16_t rect[4] = {static_cast<uint16_t>(scissor[0]), static_cast<uint16_t>(scissor[1]),
                              static_cast<uint16_t>(scissor[2]), static_cast<uint16_t>(scissor[3])};
    // With `pending` false the pending copy keeps the zeros of the memset.
    gfx_viewport_desc_set_scissor(desc, rect, false);
}

// Four xy floats fill bytes 0 to 15, the depth range bytes 16 to 23; the scissor is not touched.
void gfx_viewport_desc_set_bounds(uint8_t desc[GFX_VIEWPORT_DESC_SIZE], const float xy[4], float min_depth,
                                  float max_depth)
{
    for (uint32_t i = 0; i < 4; i++)
        gfx_desc_set(desc, {static_cast<uint16_t>(4 * i), 0, 32}, gfxp_float_bits(xy[i]));
    gfx_desc_set(desc, {16, 0, 32}, gfxp_float_bits(min_depth));
    gfx_desc_set(desc, {20, 0, 32}, gfxp_float_bits(max_depth));
}

// A call without `pending` leaves an earlier pending rectangle in place.
void gfx_viewport_desc_set_scissor(uint8_t desc[GFX_VIEWPORT_DESC_SIZE], const uint16_t rect[4], bool pending)
{
    for (uint32_t i = 0; i < 4; i++) {
        gfx_desc_set(desc, {static_cast<uint16_t>(GFX_VIEWPORT_SCISSOR_MIN_X.byte + 2 * i), 0, 16}, rect[i]);
        if (pending)
            gfx_desc_set(desc, {static_cast<uint16_t>(GFX_VIEWPORT_PENDING_SCISSOR + 2 * i), 0, 16}, rect[i]);
    }
}
