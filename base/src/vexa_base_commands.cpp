// Command wrappers of the connection's start-up and instrumentation.

#include <errno.h>

#include <cstring>

#include "base/src/vexa_base_internal.h"
#include "device/vexa_cctx.h"

long basep_ioctl(cctx_device_context *ctx, unsigned long request, void *arg)
{
    int answer = basep_sys()->ioctl(basep_ctx(ctx)->device_fd, request, arg);
    return answer < 0 ? -static_cast<long>(errno) : answer;
}

uint32_t basep_errno_status(int err)
{
    switch (err) {
    case ENOMEM:
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    case EBUSY:
        return VEXA_STATUS_BUSY;
    default:
        return VEXA_STATUS_EXECUTION_FAILED;
    }
}

namespace {

uint32_t basep_status(long answer)
{
    return answer < 0 ? basep_errno_status(static_cast<int>(-answer)) : 0;
}

} // namespace

void base_get_context_id(cctx_device_context *ctx, uint32_t *id)
{
    uint32_t record = 0;
    if (basep_ioctl(ctx, BASEP_CMD_CONTEXT_ID, &record) < 0)
        record = 0;
    *id = record;
}

uint32_t base_disjoint_query(cctx_device_context *ctx, uint32_t *count)
{
    uint32_t record = 0;
    uint32_t status = basep_status(basep_ioctl(ctx, BASEP_CMD_DISJOINT, &record));
    if (status == 0)
        *count = record;
    return status;
}

uint32_t base_version_string_get(cctx_device_context *ctx, char *buffer, uint32_t *length)
{
    constexpr uint32_t prefix_length = 14;
    struct {
        uint64_t buffer;
        uint32_t size;
        uint32_t zero;
    } record = {0, 0, 0};
    if (buffer == nullptr) {
        long answer = basep_ioctl(ctx, BASEP_CMD_VERSION_TEXT, &record);
        if (answer < 0)
            return VEXA_STATUS_EXECUTION_FAILED;
        *length = static_cast<uint32_t>(answer) + prefix_length;
        return VEXA_STATUS_SUCCESS;
    }
    if (*length < prefix_length)
        return VEXA_STATUS_EXECUTION_FAILED;
    memcpy(buffer, "U:", 2);
    memcpy(buffer + 2, basep_release_id, 11);
    buffer[13] = ' ';
    record.buffer = reinterpret_cast<uintptr_t>(buffer + prefix_length);
    record.size = *length - prefix_length;
    long answer = basep_ioctl(ctx, BASEP_CMD_VERSION_TEXT, &record);
    if (answer < 0 || static_cast<uint64_t>(answer) + prefix_length > *length)
        return VEXA_STATUS_EXECUTION_FAILED;
    *length = static_cast<uint32_t>(answer) + prefix_length;
    return VEXA_STATUS_SUCCESS;
}

uint32_t base_mem_exec_init(cctx_device_context *ctx, uint64_t pages)
{
    uint64_t record = pages;
    return basep_status(basep_ioctl(ctx, BASEP_CMD_EXEC_INIT, &record));
}

uint32_t base_mem_jit_init(cctx_device_context *ctx, uint64_t virtual_pages, uint8_t limit, uint8_t level,
                           uint8_t group_id, uint64_t physical_pages)
{
    unsigned char record[24] = {};
    memcpy(record, &virtual_pages, 8);
    record[8] = limit;
    record[9] = level;
    record[10] = group_id;
    memcpy(record + 16, &physical_pages, 8);
    return basep_status(basep_ioctl(ctx, BASEP_CMD_JIT_INIT, record));
}

uint32_t base_mem_profile_add(cctx_device_context *ctx, const char *text, uint32_t length)
{
    struct {
        uint64_t text;
        uint32_t length;
        uint32_t zero;
    } record = {reinterpret_cast<uintptr_t>(text), length, 0};
    return basep_status(basep_ioctl(ctx, BASEP_CMD_MEM_PROFILE_ADD, &record));
}
