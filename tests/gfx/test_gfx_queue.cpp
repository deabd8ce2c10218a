// GFX queue submission: work records, sequence values, heaps, resource
// lists, holders and host callbacks, checked on what reaches the kernel.

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "gfx/blit/vexa_blit_query.h"
#include "gfx/draw/vexa_gfx_cmd_nested.h"
#include "tests/gfx/gfx_queue_fixture.h"

using gfx_queue_test::Atom;

namespace {

// One chain and what submission must derive from it: the core requirements and the job slot of its
// work record.
struct WorkCase {
    const char *name;
    uint8_t kind;
    uint8_t stream_mask;
    uint32_t job_kind; // 0: no first job
    uint32_t core;
    uint8_t slot;
};

// Stream bit 0x20 adds 0x80 to the requirements: a flush on a stream gives 0x4e and a serial one
// 0xce, a fragment chain 0x1 and 0x81. A flush that has no stream at all is the one case here for
// slot 2 and also carries 0x20000. Without a first job both values stay 0.
const WorkCase kWorkCases[] = {
    {"flush only", GFX_CHAIN_GPU, 0, GFX_JOB_CACHE_FLUSH, 0x2004e, 2},
    {"no first job", GFX_CHAIN_GPU, 0, 0, 0, 0},
    {"no first job on the serial stream", GFX_CHAIN_GPU, 0x20, 0, 0, 0},
    {"compute", GFX_CHAIN_GPU, 0x08, GFX_JOB_COMPUTE, 0x4e, 0},
    {"stream-less compute", GFX_CHAIN_GPU, 0, GFX_JOB_COMPUTE, 0x4e, 0},
    {"flush on a stream", GFX_CHAIN_GPU, 0x01, GFX_JOB_CACHE_FLUSH, 0x4e, 0},
    {"serial flush", GFX_CHAIN_GPU, 0x20, GFX_JOB_CACHE_FLUSH, 0xce, 0},
    {"fragment", GFX_CHAIN_FRAGMENT, 0x02, GFX_JOB_FRAGMENT, 0x1, 0},
    {"serial fragment", GFX_CHAIN_FRAGMENT, 0x22, GFX_JOB_FRAGMENT, 0x81, 0},
};

void HolderDestroy(gfx_holder *holder);

// Destruction is reported through an eventfd so that a test can wait for it. The header must stay
// the first member, because HolderDestroy casts the header's address back to the whole struct.
struct CountedHolder {
    gfx_holder header{HolderDestroy, 0};
    int fd = eventfd(0, 0);
    ~CountedHolder() { close(fd); }
};

// Adds 1 to the eventfd's counter, which the reader then sees as the number of destructions. An
// eventfd takes writes of 8 bytes, hence the 64-bit value.
void HolderDestroy(gfx_holder *holder)
{
    const uint64_t one = 1;
    EXPECT_EQ(write(reinterpret_cast<CountedHolder *>(holder)->fd, &one, sizeof one), 8);
}

void WakeOnce(void *data)
{
    const uint64_t one = 1;
    EXPECT_EQ(write(*static_cast<int *>(data), &one, sizeof one), 8);
}

// Copies and raw pointers are both kept: the copies show a list as the chain was enqueued with it,
// the pointers let a test look at the same array after the submission has changed it.
std::vector<std::vector<uint64_t>> g_enqueued;
std::vector<const uint64_t *> g_lists;
// Hook for the queue's enqueue seam. A list starts with its count, so 1 + resources[0] words are
// copied; a chain without a list is recorded as an empty vector to keep positions equal to the
// enqueue order.
void RecordResources(const gfx_job_chain *, const uint64_t *resources)
{
    g_lists.push_back(resources);
    if (resources == nullptr) {
        g_enqueued.push_back({});
        return;
    }
    g_enqueued.emplace_back(resources, resources + 1 + resources[0]);
}

} // namespace

TEST_F(GfxQueueTest, EachChainGetsTheCoreRequirementsAndJobSlotOfItsKind)
{
    std::vector<gfx_job_chain *> submitted;
    for (const WorkCase &c : kWorkCases) {
        gfx_job_chain *chain = Chain(c.kind, c.stream_mask, c.job_kind);
        submitted.push_back(chain);
        ASSERT_EQ(Submit({List({chain})}), 0u) << c.name;
    }
    ASSERT_EQ(gfx_queue_finish(&q), 0u);
    std::vector<Atom> atoms = Atoms();
    for (size_t i = 0; i < submitted.size(); i++) {
        const WorkCase &c = kWorkCases[i];
        const cmar_gl_work_record *w = Work(submitted[i]);
        EXPECT_EQ(w->core_requirements, c.core) << c.name;
        EXPECT_EQ(w->job_slot, c.slot) << c.name;
        EXPECT_EQ(w->job_chain, reinterpret_cast<uint64_t>(submitted[i]->first_job)) << c.name;
        // The kernel sees the same slot and chain for the atom of the work.
        size_t found = 0;
        for (const Atom &a : atoms) {
            // A chain without a first job has address 0 and could match unrelated atoms, so zero
            // addresses are left out here and no atom is expected for them below.
            if (a.atom.udata[1] != 0 && a.atom.job_chain == w->job_chain && w->job_chain != 0) {
                EXPECT_EQ(a.atom.job_slot, c.slot) << c.name;
                found++;
            }
        }
        EXPECT_EQ(found, w->job_chain != 0 ? 1u : 0u) << c.name;
    }
}

TEST_F(GfxQueueTest, OnlyAChainAfterAnAdvancingOneStartsANewSequenceValue)
{
    // Starting with the advance byte clear: v, v + 1, v + 1, then a chain
    // of stream bit 3 keeps the value even after an advancing chain.
    q.sequence = 40;
    // Bit 2 of the stream mask sets the advance byte on a GPU chain. a (0x05) takes 40 and sets
    // it, b (0x01) therefore starts 41 and leaves it clear, and c stays at 41.
    gfx_job_chain *a = Chain(GFX_CHAIN_GPU, 0x05);
    gfx_job_chain *b = Chain(GFX_CHAIN_GPU, 0x01);
    gfx_job_chain *c = Chain(GFX_CHAIN_GPU, 0x01);
    ASSERT_EQ(Submit({List({a, b, c})}), 0u);
    EXPECT_EQ(Work(a)->sequence, 40u);
    EXPECT_EQ(Work(b)->sequence, 41u);
    EXPECT_EQ(Work(c)->sequence, 41u);

    // The state carries over between submissions: c left the byte clear, so d stays at 41 and sets
    // it through bit 2. e has bit 3 and keeps 41 but leaves the byte set, f moves to 42 and, as a
    // fragment chain, clears it despite its own bit 2, so g stays at 42.
    gfx_job_chain *d = Chain(GFX_CHAIN_GPU, 0x04);
    gfx_job_chain *e = Chain(GFX_CHAIN_GPU, 0x0c);
    gfx_job_chain *f = Chain(GFX_CHAIN_FRAGMENT, 0x06, GFX_JOB_FRAGMENT);
    gfx_job_chain *g = Chain(GFX_CHAIN_GPU, 0x01);
    ASSERT_EQ(Submit({List({d, e, f, g})}), 0u);
    EXPECT_EQ(Work(d)->sequence, 41u);
    EXPECT_EQ(Work(e)->sequence, 41u) << "stream bit 3 never advances";
    EXPECT_EQ(Work(f)->sequence, 42u) << "bit 3 does not keep the chain from setting the advance byte";
    EXPECT_EQ(Work(g)->sequence, 42u) << "a fragment chain clears the advance byte";
    ASSERT_EQ(gfx_queue_finish(&q), 0u);
    for (gfx_job_chain *chain : {a, b, c, d, e, f, g}) {
        for (const Atom &at : Atoms()) {
            if (at.atom.job_chain == Work(chain)->job_chain) {
                EXPECT_EQ(at.atom.sequence_number, Work(chain)->sequence);
            }
        }
    }
}

TEST_F(GfxQueueTest, SoftEventChainsBecomeEventJobsOnTheirWord)
{
    // The soft events work on this word, and its address doubles as the atoms' job chain, which is
    // how the loop below finds them.
    uint64_t word = 0;
    struct {
        uint8_t kind;
        uint32_t code;
    } const cases[] = {{GFX_CHAIN_SOFT_SET, 0x206}, {GFX_CHAIN_SOFT_RESET, 0x207}, {GFX_CHAIN_SOFT_WAIT, 0x205}};
    gfx_job_chain_list *list = List({});
    for (const auto &c : cases) {
        gfx_job_chain *chain = Chain(c.kind, 0x01, 0);
        chain->soft_event_address = reinterpret_cast<uint64_t>(&word);
        gfx_job_chain_append(list, chain);
    }
    gfx_job_chain *ignored = Chain(5, 0x01);
    gfx_job_chain_append(list, ignored);
    ASSERT_EQ(Submit({list}), 0u);
    ASSERT_EQ(gfx_queue_finish(&q), 0u);
    std::vector<uint32_t> codes;
    // The low ten bits without 0x20 are compared, so other requirement flags do not disturb the
    // codes 0x205 to 0x207.
    for (const Atom &a : Atoms()) {
        if (a.atom.job_chain == reinterpret_cast<uint64_t>(&word))
            codes.push_back(a.atom.core_requirements & 0x3ffu & ~0x20u);
    }
    EXPECT_EQ(codes, (std::vector<uint32_t>{0x206, 0x207, 0x205})) << "in list order; kind 5 enqueues nothing";
    for (const Atom &a : Atoms()) {
        EXPECT_NE(a.atom.job_chain, reinterpret_cast<uint64_t>(ignored->first_job));
    }
}

TEST_F(GfxQueueTest, HeapsAreReservedByClassAndReturnedByTheNextSubmission)
{
    // The page count comes from the chain: a large heap takes 0x17000 even with 100 vertices, 1
    // and 256 vertices take 0x800, and 0 or 257 take 0x5000. Commit and growth follow the record's
    // size class, 64 and 32 for class 0, 1 and 4 for class 1. The bin depends on the heap kind,
    // and for the 0x800-page kind also on the class.
    struct {
        uint8_t large;
        uint32_t vertices;
        uint8_t size_class;
        uint64_t pages, commit, growth;
        uint8_t bin;
        bool normal_id;
    } const cases[] = {
        {1, 100, 1, 0x17000, 1, 4, 0, true}, {0, 0, 0, 0x5000, 64, 32, 1, true}, {0, 257, 0, 0x5000, 64, 32, 1, true},
        {0, 256, 1, 0x800, 1, 4, 2, false},  {0, 1, 0, 0x800, 64, 32, 3, false},
    };
    for (const auto &c : cases) {
        gfx_heap_record record = {};
        record.size_class = c.size_class;
        gfx_job_chain *chain = Chain(GFX_CHAIN_GPU, 0x01);
        chain->large_heap = c.large;
        chain->vertex_total = c.vertices;
        chain->heaps_reserve[0] = &record;
        chain->heap_counts[0] = 1;
        size_t before = AtomsWithCore(gfx_queue_test::kJitAlloc).size();
        ASSERT_EQ(Submit({List({chain})}), 0u);
        ASSERT_EQ(q.heap_count, 1u);
        EXPECT_EQ(q.outstanding[0], 1);
        // Identifiers are one-based: id belongs to device->slots[id - 1]. 1 to 12 are the normal
        // slots, and the 0x800-page heaps get one outside that range.
        uint8_t id = q.heap_ids[0];
        EXPECT_EQ(id >= 1 && id <= 12, c.normal_id) << +id;
        EXPECT_TRUE(device->slots[id - 1].in_use);
        EXPECT_EQ(record.word12, 64u);
        EXPECT_EQ(record.status_address, reinterpret_cast<uint64_t>(q.status_word));
        ASSERT_EQ(gfx_queue_finish(&q), 0u);
        std::vector<Atom> allocs = AtomsWithCore(gfx_queue_test::kJitAlloc);
        ASSERT_EQ(allocs.size(), before + 1);
        gfx_jit_alloc_entry e;
        ASSERT_EQ(allocs.back().array.size(), sizeof e);
        memcpy(&e, allocs.back().array.data(), sizeof e);
        EXPECT_EQ(e.heap_record, reinterpret_cast<uint64_t>(&record));
        EXPECT_EQ(e.pages, c.pages);
        EXPECT_EQ(e.commit_pages, c.commit);
        EXPECT_EQ(e.growth_pages, c.growth);
        EXPECT_EQ(e.bin, c.bin);
        EXPECT_EQ(e.id, id);
        EXPECT_EQ(e.usage, 1u) << "usage numbers start again with every submission";

        // The chain depends on its allocation command.
        const Atom *work = nullptr;
        // Kept in a local because work points into it; the vector returned by Atoms would
        // otherwise be gone after the loop.
        std::vector<Atom> atoms = Atoms();
        for (const Atom &a : atoms)
            if (a.atom.job_chain == Work(chain)->job_chain)
                work = &a;
        ASSERT_NE(work, nullptr);
        EXPECT_EQ(work->atom.pre_deps[0].atom_number, allocs.back().atom.atom_number);

        // A submission of nothing finishes the queue and gives the heap back.
        size_t frees = AtomsWithCore(gfx_queue_test::kJitFree).size();
        ASSERT_EQ(Submit({}), 0u);
        EXPECT_EQ(q.heap_count, 0u);
        EXPECT_EQ(q.heap_slots[0], nullptr);
        EXPECT_FALSE(device->slots[id - 1].in_use);
        std::vector<Atom> freed = AtomsWithCore(gfx_queue_test::kJitFree);
        ASSERT_EQ(freed.size(), frees + 1);
        EXPECT_EQ(freed.back().array, std::vector<uint8_t>{id});
    }
}

TEST_F(GfxQueueTest, AChainThatEndsAHeapFreesItAfterItself)
{
    gfx_heap_record records[2] = {};
    gfx_job_chain *first = Chain(GFX_CHAIN_GPU, 0x01);
    // heaps_reserve is counted by heap_counts[0] and heaps_release by heap_counts[1]. Both
    // reservations end up in a single allocation command, and the fragment chain gives up the
    // second record.
    first->heaps_reserve[0] = &records[0];
    first->heaps_reserve[1] = &records[1];
    first->heap_counts[0] = 2;
    gfx_job_chain *last = Chain(GFX_CHAIN_FRAGMENT, 0x02, GFX_JOB_FRAGMENT);
    last->heaps_release[0] = &records[1];
    last->heap_counts[1] = 1;
    ASSERT_EQ(Submit({List({first, last})}), 0u);
    EXPECT_EQ(q.heap_count, 1u) << "the first heap stays reserved";
    // records[1] has left the queue's slots although its work may still be running; the free
    // command's dependency on the fragment atom, checked below, keeps the memory until then.
    EXPECT_EQ(q.heap_slots[0], &records[0]);
    ASSERT_EQ(gfx_queue_finish(&q), 0u);

    std::vector<Atom> allocs = AtomsWithCore(gfx_queue_test::kJitAlloc);
    ASSERT_EQ(allocs.size(), 1u);
    gfx_jit_alloc_entry e[2];
    ASSERT_EQ(allocs[0].array.size(), sizeof e);
    memcpy(e, allocs[0].array.data(), sizeof e);
    EXPECT_EQ(e[0].usage, 1u);
    EXPECT_EQ(e[1].usage, 2u);
    EXPECT_NE(e[0].id, e[1].id);
    std::vector<Atom> frees = AtomsWithCore(gfx_queue_test::kJitFree);
    ASSERT_EQ(frees.size(), 1u);
    // Just the second identifier is freed here. The first stays with the queue until a later
    // submission or term returns it.
    EXPECT_EQ(frees[0].array, std::vector<uint8_t>{e[1].id});
    const Atom *fragment = nullptr;
    std::vector<Atom> atoms = Atoms();
    for (const Atom &a : atoms)
        if (a.atom.job_chain == Work(last)->job_chain)
            fragment = &a;
    ASSERT_NE(fragment, nullptr);
    EXPECT_EQ(frees[0].atom.pre_deps[0].atom_number, fragment->atom.atom_number) << "freed after the chain";
    // The device hands the identifier on with the free command as its last
    // user.
    EXPECT_NE(device->slots[e[1].id - 1].event, nullptr);
    EXPECT_FALSE(device->slots[e[1].id - 1].in_use);

    // A queue that goes with a heap still reserved gives its identifier back.
    EXPECT_TRUE(device->slots[e[0].id - 1].in_use);
    gfx_queue_term(&q);
    EXPECT_FALSE(device->slots[e[0].id - 1].in_use);
    EXPECT_EQ(AtomsWithCore(gfx_queue_test::kJitFree).size(), 2u);
    gfx_queue_clear(&q);
}

TEST_F(GfxQueueTest, FailedSubmissionsGiveEverythingBackAndLeaveTheSemaphoreAtSix)
{
    gfx_heap_record records[3] = {};
    // A third reservation while two are held would take a slot in use.
    gfx_job_chain *two = Chain(GFX_CHAIN_GPU, 0x01);
    two->heaps_reserve[0] = &records[0];
    two->heaps_reserve[1] = &records[1];
    two->heap_counts[0] = 2;
    gfx_job_chain *third = Chain(GFX_CHAIN_GPU, 0x01);
    third->heaps_reserve[0] = &records[2];
    third->heap_counts[0] = 1;
    gfx_job_chain *never = Chain(GFX_CHAIN_GPU, 0x01);
    EXPECT_EQ(Submit({List({two, third}), List({never})}), 3u);
    EXPECT_EQ(q.heap_count, 0u);
    EXPECT_EQ(DeviceSemaphore(), 6);
    // The first chain's two identifiers must be free again, although the failure comes from the
    // chain after it; one left in use would be lost to later reservations.
    for (const gfx_jit_slot &slot : device->slots) {
        EXPECT_FALSE(slot.in_use);
    }
    EXPECT_EQ(Work(never)->job_chain, 0u) << "nothing after the failure is enqueued";

    // No identifier left: every normal slot is taken.
    for (uint32_t i = 0; i < GFX_JIT_NORMAL_SLOTS; i++)
        device->slots[i].in_use = 1;
    gfx_job_chain *starved = Chain(GFX_CHAIN_GPU, 0x01);
    // A large heap needs a normal slot, so with all of them taken the submission returns 2, a
    // different status from the 3 above. The chain in front of it reserves nothing.
    starved->large_heap = 1;
    starved->heaps_reserve[0] = &records[0];
    starved->heap_counts[0] = 1;
    EXPECT_EQ(Submit({List({Chain(GFX_CHAIN_GPU, 0x01), starved})}), 2u);
    EXPECT_EQ(q.heap_count, 0u);
    EXPECT_EQ(DeviceSemaphore(), 6);
    for (uint32_t i = 0; i < GFX_JIT_NORMAL_SLOTS; i++)
        device->slots[i].in_use = 0;
}

TEST_F(GfxQueueTest, WithThePageAStreamZeroChainListsOneResourceFewer)
{
    // The page of a protected queue, as its handle would read.
    q.page = 0x7f0000123000ull | 0x5;
    // The low bits of the handle, 0x5, do not reach the lists: the page entry is 0x7f0000123000.
    // Ordinary resources get bit 0 set, 0x1000 becoming 0x1001, while the page goes in without it.
    const uint64_t stream0[] = {0x1000, 0x2000};
    const uint64_t stream1[] = {0x3000, 0x4000};
    resources[0] = stream0;
    resources[1] = stream1;
    resource_counts[0] = 2;
    resource_counts[1] = 2;
    gfx_job_chain *vertex = Chain(GFX_CHAIN_GPU, 0x01);
    gfx_job_chain *fragment = Chain(GFX_CHAIN_FRAGMENT, 0x02, GFX_JOB_FRAGMENT);
    gfx_job_chain *both = Chain(GFX_CHAIN_GPU, 0x03);
    gfx_job_chain *none = Chain(GFX_CHAIN_GPU, 0x01);
    vertex->external_resources = fragment->external_resources = both->external_resources = 1;
    g_enqueued.clear();
    g_lists.clear();
    gfxp_queue_seams_current.enqueued = RecordResources;
    ASSERT_EQ(Submit({List({vertex, fragment, both, none})}, nullptr, 0, 1), 0u);
    gfxp_queue_seams_current.enqueued = nullptr;
    EXPECT_EQ(q.page_in_resource_lists, 1);
    const uint64_t page = 0x7f0000123000ull;
    ASSERT_EQ(g_enqueued.size(), 4u);
    EXPECT_EQ(g_enqueued[0], (std::vector<uint64_t>{2, 0x1001, 0x2001})) << "the page left out";
    // A list is its count, the resources of the chain's streams in stream order, then the page.
    // Two plus the page make 3 for stream 1, and four plus the page make 5 for both streams.
    EXPECT_EQ(g_enqueued[1], (std::vector<uint64_t>{3, 0x3001, 0x4001, page}));
    EXPECT_EQ(g_enqueued[2], (std::vector<uint64_t>{5, 0x1001, 0x2001, 0x3001, 0x4001, page}));
    EXPECT_TRUE(g_enqueued[3].empty()) << "a chain without the byte takes no list";
    // The stream 0 list also holds three entries. Its count is lowered to 2 while the chain is
    // enqueued, which hides the page at the end, and the raw pointer shows it back at 3.
    EXPECT_EQ(g_lists[0][0], 3u) << "the count is set back once the chain was enqueued";

    // Without the page flag there is no page entry.
    resource_counts[1] = 1;
    // q.page is still set; what leaves the entry out is the flag missing from this call. With the
    // count at 1, the second resource drops out as well.
    gfx_job_chain *plain = Chain(GFX_CHAIN_FRAGMENT, 0x02, GFX_JOB_FRAGMENT);
    plain->external_resources = 1;
    g_enqueued.clear();
    gfxp_queue_seams_current.enqueued = RecordResources;
    ASSERT_EQ(Submit({List({plain})}), 0u);
    gfxp_queue_seams_current.enqueued = nullptr;
    ASSERT_EQ(g_enqueued.size(), 1u);
    EXPECT_EQ(g_enqueued[0], (std::vector<uint64_t>{1, 0x3001}));
    ASSERT_EQ(gfx_queue_finish(&q), 0u);
    uint32_t listed = 0;
    for (const Atom &a : Atoms())
        if (a.atom.job_chain == Work(plain)->job_chain) {
            EXPECT_EQ(a.atom.external_resource_count, 1u);
            listed++;
        }
    EXPECT_EQ(listed, 1u);

    // One array given for two streams: a chain on both lists it once.
    resources[1] = stream0;
    resource_counts[1] = 2;
    gfx_job_chain *shared = Chain(GFX_CHAIN_GPU, 0x03);
    shared->external_resources = 1;
    g_enqueued.clear();
    gfxp_queue_seams_current.enqueued = RecordResources;
    ASSERT_EQ(Submit({List({shared})}), 0u);
    gfxp_queue_seams_current.enqueued = nullptr;
    ASSERT_EQ(g_enqueued.size(), 1u);
    // Listing the array per stream would give four entries; the two streams share one pointer and
    // give two.
    EXPECT_EQ(g_enqueued[0], (std::vector<uint64_t>{2, 0x1001, 0x2001}));
    ASSERT_EQ(gfx_queue_finish(&q), 0u);
    // The handle was made up for this test and must not stay in the queue.
    q.page = 0;
}

TEST_F(GfxQueueTest, EveryEnqueuedChainKeepsTheHolderUntilItCompletes)
{
    CountedHolder holder;
    ASSERT_GE(holder.fd, 0);
    // The caller's reference, which the submission drops.
    holder.header.count = 1;
    // Manual completion keeps both chains running, so the count can be read at a known point: 1
    // from the caller, 2 taken for the chains, 1 dropped by the submission.
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    gfx_job_chain_list *list = List({Chain(GFX_CHAIN_GPU, 0x01), Chain(GFX_CHAIN_FRAGMENT, 0x02, GFX_JOB_FRAGMENT)});
    list->holder = &holder.header;
    ASSERT_EQ(Submit({list}), 0u);
    EXPECT_EQ(__atomic_load_n(&holder.header.count, __ATOMIC_SEQ_CST), 2u) << "one per chain still running";
    ASSERT_EQ(gfx_queue_flush(&q, nullptr), 0u);
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    uint64_t value = 0;
    // The descriptor blocks, so this read waits for the destroy callback. The holder is a local
    // and must not go out of scope before that, since the chains still refer to it.
    ASSERT_EQ(read(holder.fd, &value, sizeof value), 8) << "destroyed once both chains completed";
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(__atomic_load_n(&holder.header.count, __ATOMIC_SEQ_CST), 0u);
}

TEST_F(GfxQueueTest, OutputEventsFollowTheOutputStreams)
{
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    // The three chains use streams 0, 1 and 3, and q.pairs is indexed by stream. That is why the
    // compute chain's event is pairs[3] and not pairs[2].
    gfx_job_chain *vertex = Chain(GFX_CHAIN_GPU, 0x01);
    gfx_job_chain *fragment = Chain(GFX_CHAIN_FRAGMENT, 0x02, GFX_JOB_FRAGMENT);
    gfx_job_chain *compute = Chain(GFX_CHAIN_GPU, 0x08);
    cmar_event *out[2] = {};
    // The render buffer's mask: streams 1 and 5.
    ASSERT_EQ(Submit({List({vertex, fragment, compute})}, out, 34), 0u);
    ASSERT_NE(out[0], nullptr);
    ASSERT_NE(out[1], nullptr);
    // The compute chain is the later kind-0 chain, but stream 3 is excluded, so the vertex chain
    // gives this event. The mask 34 = 2 + 32 matches the fragment chain alone.
    EXPECT_EQ(out[1], q.pairs[0].completion) << "the last kind-0 chain off streams 2, 3 and 6";
    EXPECT_EQ(out[0], q.pairs[1].completion) << "the one chain on the output streams";
    cmar_event *last = nullptr;
    ASSERT_EQ(gfx_queue_get_last_event(&q, &last), 0u);
    EXPECT_EQ(last, q.pairs[3].completion) << "the event of the submission's last chain";
    cmar_event_release(last);
    cmar_event_release(out[0]);
    cmar_event_release(out[1]);

    // Two chains on the output streams are joined.
    out[0] = out[1] = nullptr;
    gfx_job_chain *a = Chain(GFX_CHAIN_GPU, 0x04);
    gfx_job_chain *b = Chain(GFX_CHAIN_GPU, 0x04);
    ASSERT_EQ(Submit({List({a, b})}, out, 4), 0u);
    ASSERT_NE(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr) << "stream 2 chains never give out[1]";
    // Both chains are on stream 2. The pair's completion belongs to one chain, so the caller gets
    // a separate event that covers both.
    EXPECT_NE(out[0], q.pairs[2].completion);
    EXPECT_FALSE(gfxp_event_final(out[0]));
    ASSERT_EQ(gfx_queue_flush(&q, nullptr), 0u);
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    EXPECT_EQ(cmar_event_wait(out[0]), 0);
    cmar_event_release(out[0]);
}

TEST_F(GfxQueueTest, MarkersAndHostCallbacksCompleteAfterTheWorkSoFar)
{
    ASSERT_EQ(gfx_queue_add_host_callback(&q, nullptr, nullptr), 0u);
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    ASSERT_EQ(Submit({List({Chain(GFX_CHAIN_GPU, 0x01)})}), 0u);
    // Non-blocking, so the read taken while the chain runs fails at once instead of hanging the
    // test.
    int fd = eventfd(0, EFD_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(gfx_queue_add_host_callback(&q, WakeOnce, &fd), 0u);
    cmar_event *marker = nullptr;
    ASSERT_EQ(gfx_queue_enqueue_marker(&q, &marker), 0u);
    ASSERT_NE(marker, nullptr);
    Atoms(1);
    uint64_t value = 0;
    EXPECT_EQ(read(fd, &value, sizeof value), -1) << "the chain still runs";
    EXPECT_FALSE(gfxp_event_final(marker));
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    EXPECT_EQ(cmar_event_wait(marker), 0);
    cmar_event_release(marker);
    ASSERT_EQ(gfx_queue_finish(&q), 0u);
    pollfd p = {fd, POLLIN, 0};
    // Reads on this descriptor do not wait, so poll waits for the callback first. The counter adds
    // up repeated writes, so a second call made by then would read as 2.
    ASSERT_EQ(poll(&p, 1, -1), 1);
    ASSERT_EQ(read(fd, &value, sizeof value), 8);
    EXPECT_EQ(value, 1u) << "called once";
    close(fd);
}

// A primary whose executed secondary has been reset since would run jobs
// from the command memory the secondary gave back: the whole submission is
// refused before anything is enqueued, also through a secondary's own
// secondary; executed again after its reset, the secondary is current.
TEST_F(GfxQueueTest, AListWhoseExecutedSecondaryWasResetIsRefusedWhole)
{
    gfx_job_chain_list *inner = List({});
    gfx_job_chain_list *secondary = List({});
    gfx_job_chain_list *before = List({Chain(GFX_CHAIN_GPU, 0x01)});
    gfx_job_chain_list *primary = List({Chain(GFX_CHAIN_GPU, 0x01)});
    gfx_executed_list nodes[3];
    gfx_job_chain_list_add_executed(secondary, &nodes[0], inner);
    gfx_job_chain_list_add_executed(primary, &nodes[1], secondary);
    EXPECT_TRUE(gfx_job_chain_list_current(primary));
    // Initialising the list again is the reset. The primary does not hold inner directly, so
    // refusing it means following secondary's links too.
    gfx_job_chain_list_init(inner);
    EXPECT_FALSE(gfx_job_chain_list_current(secondary));
    EXPECT_EQ(Submit({before, primary}), GFX_STATUS_SECONDARY_RESET);
    EXPECT_EQ(before->submitted, 0u);
    ASSERT_EQ(gfx_queue_finish(&q), 0u);
    EXPECT_TRUE(Atoms().empty());

    gfx_job_chain_list *again = List({Chain(GFX_CHAIN_GPU, 0x01)});
    // Executing inner after its reset records it in its present state, so the earlier reset no
    // longer matters for this list.
    gfx_job_chain_list_add_executed(again, &nodes[2], inner);
    ASSERT_EQ(Submit({again}), 0u);
    ASSERT_EQ(gfx_queue_finish(&q), 0u);
    EXPECT_EQ(Atoms().size(), 1u);
}

// A secondary executed into two lists: each list's chain, the first with
// the secondary's job and the second with a copy, gives the secondary's
// query slot its event when it is submitted.
TEST_F(GfxQueueTest, EveryListThatExecutedASecondarySignalsItsQuerySlot)
{
    gfx_query_slot slot;
    gfx_query_slot_clear(&slot);
    alignas(64) uint64_t block[8] = {};
    ASSERT_EQ(gfx_query_slot_init(&slot, device, 3, reinterpret_cast<uint64_t>(block)), 0u);
    // One block serves both cursors: command memory for the GPU in the first 4096 bytes, host
    // records in the second.
    alignas(64) uint8_t store[8192] = {};
    gfx_cmd_cursor cursor = {};
    cursor.gpu = store;
    cursor.host = store + 4096;
    gfx_job_chain *work = Chain(GFX_CHAIN_GPU, 0x01);
    gfx_job_chain_add_query_slot(work, &cursor, &slot);
    gfx_job_chain_list *secondary = List({work});
    gfx_job_chain_list *first = List({});
    gfx_job_chain_list *second = List({});
    gfx_secondary_list_splice(first, &cursor, secondary);
    gfx_secondary_list_splice(second, &cursor, secondary);
    ASSERT_NE(second->first->first_job, work->first_job);

    ASSERT_EQ(Submit({first}), 0u);
    ASSERT_EQ(gfx_queue_finish(&q), 0u);
    cmar_event *signalled = slot.event;
    ASSERT_NE(signalled, nullptr);
    // Holds the first event so that its address cannot be reused; otherwise the comparison with
    // the second event could fail by chance.
    cmar_event_retain(signalled);
    ASSERT_EQ(Submit({second}), 0u);
    ASSERT_EQ(gfx_queue_finish(&q), 0u);
    EXPECT_NE(slot.event, nullptr);
    EXPECT_NE(slot.event, signalled) << "the second list's chain signals the slot too";
    cmar_event_release(signalled);
    std::vector<Atom> atoms = Atoms(2);
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[0].atom.job_chain, reinterpret_cast<uint64_t>(work->first_job));
    EXPECT_EQ(atoms[1].atom.job_chain, reinterpret_cast<uint64_t>(second->first->first_job));
    // The slot still refers to the second event, and as a local it has no fixture to release it.
    gfx_query_slot_term(&slot);
}

// Leaves the queue uninitialised, so the test can run clear, init and term itself with its own
// arguments.
class GfxQueueInitTest : public GfxQueueTest {
  protected:
    bool InitQueue() override { return false; }
};

TEST_F(GfxQueueInitTest, SetUpAndTermOfTheQueueAndItsBasePart)
{
    cmar_event *last = nullptr;
    EXPECT_EQ(gfx_queue_get_last_event(nullptr, &last), 2u);
    EXPECT_EQ(last, nullptr);
    // Priority kinds map to the runtime's priorities; others leave it.
    const uint32_t kinds[] = {0, 1, 2, 7};
    // Kinds 0, 1 and 2 give 2, 0 and 1. Kind 7 has no mapping and leaves 0 in place, the same
    // value kind 1 sets.
    const uint8_t priorities[] = {2, 0, 1, 0};
    for (size_t i = 0; i < 4; i++) {
        gfx_queue_clear(&q);
        EXPECT_EQ(q.next_mask_bit, 1u);
        ASSERT_EQ(gfx_queue_init(&q, device, kinds[i], 0), 0u);
        EXPECT_EQ(q.cmar->priority, priorities[i]) << kinds[i];
        EXPECT_EQ(q.has_stream, 1);
        EXPECT_GE(q.stream, 0);
        ASSERT_NE(q.status_word, nullptr);
        EXPECT_EQ(*q.status_word, 0u);
        EXPECT_EQ(q.executor, cctx_get_gl_executor(ctx));
        EXPECT_NE(q.metadata, nullptr);
        // Before the first submission the last event is a completed one.
        ASSERT_EQ(gfx_queue_get_last_event(&q, &last), 0u);
        EXPECT_EQ(cmar_event_get_status(last), 0);
        cmar_event_release(last);
        gfx_queue_term(&q);
        EXPECT_EQ(q.has_stream, 0);
        EXPECT_EQ(q.cmar, nullptr);
    }

    // The kernel refuses the stream: no fences, but a working queue whose
    // term destroys neither stream nor semaphore.
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 24, EINVAL, 0, 1), 0u);
    gfx_queue_clear(&q);
    ASSERT_EQ(gfx_queue_init(&q, device, 0, 0), 0u);
    EXPECT_EQ(q.has_stream, 0);
    EXPECT_EQ(q.stream, -1);
    ASSERT_EQ(Submit({List({Chain(GFX_CHAIN_GPU, 0x01)})}), 0u);
    ASSERT_EQ(gfx_queue_finish(&q), 0u);
    gfx_queue_term(&q);

    // No protected-memory provider: the page cannot be had.
    gfx_queue_clear(&q);
    EXPECT_EQ(gfx_queue_init(&q, device, 0, 1), 2u);
    EXPECT_EQ(q.page, 0u);
    EXPECT_EQ(q.page_wanted, 1);
    // Term is also called after a failed init, and must cope with a queue that is partly set up.
    gfx_queue_term(&q);
    gfx_queue_clear(&q);
}
