// Logic operations of blend shaders: they work on the bits the tile holds,
// so the source colour is first turned into those bits, then combined with
// each sample's tile word, masked by channel and written back.

#include "compiler/interface/driver/vexa_ccomp_blend_gen.h"

#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/gen/vexa_lir_gen_tile.h"

namespace {

lir_type cmpbepp_bytes(uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, lanes);
}

lir_type cmpbepp_halves(uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, lanes);
}

uint32_t cmpbepp_lanes(const lir_node *value)
{
    return lir_type_get_vector_width(value->type);
}

// An integer constant of the value's type whose lanes repeat the pattern.
lir_node *cmpbepp_pattern(cmpbep_blend_gen *gen, const lir_node *like, const double *pattern, uint32_t count)
{
    return cmpbep_blend_lanes_const(gen, LIR_TYPE_KIND_INT, lir_type_get_element_size(like->type), cmpbepp_lanes(like),
                                    pattern, count);
}

// The value's lanes repeated to lanes lanes.
lir_node *cmpbepp_repeat(cmpbep_blend_gen *gen, lir_node *value, uint32_t n, uint32_t lanes)
{
    if (value == nullptr)
        return nullptr;
    lir_swizzle sel = cmpbep_swizzle_repeat(n, lanes);
    return cmpbep_blend_swizzle(gen, value, lir_type_with_vector_width(value->type, lanes), &sel);
}

// A 32-bit mask word as byte lanes, repeated to the lane count.
lir_node *cmpbepp_mask_bytes(cmpbep_blend_gen *gen, uint32_t mask, uint32_t lanes)
{
    // The low byte of the mask becomes lane 0, so lanes follow the tile word from bit 0 upwards.
    // Mask 0x000FFC00 gives bytes 0x00, 0xFC, 0x0F, 0x00; with 8 lanes the four repeat once more,
    // and with 2 lanes just the low half is used.
    double bytes[4];
    for (uint32_t k = 0; k < 4; k++)
        bytes[k] = (mask >> (8 * k)) & 0xFFu;
    return cmpbep_blend_lanes_const(gen, LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, lanes, bytes, 4);
}

// Operands are tested here so that callers can pass freshly built nodes straight in. A NULL result
// therefore also stands for a sample or format word that could not be built.
lir_node *cmpbepp_tile_read(cmpbep_blend_gen *gen, lir_type type, lir_node *sample, lir_node *word)
{
    lir_node *render_target = cmpbep_blend_render_target(gen);
    lir_node *coverage = cmpbep_blend_coverage(gen);
    if (render_target == nullptr || coverage == nullptr || sample == nullptr || word == nullptr)
        return nullptr;
    lir_node *read =
        lir_build_quaternary(gen->context, gen->block, CMPBE_OP_TILE_READ, type, render_target, sample, coverage, word);
    if (read != nullptr) {
        read->payload.bytes[0] = 0;
        read->payload.bytes[1] = 0;
    }
    return read;
}

// The hardware's own conversion: the tile's content is saved, the colour
// written in the conversion format and read back raw, the content restored.
lir_node *cmpbepp_pack_through_tile(cmpbep_blend_gen *gen, lir_node *colour, uint32_t format_value, bool srgb)
{
    // The steps below depend on their order in the block: save, write and read back, restore. The
    // logic path later reads the same tile as its destination, so without the restore it would
    // combine the source with itself.
    if (colour == nullptr)
        return nullptr;
    // Two 16-bit lanes hold the 32 bits of one packed pixel. The same raw type and word serve the
    // save, the read back and the restore, so the saved bits return through the format they were
    // read in.
    const lir_type raw_type = cmpbepp_halves(2);
    lir_node *raw = cmpbep_blend_int_const(gen, cmpbep_blend_pixel_format_word(gen->pfd_v7, 2, 4, 4, 5), 1, 2);
    lir_node *conversion =
        cmpbep_blend_int_const(gen, cmpbep_blend_special_format_word(gen->pfd_v7, format_value, 0, srgb), 1, 2);
    // Sample 0 is borrowed for the conversion, or the fragment's own sample when the single-sample
    // bit is set.
    lir_node *sample = cmpbep_blend_sample(gen, 0);
    lir_node *saved = cmpbepp_tile_read(gen, raw_type, sample, raw);
    // The raw word and the sample were already tested inside the tile read, which leaves the
    // conversion word to test here.
    if (saved == nullptr || conversion == nullptr)
        return nullptr;
    lir_node *packed =
        lir_gen_tile_write_then_read(gen->context, gen->block, cmpbep_blend_render_target(gen), sample,
                                     cmpbep_blend_coverage(gen), conversion, colour->type, colour, raw, raw_type);
    if (packed == nullptr)
        return nullptr;
    packed->payload.bytes[0] = 0;
    packed->payload.bytes[1] = 0;
    // The node returned by the restoring write is of interest just for failure; the function's
    // result is the packed pixel read before it.
    if (cmpbep_blend_tile_write(gen, raw_type, cmpbep_blend_render_target(gen), sample, cmpbep_blend_coverage(gen), raw,
                                saved) == nullptr)
        return nullptr;
    return cmpbep_blend_bitcast(gen, packed, cmpbepp_bytes(4));
}

// Signed normalised colours scale to a symmetric range: 1.0 becomes 127 and -1.0 becomes -127, or
// 32767 and -32767 for a colour in 32-bit lanes. The signed conversion keeps the negative half.
// Both forms fill 16 bytes: eight 16-bit lanes or sixteen 8-bit ones.
lir_node *cmpbepp_snorm_bits(cmpbep_blend_gen *gen, lir_node *colour)
{
    const bool wide = lir_type_get_element_size(colour->type) == LIR_SIZE_CLASS_32;
    lir_node *scale = cmpbep_blend_float_const(gen, 4, lir_type_get_element_size(colour->type), wide ? 32767.0 : 127.0);
    lir_node *scaled = scale == nullptr ? nullptr : cmpbep_blend_op(gen, CMPBE_OP_FMUL, colour, scale);
    lir_node *bits = cmpbep_blend_convert_int(gen, scaled, 4, wide ? LIR_SIZE_CLASS_16 : LIR_SIZE_CLASS_8, true);
    return cmpbepp_repeat(gen, bits, 4, wide ? 8 : 16);
}

// Builds the 16-bit pixel from shifts and ORs instead of going through the tile. The format must
// be one of codes 52 to 57, since the layout is used without a test; the one caller checks that
// range first.
lir_node *cmpbepp_packed16_bits(cmpbep_blend_gen *gen, uint32_t format, lir_node *colour)
{
    const cmpbep_blend_packed_field *layout = cmpbep_blend_packed16_layout(format);
    double maxima[4] = {0, 0, 0, 0};
    // The maxima are stored by channel, not by field position, because they multiply a colour
    // whose lanes are in red, green, blue, alpha order. Code 53 lists blue first, yet its 31 for
    // blue still lands in lane 2.
    for (uint32_t k = 0; k < 4; k++)
        maxima[layout[k].channel] = layout[k].width != 0 ? double((1u << layout[k].width) - 1) : 0.0;
    lir_node *scale =
        cmpbep_blend_lanes_const(gen, LIR_TYPE_KIND_FLOAT, lir_type_get_element_size(colour->type), 4, maxima, 4);
    lir_node *scaled = scale == nullptr ? nullptr : cmpbep_blend_op(gen, CMPBE_OP_FMUL, colour, scale);
    lir_node *channels = cmpbep_blend_convert_int(gen, scaled, 4, LIR_SIZE_CLASS_16, false);
    if (channels == nullptr)
        return nullptr;
    lir_node *word = nullptr;
    uint32_t shift = 0;
    // Fields are joined from bit 0 upwards, the shift being the sum of the widths before. For code
    // 52 a colour with red and blue at 1.0 and green at 0 gives 0x001F, then 31 << 11, together
    // 0xF81F.
    for (uint32_t k = 0; k < 4; k++) {
        const cmpbep_blend_packed_field &field = layout[k];
        if (field.width == 0)
            continue;
        lir_swizzle one = cmpbep_swizzle_range(field.channel, field.channel);
        lir_node *part = cmpbep_blend_swizzle(gen, channels, cmpbepp_halves(1), &one);
        if (shift != 0)
            part = cmpbep_blend_op(gen, CMPBE_OP_SHL, part, cmpbep_blend_int_const(gen, shift, 1, LIR_SIZE_CLASS_16));
        word = word == nullptr ? part : cmpbep_blend_op(gen, CMPBE_OP_OR, word, part);
        // This test has to sit inside the loop: a NULL word also means that no field was placed
        // yet, so after a failed OR the next turn would start afresh and silently lose the lower
        // fields.
        if (word == nullptr)
            return nullptr;
        shift += field.width;
    }
    return cmpbepp_repeat(gen, word, 1, 8);
}

} // namespace

// ---- packed layouts and masks ----

const cmpbep_blend_packed_field *cmpbep_blend_packed16_layout(uint32_t format)
{
    // The widths of each row add up to 16, which the running shifts in the packing and mask code
    // rely on. Layouts without alpha keep an entry of width 0, so loops can run over four entries
    // in each row.
    static const cmpbep_blend_packed_field layouts[6][4] = {
        {{0, 5}, {1, 6}, {2, 5}, {3, 0}}, // 52
        {{2, 5}, {1, 6}, {0, 5}, {3, 0}}, // 53
        {{0, 5}, {1, 5}, {2, 5}, {3, 1}}, // 54
        {{3, 1}, {2, 5}, {1, 5}, {0, 5}}, // 55
        {{3, 1}, {0, 5}, {1, 5}, {2, 5}}, // 56
        {{2, 5}, {1, 5}, {0, 5}, {3, 1}}, // 57
    };
    return format >= 52 && format <= 57 ? layouts[format - 52] : nullptr;
}

// Shares the layout table with the packing code, so a mask bit covers just the bits its channel
// was packed into. Code 52 with green alone enabled gives 0x3F << 5, or 0x07E0, and the result
// 0x07E007E0.
uint32_t cmpbep_blend_packed16_mask(uint32_t format, uint32_t enables)
{
    const cmpbep_blend_packed_field *layout = cmpbep_blend_packed16_layout(format);
    if (layout == nullptr)
        return 0;
    uint32_t mask = 0;
    uint32_t shift = 0;
    for (uint32_t k = 0; k < 4; k++) {
        if ((enables >> layout[k].channel & 1u) != 0)
            mask |= ((1u << layout[k].width) - 1) << shift;
        // The shift advances for disabled channels too, otherwise the fields above them would move
        // down.
        shift += layout[k].width;
    }
    // A pixel is 16 bits but the select mask is applied in repeats of four bytes, so both halves
    // need the same mask.
    return mask | mask << 16;
}

// On false the mask is left unwritten, and the caller must choose channels by whole bytes instead.
// On true it is written, possibly as 0.
bool cmpbep_blend_packed_select_mask(uint32_t format, uint32_t enables, uint32_t *mask)
{
    // For code 5 each colour channel has a whole byte and two further bits in the top byte, with
    // alpha in the last two bits. Red alone therefore gives 0x030000FF, two separate runs of bits.
    static const uint32_t rgb10a2[4] = {0x000000FFu | 0x03000000u, 0x0000FF00u | 0x0C000000u, 0x00FF0000u | 0x30000000u,
                                        0xC0000000u};
    // Eleven, eleven and ten bits fill the word, so the alpha entry is 0 and the alpha enable
    // changes nothing.
    static const uint32_t r11g11b10[4] = {0x000007FFu, 0x003FF800u, 0xFFC00000u, 0};
    static const uint32_t a2b10g10r10[4] = {0x000003FFu, 0x000FFC00u, 0x3FF00000u, 0xC0000000u};
    const uint32_t *fields = nullptr;
    if (format == 5)
        fields = rgb10a2;
    else if (format == 13)
        fields = r11g11b10;
    else if (format == 46 || format == 51)
        fields = a2b10g10r10;
    else if (format >= 52 && format <= 57)
        *mask = cmpbep_blend_packed16_mask(format, enables);
    else if (format == 14 || (format >= 59 && format <= 63))
        *mask = 0;
    else
        return false;
    if (fields != nullptr) {
        *mask = 0;
        // The fields of a row don't overlap, so the enabled ones can simply be ORed. Code 46 with
        // red and alpha enabled gives 0x000003FF | 0xC0000000, or 0xC00003FF.
        for (uint32_t k = 0; k < 4; k++)
            if ((enables >> k & 1u) != 0)
                *mask |= fields[k];
    }
    return true;
}

// The result is even and at most 8. The logic path depends on both: it halves the length to count
// 16-bit lanes, and takes that many bytes from a 16-byte source.
uint32_t cmpbep_blend_logic_bytes(uint32_t format)
{
    if (format == 6)
        return 2;
    if ((format >= 8 && format <= 12) || (format >= 15 && format <= 32) || (format >= 36 && format <= 46) ||
        (format >= 51 && format <= 63))
        return 8;
    return 4;
}

// ---- source to tile bits ----

lir_node *cmpbep_blend_to_unorm_bits(cmpbep_blend_gen *gen, uint32_t format, lir_node *colour)
{
    if (colour == nullptr)
        return nullptr;
    // Zero stays zero under every scale and shift in the table, so a constant zero colour needs no
    // arithmetic nodes.
    if (colour->opcode == CMPBE_OP_CONSTANT && lir_const_is_zero(colour))
        return cmpbep_blend_int_const(gen, 0, 16, LIR_SIZE_CLASS_8);
    // Each channel gets a byte of its own. The scale is the largest value of the field and the
    // shift moves the field to the top of its byte: for code 2, red at 1.0 becomes 31 and then 31
    // << 3, or 248.
    struct unorm {
        uint8_t format;
        uint8_t scale[4];
        uint8_t shift[4];
    };
    static const unorm rows[] = {
        {0, {255, 255, 255, 255}, {0, 0, 0, 0}}, {1, {255, 255, 255, 0}, {0, 0, 0, 0}},
        {2, {31, 63, 31, 0}, {3, 2, 3, 0}},      {3, {31, 31, 31, 1}, {3, 3, 3, 7}},
        {4, {15, 15, 15, 15}, {4, 4, 4, 4}},     {33, {255, 0, 0, 0}, {0, 0, 0, 0}},
        {34, {255, 255, 0, 0}, {0, 0, 0, 0}},    {35, {255, 255, 255, 3}, {0, 0, 0, 6}},
    };
    // A format without a row is treated as code 0. The codes that the tile-bits dispatcher sends
    // here, 0 to 4 and 33 to 35, each have their own row.
    const unorm *row = &rows[0];
    for (const unorm &r : rows)
        if (r.format == format)
            row = &r;
    double scale[4];
    double shift[4];
    bool shifted = false;
    for (uint32_t k = 0; k < 4; k++) {
        scale[k] = row->scale[k];
        shift[k] = row->shift[k];
        shifted = shifted || row->shift[k] != 0;
    }
    // The four colour lanes are repeated before scaling, so the result already has the sixteen
    // byte lanes that the dispatcher must return.
    lir_node *wide = cmpbepp_repeat(gen, colour, 4, 16);
    lir_node *factors =
        cmpbep_blend_lanes_const(gen, LIR_TYPE_KIND_FLOAT, lir_type_get_element_size(colour->type), 16, scale, 4);
    lir_node *scaled = factors == nullptr ? nullptr : cmpbep_blend_op(gen, CMPBE_OP_FMUL, wide, factors);
    lir_node *bytes = cmpbep_blend_convert_int(gen, scaled, 16, LIR_SIZE_CLASS_8, false);
    // Formats whose fields fill the low bits of their bytes, codes 0, 1, 33 and 34, finish here
    // without a shift node.
    if (!shifted || bytes == nullptr)
        return bytes;
    return cmpbep_blend_op(gen, CMPBE_OP_SHL, bytes, cmpbepp_pattern(gen, bytes, shift, 4));
}

// Like the two packs below, this yields the four bytes of a single pixel and adds tile accesses to
// the block; the dispatcher does the repeating to sixteen bytes.
lir_node *cmpbep_blend_pack_rgb10a2(cmpbep_blend_gen *gen, lir_node *colour)
{
    return cmpbepp_pack_through_tile(gen, colour, 238, false);
}

// The only pack that asks for the sRGB form of the conversion word.
lir_node *cmpbep_blend_pack_srgb8(cmpbep_blend_gen *gen, lir_node *colour)
{
    return cmpbepp_pack_through_tile(gen, colour, 237, true);
}

lir_node *cmpbep_blend_pack_r11g11b10(cmpbep_blend_gen *gen, lir_node *colour)
{
    return cmpbepp_pack_through_tile(gen, colour, 89, false);
}

lir_node *cmpbep_blend_to_tile_bits(cmpbep_blend_gen *gen, uint32_t format, lir_node *colour)
{
    if (colour == nullptr)
        return nullptr;
    // Codes 6 to 9 need no arithmetic, as the colour's 16-bit floats are already the stored bits.
    // Their first format - 5 lanes are repeated over eight: for code 7, lanes 0 and 1 four times.
    lir_node *bits;
    if (format <= 4 || (format >= 33 && format <= 35))
        bits = cmpbep_blend_to_unorm_bits(gen, format, colour);
    else if (format == 5 || format == 51)
        bits = cmpbep_blend_pack_rgb10a2(gen, colour);
    else if ((format >= 47 && format <= 50) || format == 58)
        bits = cmpbep_blend_pack_srgb8(gen, colour);
    else if (format >= 6 && format <= 9)
        bits = cmpbepp_repeat(gen, colour, format - 5, 8);
    else if (format >= 40 && format <= 42)
        bits = cmpbepp_snorm_bits(gen, colour);
    else if (format >= 52 && format <= 57)
        bits = cmpbepp_packed16_bits(gen, format, colour);
    else
        bits = cmpbep_blend_pack_r11g11b10(gen, colour);
    if (bits == nullptr)
        return nullptr;
    // The packs through the tile give one pixel's four bytes.
    if (lir_type_get_size_bytes(bits->type) < 16)
        bits = cmpbepp_repeat(gen, cmpbep_blend_bitcast(gen, bits, cmpbepp_bytes(lir_type_get_size_bytes(bits->type))),
                              lir_type_get_size_bytes(bits->type), 16);
    // The branches end in different lane types, such as eight 16-bit lanes. The common byte type
    // lets the logic path pick the leading bytes by number whatever the format was.
    return cmpbep_blend_bitcast(gen, bits, cmpbepp_bytes(16));
}

// ---- logic operations ----

lir_node *cmpbep_blend_logic_op(cmpbep_blend_gen *gen, uint32_t operation, lir_node *source, lir_node *destination)
{
    // Source and destination must have the same type, since constant results take their shape from
    // the source alone.
    if (source == nullptr || destination == nullptr)
        return nullptr;
    auto op = [gen](uint32_t code, lir_node *a, lir_node *b) { return cmpbep_blend_op(gen, code, a, b); };
    auto inv = [gen](lir_node *a) { return cmpbep_blend_op(gen, CMPBE_OP_NOT, a, nullptr); };
    lir_node *s = source;
    lir_node *d = destination;
    const uint32_t lanes = cmpbepp_lanes(s);
    const uint32_t size = lir_type_get_element_size(s->type);
    // The operation number is its own truth table: bit 0 is the result for source 1 and
    // destination 1, bit 1 for 1 and 0, bit 2 for 0 and 1, bit 3 for 0 and 0. Operation 6 sets
    // bits 1 and 2, which is XOR; operation 11 sets bits 0, 1 and 3, which is source OR NOT
    // destination.
    switch (operation & 15u) {
    case 0:
        return cmpbep_blend_int_const(gen, 0, lanes, size);
    case 1:
        return op(CMPBE_OP_AND, s, d);
    case 2:
        return op(CMPBE_OP_AND, s, inv(d));
    case 3:
        return s;
    case 4:
        return op(CMPBE_OP_AND, inv(s), d);
    case 5:
        // Returns the node that was read, so the caller writes the tile's own bits back.
        return d;
    case 6:
        return op(CMPBE_OP_XOR, s, d);
    case 7:
        return op(CMPBE_OP_OR, s, d);
    case 8:
        return inv(op(CMPBE_OP_OR, s, d));
    case 9:
        return inv(op(CMPBE_OP_XOR, s, d));
    case 10:
        return inv(d);
    case 11:
        return op(CMPBE_OP_OR, s, inv(d));
    case 12:
        return inv(s);
    case 13:
        return op(CMPBE_OP_OR, inv(s), d);
    case 14:
        return inv(op(CMPBE_OP_AND, s, d));
    default:
        return cmpbep_blend_int_const(gen, ~uint64_t(0), lanes, size);
    }
}

// Both values must be in byte lanes, as both the mask and the selectors below count bytes. It
// takes the format from the generator, not from an argument.
lir_node *cmpbep_blend_apply_write_mask(cmpbep_blend_gen *gen, lir_node *destination, lir_node *value, uint32_t enables)
{
    if (destination == nullptr || value == nullptr)
        return nullptr;
    const uint32_t format = gen->format;
    const uint32_t lanes = cmpbepp_lanes(value);
    uint32_t mask;
    // Packed fields cross byte boundaries, so they need a bitwise select; a choice of whole lanes
    // could not separate them.
    if (cmpbep_blend_packed_select_mask(format, enables, &mask))
        return cmpbep_blend_select(gen, value, destination, cmpbepp_mask_bytes(gen, mask, lanes));
    // Bytes per channel and channels of the byte-aligned formats.
    uint32_t width = 1;
    // One byte for each of four channels is the default. It also fits codes 2, 3, 4 and 35, whose
    // fields the source conversion spreads over one byte per channel.
    uint32_t channels = 4;
    switch (format) {
    case 15:
    case 18:
    case 42:
        channels = 1;
        break;
    case 16:
    case 19:
    case 41:
        channels = 2;
        break;
    case 6:
    case 21:
    case 24:
    case 39:
    case 45:
        width = 2;
        channels = 1;
        break;
    case 7:
    case 22:
    case 25:
    case 38:
    case 44:
        width = 2;
        channels = 2;
        break;
    case 8:
    case 9:
    case 23:
    case 26:
    case 36:
    case 37:
    case 43:
        width = 2;
        break;
    case 10:
    case 27:
    case 30:
        width = 4;
        channels = 1;
        break;
    case 11:
    case 28:
    case 31:
        width = 4;
        channels = 2;
        break;
    case 12:
    case 29:
    case 32:
        width = 4;
        break;
    default:
        break;
    }
    lir_swizzle sel = cmpbep_swizzle_repeat(1, lanes);
    // Each selector names an operand: 0 the new value, 1 the destination. For code 7, with two
    // channels of two bytes and green alone enabled, bytes 0 and 1 give channel 0 and take the
    // destination, while bytes 2 and 3 give channel 1 and take the value. Enables of channels the
    // format lacks are never looked at.
    for (uint32_t j = 0; j < lanes; j++)
        sel.sel[j] = (enables >> ((j / width) % channels) & 1u) != 0 ? 0 : 1;
    lir_node *ops[2] = {value, destination};
    return cmpbep_blend_combine_lanes(gen, value->type, &sel, 2, ops);
}

// Clears the bits below each field, which inverting operations turn on. For code 2 a red byte of
// 248 inverts to 7, and the mask 248 brings it to 0. The patterns match the scales and shifts of
// the source conversion, such as 63 << 2 = 252 for green.
lir_node *cmpbep_blend_quantize_packed(cmpbep_blend_gen *gen, uint32_t format, lir_node *value)
{
    static const double rgb565[4] = {248, 252, 248, 0};
    static const double rgb5a1[4] = {248, 248, 248, 128};
    static const double rgba4[4] = {240, 240, 240, 240};
    static const double rgb10a2[4] = {255, 255, 255, 192};
    const double *pattern;
    switch (format) {
    case 2:
        pattern = rgb565;
        break;
    case 3:
        pattern = rgb5a1;
        break;
    case 4:
        pattern = rgba4;
        break;
    case 35:
        pattern = rgb10a2;
        break;
    default:
        return value;
    }
    // The default case returns its input unchanged, NULL included, so this test is needed just for
    // the formats with a pattern.
    if (value == nullptr)
        return nullptr;
    return cmpbep_blend_op(gen, CMPBE_OP_AND, value, cmpbepp_pattern(gen, value, pattern, 4));
}

// The source bits are built once, ahead of the loop, because they are the same for every sample.
// Any tile access the conversion makes is thus finished, and the content restored, before the
// first destination read.
int cmpbep_blend_logic_op_path(cmpbep_blend_gen *gen, lir_node *source)
{
    const uint32_t control = gen->state->control;
    const uint32_t format = gen->format;
    lir_node *bits = cmpbep_blend_to_tile_bits(gen, format, source);
    const uint32_t length = cmpbep_blend_logic_bytes(format);
    lir_swizzle first = cmpbep_swizzle_range(0, length - 1);
    lir_node *source_bytes = cmpbep_blend_swizzle(gen, bits, cmpbepp_bytes(length), &first);
    if (source_bytes == nullptr)
        return 0;
    const lir_type word_type = cmpbepp_halves(length / 2);
    // Indexed by the three-bit sample mode. The single-sample bit overrides the table with one
    // pass, in which the sample helper supplies the fragment's sample instead of index 0.
    static const uint32_t counts[8] = {1, 4, 4, 8, 8, 16, 16, 16};
    const uint32_t count =
        (control & CMPBEP_BLEND_CTL_SINGLE_SAMPLE) != 0 ? 1 : counts[cmpbep_blend_sample_mode(control)];
    const uint32_t mask = (control >> 13) & 15u;
    // Bit 0 of the control word is the enable, so the operation starts at bit 1: low bits 0xD mean
    // enabled with operation 6.
    const uint32_t operation = (control >> 1) & 15u;
    // One format word serves the reads and the writes of the loop, so a sample goes back in the
    // layout it was read in. An 8-byte word is described as four channels, a 2-byte one as one.
    lir_node *word = cmpbep_blend_int_const(gen, cmpbep_blend_pixel_format_word(gen->pfd_v7, length / 2, 4, 4, 5), 1,
                                            LIR_SIZE_CLASS_32);
    for (uint32_t i = 0; i < count; i++) {
        lir_node *sample = cmpbep_blend_sample(gen, i);
        lir_node *tile =
            cmpbep_blend_bitcast(gen, cmpbepp_tile_read(gen, word_type, sample, word), cmpbepp_bytes(length));
        // With no channel enabled the tile value passes through and is still written back. A full
        // mask skips the masking step, as every bit then comes from the operation.
        lir_node *value = tile;
        if (mask != 0) {
            value = cmpbep_blend_logic_op(gen, operation, source_bytes, tile);
            if (mask != 15u)
                value = cmpbep_blend_apply_write_mask(gen, tile, value, mask);
        }
        // Quantising comes before the cast because its patterns are per byte, whereas the write
        // takes 16-bit lanes.
        value = cmpbep_blend_bitcast(gen, cmpbep_blend_quantize_packed(gen, format, value), word_type);
        // A failure ends the build at once; nodes already added for earlier samples stay in the
        // block, so the caller must give up the whole body on 0.
        if (cmpbep_blend_tile_write(gen, word_type, cmpbep_blend_render_target(gen), sample, cmpbep_blend_coverage(gen),
                                    word, value) == nullptr)
            return 0;
    }
    return 1;
}
