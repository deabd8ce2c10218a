// Pipes through the entry points: the checks of creation in their order,
// the storage and its header, and the pipe and memory-object information.

#include <gtest/gtest.h>

#include <string.h>

#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_pipe.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Creates pipes through the public OpenCL calls and then looks both at what the queries report and
// at the storage underneath. The fixture adds a context to the device its base sets up, and both
// tests create their pipes in it. One test walks a table of creation arguments with the error or
// the resulting flags expected for each. The other follows a single pipe of four 16-byte packets
// from its storage size and first bytes to its queries, ending with handles that are not pipes.
class VclPipeTest : public VclContextTest {
  protected:
    void SetUp() override
    {
        VclContextTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before a context is made.
        if (HasFatalFailure())
            return;
        context_ = make();
    }
    cl_context context_ = nullptr;
};

TEST_F(VclPipeTest, CreationChecks)
{
    const uint32_t most = vcl_device::from_handle(device_)->pipe_max_packet_size;
    EXPECT_EQ(most, 1024u);
    // For a failing case made_flags is unused; for a successful one it is what CL_MEM_FLAGS must
    // report, which can differ from the flags passed in.
    struct Case {
        const char *what;
        cl_mem_flags flags;
        cl_uint packet_size;
        cl_uint max_packets;
        const cl_pipe_properties *properties;
        cl_int error;
        cl_mem_flags made_flags;
    };
    // A list holding just its terminator is still a non-null pointer, and creation refuses it.
    const cl_pipe_properties empty[] = {0};
    // Without an access bit the pipe becomes read-write, so flags 0 and host-no-access alone both
    // gain CL_MEM_READ_WRITE. The row with bad flags and zero sizes fixes the order: it must fail
    // for the flags. The last row passes the argument checks and fails at allocation, since its
    // storage would be over 4 TB.
    const Case cases[] = {
        {"flags 0", 0, 16, 4, nullptr, CL_SUCCESS, CL_MEM_READ_WRITE},
        {"read only", CL_MEM_READ_ONLY, 16, 4, nullptr, CL_SUCCESS, CL_MEM_READ_ONLY},
        {"host no access alone", CL_MEM_HOST_NO_ACCESS, most, 1, nullptr, CL_SUCCESS,
         CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS},
        {"host read only alone", CL_MEM_HOST_READ_ONLY, 16, 4, nullptr, CL_INVALID_VALUE, 0},
        {"two access bits", CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, 16, 4, nullptr, CL_INVALID_VALUE, 0},
        {"properties", 0, 16, 4, empty, CL_INVALID_VALUE, 0},
        {"packet size 0", 0, 0, 4, nullptr, CL_INVALID_PIPE_SIZE, 0},
        {"packet above the limit", 0, most + 1, 4, nullptr, CL_INVALID_PIPE_SIZE, 0},
        {"no packets", 0, 16, 0, nullptr, CL_INVALID_PIPE_SIZE, 0},
        {"flags before sizes", CL_MEM_HOST_READ_ONLY, 0, 0, nullptr, CL_INVALID_VALUE, 0},
        {"kernel read and write alone", CL_MEM_KERNEL_READ_AND_WRITE, 16, 4, nullptr, CL_INVALID_VALUE, 0},
        {"storage beyond any heap", 0, most, 0xFFFFFFFFu, nullptr, CL_MEM_OBJECT_ALLOCATION_FAILURE, 0},
    };
    for (const Case &c : cases) {
        // OpenCL error codes are zero or negative, so a 1 left over would mean the call never
        // stored a result.
        cl_int error = 1;
        cl_mem m = clCreatePipe(context_, c.flags, c.packet_size, c.max_packets, c.properties, &error);
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(m == nullptr, c.error != CL_SUCCESS) << c.what;
        if (m == nullptr)
            continue;
        cl_mem_flags flags = 0;
        EXPECT_EQ(clGetMemObjectInfo(m, CL_MEM_FLAGS, sizeof flags, &flags, nullptr), CL_SUCCESS);
        EXPECT_EQ(flags, c.made_flags) << c.what;
        cl_mem_object_type type = 0;
        EXPECT_EQ(clGetMemObjectInfo(m, CL_MEM_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
        EXPECT_EQ(type, static_cast<cl_mem_object_type>(CL_MEM_OBJECT_PIPE));
        EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    }
    cl_int error = 1;
    EXPECT_EQ(clCreatePipe(nullptr, 0, 16, 4, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
}

TEST_F(VclPipeTest, StorageHeaderAndInformation)
{
    cl_int error = 1;
    cl_mem m = clCreatePipe(context_, 0, 16, 4, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    vcl_mem_object *pipe = vcl_mem_object::from_handle(m);
    ASSERT_NE(pipe, nullptr);
    // The object's size counts the storage, with 12 extra bytes per packet and 44 for the pipe.
    EXPECT_EQ(pipe->size, 156u); // (16 + 12) x 4 + 44
    // The product needs 64 bits; in 32 bits the largest packet count would wrap to a small size.
    EXPECT_EQ(vcl_pipe_storage_size(1024, 0xFFFFFFFFu), 1036ull * 0xFFFFFFFFull + 44);
    vcl_mem_backing *storage = vcl_mem_object_peek_storage(pipe);
    ASSERT_NE(storage, nullptr);
    const auto *bytes = static_cast<const uint8_t *>(storage->cpu_pointer());
    ASSERT_NE(bytes, nullptr);
    uint32_t words[2];
    memcpy(words, bytes, sizeof words);
    // The storage opens with the packet count and then the packet size, in the opposite order to
    // the arguments of clCreatePipe.
    EXPECT_EQ(words[0], 4u);
    EXPECT_EQ(words[1], 16u);
    // The 148 bytes after those two words must start at zero; the assertion stops at the first
    // that does not.
    for (size_t i = sizeof words; i < 156; i++)
        ASSERT_EQ(bytes[i], 0u) << i;

    size_t size = 0;
    EXPECT_EQ(clGetMemObjectInfo(m, CL_MEM_SIZE, sizeof size, &size, nullptr), CL_SUCCESS);
    // The public size is the packet data alone, 16 x 4 = 64, not the 156 bytes of storage.
    EXPECT_EQ(size, 64u);
    // Starts non-null, so the null read back must have been written by the query.
    void *host = &size;
    EXPECT_EQ(clGetMemObjectInfo(m, CL_MEM_HOST_PTR, sizeof host, &host, nullptr), CL_SUCCESS);
    EXPECT_EQ(host, nullptr);

    cl_uint v = 0;
    EXPECT_EQ(clGetPipeInfo(m, CL_PIPE_PACKET_SIZE, sizeof v, &v, &size), CL_SUCCESS);
    EXPECT_EQ(v, 16u);
    EXPECT_EQ(size, sizeof v);
    EXPECT_EQ(clGetPipeInfo(m, CL_PIPE_MAX_PACKETS, sizeof v, &v, nullptr), CL_SUCCESS);
    EXPECT_EQ(v, 4u);
    // Two bytes cannot hold a cl_uint, so the query fails instead of cutting the value short.
    EXPECT_EQ(clGetPipeInfo(m, CL_PIPE_MAX_PACKETS, 2, &v, nullptr), CL_INVALID_VALUE);
    // The values just above and just below the two pipe queries are refused.
    EXPECT_EQ(clGetPipeInfo(m, CL_PIPE_MAX_PACKETS + 1, sizeof v, &v, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetPipeInfo(m, CL_PIPE_PACKET_SIZE - 1, sizeof v, &v, nullptr), CL_INVALID_VALUE);

    cl_mem buffer = clCreateBuffer(context_, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // A valid memory object of another type gets the same error as a null handle.
    EXPECT_EQ(clGetPipeInfo(buffer, CL_PIPE_PACKET_SIZE, sizeof v, &v, nullptr), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clGetPipeInfo(nullptr, CL_PIPE_PACKET_SIZE, sizeof v, &v, nullptr), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
}

} // namespace
