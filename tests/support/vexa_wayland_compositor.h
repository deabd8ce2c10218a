#ifndef VEXA_TESTS_WAYLAND_COMPOSITOR_H
#define VEXA_TESTS_WAYLAND_COMPOSITOR_H

// The compositor of the Wayland back end's tests: a libwayland-server
// display on a thread of its own, with the buffer-sharing global, a
// wl_compositor and its surfaces, as the test's script says. Clients reach
// it over a socketpair (connect) or, for EGL_DEFAULT_DISPLAY, over a socket
// in a private XDG_RUNTIME_DIR (listen). It records the requests it
// receives as text, one entry each:
//   "bind <version>", "auth <magic>",
//   "create_buffer <width> <height> <stride> <fourcc> <modifier>",
//   "buffer.destroy <buffer>", "attach <buffer or 0> <dx> <dy>",
//   "damage <x> <y> <width> <height>", "damage_buffer <x> <y> <w> <h>",
//   "frame", "commit"
// where <buffer> numbers the buffers created over the fixture's life from
// 1. A committed buffer is held until it is released: by the next commit
// of its surface when the script says so, or by release().
//
// Everything that touches server objects runs on the server thread; run()
// carries a function there and waits for it.

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_display;

namespace vexa_test {

struct wayland_script {
    int32_t sharing_version = 4;       // of the buffer-sharing global; 0: none
    bool alloc_device = true;          // sent right after a bind of version 4
    std::string device;                // the bus id alloc_device names
    bool auth_accepted = true;         // false: auth raises a protocol error
    uint32_t compositor_version = 4;   // the wl_compositor's, and its surfaces'
    bool release_on_commit = true;     // a commit releases the buffer it replaces
    bool frame_done_on_commit = false; // frame callbacks are done at their commit
};

// A buffer the compositor was given, as it received it.
struct wayland_buffer_record {
    uint32_t number; // from 1, in creation order
    uint32_t id;     // the wl_buffer's object id on its connection
    int32_t width, height;
    uint32_t stride, format;
    uint64_t modifier;
    int fd;    // the compositor's copy of the dma-buf; -1 once destroyed
    bool held; // committed and not released
    bool destroyed;
};

class wayland_compositor {
  public:
    wayland_compositor();
    wayland_compositor(const wayland_compositor &) = delete;
    wayland_compositor &operator=(const wayland_compositor &) = delete;
    ~wayland_compositor();

    // The server, its globals and its thread; false when they cannot be
    // had. The globals' versions are taken here; the rest of the script is
    // read when a client binds or commits and may change meanwhile.
    bool start(const wayland_script &script);
    void stop();
    void set_script(const wayland_script &script);

    // A new client over a socketpair: the client's end, for
    // wl_display_connect_to_fd; -1 on failure.
    int connect();
    // A listening socket in a private XDG_RUNTIME_DIR, which is set in the
    // process environment with WAYLAND_DISPLAY naming the socket; the
    // directory goes at stop(). False when it cannot be made.
    bool listen();

    // Runs the function on the server thread and waits for it.
    void run(const std::function<void()> &fn);
    // The server's display, for globals of the test's own (made and
    // destroyed with run()); NULL while stopped.
    wl_display *server_display() const;

    // What has been received, and its reset.
    std::vector<std::string> requests() const;
    void clear_requests();
    // Connected clients, and a wait until there are this many, bounded at
    // ten seconds; false when the bound passed.
    uint32_t clients() const;
    bool wait_clients(uint32_t count);
    // The buffers received so far, destroyed ones included, and a wait
    // until the predicate holds over them, bounded at ten seconds.
    std::vector<wayland_buffer_record> buffers() const;
    bool wait_buffers(const std::function<bool(const std::vector<wayland_buffer_record> &)> &predicate);
    // Frame callbacks committed and not yet done.
    uint32_t pending_frames() const;

    // Server actions, carried to the server thread and flushed: the
    // release of one held buffer (by number) or of all held ones; done of
    // every committed frame callback; a protocol error on the newest
    // surface.
    void release(uint32_t number);
    void release_all();
    void frame_done();
    void surface_error();

    struct impl;

  private:
    std::unique_ptr<impl> impl_;
};

} // namespace vexa_test

#endif
