/*
 * Builds, combines and applies 4x4 float matrices stored column by column, for column vectors: the
 * translation sits in elements 12 to 14. The make functions zero the matrix, set its identity and
 * linear flags, then fill in the elements that are not zero. Multiply and transpose work in a
 * local array, so their result may be one of their inputs.
 */
#include <math.h>
#include <string.h>

#include "cutils/vexa_cutils_matrix.h"

namespace {

// Callers must set element 15 themselves if w is to pass through unchanged.
void cutilsp_matrix4_zero(cutils_matrix4 *m, uint8_t identity, uint8_t linear)
{
    memset(m->m, 0, sizeof m->m);
    m->identity = identity;
    m->linear = linear;
}

// Row first in the arguments, column first in memory: row 1, column 2 is element 9.
float &cutilsp_at(float *m, int row, int col)
{
    return m[4 * col + row];
}

} // namespace

void cutils_matrix4_set_identity(cutils_matrix4 *m)
{
    cutilsp_matrix4_zero(m, 1, 1);
    m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

// The angle is in radians and the axis must have unit length, as nothing here normalizes it. A
// quarter turn about z gives a[1] = 1 and a[4] = -1, which takes +x to +y.
uint32_t cutils_matrix4_make_rotation(cutils_matrix4 *m, float angle, float x, float y, float z)
{
    float c = cosf(angle);
    float s = sinf(angle);
    float t = 1.0f - c;
    cutilsp_matrix4_zero(m, 0, 1);
    float *a = m->m;
    a[0] = x * x * t + c;
    a[1] = y * x * t + z * s;
    a[2] = x * z * t - y * s;
    a[4] = x * y * t - z * s;
    a[5] = y * y * t + c;
    a[6] = y * z * t + x * s;
    a[8] = x * z * t + y * s;
    a[9] = y * z * t - x * s;
    a[10] = z * z * t + c;
    a[15] = 1.0f;
    return 1;
}

void cutils_matrix4_make_translation(cutils_matrix4 *m, float x, float y, float z)
{
    cutils_matrix4_set_identity(m);
    m->m[12] = x;
    m->m[13] = y;
    m->m[14] = z;
    // Cleared after the identity setup, which has set both flags to 1. This holds even for a
    // translation by zero.
    m->identity = 0;
    m->linear = 0;
}

void cutils_matrix4_make_scale(cutils_matrix4 *m, float x, float y, float z)
{
    cutilsp_matrix4_zero(m, 0, 1);
    m->m[0] = x;
    m->m[5] = y;
    m->m[10] = z;
    m->m[15] = 1.0f;
}

// Each pair of bounds must differ, since their differences are divisors. Depth maps to -1 at the
// near plane and 1 at the far one: for near 1 and far 3, elements 10 and 14 are -2 and -3, so z =
// -3 gives 6 - 3 = 3, divided by w = 3.
void cutils_matrix4_make_frustum(cutils_matrix4 *m, float left, float right, float bottom, float top, float near_z,
                                 float far_z)
{
    cutilsp_matrix4_zero(m, 0, 0);
    m->m[0] = 2.0f * near_z / (right - left);
    m->m[5] = 2.0f * near_z / (top - bottom);
    m->m[8] = (right + left) / (right - left);
    m->m[9] = (top + bottom) / (top - bottom);
    m->m[10] = -(far_z + near_z) / (far_z - near_z);
    // Makes w equal to -z, for the perspective divide; element 15 stays 0.
    m->m[11] = -1.0f;
    m->m[14] = -2.0f * far_z * near_z / (far_z - near_z);
}

void cutils_matrix4_make_ortho(cutils_matrix4 *m, float left, float right, float bottom, float top, float near_z,
                               float far_z)
{
    cutilsp_matrix4_zero(m, 0, 0);
    m->m[0] = 2.0f / (right - left);
    m->m[5] = 2.0f / (top - bottom);
    // Depth is linear here and w stays 1: for near 1 and far 3, z = -1 gives 1 - 2 = -1 and z = -3
    // gives 3 - 2 = 1.
    m->m[10] = -2.0f / (far_z - near_z);
    m->m[12] = -(right + left) / (right - left);
    m->m[13] = -(top + bottom) / (top - bottom);
    m->m[14] = -(far_z + near_z) / (far_z - near_z);
    m->m[15] = 1.0f;
}

void cutils_matrix4_multiply(cutils_matrix4 *result, const cutils_matrix4 *left, const cutils_matrix4 *right)
{
    float out[16];
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++)
                sum += left->m[4 * k + r] * right->m[4 * c + k];
            out[4 * c + r] = sum;
        }
    }
    memcpy(result->m, out, sizeof out);
}

void cutils_matrix4_copy(cutils_matrix4 *dst, const cutils_matrix4 *src)
{
    // Copies the flags too. The test avoids a memcpy of an object onto itself, which is undefined.
    if (dst != src)
        memcpy(dst, src, sizeof *dst);
}

// Gauss-Jordan elimination: the row operations that turn a into the identity turn b, which starts
// as the identity, into the inverse. Returns 0, or 3 if no usable pivot is left; m then holds a
// partly reduced matrix, and so does source if it is the same object.
uint32_t cutils_matrix4_invert(cutils_matrix4 *m, const cutils_matrix4 *source)
{
    if (m != source)
        memcpy(m->m, source->m, sizeof m->m);
    cutils_matrix4 inv;
    cutils_matrix4_set_identity(&inv);
    float *a = m->m;
    float *b = inv.m;
    m->identity = 0;
    m->linear = 0;
    for (int col = 0; col < 4; col++) {
        int pivot = col;
        // Takes the largest remaining value in the column as pivot, which limits rounding error
        // and avoids dividing by a zero on the diagonal.
        for (int r = col + 1; r < 4; r++) {
            if (fabsf(cutilsp_at(a, r, col)) > fabsf(cutilsp_at(a, pivot, col)))
                pivot = r;
        }
        // Kept in a local because the division below overwrites the pivot element while later
        // columns still need it.
        float p = cutilsp_at(a, pivot, col);
        if (fabsf(p) < 1e-15f)
            return 3;
        if (pivot != col) {
            for (int c = 0; c < 4; c++) {
                float t = cutilsp_at(a, col, c);
                cutilsp_at(a, col, c) = cutilsp_at(a, pivot, c);
                cutilsp_at(a, pivot, c) = t;
                t = cutilsp_at(b, col, c);
                cutilsp_at(b, col, c) = cutilsp_at(b, pivot, c);
                cutilsp_at(b, pivot, c) = t;
            }
        }
        for (int c = 0; c < 4; c++) {
            cutilsp_at(a, col, c) /= p;
            cutilsp_at(b, col, c) /= p;
        }
        // Clears the column above the pivot as well as below, so no back substitution is needed.
        for (int r = 0; r < 4; r++) {
            if (r == col)
                continue;
            // Saved first, since the inner loop changes this element when c reaches col.
            float f = cutilsp_at(a, r, col);
            if (f == 0.0f)
                continue;
            for (int c = 0; c < 4; c++) {
                cutilsp_at(a, r, c) -= f * cutilsp_at(a, col, c);
                cutilsp_at(b, r, c) -= f * cutilsp_at(b, col, c);
            }
        }
    }
    memcpy(m->m, b, sizeof m->m);
    return 0;
}

void cutils_matrix4_transpose(cutils_matrix4 *m, const cutils_matrix4 *source)
{
    float out[16];
    for (int r = 0; r < 4; r++) {
        // Index 4 * r + c is row c, column r of the source.
        for (int c = 0; c < 4; c++)
            out[4 * c + r] = source->m[4 * r + c];
    }
    memcpy(m->m, out, sizeof out);
}

// Leaves out elements 12 to 14, so translation does not affect a direction.
cutils_vec3 cutils_matrix4_transform_direction(const cutils_matrix4 *m, float x, float y, float z)
{
    const float *a = m->m;
    return cutils_vec3{a[0] * x + a[4] * y + a[8] * z, a[1] * x + a[5] * y + a[9] * z, a[2] * x + a[6] * y + a[10] * z};
}

// The result is not divided by w; that is left to the caller.
cutils_vec4 cutils_matrix4_transform_vec4(const cutils_matrix4 *m, float x, float y, float z, float w)
{
    const float *a = m->m;
    return cutils_vec4{a[0] * x + a[4] * y + a[8] * z + a[12] * w, a[1] * x + a[5] * y + a[9] * z + a[13] * w,
                       a[2] * x + a[6] * y + a[10] * z + a[14] * w, a[3] * x + a[7] * y + a[11] * z + a[15] * w};
}

cutils_vec3 cutils_vec3_scale(float x, float y, float z, float s)
{
    return cutils_vec3{s * x, s * y, s * z};
}

float cutils_vec3_length(float x, float y, float z)
{
    return sqrtf(x * x + y * y + z * z);
}

cutils_vec3 cutils_vec3_unit(float x, float y, float z)
{
    float len = cutils_vec3_length(x, y, z);
    // A zero vector has no direction and comes back as zero instead of dividing by 0. Otherwise
    // (3, 0, 4) has length 5 and gives (0.6, 0, 0.8).
    if (len == 0.0f)
        return cutils_vec3{0.0f, 0.0f, 0.0f};
    return cutils_vec3{x / len, y / len, z / len};
}
