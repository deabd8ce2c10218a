// The backend thread: the single reader of the message channel and of the
// kernel's job events.

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "cdbg/src/vexa_cdbg.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

namespace {

// Runs the loop that sleeps in poll on four descriptors: kernel job events, messages, executor
// retries and deferred callbacks. Messages are taken as a batch and handled under main_mutex, then
// the executors run; job events are read afterwards without that mutex. In real-time mode a
// flushing thread handles deferred messages itself under the same mutex. Shutdown goes in steps: a
// terminate message, no work in flight, a notice to the kernel, its answer, and finally all
// workers free. The value below is the wait before executors that asked for a retry are run again.
constexpr int cmarpp_retry_timeout_ms = 500;
// While no free message allows reading job events, the kernel descriptor
// stays out of the poll set for this long instead of spinning on it.
constexpr int cmarpp_paused_events_timeout_ms = 1;
constexpr uint32_t cmarpp_handle_retry = 1u;
constexpr uint32_t cmarpp_handle_terminate = 2u;

// The value read is dropped: the descriptor says only that something is waiting, and the lists say
// what.
void cmarpp_eventfd_drain(int fd)
{
    uint64_t value;
    ssize_t got = read(fd, &value, sizeof value);
    (void)got;
}

// Gives one bit per worker: 4 workers give 0xf. A count of 32 needs its own case, since shifting a
// 32-bit value by 32 is undefined.
uint32_t cmarpp_all_workers(const cmar_worker_pool *pool)
{
    if (pool == nullptr || pool->count == 0)
        return 0;
    return pool->count >= 32 ? 0xffffffffu : (1u << pool->count) - 1u;
}

// Draining and taking happen under one lock, so a message pushed later comes with a wake-up of its
// own. The batch is then handled without messages_mutex, which lets handlers send messages.
cutils_list cmarpp_take_messages(cmar_context *cm)
{
    pthread_mutex_lock(&cm->messages_mutex);
    cmarpp_eventfd_drain(cm->message_fd);
    cutils_list taken = cm->messages;
    cm->messages = cutils_list{nullptr, nullptr};
    pthread_mutex_unlock(&cm->messages_mutex);
    return taken;
}

// Handles a batch of messages under the main mutex; returns the handle flags.
uint32_t cmarpp_handle_batch(cctx_device_context *ctx, cutils_list *batch)
{
    uint32_t flags = 0;
    while (batch->head != nullptr) {
        auto *message = reinterpret_cast<cmar_message *>(cutils_list_pop_front(batch));
        // The message is unlinked first because handling may free it. Once an executor has asked
        // for a retry, the flag passed on stops the rest of the batch from running the executors
        // again.
        flags |= cmarp_message_handle(ctx, message, flags & cmarpp_handle_retry);
    }
    return flags;
}

// After the termination notice only workers coming free matter: they are
// what the end of the thread still waits for. Everything else stays queued.
void cmarpp_handle_worker_messages(cmar_context *cm)
{
    // The caller holds main_mutex, which guards free_mask.
    pthread_mutex_lock(&cm->messages_mutex);
    cmarpp_eventfd_drain(cm->message_fd);
    cutils_list_node *node = cm->messages.head;
    while (node != nullptr) {
        auto *message = reinterpret_cast<cmar_message *>(node);
        if (message->kind != CMAR_MESSAGE_WORKER_FREE) {
            node = node->next;
            continue;
        }
        // The removal returns the following node, so the walk goes on without reading the unlinked
        // one.
        node = cutils_list_remove_get_next(&cm->messages, node);
        auto *worker = reinterpret_cast<cmar_worker *>(message->payload[0]);
        worker->pool->free_mask |= 1u << worker->index;
    }
    pthread_mutex_unlock(&cm->messages_mutex);
}

struct cmarpp_job_events {
    bool notice; // a termination-class event arrived
    bool paused; // no free message: nothing could be read
};

cmarpp_job_events cmarpp_read_job_events(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    cmarpp_job_events out = {false, false};
    // Held from the reservation until the unused tokens are back, so the messages behind the
    // reserved tokens cannot be taken meanwhile.
    pthread_mutex_lock(&cm->message_alloc_mutex);
    // Every completion becomes a pooled message that must not fail, so only
    // as many events are read as free messages are reserved.
    uint32_t reserved = cmarp_message_reserve_locked(cm, CMARP_JOB_EVENTS_PER_PASS);
    if (reserved == 0) {
        pthread_mutex_unlock(&cm->message_alloc_mutex);
        out.paused = true;
        return out;
    }
    base_jd_event events[CMARP_JOB_EVENTS_PER_PASS];
    uint64_t count = cmarp_kernel_ops_current.event_read(ctx, events, reserved);
    for (uint64_t i = 0; i < count; i++) {
        switch (events[i].event_code & CMARP_JD_EVENT_CLASS_MASK) {
        case 0:
            // A true result means the event used up one reserved token. With 8 reserved and 3 such
            // events, 5 tokens go back below.
            if (cmarp_job_event_complete(ctx, &events[i]))
                reserved--;
            break;
        case 0x1000:
        case 0x1800:
            out.notice = true;
            break;
        default:
            break;
        }
    }
    cmarp_message_unreserve_locked(cm, reserved);
    pthread_mutex_unlock(&cm->message_alloc_mutex);
    return out;
}

// Needs main_mutex held. Returns the next poll timeout: 500 ms if a retry is wanted, otherwise -1
// to sleep until a descriptor is ready.
int cmarpp_run_executors_locked(cctx_device_context *ctx, uint32_t retry)
{
    if (retry == 0)
        retry = cmarp_executors_run(ctx);
    return retry != 0 ? cmarpp_retry_timeout_ms : -1;
}

} // namespace

uint32_t cmarp_executors_run(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    // The mutex covers reading the list head, not the walk, so an executor's process call may take
    // it.
    pthread_mutex_lock(&cm->handler_mutex);
    cmar_executor *executor = cm->executors;
    pthread_mutex_unlock(&cm->handler_mutex);
    uint32_t retry = 0;
    for (; executor != nullptr; executor = executor->next) {
        // One executor asking for a retry does not keep the others from running.
        if (executor->ready.head != nullptr && executor->process(executor, &executor->ready) != 0)
            retry = 1;
    }
    return retry;
}

// Handles one message under main_mutex, then gives the executors a chance to start what it made
// ready. A nonzero retry_asked skips that run and is passed through in the result.
uint32_t cmarp_message_handle(cctx_device_context *ctx, cmar_message *message, uint32_t retry_asked)
{
    uint32_t flags = 0;
    switch (message->kind) {
    case CMAR_MESSAGE_FLUSH:
        cmarp_flush_batch_submit(ctx, reinterpret_cast<cmarp_flush_batch *>(message->payload[0]));
        cmarp_message_release(ctx, message);
        break;
    case CMAR_MESSAGE_EXECUTOR_COMPLETION: {
        auto *executor = reinterpret_cast<cmar_executor *>(message->payload[0]);
        auto *event = reinterpret_cast<cmar_event *>(message->payload[1]);
        int32_t status = executor->complete(executor, reinterpret_cast<void *>(message->payload[2]));
        cmarp_command_finish(event->command, status);
        // The release must come after complete: payload[2] may point into this very message.
        cmarp_message_release(ctx, message);
        break;
    }
    case CMAR_MESSAGE_COMMAND_READY:
        // The message is part of the command, so it is not released, and nothing reads it after
        // this call.
        cmarp_command_ready(ctx, reinterpret_cast<cmar_command *>(message->payload[0]));
        break;
    case CMAR_MESSAGE_WORKER_FREE: {
        auto *worker = reinterpret_cast<cmar_worker *>(message->payload[0]);
        worker->pool->free_mask |= 1u << worker->index;
        break;
    }
    case CMAR_MESSAGE_USER_EVENT:
        cmarp_user_event_complete(ctx, reinterpret_cast<cmar_event *>(message->payload[1]),
                                  static_cast<uint8_t>(message->payload[0]));
        cmarp_message_release(ctx, message);
        break;
    case CMAR_MESSAGE_TERMINATE:
        flags |= cmarpp_handle_terminate;
        cmarp_message_release(ctx, message);
        break;
    default:
        break;
    }
    if (retry_asked == 0 && cmarp_executors_run(ctx) != 0)
        retry_asked = 1;
    return flags | (retry_asked != 0 ? cmarpp_handle_retry : 0u);
}

// Lets a sending thread do the backend's work for messages queued without a wake-up. It must not
// already hold main_mutex.
void cmarp_process_deferred_messages(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    pthread_mutex_lock(&cm->deferred_messages_mutex);
    // This early look saves waiting for main_mutex when another thread has already handled
    // everything.
    bool empty = cm->deferred_messages.head == nullptr;
    pthread_mutex_unlock(&cm->deferred_messages_mutex);
    if (empty)
        return;
    pthread_mutex_lock(&cm->main_mutex);
    uint32_t flags = 0;
    // The list is taken again until it is found empty, which picks up messages deferred while a
    // batch was being handled.
    for (;;) {
        pthread_mutex_lock(&cm->deferred_messages_mutex);
        cutils_list batch = cm->deferred_messages;
        cm->deferred_messages = cutils_list{nullptr, nullptr};
        pthread_mutex_unlock(&cm->deferred_messages_mutex);
        if (batch.head == nullptr)
            break;
        while (batch.head != nullptr) {
            auto *message = reinterpret_cast<cmar_message *>(cutils_list_pop_front(&batch));
            flags |= cmarp_message_handle(ctx, message, flags & cmarpp_handle_retry);
        }
    }
    // The retry timeout belongs to the backend's poll loop, so the request is passed there through
    // retry_fd.
    if ((flags & cmarpp_handle_retry) != 0)
        (void)cmarp_eventfd_signal(cm->retry_fd, 11);
    pthread_mutex_lock(&cm->deferred_callbacks_mutex);
    bool pending = cm->deferred_callbacks.head != nullptr;
    pthread_mutex_unlock(&cm->deferred_callbacks_mutex);
    // Callbacks are left to the backend thread, which dispatches them when callback_fd becomes
    // readable.
    if (pending)
        (void)cmarp_eventfd_signal(cm->callback_fd, 11);
    pthread_mutex_unlock(&cm->main_mutex);
}

void *cmarp_backend_thread(void *arg)
{
    auto *ctx = static_cast<cctx_device_context *>(arg);
    cmar_context *cm = cmarp_get(ctx);
    osup_thread_setname("vexa-cmar-backend");
    cmarp_backend_thread_mark(cm);
    cctx_thread_bind(ctx);

    const int kernel_fd = cmarp_kernel_ops_current.event_fd(ctx);
    struct pollfd fds[4] = {
        {kernel_fd, POLLIN, 0},
        {cm->message_fd, POLLIN, 0},
        {cm->retry_fd, POLLIN, 0},
        {cm->callback_fd, POLLIN, 0},
    };
    int timeout = -1;
    bool terminate = false;
    bool notice_sent = false;
    bool notice_seen = false;
    bool kernel_gone = false;
    bool events_paused = false;

    for (;;) {
        // poll ignores a negative descriptor and reports no events for it.
        fds[0].fd = kernel_gone || events_paused ? -1 : kernel_fd;
        int wait = timeout;
        // A pause shortens the wait but does not lengthen it: both -1 and 500 become 1 ms, after
        // which the kernel descriptor is polled again.
        if (events_paused && (wait < 0 || wait > cmarpp_paused_events_timeout_ms))
            wait = cmarpp_paused_events_timeout_ms;
        events_paused = false;
        int ready = poll(fds, 4, wait);
        if (ready < 0) {
            if (errno != EINTR) {
                cdbg_print(2, "ERROR", "CMAR", "In file: ../cmar/src/vexa_cmar_renderer  line: 1373",
                           "cmarp_backend_thread", "Error polling for CMAR events, error no %d", errno);
                cdbg_abort();
            }
        } else {
            bool messages = (fds[1].revents & POLLIN) != 0;
            bool retry = (fds[2].revents & POLLIN) != 0;
            if (!notice_sent) {
                if (messages) {
                    pthread_mutex_lock(&cm->main_mutex);
                    // Handling messages runs the executors anyway, so a retry signal that arrived
                    // at the same time is used up here.
                    if (retry)
                        cmarpp_eventfd_drain(cm->retry_fd);
                    cutils_list batch = cmarpp_take_messages(cm);
                    uint32_t flags = cmarpp_handle_batch(ctx, &batch);
                    if ((flags & cmarpp_handle_terminate) != 0)
                        terminate = true;
                    timeout = (flags & cmarpp_handle_retry) != 0 ? cmarpp_retry_timeout_ms : -1;
                    pthread_mutex_unlock(&cm->main_mutex);
                    // Dispatched after the unlock, so a callback may enter functions that take
                    // main_mutex.
                    cmarp_dispatch_deferred_callbacks(ctx);
                } else if (retry || timeout >= 0) {
                    pthread_mutex_lock(&cm->main_mutex);
                    if (retry)
                        cmarpp_eventfd_drain(cm->retry_fd);
                    timeout = cmarpp_run_executors_locked(ctx, 0);
                    pthread_mutex_unlock(&cm->main_mutex);
                    cmarp_dispatch_deferred_callbacks(ctx);
                }
            } else {
                // Nothing but job events and callbacks is handled any more;
                // readable eventfds are drained so that poll keeps blocking.
                if (messages) {
                    pthread_mutex_lock(&cm->main_mutex);
                    cmarpp_handle_worker_messages(cm);
                    pthread_mutex_unlock(&cm->main_mutex);
                }
                if (retry)
                    cmarpp_eventfd_drain(cm->retry_fd);
                timeout = -1;
            }

            short kernel = fds[0].revents;
            // Readable data is checked before hang-up, so events still waiting on a closing
            // descriptor are read before polling of it stops.
            if ((kernel & POLLIN) != 0) {
                cmarpp_job_events got = cmarpp_read_job_events(ctx);
                events_paused = got.paused;
                // Only the answer to our own notice ends the thread: a
                // failed read before it must not skip the wait for work
                // in flight.
                if (got.notice && notice_sent)
                    notice_seen = true;
            } else if ((kernel & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                // No notice can come back on a dead descriptor; stop polling it.
                kernel_gone = true;
            }

            if ((fds[3].revents & POLLIN) != 0) {
                cmarpp_eventfd_drain(cm->callback_fd);
                cmarp_dispatch_deferred_callbacks(ctx);
            }
        }

        // Reached after an interrupted poll too, so the shutdown steps are tried again on every
        // pass once termination was asked for.
        if (!terminate)
            continue;
        pthread_mutex_lock(&cm->main_mutex);
        if (notice_sent && kernel_gone)
            notice_seen = true;
        if (notice_seen) {
            cmar_worker_pool *pool = cm->workers;
            // With 4 workers and a free_mask of 0xb, busy is 0x4, and the thread goes on polling
            // until that worker's message sets its bit.
            uint32_t busy = cmarpp_all_workers(pool) & ~pool->free_mask;
            if (busy == 0) {
                pthread_mutex_unlock(&cm->main_mutex);
                return reinterpret_cast<void *>(1);
            }
            pthread_mutex_unlock(&cm->main_mutex);
            continue;
        }
        // The notice goes out once, and only with nothing in flight and no message queued, because
        // later messages other than those from workers are left unhandled. Otherwise the loop
        // returns to normal handling and checks again on its next pass.
        if (!notice_sent && __atomic_load_n(&cm->in_flight, __ATOMIC_SEQ_CST) == 0) {
            pthread_mutex_lock(&cm->messages_mutex);
            bool idle = cm->messages.head == nullptr;
            pthread_mutex_unlock(&cm->messages_mutex);
            if (idle) {
                notice_sent = true;
                cmarp_kernel_ops_current.event_term(ctx);
            }
        }
        pthread_mutex_unlock(&cm->main_mutex);
        notice_seen = false;
    }
}
