// Entry points of programs: creation, retain and release, information,
// build, compile and link, and the compiler's unload.

#include "cl/src/vexa_vcl_platform.h"
#include "cl/src/vexa_vcl_program.h"
#include "cl/src/vexa_vcl_status.h"
#include "compiler/clcc/support/vexa_clcc_platform.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// Checks the arguments of the OpenCL program calls and hands the work to the internal functions.
// Handles are resolved to objects first, then lists, arrays and the callback pair are tested, and
// the first failing test decides the error code. Internal statuses pass through
// vcl_status_to_cl_error before they reach the application. Temporary arrays of resolved pointers
// come from the context's heap and are freed before the call returns. Creators report through
// errcode_ret, which may be NULL, while the other calls return their code.
cl_program vclp_result(vcl_program *program, uint32_t status, cl_int *errcode_ret)
{
    if (errcode_ret != nullptr)
        *errcode_ret = vcl_status_to_cl_error(status);
    return program != nullptr ? program->handle() : nullptr;
}

// For failures found before an internal function has run: the code is already a CL error, so it is
// stored untranslated, unlike the status given to vclp_result.
cl_program vclp_error(cl_int error, cl_int *errcode_ret)
{
    if (errcode_ret != nullptr)
        *errcode_ret = error;
    return nullptr;
}

// The distinct devices of a caller's list, each a valid device of
// `allowed`: CL_SUCCESS, CL_INVALID_VALUE or CL_INVALID_DEVICE. A list
// that may be absent (`optional`) gives `allowed` itself when it is.
cl_int vclp_device_list(cl_uint count, const cl_device_id *devices, vcl_device *const *allowed, uint64_t allowed_count,
                        bool optional, vcl_program_device_list *out)
{
    // Entries are appended through this count below, so it has to start at 0.
    out->count = 0;
    // Count and pointer must agree: a count of 2 with no array fails, and so does a count of 0
    // with one. Both absent is accepted only for an optional list.
    if ((devices == nullptr) != (count == 0) || (!optional && devices == nullptr))
        return CL_INVALID_VALUE;
    if (devices == nullptr) {
        // The entries are plain pointers; no reference on a device is taken here or below.
        for (uint64_t i = 0; i < allowed_count && i < VCL_PROGRAM_MAX_DEVICES; i++)
            out->devices[out->count++] = allowed[i];
        return CL_SUCCESS;
    }
    vcl_device *distinct[VCL_PROGRAM_MAX_DEVICES];
    uint64_t found = 0;
    for (cl_uint i = 0; i < count; i++) {
        vcl_device *device = vcl_device::from_handle(devices[i]);
        if (device == nullptr)
            return CL_INVALID_DEVICE;
        // Repeats are dropped without an error, so a list of d, d counts as one device and fits an
        // array of one.
        bool seen = false;
        for (uint64_t j = 0; j < found && !seen; j++)
            seen = distinct[j] == device;
        if (seen)
            continue;
        // The platform has one device: a second distinct valid handle
        // cannot exist.
        if (found == VCL_PROGRAM_MAX_DEVICES)
            return CL_INVALID_DEVICE;
        distinct[found++] = device;
    }
    // A second pass, so an invalid handle anywhere in the list is found before membership is
    // tested. A valid device that is not in allowed gives the same CL_INVALID_DEVICE.
    for (uint64_t j = 0; j < found; j++) {
        bool listed = false;
        for (uint64_t i = 0; i < allowed_count && !listed; i++)
            listed = allowed[i] == distinct[j];
        if (!listed)
            return CL_INVALID_DEVICE;
        out->devices[out->count++] = distinct[j];
    }
    return CL_SUCCESS;
}

} // namespace

VEXA_EXPORT cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count, const char **strings,
                                                             const size_t *lengths, cl_int *errcode_ret)
{
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr)
        return vclp_error(CL_INVALID_CONTEXT, errcode_ret);
    // vcl_program_set_source calls strlen and memcpy on the strings without testing them, so a
    // single NULL string has to be refused here. lengths may be NULL and is not tested.
    bool missing = count == 0 || strings == nullptr;
    for (cl_uint i = 0; !missing && i < count; i++)
        missing = strings[i] == nullptr;
    if (missing)
        return vclp_error(CL_INVALID_VALUE, errcode_ret);
    uint32_t status;
    vcl_program *program = vcl_program_create_with_source(c, count, strings, lengths, &status);
    return vclp_result(program, status, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateProgramWithSource);

// Unlike the calls that use vclp_device_list, this one keeps repeated devices, because each
// position has its own binary and status. vcl_program_create_with_binary deals with the repeats.
VEXA_EXPORT cl_program CL_API_CALL clCreateProgramWithBinary(cl_context context, cl_uint num_devices,
                                                             const cl_device_id *device_list, const size_t *lengths,
                                                             const unsigned char **binaries, cl_int *binary_status,
                                                             cl_int *errcode_ret)
{
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr)
        return vclp_error(CL_INVALID_CONTEXT, errcode_ret);
    if (num_devices == 0 || device_list == nullptr)
        return vclp_error(CL_INVALID_VALUE, errcode_ret);
    for (cl_uint i = 0; i < num_devices; i++) {
        vcl_device *device = vcl_device::from_handle(device_list[i]);
        if (device == nullptr)
            return vclp_error(CL_INVALID_DEVICE, errcode_ret);
    }
    // The handles are known to be valid by now; this pass requires each device to belong to the
    // context, so that the program has a per-device object for it.
    for (cl_uint i = 0; i < num_devices; i++) {
        vcl_device *device = vcl_device::from_handle(device_list[i]);
        bool listed = false;
        for (uint64_t j = 0; j < c->device_count && !listed; j++)
            listed = c->devices[j] == device;
        if (!listed)
            return vclp_error(CL_INVALID_DEVICE, errcode_ret);
    }
    // Tested after the devices, so a bad device is reported even when these arrays are missing
    // too. NULL or empty single binaries are let through and get their status per entry.
    if (lengths == nullptr || binaries == nullptr)
        return vclp_error(CL_INVALID_VALUE, errcode_ret);
    vcl_device **devices = static_cast<vcl_device **>(
        cmem_heap_alloc(&vclp_state(c->device_context)->memory.heap, sizeof(vcl_device *) * num_devices));
    // The creator writes internal statuses, which are not CL codes, so it cannot write into the
    // application's binary_status directly.
    uint32_t *statuses = static_cast<uint32_t *>(
        cmem_heap_alloc(&vclp_state(c->device_context)->memory.heap, sizeof(uint32_t) * num_devices));
    // Both arrays are allocated before either is tested, so one cleanup covers the failure of
    // either.
    if (devices == nullptr || statuses == nullptr) {
        cmem_heap_free(devices);
        cmem_heap_free(statuses);
        return vclp_error(CL_OUT_OF_HOST_MEMORY, errcode_ret);
    }
    // The handles are resolved again without a test because the first loop already refused any
    // that gave NULL.
    for (cl_uint i = 0; i < num_devices; i++)
        devices[i] = vcl_device::from_handle(device_list[i]);
    uint32_t status;
    vcl_program *program =
        vcl_program_create_with_binary(c, num_devices, devices, lengths, binaries, statuses, &status);
    for (cl_uint i = 0; binary_status != nullptr && i < num_devices; i++)
        binary_status[i] = vcl_status_to_cl_error(statuses[i]);
    cmem_heap_free(devices);
    cmem_heap_free(statuses);
    return vclp_result(program, status, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateProgramWithBinary);

VEXA_EXPORT cl_program CL_API_CALL clCreateProgramWithIL(cl_context context, const void *il, size_t length,
                                                         cl_int *errcode_ret)
{
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr)
        return vclp_error(CL_INVALID_CONTEXT, errcode_ret);
    // vcl_program_create_with_il allocates and copies length bytes without testing either
    // argument, so both are settled here.
    if (il == nullptr || length == 0)
        return vclp_error(CL_INVALID_VALUE, errcode_ret);
    uint32_t status;
    vcl_program *program = vcl_program_create_with_il(c, il, length, &status);
    return vclp_result(program, status, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateProgramWithIL);

// The extension's name for the same function; reached through
// clGetExtensionFunctionAddress only.
cl_program CL_API_CALL clCreateProgramWithILKHR(cl_context context, const void *il, size_t length, cl_int *errcode_ret)
{
    return clCreateProgramWithIL(context, il, length, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateProgramWithILKHR);

VEXA_EXPORT cl_program CL_API_CALL clCreateProgramWithBuiltInKernels(cl_context context, cl_uint num_devices,
                                                                     const cl_device_id *device_list,
                                                                     const char *kernel_names, cl_int *errcode_ret)
{
    (void)kernel_names;
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr)
        return vclp_error(CL_INVALID_CONTEXT, errcode_ret);
    // The list is filled only to find device errors, which take precedence; its contents are not
    // used. With valid devices the answer is CL_INVALID_VALUE whatever the names are, so this call
    // does not return a program.
    vcl_program_device_list list;
    cl_int error = vclp_device_list(num_devices, device_list, c->devices, c->device_count, false, &list);
    // The device offers no built-in kernels to applications.
    return vclp_error(error != CL_SUCCESS ? error : CL_INVALID_VALUE, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateProgramWithBuiltInKernels);

VEXA_EXPORT cl_int CL_API_CALL clRetainProgram(cl_program program)
{
    return vcl_object_count_entry(program, VCL_TAG_PROGRAM, CL_INVALID_PROGRAM, vcl_object_retain);
}
VCL_LOCAL_ALIAS(clRetainProgram);

VEXA_EXPORT cl_int CL_API_CALL clReleaseProgram(cl_program program)
{
    // Dropping the last reference runs vcl_program::on_last_release, which destroys the program
    // and then gives back its context reference.
    return vcl_object_count_entry(program, VCL_TAG_PROGRAM, CL_INVALID_PROGRAM, vcl_object_release);
}
VCL_LOCAL_ALIAS(clReleaseProgram);

VEXA_EXPORT cl_int CL_API_CALL clGetProgramInfo(cl_program program, cl_program_info param_name, size_t param_value_size,
                                                void *param_value, size_t *param_value_size_ret)
{
    // The first and last names of the range go along with the query function, which expects an
    // index counted from the first one: CL_PROGRAM_BINARIES, for example, is index 6.
    return vcl_object_info_entry(program, VCL_TAG_PROGRAM, CL_INVALID_PROGRAM, param_name, CL_PROGRAM_REFERENCE_COUNT,
                                 CL_PROGRAM_IL, vcl_program_get_info, param_value_size, param_value,
                                 param_value_size_ret);
}
VCL_LOCAL_ALIAS(clGetProgramInfo);

VEXA_EXPORT cl_int CL_API_CALL clGetProgramBuildInfo(cl_program program, cl_device_id device,
                                                     cl_program_build_info param_name, size_t param_value_size,
                                                     void *param_value, size_t *param_value_size_ret)
{
    vcl_program *p = vcl_program::from_handle(program);
    if (p == nullptr)
        return CL_INVALID_PROGRAM;
    vcl_device *d = vcl_device::from_handle(device);
    // The program's own list is what counts, not the context's: a program made from binaries lists
    // only the devices it got binaries for.
    if (d == nullptr || !p->has_device(d))
        return CL_INVALID_DEVICE;
    // The range test is needed because vcl_program_get_build_info answers any index above 3 as the
    // global variable size. Subtracting the first name then gives the index, so
    // CL_PROGRAM_BUILD_LOG becomes 2.
    if (param_name < CL_PROGRAM_BUILD_STATUS || param_name > CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE)
        return CL_INVALID_VALUE;
    return vcl_status_to_cl_error(vcl_program_get_build_info(p, d, param_name - CL_PROGRAM_BUILD_STATUS,
                                                             param_value_size, param_value, param_value_size_ret));
}
VCL_LOCAL_ALIAS(clGetProgramBuildInfo);

VEXA_EXPORT cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint num_devices, const cl_device_id *device_list,
                                              const char *options,
                                              void(CL_CALLBACK *pfn_notify)(cl_program program, void *user_data),
                                              void *user_data)
{
    vcl_program *p = vcl_program::from_handle(program);
    if (p == nullptr)
        return CL_INVALID_PROGRAM;
    vcl_program_device_list list;
    // With no list given, the build covers all devices of the program. Given devices must be in
    // the program's list; being in the context is not enough.
    cl_int error = vclp_device_list(num_devices, device_list, p->devices, p->device_count, true, &list);
    if (error != CL_SUCCESS)
        return error;
    // User data without a callback to receive it is refused before any build state is touched.
    if (pfn_notify == nullptr && user_data != nullptr)
        return CL_INVALID_VALUE;
    return vcl_status_to_cl_error(vcl_program_build(p, &list, options, pfn_notify, user_data));
}
VCL_LOCAL_ALIAS(clBuildProgram);

VEXA_EXPORT cl_int CL_API_CALL clCompileProgram(cl_program program, cl_uint num_devices,
                                                const cl_device_id *device_list, const char *options,
                                                cl_uint num_input_headers, const cl_program *input_headers,
                                                const char **header_include_names,
                                                void(CL_CALLBACK *pfn_notify)(cl_program program, void *user_data),
                                                void *user_data)
{
    vcl_program *p = vcl_program::from_handle(program);
    if (p == nullptr)
        return CL_INVALID_PROGRAM;
    vcl_program_device_list list;
    cl_int error = vclp_device_list(num_devices, device_list, p->devices, p->device_count, true, &list);
    if (error != CL_SUCCESS)
        return error;
    // Stands in when there are no headers, so header_programs is not NULL. Its element is never
    // set, which is fine as the header count passed along is then 0. Comparing against it at the
    // end tells whether there is a heap block to free.
    vcl_program *headers[1];
    vcl_program **header_programs = headers;
    if (num_input_headers != 0) {
        // Returning directly is possible only up to the allocation. After it, failures go into
        // error so that control reaches the free at the end.
        if (input_headers == nullptr || header_include_names == nullptr)
            return CL_INVALID_VALUE;
        header_programs = static_cast<vcl_program **>(cmem_heap_alloc(
            &vclp_state(p->context->device_context)->memory.heap, sizeof(vcl_program *) * num_input_headers));
        if (header_programs == nullptr)
            return CL_OUT_OF_HOST_MEMORY;
        // The loop stops at the first bad header and its error is kept, as each later step runs
        // only while error is CL_SUCCESS.
        for (cl_uint i = 0; i < num_input_headers && error == CL_SUCCESS; i++) {
            vcl_program *header = vcl_program::from_handle(input_headers[i]);
            header_programs[i] = header;
            if (header == nullptr)
                error = CL_INVALID_PROGRAM;
            else if (header->context != p->context)
                error = CL_INVALID_CONTEXT;
            else if (header->source == nullptr)
                error = CL_INVALID_OPERATION;
        }
    } else if (input_headers != nullptr || header_include_names != nullptr) {
        // With a header count of 0, either array being present is an error, the reverse of the
        // test above.
        error = CL_INVALID_VALUE;
    }
    if (error == CL_SUCCESS && pfn_notify == nullptr && user_data != nullptr)
        error = CL_INVALID_VALUE;
    // There must be something to compile: source text or a validated intermediate-language module.
    // A program made from binaries has neither. Headers are held to a narrower rule above and need
    // source text.
    if (error == CL_SUCCESS && p->source == nullptr && p->il_module == nullptr)
        error = CL_INVALID_OPERATION;
    // The one step that does work. The header array is only lent to it and is freed below once it
    // returns.
    if (error == CL_SUCCESS)
        error = vcl_status_to_cl_error(vcl_program_compile(p, &list, options, num_input_headers, header_programs,
                                                           header_include_names, pfn_notify, user_data));
    if (header_programs != headers)
        cmem_heap_free(header_programs);
    return error;
}
VCL_LOCAL_ALIAS(clCompileProgram);

VEXA_EXPORT cl_program CL_API_CALL clLinkProgram(cl_context context, cl_uint num_devices,
                                                 const cl_device_id *device_list, const char *options,
                                                 cl_uint num_input_programs, const cl_program *input_programs,
                                                 void(CL_CALLBACK *pfn_notify)(cl_program program, void *user_data),
                                                 void *user_data, cl_int *errcode_ret)
{
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr)
        return vclp_error(CL_INVALID_CONTEXT, errcode_ret);
    vcl_program_device_list list;
    // There is no program yet, so the context's devices are the allowed ones, and an absent list
    // means all of them.
    cl_int error = vclp_device_list(num_devices, device_list, c->devices, c->device_count, true, &list);
    if (error != CL_SUCCESS)
        return vclp_error(error, errcode_ret);
    // A link needs at least one input, so the allocation below is never asked for 0 bytes.
    if (num_input_programs == 0 || input_programs == nullptr)
        return vclp_error(CL_INVALID_VALUE, errcode_ret);
    auto **inputs = static_cast<vcl_program **>(
        cmem_heap_alloc(&vclp_state(c->device_context)->memory.heap, sizeof(vcl_program *) * num_input_programs));
    if (inputs == nullptr)
        return vclp_error(CL_OUT_OF_HOST_MEMORY, errcode_ret);
    // Inputs must come from the same context as the link. The loop ends at the first bad one,
    // which leaves later elements unset; vcl_program_link is not called in that case.
    for (cl_uint i = 0; i < num_input_programs && error == CL_SUCCESS; i++) {
        inputs[i] = vcl_program::from_handle(input_programs[i]);
        if (inputs[i] == nullptr)
            error = CL_INVALID_PROGRAM;
        else if (inputs[i]->context != c)
            error = CL_INVALID_CONTEXT;
    }
    if (error == CL_SUCCESS && pfn_notify == nullptr && user_data != nullptr)
        error = CL_INVALID_VALUE;
    // Stays NULL when a check failed, and NULL is then the result along with the error.
    vcl_program *program = nullptr;
    if (error == CL_SUCCESS) {
        uint32_t status;
        program = vcl_program_link(c, &list, options, num_input_programs, inputs, pfn_notify, user_data, &status);
        // The error and the program are independent here: a link that ran and failed gives an
        // error code and a program, so the result must not be dropped because error is set.
        error = vcl_status_to_cl_error(status);
    }
    // Reached after failed checks as well as after the link, so the array is freed on both paths.
    cmem_heap_free(inputs);
    if (errcode_ret != nullptr)
        *errcode_ret = error;
    return program != nullptr ? program->handle() : nullptr;
}
VCL_LOCAL_ALIAS(clLinkProgram);

VEXA_EXPORT cl_int CL_API_CALL clUnloadPlatformCompiler(cl_platform_id platform)
{
    // The platform is used only for this check; the unload itself takes no argument and acts on
    // the compiler shared by the whole process.
    if (vcl_platform::from_handle(platform) == nullptr)
        return CL_INVALID_PLATFORM;
    clcc::unload_platform_compiler();
    return CL_SUCCESS;
}
VCL_LOCAL_ALIAS(clUnloadPlatformCompiler);

// Nothing to unload without a platform: the shared compiler goes with the
// last context or clUnloadPlatformCompiler.
VEXA_EXPORT cl_int CL_API_CALL clUnloadCompiler(void)
{
    return CL_SUCCESS;
}
VCL_LOCAL_ALIAS(clUnloadCompiler);
