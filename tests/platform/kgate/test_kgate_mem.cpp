/*
 * Drives the region, timeline stream and fence requests of a device node through the kgate calls
 * and checks answers, errno values and live counts. The fixture opens the node and sends the
 * version request before a test body runs, and the tests share that descriptor. An allocation
 * answers with a GPU address, or with a cookie that must be mapped first; later commit, query and
 * free requests name the region by its address.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/vexa_kgate_fixture.h"

namespace {

// The last _IOC argument is the record size in bytes and has to match what is passed: 32 covers
// the four uint64_t of an allocation, which is also read back because the answer overwrites its
// first two words.
constexpr unsigned long kAlloc = _IOC(_IOC_READ | _IOC_WRITE, KGATE_IOCTL_TYPE, 5, 32);
constexpr unsigned long kQuery = _IOC(_IOC_READ | _IOC_WRITE, KGATE_IOCTL_TYPE, 6, 16);
constexpr unsigned long kFree = _IOC(_IOC_WRITE, KGATE_IOCTL_TYPE, 7, 8);
constexpr unsigned long kCommit = _IOC(_IOC_WRITE, KGATE_IOCTL_TYPE, 20, 16);
constexpr unsigned long kTlstream = _IOC(_IOC_WRITE, KGATE_IOCTL_TYPE, 18, 4);
constexpr unsigned long kStream = _IOC(_IOC_WRITE, KGATE_IOCTL_TYPE, 24, 32);
constexpr unsigned long kFence = _IOC(_IOC_WRITE, KGATE_IOCTL_TYPE, 25, 4);

class KgateMem : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        fd_ = kgate_open("/dev/vexa0", O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
        // Two uint16_t fill the 4 bytes the request declares. A failed ASSERT here skips the test
        // body, but TearDown still runs.
        uint16_t version[2] = {11, 29};
        ASSERT_EQ(kgate_ioctl(fd_, _IOC(_IOC_READ | _IOC_WRITE, KGATE_IOCTL_TYPE, 0, 4), version), 0);
    }
    void TearDown() override
    {
        // Negative when the open failed or when a test closed the descriptor itself.
        if (fd_ >= 0)
            kgate_close(fd_);
        KgateTest::TearDown();
    }

    // errno of an allocation, 0 on success; the answer in out.
    int alloc(uint64_t pages, uint64_t committed, uint64_t extent, uint64_t flags, uint64_t out[2] = nullptr)
    {
        uint64_t rec[4] = {pages, committed, extent, flags};
        if (kgate_ioctl(fd_, kAlloc, rec) != 0)
            return errno;
        if (out != nullptr) {
            out[0] = rec[0];
            out[1] = rec[1];
        }
        return 0;
    }

    int free_gpu(uint64_t address)
    {
        uint64_t rec = address;
        return kgate_ioctl(fd_, kFree, &rec) == 0 ? 0 : errno;
    }

    int fd_ = -1;
};

TEST_F(KgateMem, AllocationFlagChecks)
{
    struct Case {
        uint64_t pages, committed, extent, flags;
        int err;
    };
    // 0x203 differs from 0x3 by the growable bit, which needs a non-zero extent, and an extent
    // needs the bit. The last row commits one page more than the default budget, hence ENOMEM.
    const Case cases[] = {
        {1, 1, 0, 0x3, 0},
        {1, 0, 0, 0x3, 0},
        {64, 1, 32, 0x203, 0},
        {0, 0, 0, 0x3, EINVAL},            // no pages
        {1, 2, 0, 0x3, EINVAL},            // more committed than the region
        {1, 1, 0, 0x4003, EINVAL},         // CPU-mapping request
        {1, 1, 0, 0x10003, EINVAL},        // import request
        {1, 1, 0, 0x10000003, EINVAL},     // answer-only bit
        {1, 1, 0, 0x40000003, EINVAL},     // driver-only bit
        {1, 1, 0, 0x100000003ull, EINVAL}, // beyond the flags word
        {64, 1, 0, 0x203, EINVAL},         // growable without extent
        {64, 1, 32, 0x3, EINVAL},          // extent without growable
        {1ull << 40, 1, 0, 0x3, ENOMEM},   // beyond any address space
        {1ull << 20, KGATE_DEFAULT_PAGE_BUDGET + 1, 0, 0x3, ENOMEM},
    };
    for (const Case &c : cases) {
        uint64_t out[2] = {};
        EXPECT_EQ(alloc(c.pages, c.committed, c.extent, c.flags, out), c.err) << std::hex << c.flags;
        if (c.err == 0) {
            EXPECT_EQ(out[0], c.flags);
            EXPECT_GE(out[1], 1ull << 48); // a GPU address above every CPU address
            // Freed at once, so the zero count after the loop also shows that no refused row left
            // a region behind.
            EXPECT_EQ(free_gpu(out[1]), 0);
        }
    }
    EXPECT_EQ(free_gpu(0x123000), EINVAL);
    EXPECT_EQ(kgate_alloc_count(), 0u);
}

TEST_F(KgateMem, BudgetIsSharedByTheOpensOfADevice)
{
    // Committed pages are charged, not region sizes. With 6 held here, 5 more on the other
    // descriptor would make 11 of 10 and fail, while 4 fit exactly; raising this region to 7 then
    // fails until the other descriptor closes.
    ASSERT_EQ(kgate_device_set_page_budget(0, 10), 0u);
    int other = kgate_open("/dev/vexa0", O_RDWR);
    uint16_t version[2] = {11, 29};
    ASSERT_EQ(kgate_ioctl(other, _IOC(_IOC_READ | _IOC_WRITE, KGATE_IOCTL_TYPE, 0, 4), version), 0);
    uint64_t a[2] = {};
    ASSERT_EQ(alloc(16, 6, 0, 3, a), 0);
    uint64_t rec[4] = {16, 5, 0, 3};
    EXPECT_EQ(kgate_ioctl(other, kAlloc, rec), -1);
    EXPECT_EQ(errno, ENOMEM);
    rec[1] = 4;
    EXPECT_EQ(kgate_ioctl(other, kAlloc, rec), 0);
    // The second word is the new total, not an increment: 6 committed pages become 7, as the query
    // below confirms.
    uint64_t commit[2] = {a[1], 7};
    EXPECT_EQ(kgate_ioctl(fd_, kCommit, commit), -1);
    EXPECT_EQ(errno, ENOMEM);
    kgate_close(other); // gives its pages back
    EXPECT_EQ(kgate_ioctl(fd_, kCommit, commit), 0);
    uint64_t query[2] = {a[1], 1};
    ASSERT_EQ(kgate_ioctl(fd_, kQuery, query), 0);
    EXPECT_EQ(query[0], 7u);
    // The answer replaced the address in word 0, so it is put back before selector 2 is tried.
    query[0] = a[1];
    query[1] = 2;
    EXPECT_EQ(kgate_ioctl(fd_, kQuery, query), -1);
    EXPECT_EQ(free_gpu(a[1]), 0);
}

TEST_F(KgateMem, SameAddressRegionsWaitAtACookie)
{
    uint64_t out[2] = {};
    ASSERT_EQ(alloc(2, 2, 0, 0x2001, out), 0);
    uint64_t cookie = out[1];
    EXPECT_LT(cookie, 1ull << 48);
    // Wrong size, or more access than the flags allow.
    EXPECT_EQ(kgate_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(cookie)), MAP_FAILED);
    // 0x2001 lacks bit 0x2, so PROT_WRITE is refused. Neither refusal spends the cookie, since the
    // next mapping succeeds.
    EXPECT_EQ(kgate_mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(cookie)),
              MAP_FAILED);
    EXPECT_EQ(errno, EPERM);
    void *p = kgate_mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(cookie));
    ASSERT_NE(p, MAP_FAILED);
    // Now the mapping's address is the region's GPU address, and the cookie is spent.
    EXPECT_EQ(kgate_mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(cookie)), MAP_FAILED);
    uint64_t query[2] = {reinterpret_cast<uintptr_t>(p), 3};
    ASSERT_EQ(kgate_ioctl(fd_, kQuery, query), 0);
    EXPECT_EQ(query[0], 0x2001u);
    // Partial unmaps: the region lives while a page stays mapped.
    ASSERT_EQ(kgate_munmap(static_cast<char *>(p) + 4096, 4096), 0);
    // No free request is sent: unmapping the last page ends the region.
    EXPECT_EQ(kgate_alloc_count(), 1u);
    ASSERT_EQ(kgate_munmap(p, 4096), 0);
    EXPECT_EQ(kgate_alloc_count(), 0u);
}

TEST_F(KgateMem, ClosingFreesEveryRegion)
{
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(alloc(3, 1, 0, 3), 0);
    uint64_t out[2] = {};
    ASSERT_EQ(alloc(1, 1, 0, 0x2003, out), 0);
    kgate_file_info info;
    ASSERT_EQ(kgate_file_info_get(fd_, &info), 0u);
    // Four regions with 1 of 3 pages committed plus one with 1 of 1 give 5 and 5. The last one
    // counts although its cookie was never mapped.
    EXPECT_EQ(info.allocations, 5u);
    EXPECT_EQ(info.committed_pages, 5u);
    EXPECT_EQ(kgate_alloc_count(), 5u);
    kgate_close(fd_);
    fd_ = -1;
    EXPECT_EQ(kgate_alloc_count(), 0u);
}

TEST_F(KgateMem, OneTimelineStreamHolderPerDevice)
{
    uint32_t flags = 0;
    int tl = kgate_ioctl(fd_, kTlstream, &flags);
    ASSERT_GE(tl, 0);
    EXPECT_EQ(kgate_ioctl(fd_, kTlstream, &flags), -1);
    EXPECT_EQ(errno, EBUSY);
    // Sent while tl is still open, so EINVAL instead of EBUSY shows that the flags are checked
    // before the holder.
    flags = 2;
    EXPECT_EQ(kgate_ioctl(fd_, kTlstream, &flags), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(kgate_close(tl), 0);
    flags = 1;
    tl = kgate_ioctl(fd_, kTlstream, &flags);
    ASSERT_GE(tl, 0);
    EXPECT_EQ(kgate_close(tl), 0);
}

TEST_F(KgateMem, StreamsAndFences)
{
    char name[32] = {};
    EXPECT_EQ(kgate_ioctl(fd_, kStream, name), -1); // empty
    memset(name, 'x', sizeof name);
    EXPECT_EQ(kgate_ioctl(fd_, kStream, name), -1); // not terminated
    EXPECT_EQ(errno, EINVAL);
    // The name now ends after 12 characters, with 'x' still in the bytes behind the terminator;
    // the request has to ignore them.
    strcpy(name, "vexatl_1_0x1");
    int stream = kgate_ioctl(fd_, kStream, name);
    ASSERT_GE(stream, 0);
    close(stream);

    int fence = kgate_fence_create();
    ASSERT_GE(fence, 0);
    int32_t rec = dup(fence); // a copy names the same fence
    EXPECT_EQ(kgate_ioctl(fd_, kFence, &rec), 0);
    close(rec);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // A valid open descriptor that is not a fence, so the refusal is about its kind.
    rec = p[0];
    EXPECT_EQ(kgate_ioctl(fd_, kFence, &rec), -1);
    EXPECT_EQ(errno, EINVAL);
    close(p[0]);
    close(p[1]);
    close(fence);
}

} // namespace
