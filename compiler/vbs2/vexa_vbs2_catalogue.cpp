// The descriptors of every block kind, expanded from the catalogue table.

#include "compiler/vbs2/vexa_vbs2_catalogue.h"

#include <stddef.h>
#include <string.h>

namespace {

// Puts one item's values into a vbs2p_item. Being constexpr with constant arguments, it lets the
// item arrays be filled at compile time, so the descriptors don't depend on start-up order. The
// parameters aren't in member order: count_width comes after count_offset here but sits before sub
// in the struct.
constexpr vbs2p_item vbs2p_make(vbs2p_item_kind kind, u32 width, u32 rwidth, u32 flags, u32 sub, u32 count_offset,
                                u32 count_width, u32 offset, u32 limit, const char *name, const char *ctype,
                                const char *read_msg, const char *write_msg)
{
    // The casts allow narrowing inside braces, but they also cut silently: a width of 256 would be
    // stored as 0.
    return vbs2p_item{kind,   (u8)width, (u8)rwidth, (u8)flags, (u8)count_width, (u16)sub, count_offset,
                      offset, limit,     name,       ctype,     read_msg,        write_msg};
}

// Lets the limit of an array without a check be named in the table.
constexpr u32 none_MAX_VALUE_ALLOWED = 0;

} // namespace

// The operand of sizeof is not evaluated, so the null pointer is never followed. A u16 field gives
// 2, the width vbs2p_get_field and vbs2p_set_field expect.
#define VBS2P_FW(T, f) ((u32)sizeof(((cmpbe_chunk_##T *)nullptr)->f))
#define VBS2P_OFF(T, f) ((u32)offsetof(cmpbe_chunk_##T, f))

// First pass over the catalogue: each block becomes its own item array, with items in stream
// order. The minimum size is not used until the table below.
#define VBS2_BLOCK(T, min) static const vbs2p_item vbs2p_items_##T[] = {
#define VBS2_END(T)                                                                                                    \
    }                                                                                                                  \
    ;
// Wire and record widths are kept apart because they may differ: one byte on the wire held in a
// u32 field gives width 1 and rwidth 4.
#define VBS2_U(T, n, w, ct)                                                                                            \
    vbs2p_make(VBS2P_ITEM_INT, w, VBS2P_FW(T, n), 0, 0, 0, 0, VBS2P_OFF(T, n), 0, #n, #ct, nullptr, nullptr),
// LIM is pasted into the constant's name and also spelled into both messages, so the check and its
// text name the same limit.
#define VBS2_E(T, n, w, ct, LIM)                                                                                       \
    vbs2p_make(VBS2P_ITEM_ENUM, w, VBS2P_FW(T, n), 0, 0, 0, 0, VBS2P_OFF(T, n), LIM##_MAX_VALUE_ALLOWED, #n, #ct,      \
               "Value read for '" #n "' larger than " #LIM "_MAX_VALUE_ALLOWED",                                       \
               "Trying to write a value larger than " #LIM "_MAX_VALUE_ALLOWED for '" #n "'"),
// The record width is fixed at 1 rather than measured, so the field has to be a single byte.
#define VBS2_B8(T, n) vbs2p_make(VBS2P_ITEM_B8, 1, 1, 0, 0, 0, 0, VBS2P_OFF(T, n), 0, #n, "b8", nullptr, nullptr),
// No record field stands behind reserved bytes. Offset 0 is also that of a record's first field,
// and vbs2p_get_field treats width 0 as 4, so the kind must be tested before the offset is used.
#define VBS2_RSV(T, w) vbs2p_make(VBS2P_ITEM_RSV, w, 0, 0, 0, 0, 0, 0, 0, "reserved", nullptr, nullptr, nullptr),
#define VBS2_VER(T, n)                                                                                                 \
    vbs2p_make(VBS2P_ITEM_VER, 4, VBS2P_FW(T, n), 0, 0, 0, 0, VBS2P_OFF(T, n), 0, #n, "u32", nullptr, nullptr),
// The offset is that of the embedded record itself, whereas for the optional kinds it is that of a
// pointer to one.
#define VBS2_REQ(T, n, S)                                                                                              \
    vbs2p_make(VBS2P_ITEM_REQ, 0, 0, 0, VBS2P_ID_##S, 0, 0, VBS2P_OFF(T, n), 0, #n, "cmpbe_chunk_" #S, nullptr,        \
               nullptr),
#define VBS2_OPT(T, n, S)                                                                                              \
    vbs2p_make(VBS2P_ITEM_OPT, 0, 0, 0, VBS2P_ID_##S, 0, 0, VBS2P_OFF(T, n), 0, #n, "cmpbe_chunk_" #S, nullptr,        \
               nullptr),
#define VBS2_OPTX(T, n, S)                                                                                             \
    vbs2p_make(VBS2P_ITEM_OPTX, 0, 0, 0, VBS2P_ID_##S, 0, 0, VBS2P_OFF(T, n), 0, #n, "cmpbe_chunk_" #S, nullptr,       \
               nullptr),
// The count lives in another field of the same record; its offset and width are stored here so
// that it can be fetched with vbs2p_get_field.
#define VBS2_REP(T, n, S, c)                                                                                           \
    vbs2p_make(VBS2P_ITEM_REP, 0, 0, 0, VBS2P_ID_##S, VBS2P_OFF(T, c), VBS2P_FW(T, c), VBS2P_OFF(T, n), 0, #n,         \
               "cmpbe_chunk_" #S, nullptr, nullptr),
// The record width is that of one element, as measuring the field would give the size of the
// pointer. With "none" as LIM the limit is 0, which means no limit rather than a maximum of 0;
// VBS2P_ARR_CHECK decides whether it applies. The reading message is about padding, not the limit:
// with VBS2P_ARR_PAD, elements ending at stream position 10 are followed by two zero bytes.
#define VBS2_ARR(T, n, w, ct, c, f, LIM)                                                                               \
    vbs2p_make(VBS2P_ITEM_ARR, w, sizeof(ct), f, 0, VBS2P_OFF(T, c), VBS2P_FW(T, c), VBS2P_OFF(T, n),                  \
               LIM##_MAX_VALUE_ALLOWED, #n, #ct, "Padding is not set to zero in field '" #n "'",                       \
               "Trying to write a value larger than " #LIM "_MAX_VALUE_ALLOWED for '" #n "'[]"),
// A marker without a field of its own. It holds the messages for the whole union, so it has to
// stand directly before its alternatives.
#define VBS2_UNI(T, un)                                                                                                \
    vbs2p_make(VBS2P_ITEM_UNION, 0, 0, 0, 0, 0, 0, 0, 0, #un, nullptr, "Union '" #un "' has no set block",             \
               "Union '" #un "' has more than one field set"),
#define VBS2_ALT(T, n, S)                                                                                              \
    vbs2p_make(VBS2P_ITEM_ALT, 0, 0, 0, VBS2P_ID_##S, 0, 0, VBS2P_OFF(T, n), 0, #n, "cmpbe_chunk_" #S, nullptr,        \
               nullptr),
// Stores the same values as VBS2_OPTX; the kind alone tells the dumper to leave it out.
#define VBS2_TAIL(T, n, S)                                                                                             \
    vbs2p_make(VBS2P_ITEM_TAIL, 0, 0, 0, VBS2P_ID_##S, 0, 0, VBS2P_OFF(T, n), 0, #n, "cmpbe_chunk_" #S, nullptr,       \
               nullptr),
#define VBS2_RECP(T, n, S)                                                                                             \
    vbs2p_make(VBS2P_ITEM_RECP, 0, 0, 0, VBS2P_ID_##S, 0, 0, VBS2P_OFF(T, n), 0, #n, "cmpbe_chunk_" #S, nullptr,       \
               nullptr),
// Width 0 because nothing goes on the wire; the record width is still needed to read the field.
#define VBS2_RECU(T, n, ct)                                                                                            \
    vbs2p_make(VBS2P_ITEM_RECU, 0, VBS2P_FW(T, n), 0, 0, 0, 0, VBS2P_OFF(T, n), 0, #n, #ct, nullptr, nullptr),
#include "compiler/vbs2/vexa_vbs2_catalogue.def"

// Expands to four initialisers in the order of the last four members of vbs2p_block. All are
// strings, so a changed order there would compile and swap the messages unnoticed.
#define VBS2P_MSGS(T)                                                                                                  \
    "Unexpected block type (was expecting " #T ")", "Reported size for block " #T " is smaller than expected",         \
        "Could not allocate memory for block " #T, "Could not allocate memory for optional_block " #T
// These kinds have a null item list and a count of 0, so the shape has to be looked at first.
#define VBS2P_SPECIAL(T, shape, rsize)                                                                                 \
    {                                                                                                                  \
        vbs2p_tag(#T), #T, 0, rsize, shape, 0, nullptr, VBS2P_MSGS(T)                                                  \
    }

// Indexed by vbs2p_block_id. The catalogue yields both the enum and these rows, but the special
// rows are written by hand and must keep the enum's order; a row left out would shift the later
// ones and leave a zeroed entry at the end. Tags put the first letter in the lowest byte: "STRI"
// becomes 0x49525453.
const vbs2p_block vbs2p_blocks[VBS2P_ID_COUNT] = {
#define VBS2_BLOCK(T, min)                                                                                             \
    {vbs2p_tag(#T),                                                                                                    \
     #T,                                                                                                               \
     min,                                                                                                              \
     sizeof(cmpbe_chunk_##T),                                                                                          \
     VBS2P_SHAPE_ITEMS,                                                                                                \
     (u16)(sizeof(vbs2p_items_##T) / sizeof(vbs2p_item)),                                                              \
     vbs2p_items_##T,                                                                                                  \
     VBS2P_MSGS(T)},
#include "compiler/vbs2/vexa_vbs2_catalogue.def"
    VBS2P_SPECIAL(STRI, VBS2P_SHAPE_STRING, sizeof(cmpbe_chunk_STRI)),
    VBS2P_SPECIAL(BINS, VBS2P_SHAPE_BYTES, sizeof(cmpbe_chunk_BINS)),
    VBS2P_SPECIAL(DBUG, VBS2P_SHAPE_BYTES, sizeof(cmpbe_chunk_DBUG)),
    VBS2P_SPECIAL(OBJC, VBS2P_SHAPE_BYTES, sizeof(cmpbe_chunk_OBJC)),
    VBS2P_SPECIAL(TPMD, VBS2P_SHAPE_RECORD, sizeof(cmpbe_chunk_TPMD)),
    VBS2P_SPECIAL(MOMD, VBS2P_SHAPE_RECORD, sizeof(cmpbe_chunk_MOMD)),
};
