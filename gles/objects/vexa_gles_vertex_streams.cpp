// Client arrays at draw time: the planning of the vertex buffer streams of
// client-memory attributes, and the per-draw copy of their vertices into
// GPU-visible memory.

#include "gles/objects/vexa_gles_vertex_streams.h"

#include <string.h>

#include "gles/objects/vexa_gles_vertex_array.h"

namespace {

uint64_t glesp_pointer(const gles_vertex_array *vao, uint32_t attrib)
{
    // For a client array the binding offset holds the application's address, so the sum is where
    // the attribute's first element lies in memory.
    const gles_vertex_attrib_format *f = &vao->attribs[attrib];
    return vao->bindings[f->binding_index].offset + f->relative_offset;
}

const gles_vertex_binding *glesp_binding_of(const gles_vertex_array *vao, uint32_t attrib)
{
    return &vao->bindings[vao->attribs[attrib].binding_index];
}

void glesp_add_stream(gles_vertex_stream_table *table, uint32_t members, const gles_vertex_stream &stream)
{
    const uint32_t index = table->count++;
    table->streams[index] = stream;
    // Only a provisional value, the index in the table; the build overwrites it with the hardware
    // slot.
    table->streams[index].slot = index;
    for (uint32_t mask = members; mask != 0; mask &= mask - 1)
        table->stream_of[__builtin_ctz(mask)] = static_cast<uint8_t>(index);
}

// Attribute b and the later remaining ones whose elements lie in one
// stride window with it, with their packed offsets from the lowest element
// address; returns the group and sets *base and *end.
uint32_t glesp_block_group(gles_vertex_array *vao, uint32_t b, uint32_t remaining, uint64_t *base, uint64_t *end)
{
    // The group is a window from w, its lowest element address, to e_end, the end of its furthest
    // element. The window may not grow longer than the stride, so one copied block holds the
    // members interleaved.
    const gles_vertex_binding *bb = glesp_binding_of(vao, b);
    const uint64_t s = bb->stride;
    uint64_t w = glesp_pointer(vao, b);
    uint64_t e_end = w + vao->attribs[b].element_size;
    uint32_t group = 1u << b;
    vao->attribs[b].packed_offset = 0;
    // An element that fills its stride leaves no room for another, so a tightly packed array stays
    // alone.
    if (vao->attribs[b].element_size < s) {
        // For b = 2 the mask (2 << 2) - 1 = 7 removes attributes 0 to 2.
        for (uint32_t later = remaining & ~((2u << b) - 1); later != 0; later &= later - 1) {
            const uint32_t g = static_cast<uint32_t>(__builtin_ctz(later));
            const gles_vertex_binding *gb = glesp_binding_of(vao, g);
            if (gb->stride != s || gb->divisor != bb->divisor)
                continue;
            const uint64_t p = glesp_pointer(vao, g);
            const uint64_t e = p + vao->attribs[g].element_size;
            // Both ends must stay within one stride. With w = 1000, e_end = 1012 and stride 32, an
            // element at 1012 to 1024 joins, while one at 1040 to 1052 ends past 1032 and stays
            // out.
            if (p + s < e_end || e > w + s)
                continue;
            if (p < w) {
                // A lower element moves the window's start, so the members so far shift up. If w
                // was 1012 and p is 1000, an offset of 0 becomes 12 and the new member takes 0.
                for (uint32_t m = group; m != 0; m &= m - 1)
                    vao->attribs[__builtin_ctz(m)].packed_offset += static_cast<uint32_t>(w - p);
                w = p;
                vao->attribs[g].packed_offset = 0;
            } else {
                vao->attribs[g].packed_offset = static_cast<uint32_t>(p - w);
            }
            e_end = e > e_end ? e : e_end;
            group |= 1u << g;
        }
    }
    *base = w;
    *end = e_end;
    return group;
}

bool glesp_group_aligned(const gles_vertex_array *vao, uint32_t group)
{
    // Both matter because element n lies at the packed offset plus n strides. Floats with stride 6
    // fail, since 6 & 3 is 2, and have to be repacked.
    for (uint32_t m = group; m != 0; m &= m - 1) {
        const gles_vertex_attrib_format *f = &vao->attribs[__builtin_ctz(m)];
        const uint32_t align = f->alignment_mask;
        if ((f->packed_offset & align) != 0 || (vao->bindings[f->binding_index].stride & align) != 0)
            return false;
    }
    return true;
}

} // namespace

void gles_vertex_streams_plan(gles_vertex_array *vao, uint32_t mask, gles_vertex_stream_table *table)
{
    table->client_mask = mask;
    table->count = 0;
    // Misaligned groups are collected over the whole loop, so that attributes from different
    // groups can be packed together afterwards.
    uint32_t aside = 0;
    for (uint32_t remaining = mask; remaining != 0;) {
        const uint32_t b = static_cast<uint32_t>(__builtin_ctz(remaining));
        uint64_t base = 0;
        uint64_t end = 0;
        const uint32_t group = glesp_block_group(vao, b, remaining, &base, &end);
        remaining &= ~group;
        if (!glesp_group_aligned(vao, group)) {
            aside |= group;
            continue;
        }
        const gles_vertex_binding *bb = glesp_binding_of(vao, b);
        // Corrects the length for the last element, which needs no full stride. With 24 used bytes
        // in a stride of 32 this is -8, so ten elements copy 312 bytes and do not read past the
        // client's last one.
        const int64_t extra = static_cast<int64_t>(end - base) - static_cast<int64_t>(bb->stride);
        // Attribute mask 0 marks a stream copied as one block from base. The address is stored
        // now, so a changed pointer needs a new plan.
        glesp_add_stream(table, group, {0, bb->stride, static_cast<int32_t>(extra), bb->divisor, base, 0});
    }
    if (aside != 0)
        gles_vertex_array_pack_streams(vao, aside, table);
}

// Lays the attributes out anew, one stream per divisor. This overwrites the packed offsets that
// grouping gave them.
void gles_vertex_array_pack_streams(gles_vertex_array *vao, uint32_t mask, gles_vertex_stream_table *table)
{
    uint32_t list[GLES_VERTEX_ATTRIBS];
    uint32_t n = 0;
    for (uint32_t m = mask; m != 0; m &= m - 1)
        list[n++] = static_cast<uint32_t>(__builtin_ctz(m));
    // By divisor ascending, then alignment descending.
    auto before = [vao](uint32_t x, uint32_t y) {
        const uint32_t dx = glesp_binding_of(vao, x)->divisor;
        const uint32_t dy = glesp_binding_of(vao, y)->divisor;
        // Equal divisors must be neighbours for the loop below. Alignment descending keeps offsets
        // aligned without padding, since element sizes are multiples of their component size.
        return dx != dy ? dx < dy : vao->attribs[x].alignment_mask > vao->attribs[y].alignment_mask;
    };
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (uint32_t i = 1; i < n; i++) {
            // The comparison is strict, so equal entries are not swapped and the loop ends.
            if (before(list[i], list[i - 1])) {
                const uint32_t t = list[i];
                list[i] = list[i - 1];
                list[i - 1] = t;
                swapped = true;
            }
        }
    }
    for (uint32_t start = 0; start < n;) {
        const uint32_t divisor = glesp_binding_of(vao, list[start])->divisor;
        uint32_t total = 0;
        uint32_t members = 0;
        uint32_t i = start;
        for (; i < n && glesp_binding_of(vao, list[i])->divisor == divisor; i++) {
            vao->attribs[list[i]].packed_offset = total;
            total += vao->attribs[list[i]].element_size;
            members |= 1u << list[i];
        }
        // The first member has the strictest alignment of its run. Three floats, three shorts and
        // four bytes get offsets 0, 12 and 18; the total of 22 rounds up to stride 24, with extra
        // length -2.
        const uint32_t align = vao->attribs[list[start]].alignment_mask + 1u;
        const uint32_t stride = (total + align - 1) / align * align;
        glesp_add_stream(table, members,
                         {0, stride, static_cast<int32_t>(total) - static_cast<int32_t>(stride), divisor, 0, members});
        start = i;
    }
}

void gles_vertex_array_plan_client_arrays(gles_vertex_array *vao)
{
    // The table is both input and output: client_mask must be set before, and is passed by value.
    gles_vertex_streams_plan(vao, vao->client_streams.client_mask, &vao->client_streams);
}

uint32_t gles_vertex_streams_upload(const gles_vertex_array *vao, const gles_vertex_stream_table *table, uint32_t first,
                                    uint32_t count, uint32_t instances, gles_vertex_stream_alloc_fn alloc, void *user,
                                    gles_vertex_stream_buffer *out)
{
    // Stops at the first allocation that fails and returns its status; entries of out for later
    // streams are then not written.
    for (uint32_t k = 0; k < table->count; k++) {
        const gles_vertex_stream *stream = &table->streams[k];
        out[k] = {0, 0};
        const uint64_t stride = stream->stride;
        uint64_t elements;
        uint64_t position = 0;
        if (stream->divisor != 0) {
            // Rounds up, so 10 instances with divisor 4 need (10 + 3) / 4 = 3 elements. Instanced
            // streams start at element 0 whatever first is.
            elements = (static_cast<uint64_t>(instances) + stream->divisor - 1) / stream->divisor;
        } else {
            elements = count;
            position = static_cast<uint64_t>(first) * stride;
        }
        // Must come before the length is computed: a negative extra length with no elements would
        // wrap to a huge size.
        if (elements == 0)
            continue;
        // The vertex fetch still counts from vertex 0, so the copy has to appear at position in
        // the slot. The slot starts at address - aligned, and adding position gives address + r,
        // where the data is written.
        const uint64_t aligned = position & ~static_cast<uint64_t>(GLES_VERTEX_STREAM_ALIGN - 1);
        const uint64_t r = position - aligned;
        const uint64_t length = static_cast<uint64_t>(static_cast<int64_t>(stride * elements) + stream->extra_length);
        uint64_t address = 0;
        uint32_t status = alloc(user, length + r, &address);
        if (status != 0)
            return status;
        // The slot's address lies `aligned` bytes before the copy; it must
        // not wrap below zero.
        if (address <= aligned) {
            // The extra aligned bytes at the front give the lowered slot address room within the
            // new allocation.
            status = alloc(user, length + r + aligned, &address);
            if (status != 0)
                return status;
            address += aligned;
        }
        // The size counts from the lowered address to the end of the copy, so it includes the
        // uncopied bytes before it.
        out[k] = {address - aligned, aligned + length + r};
        uint8_t *data = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(address + r));
        if (stream->attrib_mask == 0) {
            memcpy(data, reinterpret_cast<const void *>(static_cast<uintptr_t>(stream->base + position)), length);
            continue;
        }
        for (uint32_t m = stream->attrib_mask; m != 0; m &= m - 1) {
            const uint32_t a = static_cast<uint32_t>(__builtin_ctz(m));
            const gles_vertex_attrib_format *f = &vao->attribs[a];
            const uint64_t client_stride = glesp_binding_of(vao, a)->stride;
            // Uses the client's stride, while position above uses the packed one; the two differ
            // for a repacked attribute.
            const uint64_t skip = stream->divisor != 0 ? 0 : static_cast<uint64_t>(first) * client_stride;
            auto *src = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(glesp_pointer(vao, a) + skip));
            uint8_t *dst = data + f->packed_offset;
            for (uint64_t e = 0; e < elements; e++) {
                memcpy(dst, src, f->element_size);
                src += client_stride;
                dst += stride;
            }
        }
    }
    return 0;
}
