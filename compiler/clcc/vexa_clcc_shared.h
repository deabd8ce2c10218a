/* The records and codes the OpenCL runtime shares with device code:
 * device-side enqueue, pipes, events and image channel codes. One text,
 * compiled as C++ by the runtime and read by every OpenCL C compile as the
 * first part of the compiler's prelude; the device side is recognised by
 * its language-version macros. Record offsets are those of a 64-bit
 * target.
 */
#ifndef VEXA_CLCC_SHARED_H_
#define VEXA_CLCC_SHARED_H_

#if defined(__OPENCL_C_VERSION__) || defined(__OPENCL_CPP_VERSION__)
#define u64 unsigned long
#define u32 unsigned int
#define s16 short
#define CLCC_APPLY_PREFIX(x) __##x
#define NDRANGE_RENAME(x) x##_t
#define ENUM_PREFIX_CL(x) CL_##x
#define CL_VERSION_1_0 100
#define CL_VERSION_1_1 110
#define CL_VERSION_1_2 120
#define CL_VERSION_2_0 200
#define __CL_CPP_VERSION_1_0__ 100
#define __CLK_CHANNEL_ORDER_OFFSET 0x10B0
#define __CLK_CHANNEL_TYPE_OFFSET 0x10D0
#define CLCC_GLOBAL __global
/* A 32-bit compile has no size_t or uintptr_t typedefs; the records take
 * the type sizeof gives, which is both. */
#define CLCC_SIZE_T __typeof__(sizeof(0))
#define CLCC_UINTPTR_T __typeof__(sizeof(0))
#if defined(__OPENCL_CPP_VERSION__) || __OPENCL_C_VERSION__ >= CL_VERSION_2_0
#define CLCC_SHARED_RECORDS 1
#define CLCC_PIPE_MUTEX atomic_flag
#endif
#else
#include <stddef.h>
#include <stdint.h>
#define u64 uint64_t
#define u32 uint32_t
#define s16 int16_t
#define CLCC_APPLY_PREFIX(x) vcl_##x
#define NDRANGE_RENAME(x) clcc_##x
#define ENUM_PREFIX_CL(x) VCL_##x
#define CLCC_GLOBAL
#define CLCC_SIZE_T size_t
#define CLCC_UINTPTR_T uintptr_t
#define CLCC_SHARED_RECORDS 1
#define CLCC_PIPE_MUTEX u32
#endif

typedef enum {
    CLCC_R,
    CLCC_A,
    CLCC_RG,
    CLCC_RA,
    CLCC_RGB,
    CLCC_RGBA,
    CLCC_BGRA,
    CLCC_ARGB,
    CLCC_INTENSITY,
    CLCC_LUMINANCE,
    CLCC_Rx,
    CLCC_RGx,
    CLCC_RGBx,
    CLCC_DEPTH,
    CLCC_DEPTH_STENCIL,
    CLCC_sRGB,
    CLCC_sRGBx,
    CLCC_sRGBA,
    CLCC_sBGRA,
    CLCC_ABGR,
    CLCC_RGBA_QFBC_SUPERBLOCK_16X16_QOR,
    CLCC_RGBA_QFBC_SUPERBLOCK_32X8_QOR,
    CLCC_RGBA_QFBC_SUPERBLOCK_64X4_QOR,
#if defined(VEXA_CL_2_0) && VEXA_CL_2_0 == 1
    CLCC_CHANNEL_ORDER_COUNT
#elif !defined(__OPENCL_C_VERSION__)
    CLCC_CHANNEL_ORDER_COUNT = CLCC_RGBx + 1
#endif
} clcc_channel_order;

typedef enum {
    CLCC_SNORM_INT8,
    CLCC_SNORM_INT16,
    CLCC_UNORM_INT8,
    CLCC_UNORM_INT16,
    CLCC_UNORM_SHORT_565,
    CLCC_UNORM_SHORT_555,
    CLCC_UNORM_INT_101010,
    CLCC_SIGNED_INT8,
    CLCC_SIGNED_INT16,
    CLCC_SIGNED_INT32,
    CLCC_UNSIGNED_INT8,
    CLCC_UNSIGNED_INT16,
    CLCC_UNSIGNED_INT32,
    CLCC_HALF_FLOAT,
    CLCC_FLOAT,
    CLCC_CHANNEL_TYPE_COUNT
} clcc_channel_type;

#ifdef CLCC_SHARED_RECORDS

#define VCL_MAX_LOCALS 3u
#define VCL_QCONT_MAX_NAME_LEN 128

enum {
    ENUM_PREFIX_CL(COMPLETE) = 0,
    ENUM_PREFIX_CL(RUNNING) = 1,
    ENUM_PREFIX_CL(SUBMITTED) = 2,
    ENUM_PREFIX_CL(QUEUED) = 3
};

/* The runtime may have these from the OpenCL API headers, with the same
 * values. */
#ifndef CL_KERNEL_ARG_TYPE_QUAL_NONE
enum {
    CL_KERNEL_ARG_TYPE_QUAL_NONE = 0,
    CL_KERNEL_ARG_TYPE_QUAL_CONST = 1,
    CL_KERNEL_ARG_TYPE_QUAL_RESTRICT = 2,
    CL_KERNEL_ARG_TYPE_QUAL_VOLATILE = 4,
    CL_KERNEL_ARG_TYPE_QUAL_PIPE = 8
};
#endif

typedef enum CLCC_APPLY_PREFIX(enqueue_errcodes) {
    VCL_ENQUEUE_NO_ERROR,
    /* the captured arguments do not fit in block_context */
    VCL_ENQUEUE_ERR_TOO_LARGE_CAPTURE,
    VCL_ENQUEUE_ERR_TOO_LONG_NAME,
    VCL_ENQUEUE_ERR_EMPTY_NAME,
    VCL_ENQUEUE_ERR_TOO_MANY_LOCALS,
    VCL_ENQUEUE_ERR_NO_EVENTS
} CLCC_APPLY_PREFIX(enqueue_errcodes);

typedef struct NDRANGE_RENAME(ndrange) {
    u32 work_dim;
    CLCC_SIZE_T global_work_size[3];
    CLCC_SIZE_T local_work_size[3];
    CLCC_SIZE_T global_work_offset[3];
} NDRANGE_RENAME(ndrange);

/* A window of packets reserved in a pipe. */
typedef struct clcc_reserve_id {
    char is_committed; /* the window's data has been read or written */
    u32 index;         /* the window's first packet */
    s16 count;         /* the window's size */
} clcc_reserve_id;

typedef struct clcc_pipe {
    u32 max_num_packets; /* capacity */
    u32 packet_size;
    volatile u32 count;
    volatile u32 reservation_count;
    volatile u32 read_start;
    volatile u32 read_end;
    volatile u32 write_start;
    volatile u32 write_end;
    volatile CLCC_PIPE_MUTEX mutex;
    volatile u32 read_count;  /* for logging only */
    volatile u32 write_count; /* for logging only */
} clcc_pipe;

/* An on-device queue. Producers reserve whole queue-content entries by an
 * atomic add to alloc, fill them, and advance commit by compare-exchange
 * once every entry before theirs is complete; the runtime keeps its own
 * read index. Entries are never reused: a queue is sized for all the work
 * of one program run. */
typedef struct CLCC_APPLY_PREFIX(device_command_queue) {
    u32 size;             /* of the whole buffer */
    u32 alloc;            /* end of the allocated space */
    u32 commit;           /* end of the completely filled space */
    CLCC_UINTPTR_T queue; /* the host queue; the device does not use it */
    char buffer[1];       /* start of the queue space */
} CLCC_APPLY_PREFIX(device_command_queue);

typedef struct CLCC_APPLY_PREFIX(device_queue_content) {
    u32 status; /* an enqueue error code */
    char name[VCL_QCONT_MAX_NAME_LEN];
    /* 32 bytes of fixed block data, then up to 96 bytes of captures */
    char block_context[128];
    NDRANGE_RENAME(ndrange) ndrange;
    CLCC_UINTPTR_T queue;
    CLCC_UINTPTR_T owner_payload;
    u32 num_locals;
    CLCC_SIZE_T locals[VCL_MAX_LOCALS];
    u32 magic; /* marks the end of the entry */
} CLCC_APPLY_PREFIX(device_queue_content);

typedef struct CLCC_APPLY_PREFIX(clk_event_admin) {
    CLCC_GLOBAL void *free_list; /* free clk_event list, or null */
    void *first_event;
    void *last_event;
    CLCC_GLOBAL void *next_unused;
} CLCC_APPLY_PREFIX(clk_event_admin);

#if defined(__OPENCL_C_VERSION__) || defined(__OPENCL_CPP_VERSION__)
typedef clcc_pipe __pipe_t;
typedef clcc_reserve_id __reserve_id_t;
#endif

#endif /* CLCC_SHARED_RECORDS */

#undef u64
#undef u32
#undef s16
#undef CLCC_GLOBAL
#undef CLCC_SIZE_T
#undef CLCC_UINTPTR_T
#undef CLCC_SHARED_RECORDS
#undef CLCC_PIPE_MUTEX

#endif /* VEXA_CLCC_SHARED_H_ */
