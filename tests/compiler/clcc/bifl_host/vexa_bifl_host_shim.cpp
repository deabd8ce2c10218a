// The host's answers to the library's target intrinsics and the storage of
// the interface symbols. Floating-point intrinsics go to the evaluators the
// constant folder uses, so the host computes the GPU's bits; the rest read
// the hardware state a test sets. Every definition is a weak alias, so a
// test-local one (VEXA_BIFL_HOST_INTRINSIC) takes its place.

#include "vexa_bifl_host.h"

#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_mathfn.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "compiler/llvm-changes/ir/vexa_llx_drovane_value.h"

#include <math.h>
#include <string.h>

// Gives the library's target intrinsics their host bodies and ties the dotted intrinsic names,
// which C++ cannot spell as identifiers, to them through assembler aliases. A floating-point call
// arrives in an extern "C" function, which turns its arguments into raw bits, runs an evaluator on
// those integers and turns the result back; the id, mask, clock and barrier functions use
// vexa_bifl_host_state instead. State and interface symbols are unlocked globals, so
// vexa_bifl_host_reset has to run before a test sets its own values. The aliases name the bodies
// as plain text, so the bodies need C linkage and must stay visible to the assembler.
#define VEXA_BIFL_HOST_WEAK(symbol, function) __asm__(".weak " symbol "\n.set " symbol ", " #function)

// Static storage starts as zero, so before the first reset no lane is active and the wmask answer
// is 0.
vexa_bifl_host_hardware vexa_bifl_host_state;

// 32 bytes is the size of the four elements together and the alignment OpenCL C gives a ulong4, so
// a load of the whole array as one aligned vector is valid.
alignas(32) uint64_t vexa_bifl_host_global_offset_plus_hdsdv_offset[4];
alignas(32) uint64_t vexa_bifl_host_group_id_hardware_subdivision_offset[4];
alignas(32) uint64_t vexa_bifl_host_global_offset[4];
alignas(32) uint64_t vexa_bifl_host_global_size[4];
alignas(32) uint64_t vexa_bifl_host_local_size[4];
alignas(32) uint64_t vexa_bifl_host_enqueued_local_size[4];
alignas(32) uint64_t vexa_bifl_host_num_groups[4];
uint32_t vexa_bifl_host_work_dim;
uint32_t vexa_bifl_host_local_mem_size;
uint32_t vexa_bifl_host_private_mem_size;
uint64_t vexa_bifl_host_image_properties_table_ro;
uint64_t vexa_bifl_host_image_properties_table_w;
uint64_t vexa_bifl_host_printf_buffer;
uint64_t vexa_bifl_host_event_buffer;
uint64_t vexa_bifl_host_default_cmd_queue;
uint64_t vexa_bifl_host_owner_payload;
uint64_t vexa_bifl_host_dse_commit_ptr;
int32_t vexa_bifl_host_needs_offset;

void vexa_bifl_host_reset()
{
    // Also restarts the clock at 0, clears the barrier count and turns table2 off. The mask is set
    // after this, since the memset would wipe it.
    memset(&vexa_bifl_host_state, 0, sizeof vexa_bifl_host_state);
    vexa_bifl_host_state.active_mask = 1;
    uint64_t *zeros[] = {vexa_bifl_host_global_offset_plus_hdsdv_offset,
                         vexa_bifl_host_group_id_hardware_subdivision_offset, vexa_bifl_host_global_offset};
    // v is a pointer, so sizeof v would give 8; the length of 4 * 8 = 32 bytes is spelled out.
    for (uint64_t *v : zeros)
        memset(v, 0, 4 * sizeof(uint64_t));
    uint64_t *ones[] = {vexa_bifl_host_global_size, vexa_bifl_host_local_size, vexa_bifl_host_enqueued_local_size,
                        vexa_bifl_host_num_groups};
    // Runs to element 3 as well, so a size query for dimension 3 finds 1 and not 0.
    for (uint64_t *v : ones)
        for (int i = 0; i < 4; ++i)
            v[i] = 1;
    vexa_bifl_host_work_dim = 1;
    vexa_bifl_host_local_mem_size = 0;
    vexa_bifl_host_private_mem_size = 0;
    vexa_bifl_host_image_properties_table_ro = vexa_bifl_host_image_properties_table_w = 0;
    vexa_bifl_host_printf_buffer = vexa_bifl_host_event_buffer = vexa_bifl_host_default_cmd_queue = 0;
    vexa_bifl_host_owner_payload = vexa_bifl_host_dse_commit_ptr = 0;
    vexa_bifl_host_needs_offset = 1;
}

namespace {

// Overloaded with the double form below, so the same bits(x) yields 32 or 64 bits by the
// argument's type. The memcpy keeps the exact pattern without breaking the aliasing rules.
inline uint32_t bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Takes 32 bits only: a binary64 pattern passed here would be narrowed without an error, so those
// go through value64.
inline float value(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

inline uint64_t bits(double d)
{
    uint64_t u;
    memcpy(&u, &d, 8);
    return u;
}

inline double value64(uint64_t u)
{
    double d;
    memcpy(&d, &u, 8);
    return d;
}

// The NaN payloads the GPU gives invalid products and sums (as the folder).
const uint32_t kFloatProductNan = 0x440000u, kFloatSumNan = 0x480000u;
// The same payloads as for binary32, moved up by 29 bits, the difference between 52 and 23
// fraction bits: 0x440000 << 29 is 0x8800000000000. The top fraction bit is set in all four, which
// marks a quiet NaN.
const uint64_t kDoubleProductNan = 0x8800000000000ull, kDoubleSumNan = 0x9000000000000ull;

} // namespace

extern "C" {

// ---- Work-items and the clock

uint32_t vexa_bifl_host_hw_global_id(uint32_t d)
{
    // The state holds three dimensions and d comes from the calling code, so larger values give 0
    // instead of reading past the array. d is unsigned, so a negative index becomes a large one
    // and also gives 0.
    return d < 3 ? vexa_bifl_host_state.global_id[d] : 0;
}

uint32_t vexa_bifl_host_hw_group_id(uint32_t d)
{
    return d < 3 ? vexa_bifl_host_state.group_id[d] : 0;
}

uint32_t vexa_bifl_host_hw_local_id(uint32_t d)
{
    // The 16-bit id is zero-extended: 65535 comes back as 65535, not as -1.
    return d < 3 ? vexa_bifl_host_state.local_id[d] : 0;
}

uint32_t vexa_bifl_host_lane_id()
{
    return vexa_bifl_host_state.lane_id;
}

uint32_t vexa_bifl_host_core_id()
{
    return vexa_bifl_host_state.core_id;
}

// The operands are ignored, so calls asking for different kinds of mask get the same answer; a
// test that needs another one sets active_mask between calls.
uint32_t vexa_bifl_host_wmask(uint32_t, uint32_t)
{
    return vexa_bifl_host_state.active_mask;
}

void vexa_bifl_host_barrier()
{
    // Returns at once and waits for nobody. A test can see that a barrier was reached, but not
    // whether work-items were synchronised.
    ++vexa_bifl_host_state.barriers;
}

uint64_t vexa_bifl_host_clock()
{
    // Post-increment: after a reset the first read gives 0 and the second 1, so two reads in a row
    // differ by one and timing code sees repeatable numbers.
    return vexa_bifl_host_state.clock++;
}

// ---- Binary32 sequences, as the constant folder evaluates them

#define VEXA_BIFL_HOST_F32(name, expr)                                                                                 \
    float vexa_bifl_host_##name(float x)                                                                               \
    {                                                                                                                  \
        uint32_t s = bits(x);                                                                                          \
        return value(expr);                                                                                            \
    }

// In these lines s is the macro's local holding the argument's bits, and the expression must yield
// result bits, not a float. The forms that pass table2 read it at the time of the call, so a test
// can switch it between two calls; the others do not depend on the state.
VEXA_BIFL_HOST_F32(recip_f32, drovane_rcp_newton(s))
VEXA_BIFL_HOST_F32(recip_fast_f32, drovane_rcp(s, vexa_bifl_host_state.table2))
VEXA_BIFL_HOST_F32(rsqrt_f32, drovane_rsqrt_newton(s))
VEXA_BIFL_HOST_F32(rsqrt_fast_f32, drovane_rsqrt(s, vexa_bifl_host_state.table2))
VEXA_BIFL_HOST_F32(exp2_fast_f32, drovane_exp2(s, vexa_bifl_host_state.table2))
VEXA_BIFL_HOST_F32(log2_fast_f32, drovane_log2(s, vexa_bifl_host_state.table2))
VEXA_BIFL_HOST_F32(sqrt_f32, softfloat_f32_sqrt(s))
VEXA_BIFL_HOST_F32(exp2_f32, softfloat_f32_exp2(s))
VEXA_BIFL_HOST_F32(exp_fast_f32, softfloat_f32_exp(s))
VEXA_BIFL_HOST_F32(log_fast_f32, softfloat_f32_log(s))
VEXA_BIFL_HOST_F32(sin_fast_f32, softfloat_f32_sin(s))
VEXA_BIFL_HOST_F32(cos_fast_f32, softfloat_f32_cos(s))
VEXA_BIFL_HOST_F32(sinpi_f32, vexa_drovane_trigpi(s, 1))
VEXA_BIFL_HOST_F32(cospi_f32, vexa_drovane_trigpi(s, 0))
VEXA_BIFL_HOST_F32(asin_f32, softfloat_f32_asin(s))
VEXA_BIFL_HOST_F32(acos_f32, softfloat_f32_acos(s))
VEXA_BIFL_HOST_F32(atan_f32, softfloat_f32_atan_core(s, 0))
VEXA_BIFL_HOST_F32(sinh_f32, softfloat_f32_sinh(s))
VEXA_BIFL_HOST_F32(cosh_f32, softfloat_f32_cosh(s))
VEXA_BIFL_HOST_F32(asinh_f32, softfloat_f32_asinh(s))
VEXA_BIFL_HOST_F32(acosh_f32, softfloat_f32_acosh(s))
VEXA_BIFL_HOST_F32(tanh_f32, softfloat_f32_tanh(s, nullptr))
VEXA_BIFL_HOST_F32(atanh_f32, softfloat_f32_atanh(s, nullptr))
VEXA_BIFL_HOST_F32(cbrt_f32, vexa_drovane_cbrt(s))
VEXA_BIFL_HOST_F32(half_exp_f32, vexa_drovane_half_exp(s))
VEXA_BIFL_HOST_F32(half_exp2_f32, vexa_drovane_half_exp2(s))
VEXA_BIFL_HOST_F32(half_log_f32, vexa_drovane_half_log(s))
VEXA_BIFL_HOST_F32(half_log2_f32, vexa_drovane_half_log2(s))
VEXA_BIFL_HOST_F32(half_rsqrt_f32, vexa_drovane_half_rsqrt(s))
VEXA_BIFL_HOST_F32(half_sqrt_f32, vexa_drovane_half_sqrt(s))
VEXA_BIFL_HOST_F32(frexpm_f32, softfloat_f32_frexp_mant(s))
VEXA_BIFL_HOST_F32(fround_even_f32, softfloat_f32_round_to_int(s, 3))

float vexa_bifl_host_powr_f32(float x, float y)
{
    return value(vexa_drovane_power(bits(x), bits(y), 2));
}

float vexa_bifl_host_atan2_f32(float y, float x)
{
    // y comes first, as in C. Swapping the two changes the angle: atan2(1, 0) is pi/2, atan2(0, 1)
    // is 0.
    return value(softfloat_f32_atan2(bits(y), bits(x)));
}

float vexa_bifl_host_copysign_f32(float x, float y)
{
    // Magnitude from x, sign from y, with no arithmetic, so zeros and NaNs work too: x = 1.0
    // (0x3f800000) with y = -0.0 (0x80000000) gives 0xbf800000, which is -1.0.
    return value((bits(x) & 0x7fffffffu) | (bits(y) & 0x80000000u));
}

int32_t vexa_bifl_host_frexpe_i32_f32(float x)
{
    return softfloat_f32_frexp_exp(bits(x));
}

// The fused multiply-adds in the four rounding modes (the order of the
// identifiers: toward -infinity, nearest even, toward zero, toward +inf).
#define VEXA_BIFL_HOST_FMA(suffix, mode)                                                                               \
    float vexa_bifl_host_fma_##suffix##_f32(float a, float b, float c)                                                 \
    {                                                                                                                  \
        return value(softfloat_f32_fma(bits(a), bits(b), bits(c), mode, kFloatProductNan, kFloatSumNan));              \
    }                                                                                                                  \
    double vexa_bifl_host_fma_##suffix##_f64(double a, double b, double c)                                             \
    {                                                                                                                  \
        return value64(softfloat_f64_fma(bits(a), bits(b), bits(c), mode, kDoubleProductNan, kDoubleSumNan));          \
    }

// One line defines both the binary32 and the binary64 function. The numbers are the soft-float's
// rounding codes and do not follow the order of the intrinsic identifiers. For 1 * 1 + 2^-60 in
// binary64, down, ne and tz give 1, while up gives the next double, 1 + 2^-52.
VEXA_BIFL_HOST_FMA(down, 1)
VEXA_BIFL_HOST_FMA(ne, 3)
VEXA_BIFL_HOST_FMA(tz, 2)
VEXA_BIFL_HOST_FMA(up, 0)

// ---- Binary64 forms

double vexa_bifl_host_frexpm_f64(double x)
{
    return value64(softfloat_f64_frexp_mant(bits(x)));
}

int32_t vexa_bifl_host_frexpe_i32_f64(double x)
{
    return softfloat_f64_frexp_exp(bits(x));
}

int64_t vexa_bifl_host_frexpe_i64_f64(double x)
{
    // The same evaluator call as the i32 form; only the width of the returned integer differs.
    return softfloat_f64_frexp_exp(bits(x));
}

double vexa_bifl_host_fround_even_f64(double x)
{
    // Mode 3 is nearest even, as in the fused multiply-adds: 2.5 goes to 2 and 3.5 to 4.
    return value64(softfloat_f64_round_to_int(bits(x), 3));
}

// No evaluator has it: the host's square root, correctly rounded as IEEE
// 754 asks.
double vexa_bifl_host_sqrt_f64(double x)
{
    // A negative input gives the host's own NaN, since no payload is applied here.
    return sqrt(x);
}

// The half conversions LLVM's x86-64 back end calls for the library's half
// arithmetic (the compiler runtime that has them is not linked), by the
// project's soft-float (nearest even).
float vexa_bifl_host_h2f(uint16_t h) __asm__("__gnu_h2f_ieee");
// The label on the declaration above sets the linker name, so it has to come before this
// definition. The symbol is an ordinary strong one, so a second definition in the same link is a
// duplicate, not a replacement.
float vexa_bifl_host_h2f(uint16_t h)
{
    // Widening is exact, so no rounding mode is passed: 0x3c00 becomes 0x3f800000, both 1.0.
    const uint32_t b = softfloat_f16_to_f32(h);
    float f;
    memcpy(&f, &b, 4);
    return f;
}

uint16_t vexa_bifl_host_f2h(float f) __asm__("__gnu_f2h_ieee");
uint16_t vexa_bifl_host_f2h(float f)
{
    uint32_t b;
    memcpy(&b, &f, 4);
    // Narrowing has to round. 1 + 2^-11 lies halfway between the halves 0x3c00 and 0x3c01, and
    // nearest even picks 0x3c00.
    return static_cast<uint16_t>(softfloat_f32_to_f16(b, 3));
}

} // extern "C"

// An alias carries no types, so nothing checks a body's signature against the intrinsic; a
// mismatch would pass arguments in the wrong registers. The aliases belong in the same source file
// as the bodies, because .set needs its target defined there.
VEXA_BIFL_HOST_WEAK("llvm.drovane.1465", vexa_bifl_host_hw_global_id);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1481", vexa_bifl_host_hw_group_id);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1470", vexa_bifl_host_lane_id);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1462", vexa_bifl_host_core_id);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1660", vexa_bifl_host_wmask);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1391", vexa_bifl_host_barrier);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1408", vexa_bifl_host_clock);
// Shares the body of 1408 and so its counter: after a reset, reading 1408 and then 1644 gives 0
// and then 1.
VEXA_BIFL_HOST_WEAK("llvm.drovane.1644", vexa_bifl_host_clock);

VEXA_BIFL_HOST_WEAK("llvm.drovane.1616.f32", vexa_bifl_host_recip_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1617.f32", vexa_bifl_host_recip_fast_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1621.f32", vexa_bifl_host_rsqrt_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1622.f32", vexa_bifl_host_rsqrt_fast_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1424.f32", vexa_bifl_host_exp2_fast_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1553.f32", vexa_bifl_host_log2_fast_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1637.f32", vexa_bifl_host_sqrt_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1423.f32", vexa_bifl_host_exp2_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1421.f32", vexa_bifl_host_exp_fast_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1549.f32", vexa_bifl_host_log_fast_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1625.f32", vexa_bifl_host_sin_fast_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1402.f32", vexa_bifl_host_cos_fast_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1629.f32", vexa_bifl_host_sinpi_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1406.f32", vexa_bifl_host_cospi_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1385.f32", vexa_bifl_host_asin_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1382.f32", vexa_bifl_host_acos_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1387.f32", vexa_bifl_host_atan_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1628.f32", vexa_bifl_host_sinh_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1405.f32", vexa_bifl_host_cosh_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1386.f32", vexa_bifl_host_asinh_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1383.f32", vexa_bifl_host_acosh_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1645.f32", vexa_bifl_host_tanh_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1389.f32", vexa_bifl_host_atanh_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1398.f32", vexa_bifl_host_cbrt_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1485.f32", vexa_bifl_host_half_exp_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1487.f32", vexa_bifl_host_half_exp2_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1489.f32", vexa_bifl_host_half_log_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1491.f32", vexa_bifl_host_half_log2_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1493.f32", vexa_bifl_host_half_rsqrt_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1494.f32", vexa_bifl_host_half_sqrt_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1458.f32", vexa_bifl_host_frexpm_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1459.f32", vexa_bifl_host_fround_even_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1560.f32", vexa_bifl_host_powr_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1388.f32", vexa_bifl_host_atan2_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1401.f32", vexa_bifl_host_copysign_f32);
// With two type suffixes the result comes first, then the operand: .i32.f32 takes a float and
// returns a 32-bit integer.
VEXA_BIFL_HOST_WEAK("llvm.drovane.1457.i32.f32", vexa_bifl_host_frexpe_i32_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1430.f32", vexa_bifl_host_fma_down_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1431.f32", vexa_bifl_host_fma_ne_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1432.f32", vexa_bifl_host_fma_tz_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1433.f32", vexa_bifl_host_fma_up_f32);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1430.f64", vexa_bifl_host_fma_down_f64);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1431.f64", vexa_bifl_host_fma_ne_f64);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1432.f64", vexa_bifl_host_fma_tz_f64);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1433.f64", vexa_bifl_host_fma_up_f64);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1458.f64", vexa_bifl_host_frexpm_f64);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1457.i32.f64", vexa_bifl_host_frexpe_i32_f64);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1457.i64.f64", vexa_bifl_host_frexpe_i64_f64);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1459.f64", vexa_bifl_host_fround_even_f64);
VEXA_BIFL_HOST_WEAK("llvm.drovane.1637.f64", vexa_bifl_host_sqrt_f64);
