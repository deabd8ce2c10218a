#ifndef VEXA_VCL_MEM_COMMAND_H
#define VEXA_VCL_MEM_COMMAND_H

// Memory commands the CPU carries out in their turn on a queue: the host
// command's enqueue in its three forms, the slot builders and the work
// routines of transfers and copies.

#include <stddef.h>
#include <stdint.h>

#include "cl/src/vexa_vcl_cl.h"
#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_mem_backing.h"

class vcl_command_queue;
class vcl_mem_object;

enum : uint32_t {
    VCL_COMMAND_COPY_BUFFER = 5,
    VCL_COMMAND_MAP_BUFFER = 11,
    VCL_COMMAND_UNMAP = 13,
    VCL_COMMAND_READ_BUFFER_RECT = 17,
    VCL_COMMAND_WRITE_BUFFER_RECT = 18,
    VCL_COMMAND_COPY_BUFFER_RECT = 19,
    VCL_COMMAND_MIGRATE = 22,
    VCL_COMMAND_SVM_FREE = 25,
    VCL_COMMAND_SVM_MEMCPY = 26,
    VCL_COMMAND_SVM_FILL = 27,
    VCL_COMMAND_SVM_MAP = 28,
    VCL_COMMAND_SVM_UNMAP = 29,
    // Beyond the table of the other types: the EGL commands took 30 and 31.
    VCL_COMMAND_SVM_MIGRATE = 32,
};

// The argument block of a transfer: the host memory, the region and the
// direction (1 object to host, 0 host to object).
struct vcl_transfer_args {
    void *host;
    vcl_copy_desc desc;
    uint8_t direction;
};
static_assert(sizeof(vcl_transfer_args) <= VCL_HOST_WORK_ARGUMENTS, "transfer arguments fit the host work");

// The layout of a region with these pitches.
uint8_t vcl_resource_layout(const uint64_t region[3], uint64_t row_pitch, uint64_t slice_pitch);
// A buffer slot over [offset, offset + size) of the object's storage.
void vcl_resource_set_buffer(vcl_command_resource *slot, vcl_mem_object *object, uint64_t size, uint64_t offset,
                             uint8_t before, uint8_t after);
// A rectangular buffer slot; `origin` x already holds the buffer's offset
// in its root.
void vcl_resource_set_buffer_rect(vcl_command_resource *slot, vcl_mem_object *object, const uint64_t origin[3],
                                  const uint64_t region[3], uint64_t row_pitch, uint64_t slice_pitch, uint8_t before,
                                  uint8_t after);

// A CPU command over one memory object, two (source, destination; the work
// is a copy and never blocks) or `count`: 0 or the status. Blocking waits
// for the command's event.
uint32_t vcl_queue_enqueue_host_command(vcl_command_queue *queue, bool blocking, vcl_host_work_fn run, const void *args,
                                        size_t args_size, const vcl_command_resource *slot, uint32_t wait_count,
                                        const cl_event *wait_list, cl_event *event, uint32_t type);
uint32_t vcl_queue_enqueue_host_command(vcl_command_queue *queue, const vcl_copy_desc *desc,
                                        const vcl_command_resource *src, const vcl_command_resource *dst,
                                        uint32_t wait_count, const cl_event *wait_list, cl_event *event, uint32_t type);
uint32_t vcl_queue_enqueue_host_command(vcl_command_queue *queue, bool blocking, vcl_host_work_fn run, const void *args,
                                        size_t args_size, uint32_t count, const vcl_command_resource *slots,
                                        uint32_t wait_count, const cl_event *wait_list, cl_event *event, uint32_t type);
// The list form whose arguments hold references: `release` runs exactly
// once over a record carrying them, when the command goes, or before the
// return when no command could be made.
uint32_t vcl_queue_enqueue_host_command(vcl_command_queue *queue, bool blocking, vcl_host_work_fn run,
                                        vcl_host_work_release_fn release, const void *args, size_t args_size,
                                        uint32_t count, const vcl_command_resource *slots, uint32_t wait_count,
                                        const cl_event *wait_list, cl_event *event, uint32_t type);

// Work routines: a transfer between host memory and the object of slot 0
// (also of maps and unmaps), and a copy from slot 0 to slot 1: 0, 9
// without a CPU pointer, or the region copy's status.
uint32_t vcl_mem_command_read_write(vcl_host_work *work);
uint32_t vcl_mem_command_copy(vcl_host_work *work);

// The owner of an object's storage: the root-most object.
vcl_mem_object *vcl_mem_object_storage_owner(vcl_mem_object *object);

// The checks memory commands share, each answering CL_SUCCESS or its CL
// error: a queue that is not on the device (*out is the queue); the
// buffer behind a handle (NULL when it is none); memory the runtime does
// not own (imported, or from an interop source); the wait list; a
// sub-buffer's offset against the device's base-address alignment; and,
// in their order, foreign memory, the context, the wait list and the
// alignment.
cl_int vcl_transfer_check_queue(cl_command_queue handle, vcl_command_queue **out);
vcl_mem_object *vcl_transfer_buffer(cl_mem handle);
bool vcl_transfer_is_foreign(vcl_mem_object *object);
cl_int vcl_transfer_check_wait_list(vcl_command_queue *queue, cl_uint count, const cl_event *list);
cl_int vcl_transfer_check_alignment(vcl_command_queue *queue, vcl_mem_object *object);
cl_int vcl_transfer_check_object(vcl_command_queue *queue, vcl_mem_object *object, cl_uint count, const cl_event *list);

// True when two rectangles with the same pitches in one memory overlap.
bool vcl_check_copy_overlap(const uint64_t src_origin[3], const uint64_t dst_origin[3], const uint64_t region[3],
                            uint64_t row_pitch, uint64_t slice_pitch);

#endif
