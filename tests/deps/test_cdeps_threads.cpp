// Many submitters record reads and writes on a tree of trackers while
// "GPU" threads run the work once its dependencies are done. Every job
// checks that it sees exactly the data the tracker promised: a reader the
// last write recorded before it, a writer all earlier reads done and no
// later one started. The data is plain memory, so ThreadSanitizer also
// checks that the events' completion orders the accesses.

#include <condition_variable>
#include <deque>
#include <random>
#include <thread>

#include "tests/deps/cdeps_fakes.h"

namespace cdepstest {
namespace {

constexpr int kLeaves = 3;
constexpr int kSubmitters = 6;
constexpr int kRunners = 4;
constexpr int kOpsPerSubmitter = 300;

struct Job {
    bool write = false;
    bool stop = false;
    std::vector<int> leaves;
    std::vector<int> expect_value;
    std::vector<int> expect_reads;
    int seq = 0;
    cmar_dependency_list *deps = nullptr;
    cmar_event *event = nullptr;
};

struct Leaf {
    int value = 0; // plain: only the dependencies order it
    std::atomic<int> reads_done{0};
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
};

struct Shared {
    std::mutex tree_mutex; // the owner's serialisation of the tree
    int model_value[kLeaves] = {};
    int model_reads[kLeaves] = {};
    int next_seq = 1;
    std::mutex queue_mutex;
    std::condition_variable queue_cv;
    std::deque<Job *> queue;
    Leaf leaves[kLeaves];
    std::atomic<int> violations{0};
    std::atomic<int> reads{0}, writes{0};
};

void run_job(Shared &s, Job *job)
{
    for (cmar_event *e : entries(job->deps))
        cmar_event_wait(e);
    for (size_t i = 0; i < job->leaves.size(); i++) {
        Leaf &l = s.leaves[job->leaves[i]];
        if (job->write) {
            if (l.writers.fetch_add(1) != 0 || l.readers.load() != 0)
                s.violations++;
            if (l.value != job->expect_value[i] || l.reads_done.load() != job->expect_reads[i])
                s.violations++;
            l.value = job->seq;
            l.writers.fetch_sub(1);
        } else {
            l.readers.fetch_add(1);
            if (l.writers.load() != 0 || l.value != job->expect_value[i])
                s.violations++;
            l.readers.fetch_sub(1);
            l.reads_done.fetch_add(1);
        }
    }
    cmar_dependency_list_release(job->deps);
    cmar_event_set_status(job->event, 0);
    cmar_event_release(job->event);
}

using Threads = CdepsTest;

TEST_F(Threads, WritersAndReadersOnATreeHonourEveryDependency)
{
    // root -> {a -> {a1, a2}, b -> {b1}}; a1, a2 and b1 are the leaves.
    cdeps_tracker root, a, b, a1, a2, b1;
    struct Node {
        cdeps_tracker *t;
        std::vector<int> leaves;
    };
    const Node nodes[] = {{&root, {0, 1, 2}}, {&a, {0, 1}}, {&b, {2}}, {&a1, {0}}, {&a2, {1}}, {&b1, {2}}};
    for (const Node &n : nodes)
        cdeps_tracker_init(n.t, ctx);
    cdeps_tracker_attach(&root, &a);
    cdeps_tracker_attach(&root, &b);
    cdeps_tracker_attach(&a, &a1);
    cdeps_tracker_attach(&a, &a2);
    cdeps_tracker_attach(&b, &b1);

    Shared s;
    std::vector<std::thread> runners;
    for (int i = 0; i < kRunners; i++) {
        runners.emplace_back([&s] {
            for (;;) {
                Job *job;
                {
                    std::unique_lock<std::mutex> lock(s.queue_mutex);
                    s.queue_cv.wait(lock, [&s] { return !s.queue.empty(); });
                    job = s.queue.front();
                    s.queue.pop_front();
                }
                if (job->stop) {
                    delete job;
                    return;
                }
                run_job(s, job);
                delete job;
            }
        });
    }

    std::vector<std::thread> submitters;
    for (int i = 0; i < kSubmitters; i++) {
        submitters.emplace_back([&, i] {
            std::mt19937 rng(1234u + static_cast<unsigned>(i));
            for (int op = 0; op < kOpsPerSubmitter; op++) {
                const Node &n = nodes[rng() % 6];
                auto *job = new Job;
                job->write = rng() % 10 < 3;
                job->leaves = n.leaves;
                job->deps = cmar_dependency_list_get(ctx);
                job->event = cmar_user_event_create(ctx);
                if (job->deps == nullptr || job->event == nullptr) {
                    s.violations++;
                    delete job;
                    continue;
                }
                // Recording and queueing happen in one order: a job only
                // ever waits for jobs queued before it.
                std::lock_guard<std::mutex> tree(s.tree_mutex);
                uint32_t r = job->write ? cdeps_tracker_add_write_after(n.t, job->deps, job->event, nullptr)
                                        : cdeps_tracker_add_read_after(n.t, job->deps, job->event, nullptr);
                if (r != 0)
                    s.violations++;
                job->seq = s.next_seq++;
                for (int leaf : n.leaves) {
                    job->expect_value.push_back(s.model_value[leaf]);
                    job->expect_reads.push_back(s.model_reads[leaf]);
                    if (job->write)
                        s.model_value[leaf] = job->seq;
                    else
                        s.model_reads[leaf]++;
                }
                (job->write ? s.writes : s.reads)++;
                std::lock_guard<std::mutex> q(s.queue_mutex);
                s.queue.push_back(job);
                s.queue_cv.notify_one();
            }
        });
    }
    for (std::thread &t : submitters)
        t.join();
    {
        std::lock_guard<std::mutex> q(s.queue_mutex);
        for (int i = 0; i < kRunners; i++) {
            auto *stop = new Job;
            stop->stop = true;
            s.queue.push_back(stop);
        }
        s.queue_cv.notify_all();
    }
    for (std::thread &t : runners)
        t.join();

    EXPECT_EQ(s.violations, 0);
    EXPECT_GT(s.reads, 0);
    EXPECT_GT(s.writes, 0);
    for (int leaf = 0; leaf < kLeaves; leaf++) {
        EXPECT_EQ(s.leaves[leaf].value, s.model_value[leaf]);
        EXPECT_EQ(s.leaves[leaf].reads_done, s.model_reads[leaf]);
    }
    // Every event finished: a walk leaves nothing behind anywhere.
    EXPECT_EQ(cdeps_tracker_for_each_dependency(
                  &root, [](cdeps_slot *, void *) { return 1u; }, nullptr),
              0u);
    EXPECT_EQ(root.own_reads + root.own_writes + root.subtree_reads + root.subtree_writes, 0);
    for (cdeps_tracker *t : {&a1, &a2, &b1, &a, &b, &root})
        cdeps_tracker_term(t);
}

} // namespace
} // namespace cdepstest
