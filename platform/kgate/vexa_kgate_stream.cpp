// Timeline stream, sync streams and fences of the device.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#include "platform/kgate/vexa_kgate_internal.h"

long kgatep_cmd_tlstream_acquire(kgatep_file *file, void *arg)
{
    uint32_t flags;
    memcpy(&flags, arg, sizeof flags);
    if (flags > 1)
        return -EINVAL;
    kgatep_state *state = kgatep_state_get();
    // One reader of the device's timeline at a time.
    if (state->tlstream_rfd[file->device] >= 0)
        return -EBUSY;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return -errno;
    state->tlstream_rfd[file->device] = fds[0];
    state->tlstream_wfd[file->device] = fds[1];
    return fds[0];
}

bool kgatep_tlstream_close(int fd)
{
    kgatep_state *state = kgatep_state_get();
    for (uint32_t i = 0; i < KGATE_DEVICE_MAX; i++) {
        if (fd >= 0 && state->tlstream_rfd[i] == fd) {
            close(state->tlstream_wfd[i]);
            close(fd);
            state->tlstream_rfd[i] = -1;
            state->tlstream_wfd[i] = -1;
            return true;
        }
    }
    return false;
}

long kgatep_cmd_stream_create(kgatep_file *, void *arg)
{
    const char *name = static_cast<const char *>(arg);
    if (name[0] == 0 || memchr(name, 0, 32) == nullptr)
        return -EINVAL;
    int fd = eventfd(0, EFD_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

long kgatep_cmd_fence_validate(kgatep_file *, void *arg)
{
    int32_t fd;
    memcpy(&fd, arg, sizeof fd);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return -EINVAL;
    kgatep_state *state = kgatep_state_get();
    for (uint32_t i = 0; i < state->fence_count; i++) {
        if (state->fence_inodes[i] == st.st_ino)
            return 0;
    }
    return -EINVAL;
}

int kgatep_fence_make_locked(void)
{
    int fd = eventfd(0, EFD_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    kgatep_state *state = kgatep_state_get();
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    // Inodes come back after a close: each is kept once, so the table
    // does not fill up over many fences.
    for (uint32_t i = 0; i < state->fence_count; i++) {
        if (state->fence_inodes[i] == st.st_ino)
            return fd;
    }
    if (state->fence_count >= KGATEP_FENCE_MAX) {
        close(fd);
        return -1;
    }
    state->fence_inodes[state->fence_count++] = st.st_ino;
    return fd;
}

int kgate_fence_create(void)
{
    kgatep_lock();
    int fd = kgatep_fence_make_locked();
    kgatep_unlock();
    return fd;
}

void kgatep_job_fence_make(kgatep_job *job, uint64_t address)
{
    if (address == 0)
        return;
    int fd = kgatep_fence_make_locked();
    int copy = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy < 0) {
        // No fence: the driver's record keeps -1 and exports none.
        if (fd >= 0)
            close(fd);
        return;
    }
    // As the kernel's copy to user memory: an address the process cannot
    // write (a GPU address of a separate mapping, a bad pointer) fails
    // without harm and the atom makes no fence.
    int32_t value = fd;
    iovec local = {&value, sizeof value};
    iovec remote = {reinterpret_cast<void *>(static_cast<uintptr_t>(address)), sizeof value};
    if (process_vm_writev(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof value)) {
        close(fd);
        close(copy);
        return;
    }
    job->has_fence = 1;
    job->fence_fd = copy;
}

void kgatep_job_fence_signal(kgatep_job *job)
{
    if (job->has_fence == 0)
        return;
    const uint64_t one = 1;
    (void)!write(job->fence_fd, &one, sizeof one);
    close(job->fence_fd);
    job->has_fence = 0;
    job->fence_fd = -1;
}

void kgatep_job_fence_wait_take(kgatep_job *job, uint64_t address)
{
    job->wait_fd = -1;
    if (address == 0)
        return;
    int32_t value = -1;
    iovec local = {&value, sizeof value};
    iovec remote = {reinterpret_cast<void *>(static_cast<uintptr_t>(address)), sizeof value};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof value) || value < 0)
        return;
    job->wait_fd = fcntl(value, F_DUPFD_CLOEXEC, 0);
}

bool kgatep_job_fence_wait_pending(kgatep_job *job)
{
    if (job->wait_fd < 0)
        return false;
    pollfd p = {job->wait_fd, POLLIN, 0};
    int n = poll(&p, 1, 0);
    if (n == 0 || (n < 0 && (errno == EINTR || errno == EAGAIN)))
        return true;
    // Readable, or an error state: either way nothing more will come.
    kgatep_job_fence_wait_close(job);
    return false;
}

void kgatep_job_fence_wait_close(kgatep_job *job)
{
    if (job->wait_fd >= 0)
        close(job->wait_fd);
    job->wait_fd = -1;
}
