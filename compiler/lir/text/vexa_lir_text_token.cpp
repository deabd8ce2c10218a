// The token tables of the LIR token form: payload kinds, spellings, the
// built-in id and identity value tables, and the LEB128 numbers.

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "compiler/lir/text/vexa_lir_text.h"

// Maps LIR tokens to payload kinds, spellings and table values, and packs numbers as LEB128
// varints. A reader calls lir_text_next_token repeatedly; it decodes a varint, asks
// lir_text_token_payload what follows, and leaves a number or string in the stream. The id and
// identity tables are indexed by token minus the first token of their range, so the token numbers
// and the row order must change together. The reverse lookups search the same tables.
const uint8_t lir_text_header[LIR_TEXT_HEADER_SIZE] = {'B', 'I', 'R', 1};

namespace {

struct lirp_token_row {
    uint32_t number;
    const char *spelling;
};

// The macro drops the name column, so a row keeps just the number and the spelling.
const lirp_token_row lirp_token_rows[] = {
#define LIR_TEXT_TOKEN(number, name, spelling) {number, spelling},
#include "compiler/lir/text/vexa_lir_text_tokens.inc"
#undef LIR_TEXT_TOKEN
};

// Ids 1 to 98 by token 154 on; 0 is an id without a token ("none").
const uint8_t lirp_builtin_ids[LIR_TOKEN_BUILTIN_LAST - LIR_TOKEN_BUILTIN_FIRST + 1] = {
    1,  2,  3,  4,  5,  6,  0,  8,  9,  29, 10, 11, 0,  12, 13, 0,  14, 15, 16, 17, 18, 0,  20, 21, 22, 23, 24,
    25, 26, 27, 30, 31, 32, 33, 34, 35, 36, 39, 41, 42, 43, 80, 44, 45, 46, 47, 48, 49, 50, 78, 51, 52, 64, 65,
    66, 67, 68, 69, 70, 71, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 72, 74, 75, 94, 95, 96, 97, 98,
};

const uint32_t lirp_identity_values[LIR_TOKEN_IDENTITY_F16_INF_X2 - LIR_TOKEN_IDENTITY_ZERO + 1] = {
    0,           0xffffffffu, 1,           0x00010001u, 0x80000000u, 0x80008000u, 0x80808080u, 0x7fffffffu,
    0x7fff7fffu, 0x7f7f7f7fu, 0x3f800000u, 0x3c003c00u, 0xff800000u, 0x7f800000u, 0xfc00fc00u, 0x7c007c00u,
};

} // namespace

uint32_t lir_text_token_payload(uint64_t token)
{
    if (token == LIR_TOKEN_INT || token == LIR_TOKEN_VALUE)
        return LIR_TEXT_PAYLOAD_NUMBER;
    // One range test covers the string tokens, so a token numbered between these two is read with
    // a string after it.
    if (token >= LIR_TOKEN_SWIZZLE_LANES && token <= LIR_TOKEN_TARGET_LABEL)
        return LIR_TEXT_PAYLOAD_STRING;
    return LIR_TEXT_PAYLOAD_NONE;
}

// Computed spellings land in the caller's buffer, table spellings are constants, and an unknown
// token gives nullptr. The ranges are tested before the table and win over a row with the same
// number.
const char *lir_text_token_spelling(uint64_t token, char *buffer, size_t size)
{
    uint32_t code = 0;
    if (token >= LIR_TOKEN_SPACE_FIRST && token <= LIR_TOKEN_SPACE_LAST) {
        snprintf(buffer, size, "space%u", static_cast<uint32_t>(token - LIR_TOKEN_SPACE_FIRST));
        return buffer;
    }
    if (token >= LIR_TOKEN_BUILTIN_FIRST && token <= LIR_TOKEN_BUILTIN_LAST) {
        snprintf(buffer, size, "builtin%u", lir_text_builtin_id(static_cast<uint32_t>(token)));
        return buffer;
    }
    if (token <= UINT32_MAX && lir_opcode_from_token(static_cast<uint32_t>(token), &code)) {
        // "CMPBE_OP_FADD" is "op.fadd".
        const char *name = lir_opcode_name(code) + 9;
        size_t n = snprintf(buffer, size, "op.");
        for (; *name != '\0' && n + 1 < size; name++)
            buffer[n++] = static_cast<char>(tolower(static_cast<unsigned char>(*name)));
        buffer[n < size ? n : size - 1] = '\0';
        return buffer;
    }
    for (const lirp_token_row &row : lirp_token_rows)
        if (row.number == token)
            return row.spelling;
    return nullptr;
}

uint32_t lir_text_space_token(uint32_t space)
{
    // A space past the range falls back to token 152, so its number is not kept.
    return space <= LIR_TOKEN_SPACE_LAST - LIR_TOKEN_SPACE_FIRST ? LIR_TOKEN_SPACE_FIRST + space : 152u;
}

uint32_t lir_text_builtin_id(uint32_t token)
{
    if (token < LIR_TOKEN_BUILTIN_FIRST || token > LIR_TOKEN_BUILTIN_LAST)
        return 0;
    return lirp_builtin_ids[token - LIR_TOKEN_BUILTIN_FIRST];
}

uint32_t lir_text_builtin_token(uint32_t id)
{
    // Zero marks unused slots in the table; without this return id 0 would match index 6 and give
    // token 160.
    if (id == 0)
        return 0;
    for (uint32_t i = 0; i < sizeof lirp_builtin_ids; i++)
        if (lirp_builtin_ids[i] == id)
            return LIR_TOKEN_BUILTIN_FIRST + i;
    return 0;
}

uint32_t lir_text_identity_value(uint32_t token)
{
    // A token outside the range gets the last row's value, 0x7c007c00.
    if (token < LIR_TOKEN_IDENTITY_ZERO || token > LIR_TOKEN_IDENTITY_F16_INF_X2)
        return lirp_identity_values[LIR_TOKEN_IDENTITY_F16_INF_X2 - LIR_TOKEN_IDENTITY_ZERO];
    return lirp_identity_values[token - LIR_TOKEN_IDENTITY_ZERO];
}

uint32_t lir_text_identity_token(uint32_t value)
{
    // The last row stands for every value outside the table.
    for (uint32_t i = 0; i + 1 < sizeof lirp_identity_values / sizeof lirp_identity_values[0]; i++)
        if (lirp_identity_values[i] == value)
            return LIR_TOKEN_IDENTITY_ZERO + i;
    return LIR_TOKEN_IDENTITY_F16_INF_X2;
}

// Writes seven bits per byte, lowest first, with bit 7 set while more follow: 300 becomes 0xac
// 0x02. Zero takes one byte and a full 64-bit value ten, so out must have room for them.
uint32_t lir_text_encode_varint(uint64_t value, uint8_t *out)
{
    uint32_t n = 0;
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        out[n++] = value != 0 ? byte | 0x80 : byte;
    } while (value != 0);
    return n;
}

// On failure at and value stay untouched; data that ends on a byte with bit 7 set fails too.
bool lir_text_decode_varint(const uint8_t *data, size_t size, size_t *at, uint64_t *value)
{
    uint64_t result = 0;
    for (size_t i = *at, shift = 0; i < size; i++, shift += 7) {
        uint64_t group = data[i] & 0x7f;
        // The tenth byte holds bit 63 alone.
        if (shift == 63 ? group > 1 : shift > 63)
            return false;
        result |= group << shift;
        if ((data[i] & 0x80) == 0) {
            *at = i + 1;
            *value = result;
            return true;
        }
    }
    return false;
}

// Returns 0 both at the end and on bad data; stream->broken tells them apart.
uint32_t lir_text_next_token(lir_text_stream *stream)
{
    if (stream->broken || stream->position >= stream->size)
        return 0;
    // Work on a copy, so the stream moves on after the whole token and payload have been decoded.
    size_t at = stream->position;
    uint64_t token = 0;
    // Token 0 is the end of the data, never a token in it.
    bool ok = lir_text_decode_varint(stream->data, stream->size, &at, &token) && token != 0 && token <= UINT32_MAX;
    const uint32_t payload = ok ? lir_text_token_payload(token) : LIR_TEXT_PAYLOAD_NONE;
    if (ok && payload == LIR_TEXT_PAYLOAD_NUMBER)
        ok = lir_text_decode_varint(stream->data, stream->size, &at, &stream->number);
    if (ok && payload == LIR_TEXT_PAYLOAD_STRING) {
        // The terminator must be inside the data.
        const void *end = memchr(stream->data + at, 0, stream->size - at);
        ok = end != nullptr;
        if (ok) {
            // The string points into the stream's data, which must outlive its use.
            stream->string = reinterpret_cast<const char *>(stream->data + at);
            stream->string_length = static_cast<uint32_t>(static_cast<const uint8_t *>(end) - (stream->data + at));
            at += stream->string_length + 1;
        }
    }
    if (!ok) {
        stream->broken = 1;
        // Moving to the end and setting broken makes later calls return 0 as well.
        stream->position = stream->size;
        return 0;
    }
    stream->position = static_cast<uint32_t>(at);
    return static_cast<uint32_t>(token);
}
