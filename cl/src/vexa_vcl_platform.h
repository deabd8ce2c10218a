#ifndef VEXA_VCL_PLATFORM_H
#define VEXA_VCL_PLATFORM_H

// The runtime's one platform: made by a static initialiser when the library
// loads and alive until the process ends. Its device is made on first need
// under OS-support static mutex 3.

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_object.h"
#include "device/vexa_cctx.h"

class vcl_platform final : public vcl_object {
  public:
    vcl_platform();
    // Under static mutex 3, drops the reference on the device.
    ~vcl_platform() override;
    void on_last_release() override { delete this; }

    cl_platform_id handle() { return vcl_object::handle<cl_platform_id>(); }
    static vcl_platform *from_handle(cl_platform_id handle)
    {
        return static_cast<vcl_platform *>(vcl_object_checked(handle, VCL_TAG_PLATFORM));
    }

    const char *profile;
    const char *version; // formatted on first use (vcl_version_text_get)
    const char *name;
    const char *vendor;
    uint64_t host_timer_resolution; // nanoseconds
    std::atomic<vcl_device *> device;
    // Set when the process-wide device context could not be made: without a
    // kernel driver every attempt opens the device node again and prints its
    // messages again, so the runtime asks once and then answers without it.
    std::atomic<bool> gpu_unreachable{false};
    std::mutex gpu_mutex; // one attempt at a time
};

// The platform made at load, or NULL when it could not be allocated.
vcl_platform *vcl_platform_singleton(void);
// The singleton after making sure its device exists; NULL when the device
// cannot be made.
vcl_platform *vcl_platform_get(void);
// 0, or 2 when the device cannot be allocated.
uint32_t vcl_platform_ensure_device(vcl_platform *platform);
// The process-wide device context with one more reference, for the runtime
// of `platform` (the singleton when NULL); NULL when it cannot be made, and
// from then on without trying again.
cctx_device_context *vcl_platform_device_context(vcl_platform *platform);

#define VCL_PLATFORM_MAX_DEVICES 1
// The device-type bits a request must name one of.
#define VCL_DEVICE_TYPES_KNOWN 0x1Full
// The available devices of the platform (its device made already) of
// `type`, as clGetDeviceIDs selects them: the default type takes the first
// available device whatever its type. 0, 6 when none is selected, or the
// availability query's status.
uint32_t vcl_platform_select_devices(vcl_platform *platform, cl_device_type type,
                                     vcl_device *selected[VCL_PLATFORM_MAX_DEVICES], cl_uint *count);

// A platform as the static initialiser makes it (count 1), or NULL.
vcl_platform *vclp_platform_create(void);
// The exit handler the static initialiser registers: takes the singleton
// out and gives back both of its references.
void vclp_platform_exit(void);
// Test hooks: the singleton in place of the one made at load (returning the
// one it replaces), and the allocation of devices (NULL restores `new`).
vcl_platform *vclp_platform_swap_singleton(vcl_platform *platform);
typedef vcl_device *(*vclp_device_alloc_fn)(void);
void vclp_platform_set_device_alloc(vclp_device_alloc_fn alloc);

#endif
