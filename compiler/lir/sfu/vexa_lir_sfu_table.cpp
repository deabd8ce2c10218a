// The tables of the special-function model. Seven interpolation records,
// four logarithm, three sine and four arctangent records are the
// hardware's; tools/sfu_table_fit.cpp
// fitted the others against MPFR, so they agree with the hardware to within
// its last place but not necessarily bit for bit. The same tool computed
// the argument-reduction table, which is exact. The sixteen logarithm
// segments after the generated records are the hardware's.

#include "compiler/lir/sfu/vexa_lir_sfu.h"

const sfu_table_entry sfu_table[SFU_TABLE_ENTRIES] = {
#include "compiler/lir/sfu/vexa_lir_sfu_table.inc"
    // log2(x) / (x - 1) of the reduced significand x in [0.75, 1.5), by its
    // four top fraction bits.
    {-663, 31411, -1512725, 387270507}, // 304
    {-550, 27411, -1394980, 375650044}, // 305
    {-460, 24095, -1291886, 364911163}, // 306
    {-389, 21323, -1200988, 354946862}, // 307
    {-331, 18981, -1120332, 345667671}, // 308
    {-285, 16992, -1048361, 336998119}, // 309
    {-247, 15284, -983799, 328873981},  // 310
    {-211, 13794, -925600, 321240218},  // 311
    {-216, 14964, -1104953, 445643136}, // 312
    {-191, 13670, -1047676, 437036020}, // 313
    {-165, 12517, -995265, 428867215},  // 314
    {-147, 11509, -947167, 421100074},  // 315
    {-133, 10618, -902891, 413702169},  // 316
    {-118, 9813, -862004, 406644667},   // 317
    {-106, 9096, -824161, 399901862},   // 318
    {-97, 8456, -789048, 393450714},    // 319
};

const sfu_log_entry sfu_log_table[SFU_LOG_TABLE_ENTRIES] = {
#include "compiler/lir/sfu/vexa_lir_sfu_log_table.inc"
};

const sfu_table_entry sfu_sine_table[64] = {
#include "compiler/lir/sfu/vexa_lir_sfu_sine_table.inc"
};

const sfu_table_entry sfu_atan_table[2][38] = {
#include "compiler/lir/sfu/vexa_lir_sfu_atan_table.inc"
};

const uint32_t sfu_reduce_table[256][3] = {
#include "compiler/lir/sfu/vexa_lir_sfu_reduce_table.inc"
};

int64_t sfu_table_interp(uint32_t x, uint32_t entry)
{
    const sfu_table_entry &e = sfu_table[entry < SFU_TABLE_ENTRIES ? entry : 0];
    int64_t xs = x & 0xfffff;
    int64_t q = ((xs >> 5) * (xs >> 5)) >> 12;
    return (xs * e.c1 * 2 + q * (e.c2 * 16 + ((e.c3 * (xs >> 10)) >> 5)) + e.c0 * (1 << 18)) >> 18;
}
