// LIR constant nodes: builders, lane readers and tests, and the conversions
// of doubles to the lane formats.

#include <string.h>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_nodep.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// Makes constant nodes, reads and tests their lanes, and converts between doubles and the lane
// formats. The builders reduce a value to raw bits and write it lane by lane, low byte first, into
// a pool buffer that the node's payload points to; the readers put the bits together again in the
// same order, and the tests rest on the readers. The readers do not check the opcode, so they may
// be given only constant nodes. Conversions go through softfloat, and narrowing rounds to nearest
// even.
constexpr softfloat_round_mode LIRP_NEAREST_EVEN = 3;

// The lane width of a class for storing: above 3 a lane is 8 bytes.
uint32_t lirp_lane_bytes(uint32_t size_class)
{
    return lir_size_class_bytes(size_class);
}

// Writes the low byte first, whatever the host's byte order, and drops the bits that do not fit:
// value 0x1234 in lane 2 of a 16-bit class puts 0x34 in byte 4 and 0x12 in byte 5, while an 8-bit
// lane keeps only 0x34.
void lirp_store_lane(uint8_t *data, uint32_t size_class, uint32_t i, uint64_t value)
{
    uint32_t bytes = lirp_lane_bytes(size_class);
    for (uint32_t b = 0; b < bytes; b++)
        data[i * bytes + b] = static_cast<uint8_t>(value >> (8 * b));
}

// The node and its zeroed lane data, or NULL.
lir_node *lirp_const_new(lir_context *context, lir_block *block, lir_type type)
{
    lir_node *node = lir_node_new(block, CMPBE_OP_CONSTANT, type);
    if (node == nullptr)
        return nullptr;
    uint8_t *lanes = static_cast<uint8_t *>(cmpbep_pool_alloc(context->pool, lir_type_get_size_bytes(type)));
    if (lanes == nullptr)
        return nullptr;
    node->payload.lanes = lanes;
    return node;
}

// The value is a bit pattern, not a number to convert: a float type needs its bits encoded
// beforehand, as lir_build_float_const does.
lir_node *lirp_const_splat(lir_context *context, lir_block *block, lir_type type, uint64_t value)
{
    lir_node *node = lirp_const_new(context, block, type);
    if (node == nullptr)
        return nullptr;
    uint32_t size_class = lir_type_get_element_size(type);
    for (uint32_t i = 0; i < lir_type_get_vector_width(type); i++)
        lirp_store_lane(node->payload.lanes, size_class, i, value);
    return node;
}

double lirp_bits_to_double(uint64_t bits)
{
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

bool lirp_is_constant(const lir_node *node)
{
    return node->opcode == CMPBE_OP_CONSTANT;
}

uint32_t lirp_lanes(const lir_node *node)
{
    return lir_type_get_vector_width(node->type);
}

} // namespace

// Encodes the value for the lane width before the splat: 1.0 becomes 0x3c00 in 16-bit lanes and
// 0x3f800000 in 32-bit lanes, while 64-bit lanes keep the double's own bits. Any other size class
// gives NULL.
lir_node *lir_build_float_const(lir_context *context, lir_block *block, uint32_t lanes, uint32_t size_class,
                                double value)
{
    uint64_t bits = lir_double_bits(value);
    switch (size_class) {
    case LIR_SIZE_CLASS_16:
        bits = softfloat_f64_to_f16(bits, LIRP_NEAREST_EVEN);
        break;
    case LIR_SIZE_CLASS_32:
        bits = softfloat_f64_to_f32(bits, LIRP_NEAREST_EVEN);
        break;
    case LIR_SIZE_CLASS_64:
        break;
    default:
        return nullptr;
    }
    return lirp_const_splat(context, block, lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes), bits);
}

lir_node *lir_build_float_infinity(lir_context *context, lir_block *block, uint32_t lanes, uint32_t size_class)
{
    // Positive infinity for 16, 32 and 64-bit lanes, indexed by size class minus one; the range
    // check below keeps the index within the table.
    static const uint64_t infinity[3] = {0x7c00u, 0x7f800000u, 0x7ff0000000000000ull};
    if (size_class < LIR_SIZE_CLASS_16 || size_class > LIR_SIZE_CLASS_64)
        return nullptr;
    return lirp_const_splat(context, block, lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes),
                            infinity[size_class - 1]);
}

lir_node *lir_build_int_const_of_type(lir_context *context, lir_block *block, lir_type type, uint64_t fill)
{
    return lirp_const_splat(context, block, type, fill);
}

// The fill is cut to the lane width: 300 in 8-bit lanes is stored as 44, and a fill of all ones
// sets every bit at any width.
lir_node *lir_build_int_const(lir_context *context, lir_block *block, uint64_t fill, uint32_t lanes,
                              uint32_t size_class)
{
    return lirp_const_splat(context, block, lir_type_make(LIR_TYPE_KIND_INT, size_class, lanes), fill);
}

// Each byte is negated to fill its lane: 1 becomes 0xff in an 8-bit lane and 0xffffffff in a
// 32-bit one, and 0 stays 0. Bytes should be 0 or 1, since another value does not give all ones.
// There must be one byte per lane.
lir_node *lir_build_bool_const_from_bytes(lir_context *context, lir_block *block, const uint8_t *bytes, uint32_t lanes,
                                          uint32_t size_class)
{
    if (size_class > LIR_SIZE_CLASS_64)
        return nullptr;
    lir_node *node = lirp_const_new(context, block, lir_type_make(LIR_TYPE_KIND_BOOL, size_class, lanes));
    if (node == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < lirp_lanes(node); i++)
        lirp_store_lane(node->payload.lanes, size_class, i, 0 - static_cast<uint64_t>(bytes[i]));
    return node;
}

lir_node *lir_build_bool_const(lir_context *context, lir_block *block, uint32_t fill, uint32_t lanes,
                               uint32_t size_class)
{
    // The row bounds the lane count at 256, because one byte is read from it for each lane.
    uint8_t row[256];
    memset(row, static_cast<int>(fill & 0xffu), sizeof row);
    return lir_build_bool_const_from_bytes(context, block, row, lanes, size_class);
}

// Copies the lanes as they are, so source must hold the type's full size in bytes, each lane low
// byte first.
lir_node *lir_build_const_from_bytes(lir_context *context, lir_block *block, lir_type type, const void *source)
{
    lir_node *node = lirp_const_new(context, block, type);
    if (node != nullptr)
        memcpy(node->payload.lanes, source, lir_type_get_size_bytes(type));
    return node;
}

lir_node *lir_build_zero_const(lir_context *context, lir_block *block, lir_type type)
{
    uint32_t size_class = lir_type_get_element_size(type);
    uint32_t lanes = lir_type_get_vector_width(type);
    switch (lir_type_get_kind(type)) {
    case LIR_TYPE_KIND_BOOL: {
        static const uint8_t zeros[256] = {};
        return lir_build_bool_const_from_bytes(context, block, zeros, lanes, size_class);
    }
    case LIR_TYPE_KIND_INT:
        return lir_build_int_const_of_type(context, block, lir_type_make(LIR_TYPE_KIND_INT, size_class, lanes), 0);
    case LIR_TYPE_KIND_FLOAT:
        return lir_build_float_const(context, block, lanes, size_class, 0.0);
    // Other kinds, such as pointers, borrow an integer constant of the same lane layout and then
    // take on the full type, which keeps parts such as the address space that lir_type_make is not
    // given here.
    default: {
        lir_node *node =
            lir_build_int_const_of_type(context, block, lir_type_make(LIR_TYPE_KIND_INT, size_class, lanes), 0);
        if (node != nullptr)
            node->type = type;
        return node;
    }
    }
}

lir_node *lir_build_zero_like(lir_context *context, lir_block *block, const lir_node *node)
{
    return lir_build_zero_const(context, block, node->type);
}

// Returns the lane zero-extended: an 8-bit lane of 0xff reads as 255 here and as -1 through
// lir_const_get_lane_int.
uint64_t lir_const_get_lane_bits(const lir_node *node, uint32_t i)
{
    uint32_t size_class = lir_type_get_element_size(node->type);
    if (size_class > LIR_SIZE_CLASS_64)
        return 0;
    uint32_t bytes = lir_size_class_bytes(size_class);
    const uint8_t *data = node->payload.lanes + i * bytes;
    uint64_t value = 0;
    for (uint32_t b = 0; b < bytes; b++)
        value |= static_cast<uint64_t>(data[b]) << (8 * b);
    return value;
}

int64_t lir_const_get_lane_int(const lir_node *node, uint32_t i)
{
    return lirp_sign_extend(lir_const_get_lane_bits(node, i), lir_type_get_element_size(node->type));
}

double lir_const_get_lane_float(const lir_node *node, uint32_t i)
{
    uint64_t bits = lir_const_get_lane_bits(node, i);
    switch (lir_type_get_element_size(node->type)) {
    case LIR_SIZE_CLASS_16:
        return lir_half_bits_to_double(nullptr, static_cast<uint16_t>(bits));
    case LIR_SIZE_CLASS_32:
        return lir_float_bits_to_double(nullptr, static_cast<uint32_t>(bits));
    case LIR_SIZE_CLASS_64:
        return lirp_bits_to_double(bits);
    default:
        return 0.0;
    }
}

// Compares bits, so a float lane of -0.0 is not zero here, although lir_const_is_float_splat
// accepts it for 0.0. A constant of another kind, such as a pointer, is never reported as zero.
bool lir_const_is_zero(const lir_node *node)
{
    uint32_t kind = lir_type_get_kind(node->type);
    if (!lirp_is_constant(node) ||
        (kind != LIR_TYPE_KIND_BOOL && kind != LIR_TYPE_KIND_INT && kind != LIR_TYPE_KIND_FLOAT))
        return false;
    for (uint32_t i = 0; i < lirp_lanes(node); i++)
        if (lir_const_get_lane_bits(node, i) != 0)
            return false;
    return true;
}

// Compares only truth: any nonzero lane matches any nonzero value, so 0xff lanes match a value of
// 1.
bool lir_const_is_bool_splat(const lir_node *node, uint32_t value)
{
    if (!lirp_is_constant(node))
        return false;
    for (uint32_t i = 0; i < lirp_lanes(node); i++)
        if ((lir_const_get_lane_bits(node, i) != 0) != (value != 0))
            return false;
    return true;
}

// Lanes are compared sign-extended, so 8-bit lanes of 0xff match -1 and not 255, and a boolean
// true matches -1, not 1.
bool lir_const_is_int_splat(const lir_node *node, int64_t value)
{
    if (!lirp_is_constant(node))
        return false;
    for (uint32_t i = 0; i < lirp_lanes(node); i++)
        if (lir_const_get_lane_int(node, i) != value)
            return false;
    return true;
}

bool lir_const_is_float_splat(const lir_node *node, double value)
{
    if (!lirp_is_constant(node))
        return false;
    uint64_t want = lir_double_bits(value);
    for (uint32_t i = 0; i < lirp_lanes(node); i++)
        if (!softfloat_f64_eq(lir_double_bits(lir_const_get_lane_float(node, i)), want))
            return false;
    return true;
}

bool lir_const_get_float_splat(const lir_node *node, double *out, bool bitwise)
{
    uint32_t lanes = lirp_lanes(node);
    // This branch does not look at the opcode, so the caller must already know that the node is a
    // constant.
    if (bitwise) {
        uint64_t first = lanes != 0 ? lir_const_get_lane_bits(node, 0) : 0;
        for (uint32_t i = 1; i < lanes; i++)
            if (lir_const_get_lane_bits(node, i) != first)
                return false;
    } else {
        if (!lirp_is_constant(node))
            return false;
        uint64_t first = lanes != 0 ? lir_double_bits(lir_const_get_lane_float(node, 0)) : 0;
        // From lane 0 on, so that a NaN is no splat.
        for (uint32_t i = 0; i < lanes; i++)
            if (!softfloat_f64_eq(lir_double_bits(lir_const_get_lane_float(node, i)), first))
                return false;
    }
    *out = lanes != 0 ? lir_const_get_lane_float(node, 0) : 0.0;
    return true;
}

// Not symmetric: b may have more lanes than a, and the extra ones are ignored. Types are not
// compared, so an integer lane of 0x3f800000 equals a 32-bit float lane of 1.0.
bool lir_const_lanes_equal(const lir_node *a, const lir_node *b)
{
    uint32_t lanes = lirp_lanes(a);
    if (lirp_lanes(b) < lanes)
        return false;
    for (uint32_t i = 0; i < lanes; i++)
        if (lir_const_get_lane_bits(a, i) != lir_const_get_lane_bits(b, i))
            return false;
    return true;
}

// Narrows in one step; going through 32 bits first would round twice and could give a different
// half.
uint16_t lir_double_to_half_bits(double value)
{
    return static_cast<uint16_t>(softfloat_f64_to_f16(lir_double_bits(value), LIRP_NEAREST_EVEN));
}

uint32_t lir_double_to_float_bits(double value)
{
    return softfloat_f64_to_f32(lir_double_bits(value), LIRP_NEAREST_EVEN);
}

uint64_t lir_double_bits(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Both widening steps are exact, so no rounding mode is needed. The context is unused, which is
// why the lane reader can pass NULL.
double lir_half_bits_to_double(lir_context *, uint16_t bits)
{
    return lirp_bits_to_double(softfloat_f32_to_f64(softfloat_f16_to_f32(bits)));
}

double lir_float_bits_to_double(lir_context *, uint32_t bits)
{
    return lirp_bits_to_double(softfloat_f32_to_f64(bits));
}

// Values 0 to 3 pass through and anything above becomes 2, so 7 gives 2.
uint32_t lir_rounding_mode_map(uint32_t immediate)
{
    return immediate <= 3 ? immediate : 2;
}
