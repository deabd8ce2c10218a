// The device-enqueue kernel cache, under one mutex: the backend thread
// looks kernels up while destructors on any thread clear entries.

#include "cl/src/vexa_vcl_device_enqueue_cache.h"

#include <string.h>

#include <mutex>

#include "cl/src/vexa_vcl_kernel.h"

namespace {

struct vclp_cache_entry {
    const vcl_program *program;
    vcl_kernel *kernel; // NULL: free
    char name[VCL_DEVICE_ENQUEUE_NAME_SIZE];
};

std::mutex vclp_cache_mutex;
vclp_cache_entry vcl_device_enqueue_kernel_cache[VCL_DEVICE_ENQUEUE_CACHE_ENTRIES];

// A reference unless the last one is already gone.
bool vclp_try_retain(vcl_kernel *kernel)
{
    int32_t count = kernel->refcount.load();
    while (count > 0)
        if (kernel->refcount.compare_exchange_weak(count, count + 1))
            return true;
    return false;
}

} // namespace

vcl_kernel *vcl_device_enqueue_cache_find(vcl_program *program, const char *name)
{
    std::lock_guard<std::mutex> lock(vclp_cache_mutex);
    for (vclp_cache_entry &e : vcl_device_enqueue_kernel_cache)
        if (e.kernel != nullptr && e.program == program && strncmp(e.name, name, VCL_DEVICE_ENQUEUE_NAME_SIZE) == 0)
            return vclp_try_retain(e.kernel) ? e.kernel : nullptr;
    return nullptr;
}

void vcl_device_enqueue_cache_add(vcl_program *program, vcl_kernel *kernel, const char *name)
{
    std::lock_guard<std::mutex> lock(vclp_cache_mutex);
    for (vclp_cache_entry &e : vcl_device_enqueue_kernel_cache) {
        if (e.kernel != nullptr)
            continue;
        e.program = program;
        e.kernel = kernel;
        // Names are compared over 128 bytes: a longer one keeps its first 128.
        memset(e.name, 0, sizeof e.name);
        memcpy(e.name, name, strnlen(name, sizeof e.name));
        return;
    }
}

void vcl_device_enqueue_cache_remove_kernel(const vcl_kernel *kernel)
{
    std::lock_guard<std::mutex> lock(vclp_cache_mutex);
    for (vclp_cache_entry &e : vcl_device_enqueue_kernel_cache)
        if (e.kernel == kernel && e.program == kernel->program)
            e = {};
}

void vcl_device_enqueue_cache_remove_program(const vcl_program *program)
{
    std::lock_guard<std::mutex> lock(vclp_cache_mutex);
    for (vclp_cache_entry &e : vcl_device_enqueue_kernel_cache)
        if (e.kernel != nullptr && e.program == program)
            e = {};
}
