// Narrowing of constant cells to their precision, and the determinant that
// the matrix built-ins fold with.

#include "compiler/essl/vexa_essl_constant.h"

#include "compiler/essl/vexa_essl_type.h"
#include "compiler/lir/vexa_lir_softfloat.h"

uint64_t essl_round_to_precision(uint64_t cell, const essl_type *type)
{
    if (type == nullptr)
        return cell;
    // A cell is one scalar, so a matrix is judged by its column type, whose kind and precision
    // describe that scalar.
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
        bool is_signed = precision == 0 || !type->is_unsigned;
        // 40000 becomes -25536 when signed and stays 40000 when unsigned; 65537 becomes 1 either
        // way.
        if (precision == ESSL_PRECISION_MEDIUM)
            return is_signed ? (uint64_t)(int64_t)(int16_t)cell : (uint64_t)(uint16_t)cell;
        return is_signed ? (uint64_t)(int64_t)(int32_t)cell : (uint64_t)(uint32_t)cell;
    }
    return cell;
}

// The order may be at most 4, because columns are 4 cells apart and a minor has 16 cells.
uint64_t essl_determinant(const uint64_t *m, uint32_t n)
{
    if (n <= 1)
        return m[0];
    // The product m[1] * m[4] is subtracted by flipping its sign bit, bit 63, before the addition.
    if (n == 2)
        return softfloat_f64_add(softfloat_f64_mul(m[0], m[5], 3, 0),
                                 softfloat_f64_mul(m[1], m[4], 3, 0) ^ (1ull << 63), 3, 0);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; i++) {
        // The minor: columns 1 to n-1 without row i.
        uint64_t minor[16] = {};
        for (uint32_t c = 1; c < n; c++) {
            // k advances only on kept rows, closing the gap: with n = 3 and i = 1, rows 0 and 2
            // land in 0 and 1.
            for (uint32_t r = 0, k = 0; r < n; r++) {
                if (r != i)
                    minor[(c - 1) * 4 + k++] = m[c * 4 + r];
            }
        }
        // Odd rows enter with their sign flipped, giving the pattern +, -, +, -.
        uint64_t element = m[i] ^ ((uint64_t)(i & 1) << 63);
        sum = softfloat_f64_add(sum, softfloat_f64_mul(element, essl_determinant(minor, n - 1), 3, 0), 3, 0);
    }
    return sum;
}
