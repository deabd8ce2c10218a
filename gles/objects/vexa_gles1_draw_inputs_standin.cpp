// Stand-ins until textures and the vertex-array object model land: what a
// fixed-function draw reads of the client arrays, the vertex inputs and the
// bound textures. Answers are a new context's unless a test set others.

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <atomic>

#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

std::atomic<const gles1p_draw_inputs *> glesp_inputs{nullptr};

// No texture is complete; texture coordinates come from four-component
// current values (arrays 6..17 disabled), palette attributes likewise.
const gles1p_draw_inputs glesp_default_inputs = {{0, 0, 0}, {}, {}, 0xFFFu, 4u};

const gles1p_draw_inputs *glesp_get(void)
{
    const gles1p_draw_inputs *inputs = glesp_inputs.load();
    return inputs != nullptr ? inputs : &glesp_default_inputs;
}

} // namespace

void gles1p_set_draw_inputs(const gles1p_draw_inputs *inputs)
{
    glesp_inputs.store(inputs);
}

int32_t gles1_get_client_array_state(gles_context *ctx, uint32_t pname)
{
    (void)ctx;
    switch (pname) {
    case GL_VERTEX_ARRAY_SIZE:
    case GL_COLOR_ARRAY_SIZE:
    case GL_TEXTURE_COORD_ARRAY_SIZE:
    case GL_WEIGHT_ARRAY_SIZE_OES:
    case GL_MATRIX_INDEX_ARRAY_SIZE_OES:
        return 4;
    case GL_VERTEX_ARRAY_TYPE:
    case GL_NORMAL_ARRAY_TYPE:
    case GL_COLOR_ARRAY_TYPE:
    case GL_TEXTURE_COORD_ARRAY_TYPE:
    case GL_WEIGHT_ARRAY_TYPE_OES:
    case GL_MATRIX_INDEX_ARRAY_TYPE_OES:
    case GL_POINT_SIZE_ARRAY_TYPE_OES:
        return GL_FLOAT;
    case GL_CLIENT_ACTIVE_TEXTURE:
        return GL_TEXTURE0;
    default:
        return 0;
    }
}

bool gles1_get_client_array_pointer(gles_context *ctx, uint32_t pname, void **out)
{
    switch (pname) {
    case GL_VERTEX_ARRAY_POINTER:
    case GL_NORMAL_ARRAY_POINTER:
    case GL_COLOR_ARRAY_POINTER:
    case GL_TEXTURE_COORD_ARRAY_POINTER:
    case GL_WEIGHT_ARRAY_POINTER_OES:
    case GL_MATRIX_INDEX_ARRAY_POINTER_OES:
    case GL_POINT_SIZE_ARRAY_POINTER_OES:
        *out = nullptr;
        return true;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return false;
    }
}

void gles1_get_texcoord_size4_mask(gles_context *ctx, uint32_t out[3])
{
    (void)ctx;
    out[0] = glesp_get()->texcoord_size4_mask;
    out[1] = 0;
    out[2] = 0;
}

uint32_t gles1_get_palette_vertex_units(gles_context *ctx)
{
    (void)ctx;
    return glesp_get()->palette_vertex_units;
}

void gles_vertex_set_program_inputs(gles_context *ctx, uint16_t key, uint32_t word0, uint32_t word1, uint32_t word2)
{
    (void)ctx;
    (void)key;
    (void)word0;
    (void)word1;
    (void)word2;
    gles_standin_call("gles_vertex_set_program_inputs");
}

void gles_texture_filter_unit_mask(gles_context *ctx, uint32_t kind, const uint32_t in[3], uint32_t out[3])
{
    (void)ctx;
    const gles1p_draw_inputs *inputs = glesp_get();
    out[0] = kind < 3 ? in[0] & inputs->complete[kind] : 0;
    out[1] = 0;
    out[2] = 0;
}

gles_format gles_texture_get_base_format(gles_context *ctx, uint32_t kind, uint32_t unit)
{
    (void)ctx;
    return kind < 3 && unit < 8 ? glesp_get()->formats[kind][unit] : 0;
}

uint32_t gles_texture_external_yuv_mode(gles_context *ctx, uint32_t kind, uint32_t unit)
{
    (void)ctx;
    return kind == 2 && unit < 8 ? glesp_get()->yuv_modes[unit] : 0;
}
