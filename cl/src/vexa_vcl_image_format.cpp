// Image formats: validity, element sizes, surface format words, and the
// device and context format lists.

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

constexpr uint8_t vclp_type_sizes[15] = {1, 2, 1, 2, 2, 2, 4, 1, 2, 4, 1, 2, 4, 2, 4};
constexpr uint8_t vclp_channel_counts[23] = {1, 1, 2, 2, 3, 4, 4, 4, 1, 1, 1, 2, 3, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4};

constexpr uint32_t vclp_type(cl_channel_type type)
{
    return type - 0x10D0u;
}

// Type indexes each restricted order accepts, as bit masks.
constexpr uint32_t vclp_bit(cl_channel_type type)
{
    return 1u << vclp_type(type);
}

constexpr uint32_t vclp_rgb_types = vclp_bit(CL_UNORM_INT8) | vclp_bit(CL_UNORM_SHORT_565) |
                                    vclp_bit(CL_UNORM_SHORT_555) | vclp_bit(CL_UNORM_INT_101010);
constexpr uint32_t vclp_bgra_types =
    vclp_bit(CL_SNORM_INT8) | vclp_bit(CL_UNORM_INT8) | vclp_bit(CL_SIGNED_INT8) | vclp_bit(CL_UNSIGNED_INT8);
constexpr uint32_t vclp_luminance_types = vclp_bit(CL_SNORM_INT8) | vclp_bit(CL_SNORM_INT16) | vclp_bit(CL_UNORM_INT8) |
                                          vclp_bit(CL_UNORM_INT16) | vclp_bit(CL_HALF_FLOAT) | vclp_bit(CL_FLOAT);

// The YUV layout word and plane code of the three YUV orders.
struct vclp_yuv_layout {
    uint32_t word;
    uint32_t plane_code;
};
constexpr vclp_yuv_layout vclp_yuv_layouts[3] = {{0x09, 0}, {0x11, 1}, {0x11, 2}};

const vcl_image_format_row *vclp_find_row(const vcl_image_format &format)
{
    for (const vcl_image_format_row &row : vcl_image_format_rows) {
        if (row.format == format)
            return &row;
    }
    return nullptr;
}

} // namespace

uint64_t vcl_image_format_element_size(const vcl_image_format &format)
{
    if (format.order >= 23 || format.type >= 15)
        return 0;
    uint64_t type_size = vclp_type_sizes[format.type];
    bool packed_order =
        format.order == VCL_ORDER_RGB || format.order == VCL_ORDER_RGBX || format.order == VCL_ORDER_SRGB;
    if (packed_order && format.type != vclp_type(CL_UNORM_INT8))
        return type_size;
    return type_size * vclp_channel_counts[format.order];
}

bool vcl_image_format_is_valid(const vcl_image_format &format)
{
    if (format.order >= 23 || format.type >= 15)
        return false;
    uint32_t type = 1u << format.type;
    switch (format.order + 0x10B0u) {
    case CL_RGB:
    case CL_RGBx:
        return (type & vclp_rgb_types) != 0;
    case CL_BGRA:
    case CL_ARGB:
        return (type & vclp_bgra_types) != 0;
    case CL_INTENSITY:
    case CL_LUMINANCE:
        return (type & vclp_luminance_types) != 0;
    case CL_sRGB:
    case CL_sRGBA:
    case CL_sBGRA:
    case CL_ABGR:
        return type == vclp_bit(CL_UNORM_INT8);
    default:
        return true;
    }
}

cobj_format vcl_image_format_to_cobj(const vcl_image_format &format, uint32_t format_class)
{
    const vcl_image_format_row *row = vclp_find_row(format);
    uint64_t bits = 0;
    if (row != nullptr) {
        uint8_t component = format_class == VCL_FORMAT_CLASS_EGL ? row->component_code_egl : row->component_code;
        bits = static_cast<uint64_t>(row->hardware_code) << 12 | component | static_cast<uint64_t>(row->srgb) << 20;
    }
    if (format_class != VCL_FORMAT_CLASS_YUV)
        return bits | 0x1000000u;
    uint64_t word = (bits & ~(1ull << 22)) | 0x6000000u;
    if (format.order >= VCL_ORDER_YUV_FIRST && format.order < VCL_ORDER_YUV_FIRST + 3) {
        const vclp_yuv_layout &y = vclp_yuv_layouts[format.order - VCL_ORDER_YUV_FIRST];
        word |= static_cast<uint64_t>(y.word & 1) << 28 | static_cast<uint64_t>(y.word >> 1 & 1) << 29 |
                static_cast<uint64_t>(y.word >> 2 & 1) << 22 | static_cast<uint64_t>(y.word >> 3 & 1) << 30 |
                static_cast<uint64_t>(y.word >> 4 & 1) << 31 | static_cast<uint64_t>(y.word >> 5 & 1) << 35 |
                static_cast<uint64_t>(y.plane_code & 7) << 32;
    }
    return word;
}

uint32_t vcl_image_format_from_cobj(cobj_format word, vcl_image_format *out)
{
    if (cobj_format_is_yuv(&word)) {
        *out = {CL_RGBA - 0x10B0u, CL_UNSIGNED_INT8 - 0x10D0u};
        return VCL_STATUS_SUCCESS;
    }
    for (const vcl_image_format_row &row : vcl_image_format_rows) {
        if (row.hardware_code == (word >> 12 & 0xFF) && row.component_code == (word & 0xFF) &&
            row.srgb == (word >> 20 & 1)) {
            *out = row.format;
            return VCL_STATUS_SUCCESS;
        }
    }
    return VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED;
}

uint32_t vcl_image_access_of_flags(uint64_t flags)
{
    if ((flags & VCL_MEM_YUV) != 0)
        return VCL_ACCESS_YUV;
    if ((flags & CL_MEM_READ_ONLY) != 0)
        return VCL_ACCESS_READ;
    if ((flags & CL_MEM_WRITE_ONLY) != 0)
        return VCL_ACCESS_WRITE;
    // READ_WRITE, KERNEL_READ_AND_WRITE, or no access bits at all.
    return VCL_ACCESS_READ_WRITE;
}

uint32_t vcl_device_format_in_list(vcl_device *device, const vcl_image_format &format, uint32_t kind, uint64_t flags,
                                   const vcl_image_format *list, uint32_t count)
{
    return device->check_image_format(format, vcl_image_access_of_flags(flags), kind, list, count);
}

uint32_t vcl_device_check_image_format(vcl_context *context, vcl_device *device, const vcl_image_format &format,
                                       uint32_t kind, uint64_t flags)
{
    vcl_image_format *list = nullptr;
    uint32_t count = 0;
    uint32_t status =
        device->list_image_formats(context->device_context, vcl_image_access_of_flags(flags), kind, &list, &count);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    status = vcl_device_format_in_list(device, format, kind, flags, list, count);
    cmem_heap_free(list);
    return status;
}

uint32_t vcl_context_get_supported_image_formats(vcl_context *context, uint64_t flags, uint32_t kind, uint32_t entries,
                                                 vcl_image_format *out, uint32_t *count)
{
    uint32_t access = vcl_image_access_of_flags(flags);
    vcl_image_format *merged = nullptr;
    uint32_t merged_count = 0;
    for (uint64_t d = 0; d < context->device_count; d++) {
        vcl_device *device = context->devices[d];
        if ((device->capabilities & VCL_DEVICE_IMAGE_SUPPORT) == 0)
            continue;
        vcl_image_format *list = nullptr;
        uint32_t n = 0;
        uint32_t status = device->list_image_formats(context->device_context, access, kind, &list, &n);
        if (status != VCL_STATUS_SUCCESS) {
            cmem_heap_free(merged);
            return status;
        }
        if (merged == nullptr) {
            merged = list;
            merged_count = n;
            continue;
        }
        // Later devices add what the earlier ones did not list; every list
        // is a part of the one table, so the union never outgrows it.
        auto *grown = static_cast<vcl_image_format *>(cmem_heap_alloc(&vclp_state(context->device_context)->memory.heap,
                                                                      (merged_count + n) * sizeof(vcl_image_format)));
        if (grown == nullptr) {
            cmem_heap_free(list);
            cmem_heap_free(merged);
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
        for (uint32_t i = 0; i < merged_count; i++)
            grown[i] = merged[i];
        uint32_t total = merged_count;
        for (uint32_t i = 0; i < n; i++) {
            bool present = false;
            for (uint32_t j = 0; j < merged_count && !present; j++)
                present = merged[j] == list[i];
            if (!present)
                grown[total++] = list[i];
        }
        cmem_heap_free(list);
        cmem_heap_free(merged);
        merged = grown;
        merged_count = total;
    }
    uint32_t copied = entries < merged_count ? entries : merged_count;
    for (uint32_t i = 0; out != nullptr && i < copied; i++)
        out[i] = merged[i];
    *count = merged_count;
    cmem_heap_free(merged);
    return VCL_STATUS_SUCCESS;
}
