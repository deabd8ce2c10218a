// The OpenGL ES 1.1 fixed-function back end: the resource layout and
// texture slots made with the fixed-function state, the generated program's
// creation and binding, the transforms written into the constant block, the
// per-primitive point and line size, the point parameters and the alpha
// function.

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <string.h>

#include "gles/api/vexa_gles1_matrix.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// Feeds the state that generated shaders read: matrices and half floats go into the two constant
// blocks of gles1_fixed_state, choices that select a shader go into its vertex and fragment keys,
// and slots and the bound program go into a gles1_backend record. gles1_backend_init creates that
// record and must succeed before gles1_program_bind or gles1_set_texture_slot, which use it
// without a null test. Matrix and viewport changes are picked up lazily by gles1_update_transform.
// Key bits set by gles1_set_primitive_size are read again when a program is created.
const uint32_t kTextureSlotKind = 4;
// Slot i is given binding i + 8, so slot 0 has binding 8 and slot 3 has binding 11.
const uint32_t kTextureSlotBindingBase = 8;
const uint32_t kProgramChangeBit = 1u << 8;

// Reached through program->destroy when the last reference goes. The executable is released first
// because its pointer lives in the record being freed.
void glesp_program_destroy(gles1_program *program)
{
    gles1p_executable_release(program->executable);
    gles1p_free(program);
}

// The 2x2 surface rotation of rotations 0, 90, 180 and 270 degrees.
const float kRotations[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};

// Folds the viewport's half extents, the surface rotation and the y flip into the top projection
// matrix. The result is kept in prerotated_projection, so a later change of the modelview alone
// needs one multiply.
void glesp_rebuild_projection(gles_context *ctx, gles1_fixed_state *ff)
{
    // The viewport's size: its far edges less its origin, as glViewport
    // wrapped them.
    const int32_t *r = ctx->viewport_rect;
    // The subtraction is unsigned because signed overflow is undefined. A rectangle of {10, 20,
    // 650, 500} gives hw = 320 and hh = 240.
    float hw =
        static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(r[2]) - static_cast<uint32_t>(r[0]))) / 2.0f;
    float hh =
        static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(r[3]) - static_cast<uint32_t>(r[1]))) / 2.0f;
    float dz = (ctx->depth_far - ctx->depth_near) / 2.0f;
    // The mask keeps the index inside the four rows of kRotations.
    uint32_t rotation = ctx->framebuffer_geometry[2] & 3u;
    const float *t = kRotations[rotation];
    float flip = ctx->framebuffer_y_flip != 0 ? -1.0f : 1.0f;

    cutils_matrix4 s;
    memset(&s, 0, sizeof(s));
    // Even rotations have their non-zero terms on the diagonal, odd ones off it, where the extents
    // also change rows. With hw = 320, hh = 240 and no flip, rotation 1 gives m[4] = -240 and m[1]
    // = 320.
    if (rotation == 0 || rotation == 2) {
        s.m[0] = hw * t[0];
        s.m[5] = flip * hh * t[3];
    } else {
        s.m[4] = hh * t[1];        // row 0, column 1
        s.m[1] = flip * hw * t[2]; // row 1, column 0
    }
    s.m[10] = dz;
    s.m[15] = 1.0f;

    // + 0.0f: a negated zero is stored as +0.
    const float halves[4] = {t[0], -t[1], flip * -t[2], flip * t[3]};
    // Each half takes two bytes, hence the step of 2. Rotation 0 with the flip on stores 1, 0, 0,
    // -1.
    for (uint32_t i = 0; i < 4; i++)
        gles1_store_half(ff->draw_constants, GLES1_DC_ROTATION + 2 * i, halves[i] + 0.0f);

    // The output is also the left operand, so this relies on the multiply accepting that overlap.
    // Stack depths count from 1, so the top matrix is at depth - 1.
    cutils_matrix4_multiply(&s, &s, &ctx->projection_stack[ctx->projection_depth - 1]);
    // Cleared after the multiply, which writes s, so that no flag it leaves behind reaches the
    // product with the modelview.
    s.identity = 0;
    s.linear = 0;
    ff->prerotated_projection = s;
    memcpy(ff->constants + GLES1_CB_PROJECTION, s.m, sizeof(s.m));
}

} // namespace

// Returns 0, 2 when memory runs out, or the status of the layout creation. ff->backend is set
// last, so a failure leaves it as it was and everything made so far is undone.
uint32_t gles1_backend_init(gles_context *ctx, gles1_fixed_state *ff)
{
    gles1_backend *backend = static_cast<gles1_backend *>(gles1p_alloc(ctx, sizeof(gles1_backend)));
    if (backend == nullptr)
        return 2;
    memset(backend, 0, sizeof(*backend));
    // The sixteen records differ in their kind and in the flag, which is 1 throughout table 0 and
    // 0 in table 1.
    for (uint32_t table = 0; table < 2; table++) {
        for (uint32_t kind = 0; kind < 8; kind++) {
            gles1_resource_binding *b = &backend->tables[table][kind];
            b->kind = kind;
            b->one = 1;
            b->minus_one = -1;
            b->sixteen = 16;
            b->flag = table == 0 ? 1 : 0;
        }
    }
    uint32_t status = gles1p_backend_layouts_create(ctx, backend);
    if (status != 0) {
        gles1p_free(backend);
        return status;
    }
    backend->slots =
        static_cast<gles1_texture_slot *>(gles1p_alloc(ctx, GLES1_TEXTURE_UNITS * sizeof(gles1_texture_slot)));
    if (backend->slots == nullptr) {
        gles1p_backend_layouts_destroy(backend);
        gles1p_free(backend);
        return 2;
    }
    backend->slot_count = GLES1_TEXTURE_UNITS;
    for (uint32_t i = 0; i < GLES1_TEXTURE_UNITS; i++) {
        gles1_texture_slot *slot = &backend->slots[i];
        slot->kind = kTextureSlotKind;
        slot->index = i;
        slot->kind_again = kTextureSlotKind;
        slot->binding = i + kTextureSlotBindingBase;
        slot->flag = 1;
        slot->value = i;
        backend->slot_generation++;
        backend->binding_kind_mask |= 1u << kTextureSlotKind;
    }
    // These entries point at the state's own blocks, so values written later by the transform and
    // alpha code need no new registration. ff has to outlive the back end.
    backend->constant_sources[0] = {ff->constants, GLES1_CONSTANT_BLOCK_SIZE};
    backend->constant_sources[1] = {ff->draw_constants, GLES1_DRAW_CONSTANTS_SIZE};
    backend->vertex_state = {ff->vertex_state, GLES1_VS_STATE_SIZE};
    ff->backend = backend;
    return 0;
}

// Clears each pointer once its object is gone, so a second call finds nothing to release. The
// slots and layouts go before the record through which they are reached.
void gles1_backend_term(gles_context *ctx)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    if (ff->current_program != nullptr) {
        gles1_program_release(ff->current_program);
        ff->current_program = nullptr;
    }
    gles1_backend *backend = ff->backend;
    if (backend == nullptr)
        return;
    gles1p_free(backend->slots);
    gles1p_backend_layouts_destroy(backend);
    gles1p_free(backend);
    ff->backend = nullptr;
}

// Returns 1 on success and 0 on failure, unlike the status codes used elsewhere here. On failure
// the GL error is set and *program is not written; on success the caller owns the single
// reference.
uint32_t gles1_program_create(gles_context *ctx, const gles1_shader_entry *vertex_shader,
                              const gles1_shader_entry *fragment_shader, gles1_program **program)
{
    const gles1_fixed_state *ff = gles1_get_state(ctx);
    // Read from the current vertex key, so gles1_set_primitive_size must already have run for the
    // primitive being drawn.
    uint8_t point_size_off = (ff->vertex_key[0] & GLES1_VKEY0_POINT_SIZE_PER_VERTEX) == 0 ? 1 : 0;
    void *executable = nullptr;
    uint32_t status =
        gles1p_program_executable_from_binaries(ctx, vertex_shader, fragment_shader, point_size_off, &executable);
    gles1_program *made = nullptr;
    if (status == 0) {
        made = static_cast<gles1_program *>(gles1p_alloc(ctx, sizeof(gles1_program)));
        if (made == nullptr) {
            // Nothing else owns the executable yet, so it would leak without this release.
            gles1p_executable_release(executable);
            status = 2;
        }
    }
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return 0;
    }
    made->destroy = glesp_program_destroy;
    made->refcount = 1;
    made->executable = executable;
    *program = made;
    return 1;
}

// The acquire-release decrement makes writes by other holders visible to the thread that drops the
// count to 0 and destroys the program.
void gles1_program_release(gles1_program *program)
{
    if (__atomic_sub_fetch(&program->refcount, 1, __ATOMIC_ACQ_REL) == 0)
        program->destroy(program);
}

// Stores the pointer without taking a reference, so another holder must keep the program alive
// while it is bound.
void gles1_program_bind(gles_context *ctx, gles1_program *program)
{
    gles1_backend *backend = gles1_get_state(ctx)->backend;
    backend->bound_program = program;
    backend->program_change_flags |= kProgramChangeBit;
    backend->program_bound = 1;
}

// The slot must be below GLES1_TEXTURE_UNITS; it is not checked here. The generation moves even
// when the value is unchanged.
void gles1_set_texture_slot(gles_context *ctx, uint32_t slot, uint32_t value)
{
    gles1_backend *backend = gles1_get_state(ctx)->backend;
    backend->slots[slot].value = value;
    backend->slot_generation++;
}

void gles1_update_transform(gles_context *ctx)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    bool m = (ctx->matrix_dirty & GLES1_MATRIX_DIRTY_MODELVIEW) != 0;
    bool p = (ctx->matrix_dirty & GLES1_MATRIX_DIRTY_PROJECTION) != 0;
    // Tested for inequality, so a counter that wraps still reads as a change.
    bool v = ff->viewport_generation_seen != ctx->viewport_generation;
    // Just these two bits are consumed; other dirty bits stay for whoever handles them.
    ctx->matrix_dirty &= ~(GLES1_MATRIX_DIRTY_MODELVIEW | GLES1_MATRIX_DIRTY_PROJECTION);
    ff->viewport_generation_seen = ctx->viewport_generation;
    if (!m && !p && !v)
        return;
    // Must come before the MVP product below, which reads prerotated_projection.
    if (p || v)
        glesp_rebuild_projection(ctx, ff);
    const cutils_matrix4 *modelview = &ctx->modelview_stack[ctx->modelview_depth - 1];
    if (m) {
        memcpy(ff->constants + GLES1_CB_MODELVIEW, modelview->m, sizeof(modelview->m));
        // The normal matrix derives from the modelview, so a change of projection or viewport does
        // not mark it.
        ff->flags |= GLES1_FLAG_NORMAL_MATRIX_DIRTY;
    }
    cutils_matrix4 mvp;
    cutils_matrix4_multiply(&mvp, &ff->prerotated_projection, modelview);
    memcpy(ff->constants + GLES1_CB_MVP, mvp.m, sizeof(mvp.m));
}

// Primitive 1 takes the point path, and 2, 4 and 6 restore the line width. Other values just clear
// the two point bits, so a previous point draw does not affect their shader keys.
void gles1_set_primitive_size(gles_context *ctx, uint32_t primitive)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    ff->fragment_key[0] &= ~GLES1_FKEY0_SMOOTH_POINT;
    if (primitive == 1) {
        bool per_vertex = gles1_is_client_state_enabled(ctx, GL_POINT_SIZE_ARRAY_OES) != 0 ||
                          (ff->vertex_key[0] & GLES1_VKEY0_POINT_ATTENUATION) != 0;
        if ((ff->flags & GLES1_FLAG_POINT_SMOOTH) != 0)
            ff->fragment_key[0] |= GLES1_FKEY0_SMOOTH_POINT;
        if (per_vertex) {
            ff->vertex_key[0] |= GLES1_VKEY0_POINT_SIZE_PER_VERTEX;
        } else {
            // With a range of 1 to 64, a size of 0.5 becomes 1 and a size of 100 becomes 64.
            float size = ff->point_size;
            if (size <= ff->point_size_min)
                size = ff->point_size_min;
            else if (size > ff->point_size_max)
                size = ff->point_size_max;
            // A fixed point size travels through the line width state, which is why line
            // primitives must set line_width_effective again below.
            gles_state_set_line_width(ctx, size);
            ff->vertex_key[0] &= ~GLES1_VKEY0_POINT_SIZE_PER_VERTEX;
        }
        return;
    }
    ff->vertex_key[0] &= ~GLES1_VKEY0_POINT_SIZE_PER_VERTEX;
    if (primitive == 2 || primitive == 4 || primitive == 6)
        gles_state_set_line_width(ctx, ctx->line_width_effective);
}

// The sign is tested before the name, so a negative value with an unknown pname reports
// GL_INVALID_VALUE. Each accepted value is kept as a float and in fixed point.
void gles1_point_parameter(gles_context *ctx, GLenum pname, GLfloat value)
{
    if (value < 0.0f) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
        return;
    }
    gles1_fixed_state *ff = gles1_get_state(ctx);
    switch (pname) {
    case GL_POINT_SIZE_MIN:
        ff->point_size_min = value;
        ff->point_size_min_fixed = gles_state_float_to_fixed(value);
        break;
    case GL_POINT_SIZE_MAX:
        ff->point_size_max = value;
        ff->point_size_max_fixed = gles_state_float_to_fixed(value);
        break;
    case GL_POINT_FADE_THRESHOLD_SIZE:
        ff->point_fade_threshold = value;
        ff->point_fade_threshold_fixed = gles_state_float_to_fixed(value);
        // The fade threshold is not part of the raster block, so it skips the update and mark
        // below.
        return;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    gles_raster_block *rs = &gles_state_get_blocks(ctx)->raster_block;
    rs->point_size_range[0] = ff->point_size_min;
    rs->point_size_range[1] = ff->point_size_max;
    gles_state_mark(&rs->header, GLES_STATE_CHANGE_RASTER);
}

void gles1_alpha_func(gles_context *ctx, GLenum func, GLfloat ref)
{
    // The eight comparison functions are consecutive enums, 0x0200 to 0x0207, so a range test is
    // enough.
    if (func < GL_NEVER || func > GL_ALWAYS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FUNC);
        return;
    }
    gles1_fixed_state *ff = gles1_get_state(ctx);
    // Stored before gles1_update_alpha_test_key, which reads it back. The context keeps ref as
    // passed, while the shader constant gets the clamped value.
    ctx->alpha_test_func = func;
    ctx->alpha_test_ref = ref;
    float clamped = gles_state_clamp_unit(ref);
    gles1_update_alpha_test_key(ctx);
    gles1_store_half(ff->draw_constants, GLES1_DC_ALPHA_REF, clamped);
}

void gles1_update_alpha_test_key(gles_context *ctx)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    if (ff == nullptr)
        return;
    // A disabled test compares as GL_ALWAYS.
    uint32_t func = (ctx->enable_bits & GLES_ENABLE_ALPHA_TEST) != 0 ? ctx->alpha_test_func : GL_ALWAYS;
    // The old field is masked out first, since OR alone would mix two functions. GL_LESS is stored
    // as 1 and GL_ALWAYS as 7.
    ff->fragment_key[1] =
        (ff->fragment_key[1] & ~GLES1_FKEY1_ALPHA_FUNC_MASK) | ((func - GL_NEVER) << GLES1_FKEY1_ALPHA_FUNC_SHIFT);
}
