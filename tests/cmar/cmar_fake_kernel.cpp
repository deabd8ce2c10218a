/*
 * Lets tests play the kernel for the cmar code by swapping its table of kernel calls. Events
 * travel through a non-blocking pipe: a test posts records at one end and the replaced read call
 * takes them from the other. Submitted atoms are copied into a record the test can read back, and
 * a semaphore wakes a test waiting for them. All of this state sits in one global object, set up
 * by fake_install and taken down by fake_remove. Separate memory tables serve GPU regions from the
 * CPU heap.
 */
#include "tests/cmar/cmar_fake_kernel.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "cmar/src/vexa_cmar_kernel.h"
#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"

namespace cmartest {

namespace {

FakeKernel g_fake;

int fake_event_fd(cctx_device_context *)
{
    return g_fake.fds[0];
}

// Returns the number of events read: with three posted and room for eight, 3. An empty pipe makes
// read fail, which becomes a single BASE_JD_EVENT_READ_FAILED event, so events needs room for at
// least one.
uint64_t fake_event_read(cctx_device_context *, base_jd_event *events, uint64_t capacity)
{
    ssize_t got = read(g_fake.fds[0], events, capacity * sizeof(base_jd_event));
    if (got < 0) {
        events[0] = base_jd_event{};
        events[0].event_code = BASE_JD_EVENT_READ_FAILED;
        got = sizeof(base_jd_event);
    }
    if (g_fake.hook != nullptr)
        g_fake.hook(g_fake.hook_data, CMARTEST_HOOK_READ, capacity);
    return static_cast<uint64_t>(got) / sizeof(base_jd_event);
}

// Unless hold_notice leaves the answer to the test, the termination event is posted before notices
// goes up, so whoever sees the new count finds the event already in the pipe.
void fake_event_term(cctx_device_context *)
{
    if (!g_fake.hold_notice) {
        base_jd_event answer = {};
        answer.event_code = kTerminated;
        if (fake_post(answer) != 0)
            abort();
    }
    __atomic_add_fetch(&g_fake.notices, 1u, __ATOMIC_SEQ_CST);
    if (g_fake.hook != nullptr)
        g_fake.hook(g_fake.hook_data, CMARTEST_HOOK_NOTICE, 0);
}

uint32_t fake_jd_submit(cctx_device_context *, const base_jd_atom *atoms, uint32_t count)
{
    uint32_t status;
    {
        std::lock_guard<std::mutex> lock(g_fake.mutex);
        status = g_fake.submit_status;
        if (status == 0) {
            g_fake.atoms.insert(g_fake.atoms.end(), atoms, atoms + count);
            g_fake.submit_sizes.push_back(count);
        }
    }
    // Posted for refused submissions too, so fake_wait_submission counts calls, not recorded
    // batches.
    sem_post(&g_fake.submitted);
    return status;
}

} // namespace

std::vector<base_jd_atom> fake_atoms()
{
    std::lock_guard<std::mutex> lock(g_fake.mutex);
    return g_fake.atoms;
}

// Splits the flat list from fake_atoms into calls: sizes 2 and 1 mean atoms 0 and 1 came first,
// then atom 2.
std::vector<uint32_t> fake_submit_sizes()
{
    std::lock_guard<std::mutex> lock(g_fake.mutex);
    return g_fake.submit_sizes;
}

FakeKernel &fake()
{
    return g_fake;
}

// Needs a fake_remove before the next install, since the old descriptors are overwritten without
// being closed. The table is switched last, once the state behind it is ready.
void fake_install()
{
    g_fake.fds[0] = g_fake.fds[1] = -1;
    g_fake.notices = 0;
    g_fake.hook = nullptr;
    g_fake.hook_data = nullptr;
    g_fake.hold_notice = false;
    g_fake.atoms.clear();
    g_fake.submit_sizes.clear();
    g_fake.submit_status = 0;
    sem_init(&g_fake.submitted, 0, 0);
    if (pipe2(g_fake.fds, O_CLOEXEC | O_NONBLOCK) != 0)
        abort();
    cmarp_kernel_ops_current = {fake_event_fd, fake_event_read, fake_event_term, fake_jd_submit};
}

void fake_wait_submission()
{
    // Repeats when a signal interrupts the wait.
    while (sem_wait(&g_fake.submitted) != 0) {
    }
}

void fake_remove()
{
    sem_destroy(&g_fake.submitted);
    cmarp_kernel_ops_current = {base_get_event_fd, base_jd_event_read, base_jd_event_term, base_jd_submit};
    for (int &fd : g_fake.fds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

uint32_t fake_post(const base_jd_event &event)
{
    return fake_post_many(&event, 1);
}

uint32_t fake_post_many(const base_jd_event *events, uint32_t count)
{
    ssize_t size = static_cast<ssize_t>(count * sizeof *events);
    return write(g_fake.fds[1], events, static_cast<size_t>(size)) == size ? 0 : 3;
}

namespace {

// Rounds the size up to whole pages, 4097 to 8192, as aligned_alloc wants a multiple of the
// alignment. A size of 0 fails like an exhausted heap.
uint32_t fake_gpu_alloc(cctx_device_context *, cmem_mem_region *region, uint64_t *committed, uint64_t)
{
    uint64_t size = (region->size + 4095) & ~4095ull;
    void *p = size == 0 ? nullptr : aligned_alloc(4096, size);
    if (p == nullptr) {
        region->cpu_address = nullptr;
        region->handle = 0;
        *committed = 0;
        return 1;
    }
    region->cpu_address = p;
    region->size = size;
    // The page address is the GPU address: same-address, as the kernel
    // maps the pools that want it.
    region->handle = reinterpret_cast<uint64_t>(p);
    *committed = size;
    return 0;
}

void fake_gpu_free(cctx_device_context *, cmem_mem_region *region)
{
    free(region->cpu_address);
    region->cpu_address = nullptr;
    region->handle = 0;
}

// GPU memory as CPU memory mapped for life: the CPU table with 4 KiB,
// same-address regions.
cmem_mem_ops make_fake_gpu_ops()
{
    cmem_mem_ops ops = cmemp_mem_ops_cpu;
    ops.alloc = fake_gpu_alloc;
    ops.free = fake_gpu_free;
    // 2^12 is 4096, the page size fake_gpu_alloc rounds and aligns to; the two must change
    // together.
    ops.log2_granule = 12;
    return ops;
}

const cmem_mem_ops fake_gpu_ops = make_fake_gpu_ops();

} // namespace

bool fake_memory_init(cctx_device_context *ctx)
{
    for (uint32_t i = 0; i < CCTX_MEM_CHANNEL_COUNT; i++) {
        // The pointers lead into ctx itself, so it must not be moved afterwards.
        ctx->channels[i] = &ctx->channel_records[i];
        cutils_histogram_init(&ctx->channel_records[i].histogram, cctx_mem_channel_table[i].name,
                              CCTX_MEM_CHANNEL_BUCKETS, cutils_histogram_bucket_bitlen);
    }
    const cmem_mem_ops *tables[CMEM_MEM_KIND_COUNT] = {&cmemp_mem_ops_cpu, &fake_gpu_ops, &fake_gpu_ops, nullptr,
                                                       &fake_gpu_ops};
    const cmemp_module_ops ops = {osup_thread_create, tables};
    return cmemp_module_init_with(ctx, &ops);
}

void fake_memory_term(cctx_device_context *ctx)
{
    cmem_module_term(ctx);
}

} // namespace cmartest
