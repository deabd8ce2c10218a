#ifndef VEXA_VCL_MEM_KERNEL_CACHE_H
#define VEXA_VCL_MEM_KERNEL_CACHE_H

// The process-wide cache of the memory commands' internal kernels: 16 slots
// of {program, kernel, value}, the value naming the kernel among those of
// its program. A kernel in a slot is idle and the slot holds one reference
// on it. Taking it hands that reference, and the kernel, to one command, so
// that its arguments are set and enqueued by one thread only; the command
// gives it back once enqueued (the enqueue copies what it needs). Kernels of
// internal programs hold no reference on their context, so a cached kernel
// does not keep its context alive: the context clears its program's slots
// as it goes, a program's destruction those of the program (releasing the
// kernels) and a kernel's destruction its own slot.

#include <stdint.h>

class vcl_context;
class vcl_kernel;
class vcl_program;

#define VCL_MEM_KERNEL_CACHE_SLOTS 16u

// The idle kernel of `program` cached under `value`, now the caller's with
// the slot's reference; NULL when none is.
vcl_kernel *vcl_mem_kernel_cache_take(const vcl_program *program, uint64_t value);
// Gives the caller's reference on `kernel` (of `program`) to a free slot
// under `value`; with every slot taken the reference is released.
void vcl_mem_kernel_cache_put(vcl_program *program, vcl_kernel *kernel, uint64_t value);
// Empties the slots of `program`, releasing their kernels.
void vcl_mem_kernel_cache_remove_program(const vcl_program *program);
// Empties the slot that names `kernel` and its program, releasing nothing:
// the kernel is being destroyed.
void vcl_mem_kernel_cache_remove_kernel(const vcl_kernel *kernel);
// Occupied slots, for tests.
uint32_t vcl_mem_kernel_cache_count(void);

// The context's built-in kernel `name` for a memory command: the cached one
// of the context's built-in program under `value` when there is one, else a
// new one (vcl_context_get_builtin_kernel, with its status). The caller owns
// one reference and gives it back with vcl_mem_internal_kernel_put.
vcl_kernel *vcl_mem_internal_kernel_get(vcl_context *context, const char *name, uint64_t value, uint32_t *status);
void vcl_mem_internal_kernel_put(vcl_kernel *kernel, uint64_t value);

#endif
