// The render-state model: the context's render-state fields at start-up, the
// change protocol shared by every block, and what follows a change of the
// draw framebuffer.

#include "gles/api/vexa_gles_state.h"

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_modules.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

gles_state_blocks *gles_state_get_blocks(gles_context *ctx)
{
    // The address follows ctx->frame_state, so a pointer kept across a change of frame_state would
    // still name the old blocks.
    return &ctx->frame_state->blocks;
}

void gles_state_mark(const gles_state_block_header *header, uint32_t bit)
{
    // The mask holds 16 bits, so a change bit above 1 << 15 would vanish in the cast.
    if (header->change_mask != nullptr)
        *header->change_mask = static_cast<uint16_t>(*header->change_mask | bit);
}

void gles_state_store_u8(const gles_state_block_header *header, uint32_t bit, uint8_t *field, uint8_t *packed,
                         uint8_t value)
{
    if (*field == value)
        return;
    *field = value;
    *packed = value;
    gles_state_mark(header, bit);
}

void gles_state_store_u32(const gles_state_block_header *header, uint32_t bit, uint32_t *field, uint8_t *packed,
                          uint32_t value)
{
    // All 32 bits are compared although the packed copy keeps eight: going from 0x1FF to 0xFF
    // leaves the packed byte at 0xFF but still marks the block.
    if (*field == value)
        return;
    *field = value;
    *packed = static_cast<uint8_t>(value);
    gles_state_mark(header, bit);
}

static void glesp_set_flag(uint8_t *field, uint8_t *packed_flags, uint8_t flag, uint8_t value)
{
    *field = value;
    *packed_flags = static_cast<uint8_t>(value != 0 ? (*packed_flags | flag) : (*packed_flags & ~flag));
}

void gles_state_store_flag(const gles_state_block_header *header, uint32_t bit, uint8_t *field, uint8_t *packed_flags,
                           uint8_t flag, uint8_t on)
{
    // Reduced to 0 or 1 before comparing, so passing 5 for a switch that is already on counts as
    // no change.
    uint8_t value = on != 0 ? 1 : 0;
    if (*field == value)
        return;
    glesp_set_flag(field, packed_flags, flag, value);
    gles_state_mark(header, bit);
}

void gles_state_store_flag_always(const gles_state_block_header *header, uint32_t bit, uint8_t *field,
                                  uint8_t *packed_flags, uint8_t flag, uint8_t on)
{
    glesp_set_flag(field, packed_flags, flag, on != 0 ? 1 : 0);
    gles_state_mark(header, bit);
}

float gles_state_clamp_unit(float v)
{
    // A NaN fails this test and the next one, which is how it ends up as 1.0.
    if (v <= 0.0f)
        return 0.0f;
    return v <= 1.0f ? v : 1.0f;
}

uint32_t gles_state_func_enum(uint32_t code)
{
    // Works because the eight GL comparison enums are consecutive: code 3 gives 0x0200 + 3 =
    // 0x0203, GL_LEQUAL.
    return code <= GLES_FUNC_ALWAYS ? GL_NEVER + code : 0xFFFFFFFFu;
}

static void glesp_state_fields_init(gles_context *ctx)
{
    // Depth and stencil count as present from the start. The framebuffer update acts on a change
    // of these two bits, so a first framebuffer with both attachments leaves the depth and stencil
    // state as initialised.
    ctx->enable_bits = GLES_ENABLE_DITHER | GLES_ENABLE_FB_HAS_DEPTH | GLES_ENABLE_FB_HAS_STENCIL |
                       GLES_ENABLE_DEPTH_WRITE | GLES_ENABLE_CULL_BACK;
    if (ctx->api_kind == GLES_API_GLES1)
        ctx->enable_bits |= GLES_ENABLE_MULTISAMPLE;
    ctx->draw_flags = 0;
    ctx->draw_write_mask = GLES_SUMMARY_COLOR;
    ctx->draw_read_mask = 0xFFFFu;
    ctx->mask_state = GLES_SUMMARY_COLOR | GLES_SUMMARY_STENCIL | GLES_SUMMARY_DEPTH | GLES_SUMMARY_DITHER;
    ctx->stencil_write_mask_front = 0xFFFFFFFFu;
    ctx->stencil_write_mask_back = 0xFFFFFFFFu;
    ctx->stencil_value_mask_front = 0xFFFFFFFFu;
    ctx->stencil_value_mask_back = 0xFFFFFFFFu;
    ctx->sample_coverage_value = 1.0f;
    ctx->sample_coverage_mask = 0xFFFFu;
    ctx->sample_mask_word = 0xFFFFFFFFu;
    ctx->line_width = 1.0f;
    // The same width of 1.0 in 16.16 fixed point.
    ctx->line_width_fixed = 0x10000;
    ctx->line_width_effective = 1.0f;
    ctx->min_sample_shading = 0.0f;
    ctx->depth_near = 0.0f;
    ctx->depth_far = 1.0f;
    ctx->depth_span = 1.0f;
}

uint32_t gles_state_init(gles_context *ctx)
{
    ctx->error = 0;
    ctx->error_message = 0;
    // Must run before the other steps: it assigns enable_bits and the summary words outright, and
    // would wipe the bits that the blend defaults and the API-specific part below add to them.
    glesp_state_fields_init(ctx);
    gles_blend_state_init(ctx);
    // The one step here whose failure is passed on. The depth, stencil, pixel store and raster
    // defaults have not been set when it returns early.
    uint32_t status = gles_debug_state_init(ctx);
    if (status != 0)
        return status;
    gles_depth_stencil_state_init(ctx);
    gles_pixel_store_init(ctx);
    gles_raster_state_init(ctx);
    gles_depth_range_reset(ctx);
    if (ctx->api_kind != GLES_API_GLES1) {
        ctx->generate_mipmap_hint = GL_DONT_CARE;
        ctx->fragment_shader_derivative_hint = GL_DONT_CARE;
        ctx->sample_mask_word = 0xFFFFFFFFu;
        ctx->enable_bits |= GLES_ENABLE_BLEND_ADVANCED_COHERENT;
    } else {
        gles1_api_state_init(ctx);
    }
    return 0;
}

void gles_state_term(gles_context *ctx)
{
    // Ends things in the reverse of the order in which gles_state_init set them up.
    if (ctx->api_kind == GLES_API_GLES1)
        gles1_api_state_term(ctx);
    gles_debug_state_term(ctx);
}

static void glesp_set_bits(uint32_t *word, uint32_t mask, uint32_t value)
{
    *word = (*word & ~mask) | (value & mask);
}

void gles_state_update_multisample(gles_context *ctx)
{
    const gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    uint32_t samples = 0;
    // With no framebuffer bound the sample query is skipped; that case and a failed query both end
    // as single-sampled, with the switch off and a count of 1.
    bool complete = fb != nullptr && gles_fb_get_samples(ctx, &samples);
    uint8_t enable = 0;
    uint32_t count = 1;
    if (complete && samples > 0) {
        ctx->enable_bits |= GLES_ENABLE_FB_MULTISAMPLED;
        // GLES_ENABLE_FB_MULTISAMPLED describes the framebuffer, while the block describes what is
        // drawn. On OpenGL ES 1.1 with GL_MULTISAMPLE off, a 4-sample framebuffer keeps the bit
        // set, yet the block gets enable 0 and count 1.
        if (ctx->api_kind != GLES_API_GLES1 || (ctx->enable_bits & GLES_ENABLE_MULTISAMPLE) != 0) {
            enable = 1;
            count = samples;
        }
    } else {
        ctx->enable_bits &= ~GLES_ENABLE_FB_MULTISAMPLED;
    }
    gles_multisample_block *ms = &gles_state_get_blocks(ctx)->multisample_block;
    if (ms->multisample_enable != enable || ms->sample_count != count) {
        ms->multisample_enable = enable;
        ms->packed_flags = static_cast<uint8_t>((ms->packed_flags & ~GLES_PACKED_MULTISAMPLE) | enable);
        ms->sample_count = count;
        ms->packed_sample_count = count;
        gles_state_mark(&ms->header, GLES_STATE_CHANGE_MULTISAMPLE);
        // These depend on the sample count or on multisampling being on, so they are refreshed
        // when either changes and left alone while the switch is off.
        if (enable != 0) {
            gles_update_sample_coverage_mask(ctx, count);
            gles_state_update_sample_mask(ctx);
            gles_state_update_sample_shading(ctx, gles_program_get_current_executable(ctx));
        }
    }
}

static void glesp_state_update_depth(gles_context *ctx, bool has_depth)
{
    uint32_t before = ctx->enable_bits;
    // glesp_set_bits masks the value, so ~0u sets the whole field and 0u clears it, whatever its
    // width.
    glesp_set_bits(&ctx->enable_bits, GLES_ENABLE_FB_HAS_DEPTH, has_depth ? ~0u : 0u);
    // Only gaining or losing a depth buffer matters here; moving between two framebuffers that
    // both have one changes nothing.
    if (before == ctx->enable_bits)
        return;
    bool write_mask = (ctx->enable_bits & GLES_ENABLE_DEPTH_WRITE) != 0;
    // Losing the depth buffer turns the test and writes off in the block but leaves
    // GLES_ENABLE_DEPTH_TEST as the application set it, so the next framebuffer with depth brings
    // them back.
    if ((ctx->enable_bits & GLES_ENABLE_DEPTH_TEST) != 0) {
        uint8_t write = has_depth && write_mask ? 1 : 0;
        gles_state_set_depth_test(ctx, has_depth ? 1 : 0);
        gles_state_set_depth_write(ctx, write);
        glesp_set_bits(&ctx->draw_write_mask, GLES_SUMMARY_DEPTH, write != 0 ? ~0u : 0u);
        glesp_set_bits(&ctx->draw_read_mask, GLES_SUMMARY_DEPTH, has_depth && gles_depth_func_reads(ctx) ? ~0u : 0u);
    }
    // Unlike the two draw masks, this word ignores whether the test is enabled: with the test off
    // and depth writes on, its depth bit is still set.
    glesp_set_bits(&ctx->mask_state, GLES_SUMMARY_DEPTH, has_depth && write_mask ? ~0u : 0u);
}

static void glesp_state_update_stencil(gles_context *ctx, bool has_stencil)
{
    uint32_t before = ctx->enable_bits;
    glesp_set_bits(&ctx->enable_bits, GLES_ENABLE_FB_HAS_STENCIL, has_stencil ? ~0u : 0u);
    if (before == ctx->enable_bits)
        return;
    if ((ctx->enable_bits & GLES_ENABLE_STENCIL_TEST) != 0) {
        gles_state_set_stencil_test(ctx, has_stencil ? 1 : 0);
        uint32_t write = 0;
        uint32_t read = 0;
        if (has_stencil) {
            // Either face may write, so the masks are joined: front 0x0F and back 0xF0 give 0xFF,
            // which lands in bits 16 to 23 of the summary word.
            write = (ctx->stencil_write_mask_front | ctx->stencil_write_mask_back) & 0xFFu;
            read = gles_stencil_access_predicate(ctx) ? 0xFFu : 0u;
        }
        glesp_set_bits(&ctx->draw_write_mask, GLES_SUMMARY_STENCIL, write << GLES_SUMMARY_STENCIL_SHIFT);
        glesp_set_bits(&ctx->draw_read_mask, GLES_SUMMARY_STENCIL, read << GLES_SUMMARY_STENCIL_SHIFT);
    }
    // mask_state carries the front mask alone and does not depend on the stencil test being
    // enabled.
    uint32_t front = has_stencil ? ctx->stencil_write_mask_front & 0xFFu : 0u;
    glesp_set_bits(&ctx->mask_state, GLES_SUMMARY_STENCIL, front << GLES_SUMMARY_STENCIL_SHIFT);
}

void gles_state_update_for_draw_framebuffer(gles_context *ctx)
{
    // With nothing bound every fact reads as absent.
    static const gles_framebuffer none = {};
    gles_framebuffer *bound = gles_fb_get_draw_framebuffer(ctx);
    const gles_framebuffer *fb = bound != nullptr ? bound : &none;

    gles_state_update_multisample(ctx);

    uint32_t *geometry = ctx->framebuffer_geometry;
    // The generation moves only on a real difference, so switching between framebuffers of equal
    // size, rotation and flip does not make the viewport look stale.
    if (geometry[0] != fb->width || geometry[1] != fb->height || geometry[2] != fb->rotation ||
        ctx->framebuffer_y_flip != fb->y_flip) {
        geometry[0] = fb->width;
        geometry[1] = fb->height;
        geometry[2] = fb->rotation;
        ctx->framebuffer_y_flip = fb->y_flip;
        ctx->viewport_generation++;
    }

    glesp_state_update_depth(ctx, (fb->attachment_mask & GLES_FB_HAS_DEPTH) != 0);
    glesp_state_update_stencil(ctx, (fb->attachment_mask & GLES_FB_HAS_STENCIL) != 0);
}
