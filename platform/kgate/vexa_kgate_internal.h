#ifndef VEXA_KGATE_INTERNAL_H
#define VEXA_KGATE_INTERNAL_H

// Private state of the kgate stand-in. One process-wide record under one
// mutex: the model is small and its callers are few, so a single lock keeps
// it simple and free of ordering rules.

#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include "platform/kgate/vexa_kgate.h"

#define KGATEP_FILE_MAX 64
#define KGATEP_FAULT_MAX 16
#define KGATEP_IOCTL_NR_MAX 64
#define KGATEP_FENCE_MAX 256
// Largest region: far beyond any budget, small enough for any file size.
#define KGATEP_VA_PAGES_MAX (1ull << 32)

struct kgatep_prop_entry {
    uint32_t id;
    uint32_t size_code;
    uint64_t value;
};

// What a device node answers; copied into each open so that later changes
// to the node do not alter a connection already made.
struct kgatep_model {
    uint16_t major;
    uint16_t minor;
    uint8_t char_device;
    uint32_t prop_count;
    kgatep_prop_entry props[KGATE_PROP_ENTRY_MAX];
};

struct kgatep_fault {
    kgate_fault_point point;
    uint32_t nr;
    int err;
    uint32_t skip;
    uint32_t count;
};

struct kgatep_job_result {
    uint64_t job_chain;
    uint32_t code; // 0: unused entry
};

struct kgatep_device {
    uint8_t present;
    kgatep_model model;
    uint64_t page_budget;
    uint32_t disjoint;
    uint8_t kernel_sync;
    kgatep_fault faults[KGATEP_FAULT_MAX];
    kgate_completion_mode completion;
    uint64_t delay_ns;
    kgatep_job_result results[KGATE_JOB_RESULT_MAX];
};

#define KGATEP_ATOM_SIZE 64
#define KGATEP_ATOM_NUMBERS 256 // 1 to 255; 0 names no atom

// A pre-dependency, bound at submission to the atom it named: it is met
// once that atom left the table or its slot holds a later atom.
struct kgatep_job_dep {
    uint8_t number; // 0: none
    uint8_t type;   // 1 data, 2 order
    uint64_t serial;
};

// An atom in flight, in the slot of its number.
struct kgatep_job {
    uint8_t in_flight;
    uint8_t released;   // manual mode
    uint8_t dep_failed; // a data dependency completed with a failure
    uint8_t done;       // completed; the event waits for room in the pipe
    uint8_t timed;      // delayed mode: due_ns is set
    uint32_t code;      // of the release, or of the completion once done
    uint64_t serial;    // submission order over the file
    uint64_t job_chain;
    uint32_t core_requirements;
    uint64_t udata[2];
    uint64_t due_ns;
    kgatep_job_dep deps[2];
    // Submission-order list of the atoms in flight, by number (0 ends it).
    uint8_t prev;
    uint8_t next;
    // A fence-trigger atom: the device's own copy of the fence it made,
    // signalled when the atom completes.
    uint8_t has_fence;
    int fence_fd;
    // A fence-wait atom: its own copy of the fence it waits for, -1 once
    // the fence has signalled (and for every other atom).
    int wait_fd;
};

enum kgatep_alloc_kind {
    KGATEP_ALLOC,
    KGATEP_IMPORT,
    KGATEP_ALIAS,
    KGATEP_USER, // the application's own pages, never mapped or unmapped here
};

// A segment of an alias: pages of a source's memory, or none (memfd -1).
struct kgatep_alias_segment {
    int memfd;
    uint64_t offset_pages;
    uint64_t pages;
};

// One allocation, import or alias. GPU memory is host memory: one memfd per
// allocation, mapped wherever the driver asks.
struct kgatep_alloc {
    kgatep_alloc *next;
    kgatep_alloc_kind kind;
    int memfd; // -1 for an alias
    uint64_t flags;
    uint64_t va_pages;
    uint64_t committed_pages;
    uint64_t extent;
    uint64_t gpu_va; // 0 while a same-address region waits for its mapping
    uint64_t cookie; // the offset the driver maps it at; 0 once mapped, or none
    // The mapping made at the cookie: the region lives as long as any of its
    // pages stay mapped.
    uint64_t cpu_va;
    uint64_t mapped_pages;
    uint64_t stride;
    uint64_t segment_count;
    kgatep_alias_segment *segments;
    uint64_t user_base; // a user-buffer import: the first page of its memory
};

struct kgatep_file : kgate_context_setup {
    int rfd; // the descriptor the driver holds
    int wfd; // where events are written
    kgatep_model model;
    char *profile;
    uint32_t profile_length;
    kgatep_alloc *allocs;
    uint64_t alloc_count;
    uint64_t committed_pages;
    uint64_t syncs_to_gpu;
    uint64_t syncs_to_cpu;
    uint64_t next_gpu_va;
    uint64_t next_cookie;
    kgatep_job jobs[KGATEP_ATOM_NUMBERS];
    uint8_t job_head; // oldest atom in flight, 0 for none
    uint8_t job_tail;
    uint32_t jobs_in_flight;
    uint8_t events_stalled; // an event waits for the reader to make room
    uint64_t next_serial;
    uint64_t atoms_submitted;
    uint64_t atoms_completed;
    // The external-resource list of the newest atom that named one, as far
    // as it is kept, and its full length.
    uint64_t external_resources[KGATE_EXTERNAL_RESOURCES_KEPT];
    uint32_t external_resource_count;
};

// The GPU thread. Each thread knows the epoch it was started in and ends
// as soon as the epoch moves on, so a new one may start while an old one
// is still being joined.
struct kgatep_gpu {
    pthread_cond_t cond; // work to look at: submission, release, room, stop
    uint8_t running;     // a thread of the current epoch exists
    uint64_t epoch;
    pthread_t thread;
};

struct kgatep_state {
    pthread_mutex_t mutex;
    kgatep_device devices[KGATE_DEVICE_MAX];
    kgatep_file *files[KGATEP_FILE_MAX];
    uint32_t next_context_id;
    uint64_t ioctl_counts[KGATEP_IOCTL_NR_MAX];
    uint64_t open_attempts[KGATE_DEVICE_MAX];
    // The one timeline-stream holder per device node, or -1; it outlives
    // resets of the node's model, as the holder's descriptor does.
    int tlstream_rfd[KGATE_DEVICE_MAX];
    int tlstream_wfd[KGATE_DEVICE_MAX];
    // Inodes of the fence descriptors the device made.
    uint64_t fence_inodes[KGATEP_FENCE_MAX];
    uint32_t fence_count;
    kgatep_gpu gpu;
    uint64_t timestamps;
    // Whether this process was told that submitted work does not run.
    bool no_gpu_work_told;
};

// Once a process (and again after kgate_reset): one line on stderr saying
// that job chains complete without running, unless
// VEXA_KGATE_STANDIN_QUIET is 1. With the mutex held.
void kgatep_tell_no_gpu_work(void);
// The state, initialised on first use; callers take its mutex.
kgatep_state *kgatep_state_get(void);
void kgatep_lock(void);
void kgatep_unlock(void);
// With the mutex held.
kgatep_file *kgatep_file_find(int fd);
// The errno of a fault due now at this point, or 0.
int kgatep_fault_take(uint32_t device, kgate_fault_point point, uint32_t nr);
void kgatep_model_default(kgatep_model *model);
// Frees every allocation of the file; with the mutex held.
void kgatep_file_free_allocs(kgatep_file *file);
// The allocation an address names: its GPU address, the start of the
// mapping made at its cookie, or the cookie while it waits; NULL if none.
kgatep_alloc *kgatep_alloc_find(kgatep_file *file, uint64_t address);
// Unlinks and frees one allocation; with the mutex held.
void kgatep_alloc_destroy(kgatep_file *file, kgatep_alloc *alloc);
// Committed pages of every open of a device.
uint64_t kgatep_device_committed(uint32_t device);
// Closes a timeline-stream descriptor when `fd` is one: true if it was.
bool kgatep_tlstream_close(int fd);

// Command handlers: the non-negative answer or -errno.
long kgatep_cmd_mem_alloc(kgatep_file *file, void *arg);
long kgatep_cmd_mem_query(kgatep_file *file, void *arg);
long kgatep_cmd_mem_free(kgatep_file *file, void *arg);
long kgatep_cmd_mem_sync(kgatep_file *file, void *arg);
long kgatep_cmd_mem_commit(kgatep_file *file, void *arg);
long kgatep_cmd_mem_alias(kgatep_file *file, void *arg);
long kgatep_cmd_mem_import(kgatep_file *file, void *arg);
long kgatep_cmd_mem_flags_change(kgatep_file *file, void *arg);
long kgatep_cmd_sticky(kgatep_file *file, void *arg);
long kgatep_cmd_tlstream_acquire(kgatep_file *file, void *arg);
long kgatep_cmd_stream_create(kgatep_file *file, void *arg);
long kgatep_cmd_fence_validate(kgatep_file *file, void *arg);
// Under the state lock: a fence descriptor the device knows, or -1.
int kgatep_fence_make_locked(void);
// A fence-trigger atom's fence: the record at `address` gets the
// descriptor, the job keeps a copy to signal.
void kgatep_job_fence_make(kgatep_job *job, uint64_t address);
void kgatep_job_fence_signal(kgatep_job *job);
// A fence-wait atom takes a copy of the fence in the record at `address`;
// pending answers whether that fence is still unsignalled. Closing drops
// the copy of an atom that leaves before its fence signalled.
void kgatep_job_fence_wait_take(kgatep_job *job, uint64_t address);
bool kgatep_job_fence_wait_pending(kgatep_job *job);
void kgatep_job_fence_wait_close(kgatep_job *job);

long kgatep_cmd_job_submit(kgatep_file *file, void *arg);

// The GPU thread, with the mutex held. Start: 0 or -errno. Stop: ends the
// current epoch and returns whether a thread is left for the caller to join
// (into *thread) once the mutex is released.
int kgatep_gpu_start(void);
bool kgatep_gpu_stop(pthread_t *thread);
void kgatep_gpu_wake(void);
// The fork child has no GPU thread.
void kgatep_gpu_forked(void);
// Drops the atoms of a closing file, with the mutex held.
void kgatep_jobs_drop(kgatep_file *file);
// Whether the dependency still waits; with the mutex held.
bool kgatep_job_dep_pending(const kgatep_file *file, const kgatep_job_dep *dep);
uint64_t kgatep_now_ns(void);

// Writes one 24-byte event to the file's event pipe.
int kgatep_event_write(kgatep_file *file, uint32_t code);
// Ioctl dispatch with the mutex held: the non-negative answer or -errno.
long kgatep_ioctl_dispatch(kgatep_file *file, unsigned long request, void *arg);
// Mapping of a device offset with the mutex held.
void *kgatep_mmap_device(kgatep_file *file, void *addr, size_t length, int prot, int flags, off_t offset);
// Unmapping with the mutex held: frees the same-address allocations the
// range covers. Returns 0 or -errno.
int kgatep_munmap(void *addr, size_t length);

// Fields of the commands' argument records, read and written by offset.
template <typename T> T kgatep_get(const void *arg, size_t offset)
{
    T v;
    memcpy(&v, static_cast<const char *>(arg) + offset, sizeof v);
    return v;
}

template <typename T> void kgatep_put(void *arg, size_t offset, T v)
{
    memcpy(static_cast<char *>(arg) + offset, &v, sizeof v);
}

inline bool kgatep_zero(const void *arg, size_t offset, size_t size)
{
    const unsigned char *p = static_cast<const unsigned char *>(arg) + offset;
    for (size_t i = 0; i < size; i++) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

#endif
