#ifndef VEXA_CINSTR_INTERNAL_H
#define VEXA_CINSTR_INTERNAL_H

// Internals of the instrumentation: queue manager and socket endpoint, timer
// service, timeline streams and the kernel timeline reader.

#include <pthread.h>
#include <semaphore.h>
#include <stddef.h>
#include <stdint.h>

#include "cinstr/src/vexa_cinstr.h"
#include "cutils/vexa_cutils_list.h"
#include "cutils/vexa_status.h"
#include "osu/platform_dummy/vexa_osu.h"

struct cctx_device_context;

// ---- queue manager

typedef void (*cinstr_qmanager_callback_fn)(void *user_data, void *argument);

struct cinstr_qmanager_entry {
    void *data;
    uint64_t size; // 0 sends nothing
    cinstr_qmanager_callback_fn callback;
    void *user_data;
    void *argument;
};

#define CINSTR_QMANAGER_RING_SIZE 1024u
#define CINSTR_QMANAGER_STOPPED 0
#define CINSTR_QMANAGER_LISTENING 1
#define CINSTR_QMANAGER_CONNECTED 2
// Timeout of cinstr_qmanager_wait_connected that waits without limit.
#define CINSTR_WAIT_FOREVER 0xFFFFFFFFull

struct cinstr_qmanager {
    int32_t state;
    osup_sync_object state_signal;
    pthread_t thread;
    pthread_mutex_t lock;
    uint64_t head;
    uint64_t tail;
    cinstr_qmanager_entry ring[CINSTR_QMANAGER_RING_SIZE];
    sem_t free_slots;
    int wake_fd;
    // The only user whose tools may connect: the process's own, taken at
    // creation.
    uint32_t owner_uid;
};

VEXA_MUST_CHECK uint32_t cinstr_qmanager_create(cinstr_qmanager **out);
void cinstr_qmanager_enqueue(cinstr_qmanager *mgr, const cinstr_qmanager_entry *entry);
bool cinstr_qmanager_wait_connected(cinstr_qmanager *mgr, uint64_t timeout_ns);
void cinstr_qmanager_destroy(cinstr_qmanager *mgr);
int32_t cinstrp_qmanager_state(cinstr_qmanager *mgr);
// Private: the user whose tools may connect from now on.
void cinstrp_qmanager_owner_set(cinstr_qmanager *mgr, uint32_t uid);

// Endpoint sockets, used by the service thread only.
#define CINSTR_UDS_SERVER_NAME "vexa_thirdparty_server"
#define CINSTR_UDS_CLIENT_NAME "vexa_thirdparty_client"
// How long one packet may wait for a tool that does not read: past it the
// send is short, and a short send ends the connection.
#define CINSTR_UDS_SEND_TIMEOUT_MS 1000
uint32_t cinstrp_uds_server_open(int *out_listen_fd);
// Accepts one pending tool of the user `*owner_uid` names once the tool is
// in; others are closed at once.
bool cinstrp_uds_accept(int *out_conn_fd, const uint32_t *owner_uid);
void cinstrp_uds_reject_extra(void);
int64_t cinstrp_uds_send(const void *bytes, uint64_t length);
void cinstrp_uds_close(void);
// Shuts the tool's connection down after a failed send.
void cinstrp_uds_drop_connection(void);
// The abstract address of `name` (the length to pass is always 110).
struct sockaddr_un;
void cinstrp_uds_address(sockaddr_un *addr, const char *name);
#define CINSTR_UDS_ADDRESS_LENGTH 110u

// Stream header packet that opens every connection.
#define CINSTR_HELLO_PACKET_SIZE 238u
uint32_t cinstrp_queue_hello_packet(cctx_device_context *ctx, cinstr_qmanager *mgr);
// Fills `packet` (CINSTR_HELLO_PACKET_SIZE bytes); 0 or the version-text status.
uint32_t cinstrp_hello_packet_fill(cctx_device_context *ctx, uint8_t *packet);

// ---- timer service

#define CINSTR_TIMER_SLOT_COUNT 32u
#define CINSTR_TIMER_FREE 0
#define CINSTR_TIMER_REGISTERED 1
#define CINSTR_TIMER_STARTED 2
#define CINSTR_TIMER_SCHEDULED 3

typedef void (*cinstr_timer_callback_fn)(void *user_data);

struct cinstr_timer_slot {
    int32_t state;
    osup_sync_object ack;
    cutils_list_node link;
    int32_t periodic;
    uint32_t period_ms;
    cinstr_timer_callback_fn callback;
    void *user_data;
    int64_t due_ms;
    int64_t started_at_ms;
};

struct cinstr_timer {
    cinstr_timer_slot slots[CINSTR_TIMER_SLOT_COUNT];
    sem_t free_slots;
    osup_sync_object wake;
    pthread_t thread;
    int32_t exit;
    uint32_t pending;
    cutils_list schedule; // timer thread only
};

VEXA_MUST_CHECK uint32_t cinstr_timer_create(cinstr_timer **out);
uint32_t cinstr_timer_register(cinstr_timer *timer, uint32_t *out_slot, uint32_t period_ms, int32_t periodic,
                               cinstr_timer_callback_fn callback, void *user_data);
void cinstr_timer_start(cinstr_timer *timer, uint32_t slot);
void cinstr_timer_stop(cinstr_timer *timer, uint32_t slot);
void cinstr_timer_unregister(cinstr_timer *timer, uint32_t slot);
void cinstr_timer_destroy(cinstr_timer *timer);
int64_t cinstrp_timer_now_ms(void);

// ---- timeline streams

#define CINSTR_TL_STREAM_AUTOFLUSH 0x2u
#define CINSTR_TL_STREAM_NO_HEADER 0x4u
#define CINSTR_TL_PACKET_HEADER_SIZE 8u
#define CINSTR_TL_STREAM_HELLO 0u
#define CINSTR_TL_STREAM_DESCRIPTOR 7u
#define CINSTR_TL_STREAM_MESSAGES 8u
#define CINSTR_TL_STRING_MAX 16379u

struct cinstr_tl_stream_params {
    uint32_t stream_index;
    uint32_t flags;
    cinstr_qmanager *qmanager;
    cinstr_timer *timer;
    uint64_t buffer_size;
    uint64_t buffer_count;
};

struct cinstr_tl_pool {
    uint8_t *buffers;
    cinstr_qmanager_entry *entries;
    cinstr_qmanager_entry **free_stack;
    uint64_t free_top;
    pthread_mutex_t mutex;
    sem_t free_count;
};

struct cinstr_tl_stream {
    uint32_t stream_index;
    uint32_t flags;
    cinstr_qmanager *qmanager;
    cinstr_timer *timer;
    uint64_t buffer_size;
    uint64_t buffer_count;
    uint64_t header_size;
    uint64_t capacity;
    cinstr_tl_pool *pool; // null without buffers
    pthread_mutex_t lock;
    cinstr_qmanager_entry *current;
    uint64_t last_reservation;
    uint64_t reservation_offset; // fill level before the open reservation
    uint32_t timer_slot;
    int32_t idle_ticks;
    uint8_t lossless;
};

uint32_t cinstr_tl_header_word(uint32_t stream_index);
VEXA_MUST_CHECK uint32_t cinstr_tl_stream_create(cinstr_tl_stream **out, const cinstr_tl_stream_params *params);
void *cinstr_tl_stream_reserve(cinstr_tl_stream *stream, uint64_t length);
void cinstr_tl_stream_commit(cinstr_tl_stream *stream, int64_t actual_length);
void cinstr_tl_stream_flush(cinstr_tl_stream *stream);
void cinstr_tl_stream_destroy(cinstr_tl_stream *stream);

// The process's stream (index 8) and its descriptor packet.
uint32_t cinstr_tl_stream_create_global(cinstr_qmanager *mgr, cinstr_timer *timer);
void cinstr_tl_stream_destroy_global(void);
// The published process stream, for flushing it from outside a writer.
cinstr_tl_stream *cinstrp_tl_global_get(void);
// The descriptor packet, header included: its size, and filling it.
uint64_t cinstrp_tl_descriptor_size(void);
void cinstrp_tl_descriptor_fill(uint8_t *packet, uint64_t size);
#define CINSTR_TL_MESSAGE_KIND_COUNT 43u
#define CINSTR_TL_VALUE_RECORD_COUNT 515u

// Writing messages into the process stream.
struct cinstrp_tl_cursor {
    cinstr_tl_stream *stream;
    uint8_t *at;
};
uint32_t cinstrp_tl_reserve(cinstrp_tl_cursor *cursor, uint64_t length);
void cinstrp_tl_put(cinstrp_tl_cursor *cursor, const void *bytes, uint64_t length);
// `length` counts the terminator.
void cinstrp_tl_put_string(cinstrp_tl_cursor *cursor, const char *string, uint32_t length);
void cinstrp_tl_commit(cinstrp_tl_cursor *cursor);
uint64_t cinstrp_tl_timestamp(void);
uint32_t cinstrp_tl_thread_id(void);
// Characters of `s` that a string argument keeps.
uint32_t cinstrp_tl_string_length(const char *s, uint32_t max);

// ---- instrumentation and kernel timeline reader

struct cinstr_kernel_tl_reader {
    pthread_t thread;
    int stop_pipe[2];
    cinstr_qmanager *qmanager;
    int32_t kernel_fd;
};

struct cinstr_instrumentation {
    cinstr_timer *timer;
    cinstr_qmanager *qmanager;
    cinstr_kernel_tl_reader *kernel_reader;
    uint8_t user_stream; // the process stream is published
    int32_t kernel_fd;
};

#define CINSTR_KERNEL_READ_SIZE 65536u
VEXA_MUST_CHECK uint32_t cinstr_kernel_tl_reader_create(int32_t kernel_fd, cinstr_qmanager *mgr,
                                                        cinstr_kernel_tl_reader **out);
void cinstr_kernel_tl_reader_destroy(cinstr_kernel_tl_reader *reader);

void cinstrp_settings_parse_roles(cinstr_settings *settings);
void cinstrp_settings_read_timeline(cinstr_settings *settings);
// The process's instrumentation object, without a reference.
cinstr_instrumentation *cinstrp_instrumentation_peek(void);

// ---- kernel services
// The instrumentation reaches the kernel connection only through these, so
// that tests can stand a pipe in for the kernel's timeline stream.

// 0, 64 busy, or another failure status.
typedef uint32_t (*cinstrp_tlstream_acquire_fn)(cctx_device_context *ctx, int32_t *out_fd, uint32_t flags);
uint32_t cinstrp_kernel_tlstream_acquire(cctx_device_context *ctx, int32_t *out_fd, uint32_t flags);
void cinstrp_kernel_fd_close(int32_t fd);
// NULL restores the kernel connection's own command.
void cinstrp_kernel_tlstream_hook_set(cinstrp_tlstream_acquire_fn fn);
// The GPU text of the stream header packet (cut to size - 1 and terminated).
void cinstrp_kernel_gpu_text(cctx_device_context *ctx, char *buffer, uint32_t size);
// The kernel interface's version text, at most *length bytes; 0 or 3.
uint32_t cinstrp_kernel_version_string(cctx_device_context *ctx, char *buffer, uint32_t *length);

#endif
