// The C-source dumper: prints a record tree as C initialisers, children
// before the records that name them, with identifiers numbered by address
// through one process-wide table.

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include <mutex>

#include "compiler/vbs2/vexa_vbs2_catalogue.h"
#include "compiler/vbs2/vexa_vbs2_stream.h"

namespace {

enum : u32 { VBS2P_SEGMENT_ROOM = 1024 };

// Numbers must stay stable from one dump to the next, so the table is
// cleared only by a dump of a tree that owns its numbers (afresh); it is
// bounded, and a dump that needs more numbers fails. The lock
// serialises dumps so that two threads cannot interleave their numbering.
struct vbs2p_number_table {
    u32 count;
    uintptr_t address[VBS2P_NUMBER_TABLE_SIZE];
    u32 number[VBS2P_NUMBER_TABLE_SIZE];
};
vbs2p_number_table vbs2p_numbers;
std::recursive_mutex vbs2p_numbers_lock;

u32 vbs2p_number_locked(const void *address)
{
    vbs2p_number_table &t = vbs2p_numbers;
    uintptr_t a = (uintptr_t)address;
    u32 lo = 0, hi = t.count;
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        if (t.address[mid] < a)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < t.count && t.address[lo] == a)
        return t.number[lo];
    if (t.count == VBS2P_NUMBER_TABLE_SIZE)
        return VBS2P_NO_NUMBER;
    memmove(&t.address[lo + 1], &t.address[lo], (t.count - lo) * sizeof t.address[0]);
    memmove(&t.number[lo + 1], &t.number[lo], (t.count - lo) * sizeof t.number[0]);
    t.address[lo] = a;
    t.number[lo] = t.count;
    return t.count++;
}

// One dump in progress: the first failure stops all further printing.
struct vbs2p_dumper {
    vbs2_stream *stream;
    u32 status;
};

void vbs2p_print(vbs2p_dumper *d, const char *format, ...) __attribute__((format(printf, 2, 3)));

u32 vbs2p_vprint(vbs2_stream *stream, const char *format, va_list args)
{
    if ((uint64_t)stream->position + VBS2P_SEGMENT_ROOM > stream->capacity) {
        u32 status = vbs2p_reserve(stream, VBS2P_SEGMENT_ROOM);
        if (status != VBS2_STATUS_OK) {
            if (stream->buffer != nullptr && stream->position < stream->capacity)
                stream->buffer[stream->position] = 0;
            return status;
        }
    }
    int n = vbs2p_vformat((char *)stream->buffer + stream->position, VBS2P_SEGMENT_ROOM, format, args);
    if (n < 0)
        n = 0;
    if (n > (int)VBS2P_SEGMENT_ROOM - 1)
        n = VBS2P_SEGMENT_ROOM - 1;
    stream->position += (u32)n;
    stream->size = stream->position;
    return VBS2_STATUS_OK;
}

void vbs2p_print(vbs2p_dumper *d, const char *format, ...)
{
    if (d->status != VBS2_STATUS_OK)
        return;
    va_list args;
    va_start(args, format);
    d->status = vbs2p_vprint(d->stream, format, args);
    va_end(args);
}

u32 vbs2p_num(vbs2p_dumper *d, const void *address)
{
    if (d->status != VBS2_STATUS_OK)
        return 0;
    u32 n = vbs2p_number_locked(address);
    if (n == VBS2P_NO_NUMBER) {
        d->status = vbs2p_fail(d->stream, VBS2_STATUS_MEMORY, "Could not number object: the number table is full");
        return 0;
    }
    return n;
}

const void *vbs2p_get_pointer(const void *record, u32 offset)
{
    const void *p;
    memcpy(&p, (const u8 *)record + offset, sizeof p);
    return p;
}

bool vbs2p_is_hex_digit(u8 c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A string or byte block: its bytes as an escaped literal, then its record.
void vbs2p_byte_string(vbs2p_dumper *d, const vbs2p_block &b, const void *record)
{
    u32 size = vbs2p_get_field(record, offsetof(cmpbe_chunk_BINS, size), 4);
    const u8 *data = (const u8 *)vbs2p_get_pointer(record, offsetof(cmpbe_chunk_BINS, data));
    u32 n = vbs2p_num(d, record);
    vbs2p_print(d, "static const u8 b_%u[] = \"", n);
    // Escaped text is gathered in short runs: one segment per run, not per byte.
    char run[512];
    u32 used = 0;
    bool escaped = false;
    for (u32 i = 0; data != nullptr && i < size; i++) {
        u8 c = data[i];
        if (c < 0x20 || c > 0x7E || c == '"' || c == '/' || c == '\\') {
            static const char hex[] = "0123456789abcdef";
            run[used++] = '\\';
            run[used++] = 'x';
            run[used++] = hex[c >> 4];
            run[used++] = hex[c & 15];
            escaped = true;
        } else {
            if (escaped && vbs2p_is_hex_digit(c)) {
                // Ends the literal so the digit does not extend the escape.
                run[used++] = '"';
                run[used++] = '"';
            }
            run[used++] = (char)c;
            escaped = false;
        }
        if (used > sizeof run - 8) {
            run[used] = 0;
            vbs2p_print(d, "%s", run);
            used = 0;
        }
    }
    run[used] = 0;
    vbs2p_print(d, "%s", run);
    vbs2p_print(d, "\";\nstatic const cmpbe_chunk_%s %s_%u = { .size = %u, .data = (u8*)b_%u };\n", b.name, b.name, n,
                size, n);
}

void vbs2p_texts(vbs2p_dumper *d, u32 id, const void *record);

const vbs2p_item *vbs2p_first_alternative(const vbs2p_block &b, u32 first, const void *record, u32 *last)
{
    const vbs2p_item *chosen = nullptr;
    u32 i = first + 1;
    for (; i < b.item_count && b.items[i].kind == VBS2P_ITEM_ALT; i++)
        if (chosen == nullptr && vbs2p_get_pointer(record, b.items[i].offset) != nullptr)
            chosen = &b.items[i];
    *last = i - 1;
    return chosen;
}

// Everything a record's initialiser names, in the order of its fields.
void vbs2p_before(vbs2p_dumper *d, const vbs2p_block &b, const void *record)
{
    for (u32 i = 0; i < b.item_count && d->status == VBS2_STATUS_OK; i++) {
        const vbs2p_item &it = b.items[i];
        switch (it.kind) {
        case VBS2P_ITEM_REQ:
            vbs2p_texts(d, it.sub, (const u8 *)record + it.offset);
            break;
        case VBS2P_ITEM_OPT:
        case VBS2P_ITEM_OPTX:
            if (const void *p = vbs2p_get_pointer(record, it.offset))
                vbs2p_texts(d, it.sub, p);
            break;
        case VBS2P_ITEM_UNION:
            if (const vbs2p_item *alt = vbs2p_first_alternative(b, i, record, &i))
                vbs2p_texts(d, alt->sub, vbs2p_get_pointer(record, alt->offset));
            break;
        case VBS2P_ITEM_REP: {
            u32 count = vbs2p_get_field(record, it.count_offset, it.count_width);
            const u8 *array = (const u8 *)vbs2p_get_pointer(record, it.offset);
            if (count == 0 || array == nullptr)
                break;
            const vbs2p_block &sub = vbs2p_blocks[it.sub];
            for (u32 k = 0; k < count; k++)
                vbs2p_texts(d, it.sub, array + (size_t)k * sub.record_size);
            vbs2p_print(d, "static cmpbe_chunk_%s a_%u[%u] = { ", sub.name, vbs2p_num(d, array), count);
            for (u32 k = 0; k < count; k++)
                vbs2p_print(d, "%s_%d, ", sub.name, (int)vbs2p_num(d, array + (size_t)k * sub.record_size));
            vbs2p_print(d, "};\n");
            break;
        }
        case VBS2P_ITEM_ARR: {
            u32 count = vbs2p_get_field(record, it.count_offset, it.count_width);
            const u8 *data = (const u8 *)vbs2p_get_pointer(record, it.offset);
            if (count == 0 || data == nullptr)
                break;
            vbs2p_print(d, "static %s d_%u[%u] = { ", it.ctype, vbs2p_num(d, data), count);
            for (u32 k = 0; k < count; k++)
                vbs2p_print(d, k ? ", (%s)0x%x" : "(%s)0x%x", it.ctype,
                            vbs2p_get_field(data, k * it.rwidth, it.rwidth));
            vbs2p_print(d, " };\n");
            break;
        }
        default:
            break;
        }
    }
}

void vbs2p_field_lines(vbs2p_dumper *d, const vbs2p_block &b, const void *record)
{
    for (u32 i = 0; i < b.item_count && d->status == VBS2_STATUS_OK; i++) {
        const vbs2p_item &it = b.items[i];
        switch (it.kind) {
        case VBS2P_ITEM_INT:
        case VBS2P_ITEM_ENUM:
        case VBS2P_ITEM_B8:
            vbs2p_print(d, "\t.%s = (%s) 0x%x,\n", it.name, it.ctype, vbs2p_get_field(record, it.offset, it.rwidth));
            break;
        case VBS2P_ITEM_VER:
            vbs2p_print(d, "\t.%s = %u,\n", it.name, (u32)VBS2_FORMAT_VERSION);
            break;
        case VBS2P_ITEM_REQ:
            vbs2p_print(d, "\t.%s = %s_%u,\n", it.name, vbs2p_blocks[it.sub].name,
                        vbs2p_num(d, (const u8 *)record + it.offset));
            break;
        case VBS2P_ITEM_OPT:
        case VBS2P_ITEM_OPTX:
        case VBS2P_ITEM_ALT: {
            const void *p = vbs2p_get_pointer(record, it.offset);
            const char *tag = vbs2p_blocks[it.sub].name;
            if (p != nullptr)
                vbs2p_print(d, "\t.%s = (cmpbe_chunk_%s*)&%s_%u,\n", it.name, tag, tag, vbs2p_num(d, p));
            else
                vbs2p_print(d, "\t.%s = NULL,\n", it.name);
            break;
        }
        // The text keeps its form of binaries without symbol details.
        case VBS2P_ITEM_TAIL:
        case VBS2P_ITEM_RECP:
            vbs2p_print(d, "\t.%s = NULL,\n", it.name);
            break;
        case VBS2P_ITEM_RECU:
            vbs2p_print(d, "\t.%s = 0,\n", it.name);
            break;
        case VBS2P_ITEM_REP:
        case VBS2P_ITEM_ARR: {
            u32 count = vbs2p_get_field(record, it.count_offset, it.count_width);
            const void *p = vbs2p_get_pointer(record, it.offset);
            if (count != 0 && p != nullptr)
                vbs2p_print(d, it.kind == VBS2P_ITEM_REP ? "\t.%s = a_%u,\n" : "\t.%s = d_%u,\n", it.name,
                            vbs2p_num(d, p));
            else
                vbs2p_print(d, "\t.%s = NULL,\n", it.name);
            break;
        }
        case VBS2P_ITEM_RSV:
        case VBS2P_ITEM_UNION:
            break;
        }
    }
}

void vbs2p_texts(vbs2p_dumper *d, u32 id, const void *record)
{
    const vbs2p_block &b = vbs2p_blocks[id];
    switch (b.shape) {
    case VBS2P_SHAPE_STRING:
    case VBS2P_SHAPE_BYTES:
        vbs2p_byte_string(d, b, record);
        return;
    case VBS2P_SHAPE_RECORD:
        return;
    case VBS2P_SHAPE_ITEMS:
        break;
    }
    vbs2p_before(d, b, record);
    if (id == VBS2P_ID_VBS2)
        vbs2p_print(d, "cmpbe_chunk_VBS2 VBS2 =\n{\n");
    else
        vbs2p_print(d, "static const cmpbe_chunk_%s %s_%u =\n{\n", b.name, b.name, vbs2p_num(d, record));
    vbs2p_field_lines(d, b, record);
    vbs2p_print(d, "};\n");
}

u32 vbs2p_dump(vbs2_stream *stream, u32 id, const void *record)
{
    std::lock_guard<std::recursive_mutex> hold(vbs2p_numbers_lock);
    vbs2p_dumper d{stream, VBS2_STATUS_OK};
    vbs2p_texts(&d, id, record);
    return d.status;
}

} // namespace

u32 vbs2p_dump_printf(vbs2_stream *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    u32 status = vbs2p_vprint(stream, format, args);
    va_end(args);
    return status;
}

u32 vbs2p_dump_object_number(const void *address)
{
    std::lock_guard<std::recursive_mutex> hold(vbs2p_numbers_lock);
    return vbs2p_number_locked(address);
}

void vbs2p_dump_numbers_forget(void)
{
    std::lock_guard<std::recursive_mutex> hold(vbs2p_numbers_lock);
    vbs2p_numbers.count = 0;
}

u32 vbs2_dump_c_source(vbs2_stream *stream, const cmpbe_chunk_VBS2 *root)
{
    if (root == nullptr)
        return VBS2_STATUS_OK;
    std::lock_guard<std::recursive_mutex> hold(vbs2p_numbers_lock);
    vbs2p_dumper d{stream, VBS2_STATUS_OK};
    vbs2p_print(&d, "#if defined(__GNUC__)\n#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored "
                    "\"-Wpedantic\"\n#endif\n");
    vbs2p_texts(&d, VBS2P_ID_VBS2, root);
    while (d.status == VBS2_STATUS_OK && stream->position % 4 != 0)
        vbs2p_print(&d, "\n");
    vbs2p_print(&d, "#if defined(__GNUC__)\n#pragma GCC diagnostic pop\n#endif\n");
    return d.status;
}

u32 vbs2_dump_c_source_afresh(vbs2_stream *stream, const cmpbe_chunk_VBS2 *root)
{
    std::lock_guard<std::recursive_mutex> hold(vbs2p_numbers_lock);
    vbs2p_numbers.count = 0;
    return vbs2_dump_c_source(stream, root);
}

#define VBS2P_DUMPER(T)                                                                                                \
    u32 vbs2_dump_##T(vbs2_stream *stream, const cmpbe_chunk_##T *record)                                              \
    {                                                                                                                  \
        return vbs2p_dump(stream, VBS2P_ID_##T, record);                                                               \
    }
VBS2P_DUMPER(STRI)
VBS2P_DUMPER(TPGE)
VBS2P_DUMPER(RLOC)
VBS2P_DUMPER(TYPE)
VBS2P_DUMPER(TPSE)
VBS2P_DUMPER(SSYM)
VBS2P_DUMPER(UBUF)
VBS2P_DUMPER(EBIN)
VBS2P_DUMPER(CMMN)
VBS2P_DUMPER(MTES)
