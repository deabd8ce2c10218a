// Memory-object storage: records, the context's storage allocator, storage
// made on first use, initial contents and the region copies.

#include "cl/src/vexa_vcl_mem_storage.h"

#include <string.h>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_svm.h"

namespace {

// Contents live in a backing, which a storage record owns together with the size, the flags and
// the table of outstanding maps. A creation path or the first vcl_mem_object_get_storage reaches
// vcl_context_alloc_storage, which makes the record and its backing as one step that succeeds or
// leaves no record. Lookups first go from a sub-buffer to its root and then work under that
// object's storage mutex, so parent and sub-buffers see one storage. Image backings are only
// looked up here, and region copies choose their method by backing kind.
constexpr uint64_t vclp_storage_alignment = 128;
// Allocation bits of fine-grain memory.
constexpr uint64_t vclp_fine_grain_svm = CL_DEVICE_SVM_FINE_GRAIN_BUFFER;

// Rounds down: 128 has 56 leading zeros and gives 7, while 100 has 57 and gives 6. Zero is
// answered apart because __builtin_clzll is undefined for it.
uint32_t vclp_log2(uint64_t value)
{
    return value == 0 ? 0 : 63 - static_cast<uint32_t>(__builtin_clzll(value));
}

// The SVM path of the storage allocator.
void *vclp_alloc_svm(vcl_context *context, uint64_t flags, uint64_t size, uint64_t alignment)
{
    bool fine_grain_supported = false;
    for (uint64_t i = 0; i < context->device_count; i++) {
        // The size must fit every device of the context, so the smallest limit decides.
        if (size > context->devices[i]->max_alloc_size_ref())
            return nullptr;
        fine_grain_supported |= (vcl_device_get_svm_capabilities() & vclp_fine_grain_svm) != 0;
    }
    if ((flags & CL_MEM_SVM_FINE_GRAIN_BUFFER) != 0 && !fine_grain_supported)
        return nullptr;
    cctx_device_context *ctx = context->device_context;
    vcl_mem_alloc_record *record = vcl_mem_alloc_record_create(ctx, size, flags);
    if (record == nullptr)
        return nullptr;
    if (vcl_gpu_heap_set_alloc(ctx, &record->backing, vcl_mem_flags_to_cmem_flags(flags), size, vclp_log2(alignment),
                               context->heaps) != VCL_STATUS_SUCCESS) {
        vcl_mem_alloc_record_destroy(record);
        return nullptr;
    }
    void *pointer = record->backing->cpu_pointer();
    // The caller receives only the CPU pointer, so this registration is what ties the pointer to
    // its record.
    if (vcl_svm_register(&context->svm, pointer, size, record) != VCL_STATUS_SUCCESS) {
        // An allocation nobody could find again could never be freed.
        vcl_mem_alloc_record_destroy(record);
        return nullptr;
    }
    return pointer;
}

// The storage of a buffer or pipe into its record, under its storage mutex.
vcl_mem_backing *vclp_make_linear_storage(vcl_mem_object *object)
{
    vcl_context *context = object->context;
    // The returned CPU pointer is ignored because it is also NULL for protected storage; the
    // record tells success. The call first sets object->record to NULL, so the object must not
    // have a record yet or that one would be lost.
    vcl_context_alloc_storage(context, vcl_mem_object_flags(object), vcl_context_storage_size(context, object->size),
                              vclp_storage_alignment, &object->record, nullptr);
    return object->record != nullptr ? object->record->backing : nullptr;
}

// The object whose storage serves `object`: a buffer's root, else itself.
vcl_mem_object *vclp_storage_owner(vcl_mem_object *object)
{
    // Images and pipes answer for themselves even when they have a root, since only buffers reach
    // their bytes through the root's record.
    return object->kind == VCL_MEM_KIND_BUFFER && object->root != nullptr ? object->root : object;
}

} // namespace

vcl_mem_alloc_record *vcl_mem_alloc_record_create(cctx_device_context *ctx, uint64_t size, uint64_t flags)
{
    // No constructor runs on the slab block, so each field has to be set here before the record is
    // used.
    auto *record = static_cast<vcl_mem_alloc_record *>(cmem_slab_alloc(&vclp_state(ctx)->alloc_record_pool));
    if (record == nullptr)
        return nullptr;
    record->size = size;
    record->backing = nullptr;
    record->flags = flags;
    cutils_ptrdict_init(&record->maps, ctx, vcl_heap_dict_alloc, vcl_heap_dict_free);
    if (pthread_mutex_init(&record->mutex, nullptr) != 0) {
        cmem_slab_free(record);
        return nullptr;
    }
    return record;
}

void vcl_mem_alloc_record_destroy(vcl_mem_alloc_record *record)
{
    if (record == nullptr)
        return;
    // The record must be out of reach of other threads by now: destroying a mutex that is still
    // held or waited for is undefined.
    pthread_mutex_destroy(&record->mutex);
    cutils_ptrdict_term(&record->maps);
    vcl_mem_backing_release(record->backing);
    cmem_slab_free(record);
}

uint32_t vcl_mem_alloc_record_add_map(vcl_mem_alloc_record *record, void *pointer, uint64_t size)
{
    pthread_mutex_lock(&record->mutex);
    // The size itself is stored as the dictionary's pointer value, with no block behind it: 4096
    // bytes mapped at p become the value 4096 under the key p.
    uint32_t status =
        cutils_ptrdict_insert(&record->maps, reinterpret_cast<uintptr_t>(pointer), reinterpret_cast<void *>(size));
    pthread_mutex_unlock(&record->mutex);
    return status == VCL_STATUS_SUCCESS ? VCL_STATUS_SUCCESS : VCL_STATUS_OUT_OF_HOST_MEMORY;
}

uint32_t vcl_mem_alloc_record_take_map(vcl_mem_alloc_record *record, void *pointer, uint64_t *size)
{
    void *value = nullptr;
    pthread_mutex_lock(&record->mutex);
    // Lookup and removal are one step under the mutex, so two threads unmapping the same pointer
    // cannot both obtain its size. The key is the exact start address; a pointer into the middle
    // of a mapping is not found, and *size is then left untouched.
    uint32_t status = cutils_ptrdict_remove(&record->maps, reinterpret_cast<uintptr_t>(pointer), &value);
    pthread_mutex_unlock(&record->mutex);
    if (status != VCL_STATUS_SUCCESS)
        return VCL_STATUS_INVALID_VALUE;
    *size = reinterpret_cast<uint64_t>(value);
    return VCL_STATUS_SUCCESS;
}

void *vcl_context_alloc_storage(vcl_context *context, uint64_t flags, uint64_t size, uint64_t alignment,
                                vcl_mem_alloc_record **record, const cmem_gpu_mem *range)
{
    if (record == nullptr)
        return vclp_alloc_svm(context, flags, size, alignment);
    cctx_device_context *ctx = context->device_context;
    *record = nullptr;
    vcl_mem_alloc_record *made = vcl_mem_alloc_record_create(ctx, size, flags);
    if (made == nullptr)
        return nullptr;
    uint32_t status;
    // A given range already has its memory, so the alignment and the context's heaps matter only
    // to the other branch.
    if (range != nullptr)
        status = vcl_gpu_range_backing_create(ctx, &made->backing, range, (flags & VCL_MEM_PROTECTED) != 0);
    else
        status = vcl_gpu_heap_set_alloc(ctx, &made->backing, vcl_mem_flags_to_cmem_flags(flags), size,
                                        vclp_log2(alignment), context->heaps);
    if (status != VCL_STATUS_SUCCESS) {
        vcl_mem_alloc_record_destroy(made);
        return nullptr;
    }
    *record = made;
    // May be NULL although the allocation succeeded, so callers with a record must test *record
    // instead.
    return made->backing->cpu_pointer();
}

uint64_t vcl_context_storage_size(const vcl_context *context, uint64_t size)
{
    // With a granule of 4096, 5000 becomes 8192 and 0 stays 0. A size of 2^64 - 1 wraps to 4094 in
    // the sum and rounds to 0, which the comparison below catches. A granule of 0 counts as 1,
    // which also avoids dividing by zero.
    uint64_t granule = context->allocation_granule != 0 ? context->allocation_granule : 1;
    uint64_t rounded = (size + granule - 1) / granule * granule;
    // A size within a granule of 2^64 cannot be rounded: it stays as asked,
    // and no heap can hold it either.
    return rounded < size ? size : rounded;
}

vcl_mem_backing *vcl_mem_object_get_storage(vcl_mem_object *object, vcl_device *device)
{
    vcl_mem_object *owner = vclp_storage_owner(object);
    // Held across both the lookup and the making, so threads racing for the first use end up with
    // one record. After a failed allocation the record stays NULL and the next call tries again.
    pthread_mutex_lock(&owner->storage_mutex);
    vcl_mem_backing *answer = nullptr;
    // The device is only tested for NULL. Without a host backing, a call with no device falls
    // through to the ordinary storage.
    if (device == nullptr && owner->host_backing != nullptr)
        answer = owner->host_backing;
    else if (owner->is_image())
        answer = owner->image_backing;
    else if (owner->record != nullptr)
        answer = owner->record->backing;
    // Images get their storage from their creation path.
    if (answer == nullptr && !owner->is_image())
        answer = vclp_make_linear_storage(owner);
    pthread_mutex_unlock(&owner->storage_mutex);
    return answer;
}

// Does not consider the host backing, and gives NULL for a buffer whose storage has not been made
// yet.
vcl_mem_backing *vcl_mem_object_peek_storage(vcl_mem_object *object)
{
    vcl_mem_object *owner = vclp_storage_owner(object);
    pthread_mutex_lock(&owner->storage_mutex);
    vcl_mem_backing *answer = nullptr;
    if (owner->is_image())
        answer = owner->image_backing;
    else if (owner->record != nullptr)
        answer = owner->record->backing;
    pthread_mutex_unlock(&owner->storage_mutex);
    return answer;
}

uint32_t vcl_mem_object_init_contents(vcl_mem_object *object, const void *host_ptr, uint64_t size)
{
    vcl_context *context = object->context;
    vcl_mem_backing *storage =
        vcl_mem_object_get_storage(object, context->device_count != 0 ? context->devices[0] : nullptr);
    if (storage == nullptr)
        return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    // Tested only after the storage exists, so an allocation failure is reported even when there
    // is nothing to copy.
    if (host_ptr == nullptr)
        return VCL_STATUS_SUCCESS;
    // The storage is rounded up beyond the object's size: only what was
    // asked for is read from the application.
    uint64_t bytes = size < storage->content_size() ? size : storage->content_size();
    // Storage without a CPU mapping cannot take initial contents this way and fails here.
    void *cpu = storage->cpu_pointer();
    if (cpu == nullptr)
        return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    memcpy(cpu, host_ptr, bytes);
    // Has to follow the memcpy, since it covers the bytes just written.
    storage->sync_to_gpu(0, bytes);
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_mem_object_init_use_host_ptr(vcl_mem_object *object)
{
    if (object->is_image())
        return VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED; // images build their storage with the images
    uint32_t status = vcl_host_backing_create(object->device_context, &object->host_backing, object->host_ptr);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    // vclp_make_linear_storage does not lock by itself and expects this mutex to be held.
    pthread_mutex_lock(&object->storage_mutex);
    vcl_mem_backing *storage = vclp_make_linear_storage(object);
    pthread_mutex_unlock(&object->storage_mutex);
    void *cpu = storage != nullptr ? storage->cpu_pointer() : nullptr;
    if (cpu == nullptr)
        return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    // Reads object->size bytes, so the application's memory must be at least that long. The
    // storage was requested with that size rounded up, never down.
    memcpy(cpu, object->host_ptr, object->size);
    storage->sync_to_gpu(0, object->size);
    return VCL_STATUS_SUCCESS;
}

void vcl_copy_3d(void *dst, const void *src, const vcl_copy_desc *d)
{
    auto *to = static_cast<unsigned char *>(dst);
    auto *from = static_cast<const unsigned char *>(src);
    for (uint64_t z = 0; z < d->slices; z++) {
        for (uint64_t y = 0; y < d->rows; y++) {
            // The x offsets are bytes. With src_x 16, src_y 2, src_z 1, a row pitch of 256 and a
            // slice pitch of 4096, the first row starts at 16 + 512 + 4096 = 4624 and the next at
            // 4880. Source and destination rows must not overlap, as memcpy does not allow it.
            uint64_t s = d->src_x + (d->src_y + y) * d->src_row_pitch + (d->src_z + z) * d->src_slice_pitch;
            uint64_t t = d->dst_x + (d->dst_y + y) * d->dst_row_pitch + (d->dst_z + z) * d->dst_slice_pitch;
            memcpy(to + t, from + s, d->row_length);
        }
    }
}

uint32_t vcl_mem_copy_region(cctx_device_context *ctx, vcl_mem_object *src_object, void *src,
                             vcl_mem_object *dst_object, void *dst, const vcl_copy_desc *desc)
{
    (void)ctx;
    // An object whose storage is not made yet gives NULL and is treated as plain memory, so its
    // pointer argument must then be usable.
    vcl_mem_backing *from = src_object != nullptr ? vcl_mem_object_peek_storage(src_object) : nullptr;
    vcl_mem_backing *to = dst_object != nullptr ? vcl_mem_object_peek_storage(dst_object) : nullptr;
    bool src_image = from != nullptr && from->kind == VCL_BACKING_IMAGE;
    bool dst_image = to != nullptr && to->kind == VCL_BACKING_IMAGE;
    uint32_t result;
    if (!src_image && !dst_image) {
        vcl_copy_3d(dst, src, desc);
        return VCL_STATUS_SUCCESS;
    }
    // An image side is reached through its backing and its pointer argument is ignored; a linear
    // side uses the pointer alone.
    if (src_image && dst_image)
        result = from->copy_image_region(to, desc);
    else if (src_image)
        result = from->read_image_region(dst, desc);
    else
        result = to->write_image_region(src, desc);
    // The image operations number their results differently from the status codes: their 1 becomes
    // status 2, and a 2 from them would fall to the default and become 3.
    switch (result) {
    case 0:
        return VCL_STATUS_SUCCESS;
    case 1:
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    case VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED:
        return result;
    default:
        // Out of bounds, an unsupported conversion or a failed mapping: the
        // region was not copied.
        return VCL_STATUS_UNREPRESENTABLE;
    }
}
