// glEnable, glDisable and glIsEnabled of both API generations and the
// indexed variants: a capability is a bit of enable_bits (GL_BLEND and
// GL_FRAMEBUFFER_SRGB_EXT are per draw buffer in the blend block), and a
// switch that flips updates the back-end blocks.

#include "gles/api/vexa_gles1_caps.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// Switches and queries capabilities for both API generations. Each switch goes down a chain of
// setters that return true once they recognise the capability, and GL_INVALID_ENUM is raised only
// when the whole chain has declined. Most setters store the new bit in enable_bits first and call
// the back end only if the bit really changed, so redundant calls cost little. Queries take the
// opposite path: blend state first, then a table of bits per API, and for OpenGL ES 1.1 a few
// further sources.
struct glesp_cap_bit {
    GLenum cap;
    uint32_t bit;
};

// What glIsEnabled answers from enable_bits.
const glesp_cap_bit glesp_gles2_bits[] = {
    {GL_CULL_FACE, GLES_ENABLE_CULL_FACE},
    {GL_DEBUG_OUTPUT, GLES_ENABLE_DEBUG_OUTPUT},
    {GL_DEBUG_OUTPUT_SYNCHRONOUS, GLES_ENABLE_DEBUG_OUTPUT_SYNCHRONOUS},
    {GL_DEPTH_TEST, GLES_ENABLE_DEPTH_TEST},
    {GL_DITHER, GLES_ENABLE_DITHER},
    {GL_POLYGON_OFFSET_FILL, GLES_ENABLE_POLYGON_OFFSET_FILL},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, GLES_ENABLE_SAMPLE_ALPHA_TO_COVERAGE},
    {GL_SAMPLE_COVERAGE, GLES_ENABLE_SAMPLE_COVERAGE},
    {GL_SCISSOR_TEST, GLES_ENABLE_SCISSOR_TEST},
    {GL_STENCIL_TEST, GLES_ENABLE_STENCIL_TEST},
    {GL_PRIMITIVE_RESTART_FIXED_INDEX, GLES_ENABLE_PRIMITIVE_RESTART},
    {GL_RASTERIZER_DISCARD, GLES_ENABLE_RASTERIZER_DISCARD},
    {GL_SHADER_PIXEL_LOCAL_STORAGE_EXT, GLES_ENABLE_SHADER_PIXEL_LOCAL_STORAGE},
    {GL_FETCH_PER_SAMPLE_QOR, GLES_ENABLE_FETCH_PER_SAMPLE},
    {GL_SAMPLE_MASK, GLES_ENABLE_SAMPLE_MASK},
    {GL_BLEND_ADVANCED_COHERENT_KHR, GLES_ENABLE_BLEND_ADVANCED_COHERENT},
    {GL_SAMPLE_SHADING, GLES_ENABLE_SAMPLE_SHADING},
};

// GL_BLEND, GL_FRAMEBUFFER_SRGB_EXT and GL_COLOR_LOGIC_OP are absent because their state is not
// held in enable_bits; gles1_is_enabled asks for them separately. A capability given a new bit
// also needs a row here, or the query falls through to the later sources.
const glesp_cap_bit glesp_gles1_bits[] = {
    {GL_ALPHA_TEST, GLES_ENABLE_ALPHA_TEST},
    {GL_DITHER, GLES_ENABLE_DITHER},
    {GL_DEPTH_TEST, GLES_ENABLE_DEPTH_TEST},
    {GL_STENCIL_TEST, GLES_ENABLE_STENCIL_TEST},
    {GL_DEBUG_OUTPUT_SYNCHRONOUS, GLES_ENABLE_DEBUG_OUTPUT_SYNCHRONOUS},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, GLES_ENABLE_SAMPLE_ALPHA_TO_COVERAGE},
    {GL_SAMPLE_ALPHA_TO_ONE, GLES_ENABLE_SAMPLE_ALPHA_TO_ONE},
    {GL_SAMPLE_COVERAGE, GLES_ENABLE_SAMPLE_COVERAGE},
    {GL_SCISSOR_TEST, GLES_ENABLE_SCISSOR_TEST},
    {GL_POLYGON_OFFSET_FILL, GLES_ENABLE_POLYGON_OFFSET_FILL},
    {GL_DEBUG_OUTPUT, GLES_ENABLE_DEBUG_OUTPUT},
    {GL_MULTISAMPLE, GLES_ENABLE_MULTISAMPLE},
    {GL_CULL_FACE, GLES_ENABLE_CULL_FACE},
};

// OpenGL ES 1.1 switches these with glEnableClientState, yet glIsEnabled must answer for them too.
const GLenum glesp_gles1_client_arrays[] = {
    GL_VERTEX_ARRAY,     GL_NORMAL_ARRAY,           GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_POINT_SIZE_ARRAY_OES,
    GL_WEIGHT_ARRAY_OES, GL_MATRIX_INDEX_ARRAY_OES,
};

// Linear search with the table length deduced from the array type. The result points into the
// static table. A null result means different things to the callers: gles2_is_enabled raises an
// error, gles1_is_enabled goes on to its next source.
template <size_t N> const glesp_cap_bit *glesp_find(const glesp_cap_bit (&table)[N], GLenum cap)
{
    for (const glesp_cap_bit &entry : table) {
        if (entry.cap == cap)
            return &entry;
    }
    return nullptr;
}

// Sets or clears `bit`; true when it flipped.
bool glesp_flip(gles_context *ctx, uint32_t bit, bool on)
{
    // With enable_bits 0101 and bit 0010, switching on gives 0111 and returns true; switching on
    // again leaves 0111 and returns false, so the caller skips its back-end update.
    uint32_t before = ctx->enable_bits;
    ctx->enable_bits = on ? before | bit : before & ~bit;
    return before != ctx->enable_bits;
}

// Replaces only the bits under mask, so several summaries can share one word. Callers pass ~0u or
// 0 to fill or clear a whole field: word 0xF0F with mask 0x0F0 becomes 0xFFF for ~0u, and goes
// back to 0xF0F for 0.
void glesp_set_summary(uint32_t *word, uint32_t mask, uint32_t value)
{
    *word = (*word & ~mask) | (value & mask);
}

void glesp_depth_test_changed(gles_context *ctx, bool on)
{
    // Without a depth buffer the switch stays recorded in enable_bits, but neither the back-end
    // state nor the draw summaries change.
    if ((ctx->enable_bits & GLES_ENABLE_FB_HAS_DEPTH) == 0)
        return;
    gles_state_set_depth_test(ctx, on ? 1 : 0);
    // OpenGL ES writes no depth while the depth test is off, whatever the depth mask says. Turning
    // the test off therefore also turns back-end writes off, while GLES_ENABLE_DEPTH_WRITE keeps
    // the application's mask for when the test comes back on.
    bool write = on && (ctx->enable_bits & GLES_ENABLE_DEPTH_WRITE) != 0;
    gles_state_set_depth_write(ctx, write ? 1 : 0);
    glesp_set_summary(&ctx->draw_write_mask, GLES_SUMMARY_DEPTH, write ? ~0u : 0u);
    // A depth function that needs no stored value leaves the read summary clear even with the test
    // on.
    glesp_set_summary(&ctx->draw_read_mask, GLES_SUMMARY_DEPTH, on && gles_depth_func_reads(ctx) ? ~0u : 0u);
}

void glesp_stencil_test_changed(gles_context *ctx, bool on)
{
    if ((ctx->enable_bits & GLES_ENABLE_FB_HAS_STENCIL) == 0)
        return;
    gles_state_set_stencil_test(ctx, on ? 1 : 0);
    // Both stay 0 when the test goes off, which clears the two stencil fields below.
    uint32_t write = 0;
    uint32_t read = 0;
    if (on) {
        // Either face may write, so the summary is the union of both masks, cut to eight bits:
        // front 0x0F and back 0xF0 give 0xFF. The shift below then moves it to the stencil field
        // of the word.
        write = (ctx->stencil_write_mask_front | ctx->stencil_write_mask_back) & 0xFFu;
        read = gles_stencil_access_predicate(ctx) ? 0xFFu : 0u;
    }
    glesp_set_summary(&ctx->draw_write_mask, GLES_SUMMARY_STENCIL, write << GLES_SUMMARY_STENCIL_SHIFT);
    glesp_set_summary(&ctx->draw_read_mask, GLES_SUMMARY_STENCIL, read << GLES_SUMMARY_STENCIL_SHIFT);
}

// Shared by the two switches that affect per-sample shading. The current executable takes part as
// well, so the result cannot be derived from the flipped bit alone.
void glesp_update_sample_shading(gles_context *ctx)
{
    gles_state_update_sample_shading(ctx, gles_program_get_current_executable(ctx));
}

// The capabilities only OpenGL ES 2.0-3.2 has; false for any other cap.
bool glesp_set_gles2_capability(gles_context *ctx, GLenum cap, bool on)
{
    // True means that the capability belongs here, not that anything changed. A redundant switch
    // must return true too, or the caller would report a valid capability as GL_INVALID_ENUM.
    switch (cap) {
    case GL_SAMPLE_MASK:
        if (glesp_flip(ctx, GLES_ENABLE_SAMPLE_MASK, on))
            gles_state_update_sample_mask(ctx);
        return true;
    case GL_FETCH_PER_SAMPLE_QOR:
        if (glesp_flip(ctx, GLES_ENABLE_FETCH_PER_SAMPLE, on))
            glesp_update_sample_shading(ctx);
        return true;
    case GL_SAMPLE_SHADING:
        if (glesp_flip(ctx, GLES_ENABLE_SAMPLE_SHADING, on))
            glesp_update_sample_shading(ctx);
        return true;
    case GL_BLEND_ADVANCED_COHERENT_KHR:
        glesp_flip(ctx, GLES_ENABLE_BLEND_ADVANCED_COHERENT, on);
        return true;
    case GL_RASTERIZER_DISCARD:
        if (glesp_flip(ctx, GLES_ENABLE_RASTERIZER_DISCARD, on)) {
            // The discard state is kept twice, in draw_flags and in the back-end state, and both
            // must change together.
            glesp_set_summary(&ctx->draw_flags, GLES_DRAW_RASTERIZER_DISCARD, on ? ~0u : 0u);
            gles_state_set_rasterizer_discard(ctx, on ? 1 : 0);
        }
        return true;
    case GL_PRIMITIVE_RESTART_FIXED_INDEX:
        if (glesp_flip(ctx, GLES_ENABLE_PRIMITIVE_RESTART, on))
            gles_state_set_primitive_restart(ctx, on ? 1 : 0);
        return true;
    case GL_SHADER_PIXEL_LOCAL_STORAGE_EXT:
        // The framebuffer reports its own refusal; the bit follows success.
        if (gles_fb_set_pls_enabled(ctx, on ? 1 : 0))
            glesp_flip(ctx, GLES_ENABLE_SHADER_PIXEL_LOCAL_STORAGE, on);
        // True even after a refusal, so that no GL_INVALID_ENUM is added to the error the
        // framebuffer has reported.
        return true;
    default:
        return false;
    }
}

void glesp_gles2_switch(gles_context *ctx, GLenum cap, bool on)
{
    // The short circuit stops at the first setter that takes the capability. GL_ALPHA_TEST, for
    // instance, is known to neither and ends in the error.
    if (!glesp_set_gles2_capability(ctx, cap, on) && !gles_set_capability(ctx, cap, on ? 1 : 0))
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_CAP);
}

void glesp_gles1_switch(gles_context *ctx, GLenum cap, bool on)
{
    uint8_t enabled = on ? 1 : 0;
    if (!gles1_set_fixed_capability(ctx, cap, enabled) && !gles_set_capability(ctx, cap, enabled) &&
        !gles1_set_raster_capability(ctx, cap, enabled))
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_CAP);
}

// The checks of the indexed variants, cap first: true when they pass.
bool glesp_check_indexed(gles_context *ctx, GLenum cap, GLuint index)
{
    // The order decides which error is reported: GL_DITHER with an index out of range gives
    // GL_INVALID_ENUM, not GL_INVALID_VALUE. GL_FRAMEBUFFER_SRGB_EXT is refused too, although it
    // is stored per draw buffer.
    if (cap != GL_BLEND) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_CAP);
        return false;
    }
    if (index >= GLES_STATE_DRAW_BUFFERS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX);
        return false;
    }
    return true;
}

GLboolean glesp_bit(const gles_context *ctx, uint32_t bit)
{
    return (ctx->enable_bits & bit) != 0 ? GL_TRUE : GL_FALSE;
}

// GL_BLEND and GL_FRAMEBUFFER_SRGB_EXT of draw buffer 0; false for other caps.
bool glesp_is_blend_cap_enabled(gles_context *ctx, GLenum cap, GLboolean *out)
{
    // Buffer 0 answers for the non-indexed query: after glEnable(GL_BLEND) and
    // glDisablei(GL_BLEND, 1) the result is still GL_TRUE. *out is written only when the function
    // returns true.
    if (cap == GL_BLEND)
        *out = gles_is_blend_enabled(ctx, 0) != 0 ? GL_TRUE : GL_FALSE;
    else if (cap == GL_FRAMEBUFFER_SRGB_EXT)
        *out = gles_is_srgb_write_enabled(ctx, 0) != 0 ? GL_TRUE : GL_FALSE;
    else
        return false;
    return true;
}

} // namespace

// The capabilities common to both API generations. Returns false, with no error raised, for one it
// does not know, so that the caller can try another setter or report it.
bool gles_set_capability(gles_context *ctx, uint32_t cap, uint8_t enabled)
{
    bool on = enabled != 0;
    switch (cap) {
    case GL_BLEND:
        // Writes every draw buffer without a flip test, since no single bit could describe them
        // all. This overrides whatever glEnablei or glDisablei set for individual buffers.
        for (uint32_t buf = 0; buf < GLES_STATE_DRAW_BUFFERS; buf++)
            gles_state_set_blend_enable(ctx, buf, enabled);
        return true;
    case GL_FRAMEBUFFER_SRGB_EXT:
        for (uint32_t buf = 0; buf < GLES_STATE_DRAW_BUFFERS; buf++)
            gles_state_set_srgb_write(ctx, buf, enabled);
        return true;
    case GL_CULL_FACE:
        if (glesp_flip(ctx, GLES_ENABLE_CULL_FACE, on))
            gles_state_set_cull_enable(ctx, enabled);
        return true;
    case GL_DEBUG_OUTPUT:
        glesp_flip(ctx, GLES_ENABLE_DEBUG_OUTPUT, on);
        return true;
    case GL_DEBUG_OUTPUT_SYNCHRONOUS:
        glesp_flip(ctx, GLES_ENABLE_DEBUG_OUTPUT_SYNCHRONOUS, on);
        return true;
    case GL_DEPTH_TEST:
        // The bit is stored before the update runs, so the helper sees enable_bits with the new
        // value.
        if (glesp_flip(ctx, GLES_ENABLE_DEPTH_TEST, on))
            glesp_depth_test_changed(ctx, on);
        return true;
    case GL_DITHER:
        if (glesp_flip(ctx, GLES_ENABLE_DITHER, on))
            gles_state_set_dither(ctx, enabled);
        return true;
    case GL_POLYGON_OFFSET_FILL:
        if (glesp_flip(ctx, GLES_ENABLE_POLYGON_OFFSET_FILL, on))
            gles_state_set_polygon_offset_fill(ctx, enabled);
        return true;
    case GL_SAMPLE_ALPHA_TO_COVERAGE:
        if (glesp_flip(ctx, GLES_ENABLE_SAMPLE_ALPHA_TO_COVERAGE, on))
            gles_state_set_alpha_to_coverage(ctx, enabled);
        return true;
    case GL_SAMPLE_COVERAGE:
        // The same update serves GL_SAMPLE_MASK. It receives no on/off argument, so the flip has
        // to come first.
        if (glesp_flip(ctx, GLES_ENABLE_SAMPLE_COVERAGE, on))
            gles_state_update_sample_mask(ctx);
        return true;
    case GL_SCISSOR_TEST:
        if (glesp_flip(ctx, GLES_ENABLE_SCISSOR_TEST, on))
            gles_state_update_scissor(ctx);
        return true;
    case GL_STENCIL_TEST:
        if (glesp_flip(ctx, GLES_ENABLE_STENCIL_TEST, on))
            glesp_stencil_test_changed(ctx, on);
        return true;
    default:
        return false;
    }
}

bool gles1_set_raster_capability(gles_context *ctx, uint32_t cap, uint8_t enabled)
{
    bool on = enabled != 0;
    switch (cap) {
    // Has no bit in enable_bits, hence no flip test; gles1_is_enabled reads it back through
    // gles_is_logic_op_enabled.
    case GL_COLOR_LOGIC_OP:
        gles_state_set_logic_op_enable(ctx, enabled);
        return true;
    case GL_MULTISAMPLE:
        // The switch and the sample count go together: a multisampled
        // framebuffer bound while the switch was off left the count at 1.
        if (glesp_flip(ctx, GLES_ENABLE_MULTISAMPLE, on) && (ctx->enable_bits & GLES_ENABLE_FB_MULTISAMPLED) != 0)
            gles_state_update_multisample(ctx);
        return true;
    case GL_SAMPLE_ALPHA_TO_ONE:
        // Only recorded here; no back-end update follows the flip.
        glesp_flip(ctx, GLES_ENABLE_SAMPLE_ALPHA_TO_ONE, on);
        return true;
    case GL_ALPHA_TEST:
        if (glesp_flip(ctx, GLES_ENABLE_ALPHA_TEST, on))
            gles1_update_alpha_test_key(ctx);
        return true;
    default:
        return false;
    }
}

void gles2_enable(gles_context *ctx, GLenum cap)
{
    glesp_gles2_switch(ctx, cap, true);
}

void gles2_disable(gles_context *ctx, GLenum cap)
{
    glesp_gles2_switch(ctx, cap, false);
}

GLboolean gles2_is_enabled(gles_context *ctx, GLenum cap)
{
    // Left unset until the helper returns true, so it must not be read otherwise.
    GLboolean blend;
    if (glesp_is_blend_cap_enabled(ctx, cap, &blend))
        return blend;
    const glesp_cap_bit *entry = glesp_find(glesp_gles2_bits, cap);
    if (entry == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_CAP);
        return GL_FALSE;
    }
    return glesp_bit(ctx, entry->bit);
}

void gles_enablei(gles_context *ctx, GLenum target, GLuint index)
{
    if (glesp_check_indexed(ctx, target, index))
        gles_state_set_blend_enable(ctx, index, 1);
}

void gles_disablei(gles_context *ctx, GLenum target, GLuint index)
{
    if (glesp_check_indexed(ctx, target, index))
        gles_state_set_blend_enable(ctx, index, 0);
}

GLboolean gles_is_enabledi(gles_context *ctx, GLenum target, GLuint index)
{
    // The check has already raised the error; GL_FALSE is merely the return value that goes with
    // it.
    if (!glesp_check_indexed(ctx, target, index))
        return GL_FALSE;
    return gles_is_blend_enabled(ctx, index) != 0 ? GL_TRUE : GL_FALSE;
}

void gles1_enable(gles_context *ctx, GLenum cap)
{
    glesp_gles1_switch(ctx, cap, true);
}

void gles1_disable(gles_context *ctx, GLenum cap)
{
    glesp_gles1_switch(ctx, cap, false);
}

GLboolean gles1_is_enabled(gles_context *ctx, GLenum cap)
{
    GLboolean blend;
    if (glesp_is_blend_cap_enabled(ctx, cap, &blend))
        return blend;
    const glesp_cap_bit *entry = glesp_find(glesp_gles1_bits, cap);
    if (entry != nullptr)
        return glesp_bit(ctx, entry->bit);
    if (cap == GL_COLOR_LOGIC_OP)
        return gles_is_logic_op_enabled(ctx) != 0 ? GL_TRUE : GL_FALSE;
    for (GLenum array : glesp_gles1_client_arrays) {
        if (array == cap)
            return gles1_is_client_state_enabled(ctx, cap) != 0 ? GL_TRUE : GL_FALSE;
    }
    // Takes whatever the earlier sources did not claim. No error is raised in this function
    // itself, unlike in gles2_is_enabled.
    return gles1_is_fixed_capability_enabled(ctx, cap) ? GL_TRUE : GL_FALSE;
}
