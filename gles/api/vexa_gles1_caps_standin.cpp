// Stand-in until the fixed-function state lands: the test hook's answer for
// the call stands for the capability's state (non-zero: enabled).

#include "gles/api/vexa_gles1_caps.h"
#include "gles/api/vexa_gles_standin.h"

bool gles1_is_fixed_capability_enabled(gles_context *ctx, uint32_t cap)
{
    (void)ctx;
    (void)cap;
    return gles_standin_call("gles1_is_fixed_capability_enabled") != 0;
}
