// Mappings of memory objects: the pointer into the owner's storage, its map
// record, the write-map ranges of buffers and the counts and references
// that keep the chain from the mapped object to the owner alive.

#include "cl/src/vexa_vcl_mem_map.h"

#include <string.h>

#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

#define VCLP_MAP_WRITES (CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION)

bool vclp_has_write_maps(const vcl_mem_object *owner)
{
    return owner->kind == VCL_MEM_KIND_BUFFER || owner->kind == VCL_MEM_KIND_IMAGE1D_BUFFER;
}

void vclp_count(vcl_mem_object *object, int32_t delta)
{
    pthread_mutex_lock(&object->map_mutex);
    object->map_count += delta;
    pthread_mutex_unlock(&object->map_mutex);
}

// The objects between `object` and its owner lose the count and reference
// of one mapping.
void vclp_unwind(vcl_mem_object *object, vcl_mem_object *owner)
{
    while (object != owner) {
        vcl_mem_object *next = object->root;
        vclp_count(object, -1);
        vcl_object_release(object);
        object = next;
    }
}

} // namespace

uint32_t vcl_mem_object_check_write_map_overlap(vcl_mem_object *owner, uintptr_t start, uintptr_t end)
{
    cutils_ptrdict_iter iter;
    cutils_ptrdict_iter_init(&iter, &owner->write_maps);
    uintptr_t key;
    void *value;
    while (cutils_ptrdict_iter_next(&iter, &key, &value) == 0) {
        uintptr_t other_end = reinterpret_cast<uintptr_t>(value);
        if ((key >= start && key < end) || (start >= key && start < other_end))
            return VCL_STATUS_INVALID_OPERATION;
    }
    return VCL_STATUS_SUCCESS;
}

void *vcl_mem_object_map(vcl_mem_object *object, uint64_t map_flags, const vcl_map_request *request, uint64_t start,
                         uint64_t size, uint64_t row_pitch, uint64_t slice_pitch, uint32_t *status)
{
    vcl_mem_object *owner = object;
    while (owner->has_foreign_root()) {
        vcl_object_retain(owner);
        vclp_count(owner, 1);
        if (owner->root->kind == VCL_MEM_KIND_BUFFER)
            start += owner->root->u.buffer.offset;
        owner = owner->root;
    }
    const bool write = (map_flags & VCLP_MAP_WRITES) != 0;
    pthread_mutex_lock(&owner->map_mutex);
    uint32_t result = VCL_STATUS_SUCCESS;
    unsigned char *base = static_cast<unsigned char *>(owner->mapped_base);
    if (base == nullptr && owner->map_count > 0) {
        result = VCL_STATUS_MAP_FAILURE;
    } else if (base == nullptr) {
        vcl_mem_backing *storage = vcl_mem_object_get_storage(owner, nullptr);
        if (storage == nullptr)
            result = VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        else if ((base = static_cast<unsigned char *>(storage->cpu_pointer())) == nullptr)
            result = VCL_STATUS_MAP_FAILURE;
        owner->mapped_base = base;
    }
    unsigned char *pointer = base + start;
    const uintptr_t key = reinterpret_cast<uintptr_t>(pointer);
    bool write_range = false;
    if (result == VCL_STATUS_SUCCESS && write && vclp_has_write_maps(owner)) {
        pthread_mutex_lock(&owner->write_map_mutex);
        result = vcl_mem_object_check_write_map_overlap(owner, key, key + size);
        if (result == VCL_STATUS_SUCCESS) {
            result = cutils_ptrdict_insert(&owner->write_maps, key, pointer + size) == 0
                         ? VCL_STATUS_SUCCESS
                         : VCL_STATUS_OUT_OF_HOST_MEMORY;
            write_range = result == VCL_STATUS_SUCCESS;
        }
        pthread_mutex_unlock(&owner->write_map_mutex);
    }
    vcl_map_record *record = nullptr;
    if (result == VCL_STATUS_SUCCESS) {
        void *found = nullptr;
        if (cutils_ptrdict_get(&owner->maps, key, &found) == 0) {
            record = static_cast<vcl_map_record *>(found);
        } else {
            record = static_cast<vcl_map_record *>(
                cmem_heap_alloc(&vclp_state(owner->device_context)->memory.heap, sizeof(vcl_map_record)));
            if (record != nullptr) {
                memset(record, 0, sizeof *record);
                if (cutils_ptrdict_insert(&owner->maps, key, record) != 0) {
                    cmem_heap_free(record);
                    record = nullptr;
                }
            }
            if (record == nullptr)
                result = VCL_STATUS_OUT_OF_RESOURCES;
        }
        if (record == nullptr && write_range) {
            pthread_mutex_lock(&owner->write_map_mutex);
            (void)cutils_ptrdict_remove(&owner->write_maps, key, nullptr);
            pthread_mutex_unlock(&owner->write_map_mutex);
        }
    }
    if (result != VCL_STATUS_SUCCESS) {
        if (owner->map_count == 0)
            owner->mapped_base = nullptr;
        pthread_mutex_unlock(&owner->map_mutex);
        vclp_unwind(object, owner);
        *status = result;
        return nullptr;
    }
    vcl_object_retain(owner);
    owner->map_count++;
    record->offset = start;
    record->size = size;
    vcl_copy_desc &d = record->desc;
    d = {};
    d.src_row_pitch = row_pitch;
    d.src_slice_pitch = slice_pitch;
    if (request != nullptr) {
        d.dst_x = request->origin[0];
        d.dst_y = request->origin[1];
        d.dst_z = request->origin[2];
        d.row_length = request->region[0];
        d.rows = request->region[1];
        d.slices = request->region[2];
    } else {
        d.dst_x = start;
        d.row_length = size;
        d.rows = 1;
        d.slices = 1;
    }
    record->use_count++;
    record->write = static_cast<uint8_t>(record->write | (write ? 1 : 0));
    pthread_mutex_unlock(&owner->map_mutex);
    *status = VCL_STATUS_SUCCESS;
    return pointer;
}

uint32_t vcl_mem_object_unmap(vcl_mem_object *object, void *pointer, bool *write, uint64_t *offset, uint64_t *size,
                              vcl_copy_desc *desc)
{
    vcl_mem_object *owner = vcl_mem_object_storage_owner(object);
    const uintptr_t key = reinterpret_cast<uintptr_t>(pointer);
    pthread_mutex_lock(&owner->map_mutex);
    void *found = nullptr;
    // Looked up before any count moves: an unmap of a pointer not mapped
    // leaves every count and reference as it was.
    if (owner->mapped_base == nullptr || cutils_ptrdict_get(&owner->maps, key, &found) != 0) {
        pthread_mutex_unlock(&owner->map_mutex);
        return VCL_STATUS_INVALID_VALUE;
    }
    auto *record = static_cast<vcl_map_record *>(found);
    *write = record->write != 0;
    *offset = record->offset;
    *size = record->size;
    *desc = record->desc;
    if (--record->use_count == 0) {
        (void)cutils_ptrdict_remove(&owner->maps, key, nullptr);
        cmem_heap_free(record);
        if (vclp_has_write_maps(owner)) {
            pthread_mutex_lock(&owner->write_map_mutex);
            (void)cutils_ptrdict_remove(&owner->write_maps, key, nullptr);
            pthread_mutex_unlock(&owner->write_map_mutex);
        }
    }
    if (--owner->map_count == 0)
        owner->mapped_base = nullptr;
    pthread_mutex_unlock(&owner->map_mutex);
    vclp_unwind(object, owner);
    vcl_object_release(owner);
    return VCL_STATUS_SUCCESS;
}
