#ifndef VEXA_DROVANE_CUSTOM_INSERTER_DIVISION_H
#define VEXA_DROVANE_CUSTOM_INSERTER_DIVISION_H

// The custom inserter's arithmetic families: quotients and remainders
// (vexa_drovane_custom_inserter_division.cpp), the rounding conversions
// between floats and 64-bit integers (_rounding.cpp), and the reciprocal,
// root and float division sequences (_reciprocal.cpp), with the reciprocal
// emitters the three share.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter.h"

#include <cstdint>

struct drovane_instr;

// The entries: each answers Handled false for a pseudo not its own; the
// first tries the other two.
DrovaneInserterResult drovane_expand_division(DrovaneInserter &I, unsigned n);
DrovaneInserterResult drovane_expand_rounding(DrovaneInserter &I, unsigned n);
DrovaneInserterResult drovane_expand_reciprocal(DrovaneInserter &I, unsigned n);

// Begins the opcode with a new GPRegs (GP64Regs when wide) definition and
// returns that register.
uint32_t drovane_emit_new(DrovaneInstrBuilder &B, unsigned opcode, bool wide);
// A new GP64Regs register whose low word is the 32-bit value (the high
// word undefined).
uint32_t drovane_emit_low_word(DrovaneInstrBuilder &B, uint32_t value);
// A new GPRegs register copied from one word of a 64-bit register.
uint32_t drovane_emit_word_copy(DrovaneInstrBuilder &B, uint32_t reg, unsigned subReg);
// The scaling of a float by its exponent that the word conversions share
// (809, 536, 731, 731 with the bound, 536, 798): returns the 798 result,
// *shift the second 731, the amount a 1857 shifts the integer by.
uint32_t drovane_emit_float_scale(DrovaneInstrBuilder &B, uint32_t value, int64_t bound, uint32_t *shift);
// The unconditional jump 548 to the block.
void drovane_emit_jump(DrovaneInstrBuilder &B, llvm::MachineBasicBlock *target);

// dest = 1 / source: one 465 with table2 (the subtarget's feature), else
// the five-instruction sequence.
void drovane_emit_reciprocal(DrovaneInstrBuilder &B, uint32_t source, uint32_t dest, bool table2);
void drovane_emit_reciprocal_sequence(DrovaneInstrBuilder &B, uint32_t source, uint32_t dest);
// The same sequence on a half-precision source: every read of it widens.
void drovane_emit_reciprocal_sequence_f16(DrovaneInstrBuilder &B, uint32_t source, uint32_t dest);
// The f16 sequence evaluated on the constant's bits, instruction by
// instruction: *out is what its last instruction computes.
void drovane_emit_reciprocal_folded(drovane_instr *evaluator, uint32_t constant, uint32_t *out);
// The f32 sequence evaluated, its last step an unscaled 781: *p is that
// product, *q the 809 exponent, so that x * p * 2^q is x / constant.
void drovane_emit_reciprocal_folded_f32(drovane_instr *evaluator, uint32_t constant, uint32_t *p, uint32_t *q);

// dest = 1 / sqrt(a) by the six-instruction sequence.
void drovane_emit_rsqrt(DrovaneInstrBuilder &B, uint32_t a, uint32_t dest);
// The reciprocal's mantissa product *p and exponent *q (new registers).
void drovane_emit_recip_parts(DrovaneInstrBuilder &B, uint32_t a, uint32_t *p, uint32_t *q);
// dest = a * p * 2^q (798).
void drovane_emit_scaled_mul(DrovaneInstrBuilder &B, uint32_t a, uint32_t p, uint32_t q, uint32_t dest);
// dest = the 1055 of the 794 product of a and b.
void drovane_emit_mul_pair(DrovaneInstrBuilder &B, uint32_t a, uint32_t b, uint32_t dest);

// The unsigned 64-bit quotient (or remainder) of a by b: blocks P, S and J
// after the pseudo's block, a 32-bit path in S when both fit, the general
// one in P. Returns J, where the builder then stands after the PHI.
llvm::MachineBasicBlock *drovane_emit_wide_divide(DrovaneInserter &I, uint32_t a, uint32_t b, uint32_t result,
                                                  bool remainder);
// The general path, straight-line at the builder's position: four
// underestimating steps, each recomputing the partial remainder from a.
void drovane_emit_wide_divide_general(DrovaneInserter &I, uint32_t a, uint32_t b, uint32_t result, bool remainder);

#endif
