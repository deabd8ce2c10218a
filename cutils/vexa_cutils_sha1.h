#ifndef VEXA_CUTILS_SHA1_H
#define VEXA_CUTILS_SHA1_H

// SHA-1 over messages of up to 2^29 bytes (the byte count is 32 bits).

#include <stdint.h>

struct cutils_sha1 {
    // The digest after cutils_sha1_final, as native 32-bit words.
    uint32_t h[5];
    const uint8_t *block;
    uint8_t buffer[64];
    const uint8_t *pending;
    int32_t pending_len;
    uint32_t byte_count;
    uint8_t padding;
};

void cutils_sha1_init(cutils_sha1 *state);
void cutils_sha1_update(cutils_sha1 *state, const void *data, int32_t length);
void cutils_sha1_final(cutils_sha1 *state);

#endif
