#ifndef TEST_VCL_BUFFERS_H
#define TEST_VCL_BUFFERS_H

// What the tests of memory commands share: one queue of the test's context,
// buffers and sub-buffers released after the test, a buffer filled with a
// known pattern, reading a buffer back and the notifications the level
// held back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cl/vcl_test_commands.h"

class VclBufferTest : public VclCommandTest {
  protected:
    void SetUp() override
    {
        VclCommandTest::SetUp();
        q_ = queue()->handle();
    }
    void TearDown() override
    {
        for (cl_mem m : buffers_)
            EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
        buffers_.clear();
        VclCommandTest::TearDown();
    }
    cl_mem buffer(size_t size, cl_mem_flags flags = CL_MEM_READ_WRITE, void *host = nullptr)
    {
        cl_int error = 1;
        cl_mem m = clCreateBuffer(context_, flags, size, host, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        buffers_.push_back(m);
        return m;
    }
    cl_mem sub(cl_mem parent, size_t origin, size_t size)
    {
        cl_buffer_region r{origin, size};
        cl_int error = 1;
        cl_mem m = clCreateSubBuffer(parent, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &r, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        buffers_.push_back(m);
        return m;
    }
    // A buffer holding 0, 1, 2, ... (mod 251).
    cl_mem pattern_buffer(size_t size, std::vector<unsigned char> *bytes)
    {
        bytes->resize(size);
        for (size_t i = 0; i < size; i++)
            (*bytes)[i] = static_cast<unsigned char>(i % 251);
        cl_mem m = buffer(size);
        EXPECT_EQ(clEnqueueWriteBuffer(q_, m, CL_TRUE, 0, size, bytes->data(), 0, nullptr, nullptr), CL_SUCCESS);
        return m;
    }
    std::vector<unsigned char> read_all(cl_mem m, size_t size)
    {
        std::vector<unsigned char> out(size, 0xEE);
        EXPECT_EQ(clEnqueueReadBuffer(q_, m, CL_TRUE, 0, size, out.data(), 0, nullptr, nullptr), CL_SUCCESS);
        return out;
    }
    bool held_back(const std::string &text) const
    {
        for (const std::string &m : messages_.held_back) {
            if (m.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    cl_command_queue q_ = nullptr;
    std::vector<cl_mem> buffers_;
};

#endif
