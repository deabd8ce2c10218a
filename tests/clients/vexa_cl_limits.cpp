// An OpenCL application that checks what the device reports against the
// minimums OpenCL 2.1 sets for a full-profile GPU, the figures programs
// size their work with, then fills a buffer and an image and waits for
// both fills. Linked with the ICD loader alone, like vexa_cl_client; given
// the saved program of the built-in kernels it also compares the work-group
// size a kernel object reports with the device's. Prints each check; exits
// non-zero when one fails.
//
// usage: OCL_ICD_VENDORS=<build>/lib/icd/<winsys>/vexa.icd vexa_cl_limits [<program binary>]

#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Running count of failed checks, added to by check() and info(). A failure doesn't stop the run;
// main turns a nonzero count into exit status 1.
int failures = 0;

void check(bool condition, const char *what)
{
    printf("%s: %s\n", condition ? "ok" : "FAILED", what);
    failures += !condition;
}

// Reads one fixed-size device property. T must be the exact type OpenCL gives the parameter,
// because a reported size other than sizeof(T) counts as a failure just as an error code does. The
// caller still gets a value back and goes on to its own check.
template <typename T> T info(cl_device_id device, cl_device_info param)
{
    // Zero stands in for a value that could not be read, so a caller testing for a minimum of 1 or
    // more fails as well: one broken query can add two to the count.
    T value{};
    size_t size = 0;
    if (clGetDeviceInfo(device, param, sizeof value, &value, &size) != CL_SUCCESS || size != sizeof value) {
        printf("FAILED: clGetDeviceInfo(0x%x)\n", static_cast<unsigned>(param));
        failures++;
    }
    return value;
}

// Returns the extension list with a space on both sides, so that searching for a name between
// spaces matches the whole name wherever it stands, first and last included, and not a longer name
// that contains it. Empty when the query fails.
std::string extensions_of(cl_device_id device)
{
    size_t size = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_EXTENSIONS, 0, nullptr, &size) != CL_SUCCESS || size == 0)
        return "";
    std::string text(size, '\0');
    if (clGetDeviceInfo(device, CL_DEVICE_EXTENSIONS, size, &text[0], nullptr) != CL_SUCCESS)
        return "";
    // The reported size counts the terminating NUL. Cutting there puts the closing space right
    // after the last name instead of behind the NUL.
    return " " + text.substr(0, text.find('\0')) + " ";
}

void check_limits(cl_device_id device)
{
    constexpr cl_ulong MiB = 1ull << 20, GiB = 1ull << 30;
    const size_t group = info<size_t>(device, CL_DEVICE_MAX_WORK_GROUP_SIZE);
    printf("max work-group size %zu\n", group);
    check(group >= 1, "CL_DEVICE_MAX_WORK_GROUP_SIZE is at least 1");
    const cl_uint dimensions = info<cl_uint>(device, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS);
    check(dimensions >= 3, "CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS is at least 3");
    // Three entries are needed for the printf below; the upper bound keeps an absurd answer from
    // sizing the vector.
    if (dimensions >= 3 && dimensions <= 16) {
        // Starts as zeros, so a failed read also fails the range check below.
        std::vector<size_t> items(dimensions);
        check(clGetDeviceInfo(device, CL_DEVICE_MAX_WORK_ITEM_SIZES, sizeof(size_t) * dimensions, items.data(),
                              nullptr) == CL_SUCCESS,
              "CL_DEVICE_MAX_WORK_ITEM_SIZES reads");
        printf("work-item sizes %zux%zux%zu\n", items[0], items[1], items[2]);
        bool fit = true;
        for (size_t s : items)
            fit = fit && s >= 1 && s <= group;
        check(fit, "every work-item size is at least 1 and at most the work-group size");
    }
    check(info<cl_uint>(device, CL_DEVICE_MAX_COMPUTE_UNITS) >= 1, "CL_DEVICE_MAX_COMPUTE_UNITS is at least 1");
    const cl_uint clock = info<cl_uint>(device, CL_DEVICE_MAX_CLOCK_FREQUENCY);
    printf("clock %u MHz\n", clock);
    check(clock >= 1, "CL_DEVICE_MAX_CLOCK_FREQUENCY is at least 1 MHz");

    const cl_ulong global = info<cl_ulong>(device, CL_DEVICE_GLOBAL_MEM_SIZE);
    const cl_ulong alloc = info<cl_ulong>(device, CL_DEVICE_MAX_MEM_ALLOC_SIZE);
    printf("global memory %" PRIu64 " bytes, largest allocation %" PRIu64 "\n", static_cast<uint64_t>(global),
           static_cast<uint64_t>(alloc));
    // A quarter of global memory, capped at 1 GiB; the check then raises it to 128 MiB if it is
    // lower. With 2 GiB of global memory the device must allow 512 MiB, with 8 GiB the quarter of
    // 2 GiB is capped and 1 GiB is enough.
    const cl_ulong quarter = global / 4 < GiB ? global / 4 : GiB;
    check(alloc >= (quarter > 128 * MiB ? quarter : 128 * MiB),
          "CL_DEVICE_MAX_MEM_ALLOC_SIZE is at least max(min(1 GiB, global / 4), 128 MiB)");
    check(global >= 4 * 128 * MiB && alloc <= global, "CL_DEVICE_GLOBAL_MEM_SIZE holds four largest allocations");
    check(info<cl_ulong>(device, CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE) >= 64 * 1024,
          "CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE is at least 64 KiB");
    check(info<cl_ulong>(device, CL_DEVICE_LOCAL_MEM_SIZE) >= 32 * 1024, "CL_DEVICE_LOCAL_MEM_SIZE is at least 32 KiB");
    check(info<size_t>(device, CL_DEVICE_MAX_PARAMETER_SIZE) >= 1024, "CL_DEVICE_MAX_PARAMETER_SIZE is at least 1024");

    check(info<cl_device_mem_cache_type>(device, CL_DEVICE_GLOBAL_MEM_CACHE_TYPE) == CL_READ_WRITE_CACHE,
          "CL_DEVICE_GLOBAL_MEM_CACHE_TYPE is CL_READ_WRITE_CACHE");
    const cl_uint line = info<cl_uint>(device, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE);
    const cl_ulong cache = info<cl_ulong>(device, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE);
    printf("global memory cache %" PRIu64 " bytes in lines of %u\n", static_cast<uint64_t>(cache), line);
    check(line >= 64, "CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE is at least 64 bytes");
    // The fixed floor of 64 still catches an empty cache when the line size reads as 0.
    check(cache >= 64 && cache >= line, "CL_DEVICE_GLOBAL_MEM_CACHE_SIZE is at least 64 bytes and one line");

    // The sub-group limit is only held to a minimum where the device lists the extension.
    if (extensions_of(device).find(" cl_khr_subgroups ") != std::string::npos) {
        check(info<cl_uint>(device, CL_DEVICE_MAX_NUM_SUB_GROUPS) >= 1,
              "CL_DEVICE_MAX_NUM_SUB_GROUPS is at least 1 with cl_khr_subgroups");
    }
}

// Waits for `event` and checks that it completed; releases it.
void check_completes(cl_event event, const char *what)
{
    // CL_COMPLETE is 0, so a zero here would pass for completion if the query left the variable
    // alone.
    cl_int status = CL_QUEUED;
    // The order matters: the status is read only once the wait has succeeded, when the command can
    // no longer be merely queued or running.
    check(clWaitForEvents(1, &event) == CL_SUCCESS &&
              clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr) == CL_SUCCESS &&
              status == CL_COMPLETE,
          what);
    clReleaseEvent(event);
}

// Fills a buffer and then an image on `queue`, waiting for each fill's event before dropping the
// memory object it writes. The contents are not read back; only the return codes and the events
// are checked.
void check_fills(cl_context context, cl_command_queue queue)
{
    // OpenCL's own codes are zero or negative, so a 1 that survives the call shows that no status
    // was written.
    cl_int error = 1;
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 4096, nullptr, &error);
    check(error == CL_SUCCESS, "clCreateBuffer of 4 KiB");
    const cl_uint pattern = 0x11223344u;
    cl_event event = nullptr;
    // Offset and size must be multiples of the pattern size: 4096 bytes take the 4-byte pattern
    // 1024 times.
    error = clEnqueueFillBuffer(queue, buffer, &pattern, sizeof pattern, 0, 4096, 0, nullptr, &event);
    printf("clEnqueueFillBuffer: %d\n", error);
    check(error == CL_SUCCESS, "clEnqueueFillBuffer of the whole buffer with a 4-byte pattern");
    // Only a successful enqueue yields an event to wait for and release.
    if (error == CL_SUCCESS)
        check_completes(event, "the buffer fill's event completes");
    clReleaseMemObject(buffer);

    const cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    // Zeroing matters beyond the three fields set below: without a host pointer the pitches must
    // be 0, and so must the mip level and sample counts.
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = 16;
    desc.image_height = 16;
    cl_mem image = clCreateImage(context, CL_MEM_READ_WRITE, &format, &desc, nullptr, &error);
    check(error == CL_SUCCESS, "clCreateImage of 16x16 RGBA8");
    // A normalized format takes its fill colour as floats, which the implementation converts to
    // the 8-bit channels.
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // A 2D image is one slice deep, so the region's third extent is 1, not 0.
    const size_t origin[3] = {0, 0, 0}, region[3] = {16, 16, 1};
    // The buffer fill's event has already been released; its handle must not linger here.
    event = nullptr;
    error = clEnqueueFillImage(queue, image, color, origin, region, 0, nullptr, &event);
    printf("clEnqueueFillImage: %d\n", error);
    check(error == CL_SUCCESS, "clEnqueueFillImage of the whole image");
    if (error == CL_SUCCESS)
        check_completes(event, "the image fill's event completes");
    clReleaseMemObject(image);
}

// The work-group size of a kernel of the saved program at `path`.
void check_kernel_group_size(cl_context context, cl_device_id device, const char *path)
{
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that can't be opened gives an empty vector, and the zero length then
    // makes program creation fail, which the check below reports.
    std::vector<unsigned char> binary((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const unsigned char *bytes = binary.data();
    size_t length = binary.size();
    cl_int error = 1;
    cl_program program = clCreateProgramWithBinary(context, 1, &device, &length, &bytes, nullptr, &error);
    check(error == CL_SUCCESS && program != nullptr, "clCreateProgramWithBinary of the saved program");
    if (program == nullptr)
        return;
    // A program made from a binary still has to be built before kernels can be created from it. If
    // the build fails, kernel creation fails too and the comparison is skipped.
    check(clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr) == CL_SUCCESS, "clBuildProgram");
    cl_kernel kernel = clCreateKernel(program, "fill_buffer_4", &error);
    check(error == CL_SUCCESS && kernel != nullptr, "clCreateKernel of fill_buffer_4");
    if (kernel != nullptr) {
        size_t size = 0;
        check(clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_WORK_GROUP_SIZE, sizeof size, &size, nullptr) ==
                      CL_SUCCESS &&
                  size == info<size_t>(device, CL_DEVICE_MAX_WORK_GROUP_SIZE),
              "CL_KERNEL_WORK_GROUP_SIZE equals CL_DEVICE_MAX_WORK_GROUP_SIZE");
        clReleaseKernel(kernel);
    }
    clReleaseProgram(program);
}

} // namespace

int main(int argc, char **argv)
{
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    check(clGetPlatformIDs(1, &platform, nullptr) == CL_SUCCESS && platform != nullptr, "clGetPlatformIDs");
    // Without a platform the check fails before clGetDeviceIDs is called, and device stays null
    // for the test below.
    check(platform != nullptr && clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr) == CL_SUCCESS,
          "clGetDeviceIDs finds the GPU");
    if (device == nullptr)
        return 1;
    check_limits(device);

    cl_int error = 1;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
    check(error == CL_SUCCESS && context != nullptr, "clCreateContext");
    if (context == nullptr)
        return 1;
    // Null properties give an in-order queue without profiling.
    cl_command_queue queue = clCreateCommandQueueWithProperties(context, device, nullptr, &error);
    check(error == CL_SUCCESS && queue != nullptr, "clCreateCommandQueueWithProperties");
    if (queue != nullptr) {
        check_fills(context, queue);
        check(clFinish(queue) == CL_SUCCESS, "clFinish");
        clReleaseCommandQueue(queue);
    }
    // Needs only the context and the device, so it runs even when no queue could be created.
    if (argc > 1)
        check_kernel_group_size(context, device, argv[1]);
    check(clReleaseContext(context) == CL_SUCCESS, "clReleaseContext");
    return failures == 0 ? 0 : 1;
}
