// Contexts: the property list, both creation entry points, the stored
// properties and information, printf settings, the compiler's users, the
// device's per-context data and a device that cannot attach.

#include <gtest/gtest.h>

#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"
#include "tests/cl/vcl_test_util.h"

namespace {

using props = std::vector<cl_context_properties>;

// Asks for the size first and then reads that many bytes. A context made without a list reports
// size 0, and the second call is then skipped. The size is also left in `size` for the caller to
// check.
std::vector<uint64_t> stored_properties(cl_context c, size_t *size)
{
    EXPECT_EQ(clGetContextInfo(c, CL_CONTEXT_PROPERTIES, 0, nullptr, size), CL_SUCCESS);
    std::vector<uint64_t> words(*size / sizeof(uint64_t));
    if (!words.empty()) {
        EXPECT_EQ(clGetContextInfo(c, CL_CONTEXT_PROPERTIES, *size, words.data(), nullptr), CL_SUCCESS);
    }
    return words;
}

// Sends each bad list through both creation functions and expects the same error from each.
// Afterwards no compiler start may have been counted, which shows that the list is checked before
// any other work.
TEST_F(VclContextTest, PropertyListIsCheckedBeforeAnythingIsMade)
{
    const auto platform = reinterpret_cast<cl_context_properties>(vcl_platform_get()->handle());
    // A valid handle of the wrong kind, used where a platform is expected.
    const auto device = reinterpret_cast<cl_context_properties>(device_);
    // Made-up handles that no EGL display or context stands behind. They are enough for the checks
    // on the list itself, and the full pair must then fail as an unknown context.
    const auto egl_display = static_cast<cl_context_properties>(0x1234);
    const auto egl_context = static_cast<cl_context_properties>(0x5678);
    struct Case {
        const char *what;
        props list;
        cl_int error;
    };
    // Lists are pairs of name and value, ended by a 0. A bad pair fails while the list is read; GL
    // and EGL entries that do not belong together are found after its end. That is why "first
    // error wins" expects CL_INVALID_PROPERTY from the unknown name, although its lone GL context
    // would otherwise give the sharegroup error.
    const Case cases[] = {
        {"platform NULL", {CL_CONTEXT_PLATFORM, 0, 0}, CL_INVALID_PROPERTY},
        {"platform twice", {CL_CONTEXT_PLATFORM, platform, CL_CONTEXT_PLATFORM, platform, 0}, CL_INVALID_PROPERTY},
        {"no platform", {CL_CONTEXT_PLATFORM, device, 0}, CL_INVALID_PLATFORM},
        {"user sync above 1", {CL_CONTEXT_INTEROP_USER_SYNC, 2, 0}, CL_INVALID_PROPERTY},
        {"GL context alone", {CL_GL_CONTEXT_KHR, egl_context, 0}, CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR},
        {"EGL display alone", {CL_EGL_DISPLAY_KHR, egl_display, 0}, CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR},
        {"GL context NULL",
         {CL_GL_CONTEXT_KHR, 0, CL_EGL_DISPLAY_KHR, egl_display, 0},
         CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR},
        {"GL context twice",
         {CL_GL_CONTEXT_KHR, egl_context, CL_GL_CONTEXT_KHR, egl_context, CL_EGL_DISPLAY_KHR, egl_display, 0},
         CL_INVALID_PROPERTY},
        {"EGL display twice",
         {CL_EGL_DISPLAY_KHR, egl_display, CL_EGL_DISPLAY_KHR, egl_display, CL_GL_CONTEXT_KHR, egl_context, 0},
         CL_INVALID_PROPERTY},
        {"sharing with user sync",
         {CL_GL_CONTEXT_KHR, egl_context, CL_EGL_DISPLAY_KHR, egl_display, CL_CONTEXT_INTEROP_USER_SYNC, 1, 0},
         CL_INVALID_PROPERTY},
        {"an EGL context the display does not know",
         {CL_GL_CONTEXT_KHR, egl_context, CL_EGL_DISPLAY_KHR, egl_display, 0},
         CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR},
        {"GLX display", {CL_GLX_DISPLAY_KHR, 1, 0}, CL_INVALID_OPERATION},
        {"WGL", {CL_WGL_HDC_KHR, 1, 0}, CL_INVALID_OPERATION},
        {"CGL", {CL_CGL_SHAREGROUP_KHR, 1, 0}, CL_INVALID_OPERATION},
        {"printf callback NULL", {CL_PRINTF_CALLBACK_QOR, 0, 0}, CL_INVALID_PROPERTY},
        {"printf callback twice", {CL_PRINTF_CALLBACK_QOR, 1, CL_PRINTF_CALLBACK_QOR, 1, 0}, CL_INVALID_PROPERTY},
        {"printf size 0", {CL_PRINTF_BUFFERSIZE_QOR, 0, 0}, CL_INVALID_PROPERTY},
        {"printf size twice", {CL_PRINTF_BUFFERSIZE_QOR, 512, CL_PRINTF_BUFFERSIZE_QOR, 512, 0}, CL_INVALID_PROPERTY},
        {"unknown name", {CL_CONTEXT_INTEROP_USER_SYNC, 1, 0x1086, 0, 0}, CL_INVALID_PROPERTY},
        // The first failing pair decides, before the checks after the list.
        {"first error wins", {CL_GL_CONTEXT_KHR, egl_context, 0x1086, 0, 0}, CL_INVALID_PROPERTY},
    };
    for (const Case &c : cases) {
        for (bool from_type : {false, true}) {
            // 1 is not an OpenCL status, so the comparison fails if the call leaves the error
            // unset.
            cl_int error = 1;
            cl_context made = from_type
                                  ? clCreateContextFromType(c.list.data(), CL_DEVICE_TYPE_GPU, nullptr, nullptr, &error)
                                  : make(c.list.data(), &error);
            EXPECT_EQ(made, nullptr) << c.what;
            EXPECT_EQ(error, c.error) << c.what << (from_type ? " (from type)" : "");
        }
    }
    EXPECT_EQ(clccp_registry_initialize_count(), 0u) << "no context was ever initialised";
}

// Checks that a context returns the property list as it was given, up to six pairs, and then goes
// through the information queries and their failures on one context.
TEST_F(VclContextTest, StoredPropertiesAndInformation)
{
    const auto platform = reinterpret_cast<cl_context_properties>(vcl_platform_get()->handle());
    struct Case {
        const char *what;
        bool list;
        props given;
        std::vector<uint64_t> stored;
    };
    // A NULL list stores nothing, while an empty list stores its terminating 0 and so has size 8.
    // User sync may be repeated, unlike the platform.
    const Case cases[] = {
        {"NULL list", false, {}, {}},
        {"empty list", true, {0}, {0}},
        {"user sync three times",
         true,
         {CL_CONTEXT_INTEROP_USER_SYNC, 1, CL_CONTEXT_INTEROP_USER_SYNC, 1, CL_CONTEXT_INTEROP_USER_SYNC, 1, 0},
         {CL_CONTEXT_INTEROP_USER_SYNC, 1, CL_CONTEXT_INTEROP_USER_SYNC, 1, CL_CONTEXT_INTEROP_USER_SYNC, 1, 0}},
        {"seven pairs keep six", true, {}, {}},
        {"platform named", true, {CL_CONTEXT_PLATFORM, platform, 0}, {CL_CONTEXT_PLATFORM, uint64_t(platform), 0}},
    };
    // Copied on purpose, because the case of seven pairs fills in its lists here.
    for (Case c : cases) {
        if (strcmp(c.what, "seven pairs keep six") == 0) {
            for (int i = 0; i < 7; i++) {
                // The values alternate between 0 and 1, so pairs stored in the wrong order would
                // be noticed. Seven pairs go in; six and the terminator are expected back, 13
                // words or 104 bytes.
                c.given.insert(c.given.end(), {CL_CONTEXT_INTEROP_USER_SYNC, i & 1});
                if (i < 6)
                    c.stored.insert(c.stored.end(), {CL_CONTEXT_INTEROP_USER_SYNC, uint64_t(i & 1)});
            }
            c.given.push_back(0);
            c.stored.push_back(0);
        }
        cl_context context = make(c.list ? c.given.data() : nullptr);
        ASSERT_NE(context, nullptr) << c.what;
        // Starts at a value no case expects, so the NULL list has to write its 0.
        size_t size = 99;
        EXPECT_EQ(stored_properties(context, &size), c.stored) << c.what;
        EXPECT_EQ(size, c.stored.size() * sizeof(uint64_t)) << c.what;
        EXPECT_EQ(object(context)->platform, vcl_platform_get()) << c.what;
    }

    // The context of the first case, made without a property list.
    cl_context context = made_.front();
    // Room for two devices where the context has one: the returned size covers one handle and the
    // second entry stays untouched.
    cl_device_id devices[2] = {nullptr, nullptr};
    size_t size = 0;
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof devices, devices, &size), CL_SUCCESS);
    EXPECT_EQ(size, sizeof(cl_device_id));
    EXPECT_EQ(devices[0], device_);
    EXPECT_EQ(devices[1], nullptr);
    cl_uint value = 0;
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof value, &value, nullptr), CL_SUCCESS);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(clRetainContext(context), CL_SUCCESS);
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof value, &value, nullptr), CL_SUCCESS);
    EXPECT_EQ(value, 2u);
    // Balances the retain above, so the context is left with the one reference that the fixture
    // gives back.
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    size = 77;
    // Three bytes cannot hold a cl_uint. The call fails without touching the size, which keeps its
    // 77.
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, 3, &value, &size), CL_INVALID_VALUE);
    EXPECT_EQ(size, 77u) << "a short buffer writes nothing";
    EXPECT_EQ(clGetContextInfo(context, 0x1084, sizeof value, &value, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetContextInfo(context, 0x107F, sizeof value, &value, nullptr), CL_INVALID_VALUE);
    // A live device handle is not a context, even though it points to a valid object, and has to
    // be told apart from one.
    EXPECT_EQ(
        clGetContextInfo(reinterpret_cast<cl_context>(device_), CL_CONTEXT_NUM_DEVICES, sizeof value, &value, nullptr),
        CL_INVALID_CONTEXT);
}

TEST_F(VclContextTest, CreationChecksItsArguments)
{
    cl_int error = 1;
    cl_device_id twice[2] = {device_, device_};
    cl_context context = clCreateContext(nullptr, 2, twice, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // Created without make(), so it is added to made_ by hand for the fixture to release.
    made_.push_back(context);
    cl_uint count = 0;
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 1u) << "a device named twice is stored once";

    // The first entry is valid and the second is a context, so the check has to go through the
    // whole list.
    cl_device_id wrong[2] = {device_, reinterpret_cast<cl_device_id>(context)};
    int user = 0;
    struct Case {
        const char *what;
        cl_uint count;
        const cl_device_id *devices;
        bool notify;
        void *user_data;
        cl_int error;
    };
    // Each case breaks one rule, except the last, which breaks two and fixes their order: the
    // devices are checked before the user data.
    const Case cases[] = {
        {"no devices", 0, &device_, false, nullptr, CL_INVALID_VALUE},
        {"NULL list", 1, nullptr, false, nullptr, CL_INVALID_VALUE},
        {"a context among the devices", 2, wrong, false, nullptr, CL_INVALID_DEVICE},
        {"user data without callback", 1, &device_, false, &user, CL_INVALID_VALUE},
        {"device check before user data", 2, wrong, false, &user, CL_INVALID_DEVICE},
    };
    for (const Case &c : cases) {
        error = 1;
        EXPECT_EQ(clCreateContext(nullptr, c.count, c.devices, nullptr, c.user_data, &error), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    // The error pointer is optional, so a failing call has to cope with NULL there and still
    // return NULL.
    EXPECT_EQ(clCreateContext(nullptr, 0, nullptr, nullptr, nullptr, nullptr), nullptr) << "no code pointer";

    struct TypeCase {
        cl_device_type type;
        void *user_data;
        cl_int error;
    };
    // CPU and accelerator are valid types that match no device here, which gives
    // CL_DEVICE_NOT_FOUND. An unknown bit or no bit at all is an invalid type. User data without a
    // callback fails even for the GPU type, and the last three types each find the one device.
    const TypeCase types[] = {
        {CL_DEVICE_TYPE_CPU, nullptr, CL_DEVICE_NOT_FOUND},
        {CL_DEVICE_TYPE_ACCELERATOR, nullptr, CL_DEVICE_NOT_FOUND},
        {0x20, nullptr, CL_INVALID_DEVICE_TYPE},
        {0, nullptr, CL_INVALID_DEVICE_TYPE},
        {CL_DEVICE_TYPE_GPU, &user, CL_INVALID_VALUE},
        {CL_DEVICE_TYPE_GPU, nullptr, CL_SUCCESS},
        {CL_DEVICE_TYPE_DEFAULT, nullptr, CL_SUCCESS},
        {CL_DEVICE_TYPE_ALL, nullptr, CL_SUCCESS},
    };
    for (const TypeCase &t : types) {
        error = 1;
        cl_context c = clCreateContextFromType(nullptr, t.type, nullptr, t.user_data, &error);
        EXPECT_EQ(error, t.error) << std::hex << t.type;
        EXPECT_EQ(c != nullptr, t.error == CL_SUCCESS) << std::hex << t.type;
        if (c == nullptr)
            continue;
        made_.push_back(c);
        cl_device_id found = nullptr;
        EXPECT_EQ(clGetContextInfo(c, CL_CONTEXT_DEVICES, sizeof found, &found, nullptr), CL_SUCCESS);
        EXPECT_EQ(found, device_);
    }
}

// Sizes below 256 are raised to 256 and others are rounded up to a power of two, each with a
// warning. The size is 1 MiB when the list does not name one.
TEST_F(VclContextTest, PrintfBufferSizes)
{
    struct Case {
        bool given;
        cl_context_properties requested;
        uint64_t size;
        std::string message;
    };
    // A size gets one warning at most: 100 is too small and also no power of two, but only the
    // first is reported. 1000 becomes 1024 and 4097 becomes 8192, while 256 and 4096 pass
    // unchanged and without a message.
    const Case cases[] = {
        {false, 0, 0x100000, ""},
        {true, 100, 256, "Warning:printf-buffer-small-size:Requested printf buffer of 100 is too small, using 256"},
        {true, 255, 256, "Warning:printf-buffer-small-size:Requested printf buffer of 255 is too small, using 256"},
        {true, 256, 256, ""},
        {true, 1000, 1024,
         "Warning:printf-buffer-size-not-power-2:Requested printf buffer of 1000 is not a power of 2, using 1024"},
        {true, 4096, 4096, ""},
        {true, 4097, 8192,
         "Warning:printf-buffer-size-not-power-2:Requested printf buffer of 4097 is not a power of 2, using 8192"},
    };
    for (const Case &c : cases) {
        // Drops the messages of the previous case, since the comparison below is with the complete
        // list.
        messages_.delivered.clear();
        props list = {CL_PRINTF_BUFFERSIZE_QOR, c.requested, 0};
        cl_context context = make(c.given ? list.data() : nullptr);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(object(context)->printf_buffer_size, c.size) << c.requested;
        std::vector<std::string> expected;
        if (!c.message.empty())
            expected.push_back(c.message);
        EXPECT_EQ(messages_.delivered, expected) << c.requested;
    }
    // Any function address will do here: the test checks that the pointer is stored, not that it
    // is called.
    auto callback = reinterpret_cast<cl_context_properties>(&vcl_test_record_notify);
    props list = {CL_PRINTF_CALLBACK_QOR, callback, 0};
    EXPECT_EQ(object(make(list.data()))->printf_callback, reinterpret_cast<void *>(callback));
    // The first context was made without a property list, so it has no callback.
    EXPECT_EQ(object(made_.front())->printf_callback, nullptr);
}

// The compiler is shared by the contexts and counted by its users. Two contexts start it once, and
// it is unloaded when the second of them is released. Both counts are totals over the test and do
// not go back down.
TEST_F(VclContextTest, FirstContextInitialisesTheCompilerAndTheLastUnloadsIt)
{
    cl_context a = make();
    cl_context b = make();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(clccp_registry_initialize_count(), 1u);
    // The test releases both contexts itself, so the fixture must not do it again.
    made_.clear();
    EXPECT_EQ(clReleaseContext(a), CL_SUCCESS);
    EXPECT_EQ(clccp_registry_unload_count(), 0u) << "one context is left";
    EXPECT_EQ(clReleaseContext(b), CL_SUCCESS);
    EXPECT_EQ(clccp_registry_unload_count(), 1u);
    EXPECT_EQ(clRetainContext(a), CL_INVALID_CONTEXT) << "the destroyed context's tag is poisoned";

    // Made again for the next context.
    make();
    EXPECT_EQ(clccp_registry_initialize_count(), 2u);
    EXPECT_EQ(clccp_registry_unload_count(), 1u);
}

// An exception from the compiler's start must come out of context creation as an error code and
// must not leave a user counted.
TEST_F(VclContextTest, CompilerThatCannotStartFailsTheContext)
{
    // The compiler's initialisation runs out of memory.
    clccp_set_entry_hook([](const char *entry_point) {
        if (strcmp(entry_point, "initialize") == 0)
            throw std::bad_alloc();
    });
    cl_int error = 1;
    EXPECT_EQ(make(nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(clccp_registry_unload_count(), 1u) << "the failed context still left the compiler's users";
    // The hook stays in place until it is removed, so the next context would fail in the same way.
    clccp_set_entry_hook(nullptr);
    make();
    // The failed start was counted as well, so this is the second. Had the failed context remained
    // a user, the compiler would not have been started again.
    EXPECT_EQ(clccp_registry_initialize_count(), 2u) << "the count went back to 0";
}

// Looks at what a context sets up for its device: the links between the objects, the internal
// buffer with its header, and the slot for the default on-device queue.
TEST_F(VclContextTest, DeviceDataOfTheContext)
{
    vcl_context *context = object(make());
    ASSERT_NE(context, nullptr);
    vcl_device_context_data *data = context->device_data[0];
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->context, context);
    EXPECT_EQ(data->device_context, context->device_context);
    EXPECT_EQ(data->default_queue.load(), nullptr);
    EXPECT_EQ(data->printf_buffer.load(), nullptr);
    EXPECT_EQ(context->allocation_granule, vcl_platform_get()->device.load()->allocation_granule);

    // The internal buffer's header: the device's maximum work-group size in
    // the high half of the first word, then the start, end and current
    // position of the data that follows it.
    ASSERT_NE(data->buffer_backing, nullptr);
    uint64_t base = data->buffer_backing->gpu_address();
    ASSERT_NE(base, 0u);
    uint64_t header[4];
    memcpy(header, data->buffer_backing->cpu_pointer(), sizeof header);
    // With a maximum of 0 the next comparison would also hold for a header that was never written.
    ASSERT_NE(vcl_platform_get()->device.load()->max_work_group_size(), 0u);
    EXPECT_EQ(header[0], uint64_t(vcl_platform_get()->device.load()->max_work_group_size()) << 32);
    // The header takes 32 bytes, so the data starts at base + 32 and ends at base + 0x200000. The
    // current position equals the start while the buffer is empty, which leaves 2097152 - 32 =
    // 2097120 bytes.
    EXPECT_EQ(header[1], base + 32);
    EXPECT_EQ(header[2], base + 0x200000);
    EXPECT_EQ(header[3], base + 32);
    EXPECT_GE(data->buffer_backing->content_size(), 0x200000u);
    EXPECT_NE(data->buffer->flags & VCL_MEM_INTERNAL, 0u);
    // A reference held by the buffer would form a cycle with the context that owns it, and the
    // count could then never reach 0.
    EXPECT_EQ(context->refcount.load(), 1) << "the internal buffer holds no context reference";

    // The default on-device queue changes by compare-and-swap only.
    auto *q1 = reinterpret_cast<vcl_command_queue *>(0x1000);
    auto *q2 = reinterpret_cast<vcl_command_queue *>(0x2000);
    // The arguments are the new value and the expected one, and the result is the value found. A
    // swap has succeeded when the result equals the expected value; the second call expects NULL,
    // finds q1 and changes nothing.
    EXPECT_EQ(vcl_device_context_data_swap_default_queue(data, q1, nullptr), nullptr);
    EXPECT_EQ(vcl_device_context_data_swap_default_queue(data, q2, nullptr), q1) << "expected NULL, found q1";
    EXPECT_EQ(data->default_queue.load(), q1);
    // Puts NULL back, so that no invented pointer is left in the slot when the context is
    // destroyed.
    EXPECT_EQ(vcl_device_context_data_swap_default_queue(data, nullptr, q1), q1);
    EXPECT_EQ(data->default_queue.load(), nullptr);

    ASSERT_EQ(messages_.held_back.size(), 1u);
    EXPECT_EQ(messages_.held_back[0], "Info::Device reports support for: IO-COHERENCY")
        << "the Info message stays below the context's level (the stand-in's GPU is IO-coherent)";
}

TEST_F(VclContextTest, CoherencyMessageOfTheDevice)
{
    struct Case {
        uint64_t mode;
        const char *message;
    };
    const Case cases[] = {
        {1, "Info::Device reports support for: FULL-COHERENCY"},
        {0, "Info::Device reports support for: IO-COHERENCY"},
        {31, "Info::Device reports support for: NO-COHERENCY"},
    };
    for (const Case &c : cases) {
        // The global device context is dropped before the property changes, so that the next
        // context sets up the device again and reports the new mode.
        vcl_test_drop_global_context();
        set_prop(63, c.mode, 2);
        // Leaves only the messages of the coming creation, which must be exactly one.
        messages_.held_back.clear();
        cl_context context = make();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(messages_.held_back, std::vector<std::string>{c.message}) << c.mode;
        // Released within the loop, so that no context still uses the device when the next round
        // drops the global one. It leaves made_ first to avoid a second release.
        made_.pop_back();
        EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    }
}

// Fails the attachment of a context to its device and checks that everything taken before that
// point is given back.
TEST_F(VclContextTest, DeviceThatCannotAttachFailsWithoutLeaks)
{
    // The device context exists first; then every GPU allocation fails.
    cctx_device_context *global = cctx_get_global();
    ASSERT_NE(global, nullptr);
    uint64_t allocations = kgate_alloc_count();
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 5, ENOMEM, 0, 1000), 0u);
    cl_int error = 1;
    EXPECT_EQ(make(nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_OUT_OF_RESOURCES);
    // The count is back where it was before the attempt, so no GPU allocation is left behind. The
    // compiler was started once and unloaded once, and the device counts no context.
    EXPECT_EQ(kgate_alloc_count(), allocations);
    EXPECT_EQ(clccp_registry_initialize_count(), 1u);
    EXPECT_EQ(clccp_registry_unload_count(), 1u);
    EXPECT_EQ(vclp_state(global)->context_count, 0);

    // An error number of 0 switches the fault off, so the same device can be used by another
    // context.
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 5, 0, 0, 0), 0u);
    make();
    cctx_release(global);
}

} // namespace
