// Cache maintenance of CPU-cached GPU memory: through the kernel when it
// asks for that, else line by line on the CPU.

#include "base/src/vexa_base_internal.h"
#include "device/vexa_cctx.h"

namespace {

#if defined(__aarch64__)
uint64_t basep_cpu_cache_type(void)
{
    uint64_t ctr;
    __asm__ volatile("mrs %0, ctr_el0" : "=r"(ctr));
    return ctr;
}

void basep_cpu_clean_line(const void *p)
{
    __asm__ volatile("dc cvac, %0" : : "r"(p) : "memory");
}

void basep_cpu_clean_invalidate_line(const void *p)
{
    __asm__ volatile("dc civac, %0" : : "r"(p) : "memory");
}

void basep_cpu_barrier(void)
{
    __asm__ volatile("dsb sy" : : : "memory");
}
#else
// Other CPUs keep GPU memory (host memory here) coherent: the line walk
// stays, each line costs nothing and the barrier is a full fence.
uint64_t basep_cpu_cache_type(void)
{
    return 4u << 16; // 64-byte lines
}

void basep_cpu_clean_line(const void *) {}

void basep_cpu_clean_invalidate_line(const void *) {}

void basep_cpu_barrier(void)
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
#endif

void basep_cache_walk_cpu(uintptr_t first, uintptr_t end, uint64_t line, bool to_gpu)
{
    for (uintptr_t p = first; p < end; p += line) {
        if (to_gpu)
            basep_cpu_clean_line(reinterpret_cast<const void *>(p));
        else
            basep_cpu_clean_invalidate_line(reinterpret_cast<const void *>(p));
    }
}

const base_cache_ops *basep_cache_ops_current = &basep_cache_ops_cpu;

} // namespace

const base_cache_ops basep_cache_ops_cpu = {basep_cpu_cache_type, basep_cpu_clean_line, basep_cpu_clean_invalidate_line,
                                            basep_cpu_barrier};

void basep_cache_ops_override(const base_cache_ops *ops)
{
    __atomic_store_n(&basep_cache_ops_current, ops != nullptr ? ops : &basep_cache_ops_cpu, __ATOMIC_RELEASE);
}

void basep_cache_sync(cctx_device_context *ctx, base_mem_handle handle, void *cpu_address, uint64_t size, bool to_gpu)
{
    if ((handle & BASE_MEM_HANDLE_CACHED) == 0 || (handle & BASE_MEM_HANDLE_COHERENT) != 0)
        return;
    if ((handle & BASE_MEM_HANDLE_KERNEL_SYNC) != 0) {
        // The memory-operation table's sync has no result to give: a kernel
        // that refuses leaves the memory as it was.
        if (to_gpu)
            (void)base_mem_sync_to_gpu(ctx, handle, cpu_address, size);
        else
            (void)base_mem_sync_to_cpu(ctx, handle, cpu_address, size);
        return;
    }
    const base_cache_ops *ops = __atomic_load_n(&basep_cache_ops_current, __ATOMIC_ACQUIRE);
    uint64_t line = 4ull << ((ops->cache_type() >> 16) & 0xf);
    uintptr_t start = reinterpret_cast<uintptr_t>(cpu_address);
    uintptr_t end = start + size;
    if (ops == &basep_cache_ops_cpu) {
        // The CPU's own table is called directly so each line's operation
        // inlines (and a coherent CPU's empty walk vanishes): a call through
        // the table per line cost a fifth of a large transfer's time.
        basep_cache_walk_cpu(start & ~(line - 1), end, line, to_gpu);
        basep_cpu_barrier();
        return;
    }
    for (uintptr_t p = start & ~(line - 1); p < end; p += line) {
        if (to_gpu)
            ops->clean_line(reinterpret_cast<const void *>(p));
        else
            ops->clean_invalidate_line(reinterpret_cast<const void *>(p));
    }
    ops->barrier();
}
