// The kernel services the instrumentation uses, in one place, so that tests
// can stand a pipe or a refusal in for the kernel's timeline stream.

#include "base/src/vexa_base.h"
#include "cinstr/src/vexa_cinstr_internal.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

namespace {

cinstrp_tlstream_acquire_fn cinstrp_tlstream_hook;

} // namespace

void cinstrp_kernel_tlstream_hook_set(cinstrp_tlstream_acquire_fn fn)
{
    __atomic_store_n(&cinstrp_tlstream_hook, fn, __ATOMIC_RELEASE);
}

uint32_t cinstrp_kernel_tlstream_acquire(cctx_device_context *ctx, int32_t *out_fd, uint32_t flags)
{
    *out_fd = -1;
    cinstrp_tlstream_acquire_fn hook = __atomic_load_n(&cinstrp_tlstream_hook, __ATOMIC_ACQUIRE);
    if (hook != nullptr)
        return hook(ctx, out_fd, flags);
    int fd = -1;
    uint32_t status = base_tlstream_acquire(ctx, &fd, flags);
    if (status == 0)
        *out_fd = fd;
    return status;
}

void cinstrp_kernel_fd_close(int32_t fd)
{
    if (fd >= 0)
        base_fd_close(fd);
}

void cinstrp_kernel_gpu_text(cctx_device_context *ctx, char *buffer, uint32_t size)
{
    const base_gpu_props *props = base_get_gpu_props(ctx);
    cutils_snprintf(buffer, size, "0x%04x R%dP%d-%d", props->product_id, props->major_revision, props->minor_revision,
                    props->version_status);
}

uint32_t cinstrp_kernel_version_string(cctx_device_context *ctx, char *buffer, uint32_t *length)
{
    return base_version_string_get(ctx, buffer, length);
}
