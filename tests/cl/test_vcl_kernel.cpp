// Kernel objects through the entry points, on programs of kernel binaries:
// creation by name and for every kernel of a program, the building
// warning, retain and release with the program kept alive, and the kernel
// and work-group queries.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>

#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cl/src/vexa_vcl_clcc_program.h"
#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_enqueue_cache.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_payload_table.h"
#include "cl/src/vexa_vcl_sampler.h"
#include "cl/src/vexa_vcl_status.h"
#include "memory/vexa_cmem_gpu.h"
#include "programs/cl/vexa_cpom_cl.h"
#include "tests/cl/vcl_test_kernels.h"
#include "tests/cl/vcl_test_programs.h"

namespace {

// Follows kernel objects from the OpenCL entry points down to the payload bytes and addresses of
// the device kernel. Two fixtures stack up: the first puts its own code heap into the program
// memory and keeps the kernels to release before that heap ends, and the second adds a kernel with
// four arguments of different kinds and a buffer. Tests set state through the API and read it back
// from the objects behind the handles, from the head payload through the argument's table entry,
// or from callbacks installed as the payload operations. Those callbacks write into locals of the
// test, so the saved operations go back before it returns. Payload words are copied with memcpy,
// so their offsets need no alignment.
uint32_t word32(const uint8_t *at)
{
    uint32_t v;
    memcpy(&v, at, sizeof v);
    return v;
}

// Holds the code heap and the kernels of one test. Kernels must be gone before the heap is, and
// the heap pointer must be put back before the base fixture tears down the context; TearDown keeps
// this order.
class VclKernelTest : public VclProgramTest {
  protected:
    void SetUp() override
    {
        VclProgramTest::SetUp();
        // Without a context from the base SetUp the handle conversion below would have nothing to
        // work on.
        if (HasFatalFailure())
            return;
        ctx_ = vcl_context::from_handle(context_)->device_context;
        memory_ = cpom_cl_memory_of(ctx_);
        // Kept to be put back in TearDown, since memory_ belongs to the device context and not to
        // this fixture.
        saved_ = memory_->code_heap;
        // The CPU needs write access to place the code and the GPU needs read and execute access
        // to run it.
        const uint64_t flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_GPU_PROGRAM) | CMEM_FLAG_CPU_READ | CMEM_FLAG_CPU_WRITE |
                               CMEM_FLAG_GPU_READ | CMEM_FLAG_GPU_EXECUTE;
        ASSERT_EQ(cmem_gpu_heap_init(&code_heap_, ctx_, 12, flags), 0u);
        // Set only after the initialisation succeeded, because the assertion above leaves SetUp on
        // failure. TearDown relies on it not to end a heap that was never made.
        heap_made_ = true;
        // From here on, kernels created by the test place their code in the fixture's heap.
        memory_->code_heap = &code_heap_;
    }
    void TearDown() override
    {
        // Gives back the single reference registered for each kernel; a test that released one of
        // them itself would fail here.
        for (cl_kernel k : kernels_)
            EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
        kernels_.clear();
        // The kernels' code was the heap's last use: the programs here make
        // no variants.
        if (heap_made_) {
            // The pointer goes back first, so that the program memory never refers to a heap that
            // has ended.
            memory_->code_heap = saved_;
            cmem_gpu_heap_term(&code_heap_);
        }
        VclProgramTest::TearDown();
    }
    // A built program of kernels named `names`, each with one int argument
    // and what `options` adds.
    cl_program program(const std::vector<std::string> &names, const BinaryOptions &options = {})
    {
        std::vector<VclTestKernel> kernels;
        for (const std::string &n : names)
            kernels.push_back({n, kernel_binary(options)});
        cl_program p = from_binary(vcl_test_container(kernels));
        // Needed before any kernel can be created: an unbuilt program answers
        // CL_INVALID_PROGRAM_EXECUTABLE.
        EXPECT_EQ(clBuildProgram(p, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
        return p;
    }
    // Creates a kernel and leaves its release to TearDown. Failure is only reported, not fatal, so
    // callers have to check for null before using the result. Tests about the last release call
    // clCreateKernel themselves.
    cl_kernel kernel(cl_program p, const char *name)
    {
        cl_int error = 1;
        cl_kernel k = clCreateKernel(p, name, &error);
        EXPECT_EQ(error, CL_SUCCESS) << name;
        if (k != nullptr)
            kernels_.push_back(k);
        return k;
    }
    // For results of fixed size only: the reported size must equal sizeof(T), so a string query
    // does not fit here. The value starts zeroed, which keeps the comparison defined when the
    // query fails.
    template <typename T> T info(cl_kernel k, cl_kernel_info name)
    {
        T value{};
        size_t size = 0;
        EXPECT_EQ(clGetKernelInfo(k, name, sizeof value, &value, &size), CL_SUCCESS);
        EXPECT_EQ(size, sizeof value);
        return value;
    }

    cctx_device_context *ctx_ = nullptr;
    cpom_cl_memory *memory_ = nullptr;
    cmem_gpu_heap *saved_ = nullptr;
    cmem_gpu_heap code_heap_;
    bool heap_made_ = false;
    // One owned reference per entry. Kernels from clCreateKernelsInProgram and clCloneKernel are
    // added by hand.
    std::vector<cl_kernel> kernels_;
};

TEST_F(VclKernelTest, CreationAndItsFailures)
{
    cl_program p = program({"alpha", "beta"});
    cl_kernel k = kernel(p, "alpha");
    ASSERT_NE(k, nullptr);
    vcl_kernel *object = vcl_kernel::from_handle(k);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->device_count, 1u);
    EXPECT_EQ(object->arg_count, 1u);
    // A single int by default: four bytes, not yet set, and not counted among the resource
    // arguments, which are the ones that name memory.
    EXPECT_EQ(object->args[0].kind, static_cast<int32_t>(VCL_ARG_VALUE));
    EXPECT_EQ(object->args[0].size, 4u);
    EXPECT_EQ(object->args[0].is_set, 0u);
    EXPECT_EQ(object->resource_arg_count, 0);
    vcl_device_kernel *dk = object->device_kernels[0];
    ASSERT_NE(dk, nullptr);
    EXPECT_STREQ(dk->creation.name, "alpha");
    EXPECT_TRUE(dk->pool.initialised);
    // The program counts the kernels created from it. Only one of its two kernels was created, so
    // the count is 1 and not 2.
    EXPECT_EQ(vcl_program::from_handle(p)->attached_kernel_count.load(), 1);

    struct Case {
        cl_program program;
        const char *name;
        cl_int error;
    };
    // The context cast to a program is a live object of another type, which shows that handles are
    // checked by type and not only for null. The last row has a valid name in a valid program that
    // was never built.
    const Case cases[] = {
        {nullptr, "alpha", CL_INVALID_PROGRAM},
        {reinterpret_cast<cl_program>(context_), "alpha", CL_INVALID_PROGRAM},
        {p, nullptr, CL_INVALID_VALUE},
        {p, "gamma", CL_INVALID_KERNEL_NAME},
        {from_binary(vcl_test_container({{"alpha", kernel_binary({})}})), "alpha", CL_INVALID_PROGRAM_EXECUTABLE},
    };
    for (const Case &c : cases) {
        cl_int error = 1;
        EXPECT_EQ(clCreateKernel(c.program, c.name, &error), nullptr) << (c.name != nullptr ? c.name : "NULL");
        EXPECT_EQ(error, c.error) << (c.name != nullptr ? c.name : "NULL");
    }
    // The error pointer is optional, also when the creation fails.
    EXPECT_EQ(clCreateKernel(p, "gamma", nullptr), nullptr);
    // Failed creations leave the attached count as it was.
    EXPECT_EQ(vcl_program::from_handle(p)->attached_kernel_count.load(), 1);
    // A program with an attached kernel does not build again.
    EXPECT_EQ(clBuildProgram(p, 0, nullptr, nullptr, nullptr, nullptr), CL_INVALID_OPERATION);
}

TEST_F(VclKernelTest, KernelsKeepTheirProgram)
{
    cl_program p = program({"alpha"});
    cl_int error = 1;
    // Created directly and not through kernel(), because the test drops the last reference itself.
    cl_kernel k = clCreateKernel(p, "alpha", &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clRetainKernel(k), CL_SUCCESS);
    // One reference from the creation and one from the retain; the release that follows brings it
    // back to 1.
    EXPECT_EQ(info<cl_uint>(k, CL_KERNEL_REFERENCE_COUNT), 2u);
    EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
    EXPECT_EQ(clRetainKernel(nullptr), CL_INVALID_KERNEL);
    // A live program handed in as a kernel is recognised as the wrong kind of object and loses no
    // reference.
    EXPECT_EQ(clReleaseKernel(reinterpret_cast<cl_kernel>(p)), CL_INVALID_KERNEL);
    // The application lets go of the program; the kernel still holds it.
    vcl_program *object = vcl_program::from_handle(p);
    cl_uint count = 0;
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    // One reference is the application's, the other is held by the kernel.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(info<cl_program>(k, CL_KERNEL_PROGRAM), p);
    EXPECT_EQ(object->attached_kernel_count.load(), 1);
    EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
    // The last release of the kernel destroys it and takes it off the program's count; reading the
    // count afterwards is possible because the application's reference keeps the program.
    EXPECT_EQ(object->attached_kernel_count.load(), 0);
    // With the kernel gone the program builds again.
    EXPECT_EQ(clBuildProgram(p, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
}

TEST_F(VclKernelTest, EveryKernelOfAProgram)
{
    cl_program p = program({"alpha", "beta"});
    cl_uint count = 0;
    // With no array and no room the call only counts.
    EXPECT_EQ(clCreateKernelsInProgram(p, 0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    // Room for one of two: no kernels.
    cl_kernel one[1] = {};
    // Starts at a value that is neither 0 nor 2, so the 0 below must have been written by the
    // failing call.
    count = 9;
    EXPECT_EQ(clCreateKernelsInProgram(p, 1, one, &count), CL_INVALID_VALUE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(one[0], nullptr);
    // The refusal comes without any kernel attached, so nothing has to be released after it.
    EXPECT_EQ(vcl_program::from_handle(p)->attached_kernel_count.load(), 0);
    // An array with zero entries is an error, while a missing array with zero entries is the
    // counting call above.
    EXPECT_EQ(clCreateKernelsInProgram(p, 0, one, &count), CL_INVALID_VALUE);
    // One entry more than needed: extra room is fine, and the count tells how many entries are
    // filled.
    cl_kernel two[3] = {};
    EXPECT_EQ(clCreateKernelsInProgram(p, 3, two, &count), CL_SUCCESS);
    ASSERT_EQ(count, 2u);
    // Handed to the fixture before the names are compared, so the kernels are released however
    // those checks end.
    for (int i = 0; i < 2; i++)
        kernels_.push_back(two[i]);
    char name[16] = {};
    // Kernels come back in the order they have in the container, alpha before beta. The shorter
    // second name overwrites the first in the same array, with its terminator.
    EXPECT_EQ(clGetKernelInfo(two[0], CL_KERNEL_FUNCTION_NAME, sizeof name, name, nullptr), CL_SUCCESS);
    EXPECT_STREQ(name, "alpha");
    EXPECT_EQ(clGetKernelInfo(two[1], CL_KERNEL_FUNCTION_NAME, sizeof name, name, nullptr), CL_SUCCESS);
    EXPECT_STREQ(name, "beta");
    EXPECT_EQ(clCreateKernelsInProgram(nullptr, 3, two, &count), CL_INVALID_PROGRAM);
    cl_program unbuilt = from_binary(vcl_test_container({{"alpha", kernel_binary({})}}));
    EXPECT_EQ(clCreateKernelsInProgram(unbuilt, 0, nullptr, &count), CL_INVALID_PROGRAM_EXECUTABLE);
}

TEST_F(VclKernelTest, KernelInformation)
{
    cl_program p = program({"alpha"});
    cl_kernel k = kernel(p, "alpha");
    ASSERT_NE(k, nullptr);
    size_t size = 0;
    EXPECT_EQ(clGetKernelInfo(k, CL_KERNEL_FUNCTION_NAME, 0, nullptr, &size), CL_SUCCESS);
    // Five letters and the terminating zero.
    EXPECT_EQ(size, 6u);
    char small[3];
    // Three bytes cannot hold the name; the call refuses and does not cut the string short.
    EXPECT_EQ(clGetKernelInfo(k, CL_KERNEL_FUNCTION_NAME, sizeof small, small, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(info<cl_uint>(k, CL_KERNEL_NUM_ARGS), 1u);
    EXPECT_EQ(info<cl_context>(k, CL_KERNEL_CONTEXT), context_);
    EXPECT_EQ(clGetKernelInfo(k, CL_KERNEL_ATTRIBUTES, 0, nullptr, &size), CL_SUCCESS);
    // No attributes still means an empty string, whose terminator takes one byte.
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(clGetKernelInfo(k, CL_KERNEL_ATTRIBUTES + 1, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(clGetKernelInfo(nullptr, CL_KERNEL_NUM_ARGS, 0, nullptr, &size), CL_INVALID_KERNEL);
}

TEST_F(VclKernelTest, ArgumentInformation)
{
    cl_program p = program({"alpha", "beta"});
    clcc::kernel *compiled = nullptr;
    vcl_program *object = vcl_program::from_handle(p);
    // The compiled kernel inside the program of this device, reached behind the API so that
    // argument information can be attached to it by hand.
    ASSERT_EQ(object->program_of(vcl_device::from_handle(device_))->get_kernel("alpha", &compiled), 0u);
    // The argument metadata the front end would attach to the kernel.
    llvm::LLVMContext context;
    llvm::SMDiagnostic error;
    std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(R"(
define void @alpha(i32 addrspace(1)* %x) !kernel_arg_name !0 !kernel_arg_type !1 !kernel_arg_access_qual !2
    !kernel_arg_addr_space !3 !kernel_arg_type_qual !4 { ret void }
!0 = !{!"x"}
!1 = !{!"int*"}
!2 = !{!"read_write"}
!3 = !{i32 1}
!4 = !{!"const"}
)",
                                                                     error, context);
    ASSERT_NE(module, nullptr) << error.getMessage().str();
    // Only alpha receives the information. beta sits in the same program without it and serves as
    // the case where nothing is available.
    ASSERT_EQ(compiled->collect_arg_info(*module->getFunction("alpha")), 1u);
    cl_kernel with = kernel(p, "alpha");
    cl_kernel without = kernel(p, "beta");
    ASSERT_NE(with, nullptr);
    ASSERT_NE(without, nullptr);

    size_t size = 0;
    EXPECT_EQ(clGetKernelArgInfo(with, 0, CL_KERNEL_ARG_NAME, 0, nullptr, &size), CL_SUCCESS);
    // The name is "x", so one letter and its terminator.
    EXPECT_EQ(size, 2u);
    char text[8] = {};
    EXPECT_EQ(clGetKernelArgInfo(with, 0, CL_KERNEL_ARG_TYPE_NAME, sizeof text, text, nullptr), CL_SUCCESS);
    EXPECT_STREQ(text, "int*");
    cl_uint word = 0;
    EXPECT_EQ(clGetKernelArgInfo(with, 0, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof word, &word, nullptr), CL_SUCCESS);
    // Address space 1 in the metadata is reported as the global qualifier; the numbers are
    // translated, not passed through.
    EXPECT_EQ(word, static_cast<cl_uint>(CL_KERNEL_ARG_ADDRESS_GLOBAL));
    EXPECT_EQ(clGetKernelArgInfo(with, 0, CL_KERNEL_ARG_ACCESS_QUALIFIER, sizeof word, &word, nullptr), CL_SUCCESS);
    EXPECT_EQ(word, static_cast<cl_uint>(CL_KERNEL_ARG_ACCESS_READ_WRITE));
    cl_kernel_arg_type_qualifier qualifier = 0;
    EXPECT_EQ(clGetKernelArgInfo(with, 0, CL_KERNEL_ARG_TYPE_QUALIFIER, sizeof qualifier, &qualifier, &size),
              CL_SUCCESS);
    EXPECT_EQ(qualifier, static_cast<cl_kernel_arg_type_qualifier>(CL_KERNEL_ARG_TYPE_CONST));
    // This qualifier is a 64-bit field of flags, unlike the two before it, which fit a cl_uint.
    EXPECT_EQ(size, 8u);
    // One byte of room for a name that needs two.
    EXPECT_EQ(clGetKernelArgInfo(with, 0, CL_KERNEL_ARG_NAME, 1, text, nullptr), CL_INVALID_VALUE);
    // The kernel has one argument, so index 1 is the first that does not exist.
    EXPECT_EQ(clGetKernelArgInfo(with, 1, CL_KERNEL_ARG_NAME, 0, nullptr, &size), CL_INVALID_ARG_INDEX);
    EXPECT_EQ(clGetKernelArgInfo(with, 0, CL_KERNEL_ARG_NAME + 1, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(clGetKernelArgInfo(nullptr, 0, CL_KERNEL_ARG_NAME, 0, nullptr, &size), CL_INVALID_KERNEL);
    // Without the information, also when only the size is asked for.
    EXPECT_EQ(clGetKernelArgInfo(without, 0, CL_KERNEL_ARG_NAME, 0, nullptr, &size), CL_KERNEL_ARG_INFO_NOT_AVAILABLE);
    EXPECT_EQ(clGetKernelArgInfo(without, 0, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof word, &word, nullptr),
              CL_KERNEL_ARG_INFO_NOT_AVAILABLE);
}

TEST_F(VclKernelTest, WorkGroupInformation)
{
    BinaryOptions options;
    // The three options are read back by the queries below: a required size of 4, 2, 1, then the
    // private size and the local size.
    options.required_size = true;
    options.tls_size = 40;
    options.local_size = 200;
    cl_program p = program({"alpha"}, options);
    cl_kernel k = kernel(p, "alpha");
    ASSERT_NE(k, nullptr);
    const vcl_device_kernel *dk = vcl_kernel::from_handle(k)->device_kernels[0];
    size_t group = 0;
    // A null device is accepted as well, since the kernel was made for one device and there is no
    // doubt which is meant.
    for (cl_device_id device : {device_, static_cast<cl_device_id>(nullptr)}) {
        EXPECT_EQ(clGetKernelWorkGroupInfo(k, device, CL_KERNEL_WORK_GROUP_SIZE, sizeof group, &group, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(group, dk->max_work_group_size);
    }
    size_t required[3] = {};
    EXPECT_EQ(
        clGetKernelWorkGroupInfo(k, device_, CL_KERNEL_COMPILE_WORK_GROUP_SIZE, sizeof required, required, nullptr),
        CL_SUCCESS);
    EXPECT_EQ(required[0], 4u);
    EXPECT_EQ(required[1], 2u);
    EXPECT_EQ(required[2], 1u);
    cl_ulong local = 0, private_size = 0;
    EXPECT_EQ(clGetKernelWorkGroupInfo(k, device_, CL_KERNEL_LOCAL_MEM_SIZE, sizeof local, &local, nullptr),
              CL_SUCCESS);
    // The 200 bytes of the binary are reported rounded up, not as written.
    EXPECT_EQ(local, 256u);
    EXPECT_EQ(
        clGetKernelWorkGroupInfo(k, device_, CL_KERNEL_PRIVATE_MEM_SIZE, sizeof private_size, &private_size, nullptr),
        CL_SUCCESS);
    // 40 bytes of private memory are two and a half units of 16, rounded up to 3.
    EXPECT_EQ(private_size, 3u); // 16-byte units, unscaled
    size_t multiple = 0;
    EXPECT_EQ(clGetKernelWorkGroupInfo(k, device_, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, sizeof multiple,
                                       &multiple, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(multiple, 8u);
    EXPECT_EQ(clGetKernelWorkGroupInfo(k, device_, CL_KERNEL_PRIVATE_MEM_SIZE + 1, sizeof local, &local, nullptr),
              CL_INVALID_VALUE);
    // The context is a valid object but no device, so it is refused and not treated like null.
    EXPECT_EQ(clGetKernelWorkGroupInfo(k, reinterpret_cast<cl_device_id>(context_), CL_KERNEL_WORK_GROUP_SIZE,
                                       sizeof group, &group, nullptr),
              CL_INVALID_DEVICE);
    EXPECT_EQ(clGetKernelWorkGroupInfo(nullptr, device_, CL_KERNEL_WORK_GROUP_SIZE, sizeof group, &group, nullptr),
              CL_INVALID_KERNEL);
}

// Arguments of a kernel of an int `x`, a global float4 pointer `p`, a local
// pointer `l` and a constant pointer `c`.
class VclKernelArgTest : public VclKernelTest {
  protected:
    void SetUp() override
    {
        VclKernelTest::SetUp();
        // The kernel and the buffer need the context and the code heap of the fixture below; stop
        // here if either is missing.
        if (HasFatalFailure())
            return;
        BinaryOptions options;
        // Adds the three pointers to the int that kernel binaries have by default, which makes the
        // four arguments counted below.
        options.pointers = true;
        cl_program p = program({"args"}, options);
        k_ = kernel(p, "args");
        ASSERT_NE(k_, nullptr);
        object_ = vcl_kernel::from_handle(k_);
        ASSERT_EQ(object_->arg_count, 4u);
        cl_int error = 1;
        // Its 4096 bytes reappear later as the size of the constant argument.
        buffer_ = clCreateBuffer(context_, CL_MEM_READ_WRITE, 4096, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
    }
    void TearDown() override
    {
        // Still null when SetUp stopped before the buffer was made.
        if (buffer_ != nullptr) {
            EXPECT_EQ(clReleaseMemObject(buffer_), CL_SUCCESS);
        }
        VclKernelTest::TearDown();
    }
    // The head payload's bytes of argument `index`.
    const uint8_t *slot(uint32_t index)
    {
        vcl_device_kernel *dk = object_->device_kernels[0];
        vcl_dispatch_payload *head = vcl_payload_pool_head(&dk->pool);
        // Table entries are indexed like the kernel's arguments, and the entry's first offset
        // counts from the start of the payload's first block. Valid for arguments that have a
        // place in the payload.
        return head->first_block + head->shape->table->entries[index].offsets[0];
    }

    cl_kernel k_ = nullptr;
    vcl_kernel *object_ = nullptr;
    cl_mem buffer_ = nullptr;
};

TEST_F(VclKernelArgTest, KindRules)
{
    EXPECT_EQ(object_->args[0].kind, static_cast<int32_t>(VCL_ARG_VALUE));
    EXPECT_EQ(object_->args[1].kind, static_cast<int32_t>(VCL_ARG_GLOBAL));
    EXPECT_EQ(object_->args[2].kind, static_cast<int32_t>(VCL_ARG_LOCAL));
    EXPECT_EQ(object_->args[3].kind, static_cast<int32_t>(VCL_ARG_CONSTANT));
    // The global and the constant pointer count as resources. The local pointer does not, because
    // it names a size and not a buffer.
    EXPECT_EQ(object_->resource_arg_count, 2);
    cl_int other_error = 1;
    cl_context other = make(nullptr, &other_error, false);
    ASSERT_EQ(other_error, CL_SUCCESS);
    // A good buffer of another context, which separates CL_INVALID_CONTEXT from
    // CL_INVALID_MEM_OBJECT.
    cl_mem foreign = clCreateBuffer(other, CL_MEM_READ_WRITE, 64, nullptr, &other_error);
    ASSERT_EQ(other_error, CL_SUCCESS);
    const int32_t value = 0x1234;
    // A null handle behind a valid pointer. Setting it is equal to passing a null pointer: both
    // leave the argument without a buffer.
    const cl_mem none = nullptr;
    const cl_mem not_memory = reinterpret_cast<cl_mem>(context_);
    struct Case {
        cl_uint index;
        size_t size;
        const void *value;
        cl_int error;
    };
    // The rows run in order on one kernel, so the last success per argument is what the checks
    // after the loop find. A local argument takes a size and no value, and 4 GiB is beyond what it
    // can ask for. A buffer argument is 8 bytes, the size of the handle and not of the float4
    // behind it.
    const Case cases[] = {
        {0, 4, nullptr, CL_INVALID_ARG_VALUE},
        {0, 3, &value, CL_INVALID_ARG_SIZE},
        {0, 4, &value, CL_SUCCESS},
        {2, 16, &value, CL_INVALID_ARG_VALUE},
        {2, 0, nullptr, CL_INVALID_ARG_SIZE},
        {2, 0x100000000ull, nullptr, CL_OUT_OF_RESOURCES},
        {2, 100, nullptr, CL_SUCCESS},
        {1, 4, &buffer_, CL_INVALID_ARG_SIZE},
        {1, 8, &not_memory, CL_INVALID_MEM_OBJECT},
        {1, 8, &foreign, CL_INVALID_CONTEXT},
        {1, 8, nullptr, CL_SUCCESS},
        {1, 8, &none, CL_SUCCESS},
        {1, 8, &buffer_, CL_SUCCESS},
        {3, 8, &none, CL_SUCCESS},
        {3, 8, &buffer_, CL_SUCCESS},
        {4, 4, &value, CL_INVALID_ARG_INDEX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clSetKernelArg(k_, c.index, c.size, c.value), c.error) << c.index << " " << c.size;
    EXPECT_EQ(clSetKernelArg(nullptr, 0, 4, &value), CL_INVALID_KERNEL);
    EXPECT_EQ(clReleaseMemObject(foreign), CL_SUCCESS);

    // What the last successful settings left.
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(object_->args[i].is_set, 1u) << i;
    // The int is written straight into the payload at the time of the call.
    EXPECT_EQ(word32(slot(0)), 0x1234u);
    EXPECT_EQ(object_->args[1].object, vcl_mem_object::from_handle(buffer_));
    // Besides the memory object the argument keeps the object's allocation record as its storage.
    EXPECT_EQ(object_->args[1].storage, vcl_mem_object::from_handle(buffer_)->record);
    EXPECT_EQ(object_->args[3].object, vcl_mem_object::from_handle(buffer_));
    vcl_device_kernel *dk = object_->device_kernels[0];
    EXPECT_EQ(dk->total_local_memory, 128u + 128u); // 100 bytes after the 128 of a kernel with locals
    // The payload word of a local pointer is the offset of its memory: it starts behind the first
    // 128 bytes.
    EXPECT_EQ(word32(slot(2)), 128u);
    // A failing value leaves the argument as it was.
    const int32_t other_value = 7;
    // Half an int is refused before anything is written, so the 7 never reaches the payload.
    EXPECT_EQ(clSetKernelArg(k_, 0, 2, &other_value), CL_INVALID_ARG_SIZE);
    EXPECT_EQ(word32(slot(0)), 0x1234u);
    // NULL again clears the buffer.
    EXPECT_EQ(clSetKernelArg(k_, 1, 8, nullptr), CL_SUCCESS);
    // Object and storage are cleared together; otherwise a later binding could still find the old
    // buffer.
    EXPECT_EQ(object_->args[1].object, nullptr);
    EXPECT_EQ(object_->args[1].storage, nullptr);

    // A constant buffer beyond what the device allows is refused, with its
    // fields stored all the same.
    vcl_device *device = vcl_device::from_handle(device_);
    // Only the address matters to the test: it is a value that no real object or storage has.
    int marker = 0;
    // Goes below the entry point, where object, storage, offset and size are given freely. One
    // byte over the device's maximum is refused, exactly the maximum passes two calls further on.
    EXPECT_EQ(vcl_kernel_set_pointer_arg(object_, 3, &marker, &marker, 16, device->max_alloc_size() + 1),
              VCL_STATUS_OUT_OF_LOCAL_MEMORY);
    EXPECT_EQ(object_->args[3].storage, &marker);
    EXPECT_EQ(object_->args[3].offset, 16u);
    EXPECT_EQ(vcl_kernel_set_pointer_arg(object_, 3, &marker, &marker, 0, device->max_alloc_size()),
              VCL_STATUS_SUCCESS);
    // Argument 0 holds a plain int, so setting a pointer on it is refused.
    EXPECT_EQ(vcl_kernel_set_pointer_arg(object_, 0, &marker, &marker, 0, 4), 39u);
}

TEST_F(VclKernelArgTest, ClonesCarryTheArguments)
{
    const int32_t value = 0x7777;
    ASSERT_EQ(clSetKernelArg(k_, 0, 4, &value), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k_, 1, 8, &buffer_), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k_, 2, 300, nullptr), CL_SUCCESS);
    // 0x7777 is 30583, far outside the accepted -31 to 31, so the modifier is still unset when the
    // valid one follows.
    EXPECT_EQ(clSetKernelExecInfo(k_, 0x41E6, 4, &value), CL_INVALID_VALUE); // out of range
    const cl_int modifier = -3;
    ASSERT_EQ(clSetKernelExecInfo(k_, 0x41E6, 4, &modifier), CL_SUCCESS);
    cl_int error = 1;
    cl_kernel clone = clCloneKernel(k_, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_NE(clone, nullptr);
    // A clone is a kernel of its own with its own reference, so it needs its own release.
    kernels_.push_back(clone);
    ASSERT_NE(clone, k_);
    vcl_kernel *copy = vcl_kernel::from_handle(clone);
    ASSERT_EQ(copy->arg_count, object_->arg_count);
    // Set or not, each argument must agree with the original. Argument 3 was never set here, so
    // the unset state is compared too.
    for (uint32_t i = 0; i < copy->arg_count; i++) {
        EXPECT_EQ(copy->args[i].is_set, object_->args[i].is_set) << i;
        EXPECT_EQ(copy->args[i].object, object_->args[i].object) << i;
        EXPECT_EQ(copy->args[i].storage, object_->args[i].storage) << i;
    }
    EXPECT_EQ(copy->args[1].object, vcl_mem_object::from_handle(buffer_));
    EXPECT_EQ(copy->scheduling_modifier, -3);
    vcl_device_kernel *mine = copy->device_kernels[0];
    vcl_device_kernel *theirs = object_->device_kernels[0];
    ASSERT_NE(mine, theirs);
    EXPECT_EQ(mine->total_local_memory, theirs->total_local_memory);
    vcl_dispatch_payload *head = vcl_payload_pool_head(&mine->pool);
    // The clone has a payload of its own. Were the head shared, the next checks would pass without
    // any copying and the change below would show in both kernels.
    ASSERT_NE(head, vcl_payload_pool_head(&theirs->pool));
    EXPECT_EQ(word32(head->first_block + head->shape->table->entries[0].offsets[0]), 0x7777u);
    // The local offset has to match as well, which needs the same layout of local memory and not
    // only the same total.
    EXPECT_EQ(word32(head->first_block + head->shape->table->entries[2].offsets[0]), word32(slot(2)));
    // Later changes stay with their own kernel.
    const int32_t other = 5;
    ASSERT_EQ(clSetKernelArg(clone, 0, 4, &other), CL_SUCCESS);
    EXPECT_EQ(word32(slot(0)), 0x7777u);
    EXPECT_EQ(clCloneKernel(nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_KERNEL);
    // The clone attaches to the program like a kernel created by name, so the count is the
    // original plus the clone.
    EXPECT_EQ(vcl_program::from_handle(copy->program->handle())->attached_kernel_count.load(), 2);
}

TEST_F(VclKernelArgTest, SvmPointers)
{
    void *svm = clSVMAlloc(context_, CL_MEM_READ_WRITE, 1024, 0);
    ASSERT_NE(svm, nullptr);
    auto *bytes = static_cast<uint8_t *>(svm);
    EXPECT_EQ(clSetKernelArgSVMPointer(k_, 1, bytes + 64), CL_SUCCESS);
    // The pointer is split into its allocation and the distance from the allocation's start. There
    // is no memory object, which tells an SVM argument from a buffer argument.
    EXPECT_EQ(object_->args[1].offset, 64u);
    EXPECT_EQ(object_->args[1].object, nullptr);
    EXPECT_NE(object_->args[1].storage, nullptr);
    EXPECT_EQ(object_->args[1].is_set, 1u);
    struct Case {
        cl_uint index;
        const void *pointer;
        cl_int error;
    };
    int outside = 0;
    // A float4 pointer needs 16-byte alignment, so 64 bytes into the allocation is fine and 4 is
    // not. A stack address lies in no SVM allocation and is refused as well.
    const Case cases[] = {
        {1, bytes + 4, CL_INVALID_ARG_VALUE}, // misaligned for a float4 pointer
        {1, &outside, CL_INVALID_ARG_VALUE},  // in no allocation
        {0, bytes, CL_INVALID_ARG_VALUE},     // not a pointer argument
        {3, bytes + 16, CL_SUCCESS},          {9, bytes, CL_INVALID_ARG_INDEX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clSetKernelArgSVMPointer(k_, c.index, c.pointer), c.error) << c.index;
    // The refused pointers left the argument at the one set first.
    EXPECT_EQ(object_->args[1].offset, 64u);
    // Both lists are emptied so that a match below can only come from the next call.
    messages_.delivered.clear();
    messages_.held_back.clear();
    EXPECT_EQ(clSetKernelArgSVMPointer(k_, 1, nullptr), CL_SUCCESS);
    EXPECT_EQ(object_->args[1].storage, nullptr);
    const std::string info = "The arg_value used in a call to clSetKernelArgSVMPointer() is NULL. This may not be "
                             "portable to other implementations.";
    bool told = false;
    // The message may have been delivered or held back; the test accepts either, as long as it was
    // produced.
    for (const std::string &m : messages_.delivered)
        told = told || m.find(info) != std::string::npos;
    for (const std::string &m : messages_.held_back)
        told = told || m.find(info) != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_EQ(clSetKernelArgSVMPointer(nullptr, 1, nullptr), CL_INVALID_KERNEL);

    // Execution information: the allocations a kernel reaches through
    // pointers it is given, once each.
    void *pointers[3] = {bytes, bytes + 8, nullptr};
    EXPECT_EQ(clSetKernelExecInfo(k_, CL_KERNEL_EXEC_INFO_SVM_PTRS, sizeof pointers, pointers), CL_SUCCESS);
    EXPECT_EQ(object_->svm_allocations.count, 1u);
    // Seven bytes are not a whole number of pointers.
    EXPECT_EQ(clSetKernelExecInfo(k_, CL_KERNEL_EXEC_INFO_SVM_PTRS, 7, pointers), CL_INVALID_VALUE);
    clSVMFree(context_, svm);
}

TEST_F(VclKernelArgTest, ExecInfo)
{
    struct Case {
        cl_kernel_exec_info name;
        int32_t value;
        size_t size;
        cl_int error;
    };
    // The modifier takes -31 to 31 in exactly four bytes. The rows run in order: 31 and then -31
    // are accepted, and the refused ones after them must leave -31 in place. Asking for
    // fine-grained system SVM is refused, asking to go without it succeeds.
    const Case cases[] = {
        {0x41E6, 31, 4, CL_SUCCESS},
        {0x41E6, -31, 4, CL_SUCCESS},
        {0x41E6, 32, 4, CL_INVALID_VALUE},
        {0x41E6, -32, 4, CL_INVALID_VALUE},
        {0x41E6, 1, 8, CL_INVALID_VALUE},
        {0x41E5, 0, 4, CL_INVALID_VALUE},
        {CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, CL_TRUE, 4, CL_INVALID_OPERATION},
        {CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, CL_FALSE, 4, CL_SUCCESS},
        {CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, CL_FALSE, 2, CL_INVALID_VALUE},
        {0x1234, 0, 4, CL_INVALID_VALUE},
        {0x41E6, 3, 0, CL_INVALID_VALUE},
    };
    for (const Case &c : cases) {
        // Eight bytes wide so that the row with size 8 stays within the variable; on a
        // little-endian machine the low four bytes hold the same number.
        int64_t value = c.value;
        EXPECT_EQ(clSetKernelExecInfo(k_, c.name, c.size, &value), c.error) << std::hex << c.name << " " << c.value;
    }
    // The last value that was accepted stays.
    EXPECT_EQ(object_->scheduling_modifier, -31);
    EXPECT_EQ(clSetKernelExecInfo(k_, 0x41E6, 4, nullptr), CL_INVALID_VALUE);
    // Any non-null pointer serves as the value, because the kernel handle is rejected.
    EXPECT_EQ(clSetKernelExecInfo(nullptr, 0x41E6, 4, &object_), CL_INVALID_KERNEL);
    EXPECT_EQ(vcl_kernel_uses_protected_memory(object_), 0u);
}

} // namespace

namespace {

TEST_F(VclKernelTest, SubGroupInformation)
{
    cl_program p = program({"alpha"});
    cl_kernel k = kernel(p, "alpha");
    ASSERT_NE(k, nullptr);
    vcl_kernel *object = vcl_kernel::from_handle(k);
    vcl_device *device = vcl_device::from_handle(device_);
    // Depends on the compiled program as well as on the device, so the expectations below are
    // worked out from it and not written as fixed numbers.
    const size_t s = device->sub_group_size(object->program->program_of(device));
    ASSERT_TRUE(s == 4 || s == 8 || s == 16) << s;
    // The GPU of the tests reports no work-group limit: give the kernel one
    // that is no multiple of the sub-group size.
    object->device_kernels[0]->max_work_group_size = 100;
    const size_t most = 100;
    // Rounds up, since a partly filled sub-group still counts: 100 work-items in sub-groups of 8
    // make 12 full ones and one of 4, so 13.
    auto ceil_div = [](size_t a, size_t b) { return a / b + (a % b != 0 ? 1 : 0); };

    // The product is never a multiple of the sub-group size. With 8 it is 9 * 3 = 27 work-items,
    // which need 4 sub-groups.
    const size_t local2[2] = {s + 1, 3};
    const size_t one = 1;
    // One more than the full sub-groups that fit. With 8 that is 100 / 8 + 1 = 13, needing 104
    // work-items where 100 are allowed.
    const size_t too_many = most / s + 1;
    struct Case {
        cl_kernel_sub_group_info name;
        size_t input_size;
        const void *input;
        cl_int error;
        size_t expected;
    };
    // The input of a count for a range is an array of size_t, so 12 bytes, 0 bytes or no array are
    // refused, while 8 and 16 bytes mean one and two dimensions. No required number of sub-groups
    // is reported as 0 and not as an error.
    const Case cases[] = {
        {CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE, 0, nullptr, CL_SUCCESS, s},
        {CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE, sizeof local2, local2, CL_SUCCESS, ceil_div((s + 1) * 3, s)},
        {CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE, sizeof one, &one, CL_SUCCESS, 1},
        {CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE, 12, local2, CL_INVALID_VALUE, 0},
        {CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE, 0, local2, CL_INVALID_VALUE, 0},
        {CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE, 8, nullptr, CL_INVALID_VALUE, 0},
        {CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT, 4, &one, CL_INVALID_VALUE, 0},
        {CL_KERNEL_MAX_NUM_SUB_GROUPS, 0, nullptr, CL_SUCCESS, ceil_div(most, s)},
        {CL_KERNEL_COMPILE_NUM_SUB_GROUPS, 0, nullptr, CL_SUCCESS, 0},
        {0x2035, 0, nullptr, CL_INVALID_VALUE, 0},
    };
    for (const Case &c : cases) {
        size_t value = 12345, size = 0;
        EXPECT_EQ(clGetKernelSubGroupInfo(k, nullptr, c.name, c.input_size, c.input, sizeof value, &value, &size),
                  c.error)
            << std::hex << c.name;
        // After a refusal neither the value nor the size is looked at.
        if (c.error == CL_SUCCESS) {
            EXPECT_EQ(value, c.expected) << std::hex << c.name;
            EXPECT_EQ(size, sizeof(size_t)) << std::hex << c.name;
        }
    }
    // With no room given only the size is reported.
    size_t size = 0;
    EXPECT_EQ(clGetKernelSubGroupInfo(k, device_, CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE, sizeof local2, local2, 0,
                                      nullptr, &size),
              CL_SUCCESS);
    // The result is one size_t, whatever the number of dimensions in the input.
    EXPECT_EQ(size, 8u);

    // A local size for a sub-group count: as many dimensions as the
    // application's array holds, the first the size and the others 1, and
    // the size of what was written (a single size_t gives 8, not 24).
    const size_t two = 2;
    struct LocalCase {
        size_t room;
        cl_int error;
        size_t written;
    };
    const LocalCase local_cases[] = {
        {sizeof(size_t), CL_SUCCESS, 8},           {2 * sizeof(size_t), CL_SUCCESS, 16},
        {3 * sizeof(size_t), CL_SUCCESS, 24},      {4 * sizeof(size_t), CL_SUCCESS, 24},
        {sizeof(size_t) - 1, CL_INVALID_VALUE, 0},
    };
    for (const LocalCase &c : local_cases) {
        SCOPED_TRACE(c.room);
        // The 7s make each write visible, also one beyond the three dimensions a local size can
        // have.
        size_t out[4] = {7, 7, 7, 7};
        size = 99;
        EXPECT_EQ(clGetKernelSubGroupInfo(k, device_, CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT, sizeof two, &two,
                                          c.room, out, &size),
                  c.error);
        if (c.error != CL_SUCCESS) {
            // Room for less than one size_t: the call fails and leaves the array alone.
            EXPECT_EQ(out[0], 7u);
            continue;
        }
        EXPECT_EQ(size, c.written);
        // Two full sub-groups in the first dimension, for instance 16 work-items with a sub-group
        // size of 8.
        EXPECT_EQ(out[0], 2 * s);
        // With room for two, element 1 must be 1 and elements 2 and 3 must keep their 7. With room
        // for four, element 3 keeps its 7 because only three are written.
        for (size_t d = 1; d < 4; d++)
            EXPECT_EQ(out[d], d < c.written / sizeof(size_t) ? 1u : 7u) << d;
    }
    size_t sizes[3] = {7, 7, 7};
    // More sub-groups than a work-group holds: zeros.
    EXPECT_EQ(clGetKernelSubGroupInfo(k, device_, CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT, sizeof too_many, &too_many,
                                      sizeof sizes, sizes, nullptr),
              CL_SUCCESS);
    // The call succeeds all the same: a count that cannot be reached is an answer of zeros, not an
    // error.
    EXPECT_EQ(sizes[0], 0u);
    EXPECT_EQ(sizes[1], 0u);
    EXPECT_EQ(sizes[2], 0u);
    EXPECT_EQ(clGetKernelSubGroupInfo(k, device_, CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT, sizeof two, &two, 0,
                                      nullptr, &size),
              CL_SUCCESS);
    // Without an array the size is that of all three dimensions, unlike the calls above, which
    // report what they wrote.
    EXPECT_EQ(size, 24u);

    // The checks before the query, and the extension's name of it.
    size_t value = 0;
    EXPECT_EQ(clGetKernelSubGroupInfo(nullptr, device_, CL_KERNEL_MAX_NUM_SUB_GROUPS, 0, nullptr, sizeof value, &value,
                                      nullptr),
              CL_INVALID_KERNEL);
    EXPECT_EQ(clGetKernelSubGroupInfo(k, reinterpret_cast<cl_device_id>(context_), CL_KERNEL_MAX_NUM_SUB_GROUPS, 0,
                                      nullptr, sizeof value, &value, nullptr),
              CL_INVALID_DEVICE);
    // Four bytes are too few for a size_t, and the value is not cut to fit.
    EXPECT_EQ(
        clGetKernelSubGroupInfo(k, device_, CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE, 0, nullptr, 4, &value, nullptr),
        CL_INVALID_VALUE);
    // Extension functions are looked up by name at run time. The pointer must give the same result
    // and make the same kernel check as the core entry point.
    auto khr =
        reinterpret_cast<clGetKernelSubGroupInfoKHR_fn>(clGetExtensionFunctionAddress("clGetKernelSubGroupInfoKHR"));
    ASSERT_NE(khr, nullptr);
    value = 0;
    EXPECT_EQ(khr(k, device_, CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE_KHR, 0, nullptr, sizeof value, &value, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(value, s);
    EXPECT_EQ(
        khr(nullptr, device_, CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE_KHR, 0, nullptr, sizeof value, &value, nullptr),
        CL_INVALID_KERNEL);
}

TEST_F(VclKernelArgTest, ConstantSizeReachesTheDeviceKernel)
{
    vcl_device_kernel *dk = object_->device_kernels[0];
    // Reads the size from the device kernel anew at each call. The cast is meant for pointer
    // arguments, whose storage there is a vcl_arg_range_storage.
    auto constant_size = [dk]() { return static_cast<const vcl_arg_range_storage *>(dk->args[3].storage)->second; };
    ASSERT_EQ(clSetKernelArg(k_, 3, 8, &buffer_), CL_SUCCESS);
    EXPECT_EQ(constant_size(), vcl_mem_object::from_handle(buffer_)->size);
    // Over the device's limit the size stays what it was.
    vcl_device *device = vcl_device::from_handle(device_);
    int marker = 0;
    // The kernel object takes over the fields even when it refuses, but the device kernel must
    // not: its size stays at the 4096 of the buffer.
    EXPECT_EQ(vcl_kernel_set_pointer_arg(object_, 3, &marker, &marker, 0, device->max_alloc_size() + 1),
              VCL_STATUS_OUT_OF_LOCAL_MEMORY);
    EXPECT_EQ(constant_size(), 4096u);
    const cl_mem none = nullptr;
    ASSERT_EQ(clSetKernelArg(k_, 3, 8, &none), CL_SUCCESS);
    // Clearing the buffer also clears the size, so no old range is left behind a null pointer.
    EXPECT_EQ(constant_size(), 0u);
    // A global buffer has no constant size.
    ASSERT_EQ(clSetKernelArg(k_, 1, 8, &buffer_), CL_SUCCESS);
    // Argument 1 is a global pointer; the call must leave it alone instead of storing 99.
    dk->set_arg_constant_size(1, 99);
    EXPECT_NE(static_cast<const vcl_arg_range_storage *>(dk->args[1].storage)->second, 99u);
}

TEST_F(VclKernelArgTest, UncheckedSetting)
{
    const int32_t value = 0x4321;
    // Skips the checks of clSetKernelArg but stores the value and marks the argument as set in the
    // same way.
    EXPECT_EQ(vcl_kernel_set_arg_unchecked(object_, 0, 4, &value), VCL_STATUS_SUCCESS);
    EXPECT_EQ(word32(slot(0)), 0x4321u);
    EXPECT_EQ(object_->args[0].is_set, 1u);
    EXPECT_EQ(vcl_kernel_set_arg_unchecked(object_, 2, 64, nullptr), VCL_STATUS_SUCCESS);
    vcl_device_kernel *dk = object_->device_kernels[0];
    // The 64 bytes take up a block of 128, behind the 128 that a kernel with locals begins with.
    EXPECT_EQ(dk->total_local_memory, 128u + 128u);
    // Without the entry check the size reaches the layout, which refuses
    // what passes 4 GiB and keeps the layout.
    EXPECT_EQ(vcl_kernel_set_arg_unchecked(object_, 2, 0xFFFFFFF0ull, nullptr), VCL_STATUS_OUT_OF_LOCAL_MEMORY);
    // 0xFFFFFFF0 alone is still below 4 GiB; with the 128 bytes before it the total is 4294967408,
    // past 4294967296. The refused layout must not replace the old one.
    EXPECT_EQ(dk->total_local_memory, 128u + 128u);
    EXPECT_EQ(vcl_kernel_set_arg_unchecked(object_, 1, 8, &buffer_), VCL_STATUS_SUCCESS);
    EXPECT_EQ(object_->args[1].object, vcl_mem_object::from_handle(buffer_));
}

TEST_F(VclKernelArgTest, ResourceLimits)
{
    vcl_device *device = vcl_device::from_handle(device_);
    vcl_device_kernel *dk = object_->device_kernels[0];
    // Supplies distinct addresses as keys for the sets. Each count in the table, one over the
    // limit included, must not exceed 200.
    static char objects[200];
    struct Case {
        uint32_t constant_samplers;
        uint32_t samplers;
        uint32_t read;
        uint32_t write;
        uint32_t read_write;
        uint32_t expected;
    };
    // The second row puts all four kinds at their limits at once, which is allowed. Later rows go
    // one over in a single kind. Samplers declared in the kernel share the limit with those passed
    // as arguments: 1 plus the maximum is too many, the maximum alone is not.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},
        {0, device->max_samplers, device->max_read_image_args, device->max_write_image_args,
         device->max_read_write_image_args, 0},
        {0, device->max_samplers + 1, 0, 0, 0, 1},
        {1, device->max_samplers, 0, 0, 0, 1},
        {device->max_samplers, 0, 0, 0, 0, 0},
        {0, 0, device->max_read_image_args + 1, 0, 0, 1},
        {0, 0, 0, device->max_write_image_args + 1, 0, 1},
        {0, 0, 0, 0, device->max_read_write_image_args + 1, 1},
    };
    for (const Case &c : cases) {
        // The order of the sets has to match that of the counts two lines on, since one index
        // walks both.
        cutils_ptrdict *sets[4] = {&object_->sampler_set, &object_->read_image_set, &object_->write_image_set,
                                   &object_->read_write_image_set};
        const uint32_t counts[4] = {c.samplers, c.read, c.write, c.read_write};
        for (int i = 0; i < 4; i++) {
            cutils_ptrdict_clear(sets[i]);
            // Each distinct object once, the first of them held by two
            // arguments: the limit counts objects, not arguments.
            for (uint32_t n = 0; n < counts[i]; n++)
                ASSERT_EQ(cutils_ptrdict_insert(sets[i], reinterpret_cast<uintptr_t>(&objects[n]),
                                                reinterpret_cast<void *>(uintptr_t{n == 0 ? 2u : 1u})),
                          0u);
        }
        dk->constant_sampler_count = c.constant_samplers;
        EXPECT_EQ(vcl_kernel_check_resource_limits(object_, dk, device), c.expected)
            << c.constant_samplers << " " << c.samplers << " " << c.read << " " << c.write << " " << c.read_write;
    }
    // The made-up keys must not stay in the kernel's sets, as no sampler or image stands behind
    // them.
    dk->constant_sampler_count = 0;
    for (cutils_ptrdict *set :
         {&object_->sampler_set, &object_->read_image_set, &object_->write_image_set, &object_->read_write_image_set})
        cutils_ptrdict_clear(set);
}

// The sampler descriptors a device kernel hands its payload, by entry.
struct RecordedSamplers {
    // An entry exists only after a write, so an empty map proves that a refused setting never
    // reached the payload.
    std::map<uint32_t, std::vector<uint8_t>> samplers;
};

// Copies the descriptor, so later changes to the source do not show. A second write to the same
// entry replaces the first, which lets the test see the latest sampler.
void record_sampler(void *target, uint32_t entry, const uint8_t *descriptor)
{
    static_cast<RecordedSamplers *>(target)->samplers[entry].assign(descriptor,
                                                                    descriptor + VCL_SAMPLER_DESCRIPTOR_SIZE);
}

// Takes the place of the value callback, whose writes are of no interest in the sampler test.
void ignore_value(void *, uint32_t, const void *, uint32_t) {}

TEST_F(VclKernelArgTest, SamplerArguments)
{
    // Argument 0 taken as a sampler argument, its payload writes recorded.
    vcl_device_kernel *dk = object_->device_kernels[0];
    ASSERT_NE(dk, nullptr);
    // The kernel object and the device kernel each keep a kind of their own, and both must say
    // sampler: one decides how the value is checked, the other how it is passed on.
    object_->args[0].kind = VCL_ARG_SAMPLER;
    dk->args[0].kind = VCL_ARG_SAMPLER;
    // The payload's own operations, put back at the end because `ops` and `recorded` are locals of
    // this test.
    const vcl_payload_target_ops *kept_ops = dk->payload_ops;
    void *kept_target = dk->payload_target;
    const vcl_payload_target_ops ops = {ignore_value, record_sampler, nullptr};
    RecordedSamplers recorded;
    dk->payload_ops = &ops;
    dk->payload_target = &recorded;

    cl_int error = 1;
    cl_sampler linear = clCreateSampler(context_, CL_TRUE, CL_ADDRESS_REPEAT, CL_FILTER_LINEAR, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_sampler nearest = clCreateSampler(context_, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_context other = make(nullptr, &error, false);
    ASSERT_EQ(error, CL_SUCCESS);
    // A valid sampler of another context, for CL_INVALID_CONTEXT; the cast context after it is no
    // sampler at all.
    cl_sampler foreign = clCreateSampler(other, CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const cl_sampler not_sampler = reinterpret_cast<cl_sampler>(context_);

    EXPECT_EQ(clSetKernelArg(k_, 0, sizeof linear, nullptr), CL_INVALID_ARG_VALUE);
    EXPECT_EQ(clSetKernelArg(k_, 0, 4, &linear), CL_INVALID_ARG_SIZE);
    EXPECT_EQ(clSetKernelArg(k_, 0, sizeof not_sampler, &not_sampler), CL_INVALID_SAMPLER);
    EXPECT_EQ(clSetKernelArg(k_, 0, sizeof foreign, &foreign), CL_INVALID_CONTEXT);
    // None of the four refusals may write to the payload or mark the argument as set.
    EXPECT_TRUE(recorded.samplers.empty());
    EXPECT_EQ(object_->args[0].is_set, 0u);

    const vcl_sampler *l = vcl_sampler::from_handle(linear);
    const vcl_sampler *n = vcl_sampler::from_handle(nearest);
    ASSERT_EQ(clSetKernelArg(k_, 0, sizeof linear, &linear), CL_SUCCESS);
    EXPECT_EQ(object_->args[0].sampler, l);
    EXPECT_EQ(object_->args[0].is_set, 1u);
    ASSERT_EQ(recorded.samplers.count(0), 1u);
    // The payload gets the descriptor made for this device, not the handle.
    EXPECT_EQ(recorded.samplers[0], std::vector<uint8_t>(l->states[0]->descriptor, l->states[0]->descriptor + 32));
    EXPECT_EQ(memcmp(dk->args[0].sampler, l->states[0]->descriptor, VCL_SAMPLER_DESCRIPTOR_SIZE), 0);
    // The set is keyed by the address of the sampler object, with the number of arguments using it
    // as the value.
    EXPECT_TRUE(cutils_ptrdict_contains(&object_->sampler_set, reinterpret_cast<uintptr_t>(l)));

    // Another sampler takes the count of the first.
    ASSERT_EQ(clSetKernelArg(k_, 0, sizeof nearest, &nearest), CL_SUCCESS);
    EXPECT_EQ(recorded.samplers[0], std::vector<uint8_t>(n->states[0]->descriptor, n->states[0]->descriptor + 32));
    // Guards the check before it: if both samplers had equal descriptors, it would prove nothing.
    EXPECT_NE(recorded.samplers[0], std::vector<uint8_t>(l->states[0]->descriptor, l->states[0]->descriptor + 32));
    void *count = nullptr;
    // The first sampler's count fell to zero, so it has left the set. Otherwise replaced samplers
    // would still count towards the device's limit.
    EXPECT_FALSE(cutils_ptrdict_contains(&object_->sampler_set, reinterpret_cast<uintptr_t>(l)));
    ASSERT_EQ(cutils_ptrdict_get(&object_->sampler_set, reinterpret_cast<uintptr_t>(n), &count), 0u);
    // The count is kept in the pointer itself; it must be 1 after one argument took the sampler.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(count), 1u);

    dk->payload_ops = kept_ops;
    dk->payload_target = kept_target;
    // Turns the argument back into a plain int with no sampler before the samplers are released,
    // so the kernel keeps no pointer to them.
    cutils_ptrdict_clear(&object_->sampler_set);
    object_->args[0].sampler = nullptr;
    object_->args[0].kind = VCL_ARG_VALUE;
    dk->args[0].kind = VCL_ARG_VALUE;
    EXPECT_EQ(clReleaseSampler(linear), CL_SUCCESS);
    EXPECT_EQ(clReleaseSampler(nearest), CL_SUCCESS);
    EXPECT_EQ(clReleaseSampler(foreign), CL_SUCCESS);
}

} // namespace

namespace {

// Every 64-bit value the device kernel hands its payload, by entry.
struct RecordedWrites {
    // Only count() tells a missing entry from a zero: operator[] gives 0 for both and adds the
    // entry, so checks for absence have to come before reading.
    std::map<uint32_t, uint64_t> values;
};

// Shorter values are extended with zeros and longer ones cut to eight bytes, so that addresses
// compare as plain integers.
void record_value(void *target, uint32_t entry, const void *bytes, uint32_t size)
{
    uint64_t v = 0;
    memcpy(&v, bytes, size < sizeof v ? size : sizeof v);
    static_cast<RecordedWrites *>(target)->values[entry] = v;
}

// Has no callback for samplers, so it suits only kernels without sampler arguments, like the one
// of this fixture.
const vcl_payload_target_ops recording_ops = {record_value, nullptr, nullptr};

TEST_F(VclKernelArgTest, BindingTheResourcesOfADispatch)
{
    vcl_context *context = vcl_context::from_handle(context_);
    vcl_device *device = vcl_device::from_handle(device_);
    vcl_device_kernel *dk = object_->device_kernels[0];
    const int32_t value = 3;
    // The arguments are set while the original payload operations are still in place, so the
    // recorder sees only what the binding writes.
    ASSERT_EQ(clSetKernelArg(k_, 0, 4, &value), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k_, 1, 8, &buffer_), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k_, 2, 32, nullptr), CL_SUCCESS);
    // The constant argument: a sub-buffer 256 bytes into the buffer.
    cl_buffer_region region = {256, 512};
    cl_int error = 1;
    cl_mem sub = clCreateSubBuffer(buffer_, CL_MEM_READ_ONLY, CL_BUFFER_CREATE_TYPE_REGION, &region, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k_, 3, 8, &sub), CL_SUCCESS);

    uint32_t status = 1;
    // An internal object without a handle, released with vcl_object_release at the end.
    vcl_mem_object *counter = vcl_mem_object_create_internal(context, 4, &status);
    ASSERT_EQ(status, VCL_STATUS_SUCCESS);
    // Zeroed, so anything the test does not fill in, such as the counter later on, counts as
    // absent.
    vcl_command command = {};
    command.enqueue_counter = counter;
    RecordedWrites writes;
    const vcl_payload_target_ops *saved_ops = dk->payload_ops;
    void *saved_target = dk->payload_target;
    dk->payload_ops = &recording_ops;
    dk->payload_target = &writes;
    // Binds only what needs an address: buffers, SVM and the symbols of the dispatch.
    EXPECT_EQ(vcl_kernel_bind_resources(object_, device, &command), VCL_STATUS_SUCCESS);

    vcl_mem_backing *storage = vcl_mem_object_get_storage(vcl_mem_object::from_handle(buffer_), device);
    ASSERT_NE(storage, nullptr);
    const uint32_t n = object_->arg_count;
    EXPECT_EQ(writes.values.count(0), 0u); // values and local memory are not bound again
    EXPECT_EQ(writes.values.count(2), 0u);
    EXPECT_EQ(writes.values[1], storage->gpu_address());
    // A sub-buffer is bound in the storage of its root, at its origin there.
    EXPECT_EQ(writes.values[3], storage->gpu_address() + 256);
    // The size runs from the origin to the end of the root's storage; it is not the 512 bytes of
    // the region.
    EXPECT_EQ(static_cast<const vcl_arg_range_storage *>(dk->args[3].storage)->second, storage->content_size() - 256);
    vcl_device_context_data *data = context->device_data[0];
    // The symbols follow the arguments in the table. With four arguments, symbol number s is
    // recorded under 4 + s.
    EXPECT_EQ(writes.values[n + VCL_SYMBOL_EVENT_BUFFER], data->buffer_backing->gpu_address());
    EXPECT_EQ(writes.values[n + VCL_SYMBOL_DSE_COMMIT_PTR], vcl_mem_object_get_storage(counter, device)->gpu_address());
    // The address of the command itself is passed, which ties the payload to the command that owns
    // it.
    EXPECT_EQ(writes.values[n + VCL_SYMBOL_OWNER_PAYLOAD], reinterpret_cast<uintptr_t>(&command));
    // No printf and no default on-device queue: nothing for them.
    EXPECT_EQ(writes.values.count(n + VCL_SYMBOL_PRINTF_BUFFER), 0u);
    EXPECT_EQ(writes.values.count(n + VCL_SYMBOL_DEFAULT_CMD_QUEUE), 0u);

    // Imported host memory starts inside its first page: the offset there
    // is added.
    vcl_mem_object *whole = vcl_mem_object::from_handle(buffer_);
    // Only the part below 4096 counts: 0x7000123 adds 0x123. It is set on the root alone and must
    // still move the sub-buffer's address, which becomes the root's plus 256 plus 0x123.
    whole->host_page_offset = 0x7000123;
    writes.values.clear();
    EXPECT_EQ(vcl_kernel_bind_resources(object_, device, &command), VCL_STATUS_SUCCESS);
    EXPECT_EQ(writes.values[1], storage->gpu_address() + 0x123);
    EXPECT_EQ(writes.values[3], storage->gpu_address() + 256 + 0x123);
    // The buffer is no import, so the offset is taken away before the next binding.
    whole->host_page_offset = 0;
    // Memory shared with an EGL image is bound as no buffer; no storage
    // stops the binding.
    int source = 0;
    vcl_mem_object *sub_object = vcl_mem_object::from_handle(sub);
    // Set on the sub-buffer only. Any non-null pointer marks the memory as shared.
    sub_object->interop_source = &source;
    writes.values.clear();
    command.enqueue_counter = nullptr;
    EXPECT_EQ(vcl_kernel_bind_resources(object_, device, &command), VCL_STATUS_SUCCESS);
    EXPECT_EQ(writes.values[3], 0u);
    // A command without a counter gets no write for it at all.
    EXPECT_EQ(writes.values.count(n + VCL_SYMBOL_DSE_COMMIT_PTR), 0u);
    sub_object->interop_source = nullptr;
    // Taken out to act as a failed allocation and put back at once, since the context's data still
    // owns the backing.
    vcl_mem_backing *events = data->buffer_backing;
    data->buffer_backing = nullptr;
    EXPECT_EQ(vcl_kernel_bind_resources(object_, device, &command), VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE);
    data->buffer_backing = events;

    // An SVM argument binds its allocation at the pointer's offset; a NULL
    // buffer binds nothing.
    void *svm = clSVMAlloc(context_, CL_MEM_READ_WRITE, 1024, 0);
    ASSERT_NE(svm, nullptr);
    ASSERT_EQ(clSetKernelArgSVMPointer(k_, 1, static_cast<uint8_t *>(svm) + 64), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k_, 3, 8, nullptr), CL_SUCCESS);
    writes.values.clear();
    EXPECT_EQ(vcl_kernel_bind_resources(object_, device, &command), VCL_STATUS_SUCCESS);
    vcl_mem_alloc_record *record = nullptr;
    uint64_t offset = 0;
    // Looked up independently of the kernel, from the base address, to learn the backing whose
    // address argument 1 must have received.
    ASSERT_TRUE(vcl_svm_find_allocation(&context->svm, svm, &record, &offset));
    EXPECT_EQ(writes.values[1], record->backing->gpu_address() + 64);
    EXPECT_EQ(writes.values[3], 0u);

    // Goes back while `writes` still exists; after the test the kernel is released with its own
    // operations.
    dk->payload_ops = saved_ops;
    dk->payload_target = saved_target;
    clSVMFree(context_, svm);
    vcl_object_release(counter);
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
}

} // namespace

namespace {

TEST_F(VclKernelTest, DeviceEnqueueKernelCache)
{
    cl_program p = program({"alpha", "beta"});
    // A second program with a kernel of the same name, so that a lookup by name alone would find
    // the wrong one.
    cl_program q = program({"alpha"});
    vcl_program *pp = vcl_program::from_handle(p);
    vcl_program *qp = vcl_program::from_handle(q);
    cl_int error = 1;
    // Not registered with the fixture, because its release in the middle of the test is what
    // clears the cache entry.
    cl_kernel alpha = clCreateKernel(p, "alpha", &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_kernel beta = kernel(p, "beta");
    cl_kernel other = kernel(q, "alpha");
    ASSERT_NE(beta, nullptr);
    ASSERT_NE(other, nullptr);
    vcl_kernel *a = vcl_kernel::from_handle(alpha);
    vcl_device_enqueue_cache_add(pp, a, "alpha");
    vcl_device_enqueue_cache_add(pp, vcl_kernel::from_handle(beta), "beta");
    vcl_device_enqueue_cache_add(qp, vcl_kernel::from_handle(other), "alpha");

    // Found by program and name, with a reference for the finder.
    struct Case {
        vcl_program *program;
        const char *name;
        cl_kernel expected;
    };
    // The last two rows are misses: a name known only to the other program, and a prefix, since
    // the whole name has to match.
    const Case cases[] = {
        {pp, "alpha", alpha}, {pp, "beta", beta}, {qp, "alpha", other}, {qp, "beta", nullptr}, {pp, "alph", nullptr},
    };
    for (const Case &c : cases) {
        vcl_kernel *found = vcl_device_enqueue_cache_find(c.program, c.name);
        EXPECT_EQ(found != nullptr ? found->handle() : nullptr, c.expected) << c.name;
        if (found != nullptr) {
            // One reference is the creator's and one was taken for the finder. The cache itself
            // holds none, which is why it must drop an entry when its kernel is destroyed.
            EXPECT_EQ(found->refcount.load(), 2);
            vcl_object_release(found);
        }
    }
    // A kernel's destruction clears its entry.
    EXPECT_EQ(clReleaseKernel(alpha), CL_SUCCESS);
    EXPECT_EQ(vcl_device_enqueue_cache_find(pp, "alpha"), nullptr);
    // A kernel whose last reference is going is not handed out again.
    vcl_kernel *b = vcl_kernel::from_handle(beta);
    // Imitates a kernel in the middle of its destruction, with no references left but its entry
    // still present. The real count is put back right after the lookup.
    const int32_t held = b->refcount.exchange(0);
    EXPECT_EQ(vcl_device_enqueue_cache_find(pp, "beta"), nullptr);
    b->refcount.store(held);
    // The destroyed kernel's entry is free again: with beta and the other
    // program's kernel, fourteen more fit.
    for (int i = 0; i < 14; i++)
        vcl_device_enqueue_cache_add(pp, b, ("fill" + std::to_string(i)).c_str());
    vcl_kernel *last = vcl_device_enqueue_cache_find(pp, "fill13");
    EXPECT_EQ(last, b);
    if (last != nullptr)
        vcl_object_release(last);
    // The program's entries go with it.
    vcl_device_enqueue_cache_remove_program(pp);
    EXPECT_EQ(vcl_device_enqueue_cache_find(pp, "beta"), nullptr);
    vcl_kernel *found = vcl_device_enqueue_cache_find(qp, "alpha");
    EXPECT_NE(found, nullptr);
    if (found != nullptr)
        vcl_object_release(found);

    // Sixteen entries: a full cache records no more, a freed entry is
    // taken again.
    std::vector<std::string> names;
    for (uint32_t i = 0; i < VCL_DEVICE_ENQUEUE_CACHE_ENTRIES; i++)
        names.push_back("k" + std::to_string(i));
    // Starts at 1 because the other program's kernel still has an entry: 15 additions fill the
    // cache of 16.
    for (uint32_t i = 1; i < VCL_DEVICE_ENQUEUE_CACHE_ENTRIES; i++)
        vcl_device_enqueue_cache_add(pp, b, names[i].c_str());
    // An addition to a full cache is dropped without a report, and no older entry makes way for
    // it.
    vcl_device_enqueue_cache_add(pp, b, "late");
    EXPECT_EQ(vcl_device_enqueue_cache_find(pp, "late"), nullptr);
    found = vcl_device_enqueue_cache_find(pp, names[15].c_str());
    EXPECT_EQ(found, b);
    if (found != nullptr)
        vcl_object_release(found);
    // Removes all fifteen entries of this kernel, not just one, and the same name is then
    // recorded.
    vcl_device_enqueue_cache_remove_kernel(b);
    vcl_device_enqueue_cache_add(pp, b, "late");
    found = vcl_device_enqueue_cache_find(pp, "late");
    EXPECT_EQ(found, b);
    if (found != nullptr)
        vcl_object_release(found);
    // Both kernels live on until TearDown, so their entries are taken out by hand and none is left
    // when the test ends.
    vcl_device_enqueue_cache_remove_kernel(b);
    vcl_device_enqueue_cache_remove_kernel(vcl_kernel::from_handle(other));
}

} // namespace
