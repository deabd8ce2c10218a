// The OpenCL runtime on a machine without the GPU's kernel driver (no
// "/dev/vexa" node, whatever this machine has, and no stand-in): the one
// device is still listed and answers every query that needs no GPU; the
// queries and operations that do need it fail with CL_OUT_OF_HOST_MEMORY,
// and the kernel driver is asked only once in the process, so its messages
// appear once.

#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "base/src/vexa_base_internal.h"
#include "cdbg/src/vexa_cdbg.h"
#include "cl/src/vexa_vcl_device_info.h"
#include "cl/src/vexa_vcl_platform.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// The plain system calls, on which the kernel driver's nodes are missing.
int no_node_open(const char *path, int flags)
{
    if (strncmp(path, "/dev/vexa", strlen("/dev/vexa")) == 0) {
        errno = ENOENT;
        return -1;
    }
    return basep_syscalls_libc.open(path, flags);
}

class VclNoKernelDriver : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // Whatever the caller's environment says: no stand-in.
        setenv("VEXA_KGATE_STANDIN", "0", 1);
        cdbg_env_set("VEXA_KGATE_STANDIN", "0");
        static base_syscalls no_node = basep_syscalls_libc;
        no_node.open = no_node_open;
        basep_syscalls_override(&no_node);
    }
    void SetUp() override
    {
        cl_platform_id platform = nullptr;
        ASSERT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
        cl_uint count = 0;
        ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device_, &count), CL_SUCCESS);
        ASSERT_EQ(count, 1u);
    }

    std::vector<unsigned char> info(cl_device_info param, cl_int *error)
    {
        size_t size = 0;
        *error = clGetDeviceInfo(device_, param, 0, nullptr, &size);
        std::vector<unsigned char> value(size);
        if (*error == CL_SUCCESS && size != 0)
            *error = clGetDeviceInfo(device_, param, size, value.data(), nullptr);
        return value;
    }

    cl_device_id device_ = nullptr;
};

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

// The queries whose values come from the GPU's properties.
const std::set<cl_device_info> gpu_queries = {
    CL_DEVICE_VENDOR_ID,
    CL_DEVICE_MAX_COMPUTE_UNITS,
    CL_DEVICE_MAX_WORK_GROUP_SIZE,
    CL_DEVICE_MAX_WORK_ITEM_SIZES,
    CL_DEVICE_MAX_CLOCK_FREQUENCY,
    CL_DEVICE_MAX_MEM_ALLOC_SIZE,
    CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE,
    CL_DEVICE_GLOBAL_MEM_CACHE_SIZE,
    CL_DEVICE_GLOBAL_MEM_SIZE,
    CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE,
    CL_DEVICE_NAME,
    CL_DEVICE_SVM_CAPABILITIES,
    CL_DEVICE_MAX_NUM_SUB_GROUPS,
    CL_DEVICE_UUID_KHR,
    0x40BF, // the core mask
};

// Every parameter of the table: those of the GPU fail, twice over, without
// the size being written; every other one answers. The kernel driver is
// tried once, and contexts fail the same way without trying it again.
TEST_F(VclNoKernelDriver, QueriesAnswerAndTheKernelDriverIsAskedOnce)
{
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    size_t gpu_seen = 0;
    for (int round = 0; round < 2; round++) {
        for (const vcl_device_info_desc &desc : vcl_device_info_table) {
            cl_device_info param = desc.index + 0x1000u;
            size_t size = 12345;
            cl_int error = clGetDeviceInfo(device_, param, 0, nullptr, &size);
            if (gpu_queries.count(param) != 0) {
                EXPECT_EQ(error, CL_OUT_OF_HOST_MEMORY) << std::hex << param;
                EXPECT_EQ(size, 12345u) << std::hex << param;
                gpu_seen += round == 0;
            } else {
                EXPECT_EQ(error, CL_SUCCESS) << std::hex << param;
                EXPECT_NE(size, 12345u) << std::hex << param;
            }
        }
    }
    EXPECT_EQ(gpu_seen, gpu_queries.size()) << "a GPU query is missing from the table";

    cl_int error = CL_SUCCESS;
    EXPECT_EQ(clCreateContext(nullptr, 1, &device_, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_OUT_OF_HOST_MEMORY);
    error = CL_SUCCESS;
    EXPECT_EQ(clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_OUT_OF_HOST_MEMORY);
    char name[32];
    EXPECT_EQ(vcl_platform_get()->device.load()->copy_device_name(name, sizeof name), VCL_STATUS_OUT_OF_HOST_MEMORY);

    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "Failed creating base context during opening of kernel driver."), 1u) << err;
    EXPECT_EQ(count_of(err, "Kernel module may not have been loaded"), 1u) << err;
    EXPECT_EQ(count_of(out, "user-space release"), 1u) << out;
}

// What the device's figures are without a GPU: those the device object and
// the fixed table give.
TEST_F(VclNoKernelDriver, FixedValues)
{
    struct Case {
        cl_device_info param;
        uint64_t value;
        size_t size;
    };
    const Case scalars[] = {
        {CL_DEVICE_TYPE, CL_DEVICE_TYPE_GPU, 8},     {CL_DEVICE_ADDRESS_BITS, 64, 4},
        {CL_DEVICE_AVAILABLE, CL_TRUE, 4},           {CL_DEVICE_COMPILER_AVAILABLE, CL_TRUE, 4},
        {CL_DEVICE_IMAGE_SUPPORT, CL_TRUE, 4},       {CL_DEVICE_IMAGE2D_MAX_WIDTH, 65536, 8},
        {CL_DEVICE_MAX_READ_IMAGE_ARGS, 128, 4},     {CL_DEVICE_LOCAL_MEM_TYPE, CL_GLOBAL, 4},
        {CL_DEVICE_LOCAL_MEM_SIZE, 0x8000, 8},       {CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, CL_READ_WRITE_CACHE, 4},
        {CL_DEVICE_DOUBLE_FP_CONFIG, 0, 8},          {CL_DEVICE_HALF_FP_CONFIG, 0x3F, 8},
        {CL_DEVICE_QUEUE_ON_HOST_PROPERTIES, 3, 8},  {CL_DEVICE_NUMERIC_VERSION, CL_MAKE_VERSION(2, 1, 0), 4},
        {CL_DEVICE_PRINTF_BUFFER_SIZE, 0x100000, 8}, {CL_DEVICE_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, 8, 8},
    };
    for (const Case &c : scalars) {
        cl_int error = CL_OUT_OF_HOST_MEMORY;
        std::vector<unsigned char> v = info(c.param, &error);
        ASSERT_EQ(error, CL_SUCCESS) << std::hex << c.param;
        ASSERT_EQ(v.size(), c.size) << std::hex << c.param;
        uint64_t value = 0;
        memcpy(&value, v.data(), v.size());
        EXPECT_EQ(value, c.value) << std::hex << c.param;
    }
    struct Text {
        cl_device_info param;
        const char *starts;
    };
    const Text texts[] = {
        {CL_DEVICE_VENDOR, "Qor"},
        {CL_DRIVER_VERSION, "2.1"},
        {CL_DEVICE_PROFILE, "FULL_PROFILE"},
        {CL_DEVICE_VERSION, "OpenCL 2.1 "},
        {CL_DEVICE_OPENCL_C_VERSION, "OpenCL C 2.0 "},
        {CL_DEVICE_IL_VERSION, "SPIR-V_1.0"},
        {CL_DEVICE_EXTENSIONS, "cl_khr_global_int32_base_atomics "},
    };
    for (const Text &t : texts) {
        cl_int error = CL_OUT_OF_HOST_MEMORY;
        std::vector<unsigned char> v = info(t.param, &error);
        ASSERT_EQ(error, CL_SUCCESS) << std::hex << t.param;
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.back(), '\0') << std::hex << t.param;
        std::string s(reinterpret_cast<const char *>(v.data()));
        EXPECT_EQ(s.rfind(t.starts, 0), 0u) << std::hex << t.param << ": " << s;
    }
    cl_int error = CL_OUT_OF_HOST_MEMORY;
    std::vector<unsigned char> uuid = info(CL_DRIVER_UUID_KHR, &error);
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(uuid.size(), 16u);
    EXPECT_NE(uuid, std::vector<unsigned char>(16, 0)) << "the digest of the version text";
}

} // namespace
