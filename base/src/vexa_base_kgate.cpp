// Start-up and termination of the kernel connection.

#include <sys/mman.h>

#include <cstdio>

#include "base/src/vexa_base_internal.h"
#include "cdbg/src/vexa_cdbg.h"
#include "device/vexa_cctx.h"

namespace {

const char *const basep_stage_names[] = {
    "opening of kernel driver",     "initializing of kernel context flags", "memory mapping of tracking handle",
    "allocation of GPU properties", "driver compatibility check",
};

constexpr uint32_t basep_context_flags_sent = 0x7a;

// A decimal instance number, digits only; false for anything else.
bool basep_instance_parse(const char *text, uint32_t *value)
{
    uint64_t v = 0;
    if (*text == 0)
        return false;
    for (const char *p = text; *p != 0; p++) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > 0xffffffffull)
            return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

void basep_tracking_page_unmap(cctx_device_context *ctx)
{
    if (basep_ctx(ctx)->tracking_page != nullptr)
        basep_sys()->munmap(basep_ctx(ctx)->tracking_page, 4096);
    basep_ctx(ctx)->tracking_page = nullptr;
}

} // namespace

uint32_t base_context_init_instance(cctx_device_context *ctx, uint32_t creation_flags, uint32_t index, bool report)
{
    printf("libvexa: user-space release %s, integrator version key %s\n", basep_release_id, basep_integrator_key);
    fflush(stdout);
    basep_ctx(ctx)->creation_flags = creation_flags;
    basep_ctx(ctx)->tracking_page = nullptr;

    uint32_t stage = 0;
    bool ok = basep_device_open(ctx, index) == 0;
    if (ok) {
        stage = 1;
        uint32_t flags = creation_flags & basep_context_flags_sent;
        ok = basep_ioctl(ctx, BASEP_CMD_SET_FLAGS, &flags) >= 0;
    }
    if (ok) {
        stage = 2;
        void *page = basep_sys()->mmap(nullptr, 4096, PROT_NONE, MAP_SHARED, basep_ctx(ctx)->device_fd, 0x3000);
        ok = page != MAP_FAILED && page != nullptr;
        if (ok)
            basep_ctx(ctx)->tracking_page = page;
    }
    if (ok) {
        stage = 3;
        ok = base_gpu_props_read(ctx) == 0;
    }
    if (ok) {
        stage = 4;
        ok = base_gpu_identity_check(ctx, report, index);
    }
    if (ok)
        return VEXA_STATUS_SUCCESS;

    // Opening beyond index 0 is how the scan finds the end of the list, and
    // the first scan looks for a compatible device without a word.
    bool silent = (stage == 0 && index != 0) || (stage == 4 && !report);
    if (!silent) {
        cdbg_print_plain("Failed creating base context during %s.", basep_stage_names[stage]);
        if (stage == 0)
            cdbg_print_plain("Kernel module may not have been loaded");
    }
    if (stage >= 3)
        basep_tracking_page_unmap(ctx);
    if (stage >= 1)
        basep_device_close(ctx);
    return stage == 0 ? 1 : stage == 4 ? 2 : 3;
}

bool base_context_init(cctx_device_context *ctx, uint32_t creation_flags)
{
    char text[11];
    if (cdbg_env_get("VEXA_INSTANCE", text, sizeof text) >= 0) {
        uint32_t index = 0;
        if (!basep_instance_parse(text, &index)) {
            cdbg_print_plain("Invalid value for environment variable VEXA_INSTANCE");
            return false;
        }
        return base_context_init_instance(ctx, creation_flags, index, true) == 0;
    }
    bool incompatible_seen = false;
    for (uint32_t index = 0;; index++) {
        switch (base_context_init_instance(ctx, creation_flags, index, false)) {
        case 0:
            return true;
        case 2:
            incompatible_seen = true;
            break;
        case 1:
            if (incompatible_seen) {
                // Again, loudly, so that every device that is not ours says so.
                for (uint32_t again = 0; base_context_init_instance(ctx, creation_flags, again, true) == 2; again++) {
                }
            }
            return false;
        default:
            return false;
        }
    }
}

void base_context_term(cctx_device_context *ctx)
{
    basep_tracking_page_unmap(ctx);
    basep_device_close(ctx);
}

void base_jd_event_term(cctx_device_context *ctx)
{
    if (basep_ioctl(ctx, BASEP_CMD_TERMINATE, nullptr) >= 0)
        return;
    // Without the notice the backend thread would wait for an answer that
    // never comes; there is no way back.
    cdbg_print(2, "ERROR", "BASE", "In file: ../base/src/vexa_base_kgate  line: 349", "base_jd_event_term",
               "Could not notify message handler of driver termination. As a result, your application may not "
               "terminate properly.");
    cdbg_abort();
}
