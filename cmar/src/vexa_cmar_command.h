#ifndef VEXA_CMAR_COMMAND_H
#define VEXA_CMAR_COMMAND_H

// Queues, flush batches, commands with their dependency entries, the
// requests carried in metadata slots, and executors.

#include <pthread.h>
#include <stdint.h>

#include "base/src/vexa_base.h"
#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cutils/vexa_cutils_list.h"
#include "cutils/vexa_status.h"

#define CMARP_INLINE_DEPENDENCIES 47u

// Command kinds.
#define CMAR_COMMAND_WORK 0u
#define CMAR_COMMAND_DEPENDENCIES 1u
#define CMAR_COMMAND_BARRIER_WAIT_LIST 2u
#define CMAR_COMMAND_BARRIER 3u
#define CMAR_COMMAND_MARKER 4u

// A barrier or marker whose ready message went out.
#define CMARP_WORK_READY_SENT (reinterpret_cast<void *>(1))

// Runtime statuses.
#define CMAR_STATUS_DEPENDENCY_FAILED (-3)
#define CMAR_STATUS_BAD_COMMAND_KIND (-4)

// Queue flags.
#define CMAR_QUEUE_OUT_OF_ORDER 0x1u
#define CMAR_QUEUE_TIMESTAMPS 0x2u

// Metadata slots CMAR reads.
#define CMAR_SLOT_EXTERNAL_RESOURCES 0u
#define CMAR_SLOT_JOB_CHAIN 2u
#define CMAR_SLOT_EVENT_JOB 3u
#define CMAR_SLOT_SOFT_JOB 4u
#define CMAR_SLOT_JIT_ALLOC 5u
#define CMAR_SLOT_JIT_FREE 6u

// Job codes of event jobs and the soft job whose failure is not the queue's.
#define CMAR_JOB_EVENT_205 0x205u
#define CMAR_JOB_EVENT_206 0x206u
#define CMAR_JOB_EVENT_207 0x207u
#define CMAR_JOB_SOFT_UNFAILING 0x20cu
#define CMAR_JIT_ALLOC_ENTRY_SIZE 48u

struct cmar_queue;

struct cmar_gl_metadata_node {
    void **slots;
    cmar_gl_metadata_node *next;
};

// What a GL-executor command gives to its atoms.
struct cmar_gl_work_record {
    uint64_t job_chain;
    uint32_t core_requirements;
    uint8_t device_number;
    uint8_t job_slot;
    uint64_t sequence;
    cmar_gl_metadata_node metadata;
    cmar_gl_metadata_node *last_metadata;
};

struct cmar_job_chain_request {
    uint64_t address;
    uint8_t kind;
    cmar_gl_work_record record;
};

// Kinds of a slot-2 request whose address is a fence record (base_fence):
// the kernel fills the record with a fence that signals once the command's
// dependencies are done, or completes the command once the record's fence
// has signalled.
#define CMAR_FENCE_TRIGGER 1u
#define CMAR_FENCE_WAIT 2u

struct cmar_event_job_request {
    uint64_t address;
    uint16_t job_code;
    cmar_gl_work_record record;
};

#define CMAR_SOFT_JOB_PAYLOAD 64u
// Taken from the event-operation pool, which also takes it back.
struct cmar_soft_job_request {
    uint16_t job_code;
    cmar_gl_work_record record;
    uint8_t payload[CMAR_SOFT_JOB_PAYLOAD];
};

struct cmar_jit_request {
    cmar_gl_work_record record;
    void *array; // a copy on the CMAR heap
    uint8_t count;
};

struct cmarp_flush_batch {
    cutils_list_node node; // in the queue's submitted list
    cmar_queue *queue;
    cutils_list events;
    pthread_mutex_t mutex;
    cmarp_chunk *chunk;
};

typedef void (*cmarp_queue_fn)(void *field);

struct cmar_queue {
    cmarp_queue_fn destroy;
    uint32_t external_refs;
    cmarp_queue_fn release;
    uint32_t internal_refs;
    cctx_device_context *ctx;
    uint8_t priority;
    uint32_t flags;
    cmarp_flush_batch *pending;
    cmarp_chunk *chunk;
    cmarp_chunk_pool chunk_pool;
    pthread_mutex_t mutex;
    cutils_list submitted;
    void *owner;
    cmar_event *last_event;
    uint8_t failed;
    // Backend side: set while a batch is being submitted, so that commands
    // finished on the way do not retire batches under its feet.
    uint8_t submitting;
};

// Sits in the waiting list of the event it depends on.
struct cmarp_command_dependency {
    cutils_list_node node;
    void *block;
    cmar_command *command;
    cmar_event *event;
    uint8_t type;
    // On the event's waiting list; guarded by the event's mutex.
    uint8_t waiting;
};

struct cmarp_dependency_block {
    cmarp_dependency_block *next;
    uint16_t heap;
    uint16_t count;
    cmarp_command_dependency entries[CMARP_INLINE_DEPENDENCIES];
};

// A heap block holds exactly the entries of the call that made it.
#define CMARP_DEPENDENCY_BLOCK_HEADER offsetof(cmarp_dependency_block, entries)

struct cmarp_timestamp {
    uint64_t address; // GPU address of the 64-byte record
    void *cpu;
    cmarp_gpu_chunk_mark *before;
    cmarp_gpu_chunk_mark *after;
};

struct cmar_command {
    cutils_list_node node; // in the executor's ready list
    cmarp_flush_batch *batch;
    cmar_event *event;
    cmar_executor *executor;
    void *work;
    uint64_t sequence;
    uint32_t pending;
    cmarp_dependency_block *blocks;
    cmar_message message;
    int32_t error;
    uint8_t kind;
    uint8_t failed;
    uint8_t inline_work;
    cmarp_dependency_block inline_block;
    base_jd_dependency pending_pair[2];
    void *metadata[CMAR_METADATA_SLOTS];
    cmarp_timestamp timestamps[2]; // start, end
    uint8_t work_from_metadata;
    // Dependencies are added before the command has an event: the heap
    // blocks and the pool need the context.
    cctx_device_context *ctx;
    // Kept across creation: only its owner zeroes it.
    cmar_gl_work_record inline_record;
};

typedef int32_t (*cmar_executor_complete_fn)(cmar_executor *executor, void *completion);
typedef void (*cmar_executor_terminate_fn)(void *user_data, cmar_executor *executor);
typedef uint32_t (*cmar_executor_init_fn)(cctx_device_context *ctx, void **user_data, cmar_executor *executor);
typedef void *(*cmar_executor_accessor_fn)(void *work);

#define CMAR_EXECUTOR_PLAIN 0u
#define CMAR_EXECUTOR_HOST 1u
#define CMAR_EXECUTOR_JOB_ATOM 2u

struct cmar_executor {
    cmar_executor *next;
    cctx_device_context *ctx;
    void *user_data;
    cmar_executor_process_fn process;
    cmar_executor_complete_fn complete;
    cmar_executor_terminate_fn terminate;
    cmar_executor_accessor_fn accessor_a;
    cmar_executor_accessor_fn accessor_b;
    uint32_t type;
    void *owner;
    cutils_list ready;
    cmarp_array scratch; // pointers, for the GL executor
};

cmar_executor *cmar_executor_create(cctx_device_context *ctx, cmar_executor_init_fn init,
                                    cmar_executor_terminate_fn terminate, cmar_executor_process_fn process,
                                    cmar_executor_complete_fn complete, cmar_executor_accessor_fn accessor_a,
                                    cmar_executor_accessor_fn accessor_b, uint32_t type, void *owner);
void cmarp_executor_destroy(cmar_executor *executor);
void *cmar_executor_get_owner(cmar_executor *executor);
cctx_device_context *cmar_executor_get_device_context(cmar_executor *executor);

// Queues.
cmar_queue *cmar_queue_create(cctx_device_context *ctx, uint32_t flags, void *owner);
void cmar_queue_release(cmar_queue *queue);
VEXA_MUST_CHECK uint32_t cmar_queue_flush(cmar_queue *queue);
VEXA_MUST_CHECK uint32_t cmar_queue_finish(cmar_queue *queue);
void cmar_queue_set_priority(cmar_queue *queue, uint8_t priority);
uint8_t cmar_queue_has_failed(cmar_queue *queue);
void *cmar_queue_alloc_command_memory(cmar_queue *queue, uint64_t size);
uint32_t cmar_get_in_flight_count(cctx_device_context *ctx);

// Enqueue operations: 0, 2 out of memory, 3 the queue is already released.
VEXA_MUST_CHECK uint32_t cmar_enqueue_work(cmar_queue *queue, cmar_executor *executor, void *work,
                                           cmar_dependency_list *deps, cmar_callback_list *callbacks,
                                           cmar_metadata_list *metadata, cmar_event **out);
VEXA_MUST_CHECK uint32_t cmar_enqueue_work_with_wait_list(cmar_queue *queue, cmar_executor *executor, uint32_t count,
                                                          cmar_event *const *events, cmar_callback_list *callbacks,
                                                          cmar_event **out, uint8_t type);
VEXA_MUST_CHECK uint32_t cmar_enqueue_marker(cmar_queue *queue, uint32_t count, cmar_event *const *events,
                                             cmar_callback_list *callbacks, cmar_event **out);
VEXA_MUST_CHECK uint32_t cmar_enqueue_barrier(cmar_queue *queue, uint32_t count, cmar_event *const *events,
                                              cmar_callback_list *callbacks, cmar_event **out);
VEXA_MUST_CHECK uint32_t cmar_enqueue_event_job_205(cmar_queue *queue, cmar_executor *executor,
                                                    cmar_dependency_list *deps, cmar_callback_list *callbacks,
                                                    uint64_t address, cmar_event **out);
VEXA_MUST_CHECK uint32_t cmar_enqueue_event_job_206(cmar_queue *queue, cmar_executor *executor,
                                                    cmar_dependency_list *deps, cmar_callback_list *callbacks,
                                                    uint64_t address, cmar_event **out);
VEXA_MUST_CHECK uint32_t cmar_enqueue_event_job_207(cmar_queue *queue, cmar_executor *executor,
                                                    cmar_dependency_list *deps, cmar_callback_list *callbacks,
                                                    uint64_t address, cmar_event **out);
VEXA_MUST_CHECK uint32_t cmar_enqueue_jit_alloc(cmar_queue *queue, cmar_executor *executor, cmar_dependency_list *deps,
                                                const void *entries, uint32_t count, cmar_event **out);
VEXA_MUST_CHECK uint32_t cmar_enqueue_jit_free(cmar_queue *queue, cmar_executor *executor, cmar_dependency_list *deps,
                                               const uint8_t *ids, uint32_t count, cmar_event **out);

// Commands.
void *cmar_command_get_work_record(cmar_command *command);
void *cmar_command_get_trace_record(cmar_command *command);
void cmar_event_finish_command(cmar_event *event, int32_t status);
cmar_command *cmarp_command_create(cctx_device_context *ctx, uint32_t kind);
// 0 or 2; the events become dependencies of `type`.
VEXA_MUST_CHECK uint32_t cmarp_command_add_dependencies(cmar_command *command, uint32_t count,
                                                        cmar_event *const *events, uint8_t type, uint8_t timeline);
// The entries of a dependency list, each with its own type.
VEXA_MUST_CHECK uint32_t cmarp_command_add_dependency_list(cmar_command *command, const cmar_dependency_list *deps);
void cmarp_command_cancel(cmar_command *command);
// Drops the dependency entries' event references; the caller holds the
// mutex of the command's own event. The command's reference on that event
// is dropped by the status core once the mutex is released.
// It is also where a completed command leaves the timeline.
void cmarp_command_release_dependencies(cmar_command *command);
// The same without the announcement, for a command whose dependencies
// became atom pre-dependencies before it completes.
void cmarp_command_drop_dependencies(cmar_command *command);
void cmarp_command_dependency_done(cmar_command *command, uint8_t wake);
// Backend thread only.
void cmarp_command_dependency_done_direct(cmar_command *command, uint8_t from_front);
void cmarp_command_skip_running_dependencies(cmar_command *command);
// Backend side of a kind 2 message.
void cmarp_command_ready(cctx_device_context *ctx, cmar_command *command);
void cmarp_command_finish(cmar_command *command, int32_t status);
// Inserts a ready command into its executor's list in sequence order.
void cmarp_ready_insert(cmar_command *command, uint8_t from_front);

VEXA_MUST_CHECK uint32_t cmarp_queue_commit(cmar_queue *queue, cmar_command *command, cmar_executor *executor,
                                            void *work, cmar_callback_list *callbacks, cmar_event **out);
void cmarp_flush_batch_submit(cctx_device_context *ctx, cmarp_flush_batch *batch);
// Under the queue's mutex: sends the pending batch when it has events.
VEXA_MUST_CHECK uint32_t cmarp_queue_flush_locked(cmar_queue *queue, uint8_t wake);
// One more external reference, refused (false) once the count reached 0.
bool cmarp_queue_acquire(cmar_queue *queue);
void cmarp_queue_internal_release(cmar_queue *queue);
void cmarp_queue_retire(cmar_queue *queue);

// The GL executor.
// The kernel refused the submission that carried the command's atoms.
#define CMAR_STATUS_SUBMIT_REFUSED (-5)
#define CMARP_TIMESTAMP_RECORD 64u

struct cmarp_gl_executor_state {
    cmarp_gpu_chunk_pool timestamps;
};

VEXA_MUST_CHECK uint32_t cmarp_gl_executor_state_init(cctx_device_context *ctx, void **user_data,
                                                      cmar_executor *executor);
void cmarp_gl_executor_state_term(void *user_data, cmar_executor *executor);
int32_t cmarp_gl_executor_complete(cmar_executor *executor, void *completion);
// Whether the command's job is bracketed by the two timestamp records: its
// queue records timestamps and it carries a job.
bool cmar_command_wants_timestamps(cmar_command *command);
// Copies the two 64-byte records the GPU wrote and gives them back.
void cmar_command_read_timestamps(cmar_command *command, void *start, void *end);
void cmarp_command_release_timestamps(cmar_command *command);
void cmarp_glexecutor_setup_atom(cmar_executor *executor, uint32_t index, base_jd_atom *atoms, uint8_t *count,
                                 const uint8_t *numbers, base_jd_dependency *pair, uint64_t job_chain);
void cmarp_gl_executor_submit(cctx_device_context *ctx, cmarp_gl_staging *staging);
void cmarp_gl_work_run_handlers(cctx_device_context *ctx, cmar_gl_work_record *work, uint32_t kind);

// A job-completion event reached the backend thread, which holds the
// message-allocation mutex and one free-message token for it. True when
// the token went into a completion message.
bool cmarp_job_event_complete(cctx_device_context *ctx, const base_jd_event *event);

#endif
