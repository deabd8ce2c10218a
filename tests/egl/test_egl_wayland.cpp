// The Wayland back end's displays against the test compositor: the probe of
// native displays, set-up on a private queue with the compositor's device
// opened and authenticated, its failures undone, the default display's own
// connection, termination, the configurations' window bits and the
// buffer-sharing protocol's record and wire form.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "egl/src/vexa_egl_config.h"
#include "tests/egl/wayland_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace wayland_test;

// The strings test looks for this whole string between two spaces, so the three names must appear
// in the display's list side by side and in this order.
constexpr char kExtensions[] =
    "EGL_KHR_partial_update EGL_EXT_swap_buffers_with_damage EGL_KHR_swap_buffers_with_damage";

// A page pair whose second page is unmapped.
struct EdgeMapping {
    // Maps two pages and gives the second back, so that base + page is the first address a read
    // would fault on. If mmap fails, base stays MAP_FAILED, which a test must check before it uses
    // end().
    EdgeMapping()
    {
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        base = static_cast<char *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base == MAP_FAILED)
            return;
        munmap(base + page, page);
        // Touched, so resident (the sanitizer build's mlock locks nothing).
        memset(base, 0, page);
    }
    ~EdgeMapping()
    {
        // Only the first page is still mapped, so one page is unmapped here, not the two that were
        // asked for.
        if (base != MAP_FAILED)
            munmap(base, page);
    }
    // The first address past the readable page: end() - n leaves exactly n readable bytes before
    // the fault.
    char *end() const { return base + page; }
    size_t page;
    char *base;
};

// Counts its calls in the int passed as the listener's data, which lets a test tell an event that
// was queued from one that was dispatched.
void CountDone(void *data, wl_callback *, uint32_t)
{
    ++*static_cast<int *>(data);
}

} // namespace

TEST_F(WaylandTest, ReadabilityTestStopsAtTheMappingsEnd)
{
    EdgeMapping m;
    ASSERT_NE(m.base, MAP_FAILED);
    // A range is readable only if its last byte is: 8 bytes from end() - 8 stop at the last mapped
    // byte, while 8 from end() - 7 need one byte of the unmapped page. An empty range counts as
    // unreadable even at a good address. UINTPTR_MAX - 3 plus 8 overflows to 4, so a plain
    // comparison of start and end would go wrong there.
    const struct {
        const char *what;
        const void *address;
        size_t bytes;
        bool readable;
    } cases[] = {
        {"the page's start", m.base, 8, true},
        {"8 bytes ending at the mapping's end", m.end() - 8, 8, true},
        {"7 of 8 bytes mapped", m.end() - 7, 8, false},
        {"3 bytes before the end", m.end() - 3, 8, false},
        {"the unmapped page", m.end() + 16, 8, false},
        {"no bytes", m.base, 0, false},
        {"the null page", reinterpret_cast<const void *>(16), 8, false},
        {"wrapping around", reinterpret_cast<const void *>(UINTPTR_MAX - 3), 8, false},
    };
    // The function takes an address and a byte count and answers only whether that range can be
    // read; whether a display lives there is the table's probe_native_display to say.
    for (const auto &k : cases)
        EXPECT_EQ(wayland_probe_wl_display(k.address, k.bytes), k.readable) << k.what;
}

// The probe gets a bare pointer and has to judge it by the memory behind it, so the rows mix live
// libwayland objects, forged records and addresses that would fault if read unchecked.
TEST_F(WaylandTest, ProbeTakesOnlyReadableWaylandDisplays)
{
    wl_display *native = Connect();
    ASSERT_NE(native, nullptr);
    wl_registry *registry = nullptr;
    // Both proxies are live libwayland objects laid out like a display, so only the name in their
    // interface record tells them apart from one.
    wl_compositor *compositor_proxy = BindCompositor(native, &registry);
    ASSERT_NE(compositor_proxy, nullptr);

    // Forged records: a display pointer whose interface record is fine or
    // runs off a mapping, and names that only begin right.
    EdgeMapping m;
    ASSERT_NE(m.base, MAP_FAILED);
    static const char kExact[] = "wl_display";
    static const char kLonger[] = "wl_displays";
    // A libwayland object starts with a pointer to its interface record, and the record starts
    // with a pointer to its name. Each forgery copies that chain with two one-element arrays:
    // forged_exact leads to exact_record, which leads to the text.
    const void *exact_record[] = {kExact};
    const void *longer_record[] = {kLonger};
    const void *forged_exact[] = {exact_record};
    const void *forged_longer[] = {longer_record};
    // The record starts 4 bytes before the mapping's end, so the pointer to it can be read but its
    // 8-byte name pointer cannot.
    const void *edge_record = m.end() - 4;
    const void *forged_edge[] = {edge_record};
    // sizeof kExact is 11, so the name starts at end() - 10 and its ten letters fill the mapping
    // to the last byte. A comparison that reads the terminator without checking would fault.
    char *name_at_edge = m.end() - sizeof kExact + 1; // the zero would be past the end
    memcpy(name_at_edge, kExact, sizeof kExact - 1);
    const void *edge_name_record[] = {name_at_edge};
    const void *forged_edge_name[] = {edge_name_record};
    const void *null_record[] = {nullptr};
    const void *forged_null[] = {null_record};

    // A null pointer is claimed as the default display. The other claimed rows are the real
    // connection and the forgery whose name matches in full, which shows that the name decides.
    const struct {
        const char *what;
        void *native;
        int32_t mine;
    } cases[] = {
        {"EGL_DEFAULT_DISPLAY", nullptr, 1},
        {"the application's display", native, 1},
        {"a wl_compositor proxy", compositor_proxy, 0},
        {"a wl_registry proxy", registry, 0},
        {"into an unmapped page", m.end() + 64, 0},
        {"3 bytes before a mapping's end", m.end() - 3, 0},
        {"a record named exactly wl_display", forged_exact, 1},
        {"a longer name", forged_longer, 0},
        {"a record running off the mapping", forged_edge, 0},
        {"a name without its zero", forged_edge_name, 0},
        {"no name", forged_null, 0},
    };
    for (const auto &k : cases) {
        // Starts at -1, which no row expects, so a probe that returns success without writing its
        // answer is caught.
        int32_t mine = -1;
        EXPECT_EQ(Table()->probe_native_display(k.native, nullptr, &mine), EGL_SUCCESS) << k.what;
        EXPECT_EQ(mine, k.mine) << k.what;
    }

    const int32_t none[] = {EGL_NONE};
    const int32_t width[] = {EGL_WIDTH, 1, EGL_NONE};
    // The connection and the null default display must treat attributes alike: an empty list is
    // accepted, and a list with a real attribute is refused.
    for (void *display : {static_cast<void *>(native), static_cast<void *>(nullptr)}) {
        int32_t mine = -1;
        EXPECT_EQ(Table()->probe_native_display(display, none, &mine), EGL_SUCCESS);
        EXPECT_EQ(mine, 1);
        // Put back to -1 so that the 0 expected next can only have been written by the failing
        // call.
        mine = -1;
        EXPECT_EQ(Table()->probe_native_display(display, width, &mine), EGL_BAD_ATTRIBUTE);
        EXPECT_EQ(mine, 0) << "cleared before the attributes are looked at";
    }

    // Through EGL: a foreign pointer is no display and no error; attributes
    // are an error of the platform display.
    EXPECT_EQ(eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(m.end() + 64)), EGL_NO_DISPLAY);
    // eglGetError also resets the error, so each call's error is read before the next call is
    // made.
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_EQ(eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR, native, width), EGL_NO_DISPLAY);
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
    EXPECT_NE(eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR, native, none), EGL_NO_DISPLAY);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);

    // Destroyed by hand, because libwayland-client does not free an application's proxies when the
    // connection closes.
    wl_compositor_destroy(compositor_proxy);
    wl_registry_destroy(registry);
}

// An event is put in flight on the application's default queue before eglInitialize. Set-up has to
// read the shared socket for its own replies, and so reads this event too, but it must not run the
// application's callback.
TEST_F(WaylandTest, SetUpRunsOnItsPrivateQueueAlone)
{
    wl_display *native = Connect();
    ASSERT_NE(native, nullptr);
    // An event of the application's queue, read during set-up.
    int done = 0;
    const wl_callback_listener listener = {CountDone};
    // The request is only buffered here. It leaves ahead of set-up's requests on the same
    // connection, so its reply is also read ahead of theirs.
    wl_callback *sync = wl_display_sync(native);
    wl_callback_add_listener(sync, &listener, &done);

    EGLDisplay display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(native));
    ASSERT_NE(display, EGL_NO_DISPLAY);
    ASSERT_EQ(eglInitialize(display, nullptr, nullptr), EGL_TRUE);
    displays.push_back(display);
    EXPECT_EQ(done, 0) << "the application's event was dispatched by set-up";
    // wl_display_dispatch_pending does not read the socket, so a result of 1 proves that the event
    // was already in the queue.
    EXPECT_EQ(wl_display_dispatch_pending(native), 1) << "it was read and left queued";
    EXPECT_EQ(done, 1);
    wl_callback_destroy(sync);

    wayland_winsys_display *d = Handle(display);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->display, native);
    EXPECT_EQ(d->own_connection, 0);
    EXPECT_EQ(d->egl_display, display);
    EXPECT_NE(d->sharing, nullptr);
    EXPECT_EQ(d->registry, nullptr) << "set-up's registry is gone";
    EXPECT_EQ(d->queue, nullptr) << "set-up's queue is gone";
    EXPECT_EQ(wl_proxy_get_version(reinterpret_cast<wl_proxy *>(d->sharing)), 4u);
    ASSERT_GE(d->drm_fd, 0);
    EXPECT_EQ(d->gbm_device, static_cast<uint64_t>(d->drm_fd)) << "the GBM device is over the descriptor";
    // The device is the one the compositor named, on a file of its own, and
    // the compositor was sent that file's magic.
    char *named = vexa_drm()->get_busid(d->drm_fd);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(busid, named);
    vexa_drm()->free(named);
    // The magic is asked for again on the display's own descriptor, and the expected request is
    // built from it. Had set-up authenticated some other open file, the numbers would differ.
    drm_magic_t magic = 0;
    ASSERT_EQ(vexa_drm()->get_magic(d->drm_fd, &magic), 0);
    // Comparing the whole list fixes the order as well: the bind comes first, one auth follows,
    // and nothing else is sent.
    EXPECT_EQ(compositor->requests(), (std::vector<std::string>{"bind 4", "auth " + std::to_string(magic)}));
    const std::string extensions = eglQueryString(display, EGL_EXTENSIONS);
    // Both strings are padded with spaces, so the names match as whole words even at the start or
    // end of the list.
    EXPECT_NE((" " + extensions + " ").find(std::string(" ") + kExtensions + " "), std::string::npos) << extensions;

    // Termination closes the device and leaves the application's
    // connection working.
    ASSERT_EQ(eglTerminate(display), EGL_TRUE);
    displays.clear();
    EXPECT_EQ(vexa_drm_standin_handle_count(), 0u);
    // A roundtrip needs a working socket and a compositor that answers, so it fails if termination
    // closed or broke the application's connection.
    EXPECT_GE(wl_display_roundtrip(native), 0);
    EXPECT_EQ(wl_display_get_error(native), 0);
    EXPECT_EQ(compositor->clients(), 1u);
}

TEST_F(WaylandTest, OnlyAVersion4GlobalNamingAnAuthenticatedDeviceInitialises)
{
    // The requests column shows how far set-up got: nothing for a missing global or another
    // version, a bind alone when no usable device was named, and bind with auth once a device was
    // opened.
    struct Case {
        const char *what;
        int32_t version; // 0: no global
        bool alloc_device;
        const char *device; // NULL: the stand-in's
        bool auth_accepted;
        bool initialised;
        std::vector<std::string> requests; // "auth" without its magic
        uint32_t clients;                  // after it: a protocol error ends the connection
    };
    // A failed set-up must leave the application's connection open, hence the 1 in the last
    // column. The refused magic is the exception, since the compositor answers it with a protocol
    // error and drops the client.
    const Case cases[] = {
        {"version 4 naming the device", 4, true, nullptr, true, true, {"bind 4", "auth"}, 1},
        {"version 3", 3, true, nullptr, true, false, {}, 1},
        {"version 5", 5, true, nullptr, true, false, {}, 1},
        {"no global", 0, true, nullptr, true, false, {}, 1},
        {"no alloc_device", 4, false, nullptr, true, false, {"bind 4"}, 1},
        {"a device the client cannot open", 4, true, "pci:0000:01:00.0", true, false, {"bind 4"}, 1},
        {"a refused magic", 4, true, nullptr, false, false, {"bind 4", "auth"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A compositor of its own for the global's version; the old one
        // goes with its client.
        for (wl_display *native : natives)
            wl_display_disconnect(native);
        // The list is walked again on the next pass, so a handle left in it would be disconnected
        // twice.
        natives.clear();
        wayland_script script = Script();
        script.sharing_version = c.version;
        script.alloc_device = c.alloc_device;
        script.auth_accepted = c.auth_accepted;
        if (c.device != nullptr)
            script.device = c.device;
        ASSERT_TRUE(Start(script));

        wl_display *native = Connect();
        ASSERT_NE(native, nullptr);
        EGLDisplay display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(native));
        ASSERT_NE(display, EGL_NO_DISPLAY);
        const EGLBoolean initialised = eglInitialize(display, nullptr, nullptr);
        EXPECT_EQ(initialised, c.initialised ? EGL_TRUE : EGL_FALSE);
        EXPECT_EQ(eglGetError(), c.initialised ? EGL_SUCCESS : EGL_NOT_INITIALIZED);
        std::vector<std::string> received = compositor->requests();
        // The magic belongs to the opened file and is not known to the table, so "auth 5" is cut
        // down to "auth" before the lists are compared.
        for (std::string &r : received)
            if (r.rfind("auth ", 0) == 0)
                r = "auth";
        EXPECT_EQ(received, c.requests);
        EXPECT_EQ(vexa_drm_standin_file_count(), c.initialised ? 1u : 0u) << "the device is closed";
        if (initialised == EGL_TRUE) {
            EXPECT_EQ(eglTerminate(display), EGL_TRUE);
            EXPECT_EQ(vexa_drm_standin_file_count(), 0u);
        }
        // The application's connection stays open, unless the compositor
        // ended it.
        EXPECT_TRUE(compositor->wait_clients(c.clients));
    }
}

// One display handle goes through two failed initialisations and then a good one, so a failure
// must also leave it fit to be initialised again.
TEST_F(WaylandTest, DefaultDisplayHasAConnectionOfItsOwn)
{
    ASSERT_TRUE(compositor->listen());
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    ASSERT_NE(display, EGL_NO_DISPLAY);
    struct Case {
        const char *what;
        vexa_drm_fault_point fault;
        bool faulted;
    };
    // The last row injects no fault; its fault point is used only for the reset after
    // eglInitialize.
    const Case cases[] = {
        {"drmOpen fails", VEXA_DRM_FAULT_OPEN_BUSID, true},
        {"drmGetMagic fails", VEXA_DRM_FAULT_GET_MAGIC, true},
        {"no fault", VEXA_DRM_FAULT_GET_MAGIC, false},
    };
    // Counted once the compositor is listening, so its socket is part of the baseline that each
    // pass has to return to.
    const uint32_t fds = gbm_test::OpenDescriptors();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previous pass's requests; otherwise front() would show an old bind.
        compositor->clear_requests();
        if (c.faulted)
            vexa_drm_standin_fault_set(c.fault, 0, EACCES, 0, 1);
        const EGLBoolean result = eglInitialize(display, nullptr, nullptr);
        // Reset whether or not the fault fired, so that one left armed cannot hit a later pass.
        vexa_drm_standin_fault_set(c.fault, 0, 0, 0, 0);
        EXPECT_EQ(result, c.faulted ? EGL_FALSE : EGL_TRUE);
        EXPECT_EQ(eglGetError(), c.faulted ? EGL_NOT_INITIALIZED : EGL_SUCCESS);
        ASSERT_FALSE(compositor->requests().empty());
        EXPECT_EQ(compositor->requests().front(), "bind 4") << "connected through WAYLAND_DISPLAY";
        if (c.faulted) {
            // Waited for before the descriptors are counted, because the compositor lives in this
            // process and its end of the connection counts too.
            EXPECT_TRUE(compositor->wait_clients(0)) << "the own connection is closed";
            EXPECT_EQ(vexa_drm_standin_handle_count(), 0u);
            EXPECT_EQ(gbm_test::OpenDescriptors(), fds) << "nothing of the set-up is left open";
            continue;
        }
        EXPECT_EQ(compositor->clients(), 1u);
        EXPECT_EQ(Handle(display)->own_connection, 1);
        EXPECT_EQ(eglTerminate(display), EGL_TRUE);
        EXPECT_TRUE(compositor->wait_clients(0)) << "disconnected at eglTerminate";
        EXPECT_EQ(gbm_test::OpenDescriptors(), fds);
    }
    // Without a compositor to reach there is no display to set up.
    setenv("WAYLAND_DISPLAY", "vexa-nonexistent-0", 1);
    // The same handle worked a moment ago, so the name is looked up at each eglInitialize and not
    // kept from an earlier one.
    EXPECT_EQ(eglInitialize(display, nullptr, nullptr), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
}

TEST_F(WaylandTest, TerminationAfterTheApplicationDisconnectedTouchesNoProxy)
{
    wl_display *native = nullptr;
    EGLDisplay display = Initialized(&native);
    ASSERT_NE(display, EGL_NO_DISPLAY);
#if defined(__SANITIZE_ADDRESS__)
    // Stranded by the application's disconnect: nothing can free it now.
    __lsan_ignore_object(Handle(display)->sharing);
#endif
    // Checked to be open now, so that the handle count of 0 at the end means termination closed
    // it.
    const int drm_fd = Handle(display)->drm_fd;
    ASSERT_GE(drm_fd, 0);
    // The connection counts as the application's while its socket is the
    // one set-up found.
    wayland_winsys_display copy = *Handle(display);
    EXPECT_TRUE(wayland_connection_live(&copy));
    // Stands for a descriptor number that was closed and reused: the number still matches, but the
    // inode is off by one.
    copy.display_ino++;
    EXPECT_FALSE(wayland_connection_live(&copy)) << "another file at the descriptor";
    // Copied afresh so that display_fd is the only field that differs. The edits stay in the copy,
    // since eglTerminate still needs the real record.
    copy = *Handle(display);
    copy.display_fd = -1;
    EXPECT_FALSE(wayland_connection_live(&copy)) << "a closed descriptor";
    wl_display_disconnect(native);
    Forget(native);
    EXPECT_TRUE(compositor->wait_clients(0));
    EXPECT_FALSE(wayland_connection_live(Handle(display)));
    // A freed display's proxies must not be destroyed: that would reach the
    // freed connection (the sanitizer builds report it).
    EXPECT_EQ(eglTerminate(display), EGL_TRUE);
    displays.clear();
    EXPECT_EQ(vexa_drm_standin_handle_count(), 0u) << "the device is closed all the same";
}

// The first half hands hand-made attribute lists to update_configs, which edits them in place. The
// second checks the result on the configurations of a real display.
TEST_F(WaylandTest, ConfigsOfAWindowFormatWithPbuffersGainWindows)
{
    struct Case {
        const char *what;
        int32_t alpha, red, green, blue; // -1: attribute absent
        int32_t surface_type;
        int32_t variant; // -1: attribute absent
        int32_t expected;
    };
    // The two bits are gained together, so each expected value is either the surface type
    // unchanged or the surface type with both added.
    const int32_t window = EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT;
    // A missing size counts as 0, which makes the row without alpha 0/8/8/8, a window format, and
    // the row without blue 0/5/6/0, which is none. Only bit 0 of the variant blocks windows: 2
    // passes and 1 does not. 8/5/6/5 fails because all four sizes must fit the same format.
    const Case cases[] = {
        {"8/8/8/8 with pbuffers", 8, 8, 8, 8, EGL_PBUFFER_BIT, 0, EGL_PBUFFER_BIT | window},
        {"0/5/6/5", 0, 5, 6, 5, EGL_PBUFFER_BIT, -1, EGL_PBUFFER_BIT | window},
        {"1/5/5/5", 1, 5, 5, 5, EGL_PBUFFER_BIT | EGL_PIXMAP_BIT, 0, EGL_PBUFFER_BIT | EGL_PIXMAP_BIT | window},
        {"4/4/4/4", 4, 4, 4, 4, EGL_PBUFFER_BIT, 0, EGL_PBUFFER_BIT | window},
        {"no alpha attribute: 0/8/8/8", -1, 8, 8, 8, EGL_PBUFFER_BIT, 0, EGL_PBUFFER_BIT | window},
        {"variant bit 1 only", 8, 8, 8, 8, EGL_PBUFFER_BIT, 2, EGL_PBUFFER_BIT | window},
        {"2/10/10/10", 2, 10, 10, 10, EGL_PBUFFER_BIT, 0, EGL_PBUFFER_BIT},
        {"8/8/8/8 without pbuffers", 8, 8, 8, 8, EGL_PIXMAP_BIT, 0, EGL_PIXMAP_BIT},
        {"variant bit 0", 8, 8, 8, 8, EGL_PBUFFER_BIT, 1, EGL_PBUFFER_BIT},
        {"alpha beyond the row", 8, 5, 6, 5, EGL_PBUFFER_BIT, 0, EGL_PBUFFER_BIT},
        {"no blue attribute: 0/5/6/0", 0, 5, 6, -1, EGL_PBUFFER_BIT, 0, EGL_PBUFFER_BIT},
    };
    std::vector<std::vector<int32_t>> lists;
    for (const Case &c : cases) {
        std::vector<int32_t> l;
        // A value of -1 leaves out the whole pair, while 0 is kept. The 0/5/6/5 row thus has five
        // pairs here, and 13 numbers once the visual id and the terminator are added.
        const int32_t pairs[][2] = {{EGL_ALPHA_SIZE, c.alpha},          {EGL_RED_SIZE, c.red},
                                    {EGL_GREEN_SIZE, c.green},          {EGL_BLUE_SIZE, c.blue},
                                    {EGL_SURFACE_TYPE, c.surface_type}, {EGLP_FORMAT_VARIANT, c.variant}};
        for (const auto &p : pairs)
            if (p[1] >= 0)
                l.insert(l.end(), {p[0], p[1]});
        l.insert(l.end(), {EGL_NATIVE_VISUAL_ID, 7, EGL_NONE});
        lists.push_back(l);
    }
    // The pointers are taken from the stored lists, since the local l is gone after each pass, and
    // the hook's edits must land where the loop below reads them.
    std::vector<int32_t *> pointers;
    for (auto &l : lists)
        pointers.push_back(l.data());
    Table()->update_configs(nullptr, pointers.data(), static_cast<uint32_t>(pointers.size()));
    for (size_t i = 0; i < lists.size(); i++) {
        const std::vector<int32_t> &l = lists[i];
        // Steps over name and value pairs. A list has odd length, so k + 1 < l.size() stops before
        // the lone EGL_NONE: with 13 numbers the last pair starts at 10.
        for (size_t k = 0; k + 1 < l.size(); k += 2) {
            if (l[k] == EGL_SURFACE_TYPE) {
                EXPECT_EQ(l[k + 1], cases[i].expected) << cases[i].what;
            }
            if (l[k] == EGL_NATIVE_VISUAL_ID) {
                EXPECT_EQ(l[k + 1], 7) << "nothing else is edited";
            }
        }
    }

    // On a display: every window config has the sizes of a window format.
    EGLDisplay display = Initialized();
    ASSERT_NE(display, EGL_NO_DISPLAY);
    EGLint count = 0;
    // Called with no array first to learn the count, then again to fill a vector of that size.
    ASSERT_EQ(eglGetConfigs(display, nullptr, 0, &count), EGL_TRUE);
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    ASSERT_EQ(eglGetConfigs(display, configs.data(), count, &count), EGL_TRUE);
    uint32_t windows = 0;
    for (EGLConfig config : configs) {
        EGLint type = 0, a = 0, r = 0, g = 0, b = 0;
        eglGetConfigAttrib(display, config, EGL_SURFACE_TYPE, &type);
        eglGetConfigAttrib(display, config, EGL_ALPHA_SIZE, &a);
        eglGetConfigAttrib(display, config, EGL_RED_SIZE, &r);
        eglGetConfigAttrib(display, config, EGL_GREEN_SIZE, &g);
        eglGetConfigAttrib(display, config, EGL_BLUE_SIZE, &b);
        if ((type & EGL_WINDOW_BIT) == 0)
            continue;
        windows++;
        EXPECT_NE(wayland_color_format_find(a, r, g, b), nullptr) << a << "/" << r << "/" << g << "/" << b;
    }
    // Without this, a display with no window configuration at all would pass the loop unchecked.
    EXPECT_GT(windows, 0u);
}

TEST_F(WaylandTest, BufferSharingRecordAndWire)
{
    const wl_interface &i = vexa_buffer_sharing_interface;
    EXPECT_STREQ(i.name, "vexa_buffer_sharing");
    EXPECT_EQ(i.version, 4);
    ASSERT_EQ(i.method_count, 2);
    EXPECT_STREQ(i.methods[0].name, "create_buffer");
    // One letter for each argument: a new object, two signed and four unsigned numbers, and a
    // descriptor. Only the new object has an interface, so of the eight type slots only the first
    // is set.
    EXPECT_STREQ(i.methods[0].signature, "niiuuuuh");
    EXPECT_EQ(i.methods[0].types[0], &wl_buffer_interface);
    for (int k = 1; k < 8; k++)
        EXPECT_EQ(i.methods[0].types[k], nullptr) << k;
    EXPECT_STREQ(i.methods[1].name, "auth");
    EXPECT_STREQ(i.methods[1].signature, "u");
    EXPECT_EQ(i.methods[1].types[0], nullptr);
    ASSERT_EQ(i.event_count, 1);
    EXPECT_STREQ(i.events[0].name, "alloc_device");
    EXPECT_STREQ(i.events[0].signature, "s");
    EXPECT_EQ(i.events[0].types[0], nullptr);

    // The halves of a modifier and the descriptor as the compositor gets
    // them.
    wl_display *native = nullptr;
    EGLDisplay display = Initialized(&native);
    ASSERT_NE(display, EGL_NO_DISPLAY);
    // An empty memory file is enough, as only the identity of the file behind the descriptor is
    // compared.
    const int dmabuf = memfd_create("wayland-test-dmabuf", MFD_CLOEXEC);
    ASSERT_GE(dmabuf, 0);
    // The 1 and the 5 are the modifier's high and low halves: 1 * 4294967296 + 5 = 4294967301, the
    // value expected below. Swapped halves would give another number.
    wl_buffer *buffer =
        vexa_buffer_sharing_create_buffer(Handle(display)->sharing, 16, 8, 64, gbmp_fourcc("AB24"), 1, 5, dmabuf);
    ASSERT_NE(buffer, nullptr);
    // The request is only buffered until now; after the roundtrip the compositor has handled it
    // and its record can be read.
    ASSERT_GE(wl_display_roundtrip(native), 0);
    std::vector<vexa_test::wayland_buffer_record> got = compositor->buffers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].modifier, 4294967301ull);
    EXPECT_EQ(got[0].width, 16);
    EXPECT_EQ(got[0].height, 8);
    EXPECT_EQ(got[0].stride, 64u);
    EXPECT_EQ(got[0].format, gbmp_fourcc("AB24"));
    // A descriptor sent over a socket arrives under a new number, so the files are compared and
    // not the numbers. The test's own copy must stay open until then.
    EXPECT_TRUE(gbm_test::SameFile(got[0].fd, dmabuf)) << "the compositor's copy reaches the same memory";
    close(dmabuf);
    wl_buffer_destroy(buffer);
    ASSERT_GE(wl_display_roundtrip(native), 0);
    EXPECT_EQ(compositor->requests().back(), "buffer.destroy 1");
    EXPECT_TRUE(compositor->buffers()[0].destroyed);
}
