#ifndef VEXA_LLX_DROVANE_VALUE_H
#define VEXA_LLX_DROVANE_VALUE_H

// The values of the Drovane intrinsics whose GPU instruction sequence is not
// one of the instruction evaluator's: each is that sequence written out as
// a fixed chain of soft-float steps on binary32 patterns (binary16 for the
// one half-precision form), nearest even unless a step rounds otherwise, so
// that a folded call gives the GPU's bits. Pure functions; no host floating
// point.

#include <stdint.h>

// Sine (sine set) or cosine (clear) of pi times s.
uint32_t vexa_drovane_trigpi(uint32_t s, int sine);
// Cube root.
uint32_t vexa_drovane_cbrt(uint32_t s);
// The short forms of the half_ built-ins: e^s, 2^s, ln s, log2 s, 1 / sqrt
// s and sqrt s.
uint32_t vexa_drovane_half_exp(uint32_t s);
uint32_t vexa_drovane_half_exp2(uint32_t s);
uint32_t vexa_drovane_half_log(uint32_t s);
uint32_t vexa_drovane_half_log2(uint32_t s);
uint32_t vexa_drovane_half_rsqrt(uint32_t s);
uint32_t vexa_drovane_half_sqrt(uint32_t s);
// x to the power y; kind as softfloat_pow_special's (0 pow, 2 powr).
uint32_t vexa_drovane_power(uint32_t x, uint32_t y, uint32_t kind);
// Binary16 square root as h x rsqrt(h), a zero of either sign kept.
uint32_t vexa_drovane_sqrt_f16(uint32_t h);

#endif
