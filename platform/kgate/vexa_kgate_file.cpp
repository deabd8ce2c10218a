// The stand-in's system-call entries: device nodes by name, one event pipe
// per open, and libc for every descriptor that is not a device's.

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/kgate/vexa_kgate_internal.h"

namespace {

// The index of "/dev/vexa<N>" written in plain decimal, or -1.
int kgatep_node_index(const char *path)
{
    static const char prefix[] = "/dev/vexa";
    if (path == nullptr || strncmp(path, prefix, sizeof prefix - 1) != 0)
        return -1;
    const char *p = path + sizeof prefix - 1;
    // A name without digits or with a leading zero is refused, so each node has just one spelling:
    // "/dev/vexa0" is index 0, "/dev/vexa07" is -1.
    if (*p < '0' || *p > '9' || (p[0] == '0' && p[1] != 0))
        return -1;
    long index = 0;
    for (; *p != 0; p++) {
        if (*p < '0' || *p > '9')
            return -1;
        index = index * 10 + (*p - '0');
        // Checked after each digit, so a long number can't overflow: "16" gives 1, then 16, and
        // stops here.
        if (index >= KGATE_DEVICE_MAX)
            return -1;
    }
    return static_cast<int>(index);
}

// Call with the lock held and the file already out of the state's table, since the memory is gone
// on return.
void kgatep_file_destroy(kgatep_file *file)
{
    kgatep_file_free_allocs(file);
    close(file->wfd);
    close(file->rfd);
    free(file->profile);
    free(file);
}

} // namespace

int kgate_open(const char *path, int flags)
{
    int index = kgatep_node_index(path);
    kgatep_state *state = kgatep_state_get();
    kgatep_lock();
    int err = 0;
    if (index < 0 || !state->devices[index].present)
        err = ENOENT;
    if (err == 0) {
        // Counted before the injected fault and the access check, so opens that fail there count
        // too. An absent device doesn't count.
        state->open_attempts[index]++;
        err = kgatep_fault_take(static_cast<uint32_t>(index), KGATE_FAULT_OPEN, 0);
    }
    // The descriptor is only a pipe's read end, yet the caller must ask for O_RDWR as on a device
    // node; O_RDONLY gets EACCES.
    if (err == 0 && (flags & O_ACCMODE) != O_RDWR)
        err = EACCES;
    int slot = -1;
    for (int i = 0; err == 0 && i < KGATEP_FILE_MAX && slot < 0; i++) {
        if (state->files[i] == nullptr)
            slot = i;
    }
    if (err == 0 && slot < 0)
        err = EMFILE;
    kgatep_file *file = nullptr;
    if (err == 0) {
        // Zeroed memory is the valid starting state: no allocations, no atoms in flight, no
        // stalled events.
        file = static_cast<kgatep_file *>(calloc(1, sizeof *file));
        if (file == nullptr)
            err = ENOMEM;
    }
    int fds[2];
    if (err == 0 && pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        err = errno;
        free(file);
    }
    if (err != 0) {
        kgatep_unlock();
        errno = err;
        return -1;
    }
    // pipe2 made both ends close-on-exec. The caller's end follows its own flags, while the write
    // end stays internal and keeps the flag.
    if ((flags & O_CLOEXEC) == 0)
        fcntl(fds[0], F_SETFD, 0);
    file->rfd = fds[0];
    file->wfd = fds[1];
    file->device = static_cast<uint32_t>(index);
    // A copy, so later changes to the device's model don't reach descriptors that are already
    // open.
    file->model = state->devices[index].model;
    file->context_id = state->next_context_id++;
    file->next_gpu_va = 1ull << 48; // above every user-space CPU address
    file->next_cookie = 1ull << 20;
    state->files[slot] = file;
    kgatep_unlock();
    return file->rfd;
}

int kgate_close(int fd)
{
    kgatep_state *state = kgatep_state_get();
    kgatep_lock();
    // Taken by reference, so that clearing `file` below empties the table slot itself.
    for (kgatep_file *&file : state->files) {
        if (file != nullptr && file->rfd == fd) {
            kgatep_file *gone = file;
            file = nullptr;
            kgatep_file_destroy(gone);
            bool last = true;
            for (kgatep_file *other : state->files)
                last = last && other == nullptr;
            // The GPU thread does not outlive the last descriptor; it is
            // joined outside the mutex it needs to finish.
            pthread_t gpu;
            bool joined = last && kgatep_gpu_stop(&gpu);
            kgatep_unlock();
            if (joined)
                pthread_join(gpu, nullptr);
            return 0;
        }
    }
    bool was_tlstream = kgatep_tlstream_close(fd);
    kgatep_unlock();
    // libc's close runs after the unlock, and only for descriptors that no earlier branch has
    // claimed.
    return was_tlstream ? 0 : close(fd);
}

int kgate_fstat(int fd, struct stat *st)
{
    kgatep_lock();
    kgatep_file *file = kgatep_file_find(fd);
    if (file == nullptr) {
        kgatep_unlock();
        return fstat(fd, st);
    }
    int err = kgatep_fault_take(file->device, KGATE_FAULT_FSTAT, 0);
    if (err == 0 && fstat(fd, st) != 0)
        err = errno;
    // The real fstat has filled the structure by now; only the file type and device number are
    // replaced, and the permission bits stay.
    if (err == 0) {
        // The pipe stands for the node: a character device, unless a test
        // wants the driver to meet something else at that path.
        st->st_mode = (st->st_mode & ~static_cast<mode_t>(S_IFMT)) | (file->model.char_device ? S_IFCHR : S_IFREG);
        st->st_rdev = makedev(0xf0, file->device);
    }
    kgatep_unlock();
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

int kgate_ioctl(int fd, unsigned long request, void *arg)
{
    kgatep_lock();
    kgatep_file *file = kgatep_file_find(fd);
    if (file == nullptr) {
        kgatep_unlock();
        return ioctl(fd, request, arg);
    }
    // Runs under the lock. A negative answer is an errno value, so -EINVAL becomes -1 with errno
    // EINVAL; zero or above is returned as it is.
    long answer = kgatep_ioctl_dispatch(file, request, arg);
    kgatep_unlock();
    if (answer < 0) {
        errno = static_cast<int>(-answer);
        return -1;
    }
    return static_cast<int>(answer);
}

void *kgate_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    kgatep_lock();
    kgatep_file *file = kgatep_file_find(fd);
    if (file == nullptr) {
        kgatep_unlock();
        return mmap(addr, length, prot, flags, fd, offset);
    }
    void *p = MAP_FAILED;
    int err = kgatep_fault_take(file->device, KGATE_FAULT_MMAP, 0);
    if (err == 0) {
        p = kgatep_mmap_device(file, addr, length, prot, flags, offset);
        // Saved before the unlock can disturb errno. After a successful mapping the value is
        // stale, and it is used only for MAP_FAILED.
        err = errno;
    }
    kgatep_unlock();
    if (p == MAP_FAILED)
        errno = err;
    return p;
}

int kgate_munmap(void *addr, size_t length)
{
    kgatep_lock();
    int answer = kgatep_munmap(addr, length);
    kgatep_unlock();
    if (answer < 0) {
        errno = -answer;
        return -1;
    }
    return 0;
}

ssize_t kgate_read(int fd, void *buf, size_t count)
{
    kgatep_lock();
    kgatep_file *file = kgatep_file_find(fd);
    int err = file != nullptr ? kgatep_fault_take(file->device, KGATE_FAULT_READ, 0) : 0;
    kgatep_unlock();
    if (err != 0) {
        errno = err;
        return -1;
    }
    // Read without the lock, so a descriptor that blocks can't hold up the GPU thread or other
    // callers.
    ssize_t n = read(fd, buf, count);
    int read_err = errno;
    if (n > 0 && file != nullptr) {
        // Room in the pipe again for events the GPU thread holds back.
        kgatep_lock();
        // Looked up again because another thread may have closed the descriptor during the read,
        // leaving the old pointer dangling.
        file = kgatep_file_find(fd);
        if (file != nullptr && file->events_stalled)
            kgatep_gpu_wake();
        kgatep_unlock();
    }
    errno = read_err;
    return n;
}

int kgatep_event_write(kgatep_file *file, uint32_t code)
{
    unsigned char event[24] = {};
    // The code fills the first four bytes and the other 20 stay zero, so a notice carries atom
    // number 0, which no submitted atom may have.
    memcpy(event, &code, sizeof code);
    // One write of less than PIPE_BUF bytes: readers never see half an event.
    return write(file->wfd, event, sizeof event) == static_cast<ssize_t>(sizeof event) ? 0 : -EAGAIN;
}
