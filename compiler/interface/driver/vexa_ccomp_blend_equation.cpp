// The colour arithmetic of blend shaders: factors, the standard equations
// with separate alpha, the blend constant, the advanced equations on
// premultiplied colours, the clamp of the format and the channels it lacks.

#include "compiler/interface/driver/vexa_ccomp_blend_gen.h"

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"

namespace {

// Lane count of a value. The helpers here read it off a node that already exists, so new constants
// and selectors follow the width of the colour being worked on, be it one colour of four lanes or
// several side by side.
uint32_t cmpbepp_lanes(const lir_node *value)
{
    return lir_type_get_vector_width(value->type);
}

uint32_t cmpbepp_size(const lir_node *value)
{
    return lir_type_get_element_size(value->type);
}

// A constant shaped like `like`, the same value in each lane. Only the lane count and element size
// of `like` are used, not its value. A null `like` gives null, so a failure upstream passes
// through nested calls.
lir_node *cmpbepp_splat(cmpbep_blend_gen *gen, const lir_node *like, double value)
{
    return like == nullptr ? nullptr : cmpbep_blend_float_const(gen, cmpbepp_lanes(like), cmpbepp_size(like), value);
}

// Here and in the three helpers below, a null b has to stop before cmpbep_blend_op. A null second
// operand is how this code asks for one-operand operations such as FSAT, SQRT and FABS, so a lost
// operand would otherwise look like such a request. A null a is handed on as it is.
lir_node *cmpbepp_add(cmpbep_blend_gen *gen, lir_node *a, lir_node *b)
{
    return b == nullptr ? nullptr : cmpbep_blend_op(gen, CMPBE_OP_FADD, a, b);
}

lir_node *cmpbepp_sub(cmpbep_blend_gen *gen, lir_node *a, lir_node *b)
{
    return b == nullptr ? nullptr : cmpbep_blend_op(gen, CMPBE_OP_FSUB, a, b);
}

lir_node *cmpbepp_mul(cmpbep_blend_gen *gen, lir_node *a, lir_node *b)
{
    return b == nullptr ? nullptr : cmpbep_blend_op(gen, CMPBE_OP_FMUL, a, b);
}

lir_node *cmpbepp_div(cmpbep_blend_gen *gen, lir_node *a, lir_node *b)
{
    return b == nullptr ? nullptr : cmpbep_blend_op(gen, CMPBE_OP_FDIV, a, b);
}

// A null `a` makes the splat null, and cmpbepp_mul then returns null.
lir_node *cmpbepp_scale(cmpbep_blend_gen *gen, lir_node *a, double factor)
{
    return cmpbepp_mul(gen, a, cmpbepp_splat(gen, a, factor));
}

// Lanes whose index modulo 4 is 3 from alpha, the others from colour.
lir_node *cmpbepp_with_alpha(cmpbep_blend_gen *gen, lir_node *colour, lir_node *alpha)
{
    if (colour == nullptr || alpha == nullptr)
        return nullptr;
    // The selector names an operand per lane, 0 for colour and 1 for alpha, and each lane keeps
    // its position. For eight lanes it reads 0,0,0,1,0,0,0,1.
    lir_swizzle sel = cmpbep_swizzle_range(0, 0);
    for (uint32_t i = 0; i < cmpbepp_lanes(colour); i++)
        sel.sel[i] = (i & 3u) == 3u ? 1 : 0;
    lir_node *ops[2] = {colour, alpha};
    return cmpbep_blend_combine_lanes(gen, colour->type, &sel, 2, ops);
}

// f applied to every colour of four lanes alone and the results joined.
template <typename Fn> lir_node *cmpbepp_per_colour(cmpbep_blend_gen *gen, lir_node *value, Fn fn)
{
    if (value == nullptr)
        return nullptr;
    uint32_t lanes = cmpbepp_lanes(value);
    // Up to four lanes there is one colour at most, so fn gets the value itself and no swizzles
    // are built.
    if (lanes <= 4)
        return fn(value);
    // Room for four groups, so the widest value handled is sixteen lanes.
    lir_node *parts[4];
    uint32_t groups = lanes / 4;
    for (uint32_t k = 0; k < groups && k < 4; k++) {
        lir_swizzle range = cmpbep_swizzle_range(4 * k, 4 * k + 3);
        lir_node *group = fn(cmpbep_blend_swizzle(gen, value, lir_type_with_vector_width(value->type, 4), &range));
        // Each group's result is repeated across the full width, because the join below picks an
        // operand per lane without moving lanes. With eight lanes, lane 6 is taken from parts[1],
        // where the repeat has put lane 2 of the second group, which was lane 4 + 2 = 6 of the
        // input.
        lir_swizzle repeat = cmpbep_swizzle_repeat(4, lanes);
        parts[k] = group == nullptr ? nullptr : cmpbep_blend_swizzle(gen, group, value->type, &repeat);
    }
    lir_swizzle blocks = cmpbep_selector_blocks(4, lanes);
    return cmpbep_blend_combine_lanes(gen, value->type, &blocks, groups, parts);
}

// Every lane of a four-lane colour lane `lane` of it.
lir_node *cmpbepp_lane(cmpbep_blend_gen *gen, lir_node *colour, uint32_t lane)
{
    lir_swizzle sel = cmpbep_swizzle_range(0, 0);
    for (uint32_t i = 0; i < 4; i++)
        sel.sel[i] = static_cast<int8_t>(lane);
    return cmpbep_blend_swizzle(gen, colour, colour->type, &sel);
}

// Colour dodge and colour burn, taking both colours still premultiplied. The usual formulas divide
// each colour by its alpha; here the alphas are multiplied through instead, which leaves one
// division for f. Both arms of each select are built as nodes, and the conditions choose per lane
// which one counts.
lir_node *cmpbepp_dodge_burn(cmpbep_blend_gen *gen, bool dodge, lir_node *cs, lir_node *cd)
{
    lir_node *as = cmpbep_blend_alpha_broadcast(gen, cs);
    lir_node *ad = cmpbep_blend_alpha_broadcast(gen, cd);
    lir_node *zero = cmpbepp_splat(gen, cs, 0.0);
    lir_node *one = cmpbepp_splat(gen, cs, 1.0);
    lir_node *f;
    if (dodge) {
        // This test is applied outermost, so a destination channel of zero stays zero even under a
        // full source.
        lir_node *dest_lit = cmpbep_blend_op(gen, CMPBE_OP_AND, cmpbep_blend_compare(gen, LIR_CMP_FGT, cd, zero),
                                             cmpbep_blend_compare(gen, LIR_CMP_FGT, ad, zero));
        // The source channel has reached its alpha, so as - cs in the ratio's divisor is zero or
        // negative; f is set to 1 in place of that quotient.
        lir_node *saturated = cmpbep_blend_op(gen, CMPBE_OP_AND, cmpbep_blend_compare(gen, LIR_CMP_FGE, cs, as),
                                              cmpbep_blend_compare(gen, LIR_CMP_FGT, as, zero));
        // min(1, (cd/ad) / (1 - cs/as)) with the inner divisions cleared. For as = 0.5, cs = 0.25,
        // ad = 1 and cd = 0.25 it is 0.125 / 0.25 = 0.5, the same as 0.25 / (1 - 0.5).
        lir_node *ratio = cmpbepp_div(gen, cmpbepp_mul(gen, as, cd), cmpbepp_mul(gen, ad, cmpbepp_sub(gen, as, cs)));
        lir_node *inner = cmpbep_blend_select(gen, one, cmpbep_blend_op(gen, CMPBE_OP_FSAT, ratio, nullptr), saturated);
        f = cmpbep_blend_select(gen, inner, zero, dest_lit);
    } else {
        // Outermost again: a full destination channel stays 1 even where the source is zero, and
        // that is why it has to win over source_lit.
        lir_node *dest_full = cmpbep_blend_op(gen, CMPBE_OP_AND, cmpbep_blend_compare(gen, LIR_CMP_FGE, cd, ad),
                                              cmpbep_blend_compare(gen, LIR_CMP_FGT, ad, zero));
        lir_node *source_lit = cmpbep_blend_op(gen, CMPBE_OP_AND, cmpbep_blend_compare(gen, LIR_CMP_FGT, cs, zero),
                                               cmpbep_blend_compare(gen, LIR_CMP_FGT, as, zero));
        // 1 - (1 - cd/ad) / (cs/as) with the inner divisions cleared. For as = ad = 1, cd = 0.75
        // and cs = 0.5 the ratio is 0.25 / 0.5, so f is 0.5. source_lit keeps the quotient from
        // being used where cs is zero.
        lir_node *ratio = cmpbepp_div(gen, cmpbepp_mul(gen, as, cmpbepp_sub(gen, ad, cd)), cmpbepp_mul(gen, ad, cs));
        lir_node *q = cmpbep_blend_op(gen, CMPBE_OP_FSAT, cmpbepp_sub(gen, one, ratio), nullptr);
        lir_node *inner = cmpbep_blend_select(gen, q, zero, source_lit);
        f = cmpbep_blend_select(gen, one, inner, dest_full);
    }
    // f means nothing in the alpha lane, so 1 takes its place there and the lane becomes as * ad,
    // the share covered by both colours.
    lir_node *blended = cmpbepp_mul(gen, cmpbepp_with_alpha(gen, f, one), cmpbepp_mul(gen, as, ad));
    // The source where the destination is uncovered and the other way
    // round, each zero where its own alpha is.
    lir_node *one_minus_ad = cmpbepp_sub(gen, one, ad);
    lir_node *one_minus_as = cmpbepp_sub(gen, one, as);
    lir_node *src_part = cmpbepp_with_alpha(
        gen, cmpbep_blend_select(gen, cs, zero, cmpbep_blend_compare(gen, LIR_CMP_FGT, as, zero)), one);
    lir_node *dst_part = cmpbepp_with_alpha(
        gen, cmpbep_blend_select(gen, cd, zero, cmpbep_blend_compare(gen, LIR_CMP_FGT, ad, zero)), one);
    // The colour lanes are already multiplied by their own alpha and need only the other side's 1
    // - alpha. The alpha lane of each part was set to 1, so its weight carries the full product.
    // With as = ad = 0.5 the alpha sum is 0.25 + 0.25 + 0.25 = 0.75, which is as + ad - as * ad.
    lir_node *src_weight = cmpbepp_with_alpha(gen, one_minus_ad, cmpbepp_mul(gen, as, one_minus_ad));
    lir_node *dst_weight = cmpbepp_with_alpha(gen, one_minus_as, cmpbepp_mul(gen, ad, one_minus_as));
    return cmpbepp_add(gen, cmpbepp_add(gen, blended, cmpbepp_mul(gen, src_part, src_weight)),
                       cmpbepp_mul(gen, dst_part, dst_weight));
}

// Works on unpremultiplied colours and returns cd + (2cs - 1) * g, where g depends on which side
// of 0.5 cs lies. At cs = 0.5 the weight is zero, so the result is cd whichever g is chosen and
// there is no step between the two sides.
lir_node *cmpbepp_soft_light(cmpbep_blend_gen *gen, lir_node *cs, lir_node *cd)
{
    lir_node *cd2 = cmpbepp_mul(gen, cd, cd);
    lir_node *d2 = cmpbepp_sub(gen, cd, cd2);
    // cd * (3 - 12cd + 16cd²), used for dark destinations where cs is above 0.5. It meets the
    // square root branch at the limit: for cd = 0.25 it gives 0.25 * (3 - 3 + 1) = 0.25, and
    // sqrt(0.25) - 0.25 is 0.25 too.
    lir_node *poly =
        cmpbepp_mul(gen, cd,
                    cmpbepp_add(gen, cmpbepp_sub(gen, cmpbepp_splat(gen, cd, 3.0), cmpbepp_scale(gen, cd, 12.0)),
                                cmpbepp_scale(gen, cd2, 16.0)));
    lir_node *root = cmpbepp_sub(gen, cmpbep_blend_op(gen, CMPBE_OP_SQRT, cd, nullptr), cd);
    lir_node *inner =
        cmpbep_blend_select(gen, poly, root, cmpbep_blend_compare(gen, LIR_CMP_FLE, cd, cmpbepp_splat(gen, cd, 0.25)));
    // For cs up to 0.5, g is cd - cd², so the result darkens as cd - (1 - 2cs) * cd * (1 - cd).
    // Above it, cs = 0.75 and cd = 0.25 give 0.25 + 0.5 * 0.25 = 0.375.
    lir_node *g =
        cmpbep_blend_select(gen, inner, d2, cmpbep_blend_compare(gen, LIR_CMP_FGT, cs, cmpbepp_splat(gen, cs, 0.5)));
    lir_node *weight = cmpbepp_sub(gen, cmpbepp_scale(gen, cs, 2.0), cmpbepp_splat(gen, cs, 1.0));
    return cmpbepp_add(gen, cd, cmpbepp_mul(gen, weight, g));
}

// f of an advanced equation on the unpremultiplied colours.
lir_node *cmpbepp_advanced_f(cmpbep_blend_gen *gen, uint32_t equation, lir_node *cs, lir_node *cd)
{
    switch (equation) {
    case 5:
        return cmpbep_blend_linear3(gen, cs, cd, 0, 0, 1);
    // cs + cd - cs * cd, so two halves give 0.75.
    case 6:
        return cmpbep_blend_linear3(gen, cs, cd, 1, 1, -1);
    case 7:
        return cmpbep_blend_overlay(gen, cs, cd, cd);
    case 8:
        return cmpbep_blend_op(gen, CMPBE_OP_FMIN, cs, cd);
    case 9:
        return cmpbep_blend_op(gen, CMPBE_OP_FMAX, cs, cd);
    // The same curve as case 7, but the source rather than the destination decides between the
    // dark and the light half.
    case 12:
        return cmpbep_blend_overlay(gen, cs, cd, cs);
    case 13:
        return cmpbepp_soft_light(gen, cs, cd);
    case 14:
        return cmpbep_blend_op(gen, CMPBE_OP_FABS, cmpbep_blend_linear3(gen, cs, cd, -1, 1, 0), nullptr);
    case 15:
        return cmpbep_blend_linear3(gen, cs, cd, 1, 1, -2);
    // Cases 16 to 19 work on the colour as a whole rather than per channel. The argument order
    // decides what each side supplies: here the base comes from the source, saturation and
    // luminosity from the destination.
    case 16:
        return cmpbep_blend_set_lum_sat(gen, cs, cd, cd);
    case 17:
        return cmpbep_blend_set_lum_sat(gen, cd, cs, cd);
    case 18:
        return cmpbep_blend_set_lum(gen, cs, cd);
    // Equation 19 on the path from cmpbep_blend_combine, which sends only 5 to 19: the
    // destination's colour with the source's luminosity.
    default:
        return cmpbep_blend_set_lum(gen, cd, cs);
    }
}

// Steps shared by every equation once the colour is known: constants stay
// as they are, the rest is clamped and given the format's missing channels.
lir_node *cmpbepp_finish(cmpbep_blend_gen *gen, lir_node *result)
{
    if (result == nullptr || result->opcode == CMPBE_OP_CONSTANT)
        return result;
    // The clamp runs first, so lanes filled for missing channels are not put through it again.
    return cmpbep_blend_fill_format_channels(gen, cmpbep_blend_clamp_for_format(gen, result));
}

} // namespace

// ---- blend constant, clamp, channels ----

lir_node *cmpbep_blend_constant(cmpbep_blend_gen *gen, uint32_t size_class)
{
    if (gen->constant == nullptr) {
        const lir_type vec4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
        // With the control bit set the values are loaded from a uniform when the shader runs, so
        // the clamp has to be part of the shader. Otherwise the request's own bits become a
        // literal, with no clamp added here.
        if ((gen->state->control & CMPBEP_BLEND_CTL_UNIFORM_CONSTANT) != 0) {
            gen->constant = cmpbep_blend_clamp_for_format(
                gen, lir_gen_builtin_uniform_load(gen->context, gen->block, CMPBEP_BLEND_COLOR_UNIFORM, nullptr, vec4));
        } else {
            gen->constant = lir_build_const_from_bytes(gen->context, gen->block, vec4, gen->state->constants);
        }
    }
    return cmpbep_blend_convert(gen, gen->constant, LIR_TYPE_KIND_FLOAT, 4, size_class, false);
}

lir_node *cmpbep_blend_clamp_for_format(cmpbep_blend_gen *gen, lir_node *value)
{
    if (value == nullptr)
        return nullptr;
    double low;
    if (cmpbep_blend_format_is_snorm(gen->format))
        low = -1.0;
    else if (cmpbep_blend_format_is_unorm(gen->format))
        low = 0.0;
    else
        return value;
    return lir_node_new_ternary(gen->context, gen->block, CMPBE_OP_FCLAMP, value->type, value,
                                cmpbepp_splat(gen, value, low), cmpbepp_splat(gen, value, 1.0));
}

// Formats are grouped by the lanes that need filling. A format not listed gets its value back
// unchanged, so a new one that lacks channels needs a case here.
lir_node *cmpbep_blend_fill_format_channels(cmpbep_blend_gen *gen, lir_node *value)
{
    uint32_t lanes;
    switch (gen->format) {
    case 1:
    case 8:
    case 48:
        lanes = 8u;
        break;
    case 6:
    case 10:
    case 33:
    case 50:
        lanes = 14u;
        break;
    case 7:
    case 11:
    case 34:
    case 49:
        lanes = 12u;
        break;
    default:
        return value;
    }
    return cmpbep_blend_fill_lanes(gen, value, lanes);
}

// ---- standard equations ----

lir_node *cmpbep_blend_factor(cmpbep_blend_gen *gen, uint32_t factor, uint32_t one_minus, lir_node *source,
                              lir_node *destination, lir_node *constant)
{
    lir_node *value;
    uint32_t size = cmpbepp_size(source);
    switch (factor) {
    case 0:
        // Factor 0 is the constant zero, so its one-minus form is 1 and needs no subtraction.
        return cmpbepp_splat(gen, source, one_minus != 0 ? 1.0 : 0.0);
    case 1:
        value = source;
        break;
    case 2:
        value = destination;
        break;
    case 3:
        value = cmpbep_blend_alpha_broadcast(gen, source);
        break;
    case 4:
        value = cmpbep_blend_alpha_broadcast(gen, destination);
        break;
    case 5:
    case 6: {
        // Fetched only when a factor asks for it, so equations without constant factors build no
        // constant or uniform load.
        if (constant == nullptr)
            constant = cmpbep_blend_constant(gen, size);
        if (constant == nullptr)
            return nullptr;
        lir_swizzle sel =
            factor == 5 ? cmpbep_swizzle_repeat(4, cmpbepp_lanes(source)) : cmpbep_swizzle_alpha(cmpbepp_lanes(source));
        // Overwrites the selector for each lane in use, so constant alpha, lane 3, lands in the
        // colour lanes as well.
        if (factor == 6)
            for (uint32_t i = 0; i < cmpbepp_lanes(source); i++)
                sel.sel[i] = 3;
        // The constant has four lanes. A four-lane source can use it directly; for eight lanes the
        // selector repeats it as 0,1,2,3,0,1,2,3.
        value = factor == 5 && cmpbepp_lanes(source) == 4 ? constant
                                                          : cmpbep_blend_swizzle(gen, constant, source->type, &sel);
        break;
    }
    default: {
        // min(As, 1 - Ad) in the colour lanes, 1 in the alpha lane.
        lir_node *one = cmpbepp_splat(gen, source, 1.0);
        // With As = 0.6 and Ad = 0.7 the colour lanes get min(0.6, 0.3) = 0.3.
        lir_node *least = cmpbep_blend_op(gen, CMPBE_OP_FMIN, cmpbep_blend_alpha_broadcast(gen, source),
                                          cmpbepp_sub(gen, one, cmpbep_blend_alpha_broadcast(gen, destination)));
        value = cmpbepp_with_alpha(gen, least, one);
        break;
    }
    }
    if (one_minus == 0 || value == nullptr)
        return value;
    // Applied to all lanes, alpha included, so the 1 that the default case puts in the alpha lane
    // turns into 0.
    return cmpbepp_sub(gen, cmpbepp_splat(gen, source, 1.0), value);
}

// Runs one equation over all lanes, alpha too; cmpbep_blend_combine picks lanes afterwards. The
// codes are 0 for source plus destination, 1 for source minus destination, 2 for the reverse, 3
// for minimum and anything higher for maximum.
lir_node *cmpbep_blend_apply_equation(cmpbep_blend_gen *gen, uint32_t equation, uint32_t source_factor,
                                      uint32_t source_one_minus, uint32_t destination_factor,
                                      uint32_t destination_one_minus, lir_node *source, lir_node *destination,
                                      lir_node *constant)
{
    if (source == nullptr || destination == nullptr)
        return nullptr;
    // Minimum and maximum ignore the factors. This test must precede the next one, which would
    // also accept 3.
    if (equation == 3)
        return cmpbep_blend_op(gen, CMPBE_OP_FMIN, source, destination);
    if (equation > 2)
        return cmpbep_blend_op(gen, CMPBE_OP_FMAX, source, destination);
    if (source_factor == 0 && destination_factor == 0 && source_one_minus == 0 && destination_one_minus == 0)
        return cmpbepp_splat(gen, source, 0.0);
    lir_node *source_value = nullptr;
    lir_node *source_term;
    // Factor 0 is settled without a multiplication: the term is the source itself or zero. So with
    // one-minus set here and a destination factor of 1 - As, a source of 0.25 with alpha 0.5 over
    // a destination of 0.8 builds just 0.25 + 0.5 * 0.8 = 0.65.
    if (source_factor == 0) {
        source_term = source_one_minus != 0 ? source : cmpbepp_splat(gen, source, 0.0);
    } else {
        source_value = cmpbep_blend_factor(gen, source_factor, source_one_minus, source, destination, constant);
        source_term = cmpbepp_mul(gen, source_value, source);
    }
    lir_node *destination_term;
    if (destination_factor == 0) {
        destination_term = destination_one_minus != 0 ? destination : cmpbepp_splat(gen, source, 0.0);
    } else {
        // Equal factors share one node. This branch has a nonzero destination factor, so `same`
        // implies a nonzero source factor, and source_value has been assigned by then.
        bool same = destination_factor == source_factor && destination_one_minus == source_one_minus;
        lir_node *value =
            same ? source_value
                 : cmpbep_blend_factor(gen, destination_factor, destination_one_minus, source, destination, constant);
        destination_term = cmpbepp_mul(gen, value, destination);
    }
    if (equation == 0)
        return cmpbepp_add(gen, source_term, destination_term);
    if (equation == 1)
        return cmpbepp_sub(gen, source_term, destination_term);
    // Equation 2 is all that is left, as 3 and above returned earlier.
    return cmpbepp_sub(gen, destination_term, source_term);
}

// Decodes the equation word and builds the whole colour. Take 0x710E2000: both halves decode to
// equation 0, source factor 0 with one-minus, and destination factor 3 with one-minus, which is
// source + (1 - As) * destination in all lanes.
lir_node *cmpbep_blend_combine(cmpbep_blend_gen *gen, lir_node *source, lir_node *destination)
{
    const uint32_t word = gen->state->equation;
    const uint32_t equation = (word >> 8) & 31u;
    // The advanced equations define alpha themselves, so the factors and the alpha half of the
    // word are not read for them.
    if (equation >= 5 && equation <= 19)
        return cmpbepp_finish(gen, cmpbep_blend_advanced(gen, equation, source, destination));
    const uint32_t source_one_minus = (word >> 13) & 1u;
    const uint32_t source_factor = (word >> 14) & 7u;
    const uint32_t destination_one_minus = (word >> 17) & 1u;
    const uint32_t destination_factor = (word >> 18) & 7u;
    // Three bits against five for RGB, so the alpha equation goes up to 7 and cannot name an
    // advanced one the way the RGB field can.
    const uint32_t alpha_equation = (word >> 21) & 7u;
    const uint32_t alpha_source_one_minus = (word >> 24) & 1u;
    const uint32_t alpha_source_factor = (word >> 25) & 7u;
    const uint32_t alpha_destination_one_minus = (word >> 28) & 1u;
    const uint32_t alpha_destination_factor = (word >> 29) & 7u;
    lir_node *result = cmpbep_blend_apply_equation(gen, equation, source_factor, source_one_minus, destination_factor,
                                                   destination_one_minus, source, destination, nullptr);
    // When both halves agree, the first result already has the right alpha. Any difference costs a
    // second pass over all lanes, from which only the alpha lanes are kept.
    if (alpha_equation != equation || alpha_source_factor != source_factor ||
        alpha_source_one_minus != source_one_minus || alpha_destination_factor != destination_factor ||
        alpha_destination_one_minus != destination_one_minus) {
        lir_node *alpha = cmpbep_blend_apply_equation(gen, alpha_equation, alpha_source_factor, alpha_source_one_minus,
                                                      alpha_destination_factor, alpha_destination_one_minus, source,
                                                      destination, nullptr);
        result = cmpbepp_with_alpha(gen, result, alpha);
    }
    return cmpbepp_finish(gen, result);
}

// ---- advanced equations ----

lir_node *cmpbep_blend_unpremultiply(cmpbep_blend_gen *gen, lir_node *colour)
{
    return cmpbepp_per_colour(gen, colour, [gen](lir_node *c) -> lir_node * {
        lir_node *zero = cmpbepp_splat(gen, c, 0.0);
        lir_node *transparent = cmpbep_blend_compare(gen, LIR_CMP_FEQ, cmpbep_blend_alpha_broadcast(gen, c), zero);
        return cmpbep_blend_select(gen, zero, cmpbep_blend_op(gen, CMPBE_OP_PROJECT_W, c, nullptr), transparent);
    });
}

lir_node *cmpbep_blend_lum(cmpbep_blend_gen *gen, lir_node *colour)
{
    return cmpbepp_per_colour(gen, colour, [gen](lir_node *c) -> lir_node * {
        static const double weights[4] = {0.30, 0.59, 0.11, 0.0};
        lir_node *w = cmpbep_blend_lanes_const(gen, LIR_TYPE_KIND_FLOAT, cmpbepp_size(c), 4, weights, 4);
        if (w == nullptr)
            return nullptr;
        lir_node *dot =
            lir_node_new_binary(gen->context, gen->block, CMPBE_OP_DOT, lir_type_with_vector_width(c->type, 1), c, w);
        lir_swizzle all = cmpbep_swizzle_repeat(1, 4);
        return cmpbep_blend_swizzle(gen, dot, c->type, &all);
    });
}

// Smallest or largest of lanes 0 to 2, repeated across the colour. Alpha takes no part, so it
// cannot pass for a colour extreme.
lir_node *cmpbep_blend_rgb_min_max(cmpbep_blend_gen *gen, lir_node *colour, bool minimum)
{
    uint32_t op = minimum ? CMPBE_OP_FMIN : CMPBE_OP_FMAX;
    return cmpbepp_per_colour(gen, colour, [gen, op](lir_node *c) -> lir_node * {
        lir_node *rg = cmpbep_blend_op(gen, op, cmpbepp_lane(gen, c, 0), cmpbepp_lane(gen, c, 1));
        return rg == nullptr ? nullptr : cmpbep_blend_op(gen, op, rg, cmpbepp_lane(gen, c, 2));
    });
}

// Adds coefficient * value to a running sum, skipping multiplications by 1 and -1. A null
// accumulator stands for an empty sum, so null alone cannot signal an error; *failed does, and it
// is only ever set here, never cleared.
lir_node *cmpbep_blend_accumulate(cmpbep_blend_gen *gen, lir_node *accumulator, lir_node *value, int coefficient,
                                  bool *failed)
{
    if (coefficient == 0)
        return accumulator;
    if (value == nullptr) {
        *failed = true;
        return nullptr;
    }
    lir_node *result;
    if (accumulator == nullptr) {
        result = coefficient == 1 ? value : cmpbepp_scale(gen, value, coefficient);
    } else if (coefficient == 1) {
        result = cmpbepp_add(gen, accumulator, value);
    } else if (coefficient == -1) {
        result = cmpbepp_sub(gen, accumulator, value);
    } else if (coefficient < 0) {
        // Scales by the positive amount and subtracts, so -2 becomes accumulator - value * 2.
        result = cmpbepp_sub(gen, accumulator, cmpbepp_scale(gen, value, -coefficient));
    } else {
        result = cmpbepp_add(gen, accumulator, cmpbepp_scale(gen, value, coefficient));
    }
    if (result == nullptr)
        *failed = true;
    return result;
}

// Builds a*x + b*y + c*x*y, leaving out terms whose coefficient is zero; the product node is made
// only when c needs it.
lir_node *cmpbep_blend_linear3(cmpbep_blend_gen *gen, lir_node *x, lir_node *y, int a, int b, int c)
{
    bool failed = x == nullptr || y == nullptr;
    if (failed)
        return nullptr;
    lir_node *sum = cmpbep_blend_accumulate(gen, nullptr, x, a, &failed);
    sum = cmpbep_blend_accumulate(gen, sum, y, b, &failed);
    if (c != 0)
        sum = cmpbep_blend_accumulate(gen, sum, cmpbepp_mul(gen, x, y), c, &failed);
    // A failed step leaves a null sum, which the next step would take as empty and fill again. A
    // sum that is not null therefore proves nothing, and the flag decides.
    return failed ? nullptr : sum;
}

// 2ab where the selector is at most 0.5, otherwise 2a + 2b - 2ab - 1. With b as selector and a =
// 0.5, b = 0.25 gives 0.25 and b = 0.75 gives 1 + 1.5 - 0.75 - 1 = 0.75. Both halves equal a at b
// = 0.5, so the curve has no jump.
lir_node *cmpbep_blend_overlay(cmpbep_blend_gen *gen, lir_node *a, lir_node *b, lir_node *selector)
{
    bool failed = a == nullptr || b == nullptr;
    if (failed)
        return nullptr;
    lir_node *ab = cmpbepp_mul(gen, a, b);
    lir_node *low = cmpbepp_scale(gen, ab, 2.0);
    lir_node *high = cmpbep_blend_accumulate(gen, nullptr, a, 2, &failed);
    high = cmpbep_blend_accumulate(gen, high, b, 2, &failed);
    high = cmpbep_blend_accumulate(gen, high, ab, -2, &failed);
    if (failed)
        return nullptr;
    high = cmpbepp_sub(gen, high, cmpbepp_splat(gen, a, 1.0));
    lir_node *dark = cmpbep_blend_compare(gen, LIR_CMP_FLE, selector, cmpbepp_splat(gen, selector, 0.5));
    return cmpbep_blend_select(gen, low, high, dark);
}

// Gives base the luminosity of lum_source. The shift by the difference of the two can push
// channels out of 0 to 1, so the colour is then squeezed towards its luminosity l, which keeps l
// as it was. The alpha lane is only carried along and has to be replaced by the caller.
lir_node *cmpbep_blend_set_lum(cmpbep_blend_gen *gen, lir_node *base, lir_node *lum_source)
{
    lir_node *l = cmpbep_blend_lum(gen, lum_source);
    lir_node *c = cmpbepp_add(gen, base, cmpbepp_sub(gen, l, cmpbep_blend_lum(gen, base)));
    lir_node *n = cmpbep_blend_rgb_min_max(gen, c, true);
    lir_node *x = cmpbep_blend_rgb_min_max(gen, c, false);
    lir_node *c_minus_l = cmpbepp_sub(gen, c, l);
    // Scales the distance from l so that the smallest channel lands on 0. With l = 0.2 and n =
    // -0.2 the factor is 0.2 / 0.4, and -0.2 becomes 0.2 - 0.4 * 0.5 = 0.
    lir_node *below = cmpbepp_add(gen, l, cmpbepp_div(gen, cmpbepp_mul(gen, c_minus_l, l), cmpbepp_sub(gen, l, n)));
    // The same for the top: with l = 0.8 and x = 1.2 the factor is 0.2 / 0.4, and 1.2 becomes 1.
    // For a grey colour x equals l and the divisor is zero, but within 0 to 1 the selects below
    // take c instead.
    lir_node *above =
        cmpbepp_add(gen, l,
                    cmpbepp_div(gen, cmpbepp_mul(gen, c_minus_l, cmpbepp_sub(gen, cmpbepp_splat(gen, l, 1.0), l)),
                                cmpbepp_sub(gen, x, l)));
    lir_node *inside =
        cmpbep_blend_select(gen, above, c, cmpbep_blend_compare(gen, LIR_CMP_FGT, x, cmpbepp_splat(gen, x, 1.0)));
    // A negative minimum takes precedence over a maximum above 1, as `inside` is used only where n
    // is at least 0.
    return cmpbep_blend_select(gen, inside, below,
                               cmpbep_blend_compare(gen, LIR_CMP_FGE, n, cmpbepp_splat(gen, n, 0.0)));
}

// Stretches base so that its smallest channel becomes 0 and its largest the spread of sat_source,
// then hands it to cmpbep_blend_set_lum. A base of (0.2, 0.5, 0.8) has a spread of 0.6; with t =
// 0.3 it becomes (0, 0.15, 0.3).
lir_node *cmpbep_blend_set_lum_sat(cmpbep_blend_gen *gen, lir_node *base, lir_node *sat_source, lir_node *lum_source)
{
    lir_node *mn = cmpbep_blend_rgb_min_max(gen, base, true);
    lir_node *s = cmpbepp_sub(gen, cmpbep_blend_rgb_min_max(gen, base, false), mn);
    lir_node *t = cmpbepp_sub(gen, cmpbep_blend_rgb_min_max(gen, sat_source, false),
                              cmpbep_blend_rgb_min_max(gen, sat_source, true));
    lir_node *zero = cmpbepp_splat(gen, s, 0.0);
    lir_node *stretched = cmpbepp_div(gen, cmpbepp_mul(gen, cmpbepp_sub(gen, base, mn), t), s);
    // A grey base has no spread to divide by. It becomes zero, and the luminosity step then turns
    // it into a grey.
    lir_node *c = cmpbep_blend_select(gen, stretched, zero, cmpbep_blend_compare(gen, LIR_CMP_FGT, s, zero));
    return c == nullptr ? nullptr : cmpbep_blend_set_lum(gen, c, lum_source);
}

// Blends premultiplied colours as three shares: f where both cover, the source alone and the
// destination alone. The element size is noted before the conversion to 16 bits, so the result can
// go back to the caller's size at the end.
lir_node *cmpbep_blend_advanced(cmpbep_blend_gen *gen, uint32_t equation, lir_node *source, lir_node *destination)
{
    if (source == nullptr || destination == nullptr)
        return nullptr;
    // Advanced blending is done in 16-bit floats whatever the format.
    const uint32_t size = cmpbepp_size(source);
    source = cmpbep_blend_convert(gen, source, LIR_TYPE_KIND_FLOAT, cmpbepp_lanes(source), LIR_SIZE_CLASS_16, false);
    destination = cmpbep_blend_convert(gen, destination, LIR_TYPE_KIND_FLOAT, cmpbepp_lanes(destination),
                                       LIR_SIZE_CLASS_16, false);
    lir_node *result;
    if (equation == 10 || equation == 11) {
        result = cmpbepp_dodge_burn(gen, equation == 10, source, destination);
    } else {
        // The alpha lane of p is as * ad, so the alpha lanes of p, source - p and destination - p
        // are the three coverage weights. With both alphas at 0.5 each weight is 0.25, 0.75 in
        // total.
        lir_node *p = cmpbepp_mul(gen, source, destination);
        lir_node *both = cmpbep_blend_alpha_broadcast(gen, p);
        lir_node *source_only = cmpbep_blend_alpha_broadcast(gen, cmpbepp_sub(gen, source, p));
        lir_node *destination_only = cmpbep_blend_alpha_broadcast(gen, cmpbepp_sub(gen, destination, p));
        lir_node *cs = cmpbep_blend_unpremultiply(gen, source);
        lir_node *cd = cmpbep_blend_unpremultiply(gen, destination);
        if (cs == nullptr || cd == nullptr)
            return nullptr;
        lir_node *f = cmpbepp_advanced_f(gen, equation, cs, cd);
        // The 1 in the alpha lane makes the doubly covered share of alpha exactly as * ad,
        // whatever f computed there.
        lir_node *blended = cmpbepp_mul(gen, cmpbepp_with_alpha(gen, f, cmpbepp_splat(gen, cs, 1.0)), both);
        result = cmpbepp_add(gen, cmpbepp_add(gen, blended, cmpbepp_mul(gen, cs, source_only)),
                             cmpbepp_mul(gen, cd, destination_only));
    }
    // The result may be null here; the width falls back to 0 so that its type is not read through
    // a null pointer.
    return cmpbep_blend_convert(gen, result, LIR_TYPE_KIND_FLOAT, result != nullptr ? cmpbepp_lanes(result) : 0, size,
                                false);
}
