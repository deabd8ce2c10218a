// Built-in calls on constants: the scalar functions through the GPU's
// instruction chains, the vector and matrix ones through binary64 sums.
// Where the GPU's sequence is plain binary64 arithmetic the host computes
// it, one rounding per operation (this file is built without contraction).

#include "compiler/lir/gen/builtin/vexa_lir_builtin.h"

#include <cstring>

#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_mathfn.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// Evaluates built-in calls on binary64 bit patterns behind two entry points. The scalar one
// narrows its operands, picks the evaluation by code and widens the result, with an evaluation
// context that lives for that call only. The vector one checks its operands, lets eval_vector fill
// a local array of 16 cells and rounds each cell on the way to dst. Matrices lie column by column,
// so column c, row r is cell c * rows + r. The enumerators are compared with the codes callers
// pass, so the explicit restarts in the numbering must stay.
enum {
    BUILTIN_MATRIX_MUL = 14,
    BUILTIN_DIVIDE = 15,
    BUILTIN_SIN = 77,
    BUILTIN_COS,
    BUILTIN_TAN,
    BUILTIN_ASIN,
    BUILTIN_ACOS,
    BUILTIN_ATAN,
    BUILTIN_ATAN2,
    BUILTIN_POW,
    BUILTIN_EXP,
    BUILTIN_LOG,
    BUILTIN_EXP2,
    BUILTIN_LOG2,
    BUILTIN_SQRT,
    BUILTIN_INVERSESQRT,
    BUILTIN_MOD = 97,
    BUILTIN_LENGTH = 105,
    BUILTIN_DISTANCE,
    BUILTIN_DOT,
    BUILTIN_CROSS,
    BUILTIN_NORMALIZE,
    BUILTIN_FACEFORWARD,
    BUILTIN_REFLECT,
    BUILTIN_REFRACT,
    BUILTIN_MATRIX_COMP_MULT,
    BUILTIN_SINH = 152,
    BUILTIN_COSH,
    BUILTIN_TANH,
    BUILTIN_ASINH,
    BUILTIN_ACOSH,
    BUILTIN_ATANH,
    BUILTIN_OUTER_PRODUCT = 176,
    BUILTIN_TRANSPOSE,
    BUILTIN_DETERMINANT,
    BUILTIN_INVERSE,
};

// Flipping this bit negates a binary64 pattern without any rounding, so the subtractions on
// patterns are additions of a flipped operand.
const uint64_t kSign64 = 1ull << 63;

uint32_t narrow(uint64_t x)
{
    return softfloat_f64_to_f32(x, 3);
}

uint64_t widen(uint32_t x)
{
    return softfloat_f32_to_f64(x);
}

double host(uint64_t bits)
{
    // The bytes are copied because reading the integer through a double pointer would break the
    // language's aliasing rules. bits() is the inverse.
    double d;
    memcpy(&d, &bits, 8);
    return d;
}

uint64_t bits(double d)
{
    uint64_t u;
    memcpy(&u, &d, 8);
    return u;
}

uint64_t mul64(uint64_t a, uint64_t b)
{
    return softfloat_f64_mul(a, b, 3, 0);
}

uint64_t add64(uint64_t a, uint64_t b)
{
    return softfloat_f64_add(a, b, 3, 0);
}

const essl_type *element_of(const essl_type *type)
{
    // Scalars, vectors and null come back as they are, so the caller still has to test the result
    // for null.
    if (type != nullptr && type->kind == ESSL_TYPE_MATRIX && type->element != nullptr)
        return type->element;
    return type;
}

// mod rounds its reciprocal and quotient to the result's precision.
uint64_t round_mod_step(uint64_t v, const essl_type *type)
{
    const essl_type *e = element_of(type);
    uint32_t precision = e != nullptr ? e->precision : 0;
    // The value goes straight from binary64 to binary16 in a single rounding, and both widenings
    // are exact: 1/3 becomes 0.333251953125.
    if (precision == ESSL_PRECISION_MEDIUM)
        return widen(softfloat_f16_to_f32(softfloat_f64_to_f16(v, 3)));
    if (precision == ESSL_PRECISION_HIGH)
        return widen(narrow(v));
    // Any other precision, or a missing type, leaves the step in binary64.
    return v;
}

uint32_t pow32(uint32_t x, uint32_t y)
{
    // The GPU's sequence takes a negative base as +0.
    if (softfloat_f32_lt(x, 0))
        x = 0;
    // The power takes two passes of the unit: the first turns x and y into a four-word record, the
    // second turns that record into the result.
    uint32_t first[4] = {x, 0, 0, 0}, second[4] = {y, 0, 0, 0}, record[4] = {};
    sfu_eval(23, first, second, record, 3);
    // The cast makes the product 64 bits wide before it is split into a low and a high word.
    // 0x80000000 times 2 gives low 0 and high 1; a 32-bit product would lose the high word.
    uint64_t product = (uint64_t)record[2] * record[3];
    uint32_t a[4] = {record[0], record[1], 0, 0}, b[4] = {(uint32_t)product, (uint32_t)(product >> 32), 0, 0};
    uint32_t out[4] = {};
    sfu_eval(SFU_CODE_FLUT_IT2, a, b, out, 3);
    return out[0];
}

uint64_t eval_scalar(const essl_type *result_type, uint32_t code, uint64_t x, uint64_t y,
                     const drovane_eval_context *context)
{
    uint32_t x32 = narrow(x), y32 = narrow(y);
    switch (code) {
    case BUILTIN_DIVIDE:
        // The quotient is the binary64 x times a binary32 reciprocal, so its last places can
        // differ from those of a directly rounded x / y.
        return mul64(x, widen(drovane_eval_rcp(y32, context)));
    case BUILTIN_SIN:
        return widen(softfloat_f32_sin(x32));
    case BUILTIN_COS:
        return widen(softfloat_f32_cos(x32));
    case BUILTIN_TAN:
        // Sine and the reciprocal of cosine are binary32 values, but their product is left in
        // binary64.
        return mul64(widen(softfloat_f32_sin(x32)), widen(drovane_eval_rcp(softfloat_f32_cos(x32), context)));
    case BUILTIN_ASIN:
        return widen(softfloat_f32_asin(x32));
    case BUILTIN_ACOS:
        return widen(softfloat_f32_acos(x32));
    case BUILTIN_ATAN:
        return widen(softfloat_f32_atan(x32));
    case BUILTIN_ATAN2:
        return widen(softfloat_f32_atan2(x32, y32));
    case BUILTIN_POW:
        return widen(pow32(x32, y32));
    case BUILTIN_EXP:
        return widen(softfloat_f32_exp(x32));
    case BUILTIN_LOG:
        return widen(softfloat_f32_log(x32));
    case BUILTIN_EXP2:
        return widen(softfloat_f32_exp2(x32));
    case BUILTIN_LOG2:
        return widen(drovane_eval_log2(x32, context));
    case BUILTIN_SQRT:
        return widen(softfloat_f32_sqrt(x32));
    case BUILTIN_INVERSESQRT:
        return widen(drovane_eval_rsqrt(x32, context));
    case BUILTIN_MOD: {
        // Computes x - y * f, where f is the quotient x * (1 / y) made an integer. For x = 5.5 and
        // y = 2, r is 0.5 and q is 2.75; with f = 2 the result is 5.5 - 4 = 1.5. Rounding r and q
        // can move f to a neighbouring integer, so an exact remainder function would not give the
        // same values.
        uint64_t r = round_mod_step(bits(1.0 / host(y)), result_type);
        uint64_t q = round_mod_step(mul64(x, r), result_type);
        uint64_t f = softfloat_f64_round_to_int(q, 1);
        return add64(x, mul64(y, f) ^ kSign64);
    }
    case BUILTIN_SINH:
        return widen(softfloat_f32_sinh(x32));
    case BUILTIN_COSH:
        return widen(softfloat_f32_cosh(x32));
    case BUILTIN_TANH:
        return widen(softfloat_f32_tanh(x32, context));
    case BUILTIN_ASINH:
        return widen(softfloat_f32_asinh(x32));
    case BUILTIN_ACOSH:
        return widen(softfloat_f32_acosh(x32));
    case BUILTIN_ATANH:
        return widen(softfloat_f32_atanh(x32, context));
    // 0 is also the pattern of +0.0, so a caller cannot tell an unknown code from a true zero by
    // the result.
    default:
        return 0;
    }
}

} // namespace

uint64_t essl_builtin_eval_scalar(const essl_type *result_type, uint32_t code, uint64_t x, uint64_t y,
                                  const uint32_t *features)
{
    // Without memory for a context the evaluation goes on as for a GPU
    // without instruction table 2.
    drovane_eval_context *context = softfloat_target_context_new(features);
    uint64_t result = eval_scalar(result_type, code, x, y, context);
    drovane_eval_context_free(context);
    return result;
}

namespace {

struct Matrix {
    uint32_t columns, rows;
};

// The shape in *m counts only when this answers true, since it is filled in before the range test.
// The limit of 4 keeps the highest cell, 3 * 4 + 3 = 15, inside the 16-cell arrays.
bool matrix_of(const essl_type *type, Matrix *m)
{
    if (type == nullptr || type->kind != ESSL_TYPE_MATRIX)
        return false;
    m->columns = essl_type_get_column_count(type);
    m->rows = essl_type_get_row_count(type);
    return m->columns >= 1 && m->columns <= 4 && m->rows >= 1 && m->rows <= 4;
}

// Binary64 sum of products in component order, from `start`.
uint64_t sum_of_products(const uint64_t *a, const uint64_t *b, uint32_t n, uint64_t start)
{
    // Each product and each addition rounds on its own, so the order of the components can change
    // the last bit. With n = 0 the start value comes back.
    uint64_t s = start;
    for (uint32_t i = 0; i < n; i++)
        s = add64(s, mul64(a[i], b[i]));
    return s;
}

// The unit's square root of a binary64 sum, narrowed first.
uint64_t sfu_root_of(uint64_t sum)
{
    // The sum has to fit binary32: a component of 1e20 makes it 1e40, which narrows to infinity
    // before the root is taken.
    return widen(sfu_sqrt(narrow(sum)));
}

double host_dot(const uint64_t *a, const uint64_t *b, uint32_t n)
{
    double s = 0.0;
    for (uint32_t i = 0; i < n; i++)
        s = s + host(b[i]) * host(a[i]);
    return s;
}

// Copies the matrix into a work array of 4-cell columns.
void to_work(const uint64_t *a, const Matrix &m, uint64_t work[16])
{
    // The source stride is the row count, the work stride is 4 whatever the shape. In a 3 by 3
    // matrix the top of column 1 moves from cell 3 to cell 4.
    for (uint32_t c = 0; c < m.columns; c++) {
        for (uint32_t r = 0; r < m.rows; r++)
            work[c * 4 + r] = a[c * m.rows + r];
    }
}

// Signed determinant of the minor without column `col` and row `row`.
uint64_t cofactor(const uint64_t work[16], uint32_t n, uint32_t col, uint32_t row)
{
    uint64_t minor[16] = {};
    // mc and mr advance only past kept columns and rows, which packs the minor into the top left
    // corner at the same stride of 4. For n = 3, col = 1, row = 0, the work cells 1, 2, 9 and 10
    // land in minor cells 0, 1, 4 and 5.
    for (uint32_t c = 0, mc = 0; c < n; c++) {
        if (c == col)
            continue;
        for (uint32_t r = 0, mr = 0; r < n; r++) {
            if (r != row)
                minor[mc * 4 + mr++] = work[c * 4 + r];
        }
        mc++;
    }
    uint64_t d = essl_determinant(minor, n - 1);
    // The signs alternate like a checkerboard: column 1, row 0 is negated, column 1, row 1 is not.
    return ((col + row) & 1) ? d ^ kSign64 : d;
}

// Returns the number of results written to r, 0 when the code or the
// operand types do not fit.
uint32_t eval_vector(uint32_t code, uint64_t *r, uint32_t n, const uint64_t *a, const uint64_t *b, const uint64_t *c,
                     const essl_type *a_type, const essl_type *b_type)
{
    Matrix ma, mb;
    switch (code) {
    case BUILTIN_MATRIX_MUL: {
        // Both types are examined before branching, because the pair of answers selects among the
        // three products. Sizes come from the types here, not from n.
        bool am = matrix_of(a_type, &ma), bm = matrix_of(b_type, &mb);
        if (am && bm) {
            // The inner sizes must agree. A 3-column, 2-row matrix times a 4-column, 3-row one
            // gives 4 * 2 = 8 cells.
            if (ma.columns != mb.rows)
                return 0;
            for (uint32_t i = 0; i < mb.columns; i++) {
                for (uint32_t j = 0; j < ma.rows; j++) {
                    double s = 0.0;
                    for (uint32_t k = 0; k < ma.columns; k++)
                        s = s + host(a[k * ma.rows + j]) * host(b[i * mb.rows + k]);
                    r[i * ma.rows + j] = bits(s);
                }
            }
            return mb.columns * ma.rows;
        }
        // Matrix times column vector: result i runs along row i of a, stepping ma.rows cells at a
        // time, and b has to supply ma.columns cells.
        if (am) {
            for (uint32_t i = 0; i < ma.rows; i++) {
                double s = 0.0;
                for (uint32_t j = 0; j < ma.columns; j++)
                    s = s + host(a[j * ma.rows + i]) * host(b[j]);
                r[i] = bits(s);
            }
            return ma.rows;
        }
        // Row vector times matrix: result i is the sum over column i of b, whose cells are
        // adjacent.
        if (bm) {
            for (uint32_t i = 0; i < mb.columns; i++) {
                double s = 0.0;
                for (uint32_t j = 0; j < mb.rows; j++)
                    s = s + host(a[j]) * host(b[i * mb.rows + j]);
                r[i] = bits(s);
            }
            return mb.columns;
        }
        return 0;
    }
    case BUILTIN_LENGTH:
        r[0] = sfu_root_of(sum_of_products(a, a, n, 0));
        return 1;
    case BUILTIN_DISTANCE: {
        // d has room for four differences, so the loop and the sum are both cut to 4; otherwise
        // the sum would read cells that were not set.
        uint64_t d[4];
        for (uint32_t i = 0; i < n && i < 4; i++)
            d[i] = add64(a[i], b[i] ^ kSign64);
        r[0] = sfu_root_of(sum_of_products(d, d, n < 4 ? n : 4, 0));
        return 1;
    }
    case BUILTIN_DOT:
        r[0] = sum_of_products(a, b, n, 0);
        return 1;
    case BUILTIN_CROSS: {
        // n is not consulted: both operands must have three components. (1, 0, 0) and (0, 1, 0)
        // give (0, 0, 1).
        double a0 = host(a[0]), a1 = host(a[1]), a2 = host(a[2]);
        double b0 = host(b[0]), b1 = host(b[1]), b2 = host(b[2]);
        r[0] = bits(a1 * b2 - a2 * b1);
        r[1] = bits(a2 * b0 - b2 * a0);
        r[2] = bits(b1 * a0 - a1 * b0);
        return 3;
    }
    case BUILTIN_NORMALIZE: {
        // Starting at the smallest binary32 subnormal keeps the divisor of a
        // zero vector nonzero.
        double l = host(sfu_root_of(sum_of_products(a, a, n, 0x36a0000000000000ull)));
        // The tiny start value is lost in any ordinary sum: for (3, 4) the root is taken of
        // exactly 25. For a zero vector each component is 0 / l, which is 0 and not NaN.
        for (uint32_t i = 0; i < n; i++)
            r[i] = bits(host(a[i]) / l);
        return n;
    }
    case BUILTIN_FACEFORWARD: {
        // The sign test uses c and b, while a is the vector returned. A sum of exactly zero is not
        // below zero, so a is negated then too.
        bool keep = softfloat_f64_lt(sum_of_products(c, b, n, 0), 0);
        for (uint32_t i = 0; i < n; i++)
            r[i] = keep ? a[i] : a[i] ^ kSign64;
        return n;
    }
    case BUILTIN_REFLECT: {
        // For a = (1, -1) and b = (0, 1), s is -1 and d is -2, which gives (1, 1).
        double s = host_dot(a, b, n), d = s + s;
        for (uint32_t i = 0; i < n; i++)
            r[i] = bits(host(a[i]) - d * host(b[i]));
        return n;
    }
    case BUILTIN_REFRACT: {
        // eta is a scalar, so only the first cell of c is read.
        double s = host_dot(a, b, n), eta = host(c[0]);
        double k = 1.0 - eta * eta * (1.0 - s * s);
        // A negative k has no real root and the result is the zero vector: eta = 1.5 with s = 0
        // gives k = 1 - 2.25 = -1.25.
        if (k < 0.0) {
            for (uint32_t i = 0; i < n; i++)
                r[i] = 0;
            return n;
        }
        // Only the root passes through binary32; the other steps stay in binary64.
        double h = host(sfu_root_of(bits(k))) + s * eta;
        for (uint32_t i = 0; i < n; i++)
            r[i] = bits(eta * host(a[i]) - h * host(b[i]));
        return n;
    }
    case BUILTIN_MATRIX_COMP_MULT:
        // n has to be the number of cells, 9 for a 3 by 3 matrix. The last argument of the
        // multiplication differs from the one mul64 passes, so that helper is no substitute here.
        for (uint32_t i = 0; i < n; i++)
            r[i] = softfloat_f64_mul(a[i], b[i], 3, 1);
        return n;
    case BUILTIN_OUTER_PRODUCT: {
        if (a_type == nullptr || b_type == nullptr)
            return 0;
        // a gives the rows and b the columns. With sizes 2 and 3 there are 6 cells, and cell 4 is
        // a[0] * b[2].
        uint32_t rows = essl_type_get_vector_size(a_type), columns = essl_type_get_vector_size(b_type);
        if (rows > 4 || columns > 4)
            return 0;
        for (uint32_t j = 0; j < columns; j++) {
            for (uint32_t i = 0; i < rows; i++)
                r[j * rows + i] = mul64(a[i], b[j]);
        }
        return rows * columns;
    }
    case BUILTIN_TRANSPOSE:
        if (!matrix_of(a_type, &ma))
            return 0;
        // The result's columns are ma.columns cells long. With 2 columns and 3 rows, cell 1 of a
        // (column 0, row 1) goes to cell 2.
        for (uint32_t i = 0; i < ma.rows; i++) {
            for (uint32_t j = 0; j < ma.columns; j++)
                r[i * ma.columns + j] = a[j * ma.rows + i];
        }
        return ma.rows * ma.columns;
    case BUILTIN_DETERMINANT:
    case BUILTIN_INVERSE: {
        if (!matrix_of(a_type, &ma) || ma.rows != ma.columns)
            return 0;
        // essl_determinant is given columns at a stride of 4, so the matrix is spread out first,
        // and cofactor reads the same array again for the inverse.
        uint64_t work[16] = {};
        to_work(a, ma, work);
        uint64_t d = essl_determinant(work, ma.columns);
        if (code == BUILTIN_DETERMINANT) {
            r[0] = d;
            return 1;
        }
        // One approximate reciprocal of the determinant scales every cofactor, in place of a
        // division per cell.
        uint64_t g = softfloat_f64_rcp_approx(d);
        uint32_t order = ma.columns;
        for (uint32_t i = 0; i < order; i++) {
            // The indices are swapped on purpose: the cofactor of column i, row j is stored at
            // column j, row i, which transposes the cofactors as an inverse requires. At order 2,
            // i = 0 and j = 1 put the negated work[4] into r[2].
            for (uint32_t j = 0; j < order; j++)
                r[j * order + i] = mul64(cofactor(work, order, i, j), g);
        }
        return order * order;
    }
    default:
        return 0;
    }
}

} // namespace

uint32_t essl_builtin_eval_vector(const essl_type *result_type, uint32_t code, uint64_t *dst, uint32_t n,
                                  const uint64_t *a, const uint64_t *b, const uint64_t *c, const essl_type *a_type,
                                  const essl_type *b_type)
{
    // r below has 16 cells, and several built-ins write n of them. Every built-in handled here
    // reads a.
    if (n > 16 || a == nullptr)
        return 0;
    // The built-ins that read a second or third operand.
    bool needs_b = code == BUILTIN_MATRIX_MUL || (code >= BUILTIN_DISTANCE && code <= BUILTIN_CROSS) ||
                   (code >= BUILTIN_FACEFORWARD && code <= BUILTIN_MATRIX_COMP_MULT) || code == BUILTIN_OUTER_PRODUCT;
    // The ranges for b rely on consecutive enumerators: 106 to 108 and 110 to 113, leaving out
    // normalize at 109. A code added among them means checking these tests again.
    bool needs_c = code == BUILTIN_FACEFORWARD || code == BUILTIN_REFRACT;
    if ((needs_b && b == nullptr) || (needs_c && c == nullptr))
        return 0;
    // Results are gathered here before dst is written, so dst may overlap an operand and stays
    // untouched when the count is 0. The array is not cleared; only its first count cells hold
    // values.
    uint64_t r[16];
    uint32_t count = eval_vector(code, r, n, a, b, c, a_type, b_type);
    for (uint32_t i = 0; i < count; i++)
        dst[i] = essl_round_to_precision(r[i], result_type);
    return count;
}
