// Pipes and their entry points.

#include "cl/src/vexa_vcl_pipe.h"

#include <string.h>

#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// Creates pipe memory objects and answers the two queries about them. clCreatePipe checks its
// arguments and passes the adjusted flags to vcl_pipe_create, which makes the object, records both
// sizes in it, then fills the storage and syncs it to the GPU. clGetPipeInfo later reads the sizes
// from the object through vcl_pipe_get_info and never touches the storage. The inner functions
// return runtime status codes, which the entry points convert to CL errors.
cl_mem vclp_fail(cl_int error, cl_int *errcode_ret)
{
    if (errcode_ret != nullptr)
        *errcode_ret = error;
    return nullptr;
}

} // namespace

vcl_mem_object *vcl_pipe_create(vcl_context *context, const cl_pipe_properties *properties, uint64_t flags,
                                uint32_t packet_size, uint32_t max_packets, uint32_t *status)
{
    // Packets of 4 bytes, at most 16 of them, take (4 + 12) * 16 + 44 = 300 bytes.
    const uint64_t size = vcl_pipe_storage_size(packet_size, max_packets);
    vcl_mem_object *pipe = vcl_mem_object_create(context, VCL_MEM_KIND_PIPE, size, flags, nullptr, status);
    if (pipe == nullptr)
        return nullptr;
    pipe->u.pipe.packet_size = packet_size;
    pipe->u.pipe.max_packets = max_packets;
    // Copying stops at the first zero word and never reaches the last slot of the array, so a list
    // without a terminator cannot overrun it. clCreatePipe passes NULL, which skips the loop.
    for (uint32_t i = 0; properties != nullptr && properties[i] != 0 && i + 1 < VCL_MEM_PROPERTY_WORDS; i++)
        pipe->u.pipe.properties[i] = static_cast<uint64_t>(properties[i]);
    vcl_mem_backing *storage =
        vcl_mem_object_get_storage(pipe, context->device_count != 0 ? context->devices[0] : nullptr);
    void *cpu = storage != nullptr ? storage->cpu_pointer() : nullptr;
    if (cpu == nullptr) {
        // The object already exists here, so its reference must be given back before NULL is
        // returned.
        vcl_object_release(pipe);
        *status = VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        return nullptr;
    }
    // The order matters: zeroing after the header was written would erase it, and the sync comes
    // last so that it covers both.
    memset(cpu, 0, size);
    const uint32_t header[2] = {max_packets, packet_size};
    memcpy(cpu, header, sizeof header);
    storage->sync_to_gpu(0, size);
    *status = VCL_STATUS_SUCCESS;
    return pipe;
}

uint32_t vcl_pipe_get_info(vcl_mem_object *pipe, uint32_t index, size_t size, void *value, size_t *size_ret)
{
    cl_uint reply;
    switch (index) {
    case 0: // CL_PIPE_PACKET_SIZE
        reply = pipe->u.pipe.packet_size;
        break;
    case 1: // CL_PIPE_MAX_PACKETS
        reply = pipe->u.pipe.max_packets;
        break;
    default:
        return VCL_STATUS_INVALID_VALUE;
    }
    return vcl_info_copy(&reply, sizeof reply, size, value, size_ret);
}

VEXA_EXPORT cl_mem CL_API_CALL clCreatePipe(cl_context context, cl_mem_flags flags, cl_uint pipe_packet_size,
                                            cl_uint pipe_max_packets, const cl_pipe_properties *properties,
                                            cl_int *errcode_ret)
{
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr)
        return vclp_fail(CL_INVALID_CONTEXT, errcode_ret);
    constexpr uint64_t pipe_access = CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY | CL_MEM_HOST_NO_ACCESS;
    uint64_t checked;
    // Flags of 0 are accepted, but nonzero flags must include one of the pipe access bits. A
    // non-NULL property list is refused outright.
    if ((flags != 0 && (flags & pipe_access) == 0) || vcl_mem_flags_check(nullptr, flags, &checked) != 0 ||
        properties != nullptr)
        return vclp_fail(CL_INVALID_VALUE, errcode_ret);
    if ((checked & VCL_MEM_ACCESS_BITS) == 0)
        checked |= CL_MEM_READ_WRITE;
    // The device count is tested before devices[0] is read for its packet limit.
    if (pipe_packet_size == 0 || c->device_count == 0 || pipe_packet_size > c->devices[0]->pipe_max_packet_size ||
        pipe_max_packets == 0)
        return vclp_fail(CL_INVALID_PIPE_SIZE, errcode_ret);
    uint32_t status;
    vcl_mem_object *pipe = vcl_pipe_create(c, nullptr, checked, pipe_packet_size, pipe_max_packets, &status);
    if (errcode_ret != nullptr)
        *errcode_ret = vcl_status_to_cl_error(status);
    return pipe != nullptr ? pipe->handle() : nullptr;
}
VCL_LOCAL_ALIAS(clCreatePipe);

VEXA_EXPORT cl_int CL_API_CALL clGetPipeInfo(cl_mem pipe, cl_pipe_info param_name, size_t param_value_size,
                                             void *param_value, size_t *param_value_size_ret)
{
    vcl_mem_object *object = vcl_mem_object::from_handle(pipe);
    if (object == nullptr || object->kind != VCL_MEM_KIND_PIPE)
        return CL_INVALID_MEM_OBJECT;
    // This range check keeps the subtraction below from wrapping: a name under CL_PIPE_PACKET_SIZE
    // would become a huge unsigned index.
    if (param_name < CL_PIPE_PACKET_SIZE || param_name > CL_PIPE_MAX_PACKETS)
        return CL_INVALID_VALUE;
    return vcl_status_to_cl_error(vcl_pipe_get_info(object, param_name - CL_PIPE_PACKET_SIZE, param_value_size,
                                                    param_value, param_value_size_ret));
}
VCL_LOCAL_ALIAS(clGetPipeInfo);
