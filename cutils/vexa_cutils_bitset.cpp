/*
 * Fills and searches bit sets a word at a time: each search masks off the bits on the wrong side
 * of its start, then lets a count of leading or trailing zeros pick the bit. Positions are held in
 * 64 bits where a sum or a step past either end could leave the 32-bit range.
 */
#include "cutils/vexa_cutils_bitset.h"

void cutils_bitset_set_range(uint32_t *words, uint32_t first, uint32_t count, uint32_t word_count)
{
    uint64_t begin = first;
    // 64 bits keep first + count from wrapping; whatever lies past the last word is dropped.
    uint64_t end = begin + count;
    for (uint32_t w = 0; w < word_count; w++) {
        uint64_t lo = static_cast<uint64_t>(w) * 32;
        uint64_t hi = lo + 32;
        uint64_t a = begin > lo ? begin : lo;
        uint64_t b = end < hi ? end : hi;
        uint32_t word = 0;
        if (a < b) {
            uint32_t width = static_cast<uint32_t>(b - a);
            // A shift by 32 is undefined, so a full word is a separate case. For first 30 and
            // count 4, word 0 gets 3 << 30 and word 1 gets 3.
            uint32_t ones = width >= 32 ? 0xffffffffu : (1u << width) - 1;
            word = ones << (a - lo);
        }
        words[w] = word;
    }
}

int32_t cutils_bitset_find_next(const uint32_t *words, int32_t index, uint32_t word_count)
{
    int64_t bit = static_cast<int64_t>(index) + 1;
    if (bit < 0)
        bit = 0;
    int64_t total = static_cast<int64_t>(word_count) * 32;
    // Stops at 2^31 bits, so that the highest index returned is INT32_MAX.
    if (total > INT32_MAX)
        total = static_cast<int64_t>(INT32_MAX) + 1;
    while (bit < total) {
        uint32_t w = static_cast<uint32_t>(bit / 32);
        uint32_t word = words[w] & (0xffffffffu << (bit % 32));
        if (word != 0)
            return static_cast<int32_t>(static_cast<int64_t>(w) * 32 + __builtin_ctz(word));
        // Later words are searched from their bit 0, which makes the mask all ones.
        bit = (static_cast<int64_t>(w) + 1) * 32;
    }
    return -1;
}

int32_t cutils_bitset_find_last(const uint32_t *words, uint32_t word_count)
{
    // 0x4000000 words hold 2^31 bits, the most an int32_t index can address.
    if (word_count > 0x4000000u)
        word_count = 0x4000000u;
    for (uint32_t w = word_count; w > 0; w--) {
        if (words[w - 1] != 0)
            return static_cast<int32_t>((w - 1) * 32 + 31 - static_cast<uint32_t>(__builtin_clz(words[w - 1])));
    }
    return -1;
}

int32_t cutils_bitset_find_prev(const uint32_t *words, int32_t index)
{
    // There is no word count to check against: the word holding bit index - 1 must exist.
    if (index <= 0)
        return -1;
    int64_t bit = static_cast<int64_t>(index) - 1;
    while (bit >= 0) {
        int64_t w = bit / 32;
        uint32_t keep = static_cast<uint32_t>(bit % 32);
        uint32_t mask = keep == 31 ? 0xffffffffu : (1u << (keep + 1)) - 1;
        uint32_t word = words[w] & mask;
        if (word != 0)
            return static_cast<int32_t>(w * 32 + 31 - __builtin_clz(word));
        bit = w * 32 - 1;
    }
    return -1;
}

uint32_t *cutils_u32_mask_make(uint32_t *out, uint32_t shift, uint32_t width)
{
    // Width is tested first, so a width of 32 or more gives all ones whatever the shift.
    if (width >= 32)
        *out = 0xffffffffu;
    else if (shift >= 32)
        *out = 0;
    else
        *out = ((1u << width) - 1) << shift;
    return out;
}
