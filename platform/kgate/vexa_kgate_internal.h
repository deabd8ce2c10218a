#ifndef VEXA_KGATE_INTERNAL_H
#define VEXA_KGATE_INTERNAL_H

// Private state of the kgate stand-in. One process-wide record under one
// mutex: the model is small and its callers are few, so a single lock keeps
// it simple and free of ordering rules.

#include <pthread.h>
#include <stdint.h>

#include "platform/kgate/vexa_kgate.h"

#define KGATEP_FILE_MAX 64
#define KGATEP_FAULT_MAX 16
#define KGATEP_IOCTL_NR_MAX 64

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

struct kgatep_device {
    uint8_t present;
    kgatep_model model;
    uint64_t page_budget;
    uint32_t disjoint;
    kgatep_fault faults[KGATEP_FAULT_MAX];
};

struct kgatep_alloc;

struct kgatep_file {
    int rfd; // the descriptor the driver holds
    int wfd; // where events are written
    uint32_t device;
    kgatep_model model;
    uint32_t context_id;
    uint8_t version_checked;
    uint8_t flags_set;
    uint8_t exec_set;
    uint8_t jit_set;
    uint8_t terminated;
    uint32_t context_flags;
    uint64_t exec_pages;
    uint64_t jit_virtual_pages;
    uint8_t jit_limit;
    uint8_t jit_level;
    uint8_t jit_group;
    uint64_t jit_physical_pages;
    char *profile;
    uint32_t profile_length;
    kgatep_alloc *allocs;
    uint64_t alloc_count;
    uint64_t committed_pages;
    uint64_t next_gpu_va;
    uint64_t next_cookie;
};

struct kgatep_state {
    pthread_mutex_t mutex;
    kgatep_device devices[KGATE_DEVICE_MAX];
    kgatep_file *files[KGATEP_FILE_MAX];
    uint32_t next_context_id;
    uint64_t ioctl_counts[KGATEP_IOCTL_NR_MAX];
    uint64_t open_attempts[KGATE_DEVICE_MAX];
};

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
// Writes one 24-byte event to the file's event pipe.
int kgatep_event_write(kgatep_file *file, uint32_t code);
// Ioctl dispatch with the mutex held: the non-negative answer or -errno.
long kgatep_ioctl_dispatch(kgatep_file *file, unsigned long request, void *arg);
// Mapping of a device offset with the mutex held.
void *kgatep_mmap_device(kgatep_file *file, void *addr, size_t length, int prot, int flags, off_t offset);
// Unmapping with the mutex held: frees the same-address allocations the
// range covers. Returns 0 or -errno.
int kgatep_munmap(void *addr, size_t length);

#endif
