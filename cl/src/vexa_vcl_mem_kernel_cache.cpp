// The memory commands' cache of internal kernels, under one mutex. Kernels
// are released outside it: a kernel's destruction comes back here to clear
// its slot.

#include "cl/src/vexa_vcl_mem_kernel_cache.h"

#include <pthread.h>

#include <mutex>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_program.h"

namespace {

struct vclp_internal_kernel_slot {
    const vcl_program *program;
    vcl_kernel *kernel; // NULL: free
    uint64_t value;
};

std::mutex vclp_internal_kernel_mutex;
vclp_internal_kernel_slot vcl_internal_kernel_cache[VCL_MEM_KERNEL_CACHE_SLOTS];

} // namespace

vcl_kernel *vcl_mem_kernel_cache_take(const vcl_program *program, uint64_t value)
{
    std::lock_guard<std::mutex> lock(vclp_internal_kernel_mutex);
    for (vclp_internal_kernel_slot &s : vcl_internal_kernel_cache) {
        if (s.kernel != nullptr && s.program == program && s.value == value) {
            vcl_kernel *kernel = s.kernel;
            s = {};
            return kernel;
        }
    }
    return nullptr;
}

void vcl_mem_kernel_cache_put(vcl_program *program, vcl_kernel *kernel, uint64_t value)
{
    {
        std::lock_guard<std::mutex> lock(vclp_internal_kernel_mutex);
        for (vclp_internal_kernel_slot &s : vcl_internal_kernel_cache) {
            if (s.kernel == nullptr) {
                s = {program, kernel, value};
                return;
            }
        }
    }
    vcl_kernel_release(kernel);
}

void vcl_mem_kernel_cache_remove_program(const vcl_program *program)
{
    vcl_kernel *removed[VCL_MEM_KERNEL_CACHE_SLOTS];
    uint32_t count = 0;
    {
        std::lock_guard<std::mutex> lock(vclp_internal_kernel_mutex);
        for (vclp_internal_kernel_slot &s : vcl_internal_kernel_cache) {
            if (s.kernel != nullptr && s.program == program) {
                removed[count++] = s.kernel;
                s = {};
            }
        }
    }
    for (uint32_t i = 0; i < count; i++)
        vcl_kernel_release(removed[i]);
}

void vcl_mem_kernel_cache_remove_kernel(const vcl_kernel *kernel)
{
    std::lock_guard<std::mutex> lock(vclp_internal_kernel_mutex);
    for (vclp_internal_kernel_slot &s : vcl_internal_kernel_cache)
        if (s.kernel == kernel && s.program == kernel->program)
            s = {};
}

uint32_t vcl_mem_kernel_cache_count(void)
{
    std::lock_guard<std::mutex> lock(vclp_internal_kernel_mutex);
    uint32_t count = 0;
    for (const vclp_internal_kernel_slot &s : vcl_internal_kernel_cache)
        count += s.kernel != nullptr ? 1 : 0;
    return count;
}

vcl_kernel *vcl_mem_internal_kernel_get(vcl_context *context, const char *name, uint64_t value, uint32_t *status)
{
    pthread_mutex_lock(&context->builtin_program_mutex);
    const vcl_program *program = static_cast<const vcl_program *>(context->builtin_program);
    pthread_mutex_unlock(&context->builtin_program_mutex);
    if (program != nullptr) {
        if (vcl_kernel *kernel = vcl_mem_kernel_cache_take(program, value)) {
            *status = 0;
            return kernel;
        }
    }
    return vcl_context_get_builtin_kernel(context, name, status);
}

void vcl_mem_internal_kernel_put(vcl_kernel *kernel, uint64_t value)
{
    if (kernel != nullptr)
        vcl_mem_kernel_cache_put(kernel->program, kernel, value);
}
