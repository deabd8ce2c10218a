/*
 * Records what a queue submits by swapping the runtime's jd_submit for record_submit, which copies
 * the atoms into one shared recorder and then passes them on. A test builds chains and lists with
 * Chain and List, sends them with Submit, waits with Atoms(n) and then inspects the copies. The
 * recorder's mutex guards the atoms, as submission can run on another thread than the test. The
 * fixture owns the chains, jobs and lists and keeps them until the queue has been terminated.
 */
#ifndef TEST_GFX_QUEUE_FIXTURE_H
#define TEST_GFX_QUEUE_FIXTURE_H

// A GFX queue over the real command runtime and the kgate stand-in, which
// completes job chains without running them. The atoms the runtime hands
// the kernel are recorded, with the arrays of the JIT commands, so tests
// can check what was enqueued, its order and its dependencies.

#include <gtest/gtest.h>

#include <pthread.h>
#include <semaphore.h>
#include <string.h>

#include <memory>
#include <vector>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_event.h"
#include "cmar/src/vexa_cmar_kernel.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "tests/gfx/gfx_fixture.h"

namespace gfx_queue_test {

// Core requirements of the runtime's own atoms, without the no-job bit
// the kernel connection may clear.
constexpr uint32_t kNoJob = 0x20;
// Compared after kNoJob is masked off, so core requirements of 0x229 and 0x209 both count as a JIT
// allocation.
constexpr uint32_t kJitAlloc = 0x209;
constexpr uint32_t kJitFree = 0x20a;
constexpr uint32_t kFenceTrigger = 0x202;

struct Atom {
    base_jd_atom atom;
    // Stays empty for other atoms.
    std::vector<uint8_t> array; // JIT entries or identifiers
};

struct Recorder {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    std::vector<Atom> atoms;
};

// One instance serves the whole test program, so atoms outlive a test until the next SetUp clears
// them.
inline Recorder &recorder()
{
    static Recorder r;
    return r;
}

inline uint32_t record_submit(cctx_device_context *ctx, const base_jd_atom *atoms, uint32_t count)
{
    Recorder &r = recorder();
    pthread_mutex_lock(&r.mutex);
    for (uint32_t i = 0; i < count; i++) {
        Atom a{atoms[i], {}};
        uint32_t core = atoms[i].core_requirements & ~kNoJob;
        size_t size = core == kJitAlloc ? CMAR_JIT_ALLOC_ENTRY_SIZE : core == kJitFree ? 1 : 0;
        // JIT atoms use job_chain as the address of a host array and external_resource_count as
        // its length: a free of 3 identifiers copies 3 bytes. Copying now lets a test read the
        // array after the submitter has dropped it.
        if (size != 0 && atoms[i].job_chain != 0) {
            const auto *p = reinterpret_cast<const uint8_t *>(atoms[i].job_chain);
            a.array.assign(p, p + size * atoms[i].external_resource_count);
        }
        r.atoms.push_back(a);
    }
    pthread_cond_broadcast(&r.cond);
    // Unlocked before the real submit, so a test woken by the broadcast may look at the atoms
    // before the kernel side has taken them.
    pthread_mutex_unlock(&r.mutex);
    return base_jd_submit(ctx, atoms, count);
}

// A job of `kind` with its host prefix, where chains can point.
struct Job {
    alignas(64) uint8_t bytes[64 + 256] = {};
    // The prefix ends exactly where the job begins, at offset 64, which keeps the job itself
    // aligned to 64 bytes.
    explicit Job(uint32_t kind) { gfx_job_prefix_write(bytes + 64 - GFX_JOB_PREFIX_SIZE, 0, kind); }
    uint8_t *job() { return bytes + 64; }
};

} // namespace gfx_queue_test

class GfxQueueTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        device = bc.device;
        gfx_queue_test::Recorder &r = gfx_queue_test::recorder();
        pthread_mutex_lock(&r.mutex);
        r.atoms.clear();
        pthread_mutex_unlock(&r.mutex);
        saved_ops = cmarp_kernel_ops_current;
        // Installed before gfx_queue_init, so that atoms sent from the queue's start on are
        // recorded.
        cmarp_kernel_ops_current.jd_submit = gfx_queue_test::record_submit;
        gfx_queue_clear(&q);
        if (InitQueue()) {
            ASSERT_EQ(gfx_queue_init(&q, device, GFX_QUEUE_PRIORITY_NORMAL, 0), 0u);
        }
    }

    void TearDown() override
    {
        // Whatever waits for release completes, so that finishing returns.
        EXPECT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
        // The queue ends while the hook is still in place and the lists and chains still exist,
        // since pending work may refer to them.
        gfx_queue_term(&q);
        cmarp_kernel_ops_current = saved_ops;
        for (gfx_job_chain_list *list : lists)
            delete list;
        GfxTest::TearDown();
    }

    // A fixture that overrides this to return false gets a cleared queue and starts it itself;
    // TearDown still terminates it.
    virtual bool InitQueue() { return true; }

    // Makes a chain of one job, which is both first and last. A job_kind of 0 leaves the chain
    // without jobs.
    gfx_job_chain *Chain(uint8_t kind, uint8_t stream_mask, uint32_t job_kind = GFX_JOB_COMPUTE)
    {
        chains.emplace_back(new gfx_job_chain{});
        gfx_job_chain *c = chains.back().get();
        c->kind = kind;
        c->stream_mask = stream_mask;
        c->event_index = -1;
        if (job_kind != 0) {
            jobs.emplace_back(new gfx_queue_test::Job(job_kind));
            c->first_job = c->last_job = jobs.back()->job();
        }
        return c;
    }

    gfx_job_chain_list *List(std::initializer_list<gfx_job_chain *> members)
    {
        auto *list = new gfx_job_chain_list;
        memset(static_cast<void *>(list), 0, sizeof *list);
        gfx_job_chain_list_init(list);
        // Chains are linked through their own next field, so a chain can be in one list at a time.
        for (gfx_job_chain *c : members)
            gfx_job_chain_append(list, c);
        lists.push_back(list);
        return list;
    }

    uint32_t Submit(std::initializer_list<gfx_job_chain_list *> submitted, cmar_event **out = nullptr,
                    uint32_t output_mask = 0, uint8_t page_flag = 0)
    {
        std::vector<gfx_job_chain_list *> v(submitted);
        // Resources are null with a count of 0 per stream unless the test fills the members before
        // calling.
        return gfx_queue_submit(&q, v.data(), static_cast<uint32_t>(v.size()), page_flag, nullptr, resources,
                                resource_counts, out, output_mask);
    }

    // Waits (without a time limit) until at least `n` atoms went out.
    std::vector<gfx_queue_test::Atom> Atoms(size_t n = 0)
    {
        gfx_queue_test::Recorder &r = gfx_queue_test::recorder();
        pthread_mutex_lock(&r.mutex);
        // Rechecked after each wake, because one broadcast may bring fewer atoms than asked for.
        // With n at 0 it returns at once with what is there.
        while (r.atoms.size() < n)
            pthread_cond_wait(&r.cond, &r.mutex);
        std::vector<gfx_queue_test::Atom> copy = r.atoms;
        pthread_mutex_unlock(&r.mutex);
        return copy;
    }

    // Does not wait, so call Atoms(n) first when the atoms may still be on their way.
    std::vector<gfx_queue_test::Atom> AtomsWithCore(uint32_t core)
    {
        std::vector<gfx_queue_test::Atom> out;
        for (const gfx_queue_test::Atom &a : Atoms()) {
            if ((a.atom.core_requirements & ~gfx_queue_test::kNoJob) == core)
                out.push_back(a);
        }
        return out;
    }

    static const cmar_gl_work_record *Work(const gfx_job_chain *c)
    {
        return reinterpret_cast<const cmar_gl_work_record *>(c->work);
    }

    // A null list gives an empty result, the same as a list without entries.
    static std::vector<cmar_dependency_entry> Entries(const cmar_dependency_list *list)
    {
        std::vector<cmar_dependency_entry> out;
        for (uint32_t i = 0; list != nullptr && i < list->entries.count; i++)
            out.push_back(*static_cast<cmar_dependency_entry *>(cmarp_array_at(&list->entries, i)));
        return out;
    }

    int DeviceSemaphore()
    {
        // A value of -1 remains if the semaphore cannot be read.
        int value = -1;
        EXPECT_EQ(sem_getvalue(&device->semaphore, &value), 0);
        return value;
    }

    bool NothingPending()
    {
        // The pending list is read under the runtime's own lock; the answer can be outdated once
        // that is released.
        pthread_mutex_lock(&q.cmar->mutex);
        bool none = q.cmar->pending == nullptr;
        pthread_mutex_unlock(&q.cmar->mutex);
        return none;
    }

    gfx_device *device = nullptr;
    gfx_queue q;
    cmarp_kernel_ops saved_ops;
    const uint64_t *resources[GFX_QUEUE_STREAMS] = {};
    uint32_t resource_counts[GFX_QUEUE_STREAMS] = {};
    // Held by pointer, so the addresses given to lists and jobs stay valid while these vectors
    // grow.
    std::vector<std::unique_ptr<gfx_job_chain>> chains;
    std::vector<std::unique_ptr<gfx_queue_test::Job>> jobs;
    std::vector<gfx_job_chain_list *> lists;
};

#endif
