/*
 * Plays the tool's side of a driver connection over Unix stream sockets. Announcement listens on
 * one name until a driver connects to it, while Tool connects to the driver's own name and reads
 * length-prefixed packets. decode_messages then splits a packet's payload into Message records,
 * with format_of giving the layout for each id. Failures come back as false, not as test
 * assertions, so the caller has to check each result.
 */
#ifndef VEXA_CINSTR_TEST_TOOL_H
#define VEXA_CINSTR_TEST_TOOL_H

// A minimal profiling tool: connects to the driver's endpoint and reads the
// packet stream. Every wait is bounded so that a broken driver fails the
// test instead of hanging it.

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace cinstr_test {

// Milliseconds for a single poll, not for a whole call: read_exact polls again for each chunk, so
// data that trickles in can take longer in total.
constexpr int kWaitMs = 20000;

inline sockaddr_un abstract_address(const char *name)
{
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The zero byte left at sun_path[0] puts the name in Linux's abstract namespace, so no socket
    // file appears. Callers pass sizeof addr as the length, which makes the trailing zero bytes
    // part of the name; the other side must use the same length to match.
    memcpy(addr.sun_path + 1, name, strlen(name));
    return addr;
}

struct Packet {
    uint32_t word = 0;
    std::vector<uint8_t> payload;
};

template <typename T> T get_le(const uint8_t *p)
{
    T v;
    // Copied rather than cast because p may be unaligned: after a 4-byte id, the 8-byte timestamp
    // starts at offset 4.
    memcpy(&v, p, sizeof v);
    return v;
}

class Tool {
  public:
    ~Tool() { close_socket(); }

    bool connect_endpoint()
    {
        // A failed connect leaves this descriptor open, so call close_socket before another
        // attempt overwrites fd_.
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd_ < 0)
            return false;
        sockaddr_un addr = abstract_address("vexa_thirdparty_server");
        return connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }

    void close_socket()
    {
        if (fd_ >= 0)
            close(fd_);
        // With -1 stored, the destructor does nothing after an explicit close.
        fd_ = -1;
    }

    // Exactly n bytes; false on end of stream or when nothing comes in time.
    bool read_exact(void *out, size_t n)
    {
        uint8_t *p = static_cast<uint8_t *>(out);
        while (n > 0) {
            pollfd pfd = {fd_, POLLIN, 0};
            if (poll(&pfd, 1, kWaitMs) <= 0)
                return false;
            ssize_t got = recv(fd_, p, n, 0);
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the peer closed before n bytes came; whatever was read so far stays in
            // out.
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    bool read_packet(Packet *packet)
    {
        uint32_t header[2];
        if (!read_exact(header, sizeof header))
            return false;
        // The header is two 32-bit words: the packet's word, then its payload length in bytes.
        packet->word = header[0];
        // Caps the payload at 16 MiB, so a garbled length fails here instead of causing a huge
        // allocation.
        if (header[1] > (1u << 24))
            return false;
        packet->payload.resize(header[1]);
        return header[1] == 0 || read_exact(packet->payload.data(), header[1]);
    }

    // Reads packets until one with `word` arrives.
    bool read_until(uint32_t word, Packet *packet, int max_packets = 64)
    {
        // Packets with another word are consumed and lost, since each read overwrites *packet.
        for (int i = 0; i < max_packets; i++) {
            if (!read_packet(packet))
                return false;
            if (packet->word == word)
                return true;
        }
        return false;
    }

    // True when the driver closed its end (read returns 0 in time).
    bool wait_closed()
    {
        uint8_t scratch[4096];
        // Data queued ahead of the close is drained and dropped, up to 1024 reads of 4096 bytes.
        for (int i = 0; i < 1024; i++) {
            pollfd pfd = {fd_, POLLIN, 0};
            if (poll(&pfd, 1, kWaitMs) <= 0)
                return false;
            ssize_t got = recv(fd_, scratch, sizeof scratch, 0);
            if (got == 0 || (got < 0 && errno == ECONNRESET))
                return true;
            if (got < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// One timeline message decoded by its format.
struct Message {
    uint32_t id = 0;
    uint64_t timestamp = 0;
    uint32_t tid = 0;
    // Integer and pointer-sized fields in format order, the 32-bit ones widened; a string goes to
    // str instead.
    std::vector<uint64_t> args;
    std::string str;
    size_t size = 0;
};

inline const char *format_of(uint32_t id)
{
    static const char *const formats[] = {
        "@tp",  "@tpI", "@tpI", "@tpI", "@tpp", "@tp",  "@tpI",  "@tpp",  "@tp",  "@tps",   "@tpp",
        "@tp",  "@tpI", "@tpp", "@tp",  "@tp",  "@tpp", "@tpp",  "@tppI", "@tpp", "@tpIII", "@tpp",
        "@tpp", "@tpp", "@tp",  "@tp",  "@tp",  "@tp",  "@tpp",  "@tp",   "@tpp", "@tpp",   "@tpp",
        "@tp",  "@tps", "@tp",  "@tI",  "@tp",  "@tp",  "@tpLL", "@tpp",
    };
    // The id is the index into the table, so the order of the entries matters: id 9 gives "@tps".
    return id < sizeof formats / sizeof formats[0] ? formats[id] : nullptr;
}

// Splits a message packet's payload; false when it does not parse.
inline bool decode_messages(const std::vector<uint8_t> &payload, std::vector<Message> *out)
{
    size_t at = 0;
    while (at < payload.size()) {
        Message m;
        size_t start = at;
        if (payload.size() - at < 4)
            return false;
        m.id = get_le<uint32_t>(&payload[at]);
        at += 4;
        const char *f = format_of(m.id);
        if (f == nullptr)
            return false;
        for (; *f != '\0'; f++) {
            // The id is not part of the format. "@tp" therefore takes 4 + 8 + 4 + 8 = 24 bytes.
            size_t need = (*f == 't' || *f == 'I' || *f == 's') ? 4 : 8;
            if (payload.size() - at < need)
                return false;
            switch (*f) {
            case '@':
                m.timestamp = get_le<uint64_t>(&payload[at]);
                break;
            case 't':
                m.tid = get_le<uint32_t>(&payload[at]);
                break;
            case 'I':
                m.args.push_back(get_le<uint32_t>(&payload[at]));
                break;
            case 's': {
                uint32_t n = get_le<uint32_t>(&payload[at]);
                // n counts the terminating zero, so an empty string has n = 1. The subtraction
                // cannot wrap, because the 4 length bytes were checked above.
                if (n == 0 || payload.size() - at - 4 < n || payload[at + 4 + n - 1] != 0)
                    return false;
                m.str.assign(reinterpret_cast<const char *>(&payload[at + 4]), n - 1);
                need = 4 + n;
                break;
            }
            default:
                m.args.push_back(get_le<uint64_t>(&payload[at]));
                break;
            }
            at += need;
        }
        // Includes the id, so the sizes of all messages add up to the payload's size.
        m.size = at - start;
        out->push_back(m);
    }
    return true;
}

// Listens where a driver announces that it has opened its endpoint.
class Announcement {
  public:
    Announcement()
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = abstract_address("vexa_thirdparty_client");
        if (fd_ >= 0 && (bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd_, 4) != 0)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Announcement()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // True once a driver has announced itself.
    bool wait()
    {
        // Check ok() first: poll ignores a negative descriptor, so without a listener this waits
        // the full kWaitMs before it fails.
        pollfd pfd = {fd_, POLLIN, 0};
        if (poll(&pfd, 1, kWaitMs) <= 0)
            return false;
        int conn = accept(fd_, nullptr, nullptr);
        if (conn < 0)
            return false;
        close(conn);
        return true;
    }

  private:
    int fd_ = -1;
};

} // namespace cinstr_test

#endif
