/*
 * Implements the literal converter's integer arithmetic on arrays of 32-bit words drawn from a
 * pool. Growing operations first make room, then work in place and trim, while multiplication,
 * division and the sticky shift build a new integer and leave their operands unchanged. Reads past
 * the top word yield the sign, so operands of different lengths can be combined without padding
 * the shorter one. The sign is read from the last word, so a count never drops below 1.
 * Multiplication and division work on non-negative magnitudes, and both rely on fresh pool memory
 * being zero.
 */
#include "compiler/essl/preprocessor/vexa_essl_bigint.h"

#include <string.h>

namespace {

uint32_t essl_psign_word(const essl_bigint *value)
{
    return (value->words[value->count - 1] >> 31) != 0 ? 0xFFFFFFFFu : 0;
}

// Word i of the value sign-extended without end; 0 below word 0.
uint32_t essl_pword(const essl_bigint *value, int64_t i, uint32_t sign)
{
    if (i < 0)
        return 0;
    return i < value->count ? value->words[i] : sign;
}

// Makes room for count words without changing the value or its count. Capacity at least doubles,
// so repeated growth by a word or two rarely copies: from 4, a request for 5 gives 8 and a request
// for 20 gives 20. If the pool runs out, the value is left as it was.
bool essl_preserve(cmpbep_pool *pool, essl_bigint *value, uint32_t count)
{
    if (count <= value->capacity)
        return true;
    uint32_t capacity = value->capacity * 2;
    if (capacity < count)
        capacity = count;
    auto *words = static_cast<uint32_t *>(cmpbep_pool_alloc(pool, sizeof(uint32_t) * capacity));
    if (words == nullptr)
        return false;
    // Just the words in use are copied. Callers must write the words above the old count before
    // they raise the count.
    memcpy(words, value->words, sizeof(uint32_t) * value->count);
    value->words = words;
    value->capacity = capacity;
    return true;
}

// The words are not cleared here. The new, multiply and divide functions read them as zero, so
// they depend on the pool returning zeroed memory.
essl_bigint *essl_pnew_words(cmpbep_pool *pool, uint32_t count)
{
    auto *value = static_cast<essl_bigint *>(cmpbep_pool_alloc(pool, sizeof(essl_bigint)));
    // A failed first allocation skips the second, so the one null test below covers both.
    uint32_t *words =
        value != nullptr ? static_cast<uint32_t *>(cmpbep_pool_alloc(pool, sizeof(uint32_t) * count)) : nullptr;
    if (words == nullptr)
        return nullptr;
    value->words = words;
    value->count = count;
    value->capacity = count;
    return value;
}

// Deep copy, so the result can be changed in place while the source stays intact. The extra words
// add capacity, not length.
essl_bigint *essl_pcopy(cmpbep_pool *pool, const essl_bigint *value, uint32_t extra)
{
    essl_bigint *copy = essl_pnew_words(pool, value->count + extra);
    if (copy == nullptr)
        return nullptr;
    memcpy(copy->words, value->words, sizeof(uint32_t) * value->count);
    copy->count = value->count;
    return copy;
}

// Words of a non-negative value without its zero top words; at least 1.
uint32_t essl_pmagnitude_words(const essl_bigint *value)
{
    uint32_t n = value->count;
    while (n > 1 && value->words[n - 1] == 0)
        n--;
    return n;
}

uint32_t essl_pbit(const uint32_t *words, uint32_t bit)
{
    return (words[bit / 32] >> (bit % 32)) & 1u;
}

} // namespace

essl_bigint *essl_bigint_new(cmpbep_pool *pool)
{
    // Two of the four words are spare, so a new integer can double its length before its array has
    // to be copied.
    essl_bigint *value = essl_pnew_words(pool, 4);
    if (value != nullptr)
        value->count = 2;
    return value;
}

// Sets the length exactly and does not trim. Shrinking cuts off high words and so can change both
// value and sign. A count of 0 is raised to 1, because the sign needs a word to live in.
int essl_bigint_resize(cmpbep_pool *pool, essl_bigint *value, uint32_t count)
{
    if (count == 0)
        count = 1;
    if (count > value->count) {
        const uint32_t sign = essl_psign_word(value);
        if (!essl_preserve(pool, value, count))
            return 0;
        for (uint32_t i = value->count; i < count; i++)
            value->words[i] = sign;
    } else
        for (uint32_t i = count; i < value->count; i++)
            value->words[i] = 0;
    value->count = count;
    return 1;
}

// Drops a top word when the word below already carries the same sign bit. The words FFFFFFFF, 0
// keep both, since without the zero the value would read as -1, whereas 5, 0 becomes the single
// word 5.
void essl_bigint_trim(essl_bigint *value)
{
    while (value->count > 1) {
        const uint32_t top = value->words[value->count - 1];
        const uint32_t below_sign = value->words[value->count - 2] >> 31;
        if (!((top == 0 && below_sign == 0) || (top == 0xFFFFFFFFu && below_sign != 0)))
            break;
        value->words[--value->count] = 0;
    }
}

int essl_bigint_set_i64(cmpbep_pool *pool, essl_bigint *value, int64_t number)
{
    if (!essl_bigint_resize(pool, value, 2))
        return 0;
    const uint64_t bits = static_cast<uint64_t>(number);
    value->words[0] = static_cast<uint32_t>(bits);
    value->words[1] = static_cast<uint32_t>(bits >> 32);
    // Small numbers end up in one word: -1 fills both words with ones and the upper one is
    // dropped.
    essl_bigint_trim(value);
    return 1;
}

int essl_bigint_negate(cmpbep_pool *pool, essl_bigint *value)
{
    // One more word, so that the most negative value of a length has room.
    if (!essl_bigint_resize(pool, value, value->count + 1))
        return 0;
    // Two's complement negation inverts each word and adds 1 through the carry. The single word
    // 80000000 is first extended with FFFFFFFF and becomes 80000000, 0, which is +2^31. For zero
    // the carry runs out of the top and is dropped.
    uint64_t carry = 1;
    for (uint32_t i = 0; i < value->count; i++) {
        const uint64_t sum = static_cast<uint64_t>(~value->words[i]) + carry;
        value->words[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
    essl_bigint_trim(value);
    return 1;
}

int essl_bigint_add(cmpbep_pool *pool, essl_bigint *value, const essl_bigint *addend)
{
    const uint32_t addend_sign = essl_psign_word(addend);
    // One word more than the longer operand holds any sum, so the carry out of the top word can be
    // ignored.
    const uint32_t count = (value->count > addend->count ? value->count : addend->count) + 1;
    if (!essl_bigint_resize(pool, value, count))
        return 0;
    uint64_t carry = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t sum = static_cast<uint64_t>(value->words[i]) + essl_pword(addend, i, addend_sign) + carry;
        value->words[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
    essl_bigint_trim(value);
    return 1;
}

int essl_bigint_greater(cmpbep_pool *, const essl_bigint *a, const essl_bigint *b, int *greater)
{
    const uint32_t sign_a = essl_psign_word(a);
    const uint32_t sign_b = essl_psign_word(b);
    *greater = 0;
    // With different signs, a is greater exactly when b is the negative one.
    if (sign_a != sign_b) {
        *greater = sign_b != 0;
        return 1;
    }
    // With equal signs the sign-extended words order as unsigned numbers.
    for (int64_t i = static_cast<int64_t>(a->count > b->count ? a->count : b->count) - 1; i >= 0; i--) {
        const uint32_t wa = essl_pword(a, i, sign_a);
        const uint32_t wb = essl_pword(b, i, sign_b);
        if (wa != wb) {
            *greater = wa > wb;
            return 1;
        }
    }
    return 1;
}

int essl_bigint_shift_left(cmpbep_pool *pool, essl_bigint *value, uint32_t bits)
{
    const uint32_t whole = bits / 32;
    const uint32_t part = bits % 32;
    const uint32_t sign = essl_psign_word(value);
    const uint32_t count = value->count + whole + 1;
    if (!essl_preserve(pool, value, count))
        return 0;
    // From the top down: every word read lies at or below the one written.
    for (int64_t i = count - 1; i >= 0; i--) {
        const int64_t from = i - whole;
        const uint32_t high = essl_pword(value, from, sign);
        const uint32_t low = essl_pword(value, from - 1, sign);
        // A 32-bit word must not be shifted by 32, which is undefined in C++, so a shift by whole
        // words takes the word unchanged.
        value->words[i] = part != 0 ? (high << part) | (low >> (32 - part)) : high;
    }
    value->count = count;
    essl_bigint_trim(value);
    return 1;
}

int essl_bigint_shift_right(cmpbep_pool *, essl_bigint *value, uint32_t bits)
{
    const uint32_t sign = essl_psign_word(value);
    // Everything shifted out leaves the sign: 0, or -1 for a negative value.
    if (bits / 32 >= value->count) {
        memset(value->words, 0, sizeof(uint32_t) * value->count);
        value->words[0] = sign;
        value->count = 1;
        return 1;
    }
    const uint32_t whole = bits / 32;
    const uint32_t part = bits % 32;
    // Runs upwards, since every word read lies at or above the one written. Sign words enter from
    // the top, so the result rounds towards minus infinity: -5 shifted by 1 gives -3.
    for (uint32_t i = 0; i < value->count; i++) {
        const uint32_t low = essl_pword(value, static_cast<int64_t>(i) + whole, sign);
        const uint32_t high = essl_pword(value, static_cast<int64_t>(i) + whole + 1, sign);
        value->words[i] = part != 0 ? (low >> part) | (high << (32 - part)) : low;
    }
    essl_bigint_trim(value);
    return 1;
}

essl_bigint *essl_bigint_shift_right_sticky(cmpbep_pool *pool, const essl_bigint *value, uint32_t bits, int *sticky)
{
    *sticky = 0;
    const uint32_t whole = bits / 32;
    for (uint32_t i = 0; i < value->count && i < whole; i++)
        if (value->words[i] != 0)
            *sticky = 1;
    // The word that is only partly shifted out is tested through a mask of its lost bits. For 18
    // shifted by 4 the mask is 15, the lost bits are 2, and the result is 1 with sticky set.
    if (whole < value->count && bits % 32 != 0 && (value->words[whole] & ((1u << (bits % 32)) - 1)) != 0)
        *sticky = 1;
    essl_bigint *shifted = essl_pcopy(pool, value, 0);
    if (shifted == nullptr || !essl_bigint_shift_right(pool, shifted, bits))
        return nullptr;
    return shifted;
}

int essl_bigint_or_small(cmpbep_pool *pool, essl_bigint *value, uint32_t small)
{
    // A single word must not turn negative.
    if (value->count == 1 && ((value->words[0] | small) >> 31) != 0 && (value->words[0] >> 31) == 0 &&
        !essl_bigint_resize(pool, value, 2))
        return 0;
    value->words[0] |= small;
    return 1;
}

essl_bigint *essl_bigint_mul(cmpbep_pool *pool, const essl_bigint *a, const essl_bigint *b)
{
    // A zero operand gives a newly allocated one-word zero, not the operand itself, so the caller
    // can change the result freely.
    if (essl_bigint_is_zero(a) || essl_bigint_is_zero(b)) {
        essl_bigint *zero = essl_bigint_new(pool);
        if (zero != nullptr)
            essl_bigint_trim(zero);
        return zero;
    }
    const bool negative_a = essl_psign_word(a) != 0;
    const bool negative_b = essl_psign_word(b) != 0;
    const essl_bigint *ma = a;
    const essl_bigint *mb = b;
    // Negation works in place, so a negative operand is copied first.
    if (negative_a) {
        essl_bigint *copy = essl_pcopy(pool, a, 0);
        if (copy == nullptr || !essl_bigint_negate(pool, copy))
            return nullptr;
        ma = copy;
    }
    if (negative_b) {
        essl_bigint *copy = essl_pcopy(pool, b, 0);
        if (copy == nullptr || !essl_bigint_negate(pool, copy))
            return nullptr;
        mb = copy;
    }
    const uint32_t na = essl_pmagnitude_words(ma);
    const uint32_t nb = essl_pmagnitude_words(mb);
    // One word above the product keeps its sign clear.
    essl_bigint *product = essl_pnew_words(pool, na + nb + 1);
    if (product == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < na; i++) {
        uint64_t carry = 0;
        for (uint32_t j = 0; j < nb; j++) {
            // The sum cannot overflow: the largest product plus two full words is exactly 2^64 -
            // 1.
            const uint64_t t = static_cast<uint64_t>(ma->words[i]) * mb->words[j] + product->words[i + j] + carry;
            product->words[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        // Earlier rows reach no higher than word i + nb - 1, so this word is still unused and is
        // assigned rather than added to.
        product->words[i + nb] = static_cast<uint32_t>(carry);
    }
    essl_bigint_trim(product);
    if (negative_a != negative_b && !essl_bigint_negate(pool, product))
        return nullptr;
    return product;
}

int essl_bigint_mul_small_add(cmpbep_pool *pool, essl_bigint *value, uint32_t factor, uint32_t addend)
{
    // Room is reserved before any word changes, so a failure leaves the value intact. Two words
    // are enough, one for the carry and one for the sign: 7FFFFFFF times 10 gives FFFFFFF6 with
    // carry 4, then a zero that trimming removes.
    if (!essl_preserve(pool, value, value->count + 2))
        return 0;
    uint64_t carry = addend;
    for (uint32_t i = 0; i < value->count; i++) {
        const uint64_t t = static_cast<uint64_t>(value->words[i]) * factor + carry;
        value->words[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    // The carry, then a zero word for the sign; trimming drops what is not
    // needed.
    value->words[value->count++] = static_cast<uint32_t>(carry);
    value->words[value->count++] = 0;
    essl_bigint_trim(value);
    return 1;
}

essl_bigint *essl_bigint_divide(cmpbep_pool *pool, const essl_bigint *dividend, const essl_bigint *divisor,
                                int *inexact)
{
    const uint32_t n_bits = essl_bigint_bit_length(dividend);
    const uint32_t d_bits = essl_bigint_bit_length(divisor);
    *inexact = 0;
    if (n_bits < d_bits) {
        *inexact = n_bits != 0;
        return essl_bigint_new(pool);
    }
    // Two numbers of these lengths have a quotient of at most this many bits. For 13 / 3 that is 4
    // - 2 + 1 = 3.
    const uint32_t quotient_bits = n_bits - d_bits + 1;
    essl_bigint *quotient = essl_pnew_words(pool, quotient_bits / 32 + 2);
    // The remainder stays below twice the divisor: one word more than it.
    const uint32_t r_words = essl_pmagnitude_words(divisor) + 1;
    auto *rem = static_cast<uint32_t *>(cmpbep_pool_alloc(pool, sizeof(uint32_t) * r_words));
    if (quotient == nullptr || rem == nullptr)
        return nullptr;
    const uint32_t *d = divisor->words;
    // Schoolbook long division, one quotient bit per step; the remainder
    // starts as the dividend's top d_bits - 1 bits, so only the quotient's
    // bits take a step.
    for (uint32_t bit = n_bits - 1; bit >= quotient_bits; bit--) {
        for (uint32_t i = r_words - 1; i > 0; i--)
            rem[i] = (rem[i] << 1) | (rem[i - 1] >> 31);
        rem[0] = (rem[0] << 1) | essl_pbit(dividend->words, bit);
    }
    // For 13 / 3, bit 2 makes the remainder 3, which is subtracted and sets quotient bit 2. Bits 1
    // and 0 leave 0 and then 1, both below 3, so the quotient is 4 and inexact is set.
    for (int64_t bit = quotient_bits - 1; bit >= 0; bit--) {
        // Shifts from the top word down, so each word takes the top bit of its lower neighbour
        // before that neighbour changes.
        for (uint32_t i = r_words - 1; i > 0; i--)
            rem[i] = (rem[i] << 1) | (rem[i - 1] >> 31);
        rem[0] = (rem[0] << 1) | essl_pbit(dividend->words, static_cast<uint32_t>(bit));
        // rem >= divisor?
        bool at_least = true;
        for (int64_t i = r_words - 1; i >= 0; i--) {
            const uint32_t dw = i < divisor->count ? d[i] : 0;
            if (rem[i] != dw) {
                at_least = rem[i] > dw;
                break;
            }
        }
        if (!at_least)
            continue;
        uint64_t borrow = 0;
        for (uint32_t i = 0; i < r_words; i++) {
            const uint64_t dw = i < divisor->count ? d[i] : 0;
            const uint64_t t = static_cast<uint64_t>(rem[i]) - dw - borrow;
            rem[i] = static_cast<uint32_t>(t);
            // A negative difference wraps in 64 bits and sets bit 32, which becomes the borrow for
            // the next word.
            borrow = (t >> 32) & 1u;
        }
        quotient->words[bit / 32] |= 1u << (bit % 32);
    }
    for (uint32_t i = 0; i < r_words; i++)
        if (rem[i] != 0)
            *inexact = 1;
    essl_bigint_trim(quotient);
    return quotient;
}

uint32_t essl_bigint_bit_length(const essl_bigint *value)
{
    // Zero words are skipped, which also keeps __builtin_clz away from 0, where it is undefined.
    // The words 0, 5 give 32 + 3 = 35.
    for (int64_t i = value->count - 1; i >= 0; i--)
        if (value->words[i] != 0)
            return static_cast<uint32_t>(i) * 32 + (32 - static_cast<uint32_t>(__builtin_clz(value->words[i])));
    return 0;
}

int essl_bigint_is_zero(const essl_bigint *value)
{
    for (uint32_t i = 0; i < value->count; i++)
        if (value->words[i] != 0)
            return 0;
    return 1;
}

uint64_t essl_bigint_low64(const essl_bigint *value)
{
    const uint32_t sign = essl_psign_word(value);
    // A one-word value is sign-extended, so -1 returns 64 one bits. The cast comes before the
    // shift, because shifting a 32-bit word by 32 is undefined.
    return essl_pword(value, 0, sign) | static_cast<uint64_t>(essl_pword(value, 1, sign)) << 32;
}
