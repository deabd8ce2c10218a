// The fragment state of a graphics pipeline: the render-state template a
// draw copies, with depth, stencil, bias and multisample fields from the
// create information, and the early depth and pixel-kill decisions, with a
// second variant where the first cannot serve every draw.

#include <string.h>

#include "gfx/draw/vexa_gfx_pipeline.h"

namespace {

// Builds the render-state template that draws copy. gfx_pipeline_fragment_state_init starts from
// the program's own render state, lets the blend patch it, then writes the depth, stencil, bias
// and multisample fields. gfx_pipeline_fragment_properties reads some of these back from the
// template bytes to choose the pixel-kill bit and the depth timing bits, so it has to come after
// them. When it returns true for variant 0, the template is duplicated and decided again as
// variant 1, with stricter choices.
bool gfxp_bit(uint32_t word, uint32_t bit)
{
    return (word >> bit & 1u) != 0;
}

bool gfxp_bias_adjusted(uint16_t format_id)
{
    static const uint16_t formats[] = GFX_PIPELINE_BIAS_ADJUST_FORMATS;
    for (uint16_t f : formats)
        if (f == format_id)
            return true;
    return false;
}

void gfxp_depth(uint8_t *t, const gfx_pipeline_create_info *info)
{
    const gfx_pipeline_depth_stencil &ds = info->depth_stencil;
    // Both the test and a depth attachment are needed; otherwise the test is made to pass.
    if (ds.depth_test && info->has_depth) {
        // Values outside 1 to 7 become compare code 0.
        uint32_t compare = ds.depth_compare >= 1 && ds.depth_compare <= 7 ? ds.depth_compare : 0;
        gfx_desc_set(t, GFX_RS_DEPTH_FUNC, compare);
        gfx_desc_set(t, GFX_RS_DEPTH_WRITE, ds.depth_write != 0);
    } else {
        // This four-bit field covers the compare code and the write bit above it, so depth writes
        // are switched off as well.
        gfx_desc_set(t, {35, 0, 4}, GFX_COMPARE_ALWAYS);
    }
    gfx_desc_set(t, GFX_RS_RASTER_BITS, (info->raster.flags & GFX_RASTER_NO_DEPTH_CLIP) ? 0 : 3);
    gfx_desc_set(t, {35, 6, 2}, 0);
}

void gfxp_stencil(uint8_t *t, const gfx_pipeline_create_info *info)
{
    const gfx_pipeline_depth_stencil &ds = info->depth_stencil;
    // Without a stencil attachment the enable is cleared and the remaining stencil fields keep the
    // template's contents.
    if (!info->has_stencil) {
        gfx_desc_set(t, GFX_RS_STENCIL_ENABLE, 0);
        return;
    }
    gfx_desc_set(t, GFX_RS_STENCIL_ENABLE, ds.stencil_test != 0);
    gfx_desc_set(t, GFX_RS_STENCIL_FRONT, gfx_stencil_word(&ds.front));
    gfx_desc_set(t, GFX_RS_STENCIL_BACK, gfx_stencil_word(&ds.back));
    gfx_desc_set(t, GFX_RS_STENCIL_MASK_FRONT, ds.write_mask[0]);
    gfx_desc_set(t, GFX_RS_STENCIL_MASK_BACK, ds.write_mask[1]);
}

// Reads dynamic_mask and coverage_word from the state, so both must be set before this call.
void gfxp_bias(gfx_pipeline_fragment_state *state, uint8_t *t, const gfx_pipeline_create_info *info, bool fill)
{
    const gfx_pipeline_raster &raster = info->raster;
    float constant = raster.bias_constant;
    // For a listed format just a positive constant is raised, 2.0 to 3.0; zero and negative values
    // pass unchanged.
    state->bias_adjust = gfxp_bias_adjusted(info->depth_format);
    // These formats take the bias one unit lower than the API counts it.
    if (state->bias_adjust && constant > 0.0f)
        constant += 1.0f;
    gfx_render_state_set_depth_bias(t, constant, raster.bias_slope, raster.bias_clamp);
    gfx_desc_set(t, GFX_RS_BYTE39_SET, 1);
    gfx_desc_set(t, {39, 6, 1}, state->coverage_word);
    // A dynamic bias counts as present even when the values here are zero, since a draw may supply
    // others later.
    bool biased = constant != 0.0f || raster.bias_slope != 0.0f || (state->dynamic_mask & GFX_DYNAMIC_DEPTH_BIAS);
    uint32_t enables = fill && biased && (raster.flags & GFX_RASTER_DEPTH_BIAS) ? 3 : 0;
    gfx_desc_set(t, GFX_RS_DEPTH_BIAS_ENABLES, enables);
}

void gfxp_multisample(uint8_t *t, const gfx_pipeline_create_info *info)
{
    const gfx_pipeline_multisample &ms = info->multisample;
    const uint32_t p = info->program->properties[GFX_PIPELINE_SLOT_FRAGMENT];
    gfx_desc_set(t, {34, 3, 1}, 0);
    gfx_desc_set(t, GFX_RS_BYTE34_SET, 1);
    // A single sample is handled like disabled multisampling. In that case the sample mask is all
    // ones unless the coverage flag asks for the given one.
    if (ms.enabled && ms.samples > 1) {
        gfx_desc_set(t, GFX_RS_MULTISAMPLE, (ms.flags & GFX_MULTISAMPLE_COVERAGE) != 0);
        gfx_desc_set(t, GFX_RS_MULTISAMPLE_FLAG, (ms.flags & GFX_MULTISAMPLE_ALPHA_FLAG) != 0);
        gfx_desc_set(t, GFX_RS_SAMPLE_MASK, ms.sample_mask);
        bool shading = (ms.flags & GFX_MULTISAMPLE_SAMPLE_SHADING) || (p & GFX_STAGE_PROP_SAMPLE_SHADING);
        gfx_desc_set(t, {34, 2, 2}, shading ? 1 : 0);
    } else {
        gfx_desc_set(t, GFX_RS_MULTISAMPLE, 0);
        gfx_desc_set(t, {34, 2, 2}, 0);
        gfx_desc_set(t, GFX_RS_MULTISAMPLE_FLAG, 0);
        gfx_desc_set(t, GFX_RS_SAMPLE_MASK, (ms.flags & GFX_MULTISAMPLE_COVERAGE) ? ms.sample_mask : 0xFFFFu);
    }
}

// Whether a stencil face can change the stencil buffer.
bool gfxp_stencil_writes(uint32_t word, uint32_t depth_compare)
{
    // The word holds the compare code in bits 16 to 18 and three 3-bit operations above it, where
    // 0 changes nothing.
    uint32_t compare = word >> 16 & 7u, fail = word >> 19 & 7u, depth_fail = word >> 22 & 7u, pass = word >> 25 & 7u;
    // An operation counts only if its outcome can occur: pass needs a depth compare other than 0,
    // stencil fail a stencil compare other than ALWAYS, and depth fail a depth compare other than
    // ALWAYS.
    return (depth_compare != 0 && pass != 0) || (compare != GFX_COMPARE_ALWAYS && fail != 0) ||
           (depth_compare != GFX_COMPARE_ALWAYS && depth_fail != 0);
}

} // namespace

void gfx_pipeline_fragment_state_init(gfx_pipeline_fragment_state *state, const gfx_pipeline_create_info *info,
                                      bool fill)
{
    // A program without a fragment render state therefore starts from a template of zeros.
    memset(state, 0, sizeof *state);
    const gfx_pipeline_program *program = info->program;
    state->dynamic_mask = info->dynamic & GFX_DYNAMIC_FRAGMENT_MASK;
    state->fill = fill;
    state->coverage_word =
        info->raster.coverage_off == 1 ? 0 : (info->multisample.flags & GFX_MULTISAMPLE_COVERAGE) == 0;

    uint8_t *t = state->variants[0].render_state;
    if (program->fragment_render_state != nullptr && gfxp_pipeline_slot(program, GFX_PIPELINE_SLOT_FRAGMENT))
        memcpy(t, program->fragment_render_state, GFX_RENDER_STATE_SIZE);
    if (info->blend != nullptr)
        gfx_draw_blend_state_patch_rsd(info->blend, t, program->fragment_registers);
    state->variants[0].stage_record = program->fragment_record;

    gfxp_depth(t, info);
    gfxp_stencil(t, info);
    gfxp_bias(state, t, info, fill);
    gfxp_multisample(t, info);

    if (gfx_pipeline_fragment_properties(state, info, 0)) {
        state->has_second = 1;
        // Copied after variant 0 is decided; the second call then rewrites the bits that depend on
        // the variant.
        state->variants[1] = state->variants[0];
        gfx_pipeline_fragment_properties(state, info, 1);
    }
}

// Decides variant d and returns whether a further variant is needed; the caller uses that result
// for variant 0 alone.
bool gfx_pipeline_fragment_properties(gfx_pipeline_fragment_state *state, const gfx_pipeline_create_info *info,
                                      uint32_t d)
{
    uint8_t *t = state->variants[d].render_state;
    const uint32_t P = info->program->properties[GFX_PIPELINE_SLOT_FRAGMENT];
    const uint32_t Cz = t[35] & 7u;
    const bool Zb = gfxp_bit(t[35], 2), Zw = gfxp_bit(t[35], 3);
    const bool Sf = gfxp_bit(t[38], 0), Sd = gfxp_bit(t[38], 1);
    const uint32_t Wf = t[36], Wb = t[37];
    const uint32_t Sw = uint32_t(gfx_desc_get(t, GFX_RS_STENCIL_FRONT));
    const uint32_t Sb = uint32_t(gfx_desc_get(t, GFX_RS_STENCIL_BACK));
    const uint32_t K = info->raster.cull;
    const bool X = info->late_fragment != 0;

    const uint32_t targets = info->blend != nullptr && info->blend->target_count != 0 ? info->blend->target_count : 1;
    // One bit per colour target: four targets give 0xF. A missing blend or zero targets counts as
    // one target.
    const uint32_t colour_mask = (1u << targets) - 1;
    const uint32_t full = info->full_write_mask;
    const bool U = (full & (colour_mask | 0x300u)) != 0;
    const bool A = (full & colour_mask) == colour_mask;
    bool N = false;
    if (info->blend != nullptr)
        for (uint32_t i = 0; i < targets; i++)
            N |= info->blend->targets[i] != nullptr && info->blend->targets[i]->entry != nullptr;

    // Cleared first because the copied template may carry the bit and most paths below do not
    // write it.
    gfx_desc_set(t, GFX_RS_PIXEL_KILL, 0);
    bool R = false, T = true, g = true;
    bool stencil_step = true;
    if (!N && A && Zw) {
        const bool G0 = (P & (1u << 0 | 1u << 1 | 1u << 3 | 1u << 9)) == 0;
        if (!Sf) {
            const bool late_depth = d == 1 || Zb || gfxp_bit(P, 4) || gfxp_bit(P, 19);
            // Variant 1 always ends with the bit clear, because d == 1 makes late_depth true. For
            // variant 0 the bit and R come out equal, so each pipeline that gets pixel kill also
            // gets a variant without it.
            gfx_desc_set(t, GFX_RS_PIXEL_KILL, G0 && (Sd ? Sf : !late_depth));
            g = false;
            R = G0 && !(Zb || gfxp_bit(P, 4) || Sd || gfxp_bit(P, 19));
            stencil_step = false;
        }
    } else if (!Sf) {
        g = false;
        stencil_step = false;
    }

    // Runs just when Sf is set. T stays true while no face that survives culling can change the
    // stencil buffer; g ends false when both write masks are zero.
    if (stencil_step) {
        bool back = true;
        if (Wf != 0) {
            // Cull value 1 takes the front face out of account, and 2 does the same for the back
            // face below.
            if (gfxp_stencil_writes(Sw, Cz) && K != 1) {
                T = false;
                back = false;
            } else if (Wb == 0) {
                back = false;
            }
        } else {
            g = Wb != 0;
            back = Wb != 0;
        }
        if (back && gfxp_stencil_writes(Sb, Cz)) {
            T = K == 2;
            R = false;
        }
    }

    uint32_t G = 0, H = 0;
    // Property bit 6 leaves both parts at zero.
    if (!gfxp_bit(P, 6)) {
        const bool I = (Sf && gfxp_bit(P, 5)) || gfxp_bit(P, 4);
        const bool P0 = gfxp_bit(P, 0);
        uint32_t J = 0;
        if (X) {
            // P0 stands for property bit 0. Here J stays 0, so H is 0 unless the fallback at the
            // end replaces both values.
            G = I || P0 ? 96 : 0;
        } else if (I || gfxp_bit(P, 1) || gfxp_bit(P, 2) || ((gfxp_bit(P, 9) || Sd) && (d == 1 || Zw || !T))) {
            J = 3;
            if (!(I || gfxp_bit(P, 1) || gfxp_bit(P, 2)))
                R = R || (!Zw && T);
            G = I || P0 ? 96 : 64;
        } else {
            // With property bit 9 or Sd set, this branch is reached for variant 0 when neither
            // depth nor stencil is written. Returning true then asks for variant 1, which takes
            // the J = 3 branch above because d is 1.
            R = R || gfxp_bit(P, 9) || Sd;
            if (P0 || (!Zw && !g && Cz == GFX_COMPARE_ALWAYS)) {
                J = 2;
                G = P0 ? 0 : 64;
            } else {
                J = 0;
                G = 0;
            }
            if (P0)
                G = 96;
        }
        // If no tracked output is written and J is not 3, or the depth compare is 0, the choice so
        // far is dropped for 64 + 256, unless property bit 0 is set.
        if (P0 || ((U || J == 3) && Cz != 0)) {
            H = J * 128;
        } else {
            G = 64;
            H = 256;
        }
    }
    uint32_t word = uint32_t(gfx_desc_get(t, {18, 0, 16}));
    // Replaces bits 5 to 8 and keeps the rest of the word. G 64 with J = 3 gives 64 + 384 = 0x1C0.
    gfx_desc_set(t, {18, 0, 16}, (word & ~0x1E0u) | G | H);

    gfx_state_update_fragment_flags(t, info->attachments, P, colour_mask, false);
    return R;
}
