// Recording on one tracker: the read filter, pruning, pool blocks beyond
// the embedded ones, and the walks' lazy release of finished slots.

#include "tests/deps/cdeps_fakes.h"

#include "cmar/src/vexa_cmar_event.h"

#include <thread>

namespace cdepstest {
namespace {

// Ties init and term to a scope, so a failed ASSERT that leaves the test early still terminates
// the tracker. It must not be copied or moved: the list heads can point at the block embedded in
// the same tracker.
struct Tracker {
    cdeps_tracker t;
    explicit Tracker(cctx_device_context *ctx) { cdeps_tracker_init(&t, ctx); }
    ~Tracker() { cdeps_tracker_term(&t); }
};

using Slots = CdepsTest;

// The events stay unfinished, so pruning cannot hide extra slots. Two events in turn is the hard
// row: the previous read names the other event, so a comparison with the last read alone would
// find no repeats.
TEST_F(Slots, RepeatedReadsKeepOneSlotPerEvent)
{
    struct Case {
        const char *name;
        int events; // distinct events used in turn
        bool vary_data;
    };
    const Case cases[] = {
        {"same event, same tag", 1, false},
        {"same event, changing tag", 1, true},
        {"two events in turn", 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tracker tr(ctx);
        std::vector<cmar_event *> es;
        for (int i = 0; i < c.events; i++)
            es.push_back(event());
        int tags[2];
        for (int i = 0; i < 1000; i++) {
            void *data = c.vary_data ? &tags[i % 2] : nullptr;
            ASSERT_EQ(cdeps_tracker_add_read(&tr.t, es[i % c.events], data), 0u);
        }
        EXPECT_EQ(tr.t.own_reads, c.events);
        EXPECT_EQ(used_slots(tr.t.reads), static_cast<uint32_t>(c.events));
    }
}

TEST_F(Slots, ReadsArePrunedWhenTheThresholdIsReached)
{
    struct Case {
        uint32_t finished; // of the first 99 reads, before the 100th
        uint16_t own;
        uint16_t threshold;
    };
    // Rows follow own = 99 - finished + 1 and threshold = own + 100. With 50 finished, 49 pending
    // reads plus the new one give 50, and the threshold becomes 150. With none finished nothing is
    // freed, and the threshold rises from 100 to 200.
    const Case cases[] = {{99, 1, 101}, {50, 50, 150}, {0, 100, 200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.finished);
        Tracker tr(ctx);
        for (uint32_t i = 0; i < 99; i++)
            ASSERT_EQ(cdeps_tracker_add_read(&tr.t, event(), nullptr), 0u);
        // The fixture's events grow from case to case, so this case's reads are the last 99
        // entries. The index holds only until the 100th event is created below.
        for (uint32_t i = 0; i < c.finished; i++)
            finish(events[events.size() - 99 + i]);
        // Finished slots stay until the threshold or a walk.
        EXPECT_EQ(tr.t.own_reads, 99);
        ASSERT_EQ(cdeps_tracker_add_read(&tr.t, event(), nullptr), 0u);
        EXPECT_EQ(tr.t.own_reads, c.own);
        EXPECT_EQ(used_slots(tr.t.reads), c.own);
        EXPECT_EQ(tr.t.prune_threshold, c.threshold);
    }
}

// The embedded block holds sixteen slots. The seventeenth pending write needs a second block,
// which comes from the pool and goes in front of the embedded one, so the list head moves away and
// comes back once the pool block is returned.
TEST_F(Slots, SeventeenthWriteTakesAPoolBlockAndReturnsIt)
{
    struct Case {
        const char *name;
        bool finish_first_sixteen;
        uint32_t blocks_after;
        uint16_t writes_after;
    };
    const Case cases[] = {
        {"all finished", true, 1, 0},
        {"only the seventeenth finished", false, 1, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tracker tr(ctx);
        for (int i = 0; i < 16; i++)
            ASSERT_EQ(cdeps_tracker_add_write(&tr.t, event(), nullptr), 0u);
        EXPECT_EQ(tr.t.writes.head, &tr.t.writes.embedded);
        EXPECT_EQ(blocks(tr.t.writes), 1u);

        cmar_event *seventeenth = event();
        ASSERT_EQ(cdeps_tracker_add_write(&tr.t, seventeenth, nullptr), 0u);
        ASSERT_EQ(blocks(tr.t.writes), 2u);
        EXPECT_EQ(tr.t.writes.head->embedded, 0);
        EXPECT_EQ(tr.t.own_writes, 17);

        finish(seventeenth);
        if (c.finish_first_sixteen) {
            // This case's events are the last 17 entries, with the seventeenth at the very end, so
            // stopping short of size - 1 finishes exactly the first sixteen.
            for (size_t i = events.size() - 17; i < events.size() - 1; i++)
                finish(events[i]);
        }
        uint8_t idle = 0;
        // The query frees finished slots as it walks, and that is what gives the pool block back.
        // In the second case it answers 0 because sixteen writes are pending, yet the
        // seventeenth's slot is released all the same.
        ASSERT_EQ(cdeps_tracker_writes_idle(&tr.t, &idle), 0u);
        EXPECT_EQ(idle, c.finish_first_sixteen ? 1 : 0);
        EXPECT_EQ(blocks(tr.t.writes), c.blocks_after);
        EXPECT_EQ(tr.t.writes.head, &tr.t.writes.embedded);
        EXPECT_EQ(tr.t.own_writes, c.writes_after);
    }
}

// A full embedded block does not by itself bring in a pool block: the seventeenth add drops the
// sixteen finished writes and fits in the embedded block. Reads would keep such slots until their
// threshold or a walk.
TEST_F(Slots, AWriteFirstPrunesFinishedWrites)
{
    Tracker tr(ctx);
    for (int i = 0; i < 16; i++)
        ASSERT_EQ(cdeps_tracker_add_write(&tr.t, event(), nullptr), 0u);
    for (cmar_event *e : events)
        finish(e);
    ASSERT_EQ(cdeps_tracker_add_write(&tr.t, event(), nullptr), 0u);
    EXPECT_EQ(tr.t.own_writes, 1);
    EXPECT_EQ(blocks(tr.t.writes), 1u);
}

TEST_F(Slots, AFinishedEventIsNotAFilteredRead)
{
    // The filter names an event whose slot a walk released; recording it
    // again must record it, not match a stale filter.
    Tracker tr(ctx);
    cmar_event *a = event();
    cmar_event *b = event();
    // a is recorded last so that the filter names it; b stays pending and is the one slot left
    // after the walk.
    ASSERT_EQ(cdeps_tracker_add_read(&tr.t, b, nullptr), 0u);
    ASSERT_EQ(cdeps_tracker_add_read(&tr.t, a, nullptr), 0u);
    finish(a);
    // Any walk releases a's slot.
    EXPECT_EQ(cdeps_tracker_for_each_dependency(
                  &tr.t, [](cdeps_slot *, void *) { return 0u; }, nullptr),
              0u);
    EXPECT_EQ(tr.t.own_reads, 1);
    EXPECT_EQ(tr.t.filter_event, nullptr);
    // With a stale filter this add would return 0 without taking a slot, and own_reads would stay
    // at 1. That a has already finished does not keep it from being recorded.
    ASSERT_EQ(cdeps_tracker_add_read(&tr.t, a, nullptr), 0u);
    EXPECT_EQ(tr.t.own_reads, 2);
}

// 99 is one short of the pruning threshold, so the adds do not prune and the walk alone does the
// releasing. At sixteen slots a block, six blocks hold 96, so 99 reads need a seventh.
TEST_F(Slots, ManyPendingReadsSpanPoolBlocksAndAllComeBack)
{
    Tracker tr(ctx);
    for (int i = 0; i < 99; i++)
        ASSERT_EQ(cdeps_tracker_add_read(&tr.t, event(), nullptr), 0u);
    EXPECT_EQ(blocks(tr.t.reads), 7u);
    for (cmar_event *e : events)
        finish(e);
    uint8_t queued = 1;
    ASSERT_EQ(cdeps_tracker_has_queued_reads(&tr.t, &queued), 0u);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(tr.t.own_reads, 0);
    EXPECT_EQ(blocks(tr.t.reads), 1u);
    EXPECT_EQ(tr.t.reads.head, &tr.t.reads.embedded);
    EXPECT_EQ(tr.t.prune_threshold, 100);
}

TEST_F(Slots, WaitsReportAFailedDependency)
{
    struct Case {
        int32_t write_status, read_status;
        bool before; // finished before the wait, else on another thread
        uint32_t writes, all;
    };
    // A dependency that ended in a negative status, -5 or -1 here, makes the wait return 3 and not
    // the status itself. cdeps_tracker_wait_writes ignores reads, so a failed read gives 0 there
    // and 3 from cdeps_tracker_wait_all.
    const Case cases[] = {
        {0, 0, true, 0, 0},  {-5, 0, true, 3, 3},  {0, -1, true, 0, 3},
        {0, 0, false, 0, 0}, {-5, 0, false, 3, 3}, {0, -1, false, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.write_status << " " << c.read_status << " " << c.before);
        for (int which = 0; which < 2; which++) {
            Tracker tr(ctx);
            cmar_event *w = event();
            cmar_event *r = event();
            ASSERT_EQ(cdeps_tracker_add_write(&tr.t, w, nullptr), 0u);
            ASSERT_EQ(cdeps_tracker_add_read(&tr.t, r, nullptr), 0u);
            std::thread gpu;
            if (c.before) {
                finish(w, c.write_status);
                finish(r, c.read_status);
            } else {
                gpu = std::thread([&] {
                    finish(r, c.read_status);
                    finish(w, c.write_status);
                });
            }
            uint32_t got = which == 0 ? cdeps_tracker_wait_writes(&tr.t) : cdeps_tracker_wait_all(&tr.t);
            // Joined before the checks: the lambda refers to locals of this pass, a std::thread
            // that is still joinable must not be destroyed, and both statuses are settled once the
            // thread is through.
            if (gpu.joinable())
                gpu.join();
            EXPECT_EQ(got, which == 0 ? c.writes : c.all) << (which == 0 ? "writes" : "all");
            // Whatever a wait returns, what it waited for is over.
            EXPECT_LE(cmar_event_get_status(w), 0);
            if (which == 1) {
                EXPECT_LE(cmar_event_get_status(r), 0);
            }
        }
    }
}

// A wait ends at the first failed dependency, whether it failed before the
// wait or while it was waited for; the dependencies after it are not waited.
TEST_F(Slots, WaitsStopAtTheFirstFailure)
{
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "failed before" : "fails while waited for");
        for (int which = 0; which < 2; which++) {
            Tracker tr(ctx);
            cmar_event *failing = event();
            cmar_event *later = event();
            // failing is recorded ahead of later and must be met first. Nothing finishes later
            // until the wait has returned, so a wait that went on to it would hang the test
            // instead of failing a check.
            ASSERT_EQ(cdeps_tracker_add_write(&tr.t, failing, nullptr), 0u);
            ASSERT_EQ(cdeps_tracker_add_write(&tr.t, later, nullptr), 0u);
            std::thread gpu;
            if (before)
                finish(failing, -5);
            else
                gpu = std::thread([&] { finish(failing, -5); });
            uint32_t got = which == 0 ? cdeps_tracker_wait_writes(&tr.t) : cdeps_tracker_wait_all(&tr.t);
            if (gpu.joinable())
                gpu.join();
            EXPECT_EQ(got, 3u);
            EXPECT_EQ(cmar_event_get_status(later), 3) << "not waited for";
            finish(later);
        }
    }
}

TEST_F(Slots, NoMemoryForAPoolBlockRecordsNothing)
{
    struct Case {
        const char *name;
        bool write;
    };
    for (const Case &c : {Case{"reads", false}, Case{"writes", true}}) {
        SCOPED_TRACE(c.name);
        // A context of its own: its slot-block pool has no memory yet.
        const cdepsp_module_ops ops = {&kTestQueueOps, &kFakeCobjOps};
        cctx_device_context *fresh = context_create(&ops);
        ASSERT_NE(fresh, nullptr);
        cdeps_tracker root, leaf;
        cdeps_tracker_init(&root, fresh);
        cdeps_tracker_init(&leaf, fresh);
        cdeps_tracker_attach(&root, &leaf);
        auto add = [&](cmar_event *e) {
            return c.write ? cdeps_tracker_add_write(&leaf, e, nullptr) : cdeps_tracker_add_read(&leaf, e, nullptr);
        };
        for (int i = 0; i < 16; i++)
            ASSERT_EQ(add(event()), 0u);
        fakes().fail_cpu_memory = true;
        cmar_event *refused = event();
        const uint32_t r = add(refused);
        fakes().fail_cpu_memory = false;
        // The refused add must leave the tree as it was, with 16 on the leaf and 16 in the root's
        // subtree count. A count raised ahead of the allocation and not taken back would show as
        // 17.
        EXPECT_EQ(r, 2u);
        const cdeps_slot_list &list = c.write ? leaf.writes : leaf.reads;
        EXPECT_EQ(blocks(list), 1u);
        EXPECT_EQ(used_slots(list), 16u);
        EXPECT_EQ(c.write ? leaf.own_writes : leaf.own_reads, 16);
        EXPECT_EQ(c.write ? root.subtree_writes : root.subtree_reads, 16);
        // The refused event holds no reference from the tracker.
        EXPECT_EQ(__atomic_load_n(&refused->refcount, __ATOMIC_SEQ_CST), 1u);
        // With memory back, the same record succeeds.
        EXPECT_EQ(add(refused), 0u);
        EXPECT_EQ(blocks(list), 2u);
        cdeps_tracker_term(&leaf);
        cdeps_tracker_term(&root);
        cctx_release(fresh);
    }
}

TEST_F(Slots, QueuedReadsAreThoseNotYetSubmitted)
{
    struct Case {
        const char *name;
        int32_t status;        // set with cmar_event_set_status, 3 leaves it
        bool completion_asked; // a user completion is on its way
        uint8_t queued;
    };
    const Case cases[] = {
        {"queued", 3, false, 1},
        {"submitted", 2, false, 0},
        {"running", 1, false, 0},
        {"completion requested", 3, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tracker tr(ctx);
        cmar_event *e = event();
        ASSERT_EQ(cdeps_tracker_add_read(&tr.t, e, nullptr), 0u);
        if (c.status < 3)
            finish(e, c.status);
        if (c.completion_asked) {
            // The requested status counts at once; the backend applies it.
            ASSERT_EQ(cmar_user_event_set_status(e, 0), 0u);
        }
        uint8_t queued = 9;
        ASSERT_EQ(cdeps_tracker_has_queued_reads(&tr.t, &queued), 0u);
        EXPECT_EQ(queued, c.queued);
        // The requested completion is applied in its own time, so wait for it before the tracker
        // goes out of scope.
        if (c.completion_asked)
            cmar_event_wait(e);
    }
}

} // namespace
} // namespace cdepstest
