#ifndef VEXA_VCL_ENQUEUE_KERNEL_H
#define VEXA_VCL_ENQUEUE_KERNEL_H

// The enqueue of kernel objects: NDRanges (also those kernels enqueue from
// the device, with their parent command), tasks, and the work-size checks
// against a device kernel.

#include <stdint.h>

#include "cl/src/vexa_vcl_cl.h"

class vcl_command_queue;
class vcl_device;
class vcl_device_kernel;
class vcl_kernel;
struct vcl_command;

// The local sizes against the kernel's required size, its uniform
// work-groups and the work-group maxima: 0 or 44.
uint32_t vcl_device_kernel_check_local_size(const vcl_device_kernel *dk, vcl_device *device, uint32_t work_dim,
                                            const uint64_t *global, const uint64_t *local);

// A kernel command of `type` for the NDRange (offsets and locals may be
// NULL) with `parent` (NULL from the host): 0, or the status of the first
// failing step; nothing is enqueued after a failure.
uint32_t vcl_enqueue_ndrange(vcl_command_queue *queue, vcl_kernel *kernel, uint32_t work_dim, const uint64_t *offsets,
                             const uint64_t *globals, const uint64_t *locals, uint32_t wait_count,
                             const cl_event *wait_list, cl_event *event, vcl_command *parent, uint32_t type);
// The same for a child of `parent` made from the records of the on-device
// queue `counted_on`, which counts it until it finishes.
uint32_t vcl_enqueue_ndrange_child(vcl_command_queue *queue, vcl_kernel *kernel, uint32_t work_dim,
                                   const uint64_t *offsets, const uint64_t *globals, const uint64_t *locals,
                                   uint32_t wait_count, const cl_event *wait_list, cl_event *event, vcl_command *parent,
                                   uint32_t type, vcl_command_queue *counted_on);
// One work-item in a group of one.
uint32_t vcl_enqueue_task(vcl_command_queue *queue, vcl_kernel *kernel, uint32_t wait_count, const cl_event *wait_list,
                          cl_event *event);

#endif
