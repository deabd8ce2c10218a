// Pixels between buffers and images: the pack and unpack range checks, and
// the CPU jobs that move the pixels.

#include <GLES3/gl32.h>

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/objects/vexa_gles_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"

namespace {

using Error = std::pair<uint32_t, std::string>;
const Error kNoError = {GLES_ERROR_NONE, ""};

// Holds at most one image with its tracker. make_image fills both members and TearDown gives them
// back, so a test calls make_image once: a second call would overwrite the pointer to the first
// image.
class GlesBufferTransferTest : public GlesBufferTest {
  protected:
    void TearDown() override
    {
        if (image_ != nullptr)
            cobj_template_release(&image_->base);
        // Runs also in tests that made no image, where the tracker is still the zeroed member.
        // Image and tracker go before the base TearDown because they were made on the device_
        // inherited from it.
        cdeps_tracker_term(&image_tracker_);
        GlesBufferTest::TearDown();
    }

    // Leaves the buffer bound to `target`. The unpack tests lean on that binding, since
    // gles_buffer_check_unpack_source is given no buffer and finds it on the context.
    gles_buffer *with_data(GLenum target, uint32_t name, const std::vector<uint8_t> &bytes)
    {
        gles_bind_buffer(a_, target, name);
        gles_buffer_data(a_, target, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STATIC_DRAW);
        EXPECT_EQ(take_error(a_), kNoError);
        return gles_buffer_get_bound(a_, target);
    }

    // A linear image of 4x2 texels and its tracker.
    cobj_region make_image(cobj_format format)
    {
        image_ = cobj_image_surface_create(device_, 0xF, 4, 2, 1, format, COBJ_USAGE_TEXEL);
        EXPECT_NE(image_, nullptr);
        cdeps_tracker_init(&image_tracker_, device_);
        return {image_->base.current, 0, 0, 0, 4, 2, 1};
    }

    std::vector<uint8_t> contents(gles_buffer *buffer, size_t size)
    {
        // The pack job writes the backing store, so the sync has to come before its bytes are
        // read.
        gles_buffer_sync(buffer);
        return bytes_at(buffer->backing, 0, size);
    }

    cobj_image_surface_template *image_ = nullptr;
    cdeps_tracker image_tracker_ = {};
};

// Byte i is 3 * i + 1 cut to eight bits: 1, 4, 7, and 0 at i = 85, where 256 wraps. No value
// repeats within 256 bytes, so shifted or swapped rows can't compare equal.
std::vector<uint8_t> counting(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(3 * i + 1);
    return bytes;
}

TEST_F(GlesBufferTransferTest, PackAndUnpackRangesAndAlignment)
{
    gles_buffer *buffer = with_data(GL_PIXEL_PACK_BUFFER, 2, std::vector<uint8_t>(64, 0));
    const uint64_t rgba8 = gles_format_make(GLES_SPF_RGBA8, 0);
    const uint64_t rgba32f = gles_format_make(GLES_SPF_RGBA32F, 0);
    struct Case {
        const char *name;
        uint64_t offset, format, length;
        uint8_t pack;
        Error error;
        uint8_t whole;
    };
    const Error too_small_out = {GLES_ERROR_INVALID_OPERATION, "output buffer is too small"};
    // The buffer has 64 bytes. 32-bit float components need an offset that is a multiple of 4, so
    // offset 2 fails although 2 + 16 fits. The far offset plus 16 wraps to 7, which a plain sum
    // would accept. `whole` follows the length, not the offset: 64 bytes at offset 1 are refused
    // and still report 1.
    const Case cases[] = {
        {"whole", 0, rgba8, 64, 1, kNoError, 1},
        {"bytes at any offset", 3, rgba8, 16, 1, kNoError, 0},
        {"floats at 4", 4, rgba32f, 16, 1, kNoError, 0},
        {"floats at 2",
         2,
         rgba32f,
         16,
         1,
         {GLES_ERROR_INVALID_OPERATION, "output buffer pointer is incorrectly aligned"},
         0},
        {"floats at 2, unpack",
         2,
         rgba32f,
         16,
         0,
         {GLES_ERROR_INVALID_OPERATION, "input buffer pointer is incorrectly aligned"},
         0},
        {"one byte too many", 1, rgba8, 64, 1, too_small_out, 1},
        {"far offset", UINT64_MAX - 8, rgba8, 16, 1, too_small_out, 0},
        {"too small, unpack", 60, rgba8, 8, 0, {GLES_ERROR_INVALID_OPERATION, "input buffer is too small"}, 0},
    };
    for (const Case &c : cases) {
        // Starts at a value no case expects, so a check that returned without writing the flag
        // would show.
        uint8_t whole = 9;
        bool ok = gles_buffer_check_pack_range(a_, buffer, c.offset, c.format, c.length, c.pack, &whole);
        EXPECT_EQ(ok, c.error == kNoError) << c.name;
        EXPECT_EQ(take_error(a_), c.error) << c.name;
        EXPECT_EQ(whole, c.whole) << c.name;
    }

    // Under the lock a non-persistent mapping refuses the pack, after the
    // change was recorded.
    ASSERT_NE(gles_map_buffer_range(a_, GL_PIXEL_PACK_BUFFER, 0, 4, GL_MAP_READ_BIT), nullptr);
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    uint32_t version = shared->header.version;
    uint8_t whole = 0;
    EXPECT_EQ(gles_buffer_begin_pack_write(buffer, rgba8, 0, 16, &whole), nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "the buffer is already mapped"));
    EXPECT_NE(shared->header.version, version);
    // A result of 0 means the test itself now holds the mutex, hence the unlock on the next line.
    EXPECT_EQ(pthread_mutex_trylock(&shared->header.mutex), 0) << "released on failure";
    pthread_mutex_unlock(&shared->header.mutex);
    EXPECT_EQ(gles_unmap_buffer(a_, GL_PIXEL_PACK_BUFFER), GL_TRUE);
}

TEST_F(GlesBufferTransferTest, UnpackSourceChecks)
{
    const uint64_t rgba8 = gles_format_make(GLES_SPF_RGBA8, 0);
    gles_buffer_range_ref source = {nullptr, 0};
    cdeps_tracker *tracker = nullptr;
    // No unpack buffer: the pointer is client memory.
    EXPECT_TRUE(gles_buffer_check_unpack_source(a_, rgba8, 4, 2, 1, &source, &tracker));
    EXPECT_EQ(source.instance, nullptr);

    gles_bind_buffer(a_, GL_PIXEL_UNPACK_BUFFER, 3);
    EXPECT_FALSE(gles_buffer_check_unpack_source(a_, rgba8, 4, 2, 1, &source, &tracker));
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "input buffer is too small")) << "no storage";
    gles_buffer *buffer = with_data(GL_PIXEL_UNPACK_BUFFER, 3, counting(40));
    struct Case {
        const char *name;
        uint64_t offset;
        int32_t skip_rows;
        Error error;
    };
    // 4 x 2 texels of RGBA8 take 32 of the 40 bytes, so 8 is the last offset that fits and 9 ends
    // at 41. One skipped row adds 16 bytes: 16 + 32 = 48.
    const Case cases[] = {
        {"fits", 8, 0, kNoError},
        {"one past", 9, 0, {GLES_ERROR_INVALID_OPERATION, "input buffer is too small"}},
        {"skipped row pushes it out", 0, 1, {GLES_ERROR_INVALID_OPERATION, "input buffer is too small"}},
    };
    for (const Case &c : cases) {
        a_->unpack_state.skip_rows = c.skip_rows;
        // The source is set anew each round because an accepted check fills in its instance. The
        // tracker is not reset, so the null expected after "fits" shows that a refusal clears it.
        source = {nullptr, c.offset};
        bool ok = gles_buffer_check_unpack_source(a_, rgba8, 4, 2, 1, &source, &tracker);
        EXPECT_EQ(take_error(a_), c.error) << c.name;
        EXPECT_EQ(ok, c.error == kNoError) << c.name;
        EXPECT_EQ(source.instance, ok ? buffer->backing : nullptr) << c.name;
        EXPECT_EQ(tracker, ok ? &buffer->tracker : nullptr) << c.name;
    }
    a_->unpack_state.skip_rows = 0;
    // A layout past 32 bits is refused without losing even a context that
    // is lost on a reset.
    a_->lose_context_on_reset = 1;
    // A row of 2^30 texels of 4 bytes is 2^32 bytes, one more than 32 bits hold.
    a_->unpack_state.row_length = 1 << 30;
    source = {nullptr, 0};
    EXPECT_FALSE(gles_buffer_check_unpack_source(a_, rgba8, 4, 2, 1, &source, &tracker));
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, gles_get_message_text(3)));
    EXPECT_EQ(gles_context_is_lost(a_), 0);
    a_->lose_context_on_reset = 0;
    a_->unpack_state.row_length = 0;
    ASSERT_NE(gles_map_buffer_range(a_, GL_PIXEL_UNPACK_BUFFER, 0, 4, GL_MAP_WRITE_BIT), nullptr);
    source = {nullptr, 0};
    EXPECT_FALSE(gles_buffer_check_unpack_source(a_, rgba8, 4, 2, 1, &source, &tracker));
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "the buffer is already mapped"));
    EXPECT_EQ(gles_unmap_buffer(a_, GL_PIXEL_UNPACK_BUFFER), GL_TRUE);
}

TEST_F(GlesBufferTransferTest, PixelsGoIntoAnImageAndBackIntoAnotherBuffer)
{
    const uint64_t rgba8 = gles_format_make(GLES_SPF_RGBA8, 0);
    // The sizes are 16 bytes for a row of four texels and 32 for the two rows.
    const gles_transfer_store store = {
        gles_format_build_pixel_format(GLES_SPF_RGBA8, 4, 2, 2, true, false, 0), 16, 32, 32, 0, 0};
    cobj_region image = make_image(store.format);
    std::vector<uint8_t> pixels = counting(32);
    with_data(GL_PIXEL_UNPACK_BUFFER, 4, pixels);
    gles_buffer_range_ref source = {nullptr, 0};
    cdeps_tracker *tracker = nullptr;
    ASSERT_TRUE(gles_buffer_check_unpack_source(a_, rgba8, 4, 2, 1, &source, &tracker));
    // The submit hands back an event reference that this test owns and releases once its status
    // was read.
    cmar_event *unpacked = nullptr;
    ASSERT_TRUE(gles_pixel_transfer_job_submit(a_, source, tracker, &store, &image, &image_tracker_, 0,
                                               GLES_TRANSFER_UNPACK, &unpacked, 0));
    ASSERT_NE(unpacked, nullptr);

    gles_buffer *target = with_data(GL_PIXEL_PACK_BUFFER, 5, std::vector<uint8_t>(32, 0));
    uint8_t whole = 0;
    ASSERT_TRUE(gles_buffer_check_pack_range(a_, target, 0, rgba8, 32, 1, &whole));
    // The range check supplies `whole`, the begin takes the buffer's lock, and the end must follow
    // whatever the packing returned. That is why `packed` is asserted after the end call and not
    // before it.
    ASSERT_NE(gles_buffer_begin_pack_write(target, rgba8, 0, 32, &whole), nullptr);
    bool packed = gles_buffer_pack_pixels(a_, &image, &image_tracker_, target, whole, 0, &store);
    gles_buffer_end_pack_write(target, packed);
    ASSERT_TRUE(packed);
    EXPECT_EQ(take_error(a_), kNoError);
    // The pack ran after the upload: it depends on the image's write.
    gles_finish(a_, 0);
    EXPECT_EQ(cmar_event_get_status(unpacked), 0);
    cmar_event_release(unpacked);
    EXPECT_EQ(contents(target, 32), pixels);
}

} // namespace
