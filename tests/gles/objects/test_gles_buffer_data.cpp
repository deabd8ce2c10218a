// The buffer data store: glBufferData, sub-data updates, immutable and
// external storage, the parameter queries, and what a write does to a
// buffer that recorded GPU work still reads.

#include <GLES3/gl32.h>
// The macro has to stand before gl2ext.h is included, because that header declares the extension
// functions only when it is already defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include <functional>
#include <memory>

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_buffer_data.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_objects.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"

namespace {

using Error = std::pair<uint32_t, std::string>;
// Code and message are compared together, so a success that left a message behind would not match
// either.
const Error kNoError = {GLES_ERROR_NONE, ""};

// EGL's end of glBufferStorageExternalEXT: the answers a test sets, and a
// template over memory of our own that cannot make new instances.
struct FakeClientBuffers {
    int32_t size_status = EGL_SUCCESS;
    uint64_t size = 0;
    int32_t import_status = EGL_SUCCESS;
    // When false, the import still returns import_status but leaves its output null. Together with
    // EGL_SUCCESS this gives a success that delivers no template.
    bool import_gives_template = true;
    // The template is created on this device, so it has to be set before an import can succeed.
    // Assigning a fresh FakeClientBuffers clears it, and SetUp and the external storage test
    // therefore supply it again.
    cctx_device_context *device = nullptr;
};
// The two C functions below receive no test object, so their answers have to sit in a global. It
// outlives a single test, which is why SetUp resets it.
FakeClientBuffers g_client;

} // namespace

// The size is stored whatever the status is, so a test can pair a failing status with a size that
// would have been large enough, such as EGL_BAD_ACCESS with 4096.
extern "C" int32_t egl_client_buffer_get_size(void *client_buffer, uint64_t *size)
{
    (void)client_buffer;
    *size = g_client.size;
    return g_client.size_status;
}

// The output is nulled first, so a refused import and a success without a template both hand back
// null. The handle is ignored, and the caller may pass any address.
extern "C" int32_t egl_client_buffer_import(void *client_buffer, uint64_t size, uint64_t memory_flags,
                                            cobj_buffer_template **out)
{
    (void)client_buffer;
    *out = nullptr;
    if (g_client.import_status == EGL_SUCCESS && g_client.import_gives_template) {
        *out = cobj_buffer_template_create(g_client.device, memory_flags, size, 6);
        // Without this hook cobj_template_can_renew answers 0 for the template, which is the
        // property the external storage test needs to make a write stay in the same memory.
        if (*out != nullptr)
            (*out)->base.new_instance = nullptr;
    }
    return g_client.import_status;
}

namespace {

// Offers two kinds of pending GPU work. record_gpu_read attaches a user event that finishes only
// when the test calls complete, so a call that waited for it would never return.
// record_batch_access uses the draw framebuffer's real open batch, whose event finishes once the
// code under test submits that batch. Each kind has its own list, because the two need different
// cleanup.
class GlesBufferDataTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        // The base comes first, since device_ is handed to the fake client buffer right after it.
        GlesBufferTest::SetUp();
        g_client = FakeClientBuffers{};
        g_client.device = device_;
        // make_unique value-initializes the state, so the read and write counts start at zero. The
        // recording test checks read_count before anything has been recorded.
        state_ = std::make_unique<gles_draw_call_state>();
    }

    // Unfinished reads are completed before the base class tears down, so that nothing there meets
    // an event that would stay queued forever. A test that completes an event itself has to clear
    // reads_, or the event would be released a second time here.
    void TearDown() override
    {
        for (cmar_event *event : reads_)
            complete(event);
        reads_.clear();
        // These are only released, not completed: their status belongs to the submitted batch. The
        // release balances the retain in record_batch_access.
        for (cmar_event *event : batch_events_)
            cmar_event_release(event);
        batch_events_.clear();
        GlesBufferTest::TearDown();
    }

    gles_buffer *bound(GLenum target)
    {
        // The lookup goes through context a_ only, so the buffer must be bound there. Tests keep
        // the returned pointer across later storage calls and watch its backing and size change.
        gles_buffer *buffer = gles_buffer_get_bound(a_, target);
        EXPECT_NE(buffer, nullptr);
        return buffer;
    }

    // What recording a draw does with the buffers it reads: each becomes a
    // read of the draw's still running batch.
    cmar_event *record_gpu_read(gles_buffer *buffer)
    {
        // Starting from zero keeps the loop below to the uses of this one buffer. Other calls on
        // the same state would otherwise leave entries that get this event as well.
        state_->read_count = 0;
        EXPECT_TRUE(gles_buffer_use_for_read(buffer, state_.get(), 0, GLES_DRAW_LIST_READ));
        // A user event has no work behind it. It stays unfinished until complete sets its status,
        // which lets a test hold the reader pending for as long as it likes.
        cmar_event *event = cmar_user_event_create(device_);
        EXPECT_NE(event, nullptr);
        for (uint32_t i = 0; i < state_->read_count; ++i)
            EXPECT_EQ(cdeps_tracker_add_read(state_->reads[i].tracker, event, nullptr), 0u);
        // The list takes over the reference from the creation, and the caller gets a borrowed
        // pointer. It stays usable until complete or TearDown releases it.
        reads_.push_back(event);
        return event;
    }

    // A read or write of the buffer by the draw framebuffer's open render
    // batch, as a draw records it; the batch's event, still queued.
    cmar_event *record_batch_access(gles_buffer *buffer, bool write)
    {
        // Null is returned when no frame or batch can be had. Callers assert on the result before
        // they use it.
        if (!gles_fb_begin_frame(a_, a_->fb.draw))
            return nullptr;
        gles_cmd_batch *batch = gles_fb_get_render_batch(a_->fb.draw);
        if (batch == nullptr)
            return nullptr;
        state_->read_count = 0;
        state_->write_count = 0;
        // The two calls take the buffer and the state in opposite order, and only the read takes a
        // draw list argument. Both record under index 0.
        bool used = write ? gles_buffer_use_for_write(state_.get(), buffer, 0)
                          : gles_buffer_use_for_read(buffer, state_.get(), 0, GLES_DRAW_LIST_READ);
        EXPECT_TRUE(used);
        const uint32_t count = write ? state_->write_count : state_->read_count;
        // Recording a use only fills the state. It is this step that ties each tracker to the
        // batch's event, so that a later CPU access finds something to wait for.
        for (uint32_t i = 0; i < count; ++i) {
            cdeps_tracker *tracker = write ? state_->writes[i].tracker : state_->reads[i].tracker;
            uint32_t status = write ? gles_frame_add_write_dependency(a_, tracker, batch->deps[0], batch->event, batch)
                                    : gles_frame_add_read_dependency(a_, tracker, batch->deps[0], batch->event, batch);
            EXPECT_EQ(status, 0u);
        }
        // Recording must not submit the batch by itself. Only because the event is still queued
        // here does a later status of 0 prove that the tested call submitted the batch and waited.
        EXPECT_EQ(cmar_event_get_status(batch->event), 3) << "queued";
        // The extra reference keeps the event readable after the batch has been submitted and is
        // no longer the framebuffer's open batch.
        cmar_event_retain(batch->event);
        batch_events_.push_back(batch->event);
        return batch->event;
    }

    // Status 0 marks the event as finished. The function also gives up the caller's reference, so
    // the event must not be used afterwards unless something else holds it.
    static void complete(cmar_event *event)
    {
        cmar_event_set_status(event, 0);
        cmar_event_release(event);
    }

    // One state serves a whole test, and its counts add up from call to call unless a helper
    // resets them.
    std::unique_ptr<gles_draw_call_state> state_;
    // Owned events that are still unfinished; TearDown completes and releases whatever is left.
    std::vector<cmar_event *> reads_;
    // Extra references to batch events, kept for reading their status after submission.
    std::vector<cmar_event *> batch_events_;
};

// Byte i holds i * 7 + 1 cut to 8 bits: 1, 8, 15 and so on, with byte 37 wrapping from 260 to 4.
// As 7 is odd, the values repeat only after 256 bytes, so data copied to a slightly wrong offset
// does not match.
std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

TEST_F(GlesBufferDataTest, BufferDataChecksInOrder)
{
    // The size comes before the binding.
    gles_buffer_data(a_, GL_ARRAY_BUFFER, -1, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<size> is less than 0"));
    // Still nothing is bound, yet the usage is what gets reported, so it too is checked ahead of
    // the binding.
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 4, nullptr, 0x88E3);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<usage> is not an accepted value"));
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 4, nullptr, GL_STATIC_DRAW);
    // Only with size and usage both valid does the missing binding show.
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION) << "nothing bound";

    gles_bind_buffer(a_, GL_ARRAY_BUFFER, 3);
    std::vector<uint8_t> bytes = pattern(100);
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 100, bytes.data(), GL_DYNAMIC_COPY);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_buffer *buffer = bound(GL_ARRAY_BUFFER);
    EXPECT_EQ(buffer->size, 100u);
    EXPECT_EQ(bytes_at(buffer->backing, 0, 100), bytes);
    // The backing is larger than the buffer: 100 + 63 = 163 bytes, while buffer->size stays at the
    // 100 that were asked for.
    EXPECT_EQ(reinterpret_cast<cobj_buffer_instance *>(buffer->backing)->memory.size, 163u) << "63 bytes beyond";
    GLint value = 0;
    gles_get_buffer_parameteriv(a_, GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &value);
    EXPECT_EQ(value, GL_DYNAMIC_COPY);

    // Size 0 removes the storage; a size whose backing would not fit 32 bits is refused.
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
    // Only the memory goes away. The buffer object stays bound, and the size query after this
    // still answers, with 0.
    EXPECT_EQ(buffer->backing, nullptr);
    gles_get_buffer_parameteriv(a_, GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &value);
    EXPECT_EQ(value, 0);
    // This is the smallest size refused for that reason: 4,294,967,295 - 62 = 4,294,967,233, and
    // the 63 extra bytes bring it to exactly 2^32, one more than 32 bits can hold.
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 0xFFFFFFFFll - 62, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate GPU memory"));
    EXPECT_EQ(buffer->backing, nullptr);

    // GLES 1.1 takes only the DRAW usages.
    gles_context *es1 = gles_context_create(device_, nullptr, 1, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(es1, nullptr);
    gles_bind_buffer(es1, GL_ARRAY_BUFFER, 1);
    // GL_STATIC_READ is a valid usage in the newer API versions, and only the context's version
    // makes it an error here. The STREAM_DRAW call that follows shows that the context otherwise
    // works.
    gles_buffer_data(es1, GL_ARRAY_BUFFER, 8, nullptr, GL_STATIC_READ);
    EXPECT_EQ(take_error(es1), Error(GLES_ERROR_INVALID_ENUM, "<usage> is not an accepted value"));
    gles_buffer_data(es1, GL_ARRAY_BUFFER, 8, nullptr, GL_STREAM_DRAW);
    EXPECT_EQ(take_error(es1), kNoError);
    gles_context_destroy(es1);
}

// The accepted case has to come last in the table. It makes the buffer immutable, and any case
// after it would report that instead of its own error.
TEST_F(GlesBufferDataTest, ImmutableStorageAndItsFlags)
{
    struct Case {
        const char *name;
        GLsizeiptr size;
        GLbitfield flags;
        Error error;
    };
    // The same text serves two error codes: INVALID_VALUE for bad storage flags, and
    // INVALID_OPERATION further down for a sub-data update that the flags do not allow.
    const Error flags_error = {GLES_ERROR_INVALID_VALUE, gles_get_message_text(311)};
    const Case cases[] = {
        {"size 0", 0, GL_MAP_READ_BIT, {GLES_ERROR_INVALID_VALUE, "<size> is zero or negative"}},
        {"unknown bit", 16, 0x4, flags_error},
        {"persistent alone", 16, GL_MAP_PERSISTENT_BIT_EXT, flags_error},
        {"coherent without persistent", 16, GL_MAP_COHERENT_BIT_EXT | GL_MAP_READ_BIT, flags_error},
        {"accepted", 16, GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT_EXT | GL_MAP_COHERENT_BIT_EXT, kNoError},
    };
    gles_bind_buffer(a_, GL_SHADER_STORAGE_BUFFER, 5);
    for (const Case &c : cases) {
        gles_buffer_storage(a_, GL_SHADER_STORAGE_BUFFER, c.size, nullptr, c.flags);
        EXPECT_EQ(take_error(a_), c.error) << c.name;
    }
    gles_buffer *buffer = bound(GL_SHADER_STORAGE_BUFFER);
    // The flag comes from the target the storage was made for, although the call passed no flag
    // that mentions GPU writes.
    EXPECT_NE(buffer->flags & GLES_BUFFER_FLAG_GPU_WRITABLE, 0u) << "shader storage memory";
    GLint64 value = 0;
    gles_get_buffer_parameteri64v(a_, GL_SHADER_STORAGE_BUFFER, GL_BUFFER_IMMUTABLE_STORAGE_EXT, &value);
    EXPECT_EQ(value, 1);
    gles_get_buffer_parameteri64v(a_, GL_SHADER_STORAGE_BUFFER, GL_BUFFER_STORAGE_FLAGS_EXT, &value);
    EXPECT_EQ(value, GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT_EXT | GL_MAP_COHERENT_BIT_EXT);
    // glBufferStorage takes no usage argument, so the query reports GL_DYNAMIC_DRAW for such a
    // buffer.
    gles_get_buffer_parameteri64v(a_, GL_SHADER_STORAGE_BUFFER, GL_BUFFER_USAGE, &value);
    EXPECT_EQ(value, GL_DYNAMIC_DRAW);

    // Immutable: neither storage call again, and no sub-data without the dynamic bit.
    const Error immutable = {GLES_ERROR_INVALID_OPERATION, "the buffer/texture bound to <target> is immutable"};
    // Size and flags are valid in this call, which leaves immutability as the only reason to
    // refuse it.
    gles_buffer_storage(a_, GL_SHADER_STORAGE_BUFFER, 16, nullptr, GL_MAP_READ_BIT);
    EXPECT_EQ(take_error(a_), immutable);
    gles_buffer_data(a_, GL_SHADER_STORAGE_BUFFER, 16, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(take_error(a_), immutable);
    uint32_t word = 7;
    gles_buffer_sub_data(a_, GL_SHADER_STORAGE_BUFFER, 0, 4, &word);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, gles_get_message_text(311)));

    gles_bind_buffer(a_, GL_COPY_WRITE_BUFFER, 6);
    gles_buffer_storage(a_, GL_COPY_WRITE_BUFFER, 16, nullptr, GL_DYNAMIC_STORAGE_BIT_EXT);
    // Offset 12 plus 4 bytes ends exactly at 16, the last range that fits. The dynamic bit alone
    // is enough for the update, with no map bit needed.
    gles_buffer_sub_data(a_, GL_COPY_WRITE_BUFFER, 12, 4, &word);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(bytes_at(bound(GL_COPY_WRITE_BUFFER)->backing, 12, 4), bytes_of(std::vector<uint32_t>{7}));

    // The memory flags of each target and storage kind.
    EXPECT_EQ(gles_buffer_memory_flags(GL_ARRAY_BUFFER, 0, 0), 0xFu);
    EXPECT_EQ(gles_buffer_memory_flags(GL_PIXEL_UNPACK_BUFFER, 0, 0), 0x100Fu);
    EXPECT_EQ(gles_buffer_memory_flags(GL_PIXEL_UNPACK_BUFFER, 1, GL_MAP_PERSISTENT_BIT_EXT), 0xFu);
    EXPECT_EQ(gles_buffer_memory_flags(GL_PIXEL_UNPACK_BUFFER, 1, GL_MAP_COHERENT_BIT_EXT), 0x140Fu);
    EXPECT_EQ(gles_buffer_memory_flags(GL_SHADER_STORAGE_BUFFER, 0, 0), 0x80Fu);
}

TEST_F(GlesBufferDataTest, SubDataChecksAndBytes)
{
    gles_bind_buffer(a_, GL_ARRAY_BUFFER, 8);
    uint32_t word = 0x11223344;
    // Without storage any range but an empty one at 0 is beyond the end.
    gles_buffer_sub_data(a_, GL_ARRAY_BUFFER, 0, 4, &word);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, gles_get_message_text(105)));
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);

    struct Case {
        const char *name;
        GLintptr offset;
        GLsizeiptr size;
        const void *data;
        Error error;
    };
    // The storage is 64 bytes, so 61 + 4 = 65 is one too many and 60 + 4 = 64 just fits. INT64_MAX
    // + 4 does not fit a signed 64-bit value, so that row fails if the range test adds the two and
    // wraps. A null pointer is an error only when there are bytes to read.
    const Case cases[] = {
        {"negative size", 0, -1, &word, {GLES_ERROR_INVALID_VALUE, "<size> is less than 0"}},
        {"negative offset", -4, 4, &word, {GLES_ERROR_INVALID_VALUE, "<offset> is negative"}},
        {"beyond the end", 61, 4, &word, {GLES_ERROR_INVALID_VALUE, gles_get_message_text(105)}},
        {"offset past everything", INT64_MAX, 4, &word, {GLES_ERROR_INVALID_VALUE, gles_get_message_text(105)}},
        {"size 0 from NULL", 8, 0, nullptr, kNoError},
        {"size 4 from NULL", 8, 4, nullptr, {GLES_ERROR_INVALID_VALUE, "input buffer pointer is NULL"}},
        {"up to the end", 60, 4, &word, kNoError},
    };
    for (const Case &c : cases) {
        gles_buffer_sub_data(a_, GL_ARRAY_BUFFER, c.offset, c.size, c.data);
        EXPECT_EQ(take_error(a_), c.error) << c.name;
    }
    gles_buffer *buffer = bound(GL_ARRAY_BUFFER);
    // The accepted write went to the last four bytes, and none of the refused rows wrote there.
    EXPECT_EQ(bytes_at(buffer->backing, 60, 4), bytes_of(std::vector<uint32_t>{0x11223344}));
    // The other context sees the bytes through the same memory.
    gles_bind_buffer(b_, GL_ARRAY_BUFFER, 8);
    gles_buffer *in_b = gles_buffer_get_bound(b_, GL_ARRAY_BUFFER);
    ASSERT_NE(in_b, nullptr);
    EXPECT_EQ(in_b->backing, buffer->backing);
}

TEST_F(GlesBufferDataTest, BaseUniformBindingSizeStaysZeroWhileItsDescriptorFollowsTheData)
{
    // Binding to an indexed point also sets the general GL_UNIFORM_BUFFER binding, which is how
    // the gles_buffer_data calls below reach buffer 12.
    gles_bind_buffer_base(a_, GL_UNIFORM_BUFFER, 2, 12);
    gles_buffer_data(a_, GL_UNIFORM_BUFFER, 256, nullptr, GL_DYNAMIC_DRAW);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_buffer *buffer = bound(GL_UNIFORM_BUFFER);
    gles_frame_state *fs = a_->frame_state;
    // glBindBufferBase names no size, and the query reports that as 0 rather than the buffer's
    // current size.
    EXPECT_EQ(gles_buffer_get_indexed_binding_size(a_, GLES_BUFFER_TARGET_UNIFORM, 2, 1), 0);
    // The descriptor holds the address in 16-byte units above bit 12, and the size in 16-byte
    // units less one below it: 256 / 16 - 1 = 15, and for the 512 bytes further down 31.
    EXPECT_EQ(fs->uniform_buffers[2], ((gles_buffer_get_gpu_address(buffer) >> 4) << 12) | (256 / 16 - 1));
    // Nothing is bound again after this call. The descriptor has to be rewritten by the data call
    // itself, or the slot would keep describing the former memory and size.
    gles_buffer_data(a_, GL_UNIFORM_BUFFER, 512, nullptr, GL_DYNAMIC_DRAW);
    EXPECT_EQ(gles_buffer_get_indexed_binding_size(a_, GLES_BUFFER_TARGET_UNIFORM, 2, 1), 0);
    EXPECT_EQ(fs->uniform_buffers[2], ((gles_buffer_get_gpu_address(buffer) >> 4) << 12) | (512 / 16 - 1));
}

TEST_F(GlesBufferDataTest, BufferDataWhileAGpuReadIsPendingMovesToNewMemory)
{
    gles_bind_buffer(a_, GL_ARRAY_BUFFER, 20);
    std::vector<uint8_t> old_bytes(64, 0xA0), new_bytes(64, 0xB0);
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 64, old_bytes.data(), GL_STATIC_DRAW);
    gles_buffer *buffer = bound(GL_ARRAY_BUFFER);
    // What the reading GPU work holds.
    cobj_instance *read = buffer->backing;
    // The buffer drops this memory when it moves on. The test's own reference keeps it readable,
    // so that the old bytes can be checked afterwards.
    cobj_instance_retain(read);
    cmar_event *pending = record_gpu_read(buffer);

    // Same size: the template is kept, but its instance is busy.
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 64, new_bytes.data(), GL_STATIC_DRAW);
    EXPECT_EQ(take_error(a_), kNoError);
    // Only the test can finish this event. Had the data call waited for it, the call would not
    // have returned.
    EXPECT_EQ(cmar_event_get_status(pending), 3) << "nothing waited for the reader";
    EXPECT_NE(buffer->backing, read);
    // The pending reader must still find the bytes it was recorded with, which is the reason for
    // moving at all.
    EXPECT_EQ(bytes_at(read, 0, 64), old_bytes);
    EXPECT_EQ(bytes_at(buffer->backing, 0, 64), new_bytes);
    cobj_instance_release(read);

    // Once nothing reads it, the same memory is written again.
    complete(pending);
    // complete has already released the event, so it must not stay in the list for TearDown.
    reads_.clear();
    cobj_instance *idle = buffer->backing;
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 64, old_bytes.data(), GL_STATIC_DRAW);
    // Moving is the exception for busy memory. With the reader done, the same size goes back into
    // the same instance.
    EXPECT_EQ(buffer->backing, idle);
    EXPECT_EQ(bytes_at(idle, 0, 64), old_bytes);
}

TEST_F(GlesBufferDataTest, PartialUpdateOfABusyBufferCopiesTheRestAndCachesLargeOnes)
{
    struct Case {
        uint32_t size;
        bool cached;
    };
    // 16 bytes written: 99,984, 9,984 and 10,000 bytes kept.
    const Case cases[] = {{100000, true}, {10000, false}, {10016, true}};
    uint32_t name = 40;
    for (const Case &c : cases) {
        // Each case gets a name of its own, 41 to 43, so the memory kind chosen in one case cannot
        // carry over to the next.
        gles_bind_buffer(a_, GL_ARRAY_BUFFER, ++name);
        std::vector<uint8_t> bytes = pattern(c.size);
        gles_buffer_data(a_, GL_ARRAY_BUFFER, c.size, bytes.data(), GL_STATIC_DRAW);
        gles_buffer *buffer = bound(GL_ARRAY_BUFFER);
        cobj_instance *read = buffer->backing;
        cobj_instance_retain(read);
        // The event stays pending until TearDown, so both the update and the finish below run
        // while the reader is still unfinished.
        record_gpu_read(buffer);

        std::vector<uint8_t> update(16, 0xEE);
        gles_buffer_sub_data(a_, GL_ARRAY_BUFFER, 32, 16, update.data());
        ASSERT_EQ(take_error(a_), kNoError) << c.size;
        gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
        // 0x1000 is the flag bit that differs between the two kinds. The buffer began as a plain
        // array buffer, whose flags are 0xF, so the bit can only come from the update.
        EXPECT_EQ((shared->backing->memory_flags & 0x1000) != 0, c.cached) << c.size;
        EXPECT_NE(buffer->backing, read) << c.size;
        // The kept bytes arrive through the CPU copy, which glFinish waits for.
        gles_finish(a_, 0);
        ASSERT_EQ(take_error(a_), kNoError);
        // The expected contents are the pattern with bytes 32 to 47 replaced; everything on both
        // sides must have been carried over.
        memcpy(bytes.data() + 32, update.data(), 16);
        EXPECT_EQ(bytes_at(buffer->backing, 0, c.size), bytes) << c.size;
        // Forty-eight bytes of pattern reach just past the updated range, so bytes 32 to 47 of
        // them are what the reader must still see.
        std::vector<uint8_t> original = pattern(48);
        EXPECT_EQ(bytes_at(read, 32, 16), std::vector<uint8_t>(original.begin() + 32, original.end()))
            << "the reader's memory is untouched";
        cobj_instance_release(read);
    }
}

TEST_F(GlesBufferDataTest, ExternalStorageChecksAndImports)
{
    gles_bind_buffer(a_, GL_ARRAY_BUFFER, 60);
    // The buffer starts with 32 bytes of ordinary storage, so that a refused import can be shown
    // to leave size and memory as they were.
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 32, nullptr, GL_STATIC_DRAW);
    gles_buffer *buffer = bound(GL_ARRAY_BUFFER);
    cobj_instance *before = buffer->backing;
    // Only the address is used, as an opaque handle; the fake functions never look behind it.
    int client = 0;
    // Three different causes end in this one error: no descriptor, a client buffer that is too
    // small, and an import refused with EGL_BAD_PARAMETER.
    const Error bad_size = {GLES_ERROR_INVALID_VALUE, "<size> is not 1, 2, 3 or 4"};

    struct Case {
        const char *name;
        GLintptr offset;
        int32_t size_status;
        uint64_t available;
        int32_t import_status;
        bool gives_template;
        Error error;
    };
    // Each row asks for 2048 bytes, so the 1024 available in the third one are too few. The
    // allocation failure and the success without a template report the same out-of-memory error.
    const Case cases[] = {
        {"offset", 4, EGL_SUCCESS, 4096, EGL_SUCCESS, true, {GLES_ERROR_INVALID_VALUE, "<offset> is not valid"}},
        {"no descriptor", 0, EGL_BAD_PARAMETER, 0, EGL_SUCCESS, true, bad_size},
        {"too small", 0, EGL_SUCCESS, 1024, EGL_SUCCESS, true, bad_size},
        {"other status", 0, EGL_BAD_ACCESS, 4096, EGL_SUCCESS, true, {GLES_ERROR_INVALID_OPERATION, "invalid buffer"}},
        {"import out of memory",
         0,
         EGL_SUCCESS,
         4096,
         EGL_BAD_ALLOC,
         true,
         {GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"}},
        {"import refused", 0, EGL_SUCCESS, 4096, EGL_BAD_PARAMETER, true, bad_size},
        {"success without a template",
         0,
         EGL_SUCCESS,
         4096,
         EGL_SUCCESS,
         false,
         {GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"}},
    };
    for (const Case &c : cases) {
        // All four answers are set on every pass, so none carries over from the row before.
        g_client.size_status = c.size_status;
        g_client.size = c.available;
        g_client.import_status = c.import_status;
        g_client.import_gives_template = c.gives_template;
        gles_buffer_storage_external(a_, GL_ARRAY_BUFFER, c.offset, 2048, &client, GL_MAP_WRITE_BIT);
        EXPECT_EQ(take_error(a_), c.error) << c.name;
        EXPECT_EQ(buffer->backing, before) << c.name << ": nothing changed";
        EXPECT_EQ(buffer->size, 32u) << c.name;
    }

    g_client = FakeClientBuffers{EGL_SUCCESS, 4096, EGL_SUCCESS, true, device_};
    gles_buffer_storage_external(a_, GL_ARRAY_BUFFER, 0, -1, &client, GL_MAP_WRITE_BIT);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<size> is zero or negative"));
    gles_buffer_storage_external(a_, GL_ARRAY_BUFFER, 0, 2048, &client, GL_MAP_WRITE_BIT);
    ASSERT_EQ(take_error(a_), kNoError);
    // The size is the 2048 bytes asked for, not the 4096 that the client buffer could give.
    EXPECT_EQ(buffer->size, 2048u);
    EXPECT_NE(buffer->flags & GLES_BUFFER_FLAG_IMMUTABLE, 0u);
    ASSERT_NE(buffer->backing, nullptr);
    EXPECT_EQ(cobj_template_can_renew(gles_buffer_get_shared(buffer)->backing), 0u);

    // Imported memory cannot move: a sub-data update waits for GPU readers
    // and writes in place. The reader is the draw framebuffer's open batch,
    // which only the waiting thread can hand to the GPU.
    cobj_instance *imported = buffer->backing;
    // The read is recorded before the refused storage call below, so that call also has to leave
    // the open batch alone for the later checks to mean anything.
    cmar_event *pending = record_batch_access(buffer, false);
    ASSERT_NE(pending, nullptr);
    std::vector<uint8_t> update(2048, 0x5A);
    gles_buffer_storage_external(a_, GL_ARRAY_BUFFER, 0, 2048, &client, GL_MAP_WRITE_BIT);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION) << "immutable";
    // The storage lacks the dynamic bit: the write the update makes.
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    // gles_buffer_write_range is called here with the shared mutex held. The test takes the lock
    // itself because it bypasses gles_buffer_sub_data, which would refuse this buffer.
    pthread_mutex_lock(&shared->header.mutex);
    EXPECT_TRUE(gles_buffer_write_range(buffer, 0, 2048, update.data()));
    pthread_mutex_unlock(&shared->header.mutex);
    EXPECT_EQ(gles_fb_get_render_batch(a_->fb.draw), nullptr) << "the reader was submitted";
    EXPECT_EQ(cmar_event_get_status(pending), 0) << "the write waited for the reader";
    // Waiting is the price of staying in place: the instance is the same one as before, now with
    // the new bytes.
    EXPECT_EQ(buffer->backing, imported);
    EXPECT_EQ(bytes_at(imported, 0, 2048), update);
}

// The CPU's access to a buffer the draw framebuffer's open batch writes
// hands that batch to the GPU and waits for it, with no other thread to
// submit it.
TEST_F(GlesBufferDataTest, CpuReadsSubmitTheOpenBatchThatWrites)
{
    // The mapping case ignores its argument and works through the GL_ARRAY_BUFFER binding, so the
    // loop must have the tested buffer bound there. It also unmaps again, which leaves the buffer
    // unmapped for the deletion.
    const struct {
        const char *what;
        std::function<bool(gles_buffer *)> read;
    } cases[] = {
        {"acquire for a CPU read", [&](gles_buffer *b) { return gles_buffer_acquire_for_cpu_read(a_, b) == 0; }},
        {"map for reading",
         [&](gles_buffer *) {
             bool mapped = gles_map_buffer_range(a_, GL_ARRAY_BUFFER, 0, 16, GL_MAP_READ_BIT) != nullptr;
             return mapped && gles_unmap_buffer(a_, GL_ARRAY_BUFFER) == GL_TRUE;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GLuint name = 0;
        gles_gen_buffers(a_, 1, &name);
        gles_bind_buffer(a_, GL_ARRAY_BUFFER, name);
        // The temporary vector lives until the end of this statement, which is enough because
        // glBufferData takes its copy before it returns.
        gles_buffer_data(a_, GL_ARRAY_BUFFER, 64, pattern(64).data(), GL_DYNAMIC_DRAW);
        ASSERT_EQ(take_error(a_), kNoError);
        gles_buffer *buffer = bound(GL_ARRAY_BUFFER);
        // No bytes are really written by the GPU; what counts is the write dependency that the CPU
        // access has to find.
        cmar_event *write = record_batch_access(buffer, true);
        ASSERT_NE(write, nullptr);
        EXPECT_TRUE(c.read(buffer));
        EXPECT_EQ(take_error(a_), kNoError);
        EXPECT_EQ(gles_fb_get_render_batch(a_->fb.draw), nullptr) << "the writer was submitted";
        EXPECT_EQ(cmar_event_get_status(write), 0) << "the read waited for the writer";
        // The batch event outlives the buffer through the reference in batch_events_.
        gles_delete_buffers(a_, 1, &name);
    }
}

TEST_F(GlesBufferDataTest, ParameterQueries)
{
    gles_bind_buffer(a_, GL_ARRAY_BUFFER, 70);
    GLint value = -1;
    gles_get_buffer_parameteriv(a_, GL_ARRAY_BUFFER, GL_BUFFER_SIZE, nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "output buffer pointer is NULL"));
    // A refused name must leave the output alone, which the -1 set beforehand shows.
    gles_get_buffer_parameteriv(a_, GL_ARRAY_BUFFER, GL_TEXTURE_2D, &value);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<pname> is not an accepted value"));
    EXPECT_EQ(value, -1);
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 40, nullptr, GL_STREAM_DRAW);
    // Offset 8, length 16 and size 40 all differ, so a query that returned the wrong field would
    // be noticed.
    void *mapped = gles_map_buffer_range(a_, GL_ARRAY_BUFFER, 8, 16, GL_MAP_READ_BIT);
    ASSERT_NE(mapped, nullptr);
    struct Row {
        GLenum pname;
        GLint expected;
    };
    // GL_BUFFER_ACCESS_OES answers GL_WRITE_ONLY_OES even though this mapping is for reading. The
    // real access bits come from GL_BUFFER_ACCESS_FLAGS.
    const Row rows[] = {
        {GL_BUFFER_SIZE, 40},
        {GL_BUFFER_USAGE, GL_STREAM_DRAW},
        {GL_BUFFER_MAPPED, GL_TRUE},
        {GL_BUFFER_MAP_OFFSET, 8},
        {GL_BUFFER_MAP_LENGTH, 16},
        {GL_BUFFER_ACCESS_FLAGS, GL_MAP_READ_BIT},
        {GL_BUFFER_ACCESS_OES, GL_WRITE_ONLY_OES},
        {GL_BUFFER_IMMUTABLE_STORAGE_EXT, 0},
    };
    for (const Row &row : rows) {
        // Resetting the value keeps a query that writes nothing from passing on the previous row's
        // answer.
        value = -1;
        gles_get_buffer_parameteriv(a_, GL_ARRAY_BUFFER, row.pname, &value);
        EXPECT_EQ(take_error(a_), kNoError) << std::hex << row.pname;
        EXPECT_EQ(value, row.expected) << std::hex << row.pname;
    }
    EXPECT_EQ(gles_unmap_buffer(a_, GL_ARRAY_BUFFER), GL_TRUE);
}

TEST_F(GlesBufferDataTest, GpuUsesAreRecordedAndWritesMoveToGpuWritableMemoryOnce)
{
    gles_bind_buffer(a_, GL_ARRAY_BUFFER, 80);
    gles_buffer *buffer = bound(GL_ARRAY_BUFFER);
    // Without storage nothing is recorded.
    EXPECT_TRUE(gles_buffer_use_for_read(buffer, state_.get(), 1, GLES_DRAW_LIST_READ));
    EXPECT_EQ(state_->read_count, 0u);

    std::vector<uint8_t> bytes = pattern(128);
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 128, bytes.data(), GL_STATIC_DRAW);
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    cobj_template *plain = shared->backing;
    EXPECT_EQ(buffer->flags & GLES_BUFFER_FLAG_GPU_WRITABLE, 0u);
    // Reads of consecutive bindings are recorded once per job chain.
    for (int32_t chain : {1, 1, 0})
        EXPECT_TRUE(gles_buffer_use_for_read(buffer, state_.get(), chain, GLES_DRAW_LIST_READ));
    ASSERT_EQ(state_->read_count, 2u);
    EXPECT_EQ(state_->reads[0].instance, buffer->backing);
    EXPECT_EQ(state_->reads[0].tracker, &buffer->tracker);
    EXPECT_EQ(state_->reads[1].batch_index, 0);

    // The buffer was created as an array buffer, so its memory lacks the 0x800 bit. The first GPU
    // write therefore has to change the template and copy the 128 bytes over.
    EXPECT_TRUE(gles_buffer_use_for_write(state_.get(), buffer, 0));
    EXPECT_NE(shared->backing, plain) << "moved to GPU-writable memory";
    EXPECT_EQ(shared->backing->memory_flags & 0x80F, 0x80Fu);
    EXPECT_NE(buffer->flags & GLES_BUFFER_FLAG_GPU_WRITABLE, 0u);
    EXPECT_EQ(bytes_at(buffer->backing, 0, 128), bytes) << "contents kept";
    ASSERT_EQ(state_->write_count, 1u);
    EXPECT_EQ(state_->writes[0].instance, buffer->backing);
    cobj_template *writable = shared->backing;
    // Now the memory is already of the right kind, so the template stays, and the repeated use on
    // the same chain adds no second write entry.
    EXPECT_TRUE(gles_buffer_use_for_write(state_.get(), buffer, 0));
    EXPECT_EQ(shared->backing, writable) << "moved once";
    EXPECT_EQ(state_->write_count, 1u);

    // A renewal the draw path asked for takes new memory with the contents.
    cobj_instance *before = buffer->backing;
    // The state is set by hand to stand in for the draw path. Preparing the next GPU write then
    // has to pick a new instance although nothing else is using the old one.
    cdeps_tracker_set_state(&buffer->tracker, CDEPS_STATE_RENEW);
    EXPECT_TRUE(gles_buffer_prepare_gpu_write(buffer));
    EXPECT_NE(buffer->backing, before);
    // The contents may still be on their way into the new memory, so the pending writes are waited
    // for before the bytes are compared.
    EXPECT_EQ(cdeps_tracker_wait_writes(&buffer->tracker), 0u);
    EXPECT_EQ(bytes_at(buffer->backing, 0, 128), bytes);

    // A buffer mapped for the CPU is refused to GPU work.
    ASSERT_NE(gles_map_buffer_range(a_, GL_ARRAY_BUFFER, 0, 4, GL_MAP_READ_BIT), nullptr);
    // The refusal is reported twice, through the false result and through the context's error.
    EXPECT_FALSE(gles_buffer_use_for_read(buffer, state_.get(), 0, GLES_DRAW_LIST_READ));
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "the buffer is already mapped"));
    EXPECT_EQ(gles_unmap_buffer(a_, GL_ARRAY_BUFFER), GL_TRUE);
}

TEST_F(GlesBufferDataTest, TexelViewsHoldTheBackingTheyCover)
{
    gles_bind_buffer(a_, GL_TEXTURE_BUFFER, 90);
    gles_buffer *buffer = bound(GL_TEXTURE_BUFFER);
    // With no storage there is nothing to cover, and the result is null.
    EXPECT_EQ(gles_buffer_create_texel_view(device_, buffer, gles_format_make(GLES_SPF_RGBA8, 0), 8, 0), nullptr);
    gles_buffer_data(a_, GL_TEXTURE_BUFFER, 256, nullptr, GL_STATIC_DRAW);
    cobj_instance *backing = buffer->backing;
    // The count is compared with its value before the view was made, so it does not matter how
    // many other holders there are.
    uint32_t references = backing->refcount;
    cobj_template *view = gles_buffer_create_texel_view(device_, buffer, gles_format_make(GLES_SPF_RGBA8, 0), 8, 32);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(cobj_surface_get_width(view), 8u);
    EXPECT_EQ(cobj_surface_get_height(view), 1u);
    // The view owns exactly one reference, so the memory would stay alive if the buffer were given
    // new storage while the view exists. Releasing the view gives the reference back.
    EXPECT_EQ(backing->refcount, references + 1);
    cobj_template_release(view);
    EXPECT_EQ(backing->refcount, references);
}

TEST_F(GlesBufferDataTest, AReusedBackingKeepsItsOwnMemoryKind)
{
    // The same size again reuses the template; whether GPU work may write
    // it is a property of that memory, not of the new call's target.
    gles_bind_buffer(a_, GL_SHADER_STORAGE_BUFFER, 95);
    gles_buffer *buffer = bound(GL_SHADER_STORAGE_BUFFER);
    gles_buffer_data(a_, GL_SHADER_STORAGE_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    cobj_template *writable = gles_buffer_get_shared(buffer)->backing;
    // Name 95 is the same object at both targets, so buffer remains valid and only the target of
    // the next data call differs.
    gles_bind_buffer(a_, GL_ARRAY_BUFFER, 95);
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(gles_buffer_get_shared(buffer)->backing, writable);
    EXPECT_NE(buffer->flags & GLES_BUFFER_FLAG_GPU_WRITABLE, 0u);

    gles_bind_buffer(a_, GL_ARRAY_BUFFER, 96);
    gles_buffer *plain = bound(GL_ARRAY_BUFFER);
    gles_buffer_data(a_, GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    gles_bind_buffer(a_, GL_SHADER_STORAGE_BUFFER, 96);
    gles_buffer_data(a_, GL_SHADER_STORAGE_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    // The opposite order to buffer 95. If the flag followed the new target, it would claim
    // GPU-writable memory that the buffer does not have, and a later GPU write would have no
    // reason to move it.
    EXPECT_EQ(plain->flags & GLES_BUFFER_FLAG_GPU_WRITABLE, 0u) << "its memory is not GPU-writable";
    // Because the flag tells the truth about the memory, this call still sees the need to move,
    // and the new template carries the 0x800 bit.
    EXPECT_TRUE(gles_buffer_make_gpu_writable(plain));
    EXPECT_EQ(gles_buffer_get_shared(plain)->backing->memory_flags & 0x800, 0x800u);
}

} // namespace
