/*
 * Runs the instrumentation module through real context creation and release, with a test tool
 * connected to its local socket as the reader. The fixture replaces the kernel's timeline stream
 * with a hook whose result each test chooses, which covers a working stream, a missing one and a
 * busy one. Most tests follow one path: set the roles, create a context, wait for the endpoint's
 * announcement, connect, and check packets or messages. Contexts share one instrumentation, so the
 * tests also watch when it starts, what keeps it alive and what ends it. Settings and the hook are
 * process-wide and have to be cleared between tests.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/src/vexa_base.h"
#include "cinstr/src/vexa_cinstr_internal.h"
#include "device/vexa_buildinfo.h"
#include "device/vexa_cctx.h"
#include "tests/cinstr/vexa_cinstr_test_env.h"
#include "tests/cinstr/vexa_cinstr_test_tool.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

using cinstr_test::Announcement;
using cinstr_test::get_le;
using cinstr_test::Message;
using cinstr_test::Packet;
using cinstr_test::set_setting;
using cinstr_test::Tool;

// This process's threads that belong to the instrumentation, by thread id
// (the kernel keeps 15 characters of a name). A thread that has just been
// joined can linger here for a moment, so tests compare before and after.
std::map<std::string, std::string> instrumentation_thread_ids()
{
    std::map<std::string, std::string> out;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return out;
    while (dirent *e = readdir(dir)) {
        // Skips "." and "..", as the other entries are thread ids.
        if (e->d_name[0] == '.')
            continue;
        std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
        // A thread can end between the directory read and this open, so a failure just skips it.
        FILE *f = fopen(path.c_str(), "r");
        if (f == nullptr)
            continue;
        char name[32] = {};
        if (fgets(name, sizeof name, f) != nullptr) {
            std::string n(name);
            if (!n.empty() && n.back() == '\n')
                n.pop_back();
            if (n.rfind("vexa-cinstr", 0) == 0)
                out[e->d_name] = n;
        }
        fclose(f);
    }
    closedir(dir);
    return out;
}

std::vector<std::string> instrumentation_threads()
{
    std::vector<std::string> out;
    for (const auto &t : instrumentation_thread_ids())
        out.push_back(t.second);
    return out;
}

// Compares prefixes, because the kernel may have cut the end of a longer thread name.
bool has_thread(const std::vector<std::string> &threads, const char *prefix)
{
    for (const std::string &t : threads) {
        if (t.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// The kernel's timeline stream as the tests hand it out.
struct KernelStream {
    // Any value but 0 is returned by the fake acquisition as its error, and no descriptor is
    // handed out.
    int status = 0;
    int pipe_fds[2] = {-1, -1};
    int acquisitions = 0;
    // Starts at a value no test expects, so a later 0 proves that the hook was called and passed
    // 0.
    uint32_t flags = 99;
};
// The hook is a plain function without a user pointer, so it reaches the running test's stream
// through this global.
KernelStream *g_kernel;

// Stands in for the kernel's acquisition call. The attempt is counted before the status is looked
// at, so refused attempts count too. On success the pipe's read end passes to the caller, which
// closes it from then on.
uint32_t fake_tlstream_acquire(cctx_device_context *, int32_t *out_fd, uint32_t flags)
{
    g_kernel->acquisitions++;
    g_kernel->flags = flags;
    if (g_kernel->status != 0)
        return static_cast<uint32_t>(g_kernel->status);
    *out_fd = g_kernel->pipe_fds[0];
    return 0;
}

// Clears the timeline settings before and after each test and keeps the hook installed in between,
// so that a context created by the test gets the fake stream.
class CinstrModuleTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        cinstr_test::clear_timeline_settings();
        g_kernel = &kernel_;
        cinstrp_kernel_tlstream_hook_set(fake_tlstream_acquire);
    }
    void TearDown() override
    {
        // The hook goes first, so the fake can no longer be called once the global is null.
        cinstrp_kernel_tlstream_hook_set(nullptr);
        g_kernel = nullptr;
        // The read end belongs to the instrumentation once handed out.
        if (kernel_.pipe_fds[1] >= 0)
            close(kernel_.pipe_fds[1]);
        // Closing a read end that was handed out would close it twice, and by then its number
        // might belong to another descriptor.
        if (kernel_.pipe_fds[0] >= 0 && !kernel_handed_out())
            close(kernel_.pipe_fds[0]);
        cinstr_test::clear_timeline_settings();
        KgateTest::TearDown();
    }
    bool kernel_handed_out() const { return kernel_.status == 0 && kernel_.acquisitions > 0; }

    void make_kernel_pipe() { ASSERT_EQ(pipe2(kernel_.pipe_fds, O_CLOEXEC), 0); }

    static cctx_device_context *create() { return cctx_device_context_create(CCTX_API_OPENCL); }

    // Connects a tool and reads the stream header and descriptor packets.
    void connect_tool(Tool &tool, Packet *hello)
    {
        // The stream header, with word 0, has to be the first packet on a new connection and the
        // descriptor packet the second. Timeline messages come after both.
        ASSERT_TRUE(tool.connect_endpoint());
        ASSERT_TRUE(tool.read_packet(hello));
        EXPECT_EQ(hello->word, 0u);
        Packet descriptor;
        ASSERT_TRUE(tool.read_packet(&descriptor));
        EXPECT_EQ(descriptor.word, 0x04000000u);
    }

    KernelStream kernel_;
};

TEST_F(CinstrModuleTest, WithoutRolesNothingStartsAndWritersDoNothing)
{
    // Unset, empty, and names that switch nothing on. "CL" is there because "cl" does enable the
    // timeline, so matching depends on letter case.
    const char *lists[] = {nullptr, "", "gles,vulkan,CL"};
    for (const char *roles : lists) {
        SCOPED_TRACE(roles != nullptr ? roles : "(unset)");
        set_setting("VEXA_TIMELINE_ROLES", roles);
        // Thread ids are compared with this snapshot instead of expecting none, since a joined
        // thread from the round before may still be listed.
        std::map<std::string, std::string> before = instrumentation_thread_ids();
        cctx_device_context *ctx = create();
        ASSERT_NE(ctx, nullptr);
        // The module counts as initialised even though there is no instrumentation behind it.
        EXPECT_EQ(cinstrp_state(ctx)->initialised, 1u);
        EXPECT_EQ(cinstrp_state(ctx)->instrumentation, nullptr);
        EXPECT_EQ(cinstr_tl_flags_get(), 0u);
        for (const auto &t : instrumentation_thread_ids())
            EXPECT_EQ(before.count(t.first), 1u) << "new instrumentation thread " << t.second;
        EXPECT_EQ(kernel_.acquisitions, 0);
        Tool tool;
        EXPECT_FALSE(tool.connect_endpoint()) << "no endpoint without roles";
        // Writers stay callable without an instrumentation and report status 3.
        EXPECT_EQ(cinstr_tl_new_ctx(ctx), 3u);
        cctx_release(ctx);
    }
}

// Timeline messages from as many packets as it takes to collect `n`.
// The first n messages that are not the command runtime's announcements of
// its own objects, which every context makes: its worker threads (ids 5 to
// 7) and queues (8, 10 and 25) other than `queue`.
bool read_messages(Tool &tool, size_t n, std::vector<Message> *out, const void *queue = nullptr)
{
    // Thread messages are dropped whatever they name, and queue messages unless their first
    // argument is the wanted queue. With the default null queue, no message about a real queue
    // gets through.
    auto runtime_own = [queue](const Message &m) {
        bool about_queue = m.id == 8 || m.id == 10 || m.id == 25;
        return (m.id >= 5 && m.id <= 7) || (about_queue && m.args[0] != reinterpret_cast<uintptr_t>(queue));
    };
    std::vector<Message> all;
    // Gives up after 64 packets, so a stream that lacks the messages fails the test.
    for (int i = 0; i < 64 && out->size() < n; i++) {
        Packet p;
        all.clear();
        if (!tool.read_until(0x04010000u, &p) || !cinstr_test::decode_messages(p.payload, &all))
            return false;
        for (const Message &m : all) {
            if (!runtime_own(m))
                out->push_back(m);
        }
    }
    // Packets are taken whole, so the last one can carry the count past n. That also returns
    // false: callers ask for exactly the messages they expect.
    return out->size() == n;
}

TEST_F(CinstrModuleTest, ContextsShareOneInstrumentationUntilTheLastGoes)
{
    set_setting("VEXA_TIMELINE_ROLES", "gles,cl");
    // A short period for the flush timer, which has to bring the messages out because the test
    // does not flush.
    set_setting("VEXA_TIMELINE_AUTOFLUSH_TIME", "1");
    kernel_.status = 3; // a kernel without a timeline stream
    Announcement announcement;
    cctx_device_context *first = create();
    ASSERT_NE(first, nullptr);
    // Status 3 is tolerated: the instrumentation starts without the kernel's part.
    ASSERT_NE(cinstrp_state(first)->instrumentation, nullptr);
    EXPECT_EQ(cinstr_tl_flags_get(), 8u);
    EXPECT_EQ(kernel_.flags, 0u);
    ASSERT_TRUE(announcement.wait());

    Tool tool;
    Packet hello;
    connect_tool(tool, &hello);
    EXPECT_EQ(hello.payload.size(), 230u);

    cctx_device_context *second = create();
    ASSERT_NE(second, nullptr);
    // The second context gets the same object, and the count of 1 below shows that the kernel was
    // not asked again.
    EXPECT_EQ(cinstrp_state(second)->instrumentation, cinstrp_state(first)->instrumentation);
    EXPECT_EQ(kernel_.acquisitions, 1);
    // Releasing the first context must not stop the timeline, as the second still uses it.
    cctx_release(first);
    // Nothing flushes but the timer.
    ASSERT_EQ(cinstr_tl_new_queue(second), 0u);
    std::vector<Message> msgs;
    ASSERT_TRUE(read_messages(tool, 4, &msgs, second));
    // NEW_CTX, ATTRIB_CTX_CTX_NR of the second context; DEL_CTX of the first; NEW_QUEUE.
    EXPECT_EQ(msgs[0].id, 0u);
    EXPECT_EQ(msgs[0].args[0], reinterpret_cast<uintptr_t>(second));
    EXPECT_EQ(msgs[1].id, 3u);
    EXPECT_EQ(msgs[2].id, 24u);
    EXPECT_EQ(msgs[2].args[0], reinterpret_cast<uintptr_t>(first));
    EXPECT_EQ(msgs[3].id, 8u);
    // Both services have run by now, under their own names.
    std::vector<std::string> threads = instrumentation_threads();
    EXPECT_TRUE(has_thread(threads, "vexa-cinstr-qma"));
    EXPECT_TRUE(has_thread(threads, "vexa-cinstr-tim"));
    EXPECT_FALSE(has_thread(threads, "vexa-cinstr-bsr")) << "no kernel stream, no reader";

    // The last release takes everything down: the tool sees its connection close, the flags go
    // back to 0, and no endpoint is left to connect to.
    cctx_release(second);
    EXPECT_TRUE(tool.wait_closed());
    EXPECT_EQ(cinstr_tl_flags_get(), 0u);
    EXPECT_EQ(cinstrp_instrumentation_peek(), nullptr);
    Tool late;
    EXPECT_FALSE(late.connect_endpoint());
}

TEST_F(CinstrModuleTest, StreamHeaderPacketLayout)
{
    set_setting("VEXA_TIMELINE_ROLES", "cl");
    kernel_.status = 3;
    Announcement announcement;
    cctx_device_context *ctx = create();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(announcement.wait());
    Tool tool;
    ASSERT_TRUE(tool.connect_endpoint());
    // Read as raw bytes, so the positions below count from the packet's start. The payload begins
    // at 8, after the word and the length.
    uint8_t h[CINSTR_HELLO_PACKET_SIZE];
    ASSERT_TRUE(tool.read_exact(h, sizeof h));
    EXPECT_EQ(get_le<uint32_t>(h + 0), 0u);
    EXPECT_EQ(get_le<uint32_t>(h + 4), 230u);
    EXPECT_EQ(memcmp(h + 8, "axev", 4), 0) << "\"vexa\" with its first letter most significant";
    EXPECT_EQ(get_le<uint32_t>(h + 12), 0x00FFFFFFu);
    EXPECT_EQ(get_le<uint32_t>(h + 16), static_cast<uint32_t>(getpid()));
    // Offsets count from the payload, so add 8 to find a field in h: 44 is the version text at 52,
    // 98 the text at 106, and 226 the last word at 234. That word ends at 238, which is 8 + 230.
    const uint32_t offsets[7] = {44, 98, 118, 158, 162, 222, 226};
    for (uint32_t i = 0; i < 7; i++)
        EXPECT_EQ(get_le<uint32_t>(h + 20 + 4 * i), offsets[i]) << i;
    EXPECT_EQ(get_le<uint32_t>(h + 48), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h + 52)), buildinfo_get_version_string());
    // The rest of the version field must be zero up to the next field at 106, so no stray memory
    // reaches the tool.
    for (uint32_t i = 52 + strlen(buildinfo_get_version_string()); i < 106; i++)
        ASSERT_EQ(h[i], 0) << i;
    EXPECT_STREQ(reinterpret_cast<const char *>(h + 106), "0x9093 R1P0-0");
    char kernel[64] = {};
    // The field runs from 126 to 166, so 40 bytes are offered for the kernel's version text.
    uint32_t length = 40;
    ASSERT_EQ(base_version_string_get(ctx, kernel, &length), 0u);
    EXPECT_EQ(memcmp(h + 126, kernel, length), 0);
    EXPECT_EQ(get_le<uint32_t>(h + 166), 0x01401000u);
    EXPECT_STREQ(reinterpret_cast<const char *>(h + 170), "test_cinstr");
    EXPECT_EQ(get_le<uint32_t>(h + 230), 0x00400000u);
    EXPECT_EQ(get_le<uint32_t>(h + 234), 0x00400000u);
    cctx_release(ctx);
}

TEST_F(CinstrModuleTest, KernelTimelineReachesTheToolOnePacketPerRead)
{
    set_setting("VEXA_TIMELINE_ROLES", "cl");
    // The pipe must exist before the context, because creation is when the read end is handed out.
    make_kernel_pipe();
    Announcement announcement;
    cctx_device_context *ctx = create();
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(cinstrp_state(ctx)->instrumentation, nullptr);
    ASSERT_TRUE(announcement.wait());
    Tool tool;
    Packet hello;
    connect_tool(tool, &hello);
    // Bytes read while no tool was connected are dropped; from now on every
    // read is one packet, passed on as the kernel wrote it.
    const uint32_t kernel_packet[4] = {0x0C100000u, 8, 0x11111111u, 0x22222222u};
    // Without this wait the write could come before the manager counts the tool as connected, and
    // the bytes would be dropped. The limit is 20 seconds in nanoseconds.
    ASSERT_TRUE(cinstr_qmanager_wait_connected(cinstrp_state(ctx)->instrumentation->qmanager, 20000000000ull));
    // Sixteen bytes in one write are far below the size up to which a pipe write is atomic, so a
    // read can find them whole.
    ASSERT_EQ(write(kernel_.pipe_fds[1], kernel_packet, sizeof kernel_packet),
              static_cast<ssize_t>(sizeof kernel_packet));
    Packet p;
    ASSERT_TRUE(tool.read_until(0x0C100000u, &p));
    ASSERT_EQ(p.payload.size(), 8u);
    EXPECT_EQ(get_le<uint32_t>(p.payload.data() + 4), 0x22222222u);
    EXPECT_TRUE(has_thread(instrumentation_threads(), "vexa-cinstr-bsr"));
    cctx_release(ctx);
    EXPECT_TRUE(tool.wait_closed());
}

TEST_F(CinstrModuleTest, ABusyKernelStreamFailsTheInstrumentationButNotTheContext)
{
    set_setting("VEXA_TIMELINE_ROLES", "cl");
    // Unlike status 3, this one means the stream exists but someone else holds it, and the
    // instrumentation gives up.
    kernel_.status = 64;
    testing::internal::CaptureStderr();
    cctx_device_context *ctx = create();
    // Flushed before the capture ends, so buffered text is part of what is compared.
    fflush(stderr);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("The kernel timeline stream descriptor is busy (attached to different application).\n"),
              std::string::npos)
        << printed;
    // The context itself is created and usable, and its writers return 3 as they do without roles.
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(cinstrp_state(ctx)->initialised, 1u);
    EXPECT_EQ(cinstrp_state(ctx)->instrumentation, nullptr);
    EXPECT_EQ(cinstrp_instrumentation_peek(), nullptr);
    EXPECT_EQ(cinstr_tl_new_ctx(ctx), 3u);
    Tool tool;
    EXPECT_FALSE(tool.connect_endpoint());
    // The next context tries again.
    kernel_.status = 3;
    testing::internal::CaptureStderr();
    cctx_device_context *next = create();
    fflush(stderr);
    printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Failed to acquire kernel timeline stream descriptor (3).\n"
                           "Check if kernel has timeline stream enabled in its configuration.\n"),
              std::string::npos)
        << printed;
    ASSERT_NE(next, nullptr);
    EXPECT_NE(cinstrp_state(next)->instrumentation, nullptr);
    // One attempt per context: the failed one left nothing for the second to share.
    EXPECT_EQ(kernel_.acquisitions, 2);
    cctx_release(next);
    cctx_release(ctx);
    EXPECT_EQ(cinstr_tl_flags_get(), 0u);
}

TEST_F(CinstrModuleTest, LosslessCreationWaitsForTheToolAndLosesNothing)
{
    set_setting("VEXA_TIMELINE_ROLES", "cl");
    set_setting("VEXA_TIMELINE_UDS_LOSSLESS_MODE", "1");
    kernel_.status = 3;
    Announcement announcement;
    std::atomic<cctx_device_context *> created{nullptr};
    // In lossless mode creation blocks until a tool connects, so it needs its own thread. On the
    // test's thread the connection below would never be made.
    std::thread creator([&] { created = create(); });
    ASSERT_TRUE(announcement.wait());
    // The endpoint is announced while creation is still waiting, which is what lets a tool find
    // it.
    EXPECT_EQ(created.load(), nullptr) << "creation went on without a tool";
    Tool tool;
    Packet hello;
    ASSERT_TRUE(tool.connect_endpoint());
    // Connecting releases the waiting creation, so the join can finish and the pointer is set when
    // it is read.
    creator.join();
    cctx_device_context *ctx = created.load();
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(cinstrp_state(ctx)->instrumentation, nullptr);
    ASSERT_TRUE(tool.read_packet(&hello));
    EXPECT_EQ(hello.word, 0u);
    cctx_release(ctx);
    // The context's whole life is on the timeline.
    std::vector<Message> msgs;
    // Creation, its attribute message and deletion. The context was released before this read, so
    // the deletion was delivered ahead of the close.
    ASSERT_TRUE(read_messages(tool, 3, &msgs));
    EXPECT_EQ(msgs[0].id, 0u);
    EXPECT_EQ(msgs[1].id, 3u);
    EXPECT_EQ(msgs[2].id, 24u);
    for (const Message &m : msgs)
        EXPECT_EQ(m.args[0], reinterpret_cast<uintptr_t>(ctx));
    EXPECT_TRUE(tool.wait_closed());
}

TEST_F(CinstrModuleTest, TheKernelStreamIsHeldByOneInstrumentationAndGivenBack)
{
    cinstrp_kernel_tlstream_hook_set(nullptr); // the kernel connection's own command
    set_setting("VEXA_TIMELINE_ROLES", "cl");
    // The second round shows that the first gave the stream back. If it were still held, the
    // acquisition would be refused and there would be no instrumentation.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        cctx_device_context *ctx = create();
        ASSERT_NE(ctx, nullptr);
        ASSERT_NE(cinstrp_state(ctx)->instrumentation, nullptr);
        EXPECT_GE(cinstrp_state(ctx)->instrumentation->kernel_fd, 0);
        EXPECT_NE(cinstrp_state(ctx)->instrumentation->kernel_reader, nullptr);
        // While it is held, the device refuses it to anyone else.
        int32_t other = -1;
        // A direct second request returns 64, the same status the fake uses for a busy stream.
        EXPECT_EQ(cinstrp_kernel_tlstream_acquire(ctx, &other, 0), 64u);
        // Released with the last context, so the next round gets it again.
        cctx_release(ctx);
    }
}

TEST_F(CinstrModuleTest, AFailedCreationLeavesOtherContextsTheirSettings)
{
    set_setting("VEXA_TIMELINE_ROLES", "cl");
    kernel_.status = 3;
    cctx_device_context *ctx = create();
    ASSERT_NE(ctx, nullptr);
    // No device: BASE fails, and the hook's terminator runs for a context
    // whose CINSTR entry never came up.
    kgate_device_remove(0);
    EXPECT_EQ(create(), nullptr);
    // Cleaning up after the failed creation must not count as a release of the shared
    // instrumentation. The surviving context keeps its flags and its object.
    EXPECT_EQ(cinstr_tl_flags_get(), 8u);
    EXPECT_NE(cinstrp_instrumentation_peek(), nullptr);
    // The device is put back before the first context is released, so that release runs with a
    // device present.
    add_device(0);
    cctx_release(ctx);
    EXPECT_EQ(cinstr_tl_flags_get(), 0u);
    EXPECT_EQ(cinstrp_instrumentation_peek(), nullptr);
}

} // namespace

namespace {

// A tool that connects and then stops reading: the producers fill the
// socket and every packet buffer, and the context is still destroyed, the
// connection given up once a packet could not leave in time.
TEST_F(CinstrModuleTest, AToolThatStopsReadingDoesNotHoldTeardown)
{
    set_setting("VEXA_TIMELINE_ROLES", "cl");
    kernel_.status = 3;
    Announcement announcement;
    cctx_device_context *ctx = create();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(announcement.wait());
    Tool tool;
    Packet hello;
    connect_tool(tool, &hello);

    std::atomic<bool> done{false};
    // Writing and releasing happen on one thread, so a block in either place shows up as done
    // staying false.
    std::thread producer([&] {
        // Far more than the socket and all packet buffers hold.
        for (int i = 0; i < 200000; i++)
            (void)cinstr_tl_new_queue(ctx);
        cctx_release(ctx);
        done = true;
    });
    // Only a guard against a hang: a broken driver never gets here.
    for (int i = 0; i < 600 && !done; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) {
        ADD_FAILURE() << "teardown is held by the stalled tool";
        // A stuck thread cannot be joined, and leaving the test with it unjoined would end the
        // process anyway, so the process stops here with the reason already recorded.
        std::abort();
    }
    producer.join();
    EXPECT_EQ(cinstrp_instrumentation_peek(), nullptr);
    EXPECT_TRUE(tool.wait_closed()) << "the driver gave the connection up";
}

} // namespace
