// Resource slots of an OpenCL kernel record: the numbering of the four
// lists, their slot tables, and the uniform elements that say where each
// basic value of a uniform lives in the buffers and which preloaded
// register ranges hold a copy of it.

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "programs/cl/vexa_cpom_cl_build.h"

namespace {

void *cpomp_alloc_zeroed(cpom_cl_build_state *state, uint64_t size)
{
    void *p = cmem_heap_alloc(&state->memory->heap, size);
    if (p != nullptr)
        memset(p, 0, size);
    return p;
}

void cpomp_free(void *p)
{
    if (p != nullptr)
        cmem_heap_free(p);
}

bool cpomp_accept_all(const cpom_cl_type *node)
{
    (void)node;
    return true;
}

// Numbers the allocated nodes of a list and allocates its table.
uint32_t cpomp_number_list(cpom_cl_build_state *state, cpom_cl_build_list *list, uint32_t kind,
                           cpom_cl_slot_table *table)
{
    uint32_t next = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        cpom_cl_type *node = list->entries[i].node;
        if (node->allocated == 0)
            continue;
        node->first_slot = static_cast<int32_t>(next);
        next += node->slot_count;
    }
    table->count = next;
    table->slots = nullptr;
    if (next == 0)
        return 0;
    table->slots = static_cast<cpom_cl_slot *>(cpomp_alloc_zeroed(state, sizeof(cpom_cl_slot) * uint64_t(next)));
    if (table->slots == nullptr)
        return 2;
    for (uint32_t s = 0; s < next; s++)
        table->slots[s].kind = kind;
    return 0;
}

// The elements walk: pass 0 counts ranges, pass 1 writes elements and
// ranges.
struct cpomp_element_walk {
    uint32_t pass;
    const cpom_cl_list_entry *entry;
    uint32_t buffer;
    uint8_t upload;
    cpom_cl_uniform_element *elements;
    uint32_t element_count;
    cpom_cl_register_range *ranges;
    uint32_t range_count;
};

bool cpomp_is_leaf(uint8_t kind)
{
    return kind != CPOM_CL_STRUCT && kind != CPOM_CL_ARRAY && kind != CPOM_CL_OPAQUE;
}

// Collects the entry's ranges overlapping [address, address + size) of the
// buffer, clipped to it and sorted by uniform offset; the index of the
// first and their number.
uint32_t cpomp_collect_ranges(cpomp_element_walk *w, uint64_t address, uint64_t size, uint32_t *first)
{
    *first = w->range_count;
    uint32_t found = 0;
    const uint64_t end = address + size;
    for (uint32_t r = 0; r < w->entry->range_count; r++) {
        const cpom_cl_register_range &in = w->entry->ranges[r];
        const uint64_t start = (uint64_t(w->buffer) << 16) + in.uniform_offset;
        const uint64_t stop = start + in.size;
        if (stop <= address || start >= end)
            continue;
        if (w->pass == 1) {
            cpom_cl_register_range out = in;
            if (start < address) {
                const uint32_t skip = static_cast<uint32_t>(address - start);
                out.register_offset += skip;
                out.uniform_offset += skip;
                out.symbol_offset += skip;
            }
            const uint64_t from = std::max(start, address);
            out.size = static_cast<uint32_t>(std::min(stop, end) - from);
            w->ranges[w->range_count + found] = out;
        }
        found++;
    }
    if (w->pass == 1) {
        std::sort(w->ranges + *first, w->ranges + *first + found,
                  [](const cpom_cl_register_range &a, const cpom_cl_register_range &b) {
                      return a.uniform_offset < b.uniform_offset;
                  });
    }
    w->range_count += found;
    return found;
}

// The bytes a leaf's value takes: its components, not its stride, so that
// the padding of a three-component vector is no part of its ranges.
uint32_t cpomp_leaf_size(const cpom_cl_type *node)
{
    if (node->kind == CPOM_CL_POINTER || node->kind >= CPOM_CL_SCALAR_QU)
        return node->byte_size;
    return uint32_t(node->basic.vector_size) << node->basic.scalar_size;
}

void cpomp_write_element(cpomp_element_walk *w, uint32_t slot, const cpom_cl_type *node, uint64_t address,
                         int32_t remaining, uint32_t first_range, uint32_t range_count)
{
    if (w->pass != 1 || slot >= w->element_count)
        return;
    cpom_cl_uniform_element &e = w->elements[slot];
    e.remaining = remaining;
    e.byte_size = cpomp_leaf_size(node);
    e.buffer_index = w->buffer;
    e.byte_offset = static_cast<uint32_t>(address & 0xFFFFu);
    e.node = node;
    e.range_count = range_count;
    e.ranges = range_count != 0 ? w->ranges + first_range : nullptr;
    e.upload = w->upload;
}

void cpomp_walk_elements(cpomp_element_walk *w, const cpom_cl_type *node, uint64_t address, uint32_t slot)
{
    if (cpomp_is_leaf(node->kind)) {
        uint32_t first = 0;
        uint32_t count = cpomp_collect_ranges(w, address, cpomp_leaf_size(node), &first);
        cpomp_write_element(w, slot, node, address, 0, first, count);
        return;
    }
    if (node->kind == CPOM_CL_STRUCT) {
        for (uint32_t m = 0; m < node->structure.member_count; m++) {
            const cpom_cl_type *member = node->structure.members[m];
            cpomp_walk_elements(w, member, address + static_cast<uint32_t>(member->address), slot);
            slot += member->slot_count;
        }
        return;
    }
    if (node->kind != CPOM_CL_ARRAY)
        return; // opaque members hold no value
    const cpom_cl_type *element = node->array.element;
    if (cpomp_is_leaf(element->kind)) {
        // The ranges of the whole array serve each of its elements.
        uint32_t first = 0;
        uint32_t count = cpomp_collect_ranges(w, address, uint64_t(node->array.size) * node->array.stride, &first);
        for (uint32_t i = 0; i < node->array.size; i++)
            cpomp_write_element(w, slot + i * element->slot_count, element, address + uint64_t(i) * node->array.stride,
                                static_cast<int32_t>(node->array.size - i), first, count);
        return;
    }
    for (uint32_t i = 0; i < node->array.size; i++)
        cpomp_walk_elements(w, element, address + uint64_t(i) * node->array.stride, slot + i * element->slot_count);
}

// Every leaf slot of a uniform points at its element.
void cpomp_link_elements(cpom_cl_slots *slots, const cpom_cl_type *node, uint32_t slot)
{
    if (cpomp_is_leaf(node->kind)) {
        if (slot < slots->uniforms.count && slot < slots->element_count)
            slots->uniforms.slots[slot].pointer = &slots->elements[slot];
        return;
    }
    if (node->kind == CPOM_CL_STRUCT) {
        for (uint32_t m = 0; m < node->structure.member_count; m++) {
            cpomp_link_elements(slots, node->structure.members[m], slot);
            slot += node->structure.members[m]->slot_count;
        }
    } else if (node->kind == CPOM_CL_ARRAY) {
        for (uint32_t i = 0; i < node->array.size; i++)
            cpomp_link_elements(slots, node->array.element, slot + i * node->array.element->slot_count);
    }
}

// Sampler-like records (samplers, sampled images), one per counted node,
// each in its node's first slot.
uint32_t cpomp_fill_samplers(cpom_cl_build_state *state, const cpom_cl_build_list *list, cpom_cl_node_filter filter,
                             cpom_cl_slot_table *table, cpom_cl_sampler_record **records)
{
    if (table->count == 0)
        return 0;
    *records = static_cast<cpom_cl_sampler_record *>(
        cpomp_alloc_zeroed(state, sizeof(cpom_cl_sampler_record) * uint64_t(table->count)));
    if (*records == nullptr)
        return 2;
    uint32_t n = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        const cpom_cl_type *node = list->entries[i].node;
        if (node->allocated == 0 || !filter(node) || node->first_slot < 0)
            continue;
        cpom_cl_sampler_record &r = (*records)[n++];
        r.address = node->address;
        r.opaque_code = node->opaque_code;
        table->slots[node->first_slot].pointer = &r;
    }
    return 0;
}

bool cpomp_sampled(const cpom_cl_type *node)
{
    return cpom_cl_is_sampled_image_code(node->opaque_code);
}

bool cpomp_storage(const cpom_cl_type *node)
{
    return cpom_cl_is_storage_image_code(node->opaque_code);
}

} // namespace

bool cpom_cl_is_sampled_image_code(uint32_t code)
{
    code &= 0x7Fu;
    return (code >= 15 && code <= 20) || code == 69 || code == 72;
}

bool cpom_cl_is_storage_image_code(uint32_t code)
{
    code &= 0x7Fu;
    return (code >= 21 && code <= 26) || (code >= 63 && code <= 68) || code == 70 || code == 71 || code == 73 ||
           code == 74;
}

uint32_t cpom_cl_slot_count_allocated(const cpom_cl_build_list *list, cpom_cl_node_filter filter)
{
    uint32_t total = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        const cpom_cl_type *node = list->entries[i].node;
        if (node->allocated != 0 && filter(node))
            total += node->slot_count;
    }
    return total;
}

uint32_t cpom_cl_slots_allocate(cctx_device_context *ctx, cpom_cl_build_state *state, cpom_cl_slots *slots)
{
    (void)ctx;
    cpom_cl_slot_table *tables[4] = {&slots->uniforms, &slots->samplers, &slots->sampled_images,
                                     &slots->storage_images};
    const uint32_t kinds[4] = {CPOM_CL_SLOT_UNIFORM, CPOM_CL_SLOT_SAMPLER, CPOM_CL_SLOT_SAMPLER,
                               CPOM_CL_SLOT_STORAGE_IMAGE};
    for (uint32_t l = 0; l < 4; l++) {
        uint32_t status = cpomp_number_list(state, &state->lists[l], kinds[l], tables[l]);
        if (status != 0)
            return status;
    }
    return 0;
}

uint32_t cpom_cl_uniform_elements_build(cctx_device_context *ctx, cpom_cl_build_state *state, cpom_cl_slots *slots,
                                        uint32_t *element_count, cpom_cl_register_range **ranges, uint32_t *range_count)
{
    (void)ctx;
    const cpom_cl_build_list *list = &state->lists[CPOM_CL_LIST_UNIFORMS];
    *element_count = cpom_cl_slot_count_allocated(list, cpomp_accept_all);
    *ranges = nullptr;
    *range_count = 0;
    slots->elements = nullptr;
    if (*element_count == 0)
        return 0;
    slots->elements = static_cast<cpom_cl_uniform_element *>(
        cpomp_alloc_zeroed(state, sizeof(cpom_cl_uniform_element) * uint64_t(*element_count)));
    if (slots->elements == nullptr)
        return 2;
    cpomp_element_walk w = {};
    w.elements = slots->elements;
    w.element_count = *element_count;
    for (w.pass = 0; w.pass < 2; w.pass++) {
        if (w.pass == 1) {
            const uint32_t counted = w.range_count;
            w.range_count = 0;
            if (counted != 0) {
                w.ranges = static_cast<cpom_cl_register_range *>(
                    cpomp_alloc_zeroed(state, sizeof(cpom_cl_register_range) * uint64_t(counted)));
                if (w.ranges == nullptr) {
                    cpomp_free(slots->elements);
                    slots->elements = nullptr;
                    return 2;
                }
            }
        }
        for (uint32_t i = 0; i < list->count; i++) {
            const cpom_cl_list_entry &entry = list->entries[i];
            if (entry.node->allocated == 0 || entry.node->first_slot < 0)
                continue;
            w.entry = &entry;
            w.buffer = static_cast<uint32_t>(entry.node->address) >> 16;
            w.upload = entry.node->upload;
            cpomp_walk_elements(&w, entry.node, static_cast<uint32_t>(entry.node->address),
                                static_cast<uint32_t>(entry.node->first_slot));
        }
    }
    *ranges = w.ranges;
    *range_count = w.range_count;
    return 0;
}

uint32_t cpom_cl_slots_fill(cctx_device_context *ctx, cpom_cl_build_state *state, cpom_cl_slots *slots)
{
    uint32_t status =
        cpom_cl_uniform_elements_build(ctx, state, slots, &slots->element_count, &slots->ranges, &slots->range_count);
    if (status != 0)
        return status;
    const cpom_cl_build_list *uniforms = &state->lists[CPOM_CL_LIST_UNIFORMS];
    for (uint32_t i = 0; i < uniforms->count; i++) {
        const cpom_cl_type *node = uniforms->entries[i].node;
        if (node->allocated != 0 && node->first_slot >= 0)
            cpomp_link_elements(slots, node, static_cast<uint32_t>(node->first_slot));
    }
    status = cpomp_fill_samplers(state, &state->lists[CPOM_CL_LIST_SAMPLERS], cpomp_accept_all, &slots->samplers,
                                 &slots->sampler_records);
    if (status == 0)
        status = cpomp_fill_samplers(state, &state->lists[CPOM_CL_LIST_SAMPLED_IMAGES], cpomp_sampled,
                                     &slots->sampled_images, &slots->sampled_image_records);
    if (status != 0 || slots->storage_images.count == 0)
        return status;
    slots->storage_image_addresses =
        static_cast<int32_t *>(cpomp_alloc_zeroed(state, sizeof(int32_t) * uint64_t(slots->storage_images.count)));
    if (slots->storage_image_addresses == nullptr)
        return 2;
    const cpom_cl_build_list *images = &state->lists[CPOM_CL_LIST_STORAGE_IMAGES];
    uint32_t n = 0;
    for (uint32_t i = 0; i < images->count; i++) {
        const cpom_cl_type *node = images->entries[i].node;
        if (node->allocated == 0 || !cpomp_storage(node) || node->first_slot < 0)
            continue;
        slots->storage_image_addresses[n] = node->address;
        slots->storage_images.slots[node->first_slot].pointer = &slots->storage_image_addresses[n];
        n++;
    }
    return 0;
}

void cpom_cl_slots_release(cpom_cl_slots *slots)
{
    cpomp_free(slots->uniforms.slots);
    cpomp_free(slots->samplers.slots);
    cpomp_free(slots->sampled_images.slots);
    cpomp_free(slots->storage_images.slots);
    cpomp_free(slots->elements);
    cpomp_free(slots->ranges);
    cpomp_free(slots->sampler_records);
    cpomp_free(slots->sampled_image_records);
    cpomp_free(slots->storage_image_addresses);
    memset(slots, 0, sizeof(*slots));
}
