#ifndef VEXA_VCL_CONTEXT_H
#define VEXA_VCL_CONTEXT_H

// A context: the platform's device on one device context of the driver,
// the application's notification callback and printf settings, the
// device's per-context data, the GPU heaps of memory objects and the shared
// virtual memory registry. The first context of a device context brings up
// the OpenCL C compiler's shared state, the last one unloads it.

#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>

#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_gpu_heap_set.h"
#include "cl/src/vexa_vcl_notify.h"
#include "cl/src/vexa_vcl_object.h"
#include "cl/src/vexa_vcl_svm.h"
#include "cl/src/vexa_vcl_user_event_tracker.h"

class vcl_platform;

// The copy of the property list: up to 6 pairs and the terminator.
#define VCL_CONTEXT_MAX_PROPERTY_PAIRS 6
#define VCL_CONTEXT_PROPERTY_WORDS 13
#define VCL_CONTEXT_MAX_DEVICES 1

#define VCL_PRINTF_BUFFER_DEFAULT_SIZE 0x100000ull
#define VCL_PRINTF_BUFFER_MIN_SIZE 256ull

class vcl_context final : public vcl_object {
  public:
    vcl_context() : vcl_object(VCL_TAG_CONTEXT) {}
    // Undoes what creation did, members never made included.
    ~vcl_context() override;
    // The destructor, the block back to its heap, then the reference on the
    // device context, which may own that heap.
    void on_last_release() override;

    cl_context handle() { return vcl_object::handle<cl_context>(); }
    static vcl_context *from_handle(cl_context handle)
    {
        return static_cast<vcl_context *>(vcl_object_checked(handle, VCL_TAG_CONTEXT));
    }

    vcl_context *owner = nullptr;                  // a context belongs to no context
    cctx_device_context *device_context = nullptr; // one reference
    uint32_t property_word_count = 0;              // 0 without a list, else pairs * 2 + 1
    uint64_t properties[VCL_CONTEXT_PROPERTY_WORDS] = {};
    vcl_platform *platform = nullptr; // one reference
    uint64_t device_count = 0;
    vcl_device *devices[VCL_CONTEXT_MAX_DEVICES] = {};
    vcl_context_notifier notifier{};
    vcl_device_context_data *device_data[VCL_CONTEXT_MAX_DEVICES] = {}; // by device index
    uint32_t allocation_granule = 0;
    vcl_gpu_heap_set *heaps = nullptr;
    uint64_t printf_buffer_size = 0;
    void *printf_callback = nullptr;
    // The program of the built-in kernels, made on first need.
    vcl_refcounted *builtin_program = nullptr;
    pthread_mutex_t builtin_program_mutex;
    bool builtin_program_mutex_made = false;
    bool counted = false; // among the compiler's users
    vcl_svm_registry svm{};
    sem_t *unload_semaphore = nullptr;
    vcl_user_event_tracker tracker{};
};

// The value of the first pair named `name`, 0 when there is none; a
// CL_CONTEXT_PLATFORM value comes back as the platform object.
intptr_t vcl_context_get_property(const cl_context_properties *properties, cl_context_properties name);
bool vcl_context_has_property(const cl_context_properties *properties, cl_context_properties name, intptr_t *value);

// The check of a property list before anything is made: CL_SUCCESS or the
// CL error. NULL and empty lists pass.
cl_int vcl_context_check_properties(const cl_context_properties *properties);

// Status 0, or 54, 55 or 49 when the list asks for sharing with an EGL
// context that `device` cannot share with.
uint32_t vcl_context_check_gl_sharing(vcl_device *device, const cl_context_properties *properties);

// A context of the `count` distinct devices, or NULL with the status.
vcl_context *vcl_context_create(const cl_context_properties *properties, vcl_device *const *devices, uint32_t count,
                                vcl_notify_fn pfn_notify, void *user_data, uint32_t *status);
uint32_t vcl_context_init(vcl_context *context, const cl_context_properties *properties);

// Index = CL name - 0x1080 (0-3): 0 or 18.
uint32_t vcl_context_get_info(vcl_context *context, uint32_t index, size_t size, void *value, size_t *size_ret);

// Sharing with OpenGL ES through EGL: the GLES context that an EGL context
// of an EGL display owns, and the device context of a GLES context with a
// reference for the caller. The EGL side fills the table where it is
// linked; without it no EGL context is known.
struct vcl_gl_sharing_ops {
    void *(*get_gles_context)(void *display, void *context);
    cctx_device_context *(*retain_device_context)(void *gles_context);
};
void vcl_context_set_gl_sharing(const vcl_gl_sharing_ops *ops);

#endif
