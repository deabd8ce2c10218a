// Synchronisation: the work-group barrier, whatever fences it is asked
// for (the hardware barrier orders global and local memory alike), and the
// fence kind of a generic pointer.

#include "vexa_bifl_interface.h"

void BIFL_OVERLOAD barrier(cl_mem_fence_flags flags)
{
    (void)flags;
    __bifl_hw_barrier();
}

void BIFL_OVERLOAD work_group_barrier(cl_mem_fence_flags flags)
{
    (void)flags;
    __bifl_hw_barrier();
}

void BIFL_OVERLOAD work_group_barrier(cl_mem_fence_flags flags, memory_scope scope)
{
    (void)flags;
    (void)scope;
    __bifl_hw_barrier();
}

// A generic pointer into the work-group's local segment fences local
// memory; any other fences global memory.
static cl_mem_fence_flags __bifl_fence_of(ulong address)
{
    const ulong base = __bifl_hw_local_segment_base();
    const bool local_memory = address >= base && address < base + (ulong)__bifl_local_mem_size;
    return local_memory ? CLK_LOCAL_MEM_FENCE : CLK_GLOBAL_MEM_FENCE;
}

cl_mem_fence_flags BIFL_OVERLOAD get_fence(generic void *pointer)
{
    return __bifl_fence_of((ulong)pointer);
}

cl_mem_fence_flags BIFL_OVERLOAD get_fence(const generic void *pointer)
{
    return __bifl_fence_of((ulong)pointer);
}
