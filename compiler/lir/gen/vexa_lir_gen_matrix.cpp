// Matrix determinants and inverses from their columns, and the derivatives
// rotated back from the hardware's axes to the window's.

#include <string.h>

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/gen/vexa_lir_gen_math.h"

namespace {

// Passed as the immediate of the truncating conversion in lir_gen_small_det.
const uint32_t lir_gen_round_nearest = 3;
const uint32_t lir_gen_rotation_uniform = 24;
// Compared with the call's op.number in lir_gen_builtin_derivative, where any other number is
// handled as dFdy, so it must stay in step with the operator numbering of the essl nodes.
const uint32_t lir_gen_op_dfdx = 181;

// Keeps the kind and element size and changes only the lane count, so results narrowed or widened
// from a value stay in that value's precision.
lir_type lir_gen_lanes(lir_type type, uint32_t lanes)
{
    return lir_type_make(lir_type_get_kind(type), lir_type_get_element_size(type), lanes);
}

// Lanes (a, b, c, d) of v, as many as are given, in a value of that many
// lanes.
lir_node *lir_gen_swz(lir_context *context, lir_block *block, lir_node *v, uint32_t count, const int8_t *lanes)
{
    if (v == nullptr)
        return nullptr;
    // The local starts uninitialised and both packed halves are handed on, so all 16 entries must
    // be written; those past count are marked unused. A source lane may be repeated: count 2 with
    // lanes (0, 0) gives lane 0 of v twice.
    lir_swizzle selection;
    for (uint32_t i = 0; i < 16; i++)
        selection.sel[i] = i < count ? lanes[i] : LIR_SWIZZLE_UNUSED;
    return lir_node_new_swizzle(context, block, lir_gen_lanes(v->type, count), lir_swizzle_low(&selection),
                                lir_swizzle_high(&selection), v);
}

lir_node *lir_gen_lane(lir_context *context, lir_block *block, lir_node *v, int8_t lane)
{
    return lir_gen_swz(context, block, v, 1, &lane);
}

// A NULL operand gives NULL and makes no node. Callers rely on this to nest several operations and
// test only the final result. The node takes its type from a, so a must already have the width and
// precision wanted for the result.
lir_node *lir_gen_float_op(lir_context *context, lir_block *block, uint32_t opcode, lir_node *a, lir_node *b)
{
    return a != nullptr && b != nullptr ? lir_node_new_binary(context, block, opcode, a->type, a, b) : nullptr;
}

lir_node *lir_gen_mul(lir_context *context, lir_block *block, lir_node *a, lir_node *b)
{
    return lir_gen_float_op(context, block, CMPBE_OP_FMUL, a, b);
}

lir_node *lir_gen_sub(lir_context *context, lir_block *block, lir_node *a, lir_node *b)
{
    return lir_gen_float_op(context, block, CMPBE_OP_FSUB, a, b);
}

lir_node *lir_gen_add(lir_context *context, lir_block *block, lir_node *a, lir_node *b)
{
    return lir_gen_float_op(context, block, CMPBE_OP_FADD, a, b);
}

// A float constant of the type with one value per lane.
lir_node *lir_gen_float_lanes(lir_context *context, lir_block *block, lir_type type, const double *values)
{
    // The values array must hold one entry per lane of the type, up to 16. The 64 bytes are just
    // enough for 16 lanes of 4 bytes.
    const uint32_t lanes = lir_type_get_vector_width(type);
    const uint32_t size_class = lir_type_get_element_size(type);
    uint8_t bytes[64] = {};
    for (uint32_t i = 0; i < lanes && i < 16; i++) {
        // Lanes are packed at their own stride, 2 bytes for binary16 and 4 otherwise. For example
        // (1.0, -1.0) becomes the halves 0x3C00 and 0xBC00 at offsets 0 and 2, or the words
        // 0x3F800000 and 0xBF800000 at offsets 0 and 4. Any size class other than 16 is encoded as
        // binary32.
        if (size_class == LIR_SIZE_CLASS_16) {
            const uint16_t bits = lir_double_to_half_bits(values[i]);
            memcpy(bytes + 2 * i, &bits, sizeof bits);
        } else {
            const uint32_t bits = lir_double_to_float_bits(values[i]);
            memcpy(bytes + 4 * i, &bits, sizeof bits);
        }
    }
    return lir_build_const_from_bytes(context, block, type, bytes);
}

// The dot product of the lanes with ones: their sum in one lane.
lir_node *lir_gen_lane_sum(lir_context *context, lir_block *block, lir_node *v)
{
    if (v == nullptr)
        return nullptr;
    // The ones need the same width and element size as v for the dot product to add up each lane
    // exactly once.
    lir_node *ones = lir_build_float_const(context, block, lir_type_get_vector_width(v->type),
                                           lir_type_get_element_size(v->type), 1.0);
    return ones != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_DOT, lir_gen_lanes(v->type, 1), v, ones)
                           : nullptr;
}

// One output column from its lanes: each broadcast to the column's width,
// lane i taken from part i.
lir_node *lir_gen_join(lir_context *context, lir_block *block, lir_type column, lir_node *const *parts, uint32_t n)
{
    // Room for four parts, so n must not exceed 4.
    lir_node *wide[4] = {nullptr, nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i < n; i++) {
        // The combine below takes lane i from lane i of part i, but each part has its value in
        // lane 0 only. Broadcasting puts it in every lane, so parts p0, p1, p2 become (p0, p0,
        // p0), (p1, p1, p1), (p2, p2, p2) and combine to (p0, p1, p2).
        wide[i] = parts[i] != nullptr ? lir_build_broadcast_lane(context, parts[i], column, 0) : nullptr;
        if (wide[i] == nullptr)
            return nullptr;
    }
    lir_swizzle selection;
    lir_swizzle_identity(&selection, n);
    return lir_build_combine(context, block, column, lir_swizzle_low(&selection), lir_swizzle_high(&selection), n,
                             wide);
}

// The reciprocal of the one-lane determinant in every lane of the column.
lir_node *lir_gen_scale(lir_context *context, lir_block *block, lir_node *det, lir_type column)
{
    lir_node *inverse = det != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_RCP, det->type, det) : nullptr;
    return inverse != nullptr ? lir_build_broadcast_lane(context, inverse, column, 0) : nullptr;
}

// Orders 2 and 3: the determinant from binary32 copies of binary16
// columns, rounded back once.
lir_node *lir_gen_small_det(lir_context *context, lir_block *block, lir_node *const *columns, uint32_t n)
{
    // Reads columns[0] without a test; lir_gen_matrix_inverse has already rejected NULL columns.
    const lir_type column = columns[0]->type;
    if (lir_type_get_element_size(column) != LIR_SIZE_CLASS_16)
        return lir_gen_matrix_determinant(context, block, columns, n);
    lir_node *wide[4] = {nullptr, nullptr, nullptr, nullptr};
    const lir_type wide_type = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, n);
    // The products and differences of the determinant are evaluated on the widened columns, so
    // binary16 rounding touches only the final value and not each intermediate product.
    for (uint32_t i = 0; i < n; i++) {
        wide[i] = lir_node_new_unary(context, block, CMPBE_OP_FEXT, wide_type, columns[i]);
        if (wide[i] == nullptr)
            return nullptr;
    }
    lir_node *det = lir_gen_matrix_determinant(context, block, wide, n);
    return det != nullptr ? lir_node_new_unary_imm(context, block, CMPBE_OP_FTRUNC, lir_gen_lanes(column, 1),
                                                   lir_gen_round_nearest, det)
                          : nullptr;
}

// Swaps the diagonal and negates the rest, with r holding the reciprocal determinant in both
// lanes. For c0 = (1, 2) and c1 = (3, 4) the determinant is -2, so out[0] = (4, -2) * -0.5 = (-2,
// 1) and out[1] = (-3, 1) * -0.5 = (1.5, -0.5). c[0] and c[1] are read again after out[0] is
// written, so out must not be the same array as c.
bool lir_gen_inverse2(lir_context *context, lir_block *block, lir_node *const *c, lir_node *r, lir_node **out)
{
    const lir_type column = c[0]->type;
    const double s_values[2] = {1.0, -1.0};
    const double t_values[2] = {-1.0, 1.0};
    lir_node *s = lir_gen_float_lanes(context, block, column, s_values);
    lir_node *t = s != nullptr ? lir_gen_float_lanes(context, block, column, t_values) : nullptr;
    lir_swizzle selection;
    lir_swizzle_identity(&selection, 2);
    // (m11, m01): lane 1 of c1, then lane 1 of c0.
    lir_node *first[2] = {t != nullptr ? lir_gen_lane(context, block, c[1], 1) : nullptr, c[0]};
    // The identity selection takes lane 0 from first[0] and lane 1 from first[1]. c[0] can be used
    // as it stands because the wanted value is already in its lane 1.
    lir_node *a = first[0] != nullptr ? lir_build_combine(context, block, column, lir_swizzle_low(&selection),
                                                          lir_swizzle_high(&selection), 2, first)
                                      : nullptr;
    out[0] = lir_gen_mul(context, block, lir_gen_mul(context, block, a, s), r);
    // (m10, m00): lane 0 of c1, then lane 0 of c0 moved to lane 1.
    const int8_t low[2] = {0, 0};
    // Here c[1] already has its value in lane 0, while c[0] needs its lane 0 copied to lane 1 for
    // the identity selection to pick it up.
    lir_node *second[2] = {c[1], out[0] != nullptr ? lir_gen_swz(context, block, c[0], 2, low) : nullptr};
    lir_node *b = second[1] != nullptr ? lir_build_combine(context, block, column, lir_swizzle_low(&selection),
                                                           lir_swizzle_high(&selection), 2, second)
                                       : nullptr;
    out[1] = lir_gen_mul(context, block, lir_gen_mul(context, block, b, t), r);
    return out[1] != nullptr;
}

// Column k is lane k of c1 x c2, c2 x c0 and c0 x c1, over the determinant.
bool lir_gen_inverse3(lir_context *context, lir_block *block, lir_node *const *c, lir_node *r, lir_node **out)
{
    const lir_type column = c[0]->type;
    for (uint32_t k = 0; k < 3; k++) {
        // g and h are the two rows other than k, in cyclic order, which gives the cross product
        // its sign. For k = 0 they are 1 and 2, so lane 0 of out[0] is c1[1] * c2[2] - c1[2] *
        // c2[1], times r.
        const int8_t g = static_cast<int8_t>((k + 1) % 3);
        const int8_t h = static_cast<int8_t>((k + 2) % 3);
        // Columns 1, 2, 0 in lanes 0, 1, 2 (A0, A2) and 2, 0, 1 (A1, A3).
        const uint32_t next[3] = {1, 2, 0};
        const uint32_t after[3] = {2, 0, 1};
        lir_node *vectors[4] = {nullptr, nullptr, nullptr, nullptr};
        const uint32_t *order[4] = {next, after, next, after};
        const int8_t rows[4] = {g, h, h, g};
        for (uint32_t v = 0; v < 4; v++) {
            lir_node *parts[3] = {nullptr, nullptr, nullptr};
            for (uint32_t i = 0; i < 3; i++) {
                // Vector v collects one row across three columns: the columns come from order[v]
                // and the row from rows[v]. Every pass of the k loop reads the source columns
                // again after earlier out entries were written, so out must be an array separate
                // from c.
                parts[i] = lir_gen_lane(context, block, c[order[v][i]], rows[v]);
                if (parts[i] == nullptr)
                    return false;
            }
            vectors[v] = lir_gen_join(context, block, column, parts, 3);
            if (vectors[v] == nullptr)
                return false;
        }
        out[k] = lir_gen_mul(context, block,
                             lir_gen_sub(context, block, lir_gen_mul(context, block, vectors[0], vectors[1]),
                                         lir_gen_mul(context, block, vectors[2], vectors[3])),
                             r);
        if (out[k] == nullptr)
            return false;
    }
    return true;
}

// The cofactors of the 4x4 inverse: entry e = 4c + r, three products
// added, then three subtracted, each product of (column, row) pairs
// written as two digits.
const uint8_t lir_gen_cofactors[16][6][3] = {
    {{11, 22, 33}, {21, 13, 32}, {31, 12, 23}, {11, 23, 32}, {21, 12, 33}, {31, 13, 22}},
    {{31, 3, 22}, {1, 23, 32}, {21, 2, 33}, {21, 3, 32}, {31, 2, 23}, {1, 22, 33}},
    {{1, 12, 33}, {11, 3, 32}, {31, 2, 13}, {31, 3, 12}, {1, 13, 32}, {11, 2, 33}},
    {{21, 3, 12}, {1, 13, 22}, {11, 2, 23}, {11, 3, 22}, {21, 2, 13}, {1, 12, 23}},
    {{10, 23, 32}, {20, 12, 33}, {30, 13, 22}, {20, 13, 32}, {10, 22, 33}, {30, 12, 23}},
    {{0, 22, 33}, {20, 3, 32}, {30, 2, 23}, {30, 3, 22}, {0, 23, 32}, {20, 2, 33}},
    {{30, 3, 12}, {0, 13, 32}, {10, 2, 33}, {10, 3, 32}, {30, 2, 13}, {0, 12, 33}},
    {{0, 12, 23}, {10, 3, 22}, {20, 2, 13}, {20, 3, 12}, {0, 13, 22}, {10, 2, 23}},
    {{10, 21, 33}, {20, 13, 31}, {30, 11, 23}, {10, 23, 31}, {20, 11, 33}, {30, 13, 21}},
    {{0, 23, 31}, {20, 1, 33}, {30, 3, 21}, {20, 3, 31}, {30, 1, 23}, {0, 21, 33}},
    {{0, 11, 33}, {10, 3, 31}, {30, 1, 13}, {30, 3, 11}, {0, 13, 31}, {10, 1, 33}},
    {{20, 3, 11}, {0, 13, 21}, {10, 1, 23}, {10, 3, 21}, {20, 1, 13}, {0, 11, 23}},
    {{30, 12, 21}, {10, 22, 31}, {20, 11, 32}, {20, 12, 31}, {30, 11, 22}, {10, 21, 32}},
    {{0, 21, 32}, {20, 2, 31}, {30, 1, 22}, {30, 2, 21}, {0, 22, 31}, {20, 1, 32}},
    {{0, 12, 31}, {30, 2, 11}, {10, 1, 32}, {10, 2, 31}, {30, 1, 12}, {0, 11, 32}},
    {{0, 11, 22}, {10, 2, 21}, {20, 1, 12}, {0, 12, 21}, {10, 1, 22}, {20, 2, 11}},
};

// Builds the sixteen cofactors as one-lane values, derives the determinant from four of them, then
// joins and scales the columns. This is why order 4 does not go through lir_gen_small_det: the
// cofactors are needed anyway, and all arithmetic stays in the columns' own precision.
bool lir_gen_inverse4(lir_context *context, lir_block *block, lir_node *const *c, lir_node **out)
{
    const lir_type column = c[0]->type;
    lir_node *m[16];
    for (uint32_t i = 0; i < 16; i++) {
        // m is laid out column by column: m[4 * column + row].
        m[i] = lir_gen_lane(context, block, c[i / 4], static_cast<int8_t>(i % 4));
        if (m[i] == nullptr)
            return false;
    }
    // The tens digit is the column and the units digit the row, so 31 reads m[13] and a bare 3,
    // column 0 and row 3, reads m[3].
    const auto entry = [&](uint8_t pair) { return m[(pair / 10) * 4 + pair % 10]; };
    lir_node *e[16];
    for (uint32_t k = 0; k < 16; k++) {
        lir_node *terms[6];
        for (uint32_t t = 0; t < 6; t++) {
            const uint8_t *p = lir_gen_cofactors[k][t];
            terms[t] = lir_gen_mul(context, block, lir_gen_mul(context, block, entry(p[0]), entry(p[1])), entry(p[2]));
        }
        // The order of the terms matters: the table lists the three positive products first and
        // the three negative ones last, and the cofactor's own sign is already folded in. Entry 4c
        // + r uses no element of source column r or row c; entry 1, for instance, leaves out
        // column 1 and row 0.
        lir_node *sum = lir_gen_add(context, block, lir_gen_add(context, block, terms[0], terms[1]), terms[2]);
        e[k] = lir_gen_sub(context, block,
                           lir_gen_sub(context, block, lir_gen_sub(context, block, sum, terms[3]), terms[4]), terms[5]);
        if (e[k] == nullptr)
            return false;
    }
    // Expansion along source column 0: its elements m[0] to m[3] are multiplied by lane 0 of each
    // output column, which are e[0], e[4], e[8] and e[12]. This is the first row of the unscaled
    // inverse times the first source column.
    lir_node *det =
        lir_gen_add(context, block, lir_gen_mul(context, block, m[0], e[0]), lir_gen_mul(context, block, m[1], e[4]));
    det = lir_gen_add(context, block, det, lir_gen_mul(context, block, m[2], e[8]));
    det = lir_gen_add(context, block, det, lir_gen_mul(context, block, m[3], e[12]));
    lir_node *r = lir_gen_scale(context, block, det, column);
    if (r == nullptr)
        return false;
    for (uint32_t k = 0; k < 4; k++) {
        // Entries 4k to 4k + 3 are the lanes of output column k, so the slice of e can be joined
        // directly.
        out[k] = lir_gen_mul(context, block, lir_gen_join(context, block, column, e + 4 * k, 4), r);
        if (out[k] == nullptr)
            return false;
    }
    return true;
}

} // namespace

// NULL columns are tolerated, since the swizzle and arithmetic helpers pass NULL through to the
// result. The result has the element size of the columns; lir_gen_small_det widens binary16
// columns before calling this.
lir_node *lir_gen_matrix_determinant(lir_context *context, lir_block *block, lir_node *const *columns, uint32_t n)
{
    if (n < 2 || n > 4)
        return nullptr;
    lir_node *const *c = columns;
    if (n == 2) {
        const int8_t swap[2] = {1, 0};
        // One vector product yields both diagonals: (c0[0] * c1[1], c0[1] * c1[0]). For columns
        // (1, 2) and (3, 4) that is (4, 6), and the determinant is 4 - 6 = -2.
        lir_node *y = lir_gen_mul(context, block, c[0], lir_gen_swz(context, block, c[1], 2, swap));
        lir_node *first = lir_gen_lane(context, block, y, 0);
        return lir_gen_sub(context, block, first, first != nullptr ? lir_gen_lane(context, block, y, 1) : nullptr);
    }
    if (n == 3) {
        // The rotations line up the rule of Sarrus lane by lane. Lane i of r is c0[i] * c1[i+1] *
        // c2[i+2] with indices modulo 3, and q swaps the last two rows; summing the lanes of r - q
        // gives the six signed terms.
        const int8_t rot1[3] = {1, 2, 0};
        const int8_t rot2[3] = {2, 0, 1};
        lir_node *r = lir_gen_mul(context, block, c[0], lir_gen_swz(context, block, c[1], 3, rot1));
        r = lir_gen_mul(context, block, r, lir_gen_swz(context, block, c[2], 3, rot2));
        lir_node *q =
            r != nullptr ? lir_gen_mul(context, block, c[0], lir_gen_swz(context, block, c[1], 3, rot2)) : nullptr;
        q = lir_gen_mul(context, block, q, lir_gen_swz(context, block, c[2], 3, rot1));
        return lir_gen_lane_sum(context, block, lir_gen_sub(context, block, r, q));
    }
    // The three patterns map lane i to i XOR 1, i XOR 3 and i XOR 2. Each undoes itself, and
    // applying two different ones gives the third, which lets a product of c2 and c3 be swizzled
    // and reused instead of being computed again.
    static const int8_t s1[4] = {1, 0, 3, 2};
    static const int8_t s2[4] = {3, 2, 1, 0};
    static const int8_t s3[4] = {2, 3, 0, 1};
    lir_node *big_n = lir_gen_mul(context, block, c[0], lir_gen_swz(context, block, c[1], 4, s1));
    lir_node *l = lir_gen_mul(context, block, c[0], lir_gen_swz(context, block, c[1], 4, s2));
    lir_node *j = lir_gen_mul(context, block, c[0], lir_gen_swz(context, block, c[1], 4, s3));
    lir_node *g =
        lir_gen_mul(context, block, lir_gen_swz(context, block, c[2], 4, s3), lir_gen_swz(context, block, c[3], 4, s2));
    // Lane i of f is c0[i] * c1[i^1] * c2[i^2] * c3[i^3]. d reuses g with its lanes swapped by s1,
    // which exchanges the rows taken from c2 and c3 and so gives the term of opposite sign. u with
    // o and gj with p3 are built likewise.
    lir_node *f = lir_gen_mul(context, block, big_n, g);
    lir_node *d = lir_gen_mul(context, block, big_n, lir_gen_swz(context, block, g, 4, s1));
    lir_node *v =
        lir_gen_mul(context, block, lir_gen_swz(context, block, c[2], 4, s1), lir_gen_swz(context, block, c[3], 4, s3));
    lir_node *u = lir_gen_mul(context, block, l, v);
    lir_node *o = lir_gen_mul(context, block, l, lir_gen_swz(context, block, v, 4, s2));
    lir_node *h =
        lir_gen_mul(context, block, lir_gen_swz(context, block, c[2], 4, s2), lir_gen_swz(context, block, c[3], 4, s1));
    lir_node *gj = lir_gen_mul(context, block, j, h);
    lir_node *p3 = lir_gen_mul(context, block, j, lir_gen_swz(context, block, h, 4, s3));
    // Six vectors of four lanes hold the 24 terms of the determinant. f, u and gj carry even row
    // permutations and are added; d, p3 and o carry odd ones and are subtracted. XOR with the lane
    // number is itself an even permutation, so one sign holds for all four lanes of a vector.
    lir_node *q = lir_gen_add(context, block, lir_gen_sub(context, block, f, d), lir_gen_sub(context, block, u, p3));
    q = lir_gen_add(context, block, q, lir_gen_sub(context, block, gj, o));
    return lir_gen_lane_sum(context, block, q);
}

bool lir_gen_matrix_inverse(lir_context *context, lir_block *block, lir_node *const *columns, uint32_t n,
                            lir_node **out)
{
    if (n < 2 || n > 4)
        return false;
    // The helpers read the type of the first column directly, so NULL columns must be rejected
    // before any of them runs.
    for (uint32_t i = 0; i < n; i++)
        if (columns[i] == nullptr)
            return false;
    if (n == 4)
        return lir_gen_inverse4(context, block, columns, out);
    // Orders 2 and 3 share this path: the determinant is brought back to the columns' precision
    // first, so its reciprocal has the type the output columns are multiplied in.
    lir_node *r = lir_gen_scale(context, block, lir_gen_small_det(context, block, columns, n), columns[0]->type);
    if (r == nullptr)
        return false;
    return n == 2 ? lir_gen_inverse2(context, block, columns, r, out)
                  : lir_gen_inverse3(context, block, columns, r, out);
}

lir_node *lir_gen_derivative_node(lir_context *context, lir_block *block, lir_type type, lir_node *value, bool first,
                                  bool second)
{
    // The flags are inverted: true is passed as 0 and false as 1. lir_gen_builtin_derivative keeps
    // second true and changes only first, true for the derivative along x and false for the one
    // along y.
    return lir_build_tex162(context, block, type, 1, 0, 2, first ? 0 : 1, second ? 0 : 1, value);
}

lir_node *lir_gen_builtin_derivative(lir_context *context, lir_block *block, const essl_node *call, lir_node *value)
{
    const lir_type declared = lir_gen_type_of(call->type);
    // When the call's type maps to no LIR type, the operand's type is used, so value must not be
    // NULL in that case.
    const lir_type type = declared != 0 ? declared : value->type;
    const lir_type half4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4);
    lir_node *rotation = lir_gen_builtin_uniform_load(context, block, lir_gen_rotation_uniform, nullptr, half4);
    const uint32_t size_class = lir_type_get_element_size(type);
    // The uniform is loaded as four binary16 lanes; for wider derivatives it is extended first, so
    // the products below have operands of one element size.
    if (rotation != nullptr && size_class != LIR_SIZE_CLASS_16)
        rotation = lir_node_new_unary(context, block, CMPBE_OP_FEXT, lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, 4),
                                      rotation);
    if (rotation == nullptr)
        return nullptr;
    // Lanes 0 and 1 of the rotation weight the two hardware derivatives for dFdx, lanes 2 and 3
    // for dFdy. With (1, 0, 0, 1) the results are dx and dy unchanged; with (0, 1, -1, 0) dFdx
    // gives dy and dFdy gives -dx.
    const uint32_t row = call->op.number == lir_gen_op_dfdx ? 0 : 2;
    lir_node *a = lir_build_broadcast_lane(context, rotation, type, row);
    lir_node *b = a != nullptr ? lir_build_broadcast_lane(context, rotation, type, row + 1) : nullptr;
    // Both hardware derivatives are made for either operator, because a rotated axis can depend on
    // both.
    lir_node *dx = b != nullptr ? lir_gen_derivative_node(context, block, type, value, true, true) : nullptr;
    lir_node *dy = dx != nullptr ? lir_gen_derivative_node(context, block, type, value, false, true) : nullptr;
    lir_node *x_part = lir_gen_mul(context, block, dx, a);
    return lir_gen_add(context, block, x_part, x_part != nullptr ? lir_gen_mul(context, block, dy, b) : nullptr);
}
