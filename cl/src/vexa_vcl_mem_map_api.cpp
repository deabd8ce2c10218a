// Entry points of buffer maps, unmaps and migrations. A map hands out a
// pointer into the storage (the application's memory for
// CL_MEM_USE_HOST_PTR, kept in step by the map and unmap commands); a
// migration only takes its place in the queue.

#include <stdlib.h>
#include <string.h>

#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_map.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

void *vclp_map_result(void *pointer, cl_int error, cl_int *errcode_ret)
{
    if (errcode_ret != nullptr)
        *errcode_ret = error;
    return pointer;
}

// The map flags against the object's host access: CL_SUCCESS or the error.
cl_int vclp_map_flags(cl_map_flags map_flags, uint64_t object_flags, cl_map_flags *out)
{
    if (map_flags > 7)
        return CL_INVALID_VALUE;
    if (map_flags == 0)
        map_flags = CL_MAP_READ | CL_MAP_WRITE;
    if ((map_flags & CL_MAP_WRITE_INVALIDATE_REGION) != 0 && map_flags != CL_MAP_WRITE_INVALIDATE_REGION)
        return CL_INVALID_VALUE;
    if ((map_flags & CL_MAP_READ) != 0 && (object_flags & (CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_NO_ACCESS)) != 0)
        return CL_INVALID_OPERATION;
    if ((map_flags & (CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION)) != 0 &&
        (object_flags & (CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_NO_ACCESS)) != 0)
        return CL_INVALID_OPERATION;
    *out = map_flags;
    return CL_SUCCESS;
}

// The application's memory of a CL_MEM_USE_HOST_PTR object is kept in step
// with the storage by the commands; other mappings point into the storage.
bool vclp_copies_host_memory(const vcl_mem_object *object)
{
    const uint64_t flags = vcl_mem_object_flags(object);
    return (flags & CL_MEM_USE_HOST_PTR) != 0 && (flags & VCL_MEM_USES_SVM_POINTER) == 0;
}

} // namespace

cl_int vcl_map_flags_check(cl_map_flags map_flags, uint64_t object_flags, cl_map_flags *out)
{
    return vclp_map_flags(map_flags, object_flags, out);
}

bool vcl_map_copies_host_memory(const vcl_mem_object *object)
{
    return vclp_copies_host_memory(object);
}

VEXA_EXPORT void *CL_API_CALL clEnqueueMapBuffer(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_map,
                                                 cl_map_flags map_flags, size_t offset, size_t size,
                                                 cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                 cl_event *event, cl_int *errcode_ret)
{
    if (event != nullptr)
        *event = nullptr;
    vcl_command_queue *queue;
    cl_int error = vcl_transfer_check_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return vclp_map_result(nullptr, error, errcode_ret);
    vcl_mem_object *object = vcl_transfer_buffer(buffer);
    if (object == nullptr)
        return vclp_map_result(nullptr, CL_INVALID_MEM_OBJECT, errcode_ret);
    error = vclp_map_flags(map_flags, vcl_mem_object_flags(object), &map_flags);
    if (error != CL_SUCCESS)
        return vclp_map_result(nullptr, error, errcode_ret);
    if (object->context != queue->context)
        return vclp_map_result(nullptr, CL_INVALID_CONTEXT, errcode_ret);
    if (vcl_transfer_is_foreign(object))
        return vclp_map_result(nullptr, CL_INVALID_OPERATION, errcode_ret);
    error = vcl_transfer_check_wait_list(queue, num_events_in_wait_list, event_wait_list);
    if (error == CL_SUCCESS)
        error = vcl_transfer_check_alignment(queue, object);
    if (error != CL_SUCCESS)
        return vclp_map_result(nullptr, error, errcode_ret);
    if (offset >= object->size || size > object->size - offset)
        return vclp_map_result(nullptr, CL_INVALID_VALUE, errcode_ret);
    if (size == 0)
        vcl_context_notify(&queue->context->notifier, VCL_NOTIFY_INFO, "Mapping an area of 0 bytes (NOOP)");
    const uint64_t start = object->u.buffer.offset + offset;
    uint32_t status;
    void *pointer = vcl_mem_object_map(object, map_flags, nullptr, start, size, 0, 0, &status);
    if (pointer == nullptr)
        return vclp_map_result(nullptr, vcl_status_to_cl_error(status), errcode_ret);
    vcl_command_resource slot;
    vcl_resource_set_buffer(&slot, object, size, start, VCL_SYNC_TO_CPU, VCL_SYNC_NONE);
    vcl_transfer_args args{};
    vcl_host_work_fn run = nullptr;
    if (vclp_copies_host_memory(object)) {
        run = vcl_mem_command_read_write;
        args.host = pointer;
        args.desc.src_x = start;
        args.desc.row_length = size;
        args.desc.rows = 1;
        args.desc.slices = 1;
        args.direction = 1;
    }
    status = vcl_queue_enqueue_host_command(queue, blocking_map != CL_FALSE, run, &args, sizeof args, &slot,
                                            num_events_in_wait_list, event_wait_list, event, VCL_COMMAND_MAP_BUFFER);
    if (status != VCL_STATUS_SUCCESS) {
        bool write;
        uint64_t mapped_offset, mapped_size;
        vcl_copy_desc desc;
        (void)vcl_mem_object_unmap(object, pointer, &write, &mapped_offset, &mapped_size, &desc);
        return vclp_map_result(nullptr, vcl_status_to_cl_error(status), errcode_ret);
    }
    return vclp_map_result(pointer, CL_SUCCESS, errcode_ret);
}
VCL_LOCAL_ALIAS(clEnqueueMapBuffer);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueUnmapMemObject(cl_command_queue command_queue, cl_mem memobj, void *mapped_ptr,
                                                       cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                       cl_event *event)
{
    vcl_command_queue *queue;
    cl_int error = vcl_transfer_check_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    vcl_mem_object *object = vcl_mem_object::from_handle(memobj);
    if (object == nullptr || object->kind == VCL_MEM_KIND_PIPE)
        return CL_INVALID_MEM_OBJECT;
    if (object->context != queue->context)
        return CL_INVALID_CONTEXT;
    error = vcl_transfer_check_wait_list(queue, num_events_in_wait_list, event_wait_list);
    if (error != CL_SUCCESS)
        return error;
    if (mapped_ptr == nullptr)
        return CL_INVALID_VALUE;
    if (vcl_transfer_is_foreign(object))
        return CL_INVALID_OPERATION;
    vcl_object_retain(object);
    bool write = false;
    uint64_t offset = 0, size = 0;
    vcl_transfer_args args{};
    uint32_t status = vcl_mem_object_unmap(object, mapped_ptr, &write, &offset, &size, &args.desc);
    if (status == VCL_STATUS_SUCCESS) {
        args.host = mapped_ptr;
        args.direction = 0;
        vcl_command_resource slot;
        vcl_resource_set_buffer(&slot, object, size, offset, VCL_SYNC_NONE, write ? VCL_SYNC_TO_GPU : VCL_SYNC_NONE);
        slot.layout = VCL_RESOURCE_STRIDED;
        if (write && object->is_image()) {
            // Only the mapped pixels go back, at the storage's pitches.
            const uint64_t origin[3] = {args.desc.dst_x, args.desc.dst_y, args.desc.dst_z};
            const uint64_t region[3] = {args.desc.row_length, args.desc.rows, args.desc.slices};
            vcl_resource_set_image_region(&slot, object, origin, region, VCL_SYNC_NONE, VCL_SYNC_TO_GPU);
        }
        vcl_host_work_fn run = write && vclp_copies_host_memory(object) ? vcl_mem_command_read_write : nullptr;
        status = vcl_queue_enqueue_host_command(queue, false, run, &args, sizeof args, &slot, num_events_in_wait_list,
                                                event_wait_list, event, VCL_COMMAND_UNMAP);
    }
    vcl_object_release(object);
    return vcl_status_to_cl_error(status);
}
VCL_LOCAL_ALIAS(clEnqueueUnmapMemObject);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueMigrateMemObjects(cl_command_queue command_queue, cl_uint num_mem_objects,
                                                          const cl_mem *mem_objects, cl_mem_migration_flags flags,
                                                          cl_uint num_events_in_wait_list,
                                                          const cl_event *event_wait_list, cl_event *event)
{
    vcl_command_queue *queue;
    cl_int error = vcl_transfer_check_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    if (num_mem_objects == 0 || mem_objects == nullptr || flags > 3) {
        error = CL_INVALID_VALUE;
    } else {
        // The list is read once, from a copy of its own.
        auto *list = static_cast<cl_mem *>(malloc(sizeof(cl_mem) * num_mem_objects));
        if (list == nullptr) {
            error = CL_OUT_OF_HOST_MEMORY;
        } else {
            memcpy(list, mem_objects, sizeof(cl_mem) * num_mem_objects);
            for (cl_uint i = 0; i < num_mem_objects && error == CL_SUCCESS; i++) {
                vcl_mem_object *object = vcl_mem_object::from_handle(list[i]);
                if (object == nullptr)
                    error = CL_INVALID_MEM_OBJECT;
                else if (object->context != queue->context)
                    error = CL_INVALID_CONTEXT;
            }
            free(list);
        }
    }
    if (error == CL_SUCCESS)
        error = vcl_transfer_check_wait_list(queue, num_events_in_wait_list, event_wait_list);
    if (error == CL_SUCCESS)
        error = vcl_status_to_cl_error(vcl_queue_enqueue_host_command(queue, false, nullptr, nullptr, 0, 0, nullptr,
                                                                      num_events_in_wait_list, event_wait_list, event,
                                                                      VCL_COMMAND_MIGRATE));
    vcl_context_notify(&queue->context->notifier, VCL_NOTIFY_WARNING,
                       "Calls to clEnqueueMigrateMemObjects don't do anything on this platform.");
    return error;
}
VCL_LOCAL_ALIAS(clEnqueueMigrateMemObjects);
