#ifndef VEXA_VCL_COMMAND_QUEUE_H
#define VEXA_VCL_COMMAND_QUEUE_H

// Command queues: the order of the commands one device of one context runs,
// the queue's submission state (its pending batch and its back-end object
// on CMAR), the property rules of the three creation entry points, and the
// flush, drain and finish that other parts of the runtime call.

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_object.h"
#include "cutils/vexa_cutils_dict.h"

class vcl_context;
class vcl_device;
class vcl_mem_object;
class vcl_sbe_cmar;
class vcl_sbe_command_queue_cmar;
class vcl_sbe_event_cmar;
class vcl_event;

// Property bits.
#define VCL_QUEUE_OUT_OF_ORDER 0x1ull
#define VCL_QUEUE_PROFILING 0x2ull
#define VCL_QUEUE_ON_DEVICE 0x4ull
#define VCL_QUEUE_ON_DEVICE_DEFAULT 0x8ull
#define VCL_QUEUE_PROPERTY_BITS 0xFull

// Priorities and the job slot of none requested.
enum : uint32_t {
    VCL_QUEUE_PRIORITY_LOW = 0,
    VCL_QUEUE_PRIORITY_MEDIUM = 1,
    VCL_QUEUE_PRIORITY_HIGH = 2,
    VCL_QUEUE_NO_JOB_SLOT = 16,
};

// Vendor queue properties: the GPU job slot (cl_qor_job_slot_selection) and
// kernel batching (cl_qor_scheduling_controls).
#define CL_QUEUE_JOB_SLOT_QOR 0x41E1
#define CL_QUEUE_KERNEL_BATCHING_QOR 0x41E7

#define VCL_QUEUE_PROPERTY_PAIRS 4
#define VCL_QUEUE_PROPERTY_WORDS (2 * VCL_QUEUE_PROPERTY_PAIRS)

struct vcl_queue_properties {
    uint64_t flags;
    uint32_t size; // on-device queues only
    uint32_t priority;
    uint8_t kernel_batching;
    uint32_t job_slot;
    // The application's pairs, then a zero name where fewer than four.
    uint64_t property_list[VCL_QUEUE_PROPERTY_WORDS + 1];
};

class vcl_command_queue final : public vcl_object {
  public:
    vcl_command_queue() : vcl_object(VCL_TAG_COMMAND_QUEUE) {}
    ~vcl_command_queue() override;
    // The destructor, the block back to its heap, then the context, which
    // may hold the last reference on that heap's device context.
    void on_last_release() override;

    cl_command_queue handle() { return vcl_object::handle<cl_command_queue>(); }
    static vcl_command_queue *from_handle(cl_command_queue handle)
    {
        return static_cast<vcl_command_queue *>(vcl_object_checked(handle, VCL_TAG_COMMAND_QUEUE));
    }
    bool on_device() const { return (properties.load() & VCL_QUEUE_ON_DEVICE) != 0; }

    vcl_context *context = nullptr; // retained
    vcl_device *device = nullptr;
    vcl_mem_object *device_queue_storage = nullptr; // on-device queues
    std::atomic<uint64_t> properties{0};            // bit 3 moves with the default queue
    uint32_t reserved = 0;
    uint32_t priority = VCL_QUEUE_PRIORITY_MEDIUM;
    uint8_t kernel_batching = 1;
    uint32_t job_slot = VCL_QUEUE_NO_JOB_SLOT;
    uint64_t property_list[VCL_QUEUE_PROPERTY_WORDS] = {};
    std::atomic<uint32_t> gpu_command_count{0};
    std::atomic<uint32_t> device_enqueue_count{0};
    uint32_t device_enqueue_read_offset = 0;
    uint32_t device_enqueue_end_offset = 0;
    pthread_mutex_t mutex; // never held while waiting
    bool mutex_made = false;
    // Recursive; held over one whole pass over the on-device queue's
    // records, so that passes do not interleave their children. Taken
    // before the mutex.
    pthread_mutex_t device_enqueue_pass_mutex;
    bool device_enqueue_pass_mutex_made = false;
    // On-device queues: the commands holding the queue in a slot -> how
    // many slots, under the mutex.
    cutils_ptrdict device_users;
    bool device_users_made = false;
    vcl_sbe_command_queue_cmar *sbe_queue = nullptr; // owned
    vcl_command_batch *pending_batch = nullptr;
    vcl_sbe_cmar *sbe = nullptr; // retained
    vcl_device *device_ref = nullptr;
    // The user-event tracker's: the count and the markers under its
    // mutex; the sequences are also read by the queue's flush.
    uint64_t held_back_count = 0;
    std::atomic<uint64_t> last_held_back_sequence{0};
    std::atomic<uint64_t> flushed_sequence{0};
    cctx_device_context *device_context = nullptr;
    struct held_back_marker {
        vcl_event *event; // one reference
        held_back_marker *next;
        held_back_marker *previous;
    };
    held_back_marker *held_back_head = nullptr;
    held_back_marker *held_back_tail = nullptr;
    vcl_event *last_held_back_barrier = nullptr;
};

// A queue of `device` in `context` for `record`, or NULL with the status.
// A second default on-device queue is the first one, retained.
vcl_command_queue *vcl_command_queue_create(vcl_context *context, vcl_device *device,
                                            const vcl_queue_properties *record, uint32_t *status);

// Submits the pending batch and flushes the CMAR queue.
uint32_t vcl_command_queue_flush(vcl_command_queue *queue);
// The same without timeline messages.
void vcl_command_queue_flush_batch_only(vcl_command_queue *queue);
// Submits the pending batch, then a barrier, and waits for it.
uint32_t vcl_command_queue_drain_once(vcl_command_queue *queue);
// Drains until no command was submitted during a drain.
uint32_t vcl_command_queue_finish(vcl_command_queue *queue);

// Under the queue mutex: the pending batch goes into the back end.
uint32_t vcl_command_queue_submit_pending(vcl_command_queue *queue);

// Enqueues `command` (NULL for a command without work) of `type` after the
// events of the wait list, already checked; `device` is the queue's device
// for a GPU command, NULL for a CPU command. On success the command belongs
// to the queue and *out_event (when asked) is the event with a reference
// for the application; on failure the caller destroys the command.
uint32_t vcl_command_queue_enqueue(vcl_command_queue *queue, vcl_device *device, uint32_t type, vcl_command *command,
                                   uint32_t wait_count, const cl_event *wait_list, cl_event *out_event);
// A marker (14) or barrier (21) without a command record.
uint32_t vcl_command_queue_enqueue_sync(vcl_command_queue *queue, uint32_t wait_count, const cl_event *wait_list,
                                        cl_event *out_event, uint32_t type);
// An event the user-event tracker released: submitted as at its enqueue.
// `unflushed`: the release found the event after the queue's last flush;
// should a flush have come since, the queue is flushed again.
uint32_t vcl_command_queue_submit_released(vcl_command_queue *queue, vcl_event *event, bool unflushed);

// After the submission of `event` on an in-order queue: a marker behind
// its alternate back-end event, if it has one, so that later commands
// wait for its child kernels.
uint32_t vclp_command_queue_follow_alternate(vcl_command_queue *queue, vcl_event *event);
// The timeline messages of a submitted command.
void vclp_command_queue_timeline(vcl_event *event);

// Index = CL name - 0x1090 (0-5): 0 or 18.
uint32_t vcl_command_queue_get_info(vcl_command_queue *queue, uint32_t index, size_t size, void *value,
                                    size_t *size_ret);

// The properties given as a bit mask (clCreateCommandQueue), or as a list
// (clCreateCommandQueueWithProperties): CL_SUCCESS or the CL error.
cl_int vcl_queue_properties_from_bits(vcl_device *device, cl_command_queue_properties bits,
                                      vcl_queue_properties *record);
cl_int vcl_queue_properties_from_list(vcl_device *device, const cl_queue_properties *list,
                                      vcl_queue_properties *record);

#endif
