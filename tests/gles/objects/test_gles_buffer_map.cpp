// Buffer mapping and glCopyBufferSubData.

#include <GLES3/gl32.h>
// Defined ahead of gl2ext.h, which declares its functions only when it finds this macro.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"

namespace {

using Error = std::pair<uint32_t, std::string>;
const Error kNoError = {GLES_ERROR_NONE, ""};
// The same message also comes with INVALID_VALUE and INVALID_ENUM in the mapping checks, so the
// code is what tells these refusals apart.
const Error kBadAccess = {GLES_ERROR_INVALID_OPERATION, "<access> is not an accepted value"};

class GlesBufferMapTest : public GlesBufferTest {
  protected:
    // Reads the memory directly instead of mapping it, so it can be used without disturbing the
    // mapping state under test. The backing pointer is taken only after gles_buffer_sync. After a
    // buffer copy, the tests call gles_finish before they come here.
    std::vector<uint8_t> contents(GLenum target, size_t size)
    {
        gles_buffer *buffer = gles_buffer_get_bound(a_, target);
        EXPECT_NE(buffer, nullptr);
        gles_buffer_sync(buffer);
        return bytes_at(buffer->backing, 0, size);
    }

    // Leaves the buffer bound to the target, which the tests rely on. A failed ASSERT here leaves
    // only this helper, not the calling test.
    void data(GLenum target, uint32_t name, const std::vector<uint8_t> &bytes)
    {
        gles_bind_buffer(a_, target, name);
        gles_buffer_data(a_, target, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STATIC_DRAW);
        ASSERT_EQ(take_error(a_), kNoError);
    }
};

// Starting from 0, each byte equals its own offset, up to 255. A piece cut out of such a buffer is
// then easy to name: bytes 8 to 23 are counting(16, 8).
std::vector<uint8_t> counting(size_t size, uint8_t first)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

TEST_F(GlesBufferMapTest, MapRangeChecksInOrder)
{
    gles_bind_buffer(a_, GL_ARRAY_BUFFER, 2);
    struct Case {
        const char *name;
        GLintptr offset;
        GLsizeiptr length;
        GLbitfield access;
        Error error;
    };
    // The buffer has no storage, so even a well-formed range of 4 bytes would fail. That the other
    // rows report their own error shows that access, signs and zero length are all checked before
    // the range.
    const Case without_storage[] = {
        {"access above 0xFF", 0, 4, 0x100, {GLES_ERROR_INVALID_VALUE, "<access> is not an accepted value"}},
        {"neither read nor write", 0, 4, GL_MAP_INVALIDATE_RANGE_BIT, kBadAccess},
        {"read and invalidate range", 0, 4, GL_MAP_READ_BIT | GL_MAP_INVALIDATE_RANGE_BIT, kBadAccess},
        {"read and unsynchronized", 0, 4, GL_MAP_READ_BIT | GL_MAP_UNSYNCHRONIZED_BIT, kBadAccess},
        {"explicit flush without write", 0, 4, GL_MAP_READ_BIT | GL_MAP_FLUSH_EXPLICIT_BIT, kBadAccess},
        {"negative offset", -1, 4, GL_MAP_READ_BIT, {GLES_ERROR_INVALID_VALUE, "<offset> is negative"}},
        {"negative length", 0, -4, GL_MAP_READ_BIT, {GLES_ERROR_INVALID_VALUE, "<size> is less than 0"}},
        {"length 0", 0, 0, GL_MAP_READ_BIT, {GLES_ERROR_INVALID_OPERATION, "<length> must not be zero"}},
        {"no storage", 0, 4, GL_MAP_READ_BIT, {GLES_ERROR_INVALID_VALUE, gles_get_message_text(105)}},
    };
    for (const Case &c : without_storage) {
        EXPECT_EQ(gles_map_buffer_range(a_, GL_ARRAY_BUFFER, c.offset, c.length, c.access), nullptr) << c.name;
        EXPECT_EQ(take_error(a_), c.error) << c.name;
    }
    // The older call maps the whole buffer, so missing storage shows up as a zero size instead of
    // a range error. It accepts write-only access and rejects GL_READ_ONLY.
    EXPECT_EQ(gles_map_buffer_oes(a_, GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES), nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "the buffer to be mapped is zero-sized"));
    EXPECT_EQ(gles_map_buffer_oes(a_, GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<access> is not an accepted value"));

    // Immutable storage answers only the access it was made for.
    gles_buffer_storage(a_, GL_ARRAY_BUFFER, 64, nullptr, GL_MAP_READ_BIT);
    EXPECT_EQ(gles_map_buffer_range(a_, GL_ARRAY_BUFFER, 0, 4, GL_MAP_WRITE_BIT), nullptr);
    EXPECT_EQ(take_error(a_), kBadAccess);
    // The access matches the storage here, which leaves the range as the cause: 60 + 8 = 68 is
    // past 64.
    EXPECT_EQ(gles_map_buffer_range(a_, GL_ARRAY_BUFFER, 60, 8, GL_MAP_READ_BIT), nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, gles_get_message_text(105)));
    // INT64_MAX + 8 does not fit a signed 64-bit value. A check that added the two and wrapped to
    // a negative end would let this range through.
    EXPECT_EQ(gles_map_buffer_range(a_, GL_ARRAY_BUFFER, INT64_MAX, 8, GL_MAP_READ_BIT), nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, gles_get_message_text(105)));
}

TEST_F(GlesBufferMapTest, MappingWritesReachTheBufferAndOneMappingAtATime)
{
    data(GL_ARRAY_BUFFER, 3, counting(64, 0));
    void *pointer = nullptr;
    // Asking for the pointer of an unmapped buffer gives null.
    gles_get_buffer_pointerv(a_, GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &pointer);
    EXPECT_EQ(pointer, nullptr) << "not mapped";

    auto *mapped = static_cast<uint8_t *>(
        gles_map_buffer_range(a_, GL_ARRAY_BUFFER, 16, 8, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT));
    ASSERT_NE(mapped, nullptr);
    // The pointer refers to the start of the range, not of the buffer, so its first byte is the
    // one at offset 16.
    EXPECT_EQ(mapped[0], 16u) << "the range's own bytes";
    gles_get_buffer_pointerv(a_, GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &pointer);
    EXPECT_EQ(pointer, mapped);
    memset(mapped, 0xCC, 8);

    // Bytes 0 to 3 do not touch the mapped bytes 16 to 23. The refusal is for the buffer as a
    // whole, and so is that of the sub-data update below.
    EXPECT_EQ(gles_map_buffer_range(a_, GL_ARRAY_BUFFER, 0, 4, GL_MAP_READ_BIT), nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "the buffer is already mapped"));
    uint32_t word = 1;
    gles_buffer_sub_data(a_, GL_ARRAY_BUFFER, 0, 4, &word);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "the buffer is already mapped"));

    // Flush offsets count from the start of the mapping: 4 + 8 = 12 exceeds its 8 bytes, though
    // the buffer itself is 64 bytes long.
    gles_flush_mapped_buffer_range(a_, GL_ARRAY_BUFFER, 4, 8);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, gles_get_message_text(105))) << "beyond 8 bytes";
    gles_flush_mapped_buffer_range(a_, GL_ARRAY_BUFFER, 0, 8);
    EXPECT_EQ(take_error(a_), kNoError);

    EXPECT_EQ(gles_unmap_buffer(a_, GL_ARRAY_BUFFER), GL_TRUE);
    // The first unmap ended the mapping, so the second has nothing to end and returns GL_FALSE
    // with an error.
    EXPECT_EQ(gles_unmap_buffer(a_, GL_ARRAY_BUFFER), GL_FALSE);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "the buffer is not mapped"));
    gles_flush_mapped_buffer_range(a_, GL_ARRAY_BUFFER, 0, 8);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "the buffer is not mapped"));
    // Only bytes 16 to 23 changed; the ones around the mapped range must have survived.
    std::vector<uint8_t> expected = counting(64, 0);
    memset(expected.data() + 16, 0xCC, 8);
    EXPECT_EQ(contents(GL_ARRAY_BUFFER, 64), expected);

    // A mapping without explicit flushes refuses them; glBufferData ends a mapping.
    ASSERT_NE(gles_map_buffer_range(a_, GL_ARRAY_BUFFER, 0, 64, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT),
              nullptr);
    GLint access = -1;
    gles_get_buffer_parameteriv(a_, GL_ARRAY_BUFFER, GL_BUFFER_ACCESS_FLAGS, &access);
    EXPECT_EQ(access, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT) << "as the application passed it";
    gles_flush_mapped_buffer_range(a_, GL_ARRAY_BUFFER, 0, 8);
    EXPECT_EQ(take_error(a_), kBadAccess);
    // Unlike a sub-data update, new storage is allowed while the buffer is mapped. It ends the
    // mapping, so mapped memory must not be touched after it.
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 32, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(take_error(a_), kNoError);
    gles_get_buffer_pointerv(a_, GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &pointer);
    EXPECT_EQ(pointer, nullptr);

    // The OES form maps the whole buffer for writing.
    auto *whole = static_cast<uint8_t *>(gles_map_buffer_oes(a_, GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
    ASSERT_NE(whole, nullptr);
    memset(whole, 0x3C, 32);
    GLint length = 0;
    gles_get_buffer_parameteriv(a_, GL_ARRAY_BUFFER, GL_BUFFER_MAP_LENGTH, &length);
    EXPECT_EQ(length, 32);
    EXPECT_EQ(gles_unmap_buffer(a_, GL_ARRAY_BUFFER), GL_TRUE);
    EXPECT_EQ(contents(GL_ARRAY_BUFFER, 32), std::vector<uint8_t>(32, 0x3C));
}

TEST_F(GlesBufferMapTest, CopyBufferSubDataChecksAndCopiesOnTheCpu)
{
    data(GL_COPY_READ_BUFFER, 10, counting(64, 0));
    // The value 0xFF does not occur in the source, whose bytes run from 0 to 63, so any stray
    // copied byte is visible.
    data(GL_COPY_WRITE_BUFFER, 11, std::vector<uint8_t>(64, 0xFF));
    gles_bind_buffer(a_, GL_ARRAY_BUFFER, 12); // no storage

    struct Case {
        const char *name;
        GLenum read, write;
        GLintptr read_offset, write_offset;
        GLsizeiptr size;
        Error error;
    };
    const Error overlap = {GLES_ERROR_INVALID_VALUE, "destination equals source but ranges overlap"};
    const Error beyond = {GLES_ERROR_INVALID_VALUE, gles_get_message_text(105)};
    const Error negative_size = {GLES_ERROR_INVALID_VALUE, "<size> is less than 0"};
    const Error negative_offset = {GLES_ERROR_INVALID_VALUE, "<offset> is negative"};
    const Error no_storage = {GLES_ERROR_OUT_OF_MEMORY, "failed to allocate GPU memory"};
    const GLenum read = GL_COPY_READ_BUFFER, write = GL_COPY_WRITE_BUFFER;
    // Both buffers hold 64 bytes, so 60 + 8 = 68 is out of range on either side. The overlap rows
    // use bytes 0 to 15 and 8 to 23 of one buffer, in both directions. A source without storage
    // fails even for size 0, whereas a size of 0 between real buffers is accepted and does
    // nothing.
    const Case cases[] = {
        {"negative size", read, write, 0, 0, -1, negative_size},
        {"source beyond", read, write, 60, 0, 8, beyond},
        {"destination beyond", read, write, 0, 60, 8, beyond},
        {"destination offset negative", read, write, 0, -8, 8, negative_offset},
        {"overlap ahead", read, read, 0, 8, 16, overlap},
        {"overlap behind", read, read, 8, 0, 16, overlap},
        {"source without storage", GL_ARRAY_BUFFER, write, 0, 0, 0, no_storage},
        {"nothing to copy", read, write, 4, 4, 0, kNoError},
    };
    for (const Case &c : cases) {
        gles_copy_buffer_sub_data(a_, c.read, c.write, c.read_offset, c.write_offset, c.size);
        EXPECT_EQ(take_error(a_), c.error) << c.name;
    }
    // Waiting first means that a copy wrongly started by a refused case would have landed before
    // the check.
    gles_finish(a_, 0);
    EXPECT_EQ(contents(GL_COPY_WRITE_BUFFER, 64), std::vector<uint8_t>(64, 0xFF)) << "no case copied";

    // Between buffers, and within one buffer between touching ranges.
    gles_copy_buffer_sub_data(a_, GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 8, 32, 16);
    // Bytes 32 to 47 go to 48 to 63. The ranges meet at 48 without sharing a byte, so this is not
    // an overlap.
    gles_copy_buffer_sub_data(a_, GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER, 32, 48, 16);
    EXPECT_EQ(take_error(a_), kNoError);
    gles_finish(a_, 0);
    EXPECT_EQ(take_error(a_), kNoError);
    std::vector<uint8_t> destination(64, 0xFF);
    // The first copy took source bytes 8 to 23 to offset 32, and those bytes count up from 8.
    memcpy(destination.data() + 32, counting(16, 8).data(), 16);
    EXPECT_EQ(contents(GL_COPY_WRITE_BUFFER, 64), destination);
    std::vector<uint8_t> source = counting(64, 0);
    memcpy(source.data() + 48, counting(16, 32).data(), 16);
    EXPECT_EQ(contents(GL_COPY_READ_BUFFER, 64), source);

    // A whole-size copy replaces the destination's contents.
    gles_copy_buffer_sub_data(a_, GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, 64);
    gles_finish(a_, 0);
    EXPECT_EQ(contents(GL_COPY_WRITE_BUFFER, 64), source);
}

} // namespace
