#include "cl/src/vexa_vcl_payload_table.h"

#include <string.h>

#include "cl/src/vexa_vcl_status.h"

namespace {

constexpr uint32_t vclp_next_offset = 112; // before the payload bytes

// The entry of a value held by `node`, whose storage starts at uniform
// slot `slot`. Binaries may come from the application, so every place is
// checked against the buffer and push words it claims.
uint32_t vclp_value_entry(cmem_heap *heap, const cpom_cl_kernel *kernel, const vcl_payload_layout *layout,
                          const cpom_cl_type *node, int32_t slot, vcl_payload_interface_entry *e)
{
    if (node == nullptr || slot < 0)
        return VCL_STATUS_SUCCESS;
    const uint32_t s = static_cast<uint32_t>(slot);
    const uint64_t size = node->byte_size;
    e->present = 1;
    e->entry_class = VCL_PAYLOAD_CLASS_VALUE;
    e->offsets[1] = node->byte_size;
    if (node->upload != 0) {
        const uint32_t buffer = cpom_cl_slot_buffer_index(kernel, s);
        const uint64_t offset = cpom_cl_slot_byte_offset(kernel, s);
        if (buffer >= kernel->constant_buffer_count || offset + size > kernel->constant_buffer_sizes[buffer])
            return VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
        uint64_t start = layout->ubo_data_offset;
        for (uint32_t j = 0; j < buffer; j++)
            start += kernel->constant_buffer_sizes[j];
        e->offsets[0] = static_cast<uint32_t>(start + offset);
    }
    const uint32_t count = cpom_cl_slot_range_count(kernel, s);
    const cpom_cl_register_range *ranges = cpom_cl_slot_ranges(kernel, s);
    if (count == 0 || ranges == nullptr)
        return VCL_STATUS_SUCCESS;
    e->scatter = static_cast<vcl_payload_scatter *>(cmem_heap_alloc(heap, sizeof(vcl_payload_scatter) * count));
    if (e->scatter == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    const uint64_t push_bytes = uint64_t(layout->push_words) * 8;
    for (uint32_t i = 0; i < count; i++) {
        const cpom_cl_register_range &r = ranges[i];
        if (layout->push_offset == 0 || uint64_t(r.register_offset) + r.size > push_bytes ||
            uint64_t(r.symbol_offset) + r.size > size)
            return VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
        e->scatter[e->scatter_count++] = {layout->push_offset + r.register_offset, r.symbol_offset, r.size};
    }
    return VCL_STATUS_SUCCESS;
}

void vclp_argument_entry(const cpom_cl_kernel_arg &arg, const vcl_payload_layout *l, vcl_payload_interface_entry *e)
{
    if (arg.first_slot_value < 0)
        return;
    const uint32_t slot = static_cast<uint32_t>(arg.first_slot_value);
    if (arg.kind == CPOM_CL_ARG_SAMPLER) {
        if (l->sampler_offset == 0)
            return;
        e->entry_class = VCL_PAYLOAD_CLASS_SAMPLER;
        e->offsets[0] = l->sampler_offset + 32 * slot;
    } else if (arg.kind % 3 == 1) {
        if (l->texture_offset == 0)
            return;
        e->entry_class = VCL_PAYLOAD_CLASS_READ_IMAGE;
        e->offsets[0] = l->texture_offset + 32 * slot;
        e->offsets[1] = l->ro_props_offset != 0 && arg.flag != 0 ? l->ro_props_offset + 28 * slot : 0;
    } else if (arg.kind % 3 == 2) {
        if (l->image_offset == 0)
            return;
        e->entry_class = VCL_PAYLOAD_CLASS_WRITABLE_IMAGE;
        e->offsets[0] = l->image_offset + 32 * slot;
        e->offsets[1] = l->image_buffer_offset + 8 * slot;
        e->offsets[2] = l->w_props_offset != 0 ? l->w_props_offset + 28 * slot : 0;
    } else {
        if (l->image_offset == 0)
            return;
        e->entry_class = VCL_PAYLOAD_CLASS_WRITABLE_IMAGE;
        e->offsets[0] = l->image_offset + 32 * slot;
        e->offsets[1] = e->offsets[0] + 32;
        e->offsets[2] = l->image_buffer_offset + 8 * slot;
        e->offsets[3] = e->offsets[2] + 8;
        e->offsets[4] = l->w_props_offset != 0 ? l->w_props_offset + 28 * slot : 0;
    }
    e->present = 1;
}

void vclp_put(uint8_t *block, uint32_t offset, const void *bytes, uint32_t size)
{
    if (offset != 0 && bytes != nullptr)
        memcpy(block + offset, bytes, size);
}

} // namespace

const char *vcl_interface_symbol_name(uint32_t index)
{
    return index < VCL_INTERFACE_SYMBOL_COUNT ? clcc::bifl_interface_symbol_names[index] : nullptr;
}

uint8_t *vcl_payload_block_next(const uint8_t *block)
{
    uint64_t next;
    memcpy(&next, block - vclp_next_offset, sizeof(next));
    return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(next));
}

void vcl_payload_block_set_next(uint8_t *block, const uint8_t *next)
{
    const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(next));
    memcpy(block - vclp_next_offset, &address, sizeof(address));
}

uint32_t vcl_payload_interface_table_build(cmem_heap *heap, const cpom_cl_kernel *kernel,
                                           const vcl_payload_layout *layout, vcl_payload_interface_table **out)
{
    *out = nullptr;
    auto *t = static_cast<vcl_payload_interface_table *>(cmem_heap_alloc(heap, sizeof(vcl_payload_interface_table)));
    if (t == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    t->heap = heap;
    t->arg_count = kernel->arg_count;
    t->count = kernel->arg_count + VCL_INTERFACE_SYMBOL_COUNT;
    t->entries = static_cast<vcl_payload_interface_entry *>(
        cmem_heap_alloc(heap, sizeof(vcl_payload_interface_entry) * t->count));
    if (t->entries == nullptr) {
        cmem_heap_free(t);
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    memset(t->entries, 0, sizeof(vcl_payload_interface_entry) * t->count);
    uint32_t status = VCL_STATUS_SUCCESS;
    for (uint32_t i = 0; i < kernel->arg_count && status == VCL_STATUS_SUCCESS; i++) {
        const cpom_cl_kernel_arg &arg = kernel->args[i];
        if (arg.kind == CPOM_CL_ARG_UNIFORM)
            status = vclp_value_entry(heap, kernel, layout, arg.uniform,
                                      arg.uniform != nullptr ? arg.uniform->first_slot : -1, &t->entries[i]);
        else if (arg.kind < CPOM_CL_ARG_UNIFORM)
            vclp_argument_entry(arg, layout, &t->entries[i]);
    }
    for (uint32_t i = 0; i < VCL_INTERFACE_SYMBOL_COUNT && status == VCL_STATUS_SUCCESS; i++) {
        int32_t slot = -1;
        const cpom_cl_type *node = cpom_cl_find_symbol(&kernel->uniforms, clcc::bifl_interface_symbol_names[i], &slot);
        status = vclp_value_entry(heap, kernel, layout, node, slot, &t->entries[kernel->arg_count + i]);
    }
    if (status != VCL_STATUS_SUCCESS) {
        vcl_payload_interface_table_destroy(t);
        return status;
    }
    *out = t;
    return VCL_STATUS_SUCCESS;
}

void vcl_payload_interface_table_destroy(vcl_payload_interface_table *table)
{
    if (table == nullptr)
        return;
    for (uint32_t i = 0; i < table->count; i++)
        cmem_heap_free(table->entries[i].scatter);
    cmem_heap_free(table->entries);
    cmem_heap_free(table);
}

void vcl_payload_write_value(uint8_t *first, const vcl_payload_interface_entry *entry, const void *bytes)
{
    if (entry->present == 0 || entry->entry_class != VCL_PAYLOAD_CLASS_VALUE)
        return;
    for (uint8_t *block = first; block != nullptr; block = vcl_payload_block_next(block))
        vcl_payload_write_value_in_block(block, entry, bytes);
}

void vcl_payload_write_value_in_block(uint8_t *block, const vcl_payload_interface_entry *entry, const void *bytes)
{
    if (entry->present == 0 || entry->entry_class != VCL_PAYLOAD_CLASS_VALUE)
        return;
    const auto *source = static_cast<const uint8_t *>(bytes);
    vclp_put(block, entry->offsets[0], source, entry->offsets[1]);
    for (uint32_t i = 0; i < entry->scatter_count; i++) {
        const vcl_payload_scatter &s = entry->scatter[i];
        memcpy(block + s.payload_offset, source + s.source_offset, s.size);
    }
}

void vcl_payload_write_sampler(uint8_t *first, const vcl_payload_interface_entry *entry, const uint8_t *descriptor)
{
    if (entry->present != 0 && entry->entry_class == VCL_PAYLOAD_CLASS_SAMPLER)
        vclp_put(first, entry->offsets[0], descriptor, VCL_PAYLOAD_DESCRIPTOR_SIZE);
}

void vcl_payload_write_read_image(uint8_t *first, const vcl_payload_interface_entry *entry, const uint8_t *texture,
                                  const uint8_t *properties)
{
    if (entry->present == 0 || entry->entry_class != VCL_PAYLOAD_CLASS_READ_IMAGE)
        return;
    vclp_put(first, entry->offsets[0], texture, VCL_PAYLOAD_DESCRIPTOR_SIZE);
    vclp_put(first, entry->offsets[1], properties, VCL_PAYLOAD_PROPERTIES_SIZE);
}

void vcl_payload_write_writable_image(uint8_t *first, const vcl_payload_interface_entry *entry,
                                      const uint8_t *descriptor, uint64_t buffer_entry, const uint8_t *properties)
{
    if (entry->present == 0 || entry->entry_class != VCL_PAYLOAD_CLASS_WRITABLE_IMAGE)
        return;
    vclp_put(first, entry->offsets[0], descriptor, VCL_PAYLOAD_DESCRIPTOR_SIZE);
    vclp_put(first, entry->offsets[1], &buffer_entry, sizeof(buffer_entry));
    vclp_put(first, entry->offsets[2], properties, VCL_PAYLOAD_PROPERTIES_SIZE);
}

void vcl_payload_write_image_views(uint8_t *first, const vcl_payload_interface_entry *entry, const uint8_t *descriptor,
                                   uint64_t first_view, uint64_t second_view, const uint8_t *properties)
{
    const uint64_t buffer_entry = (first_view & ~uint64_t(0x3FF)) | (second_view & 0x3FF);
    vcl_payload_write_writable_image(first, entry, descriptor, buffer_entry, properties);
}

void vcl_payload_write_read_write_image(uint8_t *first, const vcl_payload_interface_entry *entry,
                                        const uint8_t *descriptors, const uint64_t *buffer_entries,
                                        const uint8_t *properties)
{
    if (entry->present == 0 || entry->entry_class != VCL_PAYLOAD_CLASS_WRITABLE_IMAGE)
        return;
    vclp_put(first, entry->offsets[0], descriptors, VCL_PAYLOAD_DESCRIPTOR_SIZE);
    vclp_put(first, entry->offsets[1], descriptors + VCL_PAYLOAD_DESCRIPTOR_SIZE, VCL_PAYLOAD_DESCRIPTOR_SIZE);
    vclp_put(first, entry->offsets[2], &buffer_entries[0], sizeof(uint64_t));
    vclp_put(first, entry->offsets[3], &buffer_entries[1], sizeof(uint64_t));
    vclp_put(first, entry->offsets[4], properties, VCL_PAYLOAD_PROPERTIES_SIZE);
}

void vcl_payload_write_tables(uint8_t *first, const vcl_payload_layout *layout,
                              const vcl_payload_interface_table *table, const cpom_cl_kernel *kernel)
{
    const uint64_t base = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(first));
    const uint32_t offsets[3] = {layout->ro_props_offset, layout->w_props_offset, layout->sampler_offset};
    const uint32_t symbols[3] = {VCL_SYMBOL_IMAGE_PROPERTIES_RO, VCL_SYMBOL_IMAGE_PROPERTIES_W,
                                 VCL_SYMBOL_SAMPLER_ARRAY};
    for (int i = 0; i < 3; i++) {
        const vcl_payload_interface_entry &e = table->entries[table->arg_count + symbols[i]];
        // Table addresses are 64-bit; a symbol of another size gets nothing
        // rather than a part of one.
        if (e.present == 0 || e.offsets[1] != sizeof(uint64_t))
            continue;
        const uint64_t address = offsets[i] != 0 ? base + offsets[i] : 0;
        vcl_payload_write_value(first, &e, &address);
    }
    if (layout->push_offset == 0)
        return;
    const uint64_t push_bytes = uint64_t(layout->push_words) * 8;
    for (uint8_t *block = first; block != nullptr; block = vcl_payload_block_next(block)) {
        for (uint32_t i = 0; i < kernel->register_preload_count; i++) {
            const cpom_cl_register_preload &p = kernel->register_preloads[i];
            const uint32_t size = p.byte_size < sizeof(p.value) ? p.byte_size : sizeof(p.value);
            if (uint64_t(p.register_offset) + size <= push_bytes)
                memcpy(block + layout->push_offset + p.register_offset, &p.value, size);
        }
    }
}
