// The kernel timeline reader: forwards the kernel's timeline stream, one
// packet per read, to the queue manager.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "cinstr/src/vexa_cinstr_internal.h"

namespace {

ssize_t cinstrp_reader_read(int fd, void *buffer)
{
    for (;;) {
        ssize_t n = read(fd, buffer, CINSTR_KERNEL_READ_SIZE);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

void *cinstrp_kernel_reader_thread(void *arg)
{
    cinstr_kernel_tl_reader *reader = static_cast<cinstr_kernel_tl_reader *>(arg);
    osup_thread_setname("vexa-cinstr-bsr");

    // The kernel's bytes are already packets: no header of our own.
    cinstr_tl_stream_params params = {0,       CINSTR_TL_STREAM_NO_HEADER, reader->qmanager,
                                      nullptr, CINSTR_KERNEL_READ_SIZE,    16};
    cinstr_tl_stream *stream = nullptr;
    if (cinstr_tl_stream_create(&stream, &params) != 0)
        return nullptr;
    // Where the bytes go that no tool is there to receive; one per reader,
    // since readers run side by side.
    void *scratch = malloc(CINSTR_KERNEL_READ_SIZE);
    if (scratch == nullptr) {
        cinstr_tl_stream_destroy(stream);
        return nullptr;
    }

    pollfd fds[2] = {{reader->stop_pipe[0], POLLIN, 0}, {reader->kernel_fd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            break;
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0)
            continue;
        void *at = cinstr_tl_stream_reserve(stream, CINSTR_KERNEL_READ_SIZE);
        if (at != nullptr) {
            ssize_t n = cinstrp_reader_read(reader->kernel_fd, at);
            if (n < 0)
                n = 0;
            cinstr_tl_stream_commit(stream, n);
            cinstr_tl_stream_flush(stream);
            if (n == 0)
                break;
        } else if (cinstrp_reader_read(reader->kernel_fd, scratch) <= 0) {
            break;
        }
    }
    free(scratch);
    cinstr_tl_stream_destroy(stream);
    return nullptr;
}

} // namespace

uint32_t cinstr_kernel_tl_reader_create(int32_t kernel_fd, cinstr_qmanager *mgr, cinstr_kernel_tl_reader **out)
{
    *out = nullptr;
    cinstr_kernel_tl_reader *reader =
        static_cast<cinstr_kernel_tl_reader *>(calloc(1, sizeof(cinstr_kernel_tl_reader)));
    if (reader == nullptr)
        return 3;
    reader->kernel_fd = kernel_fd;
    reader->qmanager = mgr;
    if (pipe2(reader->stop_pipe, O_CLOEXEC) != 0) {
        free(reader);
        return 3;
    }
    if (osup_thread_create(&reader->thread, cinstrp_kernel_reader_thread, reader) != 0) {
        close(reader->stop_pipe[0]);
        close(reader->stop_pipe[1]);
        free(reader);
        return 3;
    }
    *out = reader;
    return 0;
}

void cinstr_kernel_tl_reader_destroy(cinstr_kernel_tl_reader *reader)
{
    if (reader == nullptr)
        return;
    const uint8_t stop[4] = {0, 0, 0, 0};
    (void)!write(reader->stop_pipe[1], stop, sizeof stop);
    pthread_join(reader->thread, nullptr);
    close(reader->stop_pipe[0]);
    close(reader->stop_pipe[1]);
    free(reader);
}
