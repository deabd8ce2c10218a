// The Drovane instruction evaluator: single instructions with their variant
// codes and output clamps, the builder calls of the instruction selector,
// the fixed sequences of the reciprocal, inverse square root, logarithm and
// exponential, and the entry points of constant folding.

#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"

#include <new>

#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// Each public evaluation reaches the switch in evaluate(), either for one instruction filled
// through the begin and push calls or for a sequence whose stages are chained calls of step(). A
// sequence thus follows the same arithmetic, variant codes and NaN payloads as a single
// instruction. The table2 flag picks between the short sequences and the longer refined ones, and
// it is the only thing read from a context. Nothing is kept between calls except what the caller's
// instruction record holds.
const uint32_t kSign = 0x80000000u, kOne = 0x3f800000u, kMinusOne = 0xbf800000u;
const uint32_t kProductNan = 0x440000u, kSumNan = 0x480000u;

// Output clamps given as the first modifier.
bool is_clamp(uint32_t modifier)
{
    return modifier == 64 || modifier == 65 || modifier == 66;
}

uint32_t clamp(uint32_t modifier, uint32_t value)
{
    if (modifier == 65)
        return softfloat_f32_clamp_nonneg(value);
    if (modifier == 64 || modifier == 66)
        return softfloat_f32_clamp_unit(value);
    return value;
}

// The table-2 instructions read a subnormal operand as the zero of its sign
// and write a subnormal result as one.
uint32_t flush(uint32_t x)
{
    return (x & 0x7f800000u) == 0 ? x & kSign : x;
}

// The significand reduced into [0.75, 1.5) for finite nonzero normal b;
// anything else unchanged.
uint32_t log_reduced(uint32_t b)
{
    uint32_t mag = b & ~kSign;
    // Zeros, subnormals, infinities and NaNs leave here, because replacing their exponent field
    // would turn them into ordinary numbers.
    if (mag < 0x00800000u || mag > 0x7f7fffffu)
        return b;
    // Bit 22 is set when the significand is at least 1.5, and the lower exponent then halves it.
    // So 3.0 (0x40400000) becomes 0.75 (0x3f400000), while 2.0 becomes 1.0. The sign bit survives
    // the mask.
    return (b & 0x807fffffu) | ((b & 0x400000u) ? 126u : 127u) << 23;
}

// Opcode 809: the exponent that belongs to the reduction the variant set
// names.
uint32_t exponent_of(uint32_t a, uint32_t v1, uint32_t v2)
{
    static const drovane_modifier_set none = {{0, 0, 0}}, rcp = {{114, 0, 0}}, sqrt = {{153, 0, 0}},
                                      rsqrt = {{114, 153, 0}};
    // The codes are compared as a set, so {153, 114} and {114, 153} both select the inverse square
    // root's exponent. A set that matches none of the four, such as {104}, falls through to the
    // logarithm's exponent.
    drovane_modifier_set given = {{(uint16_t)v1, (uint16_t)v2, 0}};
    int32_t e;
    if (drovane_modifier_set_equal(&given, &none))
        e = softfloat_f32_frexp_exp(a);
    else if (drovane_modifier_set_equal(&given, &rcp))
        e = softfloat_f32_rcp_exp(a);
    else if (drovane_modifier_set_equal(&given, &sqrt))
        e = softfloat_f32_sqrt_exp(a);
    else if (drovane_modifier_set_equal(&given, &rsqrt))
        e = softfloat_f32_rsqrt_exp(a);
    else
        e = softfloat_f32_log_exp(a);
    return (uint32_t)e;
}

// Keep this list in step with the cases of evaluate(). 463 has to be named here because the switch
// there reaches it only through its default, where it looks the same as an unknown opcode.
bool known_opcode(uint32_t opcode)
{
    switch (opcode) {
    case 418:
    case 428:
    case 430:
    case 441:
    case 442:
    case 443:
    case 444:
    case 463:
    case 465:
    case 477:
    case 479:
    case 550:
    case 707:
    case 761:
    case 762:
    case 772:
    case 778:
    case 781:
    case 798:
    case 803:
    case 809:
    case 812:
    case 925:
    case 1032:
        return true;
    default:
        return false;
    }
}

// One instruction on operands a-d under variant codes v1 and v2 (809 reads
// both as a set, the others v1 only).
uint32_t evaluate(uint32_t opcode, const uint32_t op[4], uint32_t v1, uint32_t v2)
{
    uint32_t a = op[0], b = op[1], c = op[2], d = op[3];
    switch (opcode) {
    case 418:
        return (uint32_t)softfloat_f32_to_i32(a, 3);
    case 428:
        return softfloat_f32_add_scaled(a, b, (int32_t)c, 3, kSumNan);
    case 430:
    case 762:
        return softfloat_f32_add(a, b, 3, kSumNan);
    case 441:
        return softfloat_exp2_table(a);
    case 442:
        return drovane_sfu_exp2_fixed((int32_t)a, b);
    case 443:
        return drovane_sfu_log2_factor(a);
    case 444:
        // Code 57 selects the logarithm table and any other code the reciprocal table.
        // drovane_log2 needs both for the same x, since the two entries belong together.
        return v1 == 57 ? softfloat_log2_table(a) : softfloat_log_rcp_table(a);
    case 465:
        return flush(sfu_rcp(flush(a)));
    case 477:
        return softfloat_f32_rsqrt_approx(a, 1);
    case 479:
        return flush(sfu_rsqrt(flush(a)));
    case 550:
        return softfloat_f32_ldexp(a, (int32_t)b, 3);
    case 707:
        // Only the low five bits of the count are used, which keeps the shift below 32. The shift
        // is arithmetic, so a negative exponent rounds towards minus infinity.
        return (uint32_t)((int32_t)a >> (b & 31));
    case 761:
        // With a = -1 this gives m - 1 for the reduced significand m, the factor the table-2
        // logarithm multiplies by.
        return softfloat_f32_add(a, log_reduced(b), 3, kSumNan);
    case 772:
        return v1 == 110 ? softfloat_f32_max(a, b) : softfloat_f32_max_num(a, b);
    case 778:
        if (v1 == 109)
            return softfloat_f32_fma_zero_safe_scaled(a, b, c, (int32_t)d, 3, kSumNan, kProductNan);
        return softfloat_f32_fma_scaled(a, b, c, (int32_t)d, 3, kSumNan, kProductNan);
    case 781:
        // This instruction's invalid product takes the sum's payload and its
        // invalid sum the product's.
        return softfloat_f32_fma(a, b, c, 3, kSumNan, kProductNan);
    case 798:
        return softfloat_f32_mul_scaled(a, b, (int32_t)c, 3, kSumNan);
    case 803:
        // Two 24-bit significands give at most 48 bits, which binary64 holds exactly, so the
        // product is rounded once, in the narrowing.
        return softfloat_f64_to_f32(softfloat_f32_mul_to_f64(a, b, (uint64_t)kProductNan << 29), 3);
    case 809:
        return exponent_of(a, v1, v2);
    case 812:
        if (v1 == 104)
            return softfloat_f32_log_reduce(a);
        if (v1 == 153)
            return softfloat_f32_sqrt_reduce(a);
        return softfloat_f32_frexp_mant(a);
    case 925:
        // Unsigned subtraction wraps, so a difference below zero comes out as the two's complement
        // pattern that opcode 707 then shifts as signed.
        return a - b;
    case 1032:
        return softfloat_i32_to_f32((int32_t)a, 3);
    default:
        // 463 and every opcode without a meaning of its own.
        return softfloat_f32_rcp_approx(a);
    }
}

// The instruction's operands, those beyond its count as 0.
void operands_of(const drovane_instr *instr, uint32_t op[4])
{
    for (uint32_t i = 0; i < 4; i++)
        op[i] = i < instr->count ? instr->operands[i] : 0;
}

uint32_t evaluate_instr(const drovane_instr *instr, uint32_t modifier1, uint32_t modifier2)
{
    uint32_t op[4];
    operands_of(instr, op);
    // A clamp code takes the first modifier's place, so the variant moves to the second and opcode
    // 809 sees a set of at most one code. This also holds for drovane_instr_eval, which drops the
    // clamp code without applying it.
    if (is_clamp(modifier1))
        return evaluate(instr->opcode, op, modifier2, 0);
    return evaluate(instr->opcode, op, modifier1, modifier2);
}

// One step of a sequence.
uint32_t step(uint32_t opcode, uint32_t variant1, uint32_t variant2, uint32_t a, uint32_t b = 0, uint32_t c = 0,
              uint32_t d = 0)
{
    // The count is 4 even for shorter instructions; the defaulted arguments supply the zeros that
    // operands_of would otherwise fill in.
    drovane_instr instr = {opcode, 4, nullptr, {a, b, c, d}, 0};
    return drovane_instr_eval(&instr, variant1, variant2);
}

uint32_t neg(uint32_t x)
{
    return x ^ kSign;
}

bool table2_of(const drovane_eval_context *context)
{
    return context != nullptr && context->table2 != 0;
}

} // namespace

int drovane_modifier_set_equal(const drovane_modifier_set *a, const drovane_modifier_set *b)
{
    auto holds = [](const drovane_modifier_set *s, uint16_t code) {
        return s->codes[0] == code || s->codes[1] == code || s->codes[2] == code;
    };
    // Inclusion is tested both ways and zeros are skipped, so position and repetition do not
    // matter: {114, 114, 0} equals {0, 114, 0}.
    for (int i = 0; i < 3; i++) {
        if ((a->codes[i] != 0 && !holds(b, a->codes[i])) || (b->codes[i] != 0 && !holds(a, b->codes[i])))
            return 0;
    }
    return 1;
}

// Old operands stay in the record, but with the count at 0 they read as 0 until they are pushed
// again.
void drovane_instr_begin(drovane_instr *instr, uint32_t opcode, uint32_t *result)
{
    instr->opcode = opcode;
    instr->result = result;
    instr->count = 0;
}

void drovane_instr_push(drovane_instr *instr, uint32_t value)
{
    if (instr->count < 4)
        instr->operands[instr->count++] = value;
}

uint32_t drovane_operand_modify(uint32_t value, uint32_t modifier)
{
    if (modifier == 86)
        return softfloat_f16_to_f32(value & 0xffffu);
    if (modifier == 114)
        return value ^ kSign;
    return value;
}

drovane_instr *drovane_instr_execute(drovane_instr *instr, uint32_t modifier1, uint32_t modifier2)
{
    uint32_t r = evaluate_instr(instr, modifier1, modifier2);
    if (is_clamp(modifier1))
        r = clamp(modifier1, r);
    // This must come before the opcode is cleared below, or the flag would describe opcode 0. The
    // count and operands are kept, so a record needs drovane_instr_begin before it describes
    // another instruction.
    instr->unknown_opcode = !known_opcode(instr->opcode);
    if (instr->result != nullptr)
        *instr->result = r;
    instr->opcode = 0;
    return instr;
}

uint32_t drovane_instr_eval(const drovane_instr *instr, uint32_t modifier1, uint32_t modifier2)
{
    return evaluate_instr(instr, modifier1, modifier2);
}

// One Newton step on the reduced significand m: e = 1 - m r0 is the relative error of the
// estimate, and r0 + r0 e corrects it. With m = 0.75 and r0 = 1.33, e is 0.0025 and the result
// 1.333325. The exponent n returns only in the last step, so the refinement itself works on
// reduced values.
uint32_t drovane_rcp_newton(uint32_t x)
{
    uint32_t r0 = step(463, 0, 0, x);
    uint32_t m = step(812, 0, 0, x);
    // 1 - m r0, zero-safe so that an infinite estimate of a zero leaves 1.
    uint32_t e = step(778, 109, 0, m, neg(r0), kOne, 0);
    uint32_t n = step(809, 114, 0, x);
    return step(778, 0, 0, e, r0, r0, n);
}

uint32_t drovane_rcp(uint32_t x, int table2)
{
    return table2 ? step(465, 0, 0, x) : drovane_rcp_newton(x);
}

// The Newton step for 1 / sqrt(m) is r0 + r0 (1 - m r0^2) / 2. With m = 0.5 and r0 = 1.4, the
// square is 1.96, e is 0.01 and the result 1.414. Codes 153 in opcode 812 and {153, 114} in opcode
// 809 must be changed together, as the exponent has to match the reduction.
uint32_t drovane_rsqrt_newton(uint32_t x)
{
    uint32_t r0 = step(477, 0, 0, x);
    uint32_t m = step(812, 153, 0, x);
    uint32_t s = step(803, 0, 0, r0, r0);
    // (1 - m r0^2) / 2.
    uint32_t e = step(778, 109, 0, m, neg(s), kOne, (uint32_t)-1);
    uint32_t n = step(809, 153, 114, x);
    return step(778, 109, 0, e, r0, r0, n);
}

uint32_t drovane_rsqrt(uint32_t x, int table2)
{
    return table2 ? step(479, 0, 0, x) : drovane_rsqrt_newton(x);
}

uint32_t drovane_log2(uint32_t x, int table2)
{
    if (table2) {
        // Here log2 x = k + f (m - 1), where f = log2(m) / (m - 1). For x = 3, m is 0.75 and k is
        // 2; f is about 1.660 and t is -0.25, giving about 1.585.
        uint32_t k = step(809, 104, 0, x);
        uint32_t f = step(443, 0, 0, x);
        uint32_t t = step(761, 0, 0, kMinusOne, x);
        uint32_t kf = step(1032, 0, 0, k);
        return step(781, 0, 0, f, t, kf);
    }
    // log2 x = k + log2 (1 / r) + log2 (1 + u) with u = m r - 1 small and r
    // the reference reciprocal of the reduced significand m.
    uint32_t m = step(812, 104, 0, x);
    uint32_t r = step(444, 131, 0, x);
    // m r is close to 1, so the fused step matters: rounding the product first would lose the low
    // bits that make up u.
    uint32_t u = step(781, 0, 0, m, r, kMinusOne);
    uint32_t l = step(444, 57, 0, x);
    uint32_t v = step(803, 0, 0, u, 0x3fb8aa3bu); // 1 / ln 2
    uint32_t k = step(809, 104, 0, x);
    // p, q and z build (u - u^2 / 2 + u^3 / 3) / ln 2, with coefficients close to 1/3 and -1/2.
    // The large part k + l is summed separately and the small z joins it last.
    uint32_t p = step(781, 0, 0, u, 0x3eab3200u, 0xbf0003f0u);
    uint32_t kf = step(1032, 0, 0, k);
    uint32_t q = step(781, 0, 0, v, p, 0x32a57060u);
    uint32_t w = step(762, 0, 0, kf, l);
    uint32_t z = step(781, 0, 0, u, q, v);
    return step(762, 0, 0, z, w);
}

uint32_t drovane_exp2(uint32_t x, int table2)
{
    if (table2) {
        // Multiplying by 2^24 before the conversion gives the fixed-point exponent, 1.5 becoming
        // 0x01800000. x is passed along as well because an integer can't carry a NaN.
        uint32_t s = step(550, 0, 0, x, 24);
        uint32_t i = step(418, 0, 0, s);
        return step(442, 0, 0, i, x);
    }
    // x = n + r with n a multiple of 1/16: 2^x = 2^k 2^(j/16) (1 + p), the
    // table step j and the integer k read from the pattern of x + 1.5 x 2^19
    // scaled down by 2^64.
    uint32_t t = softfloat_f32_clamp_unit(step(428, 0, 0, x, 0x49400000u, (uint32_t)-64));
    uint32_t n = step(428, 0, 0, t, 0xa9400000u, 64);
    uint32_t r = softfloat_f32_clamp_unit(step(762, 0, 0, x, neg(n)));
    uint32_t c2 = step(781, 0, 0, r, 0x3d635635u, 0x3e75fffau);
    uint32_t g = step(441, 0, 0, t);
    uint32_t c1 = step(781, 0, 0, c2, r, 0x3f317218u);
    uint32_t i = step(925, 0, 0, t, 0x29400000u);
    uint32_t p = step(803, 0, 0, r, c1);
    uint32_t k = step(707, 0, 0, i, 4);
    // p approximates 2^r - 1, so p g + g applies the table factor without forming 1 + p, and the
    // scale by 2^k goes into the same rounding.
    uint32_t y = softfloat_f32_clamp_nonneg(step(778, 0, 0, p, g, g, k));
    // 2^x is greater than x for every real x, so the maximum does not disturb an ordinary result.
    return step(772, 110, 0, y, x);
}

int drovane_eval_context_new(int sylmark, int table2, drovane_eval_context **out)
{
    drovane_eval_context *context = new (std::nothrow) drovane_eval_context;
    *out = context;
    if (context == nullptr)
        return 2;
    context->arch = sylmark ? DROVANE_EVAL_ARCH_SYLMARK : DROVANE_EVAL_ARCH_DROVANE;
    context->table2 = table2 != 0;
    return 0;
}

void drovane_eval_context_free(drovane_eval_context *context)
{
    delete context;
}

// These entry points and the drovane_eval_ctx_ ones differ in argument order only; both end in the
// same sequence.
uint32_t drovane_eval_rcp(uint32_t x, const drovane_eval_context *context)
{
    return drovane_rcp(x, table2_of(context));
}

uint32_t drovane_eval_rsqrt(uint32_t x, const drovane_eval_context *context)
{
    return drovane_rsqrt(x, table2_of(context));
}

uint32_t drovane_eval_log2(uint32_t x, const drovane_eval_context *context)
{
    return drovane_log2(x, table2_of(context));
}

uint32_t drovane_eval_ctx_rcp(const drovane_eval_context *context, uint32_t x)
{
    return drovane_rcp(x, table2_of(context));
}

uint32_t drovane_eval_ctx_rsqrt(const drovane_eval_context *context, uint32_t x)
{
    return drovane_rsqrt(x, table2_of(context));
}

uint32_t drovane_eval_ctx_exp2(const drovane_eval_context *context, uint32_t x)
{
    return drovane_exp2(x, table2_of(context));
}

uint32_t drovane_eval_ctx_log2(const drovane_eval_context *context, uint32_t x)
{
    return drovane_log2(x, table2_of(context));
}

// The flag is ignored here, so a context with table 2 can give other bits through
// drovane_eval_ctx_rcp than through this call.
uint32_t drovane_eval_ctx_rcp_newton(const drovane_eval_context *, uint32_t x)
{
    return drovane_rcp_newton(x);
}

uint32_t drovane_eval_ctx_rsqrt_newton(const drovane_eval_context *, uint32_t x)
{
    return drovane_rsqrt_newton(x);
}
