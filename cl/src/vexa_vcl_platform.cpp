// The platform singleton and the making of its device.

#include "cl/src/vexa_vcl_platform.h"

#include <stdlib.h>

#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_version.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

constexpr uint32_t vclp_device_mutex_index = 3;

vcl_device *vclp_device_new(void)
{
    return new (std::nothrow) vcl_device();
}

std::atomic<vclp_device_alloc_fn> vclp_device_alloc{vclp_device_new};

// Fetched at load; the OS-support layer sets its mutexes up before every
// other static initialiser of the library.
pthread_mutex_t *const vclp_device_mutex = osup_mutex_static_get(vclp_device_mutex_index);

std::atomic<vcl_platform *> vclp_singleton{nullptr};

// At load: the singleton keeps one reference of its own besides the one it
// was made with, so the platform is never destroyed while the process runs.
bool vclp_platform_load(void)
{
    vcl_platform *platform = vclp_platform_create();
    if (platform == nullptr)
        return false;
    vcl_object_retain(platform);
    vclp_singleton.store(platform, std::memory_order_release);
    atexit(vclp_platform_exit);
    return true;
}

const bool vclp_platform_loaded = vclp_platform_load();

} // namespace

// At exit, or when the library is unloaded: the singleton gives back its own
// reference and the one the platform was made with. An application may
// unload and load the library again, and each load would otherwise leave a
// platform behind that nothing reaches.
void vclp_platform_exit(void)
{
    vcl_platform *platform = vclp_singleton.exchange(nullptr, std::memory_order_acq_rel);
    if (platform != nullptr) {
        vcl_object_release(platform);
        vcl_object_release(platform);
    }
}

vcl_platform::vcl_platform()
    : vcl_object(VCL_TAG_PLATFORM), profile("FULL_PROFILE"), version(vcl_version_text_get().text), name("Qor Platform"),
      vendor("Qor"), host_timer_resolution(1), device(nullptr)
{
}

vcl_platform::~vcl_platform()
{
    osup_mutex_lock(vclp_device_mutex);
    vcl_device *d = device.exchange(nullptr, std::memory_order_acq_rel);
    if (d != nullptr)
        vcl_object_release(d);
    osup_mutex_unlock(vclp_device_mutex);
}

vcl_platform *vclp_platform_create(void)
{
    return new (std::nothrow) vcl_platform();
}

vcl_platform *vcl_platform_singleton(void)
{
    return vclp_singleton.load(std::memory_order_acquire);
}

uint32_t vcl_platform_ensure_device(vcl_platform *platform)
{
    // Checked first without the mutex: the device, once made, stays.
    if (platform->device.load(std::memory_order_acquire) != nullptr)
        return VCL_STATUS_SUCCESS;
    uint32_t status = VCL_STATUS_SUCCESS;
    osup_mutex_lock(vclp_device_mutex);
    if (platform->device.load(std::memory_order_acquire) == nullptr) {
        vcl_device *d = vclp_device_alloc.load(std::memory_order_acquire)();
        if (d != nullptr)
            platform->device.store(d, std::memory_order_release);
        else
            status = VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    osup_mutex_unlock(vclp_device_mutex);
    return status;
}

cctx_device_context *vcl_platform_device_context(vcl_platform *platform)
{
    if (platform == nullptr)
        platform = vcl_platform_singleton();
    if (platform == nullptr)
        return cctx_get_global();
    if (platform->gpu_unreachable.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard<std::mutex> lock(platform->gpu_mutex);
    if (platform->gpu_unreachable.load(std::memory_order_acquire))
        return nullptr;
    cctx_device_context *ctx = cctx_get_global();
    if (ctx == nullptr)
        platform->gpu_unreachable.store(true, std::memory_order_release);
    return ctx;
}

vcl_platform *vcl_platform_get(void)
{
    vcl_platform *platform = vcl_platform_singleton();
    if (platform == nullptr || vcl_platform_ensure_device(platform) != VCL_STATUS_SUCCESS)
        return nullptr;
    return platform;
}

uint32_t vcl_platform_select_devices(vcl_platform *platform, cl_device_type type,
                                     vcl_device *selected[VCL_PLATFORM_MAX_DEVICES], cl_uint *count)
{
    *count = 0;
    vcl_device *device = platform->device.load(std::memory_order_acquire);
    bool available = false;
    uint32_t status = device->is_available(&available);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    if (available && ((type & CL_DEVICE_TYPE_DEFAULT) != 0 || (device->device_type & type) != 0))
        selected[(*count)++] = device;
    return *count != 0 ? VCL_STATUS_SUCCESS : VCL_STATUS_DEVICE_NOT_FOUND;
}

vcl_platform *vclp_platform_swap_singleton(vcl_platform *platform)
{
    return vclp_singleton.exchange(platform, std::memory_order_acq_rel);
}

void vclp_platform_set_device_alloc(vclp_device_alloc_fn alloc)
{
    vclp_device_alloc.store(alloc != nullptr ? alloc : vclp_device_new, std::memory_order_release);
}
