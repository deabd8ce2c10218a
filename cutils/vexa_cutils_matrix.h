#ifndef VEXA_CUTILS_MATRIX_H
#define VEXA_CUTILS_MATRIX_H

// 4x4 float matrices in column-major order (row r, column c at 4c + r) with
// flags that let callers skip work for identity and linear transforms, and
// the few 3-vector helpers that go with them.

#include <stdint.h>

struct cutils_matrix4 {
    float m[16];
    uint8_t identity;
    // No translation or projection part.
    uint8_t linear;
};

struct cutils_vec3 {
    float x, y, z;
};

struct cutils_vec4 {
    float x, y, z, w;
};

void cutils_matrix4_set_identity(cutils_matrix4 *m);
// The axis is used as passed, not normalised. Returns 1.
uint32_t cutils_matrix4_make_rotation(cutils_matrix4 *m, float angle, float x, float y, float z);
void cutils_matrix4_make_translation(cutils_matrix4 *m, float x, float y, float z);
void cutils_matrix4_make_scale(cutils_matrix4 *m, float x, float y, float z);
void cutils_matrix4_make_frustum(cutils_matrix4 *m, float left, float right, float bottom, float top, float near_z,
                                 float far_z);
void cutils_matrix4_make_ortho(cutils_matrix4 *m, float left, float right, float bottom, float top, float near_z,
                               float far_z);
// result = left x right; result may alias either operand. result's flags
// are left as they were.
void cutils_matrix4_multiply(cutils_matrix4 *result, const cutils_matrix4 *left, const cutils_matrix4 *right);
void cutils_matrix4_copy(cutils_matrix4 *dst, const cutils_matrix4 *src);
// 0, or 3 when source is singular; m is then undefined.
uint32_t cutils_matrix4_invert(cutils_matrix4 *m, const cutils_matrix4 *source);
// m may be source; m's flags are left as they were.
void cutils_matrix4_transpose(cutils_matrix4 *m, const cutils_matrix4 *source);
cutils_vec3 cutils_matrix4_transform_direction(const cutils_matrix4 *m, float x, float y, float z);
cutils_vec4 cutils_matrix4_transform_vec4(const cutils_matrix4 *m, float x, float y, float z, float w);

cutils_vec3 cutils_vec3_scale(float x, float y, float z, float s);
float cutils_vec3_length(float x, float y, float z);
// (0, 0, 0) for the zero vector.
cutils_vec3 cutils_vec3_unit(float x, float y, float z);

#endif
