// The instrumentation endpoint: an abstract Unix stream socket that one
// profiling tool at a time connects to.

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "cinstr/src/vexa_cinstr_internal.h"

namespace {

int cinstrp_uds_listen_fd = -1;
int cinstrp_uds_conn_fd = -1;

void cinstrp_uds_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The timeline carries object addresses and process details: only a peer
// running as our own user may read it.
bool cinstrp_uds_peer_allowed(int fd, uint32_t owner_uid)
{
    struct ucred cred;
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    return cred.uid == owner_uid;
}

int cinstrp_uds_accept_one(void)
{
    for (;;) {
        // The timeline connection must not reach programs the application runs.
        int fd = accept4(cinstrp_uds_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

} // namespace

void cinstrp_uds_address(sockaddr_un *addr, const char *name)
{
    static_assert(sizeof(sockaddr_un) == CINSTR_UDS_ADDRESS_LENGTH, "abstract address size");
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    size_t length = strnlen(name, sizeof addr->sun_path - 1);
    memcpy(addr->sun_path + 1, name, length);
}

uint32_t cinstrp_uds_server_open(int *out_listen_fd)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 3;
    sockaddr_un addr;
    cinstrp_uds_address(&addr, CINSTR_UDS_SERVER_NAME);
    cinstrp_uds_nonblocking(fd);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), CINSTR_UDS_ADDRESS_LENGTH) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return 3;
    }

    // A tool listening on the client name learns that a driver process has
    // opened its endpoint; nobody listening is fine.
    int announce = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (announce >= 0) {
        sockaddr_un client;
        cinstrp_uds_address(&client, CINSTR_UDS_CLIENT_NAME);
        cinstrp_uds_nonblocking(announce);
        (void)connect(announce, reinterpret_cast<sockaddr *>(&client), CINSTR_UDS_ADDRESS_LENGTH);
        shutdown(announce, SHUT_RDWR);
        close(announce);
    }

    cinstrp_uds_listen_fd = fd;
    cinstrp_uds_conn_fd = -1;
    *out_listen_fd = fd;
    return 0;
}

bool cinstrp_uds_accept(int *out_conn_fd, const uint32_t *owner_uid)
{
    if (cinstrp_uds_listen_fd < 0 || cinstrp_uds_conn_fd >= 0)
        return false;
    int fd = cinstrp_uds_accept_one();
    if (fd < 0)
        return false;
    // The owner is read once the peer is in: a change made before it
    // connected is always seen.
    if (!cinstrp_uds_peer_allowed(fd, __atomic_load_n(owner_uid, __ATOMIC_ACQUIRE))) {
        close(fd);
        return false;
    }
    // A slow tool slows the sender down instead of losing the connection on
    // a full socket buffer, but only for a bounded time: a tool that stops
    // reading must not hold the queue manager (and through it every
    // timeline writer and the teardown that joins it) for ever.
    struct timeval bound = {CINSTR_UDS_SEND_TIMEOUT_MS / 1000, (CINSTR_UDS_SEND_TIMEOUT_MS % 1000) * 1000};
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0) {
        close(fd);
        return false;
    }
    cinstrp_uds_conn_fd = fd;
    *out_conn_fd = fd;
    return true;
}

void cinstrp_uds_reject_extra(void)
{
    if (cinstrp_uds_listen_fd < 0)
        return;
    for (uint32_t i = 0; i < CINSTR_QMANAGER_RING_SIZE; i++) {
        int fd = cinstrp_uds_accept_one();
        if (fd < 0)
            return;
        close(fd);
    }
}

int64_t cinstrp_uds_send(const void *bytes, uint64_t length)
{
    if (cinstrp_uds_conn_fd < 0)
        return -1;
    for (;;) {
        ssize_t sent = send(cinstrp_uds_conn_fd, bytes, length, MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR)
            return sent;
    }
}

void cinstrp_uds_close(void)
{
    if (cinstrp_uds_conn_fd >= 0) {
        shutdown(cinstrp_uds_conn_fd, SHUT_RDWR);
        close(cinstrp_uds_conn_fd);
        cinstrp_uds_conn_fd = -1;
    }
    if (cinstrp_uds_listen_fd >= 0) {
        close(cinstrp_uds_listen_fd);
        cinstrp_uds_listen_fd = -1;
    }
}

void cinstrp_uds_drop_connection(void)
{
    if (cinstrp_uds_conn_fd >= 0) {
        shutdown(cinstrp_uds_conn_fd, SHUT_RDWR);
        close(cinstrp_uds_conn_fd);
        cinstrp_uds_conn_fd = -1;
    }
}
