// The target state's life, its compare-and-dirty setters and the bringing up
// to date before use.

#include <string.h>

#include "gfx/blend/vexa_cblend.h"

namespace {

// Equation-word fields.
constexpr uint32_t cblendp_eq_enable = 1u << 6;
// From here up the fields abut and fill the word to bit 31: five bits of RGB equation at 8, four
// each for its factors at 13 and 17, three of alpha equation at 21, four each for its factors at
// 24 and 28. A wider put would overwrite its neighbour.
constexpr uint32_t cblendp_eq_rgb_shift = 8;
constexpr uint32_t cblendp_eq_rgb_src_shift = 13;
constexpr uint32_t cblendp_eq_rgb_dst_shift = 17;
constexpr uint32_t cblendp_eq_alpha_shift = 21;
constexpr uint32_t cblendp_eq_alpha_src_shift = 24;
constexpr uint32_t cblendp_eq_alpha_dst_shift = 28;

// Control-word fields.
constexpr uint32_t cblendp_ctl_logic_enable = 1u << 0;
constexpr uint32_t cblendp_ctl_logic_shift = 1;
constexpr uint32_t cblendp_ctl_bit11 = 1u << 11;
// Four bits, 13 to 16. Bits 8 to 10 stay clear in the stored word; cblend_target_make_request puts
// the sample class there.
constexpr uint32_t cblendp_ctl_mask_shift = 13;
constexpr uint32_t cblendp_ctl_bit17 = 1u << 17;
constexpr uint32_t cblendp_ctl_bit22 = 1u << 22;
constexpr uint32_t cblendp_ctl_index_shift = 24;
constexpr uint32_t cblendp_ctl_multi = 1u << 27;

// The factor as the equation word carries it: one-minus bit, then the
// operand's selector.
uint32_t cblendp_factor_bits(uint8_t code)
{
    // Operands 5 and 6 trade places between the factor code and the word; the others keep their
    // number.
    static const uint8_t selector[8] = {0, 1, 2, 3, 4, 6, 5, 7};
    // Bit 1 of the code says that an operand is present; without it the bits above are ignored.
    // Code 23 (operand 5, bits 1 and 0 set) picks selector 6 and returns 6 << 1 | 1 = 13, so a
    // result fits the four-bit factor fields.
    uint32_t operand = (code & 2) ? (code >> 2) & 7 : 0;
    return (code & 1u) | uint32_t(selector[operand]) << 1;
}

uint32_t cblendp_put(uint32_t word, uint32_t shift, uint32_t width, uint32_t value)
{
    // Bits of value beyond width are dropped, not carried into the next field. Putting 15 at shift
    // 13, width 4, into 0 gives 0x1E000. The width must stay below 32 for the shift to be defined.
    uint32_t mask = ((1u << width) - 1) << shift;
    return (word & ~mask) | ((value << shift) & mask);
}

uint32_t cblendp_put_bit(uint32_t word, uint32_t bit, bool on)
{
    return on ? word | bit : word & ~bit;
}

// The equation changes that matter only while blending is on.
void cblendp_blend_dirty(cblend_target_state *state)
{
    // Skipping the mark loses nothing: the setters have already updated the word, and
    // cblend_target_set_blend_enable marks the descriptor when blending comes on.
    if (state->blend_enabled)
        state->descriptor_dirty = 1;
}

uint32_t cblendp_constant_shape(float r, float g, float b, float a)
{
    // 0 means the colour is not grey; a NaN in r, g or b also ends here, since it compares
    // unequal.
    if (r != g || g != b)
        return 0;
    // Tested before the two alpha cases, so 0,0,0,0 gives 2 and not 3, and 1,1,1,1 gives 2 and not
    // 4.
    if (r == a)
        return 2;
    if (a == 0.0f)
        return 3;
    if (a == 1.0f)
        return 4;
    // Grey with some other alpha, such as 0.5,0.5,0.5,0.25.
    return 1;
}

uint8_t cblendp_sample_class(uint32_t samples)
{
    // The class must fit the three bits it gets in the request's control word. Counts not listed,
    // 0, 1 and 2 among them, share class 0.
    switch (samples) {
    case 4:
        return 1;
    case 8:
        return 3;
    case 16:
        return 5;
    default:
        return 0;
    }
}

} // namespace

void cblend_target_init(cblend_target_state *state, cctx_device_context *ctx)
{
    // Whatever the state held is overwritten, not released, so a state in use has to go through
    // cblend_target_release first.
    memset(state, 0, sizeof *state);
    state->ctx = ctx;
    state->write_mask = 15;
    // Fields and words must agree from the start, because a setter given the value already in the
    // field returns without touching the word. Mask 15 and logic op 3 make this 0x1E000 | 3 << 1 =
    // 0x1E006.
    state->control_word = cblendp_put(0, cblendp_ctl_mask_shift, 4, 15);
    state->control_word = cblendp_put(state->control_word, cblendp_ctl_logic_shift, 4, 3);
    state->logic_op = 3;
    state->rgb_src = CBLEND_FACTOR_ONE;
    state->rgb_dst = CBLEND_FACTOR_ZERO;
    state->alpha_src = CBLEND_FACTOR_ONE;
    state->alpha_dst = CBLEND_FACTOR_ZERO;
    state->equation_word = cblendp_factor_bits(CBLEND_FACTOR_ONE) << cblendp_eq_rgb_src_shift |
                           cblendp_factor_bits(CBLEND_FACTOR_ONE) << cblendp_eq_alpha_src_shift;
    state->srgb_write = 1;
    state->sample_field = 1;
    // With both marks set, the first prepare classifies the format and settles the blend path even
    // if no setter was called.
    state->descriptor_dirty = 1;
    state->format_dirty = 1;
}

// The context doubles as the mark of a live state, so one initialised with a null ctx still counts
// as uninitialised.
cctx_device_context *cblend_target_is_initialised(const cblend_target_state *state)
{
    return state->ctx;
}

void cblend_target_release(cblend_target_state *state)
{
    cblend_target_release_shader(state);
    // From here the state reads as uninitialised, and the next gfx_blend_state_build initialises
    // it afresh.
    state->ctx = nullptr;
}

void cblend_target_set_write_mask(cblend_target_state *state, uint8_t mask)
{
    // Cut down before the compare, so that 0xFF and 15 count as the same mask.
    mask &= 15;
    if (state->write_mask == mask)
        return;
    state->write_mask = mask;
    state->control_word = cblendp_put(state->control_word, cblendp_ctl_mask_shift, 4, mask);
    state->descriptor_dirty = 1;
}

void cblend_target_set_rgb_equation(cblend_target_state *state, uint32_t equation)
{
    if (state->rgb_equation == equation)
        return;
    state->rgb_equation = equation;
    // Only the low five bits reach the word, while the compare above sees the value as passed.
    state->equation_word = cblendp_put(state->equation_word, cblendp_eq_rgb_shift, 5, equation);
    cblendp_blend_dirty(state);
}

void cblend_target_set_rgb_factors(cblend_target_state *state, uint8_t src, uint8_t dst)
{
    if (state->rgb_src == src && state->rgb_dst == dst)
        return;
    state->rgb_src = src;
    state->rgb_dst = dst;
    state->equation_word = cblendp_put(state->equation_word, cblendp_eq_rgb_src_shift, 4, cblendp_factor_bits(src));
    state->equation_word = cblendp_put(state->equation_word, cblendp_eq_rgb_dst_shift, 4, cblendp_factor_bits(dst));
    cblendp_blend_dirty(state);
}

void cblend_target_set_alpha_equation(cblend_target_state *state, uint32_t equation)
{
    if (state->alpha_equation == equation)
        return;
    // An equation above CBLEND_EQ_MAX is recorded here alone; the word then keeps its previous
    // alpha equation, so the word by itself does not tell which one is set.
    state->alpha_equation = equation;
    // The word's three bits hold only the basic equations.
    if (equation <= CBLEND_EQ_MAX)
        state->equation_word = cblendp_put(state->equation_word, cblendp_eq_alpha_shift, 3, equation);
    cblendp_blend_dirty(state);
}

void cblend_target_set_alpha_factors(cblend_target_state *state, uint8_t src, uint8_t dst)
{
    if (state->alpha_src == src && state->alpha_dst == dst)
        return;
    state->alpha_src = src;
    state->alpha_dst = dst;
    state->equation_word = cblendp_put(state->equation_word, cblendp_eq_alpha_src_shift, 4, cblendp_factor_bits(src));
    state->equation_word = cblendp_put(state->equation_word, cblendp_eq_alpha_dst_shift, 4, cblendp_factor_bits(dst));
    cblendp_blend_dirty(state);
}

void cblend_target_set_constants(cblend_target_state *state, float r, float g, float b, float a)
{
    const float c[4] = {r, g, b, a};
    // A compare of bytes, not of numbers: 0.0 and -0.0 count as a change, and a NaN with the same
    // bits does not.
    if (memcmp(state->constants, c, sizeof c) == 0)
        return;
    memcpy(state->constants, c, sizeof c);
    state->constant_shape = cblendp_constant_shape(r, g, b, a);
    cblendp_blend_dirty(state);
}

void cblend_target_set_blend_enable(cblend_target_state *state, bool on)
{
    if (state->blend_enabled == uint8_t(on))
        return;
    state->blend_enabled = on;
    state->equation_word = cblendp_put_bit(state->equation_word, cblendp_eq_enable, on);
    // Marked whichever way the switch goes, as equations, factors and constants changed while
    // blending was off left no mark of their own.
    state->descriptor_dirty = 1;
}

void cblend_target_set_logic_op_enable(cblend_target_state *state, bool on)
{
    if (state->logic_op_enabled == uint8_t(on))
        return;
    state->logic_op_enabled = on;
    state->control_word = cblendp_put_bit(state->control_word, cblendp_ctl_logic_enable, on);
    state->descriptor_dirty = 1;
}

void cblend_target_set_logic_op(cblend_target_state *state, uint32_t op)
{
    op &= 15;
    if (state->logic_op == op)
        return;
    state->logic_op = op;
    state->control_word = cblendp_put(state->control_word, cblendp_ctl_logic_shift, 4, op);
    // With logic ops off the word is updated silently; cblend_target_set_logic_op_enable marks the
    // descriptor when they come on.
    if (state->logic_op_enabled)
        state->descriptor_dirty = 1;
}

void cblend_target_set_control_bit11(cblend_target_state *state, bool flag)
{
    if (state->control_bit11 == uint8_t(flag))
        return;
    state->control_bit11 = flag;
    state->control_word = cblendp_put_bit(state->control_word, cblendp_ctl_bit11, flag);
    state->descriptor_dirty = 1;
    // The format mark makes the next prepare run cblend_target_classify_format again, which the
    // descriptor mark alone would not.
    state->format_dirty = 1;
}

void cblend_target_set_srgb_write(cblend_target_state *state, bool flag)
{
    if (state->srgb_write == uint8_t(flag))
        return;
    state->srgb_write = flag;
    state->descriptor_dirty = 1;
    state->format_dirty = 1;
}

void cblend_target_set_force_shader(cblend_target_state *state, bool flag)
{
    if (state->force_shader == uint8_t(flag))
        return;
    // Makes prepare take the shader path without asking cblend_target_check_fixed_function.
    state->force_shader = flag;
    state->descriptor_dirty = 1;
}

void cblend_target_set_force_class37(cblend_target_state *state, bool flag)
{
    if (state->force_class37 == uint8_t(flag))
        return;
    state->force_class37 = flag;
    state->descriptor_dirty = 1;
    state->format_dirty = 1;
}

void cblend_target_set_format(cblend_target_state *state, const cobj_format *format, uint32_t samples, bool flag)
{
    // A null format is stored as 0, for which cblend_target_conversion_word returns a fixed word.
    cobj_format f = format != nullptr ? *format : 0;
    // The class is kept and compared instead of the count, so going from 1 sample to 2 changes
    // nothing and marks nothing.
    uint8_t sample_class = cblendp_sample_class(samples);
    if (state->format == f && state->sample_class == sample_class && state->format_flag == uint8_t(flag))
        return;
    state->format = f;
    state->sample_class = sample_class;
    state->format_flag = flag;
    state->descriptor_dirty = 1;
    state->format_dirty = 1;
}

void cblend_target_set_target_index(cblend_target_state *state, uint32_t index, uint32_t count, bool first_flag,
                                    bool second_flag)
{
    if (state->target_index == index && state->target_count == count && state->multisample[0] == uint8_t(first_flag) &&
        state->multisample[1] == uint8_t(second_flag))
        return;
    state->target_index = uint8_t(index);
    state->target_count = uint8_t(count);
    state->multisample[0] = first_flag;
    state->multisample[1] = second_flag;
    // A lone target needs no index in its shader.
    bool indexed = count > 1 || first_flag;
    // Index 2 of 4 with second_flag false gives 2 << 24 and a clear bit 27. For a lone target
    // without first_flag both fields are cleared, so its index does not set its shader request
    // apart. Three bits hold indices 0 to 7.
    uint32_t w = cblendp_put(state->control_word, cblendp_ctl_index_shift, 3, indexed ? index : 0);
    state->control_word = cblendp_put_bit(w, cblendp_ctl_multi, indexed && second_flag);
    state->descriptor_dirty = 1;
}

void cblend_target_set_dst_alpha_mode(cblend_target_state *state, uint32_t mode)
{
    if (state->dst_alpha_mode == mode)
        return;
    state->dst_alpha_mode = mode;
    state->descriptor_dirty = 1;
}

void cblend_target_set_sample_field(cblend_target_state *state, uint32_t field)
{
    if (state->sample_field == field)
        return;
    state->sample_field = field;
    // No packed word holds this value, so the mark is the only thing that tells prepare of the
    // change.
    state->descriptor_dirty = 1;
}

void cblend_target_set_shader_word(cblend_target_state *state, uint32_t word)
{
    if (state->shader_word == word)
        return;
    state->shader_word = word;
    state->descriptor_dirty = 1;
}

void cblend_target_set_control_bit17(cblend_target_state *state, bool flag)
{
    if (state->control_bit17 == uint8_t(flag))
        return;
    state->control_bit17 = flag;
    state->control_word = cblendp_put_bit(state->control_word, cblendp_ctl_bit17, flag);
    state->descriptor_dirty = 1;
}

void cblend_target_set_control_bit22(cblend_target_state *state, bool flag)
{
    // This bit has no field of its own; the control word itself is the record to compare with.
    if (((state->control_word & cblendp_ctl_bit22) != 0) == flag)
        return;
    state->control_word = cblendp_put_bit(state->control_word, cblendp_ctl_bit22, flag);
    state->descriptor_dirty = 1;
}

uint32_t cblend_target_prepare(cblend_target_state *state, cblend_cache_entry **entry, bool *changed)
{
    // Either mark is enough to go on. With neither, the entry from the last prepare still holds
    // and no shader is looked up.
    if (!state->descriptor_dirty && !state->format_dirty) {
        *changed = false;
        *entry = state->entry;
        return VEXA_STATUS_SUCCESS;
    }
    if (state->format_dirty) {
        // Has to come before the mask test and the request below, which read the format's flags
        // and class.
        cblend_target_classify_format(state);
        state->format_dirty = 0;
    }

    // Worked out anew each time, since mask and format can both change. A mask of 0 writes nothing
    // and 15 replaces every channel, so neither needs the old pixel. Mask 7 needs it only if the
    // format has alpha; mask 3 sets the flag either way.
    state->flags &= uint8_t(~CBLEND_FLAG_READS_DESTINATION);
    if (state->write_mask != 0 && state->write_mask != 15 &&
        (state->write_mask != 7 || (state->flags & CBLEND_FLAG_HAS_ALPHA)))
        state->flags |= CBLEND_FLAG_READS_DESTINATION;

    if (state->force_shader || !cblend_target_check_fixed_function(state)) {
        cblend_request request;
        cblend_target_make_request(state, &request);
        uint32_t status = cblend_shader_get(state, &request, cmpbe_blend_shadergen_generate_shader);
        // On failure descriptor_dirty stays set, so the next prepare tries again; entry and
        // changed are not written, and the caller must not read them.
        if (status != VEXA_STATUS_SUCCESS)
            return status;
    } else {
        // Fixed function serves, so a shader held from an earlier prepare is let go. Callers have
        // to allow for a null entry.
        cblend_target_release_shader(state);
    }
    state->descriptor_dirty = 0;
    *changed = true;
    *entry = state->entry;
    return VEXA_STATUS_SUCCESS;
}

void cblend_target_make_request(const cblend_target_state *state, cblend_request *request)
{
    memset(request, 0, sizeof *request);
    // The low six bits are given over to the format class, while the enable bit at 6 and all above
    // it are kept. Class 37 puts 0x25 there.
    request->equation = (state->equation_word & ~0x3Fu) | (state->format_class & 0x3F);
    // Merged into the request only: 8 samples are class 3 and add 0x300, while the state's own
    // control word is unchanged.
    request->control = cblendp_put(state->control_word, 8, 3, state->sample_class);
    for (int i = 0; i < 4; i++)
        request->constants[i] = cblendp_clamp_constant(state, state->constants[i]);
}

// cblend_target_set_format does not touch the class, so until the next prepare this still answers
// for the earlier format.
uint32_t cblend_target_get_class(const cblend_target_state *state)
{
    return state->format_class;
}

// Copies the key of the entry in use, not of the current settings, so setters called since the
// last prepare do not show. The layout is 4 bytes of equation, 4 of control and 16 of constants.
// Without an entry it returns 0 and leaves out untouched.
uint32_t cblend_target_get_key(const cblend_target_state *state, uint8_t out[24])
{
    const cblend_cache_entry *e = state->entry;
    if (e == nullptr)
        return 0;
    memcpy(out, &e->equation_word, 4);
    memcpy(out + 4, &e->control_word, 4);
    memcpy(out + 8, e->constants, 16);
    return 1;
}

uint32_t cblend_target_conversion_word(const cblend_target_state *state, uint32_t sample_field)
{
    if (state->format == 0)
        return 0x349D000u;
    // Keeps bits 0 to 21 of the stored word, clears 22 and 23, and puts the sample field at 24 to
    // 26: field 5 adds 0x05000000, and 9 is cut to 1.
    uint32_t word = (state->conversion_word & 0x3FFFFFu) | (sample_field & 7u) << 24;
    // Bit 20 of a pass-through 11-11-10 float target is the blender's, not
    // the format's.
    if (state->format_class == 13 && state->entry == nullptr && (state->flags & CBLEND_FLAG_PASS_THROUGH))
        word |= 1u << 20;
    return word;
}

uint32_t cblend_target_conversion_word_for_draw(const cblend_target_state *state, uint32_t sample_field)
{
    uint32_t word = cblend_target_conversion_word(state, sample_field);
    // Class 2 has its low byte replaced whole, so 0x05001234 becomes 0x05001210.
    if (state->format_class == 2)
        word = (word & ~0xFFu) | 0x10u;
    return word;
}
