// Job submission and events, the timeline stream, sync streams and fences.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>

#include "base/src/vexa_base_internal.h"
#include "device/vexa_cctx.h"

namespace {

constexpr uint32_t basep_tlstream_attempts = 6;
constexpr int32_t basep_fd_gone = -9;

} // namespace

uint32_t base_jd_submit(cctx_device_context *ctx, const base_jd_atom *atoms, uint32_t count)
{
    struct {
        uint64_t atoms;
        uint32_t count;
        uint32_t stride;
    } record = {reinterpret_cast<uintptr_t>(atoms), count, sizeof(base_jd_atom)};
    long answer = basep_ioctl(ctx, BASEP_CMD_JOB_SUBMIT, &record);
    return answer < 0 ? basep_errno_status(static_cast<int>(-answer)) : 0;
}

int base_get_event_fd(cctx_device_context *ctx)
{
    return basep_ctx(ctx)->device_fd;
}

uint64_t base_jd_event_read(cctx_device_context *ctx, base_jd_event *events, uint64_t capacity)
{
    // Without room for one event there is nowhere to report a failure.
    if (capacity == 0)
        return 0;
    if (capacity > SSIZE_MAX / sizeof(base_jd_event))
        capacity = SSIZE_MAX / sizeof(base_jd_event);
    ssize_t n = basep_sys()->read(basep_ctx(ctx)->device_fd, events, capacity * sizeof(base_jd_event));
    if (n >= 0)
        return static_cast<uint64_t>(n) / sizeof(base_jd_event);
    int err = errno;
    if (err == EAGAIN)
        perror("reading from event semaphore fd, events in queue and semaphore count probably out of sync");
    else if (err != EPIPE && err != EBADF)
        perror("read");
    // The backend thread takes this as the kernel's termination notice, so a
    // broken event descriptor ends its wait instead of spinning.
    memset(events, 0, sizeof *events);
    events[0].event_code = BASE_JD_EVENT_READ_FAILED;
    return 1;
}

uint32_t base_tlstream_acquire(cctx_device_context *ctx, int *fd, uint32_t flags)
{
    for (uint32_t attempt = 0; attempt < basep_tlstream_attempts; attempt++) {
        uint32_t record = flags;
        long answer = basep_ioctl(ctx, BASEP_CMD_TLSTREAM_ACQUIRE, &record);
        if (answer >= 0) {
            *fd = static_cast<int>(answer);
            return VEXA_STATUS_SUCCESS;
        }
        if (answer == -EBUSY)
            return VEXA_STATUS_BUSY;
        if (answer != -EAGAIN)
            return VEXA_STATUS_EXECUTION_FAILED;
    }
    return VEXA_STATUS_TRY_AGAIN;
}

void base_fd_close(int fd)
{
    basep_sys()->close(fd);
}

uint32_t basep_stream_name(char name[32], int pid, const void *pointer)
{
    int n = snprintf(name, 32, "vexatl_%d_%p", pid, pointer);
    if (n < 0)
        return 3;
    return n > 31 ? 2 : 0;
}

uint32_t base_stream_create(cctx_device_context *ctx, int32_t *fd, const void *pointer)
{
    char name[32] = {};
    uint32_t status = basep_stream_name(name, static_cast<int>(getpid()), pointer);
    if (status != 0)
        return status;
    long answer = basep_ioctl(ctx, BASEP_CMD_STREAM_CREATE, name);
    if (answer < 0)
        return VEXA_STATUS_EXECUTION_FAILED;
    *fd = static_cast<int32_t>(answer);
    return VEXA_STATUS_SUCCESS;
}

void base_stream_destroy(int32_t *fd)
{
    if (*fd >= 0)
        basep_sys()->close(*fd);
    *fd = basep_fd_gone;
}

uint32_t base_fence_init(int32_t stream_fd, base_fence *fence)
{
    fence->fence_fd = -1;
    fence->stream_fd = stream_fd;
    return VEXA_STATUS_SUCCESS;
}

void base_fence_term(base_fence *fence)
{
    if (fence->fence_fd >= 0)
        basep_sys()->close(fence->fence_fd);
    fence->fence_fd = basep_fd_gone;
}

int base_fence_dup_fd(const base_fence *fence)
{
    if (fence->fence_fd < 0)
        return -1;
    int copy = fcntl(fence->fence_fd, F_DUPFD_CLOEXEC, 0);
    return copy >= 0 ? copy : -1;
}

uint32_t base_fence_import_fd(cctx_device_context *ctx, int32_t *fence_fd, int fd)
{
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        *fence_fd = basep_fd_gone;
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    int32_t record = copy;
    long answer = basep_ioctl(ctx, BASEP_CMD_FENCE_VALIDATE, &record);
    if (answer < 0) {
        basep_sys()->close(copy);
        *fence_fd = basep_fd_gone;
        return basep_errno_status(static_cast<int>(-answer));
    }
    *fence_fd = copy;
    return VEXA_STATUS_SUCCESS;
}
