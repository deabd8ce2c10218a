/*
 * Checks SHA-1 against known digests, feeding the messages through init, update and final in
 * several chunk sizes, since the digest must not depend on how the input is split.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cutils/vexa_cutils_sha1.h"

namespace {

std::string hex_digest(const cutils_sha1 &s)
{
    // Five words of eight hex digits plus the terminator. Each snprintf also writes a terminator,
    // which the next word overwrites.
    char out[41];
    for (int i = 0; i < 5; i++)
        snprintf(out + 8 * i, 9, "%08x", s.h[i]);
    return out;
}

std::string sha1_of(const std::string &msg, size_t chunk)
{
    cutils_sha1 s;
    cutils_sha1_init(&s);
    // The last chunk is cut to what remains. An empty message makes no update call, so init
    // followed directly by final must yield its digest.
    for (size_t i = 0; i < msg.size(); i += chunk)
        cutils_sha1_update(&s, msg.data() + i, static_cast<int32_t>(std::min(chunk, msg.size() - i)));
    cutils_sha1_final(&s);
    return hex_digest(s);
}

TEST(CutilsSha1, KnownDigests)
{
    struct Case {
        std::string msg;
        const char *digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the length no longer fits, padding takes a second block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        // 55 bytes: padding and length fit in one block.
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // Whole, byte by byte, and in chunks that straddle block boundaries.
    for (const Case &c : cases) {
        for (size_t chunk : {size_t(1000000), size_t(1), size_t(7), size_t(63), size_t(64), size_t(65)}) {
            // The million-byte message skips chunks of 1 and 7, which would take 1000000 and
            // 142858 updates; 63 and larger still run.
            if (chunk < 64 && c.msg.size() > 100000 && chunk != 63)
                continue;
            EXPECT_EQ(sha1_of(c.msg, chunk), c.digest) << c.msg.size() << " bytes in chunks of " << chunk;
        }
    }
}

} // namespace
