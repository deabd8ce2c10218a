/*
 * Lays out the descriptors and buffers through which two linked stages exchange data. A table is
 * counted from its interface records, allocated from those counts, filled one record at a time and
 * then replicated for further views; each step reads what the one before left in the table, so the
 * order is fixed. Records that need the same buffer kind share one buffer, and running offsets in
 * the table pack their entries and set its stride. Once filled, the table can report its strides
 * and the command memory a draw needs for its copies.
 */
#include "gfx/program/vexa_gfx_stage_table.h"

#include <string.h>

#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

const uint32_t gfxp_no_buffer = 0xFFFFFFFFu;
const uint32_t gfxp_fixed_special_format = 0x5E000u;
// Buffer kinds holding a vertex's packed varyings: smooth, then flat.
const uint32_t gfxp_varying_kinds[] = {3, 9};

// Divides instead of masking, so the alignment need not be a power of two; 10 aligned to 4 gives
// 12. An alignment of 0 leaves the value as it is.
uint32_t gfxp_align(uint32_t value, uint32_t alignment)
{
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// Length of one view's run of descriptors, including the room kept for specials. Allocation and
// replication must both use it, or later views would start at the wrong entry.
uint32_t gfxp_descriptor_entries(const gfx_stage_table *table)
{
    return table->attribute_count + table->varying_count + table->special_capacity;
}

// Places an entry of `bytes` per component in a buffer whose entries are
// packed by their element size; the stride covers them all.
uint32_t gfxp_shared_offset(gfx_stage_table *table, uint32_t kind, uint32_t buffer, uint32_t element,
                            uint32_t components)
{
    // Components narrower than a byte arrive with an element size of 0 and take one byte each.
    if (element == 0)
        element = 1;
    uint32_t offset = gfxp_align(table->shared_offsets[kind], element);
    table->shared_offsets[kind] = offset + element * components;
    if (element > table->shared_alignments[kind])
        table->shared_alignments[kind] = element;
    // The stride is rewritten on each call and padded to the largest element so far. Three 4-byte
    // components go to offset 0 and a 2-byte one to 12; the running end is 14 and the stride 16.
    gfx_desc_set(table->buffers + uint64_t(buffer) * GFX_BUFFER_DESC_SIZE, GFX_BUFFER_STRIDE,
                 gfxp_align(table->shared_offsets[kind], table->shared_alignments[kind]));
    return offset;
}

} // namespace

// The counts are the highest index plus one, not the number of records, so gaps in the numbering
// keep their places: attributes 0 and 4 give a count of 5.
void gfx_stage_table_count(gfx_stage_table *table, const gfx_interface_record *records, uint32_t count)
{
    table->attribute_count = 0;
    table->varying_count = 0;
    table->special_count = 0;
    for (uint32_t i = 0; i < count; i++) {
        const gfx_interface_record &r = records[i];
        if (r.attribute >= 0 && uint32_t(r.attribute) + 1 > table->attribute_count)
            table->attribute_count = uint32_t(r.attribute) + 1;
        if (r.varying >= 0 && uint32_t(r.varying) + 1 > table->varying_count)
            table->varying_count = uint32_t(r.varying) + 1;
        // This is the same condition under which gfx_stage_table_add_record writes a special
        // entry, so the list sized from this count has room for them all.
        if (r.attribute >= 0 && r.special_slot >= 0)
            table->special_count++;
    }
}

// Needs the counts from gfx_stage_table_count. On failure it returns at once with the table partly
// set up, and the caller must not go on to add records.
uint32_t gfx_stage_table_alloc(gfx_stage_table *table, gfx_linear_allocator *allocator, uint32_t stage_count,
                               uint32_t views)
{
    table->views = views == 0 ? 1 : views;
    // Any special at all reserves at least 64 places: 3 specials give 64, 100 give 100, none gives
    // 0.
    table->special_capacity = table->special_count == 0                             ? 0
                              : table->special_count < GFX_STAGE_TABLE_MIN_SPECIALS ? GFX_STAGE_TABLE_MIN_SPECIALS
                                                                                    : table->special_count;
    uint64_t entries = uint64_t(gfxp_descriptor_entries(table)) * table->views;
    table->descriptors = static_cast<uint64_t *>(gfx_linear_allocator_alloc_tracked(allocator, 8 * entries, 8));
    // A null pointer is a failure only when entries were asked for; a table without any may go on.
    if (table->descriptors == nullptr && entries != 0)
        return 1;
    // Indices that no record claims keep this empty descriptor, as do the places kept for
    // specials.
    for (uint64_t i = 0; i < entries; i++)
        table->descriptors[i] = gfx_attribute_desc_empty();
    if (table->special_count != 0) {
        table->special_list =
            static_cast<uint64_t *>(gfx_linear_allocator_alloc_tracked(allocator, 8u * table->special_capacity, 8));
        if (table->special_list == nullptr)
            return 2;
        memset(table->special_list, 0, 8u * table->special_capacity);
    }
    // The caller passes the number of storage images as stage_count. Two images take buffers 0 to
    // 3, and the first buffer made for a kind gets index 4.
    uint32_t leading = 2 * stage_count;
    table->buffer_capacity = table->attribute_count + table->varying_count + leading;
    if (table->buffer_capacity != 0) {
        table->buffer_kinds =
            static_cast<uint32_t *>(gfx_linear_allocator_alloc_tracked(allocator, 4u * table->buffer_capacity, 4));
        if (table->buffer_kinds == nullptr)
            return 1;
        table->buffers = static_cast<uint8_t *>(
            gfx_linear_allocator_alloc_tracked(allocator, uint64_t(GFX_BUFFER_DESC_SIZE) * table->buffer_capacity, 16));
        if (table->buffers == nullptr)
            return 2;
        memset(table->buffers, 0, uint64_t(GFX_BUFFER_DESC_SIZE) * table->buffer_capacity);
    }
    for (uint32_t i = 0; i < leading; i++)
        table->buffer_kinds[i] = GFX_BUFFER_KIND_LEADING;
    table->buffer_count = leading;
    for (uint32_t k = 0; k < GFX_BUFFER_KIND_COUNT; k++) {
        table->buffer_slots[k] = -1;
        table->shared_offsets[k] = 0;
        table->shared_alignments[k] = 0;
    }
    // Resource kinds 11 and 12 share a 24-byte buffer: the first fills it from 0, the second from
    // 16, both in steps of 4.
    table->second_offset = 16;
    table->special_written = 0;
    memset(table->special_sizes, 0, sizeof table->special_sizes);
    return 0;
}

// Buffers are numbered in the order their kinds first appear. For a kind that already has one, the
// stride argument is ignored and the existing index returned.
uint32_t gfx_stage_table_add_buffer(gfx_stage_table *table, uint32_t kind, uint32_t stride)
{
    if (kind >= GFX_BUFFER_KIND_COUNT)
        return gfxp_no_buffer;
    if (table->buffer_slots[kind] >= 0)
        return uint32_t(table->buffer_slots[kind]);
    if (table->buffer_count >= table->buffer_capacity)
        return gfxp_no_buffer;
    uint32_t index = table->buffer_count++;
    table->buffer_slots[kind] = int32_t(index);
    table->buffer_kinds[index] = kind;
    uint8_t *desc = table->buffers + uint64_t(index) * GFX_BUFFER_DESC_SIZE;
    gfx_desc_set(desc, GFX_BUFFER_TYPE, GFX_BUFFER_1D);
    gfx_desc_set(desc, GFX_BUFFER_STRIDE, stride);
    return index;
}

// An entry that is both input and output gets the same word in both places, so the two stages
// address the same bytes. Varyings follow the attributes: with 5 attributes, varying 2 is
// descriptor 7.
void gfx_stage_table_set_entry(gfx_stage_table *table, const gfx_interface_record *record, uint32_t format,
                               uint32_t buffer, uint32_t offset)
{
    uint64_t word = gfx_attribute_desc_word(buffer, false, format, offset);
    if (record->attribute >= 0 && uint32_t(record->attribute) < table->attribute_count)
        table->descriptors[record->attribute] = word;
    if (record->varying >= 0 && uint32_t(record->varying) < table->varying_count)
        table->descriptors[table->attribute_count + uint32_t(record->varying)] = word;
}

void gfx_stage_table_add_record(gfx_stage_table *table, const gfx_interface_record *record)
{
    uint32_t kind, stride = 0, offset = 0, buffer;
    // Bytes per component: log2_bits of 5 gives 32 bits, so 4 bytes. The mask keeps the shift
    // within the width of the type.
    uint32_t element = (1u << (record->log2_bits & 31u)) / 8u;
    uint32_t format = cobj_hw_format_for_component_type(record->type_code, record->components, 0);
    // Resource kinds and buffer kinds are separate numberings that overlap: resource kind 11 goes
    // to buffer kind 10, and resource kind 17 to buffer kind 11.
    switch (record->resource_kind) {
    case 2:
        kind = 9;
        break;
    case 4:
        kind = 1, stride = GFX_STAGE_TABLE_POSITION_SIZE, format = gfxp_fixed_special_format;
        break;
    case 5:
        // program_kind is that of the producing stage, so whether this entry exists depends on the
        // producer and not on the table's own stage.
        if (table->program_kind != 0 && table->program_kind != 12)
            return;
        kind = 2, stride = 2, format = cobj_hw_format_for_special_type(4, 1);
        break;
    case 10:
        kind = 12, stride = 4;
        break;
    case 11:
    case 12:
        kind = 10, stride = 24;
        break;
    case 13:
        if (table->stage != 1 && table->stage != 2)
            return;
        kind = 8, stride = 4;
        format = record->type_code == 0 ? cobj_hw_format_for_special_type(record->type_code, record->components)
                                        : cobj_hw_format_for_component_type(record->type_code, record->components,
                                                                            record->type_code >= 2 ? 1 : 0);
        break;
    case 15:
        kind = 7, stride = 4;
        break;
    case 17:
        kind = 11, stride = 32;
        break;
    case 18:
        kind = 13, stride = 16;
        break;
    case 1:
    case 3:
    case 6:
    case 14:
    case 16:
        // Kinds 3 and 9 start with a stride of 0, which gfxp_shared_offset then grows with each
        // entry.
        kind = 3;
        break;
    default:
        return;
    }
    // Tested before a buffer is requested, so that a record with no index doesn't use one up.
    if (record->attribute < 0 && record->varying < 0)
        return;
    buffer = gfx_stage_table_add_buffer(table, kind, stride);
    if (buffer == gfxp_no_buffer)
        return;
    if (kind == 9 || kind == 3) {
        uint32_t components = record->components;
        if (record->resource_kind == 16) {
            // Resource kind 16 is packed as a single byte whatever its declared type and component
            // count.
            format = cobj_hw_format_for_component_type(3, 1, 0);
            element = 1, components = 1;
        }
        offset = gfxp_shared_offset(table, kind, buffer, element, components);
    } else if (record->resource_kind == 11 || record->resource_kind == 17) {
        offset = table->shared_offsets[kind];
        // Two 16-byte entries fill the 32-byte stride of buffer kind 11; entries of kind 10
        // advance by 4.
        table->shared_offsets[kind] += kind == 10 ? 4 : 16;
    } else if (record->resource_kind == 12) {
        offset = table->second_offset;
        table->second_offset += 4;
    }
    gfx_stage_table_set_entry(table, record, format, buffer, offset);
    if (record->attribute >= 0 && record->special_slot >= 0 && table->special_list != nullptr &&
        table->special_written < table->special_capacity) {
        uint32_t slot = uint32_t(record->special_slot);
        table->special_list[table->special_written++] = gfx_attribute_desc_word(
            slot, false, cobj_hw_format_for_component_count(record->components), record->special_offset);
        if (slot < GFX_STAGE_TABLE_SPECIAL_SLOTS) {
            // Without an explicit size, the slot grows to the furthest end of its records: offset
            // 8 with 3 components reaches 20.
            uint32_t grown = record->special_offset + 4u * record->components;
            if (record->special_size != 0)
                table->special_sizes[slot] = record->special_size;
            else if (grown > table->special_sizes[slot])
                table->special_sizes[slot] = grown;
        }
    }
}

// Must run after the last record is added, because it copies the finished first view and shifts by
// the final buffer count. Places for specials are not copied and stay empty in the later views.
void gfx_stage_table_replicate_views(gfx_stage_table *table)
{
    uint32_t entries = table->attribute_count + table->varying_count;
    uint32_t stride = gfxp_descriptor_entries(table);
    for (uint32_t v = 1; v < table->views; v++) {
        uint64_t *copy = table->descriptors + uint64_t(v) * stride;
        for (uint32_t i = 0; i < entries; i++) {
            uint64_t word = table->descriptors[i];
            // The low nine bits hold the buffer index, and each view has its own run of buffers:
            // with 6 buffers, buffer 1 becomes 13 in view 2. Format and offset carry over
            // unchanged.
            uint32_t buffer = uint32_t(word & 0x1FFu) + v * table->buffer_count;
            copy[i] = (word & ~uint64_t(0x1FF)) | (buffer & 0x1FFu);
        }
    }
}

uint32_t gfx_stage_table_buffer_stride(const gfx_stage_table *table, uint32_t kind)
{
    if (kind >= GFX_BUFFER_KIND_COUNT || table->buffer_slots[kind] < 0)
        return 0;
    // Read back from the descriptor, so it includes the growth from packing and not just the
    // stride the buffer was made with.
    return uint32_t(
        gfx_desc_get(table->buffers + uint64_t(table->buffer_slots[kind]) * GFX_BUFFER_DESC_SIZE, GFX_BUFFER_STRIDE));
}

// Leaves out the position buffer, which gfxp_vertex_output_size adds on its own before multiplying
// by the view count.
uint32_t gfx_stage_table_varying_bytes(const gfx_stage_table *table)
{
    uint32_t bytes = 0;
    for (uint32_t kind : gfxp_varying_kinds)
        bytes += gfx_stage_table_buffer_stride(table, kind);
    return bytes;
}

namespace {

void gfxp_require(gfx_mem_requirements *requirements, uint64_t size, uint32_t alignment)
{
    // Padding comes before the new block, so the total depends on the order of calls: 136 bytes
    // followed by 224 at alignment 32 start at 160 and end at 384.
    uint64_t total = uint64_t(gfxp_align(requirements->gpu_size, alignment)) + size;
    requirements->gpu_size = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
    if (requirements->gpu_alignment < alignment)
        requirements->gpu_alignment = alignment;
}

} // namespace

void gfx_stage_table_requirements(const gfx_stage_table *table, uint32_t per_draw, gfx_mem_requirements *requirements)
{
    uint64_t views = table->views == 0 ? 1 : table->views;
    if (per_draw & GFX_STAGE_TABLE_PER_DRAW_ATTRIBUTES)
        gfxp_require(requirements,
                     8u * views * (uint64_t(table->attribute_count) + (views >= 2 ? table->varying_count : 0)) + 8, 8);
    if (per_draw & GFX_STAGE_TABLE_PER_DRAW_VARYINGS)
        gfxp_require(requirements, 8u * uint64_t(table->varying_count) + 8, 8);
    // The table stores one view's buffers, but the draw's copy holds a set for each view, matching
    // the shifted indices in the replicated descriptors.
    if (table->buffer_count != 0)
        gfxp_require(requirements, 16u * uint64_t(table->buffer_count) * views + 32, 32);
    // Sized by the entries actually written, not by the reserved capacity, plus 16 bytes for each
    // slot with a size: 3 entries over 2 slots need 120 bytes.
    if (table->special_written != 0) {
        uint64_t slots = 0;
        for (uint32_t slot = 0; slot < GFX_STAGE_TABLE_SPECIAL_SLOTS; slot++)
            slots += table->special_sizes[slot] != 0;
        gfxp_require(requirements, 8u * uint64_t(table->special_written) + 16u * slots + 64, 32);
    }
}
