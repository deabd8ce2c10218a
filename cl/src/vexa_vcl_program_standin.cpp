// Stand-in of program creation from source until program objects are
// written: it checks its arguments as the real entry point does and then
// reports that no compiler is there, so that applications asking for a
// program learn it and go on.

#include "cl/src/vexa_vcl_context.h"
#include "osu/platform_dummy/vexa_export.h"

VEXA_EXPORT cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count, const char **strings,
                                                             const size_t *lengths, cl_int *errcode_ret)
{
    (void)lengths;
    cl_int local;
    if (errcode_ret == nullptr)
        errcode_ret = &local;
    if (vcl_context::from_handle(context) == nullptr) {
        *errcode_ret = CL_INVALID_CONTEXT;
        return nullptr;
    }
    bool missing = count == 0 || strings == nullptr;
    for (cl_uint i = 0; !missing && i < count; i++)
        missing = strings[i] == nullptr;
    *errcode_ret = missing ? CL_INVALID_VALUE : CL_COMPILER_NOT_AVAILABLE;
    return nullptr;
}
VCL_LOCAL_ALIAS(clCreateProgramWithSource);
