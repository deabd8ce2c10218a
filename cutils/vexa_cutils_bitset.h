#ifndef VEXA_CUTILS_BITSET_H
#define VEXA_CUTILS_BITSET_H

// Bit sets over arrays of 32-bit words: bit i is bit i % 32 of word i / 32.

#include <stdint.h>

// Sets bits first .. first + count - 1 and clears every other bit of the
// word_count words.
void cutils_bitset_set_range(uint32_t *words, uint32_t first, uint32_t count, uint32_t word_count);
// The lowest set bit above index (index -1 searches from bit 0), or -1.
int32_t cutils_bitset_find_next(const uint32_t *words, int32_t index, uint32_t word_count);
int32_t cutils_bitset_find_last(const uint32_t *words, uint32_t word_count);
// The highest set bit below index, or -1.
int32_t cutils_bitset_find_prev(const uint32_t *words, int32_t index);
// ((1 << width) - 1) << shift, all ones when width >= 32.
uint32_t *cutils_u32_mask_make(uint32_t *out, uint32_t shift, uint32_t width);

#endif
