// Stand-ins until the object subsystem lands: image units cannot be bound
// yet, so their bindings read as empty.

#include "gles/objects/vexa_gles_objects.h"

#include "gles/api/vexa_gles_standin.h"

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
