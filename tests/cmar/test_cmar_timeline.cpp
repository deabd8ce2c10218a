#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cinstr/src/vexa_cinstr_internal.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"
#include "tests/cinstr/vexa_cinstr_test_env.h"
#include "tests/cinstr/vexa_cinstr_test_tool.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

using cinstr_test::Message;
using cinstr_test::Packet;
using cinstr_test::set_setting;
using cinstr_test::Tool;

constexpr uint32_t kMessageWord = 0x04010000u;

// The kernel has no timeline stream: only the driver's own messages flow.
uint32_t no_kernel_stream(cctx_device_context *, int32_t *, uint32_t)
{
    return 3;
}

uint64_t addr(const void *p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

class CmarTimelineTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        cinstr_test::clear_timeline_settings();
        cinstrp_kernel_tlstream_hook_set(no_kernel_stream);
    }
    void TearDown() override
    {
        cinstrp_kernel_tlstream_hook_set(nullptr);
        cinstr_test::clear_timeline_settings();
        KgateTest::TearDown();
    }

    // A context whose whole life reaches `tool`: lossless mode holds the
    // creation until the tool is connected.
    cctx_device_context *create_with_tool(Tool &tool)
    {
        set_setting("VEXA_TIMELINE_ROLES", "cl");
        set_setting("VEXA_TIMELINE_UDS_LOSSLESS_MODE", "1");
        cinstr_test::Announcement announcement;
        EXPECT_TRUE(announcement.ok());
        std::atomic<cctx_device_context *> created{nullptr};
        std::thread creator([&] { created = cctx_device_context_create(CCTX_API_OPENCL); });
        // The endpoint is open once the driver has announced itself.
        bool connected = announcement.wait() && tool.connect_endpoint();
        EXPECT_TRUE(connected);
        creator.join();
        return created.load();
    }

    // Every timeline message until the driver closes the connection.
    static std::vector<Message> read_to_end(Tool &tool)
    {
        std::vector<Message> out;
        Packet p;
        while (tool.read_packet(&p)) {
            if (p.word == kMessageWord) {
                EXPECT_TRUE(cinstr_test::decode_messages(p.payload, &out));
            }
        }
        return out;
    }
};

// Position of the first message `id` whose first argument is `object` (and
// second `second` when given), from `from` on; -1 when there is none.
long find(const std::vector<Message> &msgs, uint32_t id, uint64_t object, long from = 0,
          const uint64_t *second = nullptr)
{
    for (size_t i = static_cast<size_t>(from); i < msgs.size(); i++) {
        const Message &m = msgs[i];
        if (m.id == id && !m.args.empty() && m.args[0] == object &&
            (second == nullptr || (m.args.size() > 1 && m.args[1] == *second)))
            return static_cast<long>(i);
    }
    return -1;
}

// Two dependent commands through the GL executor: every object of the
// runtime is announced where it is made, used and let go, in that order,
// by the thread that does it.
TEST_F(CmarTimelineTest, TwoDependentGlCommandsAreAnnouncedInOrder)
{
    Tool tool;
    cctx_device_context *ctx = create_with_tool(tool);
    ASSERT_NE(ctx, nullptr);
    cmar_context *cm = cmarp_get(ctx);
    cmar_executor *gl = cctx_get_gl_executor(ctx);
    uint32_t app_tid = static_cast<uint32_t>(syscall(SYS_gettid));
    uint32_t worker_count = cm->workers->count;

    cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
    ASSERT_NE(q, nullptr);
    cmar_event *ea = nullptr;
    cmar_event *eb = nullptr;
    ASSERT_EQ(cmar_enqueue_work_with_wait_list(q, gl, 0, nullptr, nullptr, &ea, CMAR_DEP_TYPE_DATA), 0u);
    cmar_command *a = ea->command;
    ASSERT_EQ(cmar_enqueue_work_with_wait_list(q, gl, 1, &ea, nullptr, &eb, CMAR_DEP_TYPE_DATA), 0u);
    cmar_command *b = eb->command;
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    EXPECT_EQ(cmar_event_wait(eb), 0);
    EXPECT_EQ(cmar_event_wait(ea), 0);
    cmar_event_release(ea);
    cmar_event_release(eb);
    cmar_queue_release(q);
    cctx_release(ctx);
    std::vector<Message> msgs = read_to_end(tool);

    // Workers: new LPU, its link to the context, its thread number.
    long at = 0;
    uint32_t seen_workers = 0;
    for (size_t i = 0; i < msgs.size(); i++) {
        if (msgs[i].id != 5)
            continue;
        uint64_t lpu = msgs[i].args[0];
        uint64_t c = addr(ctx);
        ASSERT_LT(i + 2, msgs.size());
        EXPECT_EQ(msgs[i + 1].id, 7u);
        EXPECT_EQ(msgs[i + 1].args, (std::vector<uint64_t>{lpu, c}));
        EXPECT_EQ(msgs[i + 2].id, 6u);
        EXPECT_EQ(msgs[i + 2].args, (std::vector<uint64_t>{lpu, seen_workers + 3}));
        seen_workers++;
        at = static_cast<long>(i + 2);
    }
    EXPECT_EQ(seen_workers, worker_count);

    // The queue, then each command with its event and its place in the queue.
    long queue_new = find(msgs, 8, addr(q), at);
    ASSERT_GE(queue_new, 0);
    uint64_t c = addr(ctx);
    EXPECT_EQ(find(msgs, 10, addr(q), queue_new, &c), queue_new + 1);
    long a_new = find(msgs, 11, addr(a), queue_new);
    long ea_new = find(msgs, 15, addr(ea), a_new);
    long a_queued = find(msgs, 13, addr(a), ea_new);
    long b_new = find(msgs, 11, addr(b), a_queued);
    ASSERT_GE(a_new, 0);
    ASSERT_GE(ea_new, 0);
    ASSERT_GE(a_queued, 0);
    ASSERT_GE(b_new, 0);
    EXPECT_EQ(find(msgs, 17, addr(ea), ea_new, &c), ea_new + 1);
    uint64_t qa = addr(q);
    EXPECT_EQ(find(msgs, 13, addr(a), ea_new, &qa), a_queued);
    uint64_t eva = addr(ea);
    EXPECT_EQ(find(msgs, 16, addr(a), a_queued, &eva), a_queued + 1);

    // B's dependencies on A's event: the listed one, then the queue's order.
    uint64_t cb = addr(b);
    long dep_listed = find(msgs, 18, addr(ea), b_new, &cb);
    ASSERT_GE(dep_listed, 0);
    EXPECT_EQ(msgs[dep_listed].args[2], 0u);
    long eb_new = find(msgs, 15, addr(eb), dep_listed);
    ASSERT_GE(eb_new, 0);
    long dep_implicit = find(msgs, 18, addr(ea), eb_new, &cb);
    ASSERT_GE(dep_implicit, 0);
    EXPECT_EQ(msgs[dep_implicit].args[2], 1u);
    long b_queued = find(msgs, 13, addr(b), dep_implicit, &qa);
    ASSERT_GE(b_queued, 0);
    for (long i : {queue_new, a_new, ea_new, a_queued, b_new, dep_listed, eb_new, dep_implicit, b_queued})
        EXPECT_EQ(msgs[i].tid, app_tid) << "message " << msgs[i].id << " at " << i;

    // Atoms on the backend thread: A's before B's, each with the job it
    // carries, then the commands finish in the same order.
    std::vector<long> atoms;
    for (size_t i = static_cast<size_t>(b_queued); i < msgs.size(); i++) {
        if (msgs[i].id == 20)
            atoms.push_back(static_cast<long>(i));
    }
    ASSERT_EQ(atoms.size(), 2u);
    std::vector<uint64_t> works = {addr(&a->inline_record), addr(&b->inline_record)};
    for (size_t k = 0; k < 2; k++) {
        const Message &atom = msgs[atoms[k]];
        ASSERT_EQ(atom.args.size(), 4u);
        EXPECT_EQ(atom.args[0], addr(&cm->atoms.sequence[atom.args[1]]));
        EXPECT_GE(atom.args[1], 1u);
        EXPECT_LE(atom.args[1], 255u);
        EXPECT_EQ(atom.args[2], 1u) << "a GPU atom";
        EXPECT_NE(atom.tid, app_tid);
        EXPECT_EQ(msgs[atoms[k] + 1].id, 22u);
        EXPECT_EQ(msgs[atoms[k] + 1].args, (std::vector<uint64_t>{atom.args[0], c}));
        EXPECT_EQ(msgs[atoms[k] + 2].id, 21u);
        EXPECT_EQ(msgs[atoms[k] + 2].args, (std::vector<uint64_t>{works[k], atom.args[0]}));
    }
    EXPECT_EQ(msgs[atoms[1]].tid, msgs[atoms[0]].tid);
    long a_let_go = find(msgs, 32, works[0], atoms[1]);
    ASSERT_GE(a_let_go, 0);
    EXPECT_EQ(msgs[a_let_go].args[1], addr(a));
    long a_del = find(msgs, 26, addr(a), a_let_go);
    long b_let_go = find(msgs, 32, works[1], a_del);
    long b_del = find(msgs, 26, addr(b), b_let_go);
    ASSERT_GE(a_del, 0);
    ASSERT_GE(b_let_go, 0);
    ASSERT_GE(b_del, 0);

    // Let go of last: the events and the queue, each once.
    EXPECT_GE(find(msgs, 27, addr(ea), a_del), 0);
    EXPECT_GE(find(msgs, 27, addr(eb), b_del), 0);
    long queue_del = find(msgs, 25, addr(q), b_del);
    ASSERT_GE(queue_del, 0);
    EXPECT_EQ(find(msgs, 25, addr(q), queue_del + 1), -1);
    EXPECT_EQ(find(msgs, 26, addr(a), a_del + 1), -1) << "a command is deleted once";
    EXPECT_EQ(find(msgs, 24, c, queue_del), static_cast<long>(msgs.size()) - 1);
}

// Commands that only order others carry their type; a command given up
// before its commit is deleted as well, and neither has work to let go of.
TEST_F(CmarTimelineTest, OrderingCommandsAreTypedAndACancelledCommandIsDeleted)
{
    Tool tool;
    cctx_device_context *ctx = create_with_tool(tool);
    ASSERT_NE(ctx, nullptr);
    cmar_command *cancelled = cmarp_command_create(ctx, CMAR_COMMAND_WORK);
    ASSERT_NE(cancelled, nullptr);
    cmarp_command_cancel(cancelled);
    cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
    ASSERT_NE(q, nullptr);
    cmar_event *user = cmar_user_event_create(ctx);
    ASSERT_NE(user, nullptr);
    cmar_event *marker = nullptr;
    cmar_event *barrier = nullptr;
    cmar_event *listed = nullptr;
    ASSERT_EQ(cmar_enqueue_marker(q, 0, nullptr, nullptr, &marker), 0u);
    ASSERT_EQ(cmar_enqueue_barrier(q, 0, nullptr, nullptr, &barrier), 0u);
    ASSERT_EQ(cmar_enqueue_barrier(q, 1, &user, nullptr, &listed), 0u);
    std::vector<uint64_t> commands = {addr(marker->command), addr(barrier->command), addr(listed->command)};
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    ASSERT_EQ(cmar_user_event_set_status(user, 0), 0u);
    EXPECT_EQ(cmar_event_wait(listed), 0);
    for (cmar_event *e : {user, marker, barrier, listed})
        cmar_event_release(e);
    cmar_queue_release(q);
    cctx_release(ctx);
    std::vector<Message> msgs = read_to_end(tool);

    long made = find(msgs, 11, addr(cancelled));
    ASSERT_GE(made, 0);
    long gone = find(msgs, 26, addr(cancelled), made);
    ASSERT_GE(gone, 0);
    // The pool hands the same record out again afterwards.
    long queued = find(msgs, 13, addr(cancelled), made);
    EXPECT_TRUE(queued < 0 || queued > gone) << "never queued";
    const uint64_t types[] = {26, 27, 29};
    for (size_t k = 0; k < commands.size(); k++) {
        long at = find(msgs, 11, commands[k], gone);
        ASSERT_GE(at, 0);
        ASSERT_LT(static_cast<size_t>(at + 1), msgs.size());
        EXPECT_EQ(msgs[at + 1].id, 12u);
        EXPECT_EQ(msgs[at + 1].args, (std::vector<uint64_t>{commands[k], types[k]}));
        EXPECT_GE(find(msgs, 26, commands[k], at), 0);
    }
    for (const Message &m : msgs)
        EXPECT_NE(m.id, 32u) << "no work was let go of";
}

} // namespace
