#ifndef VEXA_CMAR_COMMAND_H
#define VEXA_CMAR_COMMAND_H

// Commands and executors as far as events, messages and the backend thread
// need them. Queues, flush batches, heap dependency blocks and the GL
// executor's job atoms extend these records when they land; until then
// vexa_cmar_command_standin.cpp and vexa_cmar_executor_standin.cpp hold
// the few operations the rest of CMAR calls.

#include <pthread.h>
#include <stdint.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cutils/vexa_cutils_list.h"

#define CMARP_INLINE_DEPENDENCIES 47u

// Command kinds.
#define CMAR_COMMAND_WORK 0u
#define CMAR_COMMAND_DEPENDENCIES 1u
#define CMAR_COMMAND_BARRIER_WAIT_LIST 2u
#define CMAR_COMMAND_BARRIER 3u
#define CMAR_COMMAND_MARKER 4u

// Runtime statuses.
#define CMAR_STATUS_DEPENDENCY_FAILED (-3)
#define CMAR_STATUS_BAD_COMMAND_KIND (-4)

struct cmar_queue;

struct cmarp_flush_batch {
    cutils_list_node node; // in the queue's submitted list
    cmar_queue *queue;
    cutils_list events;
    pthread_mutex_t mutex;
    void *chunk;
};

// Sits in the waiting list of the event it depends on.
struct cmarp_command_dependency {
    cutils_list_node node;
    void *block;
    cmar_command *command;
    cmar_event *event;
    uint8_t type;
};

struct cmarp_dependency_block {
    cmarp_dependency_block *next;
    uint16_t heap;
    uint16_t count;
    cmarp_command_dependency entries[CMARP_INLINE_DEPENDENCIES];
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
    void *metadata[CMAR_METADATA_SLOTS];
};

typedef int32_t (*cmar_executor_complete_fn)(cmar_executor *executor, void *completion);
typedef void (*cmar_executor_terminate_fn)(void *user_data, cmar_executor *executor);
typedef uint32_t (*cmar_executor_init_fn)(cmar_executor *executor);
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
};

cmar_executor *cmar_executor_create(cctx_device_context *ctx, cmar_executor_init_fn init,
                                    cmar_executor_terminate_fn terminate, cmar_executor_process_fn process,
                                    cmar_executor_complete_fn complete, cmar_executor_accessor_fn accessor_a,
                                    cmar_executor_accessor_fn accessor_b, uint32_t type, void *owner);
void cmarp_executor_destroy(cmar_executor *executor);

cmar_command *cmarp_command_create(cctx_device_context *ctx, uint32_t kind);
// 0 or 2; the events become dependencies of `type`.
uint32_t cmarp_command_add_dependencies(cmar_command *command, uint32_t count, cmar_event *const *events,
                                        uint8_t type);
// Drops the dependency entries' event references; the caller holds the
// mutex of the command's own event. The command's reference on that event
// is dropped by the status core once the mutex is released.
void cmarp_command_release_dependencies(cmar_command *command);
void cmarp_command_dependency_done(cmar_command *command, uint8_t wake);
// Backend side of a kind 2 message.
void cmarp_command_ready(cctx_device_context *ctx, cmar_command *command);
void cmarp_command_finish(cmar_command *command, int32_t status);
void cmarp_flush_batch_submit(cctx_device_context *ctx, cmarp_flush_batch *batch);
// A job-completion event reached the backend thread, which holds the
// message-allocation mutex and one free-message token for it. True when
// the token went into a completion message.
bool cmarp_job_event_complete(cctx_device_context *ctx, const base_jd_event *event);

#endif
