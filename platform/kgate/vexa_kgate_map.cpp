// Mappings of the device: the tracking page, regions mapped at their cookie
// (same-address regions, and imports and aliases that want a CPU mapping),
// and on-demand mappings at a region's GPU address.

#include <errno.h>
#include <sys/mman.h>

#include "platform/kgate/vexa_kgate_internal.h"

namespace {

constexpr uint64_t kgatep_flag_same_va = 0x2000;

void *kgatep_fail(int err)
{
    errno = err;
    return MAP_FAILED;
}

// The protection the region's flags allow.
bool kgatep_prot_allowed(const kgatep_alloc *a, int prot)
{
    int allowed = ((a->flags & 1) != 0 ? PROT_READ : 0) | ((a->flags & 2) != 0 ? PROT_WRITE : 0);
    return (prot & ~allowed) == 0;
}

// An alias: a reservation with each segment of its sources mapped in place;
// segments without source are fresh zero pages.
void *kgatep_map_alias(kgatep_alloc *a, void *addr, size_t length, int prot, int flags)
{
    char *base =
        static_cast<char *>(mmap(addr, length, PROT_NONE, MAP_SHARED | MAP_ANONYMOUS | (flags & MAP_FIXED), -1, 0));
    if (base == MAP_FAILED)
        return MAP_FAILED;
    for (uint64_t i = 0; i < a->segment_count; i++) {
        const kgatep_alias_segment &segment = a->segments[i];
        if (segment.pages == 0)
            continue;
        char *at = base + i * a->stride * KGATE_PAGE_SIZE;
        size_t size = segment.pages * KGATE_PAGE_SIZE;
        void *p = segment.memfd >= 0 ? mmap(at, size, prot, MAP_SHARED | MAP_FIXED, segment.memfd,
                                            static_cast<off_t>(segment.offset_pages * KGATE_PAGE_SIZE))
                                     : mmap(at, size, prot, MAP_SHARED | MAP_FIXED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            int err = errno;
            munmap(base, length);
            errno = err;
            return MAP_FAILED;
        }
    }
    return base;
}

void *kgatep_map_cookie(kgatep_alloc *a, void *addr, size_t length, int prot, int flags)
{
    if (length != a->va_pages * KGATE_PAGE_SIZE)
        return kgatep_fail(EINVAL);
    if (!kgatep_prot_allowed(a, prot))
        return kgatep_fail(EPERM);
    void *p;
    if (a->kind == KGATEP_USER) {
        // The application's pages are the mapping; they cannot move.
        void *at = reinterpret_cast<void *>(static_cast<uintptr_t>(a->user_base));
        if ((flags & MAP_FIXED) != 0 && addr != at)
            return kgatep_fail(EINVAL);
        p = at;
    } else {
        p = a->kind == KGATEP_ALIAS ? kgatep_map_alias(a, addr, length, prot, flags)
                                    : mmap(addr, length, prot, MAP_SHARED | (flags & MAP_FIXED), a->memfd, 0);
    }
    if (p == MAP_FAILED)
        return MAP_FAILED;
    a->cookie = 0;
    a->cpu_va = reinterpret_cast<uintptr_t>(p);
    a->mapped_pages = a->va_pages;
    if ((a->flags & kgatep_flag_same_va) != 0)
        a->gpu_va = a->cpu_va;
    return p;
}

// A mapping of pages of a region by GPU address: the driver's on-demand view.
void *kgatep_map_range(kgatep_file *file, void *addr, size_t length, int prot, int flags, uint64_t offset)
{
    for (kgatep_alloc *a = file->allocs; a != nullptr; a = a->next) {
        if (a->kind == KGATEP_ALIAS || a->gpu_va == 0 || (a->flags & kgatep_flag_same_va) != 0)
            continue;
        uint64_t size = a->va_pages * KGATE_PAGE_SIZE;
        if (offset < a->gpu_va || offset - a->gpu_va >= size)
            continue;
        uint64_t within = offset - a->gpu_va;
        if (length > size - within)
            return kgatep_fail(EINVAL);
        if (!kgatep_prot_allowed(a, prot))
            return kgatep_fail(EPERM);
        if (a->kind == KGATEP_USER) {
            void *at = reinterpret_cast<void *>(static_cast<uintptr_t>(a->user_base + within));
            return (flags & MAP_FIXED) != 0 && addr != at ? kgatep_fail(EINVAL) : at;
        }
        return mmap(addr, length, prot, MAP_SHARED | (flags & MAP_FIXED), a->memfd, static_cast<off_t>(within));
    }
    return kgatep_fail(EINVAL);
}

} // namespace

void *kgatep_mmap_device(kgatep_file *file, void *addr, size_t length, int prot, int flags, off_t offset)
{
    if ((flags & MAP_SHARED) == 0 || length == 0 || offset < 0 || offset % KGATE_PAGE_SIZE != 0)
        return kgatep_fail(EINVAL);
    uint64_t off = static_cast<uint64_t>(offset);
    if (off == KGATE_TRACKING_PAGE_OFFSET) {
        // The page is the device's; user space may map it but never touch it.
        if (length != KGATE_PAGE_SIZE || prot != PROT_NONE)
            return kgatep_fail(EINVAL);
        return mmap(addr, length, PROT_NONE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    }
    for (kgatep_alloc *a = file->allocs; a != nullptr; a = a->next) {
        if (a->cookie == off && a->cpu_va == 0)
            return kgatep_map_cookie(a, addr, length, prot, flags);
    }
    return kgatep_map_range(file, addr, length, prot, flags, off);
}

namespace {

// Whether [start, end) lies in the pages of a user-buffer import, which stay
// mapped for the application.
bool kgatep_in_user_pages(uint64_t start, uint64_t end)
{
    for (kgatep_file *file : kgatep_state_get()->files) {
        for (kgatep_alloc *a = file != nullptr ? file->allocs : nullptr; a != nullptr; a = a->next) {
            if (a->kind == KGATEP_USER && start >= a->user_base && end <= a->user_base + a->va_pages * KGATE_PAGE_SIZE)
                return true;
        }
    }
    return false;
}

} // namespace

int kgatep_munmap(void *addr, size_t length)
{
    uint64_t start = reinterpret_cast<uintptr_t>(addr);
    uint64_t end = start + ((length + KGATE_PAGE_SIZE - 1) & ~static_cast<uint64_t>(KGATE_PAGE_SIZE - 1));
    if (!kgatep_in_user_pages(start, end) && munmap(addr, length) != 0)
        return -errno;
    // Unmapping the last page of a region mapped at its cookie frees it. The
    // count assumes no page is unmapped twice, as the driver never does.
    for (kgatep_file *file : kgatep_state_get()->files) {
        if (file == nullptr)
            continue;
        for (kgatep_alloc *a = file->allocs, *next; a != nullptr; a = next) {
            next = a->next;
            if (a->cpu_va == 0)
                continue;
            uint64_t a_end = a->cpu_va + a->va_pages * KGATE_PAGE_SIZE;
            uint64_t lo = start > a->cpu_va ? start : a->cpu_va;
            uint64_t hi = end < a_end ? end : a_end;
            if (lo >= hi)
                continue;
            uint64_t pages = (hi - lo) / KGATE_PAGE_SIZE;
            a->mapped_pages = pages < a->mapped_pages ? a->mapped_pages - pages : 0;
            if (a->mapped_pages == 0)
                kgatep_alloc_destroy(file, a);
        }
    }
    return 0;
}
