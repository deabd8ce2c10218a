// Module entries and the process-wide instrumentation object that the device
// contexts share.

#include <stdlib.h>

#include "cdbg/src/vexa_cdbg.h"
#include "cinstr/src/vexa_cinstr_internal.h"
#include "device/vexa_cctx.h"

namespace {

// Guarded by static mutex 4.
cinstr_instrumentation *cinstrp_instrumentation;
uint32_t cinstrp_instrumentation_refs;

constexpr uint32_t cinstrp_status_busy = 64;

// Undoes whatever the creation got to, in reverse order.
void cinstrp_instrumentation_destroy(cinstr_instrumentation *instr)
{
    if (instr->user_stream) {
        cinstr_tl_stream_destroy_global();
        instr->user_stream = 0;
    }
    if (instr->kernel_reader != nullptr && instr->kernel_fd >= 0) {
        cinstr_kernel_tl_reader_destroy(instr->kernel_reader);
        cinstrp_kernel_fd_close(instr->kernel_fd);
    }
    cinstr_qmanager_destroy(instr->qmanager);
    cinstr_timer_destroy(instr->timer);
    free(instr);
}

cinstr_instrumentation *cinstrp_instrumentation_create(cctx_device_context *ctx)
{
    cinstr_instrumentation *instr = static_cast<cinstr_instrumentation *>(calloc(1, sizeof(cinstr_instrumentation)));
    if (instr == nullptr)
        return nullptr;
    instr->kernel_fd = -1;
    const cinstr_settings *settings = cinstr_settings_get();

    if (cinstr_timer_create(&instr->timer) != 0)
        goto fail;
    if (cinstr_qmanager_create(&instr->qmanager) != 0)
        goto fail;
    if (settings->lossless) {
        cdbg_print_plain("Waiting for endpoint connection...");
        if (!cinstr_qmanager_wait_connected(instr->qmanager, CINSTR_WAIT_FOREVER)) {
            cdbg_print_plain("Endpoint connection failed.");
            goto fail;
        }
        cdbg_print_plain("Endpoint connected.");
    }
    if (cinstrp_queue_hello_packet(ctx, instr->qmanager) != 0)
        goto fail;

    {
        int32_t fd = -1;
        uint32_t status = cinstrp_kernel_tlstream_acquire(ctx, &fd, (settings->roles >> 2) & 1u);
        if (status == cinstrp_status_busy) {
            cdbg_print_plain("The kernel timeline stream descriptor is busy (attached to different application).");
            goto fail;
        }
        if (status != 0) {
            cdbg_print_plain("Failed to acquire kernel timeline stream descriptor (%d).", static_cast<int>(status));
            cdbg_print_plain("Check if kernel has timeline stream enabled in its configuration.");
        } else {
            instr->kernel_fd = fd;
            if (cinstr_kernel_tl_reader_create(fd, instr->qmanager, &instr->kernel_reader) != 0) {
                cinstrp_kernel_fd_close(fd);
                instr->kernel_fd = -1;
                goto fail;
            }
        }
    }

    if (cinstr_tl_stream_create_global(instr->qmanager, instr->timer) != 0)
        goto fail;
    instr->user_stream = 1;
    return instr;

fail:
    cinstrp_instrumentation_destroy(instr);
    return nullptr;
}

} // namespace

uint32_t cinstr_instrumentation_acquire(cctx_device_context *ctx, cinstr_instrumentation **out)
{
    *out = nullptr;
    if (cinstr_tl_flags_get() == 0)
        return 0;
    pthread_mutex_t *mutex = osup_mutex_static_get(4);
    osup_mutex_lock(mutex);
    uint32_t status = 0;
    if (cinstrp_instrumentation_refs++ == 0) {
        cinstrp_instrumentation = cinstrp_instrumentation_create(ctx);
        if (cinstrp_instrumentation == nullptr) {
            cinstrp_instrumentation_refs--;
            status = 3;
        }
    }
    *out = cinstrp_instrumentation;
    osup_mutex_unlock(mutex);
    return status;
}

void cinstr_instrumentation_release(void)
{
    pthread_mutex_t *mutex = osup_mutex_static_get(4);
    osup_mutex_lock(mutex);
    if (cinstrp_instrumentation_refs != 0 && --cinstrp_instrumentation_refs == 0) {
        cinstrp_instrumentation_destroy(cinstrp_instrumentation);
        cinstrp_instrumentation = nullptr;
    }
    osup_mutex_unlock(mutex);
}

cinstr_instrumentation *cinstrp_instrumentation_peek(void)
{
    return __atomic_load_n(&cinstrp_instrumentation, __ATOMIC_ACQUIRE);
}

bool cinstr_module_init(cctx_device_context *ctx)
{
    cinstrp_state(ctx)->initialised = 0;
    cinstrp_state(ctx)->instrumentation = nullptr;
    cinstr_settings_acquire();
    cinstrp_state(ctx)->settings_held = 1;
    // Instrumentation never fails a device context: without it the writers
    // simply find no stream.
    (void)cinstr_instrumentation_acquire(ctx, &cinstrp_state(ctx)->instrumentation);
    cinstrp_state(ctx)->initialised = 1;
    return true;
}

void cinstr_module_term(cctx_device_context *ctx)
{
    cinstrp_state(ctx)->initialised = 0;
}

void cinstr_base_term_hook_term(cctx_device_context *ctx)
{
    if (cinstrp_state(ctx)->instrumentation != nullptr) {
        cinstrp_state(ctx)->instrumentation = nullptr;
        cinstr_instrumentation_release();
    }
    if (cinstrp_state(ctx)->settings_held) {
        cinstrp_state(ctx)->settings_held = 0;
        cinstr_settings_release();
    }
}
