#ifndef VEXA_VCL_COMMAND_H
#define VEXA_VCL_COMMAND_H

// The record of one enqueued command as the queues and the submission back
// end read it: its resource slots, the CPU work of a host command or the
// dispatch payload of a GPU command, and the external resources of its job.

#include <stdint.h>

#include <atomic>

#include "cl/src/vexa_vcl_dispatch_payload.h"
#include "cl/src/vexa_vcl_object.h"
#include "memory/vexa_cmem.h"

class vcl_command_queue;
class vcl_context;
class vcl_device;
class vcl_mem_object;
class vcl_sbe_event_cmar;
class vcl_event;
class vcl_kernel;
struct vcl_mem_alloc_record;

// Internal command types: the CL command type less 0x11F0, except the two
// EGL commands.
enum : uint32_t {
    VCL_COMMAND_NDRANGE_KERNEL = 0,
    VCL_COMMAND_TASK = 1,
    VCL_COMMAND_READ_BUFFER = 3,
    VCL_COMMAND_WRITE_BUFFER = 4,
    VCL_COMMAND_MARKER = 14,
    VCL_COMMAND_USER = 20,
    VCL_COMMAND_BARRIER = 21,
    VCL_COMMAND_ACQUIRE_EGL_OBJECTS = 30,
    VCL_COMMAND_RELEASE_EGL_OBJECTS = 31,
    VCL_COMMAND_TYPE_COUNT = 32,
};

// The timeline's command identifier of an internal command type.
uint32_t vcl_command_timeline_id(uint32_t type);
// The CL command type of an internal command type.
uint32_t vcl_command_cl_type(uint32_t type);

// How a slot's region is laid out.
enum : uint8_t {
    VCL_RESOURCE_STRIDED = 0,
    VCL_RESOURCE_ROWS_CONTIGUOUS = 1,
    VCL_RESOURCE_CONTIGUOUS = 2,
};

// What a slot's access bytes ask around the work: make GPU writes visible
// to the CPU, CPU writes visible to the GPU, or nothing.
enum : uint8_t {
    VCL_SYNC_TO_CPU = 0,
    VCL_SYNC_TO_GPU = 1,
    VCL_SYNC_NONE = 2,
};

// One memory object or on-device queue a command uses: row length in
// bytes, rows, slices, pitches and the start offset in the storage.
struct vcl_command_resource {
    uint64_t region[3];
    uint64_t row_pitch;
    uint64_t slice_pitch;
    uint64_t offset;
    vcl_object *object; // retained while the command lives
    vcl_mem_alloc_record *storage;
    uint8_t access;        // before the work
    uint8_t second_access; // after the work
    uint8_t reserved;
    uint8_t layout;
};

// Makes the slot's region visible to the CPU or the GPU, block by block as
// its layout allows.
void vcl_resource_sync(const vcl_command_resource *slot, uint8_t direction);

// The kernel memory handles a GPU command's job needs, in a growable array.
struct vcl_command_resources {
    cctx_device_context *device_context;
    uint64_t count;
    uint64_t capacity;
    uint64_t *handles;
};

#define VCL_COMMAND_ALIVE 110u
#define VCL_COMMAND_FREED VCL_TAG_DESTROYED
#define VCL_HOST_WORK_MARKER 0xF0F0F0F0u
#define VCL_HOST_WORK_ARGUMENTS 160

struct vcl_host_work;
typedef uint32_t (*vcl_host_work_fn)(vcl_host_work *work);
// Run once when the record goes, whether its work ran or not (a command
// whose dependency failed never runs): it drops what the arguments hold.
typedef void (*vcl_host_work_release_fn)(vcl_host_work *work);

struct vcl_command {
    uint32_t state;
    // A CPU command's utility worker, or the job-chain record of the last
    // GPU command of a submission.
    void *worker;
    vcl_context *context;
    vcl_command_queue *queue;
    vcl_event *event;
    vcl_sbe_event_cmar *signal_event;
    vcl_kernel *kernel;
    vcl_device *device; // NULL for work on the CPU
    cmem_chunk_mark *chunk;
    vcl_command_resource *slots;
    uint32_t slot_capacity;
    uint32_t slot_count;
    void *work; // vcl_host_work, or the vcl_dispatch_payload
    vcl_command *parent;
    std::atomic<int32_t> pending_children;
    vcl_mem_object *enqueue_counter;
    vcl_command_resources *resources;
    // A child: the on-device queue whose records made it, which counts it
    // until it finishes.
    vcl_command_queue *counted_on;
    // A child could not be enqueued: the event reports the failure of a
    // command it waited for (the back end reads -5 as an EGL code).
    std::atomic<bool> child_failed;
};

// The CPU work of a host command, with copies of its slots after it.
struct vcl_host_work {
    vcl_command *command;
    // VCL_HOST_WORK_MARKER until the work ran; then its result, 0 or
    // 0xFFFFFFFF (-1).
    uint32_t marker;
    vcl_context *context;
    vcl_host_work_fn run;             // NULL: nothing to run
    vcl_host_work_release_fn release; // NULL: the arguments hold nothing
    unsigned char arguments[VCL_HOST_WORK_ARGUMENTS];
    uint32_t slot_count;
    vcl_command_resource slots[1];
};

// A command with room for `slot_capacity` slots, taken with its chunk from
// the command chunk pool of the queue's device context; `device` is NULL
// for work on the CPU. NULL when memory runs out.
vcl_command *vcl_command_create(vcl_command_queue *queue, vcl_device *device, uint32_t slot_capacity,
                                bool with_enqueue_counter);
// The host work of a CPU command, with copies of its filled slots, in the
// command's chunk; stored in `work`. NULL when memory runs out.
vcl_host_work *vcl_host_work_create(vcl_command *command, vcl_host_work_fn run);

void vcl_command_resource_retain(vcl_command_resource *slot);
bool vcl_command_resource_is(const vcl_command_resource *slot, uint32_t tag);
// The slot's memory object (an on-device queue's storage), or NULL.
vcl_mem_object *vcl_command_resource_memory(const vcl_command_resource *slot);
void vcl_command_resource_release(vcl_command_resource *slot);

// Undoes a command never submitted, or finishes one whose back-end event
// completed (registered as that event's callback; `status` unused).
void vcl_command_destroy(vcl_command *command);
void vcl_command_destroy_callback(void *command, int32_t status, void *unused);
// One child of `command` finished or never started: its count goes down and
// the command finishes when nothing holds it any more.
void vcl_command_child_finished(vcl_command *command);
// The record, its chunk and its event reference go.
void vcl_command_free(vcl_command *command);

// Appends the external handles of the memory the command touches (and of
// `parent`'s, for a kernel enqueued from the device): 0 or 2.
uint32_t vcl_command_collect_external_handles(vcl_command *command, vcl_command *parent);
uint32_t vcl_command_resources_append(vcl_command_resources *resources, uint64_t handle);

// The checks of an enqueue's queue and wait list, in their fixed order:
// CL_SUCCESS or the CL error; *out is the queue.
cl_int vcl_wait_list_check(cl_command_queue handle, cl_uint count, const cl_event *list, vcl_command_queue **out);

// The queue's open batch of GPU commands: submitted into the back end, its
// commands completed with the failure when that fails, and freed; or, at
// the queue's end, its commands completed and freed without submission.
struct vcl_command_batch;
uint32_t vcl_command_batch_submit(vcl_command_batch *batch);
void vcl_command_batch_discard(vcl_command_batch *batch);
// Under the queue mutex: `event`'s command joins the open batch, or the
// batch is submitted and a new one opened with it: 0 or the status.
uint32_t vcl_command_batch_add(vcl_command_queue *queue, class vcl_event *event);

#endif
