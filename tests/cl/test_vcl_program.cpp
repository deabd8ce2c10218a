// Program objects: creation from source, binaries, intermediate language
// and the built-in kernels, program and build information, and the
// internal program of the fill kernels.

#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "cl/src/vexa_vcl_program.h"
#include "cl/src/vexa_vcl_status.h"
#include "tests/cl/vcl_test_kernels.h"
#include "tests/cl/vcl_test_programs.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Code the VBS2 reader takes, different for each options record.
std::vector<uint8_t> code_with_storage(uint32_t tls_size)
{
    BinaryOptions options;
    options.tls_size = tls_size;
    return kernel_binary(options);
}

// In name order, the order in which a restored program writes them again.
const std::vector<VclTestKernel> two_kernels = {{"add", code_with_storage(0)}, {"scale", code_with_storage(16)}};

// Each case checks the stored source against the joined text and then looks at the rest of a new
// source program: no intermediate language, no build status and no binary type. A program gets
// those only from a later step or from another way of creating it.
TEST_F(VclProgramTest, SourcePiecesJoinWithoutSeparators)
{
    struct Case {
        const char *what;
        std::vector<const char *> pieces;
        std::vector<size_t> lengths; // empty: NULL lengths
        std::string joined;
    };
    // For the pieces "abc" and "def" with lengths 0 and 2, the 0 makes the first piece run to its
    // terminator and the 2 cuts the second to "de", which gives "abcde". An empty piece adds
    // nothing and does not end the join.
    const Case cases[] = {
        {"one piece", {"kernel void k() {}"}, {}, "kernel void k() {}"},
        {"pieces, no lengths", {"ab", "", "cd"}, {}, "abcd"},
        {"length 0 takes strlen", {"abc", "def"}, {0, 2}, "abcde"},
        {"lengths cut pieces", {"abcdef", "xyz"}, {3, 1}, "abcx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // OpenCL status codes are zero or negative, so 1 can't be a result: the check after the
        // call passes only if the call wrote the variable.
        cl_int error = 1;
        // The API takes a pointer to non-const pointers, while data() of a const vector yields
        // pointers that are const themselves. The cast removes only that level; the characters
        // stay const.
        cl_program p = keep(clCreateProgramWithSource(context_, static_cast<cl_uint>(c.pieces.size()),
                                                      const_cast<const char **>(c.pieces.data()),
                                                      c.lengths.empty() ? nullptr : c.lengths.data(), &error));
        ASSERT_EQ(error, CL_SUCCESS);
        size_t size = 0;
        EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_SOURCE, 0, nullptr, &size), CL_SUCCESS);
        // The reported size counts the terminator: the four characters of "abcd" give 5.
        EXPECT_EQ(size, c.joined.size() + 1);
        EXPECT_EQ(vcl_test_program_text(p, CL_PROGRAM_SOURCE), c.joined);
        // The variable still holds the source's size here, so reading 0 afterwards shows that the
        // query wrote an explicit zero for a program without intermediate language.
        EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_IL, 0, nullptr, &size), CL_SUCCESS);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_NONE);
        EXPECT_EQ(vcl_test_binary_type(p, device_), static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_NONE));
    }
}

// Each call spoils one argument and leaves the others valid, so the code it returns belongs to
// that argument alone.
TEST_F(VclProgramTest, SourceCreationChecksItsArguments)
{
    const char *good = "a";
    // A null piece is tried in the middle and at the end, so a scan that looks only at the first
    // piece or stops before the last one fails the test.
    const char *with_null[] = {"a", nullptr, "b"};
    const char *last_null[] = {"a", "b", nullptr};
    cl_int error = 1;
    EXPECT_EQ(clCreateProgramWithSource(nullptr, 1, &good, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    EXPECT_EQ(clCreateProgramWithSource(context_, 0, &good, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clCreateProgramWithSource(context_, 1, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clCreateProgramWithSource(context_, 3, with_null, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clCreateProgramWithSource(context_, 3, last_null, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
}

// The same device and binary are passed twice. The call as a whole succeeds, the first entry is
// loaded, and the second is marked invalid in its own status slot and reported through the
// context's message callback.
TEST_F(VclProgramTest, DeviceTwiceInABinaryListWarnsAndKeepsOneDevice)
{
    std::vector<uint8_t> bytes = vcl_test_container(two_kernels);
    cl_device_id devices[] = {device_, device_};
    const unsigned char *binaries[] = {bytes.data(), bytes.data()};
    size_t lengths[] = {bytes.size(), bytes.size()};
    // The value 7 is no OpenCL status, so both slots must have been written, the rejected one
    // included.
    cl_int status[2] = {7, 7};
    cl_int error = 1;
    cl_program p = keep(clCreateProgramWithBinary(context_, 2, devices, lengths, binaries, status, &error));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(status[0], CL_SUCCESS);
    EXPECT_EQ(status[1], CL_INVALID_VALUE);
    EXPECT_EQ(messages_.delivered, std::vector<std::string>{"Warning::Duplicate entries in device list"});
    // The count matters for the next query too: with two devices left, one cl_device_id would be
    // too small a buffer for the list.
    cl_uint count = 0;
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_NUM_DEVICES, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    cl_device_id listed = nullptr;
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_DEVICES, sizeof listed, &listed, nullptr), CL_SUCCESS);
    EXPECT_EQ(listed, device_);
    // A binary program has no source: the empty text, one byte.
    size_t size = 0;
    // The buffer is filled with 'x' so that the zero found in its first byte can only come from
    // the query.
    char text[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_SOURCE, sizeof text, text, &size), CL_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(text[0], '\0');
    // Loading a binary already sets the binary type to executable, but the build status stays at
    // none until clBuildProgram has run.
    EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_NONE);
    EXPECT_EQ(vcl_test_binary_type(p, device_), static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_EXECUTABLE));
}

// Every case of the table must fail with no program and with the same code in the call's error and
// in the entry's status. The calls after the loop spoil the arguments that concern the call as a
// whole.
TEST_F(VclProgramTest, BinaryCreationReportsEachEntry)
{
    std::vector<uint8_t> good = vcl_test_container(two_kernels);
    std::vector<uint8_t> longer = good;
    // One zero byte follows a complete container. Together with the case that is one byte short,
    // it pins the rule that the length passed must match the container exactly.
    longer.push_back(0);
    // This container comes from the same helper as the good one and differs in its address width,
    // so its refusal comes from the match against the device and not from a damaged layout.
    std::vector<uint8_t> other_width = vcl_test_container(two_kernels, "", 32);
    std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'b', 'i', 'n', 'a', 'r', 'y'};
    struct Case {
        const char *what;
        const std::vector<uint8_t> *bytes;
        size_t length; // ~0: the bytes' size
        bool null_binary;
        cl_int error;
    };
    const Case cases[] = {
        {"length 0", &good, 0, false, CL_INVALID_VALUE},
        {"NULL binary", &good, ~size_t{0}, true, CL_INVALID_VALUE},
        {"not a container", &garbage, ~size_t{0}, false, CL_INVALID_BINARY},
        {"a byte after the last chunk", &longer, ~size_t{0}, false, CL_INVALID_BINARY},
        {"cut short", &good, good.size() - 1, false, CL_INVALID_BINARY},
        {"kernels for 32-bit addresses only", &other_width, ~size_t{0}, false, CL_INVALID_BINARY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned char *binary = c.null_binary ? nullptr : c.bytes->data();
        // All ones marks "use the full size", because 0 is itself one of the lengths under test.
        size_t length = c.length == ~size_t{0} ? c.bytes->size() : c.length;
        cl_int status = 7, error = 7;
        EXPECT_EQ(clCreateProgramWithBinary(context_, 1, &device_, &length, &binary, &status, &error), nullptr);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(status, c.error);
    }
    const unsigned char *binary = good.data();
    size_t length = good.size();
    cl_int error = 1;
    // From here on the status array is null, which the API allows; the result is then reported
    // through error alone.
    EXPECT_EQ(clCreateProgramWithBinary(context_, 0, &device_, &length, &binary, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    // A live context handle stands in for a device: it is not null and points to a real object of
    // the wrong kind, so a null check alone would let it through.
    cl_device_id not_a_device = reinterpret_cast<cl_device_id>(context_);
    EXPECT_EQ(clCreateProgramWithBinary(context_, 1, &not_a_device, &length, &binary, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_DEVICE);
    EXPECT_EQ(clCreateProgramWithBinary(context_, 1, &device_, nullptr, &binary, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clCreateProgramWithBinary(nullptr, 1, &device_, &length, &binary, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
}

// A kernel whose code does not read is refused with its binary, rather
// than found missing when the application makes its kernels.
TEST_F(VclProgramTest, ABinaryWithUnreadableCodeIsRefused)
{
    std::vector<uint8_t> cut = code_with_storage(0);
    // The code is cut before the container is built around it, so the damage lies in the kernel's
    // own code rather than at the end of the container.
    cut.resize(cut.size() - 4);
    cl_int error = 1, status = 1;
    // The first kernel is intact and only the second is cut: one unreadable kernel is enough to
    // refuse the whole binary.
    EXPECT_EQ(from_binary(vcl_test_container({{"add", code_with_storage(0)}, {"scale", cut}}), &error, &status),
              nullptr);
    EXPECT_EQ(error, CL_INVALID_BINARY);
    EXPECT_EQ(status, CL_INVALID_BINARY);
}

// The first call has nothing wrong but its kernel name. The later ones keep that name and still
// get the codes for a bad device or context, so those checks must come before the name is judged.
TEST_F(VclProgramTest, BuiltInKernelsAreNotOffered)
{
    cl_int error = 1;
    EXPECT_EQ(clCreateProgramWithBuiltInKernels(context_, 1, &device_, "fill_buffer_4", &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    cl_device_id not_a_device = reinterpret_cast<cl_device_id>(context_);
    EXPECT_EQ(clCreateProgramWithBuiltInKernels(context_, 1, &not_a_device, "fill_buffer_4", &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_DEVICE);
    EXPECT_EQ(clCreateProgramWithBuiltInKernels(context_, 0, &device_, "fill_buffer_4", &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clCreateProgramWithBuiltInKernels(nullptr, 1, &device_, "fill_buffer_4", &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
}

// The smallest module with its first word replaced and cut to `words`.
std::vector<uint8_t> spirv_words(uint32_t magic, size_t words = 14)
{
    std::vector<uint8_t> bytes = clcctest::minimal_spirv_module();
    // memcpy stores the word in the host's byte order and makes no demand on the alignment of the
    // byte vector.
    memcpy(bytes.data(), &magic, sizeof magic);
    // The count is in words of four bytes. A count of 5 leaves 20 bytes, exactly a SPIR-V header
    // with no instruction after it, and 4 leaves 16 bytes, less than a header.
    bytes.resize(4 * words);
    return bytes;
}

// The same module with each word's bytes reversed.
std::vector<uint8_t> swapped_words(std::vector<uint8_t> bytes)
{
    // The bound takes whole words only, so up to three bytes left at the end would stay as they
    // are. On a little-endian host the magic's bytes 03 02 23 07 become 07 23 02 03.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
    return bytes;
}

// A module is accepted in either byte order and handed back exactly as it came in, so a swapped
// module must still be swapped when it is queried. Refused modules give no program at all.
TEST_F(VclProgramTest, IntermediateLanguageIsCheckedAndKept)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        cl_int error;
    };
    // The extra byte turns 56 bytes into 57, which is no multiple of four; the words before it are
    // those of the accepted module.
    std::vector<uint8_t> odd = spirv_words(0x07230203u);
    odd.push_back(0);
    const Case cases[] = {
        {"SPIR-V", spirv_words(0x07230203u), CL_SUCCESS},
        {"SPIR-V, other byte order", swapped_words(spirv_words(0x07230203u)), CL_SUCCESS},
        {"a header alone", spirv_words(0x07230203u, 5), CL_INVALID_VALUE},
        {"an instruction cut", spirv_words(0x07230203u, 13), CL_INVALID_VALUE},
        {"another magic", spirv_words(0x07230204u), CL_INVALID_VALUE},
        {"shorter than the header", spirv_words(0x07230203u, 4), CL_INVALID_VALUE},
        {"not whole words", odd, CL_INVALID_VALUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cl_int error = 1;
        cl_program p = keep(clCreateProgramWithIL(context_, c.bytes.data(), c.bytes.size(), &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(p != nullptr, c.error == CL_SUCCESS);
        if (p == nullptr)
            continue;
        // The type is set on creation, without a build, whereas a program made from source text
        // starts with none.
        EXPECT_EQ(vcl_test_binary_type(p, device_), 0x40E1u);
        // The buffer is three bytes larger than the module, so the size reported must be the
        // module's own and not the room offered. The vector is then cut to that size for the
        // comparison.
        std::vector<uint8_t> il(c.bytes.size() + 3);
        size_t size = 0;
        EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_IL, il.size(), il.data(), &size), CL_SUCCESS);
        EXPECT_EQ(size, c.bytes.size());
        il.resize(size);
        EXPECT_EQ(il, c.bytes);
    }
    cl_int error = 1;
    std::vector<uint8_t> good = spirv_words(0x07230203u);
    // A null pointer with a length and a valid pointer with length 0 are refused separately:
    // neither half of the pair is enough.
    EXPECT_EQ(clCreateProgramWithIL(context_, nullptr, 20, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clCreateProgramWithIL(context_, good.data(), 0, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clCreateProgramWithIL(nullptr, good.data(), good.size(), &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    // The extension's name reaches the same function.
    auto khr = reinterpret_cast<decltype(&clCreateProgramWithIL)>(
        clGetExtensionFunctionAddressForPlatform(vcl_platform_get()->handle(), "clCreateProgramWithILKHR"));
    // This has to stop the test, since the next step calls through the pointer.
    ASSERT_NE(khr, nullptr);
    cl_program p = keep(khr(context_, good.data(), good.size(), &error));
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_NE(p, nullptr);
}

// Intermediate language the translator cannot take is refused when the
// program is created; a kernel module builds, lists its one kernel and
// reloads from its own binary.
TEST_F(VclProgramTest, IntermediateLanguageFromTheApplication)
{
    // The list includes 6, the number of SPIR-V's Kernel capability; the refused case with {4, 20}
    // leaves it out.
    const std::vector<uint32_t> kernel_capabilities = {4, 5, 6, 13};
    struct Case {
        const char *what;
        std::string words;
    };
    // The name with a semicolon matters because CL_PROGRAM_KERNEL_NAMES joins names with that
    // character: "blur;" would read back as "blur" followed by an empty name.
    const Case refused[] = {
        {"a reserved schema word of 4", clcctest::entry_point_module({4, 5, 6}, nullptr, 6, 4)},
        {"an entry point without the Kernel capability", clcctest::entry_point_module({4, 20}, "blur")},
        {"an entry point named blur;", clcctest::entry_point_module(kernel_capabilities, "blur;")},
        // Its program listed no kernel, and its binary did not reload.
        {"an entry point named a.b", clcctest::entry_point_module(kernel_capabilities, "a.b")},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        cl_int error = 1;
        EXPECT_EQ(keep(clCreateProgramWithIL(context_, c.words.data(), c.words.size(), &error)), nullptr);
        EXPECT_EQ(error, CL_INVALID_VALUE);
    }
    // The module's words travel in a std::string, which can hold zero bytes, so its length has to
    // come from size() and not from a search for a terminator.
    const std::string words = clcctest::entry_point_module(kernel_capabilities, "blur");
    cl_int error = 1;
    cl_program p = keep(clCreateProgramWithIL(context_, words.data(), words.size(), &error));
    ASSERT_EQ(error, CL_SUCCESS);
    cl_program loaded = p;
    // The first round builds the program made from the module and ends by replacing it with one
    // loaded from its binary. The second round puts that program through the same checks, so both
    // must list the same kernel.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "built from the module" : "loaded from its binary");
        // A reloaded program has to be built as well before its kernels can be listed, so the
        // build is part of both rounds.
        ASSERT_EQ(clBuildProgram(loaded, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
        size_t count = 0;
        EXPECT_EQ(clGetProgramInfo(loaded, CL_PROGRAM_NUM_KERNELS, sizeof count, &count, nullptr), CL_SUCCESS);
        EXPECT_EQ(count, 1u);
        char names[64] = {};
        EXPECT_EQ(clGetProgramInfo(loaded, CL_PROGRAM_KERNEL_NAMES, sizeof names, names, nullptr), CL_SUCCESS);
        EXPECT_STREQ(names, "blur");
        const std::vector<uint8_t> binary = binary_of(loaded);
        cl_int status = 1;
        loaded = from_binary(binary, &error, &status);
        ASSERT_NE(loaded, nullptr) << binary.size() << " bytes";
        EXPECT_EQ(status, CL_SUCCESS);
    }
}

// CL_PROGRAM_BINARIES takes an array of pointers supplied by the application, one for each device.
// The size it checks and reports is that of the pointers; the bytes go to wherever the pointers
// lead.
TEST_F(VclProgramTest, ProgramBinariesCopyIntoTheApplicationsPointers)
{
    // The options string is not empty, so the byte comparison at the end also shows that options
    // survive loading and writing.
    std::vector<uint8_t> bytes = vcl_test_container(two_kernels, "-cl-std=CL2.0");
    cl_program p = from_binary(bytes);
    ASSERT_NE(p, nullptr);
    // Before a build nothing is built: the size is 0 and nothing is copied.
    size_t size = 7;
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr), CL_SUCCESS);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(clBuildProgram(p, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr), CL_SUCCESS);
    EXPECT_EQ(size, bytes.size());

    size_t needed = 0;
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_BINARIES, 0, nullptr, &needed), CL_SUCCESS);
    EXPECT_EQ(needed, sizeof(unsigned char *));
    // The fill value shows up any byte that the refused call below might write.
    std::vector<uint8_t> copy(size, 0xEE);
    unsigned char *target = copy.data();
    // A refused query must leave the size output alone, so 99 has to be there still after the
    // call.
    needed = 99;
    // The buffer is declared one byte too small for a single pointer, 7 instead of 8 on a 64-bit
    // host.
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_BINARIES, sizeof target - 1, &target, &needed), CL_INVALID_VALUE);
    EXPECT_EQ(needed, 99u);
    EXPECT_EQ(messages_.delivered,
              std::vector<std::string>{"Error::Too few pointers to return all CL_PROGRAM_BINARIES"});
    EXPECT_EQ(copy, std::vector<uint8_t>(size, 0xEE));
    // A null entry asks for that device's binary to be skipped, and the call still succeeds.
    unsigned char *skipped = nullptr;
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_BINARIES, sizeof skipped, &skipped, nullptr), CL_SUCCESS);
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_BINARIES, sizeof target, &target, &needed), CL_SUCCESS);
    EXPECT_EQ(needed, sizeof target);
    // The binary written again from the restored kernels is the one loaded.
    EXPECT_EQ(copy, bytes);
}

// The same queries run before and after a build. Before it, the two program queries answer that
// there is no executable, while the build query for the global variable size answers with a
// different code, CL_INVALID_PROGRAM.
TEST_F(VclProgramTest, KernelInformationNeedsABuiltDevice)
{
    cl_program p = from_binary(vcl_test_container(two_kernels));
    ASSERT_NE(p, nullptr);
    size_t count = 0, size = 0;
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_NUM_KERNELS, sizeof count, &count, nullptr),
              CL_INVALID_PROGRAM_EXECUTABLE);
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &size), CL_INVALID_PROGRAM_EXECUTABLE);
    EXPECT_EQ(
        clGetProgramBuildInfo(p, device_, CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE, sizeof size, &size, nullptr),
        CL_INVALID_PROGRAM);
    ASSERT_EQ(clBuildProgram(p, 1, &device_, nullptr, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_NUM_KERNELS, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(vcl_test_program_text(p, CL_PROGRAM_KERNEL_NAMES), "add;scale");
    // Set to 5 so that the 0 expected below must have been written by the query.
    size = 5;
    EXPECT_EQ(
        clGetProgramBuildInfo(p, device_, CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE, sizeof size, &size, nullptr),
        CL_SUCCESS);
    EXPECT_EQ(size, 0u);
}

TEST_F(VclProgramTest, InformationQueriesCheckHandlesAndNames)
{
    // This program is never built, which is why its build options and log are expected to be empty
    // at the end.
    cl_program p = from_source("kernel void k() {}");
    cl_uint value = 0;
    EXPECT_EQ(clGetProgramInfo(nullptr, CL_PROGRAM_REFERENCE_COUNT, sizeof value, &value, nullptr), CL_INVALID_PROGRAM);
    EXPECT_EQ(clGetProgramInfo(reinterpret_cast<cl_program>(context_), CL_PROGRAM_REFERENCE_COUNT, sizeof value, &value,
                               nullptr),
              CL_INVALID_PROGRAM);
    // The numbers just below CL_PROGRAM_REFERENCE_COUNT and just above CL_PROGRAM_IL are both
    // refused, which pins both ends of the range of names.
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_REFERENCE_COUNT - 1, sizeof value, &value, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_IL + 1, sizeof value, &value, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_REFERENCE_COUNT, sizeof value - 1, &value, nullptr), CL_INVALID_VALUE);
    // The retain raises the count from 1 to 2 and the release below takes it back, so the program
    // keeps the one reference it started with.
    EXPECT_EQ(clRetainProgram(p), CL_SUCCESS);
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_REFERENCE_COUNT, sizeof value, &value, nullptr), CL_SUCCESS);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(clReleaseProgram(p), CL_SUCCESS);
    cl_context owner = nullptr;
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_CONTEXT, sizeof owner, &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, context_);
    EXPECT_EQ(clRetainProgram(nullptr), CL_INVALID_PROGRAM);
    EXPECT_EQ(clReleaseProgram(nullptr), CL_INVALID_PROGRAM);

    cl_build_status status;
    cl_device_id not_a_device = reinterpret_cast<cl_device_id>(context_);
    EXPECT_EQ(clGetProgramBuildInfo(p, not_a_device, CL_PROGRAM_BUILD_STATUS, sizeof status, &status, nullptr),
              CL_INVALID_DEVICE);
    // The same test of both ends, here for the names of the build information.
    EXPECT_EQ(clGetProgramBuildInfo(p, device_, CL_PROGRAM_BUILD_STATUS - 1, sizeof status, &status, nullptr),
              CL_INVALID_VALUE);
    EXPECT_EQ(clGetProgramBuildInfo(p, device_, CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE + 1, sizeof status, &status,
                                    nullptr),
              CL_INVALID_VALUE);
    EXPECT_EQ(vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_OPTIONS), "");
    EXPECT_EQ(vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG), "");
}

TEST_F(VclProgramTest, TheContextLivesAsLongAsItsPrograms)
{
    cl_context other = make();
    cl_int error = 1;
    const char *text = "x";
    // This program isn't handed to keep(), because the test releases it by hand as its last step.
    cl_program q = clCreateProgramWithSource(other, 1, &text, nullptr, &error);
    ASSERT_NE(q, nullptr);
    // The application's last context reference goes; the program keeps it.
    made_.pop_back();
    // The context leaves made_ before this call, as the reference that entry stood for is given up
    // here.
    EXPECT_EQ(clReleaseContext(other), CL_SUCCESS);
    cl_context owner = nullptr;
    EXPECT_EQ(clGetProgramInfo(q, CL_PROGRAM_CONTEXT, sizeof owner, &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, other);
    cl_uint count = 0;
    // The handle may still be used only because the program holds the one reference left.
    EXPECT_EQ(clGetContextInfo(other, CL_CONTEXT_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    // This gives up the last reference to the program and with it the program's hold on the
    // context, so neither handle may be used after it.
    EXPECT_EQ(clReleaseProgram(q), CL_SUCCESS);
}

// The internal program is made through the driver's own function and arrives already built. Unlike
// an application's program, it adds nothing to the context's reference count, neither when it is
// made nor when it goes.
TEST_F(VclProgramTest, TheBuiltInProgramHoldsTheFillKernels)
{
    vcl_context *c = object(context_);
    cl_uint before = 0;
    EXPECT_EQ(clGetContextInfo(context_, CL_CONTEXT_REFERENCE_COUNT, sizeof before, &before, nullptr), CL_SUCCESS);
    uint32_t status = 7;
    vcl_program *builtin = vcl_program_create_builtin(c, &status);
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(status, 0u);
    // This pins the exact length of the list of names, so a change to the list has to change this
    // number as well.
    EXPECT_EQ(strlen(VCL_BUILTIN_KERNEL_NAMES), 515u);
    cl_uint after = 0;
    EXPECT_EQ(clGetContextInfo(context_, CL_CONTEXT_REFERENCE_COUNT, sizeof after, &after, nullptr), CL_SUCCESS);
    EXPECT_EQ(after, before);
    cl_program p = builtin->handle();
    EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_SUCCESS);
    size_t count = 0;
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_NUM_KERNELS, sizeof count, &count, nullptr), CL_SUCCESS);
    // The sets compared below would hide a name that occurs twice; the count would not.
    EXPECT_EQ(count, 26u);
    // Cuts the text at each semicolon and adds what follows the last one, so "a;b" gives a and b.
    // A set makes the comparison independent of the order in which the program lists its kernels.
    auto split = [](const std::string &text) {
        std::set<std::string> names;
        size_t start = 0, end;
        while ((end = text.find(';', start)) != std::string::npos) {
            names.insert(text.substr(start, end - start));
            start = end + 1;
        }
        names.insert(text.substr(start));
        return names;
    };
    EXPECT_EQ(split(vcl_test_program_text(p, CL_PROGRAM_KERNEL_NAMES)), split(VCL_BUILTIN_KERNEL_NAMES));
    vcl_object_release(builtin);
    // Releasing the program must not give back a context reference that it never took.
    EXPECT_EQ(clGetContextInfo(context_, CL_CONTEXT_REFERENCE_COUNT, sizeof after, &after, nullptr), CL_SUCCESS);
    EXPECT_EQ(after, before);
}

} // namespace
