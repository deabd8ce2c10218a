/*
 * Checks a buffer that packs bit fields into 32-bit words, low end first, and the LLVM output
 * streams that write bytes into it. The buffer takes its words from the fixture's pool, so a test
 * starves it by using up the pool's head and then making the next chunk request fail. A failed
 * append keeps the words already stored but marks the buffer as no longer whole, which is how a
 * caller learns that stream output was lost.
 */
#include "tests/compiler/interface/ccomp_test_pool.h"

#include <string.h>

#include <string>

#include "compiler/interface/support/vexa_ccomp_word_stream.h"

namespace {

using ccomp_test::alloc_log;
using ccomp_test::PoolTest;

class WordBufferTest : public PoolTest {
  protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the buffer takes its initial words from the
        // pool.
        PoolTest::SetUp();
        ASSERT_EQ(cmpbep_word_buffer_init(&buf, &pool), 1);
    }
    // Reads n words from the start without checking n against the word count, so a test can also
    // look at the partly filled or cleared word after the full ones. n must stay within the
    // capacity.
    std::vector<uint32_t> words(uint64_t n) const
    {
        return std::vector<uint32_t>(cmpbep_word_buffer_words(&buf), cmpbep_word_buffer_words(&buf) + n);
    }
    cmpbep_word_buffer buf;
};

TEST_F(WordBufferTest, BytesFillAWordFromTheLowEnd)
{
    EXPECT_EQ(buf.capacity, 32u);
    // Bits above the given width are dropped: 0x144 appended as 8 bits stores 0x44.
    for (uint32_t v : {0x11u, 0x22u, 0x33u, 0x144u})
        ASSERT_EQ(cmpbep_word_buffer_append_bits(&buf, 8, v), 1);
    EXPECT_EQ(cmpbep_word_buffer_byte_size(&buf), 4u);
    EXPECT_EQ(cmpbep_word_buffer_word_count(&buf), 1u);
    EXPECT_EQ(words(1), (std::vector<uint32_t>{0x44332211u}));
}

TEST_F(WordBufferTest, ValuesStraddleWordBoundaries)
{
    // 0xfabcde is cut to its low 20 bits, 0xabcde. Of 0x12345, the low 12 bits (0x345) fill the
    // top of word 0 and the remaining 0x12 starts word 1: 40 bits, 5 bytes.
    ASSERT_EQ(cmpbep_word_buffer_append_bits(&buf, 20, 0xfabcde), 1);
    ASSERT_EQ(cmpbep_word_buffer_append_bits(&buf, 20, 0x12345), 1);
    EXPECT_EQ(words(2), (std::vector<uint32_t>{0x345abcdeu, 0x12u}));
    EXPECT_EQ(cmpbep_word_buffer_byte_size(&buf), 5u);
    // Starting at bit 8 of word 1, the low 24 bits 0xadbeef complete that word and 0xde spills
    // into word 2.
    ASSERT_EQ(cmpbep_word_buffer_append_bits(&buf, 32, 0xdeadbeef), 1);
    EXPECT_EQ(words(3), (std::vector<uint32_t>{0x345abcdeu, 0xadbeef12u, 0xdeu}));
    // 72 bits are stored, so 24 more end exactly on a word boundary at 96.
    ASSERT_EQ(cmpbep_word_buffer_append_bits(&buf, 24, 0x1ffffff), 1);
    EXPECT_EQ(cmpbep_word_buffer_word_count(&buf), 3u);
    EXPECT_EQ(buf.bit, 0u);
    EXPECT_EQ(words(4)[2], 0xffffffdeu);
    EXPECT_EQ(words(4)[3], 0u) << "the next word starts clear";
    // A width must lie between 1 and 32; anything else appends nothing.
    EXPECT_EQ(cmpbep_word_buffer_append_bits(&buf, 0, 1), 0);
    EXPECT_EQ(cmpbep_word_buffer_append_bits(&buf, 33, 1), 0);
}

TEST_F(WordBufferTest, GrowsByDoublingAndKeepsWordsOnFailure)
{
    // 100 words take the capacity from 32 through 64 to 128. The values differ per position, so a
    // word lost or moved while growing would show.
    for (uint32_t i = 0; i < 100; i++)
        ASSERT_EQ(cmpbep_word_buffer_append_bits(&buf, 32, i * 0x01010101u), 1);
    EXPECT_EQ(buf.capacity, 128u);
    for (uint32_t i = 0; i < 100; i++)
        ASSERT_EQ(buf.words[i], i * 0x01010101u);
    // Stops at 127 full words. The buffer keeps a cleared word after the last full one, so
    // completing word 128 is what calls for growth.
    while (cmpbep_word_buffer_word_count(&buf) + 1 < buf.capacity)
        ASSERT_EQ(cmpbep_word_buffer_append_bits(&buf, 32, 7), 1);
    uint32_t *before = buf.words;
    uint64_t index = buf.index;
    // With the head used up, growing has to ask the callback for a chunk, which the next lines
    // make fail.
    ASSERT_NE(cmpbep_pool_alloc(&pool, pool.head->capacity - pool.head->used), nullptr);
    EXPECT_EQ(cmpbep_word_buffer_is_whole(&buf), 1);
    alloc_log().fail_after = 0;
    EXPECT_EQ(cmpbep_word_buffer_append_bits(&buf, 32, 9), 0);
    alloc_log().fail_after = -1;
    EXPECT_EQ(buf.words, before);
    EXPECT_EQ(buf.index, index);
    EXPECT_EQ(buf.capacity, 128u);
    // The dropped word leaves the buffer short, and it says so.
    EXPECT_EQ(cmpbep_word_buffer_is_whole(&buf), 0);
}

TEST_F(WordBufferTest, AStreamThatDropsBytesLeavesTheBufferShort)
{
    // The stream ignores a failed append; only the buffer can tell.
    ASSERT_NE(cmpbep_pool_alloc(&pool, pool.head->capacity - pool.head->used), nullptr);
    alloc_log().fail_after = 0;
    // 64 words, twice the initial capacity of 32, so the write cannot finish without growing.
    std::string bytes(4 * 64, 'b');
    {
        cmpbep_word_stream s(&buf);
        s.SetUnbuffered();
        s.write(bytes.data(), bytes.size());
    }
    alloc_log().fail_after = -1;
    EXPECT_LT(cmpbep_word_buffer_word_count(&buf), 64u);
    EXPECT_EQ(cmpbep_word_buffer_is_whole(&buf), 0);
}

// ---- the LLVM output streams ----

TEST_F(WordBufferTest, StreamWritesLittleEndianWordsWhateverTheSplit)
{
    const char bytes[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
    cmpbep_word_buffer whole;
    ASSERT_EQ(cmpbep_word_buffer_init(&whole, &pool), 1);
    {
        cmpbep_word_stream s(&whole);
        s.SetUnbuffered();
        s.write(bytes, 8);
    }
    EXPECT_EQ(cmpbep_word_buffer_word_count(&whole), 2u);
    EXPECT_EQ(whole.words[0], 0x04030201u);
    EXPECT_EQ(whole.words[1], 0x08070605u);

    // 6 + 2 bytes written straight through, and odd pieces through LLVM's
    // own buffer, give the same words.
    size_t splits[][4] = {{6, 2, 0, 0}, {1, 1, 5, 1}, {3, 3, 3, 3}};
    for (const auto &split : splits) {
        cmpbep_word_buffer b;
        ASSERT_EQ(cmpbep_word_buffer_init(&b, &pool), 1);
        cmpbep_word_stream s(&b);
        s.SetUnbuffered();
        size_t at = 0;
        for (size_t n : split) {
            s.write(bytes + at, n);
            at += n;
            EXPECT_EQ(s.tell(), at);
        }
        // The first two splits write 8 bytes, 2 words; the last writes 12, 3 words. The comparison
        // below covers the 8 bytes that whole holds.
        EXPECT_EQ(cmpbep_word_buffer_word_count(&b), at / 4);
        EXPECT_EQ(memcmp(b.words, whole.words, 8), 0) << split[0] << "," << split[1];
    }
    cmpbep_word_buffer b;
    ASSERT_EQ(cmpbep_word_buffer_init(&b, &pool), 1);
    {
        cmpbep_word_stream s(&b);
        // Here the pieces pass through LLVM's buffer and reach b by the time the stream's scope
        // ends, so b is read after it.
        s << llvm::StringRef(bytes, 5);
        s << llvm::StringRef(bytes + 5, 7);
        EXPECT_EQ(s.tell(), 12u);
    }
    EXPECT_EQ(cmpbep_word_buffer_word_count(&b), 3u);
    EXPECT_EQ(b.words[2], 0x0c0b0a09u);
}

TEST_F(WordBufferTest, StreamPatchesWordsAlreadyWritten)
{
    cmpbep_word_stream s(&buf);
    const char zeros[10] = {};
    s.write(zeros, sizeof zeros);
    // Still in LLVM's buffer: the patch must reach it all the same.
    s.pwrite("\xaa\xbb\xcc", 3, 3);
    s.pwrite("\xee", 1, 9);
    s.flush();
    EXPECT_EQ(buf.words[0], 0xaa000000u);
    EXPECT_EQ(buf.words[1], 0x0000ccbbu);
    EXPECT_EQ(buf.words[2] & 0xffffu, 0xee00u);
    // Patching leaves the end where it was.
    EXPECT_EQ(cmpbep_word_buffer_byte_size(&buf), 10u);

    // A stream can move to the next compile's buffer.
    cmpbep_word_buffer next;
    ASSERT_EQ(cmpbep_word_buffer_init(&next, &pool), 1);
    s.write("abcd", 4);
    // Bytes still held by LLVM go to the old buffer before the switch, so buf grows from 10 to 14
    // bytes and "wxyz" lands in next alone.
    s.set_word_buffer(&next);
    s.write("wxyz", 4);
    s.set_word_buffer(nullptr);
    s.write("dropped", 7);
    EXPECT_EQ(s.tell(), 7u) << "bytes held by LLVM until the next flush";
    s.flush();
    EXPECT_EQ(s.tell(), 0u);
    EXPECT_EQ(cmpbep_word_buffer_byte_size(&buf), 14u);
    EXPECT_EQ(cmpbep_word_buffer_word_count(&next), 1u);
    EXPECT_EQ(next.words[0], 0x7a797877u);
}

TEST(CcompNullStream, DiscardsAndStaysAtZero)
{
    cmpbep_null_stream s;
    s << "anything" << 42;
    s.flush();
    // The position stays 0 even after a flush, and a patch is accepted without any bytes to patch.
    EXPECT_EQ(s.tell(), 0u);
    s.pwrite("x", 1, 0);
}

} // namespace
