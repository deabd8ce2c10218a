// Native client buffers imported as GL buffer objects: the window system
// names the dma-buf, which becomes the memory of a COBJ buffer template.

#include <string.h>
#include <unistd.h>

#include "base/src/vexa_base.h"
#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_winsys.h"

namespace {

// Everything one import holds. After a successful import it travels as the callback data of the
// buffer template and is freed by eglp_native_buffer_release.
struct eglp_native_import {
    egl_display *display;
    uint64_t handle;
    uint64_t pages;
    cmem_gpu_heap heap;
    cmem_gpu_mem mem;
    // Tells whether heap was initialised and has to be terminated; handle and mem.block show the
    // same for their parts by being non-zero.
    uint8_t heap_up;
};

// The dma-buf of a client buffer; EGL_BAD_PARAMETER without a slot for it.
int32_t eglp_native_buffer_fd(void *client_buffer, egl_display **display, int32_t *fd)
{
    *display = eglp_current_display();
    // The display comes from the calling thread's current context, so without one both the size
    // query and the import fail here.
    if (client_buffer == nullptr || *display == nullptr)
        return EGLP_BAD_PARAMETER;
    eglp_winsys_native_buffer_fd_fn slot = eglp_winsys_get_native_buffer_fd((*display)->winsys);
    if (slot == nullptr)
        return EGLP_BAD_PARAMETER;
    return slot(client_buffer, fd);
}

// Undoes the import in reverse: the allocation lies in the heap, and the heap lies on the imported
// handle. Each step is guarded, so a partly built record can be passed, provided it was zeroed
// first.
void eglp_native_import_free(eglp_native_import *r)
{
    if (r->mem.block != nullptr)
        cmem_gpu_mem_free(&r->mem);
    if (r->heap_up)
        cmem_gpu_heap_term(&r->heap);
    if (r->handle != 0)
        base_mem_free(r->display->device_context, r->handle, r->pages);
    cmem_heap_free(r);
}

void eglp_native_buffer_release(uint32_t, const cobj_memory_range *, const cobj_memory_range *, void *data)
{
    eglp_native_import_free(static_cast<eglp_native_import *>(data));
}

} // namespace

egl_display *eglp_current_display(void)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr || state->context == nullptr)
        return nullptr;
    return static_cast<egl_context *>(state->context)->display;
}

int32_t eglp_native_buffer_get_size(void *client_buffer, uint64_t *size)
{
    *size = 0;
    egl_display *display;
    int32_t fd = -1;
    int32_t error = eglp_native_buffer_fd(client_buffer, &display, &fd);
    if (error != EGLP_SUCCESS)
        return error;
    // Seeking to the end of a dma-buf yields its size. A failed seek returns -1 and is reported as
    // size 0, which eglp_native_buffer_import refuses.
    off_t end = lseek(fd, 0, SEEK_END);
    *size = end > 0 ? static_cast<uint64_t>(end) : 0;
    return EGLP_SUCCESS;
}

int32_t eglp_native_buffer_import(void *client_buffer, uint64_t size, uint32_t import_flags, cobj_buffer_template **out)
{
    *out = nullptr;
    egl_display *display;
    int32_t fd = -1;
    int32_t error = eglp_native_buffer_fd(client_buffer, &display, &fd);
    if (error != EGLP_SUCCESS)
        return error;
    cctx_device_context *ctx = display->device_context;
    auto *r = static_cast<eglp_native_import *>(cmem_heap_alloc(eglp_device_heap(display), sizeof(eglp_native_import)));
    if (r == nullptr)
        return EGLP_BAD_ALLOC;
    // eglp_native_import_free relies on these zeros to tell which steps were reached.
    memset(r, 0, sizeof(*r));
    r->display = display;
    // Every failing step is the caller's EGL_BAD_ALLOC: a success without a
    // template would leave the GL buffer without storage.
    r->handle = base_mem_import(ctx, EGLP_IMPORT_DMA_BUF, &fd, import_flags & 0x3FFFFFFF, 0, &r->pages);
    if (r->handle != 0 && cmem_gpu_heap_init_imported(&r->heap, ctx, r->handle, r->pages) == 0)
        r->heap_up = 1;
    cobj_memory_range range;
    memset(&range, 0, sizeof(range));
    // The allocation is placed at offset 0, so the template's range starts where the dma-buf does.
    if (r->heap_up && size != 0 && cmem_gpu_heap_alloc_at(&r->heap, &r->mem, 0, size) == 0) {
        range.address = r->mem.address;
        range.memory = r->mem.block;
        range.size = size;
        // From this success on the record belongs to the template and must not be freed here; on
        // the failing paths it is still local and is freed below.
        if (cobj_buffer_template_wrap_memory(out, ctx, 0, &range, eglp_native_buffer_release, r) == 0)
            return EGLP_SUCCESS;
    }
    *out = nullptr;
    eglp_native_import_free(r);
    return EGLP_BAD_ALLOC;
}

int32_t egl_client_buffer_get_size(void *client_buffer, uint64_t *size)
{
    return eglp_native_buffer_get_size(client_buffer, size);
}

// The cast keeps the low 32 bits and eglp_native_buffer_import masks off two more, so bits 0 to 29
// reach base_mem_import: 0xC0000003 arrives as 3.
int32_t egl_client_buffer_import(void *client_buffer, uint64_t size, uint64_t memory_flags, cobj_buffer_template **out)
{
    // The kernel's import takes the low memory flags only.
    return eglp_native_buffer_import(client_buffer, size, static_cast<uint32_t>(memory_flags), out);
}
