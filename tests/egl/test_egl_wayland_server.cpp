// The compositor side of buffer sharing in one process: the test
// compositor's wl_display bound to GBM displays over the stand-in DRM
// device, clients of it over socketpairs. The extension in the strings and
// the entry table, bindings and their global, the protocol errors clients
// get (and the descriptors they sent closed), buffer queries and images,
// and a Wayland EGL display of this library served by the binding.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <gbm.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <drm_fourcc.h>
#include <wayland-client.h>

#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_image.h"
#include "egl/src/winsys/wayland/vexa_buffer_sharing_client.h"
#include "egl/src/winsys/wayland/vexa_wayland_server.h"
#include "platform/drm/vexa_drm.h"
#include "surfaces/vexa_cobj.h"
#include "tests/egl/egl_unload.h"
#include "tests/egl/gbm_fixture.h"
#include "tests/support/vexa_kgate_fixture.h"
#include "tests/support/vexa_wayland_compositor.h"

namespace {

// What libwayland-client has logged since the last Connect, which empties it. ErrorOf returns it
// for comparison with the expected error line.
std::string g_log;

// Appends, so several messages add up in order. A message longer than 511 characters is cut to fit
// the buffer.
void CaptureLog(const char *format, va_list args)
{
    char line[512];
    vsnprintf(line, sizeof line, format, args);
    g_log += line;
}

// A client of the compositor: its connection, the globals it was told
// of, and the buffer-sharing object when it bound one.
struct Client {
    wl_display *connection = nullptr;
    wl_registry *registry = nullptr;
    vexa_buffer_sharing *sharing = nullptr;
    // ClientGlobal reads this while the registry's events are dispatched, so it has to be set
    // before the first roundtrip. 0 means the client only looks at the globals and does not bind.
    uint32_t bind_version = 4;
    // Interface and version in the order of arrival. A removal is added at the end as "removed"
    // with version 0, so back() shows the latest news.
    std::vector<std::pair<std::string, uint32_t>> globals;
    std::vector<std::string> devices; // alloc_device names received
    std::vector<wl_proxy *> proxies;  // the test's own, destroyed at the end

    // Hands its argument back, so that a create call can be wrapped in it. A proxy kept here must
    // not be destroyed by the test as well, or disconnect() would free it a second time.
    template <typename T> T *keep(T *proxy)
    {
        proxies.push_back(reinterpret_cast<wl_proxy *>(proxy));
        return proxy;
    }

    // libwayland-client frees no proxy at disconnection.
    void disconnect()
    {
        // The proxies go before the connection, because wl_proxy_destroy still uses the display
        // they belong to. It sends no request, so it also works after a protocol error.
        for (wl_proxy *p : proxies)
            wl_proxy_destroy(p);
        if (sharing != nullptr)
            wl_proxy_destroy(reinterpret_cast<wl_proxy *>(sharing));
        if (registry != nullptr)
            wl_registry_destroy(registry);
        wl_display_disconnect(connection);
    }
};

// Runs for each global the compositor announces. It notes the global and binds the first
// buffer-sharing one at the version the test chose.
void ClientGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    // Static because libwayland keeps the pointer to the listener and makes no copy of it.
    static const vexa_buffer_sharing_listener listener = {[](void *data, vexa_buffer_sharing *, const char *name) {
        static_cast<Client *>(data)->devices.emplace_back(name);
    }};
    auto *c = static_cast<Client *>(data);
    // Noted before the early return, so that a client with bind version 0 can still be asked what
    // was advertised.
    c->globals.emplace_back(interface, version);
    if (strcmp(interface, "vexa_buffer_sharing") != 0 || c->sharing != nullptr || c->bind_version == 0)
        return;
    // Binds at bind_version, not at the advertised version, which is how a test can ask for
    // version 3 of a version 4 global.
    c->sharing = static_cast<vexa_buffer_sharing *>(
        wl_registry_bind(registry, name, &vexa_buffer_sharing_interface, c->bind_version));
    // Added right after the bind, before any more events are dispatched, since an event for a
    // proxy without a listener is dropped and the device name would be lost.
    vexa_buffer_sharing_add_listener(c->sharing, &listener, c);
}

// The earlier entry for the global stays in the list, so Advertised would still find it after the
// removal; the last entry is what tells.
void ClientGlobalRemove(void *data, wl_registry *, uint32_t)
{
    static_cast<Client *>(data)->globals.emplace_back("removed", 0);
}

const wl_registry_listener kClientRegistry = {ClientGlobal, ClientGlobalRemove};

bool Advertised(const Client &c, const char *interface, uint32_t version)
{
    for (const auto &g : c.globals)
        if (g.first == interface && g.second == version)
            return true;
    return false;
}

// Whether every writer of the pipe is closed: the compositor closed the
// copy it was sent.
bool WritersClosed(int read_end)
{
    // A pipe's read end reports POLLHUP once no write end is open in any process. The test's own
    // copy has to be closed with sent() first, or the answer stays false.
    pollfd p = {read_end, POLLIN, 0};
    // The timeout of 0 means one look without waiting, so the caller must have finished a
    // roundtrip with the compositor beforehand.
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

struct Pipe {
    // An EXPECT, because googletest's fatal assertions cannot be used in a constructor. If pipe2
    // fails, both numbers stay -1 and the destructor skips them.
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    // The write end goes out with a request, and this process's copy is
    // closed once it is sent.
    int writer() const { return fds[1]; }
    void sent()
    {
        close(fds[1]);
        // Marks the end as closed, so that the destructor does not close the same number again
        // after it may have been reused.
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

// One create_buffer request and its outcome, shared by the refusal and the acceptance tests. The
// message is only the end of the logged line, and SharingError puts the object and the code in
// front of it.
struct BufferCase {
    const char *what;
    int32_t width, height;
    uint32_t stride, fourcc;
    uint64_t modifier;
    const char *message; // NULL: the buffer is made
};

} // namespace

// Each test starts with a running compositor, one initialised GBM display and no binding, so the
// buffer-sharing global appears only when the test binds one. The helpers list what they create,
// and TearDown takes it down in dependency order and then checks that no descriptor is left.
class WaylandServerTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        // libwayland-client takes a ready connection from this variable, so a value inherited from
        // the environment must not reach the tests.
        unsetenv("WAYLAND_SOCKET");
        vexa_drm_override(&vexa_drm_ops_standin);
        vexa_drm_standin_reset();
        // The baseline for the leak check: it is taken before the compositor and the displays
        // exist, and the count must be the same once they are gone.
        fds_before = gbm_test::OpenDescriptors();
        vexa_test::wayland_script script;
        script.sharing_version = 0; // the binding's global alone
        compositor.reset(new vexa_test::wayland_compositor);
        ASSERT_TRUE(compositor->start(script));
        // Borrowed from the compositor, so it is valid only until compositor.reset().
        server = compositor->server_display();
        // Being the first display made, it also owns drm_fds[0], which the test of magics reads to
        // learn the device's name.
        first = GbmDisplay();
        ASSERT_NE(first, nullptr);
        wl_log_set_handler_client(CaptureLog);
        // The server's note of each client it hangs up on.
        wl_log_set_handler_server([](const char *, va_list) {});
    }

    void TearDown() override
    {
        // What a test left bound goes before its wl_display does.
        compositor->run([] {
            // The pairs are copied out first and unbound later: unbinding edits the very list
            // walked here, so it has to wait until the walk is over and the lock is released.
            std::vector<std::pair<egl_display *, wl_display *>> left;
            pthread_mutex_lock(&wayland_bindings_lock);
            for (cutils_list_node *n = wayland_bindings.head; n != nullptr; n = n->next) {
                // The list runs through a link field inside each binding, so the field's offset is
                // subtracted to reach the binding itself. With link 16 bytes in, a node at address
                // 1016 would belong to the binding at 1000.
                auto *b = reinterpret_cast<wayland_display_binding *>(reinterpret_cast<char *>(n) -
                                                                      offsetof(wayland_display_binding, link));
                // A binding is shared by the displays that joined it, so one with two displays
                // gives two pairs to unbind.
                for (uint64_t i = 0; i < b->displays.count; i++)
                    left.emplace_back(static_cast<egl_display **>(b->displays.data)[i], b->display);
            }
            pthread_mutex_unlock(&wayland_bindings_lock);
            for (auto &l : left)
                eglUnbindWaylandDisplayWL(l.first, l.second);
        });
        // Displays on client connections end before their connections.
        for (EGLDisplay d : displays)
            EXPECT_EQ(eglTerminate(d), EGL_TRUE);
        // Clients leave while the compositor still runs, and only then is it destroyed along with
        // its wl_display.
        for (Client *c : clients) {
            c->disconnect();
            delete c;
        }
        clients.clear();
        compositor.reset();
        egl_test_unload_library();
        for (gbm_device *g : devices)
            gbm_device_destroy(g);
        // gbm_device_destroy leaves its descriptor open, so the files are closed here, after the
        // devices that were made on them.
        for (int fd : drm_fds)
            vexa_drm()->close(fd);
        EXPECT_EQ(vexa_drm_standin_handle_count(), 0u);
        EXPECT_EQ(gbm_test::OpenDescriptors(), fds_before) << "descriptors leaked";
        vexa_drm_standin_reset();
        vexa_drm_override(nullptr);
        KgateTest::TearDown();
    }

    // An initialised EGL display on a GBM device of its own.
    egl_display *GbmDisplay()
    {
        // Each thing is listed as soon as it exists, so when a later step fails and null is
        // returned, TearDown still closes the file and destroys the device.
        int fd = vexa_drm_standin_open();
        gbm_device *gbm = fd >= 0 ? gbm_create_device(fd) : nullptr;
        if (fd >= 0)
            drm_fds.push_back(fd);
        if (gbm == nullptr)
            return nullptr;
        devices.push_back(gbm);
        EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_GBM_KHR, gbm, nullptr);
        if (d == EGL_NO_DISPLAY || eglInitialize(d, nullptr, nullptr) != EGL_TRUE)
            return nullptr;
        displays.push_back(d);
        // The EGLDisplay handle is the egl_display pointer itself, which is why the tests can cast
        // it either way.
        return static_cast<egl_display *>(d);
    }

    // The call goes through compositor->run because it changes the compositor's wl_display, and
    // libwayland-server does not guard that against use from another thread. The result is
    // captured by reference and read after run returns.
    bool Bind(egl_display *display, wl_display *native)
    {
        bool ok = false;
        compositor->run([&] { ok = eglBindWaylandDisplayWL(display, native) == EGL_TRUE; });
        return ok;
    }

    // Like Bind, it reports only success or failure: false covers a display that is not bound and
    // one bound to another wl_display.
    bool Unbind(egl_display *display, wl_display *native)
    {
        bool ok = false;
        compositor->run([&] { ok = eglUnbindWaylandDisplayWL(display, native) == EGL_TRUE; });
        return ok;
    }

    // A new client that has seen the globals (and bound the buffer-sharing
    // one at the version, 0: not at all) and their first events.
    Client *Connect(uint32_t bind_version = 4)
    {
        // Starts a new record of errors, so an earlier client's error must be read with ErrorOf
        // before the next client connects.
        g_log.clear();
        auto *c = new Client;
        clients.push_back(c);
        c->bind_version = bind_version;
        int fd = compositor->connect();
        c->connection = fd >= 0 ? wl_display_connect_to_fd(fd) : nullptr;
        if (c->connection == nullptr)
            return nullptr;
        c->registry = wl_display_get_registry(c->connection);
        wl_registry_add_listener(c->registry, &kClientRegistry, c);
        // The first roundtrip brings the globals, and ClientGlobal makes its bind request while
        // handling them. The second carries that bind to the compositor and brings back the first
        // events, such as the device's name.
        wl_display_roundtrip(c->connection);
        wl_display_roundtrip(c->connection);
        return c;
    }

    void Disconnect(Client *c)
    {
        // Taken off the list before it is deleted, so TearDown does not free it again. The client
        // must be in the list, since erasing the end iterator is undefined.
        clients.erase(std::find(clients.begin(), clients.end(), c));
        c->disconnect();
        delete c;
    }

    // The server's object of the newest client with the client's id.
    wl_resource *ServerObject(uint32_t id)
    {
        // Object ids are counted for each client separately, so the id means something only for
        // the client it came from. The test must call this before another client connects. The
        // result is null if there is no client or no such object.
        wl_resource *r = nullptr;
        compositor->run([&] {
            wl_list *list = wl_display_get_client_list(server);
            if (wl_list_empty(list))
                return;
            // libwayland-server adds new clients at the tail of its list, and the list is
            // circular, so the entry before its head is the newest.
            wl_client *newest = wl_client_from_link(list->prev);
            r = wl_client_get_object(newest, id);
        });
        return r;
    }

    // Valid while that client stays connected; after a later Connect the same call gives another
    // client.
    wl_client *NewestClient()
    {
        wl_client *c = nullptr;
        compositor->run([&] {
            wl_list *list = wl_display_get_client_list(server);
            if (!wl_list_empty(list))
                c = wl_client_from_link(list->prev);
        });
        return c;
    }

    // The protocol error that ended the client's connection: what
    // libwayland logged since the connection was made, with the error's
    // interface and code.
    std::string ErrorOf(Client *c, const wl_interface **interface = nullptr, uint32_t *code = nullptr)
    {
        // Sends what is still buffered and reads until the compositor has answered. A protocol
        // error arrives in that time and libwayland logs it, so the log is complete when it is
        // returned.
        wl_display_roundtrip(c->connection);
        const wl_interface *i = nullptr;
        uint32_t id = 0;
        const uint32_t error = wl_display_get_protocol_error(c->connection, &i, &id);
        if (interface != nullptr)
            *interface = i;
        if (code != nullptr)
            *code = error;
        return g_log;
    }

    // Builds the line libwayland logs for a protocol error on the client's sharing object. With
    // object id 3 and "invalid width 0" it is "vexa_buffer_sharing@3: error 2: invalid width 0"
    // and a newline. The code is fixed at 2, as every refusal expected through this helper uses
    // it.
    static std::string SharingError(const Client *c, const std::string &message)
    {
        return "vexa_buffer_sharing@" + std::to_string(wl_proxy_get_id(reinterpret_cast<wl_proxy *>(c->sharing))) +
               ": error 2: " + message + "\n";
    }

    std::unique_ptr<vexa_test::wayland_compositor> compositor;
    wl_display *server = nullptr;
    egl_display *first = nullptr;
    std::vector<EGLDisplay> displays;
    std::vector<gbm_device *> devices;
    std::vector<int> drm_fds;
    // Owned as raw pointers: each client is deleted either by Disconnect, which also takes it off
    // the list, or by TearDown.
    std::vector<Client *> clients;
    uint32_t fds_before = 0;
};

TEST_F(WaylandServerTest, TheExtensionLeadsEveryDisplayStringAndTheEntryTable)
{
    // rfind with position 0 is a test for a prefix. The search that follows starts at 1, so it
    // skips the leading name and would find only a repetition.
    const std::string display_string = eglQueryString(first, EGL_EXTENSIONS);
    EXPECT_EQ(display_string.rfind("EGL_WL_bind_wayland_display ", 0), 0u) << display_string;
    EXPECT_EQ(display_string.find("EGL_WL_bind_wayland_display", 1), std::string::npos) << "named once";
    const std::string client_string = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EXPECT_EQ(client_string.find("EGL_WL_bind_wayland_display"), std::string::npos) << client_string;

    // Three entries ahead of the built-in table, matched by whole name.
    uint32_t count = 0;
    const eglp_proc_entry *entries = nullptr;
    eglp_get_proc_entries(&count, &entries);
    // The list is this build's three entries and then the built-in table, so built-in entry i is
    // found at i + 3.
    ASSERT_EQ(count, EGLP_PROC_TABLE_SIZE + 3);
    // The lengths include the terminating zero: eglBindWaylandDisplayWL has 23 letters and is
    // entered as 24. A lookup that compares that many bytes matches whole names only, which the
    // names with an added X check.
    const struct {
        const char *name;
        uint64_t length;
        void (*fn)(void);
    } ours[] = {
        {"eglBindWaylandDisplayWL", 24, reinterpret_cast<void (*)(void)>(eglBindWaylandDisplayWL)},
        {"eglUnbindWaylandDisplayWL", 26, reinterpret_cast<void (*)(void)>(eglUnbindWaylandDisplayWL)},
        {"eglQueryWaylandBufferWL", 24, reinterpret_cast<void (*)(void)>(eglQueryWaylandBufferWL)},
    };
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_STREQ(entries[i].name, ours[i].name);
        EXPECT_EQ(entries[i].length, ours[i].length) << ours[i].name;
        EXPECT_EQ(entries[i].fn, ours[i].fn) << ours[i].name;
        EXPECT_EQ(eglGetProcAddress(ours[i].name), ours[i].fn) << ours[i].name;
        EXPECT_EQ(eglGetProcAddress((std::string(ours[i].name) + "X").c_str()), nullptr) << ours[i].name;
    }
    EXPECT_STREQ(entries[3].name, eglp_proc_table[0].name) << "the built-in table follows";
    EXPECT_EQ(eglp_hooks_count(), 8u) << "four built-in hooks and this build's four";

    // The hooks asked directly.
    uint32_t n = 5;
    eglp_proc_entry table[8] = {};
    // With 5 entries already counted, three more need room for 8. A capacity of 7 is refused and
    // the count stays 5, while 8 is just enough. Without a table the hook only adds to the count
    // and ignores the capacity.
    const struct {
        const char *what;
        eglp_proc_entry *entries;
        uint32_t capacity;
        int32_t result;
        uint32_t count_after;
    } asks[] = {
        {"counting", nullptr, 0, EGL_SUCCESS, 8},
        {"room for two", table, 7, EGL_BAD_ALLOC, 5},
        {"room for three", table, 8, EGL_SUCCESS, 8},
    };
    for (const auto &a : asks) {
        // Set back for each question, because a successful one moves the count on to 8.
        n = 5;
        eglp_entries_request request = {nullptr, &n, a.capacity, a.entries};
        EXPECT_EQ(wayland_entry_points_hook(&request), a.result) << a.what;
        EXPECT_EQ(n, a.count_after) << a.what;
    }
    EXPECT_STREQ(table[5].name, "eglBindWaylandDisplayWL") << "written at the count";
    // The slot before the count is still zero, so the hook wrote from index 5 on and not over
    // entries that came before.
    EXPECT_EQ(table[4].name, nullptr);

    char text[64] = {};
    uint32_t length = 0;
    // The request without a display stands for the client string, which must not name a display
    // extension.
    eglp_extension_request client = {nullptr, text, &length, sizeof text, nullptr};
    EXPECT_EQ(wayland_extension_hook(&client), EGL_BAD_PARAMETER);
    EXPECT_EQ(length, 0u) << "nothing for the client string";
    // The extension's name has 27 characters, so it cannot fit into 10.
    eglp_extension_request short_room = {nullptr, text, &length, 10, first};
    EXPECT_EQ(wayland_extension_hook(&short_room), EGL_BAD_ALLOC);
}

TEST_F(WaylandServerTest, RegistrationFailuresLeaveNoHook)
{
    // The tables come and go with thread states: with none, a build of the
    // tables can be failed at each registration.
    ASSERT_EQ(eglReleaseThread(), EGL_TRUE);
    // Held around the direct calls of eglp_hooks_init, and released before eglQueryString further
    // down, which builds the tables by itself.
    pthread_mutex_t *m = osup_mutex_static_get(EGLP_MUTEX_THREADS);
    osup_mutex_lock(m);
    ASSERT_EQ(eglp_hooks_count(), 0u);
    // Eight hooks are registered in a full build, four built-in ones first. Allowing 4, 5, 6 or 7
    // therefore fails this build's first, second, third or fourth. The count of 0 shows that the
    // hooks already registered were taken out again.
    for (int32_t allowed : {4, 5, 6, 7}) {
        eglp_hooks_fail_registration_after(allowed);
        EXPECT_EQ(eglp_hooks_init(), EGL_BAD_ALLOC) << allowed << " registrations allowed";
        EXPECT_EQ(eglp_hooks_count(), 0u) << allowed << " registrations allowed";
    }
    // -1 lifts the limit; otherwise the build that follows could not reach eight hooks.
    eglp_hooks_fail_registration_after(-1);
    osup_mutex_unlock(m);
    // A build after the failures has every hook, and the binding's lock.
    const std::string extensions = eglQueryString(first, EGL_EXTENSIONS);
    EXPECT_EQ(eglp_hooks_count(), 8u);
    EXPECT_TRUE(Bind(first, server));
    EXPECT_TRUE(Unbind(first, server));
}

TEST_F(WaylandServerTest, BindingsServeOneWaylandDisplayEach)
{
    egl_display *second = GbmDisplay();
    ASSERT_NE(second, nullptr);
    // A second wl_display that belongs to the test and has no clients. It must not gain a binding
    // from the rejected calls, and it is destroyed at the end.
    wl_display *other = wl_display_create();
    ASSERT_NE(other, nullptr);
    // A readable address that is not an EGL display, so the bind has to recognise its displays by
    // more than a null check.
    static int not_a_display;
    // The count is copied out under the lock, because the binding may be used only while the lock
    // is held. -1 means that there is no binding, which the table keeps apart from any count.
    auto listed = [](wl_display *native) {
        pthread_mutex_lock(&wayland_bindings_lock);
        const wayland_display_binding *b = wayland_binding_find(native);
        const int64_t n = b != nullptr ? static_cast<int64_t>(b->displays.count) : -1;
        pthread_mutex_unlock(&wayland_bindings_lock);
        return n;
    };
    // The steps build on each other, so their order matters. The count goes 1, 2, 1 as displays
    // join and leave, and the global stays throughout. When the last one leaves, both the binding
    // and the global are gone, and a later bind makes them anew.
    const struct {
        const char *what;
        bool bind;
        egl_display *display;
        wl_display *native;
        bool result;
        int64_t listed; // on the compositor's display, -1: no binding
        bool global;    // a new client is told of it
    } steps[] = {
        {"no EGL display", true, nullptr, server, false, -1, false},
        {"no wl_display", true, first, nullptr, false, -1, false},
        {"not an EGL display", true, reinterpret_cast<egl_display *>(&not_a_display), server, false, -1, false},
        {"unbinding without a binding", false, first, server, false, -1, false},
        {"the first bind", true, first, server, true, 1, true},
        {"the same display elsewhere", true, first, other, false, 1, true},
        {"a second display joins", true, second, server, true, 2, true},
        {"unbinding from another wl_display", false, first, other, false, 2, true},
        {"the first leaves", false, first, server, true, 1, true},
        {"not bound any more", false, first, server, false, 1, true},
        {"the last leaves", false, second, server, true, -1, false},
        {"bound again", true, second, server, true, 1, true},
        {"and gone again", false, second, server, true, -1, false},
    };
    for (const auto &s : steps) {
        const bool result = s.bind ? Bind(s.display, s.native) : Unbind(s.display, s.native);
        EXPECT_EQ(result, s.result) << s.what;
        EXPECT_EQ(listed(server), s.listed) << s.what;
        // A new client for each step, since the compositor announces its current globals to a new
        // registry. Bind version 0 keeps the client from touching the binding.
        Client *c = Connect(0);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(Advertised(*c, "vexa_buffer_sharing", 4), s.global) << s.what;
        Disconnect(c);
    }
    EXPECT_EQ(listed(other), -1) << "nothing was bound to the other wl_display";

    // A client told of the global hears of its removal.
    ASSERT_TRUE(Bind(first, server));
    Client *c = Connect(0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(Advertised(*c, "vexa_buffer_sharing", 4));
    ASSERT_TRUE(Unbind(first, server));
    wl_display_roundtrip(c->connection);
    EXPECT_EQ(c->globals.back().first, "removed");
    wl_display_destroy(other);
}

TEST_F(WaylandServerTest, ClientsGetProtocolErrorsAndTheirDescriptorsClosed)
{
    ASSERT_TRUE(Bind(first, server));
    const uint32_t kAb = DRM_FORMAT_ABGR8888, kXb = DRM_FORMAT_XBGR8888;
    // The smallest valid stride is the width times the bytes of a pixel: 100 * 4 = 400, so 399 is
    // refused, and 10 * 2 = 20, so 19 is refused. The "too large" row has the exact stride,
    // 268435455 * 4 = 1073741820, so it gets past the stride check and fails on the total size,
    // 2147483640 bytes.
    const BufferCase cases[] = {
        {"no width", 0, 2, 400, kXb, 0, "invalid width 0"},
        {"a negative height", 4, -1, 16, kXb, 0, "invalid height -1"},
        {"a short stride", 100, 2, 399, kAb, 0, "invalid stride 399 for width 100, height: 2 and bpp 32"},
        {"a stride past the limit", 100, 2, 1073741824, kAb, 0,
         "invalid stride 1073741824 for width 100, height: 2 and bpp 32"},
        {"a short 16-bit stride", 10, 2, 19, DRM_FORMAT_BGR565, 0,
         "invalid stride 19 for width 10, height: 2 and bpp 16"},
        {"an unnamed fourcc", 64, 2, 256, fourcc_code('V', 'X', 'A', '!'), 0,
         "invalid format UNKNOWN-FOURCC, modifier=0x0"},
        {"a refused modifier", 64, 2, 256, kXb, 0x0123456789abcdefull,
         "invalid format DRM_FORMAT_XBGR8888, modifier=0x123456789abcdef"},
        // With no colour space (the request has none) no YUV word is valid.
        {"a YUV fourcc", 64, 2, 64, DRM_FORMAT_NV12, 0, "invalid format DRM_FORMAT_NV12, modifier=0x0"},
        {"too wide", 536870911, 1, 4, kAb, 0, "width 536870911 and bpp 32 would overflow"},
        {"too large", 268435455, 2, 1073741820, kAb, 0, "height 2, width:268435455 and bpp 32 would overflow"},
    };
    for (const BufferCase &k : cases) {
        SCOPED_TRACE(k.what);
        Client *c = Connect();
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->sharing, nullptr);
        // The write end of a pipe serves as the buffer's descriptor, because its read end shows
        // when the last copy is closed.
        Pipe p;
        // The modifier travels as two 32-bit halves, the high one first: 0x0123456789abcdef is
        // sent as 0x01234567 and 0x89abcdef. The proxy is kept because it exists on the client's
        // side even when the compositor refuses the request.
        wl_buffer *b = c->keep(vexa_buffer_sharing_create_buffer(c->sharing, k.width, k.height, k.stride, k.fourcc,
                                                                 static_cast<uint32_t>(k.modifier >> 32),
                                                                 static_cast<uint32_t>(k.modifier), p.writer()));
        ASSERT_NE(b, nullptr);
        wl_display_flush(c->connection);
        p.sent();
        const wl_interface *interface = nullptr;
        uint32_t code = 0;
        EXPECT_EQ(ErrorOf(c, &interface, &code), SharingError(c, k.message));
        EXPECT_EQ(code, 2u);
        EXPECT_EQ(interface, &vexa_buffer_sharing_interface);
        // Must follow ErrorOf, whose roundtrip gives the compositor time to deal with the request,
        // since WritersClosed does not wait.
        EXPECT_TRUE(WritersClosed(p.fds[0])) << "the refused descriptor is closed";
        // A protocol error ends the connection for good, so each case needs a client of its own.
        Disconnect(c);
    }
}

TEST_F(WaylandServerTest, AcceptedBuffersKeepTheirDescriptorUntilDestroyed)
{
    ASSERT_TRUE(Bind(first, server));
    const uint32_t kAb = DRM_FORMAT_ABGR8888;
    const struct {
        BufferCase k;
        uint32_t recorded_stride;
    } cases[] = {
        {{"height 1 takes any stride", 100, 1, 1, kAb, 0, nullptr}, 1},
        {{"the exact stride", 100, 2, 400, kAb, 0, nullptr}, 400},
        {{"a 16-bit format", 10, 3, 20, DRM_FORMAT_BGR565, 0, nullptr}, 20},
        {{"just below the size limit", 268435454, 2, 1073741816, kAb, 0, nullptr}, 1073741816},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.k.what);
        Client *c = Connect();
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->sharing, nullptr);
        Pipe p;
        // Not passed through keep(), because the test destroys this buffer itself with a request
        // further down.
        wl_buffer *b = vexa_buffer_sharing_create_buffer(c->sharing, k.k.width, k.k.height, k.k.stride, k.k.fourcc, 0,
                                                         0, p.writer());
        wl_display_flush(c->connection);
        p.sent();
        ASSERT_GE(wl_display_roundtrip(c->connection), 0) << g_log;
        // The test's own write end is already closed, so a pipe without a hang-up means that the
        // compositor holds a copy.
        EXPECT_FALSE(WritersClosed(p.fds[0])) << "the compositor keeps the descriptor";
        // Finds the compositor's record by the proxy's id. That works because this client is the
        // newest one, and the record may be read only until the buffer is destroyed.
        const wayland_buffer_info *info =
            wayland_buffer_info_of(ServerObject(wl_proxy_get_id(reinterpret_cast<wl_proxy *>(b))));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->width, k.k.width);
        EXPECT_EQ(info->height, k.k.height);
        EXPECT_EQ(info->stride, k.recorded_stride);
        EXPECT_EQ(info->fourcc, k.k.fourcc);
        wl_buffer_destroy(b); // the destroy request
        // Lets the compositor handle the destroy request before the pipe is looked at.
        ASSERT_GE(wl_display_roundtrip(c->connection), 0);
        EXPECT_TRUE(WritersClosed(p.fds[0])) << "closed with its wl_buffer";
        Disconnect(c);
    }
}

TEST_F(WaylandServerTest, BindsOfOtherVersionsAndUnknownMagicsAreRefused)
{
    ASSERT_TRUE(Bind(first, server));
    // Over the wire: an older version; a newer one the registry itself
    // refuses, so the handler is called with it directly.
    Client *old = Connect(3);
    ASSERT_NE(old, nullptr);
    ASSERT_NE(old->sharing, nullptr);
    // The refusal already arrived during Connect's roundtrips. Its line is still in the log, which
    // Connect cleared before making the connection.
    EXPECT_EQ(ErrorOf(old), SharingError(old, "Mismatched vexa_buffer_sharing version 3, expected 4"));
    EXPECT_TRUE(old->devices.empty()) << "no device for a refused bind";

    Client *newer = Connect(0);
    ASSERT_NE(newer, nullptr);
    // The proxy is created without any bind request. It only reserves an id on the client's side,
    // so that an error posted on that id can be traced back to this interface.
    newer->sharing = reinterpret_cast<vexa_buffer_sharing *>(
        wl_proxy_create(reinterpret_cast<wl_proxy *>(newer->registry), &vexa_buffer_sharing_interface));
    ASSERT_NE(newer->sharing, nullptr);
    wl_client *client = NewestClient();
    const uint32_t id = wl_proxy_get_id(reinterpret_cast<wl_proxy *>(newer->sharing));
    // The bind handler is called as libwayland would call it, with version 5 and the reserved id,
    // and through run because it creates an object for a client of the compositor.
    compositor->run([&] { wayland_bind_sharing(client, first, 5, id); });
    EXPECT_EQ(ErrorOf(newer), SharingError(newer, "Mismatched vexa_buffer_sharing version 5, expected 4"));

    // A GBM display names its device and authenticates the magics of its
    // device's files only.
    std::string busid;
    {
        // The string is the caller's to free through the same table, so it is copied into busid
        // first.
        char *text = vexa_drm()->get_busid(drm_fds[0]);
        busid = text;
        vexa_drm()->free(text);
    }
    const struct {
        const char *what;
        bool own_file;
        const char *message; // NULL: accepted
    } magics[] = {
        {"a file of the device", true, nullptr},
        {"an unknown magic", false, "couldn't authenticate client magic"},
    };
    for (const auto &m : magics) {
        SCOPED_TRACE(m.what);
        Client *c = Connect();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->devices, std::vector<std::string>{busid});
        // Stands for a magic no file was given; the row with a file of its own overwrites it.
        drm_magic_t magic = 0xdeadbeef;
        int fd = -1;
        if (m.own_file) {
            // Opens the device by the name the compositor sent, as a real client would, so the
            // magic belongs to a different open file than the compositor's.
            fd = vexa_drm()->open_busid(c->devices[0].c_str());
            ASSERT_GE(fd, 0);
            ASSERT_EQ(vexa_drm()->get_magic(fd, &magic), 0);
        }
        vexa_buffer_sharing_auth(c->sharing, magic);
        // auth has no reply. Acceptance shows only as a roundtrip without an error, and refusal as
        // the protocol error that ends the connection.
        if (m.message == nullptr)
            EXPECT_GE(wl_display_roundtrip(c->connection), 0) << g_log;
        else
            EXPECT_EQ(ErrorOf(c), SharingError(c, m.message));
        if (fd >= 0)
            vexa_drm()->close(fd);
        Disconnect(c);
    }

    // A negative descriptor cannot cross the wire; the handler is given one.
    Client *c = Connect();
    ASSERT_NE(c, nullptr);
    wl_resource *sharing = ServerObject(wl_proxy_get_id(reinterpret_cast<wl_proxy *>(c->sharing)));
    ASSERT_NE(sharing, nullptr);
    client = NewestClient();
    // The size and stride are valid, 64 * 4 = 256, so the descriptor of -1 is the only thing to
    // refuse. 1000 is the id asked for the new buffer.
    compositor->run([&] { wayland_create_buffer(client, sharing, 1000, 64, 2, 256, DRM_FORMAT_XBGR8888, 0, 0, -1); });
    EXPECT_EQ(ErrorOf(c), SharingError(c, "invalid fd"));
}

TEST_F(WaylandServerTest, BuffersOfBoundDisplaysAreQueriedAndImported)
{
    // Initialised like the first display but left out of the binding, to show that the same
    // buffers are refused for it.
    egl_display *unbound = GbmDisplay();
    ASSERT_NE(unbound, nullptr);
    ASSERT_TRUE(Bind(first, server));
    Client *c = Connect();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->sharing, nullptr);
    // The registry also has an object on the compositor's side, which makes it a real wl_resource
    // that is not a buffer.
    wl_registry *compositor_registry = c->registry;

    // Two buffers over one dma-buf of 64 x 16 pixels.
    int memory = memfd_create("wayland-server-test", MFD_CLOEXEC);
    ASSERT_GE(memory, 0);
    // 16 rows of 64 pixels at 4 bytes make 4096 bytes, which matches the stride of 256 used below.
    ASSERT_EQ(ftruncate(memory, 64 * 4 * 16), 0);
    wl_buffer *alpha = vexa_buffer_sharing_create_buffer(c->sharing, 64, 16, 256, DRM_FORMAT_ABGR8888, 0, 0, memory);
    wl_buffer *opaque = vexa_buffer_sharing_create_buffer(c->sharing, 64, 16, 256, DRM_FORMAT_XBGR8888, 0, 0, memory);
    // libwayland-client duplicates a descriptor when it is passed to a request, so the test's copy
    // can go before the requests are sent.
    close(memory);
    ASSERT_GE(wl_display_roundtrip(c->connection), 0) << g_log;
    wl_resource *a = ServerObject(wl_proxy_get_id(reinterpret_cast<wl_proxy *>(alpha)));
    wl_resource *x = ServerObject(wl_proxy_get_id(reinterpret_cast<wl_proxy *>(opaque)));
    wl_resource *not_buffer = ServerObject(wl_proxy_get_id(reinterpret_cast<wl_proxy *>(compositor_registry)));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(not_buffer, nullptr);

    // Matches none of the expected answers, so the rows that fail also check that the caller's
    // value was left alone.
    constexpr EGLint kUntouched = -77;
    // The two buffers share size and memory and differ only in their fourcc, so the texture format
    // must come from that: RGBA for the one with alpha, RGB for the other.
    const struct {
        const char *what;
        egl_display *display;
        wl_resource *buffer;
        EGLint attribute;
        bool result;
        EGLint value;
    } queries[] = {
        {"width", first, a, EGL_WIDTH, true, 64},
        {"height", first, a, EGL_HEIGHT, true, 16},
        {"with alpha", first, a, EGL_TEXTURE_FORMAT, true, EGL_TEXTURE_RGBA},
        {"without alpha", first, x, EGL_TEXTURE_FORMAT, true, EGL_TEXTURE_RGB},
        {"orientation", first, a, EGL_WAYLAND_Y_INVERTED_WL, true, 1},
        {"orientation of the other", first, x, EGL_WAYLAND_Y_INVERTED_WL, true, 1},
        {"another attribute", first, a, EGL_DEPTH_SIZE, false, kUntouched},
        {"a display not bound", unbound, a, EGL_WIDTH, false, kUntouched},
        {"no display", nullptr, a, EGL_WIDTH, false, kUntouched},
        {"not a wl_buffer of ours", first, not_buffer, EGL_WIDTH, false, kUntouched},
        {"no buffer", first, nullptr, EGL_WIDTH, false, kUntouched},
    };
    for (const auto &q : queries) {
        EGLint value = kUntouched;
        EXPECT_EQ(eglQueryWaylandBufferWL(q.display, q.buffer, q.attribute, &value) == EGL_TRUE, q.result) << q.what;
        EXPECT_EQ(value, q.value) << q.what;
    }
    EXPECT_EQ(eglQueryWaylandBufferWL(first, a, EGL_WIDTH, nullptr), EGL_FALSE) << "no value pointer";

    // These buffers have a single plane, so 0 is accepted and 1 is a bad attribute. Leaving the
    // attribute out works like plane 0.
    const EGLint plane0[] = {EGL_WAYLAND_PLANE_WL, 0, EGL_NONE};
    const EGLint plane1[] = {EGL_WAYLAND_PLANE_WL, 1, EGL_NONE};
    // The error tells which check failed: a buffer that is foreign, null or asked for on an
    // unbound display is a bad native window, while a plane attribute on a dma-buf target is a bad
    // match.
    const struct {
        const char *what;
        egl_display *display;
        EGLenum target;
        wl_resource *buffer;
        const EGLint *attributes;
        EGLint error; // EGL_SUCCESS: an image of 64 x 16
    } images[] = {
        {"plane 0", first, EGL_WAYLAND_BUFFER_WL, a, plane0, EGL_SUCCESS},
        {"no attributes", first, EGL_WAYLAND_BUFFER_WL, x, nullptr, EGL_SUCCESS},
        {"plane 1", first, EGL_WAYLAND_BUFFER_WL, a, plane1, EGL_BAD_ATTRIBUTE},
        {"a display not bound", unbound, EGL_WAYLAND_BUFFER_WL, a, plane0, EGL_BAD_NATIVE_WINDOW},
        {"not a wl_buffer of ours", first, EGL_WAYLAND_BUFFER_WL, not_buffer, nullptr, EGL_BAD_NATIVE_WINDOW},
        {"no buffer", first, EGL_WAYLAND_BUFFER_WL, nullptr, nullptr, EGL_BAD_NATIVE_WINDOW},
        {"the plane of another target", first, EGL_LINUX_DMA_BUF_EXT, nullptr, plane0, EGL_BAD_MATCH},
    };
    for (const auto &k : images) {
        EGLImageKHR image = eglCreateImageKHR(k.display, EGL_NO_CONTEXT, k.target, k.buffer, k.attributes);
        EXPECT_EQ(eglGetError(), k.error) << k.what;
        if (k.error != EGL_SUCCESS) {
            EXPECT_EQ(image, EGL_NO_IMAGE_KHR) << k.what;
            continue;
        }
        ASSERT_NE(image, EGL_NO_IMAGE_KHR) << k.what;
        // Hands out a reference of its own, which is released below apart from the image. The
        // surface's size shows that the import took the buffer's 64 x 16.
        cobj_template *surface = eglp_image_retain_color_buffer_for_display(k.display, image, 0);
        ASSERT_NE(surface, nullptr) << k.what;
        EXPECT_EQ(cobj_surface_get_width(surface), 64u) << k.what;
        EXPECT_EQ(cobj_surface_get_height(surface), 16u) << k.what;
        cobj_template_release(surface);
        EXPECT_EQ(eglDestroyImageKHR(k.display, image), EGL_TRUE) << k.what;
    }

    // The image attribute hook alone, for the targets it knows of.
    const struct {
        uint32_t target;
        int32_t attribute;
        int32_t answer;
    } attributes[] = {
        {EGL_WAYLAND_BUFFER_WL, EGL_WAYLAND_PLANE_WL, EGL_SUCCESS},
        {EGL_LINUX_DMA_BUF_EXT, EGL_WAYLAND_PLANE_WL, EGL_BAD_MATCH},
        {EGL_WAYLAND_BUFFER_WL, EGL_IMAGE_PRESERVED_KHR, EGL_BAD_PARAMETER},
    };
    for (const auto &k : attributes) {
        eglp_image_attribute_question q = {nullptr, k.target, k.attribute};
        EXPECT_EQ(wayland_image_attrib_hook(&q), k.answer) << std::hex << k.target << " " << k.attribute;
    }
    // The proxies were not kept, so they are destroyed here with their requests, and the last
    // roundtrip checks that the compositor had nothing to object to.
    wl_buffer_destroy(alpha);
    wl_buffer_destroy(opaque);
    ASSERT_GE(wl_display_roundtrip(c->connection), 0);
}

TEST_F(WaylandServerTest, AWaylandDisplayOfThisLibraryIsServedByTheBinding)
{
    // A second GBM display joins the first; once the first leaves, the
    // global's clients are served by the one that stays.
    egl_display *second = GbmDisplay();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Bind(first, server));
    ASSERT_TRUE(Bind(second, server));

    // An EGL display on a client connection: the compositor's device is
    // opened and authenticated through the binding.
    Client *app = Connect(0);
    ASSERT_NE(app, nullptr);
    // Built on the client's own connection. The display is listed in displays, so TearDown
    // terminates it before that connection is closed.
    EGLDisplay nested = eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR, app->connection, nullptr);
    ASSERT_NE(nested, EGL_NO_DISPLAY);
    // Called from the test's thread and not through run: set-up waits for the compositor's
    // replies, which could not come while the compositor was busy running the call.
    ASSERT_EQ(eglInitialize(nested, nullptr, nullptr), EGL_TRUE) << g_log;
    displays.push_back(nested);
    EXPECT_NE(eglQueryString(nested, EGL_EXTENSIONS), nullptr);

    // The first display created the binding, but its leaving must not end it while the second is
    // still joined.
    ASSERT_TRUE(Unbind(first, server));
    Client *late = Connect();
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->devices.size(), 1u) << "the staying GBM display names its device";
    Disconnect(late);

    // A Wayland display has no device to name nor magics to check: its
    // clients get no device and every auth passes.
    ASSERT_TRUE(Bind(static_cast<egl_display *>(nested), server));
    // The nested display joined before the second one leaves, so the binding is not empty at any
    // point. From here on the nested display alone serves the clients.
    ASSERT_TRUE(Unbind(second, server));
    Client *served = Connect();
    ASSERT_NE(served, nullptr);
    ASSERT_NE(served->sharing, nullptr);
    EXPECT_TRUE(served->devices.empty());
    // The same number is refused as an unknown magic when a GBM display serves the binding. Here
    // the roundtrip must succeed.
    vexa_buffer_sharing_auth(served->sharing, 0xdeadbeef);
    EXPECT_GE(wl_display_roundtrip(served->connection), 0) << g_log;
    EXPECT_EQ(wl_display_get_error(served->connection), 0);
    Disconnect(served);
    ASSERT_TRUE(Unbind(static_cast<egl_display *>(nested), server));
}
