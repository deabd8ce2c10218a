// Render-target formats of blend shaders: their classes and channels, the
// pixel-format words tile reads and writes carry, the reads and writes
// themselves and the colour write mask.

#include "compiler/interface/driver/vexa_ccomp_blend_gen.h"

#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"

namespace {

bool cmpbepp_in(uint32_t value, uint32_t low, uint32_t high)
{
    return value >= low && value <= high;
}

uint32_t cmpbepp_write_mask(const cmpbep_blend_gen *gen)
{
    // The mask sits in bits 13 to 16, bit 13 standing for lane 0. A control of 0x6000 gives 3,
    // which lets lanes 0 and 1 through.
    return (gen->state->control >> 13) & 15u;
}

lir_type cmpbepp_vec4(uint32_t kind, uint32_t size_class)
{
    return lir_type_make(kind, size_class, 4);
}

// The ten-bit channels of code 37 sit above six unused bits.
lir_node *cmpbepp_from_ten_bit(cmpbep_blend_gen *gen, lir_node *value)
{
    lir_node *shifted = cmpbep_blend_op(gen, CMPBE_OP_LSHR, value, cmpbep_blend_int_const(gen, 6, 4, 2));
    lir_node *real = cmpbep_blend_convert(gen, shifted, LIR_TYPE_KIND_FLOAT, 4, LIR_SIZE_CLASS_32, false);
    lir_node *scale = cmpbep_blend_float_const(gen, 4, LIR_SIZE_CLASS_32, 1.0 / 1023.0);
    // cmpbep_blend_op takes a null second operand as a request for a one-operand node, so a null
    // scale has to stop here.
    return scale == nullptr ? nullptr : cmpbep_blend_op(gen, CMPBE_OP_FMUL, real, scale);
}

lir_node *cmpbepp_to_ten_bit(cmpbep_blend_gen *gen, lir_node *value)
{
    lir_node *scale = cmpbep_blend_float_const(gen, 4, LIR_SIZE_CLASS_32, 1023.0);
    lir_node *scaled = scale == nullptr ? nullptr : cmpbep_blend_op(gen, CMPBE_OP_FMUL, value, scale);
    // The conversion rounds to nearest, ties to even, instead of cutting off: 0.5 scales to 511.5,
    // becomes 512, and is 32768 once shifted back above the six low bits.
    lir_node *bits = cmpbep_blend_convert_int(gen, scaled, 4, LIR_SIZE_CLASS_32, false);
    return cmpbep_blend_op(gen, CMPBE_OP_SHL, bits, cmpbep_blend_int_const(gen, 6, 4, 2));
}

} // namespace

// ---- classes ----

bool cmpbep_blend_format_is_unorm(uint32_t format)
{
    return format <= 5 || cmpbepp_in(format, 33, 39) || cmpbepp_in(format, 47, 58);
}

bool cmpbep_blend_format_is_snorm(uint32_t format)
{
    return cmpbepp_in(format, 40, 45);
}

bool cmpbep_blend_format_is_integer(uint32_t format)
{
    return cmpbepp_in(format, 15, 32) || format == 46;
}

bool cmpbep_blend_format_is_signed_integer(uint32_t format)
{
    // These codes are a subset of cmpbep_blend_format_is_integer. Signedness has to come from the
    // format because the lane kind is LIR_TYPE_KIND_INT either way; it decides how the source is
    // extended and which shift cmpbep_blend_average uses.
    return cmpbepp_in(format, 18, 20) || cmpbepp_in(format, 24, 26) || cmpbepp_in(format, 30, 32) || format == 46;
}

bool cmpbep_blend_format_needs_32bit(uint32_t format)
{
    // These ranges have to match the codes whose destination reaches blending as 32-bit floats in
    // cmpbep_blend_tile_access_of. cmpbepp_like_source compares lane kinds and not sizes, so a
    // code left out here would pair a 16-bit source with a 32-bit destination.
    return cmpbepp_in(format, 10, 12) || cmpbepp_in(format, 36, 39) || cmpbepp_in(format, 43, 45);
}

uint32_t cmpbep_blend_format_channels(uint32_t format)
{
    // Indexed by format minus 6: code 38 reads entry 32 and gives 2. The count feeds the format
    // words and integer writes and doesn't say how many lanes hold data: code 33 counts 4 here,
    // yet cmpbep_blend_fill_missing_channels keeps just its lane 0.
    static const uint8_t channels[40] = {
        1, 2, 3, 4, 1, 2, 4, 4, 4, // 6 to 14
        1, 2, 4, 1, 2, 4,          // 15 to 20
        1, 2, 4, 1, 2, 4,          // 21 to 26
        1, 2, 4, 1, 2, 4,          // 27 to 32
        4, 4, 4, 4, 4, 2, 1,       // 33 to 39
        4, 2, 1, 4, 2, 1,          // 40 to 45
    };
    return format >= 6 && format <= 45 ? channels[format - 6] : 4u;
}

// ---- pixel-format words ----

uint32_t cmpbep_blend_pixel_format_word(bool pfd_v7, uint32_t channels, uint32_t type, uint32_t size,
                                        uint32_t conversion)
{
    // Size takes bits 12 to 14, channels minus one bits 15 and 16, type starts at bit 17 and
    // conversion at bit 24; channels must be 1 to 4 to stay in its field. Code 9 (4 channels, type
    // 6, size 7, conversion 0) gives 0xDF000 with pfd_v7 and 0xDF688 without.
    uint32_t word = (channels - 1) << 15 | type << 17 | size << 12 | conversion << 24;
    if (pfd_v7)
        return word | (channels < 4 ? 0x10u : 0u);
    static const uint32_t order[5] = {0xB20, 0xB20, 0xB08, 0xA88, 0x688};
    return word | order[channels < 4 ? channels : 4];
}

uint32_t cmpbep_blend_special_format_word(bool pfd_v7, uint32_t format_value, uint32_t conversion, bool srgb)
{
    // The format value must stay below 256 to keep clear of the srgb flag in bit 20. Value 237
    // with srgb set gives 0x1ED000 with pfd_v7 and 0x1ED688 without.
    uint32_t word = format_value << 12 | conversion << 24 | (srgb ? 0x100000u : 0u);
    bool full_order = false;
    static const uint32_t four_channel[] = {71, 224, 225, 226, 227, 232, 233, 237, 238, 241, 242};
    for (uint32_t value : four_channel)
        full_order = full_order || value == format_value;
    // Values on the list get the low bits that cmpbep_blend_pixel_format_word uses for four
    // channels, the others those for three. The dithered twins are listed along with their plain
    // values, so a format's read and write words agree in these bits.
    if (full_order)
        return word | (pfd_v7 ? 0u : 0x688u);
    return word | (pfd_v7 ? 0x10u : 0xA88u);
}

cmpbep_blend_tile_access cmpbep_blend_tile_access_of(uint32_t format, bool pfd_v7, bool dither)
{
    cmpbep_blend_tile_access a;
    const uint32_t n = cmpbep_blend_format_channels(format);
    const lir_type half4 = cmpbepp_vec4(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16);
    const lir_type int4 = cmpbepp_vec4(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32);
    a.fill_missing = format <= 5 || cmpbepp_in(format, 33, 35) || cmpbepp_in(format, 47, 50);
    a.ten_bit = format == 37;
    // Integer formats with fewer than four channels write that many lanes, so code 16 writes 2.
    // Other formats start with four, which codes 13 and 14 lower to three further down.
    a.write_lanes = cmpbep_blend_format_is_integer(format) && n < 4 ? n : 4;
    // Special formats with a dithering twin for writes.
    uint32_t special = 0;
    uint32_t dithered = 0;
    bool srgb = false;
    a.read_type = half4;
    switch (format) {
    case 0:
    case 1:
    case 33:
    case 34:
        special = 237;
        break;
    case 2:
        special = 226;
        dithered = 227;
        break;
    case 3:
        special = 224;
        dithered = 225;
        break;
    case 4:
        special = 232;
        dithered = 233;
        break;
    case 5:
        special = 238;
        break;
    case 35:
        special = 241;
        dithered = 242;
        break;
    case 47:
    case 48:
    case 49:
    case 50:
        special = 237;
        srgb = true;
        break;
    case 13:
        special = 89;
        break;
    case 14:
        special = 91;
        break;
    default:
        break;
    }
    if (special != 0) {
        a.read_word = cmpbep_blend_special_format_word(pfd_v7, special, 0, srgb);
        // Dithering touches the write word alone; reads keep the plain value. A zero in dithered
        // leaves both words equal, as for code 5.
        a.write_word =
            dither && dithered != 0 ? cmpbep_blend_special_format_word(pfd_v7, dithered, 0, srgb) : a.read_word;
        if (format == 13 || format == 14)
            a.write_lanes = 3;
        return a;
    }
    struct plain {
        uint8_t first, last;
        uint8_t kind;
        uint8_t size_class;
        uint8_t type, size, conversion;
    };
    // The ranges don't overlap, so the order of the rows doesn't matter. Code 37 has a row apart
    // from 36, 38 and 39 because its lanes are read as integers, which cmpbepp_from_ten_bit turns
    // into floats.
    static const plain rows[] = {
        {6, 9, LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 6, 7, 0},
        {10, 12, LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 5, 7, 1},
        {15, 17, LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 6, 3, 2},
        {18, 20, LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4, 3, 3},
        {21, 23, LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 6, 4, 2},
        {24, 26, LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4, 4, 3},
        {27, 29, LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 6, 5, 2},
        {30, 32, LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4, 5, 3},
        {36, 36, LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 5, 4, 1},
        {38, 39, LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 5, 4, 1},
        {37, 37, LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4, 4, 3},
        {40, 42, LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 3, 3, 0},
        {43, 45, LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 3, 4, 1},
    };
    for (const plain &row : rows) {
        if (cmpbepp_in(format, row.first, row.last)) {
            a.read_type = cmpbepp_vec4(row.kind, row.size_class);
            a.read_word = cmpbep_blend_pixel_format_word(pfd_v7, n, row.type, row.size, row.conversion);
            a.write_word = a.read_word;
            return a;
        }
    }
    // Codes 46 and 51 to 63 get here and are read as four 32-bit integers. If the source is float,
    // cmpbepp_like_source converts what was read.
    a.read_type = int4;
    a.read_word = cmpbep_blend_special_format_word(pfd_v7, 71, 3, false);
    a.write_word = a.read_word;
    return a;
}

// ---- missing channels ----

lir_node *cmpbep_blend_fill_lanes(cmpbep_blend_gen *gen, lir_node *value, uint32_t mask)
{
    if (value == nullptr)
        return nullptr;
    const uint32_t lanes = lir_type_get_vector_width(value->type);
    const uint32_t size = lir_type_get_element_size(value->type);
    static const double opaque_black[4] = {0.0, 0.0, 0.0, 1.0};
    lir_node *filler = cmpbep_blend_lanes_const(gen, lir_type_get_kind(value->type), size, lanes, opaque_black, 4);
    lir_swizzle sel = cmpbep_swizzle_repeat(1, lanes);
    // Selector 0 takes a lane from value and 1 takes it from filler. Mask 14 (binary 1110) keeps
    // lane 0, sets lanes 1 and 2 to 0 and lane 3 to 1; vectors wider than four lanes repeat the
    // mask for each group of four.
    for (uint32_t i = 0; i < lanes; i++)
        sel.sel[i] = static_cast<int8_t>((mask >> (i & 3u)) & 1u);
    lir_node *ops[2] = {value, filler};
    return cmpbep_blend_combine_lanes(gen, value->type, &sel, 2, ops);
}

lir_node *cmpbep_blend_fill_missing_channels(cmpbep_blend_gen *gen, lir_node *value)
{
    // A set bit marks a lane to replace, so 8 keeps three lanes, 12 keeps two and 14 keeps one.
    // The choice follows gen->format, the same code that cmpbep_blend_shadergen_blend_samples
    // passes to the reads.
    switch (gen->format) {
    case 1:
    case 2:
    case 8:
    case 13:
    case 48:
    case 52:
    case 53:
        return cmpbep_blend_fill_lanes(gen, value, 8u);
    case 6:
    case 10:
    case 33:
    case 39:
    case 42:
    case 45:
    case 50:
        return cmpbep_blend_fill_lanes(gen, value, 14u);
    case 7:
    case 11:
    case 34:
    case 38:
    case 41:
    case 44:
    case 49:
        return cmpbep_blend_fill_lanes(gen, value, 12u);
    default:
        return value;
    }
}

// ---- reads ----

lir_node *cmpbep_blend_read_sample(cmpbep_blend_gen *gen, uint32_t format, lir_node *coverage, uint32_t i)
{
    cmpbep_blend_tile_access access =
        cmpbep_blend_tile_access_of(format, gen->pfd_v7, (gen->state->control & CMPBEP_BLEND_CTL_DITHER) != 0);
    lir_node *render_target = cmpbep_blend_render_target(gen);
    lir_node *sample = cmpbep_blend_sample(gen, i);
    lir_node *word = cmpbep_blend_int_const(gen, access.read_word, 1, LIR_SIZE_CLASS_32);
    if (render_target == nullptr || sample == nullptr || word == nullptr || coverage == nullptr)
        return nullptr;
    lir_node *value = lir_build_quaternary(gen->context, gen->block, CMPBE_OP_TILE_READ, access.read_type,
                                           render_target, sample, coverage, word);
    if (value == nullptr)
        return nullptr;
    // These bytes belong to the tile read itself, so they are set before the ten-bit conversion
    // puts a multiply node in value.
    value->payload.bytes[0] = 0;
    value->payload.bytes[1] = 0;
    if (access.ten_bit)
        value = cmpbepp_from_ten_bit(gen, value);
    if (access.fill_missing)
        value = cmpbep_blend_fill_missing_channels(gen, value);
    return value;
}

lir_node *cmpbep_blend_read_destination(cmpbep_blend_gen *gen, uint32_t format, lir_node *coverage)
{
    return cmpbep_blend_read_sample(gen, format, coverage, 0);
}

int cmpbep_blend_read_destination_samples(cmpbep_blend_gen *gen, uint32_t format, lir_node *coverage, lir_node **out,
                                          uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        out[i] = cmpbep_blend_read_sample(gen, format, coverage, i);
        if (out[i] == nullptr)
            return 0;
    }
    return 1;
}

// ---- writes ----

lir_node *cmpbep_blend_tile_write(cmpbep_blend_gen *gen, lir_type type, lir_node *render_target, lir_node *sample,
                                  lir_node *coverage, lir_node *word, lir_node *value)
{
    if (render_target == nullptr || sample == nullptr || coverage == nullptr || word == nullptr || value == nullptr)
        return nullptr;
    if (gen->gx02)
        return lir_build_quinary(gen->context, gen->block, CMPBE_OP_TILE_WRITE, type, render_target, sample, coverage,
                                 word, value);
    if ((gen->state->control & CMPBEP_BLEND_CTL_SINGLE_SAMPLE) == 0 && sample->opcode == CMPBE_OP_CONSTANT) {
        // Only the written sample's coverage bit stays.
        uint64_t bit = uint64_t(1) << (lir_const_get_lane_bits(sample, 0) & 31u);
        coverage = cmpbep_blend_op(gen, CMPBE_OP_AND, coverage, cmpbep_blend_int_const(gen, bit, 1, 2));
        if (coverage == nullptr)
            return nullptr;
    }
    // This opcode takes no sample operand, so the coverage narrowed above is what names the
    // sample. With the single-sample flag set, the coverage passes as it came.
    return lir_build_quaternary(gen->context, gen->block, CMPBE_OP_EFFECT_68, type, value, coverage, word,
                                render_target);
}

lir_node *cmpbep_blend_colour_write_mask(cmpbep_blend_gen *gen, lir_node *value, lir_node *destination)
{
    uint32_t mask = cmpbepp_write_mask(gen);
    if (mask == 15u || value == nullptr)
        return value;
    if (mask == 0)
        return destination;
    lir_swizzle sel = cmpbep_swizzle_repeat(1, 4);
    uint32_t lanes = lir_type_get_vector_width(value->type);
    // Selector 0 takes the new value and 1 the destination, so mask 7 keeps the destination's
    // alpha. The combined node has the type of value, so destination must already have the same
    // lanes and lane type.
    for (uint32_t i = 0; i < lanes; i++)
        sel.sel[i] = (mask >> (i & 3u) & 1u) != 0 ? 0 : 1;
    lir_node *ops[2] = {value, destination};
    return cmpbep_blend_combine_lanes(gen, value->type, &sel, 2, ops);
}

int cmpbep_blend_write_sample(cmpbep_blend_gen *gen, uint32_t format, lir_node *value, lir_node *destination,
                              lir_node *coverage, uint32_t i)
{
    cmpbep_blend_tile_access access =
        cmpbep_blend_tile_access_of(format, gen->pfd_v7, (gen->state->control & CMPBEP_BLEND_CTL_DITHER) != 0);
    // The mask comes before the ten-bit packing because the destination is held as floats by then;
    // after it, value would hold shifted integers and the two couldn't be mixed.
    value = cmpbep_blend_colour_write_mask(gen, value, destination);
    if (access.ten_bit)
        value = cmpbepp_to_ten_bit(gen, value);
    if (value == nullptr)
        return 0;
    // Code 16 has write_lanes 2, so lanes 0 and 1 are kept and the type shrinks to two lanes.
    // write_lanes is at least 1, which keeps the subtraction from wrapping.
    if (access.write_lanes < lir_type_get_vector_width(value->type)) {
        lir_swizzle first = cmpbep_swizzle_range(0, access.write_lanes - 1);
        value = cmpbep_blend_swizzle(gen, value, lir_type_with_vector_width(value->type, access.write_lanes), &first);
        if (value == nullptr)
            return 0;
    }
    lir_node *word = cmpbep_blend_int_const(gen, access.write_word, 1, LIR_SIZE_CLASS_32);
    return cmpbep_blend_tile_write(gen, value->type, cmpbep_blend_render_target(gen), cmpbep_blend_sample(gen, i),
                                   coverage, word, value) != nullptr;
}

int cmpbep_blend_write_target(cmpbep_blend_gen *gen, uint32_t format, lir_node *value, lir_node *destination,
                              lir_node *coverage)
{
    return cmpbep_blend_write_sample(gen, format, value, destination, coverage, 0);
}

int cmpbep_blend_write_target_samples(cmpbep_blend_gen *gen, uint32_t format, lir_node *const *values,
                                      lir_node *const *destinations, lir_node *coverage, uint32_t count)
{
    // Each sample has its own destination for the masked lanes. A failure leaves the earlier
    // writes in the block, so the caller has to drop the shader.
    for (uint32_t i = 0; i < count; i++)
        if (!cmpbep_blend_write_sample(gen, format, values[i], destinations[i], coverage, i))
            return 0;
    return 1;
}
