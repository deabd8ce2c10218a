// Stand-ins until the object subsystem lands: nothing can be bound yet, so
// every binding reads as the default (name 0, unit 0, arrays disabled). The
// active unit and the client arrays are the test hook's answer (0 without one).

#include "gles/objects/vexa_gles_objects.h"

#include "gles/api/vexa_gles_standin.h"

uint32_t gles_get_active_texture_unit(gles_context *ctx)
{
    (void)ctx;
    return gles_standin_call("gles_get_active_texture_unit");
}

uint32_t gles_texture_get_binding_name(gles_context *ctx, uint32_t target_index)
{
    (void)ctx;
    (void)target_index;
    return 0;
}

uint32_t gles_vertex_array_get_bound_name(gles_context *ctx)
{
    (void)ctx;
    return 0;
}

uint32_t gles_buffer_get_bound_name(gles_context *ctx, uint32_t target)
{
    (void)ctx;
    (void)target;
    return 0;
}

uint32_t gles_vertex_array_get_element_buffer_name(gles_context *ctx)
{
    (void)ctx;
    return 0;
}

uint8_t gles1_is_client_state_enabled(gles_context *ctx, uint32_t array)
{
    (void)ctx;
    (void)array;
    return gles_standin_call("gles1_is_client_state_enabled") != 0 ? 1 : 0;
}
