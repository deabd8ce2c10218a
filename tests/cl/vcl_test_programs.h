/*
 * Makes program containers from kernel code and drives programs through the OpenCL entry points,
 * so that tests can compare what went in with what the runtime reports. The free functions query
 * one property at a time and record a test failure when a query fails. The fixture makes one
 * context per test on the device its base class found, and its creation helpers hand their
 * programs to a list that is released before the contexts are.
 */
#ifndef TEST_VCL_PROGRAMS_H
#define TEST_VCL_PROGRAMS_H

// What the program tests share: program binary containers made with the
// container writer, and readers of program information.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cl/src/vexa_vcl_cl.h"
#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "tests/cl/vcl_test_util.h"
#include "tests/compiler/clcc/clcc_test_spirv.h"

struct VclTestKernel {
    std::string name;
    std::vector<uint8_t> code; // the bytes the container's VBSX chunk carries
};

// A container of `kernels` for the Drovane architecture with `options`.
inline std::vector<uint8_t> vcl_test_container(const std::vector<VclTestKernel> &kernels,
                                               const std::string &options = "", uint32_t address_bits = 64,
                                               const std::string &source = "")
{
    auto container = clcc::program_binary::create_for_writing(source.data(), source.size());
    clcc::binary_target_view *view = container->get_target_view(clcc::BINARY_ARCH_DROVANE, address_bits, options);
    for (const VclTestKernel &k : kernels) {
        // The record points at the code held in `kernels` and has no copy of its own.
        clcc::binary_record record;
        record.size = static_cast<uint32_t>(k.code.size());
        record.bytes = k.code.data();
        EXPECT_NE(view->add_kernel(k.name, "", &record, ""), nullptr);
    }
    std::vector<uint8_t> bytes;
    container->finish(&bytes);
    return bytes;
}

// Asks for the size first, then for the text. The size counts the terminating NUL, which is
// checked and dropped: "k" is reported as 2 bytes and returned as 1 character. A size of 0 gives
// an empty string.
inline std::string vcl_test_program_text(cl_program program, cl_program_info name)
{
    size_t size = 0;
    EXPECT_EQ(clGetProgramInfo(program, name, 0, nullptr, &size), CL_SUCCESS);
    std::string text(size, '\0');
    EXPECT_EQ(clGetProgramInfo(program, name, size, &text[0], nullptr), CL_SUCCESS);
    if (!text.empty()) {
        EXPECT_EQ(text.back(), '\0');
        text.pop_back();
    }
    return text;
}

// Works as vcl_test_program_text does, for a property that belongs to a program and device pair.
inline std::string vcl_test_build_text(cl_program program, cl_device_id device, cl_program_build_info name)
{
    size_t size = 0;
    EXPECT_EQ(clGetProgramBuildInfo(program, device, name, 0, nullptr, &size), CL_SUCCESS);
    std::string text(size, '\0');
    EXPECT_EQ(clGetProgramBuildInfo(program, device, name, size, &text[0], nullptr), CL_SUCCESS);
    if (!text.empty()) {
        EXPECT_EQ(text.back(), '\0');
        text.pop_back();
    }
    return text;
}

inline cl_build_status vcl_test_build_status(cl_program program, cl_device_id device)
{
    // CL_BUILD_SUCCESS is 0, so a start value of 99 keeps a query that wrote nothing from passing
    // as a successful build.
    cl_build_status status = 99;
    EXPECT_EQ(clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_STATUS, sizeof status, &status, nullptr),
              CL_SUCCESS);
    return status;
}

inline cl_program_binary_type vcl_test_binary_type(cl_program program, cl_device_id device)
{
    // Not a binary type, so an unwritten result stands out; 0 would read as
    // CL_PROGRAM_BINARY_TYPE_NONE.
    cl_program_binary_type type = 99;
    EXPECT_EQ(clGetProgramBuildInfo(program, device, CL_PROGRAM_BINARY_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    return type;
}

// Tests of programs of one context made through the entry points; programs
// kept with keep() are released after the test.
class VclProgramTest : public VclContextTest {
  protected:
    void SetUp() override
    {
        // Must come first: it sets `device_`, which make() needs.
        VclContextTest::SetUp();
        context_ = make();
    }
    void TearDown() override
    {
        // Programs go before the base class releases the context they were made in.
        for (cl_program p : programs_)
            EXPECT_EQ(clReleaseProgram(p), CL_SUCCESS);
        programs_.clear();
        VclContextTest::TearDown();
    }
    // Passes NULL through without recording it, so a creation that is meant to fail can be wrapped
    // too.
    cl_program keep(cl_program p)
    {
        if (p != nullptr)
            programs_.push_back(p);
        return p;
    }
    // Expects nothing itself, so tests can feed it bad binaries and look at both codes. They start
    // at 1, which is no OpenCL result (those are 0 or negative), so a code left unwritten shows.
    cl_program from_binary(const std::vector<uint8_t> &bytes, cl_int *error = nullptr, cl_int *status = nullptr)
    {
        const unsigned char *binary = bytes.data();
        size_t length = bytes.size();
        cl_int local_status = 1, local_error = 1;
        cl_program p = clCreateProgramWithBinary(context_, 1, &device_, &length, &binary, &local_status, &local_error);
        if (error != nullptr)
            *error = local_error;
        if (status != nullptr)
            *status = local_status;
        return keep(p);
    }
    cl_program from_source(const char *text)
    {
        cl_int error = 1;
        // The NULL lengths make `text` a NUL-terminated string. The program is created here but
        // not built.
        cl_program p = clCreateProgramWithSource(context_, 1, &text, nullptr, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return keep(p);
    }
    std::vector<uint8_t> binary_of(cl_program p)
    {
        size_t size = 0;
        EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr), CL_SUCCESS);
        std::vector<uint8_t> bytes(size);
        // CL_PROGRAM_BINARIES takes an array of destination pointers, one per device, so the size
        // passed is that of the pointer and not of the binary. The buffer must already have the
        // size queried above.
        unsigned char *target = bytes.data();
        EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_BINARIES, sizeof target, &target, nullptr), CL_SUCCESS);
        return bytes;
    }

    // Also in the base class's `made_`, which releases it; releasing it here would drop a
    // reference too many.
    cl_context context_ = nullptr;
    std::vector<cl_program> programs_;
};

#endif
