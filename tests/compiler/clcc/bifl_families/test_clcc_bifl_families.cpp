// The library's integer, common, geometric, relational, atomic,
// asynchronous-copy, image, pipe, device-side enqueue and memory built-ins
// run on the host: results against exact references, the edge cases the
// OpenCL C definitions name, and the atomics, copies, pipes and image
// tables on host memory (a group of one work-item).

#include "vexa_bifl_host.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

// integer
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_ctz_u32, "_Z3ctzj", uint32_t);
// Each string is the Itanium-mangled OpenCL C signature, and its letters have to agree with the
// C++ types written beside it: c is char, h uchar, s short, i int, j uint, f float, d double, and
// l and m are the 64-bit long and ulong. The string and the types are written separately, so a
// change to one has to be made to the other as well.
VEXA_BIFL_HOST_FUNCTION(int8_t, cl_ctz_i8, "_Z3ctzc", int8_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_ctz_u64, "_Z3ctzm", uint64_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_mul_hi_i32, "_Z6mul_hiii", int32_t, int32_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_mul_hi_u32, "_Z6mul_hijj", uint32_t, uint32_t);
VEXA_BIFL_HOST_FUNCTION(int64_t, cl_mul_hi_i64, "_Z6mul_hill", int64_t, int64_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_mul_hi_u64, "_Z6mul_himm", uint64_t, uint64_t);
VEXA_BIFL_HOST_FUNCTION(int16_t, cl_mad_hi_i16, "_Z6mad_hisss", int16_t, int16_t, int16_t);
VEXA_BIFL_HOST_FUNCTION(int8_t, cl_mad_sat_i8, "_Z7mad_satccc", int8_t, int8_t, int8_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_mad_sat_u32, "_Z7mad_satjjj", uint32_t, uint32_t, uint32_t);
VEXA_BIFL_HOST_FUNCTION(int64_t, cl_mad_sat_i64, "_Z7mad_satlll", int64_t, int64_t, int64_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_mad_sat_u64, "_Z7mad_satmmm", uint64_t, uint64_t, uint64_t);
VEXA_BIFL_HOST_FUNCTION(uint8_t, cl_rotate_u8, "_Z6rotatehh", uint8_t, uint8_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_rotate_i32, "_Z6rotateii", int32_t, int32_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_rotate_u64, "_Z6rotatemm", uint64_t, uint64_t);
// Vector forms are reached through drv_ functions that take plain pointers. The tests hand them
// arrays of exactly five elements, so a driver must read and write five packed lanes and not the
// eight lanes that a five-lane vector occupies in OpenCL memory.
VEXA_BIFL_HOST_FUNCTION(void, drv_ctz_uchar5, "drv_ctz_uchar5", const uint8_t *, uint8_t *);
VEXA_BIFL_HOST_FUNCTION(void, drv_mul_hi_long5, "drv_mul_hi_long5", const int64_t *, const int64_t *, int64_t *);
VEXA_BIFL_HOST_FUNCTION(void, drv_rotate_uint5, "drv_rotate_uint5", const uint32_t *, const uint32_t *, uint32_t *);
VEXA_BIFL_HOST_FUNCTION(void, drv_mad_sat_int5, "drv_mad_sat_int5", const int32_t *, const int32_t *, const int32_t *,
                        int32_t *);
VEXA_BIFL_HOST_FUNCTION(void, drv_mad_sat_ulong5, "drv_mad_sat_ulong5", const uint64_t *, const uint64_t *,
                        const uint64_t *, uint64_t *);
// common and geometric
VEXA_BIFL_HOST_FUNCTION(float, cl_degrees, "_Z7degreesf", float);
VEXA_BIFL_HOST_FUNCTION(double, cl_radians, "_Z7radiansd", double);
VEXA_BIFL_HOST_FUNCTION(float, cl_sign, "_Z4signf", float);
VEXA_BIFL_HOST_FUNCTION(double, cl_sign_d, "_Z4signd", double);
VEXA_BIFL_HOST_FUNCTION(float, cl_smoothstep, "_Z10smoothstepfff", float, float, float);
VEXA_BIFL_HOST_FUNCTION(float, cl_fast_length, "_Z11fast_lengthf", float);
VEXA_BIFL_HOST_FUNCTION(double, cl_distance_d, "_Z8distancedd", double, double);
VEXA_BIFL_HOST_FUNCTION(float, cl_normalize, "_Z9normalizef", float);
VEXA_BIFL_HOST_FUNCTION(void, drv_sign_float5, "drv_sign_float5", const float *, float *);
VEXA_BIFL_HOST_FUNCTION(void, drv_smoothstep_double5, "drv_smoothstep_double5", const double *, const double *,
                        const double *, double *);
VEXA_BIFL_HOST_FUNCTION(float, drv_dot4, "drv_dot4", const float *, const float *);
VEXA_BIFL_HOST_FUNCTION(void, drv_cross3, "drv_cross3", const float *, const float *, float *);
VEXA_BIFL_HOST_FUNCTION(float, drv_distance2, "drv_distance2", const float *, const float *);
VEXA_BIFL_HOST_FUNCTION(void, drv_normalize4, "drv_normalize4", const float *, float *);
VEXA_BIFL_HOST_FUNCTION(void, drv_normalize3d, "drv_normalize3d", const double *, double *);
VEXA_BIFL_HOST_FUNCTION(void, drv_fast_normalize2, "drv_fast_normalize2", const float *, float *);
VEXA_BIFL_HOST_FUNCTION(float, drv_dot5, "drv_dot5", const float *, const float *);
VEXA_BIFL_HOST_FUNCTION(float, drv_distance5, "drv_distance5", const float *, const float *);
VEXA_BIFL_HOST_FUNCTION(void, drv_normalize_float5, "drv_normalize_float5", const float *, float *);
VEXA_BIFL_HOST_FUNCTION(void, drv_fast_normalize_float5, "drv_fast_normalize_float5", const float *, float *);
VEXA_BIFL_HOST_FUNCTION(void, drv_smoothstep_edges_float5, "drv_smoothstep_edges_float5", float, float, const float *,
                        float *);
// relational
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_isfinite, "_Z8isfinitef", float);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_isinf, "_Z5isinff", float);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_isnormal, "_Z8isnormalf", float);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_signbit, "_Z7signbitf", float);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_isnormal_d, "_Z8isnormald", double);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_isinf_d, "_Z5isinfd", double);
// The vector relational forms return integer lanes as wide as the operand's lanes, hence int32_t
// results for float here and int64_t results for double below. The scalar forms above return a
// 32-bit int for both.
VEXA_BIFL_HOST_FUNCTION(void, drv_isinf_float5, "drv_isinf_float5", const float *, int32_t *);
VEXA_BIFL_HOST_FUNCTION(void, drv_signbit_double5, "drv_signbit_double5", const double *, int64_t *);
// atomics
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_atomic_add, "_Z10atomic_addPU3AS1Vii", volatile int32_t *, int32_t);
// U3AS1, U3AS3 and U3AS4 in the names mark pointers to different address spaces, which makes them
// separate overloads in the library. On the host they are ordinary pointers, so one variable can
// be passed to functions of different spaces, and the tests mix the spaces to reach more of the
// overloads.
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_atomic_sub, "_Z10atomic_subPU3AS3Vii", volatile int32_t *, int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_atomic_xchg, "_Z11atomic_xchgPU3AS1Vii", volatile int32_t *, int32_t);
VEXA_BIFL_HOST_FUNCTION(float, cl_atomic_xchg_f, "_Z11atomic_xchgPU3AS1Vff", volatile float *, float);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_atomic_inc, "_Z10atomic_incPU3AS1Vj", volatile uint32_t *);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_atomic_dec, "_Z10atomic_decPU3AS3Vj", volatile uint32_t *);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_atomic_cmpxchg, "_Z14atomic_cmpxchgPU3AS1Viii", volatile int32_t *, int32_t,
                        int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_atomic_min, "_Z10atomic_minPU3AS1Vii", volatile int32_t *, int32_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_atomic_max_u, "_Z10atomic_maxPU3AS1Vjj", volatile uint32_t *, uint32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_atomic_and, "_Z10atomic_andPU3AS1Vii", volatile int32_t *, int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_atomic_or, "_Z9atomic_orPU3AS3Vii", volatile int32_t *, int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_atomic_xor, "_Z10atomic_xorPU3AS1Vii", volatile int32_t *, int32_t);
VEXA_BIFL_HOST_FUNCTION(int64_t, cl_atom_min_l, "_Z8atom_minPU3AS1Vll", volatile int64_t *, int64_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_atom_max_ul, "_Z8atom_maxPU3AS3Vmm", volatile uint64_t *, uint64_t);
VEXA_BIFL_HOST_FUNCTION(int64_t, cl_atom_add_l, "_Z8atom_addPU3AS1Vll", volatile int64_t *, int64_t);
VEXA_BIFL_HOST_FUNCTION(void, cl_atomic_init, "_Z11atomic_initPU3AS4VU7_Atomicii", volatile int32_t *, int32_t);
VEXA_BIFL_HOST_FUNCTION(void, cl_atomic_store_f, "_Z12atomic_storePU3AS4VU7_Atomicff", volatile float *, float);
VEXA_BIFL_HOST_FUNCTION(float, cl_atomic_load_f, "_Z11atomic_loadPU3AS1VU7_Atomicf", volatile float *);
// The memory order, and in the scope form below also the memory scope, are enumeration types in
// the mangled name. They are passed here as plain 32-bit integers.
VEXA_BIFL_HOST_FUNCTION(int64_t, cl_atomic_fetch_add_explicit,
                        "_Z25atomic_fetch_add_explicitPU3AS4VU7_Atomicll12memory_order", volatile int64_t *, int64_t,
                        int32_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_atomic_fetch_min_ul, "_Z16atomic_fetch_minPU3AS3VU7_Atomicmm", volatile uint64_t *,
                        uint64_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_atomic_fetch_max_scope,
                        "_Z25atomic_fetch_max_explicitPU3AS1VU7_Atomicii12memory_order12memory_scope",
                        volatile int32_t *, int32_t, int32_t, int32_t);
VEXA_BIFL_HOST_FUNCTION(bool, cl_cmpxchg_strong, "_Z30atomic_compare_exchange_strongPU3AS4VU7_AtomiciPU3AS4ii",
                        volatile int32_t *, int32_t *, int32_t);
// The expected value is reached through a pointer without an address space (Pf), where the strong
// form above takes one in address space 4. The two declarations therefore cover different
// overloads and not only the weak and the strong operation.
VEXA_BIFL_HOST_FUNCTION(bool, cl_cmpxchg_weak_f, "_Z28atomic_compare_exchange_weakPU3AS1VU7_AtomicfPff",
                        volatile float *, float *, float);
VEXA_BIFL_HOST_FUNCTION(double, cl_atomic_exchange_d, "_Z15atomic_exchangePU3AS4VU7_Atomicdd", volatile double *,
                        double);
VEXA_BIFL_HOST_FUNCTION(double, cl_atomic_load_d, "_Z11atomic_loadPU3AS4VU7_Atomicd", volatile double *);
VEXA_BIFL_HOST_FUNCTION(bool, cl_cmpxchg_strong_d, "_Z30atomic_compare_exchange_strongPU3AS4VU7_AtomicdPU3AS4dd",
                        volatile double *, double *, double);
VEXA_BIFL_HOST_FUNCTION(bool, cl_flag_test_and_set, "_Z24atomic_flag_test_and_setPU3AS4VU7_Atomici",
                        volatile int32_t *);
VEXA_BIFL_HOST_FUNCTION(void, cl_flag_clear, "_Z17atomic_flag_clearPU3AS4VU7_Atomici", volatile int32_t *);
VEXA_BIFL_HOST_FUNCTION(float, cl_spin_fadd, "_Z20spinlocked_atom_faddPU3AS1Vff", volatile float *, float);
VEXA_BIFL_HOST_FUNCTION(float, cl_spin_fmin, "_Z20spinlocked_atom_fminPU3AS3Vff", volatile float *, float);
VEXA_BIFL_HOST_FUNCTION(float, cl_spin_fmax, "_Z20spinlocked_atom_fmaxPU3AS4Vff", volatile float *, float);
// asynchronous copies (event_t is a pointer)
VEXA_BIFL_HOST_FUNCTION(void *, cl_async_copy_i32, "_Z21async_work_group_copyPU3AS3iPU3AS1Kim9ocl_event", int32_t *,
                        const int32_t *, size_t, void *);
// The address spaces decide which side the stride applies to. With the destination in space 3 and
// the source in space 1, elements are gathered from a strided source; in the reverse direction,
// declared next, they are scattered into a strided destination. The two size_t arguments are the
// element count and then the stride, both counted in elements.
VEXA_BIFL_HOST_FUNCTION(void *, cl_async_strided_src_u8, "_Z29async_work_group_strided_copyPU3AS3hPU3AS1Khmm9ocl_event",
                        uint8_t *, const uint8_t *, size_t, size_t, void *);
VEXA_BIFL_HOST_FUNCTION(void *, cl_async_strided_dst_l16,
                        "_Z29async_work_group_strided_copyPU3AS1Dv16_lPU3AS3KS_mm9ocl_event", int64_t *,
                        const int64_t *, size_t, size_t, void *);
VEXA_BIFL_HOST_FUNCTION(void *, cl_async_copy_f3, "_Z21async_work_group_copyPU3AS1Dv3_fPU3AS3KS_m9ocl_event", float *,
                        const float *, size_t, void *);
VEXA_BIFL_HOST_FUNCTION(void, cl_wait_group_events, "_Z17wait_group_eventsiP9ocl_event", int32_t, void **);
VEXA_BIFL_HOST_FUNCTION(void, bifl_sub_copy, "__bifl_sub_async_work_group_copy", void *, const void *, size_t, size_t);
// pipes (a pipe and a reservation are pointers)
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_read_pipe_2, "__read_pipe_2", void *, void *, uint32_t, uint32_t);
// The two trailing uint32_t arguments of the pipe calls are the packet's size and alignment. The
// tests pass the same number for both, and it has to equal the packet size written into the pipe's
// header.
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_write_pipe_2, "__write_pipe_2", void *, const void *, uint32_t, uint32_t);
// The four-argument forms work inside a reservation: after the pipe come the reservation and the
// packet's index within it, counted from 0, and then the data.
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_read_pipe_4, "__read_pipe_4", void *, void *, uint32_t, void *, uint32_t, uint32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_write_pipe_4, "__write_pipe_4", void *, void *, uint32_t, const void *, uint32_t,
                        uint32_t);
VEXA_BIFL_HOST_FUNCTION(void *, cl_reserve_read_pipe, "__reserve_read_pipe", void *, uint32_t, uint32_t, uint32_t);
VEXA_BIFL_HOST_FUNCTION(void *, cl_reserve_write_pipe, "__reserve_write_pipe", void *, uint32_t, uint32_t, uint32_t);
VEXA_BIFL_HOST_FUNCTION(void, cl_commit_read_pipe, "__commit_read_pipe", void *, void *, uint32_t, uint32_t);
VEXA_BIFL_HOST_FUNCTION(void, cl_commit_write_pipe, "__commit_write_pipe", void *, void *, uint32_t, uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_pipe_num_packets, "__get_pipe_num_packets_ro", void *, uint32_t, uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_pipe_max_packets, "__get_pipe_max_packets_wo", void *, uint32_t, uint32_t);
VEXA_BIFL_HOST_FUNCTION(bool, cl_is_valid_reserve_id, "_Z19is_valid_reserve_id13ocl_reserveid", void *);
VEXA_BIFL_HOST_FUNCTION(void, cl_set_pipe_log_buffer, "__set_pipe_log_buffer", int32_t *);
// This binds to the library's own variable and not to a function, so a test can see directly what
// __set_pipe_log_buffer stored.
extern "C" int32_t *cl_pipe_log_buffer __asm__("__pipe_log_buffer");
// images (an image is a pointer; the compiler's index converter is the
// test's: the image's address, truncated to 16 bits)
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_image_width_2d_ro, "_Z15get_image_width14ocl_image2d_ro", const void *);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_image_height_2d_wo, "_Z16get_image_height14ocl_image2d_wo", const void *);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_image_depth_3d_rw, "_Z15get_image_depth14ocl_image3d_rw", const void *);
VEXA_BIFL_HOST_FUNCTION(size_t, cl_image_array_size_1da_ro, "_Z20get_image_array_size20ocl_image1d_array_ro",
                        const void *);
VEXA_BIFL_HOST_FUNCTION(size_t, cl_image_array_size_2da_wo, "_Z20get_image_array_size20ocl_image2d_array_wo",
                        const void *);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_image_order_buffer_ro, "_Z23get_image_channel_order21ocl_image1d_buffer_ro",
                        const void *);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_image_type_depth_rw, "_Z27get_image_channel_data_type20ocl_image2d_depth_rw",
                        const void *);
VEXA_BIFL_HOST_FUNCTION(float, drv_layer_2d_array, "drv_layer_2d_array", const void *, const void *, float);
VEXA_BIFL_HOST_FUNCTION(int32_t, drv_layer_1d_array, "drv_layer_1d_array", const void *, const void *, float);
VEXA_BIFL_HOST_FUNCTION(float, drv_layer_depth_array, "drv_layer_depth_array", const void *, const void *, float);
VEXA_BIFL_HOST_FUNCTION(float, drv_layer_depth_array_rw, "drv_layer_depth_array_rw", const void *, const void *, float);
VEXA_BIFL_HOST_FUNCTION(void, drv_image_dim_3d, "drv_image_dim_3d", const void *, int32_t *);
// device-side enqueue; ndrange_t as user code and the runtime lay it out
struct cl_ndrange {
    uint32_t dims;
    // On a 64-bit host the size_t arrays need 8-byte alignment, so four bytes of padding follow
    // dims and global starts at byte 8. Each array is 24 bytes long, which puts local at 32,
    // offset at 56 and the end at 80.
    size_t global[3], local[3], offset[3];
};
// The structure is returned and passed by value across the boundary to the library, so a
// difference in layout would not fail to link but would read sizes from the wrong places. The
// assertion stops the build instead.
static_assert(offsetof(cl_ndrange, global) == 8 && offsetof(cl_ndrange, local) == 32 &&
                  offsetof(cl_ndrange, offset) == 56 && sizeof(cl_ndrange) == 80,
              "the layout of clcc_ndrange");
// The arguments are in the order offset, global, local, while the structure stores global, local,
// offset. The order matters when reading the calls: (4, 64, 8) means offset 4, global size 64 and
// local size 8.
VEXA_BIFL_HOST_FUNCTION(cl_ndrange, cl_ndrange_1d_3, "_Z10ndrange_1Dmmm", size_t, size_t, size_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_kernel_max_sub_group_size, "__get_kernel_max_sub_group_size_for_ndrange_impl",
                        const cl_ndrange *, void *, void *);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_kernel_sub_group_count, "__get_kernel_sub_group_count_for_ndrange_impl",
                        const cl_ndrange *, void *, void *);
VEXA_BIFL_HOST_FUNCTION(cl_ndrange, cl_ndrange_2d_1, "_Z10ndrange_2DPKm", const size_t *);
VEXA_BIFL_HOST_FUNCTION(cl_ndrange, cl_ndrange_3d_3, "_Z10ndrange_3DPU3AS4KmS0_S0_", const size_t *, const size_t *,
                        const size_t *);
VEXA_BIFL_HOST_FUNCTION(void *, cl_get_default_queue, "_Z17get_default_queuev", void);
VEXA_BIFL_HOST_FUNCTION(bool, cl_is_valid_event, "_Z14is_valid_event12ocl_clkevent", void *);
VEXA_BIFL_HOST_FUNCTION(void *, cl_create_user_event, "_Z17create_user_eventv", void);
VEXA_BIFL_HOST_FUNCTION(void, cl_retain_event, "_Z12retain_event12ocl_clkevent", void *);
VEXA_BIFL_HOST_FUNCTION(void, cl_release_event, "_Z13release_event12ocl_clkevent", void *);
VEXA_BIFL_HOST_FUNCTION(void, cl_set_user_event_status, "_Z21set_user_event_status12ocl_clkeventi", void *, int32_t);
VEXA_BIFL_HOST_FUNCTION(void, cl_capture_event_profiling_info, "_Z28capture_event_profiling_info12ocl_clkeventiPU3AS1v",
                        void *, int32_t, void *);
VEXA_BIFL_HOST_FUNCTION(void *, cl_new_queue_entry, "_Z15new_queue_entry9ocl_queue", void *);
VEXA_BIFL_HOST_FUNCTION(void, cl_commit_queue_entry, "_Z18commit_queue_entry9ocl_queuePU3AS1v", void *, void *);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_kernel_preferred_multiple, "__get_kernel_preferred_work_group_size_multiple_impl",
                        void *, void *);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_kernel_work_group_size, "__get_kernel_work_group_size_impl", void *, void *);
// The arguments are the queue, the flags, the range by value, the block's invoke function and the
// block literal. The varargs form adds the number of local arguments and an array of their sizes.
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_enqueue_basic, "__enqueue_kernel_basic", void *, int32_t, cl_ndrange, void *,
                        void *);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_enqueue_varargs, "__enqueue_kernel_varargs", void *, int32_t, cl_ndrange, void *,
                        void *, uint32_t, const size_t *);
VEXA_BIFL_HOST_FUNCTION(void *, cl_async_copy_char5, "_Z21async_work_group_copyPU3AS3Dv5_cPU3AS1KS_m9ocl_event", void *,
                        const void *, size_t, void *);
VEXA_BIFL_HOST_FUNCTION(void *, cl_async_strided_int5,
                        "_Z29async_work_group_strided_copyPU3AS1Dv5_iPU3AS3KS_mm9ocl_event", void *, const void *,
                        size_t, size_t, void *);
// memory helpers
VEXA_BIFL_HOST_FUNCTION(void *, cl_memset, "memset", void *, int, size_t);
VEXA_BIFL_HOST_FUNCTION(void *, bifl_memcpy, "__bifl_memcpy", void *, const void *, size_t);
VEXA_BIFL_HOST_FUNCTION(void *, bifl_memcpy_private, "__bifl_memcpy_private", void *, const void *, size_t);
VEXA_BIFL_HOST_FUNCTION(char *, bifl_strcpy, "__bifl_strcpy", char *, const char *);
VEXA_BIFL_HOST_FUNCTION(size_t, bifl_strlen, "__bifl_strlen", const char *);

// The 24 image index converters the compiler would replace.
#define IMAGE_INDEX_KIND(name, mangled)                                                                                \
    extern "C" uint16_t image_index_##name##_ro(const void *) __asm__("_Z28__gpu_convert_image_to_index" mangled       \
                                                                      "_ro");                                          \
    extern "C" uint16_t image_index_##name##_wo(const void *) __asm__("_Z28__gpu_convert_image_to_index" mangled       \
                                                                      "_wo");                                          \
    extern "C" uint16_t image_index_##name##_rw(const void *) __asm__("_Z28__gpu_convert_image_to_index" mangled       \
                                                                      "_rw");                                          \
    uint16_t image_index_##name##_ro(const void *image)                                                                \
    {                                                                                                                  \
        return (uint16_t)(uintptr_t)image;                                                                             \
    }                                                                                                                  \
    uint16_t image_index_##name##_wo(const void *image)                                                                \
    {                                                                                                                  \
        return (uint16_t)(uintptr_t)image;                                                                             \
    }                                                                                                                  \
    uint16_t image_index_##name##_rw(const void *image)                                                                \
    {                                                                                                                  \
        return (uint16_t)(uintptr_t)image;                                                                             \
    }
// Each use defines three converters, for the _ro, _wo and _rw access suffixes. The number in the
// string is the length of the mangled type name with its suffix, so 14 counts the eleven
// characters of ocl_image1d and the three of _ro. A wrong count gives a different symbol, and the
// library's reference to the converter would stay unresolved.
IMAGE_INDEX_KIND(image1d, "14ocl_image1d")
IMAGE_INDEX_KIND(image1d_array, "20ocl_image1d_array")
IMAGE_INDEX_KIND(image1d_buffer, "21ocl_image1d_buffer")
IMAGE_INDEX_KIND(image2d, "14ocl_image2d")
IMAGE_INDEX_KIND(image2d_array, "20ocl_image2d_array")
IMAGE_INDEX_KIND(image3d, "14ocl_image3d")
IMAGE_INDEX_KIND(image2d_depth, "20ocl_image2d_depth")
IMAGE_INDEX_KIND(image2d_array_depth, "26ocl_image2d_array_depth")

namespace {

const float inf = std::numeric_limits<float>::infinity();
// The classification test relies on this NaN having a clear sign bit, and on -nan_f setting it.
const float nan_f = std::numeric_limits<float>::quiet_NaN();

// Comparing bit patterns tells +0 from -0, which compare equal as floats, and lets a NaN be
// compared with an expected value, which == never allows. The copy through memcpy reads the
// representation without breaking the aliasing rules.
uint32_t bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// A zero input has no set bit, and the answer is then the width of the type: 32, 8 or 64. That is
// the case a plain hardware or compiler count may leave undefined, so each width checks it.
TEST(BiflFamiliesInteger, CountTrailingZeros)
{
    const struct {
        uint32_t x, expected;
    } cases32[] = {{0, 32}, {1, 0}, {0x80000000u, 31}, {0x00F0u, 4}, {0xFFFFFFFFu, 0}, {0x10000u, 16}};
    for (const auto &k : cases32)
        EXPECT_EQ(cl_ctz_u32(k.x), k.expected) << k.x;
    EXPECT_EQ(cl_ctz_i8(0), 8);
    // -128 is the pattern 0x80, so the answer is 7. Widening the char to int adds ones above bit 7
    // and must not change the count.
    EXPECT_EQ(cl_ctz_i8(-128), 7);
    EXPECT_EQ(cl_ctz_u64(0), 64u);
    EXPECT_EQ(cl_ctz_u64(1ull << 63), 63u);
    // The low 32 bits are zero here, so the count has to go on into the upper half. An
    // implementation that looked at the low word alone would stop short of 32.
    EXPECT_EQ(cl_ctz_u64(0x100000000ull), 32u);
    const uint8_t in[5] = {0, 1, 0x80, 0x0C, 0xFF};
    const uint8_t want[5] = {8, 0, 7, 2, 0};
    uint8_t out[5] = {};
    drv_ctz_uchar5(in, out);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(out[i], want[i]) << i;
}

// The expected values come from multiplying in a type twice as wide and shifting the low half
// away, so the reference is exact for every pair in the table.
TEST(BiflFamiliesInteger, HighHalfOfProducts)
{
    // The same table serves both widths. Cut to 32 bits, INT64_MAX becomes -1 and INT64_MIN
    // becomes 0, while the two long patterns leave ordinary mixed values.
    const int64_t s64[] = {0, 1, -1, 3, INT64_MAX, INT64_MIN, 0x123456789abcdefLL, -0x7edcba987654321LL};
    for (int64_t a : s64)
        for (int64_t b : s64) {
            __int128 p = (__int128)a * b;
            EXPECT_EQ(cl_mul_hi_i64(a, b), (int64_t)(p >> 64)) << a << " * " << b;
            // Both operands go through uint64_t before widening, since widening a negative int64_t
            // directly would fill the upper 64 bits with ones. For -1 times -1 this gives (2^64 -
            // 1) squared, whose high half is 2^64 - 2, while the signed high half of the same bits
            // is 0.
            unsigned __int128 q = (unsigned __int128)(uint64_t)a * (uint64_t)b;
            EXPECT_EQ(cl_mul_hi_u64((uint64_t)a, (uint64_t)b), (uint64_t)(q >> 64)) << a << " * " << b;
            // The truncating casts are applied to each operand before the 64-bit product is
            // formed, so the reference sees the same 32-bit values as the function under test.
            EXPECT_EQ(cl_mul_hi_i32((int32_t)a, (int32_t)b), (int32_t)(((int64_t)(int32_t)a * (int32_t)b) >> 32));
            EXPECT_EQ(cl_mul_hi_u32((uint32_t)a, (uint32_t)b), (uint32_t)(((uint64_t)(uint32_t)a * (uint32_t)b) >> 32));
        }
    // -32768 squared is 2^30, and its high 16 bits are 2^14, or 0x4000, to which the third operand
    // is added.
    EXPECT_EQ(cl_mad_hi_i16(-32768, -32768, 5), 0x4000 + 5);
    // The product -1 is all ones in 32 bits, so its high half is -1 and not 0: the high half
    // rounds towards minus infinity.
    EXPECT_EQ(cl_mad_hi_i16(-1, 1, 0), -1);

    int64_t out[5];
    // Two overlapping windows of the table are multiplied, lane i being s64[i] * s64[i + 3]. The
    // last lane reads s64[7], the table's final entry, so the offset cannot grow without
    // lengthening the table.
    drv_mul_hi_long5(s64, s64 + 3, out);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(out[i], (int64_t)(((__int128)s64[i] * s64[i + 3]) >> 64)) << i;
}

// The rule checked here is that saturation happens once, on the exact value of a * b + c. Clamping
// the product first would give a different answer wherever c brings an overflowing product back
// into range.
TEST(BiflFamiliesInteger, SaturatingMultiplyAdd)
{
    EXPECT_EQ(cl_mad_sat_i8(100, 2, 0), 127);
    EXPECT_EQ(cl_mad_sat_i8(-100, 2, 0), -128);
    // 10 * 10 + 27 is exactly 127, so the limit is reached without clamping, unlike 100 * 2 above,
    // where 200 is cut to 127.
    EXPECT_EQ(cl_mad_sat_i8(10, 10, 27), 127);
    EXPECT_EQ(cl_mad_sat_i8(10, -10, 5), -95);
    EXPECT_EQ(cl_mad_sat_u32(0x10000u, 0x10000u, 0), 0xFFFFFFFFu);
    // 0xFFFF squared is 0xFFFE0001, and adding 0x1FFFE gives exactly 0xFFFFFFFF, the largest value
    // that still fits. One less in the next line must come back as 0xFFFFFFFE, which shows that
    // the function does not saturate early.
    EXPECT_EQ(cl_mad_sat_u32(0xFFFFu, 0xFFFFu, 0x1FFFEu), 0xFFFFFFFFu);
    EXPECT_EQ(cl_mad_sat_u32(0xFFFFu, 0xFFFFu, 0x1FFFDu), 0xFFFFFFFEu);

    // 3037000500 is the smallest integer whose square exceeds INT64_MAX. With a and b both
    // 3037000500 and c equal to INT64_MIN, the product 9223372037000250000 is out of range but the
    // sum is 145474192, so the triple loop includes cases where an early clamp would show.
    const int64_t s[] = {0, 1, -1, 2, INT64_MAX, INT64_MIN, 3037000500LL, -3037000500LL, 1LL << 40};
    for (int64_t a : s)
        for (int64_t b : s)
            for (int64_t c : s) {
                // The largest product, INT64_MIN squared, is 2^126, so the sum with any c stays
                // within __int128 and the reference cannot overflow itself.
                __int128 r = (__int128)a * b + c;
                int64_t want = r > INT64_MAX ? INT64_MAX : r < INT64_MIN ? INT64_MIN : (int64_t)r;
                EXPECT_EQ(cl_mad_sat_i64(a, b, c), want) << a << " * " << b << " + " << c;
                // The largest unsigned case is (2^64 - 1) squared plus 2^64 - 1, which equals
                // 2^128 - 2^64 and still fits in the unsigned 128-bit type.
                unsigned __int128 u = (unsigned __int128)(uint64_t)a * (uint64_t)b + (uint64_t)c;
                uint64_t uwant = u > UINT64_MAX ? UINT64_MAX : (uint64_t)u;
                EXPECT_EQ(cl_mad_sat_u64((uint64_t)a, (uint64_t)b, (uint64_t)c), uwant);
            }

    // 46341 is the smallest integer whose square, 2147488281, exceeds INT32_MAX. The lanes
    // saturate up, down, up and down in turn, and the last gives the ordinary result 7 * -3 + 1 =
    // -20, so a clamp applied to the whole vector would be seen.
    const int32_t a[5] = {INT32_MAX, INT32_MIN, 46341, -46341, 7};
    const int32_t b[5] = {2, 2, 46341, 46341, -3};
    const int32_t c[5] = {0, 0, 0, -1, 1};
    const int32_t want[5] = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, -20};
    int32_t out[5];
    drv_mad_sat_int5(a, b, c, out);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(out[i], want[i]) << i;
    const uint64_t ua[5] = {UINT64_MAX, 1ull << 32, 1ull << 32, 3, 0};
    const uint64_t ub[5] = {1, 1ull << 32, (1ull << 32) - 1, 5, 9};
    const uint64_t uc[5] = {1, 0, 7, 1, UINT64_MAX};
    // Lane 2 is 2^64 - 2^32 + 7, close to the limit but representable, and must not be clamped.
    // Lane 4 reaches UINT64_MAX with a product of 0, while lanes 0 and 1 exceed it by one.
    const uint64_t uwant[5] = {UINT64_MAX, UINT64_MAX, (1ull << 32) * ((1ull << 32) - 1) + 7, 16, UINT64_MAX};
    uint64_t uout[5];
    drv_mad_sat_ulong5(ua, ub, uc, uout);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(uout[i], uwant[i]) << i;
}

// Counts at or above the width, and negative ones, are reduced modulo the width. In C++ a shift by
// the full width is undefined, so the counts 0 and 64 are the cases where a rotate built from two
// shifts needs care.
TEST(BiflFamiliesInteger, RotateByTheCountModuloTheWidth)
{
    EXPECT_EQ(cl_rotate_u8(0x81, 1), 0x03);
    EXPECT_EQ(cl_rotate_u8(0x81, 9), 0x03);
    EXPECT_EQ(cl_rotate_u8(0x81, 0), 0x81);
    // The count -1 is 31 modulo 32, so the single low bit moves to the sign bit.
    EXPECT_EQ(cl_rotate_i32(1, -1), INT32_MIN);
    EXPECT_EQ(cl_rotate_i32(INT32_MIN, 1), 1);
    EXPECT_EQ(cl_rotate_u64(0x8000000000000001ull, 64), 0x8000000000000001ull);
    // Shifting left by 4 moves bit 0 to bit 4, and the top bit comes round to bit 3: 0x10 + 0x08 =
    // 0x18.
    EXPECT_EQ(cl_rotate_u64(0x8000000000000001ull, 4), 0x18ull);
    const uint32_t v[5] = {1, 0x80000000u, 0x12345678u, 0xF, 0xF};
    // Each lane has its own count. 32 leaves its lane as it was and 36 acts as 4, turning 0xF into
    // 0xF0.
    const uint32_t n[5] = {31, 1, 8, 32, 36};
    const uint32_t want[5] = {0x80000000u, 1, 0x34567812u, 0xF, 0xF0};
    uint32_t out[5];
    drv_rotate_uint5(v, n, out);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(out[i], want[i]) << i;
}

TEST(BiflFamiliesCommon, DegreesRadiansSignSmoothstep)
{
    EXPECT_FLOAT_EQ(cl_degrees(3.14159265f), 180.0f);
    EXPECT_DOUBLE_EQ(cl_radians(180.0), M_PI);
    const struct {
        float x, expected;
    } signs[] = {{2.5f, 1.0f}, {-1e-30f, -1.0f}, {inf, 1.0f}, {-inf, -1.0f}, {0.0f, 0.0f}, {-0.0f, -0.0f}};
    // The comparison is on bits because sign(-0.0) must keep its sign, and EXPECT_EQ on the floats
    // would accept +0 in its place.
    for (const auto &k : signs)
        EXPECT_EQ(bits(cl_sign(k.x)), bits(k.expected)) << k.x;
    EXPECT_EQ(bits(cl_sign(nan_f)), 0u) << "NaN gives +0";
    EXPECT_EQ(cl_sign_d(-7.0), -1.0);
    EXPECT_EQ(cl_smoothstep(1.0f, 2.0f, 0.5f), 0.0f);
    EXPECT_EQ(cl_smoothstep(1.0f, 2.0f, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(cl_smoothstep(1.0f, 2.0f, 1.5f), 0.5f);
    // The position is t = 1 / 4 = 0.25, and t * t * (3 - 2 * t) = 0.0625 * 2.5 = 0.15625. Away
    // from the middle the curve differs from a straight line, which would give 0.25.
    EXPECT_FLOAT_EQ(cl_smoothstep(0.0f, 4.0f, 1.0f), 0.15625f);

    // 1e-40 is a subnormal float. It has to count as positive and give 1, which would fail if
    // subnormal inputs were flushed to zero.
    const float in[5] = {-3.0f, 0.0f, -0.0f, nan_f, 1e-40f};
    const float want[5] = {-1.0f, 0.0f, -0.0f, 0.0f, 1.0f};
    float out[5];
    drv_sign_float5(in, out);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(bits(out[i]), bits(want[i])) << i;
    // Each lane has its own pair of edges. Lane 3 places 2 halfway between 1 and 3, and lane 4
    // places 0 halfway between -1 and 1, so both give 0.5; lanes 0 and 2 lie outside their edges
    // and are clamped to 0 and 1.
    const double e0[5] = {0, 0, 0, 1, -1};
    const double e1[5] = {1, 1, 1, 3, 1};
    const double x[5] = {-1, 0.5, 2, 2, 0};
    const double dwant[5] = {0, 0.5, 1, 0.5, 0.5};
    double dout[5];
    drv_smoothstep_double5(e0, e1, x, dout);
    for (int i = 0; i < 5; i++)
        EXPECT_DOUBLE_EQ(dout[i], dwant[i]) << i;
}

TEST(BiflFamiliesGeometric, ProductsLengthsAndDirections)
{
    const float a[4] = {1, 2, 3, 4}, b[4] = {5, -6, 7, 0.5f};
    EXPECT_FLOAT_EQ(drv_dot4(a, b), 5 - 12 + 21 + 2);
    float c[3];
    // The four-element arrays are reused for the three-lane product, which takes their first three
    // elements. The expected vector is (32, 8, -16), and the signs catch swapped operands.
    drv_cross3(a, b, c);
    EXPECT_FLOAT_EQ(c[0], 2 * 7 - 3 * -6);
    EXPECT_FLOAT_EQ(c[1], 3 * 5 - 1 * 7);
    EXPECT_FLOAT_EQ(c[2], 1 * -6 - 2 * 5);
    // Squares that overflow or underflow float do not spoil the length.
    const float big0[2] = {3e30f, -4e30f}, zero[2] = {0, 0}, tiny[2] = {3e-30f, 4e-30f};
    // 3e30 squared is 9e60, far above the largest float of about 3.4e38, so a direct sum of
    // squares would give infinity where the right length is 5e30. The next line does the same at
    // the small end, where 9e-60 would round to zero.
    EXPECT_FLOAT_EQ(drv_distance2(big0, zero), 5e30f);
    EXPECT_FLOAT_EQ(drv_distance2(tiny, zero), 5e-30f);
    EXPECT_EQ(drv_distance2(zero, zero), 0.0f);
    EXPECT_EQ(cl_fast_length(-2.5f), 2.5f);
    EXPECT_EQ(cl_distance_d(-1.5, 2.0), 3.5);
    EXPECT_EQ(cl_normalize(-3.0f), -1.0f);

    // The rows cover a zero vector, which must stay zero and not become NaN, a plain 3-4-5
    // direction, and four lanes of 1e30 with length 2e30. In the last row the infinite lanes count
    // as -1 and 1 and the finite 2 as 0, which leaves 1 / sqrt(2) with each sign.
    const struct {
        float in[4];
        float want[4];
    } norms[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{3, 0, -4, 0}, {0.6f, 0, -0.8f, 0}},
        {{1e30f, 1e30f, 1e30f, 1e30f}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{-inf, 2, inf, 0}, {-0.70710678f, 0, 0.70710678f, 0}},
    };
    for (const auto &k : norms) {
        float out[4];
        drv_normalize4(k.in, out);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(out[i], k.want[i], 1e-6f) << k.in[0] << " lane " << i;
    }
    // The square of 1e-320 is zero in double, so the vector has to be scaled up before its length
    // is taken. Without that the result would be a division by zero or a zero vector.
    const double d[3] = {0, 1e-320, 0};
    double dn[3];
    drv_normalize3d(d, dn);
    EXPECT_EQ(dn[1], 1.0) << "a subnormal vector still has a direction";
    const float f[2] = {0, -8}, fz[2] = {0, 0};
    float fn[2];
    drv_fast_normalize2(f, fn);
    EXPECT_FLOAT_EQ(fn[1], -1.0f);
    // A zero vector must come back as zero from the fast form too. The output array still holds
    // the previous result, so fn[1] would stay at -1 if nothing were written.
    drv_fast_normalize2(fz, fn);
    EXPECT_EQ(fn[0], 0.0f);
    EXPECT_EQ(fn[1], 0.0f);
}

// The compiler declares the geometric functions and smoothstep with scalar
// edges on 5 lanes too: all five lanes count.
TEST(BiflFamiliesGeometric, FiveLaneForms)
{
    // The fifth lane contributes -10, which cancels the 10 from the first four. A product that
    // left out the last lane would return 10 and not 0.
    const float a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 1, 1, 1, -2};
    EXPECT_FLOAT_EQ(drv_dot5(a, b), 1 + 2 + 3 + 4 - 10);
    const float z[5] = {0, 0, 0, 0, 0}, p[5] = {0, 0, 0, 0, 1e30f};
    EXPECT_FLOAT_EQ(drv_distance5(p, z), 1e30f) << "no overflow of the squares";
    // Both values are subnormal floats, below about 1.18e-38, and their length is 5e-39. They sit
    // in lanes 3 and 4 so that the scaling has to look at the fifth lane as well, and the
    // tolerance allows for the fewer bits a subnormal carries.
    const float q[5] = {0, 0, 0, 3e-39f, 4e-39f};
    float n[5];
    drv_normalize_float5(q, n);
    EXPECT_NEAR(n[3], 0.6f, 1e-6f);
    EXPECT_NEAR(n[4], 0.8f, 1e-6f);
    // One infinite lane takes the whole direction: it becomes -1, and the finite lanes 1 and 2
    // become 0.
    const float inf_lane[5] = {1, -inf, 0, 2, 0};
    drv_normalize_float5(inf_lane, n);
    EXPECT_EQ(n[1], -1.0f);
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[3], 0.0f);
    const float f[5] = {0, 0, 0, 0, -2};
    drv_fast_normalize_float5(f, n);
    EXPECT_FLOAT_EQ(n[4], -1.0f);
    const float x[5] = {-1, 0, 0.5f, 1, 2};
    const float want[5] = {0, 0, 0.5f, 1, 1};
    drv_smoothstep_edges_float5(0, 1, x, n);
    for (int i = 0; i < 5; i++)
        EXPECT_FLOAT_EQ(n[i], want[i]) << i;
}

TEST(BiflFamiliesRelational, ClassesAndSignBits)
{
    // 1e-40 is finite but not normal, and 1.17549435e-38 is the smallest normal float, so the two
    // stand on either side of that boundary. Zero is not normal either, and the sign bit is
    // reported for -0.0 and for a NaN, which no comparison with zero would show.
    const struct {
        float x;
        int finite, infinite, normal, sign;
    } cases[] = {
        {1.0f, 1, 0, 1, 0},  {-0.0f, 1, 0, 0, 1},  {1e-40f, 1, 0, 0, 0},  {-inf, 0, 1, 0, 1},
        {nan_f, 0, 0, 0, 0}, {-nan_f, 0, 0, 0, 1}, {3.4e38f, 1, 0, 1, 0}, {1.17549435e-38f, 1, 0, 1, 0},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(cl_isfinite(k.x), k.finite) << k.x;
        EXPECT_EQ(cl_isinf(k.x), k.infinite) << k.x;
        EXPECT_EQ(cl_isnormal(k.x), k.normal) << k.x;
        EXPECT_EQ(cl_signbit(k.x), k.sign) << k.x;
    }
    // 1e-310 is below the smallest normal double, about 2.2e-308. It would convert to a float
    // zero, and 1e-300 would too, so the pair also shows that the double form works at full width.
    EXPECT_EQ(cl_isnormal_d(1e-310), 0);
    EXPECT_EQ(cl_isnormal_d(1e-300), 1);
    EXPECT_EQ(cl_isinf_d(-HUGE_VAL), 1);
    // Vector forms answer -1 for true.
    const float v[5] = {inf, 0, -inf, nan_f, 1};
    const int32_t vwant[5] = {-1, 0, -1, 0, 0};
    int32_t vout[5];
    drv_isinf_float5(v, vout);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(vout[i], vwant[i]) << i;
    // Lane 0 holds -0.0, which has its sign bit set though it is not less than zero. The true
    // lanes must be all ones across 64 bits, since the results are read back as int64_t.
    const double dv[5] = {-0.0, 0.0, -1.0, 1.0, -HUGE_VAL};
    const int64_t dwant[5] = {-1, 0, -1, 0, -1};
    int64_t dout[5];
    drv_signbit_double5(dv, dout);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(dout[i], dwant[i]) << i;
}

// Each call returns the value held before the operation, so a line checks the result of the one
// before it as well. The calls share x and depend on their order; a call put in between changes
// the values expected after it.
TEST(BiflFamiliesAtomics, LegacyReadModifyWrites)
{
    volatile int32_t x = 10;
    EXPECT_EQ(cl_atomic_add(&x, 5), 10);
    EXPECT_EQ(cl_atomic_sub(&x, 20), 15);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(cl_atomic_xchg(&x, 7), -5);
    EXPECT_EQ(cl_atomic_cmpxchg(&x, 6, 100), 7) << "no match: unchanged";
    EXPECT_EQ(x, 7);
    EXPECT_EQ(cl_atomic_cmpxchg(&x, 7, 100), 7);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(cl_atomic_min(&x, -3), 100);
    EXPECT_EQ(x, -3);
    // -3 is 0xFFFFFFFD, and its bits within 0xF0 are all set, so the stored result is 0xF0. The or
    // then fills the low four bits to make 0xFF, and the xor with 0xFF clears the value to 0.
    EXPECT_EQ(cl_atomic_and(&x, 0xF0), -3);
    EXPECT_EQ(x, 0xF0);
    EXPECT_EQ(cl_atomic_or(&x, 0x0F), 0xF0);
    EXPECT_EQ(cl_atomic_xor(&x, 0xFF), 0xFF);
    EXPECT_EQ(x, 0);
    volatile uint32_t u = 0xFFFFFFFFu;
    EXPECT_EQ(cl_atomic_inc(&u), 0xFFFFFFFFu);
    EXPECT_EQ(u, 0u) << "wraps";
    // The old value is 0 and the decrement wraps back to 0xFFFFFFFF, which the following maximum
    // relies on. A signed comparison would take that for -1 and store 5.
    EXPECT_EQ(cl_atomic_dec(&u), 0u);
    EXPECT_EQ(cl_atomic_max_u(&u, 5), 0xFFFFFFFFu) << "unsigned comparison";
    EXPECT_EQ(u, 0xFFFFFFFFu);
    volatile float f = 1.5f;
    EXPECT_EQ(cl_atomic_xchg_f(&f, -2.0f), 1.5f);
    EXPECT_EQ(f, -2.0f);
    volatile int64_t l = 5;
    // INT64_MIN differs from 0 in its top bit alone, so a minimum that compared or stored 32 bits
    // would not give this value.
    EXPECT_EQ(cl_atom_min_l(&l, INT64_MIN), 5);
    EXPECT_EQ(l, INT64_MIN);
    EXPECT_EQ(cl_atom_add_l(&l, 1), INT64_MIN);
    volatile uint64_t ul = 1;
    EXPECT_EQ(cl_atom_max_ul(&ul, UINT64_MAX), 1u);
    EXPECT_EQ(ul, UINT64_MAX);
    // The stored UINT64_MAX must win over 2. Read as signed it would be -1 and be replaced.
    EXPECT_EQ(cl_atom_max_ul(&ul, 2), UINT64_MAX);
    EXPECT_EQ(ul, UINT64_MAX);
}

TEST(BiflFamiliesAtomics, C11Forms)
{
    volatile int32_t a = 0;
    cl_atomic_init(&a, 42);
    EXPECT_EQ(a, 42);
    int32_t expected = 41;
    // A failed exchange leaves the object alone and writes the value it found into expected. That
    // is why the same call succeeds two lines later without setting expected again: it has become
    // 42.
    EXPECT_FALSE(cl_cmpxchg_strong(&a, &expected, 1));
    EXPECT_EQ(expected, 42) << "the value found";
    EXPECT_EQ(a, 42);
    EXPECT_TRUE(cl_cmpxchg_strong(&a, &expected, 1));
    EXPECT_EQ(a, 1);
    // The two numbers after the operand 9 are the memory order and the scope. The result depends
    // on neither here, since a single thread uses the object.
    EXPECT_EQ(cl_atomic_fetch_max_scope(&a, 9, 5, 2), 1);
    EXPECT_EQ(a, 9);

    volatile float f = 0.0f;
    cl_atomic_store_f(&f, 2.25f);
    EXPECT_EQ(cl_atomic_load_f(&f), 2.25f);
    float fe = 2.25f;
    // The stored value becomes -0.0 so that the next exchange can offer +0.0 as the expected
    // value. The two are equal as floats, and a comparison by value would wrongly succeed.
    EXPECT_TRUE(cl_cmpxchg_weak_f(&f, &fe, -0.0f));
    EXPECT_EQ(bits(f), 0x80000000u);
    fe = 0.0f;
    EXPECT_FALSE(cl_cmpxchg_weak_f(&f, &fe, 1.0f)) << "+0 and -0 differ in their bits";
    EXPECT_EQ(bits(fe), 0x80000000u);

    volatile int64_t l = -1;
    EXPECT_EQ(cl_atomic_fetch_add_explicit(&l, 3, 0), -1);
    EXPECT_EQ(l, 2);
    volatile uint64_t ul = 7;
    // The operand is the smallest value if read as signed and a very large one as unsigned.
    // Keeping 7 shows that the comparison is unsigned.
    EXPECT_EQ(cl_atomic_fetch_min_ul(&ul, 0x8000000000000000ull), 7u);
    EXPECT_EQ(ul, 7u);

    // atomic_double as its 64 bits: a NaN matches itself, the value found
    // comes back through expected.
    volatile double d = 1.0;
    EXPECT_EQ(cl_atomic_exchange_d(&d, -0.5), 1.0);
    EXPECT_EQ(cl_atomic_load_d(&d), -0.5);
    double de = 0.25;
    EXPECT_FALSE(cl_cmpxchg_strong_d(&d, &de, 3.0));
    EXPECT_EQ(de, -0.5);
    EXPECT_TRUE(cl_cmpxchg_strong_d(&d, &de, std::numeric_limits<double>::quiet_NaN()));
    // The value is loaded again so that de holds exactly the NaN bits now stored. A comparison by
    // value could not succeed, as a NaN is unequal to itself.
    de = cl_atomic_load_d(&d);
    EXPECT_TRUE(cl_cmpxchg_strong_d(&d, &de, 8.0)) << "the same NaN bits";
    EXPECT_EQ(d, 8.0);

    volatile int32_t flag = 0;
    EXPECT_FALSE(cl_flag_test_and_set(&flag));
    EXPECT_TRUE(cl_flag_test_and_set(&flag));
    cl_flag_clear(&flag);
    EXPECT_EQ(flag, 0);
    // After the clear the flag has to behave as new, so the first test-and-set reports false
    // again.
    EXPECT_FALSE(cl_flag_test_and_set(&flag));
}

// Each of these is an exchange that is tried again until the stored bits are the ones it read. On
// one thread the first try should do, so the interesting cases are the NaN ones, where comparing
// floats instead of bits would repeat for ever.
TEST(BiflFamiliesAtomics, FloatingPointRetriedUntilStored)
{
    volatile float f = 1.0f;
    EXPECT_EQ(cl_spin_fadd(&f, 0.5f), 1.0f);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(cl_spin_fmin(&f, -2.0f), 1.5f);
    EXPECT_EQ(f, -2.0f);
    EXPECT_EQ(cl_spin_fmin(&f, nan_f), -2.0f);
    EXPECT_EQ(f, -2.0f) << "a NaN operand leaves the other";
    EXPECT_EQ(cl_spin_fmax(&f, 3.0f), -2.0f);
    EXPECT_EQ(f, 3.0f);
    // The NaN is stored directly, because the minimum above ignores a NaN operand and so cannot
    // put one there. The returned old value has to be tested with isnan.
    f = nan_f;
    EXPECT_TRUE(isnan(cl_spin_fmax(&f, 4.0f)));
    EXPECT_EQ(f, 4.0f) << "a NaN held is replaced, and the loop ends";
}

TEST(BiflFamiliesAsync, CopiesAreDoneAtTheCall)
{
    // The barrier count checked at the end belongs to the host's global state, so it has to start
    // from zero whatever tests ran before.
    vexa_bifl_host_reset();
    int32_t src[6] = {1, 2, 3, 4, 5, 6}, dst[6] = {};
    // The event is an opaque handle that the test never dereferences. Passing a recognisable value
    // shows that the copy hands the caller's event back unchanged.
    void *event = reinterpret_cast<void *>(0x40);
    // Five of the six elements are copied, and the last destination element has to keep its 0.
    EXPECT_EQ(cl_async_copy_i32(dst, src, 5, event), event);
    EXPECT_EQ(std::vector<int32_t>(dst, dst + 6), (std::vector<int32_t>{1, 2, 3, 4, 5, 0}));

    uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, gathered[4] = {};
    // Four elements are taken at a stride of three, from indices 0, 3, 6 and 9, and packed
    // together. Index 9 is the last byte of the source, so the count or the stride cannot grow
    // without a larger array.
    cl_async_strided_src_u8(gathered, bytes, 4, 3, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(gathered, gathered + 4), (std::vector<uint8_t>{0, 3, 6, 9}));

    // 128-byte elements scattered every other element.
    std::vector<int64_t> from(32), to(64, -1);
    for (int i = 0; i < 32; i++)
        from[i] = i;
    // An element is 16 longs. The first goes to to[0..15] and the second, at stride two, to
    // to[32..47]. The gaps at 16 and 48 must keep the -1 the destination was filled with.
    cl_async_strided_dst_l16(to.data(), from.data(), 2, 2, nullptr);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(to[i], i);
        EXPECT_EQ(to[16 + i], -1);
        EXPECT_EQ(to[32 + i], 16 + i);
        EXPECT_EQ(to[48 + i], -1);
    }

    // A three-lane vector takes the memory of four.
    float f3[8] = {1, 2, 3, 0, 5, 6, 7, 0}, f3out[8] = {};
    // Two elements cover eight floats, so the second vector starts at index 4 and not 3. With a
    // spacing of three, f3out[6] would stay 0 because the copy would end after six floats.
    cl_async_copy_f3(f3out, f3, 2, nullptr);
    EXPECT_EQ(f3out[4], 5.0f);
    EXPECT_EQ(f3out[6], 7.0f);
    // An element size without a copy of its own goes byte by byte.
    char odd[6] = "abcde", oddout[6] = {};
    // One element of five bytes is copied. oddout was cleared, and its sixth byte supplies the
    // terminating zero for the string comparison.
    bifl_sub_copy(oddout, odd, 1, 5);
    EXPECT_STREQ(oddout, "abcde");

    void *events[1] = {event};
    cl_wait_group_events(1, events);
    // The single barrier is the one made by waiting: the copies before it are expected to add
    // none, since their data is already in place when they return.
    EXPECT_EQ(vexa_bifl_host_state.barriers, 1u);
}

// A pipe's storage as the runtime makes it: a 44-byte header (maximum
// packets, packet size, the rest zero), the packets, 12 bytes per packet.
struct host_pipe {
    // For three packets of 4 bytes the storage is (4 + 12) * 3 + 44 = 92 bytes. The vector starts
    // filled with zeros, which is the state of an empty pipe, so only the two sizes need writing.
    explicit host_pipe(uint32_t packets, uint32_t size) : storage((size + 12) * packets + 44)
    {
        memcpy(storage.data(), &packets, 4);
        memcpy(storage.data() + 4, &size, 4);
    }
    // The pipe is this address inside the vector, so the storage must not be resized while a pipe
    // is in use.
    void *handle() { return storage.data(); }
    std::vector<uint8_t> storage;
};

TEST(BiflFamiliesPipes, PacketsInOrderUntilFullOrEmpty)
{
    host_pipe p(3, 4);
    // The capacity comes back from the header the constructor wrote, which shows that the test and
    // the library agree on where it is.
    EXPECT_EQ(cl_pipe_max_packets(p.handle(), 4, 4), 3u);
    int32_t v = 0;
    EXPECT_EQ(cl_read_pipe_2(p.handle(), &v, 4, 4), -1) << "empty";
    for (int32_t i = 1; i <= 3; i++)
        EXPECT_EQ(cl_write_pipe_2(p.handle(), &i, 4, 4), 0) << i;
    // This value is refused now and written successfully once the pipe has been emptied, so
    // reading a 4 at the end cannot be left over from the first three packets.
    int32_t more = 4;
    EXPECT_EQ(cl_write_pipe_2(p.handle(), &more, 4, 4), -1) << "full";
    EXPECT_EQ(cl_pipe_num_packets(p.handle(), 4, 4), 3u);
    for (int32_t i = 1; i <= 3; i++) {
        EXPECT_EQ(cl_read_pipe_2(p.handle(), &v, 4, 4), 0);
        EXPECT_EQ(v, i);
    }
    // The slots are free again, across the end of the storage.
    EXPECT_EQ(cl_write_pipe_2(p.handle(), &more, 4, 4), 0);
    EXPECT_EQ(cl_read_pipe_2(p.handle(), &v, 4, 4), 0);
    EXPECT_EQ(v, 4);
}

TEST(BiflFamiliesPipes, ReservationsCommitWholeBlocks)
{
    host_pipe p(4, 8);
    // The pipe has four slots, so a reservation of five can never be met and gives an invalid id
    // at once, without taking any slot: the reservation of three below still succeeds.
    EXPECT_FALSE(cl_is_valid_reserve_id(cl_reserve_write_pipe(p.handle(), 5, 8, 8))) << "more than the pipe holds";
    EXPECT_FALSE(cl_is_valid_reserve_id(cl_reserve_read_pipe(p.handle(), 1, 8, 8))) << "nothing to read";
    void *w = cl_reserve_write_pipe(p.handle(), 3, 8, 8);
    ASSERT_TRUE(cl_is_valid_reserve_id(w));
    // The packets are written from the last index to the first. They must still be read as 10, 20,
    // 30, since the index in the reservation decides the place and not the order of the writes.
    const int64_t values[3] = {10, 20, 30};
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(cl_write_pipe_4(p.handle(), w, 2 - i, &values[2 - i], 8, 8), 0);
    EXPECT_EQ(cl_write_pipe_4(p.handle(), w, 3, &values[0], 8, 8), -1) << "beyond the reservation";
    int64_t got = 0;
    // Until the commit a reader has to see an empty pipe, even though the three packets are
    // already in their slots.
    EXPECT_EQ(cl_read_pipe_2(p.handle(), &got, 8, 8), -1) << "not committed yet";
    cl_commit_write_pipe(p.handle(), w, 8, 8);
    EXPECT_EQ(cl_pipe_num_packets(p.handle(), 8, 8), 3u);

    void *r = cl_reserve_read_pipe(p.handle(), 2, 8, 8);
    ASSERT_TRUE(cl_is_valid_reserve_id(r));
    // Reading index 1 before index 0 shows that a read reservation can also be used in any order:
    // it covers the packets 10 and 20.
    EXPECT_EQ(cl_read_pipe_4(p.handle(), r, 1, &got, 8, 8), 0);
    EXPECT_EQ(got, 20);
    EXPECT_EQ(cl_read_pipe_4(p.handle(), r, 0, &got, 8, 8), 0);
    EXPECT_EQ(got, 10);
    // Two packets still held by the read reservation: one slot is free.
    EXPECT_TRUE(cl_is_valid_reserve_id(cl_reserve_write_pipe(p.handle(), 1, 8, 8)));
    // Of the four slots, two belong to the read reservation, one holds the unread 30 and the
    // fourth was taken by the write reservation just made, so no slot is left.
    EXPECT_FALSE(cl_is_valid_reserve_id(cl_reserve_write_pipe(p.handle(), 1, 8, 8)));
    cl_commit_read_pipe(p.handle(), r, 8, 8);
    EXPECT_EQ(cl_read_pipe_2(p.handle(), &got, 8, 8), 0);
    EXPECT_EQ(got, 30);
    EXPECT_EQ(cl_read_pipe_2(p.handle(), &got, 8, 8), -1) << "the reserved slot was never committed";
    // Committing a null reservation has to be harmless, because a program may pass on the result
    // of a failed reserve call.
    cl_commit_read_pipe(p.handle(), nullptr, 8, 8);

    int32_t log[4];
    EXPECT_EQ(cl_pipe_log_buffer, nullptr);
    cl_set_pipe_log_buffer(log);
    EXPECT_EQ(cl_pipe_log_buffer, log);
    // The library keeps the pointer in a global variable, so it is cleared before the local array
    // goes out of scope. The check above also expects it to be null at the start, and a repeated
    // run of this test would fail otherwise.
    cl_set_pipe_log_buffer(nullptr);
}

// A slot reserved for reading stays taken until its commit, even when a
// later packet was read and freed first: a write must not reuse it.
TEST(BiflFamiliesPipes, ReadReservationKeepsItsSlotsFromWriters)
{
    host_pipe p(3, 4);
    for (int32_t i = 1; i <= 3; i++)
        ASSERT_EQ(cl_write_pipe_2(p.handle(), &i, 4, 4), 0);
    // The reservation takes packets 1 and 2, so the plain read that follows has to skip them and
    // return 3.
    void *r = cl_reserve_read_pipe(p.handle(), 2, 4, 4);
    ASSERT_TRUE(cl_is_valid_reserve_id(r));
    int32_t v = 0;
    EXPECT_EQ(cl_read_pipe_2(p.handle(), &v, 4, 4), 0);
    EXPECT_EQ(v, 3);
    int32_t more = 4;
    // Reading packet 3 freed a slot, but the ring's next place to write is the first slot, and
    // that belongs to the reservation. Taking it would overwrite packet 1 before it was read.
    EXPECT_EQ(cl_write_pipe_2(p.handle(), &more, 4, 4), -1) << "the next slot is still reserved for reading";
    EXPECT_FALSE(cl_is_valid_reserve_id(cl_reserve_write_pipe(p.handle(), 1, 4, 4)));
    EXPECT_EQ(cl_read_pipe_4(p.handle(), r, 0, &v, 4, 4), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(cl_read_pipe_4(p.handle(), r, 1, &v, 4, 4), 0);
    EXPECT_EQ(v, 2);
    cl_commit_read_pipe(p.handle(), r, 4, 4);
    // The commit releases both reserved slots, and together with the one read earlier the pipe is
    // empty. The same write that was refused above now succeeds.
    EXPECT_EQ(cl_write_pipe_2(p.handle(), &more, 4, 4), 0);
    EXPECT_EQ(cl_read_pipe_2(p.handle(), &v, 4, 4), 0);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(cl_pipe_num_packets(p.handle(), 4, 4), 0u);
}

// A write reservation taken while a later slot is being read keeps the
// ring's order: packets are read back in the order of their slots.
TEST(BiflFamiliesPipes, WriteReservationsWrapInSlotOrder)
{
    host_pipe p(2, 4);
    int32_t v = 0;
    // Each round fills and empties the whole pipe, so five rounds pass ten packets through two
    // slots and come round the end of the ring each time. The reservation of two succeeds only if
    // the round before left both slots free.
    for (int32_t round = 0; round < 5; round++) {
        void *w = cl_reserve_write_pipe(p.handle(), 2, 4, 4);
        ASSERT_TRUE(cl_is_valid_reserve_id(w)) << round;
        for (uint32_t i = 0; i < 2; i++) {
            // The value names its round and place, so that round 3 writes 30 and 31. A packet left
            // over from an earlier round is thus seen as such.
            int32_t value = round * 10 + (int32_t)i;
            EXPECT_EQ(cl_write_pipe_4(p.handle(), w, i, &value, 4, 4), 0);
        }
        // The reserved slots count as used even though nothing is committed yet, so a plain write
        // has nowhere to go.
        EXPECT_EQ(cl_write_pipe_2(p.handle(), &v, 4, 4), -1) << "full while reserved";
        cl_commit_write_pipe(p.handle(), w, 4, 4);
        EXPECT_EQ(cl_pipe_num_packets(p.handle(), 4, 4), 2u);
        for (int32_t i = 0; i < 2; i++) {
            EXPECT_EQ(cl_read_pipe_2(p.handle(), &v, 4, 4), 0);
            EXPECT_EQ(v, round * 10 + i);
        }
    }
}

// The runtime's image property record.
struct host_image_properties {
    // A record is 28 bytes without padding: three 4-byte sizes, two 2-byte codes and three
    // reserved words. The library steps through the table by this size, and a change here would
    // move record 1 and all that follow.
    int32_t width, height, depth;
    int16_t order, type;
    int32_t reserved[3];
};

TEST(BiflFamiliesImages, QueriesReadTheTableOfTheImagesAccess)
{
    vexa_bifl_host_reset();
    // The two tables hold different numbers for the same index, so a query that looked in the
    // wrong table gives a wrong value and not a lucky match. Record 0 stays zero and is not used.
    host_image_properties ro[3] = {}, w[3] = {};
    ro[1] = {640, 480, 1, 0x10B5, 0x10D2, {}};
    ro[2] = {16, 7, 1, 0x10B0, 0x10DE, {}};
    w[1] = {32, 24, 9, 0x10B1, 0x10D7, {}};
    w[2] = {8, 8, 5, 0x10BD, 0x10DA, {}};
    vexa_bifl_host_image_properties_table_ro = (uint64_t)(uintptr_t)ro;
    vexa_bifl_host_image_properties_table_w = (uint64_t)(uintptr_t)w;
    // The converters keep the low 16 bits of the address, so these become table indices 1 and 2.
    // The bits above them would reach far outside the tables if they were not dropped.
    const void *image1 = reinterpret_cast<const void *>(0x10001), *image2 = reinterpret_cast<const void *>(0x20002);
    EXPECT_EQ(cl_image_width_2d_ro(image1), 640);
    EXPECT_EQ(cl_image_height_2d_wo(image1), 24) << "a write-only image's record is in the writable table";
    EXPECT_EQ(cl_image_depth_3d_rw(image1), 9);
    EXPECT_EQ(cl_image_array_size_1da_ro(image2), 7u) << "one-dimensional arrays: layers as height";
    EXPECT_EQ(cl_image_array_size_2da_wo(image2), 5u) << "two-dimensional arrays: layers as depth";
    EXPECT_EQ(cl_image_order_buffer_ro(image2), 0x10B0);
    EXPECT_EQ(cl_image_type_depth_rw(image2), 0x10DA);
    int32_t dim[4];
    // The vector query fills four lanes: width, height, depth and a zero in the last.
    drv_image_dim_3d(image1, dim);
    EXPECT_EQ(std::vector<int32_t>(dim, dim + 4), (std::vector<int32_t>{32, 24, 9, 0}));
}

// The layer is the coordinate rounded to the nearest integer and then limited to the range from 0
// to the last layer. The one record stands for both kinds of array, which take their number of
// layers from different fields.
TEST(BiflFamiliesImages, ArrayReadsTakeTheNearestLayerWithinTheArray)
{
    vexa_bifl_host_reset();
    host_image_properties ro[2] = {};
    ro[1] = {4, 6, 3, 0, 0, {}}; // 1D array: 6 layers; 2D array: 3 layers
    vexa_bifl_host_image_properties_table_ro = (uint64_t)(uintptr_t)ro;
    host_image_properties w[2] = {};
    w[1] = ro[1]; // a read-write image's record is in the writable table
    vexa_bifl_host_image_properties_table_w = (uint64_t)(uintptr_t)w;
    const void *image = reinterpret_cast<const void *>(1);
    // A half goes to the even neighbour, so 1.5 and 2.5 both give 2. The one-dimensional array
    // shows this for 2.5, as its six layers would allow a 3, while the two-dimensional one would
    // cut a 3 back to 2. A NaN gives layer 0, and 7 and infinity give the last layer, 2 or 5.
    const struct {
        float coordinate, layer_2d;
        int32_t layer_1d;
    } cases[] = {{0.4f, 0, 0}, {1.5f, 2, 2}, {2.5f, 2, 2}, {-3.0f, 0, 0}, {7.0f, 2, 5}, {nan_f, 0, 0}, {inf, 2, 5}};
    for (const auto &k : cases) {
        EXPECT_EQ(drv_layer_2d_array(image, nullptr, k.coordinate), k.layer_2d) << k.coordinate;
        EXPECT_EQ(drv_layer_depth_array(image, nullptr, k.coordinate), k.layer_2d) << k.coordinate;
        EXPECT_EQ(drv_layer_depth_array_rw(image, nullptr, k.coordinate), k.layer_2d) << k.coordinate;
        EXPECT_EQ(drv_layer_1d_array(image, nullptr, k.coordinate), k.layer_1d) << k.coordinate;
    }
}

TEST(BiflFamiliesEnqueue, RangesQueueAndEvents)
{
    // The three arguments are all different, so a constructor that mixed up offset, global and
    // local sizes would fail here.
    cl_ndrange r = cl_ndrange_1d_3(4, 64, 8);
    EXPECT_EQ(r.dims, 1u);
    EXPECT_EQ(r.offset[0], 4u);
    EXPECT_EQ(r.global[0], 64u);
    EXPECT_EQ(r.local[0], 8u);
    EXPECT_EQ(r.global[1], 1u) << "unused dimensions are of size 1";
    EXPECT_EQ(r.offset[2], 0u);
    const size_t g2[2] = {16, 32};
    r = cl_ndrange_2d_1(g2);
    EXPECT_EQ(r.dims, 2u);
    EXPECT_EQ(r.global[1], 32u);
    EXPECT_EQ(r.local[0], 0u) << "no local size: the runtime chooses";
    // An unused dimension still gets local size 1, even though the used ones are left at 0 for the
    // runtime. Products over three dimensions therefore stay right for the unused part.
    EXPECT_EQ(r.local[2], 1u);
    const size_t o3[3] = {1, 2, 3}, g3[3] = {10, 20, 30}, l3[3] = {2, 4, 5};
    r = cl_ndrange_3d_3(o3, g3, l3);
    EXPECT_EQ(r.dims, 3u);
    EXPECT_EQ(r.offset[2], 3u);
    EXPECT_EQ(r.global[2], 30u);
    EXPECT_EQ(r.local[1], 4u);

    vexa_bifl_host_reset();
    vexa_bifl_host_default_cmd_queue = 0x123450;
    EXPECT_EQ(cl_get_default_queue(), reinterpret_cast<void *>(0x123450));
    // SIZE_MAX is the null event throughout these tests, and not a null pointer. The creation
    // functions are compared with the same value when a pool has nothing to give.
    EXPECT_FALSE(cl_is_valid_event(reinterpret_cast<void *>(SIZE_MAX))) << "CLK_NULL_EVENT";
    EXPECT_FALSE(cl_is_valid_event(reinterpret_cast<void *>(0x1000))) << "without a pool no event is valid";
}

// The event pool as the runtime describes it at `__bifl_event_buffer`:
// nothing released (the device's maximum work-group size above the list's
// head), the pool's first address and end, the first address never handed
// out; events of 32 bytes follow.
struct host_event_pool {
    // Four 64-bit words of administration are followed by four words, or 32 bytes, for each event,
    // so a pool of two takes twelve words. They start as zero, which for the first word means an
    // empty list.
    explicit host_event_pool(uint32_t events, uint32_t max_work_group_size = 0) : words(4 + 4 * events, 0)
    {
        const uint64_t first = reinterpret_cast<uint64_t>(words.data() + 4);
        words[0] = uint64_t(max_work_group_size) << 32;
        words[1] = words[3] = first;
        // The end is one past the last event: for two events it is the first address plus 64.
        words[2] = first + 32 * events;
        // The library finds the pool through this global, which holds the vector's address. The
        // words must therefore not be resized, and the newest pool constructed is the one in use.
        vexa_bifl_host_event_buffer = reinterpret_cast<uint64_t>(words.data());
    }
    void *event(uint32_t i) { return words.data() + 4 + 4 * i; }
    // The first released event: the list's head is the first word's low
    // word, whose low 16 bits are its place plus one (0: none) and whose
    // high 16 bits count the head's changes.
    const void *first_released() const
    {
        // If the low word is 0x00030002, its place is 2, which is the second event, event(1), and
        // the list has changed three times. The count lets an exchange notice a head that was
        // changed and then came back to the same place.
        const uint32_t place = static_cast<uint32_t>(words[0]) & 0xFFFFu;
        return place == 0 ? nullptr : words.data() + 4 + 4 * (place - 1);
    }
    // Only its low word advances: the address is the first event's plus
    // the low words' distance.
    uint64_t next_unused() const
    {
        // The subtraction is done in 32 bits so that it stays right when the addresses cross a 4
        // GiB boundary. With low words 0xFFFFFFE0 for the first event and 0x00000020 for the next,
        // the distance is 0x40, or two events.
        return words[1] + static_cast<uint32_t>(static_cast<uint32_t>(words[3]) - static_cast<uint32_t>(words[1]));
    }
    uint32_t head_high_word() const { return static_cast<uint32_t>(words[0] >> 32); }
    std::vector<uint64_t> words;
};

// User events come from the pool, are set once, to CL_COMPLETE or an
// error, and go back to it with their last release; what the pool did not
// hand out, or took back, is no event and is left alone.
TEST(BiflFamiliesEnqueue, UserEventsLiveInThePool)
{
    // The reset comes before the pool, because the pool's constructor stores its address in the
    // host's global state and a reset leaves no pool there.
    vexa_bifl_host_reset();
    host_event_pool pool(2);
    void *a = cl_create_user_event();
    void *b = cl_create_user_event();
    ASSERT_EQ(a, pool.event(0));
    ASSERT_EQ(b, pool.event(1));
    EXPECT_EQ(cl_create_user_event(), reinterpret_cast<void *>(SIZE_MAX)) << "a used-up pool gives CLK_NULL_EVENT";
    EXPECT_TRUE(cl_is_valid_event(a));
    EXPECT_FALSE(cl_is_valid_event(static_cast<uint8_t *>(a) + 8)) << "not on an event's boundary";
    EXPECT_FALSE(cl_is_valid_event(pool.words.data())) << "the administration record";
    // Within an event the status is the 32-bit word at byte 8 and the reference count the one at
    // byte 12. The test reads them directly, as no built-in used here returns them.
    const int32_t *status_a = reinterpret_cast<const int32_t *>(static_cast<uint8_t *>(a) + 8);
    const int32_t *references_a = status_a + 1;
    EXPECT_EQ(*status_a, 2) << "CL_SUBMITTED";
    EXPECT_EQ(*references_a, 1);

    cl_set_user_event_status(a, 1);
    EXPECT_EQ(*status_a, 2) << "CL_RUNNING is no status to set";
    // A negative status is an error and is accepted. The complete status that follows comes too
    // late, since the first accepted one is final.
    cl_set_user_event_status(a, -5);
    cl_set_user_event_status(a, 0);
    EXPECT_EQ(*status_a, -5) << "set once";

    cl_retain_event(a);
    EXPECT_EQ(*references_a, 2);
    // The retain raised the count to 2, so this release leaves the event alive and the next one
    // returns it to the pool.
    cl_release_event(a);
    EXPECT_TRUE(cl_is_valid_event(a));
    cl_release_event(a);
    EXPECT_FALSE(cl_is_valid_event(a)) << "released";
    EXPECT_EQ(pool.first_released(), a);
    // Both calls meet an event whose count is already 0. If the release went through, the event
    // would be put in the list twice, and if the retain did, a free event would look as if it were
    // in use.
    cl_release_event(a);
    cl_retain_event(a);
    EXPECT_EQ(*references_a, 0) << "a released event takes no references";
    cl_release_event(b);
    EXPECT_EQ(pool.first_released(), b) << "the last released first";

    // A used-up pool hands out released events, each once.
    void *c = cl_create_user_event();
    void *d = cl_create_user_event();
    // The order in which released events are handed out is left open: c and d have to be the two
    // known events, and different ones. With both taken, the list must be empty.
    EXPECT_TRUE(c == a || c == b);
    EXPECT_TRUE(d == a || d == b);
    EXPECT_NE(c, d);
    EXPECT_EQ(pool.first_released(), nullptr);
    EXPECT_EQ(cl_create_user_event(), reinterpret_cast<void *>(SIZE_MAX));
    EXPECT_EQ(*reinterpret_cast<const int32_t *>(static_cast<uint8_t *>(c) + 8), 2) << "a fresh status";
    // Reuse goes through the list, so the mark for unused events stays at the pool's end. The
    // refused creations must not have pushed it past that either.
    EXPECT_EQ(pool.next_unused(), reinterpret_cast<uint64_t>(pool.event(2)));

    vexa_bifl_host_event_buffer = 0;
    EXPECT_EQ(cl_create_user_event(), reinterpret_cast<void *>(SIZE_MAX)) << "no pool";
}

// Work-items that make and release events at once, from a pool smaller
// than their number, never hold the same event: the used-up pool hands
// each released event out once.
TEST(BiflFamiliesEnqueue, ConcurrentEventsAreNeverShared)
{
    vexa_bifl_host_reset();
    // Six events for eight threads means that the pool runs out at times. Being refused is normal
    // in this test, so a thread simply goes on to its next round.
    constexpr uint32_t kEvents = 6, kThreads = 8, kRounds = 2000;
    host_event_pool pool(kEvents);
    std::atomic<int> owners[kEvents];
    for (auto &o : owners)
        o.store(0);
    std::atomic<uint32_t> shared{0}, made{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; t++)
        threads.emplace_back([&] {
            for (uint32_t i = 0; i < kRounds; i++) {
                void *e = cl_create_user_event();
                if (e == reinterpret_cast<void *>(SIZE_MAX))
                    continue;
                // The distance is unsigned, so an address below the pool wraps to a huge index and
                // is caught by the same comparison as one beyond it.
                const uint64_t index = (reinterpret_cast<uint64_t>(e) - reinterpret_cast<uint64_t>(pool.event(0))) / 32;
                // The range check comes first and keeps the array access within bounds. A count
                // that was not 0 before the addition means another thread holds the same event at
                // this moment.
                if (index >= kEvents || owners[index].fetch_add(1) != 0)
                    shared.fetch_add(1);
                made.fetch_add(1);
                // The extra retain and release leave one reference. If the pool took the event
                // back here, another thread could receive it while this one still counts as its
                // owner.
                cl_retain_event(e);
                cl_release_event(e);
                // The ownership has to be given up before the last release. In the other order
                // another thread could get the event first, find the count still at 1 and report
                // sharing that did not happen.
                owners[index < kEvents ? index : 0].fetch_sub(1);
                cl_release_event(e);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(shared.load(), 0u);
    // More events were made than the pool has, which is possible only by reuse. Without this check
    // the test could pass with threads that were refused nearly all the time.
    EXPECT_GT(made.load(), kEvents) << "released events were handed out again";
    // Every event is back: the pool gives exactly kEvents more.
    for (uint32_t i = 0; i < kEvents; i++)
        EXPECT_NE(cl_create_user_event(), reinterpret_cast<void *>(SIZE_MAX)) << i;
    EXPECT_EQ(cl_create_user_event(), reinterpret_cast<void *>(SIZE_MAX));
}

// Once the pool's unused part is used up, work-items that take released
// events at once all get one while released events are left: each holds
// at most one, so the pool is never short.
TEST(BiflFamiliesEnqueue, ReleasedEventsServeConcurrentWorkItems)
{
    vexa_bifl_host_reset();
    constexpr uint32_t kEvents = 64, kThreads = 8, kRounds = 5000;
    host_event_pool pool(kEvents);
    // The pool is emptied first and the events are then released, so that the threads can be
    // served from the released list alone. The addresses are kept for the comparison at the end.
    std::vector<void *> all;
    for (uint32_t i = 0; i < kEvents; i++)
        all.push_back(cl_create_user_event());
    ASSERT_EQ(cl_create_user_event(), reinterpret_cast<void *>(SIZE_MAX));
    for (void *e : all)
        cl_release_event(e);
    std::atomic<uint32_t> refused{0}, shared{0};
    std::atomic<int> owners[kEvents];
    for (auto &o : owners)
        o.store(0);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; t++)
        threads.emplace_back([&] {
            for (uint32_t i = 0; i < kRounds; i++) {
                void *e = cl_create_user_event();
                // Unlike in the test before, a refusal is an error: eight threads hold at most
                // eight of the 64 events, so at least 56 are free or on their way back.
                if (e == reinterpret_cast<void *>(SIZE_MAX)) {
                    refused.fetch_add(1);
                    continue;
                }
                const uint64_t index = (reinterpret_cast<uint64_t>(e) - reinterpret_cast<uint64_t>(pool.event(0))) / 32;
                if (index >= kEvents || owners[index].fetch_add(1) != 0)
                    shared.fetch_add(1);
                owners[index < kEvents ? index : 0].fetch_sub(1);
                cl_release_event(e);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(refused.load(), 0u) << "an event refused while released ones were left";
    EXPECT_EQ(shared.load(), 0u);
    // Every event is back, each once.
    std::vector<void *> again;
    for (uint32_t i = 0; i < kEvents; i++)
        again.push_back(cl_create_user_event());
    EXPECT_EQ(cl_create_user_event(), reinterpret_cast<void *>(SIZE_MAX));
    // The threads leave the list in an unpredictable order, so both sets are sorted before
    // comparing. Equal sets of 64 addresses mean that no event was lost and none is in the list
    // twice.
    std::sort(again.begin(), again.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(again, all);
}

// A block's kernel queries: the preferred multiple every kernel reports,
// the sub-group size, and the sub-groups of a work-group of the range's
// local sizes (dimensions past the range's not counted; a size left to the
// runtime, 0, gives none, as the host's query does).
TEST(BiflFamiliesEnqueue, KernelQueries)
{
    EXPECT_EQ(cl_kernel_preferred_multiple(nullptr, nullptr), 8u);
    // The maximum work-group size is what the runtime wrote above the
    // event list's head, which taking and releasing events leaves alone;
    // without a pool it is 0.
    for (uint32_t most : {256u, 1024u, 384u}) {
        // Each pool replaces the one before it as the library's current pool. 384 is not a power
        // of two, so the value must be carried whole and not as an exponent.
        host_event_pool pool(2, most);
        EXPECT_EQ(cl_kernel_work_group_size(nullptr, nullptr), most);
        void *e = cl_create_user_event();
        cl_release_event(e);
        EXPECT_EQ(pool.first_released(), e);
        // Creating and releasing an event changes the list's head, which shares its 64-bit word
        // with this value. An exchange over the whole word has to write the upper half back
        // unchanged.
        EXPECT_EQ(pool.head_high_word(), most);
        EXPECT_EQ(cl_kernel_work_group_size(nullptr, nullptr), most);
    }
    vexa_bifl_host_event_buffer = 0;
    EXPECT_EQ(cl_kernel_work_group_size(nullptr, nullptr), 0u);
    cl_ndrange r = cl_ndrange_1d_3(0, 64, 16);
    EXPECT_EQ(cl_kernel_max_sub_group_size(&r, nullptr, nullptr), 8u);
    const struct {
        // The count is the product of the used local sizes divided by 8 and rounded up: 4 * 3 = 12
        // gives 2, and 2 * 3 * 5 = 30 gives 4. Unused sizes are set to 7 so that including them
        // would show: {16, 7, 7} would give 98 where 2 is right.
        uint32_t dims;
        size_t local[3];
        uint32_t count;
    } cases[] = {
        {1, {16, 7, 7}, 2}, {1, {10, 7, 7}, 2}, {1, {1, 1, 1}, 1}, {1, {8, 1, 1}, 1},
        {2, {4, 3, 7}, 2},  {3, {2, 3, 5}, 4},  {1, {0, 7, 7}, 0},
    };
    for (const auto &c : cases) {
        r.dims = c.dims;
        memcpy(r.local, c.local, sizeof r.local);
        EXPECT_EQ(cl_kernel_sub_group_count(&r, nullptr, nullptr), c.count) << c.dims << " " << c.local[0];
    }
}

// The compiler replaces each call of the kernel-name query by the launched
// kernel's name; on the host the test names it and keeps what was asked.
static const char *dse_kernel_name = "child";
// This keeps the invoke function passed to the last query, so a test can check that the name was
// asked for the right block.
static void *dse_kernel_asked = nullptr;
// The symbol name is given on a separate declaration because GCC does not accept an asm label on a
// function definition.
extern "C" const char *test_dse_kernel_name(void *invoke) __asm__("__clcc_dse_kernel_name");
extern "C" const char *test_dse_kernel_name(void *invoke)
{
    dse_kernel_asked = invoke;
    return dse_kernel_name;
}

// An on-device queue's storage as the runtime makes it (record-area
// capacity, zeros, the owning queue), and the 400-byte records in it.
struct host_device_queue {
    // The header is 24 bytes: the capacity at byte 0, the allocated part at 4, the complete part
    // at 8 and the owning queue at 16. The capacity counts the record area alone, so two records
    // give 800 although the storage has 824 bytes.
    explicit host_device_queue(uint32_t records, uint64_t owner) : storage(24 + 400 * records)
    {
        uint32_t capacity = 400 * records;
        memcpy(storage.data(), &capacity, 4);
        memcpy(storage.data() + 16, &owner, 8);
    }
    void *handle() { return storage.data(); }
    uint32_t allocated() const { return field<uint32_t>(4); }
    // The value is copied out with memcpy because the storage is a byte vector, and reading it
    // through a T pointer would break the aliasing rules.
    template <typename T> T field(size_t offset) const
    {
        T v;
        memcpy(&v, storage.data() + offset, sizeof v);
        return v;
    }
    // Offsets are counted from the start of a record. Field 264 of record 1 is at byte 24 + 400 +
    // 264 = 688 of the storage.
    template <typename T> T record(uint32_t index, size_t offset) const { return field<T>(24 + 400 * index + offset); }
    std::vector<uint8_t> storage;
};

// A block literal: size, alignment, invoke function, then its captures.
struct host_block {
    // On a 64-bit host the literal is 24 bytes: two 4-byte sizes, an 8-byte pointer and the
    // captures. The size field says how many bytes the enqueue copies, so it has to match what the
    // test puts there.
    int32_t size, align;
    void *invoke;
    int32_t captured[2];
};

TEST(BiflFamiliesEnqueue, BlocksBecomeRecordsOfTheQueue)
{
    vexa_bifl_host_reset();
    host_device_queue q(2, 0xABC0);
    uint32_t counter = 0;
    // The command's counter is a local variable that the library reaches through its address held
    // in the host state. It has to be set before the first enqueue and is separate from the
    // queue's own counters.
    vexa_bifl_host_dse_commit_ptr = reinterpret_cast<uint64_t>(&counter);
    vexa_bifl_host_owner_payload = 0x5150;
    int invoke_target = 0;
    host_block block = {sizeof(host_block), 8, &invoke_target, {7, -9}};
    dse_kernel_name = "__k_block_invoke_kernel";

    cl_ndrange r = cl_ndrange_1d_3(4, 64, 8);
    ASSERT_EQ(cl_enqueue_basic(q.handle(), 0, r, &invoke_target, &block), 0);
    EXPECT_EQ(dse_kernel_asked, &invoke_target);
    EXPECT_EQ(counter, 400u) << "the end of the record written";
    EXPECT_EQ(q.allocated(), 400u);
    // The name field starts at byte 4 of the record, and the argument block follows 128 bytes
    // later at 132. The name has 23 characters, so 24 bytes include its terminating zero.
    EXPECT_EQ(memcmp(q.storage.data() + 24 + 4, "__k_block_invoke_kernel", 24), 0) << "the name with its zero";
    EXPECT_EQ(memcmp(q.storage.data() + 24 + 132, &block, sizeof block), 0) << "the block is argument 0";
    EXPECT_EQ(q.record<uint8_t>(0, 132 + sizeof block), 0u) << "the rest of the argument block is clear";
    // From here the range is stored: the number of dimensions at 264, then three 64-bit values
    // each for the global sizes at 272, the local sizes at 296 and the offsets at 320. The second
    // global size is 1 because the range has one dimension.
    EXPECT_EQ(q.record<uint32_t>(0, 264), 1u);
    EXPECT_EQ(q.record<uint64_t>(0, 272), 64u);
    EXPECT_EQ(q.record<uint64_t>(0, 280), 1u);
    EXPECT_EQ(q.record<uint64_t>(0, 296), 8u);
    EXPECT_EQ(q.record<uint64_t>(0, 320), 4u);
    EXPECT_EQ(q.record<uint64_t>(0, 344), 0xABC0u) << "the queue object";
    EXPECT_EQ(q.record<uint64_t>(0, 352), 0x5150u) << "the parent";
    EXPECT_EQ(q.record<uint32_t>(0, 360), 0u);
    EXPECT_EQ(q.record<uint32_t>(0, 392), 0x45444E45u) << "the end mark, last";
    EXPECT_EQ(q.field<uint32_t>(8), 400u) << "the queue's complete part";

    const size_t o3[3] = {1, 2, 3}, g3[3] = {10, 20, 30}, l3[3] = {2, 4, 5};
    r = cl_ndrange_3d_3(o3, g3, l3);
    const size_t locals[2] = {16, 256};
    ASSERT_EQ(cl_enqueue_varargs(q.handle(), 1, r, &invoke_target, &block, 2, locals), 0);
    EXPECT_EQ(counter, 800u);
    // The second record checks the third element of each array, at 288, 312 and 336, which the
    // one-dimensional range above could not show.
    EXPECT_EQ(q.record<uint32_t>(1, 264), 3u);
    EXPECT_EQ(q.record<uint64_t>(1, 288), 30u);
    EXPECT_EQ(q.record<uint64_t>(1, 312), 5u);
    EXPECT_EQ(q.record<uint64_t>(1, 336), 3u);
    // The number of local arguments is at 360 and their sizes start at 368. Two are given here, so
    // the third place must be written as 0 and not left to chance.
    EXPECT_EQ(q.record<uint32_t>(1, 360), 2u);
    EXPECT_EQ(q.record<uint64_t>(1, 368), 16u);
    EXPECT_EQ(q.record<uint64_t>(1, 376), 256u);
    EXPECT_EQ(q.record<uint64_t>(1, 384), 0u);
    EXPECT_EQ(q.record<uint32_t>(1, 392), 0x45444E45u) << "three sizes end where the end mark begins";
    EXPECT_EQ(q.field<uint32_t>(8), 800u);

    // The queue has room for two records, and this is the third. Neither the allocated part nor
    // the counter may move, since a reader would otherwise wait for a record that does not exist.
    EXPECT_EQ(cl_enqueue_basic(q.handle(), 0, r, &invoke_target, &block), -161) << "CLK_DEVICE_QUEUE_FULL";
    EXPECT_EQ(q.allocated(), 800u) << "a full area is not advanced";
    EXPECT_EQ(counter, 800u);
}

TEST(BiflFamiliesEnqueue, InvalidEnqueuesWriteNothing)
{
    // 128 characters and a terminating zero need 129 bytes, one more than the name field between
    // bytes 4 and 132 holds.
    std::string long_name(128, 'k');
    const size_t five[5] = {4, 4, 4, 4, 4}, four[4] = {4, 4, 4, 4}, with_zero[2] = {4, 0};
    const struct {
        const char *what;
        bool null_queue;
        uint64_t owner;
        uint32_t dims;
        uint32_t local_count;
        const size_t *locals;
        // The row with 129 states a size larger than the block that really exists here. It must be
        // refused from the size field alone, before any byte is copied, as the copy would read
        // past the literal.
        int32_t block_size;
        const char *name;
        bool commit_buffer;
        int32_t status;
    } cases[] = {
        {"no queue", true, 0xABC0, 1, 0, nullptr, 16, "child", true, -102},
        {"a queue without its object", false, 0, 1, 0, nullptr, 16, "child", true, -102},
        {"no dimension", false, 0xABC0, 0, 0, nullptr, 16, "child", true, -160},
        {"four dimensions", false, 0xABC0, 4, 0, nullptr, 16, "child", true, -160},
        {"five local arguments", false, 0xABC0, 1, 5, five, 16, "child", true, -51},
        {"four local arguments: a record holds three", false, 0xABC0, 1, 4, four, 16, "child", true, -51},
        {"a local argument of size 0", false, 0xABC0, 1, 2, with_zero, 16, "child", true, -51},
        {"a block too large", false, 0xABC0, 1, 0, nullptr, 129, "child", true, -51},
        {"a name too long", false, 0xABC0, 1, 0, nullptr, 16, long_name.c_str(), true, -101},
        {"no commit buffer", false, 0xABC0, 1, 0, nullptr, 16, "child", false, -101},
    };
    for (const auto &k : cases) {
        vexa_bifl_host_reset();
        // Each row gets a queue of its own with room for one record, so a refusal can come only
        // from the row's own fault and not from a full area.
        host_device_queue q(1, k.owner);
        uint32_t counter = 0;
        vexa_bifl_host_dse_commit_ptr = k.commit_buffer ? reinterpret_cast<uint64_t>(&counter) : 0;
        dse_kernel_name = k.name;
        host_block block = {k.block_size, 8, nullptr, {0, 0}};
        cl_ndrange r = cl_ndrange_1d_3(0, 8, 8);
        // The range is built as a valid one-dimensional one and its count then overwritten,
        // because the constructors cannot produce 0 or 4 dimensions.
        r.dims = k.dims;
        EXPECT_EQ(
            cl_enqueue_varargs(k.null_queue ? nullptr : q.handle(), 0, r, nullptr, &block, k.local_count, k.locals),
            k.status)
            << k.what;
        // The checks have to come before a record is taken. A record that was allocated and never
        // published would hold back the queue's complete part for those that come after it.
        EXPECT_EQ(q.allocated(), 0u) << k.what;
        EXPECT_EQ(counter, 0u) << k.what;
    }
    // A name of 127 characters and its zero fit.
    vexa_bifl_host_reset();
    host_device_queue q(1, 0xABC0);
    uint32_t counter = 0;
    vexa_bifl_host_dse_commit_ptr = reinterpret_cast<uint64_t>(&counter);
    long_name.pop_back();
    dse_kernel_name = long_name.c_str();
    host_block block = {16, 8, nullptr, {0, 0}};
    EXPECT_EQ(cl_enqueue_basic(q.handle(), 0, cl_ndrange_1d_3(0, 8, 8), nullptr, &block), 0);
    // The last character is at index 126 of the name and the zero at 127, the final byte of the
    // field.
    EXPECT_EQ(q.record<char>(0, 4 + 126), 'k');
    EXPECT_EQ(q.record<char>(0, 4 + 127), 0);
    dse_kernel_name = "child";
}

// Records are taken in turn and published by their writers in any order:
// the queue's complete part covers a record only once it and every record
// before it are whole, while the command's counter covers the furthest
// record published.
TEST(BiflFamiliesEnqueue, CommittedPartCoversOnlyWholeRecords)
{
    vexa_bifl_host_reset();
    host_device_queue q(3, 0xABC0);
    uint32_t counter = 0;
    vexa_bifl_host_dse_commit_ptr = reinterpret_cast<uint64_t>(&counter);
    // Each call takes the next 400 bytes after the 24-byte header, which gives the addresses 24,
    // 424 and 824.
    void *first = cl_new_queue_entry(q.handle());
    void *second = cl_new_queue_entry(q.handle());
    void *third = cl_new_queue_entry(q.handle());
    ASSERT_EQ(first, q.storage.data() + 24);
    ASSERT_EQ(second, q.storage.data() + 424);
    ASSERT_EQ(third, q.storage.data() + 824);
    EXPECT_EQ(cl_new_queue_entry(q.handle()), nullptr) << "a full area";
    EXPECT_EQ(cl_new_queue_entry(nullptr), nullptr) << "no queue";
    EXPECT_EQ(q.allocated(), 1200u);

    // The second record is published first. The counter jumps to its end at 800, while the queue's
    // complete part stays at 0, because the bytes from 0 to 400 are not ready.
    cl_commit_queue_entry(q.handle(), second);
    EXPECT_EQ(q.field<uint32_t>(8), 0u) << "the first record is still being written";
    EXPECT_EQ(counter, 800u);
    // With the first record published the complete part moves over two records at once, from 0 to
    // 800. The writer of the first has to carry the second along, as its own writer has already
    // left.
    cl_commit_queue_entry(q.handle(), first);
    EXPECT_EQ(q.field<uint32_t>(8), 800u) << "over both";
    EXPECT_EQ(counter, 800u) << "the counter never goes back";
    cl_commit_queue_entry(q.handle(), third);
    EXPECT_EQ(q.field<uint32_t>(8), 1200u);
    EXPECT_EQ(counter, 1200u);
}

// A 5-lane element occupies the memory of eight lanes.
TEST(BiflFamiliesAsync, FiveLaneElementsAreEightLanesApart)
{
    vexa_bifl_host_reset();
    uint8_t src[32], dst[32];
    for (int i = 0; i < 32; i++)
        src[i] = (uint8_t)(i + 1);
    memset(dst, 0, sizeof dst);
    void *event = reinterpret_cast<void *>(0x40);
    // Three elements take 3 * 8 = 24 bytes. The copy is expected to include the unused lanes, and
    // the last eight bytes of the destination must stay 0.
    EXPECT_EQ(cl_async_copy_char5(dst, src, 3, event), event);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(dst[i], i < 24 ? src[i] : 0) << i;

    int32_t from[3 * 8], to[5 * 8];
    for (int i = 0; i < 24; i++)
        from[i] = 100 + i;
    for (int i = 0; i < 40; i++)
        to[i] = -1;
    // Three elements at stride two land at places 0, 2 and 4. The last one ends at 5 * 8 = 40
    // ints, so the destination needs no room for the gap after it.
    cl_async_strided_int5(to, from, 3, 2, nullptr);
    for (int e = 0; e < 5; e++)
        for (int lane = 0; lane < 8; lane++)
            EXPECT_EQ(to[e * 8 + lane], e % 2 == 0 ? 100 + (e / 2) * 8 + lane : -1) << e << " lane " << lane;
}

TEST(BiflFamiliesMemory, FillsCopiesAndStrings)
{
    uint8_t buf[16];
    memset(buf, 0, sizeof buf);
    // As in C, only the low byte of the value is used, so 0x1A5 fills with 0xA5. The fill starts
    // at 2 and covers ten bytes, leaving a border on both sides that shows any write beyond the
    // range.
    EXPECT_EQ(cl_memset(buf + 2, 0x1A5, 10), buf + 2);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(buf[i], i >= 2 && i < 12 ? 0xA5 : 0) << i;
    // A length of zero writes nothing but still returns the destination.
    EXPECT_EQ(cl_memset(buf, 7, 0), buf);
    EXPECT_EQ(buf[0], 0);
    uint8_t out[16] = {};
    EXPECT_EQ(bifl_memcpy(out, buf, 16), out);
    EXPECT_EQ(memcmp(out, buf, 16), 0);
    uint8_t priv[4] = {};
    // Three bytes are copied into an array of four, so that a copy rounded up to a whole word
    // would spoil the last one.
    EXPECT_EQ(bifl_memcpy_private(priv, buf + 2, 3), priv);
    EXPECT_EQ(priv[2], 0xA5);
    EXPECT_EQ(priv[3], 0);
    char s[8] = "xxxxxxx";
    EXPECT_EQ(bifl_strcpy(s, "abc"), s);
    EXPECT_STREQ(s, "abc");
    // The copy writes three characters and the zero, and the fifth byte must keep its x.
    EXPECT_EQ(s[4], 'x');
    EXPECT_EQ(bifl_strlen(s), 3u);
    EXPECT_EQ(bifl_strlen(""), 0u);
}

} // namespace

// After the range come the number of events to wait for, their list and the place for a returned
// event, which may be null. The invoke function and the block follow as in the forms without
// events.
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_enqueue_basic_events, "__enqueue_kernel_basic_events", void *, int32_t, cl_ndrange,
                        uint32_t, void *const *, void **, void *, void *);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_enqueue_events_varargs, "__enqueue_kernel_events_varargs", void *, int32_t,
                        cl_ndrange, uint32_t, void *const *, void **, void *, void *, uint32_t, const size_t *);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_enqueue_marker, "_Z14enqueue_marker9ocl_queuejPU3AS4K12ocl_clkeventPU3AS4S0_",
                        void *, uint32_t, void *const *, void **);

// The enqueue forms with events enqueue as the ones without when the
// events they wait for are complete and they ask for no event. A wait list
// must be one exactly when there are events, of the pool's live events;
// since the runtime orders no child after device events and completes no
// event made for one, an event not complete (an error included) or a
// wanted event is refused without a record. A marker needs events; its
// event, over complete events, is complete, and its profiling information
// is an execution of no time.
TEST(BiflFamiliesEnqueue, EventFormsWaitOnlyForCompleteEvents)
{
    vexa_bifl_host_reset();
    host_device_queue q(3, 0xABC0);
    // The five events are all accounted for: four are made below, one of which is released again,
    // and the marker takes the fifth. A refused call that kept an event would make the last part
    // of this test fail.
    host_event_pool pool(5);
    uint32_t counter = 0;
    vexa_bifl_host_dse_commit_ptr = reinterpret_cast<uint64_t>(&counter);
    int invoke_target = 0;
    host_block block = {sizeof(host_block), 8, &invoke_target, {1, 2}};
    dse_kernel_name = "child";
    cl_ndrange r = cl_ndrange_1d_3(0, 32, 4);
    void *done = cl_create_user_event(), *pending = cl_create_user_event(), *failed = cl_create_user_event();
    cl_set_user_event_status(done, 0);
    cl_set_user_event_status(failed, -14);
    void *released = cl_create_user_event();
    cl_release_event(released);
    // The same event stands twice in the list, which is allowed. The other lists pair the complete
    // event with one bad entry, so checking a single entry would not be enough.
    void *complete[2] = {done, done};
    void *with_pending[2] = {done, pending};
    void *with_failed[2] = {failed, done};
    void *with_null[2] = {done, reinterpret_cast<void *>(SIZE_MAX)};
    void *with_released[2] = {done, released};
    void *with_stranger[2] = {done, reinterpret_cast<void *>(0x1000)};
    void *out = nullptr;
    const struct {
        const char *what;
        uint32_t count;
        void *const *list;
        void **ret;
        int32_t status;
    } refused[] = {
        {"a count without a list", 1, nullptr, nullptr, -57}, // CLK_INVALID_EVENT_WAIT_LIST
        {"a list without a count", 0, complete, nullptr, -57},
        {"CLK_NULL_EVENT", 2, with_null, nullptr, -57},
        {"a released event", 2, with_released, nullptr, -57},
        {"no event of the pool", 2, with_stranger, nullptr, -57},
        {"an event not complete", 2, with_pending, nullptr, -101}, // CLK_ENQUEUE_FAILURE
        {"an event that failed", 2, with_failed, nullptr, -101},
        {"an event wanted", 0, nullptr, &out, -100}, // CLK_EVENT_ALLOCATION_FAILURE
        {"an event wanted after complete ones", 2, complete, &out, -100},
    };
    // Both forms are run on each row and must give the same status. No row may write a record, so
    // the queue of three is still empty for the successful calls afterwards.
    for (const auto &c : refused) {
        EXPECT_EQ(cl_enqueue_basic_events(q.handle(), 0, r, c.count, c.list, c.ret, &invoke_target, &block), c.status)
            << c.what;
        const size_t locals[1] = {64};
        EXPECT_EQ(
            cl_enqueue_events_varargs(q.handle(), 0, r, c.count, c.list, c.ret, &invoke_target, &block, 1, locals),
            c.status)
            << c.what;
    }
    EXPECT_EQ(q.allocated(), 0u) << "no record for a refused enqueue";
    EXPECT_EQ(counter, 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(cl_enqueue_basic_events(nullptr, 0, r, 0, nullptr, nullptr, &invoke_target, &block), -102)
        << "CLK_INVALID_QUEUE first";

    ASSERT_EQ(cl_enqueue_basic_events(q.handle(), 0, r, 0, nullptr, nullptr, &invoke_target, &block), 0);
    EXPECT_EQ(counter, 400u);
    EXPECT_EQ(q.record<uint64_t>(0, 272), 32u);
    const size_t locals[2] = {16, 32};
    ASSERT_EQ(cl_enqueue_events_varargs(q.handle(), 0, r, 0, nullptr, nullptr, &invoke_target, &block, 2, locals), 0);
    EXPECT_EQ(counter, 800u);
    EXPECT_EQ(q.record<uint32_t>(1, 360), 2u);
    EXPECT_EQ(q.record<uint64_t>(1, 376), 32u);
    // A list of complete events is accepted and gives a third record, which fills the queue.
    ASSERT_EQ(cl_enqueue_basic_events(q.handle(), 0, r, 2, complete, nullptr, &invoke_target, &block), 0)
        << "nothing left to wait for";
    EXPECT_EQ(counter, 1200u);

    EXPECT_EQ(cl_enqueue_marker(q.handle(), 2, with_pending, nullptr), 0) << "nothing to give back: done";
    // With an event asked for, the marker has to report whether its wait list is complete, and the
    // pending event makes that impossible. The same list was accepted just before, when no event
    // was wanted.
    EXPECT_EQ(cl_enqueue_marker(q.handle(), 2, with_pending, &out), -101);
    EXPECT_EQ(cl_enqueue_marker(q.handle(), 0, nullptr, nullptr), -57) << "a marker needs events";
    EXPECT_EQ(cl_enqueue_marker(q.handle(), 2, with_null, &out), -57);
    EXPECT_EQ(cl_enqueue_marker(nullptr, 2, complete, &out), -102);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(cl_enqueue_marker(q.handle(), 2, complete, &out), 0);
    ASSERT_TRUE(cl_is_valid_event(out));
    EXPECT_EQ(*reinterpret_cast<const int32_t *>(static_cast<uint8_t *>(out) + 8), 0) << "complete";
    // The marker's own event is used as a wait list. Status -161 shows that the wait was passed
    // and the call got as far as looking for room; an event that was not complete would have given
    // -101.
    void *after_marker[1] = {out};
    ASSERT_EQ(cl_enqueue_basic_events(q.handle(), 0, r, 1, after_marker, nullptr, &invoke_target, &block), -161)
        << "waits for nothing, and finds the area full";
    EXPECT_EQ(counter, 1200u) << "a marker writes no record";

    // The 7s mark the array as untouched, so a refused query can be told from one that writes
    // zeros.
    uint64_t times[2] = {7, 7};
    cl_capture_event_profiling_info(done, 1, times);
    EXPECT_EQ(times[0], 7u) << "a user event has no profiling information";
    cl_capture_event_profiling_info(out, 2, times);
    EXPECT_EQ(times[0], 7u) << "no such information";
    cl_capture_event_profiling_info(out, 1, times); // CLK_PROFILING_COMMAND_EXEC_TIME
    EXPECT_EQ(times[0], 0u);
    EXPECT_EQ(times[1], 0u);
    // A marker's event has the same form as a user event but was not made by create_user_event, so
    // its status cannot be set from outside and stays 0.
    cl_set_user_event_status(out, -1);
    EXPECT_EQ(*reinterpret_cast<const int32_t *>(static_cast<uint8_t *>(out) + 8), 0) << "a marker is no user event";

    // With the unused part of the pool gone, this takes the event released near the start. That
    // leaves nothing for the marker below, which has to fail although its wait list is complete.
    void *spare = cl_create_user_event();
    ASSERT_TRUE(cl_is_valid_event(spare)) << "the released event, again";
    EXPECT_EQ(cl_enqueue_marker(q.handle(), 1, complete, &out), -100) << "a used-up pool";
}
