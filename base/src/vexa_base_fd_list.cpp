// The process-wide list of open device descriptors, so that a forked child
// never shares the parent's GPU connection.

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/src/vexa_base_internal.h"
#include "cdbg/src/vexa_cdbg.h"
#include "device/vexa_cctx.h"

namespace {

struct basep_fd_node {
    basep_fd_node *prev;
    basep_fd_node *next;
    int fd;
    // The connection the descriptor belongs to: the child must not keep its
    // number, or a reused number would receive the driver's commands.
    base_context *owner;
};

pthread_mutex_t basep_fd_list_mutex = PTHREAD_MUTEX_INITIALIZER;
basep_fd_node *basep_fd_list_head;
bool basep_fork_handler_registered;

// The list mutex is held across fork, so the child finds the list whole.
void basep_fork_prepare(void)
{
    pthread_mutex_lock(&basep_fd_list_mutex);
}

void basep_fork_parent(void)
{
    pthread_mutex_unlock(&basep_fd_list_mutex);
}

void basep_fork_child(void)
{
    basep_device_fd_list_clear();
    pthread_mutex_unlock(&basep_fd_list_mutex);
}

void basep_fd_list_unlink(basep_fd_node *node)
{
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        basep_fd_list_head = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
}

bool basep_version_check(cctx_device_context *ctx, const char *path)
{
    uint16_t record[2] = {BASEP_VERSION_MAJOR, BASEP_VERSION_MINOR};
    if (basep_ioctl(ctx, BASEP_CMD_VERSION_CHECK, record) < 0)
        return false;
    if (record[0] == BASEP_VERSION_MAJOR && record[1] >= BASEP_VERSION_MINOR)
        return true;
    cdbg_print_plain("file %s is not of a compatible version (user %d.%d, kernel %d.%d)\n", path, BASEP_VERSION_MAJOR,
                     BASEP_VERSION_MINOR, record[0], record[1]);
    return false;
}

bool basep_fd_register(cctx_device_context *ctx)
{
    basep_fd_node *node = static_cast<basep_fd_node *>(calloc(1, sizeof *node));
    if (node == nullptr)
        return false;
    if (pthread_mutex_lock(&basep_fd_list_mutex) != 0) {
        free(node);
        return false;
    }
    if (!basep_fork_handler_registered) {
        if (pthread_atfork(basep_fork_prepare, basep_fork_parent, basep_fork_child) != 0) {
            pthread_mutex_unlock(&basep_fd_list_mutex);
            free(node);
            return false;
        }
        basep_fork_handler_registered = true;
    }
    node->fd = basep_ctx(ctx)->device_fd;
    node->owner = basep_ctx(ctx);
    node->next = basep_fd_list_head;
    if (basep_fd_list_head != nullptr)
        basep_fd_list_head->prev = node;
    basep_fd_list_head = node;
    pthread_mutex_unlock(&basep_fd_list_mutex);
    return true;
}

} // namespace

uint32_t basep_device_open(cctx_device_context *ctx, uint32_t index)
{
    char path[32];
    snprintf(path, sizeof path, "%s%d", "/dev/vexa", static_cast<int>(index));
    const base_syscalls *sys = basep_sys();
    int fd = sys->open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return VEXA_STATUS_OUT_OF_GPU_MEMORY;
    basep_ctx(ctx)->device_fd = fd;
    struct stat st;
    bool ok = sys->fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
    ok = ok && basep_version_check(ctx, path);
    ok = ok && basep_fd_register(ctx);
    if (!ok) {
        sys->close(fd);
        basep_ctx(ctx)->device_fd = -1;
        return VEXA_STATUS_OUT_OF_GPU_MEMORY;
    }
    return VEXA_STATUS_SUCCESS;
}

void basep_device_close(cctx_device_context *ctx)
{
    int fd = basep_ctx(ctx)->device_fd;
    basep_ctx(ctx)->device_fd = -1;
    if (fd < 0)
        return;
    pthread_mutex_lock(&basep_fd_list_mutex);
    basep_fd_node *node = basep_fd_list_head;
    while (node != nullptr && node->fd != fd)
        node = node->next;
    if (node != nullptr)
        basep_fd_list_unlink(node);
    pthread_mutex_unlock(&basep_fd_list_mutex);
    if (node == nullptr)
        return;
    free(node);
    basep_sys()->close(fd);
}

void basep_device_fd_list_clear(void)
{
    const base_syscalls *sys = basep_sys();
    while (basep_fd_list_head != nullptr) {
        basep_fd_node *node = basep_fd_list_head;
        basep_fd_list_unlink(node);
        sys->close(node->fd);
        node->owner->device_fd = -1;
        free(node);
    }
}

uint32_t basep_device_fd_list_count(void)
{
    uint32_t n = 0;
    pthread_mutex_lock(&basep_fd_list_mutex);
    for (basep_fd_node *node = basep_fd_list_head; node != nullptr; node = node->next)
        n++;
    pthread_mutex_unlock(&basep_fd_list_mutex);
    return n;
}
