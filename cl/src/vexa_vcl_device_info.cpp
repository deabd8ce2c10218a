// The device information table and the routines that answer from it.

#include "cl/src/vexa_vcl_device_info.h"

#include <string.h>

#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_extensions.h"
#include "cl/src/vexa_vcl_gpu_props.h"
#include "cl/src/vexa_vcl_platform.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_version.h"
#include "cutils/cstr/vexa_cutils_cstr.h"
#include "cutils/vexa_cutils_sha1.h"
#include "device/vexa_buildinfo.h"

namespace {

// Builds one table entry from a CL parameter name, storing it as an offset from 0x1000:
// CL_DEVICE_TYPE (0x1000) becomes index 0 and CL_DEVICE_VENDOR_ID (0x1001) becomes 1. The
// subtraction is unsigned, so a name below 0x1000 would wrap to a huge index instead of going
// negative. Being constexpr, it lets the whole table be a compile-time constant.
constexpr vcl_device_info_desc vclp_desc(uint32_t param, uint64_t value, uint32_t size, uint32_t source)
{
    return {param - 0x1000u, 0, value, size, source};
}

} // namespace

// In parameter order, but for the five UUID and LUID entries placed after
// CL_DEVICE_BUILT_IN_KERNELS_WITH_VERSION and our own three at the end.
constexpr vcl_device_info_desc vcl_device_info_table[VCL_DEVICE_INFO_COUNT] = {
    vclp_desc(CL_DEVICE_TYPE, 0xFFFFFFFF, 8, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_VENDOR_ID, 0xFFFFFFFF, 4, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_MAX_COMPUTE_UNITS, 0xFFFFFFFF, 4, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_MAX_WORK_GROUP_SIZE, 0xFFFFFFFF, 8, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_MAX_WORK_ITEM_SIZES, 0xFFFFFFFF, 24, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR, 16, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT, 8, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT, 4, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG, 2, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT, 4, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE, 2, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_MAX_CLOCK_FREQUENCY, 0xFFFFFFFF, 4, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_ADDRESS_BITS, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_MAX_READ_IMAGE_ARGS, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_MAX_WRITE_IMAGE_ARGS, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_MAX_MEM_ALLOC_SIZE, 0xFFFFFFFF, 8, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_IMAGE2D_MAX_WIDTH, 0xFFFFFFFF, 8, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_IMAGE2D_MAX_HEIGHT, 0xFFFFFFFF, 8, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_IMAGE3D_MAX_WIDTH, 0xFFFFFFFF, 8, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_IMAGE3D_MAX_HEIGHT, 0xFFFFFFFF, 8, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_IMAGE3D_MAX_DEPTH, 0xFFFFFFFF, 8, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_IMAGE_SUPPORT, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_MAX_PARAMETER_SIZE, VCL_DEVICE_MAX_PARAMETER_SIZE, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_MAX_SAMPLERS, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_MEM_BASE_ADDR_ALIGN, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE, 128, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_SINGLE_FP_CONFIG, 0x3F, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, 2, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, 0xFFFFFFFF, 4, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, 0xFFFFFFFF, 8, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_GLOBAL_MEM_SIZE, 0xFFFFFFFF, 8, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, 0xFFFFFFFF, 8, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_MAX_CONSTANT_ARGS, 128, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_LOCAL_MEM_TYPE, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_LOCAL_MEM_SIZE, 0x8000, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_ERROR_CORRECTION_SUPPORT, 0, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PROFILING_TIMER_RESOLUTION, 1000, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_ENDIAN_LITTLE, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_AVAILABLE, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_COMPILER_AVAILABLE, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_EXECUTION_CAPABILITIES, 1, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_QUEUE_ON_HOST_PROPERTIES, 0xFFFFFFFF, 8, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_NAME, 0xFFFFFFFF, 0, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_VENDOR, 0xFFFFFFFF, 4, VCL_INFO_TEXT),
    vclp_desc(CL_DRIVER_VERSION, 0xFFFFFFFF, 4, VCL_INFO_TEXT),
    vclp_desc(CL_DEVICE_PROFILE, 0xFFFFFFFF, 13, VCL_INFO_TEXT),
    vclp_desc(CL_DEVICE_VERSION, 0xFFFFFFFF, 0, VCL_INFO_TEXT),
    vclp_desc(CL_DEVICE_EXTENSIONS, 0xFFFFFFFF, 0, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_PLATFORM, 0xFFFFFFFF, 8, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_DOUBLE_FP_CONFIG, 0x3F, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_HALF_FP_CONFIG, 0x3F, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF, 8, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_HOST_UNIFIED_MEMORY, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR, 4, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT, 2, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_NATIVE_VECTOR_WIDTH_INT, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF, 2, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_OPENCL_C_VERSION, 0xFFFFFFFF, 0, VCL_INFO_TEXT),
    vclp_desc(CL_DEVICE_LINKER_AVAILABLE, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_BUILT_IN_KERNELS, 0, 1, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_IMAGE_MAX_BUFFER_SIZE, 0xFFFFFFFF, 8, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_IMAGE_MAX_ARRAY_SIZE, 0xFFFFFFFF, 8, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_PARENT_DEVICE, 0, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PARTITION_MAX_SUB_DEVICES, 0, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PARTITION_PROPERTIES, 0, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PARTITION_AFFINITY_DOMAIN, 0, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PARTITION_TYPE, 0, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_REFERENCE_COUNT, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PREFERRED_INTEROP_USER_SYNC, 0, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PRINTF_BUFFER_SIZE, 0x100000, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_IMAGE_PITCH_ALIGNMENT, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_IMAGE_BASE_ADDRESS_ALIGNMENT, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_MAX_READ_WRITE_IMAGE_ARGS, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_MAX_GLOBAL_VARIABLE_SIZE, 0x10000, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES, 0xFFFFFFFF, 8, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_QUEUE_ON_DEVICE_PREFERRED_SIZE, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_QUEUE_ON_DEVICE_MAX_SIZE, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_MAX_ON_DEVICE_QUEUES, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_MAX_ON_DEVICE_EVENTS, 1024, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_SVM_CAPABILITIES, 0xFFFFFFFF, 8, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_GLOBAL_VARIABLE_PREFERRED_TOTAL_SIZE, 0, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_MAX_PIPE_ARGS, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_PIPE_MAX_ACTIVE_RESERVATIONS, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_PIPE_MAX_PACKET_SIZE, 0xFFFFFFFF, 4, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_PREFERRED_PLATFORM_ATOMIC_ALIGNMENT, 0, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PREFERRED_GLOBAL_ATOMIC_ALIGNMENT, 0, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PREFERRED_LOCAL_ATOMIC_ALIGNMENT, 0, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_IL_VERSION, 0xFFFFFFFF, 11, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_MAX_NUM_SUB_GROUPS, 0xFFFFFFFF, 4, VCL_INFO_GPU),
    vclp_desc(CL_DEVICE_SUB_GROUP_INDEPENDENT_FORWARD_PROGRESS, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_NUMERIC_VERSION, 0x801000, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_OPENCL_C_NUMERIC_VERSION_KHR, 0x800000, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_EXTENSIONS_WITH_VERSION, 0xFFFFFFFF, 0, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_ILS_WITH_VERSION, 0xFFFFFFFF, 68, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_BUILT_IN_KERNELS_WITH_VERSION, 0xFFFFFFFF, 0, VCL_INFO_NONE),
    vclp_desc(CL_DEVICE_UUID_KHR, 0xFFFFFFFF, 16, VCL_INFO_GPU),
    vclp_desc(CL_DRIVER_UUID_KHR, 0xFFFFFFFF, 16, VCL_INFO_GENERIC),
    vclp_desc(CL_DEVICE_LUID_VALID_KHR, 0, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_LUID_KHR, 0, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_NODE_MASK_KHR, 0, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_ATOMIC_MEMORY_CAPABILITIES, 0x7F, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_ATOMIC_FENCE_CAPABILITIES, 0x7F, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_NON_UNIFORM_WORK_GROUP_SUPPORT, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_OPENCL_C_ALL_VERSIONS, 0xFFFFFFFF, 0, VCL_INFO_NONE),
    vclp_desc(CL_DEVICE_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, 8, 8, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_WORK_GROUP_COLLECTIVE_FUNCTIONS_SUPPORT, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_GENERIC_ADDRESS_SPACE_SUPPORT, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_OPENCL_C_FEATURES, 0xFFFFFFFF, 0, VCL_INFO_NONE),
    vclp_desc(CL_DEVICE_DEVICE_ENQUEUE_CAPABILITIES, 1, 4, VCL_INFO_FIXED),
    vclp_desc(CL_DEVICE_PIPE_SUPPORT, 1, 4, VCL_INFO_FIXED),
    vclp_desc(VCL_DEVICE_CORE_MASK_QOR, 0xFFFFFFFF, 8, VCL_INFO_GPU),
    vclp_desc(VCL_DEVICE_SCHEDULING_CONTROLS_QOR, 5, 8, VCL_INFO_FIXED),
    vclp_desc(VCL_DEVICE_JOB_SLOT_MASK_QOR, 6, 4, VCL_INFO_FIXED),
};

namespace {

// Counts the entries from the start of the table whose index equals their position, and stops at
// the first that breaks the run. The run ends at position 99, where CL_DEVICE_UUID_KHR (0x106A)
// has index 106. Moving or inserting an entry in the leading part shortens the run.
constexpr uint32_t vclp_count_direct()
{
    uint32_t n = 0;
    // The bound is tested before the entry is read. In a constant expression a read past the table
    // would not compile, so the order also matters for the static_assert below.
    while (n < VCL_DEVICE_INFO_COUNT && vcl_device_info_table[n].index == n)
        n++;
    return n;
}

// Makes the same conversion as vclp_desc, and is constexpr so that its results can serve as case
// labels in the switches on an index.
constexpr uint32_t vclp_index(uint32_t param)
{
    return param - 0x1000u;
}

// What one query answers: a scalar, a text or records built here, or a
// pointer to constant data.
struct vclp_reply {
    // The members share their bytes, so a reply holds one kind of answer at a time. The byte and
    // text forms are the largest, with room for one version record per known extension. Nothing
    // clears the union: a case that leaves part of its answer unwritten must zero that part
    // itself.
    union {
        uint64_t u64;
        uint32_t u32;
        uint64_t sizes[3];
        unsigned char bytes[VCL_EXTENSION_COUNT * VCL_EXTENSION_RECORD_SIZE];
        char text[VCL_EXTENSION_COUNT * VCL_EXTENSION_RECORD_SIZE];
    } data;
    // Points into this very object unless text() redirects it. A copied reply would still point at
    // the data of the one it was copied from, so helpers fill a reply through a pointer and do not
    // return one by value.
    const void *value = &data;
    size_t size = 0;

    // Sets four bytes and the matching size. A parameter whose CL type is 8 bytes wide has to use
    // u64() instead, because the size set here is the size reported to the application.
    void u32(uint32_t v)
    {
        data.u32 = v;
        size = 4;
    }
    void u64(uint64_t v)
    {
        data.u64 = v;
        size = 8;
    }
    // Keeps the pointer and not the characters, so the text must outlive the later copy(). The
    // size given has to count the terminator, since CL string queries report it.
    void text(const char *t, size_t n)
    {
        value = t;
        size = n;
    }
    // The common last step of both query routines. The caller's buffer size, the optional size
    // result and the status for a short buffer are all left to vcl_info_copy.
    uint32_t copy(size_t param_value_size, void *param_value, size_t *size_ret) const
    {
        return vcl_info_copy(value, size, param_value_size, param_value, size_ret);
    }
};

// The SHA-1 of the driver version text's whole buffer; its first 16 bytes.
void vclp_driver_uuid(unsigned char out[16])
{
    // A SHA-1 digest has 20 bytes and a CL UUID has 16, so the last four are dropped. The same
    // version buffer gives the same UUID in every process, and a change to any byte of it,
    // including those after the text, gives another.
    cutils_sha1 sha;
    cutils_sha1_init(&sha);
    cutils_sha1_update(&sha, buildinfo_get_version_string(), static_cast<int32_t>(buildinfo_get_version_string_size()));
    cutils_sha1_final(&sha);
    memcpy(out, sha.h, 16);
}

// Values computed from the GPU properties.
uint32_t vclp_gpu_value(vcl_device *device, uint32_t index, vclp_reply *reply)
{
    // The GPU properties are reached through the global context, which is held in a local for as
    // long as props and the GPU name are used. Without a context the query fails here, before the
    // reply is touched.
    vcl_global_context global;
    if (global.ctx == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    const base_gpu_props *props = base_get_gpu_props(global.ctx);
    switch (index) {
    case vclp_index(CL_DEVICE_VENDOR_ID):
        reply->u32(vcl_gpu_identifier(props));
        break;
    case vclp_index(CL_DEVICE_MAX_COMPUTE_UNITS):
        // The device's group number is reduced modulo the number of core groups, so it cannot
        // index past the array whatever the device returns.
        reply->u32(props->core_groups[device->compute_unit_group() % BASE_CORE_GROUP_COUNT].core_count);
        break;
    case vclp_index(CL_DEVICE_MAX_WORK_GROUP_SIZE):
        reply->u64(vcl_gpu_max_work_group_size(props));
        break;
    case vclp_index(CL_DEVICE_MAX_WORK_ITEM_SIZES):
        // CL wants one limit per dimension. All three get the whole work-group limit, so a group
        // may be as long as that limit in any single dimension; their product is still bound by
        // CL_DEVICE_MAX_WORK_GROUP_SIZE.
        for (uint64_t &s : reply->data.sizes)
            s = vcl_gpu_max_work_group_size(props);
        reply->size = sizeof reply->data.sizes;
        break;
    case vclp_index(CL_DEVICE_MAX_CLOCK_FREQUENCY):
        // CL reports MHz. The division drops the remainder, so 849999 kHz answers 849.
        reply->u32(vcl_gpu_max_clock_khz(props) / 1000);
        break;
    case vclp_index(CL_DEVICE_MAX_MEM_ALLOC_SIZE):
    case vclp_index(CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE):
        // Both limits come from the same allocation rule. It is given the memory size before the 4
        // GiB ceiling that the CL_DEVICE_GLOBAL_MEM_SIZE case applies, so the two answers do not
        // share that ceiling.
        reply->u64(vcl_device_max_alloc_size_for(vcl_gpu_memory_size(props)));
        break;
    case vclp_index(CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE):
        // The property is a base-2 logarithm: 6 gives a line of 64 bytes. The mask keeps the shift
        // count below the width of the 32-bit operand, as C++ requires.
        reply->u32(1u << (vcl_gpu_l2_log2_line_size(props) & 31));
        break;
    case vclp_index(CL_DEVICE_GLOBAL_MEM_CACHE_SIZE):
        // Slice count times slice size, the latter again as a logarithm: 4 slices of log2 size 18
        // (256 KiB) give 1 MiB. The count is widened first, so the product may exceed 32 bits, and
        // the mask keeps the shift below 64.
        reply->u64(static_cast<uint64_t>(vcl_gpu_l2_slice_count(props)) << (vcl_gpu_l2_log2_slice_size(props) & 63));
        break;
    case vclp_index(CL_DEVICE_GLOBAL_MEM_SIZE): {
        // The reported memory stops at 4 GiB: a system with 3 GiB answers 3 GiB, one with 8 GiB
        // answers 4 GiB.
        constexpr uint64_t limit = 0x100000000ull;
        uint64_t memory = vcl_gpu_memory_size(props);
        reply->u64(memory < limit ? memory : limit);
        break;
    }
    case vclp_index(CL_DEVICE_NAME):
        // The name is formatted straight into the reply, and the returned size already counts the
        // terminator. The table has size 0 for this entry because the length depends on the GPU.
        reply->size = vcl_device_format_name(reply->data.text, base_get_gpu_name(global.ctx), props->major_revision,
                                             props->minor_revision);
        break;
    case vclp_index(CL_DEVICE_SVM_CAPABILITIES):
        // Fine-grain buffers and SVM atomics are offered when the coherency mode is 1. Any other
        // mode leaves coarse-grain buffers alone, which need map and unmap calls for the host to
        // see GPU writes.
        reply->u64(vcl_gpu_coherency_mode(props) == 1
                       ? CL_DEVICE_SVM_COARSE_GRAIN_BUFFER | CL_DEVICE_SVM_FINE_GRAIN_BUFFER | CL_DEVICE_SVM_ATOMICS
                       : CL_DEVICE_SVM_COARSE_GRAIN_BUFFER);
        break;
    case vclp_index(CL_DEVICE_MAX_NUM_SUB_GROUPS):
        // Divides the largest work-group by 8 and rounds up, so a partly filled last sub-group
        // counts: 1024 items give 128 sub-groups, and 1020 items also give 128.
        reply->u32((vcl_gpu_max_work_group_size(props) + 7) / 8);
        break;
    case vclp_index(CL_DEVICE_UUID_KHR): {
        // Spreads the GPU identifier over the first four bytes, lowest byte first, sets byte 4 to
        // 1 and leaves the other eleven zero. An identifier of 0x12345678 starts 78 56 34 12 01.
        // Equal GPUs therefore get equal UUIDs.
        uint32_t id = vcl_gpu_identifier(props);
        memset(reply->data.bytes, 0, 16);
        for (int i = 0; i < 4; i++)
            reply->data.bytes[i] = static_cast<unsigned char>(id >> (8 * i));
        reply->data.bytes[4] = 1;
        reply->size = 16;
        break;
    }
    case vclp_index(VCL_DEVICE_CORE_MASK_QOR):
        reply->u64(vcl_gpu_shader_core_mask(props));
        break;
    default:
        // Reached when a table entry is marked VCL_INFO_GPU but has no case above. The query then
        // succeeds with nothing to return, so adding such an entry also means adding its case
        // here.
        reply->size = 0;
        break;
    }
    return VCL_STATUS_SUCCESS;
}

// Returns the text of a VCL_INFO_TEXT entry and its size with the terminator. The size comes from
// the text itself and not from the table entry, so a changed text needs no matching change of the
// table for the answer to be right.
const char *vclp_fixed_text(uint32_t index, size_t *size)
{
    switch (index) {
    case vclp_index(CL_DEVICE_VENDOR):
        *size = sizeof "Qor";
        return "Qor";
    case vclp_index(CL_DRIVER_VERSION):
        *size = sizeof "2.1";
        return "2.1";
    case vclp_index(CL_DEVICE_PROFILE):
        *size = sizeof "FULL_PROFILE";
        return "FULL_PROFILE";
    case vclp_index(CL_DEVICE_VERSION): {
        vcl_version_text v = vcl_version_text_get();
        *size = v.size;
        return v.text;
    }
    case vclp_index(CL_DEVICE_OPENCL_C_VERSION): {
        vcl_version_text v = vcl_opencl_c_version_text_get();
        *size = v.size;
        return v.text;
    }
    default:
        *size = 0;
        // An index without a text still gets a valid pointer, with size 0, so the caller can hand
        // both to reply.text() without a test.
        return "";
    }
}

// The 4-byte value of a fixed entry, as the generic routine reads it.
uint32_t vclp_table_u32(vcl_device *device, uint32_t index, uint32_t *value)
{
    // Handed over as the size result and then dropped; the two entries read this way are both 4
    // bytes wide.
    size_t size = sizeof *value;
    *value = 0;
    return device->get_table_info(index, sizeof *value, value, &size);
}

} // namespace

// Computed by the compiler, so it is ready before any code runs, including constructors of other
// globals that might look up an entry.
const uint32_t vcl_device_info_direct_count = vclp_count_direct();
static_assert(vclp_count_direct() == 99, "the entries up to CL_DEVICE_BUILT_IN_KERNELS_WITH_VERSION are direct");

const vcl_device_info_desc *vcl_device_info_find(uint32_t index)
{
    // For the leading entries, position and index are the same number, so no comparison is needed.
    // The static_assert above guards this: if a table edit broke the run, this branch would
    // otherwise cover fewer entries without notice.
    if (index < vcl_device_info_direct_count)
        return &vcl_device_info_table[index];
    // The remaining 18 entries are out of order and are searched one by one.
    // CL_DEVICE_ATOMIC_MEMORY_CAPABILITIES has index 99, for example, but stands at position 104,
    // behind the UUID and LUID entries.
    for (uint32_t i = vcl_device_info_direct_count; i < VCL_DEVICE_INFO_COUNT; i++) {
        if (vcl_device_info_table[i].index == index)
            return &vcl_device_info_table[i];
    }
    return nullptr;
}

size_t vcl_device_format_name(char out[32], const char *marketing_name, uint32_t major, uint32_t minor)
{
    // Cutting is left to the 32-byte limit, so a long marketing name loses its end and possibly
    // the revision too.
    int32_t n = cutils_snprintf(out, 32, "%s r%up%u", marketing_name, major, minor);
    if (n < 0) {
        out[0] = '\0';
        return 1;
    }
    // The formatter's result can exceed what was stored, so it is held to the 31 characters that
    // fit: a text of 8 characters returns 9, and one that would need 40 returns 32.
    return (n < 31 ? static_cast<size_t>(n) : 31) + 1;
}

// Finds the entry and lets its source decide where the answer comes from. The device itself
// matters just for GPU entries; fixed values and texts are the same on every device. Entries that
// belong to the generic routine answer size 0 here, so a query for them has to start at
// vcl_device_get_info.
uint32_t vcl_device_get_table_info(vcl_device *device, uint32_t index, size_t size, void *value, size_t *size_ret)
{
    const vcl_device_info_desc *desc = vcl_device_info_find(index);
    // Rejects parameters the table does not know, as well as a source number outside the five
    // defined ones.
    if (desc == nullptr || desc->source > VCL_INFO_NONE)
        return VCL_STATUS_INVALID_VALUE;
    vclp_reply reply;
    switch (desc->source) {
    case VCL_INFO_FIXED:
        // Little-endian: the low bytes of the value are the value of its size.
        reply.data.u64 = desc->value;
        // The size must not exceed 8, as that is all the union has been given.
        // CL_DEVICE_BUILT_IN_KERNELS, with value 0 and size 1, comes out as a lone terminator,
        // which is the empty string.
        reply.size = desc->size;
        break;
    case VCL_INFO_TEXT: {
        size_t n = 0;
        const char *text = vclp_fixed_text(index, &n);
        reply.text(text, n);
        break;
    }
    case VCL_INFO_GPU: {
        // A failure is passed on before anything is copied, so the caller's buffer and size result
        // stay as they were.
        uint32_t status = vclp_gpu_value(device, index, &reply);
        if (status != VCL_STATUS_SUCCESS)
            return status;
        break;
    }
    default: // the generic routine's own values, and none
        reply.size = 0;
        break;
    }
    return reply.copy(size, value, size_ret);
}

// Answers what depends on the device object and sends the rest to the device's own get_table_info.
// An entry marked VCL_INFO_GENERIC needs a case in this switch: without one it would fall to the
// table routine, which has no value for it.
uint32_t vcl_device_get_info(vcl_device *device, uint32_t index, size_t size, void *value, size_t *size_ret)
{
    // The shift binds tighter than the mask, so this picks the single bit of the extension. The
    // two flags decide below whether the double- and half-precision entries of the table apply.
    const bool fp64 = (device->extension_mask >> VCL_EXT_KHR_FP64 & 1) != 0;
    const bool fp16 = (device->extension_mask >> VCL_EXT_KHR_FP16 & 1) != 0;
    vclp_reply reply;
    switch (index + 0x1000u) {
    case CL_DEVICE_TYPE:
        reply.u64(device->device_type);
        break;
    case CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS:
        reply.u32(device->max_work_item_dimensions);
        break;
    case CL_DEVICE_ADDRESS_BITS:
        reply.u32(device->address_bits);
        break;
    case CL_DEVICE_MAX_READ_IMAGE_ARGS:
        reply.u32(device->max_read_image_args);
        break;
    case CL_DEVICE_MAX_WRITE_IMAGE_ARGS:
        reply.u32(device->max_write_image_args);
        break;
    case CL_DEVICE_IMAGE2D_MAX_WIDTH:
        reply.u64(device->image2d_max_width);
        break;
    case CL_DEVICE_IMAGE2D_MAX_HEIGHT:
        reply.u64(device->image2d_max_height);
        break;
    case CL_DEVICE_IMAGE3D_MAX_WIDTH:
        reply.u64(device->image3d_max_width);
        break;
    case CL_DEVICE_IMAGE3D_MAX_HEIGHT:
        reply.u64(device->image3d_max_height);
        break;
    case CL_DEVICE_IMAGE3D_MAX_DEPTH:
        reply.u64(device->image3d_max_depth);
        break;
    case CL_DEVICE_IMAGE_SUPPORT:
        reply.u32((device->capabilities & VCL_DEVICE_IMAGE_SUPPORT) != 0 ? CL_TRUE : CL_FALSE);
        break;
    case CL_DEVICE_MAX_SAMPLERS:
        reply.u32(device->max_samplers);
        break;
    case CL_DEVICE_MEM_BASE_ADDR_ALIGN:
        reply.u32(device->mem_base_addr_align);
        break;
    case CL_DEVICE_QUEUE_ON_HOST_PROPERTIES:
        reply.u64(device->queue_properties_host);
        break;
    case CL_DEVICE_EXTENSIONS:
        // The text is built from the device's extension bits, so it names the same extensions as
        // the versioned list further down, which reads the same mask.
        reply.size = vcl_extension_string(device->extension_mask, reply.data.text);
        break;
    case CL_DEVICE_PLATFORM: {
        vcl_platform *platform = vcl_platform_get();
        // Cleared first because a handle may be narrower than 8 bytes. With no platform the query
        // still succeeds and answers a null handle.
        reply.data.u64 = 0;
        if (platform != nullptr) {
            cl_platform_id handle = platform->handle();
            memcpy(&reply.data.u64, &handle, sizeof handle);
        }
        // The size of a pointer in this build, 4 or 8 bytes, whereas the table entry states a
        // fixed 8.
        reply.size = sizeof(cl_platform_id);
        break;
    }
    case CL_DEVICE_IMAGE_MAX_BUFFER_SIZE:
        reply.u64(device->image_max_buffer_size);
        break;
    case CL_DEVICE_IMAGE_MAX_ARRAY_SIZE:
        reply.u64(device->image_max_array_size);
        break;
    case CL_DEVICE_IMAGE_PITCH_ALIGNMENT:
        reply.u32(device->image_pitch_alignment);
        break;
    case CL_DEVICE_IMAGE_BASE_ADDRESS_ALIGNMENT:
        reply.u32(device->image_base_address_alignment);
        break;
    case CL_DEVICE_MAX_READ_WRITE_IMAGE_ARGS:
        reply.u32(device->max_read_write_image_args);
        break;
    case CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES:
        reply.u64(device->queue_properties_device);
        break;
    case CL_DEVICE_QUEUE_ON_DEVICE_PREFERRED_SIZE:
        reply.u32(device->queue_on_device_preferred_size);
        break;
    case CL_DEVICE_QUEUE_ON_DEVICE_MAX_SIZE:
        reply.u32(device->queue_on_device_max_size);
        break;
    case CL_DEVICE_MAX_ON_DEVICE_QUEUES:
        reply.u32(device->max_on_device_queues);
        break;
    case CL_DEVICE_MAX_PIPE_ARGS:
        reply.u32(device->max_pipe_args);
        break;
    case CL_DEVICE_PIPE_MAX_ACTIVE_RESERVATIONS:
        reply.u32(device->pipe_max_active_reservations);
        break;
    case CL_DEVICE_PIPE_MAX_PACKET_SIZE:
        reply.u32(device->pipe_max_packet_size);
        break;
    case CL_DEVICE_IL_VERSION:
        // Ten characters and the terminator make 11 bytes, the size the table gives for this
        // entry.
        reply.text("SPIR-V_1.0", sizeof "SPIR-V_1.0");
        break;
    case CL_DEVICE_EXTENSIONS_WITH_VERSION:
        reply.size = vcl_extension_versions(device->extension_mask, reply.data.bytes);
        break;
    case CL_DEVICE_ILS_WITH_VERSION: {
        uint32_t version = CL_MAKE_VERSION(1, 0, 0);
        // Clears the record before the version and the short name go in, so the unused end of the
        // name field holds zeros and not stack contents.
        memset(reply.data.bytes, 0, VCL_EXTENSION_RECORD_SIZE);
        memcpy(reply.data.bytes, &version, sizeof version);
        // A record is the 4-byte version followed by the name, so the name starts at byte 4. Both
        // lists of versioned names use this layout.
        memcpy(reply.data.bytes + sizeof version, "SPIR-V", sizeof "SPIR-V");
        reply.size = VCL_EXTENSION_RECORD_SIZE;
        break;
    }
    case CL_DRIVER_UUID_KHR:
        vclp_driver_uuid(reply.data.bytes);
        reply.size = 16;
        break;
    case CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE:
    case CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE:
        // With the extension, the table's width is passed through. Without it the width is 0,
        // which is how CL says that a device lacks the type. The half-precision cases below follow
        // the same pattern.
        if (fp64)
            return device->get_table_info(index, size, value, size_ret);
        reply.u32(0);
        break;
    case CL_DEVICE_DOUBLE_FP_CONFIG:
        if (fp64)
            return device->get_table_info(index, size, value, size_ret);
        // Written as 8 bytes because a floating-point configuration is a 64-bit field in CL,
        // unlike the 4-byte vector widths above. Zero means no double-precision support.
        reply.u64(0);
        break;
    case CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF:
    case CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF:
        if (fp16)
            return device->get_table_info(index, size, value, size_ret);
        reply.u32(0);
        break;
    case CL_DEVICE_HALF_FP_CONFIG:
        if (fp16)
            return device->get_table_info(index, size, value, size_ret);
        reply.u64(0);
        break;
    case CL_DEVICE_GLOBAL_MEM_CACHE_TYPE:
    case CL_DEVICE_LOCAL_MEM_TYPE: {
        // The table holds the local memory type one below its CL value.
        uint32_t v = 0;
        uint32_t status = vclp_table_u32(device, index, &v);
        if (status != VCL_STATUS_SUCCESS)
            return status;
        // For local memory the table's 1 becomes 2, the value of CL_GLOBAL: local memory is
        // ordinary global memory on this device. The cache type passes through unchanged.
        reply.u32(index + 0x1000u == CL_DEVICE_LOCAL_MEM_TYPE ? v + 1 : v);
        break;
    }
    default:
        // The original buffer and size result are handed on, so the table routine does the copying
        // and its status is final.
        return device->get_table_info(index, size, value, size_ret);
    }
    return reply.copy(size, value, size_ret);
}
