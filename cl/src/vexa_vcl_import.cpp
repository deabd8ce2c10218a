// Imported memory and clImportMemoryQOR.

#include "cl/src/vexa_vcl_import.h"

#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "base/src/vexa_base.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// Kernel import types.
constexpr uint32_t vclp_kernel_import_dma_buf = 2;
// This type takes an address and a size from the process's own memory; the other takes a pointer
// to a file descriptor.
constexpr uint32_t vclp_kernel_import_user_buffer = 3;
constexpr uint32_t vclp_consistency_flag = 0x4000000;
// Converts the page counts of base_mem_import into bytes.
constexpr uint64_t vclp_page = 4096;

// Property keys and values of clImportMemoryQOR.
constexpr cl_import_properties_qor vclp_key_import_type = 0x40B2;
constexpr cl_import_properties_qor vclp_type_host = 0x40B3;
constexpr cl_import_properties_qor vclp_type_dma_buf = 0x40B4;
constexpr cl_import_properties_qor vclp_key_consistency = 0x41E3;
// Tested against the extension mask of the context's first device.
constexpr uint64_t vclp_feature_import_memory = 1ull << 25;

// The COBJ buffer gives its memory back: the range, the heap over the
// import, then the import.
void vclp_release_import(uint32_t, const cobj_memory_range *, const cobj_memory_range *, void *data)
{
    // The steps undo vcl_import_backing_create in reverse, because the range lies in the heap and
    // the heap lies over the import. Each step tests its own marker and then clears it, so a
    // half-built backing is handled and a second call does nothing.
    auto *b = static_cast<vcl_import_backing *>(data);
    if (b->memory.block != nullptr)
        cmem_gpu_mem_free(&b->memory);
    b->memory = cmem_gpu_mem{};
    if (b->heap_made)
        cmem_gpu_heap_term(&b->heap);
    b->heap_made = false;
    if (b->handle != 0)
        base_mem_free(b->ctx, b->handle, b->pages);
    b->handle = 0;
}

// The root's external handles: exactly `count` of the instance's.
uint32_t vclp_keep_external_handles(cctx_device_context *ctx, vcl_mem_object *object, cobj_instance *instance)
{
    // The first call passes no array and just asks for the count; the call at the end fills the
    // array. With nothing to list the owner is left as it was.
    const uint64_t count = cobj_instance_list_memory(instance, nullptr, 0);
    if (count == 0)
        return VCL_STATUS_SUCCESS;
    vcl_mem_object *owner = vcl_mem_object_storage_owner(object);
    // The array is replaced whenever its capacity differs, not only when it is too small. The new
    // one is allocated before the old one is freed, so running out of memory leaves the owner with
    // its previous handles.
    if (owner->external_handle_capacity != count) {
        auto *grown = static_cast<uint64_t *>(cmem_heap_alloc(&vclp_state(ctx)->memory.heap, count * sizeof(uint64_t)));
        if (grown == nullptr)
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
        cmem_heap_free(owner->external_handles);
        owner->external_handles = grown;
        owner->external_handle_capacity = count;
    }
    owner->external_handle_count = cobj_instance_list_memory(instance, owner->external_handles, count);
    return VCL_STATUS_SUCCESS;
}

} // namespace

void vcl_import_backing::destroy()
{
    // The instance is released before the template it came from.
    if (instance != nullptr)
        cobj_instance_release(instance);
    instance = nullptr;
    // The template's last reference gives the memory back through
    // vclp_release_import; without one the import is undone here.
    if (buffer != nullptr)
        cobj_template_release(&buffer->base);
    else
        vclp_release_import(0, nullptr, nullptr, this);
    buffer = nullptr;
    // The object lives in memory from vcl_heap_new, so it is destroyed by hand and its memory
    // freed separately. Nothing may touch a member after this.
    this->~vcl_import_backing();
    cmem_heap_free(this);
}

uint32_t vcl_dma_buf_size(const void *descriptor, uint64_t type_word, uint64_t *size)
{
    *size = 0;
    // The low 32 bits of the word hold the import type and the bits above them hold modifiers. The
    // size is worked out for unprotected dma-bufs only.
    if (static_cast<uint32_t>(type_word) != VCL_IMPORT_DMA_BUF || (type_word & VCL_IMPORT_PROTECTED_BITS) != 0)
        return VCL_STATUS_INVALID_VALUE;
    int fd;
    // `descriptor` points at the file descriptor and is not the descriptor itself; memcpy reads it
    // without assuming alignment.
    memcpy(&fd, descriptor, sizeof fd);
    // The descriptor is the application's: its offset goes back to where it
    // was, so that its own reads and writes land where it expects.
    const off_t was = lseek(fd, 0, SEEK_CUR);
    // Seeking to the end yields the size: a 65536-byte dma-buf returns 65536. A failed seek gives
    // -1 and is refused below together with an empty one.
    const off_t end = lseek(fd, 0, SEEK_END);
    if (was >= 0)
        (void)lseek(fd, was, SEEK_SET);
    if (end <= 0)
        return VCL_STATUS_INVALID_VALUE;
    *size = static_cast<uint64_t>(end);
    return VCL_STATUS_SUCCESS;
}

// Builds a chain in which every link needs the one before: kernel import, heap over it, one range,
// COBJ template, instance. `status` makes the remaining steps fall through after a failure, so
// there is a single cleanup near the end.
uint32_t vcl_import_backing_create(cctx_device_context *ctx, vcl_mem_object *object, void *memory,
                                   uint32_t import_flags, uint64_t type_word, uint64_t size, cmem_gpu_mem *range)
{
    auto *b = vcl_heap_new<vcl_import_backing>(ctx);
    if (b == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    b->ctx = ctx;
    b->kind = VCL_BACKING_LINEAR;
    const bool host = static_cast<uint32_t>(type_word) == VCL_IMPORT_HOST;
    if (host) {
        const uint64_t user_buffer[2] = {reinterpret_cast<uintptr_t>(memory), size};
        b->handle = base_mem_import(ctx, vclp_kernel_import_user_buffer, user_buffer, import_flags, 0, &b->pages);
    } else {
        // Any nonzero value in the consistency byte turns the flag on, and only for dma-bufs.
        const bool consistent = ((type_word >> VCL_IMPORT_CONSISTENCY_SHIFT) & 0xFF) != 0;
        b->handle = base_mem_import(ctx, vclp_kernel_import_dma_buf, memory,
                                    import_flags | (consistent ? vclp_consistency_flag : 0), 0, &b->pages);
    }
    // The kernel cannot pad an import: a short one would let the GPU run
    // past the application's memory.
    uint32_t status =
        b->handle == 0 || b->pages * vclp_page < size ? VCL_STATUS_OUT_OF_HOST_MEMORY : VCL_STATUS_SUCCESS;
    // With size 10000, an import of 2 pages (8192 bytes) has been refused by now, while 3 pages
    // (12288 bytes) go on.
    if (status == VCL_STATUS_SUCCESS) {
        status = cmem_gpu_heap_init_imported(&b->heap, ctx, b->handle, b->pages);
        b->heap_made = status == VCL_STATUS_SUCCESS;
    }
    // One allocation at offset 0 takes all imported pages, not just `size` bytes.
    if (status == VCL_STATUS_SUCCESS)
        status = cmem_gpu_heap_alloc_at(&b->heap, &b->memory, 0, b->pages * vclp_page);
    if (status == VCL_STATUS_SUCCESS) {
        cobj_memory_range whole{};
        whole.address = b->memory.address;
        whole.memory = b->memory.block;
        whole.size = b->pages * vclp_page;
        // From here the release callback is tied to the template, with `b` as its data, which is
        // why destroy() undoes the import directly only when there is no template.
        status = cobj_buffer_template_wrap_memory(&b->buffer, ctx, 0, &whole, vclp_release_import, b);
    }
    if (status == VCL_STATUS_SUCCESS) {
        b->instance = cobj_template_get_instance(&b->buffer->base);
        if (b->instance == nullptr)
            status = VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    if (status == VCL_STATUS_SUCCESS) {
        b->host_pointer = host ? memory : nullptr;
        status = vclp_keep_external_handles(ctx, object, b->instance);
    }
    if (status != VCL_STATUS_SUCCESS) {
        b->destroy();
        return status;
    }
    // The object gets the backing only after every step has succeeded. On failure destroy() has
    // already disposed of it and the object never refers to it.
    object->image_backing = b;
    object->host_page_offset = host ? reinterpret_cast<uintptr_t>(memory) : 0;
    *range = b->memory;
    return VCL_STATUS_SUCCESS;
}

vcl_mem_object *vcl_import_memory_create(vcl_context *context, uint64_t flags, uint64_t type_word, uint64_t size,
                                         void *memory, uint32_t *status)
{
    // SIZE_MAX asks for the whole dma-buf, and the real size is looked up before the object is
    // created with it. Other import types fail here, since vcl_dma_buf_size refuses them.
    if (size == SIZE_MAX) {
        *status = vcl_dma_buf_size(memory, type_word, &size);
        if (*status != VCL_STATUS_SUCCESS)
            return nullptr;
    }
    const bool protected_memory = (type_word & VCL_IMPORT_PROTECTED_BITS) != 0;
    vcl_mem_object *object = vcl_mem_object_create(context, VCL_MEM_KIND_BUFFER, size,
                                                   flags | (protected_memory ? VCL_MEM_PROTECTED : 0), memory, status);
    if (object == nullptr)
        return nullptr;
    // Protected memory gets a fixed set of import flags; for other memory the device's coherency
    // level chooses between two.
    uint32_t import_flags;
    if (protected_memory)
        import_flags = 0x5000C | 0x800;
    else
        import_flags = 0x4300F | (vcl_device_get_coherency_level() != 0 ? 0x8400 : 0x800);
    cmem_gpu_mem range{};
    *status = vcl_import_backing_create(context->device_context, object, memory, import_flags, type_word, size, &range);
    if (*status == VCL_STATUS_SUCCESS) {
        // Success is judged by whether the record was filled in, as no status comes back from this
        // call.
        vcl_context_alloc_storage(context, object->flags, size, 0, &object->record, &range);
        if (object->record == nullptr)
            *status = VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    // Failures of the import and of the storage record meet here, and releasing the object is the
    // whole cleanup.
    if (*status != VCL_STATUS_SUCCESS) {
        vcl_object_release(object);
        return nullptr;
    }
    return object;
}

cl_mem CL_API_CALL clImportMemoryQOR(cl_context context, cl_mem_flags flags, const cl_import_properties_qor *properties,
                                     void *memory, size_t size, cl_int *errcode_ret)
{
    cl_int local;
    if (errcode_ret == nullptr)
        errcode_ret = &local;
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr || c->device_count == 0 || (c->devices[0]->extension_mask & vclp_feature_import_memory) == 0) {
        *errcode_ret = CL_INVALID_CONTEXT;
        return nullptr;
    }
    uint64_t checked;
    // Host-pointer allocation and copying are refused because the memory is supplied by the
    // application. `checked` receives the flags that the object is then created with.
    if ((flags & (CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0 ||
        vcl_mem_flags_check(nullptr, flags, &checked) != 0) {
        *errcode_ret = CL_INVALID_VALUE;
        return nullptr;
    }
    uint64_t type = VCL_IMPORT_HOST;
    uint64_t consistency = 0;
    bool bad = false;
    // The list is made of key and value pairs ended by a zero key; a null list means host memory
    // without consistency. A repeated key takes its last value, and an unknown key or value marks
    // the whole list as bad.
    for (const cl_import_properties_qor *p = properties; p != nullptr && p[0] != 0; p += 2) {
        if (p[0] == vclp_key_import_type && (p[1] == vclp_type_host || p[1] == vclp_type_dma_buf))
            type = p[1] == vclp_type_dma_buf ? VCL_IMPORT_DMA_BUF : VCL_IMPORT_HOST;
        else if (p[0] == vclp_key_consistency && (p[1] == 0 || p[1] == 1))
            consistency = static_cast<uint64_t>(p[1]);
        else
            bad = true;
    }
    // Consistency applies to dma-bufs alone, and it is tested after the loop so that the two
    // properties may come in either order.
    if (bad || (consistency != 0 && type != VCL_IMPORT_DMA_BUF)) {
        *errcode_ret = CL_INVALID_PROPERTY;
        return nullptr;
    }
    if (size == 0) {
        *errcode_ret = CL_INVALID_BUFFER_SIZE;
        return nullptr;
    }
    if (memory == nullptr) {
        *errcode_ret = CL_INVALID_VALUE;
        return nullptr;
    }
    uint32_t status;
    // The shift binds tighter than the OR, so the type stays in the low bits and the consistency
    // value lands in its own byte, where vcl_import_backing_create reads it.
    vcl_mem_object *buffer =
        vcl_import_memory_create(c, checked, type | consistency << VCL_IMPORT_CONSISTENCY_SHIFT, size, memory, &status);
    *errcode_ret = vcl_status_to_cl_error(status);
    return buffer != nullptr ? buffer->handle() : nullptr;
}
VCL_LOCAL_ALIAS(clImportMemoryQOR);
