// Stand-in until the object subsystem lands: transform feedback objects
// cannot be bound yet, so the binding reads as the default (name 0).

#include "gles/objects/vexa_gles_objects.h"

#include "gles/api/vexa_gles_standin.h"

uint32_t gles_transform_feedback_get_bound_name(gles_context *ctx)
{
    (void)ctx;
    return 0;
}
