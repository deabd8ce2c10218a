#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/src/vexa_base_internal.h"
#include "device/vexa_cctx.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// The job-submit records BASE sends, as the device saw them.
std::vector<std::vector<unsigned char>> *g_submits;

int spy_ioctl(int fd, unsigned long request, void *arg)
{
    if (request == BASEP_CMD_JOB_SUBMIT && g_submits != nullptr && arg != nullptr) {
        auto *p = static_cast<unsigned char *>(arg);
        g_submits->emplace_back(p, p + 16);
    }
    return kgate_ioctl(fd, request, arg);
}

const base_syscalls spy_table = {kgate_open, kgate_close, kgate_fstat, spy_ioctl, kgate_mmap, kgate_munmap, kgate_read};

class BaseJobs : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        g_submits = &submits_;
        basep_syscalls_override(&spy_table);
        ctx_ = static_cast<cctx_device_context *>(calloc(1, sizeof(cctx_device_context)));
        testing::internal::CaptureStdout();
        bool ok = base_context_init(ctx_, 0);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
    }
    void TearDown() override
    {
        base_context_term(ctx_);
        free(ctx_);
        basep_syscalls_override(nullptr);
        g_submits = nullptr;
        KgateTest::TearDown();
    }

    static base_jd_atom atom(uint8_t number, uint64_t udata0, uint64_t udata1)
    {
        base_jd_atom a;
        memset(&a, 0, sizeof a);
        a.atom_number = number;
        a.udata[0] = udata0;
        a.udata[1] = udata1;
        return a;
    }

    // Exactly `n` events through the driver's own read, with a bound that
    // turns a lost event into a failure instead of a hang.
    std::vector<base_jd_event> events(size_t n)
    {
        std::vector<base_jd_event> out;
        while (out.size() < n) {
            pollfd p = {base_get_event_fd(ctx_), POLLIN, 0};
            if (poll(&p, 1, 20000) != 1) {
                ADD_FAILURE() << "only " << out.size() << " of " << n << " events came";
                break;
            }
            base_jd_event buf[8];
            uint64_t got = base_jd_event_read(ctx_, buf, std::min<size_t>(8, n - out.size()));
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

    kgate_file_info info()
    {
        kgate_file_info i;
        EXPECT_EQ(kgate_file_info_get(basep_ctx(ctx_)->device_fd, &i), 0u);
        return i;
    }

    std::vector<std::vector<unsigned char>> submits_;
    cctx_device_context *ctx_ = nullptr;
};

TEST_F(BaseJobs, AtomsGoOutWithStride64AndComeBackAsTheirEvents)
{
    base_jd_atom atoms[3] = {atom(1, 0x1111, 0), atom(2, 0x2222, 0xc0ffee), atom(3, 0x3333, 0xfeed)};
    atoms[0].job_chain = 0x10000;
    atoms[0].sequence_number = 77;
    atoms[0].core_requirements = 0x120;
    atoms[1].pre_deps[0] = {1, BASE_JD_DEP_TYPE_DATA};
    atoms[2].pre_deps[0] = {2, BASE_JD_DEP_TYPE_ORDER};
    atoms[2].pre_deps[1] = {1, BASE_JD_DEP_TYPE_DATA};
    ASSERT_EQ(base_jd_submit(ctx_, atoms, 3), 0u);

    ASSERT_EQ(submits_.size(), 1u);
    uint64_t address;
    uint32_t count, stride;
    memcpy(&address, submits_[0].data(), 8);
    memcpy(&count, submits_[0].data() + 8, 4);
    memcpy(&stride, submits_[0].data() + 12, 4);
    EXPECT_EQ(address, reinterpret_cast<uintptr_t>(atoms));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(stride, 64u);

    std::vector<base_jd_event> evs = events(3);
    ASSERT_EQ(evs.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(evs[i].event_code, BASE_JD_EVENT_DONE);
        EXPECT_EQ(evs[i].atom_number, atoms[i].atom_number);
        EXPECT_EQ(evs[i].udata[0], atoms[i].udata[0]);
        EXPECT_EQ(evs[i].udata[1], atoms[i].udata[1]);
    }
    EXPECT_EQ(info().atoms_completed, 3u);
}

TEST_F(BaseJobs, ARefusedSubmissionIsAStatusAndQueuesNothing)
{
    struct Case {
        const char *what;
        int fault; // 0: a malformed submission instead
        uint32_t status;
    };
    const Case cases[] = {
        {"out of memory", ENOMEM, 2},
        {"busy", EBUSY, 64},
        {"other refusal", EIO, 3},
        {"malformed", 0, 3},
    };
    base_jd_atom atoms[2] = {atom(1, 1, 1), atom(2, 2, 2)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault != 0) {
            ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, KGATE_CMD_JOB_SUBMIT, c.fault, 0, 1), 0u);
        } else {
            atoms[1].atom_number = 1;
        }
        EXPECT_EQ(base_jd_submit(ctx_, atoms, 2), c.status);
        atoms[1].atom_number = 2;
        EXPECT_EQ(info().atoms_submitted, 0u);
        EXPECT_EQ(info().atoms_in_flight, 0u);
    }
    EXPECT_EQ(base_jd_submit(ctx_, atoms, 0), 0u);
    EXPECT_EQ(base_jd_submit(ctx_, atoms, 2), 0u);
    EXPECT_EQ(events(2).size(), 2u);
}

TEST_F(BaseJobs, AnEventReadWithoutRoomReadsNothing)
{
    base_jd_atom a = atom(5, 0x55, 0x66);
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    ASSERT_EQ(base_jd_submit(ctx_, &a, 1), 0u);
    ASSERT_EQ(kgate_job_release(basep_ctx(ctx_)->device_fd, 5, KGATE_EVENT_JOB_DONE), 0u);
    pollfd p = {base_get_event_fd(ctx_), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    base_jd_event guard;
    memset(&guard, 0xa5, sizeof guard);
    EXPECT_EQ(base_jd_event_read(ctx_, &guard, 0), 0u);
    EXPECT_EQ(guard.event_code, 0xa5a5a5a5u) << "nothing written";
    std::vector<base_jd_event> evs = events(1);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].atom_number, 5);
    EXPECT_EQ(evs[0].udata[1], 0x66u);
}

// Threads submit chains through one connection, each with its own atom
// numbers, reusing them as soon as their events are back; one reader takes
// every event. Every atom must complete exactly once, each chain in order.
TEST_F(BaseJobs, ManyThreadsSubmittingThroughOneConnectionCompleteEveryAtomOnce)
{
    constexpr uint32_t kThreads = 8, kChain = 31, kRounds = 25;
    g_submits = nullptr; // the spy records from one thread only
    struct Slot {
        std::mutex mutex;
        std::condition_variable cv;
        uint32_t rounds_back = 0;
        uint32_t next_link = 0; // of the round being read
    };
    std::vector<Slot> slots(kThreads);
    std::vector<uint32_t> seen(kThreads * kRounds * kChain, 0);
    std::vector<std::string> faults;
    std::vector<uint32_t> refusals(kThreads, 0);

    std::thread reader([&] {
        size_t total = 0;
        while (total < seen.size()) {
            pollfd p = {base_get_event_fd(ctx_), POLLIN, 0};
            if (poll(&p, 1, 20000) != 1) {
                faults.push_back("events stopped coming");
                return;
            }
            base_jd_event buf[8];
            uint64_t got = base_jd_event_read(ctx_, buf, 8);
            for (uint64_t i = 0; i < got; i++) {
                const base_jd_event &e = buf[i];
                uint32_t t = static_cast<uint32_t>(e.udata[0]) - 1;
                uint32_t round = static_cast<uint32_t>(e.udata[1] >> 8), link = e.udata[1] & 0xff;
                if (e.event_code != BASE_JD_EVENT_DONE || t >= kThreads || round >= kRounds || link >= kChain ||
                    e.atom_number != 1 + t * kChain + link) {
                    faults.push_back("a foreign event");
                    continue;
                }
                seen[(t * kRounds + round) * kChain + link]++;
                total++;
                Slot &s = slots[t];
                std::lock_guard<std::mutex> lock(s.mutex);
                if (link != s.next_link)
                    faults.push_back("a chain out of order");
                s.next_link = link + 1;
                if (s.next_link == kChain) {
                    s.next_link = 0;
                    s.rounds_back++;
                    s.cv.notify_one();
                }
            }
        }
    });

    std::vector<std::thread> submitters;
    for (uint32_t t = 0; t < kThreads; t++) {
        submitters.emplace_back([&, t] {
            for (uint32_t round = 0; round < kRounds; round++) {
                base_jd_atom atoms[kChain];
                for (uint32_t link = 0; link < kChain; link++) {
                    atoms[link] = atom(static_cast<uint8_t>(1 + t * kChain + link), t + 1, round << 8 | link);
                    if (link > 0)
                        atoms[link].pre_deps[0] = {
                            static_cast<uint8_t>(atoms[link].atom_number - 1),
                            static_cast<uint8_t>(link % 2 ? BASE_JD_DEP_TYPE_DATA : BASE_JD_DEP_TYPE_ORDER)};
                }
                if (base_jd_submit(ctx_, atoms, kChain) != 0) {
                    refusals[t]++;
                    return;
                }
                // The numbers are ours again once every event is back.
                Slot &s = slots[t];
                std::unique_lock<std::mutex> lock(s.mutex);
                if (!s.cv.wait_for(lock, std::chrono::seconds(20), [&] { return s.rounds_back > round; }))
                    return;
            }
        });
    }
    for (std::thread &th : submitters)
        th.join();
    reader.join();

    EXPECT_EQ(faults, std::vector<std::string>());
    EXPECT_EQ(refusals, std::vector<uint32_t>(kThreads, 0));
    EXPECT_EQ(seen, std::vector<uint32_t>(seen.size(), 1));
    kgate_file_info i = info();
    EXPECT_EQ(i.atoms_submitted, seen.size());
    EXPECT_EQ(i.atoms_completed, seen.size());
    EXPECT_EQ(i.atoms_in_flight, 0u);
}

} // namespace
