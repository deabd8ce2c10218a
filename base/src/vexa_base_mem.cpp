// Memory commands: allocation, import, alias, free, commit, queries, flag
// changes, CPU mappings and sticky resources.

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "base/src/vexa_base_internal.h"
#include "device/vexa_cctx.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

constexpr uint64_t basep_page = 4096;

uint32_t basep_status(long answer)
{
    return answer < 0 ? basep_errno_status(static_cast<int>(-answer)) : 0;
}

// Bits the kernel never sees: the CPU-mapping request and the driver's own.
uint64_t basep_mem_flags_to_kernel(uint32_t flags)
{
    uint64_t k = flags & ~(BASE_MEM_NEED_MMAP | 3u << 30);
    if ((k & 0x10u) != 0)
        k |= 0x4u;
    return k;
}

uint64_t basep_cpu_attributes(uint64_t flags)
{
    return (flags & BASE_MEM_CPU_READ) << 4 | (flags & BASE_MEM_CPU_WRITE) << 4 |
           ((flags & (BASE_MEM_COHERENT | BASE_MEM_COHERENT_SYSTEM)) != 0 ? BASE_MEM_HANDLE_COHERENT : 0) |
           ((flags & BASE_MEM_CACHED) != 0 ? BASE_MEM_HANDLE_CACHED : 0);
}

int basep_prot(uint64_t flags)
{
    return ((flags & BASE_MEM_CPU_READ) != 0 ? PROT_READ : 0) | ((flags & BASE_MEM_CPU_WRITE) != 0 ? PROT_WRITE : 0);
}

// Maps a region the kernel handed out as a cookie; NULL on failure.
void *basep_map_cookie(cctx_device_context *ctx, uint64_t pages, uint64_t flags, uint64_t cookie)
{
    void *p = basep_sys()->mmap(nullptr, pages * basep_page, basep_prot(flags), MAP_SHARED, basep_ctx(ctx)->device_fd,
                                static_cast<off_t>(cookie));
    return p == MAP_FAILED ? nullptr : p;
}

void basep_free_command(cctx_device_context *ctx, uint64_t address)
{
    uint64_t record = address;
    basep_ioctl(ctx, BASEP_CMD_MEM_FREE, &record);
}

uint32_t basep_query(cctx_device_context *ctx, base_mem_handle handle, uint64_t query, uint64_t *value)
{
    uint64_t record[2] = {base_mem_handle_address(handle), query};
    uint32_t status = basep_status(basep_ioctl(ctx, BASEP_CMD_MEM_QUERY, record));
    if (status == 0)
        *value = record[0];
    return status;
}

uint32_t basep_sync(cctx_device_context *ctx, base_mem_handle handle, void *cpu_address, uint64_t size, uint8_t type)
{
    unsigned char record[32] = {};
    uint64_t words[3] = {base_mem_handle_address(handle), reinterpret_cast<uintptr_t>(cpu_address), size};
    memcpy(record, words, sizeof words);
    record[24] = type;
    return basep_status(basep_ioctl(ctx, BASEP_CMD_MEM_SYNC, record));
}

uint32_t basep_sticky(cctx_device_context *ctx, unsigned long request, uint64_t count, const uint64_t *handles)
{
    uint64_t record[2] = {count, reinterpret_cast<uintptr_t>(handles)};
    return basep_status(basep_ioctl(ctx, request, record));
}

} // namespace

base_mem_handle base_mem_alloc(cctx_device_context *ctx, uint64_t virtual_pages, uint64_t committed_pages,
                               uint64_t extent, uint32_t flags)
{
    if ((flags & BASE_MEM_IMPORT_SHARED) != 0) {
        // Allocation by import of a shareable buffer: nothing on this
        // platform provides one, so this fails before reaching the kernel.
        int fd = osupp_alloc_fd_get();
        if (fd < 0)
            return 0;
        base_mem_handle handle = base_mem_import(ctx, 2, &fd, flags, 0, nullptr);
        basep_sys()->close(fd);
        return handle;
    }
    uint64_t record[4] = {virtual_pages, committed_pages, extent, basep_mem_flags_to_kernel(flags)};
    if (basep_ioctl(ctx, BASEP_CMD_MEM_ALLOC, record) < 0)
        return 0;
    uint64_t out_flags = record[0];
    uint64_t address = record[1];
    uint64_t attributes = BASE_MEM_HANDLE_VALID | BASE_MEM_HANDLE_MAPPABLE | basep_cpu_attributes(out_flags) |
                          ((out_flags & BASE_MEM_KERNEL_SYNC) != 0 ? BASE_MEM_HANDLE_KERNEL_SYNC : 0);
    if ((out_flags & BASE_MEM_SAME_VA) == 0)
        return address | attributes;
    void *p = basep_map_cookie(ctx, virtual_pages, out_flags, address);
    if (p == nullptr) {
        basep_free_command(ctx, address);
        return 0;
    }
    return reinterpret_cast<uintptr_t>(p) | attributes | BASE_MEM_HANDLE_SAME_VA | BASE_MEM_HANDLE_CPU_MAPPED;
}

base_mem_handle base_mem_import(cctx_device_context *ctx, uint32_t type, const void *handle, uint32_t flags,
                                uint32_t second, uint64_t *pages)
{
    uint64_t record[3] = {flags, reinterpret_cast<uintptr_t>(handle), static_cast<uint64_t>(second) << 32 | type};
    if (basep_ioctl(ctx, BASEP_CMD_MEM_IMPORT, record) < 0)
        return 0;
    uint64_t out_flags = record[0];
    uint64_t address = record[1];
    uint64_t va_pages = record[2];
    uint64_t attributes =
        BASE_MEM_HANDLE_VALID | BASE_MEM_HANDLE_MAPPABLE | BASE_MEM_HANDLE_IMPORTED | basep_cpu_attributes(out_flags);
    base_mem_handle result;
    if ((out_flags & (BASE_MEM_SAME_VA | BASE_MEM_NEED_MMAP)) != 0) {
        void *p = basep_map_cookie(ctx, va_pages, out_flags, address);
        if (p == nullptr) {
            basep_free_command(ctx, address);
            return 0;
        }
        result = reinterpret_cast<uintptr_t>(p) | attributes | BASE_MEM_HANDLE_CPU_MAPPED |
                 ((out_flags & BASE_MEM_SAME_VA) != 0 ? BASE_MEM_HANDLE_SAME_VA : 0);
    } else {
        if (address == 0)
            return 0;
        result = address | attributes;
    }
    if (pages != nullptr)
        *pages = va_pages;
    return result;
}

base_mem_handle base_mem_alias(cctx_device_context *ctx, uint32_t flags, uint64_t stride, uint64_t count,
                               const base_mem_alias_entry *entries, uint64_t *pages)
{
    uint64_t record[4] = {flags, stride, count, reinterpret_cast<uintptr_t>(entries)};
    if (basep_ioctl(ctx, BASEP_CMD_MEM_ALIAS, record) < 0)
        return 0;
    uint64_t out_flags = record[0];
    uint64_t address = record[1];
    uint64_t va_pages = record[2];
    base_mem_handle result;
    if ((out_flags & BASE_MEM_NEED_MMAP) != 0) {
        void *p = basep_map_cookie(ctx, va_pages, out_flags, address);
        if (p == nullptr) {
            basep_free_command(ctx, address);
            return 0;
        }
        result = reinterpret_cast<uintptr_t>(p) | BASE_MEM_HANDLE_VALID | BASE_MEM_HANDLE_CPU_MAPPED;
    } else {
        result = address | BASE_MEM_HANDLE_VALID;
    }
    *pages = va_pages;
    return result;
}

void base_mem_free(cctx_device_context *ctx, base_mem_handle handle, uint64_t pages)
{
    if ((handle & BASE_MEM_HANDLE_CPU_MAPPED) != 0) {
        basep_sys()->munmap(reinterpret_cast<void *>(static_cast<uintptr_t>(base_mem_handle_address(handle))),
                            pages * basep_page);
        return;
    }
    basep_free_command(ctx, base_mem_handle_address(handle));
}

uint32_t base_mem_commit(cctx_device_context *ctx, base_mem_handle handle, uint64_t pages)
{
    uint64_t record[2] = {base_mem_handle_address(handle), pages};
    long answer = basep_ioctl(ctx, BASEP_CMD_MEM_COMMIT, record);
    if (answer >= 0)
        return VEXA_STATUS_SUCCESS;
    return answer == -ENOMEM ? 1 : 3;
}

uint32_t base_mem_query_committed(cctx_device_context *ctx, base_mem_handle handle, uint64_t *pages)
{
    return basep_query(ctx, handle, 1, pages);
}

uint32_t base_mem_query_flags(cctx_device_context *ctx, base_mem_handle handle, uint32_t *flags)
{
    uint64_t value = 0;
    uint32_t status = basep_query(ctx, handle, 3, &value);
    if (status == 0)
        *flags = static_cast<uint32_t>(value);
    return status;
}

uint32_t base_mem_flags_change(cctx_device_context *ctx, base_mem_handle handle, uint32_t flags, uint32_t mask)
{
    uint64_t record[3] = {base_mem_handle_address(handle), flags, mask};
    return basep_status(basep_ioctl(ctx, BASEP_CMD_MEM_FLAGS_CHANGE, record));
}

void *base_mem_map_range(cctx_device_context *ctx, base_mem_handle handle, uint64_t first_page, uint64_t page_count)
{
    if (page_count == 0 || (handle & BASE_MEM_HANDLE_MAPPABLE) == 0)
        return nullptr;
    int prot = ((handle & BASE_MEM_HANDLE_CPU_READ) != 0 ? PROT_READ : 0) |
               ((handle & BASE_MEM_HANDLE_CPU_WRITE) != 0 ? PROT_WRITE : 0);
    uint64_t address = base_mem_handle_address(handle);
    const base_syscalls *sys = basep_sys();
    if (first_page == 0 || (handle & BASE_MEM_HANDLE_IMPORTED) == 0) {
        void *p = sys->mmap(nullptr, page_count * basep_page, prot, MAP_SHARED, basep_ctx(ctx)->device_fd,
                            static_cast<off_t>(address + first_page * basep_page));
        return p == MAP_FAILED ? nullptr : p;
    }
    // An import maps from its start; the pages before the first are dropped.
    char *p = static_cast<char *>(sys->mmap(nullptr, (first_page + page_count) * basep_page, prot, MAP_SHARED,
                                            basep_ctx(ctx)->device_fd, static_cast<off_t>(address)));
    if (p == MAP_FAILED)
        return nullptr;
    sys->munmap(p, first_page * basep_page);
    return p + first_page * basep_page;
}

void base_mem_unmap(cctx_device_context *ctx, base_mem_handle handle, void *address, uint64_t pages)
{
    (void)ctx;
    (void)handle;
    basep_sys()->munmap(address, pages * basep_page);
}

uint32_t base_mem_sync_to_gpu(cctx_device_context *ctx, base_mem_handle handle, void *cpu_address, uint64_t size)
{
    return basep_sync(ctx, handle, cpu_address, size, 1);
}

uint32_t base_mem_sync_to_cpu(cctx_device_context *ctx, base_mem_handle handle, void *cpu_address, uint64_t size)
{
    return basep_sync(ctx, handle, cpu_address, size, 2);
}

uint32_t base_sticky_resource_map(cctx_device_context *ctx, uint64_t count, const uint64_t *handles)
{
    return basep_sticky(ctx, BASEP_CMD_STICKY_MAP, count, handles);
}

uint32_t base_sticky_resource_unmap(cctx_device_context *ctx, uint64_t count, const uint64_t *handles)
{
    return basep_sticky(ctx, BASEP_CMD_STICKY_UNMAP, count, handles);
}
