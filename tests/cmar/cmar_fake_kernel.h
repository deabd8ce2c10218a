#ifndef VEXA_TESTS_CMAR_FAKE_KERNEL_H
#define VEXA_TESTS_CMAR_FAKE_KERNEL_H

// A device of the tests' own behind the backend thread: a non-blocking pipe
// whose read end is polled like the device descriptor. Tests post any job
// event, watch every read, and may hold back the answer to the termination
// notice.

#include <stdint.h>

#include <semaphore.h>

#include <mutex>
#include <vector>

#include "base/src/vexa_base.h"

struct cctx_device_context;

namespace cmartest {

// The device's answer to the termination notice.
constexpr uint32_t kTerminated = 0x7001u;

#define CMARTEST_HOOK_READ 0u
#define CMARTEST_HOOK_NOTICE 1u

struct FakeKernel {
    int fds[2] = {-1, -1};
    uint32_t notices = 0;
    void (*hook)(void *data, uint32_t what, uint64_t capacity) = nullptr;
    void *hook_data = nullptr;
    bool hold_notice = false;
    // Job submissions: every atom submitted, and the status to answer.
    std::vector<base_jd_atom> atoms;
    std::vector<uint32_t> submit_sizes;
    uint32_t submit_status = 0;
    std::mutex mutex;
    sem_t submitted; // posted per submission, refused ones included
};

// A copy of what was submitted so far.
std::vector<base_jd_atom> fake_atoms();
std::vector<uint32_t> fake_submit_sizes();
void fake_wait_submission();

FakeKernel &fake();
// Opens the pipe and routes the backend's kernel operations to it.
void fake_install();
// Back to BASE's operations; closes the pipe.
void fake_remove();
// 0 or 3.
uint32_t fake_post(const base_jd_event &event);
uint32_t fake_post_many(const base_jd_event *events, uint32_t count);

// The memory behind CMAR on the tests' own device: CMEM over malloc for CPU
// memory and over page-aligned host memory, mapped at its own address, for
// GPU memory (there is no kernel to ask). Sets up the context's memory
// channels first; false when CMEM cannot come up.
bool fake_memory_init(cctx_device_context *ctx);
void fake_memory_term(cctx_device_context *ctx);

} // namespace cmartest

#endif
