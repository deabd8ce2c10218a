// The timer service behind the streams' autoflush: 32 slots, one thread that
// alone owns the schedule; requests reach it through atomic slot states and
// a pending mask.

#include <stdlib.h>
#include <time.h>

#include "cinstr/src/vexa_cinstr_internal.h"

namespace {

cinstr_timer_slot *cinstrp_timer_slot_of(cutils_list_node *node)
{
    return reinterpret_cast<cinstr_timer_slot *>(reinterpret_cast<char *>(node) - offsetof(cinstr_timer_slot, link));
}

bool cinstrp_timer_cas(cinstr_timer_slot *slot, int32_t from, int32_t to)
{
    return __atomic_compare_exchange_n(&slot->state, &from, to, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

void cinstrp_timer_unschedule(cinstr_timer *timer, cinstr_timer_slot *slot)
{
    if (cutils_list_contains(&timer->schedule, &slot->link))
        cutils_list_remove(&timer->schedule, &slot->link);
}

void cinstrp_timer_schedule(cinstr_timer *timer, cinstr_timer_slot *slot)
{
    for (cutils_list_node *n = timer->schedule.head; n != nullptr; n = n->next) {
        if (cinstrp_timer_slot_of(n)->due_ms > slot->due_ms) {
            cutils_list_insert_before(&timer->schedule, &slot->link, n);
            return;
        }
    }
    cutils_list_push_back(&timer->schedule, &slot->link);
}

// Fires every slot that is due; a periodic one goes back in due order. The
// slots due now are taken first, so that a slot rescheduled into the past
// fires once per pass rather than without end.
void cinstrp_timer_fire_due(cinstr_timer *timer)
{
    int64_t now = cinstrp_timer_now_ms();
    cutils_list due = {nullptr, nullptr};
    while (timer->schedule.head != nullptr && cinstrp_timer_slot_of(timer->schedule.head)->due_ms <= now)
        cutils_list_push_back(&due, cutils_list_pop_front(&timer->schedule));
    while (due.head != nullptr) {
        cinstr_timer_slot *slot = cinstrp_timer_slot_of(cutils_list_pop_front(&due));
        if (__atomic_load_n(&slot->state, __ATOMIC_SEQ_CST) != CINSTR_TIMER_SCHEDULED)
            continue;
        if (!slot->periodic)
            cinstrp_timer_cas(slot, CINSTR_TIMER_SCHEDULED, CINSTR_TIMER_REGISTERED);
        slot->callback(slot->user_data);
        if (slot->periodic) {
            slot->due_ms += slot->period_ms;
            cinstrp_timer_schedule(timer, slot);
        }
    }
}

// Returns whether any request was handled.
bool cinstrp_timer_take_requests(cinstr_timer *timer)
{
    bool handled = false;
    for (int32_t i = CINSTR_TIMER_SLOT_COUNT - 1; i >= 0; i--) {
        uint32_t bit = 1u << i;
        if ((__atomic_fetch_and(&timer->pending, ~bit, __ATOMIC_SEQ_CST) & bit) == 0)
            continue;
        handled = true;
        cinstr_timer_slot *slot = &timer->slots[i];
        if (cinstrp_timer_cas(slot, CINSTR_TIMER_STARTED, CINSTR_TIMER_SCHEDULED)) {
            cinstrp_timer_unschedule(timer, slot);
            slot->due_ms = __atomic_load_n(&slot->started_at_ms, __ATOMIC_SEQ_CST) + slot->period_ms;
            cinstrp_timer_schedule(timer, slot);
        } else if (__atomic_load_n(&slot->state, __ATOMIC_SEQ_CST) == CINSTR_TIMER_FREE) {
            cinstrp_timer_unschedule(timer, slot);
            osup_sync_object_set_and_broadcast(&slot->ack);
        }
    }
    return handled;
}

void *cinstrp_timer_core_thread(void *arg)
{
    cinstr_timer *timer = static_cast<cinstr_timer *>(arg);
    osup_thread_setname("vexa-cinstr-timer-core");
    bool handled = false;
    while (!__atomic_load_n(&timer->exit, __ATOMIC_SEQ_CST)) {
        if (timer->schedule.head == nullptr) {
            osup_sync_object_wait(&timer->wake);
        } else {
            int64_t wait = cinstrp_timer_slot_of(timer->schedule.head)->due_ms - cinstrp_timer_now_ms();
            if (wait < 1)
                wait = 1;
            // Requests tend to come in bursts: give the next one a moment to
            // join before settling into a long wait.
            if (wait > 1 && handled) {
                struct timespec pause = {0, 1000000};
                nanosleep(&pause, nullptr);
                wait -= 1;
            }
            (void)osup_sync_object_timedwait(&timer->wake, static_cast<uint64_t>(wait) * 1000000u);
        }
        if (__atomic_load_n(&timer->exit, __ATOMIC_SEQ_CST))
            break;
        cinstrp_timer_fire_due(timer);
        osup_sync_object_clear(&timer->wake);
        handled = cinstrp_timer_take_requests(timer);
    }
    // Nobody may stay waiting for an acknowledgement.
    cinstrp_timer_take_requests(timer);
    return nullptr;
}

} // namespace

int64_t cinstrp_timer_now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

uint32_t cinstr_timer_create(cinstr_timer **out)
{
    *out = nullptr;
    cinstr_timer *timer = static_cast<cinstr_timer *>(calloc(1, sizeof(cinstr_timer)));
    if (timer == nullptr)
        return 3;
    uint32_t acks = 0;
    for (; acks < CINSTR_TIMER_SLOT_COUNT; acks++) {
        if (osup_sync_object_init(&timer->slots[acks].ack) != 0)
            goto fail_acks;
    }
    if (osup_sem_init(&timer->free_slots, CINSTR_TIMER_SLOT_COUNT) != 0)
        goto fail_acks;
    if (osup_sync_object_init(&timer->wake) != 0)
        goto fail_sem;
    if (osup_thread_create(&timer->thread, cinstrp_timer_core_thread, timer) != 0)
        goto fail_wake;
    *out = timer;
    return 0;

fail_wake:
    osup_sync_object_term(&timer->wake);
fail_sem:
    osup_sem_term(&timer->free_slots);
fail_acks:
    while (acks > 0)
        osup_sync_object_term(&timer->slots[--acks].ack);
    free(timer);
    return 3;
}

uint32_t cinstr_timer_register(cinstr_timer *timer, uint32_t *out_slot, uint32_t period_ms, int32_t periodic,
                               cinstr_timer_callback_fn callback, void *user_data)
{
    while (osup_sem_wait(&timer->free_slots) != 0) {
    }
    for (uint32_t i = 0;; i = (i + 1) % CINSTR_TIMER_SLOT_COUNT) {
        cinstr_timer_slot *slot = &timer->slots[i];
        if (cinstrp_timer_cas(slot, CINSTR_TIMER_FREE, CINSTR_TIMER_REGISTERED)) {
            slot->periodic = periodic;
            // A zero period would keep the thread firing without pause.
            slot->period_ms = period_ms != 0 ? period_ms : 1;
            slot->callback = callback;
            slot->user_data = user_data;
            *out_slot = i;
            return 0;
        }
    }
}

void cinstr_timer_start(cinstr_timer *timer, uint32_t slot_index)
{
    cinstr_timer_slot *slot = &timer->slots[slot_index];
    __atomic_store_n(&slot->started_at_ms, cinstrp_timer_now_ms(), __ATOMIC_SEQ_CST);
    if (cinstrp_timer_cas(slot, CINSTR_TIMER_REGISTERED, CINSTR_TIMER_STARTED)) {
        __atomic_fetch_or(&timer->pending, 1u << slot_index, __ATOMIC_SEQ_CST);
        osup_sync_object_set_and_broadcast(&timer->wake);
    }
}

void cinstr_timer_stop(cinstr_timer *timer, uint32_t slot_index)
{
    cinstr_timer_slot *slot = &timer->slots[slot_index];
    if (!cinstrp_timer_cas(slot, CINSTR_TIMER_STARTED, CINSTR_TIMER_REGISTERED))
        cinstrp_timer_cas(slot, CINSTR_TIMER_SCHEDULED, CINSTR_TIMER_REGISTERED);
}

void cinstr_timer_unregister(cinstr_timer *timer, uint32_t slot_index)
{
    cinstr_timer_slot *slot = &timer->slots[slot_index];
    osup_sync_object_clear(&slot->ack);
    __atomic_store_n(&slot->state, CINSTR_TIMER_FREE, __ATOMIC_SEQ_CST);
    __atomic_fetch_or(&timer->pending, 1u << slot_index, __ATOMIC_SEQ_CST);
    osup_sync_object_set_and_broadcast(&timer->wake);
    osup_sync_object_wait(&slot->ack);
    osup_sem_post(&timer->free_slots);
}

void cinstr_timer_destroy(cinstr_timer *timer)
{
    if (timer == nullptr)
        return;
    __atomic_store_n(&timer->exit, 1, __ATOMIC_SEQ_CST);
    osup_sync_object_set_and_broadcast(&timer->wake);
    pthread_join(timer->thread, nullptr);
    osup_sync_object_term(&timer->wake);
    osup_sem_term(&timer->free_slots);
    for (uint32_t i = 0; i < CINSTR_TIMER_SLOT_COUNT; i++)
        osup_sync_object_term(&timer->slots[i].ack);
    free(timer);
}
