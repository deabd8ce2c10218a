#ifndef VEXA_DROVANE_CLAUSE_DECODER_H
#define VEXA_DROVANE_CLAUSE_DECODER_H

// A test-only reading of the Drovane clause format, written from the format
// and not from the encoder: the header, the tuples' bodies and top bits by
// the tuple count, the embedded slot and the constant quadwords of one
// clause, and the walk over a code object's clauses by their tags. The
// layout's round trip and the corpus tests read what the encoder wrote
// with it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexa_test {

struct DecodedClause {
    // Bytes from the start of the code.
    size_t offset = 0;
    // 0: a padding quadword, or a stand-in GPU code blob (blob_row >= 0).
    unsigned tuples = 0;
    // The row (0-5, for opcodes 1534-1539) and GPU of a stand-in blob.
    int blob_row = -1, blob_gpu = -1;
    unsigned quads = 1;
    // Quadwords of constants after the tuples'.
    unsigned constant_quads = 0;
    uint64_t header = 0;
    uint8_t tag[8] = {};
    // Each tuple's 78-bit word: bits 0-63, and 64-77.
    uint64_t tuple_low[8] = {}, tuple_high[8] = {};
    // 64-bit values without their low 4 bits.
    std::vector<uint64_t> constants;

    // The fields of a tuple's word: selector (8 bits), register block (27),
    // FMA instruction (23), ADD instruction (20).
    uint32_t selector(unsigned t) const { return uint32_t(tuple_low[t] & 0xFFu); }
    uint32_t register_block(unsigned t) const { return uint32_t((tuple_low[t] >> 8) & 0x7FFFFFFu); }
    uint32_t fma(unsigned t) const { return uint32_t((tuple_low[t] >> 35) & 0x7FFFFFu); }
    uint32_t add(unsigned t) const { return uint32_t(tuple_low[t] >> 58 | (tuple_high[t] & 0x3FFFu) << 6); }
};

// The clause's bits, bit k being bit k % 8 of byte k / 8.
struct ClauseBits {
    std::vector<uint8_t> bytes;
    uint64_t get(unsigned bit, unsigned n) const
    {
        uint64_t value = 0;
        for (unsigned k = 0; k < n; ++k) {
            const unsigned b = bit + k;
            if (b / 8 < bytes.size() && ((bytes[b / 8] >> (b % 8)) & 1u))
                value |= uint64_t(1) << k;
        }
        return value;
    }
};

// Quadwords the tuples of a clause of n tuples take.
inline unsigned clause_tuple_quads(unsigned n)
{
    static const unsigned quads[9] = {1, 1, 2, 3, 3, 4, 5, 5, 6};
    return quads[n > 8 ? 8 : n];
}

// Whether the last tuple quadword of n tuples has a spare half for a
// constant.
inline bool clause_has_embedded_slot(unsigned n)
{
    return n == 3 || n == 5 || n == 6 || n == 8;
}

// Header, tuples and nc constants (the embedded one first, where the tuple
// count leaves its slot) of a clause of n tuples.
// Where each tuple's top 3 bits go, by tuple count: bits of the clause.
inline int clause_top_bit(unsigned n, unsigned t)
{
    static const int top[9][8] = {
        {},
        {0},
        {0, 128 + 125},
        {0, 128, 256 + 125},
        {0, 128, 256 + 125, 256 + 122},
        {0, 128, 256, 256 + 3, 384},
        {0, 128, 256 + 125, 256 + 122, 384, 512 + 125},
        {0, 128, 256 + 125, 256 + 122, 384, 512 + 125, 512 + 122},
        {0, 128, 256 + 125, 256 + 122, 384, 512, 512 + 3, 640},
    };
    return top[n][t];
}

inline DecodedClause decode_clause(const ClauseBits &c, unsigned n, unsigned nc)
{
    static const unsigned body[8][2] = {{8, 53},
                                        {128 + 8, 128 + 53},
                                        {128 + 83, 256 + 83},
                                        {256 + 8, 256 + 53},
                                        {384 + 8, 384 + 53},
                                        {384 + 83, 512 + 83},
                                        {512 + 8, 512 + 53},
                                        {640 + 8, 640 + 53}};
    DecodedClause d;
    d.tuples = n;
    d.header = c.get(83, 45);
    for (unsigned q = 0; q < c.bytes.size() / 16 && q < 8; ++q)
        d.tag[q] = c.bytes[16 * q];
    for (unsigned t = 0; t < n; ++t) {
        const uint64_t lo45 = c.get(body[t][0], 45), hi30 = c.get(body[t][1], 30);
        const uint64_t top3 = c.get(unsigned(clause_top_bit(n, t)), 3);
        d.tuple_low[t] = lo45 | hi30 << 45;
        d.tuple_high[t] = hi30 >> 19 | top3 << 11;
    }
    const unsigned last = 128 * (clause_tuple_quads(n) - 1);
    unsigned left = nc;
    if (clause_has_embedded_slot(n) && left > 0) {
        if (n == 3 || n == 6)
            d.constants.push_back(c.get(last + 8, 60));
        else
            d.constants.push_back(c.get(last - 128 + 113, 15) | c.get(last + 83, 45) << 15);
        --left;
    }
    for (unsigned p = clause_tuple_quads(n); left > 0; ++p, left -= left > 1 ? 2 : 1) {
        d.constants.push_back(c.get(128 * p + 8, 60));
        if (left > 1)
            d.constants.push_back(c.get(128 * p + 68, 60));
    }
    d.quads =
        clause_tuple_quads(n) +
        (nc > (clause_has_embedded_slot(n) ? 1u : 0u) ? (nc - (clause_has_embedded_slot(n) ? 1u : 0u) + 1) / 2 : 0u);
    return d;
}

// The tag (byte 0) of each tuple quadword of a clause of n tuples: without
// constant quadwords after the tuples, and with them.
inline uint8_t clause_tuple_tag(unsigned n, unsigned quad, bool constants)
{
    static const uint8_t bare[9][6] = {
        {},
        {0x48},
        {0x28, 0x43},
        {0x28, 0x20, 0x44},
        {0x28, 0x20, 0x45},
        {0x28, 0x20, 0x80, 0x50},
        {0x28, 0x20, 0x01, 0x60, 0x46},
        {0x28, 0x20, 0x01, 0x60, 0x47},
        {0x28, 0x20, 0x01, 0x60, 0xC0, 0x58},
    };
    const uint8_t tag = bare[n][quad];
    // The last tuple quadword loses its end mark (0x40) when constants
    // follow.
    return constants && quad + 1 == clause_tuple_quads(n) ? uint8_t(tag & ~0x40u) : tag;
}

// The bits of a tuple quadword's byte 0 that are no tag: tuples' top bits
// placed there.
inline uint8_t clause_tag_free_bits(unsigned n, unsigned quad)
{
    unsigned bits = 0;
    for (unsigned t = 0; t < n; t++) {
        const int at = clause_top_bit(n, t) - 128 * int(quad);
        if (at >= 0 && at < 8)
            bits |= 7u << at;
    }
    return uint8_t(bits);
}

// The stand-in for a per-GPU code blob that only hardware could give, at
// the code's offset: 112 + 16 x ((row + gpu) mod 6) bytes of 16-byte words,
// word w holding 0xB0 + row, gpu, w and zeros. The words it takes, or 0.
inline size_t stand_in_blob_quads(const uint8_t *code, size_t size, int *row, int *gpu)
{
    if (size < 16 || code[0] < 0xB0 || code[0] > 0xB5 || code[1] > 5)
        return 0;
    const unsigned r = code[0] - 0xB0u, g = code[1];
    const size_t quads = 7 + (r + g) % 6;
    if (size < 16 * quads)
        return 0;
    for (size_t w = 0; w < quads; w++) {
        const uint8_t *q = code + 16 * w;
        bool match = q[0] == code[0] && q[1] == g && q[2] == w;
        for (size_t k = 3; k < 16 && match; k++)
            match = q[k] == 0;
        if (!match)
            return 0;
    }
    *row = int(r);
    *gpu = int(g);
    return quads;
}

// The clauses of a code object, in order, by their tags: each clause's
// tuple count from the tags of its tuple quadwords (less the bits tuples'
// top bits take), then its constant quadwords (tag bits 0x30, the last with
// 0x40 too). An all-zero quadword is a padding clause, a stand-in blob one
// clause of its words. False, with the offset and the reason, at bytes that
// are no clause.
inline bool decode_code(const uint8_t *code, size_t size, std::vector<DecodedClause> *clauses, std::string *error)
{
    size_t at = 0;
    while (at < size) {
        if (size - at < 16) {
            *error = "a partial quadword at " + std::to_string(at);
            return false;
        }
        bool zero = true;
        for (size_t k = 0; k < 16; k++)
            zero = zero && code[at + k] == 0;
        if (zero) {
            DecodedClause padding;
            padding.offset = at;
            clauses->push_back(padding);
            at += 16;
            continue;
        }
        DecodedClause blob;
        if (const size_t quads = stand_in_blob_quads(code + at, size - at, &blob.blob_row, &blob.blob_gpu)) {
            blob.offset = at;
            blob.quads = unsigned(quads);
            clauses->push_back(blob);
            at += 16 * quads;
            continue;
        }
        unsigned tuples = 0;
        bool constants = false;
        for (unsigned n = 1; n <= 8 && tuples == 0; n++)
            for (bool with : {false, true}) {
                const unsigned quads = clause_tuple_quads(n);
                if (size - at < 16 * size_t(quads))
                    continue;
                bool match = true;
                for (unsigned q = 0; q < quads && match; q++)
                    match = (code[at + 16 * q] & ~clause_tag_free_bits(n, q)) == clause_tuple_tag(n, q, with);
                if (match) {
                    tuples = n;
                    constants = with;
                    break;
                }
            }
        if (tuples == 0) {
            static const char hex[] = "0123456789abcdef";
            *error = "no clause starts at " + std::to_string(at) + " (bytes";
            for (size_t k = at; k < at + 16; k++)
                *error += std::string(" ") + hex[code[k] >> 4] + hex[code[k] & 15];
            *error += ")";
            return false;
        }
        unsigned quads = clause_tuple_quads(tuples), constant_quads = 0;
        for (bool last = !constants; !last; constant_quads++) {
            const size_t q = at + 16 * size_t(quads + constant_quads);
            if (q + 16 > size || (code[q] & 0x30u) != 0x30u || quads + constant_quads >= 8) {
                *error = "the clause at " + std::to_string(at) + " has no last constant quadword";
                return false;
            }
            last = (code[q] & 0x40u) != 0;
        }
        ClauseBits bits{std::vector<uint8_t>(code + at, code + at + 16 * size_t(quads + constant_quads))};
        const unsigned embedded = clause_has_embedded_slot(tuples) ? 1u : 0u;
        DecodedClause d = decode_clause(bits, tuples, embedded + 2 * constant_quads);
        d.offset = at;
        d.constant_quads = constant_quads;
        d.quads = quads + constant_quads;
        clauses->push_back(d);
        at += 16 * size_t(d.quads);
    }
    return true;
}

} // namespace vexa_test

#endif
