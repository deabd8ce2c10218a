// Whether the fixed-function blender can run a target's blend state, and the
// 12-bit equation codes it then runs.

#include "gfx/blend/vexa_cblend.h"

namespace {

// A factor of an operand known to be 1: the operand becomes ONE, its
// one-minus form ZERO.
uint8_t cblendp_unit_operand(uint8_t code)
{
    // Bit 0 of a factor code marks the one-minus form.
    return (code & 1) ? CBLEND_FACTOR_ZERO : CBLEND_FACTOR_ONE;
}

// The substitutions of a factor for a target without destination alpha and
// for the destination-alpha modes of the fragment program's output.
uint8_t cblendp_substitute(const cblend_target_state *state, uint8_t code, bool source)
{
    uint32_t operand = cblendp_factor_operand(code);
    if (!(state->flags & CBLEND_FLAG_HAS_ALPHA) && operand == CBLEND_OPERAND_DST_ALPHA)
        return cblendp_unit_operand(code);
    // Mode 1 replaces source alpha in both factors, mode 2 only in the source factor, hence the
    // extra argument.
    if (operand == CBLEND_OPERAND_SRC_ALPHA && (state->dst_alpha_mode == 1 || (state->dst_alpha_mode == 2 && source)))
        return cblendp_unit_operand(code);
    // The one-minus bit is carried over, so only the operand changes.
    if (state->dst_alpha_mode == 2 && operand == CBLEND_OPERAND_CONSTANT_COLOR)
        return CBLEND_FACTOR(CBLEND_OPERAND_CONSTANT_ALPHA, code & 1);
    return code;
}

// Expects factors that cblendp_substitute has already been through, since a substitution can make
// an otherwise impossible pair fit.
bool cblendp_encodable(const cblend_target_state *state, uint32_t equation, uint8_t src, uint8_t dst)
{
    if (equation > CBLEND_EQ_REVERSE_SUBTRACT)
        return false;
    uint32_t so = cblendp_factor_operand(src), dop = cblendp_factor_operand(dst);
    bool single = state->target_count <= 1;
    // The blender has one constant, the alpha one, and only for a lone
    // target.
    if (so < CBLEND_OPERAND_CONSTANT_ALPHA && dop >= CBLEND_OPERAND_CONSTANT_ALPHA &&
        !(dop == CBLEND_OPERAND_CONSTANT_ALPHA && single))
        return false;
    if (so >= CBLEND_OPERAND_CONSTANT_ALPHA && !(so == CBLEND_OPERAND_CONSTANT_ALPHA && single && dst <= 23))
        return false;
    // A code has room for one operand, so two different ones are refused, except for three pairs
    // with codes of their own. 12928 is equation 0 with source 10 and destination 6 (10 << 6 plus
    // 6 << 11); 14977 and 14978 are equations 1 and 2 with source 10 and destination 7.
    if (so != dop && dop != 0 && src > 3) {
        uint32_t value = equation | uint32_t(src) << 6 | uint32_t(dst) << 11;
        return value == 12928 || value == 14977 || value == 14978;
    }
    return true;
}

void cblendp_replace(cblend_target_state *state)
{
    state->rgb_code = CBLEND_CODE_REPLACE;
    state->alpha_code = CBLEND_CODE_REPLACE;
}

// Goes from the simplest case to the hardest, and the order decides: a target without a format
// passes whatever its other settings, and an enabled logic operation hides the blend state. On a
// refusal the codes keep the 0 the caller gave them.
bool cblendp_check(cblend_target_state *state)
{
    if (state->format == 0) {
        state->flags &= uint8_t(~CBLEND_FLAG_READS_DESTINATION);
        cblendp_replace(state);
        return true;
    }
    if (state->control_bit7)
        return false;
    if (state->logic_op_enabled) {
        // Only COPY is the plain write.
        if (state->logic_op != 3)
            return false;
        cblendp_replace(state);
        return true;
    }
    if (!state->blend_enabled) {
        cblendp_replace(state);
        return true;
    }
    // Only the colour equation is tested here; an alpha equation out of range is refused by
    // cblendp_encodable.
    if (state->rgb_equation > CBLEND_EQ_MAX)
        return false;

    const uint32_t eq[2] = {state->rgb_equation, state->alpha_equation};
    const uint8_t src[2] = {cblendp_substitute(state, state->rgb_src, true),
                            cblendp_substitute(state, state->alpha_src, true)};
    const uint8_t dst[2] = {cblendp_substitute(state, state->rgb_dst, false),
                            cblendp_substitute(state, state->alpha_dst, false)};

    // The blender's one constant is alpha, unless the colour is the source
    // factor and its three channels agree.
    uint32_t index = 3;
    uint32_t shape = state->constant_shape;
    // Tests the factor as the state has it, before substitution, because cblendp_substitute may
    // already have turned the constant colour into the constant alpha.
    if (cblendp_factor_operand(state->rgb_src) == CBLEND_OPERAND_CONSTANT_COLOR &&
        (shape == 1 || shape == 3 || shape == 4))
        index = 0;
    state->ff_constant = cblendp_clamp_constant(state, state->constants[index]);

    for (int k = 0; k < 2; k++)
        if (!cblendp_encodable(state, eq[k], src[k], dst[k]))
            return false;

    // Uses the substituted factors, so a destination alpha replaced by ONE or ZERO no longer
    // counts as a source operand that reads the destination.
    for (int k = 0; k < 2; k++)
        if (eq[k] > CBLEND_EQ_REVERSE_SUBTRACT || (dst[k] & 3) != 0 ||
            cblendp_operand_reads_destination(cblendp_factor_operand(src[k])) ||
            cblendp_operand_reads_destination(cblendp_factor_operand(dst[k])))
            state->flags |= CBLEND_FLAG_READS_DESTINATION;
    state->rgb_code = cblend_encode_equation(eq[0], src[0], dst[0]);
    state->alpha_code = cblend_encode_equation(eq[1], src[1], dst[1]);
    return true;
}

} // namespace

// Relies on the flags of cblend_target_classify_format. A constant of -0.5 stays as it is for a
// signed format, becomes 0 for an unsigned one, and is not limited at all without the clamp flag.
float cblendp_clamp_constant(const cblend_target_state *state, float c)
{
    if (!(state->flags & CBLEND_FLAG_CLAMP_CONSTANTS))
        return c;
    float lo = (state->flags & CBLEND_FLAG_SIGNED_CONSTANTS) ? -1.0f : 0.0f;
    return c < lo ? lo : (c > 1.0f ? 1.0f : c);
}

// Needs the format classified first, since the alpha, clamping and conversion flags steer the
// result. Codes and flags of an earlier call are cleared first so that they cannot pass for this
// one's. The codes may stay filled in even when the answer is false because of the conversion
// rule.
bool cblend_target_check_fixed_function(cblend_target_state *state)
{
    state->rgb_code = 0;
    state->alpha_code = 0;
    state->flags &= uint8_t(~(CBLEND_FLAG_FIXED_FUNCTION | CBLEND_FLAG_PASS_THROUGH));
    bool possible = cblendp_check(state);
    bool pass_through =
        state->rgb_code == CBLEND_CODE_REPLACE && state->alpha_code == CBLEND_CODE_REPLACE && state->write_mask == 15;
    if (pass_through)
        state->flags |= CBLEND_FLAG_PASS_THROUGH;
    // The blender converts no format on its own way but the plain write.
    if (possible && (state->flags & CBLEND_FLAG_NEEDS_CONVERSION) && !pass_through)
        possible = false;
    if (possible)
        state->flags |= CBLEND_FLAG_FIXED_FUNCTION;
    return possible;
}

// Looks up the low two bits of both factors per equation and adds the operand's term. Equation 0
// with source 14 and destination 15 takes base[0][3][2] = 0x003 and term[3] = 5, giving 0x503. An
// equation outside the table returns 0.
uint16_t cblend_encode_equation(uint32_t equation, uint8_t src, uint8_t dst)
{
    uint32_t value = equation | uint32_t(src) << 6 | uint32_t(dst) << 11;
    // These three must be caught before the table, which could keep only one of their two
    // operands.
    if (value == 12928)
        return 0x431;
    if (value == 14977)
        return 0x43B;
    if (value == 14978)
        return 0x4B3;
    static const uint16_t base[3][4][4] = {
        {{0x021, 0x022, 0x021, 0x821},
         {0x831, 0x832, 0x023, 0x823},
         {0x031, 0x032, 0x011, 0x082},
         {0x831, 0x832, 0x003, 0x811}},
        {{0x0A1, 0x0A2, 0x029, 0x829},
         {0x8B1, 0x8B2, 0x02B, 0x82B},
         {0x0B1, 0x0B2, 0x009, 0x092},
         {0x8B1, 0x8B2, 0x01B, 0x809}},
        {{0x029, 0x02A, 0x0A1, 0x8A1},
         {0x839, 0x83A, 0x0A3, 0x8A3},
         {0x039, 0x03A, 0x081, 0x01A},
         {0x839, 0x83A, 0x093, 0x881}},
    };
    // Terms take bits 8-10, which the base values leave clear; bit 11 belongs to the base.
    static const uint8_t term[8] = {1, 2, 3, 5, 6, 7, 0, 0};
    if (equation > CBLEND_EQ_REVERSE_SUBTRACT)
        return 0;
    // Codes 0-3 have operand 0, so the larger value is the operand in use. cblendp_encodable has
    // made sure that two nonzero operands are the same.
    uint32_t operand = (src >> 2) > (dst >> 2) ? (src >> 2) : (dst >> 2);
    return uint16_t(base[equation][dst & 3][src & 3] | uint32_t(term[operand & 7]) << 8);
}
