#ifndef VEXA_CCOMP_DICT_TAGS_H
#define VEXA_CCOMP_DICT_TAGS_H

// The dictionary's probe index: one tag byte per slot beside the slot
// array, so that a probe scans 16 slots at a time instead of reading every
// slot it passes. The key hash puts many identifiers on neighbouring slots,
// and probe runs get long; the tags keep them cheap without moving any entry
// from the slot the hash gives it.
//
// A tag is 0 for an empty slot, 1 for a tombstone, and 2 to 255 from the
// mixed hash for a live entry. The first 15 tags are repeated behind the last
// one, so a group starting at any slot is one load.

#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define CMPBEPP_TAG_EMPTY 0u
#define CMPBEPP_TAG_TOMBSTONE 1u
#define CMPBEPP_TAG_GROUP 16u

// Masks of a group's slots, bit b for the slot b places on.
struct cmpbepp_tag_group {
    uint32_t empty;
    uint32_t match;
    uint32_t tombstone;
};

inline uint8_t cmpbepp_tag_of(uint64_t hash)
{
    return static_cast<uint8_t>(2 + (((hash * 0x9e3779b97f4a7c15ull) >> 32) % 254));
}

inline cmpbepp_tag_group cmpbepp_tag_group_portable(const uint8_t *tags, uint8_t tag)
{
    cmpbepp_tag_group g = {0, 0, 0};
    for (uint32_t b = 0; b < CMPBEPP_TAG_GROUP; b++) {
        g.empty |= static_cast<uint32_t>(tags[b] == CMPBEPP_TAG_EMPTY) << b;
        g.match |= static_cast<uint32_t>(tags[b] == tag) << b;
        g.tombstone |= static_cast<uint32_t>(tags[b] == CMPBEPP_TAG_TOMBSTONE) << b;
    }
    return g;
}

#if defined(__SSE2__)
inline cmpbepp_tag_group cmpbepp_tag_group_sse2(const uint8_t *tags, uint8_t tag)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tags));
    cmpbepp_tag_group g;
    g.empty = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    g.match = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(tag)))));
    g.tombstone = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(CMPBEPP_TAG_TOMBSTONE))));
    return g;
}
#endif

// The group's slots that can end or change a probe: empty, tombstone or the
// tag. Most groups of a long run have none, and are passed with this alone.
inline uint32_t cmpbepp_tag_group_any(const uint8_t *tags, uint8_t tag)
{
#if defined(__SSE2__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tags));
    // Empty and tombstone are the tags below 2, those that 1 saturates to 0.
    __m128i low = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(1)), _mm_setzero_si128());
    __m128i hit = _mm_or_si128(low, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(tag))));
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
#else
    cmpbepp_tag_group g = cmpbepp_tag_group_portable(tags, tag);
    return g.empty | g.match | g.tombstone;
#endif
}

inline cmpbepp_tag_group cmpbepp_tag_group_at(const uint8_t *tags, uint8_t tag)
{
#if defined(__SSE2__)
    return cmpbepp_tag_group_sse2(tags, tag);
#else
    return cmpbepp_tag_group_portable(tags, tag);
#endif
}

#endif
