// Constant cells: making them, reading them, converting them between
// scalar types, narrowing them to their precision, and the determinant that
// the matrix built-ins fold with.

#include "compiler/essl/types/vexa_essl_constant.h"

#include <string.h>

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

const uint64_t kOne = 0x3ff0000000000000ull;

// The cell narrowed to binary16 (mediump) or binary32 (highp) and widened
// back; other precisions keep binary64.
uint64_t essl_pnarrow_float(uint64_t cell, uint32_t precision)
{
    if (precision == ESSL_PRECISION_MEDIUM)
        return softfloat_f32_to_f64(softfloat_f16_to_f32(softfloat_f32_to_f16(softfloat_f64_to_f32(cell, 3), 3)));
    if (precision == ESSL_PRECISION_HIGH)
        return softfloat_f32_to_f64(softfloat_f64_to_f32(cell, 3));
    return cell;
}

// The integer cell cut to 16 (mediump) or 32 (highp) bits and extended by
// signedness; other precisions keep a signed cell. An unsigned cell is 32
// bits zero-extended also before its precision is known, so that it equals
// the same value written as a literal.
uint64_t essl_pnarrow_int(uint64_t cell, uint32_t precision, bool is_unsigned)
{
    if (precision == ESSL_PRECISION_MEDIUM)
        return is_unsigned ? (uint64_t)(uint16_t)cell : (uint64_t)(int64_t)(int16_t)cell;
    if (precision == ESSL_PRECISION_HIGH || is_unsigned)
        return is_unsigned ? (uint64_t)(uint32_t)cell : (uint64_t)(int64_t)(int32_t)cell;
    return cell;
}

uint64_t essl_pfloat_to_int(uint64_t cell, const essl_type *to)
{
    if (to->precision == ESSL_PRECISION_MEDIUM) {
        int32_t v = softfloat_f32_to_i32(softfloat_f64_to_f32(cell, 2), 2);
        int32_t lo = to->is_unsigned ? 0 : -32768, hi = to->is_unsigned ? 65535 : 32767;
        return (uint64_t)(int64_t)(v < lo ? lo : v > hi ? hi : v);
    }
    if (to->precision == ESSL_PRECISION_HIGH) {
        uint32_t f = softfloat_f64_to_f32(cell, 2);
        // An unsigned cell is zero-extended: values up to 2^32 - 1 keep
        // their value rather than saturating at the signed maximum.
        if (to->is_unsigned)
            return softfloat_f32_to_u32(f, 2);
        return (uint64_t)(int64_t)softfloat_f32_to_i32(f, 2);
    }
    const int64_t v = softfloat_f64_to_i64(cell, 2);
    // Saturated to the 32 bits an unsigned cell holds.
    if (to->is_unsigned)
        return v < 0 ? 0 : v > (int64_t)UINT32_MAX ? UINT32_MAX : (uint64_t)v;
    return (uint64_t)v;
}

} // namespace

uint64_t essl_scalar_from_float(double value)
{
    uint64_t cell;
    memcpy(&cell, &value, sizeof cell);
    return cell;
}

uint64_t essl_scalar_from_int(int64_t value)
{
    return (uint64_t)value;
}

uint64_t essl_scalar_from_bool(int value)
{
    return value != 0;
}

uint64_t essl_scalar_from_f32_bits(uint32_t bits)
{
    return softfloat_f32_to_f64(bits);
}

const essl_type *essl_type_skip_matrix(const essl_type *type)
{
    if (type != nullptr && type->kind == ESSL_TYPE_MATRIX && type->element != nullptr)
        return type->element;
    return type;
}

int64_t essl_constant_as_int(const essl_type *type, uint64_t cell)
{
    type = essl_type_skip_matrix(type);
    if (type != nullptr && type->kind == ESSL_TYPE_FLOAT)
        return softfloat_f64_to_i64(cell, 2);
    return (int64_t)cell;
}

int essl_constant_as_bool(const essl_type *type, uint64_t cell)
{
    type = essl_type_skip_matrix(type);
    if (type != nullptr && type->kind == ESSL_TYPE_FLOAT)
        return !softfloat_f64_eq(cell, 0);
    return cell != 0;
}

uint64_t essl_constant_convert_to(const essl_type *to, uint64_t cell, const essl_type *from)
{
    to = essl_type_skip_matrix(to);
    from = essl_type_skip_matrix(from);
    if (to == nullptr || from == nullptr)
        return cell;
    if (to->kind == ESSL_TYPE_FLOAT) {
        if (from->kind == ESSL_TYPE_BOOL)
            return cell != 0 ? kOne : 0;
        if (from->kind != ESSL_TYPE_FLOAT)
            cell = from->is_unsigned ? softfloat_u64_to_f64(cell, 3) : softfloat_i64_to_f64((int64_t)cell, 3);
        return essl_pnarrow_float(cell, to->precision);
    }
    if (to->kind == ESSL_TYPE_BOOL)
        return essl_constant_as_bool(from, cell);
    if (from->kind == ESSL_TYPE_FLOAT)
        return essl_pfloat_to_int(cell, to);
    cell = essl_pnarrow_int(cell, from->precision, from->is_unsigned);
    return essl_pnarrow_int(cell, to->precision, to->is_unsigned);
}

uint64_t essl_constant_convert(const essl_node *conversion, uint64_t cell, const essl_type *source_type)
{
    return essl_constant_convert_to(conversion != nullptr ? conversion->type : nullptr, cell, source_type);
}

uint64_t essl_round_to_precision(uint64_t cell, const essl_type *type)
{
    if (type == nullptr)
        return cell;
    if (type->kind == ESSL_TYPE_MATRIX && type->element != nullptr)
        type = type->element;
    uint32_t precision = type->precision;
    if (type->kind == ESSL_TYPE_FLOAT) {
        if (precision == ESSL_PRECISION_MEDIUM)
            return softfloat_f32_to_f64(softfloat_f16_to_f32(softfloat_f64_to_f16(cell, 3)));
        if (precision == ESSL_PRECISION_HIGH || precision == 0)
            return softfloat_f32_to_f64(softfloat_f64_to_f32(cell, 3));
        return cell;
    }
    if (type->kind == ESSL_TYPE_INT) {
        bool is_signed = !type->is_unsigned;
        if (precision == ESSL_PRECISION_MEDIUM)
            return is_signed ? (uint64_t)(int64_t)(int16_t)cell : (uint64_t)(uint16_t)cell;
        return is_signed ? (uint64_t)(int64_t)(int32_t)cell : (uint64_t)(uint32_t)cell;
    }
    return cell;
}

uint64_t essl_determinant(const uint64_t *m, uint32_t n)
{
    if (n <= 1)
        return m[0];
    if (n == 2)
        return softfloat_f64_add(softfloat_f64_mul(m[0], m[5], 3, 0),
                                 softfloat_f64_mul(m[1], m[4], 3, 0) ^ (1ull << 63), 3, 0);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; i++) {
        // The minor: columns 1 to n-1 without row i.
        uint64_t minor[16] = {};
        for (uint32_t c = 1; c < n; c++) {
            for (uint32_t r = 0, k = 0; r < n; r++) {
                if (r != i)
                    minor[(c - 1) * 4 + k++] = m[c * 4 + r];
            }
        }
        uint64_t element = m[i] ^ ((uint64_t)(i & 1) << 63);
        sum = softfloat_f64_add(sum, softfloat_f64_mul(element, essl_determinant(minor, n - 1), 3, 0), 3, 0);
    }
    return sum;
}
