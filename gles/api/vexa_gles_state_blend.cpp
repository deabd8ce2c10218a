// Blending, colour write masks, dither and the logic operation as stored for
// the back end, and the blend check a draw runs first.

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_format.h"

namespace {

// Indexed by code; codes above 4 are the advanced equations.
const GLenum glesp_equations[] = {
    GL_FUNC_ADD,       GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN,           GL_MAX,
    GL_MULTIPLY_KHR,   GL_SCREEN_KHR,    GL_OVERLAY_KHR,           GL_DARKEN_KHR,    GL_LIGHTEN_KHR,
    GL_COLORDODGE_KHR, GL_COLORBURN_KHR, GL_HARDLIGHT_KHR,         GL_SOFTLIGHT_KHR, GL_DIFFERENCE_KHR,
    GL_EXCLUSION_KHR,  GL_HSL_HUE_KHR,   GL_HSL_SATURATION_KHR,    GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR,
};
// Splits the table: searching only the first five entries hides the advanced equations, and a
// stored code of 5 or more identifies one. The standard equations must therefore stay in front.
const uint32_t glesp_standard_equations = 5;
const uint32_t glesp_equation_count = sizeof(glesp_equations) / sizeof(glesp_equations[0]);

// The position is the stored code, used by the setters to encode and by gles_get_blend_factor to
// decode. Reordering also breaks the three constants below, which name positions 10 to 14.
const GLenum glesp_factors[] = {
    GL_ZERO,
    GL_ONE,
    GL_SRC_COLOR,
    GL_ONE_MINUS_SRC_COLOR,
    GL_DST_COLOR,
    GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA,
    GL_ONE_MINUS_DST_ALPHA,
    GL_CONSTANT_COLOR,
    GL_ONE_MINUS_CONSTANT_COLOR,
    GL_CONSTANT_ALPHA,
    GL_ONE_MINUS_CONSTANT_ALPHA,
    GL_SRC_ALPHA_SATURATE,
};
const uint32_t glesp_factor_count = sizeof(glesp_factors) / sizeof(glesp_factors[0]);
const int glesp_factor_constant_first = 10;
const int glesp_factor_constant_last = 13;
const int glesp_factor_saturate = 14;

int glesp_lookup(const GLenum *table, uint32_t count, GLenum value)
{
    // Gives the index of the match, so GL_SRC_ALPHA in the factor table yields 6; a value outside
    // the first count entries yields -1.
    for (uint32_t i = 0; i < count; i++) {
        if (table[i] == value)
            return static_cast<int>(i);
    }
    return -1;
}

// The code of `mode`, or -1; advanced equations only on OpenGL ES 2.0-3.2.
int glesp_equation_code(gles_context *ctx, GLenum mode, bool advanced)
{
    // The limit does the rejecting: GL_MULTIPLY_KHR sits at index 5, so with a count of 5 it is
    // not found and the caller reports an invalid enum.
    uint32_t count = advanced && ctx->api_kind != GLES_API_GLES1 ? glesp_equation_count : glesp_standard_equations;
    return glesp_lookup(glesp_equations, count, mode);
}

bool glesp_is_constant_factor(int code)
{
    return code >= glesp_factor_constant_first && code <= glesp_factor_constant_last;
}

gles_blend_block *glesp_blend(gles_context *ctx)
{
    return &gles_state_get_blocks(ctx)->blend_block;
}

void glesp_store_target(gles_blend_block *b, uint8_t *field, uint8_t *packed, int code)
{
    // The code must already be known to be valid, because the cast would turn a -1 from a failed
    // lookup into 255.
    gles_state_store_u8(&b->header, GLES_STATE_CHANGE_BLEND, field, packed, static_cast<uint8_t>(code));
}

void glesp_store_equations(gles_context *ctx, uint32_t first, uint32_t last, int rgb, int alpha)
{
    gles_blend_block *b = glesp_blend(ctx);
    // Both ends are included: the calls for one buffer pass the same index twice, the others pass
    // 0 and the last draw buffer. Each field is compared on its own, so storing the current
    // equations again marks nothing.
    for (uint32_t i = first; i <= last; i++) {
        glesp_store_target(b, &b->targets[i].equation_rgb, &b->packed_targets[i].equation_rgb, rgb);
        glesp_store_target(b, &b->targets[i].equation_alpha, &b->packed_targets[i].equation_alpha, alpha);
    }
}

// codes: source RGB, destination RGB, source alpha, destination alpha.
void glesp_store_factors(gles_context *ctx, uint32_t first, uint32_t last, const int codes[4])
{
    gles_blend_block *b = glesp_blend(ctx);
    for (uint32_t i = first; i <= last; i++) {
        gles_blend_target *t = &b->targets[i];
        gles_packed_blend_target *p = &b->packed_targets[i];
        glesp_store_target(b, &t->src_rgb, &p->src_rgb, codes[0]);
        glesp_store_target(b, &t->dst_rgb, &p->dst_rgb, codes[1]);
        glesp_store_target(b, &t->src_alpha, &p->src_alpha, codes[2]);
        glesp_store_target(b, &t->dst_alpha, &p->dst_alpha, codes[3]);
    }
}

bool glesp_check_buffer(gles_context *ctx, GLuint buf)
{
    // Guards the array accesses and the 4-bit shifts that follow in the callers, which must stop
    // when this returns false.
    if (buf < GLES_STATE_DRAW_BUFFERS)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INVALID_BUFFER);
    return false;
}

// Checks the factors in order against the fifteen, then, when `gles1_rules`,
// the OpenGL ES 1.1 limits (no constant factor, no saturate as destination).
// `dst` marks the destination arguments.
bool glesp_factor_codes(gles_context *ctx, uint32_t n, const GLenum *factors, const bool *dst, const uint32_t *messages,
                        bool gles1_rules, int *codes)
{
    // All arguments pass this test before the OpenGL ES 1.1 limits are looked at. With a constant
    // source factor and an unknown destination factor on that API, the destination is the one
    // reported. On failure codes may be partly filled and must not be used.
    for (uint32_t i = 0; i < n; i++) {
        codes[i] = glesp_lookup(glesp_factors, glesp_factor_count, factors[i]);
        if (codes[i] < 0) {
            gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, messages[i]);
            return false;
        }
    }
    // The calls that name a buffer pass gles1_rules as false and so accept all fifteen factors.
    if (!gles1_rules || ctx->api_kind != GLES_API_GLES1)
        return true;
    for (uint32_t i = 0; i < n; i++) {
        // Saturate is legal as a source, so it is refused only where dst marks a destination
        // argument; constant factors are refused in either place.
        if (glesp_is_constant_factor(codes[i]) || (dst[i] && codes[i] == glesp_factor_saturate)) {
            gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, messages[i]);
            return false;
        }
    }
    return true;
}

bool glesp_func_codes(gles_context *ctx, GLenum src, GLenum dst, bool gles1_rules, int codes[4])
{
    const GLenum factors[2] = {src, dst};
    const bool is_dst[2] = {false, true};
    const uint32_t messages[2] = {GLES_MESSAGE_BAD_SFACTOR, GLES_MESSAGE_BAD_DFACTOR};
    int pair[2];
    if (!glesp_factor_codes(ctx, 2, factors, is_dst, messages, gles1_rules, pair))
        return false;
    // One pair serves colour and alpha: GL_SRC_ALPHA with GL_ONE_MINUS_SRC_ALPHA becomes 6, 7, 6,
    // 7. The caller's array is left untouched when the check fails.
    codes[0] = codes[2] = pair[0];
    codes[1] = codes[3] = pair[1];
    return true;
}

bool glesp_func_separate_codes(gles_context *ctx, GLenum src_rgb, GLenum dst_rgb, GLenum src_alpha, GLenum dst_alpha,
                               bool gles1_rules, int codes[4])
{
    const GLenum factors[4] = {src_rgb, dst_rgb, src_alpha, dst_alpha};
    const bool is_dst[4] = {false, true, false, true};
    const uint32_t messages[4] = {GLES_MESSAGE_BAD_SRC_RGB, GLES_MESSAGE_BAD_DST_RGB, GLES_MESSAGE_BAD_SRC_ALPHA,
                                  GLES_MESSAGE_BAD_DST_ALPHA};
    // The arrays run in the order that glesp_store_factors expects, so the codes can go straight
    // into the caller's array.
    return glesp_factor_codes(ctx, 4, factors, is_dst, messages, gles1_rules, codes);
}

bool glesp_separate_equation_codes(gles_context *ctx, GLenum mode_rgb, GLenum mode_alpha, int *rgb, int *alpha)
{
    *rgb = glesp_equation_code(ctx, mode_rgb, false);
    // RGB is settled first, so when both modes are bad only the RGB message is reported. Both
    // lookups pass false for advanced, which makes an advanced equation an error in the separate
    // calls on every API.
    if (*rgb < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE_RGB);
        return false;
    }
    *alpha = glesp_equation_code(ctx, mode_alpha, false);
    if (*alpha < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE_ALPHA);
        return false;
    }
    return true;
}

uint32_t glesp_nibble(GLboolean r, GLboolean g, GLboolean b, GLboolean a)
{
    // Red is bit 0 and alpha bit 3, and any non-zero GLboolean counts as set: red and alpha alone
    // give 1 + 8 = 9.
    return (r != 0 ? 1u : 0u) | (g != 0 ? 2u : 0u) | (b != 0 ? 4u : 0u) | (a != 0 ? 8u : 0u);
}

// Replaces one buffer's four bits and keeps the rest, including the stencil and depth fields
// higher up. Buffer 2 with nibble 9 turns 0xFFFF into 0xF9FF. The nibble must not exceed 0xF, or
// it would spill into the next buffer.
void glesp_set_nibble(uint32_t *word, uint32_t buf, uint32_t nibble)
{
    *word = (*word & ~(0xFu << (4 * buf))) | (nibble << (4 * buf));
}

} // namespace

void gles_blend_equation(gles_context *ctx, GLenum mode)
{
    // The one mode goes to RGB and alpha alike. The indexed form below does the same, and these
    // two calls are the ones that accept advanced equations.
    int code = glesp_equation_code(ctx, mode, true);
    if (code < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
        return;
    }
    glesp_store_equations(ctx, 0, GLES_STATE_DRAW_BUFFERS - 1, code, code);
}

void gles_blend_equationi(gles_context *ctx, GLuint buf, GLenum mode)
{
    // The buffer is checked before the mode, so with both wrong the error is the invalid value.
    if (!glesp_check_buffer(ctx, buf))
        return;
    int code = glesp_equation_code(ctx, mode, true);
    if (code < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
        return;
    }
    glesp_store_equations(ctx, buf, buf, code, code);
}

void gles_blend_equation_separate(gles_context *ctx, GLenum modeRGB, GLenum modeAlpha)
{
    int rgb, alpha;
    if (glesp_separate_equation_codes(ctx, modeRGB, modeAlpha, &rgb, &alpha))
        glesp_store_equations(ctx, 0, GLES_STATE_DRAW_BUFFERS - 1, rgb, alpha);
}

void gles_blend_equation_separatei(gles_context *ctx, GLuint buf, GLenum modeRGB, GLenum modeAlpha)
{
    int rgb, alpha;
    // The short circuit keeps a bad buffer from also raising an enum error, and the codes are read
    // only when both checks have passed.
    if (glesp_check_buffer(ctx, buf) && glesp_separate_equation_codes(ctx, modeRGB, modeAlpha, &rgb, &alpha))
        glesp_store_equations(ctx, buf, buf, rgb, alpha);
}

void gles_blend_func(gles_context *ctx, GLenum sfactor, GLenum dfactor)
{
    int codes[4];
    if (glesp_func_codes(ctx, sfactor, dfactor, true, codes))
        glesp_store_factors(ctx, 0, GLES_STATE_DRAW_BUFFERS - 1, codes);
}

void gles_blend_funci(gles_context *ctx, GLuint buf, GLenum src, GLenum dst)
{
    int codes[4];
    // Here the factors come before the buffer, the reverse of the indexed equation calls: with
    // both wrong, the invalid enum is reported.
    if (glesp_func_codes(ctx, src, dst, false, codes) && glesp_check_buffer(ctx, buf))
        glesp_store_factors(ctx, buf, buf, codes);
}

void gles_blend_func_separate(gles_context *ctx, GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha,
                              GLenum dfactorAlpha)
{
    int codes[4];
    if (glesp_func_separate_codes(ctx, sfactorRGB, dfactorRGB, sfactorAlpha, dfactorAlpha, true, codes))
        glesp_store_factors(ctx, 0, GLES_STATE_DRAW_BUFFERS - 1, codes);
}

void gles_blend_func_separatei(gles_context *ctx, GLuint buf, GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha,
                               GLenum dstAlpha)
{
    int codes[4];
    // Same order as gles_blend_funci: factors first, then the buffer, and nothing is stored unless
    // both pass.
    if (glesp_func_separate_codes(ctx, srcRGB, dstRGB, srcAlpha, dstAlpha, false, codes) &&
        glesp_check_buffer(ctx, buf))
        glesp_store_factors(ctx, buf, buf, codes);
}

void gles_blend_color(gles_context *ctx, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    gles_blend_block *b = glesp_blend(ctx);
    const float color[4] = {red, green, blue, alpha};
    bool differs = false;
    for (uint32_t i = 0; i < 4; i++)
        differs = differs || !(color[i] == b->blend_color[i]); // a NaN always differs
    if (!differs)
        return;
    // The components are stored as given, without clamping, and all four are written even if one
    // differs, followed by a single mark.
    for (uint32_t i = 0; i < 4; i++) {
        b->blend_color[i] = color[i];
        b->packed_blend_color[i] = color[i];
    }
    gles_state_mark(&b->header, GLES_STATE_CHANGE_BLEND);
}

void gles_blend_barrier(gles_context *ctx)
{
    // Blending is coherent on this GPU: there is nothing to wait for.
    (void)ctx;
}

void gles_color_mask(gles_context *ctx, GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha)
{
    uint32_t nibble = glesp_nibble(red, green, blue, alpha);
    // Multiplying by 0x1111 copies the nibble into all four buffer positions: 0x9 becomes 0x9999.
    uint32_t repeated = nibble * 0x1111u;
    // The summary words keep the mask as requested, while the call at the end stores one reduced
    // to what the attachments can take. gles_get_color_mask reads the summary word, so a query
    // returns what the application set.
    ctx->draw_write_mask = (ctx->draw_write_mask & ~GLES_SUMMARY_COLOR) | repeated;
    ctx->mask_state = (ctx->mask_state & ~GLES_SUMMARY_COLOR) | repeated;
    gles_state_set_color_write_masks(ctx, nibble);
}

void gles_color_maski(gles_context *ctx, GLuint index, GLboolean r, GLboolean g, GLboolean b, GLboolean a)
{
    // Must come before the summary words are touched, since a larger index would shift the nibble
    // into the stencil and depth bits.
    if (!glesp_check_buffer(ctx, index))
        return;
    uint32_t nibble = glesp_nibble(r, g, b, a);
    glesp_set_nibble(&ctx->draw_write_mask, index, nibble);
    glesp_set_nibble(&ctx->mask_state, index, nibble);
    gles_state_set_color_write_mask_i(ctx, nibble, index);
}

void gles_state_set_color_write_mask_i(gles_context *ctx, uint32_t nibble, uint32_t buf)
{
    // A channel the attachment's format lacks is not written.
    const gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    // Cutting to four bits here also removes the higher buffers' nibbles that the shift below
    // leaves in place. A request of 0xF against a writable nibble of 0x7 gives 0x7; with no
    // framebuffer bound the request is stored whole.
    uint32_t effective = nibble & 0xFu;
    if (fb != nullptr)
        effective &= fb->writable_nibbles >> (4 * buf);
    gles_blend_block *b = glesp_blend(ctx);
    glesp_store_target(b, &b->targets[buf].color_mask, &b->packed_targets[buf].color_mask, static_cast<int>(effective));
}

void gles_state_set_color_write_masks(gles_context *ctx, uint32_t nibble)
{
    for (uint32_t buf = 0; buf < GLES_STATE_DRAW_BUFFERS; buf++)
        gles_state_set_color_write_mask_i(ctx, nibble, buf);
}

static void glesp_store_flag(const gles_state_block_header *header, uint8_t *field, uint8_t *packed_flags,
                             uint32_t flag, uint8_t enabled)
{
    gles_state_store_flag(header, GLES_STATE_CHANGE_BLEND, field, packed_flags, static_cast<uint8_t>(flag), enabled);
}

void gles_state_set_blend_enable(gles_context *ctx, uint32_t buf, uint8_t enabled)
{
    gles_blend_block *b = glesp_blend(ctx);
    // Blend enable and sRGB write share this target's packed flags byte; each store changes its
    // own bit and leaves the other.
    glesp_store_flag(&b->header, &b->targets[buf].blend_enable, &b->packed_targets[buf].flags, GLES_PACKED_TARGET_BLEND,
                     enabled);
}

void gles_state_set_srgb_write(gles_context *ctx, uint32_t buf, uint8_t enabled)
{
    gles_blend_block *b = glesp_blend(ctx);
    glesp_store_flag(&b->header, &b->targets[buf].srgb_write, &b->packed_targets[buf].flags, GLES_PACKED_TARGET_SRGB,
                     enabled);
}

void gles_state_set_dither(gles_context *ctx, uint8_t enabled)
{
    gles_blend_block *b = glesp_blend(ctx);
    glesp_store_flag(&b->header, &b->dither, &b->packed_flags, GLES_PACKED_BLEND_DITHER, enabled);
    // The summary bit is brought into line even when the block already holds this value and the
    // store above did nothing.
    if (enabled != 0)
        ctx->mask_state |= GLES_SUMMARY_DITHER;
    else
        ctx->mask_state &= ~GLES_SUMMARY_DITHER;
}

void gles_state_set_logic_op_enable(gles_context *ctx, uint8_t enabled)
{
    gles_blend_block *b = glesp_blend(ctx);
    glesp_store_flag(&b->header, &b->logic_op_enable, &b->packed_flags, GLES_PACKED_BLEND_LOGIC_OP, enabled);
}

void gles_state_set_logic_op(gles_context *ctx, uint32_t opcode)
{
    gles_blend_block *b = glesp_blend(ctx);
    // Stored as the distance from GL_CLEAR, so GL_COPY (0x1503) becomes 3. The opcode must already
    // be one of the sixteen logic operations, as no range is checked here.
    glesp_store_target(b, &b->logic_op, &b->packed_logic_op, static_cast<int>(opcode - GL_CLEAR));
}

void gles_blend_state_init(gles_context *ctx)
{
    ctx->draw_write_mask |= GLES_SUMMARY_COLOR;
    ctx->mask_state |= GLES_SUMMARY_COLOR;
    // Goes through the ordinary setters, as do the equation and factors below, so the packed
    // copies and change bits follow the same rules as later calls. The context's frame state must
    // therefore exist before this runs.
    gles_state_set_color_write_masks(ctx, 0xF);
    gles_blend_equation(ctx, GL_FUNC_ADD);
    gles_blend_func(ctx, GL_ONE, GL_ZERO);
    // GL_DITHER on, as its capability would store it.
    ctx->enable_bits |= GLES_ENABLE_DITHER;
    gles_state_set_dither(ctx, 1);
    // Assigns the whole word and so clears the depth and stencil read bits as well;
    // gles_state_init runs this before the depth and stencil defaults for that order to hold.
    ctx->draw_read_mask = 0xFFFFu;
}

// Getters: buffers beyond the block read as zero.
static const gles_blend_target *glesp_target(gles_context *ctx, uint32_t buf)
{
    static const gles_blend_target none = {};
    // Zero is itself a valid code, so a buffer past the end reports GL_FUNC_ADD and GL_ZERO, with
    // blending off, and not an error value.
    return buf < GLES_STATE_BLEND_TARGETS ? &glesp_blend(ctx)->targets[buf] : &none;
}

uint8_t gles_is_blend_enabled(gles_context *ctx, uint32_t buf)
{
    return glesp_target(ctx, buf)->blend_enable;
}

uint8_t gles_is_srgb_write_enabled(gles_context *ctx, uint32_t buf)
{
    return glesp_target(ctx, buf)->srgb_write;
}

uint32_t gles_get_blend_equation(gles_context *ctx, uint32_t buf, uint32_t rgb)
{
    const gles_blend_target *t = glesp_target(ctx, buf);
    uint32_t code = rgb != 0 ? t->equation_rgb : t->equation_alpha;
    // A code outside the table gives 0 instead of reading past its end.
    return code < glesp_equation_count ? glesp_equations[code] : 0;
}

bool gles_blend_equation_is_advanced(gles_context *ctx, uint32_t buf, uint32_t rgb)
{
    const gles_blend_target *t = glesp_target(ctx, buf);
    return (rgb != 0 ? t->equation_rgb : t->equation_alpha) >= glesp_standard_equations;
}

uint32_t gles_get_blend_factor(gles_context *ctx, uint32_t buf, uint32_t which)
{
    const gles_blend_target *t = glesp_target(ctx, buf);
    const uint8_t codes[4] = {t->src_rgb, t->dst_rgb, t->src_alpha, t->dst_alpha};
    // The index is tested first because it selects from a four-entry array.
    if (which > 3 || codes[which] >= glesp_factor_count)
        return 0;
    return glesp_factors[codes[which]];
}

const float *gles_get_blend_color(gles_context *ctx)
{
    // Points into the block itself, so a later gles_blend_color shows through it; copy the four
    // floats to keep them.
    return glesp_blend(ctx)->blend_color;
}

uint32_t gles_get_color_mask(gles_context *ctx, uint32_t buf)
{
    // The requested mask, before the attachment format narrows it: with 0xF9FF in the low word,
    // buffer 2 reads as 9.
    return buf < GLES_STATE_DRAW_BUFFERS ? (ctx->draw_write_mask >> (4 * buf)) & 0xFu : 0u;
}

uint8_t gles_is_logic_op_enabled(gles_context *ctx)
{
    return glesp_blend(ctx)->logic_op_enable;
}

uint32_t gles_get_logic_op(gles_context *ctx)
{
    return GL_CLEAR + glesp_blend(ctx)->logic_op;
}

bool gles_validate_blend_for_draw(gles_context *ctx, const gles_framebuffer *fb)
{
    // With no framebuffer there are no attachments to conflict with, so the draw passes this
    // check.
    if (fb == nullptr)
        return true;
    const gles_blend_target *targets = glesp_blend(ctx)->targets;
    // Colour buffer n is bit 2 + n in both masks, so m holds the buffers that are drawn to and
    // cannot blend. For example, a draw mask of 0xC means buffers 0 and 1; an advanced equation on
    // buffer 0 then fails, since 0xC & ~0x7 leaves 0x8.
    uint32_t m = fb->draw_buffer_mask & fb->non_blendable_mask;
    bool fails = false;
    if (targets[0].blend_enable != 0) {
        // An advanced equation on buffer 0 allows no other attachment.
        fails = (targets[0].equation_rgb >= glesp_standard_equations && (fb->draw_buffer_mask & ~0x7u) != 0) ||
                (m & (1u << 2)) != 0;
    }
    // Testing fails in the loop condition stops at the first conflict; without it a later buffer
    // would overwrite the result with false.
    for (uint32_t buf = 1; buf < GLES_STATE_DRAW_BUFFERS && !fails; buf++)
        fails = (m & (1u << (2 + buf))) != 0 && targets[buf].blend_enable != 0;
    if (fails) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_NOT_BLENDABLE);
        return false;
    }
    // Looks at buffer 0 only: a YUV attachment there needs all four channels enabled, so a mask of
    // 0x7 rejects the draw even with blending off. It is reached only after the blend check
    // passes, so one draw reports at most one of the two errors.
    if ((ctx->draw_write_mask & 0xFu) != 0xFu && gles_format_is_yuv(fb->points[0].format)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_YUV_COLOR_MASK);
        return false;
    }
    return true;
}
