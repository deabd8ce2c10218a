#ifndef VEXA_GLES_CONVERT_H
#define VEXA_GLES_CONVERT_H

// State value conversion: every piece of state is kept in one natural type
// and converted to the type a query asks for (or from the type a typed
// setter passes) by the OpenGL ES conversion rules.

#include <stdint.h>

// The unit-scaled codes hold colour-like values: signed ones map [-1, 1]
// onto +-2147483647, unsigned ones [0, 1] onto 0..4294967295.
enum gles_value_type : uint32_t {
    GLES_VALUE_FLOAT = 0,
    GLES_VALUE_INT = 1,
    GLES_VALUE_UNIT_INT = 2,
    GLES_VALUE_UINT = 3,
    GLES_VALUE_UNIT_UINT = 4,
    GLES_VALUE_BOOLEAN = 5,
    GLES_VALUE_FIXED = 6,
    GLES_VALUE_INT64 = 7,
    GLES_VALUE_UNIT_INT64 = 8,
    GLES_VALUE_UINT64 = 9,
    GLES_VALUE_UNIT_UINT64 = 10,
};
#define GLES_VALUE_TYPE_COUNT 11u

// Converts `count` elements in ascending order. The two arrays may be the
// same only when both types have the same size. An unknown type converts
// nothing.
void gles_convert_values(void *dst, gles_value_type dst_type, const void *src, gles_value_type src_type,
                         uint32_t count);

// Bytes of one element: 1 for booleans, 8 for the 64-bit codes, else 4.
uint32_t gles_value_type_size(gles_value_type type);

// The 16.16 value as a float, truncated toward zero to 24 significant bits.
float gles_fixed_to_float(int32_t value);

#endif
