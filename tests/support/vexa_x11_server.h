#ifndef VEXA_TESTS_X11_SERVER_H
#define VEXA_TESTS_X11_SERVER_H

// The X side of the X11 back end's tests: an Xvfb on a free display, and a
// DRI2 stand-in server in front of it. The stand-in is an X proxy on a
// display of its own that forwards every request to the Xvfb except the
// DRI2 ones, which it answers itself, as the test's script says: it
// announces the extension, names a device, authenticates (or not), and
// hands out buffers as files of a names directory under flink names that
// the DRM stand-in of a client process opens too (VEXA_DRM_STANDIN_NAMES).
// Sequence numbers are renumbered both ways, and its own answers wait for
// the server's replies to everything the client sent before them.

#include <stdint.h>
#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexa_test {

class xvfb {
  public:
    ~xvfb() { stop(); }
    // Started and accepting connections (its display number is written once
    // it listens); false when it cannot be.
    bool start(int depth = 24, int width = 256, int height = 256);
    void stop();
    int display() const { return number_; }

  private:
    pid_t pid_ = -1;
    int number_ = -1;
};

// What the stand-in answers. One-shot errors are X error codes for the next
// request of their kind (0: none).
struct dri2_script {
    bool alternate = true;    // windows get two back buffers, swapped in turn
    bool authenticate = true; // the Authenticate reply's authenticated field
    std::string device = "/dev/dri/card0";
    uint32_t depth24_cpp = 4; // bytes per pixel of depth-24 drawables
    uint8_t swap_error = 0;
    uint8_t get_buffers_error = 0;
};

// DRI2 minor opcodes the stand-in answers.
enum dri2_request : uint8_t {
    DRI2_CONNECT = 1,
    DRI2_AUTHENTICATE = 2,
    DRI2_CREATE_DRAWABLE = 3,
    DRI2_DESTROY_DRAWABLE = 4,
    DRI2_GET_BUFFERS = 5,
    DRI2_SWAP_BUFFERS = 8,
};

class dri2_server {
  public:
    ~dri2_server() { stop(); }
    // Listening on a display of its own in front of the Xvfb's.
    bool start(int upstream_display);
    void stop();
    int display() const { return number_; }
    std::string display_name() const { return ":" + std::to_string(number_); }
    const std::string &names_dir() const { return names_dir_; }

    void set_script(const dri2_script &script);
    dri2_script script() const;
    // The DRI2 requests received, in order, and how many of one kind.
    std::vector<uint8_t> requests() const;
    void clear_requests();
    uint32_t count(uint8_t minor) const;
    // The flink name the next new buffer gets.
    uint32_t next_name() const;
    // Client connections accepted so far.
    uint32_t accepted() const;

    struct connection;
    struct drawable;

  private:
    void run();
    void accept_client();
    bool pump_client(connection &c);
    bool pump_upstream(connection &c);
    void handle_dri2(connection &c, const uint8_t *request, uint16_t sequence);
    void release_drawable(uint32_t id);

    mutable std::mutex mutex_;
    dri2_script script_;
    std::vector<uint8_t> requests_;
    std::vector<drawable *> drawables_;
    uint32_t next_name_ = 0;
    uint32_t accepted_ = 0;
    std::vector<connection *> connections_;
    std::thread thread_;
    int upstream_ = -1;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int number_ = -1;
    std::string socket_path_, lock_path_, names_dir_;
};

} // namespace vexa_test

#endif
