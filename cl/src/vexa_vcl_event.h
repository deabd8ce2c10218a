#ifndef VEXA_VCL_EVENT_H
#define VEXA_VCL_EVENT_H

// Events: one enqueued command, or a user event, as the application sees
// it. Status, callbacks, timestamps and waits are served by the back-end
// event the event owns; the event adds its queue and context, the command
// type, the submission record the enqueue fills, and what the user-event
// tracker counts while the command is held back.

#include <stdint.h>

#include "cl/src/vexa_vcl_object.h"

class vcl_command_queue;
class vcl_context;
class vcl_device;
class vcl_sbe_cmar;
class vcl_sbe_event_cmar;
struct vcl_command;

// What the enqueue hands to the back end, kept until the event is
// submitted: at once, or when the tracker releases it.
struct vcl_event_submission {
    vcl_device *device; // NULL for work on the CPU
    uint32_t type;
    vcl_command *command; // NULL for markers and barriers
    cctx_device_context *device_context;
    uint32_t wait_count;
    // Non-zero when the wait list is the event's own copy (each entry then
    // holds a reference); else the caller's list, borrowed.
    uint32_t wait_capacity;
    const cl_event *wait_list;
    vcl_sbe_event_cmar *signal_event;
};

// The events held back behind this one.
struct vcl_event_dependents {
    uint64_t count;
    uint64_t capacity;
    class vcl_event **events; // growable array
};

class vcl_event final : public vcl_object {
  public:
    vcl_event() : vcl_object(VCL_TAG_EVENT) {}
    ~vcl_event() override;
    // The destructor, the object back to the event pool, then the context,
    // which may hold the last reference on that pool's device context.
    void on_last_release() override;

    cl_event handle() { return vcl_object::handle<cl_event>(); }
    static vcl_event *from_handle(cl_event handle)
    {
        return static_cast<vcl_event *>(vcl_object_checked(handle, VCL_TAG_EVENT));
    }
    // What the application observes: the alternate back-end event when
    // there is one.
    vcl_sbe_event_cmar *effective_sbe_event() const
    {
        return alternate_sbe_event != nullptr ? alternate_sbe_event : sbe_event;
    }

    vcl_context *context = nullptr;     // retained
    vcl_command_queue *queue = nullptr; // retained; NULL for a user event
    uint32_t type = 0;
    vcl_sbe_event_cmar *sbe_event = nullptr;           // owned
    vcl_sbe_event_cmar *alternate_sbe_event = nullptr; // owned, or NULL
    vcl_sbe_cmar *sbe = nullptr;                       // retained
    uint64_t sequence = 0;
    uint64_t pending_dependencies = 0;
    cctx_device_context *device_context = nullptr;
    vcl_event_dependents dependents{};
    vcl_event_submission submission{};
    uint8_t waits_for_all_held_back = 0;
};

// An event of `type` on `queue` (NULL for none) in `context`, or NULL.
vcl_event *vcl_event_create(vcl_context *context, uint32_t type, vcl_command_queue *queue);
// A user event, its status CL_SUBMITTED; NULL with the status on failure.
vcl_event *vcl_user_event_create(vcl_context *context, uint32_t *status);

// Flushes the event's queue and waits for the event: 0, the flush's
// status, or 17 when the event failed.
uint32_t vcl_event_wait(cl_event handle);

// The execution status the application reads: that of the command and,
// for a kernel that enqueues from the device, of every kernel it enqueued;
// an error is reported to `report_to` (NULL: to nobody).
int32_t vcl_event_execution_status(vcl_event *event, vcl_context *report_to);
// The same without the error report.
int32_t vcl_event_status(vcl_event *event);

#endif
