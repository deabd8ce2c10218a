// The message channel to the backend thread and its message pool.

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "device/vexa_cctx.h"

namespace {

// Pops a free pooled message for a caller holding a free-message token.
cmar_message *cmarpp_pop_reserved(cmar_context *cm)
{
    // The caller also holds message_alloc_mutex, which guards the count and the free list. The
    // cast relies on the list node being the first member of the message.
    cm->free_message_count--;
    return reinterpret_cast<cmar_message *>(cutils_list_pop_front(&cm->free_messages));
}

// Chooses the message's storage by kind. Commands and workers carry their own message, so those
// sends need no allocation, but such a message can sit in just one list at a time. Completions and
// termination come from the free list alone; other kinds may also fall back to the slab.
cmar_message *cmarpp_obtain(cmar_context *cm, uint32_t kind, const uint64_t *payload, bool reserved)
{
    switch (kind) {
    case CMAR_MESSAGE_COMMAND_READY:
        return &reinterpret_cast<cmar_command *>(payload[0])->message;
    case CMAR_MESSAGE_WORKER_FREE:
        return &reinterpret_cast<cmar_worker *>(payload[0])->message;
    case CMAR_MESSAGE_EXECUTOR_COMPLETION:
    case CMAR_MESSAGE_TERMINATE:
        if (reserved)
            return cmarpp_pop_reserved(cm);
        // The token, not the count, decides: a blocked sender may already
        // own the token of the last free message.
        if (sem_trywait(&cm->free_message_sem) != 0)
            return nullptr;
        return cmarpp_pop_reserved(cm);
    default: {
        // Ordinary kinds leave the last CMARP_MESSAGE_RESERVE free messages to completions and
        // termination, which have no slab to fall back on.
        if (cm->free_message_count > CMARP_MESSAGE_RESERVE && sem_trywait(&cm->free_message_sem) == 0)
            return cmarpp_pop_reserved(cm);
        auto *message = static_cast<cmar_message *>(cmarp_slab_alloc(&cm->message_pool));
        if (message != nullptr)
            cm->total_message_count++;
        return message;
    }
    }
}

// Returns 2 when no message could be had and nothing was sent, and 3 when the message is queued
// but the wake-up failed. After a 3 the message belongs to the backend, so sending again would
// deliver it twice.
uint32_t cmarpp_send(cctx_device_context *ctx, uint32_t kind, const uint64_t *payload, uint8_t wake, bool reserved)
{
    cmar_context *cm = cmarp_get(ctx);
    cmar_message *message = cmarpp_obtain(cm, kind, payload, reserved);
    if (message == nullptr)
        return 2;
    message->kind = kind;
    // The whole payload array is copied whatever the kind, so callers must pass a full-sized one
    // even if they fill a single word.
    memcpy(message->payload, payload, sizeof message->payload);
    // A job-event copy carried in the payload points at the sender's copy;
    // the message must deliver its own.
    if (kind == CMAR_MESSAGE_EXECUTOR_COMPLETION && payload[2] == reinterpret_cast<uint64_t>(&payload[3]))
        message->payload[2] = reinterpret_cast<uint64_t>(&message->payload[3]);

    // A deferred message wakes nobody. The sender must follow up with
    // cmarp_process_deferred_messages, as cmar_queue_flush does.
    if (wake == 0 && !cmarp_on_backend_thread(cm) &&
        (kind == CMAR_MESSAGE_FLUSH || kind == CMAR_MESSAGE_COMMAND_READY)) {
        pthread_mutex_lock(&cm->deferred_messages_mutex);
        cutils_list_push_back(&cm->deferred_messages, &message->node);
        pthread_mutex_unlock(&cm->deferred_messages_mutex);
        return 0;
    }
    // The push and the wake-up share the mutex under which cmarpp_take_messages drains the
    // descriptor and takes the list, so a drain cannot fall between them.
    pthread_mutex_lock(&cm->messages_mutex);
    cutils_list_push_back(&cm->messages, &message->node);
    uint64_t one = 1;
    bool fault = cmarp_seams_current.wake_fault != nullptr && cmarp_seams_current.wake_fault() != 0;
    ssize_t written = fault ? -1 : write(cm->message_fd, &one, sizeof one);
    pthread_mutex_unlock(&cm->messages_mutex);
    return written == static_cast<ssize_t>(sizeof one) ? 0 : 3;
}

} // namespace

uint32_t cmarp_message_send_locked(cctx_device_context *ctx, uint32_t kind, const uint64_t *payload, uint8_t wake)
{
    return cmarpp_send(ctx, kind, payload, wake, false);
}

// For callers that already hold message_alloc_mutex and a token, from cmarp_message_reserve_locked
// or a wait on the semaphore.
uint32_t cmarp_message_send_reserved(cctx_device_context *ctx, uint32_t kind, const uint64_t *payload, uint8_t wake)
{
    return cmarpp_send(ctx, kind, payload, wake, true);
}

uint32_t cmarp_message_send(cctx_device_context *ctx, uint32_t kind, const uint64_t *payload, uint8_t wake)
{
    cmar_context *cm = cmarp_get(ctx);
    pthread_mutex_lock(&cm->message_alloc_mutex);
    uint32_t status = cmarpp_send(ctx, kind, payload, wake, false);
    pthread_mutex_unlock(&cm->message_alloc_mutex);
    return status;
}

uint32_t cmarp_message_send_blocking(cctx_device_context *ctx, uint32_t kind, const uint64_t *payload, uint8_t wake)
{
    cmar_context *cm = cmarp_get(ctx);
    pthread_mutex_lock(&cm->message_alloc_mutex);
    if (sem_trywait(&cm->free_message_sem) != 0) {
        // The mutex must be dropped for the wait, because cmarp_message_release needs it to put a
        // message back and post the token waited for.
        pthread_mutex_unlock(&cm->message_alloc_mutex);
        while (sem_wait(&cm->free_message_sem) != 0 && errno == EINTR) {
        }
        pthread_mutex_lock(&cm->message_alloc_mutex);
    }
    uint32_t status = cmarpp_send(ctx, kind, payload, wake, true);
    pthread_mutex_unlock(&cm->message_alloc_mutex);
    return status;
}

// Returns how many tokens it got, from 0 to max: asking for 8 with 3 available gives 3. Tokens
// left unspent go back through cmarp_message_unreserve_locked.
uint32_t cmarp_message_reserve_locked(cmar_context *cm, uint32_t max)
{
    uint32_t taken = 0;
    while (taken < max && sem_trywait(&cm->free_message_sem) == 0)
        taken++;
    return taken;
}

void cmarp_message_unreserve_locked(cmar_context *cm, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        sem_post(&cm->free_message_sem);
}

void cmarp_message_release(cctx_device_context *ctx, cmar_message *message)
{
    // These messages live inside their command or worker and must not enter the pool.
    if (message->kind == CMAR_MESSAGE_COMMAND_READY || message->kind == CMAR_MESSAGE_WORKER_FREE)
        return;
    cmar_context *cm = cmarp_get(ctx);
    pthread_mutex_lock(&cm->message_alloc_mutex);
    // Slab growth is undone here: at one above the base this message is freed, and the next
    // release goes to the free list again.
    if (cm->total_message_count > CMARP_MESSAGE_POOL_BASE) {
        cmarp_slab_free(&cm->message_pool, message);
        cm->total_message_count--;
    } else {
        cutils_list_push_front(&cm->free_messages, &message->node);
        cm->free_message_count++;
        // A sender woken by this post still needs the mutex held here, so it finds the message
        // already in the list.
        sem_post(&cm->free_message_sem);
    }
    pthread_mutex_unlock(&cm->message_alloc_mutex);
}

// One successful write is enough to make the descriptor readable; with 0 attempts nothing is
// written and 3 is returned.
uint32_t cmarp_eventfd_signal(int fd, uint32_t attempts)
{
    uint64_t one = 1;
    for (uint32_t i = 0; i < attempts; i++) {
        if (write(fd, &one, sizeof one) == static_cast<ssize_t>(sizeof one))
            return 0;
    }
    return 3;
}
