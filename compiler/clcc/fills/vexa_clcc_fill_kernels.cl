// The driver's built-in fill kernels: clEnqueueFillBuffer and
// clEnqueueFillImage dispatch one work-item per element written, with the
// fill's origin as the global offset and its extent as the global size.
//
// Every work-item checks that it lies inside the range it was dispatched
// for, so that a dispatch whose work-groups run past the range (rounded up
// to whole groups) never writes outside what the application asked for.
#define FILL_INSIDE(d) (get_global_id(d) - get_global_offset(d) < get_global_size(d))

// A buffer fill writes its pattern at element get_global_id(0) of the
// buffer, counted in pattern-size units; the pattern is a vector of bytes
// (of wider words above 16 bytes) so that every size is one store.
#define FILL_BUFFER(width, type)                                                                                      \
    kernel void fill_buffer_##width(global type *buffer, type pattern)                                                \
    {                                                                                                                 \
        if (FILL_INSIDE(0))                                                                                           \
            buffer[get_global_id(0)] = pattern;                                                                       \
    }

FILL_BUFFER(1, uchar)
FILL_BUFFER(2, uchar2)
FILL_BUFFER(4, uchar4)
FILL_BUFFER(8, uchar8)
FILL_BUFFER(16, uchar16)
FILL_BUFFER(32, ushort16)
FILL_BUFFER(64, uint16)
FILL_BUFFER(128, ulong16)

// An image fill writes its colour at the work-item's coordinate; the
// coordinate has as many components as the kind has work dimensions.
#define FILL_IMAGE(kind, image_type, inside, coord, colour_type, write)                                               \
    kernel void fill_image##kind##_##colour_type(write_only image_type image, colour_type color)                      \
    {                                                                                                                 \
        if (inside)                                                                                                   \
            write(image, coord, color);                                                                               \
    }
#define FILL_IMAGE_KIND(kind, image_type, inside, coord)                                                              \
    FILL_IMAGE(kind, image_type, inside, coord, int4, write_imagei)                                                   \
    FILL_IMAGE(kind, image_type, inside, coord, uint4, write_imageui)                                                 \
    FILL_IMAGE(kind, image_type, inside, coord, float4, write_imagef)

#define FILL_INSIDE_X FILL_INSIDE(0)
#define FILL_INSIDE_XY (FILL_INSIDE(0) && FILL_INSIDE(1))
#define FILL_INSIDE_XYZ (FILL_INSIDE(0) && FILL_INSIDE(1) && FILL_INSIDE(2))
#define FILL_X ((int)get_global_id(0))
#define FILL_XY ((int2)((int)get_global_id(0), (int)get_global_id(1)))
#define FILL_XYZ ((int4)((int)get_global_id(0), (int)get_global_id(1), (int)get_global_id(2), 0))

FILL_IMAGE_KIND(1d, image1d_t, FILL_INSIDE_X, FILL_X)
FILL_IMAGE_KIND(1d_buffer, image1d_buffer_t, FILL_INSIDE_X, FILL_X)
FILL_IMAGE_KIND(1d_array, image1d_array_t, FILL_INSIDE_XY, FILL_XY)
FILL_IMAGE_KIND(2d, image2d_t, FILL_INSIDE_XY, FILL_XY)
FILL_IMAGE_KIND(2d_array, image2d_array_t, FILL_INSIDE_XYZ, FILL_XYZ)
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
FILL_IMAGE_KIND(3d, image3d_t, FILL_INSIDE_XYZ, FILL_XYZ)
