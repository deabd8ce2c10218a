// Building, compiling and linking programs: the build guard, the per-device
// bookkeeping of state, binary type, options and log, the callbacks, the
// link's inputs, and the compiler's unload.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "cl/src/vexa_vcl_program.h"
#include "cl/src/vexa_vcl_status.h"
#include "tests/cl/vcl_test_kernels.h"
#include "tests/cl/vcl_test_programs.h"

namespace {

// Notes how often a callback ran and which program it was last given. The tests keep it on the
// stack and read it as soon as the API call returns, so they rely on the callback having run by
// then.
struct Calls {
    int count = 0;
    cl_program program = nullptr;
};

// The user data must point to a Calls record; it is used without a null check.
void CL_CALLBACK record_call(cl_program program, void *user_data)
{
    auto *calls = static_cast<Calls *>(user_data);
    calls->count++;
    calls->program = program;
}

// A per-device program object whose compiler cannot be made again.
class vcl_test_failing_reset final : public vcl_clcc_program {
  public:
    using vcl_clcc_program::vcl_clcc_program;
    // Fails at once and leaves the compiler it holds untouched, which lets a test drive a build
    // into its out-of-memory path without using up memory.
    uint32_t reset_compiler(cctx_device_context *) override { return VCL_STATUS_OUT_OF_HOST_MEMORY; }
};

// Adds two helpers to the program fixture: one makes compiled objects as inputs for links, the
// other makes the next build of a program fail for lack of memory.
class VclProgramBuildTest : public VclProgramTest {
  protected:
    // Compiles for all devices of the program, as a count of 0 with a null list asks. A failure is
    // recorded but the program is still returned, so the calling test goes on with it.
    cl_program compiled(const char *text)
    {
        cl_program p = from_source(text);
        EXPECT_EQ(clCompileProgram(p, 0, nullptr, "", 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
        return p;
    }
    // Puts a per-device object that cannot reset its compiler in place of
    // the program's own.
    void break_reset(cl_program p)
    {
        vcl_program *program = vcl_program::from_handle(p);
        vcl_device *device = vcl_device::from_handle(device_);
        cctx_device_context *ctx = program->context->device_context;
        vcl_clcc_program *old = program->program_of(device);
        // The replacement is assembled by hand, one part after another. A failed ASSERT in here
        // leaves only this function, so the calling test would carry on with the program's own
        // object still in place.
        auto *failing = vcl_heap_new<vcl_test_failing_reset>(ctx, ctx);
        ASSERT_NE(failing, nullptr);
        ASSERT_EQ(pthread_mutex_init(&failing->mutex, nullptr), 0);
        // This flag, like symbols_made below, is set only once the part it speaks for exists.
        failing->mutex_made = true;
        cutils_strdict_init(&failing->symbols, ctx, vcl_heap_dict_alloc, vcl_heap_dict_free);
        failing->symbols_made = true;
        ASSERT_EQ(clcc::compiler::create(vcl_clcc_create_record, &failing->compiler), 0u);
        // The stored options and log go over to the new object.
        failing->options = old->options;
        // Each text has one owner: the old object's pointer is cleared so that destroying that
        // object below can't take the text away from the new one.
        old->options = nullptr;
        failing->build_log = old->build_log;
        old->build_log = nullptr;
        // The status is atomic, so it is carried over with a load and a store instead of a plain
        // copy.
        failing->build_status.store(old->build_status.load());
        // The compilers are exchanged, not just moved: the new object goes on with the one the
        // program has used so far, and the old object is left with the fresh one, so it is still
        // complete when it is destroyed.
        clcc::compiler *compiler = failing->compiler;
        failing->compiler = old->compiler;
        old->compiler = compiler;
        // The table entry is replaced before the old object is destroyed, so the program never
        // points to an object that is gone.
        program->device_programs[device->device_index] = failing;
        vcl_clcc_program_destroy(old);
    }
};

// Code the VBS2 reader takes, as a loaded container's must.
const std::vector<VclTestKernel> scale_kernel = {{"scale", kernel_binary({})}};
const std::vector<VclTestKernel> add_kernel = {{"add", kernel_binary({})}};
const char scale_source[] = "kernel void scale(global int *p) { p[get_global_id(0)] *= 2; }";
const char add_source[] = "kernel void add(global int *p) { p[get_global_id(0)] += 1; }";
// This source defines both kernels, so it clashes with an object made from either of the single
// ones when they are linked together.
const char scale_and_add[] = "kernel void scale(global int *p) { p[get_global_id(0)] *= 2; }\n"
                             "kernel void add(global int *p) { p[get_global_id(0)] += 1; }\n";

// A program loaded from a binary builds without source. A null options pointer and an empty string
// both count as no options; a real option is accepted with a warning and does not fail the build.
TEST_F(VclProgramBuildTest, BinaryProgramsBuildWithoutTheCompiler)
{
    struct Case {
        const char *options;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {nullptr, {}},
        {"", {}},
        {"-cl-fast-relaxed-math", {"Warning::Passing options to a program created with binary will have no effect"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options != nullptr ? c.options : "NULL");
        // The list collects messages over the whole test, so it is emptied for each case to be
        // compared on its own.
        messages_.delivered.clear();
        cl_program p = from_binary(vcl_test_container(scale_kernel));
        ASSERT_NE(p, nullptr);
        Calls calls;
        EXPECT_EQ(clBuildProgram(p, 1, &device_, c.options, record_call, &calls), CL_SUCCESS);
        EXPECT_EQ(messages_.delivered, c.messages);
        EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_SUCCESS);
        EXPECT_EQ(calls.count, 1);
        EXPECT_EQ(calls.program, p);
        EXPECT_EQ(vcl_test_program_text(p, CL_PROGRAM_KERNEL_NAMES), "scale");
    }
}

// Follows one source program from its build through its binary to its kernels, and ends with a
// kernel that builds but can't be created.
TEST_F(VclProgramBuildTest, SourceBuildsIntoItsKernels)
{
    cl_program p = from_source(scale_and_add);
    Calls calls;
    EXPECT_EQ(clBuildProgram(p, 0, nullptr, "-cl-std=CL2.0", record_call, &calls), CL_SUCCESS);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_SUCCESS);
    EXPECT_EQ(vcl_test_binary_type(p, device_), static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_EXECUTABLE));
    EXPECT_EQ(vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_OPTIONS), "-cl-std=CL2.0");
    // The names come in the order in which the source defines the kernels, not sorted: scale
    // stands before add.
    EXPECT_EQ(vcl_test_program_text(p, CL_PROGRAM_KERNEL_NAMES), "scale;add");

    // Its binary carries the options; the source only when the container
    // asks for it, which the driver's options cannot.
    std::vector<uint8_t> binary = binary_of(p);
    // The binary is opened with the container reader instead of being loaded through the API, so
    // the checks see what was stored in it.
    auto container = clcc::program_binary::open(binary.data(), binary.size());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->source_text(), "");
    // The view is looked up for 64-bit addresses, since each container holds its kernels by
    // architecture and address width.
    clcc::binary_target_view *view = container->find_target_view(clcc::BINARY_ARCH_DROVANE, 64, "*");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->options(), "-cl-std=CL2.0");

    // The kernel's variant compile inlines the built-in library's
    // work-item query and compiles; an unknown name is refused as such.
    cl_int error = 1;
    cl_kernel k = clCreateKernel(p, "scale", &error);
    EXPECT_NE(k, nullptr);
    EXPECT_EQ(error, CL_SUCCESS);
    if (k != nullptr) {
        EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
    }
    EXPECT_EQ(clCreateKernel(p, "other", &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_KERNEL_NAME);

    // A kernel the back end cannot compile yet (a 16-bit byte swap has no
    // selection) builds, but clCreateKernel fails: the
    // device lacks what the kernel needs, which is no lack of host memory.
    cl_program kept =
        from_source("kernel void zeros(global ushort *p) { p[0] = (ushort)((p[1] >> 8) | (p[1] << 8)); }\n");
    ASSERT_EQ(clBuildProgram(kept, 0, nullptr, "", nullptr, nullptr), CL_SUCCESS);
    // Set back to 1 because the variable still holds the code of the unknown kernel name from
    // above.
    error = 1;
    EXPECT_EQ(clCreateKernel(kept, "zeros", &error), nullptr);
    EXPECT_EQ(error, CL_OUT_OF_RESOURCES);
}

// Kernels the back end cannot compile: a 16-bit byte swap has no
// selection yet. The build itself warns, so the log is long before the
// kernels' compiles grow it.
const char uncompilable_kernels[] =
    "#warning the build warns\n"
    "kernel void first(global ushort *p) { p[0] = (ushort)((p[1] >> 8) | (p[1] << 8)); }\n"
    "kernel void second(global ushort *p) { p[0] = (ushort)((p[2] >> 8) | (p[2] << 8)); }\n"
    "kernel void third(global ushort *p) { p[0] = (ushort)((p[3] >> 8) | (p[3] << 8)); }\n";

// The log may only grow between builds: every failed kernel compile adds its entry at the end and
// leaves all earlier text in place. Only a new build starts it again.
TEST_F(VclProgramBuildTest, KernelCompileFailuresReachTheBuildLogWhichStaysReadable)
{
    cl_program p = from_source(uncompilable_kernels);
    ASSERT_EQ(clBuildProgram(p, 0, nullptr, "", nullptr, nullptr), CL_SUCCESS);
    // This text is the fixed beginning that every later reading of the log is compared with, until
    // the program is built again.
    const std::string built = vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG);
    ASSERT_NE(built.find("the build warns"), std::string::npos) << built;
    // The runtime used to keep the compiler's own text, which each kernel
    // compile below grows and moves: every query reads what stands now.
    std::string log = built;
    for (const char *name : {"first", "second", "third"}) {
        SCOPED_TRACE(name);
        cl_int error = 1;
        // The capture covers this one call, so whatever it holds was printed by the kernel's
        // compile.
        testing::internal::CaptureStderr();
        EXPECT_EQ(clCreateKernel(p, name, &error), nullptr);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, CL_OUT_OF_RESOURCES);
        // The back end's reason goes to the log alone.
        EXPECT_EQ(printed.find("LLVM ERROR"), std::string::npos) << printed;
        const std::string now = vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG);
        // Comparing the first log.size() characters tests for a prefix. A log that had become
        // shorter would fail as well, since the compared part would then be shorter than the old
        // text.
        EXPECT_EQ(now.compare(0, log.size(), log), 0) << now;
        // The back end's own errors, if it reported any, then the kernel
        // and the reason.
        const std::string filed = now.substr(log.size());
        const std::string expected = std::string("error: kernel '") + name + "' cannot be compiled for the GPU: ";
        const size_t at = filed.find(expected);
        ASSERT_NE(at, std::string::npos) << filed;
        // The kernel's line either opens the new text or follows other errors; in the second case
        // the text must begin with the seven characters of "error: ".
        EXPECT_TRUE(at == 0 || filed.compare(0, 7, "error: ") == 0) << filed;
        // The extra 1 allows for the closing newline: a line that ended right after the colon and
        // space would be exactly that long and fail, so at least one character of a reason must
        // follow.
        EXPECT_GT(filed.size(), at + expected.size() + 1) << "a reason follows: " << filed;
        EXPECT_EQ(filed.back(), '\n');
        // The new text becomes the next round's baseline, so the third round also checks that the
        // first two entries are still there.
        log = now;
    }
    // Asking again compiles again and files the reason again; the first
    // part of the log is still the build's.
    cl_int error = 1;
    EXPECT_EQ(clCreateKernel(p, "first", &error), nullptr);
    EXPECT_EQ(error, CL_OUT_OF_RESOURCES);
    const std::string last = vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG);
    EXPECT_EQ(last.compare(0, built.size(), built), 0);
    // The log must be longer than after the third kernel, which shows that the repeated failure
    // was filed once more and not answered from an earlier result.
    EXPECT_GT(last.size(), log.size());
    // A new build starts the log afresh.
    ASSERT_EQ(clBuildProgram(p, 0, nullptr, "", nullptr, nullptr), CL_SUCCESS);
    // Only the kernel failures are searched for: the source warns again on each build, so the log
    // need not be empty.
    EXPECT_EQ(vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG).find("cannot be compiled"), std::string::npos);
}

// The same source goes through a full build and through a compile alone. Each returns the failure
// code of its own step, and both leave the error status and the same line in the log.
TEST_F(VclProgramBuildTest, ARecursiveProgramFailsAsTheStepThatFoundIt)
{
    // The function f calls itself and the kernel calls f, so the recursion is part of the kernel's
    // code.
    const char recursive[] = "int f(int x) { return x > 0 ? f(x - 1) + 1 : 0; }\n"
                             "kernel void k(global int *p) { p[0] = f(p[1]); }\n";
    // A recursion is the program's fault: the step's own failure, not a
    // lack of resources.
    cl_program built = from_source(recursive);
    EXPECT_EQ(clBuildProgram(built, 0, nullptr, "", nullptr, nullptr), CL_BUILD_PROGRAM_FAILURE);
    cl_program compiled = from_source(recursive);
    EXPECT_EQ(clCompileProgram(compiled, 0, nullptr, "", 0, nullptr, nullptr, nullptr, nullptr),
              CL_COMPILE_PROGRAM_FAILURE);
    for (cl_program p : {built, compiled}) {
        EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_ERROR);
        const std::string log = vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG);
        EXPECT_NE(log.find("error: recursion in f\n"), std::string::npos) << log;
    }
}

// The device offers no 64-bit atomics: such a program fails to build, and
// its log says so after the compiler's error.
TEST_F(VclProgramBuildTest, SixtyFourBitAtomicsFailWithTheReasonInTheLog)
{
    // The two programs reach a 64-bit atomic in different ways: atom_add on a long is the
    // extension's older function, and atomic_long belongs to OpenCL C 2.0 and so needs the
    // language option. Both must end in the same note.
    const struct {
        const char *source;
        const char *options;
    } cases[] = {
        {"kernel void k(global long *p) { atom_add(p, 1L); }\n", ""},
        {"kernel void k(global atomic_long *p) { atomic_fetch_add(p, 1); }\n", "-cl-std=CL2.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        cl_program p = from_source(c.source);
        EXPECT_EQ(clBuildProgram(p, 1, &device_, c.options, nullptr, nullptr), CL_BUILD_PROGRAM_FAILURE);
        EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_ERROR);
        const std::string log = vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG);
        EXPECT_NE(log.find("note: the device offers no 64-bit atomics: cl_khr_int64_base_atomics and "
                           "cl_khr_int64_extended_atomics are not supported\n"),
                  std::string::npos)
            << log;
    }
}

// The first half fails in the compiler, which keeps the options and leaves a log. The second half
// fails before the compiler can start, and then both texts are gone although the status is an
// error again.
TEST_F(VclProgramBuildTest, AFailedBuildKeepsItsStateOptionsAndLog)
{
    cl_program p = from_source("kernel void unknown( {}");
    Calls calls;
    EXPECT_EQ(clBuildProgram(p, 1, &device_, "-DFOO=1", record_call, &calls), CL_BUILD_PROGRAM_FAILURE);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.program, p);
    EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_ERROR);
    EXPECT_EQ(vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_OPTIONS), "-DFOO=1");
    std::string log = vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG);
    // Column 22 is the opening brace: the parenthesis at column 20 opened a parameter list, and
    // the brace stands where a parameter or the closing parenthesis should be.
    EXPECT_NE(log.find("<source>:1:22: error: "), std::string::npos) << log;
    EXPECT_EQ(vcl_test_binary_type(p, device_), static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_NONE));
    size_t count = 0;
    // A failed build leaves no executable, so the kernels can't be counted, just as before any
    // build.
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_NUM_KERNELS, sizeof count, &count, nullptr),
              CL_INVALID_PROGRAM_EXECUTABLE);

    // Out of memory: the state says error, options and log are empty.
    break_reset(p);
    // The replaced object took over "-DFOO=1" and the first log, so finding both texts empty
    // afterwards shows that this build cleared them, not that they were never there.
    EXPECT_EQ(clBuildProgram(p, 1, &device_, "-DFOO=2", record_call, &calls), CL_OUT_OF_HOST_MEMORY);
    // The callback also runs when memory runs out, once for each build that was started.
    EXPECT_EQ(calls.count, 2);
    EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_ERROR);
    EXPECT_EQ(vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_OPTIONS), "");
    EXPECT_EQ(vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG), "");
}

// A program with kernels attached may not be built, compiled or used as a link input. The counts
// are raised by hand, so the guard is tested without creating any kernel.
TEST_F(VclProgramBuildTest, AttachedKernelsRefuseBuildsCompilesAndLinks)
{
    cl_program p = from_source(scale_source);
    // The object has to be compiled before its count is raised, as the compile would be refused
    // afterwards.
    cl_program object = compiled(scale_source);
    vcl_program::from_handle(p)->attached_kernel_count.fetch_add(1);
    vcl_program::from_handle(object)->attached_kernel_count.fetch_add(1);
    const std::string refusal = "Error::Trying to build a program which has kernels attached";
    Calls calls;
    EXPECT_EQ(clBuildProgram(p, 0, nullptr, nullptr, record_call, &calls), CL_INVALID_OPERATION);
    EXPECT_EQ(clCompileProgram(p, 0, nullptr, nullptr, 0, nullptr, nullptr, record_call, &calls), CL_INVALID_OPERATION);
    cl_int error = 1;
    EXPECT_EQ(clLinkProgram(context_, 0, nullptr, nullptr, 1, &object, record_call, &calls, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_OPERATION);
    // A refused call never starts, so it doesn't run the callback, in contrast to a build that
    // starts and fails.
    EXPECT_EQ(calls.count, 0);
    // The three refused calls give one message each, with the same text even for the compile and
    // the link.
    EXPECT_EQ(messages_.delivered, std::vector<std::string>(3, refusal));
    EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_NONE);

    // Each fetch_add from above is undone; once the counts are back at 0 the same program builds
    // and the same object links.
    vcl_program::from_handle(p)->attached_kernel_count.fetch_sub(1);
    vcl_program::from_handle(object)->attached_kernel_count.fetch_sub(1);
    EXPECT_EQ(clBuildProgram(p, 0, nullptr, nullptr, record_call, &calls), CL_SUCCESS);
    EXPECT_EQ(calls.count, 1);
    cl_program linked = keep(clLinkProgram(context_, 0, nullptr, nullptr, 1, &object, nullptr, nullptr, &error));
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_NE(linked, nullptr);
}

// Marks the device as being built through the driver's own functions, which stands for a second
// build running at the same time. A build asked for in between is refused without a callback.
TEST_F(VclProgramBuildTest, ADeviceBeingBuiltIsNotBuiltTwice)
{
    cl_program p = from_binary(vcl_test_container(scale_kernel));
    vcl_program *program = vcl_program::from_handle(p);
    vcl_program_device_list list{1, {vcl_device::from_handle(device_)}};
    // The test stops if the mark can't be set, since the call to vcl_program_end_build below would
    // then take back something that was never entered.
    ASSERT_EQ(vcl_program_begin_build(program, &list), 0u);
    Calls calls;
    EXPECT_EQ(clBuildProgram(p, 0, nullptr, nullptr, record_call, &calls), CL_INVALID_OPERATION);
    EXPECT_EQ(calls.count, 0);
    // Unlike the refusal for attached kernels, this one sends no message to the context's
    // callback.
    EXPECT_TRUE(messages_.delivered.empty());
    // The end of the build gets the same list as its beginning, so that the count of devices being
    // built returns to 0 and the next build is let in.
    vcl_program_end_build(program, &list);
    EXPECT_EQ(program->building_count, 0u);
    EXPECT_EQ(clBuildProgram(p, 0, nullptr, nullptr, record_call, &calls), CL_SUCCESS);
    EXPECT_EQ(calls.count, 1);
}

// Both calls follow the same rules for the device list and the user data, so each case runs
// through both and expects the same code.
TEST_F(VclProgramBuildTest, BuildAndCompileCheckTheirArguments)
{
    // The text is no valid OpenCL C. If a call got past the argument checks, its build would fail
    // and the status at the end would no longer be none.
    cl_program p = from_source("x");
    cl_device_id not_a_device = reinterpret_cast<cl_device_id>(context_);
    // Only the address of this variable is used, as some user data that isn't null.
    int data = 0;
    struct Case {
        const char *what;
        cl_uint count;
        const cl_device_id *list;
        bool user_data;
        cl_int error;
    };
    const Case cases[] = {
        {"NULL list with a count", 1, nullptr, false, CL_INVALID_VALUE},
        {"a list with count 0", 0, &device_, false, CL_INVALID_VALUE},
        {"not a device", 1, &not_a_device, false, CL_INVALID_DEVICE},
        {"user data without a callback", 1, &device_, true, CL_INVALID_VALUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(clBuildProgram(p, c.count, c.list, nullptr, nullptr, c.user_data ? &data : nullptr), c.error);
        EXPECT_EQ(
            clCompileProgram(p, c.count, c.list, nullptr, 0, nullptr, nullptr, nullptr, c.user_data ? &data : nullptr),
            c.error);
    }
    EXPECT_EQ(clBuildProgram(nullptr, 0, nullptr, nullptr, nullptr, nullptr), CL_INVALID_PROGRAM);
    EXPECT_EQ(clCompileProgram(nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              CL_INVALID_PROGRAM);
    EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_NONE);
}

// Goes through a successful compile, a failing one, the rules for header programs, and a program
// that has no source to compile.
TEST_F(VclProgramBuildTest, CompileMakesCompiledObjects)
{
    cl_program p = from_source(scale_source);
    EXPECT_EQ(clCompileProgram(p, 1, &device_, "-cl-std=CL2.0", 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_SUCCESS);
    EXPECT_EQ(vcl_test_binary_type(p, device_),
              static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT));
    EXPECT_EQ(vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_OPTIONS), "-cl-std=CL2.0");

    cl_program unknown = from_source("kernel void unknown( {}");
    Calls calls;
    // The same broken text fails a build with CL_BUILD_PROGRAM_FAILURE; here the code must be the
    // compile step's own.
    EXPECT_EQ(clCompileProgram(unknown, 0, nullptr, nullptr, 0, nullptr, nullptr, record_call, &calls),
              CL_COMPILE_PROGRAM_FAILURE);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(vcl_test_build_status(unknown, device_), CL_BUILD_ERROR);
    EXPECT_NE(vcl_test_build_text(unknown, device_, CL_PROGRAM_BUILD_LOG).find("error: "), std::string::npos);

    // Headers: each a program of the context with source.
    cl_program binary = from_binary(vcl_test_container(scale_kernel));
    cl_context other_context = make();
    const char *header_text = "#define N 4";
    cl_int error = 1;
    cl_program foreign = keep(clCreateProgramWithSource(other_context, 1, &header_text, nullptr, &error));
    cl_program header = from_source(header_text);
    const char *name = "n.h";
    struct Case {
        const char *what;
        cl_uint count;
        const cl_program *headers;
        const char **names;
        cl_int error;
    };
    // The count and both arrays must be given together or left out together. After that, each
    // header must be a program, belong to the same context and have source. The last case passes a
    // header that the kernel's text doesn't include, which is no error.
    const Case cases[] = {
        {"headers without names", 1, &header, nullptr, CL_INVALID_VALUE},
        {"names without headers", 1, nullptr, &name, CL_INVALID_VALUE},
        {"arrays with count 0", 0, &header, &name, CL_INVALID_VALUE},
        {"not a program", 1, reinterpret_cast<const cl_program *>(&context_), &name, CL_INVALID_PROGRAM},
        {"of another context", 1, &foreign, &name, CL_INVALID_CONTEXT},
        {"without source", 1, &binary, &name, CL_INVALID_OPERATION},
        {"a header with source", 1, &header, &name, CL_SUCCESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The argument cases are tried on the program that was compiled above: having been
        // compiled once doesn't stop it from being compiled again.
        EXPECT_EQ(clCompileProgram(p, 0, nullptr, nullptr, c.count, c.headers, c.names, nullptr, nullptr), c.error);
    }
    // A binary program has nothing to compile.
    EXPECT_EQ(clCompileProgram(binary, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              CL_INVALID_OPERATION);
}

// Takes the same module without kernels through both steps: a build needs at least one kernel and
// fails, while a compile makes an object and succeeds.
TEST_F(VclProgramBuildTest, IntermediateLanguageTakesTheBuildAndCompileSteps)
{
    std::vector<uint8_t> spirv = clcctest::minimal_spirv_module();
    cl_int error = 1;
    cl_program built = keep(clCreateProgramWithIL(context_, spirv.data(), spirv.size(), &error));
    ASSERT_NE(built, nullptr);
    // The module has no kernel: it is imported and optimised, and the
    // build ends where every kernel-less program does.
    EXPECT_EQ(clBuildProgram(built, 0, nullptr, nullptr, nullptr, nullptr), CL_BUILD_PROGRAM_FAILURE);
    EXPECT_EQ(vcl_test_build_status(built, device_), CL_BUILD_ERROR);
    EXPECT_NE(vcl_test_build_text(built, device_, CL_PROGRAM_BUILD_LOG).find("program contains no kernel information"),
              std::string::npos);
    cl_program compiled = keep(clCreateProgramWithIL(context_, spirv.data(), spirv.size(), &error));
    ASSERT_NE(compiled, nullptr);
    // A compiled object may be without kernels, since others can still be added when it is linked.
    EXPECT_EQ(clCompileProgram(compiled, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(vcl_test_binary_type(compiled, device_),
              static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT));
}

// The module is accepted when the program is created, as its form is valid; the capability is
// refused only when the module is imported for a build or a compile.
TEST_F(VclProgramBuildTest, IntermediateLanguageWithAnUnsupportedCapabilityFailsItsBuild)
{
    std::vector<uint8_t> spirv = clcctest::minimal_spirv_module({10}); // Float64
    cl_int error = 1;
    cl_program p = keep(clCreateProgramWithIL(context_, spirv.data(), spirv.size(), &error));
    ASSERT_NE(p, nullptr) << "the module itself is valid";
    // The import's failure status is the compiler's compile failure, and
    // its reason is in the log.
    EXPECT_NE(clBuildProgram(p, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(vcl_test_build_status(p, device_), CL_BUILD_ERROR);
    EXPECT_NE(vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG).find("Unsupported SPIR-V capability: Float64"),
              std::string::npos);
    // The compile after the failed build starts afresh: it returns its own failure code and must
    // leave the reason in the log again.
    EXPECT_EQ(clCompileProgram(p, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              CL_COMPILE_PROGRAM_FAILURE);
    EXPECT_NE(vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG).find("Unsupported SPIR-V capability: Float64"),
              std::string::npos);
}

TEST_F(VclProgramBuildTest, IntermediateLanguageOfEveryVersionTheReaderTakesIsAccepted)
{
    // clang-14's translator writes 1.4 as soon as a module needs what came
    // with it, so a program is refused only for a version beyond the
    // reader's; the reason then reaches the context's callback, as no
    // program is made to carry a log.
    struct Case {
        uint32_t version;
        cl_int error;
    };
    // The version word holds the major number above bit 16 and the minor one in the byte below it,
    // so 0x00010400 is 1.4, the last version accepted, and 0x00010500 is 1.5, the first one
    // refused.
    const Case cases[] = {
        {0x00010000u, CL_SUCCESS},       {0x00010100u, CL_SUCCESS},       {0x00010200u, CL_SUCCESS},
        {0x00010300u, CL_SUCCESS},       {0x00010400u, CL_SUCCESS},       {0x00010500u, CL_INVALID_VALUE},
        {0x00010600u, CL_INVALID_VALUE}, {0x00020000u, CL_INVALID_VALUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        std::vector<uint8_t> spirv = clcctest::minimal_spirv_module();
        // The version is the second word of a SPIR-V header and so starts at byte 4, after the
        // magic.
        memcpy(&spirv[4], &c.version, sizeof c.version);
        messages_.delivered.clear();
        cl_int error = 1;
        cl_program p = keep(clCreateProgramWithIL(context_, spirv.data(), spirv.size(), &error));
        EXPECT_EQ(error, c.error);
        if (c.error == CL_SUCCESS) {
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(messages_.delivered.empty());
            // The accepted module is compiled and not built, because it has no kernel and a build
            // would fail for that reason whatever its version.
            EXPECT_EQ(clCompileProgram(p, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS)
                << vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG);
            continue;
        }
        EXPECT_EQ(p, nullptr);
        // For 0x00010500 the shift by 16 gives 1, and the shift by 8 gives 0x105, of which the
        // mask keeps 5, so the text says "version 1.5". The shift binds tighter than the mask, so
        // it needs no parentheses.
        const std::string expected = "Error::Invalid SPIR-V module: version " + std::to_string(c.version >> 16) + "." +
                                     std::to_string(c.version >> 8 & 0xFFu) + " is not supported (1.0 to 1.4 are)";
        EXPECT_EQ(messages_.delivered, std::vector<std::string>{expected});
    }
    // Words that are no module at all say why as well.
    std::vector<uint8_t> cut = clcctest::minimal_spirv_module();
    // Dropping the last four bytes keeps the size a whole number of words, so the refusal isn't
    // about the size but about the words themselves.
    cut.resize(cut.size() - 4);
    messages_.delivered.clear();
    cl_int error = 1;
    EXPECT_EQ(clCreateProgramWithIL(context_, cut.data(), cut.size(), &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    // The test stops here if no message came, since the next line reads the first one.
    ASSERT_EQ(messages_.delivered.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the text; the detail after it is left open.
    EXPECT_EQ(messages_.delivered[0].rfind("Error::Invalid SPIR-V module", 0), 0u) << messages_.delivered[0];
}

// Links two compiled objects into an executable, links the same two again into a library, and then
// uses that library as the only input of a third link.
TEST_F(VclProgramBuildTest, LinkJoinsTheKernelsOfItsInputs)
{
    cl_program inputs[] = {compiled(scale_source), compiled(add_source)};
    Calls calls;
    cl_int error = 1;
    cl_program linked = keep(clLinkProgram(context_, 1, &device_, "", 2, inputs, record_call, &calls, &error));
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(calls.count, 1);
    // The callback is given the newly made program, not one of the inputs.
    EXPECT_EQ(calls.program, linked);
    EXPECT_EQ(vcl_test_build_status(linked, device_), CL_BUILD_SUCCESS);
    EXPECT_EQ(vcl_test_binary_type(linked, device_),
              static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_EXECUTABLE));
    // The linked program lists its kernels in the order of its inputs.
    EXPECT_EQ(vcl_test_program_text(linked, CL_PROGRAM_KERNEL_NAMES), "scale;add");
    // The inputs are free for their next build.
    EXPECT_EQ(vcl_program::from_handle(inputs[0])->building_count, 0u);
    // A count left above 0 would make the next build of this input be refused as already running.
    EXPECT_EQ(vcl_program::from_handle(inputs[1])->building_count, 0u);

    cl_program library =
        keep(clLinkProgram(context_, 0, nullptr, "-create-library", 2, inputs, nullptr, nullptr, &error));
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(vcl_test_binary_type(library, device_),
              static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_LIBRARY));
    // The options given to the link are stored with the new program, as those of a build are.
    EXPECT_EQ(vcl_test_build_text(library, device_, CL_PROGRAM_BUILD_OPTIONS), "-create-library");
    // A library links as an input again.
    cl_program from_library = keep(clLinkProgram(context_, 0, nullptr, "", 1, &library, nullptr, nullptr, &error));
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(vcl_test_program_text(from_library, CL_PROGRAM_KERNEL_NAMES), "scale;add");
}

// The same handle stands in the list twice and must count as one input. Two different programs
// that define the same kernel are another matter: their link fails.
TEST_F(VclProgramBuildTest, OneInputTwiceLinksOnce)
{
    cl_program object = compiled(scale_source);
    cl_program twice[] = {object, object};
    cl_int error = 1;
    // Linked twice, its kernel would be defined twice and the link fail.
    cl_program linked = keep(clLinkProgram(context_, 0, nullptr, nullptr, 2, twice, nullptr, nullptr, &error));
    EXPECT_EQ(error, CL_SUCCESS);
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(vcl_test_program_text(linked, CL_PROGRAM_KERNEL_NAMES), "scale");
}

// Both inputs define the kernel scale, so the link itself fails. Its program is returned all the
// same, because it carries the status, the options and the log; only a refused call returns null.
TEST_F(VclProgramBuildTest, AFailingLinkGivesItsProgramWithTheError)
{
    cl_program inputs[] = {compiled(scale_source), compiled(scale_and_add)};
    Calls calls;
    cl_int error = 1;
    cl_program linked =
        keep(clLinkProgram(context_, 0, nullptr, "-cl-fast-relaxed-math", 2, inputs, record_call, &calls, &error));
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(error, CL_LINK_PROGRAM_FAILURE);
    // The link was started, so the callback runs although it failed.
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.program, linked);
    EXPECT_EQ(vcl_test_build_status(linked, device_), CL_BUILD_ERROR);
    EXPECT_EQ(vcl_test_build_text(linked, device_, CL_PROGRAM_BUILD_OPTIONS), "-cl-fast-relaxed-math");
    EXPECT_NE(vcl_test_build_text(linked, device_, CL_PROGRAM_BUILD_LOG).find("error: Linker failed."),
              std::string::npos);
}

// Refused inputs give no program and no callback, and the call must leave no input marked as being
// built. The calls after the loop check the remaining arguments one at a time.
TEST_F(VclProgramBuildTest, LinkRefusesInputsWithoutCompiledCode)
{
    cl_program source_only = from_source(scale_source);
    cl_program object = compiled(scale_source);
    cl_program executable = from_binary(vcl_test_container(add_kernel));
    // The build has to succeed for this case to mean anything: the input is then refused for being
    // an executable and not for being unbuilt.
    ASSERT_EQ(clBuildProgram(executable, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    struct Case {
        const char *what;
        std::vector<cl_program> inputs;
    };
    // In the last case a proper object stands first, so checking only the first input, or being
    // content with one good input, would not be enough.
    const Case cases[] = {
        {"only from source", {source_only}},
        {"an executable", {executable}},
        {"a compiled object beside one from source", {object, source_only}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Calls calls;
        cl_int error = 1;
        EXPECT_EQ(clLinkProgram(context_, 0, nullptr, nullptr, static_cast<cl_uint>(c.inputs.size()), c.inputs.data(),
                                record_call, &calls, &error),
                  nullptr);
        EXPECT_EQ(error, CL_INVALID_OPERATION);
        EXPECT_EQ(calls.count, 0);
        // An input left marked here would be refused at its next build, even though no link took
        // place.
        for (cl_program p : c.inputs)
            EXPECT_EQ(vcl_program::from_handle(p)->building_count, 0u);
    }
    cl_int error = 1;
    cl_context other_context = make();
    const char *text = "scale";
    cl_program foreign = keep(clCreateProgramWithSource(other_context, 1, &text, nullptr, &error));
    int data = 0;
    // Every call from here to the end spoils one argument and uses the valid object for the rest,
    // apart from the one that passes no inputs and the one whose input belongs to another context.
    EXPECT_EQ(clLinkProgram(nullptr, 0, nullptr, nullptr, 1, &object, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    EXPECT_EQ(clLinkProgram(context_, 0, nullptr, nullptr, 0, &object, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clLinkProgram(context_, 0, nullptr, nullptr, 1, nullptr, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clLinkProgram(context_, 0, nullptr, nullptr, 1, &foreign, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    EXPECT_EQ(clLinkProgram(context_, 0, nullptr, nullptr, 1, &object, nullptr, &data, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    // A device count of 1 without a list is refused, as it is for builds and compiles.
    EXPECT_EQ(clLinkProgram(context_, 1, nullptr, nullptr, 1, &object, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
}

// The registry's shared context can be dropped while contexts of the application exist; the next
// build makes it again. The older clUnloadCompiler succeeds but leaves it in place.
TEST_F(VclProgramBuildTest, UnloadingThePlatformCompilerKeepsBuildsWorking)
{
    EXPECT_EQ(clUnloadPlatformCompiler(nullptr), CL_INVALID_PLATFORM);
    EXPECT_EQ(clUnloadPlatformCompiler(reinterpret_cast<cl_platform_id>(context_)), CL_INVALID_PLATFORM);
    // The shared context must be there to begin with, or its absence after the unload would show
    // nothing.
    EXPECT_TRUE(clccp_registry_has_shared_context());
    EXPECT_EQ(clUnloadCompiler(), CL_SUCCESS);
    EXPECT_TRUE(clccp_registry_has_shared_context());
    // The counter is read right before the call, so only its increase by one counts and not how
    // many unloads came earlier.
    uint32_t unloads = clccp_registry_unload_count();
    EXPECT_EQ(clUnloadPlatformCompiler(vcl_platform_get()->handle()), CL_SUCCESS);
    EXPECT_EQ(clccp_registry_unload_count(), unloads + 1);
    EXPECT_FALSE(clccp_registry_has_shared_context());
    // The program is made in the context that existed before the unload, which must still be able
    // to build.
    cl_program p = from_source(scale_source);
    EXPECT_EQ(clBuildProgram(p, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    EXPECT_TRUE(clccp_registry_has_shared_context());
    EXPECT_EQ(vcl_test_program_text(p, CL_PROGRAM_KERNEL_NAMES), "scale");
}

} // namespace
