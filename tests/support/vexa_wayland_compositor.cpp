// The test compositor: libwayland-server on a thread of its own, serving
// the buffer-sharing global and a minimal wl_compositor as the script says.

#include "tests/support/vexa_wayland_compositor.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <wayland-server.h>

#include "egl/src/winsys/wayland/vexa_buffer_sharing_server.h"

namespace vexa_test {

namespace {

// Bounds wait() only; run() waits for its command however long it takes.
constexpr auto kBound = std::chrono::seconds(10);
constexpr uint32_t kSharingErrorCode = 2;
// The one version bind_sharing accepts. A script may advertise another, and a client binding that
// one gets the mismatch error.
constexpr int32_t kSharingVersion = 4;

std::string Text(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats one log entry; vsnprintf cuts anything past 255 characters.
std::string Text(const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

} // namespace

struct wayland_compositor::impl {
    struct surface_state;

    // User data of a wl_buffer, used on the server thread. The number ties it to its record:
    // buffer n is records[n - 1], also after the buffer itself is gone.
    struct buffer_state {
        impl *owner;
        wl_resource *resource;
        uint32_t number;
    };

    // A frame callback's user data: its surface, cleared when the surface
    // goes first.
    struct frame_state {
        surface_state *surface;
        wl_resource *resource;
    };

    // Double-buffered state: attach and frame fill the pending members, and commit moves them to
    // the current and committed ones.
    struct surface_state {
        impl *owner;
        wl_resource *resource;
        bool attached = false; // an attach since the last commit
        buffer_state *pending = nullptr;
        buffer_state *current = nullptr;
        std::vector<frame_state *> pending_frames, committed_frames;
    };

    // Listeners with their fixture beside them (the listener first).
    struct client_state {
        // Must stay the first member: client_destroyed casts the listener pointer straight to
        // client_state.
        wl_listener destroyed;
        impl *owner;
    };
    struct created_state {
        wl_listener created;
        impl *owner;
    };

    // ---- Shared with the test thread, under the mutex ----
    mutable std::mutex mutex;
    // Notified after each change to the requests, records, counts or done_ticket; run() and wait()
    // both sleep on it.
    std::condition_variable changed;
    wayland_script script;
    std::vector<std::string> requests;
    std::vector<wayland_buffer_record> records;
    uint32_t clients = 0;
    uint32_t committed_frames = 0;
    std::deque<std::pair<uint64_t, std::function<void()>>> commands;
    // Tickets number the queued commands from 1. done_ticket is the last one finished, so a
    // caller's command is done once done_ticket has reached its ticket.
    uint64_t next_ticket = 0, done_ticket = 0;
    bool stopping = false;

    // ---- The server thread's ----
    wl_display *display = nullptr;
    wl_event_loop *loop = nullptr;
    wl_event_source *wake_source = nullptr;
    wl_interface sharing_interface{};
    created_state created{};
    std::vector<surface_state *> surfaces;
    std::vector<buffer_state *> buffers;
    int wake_fd = -1;
    std::thread thread;
    std::string runtime_dir, old_runtime_dir;
    bool had_runtime_dir = false;

    // Takes the mutex, which is not recursive, so no caller may hold it. The same goes for
    // current_script, set_held, is_held and count_frames.
    void log(const std::string &request)
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
        changed.notify_all();
    }

    // Returns a copy, so a handler decides by one consistent script even if set_script runs
    // meanwhile.
    wayland_script current_script() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return script;
    }

    void set_held(buffer_state *b, bool held)
    {
        std::lock_guard<std::mutex> lock(mutex);
        records[b->number - 1].held = held;
        changed.notify_all();
    }

    bool is_held(buffer_state *b) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return records[b->number - 1].held;
    }

    void count_frames(int32_t delta)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The sum is done signed because delta may be negative: 3 committed frames and a delta of
        // -2 leave 1.
        committed_frames = static_cast<uint32_t>(static_cast<int32_t>(committed_frames) + delta);
        changed.notify_all();
    }

    // Sends wl_buffer.release only for a held buffer, so releasing twice, or releasing a buffer
    // that was never committed, sends nothing.
    void send_release(buffer_state *b)
    {
        if (!is_held(b))
            return;
        wl_buffer_send_release(b->resource);
        set_held(b, false);
    }

    void send_frames_done(surface_state *s)
    {
        for (frame_state *f : s->committed_frames) {
            wl_callback_send_done(f->resource, 0);
            // Cleared before the destroy, so that frame_destroyed neither erases from the list
            // being walked here nor lowers the count a second time.
            f->surface = nullptr;
            wl_resource_destroy(f->resource);
        }
        count_frames(-static_cast<int32_t>(s->committed_frames.size()));
        s->committed_frames.clear();
    }

    // ---- Buffers ----

    static void buffer_destroy_request(wl_client *, wl_resource *resource)
    {
        auto *b = static_cast<buffer_state *>(wl_resource_get_user_data(resource));
        b->owner->log(Text("buffer.destroy %u", b->number));
        wl_resource_destroy(resource);
    }

    // Runs for an explicit destroy request and also when the client goes away, as libwayland then
    // destroys its resources. Surfaces must forget the buffer here, or a later commit would use a
    // deleted pointer.
    static void buffer_destroyed(wl_resource *resource)
    {
        auto *b = static_cast<buffer_state *>(wl_resource_get_user_data(resource));
        impl *c = b->owner;
        for (surface_state *s : c->surfaces) {
            if (s->pending == b)
                s->pending = nullptr;
            if (s->current == b)
                s->current = nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(c->mutex);
            // The record stays in the list, marked destroyed, so later buffers keep their numbers
            // and a test can still inspect this one.
            wayland_buffer_record &r = c->records[b->number - 1];
            if (r.fd >= 0)
                close(r.fd);
            r.fd = -1;
            r.held = false;
            r.destroyed = true;
            c->changed.notify_all();
        }
        c->buffers.erase(std::find(c->buffers.begin(), c->buffers.end(), b));
        delete b;
    }

    // ---- The buffer-sharing global ----

    static void create_buffer(wl_client *client, wl_resource *resource, uint32_t id, int32_t width, int32_t height,
                              uint32_t stride, uint32_t format, uint32_t modifier_hi, uint32_t modifier_lo, int32_t fd)
    {
        static const struct wl_buffer_interface kBufferImpl = {buffer_destroy_request};
        impl *c = static_cast<impl *>(wl_resource_get_user_data(resource));
        // Joins the two halves: high 1 and low 2 give 0x100000002, logged as 4294967298. The cast
        // comes first because shifting a 32-bit value by 32 is undefined.
        const uint64_t modifier = static_cast<uint64_t>(modifier_hi) << 32 | modifier_lo;
        c->log(Text("create_buffer %d %d %u %u %llu", width, height, stride, format,
                    static_cast<unsigned long long>(modifier)));
        if (fd < 0) {
            wl_resource_post_error(resource, kSharingErrorCode, "invalid fd");
            return;
        }
        wl_resource *buffer = wl_resource_create(client, &wl_buffer_interface, 1, id);
        if (buffer == nullptr) {
            // Until the record takes it over, the descriptor belongs to this handler.
            close(fd);
            wl_client_post_no_memory(client);
            return;
        }
        auto *b = new buffer_state{c, buffer, 0};
        {
            std::lock_guard<std::mutex> lock(c->mutex);
            // Records are never removed, so size + 1 is always a fresh number: the first buffer is
            // 1, at index 0.
            b->number = static_cast<uint32_t>(c->records.size() + 1);
            // From here the record owns fd; buffer_destroyed closes it.
            c->records.push_back({b->number, id, width, height, stride, format, modifier, fd, false, false});
            c->changed.notify_all();
        }
        c->buffers.push_back(b);
        // The destructor is installed last, when the record and the list entry it looks up both
        // exist.
        wl_resource_set_implementation(buffer, &kBufferImpl, b, buffer_destroyed);
    }

    static void auth(wl_client *, wl_resource *resource, uint32_t magic)
    {
        impl *c = static_cast<impl *>(wl_resource_get_user_data(resource));
        c->log(Text("auth %u", magic));
        if (!c->current_script().auth_accepted)
            wl_resource_post_error(resource, kSharingErrorCode, "couldn't authenticate client magic");
    }

    // Called for each client that binds the global. The bind is logged before the version check,
    // so a refused one is recorded too.
    static void bind_sharing(wl_client *client, void *data, uint32_t version, uint32_t id)
    {
        static const struct vexa_buffer_sharing_interface kSharingImpl = {create_buffer, auth};
        impl *c = static_cast<impl *>(data);
        wl_resource *resource = wl_resource_create(client, &c->sharing_interface, static_cast<int>(version), id);
        if (resource == nullptr) {
            wl_client_post_no_memory(client);
            return;
        }
        c->log(Text("bind %u", version));
        if (version != static_cast<uint32_t>(kSharingVersion)) {
            // Posted before the destroy, since the error names this resource.
            wl_resource_post_error(resource, kSharingErrorCode,
                                   "Mismatched vexa_buffer_sharing version %u, expected %d", version, kSharingVersion);
            wl_resource_destroy(resource);
            return;
        }
        wl_resource_set_implementation(resource, &kSharingImpl, c, nullptr);
        // Sent from within the bind, so the client has the event by the end of its next roundtrip.
        wayland_script s = c->current_script();
        if (s.alloc_device)
            vexa_buffer_sharing_send_alloc_device(resource, s.device.c_str());
    }

    // ---- Surfaces ----

    static surface_state *surface_of(wl_resource *resource)
    {
        return static_cast<surface_state *>(wl_resource_get_user_data(resource));
    }

    // Serves surfaces and regions alike. A surface's cleanup happens in surface_destroyed, which
    // also covers a client that disconnects without asking.
    static void destroy_request(wl_client *, wl_resource *resource) { wl_resource_destroy(resource); }

    static void attach(wl_client *, wl_resource *resource, wl_resource *buffer, int32_t x, int32_t y)
    {
        surface_state *s = surface_of(resource);
        // Kept apart from pending because attaching a null buffer is a real change: it empties the
        // surface at commit, whereas a commit with no attach leaves the current buffer alone.
        s->attached = true;
        s->pending = buffer != nullptr ? static_cast<buffer_state *>(wl_resource_get_user_data(buffer)) : nullptr;
        s->owner->log(Text("attach %u %d %d", s->pending != nullptr ? s->pending->number : 0, x, y));
    }

    static void damage(wl_client *, wl_resource *resource, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        surface_of(resource)->owner->log(Text("damage %d %d %d %d", x, y, width, height));
    }

    static void damage_buffer(wl_client *, wl_resource *resource, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        surface_of(resource)->owner->log(Text("damage_buffer %d %d %d %d", x, y, width, height));
    }

    // Reached through send_frames_done, or when the client goes away with the callback still
    // waiting. A null surface means the lists and the count have already been dealt with.
    static void frame_destroyed(wl_resource *resource)
    {
        auto *f = static_cast<frame_state *>(wl_resource_get_user_data(resource));
        if (f->surface != nullptr) {
            surface_state *s = f->surface;
            auto drop = [f](std::vector<frame_state *> &list) {
                auto it = std::find(list.begin(), list.end(), f);
                if (it == list.end())
                    return false;
                list.erase(it);
                return true;
            };
            drop(s->pending_frames);
            // Only committed callbacks are counted, so dropping a pending one leaves the count as
            // it is.
            if (drop(s->committed_frames))
                s->owner->count_frames(-1);
        }
        delete f;
    }

    static void frame(wl_client *client, wl_resource *resource, uint32_t id)
    {
        surface_state *s = surface_of(resource);
        wl_resource *callback = wl_resource_create(client, &wl_callback_interface, 1, id);
        if (callback == nullptr) {
            wl_client_post_no_memory(client);
            return;
        }
        auto *f = new frame_state{s, callback};
        // No implementation table, as wl_callback has no requests; only the destructor matters.
        wl_resource_set_implementation(callback, nullptr, f, frame_destroyed);
        s->pending_frames.push_back(f);
        s->owner->log("frame");
    }

    // These requests are accepted without effect and leave no entry in the log.
    static void region_request(wl_client *, wl_resource *, wl_resource *) {}
    static void transform_request(wl_client *, wl_resource *, int32_t) {}
    static void offset_request(wl_client *, wl_resource *, int32_t, int32_t) {}

    // Applies the pending state: first the buffer, then the frame callbacks. With buffer 1 current
    // and 2 attached, 2 becomes current and held, then 1 is released if the script says so. After
    // a null attach 1 is released and nothing replaces it.
    static void commit(wl_client *, wl_resource *resource)
    {
        surface_state *s = surface_of(resource);
        impl *c = s->owner;
        wayland_script script = c->current_script();
        c->log("commit");
        // A commit without an attach keeps the current buffer and its held state, but still takes
        // the frame callbacks below.
        if (s->attached) {
            buffer_state *old = s->current;
            s->current = s->pending;
            s->pending = nullptr;
            s->attached = false;
            if (s->current != nullptr)
                c->set_held(s->current, true);
            // Committing the same buffer again must not release it, since the surface is still
            // using it.
            if (old != nullptr && old != s->current && script.release_on_commit)
                c->send_release(old);
        }
        for (frame_state *f : s->pending_frames)
            s->committed_frames.push_back(f);
        // Counted before the done events, because send_frames_done subtracts the whole committed
        // list.
        c->count_frames(static_cast<int32_t>(s->pending_frames.size()));
        s->pending_frames.clear();
        if (script.frame_done_on_commit)
            c->send_frames_done(s);
    }

    // Callbacks can outlive their surface, so each one's pointer is cleared before the surface is
    // deleted. The current buffer is not released here: it stays held until release(),
    // release_all() or its own destruction.
    static void surface_destroyed(wl_resource *resource)
    {
        surface_state *s = surface_of(resource);
        impl *c = s->owner;
        for (frame_state *f : s->pending_frames)
            f->surface = nullptr;
        for (frame_state *f : s->committed_frames)
            f->surface = nullptr;
        c->count_frames(-static_cast<int32_t>(s->committed_frames.size()));
        c->surfaces.erase(std::find(c->surfaces.begin(), c->surfaces.end(), s));
        delete s;
    }

    static void create_surface(wl_client *client, wl_resource *resource, uint32_t id)
    {
        // The entries follow the request order of wl_surface. region_request stands for both the
        // opaque and the input region, and transform_request for both the buffer transform and the
        // buffer scale.
        static const struct wl_surface_interface kSurfaceImpl = {
            destroy_request,   attach,         damage,        frame,
            region_request,    region_request, commit,        transform_request,
            transform_request, damage_buffer,  offset_request};
        impl *c = static_cast<impl *>(wl_resource_get_user_data(resource));
        // A surface takes the version of the wl_compositor it came from, which decides the
        // requests libwayland lets the client make on it.
        wl_resource *surface = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
        if (surface == nullptr) {
            wl_client_post_no_memory(client);
            return;
        }
        auto *s = new surface_state{};
        s->owner = c;
        s->resource = surface;
        c->surfaces.push_back(s);
        wl_resource_set_implementation(surface, &kSurfaceImpl, s, surface_destroyed);
    }

    static void region_add(wl_client *, wl_resource *, int32_t, int32_t, int32_t, int32_t) {}

    static void create_region(wl_client *client, wl_resource *resource, uint32_t id)
    {
        // region_add answers both add and subtract, which have the same arguments. A region keeps
        // no state, so it needs no destructor.
        static const struct wl_region_interface kRegionImpl = {destroy_request, region_add, region_add};
        wl_resource *region = wl_resource_create(client, &wl_region_interface, 1, id);
        if (region == nullptr) {
            wl_client_post_no_memory(client);
            return;
        }
        wl_resource_set_implementation(region, &kRegionImpl, wl_resource_get_user_data(resource), nullptr);
    }

    static void bind_compositor(wl_client *client, void *data, uint32_t version, uint32_t id)
    {
        static const struct wl_compositor_interface kCompositorImpl = {create_surface, create_region};
        wl_resource *resource = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
        if (resource == nullptr) {
            wl_client_post_no_memory(client);
            return;
        }
        wl_resource_set_implementation(resource, &kCompositorImpl, data, nullptr);
    }

    // ---- Clients and the thread ----

    static void client_destroyed(wl_listener *listener, void *)
    {
        auto *state = reinterpret_cast<client_state *>(listener);
        {
            std::lock_guard<std::mutex> lock(state->owner->mutex);
            state->owner->clients--;
            state->owner->changed.notify_all();
        }
        // Unlinked before the delete, as the link lies inside the memory being freed.
        wl_list_remove(&state->destroyed.link);
        delete state;
    }

    // Runs inside wl_client_create, so a client made by connect() is already counted when
    // connect() returns.
    static void client_created(wl_listener *listener, void *data)
    {
        impl *c = reinterpret_cast<created_state *>(listener)->owner;
        auto *state = new client_state{};
        state->owner = c;
        state->destroyed.notify = client_destroyed;
        wl_client_add_destroy_listener(static_cast<wl_client *>(data), &state->destroyed);
        std::lock_guard<std::mutex> lock(c->mutex);
        c->clients++;
        c->changed.notify_all();
    }

    // The loop calls this on the server thread when run() has written to the eventfd. One read
    // resets the counter whatever the number of writes, so the queue is then drained completely
    // rather than one command per wake-up.
    static int wake(int fd, uint32_t, void *data)
    {
        impl *c = static_cast<impl *>(data);
        uint64_t count = 0;
        if (read(fd, &count, sizeof count) < 0) {
            // Nothing to read: the commands are taken below all the same.
        }
        for (;;) {
            std::pair<uint64_t, std::function<void()>> command;
            {
                std::lock_guard<std::mutex> lock(c->mutex);
                if (c->commands.empty())
                    break;
                command = std::move(c->commands.front());
                c->commands.pop_front();
            }
            // Called without the mutex, since commands such as send_release take it themselves.
            command.second();
            // Flushed before the ticket is published, so the command's events have been passed to
            // the sockets when run() returns.
            wl_display_flush_clients(c->display);
            std::lock_guard<std::mutex> lock(c->mutex);
            c->done_ticket = command.first;
            c->changed.notify_all();
        }
        return 0;
    }

    void run_loop()
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping)
                    break;
            }
            // Blocks without a timeout, so stopping has to be set by a queued command, whose
            // eventfd write ends the wait. The flush afterwards sends what the request handlers
            // queued.
            wl_event_loop_dispatch(loop, -1);
            wl_display_flush_clients(display);
        }
    }

    // Hands fn to the server thread and sleeps until it has run. Needs a started server, as nobody
    // else takes the command.
    void run(const std::function<void()> &fn)
    {
        // A call from the server thread runs at once: queued, it would wait for the very thread
        // that is waiting.
        if (std::this_thread::get_id() == thread.get_id()) {
            fn();
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        // The ticket is drawn and queued under one lock, so queue order is ticket order. If
        // done_ticket reaches 2 before the caller with ticket 1 wakes, the >= test below still
        // lets both callers go.
        const uint64_t ticket = ++next_ticket;
        commands.emplace_back(ticket, fn);
        const uint64_t one = 1;
        if (write(wake_fd, &one, sizeof one) != sizeof one) {
            // The eventfd only fails when its counter is full; it is read
            // before that.
        }
        changed.wait(lock, [&] { return done_ticket >= ticket; });
    }

    // The predicate is evaluated with the mutex held, so it reads the shared fields directly and
    // must not call anything that locks. The result is the predicate's last value.
    template <typename Pred> bool wait(Pred pred)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, pred);
    }

    // Server thread only. Destroyed buffers have left the list, so their numbers give null.
    buffer_state *buffer_numbered(uint32_t number)
    {
        for (buffer_state *b : buffers)
            if (b->number == number)
                return b;
        return nullptr;
    }
};

wayland_compositor::wayland_compositor() : impl_(new impl) {}

wayland_compositor::~wayland_compositor()
{
    stop();
}

// Builds the display, wake-up source and globals first and starts the thread last, so nothing here
// needs the mutex. False if already started.
bool wayland_compositor::start(const wayland_script &script)
{
    impl &c = *impl_;
    if (c.display != nullptr)
        return false;
    c.script = script;
    c.stopping = false;
    c.display = wl_display_create();
    if (c.display == nullptr)
        return false;
    c.loop = wl_display_get_event_loop(c.display);
    c.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A global newer than the interface record needs a record of its own.
    c.sharing_interface = vexa_buffer_sharing_interface;
    // libwayland refuses a global whose version exceeds its interface's. With a record of version
    // 4 and a script asking for 5, the copy is raised to 5; a lower request leaves the copy
    // unchanged.
    if (script.sharing_version > c.sharing_interface.version)
        c.sharing_interface.version = script.sharing_version;
    bool ok = c.wake_fd >= 0;
    if (ok)
        c.wake_source = wl_event_loop_add_fd(c.loop, c.wake_fd, WL_EVENT_READABLE, impl::wake, &c);
    ok = ok && c.wake_source != nullptr;
    if (ok && script.sharing_version > 0)
        ok = wl_global_create(c.display, &c.sharing_interface, script.sharing_version, &c, impl::bind_sharing) !=
             nullptr;
    if (ok)
        ok = wl_global_create(c.display, &wl_compositor_interface, static_cast<int>(script.compositor_version), &c,
                              impl::bind_compositor) != nullptr;
    // The thread does not exist yet, so there is nothing to join. A null display marks the fixture
    // as stopped, and start() may be tried again.
    if (!ok) {
        if (c.wake_fd >= 0)
            close(c.wake_fd);
        c.wake_fd = -1;
        wl_display_destroy(c.display);
        c.display = nullptr;
        return false;
    }
    c.created.owner = &c;
    c.created.created.notify = impl::client_created;
    // Registered before the thread runs, so no client can appear uncounted.
    wl_display_add_client_created_listener(c.display, &c.created.created);
    c.thread = std::thread([&c] { c.run_loop(); });
    return true;
}

// Does nothing when already stopped, so the destructor may follow an explicit call. Not to be
// called from within run(), since the server thread cannot join itself.
void wayland_compositor::stop()
{
    impl &c = *impl_;
    if (c.display == nullptr)
        return;
    c.run([&c] {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.stopping = true;
    });
    // Only after the join may this thread touch the server's objects, which it tears down next,
    // clients first.
    c.thread.join();
    wl_display_destroy_clients(c.display);
    // The loop leaves the sources it did not make, with their descriptors.
    wl_event_source_remove(c.wake_source);
    c.wake_source = nullptr;
    wl_display_destroy(c.display);
    c.display = nullptr;
    close(c.wake_fd);
    c.wake_fd = -1;
    // Buffers destroyed with their clients have fd -1 by now. The records themselves stay, so
    // buffers() still answers after a stop.
    for (wayland_buffer_record &r : c.records)
        if (r.fd >= 0) {
            close(r.fd);
            r.fd = -1;
        }
    if (!c.runtime_dir.empty()) {
        // rmdir removes only an empty directory, so it comes after wl_display_destroy, which
        // deletes the socket and its lock file.
        rmdir(c.runtime_dir.c_str());
        c.runtime_dir.clear();
        unsetenv("WAYLAND_DISPLAY");
        if (c.had_runtime_dir)
            setenv("XDG_RUNTIME_DIR", c.old_runtime_dir.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
}

void wayland_compositor::set_script(const wayland_script &script)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->script = script;
}

// fds[0] goes to the server and belongs to the wl_client once that is made; fds[1] is the caller's
// to close. On failure both are closed here.
int wayland_compositor::connect()
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return -1;
    bool made = false;
    impl &c = *impl_;
    c.run([&] { made = wl_client_create(c.display, fds[0]) != nullptr; });
    if (!made) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    return fds[1];
}

bool wayland_compositor::listen()
{
    impl &c = *impl_;
    // A non-empty runtime_dir means a socket directory is already in place; stop() clears it.
    if (!c.runtime_dir.empty())
        return false;
    char dir[] = "/tmp/vexa-wayland-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return false;
    const char *old = getenv("XDG_RUNTIME_DIR");
    c.had_runtime_dir = old != nullptr;
    c.old_runtime_dir = old != nullptr ? old : "";
    // Recorded before the socket is made, so stop() removes the directory and restores the
    // environment even if the next step fails.
    c.runtime_dir = dir;
    // Has to precede wl_display_add_socket_auto, which creates the socket in XDG_RUNTIME_DIR.
    setenv("XDG_RUNTIME_DIR", dir, 1);
    const char *name = nullptr;
    c.run([&] { name = wl_display_add_socket_auto(c.display); });
    if (name == nullptr)
        return false;
    setenv("WAYLAND_DISPLAY", name, 1);
    return true;
}

void wayland_compositor::run(const std::function<void()> &fn)
{
    impl_->run(fn);
}

wl_display *wayland_compositor::server_display() const
{
    return impl_->display;
}

std::vector<std::string> wayland_compositor::requests() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

void wayland_compositor::clear_requests()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->requests.clear();
}

uint32_t wayland_compositor::clients() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->clients;
}

// Waits for exactly this count: asking for 1 while 2 are connected lasts until one leaves or the
// time is up.
bool wayland_compositor::wait_clients(uint32_t count)
{
    return impl_->wait([&] { return impl_->clients == count; });
}

std::vector<wayland_buffer_record> wayland_compositor::buffers() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->records;
}

// The predicate runs under the mutex, once at the start and again on wake-ups. It must not call
// this object's locking methods, such as buffers(), nor keep the reference.
bool wayland_compositor::wait_buffers(const std::function<bool(const std::vector<wayland_buffer_record> &)> &predicate)
{
    return impl_->wait([&] { return predicate(impl_->records); });
}

uint32_t wayland_compositor::pending_frames() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->committed_frames;
}

// A number that is unknown, destroyed or not held is ignored.
void wayland_compositor::release(uint32_t number)
{
    impl &c = *impl_;
    c.run([&] {
        if (impl::buffer_state *b = c.buffer_numbered(number))
            c.send_release(b);
    });
}

void wayland_compositor::release_all()
{
    impl &c = *impl_;
    c.run([&] {
        for (impl::buffer_state *b : c.buffers)
            c.send_release(b);
    });
}

void wayland_compositor::frame_done()
{
    impl &c = *impl_;
    c.run([&] {
        for (impl::surface_state *s : c.surfaces)
            c.send_frames_done(s);
    });
}

// Surfaces are appended as they are created, so the last is the newest; without one nothing is
// sent. A protocol error is fatal to the client's connection.
void wayland_compositor::surface_error()
{
    impl &c = *impl_;
    c.run([&] {
        if (!c.surfaces.empty())
            wl_resource_post_error(c.surfaces.back()->resource, WL_DISPLAY_ERROR_INVALID_OBJECT, "test error");
    });
}

} // namespace vexa_test
