// OpenGL ES 1.1 matrix stacks and the matrix palette: selection, the
// commands that change the current matrix in float and 16.16 fixed point,
// and the change bits the draw code uploads by. The identity and linear
// (affine) flags let redundant calls skip both the multiply and the upload.

#include "gles/api/vexa_gles1_matrix.h"

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <string.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// Pi / 180 rounded to float; gles_rotatef multiplies its angle by this, so 90 degrees becomes
// about 1.5707963 radians.
const float kDegreesToRadians = 0.017453292f;

// Content and flags are written together because the flags describe the content: code that stores
// into m has to bring both flags up to date, or the later shortcuts act on a stale description.
void glesp_matrix_identity(cutils_matrix4 *m)
{
    cutils_matrix4_set_identity(m);
    m->identity = 1;
    m->linear = 1;
}

// The bit was chosen along with the current matrix by gles1_matrix_select_current, so the mark
// lands on the stack that was changed. OR keeps the bits of other stacks that still wait for their
// upload.
void glesp_mark(gles_context *ctx)
{
    ctx->matrix_dirty |= ctx->current_matrix_bit;
}

// Flags from the content: exact float comparisons, so -0.0 counts as 0.
void glesp_flags_from_content(cutils_matrix4 *m)
{
    bool identity = true;
    // Elements 0, 5, 10 and 15 are the diagonal of the 16 floats, hence i % 5. A NaN element
    // differs from both expected values, so it ends the loop with identity false.
    for (uint32_t i = 0; i < 16; i++) {
        float expected = i % 5 == 0 ? 1.0f : 0.0f;
        if (m->m[i] != expected) {
            identity = false;
            break;
        }
    }
    m->identity = identity ? 1 : 0;
    // In the column-major order OpenGL ES uses, these four elements are the bottom row. 0, 0, 0, 1
    // there means the matrix leaves w as it was.
    m->linear = m->m[3] == 0.0f && m->m[7] == 0.0f && m->m[11] == 0.0f && m->m[15] == 1.0f ? 1 : 0;
}

// current = made, or current x made; the linear flag is made's after an
// identity and kept otherwise. The identity flag is cleared.
void glesp_apply(gles_context *ctx, const cutils_matrix4 *made)
{
    cutils_matrix4 *current = ctx->current_matrix;
    // Identity x made is made, so copying the 16 floats gives the product without a multiply. Only
    // m is copied; the flags are set separately around it.
    if (current->identity != 0) {
        memcpy(current->m, made->m, sizeof(current->m));
        current->linear = made->linear;
    } else {
        // The current matrix is both the destination and the left operand, so this relies on the
        // multiply accepting an output that overlaps an input.
        cutils_matrix4_multiply(current, current, made);
    }
    // Cleared even if the result happens to be the identity, as after glTranslatef(0, 0, 0). A 0
    // here means "not known to be the identity", which costs a shortcut but never a wrong result.
    current->identity = 0;
    glesp_mark(ctx);
}

// The fixed-point matrix commands run the float body on the converted
// values (a NULL array is the float body's error).
void glesp_matrix_fixed(gles_context *ctx, void (*body)(gles_context *, const GLfloat *), const GLfixed *m)
{
    // Tested before the conversion, which reads 16 elements from m. Passing the null on lets one
    // place raise the error for both the float and the fixed-point command.
    if (m == nullptr) {
        body(ctx, nullptr);
        return;
    }
    // A local array is enough: both bodies that come through here, gles_load_matrixf and
    // gles_mult_matrixf, copy the elements out before they return.
    float values[16];
    gles_convert_values(values, GLES_VALUE_FLOAT, m, GLES_VALUE_FIXED, 16);
    body(ctx, values);
}

// True if one of the three extents is zero, which would make the frustum and ortho matrices divide
// by zero. Reversed ranges pass: l = 10, r = 0 gives -10, a valid mirrored volume.
bool glesp_volume_is_flat(float l, float r, float b, float t, float n, float f)
{
    return r - l == 0.0f || t - b == 0.0f || f - n == 0.0f;
}

// The common signature of cutils_matrix4_make_frustum and cutils_matrix4_make_ortho, which lets
// glesp_multiply_volume serve both commands.
typedef void (*glesp_make_volume_fn)(cutils_matrix4 *m, float l, float r, float b, float t, float n, float f);

// Frustum and ortho always multiply (no identity shortcut) and claim nothing.
void glesp_multiply_volume(gles_context *ctx, bool invalid, uint32_t message, glesp_make_volume_fn make, float l,
                           float r, float b, float t, float n, float f)
{
    // The caller has already judged the values by its own rule. Leaving here keeps the current
    // matrix, its flags and the change bits as they were, as a failing GL command must.
    if (invalid) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, message);
        return;
    }
    cutils_matrix4 made;
    make(&made, l, r, b, t, n, f);
    cutils_matrix4 *current = ctx->current_matrix;
    cutils_matrix4_multiply(current, current, &made);
    // The old flags described the matrix before the multiply. An identity flag left at 1 would
    // make a later glLoadIdentity return early and keep the projection in place.
    current->identity = 0;
    current->linear = 0;
    glesp_mark(ctx);
}

typedef void (*glesp_volume_fn)(gles_context *ctx, GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f);

// The fixed-point volume commands run the float body on the converted values.
void glesp_volume_fixed(gles_context *ctx, glesp_volume_fn body, GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n,
                        GLfixed f)
{
    // Conversion comes first and the checks run on the floats, so both forms of a command reject
    // the same volumes. In 16.16 the value 0x18000 becomes 1.5.
    body(ctx, gles_fixed_to_float(l), gles_fixed_to_float(r), gles_fixed_to_float(b), gles_fixed_to_float(t),
         gles_fixed_to_float(n), gles_fixed_to_float(f));
}

} // namespace

// The matrix commands work only through the four cached members set here. They go stale when the
// mode, the active texture unit or the palette index changes, so each such change has to be
// followed by this call.
void gles1_matrix_select_current(gles_context *ctx)
{
    switch (ctx->matrix_mode) {
    case GLES1_MATRIX_MODELVIEW:
        ctx->current_stack_depth = &ctx->modelview_depth;
        // Depths count from 1, so the top is at depth - 1 and a depth of 1 means element 0. A
        // depth of 0 would index before the stack.
        ctx->current_matrix = &ctx->modelview_stack[ctx->modelview_depth - 1];
        ctx->current_stack_limit = GLES1_MATRIX_STACK_DEPTH;
        ctx->current_matrix_bit = GLES1_MATRIX_DIRTY_MODELVIEW;
        break;
    case GLES1_MATRIX_PROJECTION:
        ctx->current_stack_depth = &ctx->projection_depth;
        ctx->current_matrix = &ctx->projection_stack[ctx->projection_depth - 1];
        ctx->current_stack_limit = GLES1_MATRIX_STACK_DEPTH;
        ctx->current_matrix_bit = GLES1_MATRIX_DIRTY_PROJECTION;
        break;
    case GLES1_MATRIX_PALETTE:
        // The palette is an array, not a stack. Depth 1 with limit 1 makes glPushMatrix overflow
        // (1 >= 1) and glPopMatrix underflow (1 < 2), so the pointer can't wander to a
        // neighbouring palette entry.
        ctx->palette_depth = 1;
        ctx->current_stack_depth = &ctx->palette_depth;
        ctx->current_matrix = &ctx->palette_matrices[ctx->current_palette_matrix];
        ctx->current_stack_limit = 1;
        ctx->current_matrix_bit = GLES1_MATRIX_DIRTY_PALETTE;
        break;
    default: {
        uint32_t unit = gles_get_active_texture_unit(ctx);
        // The active unit may lie past the eight texture stacks; unit 0 then stands in, which
        // keeps the indexing below in range.
        if (unit >= GLES1_MATRIX_TEXTURE_UNITS)
            unit = 0;
        ctx->current_stack_depth = &ctx->texture_depths[unit];
        ctx->current_matrix = &ctx->texture_stacks[unit][ctx->texture_depths[unit] - 1];
        ctx->current_stack_limit = GLES1_MATRIX_STACK_DEPTH;
        // Each unit has its own bit: unit 2 gives bit 3 + 2 = 5, and unit 7 gives bit 10, the
        // highest one in GLES1_MATRIX_DIRTY_ALL.
        ctx->current_matrix_bit = GLES1_MATRIX_DIRTY_TEXTURE0 << unit;
        break;
    }
    }
}

void gles1_matrix_stacks_reset(gles_context *ctx)
{
    ctx->matrix_mode = GLES1_MATRIX_MODELVIEW;
    // Only the bottom entry needs a value, since glPushMatrix fills each deeper entry before it
    // becomes the top.
    glesp_matrix_identity(&ctx->modelview_stack[0]);
    ctx->modelview_depth = 1;
    glesp_matrix_identity(&ctx->projection_stack[0]);
    ctx->projection_depth = 1;
    for (uint32_t u = 0; u < GLES1_MATRIX_TEXTURE_UNITS; u++) {
        glesp_matrix_identity(&ctx->texture_stacks[u][0]);
        ctx->texture_depths[u] = 1;
    }
    for (cutils_matrix4 &m : ctx->palette_matrices)
        glesp_matrix_identity(&m);
    ctx->current_palette_matrix = 0;
    ctx->palette_depth = 1;
    ctx->matrix_dirty = GLES1_MATRIX_DIRTY_ALL;
    // Last, because the selection reads the mode and depth set above to compute its pointers.
    gles1_matrix_select_current(ctx);
}

void gles_matrix_mode(gles_context *ctx, GLenum mode)
{
    // The GL enum is translated to a compact code before anything is stored, so an unknown mode
    // leaves the selection alone.
    uint32_t code;
    switch (mode) {
    case GL_MODELVIEW:
        code = GLES1_MATRIX_MODELVIEW;
        break;
    case GL_PROJECTION:
        code = GLES1_MATRIX_PROJECTION;
        break;
    case GL_TEXTURE:
        code = GLES1_MATRIX_TEXTURE;
        break;
    case GL_MATRIX_PALETTE_OES:
        code = GLES1_MATRIX_PALETTE;
        break;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
        return;
    }
    // The cached selection is still right in this case, because a change of texture unit or
    // palette index reselects on its own.
    if (code == ctx->matrix_mode)
        return;
    ctx->matrix_mode = code;
    gles1_matrix_select_current(ctx);
}

void gles_push_matrix(gles_context *ctx)
{
    // The check protects the write below: at depth 32 the top is element 31, and current_matrix[1]
    // would lie past the end of the stack.
    if (*ctx->current_stack_depth >= ctx->current_stack_limit) {
        gles_set_error(ctx, GLES_ERROR_STACK_OVERFLOW, GLES_MESSAGE_STACK_OVERFLOW);
        return;
    }
    // The struct copy carries the flags along with the floats. No change bit is set, since the new
    // top equals the matrix that was current before.
    ctx->current_matrix[1] = ctx->current_matrix[0];
    ctx->current_matrix++;
    (*ctx->current_stack_depth)++;
}

void gles_pop_matrix(gles_context *ctx)
{
    // The bottom entry can't be popped, which keeps the depth at 1 or more, as the depth - 1
    // indexing requires.
    if (*ctx->current_stack_depth < 2) {
        gles_set_error(ctx, GLES_ERROR_STACK_UNDERFLOW, GLES_MESSAGE_STACK_UNDERFLOW);
        return;
    }
    ctx->current_matrix--;
    (*ctx->current_stack_depth)--;
    // Unlike a push, a pop can bring back a different matrix than the one last uploaded.
    glesp_mark(ctx);
}

void gles_load_identity(gles_context *ctx)
{
    // The flag decides, not the content: after glScalef(1, 1, 1) the flag is 0 and the identity is
    // written again. An early return leaves a change bit that is already pending in place.
    if (ctx->current_matrix->identity != 0)
        return;
    glesp_matrix_identity(ctx->current_matrix);
    glesp_mark(ctx);
}

void gles_load_matrixf(gles_context *ctx, const GLfloat *m)
{
    if (m == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    memcpy(ctx->current_matrix->m, m, sizeof(ctx->current_matrix->m));
    // The caller's array says nothing about its content, so it is examined here. An application
    // that loads an identity by hand then gets the same shortcuts as with glLoadIdentity.
    glesp_flags_from_content(ctx->current_matrix);
    glesp_mark(ctx);
}

void gles_load_matrixx(gles_context *ctx, const GLfixed *m)
{
    glesp_matrix_fixed(ctx, gles_load_matrixf, m);
}

void gles_mult_matrixf(gles_context *ctx, const GLfloat *m)
{
    if (m == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    cutils_matrix4 *current = ctx->current_matrix;
    if (current->identity != 0) {
        memcpy(current->m, m, sizeof(current->m));
    } else {
        // The multiply takes a cutils_matrix4, so the caller's 16 floats are copied into one
        // first.
        cutils_matrix4 right;
        memcpy(right.m, m, sizeof(right.m));
        cutils_matrix4_multiply(current, current, &right);
    }
    // The flags come from the product itself, so the identity can be regained: a scale by 2
    // multiplied by an array that scales by 0.5 gives exact ones and sets the flag again, which
    // glesp_apply wouldn't do.
    glesp_flags_from_content(current);
    glesp_mark(ctx);
}

void gles_mult_matrixx(gles_context *ctx, const GLfixed *m)
{
    glesp_matrix_fixed(ctx, gles_mult_matrixf, m);
}

void gles_rotatef(gles_context *ctx, GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    float length = cutils_vec3_length(x, y, z);
    // The rotation needs a unit axis: (0, 0, 2) has length 2 and is scaled by 0.5 to (0, 0, 1). A
    // zero axis skips the division and goes on unchanged; a length of exactly 1 skips needless
    // rounding.
    if (length > 0.0f && length != 1.0f) {
        cutils_vec3 axis = cutils_vec3_scale(x, y, z, 1.0f / length);
        x = axis.x;
        y = axis.y;
        z = axis.z;
    }
    cutils_matrix4 r;
    cutils_matrix4_make_rotation(&r, angle * kDegreesToRadians, x, y, z);
    r.identity = 0;
    // A rotation has the bottom row 0, 0, 0, 1. glesp_apply takes this flag over when the current
    // matrix is the identity.
    r.linear = 1;
    glesp_apply(ctx, &r);
}

void gles_rotatex(gles_context *ctx, GLfixed angle, GLfixed x, GLfixed y, GLfixed z)
{
    gles_rotatef(ctx, gles_fixed_to_float(angle), gles_fixed_to_float(x), gles_fixed_to_float(y),
                 gles_fixed_to_float(z));
}

void gles_translatef(gles_context *ctx, GLfloat x, GLfloat y, GLfloat z)
{
    cutils_matrix4 t;
    cutils_matrix4_make_translation(&t, x, y, z);
    t.identity = 0;
    // After an identity the current matrix ends up with linear 0; on any other matrix glesp_apply
    // leaves the flag as it was.
    t.linear = 0;
    glesp_apply(ctx, &t);
}

void gles_translatex(gles_context *ctx, GLfixed x, GLfixed y, GLfixed z)
{
    gles_translatef(ctx, gles_fixed_to_float(x), gles_fixed_to_float(y), gles_fixed_to_float(z));
}

void gles_scalef(gles_context *ctx, GLfloat x, GLfloat y, GLfloat z)
{
    cutils_matrix4 s;
    cutils_matrix4_make_scale(&s, x, y, z);
    s.identity = 0;
    s.linear = 1;
    glesp_apply(ctx, &s);
}

void gles_scalex(gles_context *ctx, GLfixed x, GLfixed y, GLfixed z)
{
    gles_scalef(ctx, gles_fixed_to_float(x), gles_fixed_to_float(y), gles_fixed_to_float(z));
}

void gles_frustumf(gles_context *ctx, GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f)
{
    // A perspective volume needs near and far both in front of the eye, so n = 0 is rejected even
    // when the volume has depth. near > far is accepted.
    bool invalid = n <= 0.0f || f <= 0.0f || glesp_volume_is_flat(l, r, b, t, n, f);
    glesp_multiply_volume(ctx, invalid, GLES_MESSAGE_BAD_FRUSTUM, cutils_matrix4_make_frustum, l, r, b, t, n, f);
}

void gles_frustumx(gles_context *ctx, GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f)
{
    glesp_volume_fixed(ctx, gles_frustumf, l, r, b, t, n, f);
}

void gles_orthof(gles_context *ctx, GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f)
{
    // Parallel projection puts no sign rule on near and far: 0, 640, 480, 0, -1, 1 is valid, its
    // height being -480 rather than 0.
    bool invalid = glesp_volume_is_flat(l, r, b, t, n, f);
    glesp_multiply_volume(ctx, invalid, GLES_MESSAGE_BAD_ORTHO, cutils_matrix4_make_ortho, l, r, b, t, n, f);
}

void gles_orthox(gles_context *ctx, GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f)
{
    glesp_volume_fixed(ctx, gles_orthof, l, r, b, t, n, f);
}

// Each element as a 17-bit mantissa (16 fraction bits of the float's 23)
// and an unbiased exponent. A NaN or infinite element sets its status bit,
// as the extension defines the result; the others keep this encoding.
GLbitfield gles_query_matrixx_oes(gles_context *ctx, GLfixed *mantissa, GLint *exponent)
{
    if (mantissa == nullptr || exponent == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return 0;
    }
    GLbitfield status = 0;
    for (uint32_t i = 0; i < 16; i++) {
        uint32_t b;
        // memcpy reads the float's bit pattern without breaking the aliasing rules.
        memcpy(&b, &ctx->current_matrix->m[i], sizeof(b));
        uint32_t biased = (b >> 23) & 0xFFu;
        // An exponent field of all ones marks infinity or NaN. Bit i belongs to element i, so an
        // infinite m[12] sets 0x1000.
        if (biased == 0xFFu)
            status |= 1u << i;
        // The OR restores the leading 1 that a float doesn't store, and the shift drops the low 7
        // fraction bits without rounding. For 1.5 (0x3FC00000) this gives 0x8000 | 0x10000 =
        // 0x18000, which is 1.5 in 16.16, with exponent 127 - 127 = 0.
        uint32_t m = ((b >> 7) & 0xFFFFu) | 0x10000u;
        mantissa[i] = (b & 0x80000000u) != 0 ? -static_cast<GLfixed>(m) : static_cast<GLfixed>(m);
        exponent[i] = static_cast<GLint>(biased) - 127;
    }
    return status;
}

void gles_current_palette_matrix_oes(gles_context *ctx, GLuint index)
{
    if (index >= GLES1_PALETTE_MATRICES) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_PALETTE_INDEX);
        return;
    }
    if (index == ctx->current_palette_matrix)
        return;
    ctx->current_palette_matrix = index;
    // In palette mode the cached pointer still aims at the old entry. In the other modes the call
    // just computes the same selection again.
    gles1_matrix_select_current(ctx);
}

void gles_load_palette_from_model_view_matrix_oes(gles_context *ctx)
{
    // Works in any matrix mode, since it reads the modelview stack directly. The struct copy
    // brings the flags along.
    ctx->palette_matrices[ctx->current_palette_matrix] = ctx->modelview_stack[ctx->modelview_depth - 1];
    // Set by name rather than through glesp_mark, whose bit belongs to the selected mode and may
    // not be the palette's.
    ctx->matrix_dirty |= GLES1_MATRIX_DIRTY_PALETTE;
}
