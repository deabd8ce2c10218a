#ifndef VEXA_VBS2_CATALOGUE_H
#define VEXA_VBS2_CATALOGUE_H

// The catalogue as data: one descriptor per block kind with its items in
// stream order, built from vexa_vbs2_catalogue.def. Reader, writer, sizer
// and dumper interpret these descriptors instead of each spelling out the
// layouts again.

#include <string.h>

#include "compiler/vbs2/vexa_vbs2.h"

enum vbs2p_block_id : u16 {
#define VBS2_BLOCK(T, min) VBS2P_ID_##T,
#include "compiler/vbs2/vexa_vbs2_catalogue.def"
    // Blocks with a payload of their own shape, and records never encoded.
    VBS2P_ID_STRI,
    VBS2P_ID_BINS,
    VBS2P_ID_DBUG,
    VBS2P_ID_OBJC,
    VBS2P_ID_TPMD,
    VBS2P_ID_MOMD,
    VBS2P_ID_COUNT
};

enum vbs2p_item_kind : u8 {
    VBS2P_ITEM_INT,   // plain integer
    VBS2P_ITEM_ENUM,  // integer with a limit
    VBS2P_ITEM_B8,    // boolean byte
    VBS2P_ITEM_RSV,   // reserved zero bytes
    VBS2P_ITEM_VER,   // format version of the root
    VBS2P_ITEM_REQ,   // required block, embedded record
    VBS2P_ITEM_OPT,   // optional block, record pointer
    VBS2P_ITEM_OPTX,  // optional block followed by one dropped header
    VBS2P_ITEM_REP,   // counted run of blocks, array pointer
    VBS2P_ITEM_ARR,   // counted inline array of integers, array pointer
    VBS2P_ITEM_UNION, // the following ALT items are one union
    VBS2P_ITEM_ALT,   // one alternative of a union, record pointer
    VBS2P_ITEM_TAIL,  // optional last block followed by one dropped header; not dumped
    VBS2P_ITEM_RECP,  // record-only pointer
    VBS2P_ITEM_RECU,  // record-only integer
};

enum : u8 {
    VBS2P_ARR_PAD = 1,   // zero bytes follow up to a multiple of 4 of the stream position
    VBS2P_ARR_CHECK = 2, // the writer checks each element against the limit
};

enum vbs2p_block_shape : u8 {
    VBS2P_SHAPE_ITEMS,  // payload described by the item list
    VBS2P_SHAPE_STRING, // STRI
    VBS2P_SHAPE_BYTES,  // BINS, DBUG, OBJC
    VBS2P_SHAPE_RECORD, // record only, never encoded
};

struct vbs2p_item {
    vbs2p_item_kind kind;
    u8 width;       // wire width of an integer or of an array element
    u8 rwidth;      // record width of an integer, an array element or a count
    u8 flags;       // VBS2P_ARR_*
    u8 count_width; // record width of the count of REP and ARR
    u16 sub;        // block id of a block item
    u32 count_offset;
    u32 offset; // of the record field
    u32 limit;  // ENUM, and ARR with VBS2P_ARR_CHECK
    const char *name;
    const char *ctype; // C type of the field or array element, for the dumper
    // Enum or array element above its limit, on reading and on writing; a
    // union's messages for no alternative and for several.
    const char *read_msg;
    const char *write_msg;
};

struct vbs2p_block {
    u32 tag;          // little-endian u32 of the four letters
    const char *name; // the four letters
    u32 min_size;     // minimum payload size
    u32 record_size;
    vbs2p_block_shape shape;
    u16 item_count;
    const vbs2p_item *items;
    // Messages that name the block's tag.
    const char *msg_unexpected;
    const char *msg_small;
    const char *msg_alloc;
    const char *msg_alloc_alt;
};

extern const vbs2p_block vbs2p_blocks[VBS2P_ID_COUNT];

constexpr u32 vbs2p_tag(const char *s)
{
    return (u32)(u8)s[0] | (u32)(u8)s[1] << 8 | (u32)(u8)s[2] << 16 | (u32)(u8)s[3] << 24;
}

// Record fields of width 1, 2 or 4 as unsigned values; inline, since every
// field of every block passes through them.
inline u32 vbs2p_get_field(const void *record, u32 offset, u32 width)
{
    const u8 *p = (const u8 *)record + offset;
    if (width == 1)
        return *p;
    if (width == 2) {
        u16 v;
        memcpy(&v, p, 2);
        return v;
    }
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

inline void vbs2p_set_field(void *record, u32 offset, u32 width, u32 value)
{
    u8 *p = (u8 *)record + offset;
    if (width == 1) {
        *p = (u8)value;
    } else if (width == 2) {
        u16 v = (u16)value;
        memcpy(p, &v, 2);
    } else {
        memcpy(p, &value, 4);
    }
}

#endif
