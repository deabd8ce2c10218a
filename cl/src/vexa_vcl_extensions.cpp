// Extension table, strings and records, and the extension functions.

#include "cl/src/vexa_vcl_extensions.h"

#include <string.h>

#include "cl/src/vexa_vcl_cl.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

// Turns a 64-bit extension mask into the extension string or into fixed-size name-and-version
// records, and finds extension functions by name. Both builders walk the same table, where an
// entry's index is its mask bit, and both can run without a buffer to obtain the size first. The
// lookup uses a separate table of names and entry points. These declarations come first because
// that table takes the address of each function's local name.
VCL_LOCAL_DECLARE(clCreateFromEGLImageKHR);
VCL_LOCAL_DECLARE(clEnqueueAcquireEGLObjectsKHR);
VCL_LOCAL_DECLARE(clEnqueueReleaseEGLObjectsKHR);
VCL_LOCAL_DECLARE(clIcdGetPlatformIDsKHR);
VCL_LOCAL_DECLARE(clImportMemoryQOR);
VCL_LOCAL_DECLARE(clCreateCommandQueueWithPropertiesKHR);
VCL_LOCAL_DECLARE(clGetKernelSubGroupInfoKHR);
VCL_LOCAL_DECLARE(clCreateProgramWithILKHR);

namespace {

// The major number starts at bit 22 and the minor at bit 12: 1 << 22 is 0x400000 for 1.0.0, and 1
// << 12 is 0x1000 for 0.1.0.
constexpr uint64_t vclp_version_1_0_0 = 0x400000;
constexpr uint64_t vclp_version_0_1_0 = 0x1000;

// `name` must be a string literal: sizeof then counts its characters and the terminator, 12 for
// "cl_khr_fp64". A pointer would give the pointer's size.
#define VCLP_EXT(name, version)                                                                                        \
    {                                                                                                                  \
        name, sizeof name, version                                                                                     \
    }

} // namespace

// Position is meaning here: moving an entry changes its mask bit and breaks the VCL_EXT_*
// constants, such as cl_khr_fp64 at 6 and cl_qor_import_memory at 25. A name with its terminator
// must also fit the 64-byte field of a record.
const vcl_extension vcl_extension_table[VCL_EXTENSION_COUNT] = {
    VCLP_EXT("cl_khr_global_int32_base_atomics", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_global_int32_extended_atomics", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_local_int32_base_atomics", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_local_int32_extended_atomics", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_byte_addressable_store", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_3d_image_writes", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_fp64", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_int64_base_atomics", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_int64_extended_atomics", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_fp16", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_icd", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_egl_image", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_image2d_from_buffer", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_depth_images", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_subgroups", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_il_program", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_priority_hints", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_create_command_queue", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_spirv_no_integer_wrap_decoration", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_extended_versioning", vclp_version_1_0_0),
    VCLP_EXT("cl_khr_device_uuid", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_core_id", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_printf", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_thread_limit_hint", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_non_uniform_work_group_size", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_import_memory", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_import_memory_dma_buf", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_import_memory_host", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_import_memory_protected", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_import_memory_android_hardware_buffer", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_integer_dot_product_int8", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_integer_dot_product_accumulate_int8", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_integer_dot_product_accumulate_int16", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_integer_dot_product_accumulate_saturate_int8", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_job_slot_selection", vclp_version_1_0_0),
    VCLP_EXT("cl_qor_scheduling_controls", vclp_version_0_1_0),
};

// Meant to be called with NULL for the size and then with a buffer of at least that size. Bits 6
// and 9 give 12 + 12 = 24: two names of 11 characters, one blank and the terminator.
size_t vcl_extension_string(uint64_t mask, char *out)
{
    size_t size = 0;
    for (uint32_t bit = 0; bit < VCL_EXTENSION_COUNT; bit++) {
        if ((mask >> bit & 1) == 0)
            continue;
        const vcl_extension &e = vcl_extension_table[bit];
        if (out != nullptr) {
            // The blank after each name; the last one becomes the terminator.
            memcpy(out + size, e.name, e.name_size - 1);
            out[size + e.name_size - 1] = ' ';
        }
        // name_size counts the terminator, and the blank takes its place, so the sum is already
        // right for separated names.
        size += e.name_size;
    }
    // Without this case an empty mask would index out[size - 1] with size 0, far outside the
    // buffer.
    if (size == 0) {
        if (out != nullptr)
            out[0] = '\0';
        return 1;
    }
    if (out != nullptr)
        out[size - 1] = '\0';
    return size;
}

// The record offset is the running size, so records are packed with no gaps for unset bits: bits 6
// and 9 give 136 bytes, with the second record at 68. An empty mask returns 0, not 1 as the string
// does.
size_t vcl_extension_versions(uint64_t mask, void *out)
{
    size_t size = 0;
    for (uint32_t bit = 0; bit < VCL_EXTENSION_COUNT; bit++) {
        if ((mask >> bit & 1) == 0)
            continue;
        if (out != nullptr) {
            unsigned char *record = static_cast<unsigned char *>(out) + size;
            const vcl_extension &e = vcl_extension_table[bit];
            uint32_t version = static_cast<uint32_t>(e.version);
            // Copied bytewise, so `out` needs no particular alignment.
            memcpy(record, &version, 4);
            // Clears the whole name field first, so the bytes behind a short name are zero and not
            // whatever the caller's buffer held.
            memset(record + 4, 0, VCL_EXTENSION_RECORD_SIZE - 4);
            memcpy(record + 4, e.name, e.name_size);
        }
        size += VCL_EXTENSION_RECORD_SIZE;
    }
    return size;
}

// Builds the lookup name and the entry point from one token, so they cannot drift apart. The
// address is stored as an untyped pointer, and a caller has to cast it back to the function's own
// signature before calling it.
#define VCLP_FN(name)                                                                                                  \
    {                                                                                                                  \
#name, sizeof #name, reinterpret_cast < void *>(&VCL_LOCAL(name))                                              \
    }

const vcl_extension_function vcl_extension_function_table[VCL_EXTENSION_FUNCTION_COUNT] = {
    VCLP_FN(clCreateFromEGLImageKHR),
    VCLP_FN(clEnqueueAcquireEGLObjectsKHR),
    VCLP_FN(clEnqueueReleaseEGLObjectsKHR),
    VCLP_FN(clIcdGetPlatformIDsKHR),
    VCLP_FN(clImportMemoryQOR),
    VCLP_FN(clCreateCommandQueueWithPropertiesKHR),
    VCLP_FN(clGetKernelSubGroupInfoKHR),
    VCLP_FN(clCreateProgramWithILKHR),
};

// A linear search, ample for eight entries. An unknown name yields NULL.
void *vcl_extension_function_find(const char *name)
{
    // Over the entry's whole name with its terminator: a prefix of a name
    // matches nothing.
    for (const vcl_extension_function &f : vcl_extension_function_table) {
        if (cutils_cstr_strncmp(name, f.name, f.name_size) == 0)
            return f.entry;
    }
    return nullptr;
}
