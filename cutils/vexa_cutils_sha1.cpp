/*
 * Computes a SHA-1 digest of a message passed in pieces. Init sets the starting words, update
 * compresses whole 64-byte blocks and keeps the remainder in buffer, and final adds the padding
 * and length, leaving the digest in h. The block pointer tells the compression step where to read,
 * so whole blocks can be taken straight from the caller's data. A state must go through init again
 * before the next message.
 */
#include <string.h>

#include "cutils/vexa_cutils_sha1.h"

namespace {

// n must be 1 to 31; with 0 the right shift would be by 32, which is undefined.
uint32_t cutilsp_rol(uint32_t v, uint32_t n)
{
    return (v << n) | (v >> (32 - n));
}

void cutilsp_sha1_process(cutils_sha1 *state)
{
    const uint8_t *p = state->block;
    uint32_t w[80];
    // Words are big-endian and built from bytes, so neither the host's byte order nor the
    // alignment of the caller's data matters.
    for (int t = 0; t < 16; t++)
        w[t] = static_cast<uint32_t>(p[4 * t]) << 24 | static_cast<uint32_t>(p[4 * t + 1]) << 16 |
               static_cast<uint32_t>(p[4 * t + 2]) << 8 | p[4 * t + 3];
    for (int t = 16; t < 80; t++)
        w[t] = cutilsp_rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = state->h[0], b = state->h[1], c = state->h[2], d = state->h[3], e = state->h[4];
    for (int t = 0; t < 80; t++) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdcu;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6u;
        }
        uint32_t tmp = cutilsp_rol(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = cutilsp_rol(b, 30);
        b = a;
        a = tmp;
    }
    // Added to the old words, not stored over them, which chains each block to those before it.
    state->h[0] += a;
    state->h[1] += b;
    state->h[2] += c;
    state->h[3] += d;
    state->h[4] += e;
}

} // namespace

void cutils_sha1_init(cutils_sha1 *state)
{
    state->h[0] = 0x67452301u;
    state->h[1] = 0xefcdab89u;
    state->h[2] = 0x98badcfeu;
    state->h[3] = 0x10325476u;
    state->h[4] = 0xc3d2e1f0u;
    state->block = nullptr;
    state->pending = nullptr;
    state->pending_len = 0;
    state->byte_count = 0;
    state->padding = 0;
}

void cutils_sha1_update(cutils_sha1 *state, const void *data, int32_t length)
{
    if (length <= 0)
        return;
    state->pending = static_cast<const uint8_t *>(data);
    state->pending_len = length;
    // Taken before the count is advanced. With 10 bytes held and 70 passed, 54 complete the buffer
    // and 16 remain, matching the new count, 80 % 64.
    uint32_t filled = state->byte_count % 64;
    state->byte_count += static_cast<uint32_t>(length);

    if (filled != 0) {
        uint32_t take = 64 - filled;
        if (take > static_cast<uint32_t>(state->pending_len))
            take = static_cast<uint32_t>(state->pending_len);
        memcpy(state->buffer + filled, state->pending, take);
        state->pending += take;
        state->pending_len -= static_cast<int32_t>(take);
        if (filled + take < 64)
            return;
        state->block = state->buffer;
        cutilsp_sha1_process(state);
    }
    while (state->pending_len >= 64) {
        state->block = state->pending;
        cutilsp_sha1_process(state);
        state->pending += 64;
        state->pending_len -= 64;
    }
    // The tail is copied, so the caller's data is not needed after the return.
    memcpy(state->buffer, state->pending, static_cast<size_t>(state->pending_len));
    state->pending_len = 0;
}

void cutils_sha1_final(cutils_sha1 *state)
{
    uint32_t filled = state->byte_count % 64;
    state->padding = 1;
    state->buffer[filled++] = 0x80;
    state->block = state->buffer;
    // The length needs the last 8 bytes. With 55 bytes held, the marker leaves exactly 8 and one
    // block is enough; with 56 it leaves 7, so this block is zero-filled and the length goes into
    // another.
    if (64 - filled < 8) {
        memset(state->buffer + filled, 0, 64 - filled);
        cutilsp_sha1_process(state);
        filled = 0;
    }
    memset(state->buffer + filled, 0, 64 - filled);
    uint64_t bits = static_cast<uint64_t>(state->byte_count) * 8;
    // Big-endian bit count: a 3-byte message puts 24 in the last byte.
    for (int i = 0; i < 8; i++)
        state->buffer[63 - i] = static_cast<uint8_t>(bits >> (8 * i));
    cutilsp_sha1_process(state);
}
