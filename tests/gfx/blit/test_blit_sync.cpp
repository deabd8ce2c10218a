// What the queue takes of the blit engine: the base part of a GFX queue
// (fence stream, semaphore, progress word) over the kgate stand-in, and the
// signalling of sync records with real eventfds.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "gfx/blit/vexa_blit_sync.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "memory/vexa_cmem_gpu.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

// The fault tests pass these to kgate_fault_set to pick which ioctl is refused, stream creation or
// memory allocation.
constexpr uint32_t kStreamCreateIoctl = 24;
constexpr uint32_t kMemAllocIoctl = 5;

// F_GETFD fails on a closed number and changes nothing on an open one. Numbers are reused, so the
// answer only means something if no descriptor was opened since the close being checked.
bool IsOpen(int fd)
{
    return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}

// A record with `count` non-blocking eventfds.
struct Sync {
    gfx_sync sync = {};
    std::vector<int> fds;
    Sync(uint8_t kind, uint32_t count)
    {
        sync.kind = kind;
        // The destructor never closes fence_fd, so tests may store plain numbers in it.
        sync.fence_fd = -1;
        pthread_mutex_init(&sync.mutex, nullptr);
        for (uint32_t i = 0; i < count; i++)
            fds.push_back(eventfd(0, EFD_NONBLOCK));
        // The record borrows the vector's storage, so fds must not grow after this and a Sync must
        // not be copied. An entry changed in fds is seen by the record at once.
        sync.eventfds = fds.data();
        sync.eventfd_count = count;
    }
    ~Sync()
    {
        // A test that closes an eventfd itself must set its entry to -1, or the number would be
        // closed twice here.
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
        pthread_mutex_destroy(&sync.mutex);
    }
    // What eventfd i holds, reading it empty; 0 when nothing was written.
    uint64_t Take(uint32_t i)
    {
        uint64_t value = 0;
        // A read hands over the counter and resets it to 0, so two signals before one Take would
        // give 2. On an empty counter the read fails at once instead of blocking.
        return read(fds[i], &value, sizeof value) == 8 ? value : 0;
    }
};

} // namespace

class BlitQueueBaseTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        device = bc.device;
        // Clearing q lets TearDown run term even when a test never got as far as initialising the
        // queue.
        gfx_queue_clear(&q);
    }
    void TearDown() override
    {
        // For tests that already called term this is a second run on the same queue. The words go
        // back to the heap before the base class ends the context that owns it.
        gfx_queue_base_term(&q);
        for (cmem_gpu_mem &m : words)
            cmem_gpu_mem_free(&m);
        GfxTest::TearDown();
    }

    gfx_device *device = nullptr;
    gfx_queue q;
    std::vector<cmem_gpu_mem> words;
};

TEST_F(BlitQueueBaseTest, InitSetsUpStreamSemaphoreAndAZeroedWord)
{
    for (uint8_t page_flag : {0, 1}) {
        SCOPED_TRACE(+page_flag);
        gfx_queue_clear(&q);
        ASSERT_EQ(gfx_queue_base_init(&q, device, page_flag), 0u);
        EXPECT_EQ(q.device, device);
        EXPECT_EQ(q.has_stream, 1);
        EXPECT_TRUE(IsOpen(q.stream));
        EXPECT_EQ(q.page_wanted, page_flag);
        ASSERT_NE(q.status_word, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q.status_word) % 4, 0u);
        EXPECT_EQ(*q.status_word, 0u);
        // The semaphore starts at 0.
        EXPECT_EQ(sem_trywait(&q.semaphore), -1);
        EXPECT_EQ(errno, EAGAIN);
        // Kept aside because the check after term needs the number, whatever term leaves in the
        // field.
        const int stream = q.stream;
        gfx_queue_base_term(&q);
        EXPECT_FALSE(IsOpen(stream)) << "the stream is destroyed";
        EXPECT_EQ(q.has_stream, 0);
        EXPECT_EQ(q.status_word, nullptr) << "the word is released";
    }
}

TEST_F(BlitQueueBaseTest, ARefusedStreamIsNoErrorAndTermDestroysNothing)
{
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, kStreamCreateIoctl, EINVAL, 0, 1), 0u);
    ASSERT_EQ(gfx_queue_base_init(&q, device, 0), 0u);
    EXPECT_EQ(q.has_stream, 0);
    EXPECT_EQ(q.stream, -1);
    ASSERT_NE(q.status_word, nullptr);
    EXPECT_EQ(*q.status_word, 0u);
    // A descriptor in the stream's place stays open: term destroys no stream.
    const int fd = eventfd(0, 0);
    ASSERT_GE(fd, 0);
    // has_stream is 0 while stream holds a valid descriptor, so this shows that term goes by the
    // flag and not by the number.
    q.stream = fd;
    gfx_queue_base_term(&q);
    EXPECT_TRUE(IsOpen(fd));
    close(fd);
    // The number is closed by now and may be reused, so it must not be left in q for the term in
    // TearDown.
    q.stream = -1;
}

TEST_F(BlitQueueBaseTest, AWordThatCannotBeHadIsStatus1AndTheStreamStays)
{
    // No new heap chunk can be had; take the device heap's room word by
    // word until it is gone.
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, kMemAllocIoctl, ENOMEM, 0, 1u << 30), 0u);
    // The bound of 65536 words ends the loop even if the heap keeps growing; the assertion after
    // it then fails.
    for (uint32_t i = 0; i < (1u << 16); i++) {
        cmem_gpu_mem m = {};
        if (cmem_gpu_heap_alloc(&device->second_heap, &m, 4, 2) != 0)
            break;
        words.push_back(m);
    }
    ASSERT_LT(words.size(), size_t(1u << 16)) << "the heap never ran out";
    EXPECT_EQ(gfx_queue_base_init(&q, device, 1), 1u);
    EXPECT_EQ(q.status_word, nullptr);
    // The stream and semaphore stay for term.
    EXPECT_EQ(q.has_stream, 1);
    const int stream = q.stream;
    EXPECT_TRUE(IsOpen(stream));
    // Ends the refusal, so that term and the teardown run with allocation working again.
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, kMemAllocIoctl, 0, 0, 0), 0u);
    gfx_queue_base_term(&q);
    EXPECT_FALSE(IsOpen(stream));
    EXPECT_EQ(q.has_stream, 0);
}

TEST(BlitSync, SignalWritesEveryEventfdAndReportsFailedWrites)
{
    struct Case {
        const char *name;
        uint32_t count;
        int closed; // -1: none
        uint32_t status;
    };
    const Case cases[] = {
        {"no eventfds", 0, -1, 0},
        {"three", 3, -1, 0},
        {"the second closed", 3, 1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sync s(GFX_SYNC_SIGNAL, c.count);
        if (c.closed >= 0) {
            // The record shares this array, so signalling finds -1 in the middle and that write
            // fails. With entry 1 closed, entries 0 and 2 must still each hold 1.
            close(s.fds[c.closed]);
            s.fds[c.closed] = -1;
        }
        EXPECT_EQ(gfx_sync_signal(&s.sync), c.status);
        EXPECT_EQ(s.sync.signalled, 1) << "a failed write does not undo the flag";
        for (uint32_t i = 0; i < c.count; i++) {
            if (int(i) != c.closed) {
                EXPECT_EQ(s.Take(i), 1u) << "eventfd " << i << " written after the failure too";
            }
        }
    }
}

TEST(BlitSync, SetFdStoresTheDescriptorAndClearsOnlyASignalRecord)
{
    for (uint8_t kind : {GFX_SYNC_SIGNAL, GFX_SYNC_NATIVE_FENCE}) {
        SCOPED_TRACE(+kind);
        Sync s(kind, 0);
        ASSERT_EQ(gfx_sync_signal(&s.sync), 0u);
        // 42 is only a number here; nothing opens or closes it.
        gfx_sync_set_fd(&s.sync, 42);
        EXPECT_EQ(s.sync.fence_fd, 42);
        // The signal above set the flag to 1 for both kinds, so a 0 can only come from storing the
        // descriptor.
        EXPECT_EQ(s.sync.signalled, kind == GFX_SYNC_SIGNAL ? 0 : 1);
    }
}

namespace {

// Thread entry that carries the status back as the pointer from pthread_join, so success, 0,
// arrives as nullptr.
void *SignalOnce(void *arg)
{
    return reinterpret_cast<void *>(uintptr_t(gfx_sync_signal(static_cast<gfx_sync *>(arg))));
}

} // namespace

TEST(BlitSync, SignalAndSetFdFromTwoThreads)
{
    // The completion thread signals while the flushing thread stores an
    // exported descriptor; both go through the record's lock.
    Sync s(GFX_SYNC_SIGNAL, 2);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, SignalOnce, &s.sync), 0);
    gfx_sync_set_fd(&s.sync, 7);
    void *status = nullptr;
    // The join comes before the checks, which read the record without its lock.
    ASSERT_EQ(pthread_join(thread, &status), 0);
    EXPECT_EQ(status, nullptr);
    // The signalled flag is not checked because it depends on which thread came last: 1 after the
    // signal, 0 after the descriptor was stored.
    EXPECT_EQ(s.sync.fence_fd, 7);
    EXPECT_EQ(s.Take(0), 1u);
    EXPECT_EQ(s.Take(1), 1u);
}
