// Real-time priority of the backend thread.

#include <errno.h>
#include <sched.h>

#include "cdbg/src/vexa_cdbg.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cutils/cstr/vexa_cutils_cstr.h"
#include "device/vexa_cctx.h"

namespace {

constexpr int32_t cmarpp_default_priority = 99;

bool cmarpp_parse_s32(const char *text, int32_t *value)
{
    char *end = nullptr;
    return text[0] != 0 && cutils_cstr_strtos32(value, text, &end, 10) == 0 && end != nullptr && *end == 0;
}

} // namespace

int32_t cmarp_rt_priority_get(void)
{
    // Three bytes: two characters at most, as no SCHED_RR priority needs more.
    char buffer[3] = {};
    int32_t length = cdbg_env_get("VEXA_SCHED_RT_THREAD_PRIORITY", buffer, sizeof buffer);
    if (length < 0 || length > 2)
        return cmarpp_default_priority;
    int32_t value = 0;
    if (!cmarpp_parse_s32(buffer, &value))
        return cmarpp_default_priority;
    if (value < sched_get_priority_min(SCHED_RR) || value > sched_get_priority_max(SCHED_RR))
        return cmarpp_default_priority;
    return value;
}

void cmarp_backend_set_realtime(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    struct sched_param param = {};
    param.sched_priority = cmarp_rt_priority_get();
    int status = cmarp_seams_current.setschedparam(cm->backend_thread, SCHED_RR, &param);
    // Without the right to real-time scheduling (EPERM) the backend keeps
    // its own thread for the work.
    if (status == 0 || status == EOPNOTSUPP)
        __atomic_store_n(&cm->realtime, static_cast<uint8_t>(1), __ATOMIC_RELEASE);
}
