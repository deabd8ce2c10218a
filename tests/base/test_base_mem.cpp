#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/src/vexa_base_internal.h"
#include "device/vexa_cctx.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// Watches what BASE sends to the stand-in.
struct Spy {
    // Parallel to records: entry i of both vectors belongs to the same ioctl, so they must grow
    // together.
    std::vector<unsigned long> requests;
    std::vector<std::vector<unsigned char>> records;
    // Address and length in bytes of each munmap BASE asked for, whether or not it succeeded.
    std::vector<std::pair<uintptr_t, size_t>> munmaps;
    size_t count(unsigned long request) const
    {
        size_t n = 0;
        for (unsigned long r : requests)
            n += r == request;
        return n;
    }
    // Searches backwards for the latest matching request, so earlier traffic of the same kind does
    // no harm. The index counts in units of T, not bytes: index 2 as uint64_t reads bytes 16 to
    // 23, index 24 as uint8_t reads byte 24. It must lie inside the argument size encoded in the
    // request.
    template <typename T> T last_word(unsigned long request, size_t index) const
    {
        for (size_t i = requests.size(); i-- > 0;) {
            if (requests[i] == request) {
                T v;
                memcpy(&v, records[i].data() + index * sizeof(T), sizeof v);
                return v;
            }
        }
        // ASSERT macros need a void function, so this records the failure and lets the caller go
        // on with a zero value.
        ADD_FAILURE() << "no such request";
        return T{};
    }
};
Spy *g_spy;

int spy_ioctl(int fd, unsigned long request, void *arg)
{
    // The request number itself encodes the size of its argument, so one spy can copy the
    // arguments of different commands.
    size_t size = _IOC_SIZE(request);
    g_spy->requests.push_back(request);
    // Copied before forwarding, so the record holds what BASE sent even where the device answers
    // in the same buffer. A null argument gives an empty record, which keeps the two vectors in
    // step.
    g_spy->records.emplace_back(static_cast<unsigned char *>(arg),
                                static_cast<unsigned char *>(arg) + (arg ? size : 0));
    return kgate_ioctl(fd, request, arg);
}

int spy_munmap(void *addr, size_t length)
{
    g_spy->munmaps.emplace_back(reinterpret_cast<uintptr_t>(addr), length);
    return kgate_munmap(addr, length);
}

// Filled by position, so the entries must follow the field order of base_syscalls.
const base_syscalls spy_table = {kgate_open, kgate_close, kgate_fstat, spy_ioctl, kgate_mmap, spy_munmap, kgate_read};

class BaseMem : public KgateTest {
  protected:
    // The order matters: g_spy has to point at the spy before the table is installed, because
    // context setup already issues calls through it. The captured output is collected before the
    // assertion, so a failed init does not leave stdout redirected.
    void SetUp() override
    {
        KgateTest::SetUp();
        g_spy = &spy_;
        basep_syscalls_override(&spy_table);
        ctx_ = static_cast<cctx_device_context *>(calloc(1, sizeof(cctx_device_context)));
        testing::internal::CaptureStdout();
        bool ok = base_context_init(ctx_, 0);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
        // Assigning to the object keeps g_spy valid while dropping the requests made by setup; the
        // counts in the tests rely on starting from zero.
        spy_ = Spy{};
    }
    // The context is closed while the spy table and g_spy are still in place, since its descriptor
    // was opened through that table. Resetting the cache hooks here also covers tests that stopped
    // early at a failed assertion.
    void TearDown() override
    {
        base_context_term(ctx_);
        free(ctx_);
        basep_syscalls_override(nullptr);
        basep_cache_ops_override(nullptr);
        g_spy = nullptr;
        KgateTest::TearDown();
    }

    // Allocations the device still holds, imports included. Tests compare it with zero to show
    // that nothing leaked.
    uint64_t live() const { return kgate_alloc_count(); }

    // A region as a caller hands it to alloc: the wanted size in bytes, no address and a zero
    // handle. A successful alloc fills in the rest and rounds the size up to whole pages.
    base_mem_region region(uint64_t size) const { return base_mem_region{CMEM_MEM_KIND_KERNEL, nullptr, size, 0}; }

    Spy spy_;
    cctx_device_context *ctx_ = nullptr;
};

// As 64-bit words, the argument of this command holds the region's pages, the pages to commit, the
// growth extent and the flags, at indexes 0 to 3.
constexpr unsigned long kAlloc = BASEP_CMD_MEM_ALLOC;
constexpr unsigned long kFree = BASEP_CMD_MEM_FREE;
constexpr uint64_t kRW = BASE_MEM_CPU_READ | BASE_MEM_CPU_WRITE;

TEST_F(BaseMem, SizesBecomeWholePages)
{
    struct Case {
        uint64_t size;
        uint64_t pages;
        uint32_t status;
    };
    // The last three rows guard the rounding against overflow. 2^64 - 4096 is exactly 2^52 - 1
    // pages, while one byte more needs 2^52. Adding 4095 to that larger size in 64 bits would wrap
    // to 0 and ask for no pages at all.
    const Case cases[] = {
        {1, 1, 0},
        {4096, 1, 0},
        {4097, 2, 0},
        {~0ull - 4095, (1ull << 52) - 1, 1},
        {~0ull - 4094, 1ull << 52, 1},
        {~0ull, 1ull << 52, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        base_mem_region r = region(c.size);
        // In and out: the bytes to commit on entry, the bytes really committed, in whole pages, on
        // return.
        uint64_t committed = c.size;
        EXPECT_EQ(base_mem_ops_kernel.alloc(ctx_, &r, &committed, kRW), c.status);
        // Checked for the failing sizes too: BASE does not filter huge sizes itself but passes the
        // full page count on, and the device refuses it.
        EXPECT_EQ(spy_.last_word<uint64_t>(kAlloc, 0), c.pages);
        EXPECT_EQ(spy_.last_word<uint64_t>(kAlloc, 1), c.pages);
        if (c.status == 0) {
            EXPECT_EQ(r.size, c.pages * 4096);
            EXPECT_EQ(committed, c.pages * 4096);
            // The address field is filled from the handle even without the same-address flag. Such
            // a handle has no CPU_MAPPED bit, so this alone does not mean the CPU can reach the
            // memory; that takes map.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(r.cpu_address), base_mem_handle_address(r.handle));
            base_mem_ops_kernel.free(ctx_, &r);
        } else {
            // A failed alloc clears the region and the committed size, so no stale values from the
            // request remain in them.
            EXPECT_EQ(r.handle, 0u);
            EXPECT_EQ(r.size, 0u);
            EXPECT_EQ(committed, 0u);
        }
    }
    EXPECT_EQ(live(), 0u);
}

TEST_F(BaseMem, GrowableRegionsPassAnExtent)
{
    struct Case {
        uint64_t pages;
        uint64_t flags;
        uint64_t extent;
    };
    // The growable rows fit pages / 256, rounded down, with a floor of 32: 25600 / 256 = 100, 8193
    // / 256 gives 32, and 100 / 256 gives 0 and is raised to 32. Without the growable flag the
    // extent is 0.
    const Case cases[] = {
        {8192, BASE_MEM_GROWABLE, 32},
        {8193, BASE_MEM_GROWABLE, 32},
        {100, BASE_MEM_GROWABLE, 32},
        {25600, BASE_MEM_GROWABLE, 100},
        {8192, 0, 0},
    };
    for (const Case &c : cases) {
        base_mem_region r = region(c.pages * 4096);
        uint64_t committed = 4096;
        ASSERT_EQ(base_mem_ops_kernel.alloc(ctx_, &r, &committed, kRW | c.flags | CCTX_MEM_CHANNEL_FLAGS(3)), 0u);
        EXPECT_EQ(spy_.last_word<uint64_t>(kAlloc, 2), c.extent) << c.pages;
        // The channel bits stay in the driver.
        EXPECT_EQ(spy_.last_word<uint64_t>(kAlloc, 3), kRW | c.flags);
        base_mem_ops_kernel.free(ctx_, &r);
    }
}

TEST_F(BaseMem, FlagsAreConvertedForTheKernel)
{
    // The caller's 0xC0004011 reaches the device as 0x15: 0x10 and 1 pass unchanged, 0x4 comes
    // from the conversion, and neither 0x4000 nor the top two bits are sent.
    base_mem_handle h = base_mem_alloc(ctx_, 1, 1, 0, 0x10 | 0x4000 | 0xc0000000u | 1);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(spy_.last_word<uint64_t>(kAlloc, 3), 0x10u | 0x4 | 1);
    base_mem_free(ctx_, h, 1);
    // Allocation by import has no buffer source here: no command at all.
    size_t before = spy_.requests.size();
    EXPECT_EQ(base_mem_alloc(ctx_, 1, 1, 0, BASE_MEM_IMPORT_SHARED | kRW), 0u);
    EXPECT_EQ(spy_.requests.size(), before);
}

TEST_F(BaseMem, SameAddressRegionsAreTheirMapping)
{
    base_mem_handle h = base_mem_alloc(ctx_, 4, 4, 0, kRW | BASE_MEM_SAME_VA | BASE_MEM_CACHED);
    ASSERT_NE(h, 0u);
    // Handle addresses are page aligned, which leaves the low 12 bits free for state. The exact
    // comparison also proves that no other bit, such as IMPORTED or KERNEL_SYNC, is set.
    EXPECT_EQ(h & 0xfff, BASE_MEM_HANDLE_VALID | BASE_MEM_HANDLE_MAPPABLE | BASE_MEM_HANDLE_SAME_VA |
                             BASE_MEM_HANDLE_CPU_MAPPED | BASE_MEM_HANDLE_CPU_READ | BASE_MEM_HANDLE_CPU_WRITE |
                             BASE_MEM_HANDLE_CACHED);
    char *p = reinterpret_cast<char *>(static_cast<uintptr_t>(base_mem_handle_address(h)));
    memset(p, 0x5a, 4 * 4096);
    // The device knows the region by the mapping's address.
    uint64_t pages = 0;
    ASSERT_EQ(base_mem_query_committed(ctx_, h, &pages), 0u);
    EXPECT_EQ(pages, 4u);
    EXPECT_EQ(live(), 1u);
    base_mem_free(ctx_, h, 4);
    // For a same-address region the unmapping is the free: one munmap over all 4 pages, 16384
    // bytes, and no FREE command. The page count given to base_mem_free has to match the region,
    // as it sets that length.
    EXPECT_EQ(spy_.count(kFree), 0u);
    ASSERT_EQ(spy_.munmaps.size(), 1u);
    EXPECT_EQ(spy_.munmaps[0], std::make_pair(reinterpret_cast<uintptr_t>(p), size_t{4 * 4096}));
    EXPECT_EQ(live(), 0u);
}

TEST_F(BaseMem, AFailedMappingFreesTheAllocation)
{
    // The device has already made the allocation when the mmap fails. There is no mapping whose
    // removal could release it, so BASE must send an explicit FREE; hence the count of one below.
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_MMAP, 0, ENOMEM, 0, 1), 0u);
    EXPECT_EQ(base_mem_alloc(ctx_, 2, 2, 0, kRW | BASE_MEM_SAME_VA), 0u);
    EXPECT_EQ(spy_.count(kFree), 1u);
    EXPECT_EQ(live(), 0u);
}

TEST_F(BaseMem, OnDemandMappingsOfKernelRegions)
{
    base_mem_region r = region(3 * 4096);
    uint64_t committed = r.size;
    ASSERT_EQ(base_mem_ops_kernel.alloc(ctx_, &r, &committed, kRW), 0u);
    EXPECT_EQ(r.handle & BASE_MEM_HANDLE_CPU_MAPPED, 0u);
    // Bytes 5000 to 5099 lie in the second page, so the offset is rounded down to 4096 and the
    // size up to one page.
    base_mem_mapping m = {&r, nullptr, 5000, 100};
    ASSERT_EQ(base_mem_ops_kernel.map(ctx_, &r, &m), 0u);
    EXPECT_EQ(m.offset, 4096u);
    EXPECT_EQ(m.size, 4096u);
    // The returned address stands for the rounded offset, not for the requested one. Byte 5000 of
    // the region is therefore at 5000 - 4096 = 904 in this mapping, and at 5000 in the full
    // mapping below.
    strcpy(static_cast<char *>(m.cpu_address) + 904, "kept");
    base_mem_ops_kernel.unmap(ctx_, &m);
    // Another mapping of the whole region sees what was written.
    base_mem_mapping all = {&r, nullptr, 0, 3 * 4096};
    ASSERT_EQ(base_mem_ops_kernel.map(ctx_, &r, &all), 0u);
    EXPECT_STREQ(static_cast<char *>(all.cpu_address) + 5000, "kept");
    base_mem_ops_kernel.unmap(ctx_, &all);
    size_t unmaps = spy_.munmaps.size();
    base_mem_ops_kernel.free(ctx_, &r);
    EXPECT_EQ(spy_.count(kFree), 1u);
    EXPECT_EQ(spy_.munmaps.size(), unmaps); // freeing a handle without bit 3 never unmaps
    EXPECT_EQ(live(), 0u);

    // Nothing to map: no pages, or a handle that is not mappable.
    EXPECT_EQ(base_mem_map_range(ctx_, r.handle, 0, 0), nullptr);
    EXPECT_EQ(base_mem_map_range(ctx_, 0x123000 | BASE_MEM_HANDLE_VALID, 0, 1), nullptr);
}

TEST_F(BaseMem, TheMappedTableKeepsTheRegionsMapping)
{
    base_mem_region r = region(2 * 4096);
    uint64_t committed = r.size;
    ASSERT_EQ(base_mem_ops_kernel_mapped.alloc(ctx_, &r, &committed, kRW | BASE_MEM_SAME_VA), 0u);
    // The offset and size asked for are ignored: map hands out the mapping the region already has,
    // from offset 0 and in full length. Unmap must then leave it alone, because the region goes on
    // using it until free.
    base_mem_mapping m = {nullptr, nullptr, 77, 1};
    ASSERT_EQ(base_mem_ops_kernel_mapped.map(ctx_, &r, &m), 0u);
    EXPECT_EQ(m.cpu_address, r.cpu_address);
    EXPECT_EQ(m.offset, 0u);
    EXPECT_EQ(m.size, r.size);
    size_t unmaps = spy_.munmaps.size();
    base_mem_ops_kernel_mapped.unmap(ctx_, &m);
    EXPECT_EQ(spy_.munmaps.size(), unmaps);
    base_mem_ops_kernel_mapped.free(ctx_, &r);
    EXPECT_EQ(live(), 0u);
    // Kinds 2 and 4 share the on-demand table, while 3 and 5 have none, so a caller must be ready
    // for a null table.
    EXPECT_EQ(base_mem_ops_for_kind(0), &cmemp_mem_ops_cpu);
    EXPECT_EQ(base_mem_ops_for_kind(1), &base_mem_ops_kernel_mapped);
    EXPECT_EQ(base_mem_ops_for_kind(2), &base_mem_ops_kernel);
    EXPECT_EQ(base_mem_ops_for_kind(3), nullptr);
    EXPECT_EQ(base_mem_ops_for_kind(4), &base_mem_ops_kernel);
    EXPECT_EQ(base_mem_ops_for_kind(5), nullptr);
    EXPECT_EQ(base_mem_ops_kernel.log2_granule, 6u);
}

TEST_F(BaseMem, CommitGrowsAndShrinksWithinTheBudget)
{
    // 64 pages for the whole device, fewer than the 100 the region spans, so that the budget and
    // the region's size can be exceeded separately.
    ASSERT_EQ(kgate_device_set_page_budget(0, 64), 0u);
    base_mem_region r = region(100 * 4096);
    uint64_t committed = 4096;
    ASSERT_EQ(base_mem_ops_kernel.alloc(ctx_, &r, &committed, kRW | BASE_MEM_GROWABLE), 0u);
    // Commit takes the new total, not an increase, and rounds it up: 163839 bytes become 40 pages,
    // 163840 bytes.
    uint64_t bytes = 40 * 4096 - 1;
    ASSERT_EQ(base_mem_ops_kernel.commit(ctx_, &r, &bytes), 0u);
    EXPECT_EQ(bytes, 40u * 4096);
    ASSERT_EQ(base_mem_ops_kernel.query_committed(ctx_, &r, &bytes), 0u);
    EXPECT_EQ(bytes, 40u * 4096);
    bytes = 65 * 4096;
    // The two limits give different statuses: 1 when the device is out of pages, 3 when the total
    // exceeds the region itself.
    EXPECT_EQ(base_mem_ops_kernel.commit(ctx_, &r, &bytes), 1u); // past the budget
    EXPECT_EQ(bytes, 65u * 4096);
    bytes = 101 * 4096;
    EXPECT_EQ(base_mem_ops_kernel.commit(ctx_, &r, &bytes), 3u); // past the region
    bytes = 2 * 4096;
    ASSERT_EQ(base_mem_ops_kernel.commit(ctx_, &r, &bytes), 0u);
    // The pages given back make room for another region.
    base_mem_region other = region(60 * 4096);
    uint64_t other_committed = other.size;
    // 2 pages kept plus 60 here make 62 of 64. The third region's 3 pages would make 65, so it
    // fails; had the shrink not returned its pages, this one would fail already.
    ASSERT_EQ(base_mem_ops_kernel.alloc(ctx_, &other, &other_committed, kRW), 0u);
    base_mem_region third = region(4096 * 3);
    uint64_t third_committed = third.size;
    EXPECT_EQ(base_mem_ops_kernel.alloc(ctx_, &third, &third_committed, kRW), 1u);
    base_mem_ops_kernel.free(ctx_, &other);
    base_mem_ops_kernel.free(ctx_, &r);
    // A query on a freed region fails and overwrites the output with 0, rather than leaving the
    // earlier 2 pages in it.
    ASSERT_EQ(base_mem_ops_kernel.query_committed(ctx_, &r, &bytes), 3u);
    EXPECT_EQ(bytes, 0u);
}

// Makes a buffer whose page i starts with the letter 'a' + i, so that a single byte tells which
// page a mapping shows. The caller owns the descriptor and closes it.
int make_memfd(size_t pages)
{
    int fd = memfd_create("test-import", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(pages * 4096)), 0);
    for (size_t i = 0; i < pages; i++) {
        char c = static_cast<char>('a' + i);
        EXPECT_EQ(pwrite(fd, &c, 1, static_cast<off_t>(i * 4096)), 1);
    }
    return fd;
}

TEST_F(BaseMem, ImportMappedFromALaterPage)
{
    int fd = make_memfd(4);
    uint64_t pages = 0;
    // Type 2 takes a pointer to a descriptor. The page count is not passed in but comes back from
    // the size of the buffer.
    base_mem_handle h = base_mem_import(ctx_, 2, &fd, kRW, 0, &pages);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(pages, 4u);
    EXPECT_EQ(h & 0xfff, BASE_MEM_HANDLE_VALID | BASE_MEM_HANDLE_MAPPABLE | BASE_MEM_HANDLE_IMPORTED |
                             BASE_MEM_HANDLE_CPU_READ | BASE_MEM_HANDLE_CPU_WRITE);
    close(fd); // the import holds the buffer
    spy_.munmaps.clear();
    // Page 2 onwards, two pages, hence the letters 'c' and 'd'.
    char *p = static_cast<char *>(base_mem_map_range(ctx_, h, 2, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 'c');
    EXPECT_EQ(p[4096], 'd');
    // Mapped from the start, the first two pages given back at once.
    ASSERT_EQ(spy_.munmaps.size(), 1u);
    EXPECT_EQ(spy_.munmaps[0], std::make_pair(reinterpret_cast<uintptr_t>(p) - 8192, size_t{8192}));
    base_mem_unmap(ctx_, h, p, 2);
    base_mem_free(ctx_, h, pages);
    EXPECT_EQ(live(), 0u);
}

TEST_F(BaseMem, ImportAtTheSameAddressDiesWithItsLastPage)
{
    int fd = make_memfd(3);
    uint64_t pages = 0;
    // With the same-address flag the import is mapped at once, so the handle's address can be read
    // without a call to map.
    base_mem_handle h = base_mem_import(ctx_, 2, &fd, BASE_MEM_CPU_READ | BASE_MEM_SAME_VA, 0, &pages);
    close(fd);
    ASSERT_NE(h, 0u);
    EXPECT_NE(h & BASE_MEM_HANDLE_SAME_VA, 0u);
    EXPECT_NE(h & BASE_MEM_HANDLE_CPU_MAPPED, 0u);
    const char *p = reinterpret_cast<const char *>(static_cast<uintptr_t>(base_mem_handle_address(h)));
    EXPECT_EQ(p[2 * 4096], 'c');
    // Goes through BASE's table, not libc's munmap, so that the device learns of it. Giving back
    // one page of three keeps the import alive; it goes with the last pages, and no base_mem_free
    // may follow.
    ASSERT_EQ(basep_sys()->munmap(const_cast<char *>(p), 4096), 0);
    EXPECT_EQ(live(), 1u);
    EXPECT_EQ(p[4096], 'b');
    ASSERT_EQ(basep_sys()->munmap(const_cast<char *>(p) + 4096, 2 * 4096), 0);
    EXPECT_EQ(live(), 0u);
    // A descriptor that is no buffer is refused.
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    EXPECT_EQ(base_mem_import(ctx_, 2, &pipefd[0], kRW, 0, nullptr), 0u);
    close(pipefd[0]);
    close(pipefd[1]);
}

TEST_F(BaseMem, UserBufferImportsStayTheApplicationsPages)
{
    // Page aligned, so that the page arithmetic and the pointer comparisons below are exact.
    auto *memory = static_cast<unsigned char *>(aligned_alloc(4096, 3 * 4096));
    ASSERT_NE(memory, nullptr);
    memset(memory, 0x3C, 3 * 4096);
    // {pointer, size}: from byte 100 of the first page into the third.
    const uint64_t user_buffer[2] = {reinterpret_cast<uintptr_t>(memory) + 100, 2 * 4096};
    for (uint32_t flags : {kRW | BASE_MEM_SAME_VA, kRW}) {
        uint64_t pages = 0;
        base_mem_handle h = base_mem_import(ctx_, 3, user_buffer, flags, 0, &pages);
        ASSERT_NE(h, 0u) << flags;
        EXPECT_EQ(pages, 3u);
        EXPECT_NE(h & BASE_MEM_HANDLE_IMPORTED, 0u);
        // Two routes to the same memory: the same-address handle points at the first page, the
        // other one is mapped from its second page. Neither address includes the 100-byte offset
        // of the buffer.
        const unsigned char *p =
            (flags & BASE_MEM_SAME_VA) != 0
                ? reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(base_mem_handle_address(h)))
                : static_cast<const unsigned char *>(base_mem_map_range(ctx_, h, 1, 1));
        ASSERT_NE(p, nullptr) << flags;
        // The application's own pages, in place.
        EXPECT_EQ(p, (flags & BASE_MEM_SAME_VA) != 0 ? memory : memory + 4096) << flags;
        // Written through the application's pointer and read through the import. A copy of the
        // pages would still hold the old 0x3C.
        memory[4096 + 5] = 0x7E;
        EXPECT_EQ(p[5 + ((flags & BASE_MEM_SAME_VA) != 0 ? 4096 : 0)], 0x7E);
        if ((flags & BASE_MEM_SAME_VA) == 0)
            base_mem_unmap(ctx_, h, const_cast<unsigned char *>(p), 1);
        base_mem_free(ctx_, h, pages);
        EXPECT_EQ(live(), 0u) << flags;
        // Freeing the import leaves them mapped for the application, with
        // what they held.
        EXPECT_EQ(memory[100], 0x3C) << flags;
        EXPECT_EQ(memory[4096 + 5], 0x7E) << flags;
    }
    const uint64_t empty[2] = {reinterpret_cast<uintptr_t>(memory), 0};
    EXPECT_EQ(base_mem_import(ctx_, 3, empty, kRW, 0, nullptr), 0u);
    const uint64_t none[2] = {0, 4096};
    EXPECT_EQ(base_mem_import(ctx_, 3, none, kRW, 0, nullptr), 0u);
    free(memory);

    // Pages the process does not have cannot be pinned: a hole after the
    // first page, or more pages than any region holds.
    void *two = mmap(nullptr, 2 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(two, MAP_FAILED);
    ASSERT_EQ(munmap(static_cast<unsigned char *>(two) + 4096, 4096), 0);
    // 4097 bytes reach one byte into the hole, so a second page is needed and the import is
    // refused. Exactly 4096 bytes, as in first_page, need just the page that exists.
    const uint64_t holed[2] = {reinterpret_cast<uintptr_t>(two), 4096 + 1};
    EXPECT_EQ(base_mem_import(ctx_, 3, holed, kRW, 0, nullptr), 0u);
    const uint64_t first_page[2] = {reinterpret_cast<uintptr_t>(two), 4096};
    uint64_t pages = 0;
    base_mem_handle h = base_mem_import(ctx_, 3, first_page, kRW, 0, &pages);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(pages, 1u);
    if (h != 0)
        base_mem_free(ctx_, h, pages);
    // Two same-address imports cannot share a page: the stand-in's address
    // is the application's. Without same-address both are had.
    base_mem_handle same = base_mem_import(ctx_, 3, first_page, kRW | BASE_MEM_SAME_VA, 0, &pages);
    ASSERT_NE(same, 0u);
    EXPECT_EQ(base_mem_import(ctx_, 3, first_page, kRW | BASE_MEM_SAME_VA, 0, nullptr), 0u);
    uint64_t other_pages = 0;
    base_mem_handle other = base_mem_import(ctx_, 3, first_page, kRW, 0, &other_pages);
    EXPECT_NE(other, 0u);
    if (other != 0)
        base_mem_free(ctx_, other, other_pages);
    base_mem_free(ctx_, same, pages);
    // The start plus this size is exactly UINT64_MAX, so the end does not wrap round.
    const uint64_t vast[2] = {reinterpret_cast<uintptr_t>(two), UINT64_MAX - reinterpret_cast<uintptr_t>(two)};
    EXPECT_EQ(base_mem_import(ctx_, 3, vast, kRW, 0, nullptr), 0u);
    EXPECT_EQ(live(), 0u);
    ASSERT_EQ(munmap(two, 4096), 0);
}

TEST_F(BaseMem, AliasesMapTheirSourcesInPlace)
{
    base_mem_region a = region(2 * 4096), b = region(2 * 4096);
    uint64_t ca = a.size, cb = b.size;
    ASSERT_EQ(base_mem_ops_kernel.alloc(ctx_, &a, &ca, kRW), 0u);
    ASSERT_EQ(base_mem_ops_kernel.alloc(ctx_, &b, &cb, kRW), 0u);
    base_mem_mapping ma = {&a, nullptr, 0, a.size}, mb = {&b, nullptr, 0, b.size};
    ASSERT_EQ(base_mem_ops_kernel.map(ctx_, &a, &ma), 0u);
    ASSERT_EQ(base_mem_ops_kernel.map(ctx_, &b, &mb), 0u);
    static_cast<char *>(ma.cpu_address)[4096] = 'A';
    static_cast<char *>(mb.cpu_address)[0] = 'B';
    // Each entry is a region and a byte offset into it. These pick a's second page and b's first;
    // the null region in between yields a page that reads as zero.
    const cmem_mem_alias_source sources[] = {{&a, 4096}, {nullptr, 0}, {&b, 0}};
    uint64_t address = 0;
    cmem_mem_alias_handle alias = {};
    ASSERT_EQ(base_mem_ops_kernel.alias(ctx_, kRW | BASE_MEM_NEED_MMAP | CCTX_MEM_CHANNEL_FLAGS(2), 4096, sources, 3,
                                        &address, &alias),
              0u);
    EXPECT_EQ(alias.pages, 3u);
    // 0x8 is the CPU_MAPPED bit, set because NEED_MMAP was asked for. The alias made without that
    // flag has 0x800 alone.
    EXPECT_EQ(alias.handle & 0xfff, 0x808u);
    EXPECT_EQ(address, base_mem_handle_address(alias.handle));
    char *p = reinterpret_cast<char *>(static_cast<uintptr_t>(address));
    EXPECT_EQ(p[0], 'A');
    EXPECT_EQ(p[4096], 0);
    EXPECT_EQ(p[2 * 4096], 'B');
    // Byte 1 of the alias's third page is byte 1 of b: the alias shares the page, so the write
    // shows in b's own mapping.
    p[2 * 4096 + 1] = 'b';
    EXPECT_EQ(static_cast<char *>(mb.cpu_address)[1], 'b');
    base_mem_ops_kernel.free_alias(ctx_, &alias);
    // Freeing the alias leaves both sources allocated; each still needs its own free.
    EXPECT_EQ(live(), 2u);

    // Without a CPU mapping the alias is known by its GPU address.
    ASSERT_EQ(base_mem_ops_kernel.alias(ctx_, kRW, 4096, sources, 1, &address, &alias), 0u);
    EXPECT_EQ(alias.handle & 0xfff, 0x800u);
    base_mem_ops_kernel.free_alias(ctx_, &alias);
    // A source the kernel does not know is refused, and the out values cleared.
    base_mem_region bogus = {CMEM_MEM_KIND_KERNEL, nullptr, 4096, 0x7000000000ull | 0x804};
    const cmem_mem_alias_source bad[] = {{&bogus, 0}};
    EXPECT_EQ(base_mem_ops_kernel.alias(ctx_, kRW, 4096, bad, 1, &address, &alias), 1u);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(alias.handle, 0u);
    // An alias of zero sources is refused with the same status as an unknown source.
    EXPECT_EQ(base_mem_ops_kernel.alias(ctx_, kRW, 4096, bad, 0, &address, &alias), 1u);
    base_mem_ops_kernel.unmap(ctx_, &ma);
    base_mem_ops_kernel.unmap(ctx_, &mb);
    base_mem_ops_kernel.free(ctx_, &a);
    base_mem_ops_kernel.free(ctx_, &b);
    EXPECT_EQ(live(), 0u);
}

TEST_F(BaseMem, FlagsQueryAndChange)
{
    base_mem_handle h = base_mem_alloc(ctx_, 1, 1, 0, kRW | BASE_MEM_CACHED | (5u << BASE_MEM_GROUP_SHIFT));
    ASSERT_NE(h, 0u);
    uint32_t flags = 0;
    ASSERT_EQ(base_mem_query_flags(ctx_, h, &flags), 0u);
    // The query returns the creation flags unchanged, the group number 5 in its shifted field
    // included.
    EXPECT_EQ(flags, kRW | BASE_MEM_CACHED | (5u << BASE_MEM_GROUP_SHIFT));
    // The last argument is the mask of bits to change, the one before it their new values. A mask
    // that names the CPU write bit is refused with 3 below.
    ASSERT_EQ(base_mem_flags_change(ctx_, h, BASE_MEM_COHERENT, 0xc00), 0u);
    ASSERT_EQ(base_mem_query_flags(ctx_, h, &flags), 0u);
    EXPECT_EQ(flags & 0xc00, BASE_MEM_COHERENT);
    EXPECT_EQ(base_mem_flags_change(ctx_, h, 0, BASE_MEM_CPU_WRITE), 3u);
    base_mem_free(ctx_, h, 1);
    EXPECT_EQ(base_mem_query_flags(ctx_, h, &flags), 3u);
}

struct CacheWatch {
    std::vector<uintptr_t> cleaned, invalidated;
    int barriers = 0;
    // The field at bit 16 is the log2 of the cache line length in 4-byte words: 4 means 16 words,
    // or 64 bytes.
    uint64_t ctr = 4u << 16;
};
CacheWatch *g_cache;

// Lambdas without captures convert to the plain function pointers this table needs, which is why
// they reach the watch through g_cache.
const base_cache_ops watch_ops = {
    [] { return g_cache->ctr; },
    [](const void *p) { g_cache->cleaned.push_back(reinterpret_cast<uintptr_t>(p)); },
    [](const void *p) { g_cache->invalidated.push_back(reinterpret_cast<uintptr_t>(p)); },
    [] { g_cache->barriers++; },
};

TEST_F(BaseMem, CacheMaintenance)
{
    CacheWatch watch;
    g_cache = &watch;
    basep_cache_ops_override(&watch_ops);
    base_mem_region cached = region(4096), coherent = region(4096), uncached = region(4096);
    uint64_t c = 4096;
    ASSERT_EQ(base_mem_ops_kernel_mapped.alloc(ctx_, &cached, &c, kRW | BASE_MEM_SAME_VA | BASE_MEM_CACHED), 0u);
    ASSERT_EQ(base_mem_ops_kernel_mapped.alloc(ctx_, &coherent, &c,
                                               kRW | BASE_MEM_SAME_VA | BASE_MEM_CACHED | BASE_MEM_COHERENT_SYSTEM),
              0u);
    ASSERT_EQ(base_mem_ops_kernel_mapped.alloc(ctx_, &uncached, &c, kRW | BASE_MEM_SAME_VA), 0u);
    base_mem_mapping m = {&cached, cached.cpu_address, 0, 4096};
    char *p = static_cast<char *>(cached.cpu_address);
    // [48, 148) touches the lines at 0, 64 and 128.
    base_mem_ops_kernel_mapped.sync_to_gpu(ctx_, &m, p + 48, 100);
    EXPECT_EQ(watch.cleaned,
              (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p) + 64,
                                      reinterpret_cast<uintptr_t>(p) + 128}));
    // One barrier for the whole range, not one for each line.
    EXPECT_EQ(watch.barriers, 1);
    // Changed between two calls on the same region, so the line size must be read anew for the
    // sync to see it.
    watch.ctr = 5u << 16; // 128-byte lines
    // Bytes 130 to 255 fall in the single line at 128. The end, 256, is exclusive, so the line
    // starting there must not be touched.
    base_mem_ops_kernel_mapped.sync_to_cpu(ctx_, &m, p + 130, 126);
    EXPECT_EQ(watch.invalidated, (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(p) + 128}));
    EXPECT_EQ(watch.barriers, 2);
    // Coherent and uncached regions need no maintenance: neither a barrier nor a SYNC command may
    // result.
    for (base_mem_region *r : {&coherent, &uncached}) {
        base_mem_mapping n = {r, r->cpu_address, 0, 4096};
        base_mem_ops_kernel_mapped.sync_to_gpu(ctx_, &n, r->cpu_address, 4096);
        base_mem_ops_kernel_mapped.sync_to_cpu(ctx_, &n, r->cpu_address, 4096);
    }
    EXPECT_EQ(watch.barriers, 2);
    EXPECT_EQ(spy_.count(BASEP_CMD_MEM_SYNC), 0u);

    // Memory the kernel keeps coherent itself goes through its command.
    ASSERT_EQ(kgate_device_set_kernel_sync(0, true), 0u);
    base_mem_region ksync = region(4096);
    ASSERT_EQ(base_mem_ops_kernel_mapped.alloc(ctx_, &ksync, &c, kRW | BASE_MEM_SAME_VA | BASE_MEM_CACHED), 0u);
    EXPECT_NE(ksync.handle & BASE_MEM_HANDLE_KERNEL_SYNC, 0u);
    base_mem_mapping k = {&ksync, ksync.cpu_address, 0, 4096};
    base_mem_ops_kernel_mapped.sync_to_gpu(ctx_, &k, ksync.cpu_address, 10);
    base_mem_ops_kernel_mapped.sync_to_cpu(ctx_, &k, ksync.cpu_address, 10);
    EXPECT_EQ(watch.barriers, 2);
    kgate_file_info info;
    ASSERT_EQ(kgate_file_info_get(basep_ctx(ctx_)->device_fd, &info), 0u);
    EXPECT_EQ(info.syncs_to_gpu, 1u);
    EXPECT_EQ(info.syncs_to_cpu, 1u);
    // The length goes to the kernel as given, 10 bytes, without rounding to lines. Byte 24 holds
    // the direction, and is 2 for this latest request, towards the CPU.
    EXPECT_EQ(spy_.last_word<uint64_t>(BASEP_CMD_MEM_SYNC, 2), 10u);
    EXPECT_EQ(spy_.last_word<uint8_t>(BASEP_CMD_MEM_SYNC, 24), 2);
    for (base_mem_region *r : {&cached, &coherent, &uncached, &ksync})
        base_mem_ops_kernel_mapped.free(ctx_, r);
    // The hooks stay installed until TearDown and still read this pointer, so no cache sync may
    // run after this line.
    g_cache = nullptr;
}

TEST_F(BaseMem, StickyResources)
{
    base_mem_handle h = base_mem_alloc(ctx_, 1, 1, 0, kRW);
    // The same handle may appear twice in one call.
    uint64_t handles[2] = {h, h};
    EXPECT_EQ(base_sticky_resource_map(ctx_, 2, handles), 0u);
    EXPECT_EQ(base_sticky_resource_unmap(ctx_, 2, handles), 0u);
    // One unknown address fails the call with 3, even though the first handle is valid.
    handles[1] = 0x7000000000ull;
    EXPECT_EQ(base_sticky_resource_map(ctx_, 2, handles), 3u);
    base_mem_free(ctx_, h, 1);
}

TEST_F(BaseMem, ClosingTheDeviceFreesEverything)
{
    // Left allocated on purpose, with the handles dropped, so that closing the context is what has
    // to release them.
    for (int i = 0; i < 3; i++)
        ASSERT_NE(base_mem_alloc(ctx_, 2, 1, 0, kRW), 0u);
    base_mem_region r = region(4096);
    uint64_t c = 4096;
    ASSERT_EQ(base_mem_ops_kernel.alloc(ctx_, &r, &c, kRW | BASE_MEM_GROWABLE), 0u);
    EXPECT_EQ(live(), 4u);
    // TearDown closes the connection; the fixture checks nothing is left.
}

class BaseEvents : public BaseMem {
  protected:
    // F_GETFD fails on a closed number, so this counts the open descriptors below 1024. Compare
    // two counts instead of relying on one, since the test process has others open.
    static size_t open_descriptors()
    {
        size_t n = 0;
        for (int fd = 0; fd < 1024; fd++)
            n += fcntl(fd, F_GETFD) != -1;
        return n;
    }
};

TEST_F(BaseEvents, EventsAndReadFailures)
{
    base_jd_event events[4];
    EXPECT_EQ(base_get_event_fd(ctx_), basep_ctx(ctx_)->device_fd);
    base_jd_event_term(ctx_);
    // The termination above queues one event, so one is returned although there is room for four.
    EXPECT_EQ(base_jd_event_read(ctx_, events, 4), 1u);
    EXPECT_EQ(events[0].event_code, KGATE_EVENT_TERMINATED);

    struct Case {
        int err;
        const char *message;
    };
    // A failed read still returns 1 and delivers a READ_FAILED event, so callers must look at the
    // event code. EPIPE and EBADF stay silent; the other two also print a message.
    const Case cases[] = {
        {EAGAIN, "reading from event semaphore fd, events in queue and semaphore count probably out of sync: "},
        {EPIPE, nullptr},
        {EBADF, nullptr},
        {EIO, "read: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        // Nothing queued reads as EAGAIN by itself; the others are faults.
        if (c.err != EAGAIN) {
            ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_READ, 0, c.err, 0, 1), 0u);
        }
        // Filled with ones first, so that the zero in udata proves the read wrote it.
        memset(events, 0xff, sizeof events);
        testing::internal::CaptureStderr();
        EXPECT_EQ(base_jd_event_read(ctx_, events, 4), 1u);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(events[0].event_code, BASE_JD_EVENT_READ_FAILED);
        EXPECT_EQ(events[0].udata[0], 0u);
        if (c.message == nullptr) {
            EXPECT_EQ(err, "");
        } else {
            // rfind with position 0 matches at the start alone, so this is a prefix test; what
            // follows the message is not checked.
            EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        }
    }
}

TEST_F(BaseEvents, TimelineStreamAcquire)
{
    int fd = -1;
    ASSERT_EQ(base_tlstream_acquire(ctx_, &fd, 1), 0u);
    EXPECT_GE(fd, 0);
    int other = -1;
    // The stream has one holder at a time: 64 means it is taken, and closing the descriptor
    // releases it.
    EXPECT_EQ(base_tlstream_acquire(ctx_, &other, 0), 64u);
    base_fd_close(fd);
    ASSERT_EQ(base_tlstream_acquire(ctx_, &fd, 0), 0u);
    base_fd_close(fd);

    struct Case {
        int err;
        uint32_t times;
        uint32_t status;
        size_t attempts;
    };
    // EAGAIN is retried up to six attempts in total: five failures still succeed on the sixth, and
    // six give 65. EBUSY and EINVAL end the call at the first attempt. Each row uses up all its
    // injected faults, so none spill into the next.
    const Case cases[] = {{EAGAIN, 6, 65, 6}, {EAGAIN, 5, 0, 6}, {EBUSY, 1, 64, 1}, {EINVAL, 1, 3, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.times);
        ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 18, c.err, 0, c.times), 0u);
        size_t before = spy_.count(BASEP_CMD_TLSTREAM_ACQUIRE);
        fd = -1;
        EXPECT_EQ(base_tlstream_acquire(ctx_, &fd, 0), c.status);
        EXPECT_EQ(spy_.count(BASEP_CMD_TLSTREAM_ACQUIRE) - before, c.attempts);
        if (c.status == 0)
            base_fd_close(fd);
    }
}

TEST_F(BaseEvents, StreamNamesAndDescriptors)
{
    char name[32];
    // 7 characters of prefix, 7 digits, an underscore and 18 for a full 64-bit pointer make 33,
    // plus the terminator: too long for 32, so the name is refused with 2.
    EXPECT_EQ(basep_stream_name(name, 1234567, reinterpret_cast<void *>(~uintptr_t{0})), 2u);
    EXPECT_EQ(basep_stream_name(name, 42, reinterpret_cast<void *>(0x1000)), 0u);
    EXPECT_STREQ(name, "vexatl_42_0x1000");
    int32_t fd = -1;
    ASSERT_EQ(base_stream_create(ctx_, &fd, &fd), 0u);
    EXPECT_GE(fd, 0);
    std::string expected = "vexatl_" + std::to_string(getpid()) + "_";
    // This reference points into the spy's vector, so it must be used before the next ioctl adds a
    // record and possibly moves them. Just the prefix and process id are compared, as the pointer
    // part of the name varies.
    const std::vector<unsigned char> &rec = spy_.records.back();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rec.data())).rfind(expected, 0), 0u);
    base_stream_destroy(&fd);
    // Destroy overwrites the caller's descriptor with -9, so a stale number cannot be used again.
    EXPECT_EQ(fd, -9);
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 24, ENOMEM, 0, 1), 0u);
    EXPECT_EQ(base_stream_create(ctx_, &fd, &fd), 3u);
}

TEST_F(BaseEvents, Fences)
{
    base_fence fence;
    ASSERT_EQ(base_fence_init(7, &fence), 0u);
    // -1 stands for a fence not yet made, and duplicating it gives -1 too. After term the field is
    // -9 instead.
    EXPECT_EQ(fence.fence_fd, -1);
    EXPECT_EQ(fence.stream_fd, 7);
    EXPECT_EQ(base_fence_dup_fd(&fence), -1);

    int made = kgate_fence_create();
    ASSERT_GE(made, 0);
    ASSERT_EQ(base_fence_import_fd(ctx_, &fence.fence_fd, made), 0u);
    // Import keeps its own duplicate. The caller still owns the original and may close it at once,
    // as the next line does.
    EXPECT_NE(fence.fence_fd, made);
    close(made);
    int copy = base_fence_dup_fd(&fence);
    ASSERT_GE(copy, 0);
    EXPECT_NE(fcntl(copy, F_GETFD) & FD_CLOEXEC, 0);
    close(copy);
    base_fence_term(&fence);
    EXPECT_EQ(fence.fence_fd, -9);

    // A descriptor that is no fence: refused, and its copy closed.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int32_t out = 0;
    // Counted after the pipe is made, so both its ends are included. An equal count afterwards
    // shows that the copy was closed and that the caller's descriptor was not.
    size_t open_before = open_descriptors();
    EXPECT_EQ(base_fence_import_fd(ctx_, &out, p[0]), 3u);
    EXPECT_EQ(out, -9);
    EXPECT_EQ(open_descriptors(), open_before);
    EXPECT_EQ(base_fence_import_fd(ctx_, &out, -1), 3u);
    close(p[0]);
    close(p[1]);
}

} // namespace
