// Stand-ins until the object subsystem lands: vertex arrays and image
// units cannot be bound yet, so their bindings read as the default
// (name 0, arrays disabled, empty image bindings) and the vertex state as it
// starts. The client arrays are the test hook's answer (0 without one).

#include "gles/objects/vexa_gles_objects.h"

#include "gles/api/vexa_gles_standin.h"

uint8_t gles1_is_client_state_enabled(gles_context *ctx, uint32_t array)
{
    (void)ctx;
    (void)array;
    return gles_standin_call("gles1_is_client_state_enabled") != 0 ? 1 : 0;
}

uint32_t gles_vertex_array_get_binding_buffer_name(gles_context *ctx, uint32_t index)
{
    (void)ctx;
    (void)index;
    return 0;
}

int64_t gles_vertex_array_get_binding_offset(gles_context *ctx, uint32_t index)
{
    (void)ctx;
    (void)index;
    return 0;
}

uint32_t gles_vertex_array_get_binding_stride(gles_context *ctx, uint32_t index)
{
    // A binding's default stride is 16 bytes.
    (void)ctx;
    (void)index;
    return 16;
}

#define GLESP_IMAGE_UNIT_STANDIN(name, value)                                                                          \
    uint32_t name(gles_context *ctx, uint32_t unit)                                                                    \
    {                                                                                                                  \
        (void)ctx;                                                                                                     \
        (void)unit;                                                                                                    \
        return value;                                                                                                  \
    }

// An unused image unit: no texture, level 0, not layered, layer 0, read
// only, GL_R32UI.
GLESP_IMAGE_UNIT_STANDIN(gles_image_unit_get_texture_name, 0)
GLESP_IMAGE_UNIT_STANDIN(gles_image_unit_get_level, 0)
GLESP_IMAGE_UNIT_STANDIN(gles_image_unit_get_layered, 0)
GLESP_IMAGE_UNIT_STANDIN(gles_image_unit_get_layer, 0)
GLESP_IMAGE_UNIT_STANDIN(gles_image_unit_get_access, 0x88B8)
GLESP_IMAGE_UNIT_STANDIN(gles_image_unit_get_format, 0x8236)

uint32_t gles_transform_feedback_get_bound_name(gles_context *ctx)
{
    (void)ctx;
    return 0;
}

uint32_t gles_get_patch_vertices(gles_context *ctx)
{
    // The vertex state starts with three vertices per patch.
    (void)ctx;
    return 3;
}
