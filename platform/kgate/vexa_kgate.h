#ifndef VEXA_KGATE_H
#define VEXA_KGATE_H

// In-process model of the kgate GPU device for machines without one. The
// kernel connection reaches it through the same seven system calls it makes
// on a real device node; everything else here is a test hook.
//
// The device descriptor is the read end of a non-blocking pipe: job events
// and the termination answer are written to the other end, so poll and read
// behave as on the device node.

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#define KGATE_IOCTL_TYPE 0x80
#define KGATE_DEVICE_MAX 16
#define KGATE_PROP_ENTRY_MAX 128
#define KGATE_PAGE_SIZE 4096u

// File offset of the tracking page.
#define KGATE_TRACKING_PAGE_OFFSET 0x3000u

// Event code the device answers the termination notice with.
#define KGATE_EVENT_TERMINATED 0x7001u

// Job event codes. Job completions keep bits 11-12 clear, so the driver
// never mistakes one for a notice.
#define KGATE_EVENT_JOB_DONE 0x1u
// An atom whose data dependency (type 1) failed: it never ran.
#define KGATE_EVENT_JOB_DEP_FAILED 0x44u
// A timestamp atom whose record lies outside every allocation.
#define KGATE_EVENT_JOB_FAULT 0x45u

// The one kind of job the device does run: a soft job (core requirement
// bit 0x200) of kind 1 (bits 0-4) writes a 64-byte timestamp record at its
// job-chain address, which must lie in one allocation of the descriptor.
#define KGATE_CORE_REQ_SOFT_JOB 0x200u
#define KGATE_SOFT_JOB_KIND_MASK 0x1fu
#define KGATE_SOFT_JOB_TIMESTAMP 0x1u
// A soft job of kind 2 triggers a fence: on submission the device makes a
// fence descriptor (as kgate_fence_create) and stores it in the signed
// 32-bit word at the job-chain address, the driver's fence record; the
// fence is signalled once the atom completes.
#define KGATE_SOFT_JOB_FENCE 0x2u
// A soft job of kind 3 waits for a fence: on submission the device takes a
// copy of the descriptor in the signed 32-bit word at the job-chain address
// (a fence record as above); the atom completes only once that descriptor
// is readable. A record it cannot read, or a word that is no descriptor,
// is a fence met already.
#define KGATE_SOFT_JOB_FENCE_WAIT 0x3u
struct kgate_timestamp_record {
    uint64_t time_ns; // CLOCK_MONOTONIC when the atom completed
    uint64_t count;   // timestamps the device wrote before, over all opens
    uint64_t reserved[6];
};

// System-call entries with libc's shapes. Descriptors and mappings that are
// not the stand-in's pass through to libc.
int kgate_open(const char *path, int flags);
int kgate_close(int fd);
int kgate_fstat(int fd, struct stat *st);
int kgate_ioctl(int fd, unsigned long request, void *arg);
void *kgate_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
int kgate_munmap(void *addr, size_t length);
ssize_t kgate_read(int fd, void *buf, size_t count);

// Test hooks. Device indices are those of the node names "/dev/vexa<N>".

// Back to one default device at index 0, no faults, counters cleared,
// immediate completion. Open descriptors stay valid (their device settings
// are per open); the GPU thread is joined, and started afresh when atoms
// are still in flight, so that none of them hangs.
void kgate_reset(void);
// A device with the default model: version 11.29, the properties of the
// build's target GPU, a budget of KGATE_DEFAULT_PAGE_BUDGET pages. 0, or 3
// for an index out of range.
uint32_t kgate_device_add(uint32_t index);
void kgate_device_remove(uint32_t index);
uint32_t kgate_device_set_version(uint32_t index, uint16_t major, uint16_t minor);
// Sets property `id` in the device's stream with the given size code (0: 1
// byte, 1: 2, 2: 4, 3: 8), appending it when absent. Any id may be sent,
// also ids the driver does not know.
uint32_t kgate_device_set_prop(uint32_t index, uint32_t id, uint64_t value, uint32_t size_code);
uint32_t kgate_device_remove_prop(uint32_t index, uint32_t id);
// Value of property `id` in the device's stream; 0 when absent.
uint64_t kgate_device_get_prop(uint32_t index, uint32_t id);
uint32_t kgate_device_set_page_budget(uint32_t index, uint64_t pages);
uint32_t kgate_device_set_disjoint(uint32_t index, uint32_t count);
// Cached allocations come back with flag bit 28: their cache maintenance
// must go through the device's sync command.
uint32_t kgate_device_set_kernel_sync(uint32_t index, bool kernel_sync);
// A fence descriptor the device made (an eventfd), as the GPU back end
// would get one from a job; -1 on failure. The caller closes it.
int kgate_fence_create(void);
// fstat reports a character device unless cleared.
uint32_t kgate_device_set_char_device(uint32_t index, bool char_device);

#define KGATE_DEFAULT_PAGE_BUDGET (1ull << 18)
// What the default model reports (property 12): as much memory as its
// page budget holds.
#define KGATE_DEFAULT_MEMORY_SIZE (KGATE_DEFAULT_PAGE_BUDGET * KGATE_PAGE_SIZE)
// Threads of one work group in the default model (property 19).
#define KGATE_DEFAULT_MAX_WORK_GROUP_SIZE 256u
// The build's target GPU: product id 0x9093, r1p0, status 0.
#define KGATE_DEFAULT_PRODUCT_ID 0x9093u

// Fault injection: after `skip` matching calls, the next `count` fail with
// `err` (for KGATE_FAULT_IOCTL only ioctl number `nr` matches). Faults are
// per device; count 0 clears the fault of that point and number.
enum kgate_fault_point {
    KGATE_FAULT_OPEN,
    KGATE_FAULT_FSTAT,
    KGATE_FAULT_IOCTL,
    KGATE_FAULT_MMAP,
    KGATE_FAULT_READ,
};
uint32_t kgate_fault_set(uint32_t index, kgate_fault_point point, uint32_t nr, int err, uint32_t skip, uint32_t count);

// The job engine. A "GPU" thread completes submitted atoms once their
// pre-dependencies have completed, in submission order otherwise, and
// writes one 24-byte job event per atom: the code, the atom number, and the
// atom's two user-data words. Job chains are not run; timestamp soft jobs
// (below) write their record.
//
// The job-submit command refuses a whole submission, queueing nothing, with
//   EFAULT  a count above 0 with a null array address;
//   EINVAL  a stride other than 64, more than 255 atoms, atom number 0, an
//           atom number already in flight or twice in the submission, a
//           dependency type above 2, a dependency naming atom 0 with a type
//           or a number with type 0, an atom depending on itself, or
//           non-zero padding in bytes 57-63.
// A pre-dependency names the newest atom with that number submitted before
// it, earlier atoms of the same submission included; when none is in
// flight the dependency is already met. An atom number is free again once
// its event is in the event pipe. A refusal of the device itself comes from
// kgate_fault_set(index, KGATE_FAULT_IOCTL, KGATE_CMD_JOB_SUBMIT, ...); it
// queues nothing either.
#define KGATE_CMD_JOB_SUBMIT 2u

enum kgate_completion_mode {
    // Each atom completes as soon as its dependencies have.
    KGATE_COMPLETION_IMMEDIATE,
    // No sooner than the device's delay after its dependencies completed.
    KGATE_COMPLETION_DELAYED,
    // Only once the test has released it (kgate_job_release).
    KGATE_COMPLETION_MANUAL,
};
// Applies to atoms not yet completed, those in flight included. 0, or 3 for
// an absent device or an unknown mode.
uint32_t kgate_device_set_completion(uint32_t index, kgate_completion_mode mode, uint64_t delay_ns);
// Atoms with this job chain complete with `code` instead of
// KGATE_EVENT_JOB_DONE; a code of KGATE_EVENT_JOB_DONE forgets the chain.
// 0, or 3 for an absent device, a full table or code 0 (it marks a free
// entry).
uint32_t kgate_device_set_job_result(uint32_t index, uint64_t job_chain, uint32_t code);
#define KGATE_JOB_RESULT_MAX 16

// Manual mode: lets atom `number` in flight on `fd` complete with `code`
// (KGATE_EVENT_JOB_DONE or a failure code) once its dependencies have. An
// atom whose data dependency failed completes without release, as it never
// reaches the GPU. 0, or 3 when no such atom waits for release.
uint32_t kgate_job_release(int fd, uint8_t number, uint32_t code);

enum kgate_job_state {
    KGATE_JOB_NONE,      // not in flight
    KGATE_JOB_BLOCKED,   // waits for a pre-dependency
    KGATE_JOB_WAITING,   // dependencies done, waits for release or delay
    KGATE_JOB_RELEASED,  // released, about to complete
    KGATE_JOB_EVENT_FULL // completed, its event waits for room in the pipe
};
kgate_job_state kgate_job_state_get(int fd, uint8_t number);

// Observation. What a descriptor's context was set up with, as the
// stand-in keeps it and as it reports it.
struct kgate_context_setup {
    uint32_t device;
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
};

struct kgate_file_info : kgate_context_setup {
    uint32_t profile_length;
    uint64_t allocations;
    uint64_t committed_pages;
    uint64_t syncs_to_gpu;
    uint64_t syncs_to_cpu;
    uint64_t atoms_submitted;
    uint64_t atoms_completed; // events written
    uint32_t atoms_in_flight;
};
// 0, or 3 when `fd` is not an open device descriptor.
uint32_t kgate_file_info_get(int fd, kgate_file_info *info);
// The external-resource list of the newest atom submitted on `fd` with
// core requirement KGATE_CORE_REQ_EXTERNAL_RESOURCES, as the device read it
// at submission (kernel handles, bit 0 for exclusive access): its first
// `max` entries (at most KGATE_EXTERNAL_RESOURCES_KEPT) are copied to `out`
// and its length is answered; 0 before any such atom, -1 for an unknown
// descriptor.
#define KGATE_CORE_REQ_EXTERNAL_RESOURCES 0x100u
#define KGATE_EXTERNAL_RESOURCES_KEPT 64u
int32_t kgate_file_external_resources_get(int fd, uint64_t *out, uint32_t max);
// Copies the last memory-profile text (terminated, cut to size-1); its length
// or -1 for an unknown descriptor.
int32_t kgate_file_profile_get(int fd, char *buffer, uint32_t size);
// Open device descriptors, over all devices.
uint32_t kgate_open_count(void);
// Live allocations (allocations, imports and aliases) over all descriptors.
uint64_t kgate_alloc_count(void);
// Ioctls of number `nr` that reached a device since the last reset,
// successful or not.
uint64_t kgate_ioctl_count(uint32_t nr);
// Opens of device nodes since the last reset, per index, successful or not.
uint64_t kgate_open_attempts(uint32_t index);
// Whether the GPU thread exists; it starts with the first submission and is
// joined when the last descriptor closes or the stand-in resets.
bool kgate_gpu_thread_running(void);

#endif
