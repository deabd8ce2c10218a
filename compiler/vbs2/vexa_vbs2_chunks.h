#ifndef VEXA_VBS2_CHUNKS_H
#define VEXA_VBS2_CHUNKS_H

/* The records of a VBS2 tree, one per block kind, as the reader builds them
 * and the writer and the dumper consume them. Plain C so that the dumper's
 * C source compiles against this header alone. */

#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef int32_t s32;
typedef uint8_t b8;

/* Enumerations are 32 bits wide in the records whatever their wire width. */
#define VBS2_E(T, name, width, ctype, LIM) typedef u32 ctype;
#include "compiler/vbs2/vexa_vbs2_catalogue.def"
/* Element types of arrays; the same as the enumerations of those names. */
typedef u32 cmpbe_chunk_TPGE_scalar_size;
typedef u32 cmpbe_chunk_TPGE_scalar_type;
typedef u32 cmpbe_chunk_FSHA_variant;
typedef u32 cmpbe_chunk_TPMD_flags;

enum {
#define VBS2_LIMIT(LIM, value) LIM##_MAX_VALUE_ALLOWED = value,
#include "compiler/vbs2/vexa_vbs2_catalogue.def"
    VBS2_FORMAT_VERSION = 35
};

#define VBS2_BLOCK(T, min) typedef struct cmpbe_chunk_##T cmpbe_chunk_##T;
#include "compiler/vbs2/vexa_vbs2_catalogue.def"
typedef struct cmpbe_chunk_STRI cmpbe_chunk_STRI;
typedef struct cmpbe_chunk_BINS cmpbe_chunk_BINS;
typedef struct cmpbe_chunk_DBUG cmpbe_chunk_DBUG;
typedef struct cmpbe_chunk_OBJC cmpbe_chunk_OBJC;
typedef struct cmpbe_chunk_TPMD cmpbe_chunk_TPMD;
typedef struct cmpbe_chunk_PLOC cmpbe_chunk_PLOC;
typedef struct cmpbe_chunk_MOMD cmpbe_chunk_MOMD;

/* A string: size is the length without the terminator, data the characters
 * followed by a zero byte. */
struct cmpbe_chunk_STRI {
    u32 size;
    u8 *data;
};

/* Byte blocks: size is the padded length of the bytes at data. */
struct cmpbe_chunk_BINS {
    u32 size;
    u8 *data;
};
struct cmpbe_chunk_DBUG {
    u32 size;
    u8 *data;
};
struct cmpbe_chunk_OBJC {
    u32 size;
    u8 *data;
};

/* Records that the format does not carry. */
struct cmpbe_chunk_TPMD {
    cmpbe_chunk_TPMD_flags flags;
};
struct cmpbe_chunk_PLOC {
    u16 reg_offset;
    u16 size;
    u16 orig_offset;
};

#define VBS2_BLOCK(T, min) struct cmpbe_chunk_##T {
#define VBS2_END(T)                                                                                                    \
    }                                                                                                                  \
    ;
#define VBS2_U(T, name, width, ctype) ctype name;
#define VBS2_E(T, name, width, ctype, LIM) ctype name;
#define VBS2_B8(T, name) b8 name;
#define VBS2_VER(T, name) u32 name;
#define VBS2_REQ(T, name, SUB) cmpbe_chunk_##SUB name;
#define VBS2_OPT(T, name, SUB) cmpbe_chunk_##SUB *name;
#define VBS2_OPTX(T, name, SUB) cmpbe_chunk_##SUB *name;
#define VBS2_REP(T, name, SUB, count) cmpbe_chunk_##SUB *name;
#define VBS2_ARR(T, name, width, ctype, count, flags, LIM) ctype *name;
#define VBS2_ALT(T, name, SUB) cmpbe_chunk_##SUB *name;
#define VBS2_TAIL(T, name, SUB) cmpbe_chunk_##SUB *name;
#define VBS2_RECP(T, name, SUB) cmpbe_chunk_##SUB *name;
#define VBS2_RECU(T, name, ctype) ctype name;
#include "compiler/vbs2/vexa_vbs2_catalogue.def"

struct cmpbe_chunk_MOMD {
    u8 prealloc_uni_buffers;
    u8 prealloc_fau;
    u8 ble_preserve_registers;
    u8 essl_on_spirv;
    u8 atest_wait_on_6_7;
    u8 gfx_hal;
    u8 robustness;
    u8 unsafe_math;
    u8 signed_zeros;
    u8 per_sample_shading;
    u32 max_prealloc_addr;
    u32 nof_rloc;
    cmpbe_chunk_RLOC *rloc;
    u32 nof_ploc;
    cmpbe_chunk_PLOC *ploc;
    u32 nof_syms;
    u32 *sym_rt;
    cmpbe_chunk_STRI *syms;
};

#endif
