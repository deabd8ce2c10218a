/*
 * Packs values of 1 to 32 bits into 32-bit words, lowest bits first, in pool storage that doubles
 * when full. The position is a word index plus the number of bits used in that word, which stays
 * below 32. An append that fills or crosses a word secures the next one before writing, so a
 * failure leaves the position unchanged.
 */
#include <string.h>

#include "compiler/interface/vexa_ccomp.h"

namespace {

constexpr uint64_t CMPBEPP_WORD_BUFFER_FIRST_WORDS = 32;

// The word behind the current one exists and is zero; the buffer is
// unchanged when its words cannot be doubled.
int cmpbepp_next_word(cmpbep_word_buffer *buffer)
{
    if (buffer->index + 1 < buffer->capacity) {
        buffer->words[buffer->index + 1] = 0;
        return 1;
    }
    uint64_t capacity = buffer->capacity * 2;
    if (capacity > SIZE_MAX / sizeof(uint32_t))
        return 0;
    uint32_t *words = static_cast<uint32_t *>(cmpbep_pool_alloc(buffer->pool, capacity * sizeof(uint32_t)));
    if (words == nullptr)
        return 0;
    memcpy(words, buffer->words, buffer->capacity * sizeof(uint32_t));
    buffer->words = words;
    buffer->capacity = capacity;
    return 1;
}

} // namespace

int cmpbep_word_buffer_init(cmpbep_word_buffer *buffer, cmpbep_pool *pool)
{
    buffer->pool = pool;
    buffer->index = 0;
    buffer->bit = 0;
    buffer->words =
        static_cast<uint32_t *>(cmpbep_pool_alloc(pool, CMPBEPP_WORD_BUFFER_FIRST_WORDS * sizeof(uint32_t)));
    buffer->capacity = buffer->words != nullptr ? CMPBEPP_WORD_BUFFER_FIRST_WORDS : 0;
    return buffer->words != nullptr;
}

int cmpbep_word_buffer_append_bits(cmpbep_word_buffer *buffer, uint32_t n, uint32_t value)
{
    if (n == 0 || n > 32)
        return 0;
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own mask.
    uint32_t mask = n == 32 ? UINT32_MAX : (1u << n) - 1;
    uint32_t bits = value & mask;
    uint32_t pos = static_cast<uint32_t>(buffer->bit);
    uint32_t *word = &buffer->words[buffer->index];
    if (pos + n < 32) {
        *word = (*word & ~(mask << pos)) | (bits << pos);
        buffer->bit = pos + n;
        return 1;
    }
    if (!cmpbepp_next_word(buffer))
        return 0;
    // Fetched again, as growth may have moved the words.
    word = &buffer->words[buffer->index];
    uint32_t below = pos == 0 ? 0 : *word & ((1u << pos) - 1);
    word[0] = below | (bits << pos);
    // At bit 28, appending 8 bits of 0xAB puts 0xB in the top of this word and 0xA in the next,
    // leaving bit at 4.
    if (pos + n > 32)
        word[1] = bits >> (32 - pos);
    buffer->index++;
    buffer->bit = pos + n - 32;
    return 1;
}

uint64_t cmpbep_word_buffer_byte_size(const cmpbep_word_buffer *buffer)
{
    // Whole bytes only: index 2 with bit 12 gives 9.
    return 4 * buffer->index + buffer->bit / 8;
}

uint64_t cmpbep_word_buffer_word_count(const cmpbep_word_buffer *buffer)
{
    return buffer->index;
}

uint32_t *cmpbep_word_buffer_words(const cmpbep_word_buffer *buffer)
{
    // Stale once an append grows the buffer.
    return buffer->words;
}

int cmpbep_word_buffer_is_whole(const cmpbep_word_buffer *buffer)
{
    // The flag belongs to the allocator, so a failed allocation by another of its users counts as
    // well.
    return buffer->pool != nullptr && buffer->pool->allocator->out_of_memory == 0;
}
