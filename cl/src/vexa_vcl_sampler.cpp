// Sampler objects and their entry points.

#include "cl/src/vexa_vcl_sampler.h"

#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// The device slot of a sampler's state, or NULL for an index beyond them.
vcl_sampler_descriptor **vclp_state_slot(vcl_sampler *sampler, const vcl_device *device)
{
    const int32_t index = device->device_index;
    return index >= 0 && index < static_cast<int32_t>(VCL_CONTEXT_MAX_DEVICES) ? &sampler->states[index] : nullptr;
}

bool vclp_repeats(uint32_t addressing_mode)
{
    return addressing_mode == CL_ADDRESS_REPEAT || addressing_mode == CL_ADDRESS_MIRRORED_REPEAT;
}

cl_sampler vclp_result(vcl_sampler *sampler, uint32_t status, cl_int *errcode_ret)
{
    if (errcode_ret != nullptr)
        *errcode_ret = vcl_status_to_cl_error(status);
    return sampler != nullptr ? sampler->handle() : nullptr;
}

cl_sampler vclp_fail(cl_int error, cl_int *errcode_ret)
{
    if (errcode_ret != nullptr)
        *errcode_ret = error;
    return nullptr;
}

} // namespace

vcl_sampler::~vcl_sampler()
{
    for (uint64_t i = 0; context != nullptr && i < context->device_count; i++) {
        vcl_device *device = context->devices[i];
        vcl_sampler_descriptor **slot = vclp_state_slot(this, device);
        if (slot != nullptr && *slot != nullptr) {
            device->release_sampler_descriptor(*slot);
            *slot = nullptr;
        }
    }
    poison();
}

void vcl_sampler::on_last_release()
{
    vcl_context *owner = context;
    this->~vcl_sampler();
    cmem_heap_free(this);
    if (owner != nullptr)
        vcl_object_release(owner);
}

vcl_sampler *vcl_sampler_create(vcl_context *context, const vcl_sampler_record *record, uint32_t *status)
{
    vcl_sampler *sampler = vcl_heap_new<vcl_sampler>(context->device_context);
    if (sampler == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    vcl_object_retain(context);
    sampler->context = context;
    sampler->normalized = record->normalized ? 1 : 0;
    sampler->addressing_index = record->addressing_index;
    sampler->filter_index = record->filter_index;
    for (uint32_t i = 0;
         record->properties != nullptr && record->properties[i] != 0 && i + 2 < VCL_SAMPLER_PROPERTY_WORDS; i += 2) {
        sampler->properties[i] = record->properties[i];
        sampler->properties[i + 1] = record->properties[i + 1];
    }
    // Without a device that samples images there is nothing to build.
    *status = VCL_STATUS_INVALID_OPERATION;
    for (uint64_t i = 0; i < context->device_count; i++) {
        vcl_device *device = context->devices[i];
        if ((device->capabilities & VCL_DEVICE_IMAGE_SUPPORT) == 0)
            continue;
        vcl_sampler_descriptor **slot = vclp_state_slot(sampler, device);
        *status = slot == nullptr
                      ? VCL_STATUS_INVALID_VALUE
                      : device->create_sampler_descriptor(context->device_context, record->normalized,
                                                          record->addressing_index, record->filter_index, slot);
        if (*status != VCL_STATUS_SUCCESS)
            break;
    }
    if (*status != VCL_STATUS_SUCCESS) {
        vcl_object_release(sampler);
        return nullptr;
    }
    return sampler;
}

uint32_t vcl_sampler_get_info(vcl_sampler *sampler, uint32_t index, size_t size, void *value, size_t *size_ret)
{
    union {
        cl_uint u32;
        cl_context context;
    } reply;
    size_t data_size = sizeof reply.u32;
    switch (index) {
    case 0: // CL_SAMPLER_REFERENCE_COUNT
        reply.u32 = static_cast<cl_uint>(sampler->refcount.load(std::memory_order_seq_cst));
        break;
    case 1: // CL_SAMPLER_CONTEXT
        reply.context = sampler->context->handle();
        data_size = sizeof reply.context;
        break;
    case 2: // CL_SAMPLER_NORMALIZED_COORDS
        reply.u32 = sampler->normalized != 0 ? CL_TRUE : CL_FALSE;
        break;
    case 3: // CL_SAMPLER_ADDRESSING_MODE
        reply.u32 = sampler->addressing_index + CL_ADDRESS_NONE;
        break;
    case 4: // CL_SAMPLER_FILTER_MODE
        reply.u32 = sampler->filter_index + CL_FILTER_NEAREST;
        break;
    default:
        return VCL_STATUS_INVALID_VALUE;
    }
    return vcl_info_copy(&reply, data_size, size, value, size_ret);
}

VEXA_EXPORT cl_sampler CL_API_CALL clCreateSampler(cl_context context, cl_bool normalized_coords,
                                                   cl_addressing_mode addressing_mode, cl_filter_mode filter_mode,
                                                   cl_int *errcode_ret)
{
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr)
        return vclp_fail(CL_INVALID_CONTEXT, errcode_ret);
    if (addressing_mode < CL_ADDRESS_NONE || addressing_mode > CL_ADDRESS_MIRRORED_REPEAT ||
        filter_mode < CL_FILTER_NEAREST || filter_mode > CL_FILTER_LINEAR ||
        (vclp_repeats(addressing_mode) && !normalized_coords))
        return vclp_fail(CL_INVALID_VALUE, errcode_ret);
    const uint64_t none = 0;
    vcl_sampler_record record = {normalized_coords != CL_FALSE, addressing_mode - CL_ADDRESS_NONE,
                                 filter_mode - CL_FILTER_NEAREST, &none};
    uint32_t status;
    vcl_sampler *sampler = vcl_sampler_create(c, &record, &status);
    return vclp_result(sampler, status, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateSampler);

VEXA_EXPORT cl_sampler CL_API_CALL clCreateSamplerWithProperties(cl_context context,
                                                                 const cl_sampler_properties *sampler_properties,
                                                                 cl_int *errcode_ret)
{
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr)
        return vclp_fail(CL_INVALID_CONTEXT, errcode_ret);
    uint64_t accepted[VCL_SAMPLER_PROPERTY_WORDS] = {};
    uint32_t count = 0;
    bool seen[3] = {false, false, false};
    uint64_t values[3] = {CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST};
    static const uint64_t lowest[3] = {CL_FALSE, CL_ADDRESS_NONE, CL_FILTER_NEAREST};
    static const uint64_t highest[3] = {CL_TRUE, CL_ADDRESS_MIRRORED_REPEAT, CL_FILTER_LINEAR};
    for (const cl_sampler_properties *p = sampler_properties; p != nullptr && p[0] != 0; p += 2) {
        const uint64_t key = p[0];
        if (key < CL_SAMPLER_NORMALIZED_COORDS || key > CL_SAMPLER_FILTER_MODE)
            return vclp_fail(CL_INVALID_VALUE, errcode_ret);
        const uint32_t k = static_cast<uint32_t>(key - CL_SAMPLER_NORMALIZED_COORDS);
        if (seen[k] || p[1] < lowest[k] || p[1] > highest[k])
            return vclp_fail(CL_INVALID_VALUE, errcode_ret);
        seen[k] = true;
        values[k] = p[1];
        accepted[count++] = key;
        accepted[count++] = p[1];
    }
    if (vclp_repeats(static_cast<uint32_t>(values[1])) && values[0] == CL_FALSE)
        return vclp_fail(CL_INVALID_VALUE, errcode_ret);
    vcl_sampler_record record = {values[0] != CL_FALSE, static_cast<uint32_t>(values[1] - CL_ADDRESS_NONE),
                                 static_cast<uint32_t>(values[2] - CL_FILTER_NEAREST), accepted};
    uint32_t status;
    vcl_sampler *sampler = vcl_sampler_create(c, &record, &status);
    return vclp_result(sampler, status, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateSamplerWithProperties);

VEXA_EXPORT cl_int CL_API_CALL clRetainSampler(cl_sampler sampler)
{
    return vcl_object_count_entry(sampler, VCL_TAG_SAMPLER, CL_INVALID_SAMPLER, vcl_object_retain);
}
VCL_LOCAL_ALIAS(clRetainSampler);

VEXA_EXPORT cl_int CL_API_CALL clReleaseSampler(cl_sampler sampler)
{
    return vcl_object_count_entry(sampler, VCL_TAG_SAMPLER, CL_INVALID_SAMPLER, vcl_object_release);
}
VCL_LOCAL_ALIAS(clReleaseSampler);

VEXA_EXPORT cl_int CL_API_CALL clGetSamplerInfo(cl_sampler sampler, cl_sampler_info param_name, size_t param_value_size,
                                                void *param_value, size_t *param_value_size_ret)
{
    return vcl_object_info_entry<vcl_sampler>(sampler, VCL_TAG_SAMPLER, CL_INVALID_SAMPLER, param_name,
                                              CL_SAMPLER_REFERENCE_COUNT, CL_SAMPLER_FILTER_MODE, vcl_sampler_get_info,
                                              param_value_size, param_value, param_value_size_ret);
}
VCL_LOCAL_ALIAS(clGetSamplerInfo);
