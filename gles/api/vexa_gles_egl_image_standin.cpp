// Stand-ins until textures can be exported: no name has an object
// to export, so each answers "bad parameter" unless the test hook gives
// another status.

#include "gles/api/vexa_gles_egl_image.h"

#include "gles/api/vexa_gles_standin.h"

namespace {

uint32_t glesp_export_standin(const char *function, cobj_template **out)
{
    *out = nullptr;
    uint32_t status = gles_standin_call(function);
    return status != 0 ? status : 5;
}

} // namespace

uint32_t gles_texture_export_egl_image_2d(gles_context *, uint32_t, int32_t, cobj_template **out)
{
    return glesp_export_standin("gles_texture_export_egl_image_2d", out);
}

uint32_t gles_texture_export_egl_image_cube(gles_context *, uint32_t, uint32_t, int32_t, cobj_template **out)
{
    return glesp_export_standin("gles_texture_export_egl_image_cube", out);
}
