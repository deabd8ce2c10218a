#ifndef VEXA_BASE_INTERNAL_H
#define VEXA_BASE_INTERNAL_H

// Private to BASE: the system-call seam, the command numbers and the
// process-wide descriptor list.

#include <linux/ioctl.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "base/src/vexa_base.h"
#include "cutils/vexa_status.h"

// Everything BASE does to the device goes through this table; the defaults
// are libc's, the kgate stand-in replaces them when VEXA_KGATE_STANDIN is 1.
struct base_syscalls {
    int (*open)(const char *path, int flags);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat *st);
    int (*ioctl)(int fd, unsigned long request, void *arg);
    void *(*mmap)(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
    int (*munmap)(void *addr, size_t length);
    ssize_t (*read)(int fd, void *buf, size_t count);
};

// The table in use, chosen once from the configuration.
const base_syscalls *basep_sys(void);
// Tests: replace the table (NULL chooses again from the configuration).
void basep_syscalls_override(const base_syscalls *table);
extern const base_syscalls basep_syscalls_libc;
extern const base_syscalls basep_syscalls_kgate;

#define BASEP_IOCTL_TYPE 0x80
#define BASEP_IOW(nr, size) _IOC(_IOC_WRITE, BASEP_IOCTL_TYPE, (nr), (size))
#define BASEP_IOR(nr, size) _IOC(_IOC_READ, BASEP_IOCTL_TYPE, (nr), (size))
#define BASEP_IOWR(nr, size) _IOC(_IOC_READ | _IOC_WRITE, BASEP_IOCTL_TYPE, (nr), (size))
#define BASEP_IO(nr) _IOC(_IOC_NONE, BASEP_IOCTL_TYPE, (nr), 0)

#define BASEP_CMD_VERSION_CHECK BASEP_IOWR(0, 4)
#define BASEP_CMD_SET_FLAGS BASEP_IOW(1, 4)
#define BASEP_CMD_JOB_SUBMIT BASEP_IOW(2, 16)
#define BASEP_CMD_GPU_PROPS BASEP_IOW(3, 16)
#define BASEP_CMD_TERMINATE BASEP_IO(4)
#define BASEP_CMD_MEM_ALLOC BASEP_IOWR(5, 32)
#define BASEP_CMD_MEM_QUERY BASEP_IOWR(6, 16)
#define BASEP_CMD_MEM_FREE BASEP_IOW(7, 8)
#define BASEP_CMD_DISJOINT BASEP_IOR(12, 4)
#define BASEP_CMD_VERSION_TEXT BASEP_IOW(13, 16)
#define BASEP_CMD_JIT_INIT BASEP_IOW(14, 24)
#define BASEP_CMD_MEM_SYNC BASEP_IOW(15, 32)
#define BASEP_CMD_CONTEXT_ID BASEP_IOR(17, 4)
#define BASEP_CMD_TLSTREAM_ACQUIRE BASEP_IOW(18, 4)
#define BASEP_CMD_MEM_COMMIT BASEP_IOW(20, 16)
#define BASEP_CMD_MEM_ALIAS BASEP_IOWR(21, 32)
#define BASEP_CMD_MEM_IMPORT BASEP_IOWR(22, 24)
#define BASEP_CMD_MEM_FLAGS_CHANGE BASEP_IOW(23, 24)
#define BASEP_CMD_STREAM_CREATE BASEP_IOW(24, 32)
#define BASEP_CMD_FENCE_VALIDATE BASEP_IOW(25, 4)
#define BASEP_CMD_MEM_PROFILE_ADD BASEP_IOW(27, 16)
#define BASEP_CMD_STICKY_MAP BASEP_IOW(29, 16)
#define BASEP_CMD_STICKY_UNMAP BASEP_IOW(30, 16)
#define BASEP_CMD_EXEC_INIT BASEP_IOW(38, 8)

// The interface version this driver speaks.
#define BASEP_VERSION_MAJOR 11
#define BASEP_VERSION_MINOR 29

// Issues a command on the context's descriptor: the kernel's non-negative
// answer, or -errno.
long basep_ioctl(cctx_device_context *ctx, unsigned long request, void *arg);
// The status of a failed command: ENOMEM 2, EBUSY 64, anything else 3.
uint32_t basep_errno_status(int err);

// Build settings of the GPU the driver is built for.
struct basep_build_target {
    uint32_t model_key;
    uint16_t major;
    uint16_t minor;
    uint16_t status_low;
    uint16_t status_high;
};
extern const basep_build_target basep_target;
extern const char basep_release_id[];
extern const char basep_integrator_key[];

// Opens "/dev/vexa<index>", checks it and registers the descriptor: 0, or 1
// with nothing left open.
VEXA_MUST_CHECK uint32_t basep_device_open(cctx_device_context *ctx, uint32_t index);
// Closes a descriptor registered by basep_device_open; others stay open.
void basep_device_close(cctx_device_context *ctx);
// Fork child handler: closes every listed descriptor, empties the list and
// leaves each owner's connection dead.
void basep_device_fd_list_clear(void);
// Listed descriptors, for tests.
uint32_t basep_device_fd_list_count(void);

// CPU cache maintenance by address; tests replace it to watch the walk.
struct base_cache_ops {
    uint64_t (*cache_type)(void); // CTR_EL0: log2 of the line's words in bits 16-19
    void (*clean_line)(const void *address);
    void (*clean_invalidate_line)(const void *address);
    void (*barrier)(void);
};
extern const base_cache_ops basep_cache_ops_cpu;
// NULL restores the CPU's own.
void basep_cache_ops_override(const base_cache_ops *ops);
// Slots 8 and 9 of the kernel tables for a handle.
void basep_cache_sync(cctx_device_context *ctx, base_mem_handle handle, void *cpu_address, uint64_t size, bool to_gpu);

// The kernel's name of a stream: "vexatl_<pid>_<pointer>". 0, 2 when longer
// than 31 characters, 3 when it cannot be formatted.
uint32_t basep_stream_name(char name[32], int pid, const void *pointer);

#endif
