// The GL executor against the tests' own device: which atoms it builds,
// how it numbers them, how it stages and submits them, and how job events
// and refused submissions complete its commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "tests/cmar/cmar_fake_kernel.h"
#include "tests/cmar/cmar_fixture.h"

namespace {

using cmartest::fake_atoms;

// Base of made-up job chain addresses, used to recognise atoms: tag 3 becomes 0x100003.
constexpr uint64_t kChain = 0x100000;

// Fixture that puts numbered pieces of work on a GL executor and plays the device's part by
// posting their job events. A test flushes, waits for the fake device to see the submission,
// inspects the atoms, and then completes them.
class GlTest : public cmartest::CmarTest {
  protected:
    cmar_executor *gl = nullptr;
    // Indexed by tag, so tags must stay below 128. The vector is never resized, which keeps the
    // record addresses passed to the enqueue call valid.
    std::vector<cmar_gl_work_record> works = std::vector<cmar_gl_work_record>(128);

    void SetUp() override
    {
        CmarTest::SetUp();
        gl = cmar_gl_executor_create(ctx, cmar_gl_executor, nullptr);
        ASSERT_NE(gl, nullptr);
        ASSERT_EQ(gl->type, CMAR_EXECUTOR_JOB_ATOM);
    }
    // Work `tag` runs job chain kChain + tag.
    cmar_event *enqueue(cmar_queue *q, int tag, cmar_dependency_list *deps = nullptr, uint32_t core = 0,
                        cmar_metadata_list *md = nullptr)
    {
        cmar_gl_work_record &w = works[static_cast<size_t>(tag)];
        memset(&w, 0, sizeof w);
        w.job_chain = kChain + static_cast<uint64_t>(tag);
        w.core_requirements = core;
        // Comes out again as the atom's sequence number: tag 4 gives 1004.
        w.sequence = 1000 + static_cast<uint64_t>(tag);
        cmar_event *e = nullptr;
        EXPECT_EQ(cmar_enqueue_work(q, gl, &w, deps, nullptr, md, &e), 0u);
        return e;
    }
    // The caller releases the list, which it may do right after enqueueing. EXPECT is used because
    // ASSERT cannot appear in a function that returns a value.
    cmar_dependency_list *deps_on(std::initializer_list<cmar_event *> events)
    {
        cmar_dependency_list *list = cmar_dependency_list_get(ctx);
        for (cmar_event *e : events)
            EXPECT_EQ(cmar_dependency_list_add(list, e, CMAR_DEP_TYPE_DATA), 0u);
        return list;
    }
    // Searches by address so that tests need not rely on the position of an atom. The result
    // points into the vector passed in, which must outlive it, and is null when nothing matches.
    static const base_jd_atom *by_chain(const std::vector<base_jd_atom> &atoms, uint64_t chain)
    {
        for (const base_jd_atom &a : atoms) {
            if (a.job_chain == chain)
                return &a;
        }
        return nullptr;
    }
    // Completes every atom submitted so far that has not been completed.
    void complete_all(uint32_t code = BASE_JD_EVENT_DONE, size_t from = 0)
    {
        std::vector<base_jd_atom> atoms = fake_atoms();
        // Nothing remembers which atoms were already completed. A test that completes in rounds
        // passes the number of atoms seen before the round as `from`, or clears the fake's list in
        // between.
        for (size_t i = from; i < atoms.size(); i++) {
            base_jd_event ev = {};
            ev.event_code = code;
            ev.atom_number = atoms[i].atom_number;
            // The event carries back the two words the atom was submitted with: the executor in
            // the first and, in the second, the command to complete or 0.
            ev.udata[0] = atoms[i].udata[0];
            ev.udata[1] = atoms[i].udata[1];
            ASSERT_EQ(cmartest::fake_post(ev), 0u);
        }
    }
    // Returns once the process call that submitted has ended.
    void settle()
    {
        // The submitting call holds this mutex, so getting it means that call is over and what it
        // wrote to events and commands can be read.
        pthread_mutex_lock(&cm()->main_mutex);
        pthread_mutex_unlock(&cm()->main_mutex);
    }
    // With nothing in use the count is 255, since the numbers run from 1 to 255 and 0 means no
    // atom.
    uint32_t free_numbers()
    {
        pthread_mutex_lock(&cm()->atoms.mutex);
        uint32_t n = cm()->atoms.free_count;
        pthread_mutex_unlock(&cm()->atoms.mutex);
        return n;
    }
};

TEST_F(GlTest, DependenciesBecomeAtMostTwoPreDependencies)
{
    struct Case {
        const char *name;
        bool r_waits_for_q;
        size_t merges;
    };
    // An atom has two pre-dependency slots, and the last command waits for P, Q and R. If R
    // already waits for Q, then R covers it and two slots are enough. If all three are
    // independent, one extra atom has to merge two of them.
    const Case cases[] = {{"R waits for Q", true, 0}, {"independent", false, 1}};
    for (const Case &c : cases) {
        cmar_queue *q = cmar_queue_create(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
        cmar_event *p = enqueue(q, 1);
        cmar_event *qq = enqueue(q, 2);
        cmar_dependency_list *rd = deps_on({qq});
        cmar_event *r = enqueue(q, 3, c.r_waits_for_q ? rd : nullptr);
        cmar_dependency_list_release(rd);
        ASSERT_EQ(cmar_queue_flush(q), 0u);
        cmartest::fake_wait_submission();
        settle();
        std::vector<base_jd_atom> first = fake_atoms();
        ASSERT_EQ(first.size(), 3u) << c.name;
        const base_jd_atom *ap = by_chain(first, kChain + 1), *aq = by_chain(first, kChain + 2),
                           *ar = by_chain(first, kChain + 3);
        ASSERT_TRUE(ap && aq && ar);
        // R waits for Q through a pre-dependency in the same submission.
        EXPECT_EQ(ar->pre_deps[0].atom_number, c.r_waits_for_q ? aq->atom_number : 0);
        EXPECT_EQ(ar->pre_deps[0].type, c.r_waits_for_q ? BASE_JD_DEP_TYPE_DATA : 0);
        for (cmar_event *e : {p, qq, r})
            EXPECT_EQ(cmar_event_get_status(e), 1);

        cmar_dependency_list *cd = deps_on({p, qq, r});
        cmar_event *cev = enqueue(q, 4, cd);
        cmar_dependency_list_release(cd);
        ASSERT_EQ(cmar_queue_flush(q), 0u);
        cmartest::fake_wait_submission();
        std::vector<base_jd_atom> all = fake_atoms();
        // The fake keeps atoms of earlier submissions, so the first three are skipped.
        std::vector<base_jd_atom> second(all.begin() + 3, all.end());
        ASSERT_EQ(second.size(), 1 + c.merges) << c.name;
        const base_jd_atom *main = by_chain(second, kChain + 4);
        ASSERT_NE(main, nullptr);
        if (c.merges == 0) {
            // R stands for Q: R and P are the pre-dependencies.
            EXPECT_EQ(main->pre_deps[0].atom_number, ar->atom_number);
            EXPECT_EQ(main->pre_deps[1].atom_number, ap->atom_number);
        } else {
            // The merge atom comes first because the main atom names it. It waits for R and Q, and
            // the main atom waits for the merge and P, which brings three dependencies into two
            // slots. It has no job chain, and its second word is 0, so its end completes no
            // command.
            const base_jd_atom &merge = second[0];
            EXPECT_EQ(merge.core_requirements, 0x20u);
            EXPECT_EQ(merge.job_chain, 0u);
            EXPECT_EQ(merge.udata[1], 0u);
            EXPECT_EQ(merge.udata[0], reinterpret_cast<uint64_t>(gl));
            EXPECT_EQ(merge.pre_deps[0].atom_number, ar->atom_number);
            EXPECT_EQ(merge.pre_deps[1].atom_number, aq->atom_number);
            EXPECT_EQ(main->pre_deps[0].atom_number, merge.atom_number);
            EXPECT_EQ(main->pre_deps[0].type, BASE_JD_DEP_TYPE_DATA);
            EXPECT_EQ(main->pre_deps[1].atom_number, ap->atom_number);
        }
        EXPECT_EQ(main->pre_deps[1].type, BASE_JD_DEP_TYPE_DATA);
        EXPECT_EQ(main->udata[1], reinterpret_cast<uint64_t>(cev->command));
        EXPECT_EQ(main->sequence_number, 1004u);

        complete_all();
        for (cmar_event *e : {p, qq, r, cev}) {
            EXPECT_EQ(cmar_event_wait(e), 0);
            cmar_event_release(e);
        }
        round_trip();
        EXPECT_EQ(free_numbers(), 255u);
        EXPECT_EQ(cmar_get_in_flight_count(ctx), 0u);
        cmar_queue_release(q);
        // Clears the recorded atoms so that the next case counts from zero again.
        std::lock_guard<std::mutex> lock(cmartest::fake().mutex);
        cmartest::fake().atoms.clear();
    }
}

// The atom a dependency names may complete, and its number come free and
// be handed out again, between reading it and building the dependent.
TEST_F(GlTest, ANumberHandedOutAgainIsNoPreDependency)
{
    cmar_queue *q = cmar_queue_create(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    cmar_event *p = enqueue(q, 1);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    cmartest::fake_wait_submission();
    settle();
    uint8_t p_number = fake_atoms()[0].atom_number;
    // Numbers are handed out lowest first, so the next atom built will get the one after P's.
    uint8_t next_free = static_cast<uint8_t>(p_number + 1);
    // As if P's atom had completed as far as the reader saw, and the next
    // free number were still named by P's event.
    pthread_mutex_lock(&p->mutex);
    p->last_atom = next_free;
    pthread_mutex_unlock(&p->mutex);
    cmar_dependency_list *deps = deps_on({p});
    cmar_event *c = enqueue(q, 2, deps);
    cmar_dependency_list_release(deps);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    cmartest::fake_wait_submission();
    std::vector<base_jd_atom> atoms = fake_atoms();
    ASSERT_EQ(atoms.size(), 2u);
    // The dependent now has the very number that P's event names. Using it as a pre-dependency
    // would make the atom wait for itself, so both slots must stay empty.
    EXPECT_EQ(atoms[1].atom_number, next_free);
    for (const base_jd_dependency &d : atoms[1].pre_deps) {
        EXPECT_EQ(d.atom_number, 0u);
        EXPECT_EQ(d.type, 0u);
    }
    complete_all();
    EXPECT_EQ(cmar_event_wait(p), 0);
    EXPECT_EQ(cmar_event_wait(c), 0);
    cmar_event_release(p);
    cmar_event_release(c);
    round_trip();
    EXPECT_EQ(free_numbers(), 255u);
    cmar_queue_release(q);
}

TEST_F(GlTest, JobEventCodesBecomeStatuses)
{
    // Success becomes 0. Any other code tried here gets the top bit set, which makes it negative
    // and so a failure: 0x40 becomes 0x80000040.
    const std::pair<uint32_t, int32_t> cases[] = {
        {BASE_JD_EVENT_DONE, 0},
        {0x40, static_cast<int32_t>(0x80000040u)},
        {0x44, static_cast<int32_t>(0x80000044u)},
    };
    cmar_queue *q = cmar_queue_create(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    for (auto [code, status] : cases) {
        // Taken before the enqueue, so that only this round's atom is completed, with this round's
        // code.
        size_t from = fake_atoms().size();
        cmar_event *e = enqueue(q, 1);
        ASSERT_EQ(cmar_queue_flush(q), 0u);
        cmartest::fake_wait_submission();
        complete_all(code, from);
        EXPECT_EQ(cmar_event_wait(e), status) << std::hex << code;
        // A finished atom must no longer be named by its event, since its number can be handed out
        // again.
        EXPECT_EQ(e->last_atom, 0u);
        cmar_event_release(e);
    }
    EXPECT_EQ(cmar_queue_has_failed(q), 1u);
    round_trip();
    EXPECT_EQ(free_numbers(), 255u);
    cmar_queue_release(q);
}

TEST_F(GlTest, AtMostFiftyAtomsGoInOneSubmission)
{
    cmar_queue *q = cmar_queue_create(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    std::vector<cmar_event *> events;
    for (int i = 0; i < 120; i++)
        events.push_back(enqueue(q, i));
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    for (int i = 0; i < 3; i++)
        cmartest::fake_wait_submission();
    // Each command needs one atom here, having no dependencies or timestamps, so 120 commands are
    // split into 50, 50 and 20. All 120 numbers stay in use until the job events arrive.
    EXPECT_EQ(cmartest::fake_submit_sizes(), (std::vector<uint32_t>{50, 50, 20}));
    EXPECT_EQ(free_numbers(), 255u - 120u);
    complete_all();
    for (cmar_event *e : events) {
        EXPECT_EQ(cmar_event_wait(e), 0);
        cmar_event_release(e);
    }
    round_trip();
    EXPECT_EQ(free_numbers(), 255u);
    cmar_queue_release(q);
}

TEST_F(GlTest, ExternalResourcesAndRequestsShapeTheMainAtom)
{
    cmar_queue *q = cmar_queue_create(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    // The first word is the count and the rest are the resources. The atom points straight at the
    // second word, so the array must live until the atom has completed.
    uint64_t resources[3] = {2, 0xaaa000, 0xbbb000};
    cmar_metadata_list *md = cmar_metadata_list_create(ctx);
    ASSERT_EQ(cmar_metadata_list_set(md, CMAR_SLOT_EXTERNAL_RESOURCES, resources), 0u);
    cmar_event *e1 = enqueue(q, 1, nullptr, 0x4, md);
    // The list goes away before the flush, so whatever the command needs from it has to be taken
    // over when the work is enqueued.
    cmar_metadata_list_free(md);
    cmar_event *e2 = nullptr;
    ASSERT_EQ(cmar_enqueue_event_job_207(q, gl, nullptr, nullptr, 0xe0e000, &e2), 0u);
    const uint8_t ids[2] = {3, 4};
    cmar_event *e3 = nullptr;
    ASSERT_EQ(cmar_enqueue_jit_free(q, gl, nullptr, ids, 2, &e3), 0u);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    cmartest::fake_wait_submission();
    std::vector<base_jd_atom> atoms = fake_atoms();
    ASSERT_EQ(atoms.size(), 3u);
    const base_jd_atom *a1 = by_chain(atoms, kChain + 1);
    ASSERT_NE(a1, nullptr);
    // The work record asked for 0x4 only; 0x100 is added for the external resources.
    EXPECT_EQ(a1->core_requirements, 0x104u);
    EXPECT_EQ(a1->external_resources, reinterpret_cast<uint64_t>(&resources[1]));
    EXPECT_EQ(a1->external_resource_count, 2u);
    const base_jd_atom *a2 = by_chain(atoms, 0xe0e000);
    ASSERT_NE(a2, nullptr);
    // Bit 0x20 is masked out, so the check holds whether or not the executor sets it.
    EXPECT_EQ(a2->core_requirements & ~0x20u, 0x207u);
    const base_jd_atom &a3 = atoms[2];
    EXPECT_EQ(a3.core_requirements & ~0x20u, 0x20au);
    // For this request the resource count carries the number of ids, and the job chain points at
    // the bytes themselves.
    EXPECT_EQ(a3.external_resource_count, 2u);
    EXPECT_EQ(memcmp(reinterpret_cast<const void *>(a3.job_chain), ids, 2), 0);
    for (const base_jd_atom &a : atoms) {
        EXPECT_EQ(a.render_pass_id, 0u);
        for (uint8_t pad : a.padding)
            EXPECT_EQ(pad, 0u);
    }
    complete_all();
    for (cmar_event *e : {e1, e2, e3}) {
        EXPECT_EQ(cmar_event_wait(e), 0);
        cmar_event_release(e);
    }
    cmar_queue_release(q);
}

// One entry for each completed command, in the order of completion.
struct Stamps {
    std::vector<std::vector<uint8_t>> start, end;
};
// Points at the running test's local object, because the completion function has no argument to
// carry it.
Stamps *g_stamps;
// Stands in for the executor's completion function and reads the timestamps first: the real
// completion finishes the command, after which it may no longer be touched.
int32_t complete_reading_timestamps(cmar_executor *executor, void *completion)
{
    auto *cmd = reinterpret_cast<cmar_command *>(static_cast<base_jd_event *>(completion)->udata[1]);
    // Starts as zeros, so a command without timestamp records yields 64 zero bytes.
    std::vector<uint8_t> start(64), end(64);
    cmar_command_read_timestamps(cmd, start.data(), end.data());
    g_stamps->start.push_back(start);
    g_stamps->end.push_back(end);
    return cmarp_gl_executor_complete(executor, completion);
}

TEST_F(GlTest, OutOfNumbersPutsTheCommandBackAndTimestampsReadBack)
{
    Stamps stamps;
    g_stamps = &stamps;
    cmar_executor *timed =
        cmar_executor_create(ctx, cmarp_gl_executor_state_init, cmarp_gl_executor_state_term, cmar_gl_executor,
                             complete_reading_timestamps, nullptr, nullptr, CMAR_EXECUTOR_JOB_ATOM, nullptr);
    ASSERT_NE(timed, nullptr);
    // enqueue() uses this member, so the work below goes to the executor with the reading
    // completion.
    gl = timed;
    // 254 numbers in use elsewhere.
    std::vector<uint8_t> taken(254);
    uint32_t free_count = 0;
    ASSERT_EQ(cmarp_atom_numbers_alloc(ctx, taken.data(), 254, &free_count), 0u);
    EXPECT_EQ(free_count, 1u);
    cmar_queue *q = cmar_queue_create(ctx, CMAR_QUEUE_OUT_OF_ORDER | CMAR_QUEUE_TIMESTAMPS, nullptr);
    cmar_event *plain = enqueue(q, 1, nullptr, 0); // no core word: no timestamps
    cmar_event *stamped = enqueue(q, 2, nullptr, 1);
    cmar_event *behind = enqueue(q, 3, nullptr, 0);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    cmartest::fake_wait_submission();
    // The plain command takes the last number. The stamped one needs three, for its start, main
    // and end atoms, so only one atom goes out.
    EXPECT_EQ(cmartest::fake_submit_sizes(), std::vector<uint32_t>{1});
    pthread_mutex_lock(&cm()->main_mutex);
    ASSERT_NE(timed->ready.head, nullptr);
    // The stamped command must return to the head of the list, or the one behind it would overtake
    // it. The cast relies on the list node being at the start of the command.
    EXPECT_EQ(reinterpret_cast<cmar_command *>(timed->ready.head)->event, stamped);
    EXPECT_EQ(reinterpret_cast<cmar_command *>(timed->ready.head->next)->event, behind);
    pthread_mutex_unlock(&cm()->main_mutex);
    // Ready but not submitted reads 2; submitted reads 1.
    EXPECT_EQ(cmar_event_get_status(stamped), 2);
    EXPECT_EQ(cmar_event_get_status(plain), 1);

    for (uint8_t n : taken)
        cmarp_atom_number_release(ctx, n, 1);
    // The retry, without waiting for its timeout.
    ASSERT_EQ(cmarp_eventfd_signal(cm()->retry_fd, 1), 0u);
    cmartest::fake_wait_submission();
    std::vector<base_jd_atom> atoms = fake_atoms();
    // One atom from the first submission, three for the stamped command and one for the last.
    ASSERT_EQ(atoms.size(), 5u);
    const base_jd_atom &start = atoms[1], &main = atoms[2], &end = atoms[3];
    EXPECT_EQ(main.job_chain, kChain + 2);
    EXPECT_EQ(start.core_requirements, 0x221u);
    // The last atom keeps "no job" only when the work asked for it.
    EXPECT_EQ(end.core_requirements, 0x201u);
    for (const base_jd_atom *t : {&start, &end}) {
        EXPECT_EQ(t->priority, 0u);
        EXPECT_EQ(t->job_chain % 64, 0u);
    }
    // Only the end atom names the command, so the command cannot complete before its second
    // timestamp is written. The pre-dependencies below keep the three in order.
    EXPECT_EQ(start.udata[1], 0u);
    EXPECT_EQ(main.udata[1], 0u);
    EXPECT_EQ(end.udata[1], reinterpret_cast<uint64_t>(stamped->command));
    EXPECT_EQ(main.pre_deps[0].atom_number, start.atom_number);
    EXPECT_EQ(end.pre_deps[0].atom_number, main.atom_number);
    EXPECT_EQ(atoms[4].job_chain, kChain + 3);
    // What the GPU writes into the records is what the reader gets.
    memset(reinterpret_cast<void *>(start.job_chain), 0x5a, 64);
    memset(reinterpret_cast<void *>(end.job_chain), 0xa5, 64);
    complete_all();
    for (cmar_event *e : {plain, stamped, behind}) {
        EXPECT_EQ(cmar_event_wait(e), 0);
        cmar_event_release(e);
    }
    // Five job events give three entries, as the start and main atoms complete no command. Events
    // were posted in atom order, so index 0 is the plain command and index 1 the stamped one.
    ASSERT_EQ(stamps.start.size(), 3u);
    // Only the stamped command had records.
    size_t stamped_index = 1;
    EXPECT_EQ(stamps.start[stamped_index], std::vector<uint8_t>(64, 0x5a));
    EXPECT_EQ(stamps.end[stamped_index], std::vector<uint8_t>(64, 0xa5));
    EXPECT_EQ(stamps.start[0], std::vector<uint8_t>(64, 0));
    round_trip();
    EXPECT_EQ(free_numbers(), 255u);
    cmar_queue_release(q);
}

TEST_F(GlTest, RefusedSubmissionFailsItsCommandsAndFreesTheirNumbers)
{
    cmar_queue *q = cmar_queue_create(ctx, 0, nullptr); // in order: each waits for the last
    {
        std::lock_guard<std::mutex> lock(cmartest::fake().mutex);
        cmartest::fake().submit_status = 3;
    }
    cmar_event *a = enqueue(q, 1);
    cmar_event *b = enqueue(q, 2);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    // Nothing will ever post job events for refused atoms, so the refusal itself has to complete
    // both commands and give their numbers back.
    EXPECT_EQ(cmar_event_wait(a), CMAR_STATUS_SUBMIT_REFUSED);
    EXPECT_EQ(cmar_event_wait(b), CMAR_STATUS_SUBMIT_REFUSED);
    EXPECT_EQ(cmar_queue_has_failed(q), 1u);
    round_trip();
    EXPECT_EQ(free_numbers(), 255u);
    EXPECT_EQ(a->last_atom, 0u);
    cmartest::fake_wait_submission(); // the refused one
    // Work after them learns of the failure through its data dependency.
    {
        std::lock_guard<std::mutex> lock(cmartest::fake().mutex);
        cmartest::fake().submit_status = 0;
    }
    cmar_event *c = enqueue(q, 3);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    cmartest::fake_wait_submission();
    std::vector<base_jd_atom> atoms = fake_atoms();
    ASSERT_EQ(atoms.size(), 1u);
    // The command before it is already final, so there is no atom left to wait for and the slot is
    // empty.
    EXPECT_EQ(atoms[0].pre_deps[0].atom_number, 0u);
    complete_all();
    // The atom itself ends in success, yet the command reports the failure it learned from its
    // dependency.
    EXPECT_EQ(cmar_event_wait(c), CMAR_STATUS_DEPENDENCY_FAILED);
    for (cmar_event *e : {a, b, c})
        cmar_event_release(e);
    cmar_queue_release(q);
}

} // namespace

namespace {

class AtomTest : public cmartest::CmarTest {
  protected:
    cmarp_atom_allocator &atoms() { return cm()->atoms; }
    // Each set is a bitmap of 64-bit words: number 70 is bit 6 of word 1.
    bool in_set(uint32_t set, uint32_t n) { return (atoms().sets[set].words[n >> 6] >> (n & 63)) & 1u; }
};

TEST_F(AtomTest, NumbersAreTakenLowestFirstAndGiveBackTheirCount)
{
    uint8_t first[3], again[2];
    uint32_t free_count = 0;
    ASSERT_EQ(cmarp_atom_numbers_alloc(ctx, first, 3, &free_count), 0u);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(free_count, 252u);
    // After this the count is 253. The two releases that follow, of a number already free and of
    // 0, must not raise it.
    cmarp_atom_number_release(ctx, 2, 1);
    // A number not in use is not freed twice.
    cmarp_atom_number_release(ctx, 2, 1);
    cmarp_atom_number_release(ctx, 0, 1);
    EXPECT_EQ(atoms().free_count, 253u);
    ASSERT_EQ(cmarp_atom_numbers_alloc(ctx, again, 2, &free_count), 0u);
    // Number 3 is still in use, so the lowest free ones are 2 and 4.
    EXPECT_EQ(std::vector<uint8_t>(again, again + 2), (std::vector<uint8_t>{2, 4}));
    // Age is told by the sequence, not by the number: 2 was handed out again after 3 and so counts
    // as younger.
    EXPECT_GT(atoms().sequence[2], atoms().sequence[3]);
    std::vector<uint8_t> rest(252);
    // 253 less the two just taken leaves 251. Asking for 252 takes none of them, returns 3 and
    // still reports the free count.
    EXPECT_EQ(cmarp_atom_numbers_alloc(ctx, rest.data(), 252, &free_count), 3u);
    EXPECT_EQ(free_count, 251u);
}

TEST_F(AtomTest, RenumberingKeepsTheOrderOfNumbersInUse)
{
    struct Case {
        std::vector<uint32_t> in_use; // sequences of numbers 1, 2, ...
        uint32_t next;
        uint32_t status;
        std::vector<uint32_t> after; // sequences of 1, 2, ..., then the new ones
    };
    // Close to the 32-bit limit, all sequences move down together so that the oldest in use
    // becomes 1. In the first case the shift is 0xffffffef: 0xfffffffa becomes 11, 0xfffffff5
    // becomes 6, and the next one, 0xfffffffe, becomes 15, so the new atoms get 15 and 16. With
    // nothing in use, counting restarts at 1.
    const Case cases[] = {
        {{0xfffffff0u, 0xfffffffau, 0xfffffff5u}, 0xfffffffeu, 0, {1, 11, 6, 15, 16}},
        {{}, 0xfffffffeu, 0, {1, 2}},
        // The oldest is already at 1: nothing can move.
        {{1, 0xfffffff0u}, 0xfffffffeu, 3, {1, 0xfffffff0u}},
    };
    for (const Case &c : cases) {
        // Frees the numbers of the previous case, so that allocation starts at 1 again and
        // sequence[i + 1] belongs to the i-th number taken.
        cmarp_atom_allocator_reset(&atoms());
        uint8_t taken[8];
        uint32_t free_count = 0;
        if (!c.in_use.empty()) {
            ASSERT_EQ(cmarp_atom_numbers_alloc(ctx, taken, static_cast<uint32_t>(c.in_use.size()), &free_count), 0u);
        }
        for (size_t i = 0; i < c.in_use.size(); i++)
            atoms().sequence[i + 1] = c.in_use[i];
        atoms().next_sequence = c.next;
        // A refused allocation must leave the existing sequences as they were, which the
        // comparison below checks in the last case.
        EXPECT_EQ(cmarp_atom_numbers_alloc(ctx, taken, 2, &free_count), c.status);
        std::vector<uint32_t> after;
        for (size_t i = 0; i < c.after.size(); i++)
            after.push_back(atoms().sequence[i + 1]);
        EXPECT_EQ(after, c.after);
    }
}

TEST_F(AtomTest, ReleaseTakesANumberOutOfTheSetsOfLaterAtoms)
{
    uint8_t n[3];
    uint32_t free_count = 0;
    ASSERT_EQ(cmarp_atom_numbers_alloc(ctx, n, 3, &free_count), 0u);
    // 2 waits for 1, 3 waits for 2 (and so for 1).
    cmarp_atom_deps_add(ctx, 0, n[0]);
    // The covered set collects what the atom being built waits for, directly or through others;
    // this stores it as the second number's own set.
    cmarp_atom_deps_set_from_covered(ctx, n[1]);
    // Without this, the first number would still be covered from the step before, and the check
    // below would prove nothing.
    cmarp_atom_deps_clear_covered(ctx);
    cmarp_atom_deps_add(ctx, 0, n[1]);
    // Only the second number was added, so the first can be covered only through the second one's
    // stored set.
    EXPECT_TRUE(cmarp_atom_covered(ctx, n[0]));
    cmarp_atom_deps_set_from_covered(ctx, n[2]);
    EXPECT_TRUE(in_set(n[2], n[0]));
    EXPECT_TRUE(in_set(n[2], n[1]));
    // A full release removes the number from the other sets and from the covered set. If it
    // stayed, a later atom given the same number would look like something those atoms already
    // wait for.
    cmarp_atom_number_release(ctx, n[0], 0);
    EXPECT_FALSE(in_set(n[1], n[0]));
    EXPECT_FALSE(in_set(n[2], n[0]));
    EXPECT_FALSE(cmarp_atom_covered(ctx, n[0]));
    EXPECT_TRUE(in_set(n[2], n[1]));
    // A simple release leaves the sets alone.
    cmarp_atom_number_release(ctx, n[1], 1);
    EXPECT_TRUE(in_set(n[2], n[1]));
}

} // namespace
