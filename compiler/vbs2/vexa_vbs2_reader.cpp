// The VBS2 reader: one forward pass over the buffer that checks every block
// and field against the catalogue and builds the record tree through the
// stream's alloc.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "compiler/vbs2/vexa_vbs2_catalogue.h"
#include "compiler/vbs2/vexa_vbs2_reader.h"
#include "compiler/vbs2/vexa_vbs2_stream.h"

namespace {

// The header most recently read in a payload and not yet claimed by an
// item: an absent optional block leaves it for the next item, so that every
// header is read once.
struct vbs2p_header {
    bool have;
    u32 tag;
    u32 size;
};

u32 vbs2p_read_payload(vbs2_stream *stream, u32 id, void *record, u32 size, u32 depth);

u32 vbs2p_next_header(vbs2_stream *stream, vbs2p_header *h)
{
    if (h->have)
        return VBS2_STATUS_OK;
    u32 status = vbs2_read_block_header(stream, &h->tag, &h->size);
    if (status != VBS2_STATUS_OK)
        return status;
    h->have = true;
    return VBS2_STATUS_OK;
}

void vbs2p_set_pointer(void *record, u32 offset, void *pointer)
{
    memcpy((u8 *)record + offset, &pointer, sizeof pointer);
}

void *vbs2p_alloc(vbs2_stream *stream, size_t size)
{
    return stream->alloc(stream->user_data, size);
}

// The payload of a block whose header matched, read from the enclosing
// stream: strings and byte blocks directly, others through a view.
u32 vbs2p_read_body(vbs2_stream *stream, u32 id, void *record, u32 size, u32 depth)
{
    const vbs2p_block &b = vbs2p_blocks[id];
    if (size < b.min_size)
        return vbs2p_fail(stream, VBS2_STATUS_FORMAT, b.msg_small);
    switch (b.shape) {
    case VBS2P_SHAPE_STRING:
        return vbs2_read_STRI(stream, (cmpbe_chunk_STRI *)record, size);
    case VBS2P_SHAPE_BYTES: {
        // BINS, DBUG and OBJC share one layout: size, then data.
        void *data = nullptr;
        u32 status = vbs2_read_bytes(stream, size, size, &data);
        vbs2p_set_field(record, offsetof(cmpbe_chunk_BINS, size), 4, size);
        vbs2p_set_pointer(record, offsetof(cmpbe_chunk_BINS, data), data);
        return status;
    }
    default:
        return vbs2p_read_payload(stream, id, record, size, depth + 1);
    }
}

// A block that must stand here, with its header read through h.
u32 vbs2p_read_required(vbs2_stream *stream, vbs2p_header *h, u32 id, void *record, u32 depth)
{
    const vbs2p_block &b = vbs2p_blocks[id];
    u32 status = vbs2p_next_header(stream, h);
    if (status != VBS2_STATUS_OK)
        return status;
    if (h->tag != b.tag)
        return vbs2p_fail(stream, VBS2_STATUS_FORMAT, b.msg_unexpected);
    h->have = false;
    return vbs2p_read_body(stream, id, record, h->size, depth);
}

u32 vbs2p_read_fixed(vbs2_stream *view, const vbs2p_item &it, void *record)
{
    u32 value = 0;
    if (vbs2p_read_uint(view, it.width, &value) != VBS2_STATUS_OK)
        return VBS2_STATUS_FORMAT;
    switch (it.kind) {
    case VBS2P_ITEM_RSV:
        if (value != 0)
            return vbs2p_fail(view, VBS2_STATUS_FORMAT, "Padding is not set to zero in field 'reserved'");
        return VBS2_STATUS_OK;
    case VBS2P_ITEM_ENUM:
        if (value > it.limit)
            return vbs2p_fail(view, VBS2_STATUS_FORMAT, it.read_msg);
        break;
    case VBS2P_ITEM_B8:
        value = value != 0;
        break;
    case VBS2P_ITEM_VER:
        if (value != VBS2_FORMAT_VERSION) {
            char message[64];
            vbs2p_format(message, sizeof message, "Binary version (%d) differs from expected (35)", (int)value);
            return vbs2p_fail(view, VBS2_STATUS_FORMAT, message);
        }
        break;
    default:
        break;
    }
    vbs2p_set_field(record, it.offset, it.rwidth, value);
    return VBS2_STATUS_OK;
}

u32 vbs2p_read_array(vbs2_stream *view, const vbs2p_item &it, void *record)
{
    u32 count = vbs2p_get_field(record, it.count_offset, it.count_width);
    vbs2p_set_pointer(record, it.offset, nullptr);
    if (count == 0)
        return VBS2_STATUS_OK;
    uint64_t bytes = (uint64_t)count * it.width;
    if (bytes > view->size - view->position)
        return vbs2p_fail(view, VBS2_STATUS_FORMAT, "Could not read entire binary chunk");
    u8 *data = (u8 *)vbs2p_alloc(view, (size_t)count * it.rwidth);
    if (data == nullptr)
        return vbs2p_fail(view, VBS2_STATUS_MEMORY, "Could not allocate memory for binary");
    vbs2p_set_pointer(record, it.offset, data);
    const u8 *src = view->buffer + view->position;
    if (it.width == it.rwidth && (it.width == 1 || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)) {
        memcpy(data, src, (size_t)bytes);
    } else {
        for (u32 i = 0; i < count; i++) {
            u32 v = 0;
            for (u32 k = 0; k < it.width; k++)
                v |= (u32)src[(size_t)i * it.width + k] << (8 * k);
            vbs2p_set_field(data, i * it.rwidth, it.rwidth, v);
        }
    }
    view->position += (u32)bytes;
    if (it.flags & VBS2P_ARR_PAD) {
        while (view->position % 4 != 0) {
            u32 pad = 0;
            if (vbs2p_read_uint(view, 1, &pad) != VBS2_STATUS_OK)
                return VBS2_STATUS_FORMAT;
            if (pad != 0)
                return vbs2p_fail(view, VBS2_STATUS_FORMAT, it.read_msg);
        }
    }
    return VBS2_STATUS_OK;
}

u32 vbs2p_read_run(vbs2_stream *view, vbs2p_header *h, const vbs2p_item &it, void *record, u32 depth)
{
    const vbs2p_block &sub = vbs2p_blocks[it.sub];
    u32 count = vbs2p_get_field(record, it.count_offset, it.count_width);
    vbs2p_set_pointer(record, it.offset, nullptr);
    if (count == 0)
        return VBS2_STATUS_OK;
    // Every block of the run needs at least its header and its minimum; a
    // count that cannot fit is refused before it sizes an allocation.
    uint64_t least = (uint64_t)count * (8 + sub.min_size);
    if (least > (uint64_t)(view->size - view->position) + (h->have ? 8 : 0))
        return vbs2p_fail(view, VBS2_STATUS_FORMAT, "Could not read entire binary chunk");
    u8 *array = (u8 *)vbs2p_alloc(view, (size_t)count * sub.record_size);
    if (array == nullptr)
        return vbs2p_fail(view, VBS2_STATUS_MEMORY, sub.msg_alloc);
    vbs2p_set_pointer(record, it.offset, array);
    for (u32 i = 0; i < count; i++) {
        u32 status = vbs2p_read_required(view, h, it.sub, array + (size_t)i * sub.record_size, depth);
        if (status != VBS2_STATUS_OK)
            return status;
    }
    return VBS2_STATUS_OK;
}

// A union at items[first]: its alternatives follow it. Returns the index of
// the last alternative through last.
u32 vbs2p_read_union(vbs2_stream *view, vbs2p_header *h, const vbs2p_item *items, u32 first, u32 count, void *record,
                     u32 depth, u32 *last)
{
    u32 i = first + 1;
    for (; i < count && items[i].kind == VBS2P_ITEM_ALT; i++)
        vbs2p_set_pointer(record, items[i].offset, nullptr);
    *last = i - 1;
    u32 status = vbs2p_next_header(view, h);
    if (status != VBS2_STATUS_OK)
        return status;
    u32 chosen = 0;
    for (u32 k = first + 1; k <= *last && chosen == 0; k++)
        if (vbs2p_blocks[items[k].sub].tag == h->tag)
            chosen = k;
    if (chosen == 0)
        return vbs2p_fail(view, VBS2_STATUS_FORMAT, "Expected chunk not found");
    h->have = false;
    const vbs2p_block &alt = vbs2p_blocks[items[chosen].sub];
    if (h->size < alt.min_size)
        return vbs2p_fail(view, VBS2_STATUS_FORMAT, alt.msg_small);
    void *rec = vbs2p_alloc(view, alt.record_size);
    if (rec == nullptr)
        return vbs2p_fail(view, VBS2_STATUS_MEMORY, alt.msg_alloc_alt);
    vbs2p_set_pointer(record, items[chosen].offset, rec);
    return vbs2p_read_body(view, items[chosen].sub, rec, h->size, depth);
}

u32 vbs2p_read_optional(vbs2_stream *view, vbs2p_header *h, const vbs2p_item &it, void *record, u32 depth)
{
    const vbs2p_block &sub = vbs2p_blocks[it.sub];
    vbs2p_set_pointer(record, it.offset, nullptr);
    u32 status = vbs2p_next_header(view, h);
    if (status != VBS2_STATUS_OK)
        return status;
    if (h->tag != sub.tag)
        return VBS2_STATUS_OK;
    h->have = false;
    void *rec = vbs2p_alloc(view, sub.record_size);
    if (rec == nullptr)
        return vbs2p_fail(view, VBS2_STATUS_MEMORY, sub.msg_alloc);
    vbs2p_set_pointer(record, it.offset, rec);
    status = vbs2p_read_body(view, it.sub, rec, h->size, depth);
    if (status != VBS2_STATUS_OK || it.kind == VBS2P_ITEM_OPT)
        return status;
    // Whatever another producer put after this block is dropped, but the
    // header must still be readable.
    status = vbs2p_next_header(view, h);
    h->have = false;
    return status;
}

u32 vbs2p_read_payload(vbs2_stream *stream, u32 id, void *record, u32 size, u32 depth)
{
    const vbs2p_block &b = vbs2p_blocks[id];
    if (size > stream->size - stream->position)
        return vbs2p_fail(stream, VBS2_STATUS_FORMAT, "Could not read entire binary chunk");
    if (depth > VBS2P_MAX_DEPTH)
        return vbs2p_fail(stream, VBS2_STATUS_FORMAT, "Blocks nested too deeply");
    // The view ends with the payload; the enclosing stream moves past it at
    // once, so unread trailing bytes are skipped.
    vbs2_stream view = *stream;
    view.size = stream->position + size;
    stream->position = view.size;

    vbs2p_header h{false, 0, 0};
    for (u32 i = 0; i < b.item_count; i++) {
        const vbs2p_item &it = b.items[i];
        u32 status = VBS2_STATUS_OK;
        switch (it.kind) {
        case VBS2P_ITEM_INT:
        case VBS2P_ITEM_ENUM:
        case VBS2P_ITEM_B8:
        case VBS2P_ITEM_RSV:
        case VBS2P_ITEM_VER:
            status = vbs2p_read_fixed(&view, it, record);
            break;
        case VBS2P_ITEM_REQ:
            status = vbs2p_read_required(&view, &h, it.sub, (u8 *)record + it.offset, depth);
            break;
        case VBS2P_ITEM_OPT:
        case VBS2P_ITEM_OPTX:
            status = vbs2p_read_optional(&view, &h, it, record, depth);
            break;
        case VBS2P_ITEM_TAIL:
            status = vbs2p_read_optional(&view, &h, it, record, depth);
            // What else follows, another producer's or a later writer's,
            // is dropped with the rest of the payload.
            h.have = false;
            break;
        case VBS2P_ITEM_REP:
            status = vbs2p_read_run(&view, &h, it, record, depth);
            break;
        case VBS2P_ITEM_ARR:
            status = vbs2p_read_array(&view, it, record);
            break;
        case VBS2P_ITEM_UNION:
            status = vbs2p_read_union(&view, &h, b.items, i, b.item_count, record, depth, &i);
            break;
        case VBS2P_ITEM_ALT:
            break;
        case VBS2P_ITEM_RECP:
            vbs2p_set_pointer(record, it.offset, nullptr);
            break;
        case VBS2P_ITEM_RECU:
            // The stream's memory may not be zeroed.
            vbs2p_set_field(record, it.offset, it.rwidth, 0);
            break;
        }
        if (status != VBS2_STATUS_OK)
            return status;
    }
    return VBS2_STATUS_OK;
}

} // namespace

u32 vbs2p_read_block(vbs2_stream *stream, u32 id, void *record)
{
    vbs2p_header h{false, 0, 0};
    return vbs2p_read_required(stream, &h, id, record, 0);
}

u32 vbs2_read_binary(vbs2_stream *stream, cmpbe_chunk_VBS2 **root)
{
    const vbs2p_block &b = vbs2p_blocks[VBS2P_ID_VBS2];
    u32 tag = 0;
    u32 size = 0;
    u32 status = vbs2_read_block_header(stream, &tag, &size);
    if (status != VBS2_STATUS_OK)
        return status;
    if (tag != b.tag)
        return vbs2p_fail(stream, VBS2_STATUS_FORMAT, b.msg_unexpected);
    if (size < b.min_size)
        return vbs2p_fail(stream, VBS2_STATUS_FORMAT, b.msg_small);
    cmpbe_chunk_VBS2 *rec = (cmpbe_chunk_VBS2 *)vbs2p_alloc(stream, sizeof(cmpbe_chunk_VBS2));
    *root = rec;
    if (rec == nullptr)
        return vbs2p_fail(stream, VBS2_STATUS_MEMORY, "Could not allocate memory for root block VBS2");
    return vbs2p_read_payload(stream, VBS2P_ID_VBS2, rec, size, 0);
}

u32 vbs2_read_CMMN(vbs2_stream *stream, cmpbe_chunk_CMMN *record, u32 payload_size)
{
    return vbs2p_read_payload(stream, VBS2P_ID_CMMN, record, payload_size, 0);
}

u32 vbs2_read_SSYM(vbs2_stream *stream, cmpbe_chunk_SSYM *record, u32 payload_size)
{
    return vbs2p_read_payload(stream, VBS2P_ID_SSYM, record, payload_size, 0);
}

u32 vbs2_read_EBIN(vbs2_stream *stream, cmpbe_chunk_EBIN *record, u32 payload_size)
{
    return vbs2p_read_payload(stream, VBS2P_ID_EBIN, record, payload_size, 0);
}

u32 vbs2_read_TYPE(vbs2_stream *stream, cmpbe_chunk_TYPE *record, u32 payload_size)
{
    return vbs2p_read_payload(stream, VBS2P_ID_TYPE, record, payload_size, 0);
}

u32 vbs2_read_TPGE(vbs2_stream *stream, cmpbe_chunk_TPGE *record, u32 payload_size)
{
    return vbs2p_read_payload(stream, VBS2P_ID_TPGE, record, payload_size, 0);
}

u32 vbs2_read_MTES(vbs2_stream *stream, cmpbe_chunk_MTES *record, u32 payload_size)
{
    return vbs2p_read_payload(stream, VBS2P_ID_MTES, record, payload_size, 0);
}

u32 vbs2_read_UBUF(vbs2_stream *stream, cmpbe_chunk_UBUF *record, u32 payload_size)
{
    return vbs2p_read_payload(stream, VBS2P_ID_UBUF, record, payload_size, 0);
}

u32 vbs2_read_TPSE(vbs2_stream *stream, cmpbe_chunk_TPSE *record)
{
    return vbs2p_read_block(stream, VBS2P_ID_TPSE, record);
}

u32 vbs2_read_RLOC(vbs2_stream *stream, cmpbe_chunk_RLOC *record)
{
    return vbs2p_read_block(stream, VBS2P_ID_RLOC, record);
}

u32 vbs2_read_RELO(vbs2_stream *stream, cmpbe_chunk_RELO *record)
{
    return vbs2p_read_block(stream, VBS2P_ID_RELO, record);
}
