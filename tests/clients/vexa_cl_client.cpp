// An OpenCL application as one is written against the Khronos headers,
// linked with the ICD loader (libOpenCL) alone: it finds the driver's
// platform through the vexa.icd file that OCL_ICD_VENDORS names, and asks
// the platform and its device what an application first asks. Prints what
// it finds; exits non-zero when a check fails. Given a saved program
// binary, it makes a program of it, saves the program's binary again as an
// application that caches its programs does, and makes the program once more
// from what it saved.
//
// usage: OCL_ICD_VENDORS=<build>/lib/icd/<winsys>/vexa.icd vexa_cl_client [<program binary>]

#define CL_TARGET_OPENCL_VERSION 300
// clCreateCommandQueue and clSetCommandQueueProperty are among the first calls
// of older applications.
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#include <CL/cl.h>
#include <CL/cl_ext.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks that failed so far; main turns it into the exit status.
int failures = 0;

// Records a failure and carries on, so one run reports as many results as possible. Code that
// needs the checked value, such as a handle, has to test it again and return by itself.
void check(bool condition, const char *what)
{
    printf("%s: %s\n", condition ? "ok" : "FAILED", what);
    failures += !condition;
}

// Queries the size, then the text. A failed query, an empty result or a missing terminator gives
// "(error)", which then fails the comparison in the caller, so no separate error path is needed.
std::string device_text(cl_device_id device, cl_device_info param)
{
    size_t size = 0;
    if (clGetDeviceInfo(device, param, 0, nullptr, &size) != CL_SUCCESS || size == 0)
        return "(error)";
    std::vector<char> text(size);
    // The size was found to be non-zero above, so `size - 1` is a valid index, and it is read
    // after the query has succeeded.
    if (clGetDeviceInfo(device, param, size, text.data(), nullptr) != CL_SUCCESS || text[size - 1] != '\0')
        return "(error)";
    return text.data();
}

// The same two queries and the same "(error)" result as device_text, for a platform.
std::string platform_text(cl_platform_id platform, cl_platform_info param)
{
    size_t size = 0;
    if (clGetPlatformInfo(platform, param, 0, nullptr, &size) != CL_SUCCESS || size == 0)
        return "(error)";
    std::vector<char> text(size);
    if (clGetPlatformInfo(platform, param, size, text.data(), nullptr) != CL_SUCCESS || text[size - 1] != '\0')
        return "(error)";
    return text.data();
}

// Matches whole words of a space-separated list. For "cl_khr_icd" in "cl_khr_icd2 cl_khr_icd", the
// hit at 0 is refused because '2' follows it; the search resumes at 10, hits at 12 and ends at the
// list's end, 22, so the word is found. `word` must not be empty, as the search advances by its
// length.
bool has_word(const std::string &list, const std::string &word)
{
    size_t at = 0;
    while ((at = list.find(word, at)) != std::string::npos) {
        bool starts = at == 0 || list[at - 1] == ' ';
        bool ends = at + word.size() == list.size() || list[at + word.size()] == ' ';
        if (starts && ends)
            return true;
        // Skipping the whole hit loses nothing: a later match has to start after a space, and a
        // word without spaces has none inside it.
        at += word.size();
    }
    return false;
}

// As device_text, for a program; used for the kernel names.
std::string program_text(cl_program program, cl_program_info param)
{
    size_t size = 0;
    if (clGetProgramInfo(program, param, 0, nullptr, &size) != CL_SUCCESS || size == 0)
        return "(error)";
    std::vector<char> text(size);
    if (clGetProgramInfo(program, param, size, text.data(), nullptr) != CL_SUCCESS || text[size - 1] != '\0')
        return "(error)";
    return text.data();
}

// A program of `binary`, built; NULL after a failed check.
cl_program program_from(cl_context context, cl_device_id device, const std::vector<unsigned char> &binary,
                        const char *what)
{
    const unsigned char *bytes = binary.data();
    size_t length = binary.size();
    // 1 is no OpenCL result, so the check below also fails when either code is left unwritten.
    cl_int status = 1, error = 1;
    cl_program program = clCreateProgramWithBinary(context, 1, &device, &length, &bytes, &status, &error);
    check(error == CL_SUCCESS && status == CL_SUCCESS && program != nullptr, what);
    // The calls below need a program. A failed build, in contrast, still returns the program, and
    // the caller has to release it.
    if (program == nullptr)
        return nullptr;
    // A program made from a binary also has to be built before kernels can be created from it.
    check(clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr) == CL_SUCCESS,
          "clBuildProgram of the binary program");
    // Starts at a value other than CL_BUILD_SUCCESS, so a query that writes nothing cannot pass.
    cl_build_status built = CL_BUILD_NONE;
    check(clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_STATUS, sizeof built, &built, nullptr) ==
                  CL_SUCCESS &&
              built == CL_BUILD_SUCCESS,
          "CL_PROGRAM_BUILD_STATUS is CL_BUILD_SUCCESS");
    return program;
}

// The program binary of a saved file, saved again and loaded again.
void binary_round_trip(cl_context context, cl_device_id device, const char *path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that does not open yields no characters, so the emptiness check covers that case as
    // well. The extra parentheses keep the line from being parsed as a function declaration.
    std::vector<unsigned char> saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    check(!saved.empty(), "the saved program binary reads");
    if (saved.empty())
        return;
    cl_program first = program_from(context, device, saved, "clCreateProgramWithBinary of the saved binary");
    if (first == nullptr)
        return;
    // Taken now because `first` is released before the second program exists to compare with.
    std::string names = program_text(first, CL_PROGRAM_KERNEL_NAMES);
    size_t kernels = 0;
    check(clGetProgramInfo(first, CL_PROGRAM_NUM_KERNELS, sizeof kernels, &kernels, nullptr) == CL_SUCCESS &&
              kernels != 0,
          "the program has kernels");
    printf("kernels (%zu): %s\n", kernels, names.c_str());

    size_t size = 0;
    check(clGetProgramInfo(first, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr) == CL_SUCCESS && size != 0,
          "CL_PROGRAM_BINARY_SIZES gives the binary's size");
    std::vector<unsigned char> again(size);
    // The query wants an array of pointers, one per device, and writes the binary through them.
    // With one device the array is this single variable, hence `sizeof target`.
    unsigned char *target = again.data();
    check(clGetProgramInfo(first, CL_PROGRAM_BINARIES, sizeof target, &target, nullptr) == CL_SUCCESS,
          "CL_PROGRAM_BINARIES saves the binary");
    // Released before the reload, so the second program is made from the saved bytes while the
    // first is no longer held here.
    check(clReleaseProgram(first) == CL_SUCCESS, "clReleaseProgram");

    cl_program second = program_from(context, device, again, "clCreateProgramWithBinary of what was saved");
    if (second == nullptr)
        return;
    // Compares the whole text, so the kernels must also come back in the same order.
    check(program_text(second, CL_PROGRAM_KERNEL_NAMES) == names, "the program made again has the same kernels");
    cl_program_binary_type type = 0;
    check(clGetProgramBuildInfo(second, device, CL_PROGRAM_BINARY_TYPE, sizeof type, &type, nullptr) == CL_SUCCESS &&
              type == CL_PROGRAM_BINARY_TYPE_EXECUTABLE,
          "its binary type is CL_PROGRAM_BINARY_TYPE_EXECUTABLE");
    check(clReleaseProgram(second) == CL_SUCCESS, "clReleaseProgram");
}

} // namespace

// Runs the checks from the platform down to buffers and queues, each stage using handles from the
// one before. It stops early, with status 1, when there is not exactly one platform or no context;
// other failures are counted and the run goes on.
int main(int argc, char **argv)
{
    cl_uint count = 0;
    check(clGetPlatformIDs(0, nullptr, &count) == CL_SUCCESS, "clGetPlatformIDs counts the platforms");
    check(count == 1, "the loader finds exactly one platform");
    if (count != 1)
        return 1;
    cl_platform_id platform = nullptr;
    check(clGetPlatformIDs(1, &platform, nullptr) == CL_SUCCESS && platform != nullptr, "clGetPlatformIDs names it");

    std::string name = platform_text(platform, CL_PLATFORM_NAME);
    std::string version = platform_text(platform, CL_PLATFORM_VERSION);
    std::string extensions = platform_text(platform, CL_PLATFORM_EXTENSIONS);
    printf("platform: %s, %s, %s\n", name.c_str(), platform_text(platform, CL_PLATFORM_VENDOR).c_str(),
           version.c_str());
    check(name == "Qor Platform", "CL_PLATFORM_NAME is \"Qor Platform\"");
    check(platform_text(platform, CL_PLATFORM_VENDOR) == "Qor", "CL_PLATFORM_VENDOR is \"Qor\"");
    check(platform_text(platform, CL_PLATFORM_ICD_SUFFIX_KHR) == "Qor", "CL_PLATFORM_ICD_SUFFIX_KHR is \"Qor\"");
    check(platform_text(platform, CL_PLATFORM_PROFILE) == "FULL_PROFILE", "CL_PLATFORM_PROFILE is FULL_PROFILE");
    // rfind with position 0 is a prefix test. The trailing space matters: it refuses a version
    // such as "OpenCL 2.10".
    check(version.rfind("OpenCL 2.1 ", 0) == 0, "CL_PLATFORM_VERSION starts with \"OpenCL 2.1 \"");
    check(has_word(extensions, "cl_khr_icd"), "CL_PLATFORM_EXTENSIONS names cl_khr_icd");
    check(!has_word(extensions, "cl_khr_fp64"), "CL_PLATFORM_EXTENSIONS leaves out cl_khr_fp64");

    cl_uint devices = 0;
    cl_device_id device = nullptr;
    check(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &devices) == CL_SUCCESS && devices == 1,
          "clGetDeviceIDs finds one device of any type");
    check(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr) == CL_SUCCESS && device != nullptr,
          "clGetDeviceIDs finds it as a GPU");
    // A non-zero start shows that the call itself writes the 0 when it finds no device.
    devices = 7;
    check(clGetDeviceIDs(platform, CL_DEVICE_TYPE_CPU, 0, nullptr, &devices) == CL_DEVICE_NOT_FOUND && devices == 0,
          "clGetDeviceIDs finds no CPU");
    check(clRetainDevice(device) == CL_SUCCESS && clReleaseDevice(device) == CL_SUCCESS,
          "clRetainDevice and clReleaseDevice on the device");

    std::string device_name = device_text(device, CL_DEVICE_NAME);
    printf("device: %s, %s\n", device_name.c_str(), device_text(device, CL_DEVICE_VERSION).c_str());
    check(device_text(device, CL_DEVICE_IL_VERSION) == "SPIR-V_1.0", "CL_DEVICE_IL_VERSION is \"SPIR-V_1.0\"");
    check(device_name.rfind("Vexa-", 0) == 0 && device_name.size() < 32, "CL_DEVICE_NAME is the GPU's");
    cl_device_type type = 0;
    check(clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) == CL_SUCCESS &&
              type == CL_DEVICE_TYPE_GPU,
          "CL_DEVICE_TYPE is CL_DEVICE_TYPE_GPU");
    cl_platform_id owner = nullptr;
    check(clGetDeviceInfo(device, CL_DEVICE_PLATFORM, sizeof owner, &owner, nullptr) == CL_SUCCESS && owner == platform,
          "CL_DEVICE_PLATFORM is the platform");
    check(clGetDeviceInfo(device, 0x1072, 0, nullptr, nullptr) == CL_INVALID_VALUE,
          "an unknown parameter is CL_INVALID_VALUE");

    cl_ulong device_time = 0, host_time = 0;
    // Both times start at 0 and would be equal if the call wrote nothing, so the non-zero test is
    // needed too.
    check(clGetDeviceAndHostTimer(device, &device_time, &host_time) == CL_SUCCESS && device_time == host_time &&
              host_time != 0,
          "clGetDeviceAndHostTimer reads one clock for both");
    check(clGetExtensionFunctionAddressForPlatform(platform, "clImportMemoryQOR") != nullptr,
          "clGetExtensionFunctionAddressForPlatform finds clImportMemoryQOR");
    // This name is the start of the one found just above, so a lookup that compared prefixes would
    // wrongly succeed here.
    check(clGetExtensionFunctionAddressForPlatform(platform, "clImportMemory") == nullptr,
          "clGetExtensionFunctionAddressForPlatform finds no prefix of a name");

    // A context with a buffer, a sub-buffer and a destructor callback.
    cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform), 0};
    cl_int error = 1;
    cl_context context = clCreateContext(properties, 1, &device, nullptr, nullptr, &error);
    check(error == CL_SUCCESS && context != nullptr, "clCreateContext makes a context of the device");
    if (context == nullptr)
        return 1;
    // Room for the name, its value and the closing 0, which the returned size has to count as
    // well.
    cl_context_properties stored[3] = {};
    size_t size = 0;
    check(clGetContextInfo(context, CL_CONTEXT_PROPERTIES, sizeof stored, stored, &size) == CL_SUCCESS &&
              size == sizeof stored && stored[1] == properties[1] && stored[2] == 0,
          "CL_CONTEXT_PROPERTIES returns the list");
    cl_device_id listed = nullptr;
    check(clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof listed, &listed, nullptr) == CL_SUCCESS &&
              listed == device,
          "CL_CONTEXT_DEVICES names the device");
    // CL_MEM_USE_HOST_PTR makes this array the buffer's own memory, so it must outlive the buffer.
    char host[256];
    for (size_t i = 0; i < sizeof host; i++)
        host[i] = static_cast<char>(i);
    cl_mem buffer = clCreateBuffer(context, CL_MEM_USE_HOST_PTR, sizeof host, host, &error);
    check(error == CL_SUCCESS && buffer != nullptr, "clCreateBuffer makes a buffer over the application's memory");
    // Origin 128 and size 64 cover bytes 128 to 191 of the 256. The origin also has to meet the
    // device's base address alignment, or the sub-buffer is refused.
    cl_buffer_region region = {128, 64};
    // Passing 0 for the flags lets the sub-buffer inherit them, which the CL_MEM_FLAGS check below
    // relies on.
    cl_mem sub = clCreateSubBuffer(buffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &error);
    check(error == CL_SUCCESS && sub != nullptr, "clCreateSubBuffer makes a sub-buffer");
    void *pointer = nullptr;
    cl_mem_flags flags = 0;
    check(clGetMemObjectInfo(sub, CL_MEM_HOST_PTR, sizeof pointer, &pointer, nullptr) == CL_SUCCESS &&
              pointer == host + 128,
          "the sub-buffer's CL_MEM_HOST_PTR is its parent's plus its origin");
    check(clGetMemObjectInfo(sub, CL_MEM_FLAGS, sizeof flags, &flags, nullptr) == CL_SUCCESS &&
              flags == (CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR),
          "the sub-buffer takes its parent's flags");
    // The callback writes here through its data pointer, so the variable has to live until the
    // sub-buffer is gone.
    int destroyed = 0;
    check(clSetMemObjectDestructorCallback(
              sub, [](cl_mem, void *data) { ++*static_cast<int *>(data); }, &destroyed) == CL_SUCCESS,
          "clSetMemObjectDestructorCallback");
    // The count is read right after the release, so the callback must have run by the time that
    // call returns.
    check(clReleaseMemObject(sub) == CL_SUCCESS && destroyed == 1, "the callback runs at the last release");
    check(clReleaseMemObject(buffer) == CL_SUCCESS, "clReleaseMemObject");
    // The arguments are wrong in two ways, a zero size and CL_MEM_USE_HOST_PTR without a pointer;
    // the size error is the one expected.
    check(clCreateBuffer(context, CL_MEM_USE_HOST_PTR, 0, nullptr, &error) == nullptr &&
              error == CL_INVALID_BUFFER_SIZE,
          "a buffer of size 0 is CL_INVALID_BUFFER_SIZE");

    // Queues: the default one from a NULL property list, and a profiling one.
    cl_command_queue queue = clCreateCommandQueueWithProperties(context, device, nullptr, &error);
    check(error == CL_SUCCESS && queue != nullptr, "clCreateCommandQueueWithProperties with no properties");
    // Starts non-zero so that the expected 0 must come from the query.
    cl_command_queue_properties queue_properties = 99;
    check(clGetCommandQueueInfo(queue, CL_QUEUE_PROPERTIES, sizeof queue_properties, &queue_properties, nullptr) ==
                  CL_SUCCESS &&
              queue_properties == 0,
          "the queue is in order without profiling");
    // The list is read in pairs: the first two zeros are values of the property, and the last one
    // ends the list.
    cl_queue_properties twice[] = {CL_QUEUE_PROPERTIES, 0, CL_QUEUE_PROPERTIES, 0, 0};
    check(clCreateCommandQueueWithProperties(context, device, twice, &error) == nullptr && error == CL_INVALID_PROPERTY,
          "CL_QUEUE_PROPERTIES given twice is CL_INVALID_PROPERTY");
    cl_command_queue profiling = clCreateCommandQueue(context, device, CL_QUEUE_PROFILING_ENABLE, &error);
    check(error == CL_SUCCESS && profiling != nullptr, "clCreateCommandQueue with profiling");
    // Nothing has been enqueued yet, so this checks that flushing and finishing an empty queue
    // succeeds.
    check(clFlush(queue) == CL_SUCCESS && clFinish(queue) == CL_SUCCESS && clFinish(profiling) == CL_SUCCESS,
          "clFlush and clFinish");
    // The last argument receives the properties from before the change, which is why the profiling
    // bit is still expected in it.
    check(clSetCommandQueueProperty(profiling, CL_QUEUE_PROFILING_ENABLE, CL_FALSE, &queue_properties) == CL_SUCCESS &&
              queue_properties == CL_QUEUE_PROFILING_ENABLE,
          "clSetCommandQueueProperty turns profiling off");
    // A buffer's round trip: 1 MiB written, then read back.
    std::vector<unsigned char> out(1u << 20), back(1u << 20, 0);
    // `i * 31` alone repeats every 256 bytes, so the page number is added to tell the 4 KiB pages
    // apart: byte 0 is 0 and byte 4096 is 1. The 256 pages of 1 MiB each start with a different
    // value, so misplaced pages would show.
    for (size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<unsigned char>(i * 31 + (i >> 12));
    cl_mem trip = clCreateBuffer(context, CL_MEM_READ_WRITE, out.size(), nullptr, &error);
    check(error == CL_SUCCESS && trip != nullptr, "clCreateBuffer of 1 MiB");
    // CL_TRUE makes both calls block, so `back` is complete when the read returns and can be
    // compared at once.
    check(clEnqueueWriteBuffer(queue, trip, CL_TRUE, 0, out.size(), out.data(), 0, nullptr, nullptr) == CL_SUCCESS &&
              clEnqueueReadBuffer(queue, trip, CL_TRUE, 0, back.size(), back.data(), 0, nullptr, nullptr) == CL_SUCCESS,
          "clEnqueueWriteBuffer then clEnqueueReadBuffer, blocking");
    check(back == out, "the bytes read back are those written");
    check(clReleaseMemObject(trip) == CL_SUCCESS, "clReleaseMemObject of the 1 MiB buffer");
    check(clReleaseCommandQueue(profiling) == CL_SUCCESS && clReleaseCommandQueue(queue) == CL_SUCCESS,
          "clReleaseCommandQueue");
    // Runs while the context is still held, as both programs of the round trip are made in it.
    if (argc > 1)
        binary_round_trip(context, device, argv[1]);
    check(clReleaseContext(context) == CL_SUCCESS, "clReleaseContext");
    // Returns 1 instead of the count, since an exit status commonly keeps 8 bits and 256 failures
    // would then read as success.
    return failures == 0 ? 0 : 1;
}
