// The VBS2 writer: one forward pass over a record tree. Every size field is
// computed from the records before its payload is appended, so the output
// only ever grows at its end and can go to a sink that keeps nothing.

#include <stdint.h>
#include <string.h>

#include "compiler/vbs2/vexa_vbs2_catalogue.h"
#include "compiler/vbs2/vexa_vbs2_stream.h"

namespace {

const void *vbs2p_get_pointer(const void *record, u32 offset)
{
    const void *p;
    memcpy(&p, (const u8 *)record + offset, sizeof p);
    return p;
}

u32 vbs2p_round4(u32 n)
{
    return (n + 3u) & ~3u;
}

// The alternative of a union that is set, the first of them when several
// are (the writer refuses that case before sizing matters).
const vbs2p_item *vbs2p_union_choice(const vbs2p_block &b, u32 first, const void *record, u32 *set_count, u32 *last)
{
    const vbs2p_item *chosen = nullptr;
    u32 n = 0;
    u32 i = first + 1;
    for (; i < b.item_count && b.items[i].kind == VBS2P_ITEM_ALT; i++) {
        if (vbs2p_get_pointer(record, b.items[i].offset) != nullptr) {
            if (chosen == nullptr)
                chosen = &b.items[i];
            n++;
        }
    }
    if (set_count != nullptr)
        *set_count = n;
    *last = i - 1;
    return chosen;
}

u32 vbs2p_payload_size(u32 id, const void *record);

u32 vbs2p_block_size(u32 id, const void *record)
{
    return 8 + vbs2p_payload_size(id, record);
}

u32 vbs2p_payload_size(u32 id, const void *record)
{
    const vbs2p_block &b = vbs2p_blocks[id];
    switch (b.shape) {
    case VBS2P_SHAPE_STRING:
        return (((const cmpbe_chunk_STRI *)record)->size & ~3u) + 4;
    case VBS2P_SHAPE_BYTES:
        return vbs2p_round4((u32)vbs2p_get_field(record, offsetof(cmpbe_chunk_BINS, size), 4));
    case VBS2P_SHAPE_RECORD:
        return 0;
    case VBS2P_SHAPE_ITEMS:
        break;
    }
    u32 size = 0;
    for (u32 i = 0; i < b.item_count; i++) {
        const vbs2p_item &it = b.items[i];
        switch (it.kind) {
        case VBS2P_ITEM_INT:
        case VBS2P_ITEM_ENUM:
        case VBS2P_ITEM_B8:
        case VBS2P_ITEM_RSV:
        case VBS2P_ITEM_VER:
            size += it.width;
            break;
        case VBS2P_ITEM_REQ:
            size += vbs2p_block_size(it.sub, (const u8 *)record + it.offset);
            break;
        case VBS2P_ITEM_OPT:
        case VBS2P_ITEM_OPTX:
        case VBS2P_ITEM_TAIL: {
            const void *p = vbs2p_get_pointer(record, it.offset);
            if (p != nullptr)
                size += vbs2p_block_size(it.sub, p);
            break;
        }
        case VBS2P_ITEM_REP: {
            u32 count = vbs2p_get_field(record, it.count_offset, it.count_width);
            const u8 *array = (const u8 *)vbs2p_get_pointer(record, it.offset);
            if (array == nullptr)
                break;
            u32 rs = vbs2p_blocks[it.sub].record_size;
            for (u32 k = 0; k < count; k++)
                size += vbs2p_block_size(it.sub, array + (size_t)k * rs);
            break;
        }
        case VBS2P_ITEM_ARR: {
            u32 bytes = vbs2p_get_field(record, it.count_offset, it.count_width) * it.width;
            size += (it.flags & VBS2P_ARR_PAD) ? vbs2p_round4(bytes) : bytes;
            break;
        }
        case VBS2P_ITEM_UNION: {
            const vbs2p_item *alt = vbs2p_union_choice(b, i, record, nullptr, &i);
            size += 8;
            if (alt != nullptr)
                size += vbs2p_payload_size(alt->sub, vbs2p_get_pointer(record, alt->offset));
            break;
        }
        case VBS2P_ITEM_ALT:
        case VBS2P_ITEM_RECP:
        case VBS2P_ITEM_RECU:
            break;
        }
    }
    return size;
}

u32 vbs2p_write_zeros(vbs2_stream *stream, u32 n)
{
    static const u8 zeros[4] = {0, 0, 0, 0};
    for (; n >= 4; n -= 4)
        if (u32 status = vbs2p_append(stream, zeros, 4))
            return status;
    return n ? vbs2p_append(stream, zeros, n) : (u32)VBS2_STATUS_OK;
}

u32 vbs2p_write_uint(vbs2_stream *stream, u32 width, u32 value)
{
    u8 bytes[4] = {(u8)value, (u8)(value >> 8), (u8)(value >> 16), (u8)(value >> 24)};
    return vbs2p_append(stream, bytes, width);
}

u32 vbs2p_write_array(vbs2_stream *stream, const vbs2p_item &it, const void *record)
{
    u32 count = vbs2p_get_field(record, it.count_offset, it.count_width);
    const u8 *data = (const u8 *)vbs2p_get_pointer(record, it.offset);
    if (count != 0 && data == nullptr)
        return vbs2p_fail(stream, VBS2_STATUS_FORMAT, "Array record missing for a non-zero count");
    for (u32 k = 0; k < count; k++) {
        u32 v = vbs2p_get_field(data, k * it.rwidth, it.rwidth);
        if ((it.flags & VBS2P_ARR_CHECK) && v > it.limit)
            return vbs2p_fail(stream, VBS2_STATUS_FORMAT, it.write_msg);
        if (u32 status = vbs2p_write_uint(stream, it.width, v))
            return status;
    }
    u32 bytes = count * it.width;
    if (it.flags & VBS2P_ARR_PAD)
        return vbs2p_write_zeros(stream, vbs2p_round4(bytes) - bytes);
    return VBS2_STATUS_OK;
}

u32 vbs2p_write_payload(vbs2_stream *stream, u32 id, const void *record)
{
    const vbs2p_block &b = vbs2p_blocks[id];
    for (u32 i = 0; i < b.item_count; i++) {
        const vbs2p_item &it = b.items[i];
        u32 status = VBS2_STATUS_OK;
        switch (it.kind) {
        case VBS2P_ITEM_INT:
        case VBS2P_ITEM_B8:
            status = vbs2p_write_uint(stream, it.width, vbs2p_get_field(record, it.offset, it.rwidth));
            break;
        case VBS2P_ITEM_ENUM: {
            u32 v = vbs2p_get_field(record, it.offset, it.rwidth);
            if (v > it.limit)
                return vbs2p_fail(stream, VBS2_STATUS_FORMAT, it.write_msg);
            status = vbs2p_write_uint(stream, it.width, v);
            break;
        }
        case VBS2P_ITEM_RSV:
            status = vbs2p_write_zeros(stream, it.width);
            break;
        case VBS2P_ITEM_VER:
            // The writer speaks one version whatever the record says.
            status = vbs2p_write_uint(stream, 4, VBS2_FORMAT_VERSION);
            break;
        case VBS2P_ITEM_REQ:
            status = vbs2p_write_block(stream, it.sub, (const u8 *)record + it.offset);
            break;
        case VBS2P_ITEM_OPT:
        case VBS2P_ITEM_OPTX:
        case VBS2P_ITEM_TAIL: {
            const void *p = vbs2p_get_pointer(record, it.offset);
            if (p != nullptr)
                status = vbs2p_write_block(stream, it.sub, p);
            break;
        }
        case VBS2P_ITEM_REP: {
            u32 count = vbs2p_get_field(record, it.count_offset, it.count_width);
            const u8 *array = (const u8 *)vbs2p_get_pointer(record, it.offset);
            if (count != 0 && array == nullptr)
                return vbs2p_fail(stream, VBS2_STATUS_FORMAT, "Array record missing for a non-zero count");
            u32 rs = vbs2p_blocks[it.sub].record_size;
            for (u32 k = 0; k < count && status == VBS2_STATUS_OK; k++)
                status = vbs2p_write_block(stream, it.sub, array + (size_t)k * rs);
            break;
        }
        case VBS2P_ITEM_ARR:
            status = vbs2p_write_array(stream, it, record);
            break;
        case VBS2P_ITEM_UNION: {
            // Checked when the block's tag was written.
            const vbs2p_item *alt = vbs2p_union_choice(b, i, record, nullptr, &i);
            status = vbs2p_write_block(stream, alt->sub, vbs2p_get_pointer(record, alt->offset));
            break;
        }
        case VBS2P_ITEM_ALT:
        case VBS2P_ITEM_RECP:
        case VBS2P_ITEM_RECU:
            break;
        }
        if (status != VBS2_STATUS_OK)
            return status;
    }
    return VBS2_STATUS_OK;
}

u32 vbs2p_write_bytes_block(vbs2_stream *stream, u32 size_field, u32 length, const u8 *data)
{
    if (u32 status = vbs2p_write_uint(stream, 4, size_field))
        return status;
    if (length != 0)
        if (u32 status = vbs2p_append(stream, data, length))
            return status;
    return vbs2p_write_zeros(stream, size_field - length);
}

} // namespace

u32 vbs2p_write_block(vbs2_stream *stream, u32 id, const void *record)
{
    const vbs2p_block &b = vbs2p_blocks[id];
    // The enclosing sizes count a string or byte block by its size field, so
    // one without the data that size promises cannot be written consistently.
    if (b.shape == VBS2P_SHAPE_STRING || b.shape == VBS2P_SHAPE_BYTES) {
        u32 length = vbs2p_get_field(record, offsetof(cmpbe_chunk_BINS, size), 4);
        if (length != 0 && vbs2p_get_pointer(record, offsetof(cmpbe_chunk_BINS, data)) == nullptr)
            return vbs2p_fail(stream, VBS2_STATUS_FORMAT, "Data missing for a non-zero size");
    }
    if (u32 status = vbs2p_write_uint(stream, 4, b.tag))
        return status;
    switch (b.shape) {
    case VBS2P_SHAPE_STRING: {
        const cmpbe_chunk_STRI *s = (const cmpbe_chunk_STRI *)record;
        return vbs2p_write_bytes_block(stream, (s->size & ~3u) + 4, s->size, s->data);
    }
    case VBS2P_SHAPE_BYTES: {
        u32 length = vbs2p_get_field(record, offsetof(cmpbe_chunk_BINS, size), 4);
        const u8 *data = (const u8 *)vbs2p_get_pointer(record, offsetof(cmpbe_chunk_BINS, data));
        return vbs2p_write_bytes_block(stream, vbs2p_round4(length), length, data);
    }
    case VBS2P_SHAPE_RECORD:
        return VBS2_STATUS_OK;
    case VBS2P_SHAPE_ITEMS:
        break;
    }
    for (u32 i = 0; i < b.item_count; i++) {
        if (b.items[i].kind != VBS2P_ITEM_UNION)
            continue;
        u32 set = 0;
        u32 last = 0;
        vbs2p_union_choice(b, i, record, &set, &last);
        if (set == 0)
            return vbs2p_fail(stream, VBS2_STATUS_FORMAT, b.items[i].read_msg);
        if (set > 1)
            return vbs2p_fail(stream, VBS2_STATUS_FORMAT, b.items[i].write_msg);
    }
    if (u32 status = vbs2p_write_uint(stream, 4, vbs2p_payload_size(id, record)))
        return status;
    return vbs2p_write_payload(stream, id, record);
}

u32 vbs2p_size_payload(u32 id, const void *record)
{
    return vbs2p_payload_size(id, record);
}

u32 vbs2_write_binary(vbs2_stream *stream, const cmpbe_chunk_VBS2 *root)
{
    if (root == nullptr)
        return VBS2_STATUS_OK;
    return vbs2p_write_block(stream, VBS2P_ID_VBS2, root);
}

u32 vbs2_write_u32(vbs2_stream *stream, u32 value)
{
    return vbs2p_write_uint(stream, 4, value);
}

u32 vbs2_write_u16(vbs2_stream *stream, u16 value)
{
    return vbs2p_write_uint(stream, 2, value);
}

u32 vbs2_write_u8(vbs2_stream *stream, u8 value)
{
    return vbs2p_write_uint(stream, 1, value);
}

u32 vbs2_write_zero_u8(vbs2_stream *stream)
{
    return vbs2p_write_uint(stream, 1, 0);
}

#define VBS2P_WRITER(T)                                                                                                \
    u32 vbs2_write_##T(vbs2_stream *stream, const cmpbe_chunk_##T *record)                                             \
    {                                                                                                                  \
        return record != nullptr ? vbs2p_write_block(stream, VBS2P_ID_##T, record) : (u32)VBS2_STATUS_OK;              \
    }
VBS2P_WRITER(STRI)
VBS2P_WRITER(TPGE)
VBS2P_WRITER(TPSE)
VBS2P_WRITER(TYPE)
VBS2P_WRITER(SSYM)
VBS2P_WRITER(EBIN)
VBS2P_WRITER(CMMN)
VBS2P_WRITER(MTES)

u32 vbs2_size_TYPE(const cmpbe_chunk_TYPE *record)
{
    return vbs2p_payload_size(VBS2P_ID_TYPE, record) - 8;
}

#define VBS2P_SIZER(T)                                                                                                 \
    u32 vbs2_size_##T(const cmpbe_chunk_##T *record)                                                                   \
    {                                                                                                                  \
        return vbs2p_payload_size(VBS2P_ID_##T, record);                                                               \
    }
VBS2P_SIZER(TPST)
VBS2P_SIZER(EBIN)
VBS2P_SIZER(CMMN)
VBS2P_SIZER(CGEO)
