// Sample coverage, the sample mask, minimum sample shading, alpha to
// coverage and the multisample switch as handed to the back end.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

namespace {

// The coverage value x 64 at which each sample is covered.
const uint8_t glesp_thresholds_1[] = {32};
// Entry i belongs to sample i. These are not ascending, so a partly covered mask can have gaps
// between its bits.
const uint8_t glesp_thresholds_4[] = {8, 40, 56, 24};
const uint8_t glesp_thresholds_8[] = {4, 12, 20, 28, 36, 44, 52, 60};
const uint8_t glesp_thresholds_16[] = {2, 6, 10, 14, 18, 22, 26, 30, 34, 38, 42, 46, 50, 54, 58, 62};

// The thresholds of a sample count, NULL for a count without coverage.
const uint8_t *glesp_thresholds(uint32_t samples)
{
    switch (samples) {
    case 1:
        return glesp_thresholds_1;
    case 4:
        return glesp_thresholds_4;
    case 8:
        return glesp_thresholds_8;
    case 16:
        return glesp_thresholds_16;
    default:
        return nullptr;
    }
}

gles_multisample_block *glesp_ms(gles_context *ctx)
{
    return &gles_state_get_blocks(ctx)->multisample_block;
}

// 0 while the draw framebuffer is single-sampled or incomplete.
uint32_t glesp_draw_samples(gles_context *ctx)
{
    uint32_t samples = 0;
    return gles_fb_get_samples(ctx, &samples) ? samples : 0;
}

} // namespace

// Turns the coverage value into one bit per sample. A value of 0.5 gives v = 32; with four samples
// the thresholds 8 and 24 are reached, so bits 0 and 3 are set and the mask is 0x9. A value of 0
// covers no sample and 1 covers all. A count without a table, such as 0, keeps the previous mask.
void gles_update_sample_coverage_mask(gles_context *ctx, uint32_t samples)
{
    const uint8_t *thresholds = glesp_thresholds(samples);
    if (thresholds == nullptr)
        return;
    // The value is within [0, 1], so the product fits.
    uint32_t v = static_cast<uint32_t>(ctx->sample_coverage_value * 64.0f);
    uint32_t mask = 0;
    for (uint32_t i = 0; i < samples; i++) {
        if (thresholds[i] <= v)
            mask |= 1u << i;
    }
    // Inversion covers 16 bits whatever the sample count, so 0x9 becomes 0xFFF6. Bits above the
    // sample count are then set as well.
    if ((ctx->enable_bits & GLES_ENABLE_COVERAGE_INVERT) != 0)
        mask = ~mask & 0xFFFFu;
    ctx->sample_coverage_mask = mask;
}

// Combines the coverage mask and the application's mask word, each taking part only while its
// enable bit is set; with both off all samples pass. It uses the stored sample_coverage_mask, so
// that must be brought up to date first.
void gles_state_update_sample_mask(gles_context *ctx)
{
    uint32_t m = 0xFFFFFFFFu;
    if ((ctx->enable_bits & GLES_ENABLE_SAMPLE_COVERAGE) != 0)
        m = ctx->sample_coverage_mask;
    if ((ctx->enable_bits & GLES_ENABLE_SAMPLE_MASK) != 0)
        m &= ctx->sample_mask_word;
    gles_multisample_block *ms = glesp_ms(ctx);
    // A single sample is either drawn or not.
    if (ms->sample_count == 1)
        m = (m & 1u) != 0 ? 0xFFFFFFFFu : 0u;
    // An unchanged result does not mark the block, so repeated calls cause no extra back-end work.
    if (ms->sample_mask == m)
        return;
    ms->sample_mask = m;
    ms->packed_sample_mask = m;
    gles_state_mark(&ms->header, GLES_STATE_CHANGE_MULTISAMPLE);
}

// Must run again whenever the sample count, the minimum or the program changes, as all three enter
// the result. program may be null; then the enable bit and the minimum alone decide.
void gles_state_update_sample_shading(gles_context *ctx, const cpom_program_executable *program)
{
    gles_multisample_block *ms = glesp_ms(ctx);
    bool on = false;
    // Sample shading is needed only when more than one sample per pixel is asked for: 4 samples at
    // 0.25 give 1.0 and stay off, at 0.5 they give 2.0 and switch it on.
    if ((ctx->enable_bits & GLES_ENABLE_SAMPLE_SHADING) != 0)
        on = static_cast<float>(ms->sample_count) * ctx->min_sample_shading > 1.0f;
    // A shader that reads the framebuffer back must see each sample.
    if ((ctx->enable_bits & GLES_ENABLE_FETCH_PER_SAMPLE) != 0 && program != nullptr &&
        gles_program_get_fb_read_output_mask(ctx, program) != 0)
        on = true;
    // packed_flags is shared by three switches, so each store names the one bit it owns.
    gles_state_store_flag(&ms->header, GLES_STATE_CHANGE_MULTISAMPLE, &ms->sample_shading, &ms->packed_flags,
                          GLES_PACKED_SAMPLE_SHADING, on ? 1 : 0);
}

void gles_state_set_alpha_to_coverage(gles_context *ctx, uint8_t on)
{
    gles_multisample_block *ms = glesp_ms(ctx);
    gles_state_store_flag(&ms->header, GLES_STATE_CHANGE_MULTISAMPLE, &ms->alpha_to_coverage, &ms->packed_flags,
                          GLES_PACKED_ALPHA_TO_COVERAGE, on);
}

void gles_state_set_multisample_enable(gles_context *ctx, uint8_t on)
{
    gles_multisample_block *ms = glesp_ms(ctx);
    gles_state_store_flag_always(&ms->header, GLES_STATE_CHANGE_MULTISAMPLE, &ms->multisample_enable, &ms->packed_flags,
                                 GLES_PACKED_MULTISAMPLE, on);
}

void gles_sample_coverage(gles_context *ctx, GLfloat value, GLboolean invert)
{
    ctx->sample_coverage_value = gles_state_clamp_unit(value);
    if (invert != 0)
        ctx->enable_bits |= GLES_ENABLE_COVERAGE_INVERT;
    else
        ctx->enable_bits &= ~GLES_ENABLE_COVERAGE_INVERT;
    // The order matters: value and invert bit are read by the first call, and its mask by the
    // second. With an incomplete framebuffer the count is 0 and the earlier coverage mask stays in
    // use.
    gles_update_sample_coverage_mask(ctx, glesp_draw_samples(ctx));
    gles_state_update_sample_mask(ctx);
}

void gles_sample_coveragex(gles_context *ctx, GLfixed value, GLboolean invert)
{
    gles_sample_coverage(ctx, gles_fixed_to_float(value), invert);
}

void gles_sample_maski(gles_context *ctx, GLuint maskNumber, GLbitfield mask)
{
    // There is a single 32-bit mask word, so 0 is the one valid index; any other leaves the state
    // unchanged.
    if (maskNumber != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX);
        return;
    }
    ctx->sample_mask_word = mask;
    gles_state_update_sample_mask(ctx);
}

void gles_min_sample_shading(gles_context *ctx, GLfloat value)
{
    // A NaN is kept: it turns per-sample shading off.
    if (value <= 0.0f)
        value = 0.0f;
    else if (value > 1.0f)
        value = 1.0f;
    // Stored before the update, which reads the minimum from the context.
    ctx->min_sample_shading = value;
    gles_state_update_sample_shading(ctx, gles_program_get_current_executable(ctx));
}
