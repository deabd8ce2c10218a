// Stream dependency tracking of the GFX queue: submission bits and their
// renumbering, the dependency lists of chains, the streams' events after a
// chain and external waits.

#include <random>

#include "gfx/draw/vexa_gfx_dispatch.h"
#include "tests/gfx/gfx_queue_fixture.h"

namespace {

// Puts events straight into the stream pairs, so that the tracking functions can be tested without
// submitting chains. Events from UserEvent stay pending until TearDown completes them; the fixture
// keeps one reference of each, and a pair gets its own.
class GfxQueueStreamTest : public GfxQueueTest {
  protected:
    void TearDown() override
    {
        // Joins wait for these; the queue finishes at term.
        for (cmar_event *e : user_events) {
            EXPECT_EQ(cmar_user_event_set_status(e, 0), 0u);
            cmar_event_release(e);
        }
        GfxQueueTest::TearDown();
    }

    cmar_event *UserEvent()
    {
        cmar_event *e = cmar_user_event_create(ctx);
        EXPECT_NE(e, nullptr);
        user_events.push_back(e);
        return e;
    }

    // A completed event the caller owns one reference of.
    cmar_event *DoneEvent()
    {
        cmar_event *e = cmar_user_event_create(ctx);
        EXPECT_EQ(cmar_user_event_set_status(e, 0), 0u);
        return e;
    }

    // The pair gets a reference of its own. A gate already there is overwritten without a release,
    // so the pair must have none.
    void SetGate(uint32_t stream, uint32_t mask, cmar_event *e)
    {
        cmar_event_retain(e);
        q.pairs[stream].gate = e;
        q.pairs[stream].gate_mask = mask;
    }

    void SetCompletion(uint32_t stream, uint32_t mask, cmar_event *e)
    {
        cmar_event_retain(e);
        q.pairs[stream].completion = e;
        q.pairs[stream].completion_mask = mask;
    }

    std::vector<cmar_event *> user_events;
};

// True when `a` has no bit outside `b`: 0x2 is within 0x7, 0x9 is not, and 0 is within everything.
// For submission masks it means that the event of `b` covers that of `a`.
bool Subset(uint32_t a, uint32_t b)
{
    return (a & b) == a;
}

} // namespace

TEST_F(GfxQueueStreamTest, ASecondChainOnAStreamWaitsOnlyForTheFirstAndReplacesItsCompletion)
{
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    gfx_job_chain *first = Chain(GFX_CHAIN_GPU, 0x01);
    first->gate_update_mask = 0x01;
    cmar_event *out[2] = {};
    ASSERT_EQ(Submit({List({first})}, out, 0x01), 0u);
    cmar_event *a = out[0];
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(q.pairs[0].completion, a);
    EXPECT_EQ(q.pairs[0].gate, a);
    EXPECT_EQ(q.pairs[0].completion_mask, 1u) << "the first submission bit";
    EXPECT_EQ(q.pairs[0].gate_mask, 1u);
    cmar_event_release(out[1]);

    gfx_job_chain *second = Chain(GFX_CHAIN_GPU, 0x01);
    second->gate_update_mask = 0x01;
    cmar_dependency_list *list = nullptr;
    uint32_t mask = 0;
    ASSERT_EQ(gfx_queue_collect_waits(&q, second, nullptr, &list, &mask, nullptr), 0u);
    std::vector<cmar_dependency_entry> entries = Entries(list);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].event, a);
    EXPECT_EQ(entries[0].type, CMAR_DEP_TYPE_DATA) << "flags 79 have bit 6: waits propagate failure";
    // The first chain's bit 0x1 plus 0x2, the bit this call takes for the new chain.
    EXPECT_EQ(mask, 0x1u | 0x2u);
    cmar_dependency_list_release(list);

    out[0] = out[1] = nullptr;
    ASSERT_EQ(Submit({List({second})}, out, 0x01), 0u);
    cmar_event *b = out[0];
    EXPECT_NE(b, a);
    EXPECT_EQ(q.pairs[0].completion, b) << "replaced, not joined";
    EXPECT_EQ(q.pairs[0].gate, b);
    // The new bit is 0x4, as the separate collect call above used up 0x2 without recording a
    // chain. The result 0x5 covers the old mask 0x1, which is why the event is replaced and needs
    // no join.
    EXPECT_EQ(q.pairs[0].completion_mask, 0x1u | 0x4u);
    ASSERT_EQ(gfx_queue_flush(&q, nullptr), 0u);
    std::vector<gfx_queue_test::Atom> atoms = Atoms(2);
    ASSERT_EQ(atoms.size(), 2u) << "no join command went out";
    EXPECT_EQ(atoms[1].atom.pre_deps[0].atom_number, atoms[0].atom.atom_number);
    EXPECT_EQ(atoms[1].atom.pre_deps[1].atom_number, 0u);
    cmar_event_release(a);
    cmar_event_release(b);
    cmar_event_release(out[1]);
}

TEST_F(GfxQueueStreamTest, DependencyListsFollowTheSetRule)
{
    cmar_event *g0 = UserEvent(), *c0 = UserEvent(), *g1 = UserEvent(), *outside = UserEvent(), *slot = UserEvent();
    // 0x3 lies within 0x7, so stream 0's completion covers its gate; 0x8 shares no bit with
    // either, so nothing covers stream 1's gate.
    SetGate(0, 0x3, g0);
    SetCompletion(0, 0x7, c0);
    SetGate(1, 0x8, g1);
    // An empty slot, an event on no stream, and one that is also stream 0's gate. Index 7 in the
    // cases below lies past the count of 3.
    cmar_event *slot_events[3] = {nullptr, slot, g0};
    gfx_event_slots slots = {slot_events, 3};
    cmar_dependency_list *outside_list = cmar_dependency_list_get(ctx);
    ASSERT_EQ(cmar_dependency_list_add(outside_list, outside, CMAR_DEP_TYPE_ORDER), 0u);
    cmar_dependency_list *stream_deps[GFX_QUEUE_STREAMS] = {nullptr, outside_list};
    q.next_mask_bit = 0x100;

    struct Case {
        const char *name;
        uint8_t stream_mask, exclusive_mask;
        std::vector<uint32_t> waits;
        bool with_stream_deps;
        std::vector<cmar_event *> expected; // NULL entry: none at all
        uint32_t mask;
    };
    // An exclusive bit brings in the stream's completion even when the stream mask lacks that
    // stream. Callers' lists and slots add events but no mask bits: with `outside` first, g0 and
    // g1 give 0x3 | 0x8 = 0xb. Slots {0, 1, 2, 7} add only `slot`, since 0 is empty, 2 repeats g0
    // and 7 is out of range. In the last case g0 is listed although c0 covers it: a slot's event
    // is left out only when that very event is in the list.
    const Case cases[] = {
        {"nothing at all", 0, 0, {}, false, {}, 0},
        {"an empty stream", 0x4, 0, {}, true, {}, 0},
        {"gate only", 0x1, 0, {}, false, {g0}, 0x3},
        {"exclusive: the completion covers the gate", 0x1, 0x1, {}, false, {c0}, 0x7},
        {"two streams", 0x3, 0x1, {}, false, {c0, g1}, 0xf},
        {"exclusive without the stream", 0x2, 0x1, {}, false, {c0, g1}, 0xf},
        {"the caller's list first", 0x3, 0, {}, true, {outside, g0, g1}, 0xb},
        {"a stream's list only on its stream", 0x1, 0, {}, true, {g0}, 0x3},
        {"slots", 0x1, 0, {0, 1, 2, 7}, false, {g0, slot}, 0x3},
        {"a slot whose event was covered", 0x1, 0x1, {2}, false, {c0, g0}, 0x7},
    };
    for (const Case &c : cases) {
        gfx_job_chain chain = {};
        chain.stream_mask = c.stream_mask;
        chain.exclusive_mask = c.exclusive_mask;
        std::vector<uint32_t> waits = c.waits;
        chain.wait_slots = waits.data();
        chain.wait_count = static_cast<uint32_t>(waits.size());
        // A bogus pointer, so the check for nullptr shows that the call writes its output even
        // when there is nothing to wait for.
        cmar_dependency_list *list = reinterpret_cast<cmar_dependency_list *>(1);
        uint32_t mask = 0;
        // Read before the call, which takes this bit and moves on: 0x100 in the first case, 0x200
        // in the second.
        uint32_t bit = q.next_mask_bit;
        ASSERT_EQ(gfx_queue_collect_waits(&q, &chain, &slots, &list, &mask, c.with_stream_deps ? stream_deps : nullptr),
                  0u)
            << c.name;
        EXPECT_EQ(mask, c.mask | bit) << c.name;
        if (c.expected.empty()) {
            EXPECT_EQ(list, nullptr) << c.name;
            continue;
        }
        std::vector<cmar_event *> events;
        for (const cmar_dependency_entry &e : Entries(list))
            events.push_back(e.event);
        EXPECT_EQ(events, c.expected) << c.name;
        if (c.expected[0] == outside) {
            EXPECT_EQ(Entries(list)[0].type, CMAR_DEP_TYPE_ORDER) << "merged with its own type";
        }
        cmar_dependency_list_release(list);
    }
    cmar_dependency_list_release(outside_list);
}

// One caller's list given for two streams (the GLES frame state gives a
// render batch's fragment list to the fragment and the transfer stream): a
// chain on both waits for its events once, as the merge keeps each event
// once.
TEST_F(GfxQueueStreamTest, AListGivenForTwoStreamsIsTakenOnce)
{
    cmar_event *outside = UserEvent();
    cmar_dependency_list *shared = cmar_dependency_list_get(ctx);
    ASSERT_EQ(cmar_dependency_list_add(shared, outside, CMAR_DEP_TYPE_ORDER), 0u);
    // Indexed by stream: bits 1 and 3 of a chain's mask pick the same list, so 0xA meets it twice
    // while 0x2 and 0x8 meet it once.
    cmar_dependency_list *stream_deps[GFX_QUEUE_STREAMS] = {nullptr, shared, nullptr, shared};
    for (uint8_t streams : {uint8_t(0x2), uint8_t(0x8), uint8_t(0xA)}) {
        SCOPED_TRACE(int(streams));
        gfx_job_chain chain = {};
        chain.stream_mask = streams;
        cmar_dependency_list *list = nullptr;
        uint32_t mask = 0;
        ASSERT_EQ(gfx_queue_collect_waits(&q, &chain, nullptr, &list, &mask, stream_deps), 0u);
        ASSERT_NE(list, nullptr);
        std::vector<cmar_event *> events;
        for (const cmar_dependency_entry &e : Entries(list))
            events.push_back(e.event);
        EXPECT_EQ(events, std::vector<cmar_event *>{outside});
        cmar_dependency_list_release(list);
    }
    cmar_dependency_list_release(shared);
}

// A dispatch's chain runs on the compute stream: a compute batch's chain
// waits for the list given for that stream and leaves its event there.
TEST_F(GfxQueueStreamTest, ADispatchChainWaitsForTheComputeStreamsList)
{
    cmar_event *outside = UserEvent();
    cmar_dependency_list *compute = cmar_dependency_list_get(ctx);
    ASSERT_EQ(cmar_dependency_list_add(compute, outside, CMAR_DEP_TYPE_ORDER), 0u);
    cmar_dependency_list *stream_deps[GFX_QUEUE_STREAMS] = {nullptr, nullptr, nullptr, compute};
    gfx_job_chain chain;
    gfx_compute_chain_init(&chain);
    EXPECT_EQ(chain.stream_mask, GFX_STREAM_COMPUTE);
    cmar_dependency_list *list = nullptr;
    uint32_t mask = 0;
    ASSERT_EQ(gfx_queue_collect_waits(&q, &chain, nullptr, &list, &mask, stream_deps), 0u);
    ASSERT_NE(list, nullptr) << "the compute stream's dependencies were dropped";
    std::vector<cmar_event *> events;
    for (const cmar_dependency_entry &e : Entries(list))
        events.push_back(e.event);
    EXPECT_EQ(events, std::vector<cmar_event *>{outside});
    cmar_dependency_list_release(list);
    cmar_event *done = DoneEvent();
    // Recording takes the mask that collecting returned, as the two calls together track one
    // submission: the first finds what to wait for, the second leaves the event on the chain's
    // streams.
    ASSERT_EQ(gfx_queue_record_chain(&q, &chain, done, mask, nullptr), 0u);
    EXPECT_EQ(q.pairs[3].completion, done);
    cmar_event_release(done);
    cmar_dependency_list_release(compute);
}

TEST_F(GfxQueueStreamTest, AfterAllBitsAreUsedTheMasksAreRenumberedKeepingSubsets)
{
    for (uint32_t i = 0; i < 32; i++) {
        EXPECT_EQ(gfx_queue_next_mask_bit(&q), 1u << i);
    }
    // The bit has been shifted out of the 32 bits; 0 makes the next call renumber.
    EXPECT_EQ(q.next_mask_bit, 0u);

    std::mt19937 random(43);
    for (uint32_t round = 0; round < 200; round++) {
        uint32_t old_masks[2 * GFX_QUEUE_STREAMS];
        // Masks built from a few shared pieces, so that many are nested or
        // equal; some stay zero.
        uint32_t pieces[5];
        // The shift binds tighter than the or, so one bit is forced on: no piece is zero, and only
        // an empty pick gives a zero mask.
        for (uint32_t &p : pieces)
            p = random() | 1u << (random() % 32);
        for (uint32_t e = 0; e < 2 * GFX_QUEUE_STREAMS; e++) {
            uint32_t m = 0;
            // Each of the five low bits chooses one piece: a pick of 5 joins pieces 0 and 2.
            uint32_t pick = random() % 32;
            for (uint32_t k = 0; k < 5; k++)
                if ((pick & (1u << k)) != 0)
                    m |= pieces[k];
            old_masks[e] = m;
            (e % 2 == 0 ? q.pairs[e / 2].completion_mask : q.pairs[e / 2].gate_mask) = m;
        }
        q.next_mask_bit = 0;
        uint32_t bit = gfx_queue_next_mask_bit(&q);
        uint32_t all = 0;
        uint32_t used = 0;
        for (uint32_t e = 0; e < 2 * GFX_QUEUE_STREAMS; e++) {
            uint32_t ne = e % 2 == 0 ? q.pairs[e / 2].completion_mask : q.pairs[e / 2].gate_mask;
            EXPECT_EQ(ne == 0, old_masks[e] == 0) << round;
            all |= ne;
            used += old_masks[e] != 0;
            for (uint32_t k = 0; k < 2 * GFX_QUEUE_STREAMS; k++) {
                uint32_t nk = k % 2 == 0 ? q.pairs[k / 2].completion_mask : q.pairs[k / 2].gate_mask;
                if (old_masks[e] != 0 && old_masks[k] != 0) {
                    // Both orders of each pair are checked, so equal masks stay equal and
                    // unrelated ones stay unrelated. Cover decisions made after renumbering then
                    // match those before it.
                    EXPECT_EQ(Subset(ne, nk), Subset(old_masks[e], old_masks[k])) << round << " " << e << " " << k;
                }
            }
        }
        EXPECT_GT(bit, all) << "the new bit is above every renumbered one";
        // Duplicates count too: nine nonzero masks leave 1 << 9 = 0x200 as the new bit and 0x400
        // as the one after it.
        EXPECT_EQ(bit, 1u << used);
        EXPECT_EQ(q.next_mask_bit, bit << 1);
    }
    for (gfx_stream_pair &pair : q.pairs)
        pair.completion_mask = pair.gate_mask = 0;
}

TEST_F(GfxQueueStreamTest, RecordingAChainFoldsGatesAndSharesJoinsOfTheSameCover)
{
    cmar_event *g0 = UserEvent(), *g1 = UserEvent(), *g4 = UserEvent(), *e = UserEvent();
    SetGate(0, 0x1, g0);
    SetGate(1, 0x2, g1);
    SetGate(4, 0x10, g4);
    gfx_job_chain chain = {};
    // The event goes into slot 2 and becomes a gate on streams 0, 1 and 2. `gate_inputs` is
    // indexed by the receiving stream, and its bits name the streams whose gates are folded in:
    // 0x03 at index 2 folds gates 0 and 1.
    chain.event_index = 2;
    chain.gate_update_mask = 0x07;
    chain.gate_inputs[1] = 0x01;
    chain.gate_inputs[2] = 0x03;
    chain.gate_inputs[3] = 0x10; // folds stream 4's gate into stream 3
    cmar_event *old_slot = UserEvent();
    cmar_event_retain(old_slot);
    cmar_event *slot_events[3] = {nullptr, nullptr, old_slot};
    gfx_event_slots slots = {slot_events, 3};
    const uint32_t a = 0x100;
    ASSERT_EQ(gfx_queue_record_chain(&q, &chain, e, a, &slots), 0u);

    EXPECT_EQ(q.pairs[0].gate_mask, a | 0x1);
    EXPECT_NE(q.pairs[0].gate, e) << "joined with the old gate";
    EXPECT_NE(q.pairs[0].gate, g0);
    // Stream 1's own 0x2 and stream 0's 0x1 make 0x3. Stream 2 had no gate and gets the same 0x3
    // from streams 0 and 1.
    EXPECT_EQ(q.pairs[1].gate_mask, a | 0x3);
    EXPECT_EQ(q.pairs[2].gate_mask, a | 0x3);
    EXPECT_EQ(q.pairs[2].gate, q.pairs[1].gate) << "the same cover reuses the lower stream's join";
    EXPECT_NE(q.pairs[1].gate, q.pairs[0].gate);
    EXPECT_EQ(q.pairs[3].gate, g4) << "one folded gate is taken as it is";
    // Stream 3 is not in the update mask, so the chain's own bit 0x100 is not added.
    EXPECT_EQ(q.pairs[3].gate_mask, 0x10u);
    EXPECT_EQ(q.pairs[4].gate, g4);
    EXPECT_EQ(q.pairs[5].gate, nullptr);
    for (const gfx_stream_pair &pair : q.pairs) {
        EXPECT_EQ(pair.completion, nullptr) << "a chain on no stream completes none";
    }
    EXPECT_EQ(slot_events[2], e);
    cmar_event_release(slot_events[2]);
}

TEST_F(GfxQueueStreamTest, ACompletionNotCoveredIsJoined)
{
    cmar_event *c0 = UserEvent(), *e = UserEvent();
    SetCompletion(0, 0x6, c0);
    gfx_job_chain chain = {};
    chain.event_index = -1;
    chain.stream_mask = 0x3;
    ASSERT_EQ(gfx_queue_record_chain(&q, &chain, e, 0x9, nullptr), 0u);
    // 0x9 lacks both bits of 0x6, so the old completion is still needed: the masks unite to 0xf
    // and a join of both events is queued.
    EXPECT_EQ(q.pairs[0].completion_mask, 0xfu);
    EXPECT_NE(q.pairs[0].completion, c0);
    EXPECT_NE(q.pairs[0].completion, e);
    EXPECT_FALSE(NothingPending());
    EXPECT_EQ(q.pairs[1].completion, e) << "an empty stream takes the chain's event";
    EXPECT_EQ(q.pairs[1].completion_mask, 0x9u);
}

TEST_F(GfxQueueStreamTest, ExternalWaitsJoinPendingGatesOnly)
{
    struct Case {
        const char *name;
        bool pending_gate;
        uint8_t enforce;
        bool enqueues;
    };
    const Case cases[] = {
        {"completed gates", false, 0, false},
        {"completed gates, enforced", false, 1, true},
        {"a pending gate", true, 0, true},
        {"a pending gate, enforced", true, 1, true},
    };
    for (const Case &c : cases) {
        // Sends out and completes what the previous case queued, so that NothingPending tells
        // about this case alone.
        ASSERT_EQ(gfx_queue_finish(&q), 0u);
        ASSERT_TRUE(NothingPending());
        for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; i++) {
            cmar_event_release(q.pairs[i].gate);
            cmar_event *done = DoneEvent();
            q.pairs[i].gate = done;
            q.pairs[i].gate_mask = 0x1;
        }
        cmar_event *pending = nullptr;
        if (c.pending_gate) {
            pending = cmar_user_event_create(ctx);
            cmar_event_retain(pending);
            cmar_event_release(q.pairs[3].gate);
            q.pairs[3].gate = pending;
            q.pairs[3].gate_mask = 0x6;
        }
        // Set anew for each case, so the expected masks are constants: 0x40 for the wait, and 0x6
        // | 0x40 = 0x46 where it joins the pending gate.
        q.next_mask_bit = 0x40;
        cmar_event *x = cmar_user_event_create(ctx);
        // Only one of the two references is released below; the other goes with the call.
        cmar_event_retain(x);
        ASSERT_EQ(gfx_queue_add_external_wait(&q, x, GFX_QUEUE_ALL_STREAMS, c.enforce), 0u) << c.name;
        for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; i++) {
            if (c.pending_gate && i == 3) {
                EXPECT_NE(q.pairs[i].gate, x) << c.name;
                EXPECT_NE(q.pairs[i].gate, pending) << c.name;
                EXPECT_EQ(q.pairs[i].gate_mask, 0x46u) << c.name;
            } else {
                EXPECT_EQ(q.pairs[i].gate, x) << c.name << " stream " << i;
                // The completed gate's 0x1 is gone: the wait replaces that gate and is not joined
                // with it.
                EXPECT_EQ(q.pairs[i].gate_mask, 0x40u) << c.name;
            }
        }
        // With completed gates, enforcing makes no difference to the pairs, which get `x` itself
        // either way; it shows only in the command that is queued.
        EXPECT_EQ(!NothingPending(), c.enqueues) << c.name;
        // The finish at the start of the next case would otherwise wait for a join whose inputs
        // never complete.
        EXPECT_EQ(cmar_user_event_set_status(x, 0), 0u);
        cmar_event_release(x);
        if (pending != nullptr) {
            EXPECT_EQ(cmar_user_event_set_status(pending, 0), 0u);
            cmar_event_release(pending);
        }
    }
}
