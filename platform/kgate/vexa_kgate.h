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

// Back to one default device at index 0, no faults, counters cleared. Open
// descriptors stay valid (their device settings are per open).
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

// Observation.
struct kgate_file_info {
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
    uint32_t profile_length;
    uint64_t allocations;
    uint64_t committed_pages;
    uint64_t syncs_to_gpu;
    uint64_t syncs_to_cpu;
};
// 0, or 3 when `fd` is not an open device descriptor.
uint32_t kgate_file_info_get(int fd, kgate_file_info *info);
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

#endif
