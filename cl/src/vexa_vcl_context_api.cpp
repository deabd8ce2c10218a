// Entry points of contexts.

#include "cl/src/vexa_vcl_object.h"
#include "osu/platform_dummy/vexa_export.h"

VEXA_EXPORT cl_int CL_API_CALL clRetainContext(cl_context context)
{
    vcl_object *object = vcl_object_checked(context, VCL_TAG_CONTEXT);
    if (object == nullptr)
        return CL_INVALID_CONTEXT;
    vcl_object_retain(object);
    return CL_SUCCESS;
}
VCL_LOCAL_ALIAS(clRetainContext);

VEXA_EXPORT cl_int CL_API_CALL clReleaseContext(cl_context context)
{
    vcl_object *object = vcl_object_checked(context, VCL_TAG_CONTEXT);
    if (object == nullptr)
        return CL_INVALID_CONTEXT;
    vcl_object_release(object);
    return CL_SUCCESS;
}
VCL_LOCAL_ALIAS(clReleaseContext);
