// The 16-byte blend descriptor of a target, and what several targets ask of
// the render state descriptor they follow.

#include <string.h>

#include "gfx/blend/vexa_cblend.h"

namespace {

constexpr uint32_t cblendp_template_word0 = 0x00000200u;
// Write mask 0xF in bits 28-31 and the code 0x122 twice, in bits 0-11 and 12-23.
// cblend_encode_equation gives 0x122 for equation 0 with source code 1 and destination code 0:
// base 0x022 with term 1 in bits 8-10.
constexpr uint32_t cblendp_template_word1 = 0xF0122122u;
// 0x19 is mode 1, opaque, in bits 0-1 and a component count of 4, stored as 3, in bits 3-4.
constexpr uint32_t cblendp_template_word2 = 0x00000019u;

constexpr uint64_t cblendp_mode_mask = 3;
constexpr uint64_t cblendp_mode_shader = 0;
constexpr uint64_t cblendp_mode_opaque = 1;
constexpr uint64_t cblendp_mode_fixed = 2;
constexpr uint64_t cblendp_mode_off = 3;
constexpr uint32_t cblendp_index_shift = 16;
constexpr uint64_t cblendp_index_mask = uint64_t(0xF) << cblendp_index_shift;

struct cblendp_descriptor {
    uint32_t word0; // bytes 0-3: flags and the fixed-point constant
    uint32_t word1; // bytes 4-7: equation codes and write mask
    uint64_t mode;  // bytes 8-15
};

cblendp_descriptor cblendp_template(void)
{
    return {cblendp_template_word0, cblendp_template_word1, cblendp_template_word2};
}

void cblendp_store(const cblendp_descriptor &d, uint8_t out[16])
{
    memcpy(out, &d.word0, 4);
    memcpy(out + 4, &d.word1, 4);
    memcpy(out + 8, &d.mode, 8);
}

cblendp_descriptor cblendp_load(const uint8_t in[16])
{
    cblendp_descriptor d;
    memcpy(&d.word0, in, 4);
    memcpy(&d.word1, in + 4, 4);
    memcpy(&d.mode, in + 8, 8);
    return d;
}

cblendp_descriptor cblendp_off(void)
{
    return {0, 0, cblendp_mode_off};
}

// Fills the target index in bits 16-19 and the conversion word in the upper half. Both fields are
// cleared first, so it can run on the template or on a word already in use; an index above 15
// loses its upper bits.
void cblendp_place(const cblend_target_state *state, cblendp_descriptor *d)
{
    d->mode = (d->mode & ~cblendp_index_mask) | uint64_t(state->target_index & 0xF) << cblendp_index_shift;
    d->mode = (d->mode & 0xFFFFFFFFu) | uint64_t(cblend_target_conversion_word(state, state->sample_field)) << 32;
}

// Bits of the constant's fixed-point form by format class.
uint32_t cblendp_constant_bits(uint32_t format_class)
{
    switch (format_class) {
    case 0:
    case 1:
    case 33:
    case 34:
    case 47:
    case 48:
    case 49:
    case 50:
        return 8;
    case 2:
    case 3:
    case 5:
    case 35:
        return 10;
    case 4:
        return 4;
    default:
        return 0;
    }
}

bool cblendp_reads_constant(const cblend_target_state *state)
{
    const uint8_t codes[4] = {state->rgb_src, state->rgb_dst, state->alpha_src, state->alpha_dst};
    for (uint8_t code : codes)
        if ((code & 2) && (code >> 2) == CBLEND_OPERAND_CONSTANT_ALPHA)
            return true;
    // Codes 20-27 are operands 5 and 6. In the alpha equation either of them counts as reading the
    // constant.
    return (state->alpha_src >= 20 && state->alpha_src <= 27) || (state->alpha_dst >= 20 && state->alpha_dst <= 27);
}

// Scales the constant so that its value sits in the top d of 16 bits, rounded to nearest. For 8
// bits the scale is 255 * 256 = 65280, so 1.0 gives 0xFF00 and 0.5 gives 0x7F80. Negative values
// give 0 and large ones stop at 0xFFFF.
uint32_t cblendp_fixed_constant(const cblend_target_state *state)
{
    uint32_t d = cblendp_constant_bits(state->format_class);
    if (d == 0)
        return 0;
    double scale = double((1u << d) - 1) * double(1u << (16 - d));
    double v = scale * double(state->ff_constant) + 0.5;
    if (v <= 0.0)
        return 0;
    return v >= 65535.0 ? 0xFFFFu : uint32_t(v);
}

// Factor codes are compared as numbers: 14 and 15 are operand 3 and its one-minus form. A target
// passes only if both its colour and its alpha equation do, which cblend_targets_summarise checks.
bool cblendp_pair_a(uint32_t equation, uint8_t src, uint8_t dst)
{
    if (equation >= CBLEND_EQ_FIRST_ADVANCED && equation <= 15)
        return true;
    return (equation == CBLEND_EQ_ADD || equation == CBLEND_EQ_REVERSE_SUBTRACT) && (src == 0 || src == 14) &&
           (dst == 1 || dst == 15);
}

bool cblendp_pair_b(uint32_t equation, uint8_t src, uint8_t dst)
{
    return equation <= CBLEND_EQ_SUBTRACT && (src == 1 || src == 14) && (dst == 0 || dst == 15);
}

} // namespace

void cblend_default_descriptor(uint8_t out[16])
{
    cblendp_store(cblendp_template(), out);
}

// Picks one of four forms: off, plain write, shader or fixed function. The order matters: a plain
// write wins even while a shader entry is held, and the fixed-function codes are used only without
// an entry. The codes, flags and format fields must therefore be up to date before the call.
void cblend_target_write_descriptor(const cblend_target_state *state, bool enabled, bool flag, uint8_t out[16])
{
    (void)flag;
    if (!enabled) {
        cblendp_store(cblendp_off(), out);
        return;
    }
    cblendp_descriptor d;
    if (state->write_mask == 15 && !state->blend_enabled && !state->logic_op_enabled && state->format_class != 37) {
        d = cblendp_template();
        cblendp_place(state, &d);
    } else if (state->entry != nullptr) {
        d = {0, 0, cblendp_mode_shader};
        d.mode |= (uint64_t(state->shader_word) << 2) & ((uint64_t(1) << 36) - 4);
        // Bits 2-35 belong to the shader word, and address bits 4-31 go to bits 36-63. An address
        // of 0x12345680 gives 0x1234568 in the top 28 bits. cblendp_place is not used here because
        // its fields would overwrite the shader word.
        d.mode |= (state->entry->gpu_address >> 4) << 36;
    } else {
        d = cblendp_template();
        if (state->write_mask != 15)
            d.word1 = (d.word1 & 0x0FFFFFFFu) | uint32_t(state->write_mask) << 28;
        d.word1 = (d.word1 & 0xFF000000u) | (state->rgb_code & 0xFFFu) | uint32_t(state->alpha_code & 0xFFFu) << 12;
        if (cblendp_reads_constant(state))
            d.word0 = (d.word0 & 0xFFFFu) | cblendp_fixed_constant(state) << 16;
        // cblend_target_classify_format leaves a count of 0 for formats without a row; taking it
        // as 1 keeps count - 1 from wrapping.
        uint32_t count = state->component_count != 0 ? state->component_count : 1;
        d.mode = (d.mode & ~uint64_t(0x18)) | uint64_t(count - 1) << 3;
        d.mode = (d.mode & ~cblendp_mode_mask) |
                 ((state->flags & CBLEND_FLAG_PASS_THROUGH) ? cblendp_mode_opaque : cblendp_mode_fixed);
        cblendp_place(state, &d);
    }

    // 0x931 is equation 0 with source code 0 and destination code 1, base 0x831 with term 1. With
    // both halves so, bit 0x2 of byte 1 stays off. The codes describe the target only when no
    // shader entry is held.
    bool both_add_one = state->rgb_code == 0x931 && state->alpha_code == 0x931 && state->entry == nullptr;
    uint32_t byte0 = (state->flags & CBLEND_FLAG_READS_DESTINATION) ? 1 : 0;
    uint32_t byte1 = 0;
    if (!both_add_one && state->format != 0 && state->write_mask != 0)
        byte1 |= 0x2;
    if (state->format != 0 && cobj_hw_pixel_format_is_srgb(&state->format) && state->srgb_write)
        byte1 |= 0x4;
    if (state->control_bit11)
        byte1 |= 0x8;
    // Replaces the template's low half but keeps the upper half, where the constant was stored
    // above.
    d.word0 = (d.word0 & 0xFFFF0000u) | byte1 << 8 | byte0;
    cblendp_store(d, out);
}

// Moves a finished descriptor to another index. The constant, equation codes and conversion word
// are kept, so it suits only a target of the same format and blend state.
void cblend_descriptor_retarget(const uint8_t descriptor[16], bool flag, uint32_t index, uint8_t out[16])
{
    if (!flag) {
        cblendp_store(cblendp_off(), out);
        return;
    }
    cblendp_descriptor d = cblendp_load(descriptor);
    d.word0 |= 0x2u << 8;
    d.mode = (d.mode & ~cblendp_index_mask) | uint64_t(index & 0xF) << cblendp_index_shift;
    cblendp_store(d, out);
}

void cblend_targets_summarise(uint32_t count, const cblend_target_state *targets, uint8_t out[4])
{
    uint32_t registers = 0;
    bool same_mode = true;
    for (uint32_t i = 0; i < count; i++) {
        if (targets[i].entry != nullptr && targets[i].entry->register_count > registers)
            registers = targets[i].entry->register_count;
        if (targets[i].dst_alpha_mode != targets[0].dst_alpha_mode)
            same_mode = false;
    }
    // With no targets both answers are false; the loop below can only turn them off, so they must
    // start true otherwise.
    bool a = same_mode && count != 0, b = same_mode && count != 0;
    for (uint32_t i = 0; i < count && (a || b); i++) {
        const cblend_target_state &t = targets[i];
        a = a && cblendp_pair_a(t.rgb_equation, t.rgb_src, t.rgb_dst) &&
            cblendp_pair_a(t.alpha_equation, t.alpha_src, t.alpha_dst);
        b = b && cblendp_pair_b(t.rgb_equation, t.rgb_src, t.rgb_dst) &&
            cblendp_pair_b(t.alpha_equation, t.alpha_src, t.alpha_dst);
    }
    // The largest need among the held shaders, capped to fit a byte. out[1] is not written here,
    // which is why cblend_targets_summarise_first clears the array first.
    out[0] = uint8_t(registers > 255 ? 255 : registers);
    out[2] = a;
    out[3] = b;
}

void cblend_targets_summarise_first(uint32_t count, const cblend_target_state *targets, uint8_t out[4])
{
    memset(out, 0, 4);
    cblend_targets_summarise(count, targets, out);
    if (count != 0 && targets[0].dst_alpha_mode == 2)
        out[1] = 1;
}

// Merges into a render state that is already filled in, touching only bytes 17, 34 and 38. Bit 0x2
// of byte 38 is cleared when needed but never set.
void cblend_targets_summarise_into(uint32_t count, const cblend_target_state *targets, uint8_t *render_state)
{
    uint8_t summary[4];
    cblend_targets_summarise_first(count, targets, summary);
    if (summary[1])
        render_state[38] &= uint8_t(~0x2);
    render_state[34] = uint8_t((render_state[34] & 0x3F) | summary[2] << 6 | summary[3] << 7);
    // The register allocation only grows: the fragment program's own need
    // was set before.
    uint32_t allocation = (render_state[17] >> 4) & 3;
    uint32_t registers = allocation == 0 ? 64 : (allocation == 2 ? 32 : 0);
    // Code 0 stands for 64 registers and code 2 for 32. A shader needing 40 on top of code 2 moves
    // it to code 0; one needing 20 leaves it alone.
    if (registers < summary[0]) {
        uint32_t code = summary[0] <= 32 ? 2 : 0;
        render_state[17] = uint8_t((render_state[17] & ~0x30) | code << 4);
    }
}
