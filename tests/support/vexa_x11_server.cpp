// Xvfb on a free display and the DRI2 stand-in proxy in front of it.

#include "tests/support/vexa_x11_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/drm/vexa_drm.h"

namespace vexa_test {

namespace {

// The major opcode the stand-in gives DRI2: above every extension Xvfb
// registers.
constexpr uint8_t kDri2Opcode = 250;
constexpr uint8_t kQueryExtension = 98;
constexpr uint8_t kGetGeometry = 14;
constexpr uint8_t kGetInputFocus = 43;
constexpr uint8_t kBadRequest = 1;
constexpr uint8_t kBadDrawable = 9;
// Limit in milliseconds for one wait on Xvfb's pipe, not for the whole start: each read of part of
// the number begins a new wait.
constexpr int kStartTimeoutMs = 20000;

// Copies through memcpy because fields inside a message buffer need not be aligned. Values are
// taken in the host's byte order, which client and server must share.
uint16_t get16(const uint8_t *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

uint32_t get32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void put16(uint8_t *p, uint16_t v)
{
    memcpy(p, &v, 2);
}

void put32(uint8_t *p, uint32_t v)
{
    memcpy(p, &v, 4);
}

// Rounds up to the 4-byte units X messages are measured in: 5 becomes 8, while 8 stays 8.
uint32_t pad4(uint32_t n)
{
    return (n + 3) & ~3u;
}

// Loops because a send may take only part of the data. MSG_NOSIGNAL turns a vanished peer into a
// false return instead of a SIGPIPE that would end the test process.
bool write_all(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Appends what the descriptor has; false at its end.
bool read_some(int fd, std::vector<uint8_t> &into)
{
    // One read for each call, since poll has promised data for one only. What does not fit in the
    // chunk makes the next poll return at once.
    uint8_t chunk[65536];
    ssize_t n;
    do
        n = read(fd, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    into.insert(into.end(), chunk, chunk + n);
    return true;
}

// The caller owns the descriptor returned; -1 means that nothing accepts connections on that
// display.
int connect_display(int number)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", number);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Byte 0 stays 0, which marks an error among the server's messages. The sequence must be the
// client's own number, or its X library would blame another request.
std::vector<uint8_t> error_message(uint8_t code, uint16_t sequence, uint32_t resource, uint8_t minor)
{
    std::vector<uint8_t> e(32, 0);
    e[1] = code;
    put16(&e[2], sequence);
    put32(&e[4], resource);
    put16(&e[8], minor);
    e[10] = kDri2Opcode;
    return e;
}

// A reply of 32 bytes plus `extra`, with its length field set.
std::vector<uint8_t> reply_message(uint16_t sequence, size_t extra)
{
    std::vector<uint8_t> r(32 + pad4(static_cast<uint32_t>(extra)), 0);
    r[0] = 1;
    put16(&r[2], sequence);
    // The length field counts 4-byte units beyond the first 32 bytes: an `extra` of 5 is padded to
    // 8, so the message has 40 bytes and the field holds 2.
    put32(&r[4], static_cast<uint32_t>((r.size() - 32) / 4));
    return r;
}

// Whether a lock file names a process that no longer exists.
bool stale_lock(const std::string &lock)
{
    char text[16] = {};
    int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    // strtol skips the spaces that pad the number. An empty or unreadable file gives 0, which is
    // not taken as stale.
    const long pid = n > 0 ? strtol(text, nullptr, 10) : 0;
    // Signal 0 only asks whether the process exists. A failure other than ESRCH, such as EPERM for
    // another user's process, means it is alive and the lock stays.
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

// ---- Xvfb ----

bool xvfb::start(int depth, int width, int height)
{
    stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    pid_ = fork();
    if (pid_ == 0) {
        // Xvfb ends with the process that started it, even one that crashed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(fds[1], 3);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char *>(nullptr));
        // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers
        // copied from the parent, and closing the pipe lets the parent see its end instead of
        // waiting for the timeout.
        _exit(127);
    }
    // With the parent's copy of the write end left open, read would never report the end of the
    // pipe after Xvfb died.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return false;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string text;
    pollfd p = {fds[0], POLLIN, 0};
    // The number may come in pieces, "10" and then "1\n", so only the newline shows that it is
    // complete.
    while (text.find('\n') == std::string::npos && poll(&p, 1, kStartTimeoutMs) > 0) {
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (text.find('\n') == std::string::npos) {
        // The child may still be running after a timeout, so it is ended and reaped here.
        stop();
        return false;
    }
    number_ = atoi(text.c_str());
    return true;
}

void xvfb::stop()
{
    // The test also guards kill itself: a pid of -1 would signal every process the user may
    // signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    number_ = -1;
}

// ---- The DRI2 stand-in ----

struct dri2_server::drawable {
    uint32_t id;
    // The geometry the buffers were made for. A GetBuffers that finds another one drops them all
    // and starts anew.
    uint32_t width = 0, height = 0, cpp = 0;
    // Flink names, which are also file names in the names directory; 0 means not created yet. The
    // second is used only when the script alternates.
    uint32_t back[2] = {0, 0};
    uint32_t front = 0;
    // Index into `back` of the buffer handed out next, flipped by each successful swap while the
    // script alternates.
    uint32_t current = 0;
};

// One client: its socket and its own connection to the Xvfb. Client
// sequence numbers of the requests forwarded, by the server's sequence
// number; and what to send the client when the server answers a request
// the stand-in put in.
struct dri2_server::connection {
    int client = -1;
    int upstream = -1;
    // The first message in each direction is the connection set-up, which has a layout of its own
    // and no sequence number; until it has passed, nothing is parsed as requests or replies.
    bool client_setup = false;
    bool upstream_setup = false;
    // The two counts drift apart because some DRI2 requests send nothing upstream. After one
    // CreateDrawable, the client's request 6 is the server's request 5. Both wrap at 65536, as the
    // 16-bit field in the messages does.
    uint16_t client_sequence = 0;
    uint16_t upstream_sequence = 0;
    // Bytes received but not yet forming a whole message; they wait here for the next read.
    std::vector<uint8_t> from_client, from_upstream;
    // One entry for each 16-bit value, so a lookup needs no bounds check and old entries are
    // overwritten after a wrap.
    std::vector<uint16_t> sequences = std::vector<uint16_t>(65536, 0);
    // For a request the stand-in sent: the answer to the client, made from
    // the server's reply or error.
    struct barrier {
        uint16_t client_sequence;
        uint8_t minor;
        std::vector<uint8_t> request;
    };
    std::map<uint16_t, barrier> barriers;
};

// The thread starts last, since it uses the listening socket and the wake pipe without a lock. A
// failure after the directory is made leaves through stop(), which undoes whatever was reached.
bool dri2_server::start(int upstream_display)
{
    stop();
    upstream_ = upstream_display;
    char dir[] = "/tmp/vexa-dri2-names-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return false;
    names_dir_ = dir;
    next_name_ = VEXA_DRM_STANDIN_SHARED_NAME_BASE;
    // The result is ignored because the directory usually exists already; if it is really missing,
    // bind fails below.
    mkdir("/tmp/.X11-unix", 01777);
    // A display number with no lock file and no socket, locked as X servers
    // lock theirs.
    for (int n = 64; n < 1024 && listen_fd_ < 0; n++) {
        std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        // O_EXCL makes creating the file the claim itself: of two processes trying the same
        // number, one succeeds and the other moves on.
        int lf = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (lf < 0 && stale_lock(lock)) {
            // Left by a process that is gone: its number is free again.
            unlink(lock.c_str());
            // The socket file goes too, because bind refuses a path that exists.
            unlink(path.c_str());
            lf = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        }
        if (lf < 0)
            continue;
        char pid[16];
        snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
        // Ten columns and a newline make 11 bytes, the form stale_lock reads back.
        bool written = write(lf, pid, 11) == 11;
        close(lf);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", n);
        if (written && fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
            listen(fd, 16) == 0) {
            // Recorded only once the socket listens, so that stop() unlinks just the files this
            // object made. A set listen_fd_ also ends the loop.
            listen_fd_ = fd;
            number_ = n;
            socket_path_ = addr.sun_path;
            lock_path_ = lock;
        } else {
            if (fd >= 0)
                close(fd);
            unlink(lock.c_str());
        }
    }
    if (listen_fd_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        stop();
        return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void dri2_server::stop()
{
    // No thread exists if start() failed early or never ran. Otherwise it must be joined before
    // the rest, because it uses the connections and descriptors without a lock.
    if (thread_.joinable()) {
        const char c = 0;
        while (write(wake_[1], &c, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (connection *c : connections_) {
        close(c->client);
        close(c->upstream);
        delete c;
    }
    connections_.clear();
    for (int &fd : wake_) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    if (listen_fd_ >= 0)
        close(listen_fd_);
    listen_fd_ = -1;
    if (!socket_path_.empty())
        unlink(socket_path_.c_str());
    if (!lock_path_.empty())
        unlink(lock_path_.c_str());
    socket_path_.clear();
    lock_path_.clear();
    // Each call erases the front entry, so the loop ends. It must come before the rmdir, which
    // removes only an empty directory, and before names_dir_ is cleared, which the paths are built
    // from.
    while (!drawables_.empty())
        release_drawable(drawables_.front()->id);
    if (!names_dir_.empty())
        rmdir(names_dir_.c_str());
    names_dir_.clear();
    number_ = -1;
}

// Replaces the whole script, one-shot errors included. Requests already waiting for the server's
// answer are answered by the new one.
void dri2_server::set_script(const dri2_script &script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = script;
}

// A copy of the current state: a one-shot error that has been delivered reads 0 here.
dri2_script dri2_server::script() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return script_;
}

std::vector<uint8_t> dri2_server::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void dri2_server::clear_requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

// The log lasts through stop() and start(), so a test that counts from zero calls clear_requests()
// first.
uint32_t dri2_server::count(uint8_t minor) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(std::count(requests_.begin(), requests_.end(), minor));
}

uint32_t dri2_server::next_name() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return next_name_;
}

uint32_t dri2_server::accepted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

// One thread serves all connections, so their buffers and sequence tables need no lock; mutex_
// covers only what the test's thread reads or sets too.
void dri2_server::run()
{
    for (;;) {
        // Slots 0 and 1 are the wake pipe and the listener. Connection i has its client at 2 + 2i
        // and its server side at 3 + 2i, so connection 1 is at 4 and 5.
        std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        for (connection *c : connections_) {
            fds.push_back({c->client, POLLIN, 0});
            fds.push_back({c->upstream, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents & POLLIN)
            accept_client();
        // Connections accepted just now are polled from the next round.
        const size_t polled = (fds.size() - 2) / 2;
        for (size_t i = 0; i < polled; i++) {
            connection *c = connections_[i];
            bool alive = true;
            // Any event counts, not just POLLIN: a hang-up or an error leads to a read that fails,
            // and that ends the connection.
            if (fds[2 + 2 * i].revents != 0)
                alive = pump_client(*c);
            if (alive && fds[3 + 2 * i].revents != 0)
                alive = pump_upstream(*c);
            if (!alive) {
                close(c->client);
                close(c->upstream);
                // Only marked here. Erasing at once would shift the later connections away from
                // their slots in `fds`.
                c->client = c->upstream = -1;
            }
        }
        // remove_if calls the predicate exactly once for each element, so deleting inside it frees
        // each connection once.
        auto dead = std::remove_if(connections_.begin(), connections_.end(), [](connection *c) {
            if (c->client >= 0)
                return false;
            delete c;
            return true;
        });
        connections_.erase(dead, connections_.end());
    }
}

void dri2_server::accept_client()
{
    int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    // Every client gets a server connection of its own. If the Xvfb does not accept one, the
    // client just sees its connection closed and is not counted.
    int upstream = connect_display(upstream_);
    if (upstream < 0) {
        close(client);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        accepted_++;
    }
    auto *c = new connection;
    c->client = client;
    c->upstream = upstream;
    connections_.push_back(c);
}

// Returns false when the connection has to end; an incomplete message is no failure and stays
// buffered.
bool dri2_server::pump_client(connection &c)
{
    if (!read_some(c.client, c.from_client))
        return false;
    std::vector<uint8_t> &in = c.from_client;
    size_t at = 0;
    if (!c.client_setup) {
        if (in.size() < 12)
            return true;
        // The header holds the lengths of the authorisation name and data, each padded separately:
        // 18 and 16 bytes give 12 + 20 + 16 = 48.
        size_t size = 12 + pad4(get16(&in[6])) + pad4(get16(&in[8]));
        if (in.size() < size)
            return true;
        if (!write_all(c.upstream, in.data(), size))
            return false;
        c.client_setup = true;
        at = size;
    }
    while (in.size() - at >= 4) {
        const uint8_t *r = &in[at];
        size_t size = static_cast<size_t>(get16(r + 2)) * 4;
        // A zero in the 16-bit length says that a 32-bit length follows in the next word, again in
        // 4-byte units.
        if (size == 0) { // BIG-REQUESTS
            if (in.size() - at < 8)
                break;
            size = static_cast<size_t>(get32(r + 4)) * 4;
        }
        if (size < 4 || in.size() - at < size)
            break;
        // Counted for every request, even one that is never forwarded or answered, because the
        // client's library counts the same way.
        const uint16_t sequence = ++c.client_sequence;
        const bool query_dri2 =
            r[0] == kQueryExtension && size >= 12 && get16(r + 4) == 4 && memcmp(r + 8, "DRI2", 4) == 0;
        if (query_dri2 || r[0] == kDri2Opcode) {
            handle_dri2(c, r, sequence);
        } else {
            // Noted under the number the server will give this request, so that pump_upstream can
            // translate its reply, errors and events back.
            c.sequences[++c.upstream_sequence] = sequence;
            if (!write_all(c.upstream, r, size))
                return false;
        }
        at += size;
    }
    // Erased once after the loop, since `r` points into this buffer while requests are being
    // handled.
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

// A DRI2 request (or the query of the extension): answered after the
// server has answered a request of the stand-in's sent in its place.
void dri2_server::handle_dri2(connection &c, const uint8_t *r, uint16_t sequence)
{
    // 0xFF stands for the QueryExtension request, which has no DRI2 minor opcode and is left out
    // of the log.
    const uint8_t minor = r[0] == kDri2Opcode ? r[1] : 0xFF;
    const uint32_t id = get32(r + 4);
    if (minor != 0xFF) {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(minor);
    }
    // This request has no reply, so nothing goes upstream and the server's count stays. The record
    // is made at the first GetBuffers, when the size is known.
    if (minor == DRI2_CREATE_DRAWABLE)
        return;
    if (minor == DRI2_DESTROY_DRAWABLE) {
        // release_drawable takes no lock itself.
        std::lock_guard<std::mutex> lock(mutex_);
        release_drawable(id);
        return;
    }
    // GetInputFocus is a convenient probe: it takes no arguments, changes nothing and is always
    // answered. Its reply comes after those to all earlier requests, which keeps the client's
    // answers in order.
    uint8_t probe[8] = {kGetInputFocus, 0, 1, 0, 0, 0, 0, 0};
    size_t probe_size = 4;
    connection::barrier b = {sequence, minor, {}};
    if (minor == DRI2_GET_BUFFERS) {
        // The drawable's geometry gives the buffers' size.
        probe[0] = kGetGeometry;
        probe[2] = 2;
        put32(probe + 4, id);
        probe_size = 8;
        const uint32_t count = get32(r + 8);
        // The request is copied because the client's buffer is erased before the answer is made.
        // At most 8 attachments are kept, 44 bytes in all, and the count in the copy is lowered to
        // match.
        b.request.assign(r, r + 12 + 4 * static_cast<size_t>(std::min<uint32_t>(count, 8)));
        put32(&b.request[8], std::min<uint32_t>(count, 8));
    } else {
        b.request.assign(r, r + 8);
    }
    c.barriers[++c.upstream_sequence] = b;
    // Events can carry the probe's number as well, and they need a client number to be translated
    // to.
    c.sequences[c.upstream_sequence] = sequence;
    write_all(c.upstream, probe, probe_size);
}

// Callers hold mutex_, except stop(), which runs it after the thread has been joined. An unknown
// id does nothing.
void dri2_server::release_drawable(uint32_t id)
{
    for (auto it = drawables_.begin(); it != drawables_.end(); ++it) {
        drawable *d = *it;
        if (d->id != id)
            continue;
        for (uint32_t name : {d->back[0], d->back[1], d->front}) {
            if (name != 0)
                unlink((names_dir_ + "/" + std::to_string(name)).c_str());
        }
        delete d;
        drawables_.erase(it);
        // Returning at once matters: the erase has invalidated the iterator.
        return;
    }
}

namespace {

// A new buffer file of the names directory; its name, or 0.
uint32_t dri2_buffer_create(const std::string &dir, uint32_t *next_name, uint64_t size)
{
    // The name is used up even when creation fails, so a name is never tried twice in one run.
    const uint32_t name = (*next_name)++;
    std::string path = dir + "/" + std::to_string(name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    // Gives the file its full length, reading as zeros, so that a client can map the whole buffer.
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    close(fd);
    if (!ok) {
        unlink(path.c_str());
        return 0;
    }
    return name;
}

} // namespace

bool dri2_server::pump_upstream(connection &c)
{
    if (!read_some(c.upstream, c.from_upstream))
        return false;
    std::vector<uint8_t> &in = c.from_upstream;
    size_t at = 0;
    if (!c.upstream_setup) {
        if (in.size() < 8)
            return true;
        // The set-up answer is an 8-byte header plus the number of 4-byte units given at offset 6.
        size_t size = 8 + static_cast<size_t>(get16(&in[6])) * 4;
        if (in.size() < size)
            return true;
        if (!write_all(c.client, in.data(), size))
            return false;
        c.upstream_setup = true;
        at = size;
    }
    while (in.size() - at >= 32) {
        uint8_t *m = &in[at];
        // The top bit marks an event sent by another client and is no part of the type. 0 is an
        // error, 1 a reply, and the rest are events.
        const uint8_t type = m[0] & 0x7F;
        size_t size = 32;
        // Only replies and generic events (35) can be longer than 32 bytes; the word at offset 4
        // counts the extra units.
        if (type == 1 || type == 35)
            size += static_cast<size_t>(get32(m + 4)) * 4;
        if (in.size() - at < size)
            break;
        std::vector<uint8_t> out;
        auto barrier = c.barriers.end();
        // Only a reply or an error ends a barrier. An event with the same number may arrive first
        // and must pass through as an event.
        if (type <= 1)
            barrier = c.barriers.find(get16(m + 2));
        if (barrier != c.barriers.end()) {
            // The lock covers making the answer but not sending it, so a client slow to read does
            // not block the test's calls to set_script() or count().
            out = [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                const connection::barrier &b = barrier->second;
                const uint8_t *req = b.request.data();
                const uint32_t id = b.request.size() >= 8 ? get32(req + 4) : 0;
                switch (b.minor) {
                case 0xFF: { // QueryExtension "DRI2"
                    std::vector<uint8_t> r = reply_message(b.client_sequence, 0);
                    r[8] = 1;
                    r[9] = kDri2Opcode;
                    return r;
                }
                case DRI2_CONNECT: {
                    const std::string driver = "vexa", &device = script_.device;
                    // The default device name has 14 characters: 4 + 14 = 18 bytes of extra data,
                    // padded to 20, make a reply of 52.
                    std::vector<uint8_t> r = reply_message(b.client_sequence, pad4(4) + device.size());
                    put32(&r[8], static_cast<uint32_t>(driver.size()));
                    put32(&r[12], static_cast<uint32_t>(device.size()));
                    memcpy(&r[32], driver.data(), driver.size());
                    memcpy(&r[32 + pad4(4)], device.data(), device.size());
                    return r;
                }
                case DRI2_AUTHENTICATE: {
                    std::vector<uint8_t> r = reply_message(b.client_sequence, 0);
                    put32(&r[8], script_.authenticate ? 1 : 0);
                    return r;
                }
                case DRI2_SWAP_BUFFERS: {
                    if (script_.swap_error != 0) {
                        uint8_t code = script_.swap_error;
                        // Cleared as it is used, so the next swap succeeds. A failed swap does not
                        // flip the buffers.
                        script_.swap_error = 0;
                        return error_message(code, b.client_sequence, id, b.minor);
                    }
                    for (drawable *d : drawables_)
                        if (d->id == id && script_.alternate)
                            d->current ^= 1;
                    return reply_message(b.client_sequence, 0);
                }
                case DRI2_GET_BUFFERS: {
                    // The server refused GetGeometry, so there is no size to use; the client gets
                    // an error for its own DRI2 request instead of one for a request it never
                    // sent.
                    if (type == 0)
                        return error_message(kBadDrawable, b.client_sequence, id, b.minor);
                    if (script_.get_buffers_error != 0) {
                        uint8_t code = script_.get_buffers_error;
                        script_.get_buffers_error = 0;
                        return error_message(code, b.client_sequence, id, b.minor);
                    }
                    const uint32_t depth = m[1], width = get16(m + 16), height = get16(m + 18);
                    // Depth 32 gives 4 bytes, 16 gives 2 and 8 gives 1; for depth 24 the script
                    // decides.
                    const uint32_t cpp = depth == 24 ? script_.depth24_cpp : depth > 16 ? 4 : depth > 8 ? 2 : 1;
                    drawable *d = nullptr;
                    for (drawable *known : drawables_)
                        if (known->id == id)
                            d = known;
                    // After a resize, or a changed depth24_cpp, the old files are unlinked and new
                    // names handed out; otherwise the client gets the same names again.
                    if (d != nullptr && (d->width != width || d->height != height || d->cpp != cpp)) {
                        release_drawable(id);
                        d = nullptr;
                    }
                    if (d == nullptr) {
                        d = new drawable;
                        d->id = id;
                        d->width = width;
                        d->height = height;
                        d->cpp = cpp;
                        drawables_.push_back(d);
                    }
                    const uint32_t count = get32(req + 8);
                    // Each buffer takes five 32-bit fields, the last (flags) left 0. Two buffers
                    // make a reply of 32 + 40 = 72 bytes.
                    std::vector<uint8_t> r = reply_message(b.client_sequence, 20 * count);
                    put32(&r[8], width);
                    put32(&r[12], height);
                    put32(&r[16], count);
                    // Widened before multiplying so that large drawables do not overflow 32 bits;
                    // 256 x 256 at 4 bytes is 262144.
                    const uint64_t size = static_cast<uint64_t>(width) * cpp * height;
                    for (uint32_t i = 0; i < count; i++) {
                        const uint32_t attachment = get32(req + 12 + 4 * i);
                        // Attachment 0 is the front buffer. All others share the current back
                        // slot, so the name changes only when a swap has flipped it.
                        uint32_t *slot = attachment == 0 ? &d->front : &d->back[script_.alternate ? d->current : 0];
                        // Created on first use. A failure leaves 0 in the slot, and the next
                        // GetBuffers tries again.
                        if (*slot == 0)
                            *slot = dri2_buffer_create(names_dir_, &next_name_, size);
                        uint8_t *e = &r[32 + 20 * i];
                        put32(e, attachment);
                        put32(e + 4, *slot);
                        // The pitch, with no padding between rows: 1024 for a width of 256 at 4
                        // bytes.
                        put32(e + 8, width * cpp);
                        put32(e + 12, cpp);
                    }
                    return r;
                }
                default:
                    return error_message(kBadRequest, b.client_sequence, id, b.minor);
                }
            }();
            // Removed at once, because the number comes round again after 65536 requests and would
            // then match a forwarded one.
            c.barriers.erase(barrier);
        } else {
            if (type != 11) // KeymapNotify carries no sequence number
                put16(m + 2, c.sequences[get16(m + 2)]);
            out.assign(m, m + size);
        }
        // `out` is sent whole before the next message is looked at, which keeps the server's order
        // for the client.
        if (!write_all(c.client, out.data(), out.size()))
            return false;
        at += size;
    }
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

} // namespace vexa_test
