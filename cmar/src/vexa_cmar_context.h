#ifndef VEXA_CMAR_CONTEXT_H
#define VEXA_CMAR_CONTEXT_H

// The CMAR state inside the device context, its messages and workers.

#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdint.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_kernel.h"
#include "cmar/src/vexa_cmar_memory.h"
#include "cutils/vexa_cutils_list.h"
#include "cutils/vexa_status.h"
#include "osu/platform_dummy/vexa_osu.h"

struct cmar_gl_work_record;

#define CMAR_MESSAGE_FLUSH 0u
#define CMAR_MESSAGE_EXECUTOR_COMPLETION 1u
#define CMAR_MESSAGE_COMMAND_READY 2u
#define CMAR_MESSAGE_WORKER_FREE 3u
#define CMAR_MESSAGE_USER_EVENT 4u
#define CMAR_MESSAGE_TERMINATE 5u

#define CMARP_MESSAGE_POOL_BASE 32u
// Kinds 0 and 4 grow the pool rather than take one of the last few.
#define CMARP_MESSAGE_RESERVE 12u
#define CMARP_COMPLETION_THROTTLE 512u
#define CMARP_MAX_WORKERS 32u
#define CMARP_JOB_EVENTS_PER_PASS 8u
#define CMARP_INIT_STEPS 32u

// Memory channels of CMAR.
#define CMARP_CHANNEL_HOST 20u
#define CMARP_CHANNEL_SIGNAL 50u
#define CMARP_CHANNEL_FLUSH_CHAIN 51u
#define CMARP_CHANNEL_METADATA 52u

struct cmar_message {
    cutils_list_node node;
    uint32_t kind;
    uint64_t payload[6];
};

struct cmar_worker_pool {
    uint32_t count;
    uint32_t free_mask;
    cmar_worker *workers;
    // The context the workers post their messages to.
    cctx_device_context *ctx;
};

struct cmar_worker {
    cmar_worker_pool *pool;
    cmar_executor *owner;
    pthread_t thread;
    uint32_t index;
    sem_t semaphore;
    void *completion;
    cmar_worker_job_fn job; // NULL tells the thread to exit
    void *argument;
    uint8_t requested_deferrability;
    uint8_t current_deferrability;
    cmar_message message;
};

// A set of atom numbers 0-255.
struct cmarp_atom_set {
    uint64_t words[4];
};

// Atom numbers in flight, what each waits for, and their order.
struct cmarp_atom_allocator {
    pthread_mutex_t mutex;
    uint32_t free_count;
    cmarp_atom_set free_map; // number 0 is never free
    // Set n: the atoms atom n waits for, directly or through others; set 0
    // is the covered set of the command being built.
    cmarp_atom_set sets[256];
    uint32_t sequence[256]; // 0: number not in use
    uint32_t next_sequence;
};

#define CMARP_STAGING_ATOMS 50u

struct cmarp_gl_staging {
    base_jd_atom *atoms;
    cmar_gl_work_record **works;
    uint8_t atom_capacity;
    uint8_t atom_count;
    uint8_t work_capacity;
    uint8_t work_count;
    uint8_t mark; // atom count when the current command started
    base_jd_atom atom_storage[CMARP_STAGING_ATOMS];
    cmar_gl_work_record *work_storage[CMARP_STAGING_ATOMS];
};

struct cmar_context {
    pthread_mutex_t main_mutex;
    pthread_mutex_t handler_mutex;
    cmar_executor *executors; // newest first
    cmarp_heap heap;
    cmarp_slab message_pool;
    cmarp_slab flush_chain_pool;
    cmarp_slab event_pool;
    cmarp_slab command_pool;
    cmarp_slab event_operation_pool;
    cmarp_slab jit_alloc_pool;
    cmarp_slab jit_free_pool;
    cmarp_slab queue_pool;
    cmarp_slab callback_record_pool;
    pthread_t backend_thread;
    uint8_t realtime;
    int message_fd;
    int retry_fd;
    int callback_fd;
    cutils_list messages;
    pthread_mutex_t messages_mutex;
    cutils_list deferred_messages;
    pthread_mutex_t deferred_messages_mutex;
    uint32_t free_message_count;
    cutils_list free_messages;
    uint32_t total_message_count;
    // Kept equal to free_message_count: every pop takes a token, every push
    // gives one back, so a blocked sender wakes only for a message it gets.
    sem_t free_message_sem;
    sem_t completion_throttle;
    pthread_mutex_t message_alloc_mutex;
    cmar_worker_pool *workers;
    pthread_mutex_t free_list_mutex;
    cmar_dependency_list *free_dependency_lists;
    cmarp_slab dependency_list_pool;
    cmar_callback_list *free_callback_lists;
    cmarp_slab callback_list_pool;
    cmarp_slab metadata_list_pool;
    uint64_t submission_counter;
    cmarp_atom_allocator atoms;
    cmarp_gl_staging staging;
    cmar_metadata_handler_fn handlers[CMAR_METADATA_SLOTS][CMAR_METADATA_HANDLER_KINDS];
    uint8_t stopped;
    // Set while the backend thread exists, so that stopping a context whose
    // CMAR never came up is harmless.
    uint8_t backend_running;
    uint32_t in_flight;
    cutils_list deferred_callbacks;
    pthread_mutex_t deferred_callbacks_mutex;
    osup_sync_object drained;
};

cmar_context *cmarp_get(cctx_device_context *ctx);
bool cmarp_on_backend_thread(const cmar_context *cm);
// Called once by the backend thread as it starts.
void cmarp_backend_thread_mark(const cmar_context *cm);

// Undo engine: undoes steps step-1 down to 1.
void cmarp_context_term(cctx_device_context *ctx, uint32_t step, uint32_t started_workers);

// Messages: 0, 2 (no message could be obtained) or 3 (eventfd write failed).
VEXA_MUST_CHECK uint32_t cmarp_message_send(cctx_device_context *ctx, uint32_t kind, const uint64_t *payload,
                                            uint8_t wake);
VEXA_MUST_CHECK uint32_t cmarp_message_send_locked(cctx_device_context *ctx, uint32_t kind, const uint64_t *payload,
                                                   uint8_t wake);
VEXA_MUST_CHECK uint32_t cmarp_message_send_blocking(cctx_device_context *ctx, uint32_t kind, const uint64_t *payload,
                                                     uint8_t wake);
// As cmarp_message_send_locked for kinds 1 and 5 when the caller already took
// a free-message token.
VEXA_MUST_CHECK uint32_t cmarp_message_send_reserved(cctx_device_context *ctx, uint32_t kind, const uint64_t *payload,
                                                     uint8_t wake);
void cmarp_message_release(cctx_device_context *ctx, cmar_message *message);
// Under the message-allocation mutex: free-message tokens taken, at most max.
VEXA_MUST_CHECK uint32_t cmarp_message_reserve_locked(cmar_context *cm, uint32_t max);
void cmarp_message_unreserve_locked(cmar_context *cm, uint32_t count);

// Message handling shared by the backend thread and real-time producers;
// the main mutex is held. Returns 1 when an executor asked for a retry.
uint32_t cmarp_message_handle(cctx_device_context *ctx, cmar_message *message, uint32_t retry_asked);
uint32_t cmarp_executors_run(cctx_device_context *ctx);
void cmarp_process_deferred_messages(cctx_device_context *ctx);

void *cmarp_backend_thread(void *ctx);
void *cmarp_worker_thread(void *worker);

// Atom numbers. Allocation: 0, or 3 when fewer than n are free or the
// sequence numbers cannot make room (free count stored either way).
void cmarp_atom_allocator_reset(cmarp_atom_allocator *atoms);
VEXA_MUST_CHECK uint32_t cmarp_atom_numbers_alloc(cctx_device_context *ctx, uint8_t *numbers, uint32_t n,
                                                  uint32_t *free_count);
// Simple: the atom carried no command, or never reached the kernel.
void cmarp_atom_number_release(cctx_device_context *ctx, uint8_t number, uint8_t simple);
void cmarp_atom_deps_add(cctx_device_context *ctx, uint8_t target, uint8_t number);
bool cmarp_atom_covered(cctx_device_context *ctx, uint8_t number);
void cmarp_atom_deps_clear_covered(cctx_device_context *ctx);
void cmarp_atom_deps_set_from_covered(cctx_device_context *ctx, uint8_t number);
uint32_t cmarp_atom_sequence(cctx_device_context *ctx, uint8_t number);

// Real-time priority of the backend thread.
int32_t cmarp_rt_priority_get(void);
void cmarp_backend_set_realtime(cctx_device_context *ctx);

// Writes 1 to an eventfd, up to `attempts` times; 0 or 3.
uint32_t cmarp_eventfd_signal(int fd, uint32_t attempts);

// Seams over the platform, for tests.
struct cmarp_seams {
    int64_t (*cpu_cores)(void);
    int (*setschedparam)(pthread_t thread, int policy, const struct sched_param *param);
    // Non-zero fails initialiser step `step` (for step 31: at worker `index`).
    uint32_t (*stage_fault)(uint32_t step, uint32_t index);
    // Told about every step the undo engine undoes.
    void (*undo_trace)(uint32_t step);
    // Non-zero makes the wake-up write after a queued message fail.
    uint32_t (*wake_fault)(void);
};
extern cmarp_seams cmarp_seams_current;

#endif
