#ifndef VEXA_VCL_DEVICE_QUEUE_RECORDS_H
#define VEXA_VCL_DEVICE_QUEUE_RECORDS_H

// Device-side enqueue: the records kernels write into the storage of an
// on-device queue (a 24-byte header, then 400-byte records), turned into
// child kernels on the host when the parent's GPU work completed, with the
// parent and child accounting of the commands.

#include <stddef.h>
#include <stdint.h>

#include "compiler/clcc/vexa_clcc_shared.h"

class vcl_command_queue;
class vcl_context;
struct vcl_command;

// The queue's header ends where its queue space begins; the records are
// the compiler's queue-content records.
#define VCL_DEVICE_QUEUE_HEADER_SIZE static_cast<uint32_t>(offsetof(vcl_device_command_queue, buffer))
#define VCL_DEVICE_QUEUE_RECORD_SIZE static_cast<uint32_t>(sizeof(vcl_device_queue_content))
// Children of one on-device queue in flight at a time.
#define VCL_DEVICE_QUEUE_MAX_CHILDREN 128u

// The commands that hold `queue` in a slot, the only parents a record may
// name: 0 or 2; and the command's release of it.
uint32_t vcl_device_queue_add_user(vcl_command_queue *queue, vcl_command *command);
void vcl_device_queue_remove_user(vcl_command_queue *queue, vcl_command *command);

// The records of `queue` from its read offset up to the end the command's
// kernel wrote, each enqueued as a child of the command it names while
// fewer than 128 children of the queue are in flight. Records whose queue,
// parent, dimensions or local-memory count cannot be right are passed over.
void vcl_device_queue_process_records(vcl_command_queue *queue, vcl_command *command, vcl_context *context);
// False while an unprocessed record of `queue` names `command`; else
// whether the command has no children left.
bool vcl_device_queue_references(vcl_command_queue *queue, vcl_command *command);

// A test seam: called with the record-area offset of each record just
// before its child is enqueued (no queue mutex held), and when a pass over
// a queue's records waits for another pass of the same queue to end
// (offset 0). NULL removes it.
enum : uint32_t {
    VCL_DEVICE_QUEUE_HOOK_CHILD = 0,
    VCL_DEVICE_QUEUE_HOOK_WAIT = 1,
};
typedef void (*vcl_device_queue_hook_fn)(vcl_command_queue *queue, uint32_t point, uint32_t offset);
void vcl_device_queue_set_hook(vcl_device_queue_hook_fn hook);

#endif
