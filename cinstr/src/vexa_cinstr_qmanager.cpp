// The queue manager: a ring of packets that its own thread sends, in order,
// to the one connected tool.

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "cdbg/src/vexa_cdbg.h"
#include "cinstr/src/vexa_cinstr_internal.h"

namespace {

void cinstrp_qmanager_set_state(cinstr_qmanager *mgr, int32_t state)
{
    __atomic_store_n(&mgr->state, state, __ATOMIC_SEQ_CST);
    if (state != CINSTR_QMANAGER_LISTENING)
        osup_sync_object_set_and_broadcast(&mgr->state_signal);
}

// Takes the entry at tail, or returns false when the ring is empty.
bool cinstrp_qmanager_take(cinstr_qmanager *mgr, cinstr_qmanager_entry *out)
{
    osup_mutex_lock(&mgr->lock);
    bool taken = mgr->tail != mgr->head;
    if (taken) {
        *out = mgr->ring[mgr->tail & (CINSTR_QMANAGER_RING_SIZE - 1)];
        mgr->tail++;
    }
    osup_mutex_unlock(&mgr->lock);
    if (taken)
        osup_sem_post(&mgr->free_slots);
    return taken;
}

// Sends what is queued (or only drops it when `send` is false); every
// callback runs. 0, or 3 when a send failed.
uint32_t cinstrp_qmanager_drain(cinstr_qmanager *mgr, bool send)
{
    bool failed = !send;
    cinstr_qmanager_entry entry;
    uint32_t status = 0;
    while (cinstrp_qmanager_take(mgr, &entry)) {
        if (entry.size != 0 && !failed && entry.data != nullptr) {
            int64_t sent = cinstrp_uds_send(entry.data, entry.size);
            if (sent < 0 || static_cast<uint64_t>(sent) != entry.size) {
                failed = true;
                status = 3;
                cinstrp_uds_drop_connection();
            }
        }
        if (entry.callback != nullptr)
            entry.callback(entry.user_data, entry.argument);
    }
    return status;
}

void cinstrp_qmanager_read_wake(cinstr_qmanager *mgr)
{
    uint64_t value;
    while (read(mgr->wake_fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
    }
}

void *cinstrp_qmanager_service_thread(void *arg)
{
    cinstr_qmanager *mgr = static_cast<cinstr_qmanager *>(arg);
    osup_thread_setname("vexa-cinstr-qmanager");

    int listen_fd = -1;
    if (cinstrp_uds_server_open(&listen_fd) != 0) {
        cdbg_print_plain("VIPE endpoint init failed");
        cinstrp_qmanager_set_state(mgr, CINSTR_QMANAGER_STOPPED);
    }
    pollfd fds[2] = {{mgr->wake_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};

    while (__atomic_load_n(&mgr->state, __ATOMIC_SEQ_CST) != CINSTR_QMANAGER_STOPPED) {
        int32_t state = __atomic_load_n(&mgr->state, __ATOMIC_SEQ_CST);
        if (state == CINSTR_QMANAGER_LISTENING) {
            int conn = -1;
            if (cinstrp_uds_accept(&conn, &mgr->owner_uid)) {
                // Compare-and-swap: a destruction that has begun keeps its stop.
                int32_t expected = CINSTR_QMANAGER_LISTENING;
                if (__atomic_compare_exchange_n(&mgr->state, &expected, CINSTR_QMANAGER_CONNECTED, false,
                                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
                    osup_sync_object_set_and_broadcast(&mgr->state_signal);
                if (cinstrp_qmanager_drain(mgr, true) != 0)
                    cinstrp_qmanager_set_state(mgr, CINSTR_QMANAGER_STOPPED);
            }
        } else if (state == CINSTR_QMANAGER_CONNECTED) {
            if ((fds[0].revents & POLLIN) != 0 && cinstrp_qmanager_drain(mgr, true) != 0)
                cinstrp_qmanager_set_state(mgr, CINSTR_QMANAGER_STOPPED);
            if ((fds[1].revents & POLLIN) != 0)
                cinstrp_uds_reject_extra();
        }
        if (__atomic_load_n(&mgr->state, __ATOMIC_SEQ_CST) == CINSTR_QMANAGER_STOPPED)
            break;

        fds[0].revents = 0;
        fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            cdbg_print(CDBG_CHANNEL_ERROR, "ERROR", "CINSTR", "In file: ../cinstr/src/vexa_cinstr_qmanager  line: 302",
                       "cinstrp_qmanager_service_thread", " [QUEUE_MANAGER] %p poll failed\n",
                       static_cast<void *>(mgr));
            cdbg_abort();
        }
        cinstrp_qmanager_read_wake(mgr);
    }

    // A destruction still sends what was queued before it; after a failed
    // send the connection is gone and the rest is dropped.
    cinstrp_qmanager_drain(mgr, true);
    cinstrp_uds_close();
    return nullptr;
}

} // namespace

uint32_t cinstr_qmanager_create(cinstr_qmanager **out)
{
    *out = nullptr;
    cinstr_qmanager *mgr = static_cast<cinstr_qmanager *>(calloc(1, sizeof(cinstr_qmanager)));
    if (mgr == nullptr)
        return 3;
    mgr->owner_uid = geteuid();
    if (pthread_mutex_init(&mgr->lock, nullptr) != 0)
        goto fail_memory;
    if (osup_sem_init(&mgr->free_slots, CINSTR_QMANAGER_RING_SIZE) != 0)
        goto fail_mutex;
    mgr->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mgr->wake_fd < 0)
        goto fail_sem;
    if (osup_sync_object_init(&mgr->state_signal) != 0)
        goto fail_eventfd;
    mgr->state = CINSTR_QMANAGER_LISTENING;
    if (osup_thread_create(&mgr->thread, cinstrp_qmanager_service_thread, mgr) != 0)
        goto fail_signal;
    *out = mgr;
    return 0;

fail_signal:
    osup_sync_object_term(&mgr->state_signal);
fail_eventfd:
    close(mgr->wake_fd);
fail_sem:
    osup_sem_term(&mgr->free_slots);
fail_mutex:
    osup_d_mutex_term(&mgr->lock);
fail_memory:
    free(mgr);
    return 3;
}

void cinstrp_qmanager_owner_set(cinstr_qmanager *mgr, uint32_t uid)
{
    __atomic_store_n(&mgr->owner_uid, uid, __ATOMIC_RELEASE);
}

int32_t cinstrp_qmanager_state(cinstr_qmanager *mgr)
{
    return __atomic_load_n(&mgr->state, __ATOMIC_SEQ_CST);
}

void cinstr_qmanager_enqueue(cinstr_qmanager *mgr, const cinstr_qmanager_entry *entry)
{
    if (__atomic_load_n(&mgr->state, __ATOMIC_SEQ_CST) == CINSTR_QMANAGER_STOPPED) {
        if (entry->callback != nullptr)
            entry->callback(entry->user_data, entry->argument);
        return;
    }
    while (osup_sem_wait(&mgr->free_slots) != 0) {
    }
    osup_mutex_lock(&mgr->lock);
    mgr->ring[mgr->head & (CINSTR_QMANAGER_RING_SIZE - 1)] = *entry;
    mgr->head++;
    uint64_t one = 1;
    (void)!write(mgr->wake_fd, &one, sizeof one);
    osup_mutex_unlock(&mgr->lock);
    // The service thread may have finished its last pass before this entry
    // went in: then nobody else will ever look at it.
    if (__atomic_load_n(&mgr->state, __ATOMIC_SEQ_CST) == CINSTR_QMANAGER_STOPPED)
        cinstrp_qmanager_drain(mgr, false);
}

bool cinstr_qmanager_wait_connected(cinstr_qmanager *mgr, uint64_t timeout_ns)
{
    int32_t state = __atomic_load_n(&mgr->state, __ATOMIC_SEQ_CST);
    if (state != CINSTR_QMANAGER_LISTENING)
        return state == CINSTR_QMANAGER_CONNECTED;
    if (timeout_ns == CINSTR_WAIT_FOREVER)
        osup_sync_object_wait(&mgr->state_signal);
    else if (timeout_ns != 0)
        (void)osup_sync_object_timedwait(&mgr->state_signal, timeout_ns);
    return __atomic_load_n(&mgr->state, __ATOMIC_SEQ_CST) == CINSTR_QMANAGER_CONNECTED;
}

void cinstr_qmanager_destroy(cinstr_qmanager *mgr)
{
    if (mgr == nullptr)
        return;
    if (__atomic_exchange_n(&mgr->state, CINSTR_QMANAGER_STOPPED, __ATOMIC_SEQ_CST) != CINSTR_QMANAGER_STOPPED) {
        osup_sync_object_set_and_broadcast(&mgr->state_signal);
        uint64_t one = 1;
        (void)!write(mgr->wake_fd, &one, sizeof one);
    }
    // A thread that stopped by itself (endpoint or send failure) still has
    // to be joined.
    pthread_join(mgr->thread, nullptr);
    // Whatever an enqueue slipped in after the last pass is dropped here.
    cinstrp_qmanager_drain(mgr, false);
    osup_sync_object_term(&mgr->state_signal);
    close(mgr->wake_fd);
    osup_sem_term(&mgr->free_slots);
    osup_d_mutex_term(&mgr->lock);
    free(mgr);
}
