// The ICD dispatch table: the first word of every handle points here, and
// the ICD loader calls through it. Its 144 entries are laid out as the
// Khronos loader expects (clGetPlatformIDs to clSetDefaultDeviceCommandQueue);
// an entry stays NULL while the runtime does not provide the function, and
// always for the GL, Direct3D and DX9 sharing functions, the EXT device
// functions and the GL and EGL sync events.

#include <stddef.h>

#include "cl/src/vexa_vcl_object.h"

// Builds the constant table of function pointers through which calls on this runtime's handles
// arrive. The declarations bring the runtime's own entry points into scope, vclp_make_dispatch
// stores each of them in the member of the same name, and the result initialises
// vcl_icd_dispatch_table once. The two lists run in the same order with 86 names each, so an added
// function needs a line in both. Nothing here changes the table afterwards, so it can be read from
// several threads without a lock.
VCL_LOCAL_DECLARE(clGetPlatformIDs);
VCL_LOCAL_DECLARE(clGetPlatformInfo);
VCL_LOCAL_DECLARE(clGetDeviceIDs);
VCL_LOCAL_DECLARE(clGetDeviceInfo);
VCL_LOCAL_DECLARE(clCreateContext);
VCL_LOCAL_DECLARE(clCreateContextFromType);
VCL_LOCAL_DECLARE(clRetainContext);
VCL_LOCAL_DECLARE(clReleaseContext);
VCL_LOCAL_DECLARE(clGetContextInfo);
VCL_LOCAL_DECLARE(clCreateBuffer);
VCL_LOCAL_DECLARE(clCreateSubBuffer);
VCL_LOCAL_DECLARE(clRetainMemObject);
VCL_LOCAL_DECLARE(clReleaseMemObject);
VCL_LOCAL_DECLARE(clGetMemObjectInfo);
VCL_LOCAL_DECLARE(clSetMemObjectDestructorCallback);
VCL_LOCAL_DECLARE(clCreateProgramWithSource);
VCL_LOCAL_DECLARE(clCreateProgramWithBinary);
VCL_LOCAL_DECLARE(clRetainProgram);
VCL_LOCAL_DECLARE(clReleaseProgram);
VCL_LOCAL_DECLARE(clBuildProgram);
VCL_LOCAL_DECLARE(clUnloadCompiler);
VCL_LOCAL_DECLARE(clGetProgramInfo);
VCL_LOCAL_DECLARE(clGetProgramBuildInfo);
VCL_LOCAL_DECLARE(clCreateProgramWithBuiltInKernels);
VCL_LOCAL_DECLARE(clCompileProgram);
VCL_LOCAL_DECLARE(clLinkProgram);
VCL_LOCAL_DECLARE(clUnloadPlatformCompiler);
VCL_LOCAL_DECLARE(clCreateProgramWithIL);
VCL_LOCAL_DECLARE(clCreateKernel);
VCL_LOCAL_DECLARE(clCreateKernelsInProgram);
VCL_LOCAL_DECLARE(clCloneKernel);
VCL_LOCAL_DECLARE(clGetKernelArgInfo);
VCL_LOCAL_DECLARE(clSetKernelArg);
VCL_LOCAL_DECLARE(clSetKernelArgSVMPointer);
VCL_LOCAL_DECLARE(clSetKernelExecInfo);
VCL_LOCAL_DECLARE(clRetainKernel);
VCL_LOCAL_DECLARE(clReleaseKernel);
VCL_LOCAL_DECLARE(clGetKernelInfo);
VCL_LOCAL_DECLARE(clGetKernelWorkGroupInfo);
VCL_LOCAL_DECLARE(clGetKernelSubGroupInfo);
VCL_LOCAL_DECLARE(clCreateCommandQueue);
VCL_LOCAL_DECLARE(clRetainCommandQueue);
VCL_LOCAL_DECLARE(clReleaseCommandQueue);
VCL_LOCAL_DECLARE(clGetCommandQueueInfo);
VCL_LOCAL_DECLARE(clSetCommandQueueProperty);
VCL_LOCAL_DECLARE(clFlush);
VCL_LOCAL_DECLARE(clFinish);
VCL_LOCAL_DECLARE(clCreateCommandQueueWithProperties);
VCL_LOCAL_DECLARE(clSetDefaultDeviceCommandQueue);
VCL_LOCAL_DECLARE(clGetExtensionFunctionAddress);
VCL_LOCAL_DECLARE(clCreateSubDevices);
VCL_LOCAL_DECLARE(clRetainDevice);
VCL_LOCAL_DECLARE(clReleaseDevice);
VCL_LOCAL_DECLARE(clGetExtensionFunctionAddressForPlatform);
VCL_LOCAL_DECLARE(clGetDeviceAndHostTimer);
VCL_LOCAL_DECLARE(clGetHostTimer);
VCL_LOCAL_DECLARE(clCreateUserEvent);
VCL_LOCAL_DECLARE(clRetainEvent);
VCL_LOCAL_DECLARE(clReleaseEvent);
VCL_LOCAL_DECLARE(clSetUserEventStatus);
VCL_LOCAL_DECLARE(clGetEventInfo);
VCL_LOCAL_DECLARE(clSetEventCallback);
VCL_LOCAL_DECLARE(clGetEventProfilingInfo);
VCL_LOCAL_DECLARE(clWaitForEvents);
VCL_LOCAL_DECLARE(clEnqueueMarkerWithWaitList);
VCL_LOCAL_DECLARE(clEnqueueBarrierWithWaitList);
VCL_LOCAL_DECLARE(clEnqueueMarker);
VCL_LOCAL_DECLARE(clEnqueueWaitForEvents);
VCL_LOCAL_DECLARE(clEnqueueBarrier);
VCL_LOCAL_DECLARE(clEnqueueReadBuffer);
VCL_LOCAL_DECLARE(clEnqueueWriteBuffer);
VCL_LOCAL_DECLARE(clEnqueueReadBufferRect);
VCL_LOCAL_DECLARE(clEnqueueWriteBufferRect);
VCL_LOCAL_DECLARE(clEnqueueCopyBuffer);
VCL_LOCAL_DECLARE(clEnqueueCopyBufferRect);
VCL_LOCAL_DECLARE(clEnqueueMapBuffer);
VCL_LOCAL_DECLARE(clEnqueueUnmapMemObject);
VCL_LOCAL_DECLARE(clEnqueueMigrateMemObjects);
VCL_LOCAL_DECLARE(clSVMAlloc);
VCL_LOCAL_DECLARE(clSVMFree);
VCL_LOCAL_DECLARE(clEnqueueSVMFree);
VCL_LOCAL_DECLARE(clEnqueueSVMMemcpy);
VCL_LOCAL_DECLARE(clEnqueueSVMMemFill);
VCL_LOCAL_DECLARE(clEnqueueSVMMap);
VCL_LOCAL_DECLARE(clEnqueueSVMUnmap);
VCL_LOCAL_DECLARE(clEnqueueSVMMigrateMem);

namespace {

// The loader finds an entry by its position, not by its name, so a member placed before this one
// would shift every later call to the wrong function.
static_assert(offsetof(cl_icd_dispatch, clGetPlatformIDs) == 0, "the table starts with clGetPlatformIDs");
// Entry 143 counted from 0 is the 144th, at byte 1144 with 8-byte pointers. Together with the
// assertion above this pins both ends of the layout: a member added or dropped in between breaks
// the build. Two members swapped between the ends would still pass.
static_assert(offsetof(cl_icd_dispatch, clSetDefaultDeviceCommandQueue) == 143 * sizeof(void *),
              "the loader's layout has 144 entries up to clSetDefaultDeviceCommandQueue");

// Assigning by member name keeps the layout a matter of cl_icd_dispatch alone: reordering the
// lines below changes nothing, while reordering the struct moves the entries. Being constexpr, the
// function can run during compilation and must not do anything that needs run time.
constexpr cl_icd_dispatch vclp_make_dispatch()
{
    // The empty braces null every member, so an entry without an assignment below is a null
    // pointer and not an indeterminate one. The constexpr evaluation relies on this as well, since
    // it may not copy indeterminate pointers.
    cl_icd_dispatch d{};
    d.clGetPlatformIDs = VCL_LOCAL(clGetPlatformIDs);
    d.clGetPlatformInfo = VCL_LOCAL(clGetPlatformInfo);
    d.clGetDeviceIDs = VCL_LOCAL(clGetDeviceIDs);
    d.clGetDeviceInfo = VCL_LOCAL(clGetDeviceInfo);
    d.clCreateContext = VCL_LOCAL(clCreateContext);
    d.clCreateContextFromType = VCL_LOCAL(clCreateContextFromType);
    d.clRetainContext = VCL_LOCAL(clRetainContext);
    d.clReleaseContext = VCL_LOCAL(clReleaseContext);
    d.clGetContextInfo = VCL_LOCAL(clGetContextInfo);
    d.clCreateBuffer = VCL_LOCAL(clCreateBuffer);
    d.clCreateSubBuffer = VCL_LOCAL(clCreateSubBuffer);
    d.clRetainMemObject = VCL_LOCAL(clRetainMemObject);
    d.clReleaseMemObject = VCL_LOCAL(clReleaseMemObject);
    d.clGetMemObjectInfo = VCL_LOCAL(clGetMemObjectInfo);
    d.clSetMemObjectDestructorCallback = VCL_LOCAL(clSetMemObjectDestructorCallback);
    d.clCreateProgramWithSource = VCL_LOCAL(clCreateProgramWithSource);
    d.clCreateProgramWithBinary = VCL_LOCAL(clCreateProgramWithBinary);
    d.clRetainProgram = VCL_LOCAL(clRetainProgram);
    d.clReleaseProgram = VCL_LOCAL(clReleaseProgram);
    d.clBuildProgram = VCL_LOCAL(clBuildProgram);
    // This function takes no handle, unlike clUnloadPlatformCompiler below, whose platform
    // argument leads a caller to this table.
    d.clUnloadCompiler = VCL_LOCAL(clUnloadCompiler);
    d.clGetProgramInfo = VCL_LOCAL(clGetProgramInfo);
    d.clGetProgramBuildInfo = VCL_LOCAL(clGetProgramBuildInfo);
    d.clCreateProgramWithBuiltInKernels = VCL_LOCAL(clCreateProgramWithBuiltInKernels);
    d.clCompileProgram = VCL_LOCAL(clCompileProgram);
    d.clLinkProgram = VCL_LOCAL(clLinkProgram);
    d.clUnloadPlatformCompiler = VCL_LOCAL(clUnloadPlatformCompiler);
    d.clCreateProgramWithIL = VCL_LOCAL(clCreateProgramWithIL);
    d.clCreateKernel = VCL_LOCAL(clCreateKernel);
    d.clCreateKernelsInProgram = VCL_LOCAL(clCreateKernelsInProgram);
    d.clCloneKernel = VCL_LOCAL(clCloneKernel);
    d.clGetKernelArgInfo = VCL_LOCAL(clGetKernelArgInfo);
    d.clSetKernelArg = VCL_LOCAL(clSetKernelArg);
    d.clSetKernelArgSVMPointer = VCL_LOCAL(clSetKernelArgSVMPointer);
    d.clSetKernelExecInfo = VCL_LOCAL(clSetKernelExecInfo);
    d.clRetainKernel = VCL_LOCAL(clRetainKernel);
    d.clReleaseKernel = VCL_LOCAL(clReleaseKernel);
    d.clGetKernelInfo = VCL_LOCAL(clGetKernelInfo);
    d.clGetKernelWorkGroupInfo = VCL_LOCAL(clGetKernelWorkGroupInfo);
    d.clGetKernelSubGroupInfo = VCL_LOCAL(clGetKernelSubGroupInfo);
    // The older call and clCreateCommandQueueWithProperties have separate entries, because the
    // loader forwards each API function to its own slot. Filling just one of them would leave
    // applications written for the other OpenCL version with a null pointer.
    d.clCreateCommandQueue = VCL_LOCAL(clCreateCommandQueue);
    d.clRetainCommandQueue = VCL_LOCAL(clRetainCommandQueue);
    d.clReleaseCommandQueue = VCL_LOCAL(clReleaseCommandQueue);
    d.clGetCommandQueueInfo = VCL_LOCAL(clGetCommandQueueInfo);
    d.clSetCommandQueueProperty = VCL_LOCAL(clSetCommandQueueProperty);
    d.clFlush = VCL_LOCAL(clFlush);
    d.clFinish = VCL_LOCAL(clFinish);
    d.clCreateCommandQueueWithProperties = VCL_LOCAL(clCreateCommandQueueWithProperties);
    d.clSetDefaultDeviceCommandQueue = VCL_LOCAL(clSetDefaultDeviceCommandQueue);
    d.clGetExtensionFunctionAddress = VCL_LOCAL(clGetExtensionFunctionAddress);
    // These three are the core functions for sub-devices; their EXT counterparts have entries of
    // their own, which filling these does not touch.
    d.clCreateSubDevices = VCL_LOCAL(clCreateSubDevices);
    d.clRetainDevice = VCL_LOCAL(clRetainDevice);
    d.clReleaseDevice = VCL_LOCAL(clReleaseDevice);
    d.clGetExtensionFunctionAddressForPlatform = VCL_LOCAL(clGetExtensionFunctionAddressForPlatform);
    d.clGetDeviceAndHostTimer = VCL_LOCAL(clGetDeviceAndHostTimer);
    d.clGetHostTimer = VCL_LOCAL(clGetHostTimer);
    d.clCreateUserEvent = VCL_LOCAL(clCreateUserEvent);
    d.clRetainEvent = VCL_LOCAL(clRetainEvent);
    d.clReleaseEvent = VCL_LOCAL(clReleaseEvent);
    d.clSetUserEventStatus = VCL_LOCAL(clSetUserEventStatus);
    d.clGetEventInfo = VCL_LOCAL(clGetEventInfo);
    d.clSetEventCallback = VCL_LOCAL(clSetEventCallback);
    d.clGetEventProfilingInfo = VCL_LOCAL(clGetEventProfilingInfo);
    // A wait list has no handle argument of its own, so a caller reaches this entry through an
    // event in the list. That is why events need the table pointer in their first word as much as
    // queues and contexts do.
    d.clWaitForEvents = VCL_LOCAL(clWaitForEvents);
    d.clEnqueueMarkerWithWaitList = VCL_LOCAL(clEnqueueMarkerWithWaitList);
    d.clEnqueueBarrierWithWaitList = VCL_LOCAL(clEnqueueBarrierWithWaitList);
    // The marker, wait and barrier calls from before OpenCL 1.2 keep their slots beside the
    // WaitWithList forms above, as their signatures differ and one cannot stand in for the other.
    d.clEnqueueMarker = VCL_LOCAL(clEnqueueMarker);
    d.clEnqueueWaitForEvents = VCL_LOCAL(clEnqueueWaitForEvents);
    d.clEnqueueBarrier = VCL_LOCAL(clEnqueueBarrier);
    d.clEnqueueReadBuffer = VCL_LOCAL(clEnqueueReadBuffer);
    d.clEnqueueWriteBuffer = VCL_LOCAL(clEnqueueWriteBuffer);
    d.clEnqueueReadBufferRect = VCL_LOCAL(clEnqueueReadBufferRect);
    d.clEnqueueWriteBufferRect = VCL_LOCAL(clEnqueueWriteBufferRect);
    d.clEnqueueCopyBuffer = VCL_LOCAL(clEnqueueCopyBuffer);
    d.clEnqueueCopyBufferRect = VCL_LOCAL(clEnqueueCopyBufferRect);
    d.clEnqueueMapBuffer = VCL_LOCAL(clEnqueueMapBuffer);
    d.clEnqueueUnmapMemObject = VCL_LOCAL(clEnqueueUnmapMemObject);
    d.clEnqueueMigrateMemObjects = VCL_LOCAL(clEnqueueMigrateMemObjects);
    d.clSVMAlloc = VCL_LOCAL(clSVMAlloc);
    d.clSVMFree = VCL_LOCAL(clSVMFree);
    d.clEnqueueSVMFree = VCL_LOCAL(clEnqueueSVMFree);
    d.clEnqueueSVMMemcpy = VCL_LOCAL(clEnqueueSVMMemcpy);
    d.clEnqueueSVMMemFill = VCL_LOCAL(clEnqueueSVMMemFill);
    d.clEnqueueSVMMap = VCL_LOCAL(clEnqueueSVMMap);
    d.clEnqueueSVMUnmap = VCL_LOCAL(clEnqueueSVMUnmap);
    d.clEnqueueSVMMigrateMem = VCL_LOCAL(clEnqueueSVMMigrateMem);
    // Returned by value, so the finished table is copied or built in place and no pointer to the
    // local survives.
    return d;
}

} // namespace

// Handles store the address of this object, so it has to stay at one place for the life of the
// process, which static storage gives. When the initialiser is evaluated as a constant, the table
// is complete before any dynamic initialiser runs, and a handle made by a static constructor
// already finds it filled.
const cl_icd_dispatch vcl_icd_dispatch_table = vclp_make_dispatch();
