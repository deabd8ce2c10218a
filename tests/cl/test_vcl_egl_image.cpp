// OpenCL images over EGL images made from dma-bufs (memfds): creation
// checks, the description and storage, and the acquire and release
// commands with their messages and the acquisition the back end checks.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "base/src/vexa_base.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_egl_image.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_image.h"
#include "egl/src/vexa_egl_winsys.h"
#include "memory/vexa_cmem_gpu.h"
#include "programs/cl/vexa_cpom_cl.h"
#include "tests/cl/vcl_test_egl.h"
#include "tests/cl/vcl_test_util.h"

namespace {

constexpr EGLint fourcc(const char *t)
{
    return static_cast<EGLint>(static_cast<uint32_t>(t[0]) | static_cast<uint32_t>(t[1]) << 8 |
                               static_cast<uint32_t>(t[2]) << 16 | static_cast<uint32_t>(t[3]) << 24);
}

constexpr EGLint W = 64, H = 32;

const char *const kTwice = "Info::The interop memory object has been acquired more than once";
const char *const kNotAcquired = "Info::The interop memory object is no longer acquired or has never been acquired";

// The runtime's image-fill kernel of `context`, its code in a heap of its
// own for as long as the helper lives. Commands using the kernel must be
// done before it goes.
struct FillKernel {
    explicit FillKernel(cl_context context)
    {
        cctx_device_context *ctx = vcl_context::from_handle(context)->device_context;
        memory = cpom_cl_memory_of(ctx);
        const uint64_t heap_flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_GPU_PROGRAM) | CMEM_FLAG_CPU_READ |
                                    CMEM_FLAG_CPU_WRITE | CMEM_FLAG_GPU_READ | CMEM_FLAG_GPU_EXECUTE;
        if (cmem_gpu_heap_init(&code_heap, ctx, 12, heap_flags) != 0)
            return;
        made = true;
        saved = memory->code_heap;
        memory->code_heap = &code_heap;
        kernel = vcl_context_get_builtin_kernel(vcl_context::from_handle(context), "fill_image2d_float4", &status);
    }
    ~FillKernel()
    {
        if (kernel != nullptr)
            vcl_kernel_release(kernel);
        if (made) {
            memory->code_heap = saved;
            cmem_gpu_heap_term(&code_heap);
        }
    }
    FillKernel(const FillKernel &) = delete;
    FillKernel &operator=(const FillKernel &) = delete;

    cpom_cl_memory *memory = nullptr;
    cmem_gpu_heap *saved = nullptr;
    cmem_gpu_heap code_heap{};
    bool made = false;
    uint32_t status = 1;
    vcl_kernel *kernel = nullptr;
};

class VclEglImageTest : public VclEglTest {
  protected:
    void SetUp() override
    {
        VclEglTest::SetUp();
        open();
        ASSERT_FALSE(HasFatalFailure());
        const cl_context_properties props[] = {CL_GL_CONTEXT_KHR, reinterpret_cast<cl_context_properties>(contexts_[0]),
                                               CL_EGL_DISPLAY_KHR,
                                               reinterpret_cast<cl_context_properties>(displays_[0]), 0};
        context_ = make(props);
        ASSERT_NE(context_, nullptr);
        cl_int error = 1;
        queue_ = clCreateCommandQueueWithProperties(context_, device_, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        fd_ = memfd_create("cl-egl-image", MFD_CLOEXEC);
        ASSERT_GE(fd_, 0);
        ASSERT_EQ(ftruncate(fd_, W * H * 4), 0);
    }
    void TearDown() override
    {
        if (queue_ != nullptr) {
            EXPECT_EQ(clFinish(queue_), CL_SUCCESS);
            EXPECT_EQ(clReleaseCommandQueue(queue_), CL_SUCCESS);
        }
        for (cl_event e : events_)
            EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
        for (cl_mem m : mems_)
            EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
        VclEglTest::TearDown();
        if (fd_ >= 0)
            close(fd_);
    }
    void release_egl_objects() override
    {
        for (auto &image : images_)
            EXPECT_EQ(eglDestroyImageKHR(image.first, image.second), EGL_TRUE);
    }
    // An RGBA image, or with `yuv` an NV12 one, of W x H over the memfd.
    EGLImageKHR image(EGLDisplay d, bool yuv = false)
    {
        std::vector<EGLint> list = {EGL_WIDTH,
                                    W,
                                    EGL_HEIGHT,
                                    H,
                                    EGL_LINUX_DRM_FOURCC_EXT,
                                    fourcc(yuv ? "NV12" : "AB24"),
                                    EGL_DMA_BUF_PLANE0_FD_EXT,
                                    fd_,
                                    EGL_DMA_BUF_PLANE0_OFFSET_EXT,
                                    0,
                                    EGL_DMA_BUF_PLANE0_PITCH_EXT,
                                    yuv ? W : W * 4};
        if (yuv) {
            const EGLint chroma[] = {EGL_DMA_BUF_PLANE1_FD_EXT,    fd_, EGL_DMA_BUF_PLANE1_OFFSET_EXT, W * H,
                                     EGL_DMA_BUF_PLANE1_PITCH_EXT, W};
            list.insert(list.end(), chroma, chroma + 6);
        }
        list.push_back(EGL_NONE);
        EGLImageKHR made = eglCreateImageKHR(d, EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT, nullptr, list.data());
        EXPECT_NE(made, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
        if (made != EGL_NO_IMAGE_KHR)
            images_.emplace_back(d, made);
        return made;
    }
    cl_mem create(EGLDisplay d, EGLImageKHR i, cl_mem_flags flags, cl_int *error,
                  const cl_egl_image_properties_khr *properties = nullptr, cl_context context = nullptr)
    {
        cl_mem m = clCreateFromEGLImageKHR(context != nullptr ? context : context_, d, i, flags, properties, error);
        if (m != nullptr)
            mems_.push_back(m);
        return m;
    }
    cl_mem create(cl_mem_flags flags = 0)
    {
        cl_int error = 1;
        cl_mem m = create(displays_[0], image(displays_[0]), flags, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return m;
    }
    cl_event keep(cl_event e)
    {
        if (e != nullptr)
            events_.push_back(e);
        return e;
    }
    cl_int acquire(std::vector<cl_mem> objects, cl_event *out = nullptr, std::vector<cl_event> waits = {})
    {
        cl_int error = clEnqueueAcquireEGLObjectsKHR(
            queue_, static_cast<cl_uint>(objects.size()), objects.empty() ? nullptr : objects.data(),
            static_cast<cl_uint>(waits.size()), waits.empty() ? nullptr : waits.data(), out);
        if (out != nullptr)
            keep(*out);
        return error;
    }
    cl_int release(std::vector<cl_mem> objects, cl_event *out = nullptr)
    {
        cl_int error = clEnqueueReleaseEGLObjectsKHR(queue_, static_cast<cl_uint>(objects.size()),
                                                     objects.empty() ? nullptr : objects.data(), 0, nullptr, out);
        if (out != nullptr)
            keep(*out);
        return error;
    }
    static cl_int status_of(cl_event e)
    {
        cl_int status = 99;
        EXPECT_EQ(clGetEventInfo(e, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr), CL_SUCCESS);
        return status;
    }
    static bool acquired(cl_mem m)
    {
        return (vcl_mem_object_flags(vcl_mem_object::from_handle(m)) & VCL_MEM_ACQUIRED) != 0;
    }
    size_t count(const char *message) const
    {
        size_t n = 0;
        for (const std::string &m : messages_.held_back)
            n += m == message ? 1 : 0;
        return n;
    }

    std::vector<std::pair<EGLDisplay, EGLImageKHR>> images_;
    std::vector<cl_mem> mems_;
    std::vector<cl_event> events_;
    cl_context context_ = nullptr;
    cl_command_queue queue_ = nullptr;
    int fd_ = -1;
};

TEST_F(VclEglImageTest, CreationChecksFlagsAndProperties)
{
    EGLDisplay d = displays_[0];
    EGLImageKHR i = image(d);
    const cl_egl_image_properties_khr empty[] = {0};
    const cl_egl_image_properties_khr one[] = {1, 0};
    struct Case {
        const char *what;
        cl_mem_flags flags;
        const cl_egl_image_properties_khr *properties;
        cl_int error;
    };
    const Case cases[] = {
        {"use host pointer", CL_MEM_USE_HOST_PTR, nullptr, CL_INVALID_VALUE},
        {"alloc host pointer", CL_MEM_READ_ONLY | CL_MEM_ALLOC_HOST_PTR, nullptr, CL_INVALID_VALUE},
        {"copy host pointer", CL_MEM_COPY_HOST_PTR, nullptr, CL_INVALID_VALUE},
        {"two access flags", CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, nullptr, CL_INVALID_VALUE},
        {"an unknown flag", 1ull << 20, nullptr, CL_INVALID_VALUE},
        {"a property", 0, one, CL_INVALID_VALUE},
        {"an empty property list", 0, empty, CL_SUCCESS},
        {"read-only", CL_MEM_READ_ONLY, nullptr, CL_SUCCESS},
    };
    for (const Case &c : cases) {
        cl_int error = 1;
        cl_mem m = create(d, i, c.flags, &error, c.properties);
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(m != nullptr, c.error == CL_SUCCESS) << c.what;
    }
    cl_int error = 1;
    EXPECT_EQ(clCreateFromEGLImageKHR(reinterpret_cast<cl_context>(queue_), d, i, 0, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    EXPECT_EQ(clCreateFromEGLImageKHR(context_, d, i, CL_MEM_USE_HOST_PTR, nullptr, nullptr), nullptr)
        << "no error pointer";

    // No access flag: a read-write 2D image of the colour buffer's size
    // and format, over its memory.
    cl_mem m = create(d, i, 0, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem_flags flags = 0;
    ASSERT_EQ(clGetMemObjectInfo(m, CL_MEM_FLAGS, sizeof flags, &flags, nullptr), CL_SUCCESS);
    EXPECT_EQ(flags, static_cast<cl_mem_flags>(CL_MEM_READ_WRITE));
    cl_mem_object_type type = 0;
    ASSERT_EQ(clGetMemObjectInfo(m, CL_MEM_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, static_cast<cl_mem_object_type>(CL_MEM_OBJECT_IMAGE2D));
    size_t width = 0, height = 0, pitch = 0, element = 0;
    ASSERT_EQ(clGetImageInfo(m, CL_IMAGE_WIDTH, sizeof width, &width, nullptr), CL_SUCCESS);
    ASSERT_EQ(clGetImageInfo(m, CL_IMAGE_HEIGHT, sizeof height, &height, nullptr), CL_SUCCESS);
    ASSERT_EQ(clGetImageInfo(m, CL_IMAGE_ROW_PITCH, sizeof pitch, &pitch, nullptr), CL_SUCCESS);
    ASSERT_EQ(clGetImageInfo(m, CL_IMAGE_ELEMENT_SIZE, sizeof element, &element, nullptr), CL_SUCCESS);
    EXPECT_EQ(width, static_cast<size_t>(W));
    EXPECT_EQ(height, static_cast<size_t>(H));
    EXPECT_EQ(element, 4u);
    EXPECT_EQ(pitch, static_cast<size_t>(W * 4));
    size_t size = 0;
    ASSERT_EQ(clGetMemObjectInfo(m, CL_MEM_SIZE, sizeof size, &size, nullptr), CL_SUCCESS);
    EXPECT_EQ(size, static_cast<size_t>(W * H * 4));

    vcl_mem_object *object = vcl_mem_object::from_handle(m);
    ASSERT_NE(object->interop_source, nullptr);
    EXPECT_EQ(object->interop_source, object->image_backing);
    ASSERT_NE(object->record, nullptr);
    EXPECT_EQ(object->record->backing, object->image_backing);
    auto *storage = static_cast<vcl_egl_image_storage *>(object->image_backing);
    cobj_template *buffer = eglp_image_retain_color_buffer_for_display(static_cast<egl_display *>(d), i, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(storage->color_buffer, buffer);
    cobj_instance *instance = cobj_template_get_instance(buffer);
    EXPECT_EQ(storage->instance, instance);
    EXPECT_EQ(storage->gpu_address(), reinterpret_cast<cobj_image_instance *>(instance)->planes[0].address);
    EXPECT_NE(storage->composite, nullptr);
    // The colour buffer's memory handles are the object's external ones.
    const uint64_t handles = cobj_instance_get_memory_handles(instance, nullptr, 0);
    EXPECT_NE(handles, 0u);
    EXPECT_EQ(object->external_handle_count, handles);
    cobj_instance_release(instance);
    cobj_template_release(buffer);
    EXPECT_FALSE(acquired(m)) << "made not acquired";

    // The object is foreign memory: transfers refuse it.
    std::vector<uint8_t> pixels(W * H * 4);
    const size_t origin[3] = {0, 0, 0}, region[3] = {1, 1, 1};
    EXPECT_EQ(clEnqueueReadImage(queue_, m, CL_TRUE, origin, region, 0, 0, pixels.data(), 0, nullptr, nullptr),
              CL_INVALID_OPERATION);
}

TEST_F(VclEglImageTest, YuvImagesCanOnlyBeRead)
{
    EGLDisplay d = displays_[0];
    EGLImageKHR yuv = image(d, true);
    struct Case {
        cl_mem_flags flags;
        cl_int error;
    };
    const Case cases[] = {
        {CL_MEM_WRITE_ONLY, CL_INVALID_VALUE},
        {CL_MEM_READ_WRITE, CL_INVALID_VALUE},
        {0, CL_INVALID_VALUE},
        {CL_MEM_READ_ONLY, CL_SUCCESS},
    };
    for (const Case &c : cases) {
        cl_int error = 1;
        cl_mem m = create(d, yuv, c.flags, &error);
        EXPECT_EQ(error, c.error) << c.flags;
        EXPECT_EQ(m != nullptr, c.error == CL_SUCCESS) << c.flags;
    }
}

TEST_F(VclEglImageTest, DisplaysAndImagesMustMatch)
{
    open();
    ASSERT_FALSE(HasFatalFailure());
    EGLImageKHR mine = image(displays_[0]);
    EGLImageKHR theirs = image(displays_[1]);
    ASSERT_NE(static_cast<egl_display *>(displays_[0])->device_context,
              static_cast<egl_display *>(displays_[1])->device_context);
    struct Case {
        const char *what;
        EGLDisplay display;
        EGLImageKHR image;
        cl_mem_flags flags;
        cl_int error;
    };
    const Case cases[] = {
        {"a display of another device context", displays_[1], theirs, 0, CL_INVALID_CONTEXT},
        {"the image of another display", displays_[0], theirs, 0, CL_INVALID_EGL_OBJECT_KHR},
        {"the image of another display, read-only", displays_[0], theirs, CL_MEM_READ_ONLY, CL_INVALID_EGL_OBJECT_KHR},
        {"no image", displays_[0], nullptr, CL_MEM_READ_ONLY, CL_INVALID_EGL_OBJECT_KHR},
        {"not a display", reinterpret_cast<EGLDisplay>(&vcl_test_native), mine, 0, CL_INVALID_VALUE},
        {"the image of its display", displays_[0], mine, CL_MEM_WRITE_ONLY, CL_SUCCESS},
    };
    for (const Case &c : cases) {
        cl_int error = 1;
        cl_mem m = create(c.display, c.image, c.flags, &error);
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(m != nullptr, c.error == CL_SUCCESS) << c.what;
    }
}

TEST_F(VclEglImageTest, AcquireAndReleaseTrackTheObject)
{
    cl_mem m = create();
    ASSERT_NE(m, nullptr);
    cl_event first = nullptr, second = nullptr;
    ASSERT_EQ(acquire({m}, &first), CL_SUCCESS);
    ASSERT_EQ(acquire({m}, &second), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &second), CL_SUCCESS);
    EXPECT_EQ(status_of(first), CL_COMPLETE);
    EXPECT_EQ(status_of(second), CL_COMPLETE);
    EXPECT_TRUE(acquired(m));
    EXPECT_EQ(count(kTwice), 1u) << "the second acquire tells, once";
    EXPECT_TRUE(messages_.delivered.empty()) << "Info stays below the context's level";
    cl_command_type type = 0;
    ASSERT_EQ(clGetEventInfo(first, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, static_cast<cl_command_type>(CL_COMMAND_ACQUIRE_EGL_OBJECTS_KHR));

    cl_event done = nullptr;
    ASSERT_EQ(release({m}, &done), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &done), CL_SUCCESS);
    EXPECT_FALSE(acquired(m));
    EXPECT_EQ(count(kNotAcquired), 0u);
    ASSERT_EQ(clGetEventInfo(done, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, static_cast<cl_command_type>(CL_COMMAND_RELEASE_EGL_OBJECTS_KHR));

    // Released again, and a second object never acquired: one message
    // each, and the commands complete.
    cl_mem other = create(CL_MEM_READ_ONLY);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(release({m, other}, &done), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &done), CL_SUCCESS);
    EXPECT_EQ(status_of(done), CL_COMPLETE);
    EXPECT_EQ(count(kNotAcquired), 2u);
    EXPECT_EQ(count(kTwice), 1u);
    // No objects at all is a command that does nothing.
    ASSERT_EQ(acquire({}, &done), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &done), CL_SUCCESS);
    EXPECT_EQ(status_of(done), CL_COMPLETE);
}

TEST_F(VclEglImageTest, EntryChecksInTheirOrder)
{
    cl_mem m = create();
    ASSERT_NE(m, nullptr);
    cl_int error = 1;
    cl_mem buffer = clCreateBuffer(context_, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    mems_.push_back(buffer);
    cl_context other = make();
    cl_mem foreign = clCreateBuffer(other, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    mems_.push_back(foreign);
    cl_event theirs = keep(clCreateUserEvent(other, &error));
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clSetUserEventStatus(theirs, CL_COMPLETE), CL_SUCCESS);
    const cl_queue_properties on_device[] = {CL_QUEUE_PROPERTIES,
                                             CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_ON_DEVICE, 0};
    cl_command_queue device_queue = clCreateCommandQueueWithProperties(context_, device_, on_device, &error);
    ASSERT_EQ(error, CL_SUCCESS);

    using Entry =
        cl_int(CL_API_CALL *)(cl_command_queue, cl_uint, const cl_mem *, cl_uint, const cl_event *, cl_event *);
    const Entry entries[] = {clEnqueueAcquireEGLObjectsKHR, clEnqueueReleaseEGLObjectsKHR};
    cl_mem null_mem = nullptr;
    struct Case {
        const char *what;
        cl_command_queue queue;
        cl_uint count;
        const cl_mem *objects;
        cl_uint waits;
        const cl_event *wait_list;
        cl_int error;
    };
    const Case cases[] = {
        {"no queue", reinterpret_cast<cl_command_queue>(context_), 1, &m, 0, nullptr, CL_INVALID_COMMAND_QUEUE},
        {"an on-device queue", device_queue, 1, &m, 0, nullptr, CL_INVALID_COMMAND_QUEUE},
        {"a count without objects", queue_, 1, nullptr, 0, nullptr, CL_INVALID_VALUE},
        {"objects without a count", queue_, 0, &m, 0, nullptr, CL_INVALID_VALUE},
        {"a plain buffer", queue_, 1, &buffer, 0, nullptr, CL_INVALID_EGL_OBJECT_KHR},
        {"an object of another context", queue_, 1, &foreign, 0, nullptr, CL_INVALID_MEM_OBJECT},
        {"no object", queue_, 1, &null_mem, 0, nullptr, CL_INVALID_MEM_OBJECT},
        {"waits without a list", queue_, 1, &m, 1, nullptr, CL_INVALID_EVENT_WAIT_LIST},
        {"a list without waits", queue_, 1, &m, 0, &theirs, CL_INVALID_EVENT_WAIT_LIST},
        {"an event of another context", queue_, 1, &m, 1, &theirs, CL_INVALID_CONTEXT},
    };
    for (Entry entry : entries) {
        for (const Case &c : cases) {
            cl_event out = reinterpret_cast<cl_event>(&vcl_test_native);
            EXPECT_EQ(entry(c.queue, c.count, c.objects, c.waits, c.wait_list, &out), c.error) << c.what;
        }
    }
    EXPECT_FALSE(acquired(m)) << "nothing was enqueued";
    EXPECT_EQ(clReleaseCommandQueue(device_queue), CL_SUCCESS);

    // A device without EGL image sharing refuses with an Error message.
    vcl_device *device = vcl_device::from_handle(device_);
    const uint32_t capabilities = device->capabilities;
    device->capabilities &= ~static_cast<uint32_t>(VCL_DEVICE_EGL_IMAGE_SHARING);
    for (Entry entry : entries)
        EXPECT_EQ(entry(queue_, 1, &m, 0, nullptr, nullptr), CL_INVALID_OPERATION);
    device->capabilities = capabilities;
    const std::string refused = "Error::CL memory objects created using the CL/EGL image sharing extension cannot be "
                                "used with a CL device that does not support the extension";
    EXPECT_EQ(messages_.delivered, (std::vector<std::string>{refused, refused}));
}

// Whether a kernel may touch the object follows the acquire and release
// commands before it on the queue: the runtime's image-fill kernel writes
// it here. Kernels never run: the jobs of one the back end lets through
// are written complete as the GPU would.
TEST_F(VclEglImageTest, KernelsOnObjectsNotAcquiredEndNotAcquired)
{
    FillKernel fill_kernel(context_);
    ASSERT_NE(fill_kernel.kernel, nullptr) << fill_kernel.status;
    cl_kernel k = fill_kernel.kernel->handle();
    cl_mem m = create();
    ASSERT_NE(m, nullptr);
    const float color[4] = {1, 0, 0, 1};
    ASSERT_EQ(clSetKernelArg(k, 0, sizeof m, &m), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k, 1, sizeof color, color), CL_SUCCESS);
    const size_t global[2] = {W, H};
    auto fill = [&](std::vector<cl_event> waits) {
        cl_event e = nullptr;
        EXPECT_EQ(clEnqueueNDRangeKernel(queue_, k, 2, nullptr, global, nullptr, static_cast<cl_uint>(waits.size()),
                                         waits.empty() ? nullptr : waits.data(), &e),
                  CL_SUCCESS);
        return keep(e);
    };

    // Never acquired. A failed command ends the later commands of its
    // queue: a fresh queue for what follows.
    cl_event never = fill({});
    ASSERT_NE(never, nullptr);
    EXPECT_EQ(clWaitForEvents(1, &never), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(status_of(never), CL_EGL_RESOURCE_NOT_ACQUIRED_KHR);
    EXPECT_EQ(count(kNotAcquired), 1u);
    ASSERT_EQ(clReleaseCommandQueue(queue_), CL_SUCCESS);
    cl_int error = 1;
    queue_ = clCreateCommandQueueWithProperties(context_, device_, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);

    // Acquired, then released: the first kernel runs, the second ends.
    cl_event gate = keep(clCreateUserEvent(context_, &error));
    ASSERT_EQ(error, CL_SUCCESS);
    // Enqueues read the flags word whose top bit the acquire changes: the
    // kernel goes in once it has.
    cl_event acquiring = nullptr;
    ASSERT_EQ(acquire({m}, &acquiring), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &acquiring), CL_SUCCESS);
    cl_event inside = fill({gate});
    cl_event released = nullptr;
    ASSERT_EQ(release({m}, &released), CL_SUCCESS);
    cl_event after = fill({});
    ASSERT_NE(inside, nullptr);
    ASSERT_NE(after, nullptr);
    vcl_command *command = vcl_event::from_handle(inside)->submission.command;
    ASSERT_NE(command, nullptr);
    auto *payload = static_cast<vcl_dispatch_payload *>(command->work);
    const uint32_t one = 1;
    uint64_t at = payload->first_job();
    for (int n = 0; at != 0 && n < 64; n++) {
        auto *job = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(at));
        memcpy(job, &one, sizeof one);
        if (at == payload->last_job_address)
            break;
        memcpy(&at, job + 24, sizeof at);
    }
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &inside), CL_SUCCESS);
    EXPECT_EQ(status_of(inside), CL_COMPLETE);
    EXPECT_EQ(clWaitForEvents(1, &after), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(status_of(after), CL_EGL_RESOURCE_NOT_ACQUIRED_KHR);
    EXPECT_EQ(status_of(released), CL_COMPLETE);
    EXPECT_EQ(count(kNotAcquired), 2u) << "the back end's message for the kernel after the release";
    EXPECT_FALSE(acquired(m));

    ASSERT_EQ(clFinish(queue_), CL_SUCCESS);
}

// The queue's worker flips the acquired bit of the flags word while this
// thread reads the word: the object's information, a kernel argument's
// access check, a kernel enqueue. The reads never see the bit, the commands
// run in their order, and under ThreadSanitizer a plain read is a race.
TEST_F(VclEglImageTest, FlagsReadWhileTheQueueAcquiresAndReleases)
{
    FillKernel fill_kernel(context_);
    ASSERT_NE(fill_kernel.kernel, nullptr) << fill_kernel.status;
    cl_kernel k = fill_kernel.kernel->handle();
    cl_mem m = create();
    ASSERT_NE(m, nullptr);
    const float color[4] = {0, 1, 0, 1};
    ASSERT_EQ(clSetKernelArg(k, 1, sizeof color, color), CL_SUCCESS);
    auto flags_of = [](cl_mem object) {
        cl_mem_flags flags = 0;
        EXPECT_EQ(clGetMemObjectInfo(object, CL_MEM_FLAGS, sizeof flags, &flags, nullptr), CL_SUCCESS);
        return flags;
    };

    // Acquired, the information still holds the application's flags only.
    cl_event e = nullptr;
    ASSERT_EQ(acquire({m}, &e), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &e), CL_SUCCESS);
    ASSERT_TRUE(acquired(m));
    EXPECT_EQ(flags_of(m), static_cast<cl_mem_flags>(CL_MEM_READ_WRITE));

    // The kernels go to another queue behind a gate that opens once the
    // last release has run: each then meets the back end's check with the
    // object released.
    cl_int error = 1;
    cl_command_queue other = clCreateCommandQueueWithProperties(context_, device_, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_event gate = keep(clCreateUserEvent(context_, &error));
    ASSERT_EQ(error, CL_SUCCESS);
    constexpr int kRounds = 24;
    for (int i = 0; i < kRounds; i++) {
        ASSERT_EQ(release({m}), CL_SUCCESS);
        ASSERT_EQ(acquire({m}), CL_SUCCESS);
    }
    cl_event last = nullptr;
    ASSERT_EQ(release({m}, &last), CL_SUCCESS);
    ASSERT_EQ(clFlush(queue_), CL_SUCCESS);
    const size_t global[2] = {W, H};
    std::vector<cl_event> kernels;
    for (int i = 0; i < kRounds; i++) {
        EXPECT_EQ(flags_of(m), static_cast<cl_mem_flags>(CL_MEM_READ_WRITE)) << i;
        ASSERT_EQ(clSetKernelArg(k, 0, sizeof m, &m), CL_SUCCESS) << i;
        cl_event run = nullptr;
        ASSERT_EQ(clEnqueueNDRangeKernel(other, k, 2, nullptr, global, nullptr, 1, &gate, &run), CL_SUCCESS) << i;
        kernels.push_back(keep(run));
    }
    ASSERT_EQ(clWaitForEvents(1, &last), CL_SUCCESS);
    EXPECT_FALSE(acquired(m));
    EXPECT_EQ(flags_of(m), static_cast<cl_mem_flags>(CL_MEM_READ_WRITE));
    EXPECT_EQ(count(kTwice), 0u) << "each acquire followed a release";
    EXPECT_EQ(count(kNotAcquired), 0u) << "each release followed an acquire";

    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(clFlush(other), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(static_cast<cl_uint>(kernels.size()), kernels.data()),
              CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    for (cl_event run : kernels)
        EXPECT_EQ(status_of(run), CL_EGL_RESOURCE_NOT_ACQUIRED_KHR);
    EXPECT_EQ(count(kNotAcquired), static_cast<size_t>(kRounds)) << "the back end's message for each kernel";
    EXPECT_EQ(clReleaseCommandQueue(other), CL_SUCCESS);
}

// The command holds its objects until it goes, also when it never runs.
TEST_F(VclEglImageTest, ObjectsLiveUntilTheirCommandGoes)
{
    struct Gone {
        std::promise<void> promise;
        static void CL_CALLBACK called(cl_mem, void *data) { static_cast<Gone *>(data)->promise.set_value(); }
    };
    for (bool fail : {false, true}) {
        cl_mem m = create();
        ASSERT_NE(m, nullptr);
        mems_.pop_back();
        Gone gone;
        std::future<void> destroyed = gone.promise.get_future();
        ASSERT_EQ(clSetMemObjectDestructorCallback(m, Gone::called, &gone), CL_SUCCESS);
        cl_int error = 1;
        cl_event gate = keep(clCreateUserEvent(context_, &error));
        ASSERT_EQ(error, CL_SUCCESS);
        cl_event e = nullptr;
        ASSERT_EQ(acquire({m}, &e, {gate}), CL_SUCCESS);
        ASSERT_EQ(clReleaseMemObject(m), CL_SUCCESS);
        EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "held by " << fail;
        ASSERT_EQ(clSetUserEventStatus(gate, fail ? -5 : CL_COMPLETE), CL_SUCCESS);
        ASSERT_EQ(clFlush(queue_), CL_SUCCESS);
        destroyed.wait();
        EXPECT_EQ(clWaitForEvents(1, &e), fail ? CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST : CL_SUCCESS);
        EXPECT_EQ(status_of(e), fail ? CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST : CL_COMPLETE) << fail;
        if (fail) {
            // A failed command ends those after it on the queue.
            ASSERT_EQ(clReleaseCommandQueue(queue_), CL_SUCCESS);
            queue_ = clCreateCommandQueueWithProperties(context_, device_, nullptr, &error);
            ASSERT_EQ(error, CL_SUCCESS);
        }
    }
    EXPECT_EQ(count(kTwice), 0u);
}

// A colour buffer handed to the runtime through its own lookup table, over
// no memory: the description follows the buffer's size and plane stride.
struct FakeColorBuffer {
    static cctx_device_context *ctx;
    static cobj_template *buffer;
    static cctx_device_context *device_context(void *) { return ctx; }
    static cobj_template *retain(void *, void *, uint32_t)
    {
        if (buffer != nullptr)
            cobj_template_retain(buffer);
        return buffer;
    }
};
cctx_device_context *FakeColorBuffer::ctx = nullptr;
cobj_template *FakeColorBuffer::buffer = nullptr;

// The format and planes of an EGL image's colour buffer.
void color_buffer_of(EGLDisplay d, EGLImageKHR i, cobj_format *format, cobj_memory_range planes[4])
{
    cobj_template *buffer = eglp_image_retain_color_buffer_for_display(static_cast<egl_display *>(d), i, 0);
    ASSERT_NE(buffer, nullptr);
    cobj_instance *instance = cobj_template_get_instance(buffer);
    ASSERT_NE(instance, nullptr);
    *format = reinterpret_cast<cobj_image_instance *>(instance)->format;
    memcpy(planes, reinterpret_cast<cobj_image_instance *>(instance)->planes, 4 * sizeof *planes);
    cobj_instance_release(instance);
    cobj_template_release(buffer);
}

TEST_F(VclEglImageTest, DescriptionFollowsTheColourBuffer)
{
    cctx_device_context *ctx = vcl_context::from_handle(context_)->device_context;
    // The format of an RGBA colour buffer of the EGL side.
    cobj_format rgba = 0;
    cobj_memory_range unused[4];
    color_buffer_of(displays_[0], image(displays_[0]), &rgba, unused);
    ASSERT_FALSE(HasFatalFailure());
    vcl_image_format expected{};
    ASSERT_EQ(vcl_image_format_from_cobj(rgba, &expected), VCL_STATUS_SUCCESS);
    ASSERT_EQ(vcl_image_format_element_size(expected), 4u);
    const vcl_egl_image_ops fake = {FakeColorBuffer::device_context, FakeColorBuffer::retain};
    FakeColorBuffer::ctx = ctx;
    const vcl_egl_image_ops *real = vcl_egl_image_set_ops(&fake);
    ASSERT_NE(real, nullptr);
    struct Case {
        const char *what;
        uint32_t height;
        int32_t stride;
        uint32_t status;
        uint64_t row_pitch;
    };
    const Case cases[] = {
        {"the plane's stride", H, W * 4 + 64, VCL_STATUS_SUCCESS, W * 4 + 64},
        {"one row: packed", 1, W * 4 + 64, VCL_STATUS_SUCCESS, W * 4},
        {"no stride of its own: packed", H, 0, VCL_STATUS_SUCCESS, W * 4},
        {"rows stored bottom-up", H, -W * 4, VCL_STATUS_INVALID_EGL_OBJECT, 0},
        {"no rows", 0, W * 4, VCL_STATUS_INVALID_EGL_OBJECT, 0},
    };
    for (const Case &c : cases) {
        cobj_memory_range planes[4] = {};
        planes[0].row_stride = c.stride;
        planes[0].size = static_cast<uint64_t>(W) * 4 * H;
        cobj_image_surface_template *surface =
            cobj_image_surface_wrap_memory(ctx, W, c.height, 1, rgba, 0, 1, planes, nullptr, nullptr, nullptr);
        ASSERT_NE(surface, nullptr) << c.what;
        FakeColorBuffer::buffer = &surface->base;
        vcl_egl_image_description d;
        EXPECT_EQ(vcl_egl_image_describe(&vcl_test_native, &vcl_test_native, &d), c.status) << c.what;
        if (c.status == VCL_STATUS_SUCCESS) {
            EXPECT_EQ(d.descriptor.row_pitch, c.row_pitch) << c.what;
            EXPECT_EQ(d.descriptor.slice_pitch, 0u) << c.what;
            EXPECT_EQ(d.size, static_cast<uint64_t>(W) * 4 * c.height) << c.what;
            EXPECT_TRUE(d.format == expected) << c.what;
            EXPECT_EQ(d.descriptor.kind, VCL_MEM_KIND_IMAGE2D) << c.what;
        }
        // An image that cannot be described makes no object.
        if (c.status != VCL_STATUS_SUCCESS) {
            cl_int error = 1;
            EXPECT_EQ(create(&vcl_test_native, &vcl_test_native, CL_MEM_READ_ONLY, &error), nullptr) << c.what;
            EXPECT_EQ(error, CL_INVALID_EGL_OBJECT_KHR) << c.what;
        }
        FakeColorBuffer::buffer = nullptr;
        cobj_template_release(&surface->base);
    }
    // No colour buffer at all.
    vcl_egl_image_description d;
    EXPECT_EQ(vcl_egl_image_describe(&vcl_test_native, &vcl_test_native, &d), VCL_STATUS_INVALID_EGL_OBJECT);
    EXPECT_EQ(
        vcl_egl_image_check(&vcl_test_native, &vcl_test_native, CL_MEM_READ_WRITE, vcl_context::from_handle(context_)),
        VCL_STATUS_INVALID_EGL_OBJECT);
    EXPECT_EQ(vcl_egl_image_set_ops(real), &fake);
}

// Writing needs memory handles and a layout the GPU writes: the colour
// buffers wrap an EGL image's planes, or no memory at all.
TEST_F(VclEglImageTest, WritingNeedsAWritableColourBuffer)
{
    cctx_device_context *ctx = vcl_context::from_handle(context_)->device_context;
    vcl_context *context = vcl_context::from_handle(context_);
    cobj_format rgba = 0;
    cobj_memory_range planes[4];
    color_buffer_of(displays_[0], image(displays_[0]), &rgba, planes);
    ASSERT_FALSE(HasFatalFailure());
    const cobj_format qfbc = (rgba & ~(0xFull << 23)) | 12ull << 23;
    const cobj_memory_range none[4] = {};
    const vcl_egl_image_ops fake = {FakeColorBuffer::device_context, FakeColorBuffer::retain};
    FakeColorBuffer::ctx = ctx;
    const vcl_egl_image_ops *real = vcl_egl_image_set_ops(&fake);
    struct Case {
        const char *what;
        cobj_format format;
        const cobj_memory_range *planes;
        cl_mem_flags flags;
        uint32_t status;
    };
    const Case cases[] = {
        {"the image's planes", rgba, planes, CL_MEM_READ_WRITE, VCL_STATUS_SUCCESS},
        {"a compressed layout, read-write", qfbc, planes, CL_MEM_READ_WRITE, VCL_STATUS_INVALID_VALUE},
        {"a compressed layout, write-only", qfbc, planes, CL_MEM_WRITE_ONLY, VCL_STATUS_INVALID_VALUE},
        {"a compressed layout, read-only", qfbc, planes, CL_MEM_READ_ONLY, VCL_STATUS_SUCCESS},
        {"no memory handles, read-write", rgba, none, CL_MEM_READ_WRITE, VCL_STATUS_INVALID_VALUE},
        {"no memory handles, read-only", rgba, none, CL_MEM_READ_ONLY, VCL_STATUS_SUCCESS},
    };
    for (const Case &c : cases) {
        cobj_image_surface_template *surface =
            cobj_image_surface_wrap_memory(ctx, W, H, 1, c.format, 0, 1, c.planes, nullptr, nullptr, nullptr);
        ASSERT_NE(surface, nullptr) << c.what;
        FakeColorBuffer::buffer = &surface->base;
        EXPECT_EQ(vcl_egl_image_check(&vcl_test_native, &vcl_test_native, c.flags, context), c.status) << c.what;
        FakeColorBuffer::buffer = nullptr;
        cobj_template_release(&surface->base);
    }
    EXPECT_EQ(vcl_egl_image_set_ops(real), &fake);
}

// Arguments holding references whose record cannot be made: the release
// hook drops them once before the enqueue returns.
struct HeldObject {
    vcl_mem_object *object;
    unsigned char padding[VCL_HOST_WORK_ARGUMENTS];
};
std::atomic<int> g_dropped{0};
void drop_held(vcl_host_work *work)
{
    HeldObject held;
    memcpy(&held.object, work->arguments, sizeof held.object);
    vcl_object_release(held.object);
    g_dropped.fetch_add(1);
}

TEST_F(VclEglImageTest, ArgumentsWithoutARecordAreDroppedOnce)
{
    cl_mem m = create();
    ASSERT_NE(m, nullptr);
    vcl_mem_object *object = vcl_mem_object::from_handle(m);
    cl_uint before = 0;
    ASSERT_EQ(clGetMemObjectInfo(m, CL_MEM_REFERENCE_COUNT, sizeof before, &before, nullptr), CL_SUCCESS);
    HeldObject held{};
    held.object = object;
    vcl_object_retain(object);
    g_dropped = 0;
    cl_event e = reinterpret_cast<cl_event>(&vcl_test_native);
    auto run = [](vcl_host_work *) -> uint32_t {
        ADD_FAILURE() << "work without a record ran";
        return VCL_STATUS_SUCCESS;
    };
    EXPECT_EQ(vcl_queue_enqueue_host_command(vcl_command_queue::from_handle(queue_), false, run, drop_held, &held,
                                             sizeof held, 0, nullptr, 0, nullptr, &e, VCL_COMMAND_ACQUIRE_EGL_OBJECTS),
              VCL_STATUS_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(g_dropped.load(), 1);
    ASSERT_EQ(clFinish(queue_), CL_SUCCESS);
    EXPECT_EQ(g_dropped.load(), 1) << "not again when the queue drains";
    cl_uint after = 0;
    ASSERT_EQ(clGetMemObjectInfo(m, CL_MEM_REFERENCE_COUNT, sizeof after, &after, nullptr), CL_SUCCESS);
    EXPECT_EQ(after, before);
}

} // namespace
