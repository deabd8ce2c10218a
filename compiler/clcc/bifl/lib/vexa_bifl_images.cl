// Image built-ins the compiler does not lower itself: the queries, read
// from the runtime's image property tables, and the sampled reads of image
// arrays with floating-point coordinates, which choose the layer (nearest
// integer, clamped to the array) before the compiler's array read.
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable

#define __BIFL_OVL __attribute__((overloadable))

// One image's properties as the runtime writes them; the last three fields
// are the runtime's own.
struct __bifl_image_properties {
    int width;
    int height;
    int depth;
    short channel_order;
    short channel_data_type;
    int reserved[3];
};

// The tables of the read-only images and of the writable (write-only and
// read-write) ones, indexed by the image index.
extern __global struct __bifl_image_properties *__global __bifl_image_properties_table_ro;
extern __global struct __bifl_image_properties *__global __bifl_image_properties_table_w;

// Image to image index: the compiler replaces every call.
#define __BIFL_INDEX_DECLS(KIND)                                                                                        \
    __BIFL_OVL ushort __gpu_convert_image_to_index(read_only KIND image);                                               \
    __BIFL_OVL ushort __gpu_convert_image_to_index(write_only KIND image);                                              \
    __BIFL_OVL ushort __gpu_convert_image_to_index(read_write KIND image);

__BIFL_INDEX_DECLS(image1d_t)
__BIFL_INDEX_DECLS(image1d_array_t)
__BIFL_INDEX_DECLS(image1d_buffer_t)
__BIFL_INDEX_DECLS(image2d_t)
__BIFL_INDEX_DECLS(image2d_array_t)
__BIFL_INDEX_DECLS(image3d_t)
__BIFL_INDEX_DECLS(image2d_depth_t)
__BIFL_INDEX_DECLS(image2d_array_depth_t)

#define __BIFL_PROPS_ro(image) (&__bifl_image_properties_table_ro[__gpu_convert_image_to_index(image)])
#define __BIFL_PROPS_wo(image) (&__bifl_image_properties_table_w[__gpu_convert_image_to_index(image)])
#define __BIFL_PROPS_rw(image) (&__bifl_image_properties_table_w[__gpu_convert_image_to_index(image)])

// The queries every kind has.
#define __BIFL_QUERY_COMMON(Q, ACC, KIND)                                                                               \
    __BIFL_OVL int get_image_width(Q KIND image)                                                                        \
    {                                                                                                                   \
        return __BIFL_PROPS_##ACC(image)->width;                                                                        \
    }                                                                                                                   \
    __BIFL_OVL int get_image_channel_data_type(Q KIND image)                                                            \
    {                                                                                                                   \
        return __BIFL_PROPS_##ACC(image)->channel_data_type;                                                            \
    }                                                                                                                   \
    __BIFL_OVL int get_image_channel_order(Q KIND image)                                                                \
    {                                                                                                                   \
        return __BIFL_PROPS_##ACC(image)->channel_order;                                                                \
    }
#define __BIFL_QUERY_HEIGHT(Q, ACC, KIND)                                                                               \
    __BIFL_OVL int get_image_height(Q KIND image)                                                                       \
    {                                                                                                                   \
        return __BIFL_PROPS_##ACC(image)->height;                                                                       \
    }
#define __BIFL_QUERY_DIM2(Q, ACC, KIND)                                                                                 \
    __BIFL_QUERY_HEIGHT(Q, ACC, KIND)                                                                                   \
    __BIFL_OVL int2 get_image_dim(Q KIND image)                                                                         \
    {                                                                                                                   \
        __global struct __bifl_image_properties *p = __BIFL_PROPS_##ACC(image);                                         \
        return (int2)(p->width, p->height);                                                                             \
    }
// The layer count: an array of one-dimensional images keeps it as its
// height, an array of two-dimensional ones as its depth.
#define __BIFL_QUERY_LAYERS(Q, ACC, KIND, FIELD)                                                                        \
    __BIFL_OVL size_t get_image_array_size(Q KIND image)                                                                \
    {                                                                                                                   \
        return (size_t)__BIFL_PROPS_##ACC(image)->FIELD;                                                                \
    }

#define __BIFL_QUERIES(Q, ACC)                                                                                          \
    __BIFL_QUERY_COMMON(Q, ACC, image1d_t)                                                                              \
    __BIFL_QUERY_COMMON(Q, ACC, image1d_buffer_t)                                                                       \
    __BIFL_QUERY_COMMON(Q, ACC, image1d_array_t)                                                                        \
    __BIFL_QUERY_LAYERS(Q, ACC, image1d_array_t, height)                                                                \
    __BIFL_QUERY_COMMON(Q, ACC, image2d_t)                                                                              \
    __BIFL_QUERY_DIM2(Q, ACC, image2d_t)                                                                                \
    __BIFL_QUERY_COMMON(Q, ACC, image2d_depth_t)                                                                        \
    __BIFL_QUERY_DIM2(Q, ACC, image2d_depth_t)                                                                          \
    __BIFL_QUERY_COMMON(Q, ACC, image2d_array_t)                                                                        \
    __BIFL_QUERY_DIM2(Q, ACC, image2d_array_t)                                                                          \
    __BIFL_QUERY_LAYERS(Q, ACC, image2d_array_t, depth)                                                                 \
    __BIFL_QUERY_COMMON(Q, ACC, image2d_array_depth_t)                                                                  \
    __BIFL_QUERY_DIM2(Q, ACC, image2d_array_depth_t)                                                                    \
    __BIFL_QUERY_LAYERS(Q, ACC, image2d_array_depth_t, depth)                                                           \
    __BIFL_QUERY_COMMON(Q, ACC, image3d_t)                                                                              \
    __BIFL_QUERY_HEIGHT(Q, ACC, image3d_t)                                                                              \
    __BIFL_OVL int get_image_depth(Q image3d_t image)                                                                   \
    {                                                                                                                   \
        return __BIFL_PROPS_##ACC(image)->depth;                                                                        \
    }                                                                                                                   \
    __BIFL_OVL int4 get_image_dim(Q image3d_t image)                                                                    \
    {                                                                                                                   \
        __global struct __bifl_image_properties *p = __BIFL_PROPS_##ACC(image);                                         \
        return (int4)(p->width, p->height, p->depth, 0);                                                                \
    }

__BIFL_QUERIES(read_only, ro)
__BIFL_QUERIES(write_only, wo)
__BIFL_QUERIES(read_write, rw)

// The nearest layer to a coordinate, within 0 .. layers - 1 (a NaN picks
// layer 0).
static float __bifl_image_layer(float coordinate, size_t layers)
{
    float layer = __builtin_rintf(coordinate);
    float last = (float)(layers > 0 ? layers - 1 : 0);
    layer = layer > last ? last : layer;
    return layer >= 0.0f ? layer : 0.0f;
}

// The compiler's sampled array reads, given the layer as an integral
// coordinate.
#define __BIFL_ARRAY_READ(R, SUFFIX, KIND, C)                                                                           \
    __BIFL_OVL R __drovane_read_image_array##SUFFIX(read_only KIND image, sampler_t sampler, C coordinate);

#define __BIFL_ARRAY_READS(R, SUFFIX)                                                                                   \
    __BIFL_ARRAY_READ(R, SUFFIX, image1d_array_t, float2)                                                               \
    __BIFL_ARRAY_READ(R, SUFFIX, image2d_array_t, float4)                                                               \
    __BIFL_OVL R read_image##SUFFIX(read_only image1d_array_t image, sampler_t sampler, float2 coordinate)              \
    {                                                                                                                   \
        coordinate.y = __bifl_image_layer(coordinate.y, get_image_array_size(image));                                   \
        return __drovane_read_image_array##SUFFIX(image, sampler, coordinate);                                          \
    }                                                                                                                   \
    __BIFL_OVL R read_image##SUFFIX(read_only image2d_array_t image, sampler_t sampler, float4 coordinate)              \
    {                                                                                                                   \
        coordinate.z = __bifl_image_layer(coordinate.z, get_image_array_size(image));                                   \
        return __drovane_read_image_array##SUFFIX(image, sampler, coordinate);                                          \
    }

__BIFL_ARRAY_READS(float4, f)
__BIFL_ARRAY_READS(int4, i)
__BIFL_ARRAY_READS(uint4, ui)
__BIFL_ARRAY_READS(half4, h)

// Depth arrays are sampled from read-write images too (the compiler
// declares both).
#define __BIFL_DEPTH_ARRAY_READ(Q)                                                                                      \
    __BIFL_OVL float __drovane_read_image_arrayf(Q image2d_array_depth_t image, sampler_t sampler, float4 coordinate);  \
    __BIFL_OVL float read_imagef(Q image2d_array_depth_t image, sampler_t sampler, float4 coordinate)                   \
    {                                                                                                                   \
        coordinate.z = __bifl_image_layer(coordinate.z, get_image_array_size(image));                                   \
        return __drovane_read_image_arrayf(image, sampler, coordinate);                                                 \
    }

__BIFL_DEPTH_ARRAY_READ(read_only)
__BIFL_DEPTH_ARRAY_READ(read_write)
