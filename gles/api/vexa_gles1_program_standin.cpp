// Stand-ins of the program object model and the back end's binding
// layouts until they land: the test hook's answer is their status.

#include "gles/api/vexa_gles1_draw.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_step_hook.h"

// The program executable built from generated binaries (the program object
// model): no executable yet, the hook's answer is the status.
uint32_t gles1p_program_executable_from_binaries(gles_context *ctx, void *vertex_shader, void *fragment_shader,
                                                 uint8_t point_size_off, void **executable)
{
    (void)ctx;
    (void)vertex_shader;
    (void)fragment_shader;
    (void)point_size_off;
    *executable = nullptr;
    return gles_step_hook_call("cpom_program_executable_from_binaries");
}

// The back end's two binding layouts of the fixed-function resource layout.
uint32_t gles1p_backend_layouts_create(gles_context *ctx, gles1_backend *backend)
{
    (void)ctx;
    (void)backend;
    return gles_step_hook_call("gfx_resource_layout_add");
}
