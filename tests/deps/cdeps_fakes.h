#ifndef VEXA_TESTS_CDEPS_FAKES_H
#define VEXA_TESTS_CDEPS_FAKES_H

// What the tracker tests stand behind CDEPS: a copy queue over CMAR's own
// commands, surfaces whose instances count their references and copies,
// and a device context whose CDEPS entry takes those operations.

#include <gtest/gtest.h>

#include <semaphore.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "deps/vexa_cdeps_internal.h"
#include "device/vexa_cctx.h"

namespace cdepstest {

struct Gate {
    sem_t sem;
    Gate() { sem_init(&sem, 0, 0); }
    ~Gate() { sem_destroy(&sem); }
    void post() { sem_post(&sem); }
    void wait()
    {
        while (sem_wait(&sem) != 0) {
        }
    }
};

struct FakeTemplate;

struct FakeInstance {
    int id = 0;
    std::atomic<int> refs{0};
};

struct CopyRecord {
    int src, dst;
    bool has_region;
    cobj_kept_range region;
};

struct FakeTemplate {
    bool can_renew = true;
    FakeInstance *current = nullptr;
    uint64_t memory_flags = 0;
    uint32_t new_result = 0; // non-zero: new_instance fails with it
    int news = 0;
};

// Process-wide state the operation tables reach; one test at a time.
struct Fakes {
    std::mutex mutex;
    std::vector<std::unique_ptr<FakeInstance>> instances;
    std::vector<CopyRecord> copies;
    uint32_t copy_result = 0;
    Gate *copy_gate = nullptr; // copies wait on it when set
    std::atomic<int> enqueued{0};
    std::atomic<int> flushes{0};
    bool fail_queue_create = false;
    uint32_t fail_enqueue = 0;                // non-zero: enqueues fail with it
    std::atomic<bool> fail_cpu_memory{false}; // CMEM's CPU regions are refused
};
Fakes &fakes();

extern const cdeps_queue_ops kTestQueueOps;
extern const cdeps_cobj_ops kFakeCobjOps;

FakeInstance *new_instance(int refs);
FakeTemplate *as_fake(cobj_template *t);
inline cobj_template *as_cobj(FakeTemplate *t)
{
    return reinterpret_cast<cobj_template *>(t);
}
inline cobj_instance *as_cobj(FakeInstance *i)
{
    return reinterpret_cast<cobj_instance *>(i);
}
inline FakeInstance *as_fake(cobj_instance *i)
{
    return reinterpret_cast<FakeInstance *>(i);
}

// A device context over the kgate stand-in whose CDEPS entry uses `ops`.
cctx_device_context *context_create(const cdepsp_module_ops *ops);

class CdepsTest : public ::testing::Test {
  protected:
    cctx_device_context *ctx = nullptr;
    std::vector<cmar_event *> events;

    void SetUp() override
    {
        setenv("VEXA_KGATE_STANDIN", "1", 0);
        fakes().copies.clear();
        fakes().instances.clear();
        fakes().copy_result = 0;
        fakes().copy_gate = nullptr;
        fakes().enqueued = 0;
        fakes().flushes = 0;
        fakes().fail_queue_create = false;
        fakes().fail_enqueue = 0;
        fakes().fail_cpu_memory = false;
        const cdepsp_module_ops ops = {&kTestQueueOps, &kFakeCobjOps};
        ctx = context_create(&ops);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override
    {
        for (cmar_event *e : events) {
            if (cmar_event_get_status(e) > 0)
                cmar_event_set_status(e, 0);
            cmar_event_release(e);
        }
        if (ctx != nullptr)
            cctx_release(ctx);
    }
    // A pending user event the test owns.
    cmar_event *event()
    {
        cmar_event *e = cmar_user_event_create(ctx);
        EXPECT_NE(e, nullptr);
        events.push_back(e);
        return e;
    }
    static void finish(cmar_event *e, int32_t status = 0) { cmar_event_set_status(e, status); }
};

// Slots in use in a list, and its blocks.
uint32_t used_slots(const cdeps_slot_list &list);
uint32_t blocks(const cdeps_slot_list &list);

// Events of a dependency list, in order.
std::vector<cmar_event *> entries(cmar_dependency_list *list);

} // namespace cdepstest

#endif
