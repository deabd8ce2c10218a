#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kgate/vexa_kgate_internal.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// The atom as the device reads it, written byte by byte so that these tests
// do not lean on the driver's own record.
struct Atom {
    uint8_t number;
    uint8_t dep0 = 0, type0 = 0, dep1 = 0, type1 = 0;
    uint64_t job_chain = 0;
    uint64_t udata0 = 0, udata1 = 0;
    uint32_t core = 0;
};

struct Event {
    uint32_t code;
    uint8_t number;
    uint64_t udata0, udata1;
};

std::vector<unsigned char> encode(const std::vector<Atom> &atoms)
{
    std::vector<unsigned char> bytes(atoms.size() * 64, 0);
    for (size_t i = 0; i < atoms.size(); i++) {
        unsigned char *p = &bytes[i * 64];
        const Atom &a = atoms[i];
        memcpy(p + 8, &a.job_chain, 8);
        memcpy(p + 16, &a.udata0, 8);
        memcpy(p + 24, &a.udata1, 8);
        p[44] = a.dep0;
        p[45] = a.type0;
        p[46] = a.dep1;
        p[47] = a.type1;
        p[48] = a.number;
        memcpy(p + 52, &a.core, 4);
    }
    return bytes;
}

struct SubmitRecord {
    uint64_t atoms;
    uint32_t count;
    uint32_t stride;
};

unsigned long submit_cmd(void)
{
    return _IOC(_IOC_WRITE, KGATE_IOCTL_TYPE, 2, 16);
}

// 0 or the errno of the refusal.
int submit_raw(int fd, const void *atoms, uint32_t count, uint32_t stride = 64)
{
    SubmitRecord rec = {reinterpret_cast<uintptr_t>(atoms), count, stride};
    return kgate_ioctl(fd, submit_cmd(), &rec) == 0 ? 0 : errno;
}

int submit(int fd, const std::vector<Atom> &atoms)
{
    std::vector<unsigned char> bytes = encode(atoms);
    return submit_raw(fd, bytes.data(), static_cast<uint32_t>(atoms.size()));
}

class KgateJobs : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        fd_ = open_ready();
        ASSERT_GE(fd_, 0);
    }
    // A descriptor of device 0 whose version is checked, or -1.
    static int open_ready()
    {
        int fd = kgate_open("/dev/vexa0", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        uint16_t version[2] = {11, 29};
        if (fd >= 0 && kgate_ioctl(fd, _IOC(_IOC_READ | _IOC_WRITE, KGATE_IOCTL_TYPE, 0, 4), version) != 0) {
            kgate_close(fd);
            return -1;
        }
        return fd;
    }
    void TearDown() override
    {
        if (fd_ >= 0)
            kgate_close(fd_);
        KgateTest::TearDown();
    }

    // Exactly `n` events; a generous bound turns a lost event into a failure
    // instead of a hang.
    std::vector<Event> events(size_t n)
    {
        std::vector<Event> out;
        while (out.size() < n) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 20000) != 1) {
                ADD_FAILURE() << "only " << out.size() << " of " << n << " events came";
                break;
            }
            unsigned char buf[24 * 16];
            size_t want = std::min<size_t>(16, n - out.size()) * 24;
            ssize_t got = kgate_read(fd_, buf, want);
            if (got < 0 && errno == EAGAIN)
                continue;
            EXPECT_GT(got, 0);
            EXPECT_EQ(got % 24, 0);
            for (ssize_t off = 0; off + 24 <= got; off += 24) {
                Event e;
                memcpy(&e.code, buf + off, 4);
                e.number = buf[off + 4];
                EXPECT_EQ(buf[off + 5] | buf[off + 6] | buf[off + 7], 0);
                memcpy(&e.udata0, buf + off + 8, 8);
                memcpy(&e.udata1, buf + off + 16, 8);
                out.push_back(e);
            }
        }
        return out;
    }

    // No event beyond those read, and none can come: nothing is in flight.
    void expect_drained(uint64_t completed)
    {
        kgate_file_info info;
        ASSERT_EQ(kgate_file_info_get(fd_, &info), 0u);
        EXPECT_EQ(info.atoms_in_flight, 0u);
        EXPECT_EQ(info.atoms_completed, completed);
        unsigned char buf[24];
        EXPECT_EQ(kgate_read(fd_, buf, sizeof buf), -1);
        EXPECT_EQ(errno, EAGAIN);
    }

    static std::vector<uint8_t> numbers(const std::vector<Event> &evs)
    {
        std::vector<uint8_t> out;
        for (const Event &e : evs)
            out.push_back(e.number);
        return out;
    }

    uint64_t submitted()
    {
        kgate_file_info info;
        EXPECT_EQ(kgate_file_info_get(fd_, &info), 0u);
        return info.atoms_submitted;
    }

    int fd_ = -1;
};

TEST_F(KgateJobs, EveryAtomGetsOneEventCarryingItsNumberAndUserData)
{
    std::vector<Atom> atoms;
    for (uint8_t n = 1; n <= 50; n++)
        atoms.push_back({n, 0, 0, 0, 0, 0x1000u * n, 0xabc0u + n, n % 3 == 0 ? 0 : 0x5000u + n});
    atoms[10].job_chain = 0; // merge atoms carry no chain and still complete
    ASSERT_EQ(submit(fd_, atoms), 0);
    std::vector<Event> evs = events(50);
    ASSERT_EQ(evs.size(), 50u);
    for (size_t i = 0; i < evs.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(evs[i].code, KGATE_EVENT_JOB_DONE);
        EXPECT_EQ(evs[i].number, atoms[i].number);
        EXPECT_EQ(evs[i].udata0, atoms[i].udata0);
        EXPECT_EQ(evs[i].udata1, atoms[i].udata1);
    }
    expect_drained(50);
    EXPECT_EQ(submitted(), 50u);
}

TEST_F(KgateJobs, MalformedSubmissionsAreRefusedWhole)
{
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    ASSERT_EQ(submit(fd_, {{200}}), 0); // stays in flight
    const uint64_t base = submitted();
    struct Case {
        const char *what;
        std::vector<Atom> atoms;
        int err;
    };
    const Case cases[] = {
        {"atom number 0", {{1}, {0}}, EINVAL},           {"number twice in one submission", {{1}, {2}, {1}}, EINVAL},
        {"number in flight", {{1}, {200}}, EINVAL},      {"dependency type 3", {{1}, {2, 1, 3}}, EINVAL},
        {"type without atom", {{1}, {2, 0, 1}}, EINVAL}, {"atom without type", {{1}, {2, 0, 0, 1, 0}}, EINVAL},
        {"depends on itself", {{1}, {2, 2, 1}}, EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(submit(fd_, c.atoms), c.err);
        EXPECT_EQ(submitted(), base);
        EXPECT_EQ(kgate_job_state_get(fd_, 1), KGATE_JOB_NONE);
    }

    std::vector<unsigned char> bytes = encode({{1}, {2}});
    bytes[64 + 63] = 1; // padding of the second atom
    EXPECT_EQ(submit_raw(fd_, bytes.data(), 2), EINVAL);
    bytes[64 + 63] = 0;
    EXPECT_EQ(submit_raw(fd_, bytes.data(), 2, 32), EINVAL);
    EXPECT_EQ(submit_raw(fd_, bytes.data(), 2, 128), EINVAL);
    EXPECT_EQ(submit_raw(fd_, nullptr, 2), EFAULT);
    std::vector<unsigned char> many(256 * 64, 0);
    EXPECT_EQ(submit_raw(fd_, many.data(), 256), EINVAL);
    EXPECT_EQ(submit_raw(fd_, nullptr, 0), 0); // nothing to do
    // A refusal injected at the device queues nothing either.
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, KGATE_CMD_JOB_SUBMIT, ENOMEM, 0, 1), 0u);
    EXPECT_EQ(submit_raw(fd_, bytes.data(), 2), ENOMEM);
    EXPECT_EQ(submitted(), base);

    // The same atoms are taken once well formed.
    EXPECT_EQ(submit_raw(fd_, bytes.data(), 2), 0);
    EXPECT_EQ(submitted(), base + 2);
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    EXPECT_EQ(events(3).size(), 3u);
    expect_drained(3);
}

TEST_F(KgateJobs, ManualModeCompletesInDependencyOrder)
{
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    // 3 waits for 2 (order), 2 for 1 (data), 5 for 3 and 4; 4 is alone.
    ASSERT_EQ(submit(fd_, {{1}, {2, 1, 1}, {3, 2, 2}, {4}, {5, 3, 1, 4, 2}}), 0);
    EXPECT_EQ(kgate_job_state_get(fd_, 1), KGATE_JOB_WAITING);
    EXPECT_EQ(kgate_job_state_get(fd_, 2), KGATE_JOB_BLOCKED);
    EXPECT_EQ(kgate_job_state_get(fd_, 9), KGATE_JOB_NONE);

    // Released ahead of what they wait for, they stay blocked.
    ASSERT_EQ(kgate_job_release(fd_, 5, KGATE_EVENT_JOB_DONE), 0u);
    ASSERT_EQ(kgate_job_release(fd_, 3, KGATE_EVENT_JOB_DONE), 0u);
    ASSERT_EQ(kgate_job_release(fd_, 2, KGATE_EVENT_JOB_DONE), 0u);
    EXPECT_EQ(kgate_job_release(fd_, 2, KGATE_EVENT_JOB_DONE), 3u) << "released twice";
    EXPECT_EQ(kgate_job_release(fd_, 9, KGATE_EVENT_JOB_DONE), 3u) << "not in flight";
    EXPECT_EQ(kgate_job_state_get(fd_, 3), KGATE_JOB_BLOCKED);
    EXPECT_EQ(kgate_job_state_get(fd_, 5), KGATE_JOB_BLOCKED);

    ASSERT_EQ(kgate_job_release(fd_, 4, KGATE_EVENT_JOB_DONE), 0u);
    EXPECT_EQ(numbers(events(1)), std::vector<uint8_t>({4}));
    EXPECT_EQ(kgate_job_state_get(fd_, 5), KGATE_JOB_BLOCKED);
    ASSERT_EQ(kgate_job_release(fd_, 1, KGATE_EVENT_JOB_DONE), 0u);
    EXPECT_EQ(numbers(events(4)), std::vector<uint8_t>({1, 2, 3, 5}));
    expect_drained(5);
}

TEST_F(KgateJobs, DataDependenciesPropagateFailureOrderDependenciesDoNot)
{
    constexpr uint32_t fail = 0x40, done = KGATE_EVENT_JOB_DONE, dep = KGATE_EVENT_JOB_DEP_FAILED;
    struct Case {
        uint8_t type_b, type_c; // of 2 on 1 and of 3 on 2
        uint32_t code_b, code_c;
    };
    const Case cases[] = {
        {1, 1, dep, dep},
        {1, 2, dep, done},
        {2, 1, done, done},
        {2, 2, done, done},
    };
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    uint64_t completed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.type_b} << "/" << int{c.type_c});
        ASSERT_EQ(submit(fd_, {{1}, {2, 1, c.type_b}, {3, 2, c.type_c}}), 0);
        // An atom whose data dependency failed never runs, so it needs no
        // release; the others are released ahead.
        if (c.code_b == done) {
            ASSERT_EQ(kgate_job_release(fd_, 2, done), 0u);
        }
        if (c.code_c == done) {
            ASSERT_EQ(kgate_job_release(fd_, 3, done), 0u);
        }
        ASSERT_EQ(kgate_job_release(fd_, 1, fail), 0u);
        std::vector<Event> evs = events(3);
        ASSERT_EQ(numbers(evs), std::vector<uint8_t>({1, 2, 3}));
        EXPECT_EQ(evs[0].code, fail);
        EXPECT_EQ(evs[1].code, c.code_b);
        EXPECT_EQ(evs[2].code, c.code_c);
        completed += 3;
        expect_drained(completed);
    }
}

TEST_F(KgateJobs, ChainResultsFailAtomsInImmediateMode)
{
    ASSERT_EQ(kgate_device_set_job_result(0, 0xdead000, 0x40), 0u);
    EXPECT_EQ(kgate_device_set_job_result(0, 0xbeef000, 0), 3u);
    // 3 waits on the failing 2 through data and on the good 1 through order.
    ASSERT_EQ(submit(fd_, {{1, 0, 0, 0, 0, 0xbeef000}, {2, 0, 0, 0, 0, 0xdead000}, {3, 1, 2, 2, 1, 0xbeef000}}), 0);
    std::vector<Event> evs = events(3);
    ASSERT_EQ(numbers(evs), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(evs[0].code, KGATE_EVENT_JOB_DONE);
    EXPECT_EQ(evs[1].code, 0x40u);
    EXPECT_EQ(evs[2].code, KGATE_EVENT_JOB_DEP_FAILED);
    // Forgotten, the chain completes again.
    ASSERT_EQ(kgate_device_set_job_result(0, 0xdead000, KGATE_EVENT_JOB_DONE), 0u);
    ASSERT_EQ(submit(fd_, {{2, 0, 0, 0, 0, 0xdead000}}), 0);
    EXPECT_EQ(events(1)[0].code, KGATE_EVENT_JOB_DONE);
    expect_drained(4);
}

TEST_F(KgateJobs, DependenciesNameTheNewestAtomWithThatNumber)
{
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    ASSERT_EQ(submit(fd_, {{7}}), 0);
    ASSERT_EQ(kgate_job_release(fd_, 7, KGATE_EVENT_JOB_DONE), 0u);
    ASSERT_EQ(events(1).size(), 1u);

    // The number is free once its event is out; its successor is a new atom
    // that a later dependency waits for, not the one that completed.
    ASSERT_EQ(submit(fd_, {{7, 0, 0, 0, 0, 0, 0, 2}, {8, 7, 1}}), 0);
    EXPECT_EQ(kgate_job_state_get(fd_, 8), KGATE_JOB_BLOCKED);
    // A number not in flight names an atom long done: met at once, even when
    // the same submission uses the number later.
    ASSERT_EQ(submit(fd_, {{9, 10, 1}, {10}}), 0);
    EXPECT_EQ(kgate_job_state_get(fd_, 9), KGATE_JOB_WAITING);

    ASSERT_EQ(kgate_job_release(fd_, 9, KGATE_EVENT_JOB_DONE), 0u);
    EXPECT_EQ(numbers(events(1)), std::vector<uint8_t>({9}));
    ASSERT_EQ(kgate_job_release(fd_, 8, KGATE_EVENT_JOB_DONE), 0u);
    ASSERT_EQ(kgate_job_release(fd_, 7, KGATE_EVENT_JOB_DONE), 0u);
    std::vector<Event> evs = events(2);
    ASSERT_EQ(numbers(evs), std::vector<uint8_t>({7, 8}));
    EXPECT_EQ(evs[0].udata1, 2u);

    // Switching back to immediate lets whatever still waits complete.
    EXPECT_EQ(kgate_job_state_get(fd_, 10), KGATE_JOB_WAITING);
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    EXPECT_EQ(numbers(events(1)), std::vector<uint8_t>({10}));
    expect_drained(5);
}

TEST_F(KgateJobs, DelayedAtomsCompleteInDependencyOrder)
{
    constexpr uint64_t delay = 30000000; // ns
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_DELAYED, delay), 0u);
    EXPECT_EQ(kgate_device_set_completion(0, static_cast<kgate_completion_mode>(7), 0), 3u);
    // The second waits for the first, so its delay starts after it.
    ASSERT_EQ(submit(fd_, {{1}, {2, 1, 2}}), 0);
    std::vector<Event> evs = events(2);
    ASSERT_EQ(numbers(evs), std::vector<uint8_t>({1, 2}));
    expect_drained(2);
}

TEST_F(KgateJobs, AFullEventPipeHoldsEventsBackWithoutLosingAny)
{
    // The smallest pipe holds 170 events; the rest must wait for the reader.
    kgatep_lock();
    int wfd = kgatep_file_find(fd_)->wfd;
    kgatep_unlock();
    ASSERT_EQ(fcntl(wfd, F_SETPIPE_SZ, 4096), 4096);
    std::vector<Atom> atoms;
    for (int n = 1; n <= 255; n++)
        atoms.push_back(
            {static_cast<uint8_t>(n), static_cast<uint8_t>(n > 1 ? n - 1 : 0), n > 1 ? uint8_t{2} : uint8_t{0}});
    ASSERT_EQ(submit(fd_, atoms), 0);
    std::vector<Event> evs = events(255);
    ASSERT_EQ(evs.size(), 255u);
    for (size_t i = 0; i < evs.size(); i++)
        EXPECT_EQ(evs[i].number, i + 1);
    expect_drained(255);
}

TEST_F(KgateJobs, TimestampAtomsWriteTheirRecordIntoGpuMemory)
{
    uint64_t rec[4] = {1, 1, 0, 0xf}; // one page, CPU and GPU access
    ASSERT_EQ(kgate_ioctl(fd_, _IOC(_IOC_READ | _IOC_WRITE, KGATE_IOCTL_TYPE, 5, 32), rec), 0);
    const uint64_t gpu_va = rec[1];
    void *cpu = kgate_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(gpu_va));
    ASSERT_NE(cpu, MAP_FAILED);
    kgate_timestamp_record records[4];
    memset(records, 0, sizeof records);

    // Bit 0x20 does not change the kind; a soft job of another kind and a
    // timestamp behind a failed data dependency write nothing.
    ASSERT_EQ(kgate_device_set_job_result(0, 0xbad000, 0x40), 0u);
    ASSERT_EQ(submit(fd_, {{1, 0, 0, 0, 0, gpu_va, 0, 0, 0x221},
                           {2, 1, 2, 0, 0, gpu_va + 64, 0, 0, 0x201},
                           {3, 0, 0, 0, 0, gpu_va + 128, 0, 0, 0x222},
                           {4, 0, 0, 0, 0, 0xbad000},
                           {5, 4, 1, 0, 0, gpu_va + 192, 0, 0, 0x221},
                           {6, 0, 0, 0, 0, 0x1234000, 0, 0, 0x221},
                           {7, 0, 0, 0, 0, gpu_va + 4096 - 32, 0, 0, 0x221}}),
              0);
    std::vector<Event> evs = events(7);
    ASSERT_EQ(evs.size(), 7u);
    const uint32_t codes[7] = {KGATE_EVENT_JOB_DONE,       KGATE_EVENT_JOB_DONE,  KGATE_EVENT_JOB_DONE, 0x40,
                               KGATE_EVENT_JOB_DEP_FAILED, KGATE_EVENT_JOB_FAULT, KGATE_EVENT_JOB_FAULT};
    for (size_t i = 0; i < 7; i++)
        EXPECT_EQ(evs[i].code, codes[i]) << "atom " << int{evs[i].number};
    memcpy(records, cpu, sizeof records);
    EXPECT_NE(records[0].time_ns, 0u);
    EXPECT_LE(records[0].time_ns, records[1].time_ns);
    EXPECT_EQ(records[1].count, records[0].count + 1);
    EXPECT_EQ(records[2].time_ns, 0u);
    EXPECT_EQ(records[3].time_ns, 0u);
    EXPECT_EQ(kgate_munmap(cpu, 4096), 0);
    uint64_t address = gpu_va;
    EXPECT_EQ(kgate_ioctl(fd_, _IOC(_IOC_WRITE, KGATE_IOCTL_TYPE, 7, 8), &address), 0);
    expect_drained(7);
}

std::vector<std::string> thread_names()
{
    std::vector<std::string> names;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return names;
    while (dirent *d = readdir(dir)) {
        if (d->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + d->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

size_t gpu_threads()
{
    size_t n = 0;
    for (const std::string &name : thread_names())
        n += name == "vexa-kgate-gpu";
    return n;
}

TEST_F(KgateJobs, TheGpuThreadLivesFromTheFirstSubmissionToTheLastClose)
{
    EXPECT_FALSE(kgate_gpu_thread_running());
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    ASSERT_EQ(submit(fd_, {{1}}), 0);
    EXPECT_TRUE(kgate_gpu_thread_running());

    // A reset joins the thread, and a new one finishes what is in flight
    // under the reset device's immediate completion.
    kgate_reset();
    EXPECT_TRUE(kgate_gpu_thread_running());
    EXPECT_EQ(numbers(events(1)), std::vector<uint8_t>({1}));
    // Named before it wrote the event. (A joined thread may linger in /proc
    // for a moment, so only the running flag tells that one is gone.)
    EXPECT_GE(gpu_threads(), 1u);

    int other = kgate_open("/dev/vexa0", O_RDWR);
    ASSERT_GE(other, 0);
    kgate_close(fd_);
    fd_ = -1;
    EXPECT_TRUE(kgate_gpu_thread_running()) << "a descriptor is still open";
    kgate_close(other);
    EXPECT_FALSE(kgate_gpu_thread_running());
}

TEST_F(KgateJobs, AForkedChildClosesItsDescriptorsWithoutTheParentsGpuThread)
{
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    ASSERT_EQ(submit(fd_, {{1}}), 0);
    ASSERT_TRUE(kgate_gpu_thread_running());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The parent's thread is not the child's to wake or join: closing
        // the last descriptor must return.
        bool inherited = kgate_gpu_thread_running();
        kgate_close(fd_);
        _exit(inherited ? 1 : kgate_open_count() != 0 ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(kgate_job_state_get(fd_, 1), KGATE_JOB_WAITING);
    ASSERT_EQ(kgate_job_release(fd_, 1, KGATE_EVENT_JOB_DONE), 0u);
    EXPECT_EQ(numbers(events(1)), std::vector<uint8_t>({1}));
}

TEST_F(KgateJobs, ClosingWithAtomsInFlightDropsThem)
{
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    ASSERT_EQ(submit(fd_, {{1}, {2, 1, 1}}), 0);
    kgate_close(fd_);
    fd_ = -1;
    EXPECT_FALSE(kgate_gpu_thread_running());
    // A new descriptor starts clean: the numbers are free.
    fd_ = kgate_open("/dev/vexa0", O_RDWR);
    ASSERT_GE(fd_, 0);
    uint16_t version[2] = {11, 29};
    ASSERT_EQ(kgate_ioctl(fd_, _IOC(_IOC_READ | _IOC_WRITE, KGATE_IOCTL_TYPE, 0, 4), version), 0);
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    ASSERT_EQ(submit(fd_, {{1}, {2, 1, 1}}), 0);
    EXPECT_EQ(numbers(events(2)), std::vector<uint8_t>({1, 2}));
}

} // namespace

// A fence-trigger atom writes the fence it made into its record and
// signals it when it completes; a fence-wait atom holds itself and what
// depends on it back until its fence signals, while later atoms run on.
TEST_F(KgateJobs, FenceAtomsMakeAndWaitForFences)
{
    const uint32_t trigger = KGATE_CORE_REQ_SOFT_JOB | KGATE_SOFT_JOB_FENCE;
    const uint32_t wait = KGATE_CORE_REQ_SOFT_JOB | KGATE_SOFT_JOB_FENCE_WAIT;

    int32_t made = -1;
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    ASSERT_EQ(submit(fd_, {{1, 0, 0, 0, 0, reinterpret_cast<uintptr_t>(&made), 0, 0, trigger}}), 0);
    ASSERT_GE(made, 0) << "the record holds the fence from the submission on";
    pollfd p = {made, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "unsignalled while the atom is in flight";
    ASSERT_EQ(kgate_job_release(fd_, 1, KGATE_EVENT_JOB_DONE), 0u);
    EXPECT_EQ(numbers(events(1)), std::vector<uint8_t>({1}));
    EXPECT_EQ(poll(&p, 1, 0), 1) << "signalled at completion";
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);

    // 2 waits for the fence, 3 for 2; 4 is independent and submitted last,
    // so its event proves the GPU thread went past 2 and 3.
    int32_t fence = kgate_fence_create();
    ASSERT_GE(fence, 0);
    ASSERT_EQ(submit(fd_, {{2, 0, 0, 0, 0, reinterpret_cast<uintptr_t>(&fence), 0, 0, wait}, {3, 2, 2}, {4}}), 0);
    int32_t copy = fence;
    fence = -1; // the device keeps its own copy
    EXPECT_EQ(numbers(events(1)), std::vector<uint8_t>({4}));
    kgate_file_info info;
    ASSERT_EQ(kgate_file_info_get(fd_, &info), 0u);
    EXPECT_EQ(info.atoms_in_flight, 2u);
    const uint64_t one = 1;
    ASSERT_EQ(write(copy, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    EXPECT_EQ(numbers(events(2)), std::vector<uint8_t>({2, 3}));
    close(copy);
    close(made);

    // A record without a descriptor is a fence met already.
    ASSERT_EQ(submit(fd_, {{5, 0, 0, 0, 0, reinterpret_cast<uintptr_t>(&fence), 0, 0, wait}}), 0);
    EXPECT_EQ(numbers(events(1)), std::vector<uint8_t>({5}));
    expect_drained(5);
}

TEST_F(KgateJobs, TheNewestAtomNamingExternalResourcesIsKept)
{
    uint64_t seen[4] = {};
    EXPECT_EQ(kgate_file_external_resources_get(fd_, seen, 4), 0) << "none submitted yet";
    EXPECT_EQ(kgate_file_external_resources_get(-1, seen, 4), -1);

    // Atom 1 names two resources; atom 2 has the list but not the bit.
    const uint64_t first[2] = {0x41000 | 1, 0x52000};
    const uint64_t second[1] = {0x63000 | 1};
    std::vector<unsigned char> bytes = encode({{1, 0, 0, 0, 0, 0, 0, 0, KGATE_CORE_REQ_EXTERNAL_RESOURCES}, {2}});
    const uint64_t lists[2] = {reinterpret_cast<uintptr_t>(first), reinterpret_cast<uintptr_t>(second)};
    const uint16_t counts[2] = {2, 1};
    for (int i = 0; i < 2; i++) {
        memcpy(&bytes[i * 64 + 32], &lists[i], sizeof lists[i]);
        memcpy(&bytes[i * 64 + 40], &counts[i], sizeof counts[i]);
    }
    ASSERT_EQ(submit_raw(fd_, bytes.data(), 2), 0);
    EXPECT_EQ(numbers(events(2)), std::vector<uint8_t>({1, 2}));
    EXPECT_EQ(kgate_file_external_resources_get(fd_, seen, 4), 2);
    EXPECT_EQ(seen[0], first[0]);
    EXPECT_EQ(seen[1], first[1]);
    // A short buffer takes the first entries; the answer stays the length.
    seen[0] = seen[1] = 0;
    EXPECT_EQ(kgate_file_external_resources_get(fd_, seen, 1), 2);
    EXPECT_EQ(seen[0], first[0]);
    EXPECT_EQ(seen[1], 0u);
    expect_drained(2);
}

// A person running a client on the stand-in learns once that no GPU work
// runs; the tests' quiet setting and a refused submission say nothing.
TEST_F(KgateJobs, FirstSubmissionTellsOnceThatNoGpuWorkRuns)
{
    const char *was = getenv("VEXA_KGATE_STANDIN_QUIET");
    const std::string saved = was != nullptr ? was : "";
    struct Case {
        const char *quiet;
        size_t lines;
    } cases[] = {{nullptr, 1}, {"0", 1}, {"1", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quiet != nullptr ? c.quiet : "unset");
        if (c.quiet != nullptr)
            setenv("VEXA_KGATE_STANDIN_QUIET", c.quiet, 1);
        else
            unsetenv("VEXA_KGATE_STANDIN_QUIET");
        kgate_close(fd_);
        kgate_reset();
        fd_ = open_ready();
        ASSERT_GE(fd_, 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(submit_raw(fd_, nullptr, 2), EFAULT);
        EXPECT_EQ(submit(fd_, {{1}}), 0);
        EXPECT_EQ(submit(fd_, {{2}}), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        size_t lines = 0;
        for (size_t at = err.find("runs no GPU work"); at != std::string::npos;
             at = err.find("runs no GPU work", at + 1))
            lines++;
        EXPECT_EQ(lines, c.lines) << err;
        EXPECT_EQ(err.empty(), c.lines == 0) << err;
        events(2);
    }
    if (was != nullptr)
        setenv("VEXA_KGATE_STANDIN_QUIET", saved.c_str(), 1);
    else
        unsetenv("VEXA_KGATE_STANDIN_QUIET");
}
