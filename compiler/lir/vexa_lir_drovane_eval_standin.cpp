// Stand-in of the Drovane instruction evaluator: the special-function
// unit's first approximation refined by one Newton step in binary32 soft
// float. Close to the GPU's sequences (within about one unit in the last
// place) but not yet their exact bits, and the same with and without
// instruction table 2.

#include "compiler/lir/vexa_lir_drovane_eval.h"

#include <new>

#include "compiler/lir/vexa_lir_sfu.h"
#include "compiler/lir/vexa_lir_sfup.h"
#include "compiler/lir/vexa_lir_softfloat.h"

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

namespace {

// Positive or negative normal numbers whose reciprocal or root is normal.
bool refinable(uint32_t x, uint32_t r)
{
    uint32_t ex = (x >> 23) & 0xffu, er = (r >> 23) & 0xffu;
    return ex > 1 && ex < 0xfd && er > 1 && er < 0xfe;
}

uint32_t fma_rn(uint32_t a, uint32_t b, uint32_t c)
{
    return softfloat_f32_fma(a, b, c, 3, 1, 1);
}

} // namespace

uint32_t drovane_eval_rcp(uint32_t x, const drovane_eval_context *)
{
    uint32_t r = sfu_rcp(x);
    if (!refinable(x, r))
        return r;
    uint32_t e = fma_rn(x ^ 0x80000000u, r, 0x3f800000u);
    return fma_rn(e, r, r);
}

uint32_t drovane_eval_rsqrt(uint32_t x, const drovane_eval_context *)
{
    uint32_t r = sfu_rsqrt(x);
    if ((x & 0x80000000u) || !refinable(x, r))
        return r;
    // r + r / 2 (1 - x r^2).
    uint32_t h = softfloat_f64_to_f32(softfloat_f32_mul_to_f64(x, r, 0x20000000), 3);
    uint32_t e = fma_rn(h ^ 0x80000000u, r, 0x3f800000u);
    return fma_rn(r - (1u << 23), e, r);
}

uint32_t drovane_eval_log2(uint32_t x, const drovane_eval_context *)
{
    return sfu_log2(x);
}
