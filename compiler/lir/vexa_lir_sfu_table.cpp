// The tables of the special-function model. Seven interpolation records,
// four logarithm, three sine and four arctangent records are the
// hardware's; tools/sfu_table_fit.cpp
// fitted the others against MPFR, so they agree with the hardware to within
// its last place but not necessarily bit for bit. The same tool computed
// the argument-reduction table, which is exact.

#include "compiler/lir/vexa_lir_sfu.h"

const sfu_table_entry sfu_table[SFU_TABLE_ENTRIES] = {
#include "compiler/lir/vexa_lir_sfu_table.inc"
};

const sfu_log_entry sfu_log_table[SFU_LOG_TABLE_ENTRIES] = {
#include "compiler/lir/vexa_lir_sfu_log_table.inc"
};

const sfu_table_entry sfu_sine_table[64] = {
#include "compiler/lir/vexa_lir_sfu_sine_table.inc"
};

const sfu_table_entry sfu_atan_table[2][38] = {
#include "compiler/lir/vexa_lir_sfu_atan_table.inc"
};

const uint32_t sfu_reduce_table[256][3] = {
#include "compiler/lir/vexa_lir_sfu_reduce_table.inc"
};

int64_t sfu_table_interp(uint32_t x, uint32_t entry)
{
    const sfu_table_entry &e = sfu_table[entry < SFU_TABLE_ENTRIES ? entry : 0];
    int64_t xs = x & 0xfffff;
    int64_t q = ((xs >> 5) * (xs >> 5)) >> 12;
    return (xs * e.c1 * 2 + q * (e.c2 * 16 + ((e.c3 * (xs >> 10)) >> 5)) + e.c0 * (1 << 18)) >> 18;
}
