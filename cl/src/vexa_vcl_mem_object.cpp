// Memory objects: creation, destruction, information and destructor
// callbacks.

#include "cl/src/vexa_vcl_mem_object.h"

#include "cl/src/vexa_vcl_array.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// Storage, write-map and map mutexes, in that order.
pthread_mutex_t *vclp_mutex(vcl_mem_object *object, uint32_t index)
{
    pthread_mutex_t *mutexes[] = {&object->storage_mutex, &object->write_map_mutex, &object->map_mutex};
    return mutexes[index];
}

constexpr uint32_t vclp_mutex_count = 3;

} // namespace

vcl_mem_object *vcl_mem_object_create(vcl_context *context, uint32_t kind, uint64_t size, uint64_t flags,
                                      void *host_ptr, uint32_t *status)
{
    cctx_device_context *ctx = context->device_context;
    void *block = cmem_slab_alloc(&vclp_state(ctx)->mem_object_pool);
    if (block == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    auto *object = new (block) vcl_mem_object();
    vcl_object_retain(context);
    object->context = context;
    object->flags = flags;
    object->host_ptr = host_ptr;
    object->device_context = ctx;
    object->kind = kind;
    object->size = size;
    cutils_ptrdict_init(&object->maps, ctx, vcl_heap_dict_alloc, vcl_heap_dict_free);
    cutils_ptrdict_init(&object->write_maps, ctx, vcl_heap_dict_alloc, vcl_heap_dict_free);
    for (uint32_t i = 0; i < vclp_mutex_count; i++) {
        if (pthread_mutex_init(vclp_mutex(object, i), nullptr) != 0) {
            vcl_object_release(object);
            *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
            return nullptr;
        }
        object->mutexes_made++;
    }
    *status = VCL_STATUS_SUCCESS;
    return object;
}

vcl_mem_object *vcl_mem_object_create_internal(vcl_context *context, uint64_t size, uint32_t *status)
{
    vcl_mem_object *object =
        vcl_mem_object_create(context, VCL_MEM_KIND_BUFFER, size, CL_MEM_READ_WRITE, nullptr, status);
    if (object == nullptr)
        return nullptr;
    object->flags |= VCL_MEM_INTERNAL;
    vcl_object_release(context);
    return object;
}

vcl_mem_object::~vcl_mem_object()
{
    // Last registered first, while the storage is still there.
    for (uint64_t i = callback_count; i-- > 0;) {
        vcl_mem_destructor_callback *record = callbacks[i];
        record->callback(handle(), record->user_data);
        cmem_heap_free(record);
    }
    callback_count = 0;
    for (uint32_t i = mutexes_made; i-- > 0;)
        pthread_mutex_destroy(vclp_mutex(this, i));

    bool shares_record = kind == VCL_MEM_KIND_BUFFER && ((flags & VCL_MEM_USES_SVM_POINTER) != 0 || has_foreign_root());
    if (!shares_record)
        vcl_mem_alloc_record_destroy(record);
    record = nullptr;
    if (kind != VCL_MEM_KIND_PIPE) {
        vcl_mem_backing_release(host_backing);
        vcl_mem_backing_release(image_backing);
    }
    host_backing = image_backing = nullptr;

    cutils_ptrdict_iter iter;
    cutils_ptrdict_iter_init(&iter, &maps);
    void *map_record;
    while (cutils_ptrdict_iter_next(&iter, nullptr, &map_record) == 0)
        cmem_heap_free(map_record);
    cutils_ptrdict_term(&maps);
    cutils_ptrdict_term(&write_maps);

    // The context goes in on_last_release, after the object is back in its
    // pool: it may hold the last reference on the device context of that
    // pool.
    if (root != nullptr)
        vcl_object_release(root);
    root = nullptr;
    cmem_heap_free(external_handles);
    external_handles = nullptr;
    vcl_array_free(callbacks);
    callbacks = nullptr;
    poison();
}

void vcl_mem_object::on_last_release()
{
    vcl_context *owner = (flags & VCL_MEM_INTERNAL) == 0 ? context : nullptr;
    this->~vcl_mem_object();
    cmem_slab_free(this);
    if (owner != nullptr)
        vcl_object_release(owner);
}

uint32_t vcl_mem_object_get_info(vcl_mem_object *object, uint32_t index, size_t size, void *value, size_t *size_ret)
{
    union {
        cl_uint u32;
        cl_ulong u64;
        void *pointer;
        cl_context context;
        cl_mem mem;
    } reply;
    size_t data_size = sizeof reply.u64;
    switch (index) {
    case 0: // CL_MEM_TYPE
        reply.u32 = object->kind + CL_MEM_OBJECT_BUFFER;
        data_size = sizeof reply.u32;
        break;
    case 1: // CL_MEM_FLAGS
        reply.u64 = vcl_mem_object_flags(object) & VCL_MEM_FLAGS_ACCEPTED;
        break;
    case 2: // CL_MEM_SIZE
        reply.u64 = object->kind == VCL_MEM_KIND_PIPE
                        ? static_cast<uint64_t>(object->u.pipe.packet_size) * object->u.pipe.max_packets
                        : object->size;
        break;
    case 3: { // CL_MEM_HOST_PTR
        reply.pointer = nullptr;
        if (object->kind == VCL_MEM_KIND_BUFFER) {
            // A sub-buffer's is its parent's plus its origin; the offset of
            // a buffer over shared virtual memory is into the allocation, not
            // into the application's pointer.
            bool sub_buffer = object->has_foreign_root();
            const vcl_mem_object *owner = sub_buffer ? object->root : object;
            if (owner->host_ptr != nullptr)
                reply.pointer =
                    static_cast<unsigned char *>(owner->host_ptr) + (sub_buffer ? object->u.buffer.offset : 0);
        } else if (object->kind != VCL_MEM_KIND_PIPE) {
            reply.pointer = object->host_ptr;
        }
        break;
    }
    case 4: // CL_MEM_MAP_COUNT
        pthread_mutex_lock(&object->map_mutex);
        reply.u32 = static_cast<cl_uint>(object->map_count);
        pthread_mutex_unlock(&object->map_mutex);
        data_size = sizeof reply.u32;
        break;
    case 5: // CL_MEM_REFERENCE_COUNT
        reply.u32 = static_cast<cl_uint>(object->refcount.load(std::memory_order_seq_cst));
        data_size = sizeof reply.u32;
        break;
    case 6: // CL_MEM_CONTEXT
        reply.context = object->context->handle();
        break;
    case 7: { // CL_MEM_ASSOCIATED_MEMOBJECT
        vcl_mem_object *associated = nullptr;
        if (object->kind == VCL_MEM_KIND_BUFFER)
            associated = object->u.buffer.parent;
        else if (object->kind == VCL_MEM_KIND_IMAGE2D || object->kind == VCL_MEM_KIND_IMAGE1D_BUFFER)
            associated = object->u.image.descriptor.memory_object;
        reply.mem = associated != nullptr ? associated->handle() : nullptr;
        break;
    }
    case 8: // CL_MEM_OFFSET
        reply.u64 = object->kind == VCL_MEM_KIND_BUFFER ? object->u.buffer.offset : 0;
        break;
    default: // CL_MEM_USES_SVM_POINTER
        reply.u32 = (vcl_mem_object_flags(object) & VCL_MEM_USES_SVM_POINTER) != 0 ? CL_TRUE : CL_FALSE;
        data_size = sizeof reply.u32;
        break;
    }
    return vcl_info_copy(&reply, data_size, size, value, size_ret);
}

uint32_t vcl_mem_object_add_destructor_callback(vcl_mem_object *object, vcl_mem_destructor_fn callback, void *user_data)
{
    cctx_device_context *ctx = object->device_context;
    auto *record = static_cast<vcl_mem_destructor_callback *>(
        cmem_heap_alloc(&vclp_state(ctx)->memory.heap, sizeof(vcl_mem_destructor_callback)));
    if (record == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    *record = {callback, object, user_data};
    pthread_mutex_lock(&object->storage_mutex);
    void *grown = vcl_array_reserve(ctx, object->callbacks, object->callback_count, sizeof *object->callbacks);
    if (grown != nullptr) {
        object->callbacks = static_cast<vcl_mem_destructor_callback **>(grown);
        object->callbacks[object->callback_count++] = record;
    }
    pthread_mutex_unlock(&object->storage_mutex);
    if (grown == nullptr) {
        cmem_heap_free(record);
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    return VCL_STATUS_SUCCESS;
}
