#ifndef VEXA_VCL_USER_EVENT_TRACKER_H
#define VEXA_VCL_USER_EVENT_TRACKER_H

// Commands of out-of-order queues held back behind user events not set
// yet: which are held, how their dependencies are counted (markers and
// barriers included), and how setting a user event releases or fails them.

#include <pthread.h>
#include <stdint.h>

class vcl_command_queue;
class vcl_event;

struct vcl_user_event_tracker {
    pthread_mutex_t mutex;
    uint64_t sequence; // grows for the life of the context
    bool mutex_made;
};

// 0, or 2 when the mutex cannot be made.
uint32_t vcl_user_event_tracker_init(vcl_user_event_tracker *tracker);
void vcl_user_event_tracker_term(vcl_user_event_tracker *tracker);

// Decides whether `event`, about to be submitted, waits for a user event
// not set yet (directly, through a held-back command or a held-back
// barrier): then *held is true and the event is submitted when released.
// 0, or 2 with nothing counted.
uint32_t vcl_user_event_tracker_hold(vcl_user_event_tracker *tracker, vcl_event *event, bool *held);
// After `user_event` took its status: releases or fails what waited for
// it, then submits what was released and flushes the queues that had been
// flushed after the release's commands were enqueued.
uint32_t vcl_user_event_tracker_set_status(vcl_user_event_tracker *tracker, vcl_event *user_event);

// The event's queue was flushed after the event was held back.
bool vcl_event_is_flushed(const vcl_event *event);
// Ends a held-back event with -14 without running its command.
void vcl_event_fail_held_back(vcl_event *event, vcl_command_queue *queue);

#endif
