// OpenGL ES 1.1 draw texture: a screen-aligned rectangle drawn as two
// triangles from client arrays through the ordinary draw path, with the
// fixed-function state it disturbs saved before and put back after, all
// through the bodies the application's own calls use.

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <string.h>

#include "gles/api/vexa_gles1_matrix.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_params.h"
#include "gles/objects/vexa_gles_vertex_array.h"

namespace {

// gles1_draw_tex rejects bad sizes and an empty viewport first, then runs a fixed sequence:
// glesp_save, neutral matrices and no array buffer, a glesp_rectangle on the stack filled with
// clip-space corners and crop coordinates, one gles_draw_arrays, glesp_restore. The rectangle is
// fed in through the ordinary client array pointers, so the application's arrays point into this
// stack frame until glesp_restore has run. Save and restore also pair up buffer references, which
// is why nothing may return between them. Much of the state is addressed through the active or
// client texture unit and the matrix mode, so the selectors are switched before each access and
// put back last.
const uint32_t glesp_units = GLES1_TEXTURE_UNITS;
// Two triangles of three vertices without indices, so the two corners on the shared diagonal occur
// twice.
const uint32_t glesp_vertices = 6;

// Message ids of the two size checks.
const uint32_t glesp_message_width = 125;
const uint32_t glesp_message_height = 126;

// The other arrays the draw must not read, in the order they are restored.
const GLenum glesp_other_arrays[] = {GL_WEIGHT_ARRAY_OES, GL_MATRIX_INDEX_ARRAY_OES, GL_POINT_SIZE_ARRAY_OES,
                                     GL_COLOR_ARRAY, GL_NORMAL_ARRAY};
// Runs parallel to glesp_other_arrays: the enable saved from slot i is restored through array i,
// so both tables must change together.
const uint32_t glesp_other_slots[] = {GLES1_SLOT_WEIGHT, GLES1_SLOT_MATRIX_INDEX, GLES1_SLOT_POINT_SIZE,
                                      GLES1_SLOT_COLOR, GLES1_SLOT_NORMAL};

// An attribute array as the pointer calls leave it; the buffer is held for
// the call so that the array can get it back even if its name went.
struct glesp_saved_array {
    uint8_t enabled;
    uint32_t type;
    uint8_t components;
    uint8_t unit_scaled;
    uint8_t integer;
    uint32_t stride;
    const void *pointer;
    // Null when no buffer was attached; glesp_restore_pointer then leaves GL_ARRAY_BUFFER empty so
    // that the pointer is taken as a client address again.
    gles_buffer *buffer;
};

// Filled by glesp_save and good for one glesp_restore, which drops the buffer references and
// clears their pointers. Only the top matrix of each stack is kept, which is enough because the
// draw changes matrices in place and neither pushes nor pops.
struct glesp_saved_state {
    uint32_t active_unit;
    uint32_t client_unit;
    uint8_t cube_enabled[glesp_units];
    uint32_t matrix_mode;
    cutils_matrix4 modelview;
    cutils_matrix4 projection;
    cutils_matrix4 palette;
    cutils_matrix4 texture[glesp_units];
    uint8_t clip_plane0;
    gles_buffer *array_buffer; // held
    glesp_saved_array vertex;
    glesp_saved_array texcoords[glesp_units];
    uint8_t others_enabled[sizeof(glesp_other_slots) / sizeof(glesp_other_slots[0])];
};

// The vertices of the two triangles, and texture coordinates per unit.
struct glesp_rectangle {
    float positions[glesp_vertices][4];
    float texcoords[glesp_units][glesp_vertices][2];
};

// Indexed by ctx->matrix_mode, which is a small index and not the GL enum: 1 gives GL_PROJECTION,
// 3 gives GL_TEXTURE.
const GLenum glesp_matrix_modes[] = {GL_MODELVIEW, GL_PROJECTION, GL_MATRIX_PALETTE_OES, GL_TEXTURE};

void glesp_hold(gles_buffer *buffer)
{
    if (buffer != nullptr)
        gles_buffer_retain(buffer);
}

// The buffer is found through the binding that the attribute's format refers to, not in the
// attribute itself. Each saved array takes its own reference, so a buffer shared by several arrays
// is retained and later released once for each.
void glesp_save_array(gles_vertex_array *vao, uint32_t slot, glesp_saved_array *out)
{
    const struct gles_vertex_attrib_format &f = vao->attribs[slot];
    out->enabled = (vao->enabled_mask & (1u << slot)) != 0 ? 1 : 0;
    out->type = f.type;
    out->components = f.components;
    out->unit_scaled = f.unit_scaled;
    out->integer = f.integer;
    out->stride = f.stride;
    out->pointer = f.pointer;
    out->buffer = vao->bindings[f.binding_index].buffer;
    glesp_hold(out->buffer);
}

void glesp_set_array_enabled(gles_context *ctx, GLenum array, uint8_t enabled)
{
    if (enabled != 0)
        gles1_enable_client_state(ctx, array);
    else
        gles1_disable_client_state(ctx, array);
}

void glesp_set_enabled(gles_context *ctx, GLenum cap, uint8_t enabled)
{
    if (enabled != 0)
        gles1_enable(ctx, cap);
    else
        gles1_disable(ctx, cap);
}

// The array's format, buffer and pointer as saved; its enable is put back
// apart. The saved buffer goes back to the array through GL_ARRAY_BUFFER.
void glesp_restore_pointer(gles_context *ctx, uint32_t slot, glesp_saved_array *saved)
{
    gles_buffer_set_generic_binding(ctx, GLES_BUFFER_TARGET_ARRAY, saved->buffer);
    // The pointer call attaches whatever GL_ARRAY_BUFFER holds, so the saved buffer has to be
    // bound first, and our reference may be dropped only afterwards.
    gles_vertex_attrib_pointer(ctx, slot, saved->components, saved->type, saved->unit_scaled, saved->integer,
                               static_cast<int32_t>(saved->stride), saved->pointer);
    if (saved->buffer != nullptr)
        gles_buffer_release(ctx, saved->buffer);
    saved->buffer = nullptr;
}

void glesp_select_unit(gles_context *ctx, uint32_t unit)
{
    gles1_active_texture(ctx, GL_TEXTURE0 + unit);
}

// The current matrix of the mode (of the active unit for GL_TEXTURE).
void glesp_load_identity(gles_context *ctx, GLenum mode)
{
    gles_matrix_mode(ctx, mode);
    gles_load_identity(ctx);
}

void glesp_restore_matrix(gles_context *ctx, GLenum mode, const cutils_matrix4 *saved)
{
    gles_matrix_mode(ctx, mode);
    // An unchanged matrix is left alone, so its dirty bit is not raised for nothing. The
    // comparison is bytewise; values that are equal but differ in bits, such as 0 and -0, are
    // simply copied.
    if (memcmp(ctx->current_matrix, saved, sizeof(*saved)) == 0)
        return;
    *ctx->current_matrix = *saved;
    ctx->matrix_dirty |= ctx->current_matrix_bit;
}

void glesp_save(gles_context *ctx, glesp_saved_state *s)
{
    // Both unit selectors are read before the loop below moves the active unit.
    s->active_unit = gles_get_active_texture_unit(ctx);
    s->client_unit = ctx->client_active_texture;
    for (uint32_t unit = 0; unit < glesp_units; unit++) {
        glesp_select_unit(ctx, unit);
        s->cube_enabled[unit] = gles1_is_enabled(ctx, GL_TEXTURE_CUBE_MAP_OES) != 0 ? 1 : 0;
        // The depth counts the matrices on the stack, so a depth of 1 means the top is entry 0.
        s->texture[unit] = ctx->texture_stacks[unit][ctx->texture_depths[unit] - 1];
    }
    glesp_select_unit(ctx, s->active_unit);
    s->matrix_mode = ctx->matrix_mode;
    s->modelview = ctx->modelview_stack[ctx->modelview_depth - 1];
    s->projection = ctx->projection_stack[ctx->projection_depth - 1];
    s->palette = ctx->palette_matrices[ctx->current_palette_matrix];
    s->clip_plane0 = gles1_is_enabled(ctx, GL_CLIP_PLANE0) != 0 ? 1 : 0;
    s->array_buffer = ctx->buffer_state->generic[GLES_BUFFER_TARGET_ARRAY];
    glesp_hold(s->array_buffer);
    gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    glesp_save_array(vao, GLES1_SLOT_VERTEX, &s->vertex);
    for (uint32_t unit = 0; unit < glesp_units; unit++)
        glesp_save_array(vao, GLES1_SLOT_TEXCOORD0 + unit, &s->texcoords[unit]);
    for (uint32_t i = 0; i < sizeof(glesp_other_slots) / sizeof(glesp_other_slots[0]); i++)
        s->others_enabled[i] = (vao->enabled_mask & (1u << glesp_other_slots[i])) != 0 ? 1 : 0;
}

void glesp_restore(gles_context *ctx, glesp_saved_state *s)
{
    for (uint32_t i = 0; i < sizeof(glesp_other_arrays) / sizeof(glesp_other_arrays[0]); i++)
        glesp_set_array_enabled(ctx, glesp_other_arrays[i], s->others_enabled[i]);
    glesp_set_array_enabled(ctx, GL_VERTEX_ARRAY, s->vertex.enabled);
    for (uint32_t unit = 0; unit < glesp_units; unit++) {
        // The texture-coordinate enable applies to the client active unit, so that is switched
        // first; the pointer restore names its slot directly.
        gles1_client_active_texture(ctx, GL_TEXTURE0 + unit);
        glesp_set_array_enabled(ctx, GL_TEXTURE_COORD_ARRAY, s->texcoords[unit].enabled);
        glesp_restore_pointer(ctx, GLES1_SLOT_TEXCOORD0 + unit, &s->texcoords[unit]);
    }
    glesp_restore_pointer(ctx, GLES1_SLOT_VERTEX, &s->vertex);
    // Has to follow the pointer restores, since each of them leaves its own buffer in this
    // binding.
    gles_buffer_set_generic_binding(ctx, GLES_BUFFER_TARGET_ARRAY, s->array_buffer);
    if (s->array_buffer != nullptr)
        gles_buffer_release(ctx, s->array_buffer);
    s->array_buffer = nullptr;
    glesp_set_enabled(ctx, GL_CLIP_PLANE0, s->clip_plane0);
    glesp_restore_matrix(ctx, GL_MATRIX_PALETTE_OES, &s->palette);
    for (uint32_t unit = 0; unit < glesp_units; unit++) {
        glesp_select_unit(ctx, unit);
        glesp_restore_matrix(ctx, GL_TEXTURE, &s->texture[unit]);
    }
    glesp_restore_matrix(ctx, GL_PROJECTION, &s->projection);
    glesp_restore_matrix(ctx, GL_MODELVIEW, &s->modelview);
    // The matrix restores above changed the mode, so it is set back after them. An index outside
    // the table falls back to GL_MODELVIEW.
    gles_matrix_mode(ctx, glesp_matrix_modes[s->matrix_mode < 4 ? s->matrix_mode : 0]);
    for (uint32_t unit = 0; unit < glesp_units; unit++) {
        glesp_select_unit(ctx, unit);
        glesp_set_enabled(ctx, GL_TEXTURE_CUBE_MAP_OES, s->cube_enabled[unit]);
    }
    // The loops above leave both selectors on the last unit, so they are put back at the very end.
    gles1_client_active_texture(ctx, GL_TEXTURE0 + s->client_unit);
    glesp_select_unit(ctx, s->active_unit);
}

// Maps a depth of 0 to 1 onto clip space -1 to 1 and clamps what lies outside: 0.25 gives -0.5, -3
// gives -1, 7 gives 1.
float glesp_depth(float z)
{
    if (z <= 0.0f)
        return -1.0f;
    if (z > 1.0f)
        return 1.0f;
    return 2.0f * z - 1.0f;
}

// The triangles (x0, y0), (x1, y1), (x0, y1) and (x0, y0), (x1, y0),
// (x1, y1) of corner values a (x0 or s0) and b (x1 or s1).
void glesp_corners(float a0, float b0, float a1, float b1, float out[glesp_vertices][2])
{
    // With a0 < a1 and b0 < b1 both triangles wind counter-clockwise, so they face the same way.
    // Positions and texture coordinates both come from this order, which keeps vertex i at the
    // same corner in each.
    const float xs[glesp_vertices] = {a0, a1, a0, a0, a1, a1};
    const float ys[glesp_vertices] = {b0, b1, b1, b0, b0, b1};
    for (uint32_t i = 0; i < glesp_vertices; i++) {
        out[i][0] = xs[i];
        out[i][1] = ys[i];
    }
}

// viewport_rect holds edges, not a size, so width and height are differences, which the caller has
// checked to be above 0. In a viewport 800 wide, x = 200 and width = 400 give x0 = 2 * 200 / 800 -
// 1 = -0.5 and x1 = -0.5 + 2 * 400 / 800 = 0.5.
void glesp_positions(const gles_context *ctx, float x, float y, float z, float width, float height, glesp_rectangle *r)
{
    const int32_t *v = ctx->viewport_rect;
    const auto vw = static_cast<float>(static_cast<int64_t>(v[2]) - v[0]);
    const auto vh = static_cast<float>(static_cast<int64_t>(v[3]) - v[1]);
    const float x0 = 2.0f * x / vw - 1.0f;
    const float y0 = 2.0f * y / vh - 1.0f;
    const float x1 = x0 + 2.0f * width / vw;
    const float y1 = y0 + 2.0f * height / vh;
    float corners[glesp_vertices][2];
    glesp_corners(x0, y0, x1, y1, corners);
    const float depth = glesp_depth(z);
    for (uint32_t i = 0; i < glesp_vertices; i++) {
        r->positions[i][0] = corners[i][0];
        r->positions[i][1] = corners[i][1];
        r->positions[i][2] = depth;
        // With w = 1 and identity matrices the perspective divide leaves the corners as computed.
        r->positions[i][3] = 1.0f;
    }
}

// Unit by unit: no cube map, and the crop rectangle's coordinates when a
// two-dimensional or external texture is enabled there.
void glesp_texcoords(gles_context *ctx, glesp_rectangle *r)
{
    for (uint32_t unit = 0; unit < glesp_units; unit++) {
        glesp_select_unit(ctx, unit);
        gles1_client_active_texture(ctx, GL_TEXTURE0 + unit);
        gles1_disable(ctx, GL_TEXTURE_CUBE_MAP_OES);
        // An external texture takes precedence: when both targets are enabled on a unit, its crop
        // rectangle is the one used.
        const bool external = gles1_is_enabled(ctx, GL_TEXTURE_EXTERNAL_OES) != 0;
        if (!external && gles1_is_enabled(ctx, GL_TEXTURE_2D) == 0) {
            gles1_disable_client_state(ctx, GL_TEXTURE_COORD_ARRAY);
            continue;
        }
        float crop[8];
        gles1_texture_get_crop_coords(ctx, external ? GLES_TEXTURE_KIND_EXTERNAL : GLES_TEXTURE_KIND_2D, unit, crop);
        // Corners (s0, t0, s0, t1, s1, t0, s1, t1).
        glesp_corners(crop[0], crop[1], crop[6], crop[7], r->texcoords[unit]);
        gles1_enable_client_state(ctx, GL_TEXTURE_COORD_ARRAY);
        // The pointer is a client address only because the caller has already unbound
        // GL_ARRAY_BUFFER; otherwise it would be read as an offset into that buffer.
        gles1_tex_coord_pointer(ctx, 2, GL_FLOAT, 2 * sizeof(float), r->texcoords[unit]);
    }
}

} // namespace

void gles1_draw_tex(gles_context *ctx, float x, float y, float z, float width, float height)
{
    if (width <= 0.0f) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_width);
        return;
    }
    if (height <= 0.0f) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_height);
        return;
    }
    // An empty viewport covers no pixel; the rectangle would divide by 0.
    const int32_t *v = ctx->viewport_rect;
    // The edges are subtracted in 64 bits because the difference of two 32-bit values can overflow
    // 32 bits.
    if (static_cast<int64_t>(v[2]) - v[0] <= 0 || static_cast<int64_t>(v[3]) - v[1] <= 0)
        return;
    glesp_saved_state saved;
    // The checks above return before any state or reference is taken. From here on every path has
    // to reach glesp_restore, or the held buffers leak and the application's state stays changed.
    glesp_save(ctx, &saved);

    // The corners are already in clip space and the crop coordinates final, so every matrix that
    // could transform them becomes identity.
    glesp_load_identity(ctx, GL_MODELVIEW);
    glesp_load_identity(ctx, GL_PROJECTION);
    glesp_load_identity(ctx, GL_MATRIX_PALETTE_OES);
    for (uint32_t unit = 0; unit < glesp_units; unit++) {
        glesp_select_unit(ctx, unit);
        glesp_load_identity(ctx, GL_TEXTURE);
    }
    gles1_disable(ctx, GL_CLIP_PLANE0);
    // Must come before the pointer calls below, which pass addresses in this stack frame.
    gles_bind_buffer(ctx, GL_ARRAY_BUFFER, 0);

    glesp_rectangle rectangle;
    memset(&rectangle, 0, sizeof(rectangle));
    glesp_positions(ctx, x, y, z, width, height, &rectangle);
    gles1_enable_client_state(ctx, GL_VERTEX_ARRAY);
    gles1_vertex_pointer(ctx, 4, GL_FLOAT, 4 * sizeof(float), rectangle.positions);
    glesp_texcoords(ctx, &rectangle);
    // With these arrays off, the draw takes the current colour and normal instead of reading
    // application arrays that may hold fewer than six elements.
    for (GLenum array : glesp_other_arrays)
        gles1_disable_client_state(ctx, array);

    // GL reads client arrays before the draw call returns, so the rectangle need not outlive this
    // function.
    gles_draw_arrays(ctx, GL_TRIANGLES, 0, static_cast<GLsizei>(glesp_vertices));

    glesp_restore(ctx, &saved);
}
