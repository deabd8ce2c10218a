#ifndef VEXA_VCL_SUBMISSION_BACKEND_CMAR_H
#define VEXA_VCL_SUBMISSION_BACKEND_CMAR_H

// The submission back end on the command runtime: one process-wide object
// with the runtime's two executors (GPU commands through CMAR's GPU
// executor, CPU commands on CMAR's utility workers), one object per command
// queue around a CMAR queue, and one event per OpenCL event around a CMAR
// user event that carries every status the application sees.

#include <stdint.h>

#include <atomic>

#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_executor.h"
#include "cl/src/vexa_vcl_object.h"

struct cmar_event;
struct cmar_executor;
struct cmar_queue;
class vcl_command_queue;
class vcl_context;
class vcl_sbe_command_queue_cmar;
class vcl_sbe_event_cmar;

typedef void (*vcl_sbe_callback_fn)(void *first, int32_t status, void *third);

// Internal error codes of events, as unsigned patterns; the event status is
// the same bits read as a signed number.
#define VCL_EVENT_MEMORY_NOT_ACQUIRED (-5)
#define VCL_EVENT_DEPENDENCY_FAILED (-14)
#define VCL_EVENT_POWER_POLICY 0x80004004u

class vcl_sbe_cmar : public vcl_refcounted {
  public:
    // Clears the global slot.
    ~vcl_sbe_cmar() override;
    void on_last_release() override { delete this; }

    // The host executor and the GPU executor of the platform's device on
    // `ctx`: 0, or 2 when either cannot be made.
    virtual uint32_t init_executors(cctx_device_context *ctx);
    virtual vcl_sbe_command_queue_cmar *create_queue(vcl_command_queue *queue);
    virtual vcl_sbe_event_cmar *create_event(vcl_context *context, uint32_t type);

    vcl_sbe_cmar **slot = nullptr;
};

// The process-wide object with one more reference, or NULL when no device
// context runs the OpenCL module.
vcl_sbe_cmar *vcl_sbe_cmar_get(void);

class vcl_sbe_command_queue_cmar : public vcl_refcounted {
  public:
    // The per-queue object of `queue` on a new CMAR queue, or NULL.
    static vcl_sbe_command_queue_cmar *create(vcl_command_queue *queue);
    // Releases the CMAR queue.
    ~vcl_sbe_command_queue_cmar() override;
    void on_last_release() override { vcl_object_destroy_default(this); }

    // Hands the CMAR queue's pending work to the backend thread.
    virtual uint32_t flush();
    // A full barrier of the queue, flushed; *out is its event, with a
    // reference for the caller, who waits for it.
    virtual uint32_t enqueue_barrier_and_flush(vcl_sbe_event_cmar **out);
    // A marker (14) or barrier (21) after `wait_events`, or `count`
    // commands submitted as one CMAR command that carries the last; `signal`
    // (or NULL) mirrors its status.
    virtual uint32_t enqueue(uint32_t type, uint32_t count, vcl_command *const *commands, uint32_t wait_count,
                             vcl_sbe_event_cmar *const *wait_events, vcl_sbe_event_cmar *signal);
    virtual cmar_queue *get_cmar_queue();
    virtual bool is_profiling();

    cctx_device_context *device_context = nullptr;
    cmar_queue *queue = nullptr;
    cmar_executor *gpu_executor = nullptr;
    cmar_executor *host_executor = nullptr;
};

// Start, end and complete of a GPU command convert its GPU counter values
// with this: CPU time in ns at GPU counter `gpu_counter`, and the counter's
// ticks per second.
struct vcl_sbe_calibration {
    uint64_t cpu_ns;
    uint64_t gpu_counter;
    uint64_t frequency;
    uint64_t timestamp_source;
};

// ns of a GPU counter value (0 without a frequency).
uint64_t vcl_sbe_calibration_to_ns(const vcl_sbe_calibration *calibration, uint64_t counter);

class vcl_sbe_event_cmar : public vcl_refcounted {
  public:
    ~vcl_sbe_event_cmar() override;
    void on_last_release() override { vcl_object_destroy_default(this); }

    // The own event's final status, once it is final.
    virtual int32_t wait();
    virtual uint32_t add_callback(vcl_sbe_callback_fn fn, void *first, void *third, int32_t status);
    virtual void set_status(int32_t status);
    virtual uint32_t set_user_status(int32_t status);
    // The status the application reads (see the source); with `context`,
    // an error is reported to it each time it is read.
    virtual int32_t execution_status(vcl_context *context);
    virtual const void *timeline_id();
    virtual uint32_t timeline_command_id();
    virtual cmar_event *effective_cmar_event();

    std::atomic<vcl_sbe_calibration *> calibration{nullptr}; // owned
    // ns of CLOCK_MONOTONIC_RAW, 0 until set.
    std::atomic<uint64_t> queued{0}, submit{0}, start{0}, end{0}, complete{0};
    cmar_event *own_event = nullptr;
    cmar_event *command_event = nullptr; // set once the command is enqueued
    uint32_t type = 0;
};

// The name of an internal error code as an event's error report gives it.
const char *vcl_sbe_error_name(uint32_t code);

// ns of CLOCK_MONOTONIC_RAW.
uint64_t vcl_sbe_now_ns(void);

// The thread-limit hint of a kernel applied to the compute jobs of its
// chain (each a job descriptor: the workgroup split in bits 26-31 of the
// word at byte 40, the task split in bits 12-15 of the half-word at byte
// 38), with a Warning to `context` when the limit differs from the hint.
void vcl_sbe_apply_thread_limit_hint(vcl_context *context, uint32_t requested, uint32_t work_group_size,
                                     uint32_t max_threads, unsigned char *const *jobs, uint32_t job_count);

// Test hook: the CMAR queue creation of the per-queue object (NULL
// restores cmar_queue_create).
typedef cmar_queue *(*vclp_sbe_queue_create_fn)(cctx_device_context *ctx, uint32_t flags, void *owner);
void vclp_sbe_set_queue_create(vclp_sbe_queue_create_fn fn);

#endif
