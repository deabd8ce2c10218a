// Acquiring an instance for writing: when the current one is kept, when a
// fresh one is taken, the family's renewal state, and the copy of the old
// contents that a preserving acquisition schedules.

#include "tests/deps/cdeps_fakes.h"

#include <thread>

namespace cdepstest {
namespace {

enum Kind { kFresh, kDiscarding, kPreserving };
const char *const kKindNames[] = {"fresh", "discarding", "preserving"};

class Acquire : public CdepsTest {
  protected:
    FakeTemplate tmpl;
    FakeInstance *first = nullptr;
    cdeps_tracker root, t, sibling;

    void SetUp() override
    {
        CdepsTest::SetUp();
        first = new_instance(1); // the template's reference
        tmpl.current = first;
        cdeps_tracker_init(&root, ctx);
        cdeps_tracker_init(&t, ctx);
        cdeps_tracker_init(&sibling, ctx);
        cdeps_tracker_attach(&root, &t);
        cdeps_tracker_attach(&root, &sibling);
    }
    void TearDown() override
    {
        cdeps_tracker_term(&t);
        cdeps_tracker_term(&sibling);
        cdeps_tracker_term(&root);
        CdepsTest::TearDown();
    }

    // The instance the caller ends up holding, and whether it is new.
    uint32_t acquire(Kind kind, FakeInstance **out, const cobj_kept_range *region = nullptr, uint8_t flag = 0)
    {
        cobj_instance *got = nullptr;
        uint32_t r = 0;
        switch (kind) {
        case kFresh:
            r = cdeps_tracker_acquire_instance_fresh(&t, as_cobj(&tmpl), &got);
            break;
        case kDiscarding: {
            // The caller holds the current instance; what it holds after
            // is its reference either way.
            got = as_cobj(tmpl.current);
            tmpl.current->refs++;
            const int news = tmpl.news;
            uint8_t reallocated = 9;
            r = cdeps_tracker_acquire_instance_discarding(&t, as_cobj(&tmpl), &got, &reallocated);
            EXPECT_EQ(reallocated, tmpl.news != news ? 1 : 0);
            break;
        }
        case kPreserving:
            r = cdeps_tracker_acquire_instance_preserving(&t, as_cobj(&tmpl), &got, region, flag);
            break;
        }
        *out = as_fake(got);
        return r;
    }
    void drop(FakeInstance *i)
    {
        if (i != nullptr)
            i->refs--;
    }
    // Waits for everything the tracker records (the copy among it).
    void settle() { EXPECT_EQ(cdeps_tracker_wait_all(&t), 0u); }
    // Copy jobs drop their references on the backend thread after their
    // event is set; the module's terminator waits for that.
    void quiesce()
    {
        cdeps_module_term(ctx);
        const cdepsp_module_ops ops = {&kTestQueueOps, &kFakeCobjOps};
        ASSERT_TRUE(cdepsp_module_init_with(ctx, &ops));
    }
};

TEST_F(Acquire, RenewalStateAlwaysTakesANewInstanceForTheFamily)
{
    for (Kind kind : {kFresh, kDiscarding, kPreserving}) {
        SCOPED_TRACE(kKindNames[kind]);
        cdeps_tracker_set_state(&t, CDEPS_STATE_RENEW);
        cdeps_tracker_set_state(&sibling, CDEPS_STATE_NORMAL); // root stays RENEW
        FakeInstance *before = tmpl.current;
        FakeInstance *got = nullptr;
        ASSERT_EQ(acquire(kind, &got), 0u);
        EXPECT_NE(got, before);
        EXPECT_EQ(got, tmpl.current);
        EXPECT_EQ(t.state, CDEPS_STATE_RENEWED);
        EXPECT_EQ(root.state, CDEPS_STATE_RENEWED);
        EXPECT_EQ(sibling.state, CDEPS_STATE_NORMAL);
        // A second acquisition, idle, keeps what the first one took.
        FakeInstance *again = nullptr;
        settle();
        ASSERT_EQ(acquire(kind, &again), 0u);
        EXPECT_EQ(again, got);
        drop(got);
        drop(again);
        quiesce();
        EXPECT_EQ(before->refs, 0);
        EXPECT_EQ(got->refs, 1);
    }
}

TEST_F(Acquire, WhatStandsInTheWayOfTheCurrentInstance)
{
    struct Case {
        const char *name;
        Kind kind;
        bool on_root;   // else on the tracker itself
        bool write;     // else a read
        int32_t status; // 3 queued, 1 running
        bool renewed;
    };
    const Case cases[] = {
        {"fresh, idle", kFresh, false, false, 0, false},
        {"fresh, running read", kFresh, false, false, 1, true},
        {"fresh, pending write above", kFresh, true, true, 1, true},
        {"discarding, queued read", kDiscarding, false, false, 3, true},
        {"discarding, running read", kDiscarding, false, false, 1, false},
        {"discarding, queued read above", kDiscarding, true, false, 3, true},
        {"preserving, pending write only", kPreserving, false, true, 1, false},
        {"preserving, running read", kPreserving, false, false, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeInstance *before = tmpl.current;
        cmar_event *e = event();
        if (c.status < 3)
            finish(e, c.status);
        cdeps_tracker *where = c.on_root ? &root : &t;
        ASSERT_EQ(c.write ? cdeps_tracker_add_write(where, e, nullptr) : cdeps_tracker_add_read(where, e, nullptr), 0u);
        FakeInstance *got = nullptr;
        ASSERT_EQ(acquire(c.kind, &got), 0u);
        EXPECT_EQ(got != before, c.renewed);
        EXPECT_EQ(got, tmpl.current);
        if (c.renewed && c.kind != kPreserving) {
            // The new instance starts without dependencies of its own.
            EXPECT_EQ(t.own_reads + t.own_writes + t.subtree_reads + t.subtree_writes, 0);
        }
        finish(e);
        settle();
        cdeps_tracker_clear(&root);
        drop(got);
        quiesce();
        EXPECT_EQ(tmpl.current->refs, 1);
        if (c.renewed) {
            EXPECT_EQ(before->refs, 0);
        }
    }
}

TEST_F(Acquire, ATemplateThatCannotRenewKeepsItsInstance)
{
    tmpl.can_renew = false;
    for (Kind kind : {kFresh, kDiscarding, kPreserving}) {
        SCOPED_TRACE(kKindNames[kind]);
        cdeps_tracker_set_state(&t, CDEPS_STATE_RENEW);
        ASSERT_EQ(cdeps_tracker_add_read(&t, event(), nullptr), 0u);
        FakeInstance *got = nullptr;
        ASSERT_EQ(acquire(kind, &got), 0u);
        EXPECT_EQ(got, first);
        EXPECT_EQ(t.state, CDEPS_STATE_RENEW);
        drop(got);
    }
    EXPECT_EQ(first->refs, 1);
    EXPECT_EQ(fakes().enqueued, 0);
}

TEST_F(Acquire, AFailedNewInstanceIsReported)
{
    tmpl.new_result = 2;
    for (Kind kind : {kFresh, kDiscarding, kPreserving}) {
        SCOPED_TRACE(kKindNames[kind]);
        cdeps_tracker_set_state(&t, CDEPS_STATE_RENEW);
        FakeInstance *got = first;
        EXPECT_EQ(acquire(kind, &got), 2u);
        EXPECT_EQ(got, nullptr);
    }
    // Discarding gave up the caller's reference before asking: only the
    // template's remains, and the preserving one dropped the old it took.
    EXPECT_EQ(first->refs, 1);
    EXPECT_EQ(fakes().enqueued, 0);
}

TEST_F(Acquire, PreservingWithNoPendingReadCopiesNothing)
{
    cmar_event *w = event(); // a pending write does not stop it
    ASSERT_EQ(cdeps_tracker_add_write(&t, w, nullptr), 0u);
    FakeInstance *got = nullptr;
    ASSERT_EQ(acquire(kPreserving, &got), 0u);
    EXPECT_EQ(got, first);
    EXPECT_EQ(fakes().enqueued, 0);
    EXPECT_EQ(fakes().flushes, 0);
    EXPECT_TRUE(fakes().copies.empty());
    EXPECT_EQ(tmpl.memory_flags, 0u);
    drop(got);
}

TEST_F(Acquire, PreservingCopiesAfterThePendingWritesAndLaterWorkWaitsForTheCopy)
{
    struct Case {
        const char *name;
        bool region;
        uint8_t flag;
        uint32_t copy_result;
        uint32_t wait_result;
    };
    const Case cases[] = {
        {"whole instance", false, 0, 0, 0},
        {"region, preserved flag", true, 1, 0, 0},
        {"copy out of GPU memory", false, 0, 1, 3},
        {"copy failed", false, 0, 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakes().copies.clear();
        fakes().copy_result = c.copy_result;
        tmpl.memory_flags = 0;
        FakeInstance *old = tmpl.current;
        cmar_event *w = event();
        cmar_event *r = event();
        ASSERT_EQ(cdeps_tracker_add_write(&t, w, nullptr), 0u);
        ASSERT_EQ(cdeps_tracker_add_read(&sibling, r, nullptr), 0u); // another part's reader
        ASSERT_EQ(cdeps_tracker_add_read(&root, r, nullptr), 0u);    // and the whole's
        cobj_kept_range region = {64, 32};
        FakeInstance *got = nullptr;
        ASSERT_EQ(acquire(kPreserving, &got, c.region ? &region : nullptr, c.flag), 0u);
        region = {0, 0};
        ASSERT_NE(got, old);
        EXPECT_EQ(tmpl.memory_flags, c.flag != 0 ? CDEPS_TEMPLATE_FLAG_PRESERVED : 0u);
        // The copy is the tracker's only write; it waits for w.
        ASSERT_EQ(t.own_writes, 1);
        cmar_event *copy = t.writes.head->slots[0].event;
        EXPECT_NE(copy, w);
        EXPECT_EQ(cmar_event_get_status(copy), 2);
        EXPECT_TRUE(fakes().copies.empty());
        finish(w);
        EXPECT_EQ(cdeps_tracker_wait_writes(&t), c.wait_result);
        ASSERT_EQ(fakes().copies.size(), 1u);
        EXPECT_EQ(fakes().copies[0].src, old->id);
        EXPECT_EQ(fakes().copies[0].dst, got->id);
        EXPECT_EQ(fakes().copies[0].has_region, c.region);
        if (c.region) {
            // The job's own copy: the caller's went out of scope for it.
            EXPECT_EQ(fakes().copies[0].region.offset, 64u);
            EXPECT_EQ(fakes().copies[0].region.size, 32u);
        }
        finish(r);
        cdeps_tracker_clear(&root);
        drop(got);
        // Once the job completed, only the template holds the new instance;
        // the old one is gone.
        quiesce();
        EXPECT_EQ(old->refs, 0);
        EXPECT_EQ(got->refs, 1);
    }
}

TEST_F(Acquire, ACopyThatCannotBeQueuedIsMadeInPlace)
{
    struct Case {
        uint32_t enqueue_error;
        uint32_t copy_result;
    };
    for (const Case &c : {Case{2, 0}, Case{3, 0}, Case{2, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.enqueue_error << " " << c.copy_result);
        fakes().fail_enqueue = c.enqueue_error;
        fakes().copy_result = c.copy_result;
        fakes().copies.clear();
        FakeInstance *old = tmpl.current;
        cmar_event *w = event();
        cmar_event *r = event();
        ASSERT_EQ(cdeps_tracker_add_write(&t, w, nullptr), 0u);
        ASSERT_EQ(cdeps_tracker_add_read(&t, r, nullptr), 0u);
        // The writer finishes on its own; the in-place copy waits for it.
        std::thread gpu([w] { finish(w); });
        FakeInstance *got = nullptr;
        EXPECT_EQ(acquire(kPreserving, &got), c.copy_result);
        gpu.join();
        // The renamed resource keeps its contents (or says it could not).
        ASSERT_EQ(fakes().copies.size(), 1u);
        EXPECT_EQ(fakes().copies[0].src, old->id);
        EXPECT_EQ(fakes().copies[0].dst, tmpl.current->id);
        EXPECT_EQ(got, c.copy_result == 0 ? tmpl.current : nullptr);
        // A copy made clears the tracker; a failed one leaves the reader.
        EXPECT_EQ(t.own_reads, c.copy_result == 0 ? 0 : 1);
        if (c.copy_result == 0) {
            EXPECT_EQ(t.own_writes, 0);
        }
        EXPECT_EQ(cdepsp_get(ctx)->copies_in_flight, 1u);
        EXPECT_EQ(old->refs, 0);
        drop(got);
        EXPECT_EQ(tmpl.current->refs, 1);
        finish(r);
        cdeps_tracker_clear(&t);
    }
}

} // namespace
} // namespace cdepstest
