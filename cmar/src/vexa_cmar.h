#ifndef VEXA_CMAR_H
#define VEXA_CMAR_H

// CMAR, the command runtime: events, callback, dependency and metadata
// lists, the backend thread and the utility workers of a device context.

#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
#include "cutils/vexa_status.h"

struct cctx_device_context;
struct cmar_event;
struct cmar_command;
struct cmar_executor;
struct cmar_worker;
struct cmar_callback_list;
struct cmar_dependency_list;
struct cmar_metadata_list;

// Invoked as fn(first argument, status, third argument).
typedef void (*cmar_event_callback_fn)(void *first, int32_t status, void *third);
// Process function of an executor: 0 when its ready list was handled,
// non-zero to be called again later.
typedef uint32_t (*cmar_executor_process_fn)(cmar_executor *executor, cutils_list *ready);
typedef void *(*cmar_worker_job_fn)(void *argument);
typedef void (*cmar_metadata_handler_fn)(void *slot_value);

#define CMAR_METADATA_SLOTS 9
// Private to the caller: never given to a handler.
#define CMAR_SLOT_PRIVATE 7u
// The GPU back end's semaphore, posted once the command went to the kernel.
// Slot 1 is left to EGL, whose handler reads its own records there.
#define CMAR_SLOT_BACKEND_SEMAPHORE 8u
#define CMAR_METADATA_HANDLER_KINDS 3

// Dependency types: bits 0-1.
#define CMAR_DEP_TYPE_DATA 1u
#define CMAR_DEP_TYPE_ORDER 2u
#define CMAR_DEP_TYPE_MASK 3u
// Not turned into an atom pre-dependency by the GL executor.
#define CMAR_DEP_TYPE_NO_ATOM 4u

// Module entry of the device context.
bool cmar_module_init(cctx_device_context *ctx);
void cmar_module_term(cctx_device_context *ctx);
// Stops the backend thread before the context is torn down.
void cmar_backend_stop(cctx_device_context *ctx);
// Whether the calling thread is the backend thread of a device context:
// what it would wait for there (the end of a device context among them,
// which joins it) waits for itself.
bool cmar_on_backend_thread(void);

// Events: statuses 3 queued, 2 submitted, 1 running, 0 complete, < 0 error.
cmar_event *cmar_user_event_create(cctx_device_context *ctx);
void cmar_event_retain(cmar_event *event);
void cmar_event_release(cmar_event *event);
int32_t cmar_event_get_status(cmar_event *event);
void cmar_event_set_status(cmar_event *event, int32_t status);
VEXA_MUST_CHECK uint32_t cmar_user_event_set_status(cmar_event *event, int32_t status);
void cmar_command_set_running(cmar_command *command);
VEXA_MUST_CHECK uint32_t cmar_event_add_callback(cmar_event *event, cmar_event_callback_fn fn, void *user_data,
                                                 int32_t status);
VEXA_MUST_CHECK uint32_t cmar_event_add_callback_at_status(cmar_event *event, cmar_event_callback_fn fn, void *first,
                                                           void *third, int32_t status);
int32_t cmar_event_wait(cmar_event *event);
uint32_t cmar_event_timed_wait(cmar_event *event, int32_t *status, uint64_t timeout_ns);
int32_t cmar_wait_for_events(uint32_t count, cmar_event *const *events);
void cmar_event_set_forward(cmar_event *event, cmar_event *forward);

// Callback lists: when 0 calls at status 2, 1 at status 1, others at completion.
cmar_callback_list *cmar_callback_list_get(cctx_device_context *ctx);
VEXA_MUST_CHECK uint32_t cmar_callback_list_add(cmar_callback_list *list, uint32_t when, cmar_event_callback_fn fn,
                                                void *data);
void cmar_callback_list_release(cmar_callback_list *list);

cmar_dependency_list *cmar_dependency_list_get(cctx_device_context *ctx);
VEXA_MUST_CHECK uint32_t cmar_dependency_list_add(cmar_dependency_list *list, cmar_event *event, uint8_t type);
VEXA_MUST_CHECK uint32_t cmar_dependency_list_append(cmar_dependency_list *destination,
                                                     const cmar_dependency_list *source);
void cmar_dependency_list_release(cmar_dependency_list *list);

cmar_metadata_list *cmar_metadata_list_create(cctx_device_context *ctx);
VEXA_MUST_CHECK uint32_t cmar_metadata_list_set(cmar_metadata_list *list, uint32_t index, void *value);
void cmar_metadata_list_clear(cmar_metadata_list *list);
void cmar_metadata_list_free(cmar_metadata_list *list);
void cmar_set_metadata_handler(cctx_device_context *ctx, uint32_t slot, uint32_t kind, cmar_metadata_handler_fn fn);

// Utility workers, for executors.
cmar_worker *cmar_worker_acquire(cmar_executor *executor);
void cmar_worker_run(cmar_worker *worker, void *completion, cmar_worker_job_fn fn, void *argument, uint8_t deferrable);
void cmar_worker_release(cmar_worker *worker);

// The GL executor the device context creates with every context.
cmar_executor *cmar_gl_executor_create(cctx_device_context *ctx, cmar_executor_process_fn process, void *owner);
// The GL executor's process function: 0, or 1 to be called again later.
uint32_t cmar_gl_executor(cmar_executor *executor, cutils_list *ready);
// The name callers knew before; the same function, so creation still sees
// the GL executor's own process function.
#define cmar_gl_executor_process cmar_gl_executor

#endif
