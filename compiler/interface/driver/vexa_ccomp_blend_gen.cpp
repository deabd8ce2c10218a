// The blend-shader generator: the entry point, the shape of "__start", its
// sample loops and the small builders the colour and tile routines share.

#include "compiler/interface/driver/vexa_ccomp_blend_gen.h"

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"

namespace {

const lir_type cmpbepp_int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);

// The Gx02 product answers to GPU ids 0x0E0000 to 0x0EFFFF.
bool cmpbepp_is_gx02(uint32_t gpu_id)
{
    return (gpu_id & 0xFFFF0000u) == 0x0E0000u;
}

lir_type cmpbepp_source_type(const cmpbe_blend_request *state)
{
    // This is the type of the one parameter of "__start". The low six bits of equation are the
    // format code, which decides between integer and float lanes; cmpbep_blend_build_body then
    // converts to the lane size the format needs.
    bool half = (state->control & CMPBEP_BLEND_CTL_HALF) != 0;
    uint32_t kind = cmpbep_blend_format_is_integer(state->equation & 63u) ? LIR_TYPE_KIND_INT : LIR_TYPE_KIND_FLOAT;
    return lir_type_make(kind, half ? LIR_SIZE_CLASS_16 : LIR_SIZE_CLASS_32, 4);
}

// Float-to-float conversions widen with 32 and narrow with 40 (nearest
// even); integers extend by their signedness and truncate.
lir_node *cmpbepp_convert_node(cmpbep_blend_gen *gen, lir_node *value, lir_type to, bool is_signed)
{
    lir_context *c = gen->context;
    lir_block *b = gen->block;
    uint32_t from_kind = lir_type_get_kind(value->type);
    uint32_t to_kind = lir_type_get_kind(to);
    uint32_t from_size = lir_type_get_element_size(value->type);
    uint32_t to_size = lir_type_get_element_size(to);
    if (from_kind == LIR_TYPE_KIND_FLOAT && to_kind == LIR_TYPE_KIND_FLOAT)
        return to_size > from_size ? lir_node_new_unary(c, b, CMPBE_OP_FEXT, to, value)
                                   : lir_node_new_unary_imm(c, b, CMPBE_OP_FTRUNC, to, LIR_ROUND_NEAREST_EVEN, value);
    if (from_kind == LIR_TYPE_KIND_FLOAT)
        return lir_node_new_unary_imm(c, b, is_signed ? CMPBE_OP_FLOAT_TO_SINT : CMPBE_OP_FLOAT_TO_UINT, to,
                                      LIR_ROUND_NEAREST_EVEN, value);
    if (to_kind == LIR_TYPE_KIND_FLOAT)
        return lir_node_new_unary_imm(c, b, is_signed ? CMPBE_OP_SINT_TO_FLOAT : CMPBE_OP_UINT_TO_FLOAT, to,
                                      LIR_ROUND_NEAREST_EVEN, value);
    // Neither side is a float here, so equal sizes mean that just the kind differs, as between
    // boolean and integer lanes, and the bits can be kept.
    if (to_size == from_size)
        return cmpbep_blend_bitcast(gen, value, to);
    if (to_size < from_size)
        return lir_node_new_unary(c, b, CMPBE_OP_TRUNC, to, value);
    return lir_node_new_unary(c, b, is_signed ? CMPBE_OP_SEXT : CMPBE_OP_ZEXT, to, value);
}

// The destination in the source's lane type: formats read as integers
// but blended as colours are converted by value.
lir_node *cmpbepp_like_source(cmpbep_blend_gen *gen, lir_node *destination, const lir_node *source)
{
    // Matching kinds pass through even if the lane sizes differ, so the source must already have
    // the size the read produces. A format such as 51 is read as integers while its source is
    // float, so a lane of 200 becomes 200.0.
    if (destination == nullptr || lir_type_get_kind(destination->type) == lir_type_get_kind(source->type))
        return destination;
    return cmpbep_blend_convert(gen, destination, lir_type_get_kind(source->type),
                                lir_type_get_vector_width(source->type), lir_type_get_element_size(source->type),
                                false);
}

} // namespace

// The three shapes of a write path: one read and one write; the samples
// averaged, one write; every sample read and written. With blend unset the
// source is written as it is.
int cmpbep_blend_shadergen_blend_samples(cmpbep_blend_gen *gen, lir_node *source, bool blend)
{
    uint32_t mode = cmpbep_blend_sample_mode(gen->state->control);
    uint32_t count = cmpbep_blend_sample_count(gen->state->control);
    // Modes 6 and 7 have no samples. That counts as success, and the shader goes on to its exit
    // without a write.
    if (count == 0)
        return 1;
    lir_node *coverage = cmpbep_blend_coverage(gen);
    if (source == nullptr || coverage == nullptr)
        return 0;
    // A forced single sample (count 1) of an averaged mode is read and
    // written once: one read cannot feed a mean of 4 or 8 samples.
    if (mode == 0 || ((mode == 2 || mode == 4) && count == 1)) {
        // The destination is read even when blend is unset, because the colour write mask may need
        // its lanes.
        lir_node *destination =
            cmpbepp_like_source(gen, cmpbep_blend_read_destination(gen, gen->format, coverage), source);
        if (destination == nullptr)
            return 0;
        lir_node *value = blend ? cmpbep_blend_combine(gen, source, destination) : source;
        return value != nullptr && cmpbep_blend_write_target(gen, gen->format, value, destination, coverage);
    }
    // Sixteen is the largest count that cmpbep_blend_sample_count returns (mode 5), so this array
    // and the one below hold any count; a bigger entry in its table would need bigger arrays.
    lir_node *samples[16];
    if (!cmpbep_blend_read_destination_samples(gen, gen->format, coverage, samples, count))
        return 0;
    for (uint32_t i = 0; i < count; i++)
        if ((samples[i] = cmpbepp_like_source(gen, samples[i], source)) == nullptr)
            return 0;
    if (mode == 2 || mode == 4) {
        // Modes 2 and 4 with 4 or 8 samples end here. The mean serves both as the destination of
        // the blend and as the filler for masked lanes, and the one write goes to sample 0.
        lir_node *destination = cmpbep_blend_average(gen, samples, count);
        if (destination == nullptr)
            return 0;
        lir_node *value = blend ? cmpbep_blend_combine(gen, source, destination) : source;
        return value != nullptr && cmpbep_blend_write_target(gen, gen->format, value, destination, coverage);
    }
    lir_node *values[16];
    for (uint32_t i = 0; i < count; i++) {
        // Modes 1, 3 and 5 blend the source with each sample's own destination. Without blending,
        // all entries point at the one source node.
        values[i] = blend ? cmpbep_blend_combine(gen, source, samples[i]) : source;
        if (values[i] == nullptr)
            return 0;
    }
    return cmpbep_blend_write_target_samples(gen, gen->format, values, samples, coverage, count);
}

// ---- request words ----

uint32_t cmpbep_blend_sample_mode(uint32_t control)
{
    return (control >> 8) & 7u;
}

uint32_t cmpbep_blend_sample_count(uint32_t control)
{
    // Indexed by mode, taken from control bits 8 to 10: 0x300 is mode 3 and gives 8 samples. The
    // single-sample flag lowers a count to 1 but leaves the 0 of modes 6 and 7 alone.
    static const uint32_t counts[8] = {1, 4, 4, 8, 8, 16, 0, 0};
    uint32_t count = counts[cmpbep_blend_sample_mode(control)];
    if (count != 0 && (control & CMPBEP_BLEND_CTL_SINGLE_SAMPLE) != 0)
        return 1;
    return count;
}

// ---- constants and conversions ----

lir_node *cmpbep_blend_float_const(cmpbep_blend_gen *gen, uint32_t lanes, uint32_t size_class, double value)
{
    return lir_build_float_const(gen->context, gen->block, lanes, size_class, value);
}

lir_node *cmpbep_blend_int_const(cmpbep_blend_gen *gen, uint64_t fill, uint32_t lanes, uint32_t size_class)
{
    return lir_build_int_const(gen->context, gen->block, fill, lanes, size_class);
}

lir_node *cmpbep_blend_lanes_const(cmpbep_blend_gen *gen, uint32_t kind, uint32_t size_class, uint32_t lanes,
                                   const double *values, uint32_t count)
{
    uint8_t bytes[16 * 8];
    uint32_t width = lir_size_class_bytes(size_class);
    // The buffer holds 16 lanes of 8 bytes. A count of 0 is refused as well, because the index
    // below is taken modulo count.
    if (lanes * width > sizeof bytes || count == 0)
        return nullptr;
    for (uint32_t i = 0; i < lanes; i++) {
        double v = values[i % count];
        uint64_t bits;
        // Casting a negative double straight to an unsigned type is undefined, so integers go
        // through int64_t: -1.0 becomes all ones, and the byte loop then cuts it to the lane
        // width.
        if (kind != LIR_TYPE_KIND_FLOAT)
            bits = static_cast<uint64_t>(static_cast<int64_t>(v));
        else if (size_class == LIR_SIZE_CLASS_16)
            bits = lir_double_to_half_bits(v);
        else if (size_class == LIR_SIZE_CLASS_32)
            bits = lir_double_to_float_bits(v);
        else
            bits = lir_double_bits(v);
        for (uint32_t k = 0; k < width; k++)
            bytes[i * width + k] = static_cast<uint8_t>(bits >> (8 * k));
    }
    return lir_build_const_from_bytes(gen->context, gen->block, lir_type_make(kind, size_class, lanes), bytes);
}

lir_node *cmpbep_blend_convert(cmpbep_blend_gen *gen, lir_node *value, uint32_t kind, uint32_t lanes,
                               uint32_t size_class, bool is_signed)
{
    if (value == nullptr)
        return nullptr;
    // The lane count is settled first, since cmpbepp_convert_node changes the lane type alone. One
    // lane widened to four is repeated; four cut to two keep the first two.
    if (lir_type_get_vector_width(value->type) != lanes) {
        lir_swizzle repeat = cmpbep_swizzle_repeat(lir_type_get_vector_width(value->type), lanes);
        value = cmpbep_blend_swizzle(gen, value, lir_type_with_vector_width(value->type, lanes), &repeat);
        if (value == nullptr)
            return nullptr;
    }
    lir_type to = lir_type_make(kind, size_class, lanes);
    if (value->type == to)
        return value;
    return cmpbepp_convert_node(gen, value, to, is_signed);
}

lir_node *cmpbep_blend_convert_int(cmpbep_blend_gen *gen, lir_node *value, uint32_t lanes, uint32_t size_class,
                                   bool is_signed)
{
    return cmpbep_blend_convert(gen, value, LIR_TYPE_KIND_INT, lanes, size_class, is_signed);
}

lir_node *cmpbep_blend_bitcast(cmpbep_blend_gen *gen, lir_node *value, lir_type type)
{
    if (value == nullptr || value->type == type)
        return value;
    return lir_node_new_unary(gen->context, gen->block, CMPBE_OP_BITCAST, type, value);
}

// ---- lane selections ----

namespace {

lir_swizzle cmpbepp_unused()
{
    lir_swizzle s;
    memset(s.sel, 0xFF, sizeof s.sel);
    return s;
}

} // namespace

lir_swizzle cmpbep_swizzle_range(uint32_t first, uint32_t last)
{
    lir_swizzle s = cmpbepp_unused();
    for (uint32_t i = 0; first + i <= last && i < 16; i++)
        s.sel[i] = static_cast<int8_t>(first + i);
    return s;
}

lir_swizzle cmpbep_swizzle_repeat(uint32_t n, uint32_t lanes)
{
    lir_swizzle s = cmpbepp_unused();
    // For n 2 and 4 lanes this gives 0, 1, 0, 1, and for n 1 all zeros, which spreads a scalar.
    // Testing n in the loop condition keeps a zero away from the modulo.
    for (uint32_t i = 0; i < lanes && i < 16 && n != 0; i++)
        s.sel[i] = static_cast<int8_t>(i % n);
    return s;
}

lir_swizzle cmpbep_selector_blocks(uint32_t n, uint32_t lanes)
{
    lir_swizzle s = cmpbepp_unused();
    // These select operands and not lanes: n 3 with 4 lanes gives 0, 0, 0, 1, so in
    // cmpbep_blend_combine_lanes the first three lanes come from operand 0 and the last from
    // operand 1.
    for (uint32_t i = 0; i < lanes && i < 16 && n != 0; i++)
        s.sel[i] = static_cast<int8_t>(i / n);
    return s;
}

lir_swizzle cmpbep_swizzle_alpha(uint32_t lanes)
{
    lir_swizzle s = cmpbepp_unused();
    // Setting the two low bits points each lane at the last of its group of four: lanes 0 to 3
    // select 3, lanes 4 to 7 select 7. The vector width must be a multiple of four, or the
    // selector runs past its end.
    for (uint32_t i = 0; i < lanes && i < 16; i++)
        s.sel[i] = static_cast<int8_t>(i | 3u);
    return s;
}

lir_node *cmpbep_blend_swizzle(cmpbep_blend_gen *gen, lir_node *value, lir_type type, const lir_swizzle *selectors)
{
    if (value == nullptr)
        return nullptr;
    return lir_node_new_swizzle(gen->context, gen->block, type, lir_swizzle_low(selectors), lir_swizzle_high(selectors),
                                value);
}

lir_node *cmpbep_blend_combine_lanes(cmpbep_blend_gen *gen, lir_type type, const lir_swizzle *selectors, uint32_t count,
                                     lir_node *const *operands)
{
    // Callers can pass builder results without testing them, because a null operand makes the
    // whole combination null. Each selector picks the operand for its own lane.
    for (uint32_t i = 0; i < count; i++)
        if (operands[i] == nullptr)
            return nullptr;
    return lir_build_combine(gen->context, gen->block, type, lir_swizzle_low(selectors), lir_swizzle_high(selectors),
                             count, operands);
}

lir_node *cmpbep_blend_alpha_broadcast(cmpbep_blend_gen *gen, lir_node *value)
{
    if (value == nullptr)
        return nullptr;
    lir_swizzle alpha = cmpbep_swizzle_alpha(lir_type_get_vector_width(value->type));
    return cmpbep_blend_swizzle(gen, value, value->type, &alpha);
}

lir_node *cmpbep_blend_op(cmpbep_blend_gen *gen, uint32_t opcode, lir_node *a, lir_node *b)
{
    if (a == nullptr)
        return nullptr;
    // A null b asks for a one-operand node and is not an error. The result takes the type of a in
    // both cases, so a given b has to match it.
    if (b == nullptr)
        return lir_node_new_unary(gen->context, gen->block, opcode, a->type, a);
    return lir_node_new_binary(gen->context, gen->block, opcode, a->type, a, b);
}

lir_node *cmpbep_blend_compare(cmpbep_blend_gen *gen, uint32_t condition, lir_node *a, lir_node *b)
{
    if (a == nullptr || b == nullptr)
        return nullptr;
    lir_type type =
        lir_type_make(LIR_TYPE_KIND_BOOL, lir_type_get_element_size(a->type), lir_type_get_vector_width(a->type));
    return lir_node_new_binary_imm(gen->context, gen->block, CMPBE_OP_FCMP, type, condition, a, b);
}

lir_node *cmpbep_blend_select(cmpbep_blend_gen *gen, lir_node *a, lir_node *b, lir_node *condition)
{
    if (a == nullptr || b == nullptr || condition == nullptr)
        return nullptr;
    return lir_node_new_ternary(gen->context, gen->block, CMPBE_OP_SELECT, a->type, a, b, condition);
}

// ---- fragment inputs ----

lir_node *cmpbep_blend_coverage(cmpbep_blend_gen *gen)
{
    // Built on first use and then shared, so one shader fetches the coverage once.
    // cmpbep_blend_build_body asks for it right after the parameter, ahead of the conversions and
    // tile accesses.
    if (gen->coverage == nullptr)
        gen->coverage = lir_build_nullary(gen->context, gen->block, CMPBE_OP_SYSVAL_76, cmpbepp_int32);
    return gen->coverage;
}

lir_node *cmpbep_blend_fragment_sample(cmpbep_blend_gen *gen)
{
    if (gen->sample_index != nullptr)
        return gen->sample_index;
    // The sample index sits in bits 16 to 23 of the sample information.
    lir_node *info = lir_build_nullary(gen->context, gen->block, CMPBE_OP_SAMPLE_INFO, cmpbepp_int32);
    // An information word of 0x12030000 is masked to 0x30000 and then shifted down to sample 3.
    lir_node *masked = cmpbep_blend_op(gen, CMPBE_OP_AND, info, cmpbep_blend_int_const(gen, 0xFF0000u, 1, 2));
    gen->sample_index = cmpbep_blend_op(gen, CMPBE_OP_LSHR, masked, cmpbep_blend_int_const(gen, 16, 1, 2));
    return gen->sample_index;
}

lir_node *cmpbep_blend_render_target(cmpbep_blend_gen *gen)
{
    if (gen->render_target == nullptr)
        gen->render_target = cmpbep_blend_int_const(gen, (gen->state->control >> 24) & 7u, 1, LIR_SIZE_CLASS_32);
    return gen->render_target;
}

lir_node *cmpbep_blend_sample(cmpbep_blend_gen *gen, uint32_t i)
{
    // With the flag set, i is ignored and the sample comes from the fragment at run time.
    // Otherwise it is a constant, which is what cmpbep_blend_tile_write looks for before it
    // narrows the coverage.
    if ((gen->state->control & CMPBEP_BLEND_CTL_SINGLE_SAMPLE) != 0)
        return cmpbep_blend_fragment_sample(gen);
    return cmpbep_blend_int_const(gen, i, 1, LIR_SIZE_CLASS_32);
}

// ---- body ----

lir_node *cmpbep_blend_average(cmpbep_blend_gen *gen, lir_node *const *samples, uint32_t count)
{
    // count must be at least 1 and samples[0] must not be null, as its type is read before any
    // test; cmpbep_blend_shadergen_blend_samples makes sure of both.
    lir_node *sum = samples[0];
    const bool integer = lir_type_get_kind(sum->type) != LIR_TYPE_KIND_FLOAT;
    for (uint32_t i = 1; i < count; i++)
        sum = cmpbep_blend_op(gen, integer ? CMPBE_OP_ADD : CMPBE_OP_FADD, sum, samples[i]);
    // A single sample (the fragment's own) is its own mean.
    if (count <= 1 || sum == nullptr)
        return sum;
    if (integer) {
        // Integer samples are divided by a shift: the counts are powers of
        // two.
        uint32_t shift = count == 4 ? 2 : count == 8 ? 3 : 4;
        lir_node *amount = cmpbep_blend_int_const(gen, shift, lir_type_get_vector_width(sum->type),
                                                  lir_type_get_element_size(sum->type));
        // Samples 5, 6, 6 and 6 add up to 23, and a shift of 2 gives 5, rounded down. Signed
        // formats need the arithmetic shift so that a sum of -5 gives -2 and not a huge positive
        // number.
        return cmpbep_blend_op(gen, cmpbep_blend_format_is_signed_integer(gen->format) ? CMPBE_OP_ASHR : CMPBE_OP_LSHR,
                               sum, amount);
    }
    lir_node *scale = cmpbep_blend_float_const(gen, lir_type_get_vector_width(sum->type),
                                               lir_type_get_element_size(sum->type), 1.0 / count);
    return cmpbep_blend_op(gen, CMPBE_OP_FMUL, sum, scale);
}

int cmpbep_blend_blend_and_write(cmpbep_blend_gen *gen, lir_node *source)
{
    return cmpbep_blend_shadergen_blend_samples(gen, source, true);
}

int cmpbep_blend_write_unblended(cmpbep_blend_gen *gen, lir_node *source)
{
    return cmpbep_blend_shadergen_blend_samples(gen, source, false);
}

int cmpbep_blend_build_body(cmpbep_blend_gen *gen)
{
    // The colour is converted, clamped and given its forced alpha, and then takes one of three
    // ends: logic operation, plain write or blend. Alpha is forced after the clamp and before the
    // choice, so all three ends see it.
    const uint32_t control = gen->state->control;
    const uint32_t format = gen->format;
    const bool integer = cmpbep_blend_format_is_integer(format);
    const bool wide = cmpbep_blend_format_needs_32bit(format);
    lir_node *colour = lir_node_new_parameter(gen->context, gen->block, gen->function->param_types[0], 0);
    if (colour == nullptr || cmpbep_blend_coverage(gen) == nullptr)
        return 0;
    // Integer formats are read back with 32-bit lanes, so the source is brought to that size too,
    // extended by sign or by zero as the format asks.
    if (integer)
        colour =
            cmpbep_blend_convert_int(gen, colour, 4, LIR_SIZE_CLASS_32, cmpbep_blend_format_is_signed_integer(format));
    else if (wide)
        colour = cmpbep_blend_convert(gen, colour, LIR_TYPE_KIND_FLOAT, 4, LIR_SIZE_CLASS_32, false);
    colour = cmpbep_blend_clamp_for_format(gen, colour);
    if (colour == nullptr)
        return 0;
    if ((control & CMPBEP_BLEND_CTL_ALPHA_ONE) != 0) {
        // The constant follows the colour's lane kind and size because lanes 0 to 2 of the
        // combination come from colour and lane 3 from it; an integer colour gets the integer 1.
        lir_node *one = integer ? cmpbep_blend_int_const(gen, 1, 4, lir_type_get_element_size(colour->type))
                                : cmpbep_blend_float_const(gen, 4, lir_type_get_element_size(colour->type), 1.0);
        lir_swizzle sel = cmpbep_selector_blocks(3, 4);
        lir_node *ops[2] = {colour, one};
        colour = cmpbep_blend_combine_lanes(gen, colour->type, &sel, 2, ops);
        if (colour == nullptr)
            return 0;
    }
    // This is tested ahead of the blend enable bit, so a logic operation wins over blending.
    if ((control & CMPBEP_BLEND_CTL_LOGIC_ENABLE) != 0)
        return cmpbep_blend_logic_op_path(
            gen, cmpbep_blend_convert(gen, colour, LIR_TYPE_KIND_FLOAT, 4, LIR_SIZE_CLASS_16, false));
    if (integer || (gen->state->equation & CMPBEP_BLEND_EQ_ENABLE) == 0) {
        // The remaining formats are handled as 16-bit floats, the lane size their float reads
        // return, so source and destination match in cmpbep_blend_shadergen_blend_samples.
        if (!integer && !wide)
            colour = cmpbep_blend_convert(gen, colour, LIR_TYPE_KIND_FLOAT, 4, LIR_SIZE_CLASS_16, false);
        return colour != nullptr && cmpbep_blend_write_unblended(gen, colour);
    }
    colour =
        cmpbep_blend_convert(gen, colour, LIR_TYPE_KIND_FLOAT, 4, wide ? LIR_SIZE_CLASS_32 : LIR_SIZE_CLASS_16, false);
    return colour != nullptr && cmpbep_blend_blend_and_write(gen, colour);
}

// ---- the generator ----

cmpbep_blend_gen *cmpbep_blend_gen_build(cmpbep_pool *pool, const cmpbe_blend_request *state, uint32_t gpu_id,
                                         const char *override)
{
    // All three blocks come from the pool, so the failure path below frees nothing itself. The
    // lazy builders of coverage, sample index and render target depend on those fields starting
    // out null.
    auto *gen = static_cast<cmpbep_blend_gen *>(cmpbep_pool_alloc(pool, sizeof(cmpbep_blend_gen)));
    // The back end writes its messages here; nobody reads them. All zero
    // but for its pool, the log takes its text from the call's pool.
    auto *log = static_cast<essl_error_log *>(cmpbep_pool_alloc(pool, sizeof(essl_error_log)));
    auto *options = static_cast<essl_compiler_options *>(cmpbep_pool_alloc(pool, sizeof(essl_compiler_options)));
    if (gen == nullptr || log == nullptr || options == nullptr)
        return nullptr;
    log->pool = pool;
    // The request is kept by pointer, here and in the user value given to the context, so it must
    // outlive the generator.
    gen->state = state;
    gen->pool = pool;
    gen->format = state->equation & 63u;
    cmpbe_v2_init_options(options, gpu_id, override);

    lir_context_params params;
    memset(&params, 0, sizeof params);
    cmpbep_allocator *allocator = cmpbep_pool_get_allocator(pool);
    params.alloc = allocator->alloc;
    params.free = allocator->free;
    // What the back end is compiling for.
    params.user_value = const_cast<cmpbe_blend_request *>(state);
    params.options = options;
    params.gpu_id = gpu_id;
    params.kind = LIR_SHADER_BLEND;
    params.error_log = log;
    params.target_flag_a = (state->control & CMPBEP_BLEND_CTL_FLAG_A) != 0;
    // Mode 5 is the one with 16 samples.
    params.target_flag_b = cmpbep_blend_sample_mode(state->control) == 5;
    gen->context = lir_context_create(&params);
    if (gen->context == nullptr)
        return nullptr;
    essl_compiler_options *context_options = gen->context->target->options;
    // The blend pipeline of the default back end compiles the module.
    gen->context->target->backend = cmpbep_default_backend;
    // Both flags have to be known before the body is built: gx02 picks the tile-write opcode and
    // pfd_v7 the form of the format words.
    gen->gx02 = cmpbepp_is_gx02(context_options->gpu.gpu_id);
    gen->pfd_v7 = hwfeat_has_feature(context_options->gpu.features, CMPBEP_BLEND_FEATURE_PFD_V7) != 0;

    lir_type source_type = cmpbepp_source_type(state);
    gen->function = lir_module_add_function(gen->context, 0, nullptr, "__start", 1, 1, &source_type);
    gen->block = gen->function != nullptr ? lir_block_new(gen->context, gen->function) : nullptr;
    // Each step needs the one before it: the exit goes after the body's code, in whatever block
    // gen->block is by then, and the dominators are computed on the finished function. A body that
    // writes no sample still passes and gets its exit.
    if (gen->block == nullptr || !cmpbep_blend_build_body(gen) ||
        lir_block_make_exit(gen->context, gen->block, 0, nullptr) == nullptr ||
        !lir_function_compute_dominators(gen->context->pool, gen->function)) {
        cmpbep_blend_gen_release(gen);
        return nullptr;
    }
    // These settings come after the body is built and before the caller starts the back end, so
    // they apply to the compile run and not to the building above.
    context_options->finite_math = 1;
    context_options->unsafe_math = 1;
    context_options->signed_zeros = 0;
    context_options->enable_register_uniform = 0;
    context_options->enable_register_uniform_realloc = 0;
    return gen;
}

void cmpbep_blend_gen_release(cmpbep_blend_gen *gen)
{
    // Nulling the context makes a second release do nothing, and a null gen is accepted, so
    // cmpbep_blend_generate_with_backend can call this whichever step failed. The memory of gen
    // itself goes with the pool.
    if (gen != nullptr && gen->context != nullptr) {
        lir_context_destroy(gen->context);
        gen->context = nullptr;
    }
}

void *cmpbep_blend_generate_with_backend(const cmpbe_blend_request *request, uint32_t *size, uint32_t gpu_id,
                                         const char *options, void *(*alloc)(uint32_t size),
                                         void (*release)(void *block), lir_backend_fn backend)
{
    *size = 0;
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, alloc, release);
    cmpbep_pool pool;
    if (!cmpbep_pool_init(&pool, 0, &allocator))
        return nullptr;
    void *out = nullptr;
    cmpbep_blend_gen *gen = cmpbep_blend_gen_build(&pool, request, gpu_id, options);
    // The buffer is allocated before gen is tested, so one condition covers both and the else
    // branch releases whatever was built.
    auto *words = static_cast<cmpbep_word_buffer *>(cmpbep_pool_alloc(&pool, sizeof(cmpbep_word_buffer)));
    if (gen != nullptr && words != nullptr && cmpbep_word_buffer_init(words, &pool)) {
        // This replaces the back end that cmpbep_blend_gen_build set, so it has to come before
        // lir_compile_run.
        gen->context->target->backend = backend;
        lir_run_request run;
        memset(&run, 0, sizeof run);
        run.output = words;
        run.run_mode = LIR_COMPILE_RUN_ALL;
        // The run's status is not consulted: what the back end left in the
        // buffer is the shader, unless the buffer lost words to a failed
        // allocation.
        lir_compile_result *result = lir_compile_run(gen->context, &run);
        if (result != nullptr && cmpbep_word_buffer_is_whole(words)) {
            uint64_t count = cmpbep_word_buffer_word_count(words);
            *size = static_cast<uint32_t>(count * 4);
            // An empty binary is no shader.
            out = count != 0 ? alloc(*size) : nullptr;
            // The words live in the pool, which is destroyed before the return, so they are copied
            // into a block from the caller's alloc; that block is the caller's to free.
            if (out != nullptr)
                memcpy(out, cmpbep_word_buffer_words(words), *size);
        }
        // The context is destroyed while the pool is still alive, since gen, which points to it,
        // is pool memory.
        cmpbep_blend_gen_release(gen);
        lir_compile_result_free(result);
    } else {
        cmpbep_blend_gen_release(gen);
    }
    cmpbep_pool_destroy(&pool);
    return out;
}

void *cmpbe_blend_shadergen_generate_shader(const cmpbe_blend_request *request, uint32_t *size, uint32_t gpu_id,
                                            const char *options, void *(*alloc)(uint32_t size),
                                            void (*release)(void *block))
{
    return cmpbep_blend_generate_with_backend(request, size, gpu_id, options, alloc, release, cmpbep_default_backend);
}
