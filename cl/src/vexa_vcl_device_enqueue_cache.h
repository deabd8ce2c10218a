#ifndef VEXA_VCL_DEVICE_ENQUEUE_CACHE_H
#define VEXA_VCL_DEVICE_ENQUEUE_CACHE_H

// The process-wide cache that turns the kernel names of records written by
// kernels enqueueing on the device into kernel objects: 16 entries of
// {program, kernel, name}. It holds no reference: a kernel's destruction
// clears its entry, a program's those of the program.

#include <stdint.h>

class vcl_kernel;
class vcl_program;

#define VCL_DEVICE_ENQUEUE_CACHE_ENTRIES 16u
#define VCL_DEVICE_ENQUEUE_NAME_SIZE 128u

// The kernel of `program` named `name` (compared over at most 128 bytes),
// with one more reference for the caller; NULL when none is cached or the
// cached one is already being destroyed.
vcl_kernel *vcl_device_enqueue_cache_find(vcl_program *program, const char *name);
// Records the kernel in the first free entry; nothing when none is free.
void vcl_device_enqueue_cache_add(vcl_program *program, vcl_kernel *kernel, const char *name);
void vcl_device_enqueue_cache_remove_kernel(const vcl_kernel *kernel);
void vcl_device_enqueue_cache_remove_program(const vcl_program *program);

#endif
