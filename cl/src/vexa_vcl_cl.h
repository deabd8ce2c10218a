#ifndef VEXA_VCL_CL_H
#define VEXA_VCL_CL_H

// The Khronos OpenCL headers as the runtime sees them: every version up to
// 3.0 with its deprecated entries (the runtime defines them too), the ICD
// dispatch table, and the declarations of our own vendor extensions.

#define CL_TARGET_OPENCL_VERSION 300
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_2_0_APIS
#define CL_USE_DEPRECATED_OPENCL_2_1_APIS
#define CL_USE_DEPRECATED_OPENCL_2_2_APIS

#include <CL/cl.h>
#include <CL/cl_egl.h>
#include <CL/cl_ext.h>
#include <CL/cl_icd.h>

#include <stdint.h>

// cl_qor_import_memory: buffers over application memory or a dma_buf.
typedef intptr_t cl_import_properties_qor;
extern "C" cl_mem CL_API_CALL clImportMemoryQOR(cl_context context, cl_mem_flags flags,
                                                const cl_import_properties_qor *properties, void *memory, size_t size,
                                                cl_int *errcode_ret);

// Context properties of cl_qor_printf: the function that receives printf
// output, and the size of the printf buffer.
#define CL_PRINTF_CALLBACK_QOR 0x40B0
#define CL_PRINTF_BUFFERSIZE_QOR 0x40B1

// Device information of our extensions: the shader-core mask
// (cl_qor_core_id), the scheduling-control capabilities
// (cl_qor_scheduling_controls) and the job-slot mask
// (cl_qor_job_slot_selection).
#define VCL_DEVICE_CORE_MASK_QOR 0x40BF
#define VCL_DEVICE_SCHEDULING_CONTROLS_QOR 0x41E4
#define VCL_DEVICE_JOB_SLOT_MASK_QOR 0x41E0

// The exported cl* names may be bound to another library's functions of the
// same name (an application links the ICD loader, which defines them all),
// so the dispatch table and the extension-function table reach our entry
// points through hidden aliases, which always bind inside this library.
// VCL_LOCAL_ALIAS goes beside the definition of the entry point;
// VCL_LOCAL_DECLARE where another file names it.
#define VCL_LOCAL(name) vcl_local_##name
#define VCL_LOCAL_DECLARE(name) extern "C" __typeof__(name) vcl_local_##name __attribute__((visibility("hidden")))
#define VCL_LOCAL_ALIAS(name)                                                                                          \
    extern "C" __typeof__(name) vcl_local_##name __attribute__((alias(#name), visibility("hidden")))

#endif
