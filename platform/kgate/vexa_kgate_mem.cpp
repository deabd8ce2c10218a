// Memory commands of the device: allocation under the page budget, import
// of a memfd, aliases of segments of other regions, commit, query, flag
// changes, cache sync and sticky resources.

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/kgate/vexa_kgate_internal.h"

namespace {

// Creates, tracks and frees the GPU memory regions of an open file, each a kgatep_alloc on the
// file's list. Commands read their fields at fixed byte offsets of the argument block and write
// answers over the same block. Those that create a region share a path: kgatep_alloc_new builds an
// unlinked record, the command gives it its backing, and kgatep_alloc_link publishes it. The other
// commands find a region through kgatep_alloc_find. Committed pages are tallied per region and per
// file, and the budget check sums the files of a device. None of these functions takes the state's
// mutex itself.
constexpr uint64_t kgatep_flag_growable = 0x200;
constexpr uint64_t kgatep_flag_cached = 0x1000;
constexpr uint64_t kgatep_flag_same_va = 0x2000;
constexpr uint64_t kgatep_flag_cpu_map = 0x4000;
constexpr uint64_t kgatep_flag_import_shared = 0x10000;
constexpr uint64_t kgatep_flag_kernel_sync = 1ull << 28;
// Never valid on input: the answer-only bit, the driver's own bits and
// anything above the 32-bit flags word.
constexpr uint64_t kgatep_flags_never_in = kgatep_flag_kernel_sync | 3ull << 30 | ~0xffffffffull;
constexpr uint64_t kgatep_flags_coherency = 0x8c00;
constexpr uint64_t kgatep_alias_no_source = 0x4000;
constexpr uint32_t kgatep_import_shared_fd = 2;
constexpr uint32_t kgatep_import_user_buffer = 3;

// A fresh record at a new GPU address, or waiting at a new cookie when the
// driver is to map it; NULL when out of memory.
kgatep_alloc *kgatep_alloc_new(kgatep_file *file, kgatep_alloc_kind kind, uint64_t flags, uint64_t va_pages,
                               bool mapped_at_cookie)
{
    // The zeroed record matters: a cookie, GPU address or CPU address of 0 means not set.
    kgatep_alloc *a = static_cast<kgatep_alloc *>(calloc(1, sizeof *a));
    if (a == nullptr)
        return nullptr;
    a->kind = kind;
    // Descriptor 0 is valid, so "no descriptor" is -1; kgatep_alloc_destroy closes anything from 0
    // up.
    a->memfd = -1;
    a->flags = flags;
    a->va_pages = va_pages;
    if (mapped_at_cookie) {
        a->cookie = file->next_cookie;
        file->next_cookie += KGATE_PAGE_SIZE;
    }
    // A same-address region waiting at its cookie gets no GPU address here: kgatep_map_cookie sets
    // it to the CPU address once mapped. A cookie region without that flag has both a cookie and a
    // GPU address from the start.
    if (!mapped_at_cookie || (flags & kgatep_flag_same_va) == 0) {
        a->gpu_va = file->next_gpu_va;
        // A guard page between regions keeps overruns from landing in a
        // neighbour.
        file->next_gpu_va += (va_pages + 1) * KGATE_PAGE_SIZE;
    }
    return a;
}

// Adds the region's committed pages to the file's tally, so a->committed_pages has to be final
// before the call.
void kgatep_alloc_link(kgatep_file *file, kgatep_alloc *a)
{
    a->next = file->allocs;
    file->allocs = a;
    file->alloc_count++;
    file->committed_pages += a->committed_pages;
}

// The address the driver names the region by in its handle.
uint64_t kgatep_alloc_answer(const kgatep_alloc *a)
{
    // A region can have both, and the cookie wins until the mapping clears it; after that
    // kgatep_alloc_find still matches the GPU or CPU address.
    return a->cookie != 0 ? a->cookie : a->gpu_va;
}

} // namespace

kgatep_alloc *kgatep_alloc_find(kgatep_file *file, uint64_t address)
{
    // Unset addresses are stored as 0, so looking up 0 would match a region that merely lacks one
    // of them.
    if (address == 0)
        return nullptr;
    for (kgatep_alloc *a = file->allocs; a != nullptr; a = a->next) {
        // Only the exact start of a region matches, not an address inside it.
        if (a->gpu_va == address || a->cpu_va == address || a->cookie == address)
            return a;
    }
    return nullptr;
}

// Unlinks the region, takes it out of the file's tallies and frees what it owns. The pointer is
// dead afterwards, so a caller walking the list has to read next first. A user-buffer import has
// no descriptor, and its pages stay with the application.
void kgatep_alloc_destroy(kgatep_file *file, kgatep_alloc *alloc)
{
    for (kgatep_alloc **link = &file->allocs; *link != nullptr; link = &(*link)->next) {
        if (*link == alloc) {
            *link = alloc->next;
            break;
        }
    }
    file->alloc_count--;
    file->committed_pages -= alloc->committed_pages;
    if (alloc->memfd >= 0)
        close(alloc->memfd);
    // An alias owns a duplicate descriptor for each segment that has a source, apart from the
    // source region's own.
    for (uint64_t i = 0; i < alloc->segment_count; i++) {
        if (alloc->segments[i].memfd >= 0)
            close(alloc->segments[i].memfd);
    }
    free(alloc->segments);
    free(alloc);
}

void kgatep_file_free_allocs(kgatep_file *file)
{
    // Restarts from the head each time, because the record just destroyed can no longer supply its
    // next pointer.
    while (file->allocs != nullptr)
        kgatep_alloc_destroy(file, file->allocs);
}

// Files open on one device share its budget, so the use is summed over them. It is recomputed on
// each call and there is no device tally to keep in step.
uint64_t kgatep_device_committed(uint32_t device)
{
    uint64_t pages = 0;
    for (kgatep_file *file : kgatep_state_get()->files) {
        if (file != nullptr && file->device == device)
            pages += file->committed_pages;
    }
    return pages;
}

long kgatep_cmd_mem_alloc(kgatep_file *file, void *arg)
{
    uint64_t va_pages = kgatep_get<uint64_t>(arg, 0);
    uint64_t committed = kgatep_get<uint64_t>(arg, 8);
    uint64_t extent = kgatep_get<uint64_t>(arg, 16);
    uint64_t flags = kgatep_get<uint64_t>(arg, 24);
    if ((flags & (kgatep_flags_never_in | kgatep_flag_cpu_map | kgatep_flag_import_shared)) != 0)
        return -EINVAL;
    if (va_pages == 0 || committed > va_pages)
        return -EINVAL;
    // Only a growable region has an extent to grow by, and it must have one.
    if (((flags & kgatep_flag_growable) != 0) != (extent != 0))
        return -EINVAL;
    if (va_pages > KGATEP_VA_PAGES_MAX)
        return -ENOMEM;
    const kgatep_device &dev = kgatep_state_get()->devices[file->device];
    // An absent device has a budget of 0, so a request to commit even one page fails there.
    uint64_t budget = dev.present ? dev.page_budget : 0;
    uint64_t used = kgatep_device_committed(file->device);
    // Testing committed against the budget first keeps the subtraction from wrapping. With a
    // budget of 100 and 90 used, a request for 20 fails because 90 > 80.
    if (committed > budget || used > budget - committed)
        return -ENOMEM;
    // The caller cannot pass this bit in, so its presence in the answer comes from the device. It
    // is added before the record is made, so that a later flags query reports it too.
    if ((flags & kgatep_flag_cached) != 0 && dev.present && dev.kernel_sync)
        flags |= kgatep_flag_kernel_sync;

    kgatep_alloc *a = kgatep_alloc_new(file, KGATEP_ALLOC, flags, va_pages, (flags & kgatep_flag_same_va) != 0);
    if (a == nullptr)
        return -ENOMEM;
    a->committed_pages = committed;
    a->extent = extent;
    a->memfd = memfd_create("kgate-gpu-memory", MFD_CLOEXEC);
    // The file spans the whole reservation, not just the committed part, so a later commit need
    // not resize it. It is sparse: pages take memory only once written.
    if (a->memfd < 0 || ftruncate(a->memfd, static_cast<off_t>(va_pages * KGATE_PAGE_SIZE)) != 0) {
        if (a->memfd >= 0)
            close(a->memfd);
        // The record is not linked yet, so no list or tally has to be undone.
        free(a);
        return -ENOMEM;
    }
    kgatep_alloc_link(file, a);
    kgatep_put<uint64_t>(arg, 0, flags);
    kgatep_put<uint64_t>(arg, 8, kgatep_alloc_answer(a));
    return 0;
}

namespace {

// A user-buffer import of {pointer, size}: the pages it touches stay the
// application's; GPU and CPU see them in place.
long kgatep_import_user(kgatep_file *file, uint64_t flags, uint64_t handle, void *arg)
{
    // The handle is the address of two 64-bit words, not the buffer itself.
    uint64_t record[2];
    memcpy(record, reinterpret_cast<const void *>(static_cast<uintptr_t>(handle)), sizeof record);
    const uint64_t pointer = record[0], size = record[1];
    // The last test keeps pointer + size from wrapping past the top of the address space.
    if (pointer == 0 || size == 0 || size > UINT64_MAX - pointer)
        return -EINVAL;
    const uint64_t base = pointer & ~static_cast<uint64_t>(KGATE_PAGE_SIZE - 1);
    const uint64_t within = pointer - base;
    // Counts each page the buffer touches, with the division split so that a huge size cannot
    // overflow the sum. With 4096-byte pages, pointer 0x1ff0 and size 0x20 give base 0x1000 and
    // within 0xff0; 0 + 0x200f / 0x1000 is 2 pages for 32 bytes.
    const uint64_t va_pages =
        size / KGATE_PAGE_SIZE + (size % KGATE_PAGE_SIZE + within + KGATE_PAGE_SIZE - 1) / KGATE_PAGE_SIZE;
    if (va_pages > KGATEP_VA_PAGES_MAX)
        return -ENOMEM;
    // The device pins the pages: every one of them must be mapped in the
    // process (msync fails with ENOMEM on any hole).
    if (msync(reinterpret_cast<void *>(static_cast<uintptr_t>(base)), va_pages * KGATE_PAGE_SIZE, MS_ASYNC) != 0)
        return -EFAULT;
    // A same-address import takes the application's own address as its GPU
    // address, where a device would map the pages afresh: two such imports
    // sharing a page would share the address, so the second finds no room.
    if ((flags & kgatep_flag_same_va) != 0) {
        const uint64_t end = base + va_pages * KGATE_PAGE_SIZE;
        for (const kgatep_alloc *o = file->allocs; o != nullptr; o = o->next) {
            // Both ranges are half-open, so imports that only meet at a page boundary do not
            // collide.
            if (o->kind == KGATEP_USER && (o->flags & kgatep_flag_same_va) != 0 && o->user_base < end &&
                base < o->user_base + o->va_pages * KGATE_PAGE_SIZE)
                return -ENOMEM;
        }
    }
    bool at_cookie = (flags & (kgatep_flag_same_va | kgatep_flag_cpu_map)) != 0;
    kgatep_alloc *a = kgatep_alloc_new(file, KGATEP_USER, flags, va_pages, at_cookie);
    if (a == nullptr)
        return -ENOMEM;
    a->user_base = base;
    a->committed_pages = 0; // the memory is not the device's
    kgatep_alloc_link(file, a);
    kgatep_put<uint64_t>(arg, 0, flags);
    kgatep_put<uint64_t>(arg, 8, kgatep_alloc_answer(a));
    kgatep_put<uint64_t>(arg, 16, va_pages);
    return 0;
}

} // namespace

long kgatep_cmd_mem_import(kgatep_file *file, void *arg)
{
    uint64_t flags = kgatep_get<uint64_t>(arg, 0);
    uint64_t handle = kgatep_get<uint64_t>(arg, 8);
    uint32_t type = kgatep_get<uint32_t>(arg, 16);
    // Offset 20 is padding after the 32-bit type and has to be zero.
    if (!kgatep_zero(arg, 20, 4) || (type != kgatep_import_shared_fd && type != kgatep_import_user_buffer) ||
        (flags & kgatep_flags_never_in) != 0)
        return -EINVAL;
    // Both import types read through the handle, so this check comes before the split.
    if (handle == 0)
        return -EFAULT;
    if (type == kgatep_import_user_buffer)
        return kgatep_import_user(file, flags, handle, arg);
    int fd;
    // For this type the handle is the address of an int holding the descriptor.
    memcpy(&fd, reinterpret_cast<const void *>(static_cast<uintptr_t>(handle)), sizeof fd);
    struct stat st;
    // A memfd reports itself as a regular file; pipes, sockets and devices are refused, as is an
    // empty file, which would give a region of no pages.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return -EINVAL;
    uint64_t va_pages = (static_cast<uint64_t>(st.st_size) + KGATE_PAGE_SIZE - 1) / KGATE_PAGE_SIZE;
    bool at_cookie = (flags & (kgatep_flag_same_va | kgatep_flag_cpu_map)) != 0;
    kgatep_alloc *a = kgatep_alloc_new(file, KGATEP_IMPORT, flags, va_pages, at_cookie);
    if (a == nullptr)
        return -ENOMEM;
    // The import holds the buffer, whatever the caller does with its descriptor.
    a->memfd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (a->memfd < 0) {
        free(a);
        return -ENOMEM;
    }
    a->committed_pages = 0; // the memory is not the device's
    kgatep_alloc_link(file, a);
    kgatep_put<uint64_t>(arg, 0, flags);
    kgatep_put<uint64_t>(arg, 8, kgatep_alloc_answer(a));
    // This overwrites the import type, which was read from the same offset on entry.
    kgatep_put<uint64_t>(arg, 16, va_pages);
    return 0;
}

long kgatep_cmd_mem_alias(kgatep_file *file, void *arg)
{
    uint64_t flags = kgatep_get<uint64_t>(arg, 0);
    uint64_t stride = kgatep_get<uint64_t>(arg, 8);
    uint64_t count = kgatep_get<uint64_t>(arg, 16);
    uint64_t entries = kgatep_get<uint64_t>(arg, 24);
    if ((flags & (kgatep_flags_never_in | kgatep_flag_same_va)) != 0 || stride == 0 || count == 0)
        return -EINVAL;
    // Dividing instead of multiplying keeps stride * count from overflowing; stride is known to be
    // nonzero by now.
    if (count > KGATEP_VA_PAGES_MAX / stride)
        return -ENOMEM;
    if (entries == 0)
        return -EFAULT;
    kgatep_alias_segment *segments = static_cast<kgatep_alias_segment *>(calloc(count, sizeof *segments));
    if (segments == nullptr)
        return -ENOMEM;
    // Set for the whole array before any descriptor is duplicated, so that the cleanup below
    // closes just those that were opened.
    for (uint64_t i = 0; i < count; i++)
        segments[i].memfd = -1;
    const unsigned char *entry = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(entries));
    long answer = 0;
    for (uint64_t i = 0; i < count && answer == 0; i++, entry += 24) {
        uint64_t source = kgatep_get<uint64_t>(entry, 0);
        uint64_t offset = kgatep_get<uint64_t>(entry, 8);
        uint64_t length = kgatep_get<uint64_t>(entry, 16);
        // A segment starts every stride pages, so a longer one would run into the next.
        if (length > stride) {
            answer = -EINVAL;
            break;
        }
        segments[i].offset_pages = offset;
        segments[i].pages = length;
        if (source == kgatep_alias_no_source)
            continue;
        // The low 12 bits of a source handle are not part of its address.
        kgatep_alloc *src = kgatep_alloc_find(file, source & ~0xfffull);
        // Another alias cannot be a source, as it has no memfd of its own. The offset is tested
        // first so the subtraction cannot wrap: in a 10-page source, offset 8 leaves 2 pages and a
        // length of 3 is refused.
        if (src == nullptr || src->kind == KGATEP_ALIAS || offset > src->va_pages || length > src->va_pages - offset) {
            answer = -EINVAL;
            break;
        }
        // With its own descriptor, the alias keeps the memory alive after the source region is
        // freed.
        segments[i].memfd = fcntl(src->memfd, F_DUPFD_CLOEXEC, 0);
        if (segments[i].memfd < 0)
            answer = -ENOMEM;
    }
    kgatep_alloc *a = nullptr;
    if (answer == 0) {
        a = kgatep_alloc_new(file, KGATEP_ALIAS, flags, stride * count, (flags & kgatep_flag_cpu_map) != 0);
        if (a == nullptr)
            answer = -ENOMEM;
    }
    if (answer != 0) {
        for (uint64_t i = 0; i < count; i++) {
            if (segments[i].memfd >= 0)
                close(segments[i].memfd);
        }
        free(segments);
        return answer;
    }
    a->stride = stride;
    a->segment_count = count;
    // The array now belongs to the record, and kgatep_alloc_destroy frees it. The alias commits no
    // pages, so it costs no budget.
    a->segments = segments;
    kgatep_alloc_link(file, a);
    kgatep_put<uint64_t>(arg, 0, flags);
    kgatep_put<uint64_t>(arg, 8, kgatep_alloc_answer(a));
    kgatep_put<uint64_t>(arg, 16, a->va_pages);
    return 0;
}

long kgatep_cmd_mem_free(kgatep_file *file, void *arg)
{
    kgatep_alloc *a = kgatep_alloc_find(file, kgatep_get<uint64_t>(arg, 0));
    if (a == nullptr)
        return -EINVAL;
    // A mapping the driver still holds keeps the memory, as the memfd does.
    kgatep_alloc_destroy(file, a);
    return 0;
}

long kgatep_cmd_mem_commit(kgatep_file *file, void *arg)
{
    kgatep_alloc *a = kgatep_alloc_find(file, kgatep_get<uint64_t>(arg, 0));
    uint64_t pages = kgatep_get<uint64_t>(arg, 8);
    if (a == nullptr || a->kind != KGATEP_ALLOC || pages > a->va_pages)
        return -EINVAL;
    if (pages > a->committed_pages) {
        const kgatep_device &dev = kgatep_state_get()->devices[file->device];
        uint64_t budget = dev.present ? dev.page_budget : 0;
        uint64_t grow = pages - a->committed_pages;
        uint64_t used = kgatep_device_committed(file->device);
        // Only the growth is charged, since the pages already committed are part of used.
        if (grow > budget || used > budget - grow)
            return -ENOMEM;
    } else if (pages < a->committed_pages) {
        // Shrinking gives the pages back: their contents are gone.
        uint64_t from = pages * KGATE_PAGE_SIZE;
        // Shrinking from 8 pages to 3 punches out pages 3 to 7. The file keeps its size, so
        // mappings of that range stay valid and read as zeros.
        fallocate(a->memfd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                  static_cast<off_t>((a->committed_pages - pages) * KGATE_PAGE_SIZE));
    }
    // The file's tally swaps the old count for the new: 10 in the file with a region going from 4
    // to 6 gives 12. This line has to run before the region's own count changes.
    file->committed_pages = file->committed_pages - a->committed_pages + pages;
    a->committed_pages = pages;
    return 0;
}

long kgatep_cmd_mem_query(kgatep_file *file, void *arg)
{
    kgatep_alloc *a = kgatep_alloc_find(file, kgatep_get<uint64_t>(arg, 0));
    uint64_t query = kgatep_get<uint64_t>(arg, 8);
    if (a == nullptr)
        return -EINVAL;
    // Imports and aliases commit nothing of the device's, so query 1 reports their full size
    // instead of 0. The value replaces the address at offset 0.
    uint64_t value;
    if (query == 1)
        value = a->kind == KGATEP_ALLOC ? a->committed_pages : a->va_pages;
    else if (query == 3)
        value = a->flags;
    else
        return -EINVAL;
    kgatep_put<uint64_t>(arg, 0, value);
    return 0;
}

long kgatep_cmd_mem_flags_change(kgatep_file *file, void *arg)
{
    kgatep_alloc *a = kgatep_alloc_find(file, kgatep_get<uint64_t>(arg, 0));
    uint64_t flags = kgatep_get<uint64_t>(arg, 8);
    uint64_t mask = kgatep_get<uint64_t>(arg, 16);
    if (a == nullptr || (mask & ~kgatep_flags_coherency) != 0)
        return -EINVAL;
    // Only bits in the mask change: flags 0x0c0f with mask 0x0800 and new flags 0 become 0x040f.
    a->flags = (a->flags & ~mask) | (flags & mask);
    return 0;
}

long kgatep_cmd_mem_sync(kgatep_file *file, void *arg)
{
    kgatep_alloc *a = kgatep_alloc_find(file, kgatep_get<uint64_t>(arg, 0));
    uint8_t type = kgatep_get<uint8_t>(arg, 24);
    if (a == nullptr || (type != 1 && type != 2) || !kgatep_zero(arg, 25, 7))
        return -EINVAL;
    // Host memory is coherent with itself: counting is all there is to do.
    if (type == 1)
        file->syncs_to_gpu++;
    else
        file->syncs_to_cpu++;
    return 0;
}

// Only checks that each entry names a region of this file; no reference is taken and nothing is
// recorded. An empty list passes, even with a null array.
long kgatep_cmd_sticky(kgatep_file *file, void *arg)
{
    uint64_t count = kgatep_get<uint64_t>(arg, 0);
    uint64_t array = kgatep_get<uint64_t>(arg, 8);
    if (count > 0 && array == 0)
        return -EFAULT;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(array));
    for (uint64_t i = 0; i < count; i++) {
        if (kgatep_alloc_find(file, kgatep_get<uint64_t>(p, i * 8) & ~0xfffull) == nullptr)
            return -EINVAL;
    }
    return 0;
}
