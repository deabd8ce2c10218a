// The object model and the conventions every entry point follows: status
// conversion, checked sizes, the info reply, handles, reference counts,
// shared strings and context notifications.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "cl/src/vexa_vcl_notify.h"
#include "cl/src/vexa_vcl_platform.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_string.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Every status against the headers' names of the errors it stands for.
TEST(VclStatus, EveryStatusConvertsToItsError)
{
    const int32_t expected[] = {
        CL_SUCCESS,
        CL_OUT_OF_RESOURCES,
        CL_OUT_OF_HOST_MEMORY,
        CL_OUT_OF_RESOURCES,
        CL_OUT_OF_HOST_MEMORY,
        CL_OUT_OF_HOST_MEMORY,
        CL_DEVICE_NOT_FOUND,
        CL_DEVICE_NOT_AVAILABLE,
        CL_COMPILER_NOT_AVAILABLE,
        CL_MEM_OBJECT_ALLOCATION_FAILURE,
        CL_PROFILING_INFO_NOT_AVAILABLE,
        CL_MEM_COPY_OVERLAP,
        CL_IMAGE_FORMAT_MISMATCH,
        CL_IMAGE_FORMAT_NOT_SUPPORTED,
        CL_BUILD_PROGRAM_FAILURE,
        CL_MAP_FAILURE,
        CL_MISALIGNED_SUB_BUFFER_OFFSET,
        CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST,
        CL_INVALID_VALUE,
        CL_INVALID_DEVICE_TYPE,
        CL_INVALID_PLATFORM,
        CL_INVALID_DEVICE,
        CL_INVALID_CONTEXT,
        CL_INVALID_QUEUE_PROPERTIES,
        CL_INVALID_COMMAND_QUEUE,
        CL_INVALID_HOST_PTR,
        CL_INVALID_MEM_OBJECT,
        CL_INVALID_IMAGE_FORMAT_DESCRIPTOR,
        CL_INVALID_IMAGE_DESCRIPTOR,
        CL_INVALID_IMAGE_SIZE,
        CL_INVALID_SAMPLER,
        CL_INVALID_BINARY,
        CL_INVALID_BUILD_OPTIONS,
        CL_INVALID_PROGRAM,
        CL_INVALID_PROGRAM_EXECUTABLE,
        CL_INVALID_KERNEL_NAME,
        CL_INVALID_KERNEL_DEFINITION,
        CL_INVALID_KERNEL,
        CL_INVALID_ARG_INDEX,
        CL_INVALID_ARG_VALUE,
        CL_INVALID_ARG_SIZE,
        CL_OUT_OF_RESOURCES,
        CL_INVALID_KERNEL_ARGS,
        CL_INVALID_WORK_DIMENSION,
        CL_INVALID_WORK_GROUP_SIZE,
        CL_OUT_OF_HOST_MEMORY, // where CL_INVALID_WORK_ITEM_SIZE would fall
        CL_INVALID_GLOBAL_OFFSET,
        CL_INVALID_EVENT_WAIT_LIST,
        CL_INVALID_EVENT,
        CL_INVALID_OPERATION,
        CL_INVALID_GL_OBJECT,
        CL_INVALID_BUFFER_SIZE,
        CL_INVALID_MIP_LEVEL,
        CL_INVALID_GLOBAL_WORK_SIZE,
        CL_INVALID_PROPERTY,
        CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR,
        CL_INVALID_EGL_OBJECT_KHR,
        CL_KERNEL_ARG_INFO_NOT_AVAILABLE,
        CL_INVALID_LINKER_OPTIONS,
        CL_LINK_PROGRAM_FAILURE,
        CL_INVALID_COMPILER_OPTIONS,
        CL_COMPILE_PROGRAM_FAILURE,
        CL_INVALID_DEVICE_QUEUE, // -70
        CL_OUT_OF_HOST_MEMORY,
        CL_OUT_OF_HOST_MEMORY,
    };
    static_assert(sizeof expected / sizeof expected[0] == 65, "one error per status 0 to 64");
    for (uint32_t status = 0; status < 65; status++)
        EXPECT_EQ(vcl_status_to_cl_error(status), expected[status]) << "status " << status;
    for (uint32_t status : {65u, 66u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        EXPECT_EQ(vcl_status_to_cl_error(status), CL_OUT_OF_HOST_MEMORY) << "status " << status;
}

TEST(VclStatus, SizeMulReportsProductsBeyond64Bits)
{
    struct Case {
        uint64_t a, b;
        uint32_t status;
        uint64_t product;
    };
    const Case cases[] = {
        {1ull << 32, 1ull << 32, VCL_STATUS_UNREPRESENTABLE, 0},
        {(1ull << 32) - 1, (1ull << 32) + 1, VCL_STATUS_SUCCESS, ~0ull},
        {~0ull, 1, VCL_STATUS_SUCCESS, ~0ull},
        {~0ull, 2, VCL_STATUS_UNREPRESENTABLE, ~0ull - 1},
        {0, ~0ull, VCL_STATUS_SUCCESS, 0},
        {3, 5, VCL_STATUS_SUCCESS, 15},
        {1ull << 63, 2, VCL_STATUS_UNREPRESENTABLE, 0},
    };
    for (const Case &c : cases) {
        uint64_t out = 12345;
        EXPECT_EQ(vcl_size_mul(&out, c.a, c.b), c.status) << c.a << " x " << c.b;
        EXPECT_EQ(out, c.product) << c.a << " x " << c.b << ": the low 64 bits";
    }
}

TEST(VclStatus, InfoReplyChecksTheBufferBeforeWritingAnything)
{
    const char value[] = "FULL_PROFILE"; // 13 bytes
    struct Case {
        bool give_value;
        size_t buffer_size;
        bool give_size_ret;
        uint32_t status;
        bool copied;
        size_t size_ret;
    };
    constexpr size_t untouched = 999;
    const Case cases[] = {
        {true, sizeof value - 1, true, VCL_STATUS_INVALID_VALUE, false, untouched},
        {true, 0, true, VCL_STATUS_INVALID_VALUE, false, untouched},
        {true, sizeof value, true, VCL_STATUS_SUCCESS, true, sizeof value},
        {true, sizeof value + 10, false, VCL_STATUS_SUCCESS, true, untouched},
        {false, 0, true, VCL_STATUS_SUCCESS, false, sizeof value},
        {false, 3, true, VCL_STATUS_SUCCESS, false, sizeof value},
        {false, 0, false, VCL_STATUS_SUCCESS, false, untouched},
    };
    for (const Case &c : cases) {
        char buffer[32];
        memset(buffer, 'x', sizeof buffer);
        size_t size_ret = untouched;
        uint32_t status = vcl_info_copy(value, sizeof value, c.buffer_size, c.give_value ? buffer : nullptr,
                                        c.give_size_ret ? &size_ret : nullptr);
        EXPECT_EQ(status, c.status) << "buffer of " << c.buffer_size;
        EXPECT_EQ(size_ret, c.size_ret) << "buffer of " << c.buffer_size;
        if (c.copied)
            EXPECT_STREQ(buffer, value);
        else
            EXPECT_EQ(buffer[0], 'x') << "nothing written into a buffer of " << c.buffer_size;
    }
}

TEST(VclObject, HandlesTurnBackIntoTheirObjectOnlyForTheirType)
{
    std::atomic<int> destroyed{0};
    vcl_test_object object(VCL_TAG_CONTEXT, &destroyed);
    cl_context handle = object.handle<cl_context>();
    EXPECT_EQ(*reinterpret_cast<const cl_icd_dispatch *const *>(handle), &vcl_icd_dispatch_table)
        << "the first word of a handle is the dispatch table";
    EXPECT_EQ(vcl_object_from_handle(handle), &object);
    EXPECT_EQ(vcl_object_checked(handle, VCL_TAG_CONTEXT), &object);
    EXPECT_EQ(vcl_object_get_type_tag(&object), VCL_TAG_CONTEXT);
    EXPECT_EQ(vcl_object_checked(handle, VCL_TAG_DEVICE), nullptr);
    EXPECT_EQ(vcl_object_from_handle(nullptr), nullptr);
    EXPECT_EQ(vcl_object_from_handle(reinterpret_cast<void *>(vclp_dispatch_offset)), nullptr)
        << "an object at address zero";
}

TEST(VclObject, RetainAndReleaseContextCheckTheHandle)
{
    std::atomic<int> destroyed{0};
    alignas(vcl_test_object) unsigned char storage[sizeof(vcl_test_object)];
    auto *context = new (storage) vcl_test_object(VCL_TAG_CONTEXT, &destroyed);
    cl_context handle = context->handle<cl_context>();

    vcl_platform *platform = vcl_platform_get();
    ASSERT_NE(platform, nullptr);
    vcl_device *device = platform->device.load();
    struct Case {
        const char *what;
        cl_context handle;
    };
    const Case invalid[] = {
        {"NULL", nullptr},
        {"a device", reinterpret_cast<cl_context>(device->handle())},
        {"the platform", reinterpret_cast<cl_context>(platform->handle())},
    };
    for (const Case &c : invalid) {
        EXPECT_EQ(clRetainContext(c.handle), CL_INVALID_CONTEXT) << c.what;
        EXPECT_EQ(clReleaseContext(c.handle), CL_INVALID_CONTEXT) << c.what;
    }
    EXPECT_EQ(device->refcount.load(), 1) << "a wrong handle touches no object";

    EXPECT_EQ(clRetainContext(handle), CL_SUCCESS);
    EXPECT_EQ(context->refcount.load(), 2);
    EXPECT_EQ(clReleaseContext(handle), CL_SUCCESS);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(clReleaseContext(handle), CL_SUCCESS);
    EXPECT_EQ(destroyed.load(), 1) << "destroyed at the release from 1";
    EXPECT_EQ(clRetainContext(handle), CL_INVALID_CONTEXT) << "the poisoned tag of a destroyed context";
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(VclObject, ConcurrentLastReleasesDestroyOnce)
{
    constexpr int threads = 8;
    for (int round = 0; round < 50; round++) {
        std::atomic<int> destroyed{0};
        alignas(vcl_test_object) unsigned char storage[sizeof(vcl_test_object)];
        auto *object = new (storage) vcl_test_object(VCL_TAG_EVENT, &destroyed);
        for (int i = 1; i < threads; i++)
            vcl_object_retain(object);
        std::atomic<bool> go{false};
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; i++) {
            pool.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                vcl_object_release(object);
            });
        }
        go.store(true);
        for (std::thread &t : pool)
            t.join();
        ASSERT_EQ(destroyed.load(), 1) << "round " << round;
    }
}

// Destroyed through its virtual destructor, from the heap.
class vclp_heap_object final : public vcl_object {
  public:
    vclp_heap_object(bool *destroyed) : vcl_object(VCL_TAG_SAMPLER), destroyed_(destroyed) {}
    ~vclp_heap_object() override { *destroyed_ = true; }
    void on_last_release() override { vcl_object_destroy_default(this); }

  private:
    bool *destroyed_;
};

TEST_F(VclHeapTest, DefaultDestructionRunsTheDestructorAndFreesTheBlock)
{
    bool destroyed = false;
    vclp_heap_object *object = vcl_heap_new<vclp_heap_object>(ctx_, &destroyed);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->refcount.load(), 1);
    vcl_object_retain(object);
    vcl_object_release(object);
    EXPECT_FALSE(destroyed);
    vcl_object_release(object);
    EXPECT_TRUE(destroyed);
    vcl_object_destroy_default(nullptr);
}

TEST_F(VclHeapTest, SharedStringsHoldTheirTextAndLength)
{
    for (const char *text : {"", "-cl-fast-relaxed-math", "a somewhat longer set of options -DX=1 -DY=2"}) {
        vcl_string *s = vcl_string_create(ctx_, text);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->length, strlen(text));
        EXPECT_STREQ(s->text(), text);
        EXPECT_NE(s->text(), text) << "a copy";
        EXPECT_EQ(s->refcount.load(), 1);
        vcl_object_retain(s);
        vcl_object_release(s);
        EXPECT_STREQ(s->text(), text);
        vcl_object_release(s);
    }
}

struct Received {
    std::vector<std::string> delivered;
    std::vector<void *> user_data;
    std::vector<std::pair<uint32_t, std::string>> filtered;
};

void CL_CALLBACK record_notify(const char *errinfo, const void *private_info, size_t cb, void *user_data)
{
    auto *r = static_cast<Received *>(user_data);
    EXPECT_EQ(private_info, nullptr);
    EXPECT_EQ(cb, 0u);
    r->delivered.push_back(errinfo);
    r->user_data.push_back(user_data);
}

void record_filtered(void *data, uint32_t channel, const char *message)
{
    static_cast<Received *>(data)->filtered.emplace_back(channel, message);
}

class VclNotifyTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        vcl_context_notifier_init(&notifier_, record_notify, &received_);
        vclp_notify_set_filtered_hook(record_filtered, &received_);
    }
    void TearDown() override { vclp_notify_set_filtered_hook(nullptr, nullptr); }
    vcl_context_notifier notifier_;
    Received received_;
};

TEST_F(VclNotifyTest, OnlyErrorAndWarningReachTheCallback)
{
    EXPECT_EQ(notifier_.level.load(), 1);
    struct Case {
        uint32_t channel;
        const char *message;
        bool delivered;
    };
    const Case cases[] = {
        {VCL_NOTIFY_ERROR, "Error::text", true},
        {VCL_NOTIFY_WARNING, "Warning::text", true},
        {VCL_NOTIFY_PERFORMANCE, "Performance::text", false},
        {VCL_NOTIFY_INFO, "Info::text", false},
    };
    for (const Case &c : cases) {
        received_ = Received();
        vcl_context_notify(&notifier_, c.channel, "text");
        if (c.delivered) {
            ASSERT_EQ(received_.delivered.size(), 1u) << c.message;
            EXPECT_EQ(received_.delivered[0], c.message);
            EXPECT_EQ(received_.user_data[0], &received_);
            EXPECT_TRUE(received_.filtered.empty());
        } else {
            EXPECT_TRUE(received_.delivered.empty()) << c.message;
            ASSERT_EQ(received_.filtered.size(), 1u) << c.message;
            EXPECT_EQ(received_.filtered[0].first, c.channel);
            EXPECT_EQ(received_.filtered[0].second, c.message);
        }
    }
}

TEST_F(VclNotifyTest, FormattedMessagesNameChannelAndIdentifier)
{
    vcl_context_notify_formatted(&notifier_, VCL_NOTIFY_WARNING, "printf-buffer-small-size", "size %u below %s", 16u,
                                 "the minimum");
    vcl_context_notify_formatted(&notifier_, VCL_NOTIFY_ERROR, "", "event %d failed", -5);
    vcl_context_notify_formatted(&notifier_, VCL_NOTIFY_INFO, "qor-thread-limit-hint", "limit %d", 3);
    ASSERT_EQ(received_.delivered.size(), 2u);
    EXPECT_EQ(received_.delivered[0], "Warning:printf-buffer-small-size:size 16 below the minimum");
    EXPECT_EQ(received_.delivered[1], "Error::event -5 failed");
    ASSERT_EQ(received_.filtered.size(), 1u);
    EXPECT_EQ(received_.filtered[0].second, "Info:qor-thread-limit-hint:limit 3");
}

TEST_F(VclNotifyTest, LongMessagesAreCut)
{
    std::string text(3000, 'a');
    vcl_context_notify(&notifier_, VCL_NOTIFY_ERROR, text.c_str());
    // The fixed part of the formatted form is cut first, at 767 characters.
    std::string format(2000, 'b');
    vcl_context_notify_formatted(&notifier_, VCL_NOTIFY_WARNING, "id", "%s", format.c_str());
    std::string fixed = std::string("Warning:id:") + std::string(1000, 'c') + "%d";
    vcl_context_notify_formatted(&notifier_, VCL_NOTIFY_WARNING, "id", (std::string(1000, 'c') + "%d").c_str(), 7);
    ASSERT_EQ(received_.delivered.size(), 3u);
    EXPECT_EQ(received_.delivered[0], "Error::" + std::string(1023 - 7, 'a'));
    EXPECT_EQ(received_.delivered[1], "Warning:id:" + std::string(1023 - 11, 'b'));
    EXPECT_EQ(received_.delivered[2], fixed.substr(0, 767)) << "the argument's place was cut off with the format";
}

TEST(VclNotify, WithoutACallbackNothingIsFormatted)
{
    Received received;
    vclp_notify_set_filtered_hook(record_filtered, &received);
    vcl_context_notifier notifier;
    vcl_context_notifier_init(&notifier, nullptr, &received);
    vcl_context_notify(&notifier, VCL_NOTIFY_INFO, "text");
    vcl_context_notify_formatted(&notifier, VCL_NOTIFY_ERROR, "id", "%d", 1);
    vclp_notify_set_filtered_hook(nullptr, nullptr);
    EXPECT_TRUE(received.filtered.empty());
    EXPECT_TRUE(received.delivered.empty());
}

} // namespace
